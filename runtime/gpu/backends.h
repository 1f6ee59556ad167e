// The GPU backends the renderer choice creates.
#pragma once

#include "runtime/gpu/gpu.h"

namespace gm3 {

// Draws nothing: frames are discarded, a requested picture is opaque black.
GpuBackend* create_null_backend();
// The CPU reference executor of the shared rasteriser core at internal resolution `scale`
// (1 to 4). Its sample memory and offset table stay until the process ends.
GpuBackend* create_emu_backend(int scale);
// The platform's Direct3D 11 backend, or null when it cannot be constructed (the object is
// then already destroyed). Null where there is no Direct3D 11.
GpuBackend* construct_d3d11_backend();
// Tests: the Direct3D 11 backend built without its shader step (device, swap chain and GPU
// memory only), or null as above.
GpuBackend* construct_d3d11_backend_without_shaders_for_tests();

}  // namespace gm3
