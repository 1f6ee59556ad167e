// Hand-made MPEG-2 video streams: a bit writer with byte-aligned start codes and the sequence
// and picture headers, for the decoder's tests and benches.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/mpeg2_tables.h"

namespace gm3::test {

// Writes bits most significant first; start codes are byte-aligned.
struct BitWriter {
  std::vector<uint8_t> out;
  int fill = 0;
  void bits(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (fill == 0) out.push_back(0);
      out.back() |= ((v >> i) & 1) << (7 - fill);
      fill = (fill + 1) & 7;
    }
  }
  void code(const char* s) {
    for (; *s; ++s) bits(*s == '1', 1);
  }
  void start(uint8_t c) {
    fill = 0;
    out.insert(out.end(), {0, 0, 1, c});
  }
};

// A sequence header of width x height, with the quantiser matrices given (in natural order).
inline void sequence_header(BitWriter& w, int width, int height, const uint8_t* intra = nullptr,
                            const uint8_t* non_intra = nullptr) {
  w.start(0xB3);
  w.bits(width, 12);
  w.bits(height, 12);
  w.bits(1, 4);         // aspect ratio
  w.bits(3, 4);         // frame rate
  w.bits(0x3FFFF, 18);  // bit rate
  w.bits(1, 1);         // marker
  w.bits(16, 10);       // vbv buffer size
  w.bits(0, 1);         // constrained parameters
  w.bits(intra != nullptr, 1);
  if (intra) for (int i = 0; i < 64; ++i) w.bits(intra[mpeg2::tables().scan[0][i]], 8);
  w.bits(non_intra != nullptr, 1);
  if (non_intra) for (int i = 0; i < 64; ++i) w.bits(non_intra[mpeg2::tables().scan[0][i]], 8);
}

// A picture header of coding type `type` (1 I, 2 P, 3 B).
inline void picture_header(BitWriter& w, int type) {
  w.start(0x00);
  w.bits(0, 10);
  w.bits(type, 3);
  w.bits(0xFFFF, 16);
  w.bits(0, 3);
}

}  // namespace gm3::test
