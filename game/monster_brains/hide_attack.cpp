// Hide-attack mode of the type-1 brain: the monster walks to a hide pole of its room, lies in
// wait there and strikes from hiding every so many ticks; and the mode's change brain, which
// sends it to attack mode when hiding is no longer allowed or to trace mode when disturbed.
#include <cstdint>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/monster_brains/brain_steps.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace brain1_steps;
namespace ae = attack_entry;

constexpr int32_t kHidePole = 1;  // pole flag bit of the hide poles
constexpr int32_t kWholeTurn = 0x10000;
constexpr float kStrikePanic = 1.6f;
constexpr uint32_t kStillEvent = 4, kQuietEvent = 151;

int32_t set_hide_attack_mode(Ctx* ctx, GuestAddr c, int32_t kind) {
  const GuestAddr b = brain_record(c);
  if (b == 0) return -1;
  mem_write8(b + kMode, kModeHideAtk);
  if (kind == 0) {
    mem_write32(b + kAttackTimer, 0);
    const int32_t pole = ask(ctx, ssAI_GetNextTargPoleRandom, s16_at(c + character::kSceneNo), -1, kHidePole);
    mem_write16(b + kTargetPole, static_cast<uint16_t>(pole));
    if (pole == -1) return -1;
    mem_write8(b + kSubState, 3);
    mem_write8(b + kAttackIndex, 0xFF);
    return 0;
  }
  const int32_t picked = kind == 1 ? weighted_pick(ctx, c, b, ae::kWeight, true) : -1;
  mem_write8(b + kAttackIndex, static_cast<uint8_t>(picked));
  return 0;
}

// Turns the monster to face the player at once, looking from `from`.
void face_player(Ctx* ctx, GuestAddr c, const ai::Vec& from) {
  const GuestAddr p = player();
  if (p == 0) return;  // no player: no turn
  ai::Frame frame(ctx, 16);
  const GuestAddr dir = frame.at(0);
  const ai::Vec d = ai::sub4(ai::load_vec(p + character::kPos), from);
  const float r = ps2_rsqrt(1.0f, ai::square_sum(d));
  ai::store_vec(dir, {ai::fmul(d.x, r), ai::fmul(d.y, r), ai::fmul(d.z, r), d.w});
  call_game_args(ctx, ssAI_CompCharaDir, c, dir, kWholeTurn, 1);
}

void walk_to_hide_pole(Ctx* ctx, GuestAddr c, GuestAddr b) {
  const int32_t pole = s16_at(b + kTargetPole);
  const int32_t bank = static_cast<int32_t>(scene_bank(b));
  if (ask(ctx, ssAI_IsGetToPole, c, pole, bank) == 0) {
    if (plays(ctx, ssAI_IsForwardPlaying, c) || plays(ctx, ssAI_IsRotationPlaying, c)) {
      ai::Frame frame(ctx, 32);
      call_game_args(ctx, ssAI_GetPolePos, frame.at(0), pole, bank);
      direction_to(c, ai::load_vec(frame.at(0)), frame.at(16));
      call_game_args(ctx, ssAI_CompCharaDir, c, frame.at(16), s32_at(b + kTurnStep), 0);
    }
    return;
  }
  face_player(ctx, c, ai::load_vec(c + character::kPos));
  request(ctx, c, motion_field(b, kEndArg));
  mem_write8(b + kAttackIndex, 0xFF);
  mem_write8(b + kSubState, 4);
}

void lie_in_wait(Ctx* ctx, GuestAddr c, GuestAddr b) {
  if (plays(ctx, ssAI_IsAttackPlaying, c)) {
    // Striking: held at the hide pole, facing the player.
    const int32_t pole = s16_at(b + kTargetPole);
    const int32_t bank = static_cast<int32_t>(scene_bank(b));
    ai::Frame frame(ctx, 16);
    call_game_args(ctx, ssAI_GetPolePos, frame.at(0), pole, bank);
    const int32_t group = static_cast<int16_t>(ask(ctx, ssAI_GetPoleGroupID, pole, bank));
    call_game_args(ctx, ssAI_SetMonsterPos, c, frame.at(0), group, 0, 0, 0);
    face_player(ctx, c, ai::load_vec(frame.at(0)));
    return;
  }
  const int32_t struck = attack_index(b);
  if (struck != -1) {
    // The strike is over: the player's panic and the pad.
    panic(ctx, c, ae::entry(b, static_cast<uint32_t>(struck)), kStrikePanic);
    vibrate(ctx);
    mem_write8(b + kAttackIndex, 0xFF);
    return;
  }
  mem_write8(b + kAttackIndex, 0xFF);
  if (plays(ctx, ssAI_IsPostAttackPlaying, c)) return;
  const int32_t interval = s32_at(b + kAttackInterval);
  if (s32_at(b + kAttackTimer) >= interval) {
    mem_write32(b + kAttackTimer, static_cast<uint32_t>(s32_at(b + kAttackTimer) - interval));
    mem_write8(b + kAttackIndex, 0xFF);
    call_game_args(ctx, ssAI_SetHideAtkMode, c, 1);
  }
  const int32_t chosen = attack_index(b);
  if (chosen != -1) {
    const GuestAddr e = ae::entry(b, static_cast<uint32_t>(chosen));
    const int32_t motion = mem_read8(e + ae::kMotion);
    const int32_t follow = mem_read8(e + ae::kFollowMotion);
    request(ctx, c, motion);
    if (follow != 0) {
      chain(ctx, c, motion, follow);
      chain(ctx, c, follow, motion_field(b, kEndArg));
    } else {
      chain(ctx, c, motion, motion_field(b, kEndArg));
    }
  }
  mem_write32(b + kAttackTimer, static_cast<uint32_t>(s32_at(b + kAttackTimer) + gNextTicksInterval.get()));
}

}  // namespace

// ssAI_SetHideAtkMode(monster, kind): kind 0 chooses a hide pole (-1 when the room has none),
// kind 1 the next strike. 0 otherwise.
void ssAI_SetHideAtkMode(Ctx* ctx) {
  ctx->set_v0(static_cast<uint32_t>(set_hide_attack_mode(ctx, ctx->a0(), ctx->s32(kA1))));
}

// ssBrain_HideAtk1(monster): the hide-attack brain's frame.
void ssBrain_HideAtk1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  switch (mem_read8(b + kSubState)) {
    case 3:
      walk_to_hide_pole(ctx, c, b);
      break;
    case 4:
      lie_in_wait(ctx, c, b);
      break;
    default:
      break;
  }
}

// ssBrain_ChgHideAtk1(monster)
void ssBrain_ChgHideAtk1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  if (!ai::global_event(ctx, kStillEvent)) {
    call_game_args(ctx, ssAI_HideAtkToAttackMode, c);
    return;
  }
  bool disturbed = ai::global_event(ctx, kQuietEvent);
  if (!disturbed) {
    ai::Frame frame(ctx, 16);
    const int32_t bank = static_cast<int32_t>(scene_bank(b));
    call_game_args(ctx, ssAI_GetPolePos, frame.at(0), s16_at(b + kTargetPole), bank);
    disturbed = ask(ctx, ssAI_BarrierCheck, c, frame.at(0), bank) != 0;
  }
  if (disturbed && ask(ctx, ssAI_HideAtkToTraceMode, c) == -1) end_brain(ctx, c, b);
}

// ssAI_HideAtkToAttackMode(monster): attack mode without a strike choice. Always 0.
void ssAI_HideAtkToAttackMode(Ctx* ctx) {
  call_game_args(ctx, ssAI_SetAttackMode, ctx->a0(), static_cast<int16_t>(Player_BankID.get()), 0);
  ctx->set_v0(0);
}

}  // namespace gm3::game
