// Controller mashing: up to ten meters that count button presses and stick swings against a
// goal and a time, with which the player breaks free of holds. Callers start a test, poll it
// every frame until it reports success or time-out, and may abandon it.
#include "game/functions.h"
#include "game/ga/pad_layer.h"
#include "game/main/game_state.h"
#include "game/panic_arrows/panic.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using namespace clattering;

GuestAddr slot_addr(uint32_t n) { return ClatteringData.addr() + kSlotBytes * n; }
int32_t read_s32(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
void write_s32(GuestAddr a, int32_t v) { mem_write32(a, static_cast<uint32_t>(v)); }
// Counters step as the console's 32-bit registers do: wrapping.
int32_t step(int32_t v, int32_t by) { return static_cast<int32_t>(static_cast<uint32_t>(v) + static_cast<uint32_t>(by)); }
bool valid_slot(int32_t n) { return n >= 0 && n < static_cast<int32_t>(kSlots); }

// The pad's stick bytes in the slots' order: left X, left Y, right X, right Y.
constexpr uint32_t kStickBytes[4] = {kPadLeftX, kPadLeftY, kPadRightX, kPadRightY};

}  // namespace

void ControllerClatteringInit(Ctx*) {
  for (uint32_t n = 0; n < kSlots; ++n) write_s32(slot_addr(n) + kState, kFree);
}

// a0 = four words: time, idle limit, spare, goal (a negative word takes its default);
// v0 = the slot started, 10 when every slot is in use.
void ControllerClatteringSet(Ctx* ctx) {
  const GuestAddr params = ctx->a0();
  uint32_t n = 0;
  // bound: a fixed table's size (the 10 clattering slots)
  while (n < kSlots && read_s32(slot_addr(n) + kState) >= 0) ++n;
  if (n == kSlots) {
    ctx->set_v0(kSlots);
    return;
  }
  const GuestAddr s = slot_addr(n);
  write_s32(s + kState, kRunning);
  write_s32(s + kMeter, 0);
  write_s32(s + kIdleCount, 0);
  for (uint32_t i = 0; i < 4; ++i) mem_write8(s + kStick + i, 0);
  const auto param = [&](uint32_t word, int32_t fallback) {
    const int32_t v = read_s32(params + 4 * word);
    return v < 0 ? fallback : v;
  };
  write_s32(s + kSpare, param(2, kDefaultSpare));
  write_s32(s + kIdleLimit, param(1, kDefaultIdleLimit));
  write_s32(s + kGoal, param(3, kDefaultGoal));
  write_s32(s + kTime, param(0, kDefaultTime));
  ctx->set_v0(n);
}

// a0 = slot; v0 = its state before the call. A finished test is reported once: its slot is
// released. A slot number outside the table answers -1.
void ControllerClatteringGet(Ctx* ctx) {
  const int32_t n = ctx->s32(kA0);
  if (!valid_slot(n)) {
    ctx->set_v0(static_cast<uint32_t>(kFree));
    return;
  }
  const GuestAddr state = slot_addr(static_cast<uint32_t>(n)) + kState;
  const int32_t v = read_s32(state);
  if (v == kGoalReached || v == kTimedOut) write_s32(state, kFree);
  ctx->set_v0(static_cast<uint32_t>(v));
}

// a0 = slot; v0 = 0 when a slot in use was freed, 1 otherwise.
void ControllerClatteringFree(Ctx* ctx) {
  const int32_t n = ctx->s32(kA0);
  if (!valid_slot(n)) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr state = slot_addr(static_cast<uint32_t>(n)) + kState;
  if (read_s32(state) < 0) {
    ctx->set_v0(1);
    return;
  }
  write_s32(state, kFree);
  ctx->set_v0(0);
}

// Once per frame: every running test counts this frame's presses and stick swings.
void ControllerClatteringUpdate(Ctx*) {
  const uint32_t pause = pause_.get();
  if (pause != 0 && (pause & 2u) == 0) return;
  const bool pressed = mem_read32(kPadTrgButton) != 0;
  bool stick_moved = false;  // once set, it counts for the later slots of this pass too
  for (uint32_t n = 0; n < kSlots; ++n) {
    const GuestAddr s = slot_addr(n);
    if (read_s32(s + kState) != kRunning) continue;
    uint8_t now[4];
    bool swung = false;
    for (uint32_t i = 0; i < 4; ++i) {
      now[i] = mem_read8(kPadRecords + kStickBytes[i]);
      const int32_t d = static_cast<int32_t>(now[i]) - static_cast<int32_t>(mem_read8(s + kStick + i));
      swung |= d >= kStickSwing || d <= -kStickSwing;
    }
    if (swung) {
      for (uint32_t i = 0; i < 4; ++i) mem_write8(s + kStick + i, now[i]);
      stick_moved = true;
    }
    if (!pressed && !stick_moved) {
      const int32_t idle = step(read_s32(s + kIdleCount), 1);
      write_s32(s + kIdleCount, idle);
      if (idle >= read_s32(s + kIdleLimit)) {
        write_s32(s + kIdleCount, 0);
        const int32_t meter = step(read_s32(s + kMeter), -1);
        write_s32(s + kMeter, meter < 0 ? 0 : meter);
      }
    } else {
      write_s32(s + kMeter, step(read_s32(s + kMeter), 1));
      write_s32(s + kIdleCount, 0);
    }
    const int32_t time = step(read_s32(s + kTime), -1);
    write_s32(s + kTime, time);
    if (time == 0) {
      write_s32(s + kState, kTimedOut);
    } else if (read_s32(s + kMeter) >= read_s32(s + kGoal)) {
      write_s32(s + kState, kGoalReached);
    }
  }
}

}  // namespace gm3::game
