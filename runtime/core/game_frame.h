// The game frame counter: the game's V-sync waits so far, counted by its vsync-wait wrapper.
#pragma once

#include <cstdint>

namespace gm3 {

uint64_t game_frame_counter();

}  // namespace gm3
