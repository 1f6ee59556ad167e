#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "game/file_loading/objects.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrappers.h"
#include "runtime/graphics/vu.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/vu_asm.h"

namespace gm3::game {
namespace {

using namespace object_draw;

constexpr uint32_t kObject = 0x00200000, kMatrix = 0x00200100, kView = 0x00200200;
constexpr uint32_t kSeenQword = 4;  // VU0 data memory quadwords where the stand-in keeps its inputs
constexpr uint32_t kMinusOne = 0xFFFFFFFFu;

// The stand-in for the side-plane program: vi2 and vi3 from the x words of VU0 data quadwords
// 0 and 1, and its inputs vf8-vf11 kept in quadwords 4-7.
void load_side_program() {
  using namespace test::vuasm;
  VuProgram p;
  p.add(unop(), ilw(X, 2, 0, 0))
      .add(unop(), ilw(X, 3, 0, 1))
      .add(unop(), sq(XYZW, 8, 0, kSeenQword))
      .add(unop(), sq(XYZW, 9, 0, kSeenQword + 1))
      .add(unop(), sq(XYZW, 10, 0, kSeenQword + 2))
      .add(unop(), sq(XYZW, 11, 0, kSeenQword + 3))
      .end();
  p.write(vu_micro_memory(0), 0x340);
}

void set_flags(uint32_t vi2, uint32_t vi3) {
  std::memcpy(vu_data_memory(0), &vi2, 4);
  std::memcpy(vu_data_memory(0) + 16, &vi3, 4);
}

VuVec seen(uint32_t k) {
  VuVec v;
  std::memcpy(v.u, vu_data_memory(0) + 16 * (kSeenQword + k), 16);
  return v;
}

void put_vec(uint32_t a, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  for (int k = 0; k < 4; ++k) mem_write_f32(a + 4 * k, v[k]);
}

class ClippingCheckTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    load_side_program();
    mem_write32(kObject + ga_object::kMatrix, kMatrix);
    mem_write32(kViewBlock, kView);
    identity();
  }
  void identity() {
    put_vec(kMatrix, 1, 0, 0, 0);
    put_vec(kMatrix + 16, 0, 1, 0, 0);
    put_vec(kMatrix + 32, 0, 0, 1, 0);
    put_vec(kMatrix + 48, 0, 0, 0, 1);
  }
  void sphere(float z, float r, float near_z, float far_z) {
    put_vec(kObject + ga_object::kCentre, 0, 0, z, 1);
    put_vec(kObject + ga_object::kRadius, r, 0, 0, 0);
    mem_write_f32(kView + 40, near_z);
    mem_write_f32(kView + 44, far_z);
  }
  int32_t check() {
    ctx.set_a0(kObject);
    gaObjectClippingCheckBody(&ctx);
    return ctx.v0_s32();
  }
  Ctx ctx;
};

TEST_F(ClippingCheckTest, DepthAndSidePlanesGiveTheSevenResults) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float z, r, near_z, far_z;
    uint32_t vi2, vi3;
    int32_t want;
  } cases[] = {
      {10, 1, 10, 100, 0xA0, 0xA0, 6},     // crosses the near plane
      {10, 1, 10, 100, 0xA0, 0x20, 7},     // and a side plane
      {9, 1, 10, 100, 0xA0, 0xA0, -1},     // z + r = near: wholly in front
      {101, 1, 10, 100, 0xA0, 0xA0, -1},   // z - r = far: wholly beyond
      {99, 1, 10, 100, 0xA0, 0xA0, 0},     // z + r = far is no far crossing
      {50, 100, 10, 100, 0xA0, 0xA0, 2},   // across both planes: far wins
      {50, 100, 10, 100, 0xA0, 0xA1, 3},
      {50, 1, 10, 100, 0x00A1, 0xA0, -1},  // a further flag bit: outside a side plane
      {50, 1, 10, 100, 0x80A0, 0xA0, -1},  // all sixteen bits count
      {50, 1, 10, 100, 0xA0, 0x80A0, 1},
      {50, 1, 10, 100, 0xA0, 0x20, 1},     // a side plane only
      // The compares are ordered: a NaN depth plane rejects nothing and is crossed by nothing.
      {5, 1, nan, 100, 0xA0, 0xA0, 0},
      {500, 1, 10, nan, 0xA0, 0xA0, 0},
      // A NaN centre leaves the transform as the largest float (float rules): beyond far.
      {nan, 1, 10, 100, 0xA0, 0xA0, -1},
  };
  for (const auto& c : cases) {
    sphere(c.z, c.r, c.near_z, c.far_z);
    set_flags(c.vi2, c.vi3);
    EXPECT_EQ(check(), c.want) << "z " << c.z << " r " << c.r << " vi2 " << c.vi2 << " vi3 " << c.vi3;
    EXPECT_EQ(ctx.r64(kV0), static_cast<uint64_t>(static_cast<int64_t>(c.want)));
  }
}

TEST_F(ClippingCheckTest, ExitRegistersAndTheViewCentre) {
  // Rows: x to y, y to -x, z doubled, then a translation; centre (1, 2, 3).
  put_vec(kMatrix, 0, 1, 0, 0);
  put_vec(kMatrix + 16, -1, 0, 0, 0);
  put_vec(kMatrix + 32, 0, 0, 2, 0);
  put_vec(kMatrix + 48, 5, 6, 7, 1);
  put_vec(kObject + ga_object::kCentre, 1, 2, 3, 9);
  put_vec(kObject + ga_object::kRadius, 2, 0.5f, 0.25f, 0.125f);
  mem_write_f32(kView + 40, 1);
  mem_write_f32(kView + 44, 1000);
  put_vec(kView + 48, 10, 11, 12, 13);
  put_vec(kView + 64, 20, 21, 22, 23);
  set_flags(0xA0, 0xA0);
  ctx.set_r32(kT0, 0x11);
  EXPECT_EQ(check(), 0);
  const float want[4] = {3, 7, 13, 1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(mem_read_f32(kViewCentre + 4 * k), want[k]);
    EXPECT_EQ(ctx.vf[8].f[k], want[k]);
    EXPECT_EQ(seen(0).f[k], want[k]);  // the program saw the view-space centre
  }
  EXPECT_EQ(seen(1).f[0], 2.0f);
  EXPECT_EQ(seen(1).f[3], 0.125f);
  EXPECT_EQ(seen(2).f[1], 11.0f);
  EXPECT_EQ(seen(3).f[3], 23.0f);
  EXPECT_EQ(ctx.r32(kT9), kScratchpad);
  EXPECT_EQ(ctx.a0(), kObject);
  EXPECT_EQ(ctx.a1(), kView);
  EXPECT_EQ(ctx.a2(), kMatrix);
  EXPECT_EQ(ctx.t0(), 0xA0u);
  EXPECT_EQ(ctx.t1(), 0xA0u);
  EXPECT_EQ(ctx.t2(), 0xA0u);
  EXPECT_EQ(ctx.f(6), 13.0f);
  EXPECT_EQ(ctx.f(7), 2.0f);
  EXPECT_EQ(ctx.f(9), 15.0f);
  EXPECT_EQ(ctx.f(8), 11.0f);
  EXPECT_EQ(ctx.f(0), 1.0f);
  EXPECT_EQ(ctx.f(1), 1000.0f);
  EXPECT_FALSE(fpu_condition(&ctx));  // the last compare: z - r < near
  EXPECT_EQ(ctx.vf[4].f[1], 1.0f);
  EXPECT_EQ(ctx.vf[7].f[0], 5.0f);

  // An early rejection leaves t0-t2 as they were.
  sphere(0, 1, 10, 100);
  ctx.set_r32(kT0, 0x11);
  ctx.set_r32(kT1, 0x22);
  ctx.set_r32(kT2, 0x33);
  EXPECT_EQ(check(), -1);
  EXPECT_EQ(ctx.t0(), 0x11u);
  EXPECT_EQ(ctx.t1(), 0x22u);
  EXPECT_EQ(ctx.t2(), 0x33u);
}

TEST_F(ClippingCheckTest, TheCentreTransformHoldsToTheFloatRules) {
  // 3e38 + 3e38 overflows: the sum becomes the largest float, not infinity.
  put_vec(kMatrix, 3e38f, 0, 0, 0);
  put_vec(kMatrix + 16, 3e38f, 0, 0, 0);
  put_vec(kMatrix + 32, 0, 0, 0, 0);
  put_vec(kMatrix + 48, 0, 0, 0, 1);
  put_vec(kObject + ga_object::kCentre, 1, 1, 0, 0);
  set_flags(0xA0, 0xA0);
  check();
  EXPECT_EQ(float_bits(ctx.vf[8].f[0]), 0x7F7FFFFFu);
}

TEST_F(ClippingCheckTest, AMatrixOutsideMemoryReadsNothingOfTheHost) {
  mem_write32(kObject + ga_object::kMatrix, 0x7FFF0000);
  sphere(50, 1, 10, 100);
  set_flags(0xA0, 0xA0);
  check();
  EXPECT_GT(unmapped_access_count(), 0u);
  mem_write32(kObject + ga_object::kMatrix, 0x01FFFFF8);  // the last rows past RAM's end: read as 0
  check();
}

TEST_F(ClippingCheckTest, TheWrapperChangesNothingTheCallerSees) {
  install_guest_tables({});  // the build-time table, whatever an earlier test installed
  sphere(10, 1, 10, 100);
  set_flags(0xA0, 0x20);
  ctx.set_a0(kObject);
  ctx.set_ra(0x01812340);
  Ctx direct = ctx, wrapped = ctx;
  gaObjectClippingCheckBody(&direct);
  uint8_t scratch_direct[0x400];
  std::memcpy(scratch_direct, guest_fast_ptr(kScratchpad), sizeof scratch_direct);
  std::memset(guest_fast_ptr(kViewCentre), 0, 16);
  call_guest(&wrapped, 0x018A3078);
  EXPECT_EQ(wrapped.v0_s32(), 7);
  EXPECT_EQ(std::memcmp(&direct, &wrapped, sizeof(Ctx)), 0);
  EXPECT_EQ(std::memcmp(scratch_direct, guest_fast_ptr(kScratchpad), sizeof scratch_direct), 0);
}

}  // namespace
}  // namespace gm3::game
