// The pad's two vibration motors: levels that add up to 255, an optional timer counted in game
// ticks, all under the player's vibration option.
#include "game/animation/animation.h"  // gGlobalNextTicksInterval
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/ga/pad_layer.h"
#include "game/item_boss_commands/effect_state.h"  // fVibration
#include "game/main/main_loop.h"                   // fVibTimer, VibTimeTicks
#include "game/panic_arrows/panic.h"               // act_small, act_large
#include "game/screen_effects/screen_effects.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

// The pad record of a port. A port past 1 lands on the game's data behind the two records, as
// on the console; the pad layer writes one byte of it.
GuestAddr pad_record(uint32_t port) { return kPadRecords + kPadRecordBytes * (port & 0xFF); }

void set_motors(Ctx* ctx, uint32_t port) {
  call_game_args(ctx, gaPadSetVibration, pad_record(port), act_small.get(), act_large.get());
}

}  // namespace

// a0 = port, a1 = small-motor value (runs when 1), a2 = large-motor level to add, a3 = duration
// in vertical blanks (0 = no timer).
void tiVibrationOn(Ctx* ctx) {
  if (fVibration.get() == 0 || DemoSkip.get() != 0) return;
  act_small = static_cast<uint8_t>(ctx->a1());
  int32_t level = static_cast<int32_t>(ctx->a2());
  if (level == 1) level = 2;  // so that the smallest request still runs the motor
  const int32_t sum = wrap_add(act_large.get(), ps2_float_to_int(fsteps::fmul(static_cast<float>(level), 0.75f)));
  act_large = static_cast<uint8_t>(sum >= 256 ? 255 : sum);
  set_motors(ctx, ctx->a0());
  const int32_t duration = static_cast<int32_t>(ctx->a3());
  if (duration != 0) {
    fVibTimer = 1;
    VibTimeTicks = 0;
    VibTimeBaseTicks = wrap_mul(duration, kTicksPerVblank);
  }
}

// a0 = port.
void tiVibrationOff(Ctx* ctx) {
  if (fVibration.get() == 0) return;
  act_small = 0;
  act_large = 0;
  set_motors(ctx, ctx->a0());
  fVibTimer = 0;
}

// Once a frame while the timer runs: stops port 0 once the ticks have passed the length.
void tiVibrationTimer(Ctx* ctx) {
  VibTimeTicks = wrap_add(VibTimeTicks, gGlobalNextTicksInterval);
  if (VibTimeTicks.get() > VibTimeBaseTicks.get()) {
    call_game_args(ctx, tiVibrationOff, 0);
    fVibTimer = 0;
  }
}

}  // namespace gm3::game
