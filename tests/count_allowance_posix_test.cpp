// The count judges' allowance a unit, measured by the judging process from the walks that make
// the most counted accesses for each unit they take (tests/support/count_calibration.h): the C
// library's text and block walks over the rest of guest memory, each charged at its own dearest
// shape's measured cost. The allowance is twice the dearest of them; every one stays within half
// of it, and a walk of the dearest kind charged at a quarter of its cost is past it, while the
// same walk charged at its cost is not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/count_calibration.h"
#include "tests/support/libc_fixture.h"

namespace gm3 {
namespace {

using test::CountCalibration;

class CountAllowance : public test::LibcTest {};

TEST_F(CountAllowance, IsTwiceTheDearestCountedWalkAsThisTreeChargesIt) {
  if (!kCountGuestAccesses) GTEST_SKIP() << "this build counts no accesses";
  const CountCalibration c = test::count_judge_calibrate_once();
  ASSERT_NE(c.dearest, nullptr) << "the calibration was not measured";
  int count = 0;
  const test::CountedWalk* walks = test::count_calibrating_walks(test::kCountCalibrationBytes, &count);
  double dearest = 0;
  std::string which;
  for (int k = 0; k < count; ++k) {
    const double r = test::counted_walk_accesses_a_unit(walks[k], test::kCountCalibrationBytes);
    std::printf("COUNTED %-10s %.3f accesses a unit\n", walks[k].name, r);
    EXPECT_GT(r, 0.0) << walks[k].name << " took nothing";
    EXPECT_LE(2 * r, c.allowed()) << walks[k].name;
    if (r > dearest) {
      dearest = r;
      which = walks[k].name;
    }
  }
  std::printf("COUNTED dearest %s: %.3f accesses a unit; every count judge allows %.4f a unit\n", which.c_str(), dearest,
              c.allowed());
  // The copy of the process measured what this one measures: the counts are the walks' own.
  EXPECT_EQ(which, c.dearest);
  EXPECT_DOUBLE_EQ(dearest, c.dearest_accesses_a_unit);
  EXPECT_EQ(c.allowed_sixteenths, static_cast<uint64_t>(std::ceil(2 * 16 * dearest)));
  // Every count judge uses it: the stretch judge's allowance is the calibration's.
  EXPECT_EQ(work_share_accesses_a_unit(), c.allowed_sixteenths);
  EXPECT_DOUBLE_EQ(test::count_judge_accesses_a_unit(), c.allowed());
  EXPECT_EQ(test::count_judge_allowed(1'000'000), c.allowed_sixteenths * 1'000'000 / 16);
  // Tight enough to matter: the dearest walk charged at a third of its cost is past it.
  EXPECT_GT(3 * dearest, c.allowed()) << which;
}

// A copy of the dearest kind (3 counted accesses a byte) over 1 MiB.
constexpr const char* kFixtureCopy = "the count judges' test copy";
void copy_charged_at(double charge) { test::count_judge_test_copy(charge, kFixtureCopy, 0x00200000, 0x00600000, 0x00100000); }

std::string g_found;
void note(const UnchargedStretch& s) {
  if (g_found.empty()) g_found = std::string(s.routine) + ": " + std::to_string(s.accesses) + " for " + std::to_string(s.units);
}

TEST_F(CountAllowance, TheStretchJudgeFindsTheDearestKindChargedAtAQuarterAndPassesItAtItsCost) {
  if (!kCountGuestAccesses) GTEST_SKIP() << "this build counts no accesses";
  const CountCalibration c = test::count_judge_calibrate_once();
  ASSERT_NE(c.dearest, nullptr) << "the calibration was not measured";
  const struct {
    double charge;
    bool found;
  } cases[] = {{1.0, false}, {0.25, true}, {0.0, true}};
  for (const auto& k : cases) {
    g_found.clear();
    work_share_open();
    work_share_stretch_restart();
    work_share_set_stretch_judge(&note);
    copy_charged_at(k.charge);
    work_share_stretch_restart();
    work_share_set_stretch_judge(nullptr);
    EXPECT_EQ(!g_found.empty(), k.found) << "charged at " << k.charge << ": " << g_found;
    if (k.found) {
      EXPECT_EQ(g_found.rfind(kFixtureCopy, 0), 0u) << g_found;
    }
  }
}

}  // namespace
}  // namespace gm3
