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

// I pictures of width x height (whole macroblocks) with every macroblock intra and every block
// holding all 64 coefficients, the 63 AC ones as escapes (the longest code), each AC value
// `level(k, b)` (1-4095); `slices` false: no slices at all (the picture is its fill). The
// decoder's dearest shape a macroblock.
template <typename Level>
std::vector<uint8_t> intra_escape_stream(int width, int height, int pictures, bool slices, Level level) {
  BitWriter w;
  sequence_header(w, width, height);
  for (int p = 0; p < pictures; ++p) {
    picture_header(w, 1);  // I
    if (!slices) continue;
    for (int row = 0; row < height / 16; ++row) {
      w.start(static_cast<uint8_t>(row + 1));
      w.bits(8, 5);  // quantiser_scale_code
      w.bits(0, 1);  // no extra slice information
      for (int mb = 0; mb < width / 16; ++mb) {
        w.bits(1, 1);  // macroblock_address_increment 1
        w.bits(1, 1);  // macroblock_type: intra
        for (int b = 0; b < 6; ++b) {
          if (b < 4) w.bits(4, 3);  // dct_dc_size_luminance 0 ("100")
          else w.bits(0, 2);        // dct_dc_size_chrominance 0 ("00")
          for (int k = 1; k < 64; ++k) {
            w.bits(1, 6);  // escape
            w.bits(0, 6);  // run 0
            w.bits(level(k, b), 12);
          }
          w.bits(2, 2);  // end of block ("10")
        }
      }
    }
  }
  w.start(0x00);  // ends the last picture
  return w.out;
}

}  // namespace gm3::test
