/*
 * Logs which renderer was asked for, then reports the software one whatever the request was. The
 * queries agree with that: no backend object, none active and no compare mode, while queued
 * primitives, uploads and copies are discarded.
 */
#include <cstdlib>

#include "runtime/core/log.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"

namespace gm3 {
// No GPU backend is built yet: every choice ends at the software rasteriser.
void select_renderer() {
  const char* name = std::getenv("GM3_RENDERER");
  // The null test must come before the dereference. An empty GM3_RENDERER counts as unset, so it
  // logs d3d11 as the default.
  const bool given = name && *name;
  log_printf("renderer requested: %s%s", given ? name : "d3d11",
             given ? " (set by --renderer / GM3_RENDERER)" : " (default)");
  log_printf("renderer: software (CPU)");
}
GpuBackend* current_gpu_backend() { return nullptr; }
bool gpu_backend_active() { return false; }
bool d3d11_backend_active() { return false; }
bool gpu_compare_mode() { return false; }
void set_texture_filtering(int) {}
void gpu_present_frame(const DisplayDesc&, std::vector<uint32_t>*) {}
// A factor of 1 leaves sizes multiplied or divided by it unchanged, which 0 would not.
int gpu_render_scale() { return 1; }
void gpu_queue_primitive(const GpuEnv&, const uint32_t*, uint64_t, uint32_t, const GsVertex*, uint32_t, uint32_t,
                         uint32_t, uint32_t) {}
void gpu_queue_upload(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*) {}
void gpu_queue_local_copy(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                          uint32_t, uint32_t, uint32_t) {}
}  // namespace gm3
