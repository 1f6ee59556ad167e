// The decision handlers of the bow, down, move-end, run, walk, sit and stand postures: the
// first handler of the player's input pass, whose result tells the pass how to go on
// (0 stop, 1 the movement follow-up, 2 straight to the key handler).
#include "game/main/game_state.h"
#include "game/player_control/posture.h"
#include "runtime/core/log.h"

namespace gm3::game {

namespace player {

// Yields the byte at offset field of the motion's entry, sign-extended. When checked_motion_entry
// gives 0 the result is 0, which differs from kDirectEventKind, so callers fall back to their
// ordinary result.
int8_t motion_byte(const char* who, GuestAddr chr, int32_t m, uint32_t field) {
  const GuestAddr e = checked_motion_entry(who, chr, m);
  return e == 0 ? 0 : static_cast<int8_t>(mem_read8(e + field));
}

// Action A has priority: it tries the bow with 0, then water, and returns without looking at B
// even when both refuse. B tries only the bow, with 1. True means that one of the checks took the
// press.
bool item_gate(Ctx* ctx, GuestAddr chr, const PadInput& in) {
  if (in.pressed(kActionBowA)) {
    call_game_args(ctx, asYumi_Run_Check, chr, 0);
    if (ctx->v0() != 0) return true;
    call_game_args(ctx, asWater_Run_Check, chr);
    return ctx->v0() != 0;
  }
  if (in.pressed(kActionBowB)) {
    call_game_args(ctx, asYumi_Run_Check, chr, 1);
    return ctx->v0() != 0;
  }
  return false;
}

namespace {

// A motion whose MortionInfo byte +31 is 2 goes straight to the key handler.
constexpr int8_t kDirectEventKind = 2;

int16_t motion0(GuestAddr chr) { return cur_motion(chr, 0); }
int32_t counter0(GuestAddr chr) { return static_cast<int32_t>(mem_read32(track_s32(chr, chr::kPlayPos, 0))); }

// WALK and RUN: 0 while the posture's stop motion plays, 2 for a direct motion, else 1.
void walk_or_run(Ctx* ctx, const char* who, int16_t stop_motion) {
  const GuestAddr chr = ctx->a0();
  const PadInput in{ctx->a1()};
  const int16_t m = motion0(chr);
  int32_t r = 1;
  // The stop motion is tested before the kind byte, so it gives 0 even when its entry says 2.
  if (m == stop_motion) r = 0;
  else if (motion_byte(who, chr, m, mi::kEventKind) == kDirectEventKind) r = 2;
  in.set_turn_around(1);
  ctx->set_v0(static_cast<uint32_t>(r));
}

// The bow's play-rate setting of its drawn motion.
constexpr int32_t kBowDrawnMotion = 56;
constexpr uint8_t kBowRateHeld = 20, kBowRateReleased = 100;

void set_bow_rate(uint8_t rate) {
  // The entry comes from character record 0, not from the character the handler was called with.
  const GuestAddr e = checked_motion_entry("asPIA0_KEY_TBL_YUMI", character::record(0), kBowDrawnMotion);
  if (e != 0) mem_write8(e + mi::kPlayRate, rate);
}

void shoot(Ctx* ctx, uint32_t kind) { call_game_args(ctx, asShootArrowSetting, kind, 1, 1); }

}  // namespace
}  // namespace player

using namespace player;

void asPIA0_KEY_TBL_STAND(Ctx* ctx) {
  const PadInput in{ctx->a1()};
  const int32_t r = motion0(ctx->a0()) == 12 ? 0 : 1;
  in.set_turn_around(1);
  ctx->set_v0(static_cast<uint32_t>(r));
}

void asPIA0_KEY_TBL_WALK(Ctx* ctx) { walk_or_run(ctx, "asPIA0_KEY_TBL_WALK", 198); }

void asPIA0_KEY_TBL_RUN(Ctx* ctx) { walk_or_run(ctx, "asPIA0_KEY_TBL_RUN", 199); }

void asPIA0_KEY_TBL_DOWN(Ctx* ctx) {
  const GuestAddr chr = ctx->a0();
  // The bound is exclusive: counter 200 still gives 0 and 201 gives 1. The turn-around field is
  // left alone here.
  ctx->set_v0(motion0(chr) == 217 && counter0(chr) > 200 ? 1 : 0);
}

void asPIA0_KEY_TBL_SIT(Ctx* ctx) {
  const GuestAddr chr = ctx->a0();
  const PadInput in{ctx->a1()};
  int32_t r = 1;
  if (global_event(ctx, 154)) {
    r = 2;
    if (motion0(chr) == 13) request_motion(ctx, kChange, 90);
  }
  // Read again after the possible request above, so the tests below use the motion that is current
  // by then.
  const int16_t m = motion0(chr);
  // Motion 144 is judged by its counter alone: 120 gives 2, while 121 keeps the earlier r,
  // whatever its kind byte says.
  if (m == 144) {
    if (counter0(chr) <= 120) r = 2;
  } else if (motion_byte("asPIA0_KEY_TBL_SIT", chr, m, mi::kEventKind) == kDirectEventKind) {
    r = 2;
  }
  in.set_turn_around(1);
  ctx->set_v0(static_cast<uint32_t>(r));
}

void asPIA0_KEY_TBL_MOVEEND(Ctx* ctx) {
  const GuestAddr chr = ctx->a0();
  const PadInput in{ctx->a1()};
  // This return comes before the turn-around write, so the field keeps its value when the bow or
  // water check takes the press.
  if (item_gate(ctx, chr, in)) {
    ctx->set_v0(0);
    return;
  }
  // Under event 154 motion 85 takes the place of 6, and 6 is then judged by its kind byte. The
  // guard motion gives 0 up to counter 90 and 1 from 91 on.
  const int16_t guard = global_event(ctx, 154) ? 85 : 6;
  const int16_t m = motion0(chr);
  int32_t r = 1;
  if (m == guard) {
    if (counter0(chr) <= 90) r = 0;
  } else if (motion_byte("asPIA0_KEY_TBL_MOVEEND", chr, m, mi::kEventKind) == kDirectEventKind) {
    r = 0;
  }
  in.set_turn_around(1);
  ctx->set_v0(static_cast<uint32_t>(r));
}

void asPIA0_KEY_TBL_YUMI(Ctx* ctx) {
  const GuestAddr chr = ctx->a0();
  const PadInput in{ctx->a1()};
  // Motion and counter are sampled once. A request for 54 made below therefore doesn't alter this
  // pass: motion 87 still shoots by arrow type.
  const int16_t m = motion0(chr);
  const int32_t c = counter0(chr);
  if (m == 87) {
    call_game_args(ctx, ssTrigGetVariable, 83, 1, 0);
    if (ctx->v0() == 0) request_motion(ctx, kChange, 54);
  }
  const bool shot = (m == 86 && c >= 40) || (m == 88 && c >= 50) || m == 87 || (m == 53 && c >= 390) || m == 54;
  if (!shot) {
    // Letting go of both buttons before frame 390 of motion 53 abandons the draw.
    if (m == 53 && !in.held(kActionBowB) && !in.held(kActionBowA)) request_motion(ctx, kChange, 0);
  } else {
    call_game_args(ctx, asChangeTheArrowState, 1);
    // Any answer other than -1 ends the attempt without a shot.
    if (ctx->v0_s32() == -1) {
      if (m == 54) {
        shoot(ctx, 3);
      } else {
        switch (iArrowType.get()) {
          case 3:
            // The held rate is written before the buttons are read, and is replaced by 100 when
            // neither is down.
            set_bow_rate(kBowRateHeld);
            if (in.held(kActionBowA) || in.held(kActionBowB)) shoot(ctx, 3);
            else set_bow_rate(kBowRateReleased);
            break;
          case 1:
            // The kind is the list's first byte, read unsigned: 0xC8 is passed as 200.
            if (in.held(kActionBowB)) shoot(ctx, mem_read8(kArrowList));
            break;
          case 0:
            if (in.held(kActionBowA)) shoot(ctx, 0);
            break;
          default:
            break;
        }
      }
    }
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
