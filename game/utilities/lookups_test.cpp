#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/utilities/model_part.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kName = 0x01950000;
constexpr GuestAddr kTable = 0x01960000;
constexpr GuestAddr kMotions = 0x01970000;

class Lookups : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    for (int32_t c = 0; c < static_cast<int32_t>(kCharacterCount); ++c) {
      mem_write16(character_record(c) + kCharShapeBank, 0xFFFF);
      for (uint32_t i = 0; i < kCharBhvBankCount; ++i) mem_write16(character_record(c) + kCharBhvBank + 2 * i, 0xFFFF);
    }
  }
  // A bank of `rows` rows from `first`, loaded (state +k), or rows with another state.
  void bank(int32_t first, int32_t rows, const std::string& name, bool loaded = true) {
    for (int32_t k = 1; k <= rows; ++k) {
      const GuestAddr row = bank_info_row(first + k - 1);
      mem_write32(row + kBankState, static_cast<uint32_t>(loaded ? k : 0));
      mem_write32(row + kBankRows, static_cast<uint32_t>(rows - k + 1));
      test::put_guest_string(row + kBankName, name);
    }
  }
  void raw_name(int32_t row, const std::string& bytes) { guest_write_bytes(bank_info_row(row) + kBankName, bytes.data(), bytes.size()); }
  int32_t call_name(GuestFn fn, const std::string& name) {
    test::put_guest_string(kName, name);
    ctx.set_a0(kName);
    call_game(&ctx, fn);
    return ctx.v0_s32();
  }
  int32_t call1(GuestFn fn, uint64_t a0, uint64_t a1 = 0) {
    ctx.set_r64(kA0, a0);
    ctx.set_r64(kA1, a1);
    call_game(&ctx, fn);
    return ctx.v0_s32();
  }
  uint64_t room_key(const std::string& name) {
    test::put_guest_string(kName, name);
    ctx.set_a0(kName);
    call_game(&ctx, GetRoomName_file);
    return ctx.r64(kV0);
  }
  void part_table(uint16_t count) { mem_write16(kTable + kPartTableCount, count); }
  void part_key(int32_t n, uint64_t key) { mem_write64(model_parts::record(kTable, n) + kPartKey, key); }
  int32_t slot(int s) { return static_cast<int32_t>(mem_read32(kTable + kPartTableCacheSlot0 + 4 * s)); }
};

TEST_F(Lookups, BankNamesAreFoundByTheirFirstFourBytes) {
  bank(0, 1, "RES0");
  bank(6, 3, "SCNA");
  raw_name(7, std::string("HIDE", 4));  // a later row of a bank is never looked at by name
  bank(10, 1, "FREE", false);           // a free row keeps its stale name
  bank(12, 1, "ROOMX1");
  raw_name(14, std::string("AB\0X", 4));
  raw_name(15, std::string("AB\0\0", 4));
  bank(20, 1, "HIDE");
  struct Case {
    std::string name;
    int32_t ss, get;
  };
  const Case cases[] = {
      {"RES0", 0, 0},   {"SCNA02", 6, 6}, {"HIDE", 20, 20}, {"FREE", 10, -1},
      {"ROOM", 12, 12}, {"room", -1, 12}, {"rOoMzz", -1, 12}, {"NONE", -1, -1},
      {"AB", 15, -1},  // a short name compares zeros after its end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call_name(ssGetBankID, c.name), c.ss) << c.name;
    EXPECT_EQ(call_name(GetBankID, c.name), c.get) << c.name;
  }
  call_name(GetBankID, "rOoMzz");
  EXPECT_EQ(test::guest_bytes(kName, 6), "rOoMzz");  // the caller's name is not changed
}

TEST_F(Lookups, NameSearchesCallTheCompareOfTheirKind) {
  bank(6, 3, "SCNA");
  bank(9, 1, "SCNB");
  test::GameDoubles doubles;
  doubles.stub("ssStrCmp4Byte", [](Ctx* c, test::RecordedCall&) { c->set_v0(mem_read32(c->a0()) == mem_read32(c->a1())); });
  EXPECT_EQ(call_name(ssGetBankID, "SCNB"), 9);
  const auto calls = doubles.calls_of("ssStrCmp4Byte");
  ASSERT_EQ(calls.size(), 8u);  // the free rows 0-5 one by one, the bank at 6 as a whole, then 9
  EXPECT_EQ(calls[5].a[0], bank_info_row(5) + kBankName);
  EXPECT_EQ(calls[6].a[0], bank_info_row(6) + kBankName);
  EXPECT_EQ(calls[7].a[0], bank_info_row(9) + kBankName);
  EXPECT_EQ(calls[7].a[1] % 16, 0u);

  doubles.clear_calls();
  doubles.stub("memcpy").stub("UpperCase").stub("memcmp", 1);
  EXPECT_EQ(call_name(GetBankID, "scnb"), -1);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"memcpy", "UpperCase", "memcmp", "memcmp"}));
  EXPECT_EQ(doubles.calls()[0].a[1], kName);
  EXPECT_EQ(doubles.calls()[0].a[2], 4u);
}

TEST_F(Lookups, ALongNameStaysInsideItsBuffer) {
  bank(30, 1, "LONGNAMEOFBANK1");
  guest_write_bytes(kStackTop, "sentinel-sentine", 16);
  EXPECT_EQ(call_name(ssGetBankID, "LONGNAMEOFBANK1AND_MORE_TEXT"), 30);
  EXPECT_EQ(test::guest_bytes(kStackTop, 16), "sentinel-sentine");
  EXPECT_EQ(ctx.sp(), kStackTop);
}

TEST_F(Lookups, ADamagedRowCountStillMovesTheWalkOn) {
  bank(3, 1, "BADX");
  mem_write32(bank_info_row(3) + kBankRows, 0);
  bank(4, 1, "BAD2");
  mem_write32(bank_info_row(4) + kBankRows, static_cast<uint32_t>(-3));
  bank(5, 1, "GOOD");
  EXPECT_EQ(call_name(GetBankID, "GOOD"), 5);
  EXPECT_EQ(call_name(ssGetBankID, "GOOD"), 5);
}

TEST_F(Lookups, BankClassesCompareSigned) {
  const struct {
    int64_t bank;
    int64_t id, type;
  } cases[] = {{-3, -3, 0}, {0, 0, 0}, {5, 5, 0}, {6, 6, 1}, {85, 6, 1}, {-0x100000000ll, -0x100000000ll, 0}};
  for (const auto& c : cases) {
    ctx.set_r64(kA0, static_cast<uint64_t>(c.bank));
    call_game(&ctx, asCheckBankID);
    EXPECT_EQ(static_cast<int64_t>(ctx.r64(kV0)), c.id) << c.bank;
    call_game(&ctx, asCheckBankType);
    EXPECT_EQ(static_cast<int64_t>(ctx.r64(kV0)), c.type) << c.bank;
  }
}

TEST_F(Lookups, CharactersAreFoundByAnyOfTheirBanks) {
  mem_write16(character_record(3) + kCharBhvBank + 2 * 9, 20);  // the last further bank
  mem_write16(character_record(5) + kCharShapeBank, 20);
  mem_write16(character_record(7) + kCharShapeBank, 31);
  mem_write16(character_record(34) + kCharBhvBank, 40);
  EXPECT_EQ(call1(BankID_TO_CharID, 20), 3);
  EXPECT_EQ(call1(BankID_TO_CharID, 31), 7);
  EXPECT_EQ(call1(BankID_TO_CharID, 40), 34);
  EXPECT_EQ(call1(BankID_TO_CharID, 41), -1);
  EXPECT_EQ(call1(BankID_TO_CharID, static_cast<uint64_t>(-1)), 0);  // empty slots hold -1
  EXPECT_EQ(call1(BankID_TO_CharID, 0xFFFF), -1);                     // s16s are sign-extended
}

TEST_F(Lookups, ACharactersRoomIsTheFirstOccupiedRowOfItsName) {
  bank(6, 3, "ROMA");
  raw_name(7, "ROMB");  // tested although it is no first row
  bank(20, 1, "ROMC", false);
  bank(21, 1, "ROMC01");
  mem_write64(character_record(2) + kCharRoomKey, room_key("ROMB"));
  mem_write64(character_record(3) + kCharRoomKey, room_key("ROMC"));
  mem_write64(character_record(4) + kCharRoomKey, room_key("NONE"));
  EXPECT_EQ(call1(CharID_TO_BankID, 2), 7);
  EXPECT_EQ(call1(CharID_TO_BankID, 3), 21);
  EXPECT_EQ(call1(CharID_TO_BankID, 4), -1);
  EXPECT_EQ(call1(CharID_TO_BankID, 5), -1);  // key 0, the key of an empty name, finds nothing
  EXPECT_EQ(call1(asFindCharacterStruct, 0x01A4C540), 0x01A4C540);
}

TEST_F(Lookups, MotionsAreFoundByKeyUpToTheEmptyEntry) {
  mem_write16(character_record(1) + kCharShapeBank, 12);
  mem_write32(character_record(1) + kCharMortionInfo, kMotions);
  for (uint32_t i = 0; i < 3; ++i) mem_write64(kMotions + 48 * i, 0x1000 + i);
  mem_write64(kMotions + 48 * 4, 0x2000);  // after the end
  EXPECT_EQ(call1(asFindMotionID, 1, 0x1000), 0);
  EXPECT_EQ(call1(asFindMotionID, 1, 0x1002), 2);
  EXPECT_EQ(call1(asFindMotionID, 1, 0x2000), -1);
  mem_write16(character_record(1) + kCharShapeBank, 0xFFFE);
  EXPECT_EQ(call1(asFindMotionID, 1, 0x1002), 0);
  EXPECT_EQ(call1(asFindMotionID, 1, 0x7777), 0);
}

// The table has no count: a key after 100,000 entries is found, each entry taking its cost from
// the frame's work share; a share that ends inside the table finds nothing.
TEST_F(Lookups, AMotionTableIsSearchedToItsEmptyEntryWhileTheShareLasts) {
  constexpr GuestAddr kLong = 0x00800000;
  constexpr uint32_t kEntries = 100'000;
  mem_write16(character_record(1) + kCharShapeBank, 12);
  mem_write32(character_record(1) + kCharMortionInfo, kLong);
  for (uint32_t i = 0; i < kEntries; ++i) mem_write64(kLong + 48 * i, 0x1000);
  mem_write64(kLong + 48 * kEntries, 0x2000);
  mem_write64(kLong + 48 * (kEntries + 1), 0);
  EXPECT_EQ(call1(asFindMotionID, 1, 0x2000), static_cast<int32_t>(kEntries));
  EXPECT_FALSE(work_share_spent());
  work_share_open(100'000);
  EXPECT_EQ(call1(asFindMotionID, 1, 0x2000), -1);
  EXPECT_TRUE(work_share_spent());
  work_share_open();
}

// A character number that names no record has no room and no model: the room lookup gives
// -1 without asking any bank row, the motion lookup 0, whatever lies where such a record
// would be.
TEST_F(Lookups, ACharacterNumberOfNoRecordHasNoRoomAndNoModel) {
  bank(6, 1, "ROMA");
  mem_write32(kMotions, 0);
  mem_write64(kMotions + 48, 0x1000);
  for (int32_t n : {-1, static_cast<int32_t>(kCharacterCount), 40, 0x7FFFFFFF, INT32_MIN}) {
    const GuestAddr at = character_record(n);
    if (game_record_present(at, kCharacterBytes)) {
      mem_write64(at + kCharRoomKey, room_key("ROMA"));
      mem_write16(at + kCharShapeBank, 12);
      mem_write32(at + kCharMortionInfo, kMotions + 48);
    }
    EXPECT_EQ(call1(CharID_TO_BankID, static_cast<uint32_t>(n)), -1) << n;
    EXPECT_EQ(call1(asFindMotionID, static_cast<uint32_t>(n), 0x1000), 0) << n;
  }
}

TEST_F(Lookups, ModelPartsAreFoundByKey) {
  part_table(5);
  for (int32_t n = 0; n < 5; ++n) part_key(n, 0x500 + n);
  part_key(5, 0x999);  // beyond the count
  EXPECT_EQ(call1(asFindModelPartsID, kTable, 0x503), 3);
  EXPECT_EQ(call1(asFindModelPartsID, kTable, 0x999), -1);
  EXPECT_EQ(call1(asFindModelParts, kTable, 0x504), static_cast<int32_t>(model_parts::record(kTable, 4)));
  EXPECT_EQ(call1(asFindModelParts, kTable, 0x999), 0);
  EXPECT_EQ(call1(asFindModelPartsID, 0, 0x503), -1);
  EXPECT_EQ(call1(asFindModelParts, 0, 0x503), 0);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(slot(s), 0);  // other keys leave the cache alone
}

// The records a part search walks take their cost from the frame's work share a run of 256 at a
// time, before the run is read: a key absent from a table of the 16-bit count's largest pays for
// every run up to memory's end, one found early pays for its run, and a share that cannot give
// the first run reads no record, finds nothing and caches nothing.
TEST_F(Lookups, APartSearchTakesTheRecordsItWalks) {
  const uint64_t kCachedKey = 0x00000003161C34C2ull;
  part_table(0xFFFF);
  uint32_t present = 0;  // the records of the count that lie in memory
  for (; present < 0xFFFF && model_parts::record(kTable, present) != 0; ++present) part_key(present, 0x500);
  part_key(9, 0x509);
  work_share_open(10'000'000);
  EXPECT_EQ(call1(asFindModelPartsID, kTable, 0x999), -1);
  const uint64_t runs_read = (present + 1 + 255) / 256;  // the last run holds the record past memory's end
  EXPECT_EQ(10'000'000 - work_share_left(), std::min<uint64_t>(runs_read * 256, 0xFFFF) * model_parts::kRecordReadUnits);
  work_share_open(10'000'000);
  EXPECT_EQ(call1(asFindModelPartsID, kTable, 0x509), 9);
  EXPECT_EQ(10'000'000 - work_share_left(), 256 * model_parts::kRecordReadUnits);
  work_share_open(256 * model_parts::kRecordReadUnits - 1);
  EXPECT_EQ(call1(asFindModelPartsID, kTable, kCachedKey), -1);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(slot(0), 0);  // not cached as absent: the search was not made
  work_share_open();
}

TEST_F(Lookups, FourPartKeysAreCached) {
  const uint64_t kSlot0 = 0x00000003161C34C2ull, kSlot1 = 0x74DDA77D0CBCF0C2ull;
  const uint64_t kSlot2 = 0x61E97F0F3932CF98ull, kSlot3 = 0xE5E77F0F38F20AD1ull;
  part_table(4);
  part_key(0, kSlot1);
  part_key(2, kSlot2);
  // Absent: -1 is stored, and from then on no search is made.
  EXPECT_EQ(call1(asFindModelPartsID, kTable, kSlot0), -1);
  EXPECT_EQ(slot(0), -1);
  part_key(3, kSlot0);
  EXPECT_EQ(call1(asFindModelPartsID, kTable, kSlot0), -1);
  // Found at index 0: the slot keeps 0, so every call searches.
  EXPECT_EQ(call1(asFindModelPartsID, kTable, kSlot1), 0);
  EXPECT_EQ(slot(1), 0);
  part_key(0, 0);
  part_key(1, kSlot1);
  EXPECT_EQ(call1(asFindModelPartsID, kTable, kSlot1), 1);
  EXPECT_EQ(slot(1), 1);
  // Found above 0: stored and used.
  EXPECT_EQ(call1(asFindModelPartsID, kTable, kSlot2), 2);
  EXPECT_EQ(slot(2), 2);
  part_key(2, 0);
  EXPECT_EQ(call1(asFindModelPartsID, kTable, kSlot2), 2);
  // A negative slot other than -1 is searched past and never written.
  mem_write32(kTable + kPartTableCacheSlot0 + 12, static_cast<uint32_t>(-5));
  part_key(2, kSlot3);
  EXPECT_EQ(call1(asFindModelPartsID, kTable, kSlot3), 2);
  part_key(2, 0);
  EXPECT_EQ(call1(asFindModelPartsID, kTable, kSlot3), -1);
  EXPECT_EQ(slot(3), -5);
}

// A table that bank data places in the kernel's memory (directly or through kseg0), across its
// edge, or at memory's last bytes holds no parts: nothing is searched, cached or written there,
// and the lookups answer as for a null table.
TEST_F(Lookups, APartTableOutsideTheGameMemoryHoldsNoParts) {
  const uint64_t kCached[4] = {0x00000003161C34C2ull, 0x74DDA77D0CBCF0C2ull, 0x61E97F0F3932CF98ull,
                               0xE5E77F0F38F20AD1ull};
  for (const test::OutsideRecord& c : test::kOutsideRecords) {
    SCOPED_TRACE(c.what);
    const GuestAddr table = c.at;
    // A count of three parts and empty cache slots, as far as they lie in RAM.
    mem_write16(table + kPartTableCount, 3);
    const std::vector<uint8_t> before = test::kernel_memory();
    const uint32_t unmapped = unmapped_access_count();
    for (uint64_t key : {kCached[0], kCached[1], kCached[2], kCached[3], uint64_t{0x503}}) {
      EXPECT_EQ(call1(asFindModelPartsID, table, key), -1);
      EXPECT_EQ(call1(asFindModelParts, table, key), 0);
    }
    EXPECT_TRUE(test::kernel_memory() == before);
    EXPECT_EQ(unmapped_access_count(), unmapped);
    mem_write16(table + kPartTableCount, 0);
  }
}

// A table whose header ends with memory: its records past the end are none (the walk stops
// there), and its cache still works; a cached index whose record would lie past memory's end is
// returned as cached, but names no record.
TEST_F(Lookups, RecordsPastMemorysEndAreNone) {
  const uint64_t kSlot0 = 0x00000003161C34C2ull, kSlot1 = 0x74DDA77D0CBCF0C2ull;
  constexpr GuestAddr kLast = 0x02000000 - kPartTableHeaderBytes;
  mem_write16(kLast + kPartTableCount, 3);
  const uint32_t unmapped = unmapped_access_count();
  EXPECT_EQ(call1(asFindModelPartsID, kLast, kSlot0), -1);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(kLast + kPartTableCacheSlot0)), -1);
  EXPECT_EQ(call1(asFindModelPartsID, kLast, 0x503), -1);
  EXPECT_EQ(unmapped_access_count(), unmapped);

  // A record whose key lies in memory but whose rest runs past its end is none: the search
  // ends before it, and part 0 of the same table is still found.
  constexpr GuestAddr kStraddle = 0x02000000 - kPartTableHeaderBytes - kModelPartBytes - 100;
  mem_write16(kStraddle + kPartTableCount, 3);
  mem_write64(kStraddle + kPartTableHeaderBytes + kPartKey, 0x600);
  mem_write64(kStraddle + kPartTableHeaderBytes + kModelPartBytes + kPartKey, 0x601);
  EXPECT_EQ(call1(asFindModelPartsID, kStraddle, 0x600), 0);
  EXPECT_EQ(call1(asFindModelParts, kStraddle, 0x600), static_cast<int32_t>(kStraddle + kPartTableHeaderBytes));
  EXPECT_EQ(call1(asFindModelPartsID, kStraddle, 0x601), -1);
  EXPECT_EQ(call1(asFindModelParts, kStraddle, 0x601), 0);

  part_table(3);
  part_key(1, kSlot1);
  mem_write32(kTable + kPartTableCacheSlot0 + 4, 0x7FFF);  // a cache slot as a damaged file gives it
  EXPECT_EQ(call1(asFindModelPartsID, kTable, kSlot1), 0x7FFF);
  EXPECT_EQ(call1(asFindModelParts, kTable, kSlot1), 0);
  mem_write32(kTable + kPartTableCacheSlot0 + 4, 1);
  EXPECT_EQ(call1(asFindModelParts, kTable, kSlot1), static_cast<int32_t>(model_parts::record(kTable, 1)));
}

TEST_F(Lookups, PlayerDamageTakesHitPointsAndReportsWhenTheyRunOut) {
  const struct {
    int32_t hp, damage, after, result;
  } cases[] = {{50, 10, 40, 0},  {50, 50, 0, 1},  {100000000, 100000000, 0, 1},
               {0, 0, 0, 1},     {50, -20, 70, 0}, {5, -2147483647, 0, 1},
               {-4, 1, 0, 1},    {1, 100000000, 0, 1}};
  Player_BankID = 6;
  mem_write32(character_record(6) + kCharMaxHp, 60);
  for (const auto& c : cases) {
    mem_write32(character_record(6) + kCharHp, static_cast<uint32_t>(c.hp));
    EXPECT_EQ(call1(PlayerDamage, static_cast<uint64_t>(static_cast<int64_t>(c.damage))), c.result) << c.hp << " " << c.damage;
    EXPECT_EQ(static_cast<int32_t>(mem_read32(character_record(6) + kCharHp)), c.after) << c.hp << " " << c.damage;
  }
  EXPECT_EQ(mem_read32(character_record(0) + kCharHp), 0u);
  EXPECT_EQ(mem_read32(character_record(6) + kCharMaxHp), 60u);
}

// A player number outside the character table names no record: no hit points are taken
// anywhere (a record past the table, or one wrapping round into the kernel's low memory) and
// the player has not run out.
TEST_F(Lookups, PlayerDamageWithoutAPlayerRecordTakesNothing) {
  for (const int32_t player : {35, -1, 3030821}) {  // the last wraps round to 0x00001064
    SCOPED_TRACE(player);
    Player_BankID = player;
    const GuestAddr hp = character_record(player) + kCharHp;
    mem_write32(hp, 7);
    EXPECT_EQ(call1(PlayerDamage, 100000000), 0);
    EXPECT_EQ(mem_read32(hp), 7u);
  }
}

TEST_F(Lookups, StrCmp4ByteComparesOneWord) {
  guest_write_bytes(kName, "ABCDABCEABCD", 12);
  EXPECT_EQ(call1(ssStrCmp4Byte, kName, kName + 8), 1);
  EXPECT_EQ(call1(ssStrCmp4Byte, kName, kName + 4), 0);
}

}  // namespace
}  // namespace gm3::game
