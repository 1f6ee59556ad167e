// The heavy-frame room's camera: the scene bank's one fixed camera, whose eye is a camera
// part of the bank above and to the side of the room's middle, looking at a part of the bank
// where the player stands, with a focal length that takes in the ring of monsters round the
// player and most of the floor's particles. The scene's start switches the scene camera to it;
// the frames then draw with its view.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"
#include "tests/support/hit_world.h"

namespace gm3::test {

// The camera's focal length (of the 36 x 24 frame, in centimetres: a 24 mm lens), its eye and
// the point it looks at.
inline constexpr float kHeavyCameraFocal = 2.4f;
inline constexpr float kHeavyCameraEye[3] = {1625.0f, 1800.0f, -600.0f};
inline constexpr float kHeavyCameraTarget[3] = {1625.0f, 80.0f, 1625.0f};

// The eye destination's jump table of the game's data (a word for each of the seven eye modes),
// which the camera fills with the game's cases.
inline constexpr uint32_t kHeavyEyeModeTable = 0x01934460;
inline constexpr uint32_t kHeavyEyeModes = 7;

// The scene bank's parts for its camera, its last ones: the camera and the point it looks at.
inline constexpr uint32_t kHeavyCameraParts = 2;

// Called once the scene bank is built with room for its camera parts: the parts, the bank's
// camera table, and the executable's case tables of the camera's eye modes.
void heavy_frame_camera(Ctx* ctx, HitWorld& world, int32_t scene_bank);

}  // namespace gm3::test
