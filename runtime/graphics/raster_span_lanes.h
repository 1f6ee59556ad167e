// The textured triangle loop that draws a group of pixels per step, one pixel per lane,
// written once over a lane type L (raster_span_simd.cpp: four SSE2 lanes; raster_span_avx2.cpp:
// eight AVX2 lanes). Included by those files only, after the lane type's header; everything
// here but the table parts' names has internal linkage, so nothing built for AVX2 is shared
// with the SSE2 build.
//
// The attributes are stepped pixel by pixel as in the one-pixel loops (the same sums in the
// same order); every lane then takes the same float and integer operations as the one-pixel
// path. The pixels of a group aligned on its width lie in one block row of PSMCT32: words
// w, w + 1, w + 4, w + 5 (and w + 8, w + 9, w + 12, w + 13); lane k is word
// (k AND 1) + 4 (k / 2). A group with a texel coordinate outside +-2^20 (or not a number)
// takes its coordinates limited as the one-pixel loop limits them (limit_texel), so that far
// coordinates (a REPEAT wrap, large S / Q) stay in the lanes.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "runtime/graphics/raster_span.h"

namespace gm3 {
namespace {

// The depth of a plane value, as the one-pixel loop takes it.
inline uint32_t lane_depth_of(double v) { return !(v > 0) ? 0u : v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }
inline double lane_abs(double v) { return v < 0 ? -v : v; }

// Whether a plane stepped n - 1 times from v by d (rounded at every step) stays inside
// (lo, hi): the sums stay within a few units in the last place of v + k d.
inline bool plane_within(double v, double d, uint32_t n, double lo, double hi) {
  const double end = v + static_cast<double>(n - 1) * d;
  const double margin = (lane_abs(v) + lane_abs(end) + lane_abs(d)) * static_cast<double>(n + 4) * 0x1p-50 + 1e-300;
  const double low = v < end ? v : end, high = v < end ? end : v;
  return low - margin > lo && high + margin < hi;
}

// An axis's wrapping in lanes (kept in registers: the frame stores could otherwise alias the
// pipeline and force reloads). REPEAT and REGION_REPEAT: (c AND am) OR om, with the texture's
// mask folded in; CLAMP and REGION_CLAMP: c limited to lo..hi (lo when below it, else at most
// hi), then masked.
template <class L>
struct LaneAxis {
  using I = typename L::I;
  I am, om, lo, hi, size_mask;
  bool clamp;
  LaneAxis(const SpanAxis& w, uint32_t size)
      : am(L::set1(static_cast<int>(w.and_mask & size))), om(L::set1(static_cast<int>(w.or_mask & size))), lo(L::set1(w.lo)),
        hi(L::set1(w.hi)), size_mask(L::set1(static_cast<int>(size))), clamp(w.clamp) {}
  I operator()(I c) const {
    if (!clamp) return L::or_(L::and_(c, am), om);
    const I limited = L::select(L::cmpgt(c, hi), hi, c);
    return L::and_(L::select(L::cmpgt(lo, c), lo, limited), size_mask);
  }
};

// The alpha test of lanes (a and aref 0..255): the lanes that pass.
template <class L>
typename L::I lane_alpha_pass(uint32_t atst, typename L::I a, typename L::I aref) {
  const typename L::I ones = L::set1(-1);
  switch (atst) {
    case 0: return L::zero();
    case 1: return ones;
    case 2: return L::cmpgt(aref, a);
    case 3: return L::xor_(L::cmpgt(a, aref), ones);
    case 4: return L::cmpeq(a, aref);
    case 5: return L::xor_(L::cmpgt(aref, a), ones);
    case 6: return L::cmpgt(a, aref);
    default: return L::xor_(L::cmpeq(a, aref), ones);
  }
}

// P: the texel coordinates are S and T over a q that steps (a division per pixel); else U
// and V, or S and T over a q that does not step (one factor for the span). N: nearest
// sampling, else bilinear. Z: depth test GEQUAL, GREATER or ALWAYS on PSMZ32 or PSMZ24.
// X: any of fog, the alpha test (every fail mode), the destination alpha test and a write
// mask, each read from the pipeline. FM: the formats and texels, kLaneCt32 (a PSMCT32 frame,
// PSMZ32 or PSMZ24 depth, 32-bit texels) or kLaneAnyFormat (every frame and depth format, 32-bit
// texels or CLUT indices and their colours, read from the pipeline): the loop of the common
// formats carries no test of the others.
enum : int { kLaneCt32 = 0, kLaneAnyFormat = 1 };
template <class L, bool G, bool A, int TF, bool CL, bool P, bool N, bool Z, bool X, int FM>
void triangle_span_lanes(const SpanPipe& s, int y, int x0, int x1, double* val, const double* ddx) {
  using I = typename L::I;
  using F = typename L::F;
  constexpr int W = L::kWidth;
  constexpr uint32_t kTfx = static_cast<uint32_t>(TF >> 1);
  constexpr bool kTcc = (TF & 1) != 0;
  const GsVertex& last = s.prim->vertices[2];
  double tq = val[kPlaneQ];
  const double dq = ddx[kPlaneQ];
  const double inv_fixed = tq == 0.0 ? 1.0 : 1.0 / tq;
  using D4 = typename L::D4;
  D4 col = L::d4_set(&val[kPlaneR]);
  const D4 dcol = L::d4_set(&ddx[kPlaneR]);
  const uint32_t n = static_cast<uint32_t>(x1 - x0) + 1;
  // Gouraud channels that stay inside (-1, 256) truncate to what their limited values give.
  bool colour_in = true;
  if constexpr (G) {
    for (int k = kPlaneR; k <= kPlaneA; ++k) colour_in = colour_in && plane_within(val[k], ddx[k], n, -1.0, 256.0);
  }
  // The texel coordinates of both axes in one register: (t0, t1) * inv * (tex_w, tex_h) per
  // lane is the one-pixel loop's product. The sizes are powers of two, so with a q that does
  // not step inv * (tex_w, tex_h) is one exact factor (and U and V take the factor 1).
  __m128d tt = s.fst ? _mm_set_pd(val[kPlaneV], val[kPlaneU]) : _mm_set_pd(val[kPlaneT], val[kPlaneS]);
  const __m128d dtt = s.fst ? _mm_set_pd(ddx[kPlaneV], ddx[kPlaneU]) : _mm_set_pd(ddx[kPlaneT], ddx[kPlaneS]);
  const __m128d tex_wh = _mm_set_pd(s.tex_h, s.tex_w);
  const __m128d scale = s.fst ? _mm_set1_pd(1.0) : _mm_mul_pd(tex_wh, _mm_set1_pd(inv_fixed));
  double z = val[kPlaneZ];
  const double dz = ddx[kPlaneZ];
  const uint32_t zcap = s.zcap;
  // Fog, stepped only when it is on (as the one-pixel loop does).
  const bool fge = X && s.fge;
  double fog = val[kPlaneF];
  const double dfog = ddx[kPlaneF];
  const I flat_r = L::set1(static_cast<int>(last.r)), flat_g = L::set1(static_cast<int>(last.g));
  const I flat_b = L::set1(static_cast<int>(last.b)), flat_a = L::set1(static_cast<int>(last.a));
  // Pixel k of a group's attributes, exactly as the one-pixel loop steps them: colour
  // (c[k]: r, g, b, a), texel coordinates (p[k / 2]: u, v of pixels k - 1 and k for an odd k)
  // and depth. Without `advance` the attributes stay (a lane before the span's first pixel).
  __m128i cs[W];
  __m128 ps[W / 2];
  alignas(32) uint32_t zs[W] = {}, fs[W] = {};
  __m128d t_even = _mm_setzero_pd();
  double q_even = 0;
  const __m128d one_d = _mm_set1_pd(1.0);
  auto step = [&](int k, bool advance) {
    if constexpr (X) {
      if (fge) {
        fs[k] = !(fog > 0) ? 0u : fog >= 255 ? 255u : static_cast<uint32_t>(fog);
        if (advance) fog += dfog;
      }
    }
    if constexpr (Z) {
      const uint32_t d = lane_depth_of(z);
      zs[k] = d < zcap ? d : zcap;
      if (advance) z += dz;
    }
    if constexpr (G) {
      cs[k] = colour_in ? L::d4_cvtt(col) : L::d4_cvtt_limited(col);
      if (advance) col = L::d4_add(col, dcol);
    }
    if constexpr (!P) {
      if (k & 1) ps[k >> 1] = L::uv_pair(t_even, tt, scale, scale);
      else t_even = tt;
    } else {
      // 1 / q of both pixels in one division (1 where q is 0).
      if (k & 1) {
        const __m128d q2 = _mm_set_pd(tq, q_even), zero_q = _mm_cmpeq_pd(q2, _mm_setzero_pd());
        const __m128d inv2 = _mm_or_pd(_mm_and_pd(zero_q, one_d), _mm_andnot_pd(zero_q, _mm_div_pd(one_d, q2)));
        ps[k >> 1] = L::uv_pair(_mm_mul_pd(t_even, _mm_unpacklo_pd(inv2, inv2)), _mm_mul_pd(tt, _mm_unpackhi_pd(inv2, inv2)), tex_wh, tex_wh);
      } else {
        t_even = tt;
        q_even = tq;
      }
      if (advance) tq += dq;
    }
    if (advance) tt = _mm_add_pd(tt, dtt);
  };
  // The same steps without their values.
  auto advance = [&]() {
    if constexpr (X) {
      if (fge) fog += dfog;
    }
    if constexpr (Z) z += dz;
    if constexpr (G) col = L::d4_add(col, dcol);
    if constexpr (P) tq += dq;
    tt = _mm_add_pd(tt, dtt);
  };
  // The one-pixel loop over pixels px..last_px, from the attributes given.
  auto one_by_one = [&](uint32_t px, uint32_t last_px, __m128d at_tt, D4 at_col, double at_q, double at_z, double at_f) {
    double v[kPlaneCount];
    std::memcpy(v, val, sizeof v);
    _mm_storel_pd(&v[s.fst ? kPlaneU : kPlaneS], at_tt);
    _mm_storeh_pd(&v[s.fst ? kPlaneV : kPlaneT], at_tt);
    L::d4_store(&v[kPlaneR], at_col);
    v[kPlaneQ] = at_q;
    v[kPlaneZ] = at_z;
    v[kPlaneF] = at_f;
    s.triangle_one(s, y, static_cast<int>(px), static_cast<int>(last_px), v, ddx);
  };

  const __m128i tw = _mm_cvtsi32_si128(static_cast<int>(s.row_shift));
  const LaneAxis<L> wrap_u(s.wrap_u, s.wmask), wrap_v(s.wrap_v, s.hmask);
  const uint32_t* const texels = s.texels;
  const uint8_t* const tex_index = FM == kLaneCt32 ? nullptr : s.tex_index;
  const uint32_t* const palette = s.tex_palette;
  const bool indexed = tex_index != nullptr;
  auto fetch = [&](I at) { return indexed ? L::gather_indexed(tex_index, palette, at) : L::gather(texels, at); };
  // 16-bit frames and depth: each lane's halfword read and written on its own (the colour made
  // 32-bit as the per-pixel path reads it, and back).
  // PSMCT24 frames: the colour in the word's low 24 bits, its top byte kept (read as alpha
  // 0x80, as the per-pixel path reads it).
  constexpr bool kAny = FM == kLaneAnyFormat;
  const bool f16 = kAny && s.frame == SpanFrame::kCt16, f24 = kAny && s.frame == SpanFrame::kCt24;
  const bool z16 = kAny && s.depth == SpanDepth::kZ16;
  const uint32_t yy = static_cast<uint32_t>(y) & 0x7FF;
  const RowAddr frow = f16 ? row16(s.fbp, s.fbw, yy, s.frame_sect16) : row32(s.fbp, s.fbw, yy, 0);
  const RowAddr zrow = z16 ? row16(s.zbp, s.fbw, yy, s.depth_sect16) : row32(s.zbp, s.fbw, yy, 1);
  const bool z24 = s.depth == SpanDepth::kZ24, zwrite = s.zwrite;
  const uint32_t ztst = s.ztst;
  const I sign = L::set1(static_cast<int>(0x80000000u));
  uint32_t* const mem = gs_local_memory;
  // The blend: (A - B) of each lane's (Cs, Cd) pair through one multiply-add with weights
  // -1, 0 or 1, D through another; C = (As AND csel0) OR (Ad AND csel1) OR (FIX AND csel2).
  auto weight = [](int32_t a, int32_t b) { return static_cast<int>((static_cast<uint32_t>(a) & 0xFFFF) | static_cast<uint32_t>(b) << 16); };
  const I w_ab = L::set1(weight((s.sel[0][0] & 1) - (s.sel[1][0] & 1), (s.sel[0][1] & 1) - (s.sel[1][1] & 1)));
  const I w_d = L::set1(weight(s.sel[2][0] & 1, s.sel[2][1] & 1));
  const I csel0 = L::set1(s.csel[0]), csel1 = L::set1(s.csel[1]);
  const I fixsel = L::set1(static_cast<int>(s.fix) & s.csel[2]);
  const bool pabe = s.pabe;
  const I fba = L::set1(static_cast<int>(s.fba));
  const F half = L::fset1(0.5f), one = L::fset1(1.0f), limit = L::fset1(1048576.0f);
  const I ones = L::set1(-1), one_i = L::set1(1), byte = L::set1(0xFF), c255 = L::set1(255);
  const I alpha_byte = L::set1(static_cast<int>(0xFF000000u)), low24 = L::set1(0xFFFFFF);
  // The rarer tests and fog.
  const bool ate = X && s.ate, date = X && s.date;
  const uint32_t atst = s.atst, afail = s.afail;
  const bool masked = X && (s.fbmsk != 0 || (ate && afail == 3));
  const bool need_dest = ate || date || masked;
  const I aref = L::set1(static_cast<int>(s.aref)), datm = L::set1(static_cast<int>(s.datm));
  const I fbmsk = L::set1(static_cast<int>(s.fbmsk));
  const I fog_r = L::set1(static_cast<int>(s.fogcol & 0xFF)), fog_g = L::set1(static_cast<int>((s.fogcol >> 8) & 0xFF));
  const I fog_b = L::set1(static_cast<int>((s.fogcol >> 16) & 0xFF));

  const uint32_t start = static_cast<uint32_t>(x0), end = static_cast<uint32_t>(x1);
  constexpr uint32_t kAlign = W - 1;
  alignas(32) static constexpr int32_t kLane[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  const I lane = L::load(reinterpret_cast<const uint32_t*>(kLane));
  // Groups aligned on the width; in the first and the last only the span's pixels take part
  // (the others are read and written back unchanged), or, when fewer than half of them do,
  // the one-pixel loop draws those.
  // The groups the span covers whole: x = full_lo, full_lo + W, ... below full_lo + full_n.
  const uint32_t full_lo = (start + kAlign) & ~kAlign, full_hi = (end + 1) & ~kAlign;
  const uint32_t full_n = full_hi > full_lo ? full_hi - full_lo : 0;
  for (uint32_t x = start & ~kAlign; x <= end; x += W) {
    const bool full = x - full_lo < full_n;
    const uint32_t first = full || x >= start ? x : start, last_px = full || x + kAlign < end ? x + kAlign : end;
    const __m128d at_tt = tt;
    const D4 at_col = col;
    const double at_q = tq, at_z = z, at_f = fog;
    if (!full && last_px - first + 1 < W / 2) {
      for (uint32_t k = first; k <= last_px; ++k) advance();
      one_by_one(first, last_px, at_tt, at_col, at_q, at_z, at_f);
      continue;
    }
    if (full) {
#pragma GCC unroll 8
      for (int k = 0; k < W; ++k) step(k, true);
    } else {
#pragma GCC unroll 8
      for (int k = 0; k < W; ++k) step(k, x + static_cast<uint32_t>(k) >= first);
    }
    // The lanes of the span's pixels. In a group the span does not cover, only those lanes'
    // words are read and written (the others may be another thread's).
    const uint32_t lane0 = first - x, lane1 = last_px - x;
    auto load = [&](const uint32_t* w) {
      if (full) return L::load_group(w);
      alignas(32) uint32_t v[W] = {};
      for (uint32_t k = lane0; k <= lane1; ++k) v[k] = w[(k & 1) | (k >> 1) << 2];
      return L::load(v);
    };
    auto store = [&](uint32_t* w, I value, I lanes) {
      if (full && L::all(lanes)) {
        L::store_group(w, value);
        return;
      }
      alignas(32) uint32_t v[W], m[W];
      L::store(v, value);
      L::store(m, lanes);
      for (uint32_t k = lane0; k <= lane1; ++k)
        if (m[k]) w[(k & 1) | (k >> 1) << 2] = v[k];
    };
    // The halfwords of the span's lanes at h[k], and back where `lanes` is set.
    auto load_halves = [&](const uint32_t* h) {
      alignas(32) uint32_t v[W] = {};
      for (uint32_t k = lane0; k <= lane1; ++k) v[k] = load16(h[k]);
      return L::load(v);
    };
    auto store_halves = [&](const uint32_t* h, I value, I lanes) {
      alignas(32) uint32_t v[W], m[W];
      L::store(v, value);
      L::store(m, lanes);
      for (uint32_t k = lane0; k <= lane1; ++k)
        if (m[k]) store16(h[k], v[k]);
    };
    I active = L::set1(-1);
    if (!full) {
      const I px_lane = L::add(lane, L::set1(static_cast<int>(x)));
      active = L::and_(L::cmpgt(px_lane, L::set1(static_cast<int>(first) - 1)), L::cmpgt(L::set1(static_cast<int>(last_px) + 1), px_lane));
    }
    const uint32_t fbase = frow.at(x);  // 32-bit: its low four bits are 0, 2, 8 or 10: w + 13 does not wrap
    alignas(32) uint32_t fh[W], zh[W];   // 16-bit: each lane's halfword
    if (f16)
      for (int k = 0; k < W; ++k) fh[k] = frow.at(x + static_cast<uint32_t>(k));
    if ((x & 7) == 0) {
      __builtin_prefetch(mem + (frow.at((x + 32) & 0x7FF) >> (f16 ? 1 : 0)));
      if constexpr (Z) __builtin_prefetch(mem + (zrow.at((x + 32) & 0x7FF) >> (z16 ? 1 : 0)));
    }
    // The depth test, before the texture (which has no effect on it): the lanes that pass.
    I pass = active, zold = L::zero(), znew = L::zero();
    uint32_t zbase = 0;
    if constexpr (Z) {
      zbase = zrow.at(x);
      // A group's pixels lie in one row of a column of a block, in the frame and in the depth
      // buffer alike: 16 words (64 bytes) on a 16-word boundary, whatever the format. Where the
      // frame's 16 words are the depth buffer's, the writes' order matters and the one-pixel
      // loop draws the group; elsewhere no lane's frame word is another's depth word.
      if ((f16 ? fbase >> 5 : fbase >> 4) == (z16 ? zbase >> 5 : zbase >> 4)) [[unlikely]] {
        one_by_one(first, last_px, at_tt, at_col, at_q, at_z, at_f);
        continue;
      }
      if (z16)
        for (int k = 0; k < W; ++k) zh[k] = zrow.at(x + static_cast<uint32_t>(k));
      zold = z16 ? load_halves(zh) : load(mem + zbase);
      znew = L::load(zs);
      if (ztst != 1) {
        const I stored = z24 ? L::and_(zold, L::set1(0xFFFFFF)) : zold;
        const I zsg = L::xor_(znew, sign), ssg = L::xor_(stored, sign);
        // GEQUAL drops z < stored, GREATER z <= stored.
        pass = L::and_(active, ztst == 2 ? L::xor_(L::cmpgt(ssg, zsg), ones) : L::cmpgt(zsg, ssg));
        if (L::none(pass)) continue;
      }
    }
    F u, v;
    L::uv(ps, u, v);
    F uu = N ? u : L::fsub(u, half), vv = N ? v : L::fsub(v, half);
    if (!L::fall(L::fand(L::fabs_below(uu, limit), L::fabs_below(vv, limit)))) [[unlikely]] {
      uu = L::limit_texel(uu);
      vv = L::limit_texel(vv);
    }
    I i, j;
    F fi, fj;
    L::floor_split(uu, i, fi);
    L::floor_split(vv, j, fj);
    I t[4];
    if constexpr (N) {
      const I texel = fetch(L::add(L::sll(wrap_v(j), tw), wrap_u(i)));
      t[0] = L::template byte<0>(texel);
      t[1] = L::template byte<1>(texel);
      t[2] = L::template byte<2>(texel);
      t[3] = L::template byte<3>(texel);
    } else {
      const F fx = L::fsub(uu, fi), fy = L::fsub(vv, fj);
      const F gx = L::fsub(one, fx), gy = L::fsub(one, fy);
      const I c0 = wrap_u(i), c1 = wrap_u(L::add(i, one_i));
      const I r0 = L::sll(wrap_v(j), tw), r1 = L::sll(wrap_v(L::add(j, one_i)), tw);
      I t00, t10, t01, t11;
      if (!indexed && L::all(L::cmpeq(c1, L::add(c0, one_i)))) {
        // Each lane's two columns are neighbours: one 8-byte load per texel row.
        L::gather_pairs(texels, L::add(r0, c0), t00, t10);
        L::gather_pairs(texels, L::add(r1, c0), t01, t11);
      } else {
        t00 = fetch(L::add(r0, c0));
        t10 = fetch(L::add(r0, c1));
        t01 = fetch(L::add(r1, c0));
        t11 = fetch(L::add(r1, c1));
      }
      auto channel = [&]<int K>(I texel) { return L::cvt(L::template byte<K>(texel)); };
      // Each channel lies in 0..255.5 before the truncation (the weights of a row add up to 1).
      auto lerp = [&]<int K>() {
        const F top = L::fadd(L::fmul(channel.template operator()<K>(t00), gx), L::fmul(channel.template operator()<K>(t10), fx));
        const F bottom = L::fadd(L::fmul(channel.template operator()<K>(t01), gx), L::fmul(channel.template operator()<K>(t11), fx));
        t[K] = L::cvtt(L::fadd(L::fadd(L::fmul(top, gy), L::fmul(bottom, fy)), half));
      };
      lerp.template operator()<0>();
      lerp.template operator()<1>();
      lerp.template operator()<2>();
      lerp.template operator()<3>();
    }
    // The colours, one pixel per lane.
    I cr, cg, cb, ca;
    if constexpr (G) {
      L::colours(cs, cr, cg, cb, ca);
    } else {
      cr = flat_r; cg = flat_g; cb = flat_b; ca = flat_a;
    }
    // The texture function: (t * c) >> 7 of 0..255 lanes through 16-bit products.
    auto modulate = [](I tex, I c) { return L::template srli<7>(L::mullo16(tex, c)); };
    if constexpr (kTfx == 0) {
      cr = L::min16(modulate(t[0], cr), c255);
      cg = L::min16(modulate(t[1], cg), c255);
      cb = L::min16(modulate(t[2], cb), c255);
      if constexpr (kTcc) ca = L::min16(modulate(t[3], ca), c255);
    } else if constexpr (kTfx == 1) {
      cr = t[0]; cg = t[1]; cb = t[2];
      if constexpr (kTcc) ca = t[3];
    } else {
      cr = L::min16(L::add(modulate(t[0], cr), ca), c255);
      cg = L::min16(L::add(modulate(t[1], cg), ca), c255);
      cb = L::min16(L::add(modulate(t[2], cb), ca), c255);
      if constexpr (kTcc) ca = kTfx == 2 ? L::min16(L::add(t[3], ca), c255) : t[3];
    }
    uint32_t* const frame = mem + (f16 ? 0 : fbase);  // (16-bit frames: each lane's halfword at fh)
    // The lanes that write colour and those that write depth (the depth test's so far), and
    // the bits of the stored pixel that stay.
    I write = pass, zlanes = pass, keep = fbmsk;
    if constexpr (X) {
      if (ate) {
        const I ok = lane_alpha_pass<L>(atst, ca, aref);
        if (afail != 1 && afail != 3) write = L::and_(write, ok);
        if (afail != 2) zlanes = L::and_(zlanes, ok);
        if (afail == 3) keep = L::or_(keep, L::and_(L::xor_(ok, ones), alpha_byte));
      }
    }
    I dest = L::zero(), raw = L::zero();  // the stored pixel as a colour, and its word
    if (A || Z || (X && need_dest) || f24) {
      if (f16) {
        // As 32 bits: each 5-bit channel shifted up by 3, bit 15 as alpha 0x80.
        const I h = load_halves(fh);
        dest = L::or_(L::or_(L::template slli<3>(L::and_(h, L::set1(0x1F))), L::template slli<6>(L::and_(h, L::set1(0x3E0)))),
                      L::or_(L::template slli<9>(L::and_(h, L::set1(0x7C00))), L::template slli<16>(L::and_(h, L::set1(0x8000)))));
      } else {
        raw = load(frame);
        dest = f24 ? L::or_(L::and_(raw, low24), sign) : raw;
      }
    }
    if constexpr (X) {
      if (date) {
        const I ok = L::cmpeq(L::template srli<31>(dest), datm);
        write = L::and_(write, ok);
        zlanes = L::and_(zlanes, ok);
      }
      if (ate || date) {
        if (L::none(zwrite ? L::or_(write, zlanes) : write)) continue;
      }
      if (fge) {
        const I f = L::load(fs), g = L::sub(c255, f);
        cr = L::template srli<8>(L::add(L::mullo16(cr, f), L::mullo16(fog_r, g)));
        cg = L::template srli<8>(L::add(L::mullo16(cg, f), L::mullo16(fog_g, g)));
        cb = L::template srli<8>(L::add(L::mullo16(cb, f), L::mullo16(fog_b, g)));
      }
    }
    if constexpr (A) {
      const I ad = L::template srli<24>(dest);
      const I cf = L::or_(L::or_(L::and_(ca, csel0), L::and_(ad, csel1)), fixsel);
      auto blend = [&]<int K>(I src) {
        // (Cs, Cd) as a pair of 16-bit halves.
        const I pair = L::or_(src, L::template byte_at2<K>(dest));
        // (A - B) is -255..255 and C 0..255: one 16-bit multiply-add gives the product.
        const I c = L::add(L::template srai<7>(L::madd16(L::madd16(pair, w_ab), cf)), L::madd16(pair, w_d));
        return CL ? L::min16(L::max16(c, L::zero()), c255) : L::and_(c, byte);
      };
      if (pabe) {
        const I on = L::cmpgt(ca, L::set1(127));
        cr = L::select(on, blend.template operator()<0>(cr), cr);
        cg = L::select(on, blend.template operator()<1>(cg), cg);
        cb = L::select(on, blend.template operator()<2>(cb), cb);
      } else {
        cr = blend.template operator()<0>(cr);
        cg = blend.template operator()<1>(cg);
        cb = blend.template operator()<2>(cb);
      }
    }
    // Every channel is 0..255 here.
    const I out_a = L::or_(ca, fba);
    I px = L::or_(L::or_(cr, L::template slli<8>(cg)), L::or_(L::template slli<16>(cb), L::template slli<24>(out_a)));
    if (X && masked) px = L::or_(L::and_(L::xor_(keep, ones), px), L::and_(keep, dest));
    if (f24) px = L::or_(L::and_(raw, alpha_byte), L::and_(px, low24));
    if (f16) {
      // The top five bits of each channel and alpha's bit 7 (the mask's kept bits come from the
      // stored halfword through dest, whose low bits the packing drops).
      const I h = L::or_(L::or_(L::and_(L::template srli<3>(px), L::set1(0x1F)), L::and_(L::template srli<6>(px), L::set1(0x3E0))),
                         L::or_(L::and_(L::template srli<9>(px), L::set1(0x7C00)), L::and_(L::template srli<16>(px), L::set1(0x8000))));
      store_halves(fh, h, write);
    } else if (Z || (X && need_dest)) {
      store(frame, L::select(write, px, raw), full ? ones : write);
    } else if (full) {
      L::store_group(frame, px);  // no depth and no rarer test: every lane writes
    } else {
      store(frame, px, write);
    }
    if constexpr (Z) {
      if (zwrite) {
        if (z16) {
          store_halves(zh, znew, zlanes);
        } else {
          if (z24) znew = L::or_(L::and_(zold, alpha_byte), znew);
          store(mem + zbase, L::select(zlanes, znew, zold), full ? ones : zlanes);
        }
      }
    }
  }
}

template <class L, bool G, bool A, int TF, bool CL, bool N, bool Z, bool X>
void triangle_span_lanes_any(const SpanPipe& s, int y, int x0, int x1, double* val, const double* ddx) {
  // A span of fewer than half a group's pixels is drawn one pixel at a time in any case (it
  // lies in at most two groups, neither half covered): straight away, without the lanes' set-up.
  if (static_cast<uint32_t>(x1 - x0) + 1 < static_cast<uint32_t>(L::kWidth / 2)) {
    s.triangle_one(s, y, x0, x1, val, ddx);
    return;
  }
  const bool fixed_q = s.fst || ddx[kPlaneQ] == 0.0;
  if (s.frame == SpanFrame::kCt32 && (!Z || s.depth != SpanDepth::kZ16) && !s.tex_index) {
    if (fixed_q) triangle_span_lanes<L, G, A, TF, CL, false, N, Z, X, kLaneCt32>(s, y, x0, x1, val, ddx);
    else triangle_span_lanes<L, G, A, TF, CL, true, N, Z, X, kLaneCt32>(s, y, x0, x1, val, ddx);
  } else {
    if (fixed_q) triangle_span_lanes<L, G, A, TF, CL, false, N, Z, X, kLaneAnyFormat>(s, y, x0, x1, val, ddx);
    else triangle_span_lanes<L, G, A, TF, CL, true, N, Z, X, kLaneAnyFormat>(s, y, x0, x1, val, ddx);
  }
}

// The loops by state. Index bits: CL, TF (3), A, G, N, Z, X. Each width's table is built in
// four files, one per value of the Z and X bits (index / 128), so they compile side by side.
constexpr size_t kLaneStates = 512, kLanePartStates = 128;
template <class L, size_t I>
constexpr TriangleSpanFn lanes_entry() {
  constexpr bool A = (I >> 4) & 1, CL = A && (I & 1), G = (I >> 5) & 1, N = (I >> 6) & 1, Z = (I >> 7) & 1, X = (I >> 8) & 1;
  return &triangle_span_lanes_any<L, G, A, static_cast<int>((I >> 1) & 7), CL, N, Z, X>;
}
template <class L, size_t Base, class Seq>
struct LaneTable;
template <class L, size_t Base, size_t... I>
struct LaneTable<L, Base, std::index_sequence<I...>> {
  static constexpr TriangleSpanFn fns[] = {lanes_entry<L, Base + I>()...};
};
// The part of the table with index / 128 == Part.
template <class L, size_t Part>
const TriangleSpanFn* lane_part() {
  return LaneTable<L, Part * kLanePartStates, std::make_index_sequence<kLanePartStates>>::fns;
}

// The table index of the pipeline's state, or kLaneStates where the one-pixel loop stays.
inline size_t lane_index(const SpanPipe& s) {
  if (!s.colour_on || s.tex == SpanTex::kNone || !s.triangle_one) return kLaneStates;
  // Depth: NEVER stays with the one-pixel loop.
  if (s.zte && s.ztst == 0) return kLaneStates;
  const size_t tf = s.tfx * 2 + (s.tcc ? 1 : 0);
  return (s.colclamp ? 1 : 0) | tf << 1 | (s.abe ? 16 : 0) | (s.iip ? 32 : 0) | (s.tex == SpanTex::kNearest ? 64 : 0) |
         (s.zte ? 128 : 0) | (s.ate || s.date || s.fge || s.fbmsk != 0 ? 256 : 0);
}

}  // namespace

// The four parts of each width's table (raster_span_simd*.cpp: four lanes; raster_span_avx2*.cpp:
// eight lanes, called only where the processor has AVX2).
const TriangleSpanFn* span_lanes4_part0();
const TriangleSpanFn* span_lanes4_part1();
const TriangleSpanFn* span_lanes4_part2();
const TriangleSpanFn* span_lanes4_part3();
const TriangleSpanFn* span_lanes8_part0();
const TriangleSpanFn* span_lanes8_part1();
const TriangleSpanFn* span_lanes8_part2();
const TriangleSpanFn* span_lanes8_part3();

}  // namespace gm3
