// Every device shape (tests/support/device_shapes.h), repeated with random fields until a share
// is spent, takes from the frame's work share in step with the processor time it runs: no shape
// costs more than twice a unit of the dearest calibrating shape measured in the same run (a
// ratio, so that the machine's load does not move it), beyond a fixed allowance a repetition
// (a few register writes' worth) for bounded work at the door.
//   GM3_SHAPE_SWEEP_SEED=n gm3_tests --gtest_filter='DeviceShapeSweep*'   a fresh base
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/device_shapes.h"

namespace gm3::test {
namespace {

constexpr uint64_t kShapeSweepBase = 2718281828;  // picked at random
constexpr double kPastDearest = 2.0;
// A repetition's allowance for bounded work that takes nothing, in repetitions of the door
// shape (a register of no work written over a random context).
constexpr double kDoorReps = 4.0;
constexpr const char* kDoorShape = "GS: the door (FOGCOL)";

// Shapes whose work is known to take nothing from the share, kept in the sweep and reported with
// their figures on every run, not failed: each says what it does and where its mend belongs.
struct ListedShape {
  const char* name;
  const char* why;
};
constexpr ListedShape kListedShapes[] = {
    {"SPU2: registers and a mix", "the mix of the samples the IOP's time asks for, 48 voices and the reverb as the "
                                  "registers set them, takes nothing (about 1.1 ms of processor time a 4,096-sample mix "
                                  "with the reverb on): the IOP's sound work"},
    {"SPU2: voices keyed on and mixed", "as above, the voices alone (about 30 us a mix of up to 4,096 samples)"},
    {"SPU2: sound DMA", "a sound DMA's copy of up to 256 KB between IOP memory and sound memory takes nothing "
                        "(about 65 us a transfer)"},
    {"SIF: DMA to the IOP", "a SIF transfer's copy of up to 256 KB into IOP memory takes nothing (about 2.3 us a "
                            "transfer on average, its allowance nearly spent)"},
};
const ListedShape* find_listed_shape(const std::string& name) {
  for (const ListedShape& l : kListedShapes)
    if (name == l.name) return &l;
  return nullptr;
}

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

TEST(DeviceShapeSweep, NoShapeCostsPastTwiceTheDearestCalibratedUnit) {
  const uint64_t seed = sweep_seed();
  std::vector<ShapeMeasure> all;
  for (const DeviceShape& shape : device_shapes()) all.push_back(measure_shape(shape, seed, sweep_budget()));
  double dearest = 0;
  std::string dearest_name;
  double door = 0;
  for (const ShapeMeasure& m : all) {
    if (m.calibration && m.units > 0 && m.ns_a_unit() > dearest) {
      dearest = m.ns_a_unit();
      dearest_name = m.name;
    }
    if (m.name == kDoorShape && m.reps > 0) door = static_cast<double>(m.cpu_ns) / static_cast<double>(m.reps);
  }
  if (!kOptimised && !std::getenv("GM3_SHAPE_SWEEP_SEED")) return;  // the shapes ran; the optimised build judges
  ASSERT_GT(dearest, 0) << "no calibrating shape took from the share";
  ASSERT_GT(door, 0);
  std::printf("SHAPE SWEEP seed %llu: dearest calibrated unit %.3f ns (%s), door %.0f ns a repetition\n",
              static_cast<unsigned long long>(seed), dearest, dearest_name.c_str(), door);
  for (const ShapeMeasure& m : all) {
    const double allowed = kPastDearest * dearest * static_cast<double>(m.units) + kDoorReps * door * static_cast<double>(m.reps);
    const double ratio = static_cast<double>(m.cpu_ns) / allowed;
    std::printf("SHAPE %-34s reps %6llu units %11llu cpu %9.3f ms  %.2f of its allowance\n", m.name.c_str(),
                static_cast<unsigned long long>(m.reps), static_cast<unsigned long long>(m.units),
                static_cast<double>(m.cpu_ns) / 1e6, ratio);
    const ListedShape* listed = find_listed_shape(m.name);
    if (listed) {
      if (ratio > 1.0) std::printf("SHAPE FINDING %s listed: %.2f of its allowance: %s\n", m.name.c_str(), ratio, listed->why);
      continue;
    }
    EXPECT_LE(ratio, 1.0) << m.name << ": " << m.cpu_ns << " ns of processor time for " << m.units << " units in "
                          << m.reps << " repetitions\n  reproduce: GM3_SHAPE_SWEEP_SEED=" << seed
                          << " gm3_tests --gtest_filter='DeviceShapeSweep*'";
  }
}

// The judge can fail: a shape whose work takes nothing is found, and one that takes its cost
// passes (the calibration's own check).
TEST(DeviceShapeSweep, TheJudgeFindsWorkThatTakesNothing) {
  volatile uint64_t sink = 0;
  DeviceShape free_walk{"test: a walk that takes nothing", [](ShapeRng&) {},
                        [&sink] {
                          for (uint64_t i = 0; i < 200000; ++i) sink = sink + i;
                        }};
  const ShapeMeasure m = measure_shape(free_walk, 1, {1'000'000, 50, 100'000'000});
  EXPECT_EQ(m.units, 0u);
  EXPECT_GT(m.cpu_ns, 0u);
  EXPECT_EQ(m.reps, 50u);
}

}  // namespace
}  // namespace gm3::test
