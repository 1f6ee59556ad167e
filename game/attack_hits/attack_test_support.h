// Attack hit data in guest memory for the attack-hit tests: attack volumes, damage boxes and
// scene damage polygons added to the banks of a HitWorld, and the box frame templates placed
// where the executable's symbols would put them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "game/attack_hits/attack_hits.h"
#include "game/functions.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/float_rules.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/hit_world.h"

namespace gm3::test {

class AttackWorld : public HitWorld {
 public:
  static constexpr uint32_t kListRoom = 32;
  static constexpr GuestAddr kAttackFrameAt = 0x00700000;
  static constexpr GuestAddr kBodyFrameAt = 0x00700040;
  static constexpr GuestAddr kCharaAttrAt = 0x00700080;  // 35 x 4 bytes
  static constexpr GuestAddr kList1At = 0x00700110;
  static constexpr GuestAddr kList2At = 0x00700120;      // 9 x s16

  explicit AttackWorld(GuestAddr arena) : HitWorld(arena) {}

  // Both frame templates: row 0 a placeholder, rows 1-3 the unit x, y, z directions.
  static void install_frames(std::vector<GuestSymbol> extra = {}) {
    for (GuestAddr at : {kAttackFrameAt, kBodyFrameAt})
      put_matrix(at, {9, 9, 9, 9}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0});
    std::vector<GuestSymbol> symbols = {{kAttackFrameAt, 64, 0, "@1876"}, {kBodyFrameAt, 64, 0, "@2073"},
                                        {kCharaAttrAt, 140, 0, "charaAttr"},  {kList1At, 2, 0, "ssAtkCharaList1"},
                                        {kList2At, 18, 0, "ssAtkCharaList2"}};
    symbols.insert(symbols.end(), extra.begin(), extra.end());
    std::sort(symbols.begin(), symbols.end(), [](const GuestSymbol& a, const GuestSymbol& b) { return a.guest_addr < b.guest_addr; });
    install_guest_tables(std::move(symbols));
  }

  // The target lists of the attack check: charaAttr[attacker] and the two lists.
  static void set_chara_attr(uint32_t attacker, int8_t list) { mem_write8(kCharaAttrAt + 4 * attacker, static_cast<uint8_t>(list)); }
  static void set_target_lists(int16_t one, std::initializer_list<int16_t> slots) {
    mem_write16(kList1At, static_cast<uint16_t>(one));
    uint32_t k = 0;
    for (int16_t t : slots) mem_write16(kList2At + 2 * k++, static_cast<uint16_t>(t));
    for (; k < 9; ++k) mem_write16(kList2At + 2 * k, static_cast<uint16_t>(20 + k));  // characters not shown
  }

  // A character bank with empty damage and attack lists and a whole-body box.
  CharBank char_bank(int32_t bank) {
    namespace hd = game::hit_data;
    CharBank b = character_bank(bank, {});
    mem_write32(b.hit + hd::kDamageVolumes, alloc(4 * kListRoom));
    mem_write32(b.hit + hd::kAttackVolumes, alloc(4 * kListRoom));
    mem_write32(b.hit + hd::kWholeBodyBox, alloc(208));
    mem_write32(b.hit + hd::kCharHitInfoTable0, alloc(game::atk_hit_info::kBytes * kListRoom));
    mem_write32(b.hit + hd::kCharHitInfoTable1, alloc(game::dmg_hit_info::kBytes * kListRoom));
    return b;
  }
  // A scene bank with empty attack-volume and damage-polygon lists.
  Scene scene_bank(int32_t bank) {
    namespace hd = game::hit_data;
    Scene s = scene(bank);
    mem_write32(s.hit + hd::kSceneAttackVolumes, alloc(4 * kListRoom));
    mem_write32(s.hit + hd::kDmgObjectList, alloc(4 * kListRoom));
    mem_write32(s.hit + hd::kSceneHitInfoTable0, alloc(game::atk_hit_info::kBytes * kListRoom));
    mem_write32(s.hit + hd::kSceneHitInfoTable1, alloc(game::scn_hit_info::kBytes * kListRoom));
    return s;
  }

  // An attack volume with these local rows (world rows start as a copy), unlisted.
  GuestAddr attack_volume(std::initializer_list<V4> rows, int16_t part = 0, int8_t id = 1, int8_t power = 10) {
    namespace atk = game::atk_hit_data;
    const uint32_t n = static_cast<uint32_t>(rows.size());
    const uint32_t room = ((n + 3) / 4) * 4 + 4;
    const GuestAddr v = alloc(224), local = alloc(16 * room), world = alloc(16 * room);
    mem_write32(v + atk::kLocalRows, local);
    mem_write32(v + atk::kWorldRows, world);
    mem_write16(v + atk::kRowCount, static_cast<uint16_t>(n));
    mem_write16(v + atk::kPart, static_cast<uint16_t>(part));
    mem_write8(v + atk::kId, static_cast<uint8_t>(id));
    mem_write8(v + atk::kPower, static_cast<uint8_t>(power));
    uint32_t i = 0;
    for (const V4& r : rows) {
      put_v4(local + 16 * i, r);
      put_v4(world + 16 * i, r);
      ++i;
    }
    return v;
  }
  GuestAddr add_attack(CharBank& b, GuestAddr volume) {
    namespace hd = game::hit_data;
    append(mem_read32(b.hit + hd::kAttackVolumes), b.hit + hd::kAttackCount, volume);
    return volume;
  }
  GuestAddr add_attack(Scene& s, GuestAddr volume) {
    namespace hd = game::hit_data;
    const uint32_t n = mem_read32(s.hit + hd::kSceneAttackCount);
    mem_write32(mem_read32(s.hit + hd::kSceneAttackVolumes) + 4 * n, volume);
    mem_write32(s.hit + hd::kSceneAttackCount, n + 1);
    return volume;
  }

  // An axis-aligned box with centre c and half-lengths h, the same in the part's frame and in
  // the world.
  static void put_box(GuestAddr box, V4 c, V4 h) {
    namespace obb = game::obb;
    const float lo[3] = {c.x - h.x, c.y - h.y, c.z - h.z}, hi[3] = {c.x + h.x, c.y + h.y, c.z + h.z};
    static constexpr int kPick[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}};
    for (uint32_t k = 0; k < 8; ++k)
      put_v4(box + obb::kCorner + 16 * k, {kPick[k][0] ? hi[0] : lo[0], kPick[k][1] ? hi[1] : lo[1], kPick[k][2] ? hi[2] : lo[2], 1});
    put_v4(box + obb::kCenter, {c.x, c.y, c.z, 1});
    put_matrix(box + obb::kAxisX, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {h.x, h.y, h.z, 0});
  }
  GuestAddr damage_box(CharBank& b, V4 c, V4 h, int16_t part = 0) {
    namespace hd = game::hit_data;
    namespace dmg = game::dmg_hit_data;
    const GuestAddr box = alloc(432);
    put_box(box + dmg::kLocalBox, c, h);
    put_box(box + dmg::kWorldBox, c, h);
    mem_write16(box + dmg::kPart, static_cast<uint16_t>(part));
    append(mem_read32(b.hit + hd::kDamageVolumes), b.hit + hd::kDamageCount, box);
    return box;
  }

  // A damage polygon listed in the scene's damage list.
  GuestAddr damage_polygon(Scene& s, std::initializer_list<V4> corners, V4 normal, int8_t group, int16_t part = 0) {
    namespace hd = game::hit_data;
    const GuestAddr p = unlisted_polygon(corners, normal, group, 0, part);
    const uint32_t n = mem_read32(s.hit + hd::kDmgObjectCount);
    mem_write32(mem_read32(s.hit + hd::kDmgObjectList) + 4 * n, p);
    mem_write32(s.hit + hd::kDmgObjectCount, n + 1);
    return p;
  }

 private:
  static void append(GuestAddr list, GuestAddr count_at, GuestAddr record) {
    const uint8_t n = mem_read8(count_at);
    mem_write32(list + 4 * n, record);
    mem_write8(count_at, static_cast<uint8_t>(n + 1));
  }
};

inline void expect_v4(GuestAddr a, V4 v) {
  const V4 got = get_v4(a);
  EXPECT_EQ(float_bits(got.x), float_bits(v.x)) << got.x << " vs " << v.x;
  EXPECT_EQ(float_bits(got.y), float_bits(v.y)) << got.y << " vs " << v.y;
  EXPECT_EQ(float_bits(got.z), float_bits(v.z)) << got.z << " vs " << v.z;
  EXPECT_EQ(float_bits(got.w), float_bits(v.w)) << got.w << " vs " << v.w;
}

}  // namespace gm3::test
