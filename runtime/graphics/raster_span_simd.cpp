// The textured span loops that draw four pixels per step (SSE2), one pixel per lane from the
// texel coordinates to the packed pixel. The attributes are stepped pixel by pixel as in the
// one-pixel loops (the same sums in the same order); every lane then takes the same float
// and integer operations as the one-pixel path. Groups they cannot draw go back to the
// one-pixel loop of the same state.
#include "runtime/graphics/raster_span.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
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
// z: 0 colour, 1 depth.
RowAddr row32(uint32_t bp, uint32_t bw, uint32_t y, uint32_t z) {
  return {&gs_swizzle_table[OT_32 + z * 2048 + (y & 31) * 64], bp * 64 + (y >> 5) * bw * 2048, 2048, 0xFFFFF};
}
// Four words w, w + 1, w + 4, w + 5 (the pixels of an aligned group) as lanes, and back.
inline __m128i load_group(const uint32_t* w) {
  return _mm_castps_si128(
      _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w))), reinterpret_cast<const __m64*>(w + 4)));
}
inline void store_group(uint32_t* w, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(w), v);
  _mm_storeh_pi(reinterpret_cast<__m64*>(w + 4), _mm_castsi128_ps(v));
}
// The depth of a plane value, as the one-pixel loop takes it.
inline uint32_t depth_of(double v) { return !(v > 0) ? 0u : v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// The textured bilinear PSMCT32 loop without depth and the rarer tests.
// An axis's wrapping in lanes (kept in registers: the frame stores could otherwise alias the
// pipeline and force reloads). REPEAT and REGION_REPEAT: (c AND am) OR om, with the texture's
// mask folded in; CLAMP and REGION_CLAMP: c limited to lo..hi, then masked.
struct Axis4 {
  __m128i am, om, lo, hi, size_mask;
  bool clamp;
  Axis4(const SpanAxis& w, uint32_t size_mask_)
      : am(_mm_set1_epi32(static_cast<int>(w.and_mask & size_mask_))), om(_mm_set1_epi32(static_cast<int>(w.or_mask & size_mask_))),
        lo(_mm_set1_epi32(w.lo)), hi(_mm_set1_epi32(w.hi)), size_mask(_mm_set1_epi32(static_cast<int>(size_mask_))), clamp(w.clamp) {}
  // The wrapped and masked coordinate.
  __m128i operator()(__m128i c) const {
    if (!clamp) return _mm_or_si128(_mm_and_si128(c, am), om);
    const __m128i below = _mm_cmplt_epi32(c, lo), above = _mm_cmpgt_epi32(c, hi);
    const __m128i limited = _mm_or_si128(_mm_and_si128(above, hi), _mm_andnot_si128(above, c));
    return _mm_and_si128(_mm_or_si128(_mm_and_si128(below, lo), _mm_andnot_si128(below, limited)), size_mask);
  }
};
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
// Two neighbouring texels of each lane: (first of lanes 0..3) and (second of lanes 0..3).
inline void gather4_pairs(const uint32_t* texels, __m128i idx, __m128i& first, __m128i& second) {
  alignas(16) uint32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), idx);
  auto pair = [&](int k) { return reinterpret_cast<const __m64*>(texels + i[k]); };
  const __m128 p01 = _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair(0)))), pair(1));
  const __m128 p23 = _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair(2)))), pair(3));
  first = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
  second = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
}
// (t * c) >> 7 of 0..255 lanes.
inline __m128i modulate4(__m128i t, __m128i c) { return _mm_srli_epi32(_mm_mullo_epi16(t, c), 7); }
inline __m128i min255(__m128i v) { return _mm_min_epi16(v, _mm_set1_epi32(255)); }
inline __m128i select4(__m128i m, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }

// Whether a plane stepped n - 1 times from v by d (rounded at every step) stays inside
// (lo, hi): the sums stay within a few units in the last place of v + k d.
inline bool plane_within(double v, double d, uint32_t n, double lo, double hi) {
  const double end = v + static_cast<double>(n - 1) * d;
  const double margin = (std::fabs(v) + std::fabs(end) + std::fabs(d)) * static_cast<double>(n + 4) * 0x1p-50 + 1e-300;
  return std::min(v, end) - margin > lo && std::max(v, end) + margin < hi;
}

// P: the texel coordinates are S and T over a q that steps (a division per pixel); else U
// and V, or S and T over a q that does not step (one factor for the span). N: nearest
// sampling, else bilinear. Z: depth test GEQUAL, GREATER or ALWAYS on PSMZ32 or PSMZ24.
// Four pixels of a group aligned on 4 lie in one block row of PSMCT32: words w, w + 1, w + 4
// and w + 5. The pixels before the first such group and after the last, and groups with a
// texel coordinate outside +-2^20 (or not a number), take the one-pixel loop.
template <bool G, bool A, int TF, bool CL, bool P, bool N, bool Z>
void triangle_span4(const SpanPipe& s, int y, int x0, int x1, double* val, const double* ddx) {
  constexpr uint32_t kTfx = static_cast<uint32_t>(TF >> 1);
  constexpr bool kTcc = (TF & 1) != 0;
  const GsVertex& last = s.prim->vertices[2];
  double tq = val[kPlaneQ];
  const double dq = ddx[kPlaneQ];
  const double inv_fixed = tq == 0.0 ? 1.0 : 1.0 / tq;
  __m128d crg = _mm_set_pd(val[kPlaneG], val[kPlaneR]), cba = _mm_set_pd(val[kPlaneA], val[kPlaneB]);
  const __m128d drg = _mm_set_pd(ddx[kPlaneG], ddx[kPlaneR]), dba = _mm_set_pd(ddx[kPlaneA], ddx[kPlaneB]);
  const __m128d lo = _mm_setzero_pd(), hi = _mm_set1_pd(255.0);
  const uint32_t n = static_cast<uint32_t>(x1 - x0) + 1;
  // Gouraud channels that stay inside (-1, 256) truncate to what their limited values give.
  bool colour_in = true;
  if constexpr (G) {
    for (int k = kPlaneR; k <= kPlaneA; ++k) colour_in = colour_in && plane_within(val[k], ddx[k], n, -1.0, 256.0);
  }
  // The texel coordinates of both axes in one register: (t0, t1) * inv * (tex_w, tex_h) per
  // lane is the one-pixel loop's product. The sizes are powers of two, so with a q that does
  // not step inv * (tex_w, tex_h) is one exact factor.
  __m128d tt = s.fst ? _mm_set_pd(val[kPlaneV], val[kPlaneU]) : _mm_set_pd(val[kPlaneT], val[kPlaneS]);
  const __m128d dtt = s.fst ? _mm_set_pd(ddx[kPlaneV], ddx[kPlaneU]) : _mm_set_pd(ddx[kPlaneT], ddx[kPlaneS]);
  const __m128d tex_wh = _mm_set_pd(s.tex_h, s.tex_w);
  // U and V: the factor 1 (exact).
  const __m128d scale = s.fst ? _mm_set1_pd(1.0) : _mm_mul_pd(tex_wh, _mm_set1_pd(inv_fixed));
  double z = val[kPlaneZ];
  const double dz = ddx[kPlaneZ];
  const uint32_t zcap = s.zcap;
  const __m128i flat_r = _mm_set1_epi32(static_cast<int>(last.r)), flat_g = _mm_set1_epi32(static_cast<int>(last.g));
  const __m128i flat_b = _mm_set1_epi32(static_cast<int>(last.b)), flat_a = _mm_set1_epi32(static_cast<int>(last.a));
  // One pixel's attributes, exactly as the one-pixel loop steps them: colour (r, g, b, a, as
  // two pairs in the low halves) and texel coordinates (u, v in the low half).
  auto step = [&](__m128i& rg, __m128i& ba, __m128& uv, uint32_t& zi) {
    if constexpr (Z) {
      zi = std::min(depth_of(z), zcap);
      z += dz;
    }
    if constexpr (G) {
      if (colour_in) {
        rg = _mm_cvttpd_epi32(crg);
        ba = _mm_cvttpd_epi32(cba);
      } else {
        rg = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(crg, lo), hi));
        ba = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(cba, lo), hi));
      }
      crg = _mm_add_pd(crg, drg);
      cba = _mm_add_pd(cba, dba);
    } else {
      rg = ba = _mm_setzero_si128();
    }
    if constexpr (!P) {
      uv = _mm_cvtpd_ps(_mm_mul_pd(tt, scale));
    } else {
      const __m128d inv = _mm_set1_pd(tq == 0.0 ? 1.0 : 1.0 / tq);
      uv = _mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(tt, inv), tex_wh));
      tq += dq;
    }
    tt = _mm_add_pd(tt, dtt);
  };
  // The one-pixel loop over pixels px..last_px, from the attributes given.
  auto one_by_one = [&](uint32_t px, uint32_t last_px, __m128d at_tt, __m128d at_rg, __m128d at_ba, double at_q, double at_z) {
    double v[kPlaneCount];
    std::memcpy(v, val, sizeof v);
    _mm_storel_pd(&v[s.fst ? kPlaneU : kPlaneS], at_tt);
    _mm_storeh_pd(&v[s.fst ? kPlaneV : kPlaneT], at_tt);
    _mm_storel_pd(&v[kPlaneR], at_rg);
    _mm_storeh_pd(&v[kPlaneG], at_rg);
    _mm_storel_pd(&v[kPlaneB], at_ba);
    _mm_storeh_pd(&v[kPlaneA], at_ba);
    v[kPlaneQ] = at_q;
    v[kPlaneZ] = at_z;
    s.triangle_one(s, y, static_cast<int>(px), static_cast<int>(last_px), v, ddx);
  };

  const __m128i tw = _mm_cvtsi32_si128(static_cast<int>(s.tw));
  const Axis4 wrap_u(s.wrap_u, s.wmask), wrap_v(s.wrap_v, s.hmask);
  const uint32_t* const texels = s.texels;
  const RowAddr frow = row32(s.fbp, s.fbw, static_cast<uint32_t>(y) & 0x7FF, 0);
  const RowAddr zrow = row32(s.zbp, s.fbw, static_cast<uint32_t>(y) & 0x7FF, 1);
  const bool z24 = s.depth == SpanDepth::kZ24, zwrite = s.zwrite;
  const uint32_t ztst = s.ztst;
  const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
  uint32_t* const mem = gs_local_memory;
  // The blend: (A - B) of each lane's (Cs, Cd) pair through one multiply-add with weights
  // -1, 0 or 1, D through another; C = (As AND csel0) OR (Ad AND csel1) OR (FIX AND csel2).
  auto weight = [](int32_t a, int32_t b) { return static_cast<int>((static_cast<uint32_t>(a) & 0xFFFF) | static_cast<uint32_t>(b) << 16); };
  const __m128i w_ab = _mm_set1_epi32(weight((s.sel[0][0] & 1) - (s.sel[1][0] & 1), (s.sel[0][1] & 1) - (s.sel[1][1] & 1)));
  const __m128i w_d = _mm_set1_epi32(weight(s.sel[2][0] & 1, s.sel[2][1] & 1));
  const __m128i csel0 = _mm_set1_epi32(s.csel[0]), csel1 = _mm_set1_epi32(s.csel[1]);
  const __m128i fixsel = _mm_and_si128(_mm_set1_epi32(static_cast<int>(s.fix)), _mm_set1_epi32(s.csel[2]));
  const bool pabe = s.pabe;
  const __m128i fba = _mm_set1_epi32(static_cast<int>(s.fba));
  const __m128 half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f), limit = _mm_set1_ps(1048576.0f), neg_limit = _mm_set1_ps(-1048576.0f);
  const __m128i ones = _mm_set1_epi32(-1), byte = _mm_set1_epi32(0xFF);

  uint32_t x = static_cast<uint32_t>(x0);
  const uint32_t end = static_cast<uint32_t>(x1);
  // The pixels before the first aligned group.
  if ((x & 3) != 0 && x + 3 <= end) {
    const uint32_t head_end = (x | 3);
    const __m128d at_tt = tt, at_rg = crg, at_ba = cba;
    const double at_q = tq, at_z = z;
    for (uint32_t k = x; k <= head_end; ++k) {
      __m128i rg, ba;
      __m128 uv;
      uint32_t zi;
      step(rg, ba, uv, zi);
    }
    one_by_one(x, head_end, at_tt, at_rg, at_ba, at_q, at_z);
    x = head_end + 1;
  }
  for (; x + 3 <= end; x += 4) {
    const __m128d at_tt = tt, at_rg = crg, at_ba = cba;
    const double at_q = tq, at_z = z;
    __m128i rg0, rg1, rg2, rg3, ba0, ba1, ba2, ba3;
    __m128 q0, q1, q2, q3;
    uint32_t z0 = 0, z1 = 0, z2 = 0, z3 = 0;
    step(rg0, ba0, q0, z0);
    step(rg1, ba1, q1, z1);
    step(rg2, ba2, q2, z2);
    step(rg3, ba3, q3, z3);
    const uint32_t fbase = frow.at(x);  // its low four bits are 0, 2, 8 or 10: w + 5 does not wrap
    if ((x & 4) == 0) {
      __builtin_prefetch(mem + frow.at((x + 32) & 0x7FF));
      if constexpr (Z) __builtin_prefetch(mem + zrow.at((x + 32) & 0x7FF));
    }
    // The depth test, before the texture (which has no effect on it): the lanes that pass.
    __m128i pass = ones, zold = _mm_setzero_si128(), znew = _mm_setzero_si128();
    uint32_t zbase = 0;
    if constexpr (Z) {
      zbase = zrow.at(x);
      if (((zbase ^ fbase) & ~15u) == 0) [[unlikely]] {
        // Frame and depth words of the group in one place: the one-pixel order matters.
        one_by_one(x, x + 3, at_tt, at_rg, at_ba, at_q, at_z);
        continue;
      }
      zold = load_group(mem + zbase);
      znew = _mm_set_epi32(static_cast<int>(z3), static_cast<int>(z2), static_cast<int>(z1), static_cast<int>(z0));
      if (ztst != 1) {
        const __m128i stored = z24 ? _mm_and_si128(zold, _mm_set1_epi32(0xFFFFFF)) : zold;
        const __m128i zs = _mm_xor_si128(znew, sign), ss = _mm_xor_si128(stored, sign);
        // GEQUAL drops z < stored, GREATER z <= stored.
        pass = ztst == 2 ? _mm_xor_si128(_mm_cmpgt_epi32(ss, zs), ones) : _mm_cmpgt_epi32(zs, ss);
        if (_mm_movemask_epi8(pass) == 0) continue;
      }
    }
    const __m128 uv01 = _mm_movelh_ps(q0, q1), uv23 = _mm_movelh_ps(q2, q3);
    const __m128 u = _mm_shuffle_ps(uv01, uv23, _MM_SHUFFLE(2, 0, 2, 0)), v = _mm_shuffle_ps(uv01, uv23, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 uu = N ? u : _mm_sub_ps(u, half), vv = N ? v : _mm_sub_ps(v, half);
    const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(uu, neg_limit), _mm_cmplt_ps(uu, limit)),
                                 _mm_and_ps(_mm_cmpgt_ps(vv, neg_limit), _mm_cmplt_ps(vv, limit)));
    if (_mm_movemask_ps(in) != 0xF) [[unlikely]] {
      one_by_one(x, x + 3, at_tt, at_rg, at_ba, at_q, at_z);
      continue;
    }
    // floor(): truncation, one less where that went up.
    __m128i i = _mm_cvttps_epi32(uu), j = _mm_cvttps_epi32(vv);
    i = _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), uu)));
    j = _mm_add_epi32(j, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(j), vv)));
    __m128i t[4];
    if constexpr (N) {
      const __m128i texel = gather4(texels, _mm_add_epi32(_mm_sll_epi32(wrap_v(j), tw), wrap_u(i)));
      t[0] = _mm_and_si128(texel, byte);
      t[1] = _mm_and_si128(_mm_srli_epi32(texel, 8), byte);
      t[2] = _mm_and_si128(_mm_srli_epi32(texel, 16), byte);
      t[3] = _mm_srli_epi32(texel, 24);
    } else {
      const __m128 fx = _mm_sub_ps(uu, _mm_cvtepi32_ps(i)), fy = _mm_sub_ps(vv, _mm_cvtepi32_ps(j));
      const __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
      const __m128i c0 = wrap_u(i), c1 = wrap_u(_mm_sub_epi32(i, ones));
      const __m128i r0 = _mm_sll_epi32(wrap_v(j), tw), r1 = _mm_sll_epi32(wrap_v(_mm_sub_epi32(j, ones)), tw);
      __m128i t00, t10, t01, t11;
      if (_mm_movemask_epi8(_mm_cmpeq_epi32(c1, _mm_sub_epi32(c0, ones))) == 0xFFFF) {
        // Each lane's two columns are neighbours: one 8-byte load per texel row.
        gather4_pairs(texels, _mm_add_epi32(r0, c0), t00, t10);
        gather4_pairs(texels, _mm_add_epi32(r1, c0), t01, t11);
      } else {
        t00 = gather4(texels, _mm_add_epi32(r0, c0));
        t10 = gather4(texels, _mm_add_epi32(r0, c1));
        t01 = gather4(texels, _mm_add_epi32(r1, c0));
        t11 = gather4(texels, _mm_add_epi32(r1, c1));
      }
      // Each channel lies in 0..255.5 before the truncation (the weights of a row add up to 1).
      auto lerp = [&]<int K>() {
        const __m128 top = _mm_add_ps(_mm_mul_ps(channel4<K>(t00), gx), _mm_mul_ps(channel4<K>(t10), fx));
        const __m128 bottom = _mm_add_ps(_mm_mul_ps(channel4<K>(t01), gx), _mm_mul_ps(channel4<K>(t11), fx));
        t[K] = _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(_mm_mul_ps(top, gy), _mm_mul_ps(bottom, fy)), half));
      };
      lerp.template operator()<0>();
      lerp.template operator()<1>();
      lerp.template operator()<2>();
      lerp.template operator()<3>();
}
    // The colours, one pixel per lane.
    __m128i cr, cg, cb, ca;
    if constexpr (G) {
      const __m128 rg01 = _mm_castsi128_ps(_mm_unpacklo_epi64(rg0, rg1)), rg23 = _mm_castsi128_ps(_mm_unpacklo_epi64(rg2, rg3));
      const __m128 ba01 = _mm_castsi128_ps(_mm_unpacklo_epi64(ba0, ba1)), ba23 = _mm_castsi128_ps(_mm_unpacklo_epi64(ba2, ba3));
      cr = _mm_castps_si128(_mm_shuffle_ps(rg01, rg23, _MM_SHUFFLE(2, 0, 2, 0)));
      cg = _mm_castps_si128(_mm_shuffle_ps(rg01, rg23, _MM_SHUFFLE(3, 1, 3, 1)));
      cb = _mm_castps_si128(_mm_shuffle_ps(ba01, ba23, _MM_SHUFFLE(2, 0, 2, 0)));
      ca = _mm_castps_si128(_mm_shuffle_ps(ba01, ba23, _MM_SHUFFLE(3, 1, 3, 1)));
    } else {
      cr = flat_r; cg = flat_g; cb = flat_b; ca = flat_a;
    }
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
    uint32_t* const f01 = mem + fbase;
    __m128i dest = _mm_setzero_si128();
    if (A || Z) dest = load_group(f01);
    if constexpr (A) {
      const __m128i ad = _mm_srli_epi32(dest, 24);
      const __m128i cf = _mm_or_si128(_mm_or_si128(_mm_and_si128(ca, csel0), _mm_and_si128(ad, csel1)), fixsel);
      auto blend = [&]<int K>(__m128i src) {
        // (Cs, Cd) as a pair of 16-bit halves.
        __m128i dst16;
        if constexpr (K == 2) dst16 = _mm_and_si128(dest, _mm_set1_epi32(0xFF0000));
        else dst16 = _mm_and_si128(_mm_slli_epi32(dest, 16 - 8 * K), _mm_set1_epi32(0xFF0000));
        const __m128i pair = _mm_or_si128(src, dst16);
        // (A - B) is -255..255 and C 0..255: one 16-bit multiply-add gives the product.
        __m128i c = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_madd_epi16(pair, w_ab), cf), 7), _mm_madd_epi16(pair, w_d));
        c = CL ? min255(_mm_max_epi16(c, _mm_setzero_si128())) : _mm_and_si128(c, byte);
        return c;
      };
      if (pabe) {
        const __m128i on = _mm_cmpgt_epi32(ca, _mm_set1_epi32(127));
        cr = select4(on, blend.template operator()<0>(cr), cr);
        cg = select4(on, blend.template operator()<1>(cg), cg);
        cb = select4(on, blend.template operator()<2>(cb), cb);
      } else {
        cr = blend.template operator()<0>(cr);
        cg = blend.template operator()<1>(cg);
        cb = blend.template operator()<2>(cb);
      }
    }
    // Every channel is 0..255 here.
    const __m128i out_a = _mm_or_si128(ca, fba);
    const __m128i px = _mm_or_si128(_mm_or_si128(cr, _mm_slli_epi32(cg, 8)), _mm_or_si128(_mm_slli_epi32(cb, 16), _mm_slli_epi32(out_a, 24)));
    if constexpr (Z) {
      store_group(f01, select4(pass, px, dest));
      if (zwrite) {
        if (z24) znew = _mm_or_si128(_mm_andnot_si128(_mm_set1_epi32(0xFFFFFF), zold), znew);
        store_group(mem + zbase, select4(pass, znew, zold));
      }
    } else {
      store_group(f01, px);
    }
  }
  if (x <= end) one_by_one(x, end, tt, crg, cba, tq, z);
}

template <bool G, bool A, int TF, bool CL, bool N, bool Z>
void triangle_span4_any(const SpanPipe& s, int y, int x0, int x1, double* val, const double* ddx) {
  if (s.fst || ddx[kPlaneQ] == 0.0) triangle_span4<G, A, TF, CL, false, N, Z>(s, y, x0, x1, val, ddx);
  else triangle_span4<G, A, TF, CL, true, N, Z>(s, y, x0, x1, val, ddx);
}

// Index bits: CL, TF (3), A, G, N, Z.
template <size_t I>
constexpr TriangleSpanFn triangle4_entry() {
  constexpr bool A = (I >> 4) & 1, CL = A && (I & 1), G = (I >> 5) & 1, N = (I >> 6) & 1, Z = (I >> 7) & 1;
  return &triangle_span4_any<G, A, static_cast<int>((I >> 1) & 7), CL, N, Z>;
}
template <size_t... I>
constexpr std::array<TriangleSpanFn, sizeof...(I)> triangle4_table(std::index_sequence<I...>) {
  return {triangle4_entry<I>()...};
}
constexpr auto kTriangleSpans4 = triangle4_table(std::make_index_sequence<256>());

}  // namespace

TriangleSpanFn span4_triangle_loop(const SpanPipe& s) {
  const bool plain = s.colour_on && !s.ate && !s.date && !s.fge && s.fbmsk == 0;
  if (!plain || s.frame != SpanFrame::kCt32 || s.tex == SpanTex::kNone) return nullptr;
  // Depth: NEVER and the 16-bit formats stay with the one-pixel loop.
  if (s.zte && (s.ztst == 0 || s.depth == SpanDepth::kZ16)) return nullptr;
  const size_t tf = s.tfx * 2 + (s.tcc ? 1 : 0);
  return kTriangleSpans4[(s.colclamp ? 1 : 0) | tf << 1 | (s.abe ? 16 : 0) | (s.iip ? 32 : 0) |
                         (s.tex == SpanTex::kNearest ? 64 : 0) | (s.zte ? 128 : 0)];
}

}  // namespace gm3
#else
namespace gm3 {
TriangleSpanFn span4_triangle_loop(const SpanPipe&) { return nullptr; }
}  // namespace gm3
#endif
