// Shapes of the movie library's walks for the device shape sweep (tests/support/game_walk_shapes.h):
// the demultiplexer's packets, a picture's columns copied out through the scratchpad, and the
// decoder's reads of the stream through the IPU (a picture's extra information, the extensions
// and user data after a header, a macroblock address increment of stuffing) and the wait for a
// macroblock's coefficients on a channel that never moves them; and the movie decoder thread's
// wait for a free output slot. Each step calls the
// library's own readers, the bit reader and the IPU commands, which take nothing of their own;
// the call sweep's streams are short and hot, so only here is each step's take judged at the
// longest the stream's format allows, the host's caches emptied before each repetition. The IPU
// is a scripted one, as the benches that measured the steps' units have it.
#include <cstdint>
#include <memory>
#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/game_walk_shapes.h"
#include "tests/support/scripted_ipu.h"

namespace gm3::test {
namespace {

using namespace walk_shapes;
namespace g = game;

// The decoder's record and its state, above the room the streams and images use.
constexpr GuestAddr kMp = 0x01E00000, kSt = 0x01E10000, kCallbacks = 0x01E20000, kRef = 0x01E30000;
constexpr GuestAddr kStream = 0x00100000;

// A decoder record and its state, cleared, the state naming its decoder.
void fresh_state() {
  for (uint32_t k = 0; k < g::mpeg_state::kBytes; k += 4) mem_write32(kSt + k, 0);
  for (uint32_t k = 0; k < g::mpeg_decoder::kBytes; k += 4) mem_write32(kMp + k, 0);
  mem_write32(kMp + g::mpeg_decoder::kState, kSt);
  mem_write32(kSt + g::mpeg_state::kDecoder, kMp);
}

// ---- The demultiplexer ---------------------------------------------------------------------------

// sceMpegDemuxPssRing over a ring of a mebibyte of video packets, each with its PTS and DTS and
// no payload (the shortest packet, so the most of them), the decoder's 64 stream callbacks
// matching none: each packet's header parsed and its stream looked for through the whole table.
constexpr uint8_t kEmptyPacket[] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x0D, 0x80, 0xC0, 0x0A,
                                    0x31, 0x00, 0x01, 0x00, 0x01, 0x11, 0x00, 0x01, 0x00, 0x01};
constexpr uint32_t kDemuxRingBytes = 1u << 20;
constexpr uint32_t kDemuxPackets = kDemuxRingBytes / sizeof kEmptyPacket;

void prepare_demux(ShapeRng&) {
  fresh_state();
  for (uint32_t i = 0; i < kDemuxPackets; ++i)
    for (uint32_t k = 0; k < sizeof kEmptyPacket; ++k) mem_write8(kStream + i * sizeof kEmptyPacket + k, kEmptyPacket[k]);
  for (uint32_t k = kDemuxPackets * sizeof kEmptyPacket; k < kDemuxRingBytes; ++k) mem_write8(kStream + k, 0xFF);
  namespace sce = g::stream_callback_entry;
  mem_write32(kSt + g::mpeg_state::kStreamCallbackTable, kCallbacks);
  mem_write32(kSt + g::mpeg_state::kStreamCallbackCount, sce::kEntries);
  for (uint32_t i = 0; i < sce::kEntries; ++i) {
    const GuestAddr e = kCallbacks + i * sce::kBytes;
    mem_write64(e + sce::kId, 0x0000000100000000ull + i);
    mem_write64(e + sce::kMask, 0);
    mem_write32(e + sce::kFunc, 0);
    mem_write32(e + sce::kData, 0);
  }
  empty_caches();
}
void run_demux() {
  call_game_args(&shape_ctx(), g::sceMpegDemuxPssRing, kMp, kStream, kDemuxPackets * uint32_t{sizeof kEmptyPacket}, kStream,
                 kDemuxRingBytes);
}

// ---- A picture's columns ------------------------------------------------------------------------

// _cpr8 of a picture into the image buffer, column by column through the scratchpad: 20,000
// columns of one macroblock (a piece a column, its fixed work the dearest), or 500 columns of 42
// (each a whole piece of 16,128 bytes, the copy the dearest).
constexpr GuestAddr kColumnsSrc = 0x00100000, kColumnsDst = 0x00A00000;
void prepare_columns(uint32_t columns, uint32_t mb_height) {
  for (uint32_t k = 0; k < g::mpeg_state::kBytes; k += 4) mem_write32(kSt + k, 0);
  mem_write32(kSt + g::mpeg_state::kImageBuffer, kColumnsDst);
  mem_write32(kSt + g::mpeg_state::kPictureStructure, 3);
  mem_write32(kSt + g::mpeg_state::kImageMbCount, columns * mb_height);
  for (uint32_t k = 0; k < g::ref_picture::kBytes; k += 4) mem_write32(kRef + k, 0);
  mem_write32(kRef + g::ref_picture::kImage, kColumnsSrc);
  mem_write32(kRef + g::ref_picture::kMbWidth, columns);
  mem_write32(kRef + g::ref_picture::kMbHeight, mb_height);
  empty_caches();
}
void run_columns() { call_game_args(&shape_ctx(), g::_cpr8, kSt, kRef); }

// ---- The stream read through the IPU ------------------------------------------------------------

// The scripted IPU a repetition reads its stream through: made in the preparation, the hook let
// go once the walk is over (the object itself at the next preparation).
std::unique_ptr<ScriptedIpu> g_ipu;
void script(const std::vector<uint8_t>& stream) {
  g_ipu.reset();
  fresh_state();
  for (uint32_t code : {0u, 2u, 5u, 7u}) mem_write32(g::kIsDirty + 4 * code, 1);
  g_ipu = std::make_unique<ScriptedIpu>(stream);
}
void let_ipu_go() { memory_set_ipu_hook_for_tests(nullptr); }

// _extrainfo over a mebibyte of set bits before its 0 bit: each byte's extra bit read and its
// byte flushed (the format sets no end to the bytes but the picture's own).
void prepare_extra_information(ShapeRng&) {
  std::vector<uint8_t> stream(1u << 20, 0xFF);
  stream.insert(stream.end(), 8, 0x00);
  script(stream);
  empty_caches();
}
void run_extra_information() {
  call_game_args(&shape_ctx(), g::_extrainfo, kSt);
  let_ipu_go();
}

// _extensionAndUserData over 100,000 user-data start codes back to back: each one searched for,
// looked at and flushed, the most codes a header's stream holds in its bytes.
constexpr uint32_t kUserDataCodes = 100'000;
void prepare_user_data(ShapeRng&) {
  std::vector<uint8_t> stream;
  stream.reserve(4 * kUserDataCodes + 8);
  for (uint32_t i = 0; i < kUserDataCodes; ++i) stream.insert(stream.end(), {0x00, 0x00, 0x01, 0xB2});
  stream.insert(stream.end(), {0x00, 0x00, 0x01, 0xB7, 0, 0, 0, 0});
  script(stream);
  empty_caches();
}
void run_user_data() {
  call_game_args(&shape_ctx(), g::_extensionAndUserData, kSt);
  let_ipu_go();
}

// _mbAddressIncrement of the most codes it reads: 4,095 stuffing codes, then an increment of 1.
constexpr uint32_t kIncrementCodes = 4096, kStuffingCode = 34, kStuffingBits = 11;
void prepare_increment(ShapeRng&) {
  script(std::vector<uint8_t>((kIncrementCodes * kStuffingBits) / 8 + 64, 0x01));
  for (uint32_t i = 0; i + 1 < kIncrementCodes; ++i) g_ipu->vdec(kStuffingCode, kStuffingBits);
  g_ipu->vdec(1, 1);
  mem_write32(kSt + g::mpeg_state::kIsMpeg2, 1);
  empty_caches();
}
void run_increment() {
  call_game_args(&shape_ctx(), g::_mbAddressIncrement, kSt);
  let_ipu_go();
}

// ---- A picture's slices ---------------------------------------------------------------------------

// _pictureData0 of a 720 x 576 frame over 100,000 slices of five bytes, each a slice start code,
// its quantiser and no extra information, then a first increment whose code is none: each slice
// searched for, its header read and its increment found bad (said through the library's error
// report), the next slice then read, until the stream ends.
constexpr uint32_t kPictureSlices = 100'000;
void prepare_slices(ShapeRng&) {
  std::vector<uint8_t> stream;
  stream.reserve(5 * kPictureSlices + 8);
  for (uint32_t i = 0; i < kPictureSlices; ++i) stream.insert(stream.end(), {0x00, 0x00, 0x01, 0x01, 0x40});
  stream.insert(stream.end(), {0x00, 0x00, 0x01, 0xB7, 0, 0, 0, 0});
  script(stream);
  for (uint32_t i = 0; i < kPictureSlices; ++i) g_ipu->vdec(0x00010000, 0);  // an increment field of 0: no code
  mem_write32(kSt + g::mpeg_state::kMbWidth, 45);
  mem_write32(kSt + g::mpeg_state::kMbHeight, 36);
  mem_write32(kSt + g::mpeg_state::kPictureStructure, 3);
  mem_write32(kSt + g::mpeg_state::kPictureCodingType, 1);
  mem_write32(kSt + g::mpeg_state::kIsMpeg2, 1);
  empty_caches();
}
void run_slices() {
  call_game_args(&shape_ctx(), g::_pictureData0, kSt);
  let_ipu_go();
}

// ---- The wait for a macroblock's coefficients ---------------------------------------------------

// _waitBdecOut on channel 3 left started with output to move, as a chain of tags that loops
// leaves it (the transfer stays started, its quadwords never delivered), channel 4 idle: each
// poll asks for data through the decoder's callback table (which names no callback) and looks at
// both channels and the IPU's error bit. An IPU of no work stands in, idle, that after ten times
// the polls the sweep's share gives shows the error bit, so that a wait whose polls took nothing
// ends all the same (as an IPU error does).
class IdleIpu : public IpuTestHook {
 public:
  static constexpr uint32_t kCtrl = 0x10002010;
  uint64_t ctrl_reads = 0, error_after = 0;
  bool read32(uint32_t addr, uint32_t* value) override {
    if (addr < 0x10002000 || addr >= 0x10002040) return false;
    *value = addr == kCtrl && ++ctrl_reads > error_after ? g::ipu_reg::kCtrlError : 0;
    return true;
  }
  void write32(uint32_t, uint32_t) override {}
  void write_fifo(const uint8_t*) override {}
};
IdleIpu g_idle_ipu;
constexpr uint64_t kSweepShareUnits = 20'000'000;

void prepare_bdec_wait(ShapeRng&) {
  fresh_state();
  mem_write32(g::dma_reg::kD3Qwc, 48);
  ee_register(g::dma_reg::kD3Chcr) = g::dma_reg::kChcrStart;
  g_idle_ipu.ctrl_reads = 0;
  g_idle_ipu.error_after = 10 * kSweepShareUnits / g::kMpegPollUnits;
  memory_set_ipu_hook_for_tests(&g_idle_ipu);
  empty_caches();
}
void run_bdec_wait() {
  call_game_args(&shape_ctx(), g::_waitBdecOut, kSt);
  let_ipu_go();
}

// ---- The movie decoder thread's wait for a free slot ----------------------------------------------

// AA_decBs0 with both slots of the output ring held by the display: each round looks for a free
// slot, sets the fade's colour into the slots' four packets (fading in from white, the dearest
// colour) and hands over to the other threads. The hand-over (the kernel's) stands in for
// nothing, the other threads' work being their own; ten times the rounds the sweep's share gives
// after the first, it aborts the movie with the display stopped, so that a wait whose rounds took
// nothing ends all the same.
constexpr GuestAddr kVd = 0x01E40000, kFadeWords = 0x01E50000;
uint64_t g_handovers = 0;
void prepare_slot_wait(ShapeRng& rng) {
  namespace vd = g::video_dec;
  for (uint32_t k = 0; k < vd::kBytes; k += 4) mem_write32(kVd + k, 0);
  for (uint32_t k = 0; k < g::vo_buf::kBytes; k += 4) mem_write32(g::kVoBuf + k, 0);
  mem_write32(g::kVoBuf + g::vo_buf::kCount, 2);
  mem_write32(g::kVoBuf + g::vo_buf::kSize, 2);
  mem_write32(g::kVoBuf + g::vo_buf::kDisplayReady, 1);
  for (uint32_t k = 0; k < 4; ++k)
    mem_write32(g::kVoBuf + g::vo_buf::kFadeColourAddr + 4 * k, kFadeWords + 64 * static_cast<uint32_t>(rng() % 1024));
  g::AA_isCountVblank = 1;
  g::AA_MvInWhite = 1;
  g::AA_FadeInCount = 30;
  g_handovers = 0;
  install_game_double(&g::RotateThreadReadyQueue, [](Ctx*) {
    if (++g_handovers != 10 * kSweepShareUnits / g::kMovieRoundUnits) return;
    mem_write32(kVd + g::video_dec::kState, static_cast<uint32_t>(g::video_dec::kAbort));
    g::AA_isCountVblank = 0;
  });
  empty_caches();
}
void run_slot_wait() {
  call_game_args(&shape_ctx(), g::AA_decBs0, kVd);
  remove_game_double(&g::RotateThreadReadyQueue);
}

// ---- The player's read loop -------------------------------------------------------------------------

// readMpeg whose read ring has less room than a piece of the stream and holds nothing, so that
// nothing is read or demultiplexed: each round reads the pad, asks the read ring for room and for
// what it holds, sends the sound, looks whether the picture can start and hands over to the
// decoder thread. The hand-over (the kernel's) stands in for nothing, the decoder thread's work being its
// own; ten times the rounds the sweep's share gives after the first, it finishes the decoder, so
// that a loop whose rounds took nothing ends all the same. The pad layer's words, known by their
// symbol, lie beside the records.
constexpr GuestAddr kReadRing = 0x01E60000, kStreamFile = 0x01E61000, kPadPhase = 0x01E62000, kReadArea = 0x00100000;
// With room for two pieces, each round reads a piece that the disc does not give (the runtime
// has no disc here): the read fills the piece all the same, and nothing comes to demultiplex.
void prepare_read_loop_of(uint32_t ring_bytes) {
  namespace vd = g::video_dec;
  install_guest_tables({{kPadPhase + 0x0000, 8, 0, "phase"},        {kPadPhase + 0x0400, 8, 0, "id"},
                        {kPadPhase + 0x0800, 8, 0, "exid"},         {kPadPhase + 0x0C00, 8, 0, "term_id"},
                        {kPadPhase + 0x1000, 8, 0, "rterm_id"},     {kPadPhase + 0x1400, 16, 0, "act_align"},
                        {kPadPhase + 0x1800, 16, 0, "act_direct"},  {kPadPhase + 0x1C00, 256, 0, "rdata"},
                        {kPadPhase + 0x2000, 1024, 0, "pad_dma_buf0"}, {kPadPhase + 0x2400, 1024, 0, "pad_dma_buf1"}});
  for (uint32_t k = 0; k < 0x2800; k += 4) mem_write32(kPadPhase + k, 0);
  for (uint32_t k = 0; k < vd::kBytes; k += 4) mem_write32(kVd + k, 0);
  for (uint32_t k = 0; k < g::vo_buf::kBytes; k += 4) mem_write32(g::kVoBuf + k, 0);
  mem_write32(g::kVoBuf + g::vo_buf::kSize, 2);
  for (uint32_t k = 0; k < g::read_buf::kBytes; k += 4) mem_write32(kReadRing + k, 0);
  mem_write32(kReadRing + g::read_buf::kData, kReadArea);
  mem_write32(kReadRing + g::read_buf::kSize, ring_bytes);
  for (uint32_t k = 0; k < 64; k += 4) mem_write32(kStreamFile + k, 0);
  mem_write32(kStreamFile + g::str_file::kMode, 1);  // a CD stream
  mem_write32(kStreamFile + g::str_file::kSize, 0x7FFFFFFFu);
  g::AA_isWithAudio = 0;
  g::AA_WaitCount = 0;
  g_handovers = 0;
  install_game_double(&g::RotateThreadReadyQueue, [](Ctx*) {
    if (++g_handovers != 10 * kSweepShareUnits / g::kMovieReadRoundUnits) return;
    mem_write32(kVd + g::video_dec::kState, static_cast<uint32_t>(g::video_dec::kFinished));
  });
  empty_caches();
}
void prepare_read_loop(ShapeRng&) { prepare_read_loop_of(0x8000); }  // half a piece
void prepare_failed_reads(ShapeRng&) { prepare_read_loop_of(0x20000); }
void run_read_loop() {
  call_game_args(&shape_ctx(), g::readMpeg, kVd, kReadRing, kStreamFile);
  remove_game_double(&g::RotateThreadReadyQueue);
}

}  // namespace

std::vector<DeviceShape> game_walk_shapes_mv() {
  return {
      {"game: the movie demultiplexer's shortest packets, a mebibyte", prepare_demux, run_demux},
      {"game: a picture's 20,000 columns of one macroblock copied out",
       [](ShapeRng&) { prepare_columns(20'000, 1); }, run_columns},
      {"game: a picture's 500 columns of 42 macroblocks copied out", [](ShapeRng&) { prepare_columns(500, 42); },
       run_columns},
      {"game: a picture's extra information, a mebibyte of set bits", prepare_extra_information, run_extra_information},
      {"game: 100,000 user-data codes after a header", prepare_user_data, run_user_data},
      {"game: a macroblock address increment of 4,095 stuffing codes", prepare_increment, run_increment},
      {"game: a picture's 100,000 slices whose first increment is bad", prepare_slices, run_slices},
      {"game: a macroblock's coefficients waited for on a channel that never moves them", prepare_bdec_wait,
       run_bdec_wait},
      {"game: the movie decoder's wait for a free slot, both held", prepare_slot_wait, run_slot_wait},
      {"game: the movie player's read loop, its ring too small for a piece", prepare_read_loop, run_read_loop},
      {"game: the movie player's read loop, each piece's read failing", prepare_failed_reads, run_read_loop},
  };
}

}  // namespace gm3::test
