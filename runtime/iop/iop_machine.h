// The emulated IOP's state as the IOP's own source files share it: the register file,
// the thread table, interrupt lines, hardware timers, alarms, timed events, the memory
// and the interpreter. Nothing outside runtime/iop/ includes it (tests do).
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"

namespace gm3 {

constexpr uint32_t kIopRamSize = 0x200000;
constexpr uint32_t kIopScratchpadSize = 0x400;
constexpr uint64_t kIopCyclesPerSecond = 36864000;
constexpr uint64_t kIopCyclesPerMs = 36864;
// The IOP runs this far ahead of host time.
constexpr uint64_t kIopLeadCycles = 50 * kIopCyclesPerMs;
// One SPU2 mix of 32 samples at 48 kHz.
constexpr uint64_t kIopSpu2TickCycles = 24576;
constexpr uint32_t kIopSpu2TickSamples = 32;
// A nested call (handler) gets this many cycles before it is abandoned.
constexpr uint64_t kIopNestedBudget = 50000000;
// What the IOP's code takes from the work share: each instruction at the dearest shape
// measured, with room (bench/iop_bench.cpp, on a loaded machine: 7.3 to 7.8 ns an instruction
// of a loop reading SPU2 registers, 5.7 to 6.3 ns of loads and stores over records scattered
// over IOP RAM, 5.3 to 5.8 ns of plain ones), and each kernel call on top of its trap
// instruction (the trap and a short native handler, 24 ns more than an instruction). Work a
// handler or a register does by the size its data names (SIF and SPU2 copies) takes from the
// share by that size where it is done.
constexpr uint64_t kIopUnitsPerInstruction = 10;
constexpr uint64_t kIopUnitsPerKernelCall = 30;
// A byte of a kernel call's walk over IOP memory (a copy, fill or compare, a text's walk, a
// disc read's sector), at the dearest shape measured, with room: bytes read and written one at
// a time through the routing, from the SPU2's window and space that nothing answers to space
// that nothing answers, each past the bound of addresses said (bench/iop_bench.cpp, on a loaded
// machine: 24 ns of processor time a byte; the device shape sweep: a copy or fill of random
// sizes to 2^31 at random addresses ran 2.1 ns a unit at 8 units a byte, three times the
// dearest calibrated unit's 0.70 ns in the same run).
constexpr uint64_t kIopUnitsPerWalkByte = 40;
inline bool iop_take_walk_bytes(uint64_t bytes, const char* routine) {
  return work_take(bytes, kIopUnitsPerWalkByte, routine);
}
// An EE call waits for its server at most this long in IOP time, from its start to the
// reply, and so does the wait for a server's registration: more than four times the longest
// call of the sound modules (a voice transfer of the whole sound RAM, 2 MB: 2,101,248 cycles,
// 57 ms).
constexpr uint64_t kIopCallLimitCycles = 250 * kIopCyclesPerMs;
constexpr uint32_t kIopNestedStackBytes = 0x8000;
constexpr int32_t kIopNestedMaxDepth = 4;

// Return sentinels: the interpreter stops at any pc whose high 24 bits are 0xBFC7FF.
constexpr uint32_t kIopSentinelMask = 0xFFFFFF00u;
constexpr uint32_t kIopReturnNested = 0xBFC7FF00u;
constexpr uint32_t kIopReturnThread = 0xBFC7FF10u;
constexpr uint32_t kIopReturnRpc = 0xBFC7FF20u;

// SYSCALL codes from this value up are calls of the native kernel libraries.
constexpr uint32_t kIopHleCodeBase = 0x80000;

enum IopGpr : int { kIopV0 = 2, kIopA0 = 4, kIopA1, kIopA2, kIopA3, kIopGp = 28, kIopSp = 29, kIopRa = 31 };

struct IopRegs {
  uint32_t gpr[32];
  uint32_t hi, lo;
  uint32_t pc;       // next instruction to execute
  uint32_t next_pc;  // the one after it (a branch writes this: the delay slot)
};

enum IopThreadStatus : uint32_t { kIopRunning = 1, kIopReady = 2, kIopWaiting = 4, kIopDormant = 16 };
enum IopWaitKind : uint32_t {
  kIopWaitNone = 0,
  kIopWaitSleep = 1,
  kIopWaitDelay = 2,
  kIopWaitSemaphore = 3,
  kIopWaitEventFlag = 4,
  kIopWaitRpc = 5,
};

struct IopThread {
  uint8_t in_use = 0;
  uint32_t status = kIopDormant;
  int32_t priority = 0;
  int32_t initial_priority = 0;
  uint32_t entry = 0;
  uint32_t stack_base = 0;
  uint32_t stack_size = 0;
  uint32_t gp = 0;
  uint32_t attr = 0;
  uint32_t option = 0;
  IopRegs regs{};
  uint32_t wait_kind = kIopWaitNone;
  uint32_t wait_id = 0;
  uint64_t wake_cycle = 0;
  uint64_t ready_stamp = 0;
  int32_t wakeup_count = 0;
  uint32_t event_bits = 0;
  uint32_t event_mode = 0;
  uint32_t event_result_addr = 0;
  uint8_t rpc_active = 0;
  IopRegs rpc_saved_regs{};
  uint32_t rpc_reply = 0;
};

struct IopIntrLine {
  uint32_t handler = 0;
  uint32_t arg = 0;
  uint32_t gp = 0;
  uint32_t mode = 0;
  uint8_t enabled = 0;
};

struct IopHwTimer {
  uint8_t in_use = 0;
  uint8_t running = 0;
  uint32_t handler = 0;
  uint32_t arg = 0;
  uint32_t gp = 0;
  uint32_t compare = 0;
  uint32_t prescale = 1;
  uint64_t due_cycle = 0;
};

struct IopAlarm {
  uint8_t in_use = 0;
  uint32_t handler = 0;
  uint32_t arg = 0;
  uint32_t gp = 0;
  uint64_t due_cycle = 0;
};

// Where an SPU2 DMA channel stood at an IOP cycle: the address it was started at (`start`), or
// the address it had reached when the sound-data input took a block (`ended`: its last).
struct IopDmaMark {
  uint64_t cycle;
  uint32_t address;
  bool start;
  bool ended;
};
// Marks kept per channel: far more than the IOP's lead over host time spans.
constexpr size_t kIopDmaMarks = 64;

struct IopTimedEvent {
  uint64_t due_cycle;
  uint32_t value;  // the SPU2 core whose DMA completes
};

// Semaphores and event flags: ids 1 to 63 are handed out.
struct IopSemaphore {
  uint8_t in_use = 0;
  int32_t count = 0;
  int32_t max = 0;  // 0 or less: no maximum
  uint32_t attr = 0;
  std::deque<int32_t> waiters;
};

struct IopEventFlag {
  uint8_t in_use = 0;
  uint32_t bits = 0;
  uint32_t attr = 0;
  std::deque<int32_t> waiters;
};

constexpr int kIopSemaphores = 64;
constexpr int kIopEventFlags = 64;
constexpr int kIopInitialThreads = 64;
constexpr int kIopIntrLines = 64;
constexpr int kIopHwTimers = 8;
constexpr int kIopAlarms = 32;

// The SPU2 as the IOP reaches it. Normally the SPU2's own calls; tests put recorders here.
struct IopSoundHooks {
  void (*reset)();
  uint16_t (*read_register)(uint32_t offset);
  void (*write_register)(uint32_t offset, uint16_t value);
  void (*dma_transfer)(uint32_t core, uint32_t iop_addr, uint32_t size, bool to_sound_ram);
  void (*dma_complete)(uint32_t core);
  void (*mix)(uint32_t n);
};

// The addresses (or ids) that the IOP's data names and a message said once each: those said (at
// most kIopUnansweredSaid), and the times one past them was met.
constexpr uint32_t kIopUnansweredSaid = 256;
struct IopUnansweredSet {
  std::set<uint32_t> said;
  uint64_t more = 0;
};
// True when `key` is to be said now (the caller says it): the first time it is met, for the
// first kIopUnansweredSaid keys; past those it is counted, and "<what>: 256 said, and N more"
// is said at the first and at each power of two, so the set and the log stay small however
// many keys the data names.
bool iop_first_said(IopUnansweredSet& set, uint32_t key, const char* what);

struct IopMachine {
  bool trace = false;  // GM3_IOPTRACE: every kernel call is logged
  uint64_t cycle = 0;
  uint64_t time_base_us = 0;
  uint64_t intr_pending = 0;
  bool intr_off = false;
  int32_t intr_depth = 0;
  int32_t nested_depth = 0;
  uint32_t nested_stack_base = 0;
  uint64_t next_spu2_tick = 0;
  int32_t current_thread = 0;
  bool need_reschedule = false;
  bool yield = false;
  uint64_t ready_counter = 0;
  // A deque, so that a thread's record stays where it is while the table grows (the
  // interpreter runs on the record's registers while a kernel call may create a thread).
  std::deque<IopThread> threads = std::deque<IopThread>(kIopInitialThreads);
  // The records the scheduler looks at: those below this, which covers every thread ever made
  // ready (a thread created and never started costs the time loop nothing).
  size_t threads_awake_end = kIopInitialThreads;
  // Every record from 1 below this is in use (a freed slot moves it back), so the walk for a
  // free one starts here.
  size_t threads_free_from = 1;
  uint64_t threads_created = 0;  // for the log: the first ones are said, then at powers of two
  IopIntrLine lines[kIopIntrLines]{};
  IopHwTimer timers[kIopHwTimers]{};
  IopAlarm alarms[kIopAlarms]{};
  std::vector<IopTimedEvent> events;
  IopSemaphore semas[kIopSemaphores]{};
  IopEventFlag flags[kIopEventFlags]{};
  bool nested_too_deep_reported = false;

  // Memory map and interpreter.
  uint32_t dma_madr[2]{}, dma_bcr[2]{}, dma_chcr[2]{};  // channel 4 (core 0) and 7 (core 1)
  std::deque<IopDmaMark> dma_marks[2];                   // newest last, at most kIopDmaMarks
  uint32_t dpcr = 0, dicr = 0, dpcr2 = 0, dicr2 = 0;
  IopUnansweredSet reported_reads, reported_writes;
  int32_t error_count = 0;
  LogOnce no_code_said;  // a jump to where no IOP code is
  LogOnce no_thread_record_said;
  const IopSoundHooks* sound = nullptr;
};

extern IopMachine g_iop;
// The SPU2 calls in use (the test hooks when set).
const IopSoundHooks& iop_sound();
extern uint8_t g_iop_ram[kIopRamSize];
extern uint8_t g_iop_scratchpad[kIopScratchpadSize];

// The share a run of the IOP (a catch-up, an EE call's wait, a wait for a server, a module's
// start) takes its code's cost from: the IOP's one share of the console frame
// (runtime/core/work_share.h), apart from the one the EE's walks take from, since the IOP runs
// whenever the EE enters the kernel, within whatever walk of whichever guest thread. A run's
// own bound in IOP time keeps its code far inside that share (a catch-up, 200 ms of IOP time,
// takes 37 million units running plain code, 55 million calling the kernel every few
// instructions), and the IOP's time is paced by the host's, so the runs of one frame meet it
// only through the work their data names (copies, big kernel calls, the EE servers they call).
using IopWorkShare = IopWorkShareScope;

// Runs instructions on regs until iop_cycle reaches end_cycle (result 0), a return sentinel
// is reached (result: that pc), a fetch leaves RAM and the scratchpad (result
// kIopReturnNested), in thread mode a kernel call blocked or asked for a reschedule (0), or
// the open work share cannot pay for the next instruction (0, the share then spent). The
// instructions are paid for at each kernel call and at the end.
uint32_t r3000_execute(IopRegs& regs, uint64_t end_cycle, bool thread_mode);
// The kernel-call trap for SYSCALL code `code` (kIopHleCodeBase + export id).
void iop_hle_call(IopRegs& regs, uint32_t code);
uint32_t iop_read_register(uint32_t address);
void iop_write_register(uint32_t address, uint32_t value);
// The bytes of RAM from address to the end of its 2 MB mirror and a host pointer to the first;
// 0 (and null) when the address is not RAM. Block copies go through it inside the routing.
uint32_t iop_ram_run(uint32_t address, uint8_t** at);
// The bytes from address on that nothing answers (no memory, window or register: reads give 0
// and writes are dropped), up to the next that something does; 0 when the address is answered.
// Block copies pass over such space at once instead of a word at a time through the routing.
uint32_t iop_unanswered_run(uint32_t address);

// Native library exports: a handler takes the calling code's registers, reads a0..a3 and
// the words from sp + 16 on, and leaves its result in v0.
using IopHandler = void (*)(IopRegs& regs);
struct IopExport {
  std::string name;
  IopHandler handler;
};
// Appends an export (its id is its position) and records (library, index) -> id.
uint32_t register_iop_export(const std::string& library, int32_t index, const std::string& name,
                             IopHandler handler);
// The export id bound to (library, index), or -1.
int32_t iop_find_export(const std::string& library, int32_t index);
size_t iop_export_count();
const IopExport& iop_export(uint32_t id);
void iop_clear_exports();

// The IOP heap over RAM from kIopHeapStart, which the modules, the thread stacks, the
// nested-call stacks and the EE's requests share.
constexpr uint32_t kIopHeapStart = 0x20000;
// The thread table holds at most as many threads as the heap holds stacks (a block of 256 bytes
// each), slot 0 never handed out; a thread past that is not created (-1, no free record).
constexpr size_t kIopMaxThreads = 1 + (kIopRamSize - kIopHeapStart) / 256;
constexpr uint32_t kIopNoFreeRecord = 0xFFFFFFFFu;
// One free block over the whole heap.
void iop_heap_reset();
uint32_t iop_heap_max_free();
uint32_t iop_heap_total_free();
struct IopHeapView {
  uint32_t start, size;
  bool used;
};
std::vector<IopHeapView> iop_heap_blocks();

// The native exports registered at start-up, in their order (ids 0 to 129).
void iop_register_native_exports();
// A library a module registered itself: its export table's IOP address, or 0.
uint32_t iop_registered_library(const std::string& name);
// Text of an IOP printf format at format_addr with arguments from number first_arg on
// (a0..a3, then the words at sp + 16, sp + 20, ...).
std::string iop_format_printf(const IopRegs& regs, uint32_t format_addr, int first_arg);
// Loaded-module list, in load order.
const std::vector<std::string>& iop_loaded_modules();
// The handler of the exports that only return 0.
IopHandler iop_return_zero_handler();
void iop_reset_libraries();
void iop_reset_loader();
// The SIF's servers, queue bindings, counters and reported ids back at program start.
void iop_reset_sif();
// The IOP cycle that host time has reached now (from the time base of start-up).
uint64_t iop_host_cycle();
// The IOP address of the function of a server that IOP code registered, or 0.
uint32_t iop_rpc_server_function(uint32_t server_id);
// One step of an EE call's wait for the IOP: the IOP runs a little when it is not too far
// ahead of host time, else the host thread sleeps briefly. False when the IOP could not run
// (the work share is spent).
bool iop_rpc_wait_step();

// A free thread slot (the first from 1 up not in use; the table grows by one when all are, up to
// kIopMaxThreads records), its walk paid for by the records it passed; 0 when none is free.
int32_t iop_take_thread_slot();
// The slot's record no longer in use.
void iop_release_thread_slot(int32_t id);
// Makes a thread ready with v0 = result and a new ready stamp.
void iop_make_ready(int32_t id, uint32_t result);
// The thread to run next: lowest priority value, then oldest ready stamp, then lowest
// slot; 0 when none is Running or Ready.
int32_t iop_pick_thread();

// Tests: everything back to program start (memory cleared, no exports, no modules, a fresh
// heap, the real SPU2).
void iop_reset_for_tests();
// Null restores the SPU2's own calls.
void iop_set_sound_hooks_for_tests(const IopSoundHooks* hooks);

}  // namespace gm3
