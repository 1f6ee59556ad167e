// Helpers of the rasteriser's four-pixel loops (SSE2): frame and depth addresses by block
// row, loads and stores of four neighbouring pixels, blending and packing in lanes.
// Internal to the rasteriser's span loops.
//
// In the 32-bit layouts the pixels x..x+3 of a row (x a multiple of 4) are the words w, w+1,
// w+4 and w+5 of one block (the words w+2, w+3 belong to the row below or above); in the
// 16-bit layouts they are the same halves of those four words. A block row of 8 pixels
// (32-bit) is two such groups 8 words apart.
#pragma once

#include <cstdint>

#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster_span.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gm3::simd {

// Element addresses of one row (raster_span.h): words in 32-bit formats, halfwords in 16-bit formats.
using RowMap = RowAddr;
inline RowMap map32(uint32_t bp, uint32_t bw, uint32_t y, uint32_t z) { return row32(bp, bw, y, z); }
inline RowMap map16(uint32_t bp, uint32_t bw, uint32_t y, uint32_t sect) { return row16(bp, bw, y, sect); }

// Whether the pages a span of row y writes in the frame and in the depth buffer meet (the
// four-pixel loops then keep the per-pixel order of the one-pixel loops).
inline bool frame_meets_depth(const SpanPipe& s, uint32_t y, uint32_t x0, uint32_t x1) {
  const bool f16 = s.frame == SpanFrame::kCt16, z16 = s.depth == SpanDepth::kZ16;
  const RowMap f = f16 ? map16(s.fbp, s.fbw, y, 0) : map32(s.fbp, s.fbw, y, 0);
  const RowMap z = z16 ? map16(s.zbp, s.fbw, y, 0) : map32(s.zbp, s.fbw, y, 1);
  // Pixels x0..x1 lie in this many pages of 2048 words from page_start on.
  const uint32_t len = ((x1 >> 6) - (x0 >> 6) + 1) * 2048;
  const uint32_t a = f.page_start(x0, f16), b = z.page_start(x0, z16);
  return ((b - a) & 0xFFFFF) < len || ((a - b) & 0xFFFFF) < len;
}

#if defined(__SSE2__)

inline __m128i load4(uint32_t w) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(gs_local_memory + w)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(gs_local_memory + w + 4)));
}
inline void store4(uint32_t w, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(gs_local_memory + w), v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(gs_local_memory + w + 4), _mm_unpackhi_epi64(v, v));
}
// Lane k of a group is the word w + kLaneWord[k].
constexpr uint32_t kLaneWord[4] = {0, 1, 4, 5};
// Stores the lanes whose bit is set in live.
inline void store4_lanes(uint32_t w, __m128i v, int live) {
  alignas(16) uint32_t l[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), v);
  for (int k = 0; k < 4; ++k)
    if ((live >> k) & 1) gs_local_memory[w + kLaneWord[k]] = l[k];
}
inline void store4_live(uint32_t w, __m128i v, int live) {
  if (live == 0xF) store4(w, v);
  else store4_lanes(w, v, live);
}

inline __m128i min255(__m128i v) { return _mm_min_epi16(v, _mm_set1_epi32(255)); }
inline __m128i select4(__m128i m, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
// The lanes of the group starting at column g that lie in the span first..end (bit k: column g + k).
inline int live_lanes(uint32_t g, uint32_t first, uint32_t end) {
  int live = 0;
  for (uint32_t k = 0; k < 4; ++k) live |= (g + k >= first && g + k <= end) ? 1 << k : 0;
  return live;
}
// Lanes of live as a mask.
inline __m128i live_mask(int live) {
  return _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(live), _mm_set_epi32(8, 4, 2, 1)), _mm_set_epi32(8, 4, 2, 1));
}
// a > b as unsigned 32-bit numbers.
inline __m128i above_u32(__m128i a, __m128i b) {
  const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
  return _mm_cmpgt_epi32(_mm_xor_si128(a, sign), _mm_xor_si128(b, sign));
}

// The blending equation of a primitive in lanes (PSMCT32 destination).
struct Blend4 {
  __m128i sel[3][2], csel0, csel1, fixsel;
  bool pabe;
  explicit Blend4(const SpanPipe& s)
      : csel0(_mm_set1_epi32(s.csel[0])), csel1(_mm_set1_epi32(s.csel[1])),
        fixsel(_mm_and_si128(_mm_set1_epi32(static_cast<int>(s.fix)), _mm_set1_epi32(s.csel[2]))), pabe(s.pabe) {
    for (int n = 0; n < 3; ++n)
      for (int m = 0; m < 2; ++m) sel[n][m] = _mm_set1_epi32(s.sel[n][m]);
  }
  // Blends the channels (0..255 per lane) with the stored words; CL: colour clamping.
  template <bool CL>
  void apply(__m128i& cr, __m128i& cg, __m128i& cb, __m128i ca, __m128i dest) const {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i blend = pabe ? _mm_cmpgt_epi32(ca, _mm_set1_epi32(127)) : _mm_set1_epi32(-1);
    const __m128i ad = _mm_srli_epi32(dest, 24);
    const __m128i cf = _mm_or_si128(_mm_or_si128(_mm_and_si128(ca, csel0), _mm_and_si128(ad, csel1)), fixsel);
    __m128i* const cs[3] = {&cr, &cg, &cb};
    for (int k = 0; k < 3; ++k) {
      const __m128i src = *cs[k], dst = _mm_and_si128(_mm_srli_epi32(dest, 8 * k), byte);
      auto pick = [&](int n) { return _mm_or_si128(_mm_and_si128(src, sel[n][0]), _mm_and_si128(dst, sel[n][1])); };
      // (A - B) is -255..255 and C 0..255: one 16-bit multiply-add gives the product.
      __m128i c = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_sub_epi32(pick(0), pick(1)), cf), 7), pick(2));
      c = CL ? min255(_mm_max_epi16(c, _mm_setzero_si128())) : _mm_and_si128(c, byte);
      *cs[k] = select4(blend, c, src);
    }
  }
};

// Channels 0..255 per lane to PSMCT32 words (alpha already with fba).
inline __m128i pack4(__m128i r, __m128i g, __m128i b, __m128i a) {
  return _mm_or_si128(_mm_or_si128(r, _mm_slli_epi32(g, 8)), _mm_or_si128(_mm_slli_epi32(b, 16), _mm_slli_epi32(a, 24)));
}

// Four pixels given as (r, g, b, a) lanes each, to one register per channel.
inline void transpose4(__m128i p0, __m128i p1, __m128i p2, __m128i p3, __m128i& r, __m128i& g, __m128i& b, __m128i& a) {
  const __m128i rg01 = _mm_unpacklo_epi32(p0, p1), rg23 = _mm_unpacklo_epi32(p2, p3);
  const __m128i ba01 = _mm_unpackhi_epi32(p0, p1), ba23 = _mm_unpackhi_epi32(p2, p3);
  r = _mm_unpacklo_epi64(rg01, rg23);
  g = _mm_unpackhi_epi64(rg01, rg23);
  b = _mm_unpacklo_epi64(ba01, ba23);
  a = _mm_unpackhi_epi64(ba01, ba23);
}

#endif

}  // namespace gm3::simd
