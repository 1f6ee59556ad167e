// gsgpu: the CPU reference executor of the GPU rasteriser. It performs a GpuFrame with the
// shared rasteriser core compiled into the program, over the same records and the same
// sample-memory layout as the shaders, in a plain loop on the calling thread.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "runtime/gpu/backends.h"
#include "runtime/gpu/hd_textures.h"
#include "runtime/gpu/renderer.h"
#include "runtime/graphics/display.h"
#include "runtime/graphics/gs.h"

namespace gm3::gsgpu {
namespace host {

// Executor state, one instance; the sample memory and the offset table live to the end.
uint32_t g_scale = 1;                 // S
uint32_t g_subs = 1;                  // S x S
uint32_t g_sub = 0;                   // the current sub-sample
uint32_t* g_samples = nullptr;        // 1,048,576 x S x S words
const uint32_t* g_offsets = nullptr;  // OT_SIZE entries
const GpuFrame* g_frame = nullptr;    // the frame being executed

std::vector<uint32_t>& sample_memory() {
  static std::vector<uint32_t>* v = new std::vector<uint32_t>;
  return *v;
}
std::vector<uint32_t>& offset_table() {
  static std::vector<uint32_t>* v = new std::vector<uint32_t>;
  return *v;
}

inline uint32_t& word(uint32_t i) {
  return g_samples[static_cast<size_t>(i & 0xFFFFFu) * g_subs + (g_sub < g_subs ? g_sub : 0)];
}
inline uint32_t offset(uint32_t i) { return i < OT_SIZE ? g_offsets[i] : 0; }

template <class T>
inline const T& element(const std::vector<T>& list, uint32_t i) {
  static const T none{};
  return i < list.size() ? list[i] : none;
}
inline uint32_t replacement_texel(uint32_t i) {
  const std::vector<uint32_t>& texels = hd_texture_texels();
  return i < texels.size() ? texels[i] : 0;
}

}  // namespace host

#define FN inline
#define LOOP
#define INOUT(T) T&
#define FLOORF(x) std::floor(x)
#define CEILF(x) std::ceil(x)
#define HD_S (host::g_scale)
#define G_SUB (host::g_sub)
#define VRAM_LD(i) (host::word(i))
#define VRAM_ST(i, v) (host::word(i) = (v))
// One thread: the atomic operations are plain read-modify-writes.
#define VRAM_AND(i, m) (host::word(i) &= (m))
#define VRAM_OR(i, m) (host::word(i) |= (m))
#define OFFTAB(i) (host::offset(i))
#define PAL(i) (host::element(host::g_frame->palette, (i)))
#define PRIM(i) (host::element(host::g_frame->prims, (i)))
#define ENV(i) (host::element(host::g_frame->envs, (i)))
#define REP(i) (host::element(host::g_frame->reps, (i)))
#define REPTEX(i) (host::replacement_texel(i))

#include "runtime/gpu/gsgpu_shared.hlsli"

}  // namespace gm3::gsgpu

namespace gm3 {
namespace {

using namespace gsgpu::host;

// Coordinates wrap at 2048, so a copy wider or taller than that writes its first 2048 columns
// or rows again with the same source pixels: limited to 2048, the result is the same.
constexpr uint32_t kMaxCopySide = 2048;

void draw(const GpuFrame& f, const GpuCommand& c) {
  const uint32_t S = g_scale;
  const size_t tiles_end = std::min<size_t>(size_t{c.op[0]} + c.op[1], f.tiles.size());
  for (size_t t = c.op[0]; t < tiles_end; ++t) {
    const GpuTile& tile = f.tiles[t];
    const int64_t tx = int64_t{tile.x} * 16, ty = int64_t{tile.y} * 16;
    const size_t bins_end = std::min<size_t>(size_t{tile.first} + tile.count, f.bins.size());
    for (size_t b = tile.first; b < bins_end; ++b) {
      const uint32_t pi = f.bins[b];
      if (pi >= f.prims.size()) continue;
      const GpuPrim& p = f.prims[pi];
      const int64_t x0 = std::max<int64_t>(p.x0, tx), x1 = std::min<int64_t>(p.x1, tx + 15);
      const int64_t y0 = std::max<int64_t>(p.y0, ty), y1 = std::min<int64_t>(p.y1, ty + 15);
      if (x1 < x0 || y1 < y0) continue;
      for (int64_t Y = S * y0; Y < S * (y1 + 1); ++Y)
        for (int64_t X = S * x0; X < S * (x1 + 1); ++X)
          gsgpu::g_raster_pixel(pi, static_cast<uint32_t>(X), static_cast<uint32_t>(Y));
    }
  }
}

void upload(const GpuFrame& f, const GpuCommand& c) {
  const uint32_t psm = c.op[0], bp = c.op[1], bw = c.op[2], x = c.op[3], y = c.op[4], w = c.op[5];
  const size_t off = std::min<size_t>(c.op[7], f.transfer.size());
  const size_t count = std::min<size_t>(c.op[6], f.transfer.size() - off);
  for (size_t i = 0; i < count; ++i)
    gsgpu::g_xfer_pixel(psm, bp, bw, x, y, w, static_cast<uint32_t>(i), f.transfer[off + i]);
}

void copy(const GpuCommand& c) {
  static std::vector<uint32_t>& scratch = *new std::vector<uint32_t>;
  const uint32_t spsm = c.op[0], sbp = c.op[1], sbw = c.op[2], sx = c.op[3], sy = c.op[4];
  const uint32_t dpsm = c.op[5], dbp = c.op[6], dbw = c.op[7], dx = c.op[8], dy = c.op[9];
  const uint32_t w = std::min(c.op[10], kMaxCopySide), h = std::min(c.op[11], kMaxCopySide);
  if (w == 0 || h == 0) return;
  const uint32_t n = w * h;
  scratch.resize(n);
  // Each sub-sample plane is read whole before it is written: overlapping rectangles copy
  // the source as it was.
  for (uint32_t k = 0; k < g_subs; ++k) {
    g_sub = k;
    for (uint32_t i = 0; i < n; ++i)
      scratch[i] = gsgpu::g_px_read(spsm, sbp, sbw, (sx + i % w) & 2047u, (sy + i / w) & 2047u);
    for (uint32_t i = 0; i < n; ++i)
      gsgpu::g_px_write(dpsm, dbp, dbw, (dx + i % w) & 2047u, (dy + i / w) & 2047u, scratch[i]);
  }
  g_sub = 0;
}

class EmuBackend final : public GpuBackend {
 public:
  const char* name() const override { return "gpu-emu (CPU reference executor of the GPU rasteriser)"; }

  void execute(const GpuFrame& f) override {
    g_frame = &f;
    for (const GpuCommand& c : f.commands) {
      if (c.kind == CMD_DRAW) draw(f, c);
      else if (c.kind == CMD_UPLOAD) upload(f, c);
      else if (c.kind == CMD_COPY) copy(c);
      g_sub = 0;
    }
    g_frame = nullptr;
  }

  void present(const DisplayDesc& d, std::vector<uint32_t>* picture) override {
    if (!picture) return;
    const uint32_t S = g_scale;
    const size_t w = static_cast<size_t>(std::max(d.width, 0)) * S, h = static_cast<size_t>(std::max(d.height, 0)) * S;
    if (picture->size() != w * h) picture->assign(w * h, 0);
    for (size_t i = 0; i < h; ++i) {
      const uint32_t y = static_cast<uint32_t>(i / S);
      if (d.field && static_cast<int32_t>(y & 1) != d.field - 1) continue;  // the other field stays
      const uint32_t line = d.field ? y >> 1 : y;
      uint32_t* row = picture->data() + i * w;
      for (size_t j = 0; j < w; ++j) {
        g_sub = static_cast<uint32_t>(S * (i % S) + j % S);
        row[j] = d.off ? 0xFF000000u
                       : gsgpu::g_display_pixel(d.fbp, d.fbw, d.psm, d.dbx, d.dby, static_cast<uint32_t>(j / S), line);
      }
    }
    g_sub = 0;
  }

  bool read_vram(std::vector<uint32_t>& words) override {
    words.resize(kGsMemoryWords);
    for (size_t i = 0; i < kGsMemoryWords; ++i) words[i] = g_samples[i * g_subs];
    return true;
  }

  void write_vram(const uint32_t* words) override {
    for (size_t i = 0; i < kGsMemoryWords; ++i) std::fill_n(g_samples + i * g_subs, g_subs, words[i]);
  }
};

}  // namespace

GpuBackend* create_emu_backend(int scale) {
  g_scale = static_cast<uint32_t>(std::clamp(scale, 1, 4));
  g_subs = g_scale * g_scale;
  g_sub = 0;
  std::vector<uint32_t>& samples = sample_memory();
  samples.assign(size_t{kGsMemoryWords} * g_subs, 0);
  g_samples = samples.data();
  std::vector<uint32_t>& table = offset_table();
  if (table.size() != OT_SIZE) build_gs_offset_table(table);
  g_offsets = table.data();
  return new EmuBackend;
}

}  // namespace gm3
