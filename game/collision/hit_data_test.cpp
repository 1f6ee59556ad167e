#include <gtest/gtest.h>

#include "game/collision/collision.h"
#include "game/functions.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/work_share.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/hit_world.h"

namespace gm3::game {
namespace {

using test::get_v4;
using test::put_identity;
using test::put_matrix;
using test::put_v4;
using test::V4;
namespace ho = hit_object;

constexpr GuestAddr kArena = 0x00800000;

class HitDataTransform : public test::GuestCallTest {
 protected:
  void transform(const test::HitWorld::Scene& s, int32_t kind) {
    call_game_args(&ctx, ssTransHitDataL2W, s.parts, s.hit, kind);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  void expect_v4(GuestAddr a, V4 v) {
    const V4 got = get_v4(a);
    EXPECT_EQ(float_bits(got.x), float_bits(v.x));
    EXPECT_EQ(float_bits(got.y), float_bits(v.y));
    EXPECT_EQ(float_bits(got.z), float_bits(v.z));
    EXPECT_EQ(float_bits(got.w), float_bits(v.w));
  }

  test::HitWorld world{kArena};
};

TEST_F(HitDataTransform, MovingPolygonsMeasureHowFarTheirCornersMoved) {
  auto s = world.scene(20);
  const GuestAddr rect = world.floor(s, 0, 0, 2, 2, 0.0f, ho::kKindMoving);
  const GuestAddr tri = world.polygon(s, {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 0, 2, 1}}, {0, 1, 0, 0}, ho::kKindMoving, 0, 1);
  put_identity(s.part(0) + model_part::kWorldMatrix, {4, 0, 0, 1});
  put_identity(s.part(1) + model_part::kWorldMatrix, {3, 0, 0, 1});
  transform(s, ho::kKindMoving);
  // A rectangle's four corners moved by 4 each: (16 / 4). A triangle's three by 3: 9 times a
  // share a little below one third.
  expect_v4(rect + ho::kMoveDelta, {4, 0, 0, 1});
  EXPECT_EQ(float_bits(mem_read_f32(tri + ho::kMoveDelta)), float_bits(ps2_clamp(9.0f * bits_float(0x3EAAAA9F))));
  EXPECT_NEAR(mem_read_f32(tri + ho::kMoveDelta), 2.9999969f, 1e-7f);
  expect_v4(rect + ho::kWorldVertex + 32, {6, 0, 2, 1});
  expect_v4(tri + ho::kWorldVertex + 48, {3, 0, 2, 1});  // the fourth row of a triangle is carried along
  // A second frame without motion measures nothing.
  transform(s, ho::kKindMoving);
  expect_v4(rect + ho::kMoveDelta, {0, 0, 0, 1});
}

TEST_F(HitDataTransform, EachCallTransformsItsOwnKindAndMovingOnesOnlyOfSwitchedOnParts) {
  const struct {
    int8_t object_kind;
    int32_t call_kind;
    bool part_off;
    bool transformed;
  } cases[] = {
      {ho::kKindFixed, ho::kKindFixed, false, true},   {ho::kKindFixed, ho::kKindMoving, false, false},
      {ho::kKindMoving, ho::kKindMoving, false, true}, {ho::kKindMoving, ho::kKindFixed, false, false},
      {ho::kKindMoving, ho::kKindMoving, true, false}, {ho::kKindFixed, ho::kKindFixed, true, true},
      {5, ho::kKindFixed, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.object_kind) << " by " << c.call_kind << (c.part_off ? " off" : ""));
    GuestMemoryTest::SetUp();
    test::HitWorld w{kArena};
    auto s = w.scene(20);
    const GuestAddr h = w.floor(s, 0, 0, 2, 2, 0.0f, c.object_kind);
    put_v4(h + ho::kMoveDelta, {7, 7, 7, 7});
    put_identity(s.part(0) + model_part::kWorldMatrix, {0, 5, 0, 1});
    if (c.part_off) mem_write32(s.part(0) + model_part::kFlags, model_part::kOffBit);
    transform(s, c.call_kind);
    EXPECT_EQ(mem_read_f32(h + ho::kWorldVertex + 4), c.transformed ? 5.0f : 0.0f);
    EXPECT_EQ(mem_read_f32(h + ho::kPlaneDist), c.transformed ? 5.0f : 0.0f);
    // A fixed call or a skipped polygon keeps the last moveDelta.
    const bool measured = c.transformed && c.object_kind == ho::kKindMoving;
    EXPECT_EQ(mem_read_f32(h + ho::kMoveDelta + 4), measured ? 5.0f : 7.0f);
  }
}

TEST_F(HitDataTransform, NormalsAndShapesTurnWithThePartWhileHalfLengthsAreCopied) {
  auto s = world.scene(20);
  const GuestAddr rect = world.floor(s, -1, -1, 1, 1);
  const GuestAddr tri = world.polygon(s, {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 0, 2, 1}}, {1, 0, 0, 0});
  // A quarter turn about y (x goes to -z) scaled by 2, placed at (10, 5, 0).
  put_matrix(s.part(0) + model_part::kWorldMatrix, {0, 0, -2, 0}, {0, 2, 0, 0}, {2, 0, 0, 0}, {10, 5, 0, 1});
  transform(s, ho::kKindFixed);
  expect_v4(rect + ho::kWorldNormal, {0, 2, 0, 0});  // a direction takes no translation
  expect_v4(tri + ho::kWorldNormal, {0, 0, -2, 0});
  expect_v4(rect + ho::kWorldShape + ho::kShapeCenter, {10, 5, 0, 1});
  expect_v4(rect + ho::kWorldShape + ho::kShapeAxisU, {0, 0, -2, 0});
  expect_v4(rect + ho::kWorldShape + ho::kShapeAxisV, {2, 0, 0, 0});
  EXPECT_EQ(mem_read_f32(rect + ho::kWorldShape + ho::kShapeHalfU), 1.0f);
  EXPECT_EQ(mem_read_f32(rect + ho::kWorldShape + ho::kShapeHalfV), 1.0f);
  expect_v4(tri + ho::kWorldShape + ho::kShapeSideCenter + 32, {12, 5, 0, 1});  // side 2's midpoint (0, 0, 1)
  EXPECT_EQ(mem_read_f32(tri + ho::kWorldShape + ho::kShapeSideHalf + 4), std::sqrt(8.0f) / 2);
  // planeDist = n . v0 over the world copies: (0, 2, 0) . (8, 5, 2).
  EXPECT_EQ(mem_read_f32(rect + ho::kPlaneDist), 10.0f);
}

TEST_F(HitDataTransform, ABankWithoutHitDataOrAListWithoutItsEndStaysBounded) {
  ctx.set_sp(kStackTop);
  call_game_args(&ctx, ssTransHitDataL2W, 0x01000000u, 0u, ho::kKindFixed);  // nothing read through address 0
  auto s = world.scene(20);
  const GuestAddr h = world.floor(s, 0, 0, 1, 1, 0.0f, ho::kKindFixed);
  put_identity(s.part(0) + model_part::kWorldMatrix, {0, 1, 0, 1});
  // A list of 70000 entries: the walk ends at the 0 word after them.
  const GuestAddr list = world.alloc(4 * 70000);
  for (uint32_t i = 0; i < 70000; ++i) mem_write32(list + 4 * i, h);
  mem_write32(s.hit + hit_data::kObjectList, list);
  transform(s, ho::kKindFixed);
  EXPECT_EQ(mem_read_f32(h + ho::kWorldVertex + 4), 1.0f);
}

// The list has no count: every entry up to its 0 word is transformed, however many there are,
// and a list without a 0 word ends where it leaves game memory.
TEST_F(HitDataTransform, TheWalkTakesTheWholeListUpToItsZeroWordOrTheEndOfMemory) {
  ctx.set_sp(kStackTop);
  auto s = world.scene(20);
  const GuestAddr a = world.floor(s, 0, 0, 1, 1, 0.0f, ho::kKindFixed);
  const GuestAddr b = world.floor(s, 0, 0, 1, 1, 0.0f, ho::kKindFixed);
  put_identity(s.part(0) + model_part::kWorldMatrix, {0, 1, 0, 1});
  constexpr uint32_t kEntries = 65536 + 4;
  const GuestAddr list = world.alloc(4 * (kEntries + 1));
  for (uint32_t i = 0; i + 1 < kEntries; ++i) mem_write32(list + 4 * i, a);
  mem_write32(list + 4 * (kEntries - 1), b);  // the last entry, past 65,536
  mem_write32(list + 4 * kEntries, 0);
  mem_write32(s.hit + hit_data::kObjectList, list);
  transform(s, ho::kKindFixed);
  EXPECT_EQ(mem_read_f32(b + ho::kWorldVertex + 4), 1.0f);

  // No 0 word before the end of RAM: the last word of RAM is the last entry.
  const GuestAddr tail = kGuestRamBytes - 4 * 8;
  for (uint32_t i = 0; i < 8; ++i) mem_write32(tail + 4 * i, a);
  mem_write32(kGuestRamBytes - 4, b);
  mem_write32(s.hit + hit_data::kObjectList, tail);
  put_identity(s.part(0) + model_part::kWorldMatrix, {0, 2, 0, 1});
  transform(s, ho::kKindFixed);
  EXPECT_EQ(mem_read_f32(b + ho::kWorldVertex + 4), 2.0f);
}

TEST_F(HitDataTransform, CollisionPointsUseTheBufferedMatrixOfTheirSignedPart) {
  auto b = world.character_bank(30, {{1, 2, 3, 1}, {0, 1, 0, 1}});
  put_identity(b.part(1) + model_part::kWorldMatrix, {100, 0, 0, 1});
  put_identity(b.part(1) + model_part::kBufferedL2W, {5, 0, 0, 1});
  mem_write16(b.part_index, 1);
  // Part -1 lies just before the parts base: its buffered matrix is read there.
  mem_write16(b.part_index + 2, 0xFFFF);
  put_identity(b.parts - model_parts::kRecordBytes + model_part::kBufferedL2W, {0, -7, 0, 1});
  call_game_args(&ctx, ssTransColHitDataL2W, b.parts, b.hit);
  expect_v4(b.world, {6, 2, 3, 1});
  expect_v4(b.world + 16, {0, -6, 0, 1});
}

TEST_F(HitDataTransform, ShiftedPointsTakeTheDisplacementsWAndRereadItPerPoint) {
  auto b = world.character_bank(30, {{1, 0, 0, 1}, {10, 0, 0, 1}});
  const GuestAddr d = world.alloc(16);
  put_v4(d, {0.5f, 1, 0, 0});
  call_game_args(&ctx, ssMoveAllHitObjCoordinate, b.hit, d);
  expect_v4(b.world, {1.5f, 1, 0, 0});
  expect_v4(b.world + 16, {10.5f, 1, 0, 0});
  // With the displacement being point 0 itself, point 1 moves by point 0's new value.
  put_v4(b.world, {1, 0, 0, 1});
  put_v4(b.world + 16, {10, 0, 0, 1});
  call_game_args(&ctx, ssMoveAllHitObjCoordinate, b.hit, b.world);
  expect_v4(b.world, {2, 0, 0, 1});
  expect_v4(b.world + 16, {12, 0, 0, 1});
}

// A character's collision points are brought to the world, or moved, whole or not at all: the
// call takes its points' cost from the frame's work share, which grows with their count; a
// share one unit short of it leaves every point as it was, and the share that holds it places
// them all.
TEST_F(HitDataTransform, CollisionPointsArePlacedWholeWhenTheShareGivesTheirCostAndLeftAsTheyWereWhenNot) {
  const GuestAddr d = world.alloc(16);
  put_v4(d, {0.5f, 1, 0, 0});
  const struct {
    const char* name;
    bool to_world;  // ssTransColHitDataL2W, else ssMoveAllHitObjCoordinate by d
  } cases[] = {{"to the world", true}, {"moved", false}};
  int32_t bank = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr uint32_t kPoints = 6;
    auto b = world.character_bank(bank++, {{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}, {5, 0, 0, 1}});
    put_identity(b.part(0) + model_part::kBufferedL2W, {0, 5, 0, 1});
    auto place = [&] {
      if (c.to_world) call_game_args(&ctx, ssTransColHitDataL2W, b.parts, b.hit);
      else call_game_args(&ctx, ssMoveAllHitObjCoordinate, b.hit, d);
    };
    auto mark = [&] {
      for (uint32_t i = 0; i < kPoints; ++i) put_v4(b.world + 16 * i, {-7, -7, -7, -7});
    };
    auto cost_of = [&](uint32_t points) {
      mem_write8(b.hit + hit_data::kColCount, static_cast<uint8_t>(points));
      const uint64_t before = work_share_taken_total();
      place();
      return work_share_taken_total() - before;
    };
    const uint64_t one = cost_of(1);
    mark();
    const uint64_t cost = cost_of(kPoints);
    EXPECT_EQ(cost, kPoints * one);
    const V4 placed = c.to_world ? V4{3, 5, 0, 1} : V4{-6.5f, -6, -7, 0};  // point 3's

    mark();
    work_share_open(cost == 0 ? 0 : cost - 1);
    place();
    EXPECT_TRUE(work_share_spent());
    for (uint32_t i = 0; i < kPoints; ++i) expect_v4(b.world + 16 * i, {-7, -7, -7, -7});

    mark();
    work_share_open(cost);
    place();
    EXPECT_FALSE(work_share_spent());
    expect_v4(b.world + 16 * 3, placed);
    work_share_open();
  }
}

}  // namespace
}  // namespace gm3::game
