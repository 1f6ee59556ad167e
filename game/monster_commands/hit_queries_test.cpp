#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/monster_commands/monster_commands.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/character.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kHeader = 0x00400000, kHits = 0x00401000;
constexpr GuestAddr kList0 = 0x00402000, kList1 = 0x00403000;
constexpr GuestAddr kObjects = 0x00410000;  // attack volumes and damage objects, 0x400 apart
constexpr GuestAddr kPlayerHeader = 0x00420000, kPlayerHits = 0x00421000, kReceived = 0x00422000;
constexpr int32_t kPlayerBank = 30;

// The calling bank's hit data: first-list entries made by volumes of the given parts, and for
// a scene bank second-list entries received by damage objects of the given parts.
class HitQueryTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    set_up_bank_state();
  }
  GuestAddr object(uint32_t n) { return kObjects + 0x400 * n; }
  void hit_data(int32_t kind, std::vector<int16_t> first, std::vector<int16_t> second = {}) {
    mem_write32(bank_info_row(kBank) + kBankKind, static_cast<uint32_t>(kind));
    All_table_TBL.set(kBank, kHeader);
    mem_write32(kHeader + bank_table::kHitData, kHits);
    const bool scene = kind == kBankKindScene;
    mem_write32(kHits + (scene ? 688 : 28), static_cast<uint32_t>(first.size()));
    mem_write32(kHits + (scene ? 692 : 32), kList0);
    for (uint32_t i = 0; i < first.size(); ++i) {
      mem_write32(kList0 + 32 * i + 16, object(i));
      mem_write16(object(i) + 218, static_cast<uint16_t>(first[i]));
    }
    mem_write32(kHits + 696, static_cast<uint32_t>(second.size()));
    mem_write32(kHits + 700, kList1);
    for (uint32_t i = 0; i < second.size(); ++i) {
      mem_write32(kList1 + 32 * i + 16, object(100 + i));
      mem_write16(object(100 + i) + 408, static_cast<uint16_t>(second[i]));
    }
  }
  GuestAddr entry(uint32_t i) { return kList0 + 32 * i; }
};

TEST_F(HitQueryTest, HitInfoIdByPartInEitherList) {
  struct Case {
    int32_t kind;
    std::vector<int16_t> first, second;
    const char* part;
    int32_t id;
  };
  const Case cases[] = {
      {1, {4, 1, 1}, {}, "65537", 1},  // the low 16 bits
      {1, {4, 2}, {7, 9}, "9", 1},     // only in the second list: its own position
      {1, {4, 2}, {7, 9}, "7", 0},
      {1, {4, 7}, {7}, "7", 1},        // the first list wins
      {1, {4, -1}, {-1}, "-1", -1},    // a negative field never matches
      {1, {4, 2}, {7}, "8", -1},
      {2, {4, 6}, {6}, "6", 1},        // a shape bank's list at +32
      {2, {4}, {6}, "6", -1},          // and no second list
      {3, {6}, {6}, "6", -1},
  };
  for (const Case& c : cases) {
    hit_data(c.kind, c.first, c.second);
    local(4, 55);
    EXPECT_EQ(command(ssXcmd_GetAtkHitInfoID, {c.part, "4"}), 1u);
    EXPECT_EQ(local(4), c.id) << c.kind << " " << c.part;
  }
  // No hit data: -1.
  hit_data(1, {6});
  mem_write32(kHeader + bank_table::kHitData, 0);
  EXPECT_EQ(command(ssXcmd_GetAtkHitInfoID, {"6", "4"}), 1u);
  EXPECT_EQ(local(4), -1);
  // The count is a signed word: an entry after the first 65,536 is found too.
  hit_data(1, {4, 6});
  constexpr GuestAddr kLongList = 0x01000000;
  constexpr uint32_t kEntries = 65536 + 1;
  for (uint32_t i = 0; i < kEntries; ++i) mem_write32(kLongList + 32 * i + 16, object(i + 1 == kEntries ? 1 : 0));
  mem_write32(kHits + 688, kEntries);
  mem_write32(kHits + 692, kLongList);
  EXPECT_EQ(command(ssXcmd_GetAtkHitInfoID, {"6", "4"}), 1u);
  EXPECT_EQ(local(4), static_cast<int32_t>(kEntries - 1));
}

TEST_F(HitQueryTest, IndexedHitGivesTheCharacterAndBodyPart) {
  constexpr GuestAddr kVolume = 0x00430000;
  for (int32_t kind : {1, 2}) {
    hit_data(kind, {4, 6});
    mem_write16(entry(1) + 28, 9);
    mem_write32(entry(1) + 24, kVolume);
    mem_write16(kVolume + 416, static_cast<uint16_t>(-3));
    mem_write16(entry(0) + 28, 2);
    mem_write32(entry(0) + 24, 0);
    local(1, 1);
    local(2, 0);
    local(3, 0);
    EXPECT_EQ(command(ssXcmd_CheckAtkHitChara, {"1", "2", "3"}), 1u);
    EXPECT_EQ(local(2), 9) << kind;
    EXPECT_EQ(local(3), -3) << kind;
    local(1, 0);  // no body volume: only the character
    local(3, 44);
    EXPECT_EQ(command(ssXcmd_CheckAtkHitChara, {"1", "2", "3"}), 1u);
    EXPECT_EQ(local(2), 2);
    EXPECT_EQ(local(3), 44);
  }
  // An index outside the list (the -1 of a failed search), or another bank kind: nothing.
  for (int32_t index : {-1, 2}) {
    hit_data(1, {4, 6});
    local(1, index);
    local(2, 77);
    EXPECT_EQ(command(ssXcmd_CheckAtkHitChara, {"1", "2", "3"}), 1u);
    EXPECT_EQ(local(2), 77) << index;
  }
  hit_data(3, {4, 6});
  local(1, 0);
  EXPECT_EQ(command(ssXcmd_CheckAtkHitChara, {"1", "2", "3"}), 1u);
  EXPECT_EQ(local(2), 77);
}

TEST_F(HitQueryTest, MaterialBitOfTheIndexedHit) {
  struct Case {
    int32_t kind;
    uint32_t materials;
    const char* bit;
    bool before, after;
  };
  const Case cases[] = {
      {1, 0x2, "33", false, true},  // bit 33 is bit 1
      {2, 0x2, "1", false, true},   {1, 0x2, "0", true, false},
      {1, 0x80000000, "31", false, true},
      {3, 0x2, "1", false, false},  // another kind leaves the event
      {3, 0x2, "1", true, true},
  };
  for (const Case& c : cases) {
    hit_data(c.kind, {4, 6});
    mem_write32(entry(1) + 20, c.materials);
    local(1, 1);
    set_event(9, c.before, 0);
    EXPECT_EQ(command(ssXcmd_CheckAtkHitMaterial, {"1", c.bit, "9"}), 1u);
    EXPECT_EQ(event(9, 0), c.after) << c.kind << " " << c.bit;
  }
}

TEST_F(HitQueryTest, PlayerHitByTheCallingBank) {
  constexpr GuestAddr kBody = 0x00440000, kArm = 0x00440400;
  mem_write8(kBody + 418, 3);
  mem_write8(kArm + 418, 2);
  mem_write16(character::record(0) + character::kShapeBank, kPlayerBank);
  All_table_TBL.set(kPlayerBank, kPlayerHeader);
  mem_write32(kPlayerHeader + bank_table::kHitData, kPlayerHits);
  mem_write32(kPlayerHits + 40, kReceived);
  mem_write16(character::record(6) + character::kShapeBank, kBank);  // a monster of the bank
  mem_write16(character::record(7) + character::kShapeBank, 21);
  struct Hit {
    GuestAddr volume;
    int16_t motion, attacker;
    uint8_t kind, bank;
  };
  auto received = [&](std::vector<Hit> hits) {
    mem_write32(kPlayerHits + 36, static_cast<uint32_t>(hits.size()));
    for (uint32_t i = 0; i < hits.size(); ++i) {
      const GuestAddr e = kReceived + 12 * i;
      mem_write32(e + 0, hits[i].volume);
      mem_write16(e + 4, static_cast<uint16_t>(hits[i].motion));
      mem_write16(e + 8, static_cast<uint16_t>(hits[i].attacker));
      mem_write8(e + 10, hits[i].kind);
      mem_write8(e + 11, hits[i].bank);
    }
  };
  uint32_t barrier = 0;
  doubles.stub("asKatchuKekkaiCheck", [&](Ctx* c, test::RecordedCall&) {
    lines.push_back("barrier " + std::to_string(c->s32(kA0)));
    c->set_v0(barrier);
  });
  struct Case {
    std::vector<Hit> hits;
    std::vector<std::string> args;
    uint32_t barrier;
    int32_t motion;
    Lines calls;
  };
  const Case cases[] = {
      {{{kArm, 11, 6, 0, 0}, {kBody, 12, 7, 0, 0}, {kBody, 13, 6, 0, 0}, {kBody, 14, 6, 0, 0}}, {"5"}, 1, 13, {}},
      {{{kBody, 15, 99, 0, 20}, {kBody, 16, 0, 1, 20}}, {"5"}, 0, 16, {}},  // a stray attacker never qualifies
      {{{kBody, 17, 0, 1, 21}}, {"5"}, 0, -1, {}},
      {{{kBody, 13, 6, 0, 0}}, {"5", "600"}, 1, -1, {"barrier 600"}},
      {{{kBody, 13, 6, 0, 0}}, {"5", "600"}, 0, 13, {"barrier 600"}},
      {{{kBody, 13, 6, 0, 0}}, {"5", "600", "1"}, 1, 13, {}},
      {{}, {"5", "600"}, 1, -1, {}},
  };
  for (const Case& c : cases) {
    received(c.hits);
    barrier = c.barrier;
    local(5, 0);
    EXPECT_EQ(command(ssXcmd_CheckAtkHitMARIBEL, c.args), 1u);
    EXPECT_EQ(local(5), c.motion) << c.hits.size() << " " << c.args.size();
    EXPECT_EQ(lines, c.calls) << c.hits.size() << " " << c.args.size();
  }
  // Each hit looked at takes its units from the frame's share: a search the share ends leaves
  // the variable as it is; the next frame's share finds the hit.
  received({});
  work_share_open(kWorkShareUnits);
  EXPECT_EQ(command(ssXcmd_CheckAtkHitMARIBEL, {"5"}), 1u);
  const uint64_t besides = kWorkShareUnits - work_share_left();  // its argument read
  received({{kArm, 11, 6, 0, 0}, {kBody, 12, 7, 0, 0}, {kBody, 13, 6, 0, 0}});
  local(5, 77);
  work_share_open(besides + 1);
  EXPECT_EQ(command(ssXcmd_CheckAtkHitMARIBEL, {"5"}), 1u);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(local(5), 77);
  work_share_reset_for_tests();
  EXPECT_EQ(command(ssXcmd_CheckAtkHitMARIBEL, {"5"}), 1u);
  EXPECT_EQ(local(5), 13);
}

// The search of a part's hit record takes a word's units an entry, over both lists of a scene:
// a share that ends before the part's entry leaves the variable as it is.
TEST_F(HitQueryTest, TheShareEndsTheSearchOfAPartsHitRecord) {
  constexpr uint64_t kWord = monster_commands::kAttackObjectWordUnits;
  // What the command takes besides its search (its arguments read): a search of empty lists.
  hit_data(kBankKindScene, {}, {});
  work_share_open(kWorkShareUnits);
  EXPECT_EQ(command(ssXcmd_GetAtkHitInfoID, {"9", "3"}), 1u);
  const uint64_t besides = kWorkShareUnits - work_share_left();
  hit_data(kBankKindScene, {1, 2}, {3, 9});
  struct Case {
    uint64_t words;
    int32_t id;  // 77: left as it was
  };
  for (const Case& c : {Case{3, 77}, Case{4, 1}}) {
    SCOPED_TRACE(c.words);
    local(3, 77);
    work_share_open(besides + c.words * kWord);
    EXPECT_EQ(command(ssXcmd_GetAtkHitInfoID, {"9", "3"}), 1u);
    EXPECT_EQ(work_share_spent(), c.words < 4);
    work_share_reset_for_tests();
    EXPECT_EQ(local(3), c.id);
  }
}

TEST_F(HitQueryTest, FootMaterialIsASignedByte) {
  constexpr GuestAddr kPolygon = 0x00450000;
  mem_write8(kPolygon + 411, 0xF0);
  mem_write32(character::record(4) + character::kFloorContact, kPolygon);
  EXPECT_EQ(command(ssXcmd_GetCharFootEndMaterial, {"4", "6"}), 1u);
  EXPECT_EQ(local(6), -16);
  mem_write8(kPolygon + 411, 7);
  EXPECT_EQ(command(ssXcmd_GetCharFootEndMaterial, {"4", "6"}), 1u);
  EXPECT_EQ(local(6), 7);
  for (const char* chr : {"3", "35", "-1"}) {
    local(6, 0);
    EXPECT_EQ(command(ssXcmd_GetCharFootEndMaterial, {chr, "6"}), 1u);
    EXPECT_EQ(local(6), -1) << chr;
  }
}

}  // namespace
}  // namespace gm3::game
