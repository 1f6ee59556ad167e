#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/monster_brains/moth.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using test::RecordedCall;
using util::Vec;

constexpr GuestAddr kStart = 0x00500000, kTarget = 0x00500010, kResult = 0x00500020;
constexpr GuestAddr kC1 = 0x019386C0, kC2 = 0x019386D0;
constexpr uint32_t kBank = 12;

class MothRouteTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    ga_test::fill_sincos_table();
    for (uint32_t r = 0; r < 4; ++r) mem_write_f32(kMatUnit + 16 * r + 4 * r, 1.0f);  // the game's unit matrix
    util::store_vec(kC1, {0, 1, 0, 0});
    util::store_vec(kC2, {1, 0, 0, 0});
    util::store_vec(kStart, {0, 0, 0, 1});
    util::store_vec(kTarget, {0, 0, 100, 1});
    // The segment is blocked `hits` times; the first report puts the hit point at z = 50.
    doubles.stub("CheckLOS", [this](Ctx* c, RecordedCall& r) {
      const GuestAddr q = c->a1();
      r.extra.push_back(mem_read32(q + 16 + 8));
      if (tested == 0) util::store_vec(q + 32, {0, 0, 50, 1});
      ends.push_back(util::load_vec(q + 16));
      c->set_v0(tested++ < hits ? 1 : 0);
    });
    doubles.stub("asMakeRotMatrixByQuartanion", [this](Ctx* c, RecordedCall&) {
      turns.push_back({util::load_vec(c->a1()), c->a2()});
      asMakeRotMatrixByQuartanion(c);
    });
  }
  uint32_t search(uint32_t roll_step = 24272, uint32_t tilt_step = 5461) {
    call_game_args(&ctx, asMothRouteSearch, kBank, kStart, kTarget, kResult, roll_step, tilt_step);
    return ctx.v0();
  }

  test::GameDoubles doubles;
  int tested = 0, hits = 0;
  std::vector<Vec> ends;
  std::vector<std::pair<Vec, uint32_t>> turns;  // axis and angle of every matrix built
};

TEST_F(MothRouteTest, ClearSegmentGivesTheTarget) {
  EXPECT_EQ(search(), 0u);
  EXPECT_EQ(tested, 1);
  EXPECT_EQ(doubles.calls_of("CheckLOS")[0].a[0], kBank);
  EXPECT_EQ(util::load_vec(kResult).z, 100.0f);
  EXPECT_TRUE(turns.empty());
  EXPECT_EQ(ctx.sp(), 0x01F00000u);
}

TEST_F(MothRouteTest, ConesAndRollsInTheirOrderThenTheFirstHitPoint) {
  hits = 1000;
  EXPECT_EQ(search(), 1u);
  EXPECT_EQ(tested, 12);  // the straight segment and eleven candidates
  const Vec r = util::load_vec(kResult);
  EXPECT_EQ((std::vector<float>{r.x, r.y, r.z}), (std::vector<float>{0, 0, 50}));
  // Tilt about u (x axis here), then each roll about n (z axis), the roll carried on.
  const std::vector<std::pair<bool, uint32_t>> want = {
      {true, 5461},   {false, 0},     {false, 24272}, {true, 10922}, {false, 7280},  {false, 31552},
      {true, 16383},  {false, 14560}, {false, 38832}, {true, 21844}, {false, 21840}, {true, 27305},
      {false, 4848},  {false, 29120}, {true, 32766},  {false, 12128}, {false, 36400}};
  ASSERT_EQ(turns.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(turns[k].second, want[k].second);
    EXPECT_EQ(turns[k].first.x, want[k].first ? -1.0f : 0.0f);  // u = n x C1 = (-1, 0, 0)
    EXPECT_EQ(turns[k].first.z, want[k].first ? 0.0f : 1.0f);   // n = (0, 0, 1)
  }
}

TEST_F(MothRouteTest, FirstCandidateIsTheSegmentTurnedThirtyDegrees) {
  hits = 1;
  EXPECT_EQ(search(), 0u);
  ASSERT_EQ(ends.size(), 2u);
  // The same turns through the matrix builder the search uses.
  const GuestAddr m = 0x00510000, axis = 0x00510100;
  util::store_vec(axis, {-1, 0, 0, 0});
  call_game_args(&ctx, asMakeRotMatrixByQuartanion, m, axis, 5461);
  Vec want = util::transform({0, 0, 100, 0}, m);
  util::store_vec(axis, {0, 0, 1, 0});
  call_game_args(&ctx, asMakeRotMatrixByQuartanion, m, axis, 0);
  want = util::transform(want, m);
  const Vec got = util::load_vec(kResult);
  EXPECT_EQ((std::vector<float>{got.x, got.y, got.z}), (std::vector<float>{want.x, want.y, want.z}));
  EXPECT_NEAR(got.x, 0.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(got.y), 50.0f, 0.05f);
  EXPECT_NEAR(got.z, 86.6f, 0.05f);
  EXPECT_NEAR(std::sqrt(got.x * got.x + got.y * got.y + got.z * got.z), 100.0f, 0.05f);
}

TEST_F(MothRouteTest, ReferenceAxisSwitchesAtNinetyHundredths) {
  struct Case {
    float c;
    bool second;
  };
  const Case cases[] = {{0.9f, true}, {-0.9f, true}, {0.8999f, false}, {0.0f, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.c);
    tested = 0;
    hits = 1;
    turns.clear();
    // n = (0, 0, 1): the inner product with C1 is C1's z.
    util::store_vec(kC1, {0, std::sqrt(1 - k.c * k.c), k.c, 0});
    search();
    ASSERT_FALSE(turns.empty());
    const Vec u = turns[0].first;
    if (k.second) {
      EXPECT_EQ((std::vector<float>{u.x, u.y, u.z}), (std::vector<float>{0, 1, 0}));  // n x C2
    } else {
      EXPECT_EQ((std::vector<float>{u.x, u.y, u.z}), (std::vector<float>{-1, 0, 0}));
    }
  }
}

// Each cone and each roll position tried takes its cost from the frame's work share: a share of
// m segments' units turns m times (a cone's tilt or a roll position) and then finds no end point.
TEST_F(MothRouteTest, TheSearchEndsWhereTheShareIsSpent) {
  for (const uint64_t m : {1u, 5u, 12u}) {
    SCOPED_TRACE(m);
    tested = 0;
    hits = 1000;
    turns.clear();
    work_share_open(m * kMothSegmentUnits + kMothSegmentUnits - 1);
    EXPECT_EQ(search(1, 1), 1u);
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(turns.size(), m);
  }
  work_share_open();
}

TEST_F(MothRouteTest, ZeroStepEndsAtOnceWithTheHitPoint) {
  for (uint32_t steps : {0x10000u, 0u}) {
    tested = 0;
    hits = 1000;
    turns.clear();
    EXPECT_EQ(search(steps, 5461), 1u);
    EXPECT_EQ(search(24272, steps), 1u);
    EXPECT_EQ(tested, 2);
    EXPECT_TRUE(turns.empty());
    EXPECT_EQ(util::load_vec(kResult).z, 50.0f);
  }
}

}  // namespace
}  // namespace gm3::game
