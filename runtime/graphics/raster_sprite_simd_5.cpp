// One eighth of the four-lane sprite span table: the states sprite4_part_of puts in its share 5 (see
// raster_sprite_simd.cpp).
#include "runtime/graphics/raster_span.h"

#if defined(__SSE2__)
#include "runtime/graphics/raster_sprite_lanes4.h"

namespace gm3 {
const SpriteSpanFn* sprite_lanes4_part5() { return sprite4_part<5>(); }
}  // namespace gm3
#endif
