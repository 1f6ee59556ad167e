// Golden pictures kept as PAM files (RGBA, 8 bits a channel): compared byte for byte, and
// written anew when GM3_UPDATE_GOLDEN is set.
#pragma once

#include <cstdint>
#include <string>

namespace gm3::test {

// Checks a width x height picture (red in the lowest byte) against the golden file at path.
void expect_golden_pam(const std::string& path, const uint32_t* pixels, int width, int height);

}  // namespace gm3::test
