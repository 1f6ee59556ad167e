// The heavy frame over tables of the game's data that damaged data overwrote: a jump table's
// word that names no code (the thread-return sentinel too) calls nothing (said once for the
// function that jumps), and the frames run on. These four tables are those the frames reach on every frame: the player's
// request cases, the motion functions' kind switch, the panic postures and the eye modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>

#include "game/player_control/motion_functions.h"
#include "game/player_control/motion_info.h"
#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/heavy_frame_camera.h"
#include "tests/support/heavy_frame_scene.h"
#include "tests/support/log_capture.h"

namespace gm3::test {
namespace {

// Words that name no code: inside the entry's code, where no function starts, and the
// thread-return sentinel, which names no code when data holds it (only the code's own return
// to it ends a thread).
struct NoCodeWord {
  const char* name;
  uint32_t word;
  const char* said;  // as the log writes it
};

constexpr NoCodeWord kWords[] = {
    {"inside_code", 0x0181000C, "0181000C"},
    {"thread_return_sentinel", kThreadReturnSentinel, "FFFFFFF0"},
};

struct OverwrittenTable {
  const char* name;
  GuestAddr table;
  uint32_t words;
  const char* who;  // the function whose jump the table feeds
};

constexpr OverwrittenTable kTables[] = {
    {"player request cases", game::player::kRequestCaseTable, 8, "asRequestExecute"},
    {"motion kinds", game::player::kKindTable, game::player::kKindWords, "asCharacterMortionFunctionOperation"},
    {"panic postures", game::player::kPanicPostureTable, game::player::kPanicPostureWords,
     "asCharacterMortionFunctionOperation"},
    {"eye modes", kHeavyEyeModeTable, kHeavyEyeModes, "asGetDestinationEYE"},
};

class HeavyFrameDataCallsTest : public ::testing::TestWithParam<std::tuple<OverwrittenTable, NoCodeWord>> {
 protected:
  void SetUp() override { reset_dispatcher_reports_for_tests(); }
  void TearDown() override {
    heavy_frame_tear_down();
    reset_dispatcher_reports_for_tests();
  }
  Ctx ctx;
};

TEST_P(HeavyFrameDataCallsTest, ATableWordThatNamesNoCodeCallsNothingAndTheFramesRunOn) {
  const auto& [t, w] = GetParam();
  ASSERT_FALSE(guest_code_at(w.word));
  LogCapture log;
  heavy_frame_set_up(&ctx);
  for (uint32_t k = 0; k < t.words; ++k) mem_write32(t.table + 4 * k, w.word);
  // The start-up's frames without drawing, and frames that draw through the scene's camera.
  for (int f = 0; f < 12; ++f) ASSERT_TRUE(heavy_frame_run(&ctx)) << t.name << " frame " << f;
  const std::string said =
      std::string(t.who) + ": game data names " + w.said + ", where no code starts; that call is left out";
  EXPECT_EQ(log.count(said), 1) << t.name << "\n" << log.text();
  EXPECT_EQ(log.count("where no code starts"), 1) << t.name << "\n" << log.text();
  EXPECT_EQ(log.count("ExitThread"), 0) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Tables, HeavyFrameDataCallsTest,
                         ::testing::Combine(::testing::ValuesIn(kTables), ::testing::ValuesIn(kWords)),
                         [](const ::testing::TestParamInfo<std::tuple<OverwrittenTable, NoCodeWord>>& info) {
                           std::string name = std::get<0>(info.param).name;
                           for (char& c : name) c = c == ' ' ? '_' : c;
                           return name + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace gm3::test
