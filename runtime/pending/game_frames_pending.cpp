/*
 * The count stays at 0; a loop waiting for it to advance would not end.
 */
#include "runtime/core/game_frames.h"

namespace gm3 {
uint64_t game_frame_count() { return 0; }
}  // namespace gm3
