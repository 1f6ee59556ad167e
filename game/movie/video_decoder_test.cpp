#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/still_clock.h"

namespace gm3::game {
namespace {

using test::RecordedCall;
using namespace video_dec;

constexpr GuestAddr kVd = kVideoDec;
constexpr GuestAddr kColours = 0x00500000;  // the four fade-colour words of the packets

class MovieDecoderTest : public test::GuestCallTest {
 protected:
  // The decode loop ends at once in `state` (1: aborted), two pictures left in the output
  // ring, the display not yet counting blanks.
  void decode_ends_with_two_pictures_left(int32_t state) {
    set_vsync_frame(0);
    AA_isCountVblank = 0;
    doubles.stub("AA_viBufReset", 1).stub("AA_viBufAddDMA", 1);
    doubles.stub("AA_decBs0", [state](Ctx* x, RecordedCall&) {
      mem_write32(kVd + kState, static_cast<uint32_t>(state));
      mem_write32(kVoBuf + vo_buf::kCount, 2);
      x->set_v0(state == 1 ? static_cast<uint32_t>(-1) : 1);
    });
  }
  void SetUp() override {
    GuestCallTest::SetUp();
    ctx.cop0[12] = 0x10001;
    AA_isWithAudio = 1;  // the game's movies carry sound
    // The output ring of two slots, as the playback sets it up.
    mem_write32(0x00600000, 0x01000000);
    mem_write32(0x00600004, 0x01100000);
    for (uint32_t t = 0; t < 2; ++t) {
      mem_write32(kVoBufTag + 24 * t + 16, 0x01200000 + 0x40000 * t);
      mem_write32(kVoBufTag + 24 * t + 20, 0x01220000 + 0x40000 * t);
    }
    call_game_args(&ctx, AA_voBufCreate, kVoBuf, 0x20600000, kVoBufTag, 2);
    call_game_args(&ctx, AA_voBufReset, kVoBuf);
    for (const char* n : {"AA_TestRead", "AA_setImageTag", "ErrMessage", "printf", "FlushCache", "sceMpegSetDecodeMode",
                          "sceMpegReset"})
      doubles.stub(n, 0);
    doubles.stub("sceMpegIsEnd", [this](Ctx* c, RecordedCall&) { c->set_v0(pictures_left <= 0 ? 1 : 0); });
    doubles.stub("sceMpegGetPicture", [this](Ctx* c, RecordedCall&) {
      mem_write32(kVd + kWidth, 512);
      mem_write32(kVd + kHeight, 448);
      mem_write32(kVd + kFrameCount, static_cast<uint32_t>(decoded));
      mem_write64(kVd + video_dec::kPts, 3003u * static_cast<uint32_t>(decoded));
      ++decoded;
      --pictures_left;
      c->set_v0(0);
    });
    doubles.stub("AA_syncGetSkew", [this](Ctx* c, RecordedCall&) {
      c->set_v0(static_cast<uint32_t>(skews.empty() ? 0 : skews[std::min(skew_reads++, skews.size() - 1)]));
    });
    // The other thread of priority 3: the display shows and releases the oldest picture.
    doubles.stub("AA_switchThread", [this](Ctx* c, RecordedCall&) {
      if (on_yield) on_yield();
      call_game_args(c, AA_voBufDecCount, kVoBuf);
    });
  }
  std::vector<std::string> names() const { return doubles.names(); }
  test::GameDoubles doubles;
  int pictures_left = 0, decoded = 0;
  std::vector<int32_t> skews;
  size_t skew_reads = 0;
  std::function<void()> on_yield;
};

TEST_F(MovieDecoderTest, EachPictureInTheLoopsOrder) {
  pictures_left = 2;
  call_game_args(&ctx, AA_decBs0, kVd);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(names(), (std::vector<std::string>{
                         "sceMpegIsEnd", "AA_syncGetSkew", "sceMpegGetPicture", "AA_TestRead", "AA_setImageTag",
                         "AA_setImageTag", "AA_setImageTag", "AA_setImageTag", "AA_switchThread",  // the first picture
                         "sceMpegIsEnd", "AA_syncGetSkew", "sceMpegGetPicture", "FlushCache", "AA_TestRead",
                         "AA_switchThread", "sceMpegIsEnd", "sceMpegReset"}));
  const auto tags = doubles.calls_of("AA_setImageTag");
  const uint32_t want[4][3] = {{0x01200000, 0x01000000, 0}, {0x01220000, 0x01000000, 1},
                               {0x01240000, 0x01100000, 0}, {0x01260000, 0x01100000, 1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ((std::vector<uint32_t>{tags[k].a[0], tags[k].a[1], tags[k].a[2], tags[k].a[3], tags[k].t[0], tags[k].t[1]}),
              (std::vector<uint32_t>{want[k][0], want[k][1], want[k][2], 512, 448, kVoBuf + 56 + 4u * k}))
        << k;
  }
  EXPECT_EQ(w_image_w.get(), 512);
  EXPECT_EQ(w_image_h.get(), 448);
  EXPECT_EQ(mem_read32(kVoBuf + vo_buf::kDisplayReady), 1u);
  const auto reads = doubles.calls_of("AA_TestRead");
  EXPECT_EQ(reads[0].a[0], AA_MojiData.addr());
  EXPECT_EQ((std::vector<uint32_t>{reads[0].a[1], reads[1].a[1]}), (std::vector<uint32_t>{0, 1}));
  const auto pics = doubles.calls_of("sceMpegGetPicture");
  EXPECT_EQ((std::vector<uint32_t>{pics[0].a[1], pics[0].a[2], pics[1].a[1]}),
            (std::vector<uint32_t>{0x01000000, 1024, 0x01100000}));
  // Both pictures were published with their time stamps before each yield released one.
  EXPECT_EQ(mem_read64(kVoBufTag + 24 + 8), 3003u);
  EXPECT_EQ(mem_read32(kVoBufTag + 24), 2u);
}

TEST_F(MovieDecoderTest, SkippingFollowsSixLaggingSkews) {
  pictures_left = 13;
  // Five lagging, one level, six lagging (the twelfth read switches B pictures off), one leading.
  skews = {5, 5, 5, 5, 5, 0, 5, 5, 5, 5, 5, 5, -1};
  call_game_args(&ctx, AA_decBs0, kVd);
  std::vector<std::vector<uint32_t>> got;
  for (const auto& m : doubles.calls_of("sceMpegSetDecodeMode")) got.push_back({m.a[1], m.a[2], m.a[3]});
  EXPECT_EQ(got, (std::vector<std::vector<uint32_t>>{{0xFFFFFFFF, 0xFFFFFFFF, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}}));
  EXPECT_EQ(mem_read32(kVd + kSkipping), 0u);
}

// Without sound there is nothing to catch up with: every picture is decoded, the skew unread.
TEST_F(MovieDecoderTest, AMovieWithoutSoundNeverSkips) {
  AA_isWithAudio = 0;
  pictures_left = 13;
  skews = {5};
  call_game_args(&ctx, AA_decBs0, kVd);
  EXPECT_TRUE(doubles.calls_of("sceMpegSetDecodeMode").empty());
  EXPECT_TRUE(doubles.calls_of("AA_syncGetSkew").empty());
  EXPECT_EQ(decoded, 13);
}

// A decoder record outside the game's memory (a low word, memory's end) is no movie: the loop
// ends at once as one that cannot be shown, and nothing is written through it.
TEST_F(MovieDecoderTest, ADecoderRecordOutsideTheGamesMemoryEndsTheMovieUnwritten) {
  for (const GuestAddr vd : {GuestAddr{5}, GuestAddr{kGuestRamBytes - 16}}) {
    SCOPED_TRACE(vd);
    doubles.clear_calls();
    pictures_left = 2;
    test::LogCapture log;
    call_game_args(&ctx, AA_decBs0, vd);
    EXPECT_EQ(ctx.v0_s32(), -1);
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(log.count("lies outside the game's memory: the movie ends"), 1);
  }
}

TEST_F(MovieDecoderTest, AbortWhileTheRingIsFullCommitsOneMore) {
  ctx.set_a0(kVoBuf);
  ctx.set_r64(kA1, 1);
  call_game(&ctx, AA_voBufIncCount);
  call_game(&ctx, AA_voBufIncCount);  // both slots hold pictures
  pictures_left = 5;
  AA_FadeInCount = 40;
  on_yield = [] { mem_write32(kVd + kState, 1); };  // the player skips while the decoder waits for a slot
  call_game_args(&ctx, AA_decBs0, kVd);
  EXPECT_EQ(static_cast<int32_t>(ctx.v0()), -1);
  EXPECT_EQ(decoded, 1);
  EXPECT_EQ(AA_FadeInCount.get(), 0);
  EXPECT_EQ(doubles.calls_of("printf").at(0).a[0], 0x01935720u);
  EXPECT_EQ(names().back(), "sceMpegReset");
}

// A picture that did not come (the decoder's end of stream, -1) is not published: the slot
// stays free and the loop ends with the decoder; with no picture at all the log says so.
TEST_F(MovieDecoderTest, APictureThatDidNotComeIsNotPublished) {
  test::LogCapture log;
  bool ended = false;
  doubles.stub("sceMpegIsEnd", [&](Ctx* c, RecordedCall&) { c->set_v0(ended ? 1 : 0); });
  doubles.stub("sceMpegGetPicture", [&](Ctx* c, RecordedCall&) {
    ended = true;
    c->set_v0_64(~0ull);
  });
  call_game_args(&ctx, AA_decBs0, kVd);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(mem_read32(kVoBuf + vo_buf::kCount), 0u);
  EXPECT_EQ(mem_read32(kVoBufTag + vo_tag::kStatus), 0u);
  EXPECT_TRUE(doubles.calls_of("AA_setImageTag").empty());
  EXPECT_TRUE(doubles.calls_of("AA_TestRead").empty());
  EXPECT_EQ(doubles.calls_of("ErrMessage").at(0).a[0], 0x01935740u);
  EXPECT_EQ(log.count("the stream ended before its first picture"), 1);
}

// The decoder is lent only the macroblocks of its slot's region (256 KiB a row of the memory
// table), and a picture the slot or its packets cannot hold ends the movie at once with a line
// naming its size; nothing of it is published.
TEST_F(MovieDecoderTest, APictureItsSlotCannotHoldEndsTheMovie) {
  struct Case {
    int32_t rows;          // rows of the region that feeds slot 0's word; 0 = no region names it
    int32_t w, h;
    uint32_t lent;         // macroblocks passed to the decoder
    const char* line;      // empty: the picture is published
  } cases[] = {
      {0, 512, 448, 1024, ""},
      {4, 512, 448, 1024, ""},
      {2, 512, 448, 512, "a picture of 512x448 needs 896 macroblocks, its slot holds 512"},
      {2, 320, 240, 512, ""},
      {2, 4095, 4095, 512, "a picture of 4095x4095 needs 65536 macroblocks"},
      {2, 0, 0, 512, "a picture of 0x0 is smaller than one 16 x 16 piece"},
      {2, 8, 240, 512, "a picture of 8x240 is smaller than one 16 x 16 piece"},
      {-1, 64, 48, 0, "a picture of 64x48 needs 12 macroblocks, its slot holds 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    doubles.clear_calls();
    call_game_args(&ctx, AA_voBufReset, kVoBuf);
    mem_write32(kVoBufTag + vo_tag::kStatus, 0);
    for (uint32_t e = 0; e < movie_use_bank::kEntries; ++e) mem_write32(movie_use_bank::entry(e) + movie_use_bank::kVariable, 0);
    if (c.rows != 0) {
      mem_write32(movie_use_bank::entry(2) + movie_use_bank::kVariable, 0x00600000);
      mem_write32(movie_use_bank::entry(2) + movie_use_bank::kRows, static_cast<uint32_t>(c.rows));
    }
    test::LogCapture log;
    pictures_left = 1;
    doubles.stub("sceMpegGetPicture", [&](Ctx* x, RecordedCall&) {
      mem_write32(kVd + kWidth, static_cast<uint32_t>(c.w));
      mem_write32(kVd + kHeight, static_cast<uint32_t>(c.h));
      mem_write32(kVd + kFrameCount, 0);
      --pictures_left;
      x->set_v0(0);
    });
    call_game_args(&ctx, AA_decBs0, kVd);
    EXPECT_EQ(doubles.calls_of("sceMpegGetPicture").at(0).a[2], c.lent);
    const bool published = c.line[0] == 0;
    EXPECT_EQ(mem_read32(kVoBufTag + vo_tag::kStatus), published ? 2u : 0u);
    EXPECT_EQ(doubles.calls_of("AA_setImageTag").size(), published ? 4u : 0u);
    if (!published) {
      EXPECT_EQ(log.count(c.line), 1);
      EXPECT_EQ(static_cast<int32_t>(ctx.v0()), -1);
    }
  }
}

// After the last picture the thread waits for the display to release what the ring holds.
// While the display has not started it lets the main thread run (whose drain starts it); a
// display that releases nothing for 120 frames ends the wait, and an aborted movie whose
// display has not started does not wait. The state is 3 in every case.
TEST_F(MovieDecoderTest, TheWaitForTheDisplayEndsInEveryCase) {
  struct Case {
    const char* what;
    int32_t state;
    bool releases;  // the main thread's turn releases a picture
    int max_turns;
    bool logged;
  } cases[] = {
      {"the display releases the pictures", 2, true, 2, false},
      {"nothing is released", 2, false, 130, true},
      {"aborted before the display started", 1, false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doubles.clear_calls();
    test::LogCapture log;
    decode_ends_with_two_pictures_left(c.state);
    int turns = 0;
    doubles.stub("AA_switchThread", [&](Ctx* x, RecordedCall&) {
      ++turns;
      set_vsync_frame(static_cast<uint32_t>(vsync_frame() + 1));
      if (c.releases) call_game_args(x, AA_voBufDecCount, kVoBuf);
    });
    call_game_args(&ctx, AA_videoDecMain, kVd);
    EXPECT_EQ(mem_read32(kVd + kState), 3u);
    EXPECT_LE(turns, c.max_turns);
    EXPECT_EQ(log.count("the display has released no picture for 120 frames"), c.logged ? 1 : 0);
    // The input the decoder took goes back once the stream ended.
    EXPECT_EQ(doubles.calls_of("AA_viBufAddDMA").size(), c.state == 1 ? 0u : 1u);
  }
  set_vsync_frame(0);
}

// The wait for the display takes its cost from the frame's work share a round at a time: a share
// that gives out ends it where it stands (said once, the state 3, the pictures left unshown),
// after rounds in proportion to the share; a whole share lets it run to its 120 frames.
TEST_F(MovieDecoderTest, TheWaitForTheDisplayTakesItsRoundsFromTheShare) {
  // A clock that stands still: no blank of the spin point opens a fresh share meanwhile (and
  // its sleeps take no time).
  test::StillHostClock clock;
  vsync_tick();
  struct Case {
    const char* what;
    uint64_t share;
    bool spent;
  } cases[] = {{"a share of a thousand units", 1000, true},
               {"a share of two thousand units", 2000, true},
               {"a whole share", kWorkShareUnits, false}};
  int turns_of_a_thousand = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doubles.clear_calls();
    test::LogCapture log;
    decode_ends_with_two_pictures_left(2);
    int turns = 0;
    doubles.stub("AA_switchThread", [&](Ctx*, RecordedCall&) {
      ++turns;
      set_vsync_frame(static_cast<uint32_t>(vsync_frame() + 1));
    });
    work_share_open(c.share);
    const uint64_t taken = work_share_taken_total();
    call_game_args(&ctx, AA_videoDecMain, kVd);
    const bool spent = work_share_spent();
    const uint64_t took = work_share_taken_total() - taken;
    work_share_open();
    EXPECT_EQ(spent, c.spent);
    EXPECT_EQ(mem_read32(kVd + kState), 3u);
    EXPECT_EQ(log.count("the frame's work share is spent: 2 pictures are not waited for"), c.spent ? 1 : 0);
    EXPECT_EQ(log.count("the display has released no picture for 120 frames"), c.spent ? 0 : 1);
    EXPECT_EQ(mem_read32(kVoBuf + vo_buf::kCount), 2u);  // the pictures stay in the ring
    if (c.spent) {
      EXPECT_GT(turns, 0);
      EXPECT_LT(turns, 120);
      if (c.share == 1000) turns_of_a_thousand = turns;
      else EXPECT_NEAR(turns, 2 * turns_of_a_thousand, 1);
    } else {
      // Every round took its units: 120 frames of rounds cost more than the first share held.
      EXPECT_GE(turns, 120);
      EXPECT_GT(took, uint64_t{1000} * 120 / static_cast<uint64_t>(std::max(turns_of_a_thousand, 1)));
    }
  }
  set_vsync_frame(0);
}

// A stream that never ends whose pictures never come, or a display that never frees a slot:
// each round of the decoder's loop, and of its wait for a slot, takes its units, so that on a
// clock whose blanks never come the movie stops where the share is spent, as an abort stops it.
TEST_F(MovieDecoderTest, ADecoderThatNeverEndsStopsWhereTheShareEnds) {
  test::StillHostClock clock;
  constexpr uint64_t kRounds = 1000;
  // Turns far past the share's rounds: the loop went on without taking; the player then
  // aborts, which ends both loops, so that the case fails rather than hangs.
  constexpr int kRunaway = 50 * static_cast<int>(kRounds);
  struct Case {
    const char* what;
    bool slots_full;  // the display holds both slots and frees neither
  } cases[] = {{"pictures that never come", false}, {"a display that never frees a slot", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doubles.clear_calls();
    call_game_args(&ctx, AA_voBufReset, kVoBuf);
    mem_write32(kVd + kState, 0);
    AA_isCountVblank = 0;
    if (c.slots_full) {
      for (int k = 0; k < 2; ++k) {
        ctx.set_a0(kVoBuf);
        ctx.set_r64(kA1, 1);
        call_game(&ctx, AA_voBufIncCount);
      }
    }
    doubles.stub("sceMpegIsEnd", 0);
    doubles.stub("sceMpegGetPicture", [](Ctx* x, RecordedCall&) { x->set_v0_64(~0ull); });
    int turns = 0;
    doubles.stub("AA_switchThread", [&](Ctx*, RecordedCall&) {
      if (++turns == kRunaway) mem_write32(kVd + kState, 1);
    });
    work_share_open(kRounds * kMovieRoundUnits);
    call_game_args(&ctx, AA_decBs0, kVd);
    const bool spent = work_share_spent();
    work_share_open();
    EXPECT_EQ(static_cast<int32_t>(ctx.v0()), -1);
    EXPECT_TRUE(spent);
    EXPECT_LT(turns, kRunaway);
    EXPECT_LE(turns, static_cast<int>(kRounds));
    EXPECT_EQ(mem_read32(kVd + kState), 0u) << "stopped by the share, not by an abort";
    EXPECT_EQ(names().back(), "sceMpegReset");
  }
}

// An output ring whose count no slot holds, or whose slots' tags lie outside the game's memory,
// has no picture for the display to release: the thread does not wait for one.
TEST_F(MovieDecoderTest, ARingThatHoldsNoPictureIsNotWaitedFor) {
  struct Case {
    const char* what;
    int32_t count, slots;
    GuestAddr tags;
  } cases[] = {
      {"more pictures than slots", 3, 2, kVoBufTag},
      {"a negative count", -1, 2, kVoBufTag},
      {"a count in a ring of no slots", 1, 0, kVoBufTag},
      {"tags at null", 2, 2, 0},
      {"more slots than memory holds", 2, 0x7FFFFFFF, kVoBufTag},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::LogCapture log;
    set_vsync_frame(0);
    AA_isCountVblank = 0;
    doubles.stub("AA_viBufReset", 1).stub("AA_viBufAddDMA", 1);
    doubles.stub("AA_decBs0", [&](Ctx* x, RecordedCall&) {
      mem_write32(kVoBuf + vo_buf::kCount, static_cast<uint32_t>(c.count));
      mem_write32(kVoBuf + vo_buf::kSize, static_cast<uint32_t>(c.slots));
      mem_write32(kVoBuf + vo_buf::kTags, c.tags);
      x->set_v0(1);
    });
    int turns = 0;
    doubles.stub("AA_switchThread", [&](Ctx*, RecordedCall&) { ++turns; });
    call_game_args(&ctx, AA_videoDecMain, kVd);
    EXPECT_EQ(turns, 0);
    EXPECT_EQ(mem_read32(kVd + kState), 3u);
    EXPECT_EQ(log.count("none is waited for"), 1);
  }
  mem_write32(kVoBuf + vo_buf::kSize, 2);
  mem_write32(kVoBuf + vo_buf::kTags, kVoBufTag);
}

TEST_F(MovieDecoderTest, FadeColourFromTheCountdown) {
  for (uint32_t k = 0; k < 4; ++k) mem_write32(kVoBuf + 56 + 4 * k, kColours + 4 * k);
  struct Case {
    int32_t mode, count;
    uint32_t colour;
  };
  for (const Case& c : {Case{1, 59, 0x80FBFBFB}, Case{1, 30, 0x80808080}, Case{1, 0, 0x80000000},
                        Case{1, 60, 0x80FFFFFF}, Case{2, 60, 0x01000000}, Case{2, 30, 0x40000000},
                        Case{2, 0, 0x80000000}, Case{0, 30, 0x80000000}, Case{1, -5, 0x80000000}}) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.count));
    AA_MvInWhite = c.mode;
    AA_FadeInCount = c.count;
    mem_write32(kVoBuf + vo_buf::kDisplayReady, 1);
    doubles.clear_calls();
    call_game(&ctx, AA_ChangeFedeInPlene);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(mem_read32(kColours + 4 * k), c.colour);
    EXPECT_EQ(doubles.names(), (std::vector<std::string>{"FlushCache"}));
  }
  mem_write32(kVoBuf + vo_buf::kDisplayReady, 0);
  mem_write32(kColours, 7);
  call_game(&ctx, AA_ChangeFedeInPlene);
  EXPECT_EQ(mem_read32(kColours), 7u);
}

TEST_F(MovieDecoderTest, CreateRegistersTheCallbacksAndFlushAppendsTheMarker) {
  for (const char* n : {"sceMpegCreate", "sceMpegAddCallback", "CreateSema", "WaitSema", "SignalSema", "AA_setD4_CHCR",
                        "sceMpegDelete", "DeleteSema"})
    doubles.stub(n, 0);
  call_game_args(&ctx, AA_videoDecCreate, kVd, 0x00A00000, 0x121768, 0x01000000, 0x00F00000, 256, 0x00E00000, 512);
  EXPECT_EQ(ctx.v0(), 1u);
  const auto create = doubles.calls_of("sceMpegCreate").at(0);
  EXPECT_EQ((std::vector<uint32_t>{create.a[0], create.a[1], create.a[2]}),
            (std::vector<uint32_t>{kVd, 0x00A00000, 0x121768}));
  std::vector<std::vector<uint32_t>> got;
  for (const auto& c : doubles.calls_of("sceMpegAddCallback")) got.push_back({c.a[0], c.a[1], c.a[2], c.a[3]});
  EXPECT_EQ(got, (std::vector<std::vector<uint32_t>>{{kVd, 0, 0x018C1730, 0}, {kVd, 1, 0x018C1700, 0},
                                                      {kVd, 2, 0x018C16E0, 0}, {kVd, 3, 0x018C16C0, 0},
                                                      {kVd, 5, 0x018C1680, 0}}));
  EXPECT_EQ(mem_read32(kViBuf + vi_buf::kN), 256u);

  mem_write32(0x01939C50, 0xB7010000);
  doubles.stub("AA_cpy2area", [](Ctx* c, RecordedCall& call) {
    call.extra.push_back(mem_read32(c->t0()));
    c->set_v0(4);
  });
  struct Case {
    int32_t state_before, dma_n, state_after;
    uint32_t result;
  };
  for (const Case& c : {Case{0, 0, 2, 1}, Case{1, 0, 1, 1}, Case{3, 0, 3, 1}, Case{0, 254, 0, 0}}) {
    mem_write32(kVd + kState, static_cast<uint32_t>(c.state_before));
    mem_write32(kViBuf + vi_buf::kDmaN, static_cast<uint32_t>(c.dma_n));
    mem_write32(kViBuf + vi_buf::kPending, 100);
    doubles.clear_calls();
    call_game_args(&ctx, AA_videoDecFlush, kVd);
    EXPECT_EQ(ctx.v0(), c.result);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kVd + kState)), c.state_after);
    if (c.result == 1) {
      const auto copy = doubles.calls_of("AA_cpy2area").at(0);
      EXPECT_EQ(copy.a[0], 0x21000000u + 100);  // the uncached view of the write position
      EXPECT_EQ(copy.t[1], 4u);
      EXPECT_EQ(copy.extra.at(0), 0xB7010000u);
      EXPECT_EQ(static_cast<int32_t>(mem_read32(kViBuf + vi_buf::kPending)), 2048);  // 104 rounded up
    } else {
      EXPECT_TRUE(doubles.calls_of("AA_cpy2area").empty());
    }
  }
  mem_write32(kVd + kState, 2);
  call_game_args(&ctx, AA_videoDecSetState, kVd, 3);
  EXPECT_EQ(ctx.v0(), 2u);
  call_game_args(&ctx, AA_videoDecGetState, kVd);
  EXPECT_EQ(ctx.v0(), 3u);
}

// A decoder record that does not lie in the game's memory has no input to end: nothing is
// put into a ring and its state word is not written.
TEST_F(MovieDecoderTest, FlushOfAnAbsentDecoderWritesNothing) {
  doubles.stub("AA_viBufBeginPut", [](Ctx* c, RecordedCall&) {  // room for the marker
    mem_write32(c->a1(), 0x01000000);
    mem_write32(c->a2(), 2048);
    mem_write32(c->a3(), 0x01000000);
    mem_write32(c->t0(), 0);
  });
  for (const char* n : {"AA_cpy2area", "AA_viBufEndPut", "AA_viBufFlush"}) doubles.stub(n, 4);
  for (const GuestAddr vd : {GuestAddr{0}, GuestAddr{0x10}, GuestAddr{0x000FFFF0}, GuestAddr{0x01FFFF80}}) {
    SCOPED_TRACE(vd);
    const GuestAddr state = (vd + kState) & (kGuestRamBytes - 1);
    mem_write32(state, 0);
    doubles.clear_calls();
    call_game_args(&ctx, AA_videoDecFlush, vd);
    EXPECT_EQ(ctx.v0(), 0u);
    EXPECT_TRUE(doubles.names().empty());
    EXPECT_EQ(mem_read32(state), 0u);
  }
}

TEST_F(MovieDecoderTest, CallbacksReachTheRing) {
  doubles.stub("AA_viBufAddDMA", 0);
  doubles.stub("AA_viBufGetTs", [](Ctx* c, RecordedCall&) {
    mem_write64(c->a1(), 4500);
    mem_write64(c->a1() + 8, ~uint64_t{0});
  });
  doubles.clear_calls();
  call_game_args(&ctx, AA_mpegNodata, kVd, 0x00700000, 0);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(names(), (std::vector<std::string>{"AA_switchThread", "AA_viBufAddDMA"}));
  EXPECT_EQ(doubles.calls_of("AA_viBufAddDMA").at(0).a[0], kViBuf);
  mem_write64(0x00700008, 0);
  call_game_args(&ctx, AA_mpegTS, kVd, 0x00700000, 0);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(mem_read64(0x00700008), 4500u);
  EXPECT_EQ(mem_read64(0x00700010), ~uint64_t{0});
  mem_write32(0x00700004, 0x01234560);
  call_game_args(&ctx, AA_mpegError, kVd, 0x00700000, 0);
  EXPECT_EQ(doubles.calls_of("printf").back().a[1], 0x01234560u);
  EXPECT_EQ(ctx.sp(), 0x01F00000u);
}

}  // namespace
}  // namespace gm3::game
