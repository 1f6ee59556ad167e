// Monster placement and entry from a shadow pole: a monster put at a point at once (its pole
// group, room bank and room key updated, a running chase re-planned when it lands outside the
// target's room), and a monster let into a scene out of a shadow polygon: placed at the shadow
// pole, the door-opening motion played where the pole asks for one, its route aimed at the
// paired scene-end pole and its facing turned towards it.
#include <cstdint>

#include "game/ai_framework/ai_steps.h"
#include "game/ai_framework/brain_info.h"
#include "game/ai_framework/navigation.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace character;
using ai::Vec;

constexpr uint32_t kMovedBit = 0x02000000;  // Character +136: put to a new place
constexpr uint32_t kWholeTurn = 0x10000;
constexpr uint8_t kEnteringNextScene = 2;   // BrainInfo +1 after an entry
constexpr uint8_t kBankNotLoaded = 255;
constexpr uint32_t kFailed = 0xFFFFFFFFu;  // v0 -1

LogOnce g_place_no_brain_said;
LogOnce g_enter_no_brain_said;

int32_t s16_at(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }

int32_t lookup(Ctx* ctx, GuestFn fn, int32_t id, int32_t bank) {
  call_game_args(ctx, fn, id, bank);
  return ctx->v0_s32();
}
bool pole_flag(Ctx* ctx, int32_t id, int32_t bank, uint8_t flag) {
  call_game_args(ctx, ssAI_CheckPoleFlg, id, bank, flag);
  return ctx->v0() != 0;
}
// The room key handed to the placement: 0 (keep the room) when the monster is already in it.
uint32_t new_room_key(GuestAddr c, uint32_t key) { return mem_read64(c + kRoomKey) == key ? 0 : key; }

int32_t place(Ctx* ctx, GuestAddr c, GuestAddr pos, int32_t group, int32_t bank, uint32_t key) {
  call_game_args(ctx, ssAI_SetMonsterPos, c, pos, group, bank, key, 0);
  return ctx->v0_s32();
}

bool bank_loaded(int32_t bank) {
  return valid_bank(bank) && static_cast<int32_t>(mem_read32(bank_info::row(static_cast<uint32_t>(bank)) + bank_info::kState)) >= 1;
}

}  // namespace

// ssAI_SetMonsterPos(c, position, group, bank, room key, clean-up): 0, or -1 when the chase
// re-planned for a monster that lands outside the target's room finds no way
void ssAI_SetMonsterPos(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr pos = ctx->a1();
  const uint16_t group = static_cast<uint16_t>(ctx->a2());
  const uint8_t bank = static_cast<uint8_t>(ctx->a3());
  const uint32_t key = ctx->r32(kT0);
  const uint32_t clean_up = ctx->r32(kT1);
  if (!game_record_present(c, kCharacterBytes)) return ctx->set_v0(kFailed);  // no character to place
  const GuestAddr b = mem_read32(c + kBrain);
  if (!game_record_present(b, brain::kBytes)) {  // guard: every field past the position lives in the brain record
    ai::log_once(g_place_no_brain_said, "ssAI_SetMonsterPos: a character without a brain record is not placed");
    ctx->set_v0(kFailed);
    return;
  }
  const VuVec p = load_fvector(pos);
  store_fvector(c + kPos, p);
  store_fvector(c + kPrevPos, p);
  mem_write32(c + kCharFlags, mem_read32(c + kCharFlags) | kMovedBit);
  if (clean_up != 0) {
    call_game_args(ctx, ssAI_BrainEndSpecialProc, c);
    call_game_args(ctx, asCharacterMortionChangeRequest, static_cast<int8_t>(mem_read8(c + kSlotNo)), 0,
                   s16_at(b + brain::kEndArg));
  }
  mem_write16(c + kGroupNo, group);
  mem_write16(b + brain::kPoleGroup, group);
  ctx->set_v0(0);
  if (key == 0) return;  // the room stays as it was
  mem_write8(b + brain::kSceneBank, bank);
  mem_write16(c + kSceneNo, bank);
  mem_write64(c + kPrevRoomKey, mem_read64(c + kRoomKey));
  mem_write32(b + brain::kRoomHash, key);
  mem_write64(c + kRoomKey, key);
  if (mem_read8(b + brain::kMode) == brain::kModeTrace && mem_read32(b + brain::kTargetRoomHash) != key &&
      s16_at(b + brain::kScnlinkPole) == -1) {
    call_game_args(ctx, ssAI_SetTraceMode, c, 0);
    ctx->set_v0(ctx->v0_s32() == -1 ? kFailed : 0);
    return;
  }
  ctx->set_v0(0);
}

// ssAI_LetMonsterInFromShadow(c, from bank, entered bank, shadow number, motion): 0 when the
// monster has entered, -1 when it cannot
void ssAI_LetMonsterInFromShadow(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const int32_t from = static_cast<uint8_t>(ctx->a1());
  const int32_t bank = static_cast<uint8_t>(ctx->a2());
  const int32_t n = static_cast<int8_t>(ctx->a3());
  const int32_t motion = static_cast<int16_t>(ctx->r32(kT0));
  if (!game_record_present(c, kCharacterBytes)) return ctx->set_v0(kFailed);  // no character to let in
  const GuestAddr b = mem_read32(c + kBrain);
  if (!game_record_present(b, brain::kBytes)) {  // guard: the route fields live in the brain record
    ai::log_once(g_enter_no_brain_said, "ssAI_LetMonsterInFromShadow: a character without a brain record does not enter");
    return ctx->set_v0(kFailed);
  }
  const int32_t shadow = lookup(ctx, ssAI_GetShadowPolID, n, bank);
  if (shadow == -1) return ctx->set_v0(kFailed);
  const int32_t end = lookup(ctx, ssAI_GetPairScnLinkPoleID, shadow, bank);
  if (end == -1) return ctx->set_v0(kFailed);

  ai::Frame frame(ctx, 32);
  const GuestAddr pos = frame.at(0);
  const GuestAddr dir = frame.at(16);
  call_game_args(ctx, ssAI_GetPolePos, pos, shadow, bank);
  const int32_t number = static_cast<int8_t>(mem_read8(c + kSlotNo));
  if (!pole_flag(ctx, shadow, bank, pole::kDoorEntry)) {
    const int32_t group = lookup(ctx, ssAI_GetPoleGroupID, shadow, bank);
    const uint32_t key = static_cast<uint32_t>(lookup(ctx, ssAI_GetPoleScnName, end, bank));
    if (place(ctx, c, pos, group, bank, new_room_key(c, key)) == -1) return ctx->set_v0(kFailed);
  } else {
    int32_t group;
    if (pole_flag(ctx, shadow, bank, pole::kOwnGroup)) {
      group = lookup(ctx, ssAI_GetPoleGroupID, shadow, bank);
    } else {
      if (!bank_loaded(from)) return ctx->set_v0(kFailed);
      const int32_t home = lookup(ctx, ssAI_GetShadowPolID, n, from);
      if (home == -1) return ctx->set_v0(kFailed);
      group = lookup(ctx, ssAI_GetPoleGroupID, home, from);
    }
    const uint32_t key = static_cast<uint32_t>(lookup(ctx, ssAI_GetPoleScnName, shadow, bank));
    if (place(ctx, c, pos, group, from, new_room_key(c, key)) == -1) return ctx->set_v0(kFailed);
    call_game_args(ctx, ssAI_IsDoorClose, n);
    const int32_t closed = ctx->v0_s32();
    if (closed == -1) return ctx->set_v0(kFailed);
    if (closed != 0) {
      const uint32_t field = pole_flag(ctx, shadow, bank, pole::kFlaggedOpening) ? brain::kPullOpenMotion : brain::kPushOpenMotion;
      const int32_t opening = s16_at(b + field);
      const int32_t after = s16_at(b + brain::kDoorPassMotion);
      call_game_args(ctx, asCharacterMortionChangeRequest, number, 0, opening);
      call_game_args(ctx, asChangeMortionInfo_NextMortion, number, opening, after, -1);
      call_game_args(ctx, asChangeMortionInfo_NextMortion, number, after, motion, -1);
    }
  }
  mem_write16(b + brain::kGlinkPole, static_cast<uint16_t>(end));
  mem_write16(b + brain::kTargetPole, static_cast<uint16_t>(end));
  call_game_args(ctx, ssAI_GetPolePos, b + brain::kNextPoint, end, bank);
  store_fvector(b + brain::kLinkExitPoint, load_fvector(b + brain::kNextPoint));
  const uint8_t leads_to = static_cast<uint8_t>(lookup(ctx, ssAI_GetPoleScnBnkID, end, bank));
  mem_write8(b + brain::kNextSceneBank, leads_to);
  if (leads_to == kBankNotLoaded) return ctx->set_v0(kFailed);
  mem_write32(b + brain::kNextRoomHash, static_cast<uint32_t>(lookup(ctx, ssAI_GetPoleScnName, end, bank)));

  // Face the scene-end pole at once: a step of a whole turn, and no turning motion.
  const Vec d = ai::sub4(ai::load_vec(b + brain::kNextPoint), ai::load_vec(c + kPos));
  const float q = ps2_rsqrt(1.0f, ai::square_sum(d));
  ai::store_vec(dir, ai::scale3(d, q));
  call_game_args(ctx, ssAI_CompCharaDir, c, dir, kWholeTurn, 1);
  mem_write8(b + brain::kSubState, kEnteringNextScene);
  ctx->set_v0(0);
}

}  // namespace gm3::game
