/*
 * Checks the clock arithmetic, the sample writes and the hold decision against a fixed cycle
 * count. Tests that need exact skews replace the cycle read or the skew itself with a double, so a
 * result depends only on the numbers in the test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/kernel_fixture.h"

namespace gm3::game {
namespace {

using test::RecordedCall;

// The count stays at its installed value during a test, so elapsed cycles come only from the
// counts written into the samples.
class MovieClockTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    test::install_test_clock(1'000'000);  // Count = 294,000,000
  }
  void TearDown() override { test::remove_test_clock(); }
  // Layout of a sample: the 64-bit time stamp, then the 32-bit cycle count at offset 8.
  static void sample(GuestAddr at, int64_t pts, uint32_t cycles) {
    mem_write64(at, static_cast<uint64_t>(pts));
    mem_write32(at + 8, cycles);
  }
  int32_t skew() {
    call_game(&ctx, AA_syncGetSkew);
    return static_cast<int32_t>(ctx.v0());
  }
  Ctx ctx;
};

TEST_F(MovieClockTest, CyclesToTicks) {
  call_game(&ctx, AA_cpuCycles);
  const uint32_t now = ctx.v0();
  ASSERT_EQ(now, 294'000'000u);
  // Elapsed cycles are a 32-bit difference read as signed, so 0x80000000 runs the clock backwards.
  // The conversion truncates toward zero: 4096 cycles are 1.25 ticks and give 1, and 0xFFFFF000 is
  // -4096 cycles, -1.25 ticks, giving -1.
  struct Case {
    uint32_t elapsed;
    int64_t ticks;
  };
  // 33,554,431 cycles become 33,554,432 in single precision: 10,240 ticks, not 10,239.
  for (const Case& c : {Case{0, 0}, Case{4096, 1}, Case{294'912'000, 90'000}, Case{16'777'217, 5'120}, Case{33'554'431, 10'240},
                        Case{0x80000000u, -655'360}, Case{0xFFFFF000u, -1}}) {
    SCOPED_TRACE(c.elapsed);
    sample(kLastAudio, 1'000'000, now);          // audio: taken just now
    sample(kLastVideo, 500, now - c.elapsed);    // video: c.elapsed cycles ago
    EXPECT_EQ(skew(), 1'000'000 - (500 + c.ticks));
  }
}

TEST_F(MovieClockTest, AudioIsReadFirstEachWithItsOwnCount) {
  test::GameDoubles doubles;
  std::vector<uint32_t> counts = {100, 100 + 40960};
  size_t read = 0;
  // The first read gets 100 and the second 41,060. Were video read first, the 12 ticks would go to
  // audio and the skew would be -5988 instead of -6012.
  doubles.stub("AA_cpuCycles", [&](Ctx* c, RecordedCall&) { c->set_v0(counts[read++ % 2]); });
  sample(kLastAudio, 9000, 100);
  sample(kLastVideo, 15000, 100);
  EXPECT_EQ(skew(), 9000 - (15000 + 12));  // 40,960 cycles after the audio read: 12.5 ticks, 12
  EXPECT_EQ(read, 2u);
  counts = {100, 100};
  EXPECT_EQ(skew(), -6000);
}

TEST_F(MovieClockTest, ClockInTakesOnlyTimeStamps) {
  for (auto [fn, at] : {std::pair<GuestFn, GuestAddr>{AA_syncClockInVideo, kLastVideo},
                        std::pair<GuestFn, GuestAddr>{AA_syncClockInAudio, kLastAudio}}) {
    sample(at, 77, 88);
    // As a signed value this is -1, which must leave both the stamp and the count untouched.
    ctx.set_r64(kA0, 0xFFFFFFFFFFFFFFFFull);
    call_game(&ctx, fn);
    EXPECT_EQ(mem_read64(at), 77u);
    EXPECT_EQ(mem_read32(at + 8), 88u);
    // Wider than 32 bits, so a write that dropped the upper half would show.
    ctx.set_r64(kA0, 0x0000000123456789ull);
    call_game(&ctx, fn);
    EXPECT_EQ(mem_read64(at), 0x0000000123456789ull);
    EXPECT_EQ(mem_read32(at + 8), 294'000'000u);
  }
}

TEST_F(MovieClockTest, HoldNeedsSixLowSamples) {
  test::GameDoubles doubles;
  int32_t next = 0;
  doubles.stub("AA_syncGetSkew", [&](Ctx* c, RecordedCall&) { c->set_v0(static_cast<uint32_t>(next)); });
  auto delay = [&](int32_t s) {
    next = s;
    call_game(&ctx, shouldDelay);
    return ctx.v0();
  };
  std::vector<uint32_t> results, indices;
  // The sixth sample fills the last slot with exactly the limit, and a hold needs every sample
  // below it.
  for (int32_t s : {-7000, -7000, -7000, -7000, -7000, -5999}) {
    results.push_back(delay(s));
    indices.push_back(mem_read32(kVoBuf + vo_buf::kSkewIndex));
  }
  EXPECT_EQ(results, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(indices, (std::vector<uint32_t>{1, 2, 3, 4, 5, 0}));
  // Offset 20 is slot 5, the last of six 4-byte entries.
  EXPECT_EQ(static_cast<int32_t>(mem_read32(kVoBuf + vo_buf::kSkewHistory + 20)), -5999);
  results.clear();
  for (int k = 0; k < 6; ++k) results.push_back(delay(-6000));
  EXPECT_EQ(results, (std::vector<uint32_t>{0, 0, 0, 0, 0, 1}));  // the -5999 is replaced last
}

// The hold rule as the display applies it at each display VBlank, with the video far ahead.
TEST_F(MovieClockTest, HoldRuleSpacesHoldsOut) {
  test::GameDoubles doubles;
  doubles.stub("AA_syncGetSkew", static_cast<uint32_t>(-9000));
  call_game_args(&ctx, AA_voBufReset, kVoBuf);
  std::vector<int> sampled, held;
  // The reset leaves a count of 10, so sampling starts at VBlank 10 and the sixth low sample comes
  // at 15. A hold of 5 reaches zero again at 20, where one more low sample is enough because the
  // other five are still in the history.
  for (int vblank = 1; vblank <= 30; ++vblank) {
    int32_t hold = static_cast<int32_t>(mem_read32(kVoBuf + vo_buf::kHoldCount));
    if (hold != 0) mem_write32(kVoBuf + vo_buf::kHoldCount, static_cast<uint32_t>(--hold));
    // Tested after the decrement, so the VBlank that brings the count to zero already samples.
    if (hold != 0) continue;
    sampled.push_back(vblank);
    call_game(&ctx, shouldDelay);
    if (ctx.v0() == 1) {
      mem_write32(kVoBuf + vo_buf::kHoldCount, 5);
      held.push_back(vblank);
    }
  }
  EXPECT_EQ(sampled.front(), 10);
  EXPECT_EQ(held, (std::vector<int>{15, 20, 25, 30}));
}

}  // namespace
}  // namespace gm3::game
