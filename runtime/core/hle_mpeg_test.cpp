// The movie library replacements: a committed stream fed through DMA channel 4 (or the IPU
// input directly), the game's callbacks as native functions in the guest function table,
// and the pictures in the game's buffer checked against the decoder's own pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "runtime/core/dma.h"
#include "runtime/core/hle.h"
#include "runtime/core/ipu.h"
#include "runtime/core/memory.h"
#include "runtime/core/mpeg2.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrappers.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/mpeg_reference.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRecord = 0x00200000;   // the guest MpegDecoder record
constexpr uint32_t kImage = 0x00300000;    // the game's image buffer
constexpr uint32_t kStream = 0x00500000;   // where the movie lies in guest RAM
constexpr uint32_t kNoDataFn = 0x00100000, kTimeStampFn = 0x00100010;
constexpr uint32_t kD4Madr = 0x1000B410, kD4Qwc = 0x1000B420, kD4Chcr = 0x1000B400;
constexpr uint32_t kSp = 0x01F00008;
constexpr uint8_t kSentinel = 0xCD;

void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value) setenv(name, value, 1);
  else unsetenv(name);
#endif
}

using test::mpeg_reference::macroblocks_of;
using test::mpeg_reference::movie_bytes;
using test::mpeg_reference::picture_starts;
using test::mpeg_reference::reference_macroblocks;
using test::mpeg_reference::reference_pixel;
using test::mpeg_reference::reference_pictures;
using test::mpeg_reference::with_end_code;

std::vector<uint32_t> guest_words(uint32_t addr, size_t n) {
  std::vector<uint32_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = mem_read32(addr + 4 * static_cast<uint32_t>(i));
  return out;
}

// What the game's callbacks see and do.
struct CallbackLog {
  uint32_t chunk = 512;      // bytes per DMA transfer of the no-data callback
  uint32_t fed = 0;          // bytes of the stream sent so far
  uint32_t last_madr = 0;    // MADR of the last transfer started
  uint32_t size = 0;         // bytes of the stream
  bool feeds = true;
  int no_data_calls = 0;
  int bad_no_data_args = 0;
  std::vector<uint32_t> ts_madr;  // D4_MADR as each time-stamp call saw it
  int bad_ts_args = 0;
};
CallbackLog g_cb;

// Both callbacks check the record the runtime built and leave registers changed, which
// the runtime must not let through to its caller.
bool callback_args_ok(Ctx* ctx, uint32_t type, uint32_t data) {
  const uint32_t cb = ctx->a1();
  return ctx->a0() == kRecord && ctx->a2() == data && cb == (kSp & ~15u) - 256 && ctx->sp() == (kSp & ~15u) - 512 &&
         mem_read32(cb) == type && mem_read64(cb + 8) == ~0ull && mem_read64(cb + 16) == ~0ull &&
         mem_read32(cb + 24) == 0 && mem_read32(cb + 124) == 0;
}
void clobber(Ctx* ctx) {
  ctx->set_v0(0x5A5A);
  ctx->set_r64(kS0, 0xDEAD);
  ctx->set_sp(0x1234);
}

// Starts a normal-mode channel 4 transfer of the next chunk, as the game's movie player does.
void dma_next_chunk() {
  if (!g_cb.feeds || g_cb.fed >= g_cb.size) return;
  const uint32_t n = std::min(g_cb.chunk, g_cb.size - g_cb.fed);
  g_cb.last_madr = kStream + g_cb.fed;
  mem_write32(kD4Madr, g_cb.last_madr);
  mem_write32(kD4Qwc, (n + 15) / 16);
  mem_write32(kD4Chcr, 0x101);
  g_cb.fed += n;
}

void no_data_callback(Ctx* ctx) {
  ++g_cb.no_data_calls;
  if (!callback_args_ok(ctx, kMpegCbNoData, 0x77)) ++g_cb.bad_no_data_args;
  dma_next_chunk();
  clobber(ctx);
  ctx->set_v0(1);
}

void time_stamp_callback(Ctx* ctx) {
  const uint32_t madr = ee_register(kD4Madr);
  g_cb.ts_madr.push_back(madr);
  if (!callback_args_ok(ctx, kMpegCbTimeStamp, 0x55)) ++g_cb.bad_ts_args;
  mem_write64(ctx->a1() + 8, madr - kStream);
  mem_write64(ctx->a1() + 16, 7);
  clobber(ctx);
  ctx->set_v0(1);
}

int g_create_body_runs = 0;
void create_body_stub(Ctx* ctx) {
  ++g_create_body_runs;
  // The game's body resets the decoder through the table, which may create a default one.
  hle_sceMpegReset(ctx);
  ctx->set_v0(0x4321);
}
void add_callback_body_stub(Ctx* ctx) { ctx->set_v0(0x900D + ctx->a1()); }

class MovieTest : public test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    hle_reset_mpeg_for_tests();
    g_cb = CallbackLog{};
    g_create_body_runs = 0;
    // A request that waits for data ends after its 480 frames of test time.
    test::test_clock().step = 100000;
    set_wrapped_body_for_tests(WrappedBody::kSceMpegCreate, &create_body_stub);
    set_wrapped_body_for_tests(WrappedBody::kSceMpegAddCallback, &add_callback_body_stub);
    install({{kNoDataFn, &no_data_callback, "AA_mpegNodata"}, {kTimeStampFn, &time_stamp_callback, "AA_mpegTS"}});
    ctx.clear();
    ctx.set_sp(kSp);
    ctx.set_r64(kS0, 0x5EED);
  }
  void TearDown() override {
    set_wrapped_body_for_tests(WrappedBody::kSceMpegCreate, nullptr);
    set_wrapped_body_for_tests(WrappedBody::kSceMpegAddCallback, nullptr);
    hle_reset_mpeg_for_tests();
    KernelTest::TearDown();
  }
  int64_t call(void (*fn)(Ctx*), uint32_t a0 = kRecord, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    ctx.set_a0(a0);
    ctx.set_a1(a1);
    ctx.set_a2(a2);
    ctx.set_a3(a3);
    fn(&ctx);
    return static_cast<int64_t>(ctx.r64(kV0));
  }
  void create() { call(hle_sceMpegCreate, kRecord, 0x00600000, 0x10000); }
  void register_callbacks(bool no_data = true, bool time_stamp = true) {
    if (no_data) call(hle_sceMpegAddCallback, kRecord, kMpegCbNoData, kNoDataFn, 0x77);
    if (time_stamp) call(hle_sceMpegAddCallback, kRecord, kMpegCbTimeStamp, kTimeStampFn, 0x55);
  }
  // Lays the stream out in guest RAM for the no-data callback to send.
  void lay_out(const Bytes& stream, uint32_t chunk) {
    guest_write_bytes(kStream, stream.data(), stream.size());
    g_cb.size = static_cast<uint32_t>(stream.size());
    g_cb.chunk = chunk;
  }
  void fill_image(uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i) mem_write8(kImage + i, kSentinel);
  }

  alignas(16) Ctx ctx;
};

TEST_F(MovieTest, DmaFedMovieDeliversEveryPictureAsMacroblocksWithItsTimeStamp) {
  const Bytes stream = with_end_code(movie_bytes("basic.m2v"));
  const std::vector<DecodedPicture> want = reference_pictures(stream);
  ASSERT_EQ(want.size(), 12u);
  create();
  register_callbacks();
  lay_out(stream, 512);

  for (size_t i = 0; i < want.size(); ++i) {
    const uint32_t count = macroblocks_of(want[i]);
    fill_image(count * 1024 + 64);
    ASSERT_EQ(call(hle_sceMpegGetPicture, kRecord, kImage, count), 0) << i;
    EXPECT_EQ(guest_words(kImage, count * 256), reference_macroblocks(want[i], count)) << "picture " << i;
    EXPECT_EQ(mem_read8(kImage + count * 1024), kSentinel);
    EXPECT_EQ(mem_read32(kRecord + 0), 64u);
    EXPECT_EQ(mem_read32(kRecord + 4), 48u);
    EXPECT_EQ(mem_read32(kRecord + 8), i);
    EXPECT_EQ(static_cast<int64_t>(mem_read64(kRecord + 16)), want[i].pts) << i;
    EXPECT_EQ(static_cast<int64_t>(mem_read64(kRecord + 24)), want[i].pts) << i;
    // The callbacks' registers never reach the caller.
    EXPECT_EQ(ctx.sp(), kSp);
    EXPECT_EQ(ctx.r64(kS0), 0x5EEDu);
    // D4_MADR is back where the last transfer left it.
    EXPECT_EQ(ee_register(kD4Madr), g_cb.last_madr);
  }
  EXPECT_EQ(call(hle_sceMpegGetPicture, kRecord, kImage, 12), -1);
  EXPECT_EQ(call(hle_sceMpegIsEnd), 1);
  EXPECT_EQ(g_cb.fed, g_cb.size);

  // One time-stamp call per coded picture, in stream order, with D4_MADR at the byte after
  // the picture's start code.
  std::vector<uint32_t> expect_madr;
  for (const uint32_t s : picture_starts(stream)) expect_madr.push_back(kStream + s + 4);
  EXPECT_EQ(g_cb.ts_madr, expect_madr);
  EXPECT_EQ(g_cb.bad_ts_args, 0);
  EXPECT_EQ(g_cb.bad_no_data_args, 0);
  EXPECT_GE(g_cb.no_data_calls, static_cast<int>(stream.size() / 512));
}

// A writer that runs ahead: the movie goes through a ring of four 128-byte blocks; each
// no-data call sends every block the writer has filled at once (channel 4 takes whole
// chains), and the writer refills the passed blocks whenever the decoder yields, here after
// every picture, before the pictures still buffered are parsed. The time-stamp callback
// answers from what the ring holds now (the stream offset of the byte at D4_MADR), as the
// game's does; every picture still carries the stamp of its own bytes.
struct AheadRing {
  static constexpr uint32_t kBlock = 128, kBlocks = 4;
  Bytes stream;
  uint32_t owner[kBlocks] = {};  // stream offset of the bytes each block holds
  uint32_t written = 0, sent = 0;
  // Fills every block channel 4 has passed.
  void write() {
    while (written < sent + kBlock * kBlocks && written < stream.size()) {
      const uint32_t b = (written / kBlock) % kBlocks;
      const uint32_t n = std::min<uint32_t>(kBlock, static_cast<uint32_t>(stream.size()) - written);
      guest_write_bytes(kStream + b * kBlock, stream.data() + written, n);
      for (uint32_t k = n; k < kBlock; ++k) mem_write8(kStream + b * kBlock + k, 0);
      owner[b] = written;
      written += kBlock;
    }
  }
};
AheadRing g_ring;

void ahead_no_data(Ctx* ctx) {
  g_ring.write();
  while (g_ring.sent < g_ring.written) {
    const uint32_t b = (g_ring.sent / AheadRing::kBlock) % AheadRing::kBlocks;
    mem_write32(kD4Madr, kStream + b * AheadRing::kBlock);
    mem_write32(kD4Qwc, AheadRing::kBlock / 16);
    mem_write32(kD4Chcr, 0x101);
    g_ring.sent += AheadRing::kBlock;
  }
  ctx->set_v0(1);
}

void ahead_time_stamp(Ctx* ctx) {
  const uint32_t at = ee_register(kD4Madr) - kStream;
  const uint32_t b = at / AheadRing::kBlock;
  mem_write64(ctx->a1() + 8, b < AheadRing::kBlocks ? g_ring.owner[b] + at % AheadRing::kBlock : ~0ull);
  ctx->set_v0(1);
}

TEST_F(MovieTest, AWriterRunningAheadOfTheDecoderKeepsEveryPictureItsOwnStamp) {
  constexpr uint32_t kAheadNoData = 0x00100020, kAheadStamp = 0x00100030;
  install({{kAheadNoData, &ahead_no_data, "ahead_no_data"}, {kAheadStamp, &ahead_time_stamp, "ahead_time_stamp"}});
  g_ring = AheadRing{};
  g_ring.stream = with_end_code(movie_bytes("basic.m2v"));
  const std::vector<DecodedPicture> want = reference_pictures(g_ring.stream);
  create();
  call(hle_sceMpegAddCallback, kRecord, kMpegCbNoData, kAheadNoData, 0);
  call(hle_sceMpegAddCallback, kRecord, kMpegCbTimeStamp, kAheadStamp, 0);
  std::vector<int64_t> stamps, expected;
  while (call(hle_sceMpegGetPicture, kRecord, kImage, 12) == 0) {
    ASSERT_LT(stamps.size(), want.size());
    stamps.push_back(static_cast<int64_t>(mem_read64(kRecord + 16)));
    expected.push_back(want[stamps.size() - 1].pts);
    g_ring.write();  // the decoder yields after each picture and the writer runs
  }
  EXPECT_EQ(stamps.size(), want.size());
  EXPECT_EQ(stamps, expected);
}

TEST_F(MovieTest, EdgesRepeatAndShortBuffersStopAtTheirCount) {
  // 56 x 40: four macroblock columns by three rows, the last ones half outside the picture.
  const Bytes stream = with_end_code(movie_bytes("altscan_odd.m2v"));
  const std::vector<DecodedPicture> want = reference_pictures(stream);
  ASSERT_GE(want.size(), 4u);
  ASSERT_EQ(want[0].width, 56);
  ASSERT_EQ(want[0].height, 40);
  create();
  ipu_dma_input(stream.data(), 0);  // an empty transfer adds nothing
  Bytes padded = stream;
  padded.resize((stream.size() + 15) / 16 * 16, 0);
  guest_write_bytes(kStream, padded.data(), padded.size());
  ipu_dma_input(guest_ram_ptr(kStream), static_cast<uint32_t>(padded.size() / 16));

  const uint32_t counts[] = {12, 5, 0, 0xFFFFFFFFu};
  for (size_t i = 0; i < std::size(counts); ++i) {
    const uint32_t count = counts[i], written = std::min(count, 12u);
    fill_image(13 * 1024);
    ASSERT_EQ(call(hle_sceMpegGetPicture, kRecord, kImage, count), 0);
    EXPECT_EQ(guest_words(kImage, written * 256), reference_macroblocks(want[i], written)) << count;
    EXPECT_EQ(mem_read8(kImage + written * 1024), kSentinel) << count;
    EXPECT_EQ(mem_read32(kRecord + 8), i);
    EXPECT_EQ(mem_read32(kRecord + 0), 56u);
    if (written == 12) {
      // Macroblock 11 (column 3, row 2): its right half repeats column 55, its bottom half row 39.
      const uint32_t mb11 = kImage + 11 * 1024;
      EXPECT_EQ(mem_read32(mb11 + 64 * 3 + 4 * 15), reference_pixel(want[i], 35, 55));
      EXPECT_EQ(mem_read32(mb11 + 64 * 15 + 4 * 15), reference_pixel(want[i], 39, 55));
      EXPECT_EQ(mem_read32(mb11 + 64 * 15 + 4 * 2), reference_pixel(want[i], 39, 50));
    }
  }
  // Without any time-stamp callback the pictures carry -1.
  EXPECT_EQ(static_cast<int64_t>(mem_read64(kRecord + 16)), -1);
}

// A callback the game registered is a word of its memory: a time-stamp callback that names no
// code runs nothing, said once, and each picture comes with no stamp (-1).
TEST_F(MovieTest, ACallbackThatNamesNoCodeRunsNothing) {
  constexpr uint32_t kNoCode = 0x00100004;  // inside the no-data callback's code
  ASSERT_FALSE(guest_code_at(kNoCode));
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  const Bytes stream = with_end_code(movie_bytes("basic.m2v"));
  const std::vector<DecodedPicture> want = reference_pictures(stream);
  create();
  register_callbacks(true, false);
  call(hle_sceMpegAddCallback, kRecord, kMpegCbTimeStamp, kNoCode, 0x55);
  lay_out(stream, 512);
  for (size_t i = 0; i < 2; ++i) {
    const uint32_t count = macroblocks_of(want[i]);
    fill_image(count * 1024 + 64);
    ASSERT_EQ(call(hle_sceMpegGetPicture, kRecord, kImage, count), 0) << i;
    EXPECT_EQ(guest_words(kImage, count * 256), reference_macroblocks(want[i], count)) << "picture " << i;
    EXPECT_EQ(static_cast<int64_t>(mem_read64(kRecord + 16)), -1) << i;
    EXPECT_EQ(ctx.sp(), kSp);
  }
  EXPECT_EQ(log.count("the movie decoder's callback: game data names 00100004, where no code starts; that call is left "
                      "out"),
            1)
      << log.text();
  reset_dispatcher_reports_for_tests();
}

TEST_F(MovieTest, DecodeModesSuppressDeliveryOfTheirPictureType) {
  const Bytes stream = with_end_code(movie_bytes("basic.m2v"));
  const std::vector<DecodedPicture> all = reference_pictures(stream);
  struct Case {
    int32_t p, b;
  } cases[] = {{-1, 0}, {0, -1}, {0, 0}};
  for (const Case& c : cases) {
    hle_reset_mpeg_for_tests();
    create();
    call(hle_sceMpegSetDecodeMode, kRecord, 0xFFFFFFFFu, static_cast<uint32_t>(c.p), static_cast<uint32_t>(c.b));
    ipu_dma_input(stream.data(), static_cast<uint32_t>(stream.size() / 16));
    const size_t tail = stream.size() % 16;
    mpeg2_append(mpeg_decoder_for(kRecord), stream.data() + stream.size() - tail, tail);
    std::vector<int64_t> want, got;
    for (const DecodedPicture& p : all)
      if (!(p.type == 2 && c.p == 0) && !(p.type == 3 && c.b == 0)) want.push_back(p.pts);
    while (got.size() <= all.size() && call(hle_sceMpegGetPicture, kRecord, kImage, 12) == 0)
      got.push_back(mem_read32(kRecord + 8));
    EXPECT_EQ(got.size(), want.size()) << c.p << " " << c.b;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], static_cast<int64_t>(i));
  }
}

// The ends a movie player meets: its flush marker (a bare sequence end code, padded to the
// ring's block) after a stream that has none, the same after a stream cut inside a picture,
// and a stream that simply runs dry. Each gives every picture up to its end, the last held
// reference included, and then reports the end.
TEST_F(MovieTest, EveryWayAStreamEndsGivesTheLastHeldPictureAndThenTheEnd) {
  const Bytes full = movie_bytes("basic.m2v");
  const uint32_t cut = picture_starts(full).at(5) + 40;
  const Bytes half(full.begin(), full.begin() + cut);
  const Bytes half16(half.begin(), half.begin() + half.size() / 16 * 16);  // whole quadwords
  auto flushed = [](Bytes b) {
    b.insert(b.end(), {0, 0, 1, 0xB7});
    b.resize((b.size() + 2047) / 2048 * 2048, 0);
    return b;
  };
  const std::vector<DecodedPicture> whole = reference_pictures(with_end_code(full));
  struct Case {
    const char* name;
    Bytes stream, body;
    bool callback;
    int no_data_logs;
  } cases[] = {
      {"no end code, flush marker", flushed(full), full, true, 0},
      {"cut inside a picture, flush marker", flushed(half), half, true, 0},
      {"runs dry", full, full, true, 1},
      {"cut inside a picture, runs dry", half, half, true, 1},
      {"runs dry, no callback", half16, half16, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hle_reset_mpeg_for_tests();
    g_cb = CallbackLog{};
    test::LogCapture log;
    test::test_clock().step = 250000;  // every clock read a quarter second later
    create();
    register_callbacks(c.callback, false);
    for (uint32_t i = 0; i < 0x2000; i += 4) mem_write32(kStream + i, 0);
    lay_out(c.stream, 256);
    if (!c.callback) ipu_dma_input(guest_ram_ptr(kStream), static_cast<uint32_t>(c.stream.size() / 16));
    // Channel 4 moves whole quadwords: the last one is padded with the zeros behind the stream.
    Bytes body = c.body;
    if (c.callback && c.no_data_logs != 0) body.resize((body.size() + 15) / 16 * 16, 0);
    const std::vector<DecodedPicture> want = reference_pictures(with_end_code(body));
    // As the game's decode loop: pictures until the decoder reports the end.
    size_t delivered = 0;
    while (call(hle_sceMpegIsEnd) == 0) {
      ASSERT_EQ(call(hle_sceMpegGetPicture, kRecord, kImage, 12), 0) << delivered;
      ASSERT_LT(delivered, want.size());
      EXPECT_EQ(guest_words(kImage, 12 * 256), reference_macroblocks(want[delivered], 12)) << delivered;
      ++delivered;
    }
    EXPECT_EQ(delivered, want.size());
    EXPECT_EQ(call(hle_sceMpegIsRefBuffEmpty), 1);
    EXPECT_EQ(log.count("movie: no more data"), c.no_data_logs);
    EXPECT_EQ(g_cb.bad_no_data_args, 0);
    if (c.no_data_logs != 0) {
      EXPECT_EQ(g_cb.fed, c.callback ? g_cb.size : 0);
    }
    // The pictures shown before a cut are those of the whole stream.
    for (size_t i = 0; i + 2 < want.size(); ++i)
      EXPECT_EQ(reference_macroblocks(want[i], 12), reference_macroblocks(whole[i], 12)) << i;
    // A later request ends at once after a sequence end code; after a stream that ran dry it
    // waits again rather than reporting the end at once.
    g_cb.feeds = false;
    EXPECT_EQ(call(hle_sceMpegGetPicture, kRecord, kImage, 12), -1);
    EXPECT_EQ(log.count("movie: no more data"), c.no_data_logs == 0 ? 0 : c.no_data_logs + 1);
  }
}

// A stream that runs dry, without its end code or cut inside a picture, ends after the same
// 480 frames (8 seconds of the console's time) of waiting, whether the host keeps pace with
// the console or falls behind it (each clock read a quarter second later, so that the vertical
// blanks come late and restart), its pictures all out first.
TEST_F(MovieTest, TheWaitForDataCountsTheConsolesFramesWhateverTheHostsPace) {
  const Bytes full = movie_bytes("basic.m2v");
  const Bytes cut(full.begin(), full.begin() + picture_starts(full).at(5) + 40);
  struct Case {
    const char* name;
    const Bytes& stream;
    uint64_t clock_step;
  } cases[] = {{"no end code, host at pace", full, 20},
               {"no end code, host behind", full, 250000},
               {"cut inside a picture, host behind", cut, 250000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hle_reset_mpeg_for_tests();
    g_cb = CallbackLog{};
    test::LogCapture log;
    test::test_clock().step = c.clock_step;
    create();
    register_callbacks(true, false);
    Bytes padded = c.stream;
    padded.resize((padded.size() + 15) / 16 * 16, 0);  // channel 4 moves whole quadwords
    lay_out(padded, static_cast<uint32_t>(padded.size()));
    const size_t want = reference_pictures(with_end_code(padded)).size();
    // The whole stream arrives at the first request: every frame that passes is waiting.
    const uint64_t start = vsync_frame();
    size_t delivered = 0;
    while (call(hle_sceMpegIsEnd) == 0 && delivered <= want) {
      ASSERT_EQ(call(hle_sceMpegGetPicture, kRecord, kImage, 12), 0) << delivered;
      ++delivered;
    }
    EXPECT_EQ(delivered, want);
    const uint64_t waited = vsync_frame() - start;
    EXPECT_GE(waited, kMpegNoDataLimitFrames);
    EXPECT_LE(waited, kMpegNoDataLimitFrames + 2);
    EXPECT_EQ(log.count("movie: no more data"), 1);
  }
}

// A request with no data and no callback waits its frames, each round and each frame that
// passes taken from the frame's share: a share spent in the wait returns the request with nothing
// new and the stream not ended; the next request, with a share again, waits its frames afresh and
// ends the stream.
TEST_F(MovieTest, TheWaitForDataTakesItsRoundsAndFramesFromTheShare) {
  test::LogCapture log;
  create();
  fill_image(1024);
  const uint64_t start = vsync_frame();
  work_share_open(1'000'000);
  EXPECT_EQ(call(hle_sceMpegGetPicture, kRecord, kImage, 1), 0);
  EXPECT_TRUE(work_share_spent());
  const uint64_t cut_after = vsync_frame() - start;
  EXPECT_GT(cut_after, 0u);
  EXPECT_LT(cut_after, kMpegNoDataLimitFrames);
  EXPECT_EQ(call(hle_sceMpegIsEnd), 0);
  EXPECT_EQ(log.count("movie: no more data"), 0);
  EXPECT_EQ(mem_read8(kImage), kSentinel);
  work_share_open();
  const uint64_t again = vsync_frame();
  EXPECT_EQ(call(hle_sceMpegGetPicture, kRecord, kImage, 1), -1);
  EXPECT_FALSE(work_share_spent());
  const uint64_t frames = vsync_frame() - again;
  EXPECT_GE(frames, kMpegNoDataLimitFrames);
  // Each frame's end at least (its display step besides), each round besides.
  EXPECT_GE(kWorkShareUnits - work_share_left(), frames * 2000);
  EXPECT_EQ(call(hle_sceMpegIsEnd), 1);
  EXPECT_EQ(log.count("movie: no more data"), 1);
}

TEST_F(MovieTest, BuffersOutsideRamAreWrittenThroughTheSlowPathOnly) {
  const Bytes stream = with_end_code(movie_bytes("basic.m2v"));
  const std::vector<DecodedPicture> want = reference_pictures(stream);
  // Record and image in unmapped space: counted as unmapped accesses, the calls still work.
  constexpr uint32_t kUnmapped = 0x50000000;
  call(hle_sceMpegCreate, kUnmapped, 0x600000, 0x10000);
  ipu_dma_input(stream.data(), static_cast<uint32_t>(stream.size() / 16));
  mpeg2_append(mpeg_decoder_for(kUnmapped), stream.data() + stream.size() / 16 * 16, stream.size() % 16);
  ASSERT_EQ(call(hle_sceMpegGetPicture, kUnmapped, kUnmapped, 12), 0);
  EXPECT_GT(unmapped_access_count(), 0u);
  // An image buffer that runs off the end of RAM: the part inside RAM is written, the rest
  // goes to unmapped space, nothing past the host buffer.
  const uint32_t last = kGuestRamBytes - 1024 - 32;
  ASSERT_EQ(call(hle_sceMpegGetPicture, kUnmapped, last, 12), 0);
  const std::vector<uint32_t> mb = reference_macroblocks(want[1], 2);
  EXPECT_EQ(guest_words(last, 256 + 8), std::vector<uint32_t>(mb.begin(), mb.begin() + 256 + 8));
  EXPECT_EQ(mpeg_decoder_for(kUnmapped)->output_count, 2u);
}

TEST_F(MovieTest, TransfersFromTheScratchpadLeaveNoRecordAndTheNewestEarlierOneAnswers) {
  const Bytes stream = with_end_code(movie_bytes("basic.m2v"));
  Bytes padded = stream;
  padded.resize((stream.size() + 15) / 16 * 16, 0);
  ASSERT_LE(padded.size(), kScratchpadBytes);
  struct Case {
    uint32_t ram_bytes;  // the first bytes come from RAM, the rest from the scratchpad
    uint32_t want_madr;  // D4_MADR during every time-stamp call
  } cases[] = {{16, kStream + 16}, {0, 0xABC0}};
  for (const Case& c : cases) {
    hle_reset_mpeg_for_tests();
    g_cb = CallbackLog{};
    create();
    register_callbacks(false, true);
    ee_register(kD4Madr) = 0xABC0;
    guest_write_bytes(kStream, padded.data(), c.ram_bytes);
    if (c.ram_bytes) ipu_dma_input(guest_ram_ptr(kStream), c.ram_bytes / 16);
    std::copy(padded.begin() + c.ram_bytes, padded.end(), memory_detail::g_scratchpad);
    ipu_dma_input(memory_detail::g_scratchpad, static_cast<uint32_t>((padded.size() - c.ram_bytes) / 16));
    EXPECT_EQ(mpeg_decoder_for(kRecord)->dma_records.size(), c.ram_bytes ? 1u : 0u);
    for (int i = 0; i < 20 && call(hle_sceMpegGetPicture, kRecord, kImage, 12) == 0; ++i) {
    }
    ASSERT_EQ(g_cb.ts_madr.size(), picture_starts(stream).size());
    for (const uint32_t madr : g_cb.ts_madr) EXPECT_EQ(madr, c.want_madr);
    EXPECT_EQ(ee_register(kD4Madr), 0xABC0u);
  }
}

TEST_F(MovieTest, TheRecordRingKeepsTheNewest4096Transfers) {
  create();
  for (uint32_t k = 0; k < 4097; ++k) ipu_dma_input(guest_ram_ptr(kStream + 16 * k), 1);
  const auto& records = mpeg_decoder_for(kRecord)->dma_records;
  ASSERT_EQ(records.size(), 4096u);
  EXPECT_EQ(records.front().guest_address, kStream + 16);
  EXPECT_EQ(records.front().stream_offset, 16u);
  EXPECT_EQ(records.back().guest_address, kStream + 16 * 4096);
  EXPECT_EQ(records.back().bytes, 16u);
}

TEST_F(MovieTest, TheEntryPointsAreReachedThroughTheTableAtTheirGuestAddresses) {
  install_guest_tables({});  // an executable without symbols still reaches them
  ctx.set_a0(kRecord);
  call_guest(&ctx, 0x01818CC0);  // sceMpegIsRefBuffEmpty
  EXPECT_EQ(ctx.r64(kV0), 1u);
  EXPECT_EQ(mpeg_decoder_count(), 1u);
  call_guest(&ctx, 0x01818B68);  // sceMpegDelete
  EXPECT_EQ(mpeg_decoder_count(), 0u);
}

TEST_F(MovieTest, CreateDeleteAndTheCompanionsKeepDecoderAndRecordInStep) {
  test::LogCapture log;
  mem_write32(kRecord + 8, 99);
  EXPECT_EQ(call(hle_sceMpegCreate, kRecord, 0x600000, 0x10000), 0x4321);
  EXPECT_EQ(g_create_body_runs, 1);
  EXPECT_EQ(log.count("movie: decoder created"), 1);
  EXPECT_EQ(mem_read32(kRecord + 8), 0u);
  Mpeg2Decoder* first = current_ipu_decoder();
  ASSERT_EQ(first, mpeg_decoder_for(kRecord));
  first->callback_fn[1] = 0x1234;
  // A second create leaves one fresh decoder.
  call(hle_sceMpegCreate, kRecord, 0x600000, 0x10000);
  EXPECT_EQ(mpeg_decoder_count(), 1u);
  EXPECT_EQ(current_ipu_decoder(), mpeg_decoder_for(kRecord));
  EXPECT_EQ(mpeg_decoder_for(kRecord)->callback_fn[1], 0u);

  // Callback registration: types below 8 are stored, every type reaches the game's body.
  EXPECT_EQ(call(hle_sceMpegAddCallback, kRecord, 5, kTimeStampFn, 9), 0x900D + 5);
  EXPECT_EQ(call(hle_sceMpegAddCallback, kRecord, 8, 0xBAD, 9), 0x900D + 8);
  EXPECT_EQ(call(hle_sceMpegAddCallback, kRecord, 0xFFFFFFFFu, 0xBAD, 9), static_cast<int64_t>(0x900D - 1));
  const Mpeg2Decoder* dec = mpeg_decoder_for(kRecord);
  EXPECT_EQ(dec->callback_fn[5], kTimeStampFn);
  EXPECT_EQ(dec->callback_data[5], 9u);
  for (int t = 0; t < 8; ++t) {
    if (t != 5) {
      EXPECT_EQ(dec->callback_fn[t], 0u);
    }
  }

  // Decode modes, read back skipping the address 0.
  EXPECT_EQ(call(hle_sceMpegSetDecodeMode, kRecord, 1, 0, 0xFFFFFFFEu), 0);
  mem_write32(0x210000, 7);
  mem_write32(0x210008, 7);
  EXPECT_EQ(call(hle_sceMpegGetDecodeMode, kRecord, 0x210000, 0, 0x210008), 0);
  EXPECT_EQ(mem_read32(0x210000), 1u);
  EXPECT_EQ(mem_read32(0x210004), 0u);
  EXPECT_EQ(mem_read32(0x210008), 0xFFFFFFFEu);

  // Reference-buffer queries follow the decoder's held picture.
  const Bytes stream = with_end_code(movie_bytes("basic.m2v"));
  guest_write_bytes(kStream, stream.data(), stream.size());
  ipu_dma_input(guest_ram_ptr(kStream), 16);
  EXPECT_EQ(dec->dma_records.size(), 1u);
  mpeg2_append(mpeg_decoder_for(kRecord), stream.data() + 256, stream.size() - 256);
  call(hle_sceMpegSetDecodeMode, kRecord, 1, 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(call(hle_sceMpegIsRefBuffEmpty), 1);
  ASSERT_EQ(call(hle_sceMpegGetPicture, kRecord, kImage, 12), 0);
  EXPECT_EQ(call(hle_sceMpegIsRefBuffEmpty), 0);
  EXPECT_EQ(call(hle_sceMpegIsEnd), 0);
  EXPECT_EQ(call(hle_sceMpegClearRefBuff), 0);
  EXPECT_EQ(call(hle_sceMpegIsRefBuffEmpty), 1);

  // Reset: records, count and end flag cleared, the callbacks and modes kept.
  EXPECT_EQ(call(hle_sceMpegReset), 0);
  EXPECT_EQ(mem_read32(kRecord + 8), 0u);
  EXPECT_TRUE(dec->dma_records.empty());
  EXPECT_EQ(dec->output_count, 0u);
  EXPECT_EQ(dec->callback_fn[5], kTimeStampFn);
  EXPECT_EQ(dec->decode_mode_i, 1);
  EXPECT_EQ(mpeg2_total_received(dec), 0u);

  // Delete of the current decoder: channel 4 data is dropped afterwards.
  EXPECT_EQ(call(hle_sceMpegDelete), 1);
  EXPECT_EQ(current_ipu_decoder(), nullptr);
  EXPECT_EQ(mpeg_decoder_count(), 0u);
  ipu_dma_input(stream.data(), 4);
  EXPECT_EQ(call(hle_sceMpegDelete, 0x777000), 1);
  EXPECT_EQ(mpeg2_total_received(mpeg_decoder_for(kRecord)), 0u);
  EXPECT_EQ(mpeg_decoder_for(kRecord)->decode_mode_p, -1);
}

TEST_F(MovieTest, DebugSwitchesLogEveryTransferAndEveryPicture) {
  const Bytes stream = with_end_code(movie_bytes("basic.m2v"));
  guest_write_bytes(kStream, stream.data(), stream.size());
  struct Case {
    bool debug;
    int frame_lines;  // of three pictures
    int ipu_lines;
  } cases[] = {{false, 1, 0}, {true, 3, 2}};
  for (const Case& c : cases) {
    set_env("GM3_MOVIEDBG", c.debug ? "1" : nullptr);
    set_env("GM3_IPUDBG", c.debug ? "1" : nullptr);
    hle_reset_mpeg_for_tests();
    test::LogCapture log;
    create();
    ipu_dma_input(guest_ram_ptr(kStream + 0x1000), 0);
    ipu_dma_input(guest_ram_ptr(kStream), static_cast<uint32_t>(stream.size() / 16));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(call(hle_sceMpegGetPicture, kRecord, kImage, 12), 0);
    EXPECT_EQ(log.count("movie: frame "), c.frame_lines);
    EXPECT_EQ(log.count("movie: frame 1 (64x48) type 1 pts -1"), 1);
    EXPECT_EQ(log.count("ipu: "), c.ipu_lines);
    if (c.debug) {
      EXPECT_EQ(log.count("movie: frame 3 (64x48) type 3 pts -1"), 1) << log.text();
      EXPECT_EQ(log.count("ipu: 0 bytes from 00501000 (total 0)"), 1) << log.text();
      EXPECT_EQ(log.count("ipu: " + std::to_string(stream.size() / 16 * 16) + " bytes from 00500000 (total 0)"), 1);
    }
  }
  set_env("GM3_MOVIEDBG", nullptr);
  set_env("GM3_IPUDBG", nullptr);
  hle_reset_mpeg_for_tests();
}

// A damaged stream in game memory: a sequence of the largest size (4095 x 4095, 65,536
// macroblocks) and then thousands of empty B pictures that the decode mode keeps from
// delivery, each still filled whole. The decoding takes each picture's macroblocks from the
// frame's share: once that is spent the request returns with nothing written, the pictures
// left wait in the input, and the next request goes on with them.
TEST_F(MovieTest, ADamagedStreamDecodesAShareOfPicturesARequest) {
  test::HangAlarm alarm("thousands of pictures of 4095 x 4095");
  Bytes s = {0, 0, 1, 0xB3, 0xFF, 0xFF, 0xFF, 0x13, 0xFF, 0xFF, 0xE0, 0x00};
  const uint8_t intra[] = {0, 0, 1, 0, 0x00, 0x08, 0, 0}, bidir[] = {0, 0, 1, 0, 0x00, 0x18, 0, 0};
  s.insert(s.end(), std::begin(intra), std::end(intra));
  for (int k = 0; k < 5000; ++k) s.insert(s.end(), std::begin(bidir), std::end(bidir));
  s.insert(s.end(), {0, 0, 1, 0});
  call(hle_sceMpegSetDecodeMode, kRecord, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), 0);
  Mpeg2Decoder* dec = mpeg_decoder_for(kRecord);
  mpeg2_append(dec, s.data(), s.size());
  fill_image(1024);
  EXPECT_EQ(call(hle_sceMpegGetPicture, kRecord, kImage, 1), 0);
  EXPECT_TRUE(work_share_spent());
  const uint64_t first = dec->read_pos;
  EXPECT_GT(first, 20u);
  EXPECT_LT(first, s.size() - 100);
  EXPECT_EQ(mem_read8(kImage), kSentinel);  // nothing delivered
  work_share_open();
  EXPECT_EQ(call(hle_sceMpegGetPicture, kRecord, kImage, 1), 0);
  EXPECT_GT(dec->read_pos, first);
  EXPECT_LT(dec->read_pos, s.size() - 100);
}

}  // namespace
}  // namespace gm3
