// Group route search: the cheapest chain of pole groups from the monster's group to the
// target's, by a depth-first branch-and-bound over the group graph, left in the scene bank's
// route deque.
#include <cstdint>
#include <vector>

#include "game/ai_framework/ai_steps.h"
#include "game/ai_framework/navigation.h"
#include "game/functions.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using ai::Vec;

int32_t s16_of(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

struct Groups {
  GuestAddr table = 0;  // the PoleTable
  GuestAddr base = 0;
  int32_t count = 0;
  GuestAddr at(int32_t g) const { return base + pole_group::kBytes * static_cast<uint32_t>(g); }
  bool valid(int32_t g) const { return g >= 0 && g < count; }
};
Groups groups_of(int32_t bank) {
  Groups g;
  g.table = pole_table_of(bank);
  if (g.table == 0) return g;
  g.base = mem_read32(g.table + pole_table::kGroups);
  g.count = static_cast<int32_t>(mem_read32(g.table + pole_table::kGroupCount));
  if (g.count < 0) g.count = 0;
  // guard: a group array that does not lie in the game's memory holds no groups
  if (static_cast<uint32_t>(g.count) > kGuestRamBytes / pole_group::kBytes ||
      !game_record_present(g.base, pole_group::kBytes, static_cast<uint32_t>(g.count)))
    g.count = 0;
  return g;
}

int32_t group_id(GuestAddr g) { return static_cast<int16_t>(mem_read16(g + pole_group::kGroupId)); }
int32_t from_of(GuestAddr g) { return static_cast<int16_t>(mem_read16(g + pole_group::kFrom)); }
float best_of(GuestAddr g) { return ps2_clamp(mem_read_f32(g + pole_group::kBestDistance)); }
// Entry k of g's neighbour list; -1 (no group) where the list lies outside the game's memory.
int32_t neighbour(GuestAddr g, uint32_t k) {
  const GuestAddr at = mem_read32(g + pole_group::kNeighbours) + 2 * k;
  return game_record_present(at, 2) ? static_cast<int16_t>(mem_read16(at)) : -1;
}

float distance(const Vec& a, const Vec& b) { return ai::length3(ai::sub4(a, b)); }

// The distance from the point to the link pole of group id a towards group id b; 0.0 when
// there is no such pole.
float to_link_pole(Ctx* ctx, GuestAddr point, int32_t a, int32_t b, int32_t bank) {
  ai::Frame frame(ctx, 16);
  const GuestAddr pos = frame.at(0);
  call_game_args(ctx, ssAI_GetGLinkPolPos, pos, a, b, bank);
  if (ctx->v0_s32() == -1) return 0.0f;
  return distance(ai::load_vec(point), ai::load_vec(pos));
}

void set_f0(Ctx* ctx, float f) { ctx->set_f(0, f); }

// Deque slots: (slot + step) mod N on signed 32-bit values.
int32_t wrap(int32_t v, int32_t n) { return n == 0 ? 0 : v % n; }

bool push(Ctx* ctx, bool front) {
  const uint32_t id = ctx->a0();
  const Groups gs = groups_of(ctx->s32(kA1));
  if (gs.table == 0 || gs.count < 2) return false;  // fewer than 2 slots hold nothing
  const int32_t n = gs.count;
  const int32_t f = s16_of(mem_read16(gs.table + pole_table::kRouteFront));
  const int32_t r = s16_of(mem_read16(gs.table + pole_table::kRouteRear));
  const GuestAddr buffer = mem_read32(gs.table + pole_table::kRouteBuffer);
  if (!game_record_present(buffer, 2, static_cast<uint32_t>(n))) return false;  // no deque slots
  if (front) {
    const int32_t slot = wrap(f + n - 1, n);
    if (slot == r) return false;
    mem_write16(buffer + 2 * static_cast<uint32_t>(slot), static_cast<uint16_t>(id));
    mem_write16(gs.table + pole_table::kRouteFront, static_cast<uint16_t>(slot));
  } else {
    const int32_t next = wrap(r + 1, n);
    if (next == f) return false;
    mem_write16(buffer + 2 * static_cast<uint32_t>(r), static_cast<uint16_t>(id));
    mem_write16(gs.table + pole_table::kRouteRear, static_cast<uint16_t>(next));
  }
  return true;
}

// What one search may do. The walk keeps its levels in a list of its own, one a group on the
// current path, so a route may run through every group of the bank (group indexes are 16 bits)
// whatever stack the guest thread has; a group is never entered twice on one path, so the
// levels number at most the groups. The work, counted in neighbour entries examined, has no
// bound of the format's own: a group is explored again whenever a route to it is found that is
// not longer, so a graph whose groups all neighbour each other at no cost walks every simple
// path, a number that grows as a factorial of the groups (108 million steps for 12 groups,
// over a billion for 13). The scenes' own shapes take many steps and end: with equal legs a
// 10 x 10 grid of groups needs 1,107,571 between two corners and 6,834,674 between its worst
// pair, a 3 x 30 grid at most 408,129, a 2 x 150 ladder 50,769 end to end and 26,486,614
// between its worst pair. The bound lies ten times beyond the worst of them (which takes 1.3 s
// on a desktop processor, 50 ns a step); a search that reaches it has walked for 4 to 20 s, as
// its graph's steps cost.
constexpr uint64_t kWorkBudget = uint64_t{1} << 28;
uint64_t g_work_budget = kWorkBudget;

// What the steps may walk inside them. A step's lookups walk too: the link pole of a leg from
// the start group, and of every leg into the target group, is the first gate in pole order
// (up to 32,768 poles), and the group a route enters a group from is found by reading that
// group's neighbour list (up to 255 positions). The steps alone would not bound the time:
// 13 groups that all neighbour each other at no cost, among 32,768 poles none of them the
// target's gate, walk all the poles at every step into the target, 7.5 us a step on average,
// half an hour to the step bound; with lists of 255 entries, 243 of them naming one group,
// each step reads past those 243, 0.9 us a step, four minutes to the step bound. So
// the search also counts each pole record and list position its lookups read, and is
// abandoned past 2^28 of them. Measured on the optimised build (route_search_bench): the
// search that reaches it ends in 2.0 to 2.1 s when the walks are over poles (7.4 to 7.9 ns
// a record, each read with its pair), 1.0 s over lists, 4.8 s when the steps themselves make
// up the walks (no poles, lists of 12, 231 million steps). Valid scenes keep their routes:
// the grids and ladders above, their poles the gates of their two ends, read at most
// 36,324,435 (the 2 x 150 ladder's worst pair), and with a gate on every border (896 poles)
// at most 240,232,905, the same pair, in 1.4 s.
constexpr uint64_t kLookupBudget = uint64_t{1} << 28;
uint64_t g_lookup_budget = kLookupBudget;

// The running search: the steps done, what their lookups walked, and whether it was
// abandoned.
struct SearchState {
  uint64_t work = 0;
  uint64_t poles = 0, positions = 0;  // what the lookups walked
  bool abandoned = false;
};
SearchState g_search;

// The neighbour-list positions read to find the group a route enters from, a running count.
uint64_t g_from_positions = 0;

// Ends the running search at its bound, saying so once for the search.
void abandon(int32_t bank, const char* why) {
  if (!g_search.abandoned)
    log_printf("ssAI_GrpRouteSearch: the search of bank %d is abandoned: %s; no route", bank, why);
  g_search.abandoned = true;
}

}  // namespace

uint64_t route_search_steps() { return g_search.work; }
uint64_t route_search_step_bound() { return g_work_budget; }
uint64_t route_search_lookups() { return g_search.poles + g_search.positions; }
uint64_t route_search_pole_records() { return g_search.poles; }
uint64_t route_search_list_positions() { return g_search.positions; }
uint64_t route_search_lookup_bound() { return g_lookup_budget; }
void route_search_set_lookup_bound_for_tests(uint64_t lookups) {
  g_lookup_budget = lookups != 0 ? lookups : kLookupBudget;
}
void route_search_set_step_bound_for_tests(uint64_t steps) { g_work_budget = steps != 0 ? steps : kWorkBudget; }

// ssAI_GrpRouteSearch(S, T, start id, target id, bank): f0 = the best route's length, its
// groups in the route deque; -1.0 when either id names no group
void ssAI_GrpRouteSearch(Ctx* ctx) {
  const GuestAddr s_point = ctx->a0(), t_point = ctx->a1();
  const int32_t start_id = s16_of(ctx->a2()), target_id = s16_of(ctx->a3());
  const int32_t bank = ctx->s32(kT0);
  if (start_id == target_id) {
    call_game_args(ctx, ssAI_GRS_InitParam, bank);
    set_f0(ctx, distance(ai::load_vec(s_point), ai::load_vec(t_point)));
    return;
  }
  const Groups gs = groups_of(bank);
  int32_t s = -1, t = -1;
  for (int32_t g = 0; g < gs.count && (s < 0 || t < 0); ++g) {
    const int32_t id = group_id(gs.at(g));
    if (id == start_id) s = g;
    if (id == target_id) t = g;
  }
  if (t < 0 || s < 0) {
    set_f0(ctx, -1.0f);
    return;
  }
  call_game_args(ctx, ssAI_GRS_InitParam, bank);
  g_search = SearchState{};
  call_game_args(ctx, ssAI_GRS_RouteGrpRecur, gs.base, s_point, t_point, s, t, bank);
  if (g_search.abandoned) {  // as for a target that cannot be reached: an empty route
    call_game_args(ctx, ssAI_GRS_InitParam, bank);
    set_f0(ctx, 0.0f);
    return;
  }
  int32_t x = t;
  for (int32_t steps = 0; from_of(gs.at(x)) != -1; ++steps) {
    if (steps >= gs.count) {  // guard: `from` links that form a loop
      log_printf("ssAI_GrpRouteSearch: the route of bank %d does not lead back to its start group", bank);
      break;
    }
    call_game_args(ctx, ssAI_GRS_PushFront, group_id(gs.at(x)), bank);
    x = from_of(gs.at(x));
    if (!gs.valid(x)) break;
  }
  set_f0(ctx, best_of(gs.at(t)));
}

// ssAI_GRS_InitParam(bank): the route deque emptied and every group unreached
void ssAI_GRS_InitParam(Ctx* ctx) {
  const Groups gs = groups_of(ctx->s32(kA0));
  if (gs.table == 0) return;
  mem_write16(gs.table + pole_table::kRouteFront, 0);
  mem_write16(gs.table + pole_table::kRouteRear, 0);
  for (int32_t g = 0; g < gs.count; ++g) {
    mem_write8(gs.at(g) + pole_group::kOnPath, 0);
    mem_write16(gs.at(g) + pole_group::kFrom, 0xFFFF);
    mem_write_f32(gs.at(g) + pole_group::kBestDistance, 0.0f);
  }
}

// ssAI_GRS_PopFront(bank): the front entry, removed; -1 when the deque is empty
void ssAI_GRS_PopFront(Ctx* ctx) {
  const Groups gs = groups_of(ctx->s32(kA0));
  if (gs.table == 0) {
    ctx->set_v0(0xFFFFFFFFu);
    return;
  }
  const int32_t f = s16_of(mem_read16(gs.table + pole_table::kRouteFront));
  const int32_t r = s16_of(mem_read16(gs.table + pole_table::kRouteRear));
  if (f == r || f < 0 || f >= gs.count) {  // guard: a front slot outside the buffer
    ctx->set_v0(0xFFFFFFFFu);
    return;
  }
  const GuestAddr buffer = mem_read32(gs.table + pole_table::kRouteBuffer);
  const int32_t id = s16_of(mem_read16(buffer + 2 * static_cast<uint32_t>(f)));
  mem_write16(gs.table + pole_table::kRouteFront, static_cast<uint16_t>(wrap(f + 1, gs.count)));
  ctx->set_v0(static_cast<uint32_t>(id));
}

// ssAI_GRS_PushRear(id, bank): 1 when stored at the rear, 0 when the deque is full
void ssAI_GRS_PushRear(Ctx* ctx) { ctx->set_v0(push(ctx, false) ? 1 : 0); }
// ssAI_GRS_PushFront(id, bank): 1 when stored at the front, 0 when the deque is full
void ssAI_GRS_PushFront(Ctx* ctx) { ctx->set_v0(push(ctx, true) ? 1 : 0); }

// ssAI_GRS_RouteGrpRecur(groups, S, T, c, t, bank): the search from group c, depth first. Each
// level is the step of one group on the current path: its neighbours in list order, and for
// each one that is not on the path and whose route is not longer than the best so far, the
// step of that neighbour, with c marked on the path while it runs.
void ssAI_GRS_RouteGrpRecur(Ctx* ctx) {
  const GuestAddr s_point = ctx->a1(), t_point = ctx->a2();
  const int32_t first = s16_of(ctx->a3()), t = s16_of(ctx->t0());
  const int32_t bank = ctx->s32(kT1);
  const Groups gs = groups_of(bank);
  if (!gs.valid(first) || !gs.valid(t)) return;
  g_search = SearchState{};
  const uint64_t poles_before = pole_records_walked(), positions_before = g_from_positions;
  auto count_lookups = [&] {
    g_search.poles = pole_records_walked() - poles_before;
    g_search.positions = g_from_positions - positions_before;
    return route_search_lookups();
  };
  struct Level {
    int32_t group;
    uint32_t count;  // its neighbours
    uint32_t next = 0;
  };
  const GuestAddr tgt = gs.at(t);
  std::vector<Level> path{{first, mem_read8(gs.at(first) + pole_group::kNeighbourCount)}};
  while (!path.empty()) {
    Level& level = path.back();
    const int32_t c = level.group;
    const GuestAddr cur = gs.at(c);
    if (level.next >= level.count || g_search.abandoned) {
      path.pop_back();
      if (!path.empty()) mem_write8(gs.at(path.back().group) + pole_group::kOnPath, 0);
      continue;
    }
    const uint32_t i = level.next++;
    if (++g_search.work > g_work_budget) {
      abandon(bank, "its group graph needs more work than a search may do");
      continue;
    }
    if (count_lookups() > g_lookup_budget) {
      abandon(bank, "its lookups walk more poles and neighbour lists than a search may");
      continue;
    }
    const int32_t n = neighbour(cur, i);
    if (!gs.valid(n)) continue;  // guard: a neighbour outside the group array
    const GuestAddr next = gs.at(n);
    if (mem_read8(next + pole_group::kOnPath) == 1) continue;
    call_game_args(ctx, ssAI_GRS_GetNextDistance, c, i, s_point, bank);
    float d = ai::fadd(best_of(cur), ctx->f(0));
    if (n == t) {
      call_game_args(ctx, ssAI_GRS_GetTargDistance, t, c, t_point, bank);
      d = ai::fadd(d, ctx->f(0));
      const float tb = best_of(tgt);
      if (tb == 0.0f || d <= tb) {
        mem_write16(tgt + pole_group::kFrom, static_cast<uint16_t>(c));
        mem_write_f32(tgt + pole_group::kBestDistance, d);
      }
      continue;
    }
    const float nb = best_of(next), tb = best_of(tgt);
    if ((nb == 0.0f || d <= nb) && (tb == 0.0f || d <= tb)) {
      mem_write16(next + pole_group::kFrom, static_cast<uint16_t>(c));
      mem_write_f32(next + pole_group::kBestDistance, d);
      mem_write8(cur + pole_group::kOnPath, 1);
      path.push_back({n, mem_read8(next + pole_group::kNeighbourCount)});  // `level` is not used after this
    }
  }
  count_lookups();
}

// ssAI_GRS_GetNextDistance(g, k, S, bank): f0 = the cost of leaving g towards its neighbour
// at position k: from the start point for the start group, else the crossing matrix entry
void ssAI_GRS_GetNextDistance(Ctx* ctx) {
  const int32_t g = s16_of(ctx->a0());
  const uint32_t k = ctx->a1();
  const GuestAddr s_point = ctx->a2();
  const int32_t bank = ctx->s32(kA3);
  const Groups gs = groups_of(bank);
  set_f0(ctx, 0.0f);
  if (!gs.valid(g)) return;
  const GuestAddr rec = gs.at(g);
  const uint32_t count = mem_read8(rec + pole_group::kNeighbourCount);
  if (k >= count) return;  // guard: a position outside the neighbour list
  const int32_t from = from_of(rec);
  if (from == -1) {
    const int32_t n = neighbour(rec, k);
    if (!gs.valid(n)) return;
    set_f0(ctx, to_link_pole(ctx, s_point, group_id(rec), group_id(gs.at(n)), bank));
    return;
  }
  for (uint32_t j = 0; j < count; ++j) {
    ++g_from_positions;
    if (neighbour(rec, j) != from) continue;
    const GuestAddr at = mem_read32(rec + pole_group::kLinkDistances) + 4 * (j * count + k);
    if (game_record_present(at, 4)) set_f0(ctx, ps2_clamp(mem_read_f32(at)));  // guard: else no cost
    return;
  }
}

// ssAI_GRS_GetTargDistance(t, c, T, bank): f0 = the distance from the target point to t's
// link pole towards c
void ssAI_GRS_GetTargDistance(Ctx* ctx) {
  const int32_t t = s16_of(ctx->a0()), c = s16_of(ctx->a1());
  const GuestAddr t_point = ctx->a2();
  const int32_t bank = ctx->s32(kA3);
  const Groups gs = groups_of(bank);
  if (!gs.valid(t) || !gs.valid(c)) {
    set_f0(ctx, 0.0f);
    return;
  }
  set_f0(ctx, to_link_pole(ctx, t_point, group_id(gs.at(t)), group_id(gs.at(c)), bank));
}

}  // namespace gm3::game
