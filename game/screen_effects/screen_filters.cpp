// The script's and the demo skip's screen filters: one flat colour laid over the finished
// picture, additively or by alpha, whose colour and alpha ramp to a target over a number of
// frames.
#include "game/functions.h"
#include "game/main/draw_calls.h"
#include "game/screen_effects/screen_effects.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

struct Filter {
  GuestAddr work, draw_ctrl, packet;
};
constexpr Filter kScriptFilter = {FilterChangeWork.addr(), kXcmdScreenFilterDrawCtrl, kXcmdScreenFilterObj};
constexpr Filter kDemoFilter = {DemoFilterChangeWork.addr(), kDemoScreenFilterDrawCtrl, kDemoScreenFilterObj};

int16_t state_of(GuestAddr work) { return static_cast<int16_t>(mem_read16(work + filter_change::kState)); }
int32_t word(GuestAddr at) { return static_cast<int32_t>(mem_read32(at)); }

// One frame of the ramp: each channel moves by (target - current) / frames left; at the end
// the target is taken, and a filter that ends with its ramp switches itself off after this
// frame.
void step_ramp(GuestAddr work) {
  using namespace filter_change;
  const int32_t n = word(work + kFramesLeft);
  if (n == 0) {
    for (uint32_t c = 0; c < kChannels; ++c) mem_write32(work + kCurrent + 4 * c, mem_read32(work + kTarget + 4 * c));
    const uint16_t state = mem_read16(work + kState);
    if (state & kStateEndsWithRamp) mem_write16(work + kState, 0);
    return;
  }
  mem_write32(work + kFramesLeft, static_cast<uint32_t>(wrap_sub(n, 1)));
  for (uint32_t c = 0; c < kChannels; ++c) {
    const int32_t current = word(work + kCurrent + 4 * c), target = word(work + kTarget + 4 * c);
    const int32_t moved = wrap_add(current, r5900_div_quotient(wrap_sub(target, current), n));
    mem_write32(work + kCurrent + 4 * c, static_cast<uint32_t>(moved));
  }
}

// Untextured, Gouraud, blended, no alpha test: additive Cs x As / 128 + Cd (mode 0) or the
// wash (Cs - Cd) x As / 128 + Cd (mode 1).
void setup_filter_draw_ctrl(Ctx* ctx, GuestAddr packet, bool alpha_blend) {
  GuestStackFrame frame(ctx, 176);
  const uint64_t b = alpha_blend ? 1 : 2, fix = alpha_blend ? 0 : 128;
  call_with_slots(ctx, gaSetupDrawCtrlData, packet,
                  {1, 0, 0, 1, 0, 0, 0, 0,    // PRMODE
                   0, 5, 127, 1, 0, 0, 0, 2,  // TEST_1
                   0, b, 0, 1, fix,           // ALPHA_1
                   0,                         // FBA_1
                   0, 0, 1, 4, 0, 0,          // TEX1_1
                   0});                       // TEXA
}

void draw_filter(Ctx* ctx, const Filter& f) {
  using namespace filter_change;
  if (state_of(f.work) == 0) return;
  const int16_t blend = static_cast<int16_t>(mem_read16(f.work + kBlendMode));
  if (blend == 0 || blend == 1) setup_filter_draw_ctrl(ctx, f.draw_ctrl, blend == 1);
  step_ramp(f.work);
  // The four values as 64-bit integers, unmasked: a value outside 0..255 spills into the
  // neighbouring fields of the word.
  const auto value = [&](uint32_t channel) {
    return static_cast<uint64_t>(static_cast<int64_t>(word(f.work + kCurrent + 4 * channel)));
  };
  const uint64_t alpha = value(0), red = value(1), green = value(2), blue = value(3);
  const uint64_t rgbaq = red | green << 8 | blue << 16 | alpha << 24 | kRgbaqQOne;
  for (uint32_t off : kFilterColourWords) mem_write64(f.packet + off, rgbaq);
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, f.draw_ctrl);
  call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, f.packet);
}

}  // namespace

void XcmdScreenFilter(Ctx* ctx) {
  draw_filter(ctx, kScriptFilter);
  call_game(ctx, DemoScreenFilter);
}

void DemoScreenFilter(Ctx* ctx) { draw_filter(ctx, kDemoFilter); }

// Frames the main loop does not draw keep the script ramp's timing.
void XcmdScreenFilterSkip(Ctx*) {
  if (state_of(kScriptFilter.work) != 0) step_ramp(kScriptFilter.work);
}

}  // namespace gm3::game
