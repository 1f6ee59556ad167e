// The movie's video path with the real pieces: a movie file made of an ffmpeg MPEG-2 stream
// goes through the demultiplexer, the video callback, the input ring and its time stamps,
// DMA channel 4 into the runtime's decoder and out of the decoder thread's loop. The main
// thread's part (demultiplexing, the flush at the end, the display releasing pictures) runs
// where the decoder thread yields.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/mpeg2.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/movie_stream_map.h"
#include "tests/support/pss_builder.h"
#include "tests/support/temp_dir.h"

namespace gm3::game {
namespace {

using test::RecordedCall;
using Bytes = std::vector<uint8_t>;

constexpr GuestAddr kVd = kVideoDec;
constexpr GuestAddr kWork = 0x00A00000;
constexpr GuestAddr kData = 0x01400000, kTags = 0x01380000, kTable = 0x01390000;
constexpr GuestAddr kFile = 0x01600000;   // the movie file, as the read ring holds it
constexpr GuestAddr kSlot = 0x00300000;   // the output slot: its word is the picture buffer
constexpr GuestAddr kPicture = 0x01200000;
constexpr GuestAddr kEndMarker = 0x01939C50;
constexpr GuestAddr kVideoCallback = 0x018BFBF0;
constexpr uint32_t kPiece = 0x800;         // bytes the main loop demultiplexes per pass

Bytes read_bytes(const char* name) {
  const std::string s = test::read_file(std::string(GM3_SOURCE_DIR) + "/tests/data/mpeg2/" + name);
  return Bytes(s.begin(), s.end());
}

// Studio-range BT.601, as the runtime converts.
uint32_t rgba(int y, int u, int v) {
  auto c = [](int x) { return static_cast<uint32_t>(std::clamp(x >> 8, 0, 255)); };
  const int yy = 298 * y - 4640;
  return c(yy + 409 * (v - 128)) | c(yy - 100 * (u - 128) - 208 * (v - 128)) << 8 | c(yy + 516 * (u - 128)) << 16 |
         0x80u << 24;
}

// A picture as the game's buffer holds it, read back in raster order.
struct Shown {
  std::vector<uint32_t> pixels;
  int64_t pts;
};

class MovieDecodePathTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fresh_movie_library();
    // The game's end marker: the sequence end code.
    for (uint32_t i = 0; i < 4; ++i) mem_write8(kEndMarker + i, std::array<uint8_t, 4>{0, 0, 1, 0xB7}[i]);
    for (const char* n : {"CreateSema", "WaitSema", "SignalSema", "FlushCache", "AA_TestRead", "AA_setImageTag",
                          "AA_ChangeFedeInPlene", "AA_syncGetSkew", "sceMpegSetDecodeMode"})
      doubles.stub(n, 0);
    doubles.stub("printf", [this](Ctx*, RecordedCall&) { ++messages; });
    doubles.stub("ErrMessage", [this](Ctx*, RecordedCall&) { ++messages; });
    mem_write32(kSlot, kPicture);
    doubles.stub("AA_voBufGetData", [](Ctx* c, RecordedCall&) { c->set_v0(kSlot); });
    doubles.stub("AA_voBufIncCount", [this](Ctx* c, RecordedCall&) {
      const int w = static_cast<int>(mem_read32(kVd + 0)), h = static_cast<int>(mem_read32(kVd + 4));
      Shown s{std::vector<uint32_t>(static_cast<size_t>(w * h)), static_cast<int64_t>(c->r64(kA1))};
      const int mb_h = (h + 15) / 16;
      for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
          const uint32_t m = static_cast<uint32_t>((x / 16) * mb_h + r / 16);
          s.pixels[static_cast<size_t>(r * w + x)] =
              mem_read32(kPicture + 1024 * m + 64 * static_cast<uint32_t>(r % 16) + 4 * static_cast<uint32_t>(x % 16));
        }
      shown.push_back(std::move(s));
    });
    // The other thread: a piece demultiplexed per pass, the flush once the file is used up.
    doubles.stub("AA_switchThread", [this](Ctx* c, RecordedCall&) {
      if (++passes > 5000) {
        ADD_FAILURE() << "the decode loop does not end";
        mem_write32(kVd + video_dec::kState, video_dec::kAbort);
        return;
      }
      if (pos + 4 < file_size) {
        const uint32_t n = std::min(kPiece, file_size - pos);
        call_game_args(c, sceMpegDemuxPssRing, kVd, kFile + pos, n, kFile, file_size);
        pos += c->v0();
        if (c->v0() == 0 && n < kPiece) pos = file_size;  // a cut end that never demultiplexes
      } else if (!flushed) {
        call_game_args(c, AA_videoDecFlush, kVd);
        flushed = c->v0() != 0;
      }
    });
  }
  void TearDown() override { hle_reset_mpeg_for_tests(); }

  // Plays the file through the decode loop; the loop's result.
  int32_t play(const Bytes& file) {
    for (size_t i = 0; i < file.size(); ++i) mem_write8(kFile + static_cast<uint32_t>(i), file[i]);
    file_size = static_cast<uint32_t>(file.size());
    mem_write32(kReadBuf + read_buf::kData, kFile);
    mem_write32(kReadBuf + read_buf::kSize, file_size);
    call_game_args(&ctx, AA_videoDecCreate, kVd, kWork, 0x121768, kData, kTags, 256, kTable, 512);
    call_game_args(&ctx, AA_videoDecSetStream, kVd, 0, 0, kVideoCallback, kReadBuf);
    call_game_args(&ctx, AA_viBufReset, kViBuf);
    call_game_args(&ctx, AA_decBs0, kVd);
    return ctx.v0_s32();
  }

  test::GameDoubles doubles;
  std::vector<Shown> shown;
  uint32_t pos = 0, file_size = 0;
  bool flushed = false;
  int passes = 0, messages = 0;
};

// The runtime decoder's own pictures of a stream, in display order, converted as it converts.
std::vector<std::vector<uint32_t>> own_pictures(const Bytes& video) {
  Mpeg2Decoder dec;
  mpeg2_init(&dec);
  Bytes b = video;
  b.insert(b.end(), {0, 0, 1, 0xB7});
  mpeg2_append(&dec, b.data(), b.size());
  std::vector<std::vector<uint32_t>> out;
  DecodedPicture p;
  while (mpeg2_next_picture(&dec, &p)) {
    std::vector<uint32_t> px(static_cast<size_t>(p.width * p.height));
    for (int r = 0; r < p.height; ++r)
      for (int c = 0; c < p.width; ++c)
        px[static_cast<size_t>(r * p.width + c)] =
            rgba(p.luma[static_cast<size_t>(r * p.stride + c)], p.cb[static_cast<size_t>((r / 2) * (p.stride / 2) + c / 2)],
                 p.cr[static_cast<size_t>((r / 2) * (p.stride / 2) + c / 2)]);
    out.push_back(std::move(px));
  }
  return out;
}

// The stamp picture n (display order) carries: its own when it is the first picture to start
// in its packet, else none (the packet's stamp went to that first picture).
int64_t stamp_of(const Bytes& video, uint32_t display_index) {
  const std::vector<int64_t> coded = test::pss_coded_picture_pts(video);
  std::vector<size_t> starts;
  for (size_t i = 0; i + 5 < video.size(); ++i)
    if (video[i] == 0 && video[i + 1] == 0 && video[i + 2] == 1 && video[i + 3] == 0) starts.push_back(i);
  const int64_t pts = test::pss_picture_pts(display_index);
  for (size_t k = 0; k < coded.size(); ++k) {
    if (coded[k] != pts) continue;
    const bool first = k == 0 || starts[k - 1] / test::kPssPacketPayloadBytes != starts[k] / test::kPssPacketPayloadBytes;
    return first ? pts : -1;
  }
  return -1;
}

TEST_F(MovieDecodePathTest, AWholeMovieWithoutAnEndCodeDecodesBitExactWithEveryStampAndEnds) {
  const Bytes video = read_bytes("basic.m2v");  // ffmpeg writes no sequence end code
  EXPECT_EQ(play(test::make_pss({video, {}})), 1);
  const auto own = own_pictures(video);
  ASSERT_EQ(own.size(), 12u);
  ASSERT_EQ(shown.size(), own.size());
  EXPECT_EQ(messages, 0);
  EXPECT_TRUE(flushed);
  // ffmpeg's decode of the same stream (I420, display order).
  const Bytes yuv = read_bytes("basic.yuv");
  constexpr int w = 64, h = 48;
  ASSERT_EQ(yuv.size(), own.size() * w * h * 3 / 2);
  for (size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shown[i].pixels, own[i]);
    EXPECT_EQ(shown[i].pts, stamp_of(video, static_cast<uint32_t>(i)));
    const uint8_t* y = yuv.data() + i * w * h * 3 / 2;
    const uint8_t* u = y + w * h;
    const uint8_t* v = u + w * h / 4;
    int worst = 0;
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        const uint32_t want = rgba(y[r * w + c], u[(r / 2) * (w / 2) + c / 2], v[(r / 2) * (w / 2) + c / 2]);
        const uint32_t got = shown[i].pixels[static_cast<size_t>(r * w + c)];
        for (int k = 0; k < 24; k += 8)
          worst = std::max(worst, std::abs(static_cast<int>((want >> k) & 255) - static_cast<int>((got >> k) & 255)));
      }
    EXPECT_LE(worst, 6) << "beyond the rounding of two IDCTs";
  }
  EXPECT_GE(std::count_if(shown.begin(), shown.end(), [](const Shown& s) { return s.pts >= 0; }), 2);
  EXPECT_EQ(mem_read32(kVd + video_dec::kState), static_cast<uint32_t>(video_dec::kInputComplete));
}

TEST_F(MovieDecodePathTest, AMovieCutInsideAPictureEndsWithThePicturesBeforeItIntact) {
  const Bytes video = read_bytes("basic.m2v");
  const Bytes file = test::make_pss({video, {}});
  // Cut 100 bytes into the second pack: its packet never demultiplexes.
  uint32_t second = 0;
  for (uint32_t i = 1; i + 3 < file.size() && second == 0; ++i)
    if (file[i] == 0 && file[i + 1] == 0 && file[i + 2] == 1 && file[i + 3] == 0xBA) second = i;
  ASSERT_NE(second, 0u);
  EXPECT_EQ(play(Bytes(file.begin(), file.begin() + second + 100)), 1);
  EXPECT_TRUE(flushed);
  // The first pack's video, with the flush marker after it, is what the decoder had.
  const size_t first_payload = second - 14 - 14;
  const auto own = own_pictures(Bytes(video.begin(), video.begin() + static_cast<std::ptrdiff_t>(first_payload)));
  ASSERT_FALSE(own.empty());
  ASSERT_EQ(shown.size(), own.size());
  const auto whole = own_pictures(video);
  EXPECT_LT(shown.size(), whole.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].pixels, own[i]) << i;
    if (i + 2 < shown.size()) {
      EXPECT_EQ(shown[i].pixels, whole[i]) << i;
    }
  }
}

}  // namespace
}  // namespace gm3::game
