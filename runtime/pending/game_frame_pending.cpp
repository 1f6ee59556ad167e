/*
 * The counter stays at 0, so two readings never differ.
 */
#include "runtime/core/game_frame.h"

namespace gm3 {
uint64_t game_frame_counter() { return 0; }
}  // namespace gm3
