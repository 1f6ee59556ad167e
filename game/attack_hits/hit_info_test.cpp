/*
 * Exercises the records kept of a frame's hits: who struck which damage box or polygon, how
 * polygons wear, and how an attack id is turned into a model part. The fixture builds an attacking
 * character with two volumes, a struck character with two damage boxes and a scene with two
 * polygons. The helpers fill one shared request and hit point, call ssHit_information or
 * ssHit_informationScn, and the tests read the lists back from the hit data of each side. Records
 * pile up within a test, so the order of hits matters: the first one decides most fields. The last
 * tests shrink the work share or the room of a list to see hits and searches refused.
 */
#include <gtest/gtest.h>

#include "game/attack_hits/attack_steps.h"
#include "game/attack_hits/attack_test_support.h"
#include "runtime/core/work_share.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using test::AttackWorld;
using test::expect_v4;
using test::put_v4;
using test::V4;
namespace rq = attack_request;
namespace hd = hit_data;
namespace ho = hit_object;
namespace atk = atk_hit_data;
namespace ai = atk_hit_info;
namespace di = dmg_hit_info;
namespace si = scn_hit_info;

constexpr GuestAddr kArena = 0x00800000;
constexpr GuestAddr kRequest = 0x00780000;
// Only 32 bytes past the request, so the request's fields have to fit below it.
constexpr GuestAddr kPoint = 0x00780020;

// Targets and attackers are signed halfwords in which -1 stands for none; a plain mem_read16 would
// give 65535.
int16_t s16(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }

class HitInfo : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // The refusal of a full list is logged once until reset, so an earlier test could otherwise
    // use up the message that a later one counts.
    attack::reset_reports_for_tests();
    attacker = world.char_bank(31);
    // Model part 2 with attack id 5, and below it part 3 with id 6; the lookup test relies on
    // these pairs.
    e1 = world.add_attack(attacker, world.attack_volume({{0, 0, 0, 1}}, 2, 5, 20));
    e2 = world.add_attack(attacker, world.attack_volume({{0, 0, 0, 1}}, 3, 6, 20));
    target = world.char_bank(43);
    v1 = world.damage_box(target, {0, 0, 0, 1}, {1, 1, 1, 0});
    v2 = world.damage_box(target, {0, 0, 0, 1}, {1, 1, 1, 0});
    room = world.scene_bank(20);
    p1 = polygon(1);
    p2 = polygon(3);
    put_v4(kPoint, {1, 2, 3, 4});
    // Attacker 1 strikes target 3 with attack 0x105, whose high byte is set so that a cut to one
    // byte shows.
    request(1, 0x105, 3, 0, 300);
  }
  GuestAddr polygon(uint8_t material) {
    const GuestAddr p = world.damage_polygon(room, {{0, 0, 0, 1}, {1, 0, 0, 1}, {1, 0, 1, 1}, {0, 0, 1, 1}}, {0, 1, 0, 0}, 3);
    mem_write8(p + ho::kMaterial, material);
    // 100 marks a polygon that is never worn, so a test that wants wear has to set a lower value
    // itself.
    mem_write8(p + ho::kDurability, 100);
    return p;
  }
  // Rewrites the shared request for the calls that follow. Motion 7 and scene bank 20, the room's
  // own, are the same for every request.
  void request(int16_t who, uint16_t attack, int16_t whom, uint8_t kind, uint16_t rate) {
    mem_write16(kRequest + rq::kAttacker, static_cast<uint16_t>(who));
    mem_write16(kRequest + rq::kAttack, attack);
    mem_write16(kRequest + rq::kTarget, static_cast<uint16_t>(whom));
    mem_write16(kRequest + rq::kMotion, 7);
    mem_write16(kRequest + rq::kSceneBank, 20);
    mem_write8(kRequest + rq::kKind, kind);
    mem_write16(kRequest + rq::kDamageRate, rate);
  }
  // The struck side is always target. A nonzero by_char decides where the attack's record goes;
  // by_scene counts only when by_char is 0.
  void character_hit(GuestAddr volume, GuestAddr box, GuestAddr by_char, GuestAddr by_scene = 0) {
    call_game_args(&ctx, ssHit_information, kRequest, volume, box, target.hit, by_char, by_scene);
  }
  // With by_char 0 the attacking scene is not passed in: the routine takes its bank from the
  // request's attack field.
  void scene_hit(GuestAddr volume, GuestAddr p, GuestAddr by_char) {
    call_game_args(&ctx, ssHit_informationScn, kRequest, volume, p, room.hit, by_char, kPoint);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  // The array's address is read from the hit data on each call, so this follows a table that a
  // test has moved.
  static GuestAddr record(GuestAddr hit, uint32_t table, uint32_t bytes, uint32_t i) { return mem_read32(hit + table) + bytes * i; }

  AttackWorld world{kArena};
  test::HitWorld::CharBank attacker, target;
  test::HitWorld::Scene room;
  GuestAddr e1 = 0, e2 = 0, v1 = 0, v2 = 0, p1 = 0, p2 = 0;
};

TEST_F(HitInfo, CharacterHitsKeepTheFirstTargetOfAnAttackAndTheFirstAttackerOfABox) {
  character_hit(e1, v1, attacker.hit);
  // The attack's record is found with target 3 already in it, so it keeps v1 as the box struck,
  // while v2 still gets a record of its own on the target's side.
  character_hit(e1, v2, attacker.hit);
  ASSERT_EQ(mem_read32(attacker.hit + hd::kCharHitInfoCount0), 1u);
  const GuestAddr a = record(attacker.hit, hd::kCharHitInfoTable0, ai::kBytes, 0);
  EXPECT_EQ(mem_read32(a + ai::kVolume), e1);
  EXPECT_EQ(mem_read32(a + ai::kStruck), v1);
  EXPECT_EQ(s16(a + ai::kTarget), 3);
  EXPECT_EQ(mem_read8(a + ai::kFromScene), 0);
  EXPECT_EQ(mem_read32(a + ai::kMaterials), 0u);
  ASSERT_EQ(mem_read32(target.hit + hd::kCharHitInfoCount1), 2u);
  const GuestAddr d = record(target.hit, hd::kCharHitInfoTable1, di::kBytes, 0);
  EXPECT_EQ(mem_read32(d + di::kVolume), v1);
  EXPECT_EQ(s16(d + di::kMotion), 7);
  EXPECT_EQ(s16(d + di::kAttacker), 1);
  EXPECT_EQ(mem_read8(d + di::kKind), 0);
  // The box's record holds one byte of the attack, the low one of 0x105.
  EXPECT_EQ(mem_read8(d + di::kAttack), 0x05);
  EXPECT_EQ(mem_read32(d + di::kBytes + di::kVolume), v2);

  // A second attacker on the same box: its own attack record, the box keeps attacker 1.
  request(2, 6, 3, 0, 300);
  // e2 is a new key in the attacker's list and is appended; v1 is already listed on the target's
  // side, so nothing there is written.
  character_hit(e2, v1, attacker.hit);
  EXPECT_EQ(mem_read32(attacker.hit + hd::kCharHitInfoCount0), 2u);
  EXPECT_EQ(mem_read32(target.hit + hd::kCharHitInfoCount1), 2u);
  EXPECT_EQ(s16(d + di::kAttacker), 1);
}

TEST_F(HitInfo, StruckPolygonsWearDownAndABrokenOneRecordsNothingForTheAttacker) {
  // The loss is power x rate / 1000, cut towards zero and then to a signed byte. 20 x 300 gives 6,
  // so 50 becomes 44; 5 would become -1, is stored as 0 and counts as broken. Reaching exactly 0
  // does not count as broken, and the attacker is still recorded.
  const struct {
    int8_t durability, power;
    uint16_t rate;
    int8_t left;
    bool attacker_recorded;
  } cases[] = {
      {100, 20, 300, 100, true},  // never worn
      {5, 20, 300, 0, false},     // 6000 / 1000 = 6: below 0
      {50, 20, 300, 44, true},
      {5, -50, 100, 10, true},    // a loss of -5
      {6, 20, 300, 0, true},      // worn to exactly 0
      {3, 127, 65535, 0, false},  // 8322 cut to a byte is -126: 129 has bit 7 set
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.durability) << " " << int(c.power) << " " << c.rate);
    // Emptying both lists makes each case start with an append to slot 0, so the counts below
    // speak for that case alone.
    mem_write32(room.hit + hd::kSceneHitInfoCount1, 0);
    mem_write32(attacker.hit + hd::kCharHitInfoCount0, 0);
    mem_write8(p1 + ho::kDurability, static_cast<uint8_t>(c.durability));
    mem_write8(e1 + atk::kPower, static_cast<uint8_t>(c.power));
    request(1, 0x105, 3, 0, c.rate);
    scene_hit(e1, p1, attacker.hit);
    EXPECT_EQ(static_cast<int8_t>(mem_read8(p1 + ho::kDurability)), c.left);
    ASSERT_EQ(mem_read32(room.hit + hd::kSceneHitInfoCount1), 1u);  // the polygon's record comes first
    EXPECT_EQ(mem_read32(attacker.hit + hd::kCharHitInfoCount0), c.attacker_recorded ? 1u : 0u);
  }
  // Slot 0 now holds the record of the last case, a polygon that broke: the break does not take
  // its record away.
  const GuestAddr s = record(room.hit, hd::kSceneHitInfoTable1, si::kBytes, 0);
  EXPECT_EQ(mem_read32(s + si::kPolygon), p1);
  expect_v4(s + si::kPoint, {1, 2, 3, 4});
  EXPECT_EQ(s16(s + si::kAttacker), 1);
  EXPECT_EQ(s16(s + si::kMotion), 7);
  EXPECT_EQ(mem_read8(s + si::kKind), 0);
  // A polygon's record keeps all 16 bits of the attack, unlike a damage box's record.
  EXPECT_EQ(mem_read16(s + si::kAttack), 0x105);
}

TEST_F(HitInfo, AnAttackGathersTheMaterialsItStrikesAndLaterTakesItsCharacterTarget) {
  scene_hit(e1, p1, attacker.hit);
  put_v4(kPoint, {9, 9, 9, 9});
  scene_hit(e1, p2, attacker.hit);
  // The attacker's record is still updated here, but or-ing in a material bit that is already set
  // changes nothing.
  scene_hit(e1, p2, attacker.hit);  // the polygon already recorded: no second record
  EXPECT_EQ(mem_read32(room.hit + hd::kSceneHitInfoCount1), 2u);
  ASSERT_EQ(mem_read32(attacker.hit + hd::kCharHitInfoCount0), 1u);
  const GuestAddr a = record(attacker.hit, hd::kCharHitInfoTable0, ai::kBytes, 0);
  // Materials 1 and 3 set bits 1 and 3, giving 2 + 8 = 10.
  EXPECT_EQ(mem_read32(a + ai::kMaterials), (1u << 1) | (1u << 3));
  // The second polygon adds only its material; the polygon struck and the hit point stay those of
  // the first, although kPoint has changed since.
  EXPECT_EQ(mem_read32(a + ai::kStruck), p1);
  expect_v4(a + ai::kPoint, {1, 2, 3, 4});
  EXPECT_EQ(mem_read8(a + ai::kFromScene), 1);
  // A character's attack that strikes a polygon has no target yet. The -1 is what lets the next
  // character hit fill it in, replacing the polygon as the thing struck.
  EXPECT_EQ(s16(a + ai::kTarget), -1);
  character_hit(e1, v2, attacker.hit);
  EXPECT_EQ(s16(a + ai::kTarget), 3);
  EXPECT_EQ(mem_read32(a + ai::kStruck), v2);
  EXPECT_EQ(mem_read32(a + ai::kMaterials), (1u << 1) | (1u << 3));

  // A scene bank's attack goes to that bank's records and names the scene bank tested.
  auto attacking = world.scene_bank(25);
  const GuestAddr e3 = world.add_attack(attacking, world.attack_volume({{0, 0, 0, 1}}, 1));
  // 25 in the attack field is the attacking scene's bank here, through which the routine finds the
  // list to write to.
  request(0, 25, -1, 1, 300);
  scene_hit(e3, p1, 0);
  ASSERT_EQ(mem_read32(attacking.hit + hd::kSceneHitInfoCount0), 1u);
  const GuestAddr b = record(attacking.hit, hd::kSceneHitInfoTable0, ai::kBytes, 0);
  // The request names no target (-1), so the 20 comes from its scene bank field.
  EXPECT_EQ(s16(b + ai::kTarget), 20);
  EXPECT_EQ(mem_read32(b + ai::kMaterials), 1u << 1);
  request(-1, 25, 3, 1, 300);
  character_hit(e3, v1, 0, attacking.hit);
  EXPECT_EQ(mem_read32(attacking.hit + hd::kSceneHitInfoCount0), 1u);
  EXPECT_EQ(s16(b + ai::kTarget), 20);  // a scene hit came first: its target stays
  // Index 1, because v2 was struck earlier in this test and holds slot 0. An attacker of -1 is
  // stored as it stands.
  EXPECT_EQ(s16(record(target.hit, hd::kCharHitInfoTable1, di::kBytes, 1) + di::kAttacker), -1);
}

TEST_F(HitInfo, TheModelPartOfAnAttackIdComesOnlyFromCharacterBanks) {
  // Id 7 belongs to neither volume, and bank 20 is a scene, which is turned away by its kind
  // before any id is compared.
  const struct {
    int32_t bank, id, part;
  } cases[] = {{31, 5, 2}, {31, 6, 3}, {31, 7, -1}, {20, 5, -1}, {90, 5, -1}, {-1, 5, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bank << " " << c.id);
    call_game_args(&ctx, ssHit_GetMaxIDFromAtkID, c.bank, c.id);
    EXPECT_EQ(ctx.v0_s32(), c.part);
  }
}

// A damaged attack list of 255 volumes, the most the count byte gives, with the id asked for
// only on the last: each volume looked at takes its cost from the frame's share. A small share
// is spent before the last is reached and finds none; the frame's share finds it.
TEST_F(HitInfo, TheSearchForAnAttackIdTakesFromTheFramesShare) {
  const GuestAddr list = world.alloc(4 * 256);
  // The same volume 254 times over, with id 6, so that each entry costs a look and none matches 9.
  for (uint32_t i = 0; i < 254; ++i) mem_write32(list + 4 * i, e2);
  mem_write32(list + 4 * 254, world.attack_volume({{0, 0, 0, 1}}, 1, 9));
  mem_write32(attacker.hit + hd::kAttackVolumes, list);
  mem_write8(attacker.hit + hd::kAttackCount, 255);
  // At 55 units a volume, 1,000 units pay for 18 of them (990); the whole list needs 255 x 55 =
  // 14,025.
  work_share_open(1'000);
  call_game_args(&ctx, ssHit_GetMaxIDFromAtkID, attacker.bank, 9);
  EXPECT_EQ(ctx.v0_s32(), -1);
  // Tells this -1 apart from the one for an id that no volume has.
  EXPECT_TRUE(work_share_spent());
  work_share_open();
  call_game_args(&ctx, ssHit_GetMaxIDFromAtkID, attacker.bank, 9);
  EXPECT_EQ(ctx.v0_s32(), 1);
  EXPECT_FALSE(work_share_spent());
}

TEST_F(HitInfo, AListNeverHoldsMoreRecordsThanItsBankHasVolumes) {
  test::LogCapture log;
  // The count of damage boxes is also the room of the list of struck boxes, so the second box
  // finds it full.
  mem_write8(target.hit + hd::kDamageCount, 1);  // two boxes struck, one counted
  character_hit(e1, v1, attacker.hit);
  character_hit(e1, v2, attacker.hit);
  EXPECT_EQ(mem_read32(target.hit + hd::kCharHitInfoCount1), 1u);
  // Read as -1: the search treats the list as empty, and the append refuses it and leaves the
  // count alone.
  mem_write32(attacker.hit + hd::kCharHitInfoCount0, 0xFFFFFFFFu);  // a count gone wrong
  character_hit(e2, v1, attacker.hit);
  EXPECT_EQ(mem_read32(attacker.hit + hd::kCharHitInfoCount0), 0xFFFFFFFFu);
  // Two appends are refused, but both lists share the log-once inside append, so a single line is
  // enough.
  EXPECT_GE(log.count("a hit is not recorded"), 1);
}

// A scene whose polygon hit records run to 300,000, all of another polygon: the search for the
// struck polygon's record takes its cost from the frame's share of work. A share that cannot
// give it ends the hit where it stands: nothing recorded, nothing worn, no second record of one
// polygon made; with the frame's share the record is appended.
TEST_F(HitInfo, ASearchThroughHundredsOfThousandsOfRecordsTakesFromTheFramesShare) {
  constexpr uint32_t kRecords = 300'000;
  constexpr GuestAddr kTable = 0x00A00000;
  // Room for exactly one record more than are listed, so the append at the end is not refused for
  // want of room.
  mem_write32(room.hit + hd::kDmgObjectCount, kRecords + 1);
  mem_write32(room.hit + hd::kSceneHitInfoTable1, kTable);
  mem_write32(room.hit + hd::kSceneHitInfoCount1, kRecords);
  // Keyed by p2, so a search for p1 has to compare every record before it can answer that there is
  // none.
  for (uint32_t i = 0; i < kRecords; ++i) mem_write32(kTable + si::kBytes * i + si::kPolygon, p2);
  // Below 100, so that a hit that went through would show as wear.
  mem_write8(p1 + ho::kDurability, 50);
  // The search asks for its whole cost at once, 300,000 x 3 = 900,000 units, so this share refuses
  // it before the first record is compared.
  work_share_open(100'000);
  scene_hit(e1, p1, attacker.hit);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(mem_read32(room.hit + hd::kSceneHitInfoCount1), kRecords);
  EXPECT_EQ(s16(p1 + ho::kDurability), 50);
  EXPECT_EQ(mem_read32(attacker.hit + hd::kCharHitInfoCount0), 0u);
  work_share_open();
  scene_hit(e1, p1, attacker.hit);
  EXPECT_EQ(mem_read32(room.hit + hd::kSceneHitInfoCount1), kRecords + 1);
  EXPECT_EQ(mem_read32(record(room.hit, hd::kSceneHitInfoTable1, si::kBytes, kRecords) + si::kPolygon), p1);
  EXPECT_EQ(mem_read32(attacker.hit + hd::kCharHitInfoCount0), 1u);
}

}  // namespace
}  // namespace gm3::game
