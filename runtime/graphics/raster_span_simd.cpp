// The textured span loops that draw four pixels per step (SSE2), one pixel per lane from the
// texel coordinates to the packed pixel. The attributes are stepped pixel by pixel as in the
// one-pixel loops (the same sums in the same order); every lane then takes the same float
// and integer operations as the one-pixel path. Groups they cannot draw go back to the
// one-pixel loop of the same state.
#include "runtime/graphics/raster_span.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <array>
#include <cstring>
#include <utility>

namespace gm3 {
namespace {

// Element addresses along one row of a PSMCT32 buffer: pixel x is at (base + (x / 64) stride + tab[x % 64]) & mask.
struct RowAddr {
  const uint16_t* tab;
  uint32_t base, stride, mask;
  uint32_t at(uint32_t x) const { return (base + (x >> 6) * stride + tab[x & 63]) & mask; }
};
RowAddr row32(uint32_t bp, uint32_t bw, uint32_t y) {
  return {&gs_swizzle_table[OT_32 + (y & 31) * 64], bp * 64 + (y >> 5) * bw * 2048, 2048, 0xFFFFF};
}

// The textured bilinear PSMCT32 loop without depth and the rarer tests, one pixel per lane
// from the texel coordinates to the packed pixel. The attributes are stepped pixel by pixel
// as in triangle_span (the same sums in the same order); every lane then takes the same
// float and integer operations as pixel(). A group with a coordinate outside +-2^20 (or not
// a number), and the last pixels of a span, take pixel() itself.
// An axis's wrapping in lanes (kept in registers: the frame stores could otherwise alias the
// pipeline and force reloads).
struct Axis4 {
  __m128i and_mask, or_mask, lo, hi;
  explicit Axis4(const SpanAxis& w)
      : and_mask(_mm_set1_epi32(static_cast<int>(w.and_mask))), or_mask(_mm_set1_epi32(static_cast<int>(w.or_mask))),
        lo(_mm_set1_epi32(w.lo)), hi(_mm_set1_epi32(w.hi)) {}
};
inline __m128i wrap4(const Axis4& w, __m128i c) {
  c = _mm_or_si128(_mm_and_si128(c, w.and_mask), w.or_mask);
  const __m128i lo = w.lo, hi = w.hi;
  const __m128i below = _mm_cmplt_epi32(c, lo), above = _mm_cmpgt_epi32(c, hi);
  const __m128i limited = _mm_or_si128(_mm_and_si128(above, hi), _mm_andnot_si128(above, c));
  return _mm_or_si128(_mm_and_si128(below, lo), _mm_andnot_si128(below, limited));
}
template <int K>
inline __m128 channel4(__m128i t) {
  if constexpr (K == 0) return _mm_cvtepi32_ps(_mm_and_si128(t, _mm_set1_epi32(0xFF)));
  else if constexpr (K == 3) return _mm_cvtepi32_ps(_mm_srli_epi32(t, 24));
  else return _mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(t, 8 * K), _mm_set1_epi32(0xFF)));
}
inline __m128i gather4(const uint32_t* texels, __m128i idx) {
  alignas(16) uint32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), idx);
  return _mm_set_epi32(static_cast<int>(texels[i[3]]), static_cast<int>(texels[i[2]]), static_cast<int>(texels[i[1]]),
                       static_cast<int>(texels[i[0]]));
}
// (t * c) >> 7 of 0..255 lanes.
inline __m128i modulate4(__m128i t, __m128i c) { return _mm_srli_epi32(_mm_mullo_epi16(t, c), 7); }
inline __m128i min255(__m128i v) { return _mm_min_epi16(v, _mm_set1_epi32(255)); }
inline __m128i select4(__m128i m, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }

// M: the texel coordinates are 0 U and V, 1 S and T over a q that does not step, 2 S and T
// over a q that steps (a division per pixel).
template <bool G, bool A, int TF, bool CL, int M>
void triangle_span4(const SpanPipe& s, int y, int x0, int x1, double* val, const double* ddx) {
  constexpr uint32_t kTfx = static_cast<uint32_t>(TF >> 1);
  constexpr bool kTcc = (TF & 1) != 0;
  const GsVertex& last = s.prim->vertices[2];
  double t0 = s.fst ? val[kPlaneU] : val[kPlaneS], t1 = s.fst ? val[kPlaneV] : val[kPlaneT], tq = val[kPlaneQ];
  const double dt0 = s.fst ? ddx[kPlaneU] : ddx[kPlaneS], dt1 = s.fst ? ddx[kPlaneV] : ddx[kPlaneT], dq = ddx[kPlaneQ];
  const double tex_w = s.tex_w, tex_h = s.tex_h;
  const double inv_fixed = tq == 0.0 ? 1.0 : 1.0 / tq;
  __m128d crg = _mm_set_pd(val[kPlaneG], val[kPlaneR]), cba = _mm_set_pd(val[kPlaneA], val[kPlaneB]);
  const __m128d drg = _mm_set_pd(ddx[kPlaneG], ddx[kPlaneR]), dba = _mm_set_pd(ddx[kPlaneA], ddx[kPlaneB]);
  const __m128d lo = _mm_setzero_pd(), hi = _mm_set1_pd(255.0);
  // The texel coordinates of both axes in one register: (t0, t1) * inv * (tex_w, tex_h) per
  // lane is the scalar loop's product.
  __m128d tt = _mm_set_pd(t1, t0);
  const __m128d dtt = _mm_set_pd(dt1, dt0), tex_wh = _mm_set_pd(tex_h, tex_w);
  const __m128d inv_fixed2 = _mm_set1_pd(inv_fixed);
  const __m128i flat = _mm_set_epi32(static_cast<int>(last.a), static_cast<int>(last.b), static_cast<int>(last.g),
                                     static_cast<int>(last.r));
  // One pixel's attributes, exactly as triangle_span steps them: colour (r, g, b, a) and
  // texel coordinates (u, v).
  auto step = [&](__m128i& rgba, __m128& uv) {
    if constexpr (G) {
      const __m128i irg = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(crg, lo), hi));
      const __m128i iba = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(cba, lo), hi));
      rgba = _mm_unpacklo_epi64(irg, iba);
      crg = _mm_add_pd(crg, drg);
      cba = _mm_add_pd(cba, dba);
    } else {
      rgba = flat;
    }
    if constexpr (M == 0) {
      uv = _mm_cvtpd_ps(tt);
    } else {
      const __m128d inv = M == 1 ? inv_fixed2 : _mm_set1_pd(tq == 0.0 ? 1.0 : 1.0 / tq);
      uv = _mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(tt, inv), tex_wh));
      tq += dq;
    }
    tt = _mm_add_pd(tt, dtt);
  };
  // The one-pixel loop from pixel px on, with the attributes as they were before it.
  auto one_by_one = [&](uint32_t px, uint32_t last_px, __m128d saved_tt, __m128d saved_rg, __m128d saved_ba, double saved_q) {
    double v[kPlaneCount];
    std::memcpy(v, val, sizeof v);
    _mm_storel_pd(&v[s.fst ? kPlaneU : kPlaneS], saved_tt);
    _mm_storeh_pd(&v[s.fst ? kPlaneV : kPlaneT], saved_tt);
    _mm_storel_pd(&v[kPlaneR], saved_rg);
    _mm_storeh_pd(&v[kPlaneG], saved_rg);
    _mm_storel_pd(&v[kPlaneB], saved_ba);
    _mm_storeh_pd(&v[kPlaneA], saved_ba);
    v[kPlaneQ] = saved_q;
    s.triangle_one(s, y, static_cast<int>(px), static_cast<int>(last_px), v, ddx);
  };

  const __m128i and_hmask = _mm_set1_epi32(static_cast<int>(s.hmask)), and_wmask = _mm_set1_epi32(static_cast<int>(s.wmask));
  const __m128i tw = _mm_cvtsi32_si128(static_cast<int>(s.tw));
  const Axis4 wrap_u(s.wrap_u), wrap_v(s.wrap_v);
  const uint32_t* const texels = s.texels;
  const RowAddr frow = row32(s.fbp, s.fbw, static_cast<uint32_t>(y) & 0x7FF);
  const __m128i csel0 = _mm_set1_epi32(s.csel[0]), csel1 = _mm_set1_epi32(s.csel[1]);
  const __m128i fixsel = _mm_and_si128(_mm_set1_epi32(static_cast<int>(s.fix)), _mm_set1_epi32(s.csel[2]));
  __m128i sel[3][2];
  for (int n = 0; n < 3; ++n)
    for (int m = 0; m < 2; ++m) sel[n][m] = _mm_set1_epi32(s.sel[n][m]);
  const bool pabe = s.pabe;
  const __m128i fba = _mm_set1_epi32(static_cast<int>(s.fba));
  const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), limit = _mm_set1_ps(1048576.0f), neg_limit = _mm_set1_ps(-1048576.0f);
  const __m128i ones = _mm_set1_epi32(-1), byte = _mm_set1_epi32(0xFF);
  uint32_t x = static_cast<uint32_t>(x0);
  const uint32_t end = static_cast<uint32_t>(x1);
  for (; x + 3 <= end; x += 4) {
    const __m128d saved_tt = tt, saved_rg = crg, saved_ba = cba;
    const double saved_q = tq;
    __m128i p0, p1, p2, p3;
    __m128 q0, q1, q2, q3;
    step(p0, q0);
    step(p1, q1);
    step(p2, q2);
    step(p3, q3);
    __builtin_prefetch(gs_local_memory + frow.at((x + 32) & 0x7FF));
    const __m128 uv01 = _mm_movelh_ps(q0, q1), uv23 = _mm_movelh_ps(q2, q3);
    const __m128 u = _mm_shuffle_ps(uv01, uv23, _MM_SHUFFLE(2, 0, 2, 0)), v = _mm_shuffle_ps(uv01, uv23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 uu = _mm_sub_ps(u, half), vv = _mm_sub_ps(v, half);
    const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(uu, neg_limit), _mm_cmplt_ps(uu, limit)),
                                 _mm_and_ps(_mm_cmpgt_ps(vv, neg_limit), _mm_cmplt_ps(vv, limit)));
    if (_mm_movemask_ps(in) != 0xF) [[unlikely]] {
      one_by_one(x, x + 3, saved_tt, saved_rg, saved_ba, saved_q);
      continue;
    }
    // floor(): truncation, one less where that went up.
    __m128i i = _mm_cvttps_epi32(uu), j = _mm_cvttps_epi32(vv);
    i = _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), uu)));
    j = _mm_add_epi32(j, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(j), vv)));
    const __m128 fx = _mm_sub_ps(uu, _mm_cvtepi32_ps(i)), fy = _mm_sub_ps(vv, _mm_cvtepi32_ps(j));
    const __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
    const __m128i c0 = _mm_and_si128(wrap4(wrap_u, i), and_wmask);
    const __m128i c1 = _mm_and_si128(wrap4(wrap_u, _mm_sub_epi32(i, ones)), and_wmask);
    const __m128i r0 = _mm_sll_epi32(_mm_and_si128(wrap4(wrap_v, j), and_hmask), tw);
    const __m128i r1 = _mm_sll_epi32(_mm_and_si128(wrap4(wrap_v, _mm_sub_epi32(j, ones)), and_hmask), tw);
    const __m128i t00 = gather4(texels, _mm_add_epi32(r0, c0)), t10 = gather4(texels, _mm_add_epi32(r0, c1));
    const __m128i t01 = gather4(texels, _mm_add_epi32(r1, c0)), t11 = gather4(texels, _mm_add_epi32(r1, c1));
    __m128i t[4];
    auto lerp = [&]<int K>() {
      const __m128 top = _mm_add_ps(_mm_mul_ps(channel4<K>(t00), gx), _mm_mul_ps(channel4<K>(t10), fx));
      const __m128 bottom = _mm_add_ps(_mm_mul_ps(channel4<K>(t01), gx), _mm_mul_ps(channel4<K>(t11), fx));
      const __m128 c = _mm_add_ps(_mm_add_ps(_mm_mul_ps(top, gy), _mm_mul_ps(bottom, fy)), half);
      t[K] = min255(_mm_max_epi16(_mm_cvttps_epi32(c), _mm_setzero_si128()));
    };
    lerp.template operator()<0>();
    lerp.template operator()<1>();
    lerp.template operator()<2>();
    lerp.template operator()<3>();
    // The colours, one pixel per lane.
    const __m128i rg01 = _mm_unpacklo_epi32(p0, p1), rg23 = _mm_unpacklo_epi32(p2, p3);
    const __m128i ba01 = _mm_unpackhi_epi32(p0, p1), ba23 = _mm_unpackhi_epi32(p2, p3);
    __m128i cr = _mm_unpacklo_epi64(rg01, rg23), cg = _mm_unpackhi_epi64(rg01, rg23);
    __m128i cb = _mm_unpacklo_epi64(ba01, ba23), ca = _mm_unpackhi_epi64(ba01, ba23);
    // The texture function.
    if constexpr (kTfx == 0) {
      cr = min255(modulate4(t[0], cr));
      cg = min255(modulate4(t[1], cg));
      cb = min255(modulate4(t[2], cb));
      if constexpr (kTcc) ca = min255(modulate4(t[3], ca));
    } else if constexpr (kTfx == 1) {
      cr = t[0]; cg = t[1]; cb = t[2];
      if constexpr (kTcc) ca = t[3];
    } else {
      cr = min255(_mm_add_epi32(modulate4(t[0], cr), ca));
      cg = min255(_mm_add_epi32(modulate4(t[1], cg), ca));
      cb = min255(_mm_add_epi32(modulate4(t[2], cb), ca));
      if constexpr (kTcc) ca = kTfx == 2 ? min255(_mm_add_epi32(t[3], ca)) : t[3];
    }
    uint32_t fidx[4];
    if ((x & 63) <= 60) {
      // The four pixels in one page column: one base.
      const uint32_t base = frow.base + (x >> 6) * frow.stride;
      const uint16_t* tab = frow.tab + (x & 63);
      for (uint32_t k = 0; k < 4; ++k) fidx[k] = (base + tab[k]) & frow.mask;
    } else {
      for (uint32_t k = 0; k < 4; ++k) fidx[k] = frow.at(x + k);
    }
    if constexpr (A) {
      const __m128i dest = _mm_set_epi32(static_cast<int>(gs_local_memory[fidx[3]]), static_cast<int>(gs_local_memory[fidx[2]]),
                                         static_cast<int>(gs_local_memory[fidx[1]]), static_cast<int>(gs_local_memory[fidx[0]]));
      const __m128i blend = pabe ? _mm_cmpgt_epi32(ca, _mm_set1_epi32(127)) : ones;
      const __m128i ad = _mm_srli_epi32(dest, 24);
      const __m128i cf = _mm_or_si128(_mm_or_si128(_mm_and_si128(ca, csel0), _mm_and_si128(ad, csel1)), fixsel);
      __m128i* const cs[3] = {&cr, &cg, &cb};
      for (int k = 0; k < 3; ++k) {
        const __m128i src = *cs[k], dst = _mm_and_si128(_mm_srli_epi32(dest, 8 * k), byte);
        auto pick = [&](int n) {
          return _mm_or_si128(_mm_and_si128(src, sel[n][0]), _mm_and_si128(dst, sel[n][1]));
        };
        // (A - B) is -255..255 and C 0..255: one 16-bit multiply-add gives the product.
        __m128i c = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_sub_epi32(pick(0), pick(1)), cf), 7), pick(2));
        c = CL ? min255(_mm_max_epi16(c, _mm_setzero_si128())) : _mm_and_si128(c, byte);
        *cs[k] = select4(blend, c, src);
      }
    }
    const __m128i out_a = _mm_or_si128(min255(ca), fba);
    const __m128i px = _mm_or_si128(_mm_or_si128(cr, _mm_slli_epi32(cg, 8)), _mm_or_si128(_mm_slli_epi32(cb, 16), _mm_slli_epi32(out_a, 24)));
    gs_local_memory[fidx[0]] = static_cast<uint32_t>(_mm_cvtsi128_si32(px));
    gs_local_memory[fidx[1]] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(px, 1)));
    gs_local_memory[fidx[2]] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(px, 2)));
    gs_local_memory[fidx[3]] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(px, 3)));
  }
  if (x <= end) one_by_one(x, end, tt, crg, cba, tq);
}

template <bool G, bool A, int TF, bool CL>
void triangle_span4_any(const SpanPipe& s, int y, int x0, int x1, double* val, const double* ddx) {
  if (s.fst) triangle_span4<G, A, TF, CL, 0>(s, y, x0, x1, val, ddx);
  else if (ddx[kPlaneQ] == 0.0) triangle_span4<G, A, TF, CL, 1>(s, y, x0, x1, val, ddx);
  else triangle_span4<G, A, TF, CL, 2>(s, y, x0, x1, val, ddx);
}

// Index bits: CL, TF (3), A, G.
template <size_t I>
constexpr TriangleSpanFn triangle4_entry() {
  constexpr bool A = (I >> 4) & 1, CL = A && (I & 1), G = (I >> 5) & 1;
  return &triangle_span4_any<G, A, static_cast<int>((I >> 1) & 7), CL>;
}
template <size_t... I>
constexpr std::array<TriangleSpanFn, sizeof...(I)> triangle4_table(std::index_sequence<I...>) {
  return {triangle4_entry<I>()...};
}
constexpr auto kTriangleSpans4 = triangle4_table(std::make_index_sequence<64>());

}  // namespace

TriangleSpanFn span4_triangle_loop(const SpanPipe& s) {
  const bool plain = s.colour_on && !s.ate && !s.date && !s.fge && s.fbmsk == 0;
  if (!plain || s.frame != SpanFrame::kCt32 || s.tex != SpanTex::kBilinear || s.zte) return nullptr;
  const size_t tf = s.tfx * 2 + (s.tcc ? 1 : 0);
  return kTriangleSpans4[(s.colclamp ? 1 : 0) | tf << 1 | (s.abe ? 16 : 0) | (s.iip ? 32 : 0)];
}

}  // namespace gm3
#else
namespace gm3 {
TriangleSpanFn span4_triangle_loop(const SpanPipe&) { return nullptr; }
}  // namespace gm3
#endif
