// The rasteriser's test scenes: 64 x 64 pictures drawn through GS register writes into a
// PSMCT32 (or, for "frame16", PSMCT16) frame at page 0 with width 1, each from a fresh GS.
// Their reviewed pictures are tests/data/gs/<name>.png.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "runtime/graphics/gs.h"

namespace gm3::test {

constexpr uint32_t kSceneWidth = 64, kSceneHeight = 64;

struct Scene {
  const char* name;
  std::function<void()> draw;
  uint32_t psm = kPsmCt32;  // the frame's format
};

std::vector<Scene> scenes();

}  // namespace gm3::test
