#include <gtest/gtest.h>

#include <vector>

#include "game/attack_hits/attack_test_support.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"

namespace gm3::game {
namespace {

using test::AttackWorld;
using test::get_v4;
using test::put_v4;
using test::V4;
namespace rq = attack_request;
namespace hd = hit_data;
namespace dmg = dmg_hit_data;

constexpr GuestAddr kArena = 0x00800000;
constexpr GuestAddr kRequest = 0x00780000;
constexpr uint32_t kTarget = 3;

// An attack box of half-length 1 at the origin, a target character with damage boxes, a room
// with damage polygons, and the recorders doubled.
class HitTests : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    volume = world.attack_volume({{0, 0, 0, 1}});
    AttackWorld::put_box(volume, {0, 0, 0, 1}, {1, 1, 1, 0});
    target = world.char_bank(43);
    test::HitWorld::character(kTarget, 43, 20);
    room = world.scene_bank(20);
    mem_write16(kRequest + rq::kTarget, kTarget);
    mem_write16(kRequest + rq::kSceneBank, 20);
    doubles.stub("ssHit_information");
    doubles.stub("ssHit_informationScn", [](Ctx* c, test::RecordedCall& call) {
      for (uint32_t k = 0; k < 4; ++k) call.extra.push_back(mem_read32(c->t1() + 4 * k));
    });
  }
  uint32_t check_character(V4 body_centre) {
    AttackWorld::put_box(mem_read32(target.hit + hd::kWholeBodyBox), body_centre, {3, 3, 3, 0});
    call_game_args(&ctx, ssHitCheckAttack, volume, target.hit, kRequest, 0x00123450, 0);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  uint32_t check_scene(V4 from, V4 to) {
    put_v4(ssHitBPos, from);
    put_v4(ssHitNPos, to);
    call_game_args(&ctx, ssHitCheckAttackToScn, volume, room.hit, 0x00123450, kRequest);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  GuestAddr floor(float y, float normal_y, int8_t group, int16_t part = 0) {
    return world.damage_polygon(room, {{-2, y, -2, 1}, {2, y, -2, 1}, {2, y, 2, 1}, {-2, y, 2, 1}}, {0, normal_y, 0, 0}, group, part);
  }
  std::vector<uint32_t> struck(const char* recorder) const {
    std::vector<uint32_t> out;
    for (const auto& call : doubles.calls_of(recorder)) out.push_back(call.a[2]);
    return out;
  }

  AttackWorld world{kArena};
  test::GameDoubles doubles;
  GuestAddr volume = 0;
  test::HitWorld::CharBank target;
  test::HitWorld::Scene room;
};

TEST_F(HitTests, EveryDamageBoxOverlappedIsRecordedOnceTheBodyBoxIsMet) {
  const GuestAddr a = world.damage_box(target, {0.5f, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0});
  world.damage_box(target, {5, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0});       // apart
  world.damage_box(target, {0, 0, 0, 1}, {1, 1, 1, 0}, 1);             // on a switched-off part
  const GuestAddr b = world.damage_box(target, {0, 1.5f, 0, 1}, {0.5f, 0.5f, 0.5f, 0});
  const GuestAddr c = world.damage_box(target, {-1.5f, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0});
  mem_write32(target.part(1) + model_part::kFlags, model_part::kOffBit);

  EXPECT_EQ(check_character({0, 0, 0, 1}), 1u);
  EXPECT_EQ(struck("ssHit_information"), (std::vector<uint32_t>{a, b, c}));
  const auto call = doubles.calls_of("ssHit_information")[0];
  EXPECT_EQ((std::vector<uint32_t>{call.a[0], call.a[1], call.a[3], call.t[0], call.t[1]}),
            (std::vector<uint32_t>{kRequest, volume, target.hit, 0x00123450, 0}));

  // The body box missed: nothing, though the damage boxes still overlap.
  doubles.clear_calls();
  EXPECT_EQ(check_character({10, 0, 0, 1}), 0u);
  EXPECT_TRUE(doubles.calls_of("ssHit_information").empty());
}

// A damage box or a body box that bank data places in the kernel's memory is no box: it is
// neither tested nor recorded, though a copy of a box that is struck lies there.
TEST_F(HitTests, BoxesInTheKernelsMemoryAreNoBoxes) {
  constexpr GuestAddr kLowBox = 0x00000400;
  const GuestAddr a = world.damage_box(target, {0.5f, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0});
  for (uint32_t k = 0; k < 0x200; k += 4) mem_write32(kLowBox + k, mem_read32(a + k));
  const GuestAddr list = mem_read32(target.hit + hd::kDamageVolumes);
  mem_write32(list, kLowBox);
  EXPECT_EQ(check_character({0, 0, 0, 1}), 0u);
  EXPECT_TRUE(doubles.calls_of("ssHit_information").empty());
  // The body box there: not even the real damage box is tested.
  mem_write32(list, a);
  const GuestAddr body = mem_read32(target.hit + hd::kWholeBodyBox);
  AttackWorld::put_box(body, {0, 0, 0, 1}, {3, 3, 3, 0});
  for (uint32_t k = 0; k < obb::kBoxBytes; k += 4) mem_write32(kLowBox + k, mem_read32(body + k));
  mem_write32(target.hit + hd::kWholeBodyBox, kLowBox);
  call_game_args(&ctx, ssHitCheckAttack, volume, target.hit, kRequest, 0x00123450, 0);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_TRUE(doubles.calls_of("ssHit_information").empty());
}

// A damaged list naming one overlapped damage box 255 times, the most the count byte gives:
// each box tested takes its cost from the frame's share. A small share ends the test where it
// is spent, the boxes struck so far recorded; the frame's share tests and records all 255.
TEST_F(HitTests, DamageBoxesTestedTakeTheirCostFromTheFramesShare) {
  const GuestAddr list = world.alloc(4 * 256);
  mem_write32(target.hit + hd::kDamageVolumes, list);
  const GuestAddr box = world.damage_box(target, {0.5f, 0, 0, 1}, {0.5f, 0.5f, 0.5f, 0});
  for (uint32_t i = 0; i < 255; ++i) mem_write32(list + 4 * i, box);
  mem_write8(target.hit + hd::kDamageCount, 255);
  work_share_open(10'000);
  EXPECT_EQ(check_character({0, 0, 0, 1}), 1u);
  EXPECT_TRUE(work_share_spent());
  const size_t recorded = struck("ssHit_information").size();
  EXPECT_GT(recorded, 0u);
  EXPECT_LT(recorded, 255u);
  doubles.clear_calls();
  work_share_open();
  EXPECT_EQ(check_character({0, 0, 0, 1}), 1u);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(struck("ssHit_information").size(), 255u);
}

TEST_F(HitTests, TheSceneTestRecordsTheFirstPolygonMetWithThePointOnItsPlane) {
  const auto [a, b] = test::pair_with_square_sum(bits_float(0x3C23D70A));  // d . d exactly 0.01
  ASSERT_NE(b, 0.0f);
  const struct {
    const char* name;
    V4 from, to;
    struct Poly {
      float y, normal_y;
      int8_t group;
      int16_t part;
    } polys[2];
    int recorded;  // index into polys, -1 none
    V4 point;
  } cases[] = {
      {"the first of two", {0, 2, 0, 1}, {0, -2, 0, 1}, {{0, 1, 3, 0}, {0.5f, 1, 3, 0}}, 0, {0, 0, 0, 1}},
      {"facing along the move", {0, 2, 0, 1}, {0, -2, 0, 1}, {{0, -1, 3, 0}, {0.5f, 1, 3, 0}}, 1, {0, 0.5f, 0, 1}},
      {"switched off", {0, 2, 0, 1}, {0, -2, 0, 1}, {{0, 1, 3, 1}, {0.5f, 1, 2, 1}}, -1, {}},
      {"still: moving polygons only", {0, 0, 0, 1}, {0, 0, 0, 2}, {{0, 1, 3, 0}, {0.5f, 1, 2, 0}}, 1, {0, 0, 0, 2}},
      {"a tenth: the end point", {0, 0, 0, 1}, {a, -b, 0, 3}, {{0, 1, 3, 0}, {0.5f, 1, 3, 0}}, 0, {a, -b, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doubles.clear_calls();
    mem_write32(room.hit + hd::kDmgObjectCount, 0);
    mem_write32(room.part(1) + model_part::kFlags, model_part::kOffBit);
    GuestAddr polys[2];
    for (int k = 0; k < 2; ++k) polys[k] = floor(c.polys[k].y, c.polys[k].normal_y, c.polys[k].group, c.polys[k].part);
    EXPECT_EQ(check_scene(c.from, c.to), c.recorded >= 0 ? 1u : 0u);
    if (c.recorded < 0) {
      EXPECT_TRUE(doubles.calls_of("ssHit_informationScn").empty());
      continue;
    }
    const auto calls = doubles.calls_of("ssHit_informationScn");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ((std::vector<uint32_t>{calls[0].a[0], calls[0].a[1], calls[0].a[2], calls[0].a[3], calls[0].t[0]}),
              (std::vector<uint32_t>{kRequest, volume, polys[c.recorded], room.hit, 0x00123450}));
    EXPECT_EQ(calls[0].extra, (std::vector<uint64_t>{float_bits(c.point.x), float_bits(c.point.y), float_bits(c.point.z),
                                                     float_bits(c.point.w)}));
  }
}

TEST_F(HitTests, AMoveJustLongerThanATenthMeetsThePlaneInsteadOfEndingThere) {
  floor(0, 1, 3);
  EXPECT_EQ(check_scene({0, 0.1f, 0, 1}, {0, -0.1f, 0, 5}), 1u);
  const auto call = doubles.calls_of("ssHit_informationScn").at(0);
  EXPECT_NEAR(bits_float(static_cast<uint32_t>(call.extra[1])), 0.0f, 1e-7f);  // not the end point's -0.1
  EXPECT_EQ(bits_float(static_cast<uint32_t>(call.extra[3])), 5.0f);           // w from the end point
}

// The count is a signed word: a polygon past the first 65,536 is tested too.
TEST_F(HitTests, TheSceneTestWalksTheWholeCountOfDamagePolygons) {
  const GuestAddr struck_one = floor(0, 1, 3);
  constexpr uint32_t kCount = 65536 + 2;
  const GuestAddr list = world.alloc(4 * kCount);
  mem_write32(list + 4 * (kCount - 1), struck_one);  // the others 0: passed over
  mem_write32(room.hit + hd::kDmgObjectList, list);
  mem_write32(room.hit + hd::kDmgObjectCount, kCount);
  EXPECT_EQ(check_scene({0, 2, 0, 1}, {0, -2, 0, 1}), 1u);
  EXPECT_EQ(struck("ssHit_informationScn"), (std::vector<uint32_t>{struck_one}));
}

}  // namespace
}  // namespace gm3::game
