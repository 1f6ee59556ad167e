// The attack check's walks over damaged data take their cost from the frame's one work share:
// the damage boxes of every target of every request brought to the world and boxed, and an
// attack volume's rows; valid requests run whole with the frame's share.
#include <gtest/gtest.h>

#include <chrono>

#include "game/attack_hits/attack_steps.h"
#include "game/attack_hits/attack_test_support.h"
#include "tests/support/hang_alarm.h"
#include "game/file_loading/bank_info.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using test::AttackWorld;
using test::get_v4;
using test::put_v4;
using test::V4;
namespace hd = hit_data;
namespace ch = character;
namespace dmg = dmg_hit_data;

constexpr GuestAddr kArena = 0x00800000;
// A small share, so that the slowest build spends it in well under a second.
constexpr uint64_t kSmallShare = 4'000'000;
constexpr uint32_t kTargets[9] = {3, 4, 5, 6, 7, 8, 9, 10, 13};

class AttackShare : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    AttackWorld::install_frames();
    call_game(&ctx, ssHitClearAttackRequest);
    attacker = world.char_bank(31);
    volume = world.add_attack(attacker, world.attack_volume({{100, 100, 100, 1}, {101, 101, 101, 1}}, 0, 5));
    test::HitWorld::character(1, 31, 20);
    AttackWorld::set_chara_attr(1, 0);
    AttackWorld::set_target_lists(3, {3, 4, 5, 6, 7, 8, 9, 10, 13});
    for (uint32_t k = 0; k < 9; ++k) {
      target[k] = world.char_bank(static_cast<int32_t>(40 + k));
      test::HitWorld::character(kTargets[k], target[k].bank, 20);
    }
  }
  void TearDown() override {
    work_share_open();
    GuestCallTest::TearDown();
  }
  // Each target's damage list: 255 words naming one box around (0, 1, 0).
  void one_box_named_255_times() {
    for (uint32_t k = 0; k < 9; ++k) {
      const GuestAddr list = world.alloc(4 * 256);
      mem_write32(target[k].hit + hd::kDamageVolumes, list);
      mem_write8(target[k].hit + hd::kDamageCount, 0);
      const GuestAddr box = world.damage_box(target[k], {0, 1, 0, 1}, {1, 1, 1, 0});
      for (uint32_t i = 0; i < 255; ++i) mem_write32(list + 4 * i, box);
      mem_write8(target[k].hit + hd::kDamageCount, 255);
    }
  }
  void queue(uint32_t requests) {
    call_game(&ctx, ssHitClearAttackRequest);
    for (uint32_t i = 0; i < requests; ++i) call_game_args(&ctx, ssHitAddAttackRequest, 1, 5, 0, 100, -1, 0, 7, -1);
  }
  GuestAddr body(uint32_t k) const { return mem_read32(target[k].hit + hd::kWholeBodyBox); }

  AttackWorld world{kArena};
  test::HitWorld::CharBank attacker, target[9];
  GuestAddr volume = 0;
};

// 255 requests of an attacker whose nine targets each list one damage box 255 times: every
// target of every request brings its 255 boxes to the world and boxes them, about a million
// box steps a frame. They take from the frame's share and end where it is spent: the check
// returns within it, and the boxes the share did not reach keep what they held.
TEST_F(AttackShare, DamageBoxesOfEveryTargetOfEveryRequestEndWithinTheShare) {
  one_box_named_255_times();
  for (uint32_t k = 0; k < 9; ++k) put_v4(body(k) + obb::kCenter, {7, 7, 7, 7});
  queue(255);
  const double t0 = test::this_thread_cpu_seconds();
  {
    test::HangAlarm alarm(std::chrono::seconds(120), "the attack check of 255 requests");
    work_share_open(kSmallShare / 8);  // spent inside the first request's targets
    call_game(&ctx, ssHitCheckAttackList);
  }
  EXPECT_LT(test::this_thread_cpu_seconds() - t0, 60.0);  // processor time: load does not change it
  EXPECT_TRUE(work_share_spent());
  // The first target's whole-body box was made; the last one's was not reached by any request.
  EXPECT_EQ(get_v4(body(0) + obb::kCenter).y, 1.0f);
  EXPECT_EQ(get_v4(body(8) + obb::kCenter).y, 7.0f);
}

// Valid targets with the frame's share: each target's boxes to the world by its part and its
// whole-body box around them, as before.
TEST_F(AttackShare, ValidTargetsGetTheirBoxesWithTheFramesShare) {
  for (uint32_t k = 0; k < 9; ++k) {
    world.damage_box(target[k], {0, 1, 0, 1}, {1, 1, 1, 0});
    world.damage_box(target[k], {3, 1, 0, 1}, {1, 2, 1, 0});
    test::put_identity(target[k].part(0) + model_part::kWorldMatrix, {0, static_cast<float>(k), 0, 1});
  }
  queue(4);
  work_share_open();
  call_game(&ctx, ssHitCheckAttackList);
  EXPECT_FALSE(work_share_spent());
  for (uint32_t k = 0; k < 9; ++k) {
    SCOPED_TRACE(k);
    const float y = static_cast<float>(k);
    test::expect_v4(body(k) + obb::kCenter, {1.5f, 1.0f + y, 0, 1});
    EXPECT_EQ(get_v4(body(k) + obb::kHalfExtent).x, 2.5f);
    EXPECT_EQ(get_v4(body(k) + obb::kHalfExtent).y, 2.0f);
  }
}

// An attack volume of 32,767 rows: its rows to the world and its box take from the share by
// their blocks of four; a share spent inside them leaves the box as it was.
TEST_F(AttackShare, AnAttackVolumesRowsTakeFromTheShare) {
  constexpr uint32_t kRows = 32767;
  const GuestAddr local = world.alloc(16 * (kRows + 1)), rows = world.alloc(16 * (kRows + 1));
  for (uint32_t r = 0; r < kRows; ++r) put_v4(local + 16 * r, {static_cast<float>(r % 9), 0, 0, 1});
  mem_write32(volume + atk_hit_data::kLocalRows, local);
  mem_write32(volume + atk_hit_data::kWorldRows, rows);
  mem_write16(volume + atk_hit_data::kRowCount, kRows);
  put_v4(volume + obb::kCenter, {7, 7, 7, 7});
  test::HangAlarm alarm(std::chrono::seconds(120), "an attack volume of 32,767 rows");
  work_share_open(100'000);
  call_game_args(&ctx, ssTransAtkHitDataL2W, attacker.parts, attacker.hit, 5);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(mem_read_f32(rows + 16 * (kRows - 1)), 0.0f);  // not reached
  call_game_args(&ctx, ssHitMakeAttackOBB, volume, 0);
  EXPECT_EQ(get_v4(volume + obb::kCenter).x, 7.0f);
  work_share_open();
  call_game_args(&ctx, ssTransAtkHitDataL2W, attacker.parts, attacker.hit, 5);
  EXPECT_EQ(ctx.v0(), volume);
  EXPECT_EQ(mem_read_f32(rows + 16 * (kRows - 1)), static_cast<float>((kRows - 1) % 9));
  call_game_args(&ctx, ssHitMakeAttackOBB, volume, 0);
  EXPECT_EQ(get_v4(volume + obb::kCenter).x, 4.0f);
  EXPECT_FALSE(work_share_spent());
}

// Damaged data whose parts lie in the hardware's registers (the parts base, or a part index
// that reaches them): such a part is no part of the bank, so its polygons and boxes are passed
// over as those of a part outside the table, never placed by register reads, and a list of
// 200,000 of them ends within a small share.
TEST_F(AttackShare, PartsInTheHardwaresRegistersPlaceNothing) {
  auto scene = world.scene_bank(21);
  const GuestAddr polygon = world.damage_polygon(scene, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 0, 1, 1}}, {0, 1, 0, 0}, 2);
  put_v4(polygon + hit_object::kWorldVertex, {-7, -7, -7, -7});
  constexpr GuestAddr kRegisters = 0x10003C00 + model_parts::kFirstRecord;  // VIF1's
  constexpr uint32_t kWords = 200'000;
  const GuestAddr list = world.alloc(4 * kWords);
  for (uint32_t i = 0; i < kWords; ++i) mem_write32(list + 4 * i, polygon);
  mem_write32(scene.hit + hd::kDmgObjectList, list);
  mem_write32(scene.hit + hd::kDmgObjectCount, kWords);
  test::HangAlarm alarm(std::chrono::seconds(120), "damage polygons on parts in the registers");
  work_share_open(kSmallShare * 10);
  call_game_args(&ctx, ssTransScnDmgHitDataL2W, kRegisters, scene.hit, 2);
  EXPECT_EQ(get_v4(polygon + hit_object::kWorldVertex).x, -7.0f);
  EXPECT_FALSE(work_share_spent()) << "200,000 words of 85 units";
  // A part index that reaches past RAM's end from a bank's own table.
  mem_write16(polygon + hit_object::kPartIndex, 0x7FFF);
  mem_write16(scene.parts_table + model_parts::kPartCount, 0xFFFF);
  call_game_args(&ctx, ssTransScnDmgHitDataL2W, 0x01FF0000 + model_parts::kFirstRecord, scene.hit, 2);
  EXPECT_EQ(get_v4(polygon + hit_object::kWorldVertex).x, -7.0f);
  // A target's damage box on such a part keeps its world box.
  const GuestAddr box = world.damage_box(target[0], {0, 1, 0, 1}, {1, 1, 1, 0});
  put_v4(box + dmg::kWorldBox + obb::kCenter, {-7, -7, -7, -7});
  call_game_args(&ctx, ssTransDmgHitDataL2W, kRegisters, target[0].hit);
  EXPECT_EQ(get_v4(box + dmg::kWorldBox + obb::kCenter).x, -7.0f);
  call_game_args(&ctx, ssTransDmgHitDataL2W, target[0].parts, target[0].hit);
  EXPECT_EQ(get_v4(box + dmg::kWorldBox + obb::kCenter).y, 1.0f);
}

}  // namespace
}  // namespace gm3::game
