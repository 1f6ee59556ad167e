// The EE kernel's system calls: the SYSCALL entry and the calls on the kernel tables.
#include <cstdio>
#include <cstdlib>

#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"
#include "runtime/core/kernel_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/startup.h"
#include "runtime/iop/iop.h"

namespace gm3 {

using namespace kernel_detail;

namespace {

constexpr int32_t kSemaEmpty = -419;
constexpr uint32_t kFail = static_cast<uint32_t>(-1);

bool valid_thread_id(uint32_t id) { return id < static_cast<uint32_t>(kThreadCount); }
uint32_t self_if_zero(uint32_t id) { return id == 0 ? static_cast<uint32_t>(ks().current_thread) : id; }

uint32_t add_handler(IntcHandler* table, const Ctx* ctx) {
  for (int i = 1; i < kHandlerCount; ++i) {
    IntcHandler& h = table[i];
    if (h.in_use) continue;
    h.in_use = 1;
    h.cause = ctx->a0();
    h.handler = ctx->a1();
    h.arg = ctx->a3();
    h.gp = ctx->gp();
    h.enabled = 1;
    return static_cast<uint32_t>(i);
  }
  return kFail;
}

void remove_handler(IntcHandler* table, uint32_t index) {
  if (index < static_cast<uint32_t>(kHandlerCount)) table[index] = IntcHandler();
}

// Sets or clears one bit; 1 when the bit changed, else 0.
uint32_t change_mask_bit(uint32_t& mask, uint32_t bit_number, bool set) {
  const uint32_t bit = 1u << (bit_number & 31);
  const bool was_set = (mask & bit) != 0;
  if (set) mask |= bit;
  else mask &= ~bit;
  return was_set != set ? 1 : 0;
}

uint32_t set_alarm(const Ctx* ctx) {
  KernelState& k = ks();
  for (int i = 1; i < kAlarmCount; ++i) {
    GuestAlarm& a = k.alarms[i];
    if (a.in_use) continue;
    a.in_use = 1;
    a.ticks = static_cast<uint16_t>(ctx->a0());
    a.handler = ctx->a1();
    a.arg = ctx->a2();
    a.gp = ctx->gp();
    a.due = host_time_us() + static_cast<uint64_t>(ctx->a0()) * 64;
    return static_cast<uint32_t>(i);
  }
  return kFail;
}

void exit_thread(bool delete_it) {
  KernelState& k = ks();
  const int id = k.current_thread;
  GuestThread& t = k.threads[id];
  t.status = kDormant;
  if (delete_it) t.in_use = 0;
  ready_queue_sync(id);
  schedule();
  log_printf("thread %d resumed after exit", id);
}

[[gnu::noinline]] void refer_thread_status(uint32_t id, uint32_t out, Ctx* ctx) {
  if (!valid_thread_id(id)) {
    ctx->set_v0(kFail);
    return;
  }
  const GuestThread& t = ks().threads[id];
  if (out != 0) {
    const uint32_t words[12] = {t.status, t.entry, t.stack, t.stack_size, t.gp,
                                static_cast<uint32_t>(t.init_priority), static_cast<uint32_t>(t.priority),
                                t.attr, t.option, t.wait_type, t.wait_id, static_cast<uint32_t>(t.wakeup_count)};
    for (int i = 0; i < 12; ++i) mem_write32(out + 4 * i, words[i]);
  }
  ctx->set_v0(t.status);
}

// The calls below that build whole records are kept out of line: the system-call path stays
// small (no stack frame for a thread record on every call).
[[gnu::noinline]] void delete_thread(uint32_t id) {
  KernelState& k = ks();
  if (valid_thread_id(id) && k.threads[id].status == kDormant && id != 1) {
    drop_fiber(k.threads[id]);
    k.threads[id] = GuestThread();
    ready_queue_sync(static_cast<int>(id));
  }
}

GuestSema* sema_in_use(uint32_t id) {
  if (id >= static_cast<uint32_t>(kSemaCount)) return nullptr;
  GuestSema& s = ks().semas[id];
  return s.in_use ? &s : nullptr;
}

[[gnu::noinline]] uint32_t create_sema(uint32_t param) {
  KernelState& k = ks();
  for (int i = 1; i < kSemaCount; ++i) {
    GuestSema& s = k.semas[i];
    if (s.in_use) continue;
    s = GuestSema();
    s.in_use = 1;
    s.max_count = static_cast<int32_t>(mem_read32(param + 4));
    s.count = s.init_count = static_cast<int32_t>(mem_read32(param + 8));
    s.attr = mem_read32(param + 16);
    s.option = mem_read32(param + 20);
    return static_cast<uint32_t>(i);
  }
  return kFail;
}

[[gnu::noinline]] void delete_sema(uint32_t id) {
  if (id >= static_cast<uint32_t>(kSemaCount)) return;
  KernelState& k = ks();
  GuestSema& s = k.semas[id];
  for (int32_t waiter : s.waiters) {
    if (valid_thread_id(static_cast<uint32_t>(waiter))) make_ready(k.threads[waiter]);
  }
  s = GuestSema();
}

// SignalSema: false for a bad id or a free slot.
bool signal_sema(uint32_t id) {
  GuestSema* s = sema_in_use(id);
  if (!s) return false;
  if (!s->waiters.empty()) {
    const int32_t waiter = s->waiters.front();
    s->waiters.pop_front();
    make_ready(ks().threads[waiter]);
  } else {
    ++s->count;
  }
  return true;
}

uint32_t wait_sema(uint32_t id) {
  GuestSema* s = sema_in_use(id);
  if (!s) return kFail;
  if (s->count >= 1) {
    --s->count;
    return id;
  }
  KernelState& k = ks();
  GuestThread& t = k.threads[k.current_thread];
  s->waiters.push_back(k.current_thread);
  t.status = kWaiting;
  t.wait_type = kWaitSema;
  t.wait_id = id;
  ready_queue_sync(t);
  schedule_now();
  return id;
}

[[gnu::noinline]] void refer_sema_status(uint32_t id, uint32_t out) {
  const GuestSema& s = ks().semas[id < static_cast<uint32_t>(kSemaCount) ? id : 0];
  const uint32_t words[6] = {static_cast<uint32_t>(s.count), static_cast<uint32_t>(s.max_count),
                             static_cast<uint32_t>(s.init_count), static_cast<uint32_t>(s.waiters.size()),
                             s.attr, s.option};
  for (int i = 0; i < 6; ++i) mem_write32(out + 4 * i, words[i]);
}

// Performs call n; true when the call is one that may switch afterwards.
bool perform(Ctx* ctx, uint32_t n, bool positive) {
  KernelState& k = ks();
  // The arguments are read where a call uses them.
  auto a0 = [ctx] { return ctx->a0(); };
  auto a1 = [ctx] { return ctx->a1(); };
  auto a2 = [ctx] { return ctx->a2(); };
  auto result = [ctx](uint32_t v) { ctx->set_v0(v); };
  switch (n) {
    case 1:
      log_printf("ResetEE");
      result(0);
      return false;
    case 2:
      log_printf("SetGsCrt interlace=%u mode=%u field=%u", a0(), a1(), a2());
      result(0);
      return false;
    case 4:
      log_printf("Exit(%d)", static_cast<int32_t>(a0()));
      exit_code() = static_cast<int32_t>(a0());
      std::fflush(stdout);
      std::fflush(stderr);
      std::exit(static_cast<int32_t>(a0()));
    case 6:
    case 7:
      log_printf("LoadExecPS2/ExecPS2 %08X - not supported", a0());
      result(kFail);
      return false;
    case 16: result(add_handler(k.intc, ctx)); return false;
    case 17: remove_handler(k.intc, a1()); result(0); return false;
    case 18: result(add_handler(k.dmac, ctx)); return false;
    case 19: remove_handler(k.dmac, a1()); result(0); return false;
    case 20: result(change_mask_bit(intc_mask(), a0(), true)); return false;
    case 21: result(change_mask_bit(intc_mask(), a0(), false)); return false;
    case 22: result(change_mask_bit(k.dmac_mask, a0(), true)); return false;
    case 23: result(change_mask_bit(k.dmac_mask, a0(), false)); return false;
    case 24:
    case 25: result(set_alarm(ctx)); return false;
    case 26:
    case 27:
      if (a0() < static_cast<uint32_t>(kAlarmCount)) k.alarms[a0()] = GuestAlarm();
      result(0);
      return false;
    case 32: create_thread(ctx); return false;
    case 33:
      delete_thread(a0());
      result(0);
      return false;
    case 34: start_thread(ctx); return false;
    case 35:
    case 36:
      exit_thread(n == 36);
      result(0);
      return false;
    case 37:
    case 38:
      if (valid_thread_id(a0()) && static_cast<int>(a0()) != k.current_thread) {
        GuestThread& t = k.threads[a0()];
        if (t.status & kWaiting && t.wait_type == kWaitSema) remove_waiter(t.wait_id, static_cast<int32_t>(a0()));
        t.status = kDormant;
        t.wait_type = kWaitNone;
        ready_queue_sync(t);
        drop_fiber(t);
      }
      result(0);
      return false;
    case 41:
    case 42: {
      const uint32_t id = self_if_zero(a0());
      if (!valid_thread_id(id)) {
        result(kFail);
        return false;
      }
      GuestThread& t = k.threads[id];
      result(static_cast<uint32_t>(t.priority));
      t.priority = static_cast<int32_t>(a1());
      t.ready_stamp = ++k.ready_counter;
      ready_queue_sync(t);
      return true;
    }
    // 43 and 44 (RotateThreadReadyQueue) have a path of their own: rotate_ready_queue.
    case 45:
    case 46:
      if (valid_thread_id(a0()) && k.threads[a0()].status == kWaiting) {
        GuestThread& t = k.threads[a0()];
        if (t.wait_type == kWaitSema) remove_waiter(t.wait_id, static_cast<int32_t>(a0()));
        make_ready(t);
      }
      result(0);
      return true;
    case 47: result(static_cast<uint32_t>(k.current_thread)); return false;
    case 48:
    case 49: refer_thread_status(self_if_zero(a0()), a1(), ctx); return false;
    case 50: {
      GuestThread& t = k.threads[k.current_thread];
      result(0);
      if (t.wakeup_count >= 1) {
        --t.wakeup_count;
      } else {
        t.status = kWaiting;
        t.wait_type = kWaitSleep;
        t.wait_id = 0;
        ready_queue_sync(t);
        schedule_now();
      }
      return false;
    }
    case 51:
    case 52: {
      if (!valid_thread_id(a0())) {
        result(kFail);
        return false;
      }
      GuestThread& t = k.threads[a0()];
      if (t.status == kWaiting && t.wait_type == kWaitSleep) make_ready(t);
      else ++t.wakeup_count;
      result(0);
      return true;
    }
    case 53:
    case 54: {
      const uint32_t id = self_if_zero(a0());
      if (!valid_thread_id(id)) {
        result(kFail);
        return false;
      }
      result(static_cast<uint32_t>(k.threads[id].wakeup_count));
      k.threads[id].wakeup_count = 0;
      return false;
    }
    case 55:
    case 56:
      if (valid_thread_id(a0())) {
        k.threads[a0()].status |= kSuspended;
        ready_queue_sync(static_cast<int>(a0()));
      }
      result(0);
      return true;
    case 57:
    case 58:
      if (valid_thread_id(a0())) {
        k.threads[a0()].status &= ~kSuspended;
        ready_queue_sync(static_cast<int>(a0()));
      }
      result(0);
      return true;
    case 60: {
      GuestThread& t = k.threads[1];
      t.entry = ctx->t0();
      t.stack = a1() == kFail ? 0x02000000u - a2() : a1();
      t.stack_size = a2();
      t.gp = a0();
      result(t.stack + t.stack_size - 672);
      return false;
    }
    case 61:
      k.heap_end = a1() == kFail ? k.threads[1].stack : a0() + a1();
      result(k.heap_end);
      return false;
    case 62: result(k.heap_end); return false;
    case 64: result(create_sema(a0())); return false;
    case 65: delete_sema(a0()); result(0); return false;
    case 66:
    case 67:
      if (!signal_sema(a0())) {
        result(kFail);
        return false;
      }
      result(a0());
      return true;
    case 68: result(wait_sema(a0())); return false;
    case 69:
    case 70: {
      GuestSema* s = sema_in_use(a0());
      if (!s) result(kFail);
      else if (s->count >= 1) --s->count, result(a0());
      else result(static_cast<uint32_t>(kSemaEmpty));
      return false;
    }
    case 71:
    case 72: refer_sema_status(a0(), a1()); result(a0()); return false;
    case 112: result(mem_read32(reg::kGsImr)); return false;
    case 113: mem_write64(reg::kGsImr, a0()); result(0); return false;
    case 115:
      k.vsync_flag_addr = a0();
      k.vsync_csr_addr = a1();
      result(0);
      return false;
    case 118: result(kFail); return false;
    case 119:
    case 120:
    case 121: result(1); return false;
    case 122: result(0x60000); return false;
    case 127: result(0x2000000); return false;
    case 63: case 76: case 77: case 90: case 91: case 92: case 93:
    case 97: case 100: case 104: case 116: case 124: case 126:
      result(0);
      return false;
    default:
      log_printf("unhandled syscall %s0x%X at %08X (a0=%08X a1=%08X)", positive ? "" : "-", n, ctx->pc, a0(), a1());
      result(0);
      return false;
  }
}

// The vsync tick at the end of a system call (outside handlers and the tick itself): the
// IOP's catch-up, then the clock only when the deadline watch (host_deadline_check) asks, and
// then the fast one; with a helper that wakes on time the tick is taken at most
// kHostTimeFastStaleUs after it is due.
inline void syscall_tick_check() {
  iop_catch_up();
  if (host_deadline_check()) [[unlikely]]
    vsync_tick_check_fast();
}

// The end of every call: the vsync tick's check (outside handlers and the tick itself), then
// the preemption check when a thread was made ready. Nearly always the flags are all clear
// and the tick's check is all there is. True when the preemption check switched away and
// back.
[[gnu::noinline]] bool preempt_check_switched() {
  const uint32_t switches = ks().switches;
  preempt_check();
  return ks().switches != switches;
}
inline bool end_of_call() {
  const KernelState& k = ks();
  if (flags_word(k.flags) == 0) [[likely]] {
    syscall_tick_check();
    if (flags_word(k.flags) == 0) [[likely]]
      return false;
  } else if (k.flags.in_irq == 0 && !k.flags.in_tick) {
    syscall_tick_check();
  }
  if (k.flags.in_irq == 0 && k.flags.wakeup_pending) return preempt_check_switched();
  return false;
}

// The running thread: the calling context's thread id when it names it (always, but in
// handlers, whose context is the kernel's), checked against the kernel's record by a branch.
// The work after it then depends on the context, which this thread wrote long ago, and not
// on the record, which the switch back to this thread has only just written: one thread's
// rotation does not wait for the other's.
inline int running_thread(const KernelState& k, [[maybe_unused]] const Ctx* ctx) {
#if defined(__x86_64__)
  const int id = static_cast<int>(ctx->thread_id);
  // The comparison is the compiler's to see through otherwise, and it would then use the
  // record's copy after it.
  asm goto("cmpl %0, %1\n\tjne %l[differ]" : : "r"(id), "r"(k.current_thread) : "cc" : differ);
  return id;
differ:
  return k.current_thread;
#else
  return k.current_thread;
#endif
}

// Hands the processor from `running` to `best`, and once the caller runs again, ends its
// call: true.
[[gnu::always_inline]] inline bool switch_and_end_call(int running, int best) {
  switch_to(running, best);
  end_of_call();
  return true;
}

// RotateThreadReadyQueue (43, 44), the call a thread gives the processor away with, on a
// path of its own: the running thread gets a fresh stamp (the end of its priority's list)
// and, for a positive number, schedule runs without first putting the running thread ahead
// of its equals. True when the calling thread was switched away and is back.
[[gnu::noinline]] bool rotate_ready_queue(Ctx* ctx, int32_t number) {
  KernelState& k = ks();
  const int cur = running_thread(k, ctx);
  k.threads[cur].ready_stamp = ++k.ready_counter;
  int new_head = -1;
  const int rotated_priority = ready_queue_restamp(cur, new_head);
  ctx->set_v0(0);
  if (number >= 0) {
    if (k.flags.in_irq != 0) [[unlikely]] {
      k.rotate_pending = true;  // for the next schedule, as schedule itself returns at once
    } else {
      k.rotate_pending = false;
      int best = choose_best_after_rotation(rotated_priority, new_head);
      if (best < 0) [[unlikely]]
        best = idle_until_eligible();
      if (best != cur) [[likely]]
        return switch_and_end_call(cur, best);
      k.threads[best].status = kRunning;
    }
  }
  return end_of_call();
}

// Every other call.
[[gnu::noinline]] bool perform_call(Ctx* ctx, int32_t number) {
  const KernelState& k = ks();
  const uint32_t switches = k.switches;
  const bool positive = number >= 0;
  const uint32_t n = positive ? static_cast<uint32_t>(number) : 0u - static_cast<uint32_t>(number);
  const bool may_switch = perform(ctx, n, positive);
  if (may_switch && positive) schedule_now();
  const bool preempted = end_of_call();
  return preempted || ks().switches != switches;
}

inline bool dispatch_call(Ctx* ctx, int32_t number) {
  if (number == 43 || number == 44 || number == -43 || number == -44) return rotate_ready_queue(ctx, number);
  return perform_call(ctx, number);
}

// With --trace-syscalls every call is logged before it is performed.
[[gnu::noinline, gnu::cold]] bool traced_call(Ctx* ctx, int32_t number) {
  const bool positive = number >= 0;
  const uint32_t n = positive ? static_cast<uint32_t>(number) : 0u - static_cast<uint32_t>(number);
  log_printf("syscall %s%02X a0=%08X a1=%08X (thread %d)", positive ? "" : "-", n, ctx->a0(), ctx->a1(),
             ks().current_thread);
  return dispatch_call(ctx, number);
}

}  // namespace

}  // namespace gm3

// The system call itself; true when the calling thread was switched away and is back (the
// entry below returns differently then).
extern "C" bool gm3_ee_syscall_body(gm3::Ctx* ctx) {
  using namespace gm3;
  const int32_t number = ctx->s32(kV1);
  if (*ks().trace_syscalls) [[unlikely]]
    return traced_call(ctx, number);
  return dispatch_call(ctx, number);
}

// The kernel entry. After a switch the thread returns to a caller that the processor's
// return predictions do not know (they hold the return addresses of the thread that ran
// before), so on x86-64 Linux the entry returns by an indirect jump then, which the branch
// predictor learns, and by a plain return otherwise. Windows fibers switch inside the
// system's own routine, whose way back the predictions do not follow either way: there the
// jump measured slower, and the entry is plain.
#if defined(__x86_64__) && !defined(_WIN32)
asm(R"(
  .text
  .p2align 4
  .globl gm3_ee_syscall
  .hidden gm3_ee_syscall
  .type gm3_ee_syscall, @function
gm3_ee_syscall:
  .cfi_startproc
  subq $8, %rsp
  .cfi_adjust_cfa_offset 8
  call gm3_ee_syscall_body@PLT
  addq $8, %rsp
  .cfi_adjust_cfa_offset -8
  .cfi_remember_state
  testb %al, %al
  jz 1f
  popq %rcx
  .cfi_adjust_cfa_offset -8
  .cfi_register %rip, %rcx
  jmp *%rcx
1:
  .cfi_restore_state
  ret
  .cfi_endproc
  .size gm3_ee_syscall, .-gm3_ee_syscall
)");
#else
extern "C" void gm3_ee_syscall(gm3::Ctx* ctx) { gm3_ee_syscall_body(ctx); }
#endif
