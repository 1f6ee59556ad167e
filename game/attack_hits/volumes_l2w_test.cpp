#include <gtest/gtest.h>

#include <vector>

#include "game/attack_hits/attack_steps.h"
#include "game/attack_hits/attack_test_support.h"
#include "tests/support/log_capture.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using test::AttackWorld;
using test::expect_v4;
using test::get_v4;
using test::put_identity;
using test::put_matrix;
using test::put_v4;
using test::V4;
namespace ho = hit_object;
namespace hd = hit_data;
namespace atk = atk_hit_data;
namespace dmg = dmg_hit_data;

constexpr GuestAddr kArena = 0x00800000;
constexpr V4 kUntouched{-7, -7, -7, -7};

class VolumesToWorld : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    attack::reset_reports_for_tests();
  }
  uint32_t run(GuestFn fn, uint32_t a0, uint32_t a1, uint32_t a2 = 0) {
    call_game_args(&ctx, fn, a0, a1, a2);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  // The world rows of a volume set to a mark, so that untouched rows show.
  static void mark_world_rows(GuestAddr volume, uint32_t rows) {
    for (uint32_t i = 0; i < rows; ++i) put_v4(mem_read32(volume + atk::kWorldRows) + 16 * i, kUntouched);
  }

  AttackWorld world{kArena};
};

TEST_F(VolumesToWorld, AttackVolumesGoByTheBufferedMatrixInWholeBlocksOfFour) {
  const struct {
    int16_t n;
    uint32_t transformed;
  } cases[] = {{5, 8}, {4, 4}, {1, 4}, {0, 0}, {-3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    GuestMemoryTest::SetUp();
    AttackWorld w{kArena};
    auto b = w.char_bank(30);
    const GuestAddr v = w.add_attack(b, w.attack_volume({{}, {}, {}, {}, {}, {}, {}, {}}, 1, 4));
    const GuestAddr local = mem_read32(v + atk::kLocalRows);
    for (uint32_t i = 0; i < 8; ++i) put_v4(local + 16 * i, {float(i), 0, 0, i == 1 ? 0.0f : 1.0f});
    mem_write16(v + atk::kRowCount, static_cast<uint16_t>(c.n));
    mark_world_rows(v, 8);
    put_identity(b.part(1) + model_part::kWorldMatrix, {100, 0, 0, 1});
    put_identity(b.part(1) + model_part::kBufferedL2W, {0, 5, 0, 1});
    EXPECT_EQ(run(ssTransAtkHitDataL2W, b.parts, b.hit, 4), v);  // found even with no rows
    const GuestAddr world_rows = mem_read32(v + atk::kWorldRows);
    for (uint32_t i = 0; i < 8; ++i) {
      SCOPED_TRACE(i);
      if (i >= c.transformed) expect_v4(world_rows + 16 * i, kUntouched);
      else if (i == 1) expect_v4(world_rows + 16, {1, 0, 0, 0});  // w = 0: turned, not moved
      else expect_v4(world_rows + 16 * i, {float(i), 5, 0, 1});
    }
  }
}

// A world-row array, a local one or a volume record that names no record of the game's memory
// (the kernel's memory, past the end of RAM) is passed over as the 0 the game tests for: no row
// is written anywhere, and the kernel's memory stays as it was.
TEST_F(VolumesToWorld, RowsOrVolumesOutsideTheGamesMemoryAreNoRows) {
  constexpr GuestAddr kLow = 0x00000200;
  const struct {
    const char* what;
    uint32_t field;  // the volume's word made to point elsewhere; ~0u: the list's entry
    GuestAddr to;
  } cases[] = {
      {"world rows in the kernel's memory", atk::kWorldRows, kLow},
      {"world rows past the end of RAM", atk::kWorldRows, kGuestRamBytes - 32},
      {"local rows in the kernel's memory", atk::kLocalRows, kLow},
      {"the volume in the kernel's memory", ~0u, kLow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GuestMemoryTest::SetUp();
    AttackWorld w{kArena};
    auto b = w.char_bank(30);
    const GuestAddr v = w.add_attack(b, w.attack_volume({{1, 2, 3, 1}, {4, 5, 6, 1}}, 1, 4));
    put_identity(b.part(1) + model_part::kBufferedL2W, {0, 5, 0, 1});
    mark_world_rows(v, 4);
    if (c.field == ~0u) {
      for (uint32_t k = 0; k < 224; k += 4) mem_write32(kLow + k, mem_read32(v + k));  // a copy, rows and all
      mem_write32(mem_read32(b.hit + hd::kAttackVolumes), kLow);
    } else {
      if (c.to == kLow) for (uint32_t k = 0; k < 64; k += 4) mem_write32(kLow + k, 0x3F800000u);
      mem_write32(v + c.field, c.to);
    }
    const uint8_t* end = guest_ram_ptr(0) + kGuestRamBytes;
    const std::vector<uint8_t> low(guest_ram_ptr(0), guest_ram_ptr(0) + 0x1000), last(end - 32, end);
    run(ssTransAtkHitDataL2W, b.parts, b.hit, 4);
    EXPECT_EQ(std::vector<uint8_t>(guest_ram_ptr(0), guest_ram_ptr(0) + 0x1000), low);
    EXPECT_EQ(std::vector<uint8_t>(end - 32, end), last);
    if (c.field != atk::kWorldRows)
      for (uint32_t i = 0; i < 4; ++i) expect_v4(mem_read32(v + atk::kWorldRows) + 16 * i, kUntouched);
  }
}

TEST_F(VolumesToWorld, TheFirstVolumeWithTheIdDecidesAndIdsAreSignedBytes) {
  auto b = world.char_bank(30);
  const GuestAddr off = world.add_attack(b, world.attack_volume({{1, 1, 1, 1}}, 2, 7));
  const GuestAddr second = world.add_attack(b, world.attack_volume({{1, 1, 1, 1}}, 1, 7));
  const GuestAddr high = world.add_attack(b, world.attack_volume({{1, 1, 1, 1}}, 1, static_cast<int8_t>(200)));
  mem_write32(b.part(2) + model_part::kFlags, model_part::kOffBit);
  put_identity(b.part(1) + model_part::kBufferedL2W, {0, 5, 0, 1});
  mark_world_rows(second, 1);
  mark_world_rows(off, 1);

  EXPECT_EQ(run(ssTransAtkHitDataL2W, b.parts, b.hit, 7), 0u);
  expect_v4(mem_read32(second + atk::kWorldRows), kUntouched);  // never tried
  expect_v4(mem_read32(off + atk::kWorldRows), kUntouched);
  EXPECT_EQ(run(ssTransAtkHitDataL2W, b.parts, b.hit, 200), 0u);  // the byte reads as -56
  EXPECT_EQ(run(ssTransAtkHitDataL2W, b.parts, b.hit, 3), 0u);
  EXPECT_EQ(run(ssTransAtkHitDataL2W, b.parts, b.hit, static_cast<uint32_t>(-56)), high);
  expect_v4(mem_read32(high + atk::kWorldRows), {1, 6, 1, 1});
  // A scene attack volume is transformed as given, by the buffered matrix of its part.
  auto s = world.scene_bank(20);
  const GuestAddr scene_volume = world.add_attack(s, world.attack_volume({{2, 0, 0, 1}}, 3));
  put_identity(s.part(3) + model_part::kWorldMatrix, {0, 0, 100, 1});
  put_identity(s.part(3) + model_part::kBufferedL2W, {0, 0, 1, 1});
  run(ssTransScnAtkHitDataL2W, s.parts, scene_volume);
  expect_v4(mem_read32(scene_volume + atk::kWorldRows), {2, 0, 1, 1});
}

TEST_F(VolumesToWorld, MovingDamagePolygonsMeasureTheirCentresMoveFromBufferedToCurrent) {
  auto s = world.scene_bank(20);
  const GuestAddr quad = world.damage_polygon(s, {{0, 0, 0, 1}, {2, 0, 0, 1}, {2, 0, 2, 1}, {0, 0, 2, 1}}, {0, 1, 0, 0}, 2);
  const GuestAddr tri = world.damage_polygon(s, {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 0, 2, 1}}, {0, 1, 0, 0}, 2);
  const GuestAddr fixed = world.damage_polygon(s, {{0, 0, 0, 1}, {2, 0, 0, 1}, {2, 0, 2, 1}, {0, 0, 2, 1}}, {0, 1, 0, 0}, 3);
  put_v4(fixed + ho::kMoveDelta, {4, 4, 4, 4});
  put_identity(s.part(0) + model_part::kBufferedL2W, {10, 1, 0, 1});
  put_identity(s.part(0) + model_part::kWorldMatrix, {13, 1, 0, 1});

  run(ssTransScnDmgHitDataL2W, s.parts, s.hit, 2);
  expect_v4(quad + ho::kMoveDelta, {3, 0, 0, 1});
  // Three corners moved by 3: 9 times a share a little below one third.
  EXPECT_EQ(float_bits(mem_read_f32(tri + ho::kMoveDelta)), float_bits(ps2_clamp(9.0f * bits_float(0x3EAAAA9F))));
  EXPECT_NEAR(mem_read_f32(tri + ho::kMoveDelta), 2.9999969f, 1e-7f);
  expect_v4(quad + ho::kWorldVertex + 32, {15, 1, 2, 1});  // the current matrix places them
  expect_v4(tri + ho::kWorldVertex + 48, {13, 1, 2, 1});   // a triangle's fourth row goes along
  EXPECT_EQ(mem_read_f32(quad + ho::kPlaneDist), 1.0f);
  expect_v4(fixed + ho::kWorldVertex + 32, {2, 0, 2, 1});  // another group: untouched

  run(ssTransScnDmgHitDataL2W, s.parts, s.hit, 3);
  expect_v4(fixed + ho::kWorldVertex + 32, {15, 1, 2, 1});
  expect_v4(fixed + ho::kMoveDelta, {4, 4, 4, 4});  // group 3 keeps what the bank holds there
}

TEST_F(VolumesToWorld, ShapeBlocksTurnWhereUsedAndSwitchedOffPartsKeepTheirLastWorldData) {
  auto s = world.scene_bank(20);
  const GuestAddr quad = world.damage_polygon(s, {{-1, 0, -1, 1}, {1, 0, -1, 1}, {1, 0, 1, 1}, {-1, 0, 1, 1}}, {0, 1, 0, 0}, 3);
  const GuestAddr off = world.damage_polygon(s, {{0, 0, 0, 1}, {2, 0, 0, 1}, {0, 0, 2, 1}}, {0, 1, 0, 0}, 3, 1);
  const GuestAddr world_shape = quad + ho::kWorldShape;
  for (uint32_t row : {16u, 32u, 80u}) put_v4(world_shape + row, kUntouched);
  mem_write_f32(world_shape + 104, -7.0f);
  mem_write32(s.part(1) + model_part::kFlags, model_part::kOffBit);
  // A quarter turn about y (x goes to -z) scaled by 2, placed at (10, 5, 0).
  put_matrix(s.part(0) + model_part::kWorldMatrix, {0, 0, -2, 0}, {0, 2, 0, 0}, {2, 0, 0, 0}, {10, 5, 0, 1});
  put_identity(s.part(1) + model_part::kWorldMatrix, {50, 0, 0, 1});

  run(ssTransScnDmgHitDataL2W, s.parts, s.hit, 3);
  expect_v4(quad + ho::kWorldNormal, {0, 2, 0, 0});
  expect_v4(world_shape + ho::kShapeCenter, {10, 5, 0, 1});
  expect_v4(world_shape + ho::kShapeAxisU, {0, 0, -2, 0});
  expect_v4(world_shape + ho::kShapeAxisV, {2, 0, 0, 0});
  EXPECT_EQ(mem_read_f32(world_shape + ho::kShapeHalfU), 1.0f);  // copied, not scaled
  for (uint32_t row : {16u, 32u, 80u}) expect_v4(world_shape + row, kUntouched);
  EXPECT_EQ(mem_read_f32(world_shape + 104), -7.0f);
  expect_v4(off + ho::kWorldVertex + 16, {2, 0, 0, 1});  // as the bank held it
}

TEST_F(VolumesToWorld, DamageBoxesGoByTheCurrentMatrixWithTheirHalfLengthsCopied) {
  auto b = world.char_bank(30);
  const GuestAddr box = world.damage_box(b, {0, 0, 0, 1}, {1, 2, 3, 0}, 1);
  const GuestAddr off = world.damage_box(b, {0, 0, 0, 1}, {1, 1, 1, 0}, 2);
  mem_write32(b.part(2) + model_part::kFlags, model_part::kOffBit);
  put_identity(b.part(2) + model_part::kWorldMatrix, {50, 0, 0, 1});
  put_matrix(b.part(1) + model_part::kWorldMatrix, {2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 10, 0, 1});
  put_identity(b.part(1) + model_part::kBufferedL2W, {99, 99, 99, 1});

  run(ssTransDmgHitDataL2W, b.parts, b.hit);
  const GuestAddr w = box + dmg::kWorldBox;
  expect_v4(w + obb::kCorner, {-2, 6, -6, 1});
  expect_v4(w + obb::kCorner + 7 * 16, {2, 14, 6, 1});
  expect_v4(w + obb::kCenter, {0, 10, 0, 1});
  expect_v4(w + obb::kAxisZ, {0, 0, 2, 0});
  expect_v4(w + obb::kHalfExtent, {1, 2, 3, 0});
  expect_v4(off + dmg::kWorldBox + obb::kCenter, {0, 0, 0, 1});
}

// 255 damage boxes, the most the count byte gives: each box brought to the world takes its
// cost from the frame's share. A small share is spent inside them, the first boxes placed and
// the last keeping its last world data; the frame's share places every one.
TEST_F(VolumesToWorld, DamageBoxesTakeTheirCostFromTheFramesShare) {
  auto b = world.char_bank(30);
  mem_write32(b.hit + hd::kDamageVolumes, world.alloc(4 * 256));
  std::vector<GuestAddr> boxes;
  for (uint32_t i = 0; i < 255; ++i) {
    boxes.push_back(world.damage_box(b, {0, 0, 0, 1}, {1, 1, 1, 0}));
    put_v4(boxes.back() + dmg::kWorldBox + obb::kCenter, kUntouched);
  }
  ASSERT_EQ(mem_read8(b.hit + hd::kDamageCount), 255u);
  put_identity(b.part(0) + model_part::kWorldMatrix, {0, 5, 0, 1});
  work_share_open(4'000);
  run(ssTransDmgHitDataL2W, b.parts, b.hit);
  EXPECT_TRUE(work_share_spent());
  expect_v4(boxes.front() + dmg::kWorldBox + obb::kCenter, {0, 5, 0, 1});
  expect_v4(boxes.back() + dmg::kWorldBox + obb::kCenter, kUntouched);
  work_share_open();
  run(ssTransDmgHitDataL2W, b.parts, b.hit);
  EXPECT_FALSE(work_share_spent());
  expect_v4(boxes.back() + dmg::kWorldBox + obb::kCenter, {0, 5, 0, 1});
}

// The count is a signed word: a list longer than 65,536 polygons is walked whole, and a count
// past the list's room ends where the list leaves game memory.
TEST_F(VolumesToWorld, TheDamagePolygonWalkTakesTheWholeCountUpToTheEndOfMemory) {
  auto s = world.scene_bank(44);  // a bank of its own: the log is once per bank
  const GuestAddr last = world.damage_polygon(s, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 0, 1, 1}}, {0, 1, 0, 0}, 3);
  put_identity(s.part(0) + model_part::kWorldMatrix, {0, 1, 0, 1});
  constexpr uint32_t kCount = 65536 + 2;
  const GuestAddr list = world.alloc(4 * kCount);
  mem_write32(list + 4 * (kCount - 1), last);  // the others 0: passed over
  mem_write32(s.hit + hd::kDmgObjectList, list);
  mem_write32(s.hit + hd::kDmgObjectCount, kCount);
  run(ssTransScnDmgHitDataL2W, s.parts, s.hit, 3);
  EXPECT_EQ(mem_read_f32(last + ho::kWorldVertex + 4), 1.0f);

  // A count of 2^31 - 1 on a list of four words before the end of RAM: the four are taken.
  test::LogCapture log;
  const GuestAddr tail = kGuestRamBytes - 16;
  for (uint32_t i = 0; i < 4; ++i) mem_write32(tail + 4 * i, i == 3 ? last : 0);
  mem_write32(s.hit + hd::kDmgObjectList, tail);
  mem_write32(s.hit + hd::kDmgObjectCount, 0x7FFFFFFFu);
  put_identity(s.part(0) + model_part::kWorldMatrix, {0, 2, 0, 1});
  run(ssTransScnDmgHitDataL2W, s.parts, s.hit, 3);
  EXPECT_EQ(mem_read_f32(last + ho::kWorldVertex + 4), 2.0f);
  EXPECT_EQ(log.count("counts 2147483647 damage polygons; 4 lie in game memory"), 1);
}

TEST_F(VolumesToWorld, FaultyBankDataIsPassedOverAndLoggedOncePerBank) {
  test::LogCapture log;
  auto s = world.scene_bank(41);
  const GuestAddr good = world.damage_polygon(s, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 0, 1, 1}}, {0, 1, 0, 0}, 3);
  const GuestAddr outside = world.damage_polygon(s, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 0, 1, 1}}, {0, 1, 0, 0}, 3,
                                                 static_cast<int16_t>(AttackWorld::kParts));
  const GuestAddr negative = world.damage_polygon(s, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 0, 1, 1}}, {0, 1, 0, 0}, 3, -1);
  put_identity(s.part(0) + model_part::kWorldMatrix, {0, 1, 0, 1});
  // A count far beyond the list's room, the entries past the first three 0 or a repeat.
  const GuestAddr list = world.alloc(4 * 70000);
  for (uint32_t i = 0; i < 3; ++i) mem_write32(list + 4 * i, mem_read32(mem_read32(s.hit + hd::kDmgObjectList) + 4 * i));
  for (uint32_t i = 3; i < 70000; ++i) mem_write32(list + 4 * i, i % 2 ? 0 : good);
  mem_write32(list + 4 * 5, 0x180);  // one in the kernel's memory: no record, passed over as a 0
  mem_write32(s.hit + hd::kDmgObjectList, list);
  mem_write32(s.hit + hd::kDmgObjectCount, 1u << 30);
  run(ssTransScnDmgHitDataL2W, s.parts, s.hit, 3);
  run(ssTransScnDmgHitDataL2W, s.parts, s.hit, 3);
  EXPECT_EQ(mem_read_f32(good + ho::kWorldVertex + 4), 1.0f);
  EXPECT_EQ(mem_read_f32(outside + ho::kWorldVertex + 4), 0.0f);
  EXPECT_EQ(mem_read_f32(negative + ho::kWorldVertex + 4), 0.0f);
  EXPECT_EQ(mem_read_f32(0x180 + ho::kWorldVertex + 4), 0.0f);
  EXPECT_EQ(log.count("counts 1073741824 damage polygons;"), 1);
  EXPECT_EQ(log.count("outside its bank's table"), 1);
  EXPECT_EQ(log.count("is 0; passed over"), 1);

  // A character bank with a 0 damage box and one outside the table; the body box gathers the
  // others. A frame of its own: the two walks to the end of memory above spend a frame's share.
  work_share_open();
  auto b = world.char_bank(42);
  const GuestAddr near = world.damage_box(b, {0, 0, 0, 1}, {1, 1, 1, 0});
  const GuestAddr far = world.damage_box(b, {0, 0, 0, 1}, {1, 1, 1, 0}, 40);
  mem_write32(mem_read32(b.hit + hd::kDamageVolumes) + 4, 0);
  mem_write32(mem_read32(b.hit + hd::kDamageVolumes) + 8, far);
  mem_write32(mem_read32(b.hit + hd::kDamageVolumes) + 12, 0x180);  // in the kernel's memory: no record
  mem_write8(b.hit + hd::kDamageCount, 4);
  put_identity(b.part(0) + model_part::kWorldMatrix, {0, 3, 0, 1});
  run(ssTransDmgHitDataL2W, b.parts, b.hit);
  run(ssTransDmgHitDataL2W, b.parts, b.hit);
  expect_v4(near + dmg::kWorldBox + obb::kCenter, {0, 3, 0, 1});
  expect_v4(far + dmg::kWorldBox + obb::kCenter, {0, 0, 0, 1});
  expect_v4(0x180 + dmg::kWorldBox + obb::kCenter, {0, 0, 0, 0});
  EXPECT_EQ(log.count("outside its bank's table"), 2);
  EXPECT_EQ(log.count("is 0; passed over"), 2);
  // Lists without an address and headers of 0 do nothing.
  mem_write32(b.hit + hd::kAttackVolumes, 0);
  mem_write8(b.hit + hd::kAttackCount, 2);
  EXPECT_EQ(run(ssTransAtkHitDataL2W, b.parts, b.hit, 1), 0u);
  run(ssTransDmgHitDataL2W, b.parts, 0);
  run(ssTransScnDmgHitDataL2W, s.parts, 0, 3);
  EXPECT_EQ(run(ssTransAtkHitDataL2W, b.parts, 0, 1), 0u);
  EXPECT_EQ(log.count("but has no list"), 1);
}

}  // namespace
}  // namespace gm3::game
