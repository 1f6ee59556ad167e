// A whole movie played by the player itself: AA_movie on a movie file in a disc folder, read
// through the runtime's CD stream, demultiplexed, decoded on the decoder thread by the runtime's
// decoder behind DMA channel 4, shown at vertical blank by GIF DMA into the GS, with the kernel's
// two guest threads, vsync tick and interrupt handlers. Only what lies outside the movie stands
// in: the game's display set-up after it (SystemReReset), the reload of the banks it displaced
// (PlayMovieReturnLoad) and the pad layer (no button held). The sound goes either nowhere
// (sound emulation off, the runtime's own answer to the sound library) or through the IOP and
// the SPU2 with the test stand-in of the sound library's remote server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/libc/libc.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/movie/movie.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/disc.h"
#include "runtime/core/hle.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/mpeg2.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/iop/audio_out.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "runtime/iop/spu2.h"
#include "runtime/iop/spu2_chip.h"
#include "tests/support/graphics_library_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"
#include "tests/support/movie_stream_map.h"
#include "tests/support/mpeg_reference.h"
#include "tests/support/pss_builder.h"
#include "tests/support/sd_remote_module.h"
#include "tests/support/spu2_fixture.h"
#include "tests/support/temp_dir.h"

namespace gm3::game {
namespace {

using test::RecordedCall;
using namespace test::mpeg_reference;

constexpr GuestAddr kPath = 0x00380000;
constexpr GuestAddr kLibcHeap = 0x01C00000;
constexpr uint32_t kLibcHeapBytes = 0x00100000;
constexpr GuestAddr kSoundHeapArea = 0x00400000;
constexpr uint32_t kSoundHeapBytes = 0x00200000;
// The regions the movie borrows from scene-bank memory, as the memory choice hands them out:
// whole bank rows of 256 KiB, each region followed by a row that no region lends.
constexpr uint32_t kRowBytes = 0x40000;
constexpr GuestAddr kMpegWork = 0x00A00000;   // the decoder's work area, the text layer behind it
constexpr GuestAddr kViBufData = 0x00C80000;
constexpr GuestAddr kPictures[2] = {0x00D40000, 0x00E00000};
constexpr GuestAddr kPackets[2] = {0x00EC0000, 0x00F40000};
// Rows of the six regions: the work area and text layer, the input ring's 512 KiB, 512
// macroblocks a picture, both field packets of a slot.
constexpr int32_t kRegionRows[6] = {9, 2, 2, 2, 1, 1};
constexpr GuestAddr kGsPicture = 0x2A00;      // the GS block the even packets upload the picture to
constexpr uint32_t kGsPictureWidth = 8;       // in units of 64 pixels
constexpr uint32_t kSetupHeap = 61, kThreadPriority = 41, kReferThread = 48, kReferSema = 71;
constexpr uint32_t kCsrField = 1u << 13;
// A movie of a few pictures is over in well under this many frames; a hang fails here.
constexpr uint64_t kFrameLimit = 3000;
constexpr uint64_t kFewSeconds = 300;

// What the GS receives, watched on the GIF's way into it.
struct GsWatch {
  bool to_picture = false;    // the IMAGE transfer under way goes to the picture block
  uint64_t picture_qwords = 0;
  uint32_t picture_draws = 0;  // the picture sprite's PRIM
};
GsWatch g_watch;

void watch_register(uint32_t addr, uint64_t value) {
  if (addr == 0x50) g_watch.to_picture = ((value >> 32) & 0x3FFF) == kGsPicture;  // BITBLTBUF's DBP
  if (addr == 0x00 && value == 0x156) ++g_watch.picture_draws;
  gs_write_register(addr, value);
}
void watch_qword(const uint8_t q[16]) {
  if (g_watch.to_picture) ++g_watch.picture_qwords;
  gs_transfer_qword(q);
}
const GifOutput kWatchedGs = {&watch_register, &watch_qword};

// One vertical blank as the movie's handler met it.
struct Field {
  uint32_t field;
  bool uploaded, drew, fading;
};

class WholeMovieTest : public test::GraphicsLibraryTest {
 protected:
  void SetUp() override {
    GraphicsLibraryTest::SetUp();
    put_dma_tables();
    put_load_image_table();
    test::fresh_movie_library();
    hle_reset_sif_for_tests();
    test::test_clock().step = 50;  // every read of the host clock a little later
    first_frame = vsync_frame();
    g_watch = GsWatch{};
    gif_set_output(&kWatchedGs);
    main_ctx.set_gp(kGameGp);
    put_game_data();
    libc::heap_reset();
    heap_ptr = kLibcHeap;  // the program break and the kernel's end of heap, as the start-up leaves them
    test::guest_syscall(&main_ctx, kSetupHeap, kLibcHeap, kLibcHeapBytes);

    // The game's main thread runs at the decoder thread's priority: they hand over to each other.
    test::guest_syscall(&main_ctx, kThreadPriority, 0, kMovieThreadPriority);
    call_game_args(&main_ctx, QelAllocInit, kHeapSound, kSoundHeapArea, kSoundHeapBytes, kHeapSoundLabel);
    call_game(&main_ctx, AA_MovieIOPInit);
    lend_bank_memory();
    prepare_display();

    doubles.stub("SystemReReset", 0);
    doubles.stub("PlayMovieReturnLoad", 0);
    // The pad layer: no button is held, so the movie is never skipped.
    doubles.stub("gaPadRead", [](Ctx* c, RecordedCall&) {
      for (uint32_t k = 0; k < 48; k += 2) mem_write16(c->a0() + k, 0);
      c->set_v0(0);
    });
    doubles.stub("AA_vblankHandler", [this](Ctx* c, RecordedCall&) {
      const uint64_t qwords = g_watch.picture_qwords;
      const uint32_t draws = g_watch.picture_draws;
      const uint32_t field = (gs_priv_read64(reg::kGsCsr) & kCsrField) ? 1 : 0;
      const bool fading = AA_FadeOutEnable != 0;
      AA_vblankHandler(c);
      const bool uploaded = g_watch.picture_qwords != qwords;
      fields.push_back({field, uploaded, g_watch.picture_draws != draws, fading});
      if (uploaded) shown.push_back(gs_picture());
      // Past the limit the movie is stopped: the decoder aborts and finds a free slot.
      if (vsync_frame() - first_frame > kFrameLimit) {
        if (!stopped) ADD_FAILURE() << "the movie does not end";
        stopped = true;
        mem_write32(kVideoDec + video_dec::kState, video_dec::kAbort);
        mem_write32(kVoBuf + vo_buf::kCount, 0);
      }
    });
    doubles.stub("AA_handler_endimage", [this](Ctx* c, RecordedCall&) {
      ++gif_ends;
      AA_handler_endimage(c);
    });
    doubles.stub("termAll", [](Ctx* c, RecordedCall&) { termAll(c); });
  }
  void TearDown() override {
    if (with_iop) {
      iop_set_sound_hooks_for_tests(nullptr);
      iop_reset_for_tests();
      spu2_reset_for_tests();
      audio_reset_for_tests();
      audio_set_device_calls_for_tests(nullptr);
    }
    gif_set_output(nullptr);
    disc_close();
    hle_reset_mpeg_for_tests();
    GraphicsLibraryTest::TearDown();
  }

  // The texts and tables of the game's data that the player reads.
  static void put_game_data() {
    test::put_guest_string(0x01935598, "cdrom0");  // the disc device
    test::put_guest_string(0x019355B0, "%s%s");    // a disc path and its version suffix
    test::put_guest_string(0x019355A0, "");
    test::put_guest_string(0x019355A8, ";1");
    test::put_guest_string(0x019355B8, "%s:%s");
    const uint8_t end_code[4] = {0, 0, 1, 0xB7};   // the end marker the flush appends
    for (uint32_t i = 0; i < 4; ++i) mem_write8(0x01939C50 + i, end_code[i]);
    for (GuestAddr tag : {0x01939B90u, 0x01939BA0u, 0x01939BB0u, 0x01939BC0u, 0x01939BD0u}) {
      mem_write64(tag, uint64_t{1} << 60);  // the packets' GIF tags: one A+D register
      mem_write64(tag + 8, 0xE);
    }
  }
  // The six regions of scene-bank memory, as the movie's start hands them to their variables.
  static void lend_bank_memory() {
    const GuestAddr variables[6] = {AA_mpegWork.addr(), AA_viBufData.addr(), kVoBufData, kVoBufData + 4,
                                    kVoBufTag + vo_tag::kPacket0, kVoBufTag + 24 + vo_tag::kPacket0};
    const GuestAddr blocks[6] = {kMpegWork, kViBufData, kPictures[0], kPictures[1], kPackets[0], kPackets[1]};
    int32_t row = 6;
    for (uint32_t e = 0; e < 6; ++e) {
      mem_write32(movie_use_bank::entry(e) + movie_use_bank::kFirstRow, static_cast<uint32_t>(row));
      mem_write32(movie_use_bank::entry(e) + movie_use_bank::kRows, static_cast<uint32_t>(kRegionRows[e]));
      mem_write32(movie_use_bank::entry(e) + movie_use_bank::kVariable, variables[e]);
      mem_write32(variables[e], blocks[e]);
      row += kRegionRows[e] + 1;
    }
  }
  // The row after each region, which the movie must not write.
  static std::vector<std::pair<GuestAddr, uint32_t>> guard_rows() {
    const GuestAddr blocks[6] = {kMpegWork, kViBufData, kPictures[0], kPictures[1], kPackets[0], kPackets[1]};
    std::vector<std::pair<GuestAddr, uint32_t>> out;
    for (uint32_t e = 0; e < 6; ++e) out.emplace_back(blocks[e] + static_cast<uint32_t>(kRegionRows[e]) * kRowBytes, kRowBytes);
    return out;
  }
  static void fill_guards() {
    for (const auto& [at, bytes] : guard_rows())
      for (uint32_t i = 0; i < bytes; i += 4) mem_write32(at + i, 0xA5A5A5A5u);
  }
  // The first word of a guard row that the movie changed, or 0.
  static GuestAddr first_guard_write() {
    for (const auto& [at, bytes] : guard_rows())
      for (uint32_t i = 0; i < bytes; i += 4)
        if (mem_read32(at + i) != 0xA5A5A5A5u) return at + i;
    return 0;
  }
  // The movie's own double buffer, as its start sets the graphics path up before playing.
  void prepare_display() {
    call_game_args(&main_ctx, sceGsResetGraph, 0, 1, 2, 1);  // the game's own start-up
    AA_WaitCount = 2;
    AA_MvInWhite = 2;
    call_game_args(&main_ctx, AA_GS_SetClut, 0x3E00);
    call_game(&main_ctx, sceGsResetPath);
    call_game_args(&main_ctx, sceDmaReset, 1);
    call_game_args(&main_ctx, sceGsResetGraph, 1, 1, 2, 1);
    call_game_args(&main_ctx, sceGsSetDefDBuff, kMovieDb, 0, 512, 448, 0, 0, 1);
    call_game_args(&main_ctx, AA_clearGsMem, 0, 0, 0, 512, 448);
  }

  // Puts the movie file on a disc folder under \MOVIE.
  void put_on_disc(const test::PssBytes& file) {
    folder.write("MOVIE/TEST.PSS", std::string(file.begin(), file.end()));
    ASSERT_TRUE(disc_open(folder.str()));
  }
  // The IOP with the SPU2 and the stand-in of the sound library's remote server, started as
  // the game's start-up does, and the movie player's start-up again so that it binds there.
  void start_iop(const IopSoundHooks* hooks);
  bool with_iop = false;
  // Plays the movie at `path`; AA_movie's result.
  uint32_t play(const std::string& path) {
    test::put_guest_string(kPath, path);
    call_game_args(&main_ctx, AA_movie, kPath);
    return main_ctx.v0();
  }

  // The picture block of GS memory, as large as the movie's pictures.
  std::vector<uint32_t> gs_picture() const {
    wait_rasteriser_idle();
    const uint32_t w = mem_read32(kVideoDec + 0), h = mem_read32(kVideoDec + 4);
    std::vector<uint32_t> px;
    for (uint32_t y = 0; y < h && y < 448; ++y)
      for (uint32_t x = 0; x < w && x < 512; ++x) px.push_back(gs_read_pixel(kPsmCt32, kGsPicture, kGsPictureWidth, x, y));
    return px;
  }
  // Threads and semaphores the kernel has in use.
  int live(uint32_t refer) {
    int n = 0;
    for (uint32_t id = 1; id < 256; ++id) n += test::guest_syscall(&main_ctx, static_cast<int32_t>(refer), id, 0x00370000) >= 0;
    return n;
  }

  // The sound starts before the picture `early_sound` times (the line that says so).
  void play_whole(bool with_audio, uint32_t sound_units = 48, size_t max_dropped = 0, const char* file = "basic.m2v",
                  uint32_t first_video_bytes = 0, int early_sound = 0);

  test::TempDir folder;
  std::vector<Field> fields;
  std::vector<std::vector<uint32_t>> shown;
  int gif_ends = 0;
  uint64_t first_frame = 0;
  bool stopped = false;
};

// The runtime decoder's own pictures of the stream, in display order and in raster order.
std::vector<std::vector<uint32_t>> own_pictures(const Bytes& video) {
  std::vector<std::vector<uint32_t>> out;
  for (const DecodedPicture& p : reference_pictures(with_end_code(video))) {
    std::vector<uint32_t> px;
    for (int r = 0; r < p.height; ++r)
      for (int c = 0; c < p.width; ++c) px.push_back(reference_pixel(p, r, c));
    out.push_back(std::move(px));
  }
  return out;
}

std::string sd_remote_bytes() {
#ifdef GM3_IOP_FIXTURES
  return test::sd_remote_module();
#else
  return {};
#endif
}

// 16-bit PCM whose every sample tells where it lies: 512 bytes left, 512 right per unit.
Bytes counting_pcm(uint32_t units) {
  Bytes pcm;
  for (uint32_t u = 0; u < units; ++u)
    for (uint32_t k = 0; k < 512; ++k) {
      const uint32_t v = u * 512 + k;
      pcm.push_back(static_cast<uint8_t>(v));
      pcm.push_back(static_cast<uint8_t>(v >> 8));
    }
  return pcm;
}

// Plays a movie of the ffmpeg stream and checks what reached the GS and what is left after it.
void WholeMovieTest::play_whole(bool with_audio, uint32_t sound_units, size_t max_dropped, const char* file,
                                uint32_t first_video_bytes, int early_sound) {
  const Bytes video = movie_bytes(file);  // ffmpeg writes no sequence end code
  const auto own = own_pictures(video);
  ASSERT_EQ(own.size(), 12u);
  // Sound longer than the IOP ring holds, so that the picture waits for it.
  put_on_disc(test::make_pss({video, with_audio ? counting_pcm(sound_units) : Bytes{}, first_video_bytes}));
  AA_isWithAudio = with_audio ? 1 : 0;
  const int threads = live(kReferThread), semas = live(kReferSema);
  const uint64_t start = vsync_frame();

  test::LogCapture log;
  play("cdrom0:\\movie\\test.pss");
  // Its 24 fields and the fade-out's 60 frames, and little more: the stream has no end code.
  EXPECT_LT(vsync_frame() - start, kFewSeconds);
  EXPECT_EQ(mem_read32(kStrFile + str_file::kOpenFailed), 0u);
  EXPECT_EQ(log.count("cannot be read or demultiplexed"), 0);  // the whole stream went through
  EXPECT_EQ(log.count("the sound starts before the picture"), early_sound);

  // Each picture goes up once, at an even field, and is drawn again at the odd field after it,
  // in display order. Only where the video lags the sound may the decoder drop B pictures to
  // catch up; those are counted, and no more than `max_dropped` may go.
  std::vector<int> types;
  for (const DecodedPicture& p : reference_pictures(with_end_code(video))) types.push_back(p.type);
  size_t j = 0, dropped = 0;
  for (size_t i = 0; i < shown.size(); ++i, ++j) {
    while (j < own.size() && types[j] == 3 && shown[i] != own[j]) ++j, ++dropped;
    ASSERT_LT(j, own.size()) << "picture " << i << " is none of the decoder's";
    EXPECT_EQ(shown[i], own[j]) << "picture " << i;
  }
  for (; j < own.size(); ++j, ++dropped) EXPECT_EQ(types[j], 3) << "picture " << j << " not shown";
  EXPECT_LE(dropped, max_dropped) << shown.size() << " of " << own.size() << " shown";
  EXPECT_EQ(shown.size() + dropped, own.size());
  std::string pattern, want;
  for (const Field& f : fields) {
    if (f.fading || !f.drew) continue;
    EXPECT_EQ(f.field, f.uploaded ? 0u : 1u);
    pattern += f.uploaded ? "U" : "d";
  }
  for (size_t i = 0; i < shown.size(); ++i) want += "Ud";
  EXPECT_EQ(pattern, want);
  EXPECT_GE(gif_ends, static_cast<int>(shown.size()));
  // The fade-out's 60 frames after the last picture.
  EXPECT_GE(std::count_if(fields.begin(), fields.end(), [](const Field& f) { return f.fading; }), 59);

  // The tear-down: no thread, semaphore or handler of the movie is left.
  EXPECT_EQ(live(kReferThread), threads);
  EXPECT_EQ(live(kReferSema), semas);
  const size_t vblanks = fields.size();
  const int ends = gif_ends;
  for (int k = 0; k < 3; ++k) call_game_args(&main_ctx, sceGsSyncV, 0);
  dmac_raise(2);
  EXPECT_EQ(fields.size(), vblanks);
  EXPECT_EQ(gif_ends, ends);
  EXPECT_TRUE(doubles.calls_of("SystemReReset").empty());
  EXPECT_EQ(doubles.calls_of("PlayMovieReturnLoad").size(), 1u);
  EXPECT_EQ(mem_read32(kReadBuf + read_buf::kData), 0u);  // the work memory went back
}

TEST_F(WholeMovieTest, AMovieWithoutSoundShowsEveryPictureOnceAndLeavesNothingBehind) { play_whole(false); }

// Without sound emulation the runtime plays the IOP ring at the sound's own pace: sound of
// more than both rings hold (0.4 s) drains and the movie plays to its end. The host keeps pace
// with the sound, so no picture is dropped.
TEST_F(WholeMovieTest, AMovieWithSoundShowsEveryPictureOnceAndLeavesNothingBehind) { play_whole(true, 88, 0); }

// The stream's second video packet lies behind more sound than the EE and IOP rings hold
// before the picture can start (its first packet holds no whole input block): the decoder
// takes the whole quadwords of that block, whose pictures start the picture and then the
// sound as in any movie, and goes on mid-block when the rest comes. The movie plays to its
// end, its whole stream read, with every picture.
TEST_F(WholeMovieTest, AMovieWhoseSecondVideoPacketLiesBehindMoreSoundThanTheRingsHoldPlaysToItsEnd) {
  play_whole(true, 94, 0);
}
TEST_F(WholeMovieTest, AnotherMovieWhoseSecondVideoPacketLiesBehindMoreSoundThanTheRingsHoldPlaysToItsEnd) {
  play_whole(true, 90, 0, "vlc_matrix.m2v");
}
// Its first video packet holds less than the two pictures the start waits for, and more
// sound than both rings hold lies before its second: the decoder uses up the whole quadwords
// of that packet and still has one picture, so the sound starts without the picture. The
// movie plays to its end; the sound then leads the picture, so the decoder drops B pictures to
// catch up (three).
TEST_F(WholeMovieTest, AMovieWhoseFirstVideoPacketHoldsLessThanTwoPicturesBeforeMuchSoundPlaysToItsEnd) {
  play_whole(true, 100, 3, "basic.m2v", 1900, 1);
}

#ifdef GM3_IOP_FIXTURES
// Blocks the sound-data input of core 0 took, in order.
std::vector<std::vector<int16_t>> g_taken;
void recording_mix(uint32_t n) {
  const Spu2Core& c = g_spu2.cores[0];
  const bool used_up = c.adma_pos >= kSpu2AdmaBlock;
  spu2_mix(n);
  if (used_up && c.adma_valid && c.adma_pos == static_cast<int32_t>(n)) {
    std::vector<int16_t> block(c.adma_left, c.adma_left + kSpu2AdmaBlock);
    block.insert(block.end(), c.adma_right, c.adma_right + kSpu2AdmaBlock);
    g_taken.push_back(std::move(block));
  }
}
constexpr IopSoundHooks kRecordingSpu2 = {spu2_reset, spu2_read_register, spu2_write_register,
                                          spu2_dma_transfer, spu2_dma_complete, recording_mix};

void WholeMovieTest::start_iop(const IopSoundHooks* hooks) {
  with_iop = true;
  iop_reset_for_tests();
  spu2_reset_for_tests();
  audio_set_device_calls_for_tests(test::audio_recorder());
  audio_reset_for_tests();
  iop_init();
  iop_set_sound_hooks_for_tests(hooks);
  ASSERT_TRUE(test::start_sd_remote_module());
  call_game(&main_ctx, AA_MovieIOPInit);
  ASSERT_EQ(test::sd_remote_counter(test::kSdRemoteReady), 1u);
}

// Through the IOP the sound plays while the pictures are shown: the picture waits for the IOP
// ring's first fill, the EE refills what has been played, and the input takes the movie's
// whole sound in order (its last units sent while the decoder drains).
TEST_F(WholeMovieTest, AMovieWithSoundThroughTheIopShowsEveryPictureAndItsSoundReachesTheSpu2Input) {
  g_taken.clear();
  mem_write8(0x0193F9E8, 20);  // the game's music volume: input volume 0x7FF8
  folder.write(test::kSdRemoteModuleDiscPath, sd_remote_bytes());
  ASSERT_TRUE(disc_open(folder.str()));
  start_iop(&kRecordingSpu2);
  constexpr uint32_t kUnits = 48;  // a quarter second
  // The IOP runs ahead of host time, but the sound clock reads where the sound stands at the
  // host's present moment, as the picture clock does: no picture is dropped.
  play_whole(true, kUnits, 0);
  EXPECT_EQ(test::sd_remote_counter(test::kSdRemoteUnknown), 0u);
  // The input took the movie's sound from its first unit on, in order.
  ASSERT_GE(g_taken.size(), kUnits);
  const Bytes pcm = counting_pcm(kUnits);
  size_t in_order = 0;
  for (; in_order < g_taken.size() && in_order < kUnits; ++in_order) {
    std::vector<int16_t> unit(512);
    for (uint32_t k = 0; k < 512; ++k)
      unit[k] = static_cast<int16_t>(pcm[1024 * in_order + 2 * k] | pcm[1024 * in_order + 2 * k + 1] << 8);
    if (g_taken[in_order] != unit) break;
  }
  EXPECT_EQ(in_order, kUnits) << "of " << g_taken.size() << " blocks taken";
  iop_set_sound_hooks_for_tests(nullptr);
}
#endif

// A movie file cut inside its second pack: the reading ends at the file's end (the sectors
// after it read as zeros), the pictures before the cut are those of the whole stream, and the
// movie is over within a few seconds of play time.
TEST_F(WholeMovieTest, AMovieCutInsideAPictureEndsWithinSecondsWithThePicturesBeforeTheCutIntact) {
  const Bytes video = movie_bytes("basic.m2v");
  const test::PssBytes file = test::make_pss({video, {}});
  uint32_t second = 0;
  for (uint32_t i = 1; i + 3 < file.size() && second == 0; ++i)
    if (file[i] == 0 && file[i + 1] == 0 && file[i + 2] == 1 && file[i + 3] == 0xBA) second = i;
  ASSERT_NE(second, 0u);
  constexpr uint32_t kKept = 100, kHeaders = 28;  // pack and packet headers before the payload
  put_on_disc(test::PssBytes(file.begin(), file.begin() + second + kKept));
  AA_isWithAudio = 0;
  const uint64_t start = vsync_frame();
  play("cdrom0:\\movie\\test.pss");
  EXPECT_LT(vsync_frame() - start, kFewSeconds);
  // What the decoder had: the first packet, the cut one's bytes, zeros to its length.
  const size_t first = second - kHeaders, length = std::min<size_t>(first, video.size() - first);
  Bytes had(video.begin(), video.begin() + static_cast<std::ptrdiff_t>(first + kKept - kHeaders));
  had.resize(first + length, 0);
  const auto own = own_pictures(had), whole = own_pictures(video);
  ASSERT_EQ(shown.size(), own.size());
  ASSERT_LT(shown.size(), whole.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i], own[i]) << i;
    if (i + 2 < shown.size()) {
      EXPECT_EQ(shown[i], whole[i]) << i;
    }
  }
}

// A movie that is not on the disc: its threads and handlers go, then the game's display comes
// back at once; nothing is shown.
TEST_F(WholeMovieTest, AMovieThatCannotBeOpenedTearsDownBeforeTheDisplayComesBack) {
  put_on_disc(test::make_pss({movie_bytes("basic.m2v"), {}}));
  AA_isWithAudio = 0;
  const int threads = live(kReferThread), semas = live(kReferSema);
  play("cdrom0:\\movie\\none.pss");
  EXPECT_EQ(mem_read32(kStrFile + str_file::kOpenFailed), 1u);
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(std::none_of(fields.begin(), fields.end(), [](const Field& f) { return f.drew || f.fading; }));
  const std::vector<std::string> names = doubles.names();
  std::vector<std::string> order;
  for (const std::string& n : names)
    if (n == "termAll" || n == "SystemReReset" || n == "PlayMovieReturnLoad") order.push_back(n);
  EXPECT_EQ(order, (std::vector<std::string>{"termAll", "SystemReReset", "PlayMovieReturnLoad"}));
  EXPECT_EQ(live(kReferThread), threads);
  EXPECT_EQ(live(kReferSema), semas);
  const size_t vblanks = fields.size();
  call_game_args(&main_ctx, sceGsSyncV, 0);
  EXPECT_EQ(fields.size(), vblanks);
}

// ---- Hostile movie files ----------------------------------------------------------------------

// The video with every sequence header giving the size w x h.
Bytes with_sequence_size(Bytes video, uint32_t w, uint32_t h) {
  for (size_t i = 0; i + 7 < video.size(); ++i) {
    if (video[i] != 0 || video[i + 1] != 0 || video[i + 2] != 1 || video[i + 3] != 0xB3) continue;
    video[i + 4] = static_cast<uint8_t>(w >> 4);
    video[i + 5] = static_cast<uint8_t>((w & 0xF) << 4 | h >> 8);
    video[i + 6] = static_cast<uint8_t>(h);
  }
  return video;
}

// The stream's first picture, then a second sequence of the stream whose pictures need more
// macroblocks (32 x 28) than a slot holds: the first picture is good, the second is refused.
Bytes good_then_too_large() {
  const Bytes video = movie_bytes("basic.m2v");
  size_t second = 0;
  for (size_t i = 0, pictures = 0; i + 3 < video.size() && second == 0; ++i)
    if (video[i] == 0 && video[i + 1] == 0 && video[i + 2] == 1 && video[i + 3] == 0 && ++pictures == 2) second = i;
  Bytes out(video.begin(), video.begin() + static_cast<std::ptrdiff_t>(second));
  const Bytes large = with_sequence_size(video, 512, 448);
  out.insert(out.end(), large.begin(), large.end());
  return out;
}

// The good picture the ring holds when a later one is refused is shown before the movie ends,
// and the decoder waits for nothing more.
TEST_F(WholeMovieTest, AGoodPictureInTheRingIsShownWhenALaterOneIsRefusedForItsSize) {
  put_on_disc(test::make_pss({good_then_too_large(), {}}));
  AA_isWithAudio = 0;
  const uint64_t start = vsync_frame();
  test::LogCapture log;
  play("cdrom0:\\movie\\test.pss");
  EXPECT_FALSE(stopped);
  EXPECT_EQ(log.count("a picture of 512x448 needs 896 macroblocks, its slot holds 512"), 1) << log.text();
  ASSERT_EQ(shown.size(), 1u) << log.text();
  // The GS block read as large as the refused picture: the good one is its top left.
  const std::vector<uint32_t> good = own_pictures(movie_bytes("basic.m2v"))[0];
  constexpr uint32_t kGoodWidth = 64, kGoodHeight = 48, kReadWidth = 512;
  ASSERT_EQ(good.size(), kGoodWidth * kGoodHeight);
  ASSERT_GE(shown[0].size(), kReadWidth * kGoodHeight);
  for (uint32_t y = 0; y < kGoodHeight; ++y)
    for (uint32_t x = 0; x < kGoodWidth; ++x)
      ASSERT_EQ(shown[0][y * kReadWidth + x], good[y * kGoodWidth + x]) << x << "," << y;
  EXPECT_EQ(log.count("has released no picture"), 0) << log.text();
  EXPECT_EQ(log.count("the decoder has"), 0) << log.text();
  // The picture's two fields and the fade-out's 60 frames, and little more.
  EXPECT_LT(vsync_frame() - start, 100u);
}

test::PssBytes basic_file() { return test::make_pss({movie_bytes("basic.m2v"), {}}); }

// The first video packet says it is 65535 bytes long: it runs past the file's end.
test::PssBytes first_packet_too_long() {
  test::PssBytes f = basic_file();
  for (size_t i = 0; i + 5 < f.size(); ++i)
    if (f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 1 && f[i + 3] == test::kPssVideoId) {
      f[i + 4] = f[i + 5] = 0xFF;
      break;
    }
  return f;
}

// Pack headers and nothing else, then the program end code.
test::PssBytes only_pack_headers() {
  test::PssBytes f;
  for (uint64_t k = 0; k < 3000; ++k) {
    const test::PssBytes h = test::pss_pack_header(k * 100);
    f.insert(f.end(), h.begin(), h.end());
  }
  f.insert(f.end(), {0, 0, 1, 0xB9});
  return f;
}

test::PssBytes no_size() { return test::make_pss({with_sequence_size(movie_bytes("basic.m2v"), 0, 0), {}}); }
test::PssBytes largest_size() { return test::make_pss({with_sequence_size(movie_bytes("basic.m2v"), 4095, 4095), {}}); }

// 100 bytes of garbage after each of the first packs.
test::PssBytes garbage_between_packs() {
  const test::PssBytes f = basic_file();
  test::PssBytes out;
  for (size_t at = 0; at < f.size(); at += test::kPssPackBytes) {
    out.insert(out.end(), f.begin() + static_cast<std::ptrdiff_t>(at),
               f.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(at + test::kPssPackBytes, f.size())));
    if (at + test::kPssPackBytes < f.size()) out.insert(out.end(), 100, 0x5A);
  }
  return out;
}

test::PssBytes empty_file() { return {}; }

struct HostileFile {
  const char* name;
  test::PssBytes (*make)();
  bool with_audio;
  const char* line;  // what the log says about the movie's end
  bool shows_nothing;
};
// Two seconds without progress end a stalled stream; a few frames more for the drain.
constexpr uint64_t kHostileFrames = 300;
const HostileFile kHostileFiles[] = {
    {"FirstPacketPastTheEnd", first_packet_too_long, false, "cannot be read or demultiplexed", true},
    {"OnlyPackHeaders", only_pack_headers, false, "the stream ended before its first picture", true},
    {"OnlyPackHeadersWithSound", only_pack_headers, true, "the stream ended before its first picture", true},
    {"SequenceOf0x0", no_size, false, "a picture of 0x0 is smaller than one 16 x 16 piece", true},
    {"SequenceOf4095x4095", largest_size, false, "a picture of 4095x4095 needs 65536 macroblocks, its slot holds 512", true},
    {"GarbageBetweenPacks", garbage_between_packs, false, "cannot be read or demultiplexed", false},
    {"EmptyFile", empty_file, false, "the stream ended before its first picture", true},
};

class HostileMovieTest : public WholeMovieTest, public ::testing::WithParamInterface<HostileFile> {};

// Whatever the file holds, the movie ends within a bounded number of frames with a line that
// says why, writes nothing outside its own regions, and leaves no thread, semaphore or handler
// behind; the game goes on after it.
TEST_P(HostileMovieTest, EndsWithinBoundedFramesWithItsLineAndWritesOnlyItsOwnRegions) {
  const HostileFile& c = GetParam();
  put_on_disc(c.make());
  AA_isWithAudio = c.with_audio ? 1 : 0;
  AA_MvFedeOutCut = 1;  // the fade-out is not what is looked at here
  fill_guards();
  const int threads = live(kReferThread), semas = live(kReferSema);
  const uint64_t start = vsync_frame();
  test::LogCapture log;
  play("cdrom0:\\movie\\test.pss");
  EXPECT_FALSE(stopped) << "the movie does not end by itself";
  EXPECT_LT(vsync_frame() - start, kHostileFrames);
  if (c.shows_nothing) {
    EXPECT_TRUE(shown.empty());
  }
  EXPECT_GE(log.count(c.line), 1) << log.text();
  EXPECT_EQ(first_guard_write(), 0u);
  EXPECT_EQ(live(kReferThread), threads);
  EXPECT_EQ(live(kReferSema), semas);
  EXPECT_EQ(doubles.calls_of("PlayMovieReturnLoad").size(), 1u);
  EXPECT_EQ(mem_read32(kReadBuf + read_buf::kData), 0u);  // the work memory went back
}

INSTANTIATE_TEST_SUITE_P(Files, HostileMovieTest, ::testing::ValuesIn(kHostileFiles),
                         [](const ::testing::TestParamInfo<HostileFile>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace gm3::game
