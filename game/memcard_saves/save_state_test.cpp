/*
 * Checks saving and restoring the running game by building small bank, character and list states
 * in guest memory, running the guest functions and reading the bytes back. The save tests read the
 * record itself, often prefilled with a marker byte so that unwritten bytes show. The restore
 * tests first save, then change the live game, then restore; the loaders and other callees are
 * replaced by doubles that append one text line per call, so order and arguments are compared as a
 * list. Both fixtures depend on the once-only log guards being reset before each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/ai_framework/ai_data.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/item_boss_commands/inventory.h"
#include "game/main/game_state.h"
#include "game/memcard_saves/guards.h"
#include "game/memcard_saves/memcard_saves.h"
#include "game/memcard_saves/save_record.h"
#include "game/model_hierarchy/model_part.h"
#include "game/panic_arrows/panic.h"
#include "game/triggers/banks.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Lines = std::vector<std::string>;
namespace row = save_bank_row;

// The default record is the in-memory continue copy, so a plain save() also prepares what
// ContinueBackupGet reads in the round-trip test.
constexpr GuestAddr kRecord = kContinueBackup;
// Plain addresses let the tests read and write the game's words directly, without going through
// the typed globals that the code under test uses.
constexpr GuestAddr kIdCameraScene = 0x01940E30, kPad = 0x01941EB0, kOmake = 0x0193F9F0, kMono = 0x0193F9EC,
                    kNowLoading = 0x0193F9DC, kProgressTime = 0x0193FA1C, kBackupProgressTime = 0x0193FA18,
                    kSkipMain = 0x01942B20, kSaveCount = 0x0193FA20, kIdNextScene = 0x01940E38;

GuestAddr info(uint32_t b) { return kBankInfo + kBankInfoRowBytes * b; }
// Each bank gets a made-up table of its own. The spacing of 0x1000 leaves room for the 768 bytes
// that store_position requires, and bank 85 ends up at 0x00455000, below the scratch records at
// 0x00500000.
GuestAddr model_table(uint32_t b) { return 0x00400000 + 0x1000 * b; }

// The loop runs to i == s.size() inclusive, so the terminating NUL is written as well; the row
// copy in store_row stops at that NUL.
void write_text(GuestAddr at, const std::string& s) {
  for (size_t i = 0; i <= s.size(); ++i) mem_write8(at + static_cast<uint32_t>(i), i < s.size() ? s[i] : 0);
}
// Stops at the first NUL or after max bytes, so a text without a terminator cannot make the helper
// run on through memory.
std::string read_text(GuestAddr at, uint32_t max = 64) {
  std::string s;
  for (uint32_t i = 0; i < max; ++i) {
    const char c = static_cast<char>(mem_read8(at + i));
    if (c == 0) break;
    s += c;
  }
  return s;
}
void fill(GuestAddr at, uint8_t v, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) mem_write8(at + i, v);
}

class SaveStateTest : public test::GuestCallTest {
 protected:
  // The base SetUp has to come first because the doubles and guest memory belong to it. The guards
  // are reset since a message already given by an earlier test would otherwise not be logged
  // again, and the log counts would fail.
  void SetUp() override {
    GuestCallTest::SetUp();
    memcard::reset_guards_for_tests();
    doubles.stub("FSMltLoadEndWaitAll");
    doubles.stub("GetAreaNumber", 7);
    // The doors' clear of a saved copy: flags 500-598, 600-698 and 700-798.
    doubles.stub("tkXcmd_DoorFlagClear", [](Ctx* c, test::RecordedCall&) {
      // Flags ending in 99 are skipped, so 599, 699 and 799 survive. Flag n is bit n & 7 of byte n
      // >> 3: flag 500 is bit 4 of byte 62. The pointer in a0 is already the start of the flag
      // bytes in the record, not the record.
      for (uint32_t n = 500; n < 800; ++n)
        if (n % 100 != 99) mem_write8(c->a0() + (n >> 3), mem_read8(c->a0() + (n >> 3)) & ~(1u << (n & 7)));
    });
    // 0xFFFF marks the shape field and the ten extra bank fields as unassigned, so a bank belongs
    // to a character only where a test writes its number there.
    for (uint32_t c = 0; c < character::kCount; ++c) {
      mem_write16(character::record(c) + character::kShapeBank, 0xFFFF);
      for (uint32_t k = 0; k < 10; ++k) mem_write16(character::record(c) + character::kBhvBank + 2 * k, 0xFFFF);
    }
  }

  // A loaded bank b of `rows` rows.
  void bank(uint32_t b, int32_t type, int32_t drawn, const std::string& name, int32_t rows = 1) {
    // A bank of several rows has a positive state in each of them and a count of the rows left:
    // three rows from 6 give states 1, 2, 3 and counts 3, 2, 1. The save therefore cannot tell the
    // inner rows from new banks by their state; it has to skip them by the count.
    for (int32_t k = 0; k < rows; ++k) {
      mem_write32(info(b + k) + kBankState, static_cast<uint32_t>(k + 1));
      mem_write32(info(b + k) + kBankRows, static_cast<uint32_t>(rows - k));
    }
    write_text(info(b) + kBankName, name);
    mem_write32(info(b) + kBankKind, static_cast<uint32_t>(type));
    mem_write32(info(b) + kBankDrawn, static_cast<uint32_t>(drawn));
    // Every bank gets a model-part table, whatever its type, so a row saved without a position
    // proves that the type decided it and not a missing table.
    pModelPartsHeader.set(b, model_table(b));
    // The position bytes count up from the bank number, which lets a later check tell whose
    // position was copied from the first byte alone.
    for (uint32_t i = 0; i < 16; ++i) mem_write8(model_table(b) + kModelPartsPosition + i, static_cast<uint8_t>(b + i));
  }

  // The banks of the snapshot table: 2, 6 (three rows, row 8 also state 1), 9, 12, 20, 30.
  void snapshot_banks() {
    bank(2, 0, 1, "glb2");
    bank(6, 1, 1, "r006abc", 3);
    // State 1 makes row 8 look like the first row of a bank. The walk must still go from bank 6
    // straight to 9, because bank 6 claims three rows.
    mem_write32(info(8) + kBankState, 1);
    bank(9, 2, 1, "c009");
    bank(12, 0, 1, "g012");
    bank(20, 3, 1, "b020");
    // Puts bank 20 in the fourth extra bank field of character 4, so the lookup for this behaviour
    // bank finds a character. Bank 9 is listed by nobody.
    mem_write16(character::record(4) + character::kBhvBank + 2 * 3, 20);
    bank(30, 1, 1, "r030");
    // Bank 30 is complete except for its state of 0, which alone must keep it out of the record.
    mem_write32(info(30) + kBankState, 0);
  }

  void save(GuestAddr r = kRecord) { call_game_args(&ctx, data_save_set, r); }

  test::GameDoubles doubles;
};

TEST_F(SaveStateTest, SnapshotStoresOneRowPerLoadedBankAndTheFieldsEachTypeCarries) {
  // 0x5A in every byte beforehand makes each byte that the save leaves alone recognisable
  // afterwards.
  fill(kRecord, 0x5A, save_record::kBytes);
  snapshot_banks();
  save();
  struct Expected {
    int32_t bank, chr, type, drawn;
    const char* name;
    bool position;
  };
  // Bank 9 is drawn in the bank table but is expected with 0, because a shape or behaviour bank
  // without a character is stored as not drawn. Bank 12 is of type 0 and still has no position:
  // beyond bank 2, only type 1 rows carry one.
  const Expected rows[] = {{2, -1, 0, 1, "glb2", true},  {6, -1, 1, 1, "r006abc", true},
                           {9, -1, 2, 0, "c009", false}, {12, -1, 0, 1, "g012", false},
                           {20, 4, 3, 1, "b020", false}};
  for (uint32_t j = 0; j < 5; ++j) {
    SCOPED_TRACE(j);
    const GuestAddr at = save_record::bank_row(kRecord, j);
    const Expected& e = rows[j];
    EXPECT_EQ(static_cast<int32_t>(mem_read32(at + row::kBankNumber)), e.bank);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(at + row::kCharNumber)), e.chr);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(at + row::kBankType)), e.type);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(at + row::kDrawn)), e.drawn);
    EXPECT_EQ(read_text(at + row::kBankName), e.name);
    for (uint32_t i = 0; i < 16; ++i)
      EXPECT_EQ(mem_read8(at + row::kPosition + i), e.position ? static_cast<uint8_t>(e.bank + i) : 0x5A);
    EXPECT_EQ(mem_read8(at + row::kBankName + 15), 0x5A) << "the name is copied up to its NUL only";
  }
  const GuestAddr end = save_record::bank_row(kRecord, 5);
  EXPECT_EQ(mem_read32(end + row::kBankNumber), 0xFFFFFFFFu);
  // The end row carries nothing but its bank number of -1; its other 44 bytes keep what the record
  // held.
  for (uint32_t i = 0; i < 48; ++i) {
    if (i >= 16 && i < 20) continue;  // bank_number
    EXPECT_EQ(mem_read8(end + i), 0x5A) << "end row byte " << i;
  }
  EXPECT_EQ(mem_read32(save_record::bank_row(kRecord, 6) + row::kBankNumber), 0x5A5A5A5Au);
  EXPECT_EQ(mem_read32(kRecord + save_record::kAreaNumber), 7u);
  // These are the first bytes after the event flags (50,988 + 257 = 51,245), the item data (52,272
  // + 2,400 = 54,672), the second timer and the panic block (67,028 + 48 = 67,076), and then the
  // last byte of the record. None of them belongs to a stored field.
  for (uint32_t off : {51245u, 54672u, 58836u, 67076u, 67087u}) EXPECT_EQ(mem_read8(kRecord + off), 0x5A) << off;
}

// Scenes 8 and 6 lead to the same camera record and scene 4 to one 0x380 bytes lower, so the
// record is picked by what asCheckBankID returns, not by the scene id itself. The 16-bit number is
// widened with its sign: 0xFFFD is stored as -3 and 0x8000 as -32,768.
TEST_F(SaveStateTest, CameraNumberComesFromTheCameraRecordOfTheSceneClass) {
  const struct {
    int32_t scene;
    GuestAddr read;
    uint16_t value;
    int32_t stored;
  } cases[] = {{8, 0x01AE8838, 0x0005, 5}, {4, 0x01AE84B8, 0xFFFD, -3}, {6, 0x01AE8838, 0x8000, -32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    mem_write32(kIdCameraScene, static_cast<uint32_t>(c.scene));
    mem_write16(c.read, c.value);
    save();
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kRecord + save_record::kCameraId)), c.stored);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kRecord + save_record::kIdCameraScene)), c.scene);
  }
}

TEST_F(SaveStateTest, DoorFlagsAreClearedInTheCopyOnlyAndASecondSnapshotIsIdentical) {
  fill(kRecord, 0x5A, save_record::kBytes);
  snapshot_banks();
  // 500 and 798 lie inside the cleared door ranges, 599 and 799 are flags that the clear skips,
  // and 11 is far from the doors.
  for (uint32_t n : {500u, 599u, 798u, 799u, 11u})
    GlobalEventFlag.set(n >> 3, static_cast<uint8_t>(GlobalEventFlag.get(n >> 3) | (1u << (n & 7))));
  GlobalVariable.set(29, 3);
  mem_write32(kSaveCount, 12);
  save();
  auto saved = [](uint32_t n) { return (mem_read8(kRecord + save_record::kGlobalEventFlag + (n >> 3)) >> (n & 7)) & 1; };
  EXPECT_EQ(mem_read8(kRecord + 51050), 0) << "byte 51,050 holds flags 496-503, of which only 500 was set";
  EXPECT_EQ(saved(500), 0u);
  EXPECT_EQ(saved(798), 0u);
  EXPECT_EQ(saved(599), 1u);
  EXPECT_EQ(saved(799), 1u);
  EXPECT_EQ((GlobalEventFlag.get(500 >> 3) >> (500 & 7)) & 1, 1u) << "the game's own flags stay";
  EXPECT_EQ((GlobalEventFlag.get(798 >> 3) >> (798 & 7)) & 1, 1u);
  EXPECT_EQ(mem_read8(kRecord + save_record::kClearFlagByte) & 0x08, 0x08) << "flag 11 is the slot list's clear flag";
  EXPECT_EQ(mem_read32(kRecord + save_record::kBranchVariable), 3u);
  EXPECT_EQ(mem_read32(kRecord + save_record::kSaveCount), 12u);
  std::vector<uint8_t> first(save_record::kBytes), second(save_record::kBytes);
  guest_read_bytes(kRecord, first.data(), first.size());
  // The second save overwrites the first without a refill. It matches only if the uncleared flags
  // are copied in again and the door clear runs after that copy.
  save();
  guest_read_bytes(kRecord, second.data(), second.size());
  EXPECT_EQ(first, second);
}

TEST_F(SaveStateTest, CharacterFieldsAreCopiedWithTheirWidthsAndNothingElse) {
  constexpr GuestAddr kSrc = 0x00500000, kDst = 0x00501000;
  // The remainder by 0xED keeps every source byte at 0xEC or below, so none equals the 0xEE
  // filler. A destination byte of 0xEE therefore means it was not copied, which the loop at the
  // end relies on.
  for (uint32_t i = 0; i < 1408; ++i) mem_write8(kSrc + i, static_cast<uint8_t>((i * 7 + 1) % 0xED));
  fill(kDst, 0xEE, 1408);
  call_game_args(&ctx, mc_char_set, kDst, kSrc);
  // Mostly the first and last bytes of stored ranges, such as 24 and 133 of [24, 134), so a range
  // that is one byte short shows.
  for (uint32_t off : {0u, 2u, 4u, 23u, 24u, 133u, 136u, 258u, 857u, 1323u})
    EXPECT_EQ(mem_read8(kDst + off), mem_read8(kSrc + off)) << "offset " << off << " is stored";
  // Apart from 1407, the last byte of the record, each offset is the end of a stored range and
  // thus the first byte that must stay untouched.
  for (uint32_t off : {1u, 134u, 140u, 162u, 240u, 259u, 858u, 1136u, 1324u, 1407u})
    EXPECT_EQ(mem_read8(kDst + off), 0xEE) << "offset " << off << " is not stored";
  // Exchanged arguments bring back exactly what was stored.
  std::vector<uint8_t> before(1408), after(1408);
  guest_read_bytes(kSrc, before.data(), before.size());
  // With the source cleared, whatever returns can only have come from the copy, and the bytes that
  // are not stored must stay 0.
  fill(kSrc, 0x00, 1408);
  call_game_args(&ctx, mc_char_set, kSrc, kDst);
  guest_read_bytes(kSrc, after.data(), after.size());
  for (uint32_t i = 0; i < 1408; ++i) {
    const bool stored = mem_read8(kDst + i) != 0xEE;
    EXPECT_EQ(after[i], stored ? before[i] : 0) << i;
  }
}

TEST_F(SaveStateTest, MoreThanThirtyFourBanksKeepTheEndRowOutOfTheCharacterBlocks) {
  test::LogCapture log;
  // Forty banks of one row each, 6 to 45, for 34 usable rows: banks 6 to 39 fill rows 0 to 33, and
  // row 34 takes the end mark.
  for (uint32_t b = 6; b < 46; ++b) bank(b, 1, 1, "s" + std::to_string(b));
  fill(save_record::char_block(kRecord, 0), 0x77, 16);
  save();
  EXPECT_EQ(mem_read32(save_record::bank_row(kRecord, 33) + row::kBankNumber), 39u);
  EXPECT_EQ(mem_read32(save_record::bank_row(kRecord, 34) + row::kBankNumber), 0xFFFFFFFFu);
  // The character blocks start at 1,680 = 35 x 48, directly after the last row, so a further row
  // would put its position here. Byte 1 is examined because the character copy stores byte 0 but
  // not byte 1.
  EXPECT_EQ(mem_read8(save_record::char_block(kRecord, 0) + 1), 0x77) << "no row reaches the character blocks";
  // Banks 40 to 45 are all turned away, but the guard lets only the first of them log.
  EXPECT_EQ(log.count("more than 34 banks"), 1);
}

// A bank's row count from BankInfo (+4) below 1 is taken as one row, and one reaching past
// the table ends the walk: the walk always ends, with no signed overflow.
TEST_F(SaveStateTest, BankRowCountsBelowOneOrPastTheTableEndTheWalk) {
  // From bank 6 there are 86 - 6 = 80 rows left. A count of 80 or more ends the walk, while 79
  // moves on to 6 + 79 = 85, the last row. When the count is taken as 1, bank 7 comes next, row 8
  // is skipped for its state of 0, and 9 and 85 follow.
  const struct {
    int32_t rows6;
    std::vector<int32_t> stored;
  } cases[] = {
      {0x7FFFFFFF, {6}},                              // bank 6 claims every row to the end
      {-1, {6, 7, 9, 85}},                            // taken as one row: bank 7 is the next
      {static_cast<int32_t>(0x80000000), {6, 7, 9, 85}},
      {0, {6, 7, 9, 85}},                             // 0: one row, as the walk always took it
      {80, {6}},                                      // the next bank would be 86
      {79, {6, 85}},
  };
  test::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows6);
    // Without a reset for each case, the warning for -1 would silence the one for -2^31, and the
    // total of two at the end would not be reached.
    memcard::reset_guards_for_tests();
    for (uint32_t b = 0; b < 86; ++b) mem_write32(info(b) + kBankState, 0);
    bank(6, 0, 1, "g006");
    bank(7, 0, 1, "g007");
    bank(9, 0, 1, "g009");
    bank(85, 0, 1, "g085");
    mem_write32(info(6) + kBankRows, static_cast<uint32_t>(c.rows6));
    save();
    std::vector<int32_t> stored;
    // Bounded by the 35 rows, so a lost end mark gives a wrong list instead of reading into the
    // character blocks.
    for (uint32_t j = 0; j < save_record::kBankRowCount; ++j) {
      const int32_t n = static_cast<int32_t>(mem_read32(save_record::bank_row(kRecord, j) + row::kBankNumber));
      if (n == -1) break;
      stored.push_back(n);
    }
    EXPECT_EQ(stored, c.stored);
  }
  // A count of 0 is also taken as one row but without a message, since the warning is given only
  // for negative counts.
  EXPECT_EQ(log.count("taken as one row"), 2) << "-1 and -2^31, each said once";
}

// ---- Restore ----------------------------------------------------------------------------

class RestoreStateTest : public SaveStateTest {
 protected:
  // The base SetUp runs first because these doubles are added to its own. The number beside each
  // name is how many arguments go into the recorded line. GetRoomName_file returns a fixed 64-bit
  // key so that the call to SceneDoorFlagClear can be checked for receiving it.
  void SetUp() override {
    SaveStateTest::SetUp();
    call_game(&ctx, TriggerGlobalInit);
    record("Round2ChangeChar", 1);
    record("Sound_data_load_set", 0);
    record("Character_All_Init", 0);
    record("TrgGLBLSceneDraw", 3);
    record("TrgGLBLSceneLoad", 2);
    record("SceneEndBank", 2);
    record("camera_init0", 2);
    record("CamChange_S", 4);
    record("BranchSELoad", 0);
    record("SceneDoorFlagClear", 0);
    record("TrgSceneLoad", 3);
    record("TrgSceneDraw", 5);
    record("TrgCharacterBehaviorLoad", 4);
    record("TrgCharacterBehaviorSet", 3);
    record("TrgCharacterShapeLoad", 4);
    record("TrgCharacterShapeSet", 5);
    record("InitMatrixTree", 1);
    record("LinkMatrixTree", 2);
    record("camera_main", 0);
    record("ssAI_MemLoadInit", 0);
    record("PanicModeInit", 0);
    doubles.stub("GetRoomName_file", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("GetRoomName_file \"" + read_text(c->a0()) + "\"");
      c->set_v0_64(0x1122334455667788ull);
    });
  }

  // Records a call with its arguments; an argument that points at a text shows the text.
  void record(const char* name, int args) {
    const std::string shown = name;
    doubles.stub(name, [this, shown, args](Ctx* c, test::RecordedCall&) {
      std::string s = shown;
      static constexpr int kRegs[5] = {kA0, kA1, kA2, kA3, kT0};
      for (int i = 0; i < args; ++i) {
        const uint32_t v = c->r32(kRegs[i]);
        // An argument counts as a text by its address alone: either in 0x01E00000 to 0x01EFFFFF or
        // in the 32 bytes of the resident scene names. Anything else is printed as a signed
        // number, so 0xFFFFFFFF reads as -1.
        if ((v >= 0x01E00000 && v < 0x01F00000) || (v >= 0x01935250 && v < 0x01935270))
          s += " \"" + read_text(v) + "\"";
        else
          s += " " + std::to_string(static_cast<int32_t>(v));
      }
      // Compares the whole 64-bit register, so a key cut to 32 bits is recorded as "?".
      if (shown == "SceneDoorFlagClear") s += c->r64(kA0) == 0x1122334455667788ull ? " key" : " ?";
      // The placement is passed through a shared vector and not as an argument, so it has to be
      // read during the call. Its first byte is the bank number for a position written by bank().
      if (shown == "TrgSceneDraw") s += " at " + std::to_string(mem_read8(kDrawOnPosSetVectorTemp));
      lines.push_back(s);
    });
  }

  void resident_names() {
    write_text(0x01935250, "glb5");
    write_text(0x01935258, "glb3");
    write_text(0x01935260, "glb1");
    write_text(0x01935268, "glb0");
  }

  // Clearing the lines first makes each result cover one restore only. The stack pointer check
  // catches a restore that does not give back guest stack space it took.
  Lines restore(GuestAddr r = kRecord) {
    lines.clear();
    call_game_args(&ctx, data_load_set, r);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return lines;
  }

  bool flag(uint32_t n) { return (GlobalEventFlag.get(n >> 3) >> (n & 7)) & 1; }

  Lines lines;
};

// The expected reload of the four resident banks in the order 5, 3, 1, 0, each loaded before it is
// drawn.
Lines resident_reload() {
  return {"TrgGLBLSceneLoad \"glb5\" 5", "TrgGLBLSceneDraw 1 \"glb5\" 5", "TrgGLBLSceneLoad \"glb3\" 3",
          "TrgGLBLSceneDraw 1 \"glb3\" 3", "TrgGLBLSceneLoad \"glb1\" 1", "TrgGLBLSceneDraw 1 \"glb1\" 1",
          "TrgGLBLSceneLoad \"glb0\" 0", "TrgGLBLSceneDraw 1 \"glb0\" 0"};
}
// Cameras 0 to 5 are each initialised and then set to number 0; camera 6 is initialised with 1
// instead and gets no change at this point.
Lines cameras() {
  Lines l;
  for (int c = 0; c < 6; ++c) {
    l.push_back("camera_init0 " + std::to_string(c) + " 0");
    l.push_back("CamChange_S " + std::to_string(c) + " 0 0 0");
  }
  l.push_back("camera_init0 6 1");
  return l;
}

TEST_F(RestoreStateTest, RestoreLoadsTheCurrentSceneFirstThenEveryOtherRowByType) {
  resident_names();
  snapshot_banks();
  mem_write32(kIdCameraScene, 6);
  // This is the camera record that scene 6 uses, so the saved number is -3 and returns as the
  // closing "CamChange_S 6 -3 0 0".
  mem_write16(0x01AE8838, 0xFFFD);
  idCurrentScene = 6;
  save();
  // Resident banks 0, 5 and 1 drawn before the restore; bank 3 not.
  write_text(info(0) + kBankName, "glb0xyz");
  for (uint32_t b : {0u, 5u, 1u}) mem_write32(info(b) + kBankDrawn, 1);
  // The live drawn marks are cleared after the save, so the draw and bind calls expected below can
  // only come from the marks in the record.
  for (uint32_t b : {2u, 6u, 9u, 12u, 20u}) mem_write32(info(b) + kBankDrawn, 0);
  // Character 4 lists bank 20 again after the fresh start of the characters (its block).
  Lines expected = {"Round2ChangeChar 0", "Sound_data_load_set", "Character_All_Init",
                    "TrgGLBLSceneDraw 0 \"glb0\" 0", "TrgGLBLSceneDraw 0 \"glb5\" 5", "SceneEndBank 5 1",
                    "TrgGLBLSceneDraw 0 \"glb1\" 1", "SceneEndBank 1 1"};
  for (const auto& l : resident_reload()) expected.push_back(l);
  for (const auto& l : cameras()) expected.push_back(l);
  // The current scene's row, 6, is handled before row 2 although it is stored after it, and it is
  // not repeated later. The other rows follow in record order. Bank 9 has no character, so it is
  // loaded with -1 and never bound. The saved camera number is applied only after camera_main.
  for (const char* l : {"BranchSELoad", "GetRoomName_file \"r006abc\"", "SceneDoorFlagClear key",
                        "TrgSceneLoad \"r006\" 6 -1", "TrgSceneDraw 1 0 -2 \"r006\" 6 at 6",
                        "TrgSceneLoad \"glb2\" 2 -1", "TrgSceneDraw 1 0 -2 \"glb2\" 2 at 2",
                        "TrgCharacterShapeLoad -1 \"c009\" 9 -1", "TrgSceneLoad \"g012\" 12 -1",
                        "TrgSceneDraw 1 0 -2 \"g012\" 12 at 0", "TrgCharacterBehaviorLoad 4 \"b020\" 20 -1",
                        "TrgCharacterBehaviorSet 4 \"b020\" -1", "camera_main", "CamChange_S 6 -3 0 0",
                        "ssAI_MemLoadInit"})
    expected.push_back(l);
  EXPECT_EQ(restore(), expected);

  // A behaviour bank that the restored character does not list is loaded but not bound.
  mem_write16(save_record::char_block(kRecord, 4) + character::kBhvBank + 2 * 3, 21);
  const Lines again = restore();
  EXPECT_EQ(std::count(again.begin(), again.end(), "TrgCharacterBehaviorLoad 4 \"b020\" 20 -1"), 1);
  EXPECT_EQ(std::count(again.begin(), again.end(), "TrgCharacterBehaviorSet 4 \"b020\" -1"), 0);
}

TEST_F(RestoreStateTest, BoundShapeBankRebuildsItsMatrixTree) {
  snapshot_banks();
  mem_write16(character::record(2) + character::kShapeBank, 9);
  // Bank 30 is not loaded, so the record has no row for the current scene.
  idCurrentScene = 30;
  save();
  // Row 2 is bank 9. Its drawn mark stays 1 here because character 2 now lists the bank; without a
  // character it is stored as 0.
  EXPECT_EQ(mem_read32(save_record::bank_row(kRecord, 2) + row::kDrawn), 1u);
  All_table_TBL.set(9, 0x00600000);
  // The word at +24 of the bank's table entry leads to the data that LinkMatrixTree must receive
  // as its first argument.
  mem_write32(0x00600000 + 24, 0x00610000);
  const GuestAddr chr = character::record(2);
  const Lines l = restore();
  const Lines tail(std::find(l.begin(), l.end(), "TrgCharacterShapeLoad 2 \"c009\" 9 -1"), l.end());
  // If the load line was not found, tail is empty, and taking its first four elements would run
  // past its end.
  ASSERT_GE(tail.size(), 4u);
  EXPECT_EQ(Lines(tail.begin(), tail.begin() + 4),
            (Lines{"TrgCharacterShapeLoad 2 \"c009\" 9 -1", "TrgCharacterShapeSet 2 \"c009\" -1 0 0",
                   "InitMatrixTree " + std::to_string(model_table(9)),
                   "LinkMatrixTree " + std::to_string(0x00610000) + " " + std::to_string(model_table(9))}));
  EXPECT_EQ(mem_read16(chr + character::kShapeBank), 0xFFFFu) << "the shape bank is cleared for the bind";
}

// With event 11 set, variable 89 selects the character set, and 0 counts as set 1; without the
// event the set is 0 even when the variable is 3. The option value 1 leaves event 167 set, 2
// leaves 197 set, and 0 leaves neither.
TEST_F(RestoreStateTest, CharacterSetAndOptionEventsFollowTheClearFlagAndTheOptions) {
  const struct {
    bool event11;
    int32_t var89;
    int32_t set;
    uint32_t omake;
    bool e167, e197;
  } cases[] = {{true, 0, 1, 1, true, false}, {true, 3, 3, 2, false, true}, {false, 3, 0, 0, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.var89);
    // An end mark in the first row gives an empty bank list, so only the steps that do not depend
    // on rows are exercised.
    mem_write32(save_record::bank_row(kRecord, 0) + row::kBankNumber, 0xFFFFFFFFu);
    GlobalEventFlag.set(1, c.event11 ? 0x08 : 0x00);
    GlobalVariable.set(89, c.var89);
    // Events 167 and 197 are set before the lists are copied into the record, so a false result
    // shows that the restore cleared them.
    GlobalEventFlag.set(167 >> 3, 0xFF);
    GlobalEventFlag.set(197 >> 3, 0xFF);
    memcard::copy_lists(kRecord, true);
    mem_write32(kOmake, c.omake);
    mem_write8(kMono, 5);
    const Lines l = restore();
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l[0], "Round2ChangeChar " + std::to_string(c.set));
    EXPECT_EQ(flag(167), c.e167);
    EXPECT_EQ(flag(197), c.e197);
    EXPECT_TRUE(flag(168)) << "mono output";
    EXPECT_TRUE(flag(12));
    EXPECT_TRUE(flag(35));
  }
}

TEST_F(RestoreStateTest, RoundTripBringsTheGameBackAndContinueKeepsTheLeftTime) {
  resident_names();
  snapshot_banks();
  idCurrentScene = 6;
  mem_write32(kIdNextScene, 12);
  mem_write32(kSaveCount, 4);
  mem_write32(kProgressTime, 9000);
  // Last elements are used on purpose, here the final word of item 99 and below the last arrow
  // entries, so a list copied too short loses them.
  mem_write32(kItemData + 24 * 99 + 20, 0xABCD);
  mem_write32(inventory::kLetterData + 12 * 3, 0x55);
  mem_write32(kArrowList + 4 * 49, 0x66);
  mem_write32(kArrowData + 8, 0x77);
  AppearanceTimer = 321;
  ssNoReactionTimer = 654;
  for (uint32_t i = 0; i < 48; ++i) mem_write8(kPanicInfoData + i, static_cast<uint8_t>(0x30 + i));
  GlobalVariable.set(200, 0x1234);
  save();
  // The running game moves on.
  mem_write32(kIdNextScene, 0);
  mem_write32(kSaveCount, 0);
  mem_write32(kItemData + 24 * 99 + 20, 0);
  mem_write32(inventory::kLetterData + 12 * 3, 0);
  mem_write32(kArrowList + 4 * 49, 0);
  mem_write32(kArrowData + 8, 0);
  AppearanceTimer = 0;
  ssNoReactionTimer = 0;
  for (uint32_t i = 0; i < 48; ++i) mem_write8(kPanicInfoData + i, 0);
  GlobalVariable.set(200, 0);
  mem_write32(kPad, 0xFFFFFFFF);
  mem_write32(kPad + 4, 0xFFFFFFFF);
  // The double from SetUp only records the call. This one also reads both timers from the record,
  // so the values checked below show that the right record was passed and that the save had stored
  // them.
  doubles.stub("ssAI_MemLoadInit", [](Ctx* c, test::RecordedCall&) {
    AppearanceTimer = static_cast<int32_t>(mem_read32(c->a0() + save_record::kAppearanceTimer));
    ssNoReactionTimer = static_cast<int32_t>(mem_read32(c->a0() + save_record::kNoReactionTimer));
  });
  for (const char* n : {"MonsterAIUpdate", "ssMenuUpdate", "PlayerControlUpdate", "asMothPause"})
    record(n, 1);
  doubles.stub("tiFade_Start", [this](Ctx* c, test::RecordedCall&) {
    lines.push_back("tiFade_Start " + std::to_string(c->a0()) + " " + std::to_string(c->f(12)));
  });
  // Differs from the saved 9,000, so the result shows which of the two times continuing keeps.
  mem_write32(kBackupProgressTime, 7777);
  lines.clear();
  mem_write32(kNowLoading, 5);
  call_game(&ctx, ContinueBackupGet);
  EXPECT_EQ(mem_read32(kNowLoading), 0u);
  EXPECT_EQ(mem_read32(kProgressTime), 7777u);
  EXPECT_EQ(mem_read32(kSkipMain), 4u);
  EXPECT_EQ(mem_read32(kIdNextScene), 12u);
  EXPECT_EQ(mem_read32(kSaveCount), 4u);
  EXPECT_EQ(idCurrentScene.get(), 6);
  EXPECT_EQ(mem_read32(kItemData + 24 * 99 + 20), 0xABCDu);
  EXPECT_EQ(mem_read32(inventory::kLetterData + 12 * 3), 0x55u);
  EXPECT_EQ(mem_read32(kArrowList + 4 * 49), 0x66u);
  EXPECT_EQ(mem_read32(kArrowData + 8), 0x77u);
  EXPECT_EQ(GlobalVariable.get(200), 0x1234);
  EXPECT_EQ(AppearanceTimer.get(), 321);
  EXPECT_EQ(ssNoReactionTimer.get(), 654);
  EXPECT_EQ(mem_read8(kPanicInfoData + 0), 0x30);
  // Bytes 1 to 3 of the panic block do not return as saved: byte 1 ends as 0xFF and the halfword
  // at 2 as 0, while byte 0 and everything from 4 on come from the record.
  EXPECT_EQ(mem_read8(kPanicInfoData + 1), 0xFF);
  EXPECT_EQ(mem_read16(kPanicInfoData + 2), 0);
  for (uint32_t i = 4; i < 48; ++i) EXPECT_EQ(mem_read8(kPanicInfoData + i), 0x30 + i) << i;
  EXPECT_EQ(TransparentBodyTime.get(), 360);
  EXPECT_EQ(mem_read16(kPad), 0);
  EXPECT_EQ(mem_read16(kPad + 2), 0xFFFF);
  EXPECT_EQ(mem_read16(kPad + 4), 0);
  EXPECT_EQ(mem_read16(kPad + 6), 0);
  EXPECT_TRUE(flag(202));
  const Lines tail(lines.end() - 6, lines.end());
  EXPECT_EQ(tail, (Lines{"PanicModeInit", "MonsterAIUpdate 1", "ssMenuUpdate 1", "PlayerControlUpdate 1",
                         "asMothPause 1", "tiFade_Start 4 0.000000"}));
}

TEST_F(RestoreStateTest, HostileRowsAreSkippedAndLoggedOnce) {
  test::LogCapture log;
  resident_names();
  idCurrentScene = 6;
  // No bank is loaded, so this gives a complete record with an empty bank list, into which the bad
  // rows are then written.
  save();
  auto put_row = [](uint32_t j, int32_t b, int32_t c, int32_t type, int32_t drawn, const char* name) {
    const GuestAddr at = save_record::bank_row(kRecord, j);
    mem_write32(at + row::kBankNumber, static_cast<uint32_t>(b));
    mem_write32(at + row::kCharNumber, static_cast<uint32_t>(c));
    mem_write32(at + row::kBankType, static_cast<uint32_t>(type));
    mem_write32(at + row::kDrawn, static_cast<uint32_t>(drawn));
    // Repeats the four letters over all 16 bytes and so leaves no NUL; the restore is expected to
    // use only the first four.
    for (uint32_t i = 0; i < 16; ++i) mem_write8(at + row::kBankName + i, static_cast<uint8_t>(name[i % 4]));
  };
  // The bank table has rows 0 to 85, so 86 is the first number past it and -7 lies below it. Both
  // rows are dropped, yet the message comes only once.
  put_row(0, 86, -1, 1, 1, "bad1");
  put_row(1, -7, -1, 1, 1, "bad2");
  // Characters run from 0 to 34, so 35 is the first one outside. This row and the next are marked
  // as drawn and must be dropped completely, without even a load.
  put_row(2, 40, 35, 3, 1, "bhv3");   // a bound behaviour bank of no character
  put_row(3, 41, 90000, 2, 1, "shp4");
  put_row(4, 42, 77, 2, 0, "shp5");   // not bound: loaded as the original does
  put_row(5, 43, -1, 1, 1, "r043");   // a name without a NUL in its 16 bytes
  put_row(6, -1, 0, 0, 0, "endd");
  // No camera belongs to scene 900, so the expected calls have no CamChange_S after camera_main.
  mem_write32(kRecord + save_record::kIdCameraScene, 900);
  const Lines l = restore();
  const Lines tail(std::find(l.begin(), l.end(), "BranchSELoad") + 1, l.end());
  EXPECT_EQ(tail, (Lines{"TrgCharacterShapeLoad 77 \"shp5\" 42 -1", "TrgSceneLoad \"r043\" 43 -1",
                         "TrgSceneDraw 1 0 -2 \"r043\" 43 at 0", "camera_main", "ssAI_MemLoadInit"}));
  EXPECT_EQ(log.count("outside the bank table"), 1);
  EXPECT_EQ(log.count("outside the character table"), 1);
  EXPECT_EQ(log.count("camera scene 900"), 1);

  mem_write32(kRecord + save_record::kIdCurrentScene, 0x80000000u);
  restore();
  EXPECT_EQ(log.count("current scene"), 1);

  // The start address lies in memory but the 67,088 bytes from there do not, so the check has to
  // cover the full length. The empty list shows that no recorded call was made before it.
  EXPECT_TRUE(restore(0x01FFF000).empty()) << "a record that runs past guest memory";
  EXPECT_EQ(log.count("does not lie in guest memory"), 1);
}

}  // namespace
}  // namespace gm3::game
