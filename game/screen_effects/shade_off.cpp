// The shade-off blur: the frame captured (at a reduced size when asked) into the effect buffer,
// laid back over the screen, then blended onto itself at half strength several times, each
// copy shifted by an offset that turns around the circle. The offset ramps up over a number of
// frames when the effect starts and down when it winds down.
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/item_boss_commands/inspection.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/main/main_loop.h"
#include "game/main/scene_draw.h"
#include "game/screen_effects/image_ops.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fmul;
using fsteps::fsub;

constexpr GuestAddr kShadeDirection = 0x01938D40;  // 4 floats, game data
constexpr uint32_t kKeepFreeze = 1u, kKeepHeld = 2u, kKeepEnding = 4u;
constexpr uint8_t kFullCaptureLevel = 9;
constexpr uint32_t kFullTurn = 65520;  // shared out among the copies

// The stack frame: the rotation matrix, the rotated and the scaled offset.
constexpr uint32_t kFrameBytes = 192, kMatrixSlot = 64, kRotatedSlot = 160, kOffsetSlot = 176;

struct Radius {
  bool finished = false;
  float s = 0.0f;
};

// This frame's offset radius; steps the ramp counter.
Radius ramp() {
  const float slide = ShadeOff_SlidePixel;
  const int32_t now = nowShadeOffFrame;
  if ((fKeepScreen.get() & kKeepEnding) == 0) {
    if (now == 0) return {false, slide};
    const int32_t next = wrap_sub(now, 1);
    nowShadeOffFrame = next;
    if (next < 1) {
      nowShadeOffFrame = 0;
      return {false, slide};
    }
    const float part = fdiv(static_cast<float>(next), static_cast<float>(ShadeOffFrame.get()));
    return {false, fmul(fsub(1.0f, part), slide)};
  }
  if (now < 0) return {true, 0.0f};
  const float s = fdiv(fmul(static_cast<float>(now), slide), static_cast<float>(ShadeOffFrame.get()));
  nowShadeOffFrame = wrap_sub(now, 1);
  return {false, s};
}

}  // namespace

// tiFactorial(base, exponent) -> base to the exponent, the low 32 bits of the product (1 for
// exponent 0). The game multiplies one factor at a time (eight at a time for large exponents);
// the low 32 bits of a product do not depend on the grouping, so squaring gives the same word
// without a loop as long as the exponent.
void tiFactorial(Ctx* ctx) {
  uint32_t base = ctx->a0(), exponent = ctx->a1(), result = 1;
  for (uint32_t bit = 0; bit < 32; ++bit) {
    if ((exponent >> bit) & 1u) result *= base;
    base *= base;
  }
  ctx->set_v0(result);
}

void tiDrawShadingOff(Ctx* ctx) {
  GuestStackFrame frame(ctx, kFrameBytes);
  const GuestAddr offset = frame.at(kOffsetSlot), matrix = frame.at(kMatrixSlot), rotated = frame.at(kRotatedSlot);
  util::copy_quad(offset, kShadeDirection);
  if (fShadeOff == 0) return;

  const Radius r = ramp();
  if (r.finished) {
    fShadeOff = 0;
    fKeepScreen = 0;
    EffectBuffer_Use = 0;
    return;
  }

  const uint8_t level = ShadeOff_CapLevel;
  uint32_t w = 512, h = 448;
  if (level != kFullCaptureLevel) {
    call_game_args(ctx, tiFactorial, 2, level);
    w = h = ctx->v0();
  }
  if ((fKeepScreen.get() & kKeepHeld) == 0) call_game_args(ctx, CaptureDBuffer, w, h);
  if ((fKeepScreen.get() & kKeepFreeze) != 0) {
    EffectBuffer_Use = 1;
    fKeepScreen = fKeepScreen.get() | kKeepHeld;  // the capture made now is kept
  }

  const fsteps::Vec v0 = fsteps::load_vec(offset);
  const fsteps::Vec v = {fmul(v0.x, r.s), fmul(v0.y, r.s), fmul(v0.z, r.s), fmul(v0.w, r.s)};
  fsteps::store_vec(offset, v);

  // The capture over the whole screen at full strength; a small capture is stretched bilinearly.
  vram_view(ctx, {kEffectBufferAddress, w, h, level, level, 0, 4, 128, 0.0f, 0.0f, 512.0f, 448.0f});

  // The live frame blended onto itself, shifted, once per copy. Each pass samples the frame as
  // the passes queued before it leave it.
  // bound: a byte count (the u8 copy count, read again before every pass)
  for (int32_t i = 0;; ++i) {
    const int32_t copies = ShadeOff_Level;  // read again before every pass
    if (i >= copies) break;
    const int32_t angle = wrap_mul(static_cast<int32_t>(kFullTurn) / copies, i);
    util::matrix_call(ctx, gaSetRotMatrixZ, matrix, static_cast<uint32_t>(angle));
    const fsteps::Vec d = util::transform(v, matrix);
    fsteps::store_vec(rotated, d);
    vram_view(ctx, {ga_draw_fbuf_address.get(), 512, 448, 9, 9, 0, 4, 64, d.x, d.y, fadd(d.x, 512.0f),
                    fadd(d.y, 448.0f)});
  }
}

}  // namespace gm3::game
