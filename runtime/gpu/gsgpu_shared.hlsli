// gsgpu_shared.hlsli - the GS pixel pipeline, written once for the compute shaders and
// for the CPU reference executor.
//
// The text keeps to what HLSL and C++ share: 32-bit scalars (int, uint, float, bool), the
// records below, no pointers, and in/out parameters only through INOUT. Wrapping integer
// arithmetic is done in uint (signed overflow and shifts by 32 or more are defined in HLSL,
// not in C++). Every function that is called is defined here or is one of the host's macros.
//
// The including host defines:
//   VRAM_LD(i), VRAM_ST(i, v)   load / store sub-sample G_SUB of GS memory word i
//   VRAM_AND(i, m), VRAM_OR(i, m) atomic AND / OR on sub-sample G_SUB of word i
//   OFFTAB(i)                   entry i of the swizzle offset table
//   PAL(i), PRIM(i), ENV(i)     palette word i, GpuPrim i and GpuEnv i of the frame
//   REP(i), REPTEX(i)           GpuRep i of the frame, word i of the replacement texels
//   FN                          function qualifier
//   LOOP                        keeps a loop rolled in HLSL
//   INOUT(T)                    in/out parameter of type T
//   FLOORF(x), CEILF(x)         float floor and ceiling
//   HD_S                        internal resolution factor S (uint, 1 = the console's)
//   G_SUB                       the current sub-sample 0 .. S x S - 1 (uint, assignable)
//
// Sample memory: each 32-bit word of the 4 MB GS memory has S x S sub-samples, one per
// sub-pixel of the pixel(s) it holds; sub-sample k of word i is element i x S x S + k.
//
// GSGPU_SHARED_TYPES guards the types, GSGPU_SHARED_FUNCS the functions; with
// GSGPU_TYPES_ONLY defined only the types are taken.

#ifndef GSGPU_SHARED_TYPES
#define GSGPU_SHARED_TYPES

// Pixel storage formats.
static const uint G_PSMCT32 = 0x00u;
static const uint G_PSMCT24 = 0x01u;
static const uint G_PSMCT16 = 0x02u;
static const uint G_PSMCT16S = 0x0Au;
static const uint G_PSMT8 = 0x13u;
static const uint G_PSMT4 = 0x14u;
static const uint G_PSMT8H = 0x1Bu;
static const uint G_PSMT4HL = 0x24u;
static const uint G_PSMT4HH = 0x2Cu;
static const uint G_PSMZ32 = 0x30u;
static const uint G_PSMZ24 = 0x31u;
static const uint G_PSMZ16 = 0x32u;
static const uint G_PSMZ16S = 0x3Au;

// Sections of the swizzle offset table: the offset of a pixel inside its page.
static const uint OT_32 = 0u;      // [2][32][64] z, y & 31, x & 63 -> word
static const uint OT_16 = 4096u;   // [4][64][64] variant, y & 63, x & 63 -> halfword
static const uint OT_8 = 20480u;   // [64][128] y & 63, x & 127 -> byte
static const uint OT_4 = 28672u;   // [128][128] y & 127, x & 127 -> nibble
static const uint OT_SIZE = 45056u;

// GpuEnv.flags.
static const uint EF_ZMSK = 1u;
static const uint EF_ATE = 2u;
static const uint EF_DATE = 4u;
static const uint EF_DATM = 8u;
static const uint EF_ZTE = 16u;
static const uint EF_ABE = 32u;
static const uint EF_PABE = 64u;
static const uint EF_COLCLAMP = 128u;
static const uint EF_FGE = 256u;
static const uint EF_IIP = 512u;
static const uint EF_ZONLY = 1024u;
static const uint EF_TEX = 2048u;
static const uint EF_FST = 4096u;
static const uint EF_LINEAR = 8192u;
static const uint EF_TCC = 16384u;
static const uint EF_AEM = 32768u;
static const uint EF_HDTEX = 65536u;

// GpuPrim.type and GpuPrim.flags.
static const uint PT_TRIANGLE = 0u;
static const uint PT_SPRITE = 1u;
static const uint PF_TL0 = 1u;  // edge B-C owns the samples exactly on it
static const uint PF_TL1 = 2u;  // edge C-A
static const uint PF_TL2 = 4u;  // edge A-B
static const uint PF_BIG = 8u;  // edges evaluated in float

// The drawing environment of a primitive (36 words).
struct GpuEnv {
  uint fbp; uint fbw; uint fpsm; uint fbmsk; uint zbp; uint zpsm; uint flags;
  uint atst; uint aref; uint afail; uint ztst;
  uint ba; uint bb; uint bc; uint bd; uint fix; uint fba; uint fogcol;
  uint tbp; uint tbw; uint tpsm; uint tw; uint th; uint tfx; uint csa;
  uint wms; uint wmt; uint minu; uint maxu; uint minv; uint maxv; uint ta0; uint ta1;
  uint pal; uint rep; uint pad1;
};

// One point, line step, sprite or triangle (46 words).
struct GpuPrim {
  uint type; uint env;
  int x0; int y0; int x1; int y1;          // box in pixels, inclusive, inside the scissor
  int ox; int oy;                          // triangle: origin of the subpixel vertices
  int vx0; int vy0; int vx1; int vy1; int vx2; int vy2;  // A, B, C in 1/16 pixel
  uint flags; uint flatcol;
  float ax; float ay;                      // point the planes are relative to
  float f0[8];                             // r g b a s|u t|v q fog; sprite: f0[0..3] = rectangle
  float fdx[8];
  float fdy[8];
  uint z0; float zdx; float zdy;
  uint pad;
};

// A 16 x 16 pixel tile of a batch and its range in the bin list.
struct GpuTile {
  uint x; uint y; uint first; uint count;
};

// An HD replacement: k times the size of the uploaded rectangle (sx, sy, uw x uh).
struct GpuRep {
  uint off; uint w; uint h; uint k; uint sx; uint sy; uint uw; uint uh;
};

#endif  // GSGPU_SHARED_TYPES

#if !defined(GSGPU_TYPES_ONLY) && !defined(GSGPU_SHARED_FUNCS)
#define GSGPU_SHARED_FUNCS

// ---- Small helpers ----------------------------------------------------------------------

FN int imin2(int a, int b) { return a < b ? a : b; }
FN int imax2(int a, int b) { return a > b ? a : b; }
FN uint umin2(uint a, uint b) { return a < b ? a : b; }
FN int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
FN bool is16fmt(uint psm) { return psm == G_PSMCT16 || psm == G_PSMCT16S; }

// A float truncated toward zero, limited to -2^24 .. 2^24 (NaN gives 0), so that the
// conversion is defined on every host.
FN int g_ftoi(float f) {
  if (f != f) return 0;
  if (f < -16777216.0f) return -16777216;
  if (f > 16777216.0f) return 16777216;
  return (int)f;
}

// An interpolated colour, alpha or fog value: truncated and kept to 0..255, the range of
// the console's 8-bit interpolators.
FN int g_chan(float f) { return clamp255(g_ftoi(f)); }

// ---- Addressing -------------------------------------------------------------------------
// x and y in pixels (0..2047), bp in 64-word blocks, bw in 64-pixel units.

FN uint g_addr32(uint bp, uint bw, uint x, uint y, uint z) {
  return (bp * 64u + ((x >> 6) + (y >> 5) * bw) * 2048u +
          OFFTAB(OT_32 + z * 2048u + (y & 31u) * 64u + (x & 63u))) & 0xFFFFFu;
}

FN uint g16v(uint psm) {
  uint v = (psm == G_PSMCT16S || psm == G_PSMZ16S) ? 1u : 0u;
  if ((psm & 0x30u) == 0x30u) v += 2u;
  return v;
}

FN uint g_addr16(uint bp, uint bw, uint x, uint y, uint v) {
  return (bp * 128u + ((x >> 6) + (y >> 6) * bw) * 4096u +
          OFFTAB(OT_16 + v * 4096u + (y & 63u) * 64u + (x & 63u))) & 0x1FFFFFu;
}

FN uint g_pw(uint bw) {
  uint p = bw >> 1;
  return p == 0u ? 1u : p;
}

FN uint g_addr8(uint bp, uint bw, uint x, uint y) {
  return (bp * 256u + ((x >> 7) + (y >> 6) * g_pw(bw)) * 8192u +
          OFFTAB(OT_8 + (y & 63u) * 128u + (x & 127u))) & 0x3FFFFFu;
}

FN uint g_addr4(uint bp, uint bw, uint x, uint y) {
  return (bp * 512u + ((x >> 7) + (y >> 7) * g_pw(bw)) * 16384u +
          OFFTAB(OT_4 + (y & 127u) * 128u + (x & 127u))) & 0x7FFFFFu;
}

// ---- Pixel access -----------------------------------------------------------------------

FN uint g_px_read(uint psm, uint bp, uint bw, uint x, uint y) {
  uint a = 0u;
  switch (psm) {
    case G_PSMZ32:
      return VRAM_LD(g_addr32(bp, bw, x, y, 1u));
    case G_PSMCT24:
      return VRAM_LD(g_addr32(bp, bw, x, y, 0u)) & 0xFFFFFFu;
    case G_PSMZ24:
      return VRAM_LD(g_addr32(bp, bw, x, y, 1u)) & 0xFFFFFFu;
    case G_PSMCT16:
    case G_PSMCT16S:
    case G_PSMZ16:
    case G_PSMZ16S:
      a = g_addr16(bp, bw, x, y, g16v(psm));
      return (VRAM_LD(a >> 1) >> ((a & 1u) * 16u)) & 0xFFFFu;
    case G_PSMT8:
      a = g_addr8(bp, bw, x, y);
      return (VRAM_LD(a >> 2) >> ((a & 3u) * 8u)) & 255u;
    case G_PSMT4:
      a = g_addr4(bp, bw, x, y);
      return (VRAM_LD(a >> 3) >> ((a & 7u) * 4u)) & 15u;
    case G_PSMT8H:
      return VRAM_LD(g_addr32(bp, bw, x, y, 0u)) >> 24;
    case G_PSMT4HL:
      return (VRAM_LD(g_addr32(bp, bw, x, y, 0u)) >> 24) & 15u;
    case G_PSMT4HH:
      return VRAM_LD(g_addr32(bp, bw, x, y, 0u)) >> 28;
    default:
      return VRAM_LD(g_addr32(bp, bw, x, y, 0u));
  }
}

// Writes the bits of v under mask at shift into a word that neighbouring pixels share:
// other threads may write their own bits of the same word at the same time.
FN void g_put_bits(uint word, uint shift, uint mask, uint v) {
  VRAM_AND(word, ~(mask << shift));
  VRAM_OR(word, (v & mask) << shift);
}

FN void g_px_write(uint psm, uint bp, uint bw, uint x, uint y, uint v) {
  uint a = 0u;
  switch (psm) {
    case G_PSMZ32:
      VRAM_ST(g_addr32(bp, bw, x, y, 1u), v);
      return;
    case G_PSMCT24:
    case G_PSMZ24:
      a = g_addr32(bp, bw, x, y, psm == G_PSMZ24 ? 1u : 0u);
      VRAM_ST(a, (VRAM_LD(a) & 0xFF000000u) | (v & 0xFFFFFFu));
      return;
    case G_PSMCT16:
    case G_PSMCT16S:
    case G_PSMZ16:
    case G_PSMZ16S:
      a = g_addr16(bp, bw, x, y, g16v(psm));
      g_put_bits(a >> 1, (a & 1u) * 16u, 0xFFFFu, v);
      return;
    case G_PSMT8:
      a = g_addr8(bp, bw, x, y);
      g_put_bits(a >> 2, (a & 3u) * 8u, 255u, v);
      return;
    case G_PSMT4:
      a = g_addr4(bp, bw, x, y);
      g_put_bits(a >> 3, (a & 7u) * 4u, 15u, v);
      return;
    case G_PSMT8H:
      g_put_bits(g_addr32(bp, bw, x, y, 0u), 24u, 255u, v);
      return;
    case G_PSMT4HL:
      g_put_bits(g_addr32(bp, bw, x, y, 0u), 24u, 15u, v);
      return;
    case G_PSMT4HH:
      g_put_bits(g_addr32(bp, bw, x, y, 0u), 28u, 15u, v);
      return;
    default:
      VRAM_ST(g_addr32(bp, bw, x, y, 0u), v);
      return;
  }
}

// ---- Colour conversion ------------------------------------------------------------------

FN uint g_c16to32(uint c, bool aem, uint ta0, uint ta1) {
  uint r = (c & 0x1Fu) << 3;
  uint g = ((c >> 5) & 0x1Fu) << 3;
  uint b = ((c >> 10) & 0x1Fu) << 3;
  uint alpha = ta0;
  if ((c & 0x8000u) != 0u) alpha = ta1;
  else if (aem && (c & 0x7FFFu) == 0u) alpha = 0u;
  return r + (g << 8) + (b << 16) + (alpha << 24);
}

FN uint g_c32to16(uint c) {
  return ((c >> 3) & 0x1Fu) + (((c >> 11) & 0x1Fu) << 5) + (((c >> 19) & 0x1Fu) << 10) + ((c >> 31) << 15);
}

// ---- Texturing --------------------------------------------------------------------------

FN int g_wrap(int c, int size, uint mode, uint mn, uint mx) {
  if (mode == 0u) return c & (size - 1);
  if (mode == 1u) return c < 0 ? 0 : imin2(c, size - 1);
  if (mode == 2u) return c < (int)mn ? (int)mn : imin2(c, (int)mx);
  return (int)(((uint)c & mn) | mx);
}

// The texel at (x, y) of the texture's 1x grid, from GS memory at the current sub-sample.
FN uint g_tex_fetch_1x(GpuEnv e, int x, int y) {
  uint ux = (uint)g_wrap(x, 1 << e.tw, e.wms, e.minu, e.maxu) & 2047u;
  uint uy = (uint)g_wrap(y, 1 << e.th, e.wmt, e.minv, e.maxv) & 2047u;
  uint v = 0u;
  switch (e.tpsm) {
    case G_PSMCT24:
      v = g_px_read(G_PSMCT24, e.tbp, e.tbw, ux, uy);
      if ((e.flags & EF_AEM) != 0u && v == 0u) return v;
      return v + (e.ta0 << 24);
    case G_PSMCT16:
    case G_PSMCT16S:
      v = g_px_read(e.tpsm, e.tbp, e.tbw, ux, uy);
      return g_c16to32(v, (e.flags & EF_AEM) != 0u, e.ta0, e.ta1);
    case G_PSMT8:
    case G_PSMT8H:
      v = g_px_read(e.tpsm, e.tbp, e.tbw, ux, uy);
      return PAL(e.pal + v);
    case G_PSMT4:
    case G_PSMT4HL:
    case G_PSMT4HH:
      v = g_px_read(e.tpsm, e.tbp, e.tbw, ux, uy);
      return PAL(e.pal + (((e.csa & 15u) * 16u + v) & 255u));
    default:
      return g_px_read(G_PSMCT32, e.tbp, e.tbw, ux, uy);
  }
}

// Integer division rounding toward minus infinity (b > 0).
FN int g_fdiv(int a, int b) {
  int q = a / b;
  if (a % b != 0 && a < 0) q -= 1;
  return q;
}

// The fineness of the texel grid: a replacement's k, S for a texture drawn at internal
// resolution, else 1.
FN int g_tex_grid(GpuEnv e) {
  if (e.rep != 0u) {
    GpuRep r = REP(e.rep - 1u);
    return imax2((int)r.k, 1);
  }
  if (HD_S > 1u && (e.flags & EF_HDTEX) != 0u) return (int)HD_S;
  return 1;
}

// The texel at (X, Y) of the k times finer grid.
FN uint g_tex_texel(GpuEnv e, int X, int Y, int k) {
  int x = g_fdiv(X, k);
  int y = g_fdiv(Y, k);
  int fx = X - x * k;
  int fy = Y - y * k;
  uint saved = G_SUB;
  uint c = 0u;
  if (e.rep != 0u) {
    GpuRep r = REP(e.rep - 1u);
    int lx = (g_wrap(x, 1 << e.tw, e.wms, e.minu, e.maxu) & 2047) - (int)r.sx;
    int ly = (g_wrap(y, 1 << e.th, e.wmt, e.minv, e.maxv) & 2047) - (int)r.sy;
    if (lx >= 0 && lx < (int)r.uw && ly >= 0 && ly < (int)r.uh)
      return REPTEX(r.off + (uint)(ly * k + fy) * r.w + (uint)(lx * k + fx));
    G_SUB = 0u;
  } else {
    G_SUB = (uint)(fy * k + fx);
  }
  c = g_tex_fetch_1x(e, x, y);
  G_SUB = saved;
  return c;
}

// The texture's colour at texel coordinates (u, v) of the 1x grid.
FN uint g_tex_sample(GpuEnv e, bool lin, float u, float v) {
  int k = g_tex_grid(e);
  float fu = u * (float)k;
  float fv = v * (float)k;
  if (lin) {
    fu = fu - 0.5f;
    fv = fv - 0.5f;
  }
  float bu = FLOORF(fu);
  float bv = FLOORF(fv);
  int x0 = g_ftoi(bu);
  int y0 = g_ftoi(bv);
  float fx = fu - bu;
  float fy = fv - bv;
  uint c[4] = {0u, 0u, 0u, 0u};
  int taps = lin ? 4 : 1;
  LOOP for (int t = 0; t < taps; t++) {
    c[t] = g_tex_texel(e, x0 + (t & 1), y0 + (t >> 1), k);
  }
  if (!lin) return c[0];
  uint res = 0u;
  LOOP for (uint sh = 0u; sh < 32u; sh += 8u) {
    float c0 = (float)((c[0] >> sh) & 255u);
    float c1 = (float)((c[1] >> sh) & 255u);
    float c2 = (float)((c[2] >> sh) & 255u);
    float c3 = (float)((c[3] >> sh) & 255u);
    float top = c0 * (1.0f - fx) + c1 * fx;
    float bottom = c2 * (1.0f - fx) + c3 * fx;
    res = res | ((uint)g_chan(top * (1.0f - fy) + bottom * fy + 0.5f) << sh);
  }
  return res;
}

// The texture function.
FN void g_shade(GpuEnv e, bool lin, INOUT(int) r, INOUT(int) g, INOUT(int) b, INOUT(int) a, float u, float v) {
  uint t = g_tex_sample(e, lin, u, v);
  int tr = (int)(t & 255u);
  int tg = (int)((t >> 8) & 255u);
  int tb = (int)((t >> 16) & 255u);
  int ta = (int)(t >> 24);
  bool tcc = (e.flags & EF_TCC) != 0u;
  if (e.tfx == 0u) {
    r = imin2(255, (r * tr) >> 7);
    g = imin2(255, (g * tg) >> 7);
    b = imin2(255, (b * tb) >> 7);
    if (tcc) a = imin2(255, (a * ta) >> 7);
  } else if (e.tfx == 1u) {
    r = tr;
    g = tg;
    b = tb;
    if (tcc) a = ta;
  } else {
    r = imin2(255, ((r * tr) >> 7) + a);
    g = imin2(255, ((g * tg) >> 7) + a);
    b = imin2(255, ((b * tb) >> 7) + a);
    if (tcc) a = e.tfx == 2u ? imin2(255, a + ta) : ta;
  }
}

// ---- The pixel pipeline -----------------------------------------------------------------

// The stored frame pixel widened to 32 bits, for the destination alpha test and blending.
FN uint g_dest_color(GpuEnv e, uint x, uint y) {
  uint d = g_px_read(e.fpsm, e.fbp, e.fbw, x, y);
  if (is16fmt(e.fpsm)) return g_c16to32(d, false, 0u, 0x80u);
  if (e.fpsm == G_PSMCT24) return d | 0x80000000u;
  return d;
}

// One blended channel: ((A - B) x C >> 7) + D with A, B, D chosen by their codes.
FN int g_blend_ch(GpuEnv e, int s, int d, int cv) {
  int va = e.ba == 0u ? s : (e.ba == 1u ? d : 0);
  int vb = e.bb == 0u ? s : (e.bb == 1u ? d : 0);
  int vd = e.bd == 0u ? s : (e.bd == 1u ? d : 0);
  return (((va - vb) * cv) >> 7) + vd;
}

FN int g_out_ch(GpuEnv e, int c) {
  if ((e.flags & EF_COLCLAMP) != 0u) return clamp255(c);
  return c & 255;
}

FN void g_put_pixel(GpuEnv e, uint x, uint y, uint z, int r, int g, int b, int a, int fog) {
  bool frame_on = (e.flags & EF_ZONLY) == 0u;
  bool z_on = (e.flags & EF_ZMSK) == 0u;
  bool rgbonly = false;

  // 1. Alpha test.
  if ((e.flags & EF_ATE) != 0u) {
    uint ua = (uint)a;
    bool ok = true;
    if (e.atst == 0u) ok = false;
    else if (e.atst == 2u) ok = ua < e.aref;
    else if (e.atst == 3u) ok = ua <= e.aref;
    else if (e.atst == 4u) ok = ua == e.aref;
    else if (e.atst == 5u) ok = ua >= e.aref;
    else if (e.atst == 6u) ok = ua > e.aref;
    else if (e.atst == 7u) ok = ua != e.aref;
    if (!ok) {
      if (e.afail == 0u) return;
      if (e.afail == 1u) {
        z_on = false;
      } else if (e.afail == 2u) {
        frame_on = false;
      } else {
        z_on = false;
        rgbonly = true;
      }
    }
  }

  // 2. Depth test.
  if ((e.flags & EF_ZTE) != 0u) {
    uint zmax = 0xFFFFu;
    if (e.zpsm == G_PSMZ32) zmax = 0xFFFFFFFFu;
    else if (e.zpsm == G_PSMZ24) zmax = 0xFFFFFFu;
    z = umin2(z, zmax);
    if (e.ztst == 0u) return;
    if (e.ztst >= 2u) {
      uint old = g_px_read(e.zpsm, e.zbp, e.fbw, x, y);
      if (e.ztst == 2u && z < old) return;
      if (e.ztst == 3u && z <= old) return;
    }
  } else {
    z_on = false;
  }

  // 3. Destination alpha test.
  if ((e.flags & EF_DATE) != 0u) {
    uint want = (e.flags & EF_DATM) != 0u ? 1u : 0u;
    if ((g_dest_color(e, x, y) >> 31) != want) return;
  }

  // 4. The frame write.
  if (frame_on) {
    if ((e.flags & EF_FGE) != 0u) {
      int fr = (int)(e.fogcol & 255u);
      int fg = (int)((e.fogcol >> 8) & 255u);
      int fb = (int)((e.fogcol >> 16) & 255u);
      r = (r * fog + fr * (255 - fog)) >> 8;
      g = (g * fog + fg * (255 - fog)) >> 8;
      b = (b * fog + fb * (255 - fog)) >> 8;
    }
    if ((e.flags & EF_ABE) != 0u && !((e.flags & EF_PABE) != 0u && a < 0x80)) {
      uint d = g_dest_color(e, x, y);
      int cv = (int)e.fix;
      if (e.bc == 0u) cv = a;
      else if (e.bc == 1u) cv = (int)(d >> 24);
      r = g_blend_ch(e, r, (int)(d & 255u), cv);
      g = g_blend_ch(e, g, (int)((d >> 8) & 255u), cv);
      b = g_blend_ch(e, b, (int)((d >> 16) & 255u), cv);
    }
    uint colour = (uint)g_out_ch(e, r) + ((uint)g_out_ch(e, g) << 8) + ((uint)g_out_ch(e, b) << 16) +
                  (((uint)clamp255(a) | e.fba) << 24);
    uint mask = e.fbmsk;
    if (rgbonly) mask = mask | 0xFF000000u;
    if (is16fmt(e.fpsm)) {
      uint c16 = g_c32to16(colour);
      uint m16 = (g_c32to16(mask) | ((mask >> 31) << 15)) & 0xFFFFu;
      if (m16 != 0u) c16 = (c16 & ~m16) | (g_px_read(e.fpsm, e.fbp, e.fbw, x, y) & m16);
      g_px_write(e.fpsm, e.fbp, e.fbw, x, y, c16);
    } else {
      if (mask != 0u) colour = (colour & ~mask) | (g_px_read(G_PSMCT32, e.fbp, e.fbw, x, y) & mask);
      g_px_write(e.fpsm, e.fbp, e.fbw, x, y, colour);
    }
  }

  // 5. The Z write.
  if (z_on) g_px_write(e.zpsm, e.zbp, e.fbw, x, y, z);
}

// ---- Coverage ---------------------------------------------------------------------------

// True when (px, py) is on the inner side of the edge from (sx, sy) to (ex, ey), or on the
// edge itself when the edge owns its samples.
FN bool g_edge_in(int sx, int sy, int ex, int ey, int px, int py, bool tie, bool big) {
  uint dx = (uint)ex - (uint)sx;
  uint dy = (uint)ey - (uint)sy;
  uint rx = (uint)px - (uint)sx;
  uint ry = (uint)py - (uint)sy;
  if (big) {
    float fe = (float)(int)dx * (float)(int)ry - (float)(int)dy * (float)(int)rx;
    return fe > 0.0f || (fe == 0.0f && tie);
  }
  int ie = (int)(dx * ry - dy * rx);
  return ie > 0 || (ie == 0 && tie);
}

// Draws sample (X, Y) of the S times finer grid for primitive pi.
FN void g_raster_pixel(uint pi, uint X, uint Y) {
  GpuPrim p = PRIM(pi);
  uint S = HD_S;
  int x = (int)(X / S);
  int y = (int)(Y / S);
  uint sx = X - (X / S) * S;
  uint sy = Y - (Y / S) * S;
  if (x < p.x0 || x > p.x1 || y < p.y0 || y > p.y1) return;
  float offx = ((float)sx + 0.5f) / (float)S;
  float offy = ((float)sy + 0.5f) / (float)S;

  if (p.type == PT_TRIANGLE) {
    uint s16 = 16u * S;
    int px = (int)(((uint)x - (uint)p.ox) * s16 + 16u * sx + 8u);
    int py = (int)(((uint)y - (uint)p.oy) * s16 + 16u * sy + 8u);
    int ax = (int)((uint)p.vx0 * S);
    int ay = (int)((uint)p.vy0 * S);
    int bx = (int)((uint)p.vx1 * S);
    int by = (int)((uint)p.vy1 * S);
    int cx = (int)((uint)p.vx2 * S);
    int cy = (int)((uint)p.vy2 * S);
    bool big = (p.flags & PF_BIG) != 0u;
    if (!g_edge_in(bx, by, cx, cy, px, py, (p.flags & PF_TL0) != 0u, big)) return;
    if (!g_edge_in(cx, cy, ax, ay, px, py, (p.flags & PF_TL1) != 0u, big)) return;
    if (!g_edge_in(ax, ay, bx, by, px, py, (p.flags & PF_TL2) != 0u, big)) return;
  } else {
    float qx = (float)x + offx;
    float qy = (float)y + offy;
    if (!(qx >= p.f0[0] && qx < p.f0[2] && qy >= p.f0[1] && qy < p.f0[3])) return;
  }

  G_SUB = sy * S + sx;
  GpuEnv e = ENV(p.env);
  float dxp = (float)x + offx - p.ax;
  float dyp = (float)y + offy - p.ay;

  // Colour.
  int r = (int)(p.flatcol & 255u);
  int g = (int)((p.flatcol >> 8) & 255u);
  int b = (int)((p.flatcol >> 16) & 255u);
  int a = (int)(p.flatcol >> 24);
  if ((e.flags & EF_IIP) != 0u && p.type == PT_TRIANGLE) {
    r = g_chan(p.f0[0] + p.fdx[0] * dxp + p.fdy[0] * dyp);
    g = g_chan(p.f0[1] + p.fdx[1] * dxp + p.fdy[1] * dyp);
    b = g_chan(p.f0[2] + p.fdx[2] * dxp + p.fdy[2] * dyp);
    a = g_chan(p.f0[3] + p.fdx[3] * dxp + p.fdy[3] * dyp);
  }

  // Depth.
  uint z = p.z0;
  float zd = p.zdx * dxp + p.zdy * dyp;
  if (zd != 0.0f) {
    float zf = FLOORF(zd);
    if (zf < 0.0f) {
      z = (-zf >= (float)p.z0) ? 0u : p.z0 - (uint)(-zf);
    } else if (zf > 0.0f) {
      z = (zf >= (float)(0xFFFFFFFFu - p.z0)) ? 0xFFFFFFFFu : p.z0 + (uint)zf;
    }
  }

  int fog = g_chan(p.f0[7] + p.fdx[7] * dxp + p.fdy[7] * dyp);

  // Texture.
  if ((e.flags & EF_TEX) != 0u) {
    float s = p.f0[4] + p.fdx[4] * dxp + p.fdy[4] * dyp;
    float t = p.f0[5] + p.fdx[5] * dxp + p.fdy[5] * dyp;
    if (p.type == PT_TRIANGLE && (e.flags & EF_FST) == 0u) {
      float q = p.f0[6] + p.fdx[6] * dxp + p.fdy[6] * dyp;
      float iq = q == 0.0f ? 1.0f : 1.0f / q;
      s = s * iq * (float)(1 << e.tw);
      t = t * iq * (float)(1 << e.th);
    }
    g_shade(e, (e.flags & EF_LINEAR) != 0u, r, g, b, a, s, t);
  }

  g_put_pixel(e, (uint)x, (uint)y, z, r, g, b, a, fog);
}

// ---- Transfers and display --------------------------------------------------------------

// Pixel i of a w-wide host-to-local transfer, written to every sub-sample.
FN void g_xfer_pixel(uint dpsm, uint dbp, uint dbw, uint sx, uint sy, uint w, uint i, uint v) {
  if (w == 0u) return;
  uint x = (sx + i % w) & 2047u;
  uint y = (sy + i / w) & 2047u;
  uint n = HD_S * HD_S;
  LOOP for (uint k = 0u; k < n; k++) {
    G_SUB = k;
    g_px_write(dpsm, dbp, dbw, x, y, v);
  }
  G_SUB = 0u;
}

// The displayed colour at (x, y) of the picture, alpha 255; the host sets G_SUB.
FN uint g_display_pixel(uint fbp, uint fbw, uint psm, uint dbx, uint dby, uint x, uint y) {
  uint px = (dbx + x) & 2047u;
  uint py = (dby + y) & 2047u;
  if (psm == G_PSMCT32 || psm == G_PSMCT24) return VRAM_LD(g_addr32(fbp, fbw, px, py, 0u)) | 0xFF000000u;
  return g_c16to32(g_px_read(psm, fbp, fbw, px, py), false, 0u, 0x80u) | 0xFF000000u;
}

#endif  // GSGPU_SHARED_FUNCS
