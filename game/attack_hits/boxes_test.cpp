/*
 * Checks the two box builders against bounds worked out by hand: ssHitMakeAttackOBB for one attack
 * volume, plain or swept along a movement, and ssHitMakeDamageOBB for a character's whole body.
 * AttackWorld lays the volumes and banks out in guest memory, a test calls the builder, and the
 * centre, axes, half-lengths or corners are read back from the box. The movement reaches the
 * attack builder through the globals ssHitBPos and ssHitNPos, so these must be written before the
 * call. Values that must stay untouched are filled with -7 first.
 */
#include <gtest/gtest.h>

#include "game/animation/animation.h"
#include "game/attack_hits/attack_test_support.h"
#include "tests/support/angle_tables.h"

namespace gm3::game {
namespace {

using test::AttackWorld;
using test::expect_v4;
using test::get_v4;
using test::put_identity;
using test::put_v4;
using test::V4;
namespace hd = hit_data;
namespace atk = atk_hit_data;
namespace dmg = dmg_hit_data;

constexpr GuestAddr kArena = 0x00800000;

// Two full blocks of four rows. The last component 1 of the first row turns up again as the w of
// the expected centre and half-lengths.
const std::initializer_list<V4> kCube = {{-1, -1, -1, 1}, {1, -1, -1, 1}, {1, 1, -1, 1}, {-1, 1, -1, 1},
                                         {-1, 1, 1, 1},   {-1, -1, 1, 1}, {1, -1, 1, 1}, {1, 1, 1, 1}};

class Boxes : public test::GuestCallTest {
 protected:
  // Both builders copy a template frame, and the swept path also makes a rotation matrix from an
  // angle, so the frames and the sine table must be in place before a call.
  void SetUp() override {
    GuestCallTest::SetUp();
    AttackWorld::install_frames();
    test::fill_exact_sincos_table();
    put_identity(kMatUnit);
  }
  void attack_box(GuestAddr volume, V4 from, V4 to, uint32_t sweep) {
    put_v4(ssHitBPos, from);
    put_v4(ssHitNPos, to);
    call_game_args(&ctx, ssHitMakeAttackOBB, volume, sweep);
    // The attack builder takes 288 bytes of guest stack, which must be given back on the plain and
    // the swept path alike.
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  // For turned boxes, whose values carry rounding from the rotation. The w is not compared.
  static void expect_near(V4 got, V4 want) {
    EXPECT_NEAR(got.x, want.x, 2e-6f);
    EXPECT_NEAR(got.y, want.y, 2e-6f);
    EXPECT_NEAR(got.z, want.z, 2e-6f);
  }

  AttackWorld world{kArena};
};

TEST_F(Boxes, AttackBoxesArePlainUnlessTheSweepIsLongerThanATenth) {
  // The movement is added to the z maximum only: 2 along z turns -1..1 into -1..3, centre 1 and
  // half-length 2. The limit is strict, so a tenth stays plain, and a flag of 7 counts like 1.
  const struct {
    const char* name;
    V4 d;
    uint32_t sweep;
    V4 centre, half;
  } cases[] = {
      {"no sweep", {0, 0, 2, 0}, 0, {0, 0, 0, 1}, {1, 1, 1, 1}},
      {"still", {0, 0, 0, 0}, 1, {0, 0, 0, 1}, {1, 1, 1, 1}},
      {"a tenth", {0, 0, bits_float(0x3DCCCCCD), 0}, 1, {0, 0, 0, 1}, {1, 1, 1, 1}},
      {"along the third axis", {0, 0, 2, 0}, 7, {0, 0, 1, 1}, {1, 1, 2, 1}},
      {"against it", {0, 0, -2, 0}, 1, {0, 0, 1, 1}, {1, 1, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GuestAddr v = world.attack_volume(kCube);
    attack_box(v, {5, 5, 5, 1}, {5 + c.d.x, 5 + c.d.y, 5 + c.d.z, 1}, c.sweep);
    // The obb offsets are applied to the volume itself, so these checks rest on its box lying at
    // offset 0.
    expect_v4(v + obb::kCenter, c.centre);
    expect_v4(v + obb::kHalfExtent, c.half);
    expect_v4(v + obb::kAxisX, {1, 0, 0, 0});
    expect_v4(v + obb::kAxisZ, {0, 0, 1, 0});
    expect_v4(v + obb::kCorner, {-1, -1, -1, 1});
    // Corner 6 is the one at maximum x, minimum y and maximum z; its z is the stretched end, 2 x 2
    // - 1 = 3 for a swept box.
    expect_v4(v + obb::kCorner + 16 * 6, {1, -1, 2 * c.half.z - 1, 1});
  }
}

TEST_F(Boxes, ASweptBoxTurnsItsThirdAxisOntoTheMovementAndReachesAlongIt) {
  // d = (2, 0, 0): the axis (0, 0, 1) x (1, 0, 0) = (0, 1, 0), a quarter turn (acos 0).
  const GuestAddr v = world.attack_volume(kCube);
  attack_box(v, {0, 0, 0, 1}, {2, 0, 0, 1}, 1);
  expect_near(get_v4(v + obb::kAxisZ), {1, 0, 0, 0});
  expect_near(get_v4(v + obb::kCenter), {1, 0, 0, 1});
  expect_near(get_v4(v + obb::kHalfExtent), {1, 1, 2, 1});  // along the box's own axes
  float reach = -100.0f;
  for (uint32_t k = 0; k < 8; ++k) reach = std::max(reach, get_v4(v + obb::kCorner + 16 * k).x);
  // The cube ends at x = 1 and the movement adds 2.
  EXPECT_NEAR(reach, 3.0f, 2e-6f);
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(get_v4(v + obb::kCorner + 16 * k).w, 1.0f);
}

TEST_F(Boxes, AttackBoxesTakeTheWholeLastBlockOfRows) {
  // n = 5 reads rows 0-7, as the transform writes them; the w of the centre and half-lengths
  // is that of the row that started the bounds.
  for (uint32_t sweep : {0u, 1u}) {
    SCOPED_TRACE(sweep);
    const GuestAddr v = world.attack_volume({{0, 0, 0, 3}, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}});
    // Row 7 lies past the five counted rows but inside the second block, and it alone pulls the x
    // minimum down to -3.
    put_v4(mem_read32(v + atk::kWorldRows) + 16 * 7, {-3, 0, 0, 1});
    attack_box(v, {0, 0, 0, 1}, {0, 0, 2, 1}, sweep);
    // x runs -3..1, giving half 2 and centre -1; z runs 0..1, or 0..3 once the movement of 2 is
    // added.
    expect_v4(v + obb::kHalfExtent, {2, 0.5f, sweep ? 1.5f : 0.5f, 3});
    expect_v4(v + obb::kCenter, {-1, 0.5f, sweep ? 1.5f : 0.5f, 3});
  }
}

TEST_F(Boxes, TheWholeBodyBoxEnclosesEveryDamageBoxAndKeepsItsCorners) {
  auto b = world.char_bank(30);
  world.damage_box(b, {0, 1, 0, 1}, {1, 1, 1, 0});
  world.damage_box(b, {3, 0, 0, 1}, {0.5f, 0.5f, 2, 0}, 1);
  mem_write32(b.part(1) + model_part::kFlags, model_part::kOffBit);  // still gathered
  const GuestAddr body = mem_read32(b.hit + hd::kWholeBodyBox);
  for (uint32_t k = 0; k < 8; ++k) put_v4(body + 16 * k, {-7, -7, -7, -7});
  call_game_args(&ctx, ssHitMakeDamageOBB, b.hit);
  // The boxes span x -1..1 and 2.5..3.5, y 0..2 and -0.5..0.5, z -1..1 and -2..2. Together that is
  // x -1..3.5, y -0.5..2 and z -2..2.
  expect_v4(body + obb::kCenter, {1.25f, 0.75f, 0, 1});
  expect_v4(body + obb::kAxisY, {0, 1, 0, 0});
  expect_v4(body + obb::kHalfExtent, {2.25f, 1.25f, 2, 1});
  for (uint32_t k = 0; k < 8; ++k) expect_v4(body + 16 * k, {-7, -7, -7, -7});

  // No damage boxes: nothing written.
  auto empty = world.char_bank(31);
  const GuestAddr empty_body = mem_read32(empty.hit + hd::kWholeBodyBox);
  put_v4(empty_body + obb::kCenter, {-7, -7, -7, -7});
  call_game_args(&ctx, ssHitMakeDamageOBB, empty.hit);
  expect_v4(empty_body + obb::kCenter, {-7, -7, -7, -7});
}

}  // namespace
}  // namespace gm3::game
