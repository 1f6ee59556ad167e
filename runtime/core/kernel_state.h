// The EE kernel's tables and scheduling state, shared by the kernel's own source files
// (threads, system calls, interrupts, diagnostics). Nothing outside the kernel includes it.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>

#include "runtime/core/ctx.h"
#include "runtime/core/fiber.h"
#include "runtime/core/startup.h"
#include "runtime/core/work_share.h"

namespace gm3::kernel_detail {

constexpr int kThreadCount = 256;
constexpr int kSemaCount = 256;
constexpr int kHandlerCount = 64;
constexpr int kAlarmCount = 64;
constexpr size_t kFiberStackBytes = kGuestFiberStackBytes;

// Thread status bits.
constexpr uint32_t kRunning = 1, kReady = 2, kWaiting = 4, kSuspended = 8, kDormant = 16;
// Wait types.
constexpr uint32_t kWaitNone = 0, kWaitSleep = 1, kWaitSema = 2;

struct GuestThread {
  uint8_t in_use = 0;
  uint32_t id = 0;
  uint32_t status = kDormant;
  uint32_t wait_type = 0;
  uint32_t wait_id = 0;
  int32_t priority = 0;
  int32_t init_priority = 0;
  int32_t wakeup_count = 0;
  uint32_t entry = 0;
  uint32_t stack = 0;
  uint32_t stack_size = 0;
  uint32_t gp = 0;
  uint32_t attr = 0;
  uint32_t option = 0;
  uint32_t start_arg = 0;
  Ctx ctx{};
  FiberRecord* fiber = nullptr;
  uint64_t ready_stamp = 0;
};

struct GuestSema {
  uint8_t in_use = 0;
  int32_t count = 0;
  int32_t max_count = 0;
  int32_t init_count = 0;
  uint32_t attr = 0;
  uint32_t option = 0;
  std::deque<int32_t> waiters;
};

struct IntcHandler {
  uint8_t in_use = 0;
  uint32_t cause = 0;
  uint32_t handler = 0;
  uint32_t arg = 0;
  uint32_t gp = 0;
  uint8_t enabled = 1;
};

struct GuestAlarm {
  uint8_t in_use = 0;
  uint64_t due = 0;
  uint16_t ticks = 0;
  uint32_t handler = 0;
  uint32_t arg = 0;
  uint32_t gp = 0;
};

// The eligible threads (in use, running or ready, not suspended) by priority: for priorities
// 0..kQueuedPriorities-1 a bit per priority with threads and, per priority, a circular list
// in (ready stamp, index) order from its head (the head's `prev` is the last); threads of
// other priorities are only counted, and while there are any the choice scans the table.
// Kept beside the thread table (a thread's record is overwritten whole by some calls) and
// brought up to date by ready_queue_sync.
constexpr int kQueuedPriorities = 128;
struct ReadyLink {
  int16_t prev = -1, next = -1;
  bool linked = false;   // in a list
  bool counted = false;  // eligible with a priority outside the lists
  int32_t priority = 0;
  uint64_t stamp = 0;
};
struct ReadyQueue {
  uint64_t bits[kQueuedPriorities / 64] = {};
  int16_t head[kQueuedPriorities];
  int32_t unqueued = 0;  // eligible threads of priorities outside the lists
  ReadyLink links[kThreadCount];
  ReadyQueue() {
    for (int i = 0; i < kQueuedPriorities; ++i) head[i] = -1;
  }
};

// What the end of every system call looks at besides the tick, a byte each so that one load
// sees all of them (flags_word is 0 while there is nothing to do): the interrupt depth
// (handlers and callbacks now running; the depth is limited to 32), a vsync tick in
// progress, and a thread made ready since the last preemption check.
struct KernelFlags {
  uint8_t in_irq = 0;
  bool in_tick = false;
  bool wakeup_pending = false;
  uint8_t unused = 0;
};
static_assert(sizeof(KernelFlags) == 4, "the flags are read as one word");
inline uint32_t flags_word(const KernelFlags& f) {
  uint32_t w;
  std::memcpy(&w, &f, sizeof w);
  return w;
}

struct KernelState {
  GuestThread threads[kThreadCount];
  ReadyQueue ready;
  GuestSema semas[kSemaCount];
  IntcHandler intc[kHandlerCount];
  IntcHandler dmac[kHandlerCount];
  GuestAlarm alarms[kAlarmCount];
  std::map<uint32_t, uint64_t> spin_sleeps;

  // Scheduling.
  int32_t current_thread = 1;
  // The thread that runs the game's frames (the one that last opened a frame's work share;
  // the first thread until then): it keeps its share across the runs of the other threads,
  // which all take from the other share of the frame (runtime/core/work_share.h). The share
  // of whichever side does not run is the kept one.
  int32_t frame_thread = 1;
  // The game loop opened a frame's share since the last vertical blank the guest waited for.
  // A waited blank with none opened since the one before ends a console frame of a loop of the
  // frame thread's own (start-up, a movie, a long load inside one frame of the game loop): the
  // frame thread's share is renewed then, as the other threads' is at every waited blank.
  bool frame_opened_since_blank = false;
  // No slot above this index has ever held a thread: the scheduler's scans stop here.
  int32_t highest_thread = 1;
  uint64_t ready_counter = 0;
  bool rotate_pending = false;
  // Switches made so far: a system call that sees it change came back from another thread.
  uint32_t switches = 0;
  Ctx* main_ctx = nullptr;
  KernelFlags flags;

  // Vsync and interrupts.
  uint32_t vsync_frame = 0;
  uint64_t next_vsync_due = 0;
  uint32_t vsync_flag_addr = 0;
  uint32_t vsync_csr_addr = 0;
  uint32_t dmac_mask = 0;
  uint32_t dmac_deferred = 0;
  int32_t callback_depth = 0;
  uint64_t irq_raised[16] = {};
  uint64_t irq_handled[16] = {};
  Ctx interrupt_ctx{};
  Ctx callback_ctx{};

  // System calls.
  uint32_t heap_end = 0;
  // The --trace-syscalls switch, looked at on every call without the options' first-use guard.
  const bool* trace_syscalls = &startup_options().trace_syscalls;
};

// The kernel's state, created by kernel_tables_init.
extern KernelState* g_kernel;
inline KernelState& ks() { return *g_kernel; }

inline Ctx* thread_ctx(int id) {
  KernelState& k = ks();
  if (id == 1 && k.main_ctx) return k.main_ctx;
  return &k.threads[id].ctx;
}

inline bool eligible(const GuestThread& t) {
  return t.in_use == 1 && (t.status & (kRunning | kReady)) && !(t.status & kSuspended);
}

// Puts thread `id` where its eligibility, priority and ready stamp place it in the ready
// queue; called after every change of those.
void ready_queue_sync_slow(int id);
inline void ready_queue_sync(int id) {
  const GuestThread& t = ks().threads[id];
  const ReadyLink& l = ks().ready.links[id];
  const bool want = eligible(t) && id >= 1;
  if (want == (l.linked || l.counted) && (!want || (l.priority == t.priority && l.stamp == t.ready_stamp))) return;
  ready_queue_sync_slow(id);
}
inline void ready_queue_sync(const GuestThread& t) { ready_queue_sync(static_cast<int>(&t - ks().threads)); }

// Puts unlinked `id` between `prev` and `next`, neighbours in a list.
inline void insert_between(ReadyQueue& q, int id, int prev, int next) {
  ReadyLink& l = q.links[id];
  l.prev = static_cast<int16_t>(prev);
  l.next = static_cast<int16_t>(next);
  q.links[prev].next = static_cast<int16_t>(id);
  q.links[next].prev = static_cast<int16_t>(id);
}

// Moves listed thread `id` of priority `p` to its list's end (it is not the head).
inline void ready_queue_move_to_end(ReadyQueue& q, int id, int p) {
  const int first = q.head[p];
  ReadyLink& l = q.links[id];
  if (l.next == first) return;  // the end already
  q.links[l.prev].next = l.next;
  q.links[l.next].prev = l.prev;
  insert_between(q, id, q.links[first].prev, first);
}

// The same after thread `id` (of any state) got a fresh ready stamp and nothing else
// changed: a fresh stamp is the largest yet, so a listed thread goes to its list's end. The
// head (nearly always the running thread that rotates) gets there by moving the head on;
// then the priority's new head is returned through `new_head` and its priority is the
// result, else -1.
inline int ready_queue_restamp(int id, int& new_head) {
  ReadyQueue& q = ks().ready;
  ReadyLink& l = q.links[id];
  l.stamp = ks().threads[id].ready_stamp;
  if (!l.linked) return -1;
  const int p = l.priority;
  if (q.head[p] == id) [[likely]] {
    new_head = l.next;
    q.head[p] = static_cast<int16_t>(new_head);
    return p;
  }
  ready_queue_move_to_end(q, id, p);
  return -1;
}

// The most urgent eligible thread (lowest priority, then smallest ready stamp, then lowest
// index), or -1: from the ready queue, and by scanning the thread table.
int choose_best_by_scan();
void choose_best_check(int best);  // debug builds: the queue's choice against the scan
static_assert(kQueuedPriorities == 128, "choose_best reads two words of priority bits");
inline int choose_best() {
  const ReadyQueue& q = ks().ready;
  if (q.unqueued != 0) [[unlikely]]
    return choose_best_by_scan();
  int best = -1;
  if (q.bits[0] != 0) [[likely]]
    best = q.head[__builtin_ctzll(q.bits[0])];
  else if (q.bits[1] != 0)
    best = q.head[64 + __builtin_ctzll(q.bits[1])];
#ifndef NDEBUG
  choose_best_check(best);
#endif
  return best;
}

// choose_best right after a rotation that moved priority `p`'s head on to `head` (p < 0:
// it did not): while no thread of a more urgent priority waits that new head is the
// choice, taken without reading back the head just written, so the switch that follows
// does not wait for that store.
inline int choose_best_after_rotation(int p, int head) {
  const ReadyQueue& q = ks().ready;
  // The lowest priority with threads is p's: below 64 its bit is the lowest of the first
  // word; 64 counts as found when the first word is empty (p's own bit is then the
  // second word's lowest); above 64 the general choice decides.
  if ((q.unqueued == 0) & (std::countr_zero(q.bits[0]) == p)) [[likely]] {
#ifndef NDEBUG
    choose_best_check(head);
#endif
    return head;
  }
  return choose_best();
}

// `status` = (`status` AND 8) OR 2, no wait, a fresh ready stamp, and a wake-up to check.
void make_ready(GuestThread& t);
// A fiber that no longer belongs to its thread: released now, or at the next switch if it runs.
void drop_fiber(GuestThread& t);
// Takes a thread id out of a semaphore's waiters.
void remove_waiter(uint32_t sema_id, int32_t thread_id);
// The vsync tick's check at the end of a system call once the deadline watch asks for it:
// the fast clock, and the tick when it is due.
void vsync_tick_check_fast();
// The vsync tick once the guest has waited for it (every thread waiting, a VSync wait, a
// polling loop that spins): the tick, and, when it is due and runs, a fresh work share for the
// threads other than the frame thread.
void vsync_tick_waited();
// Resets the spin point's counters (the tables are created anew).
void reset_spin_state();

// The scheduler's steps, inline for the system calls that switch.
// Fibers dropped while they ran wait here for the next switch; every switch asks, so the
// empty case is one load of the count.
extern size_t g_deferred_count;
void release_deferred_fibers_now();
inline void release_deferred_fibers() {
  if (g_deferred_count != 0) [[unlikely]]
    release_deferred_fibers_now();
}

// Step 2 of schedule: the running thread, while eligible, goes first among its equals.
inline void keep_current_first(KernelState& k) {
  GuestThread& cur = k.threads[k.current_thread];
  if ((cur.status & (kRunning | kReady)) && !(cur.status & kSuspended)) {
    cur.ready_stamp = 0;
    ready_queue_sync(k.current_thread);
  }
}

// Steps 2-4 of schedule once no thread is eligible: idles until one is.
[[gnu::noinline]] int idle_until_eligible();

// Steps 2-4 of schedule: the next thread to run, idling while none is eligible.
inline int choose_next_idling() {
  KernelState& k = ks();
  if (!k.rotate_pending) keep_current_first(k);
  k.rotate_pending = false;
  const int best = choose_best();
  if (best >= 0) [[likely]]
    return best;
  return idle_until_eligible();
}

// A thread's fiber, made on its first run.
[[gnu::noinline]] FiberRecord* make_thread_fiber(GuestThread& t);

// Hands the processor from the running thread `running` to `best` and returns when the
// caller runs again.
inline void switch_to(int running, int best) {
  KernelState& k = ks();
  GuestThread& cur = k.threads[running];
  const uint32_t status = cur.status;
  cur.status = status == kRunning ? kReady : status;  // a store either way: no branch
  GuestThread& next = k.threads[best];
  next.status = kRunning;
  k.current_thread = best;
  ++k.switches;
  // Between the frame thread and another thread the shares change places; between two
  // other threads the other threads' share stays open.
  if ((running == k.frame_thread) != (best == k.frame_thread)) work_share_swap();
  FiberRecord* f = next.fiber;
  if (!f) [[unlikely]]
    f = make_thread_fiber(next);
  fiber_switch(f);
  release_deferred_fibers();
}
inline void switch_to(int best) { switch_to(ks().current_thread, best); }

// The body of schedule().
inline void schedule_now() {
  KernelState& k = ks();
  if (k.flags.in_irq) return;
  const int best = choose_next_idling();
  if (best == k.current_thread) {
    k.threads[best].status = kRunning;
    return;
  }
  switch_to(best);
}

}  // namespace gm3::kernel_detail
