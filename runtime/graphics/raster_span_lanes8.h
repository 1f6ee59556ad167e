// Eight AVX2 lanes for the textured span loop (raster_span_lanes.h): two groups of four side
// by side, lanes 0..3 in the low half and 4..7 in the high half, so the in-half shuffles of the
// four-lane loop serve both. Included by the files built for AVX2 only (raster_span_avx2*.cpp).
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace gm3 {
namespace {

struct Lanes8 {
  static constexpr int kWidth = 8;
  using I = __m256i;
  using F = __m256;
  static I set1(int v) { return _mm256_set1_epi32(v); }
  static I zero() { return _mm256_setzero_si256(); }
  static I load(const uint32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
  static void store(uint32_t* p, I v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
  static I and_(I a, I b) { return _mm256_and_si256(a, b); }
  static I or_(I a, I b) { return _mm256_or_si256(a, b); }
  static I xor_(I a, I b) { return _mm256_xor_si256(a, b); }
  static I add(I a, I b) { return _mm256_add_epi32(a, b); }
  static I sub(I a, I b) { return _mm256_sub_epi32(a, b); }
  static I cmpeq(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
  static I cmpgt(I a, I b) { return _mm256_cmpgt_epi32(a, b); }
  static I select(I m, I a, I b) { return _mm256_blendv_epi8(b, a, m); }
  template <int K> static I srli(I a) { return _mm256_srli_epi32(a, K); }
  template <int K> static I slli(I a) { return _mm256_slli_epi32(a, K); }
  template <int K> static I srai(I a) { return _mm256_srai_epi32(a, K); }
  static I sll(I a, __m128i count) { return _mm256_sll_epi32(a, count); }
  static I mullo16(I a, I b) { return _mm256_mullo_epi16(a, b); }
  static I madd16(I a, I b) { return _mm256_madd_epi16(a, b); }
  static I min16(I a, I b) { return _mm256_min_epi16(a, b); }
  static I max16(I a, I b) { return _mm256_max_epi16(a, b); }
  static bool all(I m) { return _mm256_movemask_epi8(m) == -1; }
  static bool none(I m) { return _mm256_movemask_epi8(m) == 0; }
  static F fset1(float v) { return _mm256_set1_ps(v); }
  static F fadd(F a, F b) { return _mm256_add_ps(a, b); }
  static F fsub(F a, F b) { return _mm256_sub_ps(a, b); }
  static F fmul(F a, F b) { return _mm256_mul_ps(a, b); }
  static F fand(F a, F b) { return _mm256_and_ps(a, b); }
  static F fcmpgt(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
  static bool fall(F m) { return _mm256_movemask_ps(m) == 0xFF; }
  static F cvt(I a) { return _mm256_cvtepi32_ps(a); }
  static I cvtt(F a) { return _mm256_cvttps_epi32(a); }
  static I fcast(F a) { return _mm256_castps_si256(a); }
  // A pixel's four colour planes (r, g, b, a), stepped together.
  using D4 = __m256d;
  static D4 d4_set(const double* rgba) { return _mm256_loadu_pd(rgba); }
  static D4 d4_add(D4 a, D4 b) { return _mm256_add_pd(a, b); }
  static void d4_store(double* rgba, D4 v) { _mm256_storeu_pd(rgba, v); }
  // Truncated to integers (r, g, b, a), unlimited or limited to 0..255 first.
  static __m128i d4_cvtt(D4 v) { return _mm256_cvttpd_epi32(v); }
  static __m128i d4_cvtt_limited(D4 v) {
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0)));
  }
  // Pixel k's (r, g, b, a) in c[k], as lanes.
  static void colours(const __m128i* c, I& r, I& g, I& b, I& a) {
    const I c04 = _mm256_set_m128i(c[4], c[0]), c15 = _mm256_set_m128i(c[5], c[1]);
    const I c26 = _mm256_set_m128i(c[6], c[2]), c37 = _mm256_set_m128i(c[7], c[3]);
    const I rg01 = _mm256_unpacklo_epi32(c04, c15), rg23 = _mm256_unpacklo_epi32(c26, c37);
    const I ba01 = _mm256_unpackhi_epi32(c04, c15), ba23 = _mm256_unpackhi_epi32(c26, c37);
    r = _mm256_unpacklo_epi64(rg01, rg23);
    g = _mm256_unpackhi_epi64(rg01, rg23);
    b = _mm256_unpacklo_epi64(ba01, ba23);
    a = _mm256_unpackhi_epi64(ba01, ba23);
  }
  // Two pixels' (u, v) as floats: (u, v) of a, then of b, each the double product with its factor.
  static __m128 uv_pair(__m128d a, __m128d b, __m128d scale_a, __m128d scale_b) {
    return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_set_m128d(b, a), _mm256_set_m128d(scale_b, scale_a)));
  }
  // Pixels 2j and 2j + 1's (u, v) in p[j], as lanes.
  static void uv(const __m128* p, F& u, F& v) {
    const F lo = _mm256_set_m128(p[2], p[0]), hi = _mm256_set_m128(p[3], p[1]);
    u = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    v = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
  }
  // floor(x) as integers and as floats (|x| at most 1e9).
  static void floor_split(F x, I& i, F& fi) {
    fi = _mm256_floor_ps(x);
    i = _mm256_cvttps_epi32(fi);
  }
  // Each lane limited to +-1e9, not a number read as 0 (limit_texel).
  static F limit_texel(F x) {
    const F limited = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-1e9f)), _mm256_set1_ps(1e9f));
    return _mm256_and_ps(limited, _mm256_cmp_ps(x, x, _CMP_ORD_Q));
  }
  // Lanes with |x| < limit (not a number fails).
  static F fabs_below(F x, F limit) { return _mm256_cmp_ps(_mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))), limit, _CMP_LT_OQ); }
  // The shuffle that moves byte `from` of each lane to byte `to`, the others 0.
  static I byte_move(int from, int to) {
    auto word = [&](int j) { return static_cast<int>((0x80808080u & ~(0xFFu << 8 * to)) | static_cast<uint32_t>(4 * j + from) << 8 * to); };
    return _mm256_setr_epi32(word(0), word(1), word(2), word(3), word(0), word(1), word(2), word(3));
  }
  // Byte K of each lane, as 0..255.
  template <int K>
  static I byte(I v) {
    if constexpr (K == 0) return _mm256_and_si256(v, _mm256_set1_epi32(0xFF));
    else if constexpr (K == 3) return _mm256_srli_epi32(v, 24);
    else return _mm256_shuffle_epi8(v, byte_move(K, 0));
  }
  // Byte K of each lane moved to bits 16..23, the rest 0.
  template <int K>
  static I byte_at2(I v) {
    if constexpr (K == 2) return _mm256_and_si256(v, _mm256_set1_epi32(0xFF0000));
    else return _mm256_shuffle_epi8(v, byte_move(K, 2));
  }
  static I gather(const uint32_t* texels, I idx) {
    alignas(32) uint32_t i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), idx);
    return _mm256_set_epi32(static_cast<int>(texels[i[7]]), static_cast<int>(texels[i[6]]), static_cast<int>(texels[i[5]]),
                            static_cast<int>(texels[i[4]]), static_cast<int>(texels[i[3]]), static_cast<int>(texels[i[2]]),
                            static_cast<int>(texels[i[1]]), static_cast<int>(texels[i[0]]));
  }
  // The colours of each lane's CLUT index.
  static I gather_indexed(const uint8_t* index, const uint32_t* palette, I idx) {
    alignas(32) uint32_t i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), idx);
    return _mm256_set_epi32(static_cast<int>(palette[index[i[7]]]), static_cast<int>(palette[index[i[6]]]),
                            static_cast<int>(palette[index[i[5]]]), static_cast<int>(palette[index[i[4]]]),
                            static_cast<int>(palette[index[i[3]]]), static_cast<int>(palette[index[i[2]]]),
                            static_cast<int>(palette[index[i[1]]]), static_cast<int>(palette[index[i[0]]]));
  }
  // Two neighbouring texels of each lane: (first of lanes 0..7) and (second of lanes 0..7).
  // Single loads: as fast as the AVX2 gathers here, and not slowed where microcode makes
  // gathers slow.
  static void gather_pairs(const uint32_t* texels, I idx, I& first, I& second) {
    alignas(32) uint32_t i[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(i), idx);
    auto two = [&](int k) {
      return _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + i[k]))),
                          reinterpret_cast<const __m64*>(texels + i[k + 1]));
    };
    const F lo = _mm256_set_m128(two(4), two(0)), hi = _mm256_set_m128(two(6), two(2));
    first = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
    second = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  // Words w, w + 1, w + 4, w + 5, w + 8, w + 9, w + 12, w + 13 as lanes, and back.
  static __m128i load4(const uint32_t* w) {
    return _mm_castps_si128(
        _mm_loadh_pi(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w))), reinterpret_cast<const __m64*>(w + 4)));
  }
  static I load_group(const uint32_t* w) { return _mm256_set_m128i(load4(w + 8), load4(w)); }
  static void store_group(uint32_t* w, I v) {
    const __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(w), lo);
    _mm_storeh_pi(reinterpret_cast<__m64*>(w + 4), _mm_castsi128_ps(lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(w + 8), hi);
    _mm_storeh_pi(reinterpret_cast<__m64*>(w + 12), _mm_castsi128_ps(hi));
  }
};

}  // namespace
}  // namespace gm3
