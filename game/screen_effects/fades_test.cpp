// Fades and cross-fades frame by frame: the opacity each frame gives its sprite, the ends by
// type, the pause some types hold, the tables' words that are no case of the fade, and the
// cases read from the fade's code as the cross-compiler lays it out.
#include "game/screen_effects/fades.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/item_boss_commands/effect_state.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/main/main_loop.h"
#include "game/main/scene_draw.h"
#include "game/memcard_saves/card_menus.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/executable.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace fades;
using Names = std::vector<std::string>;

// Cases where a test puts them, and per type: 0 in/black, 1 out/black, 2 in/white, 3 out/white,
// 4 out/black, 5 out/white, 6 in/black, 7 out/black.
constexpr FadeCases kCases{0x0188D200, 0x0188D240, 0x0188D300, 0x0188D320};
constexpr bool kFadeOut[kTypes] = {false, true, false, true, true, true, false, true};
constexpr bool kWhite[kTypes] = {false, false, true, true, false, true, false, false};

class FadeTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    set_fade_cases(kCases);
    for (uint32_t t = 0; t < kTypes; ++t) {
      mem_write32(kRuleTable + 4 * t, kFadeOut[t] ? kCases.fade_out : kCases.fade_in);
      mem_write32(kColourTable + 4 * t, kWhite[t] ? kCases.white : kCases.black);
    }
    fFade = 0;
    fXFade = 0;
    pause_reservation = 0;
    EffectBuffer_Use = 0;
    gGlobalNextTicksInterval = 5;
    ga_draw_fbuf_address = 0x1C0000;
    for (const char* n : {"FlushCache", "gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1",
                          "tiBGT_MoveImage", "tiVRAMViewer"})
      doubles.stub(n);
  }
  void TearDown() override {
    reset_fade_cases();
    GuestCallTest::TearDown();
  }

  void start(uint32_t type, float tenths) {
    ctx.set_f(12, tenths);
    call_game_args(&ctx, tiFade_Start, type);
  }
  // One frame of the fade: the FIX its draw control was built with (-1: none built).
  int32_t fade_frame() {
    doubles.clear_calls();
    mem_write64(kFadeDrawCtrl + 80, 0xFFFFFFFF00000000ull);
    call_game(&ctx, tiFade_Draw);
    EXPECT_EQ(ctx.sp(), kStackTop);
    const uint64_t alpha = mem_read64(kFadeDrawCtrl + 80);
    return alpha == 0xFFFFFFFF00000000ull ? -1 : static_cast<int32_t>(alpha >> 32);
  }
  // The sprite the frame sent, 0 for none.
  uint32_t sprite() const {
    const auto sends = doubles.calls_of("gaBGT_ExecDrawCommandData_VIF1");
    return sends.empty() ? 0 : sends.back().a[0];
  }
  void xstart(uint8_t type, float tenths) {
    ctx.set_f(12, tenths);
    call_game_args(&ctx, tiXFadeOut_Start2, type);
  }
  void xframe() {
    doubles.clear_calls();
    call_game(&ctx, tiXFadeOut_Draw);
  }

  test::GameDoubles doubles;
};

TEST_F(FadeTest, StartArmsTheFadeInTicks) {
  start(3, 10.0f);
  EXPECT_EQ(Fade_Type.get(), 3u);
  EXPECT_EQ(fFade.get(), 1u);
  EXPECT_EQ(FadeStartTicks.get(), 0);
  EXPECT_EQ(FadeEndTicks.get(), 300);
  start(0x104, 2.5f);  // the type is a byte
  EXPECT_EQ(Fade_Type.get(), 4u);
  EXPECT_EQ(FadeEndTicks.get(), 75);
  start(1, 1e30f);  // saturates
  EXPECT_EQ(FadeEndTicks.get(), 0x7FFFFFFF);
}

TEST_F(FadeTest, OneSecondLastsSixtyFramesWithTheCoverMovingEachFrame) {
  struct Case {
    uint8_t type;
    int32_t first, middle, last;  // FIX of frame 1, of the frame after 150 ticks, of the end
  };
  for (const Case& c : {Case{0, 128, 64, 0}, Case{1, 0, 64, 128}}) {
    start(c.type, 10.0f);
    std::vector<int32_t> fix;
    int frames = 0;
    while (fFade != 0 && frames < 100) fix.push_back(fade_frame()), ++frames;
    EXPECT_EQ(frames, 61);  // 60 frames of 5 ticks, then the one that finds no time left
    EXPECT_EQ(fix[0], c.first);
    EXPECT_EQ(fix[30], c.middle);
    EXPECT_EQ(fix.back(), c.last);
    EXPECT_EQ(FadeStartTicks.get(), 300);
  }
}

TEST_F(FadeTest, SpriteByTheColourTable) {
  for (uint8_t t = 0; t < kTypes; ++t) {
    start(t, 10.0f);
    fade_frame();
    EXPECT_EQ(sprite(), kWhite[t] ? kInitWhite : kInitBlack) << int(t);
    EXPECT_EQ(doubles.names(), (Names{"FlushCache", "gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1"}));
    EXPECT_EQ(doubles.calls()[1].a[0], kFadeDrawCtrl);
  }
  // Untextured, blended by FIX, the alpha test always passing.
  EXPECT_EQ(mem_read64(kFadeDrawCtrl + 48), 0x140u);
  EXPECT_EQ(mem_read64(kFadeDrawCtrl + 64), 3u | 1u << 12 | 1u << 17);
  EXPECT_EQ(mem_read64(kFadeDrawCtrl + 96), 1u);
}

TEST_F(FadeTest, NoLengthEndsOnTheFirstFrameExceptTheHoldingTypes) {
  struct Case {
    uint8_t type;
    int32_t fix;
    bool held;
  };
  for (const Case& c : {Case{0, 0, false}, Case{1, 128, false}, Case{4, 128, true}, Case{5, 128, true},
                        Case{6, 0, false}}) {
    start(c.type, 0.0f);
    EXPECT_EQ(fade_frame(), c.fix) << int(c.type);
    EXPECT_EQ(fFade.get(), c.held ? 1u : 0u) << int(c.type);
    if (c.held) {
      EXPECT_EQ(fade_frame(), 128);  // the final cover stays drawn
    }
  }
}

TEST_F(FadeTest, AnOvershootUsesExactlyTheFinalCover) {
  for (uint8_t type : {0, 1}) {
    start(type, 10.0f);
    FadeStartTicks = 310;
    EXPECT_EQ(fade_frame(), type == 0 ? 0 : 128);
    EXPECT_EQ(FadeStartTicks.get(), 310);  // stops advancing
    EXPECT_EQ(fFade.get(), 0u);
  }
}

TEST_F(FadeTest, TypesSixAndSevenHoldThePauseUntilTheEnd) {
  start(7, 0.1f);  // 3 ticks: one frame, then the end
  fade_frame();
  EXPECT_EQ(pause_reservation.get(), 1u);
  fade_frame();
  EXPECT_EQ(pause_reservation.get(), 0u);
  EXPECT_EQ(fFade.get(), 0u);
  start(1, 0.1f);
  fade_frame();
  EXPECT_EQ(pause_reservation.get(), 0u);
}

TEST_F(FadeTest, TypeEightAndUpQueueOnlyTheDrawControl) {
  start(8, 0.2f);  // 6 ticks
  EXPECT_EQ(fade_frame(), 0);
  EXPECT_EQ(doubles.names(), (Names{"FlushCache", "gaBGT_ExecDrawCtrlData_VIF1"}));
  fade_frame();
  EXPECT_EQ(fFade.get(), 1u);
  fade_frame();
  EXPECT_EQ(fFade.get(), 0u);
}

TEST_F(FadeTest, FadesDrawNothingWhileTheCasesAreUnreadButStillEnd) {
  reset_fade_cases();
  test::LogCapture log;
  start(6, 0.1f);
  EXPECT_EQ(fade_frame(), -1);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(fade_frame(), -1);
  EXPECT_EQ(fFade.get(), 0u);
  EXPECT_EQ(pause_reservation.get(), 0u);
  EXPECT_EQ(log.count("tiFade_Draw: the fade's cases were not read from the code; fade type 6 draws nothing"), 1)
      << log.text();
}

TEST_F(FadeTest, ATableWordAtAFunctionRunsItAndTheFrameEnds) {
  constexpr GuestAddr kVibrationTimer = 0x0188CD70;  // tiVibrationTimer
  doubles.stub("tiVibrationTimer");
  start(2, 10.0f);
  mem_write32(kRuleTable + 8, kVibrationTimer);
  EXPECT_EQ(fade_frame(), -1);
  EXPECT_EQ(doubles.names(), (Names{"tiVibrationTimer"}));
  EXPECT_EQ(FadeStartTicks.get(), 0);
  mem_write32(kRuleTable + 8, kCases.fade_in);
  mem_write32(kColourTable + 8, kVibrationTimer);
  fade_frame();
  EXPECT_EQ(doubles.names(), (Names{"FlushCache", "gaBGT_ExecDrawCtrlData_VIF1", "tiVibrationTimer"}));
  EXPECT_EQ(FadeStartTicks.get(), 0);
}

// A table word that is no case and names no code (the table overwritten): the jump calls
// nothing, said once, and the fade draws nothing in its place (no cover, or no cover sprite) and
// runs its time to its end.
TEST_F(FadeTest, ATableWordThatNamesNoCodeCallsNothingAndTheFadeRunsItsTime) {
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  start(2, 10.0f);
  mem_write32(kRuleTable + 8, 0x00001234);
  ctx.set_v0(0x55);
  EXPECT_EQ(fade_frame(), -1);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_TRUE(doubles.names().empty());
  EXPECT_EQ(FadeStartTicks.get(), 5);
  int frames = 1;
  while (fFade != 0 && frames < 100) fade_frame(), ++frames;
  EXPECT_EQ(fFade.get(), 0u);
  start(2, 10.0f);
  mem_write32(kRuleTable + 8, kCases.fade_in);
  mem_write32(kColourTable + 8, 0x00005678);
  fade_frame();
  EXPECT_EQ(doubles.names(), (Names{"FlushCache", "gaBGT_ExecDrawCtrlData_VIF1"}));
  EXPECT_EQ(FadeStartTicks.get(), 5);
  EXPECT_EQ(log.count("tiFade_Draw: game data names 00001234, where no code starts; that call is left out"), 1);
  EXPECT_EQ(log.count("where no code starts"), 1) << log.text();  // said once for the caller
  reset_dispatcher_reports_for_tests();
}

// ---- The cross-fade ------------------------------------------------------------------------

TEST_F(FadeTest, CrossFadeStarts) {
  ctx.set_f(12, 5.0f);
  call_game(&ctx, tiXFadeOut_Start);
  EXPECT_EQ(fXFade.get(), 1u);
  EXPECT_EQ(XfadeStartTicks.get(), 0);
  EXPECT_EQ(XfadeEndTicks.get(), 150);
  EXPECT_EQ(XFade_Type.get(), 0u);
  // Types 2-4 build the black cover's draw control: flat-addressed, unblended.
  for (uint8_t type : {1, 3}) {
    mem_write64(kBlackCoverCtrl + 48, 0xAAAA);
    xstart(type, 1.0f);
    EXPECT_EQ(XFade_Type.get(), type);
    EXPECT_EQ(XfadeEndTicks.get(), 30);
    EXPECT_EQ(mem_read64(kBlackCoverCtrl + 48), type == 3 ? 0x100u : 0xAAAAu);
  }
  EXPECT_EQ(mem_read64(kBlackCoverCtrl + 64), 1u << 12 | 1u << 17);
  EXPECT_EQ(mem_read64(kBlackCoverCtrl + 80), 0x64u);
}

TEST_F(FadeTest, CrossFadeSavesTheFrameThenBlendsItOut) {
  xstart(1, 0.5f);  // 15 ticks
  xframe();
  EXPECT_EQ(doubles.names(), (Names{"tiBGT_MoveImage"}));
  EXPECT_EQ(doubles.calls()[0].args(8), (test::Words{0x1C0000, 512, kEffectBufferAddress, 512, 0, 0, 0, 0}));
  EXPECT_EQ(EffectBuffer_Use.get(), 1u);
  EXPECT_EQ(pause_reservation.get(), 1u);
  EXPECT_EQ(XfadeStartTicks.get(), 5);

  std::vector<uint32_t> fix;
  doubles.stub("tiVRAMViewer", [&](Ctx* c, test::RecordedCall&) {
    EXPECT_EQ(c->a0(), kEffectBufferAddress);
    EXPECT_EQ((test::Words{c->a1(), c->a2(), c->a3(), c->t0(), c->t1(), c->t2()}), (test::Words{512, 448, 9, 9, 0, 4}));
    EXPECT_EQ(c->f(14), 512.0f);
    EXPECT_EQ(c->f(15), 448.0f);
    fix.push_back(c->t3());
  });
  for (int i = 0; i < 2; ++i) {
    xframe();
    EXPECT_EQ(pause_reservation.get(), 1u);
  }
  EXPECT_EQ(fix, (std::vector<uint32_t>{85, 42}));  // 10 / 15 and 5 / 15 of 128
  xframe();
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(pause_reservation.get(), 0u);
  EXPECT_EQ(fXFade.get(), 0u);
  EXPECT_EQ(XFade_Type.get(), 0u);
  EXPECT_EQ(EffectBuffer_Use.get(), 0u);
}

TEST_F(FadeTest, ACrossFadeOfNoLengthFinishesOnItsSecondFrame) {
  struct Case {
    uint8_t type;
    bool cover, stays;
  };
  for (const Case& c : {Case{0, false, false}, Case{2, true, false}, Case{3, true, false}, Case{4, true, true},
                        Case{5, false, true}}) {
    xstart(c.type, 0.0f);
    xframe();
    xframe();
    const Names cover{"FlushCache", "gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1"};
    EXPECT_EQ(doubles.names(), c.cover ? cover : Names{}) << int(c.type);
    if (c.cover) {
      EXPECT_EQ(doubles.calls()[1].a[0], kBlackCoverCtrl);
      EXPECT_EQ(doubles.calls()[2].a[0], kInitBlack);
    }
    EXPECT_EQ(fXFade.get(), c.stays ? 1u : 0u) << int(c.type);
    EXPECT_EQ(EffectBuffer_Use.get(), 0u);
    EXPECT_EQ(pause_reservation.get(), 0u);
  }
}

// ---- The cases read from the code ----------------------------------------------------------

#ifdef GM3_FADE_DRAW_FIXTURES
class FadeCasesFromCode : public FadeTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void TearDown() override {
    install_guest_tables({});
    FadeTest::TearDown();
  }
  // Loads the fixture; its tables lie where the game has them.
  void load() {
    const LoadedExecutable exe =
        load_game_executable(std::string(GM3_FADE_DRAW_FIXTURES) + "/fade_draw_" + GetParam() + ".elf");
    ASSERT_TRUE(exe.ok);
    install_guest_tables(exe.symbols);
  }
};

TEST_P(FadeCasesFromCode, RulesAndSpritesAsTheTablesChooseThem) {
  load();
  reset_fade_cases();
  test::LogCapture log;
  ASSERT_TRUE(derive_fade_cases()) << log.text();
  EXPECT_EQ(log.count("tiFade_Draw: the fade's cases read from the code"), 1);
  // The fixture's tables: 0 in/black, 1 out/black, 2 in/white, 3 out/white, 4 out/black,
  // 5 out/white, 6 in/black, 7 out/black.
  for (uint8_t t = 0; t < kTypes; ++t) {
    start(t, 10.0f);
    FadeStartTicks = 75;  // a quarter gone
    EXPECT_EQ(fade_frame(), kFadeOut[t] ? 32 : 96) << int(t);
    EXPECT_EQ(sprite(), kWhite[t] ? kInitWhite : kInitBlack) << int(t);
  }
}

TEST_P(FadeCasesFromCode, NotReadWhenTheRulesCannotBeToldApart) {
  load();
  // The fade-out's 1.0 made 2.0 wherever the code has it.
  for (GuestAddr a = 0x0188D160; a < 0x0188D600; a += 4)
    if (mem_read32(a) == 0x3C023F80u) mem_write32(a, 0x3C024000u);  // lui v0, 0x3F80
  for (GuestAddr a = 0x01934550; a < 0x01934560; a += 4)
    if (mem_read32(a) == 0x3F800000u) mem_write32(a, 0x40000000u);
  test::LogCapture log;
  EXPECT_FALSE(derive_fade_cases());
  EXPECT_EQ(log.count("tiFade_Draw: the fade's cases are not read from the code (not one rule alone forms 1.0"), 1)
      << log.text();
  EXPECT_EQ(fade_cases().fade_in, 0u);
}

TEST_P(FadeCasesFromCode, NotReadWhenASpriteCaseSendsAnotherPacket) {
  load();
  const uint32_t black = mem_read32(kColourTable);  // type 0 sends black
  for (uint32_t t = 0; t < kTypes; ++t)
    if (mem_read32(kColourTable + 4 * t) == black) mem_write32(kColourTable + 4 * t, 0x0188D160);  // sends none
  test::LogCapture log;
  EXPECT_FALSE(derive_fade_cases());
  EXPECT_EQ(log.count("the sprite case sends neither sprite alone at 0188D160"), 1) << log.text();
}

INSTANTIATE_TEST_SUITE_P(Layouts, FadeCasesFromCode, ::testing::Values("pool", "move"));
#endif

TEST_F(FadeTest, CodeThatFormsNeitherRuleIsNotRead) {
  test::LogCapture log;
  EXPECT_FALSE(derive_fade_cases());  // the tables' words lead to empty code
  EXPECT_EQ(log.count("tiFade_Draw: the fade's cases are not read from the code"), 1) << log.text();
}

}  // namespace
}  // namespace gm3::game
