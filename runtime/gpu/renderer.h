// The renderer front end: the choice of renderer and the hand-off of GS work to a GPU backend.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/graphics/gs.h"

namespace gm3 {

// The drawing environment shared with the GPU backends' shaders.
struct GpuEnv {
  uint32_t fbp, fbw, fpsm, fbmsk, zbp, zpsm, flags;
  uint32_t atst, aref, afail, ztst, ba, bb, bc, bd, fix, fba, fogcol;
  uint32_t tbp, tbw, tpsm, tw, th, tfx, csa, wms, wmt, minu, maxu, minv, maxv, ta0, ta1;
  uint32_t pal, rep, reserved;
};
static_assert(sizeof(GpuEnv) == 36 * 4);

// Bits of GpuEnv::flags.
enum : uint32_t {
  EF_ZMSK = 1u << 0, EF_ATE = 1u << 1, EF_DATE = 1u << 2, EF_DATM = 1u << 3, EF_ZTE = 1u << 4,
  EF_ABE = 1u << 5, EF_PABE = 1u << 6, EF_COLCLAMP = 1u << 7, EF_FGE = 1u << 8, EF_IIP = 1u << 9,
  EF_ZONLY = 1u << 10, EF_TEX = 1u << 11, EF_FST = 1u << 12, EF_LINEAR = 1u << 13, EF_TCC = 1u << 14,
  EF_AEM = 1u << 15,
};

// Reads GM3_RENDERER and creates the chosen backend (or none: the software rasteriser).
void select_renderer();
// The renderer mode is "compare": the software rasteriser draws beside the backend.
bool gpu_compare_mode();

struct DisplayDesc;
// Presents the frame described by `desc`; with `picture` the backend also reads the picture
// back into it (it may resize it: its size is then the backend's own).
void gpu_present_frame(const DisplayDesc& desc, std::vector<uint32_t>* picture);
// The backend's internal resolution factor (1 without a backend).
int gpu_render_scale();

void gpu_queue_primitive(const GpuEnv& env, const uint32_t clut[256], uint64_t clut_hash, uint32_t type,
                         const GsVertex vertices[3], uint32_t scax0, uint32_t scay0, uint32_t scax1, uint32_t scay1);
void gpu_queue_upload(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t row_width,
                      uint32_t count, const uint32_t* pixels);
void gpu_queue_local_copy(uint32_t spsm, uint32_t sbp, uint32_t sbw, uint32_t sx, uint32_t sy, uint32_t dpsm,
                          uint32_t dbp, uint32_t dbw, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h);

}  // namespace gm3
