#include <gtest/gtest.h>

#include "game/camera/camera_test_support.h"
#include "game/functions.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace cam_test;
using ga_test::get_vec;
using ga_test::put_vec;

constexpr GuestAddr kOut = 0x01950000;
constexpr uint64_t kHead = 0x1111, kHand = 0x2222;

class CameraTargets : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    lay_out_bank_camera();
    stub_find_model_parts(doubles);
    put_world_pos(kSceneParts, 2, vecf(1, 2, 3, 4));
    put_world_pos(kSceneParts, 3, vecf(10, 20, 30, 40));
    put_world_pos(kSceneParts, 5, vecf(100, 200, 300, 400));
    set_key(kShapeParts, 1, kHead);
    put_world_pos(kShapeParts, 1, vecf(-1, -2, -3, -4));
    set_key(kShapeParts, 6, kHand);
    put_world_pos(kShapeParts, 6, vecf(-7, -8, -9, 1));
    put_vec(kOut, vecf(9, 9, 9, 9));
  }
  uint32_t from_list() {
    call_game_args(&ctx, asGetDstinationFromTargetList, kOut, kSceneParts, camera_entry(0), kCamera);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  uint32_t trg(int32_t mode) {
    call_game_args(&ctx, asGetDestinationTRG, static_cast<uint32_t>(mode), kOut, kCamera);
    return ctx.v0();
  }
  size_t lookups() const { return doubles.calls_of("asFindModelParts").size(); }
  test::GameDoubles doubles;
};

TEST_F(CameraTargets, OneTargetGivesTheWholePoint) {
  bank_target(4, 2);
  target_list(1, 4);
  EXPECT_EQ(from_list(), 1u);
  EXPECT_EQ(get_vec(kOut), vecf(1, 2, 3, 4));
  // A character target: looked up by its key and cached.
  character_target(4, kChar, kHead);
  EXPECT_EQ(from_list(), 1u);
  EXPECT_EQ(get_vec(kOut), vecf(-1, -2, -3, -4));
  EXPECT_EQ(lpCopyMP.get(kChar), part(kShapeParts, 1));
  // No part of that name: only w becomes 0.
  put_vec(kOut, vecf(9, 9, 9, 9));
  character_target(4, kChar, 0x9999);
  from_list();
  EXPECT_EQ(lpCopyMP.get(kChar), 0u);
  EXPECT_EQ(get_vec(kOut), (Vec{ga_test::B(9), ga_test::B(9), ga_test::B(9), 0}));
}

TEST_F(CameraTargets, ThreeTargetsGiveOneAxisEach) {
  bank_target(0, 2);
  bank_target(1, 3);
  bank_target(2, 5);
  target_list(3, 0, 1, 2);
  EXPECT_EQ(from_list(), 3u);
  EXPECT_EQ(get_vec(kOut), vecf(1, 20, 300, 1));
  // The second target a character whose bank is not loaded: y kept, w 0.
  lpCopyMP.set(kChar, part(kShapeParts, 1));
  mem_write32(bank_info_row(kShapeBank) + kBankState, 0);
  character_target(1, kChar, kHead);
  put_vec(kOut, vecf(9, 9, 9, 9));
  from_list();
  EXPECT_EQ(get_vec(kOut), (Vec{ga_test::B(1), ga_test::B(9), ga_test::B(300), 0}));
  EXPECT_EQ(lpCopyMP.get(kChar), 0u);
  EXPECT_EQ(lookups(), 0u);
}

TEST_F(CameraTargets, OtherModesWriteNothing) {
  bank_target(0, 2);
  for (uint8_t mode : {0, 2, 4, 9}) {
    target_list(mode, 0);
    EXPECT_EQ(from_list(), mode);
    EXPECT_EQ(get_vec(kOut), vecf(9, 9, 9, 9));
  }
}

TEST_F(CameraTargets, TheCacheIsLookedUpOnlyWhenItNamesAnotherPart) {
  character_target(0, kChar, kHead);
  target_list(1, 0);
  from_list();
  from_list();  // the cached part carries the key: no second lookup
  EXPECT_EQ(lookups(), 1u);
  // Kind 2: the cache as it stands, no refresh.
  character_target(0, kChar, kHand, 2);
  from_list();
  EXPECT_EQ(lookups(), 1u);
  EXPECT_EQ(get_vec(kOut), vecf(-1, -2, -3, -4));
  // Eye and target on one character under different names: each refresh looks up.
  character_target(0, kChar, kHand, 1);
  mem_write8(camera_entry(0) + bank_camera::kEyeKind, 1);
  mem_write16(camera_entry(0) + bank_camera::kEyeChar, kChar);
  mem_write64(camera_entry(0) + bank_camera::kEyeKey, kHead);
  doubles.clear_calls();
  for (int k = 0; k < 2; ++k) {
    ctx.set_a0(kCamera);
    call_game(&ctx, asCopyCharacterParameterEYE);
    EXPECT_EQ(lpCopyMP.get(kChar), part(kShapeParts, 1));
    from_list();
    EXPECT_EQ(lpCopyMP.get(kChar), part(kShapeParts, 6));
  }
  EXPECT_EQ(lookups(), 3u);  // all but the first eye refresh, which found its part still cached
}

TEST_F(CameraTargets, TheTargetDestinationOfARecord) {
  bank_target(0, 2);
  target_list(1, 0);
  EXPECT_EQ(trg(3), 1u);  // another target mode: nothing read
  EXPECT_EQ(get_vec(kOut), vecf(9, 9, 9, 9));
  EXPECT_EQ(trg(0), 0u);
  EXPECT_EQ(get_vec(kOut), vecf(1, 2, 3, 4));
  target_list(0, 0);
  EXPECT_EQ(trg(0), 1u);
  target_list(2, 0);
  EXPECT_EQ(trg(0), 0u);
  // The entry comes from the record's s16 index.
  mem_write16(record() + cam_record::kCameraNo, 1);
  mem_write8(camera_entry(1) + bank_camera::kTargetMode, 1);
  mem_write8(camera_entry(1) + bank_camera::kTarget0, 3);
  bank_target(3, 5);
  trg(0);
  EXPECT_EQ(get_vec(kOut), vecf(100, 200, 300, 400));
}

TEST_F(CameraTargets, ATargetVectorInTheKernelsMemoryIsNotWritten) {
  bank_target(0, 2);
  for (uint8_t mode : {1, 3}) {
    target_list(mode, 0, 0, 0);
    for (GuestAddr out : {0x0u, 0x100u}) {
      call_game_args(&ctx, asGetDstinationFromTargetList, out, kSceneParts, camera_entry(0), kCamera);
      EXPECT_EQ(ctx.v0(), mode);
      EXPECT_EQ(get_vec(out), vecf(0, 0, 0, 0)) << out;
    }
  }
}

TEST_F(CameraTargets, NumbersAndListsOutsideTheirTablesAreSkipped) {
  // A character number of 35 or more: no refresh, no read.
  character_target(0, 35, kHead);
  target_list(1, 0);
  from_list();
  EXPECT_EQ(get_vec(kOut), vecf(9, 9, 9, 9));
  EXPECT_EQ(lookups(), 0u);
  // A target list outside guest RAM.
  bank_target(0, 2);
  mem_write32(record() + cam_record::kCamTable1, 0x0FFFFF00);
  from_list();
  EXPECT_EQ(get_vec(kOut), vecf(9, 9, 9, 9));
  // A record bound to a bank number past the tables.
  mem_write32(record() + cam_record::kBank, 86);
  EXPECT_EQ(trg(0), 0u);
  EXPECT_EQ(get_vec(kOut), vecf(9, 9, 9, 9));
}

}  // namespace
}  // namespace gm3::game
