// Guest threads on fibers and the cooperative priority scheduler.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "runtime/core/fatal.h"
#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"
#include "runtime/core/kernel_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/startup.h"

namespace gm3 {
namespace kernel_detail {

KernelState* g_kernel = nullptr;
size_t g_deferred_count = 0;

namespace {

constexpr uint64_t kVsyncPeriodUs = 16683;

// Fibers of ended threads that were still running when they were dropped; made on first use
// and never destroyed (they may be released after static destruction began).
std::vector<FiberRecord*>* g_deferred_fibers = nullptr;

void defer_fiber(FiberRecord* f) {
  if (!g_deferred_fibers) g_deferred_fibers = new std::vector<FiberRecord*>();
  g_deferred_fibers->push_back(f);
  g_deferred_count = g_deferred_fibers->size();
}

void fiber_entry(void* arg);

// The host function of every guest thread's fiber; runs for the life of the fiber.
void fiber_entry(void* arg) {
  GuestThread* self = static_cast<GuestThread*>(arg);
  release_deferred_fibers();
  for (;;) {
    const int id = static_cast<int>(self->id);
    // The entry the game gave CreateThread: one that names no code ends the thread at once.
    call_guest_from_data(thread_ctx(id), self->entry, "the kernel's thread entry");
    self->status = kDormant;
    ready_queue_sync(id);
    const int best = choose_next_idling();
    if (best == id) {
      self->status = kRunning;
      continue;
    }
    switch_to(best);
  }
}

}  // namespace

void release_deferred_fibers_now() {
  auto& list = *g_deferred_fibers;
  FiberRecord* running = current_fiber();
  auto keep = std::partition(list.begin(), list.end(), [&](FiberRecord* f) { return f == running; });
  for (auto it = keep; it != list.end(); ++it) fiber_delete(*it);
  list.erase(keep, list.end());
  g_deferred_count = list.size();
}

namespace {
void (*g_idle_hook)() = nullptr;
}  // namespace

int idle_until_eligible() {
  KernelState& k = ks();
  for (;;) {
    if (g_idle_hook) [[unlikely]]
      g_idle_hook();
    idle_until_tick();
    keep_current_first(k);
    const int best = choose_best();
    if (best >= 0) return best;
  }
}

FiberRecord* make_thread_fiber(GuestThread& t) {
  t.fiber = fiber_create(kFiberStackBytes, &fiber_entry, &t);
  return t.fiber;
}

namespace {

bool before(uint64_t stamp_a, int a, uint64_t stamp_b, int b) { return stamp_a < stamp_b || (stamp_a == stamp_b && a < b); }

void unlink(ReadyQueue& q, int id) {
  ReadyLink& l = q.links[id];
  if (l.counted) {
    --q.unqueued;
    l.counted = false;
    return;
  }
  if (!l.linked) return;
  const int p = l.priority;
  if (l.next == id) {
    q.head[p] = -1;
    q.bits[p >> 6] &= ~(uint64_t{1} << (p & 63));
  } else {
    q.links[l.prev].next = l.next;
    q.links[l.next].prev = l.prev;
    if (q.head[p] == id) q.head[p] = l.next;
  }
  l.prev = l.next = -1;
  l.linked = false;
}

// Fresh stamps are the largest yet: the place is nearly always the end.
void link(ReadyQueue& q, int id, int32_t priority, uint64_t stamp) {
  ReadyLink& l = q.links[id];
  l.priority = priority;
  l.stamp = stamp;
  if (priority < 0 || priority >= kQueuedPriorities) {
    l.counted = true;
    ++q.unqueued;
    return;
  }
  const int p = priority;
  l.linked = true;
  q.bits[p >> 6] |= uint64_t{1} << (p & 63);
  const int first = q.head[p];
  if (first < 0) {
    l.prev = l.next = static_cast<int16_t>(id);
    q.head[p] = static_cast<int16_t>(id);
    return;
  }
  // After the last thread not placed after this one: the end for a fresh stamp, before the
  // head for one below the head's, else found by walking back from the end.
  const int last = q.links[first].prev;
  if (!before(stamp, id, q.links[last].stamp, last)) return insert_between(q, id, last, first);
  if (before(stamp, id, q.links[first].stamp, first)) {
    insert_between(q, id, last, first);
    q.head[p] = static_cast<int16_t>(id);
    return;
  }
  int after = q.links[last].prev;
  while (before(stamp, id, q.links[after].stamp, after)) after = q.links[after].prev;
  insert_between(q, id, after, q.links[after].next);
}

}  // namespace

void ready_queue_sync_slow(int id) {
  ReadyQueue& q = ks().ready;
  const GuestThread& t = ks().threads[id];
  ReadyLink& l = q.links[id];
  if (l.linked && l.priority == t.priority && eligible(t)) {
    // A fresh stamp in the same list (a rotation): to the end.
    const int p = t.priority;
    const int first = q.head[p];
    const int last = q.links[first].prev;
    const int last_other = last == id ? l.prev : last;  // the last of the others (or itself alone)
    if (last_other == id || !before(t.ready_stamp, id, q.links[last_other].stamp, last_other)) {
      l.stamp = t.ready_stamp;
      if (last == id) return;
      if (first == id) q.head[p] = l.next;
      else ready_queue_move_to_end(q, id, p);
      return;
    }
  }
  unlink(q, id);
  if (id >= 1 && eligible(t)) link(q, id, t.priority, t.ready_stamp);
}

int choose_best_by_scan() {
  KernelState& k = ks();
  int best = -1;
  for (int i = 1; i <= k.highest_thread; ++i) {
    const GuestThread& t = k.threads[i];
    if (!eligible(t)) continue;
    if (best < 0) {
      best = i;
      continue;
    }
    const GuestThread& b = k.threads[best];
    if (t.priority < b.priority || (t.priority == b.priority && t.ready_stamp < b.ready_stamp)) best = i;
  }
  return best;
}

void choose_best_check(int best) {
  if (best != choose_best_by_scan()) {
    std::fprintf(stderr, "FATAL: ready queue chose thread %d, the thread table %d\n", best, choose_best_by_scan());
    fatal_abort();
  }
}

void make_ready(GuestThread& t) {
  KernelState& k = ks();
  t.status = (t.status & kSuspended) | kReady;
  t.wait_type = kWaitNone;
  t.ready_stamp = ++k.ready_counter;
  k.flags.wakeup_pending = true;
  ready_queue_sync(t);
}

void drop_fiber(GuestThread& t) {
  FiberRecord* f = t.fiber;
  t.fiber = nullptr;
  if (!f || f->is_thread) return;
  if (f == current_fiber()) defer_fiber(f);
  else fiber_delete(f);
}

void remove_waiter(uint32_t sema_id, int32_t thread_id) {
  if (sema_id >= static_cast<uint32_t>(kSemaCount)) return;
  auto& w = ks().semas[sema_id].waiters;
  w.erase(std::remove(w.begin(), w.end(), thread_id), w.end());
}

}  // namespace kernel_detail

using namespace kernel_detail;

namespace {
struct KernelTablesAtStart {
  KernelTablesAtStart() { kernel_tables_init(); }
} g_kernel_tables_at_start;
}  // namespace

void kernel_tables_init() {
  if (g_kernel) {
    // Fresh tables for a new run of the kernel: fibers of the old threads are never resumed.
    for (GuestThread& t : g_kernel->threads) drop_fiber(t);
    delete g_kernel;
  }
  g_kernel = new KernelState();
  // The first thread is the frame thread and has the open share; the other threads have the
  // kept one.
  work_share_open_kept();
  // Fresh tables have the tick due at once: the tick's check reads the clock until the
  // main thread's start sets the first due time.
  host_deadline_raise();
  reset_spin_state();
}

void init_main_thread(Ctx* main_ctx) {
  KernelState& k = ks();
  GuestThread& t = k.threads[1];
  t.in_use = 1;
  t.id = 1;
  t.status = kRunning;
  t.priority = 0;
  t.init_priority = 0;
  t.fiber = host_fiber_of_thread();
  k.main_ctx = main_ctx;
  k.current_thread = 1;
  ready_queue_sync(1);
  k.next_vsync_due = host_time_us() + kVsyncPeriodUs;
  host_deadline_set(k.next_vsync_due);
}

void open_frame_work_share() {
  KernelState& k = ks();
  k.frame_thread = k.current_thread;
  k.frame_opened_since_blank = true;
  work_share_open();       // the frame thread's
  work_share_open_kept();  // the one that all other threads' runs of the frame take from
  work_share_open_iop();   // the one that all runs of the IOP in the frame take from
}

void create_thread(Ctx* ctx) {
  KernelState& k = ks();
  const uint32_t param = ctx->a0();
  int id = -1;
  for (int i = 2; i < kThreadCount; ++i) {
    if (k.threads[i].in_use != 1) {
      id = i;
      break;
    }
  }
  if (id < 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  GuestThread& t = k.threads[id];
  drop_fiber(t);
  t = GuestThread();
  t.in_use = 1;
  t.id = static_cast<uint32_t>(id);
  t.status = kDormant;
  k.highest_thread = std::max(k.highest_thread, id);
  t.entry = mem_read32(param + 4);
  t.stack = mem_read32(param + 8);
  t.stack_size = mem_read32(param + 12);
  t.gp = mem_read32(param + 16);
  t.priority = t.init_priority = static_cast<int32_t>(mem_read32(param + 20));
  t.attr = mem_read32(param + 28);
  t.option = mem_read32(param + 32);
  ready_queue_sync(id);
  if (*k.trace_syscalls)
    log_printf("CreateThread %d entry=%08X prio=%d stack=%08X+%X", id, t.entry, t.priority, t.stack, t.stack_size);
  ctx->set_v0(static_cast<uint32_t>(id));
}

void start_thread(Ctx* ctx) {
  KernelState& k = ks();
  const uint32_t id = ctx->a0();
  const uint32_t arg = ctx->a1();
  if (id < 1 || id >= static_cast<uint32_t>(kThreadCount) || k.threads[id].in_use != 1) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  GuestThread& t = k.threads[id];
  Ctx* tc = thread_ctx(static_cast<int>(id));
  tc->clear();
  tc->thread_id = id;
  tc->set_a0(arg);
  tc->set_gp(t.gp);
  tc->set_sp(t.stack + t.stack_size - 32);
  tc->set_ra(kThreadReturnSentinel);
  t.start_arg = arg;
  t.priority = t.init_priority;
  if (t.fiber && static_cast<int>(id) != k.current_thread) drop_fiber(t);
  make_ready(t);
  // The caller's context may be the started thread's own (a thread restarting itself):
  // the result is written after the context was prepared, as the kernel returns it.
  ctx->set_v0(0);
  schedule();
}

void schedule() { schedule_now(); }

void preempt_check() {
  KernelState& k = ks();
  if (k.flags.in_irq || !k.flags.wakeup_pending) return;
  k.flags.wakeup_pending = false;
  const int best = choose_best();
  if (best >= 0 && best != k.current_thread && k.threads[best].priority < k.threads[k.current_thread].priority)
    schedule();
}

void sleep_current_thread() {
  KernelState& k = ks();
  GuestThread& t = k.threads[k.current_thread];
  t.status = kWaiting;
  t.wait_type = kWaitSleep;
  t.wait_id = 0;
  ready_queue_sync(k.current_thread);
  schedule();
}

void exit_thread_on_return(Ctx* ctx) {
  ctx->set_v1(35);
  ee_syscall(ctx);
  std::fputs("FATAL: returned from ExitThread\n", stderr);
  fatal_abort();
}

void kernel_set_idle_hook_for_tests(void (*hook)()) { kernel_detail::g_idle_hook = hook; }

Ctx* current_thread_ctx() { return thread_ctx(ks().current_thread); }

int current_thread_id() { return ks().current_thread; }

uint64_t next_vsync_due_us() { return ks().next_vsync_due; }

}  // namespace gm3
