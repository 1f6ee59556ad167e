// The IOP kernel libraries: interrupts, threads, time and alarms, semaphores, event flags
// and hardware timers. The handlers only change records; the time loop and the scheduler
// decide what runs when.
#include "runtime/iop/iop_kernel.h"

#include <algorithm>
#include <deque>

#include "runtime/core/log.h"
#include "runtime/iop/iop.h"

namespace gm3::iopk {
namespace {

// Kernel error codes are negative numbers kept as the unsigned word that goes into v0: -102 is
// 0xFFFFFF9A.
constexpr uint32_t kErrIntrDisabled = static_cast<uint32_t>(-102);
constexpr uint32_t kErrNoThread = static_cast<uint32_t>(-407);
constexpr uint32_t kErrNoSema = static_cast<uint32_t>(-408);
constexpr uint32_t kErrNoEventFlag = static_cast<uint32_t>(-409);
constexpr uint32_t kErrSemaZero = static_cast<uint32_t>(-419);
constexpr uint32_t kErrEventCondition = static_cast<uint32_t>(-421);
constexpr uint32_t kErrWaitDeleted = static_cast<uint32_t>(-425);
// The answer when a table of semaphores, event flags, timers or alarms has no free record;
// CreateThread answers kIopNoFreeRecord instead.
constexpr uint32_t kErrNoRecord = static_cast<uint32_t>(-1);

// Argument k of the call, counted from register a0.
uint32_t a(const IopRegs& r, int k) { return r.gpr[kIopA0 + k]; }
void ret(IopRegs& r, uint32_t v) { r.gpr[kIopV0] = v; }

// The upper bound is the present length of the table, which grows as threads are created. A valid
// id may still name a free record, so handlers that need a live thread test in_use as well.
bool thread_id_valid(uint32_t id) { return id > 0 && id < g_iop.threads.size(); }
// Id 0 names the calling thread.
uint32_t thread_or_current(uint32_t id) { return id == 0 ? static_cast<uint32_t>(g_iop.current_thread) : id; }
bool record_id_valid(uint32_t id, int count) { return id > 0 && id < static_cast<uint32_t>(count); }

// Waiting needs a thread to park: with no current thread, or inside an interrupt handler
// (nested_depth above 0), no record may be set to waiting. Callers of block_current ask here
// first.
bool can_block() { return g_iop.nested_depth == 0 && g_iop.current_thread != 0; }

// Only marks the calling thread and asks for a switch; control still returns through the handler.
// Callers write v0 = 0 beforehand, and whoever ends the wait supplies the final v0 through
// iop_make_ready.
void block_current(uint32_t kind, uint32_t id) {
  IopThread& t = g_iop.threads[g_iop.current_thread];
  t.status = kIopWaiting;
  t.wait_kind = kind;
  t.wait_id = id;
  g_iop.yield = true;
  g_iop.need_reschedule = true;
}

// A thread in a wait list still waits there (it may have been ended or restarted since).
bool still_waiting(int32_t id, uint32_t kind, uint32_t object) {
  if (id <= 0 || static_cast<size_t>(id) >= g_iop.threads.size()) return false;
  const IopThread& t = g_iop.threads[id];
  // Kind and id are both compared because tables number their records separately: semaphore 3 and
  // event flag 3 share an id, and a restarted thread may by now wait on the other one.
  return t.in_use && t.status == kIopWaiting && t.wait_kind == kind && t.wait_id == object;
}

// Appends the calling thread to a wait list. A list holds a thread once: an entry that a wait
// which ended otherwise left there (TerminateThread leaves the id, and the thread, started anew,
// may wait again) goes first, so that a list never holds more entries than the thread table has
// records (kIopMaxThreads), whatever the modules do.
void append_waiter(std::deque<int32_t>& waiters) {
  const int32_t self = g_iop.current_thread;
  std::erase(waiters, self);
  waiters.push_back(self);
}

// Ends the wait of the threads still parked on this object and gives them result in v0. Stale
// entries are dropped without touching their threads.
void wake_all(std::deque<int32_t>& waiters, uint32_t kind, uint32_t object, uint32_t result) {
  std::deque<int32_t> list;
  // The swap leaves the object's list empty before the first thread is made ready.
  list.swap(waiters);
  for (int32_t id : list)
    if (still_waiting(id, kind, object)) iop_make_ready(id, result);
}

// The lowest free id of a record table (id 0 is never handed out), 0 when every record is taken.
template <typename Record, size_t N>
uint32_t free_record(const Record (&table)[N]) {
  // N counts the unused record 0, so the table of 8 hardware timers hands out ids 1 to 7 and the
  // eighth request gets 0.
  for (uint32_t id = 1; id < N; ++id)
    if (!table[id].in_use) return id;
  return 0;
}

// Deletes record a0 of a table of semaphores or event flags: its waiters wake with
// kErrWaitDeleted; an id outside the table answers no_record.
template <typename Record, size_t N>
void delete_waitable(IopRegs& r, Record (&table)[N], uint32_t wait_kind, uint32_t no_record) {
  const uint32_t id = a(r, 0);
  if (!record_id_valid(id, static_cast<int>(N))) return ret(r, no_record);
  Record& rec = table[id];
  // The waiters' v0 held the 0 written when they began to wait; it becomes kErrWaitDeleted, which
  // tells them that the object is gone and was not signalled.
  wake_all(rec.waiters, wait_kind, id, kErrWaitDeleted);
  rec.in_use = 0;
  ret(r, 0);
}

// Guest times are 64 bits with the low word first: 0x123456789 is stored as 0x23456789 at addr and
// 1 at addr + 4.
void store_time(uint32_t addr, uint64_t t) {
  iop_write_u32(addr, static_cast<uint32_t>(t));
  iop_write_u32(addr + 4, static_cast<uint32_t>(t >> 32));
}
// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t load_time(uint32_t addr) { return iop_read_u32(addr) | uint64_t{iop_read_u32(addr + 4)} << 32; }
// Multiplies in 64 bits before dividing, so that the fraction of cycles per microsecond counts:
// 1000 us give 36,864 cycles. The result is rounded down, so 1 us gives 36.
uint64_t usec_to_cycles(uint32_t us) { return uint64_t{us} * kIopCyclesPerSecond / 1000000; }

// Bit 0 of mode selects OR (one bit of the pattern is enough); otherwise all its bits must be set.
// With bits 0x0C and pattern 0x05, OR holds through bit 2 and AND fails. A pattern of 0 holds
// under AND and fails under OR.
bool event_condition(uint32_t bits, uint32_t pattern, uint32_t mode) {
  return (mode & 1) ? (pattern & bits) != 0 : (pattern & bits) == pattern;
}

}  // namespace

// ---- intrman ------------------------------------------------------------------------

void RegisterIntrHandler(IopRegs& r) {
  log_printf("IOP: interrupt handler for line %d: %08X", static_cast<int32_t>(a(r, 0)), a(r, 2));
  IopIntrLine& l = g_iop.lines[a(r, 0) & 63];
  l.handler = a(r, 2);
  l.arg = a(r, 3);
  l.mode = a(r, 1);
  // The registering code's gp is kept with the handler, since the interrupt can arrive while code
  // with another gp runs. Registering leaves the line's enabled state as it was.
  l.gp = r.gpr[kIopGp];
  ret(r, 0);
}

void ReleaseIntrHandler(IopRegs& r) {
  // Only the handler goes; the line's enabled state, argument and mode stay in the record.
  g_iop.lines[a(r, 0) & 63].handler = 0;
  ret(r, 0);
}

void EnableIntr(IopRegs& r) {
  g_iop.lines[a(r, 0) & 63].enabled = 1;
  ret(r, 0);
  // A line raised while it was disabled may be pending, so delivery is tried as soon as it is
  // enabled. The result is already in v0 by then.
  iop_deliver_interrupts();
}

void DisableIntr(IopRegs& r) {
  const uint32_t line = a(r, 0) & 63;
  if (a(r, 1) != 0) iop_write_u32(a(r, 1), g_iop.lines[line].enabled ? line : 0);
  g_iop.lines[line].enabled = 0;
  ret(r, 0);
}

void CpuDisableIntr(IopRegs& r) {
  const bool was_off = g_iop.intr_off;
  g_iop.intr_off = true;
  ret(r, was_off ? kErrIntrDisabled : 0);
}

void CpuEnableIntr(IopRegs& r) {
  g_iop.intr_off = false;
  ret(r, 0);
  iop_deliver_interrupts();
}

// Saves the former state at a0 for CpuResumeIntr, which makes the pairs nest: the outer call saves
// 0 and the inner one 1, so the inner resume leaves interrupts off and the outer one turns them on
// again.
void CpuSuspendIntr(IopRegs& r) {
  const bool was_off = g_iop.intr_off;
  if (a(r, 0) != 0) iop_write_u32(a(r, 0), was_off ? 1 : 0);
  g_iop.intr_off = true;
  ret(r, was_off ? kErrIntrDisabled : 0);
}

void CpuResumeIntr(IopRegs& r) {
  g_iop.intr_off = a(r, 0) != 0;
  ret(r, 0);
  // Lines raised during the suspended stretch have waited until now; without this call they would
  // stay pending until another event delivered them.
  iop_deliver_interrupts();
}

void QueryIntrContext(IopRegs& r) { ret(r, g_iop.intr_depth != 0 ? 1 : 0); }

// ---- thbase ---------------------------------------------------------------------------

void CreateThread(IopRegs& r) {
  // The parameter block at a0 holds five words: attr, option, entry, stack size and priority.
  const uint32_t p = a(r, 0);
  const int32_t id = iop_take_thread_slot();
  if (id == 0) {
    // The table is full: no thread, as when the kernel has no record left.
    if (g_iop.no_thread_record_said.first())
      log_printf("IOP: CreateThread: the thread table is full (%zu threads); no thread created", kIopMaxThreads - 1);
    return ret(r, kIopNoFreeRecord);
  }
  // The reference is bound only after the slot is taken, because taking one can lengthen the
  // thread table.
  IopThread& t = g_iop.threads[static_cast<size_t>(id)];
  // A slot can be reused, so the record is reset first; otherwise wake-ups or wait data of the
  // earlier thread would carry over.
  t = IopThread{};
  t.in_use = 1;
  t.status = kIopDormant;
  t.attr = iop_read_u32(p);
  t.option = iop_read_u32(p + 4);
  t.entry = iop_read_u32(p + 8);
  t.stack_size = iop_read_u32(p + 12);
  t.priority = t.initial_priority = static_cast<int32_t>(iop_read_u32(p + 16));
  t.gp = r.gpr[kIopGp];
  // Stacks come from the top of the heap, while iop_alloc serves from the bottom. With free memory
  // up to 0x1F8000, a stack of 0x800 bytes starts at 0x1F7800. The heap rounds the block up to 256
  // bytes, but stack_size keeps the requested figure.
  t.stack_base = iop_alloc_sys_memory(t.stack_size, kIopAllocHighest, 0);
  // Said for each of the first threads (a module's few), then at each power of two.
  const uint64_t created = ++g_iop.threads_created;
  // The power-of-two test clears the lowest set bit: 128 & 127 is 0 and gets a line, 100 & 99 is
  // 96 and does not. The log thus grows with the logarithm of the number of creations.
  if (created <= kIopInitialThreads)
    log_printf("IOP: thread %d created (entry %08X, priority %d, stack %u)", static_cast<int>(id), t.entry, t.priority,
               t.stack_size);
  else if ((created & (created - 1)) == 0)
    log_printf("IOP: %llu threads created so far", static_cast<unsigned long long>(created));
  ret(r, static_cast<uint32_t>(id));
}

void DeleteThread(IopRegs& r) {
  const uint32_t id = a(r, 0);
  if (thread_id_valid(id) && g_iop.threads[id].in_use) {
    // The stack address is read from the record, so the stack is freed before the slot is given
    // back. An unknown id changes nothing and still answers 0.
    iop_free(g_iop.threads[id].stack_base);
    iop_release_thread_slot(static_cast<int32_t>(id));
  }
  ret(r, 0);
}

void StartThread(IopRegs& r) {
  const uint32_t id = a(r, 0), arg = a(r, 1);
  if (!thread_id_valid(id) || !g_iop.threads[id].in_use) return ret(r, kErrNoThread);
  ret(r, 0);
  IopThread& t = g_iop.threads[id];
  // Starts from cleared registers, so a restarted thread sees nothing of its former run.
  t.regs = IopRegs{};
  t.regs.gpr[kIopA0] = arg;
  t.regs.gpr[kIopGp] = t.gp;
  // The stack grows down from its end, with 48 bytes left above the first sp: base 0x1F7800 and
  // size 0x800 give 0x1F7FD0.
  t.regs.gpr[kIopSp] = t.stack_base + t.stack_size - 48;
  // An entry function that simply returns jumps to this address, which ends the thread as an exit
  // does.
  t.regs.gpr[kIopRa] = kIopReturnThread;
  t.regs.pc = t.entry;
  t.regs.next_pc = t.entry + 4;
  // A restart undoes earlier priority changes and forgets wake-ups counted while the thread was
  // dormant.
  t.priority = t.initial_priority;
  t.wakeup_count = 0;
  iop_make_ready(static_cast<int32_t>(id), 0);
}

// The thread becomes dormant but keeps its record and stack, so StartThread can run it again;
// DeleteThread is what frees them.
void ExitThread(IopRegs& r) {
  ret(r, 0);
  if (g_iop.current_thread == 0) return;
  IopThread& t = g_iop.threads[g_iop.current_thread];
  t.status = kIopDormant;
  t.wait_kind = kIopWaitNone;
  g_iop.yield = true;
  g_iop.need_reschedule = true;
}

void TerminateThread(IopRegs& r) {
  const uint32_t id = a(r, 0);
  if (thread_id_valid(id)) {
    // Changing the status is enough to cancel a wait: the id may remain in a waiter list, where
    // still_waiting rejects it when a signal or flag comes.
    g_iop.threads[id].status = kIopDormant;
    g_iop.threads[id].wait_kind = kIopWaitNone;
  }
  ret(r, 0);
}

void ChangeThreadPriority(IopRegs& r) {
  // With no current thread, id 0 stays 0 and fails the check below, so nothing changes.
  const uint32_t id = thread_or_current(a(r, 0));
  if (thread_id_valid(id)) {
    IopThread& t = g_iop.threads[id];
    // A priority of 0 restores the one given at creation: a thread created at 30 and moved to 12
    // returns to 30.
    t.priority = a(r, 1) == 0 ? t.initial_priority : static_cast<int32_t>(a(r, 1));
    g_iop.need_reschedule = true;
  }
  ret(r, 0);
}

void RotateThreadReadyQueue(IopRegs& r) {
  if (g_iop.current_thread != 0) {
    // Only the caller gets a new stamp, the next value of the counter; other threads keep theirs.
    g_iop.threads[g_iop.current_thread].ready_stamp = ++g_iop.ready_counter;
    g_iop.need_reschedule = true;
  }
  ret(r, 0);
}

void GetThreadId(IopRegs& r) { ret(r, static_cast<uint32_t>(g_iop.current_thread)); }

void ReferThreadStatus(IopRegs& r) {
  const uint32_t id = thread_or_current(a(r, 0)), out = a(r, 1);
  if (!thread_id_valid(id) || !g_iop.threads[id].in_use) return ret(r, kErrNoThread);
  const IopThread& t = g_iop.threads[id];
  if (out != 0) {
    // The order of these words is the layout the guest reads, 48 bytes in all. An out address of 0
    // only checks that the thread exists.
    const uint32_t words[12] = {t.attr,
                                t.option,
                                t.status,
                                t.entry,
                                t.stack_base,
                                t.stack_size,
                                t.gp,
                                static_cast<uint32_t>(t.initial_priority),
                                static_cast<uint32_t>(t.priority),
                                t.wait_kind,
                                t.wait_id,
                                static_cast<uint32_t>(t.wakeup_count)};
    for (int k = 0; k < 12; ++k) iop_write_u32(out + 4 * k, words[k]);
  }
  ret(r, 0);
}

void SleepThread(IopRegs& r) {
  ret(r, 0);
  IopThread& t = g_iop.threads[g_iop.current_thread];
  // Wake-ups that came early are used up first: after two of them, two sleeps return at once and
  // the third one waits.
  if (t.wakeup_count > 0) {
    --t.wakeup_count;
    return;
  }
  if (!can_block()) {
    log_printf("IOP: blocking call (wait %d) outside a thread ignored", 1);
    return;
  }
  block_current(kIopWaitSleep, 0);
}

void WakeupThread(IopRegs& r) {
  const uint32_t id = a(r, 0);
  if (thread_id_valid(id) && g_iop.threads[id].in_use) {
    IopThread& t = g_iop.threads[id];
    // A thread that is not asleep, even one waiting on a semaphore, is not disturbed; the wake-up
    // is counted for its next SleepThread.
    if (t.status == kIopWaiting && t.wait_kind == kIopWaitSleep) iop_make_ready(static_cast<int32_t>(id), 0);
    else ++t.wakeup_count;
  }
  ret(r, 0);
}

void CancelWakeupThread(IopRegs& r) {
  const uint32_t id = thread_or_current(a(r, 0));
  if (!thread_id_valid(id)) return ret(r, kErrNoThread);
  IopThread& t = g_iop.threads[id];
  const int32_t old = t.wakeup_count;
  t.wakeup_count = 0;
  // Returns how many wake-ups were discarded.
  ret(r, static_cast<uint32_t>(old));
}

void DelayThread(IopRegs& r) {
  ret(r, 0);
  const uint64_t d = usec_to_cycles(a(r, 0));
  if (!can_block()) {
    g_iop.cycle += d;  // nobody to wait: the time passes at once
    return;
  }
  // A delay of 0 still waits one cycle, so the wake time lies after the present: at cycle 1000 it
  // is 1001.
  g_iop.threads[g_iop.current_thread].wake_cycle = g_iop.cycle + d + (d == 0 ? 1 : 0);
  block_current(kIopWaitDelay, 0);
}

void GetSystemTime(IopRegs& r) {
  store_time(a(r, 0), g_iop.cycle);
  ret(r, 0);
}

void SetAlarm(IopRegs& r) {
  const uint64_t t = load_time(a(r, 0));
  // Alarms are known by handler and argument, not by an id, so record 0 is used here too.
  for (IopAlarm& al : g_iop.alarms) {
    if (al.in_use) continue;
    // The time is relative and at least 100 cycles: at cycle 500, a request for 5 falls due at
    // 600. The initialiser goes by field order: in use, handler, argument, gp, due cycle.
    al = IopAlarm{1, a(r, 1), a(r, 2), r.gpr[kIopGp], g_iop.cycle + std::max<uint64_t>(t, 100)};
    return ret(r, 0);
  }
  ret(r, kErrNoRecord);
}

// Cancels every alarm that has both this handler and this argument; finding none also answers 0.
void CancelAlarm(IopRegs& r) {
  for (IopAlarm& al : g_iop.alarms)
    if (al.in_use && al.handler == a(r, 0) && al.arg == a(r, 1)) al.in_use = 0;
  ret(r, 0);
}

void USec2SysClock(IopRegs& r) {
  store_time(a(r, 1), usec_to_cycles(a(r, 0)));
  ret(r, 0);
}

void SysClock2USec(IopRegs& r) {
  // Multiplying first keeps the part below a second: 37,048,320 cycles give 1 s at a1 and 5000 us
  // at a2.
  const uint64_t g = load_time(a(r, 0)) * 1000000u;
  iop_write_u32(a(r, 1), static_cast<uint32_t>(g / (kIopCyclesPerSecond * 1000000u)));
  iop_write_u32(a(r, 2), static_cast<uint32_t>((g / kIopCyclesPerSecond) % 1000000u));
  ret(r, 0);
}

void GetThreadCurrentPriority(IopRegs& r) {
  ret(r, g_iop.current_thread == 0 ? 0 : static_cast<uint32_t>(g_iop.threads[g_iop.current_thread].priority));
}

// The low word wraps after 2^32 cycles, about 116 seconds at 36,864,000 cycles a second.
void GetSystemTimeLow(IopRegs& r) { ret(r, static_cast<uint32_t>(g_iop.cycle)); }

// ---- thsemap --------------------------------------------------------------------------

void CreateSema(IopRegs& r) {
  // Reads attr at offset 0, the initial count at 8 and the maximum at 12; the word at 4 is not
  // used.
  const uint32_t p = a(r, 0);
  const uint32_t id = free_record(g_iop.semas);
  if (id == 0) return ret(r, kErrNoRecord);
  IopSemaphore& s = g_iop.semas[id];
  s.attr = iop_read_u32(p);
  s.count = static_cast<int32_t>(iop_read_u32(p + 8));
  s.max = static_cast<int32_t>(iop_read_u32(p + 12));
  s.waiters.clear();
  s.in_use = 1;
  ret(r, id);
}

void DeleteSema(IopRegs& r) { delete_waitable(r, g_iop.semas, kIopWaitSemaphore, kErrNoSema); }

void SignalSema(IopRegs& r) {
  const uint32_t id = a(r, 0);
  if (!record_id_valid(id, kIopSemaphores) || !g_iop.semas[id].in_use) return ret(r, kErrNoSema);
  IopSemaphore& s = g_iop.semas[id];
  ret(r, 0);
  // The first thread that still waits takes the signal; ended ones are dropped from the list.
  // bound: a fixed table's size (the thread table's kIopMaxThreads records, each in a list once)
  while (!s.waiters.empty()) {
    const int32_t t = s.waiters.front();
    s.waiters.pop_front();
    // The signal passes straight to the waiter without touching the count, so the woken thread
    // must not take a unit again.
    if (still_waiting(t, kIopWaitSemaphore, id)) return iop_make_ready(t, 0);
  }
  // A maximum of 0 or less means no limit: 5 with maximum 0 becomes 6. At its limit the count
  // stays put, and the call still answers 0.
  if (s.count < s.max || s.max <= 0) ++s.count;
}

void WaitSema(IopRegs& r) {
  const uint32_t id = a(r, 0);
  if (!record_id_valid(id, kIopSemaphores) || !g_iop.semas[id].in_use) return ret(r, kErrNoSema);
  IopSemaphore& s = g_iop.semas[id];
  ret(r, 0);
  if (s.count > 0) {
    --s.count;
    return;
  }
  if (!can_block()) {
    log_printf("IOP: WaitSema(%d) in interrupt context", static_cast<int>(id));
    return;
  }
  // Joins the end of the list, so signals are served in the order of arrival.
  append_waiter(s.waiters);
  block_current(kIopWaitSemaphore, id);
}

void PollSema(IopRegs& r) {
  const uint32_t id = a(r, 0);
  if (!record_id_valid(id, kIopSemaphores)) return ret(r, kErrNoSema);
  IopSemaphore& s = g_iop.semas[id];
  // Never waits, so it needs no can_block check and works in interrupt context.
  if (s.count <= 0) return ret(r, kErrSemaZero);
  --s.count;
  ret(r, 0);
}

void ReferSemaStatus(IopRegs& r) {
  const uint32_t id = a(r, 0), out = a(r, 1);
  if (!record_id_valid(id, kIopSemaphores)) return ret(r, kErrNoSema);
  const IopSemaphore& s = g_iop.semas[id];
  if (out != 0) {
    const uint32_t words[6] = {s.attr, 0, 0, static_cast<uint32_t>(s.max), static_cast<uint32_t>(s.count),
                               static_cast<uint32_t>(s.waiters.size())};
    for (int k = 0; k < 6; ++k) iop_write_u32(out + 4 * k, words[k]);
  }
  ret(r, 0);
}

// ---- thevent --------------------------------------------------------------------------

void CreateEventFlag(IopRegs& r) {
  const uint32_t p = a(r, 0);
  const uint32_t id = free_record(g_iop.flags);
  if (id == 0) return ret(r, kErrNoRecord);
  IopEventFlag& f = g_iop.flags[id];
  // Reads attr at offset 0 and the initial bits at 8.
  f.attr = iop_read_u32(p);
  f.bits = iop_read_u32(p + 8);
  f.waiters.clear();
  f.in_use = 1;
  ret(r, id);
}

void DeleteEventFlag(IopRegs& r) { delete_waitable(r, g_iop.flags, kIopWaitEventFlag, kErrNoEventFlag); }

void SetEventFlag(IopRegs& r) {
  const uint32_t id = a(r, 0);
  if (!record_id_valid(id, kIopEventFlags) || !g_iop.flags[id].in_use) return ret(r, kErrNoEventFlag);
  IopEventFlag& f = g_iop.flags[id];
  f.bits |= a(r, 1);
  ret(r, 0);
  // One pass in list order: the threads whose condition holds leave the list and wake, those
  // that still wait on something else (ended ones) are dropped, the others keep their order.
  size_t kept = 0;
  // bound: a fixed table's size (the thread table's kIopMaxThreads records, each in a list once)
  for (size_t i = 0; i < f.waiters.size(); ++i) {
    const int32_t tid = f.waiters[i];
    if (!still_waiting(tid, kIopWaitEventFlag, id)) continue;
    const IopThread& t = g_iop.threads[tid];
    if (!event_condition(f.bits, t.event_bits, t.event_mode)) {
      // kept never passes i, so compacting in place overwrites only entries already read.
      f.waiters[kept++] = tid;
      continue;
    }
    // The waiter receives the bits as they were before its own clear. If bits become 3 and the
    // first waiter wants bit 0 with clearing, it reads 3, the flag drops to 2, and a later waiter
    // on bit 0 stays in the list.
    if (t.event_result_addr != 0) iop_write_u32(t.event_result_addr, f.bits);
    if (t.event_mode & 0x10) f.bits &= ~t.event_bits;
    iop_make_ready(tid, 0);
  }
  f.waiters.resize(kept);
}

void ClearEventFlag(IopRegs& r) {
  const uint32_t id = a(r, 0);
  if (!record_id_valid(id, kIopEventFlags)) return ret(r, kErrNoEventFlag);
  // a1 is the mask of bits to keep: 0x0C with 0x08 leaves 0x08. Removing bits can fulfil no
  // waiting condition, so the waiters need no look.
  g_iop.flags[id].bits &= a(r, 1);
  ret(r, 0);
}

namespace {
// The condition holds now: hand out the pattern and clear it when asked.
bool take_event(IopEventFlag& f, uint32_t pattern, uint32_t mode, uint32_t result_addr) {
  if (!event_condition(f.bits, pattern, mode)) return false;
  // The bits are stored before the clear, which removes only those of the pattern: 0x0F with
  // pattern 0x03 stores 0x0F and leaves 0x0C.
  if (result_addr != 0) iop_write_u32(result_addr, f.bits);
  if (mode & 0x10) f.bits &= ~pattern;
  return true;
}
}  // namespace

void WaitEventFlag(IopRegs& r) {
  const uint32_t id = a(r, 0), pattern = a(r, 1), mode = a(r, 2), result_addr = a(r, 3);
  if (!record_id_valid(id, kIopEventFlags) || !g_iop.flags[id].in_use) return ret(r, kErrNoEventFlag);
  IopEventFlag& f = g_iop.flags[id];
  ret(r, 0);
  if (take_event(f, pattern, mode, result_addr)) return;
  if (!can_block()) {
    log_printf("IOP: WaitEventFlag(%d) in interrupt context", static_cast<int>(id));
    return;
  }
  IopThread& t = g_iop.threads[g_iop.current_thread];
  // The flag's list holds only thread ids, so the condition is kept in the thread's record, where
  // SetEventFlag reads it when bits arrive.
  t.event_bits = pattern;
  t.event_mode = mode;
  t.event_result_addr = result_addr;
  append_waiter(f.waiters);
  block_current(kIopWaitEventFlag, id);
}

void PollEventFlag(IopRegs& r) {
  const uint32_t id = a(r, 0);
  if (!record_id_valid(id, kIopEventFlags)) return ret(r, kErrNoEventFlag);
  ret(r, take_event(g_iop.flags[id], a(r, 1), a(r, 2), a(r, 3)) ? 0 : kErrEventCondition);
}

void ReferEventFlagStatus(IopRegs& r) {
  const uint32_t id = a(r, 0), out = a(r, 1);
  if (!record_id_valid(id, kIopEventFlags)) return ret(r, kErrNoEventFlag);
  const IopEventFlag& f = g_iop.flags[id];
  if (out != 0) {
    // The current bits are at offset 12 and the number of list entries at 16.
    const uint32_t words[5] = {f.attr, 0, 0, f.bits, static_cast<uint32_t>(f.waiters.size())};
    for (int k = 0; k < 5; ++k) iop_write_u32(out + 4 * k, words[k]);
  }
  ret(r, 0);
}

// ---- timrman --------------------------------------------------------------------------

namespace {
// Null for ids from 8 up; the handlers then change nothing and still answer 0.
IopHwTimer* timer(uint32_t id) { return id < kIopHwTimers ? &g_iop.timers[id] : nullptr; }
}  // namespace

void AllocHardTimer(IopRegs& r) {
  const uint32_t id = free_record(g_iop.timers);
  if (id == 0) return ret(r, kErrNoRecord);
  IopHwTimer& t = g_iop.timers[id];
  t = IopHwTimer{};
  t.in_use = 1;
  // A prescale of 0 counts as 1, since the period is a product and would otherwise vanish.
  t.prescale = a(r, 2) == 0 ? 1 : a(r, 2);
  ret(r, id);
}

void FreeHardTimer(IopRegs& r) {
  if (IopHwTimer* t = timer(a(r, 0))) t->in_use = 0;
  ret(r, 0);
}

void SetTimerHandler(IopRegs& r) {
  if (IopHwTimer* t = timer(a(r, 0))) {
    // The new compare value does not move due_cycle; StartHardTimer works that out, so set the
    // handler first.
    t->compare = a(r, 1);
    t->handler = a(r, 2);
    t->arg = a(r, 3);
    t->gp = r.gpr[kIopGp];
  }
  ret(r, 0);
}

void SetupHardTimer(IopRegs& r) {
  // The prescale is argument a3 here, but a2 in AllocHardTimer.
  if (IopHwTimer* t = timer(a(r, 0))) t->prescale = a(r, 3) == 0 ? 1 : a(r, 3);
  ret(r, 0);
}

void StartHardTimer(IopRegs& r) {
  if (IopHwTimer* t = timer(a(r, 0))) {
    t->running = 1;
    // The period is prescale times compare, widened to 64 bits before the product: 36,864 times 10
    // is 368,640 cycles, or 10 ms. A compare of 0 counts as 1, so at cycle 100 with prescale 1 the
    // timer is due at 101.
    t->due_cycle = g_iop.cycle + uint64_t{t->prescale} * std::max<uint32_t>(t->compare, 1);
    log_printf("IOP: hardware timer %u started: every %.3f ms", a(r, 0),
               static_cast<double>(uint64_t{t->prescale} * t->compare) * 1000.0 / kIopCyclesPerSecond);
  }
  ret(r, 0);
}

void StopHardTimer(IopRegs& r) {
  // Prescale, compare and handler stay, so the timer can be started again, with a full period from
  // that moment.
  if (IopHwTimer* t = timer(a(r, 0))) t->running = 0;
  ret(r, 0);
}

}  // namespace gm3::iopk
