// The MPEG-2 decoder's inverse DCT and block reconstruction.
#pragma once

#include <cstdint>

namespace gm3::mpeg2 {

// Inverse DCT of 64 coefficients (natural order) in 32-bit floats, rows first, with no
// rounding between the passes; each result is floor(value + 0.5) clamped to -512..511 (a NaN
// becomes 0). row_mask has bit v set for every coefficient row v that may hold a non-zero
// value (rows outside the mask must be zero); 0xFF is always correct.
void idct(const int32_t coef[64], unsigned row_mask, int16_t out[64]);

// The SIMD forms the decoder uses (bit-identical to each other): 0 is SSE2, 1 adds AVX2 where
// the processor has it (the default unless the environment has GM3_MPEG2_SSE2). Returns the
// level now in force.
int set_simd_level(int level);
int simd_level();

// The same computation written plainly, one sample at a time (the reference for tests).
void idct_reference(const int32_t coef[64], int16_t out[64]);

// Stores an 8 x 8 result into a plane clamped to 0..255, or adds it to the samples there.
void block_store(const int16_t res[64], uint8_t* dst, int pitch);
void block_add(const int16_t res[64], uint8_t* dst, int pitch);

}  // namespace gm3::mpeg2
