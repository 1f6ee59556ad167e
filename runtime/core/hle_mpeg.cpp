// The movie library's decoder entry points on the runtime's MPEG-2 decoder. The game keeps
// its own demultiplexing and feeds the video stream over DMA channel 4 (ipu_dma_input); a
// picture request decodes up to the next picture in display order, converts it to RGBA and
// writes it into the game's buffer as 16 x 16 macroblocks, column by column.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "runtime/core/dma.h"
#include "runtime/core/hle.h"
#include "runtime/core/host_time.h"
#include "runtime/core/ipu.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/mpeg2.h"
#include "runtime/core/timed_sections.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrappers.h"

namespace gm3 {
namespace {

constexpr uint32_t kRgbaAlpha = 0x80;
constexpr uint32_t kQuietReportEvery = 300;
// The callback record sits 256 bytes below the caller's stack; the callback's own stack
// starts 512 bytes below.
constexpr uint32_t kCbRecordBelow = 256, kCbRecordWords = 32, kCbStackBelow = 512;

// The no-data wait of a picture request takes its cost from the frame's work share a round at a
// time: the clock read, the vertical blank looked at and the sleep's own call, 27 ns a round
// measured (bench/mpeg2_bench.cpp BM_MpegNoDataWait: 11.6 ms for 22,987 rounds and 480 frames,
// 11.0 ms for 994 rounds and 480 frames), and the console's frame end of each frame that passes
// in it, whose display step reads the picture shown pixel by pixel (587 us for 640 x 448, 2.05 ns
// a pixel) or, with no read circuit, fills it with black (23 us, 0.08 ns a pixel).
constexpr uint64_t kWaitRoundUnits = 30;
constexpr uint64_t kWaitFrameUnits = 2000;
constexpr uint64_t kWaitShownPixelUnits = 3;
constexpr uint64_t kWaitBlackPixelsAUnit = 8;
constexpr const char* kWaitRoutine = "the movie decoder's wait";

struct MovieState {
  // Shared so that a picture request keeps its decoder alive while guest code it calls
  // back deletes or re-creates the record's decoder.
  std::map<uint32_t, std::shared_ptr<Mpeg2Decoder>> decoders;
  Mpeg2Decoder* current = nullptr;
  std::vector<uint32_t> rgba_scratch;
  DecodedPicture picture;
  uint64_t quiet_pictures = 0;
  int ipu_debug = -1;  // GM3_IPUDBG and GM3_MOVIEDBG, read at first use
  int movie_debug = -1;
};

MovieState& movie() {
  static MovieState state;
  return state;
}

bool env_switch(int& cached, const char* name) {
  if (cached < 0) cached = std::getenv(name) != nullptr ? 1 : 0;
  return cached != 0;
}
bool ipu_debug() { return env_switch(movie().ipu_debug, "GM3_IPUDBG"); }
bool movie_debug() { return env_switch(movie().movie_debug, "GM3_MOVIEDBG"); }

std::shared_ptr<Mpeg2Decoder> make_decoder() {
  auto dec = std::make_shared<Mpeg2Decoder>();
  mpeg2_init(dec.get());
  return dec;
}

const std::shared_ptr<Mpeg2Decoder>& decoder_ptr_for(uint32_t record) {
  std::shared_ptr<Mpeg2Decoder>& slot = movie().decoders[record];
  if (!slot) slot = make_decoder();
  return slot;
}

// Calls a game callback as the library does: a callback record on the guest stack, the
// callback's own stack below it, and the caller's registers untouched afterwards.
void call_guest_callback(Ctx* ctx, uint32_t fn, uint32_t record, uint32_t data, uint32_t type, int64_t* result) {
  const Ctx saved = *ctx;
  const uint32_t base = ctx->sp() & ~15u;
  const uint32_t cb = base - kCbRecordBelow;
  for (uint32_t k = 0; k < kCbRecordWords; ++k) mem_write32(cb + 4 * k, 0);
  mem_write32(cb + kMpegCbType, type);
  mem_write64(cb + kMpegCbPts, ~0ull);
  mem_write64(cb + kMpegCbDts, ~0ull);
  ctx->set_a0(record);
  ctx->set_a1(cb);
  ctx->set_a2(data);
  ctx->set_sp(base - kCbStackBelow);
  call_guest_from_data(ctx, fn, "the movie decoder's callback");
  if (result) *result = static_cast<int64_t>(mem_read64(cb + kMpegCbPts));
  *ctx = saved;
}

// The time stamp of the picture whose start code the decoder has just found: the game's
// callback reads the stream position from toIPU's MADR, so MADR is pointed at the first
// byte after the start code while it runs.
int64_t time_stamp_at(Mpeg2Decoder* dec, Ctx* ctx, uint32_t record, uint64_t picture_offset) {
  const uint32_t fn = dec->callback_fn[kMpegCbTimeStamp];
  if (fn == 0) return -1;
  const uint64_t p = picture_offset + 4;
  const IpuDmaRecord* found = nullptr;
  for (auto it = dec->dma_records.rbegin(); it != dec->dma_records.rend(); ++it) {
    if (it->stream_offset <= p) {
      found = &*it;
      break;
    }
  }
  int64_t result = -1;
  const uint32_t data = dec->callback_data[kMpegCbTimeStamp];
  uint32_t addr = 0;
  if (found) addr = found->guest_address + static_cast<uint32_t>(std::min<uint64_t>(p - found->stream_offset, found->bytes));
  if (found && addr != 0) {
    const uint32_t previous = dma_swap_toipu_madr(addr);
    call_guest_callback(ctx, fn, record, data, kMpegCbTimeStamp, &result);
    dma_swap_toipu_madr(previous);
  } else {
    call_guest_callback(ctx, fn, record, data, kMpegCbTimeStamp, &result);
  }
  return result;
}

// The stamp of the picture about to be decoded: the one taken when its bytes arrived, or, for
// bytes that did not come through the no-data callback, asked for now.
int64_t picture_time_stamp(Mpeg2Decoder* dec, Ctx* ctx, uint32_t record) {
  auto& early = dec->early_stamps;
  while (!early.empty() && early.front().first < dec->picture_offset) early.pop_front();
  if (!early.empty() && early.front().first == dec->picture_offset) {
    const int64_t pts = early.front().second;
    early.pop_front();
    return pts;
  }
  return time_stamp_at(dec, ctx, record, dec->picture_offset);
}

// Right after the no-data callback has queued new input, the game's ring still holds those
// bytes and the stamps of their packets: the writer runs only when the decoder yields next,
// and may then reuse the blocks channel 4 has passed before their pictures are parsed. So
// the stamp of every picture that starts in the new bytes is taken now.
void take_early_stamps(Mpeg2Decoder* dec, Ctx* ctx, uint32_t record) {
  if (dec->callback_fn[kMpegCbTimeStamp] == 0) return;
  const uint64_t total = mpeg2_total_received(dec);
  uint64_t p = std::max(dec->stamp_scan, dec->dropped);
  // A start code whose byte after it has not arrived is looked at with the next input.
  for (; p + 4 < total; ++p) {
    const uint8_t* b = dec->input.data() + (p - dec->dropped);
    if (b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0) continue;
    const int64_t pts = time_stamp_at(dec, ctx, record, p);
    dec->early_stamps.emplace_back(p, pts);
    if (dec->early_stamps.size() > kMpegDmaRecordMax) dec->early_stamps.pop_front();
  }
  dec->stamp_scan = p;
}

// Studio-range BT.601 to RGBA of the picture's first `columns` columns, rows packed at
// exactly that many pixels.
void yuv_to_rgba(const DecodedPicture& pic, int columns, std::vector<uint32_t>& out, uint32_t alpha) {
  const int w = columns, h = pic.height;
  out.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  const size_t cstride = static_cast<size_t>(pic.stride / 2);
  const uint32_t a = alpha << 24;
  for (int r = 0; r < h; ++r) {
    const uint8_t* yrow = pic.luma.data() + static_cast<size_t>(r) * static_cast<size_t>(pic.stride);
    const uint8_t* urow = pic.cb.data() + static_cast<size_t>(r / 2) * cstride;
    const uint8_t* vrow = pic.cr.data() + static_cast<size_t>(r / 2) * cstride;
    uint32_t* dst = out.data() + static_cast<size_t>(r) * static_cast<size_t>(w);
    for (int c = 0; c < w; ++c) {
      const int32_t y = 298 * yrow[c] - 4640;
      const int32_t u = urow[c / 2] - 128, v = vrow[c / 2] - 128;
      const int32_t rr = std::clamp((y + 409 * v) >> 8, 0, 255);
      const int32_t gg = std::clamp((y - 100 * u - 208 * v) >> 8, 0, 255);
      const int32_t bb = std::clamp((y + 516 * u) >> 8, 0, 255);
      dst[c] = static_cast<uint32_t>(rr) | static_cast<uint32_t>(gg) << 8 | static_cast<uint32_t>(bb) << 16 | a;
    }
  }
}

// One 64-byte macroblock row: copied at once when it lies inside RAM or the scratchpad,
// otherwise word by word through the guest-memory slow path.
void write_row(uint32_t addr, const uint32_t row[16]) {
  uint8_t* first = guest_fast_ptr(addr);
  if (first && guest_fast_ptr(addr + 63) == first + 63) {
    std::memcpy(first, row, 64);
    return;
  }
  for (uint32_t l = 0; l < 16; ++l) mem_write32(addr + 4 * l, row[l]);
}

// The picture's columns that the first `count` macroblocks cover (all of them at most).
int columns_written(int w, int h, uint32_t count) {
  const int64_t mb_h = (h + 15) / 16;
  if (mb_h <= 0 || w <= 0) return 0;
  const int64_t mb_columns = (static_cast<int64_t>(count) + mb_h - 1) / mb_h;
  return static_cast<int>(std::min<int64_t>(w, 16 * mb_columns));
}

// Macroblock m covers column m / H and row m % H; pixels past the right and bottom edges
// repeat the last column and row. Stops after `count` macroblocks. `rgba` holds the
// picture's first `pitch` columns, as many as those macroblocks cover.
void write_macroblocks(const std::vector<uint32_t>& rgba, int w, int h, int pitch, uint32_t buffer, uint32_t count) {
  const int mb_w = (w + 15) / 16, mb_h = (h + 15) / 16;
  uint32_t m = 0;
  uint32_t row[16];
  for (int x = 0; x < mb_w; ++x) {
    for (int y = 0; y < mb_h; ++y) {
      if (m >= count) return;
      const uint32_t mb = buffer + 1024u * m;
      for (int k = 0; k < 16; ++k) {
        const int r = std::min(16 * y + k, h - 1);
        const uint32_t* src = rgba.data() + static_cast<size_t>(r) * static_cast<size_t>(pitch);
        for (int l = 0; l < 16; ++l) row[l] = src[std::min(16 * x + l, w - 1)];
        write_row(mb + 64u * static_cast<uint32_t>(k), row);
      }
      ++m;
    }
  }
}

// Only the part of the picture that goes into the buffer is converted: a buffer shorter than
// the picture costs no more than it holds.
void deliver(Mpeg2Decoder* dec, const DecodedPicture& pic, uint32_t record, uint32_t buffer, uint32_t count) {
  MovieState& st = movie();
  const int w = pic.width, h = pic.height;
  const int columns = columns_written(w, h, count);
  yuv_to_rgba(pic, columns, st.rgba_scratch, kRgbaAlpha);
  write_macroblocks(st.rgba_scratch, w, h, columns, buffer, count);
  mem_write32(record + kMpegRecWidth, static_cast<uint32_t>(w));
  mem_write32(record + kMpegRecHeight, static_cast<uint32_t>(h));
  mem_write32(record + kMpegRecFrameCount, dec->output_count);
  ++dec->output_count;
  mem_write64(record + kMpegRecPts, static_cast<uint64_t>(pic.pts));
  mem_write64(record + kMpegRecDts, static_cast<uint64_t>(pic.pts));
  bool report = movie_debug();
  if (!report) report = st.quiet_pictures++ % kQuietReportEvery == 0;
  if (report) {
    log_printf("movie: frame %u (%dx%d) type %d pts %lld", dec->output_count, w, h, pic.type,
               static_cast<long long>(pic.pts));
  }
}

// The decode modes: a 0 in the P or B word keeps pictures of that type from delivery.
bool suppressed(const Mpeg2Decoder* dec, const DecodedPicture& pic) {
  return (pic.type == 2 && dec->decode_mode_p == 0) || (pic.type == 3 && dec->decode_mode_b == 0);
}

void end_of_stream(Ctx* ctx, Mpeg2Decoder* dec) {
  dec->ended = true;
  dec->pts_source = nullptr;
  ctx->set_v0_64(~0ull);
}

}  // namespace

Mpeg2Decoder* mpeg_decoder_for(uint32_t record) { return decoder_ptr_for(record).get(); }
Mpeg2Decoder* current_ipu_decoder() { return movie().current; }
size_t mpeg_decoder_count() { return movie().decoders.size(); }

void ipu_dma_input(const uint8_t* data, uint32_t qwc) {
  Mpeg2Decoder* dec = movie().current;
  if (!dec) return;
  const uint32_t bytes = 16 * qwc;
  const uint64_t total = mpeg2_total_received(dec);
  const uintptr_t offset = reinterpret_cast<uintptr_t>(data) - reinterpret_cast<uintptr_t>(memory_detail::g_ram);
  if (ipu_debug()) {
    log_printf("ipu: %u bytes from %08X (total %llu)", bytes, static_cast<uint32_t>(offset),
               static_cast<unsigned long long>(total));
  }
  if (offset < kGuestRamBytes) {
    dec->dma_records.push_back({total, static_cast<uint32_t>(offset), bytes});
    if (dec->dma_records.size() > kMpegDmaRecordMax) dec->dma_records.pop_front();
  }
  mpeg2_append(dec, data, bytes);
}

void hle_sceMpegCreate(Ctx* ctx) {
  const uint32_t record = ctx->a0();
  run_wrapped_body(WrappedBody::kSceMpegCreate, ctx);
  MovieState& st = movie();
  std::shared_ptr<Mpeg2Decoder>& slot = st.decoders[record];
  slot = make_decoder();
  st.current = slot.get();
  mem_write32(record + kMpegRecWidth, 0);
  mem_write32(record + kMpegRecHeight, 0);
  mem_write32(record + kMpegRecFrameCount, 0);
  log_printf("movie: decoder created");
}

void hle_sceMpegDelete(Ctx* ctx) {
  MovieState& st = movie();
  const auto it = st.decoders.find(ctx->a0());
  if (it != st.decoders.end()) {
    if (st.current == it->second.get()) st.current = nullptr;
    st.decoders.erase(it);
  }
  ctx->set_v0(1);
}

void hle_sceMpegReset(Ctx* ctx) {
  const uint32_t record = ctx->a0();
  Mpeg2Decoder* dec = mpeg_decoder_for(record);
  mpeg2_reset(dec);
  dec->dma_records.clear();
  dec->early_stamps.clear();
  dec->stamp_scan = 0;
  dec->ended = false;
  dec->output_count = 0;
  mem_write32(record + kMpegRecFrameCount, 0);
  ctx->set_v0(0);
}

void hle_sceMpegClearRefBuff(Ctx* ctx) {
  mpeg_decoder_for(ctx->a0())->held = false;
  ctx->set_v0(0);
}

void hle_sceMpegIsRefBuffEmpty(Ctx* ctx) { ctx->set_v0(mpeg_decoder_for(ctx->a0())->held ? 0 : 1); }

void hle_sceMpegIsEnd(Ctx* ctx) {
  const Mpeg2Decoder* dec = mpeg_decoder_for(ctx->a0());
  const bool at_end = dec->ended || dec->sequence_ended;
  ctx->set_v0(at_end && !dec->held ? 1 : 0);
}

void hle_sceMpegSetDecodeMode(Ctx* ctx) {
  Mpeg2Decoder* dec = mpeg_decoder_for(ctx->a0());
  dec->decode_mode_i = ctx->s32(kA1);
  dec->decode_mode_p = ctx->s32(kA2);
  dec->decode_mode_b = ctx->s32(kA3);
  ctx->set_v0(0);
}

void hle_sceMpegGetDecodeMode(Ctx* ctx) {
  const Mpeg2Decoder* dec = mpeg_decoder_for(ctx->a0());
  const std::pair<uint32_t, int32_t> words[] = {
      {ctx->a1(), dec->decode_mode_i}, {ctx->a2(), dec->decode_mode_p}, {ctx->a3(), dec->decode_mode_b}};
  for (const auto& [addr, value] : words) {
    if (addr != 0) mem_write32(addr, static_cast<uint32_t>(value));
  }
  ctx->set_v0(0);
}

void hle_sceMpegAddCallback(Ctx* ctx) {
  Mpeg2Decoder* dec = mpeg_decoder_for(ctx->a0());
  const uint32_t type = ctx->a1();
  if (type < kMpegCbTypes) {
    dec->callback_fn[type] = ctx->a2();
    dec->callback_data[type] = ctx->a3();
  }
  run_wrapped_body(WrappedBody::kSceMpegAddCallback, ctx);
}

void hle_sceMpegGetPicture(Ctx* ctx) {
  MovieState& st = movie();
  const uint32_t record = ctx->a0(), buffer = ctx->a1(), count = ctx->a2();
  const std::shared_ptr<Mpeg2Decoder> keep = decoder_ptr_for(record);
  Mpeg2Decoder* dec = keep.get();
  st.current = dec;
  dec->pts_source = [dec, ctx, record] { return picture_time_stamp(dec, ctx, record); };
  uint32_t waits = 0;
  uint64_t wait_start = 0, wait_frame = 0;
  bool timed_out = false;
  DecodedPicture& pic = st.picture;
  for (;;) {
    bool got = mpeg2_next_picture(dec, &pic);
    // Once the input is over, the reference still held comes out after what was buffered.
    if (!got && !dec->sequence_ended && dec->ended && dec->input_over) got = mpeg2_take_held(dec, &pic);
    if (got) {
      if (suppressed(dec, pic)) continue;
      dec->pts_source = nullptr;
      deliver(dec, pic, record, buffer, count);
      ctx->set_v0(0);
      return;
    }
    if (dec->sequence_ended || timed_out) return end_of_stream(ctx, dec);
    // The frame's share is spent (by this decoding or by other work of the frame): the
    // pictures not decoded wait in the input for the next request, which has a share again.
    // Nothing new reaches the buffer, which keeps the picture it holds.
    if (work_share_spent()) {
      dec->pts_source = nullptr;
      ctx->set_v0(0);
      return;
    }
    if (const uint32_t fn = dec->callback_fn[kMpegCbNoData]) {
      const uint64_t before = mpeg2_total_received(dec);
      call_guest_callback(ctx, fn, record, dec->callback_data[kMpegCbNoData], kMpegCbNoData, nullptr);
      if (mpeg2_total_received(dec) != before) {
        take_early_stamps(dec, ctx, record);
        waits = 0;
        continue;
      }
    }
    if (waits == 0) {
      wait_start = host_time_us();
      wait_frame = vsync_frame();
    }
    const uint64_t frame_before = vsync_frame();
    vsync_tick();
    {
      TimedScope sleeping(TimedSection::kSleep);
      host_sleep_us(kMpegWaitSleepUs);
    }
    ++waits;
    // A share the round spends ends the request above, as any spent share does.
    if (!work_take(kWaitRoundUnits + (vsync_frame() - frame_before) * movie_wait_frame_end_units(), kWaitRoutine)) continue;
    const uint64_t frames = vsync_frame() - wait_frame;
    if (frames < kMpegNoDataLimitFrames && (frames != 0 || host_time_us() - wait_start <= kMpegNoDataLimitUs)) continue;
    log_printf("movie: no more data");
    // The input is over: what it holds still comes out (a cut picture as far as it goes,
    // then the last reference), so that the end is reported once nothing is held.
    dec->ended = true;
    mpeg2_end_input(dec);
    timed_out = true;
  }
}

uint64_t movie_wait_frame_end_units() {
  const DisplayedPixels d = gs_displayed_pixels();
  return kWaitFrameUnits + (d.off ? d.pixels / kWaitBlackPixelsAUnit : d.pixels * kWaitShownPixelUnits);
}

void hle_reset_mpeg_for_tests() {
  MovieState& st = movie();
  st.current = nullptr;
  st.decoders.clear();
  st.quiet_pictures = 0;
  st.ipu_debug = st.movie_debug = -1;
}

}  // namespace gm3
