#include "runtime/graphics/display.h"

namespace gm3 {
void vsync_frame_end() {}
}  // namespace gm3
