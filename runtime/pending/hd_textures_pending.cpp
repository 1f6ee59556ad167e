// HD textures are not built yet: nothing is tracked, dumped or replaced.
#include "runtime/gpu/hd_textures.h"

namespace gm3 {
void track_texture_upload(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint32_t*) {}
void mark_texture_page_written(uint32_t) {}
uint32_t dump_or_replace_texture(const GpuEnv&, const uint32_t*, std::vector<GpuRep>&, IndexMap&) { return 0; }
const std::vector<uint32_t>& hd_texture_texels() {
  static const std::vector<uint32_t> none;
  return none;
}
}  // namespace gm3
