// The loops of refused.cpp, each taking its cost per step: directly, through a callee that
// takes (in this file, and in taken_callee.cpp, another translation unit), through a lambda (or
// a lambda that calls one).
// None is listed.
#include <cstdint>

#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3 {

bool probe_pay_for_record(uint32_t record);  // taken_callee.cpp

static bool probe_pay_for_word(const char* routine) { return work_take(4, routine); }
static bool probe_pay_twice(const char* routine) { return probe_pay_for_word(routine) && probe_pay_for_word(routine); }

uint32_t probe_taken(Ctx* ctx, uint32_t record, uint32_t head, uint32_t text) {
  uint32_t sum = 0;
  const int32_t n = static_cast<int32_t>(mem_read32(record));
  for (int32_t i = 0; i < n && work_take(3, "probe_taken"); ++i) {  // passes
    sum += mem_read8(record + 4 + static_cast<uint32_t>(i));
  }
  for (uint32_t p = head; p != 0; p = mem_read32(p)) {  // passes
    if (!probe_pay_twice("probe_taken")) break;
    ++sum;
  }
  while (mem_read8(text) != 0) {  // passes
    if (!probe_pay_for_record(text)) break;
    ++text;
  }
  const auto pay = [&]() { return work_take(1, "probe_taken"); };
  const auto pay_now_and_then = [&](uint32_t at) { return (at & 63) != 0 || pay(); };
  for (uint32_t at = text; mem_read8(at) != 0 && pay_now_and_then(at); ++at) ++sum;  // passes
  for (;;) {  // passes
    if (mem_read32(text) == 0 || !pay()) break;
    text += 4;
  }
  for (uint32_t i = 0; i < ctx->gpr[4].uw[0]; ++i) {  // passes
    if (!work_take(2, "probe_taken")) return sum;
    sum += i;
  }
  return sum;
}

// Two paths, each of which takes: the whole cost while the share has it, else what it has.
static bool probe_pay_cut(uint32_t n) {
  const uint64_t room = work_share_left();
  work_take(room < n ? room : n, "probe_pay");
  return room >= n;
}
static bool probe_pay_either(uint32_t n) {
  if (n <= work_share_left()) {
    work_take(n, "probe_pay");
    return true;
  }
  return probe_pay_cut(n);
}

uint32_t probe_paid_either_way(uint32_t head) {
  uint32_t sum = 0;
  for (uint32_t p = head; p != 0; p = mem_read32(p)) {  // passes
    if (!probe_pay_either(8)) break;
    ++sum;
  }
  return sum;
}

// A thread's service loop that sleeps at each pass (a wake-up made by another thread's step
// starts each one), the kernel call made directly or handed by name to a call helper.
void SleepThread(Ctx* ctx);
void WaitSema(Ctx* ctx);
void probe_call(Ctx* ctx, void (*fn)(Ctx*));

void probe_thread(Ctx* ctx, uint32_t ring) {
  for (;;) {  // passes
    probe_call(ctx, SleepThread);
    if (mem_read32(ring) == mem_read32(ring + 4)) continue;
    mem_write32(ring, mem_read32(ring) + 1);
  }
}

void probe_callback_thread(Ctx* ctx, uint32_t word) {
  while (mem_read32(word) != 0) {  // passes
    WaitSema(ctx);
    mem_write32(word + 4, 1);
  }
}

}  // namespace gm3
