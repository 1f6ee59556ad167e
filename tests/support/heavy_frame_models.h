// The drawable models of the heavy-frame scene's banks: the room's floor as a grid of tiles
// hung from the scene bank's first part, and every character's body as bands of a cylinder
// from its feet to its head, two bands on each of its parts, so that the whole-scene draw
// sends each of them down the object drawing (VIF1, the VU1 programs, the GIF) every frame.
// Each object is what a shape or room file holds of one: its QelPs2Object, its GAobject with
// the vertex positions, the normal, texture-coordinate and colour blocks led by the VIF codes
// that unpack them, the polygon list and the attribute table, and the draw-control
// parameters that the bank's set-up turns into the object's draw-control packet. The objects
// have no light set-up of their own (light set-up 0: the room has no lights to give them).
//
// The models are judged against the view of the scene's camera (tests/support/
// heavy_frame_camera.h, with the screen record) by the clipping check's side-plane stand-in
// (tests/support/view_clip_vu0.h). An object wholly in view goes down the unclipped draw; one
// across a plane goes down the clipped draw, whose vertex transforms are the tests'
// pass-through stand-ins, which leave no vertex inside the view: it sends no chain.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/core/ctx.h"
#include "tests/support/hit_world.h"

namespace gm3::test {

// The room: kHeavyRoomTiles x kHeavyRoomTiles tiles over the floor. Every object is a grid
// of kHeavyModelGrid x kHeavyModelGrid squares, two triangles each.
inline constexpr uint32_t kHeavyRoomTiles = 6;
inline constexpr uint32_t kHeavyCharacterObjects = 8;
inline constexpr uint32_t kHeavyModelGrid = 8;
inline constexpr uint32_t kHeavyModelVertices = (kHeavyModelGrid + 1) * (kHeavyModelGrid + 1);
inline constexpr uint32_t kHeavyModelPolygons = 2 * kHeavyModelGrid * kHeavyModelGrid;

// The first object list of bank `bank` (the scene bank's room or a character's body), put
// into the bank's data table with its second and third lists empty, as a bank file's are;
// LinkMatrixTree then hangs the objects on the bank's parts.
GuestAddr heavy_frame_model(HitWorld& world, int32_t bank);
// The rest of the loaded banks' set-up that reads their objects: each object's draw-control
// packet from its parameters, and its colour pointed at its part's entry of the bank's
// colour table. After the banks' particles are set up (they make the scene's colour table).
void heavy_frame_models_set_up(Ctx* ctx);

// The banks given models, in the order made, and the GAobjects of one of them.
const std::vector<int32_t>& heavy_frame_model_banks();
std::vector<GuestAddr> heavy_frame_model_objects(int32_t bank);

}  // namespace gm3::test
