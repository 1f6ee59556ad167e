/*
 * Drives the boss battle script commands against guest memory and compares the bytes they leave.
 * The fixture lays out three part tables, a chain-record list and the case table; start() then
 * opens a battle, and the chain, warp and hit-back commands fill the record that pBossInfo points
 * to. Battle start therefore comes first in a test, except where the refusal without a battle is
 * itself checked. Most tests take memory from a heap double that fills blocks with a known byte,
 * so a field left alone can be told from a cleared one; the last test counts blocks on the real
 * heap.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/item_boss_commands/boss_commands.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/heap_double.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace boss_info;
constexpr int32_t kBossBank = 12, kPlayerBank = 10, kPlayer = 0;
constexpr GuestAddr kBossParts = 0x00700000, kPlayerParts = 0x00740000, kScriptParts = 0x00780000;
constexpr GuestAddr kDataTable = 0x00800000, kChainList = 0x00801000, kChainRecs = 0x00802000;
constexpr GuestAddr kHeapArea = 0x00600000;
// As a word this reads 0xA5A5A5A5, which no expected value equals, so an unwritten field cannot
// pass for a cleared one.
constexpr uint8_t kFill = 0xA5;
// The attach part sits at a different index in each table, so a lookup in the wrong model, or an
// index carried over from the other, shows up in the address.
constexpr uint32_t kBossAttachPart = 3, kPlayerAttachPart = 6;

GuestAddr part(GuestAddr table, uint32_t n) { return model_parts::record(table, n); }
int32_t s32(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
// Read anew at each call, since a battle start stores a new address in pBossInfo.
GuestAddr rec() { return pBossInfo.get(); }

// SetUp prepares the models and character slots but starts no battle; a test does that with
// start().
class BossCommandsTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    test::put_guest_string(boss_commands::kAttachPartName, "chainroot");
    // The key comes from the game's own hash, so it equals what the commands look for when they
    // search a model for the attach part.
    call_game_args(&ctx, ahGetHash, boss_commands::kAttachPartName);
    const uint64_t key = ctx.r64(kV0);
    // Ten parts make indexes 0 to 9 valid, and the tests use both ends.
    for (GuestAddr t : {kBossParts, kPlayerParts, kScriptParts}) mem_write16(t + model_parts::kPartCount, 10);
    mem_write64(part(kBossParts, kBossAttachPart) + model_part::kNameKey, key);
    mem_write64(part(kPlayerParts, kPlayerAttachPart) + model_part::kNameKey, key);
    pModelPartsHeader.set(kBossBank, kBossParts);
    pModelPartsHeader.set(kPlayerBank, kPlayerParts);
    pModelPartsHeader.set(kBank, kScriptParts);
    All_table_TBL.set(kBank, kDataTable);
    // The word at +160 of the bank's data table leads to the chain-record list; one test points it
    // at a much longer list.
    mem_write32(kDataTable + 160, kChainList);
    Player_BankID = kPlayer;
    mem_write16(character::record(kPlayer) + character::kShapeBank, kPlayerBank);
    // Every slot a boss can take shares the boss bank, so each kind finds the same attach part
    // whichever slot it opens.
    for (uint32_t slot : {2u, 3u, 4u, 5u, 6u, 32u})
      mem_write16(character::record(slot) + character::kShapeBank, kBossBank);
    // The case table: kinds 0..7 open slots 2, 3, 4, 4, 6, 5, 32 and no case.
    const uint32_t cases[8] = {0, 2, 4, 4, 6, 8, 10, 11};
    // Each entry is a code address made from a case number: kind 4 has case 6 and gets 0x018E34BC
    // + 24 = 0x018E34D4. Kinds 2 and 3 share case 4 and hence slot 4.
    for (uint32_t k = 0; k < 8; ++k) mem_write32(0x01936CC0 + 4 * k, 0x018E34BC + 4 * cases[k]);
  }
  // The real work heap over a small area.
  void real_heap() {
    doubles.stub("fs_error", 0);
    call_game_args(&ctx, QelAllocInit, kHeapJunc, kJuncAllocArea, 0x10000, kHeapJuncLabel);
  }
  // Reads the count the real heap keeps, so it means something only after real_heap() has run.
  int32_t heap_blocks_in_use() const { return s32(kHeapJunc + kQelHeapUsedCount); }
  uint32_t start(int32_t kind) {
    return command(tiXcmd_BOSS_BattleStart, {std::to_string(kind)});
  }
  // The list {record with first word 4, record 7, record 4 again, 0}.
  static void chain_list() {
    // Part 4 comes twice so that a test can see which of two matching records wins. The records
    // lie 64 bytes apart, which puts part 7 at kChainRecs + 64 and the duplicate at kChainRecs +
    // 128.
    const int32_t firsts[3] = {4, 7, 4};
    for (uint32_t i = 0; i < 3; ++i) {
      mem_write32(kChainRecs + 64 * i, static_cast<uint32_t>(firsts[i]));
      mem_write32(kChainList + 4 * i, kChainRecs + 64 * i);
    }
    mem_write32(kChainList + 12, 0);
  }
};

// One row holds the expected outcome of a battle start for one kind; a name made of w and a number
// gives the byte offset in the record. The stages are eight words from +72, and rows with fewer
// stages end in zeros that must be written too, as the block does not start out zeroed.
struct SetUpRow {
  int32_t kind, slot, boss_hp, player_hp;
  uint32_t flags;
  int32_t a_max, special_max, b_max, c_base;
  int32_t stages[8];
  int32_t chain_add;
  uint8_t w142, w143, guard;
  float reach;
  int32_t w180[4];
  int32_t w216, w324, w328, modes, defense;
};

TEST_F(BossCommandsTest, SetUpOfEachBoss) {
  // Kinds 7, 9 and -1 expect exactly the values of kind 0, since a number without a case of its
  // own still opens slot 2. Kinds 2 and 3 both open slot 4 but differ in flags, stages and other
  // fields, so the slot alone does not decide the set-up.
  const SetUpRow rows[] = {
      {0, 2, 1750, 800, 0, 900, 12000, 1500, 0, {5400, 6300, 7200, 8100, 9000, 0, 0, 0}, 1500, 0, 2, 10, 100.0f,
       {0, 0, 0, 0}, 0, 1500, 0, 0, 0},
      {1, 3, 2400, 800, 0x2000, 600, 0, 900, 450, {5400, 6300, 7200, 8100, 9000, 0, 0, 0}, 1500, 4, 2, 15, 100.0f,
       {50, 75, 100, 125}, 0, 1500, 0, 1, 0},
      {2, 4, 2500, 800, 0x2004, 600, 9000, 3000, 600, {6300, 7200, 8100, 9000, 9000, 0, 0, 0}, 2100, 0, 2, 15,
       100.0f, {0, 0, 0, 0}, 0, 1500, 120, 3, 0},
      {3, 4, 2500, 800, 0x2000, 600, 0, 3000, 600, {4500, 5400, 6300, 7200, 9000, 0, 0, 0}, 0, 0, 2, 20, 100.0f,
       {0, 0, 0, 0}, 0, 1500, 120, 2, 0},
      {4, 6, 300, 800, 0, 0, 0, 0, 0, {1500, 1800, 2100, 2400, 2700, 3000, 3600, 4500}, 0, 0, 0, 0, 0.0f,
       {0, 0, 0, 0}, 0, 0, 0, 0, 0},
      {5, 5, 3000, 800, 0x4, 900, 13500, 6000, 900, {4500, 5400, 6300, 7200, 9000, 0, 0, 0}, 1500, 2, 2, 15, 100.0f,
       {0, 0, 0, 0}, 3000, 1500, 0, 4, 1},
      {6, 32, 6000, 1200, 0x4, 2400, 900, 1500, 0, {3900, 4500, 5100, 5700, 6300, 6900, 0, 0}, 1500, 0, 2, 8,
       100.0f, {0, 0, 0, 0}, 0, 1500, 0, 5, 2},
      {7, 2, 1750, 800, 0, 900, 12000, 1500, 0, {5400, 6300, 7200, 8100, 9000, 0, 0, 0}, 1500, 0, 2, 10, 100.0f,
       {0, 0, 0, 0}, 0, 1500, 0, 0, 0},
      {9, 2, 1750, 800, 0, 900, 12000, 1500, 0, {5400, 6300, 7200, 8100, 9000, 0, 0, 0}, 1500, 0, 2, 10, 100.0f,
       {0, 0, 0, 0}, 0, 1500, 0, 0, 0},
      {-1, 2, 1750, 800, 0, 900, 12000, 1500, 0, {5400, 6300, 7200, 8100, 9000, 0, 0, 0}, 1500, 0, 2, 10, 100.0f,
       {0, 0, 0, 0}, 0, 1500, 0, 0, 0},
  };
  // Every boss starts with the same six values at +156 to +176, which is why they are not a column
  // of the table.
  const float hit_backs[6] = {10.0f, 25.0f, 25.0f, 50.0f, 75.0f, 100.0f};
  // Fields no set-up writes (the heap block's bytes stay), besides the slot-only ones below.
  const uint32_t untouched[] = {4, 8, 56, 200, 220, 224, 248, 288, 292, 296, 300, 304, 308};
  for (const SetUpRow& w : rows) {
    test::GameDoubles d;
    // A new double per row puts the record back at kHeapArea with fresh fill bytes; otherwise a
    // value left by the previous boss could pass for one this start wrote.
    test::HeapDouble heap(d, kHeapArea, kFill);
    for (uint32_t s : {0u, static_cast<uint32_t>(w.slot)}) {
      // Two different values go in first, so a start that set only the hit points or only the
      // maximum would be seen, for the boss and the player alike.
      mem_write32(character::record(s) + character::kHp, 77);
      mem_write32(character::record(s) + character::kMaxHp, 99);
    }
    EXPECT_EQ(start(w.kind), 1u);
    const GuestAddr r = rec();
    ASSERT_EQ(r, kHeapArea) << w.kind;
    // 352 bytes end right after the word at +348, the last one compared below.
    EXPECT_EQ(d.calls_of("_QelAlloc")[0].a[1], 352u);
    EXPECT_EQ(d.calls_of("_QelAlloc")[0].a[2], 16u);
    const std::string k = "kind " + std::to_string(w.kind);
    EXPECT_EQ(mem_read8(r + kSlot), w.slot) << k;
    // Both fields must get the same number. Kind 6 gives the player 1200 where the other kinds
    // give 800.
    for (uint32_t f : {character::kHp, character::kMaxHp}) {
      EXPECT_EQ(s32(character::record(static_cast<uint32_t>(w.slot)) + f), w.boss_hp) << k;
      EXPECT_EQ(s32(character::record(kPlayer) + f), w.player_hp) << k;
    }
    EXPECT_EQ(mem_read32(r + 12), w.flags) << k;
    EXPECT_EQ(s32(r + 20), w.a_max) << k;
    EXPECT_EQ(s32(r + 28), w.special_max) << k;
    EXPECT_EQ(s32(r + 36), w.b_max) << k;
    EXPECT_EQ(s32(r + 44), w.c_base) << k;
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(s32(r + 72 + 4 * i), w.stages[i]) << k << " stage " << i;
    EXPECT_EQ(s32(r + 104), w.chain_add) << k;
    EXPECT_EQ(mem_read8(r + 142), w.w142) << k;
    EXPECT_EQ(mem_read8(r + 143), w.w143) << k;
    EXPECT_EQ(mem_read8(r + 148), w.guard) << k;
    EXPECT_EQ(mem_read_f32(r + 152), w.reach) << k;
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(mem_read_f32(r + 156 + 4 * i), hit_backs[i]) << k;
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(s32(r + 180 + 4 * i), w.w180[i]) << k;
    EXPECT_EQ(s32(r + 216), w.w216) << k;
    EXPECT_EQ(s32(r + 324), w.w324) << k;
    EXPECT_EQ(s32(r + 328), w.w328) << k;
    for (uint32_t f : {332u, 336u, 340u, 344u}) EXPECT_EQ(s32(r + f), w.modes) << k << " +" << f;
    EXPECT_EQ(s32(r + 348), w.defense) << k;
    // The slot-only fields, else the heap's bytes.
    EXPECT_EQ(mem_read8(r + 149), w.slot == 3 ? 15u : kFill) << k;
    // Only the boss in slot 5 writes +52, and only the one in slot 32 writes +312; for the rest
    // the fill must survive.
    EXPECT_EQ(mem_read32(r + 52), w.slot == 5 ? 150u : 0xA5A5A5A5u) << k;
    EXPECT_EQ(mem_read32(r + 312), w.slot == 32 ? float_bits(420.0f) : 0xA5A5A5A5u) << k;
    for (uint32_t f : untouched) EXPECT_EQ(mem_read32(r + f), 0xA5A5A5A5u) << k << " +" << f;
    // Every field the start clears, +60 included.
    for (uint32_t f : {16u, 24u, 32u, 40u, 48u, 60u, 64u, 68u, 108u, 112u, 116u, 120u, 124u, 128u, 132u, 136u, 196u,
                       204u, 208u, 212u, 232u, 236u, 240u, 252u, 256u, 260u, 264u, 268u, 272u, 316u, 320u})
      EXPECT_EQ(mem_read32(r + f), 0u) << k << " +" << f;
    // These are checked as single bytes because +142 and +143 share a word with +140 and +141 but
    // take their values from the row.
    for (uint32_t f : {140u, 141u, 144u, 145u, 146u, 147u}) EXPECT_EQ(mem_read8(r + f), 0u) << k << " +" << f;
  }
}

// The cleared ranges are 60 to 69 and 105 to 109. One event on either side of each is set as well,
// so a range that runs one too far at either end fails.
TEST_F(BossCommandsTest, StartClearsTheChainEventsOnly) {
  test::HeapDouble heap(doubles, kHeapArea, kFill);
  for (int32_t n = 59; n <= 70; ++n) set_event(n, true);
  for (int32_t n = 104; n <= 110; ++n) set_event(n, true);
  start(0);
  for (int32_t n = 59; n <= 70; ++n) EXPECT_EQ(event(n), n == 59 || n == 70) << n;
  for (int32_t n = 104; n <= 110; ++n) EXPECT_EQ(event(n), n == 104 || n == 110) << n;

  // The second start checks the calls themselves: fifteen removals in ascending order, each with
  // the arguments 1 and 0 after the event number.
  record("ssTrigRemoveEvent", 3);
  start(0);
  Lines expected;
  for (int n = 60; n <= 69; ++n) expected.push_back("ssTrigRemoveEvent " + std::to_string(n) + " 1 0");
  for (int n = 105; n <= 109; ++n) expected.push_back("ssTrigRemoveEvent " + std::to_string(n) + " 1 0");
  EXPECT_EQ(lines, expected);
}

TEST_F(BossCommandsTest, AttachPointOfTheBoss) {
  test::HeapDouble heap(doubles, kHeapArea, kFill);
  start(0);
  // Part 3 lies at 64 + 3 * 896 = 64 + 2688 in its table, and the attach point at +240 in the
  // part. The sum is spelled out so that the check does not rest on the part() helper.
  EXPECT_EQ(mem_read32(rec() + kAnchor1), kBossParts + 64 + 2688 + 240);
  // A boss model without the part: the address the game computes for index -1, logged.
  mem_write64(part(kBossParts, kBossAttachPart) + model_part::kNameKey, 0);
  test::LogCapture log;
  start(0);
  // Index -1 gives 64 - 896 = -832, so with the +240 the stored address lies 592 bytes below the
  // table.
  EXPECT_EQ(mem_read32(rec() + kAnchor1), kBossParts + 64 - 896 + 240);
  EXPECT_EQ(log.count("no chain attach part"), 1);
}

TEST_F(BossCommandsTest, NoRoomForTheRecord) {
  test::HeapDouble heap(doubles, kHeapArea, kFill);
  // Request 0 is the one for the battle record. The stale pointer set next must be replaced by 0,
  // since that is how the commands further down tell that no battle is running.
  heap.fail_request(0);
  pBossInfo = 0x1234;
  mem_write32(character::record(kPlayer) + character::kHp, 5);
  test::LogCapture log;
  EXPECT_EQ(start(0), 1u);
  EXPECT_EQ(pBossInfo.get(), 0u);
  EXPECT_EQ(log.count("boss battle: no room for the battle record"), 1);
  // Hit points still at 5 show that the set-up stops at the refusal, before it touches the player.
  EXPECT_EQ(s32(character::record(kPlayer) + character::kHp), 5);
  // The set commands outside a battle write nothing and finish.
  const std::vector<std::pair<GuestFn, std::vector<std::string>>> sets = {
      {tiXcmd_BOSS_SetChain, {"1", "2", "3"}},
      {tiXcmd_BOSS_SetChain_Maribel, {"1", "2", "3"}},
      {tiXcmd_BOSS_SetWarp, {"1", "2"}},
      {tiXcmd_BOSS_SetHitBacks, {"1", "2", "3", "4", "5", "6"}}};
  for (const auto& [fn, args] : sets) EXPECT_EQ(command(fn, args, kBank), 1u);
  EXPECT_EQ(log.count("no boss battle is running"), 4);
  // The one call counted is the refused request itself; the set commands never got as far as
  // asking for an array.
  EXPECT_EQ(doubles.calls_of("_QelAlloc").size(), 1u);
  // A field store through a null record would land in the first 352 bytes of guest memory, so
  // these must all still be zero.
  for (GuestAddr a = 0; a < 352; a += 4) EXPECT_EQ(mem_read32(a), 0u) << a;
}

TEST_F(BossCommandsTest, BossChains) {
  test::HeapDouble heap(doubles, kHeapArea, kFill);
  start(0);
  chain_list();
  // The battle start made a heap call of its own, so the calls are emptied to leave only those of
  // the chain command.
  doubles.clear_calls();
  // The arguments are a count and then pairs: 3, then (4, 5), (7, 8) and (9, 1). The first number
  // of a pair picks both the chain record and the entry in kEndPoints1, the second picks the entry
  // in kThirdTable1.
  EXPECT_EQ(command(tiXcmd_BOSS_SetChain, {"3", "4", "5", "7", "8", "9", "1"}, kBank), 1u);
  const GuestAddr r = rec();
  EXPECT_EQ(mem_read8(r + kChainSetSize1), 3u);
  EXPECT_EQ(s32(r + kChainBank1), kBank);
  std::vector<uint32_t> sizes;
  for (const auto& c : doubles.calls_of("_QelAlloc")) sizes.push_back(c.a[1]);
  // Three entries need three arrays of 3 * 4 = 12 bytes for addresses and one array of 3
  // single-byte flags.
  EXPECT_EQ(sizes, (std::vector<uint32_t>{12, 12, 12, 3}));
  const GuestAddr recs = mem_read32(r + kChainRecords1), pos_a = mem_read32(r + kEndPoints1),
                  pos_b = mem_read32(r + kThirdTable1), states = mem_read32(r + kChainBytes1);
  // The earlier of the two records of part 4; part 9 has none and its entry keeps the heap's bytes.
  EXPECT_EQ(mem_read32(recs), kChainRecs);
  EXPECT_EQ(mem_read32(recs + 4), kChainRecs + 64);
  EXPECT_EQ(mem_read32(recs + 8), 0xA5A5A5A5u);
  const uint32_t a_parts[3] = {4, 7, 9}, b_parts[3] = {5, 8, 1};
  for (uint32_t i = 0; i < 3; ++i) {
    // Chain points are taken at +688 of a part, unlike the warp and attach points at +240.
    EXPECT_EQ(mem_read32(pos_a + 4 * i), part(kScriptParts, a_parts[i]) + 688) << i;
    EXPECT_EQ(mem_read32(pos_b + 4 * i), part(kScriptParts, b_parts[i]) + 688) << i;
    EXPECT_EQ(mem_read8(states + i), 0u) << i;
  }
  // The player's set is left alone.
  EXPECT_EQ(mem_read8(r + kChainSetSize2), 0u);
  // The start cleared kChainRecords2 but did not write kAnchor2, so one must read 0 and the other
  // the fill bytes.
  EXPECT_EQ(mem_read32(r + kChainRecords2), 0u);
  EXPECT_EQ(mem_read32(r + kAnchor2), 0xA5A5A5A5u);

  // A count of 0 writes the count alone.
  doubles.clear_calls();
  EXPECT_EQ(command(tiXcmd_BOSS_SetChain, {"0"}, kBank), 1u);
  EXPECT_EQ(mem_read8(r + kChainSetSize1), 0u);
  // The arrays of the previous set stay in place, so a reader must go by the count and not by the
  // pointers.
  EXPECT_EQ(mem_read32(r + kChainRecords1), recs);
  EXPECT_TRUE(doubles.calls_of("_QelAlloc").empty());
}

// The chain-record list runs to its 0 word however long: the record of part 4 after 70,000
// records of part 1 is found.
TEST_F(BossCommandsTest, ALongChainListIsSearchedToItsEnd) {
  constexpr uint32_t kMany = 70000;
  constexpr GuestAddr kLong = 0x00900000;
  test::HeapDouble heap(doubles, kHeapArea, kFill);
  start(0);
  mem_write32(kChainRecs, 1);
  mem_write32(kChainRecs + 64, 4);
  // One shared record stands behind all 70,000 entries, so only the list grows, to 280,000 bytes
  // before the matching entry.
  for (uint32_t i = 0; i < kMany; ++i) mem_write32(kLong + 4 * i, kChainRecs);
  mem_write32(kLong + 4 * kMany, kChainRecs + 64);
  mem_write32(kDataTable + 160, kLong);
  EXPECT_EQ(command(tiXcmd_BOSS_SetChain, {"1", "4", "5"}, kBank), 1u);
  EXPECT_EQ(mem_read32(mem_read32(rec() + kChainRecords1)), kChainRecs + 64);

  // Each pair looks its part up in the list, word by word from the frame's work share: a share
  // that ends inside the list leaves that pair's record as the heap gave it, the set whole.
  work_share_open(4 * kMany / 2);
  // The share is 140,000 units, and both pairs name part 4, whose entry comes last in the list, so
  // neither search gets there.
  EXPECT_EQ(command(tiXcmd_BOSS_SetChain, {"2", "4", "5", "4", "5"}, kBank), 1u);
  EXPECT_TRUE(work_share_spent());
  const GuestAddr recs = mem_read32(rec() + kChainRecords1);
  EXPECT_EQ(mem_read8(rec() + kChainSetSize1), 2u);
  EXPECT_EQ(mem_read32(recs), 0xA5A5A5A5u);
  EXPECT_EQ(mem_read32(recs + 4), 0xA5A5A5A5u);
  // Opens a share of the default size again, so that nothing after this runs on the spent one.
  work_share_open();
}

// A count far past what the set's byte holds still has its flags cleared, all of them, the
// clearing taken from the frame's work share last, a unit each 8 bytes; a share that cannot
// give it leaves the flags as the heap gave them (the rest of the set made).
TEST_F(BossCommandsTest, ALargeCountsFlagsAreClearedFromTheShare) {
  constexpr uint32_t kCount = 70000;  // a flag block past 64 KiB
  struct Row {
    GuestFn fn;
    uint32_t count_field, states_field;
  };
  for (const Row& row : {Row{tiXcmd_BOSS_SetChain, kChainSetSize1, kChainBytes1},
                         Row{tiXcmd_BOSS_SetChain_Maribel, kChainSetSize2, kChainBytes2}}) {
    SCOPED_TRACE(row.fn == tiXcmd_BOSS_SetChain ? "boss" : "player");
    // Set by pass 0 and read by passes 1 and 2, so it lives outside the pass loop and the passes
    // must run in this order.
    uint64_t whole = 0;  // what the command takes with the clearing
    for (const int pass : {0, 1, 2}) {
      SCOPED_TRACE(pass);
      test::HeapDouble heap(doubles, kHeapArea, kFill);
      // The battle is opened before the share, so that its own cost does not enter the
      // measurement.
      start(0);
      chain_list();
      // Pass 0 measures the whole; pass 1 gives it all, pass 2 a unit less.
      const uint64_t given = pass == 0 ? kWorkShareUnits : whole - (pass == 2 ? 1 : 0);
      work_share_open(given);
      EXPECT_EQ(command(row.fn, {std::to_string(kCount), "4", "5"}, kBank), 1u);
      const bool spent = work_share_spent();
      if (pass == 0) whole = given - work_share_left();
      EXPECT_EQ(spent, pass == 2);
      const GuestAddr r = rec(), states = mem_read32(r + row.states_field);
      ASSERT_NE(states, 0u);
      // The count field keeps only the low byte, 70,000 - 273 * 256 = 112, while the flag block
      // has the full 70,000 bytes.
      EXPECT_EQ(mem_read8(r + row.count_field), kCount & 0xFF);
      const uint8_t want = spent ? kFill : 0;
      // The samples include the first byte past 64 KiB and the very last one. With one unit
      // missing even flag 0 keeps its fill byte, so the clearing is paid for as a whole and not
      // piece by piece.
      for (uint32_t i : {0u, 1u, 4095u, 65536u, kCount - 1}) EXPECT_EQ(mem_read8(states + i), want) << i;
      work_share_open();
    }
    // At 8 bytes a unit the flags alone take 70,000 / 8 = 8,750 units; a smaller total would mean
    // they were cleared without being paid for.
    EXPECT_GE(whole, kCount / 8);
  }
}

TEST_F(BossCommandsTest, PlayerChainsAndTheirAttachPoint) {
  test::HeapDouble heap(doubles, kHeapArea, kFill);
  start(0);
  chain_list();
  // The pairs are (7, 8) and (4, 5), the reverse of the list's order, so entry 0 must hold the
  // second record and entry 1 the first: entries follow the arguments, not the list.
  EXPECT_EQ(command(tiXcmd_BOSS_SetChain_Maribel, {"2", "7", "8", "4", "5"}, kBank), 1u);
  const GuestAddr r = rec();
  EXPECT_EQ(mem_read8(r + kChainSetSize2), 2u);
  EXPECT_EQ(s32(r + kChainBank2), kBank);
  // This command also stores the attach point of the player's model, found at part 6; the boss's
  // chain command leaves kAnchor2 alone.
  EXPECT_EQ(mem_read32(r + kAnchor2), part(kPlayerParts, kPlayerAttachPart) + 240);
  const GuestAddr recs = mem_read32(r + kChainRecords2);
  EXPECT_EQ(mem_read32(recs), kChainRecs + 64);
  EXPECT_EQ(mem_read32(recs + 4), kChainRecs);
  EXPECT_EQ(mem_read32(mem_read32(r + kEndPoints2) + 4), part(kScriptParts, 4) + 688);
  EXPECT_EQ(mem_read32(mem_read32(r + kThirdTable2)), part(kScriptParts, 8) + 688);
  EXPECT_EQ(mem_read8(mem_read32(r + kChainBytes2) + 1), 0u);
  EXPECT_EQ(mem_read8(r + kChainSetSize1), 0u);
}

TEST_F(BossCommandsTest, ChainAndWarpGuards) {
  test::HeapDouble heap(doubles, kHeapArea, kFill);
  start(0);
  chain_list();
  const GuestAddr r = rec();
  test::LogCapture log;
  doubles.clear_calls();
  // A bank outside the tables, or one without a data table: nothing written.
  EXPECT_EQ(command(tiXcmd_BOSS_SetChain, {"2", "4", "5", "7", "8"}, 90), 1u);
  EXPECT_EQ(command(tiXcmd_BOSS_SetWarp, {"1", "4"}, -1), 1u);
  All_table_TBL.set(kBank, 0);
  EXPECT_EQ(command(tiXcmd_BOSS_SetChain_Maribel, {"2", "4", "5", "7", "8"}, kBank), 1u);
  // The table entry is put back at once, as the steps that follow use the same bank.
  All_table_TBL.set(kBank, kDataTable);
  EXPECT_EQ(log.count("nothing done"), 3);
  EXPECT_EQ(mem_read8(r + kChainSetSize1), 0u);
  EXPECT_EQ(mem_read8(r + kChainSetSize2), 0u);
  EXPECT_EQ(mem_read32(r + kWarpCount), 0u);
  EXPECT_TRUE(doubles.calls_of("_QelAlloc").empty());
  // A negative count takes nothing from the heap and walks nothing.
  EXPECT_EQ(command(tiXcmd_BOSS_SetChain, {"-2", "4", "5"}, kBank), 1u);
  EXPECT_EQ(command(tiXcmd_BOSS_SetWarp, {"-3", "4"}, kBank), 1u);
  EXPECT_TRUE(doubles.calls_of("_QelAlloc").empty());
  EXPECT_EQ(mem_read32(r + kChainRecords1), 0u);
  EXPECT_EQ(mem_read32(r + kWarpBlock), 0u);
  // The warp count is stored as given even when it is negative, so -3 is what a reader finds
  // there.
  EXPECT_EQ(s32(r + kWarpCount), -3);
  // An array the heap refuses is logged and nothing goes through it; the later arrays still come.
  heap.fail_request(1);
  // Requests are numbered from the making of the heap double, so 0 was the battle record and 1 is
  // the first array asked for here; clearing the recorded calls does not start the numbers again.
  EXPECT_EQ(command(tiXcmd_BOSS_SetChain, {"1", "4", "5"}, kBank), 1u);
  EXPECT_EQ(mem_read32(r + kChainRecords1), 0u);
  EXPECT_NE(mem_read32(r + kEndPoints1), 0u);
  EXPECT_EQ(mem_read32(mem_read32(r + kEndPoints1)), part(kScriptParts, 4) + 688);
  EXPECT_EQ(log.count("no room for 1 entries"), 1);
}

TEST_F(BossCommandsTest, WarpPointsAndHitBacks) {
  test::HeapDouble heap(doubles, kHeapArea, kFill);
  start(0);
  const GuestAddr r = rec();
  doubles.clear_calls();
  // The arguments are a count and then one part number per point. Part 0 is a valid part here and
  // not an end mark.
  EXPECT_EQ(command(tiXcmd_BOSS_SetWarp, {"3", "2", "9", "0"}, kBank), 1u);
  EXPECT_EQ(s32(r + kWarpCount), 3);
  ASSERT_EQ(doubles.calls_of("_QelAlloc").size(), 1u);
  EXPECT_EQ(doubles.calls_of("_QelAlloc")[0].a[1], 12u);
  EXPECT_EQ(doubles.calls_of("_QelAlloc")[0].a[2], 4u);
  const GuestAddr points = mem_read32(r + kWarpBlock);
  const uint32_t parts[3] = {2, 9, 0};
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(mem_read32(points + 4 * i), part(kScriptParts, parts[i]) + 240) << i;
  // A count of 0 still asks the heap, which refuses: no array.
  EXPECT_EQ(command(tiXcmd_BOSS_SetWarp, {"0"}, kBank), 1u);
  EXPECT_EQ(s32(r + kWarpCount), 0);
  // The old pointer is replaced by 0, whereas a chain count of 0 keeps the old arrays and makes no
  // request.
  EXPECT_EQ(mem_read32(r + kWarpBlock), 0u);
  EXPECT_EQ(doubles.calls_of("_QelAlloc").size(), 2u);

  // All six texts are exact in binary, so comparing bit patterns needs no allowance for rounding.
  EXPECT_EQ(command(tiXcmd_BOSS_SetHitBacks, {"1.5", "2.25", "-3", "0.125", "1000", "6"}, kBank), 1u);
  const float want[6] = {1.5f, 2.25f, -3.0f, 0.125f, 1000.0f, 6.0f};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(mem_read32(r + kPushBack + 4 * i), float_bits(want[i])) << i;
}

TEST_F(BossCommandsTest, WarpPointsEndWhereTheShareEnds) {
  test::HeapDouble heap(doubles, kHeapArea, kFill);
  start(0);
  const GuestAddr r = rec();
  // atoi stands in without taking: the points alone take from the share.
  doubles.stub("atoi", [](Ctx* c, test::RecordedCall&) {
    c->set_v0(static_cast<uint32_t>(std::atoi(test::guest_bytes(c->a0(), 16).c_str())));
  });
  struct Case {
    uint64_t share;
    uint32_t points_stored;
  };
  // A point is paid for in full before it is stored: twice the price less one unit buys one point,
  // not two. With no share at all the array is still made and the count is still 3, so the count
  // does not tell how many entries were filled in.
  const Case cases[] = {{0, 0}, {2 * boss_commands::kWarpPointUnits - 1, 1}, {2 * boss_commands::kWarpPointUnits, 2},
                        {kWorkShareUnits, 3}};
  const uint32_t parts[3] = {2, 9, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    work_share_open(c.share);
    EXPECT_EQ(command(tiXcmd_BOSS_SetWarp, {"3", "2", "9", "0"}, kBank), 1u);
    EXPECT_EQ(work_share_spent(), c.points_stored < 3);
    EXPECT_EQ(s32(r + kWarpCount), 3);
    const GuestAddr points = mem_read32(r + kWarpBlock);
    ASSERT_NE(points, 0u);
    // The points not reached are left as the heap gave them.
    for (uint32_t i = 0; i < 3; ++i)
      EXPECT_EQ(mem_read32(points + 4 * i), i < c.points_stored ? part(kScriptParts, parts[i]) + 240 : 0x01010101u * kFill) << i;
  }
  work_share_open();
}

TEST_F(BossCommandsTest, BattleEndReturnsEveryBlock) {
  // The real heap is used because its own count of blocks in use is what this test goes by.
  real_heap();
  chain_list();
  EXPECT_EQ(start(5), 1u);
  EXPECT_EQ(command(tiXcmd_BOSS_SetChain, {"2", "4", "5", "7", "8"}, kBank), 1u);
  EXPECT_EQ(command(tiXcmd_BOSS_SetChain_Maribel, {"1", "7", "8"}, kBank), 1u);
  EXPECT_EQ(command(tiXcmd_BOSS_SetWarp, {"2", "1", "2"}, kBank), 1u);
  EXPECT_EQ(command(tiXcmd_BOSS_SetHitBacks, {"1", "2", "3", "4", "5", "6"}, kBank), 1u);
  // One battle record, four arrays for each of the two chain sets and one warp array make 10; the
  // hit-back values are stored in the record and take no block.
  EXPECT_EQ(heap_blocks_in_use(), 1 + 4 + 4 + 1);
  EXPECT_EQ(command(tiXcmd_BOSS_BattleEnd, {}, kBank), 1u);
  EXPECT_EQ(heap_blocks_in_use(), 0);
  // With the pointer cleared, the second end below finds no battle and does not return the same
  // blocks twice.
  EXPECT_EQ(pBossInfo.get(), 0u);
  // Without a battle the end does nothing.
  EXPECT_EQ(command(tiXcmd_BOSS_BattleEnd, {}, kBank), 1u);
}

}  // namespace
}  // namespace gm3::game
