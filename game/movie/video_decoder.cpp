// The video decoder: the decoder record, the callbacks the decoder library calls for input
// and time stamps, and the decoder thread that decodes picture after picture into the free
// slots of the output ring, drops B pictures while the video lags and sets the fade-in colour.
#include <algorithm>
#include <cstdint>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/movie/movie.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/hle.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace video_dec;

constexpr GuestAddr kMsgMpegError = 0x01935718;
constexpr GuestAddr kMsgAborted = 0x01935720;
constexpr GuestAddr kMsgBadPicture = 0x01935740;
constexpr GuestAddr kEndMarker = 0x01939C50;
constexpr uint32_t kMaxMacroblocks = 1024;
constexpr uint32_t kMacroblockBytes = 1024;  // 16 x 16 pixels of 32 bits
constexpr int32_t kPieceSide = 16;           // the display packets upload 16 x 16 pieces
constexpr uint32_t kFadeSlots = 2;  // the four fade-colour words serve two slots
// A display that runs releases a picture every other frame (a few more while it holds one for
// the sound); one that has released none for this many frames has stalled.
constexpr uint64_t kReleaseFrames = 120;
// The wait for the display's releases takes its cost from the frame's work share a round at a
// time: the ring's words read, the blank looked at and the spin point, 34 ns a round measured
// (bench/movie_walks_bench.cpp BM_MovieReleaseWait: 7.3 ms for 120,360 rounds and 120 frames,
// 3.2 ms for 250 rounds and 120 frames), and the console's frame end of each frame that passes
// in its spin point, as the picture request's wait takes it.
constexpr uint64_t kReleaseRoundUnits = 40;
constexpr const char* kReleaseWait = "the movie decoder's release wait";
constexpr GuestAddr kMainPc = 0x018C1B00;  // AA_videoDecMain, for the spin point

// Set once the decoder thread has left its decode loop for this movie (the stream's end, a
// skip, or a picture it cannot show): what the output ring holds then is all there will be.
bool g_decoding_over = false;

// The decoder callbacks by type, at their guest addresses.
struct Callback {
  uint32_t type;
  GuestAddr function;
};
constexpr Callback kCallbacks[] = {
    {0, 0x018C1730}, {1, 0x018C1700}, {2, 0x018C16E0}, {3, 0x018C16C0}, {5, 0x018C1680}};

int32_t word(GuestAddr vd, uint32_t field) { return static_cast<int32_t>(mem_read32(vd + field)); }
void set_word(GuestAddr vd, uint32_t field, int32_t v) { mem_write32(vd + field, static_cast<uint32_t>(v)); }

void yield(Ctx* ctx) { call_game(ctx, AA_switchThread); }

// The macroblocks the player lends the picture of the output slot whose table word is at
// `entry`: the region of the memory table that feeds that word (its bank rows of 256 KiB
// each), as far as it lies in guest memory. A word no region feeds keeps the decoder's 1,024.
uint32_t lent_macroblocks(GuestAddr entry, GuestAddr picture) {
  using namespace movie_use_bank;
  for (uint32_t e = 0; e < kEntries; ++e) {
    if ((mem_read32(movie_use_bank::entry(e) + kVariable) & 0x0FFFFFFFu) != (entry & 0x0FFFFFFFu)) continue;
    const int32_t rows = static_cast<int32_t>(mem_read32(movie_use_bank::entry(e) + kRows));
    const uint64_t at = picture & 0x0FFFFFFFu;
    const uint64_t bytes = rows > 0 ? static_cast<uint64_t>(rows) * kBankSlotBytes : 0;
    const uint64_t in_ram = at != 0 && at < kGuestRamBytes ? kGuestRamBytes - at : 0;
    return static_cast<uint32_t>(std::min({bytes, in_ram, uint64_t{kMaxMacroblocks} * kMacroblockBytes}) /
                                 kMacroblockBytes);
  }
  return kMaxMacroblocks;
}

// A picture the display packets can show from its slot: at least one 16 x 16 piece each way,
// and no more macroblocks than the slot holds. Says why when not.
bool picture_fits(int32_t w, int32_t h, uint32_t room) {
  if (w < kPieceSide || h < kPieceSide) {
    log_printf("movie: a picture of %dx%d is smaller than one 16 x 16 piece and cannot be shown: the movie ends", w, h);
    return false;
  }
  const int64_t macroblocks = (int64_t{w} + 15) / 16 * ((int64_t{h} + 15) / 16);
  if (macroblocks > room) {
    log_printf("movie: a picture of %dx%d needs %lld macroblocks, its slot holds %u: the movie ends", w, h,
               static_cast<long long>(macroblocks), room);
    return false;
  }
  return true;
}

// Forwards the call to the input ring's function with a0 = the ring.
void forward_to_ring(Ctx* ctx, GuestFn fn) {
  ctx->set_a0(ctx->a0() + video_dec::kInputRing);
  call_game(ctx, fn);
}

}  // namespace

// ---- Decoder callbacks: a0 = decoder record, a1 = callback record, a2 = 0; v0 = 1 ------------

void AA_mpegError(Ctx* ctx) {
  call_game_args(ctx, printf, kMsgMpegError, mem_read32(ctx->a1() + 4));
  ctx->set_v0(1);
}

void AA_mpegNodata(Ctx* ctx) {
  yield(ctx);
  call_game_args(ctx, AA_viBufAddDMA, kViBuf);
  ctx->set_v0(1);
}

void AA_mpegStopDMA(Ctx* ctx) {
  call_game_args(ctx, AA_viBufStopDMA, kViBuf);
  ctx->set_v0(1);
}

void AA_mpegRestartDMA(Ctx* ctx) {
  call_game_args(ctx, AA_viBufRestartDMA, kViBuf);
  ctx->set_v0(1);
}

void AA_mpegTS(Ctx* ctx) {
  const GuestAddr record = ctx->a1();
  // An absent time-stamp record: no time stamp for the library.
  if (!game_record_present(record, 24)) return ctx->set_v0(0);
  GuestFrame frame(ctx, 32);
  const GuestAddr ts = frame.sp();
  call_game_args(ctx, AA_viBufGetTs, kViBuf, ts);
  mem_write64(record + 8, mem_read64(ts + video_ts::kPts));
  mem_write64(record + 16, mem_read64(ts + video_ts::kDts));
  frame.close();
  ctx->set_v0(1);
}

// a0 = the fade-out packet buffer, or 0.
void AA_ReTagSet(Ctx* ctx) {
  const GuestAddr buffer = ctx->a0();
  if (buffer == 0) return;
  call_game_args(ctx, AA_setImageTag2, buffer, w_image_w.get(), w_image_h.get(), AA_FadePackAdr.addr());
}

// ---- The decoder record ---------------------------------------------------------------------

// a0 = vd, a1 = work area, a2 = its bytes, a3 = input data, t0 = input tags, t1 = input blocks,
// t2 = time-stamp table, t3 = its entries.
bool movie_decoding_over() { return g_decoding_over; }
void movie_decoder_thread_reset_for_tests() { g_decoding_over = false; }

void AA_videoDecCreate(Ctx* ctx) {
  g_decoding_over = false;
  const GuestAddr vd = ctx->a0();
  const uint32_t work = ctx->a1(), work_bytes = ctx->a2(), data = ctx->a3(), tags = ctx->t0(), blocks = ctx->t1(),
                 table = ctx->t2(), entries = ctx->t3();
  call_game_args(ctx, sceMpegCreate, vd, work, work_bytes);
  for (const Callback& c : kCallbacks) call_game_args(ctx, sceMpegAddCallback, vd, c.type, c.function, 0);
  call_game_args(ctx, AA_videoDecReset, vd);
  call_game_args(ctx, AA_viBufCreate, vd + video_dec::kInputRing, data, tags, blocks, table, entries);
  ctx->set_v0(1);
}

void AA_videoDecReset(Ctx* ctx) {
  const GuestAddr vd = ctx->a0();
  if (!game_record_present(vd, kBytes)) return;  // an absent decoder record
  set_word(vd, kState, kDecoding);
  set_word(vd, kSkipping, 0);
  for (uint32_t k = 0; k < 6; ++k) set_word(vd, kSkewHistory + 4 * k, 0);
  set_word(vd, kSkewIndex, 0);
}

void AA_videoDecDelete(Ctx* ctx) {
  const GuestAddr vd = ctx->a0();
  call_game_args(ctx, AA_viBufDelete, vd + video_dec::kInputRing);
  call_game_args(ctx, sceMpegDelete, vd);
  ctx->set_v0(1);
}

// a0 = vd, a1 = stream type, a2 = channel, a3 = demultiplexer callback, t0 = its data.
void AA_videoDecSetStream(Ctx* ctx) {
  call_game(ctx, sceMpegAddStrCallback);
  ctx->set_v0(1);
}

void AA_videoDecBeginPut(Ctx* ctx) { forward_to_ring(ctx, AA_viBufBeginPut); }
void AA_videoDecEndPut(Ctx* ctx) { forward_to_ring(ctx, AA_viBufEndPut); }
void AA_videoDecInputCount(Ctx* ctx) { forward_to_ring(ctx, AA_viBufCount); }

// a0 = vd, a1 = pts, a2 = dts (64 bits each), a3 = the packet's data in the input ring, t0 = its bytes.
void AA_videoDecPutTs(Ctx* ctx) {
  const uint64_t pts = ctx->r64(kA1), dts = ctx->r64(kA2);
  const uint32_t at = ctx->a3(), len = ctx->t0();
  GuestFrame frame(ctx, 32);
  const GuestAddr ts = frame.sp();
  mem_write64(ts + video_ts::kPts, pts);
  mem_write64(ts + video_ts::kDts, dts);
  mem_write32(ts + video_ts::kPos, at - mem_read32(kViBuf + vi_buf::kData));
  mem_write32(ts + video_ts::kLen, len);
  call_game_args(ctx, AA_viBufPutTs, kViBuf, ts);
  frame.close();
}

// Appends the end marker and pushes the last partial block. v0 = 1, 0 when there was no room.
void AA_videoDecFlush(Ctx* ctx) {
  const GuestAddr vd = ctx->a0();
  // An absent decoder record has no input to end: nothing is put, nothing written.
  if (!game_record_present(vd, kBytes)) return ctx->set_v0(0);
  GuestFrame frame(ctx, 32);
  const GuestAddr areas = frame.sp(), marker = frame.sp() + 16;
  call_game_args(ctx, AA_viBufBeginPut, vd + video_dec::kInputRing, areas, areas + 4, areas + 8, areas + 12);
  const uint32_t p1 = mem_read32(areas), p2 = mem_read32(areas + 8);
  const int32_t s1 = static_cast<int32_t>(mem_read32(areas + 4)), s2 = static_cast<int32_t>(mem_read32(areas + 12));
  if (s1 + s2 < 4) {
    frame.close();
    ctx->set_v0(0);
    return;
  }
  mem_write32(marker, mem_read32(kEndMarker));
  call_game_args(ctx, AA_cpy2area, 0x20000000u | (p1 & 0x0FFFFFFFu), s1, 0x20000000u | (p2 & 0x0FFFFFFFu), s2, marker, 4,
                 0, 0);
  const uint32_t copied = ctx->v0();
  call_game_args(ctx, AA_viBufEndPut, kViBuf, copied);
  call_game_args(ctx, AA_viBufFlush, vd + video_dec::kInputRing);
  if (word(vd, kState) == kDecoding) set_word(vd, kState, kInputComplete);
  frame.close();
  ctx->set_v0(1);
}

void AA_videoDecIsFlushed(Ctx* ctx) {
  const GuestAddr vd = ctx->a0();
  call_game_args(ctx, AA_viBufCount, vd + video_dec::kInputRing);
  if (ctx->v0() != 0) {
    ctx->set_v0(0);
    return;
  }
  call_game_args(ctx, sceMpegIsRefBuffEmpty, vd);
  ctx->set_v0(ctx->v0() != 0 ? 1 : 0);
}

void AA_videoDecAbort(Ctx* ctx) {
  if (game_record_present(ctx->a0(), kBytes)) set_word(ctx->a0(), kState, kAbort);
}

void AA_videoDecSetState(Ctx* ctx) {
  const GuestAddr vd = ctx->a0();
  // An absent decoder record is read as aborted and not written.
  if (!game_record_present(vd, kBytes)) return ctx->set_v0(static_cast<uint32_t>(kAbort));
  const int32_t old = word(vd, kState);
  set_word(vd, kState, static_cast<int32_t>(ctx->a1()));
  ctx->set_v0(static_cast<uint32_t>(old));
}

void AA_videoDecGetState(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(word(ctx->a0(), kState))); }

// ---- The decoder thread ---------------------------------------------------------------------

// v0 = 1 when the last six skews all had the video behind the sound.
void AA_shouldSkip(Ctx* ctx) {
  const GuestAddr vd = ctx->a0();
  // A movie without sound has no audio clock to catch up with (the display's hold rule asks
  // for sound as well): measured against the clock nothing moves, B pictures would be dropped
  // at random.
  if (AA_isWithAudio == 0) {
    ctx->set_v0(0);
    return;
  }
  // An absent decoder record keeps no skews: nothing is dropped.
  if (!game_record_present(vd, kBytes)) return ctx->set_v0(0);
  call_game(ctx, AA_syncGetSkew);
  const int32_t skew = static_cast<int32_t>(ctx->v0());
  const int32_t index = word(vd, kSkewIndex);
  set_word(vd, kSkewHistory + 4 * static_cast<uint32_t>((index % 6 + 6) % 6), skew);
  set_word(vd, kSkewIndex, guest_rem(index + 1, 6));
  for (uint32_t k = 0; k < 6; ++k) {
    if (word(vd, kSkewHistory + 4 * k) <= 0) {
      ctx->set_v0(0);
      return;
    }
  }
  ctx->set_v0(1);
}

// The fade-in colour from one read of the countdown, into the four picture packets.
void AA_ChangeFedeInPlene(Ctx* ctx) {
  if (mem_read32(kVoBuf + vo_buf::kDisplayReady) == 0) return;
  const int32_t f = AA_FadeInCount;
  uint32_t colour = 0x80000000u;
  switch (AA_MvInWhite.get()) {
    case 1: {
      // At the count's start value (60) the full white would carry out of the colour bytes.
      const int32_t v = std::clamp(f * 256 / 60, 0, 255);
      colour = 0x80000000u | static_cast<uint32_t>(v) * 0x010101u;
      break;
    }
    case 2: {
      int32_t a = 128 - f * 128 / 60;
      if (a <= 0) a = 1;
      colour = static_cast<uint32_t>(a) << 24;
      break;
    }
    default:
      break;
  }
  // A colour word that is not in the game's memory belongs to no packet and is not written.
  for (uint32_t k = 0; k < 4; ++k) {
    const GuestAddr word_at = mem_read32(kVoBuf + vo_buf::kFadeColourAddr + 4 * k);
    if (game_record_present(word_at)) mem_write32(word_at, colour);
  }
  call_game_args(ctx, FlushCache, 0);
}

// The packets of every output slot, at the first picture.
static void build_slot_packets(Ctx* ctx, GuestAddr vd) {
  w_image_w = word(vd, kWidth);
  w_image_h = word(vd, kHeight);
  const int32_t slots = static_cast<int32_t>(mem_read32(kVoBuf + vo_buf::kSize));
  const GuestAddr pictures = mem_read32(kVoBuf + vo_buf::kPictures), tags = mem_read32(kVoBuf + vo_buf::kTags);
  // bound: a fixed table's size (the two slots of the fade-colour words)
  for (int32_t i = 0; i < slots && static_cast<uint32_t>(i) < kFadeSlots; ++i) {
    const uint32_t u = static_cast<uint32_t>(i);
    const GuestAddr picture = mem_read32(pictures + 4 * u), tag = tags + vo_tag::kBytes * u;
    for (uint32_t field = 0; field < 2; ++field) {
      const GuestAddr packet = mem_read32(tag + (field == 0 ? vo_tag::kPacket0 : vo_tag::kPacket1));
      call_game_args(ctx, AA_setImageTag, packet, picture, field, w_image_w.get(), w_image_h.get(),
                     kVoBuf + vo_buf::kFadeColourAddr + 4 * (2 * u + field));
    }
  }
  mem_write32(kVoBuf + vo_buf::kDisplayReady, 1);
}

// a0 = vd. v0 = 1 when the stream ended, -1 when the movie was aborted or a picture cannot be
// shown.
void AA_decBs0(Ctx* ctx) {
  const GuestAddr vd = ctx->a0();
  // A decoder record that does not lie in the game's memory decodes nothing: the movie ends as
  // one that cannot be shown, and nothing is written through it.
  if (!game_record_present(vd, kBytes)) {
    log_printf("movie: the decoder record %08X lies outside the game's memory: the movie ends", vd);
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  int32_t result = 1;
  uint32_t committed = 0;
  auto stop = [&] {
    AA_FadeInCount = 0;
    result = -1;
    call_game(ctx, AA_ChangeFedeInPlene);
    call_game_args(ctx, printf, kMsgAborted);
  };
  // Each picture asked for, and each round of the wait for a free slot, takes a round's units; a
  // share that cannot give one stops the movie there, as an abort does.
  for (;;) {
    if (!work_take(kMovieRoundUnits, "AA_decBs0")) {
      stop();
      break;
    }
    call_game_args(ctx, sceMpegIsEnd, vd);
    if (ctx->v0() != 0) break;
    if (word(vd, kState) == kAbort) {
      stop();
      break;
    }
    // A free slot. An aborted movie does not wait for one that the display will not free: its
    // display has not started, or has released nothing for kReleaseFrames frames.
    GuestAddr entry;
    const uint64_t waiting_from = vsync_frame();
    for (;;) {
      call_game_args(ctx, AA_voBufGetData, kVoBuf);
      entry = ctx->v0();
      if (entry != 0 || !work_take(kMovieRoundUnits, "AA_decBs0")) break;
      if (word(vd, kState) == kAbort && (AA_isCountVblank == 0 || vsync_frame() - waiting_from >= kReleaseFrames)) break;
      call_game(ctx, AA_ChangeFedeInPlene);
      yield(ctx);
    }
    if (entry == 0) {
      stop();
      break;
    }
    const GuestAddr picture = mem_read32(entry);
    const uint32_t room = lent_macroblocks(entry, picture);

    call_game_args(ctx, AA_shouldSkip, vd);
    const uint32_t skip = ctx->v0();
    if (skip == 1 && word(vd, kSkipping) == 0) {
      call_game_args(ctx, sceMpegSetDecodeMode, vd, -1, -1, 0);
      set_word(vd, kSkipping, 1);
    } else if (skip == 0 && word(vd, kSkipping) == 1) {
      call_game_args(ctx, sceMpegSetDecodeMode, vd, -1, -1, -1);
      set_word(vd, kSkipping, 0);
    }

    call_game_args(ctx, sceMpegGetPicture, vd, picture, room);
    const int32_t got = static_cast<int32_t>(ctx->v0());
    call_game(ctx, AA_ChangeFedeInPlene);
    // A picture that did not come is not published: the slot stays free, and the display
    // would otherwise wait on a picture it has nothing of.
    if (got < 0) {
      call_game_args(ctx, ErrMessage, kMsgBadPicture);
      yield(ctx);
      continue;
    }
    // A picture the slot and its packets cannot hold ends the movie here; the decoder wrote
    // no more of it than the slot holds.
    if (!picture_fits(word(vd, kWidth), word(vd, kHeight), room)) {
      stop();
      break;
    }
    call_game_args(ctx, AA_TestRead, AA_MojiData.addr(), mem_read32(vd + kFrameCount));
    if (word(vd, kFrameCount) == 0) build_slot_packets(ctx, vd);
    ctx->set_a0(kVoBuf);
    ctx->set_r64(kA1, mem_read64(vd + video_dec::kPts));
    call_game(ctx, AA_voBufIncCount);
    ++committed;
    yield(ctx);
  }
  if (result == 1 && committed == 0) log_printf("movie: the stream ended before its first picture");
  call_game_args(ctx, sceMpegReset, vd);
  ctx->set_v0(static_cast<uint32_t>(result));
}

// The decoder thread's entry: a0 = vd.
void AA_videoDecMain(Ctx* ctx) {
  const GuestAddr vd = ctx->a0();
  call_game_args(ctx, AA_viBufReset, vd + video_dec::kInputRing);
  call_game_args(ctx, AA_voBufReset, kVoBuf);
  g_decoding_over = false;
  call_game_args(ctx, AA_decBs0, vd);
  const bool ended = ctx->v0_s32() == 1;
  g_decoding_over = true;
  // The decoder took the whole input as channel 4 delivered it: the ring's blocks go back, so
  // that the main thread's drain sees the input flushed and starts a display that has not
  // started yet (a movie that ended before both slots were full).
  if (ended) call_game_args(ctx, AA_viBufAddDMA, vd + video_dec::kInputRing);
  // The display shows and releases the pictures still in the ring. While it has not started
  // the main thread runs, whose drain starts it; an aborted movie whose display has not
  // started has nothing to wait for, and a display that releases nothing for kReleaseFrames
  // frames ends the wait with the pictures left unshown.
  uint64_t since = vsync_frame();
  int32_t left = static_cast<int32_t>(mem_read32(kVoBuf + vo_buf::kCount));
  for (;;) {
    const int32_t n = static_cast<int32_t>(mem_read32(kVoBuf + vo_buf::kCount));
    if (n == 0) break;
    // A count that no slot of the ring can hold, or a ring whose slots' tags do not lie in the
    // game's memory, is no picture the display will release (said once a movie: the wait ends
    // here).
    const int32_t slots = static_cast<int32_t>(mem_read32(kVoBuf + vo_buf::kSize));
    if (n < 0 || n > slots ||
        !game_record_present(mem_read32(kVoBuf + vo_buf::kTags), vo_tag::kBytes, static_cast<uint32_t>(slots))) {
      log_printf("movie: the output ring counts %d pictures in %d slots: none is waited for", n, slots);
      break;
    }
    if (n < left) {
      left = n;
      since = vsync_frame();
    }
    const bool showing = AA_isCountVblank != 0;
    if (!showing && word(vd, kState) == kAbort) break;
    if (vsync_frame() - since >= kReleaseFrames) {
      log_printf("movie: the display has released no picture for %llu frames: %d pictures are not shown",
                 static_cast<unsigned long long>(kReleaseFrames), n);
      break;
    }
    if (!showing) yield(ctx);
    const uint64_t frame_before = vsync_frame();
    spin_point(ctx, kMainPc);
    // A spent share ends the wait where it stands, the pictures left in the ring unshown.
    if (!work_take(kReleaseRoundUnits + (vsync_frame() - frame_before) * movie_wait_frame_end_units(), kReleaseWait)) {
      log_printf("movie: the frame's work share is spent: %d pictures are not waited for", n);
      break;
    }
  }
  call_game_args(ctx, AA_videoDecSetState, vd, kFinished);
}

}  // namespace gm3::game
