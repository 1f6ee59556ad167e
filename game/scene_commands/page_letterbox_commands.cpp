// Script commands of the texture file sets of a scene (their pages) and of the wide-screen
// letterbox of the scripted scenes, whose start and end run over several frames.
#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

DataSymbol VistaVisionEndCheck{"VistaVisionEndCheck"};        // s32 state of the start or end
DataSymbol VistaVisionWaitTime{"VistaVisionWaitTime"};        // s32 frames of the waits
DataSymbol VistaVisionTimeOutError{"VistaVisionTimeOutError"};  // s32 frames a start waits for a skip
inline constexpr GuestGlobal<float> VistaVisionHeightSize{0x0193FC88};
inline constexpr GuestGlobal<float> VistaVisionCounter{0x0193FC8C};

constexpr float kBarHeight = 61.0f;
constexpr int32_t kTimeOutReset = 3600;
constexpr int32_t kUnderWay = 0, kBarsShown = 21, kBarsBlocked = 22, kEndDone = 23, kStartDone = 24;
constexpr int32_t kQuickBars = 178, kSkipArmed = 158;

int32_t word(const DataSymbol& s) { return static_cast<int32_t>(mem_read32(s.addr())); }
void set_word(const DataSymbol& s, int32_t v) { mem_write32(s.addr(), static_cast<uint32_t>(v)); }

bool event(Ctx* ctx, int32_t n) {
  call_game_args(ctx, ssTrigCheckEvent, n, 1, 0);
  return ctx->v0() != 0;
}
void set_event(Ctx* ctx, int32_t n, bool on) { call_game_args(ctx, on ? ssTrigRegisterEvent : ssTrigRemoveEvent, n, 1, 0); }

// The wait that follows the bars: 3 frames with the quick bars (mode 0, event 178), else 7.
void arm_wait(Ctx* ctx, int32_t m) {
  if (m == 0) set_event(ctx, kQuickBars, true);
  set_word(VistaVisionWaitTime, m == 0 ? 3 : 7);
}

// One step of the start sequence.
uint32_t start_step(Ctx* ctx, int32_t m, uint32_t k) {
  call_game(ctx, tiVibrationOff);
  switch (word(VistaVisionEndCheck)) {
    case 0:
      if (!event(ctx, kBarsBlocked)) {
        set_event(ctx, kBarsShown, true);
        set_event(ctx, kStartDone, false);
        arm_wait(ctx, m);
        set_word(VistaVisionEndCheck, 1);
      } else {
        set_word(VistaVisionEndCheck, 2);
      }
      set_event(ctx, kUnderWay, true);
      return 0;
    case 1:
      set_word(VistaVisionWaitTime, word(VistaVisionWaitTime) - 1);
      if (word(VistaVisionWaitTime) == 0) set_word(VistaVisionEndCheck, 2);
      return 0;
    case 2:
      if (DemoSkip.get() != 0 && k == 1) {
        set_word(VistaVisionTimeOutError, word(VistaVisionTimeOutError) - 1);
        if (word(VistaVisionTimeOutError) != 0) return 0;
        set_word(VistaVisionTimeOutError, kTimeOutReset);
      }
      call_game_args(ctx, VistaVisionStart, m, k);
      set_word(VistaVisionEndCheck, 0);
      return 1;
    default:
      set_word(VistaVisionEndCheck, 0);
      return 1;
  }
}

// One step of the end sequence.
uint32_t end_step(Ctx* ctx, int32_t m) {
  switch (word(VistaVisionEndCheck)) {
    case 0:
      if (DemoSkip.get() == 0) {
        set_word(VistaVisionEndCheck, 10);
      } else {
        set_word(VistaVisionWaitTime, word(VistaVisionWaitTime) + 1);
        if (word(VistaVisionWaitTime) >= 3) {
          set_word(VistaVisionWaitTime, 0);
          set_word(VistaVisionEndCheck, 10);
        }
      }
      return 0;
    case 10:
      if (DEMO_SKIP_SET.get() != 0 && Demo_Skip_Set.get() != 0) {
        set_event(ctx, kSkipArmed, false);
        DEMO_SKIP_SET = 0;
        Demo_Skip_Set = 0;
      }
      set_word(VistaVisionEndCheck, 1);
      return 0;
    case 1:
      if (DemoFilterChangeWork.get() == 0) set_word(VistaVisionEndCheck, 2);
      return 0;
    case 2:
      call_game_args(ctx, VistaVisionEnd, m);
      set_word(VistaVisionEndCheck, 3);
      return 0;
    case 3:
      if (VistaVisionCounter.get() == 0.0f && !event(ctx, kBarsBlocked)) {
        set_event(ctx, kEndDone, false);
        arm_wait(ctx, m);
        set_word(VistaVisionEndCheck, 4);
      }
      return 0;
    case 4:
      set_word(VistaVisionWaitTime, word(VistaVisionWaitTime) - 1);
      if (word(VistaVisionWaitTime) != 0) return 0;
      set_word(VistaVisionEndCheck, 0);
      set_event(ctx, kUnderWay, false);
      return 1;
    default:
      set_word(VistaVisionEndCheck, 0);
      return 1;
  }
}

}  // namespace

// tnXcmd_TexFileInitPageStop() -> 1: the next scene keeps the pages that show
void tnXcmd_TexFileInitPageStop(Ctx* ctx) {
  TexFileSysInitStop = 1;
  ctx->set_v0(1);
}

// tnXcmd_TexFileSetNext(texture, direction) -> 1
void tnXcmd_TexFileSetNext(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, TexFileSetNext, args.bank(), args.number(0), args.number(1));
  ctx->set_v0(1);
}

// tnXcmd_TexFileSetPage(texture, variable, scope) -> 1: the page from the variable
void tnXcmd_TexFileSetPage(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t texture = args.number(0);
  const uint32_t variable = static_cast<uint32_t>(args.number(1)) & 0xFFFFu;
  call_game_args(ctx, ssTrigGetVariable, variable, args.number(2), args.bank());
  const uint32_t page = ctx->v0();
  call_game_args(ctx, TexFileSetPage, args.bank(), texture, page);
  ctx->set_v0(1);
}

// tnXcmd_VistaVision(switch, mode, -, skip word) -> 0 on each frame of the letterbox's start
// or end but its last, then 1
void tnXcmd_VistaVision(Ctx* ctx) {
  const XcmdArgs args(ctx);
  VistaVisionHeightSize = kBarHeight;
  const uint32_t k = args.count() != 4 || switch_word_on(args, 3) ? 1 : 0;
  const bool start = switch_word_on(args, 0);
  const int32_t m = args.number(1);
  ctx->set_v0(start ? start_step(ctx, m, k) : end_step(ctx, m));
}

}  // namespace gm3::game
