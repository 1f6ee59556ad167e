#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/environment.h"
#include "runtime/core/timed_sections.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/iop_fixture.h"
#include "tests/support/r3000_asm.h"

namespace gm3 {
namespace {

using namespace test::r3k;
using test::g_iop_test_clock_us;
using test::spu2_record;

// What the test exports saw: (thread, cycle, a0) per call.
struct Note {
  int32_t thread;
  uint64_t cycle;
  uint32_t a0;
};
std::vector<Note> g_notes;
uint32_t g_note_result = 0;
// Called after each note when set.
void (*g_after_note)(int call) = nullptr;

void note(IopRegs& r) {
  g_notes.push_back({g_iop.current_thread, g_iop.cycle, r.gpr[kIopA0]});
  r.gpr[kIopV0] = g_note_result;
  if (g_after_note) g_after_note(static_cast<int>(g_notes.size()));
}

void catch_up_inside(IopRegs& r) {
  const uint64_t before = g_iop.cycle;
  g_iop_test_clock_us += 5000000;  // the host has moved on a lot meanwhile
  iop_catch_up();
  r.gpr[kIopV0] = g_iop.cycle == before ? 1 : 0;
}

class IopMachineTest : public test::IopTest {
 protected:
  void SetUp() override {
    IopTest::SetUp();
    g_notes.clear();
    g_note_result = 0;
    g_after_note = nullptr;
    note_ = add_export("note", note);
    catch_up_ = add_export("catch_up", catch_up_inside);
    // Stubs as the loader binds imports: module code jals them.
    put_code(kNoteStub, {hle(note_), nop()});
    put_code(kCatchUpStub, {hle(catch_up_), nop()});
  }
  static constexpr uint32_t kNoteStub = 0x5000, kCatchUpStub = 0x5010;
  std::vector<int32_t> note_threads() const {
    std::vector<int32_t> v;
    for (const Note& n : g_notes) v.push_back(n.thread);
    return v;
  }
  uint32_t note_ = 0, catch_up_ = 0;
};

TEST_F(IopMachineTest, AudioSwitchParsing) {
  struct Case {
    const char* value;  // null: unset
    bool on;
  };
  const Case cases[] = {{"0", false}, {"off", false}, {"OFF", true}, {"00", true}, {"", true}, {nullptr, true}, {"1", true}};
  for (const Case& c : cases) {
    iop_reset_for_tests();
    iop_set_sound_hooks_for_tests(test::spu2_recorder());
    spu2_record() = test::Spu2Record{};
    test::LogCapture log;
    set_environment("GM3_AUDIO", c.value);
    iop_init();
    const std::string label = c.value ? c.value : "(unset)";
    EXPECT_EQ(iop_emulation_enabled(), c.on) << label;
    EXPECT_EQ(log.count(c.on ? "IOP: sound emulation on" : "IOP: sound emulation off"), 1) << label;
    EXPECT_EQ(spu2_record().resets, c.on ? 1 : 0) << label;
    EXPECT_EQ(g_iop.next_spu2_tick, c.on ? 24576u : 0u) << label;
    if (c.on) {
      EXPECT_EQ(g_iop.time_base_us, g_iop_test_clock_us);
    }
  }
}

TEST_F(IopMachineTest, TraceSwitchIsAnyValue) {
  iop_init();
  EXPECT_FALSE(g_iop.trace);
  // An empty value cannot be set in the Windows environment (it removes the variable).
  const std::vector<const char*> values =
#if defined(_WIN32)
      {"1", "no"};
#else
      {"1", "no", ""};
#endif
  for (const char* v : values) {
    iop_reset_for_tests();
    iop_set_sound_hooks_for_tests(test::spu2_recorder());
    set_environment("GM3_IOPTRACE", v);
    iop_init();
    EXPECT_TRUE(g_iop.trace) << "'" << v << "'";
  }
}

TEST_F(IopMachineTest, CatchUpRunsTo50MsAheadOfHostTime) {
  start_machine();
  g_iop_test_clock_us += 10000;  // 10 ms after start-up
  iop_catch_up();
  EXPECT_EQ(g_iop.cycle, 60u * 36864);
  EXPECT_FALSE(g_iop_run.busy);
  // At or past the target nothing runs.
  iop_catch_up();
  EXPECT_EQ(g_iop.cycle, 60u * 36864);
  g_iop_test_clock_us += 1;  // 36 cycles further (truncated)
  iop_catch_up();
  EXPECT_EQ(g_iop.cycle, 60u * 36864 + 36);
}

TEST_F(IopMachineTest, CatchUpDoesNothingWhenOffOrBusy) {
  set_environment("GM3_AUDIO", "off");
  start_machine();
  g_iop_test_clock_us += 10000;
  iop_catch_up();
  EXPECT_EQ(g_iop.cycle, 0u);

  iop_reset_for_tests();
  iop_set_sound_hooks_for_tests(test::spu2_recorder());
  set_environment("GM3_AUDIO", nullptr);
  start_machine();
  g_iop_run.busy = true;
  iop_catch_up();
  EXPECT_EQ(g_iop.cycle, 0u);
}

TEST_F(IopMachineTest, CatchUpReenteredWhileBusyRunsNothing) {
  start_machine();
  // A thread whose kernel call tries to catch up again (as EE code reached from the IOP would).
  put_code(0x1000, {addu(s0, ra, zero), jal(kCatchUpStub), nop(), sw(v0, 0x100, zero), jr(s0), nop()});
  make_thread(1, 10, 0x1000);
  iop_catch_up();
  EXPECT_EQ(iop_read_u32(0x100), 1u);
}

TEST_F(IopMachineTest, CatchUpAfterAOneSecondStallJumpsTo150MsBehind) {
  start_machine();
  iop_catch_up();
  ASSERT_EQ(g_iop.cycle, 50u * 36864);
  g_iop_test_clock_us += 1000000;
  put_code(0x1000, {hle(note_)});
  make_thread(1, 10, 0x1000);
  const int mixes = spu2_record().mixes;
  iop_catch_up();
  // The thread ran at the new start, 150 ms behind host time; then 200 ms passed.
  ASSERT_EQ(g_notes.size(), 1u);
  EXPECT_EQ(g_notes[0].cycle, 850u * 36864 + 2);
  EXPECT_EQ(g_iop.cycle, 1050u * 36864);
  // Sound of the 200 ms emulated (300 blocks of 32 samples), not of the whole second.
  EXPECT_EQ(spu2_record().mixes - mixes, 300);
}

TEST_F(IopMachineTest, CatchUpTimeIsChargedToTheSoundCpuSection) {
  start_machine();
  const uint64_t before = time_section_total_us(TimedSection::kSoundCpu);
  g_after_note = [](int) { g_iop_test_clock_us += 700; };
  put_code(0x1000, {hle(note_)});
  make_thread(1, 10, 0x1000);
  iop_catch_up();
  EXPECT_EQ(time_section_total_us(TimedSection::kSoundCpu) - before, 700u);
}

TEST_F(IopMachineTest, PickOrderIsPriorityThenReadyStampThenSlot) {
  put_code(0x1000, {hle(note_)});
  make_thread(3, 5, 0x1000);
  make_thread(1, 5, 0x1000);
  make_thread(2, 3, 0x1000);
  make_thread(4, 5, 0x1000).ready_stamp = g_iop.threads[3].ready_stamp;  // same stamp as 3: the lower slot first
  iop_run_until(1000);
  EXPECT_EQ(note_threads(), (std::vector<int32_t>{2, 3, 4, 1}));
  for (int t = 1; t <= 4; ++t) EXPECT_EQ(g_iop.threads[t].status, kIopDormant);
  EXPECT_EQ(log_.count("stopped"), 0);  // a returning thread ends silently
}

TEST_F(IopMachineTest, UrgentThreadTakesOverRightAfterTheNextKernelCall) {
  // Thread 1 calls note in a loop; on the third call thread 2 (more urgent) becomes ready.
  put_code(0x1000, {jal(kNoteStub), nop(), beq(zero, zero, -3), nop()});
  put_code(0x2000, {hle(note_)});
  make_thread(1, 10, 0x1000);
  make_thread(2, 1, 0x2000);
  g_iop.threads[2].status = kIopWaiting;
  g_iop.threads[2].wait_kind = kIopWaitSleep;
  g_after_note = [](int call) {
    if (call == 3) iop_make_ready(2, 0);
  };
  iop_run_until(100);
  ASSERT_GE(g_notes.size(), 5u);
  EXPECT_EQ(note_threads()[2], 1);
  EXPECT_EQ(note_threads()[3], 2);
  EXPECT_EQ(note_threads()[4], 1);
}

TEST_F(IopMachineTest, ThreadThatGaveUpTheCpuGoesBehindItsPeers) {
  // Thread 1 makes thread 3 (more urgent, sleeping) ready at its first call and so gives
  // up the CPU: after 3, thread 2 of the same priority as 1 runs first.
  put_code(0x1000, {addu(s0, ra, zero), jal(kNoteStub), nop(), jal(kNoteStub), nop(), jr(s0), nop()});
  put_code(0x2000, {hle(note_)});
  put_code(0x3000, {hle(note_)});
  make_thread(1, 10, 0x1000);
  make_thread(2, 10, 0x2000);
  make_thread(3, 1, 0x3000);
  g_iop.threads[3].status = kIopWaiting;
  g_after_note = [](int call) {
    if (call == 1) iop_make_ready(3, 0);
  };
  iop_run_until(1000);
  EXPECT_EQ(note_threads(), (std::vector<int32_t>{1, 3, 2, 1}));
}

TEST_F(IopMachineTest, ThreadDisplacedAtASliceEndKeepsItsStamp) {
  // Thread 1 spins without kernel calls, thread 2 of the same priority waits its turn.
  // At the slice end (an alarm) thread 3 wakes and runs; then 1 goes on before 2.
  put_code(0x1000, {beq(zero, zero, -1), nop()});
  put_code(0x3000, {hle(note_)});
  put_code(0x4000, {hle(note_)});  // the alarm handler: wakes thread 3, returns 0
  make_thread(1, 10, 0x1000);
  make_thread(2, 10, 0x1000);
  make_thread(3, 1, 0x3000);
  g_iop.threads[3].status = kIopWaiting;
  g_iop.alarms[0] = IopAlarm{1, 0x4000, 0, 0, 500};
  g_after_note = [](int call) {
    if (call == 1) iop_make_ready(3, 0);
  };
  iop_run_until(1000);
  ASSERT_EQ(g_notes.size(), 2u);
  EXPECT_EQ(g_notes[0].cycle, 502u);  // the alarm ran at 500 (one instruction)
  EXPECT_EQ(g_notes[1].thread, 3);
  EXPECT_EQ(g_iop.current_thread, 1);
  EXPECT_EQ(g_iop.threads[2].status, kIopReady);
  EXPECT_EQ(g_iop.alarms[0].in_use, 0);
}

TEST_F(IopMachineTest, BadReturnsEndTheThreadWithAMessage) {
  for (uint32_t target : {kIopReturnNested, 0xBFC7FF44u, kIopReturnRpc}) {
    iop_reset_for_tests();
    test::LogCapture log;
    put_code(0x1000, {lui(t0, target >> 16), ori(t0, t0, target & 0xFFFF), jr(t0), nop()});
    make_thread(5, 10, 0x1000);
    iop_run_until(1000);
    EXPECT_EQ(g_iop.threads[5].status, kIopDormant) << std::hex << target;
    EXPECT_EQ(log.count("IOP: thread 5 stopped (bad return)"), 1) << std::hex << target;
    EXPECT_EQ(g_iop.cycle, 1000u);
  }
}

// A thread that calls through a word naming no IOP code (a damaged handler pointer) calls
// nothing, said once, and goes on: its loop keeps running and calling.
TEST_F(IopMachineTest, AThreadCallingWhereNoIopCodeIsGoesOn) {
  for (uint32_t target : {0x1F900000u, 0x00800000u, 0x1F801000u}) {
    iop_reset_for_tests();
    test::LogCapture log;
    put_code(0x1000, {lui(t0, target >> 16), ori(t0, t0, target & 0xFFFF), jalr(ra, t0), nop(), addiu(t1, t1, 1),
                      beq(zero, zero, -6), nop()});
    make_thread(5, 10, 0x1000);
    iop_run_until(10000);
    EXPECT_NE(g_iop.threads[5].status, kIopDormant) << std::hex << target;
    EXPECT_GT(g_iop.threads[5].regs.gpr[t1], 100u) << std::hex << target;
    EXPECT_EQ(log.count("where no IOP code is (thread 5); that call is left out"), 1) << std::hex << target;
    EXPECT_EQ(log.count("bad return"), 0) << std::hex << target;
  }
}

TEST_F(IopMachineTest, RpcServerReturnPutsTheThreadBackIntoItsWait) {
  put_code(0x1000, {addiu(v0, zero, 0x777), jr(ra), nop()});
  IopThread& t = make_thread(1, 10, 0x1000);
  t.rpc_active = 1;
  t.rpc_saved_regs.pc = 0x2000;
  t.regs.gpr[kIopRa] = kIopReturnRpc;
  iop_run_until(1000);
  EXPECT_EQ(t.status, kIopWaiting);
  EXPECT_EQ(t.wait_kind, kIopWaitRpc);
  EXPECT_EQ(t.rpc_reply, 0x777u);
  EXPECT_EQ(t.rpc_active, 0);
  EXPECT_EQ(t.regs.pc, 0x2000u);
}

TEST_F(IopMachineTest, DelayedThreadWakesWithV0ZeroAndIdleTimePassesAtOnce) {
  put_code(0x1000, {hle(note_)});
  IopThread& t = make_thread(1, 10, 0x1000);
  t.status = kIopWaiting;
  t.wait_kind = kIopWaitDelay;
  t.wake_cycle = 3000000;
  t.regs.gpr[kIopV0] = 0x55;
  iop_run_until(36864000);  // one second with one instruction's worth of work
  ASSERT_EQ(g_notes.size(), 1u);
  EXPECT_EQ(g_notes[0].cycle, 3000002u);
  EXPECT_EQ(g_iop.cycle, 36864000u);
  EXPECT_EQ(t.status, kIopDormant);
  EXPECT_EQ(t.regs.gpr[kIopV0], 0u);
}

TEST_F(IopMachineTest, HardwareTimerRunsAgainAfterItsIntervalAndStopsOnZero) {
  // The handler reports the cycle and returns g_note_result as the next compare.
  put_code(0x4000, {hle(note_)});
  g_iop.timers[2] = IopHwTimer{1, 1, 0x4000, 0x77, 0, 10, 4, 1000};
  g_note_result = 50;
  g_after_note = [](int call) {
    if (call == 2) g_note_result = 0;  // the third run returns 0
  };
  iop_run_until(5000);
  ASSERT_EQ(g_notes.size(), 3u);
  EXPECT_EQ(g_notes[0].cycle, 1000u + 2);
  EXPECT_EQ(g_notes[0].a0, 0x77u);
  EXPECT_EQ(g_notes[1].cycle, 1200u + 2);  // 50 x 4 after the previous due time
  EXPECT_EQ(g_notes[2].cycle, 1400u + 2);
  EXPECT_EQ(g_iop.timers[2].running, 0);
  EXPECT_EQ(g_iop.timers[2].compare, 50u);
}

TEST_F(IopMachineTest, LateTimerRunsOnceAndThenFromNow) {
  put_code(0x4000, {hle(note_)});
  g_iop.timers[1] = IopHwTimer{1, 1, 0x4000, 0, 0, 10, 4, 1000};
  g_iop.cycle = 9000;
  g_note_result = 50;
  iop_run_until(9300);
  ASSERT_EQ(g_notes.size(), 2u);
  EXPECT_EQ(g_notes[0].cycle, 9002u);
  EXPECT_EQ(g_notes[1].cycle, 9204u);  // 200 after the late run ended, not 1200, 1400, ...
}

TEST_F(IopMachineTest, AlarmRepeatsByItsResultAndIsFreedByZero) {
  put_code(0x4000, {hle(note_)});
  g_iop.alarms[7] = IopAlarm{1, 0x4000, 0x99, 0, 100};
  g_note_result = 300;
  g_after_note = [](int call) {
    if (call == 1) g_note_result = 0;
  };
  iop_run_until(2000);
  ASSERT_EQ(g_notes.size(), 2u);
  EXPECT_EQ(g_notes[0].cycle, 102u);
  EXPECT_EQ(g_notes[1].cycle, 102u + 300 + 2);  // from the cycle after the handler
  EXPECT_EQ(g_iop.alarms[7].in_use, 0);
}

TEST_F(IopMachineTest, TimedEventsCompleteSpu2DmaAtTheirCycle) {
  iop_schedule_event(700, 1);
  iop_schedule_event(300, 0);
  iop_run_until(1000);
  EXPECT_EQ(spu2_record().completions, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(spu2_record().completion_cycles, (std::vector<uint64_t>{300, 700}));
  EXPECT_TRUE(g_iop.events.empty());
}

TEST_F(IopMachineTest, Spu2MixesEvery24576Cycles) {
  start_machine();
  iop_run_until(3 * 24576);
  EXPECT_EQ(spu2_record().mixes, 2);
  iop_run_until(3 * 24576 + 1);
  EXPECT_EQ(spu2_record().mixes, 3);
  EXPECT_EQ(g_iop.next_spu2_tick, 4u * 24576);
}

TEST_F(IopMachineTest, InterruptLinesRunInOrderWhenEnabled) {
  put_code(0x4000, {hle(note_)});
  for (int line : {9, 40, 2}) g_iop.lines[line] = IopIntrLine{0x4000, static_cast<uint32_t>(line), 0, 0, 1};
  g_iop.lines[40].enabled = 0;
  for (uint32_t line : {40u, 9u, 2u + 64u}) iop_raise_interrupt(line);  // line mod 64
  iop_run_until(100);
  ASSERT_EQ(g_notes.size(), 2u);
  EXPECT_EQ(g_notes[0].a0, 2u);
  EXPECT_EQ(g_notes[1].a0, 9u);
  EXPECT_EQ(g_iop.intr_pending, uint64_t{1} << 40);  // kept until its handler is enabled
  g_iop.lines[40].enabled = 1;
  iop_deliver_interrupts();
  ASSERT_EQ(g_notes.size(), 3u);
  EXPECT_EQ(g_notes[2].a0, 40u);
  EXPECT_EQ(g_iop.intr_pending, 0u);
}

TEST_F(IopMachineTest, NoInterruptWhileOffOrInsideAHandler) {
  put_code(0x4000, {hle(note_)});
  g_iop.lines[3] = IopIntrLine{0x4000, 3, 0, 0, 1};
  g_iop.lines[4] = IopIntrLine{0x4000, 4, 0, 0, 1};
  g_iop.intr_off = true;
  iop_raise_interrupt(3);
  iop_run_until(100);
  EXPECT_TRUE(g_notes.empty());
  g_iop.intr_off = false;
  // Line 3's handler raises line 4 while the IOP is driven: not nested into the handler.
  g_iop_run.busy = true;
  g_after_note = [](int call) {
    if (call == 1) iop_raise_interrupt(4);
  };
  iop_deliver_interrupts();
  ASSERT_EQ(g_notes.size(), 2u);
  EXPECT_EQ(g_notes[0].a0, 3u);
  EXPECT_EQ(g_notes[1].a0, 4u);  // after the first handler, by the delivery's own walk
}

TEST_F(IopMachineTest, RaisedInterruptIsDeliveredAtOnceOnlyWhileBusy) {
  put_code(0x4000, {hle(note_)});
  g_iop.lines[1] = IopIntrLine{0x4000, 1, 0, 0, 1};
  iop_raise_interrupt(1);
  EXPECT_TRUE(g_notes.empty());
  g_iop_run.busy = true;
  iop_raise_interrupt(1);
  EXPECT_EQ(g_notes.size(), 1u);
  EXPECT_EQ(g_iop.intr_pending, 0u);
}

TEST_F(IopMachineTest, NestedCallRegistersAndResult) {
  g_iop.nested_stack_base = 0x1F8000;
  put_code(0x4000, {sw(sp, 0x200, zero), sw(gp, 0x204, zero), sw(ra, 0x208, zero), addiu(v0, a0, 1), jr(ra),
                    nop()});
  EXPECT_EQ(iop_nested_call(0x4000, 41, 0x1234), 42u);
  EXPECT_EQ(iop_read_u32(0x200), 0x1F8000u + 0x3FC0);
  EXPECT_EQ(iop_read_u32(0x204), 0x1234u);
  EXPECT_EQ(iop_read_u32(0x208), kIopReturnNested);
  EXPECT_EQ(g_iop.nested_depth, 0);
}

uint32_t g_depth_sp[8];
void nest_again(IopRegs& r) {
  const int depth = g_iop.nested_depth;
  g_depth_sp[depth] = r.gpr[kIopSp];
  r.gpr[kIopV0] = iop_nested_call(0x4000, 0, 0) + 1;
}

TEST_F(IopMachineTest, NestedCallsDeeperThanFourAreNotRun) {
  g_iop.nested_stack_base = 0x1F8000;
  const uint32_t id = add_export("nest", nest_again);
  put_code(0x4000, {hle(id)});
  EXPECT_EQ(iop_nested_call(0x4000, 0, 0), 4u);
  for (int d = 1; d <= 4; ++d) EXPECT_EQ(g_depth_sp[d], 0x1F8000u + 0x3FC0 - (d - 1) * 0x1000u);
  EXPECT_EQ(log_.count("IOP: nested call 00004000 is nested too deeply (not run)"), 1);
  iop_nested_call(0x4000, 0, 0);
  EXPECT_EQ(log_.count("nested too deeply"), 1);
}

TEST_F(IopMachineTest, NestedCallThatNeverReturnsIsAbandoned) {
  put_code(0x4000, {addiu(v0, zero, 9), beq(zero, zero, -1), nop()});
  g_iop.cycle = 1000;
  EXPECT_EQ(iop_nested_call(0x4000, 0, 0), 9u);
  EXPECT_EQ(g_iop.cycle, 1000u + 50000000);
  EXPECT_EQ(log_.count("IOP: nested call 00004000 did not return (stopped at 00004008)"), 1);
}

// IOP code that runs a loop for ever (a module looping on damaged data), in a thread or in a
// handler: its instructions take their cost from the work share, so once the share is spent
// the IOP stands where it is, the handler's record left due, and nothing more runs until a
// share opens; then the IOP goes on from there.
TEST_F(IopMachineTest, ALoopingIopCodeEndsWithTheWorkShareAndGoesOnWithTheNext) {
  test::HangAlarm alarm("IOP code that loops for ever");
  constexpr uint32_t kLoop = 0x4000;
  constexpr uint64_t kInstructions = 300000;  // what the test's share pays for
  struct Case {
    const char* where;
    void (*arm)();
    bool (*still_due)();
  };
  const Case cases[] = {
      {"a thread", [] { make_thread(1, 10, kLoop); }, [] { return g_iop.threads[1].status == kIopRunning; }},
      {"an alarm handler", [] { g_iop.alarms[3] = IopAlarm{1, kLoop, 0, 0, 0}; },
       [] { return g_iop.alarms[3].in_use == 1 && g_iop.alarms[3].due_cycle == 0; }},
      {"a timer handler", [] { g_iop.timers[2] = IopHwTimer{1, 1, kLoop, 0, 0, 10, 1, 0}; },
       [] { return g_iop.timers[2].running == 1 && g_iop.timers[2].due_cycle == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    iop_reset_for_tests();
    iop_set_sound_hooks_for_tests(test::spu2_recorder());
    g_iop.nested_stack_base = 0x1F8000;
    // t0 counts the rounds: three instructions each.
    put_code(kLoop, {addiu(t0, t0, 1), beq(zero, zero, -2), nop()});
    c.arm();
    work_share_open(kInstructions * kIopUnitsPerInstruction);
    EXPECT_FALSE(iop_run_until(kIopCyclesPerSecond));  // 18 million instructions asked for
    EXPECT_TRUE(work_share_spent());
    const uint64_t stood = g_iop.cycle;
    EXPECT_EQ(stood, 2 * kInstructions);
    EXPECT_TRUE(c.still_due());
    EXPECT_FALSE(iop_run_until(kIopCyclesPerSecond));
    EXPECT_EQ(g_iop.cycle, stood);
    // The next share: the IOP goes on (the thread where it stood, a handler from its start).
    const uint32_t rounds = g_iop.threads[1].regs.gpr[t0];
    work_share_open(kInstructions * kIopUnitsPerInstruction);
    EXPECT_FALSE(iop_run_until(kIopCyclesPerSecond));
    EXPECT_EQ(g_iop.cycle, 2 * stood);
    EXPECT_TRUE(c.still_due());
    if (g_iop.threads[1].in_use) {
      EXPECT_NEAR(g_iop.threads[1].regs.gpr[t0], 2.0 * rounds, 2.0);
    }
  }
  work_share_open();
  EXPECT_GE(log_.count("game data: the IOP's code spent the frame's share of work"), 1);
  EXPECT_EQ(log_.count("did not return"), 0);  // a handler the share ends is not a handler that hangs
}

// A catch-up runs the IOP's valid work whatever the walks of the frame spent before it: the IOP
// takes from a share as at the frame's start, and what it took is the frame's after.
TEST_F(IopMachineTest, ACatchUpIsNotCutByWhatTheFramesWalksSpent) {
  start_machine();
  put_code(0x4000, {addiu(t0, t0, 1), beq(zero, zero, -2), nop()});
  make_thread(1, 10, 0x4000);
  work_share_open();
  EXPECT_FALSE(work_take(kWorkShareUnits + 1, "a walk of the frame"));
  const uint64_t taken = work_share_taken_total();
  g_iop_test_clock_us += 10000;
  iop_catch_up();
  EXPECT_EQ(g_iop.cycle, 60u * 36864);
  EXPECT_GT(g_iop.threads[1].regs.gpr[t0], 60u * 36864 / 6 - 2);
  EXPECT_TRUE(work_share_spent());
  EXPECT_GE(work_share_taken_total() - taken, 60u * 36864 / 2 * kIopUnitsPerInstruction);
  work_share_open();
}

// The IOP's dearest valid work, every cycle of a catch-up's longest stretch (200 ms of IOP
// time) spent running code that calls the kernel every few instructions, takes a small part of
// a share.
TEST_F(IopMachineTest, ABusyIopForTheLongestCatchUpTakesLittleOfTheShare) {
  put_code(0x4000, {addiu(t0, t0, 1), jal(kNoteStub), nop(), beq(zero, zero, -4), nop()});
  make_thread(1, 10, 0x4000);
  work_share_open();
  const uint64_t before = work_share_taken_total();
  EXPECT_TRUE(iop_run_until(200 * kIopCyclesPerMs));
  const uint64_t took = work_share_taken_total() - before;
  EXPECT_GT(g_iop.threads[1].regs.gpr[t0], 100000u);
  EXPECT_LT(took, kWorkShareUnits / 10);
  RecordProperty("units", std::to_string(took));
  EXPECT_FALSE(work_share_spent());
}

}  // namespace
}  // namespace gm3
