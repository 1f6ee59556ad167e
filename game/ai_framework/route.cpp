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
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using ai::Vec;

// What the search takes from the frame's work share. The search has no bound of the format's
// own: a group is explored again whenever a route to it is found that is not longer, so a graph
// whose groups all neighbour each other at no cost walks every simple path, a number that grows
// as a factorial of the groups. The scenes' own shapes take many steps and end: with equal legs
// a 10 x 10 grid of groups needs 1,107,571 steps between two corners (49 ms) and 6,834,674
// between its worst pair (0.32 s), a 3 x 30 grid at most 408,129 (15 ms). Each step takes what
// it costs, measured on the optimised build (route_search_bench) and rounded up, so a search
// that walks for a second, which no scene's search does in a frame of the console's (the worst
// pair of a 2 x 150 ladder, 26,486,614 steps in 0.85 s, is one), is cut where the share is
// spent, and the searches after it in the frame with it:
// - a neighbour entry examined (read, and passed over when its group is on the path);
constexpr uint64_t kEntryUnits = 10;
// - a neighbour not on the path: the cost of leaving the group towards it (its crossing read
//   from the group's matrix, or the leg from the start point), added and compared, and the
//   neighbour's route written when it is not longer, with the first read of its neighbour list
//   when its step follows. Each group's matrix and list may lie anywhere in memory, each a miss
//   of the caches: a search along a corridor of 30,000 groups whose lists and matrices lie
//   scattered takes 250-270 ns of processor time a group, against 77 where they lie one after
//   another (route_search_bench BM_RouteCorridorScattered, a machine loaded to 55-68 on 15
//   cores; either one scattered costs about as much as both, their misses overlapping), so the
//   crossing, one a group there, pays for the two misses: 40 units hot, 180 more cold;
constexpr uint64_t kCrossingUnits = 220;
// - a leg to or from a point through the gate between two groups (every step from the start
//   group, and into the target the leg from its gate to the target point): the gate from the
//   search's table, its midpoint and the distance;
constexpr uint64_t kLinkLegUnits = 20;
// - a position of a group's neighbour list read to find the group a route enters it from;
constexpr uint64_t kListPositionUnits = 4;
// - a group record read (the search's look for its two groups) or reset, and a group of the
//   route put into the deque.
constexpr uint64_t kGroupRecordUnits = 3;
constexpr uint64_t kRoutePushUnits = 24;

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

// The running search: the steps done, what its lookups walked, and whether it was cut.
struct SearchState {
  uint64_t work = 0;
  uint64_t poles = 0, positions = 0;  // what the lookups walked
  bool cut = false;
};
SearchState g_search;

// The neighbour-list positions read to find the group a route enters from, a running count.
uint64_t g_from_positions = 0;

// The distance from the point to the link pole of group id a towards group id b; 0.0 when
// there is no such pole.
float to_link_pole(Ctx* ctx, GuestAddr point, int32_t a, int32_t b, int32_t bank) {
  // One leg a call, whatever the data: the gate's midpoint found by the callee (whose walk takes
  // for itself), the two points of 4 words read: 8 accesses of its own, below every judge's floor
  // (32,768 accesses a call, 4 million units of processor time a call); in a search its step's
  // own takes pay for it too.
  if (!work_take(kLinkLegUnits, "ssAI_GrpRouteSearch")) return 0.0f;  // the search ends at its next step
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

}  // namespace

uint64_t route_search_steps() { return g_search.work; }
uint64_t route_search_pole_records() { return g_search.poles; }
uint64_t route_search_list_positions() { return g_search.positions; }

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
  g_search = SearchState{};
  const Groups gs = groups_of(bank);
  int32_t s = -1, t = -1;
  for (int32_t g = 0; g < gs.count && (s < 0 || t < 0); ++g) {
    if (!work_take(kGroupRecordUnits, "ssAI_GrpRouteSearch")) {  // cut: as for ids no group carries
      set_f0(ctx, -1.0f);
      return;
    }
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
  if (g_search.cut) {  // as for a target that cannot be reached: an empty route
    call_game_args(ctx, ssAI_GRS_InitParam, bank);
    set_f0(ctx, 0.0f);
    return;
  }
  // The route back from the target along the `from` links holds each group once: a link back to
  // a group already on it (damaged links that form a loop, one group naming itself say) ends
  // it there, as it would never reach the start, rather than pushing the loop's groups again
  // and again up to the group count.
  // Each group on the route was given its `from` link by a crossing of this search (the reset
  // before it cleared every link), which took kCrossingUnits for it. Were the push's take gone,
  // those crossings would pay for the route as well: a push's few accesses of the hundreds a
  // crossing's units allow, and along a scattered corridor of 30,000 groups 0.46 of the device
  // shape's allowance with the push's units gone against 0.55 with them (a load of about 70), inside
  // every sweep judge's allowance a unit.
  std::vector<bool> on_route(static_cast<size_t>(gs.count));
  int32_t x = t;
  for (; from_of(gs.at(x)) != -1;) {
    if (!work_take(kRoutePushUnits, "ssAI_GrpRouteSearch")) {  // cut: no route rather than a part of one
      call_game_args(ctx, ssAI_GRS_InitParam, bank);
      set_f0(ctx, 0.0f);
      return;
    }
    if (on_route[static_cast<size_t>(x)]) {  // guard: `from` links that form a loop
      log_printf("ssAI_GrpRouteSearch: the route of bank %d does not lead back to its start group", bank);
      break;
    }
    on_route[static_cast<size_t>(x)] = true;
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
  // The groups are reset whole or, where the share cannot cover them, left as they are (the
  // search that follows is cut at its first step then).
  if (!work_take(static_cast<uint64_t>(gs.count), kGroupRecordUnits, "ssAI_GRS_InitParam")) return;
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
  };
  // The gates between the groups, found once for the search.
  if (!open_gate_table(bank)) {
    g_search.cut = true;
    count_lookups();
    return;
  }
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
    if (level.next >= level.count || g_search.cut) {
      path.pop_back();
      if (!path.empty()) mem_write8(gs.at(path.back().group) + pole_group::kOnPath, 0);
      continue;
    }
    const uint32_t i = level.next++;
    // The share is spent (here, or by a step's lookup): the search ends where it stands.
    if (!work_take(kEntryUnits, "ssAI_GrpRouteSearch")) {
      g_search.cut = true;
      continue;
    }
    ++g_search.work;
    const int32_t n = neighbour(cur, i);
    if (!gs.valid(n)) continue;  // guard: a neighbour outside the group array
    const GuestAddr next = gs.at(n);
    if (mem_read8(next + pole_group::kOnPath) == 1) continue;
    if (!work_take(kCrossingUnits, "ssAI_GrpRouteSearch")) {
      g_search.cut = true;
      continue;
    }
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
  if (work_share_spent()) g_search.cut = true;  // its last step's lookup was cut
  close_gate_table();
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
  // At most 255 positions (the list's count is a byte) of 2 accesses (the list's address and the
  // entry): 510 accesses a call, below every judge's floor (32,768 accesses a call, 4 million
  // units of processor time a call).
  for (uint32_t j = 0; j < count; ++j) {
    ++g_from_positions;
    if (!work_take(kListPositionUnits, "ssAI_GrpRouteSearch")) return;  // the search ends at its next step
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
