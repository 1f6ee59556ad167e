/*
 * Runs ahTimeInit and ahTimeMaintenance over scripted frames and checks the tick counters they
 * leave, at 5 ticks a blank. A frame moves the main timer on by its blanks and calls the
 * maintenance, which works from the blanks passed since the timer value stored in guest memory. A
 * stop of 1 holds the game counters while the global ones go on. Init has to come before the
 * frames, because it stores the timer and sets the starting counts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "runtime/core/dispatcher.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kLastFrame = 0x01950000;
constexpr GuestAddr kGlobalLastFrame = 0x01950010;

struct Frame {
  uint32_t blanks;  // vertical blanks the frame lasts
  uint32_t stop;    // a0 of the maintenance at its end
};

// The expected lists below follow this field order: the two stored timer values, the game's three
// counters, then the global three.
struct Counters {
  int32_t last, global_last;
  int32_t interval, next, total;
  int32_t global_interval, global_next, global_total;
};

struct TickCase {
  const char* what;
  uint32_t timer_at_init;
  std::vector<Frame> frames;
  Counters expected;
};

class FrameTicks : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    install_guest_tables({{kLastFrame, 4, 0, "last_frame"}, {kGlobalLastFrame, 4, 0, "Globallast_frame"}});
    ctx_.clear();
  }
  void TearDown() override { install_guest_tables({}); }

  Counters counters() const {
    return {static_cast<int32_t>(mem_read32(kLastFrame)), static_cast<int32_t>(mem_read32(kGlobalLastFrame)),
            gNextTicksInterval, gNextTicks, gTotalTicks,
            gGlobalNextTicksInterval, gGlobalNextTicks, gGlobalTotalTicks};
  }
  void run_frame(const Frame& f) {
    // The sum is unsigned so that 0x7FFFFFFF + 1 wraps to INT32_MIN; as a signed sum it would be
    // undefined.
    ga_main_timer = static_cast<int32_t>(static_cast<uint32_t>(ga_main_timer.get()) + f.blanks);
    ctx_.set_a0(f.stop);
    call_game(&ctx_, ahTimeMaintenance);
  }

  Ctx ctx_;
};

void expect_counters(const Counters& got, const Counters& want, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(got.last, want.last);
  EXPECT_EQ(got.global_last, want.global_last);
  EXPECT_EQ(got.interval, want.interval);
  EXPECT_EQ(got.next, want.next);
  EXPECT_EQ(got.total, want.total);
  EXPECT_EQ(got.global_interval, want.global_interval);
  EXPECT_EQ(got.global_next, want.global_next);
  EXPECT_EQ(got.global_total, want.global_total);
}

std::vector<Frame> held(int n) { return std::vector<Frame>(n, Frame{1, 1}); }
std::vector<Frame> concat(std::vector<Frame> a, const std::vector<Frame>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(FrameTicks, SequencesOfFramesGiveTheCounters) {
  // Take the long frame after a held one: the timer goes 7, 8, 9, 13. The held frame still stores
  // 9, so the last interval is 4 * 5 = 20, not 25. The game total is -5 + 5 + 20 = 20; the global
  // total also takes the held 5 and ends at 25.
  const TickCase cases[] = {
      // The global interval starts at one frame, never at -5.
      {"reset only", 100, {}, {100, 100, 5, 0, -5, 5, 5, -5}},
      {"one blank", 100, {{1, 0}}, {101, 101, 5, 5, 0, 5, 10, 0}},
      {"three blanks", 100, {{3, 0}}, {103, 103, 15, 15, 10, 15, 20, 10}},
      {"no blank", 100, {{1, 0}, {0, 0}}, {101, 101, 0, 5, 0, 0, 10, 0}},
      {"ten held, then one", 0, concat(held(10), {{1, 0}}), {11, 11, 5, 5, 0, 5, 60, 50}},
      {"held keeps the interval", 0, concat({{2, 0}}, held(3)), {5, 5, 10, 10, 5, 5, 30, 20}},
      {"held, then a long frame", 7, {{1, 0}, {1, 1}, {4, 0}}, {13, 13, 20, 25, 20, 20, 35, 25}},
      {"timer passes 0x7FFFFFFF", 0x7FFFFFFF, {{1, 0}}, {INT32_MIN, INT32_MIN, 5, 5, 0, 5, 10, 0}},
      {"timer wraps to 0", 0xFFFFFFFE, {{3, 0}}, {1, 1, 15, 15, 10, 15, 20, 10}},
  };
  for (const TickCase& c : cases) {
    ga_main_timer = static_cast<int32_t>(c.timer_at_init);
    call_game(&ctx_, ahTimeInit);
    for (const Frame& f : c.frames) run_frame(f);
    expect_counters(counters(), c.expected, c.what);
  }
}

TEST_F(FrameTicks, CountersWrapAtTheirLimits) {
  ga_main_timer = 0;
  call_game(&ctx_, ahTimeInit);
  // Set after init, which would overwrite them. One blank adds 5, so both sums pass INT32_MAX by
  // wrapping.
  gTotalTicks = INT32_MAX;
  gGlobalNextTicks = INT32_MAX - 4;
  run_frame({1, 0});
  EXPECT_EQ(gTotalTicks.get(), INT32_MIN + 4);
  EXPECT_EQ(gGlobalNextTicks.get(), INT32_MIN);
}

TEST_F(FrameTicks, HeldFramesKeepTheGameIntervalEveryFrame) {
  ga_main_timer = 0;
  call_game(&ctx_, ahTimeInit);
  // Three blanks give an interval of 15 and a total of -5 + 15 = 10, which the held frames must
  // leave alone.
  run_frame({3, 0});
  for (int i = 0; i < 10; ++i) {
    run_frame({1, 1});
    EXPECT_EQ(gNextTicksInterval.get(), 15);
    EXPECT_EQ(gTotalTicks.get(), 10);
    EXPECT_EQ(gGlobalNextTicksInterval.get(), 5);
  }
}

TEST(FrameTicksDeath, AnExecutableWithoutTheSymbolEndsTheProgram) {
  // With no tables the lookup of last_frame fails. EXPECT_EXIT makes the call in a child process,
  // so the test program itself goes on.
  install_guest_tables({});
  Ctx ctx;
  ctx.clear();
  // One sentence names the symbol and the file, and the program ends cleanly with 1.
  EXPECT_EXIT(ahTimeInit(&ctx), ::testing::ExitedWithCode(1),
              "has no symbol last_frame, which the game needs here, so the game ends \\(use SLUS_274.81 from the "
              "game's disc\\)");
}

}  // namespace
}  // namespace gm3::game
