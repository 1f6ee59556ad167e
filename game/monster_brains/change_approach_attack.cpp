// The change brains of approach and attack mode and their transitions: an approaching monster
// attacks a near and reachable player, hides for an attack from hiding when a script allows
// it, or gives up into the chase; an attacking monster hides, chases, or walks back into
// approach when the player gets out of reach, out of sight or into another room.
#include <cmath>
#include <cstdint>

#include "game/functions.h"
#include "game/monster_brains/brain_steps.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace brain1_steps;

constexpr uint32_t kStillEvent = 4, kQuietEvent = 151, kHoldEvent = 209, kStrikeChainEvent = 214;
constexpr uint32_t kHideAreaVariable = 40;
constexpr int32_t kHideGranted = 4;
constexpr int32_t kHidePole = 1;
constexpr float kLevel = 100.0f;
constexpr int32_t kWiderView = 1820;
constexpr float kLongerSight = 100.0f;
constexpr int32_t kWholeTurn = 0x10000;

int16_t player_no() { return static_cast<int16_t>(Player_BankID.get()); }

// Leaves by transition `fn`: on -1 the brain ends.
void leave(Ctx* ctx, GuestAddr c, GuestAddr b, GuestFn fn) {
  if (ask(ctx, fn, c) == -1) end_brain(ctx, c, b);
}

void grant_hiding(Ctx* ctx) { call_game_args(ctx, ssTrigSetVariable, kHideAreaVariable, kHideGranted, 1, -1); }

float height_apart(GuestAddr c, GuestAddr p) {
  return std::fabs(ai::fsub(mem_read_f32(p + character::kPos + 4), mem_read_f32(c + character::kPos + 4)));
}

void change_approach(Ctx* ctx, GuestAddr c) {
  const GuestAddr b = brain_record(c);
  const GuestAddr p = player();
  if (b == 0 || p == 0) return;
  const uint32_t room = mem_read32(b + kRoomHash);
  const bool same_room = same_room_unsigned(p, room);
  const bool hiding = ai::global_event(ctx, kStillEvent);
  if (hiding) {
    if (!same_room || ask(ctx, ssAI_CheckHideAreaAtkRate, c) == 0) return leave(ctx, c, b, ssAI_ApproachToTraceMode);
    grant_hiding(ctx);
  }
  if (ai::global_event(ctx, kQuietEvent)) return leave(ctx, c, b, ssAI_ApproachToTraceMode);
  if (ai::global_event(ctx, kHoldEvent)) mem_write32(b + kTravelTime, 0);
  const int32_t player_bank = s16_at(p + character::kSceneNo);
  if (!bank_drawn(c, scene_bank(b)) || !bank_drawn(c, static_cast<uint32_t>(player_bank))) return;
  const float dist = ai::length3(ai::sub4(ai::load_vec(p + character::kPos), ai::load_vec(c + character::kPos)));
  const uint32_t sub = mem_read8(b + kSubState);
  if (hiding) {
    if (same_room && sub == 3) leave(ctx, c, b, ssAI_ApproachToHideAtkMode);
    return;
  }
  if (same_room && height_apart(c, p) < kLevel && dist < mem_read_f32(b + kAttackReach) &&
      ask(ctx, ssAI_BarrierCheck, c, p + character::kPos, scene_bank(b)) == 0) {
    return leave(ctx, c, b, ssAI_ApproachToAttackMode);
  }
  if (sub == 1 || sub == 2 || !(dist > mem_read_f32(b + kLoseRange))) return;
  const float range = ai::fadd(mem_read_f32(b + kSightRange), kLongerSight);
  if (!same_room) {
    if (ask(ctx, ssAI_IsNextScene, player_bank, room) == 0) return end_brain(ctx, c, b);
    if (!sees(ctx, c, p, s32_at(b + kViewAngle) + kWiderView, static_cast<int32_t>(scene_bank(b)), range)) {
      return leave(ctx, c, b, ssAI_ApproachToTraceMode);
    }
  }
  if (!sees(ctx, c, p, kWholeTurn, player_bank, range)) leave(ctx, c, b, ssAI_ApproachToTraceMode);
}

void change_attack(Ctx* ctx, GuestAddr c) {
  const GuestAddr b = brain_record(c);
  const GuestAddr p = player();
  if (b == 0 || p == 0) return;
  const bool same_room = same_room_unsigned(p, mem_read32(b + kRoomHash));
  const int32_t bank = static_cast<int32_t>(scene_bank(b));
  if (ai::global_event(ctx, kStillEvent)) {
    if (!same_room || ask(ctx, ssAI_CheckHideAreaAtkRate, c) == 0) return leave(ctx, c, b, ssAI_AttackToTraceMode);
    const int32_t pole = ask(ctx, ssAI_GetNextTargPoleRandom, bank, -1, kHidePole);
    if (pole == -1) return end_brain(ctx, c, b);
    ai::Frame frame(ctx, 16);
    call_game_args(ctx, ssAI_GetPolePos, frame.at(0), pole, bank);
    if (ask(ctx, ssAI_BarrierCheck, c, frame.at(0), bank) != 0) return leave(ctx, c, b, ssAI_AttackToTraceMode);
    grant_hiding(ctx);
    return leave(ctx, c, b, ssAI_AttackToHideAtkMode);
  }
  if (ai::global_event(ctx, kQuietEvent)) return leave(ctx, c, b, ssAI_AttackToTraceMode);
  const bool striking = plays(ctx, ssAI_IsAttackPlaying, c) || plays(ctx, ssAI_IsPostAttackPlaying, c);
  if (!striking) {
    if (!bank_drawn(c, static_cast<uint32_t>(bank))) return leave(ctx, c, b, ssAI_AttackToApproachMode);
    ai::Frame frame(ctx, 16);
    const float d = distance_and_direction(c, p, frame.at(0));
    if (height_apart(c, p) > kLevel || d > mem_read_f32(b + kAttackHoldRange)) {
      return leave(ctx, c, b, ssAI_AttackToApproachMode);
    }
    if (ask(ctx, ssAI_BarrierCheck, c, p + character::kPos, bank) != 0)
      return leave(ctx, c, b, ssAI_AttackToApproachMode);
  }
  if (plays(ctx, ssAI_IsFarAttackPlaying, c)) return;
  if (same_room) return;
  if (striking) call_game_args(ctx, ssAI_BrainEndSpecialProc, c);
  leave(ctx, c, b, ssAI_AttackToApproachMode);
}

// Every way out of attack mode first drops the strike chain.
void drop_chain(Ctx* ctx, GuestAddr c) {
  const GuestAddr b = brain_record(c);
  if (b != 0) mem_write8(b + kChainPending, 0);
  ai::remove_event(ctx, kStrikeChainEvent);
}

// The hide-attack transition of both approach and attack mode.
void to_hide_attack(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  drop_chain(ctx, c);
  if (ask(ctx, ssAI_SetHideAtkMode, c, 0) == -1) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const GuestAddr b = brain_record(c);
  if (b == 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  if (const GuestAddr p = player(); p != 0) {  // without a player no turn towards him
    ai::Frame frame(ctx, 16);
    distance_and_direction(c, p, frame.at(0));
    call_game_args(ctx, ssAI_CompCharaDir, c, frame.at(0), kWholeTurn, 1);
  }
  const int32_t find = motion_field(b, kFindMotionFar);
  request(ctx, c, find);
  chain(ctx, c, find, motion_field(b, kAttackMotion));
  play_rate(ctx, c, motion_field(b, kAttackMotion), mem_read8(b + kAttackPlayRate));
  ctx->set_v0(0);
}

// The trace transition of approach and hide-attack mode.
void to_trace(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (ask(ctx, ssAI_SetTraceMode, c, player()) == -1) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const GuestAddr b = brain_record(c);
  if (b == 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  request(ctx, c, motion_field(b, kTraceMotion));
  play_rate(ctx, c, motion_field(b, kTraceMotion), mem_read8(b + kTracePlayRate));
  ctx->set_v0(0);
}

}  // namespace

// ssBrain_ChgApproach1(monster)
void ssBrain_ChgApproach1(Ctx* ctx) { change_approach(ctx, ctx->a0()); }

// ssAI_ApproachToAttackMode(monster): attack mode without a strike choice, walking. Always 0.
void ssAI_ApproachToAttackMode(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  call_game_args(ctx, ssAI_SetAttackMode, c, player_no(), 0);
  const GuestAddr b = brain_record(c);
  if (b == 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  request(ctx, c, motion_field(b, kAttackMotion));
  play_rate(ctx, c, motion_field(b, kAttackMotion), mem_read8(b + kAttackPlayRate));
  ctx->set_v0(0);
}

// ssAI_ApproachToTraceMode(monster), also ssAI_HideAtkToTraceMode: trace mode after the
// player with its chase motion; 0, or -1 when refused.
void ssAI_ApproachToTraceMode(Ctx* ctx) { to_trace(ctx); }
void ssAI_HideAtkToTraceMode(Ctx* ctx) { to_trace(ctx); }

// ssAI_ApproachToHideAtkMode(monster), also ssAI_AttackToHideAtkMode: hide-attack mode,
// facing the player, with the hiding motion and the walk after it; 0, or -1 when the room
// has no hide pole.
void ssAI_ApproachToHideAtkMode(Ctx* ctx) { to_hide_attack(ctx); }
void ssAI_AttackToHideAtkMode(Ctx* ctx) { to_hide_attack(ctx); }

// ssBrain_ChgAttack1(monster)
void ssBrain_ChgAttack1(Ctx* ctx) { change_attack(ctx, ctx->a0()); }

// ssAI_AttackToTraceMode(monster): the trace transition after dropping the strike chain.
void ssAI_AttackToTraceMode(Ctx* ctx) {
  drop_chain(ctx, ctx->a0());
  call_game_args(ctx, ssAI_ApproachToTraceMode, ctx->a0());
}

// ssAI_AttackToApproachMode(monster): approach mode with its walk; 0, or -1 when refused.
void ssAI_AttackToApproachMode(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  drop_chain(ctx, c);
  if (ask(ctx, ssAI_SetApproachMode, c, player_no()) == -1) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const GuestAddr b = brain_record(c);
  if (b == 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  request(ctx, c, motion_field(b, kApproachMotion));
  ctx->set_v0(0);
}

}  // namespace gm3::game
