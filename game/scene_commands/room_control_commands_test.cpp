// The key-lock, room and map, control, panic and lever script commands.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "game/animation/data_symbol.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/main_loop.h"
#include "game/model_hierarchy/model_part.h"
#include "game/panic_arrows/panic.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/executable.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Lines = std::vector<std::string>;
constexpr GuestAddr kParts = 0x00400000;  // model-part table of kBank (10 parts)

// Part switching is checked through guest memory: SetUp gives kBank a ten-part table, a test
// writes a part's flag word, runs a command with kBank as the calling bank, and reads the word
// back. Event flags and the area number come from stubs, so a case can pick them freely.
class SceneStateCommands : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    set_up_bank_state();
    pModelPartsHeader.set(kBank, kParts);
    mem_write16(kParts + model_parts::kPartCount, 10);
  }
  // Bit 0 of this word set means the part is off, so switching on turns 0x81 into 0x80 and
  // switching off does the reverse.
  static GuestAddr enable_word(uint32_t part) { return model_parts::record(kParts, part) + model_part::kFlags; }
  // ssTrigCheckEvent answering from `set`, each asked flag recorded.
  void flags(std::set<int32_t> set) {
    // The set is captured by value because the stub runs long after flags() has returned. Flag
    // numbers are noted in the order asked, so a test can also check where a command stops asking.
    doubles.stub("ssTrigCheckEvent", [this, set](Ctx* c, test::RecordedCall&) {
      asked.push_back(c->s32(kA0));
      c->set_v0(set.count(c->s32(kA0)) ? 1 : 0);
    });
  }
  void area(int32_t a) { doubles.stub("GetAreaNumber", static_cast<uint32_t>(a)); }
  // flags() does not empty this list, so a test that compares it has to clear it before the
  // command runs.
  std::vector<int32_t> asked;
};

// The first rows show the pattern: branch 3, area 20, lock 37 asks flag 1181 and switches part 4
// on while that flag is clear. Lock -1 asks nothing there. A third and fourth argument are a gate
// of which one flag must be set: with 500 set, 501 is not asked, and with 500 clear, 501 decides.
TEST_F(SceneStateCommands, KeyLockSwitchesThePartOnByBranchAreaAndFlags) {
  struct Case {
    int32_t branch, area;
    std::vector<std::string> args;  // part and lock first
    std::set<int32_t> set;
    bool on;
    std::vector<int32_t> asked;
  } cases[] = {
      {3, 20, {"4", "37"}, {}, true, {1181}},
      {3, 20, {"4", "37"}, {1181}, false, {1181}},
      {3, 20, {"4", "-1"}, {}, true, {}},
      {3, 22, {"4", "39"}, {}, true, {1179}},
      {2, 2, {"4", "18"}, {}, true, {1508}},
      {2, 18, {"4", "18"}, {1508}, false, {1508}},
      {2, 1, {"4", "7"}, {}, true, {1165}},
      {2, 17, {"4", "40"}, {1162}, false, {1162}},
      {2, 13, {"4", "51"}, {}, false, {}},  // no such lock in that area
      {3, 20, {"4", "-1", "500"}, {}, false, {500}},
      {3, 20, {"4", "-1", "500"}, {500}, true, {500}},
      {3, 20, {"4", "-1", "500", "501"}, {501}, true, {500, 501}},
      {3, 20, {"4", "-1", "500", "501"}, {500}, true, {500}},
      {3, 20, {"4", "-1", "500", "501", "502"}, {}, true, {}},  // five arguments: no gate
      {4, 20, {"4", "-1"}, {}, false, {}},
      {0, 20, {"4", "-1"}, {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.branch) + "/" + std::to_string(c.area) + "/" + c.args[1] + " argc " +
                 std::to_string(c.args.size()));
    // Global variable 29 holds the branch the command chooses its lock lists by.
    GlobalVariable.set(29, c.branch);
    area(c.area);
    flags(c.set);
    asked.clear();
    // The part starts switched off, with bit 7 set besides. Comparing the whole word afterwards
    // shows that bit 7 survives the switch.
    mem_write32(enable_word(4), 0x81);
    EXPECT_EQ(command(tnXcmd_Key_Lock, c.args, kBank), 1u);
    EXPECT_EQ(mem_read32(enable_word(4)), c.on ? 0x80u : 0x81u);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST_F(SceneStateCommands, KeyLockOfBranchesOneAndFiveSelectsNoListForAnUnknownTableWord) {
  flags({});
  // The branch 1 table is indexed by the area itself, while the branch 5 table starts at area 36,
  // so area 38 is its entry 2, at byte 8.
  for (auto [branch, at, a] : {std::tuple{1, 0x01937030u, 3}, std::tuple{5, 0x01937000u + 4 * 2, 38}}) {
    GlobalVariable.set(29, branch);
    area(a);
    // For branch 1 this adds 4 * 3 and writes the entry of area 3. The branch 5 address already
    // includes its offset, so nothing is added.
    mem_write32(at + 4 * static_cast<uint32_t>(branch == 1 ? a : 0), 0x018DE000);
    mem_write32(enable_word(4), 1);
    command(tnXcmd_Key_Lock, {"4", "-1"}, kBank);
    // Even lock -1, which needs no flag in some lists, leaves the part off when the table word
    // leads to no list.
    EXPECT_EQ(mem_read32(enable_word(4)), 1u);
  }
}

#ifdef GM3_KEY_LOCK_ELF
// The lock lists of branches 1 and 5 told apart from the blocks of the game's own area switches:
// switches assembled by the MIPS cross-assembler (one block per list, a shared default block, a
// block that runs no list and one that two lists fit alike) and the same switches laid out by
// the cross-compiler.
class KeyLockTables : public SceneStateCommands {
 protected:
  // The executable is kept in the fixture so that symbol() can search its names later. A failed
  // load returns before any symbol is installed.
  void load(const char* path) {
    exe = load_game_executable(path);
    ASSERT_TRUE(exe.ok);
    install_guest_tables(exe.symbols);
  }
  // The installed symbols outlast the fixture unless they are replaced, so they are emptied here
  // before the base class cleans up.
  void TearDown() override {
    install_guest_tables({});
    SceneStateCommands::TearDown();
  }
  GuestAddr symbol(const char* name) const {
    for (const GuestSymbol& s : exe.symbols)
      if (std::string(s.name) == name) return s.guest_addr;
    ADD_FAILURE() << name;
    return 0;
  }
  // Whether `lock` switched part 4 on in `area` with the flags of `set`; the flags asked in `asked`.
  bool run(int32_t branch, int32_t area_number, int32_t lock, std::set<int32_t> set) {
    // Part 4 starts off and no gate flags are passed, so the result depends on the branch, area,
    // lock and flag set alone.
    GlobalVariable.set(29, branch);
    area(area_number);
    flags(std::move(set));
    asked.clear();
    mem_write32(enable_word(4), 0x81);
    command(tnXcmd_Key_Lock, {"4", std::to_string(lock)}, kBank);
    return mem_read32(enable_word(4)) == 0x80u;
  }
  LoadedExecutable exe;
};

class KeyLockSwitches : public KeyLockTables, public ::testing::WithParamInterface<const char*> {};

// Lists are told apart by the flags they ask as well as by the result: lock 34 asks 1366 in area 6
// but 1352 in area 7. Some locks need a mixture: in area 41 lock 14 goes on with 1529 set and 1229
// clear, and both are asked in that order.
TEST_P(KeyLockSwitches, EachAreaRunsTheListItsBlockRuns) {
  load(GetParam());
  struct Case {
    int32_t branch, area, lock;
    std::set<int32_t> set;
    bool on;
    std::vector<int32_t> asked;
  } cases[] = {
      {1, 0, 19, {}, true, {}},  // A
      {1, 0, 5, {}, false, {}},
      {1, 1, 16, {1348}, false, {1348}},  // B
      {1, 1, 17, {}, true, {}},
      {1, 2, -1, {}, true, {}},  // C
      {1, 2, 19, {}, false, {}},
      {1, 3, 0, {}, true, {1351}},  // D
      {1, 3, -1, {}, false, {}},
      {1, 4, 50, {}, true, {1345}},  // E
      {1, 5, 54, {}, true, {1120}},  // F
      {1, 6, 34, {}, true, {1366}},  // G
      {1, 7, 34, {}, true, {1352}},  // H
      {1, 7, 41, {}, true, {}},
      {1, 8, 58, {1482}, false, {1482}},  // I
      {1, 8, 49, {}, true, {}},
      {1, 9, -1, {}, true, {}},                            // J
      {1, 10, -1, {}, false, {}},                          // no list
      {5, 36, 9, {1227, 1221}, true, {1227, 1221, 1223}},  // K
      {5, 37, -2, {}, true, {1477}},                       // L (inside K)
      {5, 37, 9, {}, false, {}},
      {5, 38, 28, {}, true, {1526}},            // M
      {5, 39, 23, {1233}, true, {1233, 1231}},  // N
      {5, 40, 19, {}, true, {1500}},            // O (inside N)
      {5, 40, 23, {}, false, {}},
      {5, 41, 14, {1529}, true, {1529, 1229}},  // P
      {5, 41, 23, {}, true, {1233}},
      {5, 42, 14, {}, false, {1529}},  // Q (inside P)
      {5, 42, 23, {}, false, {}},
      {5, 43, -3, {}, true, {1489}},  // R
      {5, 44, 29, {}, true, {1471}},  // S
      {5, 45, -1, {}, false, {}},     // no list
      {5, 46, -1, {}, false, {}},     // a list that is none of the game's
      {5, 47, 28, {}, false, {}},     // M and S alike: no list
      {5, 47, -1, {}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.branch) + "/" + std::to_string(c.area) + "/" + std::to_string(c.lock));
    EXPECT_EQ(run(c.branch, c.area, c.lock, c.set), c.on);
    EXPECT_EQ(asked, c.asked);
  }
}

// The comma sits inside the condition with the second path, so the value list stays valid when
// just one executable is built.
INSTANTIATE_TEST_SUITE_P(AssembledAndCompiled, KeyLockSwitches,
                         ::testing::Values(GM3_KEY_LOCK_ELF
#ifdef GM3_KEY_LOCK_COMPILED_ELF
                                           ,
                                           GM3_KEY_LOCK_COMPILED_ELF
#endif
                                           ));

// The loops cover 11 areas of branch 1 and 12 of branch 5, 23 in all. They split into 19 areas
// with a list (A to S), one tie (area 47) and three with no list (10, 45 and 46).
TEST_F(KeyLockTables, EachWordIsLookedAtOnceAndATieIsNamed) {
  load(GM3_KEY_LOCK_ELF);
  // The capture starts after the load, so messages from loading are not among those counted.
  test::LogCapture log;
  for (int32_t a = 0; a <= 10; ++a) run(1, a, -1, {});
  for (int32_t a = 36; a <= 47; ++a) run(5, a, -1, {});
  // Area 47 was already run in the loop above. Asking again with another lock must not log the tie
  // a second time.
  run(5, 47, 28, {});
  EXPECT_EQ(log.count("runs lock list"), 19);
  EXPECT_EQ(log.count("more than one"), 1);
  EXPECT_EQ(log.count("runs no lock list"), 3);  // the two tables' default block and the block of no list
}

TEST_F(KeyLockTables, WordsOutsideTheCommandsCodeSelectNoList) {
  load(GM3_KEY_LOCK_ELF);
  // Area 4 pointed at a copy of list E's block in another function, area 2 at the table itself.
  mem_write32(0x01937030 + 4 * 4, symbol("other_function"));
  // This address is the start of the branch 5 table, which is data and not code, so the word
  // cannot name a block of the command.
  mem_write32(0x01937030 + 4 * 2, 0x01937000);
  test::LogCapture log;
  EXPECT_FALSE(run(1, 4, 50, {}));
  EXPECT_FALSE(run(1, 2, -1, {}));
  EXPECT_TRUE(run(1, 9, -1, {}));  // the other words still choose their lists
  EXPECT_EQ(log.count("outside this command's code"), 2);
  // Without the executable's symbols no word is the command's code.
  install_guest_tables({});
  // Area 9 found its list a few lines above, so this also shows that an earlier choice is not used
  // once the symbols are gone.
  EXPECT_FALSE(run(1, 9, -1, {}));
  EXPECT_FALSE(run(5, 38, 28, {}));
}
#endif

// The room key of a name of up to nine characters: seven bits per character.
uint64_t room_key(const std::string& s) {
  uint64_t k = 0;
  // The first character takes the lowest bits: "HA" gives 0x48 | 0x41 << 7 = 0x20C8. The cast
  // comes before the shift because later characters land beyond bit 31. Nine characters fill 63
  // bits, which is why a tenth does not fit.
  for (size_t i = 0; i < s.size(); ++i) k |= static_cast<uint64_t>(s[i] & 0x7F) << (7 * i);
  return k;
}

// The room decodes to HALL2, so "HALLWAY" counts as the same room: the first four characters
// agree. "hal" fails because its terminating zero is compared with the second L.
TEST_F(SceneStateCommands, RoomTestsCompareFourUpperCasedCharacters) {
  mem_write64(character::record(6) + character::kRoomKey, room_key("HALL2"));
  struct Case {
    const char* name;
    bool inside;
  } cases[] = {{"hall", true}, {"HALLWAY", true}, {"hal", false}, {"hbll", false}, {"Hall2", true}};
  for (const Case& c : cases) {
    // The event starts as the opposite of the expected result, so the command has to change it in
    // both directions.
    set_event(12, !c.inside, 0);
    command(tnXcmd_StayRoom, {"6", c.name, "12", "0"}, kBank);
    EXPECT_EQ(event(12, 0), c.inside) << c.name;
  }
  // The scene's name: a part of the calling bank switched on, never off.
  idCurrentScene = 7;
  test::put_guest_string(bank_info_row(7) + kBankName, "R1A2XX");
  // Against R1A2XX, "r1a3" differs in the fourth character and leaves the part off at 0x11, while
  // "r1a2zz" differs only after it and switches the part on.
  for (auto [name, word] : {std::pair{"r1a3", 0x11u}, std::pair{"r1a2zz", 0x10u}}) {
    mem_write32(enable_word(3), 0x11);
    command(tnXcmd_Room_IN_MARIBEL, {"3", name}, kBank);
    EXPECT_EQ(mem_read32(enable_word(3)), word) << name;
  }
  // The flag forms: Icon switches on, Check off, only while the flag is set.
  for (bool set : {false, true}) {
    flags(set ? std::set<int32_t>{300} : std::set<int32_t>{});
    mem_write32(enable_word(2), 0x41);
    command(tnXcmd_Room_IN_Icon, {"2", "300"}, kBank);
    EXPECT_EQ(mem_read32(enable_word(2)), set ? 0x40u : 0x41u);
    command(tnXcmd_Room_IN_Check, {"2", "300"}, kBank);
    // With the flag set, Check undoes what Icon just did; with it clear, neither touched the word.
    // Both passes therefore end at 0x41.
    EXPECT_EQ(mem_read32(enable_word(2)), 0x41u);
  }
}

// A part its table's count names but whose record would lie past memory's end (a table at
// memory's last bytes) is no part: the switches write nothing there.
TEST_F(SceneStateCommands, APartPastMemorysEndIsNotSwitched) {
  // The table header still fits in memory and its count of 10 admits part 1, so the count alone
  // cannot reject the part. Flag 300 is set so that both commands get as far as looking it up.
  constexpr GuestAddr kLastTable = 0x01FFFF00;
  pModelPartsHeader.set(kBank, kLastTable);
  mem_write16(kLastTable + model_parts::kPartCount, 10);
  flags({300});
  // The check is on the difference, since the counter may already hold accesses from before.
  const uint32_t unmapped = unmapped_access_count();
  command(tnXcmd_Room_IN_Icon, {"1", "300"}, kBank);
  command(tnXcmd_Room_IN_Check, {"1", "300"}, kBank);
  EXPECT_EQ(unmapped_access_count(), unmapped);
}

TEST_F(SceneStateCommands, MapLoadStopsTheShownMapLoadsTheAreasAndSwitchesTheCamera) {
  texts({{"load_id", ""}, {"RoomFileName_STR_Tbl", ""}});
  const GuestAddr names = DataSymbol{"RoomFileName_STR_Tbl"}.addr();
  test::put_guest_string(0x00500000, "R3MAP");
  // The table holds one four-byte address per area, so area 3 reads its file name 12 bytes in.
  mem_write32(names + 4 * 3, 0x00500000);
  test::put_guest_string(0x01937060, "CAM_B");
  test::put_guest_string(0x01937070, "CAM_A");
  // The name is longer than four characters to show the cut: the call that stops the drawing must
  // receive M2XX.
  test::put_guest_string(bank_info_row(4) + kBankName, "M2XXYY");
  auto named = [this](const char* fn) {
    doubles.stub(fn, [this, fn](Ctx* c, test::RecordedCall&) {
      lines.push_back(std::string(fn) + " " + std::to_string(c->s32(kA0)) + " " + guest_read_string(c->a1()) + " " +
                      std::to_string(c->s32(kA2)));
    });
  };
  named("TrgGLBLSceneDraw");
  doubles.stub("TrgGLBLSceneLoad", [this](Ctx* c, test::RecordedCall&) {
    lines.push_back("TrgGLBLSceneLoad " + guest_read_string(c->a0()) + " " + std::to_string(c->s32(kA1)));
  });
  // The camera key is a 64-bit register value, kept apart from the text lines and compared whole.
  uint64_t key = 0;
  doubles.stub("CamChange_Hash_S_Hash", [&](Ctx* c, test::RecordedCall&) {
    key = c->r64(kA1);
    lines.push_back("CamChange_Hash_S_Hash " + std::to_string(c->a0()) + " " + std::to_string(c->a2()) + " " +
                    std::to_string(c->a3()));
  });
  record("SceneEndBank", 2);
  // The expected key comes from the same hash function the command calls, so the test fixes which
  // text is hashed and not the hash's value.
  auto hash = [this](GuestAddr text) {
    call_game_args(&ctx, ahGetHash, text);
    return ctx.r64(kV0);
  };
  // Choice 0 takes the text at 0x01937070 and a nonzero choice the other one; 2 stands for the
  // nonzero case.
  for (auto [choice, camera] : {std::pair{"0", 0x01937070u}, std::pair{"2", 0x01937060u}}) {
    area(3);
    mem_write32(bank_info_row(4) + kBankDrawn, 1);
    command(tnXcmd_Menu_MapLoad, {choice}, kBank);
    EXPECT_EQ(lines, (Lines{"TrgGLBLSceneDraw 0 M2XX 4", "TrgGLBLSceneLoad R3MAP 4", "TrgGLBLSceneDraw 1 R3MAP 4",
                            "CamChange_Hash_S_Hash 4 1 0"}));
    EXPECT_EQ(key, hash(camera));
    EXPECT_EQ(mem_read32(DataSymbol{"load_id"}.addr()), 3u);
  }
  area(-1);
  command(tnXcmd_Menu_MapLoad, {"0"}, kBank);
  // Bank 4 is still marked as drawn here, because the draw call is a stub. No call is made all the
  // same: a negative area is stored in load_id and the command returns before it stops the shown
  // map.
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(static_cast<int32_t>(mem_read32(DataSymbol{"load_id"}.addr())), -1);

  // Off: drawn or not, bank 4 ends.
  command(tnXcmd_Menu_MapOff, {}, kBank);
  mem_write32(bank_info_row(4) + kBankDrawn, 0);
  // The first result is copied because the next command replaces the recorded lines.
  Lines first = lines;
  command(tnXcmd_Menu_MapOff, {}, kBank);
  EXPECT_EQ(first, (Lines{"TrgGLBLSceneDraw 0 M2XX 4", "SceneEndBank 4 1"}));
  EXPECT_EQ(lines, (Lines{"SceneEndBank 4 1"}));
}

// In the second row 300000 / 30 is 10000 seconds, leaving 800 * 10 = 8000 points, and the counts 2
// + 1 + 1 add 40000: 48000, stored ones digit first. Past 10800 seconds the time part is held at
// 0. In the last row 3000108000 wraps to -1294859296, and the remainders of a negative number are
// negative too.
TEST_F(SceneStateCommands, ScoreDigitsFromPlayTimeAndCounts) {
  struct Case {
    uint32_t time, arrows1, arrows2;
    uint8_t item1, item2, item3;
    std::vector<int32_t> digits;
  } cases[] = {
      {0, 0, 0, 0, 0, 0, {0, 0, 0, 8, 0, 1, 0, 0, 0, 0}},
      {300000, 2, 1, 1, 0, 0, {0, 0, 0, 8, 4, 0, 0, 0, 0, 0}},
      {324000, 0, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {900000, 0, 0, 0, 1, 2, {0, 0, 0, 0, 3, 0, 0, 0, 0, 0}},
      {0, 0, 300000, 0, 0, 0, {-6, -9, -2, -9, -5, -8, -4, -9, -2, -1}},  // P wraps negative
  };
  for (const Case& c : cases) {
    progress_time = c.time;
    mem_write32(kArrowData + 4, c.arrows1);
    mem_write32(kArrowData + 8, c.arrows2);
    mem_write8(kItemData + 25, c.item1);
    mem_write8(kItemData + 49, c.item2);
    mem_write8(kItemData + 73, c.item3);
    // The arguments are variable numbers, not digits: variable k receives digit k and is read back
    // below.
    command(tnXcmd_SetRoodersPts, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, kBank);
    std::vector<int32_t> got;
    for (uint32_t k = 0; k < 10; ++k) got.push_back(local(k));
    EXPECT_EQ(got, c.digits) << c.time;
  }
}

TEST_F(SceneStateCommands, SetPanicAddsOrSetsGaugeEight) {
  test::put_guest_string(0x01937130, "DIRECT");
  doubles.stub("PanicSet", [this](Ctx* c, test::RecordedCall&) {
    lines.push_back("PanicSet " + std::to_string(c->a0()) + " " + std::to_string(c->f(12)));
  });
  // Local and global variable 5 hold different values, so the result shows which of them the
  // second argument selected: 0 reads the local one, 1 the global one, and 2 takes the number
  // itself.
  local(5, 7);
  GlobalVariable.set(5, -3);
  struct Case {
    std::vector<std::string> args;
    Lines calls;
    float gauge8;
  } cases[] = {
      {{"40", "2", "3"}, {"PanicSet 3 40.000000"}, 9.0f},
      {{"65541", "0", "1"}, {"PanicSet 1 7.000000"}, 9.0f},
      {{"5", "1", "8", "x"}, {}, 9.0f},
      {{"5", "1", "8", "DIRECT"}, {}, -3.0f},
      {{"40", "2", "3", "DIRECT", "y"}, {"PanicSet 3 40.000000"}, 9.0f},
      {{"40", "7", "3"}, {}, 9.0f},
  };
  // In the second row 65541 is 0x10005, whose low 16 bits name local variable 5, hence the amount
  // 7. DIRECT as the fourth of four arguments writes gauge 8 itself; with a fifth argument the
  // PanicSet call is made as if the word were absent.
  for (const Case& c : cases) {
    mem_write32(kPanicInfoData + panic_info::kValue, float_bits(9.0f));
    command(tnXcmd_SetPanic, c.args, kBank);
    EXPECT_EQ(lines, c.calls) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(bits_float(mem_read32(kPanicInfoData + panic_info::kValue)), c.gauge8);
  }
}

// Bit 0 of the flag byte marks a running panic. Modes 0 and 1 do nothing when none runs, while
// mode 3 zeroes the gauge and removes the events even then. Modes 2 and 4 set a running panic's
// gauge to the 12.5 stored below, and mode 5 leaves everything as it was.
TEST_F(SceneStateCommands, EndPanicByMode) {
  texts({{"Panicdef", ""}});
  mem_write32(Panicdef.addr() + panic_def::kPanicEnd, float_bits(12.5f));
  record("ssTrigRemoveEvent", 3);
  struct Case {
    std::vector<std::string> args;
    bool running;
    uint8_t flag_after;
    float gauge_after;
    bool events_cleared;
  } cases[] = {
      {{}, true, 0x06, 9.0f, true},     {{"0"}, false, 0x06, 9.0f, false}, {{"1"}, false, 0x06, 9.0f, false},
      {{"1"}, true, 0x06, 0.0f, true},  {{"2"}, true, 0x06, 12.5f, true},  {{"3"}, false, 0x06, 0.0f, true},
      {{"4"}, true, 0x06, 12.5f, true}, {{"5"}, true, 0x07, 9.0f, false},
  };
  for (const Case& c : cases) {
    mem_write8(kPanicInfoData + panic_info::kFlag, c.running ? 0x07 : 0x06);
    mem_write32(kPanicInfoData + panic_info::kValue, float_bits(9.0f));
    command(tnXcmd_EndPanic, c.args, kBank);
    const std::string shown = c.args.empty() ? "none" : c.args[0];
    EXPECT_EQ(mem_read8(kPanicInfoData + panic_info::kFlag), c.running ? c.flag_after : 0x06) << shown;
    EXPECT_EQ(bits_float(mem_read32(kPanicInfoData + panic_info::kValue)), c.gauge_after) << shown;
    EXPECT_EQ(lines, c.events_cleared ? (Lines{"ssTrigRemoveEvent 2 1 0", "ssTrigRemoveEvent 3 1 0"}) : Lines{})
        << shown;
  }
}

TEST_F(SceneStateCommands, LeverTestPassesOnAFullMeterAndFailsWhenTimeRunsOut) {
  texts({{"tnXcmd_LeverClatteringMeter", ""},
         {"tnXcmd_LeverClatteringMeterDown", ""},
         {"tnXcmd_LeverClatteringTimer", ""}});
  const GuestAddr meter = DataSymbol{"tnXcmd_LeverClatteringMeter"}.addr();
  auto run = [&](std::vector<bool> presses, const char* idle) {
    command(tnXcmd_LeverClatteringInit, {"4"}, kBank);
    EXPECT_EQ(PlayerPanicMode.get(), 1u);
    // A nonzero mode is set after the init command, so the zero checked after the test passes must
    // come from the lever command itself.
    controller_mode = 5;
    std::vector<uint32_t> results;
    for (bool p : presses) {
      // Button bit 0x20 counts as a press; 0x10 stands for a frame with some other button.
      mem_write32(kPadTrgButton, p ? 0x20 : 0x10);
      results.push_back(command(tnXcmd_LeverClattering, {"9", idle, "3"}, kBank));
      if (results.back() != 0) break;
    }
    return results;
  };
  set_event(9, false, 0);
  // The meter is set up for 4, so the fourth press ends the test and the fifth entry is never
  // played.
  EXPECT_EQ(run({true, true, true, true, true}, "2"), (std::vector<uint32_t>{0, 0, 0, 1}));
  EXPECT_TRUE(event(9, 0));
  EXPECT_EQ(mem_read32(meter), 4u);
  EXPECT_EQ((std::vector<uint32_t>{PlayerPanicMode.get(), controller_mode.get()}), (std::vector<uint32_t>{0, 0}));

  EXPECT_EQ(run({false, false, false, false, false, false}, "2"), (std::vector<uint32_t>{0, 0, 0, 0, 1}));
  // The run before left event 9 set, so finding it clear shows that it was removed on the way to
  // this failure.
  EXPECT_FALSE(event(9, 0));

  // Idle limit 0: every frame without a press takes one off the meter.
  run({true, true, false}, "0");
  // Two presses raise the meter to 2 and the idle frame takes it back to 1.
  EXPECT_EQ(mem_read32(meter), 1u);
}

// The player's stop is bit 0 and the monsters' is bit 3. The starting values carry other bits,
// such as 0x10 or 0xFF, to show that those are kept.
TEST_F(SceneStateCommands, ControlStopBitsAndPlayerDamage) {
  struct Case {
    GuestFn fn;
    uint32_t before, after;
  } cases[] = {
      {tnXcmd_PlayerControllStop, 0x10, 0x11},
      {tnXcmd_PlayerControllStart, 0xFF, 0xFE},
      {tnXcmd_MonsterControllStop, 0, 8},
      {tnXcmd_MonsterControllStart, 0xFF, 0xF7},
  };
  for (const Case& c : cases) {
    TrgCharStopFlag = c.before;
    EXPECT_EQ(command(c.fn, {}, kBank), 1u);
    EXPECT_EQ(TrgCharStopFlag.get(), c.after);
  }
  record("PlayerDamage", 1);
  command(tnXcmd_PlayerDamage, {"-5"}, kBank);
  // The damage is passed as its low 16 bits, so -5 arrives as 65536 - 5 = 65531.
  EXPECT_EQ(lines, (Lines{"PlayerDamage 65531"}));
  command(tnXcmd_PlayerDamage, {"30"}, kBank);
  EXPECT_EQ(lines, (Lines{"PlayerDamage 30"}));
}

}  // namespace
}  // namespace gm3::game
