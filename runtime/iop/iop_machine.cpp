// The IOP machine: start-up, pacing to host time, the time loop with its timers, alarms,
// timed events and SPU2 ticks, the thread scheduler, interrupt delivery and nested calls.
#include "runtime/iop/iop_machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "runtime/core/host_time.h"
#include "runtime/core/log.h"
#include "runtime/core/timed_sections.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/spu2.h"

namespace gm3 {

IopMachine g_iop;
alignas(16) uint8_t g_iop_ram[kIopRamSize];
alignas(16) uint8_t g_iop_scratchpad[kIopScratchpadSize];

namespace {

constexpr IopSoundHooks kSpu2 = {spu2_reset, spu2_read_register, spu2_write_register,
                                 spu2_dma_transfer, spu2_dma_complete, spu2_mix};

// A catch-up never makes up more than this; after a longer stall the IOP restarts this far
// behind host time.
constexpr uint64_t kMaxCatchUpCycles = 200 * kIopCyclesPerMs;
constexpr uint64_t kResyncBehindCycles = 150 * kIopCyclesPerMs;

struct ExportTable {
  std::vector<IopExport> list;
  std::map<std::string, std::map<int32_t, uint32_t>> by_library;
};

ExportTable& exports() {
  static ExportTable table;
  return table;
}

bool is_off_value(const char* v) { return std::strcmp(v, "0") == 0 || std::strcmp(v, "off") == 0; }

// The end of the records that can be other than Dormant: a thread becomes Ready only through
// iop_make_ready, which moves it.
size_t awake_end() { return std::min(g_iop.threads_awake_end, g_iop.threads.size()); }

void end_thread(IopThread& t) {
  t.status = kIopDormant;
  t.wait_kind = kIopWaitNone;
  g_iop.need_reschedule = true;
}

void dispatch(int32_t id, uint64_t slice_end) {
  IopMachine& m = g_iop;
  const int32_t previous = m.current_thread;
  if (previous != 0 && previous != id && previous < static_cast<int32_t>(m.threads.size()) &&
      m.threads[previous].status == kIopRunning) {
    m.threads[previous].status = kIopReady;  // displaced: keeps its place among its priority
  }
  m.current_thread = id;
  IopThread& t = m.threads[id];
  t.status = kIopRunning;
  m.need_reschedule = false;

  const uint32_t result = r3000_execute(t.regs, slice_end, true);
  bool ended = false;
  if (result == kIopReturnThread) {
    end_thread(t);
    ended = true;
  } else if (result == kIopReturnRpc && t.rpc_active) {
    t.rpc_reply = t.regs.gpr[kIopV0];
    t.regs = t.rpc_saved_regs;
    t.rpc_active = 0;
    t.status = kIopWaiting;
    t.wait_kind = kIopWaitRpc;
  } else if ((result & kIopSentinelMask) == kIopReturnNested) {
    // The nested-call sentinel, an unmapped fetch, or any other address of the sentinel
    // page (which would stop the thread again at once, forever).
    log_printf("IOP: thread %d stopped (bad return)", id);
    end_thread(t);
    ended = true;
  }
  const bool changed = ended || m.need_reschedule;
  if (changed && t.status == kIopRunning) {
    t.status = kIopReady;
    t.ready_stamp = ++m.ready_counter;  // behind the other ready threads of its priority
  }
  if (changed) iop_deliver_interrupts();
}

uint64_t slice_end_before(uint64_t target) {
  const IopMachine& m = g_iop;
  uint64_t end = target;
  auto consider = [&end](uint64_t c) {
    if (c < end) end = c;
  };
  consider(m.next_spu2_tick);
  for (const IopHwTimer& t : m.timers)
    if (t.in_use && t.running) consider(t.due_cycle);
  for (const IopAlarm& a : m.alarms)
    if (a.in_use) consider(a.due_cycle);
  for (const IopTimedEvent& e : m.events) consider(e.due_cycle);
  for (size_t i = 1; i < awake_end(); ++i) {
    const IopThread& t = m.threads[i];
    if (t.in_use && t.status == kIopWaiting && t.wait_kind == kIopWaitDelay) consider(t.wake_cycle);
  }
  return end > m.cycle ? end : m.cycle + 1;
}

uint32_t run_handler(uint32_t handler, uint32_t arg, uint32_t gp) {
  ++g_iop.intr_depth;
  const uint32_t r = iop_nested_call(handler, arg, gp);
  --g_iop.intr_depth;
  return r;
}

}  // namespace

const IopSoundHooks& iop_sound() { return g_iop.sound ? *g_iop.sound : kSpu2; }

void iop_init() {
  const char* audio = std::getenv("GM3_AUDIO");
  if (audio && is_off_value(audio)) {
    g_iop_run.enabled = false;
    log_printf("IOP: sound emulation off");
    return;
  }
  g_iop_run.enabled = true;
  g_iop.trace = std::getenv("GM3_IOPTRACE") != nullptr;
  iop_heap_reset();
  iop_register_native_exports();
  // The nested calls' stacks: the top of the heap (0x1F8000 up on a fresh heap).
  g_iop.nested_stack_base = iop_alloc_sys_memory(kIopNestedStackBytes, kIopAllocHighest, 0);
  g_iop.time_base_us = host_time_us();
  g_iop.next_spu2_tick = kIopSpu2TickCycles;
  iop_sound().reset();
  log_printf("IOP: sound emulation on");
}

bool iop_emulation_enabled() { return g_iop_run.enabled; }

IopRunFlags g_iop_run;

void iop_catch_up_now() {
  IopMachine& m = g_iop;
  // Called on every system call: the fast clock, and no timed section when nothing is due.
  const uint64_t host = host_time_us_fast();
  const uint64_t now = (host > m.time_base_us ? host - m.time_base_us : 0) * kIopCyclesPerMs / 1000;
  const uint64_t target = now + kIopLeadCycles;
  if (m.cycle >= target) return;
  TimedScope section(TimedSection::kSoundCpu);
  if (target - m.cycle > kMaxCatchUpCycles) {
    // The lost time is not emulated: the next SPU2 tick moves with the clock, or the
    // catch-up would mix every block of the gap at once.
    const uint64_t tick_ahead = m.next_spu2_tick > m.cycle ? m.next_spu2_tick - m.cycle : 0;
    m.cycle = now - kResyncBehindCycles;
    m.next_spu2_tick = m.cycle + tick_ahead;
  }
  IopWorkShare share;
  g_iop_run.busy = true;
  iop_run_until(target);
  g_iop_run.busy = false;
}

uint64_t iop_host_cycle() {
  const uint64_t host = host_time_us();
  const uint64_t elapsed = host > g_iop.time_base_us ? host - g_iop.time_base_us : 0;
  return elapsed * kIopCyclesPerMs / 1000;
}

bool iop_run_until(uint64_t target) {
  IopMachine& m = g_iop;
  // The IOP's code takes its cost from the work share: once it is spent, the IOP stands where
  // it is (a handler it cut leaves its timer or alarm due) until the next share opens.
  while (m.cycle < target) {
    if (work_share_spent()) return false;
    for (size_t i = 1; i < awake_end(); ++i) {
      const IopThread& t = m.threads[i];
      if (t.in_use && t.status == kIopWaiting && t.wait_kind == kIopWaitDelay && t.wake_cycle <= m.cycle) {
        iop_make_ready(static_cast<int32_t>(i), 0);
      }
    }
    for (IopHwTimer& t : m.timers) {
      if (!t.in_use || !t.running || t.due_cycle > m.cycle) continue;
      const uint32_t r = run_handler(t.handler, t.arg, t.gp);
      if (work_share_spent()) return false;
      if (r == 0) {
        t.running = 0;
        continue;
      }
      t.compare = r;
      const uint64_t interval = uint64_t{r} * t.prescale;
      t.due_cycle += interval;
      if (t.due_cycle <= m.cycle) t.due_cycle = m.cycle + interval;  // no burst of late firings
    }
    for (IopAlarm& a : m.alarms) {
      if (!a.in_use || a.due_cycle > m.cycle) continue;
      const uint32_t r = run_handler(a.handler, a.arg, a.gp);
      if (work_share_spent()) return false;
      if (r == 0) a.in_use = 0;
      else a.due_cycle = m.cycle + r;
    }
    for (size_t i = 0; i < m.events.size();) {
      if (m.events[i].due_cycle > m.cycle) {
        ++i;
        continue;
      }
      const uint32_t core = m.events[i].value;
      m.events.erase(m.events.begin() + static_cast<std::ptrdiff_t>(i));
      iop_sound().dma_complete(core);
    }
    while (m.next_spu2_tick <= m.cycle) {
      iop_sound().mix(kIopSpu2TickSamples);
      m.next_spu2_tick += kIopSpu2TickCycles;
    }
    iop_deliver_interrupts();
    if (work_share_spent()) return false;

    const uint64_t slice_end = slice_end_before(target);
    while (m.cycle < slice_end) {
      const int32_t t = iop_pick_thread();
      if (t == 0) {
        m.cycle = slice_end;  // nothing can run: idle time passes at once
        break;
      }
      dispatch(t, slice_end);
      if (work_share_spent()) return false;
    }
  }
  return true;
}

int32_t iop_pick_thread() {
  const IopMachine& m = g_iop;
  int32_t best = 0;
  for (size_t i = 1; i < awake_end(); ++i) {
    const IopThread& t = m.threads[i];
    if (!t.in_use || (t.status != kIopRunning && t.status != kIopReady)) continue;
    if (best != 0) {
      const IopThread& b = m.threads[best];
      if (t.priority > b.priority || (t.priority == b.priority && t.ready_stamp >= b.ready_stamp)) continue;
    }
    best = static_cast<int32_t>(i);
  }
  return best;
}

// A record of the thread table passed over in the walk for a free one.
constexpr uint64_t kThreadSlotUnits = 2;

int32_t iop_take_thread_slot() {
  IopMachine& m = g_iop;
  size_t id = std::max<size_t>(m.threads_free_from, 1);
  const size_t from = id;
  while (id < m.threads.size() && m.threads[id].in_use) ++id;
  work_take(id - from + 1, kThreadSlotUnits, "the IOP's thread table");
  m.threads_free_from = id;
  if (id == m.threads.size()) {
    if (id >= kIopMaxThreads) return 0;
    m.threads.emplace_back();
  }
  m.threads_free_from = id + 1;
  return static_cast<int32_t>(id);
}

void iop_release_thread_slot(int32_t id) {
  IopMachine& m = g_iop;
  if (id <= 0 || static_cast<size_t>(id) >= m.threads.size()) return;
  m.threads[static_cast<size_t>(id)].in_use = 0;
  m.threads_free_from = std::min(m.threads_free_from, static_cast<size_t>(id));
}

void iop_make_ready(int32_t id, uint32_t result) {
  if (static_cast<size_t>(id) >= g_iop.threads_awake_end) g_iop.threads_awake_end = static_cast<size_t>(id) + 1;
  IopThread& t = g_iop.threads[id];
  t.regs.gpr[kIopV0] = result;
  t.status = kIopReady;
  t.wait_kind = kIopWaitNone;
  t.ready_stamp = ++g_iop.ready_counter;
  g_iop.need_reschedule = true;
}

void iop_raise_interrupt(uint32_t line) {
  g_iop.intr_pending |= uint64_t{1} << (line % kIopIntrLines);
  if (g_iop_run.busy) iop_deliver_interrupts();
}

void iop_deliver_interrupts() {
  IopMachine& m = g_iop;
  if (m.intr_off || m.intr_depth > 0 || m.intr_pending == 0) return;
  for (int line = 0; line < kIopIntrLines; ++line) {
    const uint64_t bit = uint64_t{1} << line;
    const IopIntrLine& l = m.lines[line];
    if (!(m.intr_pending & bit) || l.handler == 0 || !l.enabled) continue;
    m.intr_pending &= ~bit;
    run_handler(l.handler, l.arg, l.gp);
  }
}

void iop_schedule_event(uint64_t due_cycle, uint32_t value) { g_iop.events.push_back({due_cycle, value}); }

uint32_t iop_nested_call(uint32_t entry, uint32_t a0, uint32_t gp) {
  IopMachine& m = g_iop;
  // With the work share spent no IOP code runs (the share's end was said).
  if (work_share_spent()) return 0;
  // Only four stacks fit in the block; a deeper call would run on memory below it.
  if (m.nested_depth >= kIopNestedMaxDepth) {
    if (!m.nested_too_deep_reported) {
      m.nested_too_deep_reported = true;
      log_printf("IOP: nested call %08X is nested too deeply (not run)", entry);
    }
    return 0;
  }
  IopRegs regs{};
  regs.gpr[kIopA0] = a0;
  regs.gpr[kIopGp] = gp;
  regs.gpr[kIopSp] = m.nested_stack_base + 0x3FC0 - static_cast<uint32_t>(m.nested_depth) * 0x1000;
  regs.gpr[kIopRa] = kIopReturnNested;
  regs.pc = entry;
  regs.next_pc = entry + 4;
  ++m.nested_depth;
  const uint32_t result = r3000_execute(regs, m.cycle + kIopNestedBudget, false);
  --m.nested_depth;
  if (result != kIopReturnNested && !work_share_spent()) {
    log_printf("IOP: nested call %08X did not return (stopped at %08X)", entry, regs.pc);
  }
  return regs.gpr[kIopV0];
}

bool iop_first_said(IopUnansweredSet& set, uint32_t key, const char* what) {
  if (set.said.count(key) != 0) return false;
  if (set.said.size() < kIopUnansweredSaid) {
    set.said.insert(key);
    return true;
  }
  ++set.more;
  if ((set.more & (set.more - 1)) == 0)
    log_printf("%s: %u said, and %llu more", what, kIopUnansweredSaid, static_cast<unsigned long long>(set.more));
  return false;
}

uint8_t* iop_ram_pointer() { return g_iop_ram; }
uint64_t iop_cycle_now() { return g_iop.cycle; }
void iop_pass_cycles(uint64_t cycles) { g_iop.cycle += cycles; }

uint32_t register_iop_export(const std::string& library, int32_t index, const std::string& name,
                             IopHandler handler) {
  ExportTable& t = exports();
  const uint32_t id = static_cast<uint32_t>(t.list.size());
  t.list.push_back(IopExport{name, handler});
  t.by_library[library][index] = id;
  return id;
}

int32_t iop_find_export(const std::string& library, int32_t index) {
  const ExportTable& t = exports();
  const auto lib = t.by_library.find(library);
  if (lib == t.by_library.end()) return -1;
  const auto e = lib->second.find(index);
  return e == lib->second.end() ? -1 : static_cast<int32_t>(e->second);
}

size_t iop_export_count() { return exports().list.size(); }
const IopExport& iop_export(uint32_t id) { return exports().list[id]; }
void iop_clear_exports() { exports() = ExportTable{}; }

void iop_reset_for_tests() {
  g_iop = IopMachine{};
  g_iop_run = IopRunFlags{};
  std::memset(g_iop_ram, 0, sizeof g_iop_ram);
  std::memset(g_iop_scratchpad, 0, sizeof g_iop_scratchpad);
  iop_clear_exports();
  iop_heap_reset();
  iop_reset_libraries();
  iop_reset_loader();
  iop_reset_sif();
}

void iop_set_sound_hooks_for_tests(const IopSoundHooks* hooks) { g_iop.sound = hooks; }

}  // namespace gm3
