// The renderer front end: the choice of renderer, the records shared with the GPU
// rasteriser core, and the hand-off of GS work to a GPU backend as one GpuFrame per frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/index_map.h"
#include "runtime/graphics/gs.h"

// The records come from the rasteriser core itself, so that the CPU and the shaders read the
// same words.
namespace gm3::gsgpu {
using uint = uint32_t;
#define GSGPU_TYPES_ONLY
#include "runtime/gpu/gsgpu_shared.hlsli"
#undef GSGPU_TYPES_ONLY
}  // namespace gm3::gsgpu

namespace gm3 {

using gsgpu::GpuEnv;
using gsgpu::GpuPrim;
using gsgpu::GpuRep;
using gsgpu::GpuTile;
using gsgpu::EF_ZMSK, gsgpu::EF_ATE, gsgpu::EF_DATE, gsgpu::EF_DATM, gsgpu::EF_ZTE, gsgpu::EF_ABE, gsgpu::EF_PABE,
    gsgpu::EF_COLCLAMP, gsgpu::EF_FGE, gsgpu::EF_IIP, gsgpu::EF_ZONLY, gsgpu::EF_TEX, gsgpu::EF_FST, gsgpu::EF_LINEAR,
    gsgpu::EF_TCC, gsgpu::EF_AEM, gsgpu::EF_HDTEX;
using gsgpu::PT_TRIANGLE, gsgpu::PT_SPRITE, gsgpu::PF_TL0, gsgpu::PF_TL1, gsgpu::PF_TL2, gsgpu::PF_BIG;

static_assert(sizeof(GpuEnv) == 36 * 4, "GpuEnv is 36 words");
static_assert(sizeof(GpuPrim) == 46 * 4, "GpuPrim is 46 words");
static_assert(sizeof(GpuTile) == 4 * 4, "GpuTile is 4 words");
static_assert(sizeof(GpuRep) == 8 * 4, "GpuRep is 8 words");
static_assert(offsetof(GpuEnv, pal) == 33 * 4 && offsetof(GpuEnv, pad1) == 35 * 4);
static_assert(offsetof(GpuPrim, flags) == 14 * 4 && offsetof(GpuPrim, f0) == 18 * 4 && offsetof(GpuPrim, fdy) == 34 * 4 &&
              offsetof(GpuPrim, z0) == 42 * 4 && offsetof(GpuPrim, pad) == 45 * 4);

// One command of a frame: word 0 the kind, words 1-12 its operands (unused ones 0).
enum : uint32_t { CMD_DRAW = 1, CMD_UPLOAD = 2, CMD_COPY = 3 };
struct GpuCommand {
  uint32_t kind;
  // CMD_DRAW: first tile, tile count.
  // CMD_UPLOAD: psm, bp, bw, x, y, w, pixel count, offset in the transfer data.
  // CMD_COPY: source psm, bp, bw, x, y; destination psm, bp, bw, x, y; w, h.
  uint32_t op[12];
};
static_assert(sizeof(GpuCommand) == 13 * 4, "GpuCommand is 13 words");

// A whole frame of GS work, rebuilt every frame.
struct GpuFrame {
  std::vector<GpuEnv> envs;
  std::vector<GpuPrim> prims;
  std::vector<uint32_t> palette;   // 256 colours per palette
  std::vector<GpuTile> tiles;
  std::vector<uint32_t> bins;      // primitive indexes, tile by tile
  std::vector<uint32_t> transfer;  // one word per uploaded pixel
  std::vector<GpuCommand> commands;
  std::vector<GpuRep> reps;        // the frame's HD replacements; GpuEnv.rep is 1-based
};

// ---- Renderer selection -----------------------------------------------------------------
// Reads GM3_RENDERER, GM3_HD_SCALE, GM3_TEXFILTER and GM3_VSYNC and creates the chosen
// backend (or none: the software rasteriser). Called once at start-up.
void select_renderer();
// The renderer mode is "compare": the software rasteriser draws beside the backend.
bool gpu_compare_mode();
// The front-end scale: the internal resolution factor the front end prepares data for (1-4).
int gpu_render_scale();
// The texture filter switch: textured triangles are filtered bilinearly.
bool gpu_texture_filtering();
// A new Direct3D 11 backend, or null when it cannot be created (GM3_VSYNC: vsync on).
GpuBackend* create_d3d11_backend();

// ---- Primitives (from the GS primitive set-up) ------------------------------------------
// One assembled GS primitive: its environment, the CLUT and its hash, the GS primitive type
// 0-7, the three most recent vertices and the scissor rectangle (inclusive).
void gpu_queue_primitive(const GpuEnv& env, const uint32_t clut[256], uint64_t clut_hash, uint32_t type,
                         const GsVertex vertices[3], uint32_t scax0, uint32_t scay0, uint32_t scax1, uint32_t scay1);
// The index of an identical environment in the frame's list, appended when new.
uint32_t gpu_env_index(const GpuEnv& env);
// The page bookkeeping of one primitive with its box, before it is pushed.
void gpu_track_pages(const GpuEnv& env, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Appends a primitive and its tile bins.
void gpu_push_prim(const GpuPrim& prim);
// Closes the current batch.
void gpu_flush_batch();
// Marks the pages of a frame or Z buffer rectangle as written by target `id`.
void gpu_mark_target_pages(uint32_t psm, uint32_t bp, uint32_t bw, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                           int32_t id);

// ---- Transfers and frames ---------------------------------------------------------------
// A host-to-local transfer: pixels in the destination format, filling the w-wide rectangle at
// (x, y) row by row.
void gpu_queue_upload(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t row_width,
                      uint32_t count, const uint32_t* pixels);
void gpu_queue_local_copy(uint32_t spsm, uint32_t sbp, uint32_t sbw, uint32_t sx, uint32_t sy, uint32_t dpsm,
                          uint32_t dbp, uint32_t dbw, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h);
// Hands the frame to the backend (execute, then present with `picture`) and starts the next.
void gpu_present_frame(const DisplayDesc& desc, std::vector<uint32_t>* picture);

// ---- Tests ------------------------------------------------------------------------------
// The frame being collected.
const GpuFrame& gpu_current_frame();
// Destroys the backend and puts the renderer choice and the front end back at their start.
void renderer_reset_for_tests();
// Only the front end's frame, batch and page state back at their start.
void gpu_frontend_reset_for_tests();
// Replaces the construction of the Direct3D 11 backend (null: the platform's own).
void set_d3d11_constructor_for_tests(GpuBackend* (*construct)());

}  // namespace gm3
