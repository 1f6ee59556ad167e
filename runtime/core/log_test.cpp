#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/core/log_once.h"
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

// A format that ends in a newline of its own still makes one line, on stderr and in the log
// file: no empty line follows it, and it counts as the same text as the message without it.
TEST_F(LogTest, AMessageEndingInANewlineIsOneLine) {
  testing::internal::CaptureStderr();
  log_printf("scene command: %s ends its line itself\n", "this one");
  log_printf("the next message");
  for (int k = 0; k < 5; ++k) log_printf(k % 2 ? "same %d\n" : "same %d", 3);
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string expected =
      "scene command: this one ends its line itself\nthe next message\nsame 3\nsame 3\nsame 3\nsame 3\n"
      "same 3   (further repeats of this message are hidden)\n";
  EXPECT_EQ(err, expected);
  std::string written = test::read_file(file);  // a text file: lines end in CR LF on Windows
  std::erase(written, '\r');
  EXPECT_EQ(written, expected);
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

// A set of messages is keyed by who says each and its format: the numbers a message carries
// make no second line, a routine's second message is said too, and the same message of another
// routine is its own. A forgotten message speaks again; the others stay said.
TEST_F(LogTest, ALogOnceSetSaysEachMessageOnce) {
  LogOnceSet said;
  testing::internal::CaptureStderr();
  for (int bank = 90; bank < 93; ++bank) {
    log_once(said, "asShadowDrawing_Init", "bank %d is past the bank table; nothing done", bank);
    log_once(said, "asShadowDrawing_Init", "character %d is past the character table; nothing done", bank);
    log_once(said, "asShadowDrawing_Fin", "bank %d is past the bank table; nothing done", bank);
  }
  log_once(said, "", "a line of its own %s", "once");
  log_once(said, "", "a line of its own %s", "twice");
  said.forget("asShadowDrawing_Fin", "bank %d is past the bank table; nothing done");
  log_once(said, "asShadowDrawing_Fin", "bank %d is past the bank table; nothing done", 7);
  log_once(said, "asShadowDrawing_Init", "bank %d is past the bank table; nothing done", 7);
  said.reset();
  log_once(said, "asShadowDrawing_Init", "bank %d is past the bank table; nothing done", 8);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "asShadowDrawing_Init: bank 90 is past the bank table; nothing done\n"
            "asShadowDrawing_Init: character 90 is past the character table; nothing done\n"
            "asShadowDrawing_Fin: bank 90 is past the bank table; nothing done\n"
            "a line of its own once\n"
            "asShadowDrawing_Fin: bank 7 is past the bank table; nothing done\n"
            "asShadowDrawing_Init: bank 8 is past the bank table; nothing done\n");
  // The key is the text of the format, not where it is stored.
  const std::string copy = "a message";
  EXPECT_TRUE(said.first("who", "a message"));
  EXPECT_FALSE(said.first("who", copy));
  EXPECT_TRUE(said.first("who ", copy));  // who and message do not run together
  EXPECT_TRUE(said.first("who", " a message"));
}

// A message met again and again is found said quickly by each thread; that never speaks for
// another set, for more messages in turn than the thread keeps, or past a forget or a reset.
TEST_F(LogTest, MessagesMetAgainAndAgainStaySaidOnlyInTheirOwnSet) {
  LogOnceSet a, b;
  const std::vector<std::string> messages = {"m0", "m1", "m2", "m3", "m4", "m5", "m6"};
  for (int round = 0; round < 3; ++round)
    for (const std::string& m : messages) EXPECT_EQ(a.first("who", m), round == 0) << m;
  for (const std::string& m : messages) EXPECT_TRUE(b.first("who", m)) << m;
  EXPECT_FALSE(a.first("who", "m6"));
  a.forget("who", "m6");
  EXPECT_TRUE(a.first("who", "m6"));
  EXPECT_FALSE(a.first("who", "m5"));
  a.reset();
  EXPECT_TRUE(a.first("who", "m5"));
  EXPECT_FALSE(b.first("who", "m5"));
  // Another thread finds what this one said.
  bool other = true;
  std::thread([&] { other = a.first("who", "m5"); }).join();
  EXPECT_FALSE(other);
}

// Callers on many threads at once: exactly one is told a message of the set is first.
TEST_F(LogTest, ALogOnceSetIsFirstForExactlyOneCallerAcrossThreads) {
  constexpr int kThreads = 8, kCallsEach = 500;
  for (int round = 0; round < 10; ++round) {
    LogOnceSet said;
    std::atomic<int> firsts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&] {
        for (int k = 0; k < kCallsEach; ++k)
          if (said.first("routine", "message")) firsts.fetch_add(1);
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(firsts.load(), 1);
  }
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

// A group's reset lets each of its flags speak again, single ones and rows alike, whenever they
// joined; the flags of another group and flags of none stay said.
TEST_F(LogTest, AGroupResetLetsEveryFlagOfTheGroupSpeakAgain) {
  LogOnceGroup group, other;
  GroupLogOnce a(group), b(group), elsewhere(other);
  LogOnce row[4], alone;
  LogOnceGroup::Member row_member(group, row, 4);
  for (LogOnce* f : std::initializer_list<LogOnce*>{&a, &b, &row[0], &row[3], &elsewhere, &alone}) EXPECT_TRUE(f->first());
  GroupLogOnce late(group);  // joins after the others have spoken
  EXPECT_TRUE(late.first());
  group.reset();
  EXPECT_TRUE(a.first());
  EXPECT_TRUE(b.first());
  EXPECT_TRUE(late.first());
  EXPECT_TRUE(row[0].first());
  EXPECT_TRUE(row[1].first());
  EXPECT_TRUE(row[3].first());
  EXPECT_FALSE(elsewhere.first());
  EXPECT_FALSE(alone.first());
  EXPECT_FALSE(a.first());  // said again, and so said
  other.reset();
  EXPECT_TRUE(elsewhere.first());
  EXPECT_FALSE(a.first());

  // A message said through log_once by a flag of the group: once, and once more after a reset.
  group.reset();
  testing::internal::CaptureStderr();
  for (int k = 0; k < 2; ++k) log_once(a, "record %d is bad", k);
  group.reset();
  log_once(a, "record %d is bad", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "record 0 is bad\nrecord 7 is bad\n");
}

// Flags made on many threads at once all join their group: one reset lets all of them speak.
TEST_F(LogTest, FlagsJoiningAGroupFromManyThreadsAllJoin) {
  constexpr int kThreads = 8, kFlagsEach = 200;
  for (int round = 0; round < 5; ++round) {
    LogOnceGroup group;
    std::vector<std::vector<std::unique_ptr<GroupLogOnce>>> flags(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        while (!go.load()) std::this_thread::yield();
        for (int k = 0; k < kFlagsEach; ++k) {
          flags[t].push_back(std::make_unique<GroupLogOnce>(group));
          flags[t].back()->first();
        }
      });
    go = true;
    for (std::thread& t : threads) t.join();
    group.reset();
    int spoke = 0;
    for (auto& own : flags)
      for (auto& f : own) spoke += f->first() ? 1 : 0;
    EXPECT_EQ(spoke, kThreads * kFlagsEach) << round;
  }
}

}  // namespace
}  // namespace gm3
