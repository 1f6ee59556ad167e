#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/core/log.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

int count_lines_with(const std::string& text, const std::string& needle) {
  int n = 0;
  size_t at = 0;
  while ((at = text.find(needle, at)) != std::string::npos) {
    ++n;
    at += needle.size();
  }
  return n;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { log_set_file_for_tests(file.c_str()); }
  void TearDown() override { log_set_file_for_tests("gm3_log.txt"); }
  test::TempDir dir;
  std::string file = (dir.path() / "log.txt").string();
};

TEST_F(LogTest, ASixthRepeatIsHiddenAndTheFifthSaysSo) {
  testing::internal::CaptureStderr();
  for (int k = 0; k < 6; ++k) log_printf("same text %d", 7);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string file_text = test::read_file(file);
  for (const std::string& out : {err, file_text}) {
    EXPECT_EQ(count_lines_with(out, "same text 7"), 5);
    EXPECT_EQ(count_lines_with(out, "same text 7   (further repeats of this message are hidden)"), 1);
    EXPECT_EQ(out.find("same text 7   (further"), out.rfind("same text 7"));  // the last one shown
  }
}

TEST_F(LogTest, TextsAreCountedByTheirFormattedForm) {
  testing::internal::CaptureStderr();
  for (int k = 0; k < 6; ++k) {
    log_printf("value %d", 1);
    log_printf("value %d", 2);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_lines_with(err, "value 1"), 5);
  EXPECT_EQ(count_lines_with(err, "value 2"), 5);
}

TEST_F(LogTest, LongMessagesAreCutTo2047Characters) {
  const std::string big(5000, 'x');
  testing::internal::CaptureStderr();
  log_printf("%s", big.c_str());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, std::string(2047, 'x') + "\n");
}

TEST_F(LogTest, TheTableIsClearedPastTwentyThousandTexts) {
  testing::internal::CaptureStderr();
  for (int k = 0; k < 5; ++k) log_printf("limited");
  log_printf("limited");  // hidden
  for (int k = 0; k < 20000; ++k) log_printf("distinct %d", k);
  // The 20,001st distinct text cleared the table: "limited" starts again.
  EXPECT_LT(log_repeat_table_size(), 100u);
  log_printf("limited");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_lines_with(err, "limited"), 6);
}

TEST(LogUnwritable, MessagesStillReachStderr) {
  log_set_file_for_tests("/nonexistent-folder/for/sure/gm3_log.txt");
  testing::internal::CaptureStderr();
  log_printf("still here");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "still here\n");
  log_set_file_for_tests("gm3_log.txt");
}

// A message logged once, as the game's checks log their findings.
void note_bad_record(int which) {
  static LogOnce once;
  if (once.first()) log_printf("a bad record (%d); further ones are not logged", which);
}

TEST_F(LogTest, ALogOnceSpeaksTheFirstTimeUntilReset) {
  LogOnce a, b;
  EXPECT_TRUE(a.first());
  EXPECT_FALSE(a.first());
  EXPECT_FALSE(a.first());
  EXPECT_TRUE(b.first());  // each message has its own
  a.reset();
  EXPECT_TRUE(a.first());
  EXPECT_FALSE(a.first());

  LogOnce table[3];
  EXPECT_TRUE(table[1].first());
  EXPECT_TRUE(table[0].first());
  EXPECT_FALSE(table[1].first());
  EXPECT_TRUE(table[2].first());

  testing::internal::CaptureStderr();
  for (int k = 0; k < 3; ++k) note_bad_record(k);
  const std::string err = testing::internal::GetCapturedStderr();
  // Whether an earlier test in this process spoke already or not, no second line comes.
  EXPECT_LE(count_lines_with(err, "a bad record"), 1);
  EXPECT_EQ(count_lines_with(err, "a bad record (1)"), 0);
}

TEST_F(LogTest, LogOnceFormatsItsMessageTheFirstTimeOnly) {
  LogOnce once;
  testing::internal::CaptureStderr();
  for (int k = 0; k < 3; ++k) log_once(once, "record %d of %s is bad", k, "bank 7");
  once.reset();
  log_once(once, "record %d of %s is bad", 9, "bank 7");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "record 0 of bank 7 is bad\nrecord 9 of bank 7 is bad\n");
}

// Callers on many threads at once: exactly one of all their calls is the first.
TEST_F(LogTest, ALogOnceIsFirstForExactlyOneCallerAcrossThreads) {
  constexpr int kThreads = 8, kCallsEach = 2000;
  for (int round = 0; round < 20; ++round) {
    LogOnce once;
    std::atomic<bool> go{false};
    std::atomic<int> firsts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int k = 0; k < kCallsEach; ++k)
          if (once.first()) firsts.fetch_add(1);
      });
    go = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(firsts.load(), 1) << round;
  }
}

}  // namespace
}  // namespace gm3
