/*
 * Runs tiXcmd_UseItem and tiXcmd_GetItem with script-style arguments and checks what they leave in
 * guest memory: slot lists, counts, event flags, hit points and script variables. A test first
 * lays out a slot list and the item's record, then goes through use() or get(), then reads the
 * same tables back. Global variable 60 carries the item number in and the verdict out: it keeps
 * the number on success and becomes -1 on many of the refusals. Guest functions the commands call
 * are replaced by recorders, whose calls are compared through lines.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/item_boss_commands/inventory.h"
#include "game/item_boss_commands/item_commands_fixture.h"
#include "game/main/game_state.h"
#include "game/panic_arrows/panic.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

namespace inv = inventory;
using List = std::vector<int32_t>;
// Event flag numbers that item() writes into a record; they differ from the fixed flags 26, 151,
// 1098 and 1099 used by the kind cases, so each can be checked on its own.
constexpr int32_t kHeld = 400, kEffect = 401, kRequired = 402;

// Holds the memory helpers for both commands; the get tests derive from it to use the same records
// and lists.
class ItemUseTest : public test::ItemCommandTest {
 protected:
  void SetUp() override {
    ItemCommandTest::SetUp();
    record("PanicDownSet", 1);
    record("asUseArrow", 1);
    character(100, 100);
    pause_reservation = 0;
  }
  // Fills one record and returns its address. The value word means different things by kind: an
  // event flag to set for kinds 0 to 3, the hit points to add for kind 4, the argument of
  // PanicDownSet for kind 5. Key items have 24-byte records in a table of their own, so key item 4
  // starts 96 bytes in.
  static GuestAddr item(int32_t n, uint8_t kind, uint8_t count, int32_t value = kEffect, bool key = false) {
    const GuestAddr r = key ? kKeyItemData + 24 * static_cast<uint32_t>(n) : inv::item_record(static_cast<uint32_t>(n));
    mem_write8(r + inv::item::kKind, kind);
    mem_write8(r + inv::item::kCount, count);
    mem_write32(r + inv::item::kValue, static_cast<uint32_t>(value));
    mem_write32(r + inv::item::kRequiredFlag, kRequired);
    mem_write32(r + inv::item::kHeldFlag, kHeld);
    return r;
  }
  static uint8_t count(int32_t n) { return mem_read8(inv::item_record(static_cast<uint32_t>(n)) + inv::item::kCount); }
  // The 12 slots are zeroed before the list goes in; a short list would otherwise leave the tail
  // of the previous case behind it.
  static void items(const List& l) {
    words(inv::kItems, List(12, 0));
    words(inv::kItems, l);
  }
  static void keys(const List& l) {
    words(inv::kKeyItems, List(24, 0));
    words(inv::kKeyItems, l);
  }
  static List items() { return read_words(inv::kItems, 12); }
  static List padded(List l, size_t n) {
    l.resize(n, 0);
    return l;
  }
  static void character(int32_t hp, int32_t max) {
    mem_write32(character::record(0) + character::kHp, static_cast<uint32_t>(hp));
    mem_write32(character::record(0) + character::kMaxHp, static_cast<uint32_t>(max));
  }
  static int32_t hp() { return static_cast<int32_t>(mem_read32(character::record(0) + character::kHp)); }
  // Stored as a float, so -0.0f reaches the command with its sign bit set and tests the comparison
  // with zero.
  static void gauge(float g) { mem_write_f32(kPanicInfoData + panic_info::kValue, g); }
  // The item in global variable 60, the slot in bank variable 6.
  void use(int32_t n, int32_t slot, const char* mode = "0", const char* type = "0") {
    // Written before each call because a refused use leaves -1 here, which the next call would
    // take as its item.
    global(60, n);
    local(6, slot);
    EXPECT_EQ(command(tiXcmd_UseItem, {"60", "1", "6", "0", mode, type}), 1u);
  }
};

TEST_F(ItemUseTest, HealingStopsAtTheMaximumAndAlwaysUsesOnePiece) {
  struct Case {
    int32_t amount, hp, max, after;
  };
  // The sum is limited, not the amount: 90 + 30 gives 100, and 120 + 0 also drops to 100. A
  // negative amount takes hit points away, 95 - 10 = 85.
  for (const Case& c : {Case{30, 90, 100, 100}, Case{30, 100, 100, 100}, Case{30, 50, 100, 80}, Case{-10, 95, 100, 85},
                        Case{0, 120, 100, 100}}) {
    items({0, 0, 0, 0, 9});
    item(9, 4, 3, c.amount);
    character(c.hp, c.max);
    use(9, 4);
    EXPECT_EQ(hp(), c.after) << c.amount << " at " << c.hp << "/" << c.max;
    // One of the three pieces goes even at 100/100, where the healing changes nothing.
    EXPECT_EQ(count(9), 2);
    EXPECT_EQ(items(), padded({0, 0, 0, 0, 9}, 12));
    EXPECT_EQ(global(60), 9);
  }
}

TEST_F(ItemUseTest, UsingUpTheLastPieceEmptiesTheSlotAndClosesTheGap) {
  items({1, 2, 0, 0, 5, 6, 7, 8, 9, 10, 11, 12});
  // Count 1 falls to 0, which clears slot 6; items 8 to 12 then move down one and slot 11 becomes
  // 0. The zeros in slots 2 and 3 stay, since the first four slots are reserved and take no part
  // in the closing up.
  item(7, 255, 1);
  use(7, 6);
  EXPECT_EQ(count(7), 0);
  EXPECT_EQ(items(), (List{1, 2, 0, 0, 5, 6, 8, 9, 10, 11, 12, 0}));

  // A reserved slot empties and stays empty; the held flag clears, the effect flag sets.
  items({0, 2, 0, 0, 5});
  item(2, 0, 1);
  set_event(kHeld, true);
  use(2, 1);
  EXPECT_EQ(items(), padded({0, 0, 0, 0, 5}, 12));
  EXPECT_TRUE(event(kEffect));
  EXPECT_FALSE(event(kHeld));

  // Count 0 wraps to 255 and the slot keeps the item.
  items({0, 0, 0, 0, 5});
  // The count is a byte, so 0 - 1 is 255; that is not zero, and the slot is therefore not cleared.
  item(5, 255, 0);
  use(5, 4);
  EXPECT_EQ(count(5), 255);
  EXPECT_EQ(items(), padded({0, 0, 0, 0, 5}, 12));
}

// Each kind has its own condition for being usable and its own rule for whether a piece is spent.
// A refusal must leave the count at 3 and the flags as they were.
TEST_F(ItemUseTest, KindConditions) {
  struct Case {
    const char* what;
    uint8_t kind;
    std::vector<int32_t> flags_set;
    float gauge;
    bool refused;
    uint8_t count_after;
    std::vector<int32_t> flags_after;  // set afterwards
    Lines calls;
  };
  // Kinds 2 and 3 set their flag and keep the count; kinds 1, 5 and 6 spend a piece. Kind 5 with
  // flag 1099 set raises 1098 without calling PanicDownSet; otherwise it needs a gauge other than
  // zero and flag 26 clear. Kind 6 raises 151 and is refused once that is set.
  const Case cases[] = {
      {"event kind, flag clear", 3, {}, 0.0f, true, 3, {}, {}},
      {"event kind, flag set", 3, {kRequired}, 0.0f, false, 3, {kEffect}, {}},
      {"plain event", 2, {}, 0.0f, false, 3, {kEffect}, {}},
      {"used when flag, clear", 1, {kHeld}, 0.0f, true, 3, {kHeld}, {}},
      {"used when flag, set", 1, {kRequired, kHeld}, 0.0f, false, 2, {kEffect}, {}},
      {"panic override", 5, {1099}, 0.0f, false, 2, {1098}, {}},
      {"no panic", 5, {}, 0.0f, true, 3, {}, {}},
      {"no panic, negative zero", 5, {}, -0.0f, true, 3, {}, {}},
      {"recovery running", 5, {26}, 0.5f, true, 3, {26}, {}},
      {"recovery", 5, {}, 0.5f, false, 2, {}, {"PanicDownSet 7 count 2"}},
      {"once", 6, {}, 0.0f, false, 2, {151}, {}},
      {"once used", 6, {151}, 0.0f, true, 3, {151}, {}},
      {"unknown kind", 7, {}, 0.0f, true, 3, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one guest memory, so every flag in play is cleared before the case sets its
    // own.
    for (int32_t f : {kHeld, kEffect, kRequired, 26, 151, 1098, 1099}) set_event(f, false);
    for (int32_t f : c.flags_set) set_event(f, true);
    gauge(c.gauge);
    items({0, 0, 0, 0, 9});
    item(9, c.kind, 3, c.kind == 5 ? 7 : kEffect);
    // Notes the count at the moment of the call: "count 2" from a start of 3 shows that the piece
    // is taken before PanicDownSet runs.
    doubles.stub("PanicDownSet", [this](Ctx* x, test::RecordedCall&) {
      lines.push_back("PanicDownSet " + std::to_string(x->s32(kA0)) + " count " + std::to_string(count(9)));
    });
    use(9, 4);
    EXPECT_EQ(global(60), c.refused ? -1 : 9);
    EXPECT_EQ(count(9), c.count_after);
    for (int32_t f : {kHeld, kEffect, 26, 151, 1098}) {
      const bool want = std::find(c.flags_after.begin(), c.flags_after.end(), f) != c.flags_after.end();
      EXPECT_EQ(event(f), want) << "flag " << f;
    }
    EXPECT_EQ(lines, c.calls);
  }
}

// Flag 151 is left by the first use and not cleared between the calls, so it is what stops the
// second. The count goes from 2 to 1 and stays there.
TEST_F(ItemUseTest, AOnceItemUsedTwiceIsRefusedTheSecondTime) {
  items({0, 0, 0, 0, 9});
  item(9, 6, 2);
  use(9, 4);
  EXPECT_EQ(global(60), 9);
  use(9, 4);
  EXPECT_EQ(global(60), -1);
  EXPECT_EQ(count(9), 1);
}

TEST_F(ItemUseTest, KeyItems) {
  keys({1, 2, 3, 4, 5, 6});
  item(4, 0, 9, kEffect, true);
  set_event(kHeld, true);
  use(4, 3, "0", "1");
  // The list closes up from slot 3 on, a place that would be reserved in the ordinary list.
  EXPECT_EQ(read_words(inv::kKeyItems, 24), padded({1, 2, 3, 5, 6}, 24));
  EXPECT_EQ(mem_read8(kKeyItemData + 24 * 4 + 1), 9u);  // no count
  EXPECT_TRUE(event(kEffect));
  EXPECT_FALSE(event(kHeld));

  keys({1, 2});
  // The flag is 402 rather than 401 because the use above has already set 401, which would make
  // the check pass without any effect.
  item(2, 2, 0, kEffect + 1, true);
  use(2, 1, "0", "1");
  EXPECT_EQ(read_words(inv::kKeyItems, 24), padded({1, 2}, 24));
  EXPECT_TRUE(event(kEffect + 1));

  // Healing, panic and once kinds belong to ordinary items only.
  for (uint8_t kind : {4, 5, 6}) {
    keys({1, 2});
    // A heal of 50 would show as 60 hit points, so hp() staying at 10 proves the kind was refused
    // before its effect.
    item(2, kind, 0, 50, true);
    character(10, 100);
    use(2, 1, "0", "1");
    EXPECT_EQ(global(60), -1);
    EXPECT_EQ(hp(), 10);
    EXPECT_EQ(read_words(inv::kKeyItems, 24), padded({1, 2}, 24));
  }
}

TEST_F(ItemUseTest, ModesAndListTypes) {
  // Item 0: -1 and nothing else, not even the compaction.
  items({0, 0, 0, 0, 5, 0, 6});
  use(0, 4);
  EXPECT_EQ(global(60), -1);
  EXPECT_EQ(items(), padded({0, 0, 0, 0, 5, 0, 6}, 12));

  // Discard: the slot empties, the gap stays, count and flags stay.
  items({0, 0, 0, 0, 5, 6, 7, 8});
  item(6, 0, 4);
  set_event(kHeld, true);
  // Mode 1 discards: it clears the slot without looking at the kind's effect, the held flag or the
  // number of pieces.
  use(6, 5, "1");
  EXPECT_EQ(items(), padded({0, 0, 0, 0, 5, 0, 7, 8}, 12));
  EXPECT_EQ(count(6), 4);
  EXPECT_TRUE(event(kHeld));
  // The next use of any item closes it.
  item(8, 2, 1);
  // Item 8 is of kind 2, which is not used up, so the only change to the list is the gap at slot 5
  // closing.
  use(8, 7);
  EXPECT_EQ(items(), padded({0, 0, 0, 0, 5, 7, 8}, 12));

  // Search: the slot of the item; an item not in the list is refused.
  items({0, 0, 0, 0, 5, 6, 7});
  item(7, 255, 1);
  // Slot 99 is outside the list and would be refused in mode 0; mode 2 ignores it and finds item 7
  // in slot 6.
  use(7, 99, "2");
  EXPECT_EQ(items(), padded({0, 0, 0, 0, 5, 6}, 12));
  EXPECT_EQ(global(60), 7);
  use(8, 99, "2");
  EXPECT_EQ(global(60), -1);
  EXPECT_EQ(items(), padded({0, 0, 0, 0, 5, 6}, 12));

  // Arrows go to the arrow code, the variable untouched; letters do nothing.
  use(2, 0, "0", "3");
  // lines holds the calls of the latest command only, which is why it is expected to be empty
  // after the letter use below.
  EXPECT_EQ(lines, (Lines{"asUseArrow 2"}));
  EXPECT_EQ(global(60), 2);
  items({0, 0, 0, 0, 0, 6});
  use(6, 5, "0", "2");
  EXPECT_EQ(lines, Lines{});
  EXPECT_EQ(items(), padded({0, 0, 0, 0, 0, 6}, 12));
}

TEST_F(ItemUseTest, CompactionLeavesOneOfTwoAdjacentGaps) {
  items({0, 0, 0, 0, 21, 0, 0, 22, 23});
  item(21, 3, 1);  // refused: required flag clear
  // The two zeros shrink to one: 22 moves from slot 7 to 6 and 23 from 8 to 7. This happens
  // although the use itself is refused, unlike a use of item 0.
  use(21, 4);
  EXPECT_EQ(global(60), -1);
  EXPECT_EQ(items(), padded({0, 0, 0, 0, 21, 0, 22, 23}, 12));
}

TEST_F(ItemUseTest, SlotsAndItemsOutsideTheirTablesAreRefused) {
  test::LogCapture log;
  items({0, 0, 0, 0, 5});
  // The 12 slots take 48 bytes, so this is the word right behind them; a write to slot 12 would
  // change the marker.
  mem_write32(inv::kItems + 48, 0x77);
  item(5, 255, 1);
  for (int32_t slot : {12, -1}) use(5, slot);
  EXPECT_EQ(mem_read32(inv::kItems + 48), 0x77u);
  EXPECT_EQ(count(5), 1);
  use(100, 4);
  EXPECT_EQ(items(), padded({0, 0, 0, 0, 5}, 12));
  // Slots 12 and -1 are both refused, yet the message comes once.
  EXPECT_EQ(log.count("tiXcmd_UseItem: slot"), 1);
  EXPECT_EQ(log.count("tiXcmd_UseItem: item"), 1);
}

// An arrow type from a script variable is used only when it has a count of its own (0 to 2,
// as the pick-up takes them): any other number lowered a word beside the counts, type 6 a
// letter slot.
TEST_F(ItemUseTest, ArrowTypesWithoutACountAreRefused) {
  test::LogCapture log;
  // Covers the numbers next to the valid range and both ends of the 32-bit range, where scaling
  // the number to an address would overflow.
  for (int32_t n : {3, 6, -1, 0x7FFFFFFF, static_cast<int32_t>(0x80000000u)}) {
    use(n, 0, "0", "3");
    EXPECT_EQ(lines, Lines{}) << n;
  }
  EXPECT_EQ(log.count("tiXcmd_UseItem: arrow type"), 1);
  for (int32_t n : {0, 1, 2}) {
    use(n, 0, "0", "3");
    EXPECT_EQ(lines, (Lines{"asUseArrow " + std::to_string(n)}));
  }
}

// Adds the pick-up call and its two extra results: the list type in global variable 35 and the
// pause reservation.
class ItemGetTest : public ItemUseTest {
 protected:
  void get(int32_t n, const char* type) {
    global(60, n);
    // -9 is no list type, so a command that fails to record its type is noticed.
    global(35, -9);
    pause_reservation = 0;
    EXPECT_EQ(command(tiXcmd_GetItem, {"60", "1", type}), 1u);
  }
  static uint32_t paused() { return pause_reservation; }
};

TEST_F(ItemGetTest, OrdinaryItems) {
  struct Case {
    const char* what;
    List before;
    int32_t n;
    uint8_t count_before;
    List after;
    uint8_t count_after;
    bool refused;
  };
  // The walk takes the first slot from 4 on that is empty or holds the item. In {5, 0, 7} the gap
  // comes first, so 7 ends up listed twice while its count still rises by one. Item 3 is a
  // reserved item and goes to slot 2, its number minus 1, replacing the 9 there.
  const Case cases[] = {
      {"already held", {0, 0, 0, 0, 5, 7}, 7, 2, {0, 0, 0, 0, 5, 7}, 3, false},
      {"first gap before the held one", {0, 0, 0, 0, 5, 0, 7}, 7, 2, {0, 0, 0, 0, 5, 7, 7}, 3, false},
      {"count wraps", {0, 0, 0, 0, 7}, 7, 255, {0, 0, 0, 0, 7}, 0, false},
      {"new item", {0, 0, 0, 0, 5, 6, 8}, 7, 0, {0, 0, 0, 0, 5, 6, 8, 7}, 1, false},
      {"full", {0, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17}, 7, 4, {0, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17}, 4, true},
      {"reserved item", {0, 0, 9}, 3, 1, {0, 0, 3}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    items(c.before);
    item(c.n, 0, c.count_before);
    set_event(kHeld, false);
    get(c.n, "0");
    EXPECT_EQ(items(), padded(c.after, 12));
    EXPECT_EQ(count(c.n), c.count_after);
    EXPECT_EQ(global(60), c.refused ? -1 : c.n);
    EXPECT_EQ(paused(), c.refused ? 0u : 1u);
    EXPECT_EQ(event(kHeld), !c.refused);
    // The type is recorded for a refused pick-up as well.
    EXPECT_EQ(global(35), 0);
  }
}

TEST_F(ItemGetTest, KeyItemsLettersAndArrows) {
  keys({4});
  item(4, 0, 0, kEffect, true);
  get(4, "1");
  get(4, "1");
  // Key items are not merged: each pick-up fills another slot, even with the same number.
  EXPECT_EQ(read_words(inv::kKeyItems, 24), padded({4, 4, 4}, 24));
  EXPECT_TRUE(event(kHeld));
  EXPECT_EQ(global(35), 1);
  keys(List(24, 1));
  set_event(kHeld, false);
  get(4, "1");
  EXPECT_EQ(global(60), -1);
  EXPECT_EQ(paused(), 0u);
  EXPECT_FALSE(event(kHeld));

  // A letter into the first empty slot of its row; a full row files nothing but still flags.
  mem_write8(inv::letter_record(12) + inv::letter::kRow, 3);
  mem_write32(inv::letter_record(12) + inv::letter::kHeldFlag, 420);
  words(inv::letter_slot(3, 0), {1, 2, 0, 4});
  get(12, "2");
  EXPECT_EQ(read_words(inv::letter_slot(3, 0), 4), (List{1, 2, 12, 4}));
  EXPECT_TRUE(event(420));
  EXPECT_EQ(paused(), 1u);
  words(inv::letter_slot(3, 0), List(10, 8));
  // An empty slot at the start of the next row, where a search running past the ten slots of row 3
  // would file the letter.
  mem_write32(inv::letter_slot(4, 0), 0);
  set_event(420, false);
  get(12, "2");
  EXPECT_EQ(read_words(inv::letter_slot(3, 0), 10), List(10, 8));
  EXPECT_EQ(mem_read32(inv::letter_slot(4, 0)), 0u);
  EXPECT_TRUE(event(420));
  // A full letter row still reserves the pause, whereas a full ordinary or key list does not.
  EXPECT_EQ(paused(), 1u);

  // Arrows: into the first empty slot, count up; type 3 fills nothing and counts nothing.
  words(inv::kArrows, List(50, 0));
  words(inv::kArrows, {2, 2, 1});
  // Three counts and the word beside them; the 50 must survive a pick-up of type 3, which would
  // index it.
  words(kArrowData, {0, 1, 2, 50});
  get(1, "3");
  EXPECT_EQ(read_words(inv::kArrows, 5), (List{2, 2, 1, 1, 0}));
  EXPECT_EQ(read_words(kArrowData, 4), (List{0, 2, 2, 50}));
  EXPECT_EQ(paused(), 1u);
  get(3, "3");
  EXPECT_EQ(read_words(inv::kArrows, 5), (List{2, 2, 1, 1, 0}));
  EXPECT_EQ(read_words(kArrowData, 4), (List{0, 2, 2, 50}));
  EXPECT_EQ(paused(), 1u);
  EXPECT_EQ(global(35), 3);

  // An unknown type only records itself.
  get(4, "5");
  EXPECT_EQ(global(35), 5);
  EXPECT_EQ(paused(), 0u);
}

TEST_F(ItemGetTest, NumbersOutsideTheirTablesAreRefused) {
  test::LogCapture log;
  items({});
  // Reserved items go to their number minus 1, so item 0 would land in slot -1, the word marked
  // here.
  mem_write32(inv::kItems - 4, 0x77);
  get(0, "0");
  EXPECT_EQ(global(60), -1);
  EXPECT_EQ(mem_read32(inv::kItems - 4), 0x77u);
  for (const auto& [n, type] : {std::pair{-2, "0"}, std::pair{100, "1"}, std::pair{4, "3"}, std::pair{100, "2"}}) {
    get(n, type);
    EXPECT_EQ(paused(), 0u) << n << " type " << type;
    // These numbers are refused with the variable left alone; only item 0 above turns it to -1.
    EXPECT_EQ(global(60), n);
  }
  // The letter list has rows 0 to 4, so row 5 is the first one outside it.
  mem_write8(inv::letter_record(12) + inv::letter::kRow, 5);
  get(12, "2");
  EXPECT_EQ(paused(), 0u);
  EXPECT_EQ(mem_read32(inv::kItems - 4), 0x77u);
  EXPECT_EQ(items(), List(12, 0));
  EXPECT_GE(log.count("tiXcmd_GetItem"), 1);
}

}  // namespace
}  // namespace gm3::game
