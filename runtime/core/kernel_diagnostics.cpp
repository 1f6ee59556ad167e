// The spin point of the game's polling loops and the kernel's diagnostic dumps.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "runtime/core/dma.h"
#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"
#include "runtime/core/kernel_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/timed_sections.h"

namespace gm3 {

using namespace kernel_detail;

namespace {

// Counts repeated passes in total, not in a row: a pass that differs does not reset the count,
// only reaching the limit does.
constexpr uint32_t kSpinSleepPasses = 2000;
constexpr uint64_t kMfifoLogPasses = 200000;

// Guest words the kernel-state dump shows.
constexpr uint32_t kGaMainTimer = 0x01C8D730;
constexpr uint32_t kSdAdsPhase = 0x01943884;
constexpr uint32_t kPreLoadPhase = 0x01942B70;
constexpr uint32_t kAdsOpenSync = 0x01943888;
// Base of a block of status words; the dump reads it at +0, +64 and +80.
constexpr uint32_t kEeStat = 0x01943A40;
constexpr uint32_t kFlSlotIndex = 0x0193E314;
constexpr uint32_t kWaitVsyncState = 0x0192E790;

// One record serves all guest threads and all loops, so a pass of another loop in between makes
// the next pass of this one count as changed.
struct SpinState {
  uint32_t last_pc = 0;
  uint64_t last_hash = 0;
  uint32_t pass_count = 0;
  uint32_t sleep_count = 0;
  uint64_t mfifo_count = 0;
  int32_t log_left = 0;
};
SpinState g_spin;

bool mfifo_debug() {
  // The environment is read once, at the first call; setting the variable later has no effect.
  static const bool on = std::getenv("GM3_MFIFODBG") != nullptr;
  return on;
}

const char* wait_type_name(uint32_t type) {
  switch (type) {
    case kWaitNone: return "-";
    case kWaitSleep: return "sleep";
    case kWaitSema: return "sema";
    default: return "?";
  }
}

const char* guest_function_name_at(uint32_t pc) {
  const auto table = guest_function_table();
  // Finds the first function that starts past pc, then steps back to the one before it, so the
  // table must be sorted by address. With functions at 0x1000 and 0x2000, pc 0x1800 finds 0x2000
  // and yields the name at 0x1000. Ends of functions are not checked: an address past the last one
  // still gets its name.
  auto it = std::upper_bound(table.begin(), table.end(), pc,
                             [](uint32_t a, const GuestFunction& f) { return a < static_cast<uint32_t>(f.guest_addr); });
  if (it == table.begin()) return "?";
  --it;
  return it->name ? it->name : "?";
}

}  // namespace

namespace kernel_detail {
// Fresh kernel tables need this, or the first pass of a new run could match the registers of the
// old one.
void reset_spin_state() { g_spin = SpinState(); }
}  // namespace kernel_detail

void spin_point(Ctx* ctx, uint32_t pc) {
  SpinState& s = g_spin;
  if (s.log_left > 0) {
    --s.log_left;
    log_printf("spin pc=%08X thread=%d cur=%d in_irq=%d r2=%08X r3=%08X [r3]=%08X r5=%08X ra=%08X sp=%08X", pc,
               static_cast<int>(ctx->thread_id), ks().current_thread, ks().flags.in_irq, ctx->r32(kV0), ctx->r32(kV1),
               mem_read32(ctx->r32(kV1)), ctx->r32(kA1), ctx->ra(), ctx->sp());
  }
  uint64_t hash = 0;
  // Takes in the low 64 bits of r1 to r25; the multiplication makes the order count, so two
  // registers swapping values change the hash. A loop that counts in one of these registers
  // therefore differs at each pass.
  for (int r = 1; r <= 25; ++r) hash = hash * 0x9E3779B97F4A7C15ull + ctx->gpr[r].ud[0];
  const bool spinning = pc == s.last_pc && hash == s.last_hash;
  s.last_pc = pc;
  s.last_hash = hash;
  if (!spinning) {
    const uint32_t before = s.pass_count++;
    // Time must advance for loops whose registers change too, but a tick at each pass would be
    // costly: passes 256, 512 and so on run it.
    if ((before & 0xFF) == 0xFF) {
      vsync_tick();
      preempt_check();
    }
    return;
  }
  if (mfifo_debug()) {
    ++s.mfifo_count;
    if (s.mfifo_count % kMfifoLogPasses == 0) {
      char label[32];
      std::snprintf(label, sizeof label, "spin %08X", pc);
      dump_mfifo(label);
    }
  }
  // A loop that spins waits for another thread or the blank: its ticks are waited for.
  vsync_tick_waited();
  preempt_check();
  // The first 1999 repeats return here and the 2000th goes on to sleep.
  if (++s.sleep_count < kSpinSleepPasses) return;
  s.sleep_count = 0;
  const uint64_t now = host_time_us();
  const uint64_t due = ks().next_vsync_due;
  // Guards the unsigned subtraction below, which would wrap to a huge sleep once the due time has
  // passed.
  if (now < due) {
    ++ks().spin_sleeps[pc];
    TimedScope sleeping(TimedSection::kSleep);
    // Rounds down so as not to ask for a sleep past the due time: 5700 us left gives 5 ms, and 700
    // us gives 0, which only yields.
    host_sleep_ms(static_cast<uint32_t>((due - now) / 1000));
  }
  // The blank may have come due during the sleep; running it now lets a thread it wakes take over
  // before the loop polls again.
  vsync_tick_waited();
  preempt_check();
}

void dump_polling_loops() {
  auto& sleeps = ks().spin_sleeps;
  std::vector<std::pair<uint64_t, uint32_t>> rows;
  rows.reserve(sleeps.size());
  for (const auto& [pc, count] : sleeps) rows.emplace_back(count, pc);
  // Most sleeps first; equal counts go by lower address, so the order does not depend on the
  // map's.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second > b.second;
  });
  log_printf("--- polling loops that slept (last window) ---");
  for (size_t i = 0; i < rows.size() && i < 8; ++i)
    log_printf("  %6llu sleeps at %08X in %s", static_cast<unsigned long long>(rows[i].first), rows[i].second,
               guest_function_name_at(rows[i].second));
  // Starts the next window: each dump covers only the sleeps since the one before.
  sleeps.clear();
}

void dump_threads() {
  KernelState& k = ks();
  for (int i = 1; i < kThreadCount; ++i) {
    const GuestThread& t = k.threads[i];
    if (t.in_use != 1) continue;
    log_printf("  thread %d entry=%08X prio=%d status=%X wait=%s(%d) wakeups=%d%s", i, t.entry, t.priority, t.status,
               wait_type_name(t.wait_type), static_cast<int>(t.wait_id), t.wakeup_count,
               i == k.current_thread ? " <- current" : "");
  }
  for (int i = 1; i < kSemaCount; ++i) {
    const GuestSema& s = k.semas[i];
    if (!s.in_use || s.waiters.empty()) continue;
    log_printf("  sema %d count=%d waiters=%zu", i, s.count, s.waiters.size());
  }
}

void dump_kernel_state() {
  KernelState& k = ks();
  log_printf("  kernel: in_irq=%d intc_mask=%08X intc_stat=%08X dmac_mask=%08X dispatch_disabled=%d frame=%u vsync-counter=%08X",
             k.flags.in_irq, intc_mask(), intc_stat(), k.dmac_mask, 0, k.vsync_frame, mem_read32(kGaMainTimer));
  // Arms the log in spin_point: its next five calls print their registers, showing where the guest
  // is polling after this dump.
  g_spin.log_left = 5;
  log_printf("  loader: ads_state(gp+17044)=%d fs_loading(gp+13696)=%d cdlock(gp+17048)=%08X iopstat(gp+17488): +0=%08X "
             "+64=%08X +80=%08X  flslot=%d",
             static_cast<int32_t>(mem_read32(kSdAdsPhase)), static_cast<int32_t>(mem_read32(kPreLoadPhase)),
             mem_read32(kAdsOpenSync), mem_read32(kEeStat), mem_read32(kEeStat + 64), mem_read32(kEeStat + 80),
             static_cast<int32_t>(mem_read32(kFlSlotIndex)));
  log_printf("  vblank irq raised %llu, handlers called %llu; vsync wait flag(0192E790)=%08X",
             static_cast<unsigned long long>(k.irq_raised[2]), static_cast<unsigned long long>(k.irq_handled[2]),
             mem_read32(kWaitVsyncState));
  for (int i = 1; i < kHandlerCount; ++i) {
    const IntcHandler& h = k.intc[i];
    if (!h.in_use) continue;
    log_printf("  intc handler %d: cause %d fn %08X enabled %d", i, static_cast<int>(h.cause), h.handler, h.enabled);
  }
}

}  // namespace gm3
