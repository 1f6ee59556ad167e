// Critical sections on each context's own Status, the guarded mask calls and the cache
// range operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/sdk_system/kernel_library.h"
#include "tests/support/game_doubles.h"
#include "tests/support/kernel_library_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;

// Reads the Status image of the context passed in. Each context has its own, so the same call on
// two contexts can give different answers.
uint32_t status(Ctx* ctx) { return cop0_read(ctx, kCop0Status); }
// Goes through call_game rather than calling fn directly, so a double stubbed under the function's
// name is recorded and can answer in its place.
uint32_t run(Ctx* ctx, GuestFn fn) {
  call_game(ctx, fn);
  return ctx->v0();
}

class InterruptControl : public test::KernelLibraryTest {};

// The return value tells the state before the call and Status the state after it, so each step
// checks both. Two EIntr in a row give 0 and then 1 while Status stays the same.
TEST_F(InterruptControl, DIntrAndEIntrReportAndChangeOnlyTheMasterEnableBit) {
  Ctx* ctx = &main_ctx;
  // A context starts with Status 0.
  EXPECT_EQ(run(ctx, game::DIntr), 0u);
  EXPECT_EQ(ctx->a0(), 0u);
  EXPECT_EQ(status(ctx), 0u);
  EXPECT_EQ(run(ctx, game::EIntr), 0u);
  EXPECT_EQ(status(ctx), kStatusEIE);
  EXPECT_EQ(run(ctx, game::EIntr), 1u);
  EXPECT_EQ(run(ctx, game::DIntr), 1u);
  EXPECT_EQ(ctx->a0(), 1u);
  EXPECT_EQ(status(ctx), 0u);
  // Other bits stay as they are.
  cop0_write(ctx, kCop0Status, 0x70030C13u);
  EXPECT_EQ(run(ctx, game::DIntr), 1u);
  // Only 0x10000 goes: 0x70030C13 becomes 0x70020C13. The neighbouring bit 0x20000 and the low
  // bits survive, which a plain write of a constant would not achieve.
  EXPECT_EQ(status(ctx), 0x70020C13u);
  EXPECT_EQ(run(ctx, game::EIntr), 0u);
  EXPECT_EQ(status(ctx), 0x70030C13u);
}

// The answer is the inverse of bit 0 alone: 1 for Status 0, still 1 with only EIE set, and 0 once
// kStatusIE is set.
TEST_F(InterruptControl, QueryIntrContextAnswersFromStatusBitZero) {
  EXPECT_EQ(run(&main_ctx, game::QueryIntrContext), 1u);
  cop0_write(&main_ctx, kCop0Status, kStatusEIE);
  EXPECT_EQ(run(&main_ctx, game::QueryIntrContext), 1u);
  cop0_write(&main_ctx, kCop0Status, kStatusIE);
  EXPECT_EQ(run(&main_ctx, game::QueryIntrContext), 0u);
}

// One row per guarded call. The rows run in order on the same kernel masks, so each Disable row
// depends on the Enable row of the same cause before it.
struct GuardedCase {
  const char* name;
  GuestFn fn;
  const char* wrapper;  // whose SYSCALL the inline call reuses
  int32_t number;
  uint32_t cause;
  uint32_t first_result;  // the mask bit changes on the first call, not on the second
};
const GuardedCase kGuarded[] = {
    {"EnableIntc", &game::EnableIntc, "_EnableIntc", 20, 3, 1},
    {"DisableIntc", &game::DisableIntc, "_DisableIntc", 21, 3, 1},
    {"EnableDmac", &game::EnableDmac, "_EnableDmac", 22, 5, 1},
    {"DisableDmac", &game::DisableDmac, "_DisableDmac", 23, 5, 1},
};

TEST_F(InterruptControl, GuardedMaskCallsClearEieAroundTheCallOnlyWhenItWasSet) {
  // Disable* first find the bit set by the Enable* before them.
  for (bool eie : {true, false}) {
    // Both passes start from fresh masks and a cleared context, so first_result holds for each.
    // The thread id and stack pointer are set again after the clear.
    kernel_tables_init();
    main_ctx.clear();
    main_ctx.thread_id = 1;
    init_main_thread(&main_ctx);
    main_ctx.set_sp(kStackTop);
    for (const GuardedCase& g : kGuarded) {
      SCOPED_TRACE(std::string(g.name) + (eie ? " with EIE" : " without EIE"));
      test::GameDoubles doubles;
      // The doubles forward to the real functions: the calls are recorded, yet EIE really changes.
      // An empty stub would leave Status untouched and the checks below would prove nothing.
      doubles.stub("DIntr", [](Ctx* c, test::RecordedCall&) { game::DIntr(c); });
      doubles.stub("EIntr", [](Ctx* c, test::RecordedCall&) { game::EIntr(c); });
      // 0x13 stands beside EIE so that a call which rewrote the whole register instead of the one
      // bit would show.
      cop0_write(&main_ctx, kCop0Status, eie ? kStatusEIE | 0x13 : 0x13);
      // A different 64-bit pattern for each register, so a swapped restore or one that keeps only
      // the low 32 bits is noticed. The product may wrap, but the comparison below computes it the
      // same way.
      for (int k : {kS0, kS1, kRa}) main_ctx.set_r64(k, 0x1111111111111111ull * static_cast<uint64_t>(k));
      main_ctx.set_a0(g.cause);
      const uint32_t sp = main_ctx.sp();
      doubles.stub(g.wrapper);  // never called: the call is made inline
      call_game(&main_ctx, g.fn);
      EXPECT_EQ(main_ctx.v0(), g.first_result);
      // DIntr also writes v1, so finding the call number here shows that the kernel call came
      // after it. EIntr leaves v1 alone.
      EXPECT_EQ(main_ctx.r64(kV1), static_cast<uint64_t>(g.number));
      EXPECT_EQ(main_ctx.pc, local_entry(g.wrapper) + 4);
      EXPECT_EQ(doubles.names(), eie ? (Names{"DIntr", "EIntr"}) : Names{});
      EXPECT_EQ(status(&main_ctx), eie ? kStatusEIE | 0x13 : 0x13u);
      EXPECT_EQ(main_ctx.sp(), sp);
      for (int k : {kS0, kS1, kRa}) EXPECT_EQ(main_ctx.r64(k), 0x1111111111111111ull * static_cast<uint64_t>(k));
      // The second call finds the bit in the requested state.
      main_ctx.set_a0(g.cause);
      // The mask already has the requested state, so the kernel reports no change: EnableIntc on
      // cause 3 gives 1 and then 0.
      call_game(&main_ctx, g.fn);
      EXPECT_EQ(main_ctx.v0(), 0u);
    }
  }
}

// EIE is set before each call, and DIntr and EIntr are empty stubs: a guarded form used by mistake
// would show up in the recorded names.
TEST_F(InterruptControl, InterruptContextFormsLeaveStatusAlone) {
  struct Case {
    GuestFn fn;
    int32_t number;
    const char* wrapper;
  } cases[] = {{&game::iEnableIntc, -26, "_iEnableIntc"},
               {&game::iDisableIntc, -27, "_iDisableIntc"},
               {&game::iEnableDmac, -28, "_iEnableDmac"},
               {&game::iDisableDmac, -29, "_iDisableDmac"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wrapper);
    test::GameDoubles doubles;
    doubles.stub("DIntr").stub("EIntr");
    cop0_write(&main_ctx, kCop0Status, kStatusEIE);
    main_ctx.set_ra(0x01234560);
    main_ctx.set_a0(4);
    const uint32_t sp = main_ctx.sp();
    call_game(&main_ctx, c.fn);
    // The number is sign-extended to 64 bits, so -26 reads as 0xFFFFFFFFFFFFFFE6.
    EXPECT_EQ(main_ctx.r64(kV1), static_cast<uint64_t>(static_cast<int64_t>(c.number)));
    EXPECT_EQ(main_ctx.pc, local_entry(c.wrapper) + 4);
    EXPECT_TRUE(doubles.names().empty());
    EXPECT_EQ(status(&main_ctx), kStatusEIE);
    EXPECT_EQ(main_ctx.ra(), 0x01234560u);
    EXPECT_EQ(main_ctx.sp(), sp);
  }
  // Only iEnableIntc makes its call inline; the other three call their wrappers.
  test::GameDoubles doubles;
  // Each stub has its own result, so the value in v0 tells which path ran. iEnableIntc gives the
  // kernel's 0 and not the stub's 7.
  doubles.stub("_iEnableIntc", 7).stub("_iDisableIntc", 8).stub("_iEnableDmac", 9).stub("_iDisableDmac", 10);
  EXPECT_EQ(run(&main_ctx, game::iEnableIntc), 0u);
  EXPECT_EQ(run(&main_ctx, game::iDisableIntc), 8u);
  EXPECT_EQ(run(&main_ctx, game::iEnableDmac), 9u);
  EXPECT_EQ(run(&main_ctx, game::iDisableDmac), 10u);
  EXPECT_EQ(doubles.names(), (Names{"_iDisableIntc", "_iEnableDmac", "_iDisableDmac"}));
}

// ---- Status per context -----------------------------------------------------------------

std::vector<std::string> g_events;
// Set before thread B is started, and read by the vertical-blank handler to know whom to wake.
uint32_t g_other_thread = 0;

// Builds entries such as "2 DIntr=0". The id comes from the context, and the handler's context
// carries the id of the interrupted thread, hence its entries start with 1.
void record(Ctx* ctx, const std::string& what, uint32_t value) {
  g_events.push_back(std::to_string(ctx->thread_id) + " " + what + "=" + std::to_string(value));
}

// Thread B: a fresh context; sets its own EIE, sleeps, and on waking finds it still set.
void entry_thread_b(Ctx* ctx) {
  record(ctx, "status", status(ctx));
  record(ctx, "DIntr", run(ctx, game::DIntr));
  record(ctx, "EIntr", run(ctx, game::EIntr));
  call_game(ctx, game::SleepThread);
  record(ctx, "DIntr", run(ctx, game::DIntr));
  call_game(ctx, game::SleepThread);
}
// The vertical-blank handler: its context starts at 0; it wakes thread B.
void vblank_handler(Ctx* ctx) {
  record(ctx, "handler status", status(ctx));
  record(ctx, "handler EIntr", run(ctx, game::EIntr));
  ctx->set_a0(g_other_thread);
  call_game(ctx, game::_iWakeupThread);
}
constexpr uint32_t kEntryThreadB = 0x00180000, kVblankHandler = 0x00180100;

// Three contexts take part: the main thread, thread B and the handler. Each must see only its own
// EIE, even when the other two run in the middle of the main thread's guarded call.
TEST_F(InterruptControl, StatusBelongsToEachContextAcrossASwitchInsideAGuardedCall) {
  g_events.clear();
  install_with_locals({{kEntryThreadB, &entry_thread_b, "entry_thread_b"},
                       {kVblankHandler, &vblank_handler, "vblank_handler"}});
  Ctx* m = &main_ctx;
  // Id 0 means the calling thread. At priority 10 it is less urgent than B at 5, so B takes over
  // as soon as it is started or woken.
  m->set_a0(0);
  m->set_a1(10);
  call_game(m, game::ChangeThreadPriority);
  g_other_thread = static_cast<uint32_t>(test::create_guest_thread(m, 0x00200000, kEntryThreadB, 5));
  m->set_a0(2);
  m->set_a1(kVblankHandler);
  m->set_a2(0);
  m->set_a3(0);
  call_game(m, game::AddIntcHandler);
  // Unmasks the vertical blank through the plain wrapper, which leaves the main thread's EIE at 0
  // for the check that follows.
  m->set_a0(2);
  call_game(m, game::_EnableIntc);

  EXPECT_EQ(run(m, game::EIntr), 0u);
  m->set_a0(g_other_thread);
  m->set_a1(0);
  call_game(m, game::StartThread);  // B is more urgent: it runs until it sleeps
  EXPECT_EQ(g_events, (std::vector<std::string>{"2 status=0", "2 DIntr=0", "2 EIntr=0"}));
  EXPECT_EQ(status(m), kStatusEIE);  // B's EIntr did not reach the main thread

  // Inside the guarded call the vertical blank falls due: the handler wakes B, B runs on
  // its own Status, and the main thread's EIntr follows when it resumes.
  g_events.clear();
  // Installed only now, so the recorded names hold just the calls made from the guarded call
  // onwards.
  test::GameDoubles doubles;
  doubles.stub("DIntr", [](Ctx* c, test::RecordedCall& r) {
    game::DIntr(c);
    r.extra.push_back(c->thread_id);
  });
  // Notes the state before the real EIntr changes it. It compares the context itself, since the
  // thread id would not tell the handler from the main thread.
  doubles.stub("EIntr", [this](Ctx* c, test::RecordedCall& r) {
    r.extra.push_back(c == &main_ctx ? 1 : 0);
    r.extra.push_back(status(c));
    game::EIntr(c);
  });
  test::test_clock().now = next_vsync_due_us();
  // Cause 9 is not the vertical blank's cause 2, so this call does not mask the interrupt that the
  // test is waiting for.
  m->set_a0(9);
  call_game(m, game::DisableIntc);
  EXPECT_EQ(g_events, (std::vector<std::string>{"1 handler status=0", "1 handler EIntr=0", "2 DIntr=1"}));
  ASSERT_EQ(doubles.names(), (Names{"DIntr", "EIntr", "DIntr", "EIntr"}));
  EXPECT_EQ(doubles.calls()[0].extra, (std::vector<uint64_t>{1}));     // the main thread's
  EXPECT_EQ(doubles.calls()[1].extra, (std::vector<uint64_t>{0, 0}));  // the handler's, on a context of its own
  EXPECT_EQ(doubles.calls()[2].extra, (std::vector<uint64_t>{2}));     // B's, while the main thread is in its call
  EXPECT_EQ(doubles.calls()[3].extra, (std::vector<uint64_t>{1, 0}));  // the main thread resumed, EIE still clear
  // B's last DIntr cleared its own bit only. The main thread's is set again by its own EIntr.
  EXPECT_EQ(status(m), kStatusEIE);
}

// ---- Cache ranges ------------------------------------------------------------------------

TEST_F(InterruptControl, CacheRangesPassWholeLinesToTheLineLoop) {
  // Both ends are rounded down to 64 bytes: 0x00345678 becomes 0x00345640 and 0x00346001 becomes
  // 0x00346000. The last row has addresses with the top bit set.
  struct Case {
    GuestFn fn;
    const char* loop;
    uint32_t first, last, line_first, line_last;
  } cases[] = {
      {&game::SyncDCache, "_sceSDC", 0x00345678, 0x0034567F, 0x00345640, 0x00345640},  // one line
      {&game::InvalidDCache, "_sceIDC", 0x00345678, 0x00346001, 0x00345640, 0x00346000},
      {&game::SyncDCache, "_sceSDC", 0x80000040, 0xFFFFFFFF, 0x80000040, 0xFFFFFFC0},
  };
  for (const Case& c : cases) {
    for (bool eie : {true, false}) {
      SCOPED_TRACE(std::string(c.loop) + (eie ? " with EIE" : ""));
      test::GameDoubles doubles;
      doubles.stub("DIntr", [](Ctx* x, test::RecordedCall&) { game::DIntr(x); });
      doubles.stub("EIntr", [](Ctx* x, test::RecordedCall&) { game::EIntr(x); });
      // Stands in for the line loop and keeps the Status seen on entry, the only moment at which
      // the cleared EIE can be observed.
      doubles.stub(c.loop, [](Ctx* x, test::RecordedCall& r) { r.extra.push_back(status(x)); });
      cop0_write(&main_ctx, kCop0Status, eie ? kStatusEIE : 0);
      main_ctx.set_a0(c.first);
      main_ctx.set_a1(c.last);
      for (int k : {kS0, kS1, kS2, kRa}) main_ctx.set_r64(k, 0xABCD0000u + static_cast<uint64_t>(k));
      const uint32_t sp = main_ctx.sp();
      call_game(&main_ctx, c.fn);
      EXPECT_EQ(doubles.names(), eie ? (Names{"DIntr", c.loop, "EIntr"}) : Names{c.loop});
      const auto loops = doubles.calls_of(c.loop);
      ASSERT_EQ(loops.size(), 1u);
      EXPECT_EQ(loops[0].a[0], c.line_first);
      EXPECT_EQ(loops[0].a[1], c.line_last);
      EXPECT_EQ(loops[0].extra, (std::vector<uint64_t>{0}));  // EIE clear during the loop
      EXPECT_EQ(status(&main_ctx), eie ? kStatusEIE : 0u);
      EXPECT_EQ(main_ctx.sp(), sp);
      for (int k : {kS0, kS1, kS2, kRa}) EXPECT_EQ(main_ctx.r64(k), 0xABCD0000u + static_cast<uint64_t>(k));
    }
  }
}

// These forms run the loop without going through _sceSDC or _sceIDC, so even the stubs of those
// two stay unrecorded.
TEST_F(InterruptControl, InterruptContextCacheRangesGoStraightIntoTheLineLoop) {
  for (GuestFn fn : {&game::iSyncDCache, &game::iInvalidDCache}) {
    test::GameDoubles doubles;
    doubles.stub("DIntr").stub("EIntr").stub("_sceSDC").stub("_sceIDC");
    cop0_write(&main_ctx, kCop0Status, kStatusEIE);
    main_ctx.set_a0(0x00345678);
    main_ctx.set_a1(0x0034567F);
    call_game(&main_ctx, fn);
    EXPECT_TRUE(doubles.names().empty());
    // The rounding mask is left in v0: 0x00345678 & -64 gives the 0x00345640 found in a0.
    EXPECT_EQ(main_ctx.v0_s32(), -64);
    EXPECT_EQ(main_ctx.a0(), 0x00345640u);
    EXPECT_EQ(main_ctx.a1(), 0x00345640u);
    EXPECT_EQ(main_ctx.a2(), 4096u);  // the loop ran to its end
    EXPECT_EQ(status(&main_ctx), kStatusEIE);
  }
}

TEST_F(InterruptControl, TheLineLoopWalksAllSetsAndLeavesGuestMemoryAlone) {
  for (GuestFn fn : {&game::_sceSDC, &game::_sceIDC}) {
    // The tag masks to 0x00345000, the address of the word written below, and the range takes in
    // that line. A loop that really discarded or wrote lines would therefore hit it.
    cop0_write(&main_ctx, kCop0TagLo, 0x00345ABC);
    main_ctx.set_a0(0);
    main_ctx.set_a1(0xFFFFFFC0);
    mem_write32(0x00345000, 0xDEADBEEF);
    call_game(&main_ctx, fn);
    EXPECT_EQ(main_ctx.a2(), 4096u);
    // The 32-bit mask 0xFFFFF000 is sign-extended when stored, so the upper half reads as ones.
    EXPECT_EQ(main_ctx.r64(kA3), 0xFFFFFFFFFFFFF000ull);
    EXPECT_EQ(mem_read32(0x00345000), 0xDEADBEEFu);
    EXPECT_EQ(cop0_read(&main_ctx, kCop0TagLo), 0x00345ABCu);
  }
}

}  // namespace
}  // namespace gm3::game
