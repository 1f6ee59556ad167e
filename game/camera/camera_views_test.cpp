/*
 * Checks the saved camera views, the depth-of-field level and the portal clip planes by calling
 * the guest functions and reading their results from memory. Views travel from each record to its
 * draw copy, and from there to the global view, so the copy has to run before a bank's view is
 * selected. The clip tests load a simple screen record, then compare the planes with hand-worked
 * values and with those the 3D library sets up itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/camera/cam_record.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/mirror.h"
#include "runtime/core/memory.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using ga_test::get_vec;
using ga_test::vecf;

constexpr GuestAddr kDrawBuffer = 0x01960000, kFog = 0x01960100;

class CameraViews : public test::GuestCallTest {};

TEST_F(CameraViews, TheDepthOfFieldLevelSwitchesTheDrawChain) {
  struct Case {
    uint32_t level, before, after;
    uint8_t stored;
  };
  // The draw mode is chosen from the low 16 bits but only the low byte is stored. So 0x104 differs
  // from 4 and selects mode 1, yet reads back as 4. Level 4 resets mode 1 to 0 and leaves other
  // modes, such as 3, alone.
  for (const Case& c : std::vector<Case>{{4, 3, 3, 4}, {2, 3, 1, 2}, {4, 1, 0, 4}, {0x104, 3, 1, 4}, {0x204, 0, 1, 4}}) {
    DrawMode = c.before;
    ctx.set_a0(c.level);
    call_game(&ctx, CamSetNowDOFLevel);
    EXPECT_EQ(DrawMode.get(), c.after) << c.level;
    call_game(&ctx, CamGetNowDOFLevel);
    EXPECT_EQ(ctx.v0(), c.stored);
  }
}

TEST_F(CameraViews, SavedViewsAndTheViewOfABank) {
  // Every record gets its own x and focal length, so a view taken from the wrong record shows up.
  for (uint32_t n = 0; n < 7; ++n) {
    ga_test::put_vec(Cam.addr(n) + cam_record::kMatView + 48, vecf(static_cast<float>(n), 0, 0, 1));
    mem_write_f32(Cam.addr(n) + cam_record::kFocal, 40.0f + static_cast<float>(n));
  }
  call_game(&ctx, asCopyCameraMatrix);
  for (uint32_t n = 0; n < 7; ++n) {
    EXPECT_EQ(get_vec(Cam.addr(n) + cam_record::kMatViewDraw + 48), vecf(static_cast<float>(n), 0, 0, 1));
    EXPECT_EQ(mem_read_f32(Cam.addr(n) + cam_record::kFocalDraw), 40.0f + static_cast<float>(n));
  }
  // asCheckBankID turns a bank into a record: bank 40 lands on record 6, bank 3 on record 3.
  for (auto [bank, record] : std::vector<std::pair<uint32_t, uint32_t>>{{40, 6}, {3, 3}}) {
    ctx.set_a0(bank);
    call_game(&ctx, asChangeViewMatrix_forTheBank);
    EXPECT_EQ(get_vec(kMatrixGlobalView + 48), vecf(static_cast<float>(record), 0, 0, 1));
    // The expected distance comes from the same conversion, run after the call under test because
    // it leaves its result in f0.
    ctx.set_f(12, 40.0f + static_cast<float>(record));
    call_game(&ctx, asFocalLength_LEICA2PS2);
    EXPECT_EQ(mem_read_f32(kScreen0 + screen_rec::kD), ctx.f(0));
  }
}

class PortalClip : public CameraViews {
 protected:
  void SetUp() override {
    CameraViews::SetUp();
    // Centre (256, 224), unit scales and a distance of 500 reduce each tangent to an offset from
    // the centre over 500.
    const float fields[] = {0, 0, 512, 448, 256, 224, 1, 1, 500, 10, 10000, 0};
    for (uint32_t k = 0; k < 12; ++k) mem_write_f32(kScreen0 + 4 * k, fields[k]);
  }
  void rect(float x1, float x2, float y1, float y2) {
    Clipping_X1_pos = x1;
    Clipping_X2_pos = x2;
    Clipping_Y1_pos = y1;
    Clipping_Y2_pos = y2;
    call_game_args(&ctx, Clipping_Portal, kGa3dLibWork, kScreen0);
  }
  float v(uint32_t field) const { return mem_read_f32(kGa3dLibWork + field); }
};

TEST_F(PortalClip, TheSidePlanesPassThroughTheRectangle) {
  // Left is (100 - 256) / 500 = -0.312 and top is (224 - 50) / 500 = 0.348, since y is flipped.
  // The norm factors ignore the rectangle: the left one uses the full 256 from edge to centre.
  rect(100, 400, 50, 300);
  EXPECT_FLOAT_EQ(v(view_block::kTanLeft), -0.312f);
  EXPECT_FLOAT_EQ(v(view_block::kTanRight), 0.288f);
  EXPECT_FLOAT_EQ(v(view_block::kTanBottom), -0.152f);
  EXPECT_FLOAT_EQ(v(view_block::kTanTop), 0.348f);
  EXPECT_NEAR(v(view_block::kSecLeft), std::sqrt(500.0 * 500 + 256 * 256) / 500, 1e-6);
  EXPECT_NEAR(v(view_block::kSecBottom), std::sqrt(500.0 * 500 + 224 * 224) / 500, 1e-6);
  rect(256, 256, 300, 50);  // X1 = X2 = cx, and inverted in y: written all the same
  EXPECT_EQ(v(view_block::kTanLeft), 0.0f);
  EXPECT_EQ(v(view_block::kTanRight), 0.0f);
  EXPECT_FLOAT_EQ(v(view_block::kTanTop), -0.152f);
}

TEST_F(PortalClip, TheFullScreenReproducesTheLibrarysOwnPlanes) {
  call_game_args(&ctx, gaSet3dlibStruct, kGa3dLibWork, kDrawBuffer, kFog, kScreen0);
  std::vector<uint32_t> library;
  for (uint32_t k = 0; k < 8; ++k) library.push_back(mem_read32(kGa3dLibWork + view_block::kSecLeft + 4 * k));
  // Clearing the library's eight words first ensures that the comparison sees only what
  // Clipping_Portal writes.
  for (uint32_t k = 0; k < 8; ++k) mem_write32(kGa3dLibWork + view_block::kSecLeft + 4 * k, 0);
  rect(0, 512, 0, 448);
  // Words are compared bit for bit, so the order of the float operations matters too.
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(mem_read32(kGa3dLibWork + view_block::kSecLeft + 4 * k), library[k]) << k;
}

}  // namespace
}  // namespace gm3::game
