// Start-up and end, the TLB set-up and exception hooks, the kernel patch routines and the
// program starts with their argument block.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/sdk_system/kernel_library.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_calls.h"
#include "tests/support/guest_strings.h"
#include "tests/support/kernel_library_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;

// Guest functions take their arguments in registers and leave their result in v0, so call() loads
// up to five arguments on main_ctx, runs the function and hands back v0. For a function that sets
// no result the returned word means nothing and is ignored.
class StartupAndExec : public test::KernelLibraryTest {
 protected:
  uint32_t call(GuestFn fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t t0 = 0) {
    call_game_args(&main_ctx, fn, a0, a1, a2, a3, t0);
    return main_ctx.v0();
  }
};

// InitTLB, InitSystemCallTableAddress and TerminateLibrary are stubbed although start-up must not
// reach them: a call to one would then show up in names() and break the exact list.
TEST_F(StartupAndExec, InitSysRunsItsFiveStepsAndReturnsZero) {
  test::GameDoubles doubles;
  for (const char* step : {"InitAlarm", "InitThread", "InitExecPS2", "InitTLBFunctions", "supplement_crt0",
                           "InitTLB", "InitSystemCallTableAddress", "TerminateLibrary"})
    doubles.stub(step, 0);
  // A recognisable return address, so the check after the call shows that the frame saved ra and
  // put it back after five nested calls.
  main_ctx.set_ra(0x018101A0);
  const uint32_t sp = main_ctx.sp();
  EXPECT_EQ(call(game::_InitSys), 0u);
  EXPECT_EQ(doubles.names(), (Names{"InitAlarm", "InitThread", "InitExecPS2", "InitTLBFunctions", "supplement_crt0"}));
  EXPECT_EQ(main_ctx.ra(), 0x018101A0u);
  EXPECT_EQ(main_ctx.sp(), sp);
  // With the runtime's stubs themselves nothing changes either.
  doubles.clear_calls();
  EXPECT_EQ(call(game::_InitSys), 0u);
}

// Body of the guest thread in the exit test: it calls Exit from the thread's own context, not from
// main_ctx, with status 3.
void entry_exit_3(Ctx* ctx) {
  ctx->set_a0(3);
  call_game(ctx, game::Exit);
}
constexpr uint32_t kEntryExit3 = 0x00180000;

// The program ends on a fiber's stack, where the leak checker of a sanitizer build finds no
// trace of the objects the main stack still holds: the child that ends checks no leaks.
class NoLeakCheckInChild {
 public:
  // Appends to the options already set instead of replacing them: "a=1" becomes
  // "a=1:detect_leaks=0". Without the address sanitizer both constructor and destructor are empty.
  // The object must be alive when the child is started, so it is declared before EXPECT_EXIT.
  NoLeakCheckInChild() {
#if defined(__SANITIZE_ADDRESS__)
    const char* old = std::getenv("ASAN_OPTIONS");
    // Both assignments hang on the if through the comma. The text is copied into saved_ before
    // setenv runs, because the pointer from getenv may no longer be valid once the variable is
    // changed.
    if (old) saved_ = old, had_ = true;
    setenv("ASAN_OPTIONS", (saved_ + (had_ ? ":" : "") + "detect_leaks=0").c_str(), 1);
#endif
  }
  ~NoLeakCheckInChild() {
#if defined(__SANITIZE_ADDRESS__)
    if (had_) setenv("ASAN_OPTIONS", saved_.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");
#endif
  }

 private:
  std::string saved_;
  // Tells a variable that was unset from one set to an empty text, so the destructor knows whether
  // to remove it or write the old value back.
  bool had_ = false;
};

TEST_F(StartupAndExec, ExitFromAGuestThreadEndsTheProgramWithItsStatus) {
  install_with_locals({{kEntryExit3, &entry_exit_3, "entry_exit_3"}});
  NoLeakCheckInChild no_leak_check;
  // EXPECT_EXIT runs this in a child process, so the guest thread and the exit leave the test's
  // own process as it was and the checks below can go on with main_ctx.
  auto body = [this] {
    const int32_t id = test::create_guest_thread(&main_ctx, 0x00200000, kEntryExit3, 0);
    call(game::StartThread, static_cast<uint32_t>(id));
    call(game::RotateThreadReadyQueue);
  };
  EXPECT_EXIT(body(), ::testing::ExitedWithCode(3), "Exit\\(3\\)");
  // The second half looks at the order inside Exit. Both stubs return, so the call comes back
  // here. TerminateLibrary must come first, and _Exit must still get 3, which Exit holds in a
  // local across the shutdown call because a0 may change there.
  test::GameDoubles doubles;
  doubles.stub("TerminateLibrary").stub("_Exit");
  call(game::Exit, 3);
  EXPECT_EQ(doubles.names(), (Names{"TerminateLibrary", "_Exit"}));
  EXPECT_EQ(doubles.calls()[1].a[0], 3u);
}

TEST_F(StartupAndExec, ExceptionHooksInstallTheKernelRoutines) {
  test::GameDoubles doubles;
  doubles.stub("SetVTLBRefillHandler").stub("SetVCommonHandler");
  // SetTLBHandler returns the handler it was given, unlike SetDebugHandler below, which returns
  // the one it replaced.
  EXPECT_EQ(call(game::SetTLBHandler, 0x01888000), 0x01888000u);
  EXPECT_EQ(_kTLBRefillHandler.get(), 0x01888000u);
  ASSERT_EQ(doubles.names(), (Names{"SetVTLBRefillHandler", "SetVTLBRefillHandler", "SetVTLBRefillHandler"}));
  for (uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(doubles.calls()[k].a[0], k + 1);
    EXPECT_EQ(doubles.calls()[k].a[1], local_entry("_kTLBException"));
  }

  // The cases sit on both sides of each limit: 0 and 14 are refused, 3 is the last cause to go
  // through SetVTLBRefillHandler and 4 the first to go through SetVCommonHandler. 0xFFFFFFFF is
  // compared unsigned, so it fails as greater than 13. A result of 0 is the empty slot's previous
  // handler, so an accepted cause may appear once in the list.
  struct Case {
    uint32_t cause;
    int32_t result;
    Names calls;
  } cases[] = {{0, -1, {}}, {14, -1, {}}, {0xFFFFFFFF, -1, {}}, {1, 0, {"SetVTLBRefillHandler"}},
               {3, 0, {"SetVTLBRefillHandler"}}, {4, 0, {"SetVCommonHandler"}}, {13, 0, {"SetVCommonHandler"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    // Keeps calls()[0] the first call of this case; the second SetDebugHandler call further down
    // would otherwise be left in the list for the next one.
    doubles.clear_calls();
    EXPECT_EQ(static_cast<int32_t>(call(game::SetDebugHandler, c.cause, 0x01889000)), c.result);
    EXPECT_EQ(doubles.names(), c.calls);
    if (c.result == 0) {
      EXPECT_EQ(doubles.calls()[0].a[0], c.cause);
      EXPECT_EQ(doubles.calls()[0].a[1], local_entry("_kDebugException"));
      EXPECT_EQ(_kDebugHandler.get(c.cause), 0x01889000u);
      EXPECT_EQ(call(game::SetDebugHandler, c.cause, 0x0188A000), 0x01889000u);  // the previous one
    }
  }
  // The refused causes 0 and 14 must not have written the words next to slots 1-13. The word after
  // slot 13 is read by its address.
  EXPECT_EQ(_kDebugHandler.get(0), 0u);
  EXPECT_EQ(mem_read32(_kDebugHandler.addr() + 4 * 14), 0u);
}

TEST_F(StartupAndExec, SetTLBEntryRefusesTheKernelsEntries) {
  // The log names the address of the syscall instruction, which is one instruction past the entry
  // of _SetTLBEntry.
  const uint32_t pc = local_entry("_SetTLBEntry") + 4;
  // 12 and 13 lie on either side of the first user entry, 47 and 48 on either side of the table's
  // end. 0x80000000 would be negative as a signed number; the unsigned compare refuses it as too
  // large.
  for (uint32_t index : {0u, 12u, 13u, 47u, 48u, 0x80000000u}) {
    test::LogCapture log;
    const int32_t r = static_cast<int32_t>(call(game::SetTLBEntry, index, 0x1E000, 0x2000, 0x3000, 0x4000));
    char line[96];
    std::snprintf(line, sizeof line, "unhandled syscall 0x56 at %08X (a0=%08X a1=0001E000)", pc, index);
    // An accepted index reaches kernel call 86 (0x56), which the runtime logs as unhandled and
    // answers with 0. A refused one must return -1 without leaving that line in the log.
    const bool allowed = index >= 13 && index <= 47;
    EXPECT_EQ(r, allowed ? 0 : -1) << index;
    EXPECT_EQ(log.count(line), allowed ? 1 : 0) << index;
  }
}

// Fixture for InitTLB32MB. tables() lays out entry tables and counts in guest memory, run() makes
// the call and reads the entries back from the system call trace, since the runtime does not
// handle the TLB write itself.
class TlbSetUp : public StartupAndExec {
 protected:
  // The two messages placed (empty texts), as the executable's code gives them.
  void SetUp() override {
    StartupAndExec::SetUp();
    // The library data is one shared object, so it is copied before the two formats are changed,
    // and TearDown puts it back before the base class takes its own set-up down.
    saved_data_ = kernel_library_data();
    // A zero word is a terminator at the first byte, which makes the message an empty text.
    mem_write32(kMessage, 0);
    kernel_library_data().tlb_sizes_format = kernel_library_data().tlb_overflow_format = kMessage;
  }
  void TearDown() override {
    kernel_library_data() = saved_data_;
    StartupAndExec::TearDown();
  }
  static constexpr GuestAddr kMessage = 0x00300800;
  KernelLibraryData saved_data_;
  // Sets the three entry counts and points the kernel's table information at the test's tables.
  // Call it before every run(), since it also moves run_ on to a new number.
  void tables(uint32_t kernel, uint32_t defaults, uint32_t extend) {
    using namespace tlb_info;
    // Tables of the test's own, long enough for every case; a PageMask of each run's own
    // keeps the logged lines of one run apart from another's.
    ++run_;
    // Writes the first word of each 16-byte entry, the PageMask. 3 * 64 entries take 0xC00 bytes,
    // so the tables at 0, 0x400 and 0x800 hold 64 entries each, more than any count here that is
    // really read.
    for (uint32_t i = 0; i < 3 * 64; ++i) mem_write32(kTables + 16 * i, run_);
    mem_write32(kTLBInfo + kKernelCount, kernel);
    mem_write32(kTLBInfo + kDefaultCount, defaults);
    mem_write32(kTLBInfo + kExtendCount, extend);
    mem_write32(kTLBInfo + kKernelTable, kTables);
    mem_write32(kTLBInfo + kDefaultTable, kTables + 0x400);
    mem_write32(kTLBInfo + kExtendTable, kTables + 0x800);
  }
  static constexpr GuestAddr kTables = 0x00400000;
  // The entries written, as (index, EntryHi) in order.
  std::vector<std::pair<uint32_t, uint32_t>> run() {
    std::vector<std::pair<uint32_t, uint32_t>> written;
    // Tracing is on just for the call, and the capture is opened before it, so the text holds this
    // call's lines.
    startup_options().trace_syscalls = true;
    test::LogCapture log;
    call(game::InitTLB32MB);
    startup_options().trace_syscalls = false;
    const std::string text = log.text();
    // Starting again at + 1 finds the following line instead of the same one. The runtime's own
    // "unhandled syscall 0x56 at" message does not match this text, so an entry is not counted
    // twice.
    for (size_t at = text.find("syscall 56 a0="); at != std::string::npos; at = text.find("syscall 56 a0=", at + 1)) {
      // Zero stands for a line that could not be parsed: run_ is above 0x1000, so such a line is
      // dropped by the compare below.
      uint32_t index = 0, mask = 0;
      std::sscanf(text.c_str() + at, "syscall 56 a0=%X a1=%X", &index, &mask);
      if (mask == run_) written.push_back({index, mask});
    }
    return written;
  }
  // Static because a fixture object is made anew for each test, while the number has to go on
  // rising across them. The first tables() call uses 0x1001.
  static inline uint32_t run_ = 0x1000;
};

TEST_F(TlbSetUp, KernelAndDefaultEntriesAreWiredAndTheExtendEntriesFollow) {
  tables(13, 18, 8);
  test::GameDoubles doubles;
  doubles.stub("kprintf").stub("Exit");
  // Any value other than the expected 31, so the check shows that the register was really written.
  cop0_write(&main_ctx, kCop0Wired, 5);
  const auto written = run();
  ASSERT_EQ(written.size(), 39u);
  for (uint32_t i = 0; i < 39; ++i) EXPECT_EQ(written[i].first, i);
  // 13 + 18 = 31: both the next free index and Wired are set before the 8 extend entries are
  // written, which then take 31-38 and do not move either value.
  EXPECT_EQ(mem_read32(kTLBInfo + tlb_info::kNextFree), 31u);
  EXPECT_EQ(cop0_read(&main_ctx, kCop0Wired), 31u);
  EXPECT_EQ(doubles.names(), (Names{"kprintf"}));
  EXPECT_EQ(doubles.calls()[0].a[1], 13u);
  EXPECT_EQ(doubles.calls()[0].a[2], 18u);
  EXPECT_EQ(doubles.calls()[0].a[3], 8u);
}

TEST_F(TlbSetUp, MoreThan48EntriesEndTheProgramWithStatus1) {
  struct Case {
    uint32_t kernel, defaults, extend;
    size_t written;
    // Wired is cleared first and set only after the kernel and default tables are in. 13 + 36 = 49
    // therefore leaves it 0 with 13 entries written, while 13 + 18 + 18 = 49 fails at the extend
    // table with 31 already wired. 13 + 35 = 48 just fits.
    uint32_t wired;
  } cases[] = {{13, 36, 0, 13, 0}, {13, 35, 0, 48, 48}, {13, 18, 18, 31, 31}, {0xFFFFFFFF, 1, 1, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.defaults);
    tables(c.kernel, c.defaults, c.extend);
    test::GameDoubles doubles;
    // With Exit stubbed the call returns, so the counts also show that no later table is written
    // after an overflow.
    doubles.stub("kprintf").stub("Exit");
    EXPECT_EQ(run().size(), c.written);
    EXPECT_EQ(cop0_read(&main_ctx, kCop0Wired), c.wired);
    // The one case that fits is also the one that writes 48 entries, so the count tells the two
    // apart. An overflow prints twice, the sizes and then the overflow message.
    const bool overflow = c.written != 48;
    EXPECT_EQ(doubles.names(), overflow ? (Names{"kprintf", "kprintf", "Exit"}) : (Names{"kprintf"}));
    if (overflow) {
      EXPECT_EQ(doubles.calls_of("Exit")[0].a[0], 1u);
    }
  }
  tables(13, 36, 0);
  // The doubles are out of scope here, so the real Exit runs and ends the child process with
  // status 1.
  EXPECT_EXIT(call(game::InitTLB32MB), ::testing::ExitedWithCode(1), "Exit\\(1\\)");
}

TEST_F(StartupAndExec, GetSystemCallEntryFetchesTheTableWordThroughCopy) {
  _SyscallEntry = 0x00400000;
  mem_write32(0x00400000 + 4 * 60, 0x80001234);
  test::GameDoubles doubles;
  // This double has to copy for real: GetSystemCallEntry reads its result from the stack word that
  // Copy fills. Entry 60 lies at 60 * 4 = 240 bytes into the table.
  doubles.stub(&game::Copy, "Copy", [](Ctx* c, test::RecordedCall&) {
    for (uint32_t i = 0; i < c->a2(); ++i) mem_write8(c->a0() + i, mem_read8(c->a1() + i));
  });
  const uint32_t sp = main_ctx.sp();
  EXPECT_EQ(call(game::GetSystemCallEntry, 60), 0x80001234u);
  ASSERT_EQ(doubles.calls().size(), 1u);
  EXPECT_EQ(doubles.calls()[0].a[1], 0x00400000u + 240);
  EXPECT_EQ(doubles.calls()[0].a[2], 4u);
  // The destination is a word in the function's own frame, below the caller's stack pointer, and
  // the frame must be gone again afterwards.
  EXPECT_LT(doubles.calls()[0].a[0], sp);
  EXPECT_EQ(main_ctx.sp(), sp);
}

TEST_F(StartupAndExec, FindAddressSearchesHalfOpenRanges) {
  for (uint32_t i = 0; i < 8; ++i) mem_write32(0x00500000 + 4 * i, 100 + i);
  // The words are 100-107, so 103 is at offset 3 * 4 = 0x0C. In the case that starts at 0x00500004
  // the value 101 stands right at the start, but the start is already past the end. In the last
  // case 0xFFFFFFFC is still below the end, so the wrap check alone stops the walk.
  struct Case {
    uint32_t start, end, value, found;
  } cases[] = {
      {0x00500000, 0x00500000, 100, 0},           // start equal to end: read, not matched
      {0x00500000, 0x00500020, 103, 0x0050000C},
      {0x00500000, 0x0050000C, 103, 0},           // the end is not searched
      {0x00500000, 0x00500020, 999, 0},
      {0x00500004, 0x00500000, 101, 0},
      {0xFFFFFFF0, 0xFFFFFFFF, 1, 0},             // ends at the top, never wraps around
  };
  for (const Case& c : cases) EXPECT_EQ(call(game::kFindAddress, c.start, c.end, c.value), c.found) << std::hex << c.start;
}

TEST_F(StartupAndExec, KCopyCopiesWordsInFourCopiesAndBytesInTheFifth) {
  struct Case {
    GuestFn fn;
    uint32_t size;
    // Word copies drop the remainder of the size: 7 / 4 is one word, 4 bytes, and 3 copies
    // nothing. The byte copy takes all 7.
    uint32_t copied;
  } cases[] = {{&game::kCopy_01823698, 7, 4},  {&game::kCopy_018238C8, 8, 8}, {&game::kCopy_01823A38, 3, 0},
               {&game::kCopy_01823CE8, 12, 12}, {&game::kCopy, 7, 7}};
  for (const Case& c : cases) {
    guest_write_bytes(0x00600000, "ABCDEFGHIJKLMNOP", 16);
    guest_write_bytes(0x00610000, "................", 16);
    EXPECT_EQ(call(c.fn, 0x00610000, 0x00600000, c.size), 0u);
    // The letters up to the copied count, then the dots laid down before the call, so a byte
    // written too far shows as well.
    EXPECT_EQ(test::guest_bytes(0x00610000, 16), std::string("ABCDEFGHIJKLMNOP", c.copied) + std::string(16 - c.copied, '.'));
  }
  // Each copy has its own row; the byte-wise one is bound by its symbol.
  EXPECT_EQ(find_guest_function(0x01823698)->fn, &game::kCopy_01823698);
  EXPECT_EQ(test::guest_row_at(local_entry("kCopy"))->fn, &game::kCopy);
}

// The copies and the search go as far as their caller says, a run of steps at a time taken from
// the work share first: a share that cannot give the next run ends them where they stand (the
// search finding nothing), and a share that can runs them whole.
TEST_F(StartupAndExec, CopiesAndTheSearchEndWhereTheShareEnds) {
  constexpr uint32_t kSrc = 0x00600000, kDst = 0x00A00000, kBytes = 0x40000;  // 16 runs of bytes, 4 of words
  for (uint32_t i = 0; i < kBytes; i += 4) mem_write32(kSrc + i, 0x11111111u);
  // The last word differs from the rest: finding it in the destination shows that a copy reached
  // its end, and it is the word the search looks for below.
  mem_write32(kSrc + kBytes - 4, 0x5A5A5A5Au);
  struct Case {
    GuestFn fn;
    uint64_t share;         // the units the share holds
    uint32_t first_unmade;  // the first byte not copied; kBytes: all
  } cases[] = {
      {&game::kCopy, kWorkShareUnits, kBytes},
      {&game::kCopy, 5 * 0x4000 * 3, 3 * 0x4000},        // three runs of 16 Ki bytes at 5 units
      {&game::kCopy_01823698, kWorkShareUnits, kBytes},
      {&game::kCopy_01823698, 4 * 0x4000 * 2, 2 * 0x10000},  // two runs of 16 Ki words at 4 units
  };
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < kBytes; i += 4) mem_write32(kDst + i, 0);
    // Start each case from a fresh share, so units used by the case before do not count against
    // this one.
    work_share_reset_for_tests();
    work_share_open(c.share);
    call(c.fn, kDst, kSrc, kBytes);
    // For a copy cut short this is the last word of the last run that was paid for, and the next
    // word must still be 0. At 5 units a byte, 5 * 0x4000 * 3 pays for bytes 0-0xBFFF and the
    // fourth run is refused before it copies anything.
    EXPECT_EQ(mem_read32(kDst + c.first_unmade - 4), c.first_unmade == kBytes ? 0x5A5A5A5Au : 0x11111111u) << c.share;
    if (c.first_unmade < kBytes) EXPECT_EQ(mem_read32(kDst + c.first_unmade), 0u) << c.share;
  }
  // The search: its word in the fourth run of 16 Ki words.
  work_share_reset_for_tests();
  // Three runs at 2 units a word cover 0xC000 words. The target is word 0xFFFF, in the fourth run,
  // so the result is 0, the same as for a value that is not there.
  work_share_open(2 * 0x4000 * 3);
  EXPECT_EQ(call(game::kFindAddress, kSrc, kSrc + kBytes, 0x5A5A5A5Au), 0u);
  work_share_reset_for_tests();
  work_share_open(kWorkShareUnits);
  EXPECT_EQ(call(game::kFindAddress, kSrc, kSrc + kBytes, 0x5A5A5A5Au), kSrc + kBytes - 4);
  work_share_reset_for_tests();
}

// A run whose source or destination lies outside RAM and the scratchpad (here the VU memory
// windows at 11000000) goes through the slow paths a step at a time and takes their rate: 16
// units a byte or word copied, 12 a word searched; in RAM the copies keep 5 and 4, the search 2.
TEST_F(StartupAndExec, RunsThroughTheSlowPathsTakeTheirRate) {
  constexpr uint32_t kWindow = 0x11000000, kRam = 0x00600000, kBytes = 0x8000;
  struct Case {
    const char* what;
    GuestFn fn;
    uint32_t a0, a1, a2;
    // Copies pay for their exact steps: 0x8000 bytes in RAM cost 5 * 0x8000. A search pays for a
    // whole run of 0x4000 words as it begins, although the range here holds just 0x2000.
    uint64_t units;
  } cases[] = {
      {"bytes, RAM to RAM", &game::kCopy, kRam + kBytes, kRam, kBytes, 5 * kBytes},
      {"bytes, window to window", &game::kCopy, kWindow + kBytes, kWindow, kBytes, 16 * kBytes},
      {"bytes, RAM to the window", &game::kCopy, kWindow, kRam, kBytes, 16 * kBytes},
      {"words, RAM to RAM", &game::kCopy_01823698, kRam + kBytes, kRam, kBytes, 4 * (kBytes / 4)},
      {"words, the window to RAM", &game::kCopy_01823698, kRam, kWindow, kBytes, 16 * (kBytes / 4)},
      {"search of RAM", &game::kFindAddress, kRam, kRam + kBytes, 0x5A5A5A5Au, 2 * 0x4000},
      {"search of the window", &game::kFindAddress, kWindow, kWindow + kBytes, 0x5A5A5A5Au, 12 * 0x4000},
  };
  for (const Case& c : cases) {
    // Twice kBytes, since the copies within one area write to its second half. The fill does not
    // match the searched value, so the search walks its whole range.
    for (uint32_t i = 0; i < 2 * kBytes; i += 4) {
      mem_write32(kRam + i, 0x11111111u);
      mem_write32(kWindow + i, 0x11111111u);
    }
    work_share_reset_for_tests();
    work_share_open(kWorkShareUnits);
    call(c.fn, c.a0, c.a1, c.a2);
    // What the call took is the share it was given less what is left of it.
    EXPECT_EQ(kWorkShareUnits - work_share_left(), c.units) << c.what;
  }
  work_share_reset_for_tests();
}

// Through the slow paths each step takes its units as it comes: a share that ends part way
// leaves exactly the steps it paid for copied, and the rest as it was.
TEST_F(StartupAndExec, ASlowCopyTheShareEndsPartWayCopiesTheStepsItPaidFor) {
  // 100 steps are paid for out of 0x400 bytes or 0x100 words, so both copies are cut off well
  // before their end.
  constexpr uint32_t kWindow = 0x11000000, kRam = 0x00600000, kPaid = 100, kBytes = 0x400;
  struct Case {
    const char* what;
    GuestFn fn;
    uint32_t size;
  } cases[] = {{"bytes", &game::kCopy, 1}, {"words", &game::kCopy_01823698, 4}};
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < kBytes; i += 4) {
      mem_write32(kRam + i, 0x22222222u);
      mem_write32(kWindow + i, 0x11111111u);
    }
    work_share_reset_for_tests();
    // 1615 units pay for 100 steps of 16 and leave 15, one too few for another step. The source is
    // in RAM, but the destination alone is enough to send the run through the slow paths.
    work_share_open(16 * kPaid + 15);
    call(c.fn, kWindow, kRam, kBytes);
    EXPECT_TRUE(work_share_spent()) << c.what;
    // Checked a byte at a time, so the border is exact: byte 100 for the byte copy, byte 400 for
    // the word copy.
    for (uint32_t i = 0; i < kBytes; ++i)
      ASSERT_EQ(mem_read8(kWindow + i), i < kPaid * c.size ? 0x22 : 0x11) << c.what << " byte " << i;
  }
  work_share_reset_for_tests();
}

TEST_F(StartupAndExec, PatchIsNeededProbesTheOsdFieldAndRestoresTheWord) {
  // The runtime's kernel leaves the words as they were: the field reads back as written.
  EXPECT_EQ(call(game::PatchIsNeeded), 0u);
  for (bool kernel_keeps_field : {true, false}) {
    // Bits 13-15 of this word hold 2, so the probe is 0x12343678, with 1 in the field. A kernel
    // that drops the field gives back 0x12341678, which reads as 0 and makes the result 1.
    uint32_t osd = 0x12345678;
    test::GameDoubles doubles;
    doubles.stub("GetOsdConfigParam", [&osd](Ctx* c, test::RecordedCall&) { mem_write32(c->a0(), osd); });
    doubles.stub("SetOsdConfigParam", [&osd, kernel_keeps_field](Ctx* c, test::RecordedCall& r) {
      // The word itself is recorded, not just its address: the probe's stack word is overwritten
      // by the next GetOsdConfigParam and could not be checked later.
      r.extra.push_back(mem_read32(c->a0()));
      osd = mem_read32(c->a0()) & (kernel_keeps_field ? 0xFFFFFFFFu : ~0xE000u);
    });
    EXPECT_EQ(call(game::PatchIsNeeded), kernel_keeps_field ? 0u : 1u);
    const auto sets = doubles.calls_of("SetOsdConfigParam");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].extra[0], (0x12345678u & ~0xE000u) | 0x2000u);
    EXPECT_EQ(sets[1].extra[0], 0x12345678u);  // the original back
  }
}

// SetArg's kernel patch calls, done here: Copy copies, strlen measures.
void stub_patch_calls(test::GameDoubles& doubles) {
  // The copies bound by their symbols.
  doubles.stub(&game::setup, "setup", nullptr);
  // SetArg writes the slots as well as the texts through Copy, so a double that only recorded the
  // call would leave the whole block empty.
  doubles.stub(&game::Copy, "Copy", [](Ctx* c, test::RecordedCall&) {
    for (uint32_t i = 0; i < c->a2(); ++i) mem_write8(c->a0() + i, mem_read8(c->a1() + i));
  });
  doubles.stub("strlen", [](Ctx* c, test::RecordedCall&) {
    uint32_t n = 0;
    while (mem_read8(c->a0() + n) != 0) ++n;
    c->set_v0(n);
  });
}

TEST_F(StartupAndExec, SetArgFillsTheArgumentBlockWithAtMost15Arguments) {
  constexpr GuestAddr kBlock = 0x00700000, kArgv = 0x00710000, kTexts = 0x00711000;
  _kExecArg = kBlock;
  mem_write32(kSetupArgs, 0xAAAA0001);
  mem_write32(kSetupArgs + 4, 0xBBBB0002);
  test::put_guest_string(kTexts, "cdrom0:\\GAME.ELF;1");
  // 20 arguments, more than the block takes. The texts start 0x40 after the name, which needs 19
  // bytes, and the longest of them, "a19" with its terminator, fits the spacing of 8.
  for (uint32_t i = 0; i < 20; ++i) {
    test::put_guest_string(kTexts + 0x40 + 8 * i, "a" + std::to_string(i));
    mem_write32(kArgv + 4 * i, kTexts + 0x40 + 8 * i);
  }
  struct Case {
    int32_t argc;
    // Arguments that reach the block: 20 is cut to 15, and -1 stays negative, so the loop does not
    // run and the name alone is stored.
    uint32_t stored;
  } cases[] = {{2, 2}, {15, 15}, {20, 15}, {-1, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argc);
    // Clears what the case before left, so a slot that was not filled reads 0.
    for (uint32_t i = 0; i < 0x200; i += 4) mem_write32(kBlock + i, 0);
    test::GameDoubles doubles;
    stub_patch_calls(doubles);
    EXPECT_EQ(call(game::SetArg, kTexts, static_cast<uint32_t>(c.argc), kArgv), kBlock + 64);
    const auto setups = doubles.calls_of("setup");
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].a[0], 0xAAAA0001u);
    EXPECT_EQ(setups[0].a[1], 0xBBBB0002u);
    EXPECT_EQ(mem_read32(kBlock), kBlock + 64);
    EXPECT_EQ(test::guest_bytes(kBlock + 64, 19).c_str(), std::string("cdrom0:\\GAME.ELF;1"));
    // The strings are packed without gaps: the name takes 19 bytes from 0x00700040, so "a0" goes
    // to 0x00700053 and "a1" to 0x00700056.
    uint32_t at = kBlock + 64 + 19;
    for (uint32_t i = 0; i < c.stored; ++i) {
      EXPECT_EQ(mem_read32(kBlock + 4 * (i + 1)), at);
      const std::string arg = "a" + std::to_string(i);
      EXPECT_EQ(test::guest_bytes(at, arg.size() + 1), arg + std::string(1, '\0'));
      at += static_cast<uint32_t>(arg.size()) + 1;
    }
    // With 15 arguments there is no free slot to look at: the next word, at 4 * 16 = 64, is where
    // the name's text begins.
    if (c.stored < 15) {
      EXPECT_EQ(mem_read32(kBlock + 4 * (c.stored + 1)), 0u);
    }
    // Two copies a string, one for its pointer and one for its text, with the name counted too: 15
    // arguments make 32.
    EXPECT_EQ(doubles.calls_of("Copy").size(), 2 * (c.stored + 1));
  }
}

TEST_F(StartupAndExec, ProgramStartsPassTheArgumentBlockAndReturnTheKernelsRefusal) {
  constexpr GuestAddr kBlock = 0x00700000, kArgv = 0x00710000;
  _kExecArg = kBlock;
  test::put_guest_string(kExecArgName, "rom0:OSDSYS");
  test::put_guest_string(0x00711000, "cdrom0:\\NEXT.ELF;1");
  mem_write32(kArgv, 0x00711000);
  {
    test::GameDoubles doubles;
    // Just the calls SetArg depends on are replaced here, so the program starts go on into the
    // runtime's own kernel calls and their answers are checked.
    stub_patch_calls(doubles);
    test::LogCapture log;
    EXPECT_EQ(static_cast<int32_t>(call(game::ExecPS2, 0x00100008, 0x00120000, 20, kArgv)), -1);
    EXPECT_EQ(log.count("LoadExecPS2/ExecPS2 00100008 - not supported"), 1);
    EXPECT_EQ(static_cast<int32_t>(call(game::LoadExecPS2, 0x00711000, 1, kArgv)), -1);
    // 00700040 is the name's copy at block + 64, not the caller's 0x00711000: LoadExecPS2 hands on
    // the address that SetArg returned.
    EXPECT_EQ(log.count("LoadExecPS2/ExecPS2 00700040 - not supported"), 1);
    EXPECT_EQ(call(game::ExecOSD, 1, kArgv), 0u);
  }
  struct Case {
    GuestFn fn;
    std::vector<uint32_t> args;
    const char* kernel_call;
    std::vector<uint32_t> expected;  // a0-a3 of the kernel call
    const char* name;                // the name SetArg receives
  } cases[] = {
      {&game::ExecPS2, {0x00100008, 0x00120000, 20, kArgv}, "_ExecPS2", {0x00100008, 0x00120000, 20, kBlock + 4}, "rom0:OSDSYS"},
      {&game::LoadExecPS2, {0x00711000, 20, kArgv}, "_LoadExecPS2", {kBlock + 64, 20, kBlock + 4}, "cdrom0:\\NEXT.ELF;1"},
      {&game::ExecOSD, {20, kArgv}, "_ExecOSD", {20, kBlock + 4}, "rom0:OSDSYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kernel_call);
    test::GameDoubles doubles;
    // The first byte is enough to tell the names apart, 'r' or 'c'. The return value matters too,
    // because LoadExecPS2 passes it on as the file name.
    doubles.stub("SetArg", [](Ctx* x, test::RecordedCall& r) {
      r.extra.push_back(mem_read8(x->a0()));
      x->set_v0(kBlock + 64);
    });
    doubles.stub("TerminateLibrary").stub(c.kernel_call, static_cast<uint32_t>(-1));
    std::vector<uint32_t> a = c.args;
    // Missing arguments become 0, so functions with two, three or four of them can go through one
    // call.
    a.resize(4);
    call(c.fn, a[0], a[1], a[2], a[3]);
    EXPECT_EQ(doubles.names(), (Names{"SetArg", "TerminateLibrary", c.kernel_call}));
    const auto set_arg = doubles.calls()[0];
    EXPECT_EQ(set_arg.extra[0], static_cast<uint8_t>(c.name[0]));
    EXPECT_EQ(set_arg.a[1], 20u);  // argc goes to SetArg, which clamps its own copy
    EXPECT_EQ(set_arg.a[2], kArgv);
    const auto k = doubles.calls()[2];
    // Compares as many registers as the kernel call has arguments; the ones after them may hold
    // anything. The argument pointer is block + 4, the slot after the name's.
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(k.a[i], c.expected[i]) << i;
  }
}

// ---- Kernel-mode exception routines -------------------------------------------------------

std::vector<uint32_t> g_handler_args;
// Keeps the registers it was entered with, then spoils s0, v0 and ra, so the test can tell that
// _kExitTLBHandler brings registers back from the save area and that they were not simply left
// alone.
void user_handler(Ctx* ctx) {
  g_handler_args = {ctx->a0(), ctx->a1(), ctx->a2(), ctx->a3(), ctx->t0(), ctx->t1()};
  for (int r : {kS0, kV0, kRa}) ctx->set_r64(r, 0xBAD);
}
constexpr uint32_t kUserHandler = 0x00180200;

TEST_F(StartupAndExec, ExceptionRoutinesSaveAndRestoreThroughTheSaveArea) {
  install_with_locals({{kUserHandler, &user_handler, "user_handler"}});
  // A different value in each register, so one saved to or loaded from the wrong slot is noticed.
  for (int r = 1; r < 32; ++r) main_ctx.set_r64(r, 0x0101010101010101ull * static_cast<uint64_t>(r));
  main_ctx.gpr[kS0].ud[1] = 0x5151;  // the upper halves too
  // sa is saved whole but cut to 7 bits on the way back, so 0x1FF returns as 0x7F.
  main_ctx.hi = 11, main_ctx.lo = 22, main_ctx.hi1 = 33, main_ctx.lo1 = 44, main_ctx.sa = 0x1FF;
  cop0_write(&main_ctx, kCop0Status, 0x13);
  // The cause code sits from bit 2 up. The handler gets the raw register, 12, while
  // _kDebugException shifts it down to 3 to choose its slot.
  cop0_write(&main_ctx, kCop0Cause, 3 << 2);
  cop0_write(&main_ctx, kCop0Epc, 0x01855550);
  cop0_write(&main_ctx, kCop0BadVAddr, 0x0BAD0000);
  cop0_write(&main_ctx, kCop0BadPAddr, 0x0BAD1000);
  const Ctx before = main_ctx;
  _kTLBRefillHandler = kUserHandler;
  call_game(&main_ctx, game::_kTLBException);
  // Status is read before bit 0 is cleared, so the handler sees 0x13 while the register then holds
  // 0x12. The TLB form does not touch t1, which keeps its old value.
  EXPECT_EQ(g_handler_args, (std::vector<uint32_t>{0x13, 12, 0x01855550, 0x0BAD0000, kSaveArea, before.t1()}));
  EXPECT_EQ(mem_read64(kSaveArea + 16 * kS0), before.r64(kS0));
  EXPECT_EQ(mem_read64(kSaveArea + 16 * kS0 + 8), 0x5151u);
  EXPECT_EQ(mem_read64(kSaveArea + 16 * 26), 0u);  // k0 and k1 are not saved
  EXPECT_EQ(mem_read32(kSaveEpc), 0x01855550u);
  EXPECT_EQ(cop0_read(&main_ctx, kCop0Status), 0x12u);
  // The exit routine is a call of its own, made after the handler has returned. It clears bits
  // 0x1B of Status, reloads the saved state, then sets 0x13, which turns 0x12 back into 0x13.
  call_game(&main_ctx, game::_kExitTLBHandler);
  for (int r : {1, 2, 16, 25, 28, 29, 30, 31}) EXPECT_EQ(main_ctx.gpr[r].ud[0], before.gpr[r].ud[0]) << r;
  EXPECT_EQ(main_ctx.gpr[kS0].ud[1], 0x5151u);
  EXPECT_EQ(main_ctx.hi, 11u);
  EXPECT_EQ(main_ctx.lo1, 44u);
  EXPECT_EQ(main_ctx.sa, 0x7Fu);
  EXPECT_EQ(cop0_read(&main_ctx, kCop0Status), 0x13u);
  EXPECT_EQ(cop0_read(&main_ctx, kCop0Epc), 0x01855550u);

  // The debug form: BadPAddr in t0, the save area in t1, the handler of the cause.
  g_handler_args.clear();
  _kDebugHandler.set(3, kUserHandler);
  call_game(&main_ctx, game::_kDebugException);
  EXPECT_EQ(g_handler_args, (std::vector<uint32_t>{0x13, 12, 0x01855550, 0x0BAD0000, 0x0BAD1000, kSaveArea}));
  // A cause without a handler slot runs nothing.
  g_handler_args.clear();
  // Code 20 is outside 1-13, so the handler chosen is 0 and nothing is called, though the state is
  // still saved.
  cop0_write(&main_ctx, kCop0Cause, 20 << 2);
  call_game(&main_ctx, game::_kDebugException);
  EXPECT_TRUE(g_handler_args.empty());
}

}  // namespace
}  // namespace gm3::game
