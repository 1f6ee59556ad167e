// The heavy-frame room's navigation and its monsters' routes: the scene bank gets the pole
// table, pole groups and group portals a real scene bank carries (a grid of groups over the
// floor with a gate on every shared side, and a small group round the player), converted at
// the scene's start by the game; every character is placed in its group as a scene script
// does; every monster's bank gets an attack volume for its attack motion's hit window and the
// player's bank a damage box; and the monsters are given the brain parameters under which the
// game's own brains strike at the player, and two of them plan routes to it in turn.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"
#include "tests/support/hit_world.h"

namespace gm3::test {

// The floor's pole groups: kHeavyRouteColumns x kHeavyRouteColumns squares (group id
// row x columns + column), and one more round the player, kHeavyPlayerGroup.
inline constexpr uint32_t kHeavyRouteColumns = 4;
inline constexpr int16_t kHeavyPlayerGroup = static_cast<int16_t>(kHeavyRouteColumns * kHeavyRouteColumns);

// The two monsters (AI slots) whose brains flip between approach and attack, planning a
// route on each entry into the approach, one of them in each frame (the first starts in the
// attack, the second in the approach); the others hold their place and strike.
inline constexpr uint32_t kHeavyRoutePlanners[2] = {0, 5};

// Called by heavy_frame_populate once the characters stand and have their brains.
void heavy_frame_routes(Ctx* ctx, HitWorld& world);

}  // namespace gm3::test
