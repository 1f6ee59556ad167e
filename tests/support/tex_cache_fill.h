// The texture cache filled as a long frame leaves it at its dearest: full of entries at many
// bases, their records, lists and CLUT copies scattered over the heap (other blocks allocated
// between them), for the benchmarks and the device shapes that look up over it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace gm3::test {

// The first CLUT key the filled entries' copies have (the copies of an entry: this and the
// keys after it; its last one is the one it was drawn with last).
inline constexpr uint64_t kScatteredClutKey = 0x5151;

struct ScatteredTexCache {
  std::vector<uint64_t> tex0;  // the entries' TEX0, in the order they were made
  std::vector<std::unique_ptr<char[]>> between;
};
// Fills the cache (as it is) with kTexCacheMaxEntries textures of 32 x 32 to 256 x 256 texels
// past the frame's pages, in PSMT8 with `cluts` CLUT copies each (0: PSMCT32), the copies made
// through gs_state().clut_hash. The look-ups take from the open share.
ScatteredTexCache fill_tex_cache_scattered(uint32_t cluts);

}  // namespace gm3::test
