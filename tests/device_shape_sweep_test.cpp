// Every device shape (tests/support/device_shapes.h), repeated with random fields until a share
// is spent, takes from the frame's work share in step with the processor time it runs: no shape
// costs more than twice a unit of the dearest calibrating shape measured in the same run (a
// ratio, so that the machine's load does not move it), beyond a fixed allowance a repetition
// (a few register writes' worth) for bounded work at the door.
//   GM3_SHAPE_SWEEP_SEED=n gm3_tests --gtest_filter='*DeviceShapeSweep*'   a fresh base
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/work_share.h"
#include "tests/support/device_shapes.h"
#ifndef _WIN32
#include "tests/support/hostile_sweep.h"
#endif

namespace gm3::test {
namespace {

constexpr uint64_t kShapeSweepBase = 2718281828;  // picked at random
constexpr double kPastDearest = 2.0;
// A repetition's allowance for bounded work that takes nothing, in repetitions of the door
// shape (16 writes of a register of no work).
constexpr double kDoorReps = 4.0;
// The calibrating shapes, each charged by what its work costs on its dearest real shape, cost
// within this ratio of each other a unit: their random fields seldom make that dearest shape, so
// that a random sprite runs at a fifteenth of a DMA chain's unit, and a GIF packet, measured again
// in one process, at a ninth of it once the caches are warm (cold, at its equal). A calibrating
// shape that lost its takes is thousands of times past the others.
constexpr double kCalibrationsAgree = 64.0;

uint64_t sweep_seed() {
  const char* s = std::getenv("GM3_SHAPE_SWEEP_SEED");
  return s ? std::strtoull(s, nullptr, 10) : kShapeSweepBase;
}

#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr bool kOptimised = true;
#else
constexpr bool kOptimised = false;
#endif

// The optimised build judges; the sanitizer builds run each shape a little (their reports are the
// finding there) and judge only when a base is given.
ShapeBudget sweep_budget() {
  if (kOptimised) return {20'000'000, 2000, 100'000'000};
  return {2'000'000, 20, 20'000'000};
}

// The shapes are judged in kShapeShards cases that ctest runs side by side, each judging every
// kShapeShards-th shape against its own measure of the door and of every calibrating shape (a
// few percent of a case's time), so that no case outlasts ctest's bound on a machine loaded many
// times over as the shapes grow (the whole set ran 671 s beside 32 busy processes on 8 cores).
constexpr size_t kShapeShards = 6;

// The shapes of a shard, by their index in device_shapes(): the door and the calibrating shapes,
// then its share of the others.
std::vector<size_t> shard_shapes(size_t shard) {
  const std::vector<DeviceShape>& shapes = device_shapes();
  std::vector<size_t> picked;
  size_t judged = 0;
  for (size_t k = 0; k < shapes.size(); ++k) {
    if (shapes[k].calibration || shapes[k].name == kDoorShapeName) picked.push_back(k);
    else if (judged++ % kShapeShards == shard) picked.push_back(k);
  }
  return picked;
}

class DeviceShapeSweepShards : public ::testing::TestWithParam<size_t> {};

TEST_P(DeviceShapeSweepShards, NoShapeCostsPastTwiceTheDearestCalibratedUnit) {
  const uint64_t seed = sweep_seed();
  const std::vector<DeviceShape>& every = device_shapes();
  std::vector<const DeviceShape*> shapes;
  for (size_t k : shard_shapes(GetParam())) shapes.push_back(&every[k]);
  std::vector<ShapeMeasure> all;
  // GM3_SWEEP_REACH: the routines whose takes the shapes reached, as the call and frame sweeps say
  // theirs (the removal script runs this sweep for each of them; the Windows build has no sweeps
  // of calls and frames, and no removal script).
#ifndef _WIN32
  sweep_reach_afresh();
#endif
  for (const DeviceShape* shape : shapes) all.push_back(measure_shape(*shape, seed, sweep_budget()));
#ifndef _WIN32
  sweep_write_reach();
#endif
  if (!kOptimised && !std::getenv("GM3_SHAPE_SWEEP_SEED")) return;  // the shapes ran; the optimised build judges
  if (const uint64_t step = thread_cpu_clock_step_ns(); step > kFinestJudgedClockStepNs)
    GTEST_SKIP() << "the shapes ran; the thread's processor clock steps by " << step / 1000 << " us here, too coarse to judge them";
  ShapeJudgement j = judge_shapes(all, kPastDearest, kDoorReps, kCalibrationsAgree);
  // A shape past its allowance is measured again, twice at most, beside the calibrating shapes
  // and the door measured again at the same moment, and judged by its best round, each round
  // against its own calibration: a busy machine's moment slows one measure of a few
  // milliseconds (a shape of the VIF's was once four times its usual time beside 26 busy
  // processes), and a load that grew after the first calibration slows every later measure
  // (GIF path 1's writes were 1.5 of their allowance six times in a row against a calibration
  // taken before another build started), while work that takes nothing is past it every time.
  for (int again = 0; again < 2; ++again) {
    std::vector<size_t> past;
    for (size_t k = 0; k < all.size(); ++k)
      if (j.verdicts[k].of_allowance > 1.0) past.push_back(k);
    if (past.empty()) break;
    std::vector<ShapeMeasure> round = all;
    for (size_t k = 0; k < all.size(); ++k)
      if (shapes[k]->calibration || shapes[k]->name == kDoorShapeName) round[k] = measure_shape(*shapes[k], seed, sweep_budget());
    for (size_t k : past) round[k] = measure_shape(*shapes[k], seed, sweep_budget());
    const ShapeJudgement r = judge_shapes(round, kPastDearest, kDoorReps, kCalibrationsAgree);
    for (size_t k : past) {
      if (r.verdicts[k].of_allowance >= j.verdicts[k].of_allowance) continue;
      all[k] = round[k];
      j.verdicts[k] = r.verdicts[k];
    }
  }
  ASSERT_GT(j.dearest_ns_a_unit, 0) << "no calibrating shape took from the share";
  ASSERT_GT(j.door_ns, 0);
  std::printf("SHAPE SWEEP seed %llu shard %zu of %zu: dearest calibrated unit %.3f ns (%s), door %.0f ns a repetition\n",
              static_cast<unsigned long long>(seed), GetParam(), kShapeShards, j.dearest_ns_a_unit, j.dearest.c_str(), j.door_ns);
  for (size_t k = 0; k < all.size(); ++k) {
    const ShapeMeasure& m = all[k];
    const double ratio = j.verdicts[k].of_allowance;
    std::printf("SHAPE %-34s reps %6llu units %11llu cpu %9.3f ms  %.2f of its allowance\n", m.name.c_str(),
                static_cast<unsigned long long>(m.reps), static_cast<unsigned long long>(m.units),
                static_cast<double>(m.cpu_ns) / 1e6, ratio);
    EXPECT_LE(ratio, 1.0) << m.name << ": " << m.cpu_ns << " ns of processor time for " << m.units << " units in "
                          << m.reps << " repetitions\n  reproduce: GM3_SHAPE_SWEEP_SEED=" << seed
                          << " gm3_tests --gtest_filter='*DeviceShapeSweep*'";
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, DeviceShapeSweepShards, ::testing::Range<size_t>(0, kShapeShards));

// Every shape is judged in one shard and one only; the door and every calibrating shape in each.
TEST(DeviceShapeSweep, EveryShapeIsJudgedInOneShard) {
  const std::vector<DeviceShape>& shapes = device_shapes();
  std::vector<size_t> judged_in(shapes.size(), 0);
  for (size_t shard = 0; shard < kShapeShards; ++shard)
    for (size_t k : shard_shapes(shard)) ++judged_in[k];
  for (size_t k = 0; k < shapes.size(); ++k) {
    const bool everywhere = shapes[k].calibration || shapes[k].name == kDoorShapeName;
    EXPECT_EQ(judged_in[k], everywhere ? kShapeShards : 1u) << shapes[k].name;
  }
}

// The judge's own shapes: n additions, a unit taken every `take_every` of them (0: none).
volatile uint64_t g_sink = 0;
void adds(uint64_t n, uint64_t take_every) {
  for (uint64_t i = 0; i < n; ++i) {
    g_sink = g_sink + i;
    if (take_every != 0 && i % take_every == 0) work_take(1, "the judge's own test");
  }
}

// The judge's calibration: beside a calibrating shape that takes a unit for each few additions
// and the door, a shape that does the same additions taking nothing is found past its allowance
// however long the machine takes, and shapes that take their cost (or more) are not.
TEST(DeviceShapeSweep, TheJudgeFindsWorkThatTakesNothing) {
  if (const uint64_t step = thread_cpu_clock_step_ns(); step > kFinestJudgedClockStepNs)
    GTEST_SKIP() << "the thread's processor clock steps by " << step / 1000 << " us here, too coarse to judge a shape";
  const std::vector<DeviceShape> shapes = {
      {"calibrating", [](ShapeRng&) {}, [] { adds(20000, 4); }, true},
      {kDoorShapeName, [](ShapeRng&) {}, [] { g_sink = g_sink + 1; }},
      {"takes its cost", [](ShapeRng&) {}, [] { adds(10000, 4); }},
      {"takes nothing", [](ShapeRng&) {}, [] { adds(20000, 0); }},
  };
  std::vector<ShapeMeasure> measured;
  for (const DeviceShape& s : shapes) measured.push_back(measure_shape(s, 1, {100'000'000, 200, 1'000'000'000}));
  EXPECT_EQ(measured[3].units, 0u);
  EXPECT_EQ(measured[3].reps, 200u);
  const ShapeJudgement j = judge_shapes(measured, kPastDearest, kDoorReps, kCalibrationsAgree);
  EXPECT_EQ(j.dearest, "calibrating");
  EXPECT_LE(j.verdicts[0].of_allowance, 1.0);
  EXPECT_LE(j.verdicts[2].of_allowance, 1.0);
  EXPECT_GT(j.verdicts[3].of_allowance, 1.0);
}

// A calibrating shape whose takes were removed (or charge a hundredth of its work) would set a
// scale that lets every other shape by: it is judged against the other calibrating shapes, found,
// and the scale is the one that agrees.
ShapeJudgement judge_a_lost_calibration() {
  const std::vector<DeviceShape> shapes = {
      {"calibrating", [](ShapeRng&) {}, [] { adds(20000, 4); }, true},
      {"calibrating, charged a hundredth", [](ShapeRng&) {}, [] { adds(20000, 400); }, true},
      {"calibrating, no takes", [](ShapeRng&) {}, [] { adds(20000, 0); }, true},
      {kDoorShapeName, [](ShapeRng&) {}, [] { g_sink = g_sink + 1; }},
      {"charged a third short", [](ShapeRng&) {}, [] { adds(20000, 6); }},
  };
  std::vector<ShapeMeasure> measured;
  for (const DeviceShape& s : shapes) measured.push_back(measure_shape(s, 1, {100'000'000, 200, 1'000'000'000}));
  return judge_shapes(measured, kPastDearest, kDoorReps, kCalibrationsAgree);
}

bool lost_calibration_found(const ShapeJudgement& j) {
  return j.dearest == "calibrating" && j.verdicts[0].of_allowance <= 1.0 && j.verdicts[1].of_allowance > 1.0 &&
         j.verdicts[2].of_allowance > 1.0 && j.verdicts[4].of_allowance <= 1.0;
}

TEST(DeviceShapeSweep, ACalibratingShapeThatLostItsTakesIsFoundAndSetsNoScale) {
  if (const uint64_t step = thread_cpu_clock_step_ns(); step > kFinestJudgedClockStepNs)
    GTEST_SKIP() << "the thread's processor clock steps by " << step / 1000 << " us here, too coarse to judge a shape";
  const ShapeJudgement j = judge_a_lost_calibration();
  EXPECT_EQ(j.dearest, "calibrating");
  EXPECT_LE(j.verdicts[0].of_allowance, 1.0);
  EXPECT_GT(j.verdicts[1].of_allowance, 1.0);
  EXPECT_GT(j.verdicts[2].of_allowance, 1.0);
  EXPECT_LE(j.verdicts[4].of_allowance, 1.0);
}

// The removal of one take elsewhere, as the removal script asks it, leaves the scale the other
// takes set as it was: the same calibrating shapes are judged alike with a site removed that no
// take of theirs stands at (one site, an entry naming no line, two sites).
TEST(DeviceShapeSweep, ASiteRemovedElsewhereLeavesTheCalibrationAsItWas) {
  if (const uint64_t step = thread_cpu_clock_step_ns(); step > kFinestJudgedClockStepNs)
    GTEST_SKIP() << "the thread's processor clock steps by " << step / 1000 << " us here, too coarse to judge a shape";
  const char* const removed[] = {"nothing/at_all.cpp:1", "nothing/at_all.cpp:", "nothing/at_all.cpp:64,nothing/at_all.cpp:127"};
  for (const char* sites : removed) {
    work_share_skip_take_sites(sites);
    // Judged by its best of three rounds, as the sweep judges a shape past its allowance: the
    // hundredth stands near the line the calibrations agree within, and a busy moment may hide
    // it once.
    bool found = false;
    for (int round = 0; round < 3 && !found; ++round) found = lost_calibration_found(judge_a_lost_calibration());
    work_share_skip_take_sites(std::getenv("GM3_SKIP_TAKE_SITES"));  // the sites a removal run asked for
    EXPECT_TRUE(found) << "with " << sites << " removed";
  }
}

}  // namespace
}  // namespace gm3::test
