// Untextured span loops by block row: spans of one constant pixel written as whole block
// rows, and flat or Gouraud triangle spans four pixels per step. Every loop gives exactly
// the pixels of the one-pixel loops (and so of the per-pixel path).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster_simd.h"
#include "runtime/graphics/raster_span.h"

namespace gm3 {
namespace {

inline uint32_t row_y(int y) { return static_cast<uint32_t>(y) & 0x7FF; }

#if defined(__SSE2__)
// The stores of a constant pixel; in a 32-bit frame one block row of 8 pixels is four pairs
// of adjacent words, in a 16-bit frame one block row of 16 pixels is four pairs of words
// (pixels x and x + 8 share a word).
inline void pairs4(uint32_t w, __m128i v) {
  uint32_t* const m = gs_local_memory + w;
  _mm_storel_epi64(reinterpret_cast<__m128i*>(m), v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(m + 4), v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(m + 8), v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(m + 12), v);
}
// PSMCT24: the colour under the stored top bytes.
inline void pairs4_keep_top(uint32_t w, __m128i v) {
  const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (uint32_t k = 0; k < 16; k += 4) {
    __m128i* const p = reinterpret_cast<__m128i*>(gs_local_memory + w + k);
    _mm_storel_epi64(p, _mm_or_si128(_mm_and_si128(_mm_loadl_epi64(p), top), v));
  }
}
#endif

}  // namespace

void fill_span(const SpanPipe& s, int y, int x0, int x1) {
  const uint32_t v = s.constant_value, yy = row_y(y);
  uint32_t x = static_cast<uint32_t>(x0);
  const uint32_t end = static_cast<uint32_t>(x1);
  if (s.frame == SpanFrame::kCt16) {
    const simd::RowMap f = simd::map16(s.fbp, s.fbw, yy, s.frame_sect16);
#if defined(__SSE2__)
    for (; x <= end && (x & 15) != 0; ++x) store16(f.at(x), v);
    const __m128i vv = _mm_set1_epi32(static_cast<int>(v | v << 16));
    for (; x + 15 <= end; x += 16) {
      __builtin_prefetch(gs_local_memory + (f.at((x + 64) & 0x7FF) >> 1), 1);
      pairs4(f.at(x) >> 1, vv);
    }
#endif
    for (; x <= end; ++x) store16(f.at(x), v);
    return;
  }
  const simd::RowMap f = simd::map32(s.fbp, s.fbw, yy, 0);
  const bool keep_top = s.frame == SpanFrame::kCt24;
  auto one = [&](uint32_t px) {
    uint32_t& w = gs_local_memory[f.at(px)];
    w = keep_top ? (w & 0xFF000000u) | v : v;
  };
#if defined(__SSE2__)
  for (; x <= end && (x & 7) != 0; ++x) one(x);
  const __m128i vv = _mm_set1_epi32(static_cast<int>(v));
  if (keep_top) {
    for (; x + 7 <= end; x += 8) {
      __builtin_prefetch(gs_local_memory + f.at((x + 32) & 0x7FF), 1);
      pairs4_keep_top(f.at(x), vv);
    }
  } else {
    for (; x + 7 <= end; x += 8) {
      __builtin_prefetch(gs_local_memory + f.at((x + 32) & 0x7FF), 1);
      pairs4(f.at(x), vv);
    }
  }
#endif
  for (; x <= end; ++x) one(x);
}

void fill_triangle_span(const SpanPipe& s, int y, int x0, int x1, double*, const double*) { fill_span(s, y, x0, x1); }

void fill_sprite_span(const SpanPipe& s, int y, int x0, int x1, float, float, float, float) {
  if (!s.zwrite) {
    fill_span(s, y, x0, x1);
    return;
  }
  // Depth test ALWAYS: the sprite's depth goes to every pixel, after its colour (the two
  // buffers may overlap), one pixel at a time.
  const uint32_t yy = row_y(y);
  const bool f16 = s.frame == SpanFrame::kCt16, z16 = s.depth == SpanDepth::kZ16;
  const simd::RowMap f = f16 ? simd::map16(s.fbp, s.fbw, yy, s.frame_sect16) : simd::map32(s.fbp, s.fbw, yy, 0);
  const simd::RowMap zr = z16 ? simd::map16(s.zbp, s.fbw, yy, s.depth_sect16) : simd::map32(s.zbp, s.fbw, yy, 1);
  const uint32_t z = std::min(s.prim->vertices[1].z, s.zcap), v = s.constant_value;
  for (uint32_t x = static_cast<uint32_t>(x0); x <= static_cast<uint32_t>(x1); ++x) {
    if (f16) {
      store16(f.at(x), v);
    } else {
      uint32_t& w = gs_local_memory[f.at(x)];
      w = s.frame == SpanFrame::kCt24 ? (w & 0xFF000000u) | v : v;
    }
    if (z16) {
      store16(zr.at(x), z);
    } else {
      uint32_t& w = gs_local_memory[zr.at(x)];
      w = s.depth == SpanDepth::kZ24 ? (w & 0xFF000000u) | (z & 0xFFFFFF) : z;
    }
  }
}

#if defined(__SSE2__)
namespace {

inline uint32_t depth_of(double v) { return !(v > 0) ? 0u : v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// Flat or Gouraud (G) untextured triangle spans into PSMCT32 without the rarer tests, four
// pixels per step. ZF: depth test off (0) or on in PSMZ32 (1), PSMZ24 (2), PSMZ16 (3);
// A: blending (CL: colour clamping). The planes are stepped pixel by pixel as in the
// one-pixel loop (the same sums in the same order); the lanes then take the same
// operations as the one-pixel loop's pixel step.
template <bool G, int ZF, bool A, bool CL>
void shaded_span4(const SpanPipe& s, int y, int x0, int x1, double* val, const double* ddx) {
  using namespace simd;
  const uint32_t yy = row_y(y);
  if constexpr (ZF != 0) {
    if (frame_meets_depth(s, yy, static_cast<uint32_t>(x0), static_cast<uint32_t>(x1))) {
      s.triangle_one(s, y, x0, x1, val, ddx);
      return;
    }
  }
  const RowMap f = map32(s.fbp, s.fbw, yy, 0);
  const RowMap zr = ZF == 3 ? map16(s.zbp, s.fbw, yy, s.depth_sect16) : map32(s.zbp, s.fbw, yy, 1);
  const GsVertex& last = s.prim->vertices[2];
  __m128d crg = _mm_set_pd(val[kPlaneG], val[kPlaneR]), cba = _mm_set_pd(val[kPlaneA], val[kPlaneB]);
  const __m128d drg = _mm_set_pd(ddx[kPlaneG], ddx[kPlaneR]), dba = _mm_set_pd(ddx[kPlaneA], ddx[kPlaneB]);
  const __m128d hi = _mm_set1_pd(255.0);
  double z = val[kPlaneZ];
  const double dz = ddx[kPlaneZ];
  const uint32_t zcap = s.zcap, ztst = s.ztst;
  const bool zwrite = s.zwrite;
  const __m128i flat = _mm_set_epi32(static_cast<int>(last.a), static_cast<int>(last.b), static_cast<int>(last.g),
                                     static_cast<int>(last.r));
  const __m128i fba = _mm_set1_epi32(static_cast<int>(s.fba));
  const __m128i fba24 = _mm_slli_epi32(fba, 24);
  const Blend4 blend(s);

  // One group of four pixels from xg (a multiple of 4); live: the lanes of the span.
  // kNear: every channel of the span stays within +-2^29 (see below), so truncation alone
  // is exact and the packs limit it to 0..255.
  auto group = [&]<bool kFull, bool kNear>(uint32_t xg, int live, uint32_t fw) __attribute__((always_inline)) {
    __m128i p[4];
    uint32_t zl[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      if (!kFull && !((live >> k) & 1)) {
        p[k] = flat;
        continue;
      }
      if constexpr (G) {
        // Each channel limited to 0..255 and truncated, as the one-pixel loop does: at most
        // 255 here (a NaN stays one), truncated, and what is below 0 (a NaN or a value
        // outside the integers gives the smallest integer) goes to 0 in the packs below.
        const __m128i irg = _mm_cvttpd_epi32(kNear ? crg : _mm_min_pd(hi, crg));
        const __m128i iba = _mm_cvttpd_epi32(kNear ? cba : _mm_min_pd(hi, cba));
        p[k] = _mm_unpacklo_epi64(irg, iba);
        crg = _mm_add_pd(crg, drg);
        cba = _mm_add_pd(cba, dba);
      } else {
        p[k] = flat;
      }
      if constexpr (ZF != 0) {
        zl[k] = std::min(depth_of(z), zcap);
        z += dz;
      }
    }
    __m128i pass = _mm_set1_epi32(-1);
    uint32_t zw = 0;
    __m128i zv = _mm_setzero_si128(), zold = _mm_setzero_si128();
    if constexpr (ZF != 0) {
      zv = _mm_set_epi32(static_cast<int>(zl[3]), static_cast<int>(zl[2]), static_cast<int>(zl[1]), static_cast<int>(zl[0]));
      zw = zr.at(xg);
      if constexpr (ZF == 3) {
        const uint32_t sh = (zw & 1) * 16;
        zw >>= 1;
        zold = load4(zw);
        if (ztst >= 2) {
          const __m128i stored = _mm_and_si128(_mm_srl_epi32(zold, _mm_cvtsi32_si128(static_cast<int>(sh))), _mm_set1_epi32(0xFFFF));
          pass = ztst == 2 ? _mm_cmpeq_epi32(_mm_cmplt_epi32(zv, stored), _mm_setzero_si128()) : _mm_cmpgt_epi32(zv, stored);
        }
      } else {
        zold = load4(zw);
        if (ztst >= 2) {
          const __m128i stored = ZF == 2 ? _mm_and_si128(zold, _mm_set1_epi32(0xFFFFFF)) : zold;
          pass = ztst == 2 ? _mm_cmpeq_epi32(above_u32(stored, zv), _mm_setzero_si128()) : above_u32(zv, stored);
        }
      }
      if (!kFull) pass = _mm_and_si128(pass, live_mask(live));
      if (_mm_movemask_ps(_mm_castsi128_ps(pass)) == 0) return;
    }
    __m128i px;
    if constexpr (A) {
      const __m128i dest = load4(fw);
      __m128i cr, cg, cb, ca;
      transpose4(p[0], p[1], p[2], p[3], cr, cg, cb, ca);
      if constexpr (G) {
        const __m128i zero = _mm_setzero_si128();
        cr = _mm_and_si128(cr, _mm_cmpgt_epi32(cr, zero));
        cg = _mm_and_si128(cg, _mm_cmpgt_epi32(cg, zero));
        cb = _mm_and_si128(cb, _mm_cmpgt_epi32(cb, zero));
        ca = _mm_and_si128(ca, _mm_cmpgt_epi32(ca, zero));
      }
      blend.template apply<CL>(cr, cg, cb, ca, dest);
      px = pack4(cr, cg, cb, _mm_or_si128(ca, fba));
      if constexpr (ZF != 0) px = select4(pass, px, dest);
    } else {
      // Every channel is 0..255: the saturating packs keep them.
      px = _mm_or_si128(_mm_packus_epi16(_mm_packs_epi32(p[0], p[1]), _mm_packs_epi32(p[2], p[3])), fba24);
      if constexpr (ZF != 0) {
        if (_mm_movemask_ps(_mm_castsi128_ps(pass)) != 0xF) px = select4(pass, px, load4(fw));
      }
    }
    store4_live(fw, px, kFull ? 0xF : live);
    if constexpr (ZF != 0) {
      if (zwrite) {
        __m128i nz;
        if constexpr (ZF == 1) {
          nz = zv;
        } else if constexpr (ZF == 2) {
          nz = _mm_or_si128(_mm_and_si128(zold, _mm_set1_epi32(static_cast<int>(0xFF000000u))), zv);
        } else {
          const int sh = (zr.at(xg) & 1) * 16;
          const __m128i keep = sh ? _mm_set1_epi32(0xFFFF) : _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
          nz = _mm_or_si128(_mm_and_si128(zold, keep), _mm_sll_epi32(zv, _mm_cvtsi32_si128(sh)));
        }
        nz = select4(pass, nz, zold);
        store4_live(zw, nz, kFull ? 0xF : live);
      }
    }
  };

  const uint32_t first = static_cast<uint32_t>(x0), end = static_cast<uint32_t>(x1);
  uint32_t xg = first & ~3u;
  if (xg < first || xg + 3 > end) {
    group.template operator()<false, false>(xg, live_lanes(xg, first, end), f.at(xg));
    xg += 4;
  }
  // Whole groups; from a block's first column on, a block row (two groups 8 words apart)
  // per step with one address.
  auto run = [&]<bool kNear>() __attribute__((always_inline)) {
    if ((xg & 4) != 0 && xg + 3 <= end) {
      group.template operator()<true, kNear>(xg, 0xF, f.at(xg));
      xg += 4;
    }
    for (; xg + 7 <= end; xg += 8) {
      const uint32_t fw = f.at(xg);
      __builtin_prefetch(gs_local_memory + f.at((xg + 32) & 0x7FF), 1);
      if constexpr (ZF != 0) __builtin_prefetch(gs_local_memory + (zr.at((xg + 32) & 0x7FF) >> (ZF == 3 ? 1 : 0)), 1);
      group.template operator()<true, kNear>(xg, 0xF, fw);
      group.template operator()<true, kNear>(xg + 4, 0xF, fw + 8);
    }
    if (xg + 3 <= end) {
      group.template operator()<true, kNear>(xg, 0xF, f.at(xg));
      xg += 4;
    }
  };
  // The sums along the span are monotonic and stay between their first value and that
  // plus the span's length of steps (and a little rounding): when that is far inside the
  // integers for every channel (and no value is a NaN), the values need no limit before
  // the truncation. Blending takes the channels themselves: there they are limited.
  bool near = false;
  if constexpr (G && !A) {
    const double n = static_cast<double>(end - first + 1);
    near = true;
    for (int k = kPlaneR; k <= kPlaneA; ++k)
      near = near && std::fabs(val[k]) + n * std::fabs(ddx[k]) < 536870912.0;
  }
  if (near) run.template operator()<true>();
  else run.template operator()<false>();
  if (xg <= end) group.template operator()<false, false>(xg, live_lanes(xg, first, end), f.at(xg));
}

// Index bits: CL, A, ZF (2), G.
template <size_t I>
constexpr TriangleSpanFn shaded_entry() {
  constexpr bool CL = I & 1, A = (I >> 1) & 1, G = (I >> 4) & 1;
  constexpr int ZF = (I >> 2) & 3;
  if constexpr (CL && !A) return nullptr;
  else return &shaded_span4<G, ZF, A, CL>;
}
template <size_t... I>
constexpr std::array<TriangleSpanFn, sizeof...(I)> shaded_table(std::index_sequence<I...>) {
  return {shaded_entry<I>()...};
}
constexpr auto kShadedSpans = shaded_table(std::make_index_sequence<32>());

void draw_nothing(const SpanPipe&, int, int, int, double*, const double*) {}

}  // namespace
#endif

TriangleSpanFn block_triangle_span(const SpanPipe& s) {
#if defined(__SSE2__)
  // Untextured PSMCT32 spans without the alpha test, the destination alpha test, fog, a write
  // mask or a depth-only primitive.
  if (s.tex != SpanTex::kNone || s.frame != SpanFrame::kCt32 || !s.colour_on || s.ate || s.date || s.fge || s.fbmsk)
    return nullptr;
  if (s.zte && s.ztst == 0) return &draw_nothing;
  // A depth test ALWAYS without a depth write does nothing.
  const size_t zf = !s.zte || (s.ztst == 1 && !s.zwrite) ? 0 : s.depth == SpanDepth::kZ32 ? 1 : s.depth == SpanDepth::kZ24 ? 2 : 3;
  return kShadedSpans[(s.abe && s.colclamp ? 1 : 0) | (s.abe ? 2 : 0) | zf << 2 | (s.iip ? 16 : 0)];
#else
  (void)s;
  return nullptr;
#endif
}

}  // namespace gm3
