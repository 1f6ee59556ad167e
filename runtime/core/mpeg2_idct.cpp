#include "runtime/core/mpeg2_idct.h"

#include <cmath>

#include "runtime/core/mpeg2_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gm3::mpeg2 {

namespace {

int16_t round_sample(float v) {
  if (std::isnan(v)) return 0;
  const float r = std::floor(v + 0.5f);
  if (r < -512.0f) return -512;
  if (r > 511.0f) return 511;
  return static_cast<int16_t>(r);
}

}  // namespace

void idct_reference(const int32_t coef[64], int16_t out[64]) {
  const float (&b)[8][8] = tables().idct_basis;
  float tmp[8][8];
  for (int v = 0; v < 8; ++v) {
    for (int x = 0; x < 8; ++x) {
      float acc = 0.0f;
      for (int u = 0; u < 8; ++u) acc += static_cast<float>(coef[v * 8 + u]) * b[u][x];
      tmp[v][x] = acc;
    }
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      float acc = 0.0f;
      for (int v = 0; v < 8; ++v) acc += tmp[v][x] * b[v][y];
      out[y * 8 + x] = round_sample(acc);
    }
  }
}

#if defined(__SSE2__)

// Four lanes at a time. Terms with a zero coefficient (or a zero row) are left out: adding a
// zero product never changes a float sum, so the result is the full product's.
namespace {
// Whether the basis row of u = 0 holds one value for every x, so that a block with only its
// DC coefficient has one sample value everywhere.
bool flat_dc_basis(const float (&b)[8][8]) {
  for (int x = 1; x < 8; ++x)
    if (b[0][x] != b[0][0]) return false;
  return true;
}
}  // namespace

void idct(const int32_t coef[64], unsigned row_mask, int16_t out[64]) {
  const float (&b)[8][8] = tables().idct_basis;
  static const bool flat_dc = flat_dc_basis(b);
  if (flat_dc && row_mask == 1 && coef[1] == 0 && coef[2] == 0 && coef[3] == 0 && coef[4] == 0 && coef[5] == 0 &&
      coef[6] == 0 && coef[7] == 0) {
    // The same two products as the full computation: (0 + f b00) b0y + 0 for each y.
    const float t = 0.0f + static_cast<float>(coef[0]) * b[0][0];
    for (int y = 0; y < 8; ++y) {
      const float acc = 0.0f + t * b[0][y];
      float r = acc + 0.5f;
      int16_t v;
      if (r != r) v = 0;
      else {
        r = r < -512.0f ? -512.0f : r > 511.0f ? 511.0f : r;
        int32_t i = static_cast<int32_t>(r);
        if (static_cast<float>(i) > r) --i;
        v = static_cast<int16_t>(i);
      }
      const __m128i row = _mm_set1_epi16(v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y * 8), row);
    }
    return;
  }
  __m128 tmp[8][2];
  int rows[8];
  int nrows = 0;
  for (int v = 0; v < 8; ++v) {
    if (!(row_mask >> v & 1)) continue;
    const int32_t* f = coef + v * 8;
    const __m128i ilo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
    const __m128i ihi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + 4));
    const __m128i zero = _mm_setzero_si128();
    // One bit per coefficient of the row that is not zero.
    unsigned live = ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(ilo, zero))) |
                                           _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(ihi, zero))) << 4) &
                    0xFFu;
    if (live == 0) continue;
    __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
    // Ascending u, as the plain sum adds them.
    while (live != 0) {
      const int u = __builtin_ctz(live);
      live &= live - 1;
      const __m128 fv = _mm_set1_ps(static_cast<float>(f[u]));
      lo = _mm_add_ps(lo, _mm_mul_ps(fv, _mm_loadu_ps(&b[u][0])));
      hi = _mm_add_ps(hi, _mm_mul_ps(fv, _mm_loadu_ps(&b[u][4])));
    }
    tmp[v][0] = lo;
    tmp[v][1] = hi;
    rows[nrows++] = v;
  }
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 lo_limit = _mm_set1_ps(-512.0f), hi_limit = _mm_set1_ps(511.0f);
  for (int y = 0; y < 8; ++y) {
    __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
    for (int i = 0; i < nrows; ++i) {
      const int v = rows[i];
      const __m128 bv = _mm_set1_ps(b[v][y]);
      lo = _mm_add_ps(lo, _mm_mul_ps(tmp[v][0], bv));
      hi = _mm_add_ps(hi, _mm_mul_ps(tmp[v][1], bv));
    }
    __m128i res[2];
    const __m128 acc[2] = {lo, hi};
    for (int k = 0; k < 2; ++k) {
      __m128 r = _mm_add_ps(acc[k], half);
      r = _mm_and_ps(r, _mm_cmpord_ps(r, r));  // NaN -> 0
      r = _mm_min_ps(_mm_max_ps(r, lo_limit), hi_limit);
      __m128i t = _mm_cvttps_epi32(r);
      // Truncation rounds toward zero; step down where that went above the value (floor).
      const __m128 above = _mm_cmpgt_ps(_mm_cvtepi32_ps(t), r);
      res[k] = _mm_add_epi32(t, _mm_castps_si128(above));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y * 8), _mm_packs_epi32(res[0], res[1]));
  }
}

void block_store(const int16_t res[64], uint8_t* dst, int pitch) {
  for (int y = 0; y < 8; ++y) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(res + y * 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * pitch), _mm_packus_epi16(v, v));
  }
}

void block_add(const int16_t res[64], uint8_t* dst, int pitch) {
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 8; ++y) {
    uint8_t* row = dst + y * pitch;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(res + y * 8));
    const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)), zero);
    const __m128i s = _mm_add_epi16(v, p);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(s, s));
  }
}

#else

namespace {
uint8_t clamp_u8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }
}  // namespace

void idct(const int32_t coef[64], unsigned /*row_mask*/, int16_t out[64]) { idct_reference(coef, out); }

void block_store(const int16_t res[64], uint8_t* dst, int pitch) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * pitch + x] = clamp_u8(res[y * 8 + x]);
}

void block_add(const int16_t res[64], uint8_t* dst, int pitch) {
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * pitch + x] = clamp_u8(dst[y * pitch + x] + res[y * 8 + x]);
}

#endif

}  // namespace gm3::mpeg2
