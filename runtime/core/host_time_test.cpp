// The deadline watch: its helper thread on the real clock, its countdown, and its flag with
// a clock of the tests' own.
#include "runtime/core/host_time.h"

#include <gtest/gtest.h>

#include <thread>

namespace gm3 {
namespace {

// The helper raises the flag when it finds this little left (host_time.cpp's wake slack).
constexpr uint64_t kSlackUs = 100;

// Waits (at most 2 s) for the flag; returns the host time it was first seen up.
uint64_t wait_for_flag() {
  const uint64_t give_up = host_time_us() + 2000000;
  while (!host_deadline_near() && host_time_us() < give_up) std::this_thread::sleep_for(std::chrono::microseconds(50));
  return host_time_us();
}

class HostDeadlineTest : public ::testing::Test {
 protected:
  void TearDown() override { host_deadline_raise(); }
};

TEST_F(HostDeadlineTest, FlagGoesUpNoEarlierThanTheLeadBeforeTheDeadline) {
  const uint64_t deadline = host_time_us() + kHostDeadlineLeadUs + 30000;
  host_deadline_set(deadline);
  EXPECT_FALSE(host_deadline_near());
  const uint64_t seen = wait_for_flag();
  EXPECT_TRUE(host_deadline_near());
  EXPECT_GE(seen + kHostDeadlineLeadUs + kSlackUs, deadline);
}

TEST_F(HostDeadlineTest, DeadlineWithinTheLeadOrPastRaisesTheFlagAtOnce) {
  const uint64_t lead = host_deadline_lead_us();
  for (const uint64_t ahead : {uint64_t{0}, lead / 2, lead}) {
    host_deadline_set(host_time_us() + 10000000);
    ASSERT_FALSE(host_deadline_near());
    host_deadline_set(host_time_us() + ahead);
    EXPECT_TRUE(host_deadline_near()) << ahead;
  }
  host_deadline_set(host_time_us() + 10000000);
  host_deadline_set(0);
  EXPECT_TRUE(host_deadline_near());
}

TEST_F(HostDeadlineTest, ANewDeadlineReplacesTheOldOneAndRaiseDropsIt) {
  host_deadline_set(host_time_us() + kHostDeadlineLeadUs + 5000);
  host_deadline_set(host_time_us() + 10000000);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(host_deadline_near());  // the helper's wake for the first one raised nothing
  host_deadline_raise();
  EXPECT_TRUE(host_deadline_near());
  // A flag that went up comes down with the next deadline, and goes up again for it.
  const uint64_t deadline = host_time_us() + kHostDeadlineLeadUs + 5000;
  host_deadline_set(deadline);
  EXPECT_FALSE(host_deadline_near());
  EXPECT_GE(wait_for_flag() + kHostDeadlineLeadUs + kSlackUs, deadline);
  EXPECT_TRUE(host_deadline_near());
}

TEST_F(HostDeadlineTest, WhileTheFlagIsDownEveryCountdownAsksForOneClockRead) {
  host_deadline_set(host_time_us() + 10000000);
  int asked = 0, first = -1;
  for (int i = 0; i < 10 * kHostDeadlineCheckCalls; ++i) {
    if (host_deadline_check()) {
      if (first < 0) first = i;
      ++asked;
    }
  }
  EXPECT_EQ(asked, 10);
  EXPECT_LT(first, kHostDeadlineCheckCalls);
  host_deadline_raise();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(host_deadline_check());
}

// The lead follows the helper's wakes: one late wake gives the whole lead back at once, wakes
// on time shorten it an eighth of the record at a time down to the least lead, and no record
// gives more than the whole lead.
TEST(HostDeadlineLead, FollowsHowLateTheHelperWakes) {
  using host_time_detail::late_record_after_wake;
  using host_time_detail::lead_for_late_record;
  uint64_t record = late_record_after_wake(0, 3000);
  EXPECT_EQ(lead_for_late_record(record), kHostDeadlineLeadUs);
  uint64_t last_lead = kHostDeadlineLeadUs;
  int wakes = 0;
  while (lead_for_late_record(record) > kHostDeadlineMinLeadUs && wakes < 1000) {
    record = late_record_after_wake(record, 20);
    EXPECT_LE(lead_for_late_record(record), last_lead);
    last_lead = lead_for_late_record(record);
    ++wakes;
  }
  EXPECT_EQ(lead_for_late_record(record), kHostDeadlineMinLeadUs);
  EXPECT_GT(wakes, 5);  // the lead comes down over many frames, not at the first wake on time
  EXPECT_LT(wakes, 200);
  for (const uint64_t r : {uint64_t{0}, uint64_t{20}, kHostDeadlineLeadUs, uint64_t{1} << 40, ~uint64_t{0}}) {
    EXPECT_GE(lead_for_late_record(r), kHostDeadlineMinLeadUs) << r;
    EXPECT_LE(lead_for_late_record(r), kHostDeadlineLeadUs) << r;
  }
  // A wake as late as 300 us asks for at least twice that.
  EXPECT_GE(lead_for_late_record(late_record_after_wake(record, 300)), 600u);
  // The helper's lead on the real clock is one of these.
  EXPECT_GE(host_deadline_lead_us(), kHostDeadlineMinLeadUs);
  EXPECT_LE(host_deadline_lead_us(), kHostDeadlineLeadUs);
}

uint64_t g_clock = 0;
uint64_t test_clock() { return g_clock; }

TEST_F(HostDeadlineTest, WithATestClockTheFlagStaysUpUnlessTheTestPollsForTheHelper) {
  g_clock = 500000;
  host_time_set_source_for_tests(&test_clock);
  host_deadline_set(600000);
  EXPECT_TRUE(host_deadline_near());
  host_deadline_manual_for_tests(true);
  host_deadline_set(600000);
  EXPECT_FALSE(host_deadline_near());
  struct Step {
    uint64_t now;
    bool up;
  };
  const uint64_t lead_point = 600000 - kHostDeadlineLeadUs - kSlackUs;
  for (const Step& s : {Step{500000, false}, Step{lead_point - 1, false}, Step{lead_point, true}}) {
    g_clock = s.now;
    host_deadline_poll_for_tests();
    EXPECT_EQ(host_deadline_near(), s.up) << s.now;
  }
  host_deadline_set(700000);
  EXPECT_FALSE(host_deadline_near());
  host_deadline_manual_for_tests(false);
  EXPECT_TRUE(host_deadline_near());
  host_time_set_source_for_tests(nullptr);
  EXPECT_TRUE(host_deadline_near());
}

}  // namespace
}  // namespace gm3
