/*
 * Calls the shadow settings routines on guest memory and compares the bytes they leave behind. A
 * test fills bank rows, character records or pass globals with a known pattern, runs a routine
 * through the fixture's ctx, then compares single fields, a whole row against an expected copy, or
 * a checksum taken before the call. Comparing whole rows also catches a write to a neighbouring
 * field. The guards say each message once until they are reset, so the fixture resets them around
 * each test to keep log counts independent of test order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/shadows/shadows.h"
#include "game/triggers/character.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

namespace si = shadow_info;

class ShadowSettings : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    shadows::reset_for_tests();
  }
  void TearDown() override { shadows::reset_for_tests(); }

  static GuestAddr row(int32_t b) { return bank_info_row(b); }
  // Gives untouched bytes a known value, so a test can tell a byte that was kept from one that was
  // written with zero.
  static void fill_row(int32_t b, uint8_t v) {
    for (uint32_t i = 0; i < kBankInfoRowBytes; ++i) mem_write8(row(b) + i, v);
  }
  static std::vector<uint8_t> row_bytes(int32_t b) {
    std::vector<uint8_t> out(kBankInfoRowBytes);
    for (uint32_t i = 0; i < kBankInfoRowBytes; ++i) out[i] = mem_read8(row(b) + i);
    return out;
  }
  // Sets the four words that decide whether asShadowAllDisable acts on a bank and how far its walk
  // then moves. They are signed, so a test can store a negative row count or drawn value.
  static void set_bank(int32_t b, int32_t state, int32_t rows, int32_t drawn, int32_t kind) {
    mem_write32(row(b) + kBankState, static_cast<uint32_t>(state));
    mem_write32(row(b) + kBankRows, static_cast<uint32_t>(rows));
    mem_write32(row(b) + kBankDrawn, static_cast<uint32_t>(drawn));
    mem_write32(row(b) + kBankKind, static_cast<uint32_t>(kind));
  }
  // The bank is a signed 16-bit field: -1 is stored as 0xFFFF and has to be read back
  // sign-extended to mean that the character has no bank.
  static void set_character(uint32_t c, int16_t bank, uint32_t flags) {
    mem_write16(character::record(c) + character::kShapeBank, static_cast<uint16_t>(bank));
    mem_write32(character::record(c) + character::kCharFlags, flags);
  }
  // Takes the bank away from all the records, so that only the characters a test then sets up can
  // lead a routine to a bank row.
  static void no_characters() {
    for (uint32_t c = 0; c < character::kCount; ++c) set_character(c, -1, 0);
  }
  static float weight(int32_t b) { return mem_read_f32(row(b) + si::kLightWeight); }
  // A sum over the bank table, the characters and the pass globals.
  static uint64_t checksum() {
    uint64_t sum = 0;
    const auto add = [&](GuestAddr a, uint32_t n) {
      // Multiplying before each addition makes the sum depend on the position of a word, so two
      // swapped words change it too. It wraps modulo 2^64, which is harmless for an equality test.
      for (uint32_t i = 0; i < n; i += 4) sum = sum * 1000003u + mem_read32(a + i);
    };
    add(kBankInfo, kBankInfoRowBytes * kBankInfoRowCount);
    add(character::kBase, character::kBytes * character::kCount);
    // These 16 bytes hold the four pass globals from iShadowTransOrderBW at +0 to iShadowTransMode
    // at +12.
    add(0x0193FA70, 16);
    return sum;
  }
};

TEST_F(ShadowSettings, InitResetsTheRowAndKeepsCasterPointFrameAndByte111) {
  fill_row(5, 0xAA);
  call_game_args(&ctx, asShadowDrawing_Init, 5);
  const std::vector<uint8_t> b = row_bytes(5);
  // The expected row starts as pure filler and only the bytes Init writes are replaced, so bytes
  // 64 to 83, byte 111 and the rest of the row must still be 0xAA.
  std::vector<uint8_t> want(b.size(), 0xAA);
  for (uint32_t i = 48; i < 64; ++i) want[i] = 0;
  // Guest words are little-endian, so the lowest byte goes to the lowest offset.
  const auto put32 = [&](uint32_t at, uint32_t v) {
    for (uint32_t k = 0; k < 4; ++k) want[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  put32(84, 0);
  put32(88, 0);
  // As floats, the words at 92, 100 and 104 are 500.0, 200.0 and 100.0. The word at 96 is all
  // ones, which includes the shadow level in byte 99.
  put32(92, 0x43FA0000);
  put32(96, 0xFFFFFFFF);
  put32(100, 0x43480000);
  put32(104, 0x42C80000);
  want[108] = 0x64;
  want[109] = 0;
  want[110] = 0;
  want[112] = 0;
  EXPECT_EQ(b, want);
}

TEST_F(ShadowSettings, SettersStoreTheLowByteAndTheModeSwitchesTheirRule) {
  struct Case {
    GuestFn fn;
    uint32_t a0;
    GuestAddr global;
    uint8_t want;
  };
  // SetTransMode stores 1 only for a low byte of exactly 1: 0x101 gives 1, while 2 and 255 give 0.
  // SetTransOrderBW stores 1 for a low byte other than 0: 2 and 0xFF give 1, but 0x100 gives 0
  // because its low byte is 0.
  const Case cases[] = {
      {asShadowDrawing_SetTransMode, 0x101, iShadowTransMode.addr(), 1},
      {asShadowDrawing_SetTransMode, 2, iShadowTransMode.addr(), 0},
      {asShadowDrawing_SetTransMode, 255, iShadowTransMode.addr(), 0},
      {asShadowDrawing_SetTransOrderBW, 0x100, iShadowTransOrderBW.addr(), 0},
      {asShadowDrawing_SetTransOrderBW, 2, iShadowTransOrderBW.addr(), 1},
      {asShadowDrawing_SetTransOrderBW, 0xFF, iShadowTransOrderBW.addr(), 1},
  };
  for (const Case& c : cases) {
    // 0x55 is neither of the expected results, so a setter that stores nothing fails.
    mem_write8(c.global, 0x55);
    call_game_args(&ctx, c.fn, c.a0);
    EXPECT_EQ(mem_read8(c.global), c.want) << std::hex << c.a0;
  }

  fill_row(4, 0xAA);
  const std::vector<uint8_t> before = row_bytes(4);
  // Each argument has bits above the low byte, which must be dropped: 0x1234 leaves 0x34 in byte
  // 108, 0x207 leaves 7 in byte 99 and 0x301 leaves 1 in byte 109.
  call_game_args(&ctx, asShadowDrawing_SetShadowValue, 4, 0x1234);
  std::vector<uint8_t> want = before;
  want[108] = 0x34;
  EXPECT_EQ(row_bytes(4), want);
  call_game_args(&ctx, asShadowDrawing_SetShadowLevel, 4, 0x207);
  call_game_args(&ctx, asShadowDrawing_SetShadowAngleLock, 4, 0x301);
  want[99] = 7;
  want[109] = 1;
  EXPECT_EQ(row_bytes(4), want);
}

TEST_F(ShadowSettings, AttachFollowsThePartPositionAndSwitchesTheShadowOn) {
  constexpr GuestAddr kTable = 0x01960000;
  mem_write32(kTable + 44, 0x01A00000);
  // The result lies only 0xBB0 bytes past the address in the table's word 44, so the part number
  // is taken from the low half of 0x10003, which is 3.
  call_game_args(&ctx, asShadowDrawing_AttachLightPosition, 1, kTable, 0x10003);
  EXPECT_EQ(mem_read32(row(1) + si::kAttachedLightPosition), 0x01A00BB0u);
  EXPECT_EQ(weight(1), 1.0f);

  call_game_args(&ctx, asShadowDrawing_DetachLightPosition, 1);
  EXPECT_EQ(mem_read32(row(1) + si::kAttachedLightPosition), 0u);
  EXPECT_EQ(weight(1), 1.0f) << "the light keeps its last weight";
  // Disable is what clears the weight. It also puts the level back to 0xFF, the value Init gives
  // it.
  call_game_args(&ctx, asShadowDrawing_Disable, 1);
  EXPECT_EQ(weight(1), 0.0f);
  EXPECT_EQ(mem_read8(row(1) + si::kShadowLevel), 0xFF);

  // The two floats travel in registers f12 and f13, not in the integer arguments, so they must be
  // set in ctx before the call.
  ctx.set_f(12, 2.5f);
  ctx.set_f(13, 100.0f);
  call_game_args(&ctx, asShadowDrawing_SetShadowAngleLockParameter, 1);
  EXPECT_EQ(mem_read_f32(row(1) + si::kAngleLockOffset), 2.5f);
  EXPECT_EQ(mem_read_f32(row(1) + si::kAngleLockScale), 100.0f);
}

TEST_F(ShadowSettings, NegativeOrPastTheTableBanksChangeNothing) {
  constexpr GuestAddr kTable = 0x01960000;
  // The table is a usable one, so that only the bank number can make the attach call do nothing.
  mem_write32(kTable + 44, 0x01A00000);
  for (int32_t b = 0; b < kBankInfoRowCount; ++b) fill_row(b, static_cast<uint8_t>(b + 1));
  ctx.set_f(12, 1.0f);
  const uint64_t before = checksum();
  test::LogCapture log;
  // Three of the four calls to each routine are past the 86 rows, and 86 comes twice. With nine
  // routines that makes 27 refusals but only nine messages, and -1 adds none.
  for (const int32_t bank : {-1, 86, 32767, 86}) {
    const uint32_t b = static_cast<uint32_t>(bank);
    for (const GuestFn fn : {asShadowDrawing_Init, asShadowDrawing_Enable, asShadowDrawing_Disable,
                             asShadowDrawing_DetachLightPosition, asShadowDrawing_SetShadowAngleLockParameter})
      call_game_args(&ctx, fn, b);
    for (const GuestFn fn : {asShadowDrawing_SetShadowValue, asShadowDrawing_SetShadowLevel, asShadowDrawing_SetShadowAngleLock})
      call_game_args(&ctx, fn, b, 9);
    call_game_args(&ctx, asShadowDrawing_AttachLightPosition, b, kTable, 3);
  }
  EXPECT_EQ(checksum(), before);
  EXPECT_EQ(log.count("past the bank table"), 9) << "one message for each routine, none for -1";
}

// The argument is a bit mask: 1 walks the bank table for drawn scene banks, 2 goes through the
// characters.
TEST_F(ShadowSettings, AllDisablePassesOverExtraRowsAndWantsShownCharacters) {
  no_characters();
  // State 1 with three rows makes banks 1 and 2 extra rows of bank 0, so the walk goes from 0
  // straight to 3. Banks 3 to 5 are then read but kept: one has the wrong kind, and the others
  // have drawn values of -1 and 0, which are not above 0.
  set_bank(0, 1, 3, 1, kBankKindScene);
  set_bank(1, 0, 0, 1, kBankKindScene);  // would be switched off if it were read
  set_bank(2, 0, 0, 1, kBankKindScene);
  set_bank(3, 1, 1, 1, kBankKindShape);
  set_bank(4, 1, 1, -1, kBankKindScene);
  set_bank(5, 1, 1, 0, kBankKindScene);
  for (int32_t b = 0; b <= 5; ++b) mem_write32(row(b) + si::kLightWeight, 0x3F800000);
  call_game_args(&ctx, asShadowAllDisable, 1);
  EXPECT_EQ(weight(0), 0.0f);
  for (int32_t b = 1; b <= 5; ++b) EXPECT_EQ(weight(b), 1.0f) << "bank " << b;

  for (int32_t b = 10; b <= 13; ++b) mem_write32(row(b) + si::kLightWeight, 0x3F800000);
  // Only character 0 has both flags and a bank. Characters 1, 2 and 4 lack at least one flag, and
  // character 3 has both but no row to switch off.
  set_character(0, 10, character::kInPlay | character::kDrawn);
  set_character(1, 11, character::kInPlay);
  set_character(2, 12, character::kDrawn);
  set_character(3, -1, character::kInPlay | character::kDrawn);
  set_character(4, 13, 0);
  call_game_args(&ctx, asShadowAllDisable, 2);
  EXPECT_EQ(weight(10), 0.0f);
  for (int32_t b = 11; b <= 13; ++b) EXPECT_EQ(weight(b), 1.0f) << "bank " << b;
  EXPECT_EQ(weight(1), 1.0f) << "bit 0 was not asked for";
}

// A count below 1 must still move the walk on by one row. Taken literally, 0 would keep it on bank
// 0 for good and -5 would send it backwards from bank 1.
TEST_F(ShadowSettings, AllDisableEndsOnADamagedRowCount) {
  no_characters();
  set_bank(0, 1, 0, 1, kBankKindScene);
  set_bank(1, 1, -5, 1, kBankKindScene);
  set_bank(2, 1, 1, 1, kBankKindScene);
  for (int32_t b = 0; b <= 2; ++b) mem_write32(row(b) + si::kLightWeight, 0x3F800000);
  call_game_args(&ctx, asShadowAllDisable, 1);
  for (int32_t b = 0; b <= 2; ++b) EXPECT_EQ(weight(b), 0.0f) << "bank " << b;
}

TEST_F(ShadowSettings, CopyTakesTheSettingsButNotTheFrameOrTheBlock) {
  no_characters();
  // Character 3 is the destination and character 7 the source. Their flags are 0, so the copy does
  // not depend on a character being in play or drawn.
  set_character(3, 10, 0);
  set_character(7, 20, 0);
  for (uint32_t i = 0; i < kBankInfoRowBytes; ++i) {
    mem_write8(row(10) + i, static_cast<uint8_t>(i));
    // The two patterns differ by 0x80 at each offset, so a byte copied or left by mistake cannot
    // match by chance.
    mem_write8(row(20) + i, static_cast<uint8_t>(0x80 + i));
  }
  const std::vector<uint8_t> to = row_bytes(10), from = row_bytes(20);
  call_game_args(&ctx, asCopyShadowInformation, 3, 7);
  std::vector<uint8_t> want = to;
  for (uint32_t i = 0; i < kBankInfoRowBytes; ++i) {
    // Bytes 80 to 83, 88 to 91 and those from 112 on belong to the destination and must survive
    // the copy.
    const bool copied = (i >= 48 && i < 80) || (i >= 84 && i < 88) || (i >= 92 && i < 112);
    if (copied) want[i] = from[i];
  }
  EXPECT_EQ(row_bytes(10), want);
  EXPECT_EQ(row_bytes(20), from);
}

TEST_F(ShadowSettings, CopyStopsWithoutABankOrOnIndexesPastTheTables) {
  no_characters();
  for (int32_t b = 0; b < kBankInfoRowCount; ++b) fill_row(b, static_cast<uint8_t>(b + 1));
  set_character(1, 10, 0);
  set_character(2, -1, 0);
  set_character(4, 200, 0);
  const uint64_t before = checksum();
  // Character 1 is the only one with a usable bank. Most pairs run in both directions, because the
  // destination and the source each need their own check.
  const int32_t pairs[][2] = {{1, 2}, {2, 1}, {1, 4}, {4, 1}, {1, 35}, {35, 1}, {-1, 1}};
  for (const auto& p : pairs)
    call_game_args(&ctx, asCopyShadowInformation, static_cast<uint32_t>(p[0]), static_cast<uint32_t>(p[1]));
  EXPECT_EQ(checksum(), before);
}

// A routine's two guards are two messages: a copy that meets a character past the table and
// one that meets a bank past the table say each once, whichever came first.
TEST_F(ShadowSettings, TheCopysBankAndCharacterMessagesAreEachSaidOnce) {
  no_characters();
  set_character(1, 10, 0);
  set_character(4, 200, 0);
  test::LogCapture log;
  // The bank message comes first and must not silence the character message. Character 36 meets
  // the same guard as 35, so it adds nothing, and nine calls leave two messages.
  for (int k = 0; k < 3; ++k) {
    call_game_args(&ctx, asCopyShadowInformation, 1, 4);   // bank 200
    call_game_args(&ctx, asCopyShadowInformation, 1, 35);  // character 35
    call_game_args(&ctx, asCopyShadowInformation, 36, 1);  // character 36
  }
  EXPECT_EQ(log.count("asCopyShadowInformation: bank 200 is past the bank table; nothing done"), 1);
  EXPECT_EQ(log.count("asCopyShadowInformation: character 35 is past the character table; nothing done"), 1);
  EXPECT_EQ(log.count("asCopyShadowInformation: "), 2);
}

TEST_F(ShadowSettings, FinReturnsTheBlockThroughItsWordAndForgetsIt) {
  test::GameDoubles doubles;
  doubles.stub("_QelFree");
  mem_write32(row(9) + si::kPacketBlock, 0x01C00010);
  mem_write8(row(9) + si::kPacketBlockReady, 1);
  call_game_args(&ctx, asShadowDrawing_Fin, 9);
  // The heap routine gets the address of the row's block word, not the block address stored in it.
  // Rows are 144 bytes apart, so bank 9's word is at 0x01AEA8C8.
  EXPECT_EQ(doubles.args_of("_QelFree", 2), (std::vector<test::Words>{{kHeapJunc, 0x01AEA3B8u + 144u * 9}}));
  EXPECT_EQ(mem_read32(row(9) + si::kPacketBlock), 0u);
  EXPECT_EQ(mem_read8(row(9) + si::kPacketBlockReady), 0);

  // With the block word already 0 there is nothing to free, yet the ready byte must still be
  // cleared. Bank 86 has no row and must not reach the heap either.
  doubles.clear_calls();
  mem_write8(row(9) + si::kPacketBlockReady, 1);
  call_game_args(&ctx, asShadowDrawing_Fin, 9);
  call_game_args(&ctx, asShadowDrawing_Fin, 86);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(mem_read8(row(9) + si::kPacketBlockReady), 0);
}

TEST_F(ShadowSettings, OnceInitClearsThePassGlobalsAndTheViewIsCopied) {
  for (uint32_t i = 0; i < 16; ++i) mem_write8(0x0193FA70 + i, 0x77);
  call_game(&ctx, Shadow_OnceInit);
  EXPECT_EQ(iShadowTransOrderBW.get(), 0);
  EXPECT_EQ(iPleaseShadowDraw.get(), 0);
  EXPECT_EQ(iShadowTransModeFin.get(), 0);
  EXPECT_EQ(iShadowTransMode.get(), 0);

  // The source pattern runs 16 bytes past the 64-byte matrix, so a copy that is too long would
  // leave 65 in the byte after the destination.
  for (uint32_t i = 0; i < 80; ++i) mem_write8(0x01AE86C0 + i, static_cast<uint8_t>(i + 1));
  call_game(&ctx, asGetShadowMatrixGlobalView);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(mem_read8(matrix_global_view_for_shadow + i), i + 1) << i;
  EXPECT_EQ(mem_read8(matrix_global_view_for_shadow + 64), 0);
}

}  // namespace
}  // namespace gm3::game
