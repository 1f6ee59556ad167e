/*
 * Checks the per-character foot pass and the two-bone leg solver separately. In the first group
 * the ray test, the solver and the matrix build are stubbed, so the tests see which legs get a
 * ray, which are solved, and what the build finds in the parts at the moment it runs. The second
 * group runs the real solver on a straight leg laid along the x axis, where the expected turns can
 * be worked out by hand. Both groups lay out part records from the same base address.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/collision/collision.h"
#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/secondary_motion/motion_test_vectors.h"
#include "game/secondary_motion/secondary_motion.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr uint32_t kShape = 20, kScene = 10, kChar = 5;
constexpr GuestAddr kParts = 0x00420000, kPolygon = 0x00480000, kParent = 0x00481000;

using namespace motion_test;

GuestAddr part(uint32_t n) { return model_parts::record(kParts, n); }
GuestAddr chr() { return character::record(kChar); }

// One character with eight parts: records 0 to 3 are the first leg and 4 to 7 the second, each in
// the order hip, knee, intermediate part, foot point.
class FootPlacement : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_foot_placement_reports_for_tests();
    pModelPartsHeader.set(kShape, kParts);
    mem_write16(kParts + model_parts::kPartCount, 8);
    mem_write16(chr() + character::kShapeBank, kShape);
    mem_write16(chr() + character::kSceneNo, kScene);
    for (uint32_t i = 0; i < 8; ++i) {
      mem_write32(chr() + character::kNamedParts + 4 * i, part(i));
      // The first float of each local matrix is a marker, 1 to 8, so a matrix that was bent and
      // not put back shows at once. The flag byte starts at 6 to stand apart from the 1 that the
      // pass writes.
      put(part(i) + model_part::kLocalMatrix, {static_cast<float>(i + 1)});
      mem_write8(part(i) + model_part::kBuildFlags, 0x06);
    }
    put(part(3) + model_part::kWorldPos, {5, 10, 7, 1});
    put(part(7) + model_part::kWorldPos, {5, 10, 7, 1});
  }
  test::GameDoubles doubles;
};

TEST_F(FootPlacement, LegsFindMarkedGroundAndAreBentForOneBuild) {
  // The flags rows show that both top bits are needed: 0x80000000 and 0x40000000 shift down to 2
  // and 1, not 3. Attributes 0x000FFFFF set every bit below the ground bit but not that bit
  // itself. Solver result 0x100 counts as no bend, since only the low byte is looked at.
  struct Case {
    uint32_t flags;
    uint8_t legs;
    bool hit;
    uint32_t attributes;
    uint32_t solver;
    size_t rays, solves;
    std::vector<uint32_t> raised;  // parts whose flag byte is 1 at the build; none: no build
  } cases[] = {
      {0xC0000000u, 3, true, 0x00100000u, 1, 2, 2, {0, 1, 4, 5}},
      {0xC0000000u, 2, true, 0x00100000u, 1, 1, 1, {4, 5}},
      {0x80000000u, 3, true, 0x00100000u, 1, 0, 0, {}},
      {0x40000000u, 3, true, 0x00100000u, 1, 0, 0, {}},
      {0xC0000000u, 1, false, 0x00100000u, 1, 1, 0, {}},
      {0xC0000000u, 1, true, 0x000FFFFFu, 1, 1, 0, {}},
      {0xC0000000u, 1, true, 0x00100000u, 0x100, 1, 1, {}},
      {0xC0000000u, 0, true, 0x00100000u, 1, 0, 0, {}},
  };
  // The stubs capture this pass's local variables by reference, so they are set again for each
  // case before the call.
  for (const Case& c : cases) {
    doubles.clear_calls();
    std::vector<V> ends;
    doubles.stub("CheckLOS", [&](Ctx* x, test::RecordedCall&) {
      ends.push_back(got(x->a1() + los_query::kStart));
      ends.push_back(got(x->a1() + los_query::kEnd));
      if (c.hit) mem_write32(x->a1() + los_query::kHitObject, kPolygon);
      x->set_v0(c.hit ? 1 : 0);
    });
    mem_write32(kPolygon + 404, c.attributes);
    doubles.stub("tiCalc_FootPos", [&](Ctx* x, test::RecordedCall&) {
      if ((c.solver & 0xFF) != 0) {  // the bend
        put(x->a0() + model_part::kLocalMatrix, {-9});
        put(x->a1() + model_part::kLocalMatrix, {-9});
      }
      x->set_v0(c.solver);
    });
    std::vector<uint32_t> raised;
    std::vector<float> hips_seen;
    // The parts are sampled inside the build stub because the pass puts the local matrices back as
    // soon as the build returns.
    doubles.stub("BuildMatrixTree", [&](Ctx*, test::RecordedCall&) {
      for (uint32_t i = 0; i < 8; ++i) {
        if (mem_read8(part(i) + model_part::kBuildFlags) == 1) raised.push_back(i);
      }
      hips_seen.push_back(mem_read_f32(part(0) + model_part::kLocalMatrix));
      hips_seen.push_back(mem_read_f32(part(4) + model_part::kLocalMatrix));
    });
    // The pass leaves raised flag bytes at 1, so they are reset here. The local matrices need no
    // reset, as every case ends with them restored.
    for (uint32_t i = 0; i < 8; ++i) mem_write8(part(i) + model_part::kBuildFlags, 0x06);
    mem_write32(chr() + character::kCharFlags, c.flags);
    mem_write8(chr() + character::kFootBits, c.legs);
    call_game(&ctx, tiCharaFootAdjust);
    const auto solves = doubles.calls_of("tiCalc_FootPos");
    EXPECT_EQ(doubles.calls_of("CheckLOS").size(), c.rays) << int(c.legs) << " " << c.flags;
    EXPECT_EQ(solves.size(), c.solves) << int(c.legs) << " " << c.flags;
    EXPECT_EQ(raised, c.raised) << int(c.legs) << " " << c.flags;
    // Two bent legs still share a single build.
    EXPECT_EQ(doubles.calls_of("BuildMatrixTree").size(), c.raised.empty() ? 0u : 1u);
    for (const auto& call : doubles.calls_of("CheckLOS")) EXPECT_EQ(call.a[0], kScene);
    // Rays are stored as start and end pairs. With the foot at height 10 they run from 10 + 50 =
    // 60 down to 10 - 1 = 9.
    for (size_t i = 0; i < ends.size(); i += 2) {
      EXPECT_EQ(ends[i], (V{5, 60, 7, 1}));
      EXPECT_EQ(ends[i + 1], (V{5, 9, 7, 1}));
    }
    if (!solves.empty()) {
      // When only the second leg is enabled, the first solve is for parts 4 to 7.
      const uint32_t first = c.legs & 1 ? 0 : 4;
      EXPECT_EQ(solves[0].args(5), (test::Words{part(first), part(first + 1), part(first + 2), part(first + 3),
                                                doubles.calls_of("CheckLOS")[0].a[1] + los_query::kHitPoint}));
    }
    if (!c.raised.empty()) {
      for (const auto& call : doubles.calls_of("BuildMatrixTree")) EXPECT_EQ(call.args(3), (test::Words{kShape, 2, 0}));
      EXPECT_EQ(hips_seen[0], c.legs & 1 ? -9.0f : 1.0f);  // the build sees the bent legs
      // Every case that reaches a build bends the second leg, so this needs no condition.
      EXPECT_EQ(hips_seen[1], -9.0f);
    }
    for (uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(mem_read_f32(part(i) + model_part::kLocalMatrix), static_cast<float>(i + 1)) << i;  // all restored
      const bool was_raised = std::find(c.raised.begin(), c.raised.end(), i) != c.raised.end();
      EXPECT_EQ(mem_read8(part(i) + model_part::kBuildFlags), was_raised ? 1u : 6u) << i;
    }
  }
}

// A null part fails the first leg, and an address 4 bytes into a record fails the second because
// it is not on a record boundary.
TEST_F(FootPlacement, ALegThatNamesNoPartOfTheShapeOrNoSceneCastsNoRay) {
  doubles.stub("CheckLOS", 0);
  mem_write32(chr() + character::kCharFlags, 0xC0000000u);
  mem_write8(chr() + character::kFootBits, 3);
  mem_write32(chr() + character::kNamedParts + 4 * 2, 0);          // first leg: part not found
  mem_write32(chr() + character::kNamedParts + 4 * 6, part(6) + 4);  // second: not a record
  call_game(&ctx, tiCharaFootAdjust);
  EXPECT_TRUE(doubles.calls().empty());
  // Only the second leg is repaired, so the single ray shows that a bad leg does not hold back the
  // other.
  mem_write32(chr() + character::kNamedParts + 4 * 6, part(6));
  call_game(&ctx, tiCharaFootAdjust);
  EXPECT_EQ(doubles.calls_of("CheckLOS").size(), 1u);
  doubles.clear_calls();
  // Read as a signed 16-bit number this is -1, so the character is skipped before its legs are
  // looked at.
  mem_write16(chr() + character::kSceneNo, 0xFFFF);
  call_game(&ctx, tiCharaFootAdjust);
  EXPECT_TRUE(doubles.calls().empty());
}

// Hip at the origin, knee at -40 and foot point at -70 give a thigh of 40, a shin of 30 and a
// reach of 70. The world matrices of the lower parts can stay unit: the solver takes their world
// positions, and multiplies the chain anew from local matrices.
class LegSolver : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fill_exact_sincos_table();
    test::fill_exact_acos_table();
    unit(kMatUnit);  // the data image's unit matrix, which the rotations copy
    for (uint32_t i = 0; i < 4; ++i) {
      unit(part(i) + model_part::kWorldMatrix);
      unit(part(i) + model_part::kPreMatrix);
      unit(part(i) + model_part::kLocalMatrix);
      put(part(i) + model_part::kRefPoint, {0, 0, 0, 1});
    }
    unit(kParent);
    mem_write32(part(0) + model_part::kParentMatrix, kParent);
    translation(part(1) + model_part::kLocalMatrix, -40, 0, 0);
    translation(part(2) + model_part::kLocalMatrix, -30, 0, 0);
    put(part(0) + model_part::kWorldPos, {0, 0, 0, 1});
    put(part(1) + model_part::kWorldPos, {-40, 0, 0, 1});
    put(part(3) + model_part::kWorldPos, {-70, 0, 0, 1});
  }
  int solve(const V& h) {
    put(0x00490000, h);
    call_game_args(&ctx, tiCalc_FootPos, part(0), part(1), part(2), part(3), 0x00490000);
    return ctx.v0_s32();
  }
  // The foot point rebuilt from the local matrices: pivot x L(m) x L(k) x L(h) x parent.
  V rebuilt_foot() {
    // Points are row vectors with the translation in the fourth row, so the product starts at the
    // foot and ends at the hip. The parent and the pre-matrices are unit and drop out.
    V v{0, 0, 0, 1};
    for (GuestAddr m : {part(3) + model_part::kLocalMatrix, part(2) + model_part::kLocalMatrix,
                        part(1) + model_part::kLocalMatrix, part(0) + model_part::kLocalMatrix}) {
      V out(4, 0.0f);
      for (uint32_t j = 0; j < 4; ++j)
        for (uint32_t k = 0; k < 4; ++k) out[j] += v[k] * mem_read_f32(m + 16 * k + 4 * j);
      v = out;
    }
    return v;
  }
};

// At full stretch c = (4900 + 1600 - 900) / 5600 = 1, so neither joint turns. A distance equal to
// the reach is still accepted.
TEST_F(LegSolver, StretchedReachIsSolvedAndBeyondItNothingChanges) {
  EXPECT_EQ(solve({-70, 0, 0, 1}), 1);  // 40 + 29.999998 rounds to 70.0
  expect_near(got(part(0) + model_part::kLocalMatrix, 16), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-6f, "L(h)");
  expect_near(got(part(1) + model_part::kLocalMatrix, 16), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -40, 0, 0, 1}, 1e-6f, "L(k)");
  // Covers all four part records, so a stray write anywhere in them would be noticed.
  std::vector<uint8_t> before(4 * model_parts::kRecordBytes);
  for (size_t i = 0; i < before.size(); ++i) before[i] = mem_read8(part(0) + i);
  EXPECT_EQ(solve({-70.5f, 0, 0, 1}), 0);
  for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(mem_read8(part(0) + i), before[i]) << i;
}

// c = (2500 + 1600 - 900) / 4000 = 0.8, which gives the hip a sine of 0.6 and puts the knee at
// (-32, 0, -24). From there to the ground point is (-18, 0, 24), exactly the shin's 30. Since 40,
// 30 and 50 form a right triangle, the knee makes a quarter turn.
TEST_F(LegSolver, HipSwingsByTheLawOfCosinesAndTheKneeBendsOntoTheGround) {
  EXPECT_EQ(solve({-50, 0, 0, 1}), 1);
  expect_near(got(part(0) + model_part::kLocalMatrix, 12), {0.8f, 0, 0.6f, 0, 0, 1, 0, 0, -0.6f, 0, 0.8f, 0}, 2e-3f, "L(h)");
  expect_near(got(part(1) + model_part::kLocalMatrix, 16), {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -40, 0, 0, 1}, 2e-3f, "L(k)");
  expect_near(rebuilt_foot(), {-50, 0, 0, 1}, 0.05f, "foot");
  expect_near(got(part(2) + model_part::kLocalMatrix + 48), {-30, 0, 0, 1}, 0, "L(m) untouched");
}

// A distance of 5 is under 40 - 30 = 10, but only the far limit is tested, so the solve goes on.
// Seen from the knee, the foot point and the ground point lie in opposite directions, which makes
// the cross product zero.
TEST_F(LegSolver, AGroundPointInsideTheLegsFoldStillBends) {
  EXPECT_EQ(solve({-5, 0, 0, 1}), 1);  // c = 1.8125: no hip turn; a half turn about a zero axis
  expect_near(got(part(0) + model_part::kLocalMatrix, 16), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, 1e-6f, "L(h)");
  expect_near(got(part(1) + model_part::kLocalMatrix, 16), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -40, 0, 0, 1}, 1e-6f, "L(k)");
}

}  // namespace
}  // namespace gm3::game
