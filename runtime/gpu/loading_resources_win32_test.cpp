// The loading screen's artwork as the Windows programs embed it: found in the test program's
// own resources, byte for byte the files of the source tree, and usable.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "runtime/gpu/loading_screen.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

TEST(LoadingResources, TheArtworkIsInTheProgramsOwnResources) {
  const std::string dir = std::string(GM3_SOURCE_DIR) + "/runtime/gpu/loading_artwork/";
  const std::map<int, std::string> files = {{201, "background.png"}, {202, "title.png"},   {203, "labels.png"},
                                            {204, "font.png"},       {205, "glyphs.txt"},  {206, "mist.png"},
                                            {207, "thunder1.wav"},   {208, "thunder2.wav"}};
  for (const auto& [number, name] : files) {
    LoadingResource r;
    ASSERT_TRUE(find_loading_resource(number, &r)) << number;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data), r.size), test::read_file(dir + name)) << number;
  }
  LoadingResource none;
  EXPECT_FALSE(find_loading_resource(209, &none));

  loading_screen_reset_for_tests();
  LoadingScreenState state;
  EXPECT_TRUE(load_loading_screen_artwork(state));
  EXPECT_FALSE(state.sounds[0].empty());
  EXPECT_FALSE(state.sounds[1].empty());
  loading_screen_reset_for_tests();
}

}  // namespace
}  // namespace gm3
