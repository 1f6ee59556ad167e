// The vsync tick, INTC and DMAC interrupt delivery, alarms, guest callbacks and the waits
// that sleep the host thread up to the next tick.
#include <algorithm>

#include "runtime/core/dispatcher.h"
#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"
#include "runtime/core/kernel_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/timed_sections.h"
#include "runtime/iop/iop.h"

namespace gm3 {

using namespace kernel_detail;

namespace {

constexpr uint64_t kVsyncPeriodUs = 16683;
constexpr uint64_t kVsyncRestartLateUs = 66733;
constexpr uint32_t kInterruptStackTop = 0x01FFBFF0;
constexpr uint32_t kCallbackStackTop = 0x01FF3FF0;
constexpr uint32_t kNestingStackBytes = 4096;
// Deeper nesting than this is a handler that keeps re-raising its own interrupt; its stacks
// would run into the callback stacks, and the host stack would run out.
constexpr int32_t kMaxInterruptDepth = 32;

void deliver_deferred_dmac() {
  KernelState& k = ks();
  while (k.flags.in_irq == 0 && k.dmac_deferred != 0) {
    const int channel = __builtin_ctz(k.dmac_deferred);
    k.dmac_deferred &= k.dmac_deferred - 1;
    dmac_raise(channel);
  }
}

// Runs guest code on a nested context (the interrupt or the callback context) with its own
// guest stack `stack_top` for this nesting level; the context is put back afterwards and
// DMAC interrupts deferred meanwhile are delivered. Returns the low 32 bits of v0. The function
// is one the game registered, a word of its memory: one that names no code runs nothing and
// answers 0, said once for `who`.
uint32_t run_nested(Ctx& c, uint32_t fn, uint32_t gp, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t stack_top,
                    bool callback, const char* who) {
  KernelState& k = ks();
  const Ctx saved = c;
  c.clear();
  c.set_a0(a0);
  c.set_a1(a1);
  c.set_a2(a2);
  c.set_gp(gp);
  c.set_sp(stack_top);
  c.thread_id = static_cast<uint32_t>(k.current_thread);
  if (callback) ++k.callback_depth;
  ++k.flags.in_irq;
  call_guest_from_data(&c, fn, who);
  --k.flags.in_irq;
  if (callback) --k.callback_depth;
  const uint32_t result = c.v0();
  c = saved;
  deliver_deferred_dmac();
  return result;
}

// Runs a guest handler on the interrupt context, one stack level below the running one.
void run_handler(uint32_t handler, uint32_t gp, uint32_t a0, uint32_t a1, uint32_t a2, const char* who) {
  KernelState& k = ks();
  if (k.flags.in_irq >= kMaxInterruptDepth) {
    log_printf("interrupt handler %08X not run: handlers nested %d deep", handler, k.flags.in_irq);
    return;
  }
  run_nested(k.interrupt_ctx, handler, gp, a0, a1, a2,
             kInterruptStackTop - static_cast<uint32_t>(k.flags.in_irq) * kNestingStackBytes, false, who);
}

void sleep_in_section(uint64_t us) {
  TimedScope sleeping(TimedSection::kSleep);
  host_sleep_ms(static_cast<uint32_t>(us / 1000));
}

}  // namespace

namespace {

// `waited`: the guest waited for this tick (every thread waiting, a VSync wait, a spinning
// poll), so the console frame that ends was one at the console's pace, not one whose blank
// passed while a walk ran. The threads other than the frame thread then have a fresh work
// share for the console frame that begins: work spread over many blanks, such as a loading or
// decoding thread's while the frame thread waits for it, has a share each console frame, and
// runs handed over within one frame stay in that frame's one share. The frame thread's own
// share is the game loop's to open at each of its frames; when a console frame ends with none
// opened since the blank before (start-up, a movie or a load that runs many blanks inside one
// frame of the game loop), the frame thread's share is renewed too, so that its work, the
// hardware's included, has a share each console frame. The IOP's share is opened as the other
// threads' is.
void vsync_tick_at(uint64_t now, bool waited) {
  KernelState& k = ks();
  if (now < k.next_vsync_due) return;
  k.flags.in_tick = true;
  ++k.vsync_frame;
  if (waited) {
    const bool frame_thread_runs = k.current_thread == k.frame_thread;
    if (frame_thread_runs) work_share_open_kept();
    else work_share_open();
    work_share_open_iop();
    if (!k.frame_opened_since_blank) {
      if (frame_thread_runs) work_share_open();
      else work_share_open_kept();
    }
    k.frame_opened_since_blank = false;
  }
  if (now - k.next_vsync_due < kVsyncRestartLateUs) k.next_vsync_due += kVsyncPeriodUs;
  else k.next_vsync_due = now + kVsyncPeriodUs;
  host_deadline_set(k.next_vsync_due);
  if (k.vsync_flag_addr != 0) mem_write32(k.vsync_flag_addr, 1);
  // The register image itself: reading CSR through the guest path would run this tick again.
  if (k.vsync_csr_addr != 0) mem_write64(k.vsync_csr_addr, gs_priv_read64(reg::kGsCsr));
  intc_raise(2);
  gs_vsync_frame_end();
  for (int i = 0; i < kAlarmCount; ++i) {
    GuestAlarm& a = k.alarms[i];
    if (!a.in_use || a.due > now) continue;
    const GuestAlarm fired = a;
    a = GuestAlarm();
    run_handler(fired.handler, fired.gp, static_cast<uint32_t>(i), fired.ticks, fired.arg,
                "the kernel's alarm handler");
  }
  intc_raise(3);
  k.flags.in_tick = false;
}

}  // namespace

namespace {
void vsync_tick(bool waited) {
  KernelState& k = ks();
  if (k.flags.in_irq > 0 || k.flags.in_tick) return;
  iop_catch_up();
  vsync_tick_at(host_time_us(), waited);
}
}  // namespace

void vsync_tick() { vsync_tick(false); }

namespace kernel_detail {
void vsync_tick_check_fast() {
  const uint64_t now = host_time_us_fast();
  if (now >= ks().next_vsync_due) vsync_tick_at(now, false);
}
void vsync_tick_waited() { vsync_tick(true); }
}  // namespace kernel_detail

void intc_raise(int line) {
  KernelState& k = ks();
  const uint32_t bit = 1u << (line & 31);
  intc_stat() |= bit;
  ++k.irq_raised[line & 15];
  if (!(intc_mask() & bit)) return;
  for (int i = 0; i < kHandlerCount; ++i) {
    const IntcHandler& h = k.intc[i];
    if (!h.in_use || !h.enabled || h.cause != static_cast<uint32_t>(line)) continue;
    ++k.irq_handled[line & 15];
    const IntcHandler copy = h;  // the handler may remove its own record
    run_handler(copy.handler, copy.gp, static_cast<uint32_t>(line), copy.arg, 0, "the kernel's INTC handler");
  }
}

void dmac_raise(int channel) {
  KernelState& k = ks();
  if (channel < 0 || channel > 31) return;
  const uint32_t bit = 1u << channel;
  if (!(k.dmac_mask & bit)) return;
  if (k.flags.in_irq > 0) {
    k.dmac_deferred |= bit;
    return;
  }
  for (int i = 0; i < kHandlerCount; ++i) {
    const IntcHandler& h = k.dmac[i];
    if (!h.in_use || !h.enabled || h.cause != static_cast<uint32_t>(channel)) continue;
    const IntcHandler copy = h;
    run_handler(copy.handler, copy.gp, static_cast<uint32_t>(channel), copy.arg, 0, "the kernel's DMAC handler");
  }
}

bool in_interrupt() { return ks().flags.in_irq > 0; }

uint32_t run_guest_callback(uint32_t fn, uint32_t gp, uint32_t a0, uint32_t a1, uint32_t a2) {
  KernelState& k = ks();
  if (k.flags.in_irq >= kMaxInterruptDepth) {
    log_printf("guest callback %08X not run: handlers nested %d deep", fn, k.flags.in_irq);
    return 0;
  }
  return run_nested(k.callback_ctx, fn, gp, a0, a1, a2,
                    kCallbackStackTop - static_cast<uint32_t>(k.callback_depth) * kNestingStackBytes, true,
                    "the kernel's callback");
}

void idle_until_tick() {
  KernelState& k = ks();
  const int64_t remaining = static_cast<int64_t>(k.next_vsync_due) - static_cast<int64_t>(host_time_us());
  if (remaining >= 1000) sleep_in_section(static_cast<uint64_t>(std::min<int64_t>(remaining, 20000)));
  vsync_tick_waited();
}

void wait_vsync() {
  KernelState& k = ks();
  const uint32_t target = k.vsync_frame + 1;
  if (target == 0) return;
  do {
    const uint64_t now = host_time_us();
    if (k.next_vsync_due > now) sleep_in_section(k.next_vsync_due - now);
    vsync_tick_waited();
    preempt_check();
  } while (k.vsync_frame < target);
}

uint64_t vsync_frame() { return ks().vsync_frame; }
void set_vsync_frame(uint32_t frame) { ks().vsync_frame = frame; }

}  // namespace gm3
