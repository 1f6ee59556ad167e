// Four SSE2 lanes for the textured span loop (raster_span_lanes.h). Included by the files
// that build the four-lane tables only (raster_span_simd*.cpp).
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "runtime/graphics/raster_simd.h"

namespace gm3 {
namespace {

// Four pixels per group.
struct Lanes4 {
  static constexpr int kWidth = 4;
  using I = __m128i;
  using F = __m128;
  static I set1(int v) { return _mm_set1_epi32(v); }
  static I zero() { return _mm_setzero_si128(); }
  static I load(const uint32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(uint32_t* p, I v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
  static I and_(I a, I b) { return _mm_and_si128(a, b); }
  static I or_(I a, I b) { return _mm_or_si128(a, b); }
  static I xor_(I a, I b) { return _mm_xor_si128(a, b); }
  static I add(I a, I b) { return _mm_add_epi32(a, b); }
  static I sub(I a, I b) { return _mm_sub_epi32(a, b); }
  static I cmpeq(I a, I b) { return _mm_cmpeq_epi32(a, b); }
  static I cmpgt(I a, I b) { return _mm_cmpgt_epi32(a, b); }
  static I select(I m, I a, I b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
  template <int K> static I srli(I a) { return _mm_srli_epi32(a, K); }
  template <int K> static I slli(I a) { return _mm_slli_epi32(a, K); }
  template <int K> static I srai(I a) { return _mm_srai_epi32(a, K); }
  static I sll(I a, __m128i count) { return _mm_sll_epi32(a, count); }
  static I mullo16(I a, I b) { return _mm_mullo_epi16(a, b); }
  static I madd16(I a, I b) { return _mm_madd_epi16(a, b); }
  static I min16(I a, I b) { return _mm_min_epi16(a, b); }
  static I max16(I a, I b) { return _mm_max_epi16(a, b); }
  static bool all(I m) { return _mm_movemask_epi8(m) == 0xFFFF; }
  static bool none(I m) { return _mm_movemask_epi8(m) == 0; }
  static F fset1(float v) { return _mm_set1_ps(v); }
  static F fadd(F a, F b) { return _mm_add_ps(a, b); }
  static F fsub(F a, F b) { return _mm_sub_ps(a, b); }
  static F fmul(F a, F b) { return _mm_mul_ps(a, b); }
  static F fand(F a, F b) { return _mm_and_ps(a, b); }
  static F fcmpgt(F a, F b) { return _mm_cmpgt_ps(a, b); }
  static bool fall(F m) { return _mm_movemask_ps(m) == 0xF; }
  static F cvt(I a) { return _mm_cvtepi32_ps(a); }
  static I cvtt(F a) { return _mm_cvttps_epi32(a); }
  static I fcast(F a) { return _mm_castps_si128(a); }
  // A pixel's four colour planes (r, g), (b, a), stepped together.
  struct D4 {
    __m128d rg, ba;
  };
  static D4 d4_set(const double* rgba) { return {_mm_loadu_pd(rgba), _mm_loadu_pd(rgba + 2)}; }
  static D4 d4_add(D4 a, D4 b) { return {_mm_add_pd(a.rg, b.rg), _mm_add_pd(a.ba, b.ba)}; }
  static void d4_store(double* rgba, D4 v) {
    _mm_storeu_pd(rgba, v.rg);
    _mm_storeu_pd(rgba + 2, v.ba);
  }
  // Truncated to integers (r, g, b, a), unlimited or limited to 0..255 first.
  static __m128i d4_cvtt(D4 v) { return _mm_unpacklo_epi64(_mm_cvttpd_epi32(v.rg), _mm_cvttpd_epi32(v.ba)); }
  static __m128i d4_cvtt_limited(D4 v) {
    const __m128d lo = _mm_setzero_pd(), hi = _mm_set1_pd(255.0);
    return _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v.rg, lo), hi)), _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v.ba, lo), hi)));
  }
  // Pixel k's (r, g, b, a) in c[k], as lanes.
  static void colours(const __m128i* c, I& r, I& g, I& b, I& a) { simd::transpose4(c[0], c[1], c[2], c[3], r, g, b, a); }
  // Two pixels' (u, v) as floats: (u, v) of a, then of b, each the double product with its factor.
  static __m128 uv_pair(__m128d a, __m128d b, __m128d scale_a, __m128d scale_b) {
    return _mm_movelh_ps(_mm_cvtpd_ps(_mm_mul_pd(a, scale_a)), _mm_cvtpd_ps(_mm_mul_pd(b, scale_b)));
  }
  // Pixels 2j and 2j + 1's (u, v) in p[j], as lanes.
  static void uv(const __m128* p, F& u, F& v) {
    u = _mm_shuffle_ps(p[0], p[1], _MM_SHUFFLE(2, 0, 2, 0));
    v = _mm_shuffle_ps(p[0], p[1], _MM_SHUFFLE(3, 1, 3, 1));
  }
  // floor(x) as integers and as floats (|x| at most 1e9): truncation, one less where that went up.
  static void floor_split(F x, I& i, F& fi) {
    const I t = _mm_cvttps_epi32(x);
    i = _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), x)));
    fi = _mm_cvtepi32_ps(i);
  }
  // Each lane limited to +-1e9, not a number read as 0 (limit_texel).
  static F limit_texel(F x) {
    const F limited = _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(-1e9f)), _mm_set1_ps(1e9f));
    return _mm_and_ps(limited, _mm_cmpord_ps(x, x));
  }
  // Lanes with |x| < limit (not a number fails).
  static F fabs_below(F x, F limit) { return _mm_cmplt_ps(_mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))), limit); }
  // Byte K of each lane, as 0..255.
  template <int K>
  static I byte(I v) {
    if constexpr (K == 0) return _mm_and_si128(v, _mm_set1_epi32(0xFF));
    else if constexpr (K == 3) return _mm_srli_epi32(v, 24);
    else return _mm_and_si128(_mm_srli_epi32(v, 8 * K), _mm_set1_epi32(0xFF));
  }
  // Byte K of each lane moved to bits 16..23, the rest 0.
  template <int K>
  static I byte_at2(I v) {
    if constexpr (K == 2) return _mm_and_si128(v, _mm_set1_epi32(0xFF0000));
    else return _mm_and_si128(_mm_slli_epi32(v, 16 - 8 * K), _mm_set1_epi32(0xFF0000));
  }
  static I gather(const uint32_t* texels, I idx) {
    alignas(16) uint32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), idx);
    return _mm_set_epi32(static_cast<int>(texels[i[3]]), static_cast<int>(texels[i[2]]), static_cast<int>(texels[i[1]]),
                         static_cast<int>(texels[i[0]]));
  }
  // The colours of each lane's CLUT index.
  static I gather_indexed(const uint8_t* index, const uint32_t* palette, I idx) {
    alignas(16) uint32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), idx);
    return _mm_set_epi32(static_cast<int>(palette[index[i[3]]]), static_cast<int>(palette[index[i[2]]]),
                         static_cast<int>(palette[index[i[1]]]), static_cast<int>(palette[index[i[0]]]));
  }
  // Two neighbouring texels of each lane: (first of lanes 0..3) and (second of lanes 0..3).
  static void gather_pairs(const uint32_t* texels, I idx, I& first, I& second) {
    alignas(16) uint32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), idx);
    auto pair = [&](int k) { return reinterpret_cast<const __m64*>(texels + i[k]); };
    const __m128 p01 = _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair(0)))), pair(1));
    const __m128 p23 = _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair(2)))), pair(3));
    first = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(2, 0, 2, 0)));
    second = _mm_castps_si128(_mm_shuffle_ps(p01, p23, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  // Words w, w + 1, w + 4, w + 5 as lanes, and back.
  static I load_group(const uint32_t* w) {
    return _mm_castps_si128(
        _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w))), reinterpret_cast<const __m64*>(w + 4)));
  }
  static void store_group(uint32_t* w, I v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(w), v);
    _mm_storeh_pi(reinterpret_cast<__m64*>(w + 4), _mm_castsi128_ps(v));
  }
};

}  // namespace
}  // namespace gm3
