/*
 * Runs the room trigger functions on guest memory: the fixture's helpers load arguments into ctx
 * registers, go through call_game and read back event flags or v0. SetUp gives the game its room
 * codes and leaves both id tables empty; a test then fills rows, puts room keys into character
 * records and makes the call. Event flags, variable 29 and the records are the state these steps
 * share, so a test sets the ones it depends on again before each call.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace character;

constexpr GuestAddr kTexts = 0x00180000;  // room code texts of the test's tables
constexpr int kOther = -1;               // a room no rule names

// A NameHash64 key: 7-bit characters packed from bit 0.
uint64_t key_of(const std::string& name) {
  uint64_t key = 0;
  // Nine characters of seven bits use 63 of the 64 bits, so longer names are cut there. "AB" gives
  // 0x41 | 0x42 << 7 = 0x2141.
  for (size_t i = 0; i < name.size() && i < 9; ++i) key |= static_cast<uint64_t>(name[i] & 0x7F) << (7 * i);
  return key;
}
// Each code is four characters, so with its final zero it fits the 8-byte steps of the room code
// table; 3 gives "K03Z".
std::string fixed_code(int k) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "K%02dZ", k);
  return k == kOther ? "OTHR" : buf;
}
void write_text(GuestAddr at, const std::string& s) {
  // The extra byte is the terminating zero, which keeps a shorter text from running on into what
  // an earlier test row left there.
  guest_write_bytes(at, s.c_str(), s.size() + 1);
}

class TriggerRoomsTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    call_game(&ctx, TriggerGlobalInit);
    // Codes 0 to 24 cover each room number the floor cases use, one every 8 bytes. They are
    // written after TriggerGlobalInit so that it cannot replace them.
    for (int k = 0; k < 25; ++k) write_text(kRoomCodes + 8 * k, fixed_code(k));
    // A -1 in row 0 ends a table at once, so a test that fills no rows works with empty tables.
    RoomIdTbl.set(0, -1);
    RoomNameID_ID_Tbl.set(0, -1);
  }
  bool flag(int32_t n) {
    ctx.set_a0(static_cast<uint32_t>(n));
    ctx.set_a1(1);
    ctx.set_a2(0);
    call_game(&ctx, ssTrigCheckEvent);
    return ctx.v0() != 0;
  }
  // Uses the same a1 and a2 as flag(), so that a flag set here is the one read there.
  void set_flag(int32_t n, bool on) {
    ctx.set_a0(static_cast<uint32_t>(n));
    ctx.set_a1(1);
    ctx.set_a2(0);
    call_game(&ctx, on ? ssTrigRegisterEvent : ssTrigRemoveEvent);
  }
  // RoomIdTbl / RoomNameTbl rows (flag, code text).
  void room_flags(const std::vector<std::pair<int32_t, std::string>>& rows) {
    for (uint32_t i = 0; i < rows.size(); ++i) {
      RoomIdTbl.set(i, rows[i].first);
      write_text(kTexts + 8 * i, rows[i].second);
      RoomNameTbl.set(i, kTexts + 8 * i);
    }
    // The end mark goes right after the last row; rows left from a longer list stay in memory but
    // are no longer reached.
    RoomIdTbl.set(static_cast<uint32_t>(rows.size()), -1);
  }
  void areas(const std::vector<std::pair<int32_t, std::string>>& rows) {
    for (uint32_t i = 0; i < rows.size(); ++i) {
      RoomNameID_ID_Tbl.set(i, rows[i].first);
      // These texts start 0x800 bytes above those of room_flags, so the two tables can be filled
      // together without overwriting each other, up to 256 rows.
      write_text(kTexts + 0x800 + 8 * i, rows[i].second);
      RoomNameID_STR_Tbl.set(i, kTexts + 0x800 + 8 * i);
    }
    RoomNameID_ID_Tbl.set(static_cast<uint32_t>(rows.size()), -1);
  }
  int32_t area_number(int32_t slot) {
    ctx.set_a0(static_cast<uint32_t>(slot));
    call_game(&ctx, GetAreaNumber);
    // The guest stack pointer must be back where it began, so a frame left open by the call shows
    // up here.
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0_s32();
  }
  // Writes only the two fields the area lookup is tested on. The default scene 20 stands for a
  // character that is in a scene; -1 means none.
  void place(uint32_t slot, const std::string& room, int16_t scene = 20) {
    mem_write64(record(slot) + kRoomKey, key_of(room));
    mem_write16(record(slot) + kSceneNo, static_cast<uint16_t>(scene));
  }
};

TEST_F(TriggerRoomsTest, RoomEnteredFlags) {
  room_flags({{300, "ABCD"}, {301, "HALL"}, {302, "HALL"}});
  mem_write64(record(0) + kRoomKey, key_of("HALLWAY9"));  // only four characters count
  call_game(&ctx, RoomInFlagOn);
  EXPECT_EQ(ctx.sp(), kStackTop);
  EXPECT_FALSE(flag(300));
  EXPECT_TRUE(flag(301));
  EXPECT_FALSE(flag(302));  // the first match stops the walk
  mem_write64(record(0) + kRoomKey, 0);  // an empty text matches nothing
  // Flag 301 is still set from the first call and would hide a wrong match in the second.
  set_flag(301, false);
  call_game(&ctx, RoomInFlagOn);
  EXPECT_FALSE(flag(300) || flag(301) || flag(302));

  // Flag 303 is in no row and serves as the control: the clear must follow the table, not a range
  // of numbers.
  for (int32_t f : {300, 301, 302, 303}) set_flag(f, true);
  call_game(&ctx, RoomFlagClear);
  EXPECT_FALSE(flag(300) || flag(301) || flag(302));
  EXPECT_TRUE(flag(303));
  for (int32_t f : {300, 301}) set_flag(f, true);
  call_game(&ctx, BRANCH_CLEAR);
  EXPECT_FALSE(flag(300) || flag(301));
  // Moving the end mark to row 0 empties the table although the old rows still follow it, so flag
  // 300 must survive the clear.
  RoomIdTbl.set(0, -1);
  set_flag(300, true);
  call_game(&ctx, RoomFlagClear);
  EXPECT_TRUE(flag(300));
}

TEST_F(TriggerRoomsTest, RoomFlagTableWithoutItsEndStopsAtItsSize) {
  for (uint32_t i = 0; i < RoomIdTbl.size(); ++i) RoomIdTbl.set(i, 400);
  // Plants a further flag number in the word directly after the table. A walk that relied on the
  // -1 alone would read it and clear flag 401.
  mem_write32(RoomIdTbl.addr() + 4 * RoomIdTbl.size(), 401);  // past the table
  set_flag(401, true);
  call_game(&ctx, RoomFlagClear);
  EXPECT_TRUE(flag(401));
}

TEST_F(TriggerRoomsTest, AreaNumbers) {
  // The codes have one, two and three rows so that the flags can ask for a match that exists or
  // for one that does not.
  areas({{10, "ONE1"}, {20, "TWO2"}, {21, "TWO2"}, {30, "TRI3"}, {31, "TRI3"}, {32, "TRI3"}, {40, fixed_code(0)},
         {41, fixed_code(3)}});
  struct Case {
    std::string room;
    bool f1499, f1498;
    int32_t variable29;
    int32_t expected;
  };
  // With both flags clear the first matching row counts, with 1499 the second and with 1498 the
  // third: TRI3 gives 30, 31 and 32, while TWO2 has no third row and gives -1. Both flags together
  // give -1 even for TRI3. Variable 29 can override the table: at 3, code 0 gives 52 and not its
  // row's 40; at 4, code 3 gives 47 and not 41.
  const Case cases[] = {
      {"ONE1", false, false, -1, 10}, {"ONE1", true, false, -1, -1}, {"ONE1", false, true, -1, -1},
      {"TWO2", false, false, -1, 20}, {"TWO2", true, false, -1, 21}, {"TWO2", false, true, -1, -1},
      {"TWO2", true, true, -1, -1},   {"TRI3", false, false, -1, 30}, {"TRI3", true, false, -1, 31},
      {"TRI3", false, true, -1, 32},  {"TRI3", true, true, -1, -1},   {"NONE", false, false, -1, -1},
      {fixed_code(0), false, false, 3, 52}, {fixed_code(1), false, false, 3, 52}, {fixed_code(2), false, false, 3, 52},
      {fixed_code(0), false, false, 4, 40},  // the special codes of variable 29 = 3 only
      {fixed_code(3), false, false, 4, 47},  {fixed_code(3), false, false, 3, 41},
      {"ONE1", false, false, 3, 10},         {"ONE1", false, false, 4, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room + " " + std::to_string(c.f1499) + std::to_string(c.f1498) + " v29=" + std::to_string(c.variable29));
    set_flag(1499, c.f1499);
    set_flag(1498, c.f1498);
    GlobalVariable.set(29, c.variable29);
    place(5, c.room);
    EXPECT_EQ(area_number(5), c.expected);
    // The lookup only reads the two flags, so they must come out as they went in.
    EXPECT_EQ(flag(1499), c.f1499);
    EXPECT_EQ(flag(1498), c.f1498);
  }
  for (int32_t v : {3, 4, -1}) {  // no scene bank, whatever variable 29 holds
    GlobalVariable.set(29, v);
    place(5, fixed_code(0), -1);
    EXPECT_EQ(area_number(5), -1) << v;
  }
  place(0, "ONE1");
  GlobalVariable.set(29, -1);
  set_flag(1499, false);
  set_flag(1498, false);
  EXPECT_EQ(area_number(0), 10);
  EXPECT_EQ(area_number(35), -1);  // guard: no such character
  EXPECT_EQ(area_number(-1), -1);
}

TEST_F(TriggerRoomsTest, AreaTableWithoutItsEndStopsAtItsSize) {
  for (uint32_t i = 0; i < RoomNameID_ID_Tbl.size(); ++i) {
    RoomNameID_ID_Tbl.set(i, 7);
    // The text table may have fewer entries than the id table; the remainder keeps the index
    // inside it.
    RoomNameID_STR_Tbl.set(i % RoomNameID_STR_Tbl.size(), kTexts);
  }
  // No row matches "HERE" and no row holds -1, so only the table's size can end the walk.
  write_text(kTexts, "ELSE");
  place(1, "HERE");
  GlobalVariable.set(29, -1);
  EXPECT_EQ(area_number(1), -1);
}

TEST_F(TriggerRoomsTest, FloorVariantsFollowEveryRule) {
  struct Case {
    // The rule number only labels the trace output; cur and prev are numbers for fixed_code.
    int rule;
    int cur, prev;
    bool f1499, f1498;      // before
    bool a1499, a1498;      // after
  };
  // The result depends on the room, the room before it and sometimes the flags already set. Coming
  // from code 4 into code 2 sets 1499 and leaves 1498 as it was, while from OTHR both are cleared.
  // Code 8 differs: from OTHR it keeps both flags.
  const Case cases[] = {
      {1, 2, 4, false, true, true, true},   {1, 2, 1, false, false, true, false}, {1, 2, kOther, true, true, false, false},
      {2, 4, kOther, true, true, false, false}, {3, 1, 2, true, false, false, false},
      {4, 5, 6, false, true, true, true},   {4, 5, 4, false, false, true, false}, {4, 5, 1, false, false, true, false},
      {4, 5, kOther, true, true, false, false}, {5, 6, 5, true, true, false, false},
      {6, 7, 8, true, true, true, true},    {6, 7, 8, false, true, false, false}, {6, 7, 9, false, true, true, true},
      {6, 7, kOther, true, true, false, false},
      {7, 8, 7, true, true, true, true},    {7, 8, 7, false, true, false, false}, {7, 8, 10, false, false, true, false},
      {7, 8, kOther, true, true, true, true}, {7, 8, kOther, false, false, false, false},
      {8, 9, kOther, true, true, false, false}, {9, 10, kOther, true, true, false, false},
      {10, 11, 12, false, true, true, true}, {10, 11, kOther, true, false, false, false},
      {11, 12, kOther, true, true, false, false},
      {12, 13, 14, true, false, true, true}, {12, 13, 14, false, false, false, true},
      {12, 13, kOther, true, true, false, false}, {13, 14, kOther, true, true, false, false},
      {14, 15, 16, false, false, true, false}, {14, 15, kOther, true, true, false, false},
      {15, 16, kOther, true, true, false, false},
      {16, 17, 18, false, false, true, false}, {16, 17, 19, false, false, true, false},
      {16, 17, 20, false, true, true, true}, {16, 17, 21, false, false, true, false},
      {16, 17, kOther, true, true, false, false},
      {17, 18, 17, false, false, true, false}, {17, 18, 22, false, false, true, false},
      {17, 18, 23, false, false, true, false}, {17, 18, 24, false, false, true, false},
      {17, 18, kOther, true, true, false, false},
      {18, 19, kOther, true, true, false, false}, {18, 20, 17, true, true, false, false},
      {18, 21, kOther, true, true, false, false}, {18, 22, kOther, true, true, false, false},
      {18, 23, kOther, true, true, false, false}, {18, 24, kOther, true, true, false, false},
      {0, kOther, 2, true, true, true, true},  // no rule names the room
      {0, 0, 2, true, false, true, false},     // nor the code at 0x01933758
      {0, 3, 2, false, true, false, true},
  };
  const GuestAddr c = record(3);
  // The record needs a shape bank other than 0xFFFF, or the call would leave the flags alone and
  // the cases would test nothing.
  mem_write16(c + kShapeBank, 41);
  for (const Case& k : cases) {
    SCOPED_TRACE("rule " + std::to_string(k.rule) + " " + fixed_code(k.cur) + " from " + fixed_code(k.prev) + " " +
                 std::to_string(k.f1499) + std::to_string(k.f1498));
    set_flag(1499, k.f1499);
    set_flag(1498, k.f1498);
    mem_write64(c + kRoomKey, key_of(fixed_code(k.cur)));
    mem_write64(c + kPrevRoomKey, key_of(fixed_code(k.prev)));
    ctx.set_a0(c);
    call_game(&ctx, GetAreaFloor);
    EXPECT_EQ(ctx.sp(), kStackTop);
    EXPECT_EQ(flag(1499), k.a1499);
    EXPECT_EQ(flag(1498), k.a1498);
  }
  // A record without a shape changes no flag.
  mem_write16(c + kShapeBank, 0xFFFF);
  set_flag(1499, true);
  set_flag(1498, true);
  // Code 2 is a room that rule 1 covers, so the unchanged flags come from the missing shape and
  // not from an unknown room.
  mem_write64(c + kRoomKey, key_of(fixed_code(2)));
  ctx.set_a0(c);
  call_game(&ctx, GetAreaFloor);
  EXPECT_TRUE(flag(1499) && flag(1498));
}

TEST_F(TriggerRoomsTest, SameRoomAsAMonsterOfSlotsOneToSix) {
  const uint32_t both = kInPlay | kDrawn;
  struct Monster {
    uint32_t slot, flags, brain;
    int16_t scene;
  };
  struct Case {
    const char* what;
    std::vector<Monster> monsters;
    uint32_t asking;
    int expected;
  };
  // Slots 0 and 7 sit on either side of the range that counts. The record in slot 4 is not
  // excluded from its own search, and its scene -1 compares like any other number.
  const std::vector<Case> cases = {
      {"slot 3 in play, drawn, with a brain", {{3, both, 0x100, 20}}, 10, 1},
      {"slot 0 ignored", {{0, both, 0x100, 20}}, 10, 0},
      {"slot 7 ignored", {{7, both, 0x100, 20}}, 10, 0},
      {"not drawn", {{2, kInPlay, 0x100, 20}}, 10, 0},
      {"not in play", {{2, kDrawn, 0x100, 20}}, 10, 0},
      {"no brain", {{6, both, 0, 20}}, 10, 0},
      {"another scene", {{1, both, 0x100, 21}}, 10, 0},
      {"the record matches itself", {{4, both | kPlayerControlled, 0x100, -1}}, 4, 1},
      {"a later slot matches", {{1, both, 0, 20}, {6, both, 0x200, 20}}, 10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left and puts all records in scene 20, so that a case fails to
    // match only for the reason it names.
    for (uint32_t s = 0; s < kCount; ++s) {
      mem_write32(record(s) + kCharFlags, 0);
      mem_write32(record(s) + kBrain, 0);
      mem_write16(record(s) + kSceneNo, 20);
    }
    mem_write16(record(10) + kSceneNo, 20);
    for (const Monster& m : c.monsters) {
      mem_write32(record(m.slot) + kCharFlags, m.flags);
      mem_write32(record(m.slot) + kBrain, m.brain);
      mem_write16(record(m.slot) + kSceneNo, static_cast<uint16_t>(m.scene));
    }
    ctx.set_a0(record(c.asking));
    call_game(&ctx, CheckSameRoomAsMonster);
    EXPECT_EQ(ctx.v0_s32(), c.expected);
  }
}

}  // namespace
}  // namespace gm3::game
