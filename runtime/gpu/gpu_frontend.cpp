// The GPU front end: GS primitives turned into GpuPrim records, environments and palettes
// shared over the frame, batches that a backend may rasterise tile by tile, the page
// bookkeeping that finds the hazards between them, transfers, and the hand-over of the frame.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/gpu/hd_textures.h"
#include "runtime/gpu/renderer.h"
#include "runtime/graphics/display.h"

namespace gm3 {
namespace {

constexpr uint64_t kHashStart = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;
// 128 tiles of 16 pixels in each direction cover the 2048 x 2048 drawing range.
constexpr uint32_t kTiles = 128 * 128;
constexpr int kStatsFrames = 600;
// Vertex coordinates beyond this many pixels (the GS set-up gives at most 4096) are no
// drawing: such primitives are dropped before any integer conversion.
constexpr double kCoordLimit = 32768.0;

struct FrontEnd {
  GpuFrame frame;
  // Each maps a hash to a position in one of the frame's vectors, so the maps have to be cleared
  // whenever those vectors are; a stale entry would point at another frame's record.
  IndexMap env_map, palette_map, rep_index;
  // 1 while the page's latest content came from drawing, or from a copy that read such a page; an
  // upload sets it to 0. Unlike the two arrays below, it survives both batches and frames.
  uint8_t page_hd[kGsPages] = {};
  // 0 when nothing in the current batch writes the page, else the writer's position in
  // batch_targets plus 1.
  int32_t page_writer[kGsPages] = {};
  uint8_t page_sampled[kGsPages] = {};
  // The pages with a mark in page_writer or page_sampled, each listed once, so the end of a batch
  // resets these and not the whole arrays.
  std::vector<uint16_t> touched_pages;
  // The combinations of frame and depth buffer that the current batch draws to, packed by
  // gpu_track_pages.
  std::vector<uint64_t> batch_targets;
  std::vector<uint64_t> bin_entries;  // primitive index << 32 | tile number
  std::vector<uint32_t> sort_counts;  // counting-sort work array, kept once allocated
  uint64_t frames = 0, prims = 0, batches = 0;
};

FrontEnd& fe() {
  // Allocated and never deleted, so no destructor runs at exit and code that still draws during
  // shutdown finds the state intact.
  static FrontEnd* state = new FrontEnd;  // lives to the process end
  return *state;
}

// ---- Pages ------------------------------------------------------------------------------

// Calls f(page) for each page of the inclusive rectangle in the buffer's geometry, after the
// coordinates are limited to 0..2047; stops early when f returns true, and returns whether
// it did.
template <class F>
bool any_page(uint32_t psm, uint32_t bp, uint32_t bw, int64_t x0, int64_t y0, int64_t x1, int64_t y1, F&& f) {
  if (x1 < x0 || y1 < y0) return false;
  // A rectangle wholly outside the range is not skipped but pulled to the border: 3000..3100
  // becomes 2047..2047 and reports that page. The limit also keeps the loops below short.
  auto limit = [](int64_t c) { return static_cast<uint32_t>(std::clamp<int64_t>(c, 0, 2047)); };
  uint32_t ws, hs;
  gs_page_shift(psm, &ws, &hs);
  // A buffer width of 0 counts as 1, so that rows of pages still follow one another.
  const uint32_t per_row = gs_pages_per_row(psm, bw ? bw : 1);
  const uint32_t base = bp / 32;
  // Page numbers beyond the end of memory wrap round to its start through the mask below, which
  // needs kGsPages to be a power of two. A wrapped rectangle may report a page twice, so callbacks
  // must bear repeats.
  const uint32_t c0 = limit(x0) >> ws, c1 = limit(x1) >> ws, r0 = limit(y0) >> hs, r1 = limit(y1) >> hs;
  for (uint32_t r = r0; r <= r1; ++r)
    for (uint32_t c = c0; c <= c1; ++c)
      if (f((base + r * per_row + c) & (kGsPages - 1))) return true;
  return false;
}

template <class F>
void each_page(uint32_t psm, uint32_t bp, uint32_t bw, int64_t x0, int64_t y0, int64_t x1, int64_t y1, F&& f) {
  any_page(psm, bp, bw, x0, y0, x1, y1, [&](uint32_t p) {
    f(p);
    return false;
  });
}

// The texels a texture's sampling can reach: 2^tw x 2^th, wider or taller up to the region
// limit for the region modes.
void texture_extent(const GpuEnv& e, int64_t* w, int64_t* h) {
  *w = int64_t{1} << std::min<uint32_t>(e.tw, 10);
  *h = int64_t{1} << std::min<uint32_t>(e.th, 10);
  // Region modes can reach texels beyond the nominal size: tw 8 gives 256, but maxu 300 makes it
  // 301. A smaller maxu does not shrink the extent.
  if (e.wms == 2 || e.wms == 3) *w = std::max<int64_t>(*w, int64_t{e.maxu} + 1);
  if (e.wmt == 2 || e.wmt == 3) *h = std::max<int64_t>(*h, int64_t{e.maxv} + 1);
}

template <class F>
bool any_texture_page(const GpuEnv& e, F&& f) {
  int64_t w, h;
  texture_extent(e, &w, &h);
  return any_page(e.tpsm, e.tbp, e.tbw, 0, 0, w - 1, h - 1, f);
}

void note_touched(FrontEnd& s, uint32_t page) {
  // Has to run before the caller sets its mark. Afterwards the page would look as if it were
  // listed already, and the end of the batch would leave the mark standing.
  if (s.page_writer[page] == 0 && !s.page_sampled[page]) s.touched_pages.push_back(static_cast<uint16_t>(page));
}

// ---- Records ----------------------------------------------------------------------------

bool is_indexed(uint32_t psm) {
  return psm == kPsmT8 || psm == kPsmT4 || psm == kPsmT8H || psm == kPsmT4HL || psm == kPsmT4HH;
}

uint32_t palette_offset(FrontEnd& s, const uint32_t clut[256], uint64_t clut_hash) {
  std::vector<uint32_t>& pal = s.frame.palette;
  // The hash only proposes a place; the 1,024 bytes are compared before it is used. On a hash
  // collision the new palette is appended and takes over the map entry, while offsets already
  // handed out stay valid.
  if (const uint32_t* at = s.palette_map.find(clut_hash))
    if (*at + 256 <= pal.size() && std::memcmp(pal.data() + *at, clut, 256 * 4) == 0) return *at;
  const uint32_t offset = static_cast<uint32_t>(pal.size());
  pal.insert(pal.end(), clut, clut + 256);
  s.palette_map.set(clut_hash, offset);
  return offset;
}

uint32_t colour_of(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  // Red ends in the lowest byte: r 0x11, g 0x22, b 0x33, a 0x44 gives 0x44332211. The masks drop
  // higher bits so that one channel can't spill into the next.
  return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24;
}
uint32_t colour_of(const GsVertex& v) { return colour_of(v.r, v.g, v.b, v.a); }

// Texture coordinates of a vertex in texels.
void vertex_texel(const GpuEnv& e, const GsVertex& v, float* u, float* t) {
  if (!(e.flags & EF_TEX)) {
    *u = *t = 0.0f;
  } else if (e.flags & EF_FST) {
    *u = v.u;
    *t = v.v;
  } else {
    // A q of 0 is taken as 1 to avoid the division by zero. With s 0.5, q 1 and tw 8 the result is
    // texel 128.
    const float inv = v.q == 0.0f ? 1.0f : 1.0f / v.q;
    *u = v.s * inv * static_cast<float>(1u << std::min<uint32_t>(e.tw, 10));
    *t = v.t * inv * static_cast<float>(1u << std::min<uint32_t>(e.th, 10));
  }
}

bool usable(const GsVertex& v) {
  // The finite test comes first because converting NaN or a value out of range to an integer is
  // undefined in C++, and the point, line, sprite and triangle code converts freely.
  return std::isfinite(v.x) && std::isfinite(v.y) && std::fabs(v.x) <= kCoordLimit && std::fabs(v.y) <= kCoordLimit;
}

struct Scissor {
  int64_t x0, y0, x1, y1;
  // All four borders belong to the scissor rectangle.
  bool inside(int64_t x, int64_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

void submit(const GpuEnv& env, const GpuPrim& p) {
  // Must come before the push: tracking may close the current batch because of a hazard with this
  // very primitive, which then has to land in the new batch, not the old one.
  gpu_track_pages(env, p.x0, p.y0, p.x1, p.y1);
  gpu_push_prim(p);
}

// A point record (also one step of a line).
void queue_point(const GpuEnv& env, uint32_t env_index, int32_t x, int32_t y, uint32_t colour, float u, float t,
                 uint32_t fog, uint32_t z) {
  // Zeroed, so every slope is 0 and the attributes stay constant over the single pixel.
  GpuPrim p{};
  p.type = PT_SPRITE;
  p.env = env_index;
  p.x0 = p.x1 = x;
  p.y0 = p.y1 = y;
  p.f0[0] = static_cast<float>(x);
  p.f0[1] = static_cast<float>(y);
  p.f0[2] = static_cast<float>(x) + 1.0f;
  p.f0[3] = static_cast<float>(y) + 1.0f;
  p.flatcol = colour;
  p.f0[4] = u;
  p.f0[5] = t;
  p.f0[7] = static_cast<float>(fog);
  p.z0 = z;
  submit(env, p);
}

void point(const GpuEnv& env, const GsVertex& v, const Scissor& sc) {
  const int64_t x = static_cast<int64_t>(v.x), y = static_cast<int64_t>(v.y);  // toward zero
  if (!sc.inside(x, y)) return;
  // Taken after the scissor test, so a rejected point leaves no environment record in the frame.
  const uint32_t index = gpu_env_index(env);
  float u, t;
  vertex_texel(env, v, &u, &t);
  queue_point(env, index, static_cast<int32_t>(x), static_cast<int32_t>(y), colour_of(v), u, t, v.fog, v.z);
}

void line(const GpuEnv& env, const GsVertex& a, const GsVertex& b, const Scissor& sc) {
  const uint32_t index = gpu_env_index(env);
  const float dx = b.x - a.x, dy = b.y - a.y;
  // One step for each whole pixel of the longer axis, and the end point is not drawn: (0,0) to
  // (4,2) gives n = 4 and the pixels (0,0), (1,0), (2,1), (3,1).
  int64_t n = static_cast<int64_t>(std::max(std::fabs(dx), std::fabs(dy)));
  if (n < 2) n = 1;
  float ua, ta, ub, tb;
  vertex_texel(env, a, &ua, &ta);
  vertex_texel(env, b, &ub, &tb);
  const bool gouraud = env.flags & EF_IIP;
  auto lerp = [](float from, float to, float f) { return from + (to - from) * f; };
  for (int64_t i = 0; i < n; ++i) {
    const float f = static_cast<float>(i) / static_cast<float>(n);
    const int64_t x = static_cast<int64_t>(a.x + dx * f), y = static_cast<int64_t>(a.y + dy * f);
    if (!sc.inside(x, y)) continue;
    // Without gouraud shading the whole line takes the second vertex's colour. Fog is also taken
    // from that vertex and not interpolated.
    uint32_t colour = colour_of(b);
    if (gouraud) {
      auto ch = [&](uint32_t from, uint32_t to) {
        return static_cast<uint32_t>(static_cast<int64_t>(lerp(static_cast<float>(from), static_cast<float>(to), f)));
      };
      colour = colour_of(ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a));
    }
    // Worked out in double because a float can't hold every 32-bit depth; the clamp keeps the
    // conversion below within range.
    const double zd = static_cast<double>(f) * (static_cast<double>(b.z) - static_cast<double>(a.z)) + a.z;
    const uint32_t z = static_cast<uint32_t>(std::clamp(zd, 0.0, 4294967295.0));
    queue_point(env, index, static_cast<int32_t>(x), static_cast<int32_t>(y), colour, lerp(ua, ub, f), lerp(ta, tb, f),
                b.fog, z);
  }
}

bool near_whole(float v) { return std::fabs(v - std::round(v)) <= 0.01f; }

void sprite(GpuEnv env, const GsVertex& a, const GsVertex& b, const Scissor& sc, int scale) {
  // The two corners may come in any order; a and b themselves stay as given, since texture
  // coordinates belong to them.
  const float lx = std::min(a.x, b.x), hx = std::max(a.x, b.x), ly = std::min(a.y, b.y), hy = std::max(a.y, b.y);
  // Pixels whose centres lie in [min, max).
  int64_t x0 = std::max<int64_t>(static_cast<int64_t>(std::ceil(lx - 0.5)), sc.x0);
  // For edges 10.25 and 12.5 the pixels are 10 and 11: their centres 10.5 and 11.5 lie inside,
  // while 12.5 sits on the excluded right edge.
  int64_t x1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(hx - 0.5)) - 1, sc.x1);
  int64_t y0 = std::max<int64_t>(static_cast<int64_t>(std::ceil(ly - 0.5)), sc.y0);
  int64_t y1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(hy - 0.5)) - 1, sc.y1);
  if (x1 < x0 || y1 < y0) return;
  float eu, ev, fu, fv;
  vertex_texel(env, a, &eu, &ev);
  vertex_texel(env, b, &fu, &fv);
  // A sprite of no width or height in the vertices gets slope 0 instead of a division by zero.
  const float gx = b.x - a.x != 0.0f ? (fu - eu) / (b.x - a.x) : 0.0f;
  const float hy_ = b.y - a.y != 0.0f ? (fv - ev) / (b.y - a.y) : 0.0f;
  if ((env.flags & EF_TEX) && (env.flags & EF_LINEAR) && std::fabs(gx - 1.0f) < 0.0001f &&
      std::fabs(hy_ - 1.0f) < 0.0001f) {
    // Texture position at the first pixel's centre, less half a texel. With a.x 10, x0 10 and eu 0
    // it is 0, a whole number, so linear filtering would return that one texel anyway; with eu 0.5
    // it is 0.5 and filtering stays on.
    const float p = (static_cast<float>(x0) + 0.5f - a.x) * gx + eu - 0.5f;
    const float q = (static_cast<float>(y0) + 0.5f - a.y) * hy_ + ev - 0.5f;
    // env is this function's own copy, and the flag must change before gpu_env_index below records
    // it. The test uses x0 and y0 before they are widened for higher scales.
    if (near_whole(p) && near_whole(q)) env.flags &= ~EF_LINEAR;  // texel-aligned 1:1: point sampling
  }
  if (scale >= 2) {
    // Every pixel the rectangle touches is visited at internal resolution.
    x0 = std::max<int64_t>(static_cast<int64_t>(std::floor(lx)), sc.x0);
    // With edges 10.75 and 12.25 the centre rule gives only pixel 11, this one 10 to 12, because
    // sub-samples of the outer pixels may lie inside.
    x1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(hx)) - 1, sc.x1);
    y0 = std::max<int64_t>(static_cast<int64_t>(std::floor(ly)), sc.y0);
    y1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(hy)) - 1, sc.y1);
    if (x1 < x0 || y1 < y0) return;
  }
  GpuPrim p{};
  p.type = PT_SPRITE;
  p.env = gpu_env_index(env);
  p.x0 = static_cast<int32_t>(x0);
  p.y0 = static_cast<int32_t>(y0);
  p.x1 = static_cast<int32_t>(x1);
  p.y1 = static_cast<int32_t>(y1);
  // The exact edges go along with the whole-pixel box, so the fraction lost in x0 to y1 is still
  // in the record.
  p.f0[0] = lx;
  p.f0[1] = ly;
  p.f0[2] = hx;
  p.f0[3] = hy;
  p.flatcol = colour_of(b);
  // The origin of the texture slopes is vertex a, not the upper left corner: eu and ev are a's
  // coordinates, and a mirrored sprite has a on its right or lower side.
  p.ax = a.x;
  p.ay = a.y;
  p.f0[4] = eu;
  p.f0[5] = ev;
  p.fdx[4] = gx;
  p.fdy[5] = hy_;
  p.f0[7] = static_cast<float>(b.fog);
  p.z0 = b.z;
  submit(env, p);
}

void triangle(GpuEnv env, const GsVertex& v1, const GsVertex& v2, const GsVertex& v3, const Scissor& sc, int scale) {
  // The filter switch is applied to textured triangles here; sprites keep the filtering their
  // environment asks for.
  if (gpu_texture_filtering() && (env.flags & EF_TEX)) env.flags |= EF_LINEAR;
  // Twice the signed area; its sign tells the winding on a screen whose y points down.
  const double area = static_cast<double>(v2.x - v1.x) * static_cast<double>(v3.y - v1.y) -
                      static_cast<double>(v3.x - v1.x) * static_cast<double>(v2.y - v1.y);
  if (area == 0.0 || !std::isfinite(area)) return;
  const GsVertex& A = v1;
  // Swapping two corners gives every triangle the same winding, which the edge flags and slopes
  // below rely on. A is v1 either way.
  const GsVertex& B = area > 0 ? v2 : v3;
  const GsVertex& C = area > 0 ? v3 : v2;
  const float min_x = std::min({A.x, B.x, C.x}), max_x = std::max({A.x, B.x, C.x});
  const float min_y = std::min({A.y, B.y, C.y}), max_y = std::max({A.y, B.y, C.y});
  const int64_t ox = static_cast<int64_t>(std::floor(min_x)), oy = static_cast<int64_t>(std::floor(min_y));
  const int64_t x0 = std::max<int64_t>(ox, sc.x0), y0 = std::max<int64_t>(oy, sc.y0);
  const int64_t x1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(max_x)), sc.x1);
  const int64_t y1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(max_y)), sc.y1);
  if (x1 < x0 || y1 < y0) return;

  GpuPrim p{};
  p.type = PT_TRIANGLE;
  p.env = gpu_env_index(env);
  p.x0 = static_cast<int32_t>(x0);
  p.y0 = static_cast<int32_t>(y0);
  p.x1 = static_cast<int32_t>(x1);
  p.y1 = static_cast<int32_t>(y1);
  p.ox = static_cast<int32_t>(ox);
  p.oy = static_cast<int32_t>(oy);
  auto sub = [](float c, int64_t origin) {
    // Sixteenths of a pixel from the origin, to keep the numbers small: 10.3 with origin 10 is 165
    // - 160 = 5.
    return static_cast<int32_t>(std::lround(static_cast<double>(c) * 16.0) - 16 * origin);
  };
  p.vx0 = sub(A.x, ox); p.vy0 = sub(A.y, oy);
  p.vx1 = sub(B.x, ox); p.vy1 = sub(B.y, oy);
  p.vx2 = sub(C.x, ox); p.vy2 = sub(C.y, oy);
  const int64_t largest = std::max<int64_t>({p.vx0, p.vy0, p.vx1, p.vy1, p.vx2, p.vy2, (x1 - ox) * 16, (y1 - oy) * 16});
  // The limit shrinks as the scale grows: 22000 sixteenths at 1x, 5500 at 4x, which is about 343
  // pixels.
  if (largest > 22000 / scale) p.flags |= PF_BIG;
  // Marks the edge opposite corner 0 as a left or top edge: it runs upward, or level to the right.
  // For (0,0), (1,0), (0,1) the level edge sets PF_TL2 and the rising one PF_TL1. With the other
  // winding the test would pick the wrong edges.
  if (p.vy2 < p.vy1 || (p.vy2 == p.vy1 && p.vx2 > p.vx1)) p.flags |= PF_TL0;
  if (p.vy0 < p.vy2 || (p.vy0 == p.vy2 && p.vx0 > p.vx2)) p.flags |= PF_TL1;
  if (p.vy1 < p.vy0 || (p.vy1 == p.vy0 && p.vx1 > p.vx0)) p.flags |= PF_TL2;
  // Flat colour comes from the last vertex as submitted, which after a swap is B and not C.
  p.flatcol = colour_of(v3);

  // Attribute planes relative to A.
  const double abs_area = std::fabs(area);
  const double bxa = static_cast<double>(B.x - A.x), bya = static_cast<double>(B.y - A.y);
  const double cxa = static_cast<double>(C.x - A.x), cya = static_cast<double>(C.y - A.y);
  auto plane = [&](int k, double pa, double pb, double pc) {
    p.f0[k] = static_cast<float>(pa);
    // Solves for the plane through the three corner values. For A (0,0), B (10,0), C (0,10) with
    // values 0, 10 and 20 the slopes are 100 / 100 = 1 to the right and 200 / 100 = 2 downward.
    p.fdx[k] = static_cast<float>(((pb - pa) * cya - (pc - pa) * bya) / abs_area);
    p.fdy[k] = static_cast<float>(((pc - pa) * bxa - (pb - pa) * cxa) / abs_area);
  };
  p.ax = A.x;
  p.ay = A.y;
  plane(0, A.r, B.r, C.r);
  plane(1, A.g, B.g, C.g);
  plane(2, A.b, B.b, C.b);
  plane(3, A.a, B.a, C.a);
  if (env.flags & EF_TEX) {
    if (env.flags & EF_FST) {
      plane(4, A.u, B.u, C.u);
      plane(5, A.v, B.v, C.v);
    } else {
      // s, t and q get planes of their own, neither divided nor scaled to texels: s / q is not
      // linear across the screen, so a division at the corners would bend the texture.
      plane(4, A.s, B.s, C.s);
      plane(5, A.t, B.t, C.t);
      plane(6, A.q, B.q, C.q);
    }
  }
  plane(7, A.fog, B.fog, C.fog);
  p.z0 = A.z;
  // Doubles hold all 32-bit depths exactly; unsigned differences would wrap when B or C is nearer
  // to zero than A.
  const double za = A.z, zb = B.z, zc = C.z;
  p.zdx = static_cast<float>(((zb - za) * cya - (zc - za) * bya) / abs_area);
  p.zdy = static_cast<float>(((zc - za) * bxa - (zb - za) * cxa) / abs_area);
  submit(env, p);
}

}  // namespace

// ---- Primitive conversion ---------------------------------------------------------------

uint32_t gpu_env_index(const GpuEnv& env) {
  FrontEnd& s = fe();
  uint32_t words[36];
  std::memcpy(words, &env, sizeof words);
  uint64_t h = kHashStart;
  for (uint32_t w : words) h = (h ^ w) * kHashPrime;
  // The bounds test and the full comparison make a hash collision harmless: the environment is
  // then appended as a new record. The comparison covers all bytes, so two records that differ
  // anywhere are kept apart.
  if (const uint32_t* at = s.env_map.find(h))
    if (*at < s.frame.envs.size() && std::memcmp(&s.frame.envs[*at], &env, sizeof env) == 0) return *at;
  const uint32_t index = static_cast<uint32_t>(s.frame.envs.size());
  s.frame.envs.push_back(env);
  s.env_map.set(h, index);
  return index;
}

void gpu_queue_primitive(const GpuEnv& in, const uint32_t clut[256], uint64_t clut_hash, uint32_t type,
                         const GsVertex vertices[3], uint32_t scax0, uint32_t scay0, uint32_t scax1, uint32_t scay1) {
  FrontEnd& s = fe();
  // A copy, because the HD flag, replacement and palette position must be filled in before the
  // environment is hashed and shared.
  GpuEnv env = in;
  const int scale = gpu_render_scale();
  const bool textured = env.flags & EF_TEX;
  if (scale >= 2 && textured && any_texture_page(env, [&](uint32_t page) { return s.page_hd[page] != 0; }))
    env.flags |= EF_HDTEX;
  if (textured) env.rep = dump_or_replace_texture(env, clut, s.frame.reps, s.rep_index);
  // Untextured or direct-colour environments always carry 0, so a palette that they don't use
  // can't split equal environments into separate records.
  env.pal = textured && is_indexed(env.tpsm) ? palette_offset(s, clut, clut_hash) : 0;

  // The scissor register's fields are 11 bits: nothing lies beyond 2047.
  const Scissor sc{std::min<uint32_t>(scax0, 2047), std::min<uint32_t>(scay0, 2047), std::min<uint32_t>(scax1, 2047),
                   std::min<uint32_t>(scay1, 2047)};
  switch (type & 7) {
    case 0:
    case 7:
      // Only the corners the type really uses are tested; leftover values in the others don't
      // matter.
      if (usable(vertices[0])) point(env, vertices[0], sc);
      return;
    case 1:
    case 2:
      if (usable(vertices[0]) && usable(vertices[1])) line(env, vertices[0], vertices[1], sc);
      return;
    case 6:
      if (usable(vertices[0]) && usable(vertices[1])) sprite(env, vertices[0], vertices[1], sc, scale);
      return;
    default:
      if (usable(vertices[0]) && usable(vertices[1]) && usable(vertices[2]))
        triangle(env, vertices[0], vertices[1], vertices[2], sc, scale);
      return;
  }
}

// ---- Batches and pages ------------------------------------------------------------------

void gpu_mark_target_pages(uint32_t psm, uint32_t bp, uint32_t bw, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           int32_t id) {
  FrontEnd& s = fe();
  each_page(psm, bp, bw, x0, y0, x1, y1, [&](uint32_t page) {
    note_touched(s, page);
    s.page_writer[page] = id;
    s.page_hd[page] = 1;
    mark_texture_page_written(page);
  });
}

void gpu_track_pages(const GpuEnv& e, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  FrontEnd& s = fe();
  const uint64_t key = uint64_t{e.fbp} | uint64_t{e.fbw} << 14 | uint64_t{e.fpsm} << 20 | uint64_t{e.zbp} << 26 |
                       uint64_t{e.zpsm & 15} << 40;
  const bool frame_on = !(e.flags & EF_ZONLY), z_on = e.flags & EF_ZTE, textured = e.flags & EF_TEX;
  const bool box = x1 >= x0 && y1 >= y0;
  int32_t id = 0;
  // On a hazard the first pass closes the batch, which empties batch_targets. The second pass is
  // needed to enter the key again and get a valid id, and it goes on whatever it finds.
  for (int pass = 0; pass < 2; ++pass) {
    const auto found = std::find(s.batch_targets.begin(), s.batch_targets.end(), key);
    // Counted from 1, since 0 in page_writer stands for no writer.
    id = static_cast<int32_t>(found - s.batch_targets.begin()) + 1;
    if (found == s.batch_targets.end()) s.batch_targets.push_back(key);
    auto target_clash = [&](uint32_t page) {
      // Drawing again to a page with the same combination of buffers is no clash: order within a
      // tile is kept. Another combination, or a page sampled earlier in the batch, is.
      return s.page_sampled[page] || (s.page_writer[page] != 0 && s.page_writer[page] != id);
    };
    const bool hazard =
        (textured && any_texture_page(e, [&](uint32_t page) { return s.page_writer[page] != 0; })) ||
        (frame_on && box && any_page(e.fpsm, e.fbp, e.fbw, x0, y0, x1, y1, target_clash)) ||
        (z_on && box && any_page(e.zpsm, e.zbp, e.fbw, x0, y0, x1, y1, target_clash));
    if (!hazard || pass == 1) break;
    gpu_flush_batch();
  }
  if (frame_on) gpu_mark_target_pages(e.fpsm, e.fbp, e.fbw, x0, y0, x1, y1, id);
  if (z_on) gpu_mark_target_pages(e.zpsm, e.zbp, e.fbw, x0, y0, x1, y1, id);
  if (textured) {
    any_texture_page(e, [&](uint32_t page) {
      note_touched(s, page);
      s.page_sampled[page] = 1;
      return false;
    });
  }
}

void gpu_push_prim(const GpuPrim& prim) {
  FrontEnd& s = fe();
  // Counts over the whole frame and not the batch, so bin entries stay valid after later batches.
  const uint64_t index = s.frame.prims.size();
  s.frame.prims.push_back(prim);
  ++s.prims;
  // A primitive with an empty box stays in the list, which keeps indices in step, but reaches no
  // tile.
  if (prim.x1 < prim.x0 || prim.y1 < prim.y0) return;
  // Columns 40 to 70 touch tiles 2 to 4; the limit of 2047 keeps the tile number at 127 or less.
  const int32_t tx0 = std::clamp(prim.x0, 0, 2047) / 16, tx1 = std::clamp(prim.x1, 0, 2047) / 16;
  const int32_t ty0 = std::clamp(prim.y0, 0, 2047) / 16, ty1 = std::clamp(prim.y1, 0, 2047) / 16;
  for (int32_t ty = ty0; ty <= ty1; ++ty)
    for (int32_t tx = tx0; tx <= tx1; ++tx) s.bin_entries.push_back(index << 32 | static_cast<uint64_t>(ty * 128 + tx));
}

void gpu_flush_batch() {
  FrontEnd& s = fe();
  // With nothing binned no command is made, so callers may flush freely.
  if (s.bin_entries.empty()) return;
  GpuFrame& f = s.frame;
  uint32_t lo = kTiles, hi = 0;
  for (uint64_t e : s.bin_entries) {
    const uint32_t t = static_cast<uint32_t>(e);
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  // Stable counting sort by tile number: counts, prefix sums, placement in insertion order.
  if (s.sort_counts.empty()) s.sort_counts.resize(kTiles + 1);
  uint32_t* start = s.sort_counts.data();
  const uint32_t range = hi - lo + 1;
  std::fill(start, start + range + 1, 0u);
  // Counts are stored one place further on, so the sums below give each tile's start. Tiles 5, 7,
  // 5 give 0, 2, 2, 3, and the primitives are placed as 0, 2, 1.
  for (uint64_t e : s.bin_entries) ++start[static_cast<uint32_t>(e) - lo + 1];
  for (uint32_t i = 1; i <= range; ++i) start[i] += start[i - 1];
  const size_t base = f.bins.size();
  f.bins.resize(base + s.bin_entries.size());
  // Walking the entries in order keeps the drawing order inside each tile, on which overlapping
  // and blended primitives depend.
  for (uint64_t e : s.bin_entries) f.bins[base + start[static_cast<uint32_t>(e) - lo]++] = static_cast<uint32_t>(e >> 32);
  // start[i] is now the end of tile lo + i.
  const uint32_t first_tile = static_cast<uint32_t>(f.tiles.size());
  for (uint32_t i = 0; i < range; ++i) {
    const uint32_t begin = i == 0 ? 0 : start[i - 1], count = start[i] - begin;
    if (count == 0) continue;
    const uint32_t t = lo + i;
    f.tiles.push_back(GpuTile{t % 128, t / 128, static_cast<uint32_t>(base) + begin, count});
  }
  GpuCommand c{};
  c.kind = CMD_DRAW;
  c.op[0] = first_tile;
  c.op[1] = static_cast<uint32_t>(f.tiles.size()) - first_tile;
  f.commands.push_back(c);

  s.bin_entries.clear();
  // page_hd is left alone: it describes what memory holds, not what this batch did.
  for (uint16_t page : s.touched_pages) {
    s.page_writer[page] = 0;
    s.page_sampled[page] = 0;
  }
  s.touched_pages.clear();
  // The ids in page_writer are positions in this list, so both have to be cleared together.
  s.batch_targets.clear();
  ++s.batches;
}

// ---- Transfers and frames ---------------------------------------------------------------

void gpu_queue_upload(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w, uint32_t count,
                      const uint32_t* pixels) {
  if (w == 0 || count == 0) return;
  FrontEnd& s = fe();
  // Draws queued so far must come before the transfer in the command list, or they would see the
  // new data.
  gpu_flush_batch();
  // Rounded up, so a last row that is only partly filled still counts: 100 pixels at width 64 are
  // 2 rows.
  const int64_t rows = (int64_t{count} + w - 1) / w;
  each_page(psm, bp, bw, x, y, int64_t{x} + w - 1, int64_t{y} + rows - 1, [&](uint32_t page) { s.page_hd[page] = 0; });
  track_texture_upload(psm, bp, bw, x, y, w, count, pixels);
  GpuCommand c{};
  c.kind = CMD_UPLOAD;
  // The last value is where the pixels will start in the transfer data, so it must be read before
  // they are appended below.
  const uint32_t ops[8] = {psm, bp, bw, x, y, w, count, static_cast<uint32_t>(s.frame.transfer.size())};
  std::copy(ops, ops + 8, c.op);
  s.frame.commands.push_back(c);
  s.frame.transfer.insert(s.frame.transfer.end(), pixels, pixels + count);
}

void gpu_queue_local_copy(uint32_t spsm, uint32_t sbp, uint32_t sbw, uint32_t sx, uint32_t sy, uint32_t dpsm,
                          uint32_t dbp, uint32_t dbw, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return;
  FrontEnd& s = fe();
  gpu_flush_batch();
  const int64_t sx1 = int64_t{sx} + w - 1, sy1 = int64_t{sy} + h - 1;
  // Read before the destination is marked, because the two areas may overlap. One drawn page in
  // the source is enough to mark every destination page.
  const uint8_t hd = any_page(spsm, sbp, sbw, sx, sy, sx1, sy1, [&](uint32_t page) { return s.page_hd[page] != 0; });
  each_page(dpsm, dbp, dbw, dx, dy, int64_t{dx} + w - 1, int64_t{dy} + h - 1, [&](uint32_t page) {
    s.page_hd[page] = hd;
    mark_texture_page_written(page);
  });
  GpuCommand c{};
  c.kind = CMD_COPY;
  const uint32_t ops[12] = {spsm, sbp, sbw, sx, sy, dpsm, dbp, dbw, dx, dy, w, h};
  std::copy(ops, ops + 12, c.op);
  s.frame.commands.push_back(c);
}

void gpu_present_frame(const DisplayDesc& desc, std::vector<uint32_t>* picture) {
  FrontEnd& s = fe();
  // The last batch is still open at this point and would be missing from the command list without
  // this.
  gpu_flush_batch();
  GpuBackend* backend = current_gpu_backend();
  if (backend) {
    // The commands must run before the picture is made from their result. Without a backend the
    // frame is dropped and the picture stays as it was.
    backend->execute(s.frame);
    backend->present(desc, picture);
  }
  GpuFrame& f = s.frame;
  // Clearing a vector keeps its memory, so later frames of the same size need no new allocation.
  // The vectors and the maps that point into them are emptied together, while page_hd carries on.
  f.envs.clear();
  f.prims.clear();
  f.palette.clear();
  f.tiles.clear();
  f.bins.clear();
  f.transfer.clear();
  f.commands.clear();
  f.reps.clear();
  s.env_map.clear();
  s.palette_map.clear();
  s.rep_index.clear();
  // The totals cover 600 frames, are divided by that number for the log and then start again from
  // zero.
  if (++s.frames % kStatsFrames == 0) {
    log_printf("gpu renderer (%s): %.1f batches, %.0f primitives per frame", backend ? backend->name() : "-",
               static_cast<double>(s.batches) / kStatsFrames, static_cast<double>(s.prims) / kStatsFrames);
    s.batches = 0;
    s.prims = 0;
  }
}

// The contents grow with each queued primitive and are emptied by gpu_present_frame, so look at
// them before presenting.
const GpuFrame& gpu_current_frame() { return fe().frame; }

void gpu_frontend_reset_for_tests() {
  // Replaces the contents in place, including the page marks that normally outlive a frame; the
  // object's address stays the same.
  fe() = FrontEnd{};
}

}  // namespace gm3
