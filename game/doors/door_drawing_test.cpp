/*
 * Drives tkBri_DoorDraw, its bank lookup, the door-flag clears and the door range step against
 * small tables written straight into guest memory. Doubles stand in for the calls the code makes:
 * some answer from sets the test fills in beforehand, others append one text line per call, so a
 * comparison covers arguments and order together. The branch tables, the player's room key and the
 * bank rows must be in place before a pass runs, because the neighbours are found by following
 * them in turn. Several tests then move the tables to the end of memory, or overstate their
 * counts, to pin where reading stops.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "game/doors/door_test_support.h"
#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

// Branch 1: room R (scene 0) with links (door 3 -> scene 5), (door 7 -> scene 5), (door 9 ->
// scene 2) and the Nx2 list {scene 4}; scenes 2, 4 and 5 are loaded in banks 40, 41 and 42.
class DoorDrawingTest : public test::DoorTest {
 protected:
  static constexpr GuestAddr kRecords = 0x00280000, kLinkTable = 0x00281000, kNx2Table = 0x00282000;
  static constexpr GuestAddr kCurrentData = 0x00283000, kParts = 0x00284000;
  static constexpr int32_t kCurrent = 10;

  void SetUp() override {
    DoorTest::SetUp();
    GlobalVariable.set(29, 1);
    // A branch takes 28 bytes of kScnTbl, so branch 1 begins at +28. Its row holds the scene
    // records at +0, the links at +8, the Nx2 list at +20 and the 16-bit number of records, 30
    // here, at +24.
    mem_write32(kScnTbl + 28 + 0, kRecords);
    mem_write32(kScnTbl + 28 + 8, kLinkTable);
    mem_write32(kScnTbl + 28 + 20, kNx2Table);
    mem_write16(kScnTbl + 28 + 24, 30);
    scene(0, "R102", 0, 3, 0, 1);
    for (uint32_t s : {2u, 4u, 5u}) scene(s, "S00" + std::to_string(s));
    // Two bytes a link, door then scene. Scene 5 is reached by two doors, which shows whether a
    // neighbour is handled once or once per door.
    const uint8_t links[] = {3, 5, 7, 5, 9, 2};
    for (uint32_t i = 0; i < sizeof links; ++i) mem_write8(kLinkTable + i, links[i]);
    mem_write8(kNx2Table, 4);
    mem_write64(character_record(0) + character::kRoomKey, key("R102"));
    bank(40, "S002");
    bank(41, "S004");
    bank(42, "S005");
    // The lookup passes over a matching name on a row of kind 2, so these banks carry kind 1 to be
    // found.
    for (uint32_t b : {40u, 41u, 42u}) mem_write32(bank_info::row(b) + bank_info::kKind, 1);
    idCurrentScene = kCurrent;
    All_table_TBL.set(kCurrent, kCurrentData);
    mem_write32(kCurrentData + 44, kParts);
    // Prefix of the joint part's name: with the room text in small letters it gives, for S005,
    // "dr_s005".
    test::put_guest_string(0x01936F58, "dr_");

    // Answers from the set of open events and records every question, so a test also sees which
    // doors were not asked about.
    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("check " + std::to_string(c->s32(kA0)) + " " + std::to_string(c->s32(kA1)) + " " +
                      std::to_string(c->s32(kA2)));
      c->set_v0(open.count(c->s32(kA0)) ? 1 : 0);
    });
    // The room text arrives inside the register, four characters packed in one word, and not as an
    // address. Its bytes are therefore turned straight into a string.
    doubles.stub("ssTrigCheckSceneDraw", [this](Ctx* c, test::RecordedCall&) {
      const uint32_t w = c->a0();
      c->set_v0(drawn.count(std::string(reinterpret_cast<const char*>(&w), 4)) ? 1 : 0);
    });
    // Unlike the check above, this call gets the room text as an address, in a3, with the bank
    // number after it in t0.
    doubles.stub("TrgSceneDraw", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("draw " + std::to_string(c->s32(kA0)) + " " + std::to_string(c->s32(kA1)) + " " +
                      std::to_string(c->s32(kA2)) + " " + text_at(c->a3()) + " " + std::to_string(c->s32(kT0)));
    });
    // Recorded first and then carried out, so a test can check both that the call was made and
    // what it did to the door record.
    doubles.stub("tkXDTrg_CloseCancel", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("cancel " + std::to_string(c->s32(kA0)));
      tkXDTrg_CloseCancel(c);  // the real one
    });
    // Keeps the whole 64-bit key; comparing it with key() proves which part name was built.
    doubles.stub("asFindModelPartsID", [this](Ctx* c, test::RecordedCall&) {
      part_keys.push_back(c->r64(kA1));
      c->set_v0(part);
    });
  }
  // Hashes with the game's own ahGetHash, so expected keys agree with those the code forms. Each
  // call overwrites the same scratch text, and the key is returned by value.
  uint64_t key(const std::string& text) {
    test::put_guest_string(0x00192000, text);
    call_game_args(&ctx, ahGetHash, 0x00192000);
    return ctx.r64(kV0);
  }
  // Fills the 16-byte record of scene s, which stores only the low 32 bits of the name's key.
  // first_link counts two-byte links and first_nx2 counts single bytes: a first link of 3 means
  // byte 6 of the link table.
  void scene(uint32_t s, const std::string& name, uint8_t first_link = 0, uint8_t links = 0, uint8_t first_nx2 = 0,
             uint8_t nx2 = 0) {
    const GuestAddr r = kRecords + 16 * s;
    mem_write32(r, static_cast<uint32_t>(key(name)));
    mem_write8(r + 8, first_link), mem_write8(r + 9, links), mem_write8(r + 10, first_nx2), mem_write8(r + 11, nx2);
  }
  // Runs one pass and returns what it recorded. The mode is a character, and the byte above it is
  // set to 0x31 to show that it has no effect.
  std::vector<std::string> draw(char mode) {
    lines.clear();
    call_game_args(&ctx, tkBri_DoorDraw, 0x3100u | static_cast<uint8_t>(mode));  // only the low byte counts
    EXPECT_EQ(ctx.v0(), 1u);
    std::vector<std::string> out = lines;
    // Leaves nothing behind for steps that read lines directly without going through draw(), such
    // as the script command.
    lines.clear();
    return out;
  }
  // Bank 40 (scene 2) with one door record whose channels are all busy.
  void busy_record_in_bank_40() {
    // Channel k keeps a 32-bit cell at +4 + 4k, a 16-bit count at +28 + 2k and a state byte at +40
    // + k. Nonzero values in each of them make a reset visible.
    mem_write16(head(0) + 4, 40);
    mem_write8(head(0) + 6, 0);
    mem_write8(rec(0) + 3, 255);
    for (uint32_t k = 0; k < 6; ++k) {
      mem_write32(rec(0) + 4 + 4 * k, 9);
      mem_write16(rec(0) + 28 + 2 * k, 9);
      mem_write8(rec(0) + 40 + k, 2);
    }
  }

  // Event numbers, not door numbers: door 3 is open when 503 is in here.
  std::set<int32_t> open;
  // Room texts that count as drawn. The set is fixed by the test; a recorded draw or take-out does
  // not change it.
  std::set<std::string> drawn;
  std::vector<uint64_t> part_keys;
  // Answer of the part lookup double; -1 plays the part that is not found.
  int32_t part = 12;
};

TEST_F(DoorDrawingTest, DrawPassDrawsEachNeighbourBehindAnOpenDoorOnce) {
  open = {503};
  EXPECT_EQ(draw('1'), (std::vector<std::string>{"check 503 1 -1", "check 509 1 -1", "draw 1 10 12 S005 42"}));
  EXPECT_EQ(part_keys, (std::vector<uint64_t>{key("dr_s005")}));  // the room text in small letters
  drawn = {"S005"};
  EXPECT_EQ(draw('1'), (std::vector<std::string>{"check 503 1 -1", "check 509 1 -1"}));  // already drawn
}

// One open door is enough to keep a neighbour: door 3 holds scene 5, and door 7 again needs no
// check. Scene 2 has only door 9, which is shut, so it is taken out and the doors of its bank 40
// are cancelled.
TEST_F(DoorDrawingTest, TakeOutPassTakesOutNeighboursWhoseDoorsAreAllShut) {
  busy_record_in_bank_40();
  open = {503};
  drawn = {"S002", "S005"};
  EXPECT_EQ(draw('0'), (std::vector<std::string>{"check 503 1 -1", "check 509 1 -1", "draw 0 0 0 S002 40", "cancel 40"}));
  for (uint32_t k = 0; k < 6; ++k) {
    const uint32_t busy = k < 3 ? 9 : 0;  // channels 3 to 5 put back to rest
    EXPECT_EQ(mem_read32(rec(0) + 4 + 4 * k), busy) << k;
    EXPECT_EQ(mem_read16(rec(0) + 28 + 2 * k), busy) << k;
    EXPECT_EQ(mem_read8(rec(0) + 40 + k), k < 3 ? 2 : 0) << k;
  }
}

// Mode 2 asks about the doors afresh in each pass. Now door 3 is shut and door 7 open, so scene 5
// takes two questions before it counts as open, in the draw pass and again in the take-out pass.
// Scene 4 goes last, through the Nx2 list, with no door asked.
TEST_F(DoorDrawingTest, BothPassesThenTheNx2StepInEveryMode) {
  open = {507};
  drawn = {"S002", "S004"};
  EXPECT_EQ(draw('2'), (std::vector<std::string>{"check 503 1 -1", "check 507 1 -1", "check 509 1 -1",
                                                 "draw 1 10 12 S005 42", "check 503 1 -1", "check 507 1 -1",
                                                 "check 509 1 -1", "draw 0 0 0 S002 40", "cancel 40",
                                                 "draw 0 0 0 S004 41", "cancel 41"}));
  EXPECT_EQ(draw('3'), (std::vector<std::string>{"draw 0 0 0 S004 41", "cancel 41"}));
  // The script command passes its text's first character and finishes.
  EXPECT_EQ(command(tkXcmd_SceneDraw, {"3x"}), 1u);
  EXPECT_EQ(lines, (std::vector<std::string>{"draw 0 0 0 S004 41", "cancel 41"}));
  // A room with no links still takes its Nx2 scenes out.
  mem_write8(kRecords + 9, 0);
  EXPECT_EQ(draw('2'), (std::vector<std::string>{"draw 0 0 0 S004 41", "cancel 41"}));
}

// A part that cannot be found does not stop the draw; it is handed on as -1. The checks come
// before the draw, which is why the last line is the one compared.
TEST_F(DoorDrawingTest, AMissingJointPartOrPlayerRoom) {
  open = {509};
  part = -1;
  EXPECT_EQ(draw('1').back(), "draw 1 10 -1 S002 40");
  All_table_TBL.set(kCurrent, 0);  // no data table: no lookup, part -1
  part_keys.clear();
  EXPECT_EQ(draw('1').back(), "draw 1 10 -1 S002 40");
  EXPECT_TRUE(part_keys.empty());
  // No record of the branch has this key. S004 is marked as drawn, so an Nx2 step working on a
  // wrong room would show up as a take-out.
  mem_write64(character_record(0) + character::kRoomKey, key("Q999"));
  drawn = {"S004"};
  EXPECT_TRUE(draw('2').empty());
}

// Nine open doors, 20 to 28, lead to nine different scenes, 11 to 19. The first eight in link
// order are drawn; T018 is dropped and the log says so once.
TEST_F(DoorDrawingTest, NoMoreThanEightNeighboursAreHandled) {
  test::LogCapture log;
  // First link 10 puts the links at byte 20 of the table, past the six bytes written by SetUp.
  scene(0, "R102", 10, 9, 0, 0);
  for (uint32_t i = 0; i < 9; ++i) {
    scene(11 + i, "T01" + std::to_string(i));
    mem_write8(kLinkTable + 20 + 2 * i, static_cast<uint8_t>(20 + i));
    mem_write8(kLinkTable + 21 + 2 * i, static_cast<uint8_t>(11 + i));
    open.insert(520 + static_cast<int32_t>(i));
  }
  std::vector<std::string> drawn_texts;
  // The text starts at character 13 of "draw 1 10 12 T010", which holds only while scene and part
  // have two digits each. Cutting it out leaves the bank number aside, since this test gives these
  // scenes no bank.
  for (const std::string& l : draw('1'))
    if (l.rfind("draw", 0) == 0) drawn_texts.push_back(l.substr(13, 4));
  EXPECT_EQ(drawn_texts, (std::vector<std::string>{"T010", "T011", "T012", "T013", "T014", "T015", "T016", "T017"}));
  EXPECT_EQ(log.count("more than eight neighbours"), 1);
}

// A bank can cover several rows, and only its first row counts as a bank. Bank 0 covers rows 0 to
// 2, so the search goes from row 0 to row 3 and the matching row 1 is never looked at.
TEST_F(DoorDrawingTest, BankLookupStepsOverTheRowsOfEachBank) {
  // Empties the whole table, rows 0 to 85, so that the banks from SetUp cannot answer.
  for (uint32_t r = 0; r < 86; ++r) mem_write32(bank_info::row(r), 0);
  const auto row = [](uint32_t r, int32_t state, int32_t rows, int32_t kind, const std::string& name) {
    bank(r, name, state);
    mem_write32(bank_info::row(r) + bank_info::kRows, static_cast<uint32_t>(rows));
    mem_write32(bank_info::row(r) + bank_info::kKind, static_cast<uint32_t>(kind));
  };
  // Right name but kind 2: it is no match itself and serves only to step over the rows behind it.
  row(0, 1, 3, 2, "S005");
  row(1, 1, 1, 1, "S005");  // inside bank 0's rows
  row(3, 1, 1, 1, "S005");
  const auto lookup = [this](uint64_t k) {
    ctx.set_r64(kA0, k);
    call_game(&ctx, tkBri_DoorDraw_GetBnkId);
    return ctx.s32(kV0);
  };
  EXPECT_EQ(lookup(key("S005")), 3);
  EXPECT_EQ(lookup(key("S006")), -1);
  row(0, 1, 0, 2, "S005");  // a row count below 1 counts as one row
  EXPECT_EQ(lookup(key("S005")), 1);
}

// A row count that reaches past the table ends the lookup there: the row number never wraps
// to a negative row before the table.
TEST_F(DoorDrawingTest, BankLookupEndsAtTheTablesEndWhateverTheRowCount) {
  // From row 50 the first count overflows a signed 32-bit row number, the second ends 30 short of
  // 2^31, and the third gives row 90, just past the last row, 85.
  for (const int32_t rows : {0x7FFFFFFF, 0x7FFFFFB0, 40}) {
    for (uint32_t r = 0; r < 86; ++r) mem_write32(bank_info::row(r), 0);
    bank(50, "S006", 1);
    mem_write32(bank_info::row(50) + bank_info::kRows, static_cast<uint32_t>(rows));
    mem_write32(bank_info::row(50) + bank_info::kKind, 2);
    // Row 85 would match by itself in name, state and kind, so -1 can only come from the search
    // having stepped over it.
    bank(85, "S007", 1);
    mem_write32(bank_info::row(85) + bank_info::kRows, 1);
    mem_write32(bank_info::row(85) + bank_info::kKind, 1);
    ctx.set_r64(kA0, key("S007"));
    call_game(&ctx, tkBri_DoorDraw_GetBnkId);
    EXPECT_EQ(ctx.s32(kV0), -1) << rows;  // row 85 belongs to bank 50
  }
}

// Each link clears event 500 + door and nothing in the 600 or 700 ranges. Door 4 appears in two
// links and is cleared twice; repeats are not filtered out.
TEST_F(DoorDrawingTest, SceneDoorFlagClearClearsOnlyTheOpenFlagsOfTheRoomsDoors) {
  doubles.stub("ssTrigRemoveEvent", [this](Ctx* c, test::RecordedCall&) {
    lines.push_back("remove " + std::to_string(c->s32(kA0)) + " " + std::to_string(c->s32(kA1)) + " " +
                    std::to_string(c->s32(kA2)));
  });
  scene(6, "R106", 3, 2);
  const uint8_t links[] = {4, 1, 4, 2};
  // First link 3 of two bytes each is offset 6, right behind the links of room R102.
  for (uint32_t i = 0; i < sizeof links; ++i) mem_write8(kLinkTable + 6 + i, links[i]);
  ctx.set_r64(kA0, key("R106"));
  call_game(&ctx, SceneDoorFlagClear);
  EXPECT_EQ(lines, (std::vector<std::string>{"remove 504 1 -1", "remove 504 1 -1"}));
  lines.clear();
  ctx.set_r64(kA0, key("Q999"));  // not in the branch's scenes
  call_game(&ctx, SceneDoorFlagClear);
  scene(6, "R106", 3, 0);  // no links
  ctx.set_r64(kA0, key("R106"));
  call_game(&ctx, SceneDoorFlagClear);
  EXPECT_TRUE(lines.empty());
}

// A link to a scene index past the branch's records, links that run out of the game's memory
// and Nx2 bytes that do: none of them is followed (past the end of memory they would read as
// door 0 to scene 0, the room itself).
TEST_F(DoorDrawingTest, LinksAndNx2ScenesAreTakenOnlyFromTheGamesMemory) {
  // Event 500 is set and R102 counts as drawn, so a link or Nx2 byte wrongly read as zero would
  // leave a line in the record instead of passing unnoticed.
  open = {500, 503, 509};
  drawn = {"R102"};
  // Scene 200 of a branch of 30 records: no record, the link is left out.
  mem_write8(kLinkTable + 1, 200);
  mem_write8(kRecords + 11, 0);  // no Nx2 scenes for now
  EXPECT_EQ(draw('2'), (std::vector<std::string>{"check 507 1 -1", "check 509 1 -1", "draw 1 10 12 S002 40",
                                                 "check 507 1 -1", "check 509 1 -1"}));
  // The links from two bytes before the end of memory: one link, door 3 to scene 5.
  const GuestAddr last = kGuestRamBytes - 2;
  // The room still claims three links, but only the first one fits before the end of memory.
  mem_write32(kScnTbl + 28 + 8, last);
  mem_write8(last, 3);
  mem_write8(last + 1, 5);
  EXPECT_EQ(draw('1'), (std::vector<std::string>{"check 503 1 -1", "draw 1 10 12 S005 42"}));
  // The Nx2 bytes from the last byte of memory: scene 4, and nothing read past it.
  mem_write8(kRecords + 9, 0);  // no links
  mem_write32(kScnTbl + 28 + 20, kGuestRamBytes - 1);
  mem_write8(kGuestRamBytes - 1, 4);
  // Three Nx2 scenes are claimed and one byte is left.
  mem_write8(kRecords + 11, 3);
  drawn = {"R102", "S004"};
  EXPECT_EQ(draw('3'), (std::vector<std::string>{"draw 0 0 0 S004 41", "cancel 41"}));
}

TEST_F(DoorDrawingTest, SceneDoorFlagClearTakesOnlyTheLinksInTheGamesMemory) {
  doubles.stub("ssTrigRemoveEvent",
               [this](Ctx* c, test::RecordedCall&) { lines.push_back("remove " + std::to_string(c->s32(kA0))); });
  const GuestAddr last = kGuestRamBytes - 2;  // one link, door 4, then the end of memory
  mem_write32(kScnTbl + 28 + 8, last);
  mem_write8(last, 4);
  mem_write8(last + 1, 1);
  // Three links claimed from the first one on; the second would already start past the end of
  // memory.
  scene(6, "R106", 0, 3);
  ctx.set_r64(kA0, key("R106"));
  call_game(&ctx, SceneDoorFlagClear);
  EXPECT_EQ(lines, (std::vector<std::string>{"remove 504"}));
}

// Starts with every bit set, so a bit cleared by mistake shows as well as one left standing. 257
// bytes hold 2056 flags, lowest bit first: flag 500 is bit 4 of byte 62. The three door ranges
// stop at 598, 698 and 798, so 599, which the openings use for something other than a door, must
// survive.
TEST_F(DoorDrawingTest, DoorFlagClearClearsEveryDoorFlagInTheArray) {
  constexpr GuestAddr kFlagsCopy = 0x00285000;
  for (uint32_t i = 0; i < 257; ++i) mem_write8(kFlagsCopy + i, 0xFF);
  call_game_args(&ctx, tkXcmd_DoorFlagClear, kFlagsCopy);
  const auto bit = [](uint32_t f) { return (mem_read8(kFlagsCopy + f / 8) >> (f % 8)) & 1; };
  for (uint32_t f = 0; f < 257 * 8; ++f) {
    const bool door = (f >= 500 && f <= 598) || (f >= 600 && f <= 698) || (f >= 700 && f <= 798);
    EXPECT_EQ(bit(f), door ? 0 : 1) << f;
  }
}

// The range step: both copies of the door part start the same range.
class DoorRangeTest : public test::DoorTest {
 protected:
  static constexpr GuestAddr kT7 = 0x00286000, kParts7 = 0x00287000, kT9 = 0x0028A000;
  void SetUp() override {
    DoorTest::SetUp();
    All_table_TBL.set(7, kT7);
    All_table_TBL.set(9, kT9);
    mem_write32(kT7 + 44, kParts7);
    // Parts are 896 bytes apart with the key at +72; this is the key of part 3, by which the copy
    // behind the door is found.
    mem_write64(kParts7 + 72 + 896 * 3, 0x0123456789ABCDEFull);
    doubles.stub("asSceneAnimationStart", [this](Ctx* c, test::RecordedCall&) {
      std::string s = std::to_string(c->r64(kA0));
      // Eight arguments come in registers, the speed in f12 and five more on the stack in 8-byte
      // slots, so all three places are written down.
      for (int r : {kA1, kA2, kA3, kT0, kT1, kT2, kT3}) s += " " + std::to_string(c->s32(r));
      s += "; " + std::to_string(c->f(12)) + ";";
      for (uint32_t i = 0; i < 5; ++i) s += " " + std::to_string(mem_read64(c->sp() + 8 * i));
      lines.push_back(s);
      // The text form rounds to six decimals; the number itself is kept for exact comparison.
      speeds.push_back(c->f(12));
    });
  }
  std::vector<std::string> range(uint32_t bank, uint32_t part, uint32_t start, uint32_t end, uint32_t speed,
                                 uint32_t bit1, uint32_t bit0, uint32_t other) {
    lines.clear();
    speeds.clear();
    call_game_args(&ctx, tkXDTrg_ActorProc_AnimRangeDoor, bank, part, start, end, speed, bit1, bit0, other);
    // The stack room taken for the extra arguments has to be given back by the time the procedure
    // returns.
    EXPECT_EQ(ctx.sp(), kStackTop);
    return lines;
  }
  std::vector<float> speeds;
};

// Start and end are multiplied by 10 and the speed divided by 100: 10, 5 and 200 become 100, 50
// and 2.0, and a start above the end is passed on as it is. The first call names part 3 by number
// in the door's own table, the second by key in the table of the bank behind. bit1 and bit0 end up
// in the first and third stack slots.
TEST_F(DoorRangeTest, StartsTheRangeInTheDoorsBankAndByNameBehindTheDoor) {
  const std::string t7 = std::to_string(kT7), t9 = std::to_string(kT9), key = std::to_string(0x0123456789ABCDEFull);
  EXPECT_EQ(range(7, 3, 10, 5, 200, 0, 1, 9),
            (std::vector<std::string>{"0 " + t7 + " 100 50 3 1 0 0; 2.000000; 0 0 1 1 0",
                                      key + " " + t9 + " 100 50 0 1 0 0; 2.000000; 0 0 1 1 0"}));
  // The part number is read as 16 bits, so 0x10003 is part 3 again and gives the same key.
  EXPECT_EQ(range(7, 0x10003, 0, 10, 30, 1, 0, 9).back(), key + " " + t9 + " 0 100 0 1 0 0; 0.300000; 1 0 0 1 0");
  EXPECT_EQ(speeds[0], 30.0f / 100.0f);
  // 0xFFFFFFFF stands for no bank behind the door, which leaves just the one start.
  EXPECT_EQ(range(7, 3, 2, 0, 0x80000000u, 0, 1, 0xFFFFFFFFu).size(), 1u);
  EXPECT_EQ(speeds[0], 21474836.0f);  // unsigned, not negative
  EXPECT_EQ(range(7, 3, 2, 0, 80, 0, 1, 0x0000FFFFu).size(), 1u);  // other bank read as 16 bits
  // Without a table for bank 40 there is no key to read; the start behind the door still happens,
  // with key 0.
  EXPECT_EQ(range(40, 3, 0, 10, 100, 0, 0, 9).back(), "0 " + t9 + " 0 100 0 1 0 0; 1.000000; 0 0 0 1 0");  // no table
}

}  // namespace
}  // namespace gm3::game
