// One eighth of the four-lane sprite span table: the states sprite4_part_of puts in its share 6 (see
// raster_sprite_simd.cpp).
#include "runtime/graphics/raster_span.h"

#if defined(__SSE2__)
#include "runtime/graphics/raster_sprite_lanes4.h"

namespace gm3 {
const SpriteSpanFn* sprite_lanes4_part6() { return sprite4_part<6>(); }
}  // namespace gm3
#endif
