#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using test::RecordedCall;

constexpr GuestAddr kTable = 0x20500000;  // the uncached view of the picture table
constexpr GuestAddr kGifChan = 0x1000A000;
constexpr GuestAddr kFadePacket = 0x00700000;
constexpr uint32_t kCsrField = 1u << 13;

GuestAddr packet(uint32_t slot, uint32_t field) { return 0x01200000 + 0x40000 * slot + 0x20000 * field; }

class MovieDisplayTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    for (uint32_t t = 0; t < 2; ++t) {
      mem_write32(kVoBufTag + 24 * t + vo_tag::kPacket0, packet(t, 0));
      mem_write32(kVoBufTag + 24 * t + vo_tag::kPacket1, packet(t, 1));
    }
    call_game_args(&ctx, AA_voBufCreate, kVoBuf, kTable, kVoBufTag, 2);
    call_game_args(&ctx, AA_voBufReset, kVoBuf);
    mem_write32(kVoBuf + vo_buf::kDisplayReady, 1);
    doubles.stub("sceDmaGetChan", kGifChan);
    doubles.stub("sceGsSyncPath", [this](Ctx* c, RecordedCall&) { c->set_v0(path_error); });
    doubles.stub("shouldDelay", [this](Ctx* c, RecordedCall&) { c->set_v0(delay); });
    for (const char* n : {"sceGsSetHalfOffset", "sceGsSwapDBuff", "sceDmaSend", "AA_syncClockInVideo"})
      doubles.stub(n, [](Ctx* c, RecordedCall& r) { r.extra.push_back(c->r64(kA0)); });
    AA_isCountVblank = 1;
    AA_YOffset = 0;
    AA_FadeOutEnable = 0;
    AA_isWithAudio = 1;
  }

  void publish(uint64_t pts) {
    ctx.set_a0(kVoBuf);
    ctx.set_r64(kA1, pts);
    call_game(&ctx, AA_voBufIncCount);
  }
  // One vertical blank at `field`; the sends it made.
  std::vector<uint32_t> vblank(uint32_t field) {
    gs_priv_write64(reg::kGsCsr, field ? kCsrField : 0);
    doubles.clear_calls();
    ctx.cop0[kCop0Status] &= ~kStatusEIE;
    call_game(&ctx, AA_vblankHandler);
    EXPECT_NE(ctx.cop0[kCop0Status] & kStatusEIE, 0u);
    EXPECT_EQ(ctx.v0(), 0u);
    std::vector<uint32_t> sent;
    for (const RecordedCall& c : doubles.calls_of("sceDmaSend")) {
      EXPECT_EQ(c.a[0], kGifChan);
      sent.push_back(c.a[1]);
    }
    return sent;
  }
  void dma_end() { call_game(&ctx, AA_handler_endimage); }
  uint32_t status(uint32_t slot) const { return mem_read32(kVoBufTag + 24 * slot + vo_tag::kStatus); }
  int32_t held() const { return static_cast<int32_t>(mem_read32(kVoBuf + vo_buf::kCount)); }

  test::GameDoubles doubles;
  uint32_t path_error = 0, delay = 0;
};

TEST_F(MovieDisplayTest, EachPictureTakesAnEvenAndTheFollowingOddField) {
  using V = std::vector<uint32_t>;
  publish(3003);
  publish(6006);
  EXPECT_EQ(vblank(1), V{});  // an odd field never starts a picture
  EXPECT_EQ(status(0), 2u);
  EXPECT_EQ(vblank(0), V{packet(0, 0)});
  EXPECT_EQ(status(0), 1u);
  const auto clock = doubles.calls_of("AA_syncClockInVideo");
  ASSERT_EQ(clock.size(), 1u);
  EXPECT_EQ(clock[0].extra[0], 3003u);  // the clock takes the picture's time stamp
  EXPECT_EQ(vblank(1), V{packet(0, 1)});
  EXPECT_EQ(status(0), 0u);
  EXPECT_EQ(AA_isFrameEnd.get(), 1u);
  // The next even field comes before the transfer's end: the slot is still held, nothing goes.
  EXPECT_EQ(vblank(0), V{});
  EXPECT_EQ(held(), 2);
  dma_end();
  EXPECT_EQ(held(), 1);
  EXPECT_EQ(AA_isFrameEnd.get(), 0u);
  dma_end();  // an end without the flag (an even field's packet) releases nothing
  EXPECT_EQ(held(), 1);
  EXPECT_EQ(vblank(1), V{});  // slot 1 waits for an even field
  EXPECT_EQ(vblank(0), V{packet(1, 0)});
  EXPECT_EQ(vblank(1), V{packet(1, 1)});
  dma_end();
  EXPECT_EQ(held(), 0);
  // An empty ring counts the blank and sends nothing.
  const uint32_t frd = AA_frd;
  EXPECT_EQ(vblank(0), V{});
  EXPECT_EQ(AA_frd.get(), frd + 1);
}

// A damaged ring whose oldest tag names no record of the game's memory (the kernel's memory, a
// record past the end of RAM, unmapped space) shows nothing at either field and writes no status
// there: the blank is counted as one with no picture.
TEST_F(MovieDisplayTest, ATagOutsideTheGamesMemoryShowsNothingAndWritesNothing) {
  for (const GuestAddr tag : {GuestAddr{0x00000001}, GuestAddr{0x01FFFFF0}, GuestAddr{0x40000000}}) {
    SCOPED_TRACE(tag);
    doubles.stub("AA_voBufGetTag", tag);
    const bool in_ram = tag < kGuestRamBytes;
    if (in_ram) mem_write32(tag, vo_tag::kWaiting);
    for (const uint32_t field : {0u, 1u}) {
      const uint32_t frd = AA_frd;
      EXPECT_EQ(vblank(field), std::vector<uint32_t>{});
      EXPECT_EQ(AA_frd.get(), frd + 1);
    }
    if (in_ram) EXPECT_EQ(mem_read32(tag), vo_tag::kWaiting);
    if (in_ram) mem_write32(tag, 0);
  }
}

TEST_F(MovieDisplayTest, HalfLineFlagFollowsFieldAndYOffset) {
  struct Case {
    int32_t y_offset;
    uint32_t field, env, flag;
  };
  const Case cases[] = {{0, 0, kMovieDb + 0x60, 1}, {0, 1, kMovieDb + 0x150, 0},
                        {1, 0, kMovieDb + 0x60, 0}, {1, 1, kMovieDb + 0x150, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "y offset " << k.y_offset << " field " << k.field);
    AA_YOffset = k.y_offset;
    publish(0);
    vblank(k.field);
    const auto calls = doubles.calls_of("sceGsSetHalfOffset");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a[0], k.env | 0x20000000u);
    EXPECT_EQ(calls[0].a[1], 2048u);
    EXPECT_EQ(calls[0].a[2], 2048u);
    EXPECT_EQ(calls[0].a[3], k.flag);
    call_game_args(&ctx, AA_voBufReset, kVoBuf);
  }
}

TEST_F(MovieDisplayTest, HoldSkipsTheFieldAndTheCountdowns) {
  publish(0);
  AA_FadeInCount = 40;
  AA_WaitCount = 3;
  mem_write32(kVoBuf + vo_buf::kHoldCount, 1);
  delay = 1;
  EXPECT_TRUE(vblank(0).empty());
  EXPECT_EQ(doubles.calls_of("shouldDelay").size(), 1u);
  EXPECT_EQ(mem_read32(kVoBuf + vo_buf::kHoldCount), 5u);
  EXPECT_EQ(AA_FadeInCount.get(), 40);
  EXPECT_EQ(AA_WaitCount.get(), 3);
  // While the countdown runs no delay is asked for; then, without sound, a delay holds nothing.
  for (int k = 0; k < 4; ++k) vblank(1);
  EXPECT_TRUE(doubles.calls_of("shouldDelay").empty());
  AA_isWithAudio = 0;
  EXPECT_EQ(vblank(0), std::vector<uint32_t>{packet(0, 0)});
  EXPECT_EQ(doubles.calls_of("shouldDelay").size(), 1u);
  EXPECT_EQ(AA_FadeInCount.get(), 35);
  EXPECT_EQ(AA_WaitCount.get(), 0);
}

TEST_F(MovieDisplayTest, CountdownsRunWhileTheDisplayIsOff) {
  AA_isCountVblank = 0;
  AA_FadeInCount = 2;
  AA_WaitCount = 1;
  publish(0);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(vblank(k & 1).empty());
  EXPECT_EQ(AA_FadeInCount.get(), 0);
  EXPECT_EQ(AA_WaitCount.get(), 0);
  EXPECT_TRUE(doubles.calls_of("sceGsSyncPath").empty());
  // The fade-in waits for the packets of every slot.
  mem_write32(kVoBuf + vo_buf::kDisplayReady, 0);
  AA_FadeInCount = 2;
  vblank(0);
  EXPECT_EQ(AA_FadeInCount.get(), 2);
}

TEST_F(MovieDisplayTest, BusyPathSkipsPictureWorkButNotTheCountdowns) {
  publish(0);
  AA_WaitCount = 2;
  path_error = 7;
  EXPECT_TRUE(vblank(0).empty());
  EXPECT_EQ(AA_handler_error.get(), 7u);
  EXPECT_EQ(status(0), 2u);
  EXPECT_EQ(AA_WaitCount.get(), 1);
}

TEST_F(MovieDisplayTest, FadeOutSendsTheFadePacketAtEveryField) {
  AA_FadeOutEnable = 1;
  AA_DISP_TAG = kFadePacket;
  AA_WaitCount = 5;
  publish(0);
  EXPECT_EQ(vblank(0), std::vector<uint32_t>{kFadePacket});
  EXPECT_EQ(AA_isFrameEnd.get(), 0u);
  EXPECT_EQ(vblank(1), std::vector<uint32_t>{kFadePacket});
  EXPECT_EQ(AA_isFrameEnd.get(), 1u);
  const auto swaps = doubles.calls_of("sceGsSwapDBuff");
  ASSERT_EQ(swaps.size(), 1u);
  EXPECT_EQ(swaps[0].a[1], 1u);
  EXPECT_EQ(status(0), 2u);  // pictures are not touched
  EXPECT_EQ(AA_WaitCount.get(), 5);
  EXPECT_EQ(AA_frd.get(), 2u);
  AA_DISP_TAG = 0;  // without a packet buffer nothing new is shown
  EXPECT_TRUE(vblank(0).empty());
  EXPECT_EQ(AA_frd.get(), 3u);
}

TEST_F(MovieDisplayTest, StartWaitsOutTheFieldAndEndStops) {
  std::vector<uint32_t> fields = {1, 1, 0, 1};
  size_t next = 0;
  doubles.stub("sceGsSyncV", [&](Ctx* c, RecordedCall&) { c->set_v0(fields[next++]); });
  AA_isCountVblank = 0;
  AA_frd = 9;
  AA_vblankCount = 9;
  call_game_args(&ctx, AA_startDisplay, 1);
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(AA_isCountVblank.get(), 1u);
  EXPECT_EQ(AA_frd.get(), 0u);
  EXPECT_EQ(AA_vblankCount.get(), 0u);
  // The first wait is made whatever the field.
  fields = {0};
  next = 0;
  call_game_args(&ctx, AA_startDisplay, 1);
  EXPECT_EQ(next, 1u);
  AA_frd = 4;
  call_game(&ctx, AA_endDisplay);
  EXPECT_EQ(AA_isCountVblank.get(), 0u);
  EXPECT_EQ(AA_frd.get(), 0u);
}

// A field that never changes (a blank wait that gives the same field for ever) keeps the start's
// wait going: each blank waited for takes a round from the frame's work share, and a spent share
// starts the display where the wait stands.
TEST_F(MovieDisplayTest, AStartWhoseFieldNeverChangesEndsWithTheShare) {
  constexpr uint64_t kRounds = 1'000;
  size_t waits = 0;
  doubles.stub("sceGsSyncV", [&](Ctx* c, RecordedCall&) {
    ++waits;
    c->set_v0(1);
  });
  AA_isCountVblank = 0;
  work_share_open(kRounds * kMovieRoundUnits);
  call_game_args(&ctx, AA_startDisplay, 1);
  const bool spent = work_share_spent();
  work_share_open();
  EXPECT_TRUE(spent);
  EXPECT_EQ(waits, kRounds);
  EXPECT_EQ(AA_isCountVblank.get(), 1u) << "the display counts its blanks from there";
}

}  // namespace
}  // namespace gm3::game
