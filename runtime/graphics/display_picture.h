// The frame's display picture as the display step leaves it: 32-bit pixels with red in
// bits 0-7, green 8-15, blue 16-23 and alpha 24-31, row after row.
#pragma once

#include <cstdint>

namespace gm3 {

struct DisplayPicture {
  const uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
};

// The picture built by the last display step (empty before the first).
DisplayPicture display_picture();

}  // namespace gm3
