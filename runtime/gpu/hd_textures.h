// HD textures: dumping of uploaded textures and their replacement by larger pictures, for the
// GPU front end.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/gpu/index_map.h"
#include "runtime/gpu/renderer.h"

namespace gm3 {

// A host-to-local upload as the front end queues it (after its own page bookkeeping).
void track_texture_upload(uint32_t psm, uint32_t dbp, uint32_t dbw, uint32_t dsax, uint32_t dsay, uint32_t width,
                          uint32_t count, const uint32_t* pixels);
// A GS page (taken modulo 512) was written by a draw or a copy.
void mark_texture_page_written(uint32_t page);
// For a textured primitive: dumps its texture and finds its replacement; returns the value of
// GpuEnv.rep (1-based position in the frame's replacement list `reps`, 0 for none).
// `rep_index` maps replacement indexes to those positions for the frame.
uint32_t dump_or_replace_texture(const GpuEnv& env, const uint32_t clut[256], std::vector<GpuRep>& reps,
                                 IndexMap& rep_index);
// The replacement texels (0xAABBGGRR, alpha 0..128) that GpuRep.off indexes.
const std::vector<uint32_t>& hd_texture_texels();

// Tests: the switches read anew at the next use, every record, name and replacement gone.
void hd_textures_reset_for_tests();

}  // namespace gm3
