/*
 * Checks which camera records a reset touches, what the start of a game sets, and when a camera
 * mode change queues a motion request. The records and the ZelCam block are first filled with a
 * pattern, so both a missed reset and a stray write can be seen. The reset cases run from one
 * table through camera_init0 directly or through camera_destroy, which turns a bank into a record
 * first. The mode latch is watched through a stub that records the calls and supplies the queue's
 * answer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/camera/cam_globals.h"
#include "game/camera/cam_record.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/game_state.h"
#include "runtime/core/memory.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using ga_test::get_vec;
using ga_test::vecf;

constexpr uint8_t kPattern = 0x5A;

class CameraRecords : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    for (uint32_t k = 0; k < 7 * cam_record::kBytes; ++k) mem_write8(Cam.addr() + k, kPattern);
    for (uint32_t k = 0; k < zel_cam::kBytes; ++k) mem_write8(ZelCam.addr() + k, kPattern);
    // Starts at 1 because a reset of the scene record clears it to 0, while resets of the other
    // records must leave it.
    TheFirstChangeCamera = 1;
  }
  void init0(int32_t which, uint32_t force) { call_game_args(&ctx, camera_init0, static_cast<uint32_t>(which), force); }
  bool untouched(uint32_t n) const {
    // One changed byte is enough to fail, so this also catches a reset that writes beyond its own
    // record into a neighbour.
    for (uint32_t k = 0; k < cam_record::kBytes; ++k)
      if (mem_read8(Cam.addr(n) + k) != kPattern) return false;
    return true;
  }
  // The reset values, and the fields a reset leaves alone.
  void expect_reset(uint32_t n) const {
    SCOPED_TRACE(n);
    const GuestAddr r = Cam.addr(n);
    // Record 6 is the one whose bank type counts as a scene, which gives it target mode -1 in
    // place of 4.
    EXPECT_EQ(static_cast<int8_t>(mem_read8(r + cam_record::kTargetMode)), n == 6 ? -1 : 4);
    EXPECT_EQ(static_cast<int8_t>(mem_read8(r + cam_record::kEyeMode)), -1);
    for (uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(get_vec(r + cam_record::kEye + 16 * k), vecf(10, 10, 10, 1));
      EXPECT_EQ(get_vec(r + cam_record::kTarget + 16 * k), vecf(0, 0, 0, 1));
      EXPECT_EQ(get_vec(r + cam_record::kUp + 16 * k), vecf(0, 1, 0, 0));
    }
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(mem_read_f32(r + cam_record::kFocal + 4 * k), 2.88f);
    EXPECT_EQ(ga_test::get_mat(r + cam_record::kMatView), ga_test::identity());
    EXPECT_EQ(static_cast<int32_t>(mem_read32(r + cam_record::kBank)), -1);
    EXPECT_EQ(static_cast<int16_t>(mem_read16(r + cam_record::kCameraNo)), -1);
    for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(mem_read32(r + cam_record::kCamTable0 + 4 * k), 0u);
    EXPECT_EQ(mem_read32(r + cam_record::kMoveTicks), 0u);
    EXPECT_EQ(mem_read32(r + cam_record::kElapsedTicks), 0u);
    EXPECT_EQ(mem_read8(r + cam_record::kFocalBlend), 0u);
    EXPECT_EQ(mem_read8(r + cam_record::kDofLevel), 4u);
    EXPECT_EQ(mem_read8(r + cam_record::kTransferMode), 0u);
    EXPECT_EQ(mem_read8(r + cam_record::kRefresh), 0u);
    // One byte per field is sampled; offset 63 is the last byte of the 64-byte matrix, where a
    // write running on too far from the other side would show.
    for (uint32_t kept : {cam_record::kEyeModeNext, cam_record::kTargetModeNext, cam_record::kCurve,
                          cam_record::kMatViewDraw, cam_record::kMatViewAtChange + 63})
      EXPECT_EQ(mem_read8(r + kept), kPattern);
  }
  // True only when all six words hold their reset values, so the fill pattern gives false. The
  // order is the two distance limits, the stored distance, the height, then the two words set to
  // zero.
  bool zelcam_reset() const {
    const GuestAddr z = ZelCam.addr();
    return mem_read_f32(z) == 400.0f && mem_read_f32(z + 4) == 200.0f && mem_read_f32(z + 8) == 180.0f &&
           mem_read_f32(z + 12) == 30.0f && mem_read32(z + 16) == 0 && mem_read32(z + 20) == 0;
  }
  test::GameDoubles doubles;
};

TEST_F(CameraRecords, ResetsByIndexAndForce) {
  struct Case {
    const char* what;
    GuestFn fn;
    int32_t a0;
    // Draw mode 1 goes back to 0 only when a reset has really run, so a refused or skipped call
    // leaves it at 1. Other modes, such as 3, stay as they are.
    uint32_t force, draw_mode;
    std::vector<uint32_t> reset;
    uint32_t draw_mode_after;
  };
  const std::vector<Case> cases = {
      {"scene record without force", camera_init0, 6, 0, 1, {}, 1},
      {"a scene bank without force", camera_init0, 9, 0, 1, {}, 1},
      {"scene record with force", camera_init0, 6, 1, 1, {6}, 0},
      {"one resident record", camera_init0, 3, 0, 1, {3}, 0},
      {"all records", camera_init0, -1, 0, 1, {0, 1, 2, 3, 4, 5, 6}, 0},
      {"another draw mode survives", camera_init0, -1, 0, 3, {0, 1, 2, 3, 4, 5, 6}, 3},
      {"below -1: refused", camera_init0, -2, 0, 1, {}, 1},
      {"above 6 with force: refused", camera_init0, 7, 1, 1, {}, 1},
      {"destroy of a scene bank", camera_destroy, 12, 0, 1, {}, 1},
      {"forced destroy of a scene bank", camera_destroy, 12, 1, 1, {6}, 0},
      {"destroy of a resident bank", camera_destroy, 2, 0, 1, {2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture is set up again for each case, because the case before has overwritten the
    // pattern and the change flag.
    SetUp();
    DrawMode = c.draw_mode;
    // The first argument is a record index or -1 for camera_init0 but a bank for camera_destroy.
    // Bank 12 maps to record 6, which camera_init0 skips without force and resets with it.
    call_game_args(&ctx, c.fn, static_cast<uint32_t>(c.a0), c.force);
    for (uint32_t n = 0; n < 7; ++n) {
      const bool reset = std::find(c.reset.begin(), c.reset.end(), n) != c.reset.end();
      if (reset) expect_reset(n);
      else EXPECT_TRUE(untouched(n)) << "record " << n;
    }
    // The ZelCam block and the change flag belong to the reset of record 6 alone: resetting record
    // 3 must leave both, resetting all records must change both.
    const bool scene_reset = std::find(c.reset.begin(), c.reset.end(), 6u) != c.reset.end();
    EXPECT_EQ(zelcam_reset(), scene_reset);
    EXPECT_EQ(TheFirstChangeCamera.get(), scene_reset ? 0 : 1);
    EXPECT_EQ(DrawMode.get(), c.draw_mode_after);
  }
}

TEST_F(CameraRecords, TheStartOfAGame) {
  // These start values differ from the ones camera_init stores, so a skipped assignment cannot
  // pass unnoticed.
  mem_write32(CamStock.addr() + cam_stock::kBank, 3);
  iCameraMode = 4;
  GlobalCameraMode = 4;
  call_game(&ctx, camera_init);
  EXPECT_EQ(ctx.sp(), kStackTop);
  // The 40 degree field of view goes through asFocalLength_LEICA2PS2, and its result is stored in
  // the screen record.
  EXPECT_FLOAT_EQ(mem_read_f32(kScreen0 + screen_rec::kD), 6289.647f);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(CamStock.addr() + cam_stock::kBank)), -1);
  EXPECT_EQ(MarabelEyeHeight.get(), 135.0f);
  EXPECT_EQ(CameraBehind.get(), 250.0f);
  EXPECT_EQ(FOV_deg.get(), 40.0f);
  EXPECT_EQ(CameGri_Mode.get(), -1);
  EXPECT_EQ(iCameraMode.get(), 0);
  EXPECT_EQ(GlobalCameraMode.get(), 4);  // kept
  for (uint32_t n = 0; n < 7; ++n) expect_reset(n);
}

TEST_F(CameraRecords, TheModeLatchQueuesOneMotionChangePerChange) {
  // The stub captures this by reference, so changing it later changes the answer without
  // installing the stub again.
  uint32_t queue_result = 0;
  doubles.stub("asCharacterMortionChangeRequest", [&](Ctx* c, test::RecordedCall&) { c->set_v0(queue_result); });
  call_game(&ctx, camera_init);
  // camera_init left the latch at 0, so the first pass goes from 0 to 4 and queues a request; the
  // second finds 4 already in force and queues none.
  for (int k = 0; k < 2; ++k) call_game_args(&ctx, camera_main, 0x01941EB0, 4);
  const auto calls = doubles.calls_of("asCharacterMortionChangeRequest");
  // Stops the test here if the count is wrong, since the next lines index the first call.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a[0], 0u);
  EXPECT_EQ(calls[0].a[1], 0u);
  EXPECT_EQ(calls[0].a[2], 0u);
  EXPECT_EQ(GlobalCameraMode.get(), 4);
  EXPECT_EQ(iCameraMode.get(), 4);
  // A full queue: the request is lost, the latch moves all the same.
  queue_result = 1;
  iCameraMode = 0;
  call_game_args(&ctx, camera_main, 0x01941EB0, 4);
  call_game_args(&ctx, camera_main, 0x01941EB0, 4);
  // One call from the first part plus one from this pair. The latch moved although the request was
  // turned down, so the second pass sees no change and does not try again.
  EXPECT_EQ(doubles.calls_of("asCharacterMortionChangeRequest").size(), 2u);
  EXPECT_EQ(iCameraMode.get(), 4);
}

}  // namespace
}  // namespace gm3::game
