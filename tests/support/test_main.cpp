#include <gtest/gtest.h>

#include "runtime/core/call_seam.h"

namespace {
// No test leaves a game double behind for the next one.
class RemoveGameDoubles : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { gm3::remove_all_game_doubles(); }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests start the test program anew, which is safe with guest threads on fibers.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::UnitTest::GetInstance()->listeners().Append(new RemoveGameDoubles);
  return RUN_ALL_TESTS();
}
