// The player's reaction motions: the hit, damage and flinch choosers, which pick a front or back
// reaction by the side the hit came from, move and turn the player and start the pad
// vibration; and the small services beside them: the follow-up rewrite of a motion-info entry,
// the player-controlled mark and the pad-vibration family.
#include <cstdint>

#include "game/animation/animation.h"
#include "game/camera/cam_globals.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/panic_arrows/panic.h"
#include "game/player_control/posture.h"
#include "game/utilities/vector_steps.h"

namespace gm3::game {

namespace player {
namespace {

constexpr int32_t kCameraModeRunning = 4;
constexpr int32_t kEventHeavyHits = 154;
constexpr int32_t kEventKeepHitPoints = 30;
constexpr int32_t kEventSmallMotor = 84;
constexpr int32_t kVariableLight = 70, kVariableMidium = 71, kVariableSuperLarge = 73;
constexpr int32_t kVibrationTicks = 60;
constexpr int32_t kAllHitPoints = 100000000;
constexpr float kHitStep = 10.0f;
constexpr uint32_t kTwist = 8192;
constexpr uint32_t kBehindFirst = 0x4000, kBehindEnd = 0xC000;

struct Pair {
  int16_t front, back;
};
constexpr Pair kHeavy{102, 103}, kLight{95, 96}, kHit{213, 214}, kDamage{218, 219};
constexpr int16_t kMotionCrouchDamage = 239, kMotionCrouchDamaged = 101;
constexpr int16_t kMotionLyingDamage = 104, kMotionLyingDamaged = 110;

GuestAddr player_record() { return character::record(0); }
bool panic_running() { return (mem_read8(kPanicInfoData + panic_info::kFlag) & panic_info::kPanicking) != 0; }
bool light_floor() { return (mem_read8(player_record() + chr::kFloorFlags) & 1) != 0; }

// A hit during the panic counts unless the barrier item wards it off (using a charge).
bool panic_hit_past_barrier(Ctx* ctx) {
  if (!panic_running()) return false;
  call_game(ctx, Kekkai_Check);
  return ctx->v0() != 0;
}

void vibrate(Ctx* ctx, GuestFn fn) { call_game_args(ctx, fn, kVibrationTicks); }

void take_all_hit_points(Ctx* ctx) {
  if (!global_event(ctx, kEventKeepHitPoints)) call_game_args(ctx, PlayerDamage, kAllHitPoints);
}

// pos += d x the unit direction from pos to P; w moves by d x the difference of the two w.
void move_toward(GuestAddr point, float d) {
  const GuestAddr pos = player_record() + chr::kPos;
  const mh::Vec here = mh::load_vec(pos);
  const mh::Vec u = util::normalise(mh::sub4(mh::load_vec(point), here));
  mh::store_vec(pos, mh::add4(here, mh::scale4(u, d)));
}

// The turn toward or away from a point, in its two halves: the side the point lies on (which
// requests the front or back motion), then the new facing.
class Turn {
 public:
  explicit Turn(Ctx* ctx) : ctx_(ctx), frame_(ctx, 96) {}

  void choose_side(GuestAddr point, const Pair& pair) {
    const GuestAddr c = player_record();
    const GuestAddr matrix = frame_.at(0), d = frame_.at(64), t = frame_.at(80);
    mh::store_vec(d, mh::sub4(mh::load_vec(point), mh::load_vec(c + chr::kPrevPos)));
    call_game_args(ctx_, gaSetRotMatrixY, matrix, mem_read32(c + chr::kFacing));
    call_game_args(ctx_, asRadianByVectors, d, matrix + 32, 1);
    const uint32_t a = ctx_->v0() & 0xFFFF;
    const bool behind = a >= kBehindFirst && a < kBehindEnd;
    request_motion(ctx_, kChange, behind ? pair.back : pair.front);
    mh::store_vec(t, {0.0f, 0.0f, behind ? -1.0f : 1.0f, 1.0f});
  }
  void face() {
    call_game_args(ctx_, asRadianByVectors, frame_.at(64), frame_.at(80), 1);
    mem_write32(player_record() + chr::kFacing, ctx_->v0() & 0xFFFF);
  }

 private:
  Ctx* ctx_;
  mh::Frame frame_;
};

// The request and turn of a pair, unless the player already plays one of its motions.
void turn_unless_playing(Ctx* ctx, GuestAddr point, const Pair& pair, int16_t m) {
  if (m == pair.front || m == pair.back) return;
  Turn turn(ctx);
  turn.choose_side(point, pair);
  turn.face();
}

void vibration_on(Ctx* ctx, int32_t level_variable) {
  const int32_t duration = ctx->s32(kA0);
  call_game_args(ctx, ssTrigCheckEvent, kEventSmallMotor, 1, 0);
  const uint32_t small = ctx->v0();
  call_game_args(ctx, ssTrigGetVariable, level_variable, 1, 0);
  const uint32_t level = ctx->v0();
  call_game_args(ctx, tiVibrationOn, 0, small, level, duration);
}

}  // namespace
}  // namespace player

using namespace player;

void asChangeMaribelMortionByHiting(Ctx* ctx) {
  const GuestAddr point = ctx->a0();
  const bool push = ctx->s32(kA1) == 1;
  const bool panic_hit = push ? panic_running() : panic_hit_past_barrier(ctx);
  if (GlobalCameraMode.get() != kCameraModeRunning) return;
  move_toward(point, push ? -kHitStep : kHitStep);
  Pair pair;
  if (global_event(ctx, kEventHeavyHits)) {
    pair = kHeavy;
    vibrate(ctx, asDualShockVibrationOn_SuperLarge);
  } else if (!panic_hit) {
    pair = light_floor() ? kLight : kHit;
    vibrate(ctx, asDualShockVibrationOn_Midium);
  } else if (!push) {
    pair = kHeavy;
    vibrate(ctx, asDualShockVibrationOn_SuperLarge);
    take_all_hit_points(ctx);
  } else {
    pair = kLight;
    vibrate(ctx, asDualShockVibrationOn_Midium);
  }
  turn_unless_playing(ctx, point, pair, cur_motion(player_record(), 0));
}

void asChangeMaribelMortionByDamaging(Ctx* ctx) {
  const GuestAddr point = ctx->a0();
  const uint32_t mode = ctx->a1();
  const bool panic_hit = panic_hit_past_barrier(ctx);
  if (GlobalCameraMode.get() != kCameraModeRunning) return;
  const GuestAddr c = player_record();
  const int16_t m = cur_motion(c, 0);
  if (m == kMotionCrouchDamage) return request_motion(ctx, kChange, kMotionCrouchDamaged);
  if (m == kMotionLyingDamage) return request_motion(ctx, kChange, kMotionLyingDamaged);
  move_toward(point, kHitStep);
  const bool heavy = global_event(ctx, kEventHeavyHits);
  if (!heavy && !panic_hit && !light_floor()) {
    if (m == kDamage.front || m == kDamage.back) return;
    Turn turn(ctx);
    turn.choose_side(point, kDamage);
    vibrate(ctx, asDualShockVibrationOn_SuperLarge);
    turn.face();
    if ((mode & 1) != 0) {
      const uint32_t rot_y = mem_read32(c + chr::kFacing);
      mem_write32(c + chr::kFacing, (FrameCounter.get() & 1) != 0 ? rot_y + kTwist : rot_y - kTwist);
    }
    return;
  }
  Pair pair = kLight;
  if (heavy) {
    pair = kHeavy;
    vibrate(ctx, asDualShockVibrationOn_SuperLarge);
  } else if (panic_hit) {
    pair = kHeavy;
    vibrate(ctx, asDualShockVibrationOn_SuperLarge);
    take_all_hit_points(ctx);
  } else {
    vibrate(ctx, asDualShockVibrationOn_Midium);
  }
  turn_unless_playing(ctx, point, pair, m);
}

void asChangeMaribelMortionByHirumi(Ctx* ctx) {
  const GuestAddr point = ctx->a0();
  if (GlobalCameraMode.get() != kCameraModeRunning) return;
  const int16_t m = cur_motion(player_record(), 0);
  vibrate(ctx, asDualShockVibrationOn_Midium);
  turn_unless_playing(ctx, point, kLight, m);
}

void asChangeMortionInfo_NextMortion(Ctx* ctx) {
  if (!character::valid(ctx->s32(kA0))) return;  // no character: no motion entry to change
  const GuestAddr r = character::record(ctx->a0());
  const int32_t m = ctx->s32(kA1);
  const uint16_t next = static_cast<uint16_t>(ctx->a2()), loop = static_cast<uint16_t>(ctx->a3());
  // The table is read anew for the second field, as the game does; an entry that cannot be
  // there (a null or stray table) takes no field.
  const GuestAddr e = mi::entry(mem_read32(r + chr::kMotionInfo), m);
  if (!game_record_present(e, mi::kBytes)) return;
  mem_write16(e + mi::kNextMotion, next);
  const GuestAddr again = mi::entry(mem_read32(r + chr::kMotionInfo), m);
  if (game_record_present(again, mi::kBytes)) mem_write16(again + mi::kLoopBlend, loop);
}

void asSetCharacterIdentity(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), chr::kBytes)) return;  // no character record
  const GuestAddr flags = ctx->a0() + chr::kCharFlags;
  const uint32_t word = mem_read32(flags);
  mem_write32(flags, ctx->a1() != 0 ? word | chr::kPlayerControlled : word & ~chr::kPlayerControlled);
}

void asDualShockVibrationOff(Ctx* ctx) { call_game_args(ctx, tiVibrationOff, 0); }
void asDualShockVibrationOn_Light(Ctx* ctx) { vibration_on(ctx, kVariableLight); }
void asDualShockVibrationOn_Midium(Ctx* ctx) { vibration_on(ctx, kVariableMidium); }
void asDualShockVibrationOn_SuperLarge(Ctx* ctx) { vibration_on(ctx, kVariableSuperLarge); }

}  // namespace gm3::game
