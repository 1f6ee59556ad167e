// The kernel library's start-up and end, its TLB set-up and exception hooks, the kernel-mode
// routines the patch calls reach, and program execution with its argument block.
#include <algorithm>

#include "game/sdk_system/kernel_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

void call_with(Ctx* ctx, GuestFn fn, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0) {
  ctx->set_a0(a0);
  ctx->set_a1(a1);
  ctx->set_a2(a2);
  call_game(ctx, fn);
}

void kprintf_words(Ctx* ctx, GuestAddr format, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
  kprintf_library_text(ctx, format, a1, a2, a3);
}

}  // namespace

// Library start-up, once from crt0: every step is the runtime's return-zero stub here.
void _InitSys(Ctx* ctx) {
  GuestFrame frame(ctx, 16, {kRa});
  for (GuestFn step : {&game::InitAlarm, &game::InitThread, &game::InitExecPS2, &game::InitTLBFunctions,
                       &game::supplement_crt0})
    call_game(ctx, step);
  frame.close();
  ctx->set_v0(0);
}

// a0 = exit status: the library's shutdown step, then _Exit, which does not return.
void Exit(Ctx* ctx) {
  const uint32_t status = ctx->a0();
  call_game(ctx, game::TerminateLibrary);
  ctx->set_a0(status);
  call_game(ctx, game::_Exit);
}

// a0 = the user TLB exception handler.
void SetTLBHandler(Ctx* ctx) {
  GuestFrame frame(ctx, 32, {kRa});
  const uint32_t handler = ctx->a0();
  _kTLBRefillHandler = handler;
  for (uint32_t cause = 1; cause <= 3; ++cause)
    call_with(ctx, game::SetVTLBRefillHandler, cause, SDK_ENTRY(_kTLBException));
  frame.close();
  ctx->set_v0(handler);
}

// a0 = exception cause 1-13, a1 = user handler; the previous handler, or -1.
void SetDebugHandler(Ctx* ctx) {
  const uint32_t cause = ctx->a0(), handler = ctx->a1();
  if (cause < 1 || cause > 13) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  GuestFrame frame(ctx, 32, {kRa});
  const uint32_t previous = _kDebugHandler.get(cause);
  _kDebugHandler.set(cause, handler);
  call_with(ctx, cause <= 3 ? game::SetVTLBRefillHandler : game::SetVCommonHandler, cause,
            SDK_ENTRY(_kDebugException));
  frame.close();
  ctx->set_v0(previous);
}

// a0 = index, a1 = PageMask, a2 = EntryHi, a3 = EntryLo0, t0 = EntryLo1; the kernel's
// entries 0-12 are refused with -1.
void SetTLBEntry(Ctx* ctx) {
  const uint32_t index = ctx->a0();
  if (index < kTlbFirstUserEntry || index >= kTlbEntries) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  kernel_call(ctx, 86, SDK_SYSCALL_PC(_SetTLBEntry));
}

namespace {
// Writes `count` entries of `table` from `index` on; false (after the overflow message and
// Exit(1)) when they would pass the 48 entries of the TLB.
bool write_tlb_table(Ctx* ctx, GuestAddr table, uint32_t count, uint32_t& index) {
  if (static_cast<uint64_t>(index) + count > kTlbEntries) {
    kprintf_words(ctx, kernel_library_data().tlb_overflow_format, index, count);
    ctx->set_a0(1);
    call_game(ctx, game::Exit);
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const GuestAddr e = table + i * tlb_entry::kSize;
    ctx->set_a0(index);
    ctx->set_a1(mem_read32(e + tlb_entry::kPageMask));
    ctx->set_a2(mem_read32(e + tlb_entry::kEntryHi));
    ctx->set_a3(mem_read32(e + tlb_entry::kEntryLo0));
    ctx->set_r32(kT0, mem_read32(e + tlb_entry::kEntryLo1));
    kernel_call(ctx, 86, SDK_SYSCALL_PC(_SetTLBEntry));
    ++index;
  }
  return true;
}
}  // namespace

// The kernel's and the default entries, wired, then the extend entries.
void InitTLB32MB(Ctx* ctx) {
  using namespace tlb_info;
  GuestFrame frame(ctx, 48, {kRa});
  const uint32_t kernel_count = mem_read32(kTLBInfo + kKernelCount);
  const uint32_t default_count = mem_read32(kTLBInfo + kDefaultCount);
  const uint32_t extend_count = mem_read32(kTLBInfo + kExtendCount);
  kprintf_words(ctx, kernel_library_data().tlb_sizes_format, kernel_count, default_count, extend_count);
  cop0_write(ctx, kCop0Wired, 0);
  uint32_t index = 0;
  if (write_tlb_table(ctx, mem_read32(kTLBInfo + kKernelTable), kernel_count, index) &&
      write_tlb_table(ctx, mem_read32(kTLBInfo + kDefaultTable), default_count, index)) {
    mem_write32(kTLBInfo + kNextFree, index);
    cop0_write(ctx, kCop0Wired, index);
    if (extend_count != 0) write_tlb_table(ctx, mem_read32(kTLBInfo + kExtendTable), extend_count, index);
  }
  frame.close();
}

// a0 = call number: the kernel's table entry, fetched into a stack word by the Copy call.
void GetSystemCallEntry(Ctx* ctx) {
  GuestFrame frame(ctx, 32, {kRa});
  const GuestAddr word = frame.sp();
  call_with(ctx, game::Copy, word, _SyscallEntry.get() + 4 * ctx->a0(), 4);
  const uint32_t entry = mem_read32(word);
  frame.close();
  ctx->set_v0(entry);
}

namespace {
// The start-up library's copies and search go as far as their caller says (any 32-bit size or
// end), so they take their cost from the work share a run of kStartupRunSteps steps at a time,
// before the run, and end where a share that cannot give a run ends them: a byte copied 5 units,
// a word copied 4, a word compared 2 (4.3, 3.5 and 1.2 ns over half of memory or all of it after
// 00100000, the caches emptied first, on a loaded machine: bench/caller_counts_bench.cpp
// BM_StartupCopies).
constexpr uint32_t kStartupRunSteps = 0x4000;
constexpr uint64_t kCopyByteUnits = 5, kCopyWordUnits = 4, kSearchWordUnits = 2;
// A run whose source or destination is not all in RAM or the scratchpad goes a step at a time
// through the slow paths (the hardware's windows and registers, unmapped space): a byte or word
// copied 16 units, a word compared 12 (9.7, 7.2 and 7.8 ns a step over the VU memory windows,
// BM_StartupCopies 4-6, rounded up with room for a loaded machine, where a step of the slow
// paths slows more than one of RAM).
constexpr uint64_t kSlowCopyStepUnits = 16, kSlowSearchWordUnits = 12;
// The steps a run takes for when it starts at step `done` of `steps`: the rest, at most a run.
uint32_t run_steps(uint32_t done, uint32_t steps) { return std::min(steps - done, kStartupRunSteps); }
// Whether the `bytes` from addr all lie in RAM or the scratchpad.
bool fast_range(uint32_t addr, uint32_t bytes) { return guest_fast_span(addr, bytes) != nullptr; }
}  // namespace

// a0 = start, a1 = end, a2 = value: the first word in [start, end) equal to the value, or 0.
// The walk stops where the address would wrap past the top of the address space, and where the
// share ends it (nothing found).
void kFindAddress(Ctx* ctx) {
  const uint32_t end = ctx->a1(), value = ctx->a2();
  uint32_t step = 0;
  for (uint32_t p = ctx->a0();; p += 4, ++step) {
    // The search has no count: a whole run is taken as each begins.
    if (step % kStartupRunSteps == 0 &&
        !work_take(kStartupRunSteps, fast_range(p, 4 * kStartupRunSteps) ? kSearchWordUnits : kSlowSearchWordUnits,
                   "kFindAddress"))
      break;
    const uint32_t w = mem_read32(p);
    if (p >= end) break;
    if (w == value) {
      ctx->set_v0(p);
      return;
    }
    if (p > 0xFFFFFFFBu) break;
  }
  ctx->set_v0(0);
}

namespace {
// Copies `count` items of kSize bytes (1 or 4). A run in RAM and the scratchpad takes its steps'
// units as it begins, `fast_units` a step. A run that reaches anything else takes each step's as
// the step comes: a write there may start the hardware (a DMA channel's registers), whose work
// takes for itself, and the copy's steps after it are then paid by the copy's own take.
template <uint32_t kSize>
void copy_items(Ctx* ctx, uint64_t fast_units) {
  const uint32_t dst = ctx->a0(), src = ctx->a1(), count = ctx->a2() / kSize;
  bool fast = true;
  for (uint32_t i = 0; i < count; ++i) {
    if (i % kStartupRunSteps == 0) {
      const uint32_t n = run_steps(i, count);
      fast = fast_range(src + kSize * i, kSize * n) && fast_range(dst + kSize * i, kSize * n);
      if (fast && !work_take(n, fast_units, "kCopy")) break;
    }
    if (!fast && !work_take(kSlowCopyStepUnits, "kCopy")) break;
    if constexpr (kSize == 4) {
      mem_write32(dst + 4 * i, mem_read32(src + 4 * i));
    } else {
      mem_write8(dst + i, mem_read8(src + i));
    }
  }
  ctx->set_v0(0);
}
void copy_words(Ctx* ctx) { copy_items<4>(ctx, kCopyWordUnits); }
}  // namespace

// a0 = destination, a1 = source, a2 = size in bytes.
void kCopy_01823698(Ctx* ctx) { copy_words(ctx); }
void kCopy_018238C8(Ctx* ctx) { copy_words(ctx); }
void kCopy_01823A38(Ctx* ctx) { copy_words(ctx); }
void kCopy_01823CE8(Ctx* ctx) { copy_words(ctx); }
void kCopy(Ctx* ctx) { copy_items<1>(ctx, kCopyByteUnits); }

// 1 when the kernel does not keep bits 13-15 of the OSD configuration word, else 0.
void PatchIsNeeded(Ctx* ctx) {
  GuestFrame frame(ctx, 32, {kRa});
  const GuestAddr original = frame.sp(), probe = frame.sp() + 4;
  call_with(ctx, game::GetOsdConfigParam, original);
  mem_write32(probe, (mem_read32(original) & ~0xE000u) | 0x2000u);
  call_with(ctx, game::SetOsdConfigParam, probe);
  call_with(ctx, game::GetOsdConfigParam, probe);
  call_with(ctx, game::SetOsdConfigParam, original);
  const uint32_t kept = mem_read32(probe);
  frame.close();
  ctx->set_v0((kept & 0xE000u) == 0 ? 1 : 0);
}

// a0 = name, a1 = argc, a2 = argv: the kernel's argument block, through the kernel patch
// calls: slot 0 the name, slots 1-15 at most 15 arguments, the strings from block + 64.
// Returns the address of the name's copy.
void SetArg(Ctx* ctx) {
  GuestFrame frame(ctx, 48, {kRa});
  const GuestAddr name = ctx->a0(), argv = ctx->a2();
  int32_t argc = ctx->s32(kA1);
  const GuestAddr block = _kExecArg.get();
  const GuestAddr pointer_word = frame.sp();
  call_with(ctx, game::setup, mem_read32(kSetupArgs), mem_read32(kSetupArgs + 4));
  if (argc > exec_arg::kMaxArgs) argc = exec_arg::kMaxArgs;
  GuestAddr strings = block + exec_arg::kStrings;
  auto add_string = [&](uint32_t slot, GuestAddr text) {
    mem_write32(pointer_word, strings);
    call_with(ctx, game::Copy, block + exec_arg::kSlots + 4 * slot, pointer_word, 4);
    ctx->set_a0(text);
    call_game(ctx, game::strlen);
    const uint32_t bytes = ctx->v0() + 1;
    call_with(ctx, game::Copy, strings, text, bytes);
    strings += bytes;
  };
  add_string(0, name);
  // bound: a fixed table's size (the argument block's kMaxArgs slots)
  for (int32_t i = 0; i < argc; ++i) add_string(static_cast<uint32_t>(i) + 1, mem_read32(argv + 4u * static_cast<uint32_t>(i)));
  frame.close();
  ctx->set_v0(block + exec_arg::kStrings);
}

namespace {
// The three program starts: the argument block, the shutdown step, then the kernel call
// (refused or ignored here, so they return).
uint32_t prepare_exec(Ctx* ctx, GuestAddr name, uint32_t argc, GuestAddr argv) {
  call_with(ctx, game::SetArg, name, argc, argv);
  const uint32_t name_copy = ctx->v0();
  call_game(ctx, game::TerminateLibrary);
  return name_copy;
}
}  // namespace

// a0 = entry, a1 = gp, a2 = argc, a3 = argv.
void ExecPS2(Ctx* ctx) {
  GuestFrame frame(ctx, 48, {kRa});
  const uint32_t entry = ctx->a0(), gp = ctx->a1(), argc = ctx->a2();
  prepare_exec(ctx, kExecArgName, argc, ctx->a3());
  ctx->set_a3(_kExecArg.get() + 4);
  call_with(ctx, game::_ExecPS2, entry, gp, argc);
  frame.close();
}

// a0 = file name, a1 = argc, a2 = argv.
void LoadExecPS2(Ctx* ctx) {
  GuestFrame frame(ctx, 48, {kRa});
  const uint32_t argc = ctx->a1();
  const uint32_t name_copy = prepare_exec(ctx, ctx->a0(), argc, ctx->a2());
  call_with(ctx, game::_LoadExecPS2, name_copy, argc, _kExecArg.get() + 4);
  frame.close();
}

// a0 = argc, a1 = argv.
void ExecOSD(Ctx* ctx) {
  GuestFrame frame(ctx, 48, {kRa});
  const uint32_t argc = ctx->a0();
  prepare_exec(ctx, kExecArgName, argc, ctx->a1());
  call_with(ctx, game::_ExecOSD, argc, _kExecArg.get() + 4);
  frame.close();
}

// ---- Kernel-mode exception routines --------------------------------------------------------
// No exception vectors are emulated, so nothing enters these. Where the console returns from
// the exception into the routine's continuation, here the user handler is called at once on
// the same context; _kExitTLBHandler ends in a plain return with the saved registers back.

namespace {

constexpr int kSavedRegs[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                              16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 28, 29, 30, 31};

void save_exception_state(Ctx* ctx) {
  for (int r : kSavedRegs) mem_write128(kSaveArea + 16u * static_cast<uint32_t>(r), ctx->gpr[r].ub);
  mem_write64(kSaveHiLo + 0, ctx->hi);
  mem_write64(kSaveHiLo + 8, ctx->lo);
  mem_write64(kSaveHiLo + 16, ctx->hi1);
  mem_write64(kSaveHiLo + 24, ctx->lo1);
  mem_write64(kSaveHiLo + 32, ctx->sa);
}

// The user handler's arguments, the interrupted EPC kept, Status bit 0 cleared, the handler run.
void enter_user_handler(Ctx* ctx, uint32_t handler, bool debug) {
  const uint32_t cause = cop0_read(ctx, kCop0Cause);
  ctx->set_a0(cop0_read(ctx, kCop0Status));
  ctx->set_a1(cause);
  ctx->set_a2(cop0_read(ctx, kCop0Epc));
  ctx->set_a3(cop0_read(ctx, kCop0BadVAddr));
  if (debug) {
    ctx->set_r32(kT0, cop0_read(ctx, kCop0BadPAddr));
    ctx->set_r32(kT1, kSaveArea);
  } else {
    ctx->set_r32(kT0, kSaveArea);
  }
  mem_write32(kSaveEpc, cop0_read(ctx, kCop0Epc));
  cop0_write(ctx, kCop0Status, cop0_read(ctx, kCop0Status) & ~kStatusIE);
  if (handler != 0) call_guest_from_data(ctx, handler, debug ? "_kDebugException" : "_kTLBException");
}

}  // namespace

void _kTLBException(Ctx* ctx) {
  save_exception_state(ctx);
  enter_user_handler(ctx, _kTLBRefillHandler.get(), false);
}

void _kDebugException(Ctx* ctx) {
  save_exception_state(ctx);
  const uint32_t code = (cop0_read(ctx, kCop0Cause) >> 2) & 31;
  // Only causes 1-13 have a handler slot.
  enter_user_handler(ctx, code >= 1 && code <= 13 ? _kDebugHandler.get(code) : 0, true);
}

void _kExitTLBHandler(Ctx* ctx) {
  cop0_write(ctx, kCop0Status, cop0_read(ctx, kCop0Status) & ~0x1Bu);
  cop0_write(ctx, kCop0Epc, mem_read32(kSaveEpc));
  ctx->hi = mem_read64(kSaveHiLo + 0);
  ctx->lo = mem_read64(kSaveHiLo + 8);
  ctx->hi1 = mem_read64(kSaveHiLo + 16);
  ctx->lo1 = mem_read64(kSaveHiLo + 24);
  ctx->sa = mem_read64(kSaveHiLo + 32) & 0x7F;
  for (int r : kSavedRegs) mem_read128(kSaveArea + 16u * static_cast<uint32_t>(r), ctx->gpr[r].ub);
  cop0_write(ctx, kCop0Status, cop0_read(ctx, kCop0Status) | 0x13u);
}

}  // namespace gm3::game
