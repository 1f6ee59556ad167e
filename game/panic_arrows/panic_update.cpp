// The player's panic machine, once per frame after the scene scripts: the frame's gauges
// become the accumulated panic value, a recovery drains it, a panic starts at the maximum
// and ends when the value has fallen back, two timed effects count down, the panic sounds
// run, and global variable 28 publishes the level.
#include "game/code_data/sound_sites.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/main/trigger_calls.h"
#include "game/panic_arrows/panic.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using fsteps::fadd;
using fsteps::fmul;
using fsteps::fsub;
using namespace panic_info;

constexpr float kPassiveCapBelowMax = 100.0f;

bool event_set(Ctx* ctx, int32_t e) { return global_event(ctx, static_cast<uint32_t>(e)) != 0; }
void register_event(Ctx* ctx, int32_t e) { set_global_event(ctx, static_cast<uint32_t>(e), true); }
void remove_event(Ctx* ctx, int32_t e) { set_global_event(ctx, static_cast<uint32_t>(e), false); }
int32_t variable(Ctx* ctx, int32_t v) { return global_variable(ctx, static_cast<uint32_t>(v)); }
void set_variable(Ctx* ctx, int32_t v, int32_t value) {
  set_global_variable(ctx, static_cast<uint32_t>(v), static_cast<uint32_t>(value));
}
void call_with(Ctx* ctx, GuestFn fn, int32_t a0) { call_game_args(ctx, fn, a0); }

float info_f(uint32_t off) { return ps2_clamp(mem_read_f32(kPanicInfoData + off)); }
void set_info_f(uint32_t off, float v) { mem_write_f32(kPanicInfoData + off, v); }
float gauge(uint32_t k) { return info_f(kGauge + 4 * k); }
uint8_t flag() { return mem_read8(kPanicInfoData + kFlag); }
void set_panicking(bool on) {
  mem_write8(kPanicInfoData + kFlag, on ? (flag() | kPanicking) : (flag() & ~kPanicking));
}
void filter_off() { mem_write32(kPanicInfoData + kFilterLevel, 0xFFFFFFFFu); }
float def_f(uint32_t off) { return ps2_clamp(mem_read_f32(Panicdef.addr() + off)); }

// The bank that freezes the machine: bank 0's name equal to the fixed name (none freezes it
// while that name is not known).
bool frozen_by_bank() {
  const GuestAddr a = kBankInfo + kBankName;
  const GuestAddr b = sound_sites::panic_freeze_bank_name();
  if (b == 0) return false;
  for (uint32_t i = 0; i < kBankNameBytes; ++i) {
    const uint8_t x = mem_read8(a + i), y = mem_read8(b + i);
    if (x != y) return false;
    if (x == 0) return true;
  }
  return true;
}

// One frame of a recovery: the row's amount off the value (floor 0), or its end.
void recovery_step(Ctx* ctx, uint32_t amount_field) {
  const int32_t kind = static_cast<int8_t>(mem_read8(kPanicInfoData + kRecoveryKind));
  if (kind < 0) return;
  const int16_t left = static_cast<int16_t>(mem_read16(kPanicInfoData + kRecoveryTime));
  if (left == 0 || kind >= kRecoveryKindCount) {
    // A kind outside the table (a damaged saved game) ends the recovery as its time would.
    mem_write8(kPanicInfoData + kRecoveryKind, 0xFF);
    remove_event(ctx, kEventRecovery);
  } else {
    const GuestAddr row = PanicRecoveryTbl.addr() + panic_recovery::kRowBytes * static_cast<uint32_t>(kind);
    set_info_f(kValue, fsub(info_f(kValue), ps2_clamp(mem_read_f32(row + amount_field))));
    mem_write16(kPanicInfoData + kRecoveryTime, static_cast<uint16_t>(left - 1));
  }
  if (0.0f > info_f(kValue)) set_info_f(kValue, 0.0f);
}

// The gain multiplier while event 4 is set, chosen by variable 40.
float multiplier(Ctx* ctx) {
  if (!event_set(ctx, 4)) return 1.0f;
  const int32_t k = variable(ctx, kVarHidePointLevel);
  // Below -1 no element of the table is meant: the last one is used, as for the high values.
  const uint32_t element = (k >= -1 && k + 1 < 4) ? static_cast<uint32_t>(k + 1) : kHidePointUpValues - 1;
  return ps2_clamp(mem_read_f32(HidePointUpValue.addr() + 4 * element));
}

void timed_effect(Ctx* ctx, int32_t event, const GuestGlobal<int32_t>& frames, int32_t reset) {
  if (!event_set(ctx, event)) return;
  if (frames.get() < 1) {
    remove_event(ctx, event);
    frames = reset;
  } else {
    frames = frames.get() - 1;
  }
}

void start_panic(Ctx* ctx) {
  if (!event_set(ctx, 56)) call_with(ctx, game::ssMenuUpdate, 1);
  if (!event_set(ctx, 55)) call_with(ctx, game::PlayerControlUpdate, 1);
  if (!event_set(ctx, 599)) {
    if (!event_set(ctx, 54)) call_with(ctx, game::MonsterAIUpdate, 1);
    if (!event_set(ctx, 204)) register_event(ctx, 202);
    call_with(ctx, game::asMothPause, 1);
  }
  call_game_args(ctx, game::SdReqPlaySE, kPanicSeBank, kSePanicStart, 1);
  register_event(ctx, 211);
  mem_write32(kPanicInfoData + kFilterLevel, 0);
  set_panicking(true);
  set_info_f(kValue, info_f(kMax));
  register_event(ctx, kEventPanicRunning);
  remove_event(ctx, 72);
  register_event(ctx, kEventPanicShown);
  if (mem_read8(act_small.addr()) == 0 && mem_read8(act_large.addr()) == 0) {
    const int32_t small = event_set(ctx, 84) ? 1 : 0;
    const int32_t large = variable(ctx, kVarPanicVibration);
    call_game_args(ctx, game::tiVibrationOn, 0, small, large, 30);
  }
}

void zero_gauges() {
  for (uint32_t k = 0; k < kGaugeCount; ++k) set_info_f(kGauge + 4 * k, 0.0f);
}

}  // namespace

void PanicUpdate(Ctx* ctx) {
  call_with(ctx, game::EventSoundUpdate, 0);

  // The player is dead: the panic ends, the gauges stay.
  const int32_t player = Player_BankID.get();
  if (character::valid(player) &&
      static_cast<int32_t>(mem_read32(character::record(static_cast<uint32_t>(player)) + character::kHp)) <= 0) {
    filter_off();
    set_panicking(false);
    remove_event(ctx, kEventPanicRunning);
    remove_event(ctx, kEventPanicShown);
    set_variable(ctx, kVarPanicPercent, 0);
    return;
  }

  // Panic switched off by the scene.
  if (variable(ctx, kVarPanicOff) > 0) {
    if (event_set(ctx, kEventInvisible)) {
      remove_event(ctx, kEventInvisible);
      TransparentBodyTime = kTransparentBodyFrames;
    }
    if (event_set(ctx, kEventAdvantage)) {
      remove_event(ctx, kEventAdvantage);
      AdvantageousTimeTime = kAdvantageousFrames;
    }
    if (mem_read16(kPanicInfoData + kRecoveryTime) != 0) {
      mem_write8(kPanicInfoData + kRecoveryKind, 0xFF);
      mem_write16(kPanicInfoData + kRecoveryTime, 0);
      remove_event(ctx, kEventRecovery);
    }
    if ((flag() & kPanicking) != 0) {
      set_panicking(false);
      filter_off();
      remove_event(ctx, kEventPanicRunning);
      remove_event(ctx, kEventPanicShown);
    }
    set_info_f(kValue, 0.0f);
    return;
  }

  // A frozen frame keeps its gauges for the first frame after it.
  if (pause_.get() != 0 || pause_reservation.get() != 0 || SkipMain.get() != 0 || DemoSkip.get() != 0 ||
      event_set(ctx, 0) || frozen_by_bank()) {
    return;
  }

  call_with(ctx, game::EventSoundUpdate, 1);
  call_game(ctx, game::PanicCheck);
  const int32_t r = ctx->s32(kV0);

  if (r == -1) {
    set_info_f(kValue, fadd(info_f(kValue), fadd(gauge(4), gauge(5))));
    if (info_f(kValue) >= info_f(kMax)) set_info_f(kValue, fsub(info_f(kMax), kPassiveCapBelowMax));
    zero_gauges();
    return;
  }

  timed_effect(ctx, kEventInvisible, TransparentBodyTime, kTransparentBodyFrames);
  timed_effect(ctx, kEventAdvantage, AdvantageousTimeTime, kAdvantageousFrames);

  if ((flag() & kPanicking) == 0) {
    recovery_step(ctx, panic_recovery::kCalmDown);
    if (r == 0) {
      const float m = multiplier(ctx);
      float passive = fadd(gauge(4), gauge(5));
      float active = gauge(0) != 0.0f ? gauge(0) : gauge(1) != 0.0f ? gauge(1) : gauge(2);
      active = fadd(fadd(active, gauge(6)), gauge(7));
      if (gauge(6) != 0.0f || gauge(7) != 0.0f) register_event(ctx, 58);
      if (active != 0.0f) {
        set_info_f(kValue, fadd(info_f(kValue), fmul(m, active)));
        passive = active;
      } else {
        set_info_f(kValue, fadd(info_f(kValue), passive));
        if (info_f(kValue) >= info_f(kMax)) set_info_f(kValue, fsub(info_f(kMax), kPassiveCapBelowMax));
      }
      if (info_f(kValue) != 0.0f && passive == 0.0f) {
        set_info_f(kValue, fsub(info_f(kValue), def_f(panic_def::kCalmDecay)));
        if (0.0f > info_f(kValue)) set_info_f(kValue, 0.0f);
      }
    }
    remove_event(ctx, kEventPanicShown);
    if (info_f(kValue) >= info_f(kMax)) start_panic(ctx);
  } else {
    if (static_cast<int8_t>(mem_read8(kPanicInfoData + kRecoveryKind)) < 0) {
      if (r == 0) set_info_f(kValue, fsub(info_f(kValue), def_f(panic_def::kPanicDecay)));
    } else {
      recovery_step(ctx, panic_recovery::kPanicDown);
    }
    const float end = def_f(panic_def::kPanicEnd);
    if (end >= info_f(kValue)) {
      set_info_f(kValue, end);
      set_panicking(false);
      remove_event(ctx, kEventPanicShown);
      remove_event(ctx, kEventPanicRunning);
    } else if (!event_set(ctx, kEventPanicShown)) {
      register_event(ctx, kEventPanicShown);
    }
  }

  set_variable(ctx, kVarPanicPercent, ps2_float_to_int(fsteps::fdiv(info_f(kValue), 100.0f)));
  zero_gauges();
}

}  // namespace gm3::game
