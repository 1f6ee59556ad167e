// Sprite spans four pixels per step (SSE2): PSMCT32, PSMCT24 and 16-bit frames, plain
// or textured with either filter, blended or not. A sprite's texel coordinates are affine
// (u = U0 + (x + 0.5 - X0) du, v fixed for the row), so each lane works out its own u with
// the one-pixel loop's float operations; colour, depth and fog are those of the second
// vertex. Every loop gives exactly the pixels of the one-pixel loop. Included by the files
// that build the loops' table only (raster_sprite_simd*.cpp), each one part of it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster_simd.h"
#include "runtime/graphics/raster_span.h"

#if defined(__SSE2__)
namespace gm3 {
namespace {

using namespace simd;

// floor() of a coordinate within +-1e9.
inline int floor_small(float c) {
  int i = static_cast<int>(c);
  if (static_cast<float>(i) > c) --i;
  return i;
}
inline __m128i floor4(__m128 c) {
  const __m128i i = _mm_cvttps_epi32(c);
  return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), c)));
}

inline int wrap1(const SpanAxis& w, int c) {
  if (w.clamp) return c < w.lo ? w.lo : std::min(c, w.hi);
  return static_cast<int>((static_cast<uint32_t>(c) & w.and_mask) | w.or_mask);
}
struct Axis4 {
  __m128i and_mask, or_mask, lo, hi;
  bool clamp;
  explicit Axis4(const SpanAxis& w)
      : and_mask(_mm_set1_epi32(static_cast<int>(w.and_mask))), or_mask(_mm_set1_epi32(static_cast<int>(w.or_mask))),
        lo(_mm_set1_epi32(w.lo)), hi(_mm_set1_epi32(w.hi)), clamp(w.clamp) {}
  // (c AND and_mask) OR or_mask, then limited to lo..hi (lo when below): only the step of the
  // axis's mode, the other having no effect.
  __m128i wrap(__m128i c) const {
    if (!clamp) return _mm_or_si128(_mm_and_si128(c, and_mask), or_mask);
    const __m128i below = _mm_cmplt_epi32(c, lo), above = _mm_cmpgt_epi32(c, hi);
    return select4(below, lo, select4(above, hi, c));
  }
};

// The texture's arrays, kept apart from the pipeline (whose fields the frame's stores could
// otherwise change for the compiler, reloading them for every group).
struct Texels4 {
  const uint32_t* texels;
  const uint8_t* index;
  const uint32_t* palette;
};
// Four texels: colours, or (IX) CLUT indices and their colours.
template <bool IX>
inline __m128i gather4(const Texels4& s, __m128i idx) {
  alignas(16) uint32_t i[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(i), idx);
  auto texel = [&](uint32_t at) { return static_cast<int>(IX ? s.palette[s.index[at]] : s.texels[at]); };
  return _mm_set_epi32(texel(i[3]), texel(i[2]), texel(i[1]), texel(i[0]));
}
template <int K>
inline __m128i byte4(__m128i t) {
  if constexpr (K == 3) return _mm_srli_epi32(t, 24);
  else return _mm_and_si128(_mm_srli_epi32(t, 8 * K), _mm_set1_epi32(0xFF));
}
// (t * c) >> 7 of 0..255 lanes.
inline __m128i modulate4(__m128i t, __m128i c) { return _mm_srli_epi32(_mm_mullo_epi16(t, c), 7); }

// The alpha test of lanes (a and aref 0..255).
inline __m128i alpha_pass4(uint32_t atst, __m128i a, __m128i aref) {
  switch (atst) {
    case 0: return _mm_setzero_si128();
    case 1: return _mm_set1_epi32(-1);
    case 2: return _mm_cmplt_epi32(a, aref);
    case 3: return _mm_cmpeq_epi32(_mm_cmpgt_epi32(a, aref), _mm_setzero_si128());
    case 4: return _mm_cmpeq_epi32(a, aref);
    case 5: return _mm_cmpeq_epi32(_mm_cmplt_epi32(a, aref), _mm_setzero_si128());
    case 6: return _mm_cmpgt_epi32(a, aref);
    default: return _mm_cmpeq_epi32(_mm_cmpeq_epi32(a, aref), _mm_setzero_si128());
  }
}

// T: texture mode; A: blending (CL: colour clamping); X: any of the alpha test, the
// destination alpha test, fog and a write mask; Z: the depth test; TF: texture function *
// 2 + tcc; FR: the frame (0: PSMCT32, 1: 16-bit, 2: PSMCT24); IX: an indexed texture (its CLUT
// indices and their colours).
template <SpanTex T, bool A, bool X, bool Z, int TF, bool CL, int FR, bool IX>
void sprite_span4_loop(const SpanPipe& s, int y, int x0, int x1, float u0, float du, float vx0, float v) {
  constexpr uint32_t kTfx = static_cast<uint32_t>(TF >> 1);
  constexpr bool kTcc = (TF & 1) != 0;
  // DECAL or MODULATE from nearest texels without blending or the rarer tests: the texel is
  // the pixel's colour (and with tcc its alpha) as it is, or with each byte modulated in
  // 16-bit halves, stored without taking its channels apart into lanes of their own.
  constexpr bool kDecal = T == SpanTex::kNearest && kTfx <= 1 && !A && !X;
  const GsVertex& c = s.prim->vertices[1];
  const uint32_t first = static_cast<uint32_t>(x0), end = static_cast<uint32_t>(x1);
  // Coordinates far away or not numbers are limited as the one-pixel loop limits them
  // (limit_texel): the row's v once, each lane's u where the span's u can pass +-2^20 (u is
  // monotonic in x, so the span's two ends bound it).
  constexpr float kLimit = 1048576.0f;
  const float off = T == SpanTex::kBilinear ? 0.5f : 0.0f;
  float row_v = 0;
  bool far_u = false;
  if constexpr (T != SpanTex::kNone) {
    const float ua = u0 + (static_cast<float>(first) + 0.5f - vx0) * du - off;
    const float ub = u0 + (static_cast<float>(end) + 0.5f - vx0) * du - off;
    row_v = limit_texel(v - off);
    far_u = !(ua > -kLimit && ua < kLimit && ub > -kLimit && ub < kLimit);
  }
  const __m128 lim_lo = _mm_set1_ps(-1e9f), lim_hi = _mm_set1_ps(1e9f);
  if constexpr (Z) {
    // Frame and depth in the same pages: the one-pixel loop keeps the order of the writes.
    if (frame_meets_depth(s, static_cast<uint32_t>(y) & 0x7FF, first, end)) {
      s.sprite_one(s, y, x0, x1, u0, du, vx0, v);
      return;
    }
  }
  // A 16-bit frame: the pixels' halves of the same four words (made 32-bit colours as the
  // per-pixel path reads them, and back).
  // A PSMCT24 frame: the colour in each word's low 24 bits, its top byte kept (read as alpha 0x80).
  constexpr bool f16 = FR == 1, f24 = FR == 2;
  const RowMap f = f16 ? map16(s.fbp, s.fbw, static_cast<uint32_t>(y) & 0x7FF, s.frame_sect16)
                       : map32(s.fbp, s.fbw, static_cast<uint32_t>(y) & 0x7FF, 0);
  const __m128i vr = _mm_set1_epi32(static_cast<int>(c.r)), vg = _mm_set1_epi32(static_cast<int>(c.g));
  const __m128i vb = _mm_set1_epi32(static_cast<int>(c.b)), va = _mm_set1_epi32(static_cast<int>(c.a));
  const __m128i fba = _mm_set1_epi32(static_cast<int>(s.fba));
  // kDecal: the alpha byte with tcc (the texel's under FBA), and without it (the vertex's);
  // MODULATE's factors of two pixels' bytes (alpha's only with tcc).
  const __m128i decal_fba = _mm_set1_epi32(static_cast<int>(s.fba << 24));
  const __m128i decal_alpha = _mm_set1_epi32(static_cast<int>((std::min(c.a, 255u) | s.fba) << 24));
  auto low16 = [](uint32_t v) { return static_cast<short>(v & 0xFFFF); };
  const short mod_a = kTcc ? low16(c.a) : 0;
  const __m128i mod_factors =
      _mm_set_epi16(mod_a, low16(c.b), low16(c.g), low16(c.r), mod_a, low16(c.b), low16(c.g), low16(c.r));
  const Blend4 blend(s);
  const uint32_t* const texels = s.texels;
  const Texels4 tex{s.texels, s.tex_index, s.tex_palette};
  const Axis4 wrap_u(s.wrap_u);
  const __m128i wmask = _mm_set1_epi32(static_cast<int>(s.wmask));
  // The row's texel rows and, bilinear, its vertical weights.
  uint32_t row0 = 0, row1 = 0;
  __m128 fy = _mm_setzero_ps(), gy = _mm_setzero_ps();
  if constexpr (T != SpanTex::kNone) {
    const int j = floor_small(row_v);
    row0 = (static_cast<uint32_t>(wrap1(s.wrap_v, j)) & s.hmask) << s.row_shift;
    if constexpr (T == SpanTex::kBilinear) {
      row1 = (static_cast<uint32_t>(wrap1(s.wrap_v, j + 1)) & s.hmask) << s.row_shift;
      const float wy = row_v - static_cast<float>(j);
      fy = _mm_set1_ps(wy);
      gy = _mm_set1_ps(1 - wy);
    }
  }
  const __m128i vrow0 = _mm_set1_epi32(static_cast<int>(row0)), vrow1 = _mm_set1_epi32(static_cast<int>(row1));
  const __m128 vu0 = _mm_set1_ps(u0), vdu = _mm_set1_ps(du), vvx0 = _mm_set1_ps(vx0), half = _mm_set1_ps(0.5f);
  const __m128 one = _mm_set1_ps(1.0f), voff = _mm_set1_ps(off);
  const __m128i lane_x = _mm_set_epi32(3, 2, 1, 0);
  // The rarer tests: fog of the sprite's one fog value, the write mask.
  const bool ate = s.ate, date = s.date, fge = s.fge;
  const uint32_t atst = s.atst, afail = s.afail;
  const __m128i aref = _mm_set1_epi32(static_cast<int>(s.aref)), datm = _mm_set1_epi32(static_cast<int>(s.datm));
  const __m128i fog = _mm_set1_epi32(static_cast<int>(c.fog));
  const __m128i fog_r = _mm_set1_epi32(static_cast<int>((s.fogcol & 0xFF) * (255 - c.fog)));
  const __m128i fog_g = _mm_set1_epi32(static_cast<int>(((s.fogcol >> 8) & 0xFF) * (255 - c.fog)));
  const __m128i fog_b = _mm_set1_epi32(static_cast<int>(((s.fogcol >> 16) & 0xFF) * (255 - c.fog)));
  const __m128i fbmsk = _mm_set1_epi32(static_cast<int>(s.fbmsk));
  const bool masked = s.fbmsk != 0 || (ate && afail == 3);
  // The depth test (the sprite's one depth value, capped by the format).
  const bool z16 = s.depth == SpanDepth::kZ16, z24 = s.depth == SpanDepth::kZ24, zwrite = s.zwrite;
  const uint32_t ztst = s.ztst;
  const __m128i zconst = _mm_set1_epi32(static_cast<int>(std::min(c.z, s.zcap)));
  const RowMap zr = z16 ? map16(s.zbp, s.fbw, static_cast<uint32_t>(y) & 0x7FF, s.depth_sect16)
                        : map32(s.zbp, s.fbw, static_cast<uint32_t>(y) & 0x7FF, 1);

  auto group = [&](uint32_t xg, int live) __attribute__((always_inline)) {
    __m128i cr = vr, cg = vg, cb = vb, ca = va;
    [[maybe_unused]] __m128i decal = _mm_setzero_si128();  // kDecal: the texels
    // The pixels as PSMCT32 words.
    auto pixels = [&]() {
      if constexpr (kDecal) return kTcc ? _mm_or_si128(decal, decal_fba) : _mm_or_si128(_mm_and_si128(decal, _mm_set1_epi32(0xFFFFFF)), decal_alpha);
      else return pack4(cr, cg, cb, _mm_or_si128(min255(ca), fba));
    };
    if constexpr (T != SpanTex::kNone) {
      const __m128 xs = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(static_cast<int>(xg)), lane_x));
      const __m128 u = _mm_add_ps(vu0, _mm_mul_ps(_mm_sub_ps(_mm_add_ps(xs, half), vvx0), vdu));
      __m128 uu = _mm_sub_ps(u, voff);
      if (far_u) [[unlikely]] uu = _mm_and_ps(_mm_min_ps(_mm_max_ps(uu, lim_lo), lim_hi), _mm_cmpord_ps(uu, uu));
      const __m128i i = floor4(uu);
      [[maybe_unused]] __m128i t[4];
      if constexpr (T == SpanTex::kNearest) {
        const __m128i tx = gather4<IX>(tex, _mm_add_epi32(vrow0, _mm_and_si128(wrap_u.wrap(i), wmask)));
        if constexpr (kDecal && kTfx == 1) {
          decal = tx;
        } else if constexpr (kDecal) {
          // (t c) >> 7 of each byte, at most 255 (the unsigned saturation of the packing).
          const __m128i zero = _mm_setzero_si128();
          const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(tx, zero), mod_factors), 7);
          const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(tx, zero), mod_factors), 7);
          decal = _mm_packus_epi16(lo, hi);
        } else {
          t[0] = byte4<0>(tx);
          t[1] = byte4<1>(tx);
          t[2] = byte4<2>(tx);
          t[3] = byte4<3>(tx);
        }
      } else {
        const __m128 fx = _mm_sub_ps(uu, _mm_cvtepi32_ps(i));
        const __m128 gx = _mm_sub_ps(one, fx);
        const __m128i c0 = _mm_and_si128(wrap_u.wrap(i), wmask);
        const __m128i c1 = _mm_and_si128(wrap_u.wrap(_mm_add_epi32(i, _mm_set1_epi32(1))), wmask);
        __m128i t00, t10, t01, t11;
        if (!IX && _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_sub_epi32(c1, c0), _mm_set1_epi32(1)))) == 0xF) {
          // No lane wraps between its two columns: each lane's two texels of a row are
          // neighbours, one 8-byte load.
          alignas(16) uint32_t col[4];
          _mm_store_si128(reinterpret_cast<__m128i*>(col), c0);
          auto pair = [&](uint32_t at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + at)); };
          const __m128i a01 = _mm_unpacklo_epi32(pair(row0 + col[0]), pair(row0 + col[1]));
          const __m128i a23 = _mm_unpacklo_epi32(pair(row0 + col[2]), pair(row0 + col[3]));
          const __m128i b01 = _mm_unpacklo_epi32(pair(row1 + col[0]), pair(row1 + col[1]));
          const __m128i b23 = _mm_unpacklo_epi32(pair(row1 + col[2]), pair(row1 + col[3]));
          t00 = _mm_unpacklo_epi64(a01, a23);
          t10 = _mm_unpackhi_epi64(a01, a23);
          t01 = _mm_unpacklo_epi64(b01, b23);
          t11 = _mm_unpackhi_epi64(b01, b23);
        } else {
          t00 = gather4<IX>(tex, _mm_add_epi32(vrow0, c0));
          t10 = gather4<IX>(tex, _mm_add_epi32(vrow0, c1));
          t01 = gather4<IX>(tex, _mm_add_epi32(vrow1, c0));
          t11 = gather4<IX>(tex, _mm_add_epi32(vrow1, c1));
        }
        auto lerp = [&]<int K>() {
          const __m128 top = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(byte4<K>(t00)), gx), _mm_mul_ps(_mm_cvtepi32_ps(byte4<K>(t10)), fx));
          const __m128 bottom =
              _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(byte4<K>(t01)), gx), _mm_mul_ps(_mm_cvtepi32_ps(byte4<K>(t11)), fx));
          const __m128 cc = _mm_add_ps(_mm_add_ps(_mm_mul_ps(top, gy), _mm_mul_ps(bottom, fy)), half);
          t[K] = min255(_mm_max_epi16(_mm_cvttps_epi32(cc), _mm_setzero_si128()));
        };
        lerp.template operator()<0>();
        lerp.template operator()<1>();
        lerp.template operator()<2>();
        lerp.template operator()<3>();
      }
      // The texture function.
      if constexpr (kDecal) {
      } else if constexpr (kTfx == 0) {
        cr = min255(modulate4(t[0], cr));
        cg = min255(modulate4(t[1], cg));
        cb = min255(modulate4(t[2], cb));
        if constexpr (kTcc) ca = min255(modulate4(t[3], ca));
      } else if constexpr (kTfx == 1) {
        cr = t[0];
        cg = t[1];
        cb = t[2];
        if constexpr (kTcc) ca = t[3];
      } else {
        cr = min255(_mm_add_epi32(modulate4(t[0], cr), ca));
        cg = min255(_mm_add_epi32(modulate4(t[1], cg), ca));
        cb = min255(_mm_add_epi32(modulate4(t[2], cb), ca));
        if constexpr (kTcc) ca = kTfx == 2 ? min255(_mm_add_epi32(t[3], ca)) : t[3];
      }
    }
    uint32_t fw = f.at(xg), fsh = 0;
    if constexpr (f16) {
      fsh = (fw & 1) * 16;
      fw >>= 1;
    }
    // The stored pixels as 32-bit colours, and the colours to store put back into the words.
    const __m128i fshift = _mm_cvtsi32_si128(static_cast<int>(fsh));
    auto colours = [&](__m128i raw) {
      if constexpr (f24) return _mm_or_si128(_mm_and_si128(raw, _mm_set1_epi32(0xFFFFFF)), _mm_set1_epi32(static_cast<int>(0x80000000u)));
      if constexpr (!f16) return raw;
      const __m128i h = _mm_srl_epi32(raw, fshift);
      return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x1F)), 3),
                                       _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x3E0)), 6)),
                          _mm_or_si128(_mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7C00)), 9),
                                       _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16)));
    };
    auto words = [&](__m128i raw, __m128i px) {
      if constexpr (f24) return _mm_or_si128(_mm_and_si128(raw, _mm_set1_epi32(static_cast<int>(0xFF000000u))), _mm_and_si128(px, _mm_set1_epi32(0xFFFFFF)));
      if constexpr (!f16) return px;
      const __m128i h = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(px, 3), _mm_set1_epi32(0x1F)), _mm_and_si128(_mm_srli_epi32(px, 6), _mm_set1_epi32(0x3E0))),
          _mm_or_si128(_mm_and_si128(_mm_srli_epi32(px, 9), _mm_set1_epi32(0x7C00)), _mm_and_si128(_mm_srli_epi32(px, 16), _mm_set1_epi32(0x8000))));
      const __m128i kept = fsh ? _mm_set1_epi32(0xFFFF) : _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
      return _mm_or_si128(_mm_and_si128(raw, kept), _mm_sll_epi32(h, fshift));
    };
    if constexpr (X || Z) {
      // Lanes that write colour, lanes that write depth, and the bits each keeps of the
      // stored pixel.
      __m128i write = _mm_set1_epi32(-1), zlanes = write, keep = fbmsk;
      uint32_t zw = 0, zsh = 0;
      __m128i zold = _mm_setzero_si128();
      if constexpr (Z) {
        zw = zr.at(xg);
        if (z16) {
          zsh = (zw & 1) * 16;
          zw >>= 1;
        }
        zold = load4(zw);
        if (ztst >= 2) {
          __m128i stored = zold;
          if (z16) stored = _mm_and_si128(_mm_srl_epi32(zold, _mm_cvtsi32_si128(static_cast<int>(zsh))), _mm_set1_epi32(0xFFFF));
          else if (z24) stored = _mm_and_si128(zold, _mm_set1_epi32(0xFFFFFF));
          write = ztst == 2 ? _mm_cmpeq_epi32(above_u32(stored, zconst), _mm_setzero_si128()) : above_u32(zconst, stored);
          zlanes = write;
        }
      }
      if (X && ate) {
        const __m128i pass = alpha_pass4(atst, ca, aref);
        if (afail != 1 && afail != 3) write = _mm_and_si128(write, pass);
        if (afail != 2) zlanes = _mm_and_si128(zlanes, pass);
        if (afail == 3) keep = _mm_or_si128(keep, _mm_andnot_si128(pass, _mm_set1_epi32(static_cast<int>(0xFF000000u))));
      }
      const __m128i raw = load4(fw), dest = colours(raw);
      if (X && date) {
        const __m128i ok = _mm_cmpeq_epi32(_mm_srli_epi32(dest, 31), datm);
        write = _mm_and_si128(write, ok);
        zlanes = _mm_and_si128(zlanes, ok);
      }
      const __m128i lm = live_mask(live);
      if (!zwrite) zlanes = _mm_setzero_si128();
      if (_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(_mm_or_si128(write, zlanes), lm))) == 0) return;
      if (X && fge) {
        cr = _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi16(cr, fog), fog_r), 8);
        cg = _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi16(cg, fog), fog_g), 8);
        cb = _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi16(cb, fog), fog_b), 8);
      }
      if constexpr (A) blend.template apply<CL>(cr, cg, cb, ca, dest);
      __m128i px = pixels();
      if (X && masked) px = _mm_or_si128(_mm_andnot_si128(keep, px), _mm_and_si128(keep, dest));
      store4_live(fw, select4(write, words(raw, px), raw), live);
      if constexpr (Z) {
        if (zwrite) {
          __m128i nz = zconst;
          if (z16) {
            const __m128i kept = zsh ? _mm_set1_epi32(0xFFFF) : _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
            nz = _mm_or_si128(_mm_and_si128(zold, kept), _mm_sll_epi32(zconst, _mm_cvtsi32_si128(static_cast<int>(zsh))));
          } else if (z24) {
            nz = _mm_or_si128(_mm_and_si128(zold, _mm_set1_epi32(static_cast<int>(0xFF000000u))), zconst);
          }
          store4_live(zw, select4(zlanes, nz, zold), live);
        }
      }
      return;
    }
    const __m128i raw = A || f16 || f24 ? load4(fw) : _mm_setzero_si128();
    if constexpr (A) blend.template apply<CL>(cr, cg, cb, ca, colours(raw));
    store4_live(fw, words(raw, pixels()), live);
  };

  uint32_t xg = first & ~3u;
  if (xg < first || xg + 3 > end) {
    group(xg, live_lanes(xg, first, end));
    xg += 4;
  }
  for (; xg + 3 <= end; xg += 4) {
    if ((A || X || Z) && (xg & 7) == 0) {
      __builtin_prefetch(gs_local_memory + (f.at((xg + 32) & 0x7FF) >> (f16 ? 1 : 0)), 1);
      if constexpr (Z) __builtin_prefetch(gs_local_memory + (zr.at((xg + 32) & 0x7FF) >> (z16 ? 1 : 0)), 1);
    }
    group(xg, 0xF);
  }
  if (xg <= end) group(xg, live_lanes(xg, first, end));
}

// The loops by state. Index bits: CL, TF (3), A, texture mode (2), frame (2), indexed texture,
// Z, X. The table is built in eight files that compile side by side, each the same mix of
// states (each holds, for every value of the bits above the third, the one state of the low
// three bits that `sprite4_part_of` gives it), so that each file's code is the whole table's
// in small and the compiler treats its loops as it treats them all together.
constexpr size_t kSprite4States = 4096, kSprite4Parts = 8, kSprite4PartStates = kSprite4States / kSprite4Parts;
constexpr size_t sprite4_part_of(size_t index) { return (index ^ index >> 3 ^ index >> 6 ^ index >> 9) & 7; }
// The index of entry j (index / 8) of part `part`.
constexpr size_t sprite4_index(size_t part, size_t j) {
  return j << 3 | ((part ^ j ^ j >> 3 ^ j >> 6) & 7);
}
template <size_t I>
constexpr SpriteSpanFn sprite4_entry() {
  constexpr bool CL = I & 1, A = (I >> 4) & 1, Z = (I >> 10) & 1, X = (I >> 11) & 1;
  constexpr int TF = (I >> 1) & 7;
  constexpr size_t kT = (I >> 5) & 3;
  constexpr int FR = (I >> 7) & 3;
  constexpr bool IX = (I >> 9) & 1;
  if constexpr (kT > 2 || FR > 2 || (CL && !A) || (kT == 0 && (TF != 0 || IX))) return nullptr;
  else return &sprite_span4_loop<static_cast<SpanTex>(kT), A, X, Z, TF, CL, FR, IX>;
}
template <size_t Part, class Seq>
struct Sprite4Table;
template <size_t Part, size_t... J>
struct Sprite4Table<Part, std::index_sequence<J...>> {
  static constexpr SpriteSpanFn fns[] = {sprite4_entry<sprite4_index(Part, J)>()...};
};
// Part `Part` of the table: entry index / 8 of the states whose sprite4_part_of is Part.
template <size_t Part>
const SpriteSpanFn* sprite4_part() {
  return Sprite4Table<Part, std::make_index_sequence<kSprite4PartStates>>::fns;
}

}  // namespace

// The eight parts of the table (raster_sprite_simd.cpp and raster_sprite_simd_1.cpp to _7).
const SpriteSpanFn* sprite_lanes4_part0();
const SpriteSpanFn* sprite_lanes4_part1();
const SpriteSpanFn* sprite_lanes4_part2();
const SpriteSpanFn* sprite_lanes4_part3();
const SpriteSpanFn* sprite_lanes4_part4();
const SpriteSpanFn* sprite_lanes4_part5();
const SpriteSpanFn* sprite_lanes4_part6();
const SpriteSpanFn* sprite_lanes4_part7();

}  // namespace gm3
#endif
