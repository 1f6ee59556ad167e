/*
 * Builds the picture's PAM header and pixel bytes in memory, writes them to the golden file first
 * when updating, then reads the file back and compares.
 */
#include "tests/support/golden_pam.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace gm3::test {

void expect_golden_pam(const std::string& path, const uint32_t* pixels, int width, int height) {
  const std::string header = "P7\nWIDTH " + std::to_string(width) + "\nHEIGHT " + std::to_string(height) +
                             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  // On a little-endian host red comes first, as RGB_ALPHA needs; a 2 x 2 picture gives 16 bytes.
  const std::string bytes(reinterpret_cast<const char*>(pixels), static_cast<size_t>(width) * height * 4);
  if (std::getenv("GM3_UPDATE_GOLDEN")) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(header.data(), 1, header.size(), f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string golden = read_file(path);
  // A size mismatch returns here, which keeps the indexing below inside golden.
  ASSERT_EQ(golden.size(), header.size() + bytes.size()) << path;
  EXPECT_EQ(golden.substr(0, header.size()), header);
  // Counted so that a bad picture gives one failure, not one per byte.
  size_t differing = 0;
  for (size_t i = 0; i < bytes.size(); ++i) differing += golden[header.size() + i] != bytes[i];
  EXPECT_EQ(differing, 0u) << path;
}

}  // namespace gm3::test
