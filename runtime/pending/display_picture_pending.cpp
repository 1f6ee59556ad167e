/*
 * Each call returns a value-initialised DisplayPicture, so callers get no picture data.
 */
#include "runtime/graphics/display_picture.h"

namespace gm3 {
DisplayPicture display_picture() { return {}; }
}  // namespace gm3
