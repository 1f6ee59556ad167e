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
  uint64_t pos = 0;

  BitReader(const uint8_t* d, size_t n) : data(d), bytes(n), length(uint64_t{n} * 8) {}

  // The next 64 bits, top-aligned; at least 32 of them meaningful. They come from a window of
  // eight bytes that is loaded again only when pos has left its first 32 bits (or moved
  // before it: pos may be set directly).
  uint64_t peek64() const {
    uint64_t offset = pos - window_base;
    if (offset > 32) {
      load_window();
      offset = pos & 7;
    }
    return window << offset;
  }
  // The next n bits (n at most 32).
  uint32_t peek(int n) const { return n > 0 ? static_cast<uint32_t>(peek64() >> (64 - n)) : 0; }
  uint32_t get(int n) {
    const uint32_t v = peek(n);
    pos += static_cast<uint64_t>(n);
    return v;
  }
  void skip(int n) { pos += static_cast<uint64_t>(n); }
  bool more() const { return pos < length; }

  void load_window() const {
    const uint64_t byte = pos >> 3;
    uint64_t v;
    if (byte + 8 <= bytes) {
      std::memcpy(&v, data + byte, 8);
      v = __builtin_bswap64(v);
    } else {
      v = 0;
      for (uint64_t i = 0; i < 8; ++i) v = v << 8 | (byte + i < bytes ? data[byte + i] : 0u);
    }
    window = v;
    window_base = byte * 8;
  }
  mutable uint64_t window = 0;
  mutable uint64_t window_base = ~uint64_t{0} >> 1;  // bit position of the window's first bit

  // A code from a direct lookup table: its value, or kVlcInvalid (one bit consumed).
  int vlc(const VlcTable& t) {
    const uint32_t e = t.entries[peek(t.bits)];
    if ((e & 0xFF) == 0) {
      pos += 1;
      return kVlcInvalid;
    }
    pos += e & 0xFF;
    return static_cast<int32_t>(e) >> 8;
  }
};

}  // namespace gm3::mpeg2
