// The judge of uncharged work by processor time (tests/support/work_time_judge.h): a walk that
// takes nothing is found whatever it walks (guest memory, the GS's local memory, a host table,
// the IOP's interpreter), named by the routine whose take it followed; a walk that takes its cost
// is not, and neither the margin's surplus nor an earlier routine's big take pays for a later
// walk that takes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/iop_fixture.h"
#include "tests/support/r3000_asm.h"
#include "tests/support/work_time_judge.h"

namespace gm3 {
namespace {

using test::UnchargedTime;

// The first finding, kept by the judge's own handler.
std::atomic<bool>& g_found = test::first_finding().found;
const char*& g_routine = test::first_finding().routine;
char (&g_said)[600] = test::first_finding().said;
constexpr auto cpu_ns = &test::thread_processor_ns;

// Runs `step` until the judge finds something or `ns` of this thread's processor time passed.
template <typename Step>
bool walk_for(int64_t ns, Step step) {
  const int64_t end = cpu_ns() + ns;
  while (!g_found.load(std::memory_order_relaxed)) {
    for (int k = 0; k < 4096; ++k) step();
    if (cpu_ns() > end) break;
  }
  test::work_time_judge_now();
  return g_found.load();
}

// The credit and debt a balance may run, at the calibration measured now.
int64_t credit_and_debt_ns() {
  const test::WorkTimeCalibration c = test::work_time_judge_calibration();
  return c.credit_floor_ns + c.debt_ns;
}
// Long enough for any walk that takes nothing to run up its debt past the credit it may have.
int64_t uncharged_walk_ns() { return 4 * credit_and_debt_ns(); }
// Long enough for a charged walk to have been judged many times over.
int64_t charged_walk_ns() { return 3 * credit_and_debt_ns(); }

constexpr const char* kBefore = "the take before the walk";
constexpr const char* kWalk = "a walk's step";

void start_judging() {
  work_share_reset_for_tests();
  work_share_open(uint64_t{1} << 50);  // no take of these tests is cut
  g_found.store(false);
  g_routine = nullptr;
  g_said[0] = '\0';
  ASSERT_TRUE(test::work_time_judge_start(&test::keep_first_finding));
}

class WorkTimeJudgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::work_time_judge_available()) GTEST_SKIP() << "only the optimised measuring build on Linux judges processor time";
    start_judging();
  }
  void TearDown() override {
    test::work_time_judge_stop();
    work_share_reset_for_tests();
  }
};

// The walks: each step reads a little of what it walks, `units` taken a step when charged (at
// least what a step costs on its dearest shape here).
struct Walk {
  const char* what;
  uint64_t units_a_step;
  void (*step)(uint32_t k);
};
volatile uint32_t g_sink = 0;
std::vector<uint32_t>& host_table() {
  static std::vector<uint32_t> table(1 << 20, 7);
  return table;
}
const Walk kWalks[] = {
    {"guest memory", 2, [](uint32_t k) { g_sink = g_sink + mem_read32(0x00200000 + 4 * (k & 0xFFFF)); }},
    {"the GS's local memory", 8, [](uint32_t k) { g_sink = g_sink + gs_read_pixel(kPsmCt32, 0, 10, k & 511, (k >> 9) & 511); }},
    {"a host table", 2, [](uint32_t k) { g_sink = g_sink + host_table()[k & ((1 << 20) - 1)]; }},
};

TEST_F(WorkTimeJudgeTest, AWalkThatTakesNothingIsFoundWhateverItWalks) {
  for (const Walk& w : kWalks) {
    SCOPED_TRACE(w.what);
    start_judging();
    work_take(1, kBefore);
    uint32_t k = 0;
    EXPECT_TRUE(walk_for(uncharged_walk_ns(), [&] { w.step(k++); }));
    ASSERT_NE(g_routine, nullptr);
    EXPECT_STREQ(g_routine, kBefore) << g_said;
    EXPECT_NE(std::strstr(g_said, "pc 0x"), nullptr) << g_said;
  }
}

TEST_F(WorkTimeJudgeTest, AWalkThatTakesItsCostIsNotFound) {
  for (const Walk& w : kWalks) {
    SCOPED_TRACE(w.what);
    start_judging();
    uint32_t k = 0;
    EXPECT_FALSE(walk_for(charged_walk_ns(), [&] {
      work_take(w.units_a_step, kWalk);
      w.step(k++);
    })) << g_said;
  }
  // Its cost taken a run of steps at a time, before or after them, alike.
  start_judging();
  uint32_t k = 0;
  EXPECT_FALSE(walk_for(charged_walk_ns(), [&] {
    if ((k & 4095) == 0) work_take(4096 * 2, kWalk);
    kWalks[0].step(k++);
  })) << g_said;
}

TEST_F(WorkTimeJudgeTest, AnEarlierRoutinesTakesPayForNoLaterWalk) {
  // A big take, its work done at once, then another routine's take: the credit left is capped.
  work_take(400'000'000, "a big take");
  work_take(1, kBefore);
  uint32_t k = 0;
  EXPECT_TRUE(walk_for(uncharged_walk_ns(), [&] { kWalks[0].step(k++); }));
  EXPECT_STREQ(g_routine, kBefore) << g_said;
  // A long walk charged with the margin's surplus, then another routine's take.
  start_judging();
  walk_for(charged_walk_ns(), [&] {
    work_take(kWalks[0].units_a_step, kWalk);
    kWalks[0].step(k++);
  });
  ASSERT_FALSE(g_found.load()) << g_said;
  work_take(1, kBefore);
  EXPECT_TRUE(walk_for(uncharged_walk_ns(), [&] { kWalks[0].step(k++); }));
  EXPECT_STREQ(g_routine, kBefore) << g_said;
}

TEST_F(WorkTimeJudgeTest, ABigTakeThatPaysForItsWorkAheadIsNotFound) {
  // A routine takes what a long walk costs at its start and then walks, taking nothing more.
  uint32_t k = 0;
  work_take(static_cast<uint64_t>(charged_walk_ns() / test::work_time_judge_calibration().allowed_ns_a_unit), kWalk);
  EXPECT_FALSE(walk_for(charged_walk_ns() / 4, [&] { kWalks[0].step(k++); })) << g_said;
}

TEST_F(WorkTimeJudgeTest, TakesThatTheSpentSharePaysNothingForTheWalkThatIgnoresThem) {
  // A take the share cannot give spends it, what it had left included, and the walk goes on
  // taking its cost at each step: the share's remainder pays for none of it either.
  work_share_open(kWorkShareUnits);
  ASSERT_FALSE(work_take(2 * kWorkShareUnits, kWalk));
  uint32_t k = 0;
  EXPECT_TRUE(walk_for(uncharged_walk_ns(), [&] {
    work_take(kWalks[0].units_a_step, kWalk);
    kWalks[0].step(k++);
  }));
  EXPECT_STREQ(g_routine, kWalk) << g_said;
}

// Walks of 32 reads a step scattered over what they walk (records over memory, the dearest
// shape), each charged by its step's cost measured here, beside the calibration: charged at a
// quarter of it, a walk is found before it has taken a frame's share; charged at its cost, it
// is not found, however loaded the machine (the step and the calibration slow alike).
struct WideWalk {
  const char* what;
  void (*step)(uint32_t k);
};
uint32_t scatter(uint32_t k) { return k * 2654435761u; }
const WideWalk kWideWalks[] = {
    {"guest memory",
     [](uint32_t k) {
       uint32_t sum = 0;
       for (uint32_t n = 0; n < 32; ++n) sum += mem_read32(0x00100000 + (scatter(32 * k + n) & 0x01DFFFFC));
       g_sink = g_sink + sum;
     }},
    {"the GS's local memory",
     [](uint32_t k) {
       uint32_t sum = 0;
       for (uint32_t n = 0; n < 32; ++n) {
         const uint32_t at = scatter(32 * k + n);
         sum += gs_read_pixel(kPsmCt32, 0, 16, at & 1023, (at >> 10) & 1023);
       }
       g_sink = g_sink + sum;
     }},
    {"a host table",
     [](uint32_t k) {
       uint32_t sum = 0;
       for (uint32_t n = 0; n < 32; ++n) sum += host_table()[scatter(32 * k + n) & ((1 << 20) - 1)];
       g_sink = g_sink + sum;
     }},
};

// The step's cost now in units at the calibration measured beside it: the median of five
// measures of its processor time over many steps, over the dearest calibrated unit; 4 at least,
// so that a quarter of it is a unit. Each measure is long (a few milliseconds of the thread's
// time, 16 times the walk's sample of 4,096 steps that once stood here): on a loaded machine
// the walk is switched out and back many times a second, and comes back to caches another
// process used; a measure short enough to fit between two switches, the least of five, was its
// cost where nothing slowed it, which a walk of a second never has.
uint64_t step_cost_units(const WideWalk& w) {
  const test::WorkTimeCalibration c = test::work_time_judge_calibrate();
  constexpr uint32_t kSteps = 65536;
  int64_t ns[5];
  uint32_t k = 0;
  for (int64_t& t : ns) {
    const int64_t t0 = cpu_ns();
    for (uint32_t n = 0; n < kSteps; ++n) w.step(k++);
    t = cpu_ns() - t0;
  }
  std::sort(std::begin(ns), std::end(ns));
  const double units = static_cast<double>(ns[2]) / kSteps / c.dearest_ns_a_unit;
  return std::max<uint64_t>(4, static_cast<uint64_t>(units + 0.999));
}

// Walks the frame's share at `units` a step until the judge finds it or a take is refused.
bool walk_the_share(const WideWalk& w, uint64_t units) {
  work_share_open(kWorkShareUnits);
  test::work_time_judge_restart();
  uint32_t k = 0;
  while (!g_found.load(std::memory_order_relaxed)) {
    if (!work_take(units, kWalk)) break;
    w.step(k++);
  }
  test::work_time_judge_now();
  return g_found.load();
}

TEST_F(WorkTimeJudgeTest, AWalkChargedAQuarterOfItsCostIsFoundWithinItsFrame) {
  for (const WideWalk& w : kWideWalks) {
    SCOPED_TRACE(w.what);
    // The step's cost is measured just before the walk, and other work on a loaded machine may
    // slow one and not the other: a walk not found is measured and walked anew, three times at
    // most. A judge that passes a walk charged a quarter of its cost fails every time.
    uint64_t cost = 0;
    bool found = false, spent = false;
    for (int attempt = 0; attempt < 3 && !found; ++attempt) {
      cost = step_cost_units(w);
      start_judging();
      found = walk_the_share(w, cost / 4);
      spent = work_share_spent();
      found = found && !spent && g_routine != nullptr && std::strcmp(g_routine, kWalk) == 0;
    }
    EXPECT_TRUE(found) << cost << " units a step: " << g_said;
    EXPECT_FALSE(spent) << "the walk took the frame's share before it was found";
  }
}

TEST_F(WorkTimeJudgeTest, AWalkChargedItsCostIsNotFound) {
  for (const WideWalk& w : kWideWalks) {
    SCOPED_TRACE(w.what);
    const uint64_t cost = step_cost_units(w);
    start_judging();
    // A share's worth of steps at their cost: about a second of work.
    EXPECT_FALSE(walk_the_share(w, cost)) << cost << " units a step: " << g_said;
    EXPECT_TRUE(work_share_spent());
  }
}

// A frame that spends its whole share in walks of several routines, each taking its turn for a
// run of steps (a turn of routine: what one routine's takes paid for pays for no other's), each
// step charged `part` of its cost measured beside it: a frame charged a quarter of its cost is
// found before it has spent its share, named by one of its walks; one charged its cost is not,
// however long its share takes.
const char* const kFrameRoutines[] = {"the frame's walk over guest memory", "the frame's walk over the GS's local memory",
                                      "the frame's walk over a host table"};
static_assert(std::size(kFrameRoutines) == std::size(kWideWalks));
bool a_frame_spends_its_share(const uint64_t (&cost)[std::size(kWideWalks)], uint64_t part_of) {
  work_share_open(kWorkShareUnits);
  test::work_time_judge_restart();
  uint32_t k = 0;
  while (!g_found.load(std::memory_order_relaxed) && !work_share_spent()) {
    for (size_t n = 0; n < std::size(kWideWalks) && !work_share_spent(); ++n)
      for (int step = 0; step < 2048; ++step) {
        if (!work_take(std::max<uint64_t>(cost[n] / part_of, 1), kFrameRoutines[n])) break;
        kWideWalks[n].step(k++);
      }
  }
  test::work_time_judge_now();
  return g_found.load();
}

// Each walk's step cost in units as the frame runs it: the walks in their turns of 2,048 steps,
// each turn timed, over the dearest unit of the calibration measured just before them, which the
// judge then starts on; the median of the rounds after one uncounted (4 at least). Measured
// alone, a walk over 4 MiB (the GS's local memory, the host table) kept its table in the shared
// cache, as it does not in the frame beside the other walks and, on a loaded machine, beside
// other processes; and each walk measured over the calibration of its own moment was judged by
// the last one's. The judge is stopped while it measures: its samples' own measures would be
// timed with the steps, and would empty the caches the frame's walks keep.
void frame_step_costs(uint64_t (&cost)[std::size(kWideWalks)]) {
  test::work_time_judge_stop();
  constexpr int kRounds = 9;
  constexpr uint32_t kTurn = 2048;
  double ns[std::size(kWideWalks)][kRounds];
  uint32_t k = 0;
  const double dearest = test::work_time_judge_calibrate().dearest_ns_a_unit;
  for (int round = -1; round < kRounds; ++round)
    for (size_t n = 0; n < std::size(kWideWalks); ++n) {
      const int64_t t0 = cpu_ns();
      for (uint32_t step = 0; step < kTurn; ++step) kWideWalks[n].step(k++);
      if (round >= 0) ns[n][round] = static_cast<double>(cpu_ns() - t0) / kTurn;
    }
  for (size_t n = 0; n < std::size(kWideWalks); ++n) {
    std::sort(std::begin(ns[n]), std::end(ns[n]));
    cost[n] = std::max<uint64_t>(4, static_cast<uint64_t>(ns[n][kRounds / 2] / dearest + 0.999));
  }
}

TEST_F(WorkTimeJudgeTest, AFrameThatSpendsItsWholeShareIsFoundOnlyWhereItIsChargedTooLittle) {
  struct Case {
    uint64_t part_of;  // each step charged 1/part_of of its cost
    bool found;
  };
  for (const Case& c : {Case{4, true}, Case{1, false}}) {
    SCOPED_TRACE(c.part_of);
    // As a walk charged a quarter of its cost: measured and walked anew where it is not found,
    // three times at most (the steps' costs measured just before the frame, which a load's swing
    // may slow and the frame not). A frame charged its cost is walked once.
    bool found = false, spent = false;
    for (int attempt = 0; attempt == 0 || (c.found && attempt < 3 && !found); ++attempt) {
      uint64_t cost[std::size(kWideWalks)];
      frame_step_costs(cost);
      start_judging();
      found = a_frame_spends_its_share(cost, c.part_of);
      spent = work_share_spent();
    }
    EXPECT_EQ(found, c.found) << g_said;
    if (c.found) {
      EXPECT_FALSE(spent) << "the frame spent its share before it was found";
      ASSERT_NE(g_routine, nullptr);
      EXPECT_NE(std::find_if(std::begin(kFrameRoutines), std::end(kFrameRoutines),
                             [](const char* r) { return std::strcmp(r, g_routine) == 0; }),
                std::end(kFrameRoutines))
          << g_said;
    } else {
      EXPECT_TRUE(spent);
    }
  }
}

// The load rises after the judge's calibration was measured (a calibration of a quarter of the
// dearest unit measured now stands for that moment's): the judge measures it again beside the
// work, so a walk charged its cost is not found. Judged by the start's calibration alone, the
// same walk is.
TEST_F(WorkTimeJudgeTest, AWalkChargedItsCostIsNotFoundWhenTheLoadRisesAfterTheCalibration) {
  const WideWalk& w = kWideWalks[0];
  const uint64_t cost = step_cost_units(w);
  const double dearest = test::work_time_judge_calibration().dearest_ns_a_unit;
  {
    const test::WorkTimeCalibratedAs before_the_load(dearest / 4, /*measured_beside=*/true);
    start_judging();
    const int64_t measured0 = test::work_time_judge_measured_beside();
    EXPECT_FALSE(walk_the_share(w, cost)) << cost << " units a step: " << g_said;
    EXPECT_TRUE(work_share_spent());
    EXPECT_GT(test::work_time_judge_measured_beside(), measured0 + 1);
    EXPECT_GT(test::work_time_judge_allowed_ns_a_unit(), test::kWorkTimePastDearest * dearest / 4);
  }
  {
    const test::WorkTimeCalibratedAs before_the_load(dearest / 4);
    start_judging();
    EXPECT_TRUE(walk_the_share(w, cost)) << cost << " units a step";
    EXPECT_STREQ(g_routine, kWalk) << g_said;
  }
}

// The calibration measures the machine now: its dearest unit is a walk's, near a nanosecond.
TEST_F(WorkTimeJudgeTest, TheCalibrationIsMeasuredAndSetsTheAllowances) {
  const test::WorkTimeCalibration c = test::work_time_judge_calibrate();
  ASSERT_NE(c.dearest, nullptr);
  std::printf("WORK TIME CALIBRATION: the dearest unit %.3f ns (%s); %.3f ns a unit allowed, %lld ms of credit, %lld ms of debt\n",
              c.dearest_ns_a_unit, c.dearest, c.allowed_ns_a_unit, static_cast<long long>(c.credit_floor_ns / 1000000),
              static_cast<long long>(c.debt_ns / 1000000));
  EXPECT_GT(c.dearest_ns_a_unit, 0.05);
  EXPECT_LT(c.dearest_ns_a_unit, 50.0);
  EXPECT_DOUBLE_EQ(c.allowed_ns_a_unit, test::kWorkTimePastDearest * c.dearest_ns_a_unit);
  EXPECT_EQ(c.credit_floor_ns, c.ns_for(test::kWorkTimeCreditFloorUnits));
  EXPECT_EQ(c.debt_ns, c.ns_for(test::kWorkTimeDebtUnits));
  // A finding says the allowance it judged by.
  {
    const test::WorkTimeCalibratedAs calibrated(1.0);
    start_judging();
    work_take(1, kBefore);
    uint32_t k = 0;
    EXPECT_TRUE(walk_for(uncharged_walk_ns(), [&] { kWalks[0].step(k++); }));
    EXPECT_NE(std::strstr(g_said, "at 2.00 ns a unit"), nullptr) << g_said;
  }
}

// The IOP's interpreter running a loop that never ends, its cycles taking nothing.
class WorkTimeJudgeIopTest : public test::IopTest {
 protected:
  void SetUp() override {
    if (!test::work_time_judge_available()) GTEST_SKIP() << "only the optimised measuring build on Linux judges processor time";
    test::IopTest::SetUp();
    start_judging();
  }
  void TearDown() override {
    if (!test::work_time_judge_available()) return;
    test::work_time_judge_stop();
    work_share_reset_for_tests();
    test::IopTest::TearDown();
  }
};

// The interpreter's instructions take their units (under "the IOP's code"): a loop that never
// ends is no finding. With those takes removed it is found, named by the take before it.
TEST_F(WorkTimeJudgeIopTest, AnInterpretedLoopIsFoundOnceItsInstructionsTakeNothing) {
  using namespace test::r3k;
  constexpr uint32_t kCode = 0x1000;
  put_code(kCode, {lw(t0, 0x100, zero), addiu(v0, v0, 1), beq(zero, zero, -3), nop()});
  IopRegs regs{};
  regs.pc = kCode;
  regs.next_pc = kCode + 4;
  const auto run_for = [&](int64_t ns) {
    const int64_t end = cpu_ns() + ns;
    while (!g_found.load() && cpu_ns() < end) {
      work_share_open();  // the loop is endless: a share each stretch, as each frame has
      work_take(1, kBefore);
      r3000_execute(regs, g_iop.cycle + 100000, false);
    }
    test::work_time_judge_now();
  };
  run_for(charged_walk_ns());
  EXPECT_FALSE(g_found.load()) << g_said;

  work_share_skip_takes("the IOP's code");
  test::work_time_judge_restart();
  run_for(uncharged_walk_ns());
  work_share_skip_takes(std::getenv("GM3_SKIP_TAKES"));  // as a removal run asked, for the tests after this one
  EXPECT_TRUE(g_found.load());
  EXPECT_STREQ(g_routine, kBefore) << g_said;
}

}  // namespace
}  // namespace gm3
