// The key handlers of the stand, move-end, walk, run, sit, sit-and-go and down postures: the
// last step of the player's input pass, turning the frame's buttons, movement state and
// turn-around request into motion requests.
#include "game/animation/animation.h"
#include "game/player_control/posture.h"

namespace gm3::game {

namespace player {
namespace {

// The chain gate: asked once in every run of the handlers that have it; 300 or more (signed)
// holds the player in place.
bool chain_gate(Ctx* ctx) {
  call_game_args(ctx, asChainLengthCheck, 0);
  return ctx->v0_s32() >= 300;
}

// Tests bit 0 alone; the other bits of the flag byte play no part.
bool light_floor(GuestAddr chr) { return (mem_read8(chr + chr::kFloorFlags) & 1) != 0; }

// Turning while moving on a light floor: by the floor's facing dot.
void turning_table(Ctx* ctx, GuestAddr chr, const PadInput& in) {
  // A dot of 0.5 with walk held asks for 23, and -0.5 without walk asks for 19. Values from -0.3
  // to 0.3, both limits included, ask for 161 whether or not walk is held.
  const float a = ps2_clamp(bits_float(mem_read32(chr + chr::kFloorFacingDot)));
  constexpr float kLimit = 0.300000012f;  // 0x3E99999A
  if (a > kLimit) request_motion(ctx, kCrossFade, in.held(kActionWalk) ? 23 : 22);
  else if (a < -kLimit) request_motion(ctx, kCrossFade, in.held(kActionWalk) ? 20 : 19);
  else request_motion(ctx, kCrossFade, 161);
}

// The settle counters: raised in a still frame, true from the third one on.
bool settle(const GuestGlobal<uint16_t>& count) {
  // The new count is stored before the test, so after a reset to 0 the calls give 1 and 2 (false),
  // then 3 (true). The caller must zero the counter in a moving frame, or separate pauses would
  // add up.
  const uint16_t n = static_cast<uint16_t>(count.get() + 1);
  count = n;
  return n >= 3;
}
bool settle(const GuestGlobal<int32_t>& count) {
  // The sum is made unsigned because signed overflow is undefined in C++.
  const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(count.get()) + 1);
  count = n;
  return n >= 3;
}

}  // namespace
}  // namespace player

using namespace player;

// Sitting is tried first, then the item gate, then the chain gate; if one of them holds, no
// movement request follows in this frame.
void asPIA1_KEY_TBL_STAND(Ctx* ctx) {
  const GuestAddr chr = ctx->a0();
  const PadInput in{ctx->a1()};
  const int16_t m = cur_motion(chr, 0);
  bool sat = false;
  if (!global_event(ctx, 135)) {
    // A held button counts once more than 12 frames have passed since MsgCnt; until then a fresh
    // press is needed. With MsgCnt at 100, holding works from frame 113 on.
    const bool held_counts = static_cast<uint32_t>(FrameCounter.get()) > MsgCnt.get() + 12u;
    const uint32_t word = mem_read32(in.rec + (held_counts ? pad_input::kHeld : pad_input::kPressed));
    if ((word & key_mask(kActionSit)) != 0 && !light_floor(chr)) {
      request_motion(ctx, kChange, global_event(ctx, 154) ? 89 : 160);
      sat = true;
    }
  }
  bool blocked = sat;
  // The item gate is not asked in a frame that has already requested a sit.
  if (!sat && item_gate(ctx, chr, in)) blocked = true;
  // Asked even when already blocked, which keeps it to one call per run; do not fold it into a
  // short-circuit test.
  if (chain_gate(ctx)) blocked = true;
  if (blocked) return;
  switch (in.move_state()) {
    case 1:
      if (in.turn_around() != 0) request_motion(ctx, kChange, 12);
      else if (global_event(ctx, 154)) request_motion(ctx, kCrossFade, 83);
      else request_motion(ctx, kCrossFade, in.held(kActionWalk) ? 2 : 4);
      break;
    case 0:
      // On a light floor 161 is requested in each still frame, whatever plays now. Elsewhere
      // motions 1 and 154 are left to play on; this 154 is a motion number, not the event 154
      // asked above.
      if (light_floor(chr)) request_motion(ctx, kCrossFade, 161);
      else if (m != 1 && m != 154) request_motion(ctx, kCrossFade, 0);
      break;
    default:
      break;
  }
}

// Like the stand handler but without the item gate, and a still frame requests nothing, so the
// ending motion plays on. Under event 154 the sit goes through without the sit-hold and
// light-floor tests.
void asPIA1_KEY_TBL_MOVEEND(Ctx* ctx) {
  const GuestAddr chr = ctx->a0();
  const PadInput in{ctx->a1()};
  const bool sit = !global_event(ctx, 135) && in.held(kActionSit);
  bool blocked = false;
  if (!global_event(ctx, 154)) {
    if (sit && !in.held(kActionSitHold) && !light_floor(chr)) {
      request_motion(ctx, kChange, 160);
      blocked = true;
    }
  } else if (sit) {
    request_motion(ctx, kChange, 89);
    blocked = true;
  }
  if (chain_gate(ctx)) blocked = true;
  if (blocked || in.move_state() != 1) return;
  if (in.turn_around() != 0) request_motion(ctx, kChange, 12);
  else if (global_event(ctx, 154)) request_motion(ctx, kCrossFade, 84);
  else request_motion(ctx, kCrossFade, in.held(kActionWalk) ? 2 : 5);
}

void asPIA1_KEY_TBL_WALK(Ctx* ctx) {
  const GuestAddr chr = ctx->a0();
  const PadInput in{ctx->a1()};
  const int16_t m = cur_motion(chr, 0);
  if (item_gate(ctx, chr, in)) return;
  switch (in.move_state()) {
    case 1:
      iFreeCount_WALK = 0;
      // The light floor comes before the turn-around request, which is ignored there.
      if (light_floor(chr)) turning_table(ctx, chr, in);
      else if (in.turn_around() != 0) request_motion(ctx, kChange, 198);
      else request_motion(ctx, kCrossFade, in.held(kActionWalk) ? 2 : 5);
      break;
    case 0:
      // The order of the test matters: for a motion other than 2, settle is not called and the
      // stop is requested at once. Motion 2 survives two still frames and is stopped in the third,
      // so a brief gap in the input does not break the walk.
      if (m != 2 || settle(iFreeCount_WALK)) request_motion(ctx, kCrossFade, 0);
      break;
    default:
      break;
  }
}

void asPIA1_KEY_TBL_RUN(Ctx* ctx) {
  const GuestAddr chr = ctx->a0();
  const PadInput in{ctx->a1()};
  const int16_t m = cur_motion(chr, 0);
  bool blocked = item_gate(ctx, chr, in);
  if (chain_gate(ctx)) blocked = true;
  if (blocked) return;
  switch (in.move_state()) {
    case 1: {
      // Zeroed in each moving frame, so that settle counts unbroken still frames.
      iFreeCount_RUN = 0;
      if (!global_event(ctx, 154)) {
        // Counts moving frames spent in the running motion; the still branch reads it to choose
        // how the run ends.
        if (m == 5) iRunCount = static_cast<uint16_t>(iRunCount.get() + 1);
        if (light_floor(chr)) {
          turning_table(ctx, chr, in);
        } else {
          // These are two separate tests: a turn-around with walk held makes both requests, 199
          // first and then 2.
          if (in.turn_around() != 0) request_motion(ctx, kChange, 199);
          if (in.held(kActionWalk)) request_motion(ctx, kCrossFade, 2);
        }
      } else {
        if (m == 84) iRunCount = static_cast<uint16_t>(iRunCount.get() + 1);
        if (in.turn_around() != 0) request_motion(ctx, kChange, 195);
      }
      break;
    }
    case 0: {
      const bool e = global_event(ctx, 154);
      // Event 154 swaps the whole set of run motions, so the start, running and stop numbers must
      // be chosen together.
      const int16_t start = e ? 83 : 4, running = e ? 84 : 5, stop = e ? 85 : 6;
      if (m == start) {
        request_motion(ctx, kChange, 0);
      } else if (m == running && settle(iFreeCount_RUN)) {
        // A short run goes straight to 0 and a longer one through the stop motion: 6 counted
        // frames give 0, while 7 give 6, or 85 under event 154. The count is then cleared for the
        // next run.
        request_motion(ctx, kChange, iRunCount.get() < 7 ? 0 : stop);
        iRunCount = 0;
      }
      break;
    }
    default:
      break;
  }
}

void asPIA1_KEY_TBL_SIT(Ctx* ctx) {
  const GuestAddr chr = ctx->a0();
  const PadInput in{ctx->a1()};
  const int16_t m = cur_motion(chr, 0);
  // Event 135 keeps the player seated even with the sit button released.
  const bool keep = global_event(ctx, 135) || in.held(kActionSit);
  bool blocked = global_event(ctx, 154);
  // While 144 or 160 plays, neither rising nor moving is requested, so these motions are not cut
  // short by this handler.
  if (m == 144 || m == 160) {
    blocked = true;
  } else if (!keep) {
    if (global_event(ctx, 154)) request_motion(ctx, kChange, 91);
    else request_motion(ctx, kChange, m == 47 ? 146 : 144);
    blocked = true;
  }
  if (chain_gate(ctx)) blocked = true;
  if (blocked || in.move_state() != 1 || global_event(ctx, 154)) return;
  const bool turn = in.turn_around() != 0;
  // Motion 47 leads into the 16 and 17 pair that the sit-and-go handler flips between; other
  // sitting motions use 145 and 190.
  if (m == 47) request_motion(ctx, kChange, turn ? 17 : 16);
  else request_motion(ctx, kChange, turn ? 190 : 145);
}

void asPIA1_KEY_TBL_SITGO(Ctx* ctx) {
  const GuestAddr chr = ctx->a0();
  const PadInput in{ctx->a1()};
  const int16_t m = cur_motion(chr, 0);
  // 146 and 191 are the endings requested below. Returning here keeps them from being interrupted
  // and leaves the still counter alone.
  if (m == 146 || m == 191) return;
  switch (in.move_state()) {
    case 1:
      iFreeCount_SITGO = 0;
      if (in.turn_around() != 0) {
        // A turn-around flips between 16 and 17; with another motion playing it is ignored.
        if (m == 16) request_motion(ctx, kCrossFade, 17);
        else if (m == 17) request_motion(ctx, kCrossFade, 16);
      }
      break;
    case 0:
      if (!settle(iFreeCount_SITGO)) break;
      // Event 136 ends the movement in 47 instead of the ending that belongs to 16 or 17.
      if (global_event(ctx, 136)) request_motion(ctx, kChange, 47);
      else if (m == 16) request_motion(ctx, kChange, 146);
      else if (m == 17) request_motion(ctx, kChange, 191);
      break;
    default:
      break;
  }
}

// Works as the sit-and-go handler does, with its own counter, the pair 182 and 192, and the
// endings 183 and 194. There is no early return for the endings; they match neither branch, so no
// request is made while they play.
void asPIA1_KEY_TBL_SITGONOUP(Ctx* ctx) {
  const GuestAddr chr = ctx->a0();
  const PadInput in{ctx->a1()};
  const int16_t m = cur_motion(chr, 0);
  switch (in.move_state()) {
    case 1:
      iFreeCount_SITGONOUP = 0;
      if (in.turn_around() != 0) {
        if (m == 182) request_motion(ctx, kCrossFade, 192);
        else if (m == 192) request_motion(ctx, kCrossFade, 182);
      }
      break;
    case 0:
      if (!settle(iFreeCount_SITGONOUP)) break;
      if (m == 182) request_motion(ctx, kChange, 183);
      else if (m == 192) request_motion(ctx, kChange, 194);
      break;
    default:
      break;
  }
}

void asPIA1_KEY_TBL_SITNOUP(Ctx* ctx) {
  const PadInput in{ctx->a1()};
  if (in.move_state() == 1) request_motion(ctx, kChange, in.turn_around() != 0 ? 193 : 181);
}

void asPIA1_KEY_TBL_DOWN(Ctx* ctx) {
  const PadInput in{ctx->a1()};
  // A still frame leaves the down posture from motion 217 and from no other.
  if (in.move_state() == 0 && cur_motion(ctx->a0(), 0) == 217) request_motion(ctx, kChange, 0);
}

}  // namespace gm3::game
