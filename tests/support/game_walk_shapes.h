// Shapes of the game's own walks for the device shape sweep (tests/support/device_shapes.h): a
// walk whose take pays for callees that take nothing of their own (fixed packet builders, a box
// test, an enable test, the trigger interpreter), or for a record's heavy work beside a cheap
// take of the same walk (a polygon brought to the world after its word's look), or whose dearest
// shape hostile words do not make (a mesh of thousands of vertices each of its own, an object list
// of thousands of objects, a chunk of nothing but the longest runs, which the game's operation
// table names), over records scattered over guest memory with the host's caches emptied before
// each repetition, the walk's dearest real shape. The call sweep stands a double in for each
// callee, which takes a callee's cost for it, its records are few and hot, and its count judges
// allow a cheap take's units enough accesses for the heavy work's few, so only here is such a
// walk judged at its dearest with its callees' work, by its processor time a unit against the
// calibrating shapes of the same run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "tests/support/device_shapes.h"

namespace gm3::test {

// Every game walk shape, in a fixed order (their names start "game: ").
std::vector<DeviceShape> game_walk_shapes();
// The shapes of tests/support/game_walk_shapes_b.cpp, among them.
std::vector<DeviceShape> game_walk_shapes_b();
// Those of the game's copies and their kind (tests/support/game_walk_shapes_copies.cpp), among them.
std::vector<DeviceShape> game_walk_copy_shapes();
// The scene effects' walks among them (tests/support/game_walk_shapes_fx.cpp).
std::vector<DeviceShape> game_walk_shapes_fx();
// The shapes of the collision and hit walks beside those (game_walk_shapes_a.cpp).
std::vector<DeviceShape> game_walk_shapes_a();
// The trigger engine's and the RPC library's walks (game_walk_shapes_tz.cpp).
std::vector<DeviceShape> game_walk_shapes_tz();
// The check list's box tests and the remaining walks of the game's folders a-l (game_walk_shapes_al.cpp).
std::vector<DeviceShape> game_walk_shapes_al();
// The movie input ring's, the search records' and the card's walks (game_walk_shapes_m.cpp).
std::vector<DeviceShape> game_walk_shapes_m();
// The light belts' and the distance stack's walks (game_walk_shapes_or.cpp).
std::vector<DeviceShape> game_walk_shapes_or();
// The movie library's demultiplexer, picture output and stream reads (game_walk_shapes_mv.cpp).
std::vector<DeviceShape> game_walk_shapes_mv();
// The heap's display and the waits that end at a vertical blank (game_walk_shapes_dr.cpp).
std::vector<DeviceShape> game_walk_shapes_dr();
// The room factor's, the strands', the refused actor runs', the room sounds' and the route search's walks
// (game_walk_shapes_ai.cpp).
std::vector<DeviceShape> game_walk_shapes_ai();

// What the shapes' files share: the room their records lie in and how they are scattered there.
namespace walk_shapes {

// The records' room (below the game's globals and the stack), in cells of their own.
constexpr GuestAddr kRoom = 0x00400000, kRoomEnd = 0x01000000;
constexpr uint32_t kCellBytes = 256;
constexpr GuestAddr kStackTop = 0x01F00000;
constexpr uint32_t kBank = 10;

// Empties the host's caches: a pass over a buffer twice the last level's size (32 MiB here), so
// that the walk that follows finds none of its records in a cache.
void empty_caches();

// Cells of the room in a shuffled order: records taken one after another lie apart, so every
// step of a walk over them misses the caches and no prefetch finds the next.
// (Cells of another size, over another room, for records larger than a cell.)
struct Cells {
  std::vector<GuestAddr> cells;
  size_t next = 0;
  uint32_t bytes;
  explicit Cells(ShapeRng& rng, GuestAddr from = kRoom, GuestAddr to = kRoomEnd, uint32_t cell_bytes = kCellBytes)
      : bytes(cell_bytes) {
    cells.resize((to - from) / cell_bytes);
    std::iota(cells.begin(), cells.end(), 0u);
    for (GuestAddr& c : cells) c = from + cell_bytes * c;
    std::shuffle(cells.begin(), cells.end(), rng);
  }
  GuestAddr take() {
    const GuestAddr a = cells.at(next++);
    for (uint32_t k = 0; k < bytes; k += 4) mem_write32(a + k, 0);
    return a;
  }
};

// A scene bank's model parts below the room: kShapeParts records, each named by records
// scattered over the room (a part read is a miss of its own), each a translation in both its
// matrices (by (0.5, 0, 0.25) in the buffered one, (1, 0, 0.5) in the world one), switched on
// or off; the bank's parts header names them.
constexpr GuestAddr kPartTable = 0x00100000;
constexpr uint32_t kShapeParts = 3000;
void put_parts(uint32_t bank, bool off);

// A moving hit triangle at h on part `part` of the shape's parts, whole in the record (its local
// and world corners in the unit square's middle of the plane y = 0, its normal up, its shape
// rows' sides), ready to be brought to the world, tested or put into the space cells.
void put_moving_triangle(GuestAddr h, uint16_t part);

// A context of its own, cleared, its stack at kStackTop.
Ctx& shape_ctx();

// What the animation executor's and the rotations' math reads (sines and cosines, arc cosines,
// the unit matrix, the rotation blend's constant) and the symbols of the executor's history and
// that constant.
void animation_tables();

}  // namespace walk_shapes

}  // namespace gm3::test
