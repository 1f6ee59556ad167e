/*
 * Runs camera_view one frame at a time on guest memory holding a scene bank, with most of the
 * functions it calls replaced by recording doubles. SetUp binds camera records to banks and picks
 * a camera mode that a test may override. Each test writes records, pad bytes or quake fields,
 * calls frame(), then reads the outcome from memory or from what a double was passed. State
 * carries over between frames inside a test, so the quake and scene-binding tests depend on the
 * order of their calls.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/animation/animation.h"
#include "game/camera/cam_globals.h"
#include "game/camera/camera_test_support.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/pad_layer.h"
#include "game/triggers/trigger_state.h"
#include "tests/support/angle_tables.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace cam_test;
using ga_test::F;
using ga_test::get_vec;
using ga_test::put_vec;

constexpr GuestAddr kCamTable = 0x01104000;
constexpr GuestAddr kDvsX = 0x0194189C;

class CameraView : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fill_exact_sincos_table();
    call_game_args(&ctx, camera_init0, static_cast<uint32_t>(-1), 0);
    load_bank(kSceneBank, kSceneData, kSceneParts);
    load_bank(2, kSceneData, kSceneParts);
    mem_write32(record(6) + cam_record::kBank, kSceneBank);
    mem_write16(record(6) + cam_record::kCameraNo, 0);
    mem_write32(record(2) + cam_record::kBank, 2);
    mem_write32(CamStock.addr() + cam_stock::kBank, static_cast<uint32_t>(-1));
    CameGri_Mode = -1;
    iCameraMode = 4;
    for (const char* name : {"asCopyCameraMatrix", "camera_view0", "asChangeViewMatrix_forTheBank", "CamChange"})
      doubles.stub(name, 0);
    // The double reads running when it is called, not when it is installed, so a test can still
    // change it after SetUp.
    doubles.stub("asCheckAnimationExecutable_Scene", [this](Ctx* c, test::RecordedCall&) { c->set_v0(running); });
  }
  void frame() {
    call_game(&ctx, camera_view);
    // The guest stack pointer must come back to its start, or frames would pile up over repeated
    // calls.
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  test::GameDoubles doubles;
  uint32_t running = 0;
};

TEST_F(CameraView, TheStepsInOrderWithTheSceneAnimationStopped) {
  // With a quake of length 20 pending, the elapsed count staying at 0 below is due to the stopped
  // animation, not to the lack of a quake.
  mem_write16(CamQuake.addr(0) + 12, 20);
  frame();
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"asCopyCameraMatrix", "camera_view0",
                                                       "asCheckAnimationExecutable_Scene",
                                                       "asChangeViewMatrix_forTheBank"}));
  EXPECT_EQ(doubles.calls_of("camera_view0")[0].a[0], 2u);
  EXPECT_EQ(doubles.calls_of("asCheckAnimationExecutable_Scene")[0].a[0], static_cast<uint32_t>(kSceneBank));
  EXPECT_EQ(doubles.calls_of("asChangeViewMatrix_forTheBank")[0].a[0], 6u);
  EXPECT_EQ(mem_read16(CamQuake.addr(0) + 14), 0u);  // the quake did not advance
  // Unbound scene record: no current view is set.
  doubles.clear_calls();
  mem_write32(record(6) + cam_record::kBank, static_cast<uint32_t>(-1));
  frame();
  EXPECT_TRUE(doubles.calls_of("asChangeViewMatrix_forTheBank").empty());
}

TEST_F(CameraView, TheLookAroundInputOutsideTheDeadZone) {
  running = 1;
  // The rest range is centred on 128: 128 - 45 = 83 and 128 + 45 = 173, both ends included.
  mem_write8(kKeyMap + 68, 45);  // rest range 83 to 173
  CameGri_Mode = 0;
  doubles.stub("ahCos", [](Ctx* c, test::RecordedCall&) { c->set_f(0, 0.0f); });  // cosine 0
  struct Case {
    uint8_t x;
    float input;
  };
  // The input is the distance past the nearer edge over 128: (82 - 83) / 128 = -1/128 and (255 -
  // 173) / 128 = 0.640625.
  for (const Case& c : std::vector<Case>{{82, -1.0f / 128}, {83, 0}, {173, 0}, {255, 0.640625f}}) {
    // Starting from 0 makes the gap equal to the whole input, so x = 255 ends at 0.640625 x 0.25 =
    // 0.16015625.
    mem_write_f32(kDvsX, 0.0f);
    mem_write8(kPadRecords + 30, c.x);
    mem_write8(kPadRecords + 31, 128);
    doubles.clear_calls();
    frame();
    const auto cos_calls = doubles.calls_of("ahCos");
    ASSERT_GE(cos_calls.size(), 2u);
    EXPECT_EQ(static_cast<int32_t>(cos_calls[0].a[0]), static_cast<int32_t>(c.input * 32768.0f)) << int(c.x);
    EXPECT_EQ(mem_read_f32(kDvsX), c.input * 0.25f) << int(c.x);  // (1 - 0) x 0.25 of the gap
  }
}

TEST_F(CameraView, TheQuakeEnvelopeAndItsEnd) {
  running = 1;
  gGlobalNextTicksInterval = 5;
  const GuestAddr q = CamQuake.addr(0);
  mem_write_f32(q + 0, 8.0f);
  mem_write16(q + 4, 40);   // period
  mem_write16(q + 6, 10);   // rise
  mem_write16(q + 10, 10);  // fall
  mem_write16(q + 12, 20);  // total
  // A sine fixed at 1 makes the measured shift equal to the envelope.
  doubles.stub("ahSin", [](Ctx* c, test::RecordedCall&) { c->set_f(0, 1.0f); });
  // With the camera at the origin and unit axes, the x passed on to asCamRUF2ViewMatrix is the
  // displacement alone.
  doubles.stub("asViewMatrix2CamRUF", [](Ctx* c, test::RecordedCall&) {
    put_vec(c->a1(), vecf(0, 0, 0, 1));
    put_vec(c->a2(), vecf(1, 0, 0, 0));
    put_vec(c->a3(), vecf(0, 1, 0, 0));
    put_vec(c->t0(), vecf(0, 0, 1, 0));
  });
  std::vector<float> shifts;
  doubles.stub("asCamRUF2ViewMatrix", [&](Ctx* c, test::RecordedCall&) { shifts.push_back(mem_read_f32(c->a1())); });
  // Elapsed time runs 0, 5, 10, 15: the rise gives 8 x 5/10 = 4, its end 8, and the fall 8 x (20 -
  // 15)/10 = 4. The fifth frame reaches the total of 20, records no shift and clears both
  // counters.
  for (int k = 0; k < 5; ++k) frame();
  EXPECT_EQ(shifts, (std::vector<float>{0, 4, 8, 4}));
  EXPECT_EQ(mem_read16(q + 12), 0u);
  EXPECT_EQ(mem_read16(q + 14), 0u);
  // Fall 0 holds the amplitude to the end; period 0 saturates the phase.
  mem_write16(q + 4, 0);
  mem_write16(q + 6, 0);
  mem_write16(q + 10, 0);
  mem_write16(q + 12, 10);
  mem_write16(q + 14, 5);
  shifts.clear();
  frame();
  EXPECT_EQ(shifts, (std::vector<float>{8}));
  EXPECT_EQ(doubles.calls_of("ahSin").back().a[0], 0x7FFFFFFFu);
}

TEST_F(CameraView, TheFollowCameraBehindThePlayer) {
  iCameraMode = 0;
  put_vec(character_record(0) + kCharPos, vecf(100, 0, 200, 1));
  MarabelEyeHeight = 135.0f;
  CameraBehind = 250.0f;
  Vec row3{};
  doubles.stub("asViewMatrix2PosRUF", [&](Ctx* c, test::RecordedCall&) { row3 = get_vec(c->a0() + 48); });
  doubles.stub("asCamRUF2ViewMatrix", 0);
  frame();
  // The player's position appears negated: y is -(0 + 135), and z is -200 + 250 = 50, which puts
  // the camera 250 behind.
  EXPECT_EQ(row3, vecf(-100, -135, 50, 2));
  ASSERT_EQ(doubles.calls_of("asCamRUF2ViewMatrix").size(), 1u);
  EXPECT_EQ(doubles.calls_of("asCamRUF2ViewMatrix")[0].a[0], record(6) + cam_record::kMatView);
}

TEST_F(CameraView, TheSceneCameraIsBoundOnceItsSceneIsLoadedAndDrawn) {
  mem_write16(record(6) + cam_record::kCameraNo, 0xFFFF);
  idCurrentScene = kSceneBank;
  mem_write32(kSceneData + bank_table::kCameras, kCamTable);
  mem_write8(kCamTable + 12, 2);
  std::vector<uint32_t> request;
  // The request block is copied during the call, because a recorded argument would keep only its
  // address.
  doubles.stub("CamChange", [&](Ctx* c, test::RecordedCall&) {
    request = {mem_read32(c->a0()), mem_read32(c->a0() + 4), mem_read16(c->a0() + 8), mem_read16(c->a0() + 10)};
  });
  frame();
  EXPECT_TRUE(request.empty());  // not drawn yet
  // The drawn flag is the one thing changed between the two frames, so it alone releases the
  // request.
  mem_write32(bank_info_row(kSceneBank) + kBankDrawn, 1);
  frame();
  EXPECT_EQ(request, (std::vector<uint32_t>{0, static_cast<uint32_t>(kSceneBank), 0, 1}));
}

}  // namespace
}  // namespace gm3::game
