// The read ring: raw stream bytes between the stream file and the demultiplexer. A write
// offset and a count of bytes held; the read position follows from the two. It hands out
// pointers into its data area and copies nothing.
#include <cstdint>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"

namespace gm3::game {
namespace {

using namespace read_buf;

int32_t word(GuestAddr ring, uint32_t field) { return static_cast<int32_t>(mem_read32(ring + field)); }
void set_word(GuestAddr ring, uint32_t field, int32_t v) { mem_write32(ring + field, static_cast<uint32_t>(v)); }

// The remainder of a division by the ring's size as the console computes it: signed, and no
// trap when a damaged record holds a size of 0 (the dividend comes back).
int32_t ring_mod(int64_t value, int32_t size) {
  if (size == 0) return static_cast<int32_t>(value);
  return static_cast<int32_t>(static_cast<int32_t>(value) % static_cast<int64_t>(size));
}

// A damaged record (absent, or a size of 0 or below) counts as an empty ring.
bool damaged(GuestAddr ring) { return !game_record_present(ring, kBytes) || word(ring, kSize) <= 0; }

}  // namespace

void AA_readBufCreate(Ctx* ctx) {
  const GuestAddr ring = ctx->a0();
  if (!game_record_present(ring, kBytes)) return;  // no ring to set up
  set_word(ring, kHeld, 0);
  set_word(ring, kWrite, 0);
  set_word(ring, kSize, kRingBytes);
}

void AA_readBufDelete(Ctx* ctx) { guest_nop(ctx); }

// a1 = word that receives the write pointer. v0 = the free room (it may wrap to the start).
void AA_readBufBeginPut(Ctx* ctx) {
  const GuestAddr ring = ctx->a0();
  const GuestAddr out = ctx->a1();
  const int32_t free_bytes = damaged(ring) ? 0 : word(ring, kSize) - word(ring, kHeld);
  if (free_bytes != 0 && game_record_present(out)) mem_write32(out, mem_read32(ring + kData) + static_cast<uint32_t>(word(ring, kWrite)));
  ctx->set_v0(static_cast<uint32_t>(free_bytes));
}

// a1 = bytes written. v0 = the bytes committed (at most the free room).
void AA_readBufEndPut(Ctx* ctx) {
  const GuestAddr ring = ctx->a0();
  int32_t n = static_cast<int32_t>(ctx->a1());
  if (damaged(ring)) {
    ctx->set_v0(0);
    return;
  }
  const int32_t size = word(ring, kSize);
  const int32_t held = word(ring, kHeld);
  if (n >= size - held) n = size - held;
  set_word(ring, kWrite, ring_mod(static_cast<int64_t>(word(ring, kWrite)) + n, size));
  set_word(ring, kHeld, held + n);
  ctx->set_v0(static_cast<uint32_t>(n));
}

// a1 = word that receives the read pointer. v0 = the bytes held (they may wrap to the start).
void AA_readBufBeginGet(Ctx* ctx) {
  const GuestAddr ring = ctx->a0();
  const GuestAddr out = ctx->a1();
  if (damaged(ring) || word(ring, kHeld) == 0 || !game_record_present(out)) {
    ctx->set_v0(0);
    return;
  }
  const int32_t size = word(ring, kSize);
  const int32_t read = ring_mod(static_cast<int64_t>(word(ring, kWrite)) + size - word(ring, kHeld), size);
  mem_write32(out, mem_read32(ring + kData) + static_cast<uint32_t>(read));
  ctx->set_v0(static_cast<uint32_t>(word(ring, kHeld)));
}

// a1 = bytes consumed. v0 = the bytes released (at most those held).
void AA_readBufEndGet(Ctx* ctx) {
  const GuestAddr ring = ctx->a0();
  int32_t n = static_cast<int32_t>(ctx->a1());
  if (damaged(ring)) {
    ctx->set_v0(0);
    return;
  }
  const int32_t held = word(ring, kHeld);
  if (n >= held) n = held;
  set_word(ring, kHeld, held - n);
  ctx->set_v0(static_cast<uint32_t>(n));
}

}  // namespace gm3::game
