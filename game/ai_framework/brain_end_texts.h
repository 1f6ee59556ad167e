// The texts of the game's data that the brain end names by their symbols' numbers (@N): the
// bosses' scene-bank names, and the part names and script-command arguments of their clean-up.
// Every number the brain end uses lies in one of these ranges (checked as it is compiled), and
// the executable names every text of them.
#pragma once

#include <cstdint>

namespace gm3::game::brain_end_texts {

struct Range {
  uint32_t first, last;
};
inline constexpr Range kNumberedTexts[] = {{1969, 1973}, {3318, 3343}, {3348, 3350}, {3499, 3576}};

constexpr bool numbered_text(uint32_t n) {
  for (const Range& r : kNumberedTexts)
    if (n >= r.first && n <= r.last) return true;
  return false;
}

}  // namespace gm3::game::brain_end_texts
