// What one object's draw costs the frame's work share: the walks that hand objects to the draw
// entries (the per-bank draw routines, the depth-only run, the shadow volumes) take it before
// each draw, so a list that names a large object again and again ends where the share does.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game {

// The draw's units by what varies: the object's vertices and polygons (as the draw entries
// take them: counts outside 1-255 and 1-256 draw nothing), the work of the processor side
// only, measured on objects scattered over memory (bench/object_draw_bench.cpp). The chain's
// transfer through VIF1, the VU1 programs and the GS's drawing take their own units from the
// same share while the draw runs, so a drawn object's whole take is this plus theirs. `ga` is
// the GAobject; one outside the game's memory costs the draw's fixed part.
uint64_t object_draw_units(GuestAddr ga);

// What the clipped draw just made (gaBGT_DrawObject) re-drew on the processor: its polygons
// across the guard band or the near plane, queued for the re-draw (at most the queue's 128),
// each cut into its pieces and sent to the GS. Taken after that draw, as its count is known
// only then.
uint64_t object_redraw_units();

}  // namespace gm3::game
