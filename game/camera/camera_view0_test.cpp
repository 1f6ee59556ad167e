/*
 * Drives camera_view0 on one record set up by hand in guest memory and checks the vectors, focal
 * length and tick count it leaves there. The fixture binds the record, writes the case table and
 * replaces the eye rule with a stub that returns fixed destinations, so expected positions follow
 * from the blend alone. A test usually arms a switch or sets the follow limits, then runs frames
 * with chosen tick intervals. Switches end through the real asCamModeChange behind a recording
 * stub, which lets the tests count mode changes as well as see their effect.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/animation/animation.h"
#include "game/camera/camera_test_support.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "runtime/core/dispatcher.h"
#include "tests/support/angle_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace cam_test;
using ga_test::F;
using ga_test::get_vec;
using ga_test::put_vec;

// Has to equal kViewCaseTable in camera_view0.cpp, which reads its case words from there.
constexpr GuestAddr kCaseTable = 0x01934480;
constexpr uint32_t kRecord = 2;

class ComputedCamera : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // The cosine curve is checked to about 1e-4, so cos16 needs exact table values.
    test::fill_exact_sincos_table();
    load_bank(2, kSceneData, kSceneParts);
    mem_write32(kCaseTable, 0x01886320);  // mode -1: the transition
    mem_write32(kCaseTable + 4, 0x018863A8);  // mode 0: follow
    // Slots 2 to 7 get the six plain cases, which lie 0x44 apart: slot 3 holds 0x018864D0 + 0x44 =
    // 0x01886514.
    for (uint32_t k = 2; k < 8; ++k) mem_write32(kCaseTable + 4 * k, 0x018864D0 + 0x44 * (k - 2));
    r = record(kRecord);
    mem_write32(r + cam_record::kBank, 2);
    mem_write32(r + cam_record::kCamTable0, kCameraList);
    mem_write16(r + cam_record::kCameraNo, 0);
    put_vec(r + cam_record::kEyeFrom, vecf(0, 0, 0, 1));
    put_vec(r + cam_record::kTargetFrom, vecf(0, 0, 100, 1));
    put_vec(r + cam_record::kUpFrom, vecf(0, 1, 0, 0));
    put_vec(r + cam_record::kUp, vecf(0, 1, 0, 0));
    put_vec(r + cam_record::kTarget, vecf(0, 0, 100, 1));
    for (uint32_t k = 0; k < 4; ++k) mem_write_f32(r + cam_record::kFocal + 4 * k, 40.0f);
    // The eye rule puts the eye at dest_eye and the target at dest_target.
    doubles.stub("asGetDestinationEYE", [this](Ctx* c, test::RecordedCall&) {
      put_vec(c->a1(), dest_eye);
      put_vec(c->a2(), dest_target);
      // Any result but 1 keeps asGetDestinationTRG out, so dest_target reaches the blend
      // unchanged.
      c->set_v0(0);
    });
    doubles.stub("asCamModeChange", [](Ctx* c, test::RecordedCall&) { asCamModeChange(c); });
  }
  // Arms a switch: both current modes become -1 and the tick count restarts, while the start
  // vectors stay as SetUp wrote them.
  void switching(int32_t length, int8_t curve) {
    mem_write8(r + cam_record::kEyeMode, 0xFF);
    mem_write8(r + cam_record::kTargetMode, 0xFF);
    mem_write8(r + cam_record::kEyeModeNext, 1);
    mem_write8(r + cam_record::kTargetModeNext, 4);
    mem_write32(r + cam_record::kMoveTicks, static_cast<uint32_t>(length));
    mem_write32(r + cam_record::kElapsedTicks, 0);
    mem_write8(r + cam_record::kCurve, static_cast<uint8_t>(curve));
  }
  void frame(int32_t ticks) {
    gGlobalNextTicksInterval = ticks;
    ctx.set_a0(kRecord);
    call_game(&ctx, camera_view0);
    // The stack pointer has to be back at the top, which shows that the call released its guest
    // frame.
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  float eye_x() const { return mem_read_f32(r + cam_record::kEye); }
  size_t mode_changes() const { return doubles.calls_of("asCamModeChange").size(); }
  test::GameDoubles doubles;
  GuestAddr r = 0;
  // With the start at x 0, eye_x() / 300 is the blend ratio, and a straight switch over 30 ticks
  // moves 10 per tick.
  Vec dest_eye = vecf(300, 0, 0, 1), dest_target = vecf(0, 0, 100, 1);
};

// The mode change has to come in the very frame in which the ticks reach the length, neither
// before nor after.
TEST_F(ComputedCamera, ALinearSwitchBlendsOverItsLengthAndEndsThere) {
  switching(30, 0);
  for (int k = 1; k <= 30; ++k) {
    frame(1);
    EXPECT_NEAR(eye_x(), 10.0f * static_cast<float>(k), 1e-3f) << k;
    EXPECT_EQ(mode_changes(), k == 30 ? 1u : 0u) << k;
  }
  EXPECT_EQ(get_vec(r + cam_record::kEyeDest), vecf(300, 0, 0, 1));
  EXPECT_EQ(static_cast<int8_t>(mem_read8(r + cam_record::kEyeMode)), 1);
}

// The frames bring the ticks to 15, 29 and 31, stepping over 30, so the switch ends on a ratio
// just under 1 and the eye stops near 299.2.
TEST_F(ComputedCamera, TheCosineCurveAndItsOvershoot) {
  switching(30, 2);
  frame(15);
  EXPECT_NEAR(eye_x(), 150.0f, 1e-2f);  // angle 16384: r 0.5
  frame(14);                             // e 29
  EXPECT_EQ(mode_changes(), 0u);
  frame(2);                              // e 31: past half a turn, r just below 1
  EXPECT_NEAR(eye_x() / 300.0f, 0.9973f, 1e-4f);
  EXPECT_EQ(mode_changes(), 1u);
}

TEST_F(ComputedCamera, NegativeTicksAndAZeroLength) {
  switching(30, 0);
  // The ticks stay at 0, so the ratio is 0 and the eye lands on its start vector.
  frame(-5);
  EXPECT_EQ(mem_read32(r + cam_record::kElapsedTicks), 0u);
  EXPECT_EQ(eye_x(), 0.0f);
  // Length 0 gives ratio 1 at once, and 1 tick is already past it, so the switch ends in its first
  // frame.
  switching(0, 0);
  frame(1);
  EXPECT_EQ(eye_x(), 300.0f);
  EXPECT_EQ(mode_changes(), 1u);
}

TEST_F(ComputedCamera, TheFocalLengthIsProjectedBeforeItChanges) {
  switching(10, 0);
  mem_write_f32(r + cam_record::kFocal, 20.0f);
  mem_write_f32(r + cam_record::kFocalFrom, 20.0f);
  doubles.stub("asGetDestinationEYE", [](Ctx* c, test::RecordedCall&) {
    put_vec(c->a1(), vecf(300, 0, 0, 1));
    // t0 holds the fifth argument, the address of the working focal length.
    mem_write_f32(c->t0(), 60.0f);
    c->set_v0(0);
  });
  float seen = 0;
  // Catches the value in f12 when the matrix is built, to tell the new focal length from the old
  // one in kD.
  doubles.stub("asEyeForcusUP2CamMat", [&](Ctx* c, test::RecordedCall&) { seen = c->f(12); });
  frame(5);
  ctx.set_f(12, 20.0f);
  call_game(&ctx, asFocalLength_LEICA2PS2);
  EXPECT_EQ(mem_read_f32(kScreen0 + screen_rec::kD), ctx.f(0));  // the old focal length
  EXPECT_EQ(mem_read_f32(r + cam_record::kFocal), 40.0f);         // halfway from 20 to 60
  ctx.set_f(12, 40.0f);
  call_game(&ctx, asFocalLength_LEICA2PS2);
  EXPECT_EQ(seen, ctx.f(0));
}

TEST_F(ComputedCamera, TheFollowCaseKeepsTheEyeBetweenItsLimits) {
  mem_write_f32(ZelCam.addr() + zel_cam::kMinDistance, 200.0f);
  mem_write_f32(ZelCam.addr() + zel_cam::kMaxDistance, 400.0f);
  mem_write_f32(ZelCam.addr() + zel_cam::kHeight, 30.0f);
  dest_target = vecf(0, 0, 0, 1);
  struct Case {
    float from, to;
  };
  for (const Case& c : std::vector<Case>{{150, 200}, {500, 400}, {300, 300}, {0, 0}}) {
    // The start height of -77 has to have no influence: if it counted, the distances would not be
    // exactly 150, 500 and 300. The eye rule's x of 300 is not used in this case either.
    put_vec(r + cam_record::kEyeDest, vecf(c.from, -77, 0, 1));
    frame(1);
    const Vec eye = get_vec(r + cam_record::kEyeDest);
    EXPECT_NEAR(F(eye[0]), c.to, 1e-2f) << c.from;
    EXPECT_EQ(F(eye[1]), 30.0f);  // the target's height plus ZelCam's
    EXPECT_EQ(get_vec(r + cam_record::kTargetDest), vecf(0, 0, 0, 1));  // lowered again
    EXPECT_EQ(get_vec(r + cam_record::kEye), eye);  // transfer mode 0
  }
}

TEST_F(ComputedCamera, AnUnboundRecordIsLeftAlone) {
  switching(30, 0);
  mem_write32(r + cam_record::kCamTable0, 0);
  frame(1);
  EXPECT_TRUE(doubles.calls().empty());
  // Shows that the check for a missing table comes before the ticks are added.
  EXPECT_EQ(mem_read32(r + cam_record::kElapsedTicks), 0u);
}

// A case word that names no code (the table overwritten) calls nothing, said once: the frame's
// view is left as it stood.
TEST_F(ComputedCamera, ACaseWordThatNamesNoCodeCallsNothing) {
  constexpr GuestAddr kNoCode = 0x0181000C;  // inside the entry's code
  ASSERT_FALSE(guest_code_at(kNoCode));
  // The message is given once, so the record of past reports is cleared first for the count to
  // hold, and again at the end for later tests.
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  mem_write8(r + cam_record::kEyeMode, 1);
  mem_write8(r + cam_record::kTargetMode, 1);
  // Eye mode 1 selects slot 2, the word overwritten here.
  mem_write32(kCaseTable + 4 * 2, kNoCode);
  const Vec eye = get_vec(r + cam_record::kEye);
  // Two frames meet the same word, yet the log below may hold one message only.
  frame(1);
  frame(1);
  EXPECT_EQ(get_vec(r + cam_record::kEye), eye);
  EXPECT_EQ(log.count("camera_view0: game data names 0181000C, where no code starts; that call is left out"), 1)
      << log.text();
  reset_dispatcher_reports_for_tests();
}

}  // namespace
}  // namespace gm3::game
