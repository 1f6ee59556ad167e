/*
 * Runs the bank commands on argument texts placed in guest memory and compares the calls they
 * make, in order, with the lines expected. Most game functions behind the commands are replaced by
 * recorders that add their name and arguments to one shared list, so both the choice of calls and
 * their sequence are checked. The object-switch tests also let the real switch run and read the
 * part flags back, and the movie tests read the entries the command wrote. Bank rows, character
 * records and movie entries are set up directly in guest memory before a command runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/movie/movie.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/file_server_double.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kParts = 0x00400000;  // the model-part table of bank 10

// Fixture shared by these tests. command() starts each run with an empty list, so expected lines
// cover just the latest command; call_game_args leaves the list alone.
class BankCommandsTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    texts({{"@1571", "%s.BNK"}, {"@1680", "END"}});
    // 0xFFFF reads back as -1 through the commands' int16 casts, meaning no bank. A slot left at
    // zero would count as holding bank 0.
    for (uint32_t n = 0; n < character::kCount; ++n) {
      mem_write16(character::record(n) + character::kShapeBank, 0xFFFF);
      for (uint32_t k = 0; k < character::kBhvBankSlots; ++k)
        mem_write16(character::record(n) + character::kBhvBank + 2 * k, 0xFFFF);
    }
    record("Trigger_reset", 1);
    record("FSMltLoadCancelQue", 0);
    // Answers -1, no character, unless a test records it again with another result.
    record("BankID_TO_CharID", 1, 0xFFFFFFFFu);
    record("TrgCharacterBehaviorFree", 2);
    record("TrgCharacterDraw", 2);
    record("TrgCharacterShapeFree", 1);
    record("TrgSceneDraw", 5);
    record("TrgGLBLSceneDraw", 3);
    record("FSMltLoadEndWaitFile", 2);  // in the one list with the others, in call order
    record("SceneEndBank", 2);
  }
  Lines calls() const { return lines; }
  void clear() { lines.clear(); }
  // The name's hash as the full 64-bit v0, the same width the command hands to asFindModelPartsID.
  // The text at 0x00180000 is overwritten by the next call, so only the returned key may be kept.
  uint64_t key(const char* name) {
    test::put_guest_string(0x00180000, name);
    call_game_args(&ctx, ahGetHash, 0x00180000);
    return ctx.r64(kV0);
  }
  // hold(bank, name, rows, kind) fills a bank's row; the rows value is what later appears as the
  // second argument of SceneEndBank.
  test::FileServerDouble fs{doubles};
};

// ---- Enable switches and trigger reset by bank name ---------------------------------------

class GlobalSetEnableTest : public BankCommandsTest {
 protected:
  void SetUp() override {
    BankCommandsTest::SetUp();
    fs.hold(6, "HALL", 2);
    fs.hold(10, "ROOM", 1);
    pModelPartsHeader.set(10, kParts);
    mem_write16(kParts + model_parts::kPartCount, 4);
    // The position in this list is the part index seen in the recorded calls: A is 1, C is 3.
    const char* names[] = {"Lamp", "A", "B", "C"};
    for (uint32_t p = 0; p < 4; ++p) {
      mem_write64(model_parts::record(kParts, p) + model_part::kNameKey, key(names[p]));
      // Bit 0 is the one the switch changes; 0x10 is there to show that the other bits survive.
      mem_write32(enable(p), 0x11);
    }
    // Replaces the plain recorder so that a test can check the arguments (part, mode, 0, bank) and
    // the resulting flags together.
    doubles.stub("ssTrigSetEnable", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("ssTrigSetEnable " + std::to_string(c->a0()) + " " + std::to_string(c->a1()) + " " +
                      std::to_string(c->a2()) + " " + std::to_string(c->s32(kA3)));
      ssTrigSetEnable(c);  // the real switch behind the record
    });
  }
  static GuestAddr enable(uint32_t p) { return model_parts::record(kParts, p) + model_part::kFlags; }
};

TEST_F(GlobalSetEnableTest, NamedObjectsOfTheNamedBankInOrder) {
  // Missing is hashed and looked up like the others, but its index is -1, so it is skipped and the
  // loop goes on to C.
  EXPECT_EQ(command(wideXcmd_GlobalSetEnable, {"ROOM", "1", "A", "Missing", "C"}), 1u);
  EXPECT_EQ(lines, (Lines{"ssTrigSetEnable 1 1 0 10", "ssTrigSetEnable 3 1 0 10"}));
  EXPECT_EQ(mem_read32(enable(1)), 0x10u);
  EXPECT_EQ(mem_read32(enable(2)), 0x11u);
  EXPECT_EQ(mem_read32(enable(3)), 0x10u);
  EXPECT_EQ(mem_read32(enable(0)), 0x11u);
}

TEST_F(GlobalSetEnableTest, ModeIsTheLowByteAndNamesAreHashedAsWritten) {
  struct Case {
    const char* mode;
    uint32_t before, after;
  } cases[] = {{"258", 0x10, 0x11}, {"258", 0x11, 0x10}, {"256", 0x10, 0x11}, {"1", 0x11, 0x10}, {"3", 0x11, 0x11}};
  for (const Case& c : cases) {
    mem_write32(enable(1), c.before);
    command(wideXcmd_GlobalSetEnable, {"ROOM", c.mode, "A"});
    EXPECT_EQ(mem_read32(enable(1)), c.after) << c.mode;
  }
  mem_write32(enable(2), 0x11);
  command(wideXcmd_GlobalSetEnable, {"ROOM", "1", "b"});  // "B" in the bank's data
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(mem_read32(enable(2)), 0x11u);
}

TEST_F(GlobalSetEnableTest, NoObjectNamesOrNoBankChangesNothing) {
  // Two texts are just the bank name and the mode, so the name loop has nothing to visit.
  command(wideXcmd_GlobalSetEnable, {"ROOM", "0"});
  EXPECT_TRUE(lines.empty());
  // No bank holds ATTC, so the command returns before it looks at the mode or the names.
  command(wideXcmd_GlobalSetEnable, {"ATTC", "0", "A"});
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(mem_read32(enable(1)), 0x11u);
}

TEST_F(GlobalSetEnableTest, TriggerInitResetsTheNamedBankOnly) {
  EXPECT_EQ(command(wideXcmd_TriggerInit, {"ROOM"}, 10), 1u);  // the calling bank's own name
  EXPECT_EQ(lines, Lines{"Trigger_reset 10"});
  command(wideXcmd_TriggerInit, {"HALL"});
  EXPECT_EQ(lines, Lines{"Trigger_reset 6"});
  EXPECT_EQ(command(wideXcmd_TriggerInit, {"ATTC"}), 1u);
  EXPECT_TRUE(lines.empty());
}

// ---- Freeing banks ------------------------------------------------------------------------

TEST_F(BankCommandsTest, BankFreeReleasesTheUserByKindThenEndsTheBank) {
  // Each case frees bank 12 with two rows. Kind picks the release call and drawn 0 skips it, while
  // the load cancel, the wait and the bank's end happen in all cases. Kind 7 matches no release
  // and goes straight to the end.
  struct Case {
    int32_t kind, drawn;
    const char* name;  // the stored name
    Lines expected;
  } cases[] = {
      {3, 1, "ROOM.BNK",
       {"FSMltLoadCancelQue", "FSMltLoadEndWaitFile 12 0", "BankID_TO_CharID 12", "TrgCharacterBehaviorFree 4 12",
        "SceneEndBank 12 2"}},
      {2, 1, "ROOM.BNK",
       {"FSMltLoadCancelQue", "FSMltLoadEndWaitFile 12 0", "BankID_TO_CharID 12", "TrgCharacterDraw 0 4", "TrgCharacterShapeFree 4",
        "SceneEndBank 12 2"}},
      {1, 1, "ROOM.BNK", {"FSMltLoadCancelQue", "FSMltLoadEndWaitFile 12 0", "TrgSceneDraw 0 0 0 A 12", "SceneEndBank 12 2"}},
      {0, 1, "ROOM.BNK", {"FSMltLoadCancelQue", "FSMltLoadEndWaitFile 12 0", "TrgGLBLSceneDraw 0 A 12", "SceneEndBank 12 2"}},
      {7, 1, "ROOM.BNK", {"FSMltLoadCancelQue", "FSMltLoadEndWaitFile 12 0", "SceneEndBank 12 2"}},
      {3, 0, "ROOM.BNK", {"FSMltLoadCancelQue", "FSMltLoadEndWaitFile 12 0", "SceneEndBank 12 2"}},
      {2, 1, "HALL.BNK",  // another file in the bank: freed all the same
       {"FSMltLoadCancelQue", "FSMltLoadEndWaitFile 12 0", "BankID_TO_CharID 12", "TrgCharacterDraw 0 4", "TrgCharacterShapeFree 4",
        "SceneEndBank 12 2"}},
  };
  for (const Case& c : cases) {
    fs.hold(12, c.name, 2, c.kind);
    mem_write32(bank_info::row(12) + bank_info::kDrawn, static_cast<uint32_t>(c.drawn));
    record("BankID_TO_CharID", 1, 4);
    std::string cancelled;
    // The file name lies in the command's own stack frame, so its text is copied out during the
    // call and not after the command has returned.
    doubles.stub("FSMltLoadCancelQue", [&](Ctx* x, test::RecordedCall&) {
      cancelled = test::FileServerDouble::text(x->a0());
      lines.push_back("FSMltLoadCancelQue");
    });
    clear();
    EXPECT_EQ(command(tnXcmd_BankFree, {"ROOM", "12"}), 1u);
    Lines got = calls();
    // The scene name passed on is argument 0's text: shown as "A".
    for (std::string& l : got) {
      // Recorders print arguments as signed decimals, so the text's address is searched for in
      // that form.
      const std::string addr = std::to_string(static_cast<int32_t>(arg_text(0)));
      if (size_t at = l.find(addr); at != std::string::npos) l.replace(at, addr.size(), "A");
    }
    EXPECT_EQ(got, c.expected) << "kind " << c.kind << " drawn " << c.drawn << " " << c.name;
    // The cancelled name is built from the script's scene name, so it is ROOM.BNK even where the
    // bank holds HALL.BNK.
    EXPECT_EQ(cancelled, "ROOM.BNK");
  }
}

TEST_F(BankCommandsTest, BankFreeWithoutACharacterStillEndsTheBank) {
  // Kind 3 would release a behaviour bank, but the character lookup keeps the fixture's -1, so
  // that call drops out.
  fs.hold(12, "ROOM.BNK", 1, 3);
  mem_write32(bank_info::row(12) + bank_info::kDrawn, 1);
  clear();
  command(tnXcmd_BankFree, {"ROOM", "12"});
  EXPECT_EQ(calls(), (Lines{"FSMltLoadCancelQue", "FSMltLoadEndWaitFile 12 0", "BankID_TO_CharID 12", "SceneEndBank 12 1"}));
  // The last row is 85, so 86 is the first number past the table. Both numbers are refused before
  // any load is cancelled, and the command still returns 1.
  for (const char* n : {"86", "-1"}) {
    clear();
    EXPECT_EQ(command(tnXcmd_BankFree, {"ROOM", n}), 1u);
    EXPECT_TRUE(calls().empty()) << n;
  }
}

TEST_F(BankCommandsTest, BehaviorFreeByArgumentCountAndKeyword) {
  fs.hold(30, "BHV", 3, 3);
  // Slot 3 of character 5, so the search has to go past empty slots.
  mem_write16(character::record(5) + character::kBhvBank + 2 * 3, 30);
  // Exactly three arguments end the bank, whatever the third text says. The keyword END only adds
  // the condition that the bank be one of the character's; with four arguments neither rule
  // applies and just the release remains.
  struct Case {
    std::vector<std::string> args;
    Lines expected;
  } cases[] = {
      {{"5", "30"}, {"TrgCharacterBehaviorFree 5 30"}},
      {{"5", "30", "END"}, {"TrgCharacterBehaviorFree 5 30", "SceneEndBank 30 3"}},
      {{"5", "31", "END"}, {}},  // not the character's: nothing
      {{"5", "31"}, {"TrgCharacterBehaviorFree 5 31"}},
      {{"5", "30", "x"}, {"TrgCharacterBehaviorFree 5 30", "SceneEndBank 30 3"}},
      {{"6", "30", "x"}, {"TrgCharacterBehaviorFree 6 30", "SceneEndBank 30 3"}},  // ended whoever used it
      {{"5", "30", "END", "x"}, {"TrgCharacterBehaviorFree 5 30"}},
      {{"35", "30", "x"}, {}},
      {{"5", "86", "x"}, {}},
  };
  for (const Case& c : cases) {
    clear();
    EXPECT_EQ(command(tnXcmd_BehaviorFree, c.args), 1u);
    EXPECT_EQ(calls(), c.expected) << c.args[0] << " " << c.args[1] << " " << c.args.size();
  }
}

TEST_F(BankCommandsTest, ShapeFreeEndsTheMainBankOnlyWithTheKeyword) {
  fs.hold(14, "SHP", 2, 2);
  mem_write16(character::record(3) + character::kShapeBank, 14);
  // Unlike the behaviour command, this one needs both the keyword and a count of exactly two to
  // end the bank. The bank number comes from the character's record, not from the script.
  struct Case {
    std::vector<std::string> args;
    Lines expected;
  } cases[] = {
      {{"3"}, {"TrgCharacterShapeFree 3"}},
      {{"3", "END"}, {"TrgCharacterShapeFree 3", "SceneEndBank 14 2"}},
      {{"3", "x"}, {"TrgCharacterShapeFree 3"}},
      {{"3", "END", "x"}, {"TrgCharacterShapeFree 3"}},
      {{"4", "END"}, {}},  // no main bank
      {{"-1", "END"}, {}},
  };
  for (const Case& c : cases) {
    clear();
    EXPECT_EQ(command(tnXcmd_ShapeFree, c.args), 1u);
    EXPECT_EQ(calls(), c.expected) << c.args[0] << " " << c.args.size();
  }
}

// ---- Movie work memory --------------------------------------------------------------------

TEST_F(BankCommandsTest, MovieWorkBanksAllMinusOneWhenAnyEntrysBanksAreDrawn) {
  const int32_t needs[6] = {1, 2, 1, 1, 1, 90};
  for (uint32_t i = 0; i < 6; ++i) mem_write32(movie_use_bank::entry(i) + movie_use_bank::kRows, static_cast<uint32_t>(needs[i]));
  // Reads the first word of each entry, which is where the command stores the first bank.
  auto firsts = [] {
    std::vector<int32_t> v;
    for (uint32_t i = 0; i < 6; ++i) v.push_back(static_cast<int32_t>(mem_read32(movie_use_bank::entry(i))));
    return v;
  };
  // The -1 for entry 4 is no conflict: with one row its range ends at 0, before any row is looked
  // at.
  const std::vector<std::string> args = {"10", "12", "20", "21", "-1", "80"};
  command(tnXcmd_SetMovieWorkBuff, args);
  EXPECT_EQ(firsts(), (std::vector<int32_t>{10, 12, 20, 21, -1, 80}));
  mem_write32(bank_info::row(13) + bank_info::kDrawn, 1);  // the second bank of entry 1
  EXPECT_EQ(command(tnXcmd_SetMovieWorkBuff, args), 1u);
  EXPECT_EQ(firsts(), std::vector<int32_t>(6, -1));
  // Cleared again so that row 85 alone causes the next conflict. Entry 5 asks for 80 to 169, cut
  // to 80 to 85.
  mem_write32(bank_info::row(13) + bank_info::kDrawn, 0);
  mem_write32(bank_info::row(85) + bank_info::kDrawn, 1);  // inside entry 5's 90 banks, which stop at row 85
  command(tnXcmd_SetMovieWorkBuff, args);
  EXPECT_EQ(firsts(), std::vector<int32_t>(6, -1));
}

TEST_F(BankCommandsTest, BankUseCheckAnswersForTheRangeOnly) {
  // 5 rather than 1, since any nonzero value counts as drawn and the answer is still 1.
  mem_write32(bank_info::row(7) + bank_info::kDrawn, 5);
  // The end is exclusive: 6 with count 1 misses row 7, and 6 with count 2 reaches it. A first of
  // -1 with count 9 covers rows 0 to 7, because the part before row 0 uses up one of the nine.
  // Zero and negative counts give an empty range.
  struct Case {
    int32_t first, count;
    uint32_t drawn;
  } cases[] = {{7, 1, 1}, {6, 2, 1}, {6, 1, 0}, {8, 3, 0}, {7, 0, 0}, {7, -3, 0}, {-1, 9, 1}, {80, 100, 0}};
  for (const Case& c : cases) {
    call_game_args(&ctx, BankUseCheck, c.first, c.count);
    EXPECT_EQ(ctx.v0(), c.drawn) << c.first << " " << c.count;
  }
}

}  // namespace
}  // namespace gm3::game
