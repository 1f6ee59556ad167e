// Game data that only the user's executable holds (which case a jump-table word selects, the
// tables a function reads), read from the loaded code once at start-up.
#pragma once

#include <cstddef>

namespace gm3::game {

// Reads every such site from the code now in guest memory. Each site checks what it found and
// takes it only then, otherwise it keeps its safe behaviour and logs why; one line then says how
// many were read and names the others. Returns how many were read.
size_t read_game_data_from_code();

}  // namespace gm3::game
