/*
 * Each test lays out the lists and record tables in guest memory, loads the commands' variables
 * through local (scope 0, the bank) or global (scope 1), runs one command on its argument strings
 * and then reads memory or the destination variable back. Destination variables start at -9, so a
 * command that writes nothing can be told from one that writes 0. Refused inputs are checked by
 * sentinel values in or next to the tables and by the number of log lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/item_boss_commands/inventory.h"
#include "game/item_boss_commands/item_commands_fixture.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

namespace inv = inventory;

// Adds nothing to the shared fixture but a suite name. The fixture's SetUp resets the notes before
// every test, which the log counts of exactly 1 below depend on.
class ItemListCommandTest : public test::ItemCommandTest {};

TEST_F(ItemListCommandTest, MoveItemSwapsTwoSlotsWithoutClosingGaps) {
  struct Case {
    int32_t a, b;
    std::vector<int32_t> before, after;
  };
  // Positions count from 1: 5 and 4 swap slots 4 and 3, so the 5 moves into the reserved slots 0-3
  // and the gap moves out. The last case takes both ends of the list.
  const Case cases[] = {
      {3, 3, {1, 2, 3, 0, 5, 6}, {1, 2, 3, 0, 5, 6}},
      {5, 4, {1, 2, 3, 0, 5, 6}, {1, 2, 3, 5, 0, 6}},
      {1, 12, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    // A case may list fewer than 12 words, so the rest is cleared first or entries of the previous
    // case would stay behind.
    words(inv::kItems, std::vector<int32_t>(12, 0));
    words(inv::kItems, c.before);
    local(1, c.a);
    global(2, c.b);
    EXPECT_EQ(command(tiXcmd_MoveItem, {"1", "0", "2", "1"}), 1u);
    std::vector<int32_t> want = c.after;
    want.resize(12, 0);
    EXPECT_EQ(read_words(inv::kItems, 12), want) << c.a << " <-> " << c.b;
  }
}

TEST_F(ItemListCommandTest, MoveItemOutsideTheListIsRefused) {
  test::LogCapture log;
  // Position 0 would mean slot -1, which is this word; a swap with position 2 would replace the
  // 77.
  mem_write32(inv::kItems - 4, 77);
  words(inv::kItems, {1, 2, 3});
  // The lowest position is refused as it stands: one less would wrap to the largest.
  for (int32_t a : {0, 13, -1, static_cast<int32_t>(0x80000000u), 0x7FFFFFFF}) {
    local(1, a);
    local(2, 2);
    command(tiXcmd_MoveItem, {"1", "0", "2", "0"});
  }
  EXPECT_EQ(mem_read32(inv::kItems - 4), 77u);
  EXPECT_EQ(read_words(inv::kItems, 3), (std::vector<int32_t>{1, 2, 3}));
  // Five refusals give one line, because a note speaks once until it is reset.
  EXPECT_EQ(log.count("tiXcmd_MoveItem"), 1);
}

TEST_F(ItemListCommandTest, LastIndexIsTheHighestPositiveSlot) {
  struct Case {
    std::vector<int32_t> list;
    const char* type;
    int32_t result;
  };
  // The -4 in slot 7 is not positive, so slot 5 stays the answer; an empty list and type 2 leave
  // the variable at -9.
  const Case cases[] = {
      {{1, 0, 0, 0, 0, 8}, "0", 5},
      {{1, 0, 0, 0, 0, 8, 0, -4}, "0", 5},
      {{}, "0", -9},
      {{0, 0, 0, 0, 6}, "1", 4},  // type 1 walks the item list as well
      {{1, 0, 0, 0, 0, 8}, "2", -9},
  };
  for (const Case& c : cases) {
    words(inv::kItems, std::vector<int32_t>(12, 0));
    words(inv::kItems, c.list);
    global(7, -9);
    EXPECT_EQ(command(tiXcmd_GetItemListLastIndex, {"7", "1", c.type}), 1u);
    EXPECT_EQ(global(7), c.result) << "type " << c.type;
  }
}

// Value in global 10, record number in bank variable 2.
TEST_F(ItemListCommandTest, SetItemDataStoresByField) {
  struct Case {
    const char* table;
    const char* field;
    int32_t value;
    uint32_t offset;
    std::vector<uint8_t> bytes;  // at offset, after
  };
  // Field 2 is a word that keeps only the low byte: 300 & 0xFF is 44, and the upper three bytes
  // become 0. Fields 0 and 1 are one byte wide, so the 0xAA after them must survive. Words lie low
  // byte first.
  const Case cases[] = {
      {"0", "2", 300, 4, {44, 0, 0, 0}},
      {"0", "0", -1, 0, {255, 0xAA}},
      {"0", "1", 0x1234, 1, {0x34, 0xAA}},
      {"0", "3", -1, 8, {255, 255, 255, 255}},
      {"0", "4", 0x01020304, 12, {4, 3, 2, 1}},
      {"1", "5", 77, 16, {77, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (GuestAddr r : {inv::item_record(6), kKeyItemData + 6 * 24})
      for (uint32_t i = 0; i < 24; ++i) mem_write8(r + i, 0xAA);
    global(10, c.value);
    local(2, 6);
    EXPECT_EQ(command(tiXcmd_SetItemData, {"10", "1", "2", "0", c.field, c.table}), 1u);
    const GuestAddr r = std::string(c.table) == "0" ? inv::item_record(6) : kKeyItemData + 6 * 24;
    for (uint32_t i = 0; i < c.bytes.size(); ++i)
      EXPECT_EQ(mem_read8(r + c.offset + i), c.bytes[i]) << "table " << c.table << " field " << c.field << " byte " << i;
  }
}

TEST_F(ItemListCommandTest, SetItemDataRefusalsWriteNothing) {
  test::LogCapture log;
  struct Case {
    const char* field;
    const char* table;
    int32_t record;
  };
  // Field -1 turns into a huge unsigned number and fails the same bound as 6. Bad fields and
  // tables are passed over silently; only records 100 and -1 reach the note.
  for (const Case& c : {Case{"-1", "0", 6}, Case{"6", "0", 6}, Case{"0", "2", 6}, Case{"0", "3", 6}, Case{"0", "0", 100},
                        Case{"3", "1", -1}}) {
    for (uint32_t i = 0; i < 2400; ++i) {
      mem_write8(kItemData + i, 0xAA);
      mem_write8(kKeyItemData + i, 0xAA);
    }
    // The table is 100 records of 24 bytes, so record 100 would start at this word.
    mem_write32(kItemData + 2400, 0x55);
    global(10, 1);
    local(2, c.record);
    command(tiXcmd_SetItemData, {"10", "1", "2", "0", c.field, c.table});
    bool unchanged = mem_read32(kItemData + 2400) == 0x55;
    for (uint32_t i = 0; i < 2400; ++i)
      unchanged = unchanged && mem_read8(kItemData + i) == 0xAA && mem_read8(kKeyItemData + i) == 0xAA;
    EXPECT_TRUE(unchanged) << "field " << c.field << " table " << c.table << " record " << c.record;
  }
  EXPECT_EQ(log.count("tiXcmd_SetItemData"), 1);
}

TEST_F(ItemListCommandTest, GetItemDataReadsByField) {
  const GuestAddr item = inv::item_record(5), key = kKeyItemData + 5 * 24;
  mem_write8(item + 0, 3);
  mem_write8(item + 1, 200);
  // Words come back signed, so this reads as -256, whereas the count byte 200 above stays 200.
  mem_write32(item + 4, 0xFFFFFF00u);
  mem_write32(item + 8, 8);
  mem_write32(item + 12, 12);
  mem_write32(item + 16, 16);
  mem_write32(key + 16, 616);
  words(kArrowData, {10, 11, 12});
  // Directly follows the three arrow counts; asking for type 3 must not return this 13.
  mem_write32(kArrowData + 12, 13);
  struct Case {
    int32_t record;
    const char* field;
    const char* table;
    int32_t result;  // -9 = not written
  };
  const Case cases[] = {
      {5, "0", "0", 3},   {5, "1", "0", 200}, {5, "2", "0", -256}, {5, "3", "0", 8},  {5, "4", "0", 12},
      {5, "5", "0", 16},  {5, "5", "1", 616}, {2, "1", "3", 12},   {0, "1", "3", 10}, {2, "0", "3", -9},
      {5, "1", "2", -9},  {5, "6", "0", -9},  {5, "-1", "0", -9},  {3, "1", "3", -9}, {100, "1", "0", -9},
  };
  for (const Case& c : cases) {
    local(1, c.record);
    global(20, -9);
    EXPECT_EQ(command(tiXcmd_GetItemData, {"20", "1", "1", "0", c.field, c.table}), 1u);
    EXPECT_EQ(global(20), c.result) << "record " << c.record << " field " << c.field << " table " << c.table;
  }
}

TEST_F(ItemListCommandTest, IdFromEachList) {
  words(inv::kItems, {1, 2, 0, 0, 9});
  mem_write32(inv::kKeyItems + 4 * 23, 31);
  mem_write32(inv::kLetters + 136, 57);  // row 3, slot 4
  mem_write32(inv::kArrows + 4 * 49, 2);
  mem_write32(inv::kKeyItems + 4 * 24, 99);  // the word past the key item list
  struct Case {
    int32_t slot;
    const char* type;
    int32_t row;
    int32_t result;  // -9 = not written
  };
  // Slot 2 of the item list is empty and still yields a written 0. The -9 cases are an unknown
  // type, the first slot past each list, row 5 and slot -1.
  const Case cases[] = {
      {4, "0", 0, 9},   {2, "0", 0, 0},   {23, "1", 0, 31}, {4, "2", 3, 57}, {49, "3", 0, 2},
      {4, "4", 3, -9},  {12, "0", 0, -9}, {24, "1", 0, -9}, {10, "2", 3, -9}, {4, "2", 5, -9},
      {50, "3", 0, -9}, {-1, "0", 0, -9},
  };
  for (const Case& c : cases) {
    local(5, c.slot);
    global(6, c.row);
    global(30, -9);
    EXPECT_EQ(command(tiXcmd_GetIDfromList, {"30", "1", "5", "0", c.type, "6", "1"}), 1u);
    EXPECT_EQ(global(30), c.result) << "slot " << c.slot << " type " << c.type << " row " << c.row;
  }
}

// The row arguments are optional, so they may be read for letters alone. The second expectation
// holds that command's own calls: the slot variable first, then the row.
TEST_F(ItemListCommandTest, IdFromListReadsTheRowVariableForLettersOnly) {
  record("ssTrigGetVariable", 3, 0);
  command(tiXcmd_GetIDfromList, {"30", "1", "5", "0", "0", "6", "1"});
  EXPECT_EQ(lines, (Lines{"ssTrigGetVariable 5 0 20"}));
  command(tiXcmd_GetIDfromList, {"30", "1", "5", "0", "2", "6", "1"});
  EXPECT_EQ(lines, (Lines{"ssTrigGetVariable 5 0 20", "ssTrigGetVariable 6 1 20"}));
}

}  // namespace
}  // namespace gm3::game
