// The game frame counter: the game's frames, counted at each entry of its vsync wait.
#pragma once

#include <cstdint>

namespace gm3 {

uint64_t game_frame_counter();

}  // namespace gm3
