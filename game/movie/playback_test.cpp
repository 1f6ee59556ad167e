#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/main/life_cycle.h"
#include "game/movie/movie.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/utilities.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/log_capture.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/still_clock.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using test::RecordedCall;
using Names = std::vector<std::string>;

constexpr GuestAddr kPath = 0x00400000;
constexpr GuestAddr kFadeBuffer = 0x00700000;
constexpr GuestAddr kColourWord = 0x00700040;
constexpr uint16_t kSkipButton = 0x0040, kAltButton = 0x0020;

bool contains(const Names& names, const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); }
size_t index_of(const Names& names, const std::string& n) {
  return static_cast<size_t>(std::find(names.begin(), names.end(), n) - names.begin());
}

class MoviePlaybackTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    ctx.set_gp(kGameGp);
    mem_write16(kKeyMap + 22, kSkipButton);
    mem_write16(kKeyMap + 40, kAltButton);
    AA_isWithAudio = 1;
    movie_decoder_thread_reset_for_tests();  // no decoder thread of an earlier test has ended here
  }

  // The main loop over a stream of `bytes`: the decoder ends after `passes` passes, each pass
  // decoding one more picture; the demultiplexer takes all the ring holds.
  void stub_main_loop(int32_t bytes, int passes) {
    mem_write32(kStrFile + str_file::kSize, static_cast<uint32_t>(bytes));
    mem_write32(kReadBuf + read_buf::kData, 0x00800000);
    mem_write32(kReadBuf + read_buf::kSize, read_buf::kRingBytes);
    passes_left = passes;
    doubles.stub("AA_videoDecGetState", [this](Ctx* c, RecordedCall&) {
      c->set_v0(passes_left <= 0 || mem_read32(kVideoDec + video_dec::kState) == video_dec::kAbort ? 3 : 0);
    });
    doubles.stub("gaPadRead", [this](Ctx* c, RecordedCall&) {
      mem_write16(kPad + 4, pad_trg.empty() ? 0 : pad_trg.front());
      if (!pad_trg.empty()) pad_trg.erase(pad_trg.begin());
      c->set_v0(0);
    });
    doubles.stub("AA_readBufBeginPut", [this](Ctx* c, RecordedCall&) {
      mem_write32(c->a1(), 0x00800000);
      c->set_v0(static_cast<uint32_t>(room));
    });
    doubles.stub("AA_strFileRead", [this](Ctx* c, RecordedCall&) {
      const int32_t left = static_cast<int32_t>(mem_read32(kStrFile + str_file::kSize)) - read_so_far;
      const int32_t got = std::min<int32_t>(left, static_cast<int32_t>(c->a2()));
      read_so_far += got;
      c->set_v0(static_cast<uint32_t>(got));
    });
    doubles.stub("AA_readBufEndPut", [this](Ctx*, RecordedCall& r) { ring_held += static_cast<int32_t>(r.a[1]); });
    doubles.stub("RotateThreadReadyQueue", [this](Ctx* c, RecordedCall&) {
      --passes_left;
      mem_write32(kVideoDec + video_dec::kFrameCount, mem_read32(kVideoDec + video_dec::kFrameCount) + 1);
      c->set_v0(0);
    });
    doubles.stub("AA_readBufBeginGet", [this](Ctx* c, RecordedCall&) {
      mem_write32(c->a1(), 0x00800000);
      c->set_v0(static_cast<uint32_t>(ring_held));
    });
    doubles.stub("sceMpegDemuxPssRing", [this](Ctx* c, RecordedCall& r) {
      r.extra.push_back(c->t0());
      c->set_v0(std::min(c->a2(), demux_limit));
    });
    doubles.stub("AA_readBufEndGet", [this](Ctx*, RecordedCall& r) { ring_held -= static_cast<int32_t>(r.a[1]); });
    doubles.stub("AA_voBufIsFull", [this](Ctx* c, RecordedCall&) {
      c->set_v0(mem_read32(kVideoDec + video_dec::kFrameCount) >= 2 ? 1 : 0);
    });
    doubles.stub("AA_audioDecIsPreset", 1);
    doubles.stub("AA_cpuCycles", [this](Ctx* c, RecordedCall&) {
      c->set_v0(cycles);
      cycles += 4000000;
    });
    doubles.stub("AA_videoDecFlush", 1);
    doubles.stub("AA_videoDecIsFlushed", 1);
    doubles.stub("sceMpegIsEnd", 1);  // the decoder has met the stream's end
    doubles.stub("AA_videoDecAbort", [](Ctx* c, RecordedCall&) { mem_write32(c->a0() + video_dec::kState, 1); });
    for (const char* n : {"AA_audioDecSendToIOP", "AA_startDisplay", "AA_audioDecStart", "AA_audioDecReset",
                          "ssTrigRegisterEvent"})
      doubles.stub(n, 0);
    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, RecordedCall&) { c->set_v0(c->a0() == 98 ? event98 : 0); });
  }
  void read_mpeg() { call_game_args(&ctx, readMpeg, kVideoDec, kReadBuf, kStrFile); }

  test::GameDoubles doubles;
  int passes_left = 0;
  int32_t room = 0x60000, ring_held = 0, read_so_far = 0;
  uint32_t cycles = 0xFFF00000u;  // the busy wait runs across the counter's wrap
  uint32_t event98 = 0;
  uint32_t demux_limit = 0xFFFFFFFFu;  // bytes the demultiplexer takes per call
  std::vector<uint16_t> pad_trg;
};

TEST_F(MoviePlaybackTest, MainLoopReadsInPiecesStartsThePictureOnceAndDrains) {
  stub_main_loop(0x28000, 6);
  read_mpeg();
  EXPECT_EQ(ctx.v0(), 1u);
  const auto reads = doubles.calls_of("AA_strFileRead");
  ASSERT_EQ(reads.size(), 3u);  // 64 KiB, 64 KiB, then the rest; never more than was left
  for (const auto& r : reads) EXPECT_EQ(r.a[2], 0x10000u);
  EXPECT_EQ(read_so_far, 0x28000);
  const auto demux = doubles.calls_of("sceMpegDemuxPssRing");
  ASSERT_FALSE(demux.empty());
  EXPECT_EQ(demux[0].a[3], 0x00800000u);  // the ring's base and size, so packets may wrap
  EXPECT_EQ(demux[0].extra[0], static_cast<uint64_t>(read_buf::kRingBytes));
  EXPECT_EQ(doubles.calls_of("AA_startDisplay").size(), 1u);
  EXPECT_EQ(doubles.calls_of("AA_startDisplay")[0].a[0], 1u);
  const Names n = doubles.names();
  // The sound starts 12,145,467 cycles after the picture, across the counter's wrap.
  const size_t start = index_of(n, "AA_startDisplay");
  EXPECT_EQ(n[start + 1], "AA_cpuCycles");
  EXPECT_EQ(std::count(n.begin() + static_cast<long>(start), n.end(), "AA_cpuCycles"), 5);
  EXPECT_EQ(n[index_of(n, "AA_audioDecStart") - 1], "AA_cpuCycles");
  EXPECT_LT(index_of(n, "AA_videoDecFlush"), index_of(n, "AA_audioDecReset"));
  EXPECT_EQ(n.back(), "AA_audioDecReset");
}

TEST_F(MoviePlaybackTest, PictureWaitsForTheStartCountdownAndWithoutSoundStartsAtOnce) {
  stub_main_loop(0x10000, 10);
  demux_limit = 0x2000;
  AA_isWithAudio = 0;
  AA_WaitCount = 1;
  doubles.stub("AA_audioDecIsPreset", 0);  // not asked without sound
  int pass = 0;
  doubles.stub("AA_audioDecSendToIOP", [&](Ctx*, RecordedCall&) {
    if (++pass == 4) AA_WaitCount = 0;
  });
  read_mpeg();
  const Names n = doubles.names();
  EXPECT_EQ(doubles.calls_of("AA_startDisplay").size(), 1u);
  EXPECT_FALSE(contains(n, "AA_cpuCycles"));
  EXPECT_FALSE(contains(n, "AA_audioDecStart"));
  EXPECT_FALSE(contains(n, "AA_audioDecReset"));
  EXPECT_FALSE(contains(n, "AA_audioDecIsPreset"));
  // Started in the fourth pass, right after its sound step.
  int sends = 0;
  for (const auto& name : n) {
    if (name == "AA_audioDecSendToIOP") ++sends;
    if (name == "AA_startDisplay") break;
  }
  EXPECT_EQ(sends, 4);
}

// A stream used up before two pictures were decoded never enters the loop, or leaves it with
// the picture not started: the flush and the drain start it once both pictures are there, and
// the drain ends only when the decoder has met the end and the display has released every
// picture.
TEST_F(MoviePlaybackTest, ShortStreamFlushesStartsThePictureInTheDrainAndWaitsForTheDisplay) {
  stub_main_loop(4, 1000);
  int flushes = 0;
  // The decoder thread runs once before the first flush (the loop made no pass), and twice
  // more while the flush finds no room.
  doubles.stub("AA_videoDecFlush", [&](Ctx* c, RecordedCall&) { c->set_v0(++flushes == 2 ? 1 : 0); });
  doubles.stub("AA_videoDecIsFlushed", [](Ctx* c, RecordedCall&) {
    c->set_v0(mem_read32(kVideoDec + video_dec::kFrameCount) >= 3 ? 1 : 0);  // the decoder's input is done
  });
  int shown_after_start = -1;  // the display releases the pictures a few passes after its start
  doubles.stub("AA_startDisplay", [&](Ctx*, RecordedCall&) { shown_after_start = 0; });
  doubles.stub("AA_voBufIsEmpty", [&](Ctx* c, RecordedCall&) {
    c->set_v0(shown_after_start >= 0 && ++shown_after_start > 3 ? 1 : 0);
  });
  read_mpeg();
  const Names n = doubles.names();
  EXPECT_FALSE(contains(n, "AA_strFileRead"));
  EXPECT_FALSE(contains(n, "sceMpegDemuxPssRing"));
  ASSERT_EQ(doubles.calls_of("AA_startDisplay").size(), 1u);
  // Started in the drain (the two pictures came with the third pass), the sound after it.
  EXPECT_LT(index_of(n, "AA_videoDecIsFlushed"), index_of(n, "AA_startDisplay"));
  EXPECT_LT(index_of(n, "AA_startDisplay"), index_of(n, "AA_audioDecStart"));
  EXPECT_EQ(shown_after_start, 4);
  // The sound is fed at every pass of the flush and the drain, after the start too.
  EXPECT_EQ(std::count(n.begin(), n.end(), "AA_audioDecSendToIOP"), std::count(n.begin(), n.end(), "RotateThreadReadyQueue"));
  EXPECT_TRUE(contains(Names(n.begin() + static_cast<long>(index_of(n, "AA_audioDecStart")), n.end()), "AA_audioDecSendToIOP"));
  EXPECT_EQ(n.back(), "AA_audioDecReset");
  EXPECT_EQ(n[n.size() - 3], "AA_voBufIsEmpty");
  EXPECT_EQ(n[n.size() - 2], "sceMpegIsEnd");
}

// A stream whose rest can never be used ends the main loop after two seconds of frames
// without progress, and the flush and drain follow; a wait shorter than that goes on.
TEST_F(MoviePlaybackTest, AStreamThatStopsMovingEndsTheLoopAfterTwoSecondsOfFrames) {
  struct Case {
    const char* name;
    bool short_reads;        // the file reads nothing more after its first piece
    uint32_t demux_keeps;    // bytes the demultiplexer leaves of what the ring holds
    int refusing_frames;     // frames the demultiplexer first takes nothing (a full ring)
    bool ends_by_stall;
  } cases[] = {
      {"file reads short", true, 0, 0, true},
      {"nothing can be demultiplexed", false, 0xFFFFFFFFu, 0, true},
      {"a cut pack at the end is never taken", false, 100, 0, true},
      {"a full ring for 100 frames", false, 0, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doubles.clear_calls();
    ring_held = read_so_far = 0;
    test::LogCapture log;
    stub_main_loop(0x30000, 1000000);
    set_vsync_frame(0);
    int rotations = 0;
    doubles.stub("RotateThreadReadyQueue", [&](Ctx* x, RecordedCall&) {
      ++rotations;
      set_vsync_frame(static_cast<uint32_t>(vsync_frame() + 1));
      x->set_v0(0);
    });
    if (c.short_reads) {
      doubles.stub("AA_strFileRead", [&](Ctx* x, RecordedCall&) {
        const int32_t got = read_so_far == 0 ? 0x10000 : 0;
        read_so_far += got;
        x->set_v0(static_cast<uint32_t>(got));
      });
    }
    doubles.stub("sceMpegDemuxPssRing", [&](Ctx* x, RecordedCall&) {
      const bool refuse = static_cast<int>(vsync_frame()) < c.refusing_frames;
      x->set_v0(refuse || x->a2() <= c.demux_keeps ? 0 : x->a2() - c.demux_keeps);
    });
    read_mpeg();
    EXPECT_EQ(log.count("cannot be read or demultiplexed"), c.ends_by_stall ? 1 : 0);
    if (c.ends_by_stall) {
      EXPECT_LT(rotations, 200);
    } else {
      EXPECT_EQ(read_so_far, 0x30000);  // ended as the whole stream was demultiplexed
    }
    const Names n = doubles.names();
    EXPECT_TRUE(contains(n, "AA_videoDecFlush"));
    EXPECT_EQ(n.back(), "AA_audioDecReset");
  }
  set_vsync_frame(0);
}

TEST_F(MoviePlaybackTest, SkipRules) {
  struct Case {
    const char* what;
    uint32_t event98, stop_ok, demo_set, demo_flag;
    uint16_t trg;
    bool skipped;
  };
  const Case cases[] = {
      {"allowed, skip button", 0, 1, 0, 0, kSkipButton, true},
      {"allowed, other button", 0, 1, 0, 0, kAltButton, true},
      {"allowed, no button", 0, 1, 0, 0, 0x0001, false},
      {"not allowed", 0, 0, 0, 0, kSkipButton | kAltButton, false},
      {"demo skip set: skip button", 0, 0, 1, 0, kSkipButton, true},
      {"demo skip set: other button", 0, 0, 1, 0, kAltButton, false},
      {"demo rules, flag clear", 1, 0, 0, 0, kSkipButton, true},
      {"demo rules, other button", 1, 1, 0, 0, kAltButton, false},
      {"demo rules, flag set", 1, 1, 1, 1, kSkipButton, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    doubles.clear_calls();
    mem_write32(kVideoDec + video_dec::kState, 0);
    mem_write32(kVideoDec + video_dec::kFrameCount, 16);
    AA_MovieAbortFlag = 0;
    event98 = k.event98;
    AA_MovieStopOkFlag = static_cast<int32_t>(k.stop_ok);
    DEMO_SKIP_SET = k.demo_set;
    DEMO_SKIP_FLAG = k.demo_flag;
    stub_main_loop(0x100000, 1);
    pad_trg = {k.trg};
    read_mpeg();
    EXPECT_EQ(AA_MovieAbortFlag.get(), k.skipped ? 1u : 0u);
    EXPECT_EQ(doubles.calls_of("AA_videoDecAbort").size(), k.skipped ? 1u : 0u);
    const auto events = doubles.calls_of("ssTrigRegisterEvent");
    ASSERT_EQ(events.size(), k.skipped ? 1u : 0u);
    if (k.skipped) {
      EXPECT_EQ((std::vector<uint32_t>{events[0].a[0], events[0].a[1]}), (std::vector<uint32_t>{160, 1}));
    }
  }
}

TEST_F(MoviePlaybackTest, NoSkipInTheFirstPicturesNorTwice) {
  AA_MovieStopOkFlag = 1;
  DEMO_SKIP_SET = 1;  // both rules would skip
  stub_main_loop(0x100000, 100);
  mem_write32(kVideoDec + video_dec::kFrameCount, 14);
  pad_trg = {kSkipButton, kSkipButton};  // seen at 14 and 15 pictures
  doubles.stub("AA_videoDecAbort", 0);   // the decoder goes on after the skip
  doubles.stub("AA_videoDecGetState", [this](Ctx* c, RecordedCall&) { c->set_v0(passes_left <= 96 ? 3 : 0); });
  read_mpeg();
  EXPECT_EQ(AA_MovieAbortFlag.get(), 0u);
  AA_MovieAbortFlag = 0;
  doubles.clear_calls();
  passes_left = 100;
  mem_write32(kVideoDec + video_dec::kFrameCount, 16);
  pad_trg = {kSkipButton, kSkipButton, kSkipButton};
  read_mpeg();
  EXPECT_EQ(AA_MovieAbortFlag.get(), 1u);
  EXPECT_EQ(doubles.calls_of("AA_videoDecAbort").size(), 1u);  // one skip, whatever follows
  EXPECT_EQ(doubles.calls_of("ssTrigRegisterEvent").size(), 1u);
}

// After the stream's end the flush and the drain wait for the decoder a bounded number of
// frames: one that takes no input, or gives no picture, is stopped with a line saying so. The
// skip button is read there as in the loop, and a skip ends a stalled flush or drain at once.
TEST_F(MoviePlaybackTest, AStalledFlushOrDrainEndsWithItsLineAndTheSkipEndsEitherAtOnce) {
  struct Case {
    const char* name;
    bool flush_takes_nothing;
    int skip_at_read;  // the pad read that sees the skip button; 0 = none
    const char* line;  // empty: no line
    int max_rotations;
  } cases[] = {
      {"a flush that finds no room", true, 0, "has taken no input for 300 frames", 310},
      {"a drain without progress", false, 0, "has given no picture for 300 frames", 310},
      {"a skip in the stalled drain", false, 10, "", 12},
      {"a skip in the stalled flush", true, 10, "", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doubles.clear_calls();
    test::LogCapture log;
    stub_main_loop(4, 1000000);  // a stream the loop never enters; the decoder never finishes by itself
    set_vsync_frame(0);
    AA_MovieAbortFlag = 0;
    AA_MovieStopOkFlag = 1;
    mem_write32(kVideoDec + video_dec::kState, 0);
    mem_write32(kVideoDec + video_dec::kFrameCount, 20);  // past the pictures that cannot be skipped
    int rotations = 0, reads = 0;
    doubles.stub("RotateThreadReadyQueue", [&](Ctx* x, RecordedCall&) {
      ++rotations;
      set_vsync_frame(static_cast<uint32_t>(vsync_frame() + 1));
      x->set_v0(0);
    });
    doubles.stub("gaPadRead", [&](Ctx* x, RecordedCall&) {
      mem_write16(kPad + 4, ++reads == c.skip_at_read ? kSkipButton : 0);
      x->set_v0(0);
    });
    doubles.stub("AA_videoDecFlush", c.flush_takes_nothing ? 0 : 1);
    doubles.stub("AA_videoDecIsFlushed", 0);
    doubles.stub("sceMpegIsEnd", 0);
    read_mpeg();
    EXPECT_LE(rotations, c.max_rotations);
    EXPECT_EQ(mem_read32(kVideoDec + video_dec::kState), static_cast<uint32_t>(video_dec::kAbort));
    if (c.line[0] != 0) {
      EXPECT_EQ(log.count(c.line), 1);
      EXPECT_GE(rotations, 300);
      EXPECT_EQ(AA_MovieAbortFlag.get(), 0u);  // stopped, not skipped
    } else {
      EXPECT_EQ(log.count("the decoder has"), 0);
      EXPECT_EQ(AA_MovieAbortFlag.get(), 1u);
      EXPECT_EQ(doubles.calls_of("ssTrigRegisterEvent").size(), 1u);
    }
    EXPECT_EQ(doubles.names().back(), "AA_audioDecReset");
  }
  set_vsync_frame(0);
}

// A stream that stops moving, a flush the decoder never takes or a drain that never progresses
// ends by its frames; on a clock whose blanks never come (no frame passes, so none of them
// does), each of the three loops ends where the frame's share is spent, round by round.
TEST_F(MoviePlaybackTest, EachLoopOfTheReadEndsWhereTheShareEndsWhenNoBlankComes) {
  test::StillHostClock clock;
  constexpr uint64_t kRounds = 1000;
  // Rotations far past the share's rounds: the loop went on without taking; the decoder is
  // then made to finish, which ends every loop, so that the case fails rather than hangs.
  constexpr int kRunaway = 50 * static_cast<int>(kRounds);
  struct Case {
    const char* name;
    int32_t stream_bytes;  // 4: a stream the main loop never enters
    uint32_t flush_result;
  } cases[] = {
      {"a stream that reads and demultiplexes nothing", 0x30000, 1},
      {"a flush the decoder never takes", 4, 0},
      {"a drain that never progresses", 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doubles.clear_calls();
    ring_held = read_so_far = 0;
    test::LogCapture log;
    stub_main_loop(c.stream_bytes, 1000000);
    set_vsync_frame(0);
    mem_write32(kVideoDec + video_dec::kState, 0);
    mem_write32(kVideoDec + video_dec::kFrameCount, 0);
    int rotations = 0;
    doubles.stub("RotateThreadReadyQueue", [&](Ctx* x, RecordedCall&) {
      if (++rotations == kRunaway) passes_left = 0;
      x->set_v0(0);
    });
    doubles.stub("AA_strFileRead", 0);
    doubles.stub("sceMpegDemuxPssRing", 0);
    doubles.stub("AA_videoDecFlush", c.flush_result);
    doubles.stub("AA_videoDecIsFlushed", 0);
    doubles.stub("sceMpegIsEnd", 0);
    work_share_open(kRounds * kMovieReadRoundUnits);
    read_mpeg();
    const bool spent = work_share_spent();
    work_share_open();
    EXPECT_TRUE(spent);
    EXPECT_LT(rotations, kRunaway);
    EXPECT_LE(rotations, static_cast<int>(kRounds) + 1);
    EXPECT_EQ(log.count("the movie ends"), 0) << "no frame passed, so no stall was seen";
    EXPECT_EQ(doubles.names().back(), "AA_audioDecReset");
  }
  set_vsync_frame(0);
}

// ---- The whole AA_movie, its callees recorded -------------------------------------------------

class MovieEndTest : public MoviePlaybackTest {
 protected:
  void SetUp() override {
    MoviePlaybackTest::SetUp();
    for (const char* n : {"IsFSLoading", "IsMltLoading", "AA_MemoryMapSet", "initAll", "AA_test_RamInit",
                          "AA_CleanMojiBuffer", "readMpeg", "AA_endDisplay", "FlushCache", "AA_clearGsMem",
                          "termAll", "_QelFree", "SystemReReset", "AA_MemoryMapFree", "PlayMovieReturnLoad",
                          "FlProc", "FileSoundServer"})
      doubles.stub(n, 0);
    doubles.stub("_QelAlloc", [this](Ctx* c, RecordedCall&) { c->set_v0(fade_buffer); });
    doubles.stub("memset", [](Ctx* c, RecordedCall&) {
      for (uint32_t k = 0; k < c->a2(); ++k) mem_write8(c->a0() + k, static_cast<uint8_t>(c->a1()));
    });
    doubles.stub("AA_ReTagSet", [](Ctx*, RecordedCall&) { AA_FadePackAdr = kColourWord; });
    doubles.stub("sceGsSyncV", [this](Ctx* c, RecordedCall& r) {
      r.extra.push_back(mem_read32(kColourWord));
      c->set_v0(0);
    });
    doubles.stub("tiFade_Start", [](Ctx* c, RecordedCall& r) { r.extra.push_back(static_cast<uint64_t>(c->f(12) * 1000)); });
    controller_val = 0x1234;
  }
  void play() { call_game_args(&ctx, AA_movie, kPath); }
  // The colour word as each fade frame left it.
  std::vector<uint32_t> fade_words() const {
    std::vector<uint32_t> w;
    for (const auto& c : doubles.calls_of("sceGsSyncV")) w.push_back(static_cast<uint32_t>(c.extra[0]));
    return w;
  }
  uint32_t fade_buffer = kFadeBuffer;
};

TEST_F(MovieEndTest, PlayedMovieInOrder) {
  AA_mpegWork = 0x01000000;
  AA_MvInWhite = 1;
  SOUND_STEREO_MONAURAL_BUFF = 1;
  int loading = 2;
  doubles.stub("IsFSLoading", [&](Ctx* c, RecordedCall&) { c->set_v0(loading > 0 ? loading-- : 0); });
  play();
  EXPECT_EQ(ctx.v0(), 0x1234u);
  EXPECT_EQ(AA_SOUND_MODE.get(), 1u);
  EXPECT_EQ(AA_FadeInCount.get(), 60);
  EXPECT_EQ(AA_MoiveMojiFB.get(), 0x011E4000u);
  Names n = doubles.names();
  n.erase(std::remove_if(n.begin(), n.end(), [](const std::string& s) { return s == "sceGsSyncV" || s == "FlushCache"; }),
          n.end());
  EXPECT_EQ(n, (Names{"IsFSLoading", "FlProc", "FileSoundServer", "IsFSLoading", "FlProc", "FileSoundServer",
                      "IsFSLoading", "IsMltLoading", "AA_MemoryMapSet", "initAll", "AA_test_RamInit",
                      "AA_CleanMojiBuffer", "readMpeg", "AA_endDisplay", "_QelAlloc", "memset", "AA_ReTagSet",
                      "AA_clearGsMem", "termAll", "_QelFree", "AA_MemoryMapFree", "PlayMovieReturnLoad"}));
  const auto alloc = doubles.calls_of("_QelAlloc")[0];
  EXPECT_EQ((std::vector<uint32_t>{alloc.a[0], alloc.a[1], alloc.a[2]}), (std::vector<uint32_t>{kHeapSound, 1024, 128}));
  const auto fr = doubles.calls_of("_QelFree")[0];
  EXPECT_EQ(fr.a[1], AA_DISP_TAG.addr());  // the variable's address
  EXPECT_EQ(AA_DISP_TAG.get(), 0u);
  EXPECT_EQ(mem_read32(kFadeBuffer + 1020), 0xFFFFFFFFu);
  EXPECT_EQ(AA_isCountVblank.get(), 0u);
  EXPECT_EQ(AA_FadeOutEnable.get(), 0u);
}

// The wait for the loaders takes its steps from the frame's work share: a loader that never
// finishes ends the wait once the share is spent, and the movie goes on.
TEST_F(MovieEndTest, ALoaderThatNeverFinishesEndsTheWaitWhereTheShareIsSpent) {
  doubles.stub("IsFSLoading", [](Ctx* c, RecordedCall&) { c->set_v0(1); });
  doubles.stub("AA_MemoryMapSet", [](Ctx* c, RecordedCall&) { c->set_v0(1); });
  work_share_open(10'000);
  play();
  const bool spent = work_share_spent();
  work_share_open();
  EXPECT_TRUE(spent);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_GT(doubles.calls_of("FlProc").size(), 0u);
  EXPECT_LT(doubles.calls_of("FlProc").size(), 10'000u);
  EXPECT_EQ(doubles.calls_of("PlayMovieReturnLoad").size(), 1u);
}

TEST_F(MovieEndTest, WorkRegionsAndTheirRowsGoToTheLog) {
  using namespace movie_use_bank;
  const int32_t regions[6][2] = {{10, 2}, {20, 1}, {-1, 3}, {85, 2}, {30, 0}, {40, 1}};
  for (uint32_t i = 0; i < kEntries; ++i) {
    mem_write32(entry(i) + kFirstRow, static_cast<uint32_t>(regions[i][0]));
    mem_write32(entry(i) + kRows, static_cast<uint32_t>(regions[i][1]));
  }
  mem_write32(bank_info_row(10) + kBankState, 1);
  mem_write32(bank_info_row(11) + kBankState, 1002);
  mem_write32(bank_info_row(85) + kBankState, 7);
  test::LogCapture log;
  play();
  EXPECT_EQ(log.count("movie: work region 0: rows 10 to 11 (2), states 1 1002"), 1);
  EXPECT_EQ(log.count("movie: work region 2: rows -1 to 1 (3), states - 0 0"), 1);
  EXPECT_EQ(log.count("movie: work region 3: rows 85 to 86 (2), states 7 -"), 1) << "no row past the table";
  EXPECT_EQ(log.count("movie: work region 4: rows 30 to 29 (0), states none"), 1);
  EXPECT_EQ(log.count("movie: work region"), 6);
}

TEST_F(MovieEndTest, FadeOutColoursPerFrame) {
  struct Case {
    int32_t white;
    uint32_t first, at30, last, fade_type;
  };
  const Case cases[] = {{0, 0x80000000u, 0x40000000u, 0x03000000u, 4}, {1, 0x80010101u, 0x80808080u, 0x80FBFBFBu, 5}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.white);
    doubles.clear_calls();
    AA_MvOutWhite = k.white;
    AA_MvFedeOut2Md = 1;
    play();
    const auto w = fade_words();
    ASSERT_EQ(w.size(), 61u);  // the packet's set-up frame, then 60 fade frames
    EXPECT_EQ(w[1], k.first);
    EXPECT_EQ(w[31], k.at30);
    EXPECT_EQ(w[60], k.last);
    const auto fade = doubles.calls_of("tiFade_Start");
    ASSERT_EQ(fade.size(), 1u);
    EXPECT_EQ(fade[0].a[0], k.fade_type);
    EXPECT_EQ(fade[0].extra[0], 0u);
    const auto clear = doubles.calls_of("AA_clearGsMem")[0];
    const uint32_t c = k.white ? 255 : 0;
    EXPECT_EQ((std::vector<uint32_t>{clear.a[0], clear.a[1], clear.a[2], clear.a[3], clear.t[0]}),
              (std::vector<uint32_t>{c, c, c, 512, 448}));
  }
}

// A fade packet whose colour word lies outside the game's memory (in the kernel's memory) is
// not written: the 60 frames still pass and the fade still starts.
TEST_F(MovieEndTest, AFadeColourWordOutsideTheGamesMemoryIsNotWritten) {
  AA_MvFedeOut2Md = 1;
  for (const uint32_t white : {0u, 1u}) {
    for (const GuestAddr word : {0x0u, 0x618u, 0xFFCu}) {
      SCOPED_TRACE(testing::Message() << white << " " << word);
      doubles.clear_calls();
      AA_MvOutWhite = white;
      doubles.stub("AA_ReTagSet", [word](Ctx*, RecordedCall&) { AA_FadePackAdr = word; });
      for (GuestAddr a = 0; a < 0x1000; a += 4) mem_write32(a, 0x5A5A5A5A);
      play();
      for (GuestAddr a = 0; a < 0x1000; a += 4) ASSERT_EQ(mem_read32(a), 0x5A5A5A5Au) << a;
      EXPECT_EQ(fade_words().size(), 61u);
      EXPECT_EQ(doubles.calls_of("tiFade_Start").size(), 1u);
    }
  }
}

TEST_F(MovieEndTest, CutFadeStillClearsAndNoBufferSkipsBoth) {
  AA_MvFedeOutCut = 1;
  AA_MvOutWhite = 1;
  AA_MvFedeOut2Md = 1;
  play();
  EXPECT_EQ(fade_words().size(), 1u);
  EXPECT_TRUE(doubles.calls_of("tiFade_Start").empty());
  ASSERT_EQ(doubles.calls_of("AA_clearGsMem").size(), 1u);
  EXPECT_EQ(doubles.calls_of("AA_clearGsMem")[0].a[0], 255u);
  EXPECT_EQ(AA_MvFedeOutCut.get(), 0);

  doubles.clear_calls();
  fade_buffer = 0;
  play();
  const Names n = doubles.names();
  EXPECT_FALSE(contains(n, "AA_ReTagSet"));
  EXPECT_FALSE(contains(n, "AA_clearGsMem"));
  EXPECT_FALSE(contains(n, "_QelFree"));
  EXPECT_TRUE(contains(n, "termAll"));
  EXPECT_EQ(n.back(), "PlayMovieReturnLoad");
}

TEST_F(MovieEndTest, OpenFailureAndMissingMemory) {
  mem_write32(kStrFile + str_file::kOpenFailed, 1);
  play();
  Names n = doubles.names();
  EXPECT_FALSE(contains(n, "readMpeg"));
  EXPECT_FALSE(contains(n, "AA_ReTagSet"));
  EXPECT_TRUE(contains(n, "_QelFree"));  // the fade buffer is still given back
  EXPECT_EQ(index_of(n, "SystemReReset"), index_of(n, "_QelFree") + 1);
  EXPECT_LT(index_of(n, "termAll"), index_of(n, "SystemReReset"));
  EXPECT_EQ(n.back(), "PlayMovieReturnLoad");

  // Without work memory nothing is set up; the banks already ended are loaded again.
  mem_write32(kStrFile + str_file::kOpenFailed, 0);
  doubles.clear_calls();
  doubles.stub("AA_MemoryMapSet", 1);
  play();
  EXPECT_EQ(ctx.v0(), 0u);
  n = doubles.names();
  EXPECT_EQ(n, (Names{"IsFSLoading", "IsMltLoading", "AA_MemoryMapSet", "PlayMovieReturnLoad"}));
}

// ---- Set-up and tear-down -----------------------------------------------------------------------

TEST_F(MoviePlaybackTest, SetUpAndTearDown) {
  AA_mpegWork = 0x01000000;
  AA_viBufData = 0x01200000;
  AA_viBufTag = 0x01300000;
  AA_timeStamp = 0x01310000;
  AA_audioBuff = 0x01320000;
  AA_audEETimeStamp = 0x01330000;
  AA_audIOPTimeStamp = 0x01340000;
  AA_videoDecStack = 0x01400000;
  mem_write32(0x1000E000, 0x4);
  for (const char* n : {"AA_readBufCreate", "sceMpegInit", "AA_videoDecCreate", "audioDecCreate", "AA_videoDecSetStream",
                        "AA_voBufCreate", "StartThread", "sceGsSyncV", "EnableIntc", "EnableDmac", "AA_readBufDelete",
                        "AA_voBufDelete", "TerminateThread", "DeleteThread", "DisableDmac", "RemoveDmacHandler",
                        "DisableIntc", "RemoveIntcHandler", "AA_videoDecDelete", "AA_audioDecDelete",
                        "AA_strFileClose"})
    doubles.stub(n, 0);
  std::vector<uint32_t> param;
  doubles.stub("CreateThread", [&](Ctx* c, RecordedCall&) {
    for (uint32_t k = 0; k < 36; k += 4) param.push_back(mem_read32(c->a0() + k));
    c->set_v0(7);
  });
  int opens = 0;
  doubles.stub("AA_strFileOpen", [&](Ctx* c, RecordedCall&) { c->set_v0(++opens == 3 ? 1 : 0); });
  doubles.stub("AddIntcHandler", 11);
  doubles.stub("AddDmacHandler", 12);
  call_game_args(&ctx, initAll, kPath);
  EXPECT_EQ(mem_read32(0x1000E000) & 7, 7u);
  EXPECT_EQ(param, (std::vector<uint32_t>{0, 0x018C1B00, 0x01400000, 0x10800, kGameGp, 3, 0, 0, 0}));
  EXPECT_EQ(AA_videoDecTh.get(), 7u);
  EXPECT_EQ(AA_CdDvd_trial_Ct.get(), 255);
  const auto start = doubles.calls_of("StartThread")[0];
  EXPECT_EQ((std::vector<uint32_t>{start.a[0], start.a[1]}), (std::vector<uint32_t>{7, kVideoDec}));
  const auto create = doubles.calls_of("AA_videoDecCreate")[0];
  EXPECT_EQ((std::vector<uint32_t>{create.a[1], create.a[2], create.a[3], create.t[0], create.t[1], create.t[2],
                                   create.t[3]}),
            (std::vector<uint32_t>{0x01000000, 0x121768, 0x01200000, 0x01300000, 256, 0x01310000, 512}));
  const auto streams = doubles.calls_of("AA_videoDecSetStream");
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ((std::vector<uint32_t>{streams[1].a[1], streams[1].a[3], streams[1].t[0]}),
            (std::vector<uint32_t>{2, 0x018BFB10, kReadBuf}));
  EXPECT_EQ(doubles.calls_of("AA_voBufCreate")[0].a[1], 0x2193F700u);
  const auto intc = doubles.calls_of("AddIntcHandler")[0];
  EXPECT_EQ((std::vector<uint32_t>{intc.a[0], intc.a[1]}), (std::vector<uint32_t>{2, 0x018BCA90}));
  EXPECT_EQ(mem_read32(kVideoDec + video_dec::kVblankHandler), 11u);
  EXPECT_EQ(mem_read32(kVideoDec + video_dec::kGifHandler), 12u);
  Names n = doubles.names();
  EXPECT_EQ(std::count(n.begin(), n.end(), "AA_strFileOpen"), 3);
  EXPECT_EQ(std::count(n.begin(), n.end(), "sceGsSyncV"), 2);  // one frame between attempts
  EXPECT_LT(index_of(n, "AA_strFileOpen"), index_of(n, "AddIntcHandler"));

  doubles.clear_calls();
  call_game(&ctx, termAll);
  EXPECT_EQ(doubles.names(), (Names{"AA_readBufDelete", "AA_voBufDelete", "TerminateThread", "DeleteThread",
                                    "DisableDmac", "RemoveDmacHandler", "DisableIntc", "RemoveIntcHandler",
                                    "AA_videoDecDelete", "AA_audioDecDelete", "AA_strFileClose"}));
  EXPECT_EQ(doubles.calls_of("RemoveDmacHandler")[0].a[1], 12u);
  EXPECT_EQ(doubles.calls_of("RemoveIntcHandler")[0].a[1], 11u);
  EXPECT_EQ(doubles.calls_of("TerminateThread")[0].a[0], 7u);
}

}  // namespace
}  // namespace gm3::game
