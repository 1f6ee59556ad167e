#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/doors/door_test_support.h"
#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/executable.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

class DoorSetupTest : public test::DoorTest {
 protected:
  static constexpr GuestAddr kData = 0x00260000, kLinks = 0x00260100, kCode = 0x00261000;
  void SetUp() override {
    DoorTest::SetUp();
    reset_door_kind_forms();
    bank(kBank, "R102");
    All_table_TBL.set(kBank, kData);
  }
  // Arguments "3", code, then "2", "3", ... up to argc texts.
  static std::vector<std::string> numbered(const std::string& code, uint32_t argc) {
    std::vector<std::string> a = {"3", code};
    for (uint32_t i = 2; i < argc; ++i) a.push_back(std::to_string(i));
    return a;
  }
  void TearDown() override {
    reset_door_kind_forms();
    DoorTest::TearDown();
  }
  static uint16_t u16(GuestAddr at) { return mem_read16(at); }
};

TEST_F(DoorSetupTest, DoorFlagsComeFromTheCodeCharacters) {
  struct Case {
    const char* code;
    uint32_t argc;
    uint16_t flags;
  };
  const Case cases[] = {
      {"DuuIniW", 14, 7}, {"DuuIniW", 15, 3}, {"D00IniX", 14, 9}, {"D00Ini", 14, 1}, {"Du0Ini", 15, 3},
  };
  for (const Case& c : cases) {
    call_game(&ctx, tkXcmd_DoorTrigger_Init);
    EXPECT_EQ(door(numbered(c.code, c.argc)), 1u);
    EXPECT_EQ(u16(rec(0)), c.flags) << c.code << " " << c.argc;
  }
}

TEST_F(DoorSetupTest, ShortFormFillsTheRecordByTheArgumentCount) {
  constexpr uint16_t k = 0x1111;  // kept from before
  struct Case {
    uint32_t argc;
    uint16_t f72, f74, f76, f78, f80;
  };
  const Case cases[] = {
      {11, k, 8, k, 9, 10}, {12, k, 8, 9, 10, 11}, {13, k, 9, 10, 11, 12}, {14, 9, 10, 11, 12, 13},
      {10, 9, 0, 0, 0, 0},  // fewer than 11: read as for 14, the missing arguments as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argc);
    for (uint32_t f = 4; f < 132; f += 2) mem_write16(rec(0) + f, k);
    EXPECT_EQ(door(numbered("D00Ini", c.argc)), 1u);
    for (uint32_t i = 0; i < 7; ++i) EXPECT_EQ(u16(rec(0) + 58 + 2 * i), 2 + i);
    EXPECT_EQ(u16(rec(0) + 72), c.f72);
    EXPECT_EQ(u16(rec(0) + 74), c.f74);
    EXPECT_EQ(u16(rec(0) + 76), c.f76);
    EXPECT_EQ(u16(rec(0) + 78), c.f78);
    EXPECT_EQ(u16(rec(0) + 80), c.f80);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(rec(0) + 4)), -1);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(rec(0) + 8)), -1);
    for (uint32_t ch = 2; ch < 6; ++ch) EXPECT_EQ(mem_read32(rec(0) + 4 + 4 * ch), 0u);
    for (uint32_t ch = 0; ch < 6; ++ch) EXPECT_EQ(mem_read8(rec(0) + 40 + ch), 0);
    for (uint32_t ch = 0; ch < 6; ++ch) EXPECT_EQ(u16(rec(0) + 28 + 2 * ch), k);  // wait counts untouched
    for (uint32_t kind = 0; kind < 6; ++kind) {
      EXPECT_EQ(s16(rec(0) + 82 + 8 * kind), -1);
      EXPECT_EQ(u16(rec(0) + 84 + 8 * kind), k);
    }
    EXPECT_EQ(s16(rec(0) + 56), -1);  // the bank has no link list
  }
}

TEST_F(DoorSetupTest, ShortFormFindsTheSceneBehindTheDoorThroughTheLinkList) {
  mem_write32(kData + 36, kLinks);
  const GuestAddr link_a = kLinks + 0x40, link_b = kLinks + 0x60;
  mem_write32(kLinks, link_a);
  mem_write32(kLinks + 4, link_b);
  mem_write32(kLinks + 8, 0);
  mem_write16(link_a + 12, 4), mem_write16(link_a + 14, 40);
  mem_write16(link_b + 12, 3), mem_write16(link_b + 14, 41);
  door(numbered("D00Ini", 14));  // +60 = argument 3 = 3
  EXPECT_EQ(s16(rec(0) + 56), 41);
  mem_write16(link_b + 12, 9);
  door(numbered("D00Ini", 14));
  EXPECT_EQ(s16(rec(0) + 56), -1);  // no link of that number
  // The list keeps no count: a long one is walked to its end, one without its end stops where it
  // leaves the game's memory, and a link outside the game's memory is not read.
  constexpr GuestAddr kLong = 0x00400000;
  constexpr uint32_t kWords = 65537;
  mem_write16(link_b + 12, 3);
  mem_write32(kData + 36, kLong);
  for (uint32_t i = 0; i < kWords; ++i) mem_write32(kLong + 4 * i, i == 1 ? 0x00000010u : link_a);
  mem_write32(kLong + 4 * kWords, link_b);
  mem_write32(kLong + 4 * (kWords + 1), 0);
  door(numbered("D00Ini", 14));
  EXPECT_EQ(s16(rec(0) + 56), 41);
  // Each word takes its cost from the frame's work share: a share that ends inside the long
  // list finds no scene behind the door.
  work_share_open(100'000);
  door(numbered("D00Ini", 14));
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(s16(rec(0) + 56), -1);
  work_share_open();
  test::LogCapture log;
  mem_write32(kData + 36, kGuestRamBytes - 8);
  mem_write32(kGuestRamBytes - 8, link_a);
  mem_write32(kGuestRamBytes - 4, link_a);
  door(numbered("D00Ini", 14));
  EXPECT_EQ(s16(rec(0) + 56), -1);
  EXPECT_EQ(log.count("a link list runs past the end of guest memory"), 1);
}

TEST_F(DoorSetupTest, MonsterKindEntryTakesItsValuesByTheArgumentCount) {
  for (uint32_t f = 82; f < 130; f += 2) mem_write16(rec(0) + f, 0x2222);
  door({"3", "D00IniMon", "2", "50"});
  EXPECT_EQ(u16(rec(0) + 90), 50);
  EXPECT_EQ(u16(rec(0) + 92), 0x2222);
  door({"3", "D00IniMon", "6", "51", "61", "62", "63"});
  EXPECT_EQ(u16(rec(0) + 122), 51);
  EXPECT_EQ(u16(rec(0) + 124), 61);
  EXPECT_EQ(u16(rec(0) + 126), 62);
  EXPECT_EQ(u16(rec(0) + 128), 63);
  EXPECT_EQ(u16(rec(0) + 82), 0x2222);
  test::LogCapture log;
  door({"3", "D00IniMon", "1", "52", "71", "72", "73", "74"});  // at most three further values
  EXPECT_EQ(u16(rec(0) + 88), 73);
  EXPECT_EQ(u16(rec(0) + 90), 50);
  EXPECT_EQ(log.count("more than three further values"), 1);
  EXPECT_EQ(door({"3", "D00IniMon", "7", "53"}), 1u);  // no kind 7
  EXPECT_EQ(door({"3", "D00IniMon", "0", "53"}), 1u);
  EXPECT_EQ(u16(rec(0) + 130), 0);  // nothing written past the last kind
  EXPECT_EQ(log.count("kind number outside 1-6"), 1);
}

TEST_F(DoorSetupTest, MonsterKindEntryReadsOnlyTheArgumentsGiven) {
  // Stale argument pointers past the count, as an earlier command left them.
  const std::vector<std::string> stale = {"3", "D00IniMon", "5", "77", "78", "79", "80"};
  const auto leave_stale = [&] {
    GuestAddr at = kArgTexts + 0x400;
    for (uint32_t i = 0; i < stale.size(); ++i) {
      test::put_guest_string(at, stale[i]);
      mem_write32(kArgv + 4 * i, at);
      at += 16;
    }
  };
  for (uint32_t f = 82; f < 130; f += 2) mem_write16(rec(0) + f, 0x2222);
  test::LogCapture log;
  // Three arguments: kind 2's flag is not given and reads as 0; no further value is written.
  leave_stale();
  EXPECT_EQ(door({"3", "D00IniMon", "2"}), 1u);
  EXPECT_EQ(u16(rec(0) + 90), 0);
  EXPECT_EQ(u16(rec(0) + 92), 0x2222);
  EXPECT_EQ(u16(rec(0) + 94), 0x2222);
  EXPECT_EQ(u16(rec(0) + 96), 0x2222);
  EXPECT_EQ(u16(rec(0) + 114), 0x2222);  // kind 5's entry, named by the stale text, is untouched
  EXPECT_EQ(log.count("fewer than 4 arguments"), 1);
  // Two arguments: no kind number, nothing written.
  leave_stale();
  EXPECT_EQ(door({"3", "D00IniMon"}), 1u);
  for (uint32_t f = 82; f < 130; f += 2) {
    if (f < 90 || f > 96) {
      EXPECT_EQ(u16(rec(0) + f), 0x2222) << f;
    }
  }
  // Four arguments read the flag only, whatever lies past them.
  leave_stale();
  EXPECT_EQ(door({"3", "D00IniMon", "4", "60"}), 1u);
  EXPECT_EQ(u16(rec(0) + 106), 60);
  EXPECT_EQ(u16(rec(0) + 108), 0x2222);
}

TEST_F(DoorSetupTest, EverySetUpFormRefusesARecordOutsideTheGamesMemory) {
  for (GuestFn form : {tkXDTrg_ActorProc_Ini, tkXDTrg_ActorProc_Ini_New, tkXDTrg_ActorProc_IniMon}) {
    for (GuestAddr record : {0x0u, 0x40u}) {
      ctx.set_a3(record);
      EXPECT_EQ(command(form, {"3", "D00IniMon", "2", "50", "61"}), 1u);
      for (uint32_t a = 0; a < 0x40 + door_record::kBytes; a += 4) ASSERT_EQ(mem_read32(a), 0u) << record << " +" << a;
    }
  }
}

TEST_F(DoorSetupTest, LongFormReadsCompleteKindPairsOnly) {
  test::LogCapture log;
  std::vector<std::string> args = {"3", "D00Ini", "ROOM", "R200", "6", "8", "77", "1", "40", "2", "41", "3", "42",
                                   "4", "43", "5"};  // the fifth pair has no value
  EXPECT_EQ(door(args), 1u);
  const int16_t flags[6] = {40, 41, 42, 43, -1, -1};
  for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(s16(rec(0) + 82 + 8 * k), flags[k]) << k;
  EXPECT_EQ(log.count("kind pair without its value"), 1);
}

TEST_F(DoorSetupTest, LongFormKindPairsEndWhereTheShareEnds) {
  // atoi stands in without taking, and the bank look-up just before the pairs opens the share
  // the case gives them: the pairs alone take from it.
  uint64_t pairs_share = 0;
  doubles.stub("atoi", [](Ctx* c, test::RecordedCall&) {
    c->set_v0(static_cast<uint32_t>(std::atoi(test::guest_bytes(c->a0(), 16).c_str())));
  });
  doubles.stub("GetBankID", [&pairs_share](Ctx* c, test::RecordedCall&) {
    work_share_open(pairs_share);
    c->set_v0(0);
  });
  const std::vector<std::string> args = {"3", "D00Ini", "ROOM", "R200", "6", "8", "77",
                                         "1", "40",     "2",    "41",   "3", "42", "4", "43"};
  struct Case {
    uint64_t share;
    uint32_t pairs_read;
  };
  const Case cases[] = {{0, 0}, {2 * kDoorKindPairUnits - 1, 1}, {2 * kDoorKindPairUnits, 2}, {kWorkShareUnits, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    pairs_share = c.share;
    EXPECT_EQ(door(args), 1u);
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(s16(rec(0) + 82 + 8 * k), k < c.pairs_read ? 40 + static_cast<int>(k) : -1) << k;
    EXPECT_EQ(work_share_spent(), c.pairs_read < 4);
  }
  work_share_open();
}

// The long form builds the camera and part names from the door number and the game's texts;
// each lookup is stored and handed to the error hook.
class DoorLongSetupTest : public DoorSetupTest {
 protected:
  void SetUp() override {
    DoorSetupTest::SetUp();
    const std::pair<GuestAddr, const char*> texts[] = {
        {0x01936E68, "DOOR__X"}, {0x01936E70, "CAMERA_qqqqqqq"}, {0x01936E80, "PRT"}, {0x01936E88, "_S"},
        {0x01936E90, "PART__yyyyyyy"}, {0x01936EA0, "SW"}, {0x01936EA8, "a"}, {0x01936EB0, "bc"},
        {0x01936EB8, "SE"}, {0x01936EC0, "i"}, {0x01936EC8, "_kin1"}, {0x01936ED0, "_kin2"},
    };
    for (const auto& [at, text] : texts) test::put_guest_string(at, text);
    // Kinds 0 and 5 take the first ending, kind 2 the second, the others no lookup.
    using F = DoorKindForm;
    set_door_kind_forms({F::kFirst, F::kNone, F::kSecond, F::kNone, F::kNone, F::kFirst});
    mem_write32(kData + 44, 0x00270000);
    doubles.stub("GetBankID", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("GetBankID " + text_at(c->a0()));
      c->set_v0(33);
    });
    doubles.stub("asFindCamera", [this](Ctx* c, test::RecordedCall&) {
      keys.push_back(c->r64(kA1));
      lines.push_back("asFindCamera " + std::to_string(c->s32(kA0)));
      c->set_v0(7);
    });
    doubles.stub("asFindModelPartsID", [this](Ctx* c, test::RecordedCall&) {
      keys.push_back(c->r64(kA1));
      lines.push_back("asFindModelPartsID " + std::to_string(c->a0()));
      c->set_v0(next_part++);
    });
    doubles.stub("tkXDTrg_ActorProc_Ini_Error", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("Ini_Error " + std::to_string(c->s32(kA0)) + " " + std::to_string(c->s32(kA1)) + " " +
                      std::to_string(c->a2()) + " " + text_at(c->a3()));
    });
  }
  // The names looked up for the kinds' parts, in order.
  std::vector<std::string> kind_names() const {
    std::vector<std::string> out;
    for (const std::string& l : lines)
      if (l.find("_kin") != std::string::npos) out.push_back(l.substr(l.rfind(' ') + 1));
    return out;
  }
  // Pairs (1, 40), (3, 41), (5, 42), (6, 43): kinds 0, 2, 4 and 5.
  static std::vector<std::string> four_kinds() {
    return {"12", "DuuIni", "ROOMx", "R200x", "6", "8", "77", "1", "40", "3", "41", "5", "42", "6", "43"};
  }
  uint64_t hash(const std::string& text) {
    test::put_guest_string(0x00192000, text);
    call_game_args(&ctx, ahGetHash, 0x00192000);
    return ctx.r64(kV0);
  }
  std::vector<uint64_t> keys;
  int32_t next_part = 100;
};

TEST_F(DoorLongSetupTest, NamesAreBuiltFromTheDoorNumberAndTheGameTexts) {
  // Pairs (1, 40), (3, 41), (5, 42), (6, 43): kinds 0, 2, 4 and 5.
  const std::vector<std::string> args = {"12", "DuuIni", "ROOMx", "R200x", "6", "8", "77",
                                         "1",  "40",     "3",     "41",    "5", "42", "6", "43"};
  EXPECT_EQ(door(args), 1u);
  const std::string r = std::to_string(rec(0)), b = " " + std::to_string(kBank) + " " + r + " ";
  const std::vector<std::string> names = {
      "CAMERA_DOOR_12",     "PRTERA_DOOR_12",     "PRTERA_DOOR_12_S",   "PART__DOOR_12",
      "SWRT__DOOR_12a",     "SWRT__DOOR_12aoS",  // the side bit's 'o' lands before the old "S"
         "SERT__DOOR_12ai",    "SERT__DOOR_12ao",
      "SERT__DOOR_12ac",    "SERT__DOOR_12a_kin1", "SERT__DOOR_12a_kino", "SERT__DOOR_12a_kin2",
      "SERT__DOOR_12a_kino", "SERT__DOOR_12a_kin1", "SERT__DOOR_12a_kino"};
  std::vector<std::string> expected = {"GetBankID R200", "asFindCamera 20", "Ini_Error 7" + b + names[0]};
  for (size_t i = 1; i < names.size(); ++i) {
    expected.push_back("asFindModelPartsID " + std::to_string(0x00270000));
    expected.push_back("Ini_Error " + std::to_string(99 + i) + b + names[i]);
  }
  EXPECT_EQ(lines, expected);
  ASSERT_EQ(keys.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(keys[i], hash(names[i])) << names[i];
  EXPECT_EQ(text_at(rec(0) + 46), "ROOM");
  EXPECT_EQ(text_at(rec(0) + 51), "R200");
  const std::pair<uint32_t, int16_t> fields[] = {
      {56, 33}, {58, 6}, {60, 8}, {62, 7}, {76, 100}, {78, 101}, {64, 102}, {66, 103}, {68, 104}, {72, 105},
      {74, 106}, {70, 107}, {80, 77}, {82, 40}, {84, 108}, {86, 109}, {98, 41}, {100, 110}, {102, 111},
      {114, 42}, {116, 0}, {122, 43}, {124, 112}, {126, 113}, {90, -1}, {106, -1}};
  for (const auto& [at, value] : fields) EXPECT_EQ(s16(rec(0) + at), value) << "+" << at;
}

TEST_F(DoorLongSetupTest, KindEndingsNotReadFromTheCodeLookUpNoKindPartsAndSaySoOnce) {
  reset_door_kind_forms();
  test::LogCapture log;
  EXPECT_EQ(door(four_kinds()), 1u);
  EXPECT_EQ(door(four_kinds()), 1u);
  EXPECT_EQ(kind_names(), std::vector<std::string>{});
  EXPECT_EQ(s16(rec(0) + 84), 0);  // no lookup stored
  EXPECT_EQ(log.count("the kind endings were not read from the game's code"), 1) << log.text();
}

#ifdef GM3_DOOR_KIND_FORMS_ELF
// The kind endings read from the set-up's kind loop as the cross-compiler lays it out: a jump
// table over kind + 1, the address of one ending formed before the loop, the other in its block.
class DoorKindFormsFromCode : public DoorLongSetupTest {
 protected:
  void SetUp() override {
    DoorLongSetupTest::SetUp();
    reset_door_kind_forms();
    load();
  }
  void load() {
    exe_ = load_game_executable(GM3_DOOR_KIND_FORMS_ELF);
    ASSERT_TRUE(exe_.ok);
    std::vector<GuestSymbol> all = symbols_;
    all.insert(all.end(), exe_.symbols.begin(), exe_.symbols.end());
    install_guest_tables(all);
  }
  static constexpr GuestAddr kFunction = 0x01880000, kTable = 0x01936EE0;
  LoadedExecutable exe_;
};

TEST_F(DoorKindFormsFromCode, EveryKindTakesTheEndingItsBlockCopies) {
  test::LogCapture log;
  ASSERT_TRUE(derive_door_kind_forms()) << log.text();
  using F = DoorKindForm;
  const F expected[] = {F::kFirst, F::kNone, F::kSecond, F::kNone, F::kNone, F::kFirst};
  for (uint32_t k = 0; k < kMonsterKinds; ++k) EXPECT_EQ(door_kind_form(k), expected[k]) << k;
  EXPECT_EQ(log.count("kind endings read from the code: table 01936EE0; kinds 0-5: first, none, second, none, none, "
                      "first"),
            1)
      << log.text();
  // End to end: the set-up looks up kind 0's, kind 2's and kind 5's parts, kind 4's not.
  EXPECT_EQ(door(four_kinds()), 1u);
  EXPECT_EQ(kind_names(), (std::vector<std::string>{"SERT__DOOR_12a_kin1", "SERT__DOOR_12a_kino", "SERT__DOOR_12a_kin2",
                                                    "SERT__DOOR_12a_kino", "SERT__DOOR_12a_kin1",
                                                    "SERT__DOOR_12a_kino"}));
}

TEST_F(DoorKindFormsFromCode, DamagedCodeOrTableDerivesNothing) {
  ASSERT_TRUE(derive_door_kind_forms());
  const GuestAddr first = mem_read32(kTable + 4);
  // Where the first ending's block calls the copy, and the jump through the table.
  GuestAddr copy_call = 0, jump = 0;
  for (GuestAddr a = first; a < first + 0x20 && copy_call == 0; a += 4)
    if ((mem_read32(a) >> 26) == 3) copy_call = a;
  for (GuestAddr a = kFunction; a < kFunction + 0x100 && jump == 0; a += 4)
    if ((mem_read32(a) & 0xFC1FFFFFu) == 0x00000008u && (mem_read32(a) >> 21) != 31) jump = a;
  ASSERT_NE(copy_call, 0u);
  ASSERT_NE(jump, 0u);
  struct Case {
    const char* what;
    GuestAddr at;
    uint32_t word;
    const char* logged;  // none: still read
  };
  const Case cases[] = {
      {"a table word outside the function", kTable + 4 * 2, 0x01800000u, "a table word lies outside the function"},
      {"the word no kind uses", kTable, 0x01800000u, nullptr},
      {"a word into a block past its copy", kTable + 4 * 2, copy_call, "looks a part up without an ending"},
      {"a block that returns after the copy", copy_call, 0x03E00008u, "names an ending and looks up no part"},
      {"the switch's jump gone", jump, 0, "no jump through the kind table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load();
    mem_write32(c.at, c.word);
    test::LogCapture log;
    EXPECT_EQ(derive_door_kind_forms(), c.logged == nullptr) << log.text();
    if (c.logged == nullptr) continue;
    EXPECT_EQ(log.count("tkXDTrg_ActorProc_Ini: the kind endings are not read from the code"), 1) << log.text();
    EXPECT_EQ(log.count(c.logged), 1) << log.text();
    EXPECT_EQ(door_kind_form(0), std::nullopt) << "nothing is taken";
  }
  // No symbols: the function is not found, and the log says so.
  load();
  install_guest_tables(symbols_);
  test::LogCapture log;
  EXPECT_FALSE(derive_door_kind_forms());
  EXPECT_EQ(log.count("tkXDTrg_ActorProc_Ini: the executable does not name this function's code"), 1) << log.text();
}
#endif

}  // namespace
}  // namespace gm3::game
