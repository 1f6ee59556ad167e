/*
 * Runs the four card script commands against a work area laid out by hand in guest memory, so the
 * real slot readers supply the answers; only the allocation test records calls instead. A test
 * fills slot records, seeds bank variables and event flags, runs a command with decimal argument
 * texts, then reads back the variables, the events or the cursor mcFile_ID. Outputs are often
 * seeded with a wrong value first, so that a command which writes nothing fails. The readers see a
 * record only while alloc_flag is set and the slot pointers lie inside the image.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/memcard_saves/card_image.h"
#include "game/memcard_saves/guards.h"
#include "game/memcard_saves/save_record.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "runtime/core/memory.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kArea = 0x01000000;
using Args = std::vector<std::string>;

// The commands over a real work area: the slot readers answer from the records placed in it.
class CardCommandTest : public test::XcmdTest {
 protected:
  // Sets the same pointers as mc_alloc without borrowing from the sound heap. The guards are reset
  // because a message said in an earlier test would otherwise stay silent here.
  void SetUp() override {
    XcmdTest::SetUp();
    set_up_bank_state();
    memcard::reset_guards_for_tests();
    alloc_flag = 1;
    mc_data_buff = kArea;
    mc_master = kArea;
    mc_header = kArea + card_file::kSystem;
    for (uint32_t k = 0; k < card_file::kSlotCount; ++k) mc_databuff.set(k, kArea + card_file::slot(k));
    mc_type = 0;
    mcFile_ID = 0;
  }
  // Writes just the fields the summary readers return and leaves the checksums alone, as no
  // command here checks them. `time` counts 30 units a second, and k must be 0 to 7.
  static void slot(uint32_t k, int32_t count, int32_t time = 0, int32_t area = 1, int32_t branch = 1,
                   uint8_t clear_byte = 0) {
    const GuestAddr r = kArea + card_file::slot(k);
    mem_write32(r + save_record::kSaveCount, static_cast<uint32_t>(count));
    mem_write32(r + save_record::kProgressTime, static_cast<uint32_t>(time));
    mem_write32(r + save_record::kAreaNumber, static_cast<uint32_t>(area));
    mem_write32(r + save_record::kBranchVariable, static_cast<uint32_t>(branch));
    mem_write8(r + save_record::kClearFlagByte, clear_byte);
  }
  // The variables of arguments 1 to 9 of the summary command (variables 11 to 19).
  static std::vector<int32_t> summary() {
    std::vector<int32_t> v;
    for (uint32_t i = 11; i <= 19; ++i) v.push_back(local(i));
    return v;
  }
  // Argument 0 names a variable, so the slot number travels through variable 10. The extra "40"
  // makes eleven arguments, the count from which the clear event is written.
  uint32_t check_file(int32_t slot_number, bool with_event = false) {
    local(10, slot_number);
    Args args = {"10", "11", "12", "13", "14", "15", "16", "17", "18", "19"};
    if (with_event) args.push_back("40");
    return command(aaXcmd_CheckMCFile, args, kBank);
  }
};

TEST_F(CardCommandTest, SummaryShowsPlayTimeAsSixDigitsStoppingAt99_59_59) {
  struct Case {
    int32_t time;
    std::vector<int32_t> digits;
  } cases[] = {
      {107999, {0, 0, 5, 9, 5, 9}},          // 3,599 seconds
      {108000, {0, 1, 0, 0, 0, 0}},          // one hour
      {3723 * 30, {0, 1, 0, 2, 0, 3}},       // 01:02:03
      {(99 * 3600 + 3599) * 30, {9, 9, 5, 9, 5, 9}},
      {10800000, {9, 9, 5, 9, 5, 9}},        // 100 hours
      {0x7FFFFFFF, {9, 9, 5, 9, 5, 9}},
      {29, {0, 0, 0, 0, 0, 0}},
  };
  // 107999 / 30 = 3599 s gives 00:59:59, and 29 units round down to zero. From 100 hours on the
  // digits stay at 99:59:59.
  for (const Case& c : cases) {
    slot(3, 12, c.time, 4, 2);
    EXPECT_EQ(check_file(3), 1u);
    std::vector<int32_t> want = {12, 1, 4};
    want.insert(want.end(), c.digits.begin(), c.digits.end());
    EXPECT_EQ(summary(), want) << c.time;
  }
}

TEST_F(CardCommandTest, SummaryOfAnEmptySlotIsZerosAndAnUsedOneHasAtLeastArea1) {
  struct Case {
    int32_t slot_number, count, area, branch;
    std::vector<int32_t> shown;  // count, branch - 1, area (digits of 90 s after them)
  } cases[] = {
      {2, 5, 0, 1, {5, 0, 1}},        // area 0 shows 1
      {2, 5, -7, 3, {5, 2, 1}},
      {2, 5, 9, 0, {5, -1, 9}},       // branch 0 shows -1
      {2, 0, 9, 3, {0, 0, 0}},        // an empty slot: all zero
      {8, 5, 9, 3, {0, 0, 0}},        // no slot of the file
      {-1, 5, 9, 3, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // All eight slots get the same record, so the zeros for slots 8 and -1 come from the range
    // check and not from empty records.
    for (uint32_t k = 0; k < 8; ++k) slot(k, c.count, 90 * 30, c.area, c.branch);
    for (uint32_t i = 11; i <= 19; ++i) local(i, 77);
    check_file(c.slot_number);
    std::vector<int32_t> want = c.shown;
    const bool used = c.shown[0] != 0;
    // 90 s is 00:01:30, hence the digits 0 0 0 1 3 0 for a used slot.
    for (int32_t d : {0, 0, 0, used ? 1 : 0, used ? 3 : 0, 0}) want.push_back(d);
    EXPECT_EQ(summary(), want) << c.slot_number << " count " << c.count;
  }
}

TEST_F(CardCommandTest, SummaryClearEventOnlyWithTheEleventhArgument) {
  // The flag is bit 3 of the byte: 0x08 has only that bit, 0xF7 every other one.
  for (const auto& [byte, on] : {std::pair<uint8_t, bool>{0x08, true}, {0xF7, false}}) {
    slot(1, 1, 0, 1, 1, byte);
    set_event(40, !on, 0);
    check_file(1, true);
    EXPECT_EQ(event(40, 0), on) << int{byte};
  }
  slot(1, 1, 0, 1, 1, 0x08);
  set_event(40, false, 0);
  check_file(1, false);
  EXPECT_FALSE(event(40, 0)) << "ten arguments leave the event alone";
}

// A single step ignores whether a slot is used and stops at 0 and 7; a jump looks for the next
// save and stays put when there is none. From -1 a jump up starts its search at slot 0, while a
// jump down has nothing to search.
TEST_F(CardCommandTest, CursorStepsAndJumpsBetweenSaves) {
  slot(0, 1);
  slot(5, 2);
  struct Case {
    int32_t from;
    bool one_step, up;
    int32_t to;
  } cases[] = {
      {2, false, true, 5},  {2, false, false, 0}, {5, false, true, 5}, {0, false, false, 0},
      {7, true, true, 7},   {0, true, false, 0},  {3, true, true, 4},  {3, true, false, 2},
      {-1, true, true, 0},  {-1, false, true, 0}, {-1, true, false, -1}, {-1, false, false, -1},
      {6, false, false, 5},
  };
  for (const Case& c : cases) {
    mcFile_ID = c.from;
    set_event(31, c.one_step, 0);
    // The moved event starts opposite to the expected result, so it must be written even when the
    // cursor stays.
    set_event(30, c.to == c.from, 0);
    local(9, 99);
    EXPECT_EQ(command(aaXcmd_McCursorUpDate, {"9", "30", "31", c.up ? "1" : "0"}, kBank), 1u);
    EXPECT_EQ(mcFile_ID.get(), c.to) << c.from << (c.one_step ? " step " : " jump ") << c.up;
    EXPECT_EQ(local(9), c.to);
    EXPECT_EQ(event(30, 0), c.to != c.from) << c.from << " " << c.up;
  }
}

// Slot 5's record is still in memory, but with alloc_flag 0 its count reads as 0, so the search
// falls back to the old cursor.
TEST_F(CardCommandTest, CursorJumpWithoutAWorkAreaStays) {
  slot(5, 2);
  alloc_flag = 0;
  mcFile_ID = 2;
  command(aaXcmd_McCursorUpDate, {"9", "30", "31", "1"}, kBank);
  EXPECT_EQ(mcFile_ID.get(), 2);
}

TEST_F(CardCommandTest, FileListMarksUsedSlotsAndTheReadFile) {
  const Args nine = {"40", "41", "42", "43", "44", "45", "46", "47", "48"};
  slot(1, 3);
  slot(6, 1);
  for (int32_t n = 40; n <= 48; ++n) set_event(n, n == 40, 0);
  EXPECT_EQ(command(aaXcmd_MCFileList, nine, kBank), 1u);
  for (int32_t n = 40; n <= 47; ++n) EXPECT_EQ(event(n, 0), n == 41 || n == 46) << n;
  EXPECT_TRUE(event(48, 0)) << "mc_type 0: the card's file is in the work area";

  mc_type = 1;
  command(aaXcmd_MCFileList, nine, kBank);
  EXPECT_FALSE(event(48, 0));
  // mc_type is still 1, so a command that wrote the ninth event would clear it.
  set_event(48, true, 0);
  command(aaXcmd_MCFileList, Args(nine.begin(), nine.end() - 1), kBank);
  EXPECT_TRUE(event(48, 0)) << "eight arguments leave the ninth event alone";

  alloc_flag = 0;
  command(aaXcmd_MCFileList, nine, kBank);
  for (int32_t n = 40; n <= 47; ++n) EXPECT_FALSE(event(n, 0)) << "without a work area every slot is empty";
}

TEST_F(CardCommandTest, WorkAreaIsTakenOnlyWhenFreeAndGivenBackOnlyWhenHeld) {
  record("mc_alloc", 0);
  record("mc_free", 0);
  record("Set_AA_New_McAlloc_Mode", 0);
  struct Case {
    int32_t held;
    const char* arg;
    Lines calls;
  } cases[] = {
      {0, "1", {"Set_AA_New_McAlloc_Mode", "mc_alloc"}},
      {1, "1", {}},
      {1, "0", {"mc_free"}},
      {1, "2", {"mc_free"}},
      {0, "0", {}},
  };
  for (const Case& c : cases) {
    // The command learns whether the area is held from alloc_flag alone. Any argument other than 1
    // gives it back.
    alloc_flag = c.held;
    EXPECT_EQ(command(aaXcmd_McWorkAlloc, {c.arg}, kBank), 1u);
    EXPECT_EQ(lines, c.calls) << c.held << " " << c.arg;
  }
}

TEST_F(CardCommandTest, ArgumentsOutsideGuestMemoryOrWithoutAnEndReadAsZero) {
  slot(0, 1);
  slot(4, 1);
  mcFile_ID = 2;
  local(0, 55);
  test::LogCapture log;
  // Argument 3's text runs on past 64 bytes: the direction reads as 0, down.
  command(aaXcmd_McCursorUpDate, {"9", "30", "31", std::string(80, '1')}, kBank);
  // From 2 the jump down finds slot 0; a direction read as up would have ended at slot 4.
  EXPECT_EQ(mcFile_ID.get(), 0);
  // Argument 0's pointer lies outside guest memory: variable 0 takes the cursor.
  mem_write32(kArgv, 0x12000000);
  call_game_args(&ctx, aaXcmd_McCursorUpDate, 4, kArgv, kBank);
  EXPECT_EQ(local(0), 0);
  EXPECT_EQ(log.count("aaXcmd_McCursorUpDate: argument 3"), 1) << "said once per run";
  // Both bad arguments share one guard, so the message for argument 3 silences the one for
  // argument 0.
  EXPECT_EQ(log.count("argument 0"), 0);

  memcard::reset_guards_for_tests();
  test::LogCapture again;
  call_game_args(&ctx, aaXcmd_MCFileList, 8, 0x0FFFFFF0, kBank);  // the array itself outside RAM
  EXPECT_EQ(again.count("aaXcmd_MCFileList: argument 0"), 1);
}

}  // namespace
}  // namespace gm3::game
