// The letterbox of demo scenes: two black bars opened and closed at once or over 13 frames,
// their arrival told to the scripts by global event flags, drawn over everything each frame.
// Starting a letterbox demo also ends a running panic, arms the demo skip and hands the music
// to the sound's demo mode.
#include <cstdint>

#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/main/draw_calls.h"
#include "game/panic_arrows/panic.h"
#include "game/screen_effects/screen_effects.h"
#include "game/screen_effects/sprite_calls.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fmul;
using fsteps::fsub;

constexpr uint32_t kGlobalScope = 1;
constexpr float kStep = 8.0f, kFullyOpen = 100.0f;
constexpr uint32_t kPanicRunningBit = 0x01;
constexpr uint32_t kPanicStage = 44;

bool flag_set(Ctx* ctx, uint32_t flag) {
  call_game_args(ctx, ssTrigCheckEvent, flag, kGlobalScope, 0);
  return ctx->v0() != 0;
}
void set_flag(Ctx* ctx, uint32_t flag) { call_game_args(ctx, ssTrigRegisterEvent, flag, kGlobalScope, 0); }
void clear_flag(Ctx* ctx, uint32_t flag) { call_game_args(ctx, ssTrigRemoveEvent, flag, kGlobalScope, 0); }

void arrive(int32_t state, float counter) {
  VistaVisionCounter = counter;
  VistaVisionNumber = static_cast<uint32_t>(state);
}

// Steps the opening or closing; returns the counter the bars are drawn at.
float advance(Ctx* ctx) {
  using namespace vista_state;
  float c = VistaVisionCounter;
  switch (static_cast<int32_t>(VistaVisionNumber.get())) {
    case kClosing:
      c = fsub(c, kStep);
      VistaVisionCounter = c;
      if (c < 0.0f) {
        c = 0.0f;
        arrive(kOff, c);
        set_flag(ctx, vista_flag::kClosed);
        clear_flag(ctx, vista_flag::kShown);
      }
      break;
    case kOpening:
      c = fadd(c, kStep);
      VistaVisionCounter = c;
      if (c > kFullyOpen) {
        c = kFullyOpen;
        arrive(kOpen, c);
        set_flag(ctx, vista_flag::kOpened);
      }
      break;
    case kCloseAtOnce:
      c = 0.0f;
      arrive(kOff, c);
      set_flag(ctx, vista_flag::kClosed);
      if (!flag_set(ctx, vista_flag::kKeepShown)) clear_flag(ctx, vista_flag::kShown);
      break;
    case kOpenAtOnce:
      c = kFullyOpen;
      arrive(kOpen, c);
      set_flag(ctx, vista_flag::kOpened);
      break;
    default: break;
  }
  return c;
}

}  // namespace

// a0 = form (0 at once, 1 animated), a1 = non-zero to arm the demo skip.
void VistaVisionStart(Ctx* ctx) {
  const int32_t form = static_cast<int32_t>(ctx->a0());
  const bool arm_skip = ctx->a1() != 0;
  VistaVisionNumber = static_cast<uint32_t>(wrap_add(wrap_mul(2, form), 1));
  clear_flag(ctx, vista_flag::kOpened);
  if (flag_set(ctx, vista_flag::kTransparentBody)) {
    clear_flag(ctx, vista_flag::kTransparentBody);
    TransparentBodyTime = 360;
  }
  if (flag_set(ctx, vista_flag::kAdvantageousTime)) {
    clear_flag(ctx, vista_flag::kAdvantageousTime);
    AdvantageousTimeTime = 90;
  }
  const uint8_t panic = mem_read8(kPanicInfoData);
  if (panic & kPanicRunningBit) {
    mem_write8(kPanicInfoData, static_cast<uint8_t>(panic & ~kPanicRunningBit));
    mem_write32(kPanicInfoData + kPanicStage, 0xFFFFFFFFu);
    for (uint32_t flag : vista_flag::kPanicFlags) clear_flag(ctx, flag);
  }
  if (arm_skip && static_cast<int32_t>(DEMO_SKIP_SET.get()) != 0 && Demo_Skip_Set.get() == 0) {
    DemoSkip = 0;
    DEMO_SKIP_FLAG = 0;
    set_flag(ctx, vista_flag::kDemoSkipArmed);
    Demo_Skip_Set = 1;
  }
  call_game(ctx, MidiControl_DemoStart);
}

// a0 = form (0 at once, 1 animated).
void VistaVisionEnd(Ctx* ctx) {
  const int32_t form = static_cast<int32_t>(ctx->a0());
  VistaVisionNumber = static_cast<uint32_t>(wrap_add(wrap_mul(2, form), 2));
  clear_flag(ctx, vista_flag::kClosed);
  call_game(ctx, MidiControl_DemoEnd);
}

// Once a frame: steps the bars and draws them, even in the frame they close.
void VistaVisionMain(Ctx* ctx) {
  if (VistaVisionNumber.get() == static_cast<uint32_t>(vista_state::kOff)) return;
  const float c = advance(ctx);

  constexpr uint32_t kSlotBytes = 176, kDrawCtrlBytes = 144;
  GuestStackFrame frame(ctx, kSlotBytes + kDrawCtrlBytes);
  const GuestAddr draw_ctrl = frame.at(kSlotBytes);
  call_with_slots(ctx, gaSetupDrawCtrlData, draw_ctrl,
                  {0, 0, 0, 1, 0, 0, 0, 0,    // PRMODE: untextured, blended
                   0, 5, 127, 1, 0, 0, 0, 2,  // TEST_1
                   0, 1, 0, 1, 0,             // ALPHA_1: (Cs - Cd) x As / 128 + Cd
                   0,                         // FBA_1
                   0, 0, 1, 4, 0, 0,          // TEX1_1
                   0});                       // TEXA
  call_game_args(ctx, gaBGT_Start, bgt_ringbuffer.get(), kBgtRingBytes);
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, draw_ctrl);

  const uint32_t alpha = static_cast<uint32_t>(ps2_float_to_int(fmul(c, 1.28f)));
  const uint64_t rgbaq = kRgbaqQOne | static_cast<uint32_t>(alpha << 24);
  mem_write64(kVistaVisionPacketUp + vista_packet::kRgbaq, rgbaq);
  mem_write64(kVistaVisionPacketDown + vista_packet::kRgbaq, rgbaq);
  const float h = fmul(fdiv(VistaVisionHeightSize, 100.0f), c);
  mem_write64(kVistaVisionPacketUp + vista_packet::kUpCorner, 0xA000 | sprite::screen_coord(h) << 16);
  mem_write64(kVistaVisionPacketDown + vista_packet::kDownCorner, 0x8000 | sprite::screen_coord(fsub(kFrameHeight, h)) << 16);
  call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kVistaVisionPacketDown);
  call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kVistaVisionPacketUp);
  call_game(ctx, gaBGT_End);
}

}  // namespace gm3::game
