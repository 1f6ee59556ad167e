// Control, panic and lever script commands: raise or end the player's panic, the lever-mashing
// test, the player and monster control stops, and damage to the player.
#include <algorithm>
#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/functions.h"
#include "game/main/game_state.h"  // TrgCharStopFlag, controller_mode
#include "game/main/main_loop.h"   // PlayerPanicMode
#include "game/panic_arrows/panic.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/trigger_state.h"  // kPadTrgButton
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kTextSetGaugeKeyword = 0x01937130;
constexpr uint32_t kGauge8 = panic_info::kValue;  // +36
constexpr uint32_t kLeverButton = 0x20;
constexpr uint32_t kPlayerStopBit = 0x1, kMonsterStopBit = 0x8;
constexpr uint32_t kEventPanicA = 2, kEventPanicB = 3;

// The lever test's three words, shared by every running instance.
const DataSymbol& lever_meter() {
  static const DataSymbol s{"tnXcmd_LeverClatteringMeter"};
  return s;
}
const DataSymbol& lever_idle() {
  static const DataSymbol s{"tnXcmd_LeverClatteringMeterDown"};
  return s;
}
const DataSymbol& lever_timer() {
  static const DataSymbol s{"tnXcmd_LeverClatteringTimer"};
  return s;
}
int32_t word(const DataSymbol& s) { return static_cast<int32_t>(mem_read32(s.addr())); }
void word(const DataSymbol& s, int32_t v) { mem_write32(s.addr(), static_cast<uint32_t>(v)); }

uint32_t low16(int32_t n) { return static_cast<uint32_t>(n) & 0xFFFFu; }

// Ends the panic: bit 0 of the flag byte cleared, gauge 8 kept, zeroed or set to its start
// value, then global flags 2 and 3 cleared.
enum class Gauge { kKept, kZero, kStart };
void end_panic(Ctx* ctx, Gauge gauge) {
  if (gauge != Gauge::kKept) {
    const uint32_t start = mem_read32(Panicdef.addr() + panic_def::kPanicEnd);
    mem_write32(kPanicInfoData + kGauge8, gauge == Gauge::kStart ? start : 0);
  }
  mem_write8(kPanicInfoData + panic_info::kFlag, mem_read8(kPanicInfoData + panic_info::kFlag) & ~panic_info::kPanicking);
  call_game_args(ctx, ssTrigRemoveEvent, kEventPanicA, 1, 0);
  call_game_args(ctx, ssTrigRemoveEvent, kEventPanicB, 1, 0);
}

void change_stop_word(uint32_t set, uint32_t clear) { TrgCharStopFlag = (TrgCharStopFlag.get() | set) & ~clear; }

}  // namespace

// tnXcmd_SetPanic(amount or variable, mode, kind [, keyword]) -> 1
void tnXcmd_SetPanic(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t mode = args.number(1);
  int32_t n = 0;
  if (mode == 2) {
    n = args.number(0);
  } else if (mode == 0 || mode == 1) {
    call_game_args(ctx, ssTrigGetVariable, low16(args.number(0)), mode, args.bank());
    n = ctx->v0_s32();
  } else {
    static LogOnce logged;
    if (logged.first()) log_printf("tnXcmd_SetPanic: mode %d is none of 0, 1 and 2; nothing done\n", mode);
    return ctx->set_v0(1);
  }
  const float amount = static_cast<float>(n);
  if (args.count() == 4) {
    if (args.equals(3, kTextSetGaugeKeyword)) mem_write32(kPanicInfoData + kGauge8, float_bits(amount));
    return ctx->set_v0(1);
  }
  const int32_t kind = args.number(2);
  ctx->set_a0(static_cast<uint32_t>(kind));
  ctx->set_f(12, amount);
  call_game(ctx, PanicSet);
  ctx->set_v0(1);
}

// tnXcmd_EndPanic([mode]) -> 1: modes 0-2 only while a panic runs (1 and 2 also set gauge 8),
// 3 and 4 whatever runs.
void tnXcmd_EndPanic(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t m = args.count() == 0 ? 0 : args.number(0);
  const bool running = (mem_read8(kPanicInfoData + panic_info::kFlag) & panic_info::kPanicking) != 0;
  switch (m) {
    case 0: if (running) end_panic(ctx, Gauge::kKept); break;
    case 1: if (running) end_panic(ctx, Gauge::kZero); break;
    case 2: if (running) end_panic(ctx, Gauge::kStart); break;
    case 3: end_panic(ctx, Gauge::kZero); break;
    case 4: end_panic(ctx, Gauge::kStart); break;
    default: break;
  }
  ctx->set_v0(1);
}

// tnXcmd_LeverClatteringInit(frames) -> 1
void tnXcmd_LeverClatteringInit(Ctx* ctx) {
  const XcmdArgs args(ctx);
  word(lever_meter(), 0);
  word(lever_timer(), static_cast<int32_t>(low16(args.number(0))));
  PlayerPanicMode = 1;
  ctx->set_v0(1);
}

// tnXcmd_LeverClattering(event, idle limit, goal) -> 0 while the test runs, 1 once decided
// (the bank's event flag set on a pass, cleared on a fail).
void tnXcmd_LeverClattering(Ctx* ctx) {
  const XcmdArgs args(ctx);
  if ((mem_read32(kPadTrgButton) & kLeverButton) != 0) {
    word(lever_meter(), word(lever_meter()) + 1);
    word(lever_idle(), 0);
  } else {
    word(lever_idle(), word(lever_idle()) + 1);
    if (word(lever_idle()) > static_cast<int32_t>(low16(args.number(1)))) {
      word(lever_meter(), std::max(word(lever_meter()) - 1, 0));
      word(lever_idle(), 0);
    }
  }
  word(lever_timer(), word(lever_timer()) - 1);
  if (word(lever_timer()) < 0) {
    call_game_args(ctx, ssTrigRemoveEvent, static_cast<uint32_t>(args.number(0)), 0, args.bank());
  } else if (word(lever_meter()) > static_cast<int32_t>(low16(args.number(2)))) {
    call_game_args(ctx, ssTrigRegisterEvent, static_cast<uint32_t>(args.number(0)), 0, args.bank());
  } else {
    return ctx->set_v0(0);
  }
  PlayerPanicMode = 0;
  controller_mode = 0;
  ctx->set_v0(1);
}

void tnXcmd_PlayerControllStop(Ctx* ctx) {
  change_stop_word(kPlayerStopBit, 0);
  ctx->set_v0(1);
}
void tnXcmd_PlayerControllStart(Ctx* ctx) {
  change_stop_word(0, kPlayerStopBit);
  ctx->set_v0(1);
}
void tnXcmd_MonsterControllStop(Ctx* ctx) {
  change_stop_word(kMonsterStopBit, 0);
  ctx->set_v0(1);
}
void tnXcmd_MonsterControllStart(Ctx* ctx) {
  change_stop_word(0, kMonsterStopBit);
  ctx->set_v0(1);
}

// tnXcmd_PlayerDamage(amount) -> 1: the amount as 16 bits.
void tnXcmd_PlayerDamage(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, PlayerDamage, low16(args.number(0)));
  ctx->set_v0(1);
}

}  // namespace gm3::game
