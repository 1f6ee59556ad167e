// The MPEG-2 decoder's bit reader: most significant bit first; bits past the end read as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/core/mpeg2_tables.h"

namespace gm3::mpeg2 {

struct BitReader {
  const uint8_t* data = nullptr;
  size_t bytes = 0;
  uint64_t length = 0;  // in bits

  // The next bits, top-aligned: `avail` of them are meaningful (at least 32 between calls).
  // Bits below those are zero or already the stream's next bits. `next` is the offset of the
  // first byte not yet taken in; past the end it keeps counting the zero bytes read there.
  uint64_t cache = 0;
  int avail = 0;
  uint64_t next = 0;

  BitReader(const uint8_t* d, size_t n) : data(d), bytes(n), length(uint64_t{n} * 8) { refill(); }

  // Position of the next bit.
  uint64_t pos() const { return next * 8 - static_cast<uint64_t>(avail); }
  void seek(uint64_t p) {
    next = p >> 3;
    cache = 0;
    avail = 0;
    refill();
    skip(static_cast<int>(p & 7));
  }

  // The next n bits (n at most 32).
  uint32_t peek(int n) const { return n > 0 ? static_cast<uint32_t>(cache >> (64 - n)) : 0; }
  void skip(int n) {
    cache <<= n;
    avail -= n;
    if (avail < 32) refill();
  }
  uint32_t get(int n) {
    const uint32_t v = peek(n);
    skip(n);
    return v;
  }
  bool more() const { return pos() < length; }

  // Tops the cache up to 56 bits or more.
  void refill() {
    if (next + 8 <= bytes) {
      uint64_t v;
      std::memcpy(&v, data + next, 8);
      cache |= __builtin_bswap64(v) >> avail;
      const int take = (63 - avail) >> 3;
      next += static_cast<uint64_t>(take);
      avail += 8 * take;
      return;
    }
    while (avail <= 56) {
      const uint64_t b = next < bytes ? data[next] : 0u;
      cache |= b << (56 - avail);
      ++next;
      avail += 8;
    }
  }

  // A code from a direct lookup table: its value, or kVlcInvalid (one bit consumed).
  int vlc(const VlcTable& t) {
    const uint32_t e = t.entries[peek(t.bits)];
    if ((e & 0xFF) == 0) {
      skip(1);
      return kVlcInvalid;
    }
    skip(static_cast<int>(e & 0xFF));
    return static_cast<int32_t>(e) >> 8;
  }
};

// The notes on stream features the decoder does not support, each said once per run.
struct Reports {
  bool field_pictures = false;
  bool dual_prime = false;
};
inline Reports g_reports;

}  // namespace gm3::mpeg2
