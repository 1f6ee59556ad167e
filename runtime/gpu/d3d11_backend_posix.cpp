// Linux has no Direct3D 11: the renderer choice falls back to the software renderer.
#include "runtime/gpu/backends.h"

namespace gm3 {
GpuBackend* construct_d3d11_backend() { return nullptr; }
GpuBackend* construct_d3d11_backend_without_shaders_for_tests() { return nullptr; }
}  // namespace gm3
