#include "runtime/gpu/gpu.h"

namespace gm3 {
GpuBackend* current_gpu_backend() { return nullptr; }
bool gpu_backend_active() { return false; }
bool d3d11_backend_active() { return false; }
void set_texture_filtering(int) {}
}  // namespace gm3
