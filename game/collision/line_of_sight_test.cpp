#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/collision/collision.h"
#include "game/functions.h"
#include "tests/support/hang_alarm.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/work_share.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/hit_world.h"
#include "tests/support/vector_doubles.h"

namespace gm3::game {
namespace {

using test::get_v4;
using test::put_v4;
using test::V4;
namespace ho = hit_object;
namespace lq = los_query;

constexpr GuestAddr kArena = 0x00800000;
constexpr int32_t kBank = 20;

std::vector<float> xyzw(V4 v) { return {v.x, v.y, v.z, v.w}; }

class LineOfSight : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fill_exact_acos_table();
    s = world.scene(kBank);  // origin 0, cells 1 x 1
    query = world.alloc(1056);
  }
  // A floor square at height y over [-r, r] in x and z, listed in the given cells' static lists.
  GuestAddr floor(float y, std::vector<uint32_t> cells, float r = 1, uint32_t flags = 0) {
    const GuestAddr h = world.floor(s, -r, -r, r, r, y, ho::kKindFixed, flags);
    for (uint32_t c : cells) world.list_static(s, c, static_cast<uint16_t>(s.count - 1));
    return h;
  }
  uint32_t los(V4 from, V4 to, GuestFn fn = CheckLOS, int32_t bank = kBank) {
    put_v4(query + lq::kStart, from);
    put_v4(query + lq::kEnd, to);
    call_game_args(&ctx, fn, bank, query);
    EXPECT_EQ(ctx.sp(), kStackTop);
    EXPECT_EQ(xyzw(get_v4(query + lq::kStart)), xyzw(from));
    return ctx.v0();
  }
  void mark_results() {
    put_v4(query + lq::kHitPoint, {7, 7, 7, 7});
    mem_write32(query + lq::kHitObject, 0x777);
  }
  std::vector<GuestAddr> listed() {
    std::vector<GuestAddr> out;
    for (uint32_t k = 0; k < mem_read32(query + lq::kMultiCount); ++k) out.push_back(mem_read32(query + lq::kMultiList + 4 * k));
    return out;
  }

  test::GameDoubles doubles;
  test::HitWorld world{kArena};
  test::HitWorld::Scene s;
  GuestAddr query = 0;
};

TEST_F(LineOfSight, AVerticalRayThroughAFloor) {
  const GuestAddr f = floor(0, {0, 1, 2, 3});
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {0.5f, -1, 0.5f, 1}), 1u);
  EXPECT_EQ(xyzw(get_v4(query + lq::kHitPoint)), (std::vector<float>{0.5f, 0, 0.5f, 1}));
  EXPECT_EQ(mem_read32(query + lq::kHitObject), f);
  // On an edge of the square: inside.
  EXPECT_EQ(los({1, 1, 0.5f, 1}, {1, -1, 0.5f, 1}), 1u);
  EXPECT_EQ(los({1, 1, 0, 0}, {1, -1, 0, 0}), 1u);
  // Outside it (in a listed cell): clear, and the result fields keep what they held.
  mark_results();
  EXPECT_EQ(los({3, 1, 0.5f, 1}, {3, -1, 0.5f, 1}), 0u);
  EXPECT_EQ(mem_read32(query + lq::kHitObject), 0x777u);
  EXPECT_EQ(get_v4(query + lq::kHitPoint).x, 7.0f);
}

// Each query takes its own walk's cost from the frame's work share, its cells empty or not: a
// frame that asks a million times across a grid with no polygon ends where a small share is
// spent (the queries past it find nothing), and a share that holds them all answers every one.
TEST_F(LineOfSight, QueriesOverEmptyCellsTakeFromTheShare) {
  const test::HangAlarm alarm(std::chrono::seconds(60), "a million line-of-sight queries over empty cells");
  put_v4(query + lq::kStart, {-4, 1, -4, 1});
  put_v4(query + lq::kEnd, {4, -1, 4, 1});
  work_share_open(100'000);
  uint32_t asked = 0;
  for (; asked < 1'000'000 && !work_share_spent(); ++asked) call_game_args(&ctx, CheckLOS, kBank, query);
  EXPECT_TRUE(work_share_spent());
  EXPECT_LT(asked, 1'000u);
  work_share_open(100'000);
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(los({-4, 1, -4, 1}, {4, -1, 4, 1}), 0u);
  EXPECT_FALSE(work_share_spent());
  work_share_open();
}

TEST_F(LineOfSight, OnlyTheFrontWithinTheSegmentBlocks) {
  floor(0, {0});
  const struct {
    V4 from, to;
    uint32_t want;
  } cases[] = {
      {{0.5f, -1, 0.5f, 1}, {0.5f, 1, 0.5f, 1}, 0},         // from below
      {{0.5f, 0, 0.5f, 1}, {0.5f, -1, 0.5f, 1}, 1},         // starts on the plane: t = 0
      {{0.5f, 1, 0.5f, 1}, {0.5f, 0, 0.5f, 1}, 1},          // ends on it: t = 1
      {{0.5f, 1, 0.5f, 1}, {0.5f, 0.25f, 0.5f, 1}, 0},      // stops short
      {{0.5f, 0.00005f, 0.5f, 1}, {0.5f, 0, 0.5f, 1}, 0},   // N.D = -0.00005: too shallow
      {{0.2f, 0.5f, 0.2f, 1}, {0.8f, -0.5f, 0.7f, 1}, 1},   // slanted, within cell 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.y << " -> " << c.to.y);
    mark_results();
    EXPECT_EQ(los(c.from, c.to), c.want);
    if (c.want == 0) {
      EXPECT_EQ(mem_read32(query + lq::kHitObject), 0x777u);
    }
  }
}

TEST_F(LineOfSight, TheNearestPolygonInCandidateOrderIsReported) {
  const GuestAddr deep = floor(-0.5f, {0}, 5);
  const GuestAddr near = floor(0, {9}, 5);
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {1.5f, -1, 1.5f, 1}), 1u);
  EXPECT_EQ(mem_read32(query + lq::kHitObject), near);
  EXPECT_EQ(xyzw(get_v4(query + lq::kHitPoint)), (std::vector<float>{1, 0, 1, 1}));
  (void)deep;
  // Two at the same t: the first met.
  const GuestAddr first = floor(0.25f, {1}, 5);
  const GuestAddr second = floor(0.25f, {8}, 5);
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {1.5f, -1, 1.5f, 1}), 1u);
  EXPECT_EQ(mem_read32(query + lq::kHitObject), first);
  (void)second;
}

TEST_F(LineOfSight, EachPolygonIsTestedOnceAndSomeNever) {
  test::stub_inner_product(doubles);
  const GuestAddr f = floor(0, {0, 1});
  world.list_dynamic(s, 0, 0);
  floor(0, {0}, 1, ho::kFlagNoLineOfSight);
  const GuestAddr off = floor(0, {0});
  mem_write16(off + ho::kPartIndex, 2);
  mem_write32(s.part(2) + model_part::kFlags, model_part::kOffBit);
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {1.5f, -1, 0.5f, 1}), 1u);
  EXPECT_EQ(mem_read32(query + lq::kHitObject), f);
  EXPECT_EQ(doubles.calls_of("gaInnerProductXYZ").size(), 2u + 4u);  // N.D, N.S and four angles, once
}

TEST_F(LineOfSight, ASegmentOutsideTheGridUsesTheBorderCells) {
  // Left of the grid, its line along row 0: column 0 is examined and crossed.
  const GuestAddr f = floor(0, {0}, 20);
  EXPECT_EQ(los({-5, 1, 0.5f, 1}, {-3, -1, 0.5f, 1}), 1u);
  EXPECT_EQ(mem_read32(query + lq::kHitObject), f);
  const GuestAddr g = floor(-1, {63}, 20);
  EXPECT_EQ(los({15, 1, 7.5f, 1}, {13, -2, 7.5f, 1}), 1u);
  EXPECT_EQ(mem_read32(query + lq::kHitObject), g);
  // A vertical segment beside the grid: the border cell is examined, but its line misses it.
  EXPECT_EQ(los({-5, 1, -5, 1}, {-5, -1, -5, 1}), 0u);
}

TEST_F(LineOfSight, ABankWithoutHitDataBlocksNothing) {
  floor(0, {0});
  mark_results();
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {0.5f, -1, 0.5f, 1}, CheckLOS, 86), 0u);
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {0.5f, -1, 0.5f, 1}, CheckLOS, -1), 0u);
  mem_write32(s.table + bank_table::kHitData, 0);
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {0.5f, -1, 0.5f, 1}), 0u);
  All_table_TBL.set(kBank, 0);
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {0.5f, -1, 0.5f, 1}), 0u);
  EXPECT_EQ(mem_read32(query + lq::kHitObject), 0x777u);
}

TEST_F(LineOfSight, TheMultiTargetQueryListsEveryHitInTestOrder) {
  const GuestAddr mid = floor(0, {0});
  const GuestAddr low = floor(-0.5f, {0});
  const GuestAddr high = floor(0.5f, {0});
  floor(0.9f, {0}, 1, ho::kFlagNoLineOfSight);
  mem_write32(query + lq::kMultiCount, 99);
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {0.5f, -1, 0.5f, 1}, CheckLOS_Multi), 1u);
  EXPECT_EQ(listed(), (std::vector<GuestAddr>{mid, low, high}));  // not by distance
  // Nothing met: count 0, no entry written.
  mem_write32(query + lq::kMultiList, 0x1234);
  EXPECT_EQ(los({0.5f, -1, 0.5f, 1}, {0.5f, -2, 0.5f, 1}, CheckLOS_Multi), 0u);
  EXPECT_EQ(mem_read32(query + lq::kMultiCount), 0u);
  EXPECT_EQ(mem_read32(query + lq::kMultiList), 0x1234u);
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {0.5f, -1, 0.5f, 1}, CheckLOS_Multi, 90), 0u);
  EXPECT_EQ(mem_read32(query + lq::kMultiCount), 0u);
}

TEST_F(LineOfSight, TheMultiTargetListStopsAt255) {
  std::vector<GuestAddr> floors;
  for (uint32_t k = 0; k < 255; ++k) floors.push_back(floor(0, {0}));
  floors.push_back(world.floor(s, -1, -1, 1, 1));
  world.list_dynamic(s, 0, 255);
  test::stub_ah_acos(doubles);
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {0.5f, -1, 0.5f, 1}, CheckLOS_Multi), 1u);
  EXPECT_EQ(mem_read32(query + lq::kMultiCount), 255u);
  EXPECT_EQ(mem_read32(query + lq::kMultiList + 4 * 254), floors[254]);
  EXPECT_EQ(doubles.calls_of("ahAcos").size(), 255u * 4);  // the 256th is not tested
}

// Polygons listed in several of the crossed cells, many of them: each is tested once, in the
// order first met.
TEST_F(LineOfSight, APolygonListedInManyCellsIsTestedOnce) {
  std::vector<GuestAddr> floors;
  for (uint32_t k = 0; k < 40; ++k) floors.push_back(floor(-0.9f + 0.04f * static_cast<float>(k), {0}, 5));
  for (uint16_t k : {39, 0, 21, 16, 17}) world.list_dynamic(s, 0, k);
  for (uint16_t k = 40; k-- > 0;) world.list_static(s, 1, k);
  test::stub_ah_acos(doubles);
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {1.5f, -1, 0.5f, 1}, CheckLOS_Multi), 1u);
  EXPECT_EQ(listed(), floors);
  EXPECT_EQ(doubles.calls_of("ahAcos").size(), 40u * 4);
}

// The multi-target query takes its walk, each entry offered and each polygon tested from the
// frame's work share: a share one unit short of the whole query ends it before its last test,
// the hits met so far listed and counted, and the share that holds it lists them all.
TEST_F(LineOfSight, TheMultiTargetQueryEndsWhereTheShareIsSpentKeepingItsHits) {
  const GuestAddr mid = floor(0, {0});
  const GuestAddr low = floor(-0.5f, {0});
  const GuestAddr high = floor(0.5f, {0});
  // The nearest-hit query walks the same cells and tests the same polygons: its cost is the
  // multi-target query's.
  const uint64_t before = work_share_taken_total();
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {0.5f, -1, 0.5f, 1}), 1u);
  const uint64_t cost = work_share_taken_total() - before;
  ASSERT_GT(cost, 0u);

  work_share_open(cost - 1);
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {0.5f, -1, 0.5f, 1}, CheckLOS_Multi), 1u);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(listed(), (std::vector<GuestAddr>{mid, low}));

  work_share_open(cost);
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {0.5f, -1, 0.5f, 1}, CheckLOS_Multi), 1u);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(listed(), (std::vector<GuestAddr>{mid, low, high}));
  work_share_open();
}

// Each candidate's crossing test costs more than an entry offered and passed over: a share of
// twice what a query over 40 polygons that block no line of sight takes ends a query over 40
// that do part way, the hits tested so far listed in test order, and the frame's share tests
// every one.
TEST_F(LineOfSight, TheCrossingTestsTakeMoreThanTheEntriesPassedOver) {
  constexpr uint32_t kFloors = 40;
  std::vector<GuestAddr> blocking;
  for (uint32_t k = 0; k < kFloors; ++k) {
    const float y = -0.9f + 1.8f * static_cast<float>(k) / kFloors;
    floor(y, {0}, 2, ho::kFlagNoLineOfSight);  // cell 0: offered, never tested
    blocking.push_back(floor(y, {9}, 2));      // cell 9 (column 1, row 1): each one tested
  }
  const uint64_t before = work_share_taken_total();
  EXPECT_EQ(los({0.5f, 1, 0.5f, 1}, {0.5f, -1, 0.5f, 1}, CheckLOS_Multi), 0u);
  const uint64_t passed_over = work_share_taken_total() - before;
  ASSERT_GT(passed_over, 0u);

  work_share_open(2 * passed_over);
  los({1.5f, 1, 1.5f, 1}, {1.5f, -1, 1.5f, 1}, CheckLOS_Multi);
  EXPECT_TRUE(work_share_spent());
  const std::vector<GuestAddr> cut = listed();
  EXPECT_GT(cut.size(), 0u);
  EXPECT_LT(cut.size(), kFloors);
  EXPECT_EQ(cut, std::vector<GuestAddr>(blocking.begin(), blocking.begin() + static_cast<std::ptrdiff_t>(cut.size())));

  work_share_open();
  EXPECT_EQ(los({1.5f, 1, 1.5f, 1}, {1.5f, -1, 1.5f, 1}, CheckLOS_Multi), 1u);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(listed(), blocking);
}

// ---- The reflection vector ------------------------------------------------------------

class Reflection : public test::GuestCallTest {
 protected:
  float reflect(V4 n, V4 v, float k, GuestAddr out = kOut) {
    put_v4(kN, n);
    put_v4(kV, v);
    ctx.set_f(12, k);
    call_game_args(&ctx, ssGetReflectVector3, out, kN, kV);
    return ctx.f(0);
  }
  static constexpr GuestAddr kOut = 0x00900000, kN = 0x00900010, kV = 0x00900020;
};

TEST_F(Reflection, BouncesOffTheSurface) {
  const float q = ps2_rsqrt(1.0f, 2.0f);
  EXPECT_EQ(reflect({0, 1, 0, 0}, {1, -1, 0, 9}, 2), ps2_div(1.0f, q));
  EXPECT_EQ(xyzw(get_v4(kOut)), (std::vector<float>{q, q, 0, 9}));
  EXPECT_NEAR(ps2_div(1.0f, q), 1.4142135f, 1e-6f);
  // Along the surface: v made unit, its length returned.
  EXPECT_EQ(reflect({0, 1, 0, 0}, {3, 0, 4, 1}, 2), 5.0f);
  EXPECT_EQ(xyzw(get_v4(kOut)), (std::vector<float>{0.6f, 0, 0.8f, 1}));
  // Leaving the surface: 0.0 and the output untouched.
  put_v4(kOut, {7, 7, 7, 7});
  EXPECT_EQ(reflect({0, 1, 0, 0}, {1, 1, 0, 0}, 2), 0.0f);
  EXPECT_EQ(get_v4(kOut).x, 7.0f);
  // A bounce that cancels v: zero vector with v's w, length 0.0.
  EXPECT_EQ(reflect({0, 1, 0, 0}, {0, -1, 0, 3}, 1), 0.0f);
  EXPECT_EQ(xyzw(get_v4(kOut)), (std::vector<float>{0, 0, 0, 3}));
  // A negative factor reflects only what leaves the surface.
  put_v4(kOut, {7, 7, 7, 7});
  EXPECT_EQ(reflect({0, 1, 0, 0}, {1, -1, 0, 0}, -1), 0.0f);
  EXPECT_EQ(get_v4(kOut).x, 7.0f);
  const float q5 = ps2_rsqrt(1.0f, 5.0f);
  EXPECT_EQ(reflect({0, 1, 0, 0}, {1, 1, 0, 0}, -1), ps2_div(1.0f, q5));  // r = v - d n = (1, 2, 0)
  EXPECT_EQ(xyzw(get_v4(kOut)), (std::vector<float>{q5, ps2_clamp(2.0f * q5), 0, 0}));
  // In place.
  EXPECT_EQ(reflect({0, 1, 0, 0}, {0, -2, 0, 5}, 2, kV), 2.0f);
  EXPECT_EQ(xyzw(get_v4(kV)), (std::vector<float>{0, 1, 0, 5}));
}

}  // namespace
}  // namespace gm3::game
