/*
 * Checks how scene banks are loaded, drawn, placed and ended, with the file server and the engine
 * calls replaced by doubles. Both kinds of double append to fs.lines, so one list shows the order
 * of calls across them. A test puts files into bank rows, runs a function through call(), then
 * compares the lines, the bank's origin and the character flags. The end-bank fixture builds on
 * the first one and adds a heap border that decides where the name search starts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/heap.h"
#include "game/triggers/banks.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/file_server_double.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

using namespace character;
using Lines = std::vector<std::string>;

constexpr GuestAddr kNames = 0x00180000;  // scene name texts of the tests
constexpr GuestAddr kPartsBase = 0x00400000;

GuestAddr name_at(uint32_t k) { return kNames + 16 * k; }
// Each bank gets 0x4000 bytes, bank 7 for example at 0x0041C000. Four records of 896 bytes after a
// 64-byte header end at 3648, well inside that.
GuestAddr parts_of(int32_t bank) { return kPartsBase + 0x4000 * static_cast<uint32_t>(bank); }
// Record 0 follows the 64-byte header, and its offset vector is the origin of the whole bank.
GuestAddr origin_of(int32_t bank) { return parts_of(bank) + 64 + model_part::kOffset; }

class TriggerSceneBanksTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    call_game(&ctx, TriggerGlobalInit);
    test::put_guest_string(bank_texts::kSceneFormat, "%s.BNK");
    test::put_guest_string(bank_texts::kCompanionScene47, "COMP");
    test::put_guest_string(bank_texts::kEndBankKeyword1, "BANK");
    test::put_guest_string(bank_texts::kEndBankKeyword2, "NUM");
    const char* names[] = {"ROOM", "HALL", "GLOB", "NONE"};
    for (uint32_t k = 0; k < 4; ++k) test::put_guest_string(name_at(k), names[k]);
    // All 86 rows get a table of four parts, so placing modes 0 to 3 find a record unless a test
    // swaps the table.
    for (int32_t b = 0; b < 86; ++b) {
      pModelPartsHeader.set(static_cast<uint32_t>(b), parts_of(b));
      mem_write16(parts_of(b) + model_parts::kPartCount, 4);
    }
    // 0xFFFF reads as scene -1, so no character belongs to a bank until a test puts it there.
    for (uint32_t n = 0; n < kCount; ++n) mem_write16(record(n) + kSceneNo, 0xFFFF);
    // Builds a stub that logs its name and its first args registers as signed decimals, so
    // addresses appear in decimal too. The name and count are captured by value because the stub
    // runs long after this lambda has returned.
    auto record_call = [this](const char* name, int args) {
      const std::string shown = name;
      doubles.stub(name, [this, shown, args](Ctx* c, test::RecordedCall&) {
        std::string s = shown;
        static constexpr int kRegs[4] = {kA0, kA1, kA2, kA3};
        for (int i = 0; i < args; ++i) s += " " + std::to_string(c->s32(kRegs[i]));
        fs.lines.push_back(s);
        // The scene and camera stubs return this value too, but the code under test looks at it
        // only after the two joint calls.
        c->set_v0(joint_result);
      });
    };
    record_call("scene_draw_init", 1);
    record_call("camera_init0", 2);
    record_call("CamChange_S", 4);
    record_call("asJointParts", 2);
    record_call("asJointParts_byMatrix", 3);
    doubles.stub("printf", [this](Ctx* c, test::RecordedCall&) { fs.lines.push_back("printf " + std::to_string(c->a0())); });
  }
  // Fills a0 to a3 and then t0 to t3, so the fifth argument of TrgSceneDraw, the bank, lands in
  // t0. The log is cleared first and so holds the lines of this call alone; registers without an
  // argument keep their old values.
  uint32_t call(GuestFn fn, std::vector<uint32_t> args) {
    static constexpr int kRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    for (size_t i = 0; i < args.size(); ++i) ctx.set_r32(kRegs[i], args[i]);
    fs.lines.clear();
    call_game(&ctx, fn);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  // The origin is three floats; w is the word behind them, written so that a test can see whether
  // placing went one word too far.
  static void put_origin(int32_t bank, float x, float y, float z, float w) {
    mem_write_f32(origin_of(bank), x);
    mem_write_f32(origin_of(bank) + 4, y);
    mem_write_f32(origin_of(bank) + 8, z);
    mem_write_f32(origin_of(bank) + 12, w);
  }
  static std::vector<float> origin(int32_t bank) {
    return {mem_read_f32(origin_of(bank)), mem_read_f32(origin_of(bank) + 4), mem_read_f32(origin_of(bank) + 8),
            mem_read_f32(origin_of(bank) + 12)};
  }
  test::GameDoubles doubles;
  // Must be declared after doubles, because members are built in that order and this one takes a
  // reference to it.
  test::FileServerDouble fs{doubles};
  uint32_t joint_result = 0;
};

TEST_F(TriggerSceneBanksTest, LoadsByBankNumber) {
  // Banks from 6 up and -1 are scene banks: they load with 1 and keep their row count. The others,
  // -2 among them, load with 0 and one row whatever count was given.
  struct Case {
    int32_t bank, rows;
    std::string line;
  } cases[] = {
      {5, 3, "FSMltLoad ROOM.BNK 0 5 1"},
      {6, 3, "FSMltLoad ROOM.BNK 1 6 3"},
      {-1, 2, "FSMltLoad ROOM.BNK 1 -1 2"},
      {-2, 2, "FSMltLoad ROOM.BNK 0 -2 1"},
      {0, 4, "FSMltLoad ROOM.BNK 0 0 1"},
  };
  for (const Case& c : cases) {
    const int32_t before = fs.handles;
    EXPECT_EQ(static_cast<int32_t>(call(TrgSceneLoad, {name_at(0), static_cast<uint32_t>(c.bank), static_cast<uint32_t>(c.rows)})),
              before + 1);
    EXPECT_EQ(fs.lines, Lines{c.line});
  }
  // With no room in the queue the loader returns -1, which must reach the caller unchanged through
  // the frame that holds the file name.
  fs.queue_full = true;
  EXPECT_EQ(call(TrgSceneLoad, {name_at(0), 6, 1}), 0xFFFFFFFFu);
}

TEST_F(TriggerSceneBanksTest, DrawOnInEachPlacementMode) {
  // Bank 7 places by its part 2 (offset) or part 3 (a joint part).
  fs.hold(7, "HALL.BNK");
  put_origin(7, 1.5f, -2.0f, 100.25f, 9.0f);
  // Records are 896 bytes apart after the 64-byte header, which puts part 2 at 1856 bytes into the
  // table.
  const GuestAddr part2 = parts_of(7) + 64 + 896 * 2, part3 = parts_of(7) + 64 + 896 * 3;
  // Added to bank 7's origin this gives x = 1.5 + 0.25 = 1.75 and y = -2 + 3 = 1, the values
  // expected of mode 2.
  mem_write_f32(part2 + model_part::kOffset, 0.25f);
  mem_write_f32(part2 + model_part::kOffset + 4, 3.0f);
  mem_write_f32(part2 + model_part::kOffset + 8, 1e-8f);  // lost in the single-precision add
  // Type 27 marks a joint part, which is handed to asJointParts with its name key instead of
  // having its offset added.
  mem_write8(part3 + model_part::kType, 27);
  mem_write64(part3 + model_part::kNameKey, 0x1122334455667788ull);
  mem_write_f32(kDrawOnPosSetVectorTemp, 4.0f);
  mem_write_f32(kDrawOnPosSetVectorTemp + 4, 5.0f);
  mem_write_f32(kDrawOnPosSetVectorTemp + 8, 6.0f);
  // A fourth word that must not be copied: the expected origins keep the bank's own 8 there.
  mem_write_f32(kDrawOnPosSetVectorTemp + 12, 7.0f);
  // Mode -2 takes the vector when the hash is 0 and the matrix call otherwise. In the joint cases
  // the origin stays at 8 because the stub places nothing. The two large numbers in the matrix
  // line are the addresses of the matrix and the vector.
  struct Case {
    const char* name;
    int32_t mode;
    uint64_t hash;
    Lines placement;
    std::vector<float> origin;
  } cases[] = {
      {"by the vector", -2, 0, {}, {4.0f, 5.0f, 6.0f, 8.0f}},
      {"by the matrix", -2, 0xAB00000001ull, {"asJointParts_byMatrix 26486016 26486080 20"}, {8, 8, 8, 8}},
      {"at the origin", -1, 0, {}, {0, 0, 0, 8}},
      {"by an offset", 2, 0, {}, {1.75f, 1.0f, 100.25f, 8}},
      {"by a joint part", 3, 0, {"asJointParts 7 20"}, {8, 8, 8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs.hold(20, "ROOM.BNK");
    // Resets the row's drawn mark, so that the 1 checked below comes from this case's call.
    mem_write32(bank_info::row(20) + bank_info::kDrawn, 0);
    put_origin(20, 8, 8, 8, 8);
    DrawOnPosSetHashTemp.set(c.hash);
    EXPECT_EQ(call(TrgSceneDraw, {1, 7, static_cast<uint32_t>(c.mode), name_at(0), 20}), 20u);
    Lines expect{"FSMltLoadEndWaitFile 20 ROOM.BNK", "FSMltSetDrawBank 20 ROOM.BNK 1"};
    // Placing has to fall between switching the bank on and scene_draw_init, so its lines are
    // inserted exactly there.
    expect.insert(expect.end(), c.placement.begin(), c.placement.end());
    expect.push_back("scene_draw_init 20");
    EXPECT_EQ(fs.lines, expect);
    EXPECT_EQ(origin(20), c.origin);
    EXPECT_EQ(test::FileServerDouble::drawn(20), 1u);
  }
  // The 64-bit keys travel whole.
  EXPECT_EQ(doubles.calls_of("asJointParts")[0].a[2], 0x55667788u);
  // Joint failures 1 and 2 print the text and the draw goes on.
  for (uint32_t result : {1u, 2u}) {
    joint_result = result;
    call(TrgSceneDraw, {1, 7, 3, name_at(0), 20});
    EXPECT_EQ(fs.lines, (Lines{"FSMltLoadEndWaitFile 20 ROOM.BNK", "FSMltSetDrawBank 20 ROOM.BNK 1", "asJointParts 7 20",
                               "printf " + std::to_string(bank_texts::kJointFailed), "scene_draw_init 20"}));
  }
}

TEST_F(TriggerSceneBanksTest, ThePlayersBitAcrossOffAndOn) {
  fs.hold(20, "ROOM.BNK");
  const uint32_t shown = kInPlay | kDrawn;
  for (uint32_t n : {0u, 4u, 9u}) {
    mem_write16(record(n) + kSceneNo, 20);
    mem_write32(record(n) + kCharFlags, shown);
  }
  mem_write32(record(5) + kCharFlags, shown);  // in no scene
  EXPECT_EQ(call(TrgSceneDraw, {0, 0, 0, name_at(0), 20}), 20u);
  // Switching off does not wait for the file; the single line shows that no load is waited for.
  EXPECT_EQ(fs.lines, Lines{"FSMltSetDrawBank 20 ROOM.BNK 0"});
  // The cell remembers that this call hid a player who was being drawn. Only then may a later draw
  // of the same scene show the player again.
  EXPECT_EQ(Maribel_Draw_Off_Check.get(), 1);
  for (uint32_t n : {0u, 4u, 9u}) EXPECT_EQ(mem_read32(record(n) + kCharFlags), kInPlay) << n;
  EXPECT_EQ(mem_read32(record(5) + kCharFlags), shown);
  call(TrgSceneDraw, {1, 0, 0xFFFFFFFF, name_at(0), 20});
  // Drawing uses the cell up, so a second draw does not bring back a player hidden for another
  // reason.
  EXPECT_EQ(Maribel_Draw_Off_Check.get(), 0);
  EXPECT_EQ(mem_read32(record(0) + kCharFlags), shown);
  EXPECT_EQ(mem_read32(record(4) + kCharFlags), kInPlay);  // monsters stay hidden
  // Without the cell the player's bit stays as it is.
  mem_write32(record(0) + kCharFlags, kInPlay);
  call(TrgSceneDraw, {1, 0, 0xFFFFFFFF, name_at(0), 20});
  EXPECT_EQ(mem_read32(record(0) + kCharFlags), kInPlay);
  // Off for bank -1 hides the characters in no scene.
  call(TrgSceneDraw, {0, 0, 0, name_at(0), 0xFFFFFFFF});
  EXPECT_EQ(mem_read32(record(5) + kCharFlags), kInPlay);
}

TEST_F(TriggerSceneBanksTest, GlobalBanks) {
  fs.hold(3, "GLOB.BNK", 1, 0);
  put_origin(3, 1, 2, 3, 4);
  // Both 3 and -2 take the global path, which ignores the two placing arguments. The bank comes
  // back as it was passed in, not as what the inner call left in v0.
  for (uint32_t bank : {3u, 0xFFFFFFFEu}) {
    EXPECT_EQ(call(TrgSceneDraw, {0, 9, 9, name_at(2), bank}), bank);
  }
  EXPECT_EQ(call(TrgSceneDraw, {1, 9, 9, name_at(2), 3}), 3u);
  EXPECT_EQ(fs.lines, (Lines{"FSMltLoadEndWaitFile 3 GLOB.BNK", "FSMltSetDrawBank 3 GLOB.BNK 1", "scene_draw_init 3",
                             "camera_init0 3 0", "CamChange_S 3 0 0 0"}));
  // A global bank goes to zero on all three axes, and the word after them keeps its 4.
  EXPECT_EQ(origin(3), (std::vector<float>{0, 0, 0, 4}));
  call(TrgGLBLSceneDraw, {0, name_at(2), 3});
  EXPECT_EQ(fs.lines, Lines{"FSMltSetDrawBank 3 GLOB.BNK 0"});
}

TEST_F(TriggerSceneBanksTest, ADrawOfAFileThatIsNowhereStopsAfterTheWait) {
  // The wait for a file found nowhere returns 0 here, which is also a real bank number. Bank 0
  // therefore holds a different file, and comparing the names is what stops the draw.
  fs.hold(0, "GLOB.BNK", 1, 0);
  put_origin(0, 1, 2, 3, 4);
  EXPECT_EQ(call(TrgSceneDraw, {1, 0, 0xFFFFFFFF, name_at(3), 20}), 0u);
  EXPECT_EQ(fs.lines, Lines{"FSMltLoadEndWaitFile 20 NONE.BNK"});
  call(TrgGLBLSceneDraw, {1, name_at(3), 2});
  EXPECT_EQ(fs.lines, Lines{"FSMltLoadEndWaitFile 2 NONE.BNK"});
  EXPECT_EQ(origin(0), (std::vector<float>{1, 2, 3, 4}));
}

// A part table that bank data places in the kernel's memory (directly or through kseg0), across
// its end or at memory's last bytes has no origin: the draws go on without placing the bank and
// write nothing outside the game's memory; a placing bank with such a table places nothing.
TEST_F(TriggerSceneBanksTest, APartTableOutsideTheGameMemoryHasNoOrigin) {
  for (const test::OutsideRecord& c : test::kOutsideRecords) {
    SCOPED_TRACE(c.what);
    const GuestAddr table = c.at;
    // Read as a table: four parts of type 0.
    mem_write16(table + model_parts::kPartCount, 4);
    // Taken after the part count is written, so the test's own write does not count as a change.
    const std::vector<uint8_t> before = test::kernel_memory();
    const uint32_t unmapped = unmapped_access_count();

    fs.hold(20, "ROOM.BNK");
    pModelPartsHeader.set(20, table);
    // Modes -1 and -2 both write the origin directly, the second one because the hash is 0, so
    // they would be the ones to store outside the game's memory.
    for (uint32_t mode : {0xFFFFFFFFu, 0xFFFFFFFEu}) {
      DrawOnPosSetHashTemp.set(0);
      EXPECT_EQ(call(TrgSceneDraw, {1, 7, mode, name_at(0), 20}), 20u);
      EXPECT_EQ(fs.lines,
                (Lines{"FSMltLoadEndWaitFile 20 ROOM.BNK", "FSMltSetDrawBank 20 ROOM.BNK 1", "scene_draw_init 20"}));
    }
    fs.hold(3, "GLOB.BNK", 1, 0);
    pModelPartsHeader.set(3, table);
    // A missing origin skips only the placing; the scene and camera set-up still run.
    call(TrgGLBLSceneDraw, {1, name_at(2), 3});
    EXPECT_EQ(fs.lines, (Lines{"FSMltLoadEndWaitFile 3 GLOB.BNK", "FSMltSetDrawBank 3 GLOB.BNK 1", "scene_draw_init 3",
                               "camera_init0 3 0", "CamChange_S 3 0 0 0"}));
    EXPECT_TRUE(test::kernel_memory() == before);
    EXPECT_EQ(unmapped_access_count(), unmapped);

    // Bank 20 with its own table, placed by part 2 of bank 7 whose table is outside: unplaced.
    pModelPartsHeader.set(20, parts_of(20));
    put_origin(20, 8, 8, 8, 8);
    pModelPartsHeader.set(7, table);
    EXPECT_EQ(call(TrgSceneDraw, {1, 7, 2, name_at(0), 20}), 20u);
    EXPECT_EQ(fs.lines,
              (Lines{"FSMltLoadEndWaitFile 20 ROOM.BNK", "FSMltSetDrawBank 20 ROOM.BNK 1", "scene_draw_init 20"}));
    // Placing by a table that cannot be read leaves the old origin; it does not fall back to zero.
    EXPECT_EQ(origin(20), (std::vector<float>{8, 8, 8, 8}));
    EXPECT_EQ(unmapped_access_count(), unmapped);

    // Undoes the part count and the three table pointers, so that the next record starts from the
    // fixture's own tables.
    mem_write16(table + model_parts::kPartCount, 0);
    for (int32_t b : {3, 7, 20}) pModelPartsHeader.set(static_cast<uint32_t>(b), parts_of(b));
  }
}

TEST_F(TriggerSceneBanksTest, CharacterDrawTakesTheCompanionSceneAlong) {
  // The companion file is queued and not yet held, so the draw depends on the wait to bring it
  // into row 47.
  fs.queued["COMP.BNK"] = {47, 1, 1};
  // Any nonzero value switches on and is passed along as 1, as the draw line shows.
  call(TrgCharacterDraw, {5, 0});
  EXPECT_EQ(mem_read32(record(0) + kCharFlags), kInPlay | kDrawn);
  EXPECT_EQ(fs.lines, (Lines{"FSMltLoadEndWaitFile 47 COMP.BNK", "FSMltSetDrawBank 47 COMP.BNK 1", "scene_draw_init 47"}));
  call(TrgCharacterDraw, {0, 0});
  EXPECT_EQ(mem_read32(record(0) + kCharFlags), 0u);
  EXPECT_EQ(fs.lines, Lines{"FSMltSetDrawBank 47 COMP.BNK 0"});
  // Event flag 182 holds the scene back.
  call_game_args(&ctx, ssTrigRegisterEvent, 182, 1, 0);
  // Starts with an unrelated bit set: drawing must add its two bits and keep the others.
  mem_write32(record(0) + kCharFlags, kPlayerControlled);
  call(TrgCharacterDraw, {1, 0});
  EXPECT_EQ(mem_read32(record(0) + kCharFlags), kInPlay | kDrawn | kPlayerControlled);
  EXPECT_TRUE(fs.lines.empty());
  // Others: only the bits; numbers past 34 nothing.
  call(TrgCharacterDraw, {1, 34});
  EXPECT_EQ(mem_read32(record(34) + kCharFlags), kInPlay | kDrawn);
  call(TrgCharacterDraw, {1, 35});
  EXPECT_TRUE(fs.lines.empty());
}

// Adds doubles for upper-casing and for the heap border, plus two loaded banks: one of three rows
// from row 6 and one of a single row at row 10.
class TriggerEndBankTest : public TriggerSceneBanksTest {
 protected:
  static constexpr GuestAddr kArgv = 0x00190000, kArgTexts = 0x00190100;
  void SetUp() override {
    TriggerSceneBanksTest::SetUp();
    // Works in place up to the zero byte, since the keyword compare and the name search both read
    // the same text afterwards.
    doubles.stub("aa_to_big", [this](Ctx* c, test::RecordedCall&) {
      for (uint32_t i = 0; uint8_t ch = mem_read8(c->a0() + i); ++i)
        if (ch >= 'a' && ch <= 'z') mem_write8(c->a0() + i, ch - 32);
      fs.lines.push_back("aa_to_big");
    });
    doubles.stub("QelAllocUsedBorderCheck", [this](Ctx* c, test::RecordedCall&) {
      EXPECT_EQ(c->a0(), kHeapGlobalScene);
      c->set_v0(border);
    });
    // aa_search reads the heap's start from this word and subtracts it from the border. With the
    // two equal, no block is in use and the search starts at row 6.
    mem_write32(kHeapGlobalScene + 8, kHeapStart);
    fs.hold(6, "HALL.BNK", 3);  // rows 6, 7, 8
    fs.hold(10, "ROOM.BNK", 1);
  }
  // Lays the arguments out as a guest argv, with 32 bytes for each text including its zero. The
  // third register gets 33, a bank number that must never appear in the log.
  uint32_t end_bank(std::vector<std::string> args) {
    for (uint32_t i = 0; i < args.size(); ++i) {
      test::put_guest_string(kArgTexts + 32 * i, args[i]);
      mem_write32(kArgv + 4 * i, kArgTexts + 32 * i);
    }
    return call(aaXcmd_SceneEndBank, {static_cast<uint32_t>(args.size()), kArgv, 33});
  }
  static constexpr uint32_t kHeapStart = 0x00800000;
  uint32_t border = kHeapStart;
};

TEST_F(TriggerEndBankTest, ByKeywordOrName) {
  // Without arguments the command returns 1 before it reads argv, so not even the upper-casing is
  // logged.
  EXPECT_EQ(end_bank({}), 1u);
  EXPECT_TRUE(fs.lines.empty());
  EXPECT_EQ(end_bank({"room.bnk"}), 1u);
  EXPECT_EQ(fs.lines, (Lines{"aa_to_big", "SceneEndBank 10 1"}));
  EXPECT_EQ(test::FileServerDouble::text(kArgTexts), "ROOM.BNK");  // upper-cased in place
  EXPECT_EQ(end_bank({"bank", "8"}), 1u);  // the third row of a three-row bank
  // Row 8 holds state 3, and 8 - (3 - 1) = 6 leads back to the bank's first row, where the row
  // count 3 is read.
  EXPECT_EQ(fs.lines, (Lines{"aa_to_big", "SceneEndBank 6 3"}));
  EXPECT_EQ(end_bank({"NUM", "10"}), 1u);
  EXPECT_EQ(fs.lines, (Lines{"aa_to_big", "SceneEndBank 10 1"}));
  EXPECT_EQ(end_bank({"HALL.BNK", "10"}), 1u);  // no keyword: searched by name
  EXPECT_EQ(fs.lines, (Lines{"aa_to_big", "SceneEndBank 6 3"}));
  // 86 is one past the last row and -1 lies below the first; both end nothing and still return 1.
  for (const char* number : {"86", "-1"}) {
    EXPECT_EQ(end_bank({"BANK", number}), 1u);
    EXPECT_EQ(fs.lines, Lines{"aa_to_big"});
  }
  EXPECT_EQ(end_bank({"NOWHERE"}), 1u);
  EXPECT_EQ(fs.lines, Lines{"aa_to_big"});
}

TEST_F(TriggerEndBankTest, SearchStartsAboveTheGlobalSceneHeapsRows) {
  // The used bytes are rounded up to blocks of 0x40000 and the search starts at row 6 plus that
  // count. 0x40000 is one block, so row 7; one byte more makes two, so row 8.
  auto search = [&](uint32_t used, const char* name) {
    border = kHeapStart + used;
    test::put_guest_string(kArgTexts, name);
    return static_cast<int32_t>(call(aa_search, {kArgTexts}));
  };
  EXPECT_EQ(search(0, "HALL.BNK"), 6);
  EXPECT_EQ(search(0x40000, "HALL.BNK"), -1);  // from row 7
  // Rows 7 and 8 were the later rows of HALL.BNK and become banks of their own, so each possible
  // starting row has a name to find.
  fs.hold(7, "SEVN.BNK");
  fs.hold(8, "EIGT.BNK");
  EXPECT_EQ(search(0x40000, "SEVN.BNK"), 7);
  EXPECT_EQ(search(0x40001, "SEVN.BNK"), -1);  // from row 8
  EXPECT_EQ(search(0x40001, "EIGT.BNK"), 8);
  EXPECT_EQ(search(0x40001, "ROOM.BNK"), 10);
  EXPECT_EQ(search(static_cast<uint32_t>(-0x100000), "HALL.BNK"), 6);  // a border below the start: row 6 on
  // 79 blocks start the search at row 85, far above ROOM.BNK in row 10.
  EXPECT_EQ(search(79u * 0x40000u, "ROOM.BNK"), -1);
  fs.hold(85, "LAST.BNK");
  EXPECT_EQ(search(79u * 0x40000u - 1, "LAST.BNK"), 85);
  EXPECT_EQ(search(79u * 0x40000u, "LAST.BNK"), 85);      // n = 79: row 85 only
  EXPECT_EQ(search(79u * 0x40000u + 1, "LAST.BNK"), -1);  // n = 80
  // A row count below 1 steps one row.
  mem_write32(bank_info::row(10) + bank_info::kRows, 0);
  fs.hold(11, "NEXT.BNK");
  mem_write32(bank_info::row(10) + bank_info::kRows, 0);
  // Starts at row 7 and passes row 10, whose count is 0. That row must still count as one step, or
  // row 11 would not be reached.
  EXPECT_EQ(search(0x40000, "NEXT.BNK"), 11);
}

}  // namespace
}  // namespace gm3::game
