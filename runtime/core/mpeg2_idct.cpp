#include "runtime/core/mpeg2_idct.h"

#include <cmath>
#include <cstdlib>

#include "runtime/core/mpeg2_tables.h"
#include "runtime/core/cpu_features.h"

#if defined(__SSE2__)
#include <immintrin.h>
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

// The sums are of products of integers (at most 31 bits) with the finite basis: never a NaN or
// an infinity, so the fast forms round without the plain form's NaN test.
// Terms with a zero coefficient (or a zero row) are left out: adding a zero product never
// changes a float sum, so the result is the full product's.
namespace {
// Whether the basis row of u = 0 holds one value for every x, so that a block with only its
// DC coefficient has one sample value everywhere.
bool flat_dc_basis(const float (&b)[8][8]) {
  for (int x = 1; x < 8; ++x)
    if (b[0][x] != b[0][0]) return false;
  return true;
}

// A block whose only coefficient is its DC (with a flat DC basis row): every sample is the
// same. Returns false for other blocks.
bool idct_dc_only(const int32_t coef[64], unsigned row_mask, int16_t out[64]) {
  static const float (&b)[8][8] = tables().idct_basis;
  static const bool flat_dc = flat_dc_basis(b);
  if (flat_dc && row_mask == 1 && coef[1] == 0 && coef[2] == 0 && coef[3] == 0 && coef[4] == 0 && coef[5] == 0 &&
      coef[6] == 0 && coef[7] == 0) {
    // The same two products as the full computation: (0 + f b00) b0y + 0 for each y.
    const float t = 0.0f + static_cast<float>(coef[0]) * b[0][0];
    for (int y = 0; y < 8; ++y) {
      const float acc = 0.0f + t * b[0][y];
      float r = acc + 0.5f;
      r = r < -512.0f ? -512.0f : r > 511.0f ? 511.0f : r;
      int32_t i = static_cast<int32_t>(r);
      if (static_cast<float>(i) > r) --i;
      const int16_t v = static_cast<int16_t>(i);
      const __m128i row = _mm_set1_epi16(v);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + y * 8), row);
    }
    return true;
  }
  return false;
}

// Rounds one result row (floor(v + 0.5), clamped to -512..511; lo holds x 0..3, hi 4..7) and
// stores it.
inline void store_row_sse2(__m128 lo, __m128 hi, int16_t* out) {
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 lo_limit = _mm_set1_ps(-512.0f), hi_limit = _mm_set1_ps(511.0f);
  __m128i res[2];
  const __m128 acc[2] = {lo, hi};
  for (int k = 0; k < 2; ++k) {
    __m128 r = _mm_add_ps(acc[k], half);
    r = _mm_min_ps(_mm_max_ps(r, lo_limit), hi_limit);
    __m128i t = _mm_cvttps_epi32(r);
    // Truncation rounds toward zero; step down where that went above the value (floor).
    const __m128 above = _mm_cmpgt_ps(_mm_cvtepi32_ps(t), r);
    res[k] = _mm_add_epi32(t, _mm_castps_si128(above));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(res[0], res[1]));
}

// Whether a block holds only its DC and coefficient 63 (what mismatch control leaves in most
// sparse blocks), with a flat DC basis row.
bool dc_and_last_only(const int32_t coef[64], unsigned row_mask) {
  static const bool flat_dc = flat_dc_basis(tables().idct_basis);
  if (!flat_dc || row_mask != 0x81) return false;
  const __m128i zero = _mm_setzero_si128();
  // Coefficients 1..7 and 56..62: the first row without its DC, the last without its end.
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 1));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 4));
  const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 56));
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 59));
  const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(any, zero)) == 0xFFFF;
}

// Four lanes at a time.
void idct_sse2(const int32_t coef[64], unsigned row_mask, int16_t out[64]) {
  static const float (&b)[8][8] = tables().idct_basis;
  if (idct_dc_only(coef, row_mask, out)) return;
  if (dc_and_last_only(coef, row_mask)) {
    // As the AVX2 form: t b0y + f77 b[7][x] b[7][y] for row y.
    const __m128 dc = _mm_set1_ps((static_cast<float>(coef[0]) * b[0][0]) * b[0][0]);
    const __m128 last = _mm_set1_ps(static_cast<float>(coef[63]));
    const __m128 t7lo = _mm_mul_ps(last, _mm_loadu_ps(&b[7][0])), t7hi = _mm_mul_ps(last, _mm_loadu_ps(&b[7][4]));
    for (int y = 0; y < 8; ++y) {
      const __m128 bv = _mm_set1_ps(b[7][y]);
      store_row_sse2(_mm_add_ps(dc, _mm_mul_ps(t7lo, bv)), _mm_add_ps(dc, _mm_mul_ps(t7hi, bv)), out + y * 8);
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
    // Ascending u, as the plain sum adds them, zero terms included: a zero product changes no
    // sum (at most the sign of a zero), and a fixed sequence costs less than a branch per
    // coefficient.
    alignas(16) float fl[8];
    _mm_store_ps(fl, _mm_cvtepi32_ps(ilo));
    _mm_store_ps(fl + 4, _mm_cvtepi32_ps(ihi));
    __m128 fv = _mm_set1_ps(fl[0]);
    __m128 lo = _mm_mul_ps(fv, _mm_loadu_ps(&b[0][0])), hi = _mm_mul_ps(fv, _mm_loadu_ps(&b[0][4]));
    for (int u = 1; u < 8; ++u) {
      fv = _mm_set1_ps(fl[u]);
      lo = _mm_add_ps(lo, _mm_mul_ps(fv, _mm_loadu_ps(&b[u][0])));
      hi = _mm_add_ps(hi, _mm_mul_ps(fv, _mm_loadu_ps(&b[u][4])));
    }
    tmp[v][0] = lo;
    tmp[v][1] = hi;
    rows[nrows++] = v;
  }
  for (int y = 0; y < 8; ++y) {
    __m128 lo = _mm_setzero_ps(), hi = _mm_setzero_ps();
    for (int i = 0; i < nrows; ++i) {
      const int v = rows[i];
      const __m128 bv = _mm_set1_ps(b[v][y]);
      lo = _mm_add_ps(lo, _mm_mul_ps(tmp[v][0], bv));
      hi = _mm_add_ps(hi, _mm_mul_ps(tmp[v][1], bv));
    }
    store_row_sse2(lo, hi, out + y * 8);
  }
}


// Rounds two result rows (floor(v + 0.5), clamped to -512..511) and stores them.
GM3_AVX2 inline void store_rows_avx2(__m256 first, __m256 second, int16_t* out) {
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 lo_limit = _mm256_set1_ps(-512.0f), hi_limit = _mm256_set1_ps(511.0f);
  __m256i res[2];
  const __m256 acc[2] = {first, second};
  for (int k = 0; k < 2; ++k) {
    __m256 r = _mm256_add_ps(acc[k], half);
    r = _mm256_min_ps(_mm256_max_ps(r, lo_limit), hi_limit);
    res[k] = _mm256_cvttps_epi32(_mm256_floor_ps(r));
  }
  // packs works within 128-bit halves: put the two rows back in order.
  const __m256i p = _mm256_permute4x64_epi64(_mm256_packs_epi32(res[0], res[1]), 0xD8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), p);
}

// Eight lanes: one row of the result a register. The same products and the same order of
// additions as the SSE2 form.
GM3_AVX2 void idct_avx2(const int32_t coef[64], unsigned row_mask, int16_t out[64]) {
  static const float (&b)[8][8] = tables().idct_basis;
  static const bool flat_dc = flat_dc_basis(b);
  if (idct_dc_only(coef, row_mask, out)) return;
  if (dc_and_last_only(coef, row_mask)) {
    // Only the DC and coefficient 63: about half the blocks of P and B pictures. Row 0 gives
    // the flat product t = f00 b00 everywhere, row 7 the products f77 b[7][x]; the sum for
    // row y is t b0y + f77 b[7][x] b[7][y], as in the full form.
    const __m256 dc = _mm256_set1_ps((static_cast<float>(coef[0]) * b[0][0]) * b[0][0]);
    const __m256 t7 = _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(coef[63])), _mm256_loadu_ps(&b[7][0]));
    __m256 acc[8];
    for (int y = 0; y < 8; ++y) acc[y] = _mm256_add_ps(dc, _mm256_mul_ps(t7, _mm256_broadcast_ss(&b[7][y])));
    store_rows_avx2(acc[0], acc[1], out);
    store_rows_avx2(acc[2], acc[3], out + 16);
    store_rows_avx2(acc[4], acc[5], out + 32);
    store_rows_avx2(acc[6], acc[7], out + 48);
    return;
  }
  __m256 tmp[8];
  const float* basis_of[8];
  int nrows = 0;
  alignas(32) float f[8];
  // The basis rows stay in registers for all rows of the block.
  const __m256 b0 = _mm256_loadu_ps(b[0]), b1 = _mm256_loadu_ps(b[1]), b2 = _mm256_loadu_ps(b[2]),
               b3 = _mm256_loadu_ps(b[3]), b4 = _mm256_loadu_ps(b[4]), b5 = _mm256_loadu_ps(b[5]),
               b6 = _mm256_loadu_ps(b[6]), b7 = _mm256_loadu_ps(b[7]);
  for (int v = 0; v < 8; ++v) {
    if (!(row_mask >> v & 1)) continue;
    const __m256i iv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(coef + v * 8));
    if (_mm256_testz_si256(iv, iv)) continue;
    _mm256_store_ps(f, _mm256_cvtepi32_ps(iv));
    // Every term of the row, zero ones included: a zero product changes no sum (at most the
    // sign of a zero), and a fixed sequence costs less than a branch per coefficient.
    __m256 acc = _mm256_mul_ps(_mm256_broadcast_ss(&f[0]), b0);
    acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_broadcast_ss(&f[1]), b1));
    acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_broadcast_ss(&f[2]), b2));
    acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_broadcast_ss(&f[3]), b3));
    acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_broadcast_ss(&f[4]), b4));
    acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_broadcast_ss(&f[5]), b5));
    acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_broadcast_ss(&f[6]), b6));
    acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_broadcast_ss(&f[7]), b7));
    tmp[nrows] = acc;
    basis_of[nrows] = b[v];
    ++nrows;
  }
  // Columns: eight accumulators, rows added in ascending order. With a flat basis row 0, the
  // first product of row 0 is one value for every output row: made once (0 + p is p, up to
  // the sign of a zero).
  __m256 a0 = _mm256_setzero_ps();
  int first = 0;
  if (flat_dc && nrows > 0 && basis_of[0] == b[0]) {
    a0 = _mm256_mul_ps(tmp[0], _mm256_broadcast_ss(&b[0][0]));
    first = 1;
  }
  __m256 a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
  for (int i = first; i < nrows; ++i) {
    const __m256 t = tmp[i];
    const float* bv = basis_of[i];
    a0 = _mm256_add_ps(a0, _mm256_mul_ps(t, _mm256_broadcast_ss(bv + 0)));
    a1 = _mm256_add_ps(a1, _mm256_mul_ps(t, _mm256_broadcast_ss(bv + 1)));
    a2 = _mm256_add_ps(a2, _mm256_mul_ps(t, _mm256_broadcast_ss(bv + 2)));
    a3 = _mm256_add_ps(a3, _mm256_mul_ps(t, _mm256_broadcast_ss(bv + 3)));
    a4 = _mm256_add_ps(a4, _mm256_mul_ps(t, _mm256_broadcast_ss(bv + 4)));
    a5 = _mm256_add_ps(a5, _mm256_mul_ps(t, _mm256_broadcast_ss(bv + 5)));
    a6 = _mm256_add_ps(a6, _mm256_mul_ps(t, _mm256_broadcast_ss(bv + 6)));
    a7 = _mm256_add_ps(a7, _mm256_mul_ps(t, _mm256_broadcast_ss(bv + 7)));
  }
  store_rows_avx2(a0, a1, out);
  store_rows_avx2(a2, a3, out + 16);
  store_rows_avx2(a4, a5, out + 32);
  store_rows_avx2(a6, a7, out + 48);
}

// GM3_MPEG2_SSE2 (any value) keeps the SSE2 forms.
int g_simd_level = cpu_has_avx2() && std::getenv("GM3_MPEG2_SSE2") == nullptr ? 1 : 0;

}  // namespace

int set_simd_level(int level) {
  g_simd_level = level >= 1 && cpu_has_avx2() ? 1 : 0;
  return g_simd_level;
}

int simd_level() { return g_simd_level; }

void idct(const int32_t coef[64], unsigned row_mask, int16_t out[64]) {
  if (g_simd_level >= 1) idct_avx2(coef, row_mask, out);
  else idct_sse2(coef, row_mask, out);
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

int set_simd_level(int /*level*/) { return 0; }
int simd_level() { return 0; }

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
