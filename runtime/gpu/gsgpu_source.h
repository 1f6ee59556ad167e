// The shared rasteriser core's text as the program holds it, for the run-time HLSL
// compiler: the bytes of runtime/gpu/gsgpu_shared.hlsli, embedded at build time.
#pragma once

#include <string_view>

namespace gm3 {

// The include name under which the shaders ask for the core.
inline constexpr const char* kGsgpuSharedName = "gsgpu_shared.hlsli";
std::string_view gsgpu_shared_source();

}  // namespace gm3
