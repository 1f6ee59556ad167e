// Script commands between scene scripts and the attack hits of a scene bank's objects: the
// motion of the attack that struck one, a part moved to where one was struck, the durability
// of one, and a scene object attacking frame after frame; and a wait on a bank event.
#include <algorithm>
#include <cstdint>

#include "game/attack_hits/attack_hits.h"
#include "game/collision/collision.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_commands/monster_commands.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

constexpr uint32_t kSceneAttackRequest = 1;
using monster_commands::take_hit_word;

uint32_t low16(int32_t n) { return static_cast<uint32_t>(n) & 0xFFFFu; }
int32_t s16_at(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }

GuestAddr data_table_of(int32_t bank) {
  return bank >= 0 && bank < static_cast<int32_t>(kBankCount) ? All_table_TBL.get(static_cast<uint32_t>(bank)) : 0;
}
using monster_commands::hit_list;
GuestAddr hit_data_of(int32_t bank) { return monster_commands::bank_hit_data(bank); }

// The first ScnDmgHitInfo entry of the bank whose struck object is of part `part` (0..65535
// against the signed field), 0 when none. Each entry looked at takes its units for `routine`;
// a search the share ends sets *cut and finds nothing.
GuestAddr first_struck(int32_t bank, uint32_t part, const char* routine, bool* cut) {
  const monster_commands::HitList l = hit_list(hit_data_of(bank), hit_data::kSceneHitInfoCount1, hit_data::kSceneHitInfoTable1,
                                                  scn_hit_info::kBytes);
  *cut = false;
  for (uint32_t i = 0; i < l.count; ++i) {
    if (!take_hit_word(routine)) {
      *cut = true;
      return 0;
    }
    const GuestAddr e = l.first + scn_hit_info::kBytes * i;
    if (s16_at(mem_read32(e + scn_hit_info::kPolygon) + hit_object::kPartIndex) == static_cast<int32_t>(part)) return e;
  }
  return 0;
}

void set_local_variable(Ctx* ctx, const XcmdArgs& args, int32_t n, int32_t value) {
  call_game_args(ctx, ssTrigSetVariable, low16(n), value, 0, args.bank());
}
bool local_event(Ctx* ctx, const XcmdArgs& args, int32_t n) {
  call_game_args(ctx, ssTrigCheckEvent, low16(n), 0, args.bank());
  return ctx->v0() != 0;
}

}  // namespace

// [0] part of a scene damage object, [1] bank variable: the motion id of the character attack
// that struck it (first hit record); -1 for none or for a scene attack.
void ssXcmd_GetAttackMotionID(Ctx* ctx) {
  const XcmdArgs args(ctx);
  bool cut = false;
  const GuestAddr e = first_struck(args.bank(), low16(args.number(0)), "ssXcmd_GetAttackMotionID", &cut);
  if (cut) return ctx->set_v0(1);  // the share ended the search: the variable is left as it is
  const int32_t motion = e != 0 && mem_read8(e + scn_hit_info::kKind) == 0 ? s16_at(e + scn_hit_info::kMotion) : -1;
  set_local_variable(ctx, args, args.number(1), motion);
  ctx->set_v0(1);
}

// [0] part of a scene damage object, [1] part q of the calling bank: q moves to where the
// object was struck.
void ssXcmd_ObjectSetHitPos(Ctx* ctx) {
  const XcmdArgs args(ctx);
  bool cut = false;
  const GuestAddr e = first_struck(args.bank(), low16(args.number(0)), "ssXcmd_ObjectSetHitPos", &cut);
  if (e != 0) call_game_args(ctx, asWarpSceneObject, data_table_of(args.bank()), args.number(1), e);
  ctx->set_v0(1);
}

// [0] part number, [1] bank variable: the durability of the bank's first scene damage object
// of that part; -1 when none.
void ssXcmd_SetDurabilityToVar(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t part = args.number(0);
  const monster_commands::HitList l = hit_list(hit_data_of(args.bank()), hit_data::kDmgObjectCount, hit_data::kDmgObjectList, 4);
  int32_t durability = -1;
  for (uint32_t i = 0; i < l.count; ++i) {
    // The search the share ends leaves the variable as it is.
    if (!take_hit_word("ssXcmd_SetDurabilityToVar")) return ctx->set_v0(1);
    const GuestAddr object = mem_read32(l.first + 4 * i);
    if (s16_at(object + hit_object::kPartIndex) == part) {
      durability = static_cast<int8_t>(mem_read8(object + hit_object::kDurability));
      break;
    }
  }
  set_local_variable(ctx, args, args.number(1), durability);
  ctx->set_v0(1);
}

// [0] bank event, [1] part of the attacking scene object, [2] target character, [3] attack
// number, [4] flags (low 8 bits), [5] bank variable caching the object's index (-1: look it
// up), [6] motion id: while the event is set, one scene attack request a call (0); once it is
// clear the command ends (1).
void ssXcmd_ScnAtkRequest(Ctx* ctx) {
  const XcmdArgs args(ctx);
  if (!local_event(ctx, args, args.number(0))) return ctx->set_v0(1);
  const monster_commands::HitList objects = hit_list(hit_data_of(args.bank()), hit_data::kSceneAttackCount,
                                                         hit_data::kSceneAttackVolumes, 4);
  call_game_args(ctx, ssTrigGetVariable, low16(args.number(5)), 0, args.bank());
  int32_t index = ctx->v0_s32();
  const bool search = index < 0 || static_cast<uint32_t>(index) >= objects.count;
  if (search) {
    if (index != -1) {
      static LogOnce logged;
      if (logged.first()) {
        log_printf("ssXcmd_ScnAtkRequest: cached attack object %d is outside the bank's list; looked up again", index);
      }
    }
    const int32_t part = args.number(1);
    index = -1;
    // The list is as long as its count says, up to the words guest memory holds: each word looked
    // at takes its cost from the frame's work share; a search the share ends finds nothing this
    // frame and runs again.
    for (uint32_t i = 0; i < objects.count && index < 0; ++i) {
      if (!take_hit_word("ssXcmd_ScnAtkRequest")) break;
      if (s16_at(mem_read32(objects.first + 4 * i) + atk_hit_data::kPart) == part) index = static_cast<int32_t>(i);
    }
    if (index < 0) return ctx->set_v0(0);
  }
  const int32_t target = args.number(2);
  if (!character::valid(target)) {
    static LogOnce logged;
    if (logged.first()) {
      log_printf("ssXcmd_ScnAtkRequest: target character %d is outside the character table; the attack ends", target);
    }
    return ctx->set_v0(1);
  }
  const int32_t room = s16_at(character::record(static_cast<uint32_t>(target)) + character::kSceneNo);
  call_game_args(ctx, ssHitAddAttackRequest, index, static_cast<uint32_t>(args.bank()) & 0xFFu, kSceneAttackRequest,
                 args.number(3), target, static_cast<uint32_t>(args.number(4)) & 0xFFu, args.number(6), room);
  if (search) set_local_variable(ctx, args, args.number(5), index);
  ctx->set_v0(0);
}

// [0] bank event: waits (0) while it is set.
void ssXcmd_test3(Ctx* ctx) {
  const XcmdArgs args(ctx);
  ctx->set_v0(local_event(ctx, args, args.number(0)) ? 0 : 1);
}

}  // namespace gm3::game
