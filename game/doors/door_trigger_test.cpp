#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/doors/door_test_support.h"
#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

class DoorTriggerTest : public test::DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    bank(kBank, "R102");
  }
  // Stands doubles in for every set-up routine and procedure; each records its name and the
  // first two argument words in `lines`.
  void stub_routines() {
    static const char* const kRoutines[] = {
        "tkXDTrg_ActorProc_Ini",       "tkXDTrg_ActorProc_Ini_New",   "tkXDTrg_ActorProc_IniMon",
        "tkXDTrg_ActorProc_MblOpn",    "tkXDTrg_ActorProc_MblClo",    "tkXDTrg_ActorProc_MblCam",
        "tkXDTrg_ActorProc_HitPtl",    "tkXDTrg_ActorProc_Sht",       "tkXDTrg_ActorProc_BruOpn",
        "tkXDTrg_ActorProc_BruClo",    "tkXDTrg_ActorProc_BruOpnOut", "tkXDTrg_ActorProc_SdnOpn",
        "tkXDTrg_ActorProc_SdnClo",    "tkXDTrg_ActorProc_SdnOpnOut", "tkXDTrg_ActorProc_AxeOpn",
        "tkXDTrg_ActorProc_AxeClo",    "tkXDTrg_ActorProc_AxeOpnOut", "tkXDTrg_ActorProc_MgMOpn",
        "tkXDTrg_ActorProc_MgMClo",    "tkXDTrg_ActorProc_MgMOpnOut", "tkXDTrg_ActorProc_MgWOpn",
        "tkXDTrg_ActorProc_MgWClo",    "tkXDTrg_ActorProc_MgWOpnOut"};
    for (const char* name : kRoutines) record(name, 4, 7);
  }
  // The record a recorded procedure call was given (its second argument, after the bank).
  static std::string record_of(const std::string& line) {
    const size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
    return line.substr(b + 1, c - b - 1);
  }
  int16_t analyze(const std::string& code) {
    test::put_guest_string(0x00191000, code);
    call_game_args(&ctx, tkXDTrg_ActorCodeAnalyze, 0x00191000);
    return static_cast<int16_t>(ctx.v0());
  }
};

TEST_F(DoorTriggerTest, ResetFreesEveryHeadAndChainsThePoolInOrder) {
  for (uint32_t a = kHeads; a < kHeads + 96; ++a) mem_write8(a, 0x5A);
  for (uint32_t i = 0; i < 32; ++i) {
    mem_write16(rec(i), 0x7777);
    mem_write8(rec(i) + 2, 9);
    mem_write8(rec(i) + 3, 4);
    mem_write32(rec(i) + 4, 0x12345678);
  }
  mem_write8(kTop, 17);
  call_game(&ctx, tkXcmd_DoorTrigger_Init);
  std::vector<int> expected;
  for (int i = 0; i < 32; ++i) expected.push_back(i);
  EXPECT_EQ(free_chain(), expected);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(mem_read32(head(i)), 0u);
    EXPECT_EQ(s16(head(i) + 4), -1);
    EXPECT_EQ(mem_read8(head(i) + 6), 255);
    EXPECT_EQ(mem_read8(head(i) + 7), 255);
    EXPECT_EQ(mem_read8(head(i) + 8), 0);
    EXPECT_EQ(mem_read8(head(i) + 9), 0x5A);  // reserved bytes untouched
  }
  EXPECT_EQ(mem_read16(rec(5)), 0);
  EXPECT_EQ(mem_read8(rec(5) + 2), 9);  // door numbers keep their old values
  EXPECT_EQ(mem_read32(rec(5) + 4), 0x12345678u);
}

TEST_F(DoorTriggerTest, CharacterSetUpTurnsTheTextsIntoTheDoorParameters) {
  struct Case {
    std::vector<std::string> args;
    GuestAddr at;
    std::vector<uint16_t> words;  // u16 words from `at` on
  };
  const Case cases[] = {
      {{"99", "0", "5", "1.5", "7", "2.25"}, kMbl, {150, 225, 5, 7}},
      {{"099", "3", "1.2", "0.8"}, kMon + 8, {120, 80}},
      {{"99", "1", "1.239", "-1.5"}, kMon, {123, 0xFF6A}},
      // 3e9 is exact: the player's unsigned conversion keeps its low bits, a monster saturates.
      {{"99", "0", "0", "30000000", "0", "-1.5"}, kMbl, {0x5E00, 0xFF6A}},
      {{"99", "6", "30000000", "-30000000"}, kMon + 20, {0xFFFF, 0x0000}},
  };
  for (const Case& c : cases) {
    for (uint32_t a = kMon; a < kMbl + 8; ++a) mem_write8(a, 0);
    EXPECT_EQ(door(c.args), 1u);
    for (size_t i = 0; i < c.words.size(); ++i)
      EXPECT_EQ(mem_read16(c.at + 2 * static_cast<uint32_t>(i)), c.words[i]) << c.args[1] << " word " << i;
  }
  EXPECT_EQ(free_chain().size(), 32u);  // no door action
}

TEST_F(DoorTriggerTest, ACharacterSelectorOutsideTheKindsChangesNothing) {
  test::LogCapture log;
  for (uint32_t a = kMon; a < kMbl + 8; ++a) mem_write8(a, 0x33);
  EXPECT_EQ(door({"99", "7", "1", "1"}), 1u);
  EXPECT_EQ(door({"99", "-1", "1", "1"}), 1u);
  for (uint32_t a = kMon; a < kMbl + 8; ++a) EXPECT_EQ(mem_read8(a), 0x33);
  EXPECT_EQ(log.count("kind selector outside 0-6"), 1);
}

TEST_F(DoorTriggerTest, ActorCodesSelectTheirRoutines) {
  struct Row {
    const char* code;
    int16_t number;
    const char* routine;
  };
  const Row rows[] = {
      {"D00IniX", 0, "tkXDTrg_ActorProc_Ini_New"},      {"D0uIniM", 1, "tkXDTrg_ActorProc_IniMon"},
      {"D00MblOpn", 2, "tkXDTrg_ActorProc_MblOpn"},     {"D00MblClo", 3, "tkXDTrg_ActorProc_MblClo"},
      {"D00MblCam", 4, "tkXDTrg_ActorProc_MblCam"},     {"D00Hit", 5, "tkXDTrg_ActorProc_HitPtl"},
      {"D00Sht", 6, "tkXDTrg_ActorProc_Sht"},           {"D00BruOpn", 7, "tkXDTrg_ActorProc_BruOpn"},
      {"D00BruClo", 8, "tkXDTrg_ActorProc_BruClo"},     {"D00BruOpnOut", 9, "tkXDTrg_ActorProc_BruOpnOut"},
      {"D00BruXyz", 6, "tkXDTrg_ActorProc_Sht"},        {"D00SdnClo", 11, "tkXDTrg_ActorProc_SdnClo"},
      {"D00AxeOpnOut", 15, "tkXDTrg_ActorProc_AxeOpnOut"}, {"D00MgMOpn", 16, "tkXDTrg_ActorProc_MgMOpn"},
      {"D00MgWOpn", 19, "tkXDTrg_ActorProc_MgWOpn"},    {"D00MgMXyz", 15, "tkXDTrg_ActorProc_AxeOpnOut"},
      {"D00BruOpnX", 6, "tkXDTrg_ActorProc_Sht"},       {"D00MgWClo", 20, "tkXDTrg_ActorProc_MgWClo"},
      {"D00Mgx", -1, nullptr},                          {"D00Qxx", -1, nullptr},
      {"D00Mblx", -1, nullptr},                          {"D00Abc", -1, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(analyze(r.code), r.number);
    call_game(&ctx, tkXcmd_DoorTrigger_Init);
    doubles.clear_calls();
    stub_routines();
    const uint32_t result = door({"3", r.code, "x"});
    EXPECT_EQ(mem_read8(head(0) + 6), 0);  // head and record made in every case
    EXPECT_EQ(mem_read8(rec(0) + 2), 3);
    if (r.routine == nullptr) {
      EXPECT_EQ(result, 1u);
      EXPECT_TRUE(lines.empty());
      continue;
    }
    EXPECT_EQ(result, 7u);
    ASSERT_EQ(lines.size(), 1u);
    const bool setup = r.number <= 1;
    const std::string expected = std::string(r.routine) + " " +
                                 (setup ? "3 " + std::to_string(kArgv) + " " + std::to_string(kBank) + " " + std::to_string(rec(0))
                                        : std::to_string(kBank) + " " + std::to_string(rec(0)) + " ");
    EXPECT_EQ(lines[0].substr(0, expected.size()), expected);
  }
}

TEST_F(DoorTriggerTest, TheArgumentCountPicksTheLongOrTheShortSetUp) {
  stub_routines();
  std::vector<std::string> args = {"3", "D00Ini"};
  while (args.size() < 14) args.push_back("0");
  door(args);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("tkXDTrg_ActorProc_Ini_New 14 ", 0), 0u);
  args.push_back("0");
  door(args);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("tkXDTrg_ActorProc_Ini 15 ", 0), 0u);
}

TEST_F(DoorTriggerTest, HeadsAndChainsKeepOneRecordPerDoorAndScene) {
  bank(kBank + 1, "R103");
  stub_routines();
  std::vector<std::string> seen;
  for (int32_t b : {kBank, kBank + 1, kBank}) {
    door({"3", "D00Hit"}, b);
    seen.push_back(lines.at(0));
  }
  EXPECT_EQ(s16(head(0) + 4), kBank);
  EXPECT_EQ(s16(head(1) + 4), kBank + 1);
  EXPECT_EQ(mem_read8(head(0) + 8), 1);
  EXPECT_EQ(seen[0], seen[2]);  // the same record for the same door and scene
  EXPECT_NE(seen[0], seen[1]);
  // A door number of 256 is never found: each action takes a new record.
  door({"256", "D00Hit"});
  door({"256", "D00Hit"});
  EXPECT_EQ(mem_read8(head(0) + 8), 3);
  EXPECT_EQ(mem_read8(head(0) + 6), 0);
  EXPECT_EQ(mem_read8(rec(0) + 3), 2);
  EXPECT_EQ(mem_read8(rec(2) + 3), 3);
  EXPECT_EQ(mem_read8(head(0) + 7), 3);
  EXPECT_EQ(mem_read8(rec(3) + 2), 0);
  // The bank now holds another room: its old head is reclaimed, the records go to the free
  // chain's front in chain order, and a new head starts an empty chain.
  mem_write16(rec(0), 0x0007);
  bank(kBank, "R200");
  door({"5", "D00Hit"});
  EXPECT_EQ(s16(head(0) + 4), -1);
  EXPECT_EQ(mem_read8(head(0) + 6), 255);
  EXPECT_EQ(s16(head(2) + 4), kBank);
  EXPECT_EQ(mem_read8(head(2) + 6), 3);  // the record pushed last is taken first
  EXPECT_EQ(mem_read8(rec(3) + 2), 5);
  EXPECT_EQ(free_chain(), (std::vector<int>{2, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                            22, 23, 24, 25, 26, 27, 28, 29, 30, 31}));
  EXPECT_EQ(mem_read8(rec(0) + 2), 255);
  EXPECT_EQ(mem_read16(rec(0)), 0);
  EXPECT_EQ(s16(head(1) + 4), kBank + 1);  // a loaded scene keeps its head
}

TEST_F(DoorTriggerTest, FullHeadsAndAnEmptyPoolDropTheAction) {
  test::LogCapture log;
  stub_routines();
  for (uint32_t b = 0; b < 9; ++b) bank(30 + b, "S1" + std::to_string(b) + "0");
  for (uint32_t b = 0; b < 8; ++b) door({"1", "D00Hit"}, static_cast<int32_t>(30 + b));
  lines.clear();
  EXPECT_EQ(door({"1", "D00Hit"}, 38), 1u);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(log.count("all 8 door scene heads"), 1);
  // No head was free before the reclaim pass: the head it freed is used.
  bank(30, "Q999");
  EXPECT_EQ(door({"1", "D00Hit"}, 38), 7u);
  EXPECT_EQ(s16(head(0) + 4), 38);
  mem_write8(kTop, 255);
  lines.clear();
  EXPECT_EQ(door({"2", "D00Hit"}, 38), 1u);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(log.count("door records are all in use"), 1);
}

// The walks over a scene's chain end at the pool's size: a chain of all 32 records is walked to
// its end, a chain that comes back on itself stops after 32 records, and an index past the pool
// is never followed.
TEST_F(DoorTriggerTest, ChainWalksStopAtThePoolsSize) {
  stub_routines();
  test::LogCapture log;
  // Every record on the scene's chain, in order; door k + 10 in record k.
  const auto one_chain = [](bool cycle) {
    for (uint32_t k = 0; k < 32; ++k) {
      mem_write16(rec(k), 1);
      mem_write8(rec(k) + 2, static_cast<uint8_t>(k + 10));
      mem_write8(rec(k) + 3, k + 1 < 32 ? static_cast<uint8_t>(k + 1) : (cycle ? 0 : 255));
    }
    mem_write8(kTop, 255);
    mem_write8(head(0) + 6, 0);
    mem_write8(head(0) + 7, 31);
    mem_write8(head(0) + 8, 32);
  };
  door({"41", "D00Hit"});  // makes head 0 for the scene
  ASSERT_EQ(s16(head(0) + 4), kBank);

  one_chain(false);
  lines.clear();
  door({"41", "D00Hit"});  // the last record of a full chain is found
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(record_of(lines[0]), std::to_string(rec(31)));
  EXPECT_EQ(log.count("longer than 32"), 0);

  one_chain(true);
  lines.clear();
  EXPECT_EQ(door({"7", "D00Hit"}), 1u);
  EXPECT_TRUE(lines.empty());  // not on the chain, and no free record: dropped
  EXPECT_EQ(log.count("longer than 32"), 1);
  EXPECT_EQ(log.count("door records are all in use"), 1);

  // The scene's bank now holds another room: the looping chain is given back once, record by
  // record, and the walk stops after 32 of them.
  bank(kBank, "R900");
  door({"8", "D00Hit"});
  std::vector<int> expected;
  for (int k = 30; k >= 0; --k) expected.push_back(k);  // record 31 was taken again for door 8
  EXPECT_EQ(free_chain(), expected);
  EXPECT_EQ(mem_read8(rec(31) + 2), 8);
  EXPECT_EQ(mem_read8(rec(31) + 3), 255);
  EXPECT_EQ(mem_read8(rec(0) + 3), 255);  // the first given back ends the free chain
}

TEST_F(DoorTriggerTest, ARecordIndexPastThePoolIsNeverFollowed) {
  stub_routines();
  test::LogCapture log;
  door({"41", "D00Hit"});
  ASSERT_EQ(s16(head(0) + 4), kBank);
  // Head 0's chain starts and ends at index 40, past the 32 records; what lies there (door
  // number 5 among bytes 0xEE) is neither taken for door 5 nor written.
  for (uint32_t i = 0; i < 132; ++i) mem_write8(rec(40) + i, 0xEE);
  mem_write8(rec(40) + 2, 5);
  mem_write8(head(0) + 6, 40);
  mem_write8(head(0) + 7, 40);
  const auto untouched = [] {
    for (uint32_t i = 0; i < 132; ++i)
      if (mem_read8(rec(40) + i) != (i == 2 ? 5 : 0xEE)) return false;
    return true;
  };
  lines.clear();
  door({"5", "D00Hit"});
  ASSERT_EQ(lines.size(), 1u);  // a record from the free chain
  EXPECT_EQ(record_of(lines[0]), std::to_string(rec(1)));
  EXPECT_EQ(log.count("past the pool of 32"), 1);
  EXPECT_TRUE(untouched());
  EXPECT_EQ(mem_read8(head(0) + 6), 40);
  // Reclaiming that head stops at the index too: nothing goes back to the free chain.
  const std::vector<int> before = free_chain();
  ASSERT_FALSE(before.empty());
  bank(kBank, "R901");
  lines.clear();
  door({"6", "D00Hit"});
  EXPECT_TRUE(untouched());
  EXPECT_EQ(s16(head(0) + 4), -1);
  EXPECT_EQ(free_chain(), std::vector<int>(before.begin() + 1, before.end()));  // door 6 took the first
  EXPECT_EQ(mem_read8(rec(static_cast<uint32_t>(before[0])) + 2), 6);
}

TEST_F(DoorTriggerTest, BranchAndRoomLookups) {
  const auto branch = [this](int32_t v) {
    GlobalVariable.set(29, v);
    call_game(&ctx, tk_GetBranchNo);
    return ctx.s32(kV0);
  };
  EXPECT_EQ(branch(0x105), 5);
  EXPECT_EQ(branch(0x80), 1);
  EXPECT_EQ(branch(0), 1);
  EXPECT_EQ(branch(3), 3);
  const GuestAddr records = 0x00250000;
  mem_write32(kScnTbl + 28 * 3, records);
  mem_write16(kScnTbl + 28 * 3 + 24, 3);
  for (uint32_t i = 0; i < 4; ++i) mem_write32(records + 16 * i, 0x1000 + i);
  const auto id = [this](uint64_t key) {
    ctx.set_r64(kA0, key);
    call_game(&ctx, tkScn_GetId);
    return ctx.s32(kV0);
  };
  EXPECT_EQ(id(0x1002), 2);
  EXPECT_EQ(id(0xFFFFFFFF00001001ull), 1);  // the key's low 32 bits
  EXPECT_EQ(id(0x1003), -1);                // past the count
  GlobalVariable.set(29, 6);
  EXPECT_EQ(id(0x1002), -1);  // no scene table for branch 6
}

// The room lookup walks the branch's scene records only as far as they lie in the game's
// memory: records beyond its end, or a list that starts outside it, hold no room (not even one
// whose key reads 0 there).
TEST_F(DoorTriggerTest, TheRoomLookupWalksOnlyTheRecordsInTheGamesMemory) {
  GlobalVariable.set(29, 3);
  const auto id = [this](uint64_t key) {
    ctx.set_r64(kA0, key);
    call_game(&ctx, tkScn_GetId);
    return ctx.s32(kV0);
  };
  const GuestAddr top = kGuestRamBytes - 32;  // two records, then the end of memory
  mem_write32(top, 0x1000);
  mem_write32(top + 16, 0x1001);
  struct Case {
    GuestAddr records;
    uint16_t count;
  };
  for (const Case& c : {Case{top, 5}, Case{top, 0xFFFF}, Case{0, 3}, Case{0x00000100, 3}, Case{0xFFFFFFF0, 3}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.records << " count " << std::dec << c.count);
    mem_write32(kScnTbl + 28 * 3, c.records);
    mem_write16(kScnTbl + 28 * 3 + 24, c.count);
    EXPECT_EQ(id(0), -1);
    EXPECT_EQ(id(0x1001), c.records == top ? 1 : -1);
  }
}

// The records a room lookup may walk take their cost from the frame's work share first: a share
// that cannot give a table of the 16-bit count's largest finds no room, even one at its start.
TEST_F(DoorTriggerTest, TheRoomLookupTakesItsRecordsFromTheShareFirst) {
  GlobalVariable.set(29, 3);
  const GuestAddr records = 0x00400000;
  mem_write32(kScnTbl + 28 * 3, records);
  mem_write16(kScnTbl + 28 * 3 + 24, 0xFFFF);
  mem_write32(records + 16 * 2, 0x1002);
  const auto id = [this] {
    ctx.set_r64(kA0, 0x1002);
    call_game(&ctx, tkScn_GetId);
    return ctx.s32(kV0);
  };
  work_share_open(1'000'000);
  EXPECT_EQ(id(), 2);
  EXPECT_LT(work_share_left(), 1'000'000u - 0xFFFFu);  // every record paid for, not the three read
  work_share_open(0xFFFF);
  EXPECT_EQ(id(), -1);
  EXPECT_TRUE(work_share_spent());
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
