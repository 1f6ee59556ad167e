// The game frame counter: the game's frames, counted by its vsync-wait wrapper.
#pragma once

#include <cstdint>

namespace gm3 {

uint64_t game_frame_count();

}  // namespace gm3
