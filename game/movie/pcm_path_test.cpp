// The movie's sound path with the real pieces on the EE side: a movie file's PCM packets go
// through the demultiplexer and the PCM callback into the audio record (its 40-byte header,
// then the EE ring with the packets' stamps) and out by SIF DMA into the IOP's ring, whose
// first fill holds the sound in order. The IOP's memory is a host copy of what arrived.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/movie_stream_map.h"
#include "tests/support/pss_builder.h"

namespace gm3::game {
namespace {

using namespace audio_dec;
using test::RecordedCall;
using Bytes = std::vector<uint8_t>;

constexpr GuestAddr kD = kAudioDec;
constexpr GuestAddr kMp = 0x00080000, kWork = 0x00100000;
constexpr GuestAddr kEe = 0x00800000, kEeTs = 0x00700000, kIopTs = 0x00710000;
constexpr GuestAddr kFile = 0x01600000;
constexpr GuestAddr kPcmCallback = 0x018BFB10;
constexpr uint32_t kIop = 0x00100000, kZero = 0x00106000, kIopBytes = 0x6000;

class MoviePcmPathTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fresh_movie_library();
    doubles.stub("FlushCache", 0);
    doubles.stub("sceSifDmaStat", static_cast<uint32_t>(-1));
    doubles.stub("sceSifSetDma", [this](Ctx* c, RecordedCall&) {
      const GuestAddr desc = c->a0();
      const uint32_t from = mem_read32(desc), to = mem_read32(desc + 4), n = mem_read32(desc + 8);
      for (uint32_t k = 0; k < n; ++k) iop.at(to - kIop + k) = mem_read8(from + k);
      sends.push_back(to - kIop);
      c->set_v0(1);
    });
    doubles.stub("sceSdRemote", 0);
    doubles.stub("AA_syncClockInAudio", 0);
    call_game_args(&ctx, hle_sceMpegCreate, kMp, kWork, 0x4000);
    call_game_args(&ctx, sceMpegAddStrCallback, kMp, 2, 0, kPcmCallback, kReadBuf);
    mem_write32(kD + kIopRing, kIop);
    mem_write32(kD + kIopZeroBlock, kZero);
    call_game_args(&ctx, audioDecCreate, kD, kEe, 0xC000, kIopBytes, kEeTs, 64, kIopTs, 64);
  }
  void TearDown() override { hle_reset_mpeg_for_tests(); }

  test::GameDoubles doubles;
  Bytes iop = Bytes(kIopBytes + 0x800);
  std::vector<uint32_t> sends;
};

TEST_F(MoviePcmPathTest, AMoviesSoundFillsTheIopRingInOrderAfterItsHeader) {
  Bytes video;  // a little video, so that the two streams interleave
  for (int i = 0; i < 3000; ++i) video.push_back(static_cast<uint8_t>(i % 251 + 3));
  Bytes pcm;
  for (uint32_t i = 0; i < 0x7000; ++i) pcm.push_back(static_cast<uint8_t>((i * 13) ^ (i >> 8)));
  const Bytes file = test::make_pss({video, pcm});
  for (size_t i = 0; i < file.size(); ++i) mem_write8(kFile + static_cast<uint32_t>(i), file[i]);
  mem_write32(kReadBuf + read_buf::kData, kFile);
  mem_write32(kReadBuf + read_buf::kSize, static_cast<uint32_t>(file.size()));

  // The main loop's demultiplex and sound steps, a pack at a time.
  uint32_t pos = 0;
  for (int pass = 0; pass < 200 && pos + 4 < file.size(); ++pass) {
    const uint32_t n = std::min<uint32_t>(test::kPssPackBytes, static_cast<uint32_t>(file.size()) - pos);
    call_game_args(&ctx, sceMpegDemuxPssRing, kMp, kFile + pos, n, kFile, static_cast<uint32_t>(file.size()));
    pos += ctx.v0();
    call_game_args(&ctx, AA_audioDecSendToIOP, kD);
  }
  for (int pass = 0; pass < 20; ++pass) call_game_args(&ctx, AA_audioDecSendToIOP, kD);
  EXPECT_EQ(pos + 4, file.size());

  // The header stays in the record; the sound fills the IOP ring once, in whole KiB.
  EXPECT_EQ(mem_read32(kD + kHeader), 0x64685353u);  // "SShd"
  EXPECT_EQ(mem_read32(kD + kHeader + 4), static_cast<uint32_t>(pcm.size()));
  call_game_args(&ctx, AA_audioDecIsPreset, kD);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(Bytes(iop.begin(), iop.begin() + kIopBytes), Bytes(pcm.begin(), pcm.begin() + kIopBytes));
  ASSERT_FALSE(sends.empty());
  for (size_t i = 0; i < sends.size(); ++i) EXPECT_EQ(sends[i] % 0x400, 0u) << i;
  // The first EE stamp is that of the sound's first byte.
  EXPECT_EQ(static_cast<int64_t>(mem_read64(kEeTs)), test::kPssFirstPts);
}

}  // namespace
}  // namespace gm3::game
