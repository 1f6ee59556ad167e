/*
 * Runs ssHitCheckOBB_OBB on pairs of boxes laid out in guest memory and compares its answer: 1 for
 * overlapping or touching, 0 for apart. The fixture's overlap writes both boxes at two fixed
 * addresses, makes the call and hands back v0, so each call replaces the pair before it. The first
 * test works through pairs that a face axis can tell apart, the second through crossed rods where
 * only a product of two edges can.
 */
#include <gtest/gtest.h>

#include "game/attack_hits/attack_test_support.h"

namespace gm3::game {
namespace {

using test::put_matrix;
using test::put_v4;
using test::V4;

constexpr GuestAddr kBoxA = 0x00800000;
constexpr GuestAddr kBoxB = 0x00800100;

struct Box {
  V4 centre;
  V4 axis[3];
  V4 half;
};

const float kC = 0.70710677f;  // 1 / sqrt 2
const V4 kX{1, 0, 0, 0}, kY{0, 1, 0, 0}, kZ{0, 0, 1, 0};

Box aligned(V4 centre, V4 half) { return {centre, {kX, kY, kZ}, half}; }

class BoxBox : public test::GuestCallTest {
 protected:
  // The half-lengths go in as the fourth row of the matrix, so they must follow the three axes in
  // the guest layout. The corners are left unwritten.
  uint32_t overlap(const Box& a, const Box& b) {
    for (auto [at, box] : {std::pair{kBoxA, a}, std::pair{kBoxB, b}}) {
      put_v4(at + obb::kCenter, box.centre);
      put_matrix(at + obb::kAxisX, box.axis[0], box.axis[1], box.axis[2], box.half);
    }
    call_game_args(&ctx, ssHitCheckOBB_OBB, kBoxA, kBoxB);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }

};

TEST_F(BoxBox, FaceAxesSeparateUnlessTheBoxesTouch) {
  const V4 unit{1, 1, 1, 0}, zero{0, 0, 0, 0};
  // The turned pair brackets the limit 1 + sqrt 2 = 2.4142: centres 2.4 apart still meet, 2.42
  // apart do not.
  const struct {
    const char* name;
    Box a, b;
    uint32_t overlap;
  } cases[] = {
      {"same centre", aligned({0, 0, 0, 1}, unit), aligned({0, 0, 0, 1}, {3, 0.5f, 2, 0}), 1},
      {"touching", aligned({0, 0, 0, 1}, unit), aligned({2, 0, 0, 1}, unit), 1},
      {"apart along x", aligned({0, 0, 0, 1}, unit), aligned({2.5f, 0, 0, 1}, unit), 0},
      {"apart along -z", aligned({0, 0, 0, 1}, unit), aligned({0, 0, -2.5f, 1}, unit), 0},
      {"parallel and overlapping", aligned({0, 0, 0, 1}, unit), aligned({1.5f, 1.5f, -1.5f, 1}, unit), 1},
      {"point inside", aligned({0.5f, -0.5f, 0.9f, 1}, zero), aligned({0, 0, 0, 1}, unit), 1},
      {"point on a face", aligned({0, 0, 0, 1}, unit), aligned({0, 1, 0, 1}, zero), 1},
      {"point outside", aligned({0, 0, 0, 1}, unit), aligned({0, 1.01f, 0, 1}, zero), 0},
      // B turned 45 degrees about z: its corner reaches sqrt 2 along x.
      {"turned corner reaches", aligned({0, 0, 0, 1}, unit), {{2.4f, 0, 0, 1}, {{kC, kC, 0, 0}, {-kC, kC, 0, 0}, kZ}, unit}, 1},
      {"turned corner short", aligned({0, 0, 0, 1}, unit), {{2.42f, 0, 0, 1}, {{kC, kC, 0, 0}, {-kC, kC, 0, 0}, kZ}, unit}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(overlap(c.a, c.b), c.overlap);
    // The answer must not depend on which box supplies the separating axis.
    EXPECT_EQ(overlap(c.b, c.a), c.overlap);
  }
}

TEST_F(BoxBox, RodsPassingEachOtherAreSeparatedByACrossAxis) {
  // Two long thin rods, one along x and one along y, their thin axes turned 45 degrees about
  // their length: every face axis overlaps; only x cross y (z) can tell them apart, where each
  // reaches 2 x 0.1 / sqrt 2 = 0.1414.
  const V4 half{4, 0.1f, 0.1f, 0};
  // On a's thin axis (0, kC, kC) a gap of 0.3 measures only 0.21, while b's length alone reaches 4
  // x 0.7071 = 2.83.
  auto rods = [&](float gap) {
    const Box a{{0, 0, 0, 1}, {kX, {0, kC, kC, 0}, {0, -kC, kC, 0}}, half};
    const Box b{{0, 0, gap, 1}, {kY, {kC, 0, kC, 0}, {-kC, 0, kC, 0}}, half};
    return overlap(a, b);
  };
  // The two reaches add up to 0.2828, so 0.3 parts the rods on either side and 0.25 does not.
  EXPECT_EQ(rods(0.3f), 0u);
  EXPECT_EQ(rods(0.25f), 1u);
  EXPECT_EQ(rods(-0.3f), 0u);
}

}  // namespace
}  // namespace gm3::game
