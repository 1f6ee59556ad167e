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

#include <vector>

#include "tests/support/device_shapes.h"

namespace gm3::test {

// Every game walk shape, in a fixed order (their names start "game: ").
std::vector<DeviceShape> game_walk_shapes();
// The shapes of tests/support/game_walk_shapes_b.cpp, among them.
std::vector<DeviceShape> game_walk_shapes_b();
// Those of the game's copies and their kind (tests/support/game_walk_shapes_copies.cpp), among them.
std::vector<DeviceShape> game_walk_copy_shapes();
// Empties the host's caches, so that the walk that follows finds none of its records in a cache.
void empty_host_caches();
// The scene effects' walks among them (tests/support/game_walk_shapes_fx.cpp).
std::vector<DeviceShape> game_walk_shapes_fx();

}  // namespace gm3::test
