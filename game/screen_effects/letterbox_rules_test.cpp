// The letterbox's arrival rules at the ends of its range: an animated opening arrives only once
// its counter has passed 100 %, an animated closing only once it has passed 0 %; a counter that
// lands exactly on an end keeps the bars moving for one more frame.
#include <gtest/gtest.h>

#include "game/functions.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/main/main_loop.h"
#include "game/screen_effects/screen_effects.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/global_events.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

class LetterboxEnds : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::only_global_events({});
    VistaVisionHeightSize = 61.0f;
    bgt_ringbuffer = kBgtRingBase;
    for (const char* n : {"gaSetupDrawCtrlData", "gaBGT_Start", "gaBGT_End", "gaBGT_ExecDrawCtrlData_VIF1",
                          "gaBGT_ExecDrawCommandData_VIF1", "MidiControl_DemoStart", "MidiControl_DemoEnd"})
      doubles.stub(n);
  }
  void frame() { call_game(&ctx, VistaVisionMain); }
  test::GameDoubles doubles;
};

TEST_F(LetterboxEnds, AnOpeningThatReachesExactlyOneHundredArrivesOnlyInTheNextFrame) {
  VistaVisionNumber = 3;  // opening
  VistaVisionCounter = 92.0f;
  frame();
  EXPECT_EQ(VistaVisionCounter.get(), 100.0f);
  EXPECT_EQ(VistaVisionNumber.get(), 3u);
  EXPECT_FALSE(test::global_event_set(vista_flag::kOpened));
  frame();  // 108: past the end
  EXPECT_EQ(VistaVisionCounter.get(), 100.0f);
  EXPECT_EQ(VistaVisionNumber.get(), 100u);
  EXPECT_TRUE(test::global_event_set(vista_flag::kOpened));
}

TEST_F(LetterboxEnds, AClosingThatReachesExactlyZeroArrivesOnlyInTheNextFrame) {
  test::set_global_event(vista_flag::kShown);
  VistaVisionNumber = 4;  // closing
  VistaVisionCounter = 8.0f;
  frame();
  EXPECT_EQ(float_bits(VistaVisionCounter.get()), float_bits(0.0f));
  EXPECT_EQ(VistaVisionNumber.get(), 4u);
  EXPECT_FALSE(test::global_event_set(vista_flag::kClosed));
  EXPECT_TRUE(test::global_event_set(vista_flag::kShown));
  frame();  // -8: past the end
  EXPECT_EQ(VistaVisionCounter.get(), 0.0f);
  EXPECT_EQ(VistaVisionNumber.get(), 0u);
  EXPECT_TRUE(test::global_event_set(vista_flag::kClosed));
  EXPECT_FALSE(test::global_event_set(vista_flag::kShown));
}

TEST_F(LetterboxEnds, JustInsideTheEndsTheBarsKeepMoving) {
  struct Case {
    uint32_t state;
    float from, after;
  };
  for (const Case& c : {Case{3, 91.5f, 99.5f}, Case{4, 8.5f, 0.5f}}) {
    SCOPED_TRACE(c.state);
    test::only_global_events({});
    VistaVisionNumber = c.state;
    VistaVisionCounter = c.from;
    frame();
    EXPECT_EQ(VistaVisionCounter.get(), c.after);
    EXPECT_EQ(VistaVisionNumber.get(), c.state);
    EXPECT_FALSE(test::global_event_set(vista_flag::kOpened));
    EXPECT_FALSE(test::global_event_set(vista_flag::kClosed));
  }
}

}  // namespace
}  // namespace gm3::game
