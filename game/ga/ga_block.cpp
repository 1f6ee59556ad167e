// The 3D library's block-memory routines: overlap-safe copies in 32-, 64- and 128-bit units,
// a byte fill, and the two copies of a draw record. None touches the VU0 registers.
#include <algorithm>
#include <cstring>

#include "game/functions.h"
#include "game/ga/ga_types.h"
#include "game/libc/guest_bytes.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

// kUnits: the work share's units of a copied unit, its read and write through guest memory: 2.1,
// 2.2 and 2.8 ns for a word, a doubleword and a quadword over half of the memory after 00100000
// copied to the other half, either way, the caches emptied first, on a loaded machine
// (bench/caller_counts_bench.cpp BM_GaBlockCopy), rounded up with room. kSlowUnits: the same for
// a unit whose source a wrong pointer puts off plain memory (the hardware's windows and
// registers, unmapped space), read through the slow paths a word at a time: a byte's or word's
// slow read for a word or a doubleword, a slow quadword's for a quadword.
struct Word {
  static constexpr uint32_t kBytes = 4;
  static constexpr uint64_t kUnits = 3;
  static constexpr uint64_t kSlowUnits = libc::kSlowByteUnits;
  using Unit = uint32_t;
  static Unit read(GuestAddr a) { return mem_read32(a); }
  static void write(GuestAddr a, Unit v) { mem_write32(a, v); }
};
struct Doubleword {
  static constexpr uint32_t kBytes = 8;
  static constexpr uint64_t kUnits = 3;
  static constexpr uint64_t kSlowUnits = libc::kSlowByteUnits;
  using Unit = uint64_t;
  static Unit read(GuestAddr a) { return mem_read64(a); }
  static void write(GuestAddr a, Unit v) { mem_write64(a, v); }
};
// Quadword moves ignore the low four address bits.
struct Quadword {
  static constexpr uint32_t kBytes = 16;
  static constexpr uint64_t kUnits = 4;
  static constexpr uint64_t kSlowUnits = libc::kSlowQuadwordUnits;
  struct Unit {
    uint8_t b[16];
  };
  static Unit read(GuestAddr a) {
    Unit v;
    mem_read128(qword_address(a), v.b);
    return v;
  }
  static void write(GuestAddr a, const Unit& v) { mem_write128(qword_address(a), v.b); }
};

constexpr uint32_t kBlockUnits = 8;

// Whether the bytes dst..dst+bytes-1 lie wholly in the game's memory: a destination that is
// no record of the game (a null or garbage pointer, or a count that runs past memory)
// receives nothing.
bool destination_present(GuestAddr dst, uint64_t bytes) {
  return game_record_present(dst, bytes);
}

// a0 = dst, a1 = src, a2 = count of units. By the signed difference dst - src: at or below
// the source upwards, above it downwards from the last unit; blocks of eight units are read
// whole before they are written, the rest goes one unit at a time. The count is the caller's
// (up to the whole of memory): the copy takes its cost from the frame's work share before it
// runs, and a share that cannot give it copies nothing.
template <typename U>
void block_copy(Ctx* ctx, const char* routine) {
  constexpr uint32_t u = U::kBytes;
  GuestAddr dst = ctx->a0(), src = ctx->a1();
  const uint32_t count = ctx->a2();
  const GuestAddr first = u == 16 ? qword_address(dst) : dst;
  if (!destination_present(first, static_cast<uint64_t>(count) * u)) return;
  // Whole blocks of eight units, then the units one at a time.
  const uint32_t blocks = count >> 3, rest = count & 7;
  constexpr uint64_t units = U::kUnits;
  if (!work_take(static_cast<uint64_t>(blocks) * kBlockUnits + rest, units, routine)) return;
  // (and what the units read through the slow paths cost past that)
  const GuestAddr from = u == 16 ? qword_address(src) : src;
  if (!work_take(libc::records_off_fast_paths(from, u, count), U::kSlowUnits - units, routine)) return;
  typename U::Unit block[kBlockUnits];
  if (static_cast<int32_t>(dst - src) <= 0) {
    for (uint32_t b = 0; b < blocks; ++b) {
      for (uint32_t k = 0; k < kBlockUnits; ++k) block[k] = U::read(src + k * u);
      for (uint32_t k = 0; k < kBlockUnits; ++k) U::write(dst + k * u, block[k]);
      src += kBlockUnits * u;
      dst += kBlockUnits * u;
    }
    for (uint32_t k = 0; k < rest; ++k) {
      U::write(dst, U::read(src));
      src += u;
      dst += u;
    }
    return;
  }
  src += count * u - u;
  dst += count * u - u;
  for (uint32_t b = 0; b < blocks; ++b) {
    for (uint32_t k = 0; k < kBlockUnits; ++k) block[k] = U::read(src - k * u);
    for (uint32_t k = 0; k < kBlockUnits; ++k) U::write(dst - k * u, block[k]);
    src -= kBlockUnits * u;
    dst -= kBlockUnits * u;
  }
  for (uint32_t k = 0; k < rest; ++k) {
    U::write(dst, U::read(src));
    src -= u;
    dst -= u;
  }
}

constexpr uint32_t kGaObjectFixedBytes = 128;  // the fixed part of a GAobject draw record
constexpr uint32_t kCopyObjectFrameBytes = 256;

}  // namespace

void gaMemCopy32(Ctx* ctx) { block_copy<Word>(ctx, "gaMemCopy32"); }
void gaMemCopy64(Ctx* ctx) { block_copy<Doubleword>(ctx, "gaMemCopy64"); }
void gaMemCopy128(Ctx* ctx) { block_copy<Quadword>(ctx, "gaMemCopy128"); }

// a0 = dst, a1 = value (low byte), a2 = count of bytes: bytes up to the next 16-byte
// boundary, then pairs of 16-byte patterns, then the byte tail. The count is the caller's: the
// fill takes its cost from the frame's work share before it runs, a unit each 8 bytes (0.085 ns
// a byte from 00100001 to the end of memory, the caches emptied first, on a loaded machine:
// bench/caller_counts_bench.cpp BM_GaMemFill8), and a share that cannot give it fills nothing.
void gaMemFill8(Ctx* ctx) {
  GuestAddr dst = ctx->a0();
  const uint8_t value = static_cast<uint8_t>(ctx->a1());
  const uint32_t count = ctx->a2();
  if (count == 0 || !destination_present(dst, count)) return;
  if (!libc::take_bytes(count, libc::kFillBytesAUnit, "gaMemFill8")) return;
  uint32_t i = 0;  // the bytes filled
  const uint32_t head = std::min(count, (0u - dst) & 15u);
  for (; i < head; ++i) mem_write8(dst + i, value);
  if (i + 32 <= count) {
    uint8_t pattern[16];
    std::memset(pattern, value, sizeof pattern);
    for (; i + 32 <= count; i += 32) {
      mem_write128(qword_address(dst + i), pattern);
      mem_write128(qword_address(dst + i + 16), pattern);
    }
  }
  for (; i < count; ++i) mem_write8(dst + i, value);
}

// a0 = dst record, a1 = src record: the eight quadwords of the fixed part, all read first.
void gaCopyObject2(Ctx* ctx) {
  const GuestAddr dst = ctx->a0(), src = ctx->a1();
  if (!game_record_present(qword_address(dst), kGaObjectFixedBytes)) return;  // no record to copy into
  Quadword::Unit record[kGaObjectFixedBytes / 16];
  for (uint32_t k = 0; k < kGaObjectFixedBytes / 16; ++k) record[k] = Quadword::read(src + 16 * k);
  for (uint32_t k = 0; k < kGaObjectFixedBytes / 16; ++k) Quadword::write(dst + 16 * k, record[k]);
}

// a0, a1 = two records. Copies a0's record into the lower half of a 256-byte frame below sp
// and a1's into the upper half (doublewords, 32 bytes a step), then the upper half over the
// lower one (quadwords). Nothing outside its own frame changes.
void gaCopyObject(Ctx* ctx) {
  const GuestAddr frame = ctx->sp() - kCopyObjectFrameBytes;
  const GuestAddr upper = frame + kGaObjectFixedBytes;
  auto copy_in = [](GuestAddr to, GuestAddr from) {
    for (uint32_t step = 0; step < kGaObjectFixedBytes; step += 32) {
      uint64_t d[4];
      for (uint32_t k = 0; k < 4; ++k) d[k] = mem_read64(from + step + 8 * k);
      for (uint32_t k = 0; k < 4; ++k) mem_write64(to + step + 8 * k, d[k]);
    }
  };
  copy_in(frame, ctx->a0());
  copy_in(upper, ctx->a1());
  for (uint32_t k = 0; k < kGaObjectFixedBytes / 16; ++k)
    Quadword::write(frame + 16 * k, Quadword::read(upper + 16 * k));
}

}  // namespace gm3::game
