// The busy room of the heavy-frame scene, put into guest memory after the game's own start-up
// of a game: a scene bank of a few thousand hit polygons sorted into its space cells, with
// eight particle emitters kept near full; the player and the monsters of the AI driver's nine
// slots standing in it, each with a shape bank of its own, set up and shown by the game's
// character set-up, playing motions from a behaviour bank and casting a shadow; the monsters
// given their brains by the brain set-up command, attacking the player round them. Where the
// game's data (the executable's tables, a bank's file) would hold what the frame reads, the
// population writes the least a real one holds.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::test {

// The scene bank the characters stand in, and the characters: the player is record 0, the
// monsters the records from kHeavyFirstMonster on (AI slot i runs record kHeavyFirstMonster + i):
// numbers that no per-character switch of the game's data singles out.
inline constexpr int32_t kHeavySceneBank = 20;
inline constexpr uint32_t kHeavyMonsters = 9;
inline constexpr uint32_t kHeavyFirstMonster = 7;
// The floor: a square grid of squares kHeavySquare wide (the game's units: a character is
// 160 high), one hit polygon each, from the origin on.
inline constexpr uint32_t kHeavyFloorSide = 64;
inline constexpr float kHeavySquare = 50.0f;
inline constexpr uint32_t kHeavyHitPolygons = kHeavyFloorSide * kHeavyFloorSide;

// The scene bank's particle emitters and the particles each one holds.
inline constexpr uint32_t kHeavyEmitters = 8;
inline constexpr uint32_t kHeavyEmitterCapacity = 256;

void heavy_frame_populate(Ctx* ctx);

// The guest address of emitter record i of the scene (0 before populating).
GuestAddr heavy_frame_emitter(uint32_t i);
// The guest address of hit polygon k of the scene's object list (0 before populating).
GuestAddr heavy_frame_hit_polygon(uint32_t k);

}  // namespace gm3::test
