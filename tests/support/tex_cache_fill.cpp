/*
 * Gives each entry its own TEX0 and looks it up once per CLUT key, with a small heap block after
 * each step so that what the cache allocates does not lie together.
 */
#include "tests/support/tex_cache_fill.h"

#include <algorithm>

#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/texcache.h"
#include "tests/support/gs_stream.h"

namespace gm3::test {

ScatteredTexCache fill_tex_cache_scattered(uint32_t cluts) {
  ScatteredTexCache s;
  uint32_t x = 777;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  auto gap = [&] { s.between.push_back(std::make_unique<char[]>(256 + (next() >> 20) % 4096)); };
  RasterPrim prim{};
  for (uint32_t k = 0; k < kTexCacheMaxEntries; ++k) {
    const uint32_t size = 5 + (next() >> 16) % 4;
    // Bases run from 4800 to 15679; 41 shares no factor with 10880, so no base repeats before k
    // reaches 10880.
    const uint32_t tbp = 150 * 32 + (k * 41) % (340 * 32);
    s.tex0.push_back(tex0_reg(tbp, 4, cluts ? kPsmT8 : kPsmCt32, size, size, true, 0));
    gap();
    for (uint32_t c = 0; c < std::max(cluts, 1u); ++c) {
      gs_state().clut_hash = kScatteredClutKey + c;
      tex_cache_lookup(s.tex0.back(), 0, &prim);
      gap();
    }
  }
  return s;
}

}  // namespace gm3::test
