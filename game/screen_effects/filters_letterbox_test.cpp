/*
 * Runs the screen filters, the letterbox and the pad vibration frame by frame against guest memory
 * and checks what they leave behind. Each fixture stubs the drawing, music or pad calls with
 * recording doubles, so a test compares the order of calls, their arguments and the packet
 * contents at the moment of sending. The game routines keep their state in guest globals and work
 * blocks that last from one call to the next, so SetUp or the test writes the starting values
 * first and then calls the routine once per frame. Clearing the recorded calls between steps
 * limits a check to the latest step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/ga/pad_layer.h"
#include "game/functions.h"
#include "game/item_boss_commands/effect_state.h"
#include "game/main/main_loop.h"
#include "game/panic_arrows/panic.h"
#include "game/screen_effects/screen_effects.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "game/screen_effects/effect_test_calls.h"
#include "tests/support/game_doubles.h"
#include "tests/support/global_events.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Slots = std::vector<uint64_t>;

// ---- Screen filters -------------------------------------------------------------------------

constexpr GuestAddr kScript = FilterChangeWork.addr();
constexpr GuestAddr kDemo = DemoFilterChangeWork.addr();

// Puts a filter in the middle of a ramp without the script command that would start it. The four
// channels are alpha, red, green and blue in that order. With frames at 0 there is no ramp left,
// and the first draw already shows the target whatever current holds.
void start_filter(GuestAddr work, uint16_t state, uint16_t blend, int32_t frames, const int32_t (&target)[4],
                  const int32_t (&current)[4]) {
  using namespace filter_change;
  mem_write16(work + kState, state);
  mem_write16(work + kBlendMode, blend);
  mem_write32(work + kFramesLeft, static_cast<uint32_t>(frames));
  for (uint32_t c = 0; c < kChannels; ++c) {
    mem_write32(work + kTarget + 4 * c, static_cast<uint32_t>(target[c]));
    mem_write32(work + kCurrent + 4 * c, static_cast<uint32_t>(current[c]));
  }
}

// Drives both filters, the script's and the demo's, which go through the same stubbed calls and
// are told apart by the packet address in a0.
class ScreenFilters : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    doubles.stub("gaSetupDrawCtrlData", effect_test::record_slots(22));
    doubles.stub("gaBGT_ExecDrawCtrlData_VIF1");
    // The colour is copied during the call because the filter rewrites the same packet every
    // frame; reading it after the loop would give only the last frame's value.
    doubles.stub("gaBGT_ExecDrawCommandData_VIF1", [](Ctx* c, test::RecordedCall& r) {
      r.extra = {mem_read64(c->a0() + 56)};
    });
  }
  // The alpha of each packet the filter at `packet` sent.
  std::vector<int> drawn_alphas(GuestAddr packet) const {
    std::vector<int> out;
    for (const auto& c : doubles.calls_of("gaBGT_ExecDrawCommandData_VIF1"))
      if (c.a[0] == packet) out.push_back(static_cast<int>((c.extra[0] >> 24) & 0xFF));
    return out;
  }
  test::GameDoubles doubles;
};

TEST_F(ScreenFilters, RampsStepByTheFramesLeftTruncatingTowardZero) {
  struct Case {
    int32_t from, to;
    std::vector<int> alphas;
  };
  // Each step is the remaining distance divided by the frames left, so the rounding error is
  // worked off along the way. Going up: 255/10 gives 25, later 130/5 gives 26, and the tenth frame
  // lands on 255 exactly. Going down, -255/10 gives -25, hence 230; rounding down would give 229.
  // The eleventh value shows that state 1 goes on drawing the target after the ramp.
  const Case cases[] = {
      {0, 255, {25, 50, 75, 100, 125, 151, 177, 203, 229, 255, 255}},
      {255, 0, {230, 205, 180, 155, 130, 104, 78, 52, 26, 0, 0}},
  };
  for (const Case& c : cases) {
    doubles.clear_calls();
    start_filter(kScript, 1, 1, 10, {c.to, 0, 0, 0}, {c.from, 0, 0, 0});
    for (size_t f = 0; f < c.alphas.size(); ++f) call_game(&ctx, XcmdScreenFilter);
    EXPECT_EQ(drawn_alphas(kXcmdScreenFilterObj), c.alphas) << c.from << " to " << c.to;
  }
}

TEST_F(ScreenFilters, AFilterThatEndsWithItsRampDrawsItsTargetOnceMore) {
  start_filter(kScript, 3, 0, 3, {128, 0, 0, 0}, {0, 0, 0, 0});
  for (int f = 0; f < 5; ++f) call_game(&ctx, XcmdScreenFilter);
  // 128/3 adds 42, 86/2 adds 43 and 43/1 reaches 128. The fourth call draws the target again, and
  // the fifth sends nothing, so five calls leave four alphas. State 1 would have gone on drawing.
  EXPECT_EQ(drawn_alphas(kXcmdScreenFilterObj), (std::vector<int>{42, 85, 128, 128}));
  EXPECT_EQ(mem_read16(kScript + filter_change::kState), 0u);
}

TEST_F(ScreenFilters, SkippedFramesStepOnlyTheScriptRamp) {
  start_filter(kScript, 1, 1, 10, {0, 0, 0, 0}, {0, 0, 0, 0});
  start_filter(kDemo, 1, 1, 10, {0, 0, 0, 0}, {0, 0, 0, 0});
  for (int f = 0; f < 5; ++f) call_game(&ctx, XcmdScreenFilterSkip);
  EXPECT_TRUE(doubles.calls().empty());
  call_game(&ctx, XcmdScreenFilter);
  // Five skipped frames and one drawn frame take six from the script's ten, while the demo filter
  // counts only the drawn one.
  EXPECT_EQ(mem_read32(kScript + filter_change::kFramesLeft), 4u);
  EXPECT_EQ(mem_read32(kDemo + filter_change::kFramesLeft), 9u);
}

TEST_F(ScreenFilters, ColourFillsTheSixWordsAndTheBlendModeChoosesTheDrawControl) {
  // Markers in two words of the packet that are not colours, to catch a fill that runs over its
  // neighbours.
  mem_write64(kXcmdScreenFilterObj + 64, 0x1111);
  mem_write64(kXcmdScreenFilterObj + 144, 0x2222);
  struct Case {
    uint16_t blend;
    int32_t red;
    // From the low byte up: red 1, green 2, blue 3, alpha 0x40, then 0x3F800000, which is 1.0f, as
    // Q. A red of -1 is not cut to a byte: its sign extension sets all 64 bits.
    uint64_t rgbaq;
    Names calls;
    Slots alpha_slots;  // ALPHA_1 A, B, C, D, FIX of the rebuilt block
  };
  const Names queued = {"gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1"};
  Names built = {"gaSetupDrawCtrlData"};
  built.insert(built.end(), queued.begin(), queued.end());
  // Blend 0 gives source times source alpha plus destination, which adds light; blend 1 gives
  // (source - destination) times source alpha plus destination, a plain mix. FIX has no effect in
  // either, since C selects the source alpha. Blend 7 rebuilds nothing, and the draw control block
  // is queued as it stands.
  const Case cases[] = {
      {0, 1, 0x3F80000040030201, built, {0, 2, 0, 1, 128}},
      {1, 1, 0x3F80000040030201, built, {0, 1, 0, 1, 0}},
      {7, 1, 0x3F80000040030201, queued, {}},
      {1, -1, 0xFFFFFFFFFFFFFFFF, built, {0, 1, 0, 1, 0}},  // spills over its own word only
  };
  for (const Case& c : cases) {
    doubles.clear_calls();
    start_filter(kScript, 1, c.blend, 0, {0x40, c.red, 2, 3}, {0, 0, 0, 0});
    call_game(&ctx, XcmdScreenFilter);
    EXPECT_EQ(doubles.names(), c.calls) << c.blend;
    for (uint32_t off : kFilterColourWords) EXPECT_EQ(mem_read64(kXcmdScreenFilterObj + off), c.rgbaq) << off;
    EXPECT_EQ(mem_read64(kXcmdScreenFilterObj + 64), 0x1111u);
    EXPECT_EQ(mem_read64(kXcmdScreenFilterObj + 144), 0x2222u);
    if (c.calls.size() == 3) {
      const auto& ctrl = doubles.calls()[0];
      EXPECT_EQ(ctrl.a[0], kXcmdScreenFilterDrawCtrl);
      EXPECT_EQ((test::Words{ctrl.a[1], ctrl.a[2], ctrl.a[3], ctrl.t[0]}), (test::Words{1, 0, 0, 1}));
      // The 22 recorded stack slots fall into three runs: nine before the ALPHA_1 values, the five
      // blend values, and eight after them. Only the middle run changes with the blend mode.
      EXPECT_EQ(Slots(ctrl.extra.begin(), ctrl.extra.begin() + 9), (Slots{0, 0, 5, 127, 1, 0, 0, 0, 2}));
      EXPECT_EQ(Slots(ctrl.extra.begin() + 9, ctrl.extra.begin() + 14), c.alpha_slots) << c.blend;
      EXPECT_EQ(Slots(ctrl.extra.begin() + 14, ctrl.extra.end()), (Slots{0, 0, 0, 1, 4, 0, 0, 0}));
    }
    EXPECT_EQ(doubles.calls().back().a[0], kXcmdScreenFilterObj);
    EXPECT_EQ(doubles.calls()[doubles.calls().size() - 2].a[0], kXcmdScreenFilterDrawCtrl);
  }
}

TEST_F(ScreenFilters, TheScriptFilterOffStillDrawsTheDemoFilter) {
  // Blend 7 keeps the setup call out of the list, and the script filter's state is left at its off
  // value, so the two calls can come only from the demo filter.
  start_filter(kDemo, 1, 7, 0, {128, 0, 0, 0}, {0, 0, 0, 0});
  call_game(&ctx, XcmdScreenFilter);
  ASSERT_EQ(doubles.names(), (Names{"gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1"}));
  EXPECT_EQ(doubles.calls()[0].a[0], kDemoScreenFilterDrawCtrl);
  EXPECT_EQ(doubles.calls()[1].a[0], kDemoScreenFilterObj);
  EXPECT_EQ(drawn_alphas(kDemoScreenFilterObj), (std::vector<int>{128}));
}

// ---- Letterbox ------------------------------------------------------------------------------

class Letterbox : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::only_global_events({});
    VistaVisionNumber = 0;
    VistaVisionCounter = 0.0f;
    VistaVisionHeightSize = 61.0f;
    bgt_ringbuffer = kBgtRingBase;
    for (const char* n : {"gaSetupDrawCtrlData", "gaBGT_Start", "gaBGT_End", "gaBGT_ExecDrawCtrlData_VIF1",
                          "MidiControl_DemoStart", "MidiControl_DemoEnd"})
      doubles.stub(n);
    // For each bar the corner recorded is the one on its moving edge: the lower edge of the top
    // bar and the upper edge of the bottom bar. The other edges stay at the screen border.
    doubles.stub("gaBGT_ExecDrawCommandData_VIF1", [](Ctx* c, test::RecordedCall& r) {
      r.extra = {mem_read64(c->a0() + vista_packet::kRgbaq),
                 mem_read64(c->a0() + (c->a0() == kVistaVisionPacketUp ? vista_packet::kUpCorner
                                                                        : vista_packet::kDownCorner))};
    });
  }
  struct Frame {
    uint32_t alpha;
    uint64_t up, down;
  };
  // One VistaVisionMain; the bars it drew, if any.
  bool frame(Frame* out = nullptr) {
    doubles.clear_calls();
    call_game(&ctx, VistaVisionMain);
    const auto sent = doubles.calls_of("gaBGT_ExecDrawCommandData_VIF1");
    if (sent.empty()) return false;
    EXPECT_EQ(sent.size(), 2u);
    // The bottom bar is sent first, so index 1 is the top bar. The alpha is read from the top bar
    // alone.
    if (out) *out = {static_cast<uint32_t>(sent[1].extra[0] >> 24) & 0xFF, sent[1].extra[1], sent[0].extra[1]};
    return true;
  }
  test::GameDoubles doubles;
};

TEST_F(Letterbox, AnimatedOpeningArrivesInTheThirteenthFrameAtFullSize) {
  call_game_args(&ctx, VistaVisionStart, 1, 0);
  EXPECT_EQ(VistaVisionNumber.get(), 3u);
  for (int f = 1; f <= 12; ++f) {
    ASSERT_TRUE(frame());
    EXPECT_FALSE(test::global_event_set(vista_flag::kOpened)) << f;
  }
  // The counter moves 8 a frame: 12 * 8 = 96. The thirteenth step would make 104 and is held at
  // 100, which is also when the state becomes 100 and the opened flag is set.
  EXPECT_EQ(VistaVisionCounter.get(), 96.0f);
  Frame last;
  ASSERT_TRUE(frame(&last));
  EXPECT_TRUE(test::global_event_set(vista_flag::kOpened));
  EXPECT_EQ(VistaVisionNumber.get(), 100u);
  EXPECT_EQ(VistaVisionCounter.get(), 100.0f);
  EXPECT_EQ(last.alpha, 128u);
  // Bars of 61 pixels: the top one to y 61, the bottom one from y 387.
  EXPECT_EQ(last.up, 0x83D0A000u);
  // Y is the upper half in sixteenths of a pixel with an offset of 0x8000: 0x83D0 gives 0x3D0 / 16
  // = 61, and 0x9830 gives 0x1830 / 16 = 387, which is 448 - 61. X 0xA000 is likewise 512, the
  // right edge.
  EXPECT_EQ(last.down, 0x98308000u);
  EXPECT_EQ(doubles.names(), (Names{"gaSetupDrawCtrlData", "gaBGT_Start", "gaBGT_ExecDrawCtrlData_VIF1",
                                    "gaBGT_ExecDrawCommandData_VIF1", "gaBGT_ExecDrawCommandData_VIF1",
                                    "gaBGT_End"}));
  EXPECT_EQ(doubles.calls()[1].args(2), (test::Words{kBgtRingBase, 0x8000}));
  EXPECT_EQ(doubles.calls()[2].a[0], doubles.calls()[0].a[0]);  // the block built on the stack
  EXPECT_EQ(doubles.calls()[3].a[0], kVistaVisionPacketDown);
  EXPECT_EQ(doubles.calls()[4].a[0], kVistaVisionPacketUp);
}

TEST_F(Letterbox, ClosingDrawsALastFrameOfNothingAndTellsTheScripts) {
  VistaVisionNumber = 100;
  VistaVisionCounter = 100.0f;
  test::set_global_event(vista_flag::kShown);
  test::set_global_event(vista_flag::kClosed);
  call_game_args(&ctx, VistaVisionEnd, 1);
  // The closed flag is taken down as soon as the close begins and comes back only with the last
  // frame, so a script waiting on it does not go on early.
  EXPECT_FALSE(test::global_event_set(vista_flag::kClosed));
  EXPECT_EQ(doubles.names(), (Names{"MidiControl_DemoEnd"}));
  Frame f;
  for (int k = 1; k <= 12; ++k) ASSERT_TRUE(frame(&f));
  EXPECT_EQ(VistaVisionCounter.get(), 4.0f);
  // From 4 the step of 8 would pass zero, so the counter stops there. The bars are still sent
  // once, with alpha 0 and no height: their edges sit at y 0 and y 448.
  ASSERT_TRUE(frame(&f));
  EXPECT_EQ(f.alpha, 0u);
  EXPECT_EQ(f.up, 0x8000A000u);
  EXPECT_EQ(f.down, 0x9C008000u);
  EXPECT_EQ(VistaVisionNumber.get(), 0u);
  EXPECT_TRUE(test::global_event_set(vista_flag::kClosed));
  EXPECT_FALSE(test::global_event_set(vista_flag::kShown));
  EXPECT_FALSE(frame());  // off: no transfer frame opened
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(Letterbox, InstantCloseKeepsTheShownFlagWhileFlag22IsSet) {
  for (bool keep : {true, false}) {
    test::only_global_events({vista_flag::kShown});
    if (keep) test::set_global_event(vista_flag::kKeepShown);
    VistaVisionCounter = 100.0f;
    call_game_args(&ctx, VistaVisionEnd, 0);
    // State 2 is the close without animation: a single frame goes straight to alpha 0 although the
    // counter still stood at 100, and then the state is 0.
    EXPECT_EQ(VistaVisionNumber.get(), 2u);
    Frame f;
    ASSERT_TRUE(frame(&f));
    EXPECT_EQ(f.alpha, 0u);
    EXPECT_EQ(VistaVisionNumber.get(), 0u);
    EXPECT_TRUE(test::global_event_set(vista_flag::kClosed));
    EXPECT_EQ(test::global_event_set(vista_flag::kShown), keep);
  }
}

TEST_F(Letterbox, AlphaAndHeightFollowTheCounter) {
  struct Case {
    float counter;
    uint32_t alpha;
  };
  VistaVisionNumber = 7;  // a form past 1: drawn as the counter stands
  // Alpha is the counter times 1.28 with the fraction dropped: 8 gives 10.24 and so 10, 50 gives
  // 64, and 100 gives 128, which is opaque on the GS.
  for (const Case& c : {Case{8.0f, 10}, Case{50.0f, 64}, Case{100.0f, 128}}) {
    VistaVisionCounter = c.counter;
    Frame f;
    ASSERT_TRUE(frame(&f));
    EXPECT_EQ(f.alpha, c.alpha) << c.counter;
  }
  EXPECT_EQ(VistaVisionNumber.get(), 7u);
}

TEST_F(Letterbox, StartEndsThePanicArmsTheDemoSkipAndStartsTheDemoMusic) {
  for (const char* n : {"ssTrigCheckEvent", "ssTrigRemoveEvent", "ssTrigRegisterEvent"}) {
    // Answering 1 for events 151 and 153 makes them look registered, so the expected list has a
    // removal after each of their checks.
    doubles.stub(n, [](Ctx* c, test::RecordedCall&) { c->set_v0(c->a0() == 151 || c->a0() == 153 ? 1 : 0); });
  }
  // Only the low bit of this byte is cleared by the start; 0x80 must survive, which is why the
  // starting value has both bits set.
  mem_write8(kPanicInfoData, 0x81);
  DEMO_SKIP_SET = 1;
  Demo_Skip_Set = 0;
  DemoSkip = 5;
  DEMO_SKIP_FLAG = 3;
  call_game_args(&ctx, VistaVisionStart, 0, 1);
  std::vector<std::string> lines;
  for (const auto& c : doubles.calls()) {
    std::string s = c.name;
    if (c.name.rfind("ssTrig", 0) == 0) {
      s += "(" + std::to_string(c.a[0]) + ")";
      EXPECT_EQ(c.a[1], 1u) << s;
    }
    lines.push_back(s);
  }
  // The order matters here as well as the set: old events are removed before 158 is registered,
  // and the music starts last. Events 171, 3 and 2 are removed without a check.
  EXPECT_EQ(lines, (Names{"ssTrigRemoveEvent(171)", "ssTrigCheckEvent(151)", "ssTrigRemoveEvent(151)",
                          "ssTrigCheckEvent(153)", "ssTrigRemoveEvent(153)", "ssTrigRemoveEvent(3)",
                          "ssTrigRemoveEvent(2)", "ssTrigRegisterEvent(158)", "MidiControl_DemoStart"}));
  EXPECT_EQ(VistaVisionNumber.get(), 1u);
  EXPECT_EQ(TransparentBodyTime.get(), 360);
  EXPECT_EQ(AdvantageousTimeTime.get(), 90);
  EXPECT_EQ(mem_read8(kPanicInfoData), 0x80u);
  EXPECT_EQ(mem_read32(kPanicInfoData + 44), 0xFFFFFFFFu);
  EXPECT_EQ(DemoSkip.get(), 0u);
  EXPECT_EQ(DEMO_SKIP_FLAG.get(), 0u);
  EXPECT_EQ(Demo_Skip_Set.get(), 1u);

  // Armed already: the second start leaves the skip alone.
  doubles.clear_calls();
  DemoSkip = 5;
  // Demo_Skip_Set is still 1 from the first start, and that is what holds back the registration
  // and the reset of DemoSkip. The letterbox itself starts again, this time animated, hence state
  // 3.
  call_game_args(&ctx, VistaVisionStart, 1, 1);
  EXPECT_EQ(doubles.calls_of("ssTrigRegisterEvent").size(), 0u);
  EXPECT_EQ(DemoSkip.get(), 5u);
  EXPECT_EQ(VistaVisionNumber.get(), 3u);
}

// ---- Pad vibration --------------------------------------------------------------------------

class Vibration : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    fVibration = 1;
    DemoSkip = 0;
    act_small = 0;
    act_large = 0;
    fVibTimer = 0;
    gGlobalNextTicksInterval = 5;
    doubles.stub("gaPadSetVibration");
  }
  void on(uint32_t port, uint32_t small, int32_t level, uint32_t duration) {
    call_game_args(&ctx, tiVibrationOn, port, small, level, duration);
  }
  test::GameDoubles doubles;
};

TEST_F(Vibration, LevelsAddThreeQuartersUpTo255) {
  struct Case {
    uint8_t before;
    int32_t level;
    uint8_t after;
  };
  // Three quarters of the level, fraction dropped, is added to the motor's present value: 2 gives
  // 1, and 200 gives 150. A level of 1 still adds 1 rather than 0. 150 + 150 is held at 255, but
  // there is no lower limit: 0 - 30 wraps in the byte to 226.
  const Case cases[] = {{0, 1, 1},     {0, 2, 1},     {0, 3, 2},      {0, 255, 191},
                        {0, 200, 150}, {150, 200, 255}, {100, -40, 70}, {0, -40, 226}};
  for (const Case& c : cases) {
    act_large = c.before;
    on(0, 1, c.level, 0);
    EXPECT_EQ(act_large.get(), c.after) << int(c.before) << " + " << c.level;
  }
}

TEST_F(Vibration, MotorsGoToThePortsPadRecord) {
  on(1, 2, 8, 0);
  EXPECT_EQ(act_small.get(), 2u);  // stored, though only 1 runs the small motor
  on(0, 1, 4, 0);
  call_game_args(&ctx, tiVibrationOff, 1);
  // Pad records are 36 bytes apart. Both ports share one pair of motor values, so the second call
  // adds to the first: 8 gives 6, then 4 gives 3 more, 9 in all, sent to port 0.
  EXPECT_EQ(doubles.args_of("gaPadSetVibration", 3),
            (std::vector<test::Words>{{kPadRecords + 36, 2, 6}, {kPadRecords, 1, 9}, {kPadRecords + 36, 0, 0}}));
  EXPECT_EQ(act_small.get(), 0u);
  EXPECT_EQ(act_large.get(), 0u);
}

TEST_F(Vibration, TimerStopsPortZeroOnceTheTicksPassTheLength) {
  VibTimeTicks = 77;
  on(1, 1, 100, 30);
  EXPECT_EQ(fVibTimer.get(), 1u);
  EXPECT_EQ(VibTimeTicks.get(), 0);
  // A duration of 30 becomes 150 ticks, and the elapsed count starts again from 0, dropping the
  // old 77.
  EXPECT_EQ(VibTimeBaseTicks.get(), 150);
  doubles.clear_calls();
  int calls = 0;
  // The limit of 100 calls makes a timer that never ends fail the count below instead of hanging
  // the test.
  while (fVibTimer.get() != 0 && calls < 100) {
    call_game(&ctx, tiVibrationTimer);
    ++calls;
  }
  // At 5 ticks a call, the thirtieth reaches 150, which is not yet past the length; the
  // thirty-first makes 155 and stops.
  EXPECT_EQ(calls, 31);
  // The stop is sent to port 0's record even though the vibration was started on port 1.
  EXPECT_EQ(doubles.args_of("gaPadSetVibration", 3), (std::vector<test::Words>{{kPadRecords, 0, 0}}));

  // No duration: the timer is left as it stands.
  VibTimeTicks = 12;
  VibTimeBaseTicks = 40;
  on(0, 1, 4, 0);
  EXPECT_EQ(fVibTimer.get(), 0u);
  EXPECT_EQ(VibTimeTicks.get(), 12);
  EXPECT_EQ(VibTimeBaseTicks.get(), 40);
}

TEST_F(Vibration, OptionOffAndDemoSkipKeepTheMotorsAsTheyAre) {
  DemoSkip = 1;
  on(0, 1, 100, 30);
  EXPECT_EQ(act_large.get(), 0u);
  EXPECT_EQ(fVibTimer.get(), 0u);
  call_game_args(&ctx, tiVibrationOff, 0);  // the demo skip does not stop the off switch
  // The one call is from the off switch; the start before it sent nothing.
  EXPECT_EQ(doubles.calls().size(), 1u);

  DemoSkip = 0;
  fVibration = 0;
  act_large = 9;
  fVibTimer = 1;
  // Placed exactly at the length, so that a single timer call passes it.
  VibTimeTicks = 150;
  VibTimeBaseTicks = 150;
  doubles.clear_calls();
  on(0, 1, 100, 30);
  call_game_args(&ctx, tiVibrationOff, 0);
  // With the option off, neither the start nor the off switch changes the motor value, and the
  // running timer is not cancelled.
  EXPECT_EQ(act_large.get(), 9u);
  EXPECT_EQ(fVibTimer.get(), 1u);
  call_game(&ctx, tiVibrationTimer);  // the timer runs out without touching the motors
  EXPECT_EQ(fVibTimer.get(), 0u);
  EXPECT_TRUE(doubles.calls().empty());
}

}  // namespace
}  // namespace gm3::game
