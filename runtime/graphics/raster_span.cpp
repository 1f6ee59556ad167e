// The rasteriser's span loops. Every loop gives exactly the result of the per-pixel path
// (apply_texture_function, then draw_pixel) for the pixels of its span; what is constant
// for the primitive (tests, blend selectors, formats, masks, texture size) is decided once,
// buffer addresses are worked out per row, and only the attribute planes a primitive uses
// are stepped.
#include "runtime/graphics/raster_span.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/graphics/raster.h"
#include "runtime/graphics/raster_simd.h"

namespace gm3 {
namespace {

std::atomic<bool> g_general_only{false};
// Off: the textured loops draw one pixel per step (GM3_RASTER_SCALAR set at start-up, or tests).
std::atomic<bool> g_four_wide{std::getenv("GM3_RASTER_SCALAR") == nullptr};

struct Row {
  RowAddr f, z;
};

Row make_row(const SpanPipe& s, int y) {
  const uint32_t yy = static_cast<uint32_t>(y) & 0x7FF;
  Row row;
  row.f = s.frame == SpanFrame::kCt16 ? row16(s.fbp, s.fbw, yy, s.frame_sect16) : row32(s.fbp, s.fbw, yy, 0);
  row.z = s.depth == SpanDepth::kZ16 ? row16(s.zbp, s.fbw, yy, s.depth_sect16) : row32(s.zbp, s.fbw, yy, 1);
  return row;
}

static_assert(std::endian::native == std::endian::little, "local memory is kept little-endian");

inline int clamp255(double v) { return !(v > 0) ? 0 : v >= 255 ? 255 : static_cast<int>(v); }
inline uint32_t depth_of(double v) { return !(v > 0) ? 0u : v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

// floor() of a texel coordinate limited to +-1e9 (exact there), 0 for NaN.
inline int texel_int(float c) {
  c = limit_texel(c);
  int i = static_cast<int>(c);
  if (static_cast<float>(i) > c) --i;
  return i;
}

// Wrapping of one axis: REPEAT and REGION_REPEAT are (c AND and_mask) OR or_mask, CLAMP and
// REGION_CLAMP limit c to lo..hi (lo when c < lo, else at most hi); each mode leaves the
// other step without effect.
inline int wrap(const SpanAxis& w, int c) {
  if (w.clamp) return c < w.lo ? w.lo : std::min(c, w.hi);
  return static_cast<int>((static_cast<uint32_t>(c) & w.and_mask) | w.or_mask);
}

SpanAxis make_axis(uint32_t mode, uint32_t size_log2, uint32_t first, uint32_t second) {
  const int max = (1 << size_log2) - 1;
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  switch (mode) {
    case 0: return {static_cast<uint32_t>(max), 0, kMin, kMax, false};
    case 1: return {~0u, 0, 0, max, true};
    case 2: return {~0u, 0, static_cast<int>(first), static_cast<int>(second), true};
    default: return {first, second, kMin, kMax, false};
  }
}

inline uint32_t texel_at(const SpanPipe& s, int u, int v) {
  return span_texel(s, ((static_cast<uint32_t>(v) & s.hmask) << s.row_shift) + (static_cast<uint32_t>(u) & s.wmask));
}

// The texture function and tcc of a loop: tfx * 2 + tcc, or kTfRuntime (read from the pipeline).
constexpr int kTfRuntime = 8;
// The depth format of a loop read from the pipeline.
constexpr int kDepthRuntime = 3;

// The texture function's combination of texel t with the colour.
template <int TF>
[[gnu::always_inline]] inline void combine(const SpanPipe& s, uint32_t t, uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a) {
  const uint32_t tr = t & 0xFF, tg = (t >> 8) & 0xFF, tb = (t >> 16) & 0xFF, ta = t >> 24;
  const uint32_t tfx = TF == kTfRuntime ? s.tfx : static_cast<uint32_t>(TF >> 1);
  const bool tcc = TF == kTfRuntime ? s.tcc : (TF & 1) != 0;
  switch (tfx) {
    case 0:
      r = std::min((tr * r) >> 7, 255u);
      g = std::min((tg * g) >> 7, 255u);
      b = std::min((tb * b) >> 7, 255u);
      if (tcc) a = std::min((ta * a) >> 7, 255u);
      return;
    case 1:
      r = tr; g = tg; b = tb;
      if (tcc) a = ta;
      return;
    default:
      r = std::min(((tr * r) >> 7) + a, 255u);
      g = std::min(((tg * g) >> 7) + a, 255u);
      b = std::min(((tb * b) >> 7) + a, 255u);
      if (tcc) a = tfx == 2 ? std::min(ta + a, 255u) : ta;
      return;
  }
}

template <int TF>
[[gnu::always_inline]] inline void texture_nearest(const SpanPipe& s, uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a, float u, float v) {
  combine<TF>(s, texel_at(s, wrap(s.wrap_u, texel_int(u)), wrap(s.wrap_v, texel_int(v))), r, g, b, a);
}

// Bilinear texel of coordinates (u - 0.5, v - 0.5) within +-1e9.
[[gnu::always_inline]] inline uint32_t bilinear_texel(const SpanPipe& s, float uu, float vv) {
  int i = static_cast<int>(uu), j = static_cast<int>(vv);
  if (static_cast<float>(i) > uu) --i;
  if (static_cast<float>(j) > vv) --j;
  const float fx = uu - static_cast<float>(i), fy = vv - static_cast<float>(j);
  const int u0 = wrap(s.wrap_u, i), u1 = wrap(s.wrap_u, i + 1);
  const uint32_t row0 = (static_cast<uint32_t>(wrap(s.wrap_v, j)) & s.hmask) << s.row_shift;
  const uint32_t row1 = (static_cast<uint32_t>(wrap(s.wrap_v, j + 1)) & s.hmask) << s.row_shift;
  const uint32_t c0 = static_cast<uint32_t>(u0) & s.wmask, c1 = static_cast<uint32_t>(u1) & s.wmask;
  const uint32_t t00 = span_texel(s, row0 + c0), t10 = span_texel(s, row0 + c1);
  const uint32_t t01 = span_texel(s, row1 + c0), t11 = span_texel(s, row1 + c1);
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  auto lanes = [&](uint32_t t) {
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(t)), zero), zero));
  };
  const __m128 vfx = _mm_set1_ps(fx), vgx = _mm_set1_ps(1 - fx), vfy = _mm_set1_ps(fy), vgy = _mm_set1_ps(1 - fy);
  const __m128 top = _mm_add_ps(_mm_mul_ps(lanes(t00), vgx), _mm_mul_ps(lanes(t10), vfx));
  const __m128 bottom = _mm_add_ps(_mm_mul_ps(lanes(t01), vgx), _mm_mul_ps(lanes(t11), vfx));
  const __m128 c = _mm_add_ps(_mm_add_ps(_mm_mul_ps(top, vgy), _mm_mul_ps(bottom, vfy)), _mm_set1_ps(0.5f));
  __m128i ci = _mm_cvttps_epi32(c);
  ci = _mm_packs_epi32(ci, ci);
  ci = _mm_packus_epi16(ci, ci);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(ci));
#else
  uint32_t t = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    const float c00 = static_cast<float>((t00 >> sh) & 0xFF), c10 = static_cast<float>((t10 >> sh) & 0xFF);
    const float c01 = static_cast<float>((t01 >> sh) & 0xFF), c11 = static_cast<float>((t11 >> sh) & 0xFF);
    const float c = (c00 * (1 - fx) + c10 * fx) * (1 - fy) + (c01 * (1 - fx) + c11 * fx) * fy + 0.5f;
    t |= std::min(static_cast<uint32_t>(c), 255u) << sh;
  }
  return t;
#endif
}

template <int TF>
[[gnu::always_inline]] inline void texture_bilinear(const SpanPipe& s, uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a, float u, float v) {
  float uu = u - 0.5f, vv = v - 0.5f;
  // Far-away coordinates and those that are no number (rare) are limited first.
  if (!(uu > -1048576.0f && uu < 1048576.0f && vv > -1048576.0f && vv < 1048576.0f)) [[unlikely]] {
    uu = limit_texel(uu);
    vv = limit_texel(vv);
  }
  combine<TF>(s, bilinear_texel(s, uu, vv), r, g, b, a);
}

inline bool alpha_pass(uint32_t atst, uint32_t a, uint32_t aref) {
  switch (atst) {
    case 0: return false;
    case 1: return true;
    case 2: return a < aref;
    case 3: return a <= aref;
    case 4: return a == aref;
    case 5: return a >= aref;
    case 6: return a > aref;
    default: return a != aref;
  }
}

inline uint32_t read_frame(SpanFrame frame, uint32_t idx) {
  switch (frame) {
    case SpanFrame::kCt32: return gs_local_memory[idx];
    case SpanFrame::kCt24: return gs_local_memory[idx] & 0xFFFFFF;
    default: return load16(idx);
  }
}
// The stored frame pixel as a 32-bit colour.
inline uint32_t frame_colour(SpanFrame frame, uint32_t raw) {
  switch (frame) {
    case SpanFrame::kCt32: return raw;
    case SpanFrame::kCt24: return raw | 0x80000000u;
    default:
      return ((raw & 0x1F) << 3) | (((raw >> 5) & 0x1F) << 11) | (((raw >> 10) & 0x1F) << 19) | ((raw & 0x8000) << 16);
  }
}

// Colour clamp, alpha and the pixel in the frame's format.
inline uint32_t pack_colour(const SpanPipe& s, const int c[3], uint32_t a) {
  uint32_t q[3];
  for (int k = 0; k < 3; ++k) q[k] = static_cast<uint32_t>(s.colclamp ? std::clamp(c[k], 0, 255) : (c[k] & 0xFF));
  const uint32_t out_a = std::min(a, 255u) | s.fba;
  if (s.frame == SpanFrame::kCt16) return (q[0] >> 3) | ((q[1] >> 3) << 5) | ((q[2] >> 3) << 10) | (((out_a >> 7) & 1) << 15);
  return q[0] | q[1] << 8 | q[2] << 16 | out_a << 24;
}

inline uint32_t mask16(uint32_t mask) {
  return ((mask >> 3) & 0x1F) | (((mask >> 11) & 0x1F) << 5) | (((mask >> 19) & 0x1F) << 10) | ((mask >> 31) << 15);
}

// Stores a packed pixel under a write mask (in 32-bit form; 0 writes every bit).
inline void write_frame(SpanFrame frame, uint32_t idx, uint32_t v, uint32_t mask, bool have_raw, uint32_t raw) {
  switch (frame) {
    case SpanFrame::kCt32:
      if (mask) v = (v & ~mask) | ((have_raw ? raw : gs_local_memory[idx]) & mask);
      gs_local_memory[idx] = v;
      return;
    case SpanFrame::kCt24: {
      uint32_t& w = gs_local_memory[idx];
      if (mask) v = (v & ~mask) | ((have_raw ? raw : w & 0xFFFFFF) & mask);
      w = (w & 0xFF000000u) | (v & 0xFFFFFF);
      return;
    }
    default: {
      const uint32_t m16 = mask16(mask);
      if (m16) v = (v & ~m16) | ((have_raw ? raw : load16(idx)) & m16);
      store16(idx, v);
      return;
    }
  }
}

inline uint32_t read_depth(SpanDepth depth, uint32_t idx) {
  switch (depth) {
    case SpanDepth::kZ32: return gs_local_memory[idx];
    case SpanDepth::kZ24: return gs_local_memory[idx] & 0xFFFFFF;
    default: return load16(idx);
  }
}
inline void write_depth(SpanDepth depth, uint32_t idx, uint32_t z) {
  switch (depth) {
    case SpanDepth::kZ32: gs_local_memory[idx] = z; return;
    case SpanDepth::kZ24: {
      uint32_t& w = gs_local_memory[idx];
      w = (w & 0xFF000000u) | (z & 0xFFFFFF);
      return;
    }
    default: store16(idx, z); return;
  }
}

// The pixel steps of draw_pixel for a pixel inside the scissor and the calling thread's rows.
// FR: the frame's format; DF: the depth buffer's (or kDepthRuntime: read from the pipeline);
// Z: depth test on; A: blending on; X: any of the alpha test, the destination alpha test, fog,
// a write mask or a depth-only primitive; TF: the texture function and tcc (or kTfRuntime);
// CL: colour clamping (used with blending, and read from the pipeline with kTfRuntime).
template <SpanFrame FR, int DF, SpanTex T, bool Z, bool A, bool X, int TF, bool CL>
[[gnu::always_inline]] inline void pixel(const SpanPipe& s, const Row& row, uint32_t x, uint32_t z, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                  uint32_t f, float u, float v) {
  constexpr bool C32 = FR == SpanFrame::kCt32;
  const SpanDepth depth = DF == kDepthRuntime ? s.depth : static_cast<SpanDepth>(DF);
  if constexpr (T == SpanTex::kNearest) texture_nearest<TF>(s, r, g, b, a, u, v);
  else if constexpr (T == SpanTex::kBilinear) texture_bilinear<TF>(s, r, g, b, a, u, v);

  bool write_colour = true, depth_ok = true;
  uint32_t alpha_mask = 0;
  if constexpr (X) {
    write_colour = s.colour_on;
    if (s.ate && !alpha_pass(s.atst, a, s.aref)) {
      switch (s.afail) {
        case 0: return;
        case 1: depth_ok = false; break;
        case 2: write_colour = false; break;
        default: depth_ok = false; alpha_mask = 0xFF000000u; break;
      }
    }
  }
  uint32_t zidx = 0;
  if constexpr (Z) {
    z = std::min(z, s.zcap);
    if (s.ztst == 0) return;
    zidx = row.z.at(x);
    if (s.ztst != 1) {
      const uint32_t stored = read_depth(depth, zidx);
      if (s.ztst == 2 ? z < stored : z <= stored) return;
    }
  }
  const uint32_t fidx = row.f.at(x);
  bool have_raw = false;
  uint32_t raw = 0;
  if constexpr (X) {
    if (s.date) {
      raw = read_frame(FR, fidx);
      have_raw = true;
      if ((frame_colour(FR, raw) >> 31) != s.datm) return;
    }
  }
  if (write_colour) {
    int c[3] = {static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
    if constexpr (X) {
      if (s.fge) {
        const int fi = static_cast<int>(f);
        for (int k = 0; k < 3; ++k) c[k] = (c[k] * fi + static_cast<int>((s.fogcol >> (8 * k)) & 0xFF) * (255 - fi)) >> 8;
      }
    }
    if constexpr (A) {
      if (!s.pabe || a > 127) {
        if (!have_raw) {
          raw = read_frame(FR, fidx);
          have_raw = true;
        }
        const uint32_t dest = frame_colour(FR, raw);
        int ad;
        if constexpr (FR == SpanFrame::kCt16) ad = (dest >> 31) ? 0x80 : 0;
        else if constexpr (FR == SpanFrame::kCt24) ad = 0x80;
        else ad = static_cast<int>(dest >> 24);
        const int cf = (static_cast<int>(a) & s.csel[0]) | (ad & s.csel[1]) | (static_cast<int>(s.fix) & s.csel[2]);
        for (int k = 0; k < 3; ++k) {
          // Both colours are 0..255 here, so the selections through masks are exact.
          const int cs = c[k], cd = static_cast<int>((dest >> (8 * k)) & 0xFF);
          const int va = (cs & s.sel[0][0]) | (cd & s.sel[0][1]);
          const int vb = (cs & s.sel[1][0]) | (cd & s.sel[1][1]);
          const int vd = (cs & s.sel[2][0]) | (cd & s.sel[2][1]);
          c[k] = (((va - vb) * cf) >> 7) + vd;
        }
        const bool clamp = TF == kTfRuntime ? s.colclamp : CL;
        for (int k = 0; k < 3; ++k) c[k] = clamp ? std::clamp(c[k], 0, 255) : (c[k] & 0xFF);
      }
    }
    // Without blending every channel is already 0..255.
    const uint32_t out_a = std::min(a, 255u) | s.fba;
    const uint32_t mask = X ? s.fbmsk | alpha_mask : 0;
    if constexpr (C32) {
      uint32_t v32 = static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]) << 16 | out_a << 24;
      if (mask) v32 = (v32 & ~mask) | ((have_raw ? raw : gs_local_memory[fidx]) & mask);
      gs_local_memory[fidx] = v32;
    } else {
      const uint32_t q0 = static_cast<uint32_t>(c[0]), q1 = static_cast<uint32_t>(c[1]), q2 = static_cast<uint32_t>(c[2]);
      const uint32_t packed = FR == SpanFrame::kCt16
                                  ? (q0 >> 3) | ((q1 >> 3) << 5) | ((q2 >> 3) << 10) | (((out_a >> 7) & 1) << 15)
                                  : q0 | q1 << 8 | q2 << 16 | out_a << 24;
      write_frame(FR, fidx, packed, mask, have_raw, raw);
    }
  }
  if constexpr (Z) {
    if (s.zwrite && depth_ok) write_depth(depth, zidx, z);
  }
}

// A row of 8 pixels of a block lies in one cache line, and the blocks along a row are not
// adjacent in memory: loops that read the frame or depth fetch the lines a few blocks ahead.
template <bool Z>
inline void prefetch_ahead(const Row& row, uint32_t x) {
  if ((x & 7) != 0) return;
  const uint32_t ahead = (x + 32) & 0x7FF;
  __builtin_prefetch(gs_local_memory + row.f.at(ahead));
  if constexpr (Z) __builtin_prefetch(gs_local_memory + row.z.at(ahead));
}

// ---- Triangle spans -----------------------------------------------------------------------
template <SpanFrame FR, int DF, SpanTex T, bool G, bool Z, bool A, bool X, int TF = kTfRuntime, bool CL = false>
void triangle_span(const SpanPipe& s, int y, int x0, int x1, double* val, const double* ddx) {
  const Row row = make_row(s, y);
  const GsVertex& last = s.prim->vertices[2];
  double z = val[kPlaneZ], f = val[kPlaneF];
  double t0 = s.fst ? val[kPlaneU] : val[kPlaneS], t1 = s.fst ? val[kPlaneV] : val[kPlaneT], tq = val[kPlaneQ];
  const double dz = ddx[kPlaneZ], df = ddx[kPlaneF];
  const double dt0 = s.fst ? ddx[kPlaneU] : ddx[kPlaneS], dt1 = s.fst ? ddx[kPlaneV] : ddx[kPlaneT], dq = ddx[kPlaneQ];
  const double tex_w = s.tex_w, tex_h = s.tex_h;
  const bool fst = s.fst, fge = s.fge;
  const bool q_fixed = dq == 0.0;
  const double inv_fixed = tq == 0.0 ? 1.0 : 1.0 / tq;
#if defined(__SSE2__)
  __m128d crg = _mm_set_pd(val[kPlaneG], val[kPlaneR]), cba = _mm_set_pd(val[kPlaneA], val[kPlaneB]);
  const __m128d drg = _mm_set_pd(ddx[kPlaneG], ddx[kPlaneR]), dba = _mm_set_pd(ddx[kPlaneA], ddx[kPlaneB]);
  const __m128d lo = _mm_setzero_pd(), hi = _mm_set1_pd(255.0);
#else
  double cr = val[kPlaneR], cg = val[kPlaneG], cb = val[kPlaneB], ca = val[kPlaneA];
  const double dr = ddx[kPlaneR], dg = ddx[kPlaneG], db = ddx[kPlaneB], da = ddx[kPlaneA];
#endif
  for (uint32_t x = static_cast<uint32_t>(x0); x <= static_cast<uint32_t>(x1); ++x) {
    uint32_t r, g, b, a;
    if constexpr (G) {
#if defined(__SSE2__)
      // Each channel limited to 0..255 and truncated (the colours are finite).
      const __m128i irg = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(crg, lo), hi));
      const __m128i iba = _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(cba, lo), hi));
      const __m128i q = _mm_unpacklo_epi64(irg, iba);
      r = static_cast<uint32_t>(_mm_cvtsi128_si32(q));
      g = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(q, 4)));
      b = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(q, 8)));
      a = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(q, 12)));
      crg = _mm_add_pd(crg, drg);
      cba = _mm_add_pd(cba, dba);
#else
      r = clamp255(cr); g = clamp255(cg); b = clamp255(cb); a = clamp255(ca);
      cr += dr; cg += dg; cb += db; ca += da;
#endif
    } else {
      r = last.r; g = last.g; b = last.b; a = last.a;
    }
    float u = 0, v = 0;
    if constexpr (T != SpanTex::kNone) {
      if (fst) {
        u = static_cast<float>(t0);
        v = static_cast<float>(t1);
      } else {
        // q stays the same along the span when it does not step: one division.
        const double inv = q_fixed ? inv_fixed : tq == 0.0 ? 1.0 : 1.0 / tq;
        u = static_cast<float>(t0 * inv * tex_w);
        v = static_cast<float>(t1 * inv * tex_h);
        tq += dq;
      }
      t0 += dt0;
      t1 += dt1;
    }
    uint32_t zi = 0, fi = 0;
    if constexpr (Z) {
      zi = depth_of(z);
      z += dz;
    }
    if constexpr (X) {
      if (fge) {
        fi = static_cast<uint32_t>(clamp255(f));
        f += df;
      }
    }
    if (A || X || Z) prefetch_ahead<Z>(row, x);
    pixel<FR, DF, T, Z, A, X, TF, CL>(s, row, x, zi, r, g, b, a, fi, u, v);
  }
}

// ---- Sprite spans -------------------------------------------------------------------------
template <SpanFrame FR, int DF, SpanTex T, bool Z, bool A, bool X, int TF = kTfRuntime, bool CL = false>
void sprite_span(const SpanPipe& s, int y, int x0, int x1, float u0, float du, float vx0, float v) {
  const Row row = make_row(s, y);
  const GsVertex& c = s.prim->vertices[1];
  for (uint32_t x = static_cast<uint32_t>(x0); x <= static_cast<uint32_t>(x1); ++x) {
    float u = 0;
    if constexpr (T != SpanTex::kNone) u = u0 + (static_cast<float>(x) + 0.5f - vx0) * du;
    if (A || X || Z) prefetch_ahead<Z>(row, x);
    pixel<FR, DF, T, Z, A, X, TF, CL>(s, row, x, c.z, c.r, c.g, c.b, c.a, c.fog, u, v);
  }
}

// Tables of the loops by state: index bits X, A, Z (, G), then the formats: texture mode +
// kTexModes * (frame format + 3 * depth format), the depth format kZ32 without the depth test
// (where it is not read).
constexpr size_t kTexModes = 3, kFormats = kTexModes * 3 * 3;
constexpr size_t format_index(SpanTex tex, SpanFrame frame, SpanDepth depth) {
  return static_cast<size_t>(tex) + kTexModes * (static_cast<size_t>(frame) + 3 * static_cast<size_t>(depth));
}
template <size_t I>
constexpr TriangleSpanFn triangle_entry() {
  constexpr bool X = I & 1, A = (I >> 1) & 1, Z = (I >> 2) & 1, G = (I >> 3) & 1;
  constexpr size_t kF = I >> 4;
  constexpr SpanTex T = static_cast<SpanTex>(kF % kTexModes);
  constexpr SpanFrame FR = static_cast<SpanFrame>(kF / kTexModes % 3);
  constexpr int DF = Z ? static_cast<int>(kF / kTexModes / 3) : 0;
  return &triangle_span<FR, DF, T, G, Z, A, X>;
}
template <size_t I>
constexpr SpriteSpanFn sprite_entry() {
  constexpr bool X = I & 1, A = (I >> 1) & 1, Z = (I >> 2) & 1;
  constexpr size_t kF = I >> 3;
  constexpr SpanTex T = static_cast<SpanTex>(kF % kTexModes);
  constexpr SpanFrame FR = static_cast<SpanFrame>(kF / kTexModes % 3);
  constexpr int DF = Z ? static_cast<int>(kF / kTexModes / 3) : 0;
  return &sprite_span<FR, DF, T, Z, A, X>;
}
template <size_t... I>
constexpr std::array<TriangleSpanFn, sizeof...(I)> triangle_table(std::index_sequence<I...>) {
  return {triangle_entry<I>()...};
}
template <size_t... I>
constexpr std::array<SpriteSpanFn, sizeof...(I)> sprite_table(std::index_sequence<I...>) {
  return {sprite_entry<I>()...};
}
constexpr auto kTriangleSpans = triangle_table(std::make_index_sequence<16 * kFormats>());
constexpr auto kSpriteSpans = sprite_table(std::make_index_sequence<8 * kFormats>());

// The textured PSMCT32 loops without the rarer tests (X off), specialised further on the
// texture function and tcc and, when blending, on colour clamping. Index bits: CL, TF (3),
// bilinear, A, Z (, G).
template <size_t I>
constexpr TriangleSpanFn tex_triangle_entry() {
  constexpr bool A = (I >> 5) & 1, CL = A && (I & 1), Z = (I >> 6) & 1, G = (I >> 7) & 1;
  constexpr int TF = (I >> 1) & 7;
  constexpr SpanTex T = (I >> 4) & 1 ? SpanTex::kBilinear : SpanTex::kNearest;
  return &triangle_span<SpanFrame::kCt32, kDepthRuntime, T, G, Z, A, false, TF, CL>;
}
template <size_t I>
constexpr SpriteSpanFn tex_sprite_entry() {
  constexpr bool A = (I >> 5) & 1, CL = A && (I & 1), Z = (I >> 6) & 1;
  constexpr int TF = (I >> 1) & 7;
  constexpr SpanTex T = (I >> 4) & 1 ? SpanTex::kBilinear : SpanTex::kNearest;
  return &sprite_span<SpanFrame::kCt32, kDepthRuntime, T, Z, A, false, TF, CL>;
}
template <size_t... I>
constexpr std::array<TriangleSpanFn, sizeof...(I)> tex_triangle_table(std::index_sequence<I...>) {
  return {tex_triangle_entry<I>()...};
}
template <size_t... I>
constexpr std::array<SpriteSpanFn, sizeof...(I)> tex_sprite_table(std::index_sequence<I...>) {
  return {tex_sprite_entry<I>()...};
}
constexpr auto kTexTriangleSpans = tex_triangle_table(std::make_index_sequence<256>());
constexpr auto kTexSpriteSpans = tex_sprite_table(std::make_index_sequence<128>());

int32_t select_mask(bool on) { return on ? -1 : 0; }

}  // namespace

void raster_force_general_path_for_tests(bool on) { g_general_only.store(on); }
bool raster_span_four_wide() { return g_four_wide.load(std::memory_order_relaxed); }
void raster_set_four_wide_for_tests(bool on) { g_four_wide.store(on); }

bool raster_span_draws(const RasterPrim& p) {
  if (p.type < 3 || p.type > 6) return false;  // lines and points: the per-pixel steps
  if (p.type == 6 && p.zonly) return false;
  switch (p.fpsm) {
    case kPsmCt32: case kPsmCt24: case kPsmCt16: case kPsmCt16S: break;
    default: return false;
  }
  if (!p.zte) return true;
  switch (p.zpsm) {
    case kPsmZ32: case kPsmZ24: case kPsmZ16: case kPsmZ16S: return true;
    default: return false;
  }
}

uint64_t raster_setup_units(const RasterPrim& p) {
  if (p.tme) return kGsSetUpGouraudUnits + kGsTextureLookupUnits;
  return p.iip ? kGsSetUpGouraudUnits : kGsSetUpFlatUnits;
}

uint64_t raster_row_units(const RasterPrim& p) {
  if (p.type >= 3 && p.type <= 5) return kGsTriangleRowUnits;
  if (p.type == 6) return p.tme ? kGsTexturedSpriteRowUnits : kGsSpriteRowUnits;
  return 0;
}

namespace {

// Whether the frame's and the depth buffer's pages can meet in a row of the primitive's box
// (its vertices' box, a pixel wider, inside the scissor), where the several-pixel loops keep
// the writes' order by handing the span (or its groups) to the one-pixel loop. The pages of a
// row change only every 32 rows (64 in the 16-bit formats). `by_pixel`: the textured
// triangles' loops, which hand back a group only where a pixel's frame and depth words lie
// in one page (16-bit buffers) or in one 16-word row of a block (32-bit ones). Buffers that
// start on whole pages (as FRAME and ZBUF place them) then meet only where a row's frame and
// depth pages start at one word, and in the 32-bit formats never: PSMZ32 keeps each of a
// page's blocks apart from the PSMCT32 block of the same pixels. The result: the rows of the
// box in the runs of 32 rows (aligned) where they can meet, 0 where they cannot meet at all.
uint32_t rows_pages_may_meet(const RasterPrim& p, bool by_pixel) {
  const bool f16 = p.fpsm == kPsmCt16 || p.fpsm == kPsmCt16S, z16 = p.zpsm == kPsmZ16 || p.zpsm == kPsmZ16S;
  by_pixel = by_pixel && ((p.fbp | p.zbp) & 31) == 0;
  if (by_pixel && !f16 && !z16) return 0;
  // Two 16-bit buffers on whole pages: a row's pages lie as far apart as their bases', so they
  // meet in no row unless the bases are one (then in every row).
  if (by_pixel && f16 && z16 && p.fbp != p.zbp) return 0;
  const int n = p.type == 6 ? 2 : 3;
  double x0 = p.vertices[0].x, x1 = x0, y0 = p.vertices[0].y, y1 = y0;
  for (int k = 1; k < n; ++k) {
    x0 = std::fmin(x0, p.vertices[k].x); x1 = std::fmax(x1, p.vertices[k].x);
    y0 = std::fmin(y0, p.vertices[k].y); y1 = std::fmax(y1, p.vertices[k].y);
  }
  // Coordinates that are no number leave the scissor's edges.
  auto clip = [](double c, uint32_t lo, uint32_t hi) {
    return std::isnan(c) ? static_cast<double>(lo) : std::clamp(c, static_cast<double>(lo), static_cast<double>(hi));
  };
  const uint32_t bx0 = static_cast<uint32_t>(clip(std::floor(x0) - 1, p.scax0, p.scax1));
  const uint32_t bx1 = static_cast<uint32_t>(clip(std::ceil(x1) + 1, p.scax0, p.scax1));
  const uint32_t by0 = static_cast<uint32_t>(clip(std::floor(y0) - 1, p.scay0, p.scay1));
  const uint32_t by1 = static_cast<uint32_t>(clip(std::ceil(y1) + 1, p.scay0, p.scay1));
  if (bx1 < bx0 || by1 < by0) return 0;
  SpanPipe s{};
  s.frame = f16 ? SpanFrame::kCt16 : SpanFrame::kCt32;
  s.depth = z16 ? SpanDepth::kZ16 : SpanDepth::kZ32;
  s.fbp = p.fbp;
  s.zbp = p.zbp;
  s.fbw = p.fbw;
  // The scissor's rows: at most 2,048, in at most 64 runs.
  uint32_t rows = 0;
  for (uint32_t y = by0; y <= by1; y = (y | 31) + 1) {
    bool meet;
    if (!by_pixel) {
      meet = simd::frame_meets_depth(s, y & 0x7FF, bx0, bx1);
    } else {
      const RowAddr f = f16 ? row16(s.fbp, s.fbw, y & 0x7FF, 0) : row32(s.fbp, s.fbw, y & 0x7FF, 0);
      const RowAddr z = z16 ? row16(s.zbp, s.fbw, y & 0x7FF, 0) : row32(s.zbp, s.fbw, y & 0x7FF, 1);
      meet = f.page_start(bx0, f16) == z.page_start(bx0, z16);
    }
    if (meet) rows += std::min(y | 31, by1) - y + 1;
  }
  return rows;
}

// Whether the meeting pages above can send the primitive's pixels to the one-pixel loop
// (set-up's view, for its charge): only a state that a several-pixel loop draws (textured
// triangles, untextured PSMCT32 triangles without the rarer tests and fog, sprites other than
// one-value fills), and only where those loops test and write depth. Texel coordinates send
// none: the loops limit far ones (past +-2^20, or no number) as the one-pixel loop does.
// The result: the rows of its box whose pixels may be handed back (0: none).
uint32_t lanes_hand_back_rows(const RasterPrim& p) {
  if (!raster_span_draws(p) || p.zonly || g_general_only.load(std::memory_order_relaxed) ||
      !g_four_wide.load(std::memory_order_relaxed))
    return 0;
  if (p.zte && p.ztst == 0) return 0;  // NEVER: nothing is drawn
  if (p.tme && (p.tw > 10 || p.th > 10)) return 0;
  const bool extra = p.ate || p.date || p.fge || p.fbmsk != 0;
  bool depth = false;
  if (p.type == 6) {
    const bool plain = !p.tme && !p.ate && !p.date && !p.abe && p.fbmsk == 0;
    if (plain && (!p.zte || p.ztst == 1)) return 0;  // one value, one pixel at a time
    depth = p.zte && (p.ztst != 1 || !p.zmsk);
  } else if (p.tme) {
    depth = p.zte;
  } else {
    if (p.fpsm != kPsmCt32 || extra) return 0;
    depth = p.zte && (p.ztst != 1 || !p.zmsk);
  }
  return depth ? rows_pages_may_meet(p, p.tme && p.type != 6) : 0;
}

// A covered pixel's units on the primitive's path, the loops keeping it.
uint64_t path_pixel_units(const RasterPrim& p) {
  // The span loops' table by the frame's format (each measured over every depth format).
  const bool bits16 = p.fpsm == kPsmCt16 || p.fpsm == kPsmCt16S;
  const RasterPixelCost& c = !raster_span_draws(p) ? kShadePixelUnits
                             : p.fpsm == kPsmCt24  ? (p.tme ? kSpan24TexturedPixelUnits : kSpan24PixelUnits)
                             : bits16              ? (p.tme ? kSpan16TexturedPixelUnits : kSpan16PixelUnits)
                                                   : kSpan32PixelUnits;
  uint64_t steps = 0;
  if (p.iip) steps += c.gouraud;
  if (p.tme) steps += p.linear ? c.bilinear : c.nearest;
  if (p.abe || p.date) steps += c.blend;  // both read the frame's pixel
  if (p.fge || p.ate || p.date || p.fbmsk != 0) steps += c.tests;
  if (p.zte) steps += c.depth;
  return c.base + (steps ? c.loop + steps : 0);
}

// A pixel handed back to the one-pixel loop: the dearer of its path's units and that loop's.
uint64_t handed_back_pixel_units(const RasterPrim& p, uint64_t path) {
  const bool bits16 = p.fpsm == kPsmCt16 || p.fpsm == kPsmCt16S;
  const uint64_t handed = p.tme ? raster_shared_pages_textured_units(p.fpsm, p.zpsm, p.type == 6)
                         : bits16 ? kSpanSharedPages16PixelUnits
                                  : kSpanSharedPagesPixelUnits;
  return std::max(path, handed);
}

}  // namespace

bool raster_lanes_hand_back(const RasterPrim& p) { return lanes_hand_back_rows(p) != 0; }

uint64_t raster_pixel_units(const RasterPrim& p) {
  const uint64_t units = path_pixel_units(p);
  return lanes_hand_back_rows(p) ? handed_back_pixel_units(p, units) : units;
}

RasterPixelCharge raster_pixel_charge(const RasterPrim& p) {
  RasterPixelCharge c;
  c.units = path_pixel_units(p);
  c.hand_back_rows = lanes_hand_back_rows(p);
  c.hand_back_units = c.hand_back_rows ? handed_back_pixel_units(p, c.units) : c.units;
  return c;
}

bool span_pipe_init(const RasterPrim& p, SpanPipe* s) {
  if (g_general_only.load(std::memory_order_relaxed)) return false;
  SpanPipe& o = *s;
  o = SpanPipe{};
  o.prim = &p;
  switch (p.fpsm) {
    case kPsmCt32: o.frame = SpanFrame::kCt32; break;
    case kPsmCt24: o.frame = SpanFrame::kCt24; break;
    case kPsmCt16: o.frame = SpanFrame::kCt16; o.frame_sect16 = 0; break;
    case kPsmCt16S: o.frame = SpanFrame::kCt16; o.frame_sect16 = 1; break;
    default: return false;
  }
  o.zte = p.zte;
  o.depth = SpanDepth::kZ32;
  if (p.zte) {
    switch (p.zpsm) {
      case kPsmZ32: o.depth = SpanDepth::kZ32; o.zcap = 0xFFFFFFFFu; break;
      case kPsmZ24: o.depth = SpanDepth::kZ24; o.zcap = 0xFFFFFFu; break;
      case kPsmZ16: o.depth = SpanDepth::kZ16; o.depth_sect16 = 2; o.zcap = 0xFFFF; break;
      case kPsmZ16S: o.depth = SpanDepth::kZ16; o.depth_sect16 = 3; o.zcap = 0xFFFF; break;
      default: return false;
    }
  }
  o.tex = SpanTex::kNone;
  if (p.tme) {
    if (p.tw > 10 || p.th > 10) return false;
    if (!p.texels && !p.tex_index) return false;  // sampled from local memory by the per-pixel path
    o.tex = p.linear ? SpanTex::kBilinear : SpanTex::kNearest;
  }
  o.texels = p.texels;
  o.tex_index = p.tex_index;
  o.tex_palette = p.tex_palette;
  o.colour_on = !p.zonly;
  o.ate = p.ate;
  o.zwrite = p.zte && !p.zmsk;
  o.date = p.date;
  o.fge = p.fge;
  o.abe = p.abe;
  o.pabe = p.pabe;
  o.colclamp = p.colclamp;
  o.iip = p.iip;
  o.fst = p.fst;
  o.tcc = p.tcc;
  o.atst = p.atst; o.aref = p.aref; o.afail = p.afail; o.ztst = p.ztst; o.datm = p.datm;
  o.blend_a = p.blend_a; o.blend_b = p.blend_b; o.blend_c = p.blend_c; o.blend_d = p.blend_d;
  o.fix = p.fix; o.fba = p.fba; o.fbmsk = p.fbmsk; o.fogcol = p.fogcol;
  o.fbp = p.fbp; o.zbp = p.zbp; o.fbw = p.fbw;
  o.tfx = p.tfx; o.tw = p.tw; o.th = p.th;
  o.row_shift = p.tw - p.tex_row_drop;
  o.wmask = (1u << p.tw) - 1;
  o.hmask = (1u << p.th) - 1;
  for (int k = 0; k < 3; ++k) {
    const uint32_t sel = k == 0 ? p.blend_a : k == 1 ? p.blend_b : p.blend_d;
    o.sel[k][0] = select_mask(sel == 0);
    o.sel[k][1] = select_mask(sel == 1);
    o.csel[k] = select_mask(k == 2 ? p.blend_c >= 2 : p.blend_c == static_cast<uint32_t>(k));
  }
  o.wrap_u = make_axis(p.wms, p.tw, p.minu, p.maxu);
  o.wrap_v = make_axis(p.wmt, p.th, p.minv, p.maxv);
  o.tex_w = static_cast<float>(1u << p.tw);
  o.tex_h = static_cast<float>(1u << p.th);

  const bool extra = !o.colour_on || o.ate || o.date || o.fge || o.fbmsk != 0;
  const size_t state = (extra ? 1 : 0) | (o.abe ? 2 : 0) | (o.zte ? 4 : 0);
  const size_t format = format_index(o.tex, o.frame, o.depth);
  o.triangle = kTriangleSpans[state | (o.iip ? 8 : 0) | format << 4];
  o.sprite = kSpriteSpans[state | format << 3];
  if (!extra && o.tex != SpanTex::kNone && o.frame == SpanFrame::kCt32) {
    const size_t tex_state = (o.colclamp ? 1 : 0) | (o.tfx * 2 + (o.tcc ? 1 : 0)) << 1 |
                             (o.tex == SpanTex::kBilinear ? 16 : 0) | (o.abe ? 32 : 0) | (o.zte ? 64 : 0);
    o.triangle = kTexTriangleSpans[tex_state | (o.iip ? 128 : 0)];
    o.sprite = kTexSpriteSpans[tex_state];
  }

  // Pixels that need nothing of the pixel before them or of their position: one value for
  // the whole primitive (triangles: flat, no fog, no depth; sprites: also fog, and depth
  // written with the test ALWAYS).
  const bool plain = o.colour_on && o.tex == SpanTex::kNone && !o.ate && !o.date && !o.abe && o.fbmsk == 0;
  const GsVertex& vc = p.vertices[1];
  if (plain && !o.zte && !o.fge && !o.iip && p.type >= 3 && p.type <= 5) {
    const GsVertex& last = p.vertices[2];
    const int c[3] = {static_cast<int>(last.r), static_cast<int>(last.g), static_cast<int>(last.b)};
    o.constant = true;
    o.constant_value = pack_colour(o, c, last.a);
    if (o.frame == SpanFrame::kCt24) o.constant_value &= 0xFFFFFF;
    o.triangle = &fill_triangle_span;
  } else if (plain && (!o.zte || o.ztst == 1) && p.type == 6) {
    int c[3] = {static_cast<int>(vc.r), static_cast<int>(vc.g), static_cast<int>(vc.b)};
    if (o.fge) {
      const int fi = static_cast<int>(vc.fog);
      for (int k = 0; k < 3; ++k) c[k] = (c[k] * fi + static_cast<int>((o.fogcol >> (8 * k)) & 0xFF) * (255 - fi)) >> 8;
    }
    o.constant = true;
    o.constant_value = pack_colour(o, c, vc.a);
    if (o.frame == SpanFrame::kCt24) o.constant_value &= 0xFFFFFF;
    o.sprite = &fill_sprite_span;
  }
  o.triangle_one = o.triangle;
  o.sprite_one = o.sprite;
  // The wider loops of the primitive's kind (a triangle's pipeline draws no sprite, nor the
  // reverse).
  if (!o.constant && g_four_wide.load(std::memory_order_relaxed)) {
    if (p.type != 6) {
      if (const TriangleSpanFn t = block_triangle_span(o)) o.triangle = t;
      else if (const TriangleSpanFn t4 = span4_triangle_loop(o)) o.triangle = t4;
    } else if (const SpriteSpanFn f = sprite_span4(o)) {
      o.sprite = f;
    }
  }
  return true;
}

}  // namespace gm3
