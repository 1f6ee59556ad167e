// The panic state's operations: reset, gauge input, the panic permission test, recoveries,
// the movies that end a panic, and the barrier item's charges.
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/main/trigger_calls.h"
#include "game/panic_arrows/panic.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

bool event_set(Ctx* ctx, int32_t e) { return global_event(ctx, static_cast<uint32_t>(e)) != 0; }
void register_event(Ctx* ctx, int32_t e) { set_global_event(ctx, static_cast<uint32_t>(e), true); }
void remove_event(Ctx* ctx, int32_t e) { set_global_event(ctx, static_cast<uint32_t>(e), false); }

// PanicCheck's answer: -1 blocked, 1 held, 0 free. Every test is made; none changes anything.
int32_t panic_check(Ctx* ctx) {
  bool held = false;
  for (int32_t e : {77, 138, 599, 1504, 173}) held |= event_set(ctx, e);
  held |= (TrgCharStopFlag.get() & kStopMonsterAI) != 0;

  bool blocked = false;
  for (int32_t e : {154, 38, 99, 73}) blocked |= event_set(ctx, e);
  blocked |= static_cast<int32_t>(SkipMain.get()) != 0;
  blocked |= static_cast<int32_t>(DemoSkip.get()) != 0;
  blocked |= event_set(ctx, 20);
  blocked |= global_variable(ctx, kVarPanicBlock) >= 0;
  for (int32_t e : {7, 8, 25}) blocked |= event_set(ctx, e);

  return blocked ? -1 : held ? 1 : 0;
}

bool panicking() { return (mem_read8(kPanicInfoData + panic_info::kFlag) & panic_info::kPanicking) != 0; }

}  // namespace

void PanicModeInit(Ctx* ctx) {
  using namespace panic_info;
  const GuestAddr def = Panicdef.addr();
  const auto gauge = [](uint32_t k) { return kPanicInfoData + kGauge + 4 * k; };
  TransparentBodyTime = 360;
  AdvantageousTimeTime = 90;
  mem_write8(kPanicInfoData + kRecoveryKind, 0xFF);
  mem_write_f32(kPanicInfoData + kMax, 10000.0f);
  mem_write32(kPanicInfoData + kFilterLevel, 0xFFFFFFFFu);
  mem_write_f32(def + panic_def::kCalmDecay, 3.5f);
  mem_write8(kPanicInfoData + kFlag, 0);
  mem_write_f32(def + panic_def::kPanicDecay, 8.0f);
  mem_write_f32(gauge(0), 0.0f);
  mem_write_f32(gauge(1), 0.0f);
  mem_write_f32(def + panic_def::kPanicEnd, 5000.0f);
  mem_write_f32(gauge(2), 0.0f);
  mem_write_f32(def + panic_def::kSpare, 2.0f);
  mem_write_f32(gauge(3), 0.0f);
  mem_write32(def + panic_def::kFilterMax, 30);
  mem_write_f32(gauge(4), 0.0f);
  mem_write32(def + panic_def::kFilterUp, 4);
  mem_write_f32(gauge(5), 0.0f);
  mem_write32(def + panic_def::kFilterDown, 8);
  mem_write_f32(gauge(6), 0.0f);
  mem_write_f32(gauge(7), 0.0f);
  mem_write16(kPanicInfoData + kRecoveryTime, 0);
  mem_write_f32(kPanicInfoData + kValue, 0.0f);

  set_global_variable(ctx, kVarPanicPercent, 0);
  remove_event(ctx, kEventPanicRunning);
  remove_event(ctx, 38);
  remove_event(ctx, 72);
}

// v0 = -1 when panic is blocked now, 1 when it is held, 0 when it may change.
void PanicCheck(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(panic_check(ctx))); }

// a0 = panic kind 0..7, f12 = amount added to that kind's gauge for this frame.
void PanicSet(Ctx* ctx) {
  const int32_t kind = ctx->s32(kA0);
  const float amount = ctx->f(12);
  if (kind < 0 || kind >= kPanicKindCount) return;  // no gauge of that kind
  if (kind != kPanicKindPassive0 && kind != kPanicKindPassive1 && panic_check(ctx) != 0) return;
  if (panicking()) return;
  const GuestAddr gauge = kPanicInfoData + panic_info::kGauge + 4 * static_cast<uint32_t>(kind);
  mem_write_f32(gauge, fsteps::fadd(ps2_clamp(mem_read_f32(gauge)), amount));
}

// a0 = recovery kind 0..4: starts that row's recovery unless panic is blocked.
void PanicDownSet(Ctx* ctx) {
  const int32_t kind = ctx->s32(kA0);
  if (kind < 0 || kind >= kRecoveryKindCount) return;  // no row of that kind
  if (panic_check(ctx) == -1) return;
  const GuestAddr row = PanicRecoveryTbl.addr() + panic_recovery::kRowBytes * static_cast<uint32_t>(kind);
  mem_write8(kPanicInfoData + panic_info::kRecoveryKind, static_cast<uint8_t>(kind));
  mem_write16(kPanicInfoData + panic_info::kRecoveryTime, mem_read16(row + panic_recovery::kTime));
  register_event(ctx, kEventRecovery);
}

// a0 = a movie's file name: a listed movie ends a running panic and empties the panic value.
void PanicStopMovie(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  constexpr uint32_t kBuffer = 128;
  // The upper-cased copy lives in the function's frame, as the game keeps it. A longer name
  // is cut to 127 characters rather than run past the buffer.
  util::Frame frame(ctx, kBuffer);
  const GuestAddr buffer = frame.at(0);
  uint32_t n = 0;
  for (; n < kBuffer - 1; ++n) {
    const uint8_t c = mem_read8(name + n);
    if (c == 0) break;
    mem_write8(buffer + n, c);
  }
  mem_write8(buffer + n, 0);
  call_game_args(ctx, game::UpperCase, buffer);

  const GuestAddr list = PanicOffMovieFile.addr();
  for (uint32_t i = 0; i < kPanicOffMovieEntries; ++i) {
    const GuestAddr listed = mem_read32(list + 4 * i);
    if (listed == 0) return;
    bool equal = true;
    for (uint32_t k = 0; k < kBuffer; ++k) {
      const uint8_t a = mem_read8(listed + k), b = mem_read8(buffer + k);
      if (a != b) {
        equal = false;
        break;
      }
      if (a == 0) break;
    }
    if (!equal) continue;
    if (panicking()) {
      mem_write8(kPanicInfoData + panic_info::kFlag,
                 mem_read8(kPanicInfoData + panic_info::kFlag) & ~panic_info::kPanicking);
      mem_write32(kPanicInfoData + panic_info::kFilterLevel, 0xFFFFFFFFu);
      remove_event(ctx, kEventPanicRunning);
      remove_event(ctx, kEventPanicShown);
    }
    mem_write_f32(kPanicInfoData + panic_info::kValue, 0.0f);
    return;
  }
}

// v0 = 0 when a charge of the barrier item warded off a hit or grab, 1 when none was left.
void Kekkai_Check(Ctx* ctx) {
  const GuestAddr charges = kItemData + kBarrierChargeOffset;
  const uint8_t count = mem_read8(charges);
  if (count == 0) {
    ctx->set_v0(1);
    return;
  }
  mem_write8(charges, count - 1);
  register_event(ctx, kEventBarrierUsed);
  if (count - 1 == 0) mem_write32(kItemList + kBarrierListEntry, 0);
  ctx->set_v0(0);
}

}  // namespace gm3::game
