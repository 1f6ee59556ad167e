/*
 * Tests asGetDestinationEYE, which fills an eye, target, up vector and focal length for a camera,
 * then places the eye by one of seven modes. SetUp lays out one camera with a target part, an eye
 * part and a path, and fills the jump table through which the mode is dispatched. Tests adjust
 * those records, call eye() and compare the result code and the outputs. Outputs are preset to
 * marker values, so a case that must write nothing can be told from one that wrote zeros.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/camera/camera_test_support.h"
#include "game/functions.h"
#include "tests/support/angle_tables.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace cam_test;
using ga_test::B;
using ga_test::F;
using ga_test::get_vec;
using ga_test::put_vec;

// Each vector takes 16 bytes, so the four destinations sit side by side without overlapping.
constexpr GuestAddr kEyeOut = 0x01950000, kTargetOut = 0x01950010, kUpOut = 0x01950020, kFocalOut = 0x01950030;
constexpr GuestAddr kJumpTable = 0x01934460;
// The function switches on the word read from the table, not on the mode number, so these must
// match its case addresses in mode order.
constexpr uint32_t kCases[7] = {0x01885258, 0x018853BC, 0x01885478, 0x018856B4, 0x018856DC, 0x01885824, 0x0188599C};
// The values index the jump table, so their order must follow kCases.
enum Mode : int32_t { kChase, kObject, kPolyline, kKeep, kQuad, kRing, kSphere };
constexpr uint32_t kTargetPart = 2, kEyePart = 3, kPathPart = 7;

class EyeDestination : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fill_exact_sincos_table();
    lay_out_bank_camera();
    for (uint32_t k = 0; k < 7; ++k) mem_write32(kJumpTable + 4 * k, kCases[k]);
    // Target: one bank part at the origin. Eye object: bank part 3. Path 0 placed by part 7.
    bank_target(0, kTargetPart);
    // Target-list mode 1 is the one value that chase, polyline, quad, ring and sphere all accept.
    target_list(1, 0);
    put_world_pos(kSceneParts, kTargetPart, vecf(0, 0, 0, 1));
    mem_write16(camera_entry(0) + bank_camera::kEyePart, kEyePart);
    mem_write_f32(camera_entry(0) + bank_camera::kFocal, 2.88f);
    // An identity matrix makes the path's points world positions as written.
    ga_test::put_mat(part(kSceneParts, kPathPart) + model_part::kWorldMatrix, ga_test::identity());
    mem_write32(path_entry(0) + cam_path::kPoints, kPathPoints);
    mem_write16(path_entry(0) + cam_path::kPart, kPathPart);
    mem_write_f32(ZelCam.addr() + zel_cam::kMinDistance, 200.0f);
    mem_write_f32(ZelCam.addr() + zel_cam::kHeight, 30.0f);
    put_vec(kEyeOut, vecf(9, 9, 9, 9));
    put_vec(kUpOut, vecf(9, 9, 9, 9));
  }
  // The count is written apart from the points, so a test can claim fewer or more than it
  // supplies. A negative count marks a closed path.
  void path(int16_t count, std::vector<Vec> points) {
    mem_write16(path_entry(0) + cam_path::kCount, static_cast<uint16_t>(count));
    for (size_t i = 0; i < points.size(); ++i) put_vec(kPathPoints + 16 * static_cast<uint32_t>(i), points[i]);
  }
  int32_t eye(int32_t mode) {
    call_game_args(&ctx, asGetDestinationEYE, static_cast<uint32_t>(mode), kEyeOut, kTargetOut, kUpOut, kFocalOut,
                   kCamera);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0_s32();
  }
  test::GameDoubles doubles;
};

TEST_F(EyeDestination, ThePrologueWritesUpFocalAndTargetWhateverTheMode) {
  put_world_pos(kSceneParts, kTargetPart, vecf(5, 6, 7, 1));
  // The mode is compared as unsigned, so -1 fails the range check just as 7 does, but only after
  // the shared prologue has written its outputs.
  for (int32_t mode : {-1, 7}) {
    put_vec(kUpOut, vecf(9, 9, 9, 9));
    mem_write32(kFocalOut, 0);
    EXPECT_EQ(eye(mode), -1);
    EXPECT_EQ(get_vec(kEyeOut), vecf(9, 9, 9, 9));
    EXPECT_EQ(get_vec(kUpOut), vecf(0, 1, 0, 0));
    EXPECT_EQ(mem_read_f32(kFocalOut), 2.88f);
    EXPECT_EQ(get_vec(kTargetOut), vecf(5, 6, 7, 1));
  }
  // An eye object of type 3: its z row, normalised, is the up vector (w as in the row).
  mem_write8(part(kSceneParts, kEyePart) + model_part::kType, 3);
  put_vec(part(kSceneParts, kEyePart) + model_part::kWorldMatrix + 32, vecf(0, 0, 4, 0.5f));
  eye(-1);
  EXPECT_EQ(get_vec(kUpOut), vecf(0, 0, 1, 0.5f));
}

TEST_F(EyeDestination, TheCasesPlaceTheEye) {
  struct Case {
    const char* what;
    Mode mode;
    std::function<void()> setup;
    int32_t v0;
    Vec want;
  };
  const std::vector<Case> cases = {
      {"chase: the bearing of the current eye", kChase,
       [&] { put_vec(record() + cam_record::kEye, vecf(100, 50, 0, 1)); }, 0, vecf(200, 30, 0, 1)},
      {"chase: the eye straight above", kChase, [&] { put_vec(record() + cam_record::kEye, vecf(0, 500, 0, 1)); }, 0,
       vecf(0, 30, 0, 1)},
      {"keep: the current eye, result 1", kKeep, [&] { put_vec(record() + cam_record::kEye, vecf(1, 2, 3, 4)); }, 1,
       vecf(1, 2, 3, 4)},
      {"object: at the eye part", kObject, [&] { put_world_pos(kSceneParts, kEyePart, vecf(-5, 6, 70, 1)); }, 0,
       vecf(-5, 6, 70, 1)},
      {"ring: 280 of the 300 units", kRing,
       [&] {
         // The sphere of radius 200 cut at height 50 gives a ring of about 193.6. The part is 300
         // away, more than the step of 20 outside it, so the eye moves in by one step to 280.
         put_world_pos(kSceneParts, kEyePart, vecf(300, 50, 0, 1));
         path(1, {vecf(200, 20, 0, 0)});
       },
       0, vecf(280, 50, 0, 1)},
      {"sphere: the meeting point nearer P1", kSphere,
       [&] {
         // The line meets the radius-50 sphere at t = 0.75 and t = 0.25, that is x = 50 and x =
         // -50; x = 50 is nearer the second point at 100.
         mem_write16(camera_entry(0) + bank_camera::kParam, 50);
         path(2, {vecf(-100, 0, 0, 1), vecf(100, 0, 0, 1)});
       },
       0, vecf(50, 0, 0, 1)},
      {"polyline: the foot on one open segment", kPolyline,
       [&] {
         mem_write16(camera_entry(0) + bank_camera::kParam, 0x4000);
         path(2, {vecf(-100, 0, 50, 1), vecf(100, 0, 50, 1)});
       },
       0, vecf(0, 0, 50, -0.5f)},  // w = the end's w x f
  };
  // All cases share one fixture, so what a setup writes stays in place for the cases after it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    put_vec(kEyeOut, vecf(9, 9, 9, 9));
    EXPECT_EQ(eye(c.mode), c.v0);
    expect_near(get_vec(kEyeOut), F(c.want[0]), F(c.want[1]), F(c.want[2]), F(c.want[3]), 1e-2f);
  }
}

TEST_F(EyeDestination, CasesThatCannotMeetTheirConditionsWriteNothing) {
  struct Case {
    const char* what;
    Mode mode;
    uint8_t k;
    int16_t count;
    int32_t v0;
  };
  // The target-list mode is checked before the path count. An open path of one point has no
  // segment, so polyline ends with no candidate and returns 3, as it does for an empty path. Quad
  // accepts a count of -4 and nothing else.
  const std::vector<Case> cases = {
      {"chase with K 3", kChase, 3, 0, 2},
      {"polyline with K 0", kPolyline, 0, 2, 2},
      {"polyline, open path of one point", kPolyline, 1, 1, 3},
      {"polyline, open path of none", kPolyline, 1, 0, 3},
      {"quad with count -3", kQuad, 1, -3, 4},
      {"ring without points", kRing, 3, 0, 5},
      {"sphere with one point", kSphere, 1, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    target_list(c.k, 0);
    path(c.count, {vecf(1, 0, 0, 1), vecf(2, 0, 0, 1)});
    put_vec(kTargetOut, vecf(8, 8, 8, 8));
    EXPECT_EQ(eye(c.mode), c.v0);
    EXPECT_EQ(get_vec(kEyeOut), vecf(9, 9, 9, 9));
    if (c.k != 1 && c.k != 3) EXPECT_EQ(get_vec(kTargetOut), vecf(8, 8, 8, 8));
  }
}

// A destination that is no record of the game's memory (a null record's field, the kernel's
// low memory, the last bytes of RAM): nothing is placed and nothing written, in any mode.
TEST_F(EyeDestination, ADestinationOutsideTheGamesMemoryIsNotWritten) {
  path(2, {vecf(1, 0, 0, 1), vecf(2, 0, 0, 1)});
  // The last address is two bytes short of the end of RAM, so even the 4-byte focal length would
  // run past it.
  for (const GuestAddr bad : {0x00000001u, 0x00000040u, 0x000FFFF0u, 0x01FFFFFEu}) {
    for (uint32_t which = 0; which < 4; ++which) {
      GuestAddr out[4] = {kEyeOut, kTargetOut, kUpOut, kFocalOut};
      // One destination is bad at a time; the other three must stay untouched as well, because all
      // four are checked before the first write.
      out[which] = bad;
      // The marker goes in the aligned word containing the bad address, for example 0x01FFFFFC for
      // 0x01FFFFFE.
      const GuestAddr low = bad & ~3u;
      mem_write32(low, 0x11111111u);
      put_vec(kEyeOut, vecf(9, 9, 9, 9));
      put_vec(kTargetOut, vecf(8, 8, 8, 8));
      put_vec(kUpOut, vecf(7, 7, 7, 7));
      mem_write32(kFocalOut, 0);
      // Mode -1 gives 2 here instead of -1, since the destination check comes before the mode
      // check.
      for (const int32_t mode : {int32_t{kChase}, int32_t{kObject}, int32_t{kKeep}, -1}) {
        call_game_args(&ctx, asGetDestinationEYE, static_cast<uint32_t>(mode), out[0], out[1], out[2], out[3], kCamera);
        EXPECT_EQ(ctx.v0_s32(), 2) << std::hex << bad << " " << which << " " << mode;
      }
      EXPECT_EQ(mem_read32(low), 0x11111111u) << std::hex << bad << " " << which;
      EXPECT_EQ(get_vec(kEyeOut), vecf(9, 9, 9, 9));
      EXPECT_EQ(get_vec(kTargetOut), vecf(8, 8, 8, 8));
      EXPECT_EQ(get_vec(kUpOut), vecf(7, 7, 7, 7));
      EXPECT_EQ(mem_read32(kFocalOut), 0u);
    }
  }
}

TEST_F(EyeDestination, AClosedPolylineOfOnePointHasOneSegment) {
  mem_write16(camera_entry(0) + bank_camera::kParam, 0x4000);  // the foot: the point itself
  // With a count of -1 the only point is also the last, and closing the path joins it to itself.
  path(-1, {vecf(10, 0, 0, 1)});
  EXPECT_EQ(eye(kPolyline), 0);
  const Vec out = get_vec(kEyeOut);
  // The w component is zeroed before comparing, so only the position is tested.
  EXPECT_EQ((Vec{out[0], out[1], out[2], 0}), vecf(10, 0, 0, 0));
}

TEST_F(EyeDestination, AnUnknownTableWordIsCalledIndirectly) {
  // This word matches none of the seven cases, so control passes to the code at that address and
  // its v0 becomes the result.
  mem_write32(kJumpTable + 4 * kSphere, 0x0185E3E0);  // absf's entry
  doubles.stub("absf", 77);
  EXPECT_EQ(eye(kSphere), 77);
  ASSERT_EQ(doubles.calls_of("absf").size(), 1u);
  // The prologue's own calls reuse the argument registers, so this shows that the incoming eye
  // address was put back before the jump.
  EXPECT_EQ(doubles.calls_of("absf")[0].a[1], kEyeOut);
  EXPECT_EQ(get_vec(kEyeOut), vecf(9, 9, 9, 9));
}

TEST_F(EyeDestination, ACharacterEyeWithoutPartWritesNoEye) {
  mem_write8(camera_entry(0) + bank_camera::kEyeKind, 1);
  mem_write16(camera_entry(0) + bank_camera::kEyeChar, kChar);
  mem_write64(camera_entry(0) + bank_camera::kEyeKey, 0x4444);  // no part of that name
  // The lookup is replaced before eye() runs, because the prologue refreshes the character's part
  // before reading it.
  stub_find_model_parts(doubles);
  for (Mode mode : {kObject, kQuad}) {
    // A count of -4 takes quad past its path check; otherwise it would return 4 before noticing
    // the absent part.
    path(-4, {});
    EXPECT_EQ(eye(mode), 2);
    EXPECT_EQ(get_vec(kEyeOut), vecf(9, 9, 9, 9));
    EXPECT_EQ(get_vec(kUpOut), vecf(0, 1, 0, 0));
  }
}

}  // namespace
}  // namespace gm3::game
