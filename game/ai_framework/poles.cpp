// Navigation poles: at scene start the poles and group portals of a scene bank are moved into
// world space; the brains then look up pole positions, groups, links, pairs, shadow and
// random poles, and the scene bank of a room.
#include <cstdint>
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

// Walks the poles of the bank in id order until `visit` returns true; the id found, or -1.
// The walk ends at the first record outside the game's memory.
template <typename Visit>
int32_t find_pole(int32_t bank, Visit visit) {
  const GuestAddr table = pole_table_of(bank);
  if (table == 0) return -1;
  const int32_t count = pole_count(table);
  const GuestAddr poles = mem_read32(table + pole_table::kPoles);
  for (int32_t id = 0; id < count && id <= 0x7FFF; ++id) {
    ++g_records_walked;
    const GuestAddr p = poles + pole::kBytes * static_cast<uint32_t>(id);
    if (!game_record_present(p, pole::kBytes)) return -1;
    if (visit(id, p)) return id;
  }
  return -1;
}

// The first gate pole of group `from` whose pair lies in group `to`. The bank's pole table is
// found once for the walk: each pole of a gate lookup costs a few reads.
int32_t gate_between(int32_t bank, int32_t from, int32_t to) {
  const GuestAddr table = pole_table_of(bank);
  if (table == 0) return -1;
  return find_pole(bank, [&](int32_t, GuestAddr p) {
    if ((flags_of(p) & pole::kGroupLink) == 0 || group_of(p) != from) return false;
    const GuestAddr pair = pole_record_in(table, static_cast<int16_t>(mem_read16(p + pole::kPairId)));
    return pair != 0 && group_of(pair) == to;
  });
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
  find_pole(bank, [&](int32_t id, GuestAddr p) {
    if (id == leave_out || !usable(bank, p) || (flags_of(p) & mask) == 0) return false;
    list[n++] = static_cast<int16_t>(id);
    return n == kMaxCandidates;
  });
  if (n == 0) return -1;
  if (n == 1) return list[0];
  call_game_args(ctx, tnRand, n);
  return list[ctx->v0() % n];
}

// The group portals of a bank lie apart in the game's memory, so one scene start converts no
// more portals than memory holds portal records; the entries past that (a list of up to
// 8 million words naming one portal over and over) are left, said once. Cut there, a list of
// 5 million words naming one portal takes 49 ms on the optimised build (197,379 conversions);
// uncut, memory's worth of words took about 2 s (0.25 us a conversion) at each scene start.
constexpr uint32_t kPortalsAStart = kGuestRamBytes / group_portal::kBytes;
LogOnce g_said_portals;

}  // namespace

uint64_t pole_records_walked() { return g_records_walked; }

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
  uint32_t portals_left = kPortalsAStart;
  for (uint32_t i = 0;; ++i) {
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
    if (portals_left == 0) {
      log_once(g_said_portals,
               "ssAI_SceneInit: bank %d's group portal list names more portals than memory holds; the rest from "
               "entry %u left",
               bank, i);
      return;
    }
    --portals_left;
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
  find_pole(bank, [&](int32_t, GuestAddr p) {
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
  ctx->set_v0(static_cast<uint32_t>(find_pole(bank, [&](int32_t, GuestAddr p) {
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
  ctx->set_v0(find_pole(bank, [&](int32_t, GuestAddr p) {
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
  find_pole(bank, [&](int32_t id, GuestAddr p) {
    if (!usable(bank, p) || (flags_of(p) & pole::kSceneLink) == 0 || mem_read32(p + pole::kLinkRoomKey) != key) return false;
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
  ctx->set_v0(find_pole(bank, [&](int32_t, GuestAddr p) {
                return usable(bank, p) && (flags_of(p) & pole::kSceneLink) != 0 && mem_read32(p + pole::kLinkRoomKey) == key;
              }) >= 0 ? 1 : 0);
}

// ssAI_GetScnBankID(key): the loaded scene bank whose name gives the room key, -1 for none
void ssAI_GetScnBankID(Ctx* ctx) {
  const uint64_t key = ctx->a0();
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
  // Valid data holds each group's list once, so the lists of all groups with id a hold no
  // more entries than memory holds 16-bit words; a bank whose groups name one list again and
  // again (every group record of memory with id a, each naming a list of 255) would read 428
  // million, 1.1 s a call on the optimised build (2.5 ns an entry), and is cut at memory's
  // worth, 42 ms.
  uint64_t entries = 0;
  for (int32_t g = 0; g < count; ++g) {
    const GuestAddr rec = groups + pole_group::kBytes * static_cast<uint32_t>(g);
    if (static_cast<int16_t>(mem_read16(rec + pole_group::kGroupId)) != a) continue;
    const GuestAddr list = mem_read32(rec + pole_group::kNeighbours);
    const uint32_t n = mem_read8(rec + pole_group::kNeighbourCount);
    if (!game_record_present(list, 2, n)) continue;  // guard: a neighbour list outside the game's memory
    entries += n;
    if (entries > kGuestRamBytes / 2) {
      log_printf("ssAI_IsNextGroup: the groups of id %d list more neighbours than memory holds; the rest are not read", a);
      return;
    }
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
