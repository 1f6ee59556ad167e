/*
 * Runs the letter commands with their text arguments and checks the trigger variables and events
 * they leave behind. A test first lays out what the command reads, either the rows of the letter
 * list or one letter's record, and then compares the results. Where a command should write
 * nothing, the destination holds a marker beforehand, so that a stray write shows.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/item_boss_commands/inventory.h"
#include "game/item_boss_commands/item_commands_fixture.h"

namespace gm3::game {
namespace {

namespace inv = inventory;
using Rows = std::vector<std::vector<int32_t>>;

class LetterCommandTest : public test::ItemCommandTest {
 protected:
  // Empties the whole list first, so no letter of an earlier case survives; rows that `r` does not
  // reach stay empty.
  static void rows(const Rows& r) {
    for (uint32_t i = 0; i < inv::kLetterRows; ++i) words(inv::letter_slot(i, 0), std::vector<int32_t>(10, 0));
    for (uint32_t i = 0; i < r.size(); ++i) words(inv::letter_slot(i, 0), r[i]);
  }
};

// Flag: global 300; row: bank variable 3; slot: global variable 40 named as 65576.
TEST_F(LetterCommandTest, CheckinPagesToTheNextRowHoldingLetters) {
  struct Case {
    const char* what;
    Rows list;
    int32_t start, slot;
    const char* direction;
    bool flag;
    int32_t row_after, slot_after;
  };
  // Rows run from 0 to 4 and the search wraps without counting the start row: up from 2 it tries
  // 3, 4, 0, 1. Direction "0" goes down, the other texts here go up. The slot becomes the smaller
  // of itself and the letters before the first 0, less one: {5, 9, 0, 7} with slot 3 gives 2 - 1 =
  // 1, and {0, 0, 0, 6} gives -1.
  const Case cases[] = {
      {"all empty", {}, 2, 5, "1", false, 2, 5},
      {"only the start row", {{}, {}, {4, 5}}, 2, 5, "1", false, 2, 5},
      {"down from 0: 4 and 3 before 1", {{}, {1}, {}, {2}}, 0, 0, "0", true, 3, 0},
      {"up from 4: 0 then 1 before 3", {{}, {1}, {}, {2}}, 4, 0, "7", true, 1, 0},
      {"three letters, slot 7", {{}, {}, {}, {1, 2, 3}}, 2, 7, "1", true, 3, 2},
      {"three letters, slot 1", {{}, {}, {}, {1, 2, 3}}, 2, 1, "1", true, 3, 1},
      {"full row, slot 12", {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, 1, 12, "0", true, 0, 9},
      {"slot 0 empty", {{}, {0, 0, 0, 6}}, 0, 0, "1", true, 1, -1},
      {"gap stops the count", {{5, 9, 0, 7}}, 2, 3, "1", true, 0, 1},
      {"negative slot stays", {{5, 9, 0, 7}}, 2, -5, "1", true, 0, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rows(c.list);
    local(3, c.start);
    global(40, c.slot);
    // Starts from the opposite of the expected flag, so both setting and clearing must really
    // happen.
    set_event(300, !c.flag);
    EXPECT_EQ(command(tiXcmd_CheckinLetterList, {"300", "1", "3", "0", "65576", "1", c.direction}), 1u);
    EXPECT_EQ(event(300), c.flag);
    EXPECT_EQ(local(3), c.row_after);
    EXPECT_EQ(global(40), c.slot_after);
  }
}

TEST_F(LetterCommandTest, StartRowOutsideTheListIsRefused) {
  test::LogCapture log;
  rows({{1}});
  for (int32_t start : {5, -1}) {
    local(3, start);
    set_event(300, true);
    EXPECT_EQ(command(tiXcmd_CheckinLetterList, {"300", "1", "3", "0", "40", "1", "1"}), 1u);
    EXPECT_TRUE(event(300));
    EXPECT_EQ(local(3), start);
  }
  // Two refusals, one message: the note is not repeated for the second bad row.
  EXPECT_EQ(log.count("not a letter row"), 1);
}

TEST_F(LetterCommandTest, IndexOfALetterInARow) {
  rows({{}, {}, {11, 12, 13, 14}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}});
  struct Case {
    int32_t letter, row, slot;
  };
  // Slot 10 means not found. Letter 0 finds the first empty slot, 4 in row 2, and gets 10 in the
  // full row 3.
  for (const Case& c : {Case{13, 2, 2}, Case{99, 2, 10}, Case{0, 2, 4}, Case{0, 3, 10}, Case{10, 3, 9}}) {
    global(1, c.letter);
    local(4, c.row);
    global(50, -7);
    EXPECT_EQ(command(tiXcmd_GetINDEX_FromLetterList, {"50", "1", "65537", "1", "4", "0"}), 1u);
    EXPECT_EQ(global(50), c.slot) << c.letter << " in row " << c.row;
  }
  local(4, 5);
  global(50, -7);
  command(tiXcmd_GetINDEX_FromLetterList, {"50", "1", "1", "1", "4", "0"});
  EXPECT_EQ(global(50), -7);
}

TEST_F(LetterCommandTest, LetterDataByKeyword) {
  keyword_texts(command_values::letter_keywords(), {"ROWNAME_", "ATTR_1", "ATTRIBUTE_2", "ATTRIBUT_3", "ATTRIB_4"});
  const GuestAddr r = inv::letter_record(42);
  // Values from 196 up show that the bytes are read unsigned: as a signed byte 196 would come back
  // as -60.
  for (uint32_t k = 0; k < 5; ++k) mem_write8(r + k, static_cast<uint8_t>(196 + k));
  const char* keywords[] = {"ROWNAME_", "ATTR_1", "ATTRIBUTE_2", "ATTRIBUT_3", "ATTRIB_4"};
  global(2, 42);
  for (int32_t k = 0; k < 5; ++k) {
    local(0, -1);
    command(tiXcmd_GetLetterData, {"0", "0", "2", "1", keywords[k]});
    EXPECT_EQ(local(0), 196 + k) << keywords[k];
  }
  for (const char* unknown : {"ATTR_", "attr_1", ""}) {
    local(0, -1);
    command(tiXcmd_GetLetterData, {"0", "0", "2", "1", unknown});
    EXPECT_EQ(local(0), -1) << unknown;
  }
  // Letter 100 is refused; the variable still holds the -1 set in the loop above.
  global(2, 100);
  command(tiXcmd_GetLetterData, {"0", "0", "2", "1", "ATTR_1"});
  EXPECT_EQ(local(0), -1);
}

TEST_F(LetterCommandTest, KeywordsNotReadMatchNothingSaidOnce) {
  global(2, 3);
  local(0, -1);
  test::LogCapture log;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(command(tiXcmd_GetLetterData, {"0", "0", "2", "1", "ATTR_1"}), 1u);
  EXPECT_EQ(local(0), -1);
  EXPECT_EQ(log.count("tiXcmd_GetLetterData: its keyword texts are not read"), 1) << log.text();
}

}  // namespace
}  // namespace gm3::game
