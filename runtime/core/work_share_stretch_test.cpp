// The measuring build's judge of the work between takes: a stretch of accesses far above the
// units taken in it is said, naming the routine whose takes it followed; work that takes its
// cost is not, however long it runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"

namespace gm3 {
namespace {

struct Said {
  std::string routine;
  uint64_t accesses = 0, units = 0;
  bool summed = false;
};
std::vector<Said> g_said;
void note(const UnchargedStretch& s) { g_said.push_back({s.routine, s.accesses, s.units, s.summed}); }

class StretchJudgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kCountGuestAccesses) GTEST_SKIP() << "this build counts no accesses (GM3_COUNT_GUEST_ACCESSES)";
    work_share_reset_for_tests();
    g_said.clear();
    work_share_set_stretch_judge(&note);
  }
  void TearDown() override {
    // What a removal run asked of the process, for the tests after this one.
    work_share_skip_takes(std::getenv("GM3_SKIP_TAKES"));
    work_share_skip_take_sites(std::getenv("GM3_SKIP_TAKE_SITES"));
    work_share_record_sites(false);
    work_share_set_stretch_judge(nullptr);
    work_share_reset_for_tests();
  }
  static void reads(uint64_t n) {
    volatile uint32_t sink = 0;
    for (uint64_t k = 0; k < n; ++k) sink = sink + mem_read32(0x00200000 + 4 * static_cast<uint32_t>(k & 1023));
  }
};

constexpr const char* kCharged = "a charged walk";
constexpr const char* kView = "a camera view";

TEST_F(StretchJudgeTest, AWalkBetweenTwoTakesIsSaidByTheRoutineBeforeIt) {
  // Much taken before: the frame as a whole has room for the reads, the stretch has not.
  for (int k = 0; k < 1000; ++k) work_take(500'000, kCharged);
  work_take(1, kView);
  reads(2 * kStretchFloor);
  work_take(1, kCharged);
  ASSERT_EQ(g_said.size(), 1u);
  EXPECT_EQ(g_said[0].routine, kView);
  EXPECT_FALSE(g_said[0].summed);
  EXPECT_GE(g_said[0].accesses, 2 * kStretchFloor);
  EXPECT_EQ(g_said[0].units, 2u);  // the take before the walk and the one after it
}

TEST_F(StretchJudgeTest, OneRoutinesRunOfTakesIsSaidOnceItsReadsPassItsUnits) {
  // The same routine takes before each step, a unit a step, and each step reads far more.
  for (int step = 0; step < 64; ++step) {
    work_take(1, kView);
    reads(kStretchFloor / 16);
  }
  ASSERT_FALSE(g_said.empty());
  EXPECT_EQ(g_said[0].routine, kView);
}

TEST_F(StretchJudgeTest, ARoutinesStretchesAreAddedUpAcrossOtherRoutinesTakes) {
  // Each stretch alone is small, the routine's all together are not.
  for (int step = 0; step < 64; ++step) {
    work_take(1, kView);
    reads(kStretchFloor / 16);
    work_take(1, kCharged);
  }
  ASSERT_EQ(g_said.size(), 1u);
  EXPECT_EQ(g_said[0].routine, kView);
  EXPECT_TRUE(g_said[0].summed);
}

TEST_F(StretchJudgeTest, WorkThatTakesItsCostIsNotSaid) {
  for (int step = 0; step < 64; ++step) {
    work_take(kStretchFloor / 16, kView);  // a unit a read
    reads(kStretchFloor / 16);
    work_take(1, kCharged);
    reads(1000);
  }
  work_share_stretch_restart();
  EXPECT_TRUE(g_said.empty()) << g_said[0].routine << " " << g_said[0].accesses;
}

TEST_F(StretchJudgeTest, AWalkThatGoesOnOnceItsShareIsSpentIsSaid) {
  // Each step takes its cost, but the walk ignores the take that fails and goes on: the takes
  // the share cannot give pay for none of the steps after them.
  work_share_open(1000);
  for (int step = 0; step < 64; ++step) {
    work_take(kStretchFloor / 16, kView);  // a unit a read, while the share can give it
    reads(kStretchFloor / 16);
  }
  work_share_stretch_restart();
  ASSERT_FALSE(g_said.empty());
  EXPECT_EQ(g_said[0].routine, kView);
  EXPECT_LE(g_said[0].units, 1000u);
  // What the share gave, not what was asked for: the steps' takes gave nothing once it was spent.
  const uint64_t given = work_share_given_total();
  work_take(kStretchFloor, kView);
  EXPECT_EQ(work_share_given_total(), given);
}

TEST_F(StretchJudgeTest, APassThatTookForItsStepsAtItsStartResumesItsStretchAfterEachStepsWalk) {
  // The pass takes a unit a read for all its steps at once; each step calls a walk that takes
  // for its own few reads.
  constexpr const char* kPass = "a pass";
  constexpr uint64_t kSteps = 64, kStepReads = kStretchFloor / 16;
  for (const bool resumes : {true, false}) {
    SCOPED_TRACE(resumes ? "resumed" : "not resumed");
    work_share_reset_for_tests();
    g_said.clear();
    const uint64_t given = work_share_given_total();
    work_take(kSteps * kStepReads, kPass);
    for (uint64_t step = 0; step < kSteps; ++step) {
      if (resumes) work_resume(kStepReads, kPass);
      reads(kStepReads);
      work_take(1, kView);
      reads(10);
    }
    work_share_stretch_restart();
    EXPECT_EQ(work_share_given_total(), given + kSteps * kStepReads + kSteps);  // a resume gives nothing
    if (resumes) {
      EXPECT_TRUE(g_said.empty()) << g_said[0].routine << " " << g_said[0].accesses;
    } else {  // the pass's steps count to the walk's stretches
      ASSERT_FALSE(g_said.empty());
      EXPECT_EQ(g_said[0].routine, kView);
    }
  }
}

TEST_F(StretchJudgeTest, TheGsLocalMemoryIsCountedWithTheGuestsOnEveryThread) {
  // On this thread: the stretch sees them.
  work_take(1, kView);
  uint32_t sum = 0;
  for (uint32_t k = 0; k < 2 * kStretchFloor; ++k) sum += gs_read_pixel(kPsmCt32, 0, 10, k & 2047, (k >> 11) & 2047);
  work_take(1, kCharged);
  ASSERT_EQ(g_said.size(), 1u) << sum;
  EXPECT_EQ(g_said[0].routine, kView);
  // On other threads (the rasteriser's workers): the sum of every thread's count has them.
  const uint64_t all = gs_local_access_count(), here = gs_local_access_count_here();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (uint32_t k = 0; k < 100000; ++k) gs_write_pixel(kPsmCt32, 0, 10, k & 2047, static_cast<uint32_t>(t), k);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(gs_local_access_count() - all, 400000u);
  EXPECT_EQ(gs_local_access_count_here(), here);
}

TEST_F(StretchJudgeTest, ASkippedRoutinesTakesSucceedTakeNothingAndAreNotSeen) {
  // The routine is told by its name, wherever the text stands.
  static const char kSkipped[] = "a skipped walk";
  const std::string same_name = kSkipped;
  work_share_skip_takes(same_name.c_str());
  work_share_open(100);
  for (int k = 0; k < 1000; ++k) ASSERT_TRUE(work_take(1'000'000, kSkipped));
  EXPECT_EQ(work_share_left(), 100u);
  EXPECT_FALSE(work_share_spent());
  EXPECT_TRUE(work_take(60, kCharged));  // the other routines take as before
  EXPECT_FALSE(work_take(60, kCharged));
  EXPECT_TRUE(work_take(60, kSkipped));

  // The walk the skipped take charged belongs to the routine before it.
  work_share_reset_for_tests();
  g_said.clear();
  work_take(1, kView);
  work_take(3 * kStretchFloor, kSkipped);
  reads(2 * kStretchFloor);
  work_take(1, kCharged);
  ASSERT_EQ(g_said.size(), 1u);
  EXPECT_EQ(g_said[0].routine, kView);
  EXPECT_EQ(g_said[0].units, 2u);

  // With the switch off the routine takes again.
  work_share_skip_takes(nullptr);
  work_share_open(100);
  EXPECT_FALSE(work_take(1'000, kSkipped));

  // Skipped while its own stretch is open, and let go again while it still is: its takes in
  // between take nothing and pay for nothing, and the ones after take as before.
  work_share_open(1'000);
  ASSERT_TRUE(work_take(10, kSkipped));
  const uint64_t given = work_share_given_total();
  work_share_skip_takes(same_name.c_str());
  for (int k = 0; k < 1000; ++k) ASSERT_TRUE(work_take(100, kSkipped));
  EXPECT_EQ(work_share_left(), 990u);
  EXPECT_EQ(work_share_given_total(), given);
  work_share_skip_takes(nullptr);
  EXPECT_TRUE(work_take(90, kSkipped));
  EXPECT_EQ(work_share_left(), 900u);
  EXPECT_EQ(work_share_given_total(), given + 90);
}

// One take of a routine of several, removed by its site: that take alone succeeds, takes nothing
// and is not seen; the routine's other takes, and a site of the same line in another file, take
// as before. The sites recorded say each take made and its units.
bool take_at_the_first_site(uint64_t units) { return work_take(units, kCharged); }
bool take_at_the_second_site(uint64_t units) { return work_take(units, kCharged); }
uint32_t line_of_the_first_site() {
  uint32_t line = 0;
  work_share_record_sites(true);
  take_at_the_first_site(0);
  work_share_each_site_taken([](const char*, uint32_t at, uint64_t, uint64_t, void* arg) { *static_cast<uint32_t*>(arg) = at; },
                             &line);
  work_share_record_sites(false);
  return line;
}

uint32_t g_first_site_line = 0;

TEST_F(StretchJudgeTest, OneTakeRemovedByItsSiteSucceedsTakesNothingAndIsNotSeen) {
  const uint32_t line = line_of_the_first_site();
  g_first_site_line = line;
  ASSERT_NE(line, 0u);
  const std::string site = "runtime/core/work_share_stretch_test.cpp:" + std::to_string(line);
  work_share_skip_take_sites(("elsewhere/work_share_stretch_test.cpp:" + std::to_string(line) + "," + site).c_str());
  work_share_open(100);
  for (int k = 0; k < 1000; ++k) ASSERT_TRUE(take_at_the_first_site(1'000'000));
  EXPECT_EQ(work_share_left(), 100u);
  EXPECT_TRUE(take_at_the_second_site(60));  // the routine's other take takes
  EXPECT_EQ(work_share_left(), 40u);
  EXPECT_FALSE(take_at_the_second_site(60));

  // The walk the removed take charged belongs to the take before it.
  work_share_reset_for_tests();
  g_said.clear();
  work_take(1, kView);
  take_at_the_first_site(3 * kStretchFloor);
  reads(2 * kStretchFloor);
  work_take(1, kCharged);
  ASSERT_EQ(g_said.size(), 1u);
  EXPECT_EQ(g_said[0].routine, kView);

  // A path that is only the file's name's tail names no site; with the list empty the take takes.
  work_share_skip_take_sites(("stretch_test.cpp:" + std::to_string(line)).c_str());
  work_share_open(100);
  EXPECT_FALSE(take_at_the_first_site(1'000));
  work_share_skip_take_sites(nullptr);
  work_share_open(100);
  EXPECT_FALSE(take_at_the_first_site(1'000));

  // Recorded: each site's takes and units.
  work_share_record_sites(true);
  work_share_open(1'000);
  take_at_the_first_site(5);
  take_at_the_first_site(7);
  uint64_t seen[2] = {0, 0};
  work_share_each_site_taken(
      [](const char*, uint32_t at, uint64_t takes, uint64_t units, void* arg) {
        if (at == g_first_site_line) {
          static_cast<uint64_t*>(arg)[0] = takes;
          static_cast<uint64_t*>(arg)[1] = units;
        }
      },
      seen);
  EXPECT_EQ(seen[0], 2u);
  EXPECT_EQ(seen[1], 12u);
}

// With one take removed by its site, the takes at other lines are not looked up in the sites
// seen (they cost a removal run no more than a plain one, so that the processor-time judges see
// the same scale), and a take at the removed site's line in another file is looked up and takes.
uint64_t takes_seen_at(uint32_t line) {
  static uint32_t s_line;
  s_line = line;
  uint64_t takes = 0;
  work_share_each_site_taken(
      [](const char*, uint32_t at, uint64_t n, uint64_t, void* arg) {
        if (at == s_line) *static_cast<uint64_t*>(arg) += n;
      },
      &takes);
  return takes;
}

TEST_F(StretchJudgeTest, ASiteRemovedLooksUpOnlyTheTakesAtItsLine) {
  const uint32_t line = line_of_the_first_site();  // seen once, while recorded
  ASSERT_NE(line, 0u);
  ASSERT_EQ(takes_seen_at(line), 1u);
  struct Case {
    std::string sites;
    uint64_t seen_after;  // the first site's takes seen after two more
  };
  const Case cases[] = {
      {"nothing/at_all.cpp:" + std::to_string(line + 2), 1},
      {"nothing/at_all.cpp:" + std::to_string(line + 4096 + 2), 1},
      {"nothing/at_all.cpp:", 1},
      {"elsewhere/work_share_stretch_test.cpp:" + std::to_string(line), 3},
  };
  for (const Case& c : cases) {
    (void)line_of_the_first_site();  // the counts afresh
    work_share_skip_take_sites(c.sites.c_str());
    work_share_open(100);
    EXPECT_TRUE(take_at_the_first_site(10)) << c.sites;  // not skipped: it takes
    EXPECT_EQ(work_share_left(), 90u) << c.sites;
    EXPECT_FALSE(take_at_the_first_site(1'000)) << c.sites;
    EXPECT_EQ(takes_seen_at(line), c.seen_after) << c.sites;
    work_share_skip_take_sites(nullptr);
  }
}

}  // namespace
}  // namespace gm3
