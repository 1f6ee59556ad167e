// Four SSE2 lanes for the textured span loop (raster_span_lanes.h). Included by the files
// that build the four-lane tables only (raster_span_simd*.cpp).
#pragma once

#include <emmintrin.h>

#include <cstdint>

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
  // Pixel k's (u, v) in the low half of q[k].
  static void uv(const __m128* q, F& u, F& v) {
    const __m128 uv01 = _mm_movelh_ps(q[0], q[1]), uv23 = _mm_movelh_ps(q[2], q[3]);
    u = _mm_shuffle_ps(uv01, uv23, _MM_SHUFFLE(2, 0, 2, 0));
    v = _mm_shuffle_ps(uv01, uv23, _MM_SHUFFLE(3, 1, 3, 1));
  }
  // Pixel k's (r, g) and (b, a) in the low halves of rg[k] and ba[k].
  static void colours(const __m128i* rg, const __m128i* ba, I& r, I& g, I& b, I& a) {
    const __m128 rg01 = _mm_castsi128_ps(_mm_unpacklo_epi64(rg[0], rg[1])), rg23 = _mm_castsi128_ps(_mm_unpacklo_epi64(rg[2], rg[3]));
    const __m128 ba01 = _mm_castsi128_ps(_mm_unpacklo_epi64(ba[0], ba[1])), ba23 = _mm_castsi128_ps(_mm_unpacklo_epi64(ba[2], ba[3]));
    r = _mm_castps_si128(_mm_shuffle_ps(rg01, rg23, _MM_SHUFFLE(2, 0, 2, 0)));
    g = _mm_castps_si128(_mm_shuffle_ps(rg01, rg23, _MM_SHUFFLE(3, 1, 3, 1)));
    b = _mm_castps_si128(_mm_shuffle_ps(ba01, ba23, _MM_SHUFFLE(2, 0, 2, 0)));
    a = _mm_castps_si128(_mm_shuffle_ps(ba01, ba23, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  static I gather(const uint32_t* texels, I idx) {
    alignas(16) uint32_t i[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(i), idx);
    return _mm_set_epi32(static_cast<int>(texels[i[3]]), static_cast<int>(texels[i[2]]), static_cast<int>(texels[i[1]]),
                         static_cast<int>(texels[i[0]]));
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
