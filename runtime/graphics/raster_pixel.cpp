// Texturing and the per-pixel operations of the software rasteriser: texture sampling and
// the texture function, alpha, depth and destination alpha tests, fog, blending, colour
// clamping and the masked write.
#include <algorithm>
#include <cmath>

#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/raster_span.h"

namespace gm3 {
namespace {

// A texel coordinate as an integer.
int texel_int(float c) { return static_cast<int>(std::floor(limit_texel(c))); }

bool is16(uint32_t psm) { return psm == kPsmCt16 || psm == kPsmCt16S || psm == kPsmZ16 || psm == kPsmZ16S; }

// A frame-buffer pixel as a 32-bit colour (16-bit formats: bit 15 becomes bit 31).
uint32_t frame_colour(const RasterPrim& p, uint32_t x, uint32_t y) {
  // A five-bit channel fills the top of its byte and leaves the low three bits zero, so a full 31
  // reads back as 248, not 255. The 16-bit write in draw_pixel drops the same three bits, so an
  // unblended round trip is exact.
  const uint32_t raw = gs_read_pixel(p.fpsm, p.fbp, p.fbw, x, y);
  if (is16(p.fpsm))
    return ((raw & 0x1F) << 3) | (((raw >> 5) & 0x1F) << 11) | (((raw >> 10) & 0x1F) << 19) | ((raw & 0x8000) << 16);
  // This format has no alpha of its own; setting bit 31 makes the destination alpha test see a
  // one.
  if (p.fpsm == kPsmCt24) return raw | 0x80000000u;
  return raw;
}

}  // namespace

// Modes 0 and 1 keep the result inside the texture; 2 and 3 depend on the two bounds, and
// fetch_texel masks again. Mode 0 also wraps negatives: -1 with size_log2 6 gives 63. In mode 3
// first is an AND mask and second an OR value: c = 37, first = 0x0F, second = 0x30 gives 5 | 0x30
// = 53.
int wrap_coordinate(int c, uint32_t mode, uint32_t size_log2, uint32_t first, uint32_t second) {
  const int max = (1 << size_log2) - 1;
  switch (mode) {
    case 0: return c & max;
    case 1: return c < 0 ? 0 : std::min(c, max);
    case 2: return c < static_cast<int>(first) ? static_cast<int>(first) : std::min(c, static_cast<int>(second));
    default: return static_cast<int>((static_cast<uint32_t>(c) & first) | second);
  }
}

uint32_t fetch_texel(const RasterPrim& p, int u, int v) {
  const uint32_t wu = static_cast<uint32_t>(u), wv = static_cast<uint32_t>(v);
  const uint32_t at = ((wv & ((1u << p.th) - 1)) << (p.tw - p.tex_row_drop)) + (wu & ((1u << p.tw) - 1));
  // Ready colours win over an index array with its palette; with neither, the texel is read from
  // local memory below.
  if (p.texels) return p.texels[at];
  if (p.tex_index) return p.tex_palette[p.tex_index[at]];
  const uint32_t x = wu & 0x7FF, y = wv & 0x7FF;
  const uint32_t* clut = g_gs.clut;
  switch (p.tpsm) {
    case kPsmCt24: {
      const uint32_t c = gs_local_memory[gs_word_index(p.tbp, p.tbw, x, y, 0)] & 0xFFFFFF;
      // With aem set a black texel gets alpha 0 and so can be transparent; any other takes ta0.
      return c | ((p.aem && c == 0) ? 0 : p.ta0 << 24);
    }
    case kPsmCt16: case kPsmCt16S:
      return expand_rgba16(gs_read_pixel(p.tpsm, p.tbp, p.tbw, x, y), p.ta0, p.ta1, p.aem);
    case kPsmT8: case kPsmT8H: return clut[gs_read_pixel(p.tpsm, p.tbp, p.tbw, x, y) & 0xFF];
    case kPsmT4: case kPsmT4HL: case kPsmT4HH:
      // csa picks a group of 16 entries: csa 3 and index 5 read entry 53. The mask keeps the sum
      // inside 256 entries.
      return clut[(p.csa * 16 + gs_read_pixel(p.tpsm, p.tbp, p.tbw, x, y)) & 0xFF];
    default: return gs_local_memory[gs_word_index(p.tbp, p.tbw, x, y, 0)];
  }
}

void apply_texture_function(const RasterPrim& p, uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a, float u, float v) {
  if (!p.tme) return;
  uint32_t t;
  if (!p.linear) {
    t = fetch_texel(p, wrap_coordinate(texel_int(u), p.wms, p.tw, p.minu, p.maxu),
                    wrap_coordinate(texel_int(v), p.wmt, p.th, p.minv, p.maxv));
  } else {
    // The fraction comes from the same limited coordinate as the texel index, so that the
    // weights stay within 0..1 for any coordinate.
    const float uu = limit_texel(u - 0.5f), vv = limit_texel(v - 0.5f);
    // Floor, not truncation, keeps the fraction positive: uu = -0.25 gives i = -1 and fx = 0.75.
    const int i = static_cast<int>(std::floor(uu)), j = static_cast<int>(std::floor(vv));
    const float fx = uu - static_cast<float>(i), fy = vv - static_cast<float>(j);
    // Each neighbour wraps by itself, so with repeat and tw = 6 the texel right of column 63 is
    // column 0.
    const int u0 = wrap_coordinate(i, p.wms, p.tw, p.minu, p.maxu), u1 = wrap_coordinate(i + 1, p.wms, p.tw, p.minu, p.maxu);
    const int v0 = wrap_coordinate(j, p.wmt, p.th, p.minv, p.maxv), v1 = wrap_coordinate(j + 1, p.wmt, p.th, p.minv, p.maxv);
    const uint32_t t00 = fetch_texel(p, u0, v0), t10 = fetch_texel(p, u1, v0);
    const uint32_t t01 = fetch_texel(p, u0, v1), t11 = fetch_texel(p, u1, v1);
    t = 0;
    for (int sh = 0; sh < 32; sh += 8) {
      const float c00 = static_cast<float>((t00 >> sh) & 0xFF), c10 = static_cast<float>((t10 >> sh) & 0xFF);
      const float c01 = static_cast<float>((t01 >> sh) & 0xFF), c11 = static_cast<float>((t11 >> sh) & 0xFF);
      // The added 0.5 rounds to nearest: 100 and 103 with fx = 0.25 and fy = 0 give 101.25, stored
      // as 101.
      const float c = (c00 * (1 - fx) + c10 * fx) * (1 - fy) + (c01 * (1 - fx) + c11 * fx) * fy + 0.5f;
      t |= std::min(static_cast<uint32_t>(std::max(c, 0.0f)), 255u) << sh;
    }
  }
  const uint32_t tr = t & 0xFF, tg = (t >> 8) & 0xFF, tb = (t >> 16) & 0xFF, ta = t >> 24;
  switch (p.tfx) {
    case 0:
      // 0x80 stands for one: a texel of 200 stays 200 with r = 0x80, and with r = 255 reaches 398
      // and saturates.
      r = std::min((tr * r) >> 7, 255u);
      g = std::min((tg * g) >> 7, 255u);
      b = std::min((tb * b) >> 7, 255u);
      if (p.tcc) a = std::min((ta * a) >> 7, 255u);
      return;
    case 1:
      r = tr; g = tg; b = tb;
      if (p.tcc) a = ta;
      return;
    default:
      // The colours add the incoming alpha, so a must be replaced after them.
      r = std::min(((tr * r) >> 7) + a, 255u);
      g = std::min(((tg * g) >> 7) + a, 255u);
      b = std::min(((tb * b) >> 7) + a, 255u);
      if (p.tcc) a = p.tfx == 2 ? std::min(ta + a, 255u) : ta;
      return;
  }
}

// The tests run before any write, so a rejected pixel leaves memory untouched. Rows this worker
// does not own are dropped at the start.
void draw_pixel(const RasterPrim& p, int x, int y, uint32_t z, uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t f) {
  if (x < static_cast<int>(p.scax0) || x > static_cast<int>(p.scax1) || y < static_cast<int>(p.scay0) ||
      y > static_cast<int>(p.scay1) || !raster_owns_row(y))
    return;
  const uint32_t px = static_cast<uint32_t>(x) & 0x7FF, py = static_cast<uint32_t>(y) & 0x7FF;

  bool write_colour = !p.zonly, write_depth = true;
  uint32_t alpha_mask = 0;
  if (p.ate) {
    bool pass;
    switch (p.atst) {
      case 0: pass = false; break;
      case 1: pass = true; break;
      case 2: pass = a < p.aref; break;
      case 3: pass = a <= p.aref; break;
      case 4: pass = a == p.aref; break;
      case 5: pass = a >= p.aref; break;
      case 6: pass = a > p.aref; break;
      default: pass = a != p.aref; break;
    }
    // A failed alpha test need not end the pixel: afail 1 keeps colour, 2 keeps depth, and the
    // default keeps colour but not alpha. The depth test below still applies.
    if (!pass) {
      switch (p.afail) {
        case 0: return;
        case 1: write_depth = false; break;
        case 2: write_colour = false; break;
        default: write_depth = false; alpha_mask = 0xFF000000u; break;
      }
    }
  }

  if (p.zte) {
    // Saturate before comparing, so the tested value is the one stored later: 0x12345 becomes
    // 0xFFFF in a 16-bit buffer, where cutting bits would give a nearer-to-zero 0x2345.
    if (p.zpsm == kPsmZ24) z = std::min(z, 0xFFFFFFu);
    else if (p.zpsm != kPsmZ32) z = std::min(z, 0xFFFFu);
    if (p.ztst == 0) return;
    if (p.ztst != 1) {
      const uint32_t stored = gs_read_pixel(p.zpsm, p.zbp, p.fbw, px, py);
      if (p.ztst == 2 ? z < stored : z <= stored) return;
    }
  }

  bool have_dest = false;
  uint32_t dest = 0;
  if (p.date) {
    // Kept for blending, which then needs no second read.
    dest = frame_colour(p, px, py);
    have_dest = true;
    if ((dest >> 31) != p.datm) return;
  }

  if (write_colour) {
    // Signed, since blending can go below zero or above 255 before the final clamp or wrap.
    int c[3] = {static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
    if (p.fge) {
      for (int k = 0; k < 3; ++k)
        c[k] = (c[k] * static_cast<int>(f) + static_cast<int>((p.fogcol >> (8 * k)) & 0xFF) * (255 - static_cast<int>(f))) >> 8;
    }
    if (p.abe && (!p.pabe || a > 127)) {
      if (!have_dest) dest = frame_colour(p, px, py);
      int ad;
      if (is16(p.fpsm)) ad = (dest >> 31) ? 0x80 : 0;
      else if (p.fpsm == kPsmCt24) ad = 0x80;
      else ad = static_cast<int>(dest >> 24);
      const int cf = p.blend_c == 0 ? static_cast<int>(a) : p.blend_c == 1 ? ad : static_cast<int>(p.fix);
      for (int k = 0; k < 3; ++k) {
        const int cs = c[k], cd = static_cast<int>((dest >> (8 * k)) & 0xFF);
        auto sel = [&](uint32_t s) { return s == 0 ? cs : s == 1 ? cd : 0; };
        // A factor of 0x80 is one. Selectors 0, 2, 2, 1 with cf = 0x40, cs = 100 and cd = 50 give
        // (100 * 64 >> 7) + 50 = 100.
        c[k] = (((sel(p.blend_a) - sel(p.blend_b)) * cf) >> 7) + sel(p.blend_d);
      }
    }
    // 300 becomes 255 when clamped and 44 when wrapped.
    for (int k = 0; k < 3; ++k) c[k] = p.colclamp ? std::clamp(c[k], 0, 255) : (c[k] & 0xFF);
    const uint32_t out_a = std::min(a, 255u) | p.fba;
    const uint32_t mask = p.fbmsk | alpha_mask;
    if (p.fpsm == kPsmCt16 || p.fpsm == kPsmCt16S) {
      uint32_t v16 = (static_cast<uint32_t>(c[0]) >> 3) | ((static_cast<uint32_t>(c[1]) >> 3) << 5) |
                     ((static_cast<uint32_t>(c[2]) >> 3) << 10) | (((out_a >> 7) & 1) << 15);
      // The mask is laid out for 32-bit colour, so it is folded like the colour itself; set bits
      // keep what memory holds.
      const uint32_t m16 = ((mask >> 3) & 0x1F) | (((mask >> 11) & 0x1F) << 5) | (((mask >> 19) & 0x1F) << 10) |
                           ((mask >> 31) << 15);
      if (m16) v16 = (v16 & ~m16) | (gs_read_pixel(p.fpsm, p.fbp, p.fbw, px, py) & m16);
      gs_write_pixel(p.fpsm, p.fbp, p.fbw, px, py, v16);
    } else {
      uint32_t v32 = static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 | static_cast<uint32_t>(c[2]) << 16 | out_a << 24;
      if (mask) v32 = (v32 & ~mask) | (gs_read_pixel(p.fpsm, p.fbp, p.fbw, px, py) & mask);
      gs_write_pixel(p.fpsm, p.fbp, p.fbw, px, py, v32);
    }
  }

  // Depth is written last, so it lands on top where both buffers share memory. With zte clear
  // nothing is written.
  if (p.zte && !p.zmsk && write_depth) gs_write_pixel(p.zpsm, p.zbp, p.fbw, px, py, z);
}

}  // namespace gm3
