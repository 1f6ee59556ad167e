/*
 * Checks the plane angle routine and the box builder against a small cube whose box can be worked
 * out by hand. The fixture puts the cube's points, the step's two end positions and the yaw and
 * pitch words in guest memory, calls the builder there, and the tests read the box fields and
 * angle words back. Expected values are exact where the arithmetic is, and within 1e-6 where a
 * rotation enters. The last test also sets the size of the work share, which decides whether a
 * build happens at all.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <bit>
#include <vector>

#include "game/collision/collision.h"
#include "game/ga/ga_types.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/work_share.h"
#include "tests/support/angle_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/hit_world.h"

namespace gm3::game {
namespace {

using test::get_v4;
using test::put_v4;
using test::V4;
namespace obb = hit_obb;

constexpr GuestAddr kArena = 0x00800000;

double as_double(uint64_t b) { return std::bit_cast<double>(b); }
uint64_t bits_of(double d) { return std::bit_cast<uint64_t>(d); }

class CharBox : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fill_exact_sincos_table();
    test::set_exact_quarter_turns();  // quarter turns exactly, as the game's table holds them
    // Row 0 holds nines because the builder replaces that row with the box's centre before it
    // multiplies; rows 1 to 3 become the box axes.
    test::put_matrix(kHitObbAxisConstant, {9, 9, 9, 9}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0});
    words = world.alloc(16);
    // Before any lengthening this gives half sizes (1, 1, 1) about (0, 1, 0). The first point,
    // (-1, 0, -1), is the one a build with no points falls back on.
    cube = world.character_bank(
        30, {{-1, 0, -1, 1}, {1, 0, -1, 1}, {1, 2, -1, 1}, {-1, 2, -1, 1}, {-1, 2, 1, 1}, {-1, 0, 1, 1}, {1, 0, 1, 1}, {1, 2, 1, 1}});
  }
  double radian(V4 v, uint32_t plane) {
    const GuestAddr at = world.alloc(16);
    put_v4(at, v);
    call_game_args(&ctx, ssRadianByO, at, plane);
    return as_double(ctx.r64(kV0));
  }
  // The box of character 1 from the cube (+-1, 0..2, +-1) for the step BPos -> NPos.
  void build(V4 from, V4 to, uint32_t lengthen, uint32_t yaw, uint32_t pitch, uint32_t facing = 0) {
    put_v4(ssHitBPos, from);
    put_v4(ssHitNPos, to);
    mem_write32(chr + character::kFacing, facing);
    // Both words are set before each build because the builder writes a chosen angle back into
    // them; 0xFFFFFFFF asks it to choose.
    mem_write32(words, yaw);
    mem_write32(words + 4, pitch);
    call_game_args(&ctx, ssMakeCharOBB, chr, cube.hit, lengthen, words, words + 4);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  V4 field(uint32_t off) { return get_v4(chr + character::kHitObb + off); }
  // Compares x, y and z only; a difference in w goes unnoticed.
  void expect_near(V4 got, V4 want) {
    EXPECT_NEAR(got.x, want.x, 1e-6f);
    EXPECT_NEAR(got.y, want.y, 1e-6f);
    EXPECT_NEAR(got.z, want.z, 1e-6f);
  }

  test::HitWorld world{kArena};
  test::HitWorld::CharBank cube;
  GuestAddr chr = character::record(1);
  GuestAddr words = 0;
};

// The angle snaps when the first component is under 0.01 of the length. For (0.05, 0.9, 0.0001) in
// plane 1, z is about 0.0001 of the length and x about 0.055, below the 0.1 limit, so the result
// is 0. The slope 0.005 over z = 1 does not snap, since only the first component is tested for the
// band. Plane 3 selects no components and gives 0.
TEST_F(CharBox, PlaneAngles) {
  const double pi = as_double(0x400921FB54442D18ull);
  const double nan = std::nan("");
  const struct {
    V4 v;
    uint32_t plane;
    double want;
  } cases[] = {
      {{0, 0, 1, 1}, 1, 0.0},
      {{1, 0, 0, 1}, 1, as_double(0x3FF921FB54442D18ull)},
      {{0, 0, -1, 1}, 1, pi},
      {{-1, 0, 0, 1}, 1, as_double(0x4012D97C7F3321D2ull)},
      {{1, 0, -1, 1}, 1, pi - std::atan(1.0)},
      {{-1, 0, 1, 1}, 1, as_double(0x401921FB54442D18ull) - std::atan(1.0)},
      {{0, 1, 0, 1}, 0, as_double(0x3FF921FB54442D18ull)},
      {{0, -1, 0, 1}, 0, -as_double(0x3FF921FB54442D18ull)},
      {{0, 1, -1, 1}, 0, std::atan(1.0)},
      {{0, 0.005f, 1, 1}, 0, std::atan(static_cast<double>(0.005f))},
      {{0, -1, -1, 1}, 0, -std::atan(1.0)},
      {{0.05f, 0.9f, 0.0001f, 1}, 1, 0.0},
      {{2, 0, 1, 1}, 2, as_double(0x3FF921FB54442D18ull)},
      {{1, 1, 1, 1}, 2, std::atan(1.0)},
      {{1, 2, 3, 1}, 3, 0.0},
      {{0, 0, 0, 1}, 1, nan},
      {{0, 0, 0, 1}, 0, nan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v.x << "," << c.v.y << "," << c.v.z << " plane " << c.plane);
    const double got = radian(c.v, c.plane);
    // The zero vector fails the band test and every sign test, ending in the atan of 0 / 0. A
    // NaN's bits are not fixed, so it is tested by kind and the other results bit for bit.
    if (std::isnan(c.want)) EXPECT_TRUE(std::isnan(got));
    else EXPECT_EQ(bits_of(got), bits_of(c.want));
  }
}

TEST_F(CharBox, AStandingCharacterTurnsByItsNegatedYAngle) {
  build({0, 0, 0, 1}, {0, 0, 0, 1}, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 16384);
  EXPECT_EQ(mem_read32(words), 0xFFFFC000u);  // the whole word negated
  EXPECT_EQ(mem_read32(words + 4), 0u);
  const V4 h = field(obb::kHalfExtent);
  // The lengthen flag is set, but it adds the step's length, which is 0 here.
  EXPECT_EQ((std::vector<float>{h.x, h.y, h.z}), (std::vector<float>{1, 1, 1}));
  expect_near(field(obb::kCenter), {0, 1, 0, 1});
  // RotY(-16384) maps (x, y, z) to (z, y, -x); its inverse turns the frame's axes back.
  expect_near(field(obb::kAxisX), {0, 0, 1, 0});
  expect_near(field(obb::kAxisZ), {-1, 0, 0, 0});
  // Corner 0 is the frame's (mn.x, mn.y, mn.z) = (-1, 0, -1), in the world (1, 0, -1).
  expect_near(field(obb::kCorner), {1, 0, -1, 1});
  expect_near(field(obb::kCorner + 16 * 7), {-1, 2, 1, 1});
  // Another pitch than -1 is kept, and no pitch is applied while standing.
  build({0, 0, 0, 1}, {0, 0.0005f, 0, 1}, 0, 0, 5000);
  // A step of 0.0005 does not exceed the 0.001 limit, so this still counts as standing.
  EXPECT_EQ(mem_read32(words), 0u);
  EXPECT_EQ(mem_read32(words + 4), 5000u);
  expect_near(field(obb::kAxisY), {0, 1, 0, 0});
}

TEST_F(CharBox, AMovingBoxFacesItsStepAndIsLengthenedByIt) {
  build({0, 0, 0, 1}, {0, 0, 10, 1}, 1, 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(mem_read32(words), 0u);
  EXPECT_EQ(mem_read32(words + 4), 0u);  // the slope of (0, 0, 1)
  const V4 h = field(obb::kHalfExtent), c = field(obb::kCenter);
  // The step of 10 moves only the upper z bound: -1 .. 1 becomes -1 .. 11, so the half size is 6
  // and the centre 5.
  EXPECT_EQ((std::vector<float>{h.x, h.y, h.z}), (std::vector<float>{1, 1, 6}));
  EXPECT_EQ((std::vector<float>{c.x, c.y, c.z}), (std::vector<float>{0, 1, 5}));
  EXPECT_EQ(field(obb::kCorner + 16 * 4).z, 11.0f);
  // Straight up: heading 0, slope a quarter turn; straight down: three quarters.
  build({0, 0, 0, 1}, {0, 5, 0, 1}, 0, 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(mem_read32(words), 0u);
  EXPECT_EQ(mem_read32(words + 4), 16384u);
  expect_near(field(obb::kAxisZ), {0, 1, 0, 0});
  build({0, 0, 0, 1}, {0, -5, 0, 1}, 0, 0xFFFFFFFFu, 0xFFFFFFFFu);
  // The slope is minus half pi, or -16384 in angle units, and its low 16 bits are 49152.
  EXPECT_EQ(mem_read32(words + 4), 49152u);
  // A heading along +x: yaw a quarter turn; pitch 0 means no pitch and stays 0.
  build({0, 0, 0, 1}, {3, 0, 0, 1}, 0, 0xFFFFFFFFu, 0);
  EXPECT_EQ(mem_read32(words), 16384u);
  EXPECT_EQ(mem_read32(words + 4), 0u);
  expect_near(field(obb::kAxisZ), {1, 0, 0, 0});
}

TEST_F(CharBox, ABuildKeepsThePreviousBoxAndLeavesTheCellList) {
  // The 65 bytes are the 64 cell entries and the count byte right behind them, which begin where
  // the previous box ends.
  for (uint32_t k = 0; k < 65; ++k) mem_write8(chr + character::kHitObb + obb::kCellList + k, static_cast<uint8_t>(0xA0 + k));
  build({0, 0, 0, 1}, {0, 0, 10, 1}, 1, 0, 0);
  std::vector<uint32_t> first;
  for (uint32_t k = 0; k < obb::kBoxBytes; k += 4) first.push_back(mem_read32(chr + character::kHitObb + k));
  // Moving point 0 out to x = -3 makes the second box differ from the first: x runs -3 .. 1, half
  // size 2.
  put_v4(cube.world, {-3, 0, -1, 1});
  build({0, 0, 0, 1}, {0, 0, 0, 1}, 0, 0, 0);
  for (uint32_t k = 0; k < obb::kBoxBytes; k += 4)
    ASSERT_EQ(mem_read32(chr + character::kHitObb + obb::kPrevious + k), first[k / 4]) << k;
  EXPECT_EQ(field(obb::kHalfExtent).x, 2.0f);
  for (uint32_t k = 0; k < 65; ++k) EXPECT_EQ(mem_read8(chr + character::kHitObb + obb::kCellList + k), 0xA0 + k);
}

TEST_F(CharBox, NoCollisionPointsGiveABoxAtPointZero) {
  mem_write8(cube.hit + hit_data::kColCount, 0);
  build({0, 0, 0, 1}, {0, 0, 4, 1}, 1, 0, 0);
  const V4 h = field(obb::kHalfExtent), c = field(obb::kCenter);
  // Point 0 alone gives an empty extent at (-1, 0, -1); the step of 4 then stretches z to -1 .. 3.
  EXPECT_EQ((std::vector<float>{h.x, h.y, h.z}), (std::vector<float>{0, 0, 2}));
  EXPECT_EQ((std::vector<float>{c.x, c.y, c.z}), (std::vector<float>{-1, 0, 1}));
}

// The box takes its points' cost from the frame's work share, point 0 too: a share one unit
// short of it leaves the box and the box kept before it as they were, and the share that
// holds it builds the box; eight points cost more than none.
TEST_F(CharBox, AShareShortOfTheBoxsCostLeavesTheBoxAsItWas) {
  auto cost_of = [&](uint32_t points) {
    mem_write8(cube.hit + hit_data::kColCount, static_cast<uint8_t>(points));
    const uint64_t before = work_share_taken_total();
    build({0, 0, 0, 1}, {0, 0, 10, 1}, 1, 0, 0);
    return work_share_taken_total() - before;
  };
  const uint64_t none = cost_of(0);
  // Measured last so that the point count stays at 8 for the builds below. The builder charges for
  // the count plus one, so 9 points against 1.
  const uint64_t cost = cost_of(8);
  EXPECT_GT(cost, none);
  // Covers the current and the previous box with a different value in each word, so a copy from
  // one to the other would show as well.
  auto mark = [&] {
    for (uint32_t k = 0; k < 2 * obb::kBoxBytes; k += 4) mem_write32(chr + character::kHitObb + k, 0x7777u + k);
  };
  mark();
  // A failed EXPECT_GT does not stop the test, so a cost of 0 must not wrap round to a huge share.
  work_share_open(cost == 0 ? 0 : cost - 1);
  build({0, 0, 0, 1}, {0, 0, 10, 1}, 1, 0, 0);
  EXPECT_TRUE(work_share_spent());
  for (uint32_t k = 0; k < 2 * obb::kBoxBytes; k += 4) ASSERT_EQ(mem_read32(chr + character::kHitObb + k), 0x7777u + k) << k;

  work_share_open(cost);
  build({0, 0, 0, 1}, {0, 0, 10, 1}, 1, 0, 0);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(field(obb::kHalfExtent).z, 6.0f);
  // The marked box has moved into the previous one, whose first word is now the mark's first
  // value.
  EXPECT_EQ(mem_read32(chr + character::kHitObb + obb::kPrevious), 0x7777u);
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
