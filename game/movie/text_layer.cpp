// The movie's timed text: entries of the text file, keyed to picture numbers, paste
// rectangles of 4-bit pixels into the 512 x 448 text layer or clear it.
#include <algorithm>
#include <cstdint>

#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "game/movie/movie.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr int32_t kLayerWidth = 512;
constexpr int32_t kEndOfText = -1;
constexpr int32_t kKindPaste = 1;

uint32_t read_word(Ctx* ctx, GuestFn reader, GuestAddr cursor) {
  call_game_args(ctx, reader, cursor);
  return ctx->v0();
}

// Copies n bytes of the entry, a byte at a time as the game does, from where the cursor word
// points to `to` in the layer, moving the cursor past them. Where neither the cursor word nor
// the source run can change under the copy's writes, the bytes go through host pointers at
// once; a cursor word inside the run's destination is re-read each byte. Source bytes that do
// not lie in the game's memory are passed over, nothing pasted from them.
void paste_run(GuestAddr cursor, GuestAddr to, uint32_t n, bool* outside) {
  const GuestAddr from = mem_read32(cursor);
  if (!game_record_present(from, n)) {
    mem_write32(cursor, from + n);
    *outside = true;
    return;
  }
  uint8_t* const dst = guest_fast_span(to, n);
  // Host addresses, so that a cursor word and a run in RAM and the scratchpad compare too.
  const uintptr_t word = reinterpret_cast<uintptr_t>(guest_fast_ptr(cursor)), run = reinterpret_cast<uintptr_t>(dst);
  if (word + 4 <= run || word >= run + n) {
    const uint8_t* const src = guest_fast_span(from, n);
    for (uint32_t k = 0; k < n; ++k) dst[k] = src[k];  // forward, as the game's loop: overlap repeats bytes
    mem_write32(cursor, from + n);
    return;
  }
  for (uint32_t k = 0; k < n; ++k) {
    const GuestAddr at = mem_read32(cursor);
    if (game_record_present(at, 1))
      mem_write8(to + k, mem_read8(at));
    else
      *outside = true;
    mem_write32(cursor, at + 1);
  }
}

}  // namespace

// a0 = cursor word: v0 = the 16-bit value there; the cursor moves a byte at a time.
void AA_GetDataWord(Ctx* ctx) {
  const GuestAddr cursor = ctx->a0();
  if (!game_record_present(cursor)) return ctx->set_v0(0);  // no cursor: no data
  uint32_t value = 0;
  for (uint32_t k = 0; k < 2; ++k) {
    const GuestAddr at = mem_read32(cursor);
    value |= uint32_t{mem_read8(at)} << (8 * k);
    mem_write32(cursor, at + 1);
  }
  ctx->set_v0(value);
}

// a0 = cursor word: v0 = the 32-bit value there; the cursor moves a byte at a time.
void AA_GetDataLong(Ctx* ctx) {
  const GuestAddr cursor = ctx->a0();
  if (!game_record_present(cursor)) return ctx->set_v0(0);  // no cursor: no data
  uint32_t value = 0;
  for (uint32_t k = 0; k < 4; ++k) {
    const GuestAddr at = mem_read32(cursor);
    value |= uint32_t{mem_read8(at)} << (8 * k);
    mem_write32(cursor, at + 1);
  }
  ctx->set_v0(value);
}

// a0 = the data: v0 = its 32-bit value.
void AA_GetDataLongRead(Ctx* ctx) {
  const GuestAddr at = ctx->a0();
  uint32_t value = 0;
  for (uint32_t k = 0; k < 4; ++k) value |= uint32_t{mem_read8(at + k)} << (8 * k);
  ctx->set_v0(value);
}

// a0 = cursor word, a1 = the number of the picture just decoded: applies at most one due entry.
void AA_TestRead(Ctx* ctx) {
  const GuestAddr cursor = ctx->a0();
  const int32_t picture = static_cast<int32_t>(ctx->a1());
  // A cursor or a text layer that does not lie in the game's memory is none: nothing is read.
  if (!game_record_present(cursor) || mem_read32(cursor) == 0 || AA_MoiveMojiFB == 0 ||
      !game_record_present(AA_MoiveMojiFB, kTextLayerBytes))
    return;
  call_game_args(ctx, AA_GetDataLongRead, mem_read32(cursor));
  const int32_t due = static_cast<int32_t>(ctx->v0());
  if (due == kEndOfText || picture < due) return;
  const GuestAddr entry = mem_read32(cursor);
  read_word(ctx, AA_GetDataLong, cursor);
  const int32_t kind = static_cast<int32_t>(read_word(ctx, AA_GetDataLong, cursor));
  if (kind != kKindPaste) {
    call_game(ctx, AA_CleanMojiBuffer);
    return;
  }
  // The rectangle's fields are the entry's 16-bit words: the paste is bounded by their width.
  const auto field = [&] { return static_cast<int32_t>(read_word(ctx, AA_GetDataWord, cursor) & 0xFFFFu); };
  const int32_t x = field();
  const int32_t y = field();
  const int32_t width = field();
  const int32_t height = field();
  // A row is (width + 1) / 2 bytes of the entry, pasted from byte ((y + r) x 512 + x) / 2 of the
  // layer on. Bytes that fall outside the layer are skipped, the entry's data still consumed:
  // such a run only moves the cursor, so it is moved past the run at once. The paste is bounded
  // by the 16-bit height and the layer, never by the 2^31 bytes an entry of the largest size names.
  const int64_t row_bytes = width > 0 ? (int64_t{width} + 1) / 2 : 0;
  bool clipped = false, outside = false;
  const auto pass_over = [&](int64_t n) {
    mem_write32(cursor, mem_read32(cursor) + static_cast<uint32_t>(n));
    clipped = true;
  };
  // The rows take their own cost first (the layer's word read and checked, the cursor moved: a
  // few accesses each), a paste of more than the share gives passed over whole.
  if (!work_take(static_cast<uint64_t>(std::max(height, 0)), kPasteRowUnits, "AA_TestRead")) {
    mem_write32(cursor, mem_read32(cursor) + static_cast<uint32_t>(int64_t{height} * row_bytes));
    return;
  }
  for (int32_t r = 0; r < height; ++r) {
    int64_t offset = (int64_t{r + y} * kLayerWidth + x) / 2;
    // The layer's word is read for each row, as the game reads it; a paste that writes over it
    // can name another layer, which is checked as the first was.
    const GuestAddr layer = AA_MoiveMojiFB;
    if (!game_record_present(layer, kTextLayerBytes)) break;
    const int64_t end = offset + row_bytes;
    if (offset < 0) {
      const int64_t before = std::min<int64_t>(end, 0) - offset;
      pass_over(before);
      offset += before;
    }
    const int64_t stop = std::min<int64_t>(end, kTextLayerBytes);
    // A row's bytes take their cost from the frame's work share before they are pasted, as a
    // byte walk's that writes every byte; a paste the share cannot give ends there, the cursor
    // moved past the entry's rows left, so that the next entry is read where it lies.
    if (offset < stop && !work_take(static_cast<uint64_t>(stop - offset), libc::kTextByteUnits, "AA_TestRead")) {
      const int64_t left = (int64_t{height} - r) * row_bytes - (offset - (int64_t{r + y} * kLayerWidth + x) / 2);
      mem_write32(cursor, mem_read32(cursor) + static_cast<uint32_t>(left));
      break;
    }
    if (offset < stop) paste_run(cursor, layer + static_cast<uint32_t>(offset), static_cast<uint32_t>(stop - offset), &outside);
    if (stop < end) pass_over(end - std::max(offset, stop));
  }
  if (outside)
    log_printf("movie text: the entry at %08X for picture %d takes its pixels from outside the game's memory; they are "
               "not pasted",
               entry, due);
  if (clipped)
    log_printf("movie text: the entry at %08X for picture %d (%d,%d %dx%d) leaves the text layer; cut to it", entry,
               due, x, y, width, height);
}

// The clear is fixed work of the layer's size and runs whole; its take says what it costs (a
// fill's bytes). It goes a word at a time, as the game's does, so that the measuring build counts
// what it clears.
void AA_CleanMojiBuffer(Ctx*) {
  const GuestAddr layer = AA_MoiveMojiFB;
  if (!game_record_present(layer, kTextLayerBytes)) return;  // no layer to clear
  (void)libc::take_bytes(kTextLayerBytes, libc::kFillBytesAUnit, "AA_CleanMojiBuffer");
  for (uint32_t k = 0; k < kTextLayerBytes; k += 4) mem_write32(layer + k, 0);
}

void AA_test_RamInit(Ctx* ctx) {
  AA_MojiBuffWk = AA_MoiveMojiFB.get();
  call_game(ctx, AA_CleanMojiBuffer);
}

}  // namespace gm3::game
