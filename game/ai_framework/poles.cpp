// Navigation poles: at scene start the poles and group portals of a scene bank are moved into
// world space; the brains then look up pole positions, groups, links, pairs, shadow and
// random poles, and the scene bank of a room.
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "game/ai_framework/ai_steps.h"
#include "game/ai_framework/brain_info.h"
#include "game/ai_framework/navigation.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using ai::Vec;

constexpr int32_t kSceneKind = 1;
constexpr uint32_t kMaxCandidates = 256;
constexpr float kFarAway = 1.0e10f;
constexpr uint32_t kShadowBankLimit = 254;

int32_t s16_of(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
int32_t bank_kind(int32_t bank) {
  if (!valid_bank(bank)) return 0;
  return static_cast<int32_t>(mem_read32(bank_info::row(static_cast<uint32_t>(bank)) + bank_info::kKind));
}
uint8_t flags_of(GuestAddr p) { return mem_read8(p + pole::kFlags); }
int32_t group_of(GuestAddr p) { return static_cast<int16_t>(mem_read16(p + pole::kGroupId)); }

// T(M, v): v.x r0 + v.y r1 + v.z r2 + v.w r3, each product and sum rounded on its own.
Vec transform(GuestAddr m, const Vec& v) {
  const Vec r0 = ai::load_vec(m), r1 = ai::load_vec(m + 16), r2 = ai::load_vec(m + 32), r3 = ai::load_vec(m + 48);
  auto lane = [&](float a, float b, float c, float d) {
    return ai::fadd(ai::fadd(ai::fadd(ai::fmul(v.x, a), ai::fmul(v.y, b)), ai::fmul(v.z, c)), ai::fmul(v.w, d));
  };
  return {lane(r0.x, r1.x, r2.x, r3.x), lane(r0.y, r1.y, r2.y, r3.y), lane(r0.z, r1.z, r2.z, r3.z),
          lane(r0.w, r1.w, r2.w, r3.w)};
}

// A pole is usable while the enable bit of its model part is clear; a part the bank lacks
// counts as switched off.
bool usable(int32_t bank, GuestAddr p) {
  const GuestAddr part = bank_model_part(bank, static_cast<int16_t>(mem_read16(p + pole::kModelPartIndex)));
  return part != 0 && (mem_read32(part + model_part::kFlags) & model_part::kOffBit) == 0;
}

// The pole records the walks below have visited, a running count.
uint64_t g_records_walked = 0;

// What a walk over the poles takes from the frame's work share, a record: a lookup's visit of a
// few reads (a gate's with its pair), and the conversion of a pole's two points into world
// space. Measured on the optimised build (route_search_bench, BM_PoleWalks), rounded up.
constexpr uint64_t kPoleRecordUnits = 8;     // ns a record of a lookup
constexpr uint64_t kPoleTransformUnits = 80; // ns a record converted
// A scene-link pole towards the key: its pair looked up and measured, two calls.
constexpr uint64_t kScnLinkPairUnits = 60;

// ssAI_IsNextGroup's walk: a group record read for its id, and an entry of a matching group's
// list with its neighbour's id (BM_PoleWalks), rounded up.
constexpr uint64_t kGroupRecordUnits = 2;
constexpr uint64_t kNeighbourEntryUnits = 3;

// Walks the poles of the bank in id order until `visit` returns true; the id found, or -1.
// The walk ends at the first record outside the game's memory, and where the frame's work
// share runs out (`units` a record, taken for `routine`): what it found before stands.
template <typename Visit>
int32_t find_pole(int32_t bank, uint64_t units, const char* routine, Visit visit) {
  const GuestAddr table = pole_table_of(bank);
  if (table == 0) return -1;
  const int32_t count = pole_count(table);
  const GuestAddr poles = mem_read32(table + pole_table::kPoles);
  for (int32_t id = 0; id < count && id <= 0x7FFF; ++id) {
    if (!work_take(units, routine)) return -1;
    ++g_records_walked;
    const GuestAddr p = poles + pole::kBytes * static_cast<uint32_t>(id);
    if (!game_record_present(p, pole::kBytes)) return -1;
    if (visit(id, p)) return id;
  }
  return -1;
}

// Whether pole p is a gate of group `from` whose pair lies in group `to`.
bool gate_towards(GuestAddr table, GuestAddr p, int32_t from, int32_t to) {
  if ((flags_of(p) & pole::kGroupLink) == 0 || group_of(p) != from) return false;
  const GuestAddr pair = pole_record_in(table, static_cast<int16_t>(mem_read16(p + pole::kPairId)));
  return pair != 0 && group_of(pair) == to;
}

// The gates of one bank found once, for a route search: for each pair of group ids (from, to)
// the first gate pole in pole order of group `from` whose pair lies in group `to`, as a walk
// over the poles finds it (the walk's end included: the first record outside the game's memory
// ends it). While it is open, the gate lookups of that bank answer from it.
struct GateTable {
  int32_t bank = -1;
  uint32_t opened = 0;  // the searches holding it
  std::unordered_map<uint32_t, int16_t> first;
};
GateTable g_gates;
uint32_t gate_key(int32_t from, int32_t to) {
  return static_cast<uint32_t>(static_cast<uint16_t>(from)) << 16 | static_cast<uint16_t>(to);
}
// A record of the table's walk: the pole read with its pair and, for a gate, its entry.
constexpr uint64_t kGateTableRecordUnits = 24;  // ns a record, measured (BM_PoleWalks), rounded up

// The first gate pole of group `from` whose pair lies in group `to`. The bank's pole table is
// found once for the walk: each pole of a gate lookup costs a few reads.
int32_t gate_between(int32_t bank, int32_t from, int32_t to) {
  if (g_gates.opened != 0 && g_gates.bank == bank) {
    const auto it = g_gates.first.find(gate_key(from, to));
    return it == g_gates.first.end() ? -1 : it->second;
  }
  const GuestAddr table = pole_table_of(bank);
  if (table == 0) return -1;
  return find_pole(bank, kPoleRecordUnits, "a gate lookup",
                   [&](int32_t, GuestAddr p) { return gate_towards(table, p, from, to); });
}

void midpoint(Ctx* ctx, GuestAddr dest, GuestAddr p) {
  ctx->set_a0(dest);
  ctx->set_a1(p + pole::kWorldA);
  ctx->set_a2(p + pole::kWorldB);
  ctx->set_f(12, 0.5f);
  call_game(ctx, gaInterVectorXYZ);
}

int32_t pair_with(int32_t bank, int32_t id, uint8_t flag) {
  const GuestAddr p = pole_record(bank, id);
  if (p == 0) return -1;
  const int32_t pair = static_cast<int16_t>(mem_read16(p + pole::kPairId));
  const GuestAddr q = pole_record(bank, pair);
  return q != 0 && (flags_of(q) & flag) != 0 ? pair : -1;
}

int32_t random_pole(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const int32_t leave_out = s16_of(ctx->a1());
  const uint32_t mask = ctx->a2();
  int16_t list[kMaxCandidates];
  uint32_t n = 0;
  find_pole(bank, kPoleRecordUnits, "ssAI_GetNextTargPoleRandom", [&](int32_t id, GuestAddr p) {
    if (id == leave_out || !usable(bank, p) || (flags_of(p) & mask) == 0) return false;
    list[n++] = static_cast<int16_t>(id);
    return n == kMaxCandidates;
  });
  if (n == 0) return -1;
  if (n == 1) return list[0];
  call_game_args(ctx, tnRand, n);
  return list[ctx->v0() % n];
}

// A group portal converted at scene start: its normal and four corners through the part's
// matrix and the plane's distance, measured on the optimised build (BM_PoleWalks), rounded up.
constexpr uint64_t kPortalUnits = 220;  // ns a portal converted
constexpr uint64_t kPortalEntryUnits = 4;  // ns a list entry passed over

}  // namespace

uint64_t pole_records_walked() { return g_records_walked; }

bool open_gate_table(int32_t bank) {
  if (g_gates.opened != 0) {  // a search inside a search: the one table serves its bank alone
    if (g_gates.bank != bank) return false;
    ++g_gates.opened;
    return true;
  }
  g_gates.first.clear();
  g_gates.bank = bank;
  const GuestAddr table = pole_table_of(bank);
  if (table != 0) {
    const int32_t count = pole_count(table);
    const GuestAddr poles = mem_read32(table + pole_table::kPoles);
    for (int32_t id = 0; id < count && id <= 0x7FFF; ++id) {
      if (!work_take(kGateTableRecordUnits, "the route search's gate table")) return false;
      ++g_records_walked;
      const GuestAddr p = poles + pole::kBytes * static_cast<uint32_t>(id);
      if (!game_record_present(p, pole::kBytes)) break;
      if ((flags_of(p) & pole::kGroupLink) == 0) continue;
      const GuestAddr pair = pole_record_in(table, static_cast<int16_t>(mem_read16(p + pole::kPairId)));
      if (pair != 0) g_gates.first.emplace(gate_key(group_of(p), group_of(pair)), static_cast<int16_t>(id));
    }
  }
  g_gates.opened = 1;
  return true;
}

void close_gate_table() {
  if (g_gates.opened != 0) --g_gates.opened;
}

// ssAI_SceneInit(bank): a scene bank's poles and group portals into world space. The portal
// list runs to its 0 word, or to where it leaves the game's memory (each entry once); an entry
// naming no record of the game's memory, or a portal whose part or matrix lies outside it, is
// passed over (said once a start) and nothing is written through it.
void ssAI_SceneInit(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (bank_kind(bank) == kSceneKind) call_game_args(ctx, ssAI_TransAllPoleData, bank);
  if (bank_kind(bank) != kSceneKind) return;
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  const GuestAddr list = game_record_present(table, bank_table::kGroupPortals + 4)
                             ? mem_read32(table + bank_table::kGroupPortals)
                             : 0;
  bool said_record = false, said_part = false;
  for (uint32_t i = 0;; ++i) {
    if (!work_take(kPortalEntryUnits, "ssAI_SceneInit")) return;  // the rest are left as they are
    const GuestAddr r = list_word(list, i);
    if (r == 0) return;
    if (!game_record_present(r & ~15u, group_portal::kBytes + (r & 15u))) {  // guard: no portal record there
      if (!std::exchange(said_record, true))
        log_printf("ssAI_SceneInit: bank %d's group portal %u is no record of the game's memory (%08X)", bank, i, r);
      continue;
    }
    const GuestAddr part = bank_model_part(bank, static_cast<int16_t>(mem_read16(r + group_portal::kPartNo)));
    const GuestAddr m = part != 0 && game_record_present(part, model_parts::kRecordBytes)
                            ? mem_read32(part + model_part::kParentMatrix)
                            : 0;
    if (!game_record_present(m & ~15u, 64 + (m & 15u))) {  // guard: a portal on a part the bank lacks stays as it is
      if (!std::exchange(said_part, true))
        log_printf("ssAI_SceneInit: a group portal of bank %d names no model part of it with a matrix", bank);
      continue;
    }
    if (!work_take(kPortalUnits, "ssAI_SceneInit")) return;
    ai::store_vec(r + group_portal::kPlaneNormal, transform(m, ai::load_vec(r + group_portal::kLocalNormal)));
    for (uint32_t k = 0; k < 4; ++k) {
      ai::store_vec(r + group_portal::kCorners + 16 * k, transform(m, ai::load_vec(r + group_portal::kLocalCorners + 16 * k)));
    }
    call_game_args(ctx, gaInnerProductXYZ, r + group_portal::kPlaneNormal, r + group_portal::kCorners);
    mem_write32(r + group_portal::kPlaneDist, ctx->fpr[0]);
  }
}

// ssAI_TransAllPoleData(bank): every pole's points A and B into world space by the matrix
// of its model part
void ssAI_TransAllPoleData(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  find_pole(bank, kPoleTransformUnits, "ssAI_TransAllPoleData", [&](int32_t, GuestAddr p) {
    const GuestAddr part = bank_model_part(bank, static_cast<int16_t>(mem_read16(p + pole::kModelPartIndex)));
    if (part == 0) return false;  // guard: a pole on a part the bank lacks stays as it is
    const GuestAddr m = part + model_part::kWorldMatrix;
    ai::store_vec(p + pole::kWorldA, transform(m, ai::load_vec(p + pole::kLocalA)));
    ai::store_vec(p + pole::kWorldB, transform(m, ai::load_vec(p + pole::kLocalB)));
    return false;
  });
}

// ssAI_GetPolePos(dest, id, bank): a gate's midpoint (w of A), any other pole's point A
void ssAI_GetPolePos(Ctx* ctx) {
  const GuestAddr dest = ctx->a0();
  if (!game_record_present(qword_address(dest), kFVectorSize)) return;  // guard: no vector to write
  const GuestAddr p = pole_record(ctx->s32(kA2), s16_of(ctx->a1()));
  if (p == 0) return;  // no such pole: dest stays as it was
  if ((flags_of(p) & pole::kGroupLink) != 0) return midpoint(ctx, dest, p);
  store_fvector(dest, load_fvector(p + pole::kWorldA));
}

// ssAI_GetPoleScnName(id, bank): the room key the pole leads to (0 for no such pole)
void ssAI_GetPoleScnName(Ctx* ctx) {
  const GuestAddr p = pole_record(ctx->s32(kA1), s16_of(ctx->a0()));
  ctx->set_v0(p == 0 ? 0 : mem_read32(p + pole::kLinkRoomKey));
}

// ssAI_GetPoleScnBnkID(id, bank): the loaded scene bank the pole leads to, 255 for none
void ssAI_GetPoleScnBnkID(Ctx* ctx) {
  const GuestAddr p = pole_record(ctx->s32(kA1), s16_of(ctx->a0()));
  if (p == 0) {
    ctx->set_v0(255);
    return;
  }
  call_game_args(ctx, ssAI_GetScnBankID, mem_read32(p + pole::kLinkRoomKey));
  ctx->set_v0(ctx->v0() & 0xFFu);
}

// ssAI_GetPoleDoorNo(id, bank): the door byte, -1 for none
void ssAI_GetPoleDoorNo(Ctx* ctx) {
  const GuestAddr p = pole_record(ctx->s32(kA1), s16_of(ctx->a0()));
  ctx->set_v0(p == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(static_cast<int8_t>(mem_read8(p + pole::kDoorOrShadow))));
}

// ssAI_GetPoleGroupID(id, bank): the pole's group, -1 for no such pole
void ssAI_GetPoleGroupID(Ctx* ctx) {
  const GuestAddr p = pole_record(ctx->s32(kA1), s16_of(ctx->a0()));
  ctx->set_v0(p == 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(group_of(p)));
}

// ssAI_CheckPoleFlg(id, bank, mask): 1 when the pole's flags share a bit with the mask
void ssAI_CheckPoleFlg(Ctx* ctx) {
  const GuestAddr p = pole_record(ctx->s32(kA1), s16_of(ctx->a0()));
  ctx->set_v0(p != 0 && (flags_of(p) & ctx->a2()) != 0 ? 1 : 0);
}

// ssAI_GetPairScnLinkPoleID(id, bank): the pair when it is a scene-end pole, else -1
void ssAI_GetPairScnLinkPoleID(Ctx* ctx) {
  ctx->set_v0(static_cast<uint32_t>(pair_with(ctx->s32(kA1), s16_of(ctx->a0()), pole::kSceneEnd)));
}

// ssAI_GetPairGrpLinkPoleID(id, bank): the pair when it is a gate pole, else -1
void ssAI_GetPairGrpLinkPoleID(Ctx* ctx) {
  ctx->set_v0(static_cast<uint32_t>(pair_with(ctx->s32(kA1), s16_of(ctx->a0()), pole::kGroupLink)));
}

// ssAI_GetShadowPolID(shadow, bank): the first scene-link pole of the shadow polygon (its
// number reduced to a signed byte), -1 for none
void ssAI_GetShadowPolID(Ctx* ctx) {
  const int32_t shadow = static_cast<int8_t>(ctx->a0() & 0xFFu);
  const int32_t bank = ctx->s32(kA1);
  ctx->set_v0(static_cast<uint32_t>(find_pole(bank, kPoleRecordUnits, "ssAI_GetShadowPolID", [&](int32_t, GuestAddr p) {
    return (flags_of(p) & pole::kSceneLink) != 0 && static_cast<int32_t>(mem_read8(p + pole::kDoorOrShadow)) == shadow;
  })));
}

// ssAI_IsGetShadowPol(shadow, bank): 1 when a scene-link pole carries the shadow polygon;
// 0 for a bank of 254 or more
void ssAI_IsGetShadowPol(Ctx* ctx) {
  const uint32_t shadow = ctx->a0();
  const int32_t bank = ctx->s32(kA1);
  if (bank >= static_cast<int32_t>(kShadowBankLimit)) {
    ctx->set_v0(0);
    return;
  }
  ctx->set_v0(find_pole(bank, kPoleRecordUnits, "ssAI_IsGetShadowPol", [&](int32_t, GuestAddr p) {
                return (flags_of(p) & pole::kSceneLink) != 0 && mem_read8(p + pole::kDoorOrShadow) == shadow;
              }) >= 0 ? 1 : 0);
}

// ssAI_GetGLinkPolID(from, to, bank): the first gate pole of group `from` towards `to`
void ssAI_GetGLinkPolID(Ctx* ctx) {
  ctx->set_v0(static_cast<uint32_t>(gate_between(ctx->s32(kA2), s16_of(ctx->a0()), s16_of(ctx->a1()))));
}

// ssAI_GetGLinkPolPos(dest, from, to, bank): 0 and that gate's midpoint, -1 for none
void ssAI_GetGLinkPolPos(Ctx* ctx) {
  const GuestAddr dest = ctx->a0();
  const int32_t bank = ctx->s32(kA3);
  const int32_t id = gate_between(bank, s16_of(ctx->a1()), s16_of(ctx->a2()));
  if (id < 0) {
    ctx->set_v0(0xFFFFFFFFu);
    return;
  }
  midpoint(ctx, dest, pole_record(bank, id));
  ctx->set_v0(0);
}

// ssAI_GetScnLinkPoleID(point, key, bank): of the usable scene-link poles towards the room
// key, the scene-end pair nearest the point (strictly nearer; the lower link id on a tie)
void ssAI_GetScnLinkPoleID(Ctx* ctx) {
  const GuestAddr point = ctx->a0();
  const uint32_t key = ctx->a1();
  const int32_t bank = ctx->s32(kA2);
  const Vec at = ai::load_vec(point);
  int32_t best = -1;
  float best_dist = kFarAway;
  ai::Frame frame(ctx, 16);
  const GuestAddr pos = frame.at(0);
  find_pole(bank, kPoleRecordUnits, "ssAI_GetScnLinkPoleID", [&](int32_t id, GuestAddr p) {
    if (!usable(bank, p) || (flags_of(p) & pole::kSceneLink) == 0 || mem_read32(p + pole::kLinkRoomKey) != key) return false;
    // Were this take gone: at most 32,768 poles (the ids the walk reaches), each pair's 4 reads
    // of its own inside what its pole's visit take allows (8 units, 48 accesses), and all pairs'
    // work, two calls each included, 32,768 x 60 = 1,966,080 units of time a call,
    // below every judge's floor (4 million units a call).
    if (!work_take(kScnLinkPairUnits, "ssAI_GetScnLinkPoleID")) return true;  // the share is spent: ends here
    call_game_args(ctx, ssAI_GetPairScnLinkPoleID, id, bank);
    const int32_t q = ctx->v0_s32();
    if (q == -1) return false;
    call_game_args(ctx, ssAI_GetPolePos, pos, q, bank);
    const float d = ai::length3(ai::sub4(at, ai::load_vec(pos)));
    if (d < best_dist) {
      best_dist = d;
      best = q;
    }
    return false;
  });
  ctx->set_v0(static_cast<uint32_t>(best));
}

// ssAI_GetNextTargPoleRandom(bank, leave_out, mask): a random usable pole whose flags share
// a bit with the mask, of the first 256 in id order; -1 for none
void ssAI_GetNextTargPoleRandom(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(random_pole(ctx))); }
// ssAI_GetNextTargPoleRandom2: the same under the search brain's second name
void ssAI_GetNextTargPoleRandom2(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(random_pole(ctx))); }

// ssAI_IsNextScene(bank, key): 1 when a usable scene-link pole leads to the room key
void ssAI_IsNextScene(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const uint32_t key = ctx->a1();
  ctx->set_v0(find_pole(bank, kPoleRecordUnits, "ssAI_IsNextScene", [&](int32_t, GuestAddr p) {
                return usable(bank, p) && (flags_of(p) & pole::kSceneLink) != 0 && mem_read32(p + pole::kLinkRoomKey) == key;
              }) >= 0 ? 1 : 0);
}

// ssAI_GetScnBankID(key): the loaded scene bank whose name gives the room key, -1 for none
void ssAI_GetScnBankID(Ctx* ctx) {
  const uint64_t key = ctx->a0();
  // bound: a fixed table's size (the 86 rows of the bank info table, at least one a step)
  for (int64_t row = 0; row < int64_t{kBankCount}; ++row) {  // 64 bits: a huge row count steps past the end
    const GuestAddr info = bank_info::row(static_cast<uint32_t>(row));
    const int32_t state = static_cast<int32_t>(mem_read32(info + bank_info::kState));
    if (state != 0 && static_cast<int32_t>(mem_read32(info + bank_info::kKind)) == kSceneKind) {
      call_game_args(ctx, GetRoomName_file, info + bank_info::kName);
      if (ctx->r64(kV0) == key) {
        ctx->set_v0(static_cast<uint32_t>(row));
        return;
      }
    }
    if (state != 0) {
      // guard: a row count below 1 steps one row, so the walk always ends
      const int32_t rows = static_cast<int32_t>(mem_read32(info + bank_info::kRows));
      if (rows > 1) row += rows - 1;
    }
  }
  ctx->set_v0(0xFFFFFFFFu);
}

// ssAI_IsNextGroup(a, b, bank): 1 when a group with id a has a neighbour with id b
void ssAI_IsNextGroup(Ctx* ctx) {
  const int32_t a = s16_of(ctx->a0()), b = s16_of(ctx->a1());
  const GuestAddr table = pole_table_of(ctx->s32(kA2));
  ctx->set_v0(0);
  if (table == 0) return;
  const GuestAddr groups = mem_read32(table + pole_table::kGroups);
  const int32_t stated = static_cast<int32_t>(mem_read32(table + pole_table::kGroupCount));
  // The groups up to where the array leaves the game's memory, each once.
  const int32_t count =
      stated <= 0 ? 0 : static_cast<int32_t>(game_records_present(groups, pole_group::kBytes, static_cast<uint32_t>(stated)));
  if (count < stated) {
    static LogOnce logged;
    if (logged.first())
      log_printf("ssAI_IsNextGroup: a group array of %d groups leaves the game's memory after %d", stated, count);
  }
  // Each group record and each entry of a matching group's list take their cost from the
  // frame's work share: a bank whose groups all carry id a and name one list of 255 entries
  // reads 428 million entries, which the share ends where it runs out (the answer then 0).
  for (int32_t g = 0; g < count; ++g) {
    if (!work_take(kGroupRecordUnits, "ssAI_IsNextGroup")) return;
    const GuestAddr rec = groups + pole_group::kBytes * static_cast<uint32_t>(g);
    if (static_cast<int16_t>(mem_read16(rec + pole_group::kGroupId)) != a) continue;
    const GuestAddr list = mem_read32(rec + pole_group::kNeighbours);
    const uint32_t n = mem_read8(rec + pole_group::kNeighbourCount);
    if (!game_record_present(list, 2, n)) continue;  // guard: a neighbour list outside the game's memory
    if (!work_take(n, kNeighbourEntryUnits, "ssAI_IsNextGroup")) return;
    for (uint32_t j = 0; j < n; ++j) {
      const int32_t k = static_cast<int16_t>(mem_read16(list + 2 * j));
      if (k < 0 || k >= count) continue;  // guard: a neighbour outside the group array
      if (static_cast<int16_t>(mem_read16(groups + pole_group::kBytes * static_cast<uint32_t>(k) + pole_group::kGroupId)) == b) {
        ctx->set_v0(1);
        return;
      }
    }
  }
}

// ssAI_IsWarpChara(target, monster): 1 when the monster is to be warped rather than walk
// into the target's scene
void ssAI_IsWarpChara(Ctx* ctx) {
  const GuestAddr target = ctx->a0();
  const GuestAddr m = ctx->a1();
  const GuestAddr b = mem_read32(m + character::kBrain);
  if (b == 0) {  // guard: the monster's rooms live in its brain record
    log_printf("ssAI_IsWarpChara: the monster has no brain record");
    ctx->set_v0(0);
    return;
  }
  const uint32_t from = mem_read32(b + brain::kRoomHash), into = mem_read32(b + brain::kNextRoomHash);
  if (mem_read8(b + brain::kSubState) == 2 && from != into) {
    const uint64_t room = mem_read64(target + character::kRoomKey);
    ctx->set_v0(room == into || room == from ? 0 : 1);
    return;
  }
  call_game_args(ctx, ssAI_IsNextScene, static_cast<int16_t>(mem_read16(target + character::kSceneNo)), from);
  ctx->set_v0(ctx->v0() == 0 ? 1 : 0);
}

}  // namespace gm3::game
