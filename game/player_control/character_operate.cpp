// The characters' per-frame operation: hit reactions, behaviour requests, the player's input,
// animation and the motion steps of every selected record, the player's arrows, moths and
// breathing sound; the carry of a character standing on a moving part; and the undoing of a
// frame's movement while a pause is reserved.
#include <cstdint>

#include "game/animation/animation.h"
#include "game/collision/collision.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/panic_arrows/arrows.h"
#include "game/player_control/posture.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"

namespace gm3::game {

namespace player {
namespace {

namespace ho = hit_object;
namespace mp = model_part;

// Nonzero while the breathing effect is on. breathing() sets it when it starts the effect and
// clears it when it stops it, so each call is made once per change and not on every frame.
inline constexpr GuestGlobal<int32_t> sndKAKOKYU{0x01944950};

constexpr GuestAddr kBreathingBank = 0x01937280;  // the sound-effect bank's name
constexpr int32_t kBreathingEffect = 61;
constexpr int16_t kBreathingMotion = 177;
constexpr int16_t kBreathStopMotion = 11;
// Indexes into the character array, not motion numbers.
constexpr uint32_t kBreathStoppers[] = {29, 30, 31};
constexpr int32_t kMessageVariable = 11;
constexpr uint32_t kLightFloorAttribute = 0x00100000;

// The room whose parts carry characters, and the part type that does.
constexpr uint64_t kCarryRoomKey = 0x00000000064C20B5ull;
constexpr int8_t kCarryPartType = 9;

// Whether the character array (every record of it) can lie at `array`; a null or stray array
// is no characters.
bool array_present(GuestAddr array) { return game_record_present(array, character::kBytes, character::kCount); }

// The two switches are independent: with both set every record passes, with neither none does. The
// mark is read from the record at each call, so a change to it counts at once.
bool selected(GuestAddr c, bool others, bool player) {
  const bool controlled = (mem_read32(c + chr::kCharFlags) & chr::kPlayerControlled) != 0;
  return (others && !controlled) || (player && controlled);
}
// One filled slot is enough. Slots are read as signed 16-bit numbers, so 0xFFFF is -1 and counts
// as empty, while 0 is a valid bank.
bool has_behaviour_bank(GuestAddr c) {
  for (uint32_t s = 0; s < chr::kBhvBankSlots; ++s) {
    if (static_cast<int16_t>(mem_read16(c + chr::kBhvBank + 2 * s)) >= 0) return true;
  }
  return false;
}
void call1(Ctx* ctx, GuestFn fn, uint32_t a0) {
  ctx->set_a0(a0);
  call_game(ctx, fn);
}
// The animation, and the requests it queued at a motion's end.
void animate(Ctx* ctx, GuestAddr c) {
  call1(ctx, asCharacterAnimationExecute, c);
  if (ctx->v0() != 0) call1(ctx, asRequestExecute, c);
}

// Bit 0 of the floor flags is what light_floor() in the hit reactions reads from record 0 to
// choose the lighter motions. With no floor under the character the flags are cleared but the
// facing dot keeps its last value, so the dot means something only while there is a floor contact.
void floor_state(Ctx* ctx, GuestAddr c) {
  const GuestAddr floor = mem_read32(c + chr::kFloorContact);
  if (floor == 0) {
    mem_write8(c + chr::kFloorFlags, 0);
    return;
  }
  // Only bit 0 is recomputed and the other seven survive: 0x05 becomes 0x04, then 0x05 again if
  // the floor has the attribute.
  uint8_t flags = mem_read8(c + chr::kFloorFlags) & 0xFE;
  if ((mem_read32(floor + ho::kFlags) & kLightFloorAttribute) != 0) flags |= 1;
  mem_write8(c + chr::kFloorFlags, flags);
  mh::Frame frame(ctx, 64);
  call_game_args(ctx, gaSetRotMatrixY, frame.at(0), mem_read32(c + chr::kFacing));
  // Offset 32 is the third row of the rotation, the character's forward axis on the ground. Its
  // product with the floor normal is 0 on level floor and grows in size as the floor slopes along
  // the facing.
  call_game_args(ctx, gaInnerProductXYZ, frame.at(32), floor + ho::kWorldNormal);
  mem_write32(c + chr::kFloorFacingDot, ctx->fpr[0]);
}

void breathing(Ctx* ctx, GuestAddr array) {
  const bool breathing_motion = cur_motion(array, 0) == kBreathingMotion;
  if (sndKAKOKYU.get() == 0) {
    if (breathing_motion) {
      call_game_args(ctx, SSPlaySE, kBreathingBank, kBreathingEffect, 1);
      sndKAKOKYU = 1;
    }
    return;
  }
  // Leaving the breathing motion is reason enough to stop. Otherwise one of the stopper records
  // must be both drawn and in the stop motion; an undrawn record in that motion does not count.
  bool stop = !breathing_motion;
  for (uint32_t n : kBreathStoppers) {
    if (stop) break;
    const GuestAddr r = array + character::kBytes * n;
    stop = (mem_read32(r + chr::kCharFlags) & chr::kDrawn) != 0 && cur_motion(r, 0) == kBreathStopMotion;
  }
  if (stop) {
    call_game_args(ctx, SSStopSE, kBreathingBank, kBreathingEffect, 1);
    sndKAKOKYU = 0;
  }
}

// The part record a character's floor belongs to when the floor carries it, else 0.
GuestAddr carrying_part(Ctx* ctx, GuestAddr c) {
  const int32_t n = static_cast<int8_t>(mem_read8(c + chr::kSlotNo));
  if (n == -1 || (mem_read32(c + chr::kCharFlags) & chr::kInPlay) == 0) return 0;
  call1(ctx, asCheckAnimationExecutable_Character, static_cast<uint32_t>(n));
  if (ctx->v0() == 0) return 0;
  if (mem_read64(c + chr::kRoomKey) != kCarryRoomKey) return 0;
  const GuestAddr floor = mem_read32(c + chr::kFloorContact);
  if (floor == 0) return 0;
  const int32_t room = static_cast<int16_t>(mem_read16(c + chr::kSceneNo));
  if (room < 0) return 0;
  const int32_t part_no = static_cast<int16_t>(mem_read16(floor + ho::kPartIndex));
  if (part_no < 0) return 0;
  // The number indexes both the bank rows and All_table_TBL below, so its range has to be settled
  // before either is read.
  if (room >= static_cast<int32_t>(kBankCount)) {
    log_printf("asCharacterForceMoveOperate: character %d stands in bank %d", n, room);
    return 0;
  }
  if (static_cast<int32_t>(mem_read32(bank_info::row(static_cast<uint32_t>(room)) + bank_info::kState)) != 1) return 0;
  const GuestAddr data = All_table_TBL.get(static_cast<uint32_t>(room));
  // A data table, part table or part outside the game's memory is none.
  const GuestAddr part =
      model_parts::record_present(bank_table::word(data, bank_table::kModelParts), static_cast<uint32_t>(part_no));
  if (part == 0) {
    log_printf("asCharacterForceMoveOperate: part %d of bank %d lies outside guest memory", part_no, room);
    return 0;
  }
  if (static_cast<int8_t>(mem_read8(part + mp::kType)) != kCarryPartType) return 0;
  return part;
}

}  // namespace
}  // namespace player

using namespace player;

// a0 is the character array, a1 and a2 choose the unmarked and the player-controlled records, and
// a3 asks for the full step. Without a3, hit reactions, requests and input still run, but
// animation, the motion steps and the floor state are left out.
void asCharacterOperate(Ctx* ctx) {
  const GuestAddr array = ctx->a0();
  const bool others = ctx->a1() != 0, player = ctx->a2() != 0, full = ctx->a3() != 0;
  if (!array_present(array)) return;
  call_game_args(ctx, ssTrigGetVariable, kMessageVariable, 1, 0);
  // A value of -1 leaves MsgCnt alone; any other stamps it with the current frame.
  if (ctx->v0_s32() != -1) MsgCnt = static_cast<uint32_t>(FrameCounter.get());

  // The characters' animation and requests walk their behaviours' tracks, which take their
  // cost from the frame's work share: characters that name the same huge behaviour again and
  // again are animated until the share is spent, the rest not animated.
  for (uint32_t i = 0; i < character::kCount; ++i) {
    const GuestAddr c = array + character::kBytes * i;
    if (static_cast<int8_t>(mem_read8(c + chr::kSlotNo)) == -1) continue;
    const int32_t bank = static_cast<int16_t>(mem_read16(c + chr::kShapeBank));
    if ((mem_read32(c + chr::kCharFlags) & chr::kInPlay) == 0) {
      // A record out of play gets no hits, input or animation, yet its queued requests are still
      // run, provided it has a shape bank and at least one behaviour bank.
      if (selected(c, others, player) && bank >= 0 && has_behaviour_bank(c)) call1(ctx, asRequestExecute, c);
      continue;
    }
    call1(ctx, asCheckAnimationExecutable_Scene, static_cast<uint32_t>(bank));
    if (ctx->v0() == 0) continue;

    if (others && (mem_read32(c + chr::kCharFlags) & chr::kPlayerControlled) == 0) {
      call1(ctx, asClearBehaviorChangeFlag, c);
      call1(ctx, asCheckCharacterHited, i);
      call1(ctx, asRequestExecute, c);
      if (full) animate(ctx, c);
    }
    if (player && (mem_read32(c + chr::kCharFlags) & chr::kPlayerControlled) != 0) {
      call1(ctx, asClearBehaviorChangeFlag, c);
      call1(ctx, asCheckCharacterHited, i);
      call1(ctx, asRequestExecute, c);
      call1(ctx, asPlayerInputAnalyze, c);
      // Requests run once before the input is analysed and again after it, so a request raised by
      // the input takes effect in this frame, ahead of the animation.
      call1(ctx, asRequestExecute, c);
      if (full) animate(ctx, c);
      call_game(ctx, asArrowOperate);
      call_game(ctx, asMothOperate);
      pSrcMPstock = 0;
      pDstMPstock = 0;
    }
    if (!full || !selected(c, others, player)) continue;
    call1(ctx, asCharacterAutoAiming, c);
    call1(ctx, asMotionAdderByNowMotion, c);
    call1(ctx, asCharacterMortionFunctionOperation, c);
    floor_state(ctx, c);
    call_game(ctx, asCharacterKeyEnable);
    if (ctx->v0() == 0) {
      mem_write32(array + chr::kIdleTicks, 0);
    } else {
      mem_write32(c + chr::kIdleTicks,
                  mem_read32(c + chr::kIdleTicks) + static_cast<uint32_t>(gGlobalNextTicksInterval.get()));
    }
  }
  // Done after the loop because it compares the motions of several records, which by now have all
  // had their step for this frame.
  if (player) breathing(ctx, array);
}

void asCharacterForceMoveOperate(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!game_record_present(c, chr::kBytes)) return;  // no character: nothing carried
  const GuestAddr part = carrying_part(ctx, c);
  if (part == 0) return;
  mh::Frame frame(ctx, 64);
  const GuestAddr inverse = frame.at(0);
  // The buffered matrix is the part's earlier placement. Its inverse takes the character into the
  // part's own space, and the current world matrix brings it back out, which gives the character
  // the part's movement between the two.
  call_game_args(ctx, gaInversMatrix, inverse, part + mp::kBufferedL2W);
  // Must precede the load: with w at 1 the matrices' translation applies to the position. The
  // direction transformed below has w 0 and is therefore only turned.
  mem_write_f32(c + chr::kPos + 12, 1.0f);
  mh::Vec pos = mh::load_vec(c + chr::kPos);
  const float y0 = pos.y;
  const mh::Vec moved = mh::load_vec(c + chr::kFrameMove);
  // True only when the character made no movement of its own this frame. Its horizontal distance
  // from the part's centre is then held fixed, so that rounding in the two transforms cannot make
  // it creep in or out over many frames.
  const bool keep = moved.x == 0.0f && moved.y == 0.0f && moved.z == 0.0f;
  mh::Vec centre{};
  float radius = 0.0f;
  if (keep) {
    const mh::Vec p = mh::load_vec(part + mp::kWorldPos);
    centre = {p.x, 0.0f, p.z, 1.0f};
    mh::Frame pair(ctx, 32);
    mh::store_vec(pair.at(0), {pos.x, 0.0f, pos.z, 1.0f});
    mh::store_vec(pair.at(16), centre);
    call_game_args(ctx, asVectorDistance2, pair.at(0), pair.at(16));
    radius = ctx->f(0);
  }
  const GuestAddr now = part + mp::kWorldMatrix;
  pos = mh::transform(mh::transform(pos, inverse), now);
  mh::Vec d = mh::transform(mh::transform({1.0f, 0.0f, 0.0f, 0.0f}, inverse), now);
  if (keep) {
    pos.y = 0.0f;
    const mh::Vec u = util::normalise(util::sub_xyz(pos, centre));
    // Puts the point back on its circle: a character at (3, 4) from the centre has radius 5, and
    // if the transforms leave it at 5.01 it is drawn back to 5.
    pos = util::add_xyz(centre, util::scale_xyz(u, radius));
  }
  // The height from before the carry is restored, so the part moves the character only
  // horizontally.
  pos.y = y0;
  pos.w = 0.0f;
  mh::store_vec(c + chr::kPos, pos);
  d.y = 0.0f;
  d = util::normalise(d);
  ctx->set_f(12, d.x);
  call_game(ctx, ahAcos);
  const uint32_t a = ctx->v0();
  const uint32_t rot_y = mem_read32(c + chr::kFacing);
  // The arc cosine gives the size of the turn but not its sense, which comes from z. An x axis
  // carried to (0, 0, 1) has cosine 0, so a quarter turn is added; one carried to (0, 0, -1) has
  // it subtracted. With z exactly 0 the facing stays.
  if (d.z > 0.0f) mem_write32(c + chr::kFacing, rot_y + a);
  else if (d.z < 0.0f) mem_write32(c + chr::kFacing, rot_y - a);
}

void asCharacterPositionReviewInPausing(Ctx* ctx) {
  const GuestAddr array = ctx->a0();
  if (!array_present(array)) return;
  const uint32_t p = pause_.get();
  // A pause word of 0, or one with bit 1 set, goes on: 0, 2 and 3 pass, 1 and 4 return. A
  // reservation is needed as well.
  if (p != 0 && (p & 2) == 0) return;
  if (pause_reservation.get() == 0) return;
  for (uint32_t i = 0; i < character::kCount; ++i) {
    const GuestAddr c = array + character::kBytes * i;
    if (static_cast<int8_t>(mem_read8(c + chr::kSlotNo)) == -1) continue;
    if ((mem_read32(c + chr::kCharFlags) & chr::kInPlay) == 0) continue;
    // Only the position goes back to its previous value; the facing and the motion keep what the
    // frame gave them.
    mh::copy_quad(c + chr::kPos, c + chr::kPrevPos);
  }
}

}  // namespace gm3::game
