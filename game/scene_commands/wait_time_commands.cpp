// Script commands that hold a script until something has happened (a movie's end, the skip
// frames, a count of frames, a bank's load) and that deal with the game's time (stopping it,
// the play time as digits).
#include <algorithm>
#include <cstdint>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr int32_t kFirstSceneBank = 6;
constexpr uint32_t kLoadWaitNameBytes = 256;  // the work text of tnXcmd_LoadWait

constexpr uint32_t kTimeLimit = 10'799'970;  // 99 h 59 min 59 s
constexpr uint32_t kTicksPerHour = 108'000, kTicksPerMinute = 1'800, kTicksPerSecond = 30;

// time_stop_flag bits
constexpr uint32_t kStopPause = 1, kStopPlayer = 2, kStopMonsters = 4, kStopMenu = 8;
constexpr uint32_t kMenuStopped = 4;  // TrgCharStopFlag bit 2

bool global_event(Ctx* ctx, int32_t n) {
  call_game_args(ctx, ssTrigCheckEvent, n, 1, 0);
  return ctx->v0() != 0;
}

}  // namespace

// wideXcmd_MovieWait() -> 0 until a script-requested movie has ended and its skip frames have
// passed; then both movie bytes cleared, 1
void wideXcmd_MovieWait(Ctx* ctx) {
  if (MoviePlayCheck.get() == 0) {
    ctx->set_v0(1);
    return;
  }
  if (MovieEndCheck.get() == 0 || SkipMain.get() != 0) {
    ctx->set_v0(0);
    return;
  }
  MoviePlayCheck = 0;
  MovieEndCheck = 0;
  ctx->set_v0(1);
}

// wideXcmd_SkipWait() -> 1 once SkipMain is 0
void wideXcmd_SkipWait(Ctx* ctx) { ctx->set_v0(SkipMain.get() == 0 ? 1 : 0); }

// wideXcmd_FrameWait(var, scope) -> the variable counted down; 1 once it went below 0
void wideXcmd_FrameWait(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t index = args.number(0), scope = args.number(1);
  call_game_args(ctx, ssTrigGetVariable, index, scope, args.bank());
  const int32_t v = static_cast<int32_t>(ctx->v0() - 1u);
  call_game_args(ctx, ssTrigSetVariable, index, v, scope, args.bank());
  ctx->set_v0(v < 0 ? 1 : 0);
}

// tnXcmd_LoadWait(name) -> 1 once a scene bank whose name begins with the upper-cased name is
// present, else 0
void tnXcmd_LoadWait(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, strlen, args.text(0));
  uint32_t length = ctx->v0();
  if (length >= kLoadWaitNameBytes) {  // guard: the work text holds 255 characters
    log_printf("tnXcmd_LoadWait: a name of %u characters is cut to %u\n", length, kLoadWaitNameBytes - 1);
    length = kLoadWaitNameBytes - 1;
  }
  TrigFrame frame(ctx, kLoadWaitNameBytes);
  const GuestAddr name = frame.at(0);
  // bound: a fixed table's size (the 256 bytes of the work text)
  for (uint32_t i = 0; i < length; ++i) mem_write8(name + i, mem_read8(args.text(0) + i));
  mem_write8(name + length, 0);
  call_game_args(ctx, UpperCase, name);
  // bound: a fixed table's size (the 86 rows of the bank table)
  for (int32_t r = kFirstSceneBank; r < static_cast<int32_t>(kBankCount);) {
    const GuestAddr row = bank_info::row(static_cast<uint32_t>(r));
    if (static_cast<int32_t>(mem_read32(row + bank_info::kState)) <= 0) {
      ++r;
      continue;
    }
    call_game_args(ctx, memcmp, row + bank_info::kName, name, length);
    if (ctx->v0() == 0) {
      ctx->set_v0(1);
      return;
    }
    const int32_t rows = static_cast<int32_t>(mem_read32(row + bank_info::kRows));
    // A row count of 0 or less still steps one row; the step in 64 bits, so that a huge count
    // ends the walk instead of wrapping it backwards.
    r = static_cast<int32_t>(std::min<int64_t>(int64_t{r} + (rows > 0 ? rows : 1), kBankCount));
  }
  ctx->set_v0(0);
}

// tnXcmd_TimeStop(mode, matrix switch) -> 0 while paused or the menu is stopped; else time
// stopped by time_stop_flag (mode 0 sets it to pause, player and menu), 1
void tnXcmd_TimeStop(Ctx* ctx) {
  const XcmdArgs args(ctx);
  if (pause_.get() != 0 || pause_reservation.get() != 0 || (TrgCharStopFlag.get() & kMenuStopped) != 0) {
    ctx->set_v0(0);
    return;
  }
  if (args.number(0) == 0) {
    time_stop_flag = kStopPause | kStopPlayer | kStopMenu;
    time_stop_fream = static_cast<uint32_t>(args.number(1));
  }
  const uint32_t stop = time_stop_flag.get();
  if (stop & kStopPause) {
    pause_reservation = 1;
    pause_ = 1;
  }
  if ((stop & kStopPlayer) && !global_event(ctx, 55)) call_game_args(ctx, PlayerControlUpdate, 1);
  if (stop & kStopMonsters) {
    if (!global_event(ctx, 54)) call_game_args(ctx, MonsterAIUpdate, 1);
    if (!global_event(ctx, 204)) call_game_args(ctx, ssTrigRegisterEvent, 202, 1, 0);
    call_game_args(ctx, asMothPause, 1);
  }
  if ((stop & kStopMenu) && !global_event(ctx, 56)) call_game_args(ctx, ssMenuUpdate, 1);
  ctx->set_v0(1);
}

// tnXcmd_TimeSet(flag, seven variables) -> 1: the play time's digits (seconds units first)
// into the calling bank's variables
void tnXcmd_TimeSet(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, ssTrigRegisterEvent, args.number(0), 0, args.bank());
  const uint32_t t = progress_time.get();
  mem_write32(TimeSet_Backup.addr(), t);
  int32_t digits[7] = {9, 5, 9, 5, 9, 9, 9};
  if (t < kTimeLimit) {
    const uint32_t h = t / kTicksPerHour, r = t - h * kTicksPerHour, m = r / kTicksPerMinute;
    const uint32_t s = ((r - m * kTicksPerMinute) / kTicksPerSecond) % 60;
    const uint32_t hh = h % 100;
    const uint32_t values[7] = {s % 10, s / 10, m % 10, m / 10, hh % 10, hh / 10, h / 100};
    for (int k = 0; k < 7; ++k) digits[k] = static_cast<int32_t>(values[k]);
  }
  for (uint32_t k = 0; k < 7; ++k) {
    const uint32_t index = static_cast<uint32_t>(args.number(k + 1)) & 0xFFFFu;
    call_game_args(ctx, ssTrigSetVariable, index, digits[k], 0, args.bank());
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
