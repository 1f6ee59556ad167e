// The timed sections on the cycle counter: what begin and end charge, in microseconds, with
// a clock and a counter of the test's own, and the counter's rate learned and relearned.
#include "runtime/core/timed_sections.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "runtime/core/host_time.h"

namespace gm3 {
namespace {

// The test's clock (microseconds) and a counter that runs `rate` counts a microsecond of it.
uint64_t g_now = 0;
uint64_t g_count_base = 0, g_count_since = 0, g_rate = 3;
uint64_t clock_now() { return g_now; }
uint64_t counter_now() { return g_count_base + g_rate * (g_now - g_count_since); }
void set_rate(uint64_t rate) {
  g_count_base = counter_now();
  g_count_since = g_now;
  g_rate = rate;
}

// The counter's rate is measured over spans of this much host time.
constexpr uint64_t kSpanUs = 50000;

class SectionClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000000;
    g_count_base = 7;  // the counter has its own origin
    g_count_since = g_now;
    g_rate = 3;
    host_time_set_source_for_tests(&clock_now);
    host_time_set_counter_for_tests(&counter_now);
  }
  void TearDown() override {
    host_time_set_counter_for_tests(nullptr);
    host_time_set_source_for_tests(nullptr);
  }
  // Nested sections: render 100 us, VU inside it 250 us, render again 50 us.
  static void nested() {
    time_section_begin(TimedSection::kRender);
    g_now += 100;
    {
      TimedScope vu(TimedSection::kVu);
      g_now += 250;
    }
    g_now += 50;
    time_section_end();
  }
  static uint64_t total(TimedSection s) { return time_section_total_us(s); }
};

TEST_F(SectionClockTest, CountsBecomeMicrosecondsOnceTheRateIsMeasured) {
  const uint64_t render0 = total(TimedSection::kRender), vu0 = total(TimedSection::kVu);
  nested();
  // Less than a span since the counter was set: its rate is not known yet, the counts wait.
  EXPECT_EQ(total(TimedSection::kVu), vu0);
  g_now += kSpanUs;
  EXPECT_EQ(total(TimedSection::kRender) - render0, 150u);
  EXPECT_EQ(total(TimedSection::kVu) - vu0, 250u);
  // With the rate known, a read right after the work has it.
  nested();
  EXPECT_EQ(total(TimedSection::kRender) - render0, 300u);
  EXPECT_EQ(total(TimedSection::kVu) - vu0, 500u);
  // Time outside every section goes to none.
  g_now += 1000;
  EXPECT_EQ(total(TimedSection::kRender) - render0, 300u);
}

TEST_F(SectionClockTest, ANewRateAppliesToTheCountsMadeAtIt) {
  g_now += kSpanUs;
  const uint64_t vu0 = total(TimedSection::kVu);  // the rate: 3
  set_rate(2);
  {
    TimedScope vu(TimedSection::kVu);
    g_now += 400;
  }
  uint64_t seen = total(TimedSection::kVu);  // at the old rate until a span has passed
  EXPECT_GE(seen, vu0);
  g_now += kSpanUs;
  {
    TimedScope vu(TimedSection::kVu);
    g_now += 600;
  }
  const uint64_t after = total(TimedSection::kVu);
  EXPECT_GE(after, seen);
  // The second bracket's counts are converted at the rate measured over the span they lie in.
  seen = after;
  g_now += kSpanUs;
  {
    TimedScope vu(TimedSection::kVu);
    g_now += 1000;
  }
  EXPECT_EQ(total(TimedSection::kVu) - seen, 1000u);
}

TEST_F(SectionClockTest, AClockChangeChargesNobodyForTheTimeAcrossIt) {
  g_now += kSpanUs;
  const uint64_t render0 = total(TimedSection::kRender), vu0 = total(TimedSection::kVu);
  time_section_begin(TimedSection::kRender);
  g_now += 100;
  // The counter goes (microseconds of the clock from now on): the open section's interval
  // so far was measured in counts that are settled, the rest is charged in microseconds.
  host_time_set_counter_for_tests(nullptr);
  g_now += 30;
  time_section_begin(TimedSection::kVu);
  g_now += 20;
  time_section_end();
  g_now += 5;
  time_section_end();
  EXPECT_EQ(total(TimedSection::kRender) - render0, 5u);  // the 100 + 30 across the change: nobody's
  EXPECT_EQ(total(TimedSection::kVu) - vu0, 20u);
}

TEST_F(SectionClockTest, DeepNestingAndUnopenedEndsChargeAsBefore) {
  host_time_set_counter_for_tests(nullptr);  // microseconds: the rate is 1 at once
  const uint64_t disc0 = total(TimedSection::kDisc), vu0 = total(TimedSection::kVu);
  time_section_end();  // nothing open
  g_now += 70;
  TimedSectionStack* outer = time_section_begin_on(TimedSection::kVu);
  for (int i = 0; i < 40; ++i) {
    time_section_begin(TimedSection::kDisc);
    g_now += 1;
  }
  for (int i = 0; i < 40; ++i) time_section_end();
  g_now += 9;
  time_section_end_on(outer);
  // The disc sections 1 to 31 were charged (deeper ones are only counted), the VU section
  // its own 9 us after them.
  EXPECT_EQ(total(TimedSection::kDisc) - disc0, 31u);
  EXPECT_EQ(total(TimedSection::kVu) - vu0, 9u);
}

TEST_F(SectionClockTest, KicksInsideAProgramAreChargedWhenTheProgramEnds) {
  g_now += kSpanUs;
  const uint64_t gs0 = total(TimedSection::kGsCommands), vu0 = total(TimedSection::kVu);
  const uint64_t disc0 = total(TimedSection::kDisc);
  // A bracket of its own is in the totals as soon as it closes.
  {
    TimedScope disc(TimedSection::kDisc);
    g_now += 4;
  }
  EXPECT_EQ(total(TimedSection::kDisc) - disc0, 4u);
  // A program of 10 + 5 + 2 us of VU work around three kicks of 40, 6 and 7 us; the counter
  // changes after the second kick, so the 5 + 3 us across the change are nobody's.
  {
    TimedScope vu(TimedSection::kVu);
    g_now += 10;
    for (const uint64_t kick : {40, 6}) {
      TimedScope gs(TimedSection::kGsCommands);
      g_now += kick;
    }
    g_now += 5;
    host_time_set_counter_for_tests(nullptr);
    g_now += 3;
    {
      TimedScope gs(TimedSection::kGsCommands);
      g_now += 7;
    }
    g_now += 2;
  }
  EXPECT_EQ(total(TimedSection::kGsCommands) - gs0, 53u);
  EXPECT_EQ(total(TimedSection::kVu) - vu0, 12u);
}

// The processor's counter and the real clock: a sleep of 60 ms inside a section is charged
// as about that much (the bounds only catch a rate that is wrong, not a slow machine).
TEST(SectionClockRealTest, ASleepIsChargedInMicrosecondsOfTheRealClock) {
  const uint64_t sleep0 = time_section_total_us(TimedSection::kSleep);
  const uint64_t start = host_time_us();
  {
    TimedScope sleeping(TimedSection::kSleep);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  const uint64_t spent = host_time_us() - start;
  const uint64_t charged = time_section_total_us(TimedSection::kSleep) - sleep0;
  EXPECT_GE(charged, 55000u);
  EXPECT_LE(charged, spent + spent / 20);
}

}  // namespace
}  // namespace gm3
