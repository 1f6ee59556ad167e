// The kernel call wrappers: the number in v1, the address of the wrapper's SYSCALL in the
// syscall-pc field, the kernel's result unchanged; real guest threads through them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/sdk_system/kernel_library.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_calls.h"
#include "tests/support/kernel_library_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

// Names and numbers both repeat in the table, as with the several copies of Copy, so a row is
// identified by its entry address and not by its name.
struct WrapperCase {
  const char* name;
  // Negative for the forms meant for interrupt context, such as -26 for _iEnableIntc.
  int32_t number;
  uint32_t listed = 0;     // the address functions.inc gives; 0 = placed by its symbol
  bool on_thread = false;  // ends or blocks the calling thread: called from a thread of its own
};

// Every wrapper of the library with its call number.
const WrapperCase kWrappers[] = {
    {"RFU000_FullReset", 0}, {"ResetEE", 1}, {"SetGsCrt", 2}, {"RFU003", 3}, {"RFU005", 5},
    {"_LoadExecPS2", 6}, {"_ExecPS2", 7}, {"RFU008", 8}, {"RFU009", 9}, {"AddSbusIntcHandler", 10},
    {"RemoveSbusIntcHandler", 11}, {"Interrupt2Iop", 12}, {"SetVTLBRefillHandler", 13}, {"SetVCommonHandler", 14},
    {"SetVInterruptHandler", 15}, {"AddIntcHandler", 16}, {"AddIntcHandler2", 16}, {"RemoveIntcHandler", 17},
    {"AddDmacHandler", 18}, {"AddDmacHandler2", 18}, {"RemoveDmacHandler", 19}, {"_EnableIntc", 20},
    {"_DisableIntc", 21}, {"_EnableDmac", 22}, {"_DisableDmac", 23}, {"_iEnableIntc", -26},
    {"_iDisableIntc", -27}, {"_iEnableDmac", -28}, {"_iDisableDmac", -29}, {"SetAlarm", 252},
    {"ReleaseAlarm", 253}, {"iSetAlarm", -254}, {"iReleaseAlarm", -255}, {"CreateThread", 32},
    {"DeleteThread", 33}, {"StartThread", 34}, {"ExitThread", 35, 0, true}, {"ExitDeleteThread", 36, 0, true},
    {"TerminateThread", 37}, {"iTerminateThread", -38}, {"DisableDispatchThread", 39},
    {"EnableDispatchThread", 40}, {"ChangeThreadPriority", 41}, {"iChangeThreadPriority", -42},
    {"RotateThreadReadyQueue", 43}, {"_iRotateThreadReadyQueue", -44}, {"ReleaseWaitThread", 45},
    {"iReleaseWaitThread", -46}, {"GetThreadId", 47}, {"ReferThreadStatus", 48}, {"iReferThreadStatus", -49},
    {"SleepThread", 50, 0, true}, {"WakeupThread", 51}, {"_iWakeupThread", -52}, {"CancelWakeupThread", 53},
    {"iCancelWakeupThread", -54}, {"SuspendThread", 55}, {"_iSuspendThread", -56}, {"ResumeThread", 57},
    {"iResumeThread", -58}, {"JoinThread", 59}, {"RFU060", 60}, {"RFU061", 61}, {"EndOfHeap", 62},
    {"RFU063", 63}, {"CreateSema", 64}, {"DeleteSema", 65}, {"SignalSema", 66}, {"iSignalSema", -67},
    {"WaitSema", 68}, {"PollSema", 69}, {"iPollSema", -70}, {"ReferSemaStatus", 71}, {"iReferSemaStatus", -72},
    {"RFU073", 73}, {"SetOsdConfigParam", 74}, {"GetOsdConfigParam", 75}, {"GetGsHParam", 76},
    {"GetGsVParam", 77}, {"SetGsHParam", 78}, {"SetGsVParam", 79}, {"RFU080_CreateEventFlag", 80},
    {"RFU081_DeleteEventFlag", 81}, {"RFU082_SetEventFlag", 82}, {"RFU083_iSetEventFlag", -83},
    {"RFU084_ClearEventFlag", 84}, {"RFU085_iClearEventFlag", -85}, {"RFU086_WaitEvnetFlag", 86},
    {"RFU087_PollEvnetFlag", 87}, {"RFU088_iPollEvnetFlag", -88}, {"RFU089_ReferEventFlagStatus", 89},
    {"RFU090_iReferEventFlagStatus", -90}, {"RFU091", 91}, {"PutTLBEntry", 85}, {"iPutTLBEntry", -85},
    {"_SetTLBEntry", 86}, {"iSetTLBEntry", -86}, {"GetTLBEntry", 87}, {"iGetTLBEntry", -87},
    {"ProbeTLBEntry", 88}, {"iProbeTLBEntry", -88}, {"ExpandScratchPad", 89}, {"Copy", 90},
    {"Copy", 90, 0x01823688}, {"Copy", 90, 0x018238B8}, {"Copy", 90, 0x01823A28}, {"Copy", 90, 0x01823CD8},
    {"GetEntryAddress", 91}, {"GetEntryAddress", 91, 0x01823900}, {"GetEntryAddress", 91, 0x01823D20},
    {"EnableIntcHandler", 92}, {"iEnableIntcHandler", -92}, {"DisableIntcHandler", 93},
    {"iDisableIntcHandler", -93}, {"EnableDmacHandler", 94}, {"iEnableDmacHandler", -94},
    {"DisableDmacHandler", 95}, {"iDisableDmacHandler", -95}, {"KSeg0", 96}, {"EnableCache", 97},
    {"DisableCache", 98}, {"GetCop0", 99}, {"FlushCache", 100, 0x0181AC20}, {"CpuConfig", 102},
    {"iGetCop0", -103}, {"iFlushCache", -104}, {"iCpuConfig", -106}, {"sceSifStopDma", 107},
    {"SetCPUTimerHandler", 108}, {"SetCPUTimer", 109}, {"SetOsdConfigParam2", 110},
    {"GetOsdConfigParam2", 111}, {"GsGetIMR", 112}, {"iGsGetIMR", -112}, {"GsPutIMR", 113},
    {"iGsPutIMR", -113}, {"SetPgifHandler", 114}, {"SetVSyncFlag", 115}, {"RFU116", 116}, {"setup", 116},
    {"setup", 116, 0x01823858}, {"setup", 116, 0x018238A8}, {"setup", 116, 0x01823A68},
    {"setup", 116, 0x01823CC8}, {"_print", 117}, {"isceSifDmaStat", -118}, {"isceSifSetDma", -119},
    {"sceSifSetDChain", 120}, {"isceSifSetDChain", -120}, {"sceSifSetReg", 121}, {"sceSifGetReg", 122},
    {"_ExecOSD", 123}, {"Deci2Call", 124}, {"PSMode", 125}, {"MachineType", 126}, {"GetMemorySize", 127},
    {"_InitTLB", 130}, {"FindAddress", 131},
};

// Builds the exact text expected from the syscall trace. The sign is printed apart from the
// magnitude: -26 gives "syscall -1A", where formatting the negative number directly would give
// FFFFFFE6.
std::string trace_line(int32_t number, uint32_t a0, uint32_t a1, int thread) {
  char line[96];
  std::snprintf(line, sizeof line, "syscall %s%02X a0=%08X a1=%08X (thread %d)", number < 0 ? "-" : "",
                static_cast<uint32_t>(number < 0 ? -number : number), a0, a1, thread);
  return line;
}

// The thread entry of the wrappers that end or block their thread.
const WrapperCase* g_thread_case = nullptr;
// Carries the thread's context back to the test, which reads v1 and pc from it after the thread
// has ended or blocked.
Ctx* g_thread_ctx = nullptr;
// The context is stored before the call because the wrapper may not return. Looking it up by name
// is enough here: the names of the on_thread rows occur once in the table.
void entry_call_wrapper(Ctx* ctx) {
  g_thread_ctx = ctx;
  call_game(ctx, find_game_function_by_name(g_thread_case->name));
}
constexpr uint32_t kEntryCallWrapper = 0x00180000;

class KernelCallWrappers : public test::KernelLibraryTest {
 protected:
  // The base set-up comes first, then the thread entry is bound to its guest address so that the
  // kernel can start it.
  void SetUp() override {
    KernelLibraryTest::SetUp();
    install_with_locals({{kEntryCallWrapper, &entry_call_wrapper, "entry_call_wrapper"}});
  }
};

// Each row is checked three ways: the table row at its entry has the right name, the trace shows
// exactly one matching call, and v1 and pc hold the values the wrapper leaves.
TEST_F(KernelCallWrappers, EachSetsItsNumberAndItsSyscallAddressAndEntersTheKernel) {
  // Without the trace no syscall line is logged and every count below would be 0.
  startup_options().trace_syscalls = true;
  uint32_t arg = 0x00100000;
  for (const WrapperCase& w : kWrappers) {
    SCOPED_TRACE(std::string(w.name) + " " + std::to_string(w.listed));
    arg += 0x100;  // a0: an id no thread or semaphore has, and zeroed memory as a record
    // The listed copies are reached by their fixed address. The rest get theirs from the symbol,
    // which must exist, hence the check for 0.
    const uint32_t entry = w.listed != 0 ? w.listed : local_entry(w.name);
    ASSERT_NE(entry, 0u);
    const GuestFunction* f = test::guest_row_at(entry);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, w.name);
    test::LogCapture log;
    Ctx* ctx = &main_ctx;
    int thread = 1;
    if (w.on_thread) {
      g_thread_case = &w;
      const int32_t id = test::create_guest_thread(&main_ctx, 0x00200000, kEntryCallWrapper, 0);
      // Id 1 belongs to the main thread, so a new thread must have a higher one.
      ASSERT_GT(id, 1);
      main_ctx.set_a0(static_cast<uint32_t>(id));
      main_ctx.set_a1(0);
      call_game(&main_ctx, game::StartThread);
      call_game(&main_ctx, game::RotateThreadReadyQueue);  // the thread runs up to its call
      // Still null if the thread never ran, in which case there is no context to check.
      ASSERT_NE(g_thread_ctx, nullptr);
      ctx = g_thread_ctx;
      // Cleared for the next row, which could otherwise pass its null check with this thread's
      // context.
      g_thread_ctx = nullptr;
      thread = id;
      // The 0 given to StartThread in a1 arrives as the thread's a0, hence the zero arguments in
      // the expected line.
      EXPECT_EQ(log.count(trace_line(w.number, 0, 0, id)), 1);
    } else {
      main_ctx.set_a0(arg);
      main_ctx.set_a1(0);
      // A value that is no call number here, so a wrapper that forgets to set v1 is caught.
      main_ctx.set_r64(kV1, 0x5555);
      // Calls the function of this row and not one found by name, which for Copy or setup could be
      // a different copy.
      call_game(&main_ctx, f->fn);
      EXPECT_EQ(log.count(trace_line(w.number, arg, 0, thread)), 1) << log.text();
    }
    EXPECT_EQ(ctx->r64(kV1), static_cast<uint64_t>(static_cast<int64_t>(w.number)));
    // The SYSCALL is the second instruction of the wrapper, 4 bytes after its entry.
    EXPECT_EQ(ctx->pc, entry + 4);
  }
}

// The kernel has no handler for these calls, so it logs the number and the address and returns 0.
// The number is in hexadecimal with its sign in front: 252 shows as 0xFC and -28 as -0x1C.
TEST_F(KernelCallWrappers, TheUnhandledLineShowsTheWrappersSyscallAddressAlsoAboveCall127) {
  struct Case {
    const char* name;
    const char* number;
  } cases[] = {{"SetAlarm", "0xFC"}, {"iSetAlarm", "-0xFE"}, {"GetCop0", "0x63"}, {"_InitTLB", "0x82"},
               {"FindAddress", "0x83"}, {"_iEnableDmac", "-0x1C"}};
  for (const Case& c : cases) {
    test::LogCapture log;
    main_ctx.set_a0(0x11);
    main_ctx.set_a1(0x22);
    call_game(&main_ctx, find_game_function_by_name(c.name));
    char line[96];
    // The address must be that of the wrapper called, so a wrapper that left an older syscall
    // address in place would not match.
    std::snprintf(line, sizeof line, "unhandled syscall %s at %08X (a0=00000011 a1=00000022)", c.number,
                  local_entry(c.name) + 4);
    EXPECT_EQ(log.count(line), 1) << c.name << "\n" << log.text();
    EXPECT_EQ(main_ctx.v0(), 0u);
  }
}

// The comma expressions make the call first and then read v0, so each line tests one result. Both
// large and negative values must pass through unaltered.
TEST_F(KernelCallWrappers, TheKernelsResultComesBackUnchanged) {
  EXPECT_EQ((call_game(&main_ctx, game::GetMemorySize), main_ctx.v0()), 0x2000000u);
  main_ctx.set_a0(5);
  EXPECT_EQ((call_game(&main_ctx, game::_EnableIntc), main_ctx.v0()), 1u);
  main_ctx.set_a0(5);
  // The second call with the same cause finds the bit already set and returns 0, which shows that
  // the kernel's answer is passed on and not a constant.
  EXPECT_EQ((call_game(&main_ctx, game::_EnableIntc), main_ctx.v0()), 0u);
  EXPECT_EQ((call_game(&main_ctx, game::isceSifDmaStat), main_ctx.v0_s32()), -1);
  EXPECT_EQ((call_game(&main_ctx, game::isceSifSetDma), main_ctx.v0()), 1u);
  EXPECT_EQ((call_game(&main_ctx, game::sceSifGetReg), main_ctx.v0()), 0x60000u);
  // Both handler registrations store the argument in a3.
  for (GuestFn add : {&game::AddIntcHandler, &game::AddIntcHandler2}) {
    main_ctx.set_a0(2);
    main_ctx.set_a1(0x00180000);
    main_ctx.set_a2(0);
    main_ctx.set_a3(0x77);
    call_game(&main_ctx, add);
    // Registration returns a handler id, which is at least 1.
    EXPECT_GE(main_ctx.v0_s32(), 1);
  }
}

TEST_F(KernelCallWrappers, AnEntryWithoutASymbolLeavesTheSyscallAddressZero) {
  // Empty tables: no symbol gives GetThreadId an entry, so its syscall address resolves to 0. The
  // kernel call itself works regardless and returns the main thread's id, 1.
  install_guest_tables({});
  call_game(&main_ctx, game::GetThreadId);
  EXPECT_EQ(main_ctx.pc, 0u);
  EXPECT_EQ(main_ctx.v0(), 1u);
  // The listed copies keep their own.
  call_game(&main_ctx, game::Copy_018238B8);
  // 0x018238B8 + 4, taken from the function's own listed address and thus independent of the
  // symbols.
  EXPECT_EQ(main_ctx.pc, 0x018238BCu);
}

// Covers entries that come from the fixed lists, from symbols and from both. A copy found only by
// symbol must be callable at its own address although it shares one native function.
TEST_F(KernelCallWrappers, StartUpBindsEveryCopySymbolOfTheExecutable) {
  // Five function symbols named Copy (two where the lists already place a copy) and a data
  // symbol of the name, which binds nothing.
  const uint32_t at[] = {0x01823688, 0x018238B8, 0x01850000, 0x01850100, 0x01850200};
  std::vector<GuestSymbol> symbols;
  for (uint32_t a : at) symbols.push_back({a, 16, 1, "Copy"});
  // The third field is 0 here and 1 for the function symbols above. It alone decides that this
  // entry is not bound.
  symbols.push_back({0x01850300, 16, 0, "Copy"});
  install_guest_tables(std::move(symbols));
  for (uint32_t a : at) {
    const GuestFunction* f = test::guest_row_at(a);
    ASSERT_NE(f, nullptr) << std::hex << a;
    EXPECT_STREQ(f->name, "Copy");
    // Cleared so that the value left by the previous copy cannot satisfy the check for this one.
    main_ctx.pc = 0;
    test::call_guest_at(&main_ctx, a);
    EXPECT_EQ(main_ctx.r64(kV1), 90u);
    // The listed copies know their own entry; the copies bound by symbol share one native
    // function, which reports the first of them (90 never shows it: the call is handled).
    EXPECT_EQ(main_ctx.pc, a < 0x01850000 ? a + 4 : 0x01850004u);
  }
  EXPECT_EQ(find_guest_function(0x01850300), nullptr);
  EXPECT_EQ(find_guest_function(0x01850100)->fn, &game::Copy);
  // This address is missing from the symbols installed above, so its binding can only come from
  // the list.
  EXPECT_EQ(find_guest_function(0x01823A28)->fn, &game::Copy_01823A28);
}

// The word starts at 1 so that the clearing is visible, and the trace is on so that any kernel
// call would leave a line.
TEST_F(KernelCallWrappers, ResetttyinitClearsTheWordWithoutACall) {
  ttyinit = 1;
  startup_options().trace_syscalls = true;
  test::LogCapture log;
  main_ctx.set_r64(kV1, 0x99);
  call_game(&main_ctx, game::sceResetttyinit);
  EXPECT_EQ(mem_read32(0x01906CD0), 0u);
  // The upper part of the word's address 0x01906CD0 stays behind in v0, and v1 keeps the 0x99 set
  // before the call.
  EXPECT_EQ(main_ctx.v0(), 0x01900000u);
  EXPECT_EQ(main_ctx.r64(kV1), 0x99u);
  EXPECT_EQ(log.count("syscall "), 0);
}

// EXPECT_EXIT makes the call in a child process, so the test program survives it. The last
// argument is a regular expression matched against the child's stderr, hence the escaped
// parentheses.
TEST(KernelCallWrappersExit, ExitEndsTheProgramWithTheStatus) {
  Ctx ctx;
  ctx.clear();
  ctx.set_a0(3);
  EXPECT_EXIT(call_game(&ctx, game::_Exit), ::testing::ExitedWithCode(3), "Exit\\(3\\)");
}

// ---- Guest threads through the wrappers -------------------------------------------------

std::vector<std::string> g_events;
// Set by the test before it starts the thread, which signals this semaphore.
uint32_t g_sema = 0;

// Records its argument, signals the semaphore, records again and ends through ExitThread.
void entry_signal(Ctx* ctx) {
  // a0 still holds the argument given to StartThread, so it must be recorded before the next line
  // overwrites it.
  g_events.push_back("thread " + std::to_string(ctx->thread_id) + " arg " + std::to_string(ctx->a0()));
  ctx->set_a0(g_sema);
  call_game(ctx, game::SignalSema);
  // With a more urgent thread waiting, this line is reached only after that thread gives way
  // again. SignalSema returns the semaphore's id.
  g_events.push_back("signalled " + std::to_string(ctx->v0()));
  call_game(ctx, game::ExitThread);
}
constexpr uint32_t kEntrySignal = 0x00180100;

class GuestThreadsThroughWrappers : public test::KernelLibraryTest {
 protected:
  void SetUp() override {
    KernelLibraryTest::SetUp();
    // The list is global and outlives a test, so it is emptied before each one.
    g_events.clear();
    install_with_locals({{kEntrySignal, &entry_signal, "entry_signal"}});
  }
  // Makes a call on the main thread with two arguments, 0 when not given. The other argument
  // registers keep whatever they held.
  uint32_t call(GuestFn fn, uint32_t a0 = 0, uint32_t a1 = 0) {
    main_ctx.set_a0(a0);
    main_ctx.set_a1(a1);
    call_game(&main_ctx, fn);
    return main_ctx.v0();
  }
};

// Follows one thread from creation to its end. The order of g_events shows when the processor
// changes hands: at the wait, at the signal and at the priority change.
TEST_F(GuestThreadsThroughWrappers, CreateStartWaitAndSignalBetweenTwoThreads) {
  using namespace thread_param;
  // Three separate records in guest memory, 0x100 bytes apart so that none overlaps another.
  constexpr uint32_t kThreadParam = 0x00200000, kSemaParam = 0x00200100, kStatusOut = 0x00200200;
  mem_write32(kThreadParam + kEntry, kEntrySignal);
  mem_write32(kThreadParam + kStack, 0x00900000);
  mem_write32(kThreadParam + kStackSize, 0x4000);
  mem_write32(kThreadParam + kGp, 0x0193F5F0);
  mem_write32(kThreadParam + kInitPriority, 10);
  // This and the option are distinct patterns, so that a field dropped or swapped between creation
  // and the status record would be seen.
  mem_write32(kThreadParam + kAttr, 0xA5);
  mem_write32(kThreadParam + kOption, 0x5A);
  const uint32_t id = call(game::CreateThread, kThreadParam);
  EXPECT_EQ(id, 2u);

  mem_write32(kSemaParam + sema_param::kMaxCount, 1);
  // A count of 0 forces the later WaitSema to block, which is what lets the less urgent thread
  // run.
  mem_write32(kSemaParam + sema_param::kInitCount, 0);
  g_sema = call(game::CreateSema, kSemaParam);
  EXPECT_GE(static_cast<int32_t>(g_sema), 1);

  // The status comes back both as the result and in the record. 16 is the value for a thread that
  // exists but has not been started.
  EXPECT_EQ(call(game::ReferThreadStatus, id, kStatusOut), 16u);
  EXPECT_EQ(mem_read32(kStatusOut + kStatus), 16u);
  EXPECT_EQ(mem_read32(kStatusOut + kEntry), kEntrySignal);
  EXPECT_EQ(mem_read32(kStatusOut + kStack), 0x00900000u);
  EXPECT_EQ(mem_read32(kStatusOut + kStackSize), 0x4000u);
  EXPECT_EQ(mem_read32(kStatusOut + kGp), 0x0193F5F0u);
  EXPECT_EQ(mem_read32(kStatusOut + kInitPriority), 10u);
  EXPECT_EQ(mem_read32(kStatusOut + kAttr), 0xA5u);
  EXPECT_EQ(mem_read32(kStatusOut + kOption), 0x5Au);

  // The started thread is less urgent: it runs only once the main thread waits.
  EXPECT_EQ(call(game::StartThread, id, 42), 0u);
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(call(game::WaitSema, g_sema), g_sema);
  // The main thread is more urgent: the signal hands the processor straight back.
  EXPECT_EQ(g_events, (std::vector<std::string>{"thread 2 arg 42"}));
  // Writes over the creation record, which is no longer needed.
  EXPECT_EQ(call(game::ReferSemaStatus, g_sema, kSemaParam), g_sema);
  // The signal went straight to the waiting main thread, so the count is 0 and nobody waits any
  // more.
  EXPECT_EQ(mem_read32(kSemaParam + sema_param::kCount), 0u);
  EXPECT_EQ(mem_read32(kSemaParam + sema_param::kWaitThreads), 0u);
  // With the count at 0, PollSema returns an error at once where WaitSema would block.
  EXPECT_EQ(call(game::PollSema, g_sema), static_cast<uint32_t>(-419));

  // The thread finishes and ends through ExitThread when the main thread lets it run.
  call(game::ChangeThreadPriority, 0, 20);
  // At priority 20 the main thread falls behind the other one at 10, which resumes after its
  // signal and runs to its end.
  EXPECT_EQ(g_events, (std::vector<std::string>{"thread 2 arg 42", "signalled " + std::to_string(g_sema)}));
  // ExitThread ends the thread without deleting it: the id stays valid and the status is 16 again,
  // as before the start.
  EXPECT_EQ(call(game::ReferThreadStatus, id, kStatusOut), 16u);
  EXPECT_EQ(call(game::GetThreadId), 1u);
}

}  // namespace
}  // namespace gm3::game
