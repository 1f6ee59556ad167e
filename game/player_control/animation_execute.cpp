// A character's animation for one frame: each track's motion runs through the animation
// executor with its blend counter, a motion that reached its end queues its loop, stop or
// follow-up, and track 0's reference part carries the character along (root motion).
#include <cstdint>

#include "game/functions.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/player_control/motion_info.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"

namespace gm3::game {

using namespace player;
namespace mp = model_part;

namespace {

constexpr GuestAddr kRootMatrixSeed = 0x0193BC20;  // the constant matrix every frame starts from
constexpr uint64_t kReferencePartKey = 0x74DDA77D0CBCF0C2ull;
constexpr uint32_t kMatrixBytes = 64;
constexpr uint32_t kMatrixLastElement = 60;  // row 3, column 3: the executor's flag word
// One full turn in radians; root_step divides by it to turn an angle into 65536ths of a turn.
constexpr float kTwoPi = 6.2831855f;
// The model-part table's header doubles as the executor's blend block.
constexpr uint32_t kBlendTicks = 32, kBlendSign = 36, kBlendLength = 40;

// Queues a motion request and ignores the answer, so a request that meets a full queue is dropped.
// The running motion is left alone here; the change happens when the queue is drained.
void request(Ctx* ctx, int32_t n, int32_t kind, int32_t motion) {
  call_game_args(ctx, asCharacterMortionChangeRequest, n, kind, motion);
}

// The end of track t's motion m: loop it, stop it or change to its follow-up.
void motion_end(Ctx* ctx, int32_t n, uint32_t t, int16_t m, GuestAddr e) {
  // A loop blend of 0 or more wins over a follow-up motion, even when both are set. Each stop is
  // queued ahead of its start because slots are filled from the front. The secondary track needs
  // its own kinds, since an ordinary change goes to the track named in the motion's entry.
  const bool secondary = t == kSecondaryTrack;
  const int32_t stop = secondary ? kStopSecondary : kStop;
  const int16_t loop_blend = static_cast<int16_t>(mem_read16(e + mi::kLoopBlend));
  const int16_t next = static_cast<int16_t>(mem_read16(e + mi::kNextMotion));
  if (loop_blend >= 0) {
    request(ctx, n, stop, m);
    request(ctx, n, secondary ? kStartSecondary : kRestart, m);
  } else if (next == kNoMotion) {
    request(ctx, n, stop, m);
  } else if (!secondary) {
    request(ctx, n, kChange, next);
  } else {
    request(ctx, n, kStopSecondary, m);
    request(ctx, n, kStartSecondary, next);
  }
}

// Track 0's reference part: its yaw and position in the pose, and the character moved and
// turned by their change since the previous frame.
void root_step(Ctx* ctx, GuestAddr r, GuestAddr parts, GuestAddr M, uint32_t factor) {
  // The current root position and yaw become the previous ones before anything can overwrite them.
  // If no part is found, or the flag word is 0, both stay equal and the step adds no root motion.
  mh::copy_quad(r + chr::kPrevRootPos, r + chr::kRootPos);
  mem_write32(r + chr::kPrevRootYaw, mem_read32(r + chr::kRootYaw));
  ctx->set_a0(parts);
  ctx->set_r64(kA1, kReferencePartKey);
  call_game(ctx, asFindModelParts);
  const GuestAddr part = ctx->v0();
  if (part == 0) return;
  // The executor's flag word sits where the matrix needs its 1.0, so it is saved first and the
  // element restored before M is used as a transform.
  const uint32_t w = mem_read32(M + kMatrixLastElement);
  mem_write_f32(M + kMatrixLastElement, 1.0f);
  // The yaw is refreshed if byte 0 or byte 2 of the flag word is non-zero, while any non-zero word
  // refreshes the position. With w = 0x100 the position is renewed and the old yaw kept.
  if (((w & 0xFF) + ((w >> 16) & 0xFF)) != 0) {
    call_game_args(ctx, asRadianByO, M + 16, 1);
    // Turns radians into 65536ths of a turn with the sign reversed: pi/2 gives -16384, which the
    // mask stores as 0xC000.
    const float turns = ps2_div(mh::fmul(ctx->f(0), -65536.0f), kTwoPi);
    mem_write32(r + chr::kRootYaw, static_cast<uint32_t>(ps2_float_to_int(turns)) & 0xFFFF);
  }
  if (w != 0) mh::store_vec(r + chr::kRootPos, mh::transform(mh::load_vec(part + mp::kRefPoint), M));
  // With root motion off the character stays put, yet the pose's position and yaw were already
  // recorded above, so switching it on later does not add up the skipped frames.
  if (factor == 0) {
    mh::store_vec(r + chr::kFrameMove, {0.0f, 0.0f, 0.0f, 1.0f});
    return;
  }
  const int32_t rot_y = static_cast<int32_t>(mem_read32(r + chr::kFacing));
  const int32_t yaw = static_cast<int32_t>(mem_read32(r + chr::kRootYaw));
  mh::Frame frame(ctx, kMatrixBytes);
  const GuestAddr R = frame.at(0);
  // The displacement is measured in the pose's own space; turning it by facing minus pose yaw
  // brings it into the character's direction. The subtraction is unsigned so that it may wrap.
  call_game_args(ctx, gaSetRotMatrixY, R, static_cast<uint32_t>(rot_y) - static_cast<uint32_t>(yaw));
  const mh::Vec now = mh::load_vec(r + chr::kRootPos), before = mh::load_vec(r + chr::kPrevRootPos);
  const mh::Vec d{mh::fsub(now.x, before.x), mh::fsub(now.y, before.y), mh::fsub(now.z, before.z), now.w};
  const mh::Vec moved = mh::transform(d, R);
  const mh::Vec pos = mh::load_vec(r + chr::kPos);
  mh::store_vec(r + chr::kPos, {mh::fadd(pos.x, moved.x), mh::fadd(pos.y, moved.y), mh::fadd(pos.z, moved.z), pos.w});
  const uint32_t prev_yaw = mem_read32(r + chr::kPrevRootYaw);
  // The facing takes on the change in yaw, not the yaw itself. A step from 0xFFF0 to 0x0010 adds
  // -0xFFE0, which is +0x20 less one full turn of 0x10000, so the direction is still right.
  mem_write32(r + chr::kFacing, static_cast<uint32_t>(rot_y) + (static_cast<uint32_t>(yaw) - prev_yaw));
  mh::store_vec(r + chr::kFrameMove, moved);
}

}  // namespace

// Returns 1 in v0 if a motion ended on at least one track, otherwise 0. The value is kept in a
// local until the end because the calls in between use v0 for their own results.
void asCharacterAnimationExecute(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  ctx->set_v0(0);
  if (!game_record_present(r, chr::kBytes)) return;  // no character: no motion ended
  const int32_t bank = checked_bank("asCharacterAnimationExecute", r);
  if (bank < 0) return;
  const int32_t n = static_cast<int8_t>(mem_read8(r + chr::kSlotNo));
  const GuestAddr table = mem_read32(r + chr::kMotionInfo);
  const GuestAddr data = All_table_TBL.get(static_cast<uint32_t>(bank));
  GuestAddr parts = bank_table::word(data, bank_table::kModelParts);
  if (!game_record_present(parts, model_parts::kRecordBytes)) parts = 0;  // a stray part table is none
  mh::Frame frame(ctx, kMatrixBytes);
  const GuestAddr M = frame.at(0);
  mh::copy_quads(M, kRootMatrixSeed, 4);

  // The factor is used as a yes or no: it is 0 if the record's switch is off, the motion's own
  // factor is 0, or track 0 has no usable motion.
  uint32_t factor = 0;
  const int16_t m0 = cur_motion(r, 0);
  if (table != 0 && m0 != kNoMotion) {
    const GuestAddr e0 = checked_motion_entry("asCharacterAnimationExecute", r, m0);
    if (e0 != 0) factor = static_cast<uint32_t>(mem_read8(r + chr::kRootMotionSwitch)) * mem_read8(e0 + mi::kRootMotionFactor);
  }

  uint32_t result = 0;
  for (uint32_t t = 0; t < kTracks; ++t) {
    // Cleared even for a track without a motion, so a set flag means that the motion ended in this
    // very pass.
    mem_write8(r + chr::kMotionEnded + t, 0);
    const int16_t m = cur_motion(r, t);
    const GuestAddr e = m == kNoMotion ? 0 : checked_motion_entry("asCharacterAnimationExecute", r, m);
    if (e != 0 && parts != 0) {
      ctx->set_a0(static_cast<uint32_t>(n));
      ctx->set_r64(kA1, mem_read64(e + mi::kBehavior));
      call_game(ctx, asFindBehaviorByCharacter);
      const GuestAddr beh = ctx->v0();
      // The signed blend counter is split into size and sign for the executor and multiplied
      // together again afterwards. A count of -500 goes in as 500 and -1; if 400 is left, -400 is
      // stored.
      call_game_args(ctx, AbsSignI32, mem_read32(track_s32(r, chr::kBlendCount, t)), parts + kBlendTicks,
                     parts + kBlendSign);
      mem_write32(parts + kBlendLength, mem_read32(track_s32(r, chr::kBlendLen, t)));
      // Bit 1 of the change flag tells the executor that the position is kept: a flag of 3 passes
      // 1, a flag of 1 passes 0.
      const uint32_t keeping = (mem_read8(r + chr::kBehaviorChangeFlag + t) >> 1) & 1;
      call_game_args(ctx, ExecuteAnimation, beh, data, M, 1, 0, 0, keeping);
      const int32_t ended = ctx->v0_s32();
      mem_write32(track_s32(r, chr::kBlendCount, t), mem_read32(parts + kBlendTicks) * mem_read32(parts + kBlendSign));
      // The blend block belongs to the bank's part table, which characters of the same bank share,
      // so the length must not stay behind for the next user.
      mem_write32(parts + kBlendLength, 0);
      // A secondary motion lives as long as its blend. At count 0 it is stopped and the rest of
      // the pass skipped, so no end is reported and no loop or follow-up is queued.
      if (t == kSecondaryTrack && mem_read32(track_s32(r, chr::kBlendCount, t)) == 0) {
        request(ctx, n, kStopSecondary, m);
        continue;
      }
      if (ended == 1) {
        motion_end(ctx, n, t, m, e);
        mem_write8(r + chr::kMotionEnded + t, 1);
        mem_write8(r + chr::kBehaviorChangeFlag + t, 1);
        result = 1;
      }
      call_game_args(ctx, asGetBehaviorPlayingTicks, beh);
      // The executor's ticks are hundredths of the stored unit: 3050 becomes 30.
      mem_write32(track_s32(r, chr::kPlayPos, t), static_cast<uint32_t>(ctx->v0_s32() / 100));
    }
    // Must follow track 0's animation and come before the other tracks, which are handed the same
    // matrix M.
    if (t == 0 && parts != 0) root_step(ctx, r, parts, M, factor);
  }
  ctx->set_v0(result);
}

}  // namespace gm3::game
