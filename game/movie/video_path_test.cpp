// The video decoder path with its real pieces: the decoder record and its callbacks, the video
// input ring with its channel-4 chain, the runtime's DMA and decoder behind the library's picture
// request. A writer standing in for the main loop puts the stream into the ring packet by packet
// with a time stamp each whenever the decoder thread yields, and flushes the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/mpeg2.h"
#include "tests/support/game_doubles.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/mpeg_reference.h"

namespace gm3::game {
namespace {

using namespace test::mpeg_reference;
using test::RecordedCall;

constexpr GuestAddr kVd = kVideoDec;
constexpr GuestAddr kWork = 0x00A00000, kData = 0x01000000, kTags = 0x00F00000, kTable = 0x00E00000;
constexpr GuestAddr kImage = 0x01200000, kAreas = 0x00D00000;
constexpr uint32_t kWorkBytes = 0x121768, kStamps = 64;

struct Packet {
  uint32_t start, end;
  int64_t pts;
};

class MovieVideoPathTest : public test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    reset();
    test::test_clock().step = 100000;
    ctx.clear();
    ctx.set_sp(0x01F00000);
    for (const char* n : {"CreateSema", "WaitSema", "SignalSema", "DeleteSema"}) doubles.stub(n, 7);
    doubles.stub("AA_switchThread", [this](Ctx*, RecordedCall&) { write(); });
    mem_write32(0x01939C50, 0xB7010000);  // the player's end marker: a sequence end code
  }
  void TearDown() override {
    hle_reset_mpeg_for_tests();
    KernelTest::TearDown();
  }

  // A new movie: no runtime decoder, the writer at the start.
  void reset() {
    hle_reset_mpeg_for_tests();
    packets_.clear();
    next_ = 0;
    flushed_ = false;
  }
  // One packet per picture (the first with the sequence header before it), stamped in order.
  void stream(const Bytes& s, uint32_t blocks, bool greedy) {
    bytes_ = s;
    greedy_ = greedy;
    const std::vector<uint32_t> starts = picture_starts(s);
    for (size_t k = 0; k < starts.size(); ++k) {
      const uint32_t start = k == 0 ? 0 : starts[k], end = k + 1 < starts.size() ? starts[k + 1] : static_cast<uint32_t>(s.size());
      packets_.push_back({start, end, 90000 + 3003 * static_cast<int64_t>(k)});
    }
    call_game_args(&ctx, AA_videoDecCreate, kVd, kWork, kWorkBytes, kData, kTags, blocks, kTable, kStamps);
    call_game_args(&ctx, AA_viBufReset, kVd + video_dec::kInputRing);
  }
  // The main loop's turn: the next packets that fit, then the end of the input once.
  void write() {
    do {
      if (next_ == packets_.size()) {
        if (!flushed_) {
          call_game_args(&ctx, AA_videoDecFlush, kVd);
          flushed_ = ctx.v0() == 1;
        }
        return;
      }
      const Packet& p = packets_[next_];
      call_game_args(&ctx, AA_videoDecBeginPut, kVd, kAreas, kAreas + 4, kAreas + 8, kAreas + 12);
      const GuestAddr a1 = mem_read32(kAreas), a2 = mem_read32(kAreas + 8);
      const uint32_t s1 = mem_read32(kAreas + 4), s2 = mem_read32(kAreas + 12);
      const uint32_t len = p.end - p.start;
      if (s1 + s2 < len) return;
      const uint32_t first = std::min(len, s1);
      guest_write_bytes(a1, bytes_.data() + p.start, first);
      if (len > first) guest_write_bytes(a2, bytes_.data() + p.start + first, len - first);
      call_game_args(&ctx, AA_videoDecEndPut, kVd, len);
      call_game_args(&ctx, AA_videoDecPutTs, kVd, static_cast<uint32_t>(p.pts), static_cast<uint32_t>(p.pts), a1, len);
      ++next_;
    } while (greedy_);
  }
  // The decoder thread's requests until the library reports the end: the stamps in order.
  std::vector<int64_t> play(const std::vector<DecodedPicture>& want) {
    std::vector<int64_t> stamps;
    while (call_v0(sceMpegIsEnd) == 0 && stamps.size() <= want.size()) {
      call_game_args(&ctx, sceMpegGetPicture, kVd, kImage, 1024);
      EXPECT_EQ(ctx.v0_s32(), 0) << stamps.size();
      if (stamps.size() < want.size()) {
        const uint32_t count = std::min(macroblocks_of(want[stamps.size()]), 1024u);  // what the request holds
        std::vector<uint32_t> got(count * 256);
        for (size_t i = 0; i < got.size(); ++i) got[i] = mem_read32(kImage + 4 * static_cast<uint32_t>(i));
        EXPECT_EQ(got, reference_macroblocks(want[stamps.size()], count)) << "picture " << stamps.size();
      }
      stamps.push_back(static_cast<int64_t>(mem_read64(kVd + video_dec::kPts)));
      call_game(&ctx, AA_switchThread);  // the decoder thread yields after every picture
    }
    return stamps;
  }
  int32_t call_v0(GuestFn fn) {
    call_game_args(&ctx, fn, kVd);
    return ctx.v0_s32();
  }
  // The stamp each picture in display order should carry: its packet's.
  std::vector<int64_t> expected_stamps(const std::vector<DecodedPicture>& want) const {
    std::vector<int64_t> out;
    for (const DecodedPicture& p : want) {
      const uint64_t offset = static_cast<uint64_t>(p.pts) - 4;  // reference_pictures stamps the offset + 4
      int64_t pts = -1;
      for (const Packet& k : packets_)
        if (k.start <= offset && offset < k.end) pts = k.pts;
      out.push_back(pts);
    }
    return out;
  }

  alignas(16) Ctx ctx;
  test::GameDoubles doubles;

 private:
  Bytes bytes_;
  bool greedy_ = false, flushed_ = false;
  std::vector<Packet> packets_;
  size_t next_ = 0;
};

TEST_F(MovieVideoPathTest, EveryPictureBitExactWithItsStampThenTheEnd) {
  struct Case {
    const char* what;
    const char* file;
    uint32_t blocks;
    bool greedy;
  };
  const Case cases[] = {
      {"one packet per turn through an 8 KiB ring that the stream wraps", "altscan_odd.m2v", 4, false},
      {"a writer that fills the player's 512 KiB ring at every turn", "bench_640x448.m2v", 256, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    const Bytes s = movie_bytes(c.file);
    stream(s, c.blocks, c.greedy);
    const std::vector<DecodedPicture> want = reference_pictures(with_end_code(s));
    ASSERT_GE(want.size(), 12u);
    EXPECT_TRUE(std::any_of(want.begin(), want.end(), [](const DecodedPicture& p) { return p.type == 3; }));
    const std::vector<int64_t> stamps = play(want);
    EXPECT_EQ(stamps, expected_stamps(want));
    EXPECT_EQ(call_v0(sceMpegIsEnd), 1);
    EXPECT_EQ(call_v0(sceMpegIsRefBuffEmpty), 1);
  }
}

}  // namespace
}  // namespace gm3::game
