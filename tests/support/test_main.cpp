#include <gtest/gtest.h>

#include "runtime/core/call_seam.h"
#include "runtime/core/environment.h"
#include "runtime/core/work_share.h"

namespace {
// No test leaves a game double behind for the next one, nor a work share it spent or opened
// small (the next test's walks and draws would end where that share does).
class AfterEachTest : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    gm3::remove_all_game_doubles();
    gm3::work_share_reset_for_tests();
  }
};
}  // namespace

int main(int argc, char** argv) {
  // Tests that run the IOP mix sound: none of it reaches the host's own audio device.
  gm3::set_environment("SDL_AUDIODRIVER", "dummy");
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests start the test program anew, which is safe with guest threads on fibers.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::UnitTest::GetInstance()->listeners().Append(new AfterEachTest);
  return RUN_ALL_TESTS();
}
