/*
 * Runs the camera script commands against a small bank laid out in guest memory and checks the
 * symbols, records and part rotations they leave behind. The game functions they call are replaced
 * by stubs that check or capture arguments and supply answers. One fixture builds the bank and
 * collects rotations; a second, derived from it, adds stick, key and starting-pose input for the
 * locker camera. That camera keeps its state in guest symbols between calls, so tests write those
 * symbols to jump straight to a limit and then run single frames.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/camera/cam_globals.h"
#include "game/camera/cam_record.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kTable = 0x00310000, kParts = 0x00320000;
constexpr uint32_t kPan = 1, kTilt = 2;
constexpr uint32_t kLocalTrans = 752;  // the part's translation row

class CameraCommandsTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    set_up_bank_state();
    All_table_TBL.set(kBank, kTable);
    pModelPartsHeader.set(kBank, kParts);
    // Four parts make 0 to 3 the valid indexes, so part 4 can serve later as the one the bank
    // lacks.
    mem_write16(kParts + model_parts::kPartCount, 4);
    mem_write32(kTable + bank_table::kModelParts, model_parts::record(kParts, 0));
    texts({{"CameLang", ""}, {"LDeg1", ""}, {"LDeg2", ""}});
    // Captures rotations instead of applying them: part from a1, axis from a3, degrees from f12.
    // The list grows until a test clears it.
    doubles.stub("asObjectRotate", [this](Ctx* c, test::RecordedCall&) {
      EXPECT_EQ(c->a0(), kTable);
      EXPECT_EQ(c->a2(), 0u);  // replace mode
      rotations.push_back({c->s32(kA1), c->s32(kA3), c->f(12)});
    });
  }
  struct Rotation {
    int32_t part, axis;
    float degrees;
    // Compares degrees bit for bit, so a last-place rounding difference or a -0.0 in place of 0.0
    // counts as a mismatch.
    bool operator==(const Rotation& o) const {
      return part == o.part && axis == o.axis && std::memcmp(&degrees, &o.degrees, 4) == 0;
    }
  };
  static float sym(const char* name) { return mem_read_f32(find_guest_symbol_by_name(name)->guest_addr); }
  static void sym(const char* name, float v) { mem_write_f32(find_guest_symbol_by_name(name)->guest_addr, v); }
  std::vector<Rotation> rotations;
};

// ---- The locker rig ----------------------------------------------------------------------

class LockerCameraTest : public CameraCommandsTest {
 protected:
  void SetUp() override {
    CameraCommandsTest::SetUp();
    sym("CameLang", 1.0f);
    sym("LDeg1", 0.0f);
    sym("LDeg2", 0.0f);
    const float initial[4] = {2.0f, 4.0f, 6.0f, 0.0f};
    // The tilt part's starting translation. A frame writes it, scaled by CameLang, to the row at
    // kLocalTrans, so a scale of 0.5 turns x = 2 into about 1.
    for (uint32_t k = 0; k < 4; ++k) mem_write_f32(model_parts::record(kParts, kTilt) + 240 + 4 * k, initial[k]);
    // Maps each action 12 to 15 to the button bit of the same number, which lets hold() derive the
    // bit from the action alone.
    for (uint32_t a = 12; a <= 15; ++a) mem_write16(kKeyMap + 2 * a, static_cast<uint16_t>(1u << a));
    // Stands in for the pad: a0 of 1 selects the right stick, other values the left, and the
    // results go out through the pointers in a2 and a3.
    doubles.stub("asGetAnalogStickInformation", [this](Ctx* c, test::RecordedCall&) {
      EXPECT_EQ(c->a1(), 40u);  // dead zone
      const Stick s = c->a0() == 1 ? right : left;
      mem_write_f32(c->a2(), s.angle);
      mem_write_f32(c->a3(), s.deflection);
    });
  }
  struct Stick {
    float angle = 0, deflection = 0;
  };
  // Arguments: pan 1, tilt 2, exit key 1, offset 10, pan -30..30, tilt -45..45, end flag 5.
  uint32_t frame() { return command(LockerCamera, {"1", "2", "1", "10", "30", "30", "45", "45", "5"}, kBank); }
  // Replaces the whole button word, so one action is held at a time and stays held over later
  // frames until the next call.
  void hold(uint32_t action) { mem_write32(kPadCntButton, 1u << action); }
  Stick right, left;
};

TEST_F(LockerCameraTest, RightStickMovesTheTiltPartInFloatSteps) {
  right = {0.0f, 1.0f};  // up
  float expected = 1.0f;
  for (int k = 0; k < 7; ++k) {
    EXPECT_EQ(frame(), 0u);
    // The limit is tested before the step. Five steps take 1.0 to 0.4999999, just past the bound,
    // and the last two frames change nothing.
    if (expected > 0.5f) expected -= 0.1f;
    // Repeated float subtraction gathers rounding error, so the bits match only if the command
    // also steps one frame at a time.
    EXPECT_EQ(float_bits(sym("CameLang")), float_bits(expected)) << k;
  }
  EXPECT_FLOAT_EQ(sym("CameLang"), 0.4999999f);
  const GuestAddr trans = model_parts::record(kParts, kTilt) + kLocalTrans;
  EXPECT_EQ(mem_read_f32(trans), 2.0f * expected);
  EXPECT_EQ(mem_read_f32(trans + 8), 6.0f * expected);
  EXPECT_EQ(mem_read_f32(trans + 12), 1.0f);
  for (float angle : {180.0f, 90.0f, 270.0f}) {  // down, and both ends of the downward half
    sym("CameLang", 1.0f);
    // Half deflection still moves a full 0.1 per frame; deflection decides whether to step, not
    // how far.
    right = {angle, 0.5f};
    expected = 1.0f;
    for (int k = 0; k < 7; ++k) {
      frame();
      if (expected < 1.5f) expected += 0.1f;
      EXPECT_EQ(float_bits(sym("CameLang")), float_bits(expected)) << angle << " " << k;
    }
    EXPECT_FLOAT_EQ(sym("CameLang"), 1.5000001f);
  }
  right = {};
  // 0.8 lies inside both limits, so only the missing deflection can explain an unchanged value.
  sym("CameLang", 0.8f);
  frame();
  EXPECT_EQ(sym("CameLang"), 0.8f);  // no deflection: no step
}

TEST_F(LockerCameraTest, LeftStickLooksAndIgnoresTheKeys) {
  left = {90.0f, 0.3f};  // right
  // Key 12 alone would take two degrees off LDeg2. It is held here to show that a deflected stick
  // takes precedence.
  hold(12);
  EXPECT_EQ(frame(), 0u);
  ctx.set_f(12, 90.0f * 6.2831855f / 360.0f);
  // Uses the game's own cosine so the expected value has the same rounding. At 90 degrees it is
  // tiny but not zero, and that residue must show up in LDeg2.
  call_game(&ctx, cosf);
  const float cos90 = ctx.f(0);
  EXPECT_NE(cos90, 0.0f);
  EXPECT_EQ(sym("LDeg1"), -2.0f);
  EXPECT_EQ(float_bits(sym("LDeg2")), float_bits(0.0f - 2.0f * cos90));
  // The pan part receives LDeg1 less the offset argument, -2 - 10 = -12, while the tilt part
  // receives LDeg2 as it is.
  EXPECT_EQ(rotations, (std::vector<Rotation>{{1, 1, -12.0f}, {2, 0, sym("LDeg2")}}));
  // Clamped to the limits, low bound first.
  sym("LDeg1", -29.0f);
  frame();
  // -29 - 2 = -31 is pulled back to -30. The stick path clamps after the step, unlike the key
  // path.
  EXPECT_EQ(sym("LDeg1"), -30.0f);
  left = {180.0f, 1.0f};  // down: the tilt grows
  sym("LDeg2", 44.5f);
  frame();
  EXPECT_EQ(sym("LDeg2"), 45.0f);
}

TEST_F(LockerCameraTest, KeysStepTwoDegreesAndTestTheLimitFirst) {
  sym("LDeg2", -44.0f);
  hold(12);
  frame();
  // -44 is still inside the -45 limit, so a full step is taken and overshoots to -46; the next
  // frame finds the limit passed and stays.
  EXPECT_EQ(sym("LDeg2"), -46.0f);
  frame();
  EXPECT_EQ(sym("LDeg2"), -46.0f);
  struct Case {
    uint32_t action;
    float deg1, deg2;
  } cases[] = {{14, 0.0f, 2.0f}, {13, -2.0f, 0.0f}, {15, 2.0f, 0.0f}};
  for (const Case& c : cases) {
    sym("LDeg1", 0.0f);
    sym("LDeg2", 0.0f);
    hold(c.action);
    rotations.clear();
    frame();
    EXPECT_EQ(sym("LDeg1"), c.deg1) << c.action;
    EXPECT_EQ(sym("LDeg2"), c.deg2) << c.action;
    EXPECT_EQ(rotations, (std::vector<Rotation>{{1, 1, c.deg1 - 10.0f}, {2, 0, c.deg2}}));
  }
}

TEST_F(LockerCameraTest, EndFlagPutsTheRigToRestInTheSameFrame) {
  sym("CameLang", 0.7f);
  sym("LDeg1", 12.0f);
  sym("LDeg2", -6.0f);
  set_event(5, true, 0);
  EXPECT_EQ(frame(), 1u);
  // Both parts are turned to the rest pose, not to the old 12 and -6 degrees: pan is 0 less the
  // offset 10, tilt is 0.
  EXPECT_EQ(rotations, (std::vector<Rotation>{{1, 1, -10.0f}, {2, 0, 0.0f}}));
  EXPECT_EQ(sym("CameLang"), 1.0f);
  EXPECT_EQ(sym("LDeg1"), 0.0f);
  EXPECT_EQ(sym("LDeg2"), 0.0f);
  EXPECT_TRUE(doubles.calls_of("asGetAnalogStickInformation").empty());
  // A part the bank does not have ends the command without touching anything.
  set_event(5, false, 0);
  rotations.clear();
  EXPECT_EQ(command(LockerCamera, {"1", "4", "1", "10", "30", "30", "45", "45", "5"}, kBank), 1u);
  EXPECT_TRUE(rotations.empty());
}

// ---- The other camera commands -------------------------------------------------------------

TEST_F(CameraCommandsTest, RotateCameraTurnsThePartToThePlayerWhileTheFlagIsSet) {
  int32_t heading = 0;
  doubles.stub("asGetMaribelPosition", 0);
  doubles.stub("asGetObjectPositionAtWorld", 0);
  doubles.stub("asRadianByPositions_Rorate", [&](Ctx* c, test::RecordedCall&) {
    EXPECT_EQ(c->a2(), 0u);
    EXPECT_EQ(c->a3(), 1u);
    c->set_v0(static_cast<uint32_t>(heading));
  });
  EXPECT_EQ(command(RotateCamera, {"3", "7", "10"}, kBank), 1u);  // flag clear
  EXPECT_TRUE(rotations.empty());
  set_event(7, true, 0);
  struct Case {
    int32_t heading;
    float degrees;
  } cases[] = {{16384, 100.0f}, {-16384, 280.0f}, {0, 10.0f}, {0x10000 + 8192, 55.0f}};
  for (const Case& c : cases) {
    heading = c.heading;
    rotations.clear();
    EXPECT_EQ(command(RotateCamera, {"3", "7", "10"}, kBank), 0u);
    EXPECT_EQ(rotations, (std::vector<Rotation>{{3, 1, c.degrees}})) << c.heading;
  }
  const auto calls = doubles.calls_of("asRadianByPositions_Rorate");
  EXPECT_EQ(calls.back().a[0], doubles.calls_of("asGetMaribelPosition").back().a[0]);  // the player first
  EXPECT_EQ(calls.back().a[1], doubles.calls_of("asGetObjectPositionAtWorld").back().a[0]);
}

TEST_F(CameraCommandsTest, GuriGuriModesAndRanges) {
  struct Case {
    const char *mode, *tilt, *pan;
    int8_t mode_after;
    uint32_t dr, du;
  } cases[] = {{"0", "45", "90", 0, 8192, 16384}, {"1", "360", "-90", 1, 0, 49152}, {"1", "1", "359", 1, 182, 65353}};
  for (const Case& c : cases) {
    EXPECT_EQ(command(asXcmd_CameraGuriGuriSetting, {c.mode, c.tilt, c.pan}), 1u);
    EXPECT_EQ(CameGri_Mode.get(), c.mode_after);
    EXPECT_EQ(CameGri_DR.get(), c.dr) << c.tilt;
    EXPECT_EQ(CameGri_DU.get(), c.du) << c.pan;
  }
  CameGri_dvsX = 0.5f;
  CameGri_dvsZ = -0.25f;
  // Mode -2 zeroes the two dvs values but leaves the mode at 1.
  command(asXcmd_CameraGuriGuriSetting, {"-2", "10", "10"});
  EXPECT_EQ(CameGri_Mode.get(), 1);
  EXPECT_EQ(CameGri_dvsX.get(), 0.0f);
  EXPECT_EQ(CameGri_dvsZ.get(), 0.0f);
  command(asXcmd_CameraGuriGuriSetting, {"-1", "10", "10"});
  EXPECT_EQ(CameGri_Mode.get(), -1);
  EXPECT_EQ(CameGri_DR.get(), 182u);  // ranges kept
  CameGri_dvsX = 0.5f;
  // An unsupported mode must change nothing, hence the nonzero dvsX set just before.
  command(asXcmd_CameraGuriGuriSetting, {"2", "10", "10"});
  EXPECT_EQ(CameGri_Mode.get(), -1);
  EXPECT_EQ(CameGri_DR.get(), 182u);
  EXPECT_EQ(CameGri_dvsX.get(), 0.5f);
}

TEST_F(CameraCommandsTest, QuakeFillsOneRecord) {
  struct Case {
    std::vector<std::string> args;
    uint32_t record;
    uint16_t total, phase;
  } cases[] = {
      {{"1", "2.5", "8", "10", "20", "30"}, 1, 60, 0},
      {{"2", "1", "8", "65535", "1", "0"}, 2, 0, 0},  // the 16-bit total wraps: idle
      {{"0", "1", "8", "10", "20", "30", "16384"}, 0, 60, 16384},
      {{"0", "1", "8", "10", "20", "30", "4096", "x"}, 0, 60, 4096},  // only 6 is compared
  };
  for (const Case& c : cases) {
    const GuestAddr q = CamQuake.addr(c.record);
    // Stale values: the elapsed count must be reset to 0, while the halfword at 18 must survive
    // the fill.
    mem_write16(q + cam_quake::kElapsed, 77);
    mem_write16(q + 18, 0xBEEF);
    EXPECT_EQ(command(asXcmd_CameraQuake, c.args), 1u);
    // The total is the sum of arguments 3 to 5, 10 + 20 + 30 = 60, kept in 16 bits, so 65535 + 1 +
    // 0 becomes 0.
    EXPECT_EQ(mem_read16(q + cam_quake::kTotal), c.total) << c.args[3];
    EXPECT_EQ(mem_read16(q + cam_quake::kPhase), c.phase);
    EXPECT_EQ(mem_read16(q + cam_quake::kElapsed), 0u);
    EXPECT_EQ(mem_read16(q + cam_quake::kPeriod), 8u);
    EXPECT_EQ(mem_read16(q + 18), 0xBEEFu);
  }
  EXPECT_EQ(mem_read_f32(CamQuake.addr(1) + cam_quake::kAmplitude), 2.5f);
  EXPECT_EQ(mem_read16(CamQuake.addr(1) + cam_quake::kRise), 10u);
  EXPECT_EQ(mem_read16(CamQuake.addr(1) + cam_quake::kFall), 30u);
  const uint32_t after = mem_read32(CamQuake.addr(2) + 60);  // just past the records
  EXPECT_EQ(command(asXcmd_CameraQuake, {"3", "1", "8", "10", "20", "30"}), 1u);
  EXPECT_EQ(mem_read32(CamQuake.addr(2) + 60), after);
}

TEST_F(CameraCommandsTest, ResetCopiesTheSettingsOverTheCurrentCamera) {
  for (uint32_t c : {0u, 6u}) {
    const GuestAddr cam = Cam.addr(c);
    // Fills every word with its own offset plus 0x1000 times the record number, so a copied word
    // reveals where it came from.
    for (uint32_t k = 0; k < 448; k += 4) mem_write32(cam + k, 0x1000 * c + k);
  }
  command(asXcmd_SettingCameraReset, {}, 33);  // a scene bank: record 6
  const GuestAddr cam = Cam.addr(6);
  for (uint32_t k = 0; k < 16; k += 4) {
    EXPECT_EQ(mem_read32(cam + 192 + k), 0x6000u + 224 + k);
    EXPECT_EQ(mem_read32(cam + 240 + k), 0x6000u + 272 + k);
    EXPECT_EQ(mem_read32(cam + 288 + k), 0x6000u + 320 + k);
  }
  EXPECT_EQ(mem_read32(cam + 336), 0x6000u + 344);
  // The word at 340 lies between the copy's target at 336 and its source at 344 and must keep its
  // own value.
  EXPECT_EQ(mem_read32(cam + 340), 0x6000u + 340);
  EXPECT_EQ(mem_read32(Cam.addr(0) + 192), 192u);
}

TEST_F(CameraCommandsTest, SlowMotionTakesSixteenBitsAndZeroMeansNormal) {
  struct Case {
    const char* percent;
    uint32_t speed;
  } cases[] = {{"0", 100}, {"-1", 65535}, {"50", 50}, {"65536", 100}, {"x", 100}};
  for (const Case& c : cases) {
    EXPECT_EQ(command(asXcmd_SlowMotion, {c.percent}), 1u);
    EXPECT_EQ(anim_play_slow.get(), c.speed) << c.percent;
  }
}

TEST_F(CameraCommandsTest, AnmDirectionIntoTheBanksVariable) {
  int32_t answer = 1;
  doubles.stub("asCheckAnimationDirection_X", [&](Ctx* c, test::RecordedCall& call) {
    // Keeps the fifth argument, passed in t0, along with the first four.
    call.extra = {c->a0(), c->a1(), c->a2(), c->a3(), c->t0()};
    c->set_v0(static_cast<uint32_t>(answer));
  });
  // Both numbers are cut to 16 bits: 65539 selects part 3 and 65541 variable 5.
  EXPECT_EQ(command(suXcmd_AnmDirection, {"65539", "65541"}, kBank), 1u);
  EXPECT_EQ(doubles.calls_of("asCheckAnimationDirection_X")[0].extra, (std::vector<uint64_t>{kTable, 3, 1, 0, 0}));
  EXPECT_EQ(mem_read32(kVariables + 4 * 5), 1u);
  answer = -1;
  command(suXcmd_AnmDirection, {"3", "5"}, kBank);
  // A negative answer must fill all 32 bits of the variable, not just the low half.
  EXPECT_EQ(static_cast<int32_t>(mem_read32(kVariables + 4 * 5)), -1);
}

}  // namespace
}  // namespace gm3::game
