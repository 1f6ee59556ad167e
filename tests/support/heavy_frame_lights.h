// The heavy frame's room lights: direct lights and omni (point) lights among the scene bank's
// model parts, the scene bank's light data (its lit parts, their light set, the room's
// default direct lights and its point-light list) and every character bank's light data, so
// that the draw passes light the room's parts and each character from the room's lights.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"
#include "tests/support/hit_world.h"

namespace gm3::test {

// The room's direct lights and omni lights: scene parts after the HitWorld parts.
inline constexpr uint32_t kHeavyDirectLights = 4;
inline constexpr uint32_t kHeavyOmniSide = 4;  // a square of omni lights over the floor
inline constexpr uint32_t kHeavyOmniLights = kHeavyOmniSide * kHeavyOmniSide;
inline constexpr uint32_t kHeavyLightParts = kHeavyDirectLights + kHeavyOmniLights;
inline constexpr uint32_t kHeavyFirstDirectLight = HitWorld::kParts;
inline constexpr uint32_t kHeavyFirstOmniLight = kHeavyFirstDirectLight + kHeavyDirectLights;
// The reach of an omni light: a character between four of them is reached by those four.
inline constexpr float kHeavyOmniRange = 900.0f;
// The scene's parts that the room's lights light (the parts before the shadow's light part).
inline constexpr uint32_t kHeavyLitSceneParts = HitWorld::kParts - 1;

// The lights of the room, after the scene bank and the characters are set up. Also writes
// stand-ins for the nearest-light search's VU0 programs (the executable's micro code).
void heavy_frame_lights(Ctx* ctx, HitWorld& world);

// The LightWork of part `part` of bank `bank` (0 when it has none).
GuestAddr heavy_frame_light_work(int32_t bank, uint32_t part);

}  // namespace gm3::test
