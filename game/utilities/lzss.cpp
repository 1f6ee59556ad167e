// The LZSS decompression of texture pages: a 4096-byte ring, 12-bit positions and matches
// of 3 to 18 bytes, eight items to a flag byte.
#include "game/functions.h"
#include "game/utilities/utilities.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {
// An item unpacked, its share of its flag byte's read with it: a literal, and a reference of its
// most bytes (18, read and written through the ring): ns on the optimised build, rounded up from
// BM_LzssItem over pages of items of one kind (5.6 ns a literal, 53.4 ns a reference).
constexpr uint64_t kLiteralUnits = 6, kReferenceUnits = 54;

int32_t next_byte(Ctx* ctx, GuestAddr file) {
  ctx->set_a0(file);
  call_game(ctx, game::tn_getc);
  return ctx->v0_s32();
}
void put_byte(Ctx* ctx, GuestAddr out, uint8_t c) {
  ctx->set_a0(out);
  ctx->set_a1(c);
  call_game(ctx, game::tn_putc);
}
}  // namespace

// a0 = LZSS texture file, a1 = output buffer (large enough for the whole page).
void tnSlideThawing(Ctx* ctx) {
  const GuestAddr file = ctx->a0();
  InputCount = 0;
  OutputCount = 0;
  const uint32_t end = mem_read32(file + kLzssEndOffset);
  SlideFileSize = static_cast<int32_t>(end);
  // The read position starts past the header and the end test is for equality: a smaller
  // end offset would never be met.
  if (end < kLzssStreamStart) {
    log_printf("lzss: page %08X has end offset %u; nothing unpacked", file, end);
    return;
  }
  InputCount = static_cast<int32_t>(kLzssStreamStart);
  call_game(ctx, game::decode);
}

// a0 = file, a1 = output: unpacks until the input ends, or until the frame's work share is spent
// (the output so far stays, the counts where they stand).
void decode(Ctx* ctx) {
  const GuestAddr file = ctx->a0(), out = ctx->a1();
  for (uint32_t i = 0; i < kLzssRingStart; ++i) text.set(i, 0);
  uint32_t r = kLzssRingStart;
  uint32_t flags = 0;
  auto emit = [&](uint8_t c) {
    put_byte(ctx, out, c);
    text.set(r, c);
    r = (r + 1) & (kLzssRingBytes - 1);
  };
  for (;;) {
    flags >>= 1;
    if ((flags & 0x100u) == 0) {
      const int32_t c = next_byte(ctx, file);
      if (c == -1) return;
      flags = static_cast<uint32_t>(c) | 0xFF00u;  // the high byte counts the eight items
    }
    if (flags & 1u) {
      if (!work_take(kLiteralUnits, "decode")) return;
      const int32_t c = next_byte(ctx, file);
      if (c == -1) return;
      emit(static_cast<uint8_t>(c));
      continue;
    }
    if (!work_take(kReferenceUnits, "decode")) return;
    const int32_t b0 = next_byte(ctx, file);
    if (b0 == -1) return;
    const int32_t b1 = next_byte(ctx, file);
    if (b1 == -1) return;
    const uint32_t p = static_cast<uint32_t>(b0) | ((static_cast<uint32_t>(b1) & 0xF0u) << 4);
    const uint32_t n = (static_cast<uint32_t>(b1) & 0x0Fu) + 2;
    // bound: a byte count (the match's 4-bit length, 17 bytes at most)
    for (uint32_t k = 0; k <= n; ++k) emit(text.get((p + k) & (kLzssRingBytes - 1)));
  }
}

// a0 = file: v0 = its next byte, or -1 at the end offset (or at the end of guest memory).
void tn_getc(Ctx* ctx) {
  const int32_t at = InputCount;
  if (at == SlideFileSize) {
    ctx->set_v0(0xFFFFFFFFu);
    return;
  }
  const GuestAddr a = ctx->a0() + static_cast<uint32_t>(at);
  if (!guest_fast_ptr(a)) {
    ctx->set_v0(0xFFFFFFFFu);
    return;
  }
  ctx->set_v0(mem_read8(a));
  InputCount = static_cast<int32_t>(static_cast<uint32_t>(at) + 1);
}

// a0 = output buffer, a1 = byte: stored at the write position, which advances.
void tn_putc(Ctx* ctx) {
  const int32_t at = OutputCount;
  const GuestAddr to = ctx->a0() + static_cast<uint32_t>(at);
  // A position outside the game's memory (no output buffer) takes no byte; the count still advances.
  if (game_record_present(to, 1)) mem_write8(to, static_cast<uint8_t>(ctx->a1()));
  OutputCount = static_cast<int32_t>(static_cast<uint32_t>(at) + 1);
}

}  // namespace gm3::game
