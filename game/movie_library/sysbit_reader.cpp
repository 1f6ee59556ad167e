// The system-stream bit reader: the next 57 to 64 bits of program-stream data cached in a 64-bit
// word (most significant bit first), refilled a byte at a time from a ring in guest memory,
// with a count of every bit consumed since the start and the way back from a bit position to
// the ring address that holds it.
#include <cstdint>

#include "game/functions.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace sys_bit_reader;

constexpr int32_t kRefillBits = 57;

// A reader that does not lie in the game's memory is no reader: it reads as zero bits and is
// not written.
bool present(GuestAddr r) { return game_record_present(r, kBytes); }

// The consuming step shared by the readers: n bits out, then bytes in until 57 are valid.
void flush(GuestAddr r, int32_t n) {
  uint64_t cache = mem_read64(r + kCache) << (static_cast<uint32_t>(n) & 63);
  int32_t count = static_cast<int32_t>(mem_read32(r + kCount) - static_cast<uint32_t>(n));
  // A negative count (more consumed than was valid) reads as a large unsigned value here.
  if (static_cast<uint64_t>(static_cast<int64_t>(count)) < static_cast<uint64_t>(kRefillBits)) {
    GuestAddr next = mem_read32(r + kNext);
    const GuestAddr end = mem_read32(r + kEnd);
    const GuestAddr top = mem_read32(r + kTop);
    // bound: a fixed table's size (the 8 bytes of the 64-bit cache: count starts at 0 or more)
    do {
      cache |= static_cast<uint64_t>(mem_read8(next)) << (56 - count);
      next += 1;
      if (next >= end) next = top;
      count += 8;
    } while (count < kRefillBits);
    mem_write32(r + kNext, next);
  }
  mem_write64(r + kCache, cache);
  mem_write32(r + kCount, static_cast<uint32_t>(count));
  mem_write64(r + kConsumed, mem_read64(r + kConsumed) + static_cast<uint64_t>(static_cast<int64_t>(n)));
}

// Restarts the cache at the byte that `consumed` names.
void restart_at_consumed(GuestAddr r) {
  GuestAddr next = mem_read32(r + kOrigin) + static_cast<uint32_t>(mem_read64(r + kConsumed) >> 3);
  if (next >= mem_read32(r + kEnd)) next -= mem_read32(r + kSize);
  mem_write32(r + kNext, next);
  mem_write64(r + kCache, 0);
  mem_write32(r + kCount, 0);
  flush(r, 0);
}

}  // namespace

int32_t sysbit_peek(GuestAddr r, int32_t n) {
  const uint32_t shift = static_cast<uint32_t>(64 - n) & 63;
  return static_cast<int32_t>(static_cast<uint32_t>(mem_read64(r + kCache) >> shift));
}

// a0 = reader, a1 = stream, a2 = ring top, a3 = ring size.
void _sysbitInit(Ctx* ctx) {
  const GuestAddr r = ctx->a0(), stream = ctx->a1(), top = ctx->a2();
  if (!present(r)) return;
  const uint32_t size = ctx->a3();
  mem_write32(r + kNext, stream);
  mem_write32(r + kOrigin, stream);
  mem_write32(r + kEnd, top + size);
  mem_write32(r + kSize, size);
  mem_write32(r + kTop, top);
  mem_write64(r + kCache, 0);
  mem_write32(r + kCount, 0);
  mem_write64(r + kConsumed, 0);
  flush(r, 0);
}

// a0 = reader, a1 = bits to consume (0 to 57).
void _sysbitFlush(Ctx* ctx) {
  if (present(ctx->a0())) flush(ctx->a0(), ctx->s32(kA1));
}

// a0 = reader, a1 = bits (1 to 57). v0 = the next bits, not consumed.
void _sysbitNext(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(sysbit_peek(ctx->a0(), ctx->s32(kA1)))); }

// a0 = reader, a1 = bits (1 to 57). v0 = the next bits, consumed.
void _sysbitGet(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  if (!present(r)) return ctx->set_v0(0);
  const int32_t n = ctx->s32(kA1);
  const int32_t value = sysbit_peek(r, n);
  flush(r, n);
  ctx->set_v0(static_cast<uint32_t>(value));
}

// a0 = reader. v0 = the next bit, consumed and not checked.
void _sysbitMarker(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  if (!present(r)) return ctx->set_v0(0);
  const int32_t value = sysbit_peek(r, 1);
  flush(r, 1);
  ctx->set_v0(static_cast<uint32_t>(value));
}

// a0 = reader, a1 = bytes to skip (negative moves back).
void _sysbitJump(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  if (!present(r)) return;
  const int64_t bytes = ctx->s32(kA1);
  mem_write64(r + kConsumed, mem_read64(r + kConsumed) + static_cast<uint64_t>(bytes * 8));
  restart_at_consumed(r);
}

// a0 = reader, a1 = bit position from the origin. v0 = the ring address of its byte.
void _sysbitPtr(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  GuestAddr addr = mem_read32(r + kOrigin) + static_cast<uint32_t>(ctx->s32(kA1) >> 3);
  if (addr >= mem_read32(r + kEnd)) addr -= mem_read32(r + kSize);
  ctx->set_v0(addr);
}

}  // namespace gm3::game
