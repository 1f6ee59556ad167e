// The processor-time judge pays each kind of work at its own allowance (tests/support/
// work_time_judge.h): the C library's block copies and fills, whose unit costs a part of the
// calibrating chase's, are allowed twice their own dearest walk a unit, so a copy or fill charged
// a quarter of its cost across a whole share is found, named by its routine, while the library's
// own routines, charging what they do, are not.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/libc_fixture.h"
#include "tests/support/work_time_judge.h"

namespace gm3 {
namespace {

using test::UnchargedTime;

// The first finding, kept by the judge's own handler.
test::FirstFinding& kept() { return test::first_finding(); }

// The blocks: the smallest that takes, at scattered places of guest RAM (the dearest shape).
constexpr uint32_t kBlock = libc::kFreeBlockBytes + 1;
constexpr uint32_t kRamFrom = 0x00100000, kRamSpan = 0x01E00000;
uint32_t block_at(uint32_t k) { return kRamFrom + ((k * 2654435761u) % (kRamSpan - kBlock)); }

struct KindWalk {
  const char* routine;       // the text its takes name
  GuestFn fn;                // the library's routine
  uint32_t bytes_a_unit;     // its charge
  bool fill;
};
const KindWalk kKindWalks[] = {
    {libc::kMemcpyName, game::memcpy, libc::kCopyBytesAUnit, false},
    {libc::kMemmoveName, game::memmove, libc::kCopyBytesAUnit, false},
    {libc::kMemsetName, game::memset, libc::kFillBytesAUnit, true},
};

class WorkTimeJudgeKindTest : public test::LibcTest {
 protected:
  void SetUp() override {
    if (!test::work_time_judge_available()) GTEST_SKIP() << "only the optimised measuring build on Linux judges processor time";
    test::LibcTest::SetUp();
  }
  void TearDown() override {
    test::work_time_judge_stop();
    work_share_reset_for_tests();
    test::LibcTest::TearDown();
  }

  void start_judging() {
    work_share_reset_for_tests();
    work_share_open(kWorkShareUnits);
    kept().found.store(false);
    kept().routine = nullptr;
    kept().said[0] = '\0';
    ASSERT_TRUE(test::work_time_judge_start(&test::keep_first_finding));
  }

  // Walks the share's blocks: charged `1/part_of` of the library's charge and done by its own
  // copy or fill (which takes nothing), or, `part_of` 1, by the library's routine itself. True
  // once the judge found it; `spent`, whether the share was spent first.
  bool walk_the_share(const KindWalk& w, uint64_t part_of, bool* spent) {
    const uint64_t units = (kBlock + w.bytes_a_unit - 1) / w.bytes_a_unit;
    for (uint32_t k = 0; !kept().found.load(std::memory_order_relaxed) && !work_share_spent(); ++k) {
      const uint32_t dst = block_at(2 * k), src = block_at(2 * k + 1);
      if (part_of == 1) {
        w.fill ? call(w.fn, dst, 0x5A, kBlock) : call(w.fn, dst, src, kBlock);
      } else if (work_take(units / part_of, w.routine)) {
        w.fill ? libc::guest_fill(w.routine, dst, 0x5A, kBlock) : libc::guest_move(w.routine, dst, src, kBlock);
      }
    }
    test::work_time_judge_now();
    *spent = work_share_spent();
    return kept().found.load();
  }
};

TEST_F(WorkTimeJudgeKindTest, ABlockWalkIsFoundOnlyWhereItIsChargedTooLittle) {
  struct Case {
    uint64_t part_of;
    bool found;
  };
  for (const KindWalk& w : kKindWalks) {
    for (const Case& c : {Case{4, true}, Case{1, false}}) {
      SCOPED_TRACE(std::string(w.routine) + " charged 1/" + std::to_string(c.part_of));
      // The kind's allowance is measured at the judge's start and beside the walk, and a load's
      // swing may slow the walk and not the measure: a walk charged a quarter that is not found
      // is walked anew, three times at most. A judge that passes it fails every time.
      bool found = false, spent = false;
      for (int attempt = 0; attempt == 0 || (c.found && attempt < 3 && !found); ++attempt) {
        start_judging();
        found = walk_the_share(w, c.part_of, &spent);
      }
      EXPECT_EQ(found, c.found) << kept().said;
      if (c.found) {
        EXPECT_FALSE(spent) << "the walk took the frame's share before it was found";
        ASSERT_NE(kept().routine, nullptr);
        EXPECT_EQ(kept().routine, w.routine) << kept().said;
      } else {
        EXPECT_TRUE(spent);
      }
    }
  }
}

// The allowance a routine's takes are judged by: its kind's, twice its dearest walk, for the
// kinds with walks of their own, and the calibration's for every other routine; the judge runs
// by it from its start.
TEST_F(WorkTimeJudgeKindTest, EachKindIsAllowedTwiceItsOwnDearestWalk) {
  const test::WorkTimeCalibration c = test::work_time_judge_calibrate();
  std::printf("WORK TIME KINDS: the calibration's %.3f ns a unit allowed (%s)\n", c.allowed_ns_a_unit, c.dearest);
  for (size_t n = 0; n < test::kWorkTimeKindCount; ++n) {
    const test::WorkTimeKind& kind = test::kWorkTimeKinds[n];
    SCOPED_TRACE(kind.routine);
    std::printf("WORK TIME KINDS: %s: the dearest unit %.3f ns (%s), %.3f ns a unit allowed\n", kind.routine,
                c.kind_dearest_ns_a_unit[n], kind.shape, c.kind_allowed_ns_a_unit[n]);
    EXPECT_GT(c.kind_dearest_ns_a_unit[n], 0.0);
    EXPECT_DOUBLE_EQ(c.kind_allowed_ns_a_unit[n], test::kWorkTimePastDearest * c.kind_dearest_ns_a_unit[n]);
    EXPECT_DOUBLE_EQ(c.allowed_for(kind.routine), c.kind_allowed_ns_a_unit[n]);
    // The same name elsewhere (the IOP's library's, the block's bytes through the slow paths) is
    // another routine's, of the calibration's kind.
    const std::string same(kind.routine);
    EXPECT_DOUBLE_EQ(c.allowed_for(same.c_str()), c.allowed_ns_a_unit);
    EXPECT_NE(libc::slow_paths_name(kind.routine), kind.routine);
    EXPECT_STREQ(libc::slow_paths_name(kind.routine), kind.routine);
    EXPECT_DOUBLE_EQ(c.allowed_for(libc::slow_paths_name(kind.routine)), c.allowed_ns_a_unit);
  }
  EXPECT_DOUBLE_EQ(c.allowed_for("a walk's step"), c.allowed_ns_a_unit);
  EXPECT_DOUBLE_EQ(c.allowed_for(nullptr), c.allowed_ns_a_unit);

  // A calibration fixed by a test is every kind's.
  const test::WorkTimeCalibratedAs calibrated(1.0);
  start_judging();
  for (const test::WorkTimeKind& kind : test::kWorkTimeKinds)
    EXPECT_DOUBLE_EQ(test::work_time_judge_allowed_ns_a_unit_of(kind.routine), 2.0) << kind.routine;
  EXPECT_DOUBLE_EQ(test::work_time_judge_allowed_ns_a_unit_of("a walk's step"), 2.0);
}

// Work after a cheap kind's take, before the next take of another routine, is paid at that
// kind's allowance: steps that each take a run's units under the copy's name and then work for
// longer than the copy's allowance pays for them, but shorter than the calibration's would, are
// found; the same steps taking under a name of no kind are not.
TEST_F(WorkTimeJudgeKindTest, WorkIsPaidAtTheKindOfTheTakeBeforeIt) {
  const test::WorkTimeCalibration c = test::work_time_judge_calibrate();
  const double copy_allowed = c.allowed_for(libc::kMemcpyName);
  // The steps' work a unit: between the two allowances, as far from each as their ratio allows.
  const double ratio = c.allowed_ns_a_unit / copy_allowed;
  if (ratio < 2.5) GTEST_SKIP() << "a copy's unit here costs near the calibrating chase's: nothing to tell apart";
  const double step_ns_a_unit = copy_allowed * std::sqrt(ratio);
  constexpr uint64_t kUnits = 4096;
  const int64_t step_ns = static_cast<int64_t>(step_ns_a_unit * kUnits);
  const int64_t walk_ns = 8 * (c.credit_floor_ns + c.debt_ns);
  volatile uint32_t sink = 0;
  struct Case {
    const char* routine;
    bool found;
  };
  for (const Case& k : {Case{libc::kMemcpyName, true}, Case{"a walk's step", false}}) {
    SCOPED_TRACE(k.routine);
    start_judging();
    const int64_t end = test::thread_processor_ns() + walk_ns;
    for (uint32_t n = 0; !kept().found.load(std::memory_order_relaxed) && test::thread_processor_ns() < end; ++n) {
      work_take(kUnits, k.routine);
      const int64_t step_end = test::thread_processor_ns() + step_ns;
      while (test::thread_processor_ns() < step_end)
        for (uint32_t i = 0; i < 16; ++i) sink = sink + mem_read32(block_at(16 * n + i) & ~3u);
    }
    test::work_time_judge_now();
    EXPECT_EQ(kept().found.load(), k.found) << kept().said;
    if (k.found) {
      EXPECT_EQ(kept().routine, k.routine) << kept().said;
    }
  }
}

}  // namespace
}  // namespace gm3
