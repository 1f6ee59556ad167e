// Primitive set-up: the vertex queue, the drawing state of the selected context and the
// hand-off of each primitive to the software rasteriser or a GPU backend.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/dma.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/work_share.h"
#include "runtime/gpu/renderer.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/texcache.h"

namespace gm3 {
namespace {

constexpr int kVerticesNeeded[8] = {1, 2, 2, 3, 3, 3, 2, 1};

uint64_t g_handed_on = 0;

float bits_to_float(uint32_t b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

bool env_on(const char* name) { return std::getenv(name) != nullptr; }

uint64_t effective_prim() {
  const GsState& gs = g_gs;
  if (gs.regs[gsreg::kPrmodecont] & 1) return gs.regs[gsreg::kPrim];
  return (gs.regs[gsreg::kPrmode] & ~7ull) | (gs.regs[gsreg::kPrim] & 7);
}

GsVertex make_vertex(uint64_t value, bool has_fog, uint32_t ctxt) {
  const GsState& gs = g_gs;
  GsVertex v{};
  const uint64_t off = gs.regs[gsreg::kXyoffset1 + ctxt];
  const int32_t dx = static_cast<int32_t>(value & 0xFFFF) - static_cast<int32_t>(off & 0xFFFF);
  const int32_t dy = static_cast<int32_t>((value >> 16) & 0xFFFF) - static_cast<int32_t>((off >> 32) & 0xFFFF);
  v.x = static_cast<float>(dx) / 16.0f;
  v.y = static_cast<float>(dy) / 16.0f;
  v.z = has_fog ? static_cast<uint32_t>((value >> 32) & 0xFFFFFF) : static_cast<uint32_t>(value >> 32);
  v.fog = has_fog ? static_cast<uint32_t>(value >> 56) : gs.fog;
  v.r = gs.rgbaq & 0xFF;
  v.g = (gs.rgbaq >> 8) & 0xFF;
  v.b = (gs.rgbaq >> 16) & 0xFF;
  v.a = (gs.rgbaq >> 24) & 0xFF;
  const uint32_t sb = static_cast<uint32_t>(gs.st), tb = static_cast<uint32_t>(gs.st >> 32);
  const uint32_t qb = static_cast<uint32_t>(gs.rgbaq >> 32);
  v.s = (sb & 0x7FFFFFFF) > 0x7F7FFFFF ? 0.0f : bits_to_float(sb);
  v.t = (tb & 0x7FFFFFFF) > 0x7F7FFFFF ? 0.0f : bits_to_float(tb);
  v.q = (qb & 0x7FFFFFFF) > 0x7F7FFFFF ? 1.0f : bits_to_float(qb);
  v.u = static_cast<float>(gs.uv & 0x3FFF) / 16.0f;
  v.v = static_cast<float>((gs.uv >> 16) & 0x3FFF) / 16.0f;
  return v;
}

void advance_queue(uint32_t type) {
  GsState& gs = g_gs;
  switch (type) {
    case 2:
      gs.vertices[0] = gs.vertices[1];
      gs.vertex_count = 1;
      return;
    case 4:
      gs.vertices[0] = gs.vertices[1];
      gs.vertices[1] = gs.vertices[2];
      gs.vertex_count = 2;
      return;
    case 5:
      gs.vertices[1] = gs.vertices[2];
      gs.vertex_count = 2;
      return;
    default: gs.vertex_count = 0; return;
  }
}

// The units a primitive takes from the frame's work share: its set-up by its kind, each page and
// row of its clipped box, and each pixel it covers inside that box by the path it takes (a triangle
// its area and its edges, a sprite its box, a line its longer side, a point one; those of the
// rows where the loops may hand pixels back at the one-pixel loop's rate).
uint64_t gs_primitive_units(const RasterPrim& p, int64_t bx0, int64_t bx1, int64_t by0, int64_t by1) {
  if (bx1 < bx0 || by1 < by0) return raster_setup_units(p);
  // The pages its box stamps (at most those of 64 x 32 pixels), in the frame and the depth buffer.
  const uint64_t pages = static_cast<uint64_t>((bx1 >> 6) - (bx0 >> 6) + 1) * static_cast<uint64_t>((by1 >> 5) - (by0 >> 5) + 1);
  const uint64_t buffers = (p.zonly ? 0 : 1) + (p.zte && !p.zmsk ? 1 : 0);
  const uint64_t setup = raster_setup_units(p) + pages * buffers * kGsPageUnits;
  const GsVertex* v = p.vertices;
  const uint64_t w = static_cast<uint64_t>(bx1 - bx0 + 1), h = static_cast<uint64_t>(by1 - by0 + 1);
  uint64_t pixels = 1;
  if (p.type >= 3 && p.type <= 5) {
    const double cross = (static_cast<double>(v[1].x) - v[0].x) * (static_cast<double>(v[2].y) - v[0].y) -
                         (static_cast<double>(v[2].x) - v[0].x) * (static_cast<double>(v[1].y) - v[0].y);
    const double area = std::isnan(cross) ? 0.0 : std::fabs(cross) / 2;
    pixels = std::min<uint64_t>(w * h, static_cast<uint64_t>(std::min(area, 1e12)) + w + h);
  } else if (p.type == 6) {
    // The pixels whose centres lie inside it, as the rasteriser finds them.
    auto limit = [](float f) { return std::isnan(f) ? 0.0 : std::clamp(static_cast<double>(f), -1e9, 1e9); };
    const int64_t c0 = std::max<int64_t>(static_cast<int64_t>(std::ceil(limit(std::fmin(v[0].x, v[1].x)) - 0.5)), p.scax0);
    const int64_t c1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(limit(std::fmax(v[0].x, v[1].x)) - 0.5)) - 1, p.scax1);
    const int64_t r0 = std::max<int64_t>(static_cast<int64_t>(std::ceil(limit(std::fmin(v[0].y, v[1].y)) - 0.5)), p.scay0);
    const int64_t r1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(limit(std::fmax(v[0].y, v[1].y)) - 0.5)) - 1, p.scay1);
    if (c1 < c0 || r1 < r0) return setup;
    const uint64_t sw = static_cast<uint64_t>(c1 - c0 + 1), sh = static_cast<uint64_t>(r1 - r0 + 1);
    return setup + sh * raster_row_units(p) + raster_pixel_charge(p).of(sw * sh, sw);
  } else if (p.type == 1 || p.type == 2) {
    pixels = std::max(w, h);
  }
  return setup + h * raster_row_units(p) + raster_pixel_charge(p).of(pixels, w);
}

uint32_t used_vertices(uint32_t type) { return type >= 3 && type <= 5 ? 3 : (type >= 1 && type <= 6 ? 2 : 1); }

// GM3_DRAWHIST: per-frame histogram of drawing states by estimated pixels.
void count_draw_histogram(const RasterPrim& p, uint64_t alpha) {
  static const bool on = env_on("GM3_DRAWHIST");
  if (!on) return;
  static std::map<std::string, std::pair<uint64_t, uint64_t>> hist;
  static uint64_t last_report = 0;
  const GsState& gs = g_gs;
  const uint32_t n = p.type <= 2 ? 1 : std::min<uint32_t>(static_cast<uint32_t>(gs.vertex_count), 3);
  float x0 = p.vertices[0].x, x1 = x0, y0 = p.vertices[0].y, y1 = y0;
  for (uint32_t k = 1; k < n; ++k) {
    x0 = std::min(x0, p.vertices[k].x); x1 = std::max(x1, p.vertices[k].x);
    y0 = std::min(y0, p.vertices[k].y); y1 = std::max(y1, p.vertices[k].y);
  }
  const double w = x1 - x0, h = y1 - y0;
  uint64_t est = (w > 0 && h > 0 && std::isfinite(w * h)) ? static_cast<uint64_t>(std::min(w * h, 1e18)) : 0;
  if (p.type != 6) est /= 2;
  char key[160];
  std::snprintf(key, sizeof key, "t%u tex%d psm%02X lin%d tfx%u abe%d(%llX) ate%d/%u date%d zte%d/%u zm%d fpsm%02X msk%d fge%d",
                p.type, p.tme, p.tme ? p.tpsm : 0, p.tme ? p.linear : 0, p.tfx, p.abe,
                static_cast<unsigned long long>(p.abe ? alpha & 0xFFFFFFFFFFull : 0), p.ate, p.atst, p.date, p.zte, p.ztst,
                p.zmsk, p.fpsm, p.fbmsk != 0, p.fge);
  auto& slot = hist[key];
  slot.first += 1;
  slot.second += est;
  const uint64_t frame = vsync_frame();
  if (frame < last_report + 300) return;
  std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> rows(hist.begin(), hist.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    if (a.second.second != b.second.second) return a.second.second > b.second.second;
    return a.first > b.first;
  });
  log_printf("--- draw histogram (frame %u) ---", static_cast<unsigned>(frame));
  for (size_t k = 0; k < rows.size() && k < 12; ++k)
    log_printf("  %10llu px  %s  draws=%llu", static_cast<unsigned long long>(rows[k].second.second), rows[k].first.c_str(),
               static_cast<unsigned long long>(rows[k].second.first));
  hist.clear();
  last_report = frame;
}

// GM3_GSLOG: every primitive of one frame.
void log_primitive(const RasterPrim& p, uint64_t alpha) {
  static const char* frame_text = std::getenv("GM3_GSLOG");
  static const long long frame = frame_text ? std::atoll(frame_text) : -1;
  if (frame < 0 || vsync_frame() != static_cast<uint64_t>(frame)) return;
  const GsVertex& v0 = p.vertices[0];
  const GsVertex& v1 = p.vertices[1];
  log_printf("prim t=%u tex=%d psm=%02X tbp=%u tbw=%u tw=%u th=%u tfx=%u tcc=%u fst=%d abe=%d alpha=%llX ate=%d atst=%u "
             "aref=%u afail=%u zte=%d fb=%u/%u psm%02X msk=%08X sc=%d,%d-%d,%d v0=(%.1f,%.1f) v1=(%.1f,%.1f) "
             "rgba=%d,%d,%d,%d uv0=(%.1f,%.1f) uv1=(%.1f,%.1f)",
             p.type, p.tme, p.tpsm, p.tbp, p.tbw, p.tw, p.th, p.tfx, p.tcc, p.fst, p.abe,
             static_cast<unsigned long long>(alpha), p.ate, p.atst, p.aref, p.afail, p.zte, p.fbp, p.fbw, p.fpsm, p.fbmsk,
             static_cast<int>(p.scax0), static_cast<int>(p.scay0), static_cast<int>(p.scax1), static_cast<int>(p.scay1),
             v0.x, v0.y, v1.x, v1.y, static_cast<int>(v1.r), static_cast<int>(v1.g), static_cast<int>(v1.b),
             static_cast<int>(v1.a), v0.u, v0.v, v1.u, v1.v);
}

GpuEnv make_gpu_env(const RasterPrim& p) {
  GpuEnv e{};
  e.fbp = p.fbp; e.fbw = p.fbw; e.fpsm = p.fpsm; e.fbmsk = p.fbmsk; e.zbp = p.zbp; e.zpsm = p.zpsm;
  uint32_t f = 0;
  if (p.zmsk) f |= EF_ZMSK;
  if (p.ate) f |= EF_ATE;
  if (p.date) f |= EF_DATE;
  if (p.datm) f |= EF_DATM;
  if (p.zte) f |= EF_ZTE;
  if (p.abe) f |= EF_ABE;
  if (p.pabe) f |= EF_PABE;
  if (p.colclamp) f |= EF_COLCLAMP;
  if (p.fge) f |= EF_FGE;
  if (p.iip) f |= EF_IIP;
  if (p.zonly) f |= EF_ZONLY;
  if (p.tme) {
    f |= EF_TEX;
    if (p.fst) f |= EF_FST;
    if (p.linear) f |= EF_LINEAR;
    if (p.tcc) f |= EF_TCC;
    if (p.aem) f |= EF_AEM;
    e.tbp = p.tbp; e.tbw = p.tbw; e.tpsm = p.tpsm; e.tw = p.tw; e.th = p.th; e.tfx = p.tfx; e.csa = p.csa;
    e.wms = p.wms; e.wmt = p.wmt; e.minu = p.minu; e.maxu = p.maxu; e.minv = p.minv; e.maxv = p.maxv;
    e.ta0 = p.ta0; e.ta1 = p.ta1;
  }
  e.flags = f;
  e.atst = p.atst; e.aref = p.aref; e.afail = p.afail; e.ztst = p.ztst;
  e.ba = p.blend_a; e.bb = p.blend_b; e.bc = p.blend_c; e.bd = p.blend_d; e.fix = p.fix; e.fba = p.fba;
  e.fogcol = p.fogcol & 0xFFFFFF;
  return e;
}

}  // namespace

int gs_draw_primitive(uint64_t value, bool has_fog, bool kick) {
  GsState& gs = g_gs;
  const uint64_t prim = effective_prim();
  const uint32_t ctxt = (prim >> 9) & 1;
  const uint32_t type = prim & 7;
  if (gs.vertex_count < 0 || gs.vertex_count > 2) gs.vertex_count = 0;
  gs.vertices[gs.vertex_count++] = make_vertex(value, has_fog, ctxt);
  if (gs.vertex_count < kVerticesNeeded[type]) return gs.vertex_count;
  if (!kick) {
    advance_queue(type);
    return gs.vertex_count;
  }

  const uint64_t tex0 = gs.regs[gsreg::kTex0_1 + ctxt], tex1 = gs.regs[gsreg::kTex1_1 + ctxt];
  const uint64_t clamp = gs.regs[gsreg::kClamp1 + ctxt], scissor = gs.regs[gsreg::kScissor1 + ctxt];
  const uint64_t alpha = gs.regs[gsreg::kAlpha1 + ctxt], test = gs.regs[gsreg::kTest1 + ctxt];
  const uint64_t fba = gs.regs[gsreg::kFba1 + ctxt], frame = gs.regs[gsreg::kFrame1 + ctxt];
  const uint64_t zbuf = gs.regs[gsreg::kZbuf1 + ctxt], texa = gs.regs[gsreg::kTexa];

  RasterPrim p{};
  p.fbp = static_cast<uint32_t>(frame & 0x1FF) * 32;
  p.fbw = (frame >> 16) & 0x3F ? (frame >> 16) & 0x3F : 1;
  p.fpsm = (frame >> 24) & 0x3F;
  p.fbmsk = static_cast<uint32_t>(frame >> 32);
  p.zbp = static_cast<uint32_t>(zbuf & 0x1FF) * 32;
  p.zpsm = 0x30 | ((zbuf >> 24) & 0xF);
  p.zmsk = (zbuf >> 32) & 1;
  p.scax0 = scissor & 0x7FF;
  p.scax1 = (scissor >> 16) & 0x7FF;
  p.scay0 = (scissor >> 32) & 0x7FF;
  p.scay1 = (scissor >> 48) & 0x7FF;
  p.atst = (test >> 1) & 7;
  p.aref = (test >> 4) & 0xFF;
  p.afail = (test >> 12) & 3;
  p.date = (test >> 14) & 1;
  p.datm = (test >> 15) & 1;
  p.ztst = (test >> 17) & 3;
  p.pabe = gs.regs[gsreg::kPabe] & 1;
  p.colclamp = gs.regs[gsreg::kColclamp] & 1;
  p.blend_a = alpha & 3;
  p.blend_b = (alpha >> 2) & 3;
  p.blend_c = (alpha >> 4) & 3;
  p.blend_d = (alpha >> 6) & 3;
  p.fix = (alpha >> 32) & 0xFF;
  p.fba = (fba & 1) ? 0x80 : 0;
  p.fge = (prim >> 5) & 1;
  p.iip = (prim >> 3) & 1;
  p.fogcol = static_cast<uint32_t>(gs.regs[gsreg::kFogcol]);
  p.tme = (prim >> 4) & 1;
  p.fst = (prim >> 8) & 1;
  p.linear = (tex1 >> 5) & 1;
  p.tbp = tex0 & 0x3FFF;
  p.tbw = (tex0 >> 14) & 0x3F ? (tex0 >> 14) & 0x3F : 1;
  p.tpsm = (tex0 >> 20) & 0x3F;
  p.tw = std::min<uint32_t>((tex0 >> 26) & 0xF, 10);
  p.tex_row_drop = 0;
  p.th = std::min<uint32_t>((tex0 >> 30) & 0xF, 10);
  p.tcc = (tex0 >> 34) & 1;
  p.tfx = (tex0 >> 35) & 3;
  p.csa = (tex0 >> 56) & 0x1F;
  p.wms = clamp & 3;
  p.wmt = (clamp >> 2) & 3;
  p.minu = (clamp >> 4) & 0x3FF;
  p.maxu = (clamp >> 14) & 0x3FF;
  p.minv = (clamp >> 24) & 0x3FF;
  p.maxv = (clamp >> 34) & 0x3FF;
  p.ta0 = texa & 0xFF;
  p.ta1 = (texa >> 32) & 0xFF;
  p.aem = (texa >> 15) & 1;
  p.type = static_cast<uint8_t>(type);
  std::memcpy(p.vertices, gs.vertices, sizeof p.vertices);

  // Alpha test and its fail modes.
  const bool ate = test & 1;
  bool skip = false;
  p.ate = ate;
  if (ate && p.atst == 1) {
    p.ate = 0;
  } else if (ate && p.atst == 0) {
    p.ate = 0;
    switch (p.afail) {
      case 0: skip = true; break;
      case 1: p.zmsk = 1; break;
      case 2: p.zonly = 1; break;
      default:
        p.zmsk = 1;
        p.fbmsk |= 0xFF000000u;
        break;
    }
  }
  // Blending that reduces to the source colour is off.
  const bool abe_bit = (prim >> 6) & 1;
  const bool source_only = (p.blend_a == p.blend_b && p.blend_d == 0) ||
                           (p.blend_a == 0 && p.blend_b == 1 && p.blend_c == 2 && p.fix == 128 && p.blend_d == 1);
  p.abe = abe_bit && !source_only;
  p.zte = (test >> 16) & 1;
  if (p.ztst == 1 && p.zmsk) p.zte = 0;

  // Pages the primitive writes, for the hazard checks of transfers, CLUT loads and the cache.
  const uint32_t n = used_vertices(type);
  float lx = p.vertices[0].x, hx = lx, ly = p.vertices[0].y, hy = ly;
  for (uint32_t k = 1; k < n; ++k) {
    lx = std::fmin(lx, p.vertices[k].x); hx = std::fmax(hx, p.vertices[k].x);
    ly = std::fmin(ly, p.vertices[k].y); hy = std::fmax(hy, p.vertices[k].y);
  }
  auto limit = [](float f) { return std::isnan(f) ? 0.0 : std::clamp(static_cast<double>(f), -1e9, 1e9); };
  const int64_t bx0 = std::max<int64_t>(static_cast<int64_t>(std::floor(limit(lx))), p.scax0);
  const int64_t bx1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(limit(hx))), p.scax1);
  const int64_t by0 = std::max<int64_t>(static_cast<int64_t>(std::floor(limit(ly))), p.scay0);
  const int64_t by1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(limit(hy))), p.scay1);

  // A primitive the alpha test drops whole still costs its set-up, and is not drawn.
  ++gs.prims_drawn;
  static const bool no_draw = env_on("GM3_NODRAW");
  if (skip) work_take(kGsDroppedPrimitiveUnits, "the GS's drawing");
  if (skip || no_draw) {
    advance_queue(type);
    return gs.vertex_count;
  }

  // The texture, looked up and decoded by the cache over the blocks the primitive reaches (the
  // look-up may wait for the rasteriser); each takes its own units. A look-up or decode the share
  // cannot give leaves the primitive undrawn.
  TexCacheEntry* entry = nullptr;
  if (p.tme && !gs.gpu_alone) {
    if (!tex_cache_lookup(tex0, texa, &p)) {
      advance_queue(type);
      return gs.vertex_count;
    }
    entry = tex_cache_current();
    if (entry && !tex_cache_decode_region(entry, p.vertices, type, p.fst, p.wms, p.wmt, p.minu, p.maxu, p.minv, p.maxv)) {
      advance_queue(type);
      return gs.vertex_count;
    }
  }

  // The drawing takes its units from the frame's work share here, right before it runs (after
  // the texture's work, which took its own), on the thread that gives the GS its work (the
  // rasteriser's workers take nothing), by its kind and by the pixels it covers on the path they
  // take; the GPU backends' drawing takes the same. Once the share is spent the frame's later
  // primitives are drawn by neither.
  if (!work_take(gs_primitive_units(p, bx0, bx1, by0, by1), "the GS's drawing")) {
    advance_queue(type);
    return gs.vertex_count;
  }

  ++g_handed_on;
  if (gs.gpu_active) {
    gpu_queue_primitive(make_gpu_env(p), gs.clut, gs.clut_hash, type, gs.vertices, p.scax0, p.scay0, p.scax1, p.scay1);
    if (gs.gpu_alone) {
      advance_queue(type);
      return gs.vertex_count;
    }
  }

  if (bx1 >= bx0 && by1 >= by0) {
    const uint32_t x0 = static_cast<uint32_t>(bx0), y0 = static_cast<uint32_t>(by0);
    const uint32_t w = static_cast<uint32_t>(bx1 - bx0 + 1), h = static_cast<uint32_t>(by1 - by0 + 1);
    if (!p.zonly) {
      gs_stamp_drawn_rect(++gs.draw_seq, p.fpsm, p.fbp, p.fbw, x0, y0, w, h);
    }
    if (p.zte && !p.zmsk) {
      gs_stamp_drawn_rect(++gs.draw_seq, p.zpsm, p.zbp, p.fbw, x0, y0, w, h);
    }
  }
  count_draw_histogram(p, alpha);
  log_primitive(p, alpha);
  if (raster_worker_count() > 0) raster_ring_push(p);
  else rasterise_band(p);
  advance_queue(type);
  return gs.vertex_count;
}

uint64_t gs_prims_handed_on() { return g_handed_on; }

void wait_rasteriser_idle() {
  g_gs.synced_seq = g_gs.draw_seq;
  raster_wait_idle();
  tex_cache_free_deferred();
}

}  // namespace gm3
