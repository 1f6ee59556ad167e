/*
 * Runs the lighting, fog, filter, display and letterbox script commands against guest memory and
 * checks the halfwords, words, floats and recorded calls they leave behind. The base fixture lays
 * out one bank with a four-entry part table; the letterbox fixture extends it with the state words
 * and recorded calls of the bars. Several tests fill or snapshot memory beforehand, so a write
 * outside the intended field shows. State carries over between the commands of a test, so their
 * order matters, above all for the letterbox, where one command call stands for one frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/utilities.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kTable = 0x00310000, kParts = 0x00320000;

class LightScreenTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    set_up_bank_state();
    All_table_TBL.set(kBank, kTable);
    pModelPartsHeader.set(kBank, kParts);
    // Four parts make 0-3 the valid light numbers; the range test uses 4 as the first one past the
    // end.
    mem_write16(kParts + model_parts::kPartCount, 4);
    texts({{"@1179", "ON"}, {"@1180", "on"}, {"@1543", "ADD"}, {"@1544", "SUB"}, {"@1545", "%d %d %d %d"},
           {"@1546", "END"}});
  }
  // Reads signed halfwords, so a cleared table entry (0xFFFF) compares as -1.
  static std::vector<int16_t> halves(GuestAddr at, uint32_t n) {
    std::vector<int16_t> v;
    for (uint32_t k = 0; k < n; ++k) v.push_back(static_cast<int16_t>(mem_read16(at + 2 * k)));
    return v;
  }
  static void fill(GuestAddr at, uint32_t bytes, uint8_t v) {
    for (uint32_t k = 0; k < bytes; ++k) mem_write8(at + k, v);
  }
};

TEST_F(LightScreenTest, OmniOverrideTables) {
  // Both tables start out cleared, because the expectations below cover whole rows and not just
  // the entry written. 560 bytes are 35 character rows of 16.
  fill(kAllOmniEffect, 16, 0xFF);
  fill(kCharOmniEffect, 560, 0xFF);
  command(tnXcmd_CharOmniEffect, {"ON", "5", "2", "3"}, kBank);
  // The light is stored as a halfword: 65539 is 0x10003, which leaves 3. The 20 beside it in the
  // expected entry is the calling bank.
  command(tnXcmd_AllOmniEffect, {"on", "2", "65539"}, kBank);
  const GuestAddr row5 = kCharOmniEffect + 16 * 5;
  EXPECT_EQ(halves(row5, 8), (std::vector<int16_t>{-1, -1, 20, 3, -1, -1, -1, -1}));
  EXPECT_EQ(halves(kAllOmniEffect, 8), (std::vector<int16_t>{-1, -1, 20, 3, -1, -1, -1, -1}));
  command(tnXcmd_AllOmniEffect, {"ON", "3", "1"}, kBank);
  // A word that is not a switch-on word counts as off, so "x" clears slot 3 and leaves slot 2 as
  // it was.
  command(tnXcmd_AllOmniEffect, {"x", "3"}, kBank);  // one entry
  EXPECT_EQ(halves(kAllOmniEffect, 8), (std::vector<int16_t>{-1, -1, 20, 3, -1, -1, -1, -1}));
  command(tnXcmd_AllOmniEffect, {"OFF", "0"}, kBank);  // all four
  EXPECT_EQ(halves(kAllOmniEffect, 8), std::vector<int16_t>(8, -1));
  command(tnXcmd_CharOmniEffect, {"ON", "5", "4", "1"}, kBank);
  // Slot 0 with the switch off clears the four entries of row 5, including slot 2 set at the start
  // of the test.
  command(tnXcmd_CharOmniEffect, {"x", "5", "0"}, kBank);
  EXPECT_EQ(halves(row5, 8), std::vector<int16_t>(8, -1));
  // Slots and characters outside the tables touch nothing.
  const std::vector<int16_t> before = halves(kAllOmniEffect - 16, 8 + 8 + 280 + 8);
  // Slot 0 is accepted when clearing but refused when setting, since n - 1 would address the entry
  // before the table.
  command(tnXcmd_AllOmniEffect, {"ON", "0", "1"}, kBank);
  command(tnXcmd_AllOmniEffect, {"ON", "5", "1"}, kBank);
  command(tnXcmd_CharOmniEffect, {"ON", "35", "1", "1"}, kBank);
  // The character is checked before its row address is formed; -1 would otherwise select the 16
  // bytes in front of the table, which is why the snapshot begins before the tables and ends after
  // them.
  command(tnXcmd_CharOmniEffect, {"x", "-1", "0"}, kBank);
  EXPECT_EQ(halves(kAllOmniEffect - 16, 8 + 8 + 280 + 8), before);
}

TEST_F(LightScreenTest, OmniRangeStartsAndStopsTheEasedChange) {
  const GuestAddr rec = model_parts::record(kParts, 2);
  // Each value is followed by its source: source 2 takes the number itself, so the target is 500
  // and the start 100. The start is kept as its reciprocal, 1/100.
  command(tnXcmd_OmniRange, {"2", "500", "2", "10", "100", "2"}, kBank);
  EXPECT_EQ(mem_read32(rec + 48), 1u);
  EXPECT_EQ(mem_read32(rec + 52), 10u);
  EXPECT_EQ(mem_read_f32(rec + 56), 500.0f);
  EXPECT_EQ(mem_read32(rec + 748), float_bits(1.0f / 100.0f));
  // A start of 0 divides by zero; ps2_div then yields the largest finite float, 0x7F7FFFFF, and
  // not an infinity.
  command(tnXcmd_OmniRange, {"2", "500", "2", "10", "0", "2"}, kBank);
  EXPECT_EQ(mem_read32(rec + 748), 0x7F7FFFFFu);
  GlobalVariable.set(7, 250);
  // 0.5 is a marker: source 9 gives no value for the start, so the reciprocal field must keep it.
  // Source 1 reads global variable 7, which makes the target 250.
  mem_write_f32(rec + 748, 0.5f);
  command(tnXcmd_OmniRange, {"2", "7", "1", "4", "1", "9"}, kBank);  // start: no value
  EXPECT_EQ(mem_read_f32(rec + 56), 250.0f);
  EXPECT_EQ(mem_read_f32(rec + 748), 0.5f);
  // The argument count of three alone selects the stop. It zeroes the running flag and the frames
  // and leaves the target at 250.
  command(tnXcmd_OmniRange, {"2", "x", "x"}, kBank);
  EXPECT_EQ(mem_read32(rec + 48), 0u);
  EXPECT_EQ(mem_read32(rec + 52), 0u);
  EXPECT_EQ(mem_read_f32(rec + 56), 250.0f);
  // Light 4 is one past the four parts, so the word where its record would lie must stay
  // unchanged.
  const uint32_t past = mem_read32(model_parts::record(kParts, 4) + 48);
  command(tnXcmd_OmniRange, {"4", "1", "2", "1", "1", "2"}, kBank);
  EXPECT_EQ(mem_read32(model_parts::record(kParts, 4) + 48), past);
}

TEST_F(LightScreenTest, OmniRangeOfAPartTableInTheKernelsMemoryWritesNothing) {
  // A table address this low is not accepted as a record in the game's memory, so the command
  // returns before it writes a field, in its starting and its stopping form alike.
  constexpr GuestAddr kLow = 0x100;
  pModelPartsHeader.set(kBank, kLow);
  mem_write16(kLow + model_parts::kPartCount, 4);
  const GuestAddr rec = model_parts::record(kLow, 0);
  command(tnXcmd_OmniRange, {"0", "500", "2", "10", "100", "2"}, kBank);
  command(tnXcmd_OmniRange, {"0", "x", "x"}, kBank);
  for (uint32_t field : {48u, 52u, 56u, 748u}) EXPECT_EQ(mem_read32(rec + field), 0u) << field;
}

TEST_F(LightScreenTest, DirectLightAndSceneAmbient) {
  command(tnXcmd_Char_DirectLight_Change, {"6", "30", "12", "-1", "-1", "3"}, kBank);
  // One row is six halfwords: the flag, the frames and four lights. A light of -1 is stored like
  // the others and does not skip its slot.
  EXPECT_EQ(halves(kCharDirectLightSet + 12 * 6, 6), (std::vector<int16_t>{1, 30, 12, -1, -1, 3}));
  // Zero frames still mark the row active, and a negative colour component is written as a float
  // without clamping.
  command(tnXcmd_Scene_Ambient_Change, {"0", "128", "64", "-1"}, kBank);
  const GuestAddr row = kSceneAlphaAnim + 20 * kBank;
  EXPECT_EQ(mem_read32(row), 1u);
  EXPECT_EQ(mem_read32(row + 4), 0u);
  EXPECT_EQ(mem_read_f32(row + 8), 128.0f);
  EXPECT_EQ(mem_read_f32(row + 12), 64.0f);
  EXPECT_EQ(mem_read_f32(row + 16), -1.0f);
}

TEST_F(LightScreenTest, CharacterAmbientRecordOnTheGuestFrame) {
  std::vector<uint8_t> record;
  // The record lives in the command's own stack frame, so its bytes are copied while the call is
  // running; the address means nothing once the command has returned.
  doubles.stub("tnChangeCharAmbientColorSet", [&](Ctx* c, test::RecordedCall&) {
    record.clear();
    for (uint32_t k = 0; k < 28; ++k) record.push_back(mem_read8(c->a0() + k));
  });
  auto f32 = [](float v) {
    const uint32_t b = float_bits(v);
    return std::vector<uint8_t>{uint8_t(b), uint8_t(b >> 8), uint8_t(b >> 16), uint8_t(b >> 24)};
  };
  // The shape bank must not be negative, or the command returns before making the call. The end of
  // this test sets 0xFFFF to show that.
  mem_write16(character::record(3) + character::kShapeBank, 40);
  struct Case {
    std::vector<std::string> args;
    uint8_t mode, shadow;
  } cases[] = {{{"3", "12", "1", "2", "3", "-1"}, 1, 0},
               {{"3", "12", "1", "2", "3", "-1", "300"}, 3, 44},
               {{"3", "12", "1", "2", "3", "-1", "200", "x"}, 3, static_cast<uint8_t>(-56)}};
  for (const Case& c : cases) {
    record.clear();
    EXPECT_EQ(command(tnXcmd_Character_Ambient_Change, c.args, kBank), 1u);
    ASSERT_EQ(record.size(), 28u);
    // Little-endian halfwords: character 3, bank 20, 12 frames, then the mode.
    std::vector<uint8_t> want = {3, 0, 20, 0, 12, 0, c.mode, 0};
    for (float v : {1.0f, 2.0f, 3.0f, -1.0f}) {
      const auto b = f32(v);
      want.insert(want.end(), b.begin(), b.end());
    }
    want.push_back(c.shadow);
    // Compares 25 of the 28 bytes; the command does not write the last three, so their content is
    // not fixed.
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + 25), want) << c.args.size();
  }
  mem_write16(character::record(3) + character::kShapeBank, 0xFFFF);
  record.clear();
  command(tnXcmd_Character_Ambient_Change, {"3", "12", "1", "2", "3", "-1"}, kBank);
  EXPECT_TRUE(record.empty());
}

TEST_F(LightScreenTest, FogGroupsBySwitch) {
  const GuestAddr row = kFogAnimeBuff + 72 * kBank;
  fill(row, 72, 0x11);
  // Switch and value groups: three of one value, two of three values, then the frames. Groups 1, 3
  // and 5 are on, giving bits 0, 2 and 4, or 0x15; 65545 leaves 9 as a halfword.
  command(tnXcmd_SceneFogAnimation, {"1", "10", "0", "20", "1", "30", "0", "1", "2", "3", "1", "4", "5", "6", "65545"},
          kBank);
  EXPECT_EQ(mem_read8(row + 4), 0x15u);
  EXPECT_EQ(mem_read16(row + 0), 9u);
  EXPECT_EQ(mem_read8(row + 5), 0x11u);  // the character half untouched
  EXPECT_EQ(mem_read16(row + 2), 0x1111u);
  EXPECT_EQ(mem_read_f32(row + 24), 10.0f);
  EXPECT_EQ(mem_read32(row + 28), 0x11111111u);  // group 2 kept
  EXPECT_EQ(mem_read_f32(row + 32), 30.0f);
  EXPECT_EQ(mem_read32(row + 36), 0x11111111u);  // group 4 kept
  EXPECT_EQ(mem_read32(row + 12), 4u);
  EXPECT_EQ(mem_read32(row + 20), 6u);
  // With the switches off the flag byte becomes 0, so it is replaced and not merged with the
  // earlier bits.
  command(tnXcmd_SceneFogAnimation, std::vector<std::string>(15, "0"), kBank);
  EXPECT_EQ(mem_read8(row + 4), 0u);
  command(tnXcmd_CharFogAnimation, {"0", "1", "1", "2", "0", "3", "1", "7", "8", "9", "3"}, kBank);
  // Groups 2 and 4 are on, which gives bits 1 and 3, or 0x0A.
  EXPECT_EQ(mem_read8(row + 5), 0x0Au);
  EXPECT_EQ(mem_read16(row + 2), 3u);
  EXPECT_EQ(mem_read_f32(row + 52), 2.0f);
  EXPECT_EQ(mem_read32(row + 60), 7u);
  EXPECT_EQ(mem_read32(row + 68), 9u);
}

TEST_F(LightScreenTest, FilterWaitsForARunningChange) {
  constexpr GuestAddr w = 0x0193FC60;
  auto words = [&](uint32_t from, uint32_t n) {
    std::vector<int32_t> v;
    for (uint32_t k = 0; k < n; ++k) v.push_back(static_cast<int32_t>(mem_read32(w + from + 4 * k)));
    return v;
  };
  // A non-zero word here holds the command: it returns 0 and leaves the colour words alone,
  // whether it switches the filter on or off.
  mem_write32(w + 4, 60);
  EXPECT_EQ(command(tnXcmd_Filter_Change, {"ON", "ADD", "1 2 3 4"}), 0u);
  EXPECT_EQ(command(tnXcmd_Filter_Change, {"x"}), 0u);
  EXPECT_EQ(words(8, 4), std::vector<int32_t>(4, 0));
  mem_write32(w + 4, 0);
  EXPECT_EQ(command(tnXcmd_Filter_Change, {"ON", "SUB", "10 20 30 128"}), 1u);
  EXPECT_EQ(mem_read16(w), 1u);
  EXPECT_EQ(mem_read16(w + 2), 1u);
  // The fourth number of the text is stored ahead of the first three, so "10 20 30 128" reads back
  // as 128, 10, 20, 30.
  EXPECT_EQ(words(4, 5), (std::vector<int32_t>{0, 128, 10, 20, 30}));
  // "KEEP" is neither kind word, so the kind stays 1. "5 6" supplies two of the four numbers, so
  // 30 and 128 remain from the previous command.
  command(tnXcmd_Filter_Change, {"ON", "KEEP", "5 6", "20", "1 2 3 4", "END"});
  EXPECT_EQ(mem_read16(w), 3u);
  EXPECT_EQ(mem_read16(w + 2), 1u);  // kind kept
  EXPECT_EQ(words(4, 9), (std::vector<int32_t>{20, 128, 5, 6, 30, 4, 1, 2, 3}));
  // The previous command left 20 frames here, which would hold the next one.
  mem_write32(w + 4, 0);
  command(tnXcmd_Filter_Change, {"ON", "ADD", "1 1 1 1", "5", "0 0 0 0", "X"});
  EXPECT_EQ(mem_read16(w), 1u);
  EXPECT_EQ(mem_read16(w + 2), 0u);
  mem_write32(w + 4, 0);
  EXPECT_EQ(command(tnXcmd_Filter_Change, {"OFF"}), 1u);
  EXPECT_EQ(mem_read16(w), 0u);
  EXPECT_EQ(mem_read32(w + 4), 0u);
}

TEST_F(LightScreenTest, ScreenAdjustReadsAndAppliesThePosition) {
  test::put_guest_string(0x01936F60, "GET");
  test::put_guest_string(0x01936F68, "get");
  const GuestAddr display = kGaDisp + 24;
  // Bits outside the two position fields, including bit 23 directly above the vertical one, must
  // survive the update.
  const uint64_t other_bits = 0xABCD'0000'0000'0000ull | (uint64_t{1} << 23);
  record("sceGsPutDispEnv", 1);
  mem_write32(kVariables + 4 * 1, 40);
  mem_write32(kVariables + 4 * 2, static_cast<uint32_t>(-3));
  mem_write64(display, other_bits | 100 | (200u << 12));
  command(wideXcmd_ScreenAdjust, {"SET", "1", "65538"}, kBank);
  // The horizontal 40 is limited to 16 and written back to variable 1. The position fits 636 + 5 *
  // 16 = 716, and the vertical one 50 - 3 = 47. 65538 names variable 2 by its low halfword.
  EXPECT_EQ(mem_read64(display), other_bits | 716 | (47u << 12));
  EXPECT_EQ(lines, Lines{"sceGsPutDispEnv " + std::to_string(static_cast<int32_t>(kGaDisp))});
  EXPECT_EQ(mem_read32(kVariables + 4), 16u);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(kVariables + 8)), -3);
  struct Case {
    uint32_t dx, dy;
    int32_t x, y;
  } cases[] = {{633, 50, 0, 0}, {626, 50, -2, 0}, {716, 47, 16, -3}};
  for (const Case& c : cases) {
    mem_write64(display, other_bits | c.dx | (uint64_t{c.dy} << 12));
    command(wideXcmd_ScreenAdjust, {"get", "1", "2"}, kBank);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kVariables + 4)), c.x) << c.dx;
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kVariables + 8)), c.y) << c.dy;
  }
}

TEST_F(LightScreenTest, ClipDistances) {
  command(tnXcmd_SetNearClip, {"25"});
  command(tnXcmd_SetFarClip, {"-8000"});
  EXPECT_EQ(mem_read_f32(kScreen0 + screen_rec::kNear), 25.0f);
  EXPECT_EQ(mem_read_f32(kScreen0 + screen_rec::kFar), -8000.0f);
  // A word that is not a number reads as 0.
  command(tnXcmd_SetNearClip, {"near"});
  EXPECT_EQ(mem_read_f32(kScreen0 + screen_rec::kNear), 0.0f);
}

// ---- Texture pages and the letterbox ---------------------------------------------------------

class LetterboxTest : public LightScreenTest {
 protected:
  void SetUp() override {
    LightScreenTest::SetUp();
    texts({{"VistaVisionEndCheck", ""}, {"VistaVisionWaitTime", ""}, {"VistaVisionTimeOutError", ""}});
    record("tiVibrationOff", 0);
    record("VistaVisionStart", 2);
    record("VistaVisionEnd", 1);
  }
  static void sym(const char* name, int32_t v) { mem_write32(find_guest_symbol_by_name(name)->guest_addr, static_cast<uint32_t>(v)); }
  static int32_t sym(const char* name) { return static_cast<int32_t>(mem_read32(find_guest_symbol_by_name(name)->guest_addr)); }
  // Runs the command frame by frame until it returns non-zero; the results and every call but
  // tiVibrationOff.
  std::vector<uint32_t> frames(const std::vector<std::string>& args, Lines* calls, int limit = 40) {
    std::vector<uint32_t> results;
    calls->clear();
    // The limit ends a sequence that keeps returning 0, so a held state fails its expectation and
    // does not hang the test.
    do {
      results.push_back(command(tnXcmd_VistaVision, args));
      for (const std::string& l : lines)
        if (l != "tiVibrationOff") calls->push_back(l);
    } while (results.back() == 0 && static_cast<int>(results.size()) < limit);
    return results;
  }
};

TEST_F(LetterboxTest, StartWaitsItsFramesThenStartsTheBars) {
  Lines calls;
  std::vector<uint32_t> r = frames({"ON", "1"}, &calls);
  // One frame arms the wait of 7, seven count it down, and the ninth starts the bars. Without a
  // fourth argument k is 1.
  EXPECT_EQ(r, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(calls, Lines{"VistaVisionStart 1 1"});
  EXPECT_TRUE(event(0));
  EXPECT_TRUE(event(21));
  EXPECT_FALSE(event(178));
  EXPECT_EQ(mem_read_f32(0x0193FC88), 61.0f);
  r = frames({"ON", "0", "x", "NO"}, &calls);  // mode 0: quick; unknown fourth word: k 0
  EXPECT_EQ(r.size(), 5u);
  EXPECT_EQ(calls, Lines{"VistaVisionStart 0 0"});
  EXPECT_TRUE(event(178));
  // Event 22 makes the first step go straight to the start state without arming a wait, so two
  // frames are enough.
  set_event(22, true);
  r = frames({"ON", "1"}, &calls);
  EXPECT_EQ(r, (std::vector<uint32_t>{0, 1}));
}

TEST_F(LetterboxTest, StartWaitsForADemoSkipUntilItsTimeOut) {
  DemoSkip = 1;
  sym("VistaVisionTimeOutError", 3);
  Lines calls;
  std::vector<uint32_t> r = frames({"ON", "0", "x", "on"}, &calls);
  // The counter goes 3, 2, 1 over two held frames; on the third it reaches 0, is reset to 3600 and
  // the bars start in that same frame.
  EXPECT_EQ(r.size(), 5u + 2u);  // two extra frames
  EXPECT_EQ(sym("VistaVisionTimeOutError"), 3600);
  EXPECT_EQ(calls, Lines{"VistaVisionStart 0 1"});
  sym("VistaVisionTimeOutError", 3);
  r = frames({"ON", "0", "x", "NO"}, &calls);  // k 0: no wait
  EXPECT_EQ(r.size(), 5u);
  EXPECT_EQ(sym("VistaVisionTimeOutError"), 3);
}

TEST_F(LetterboxTest, EndWaitsForTheDemoFilterAndTheBars) {
  set_event(0, true);
  DemoFilterChangeWork = 1;
  mem_write_f32(0x0193FC8C, 100.0f);
  Lines calls;
  std::vector<uint32_t> r;
  // Two steps lead to the state that waits for the demo filter; the remaining calls stay there.
  for (int k = 0; k < 4; ++k) r.push_back(command(tnXcmd_VistaVision, {"OFF", "0"}));
  EXPECT_EQ(r, std::vector<uint32_t>(4, 0));
  EXPECT_EQ(sym("VistaVisionEndCheck"), 1);  // held by the demo filter
  DemoFilterChangeWork = 0;
  // The limit of 6 is needed because the counter of 100 keeps the sequence in state 3, after the
  // single call that ends the bars.
  r = frames({"OFF", "0"}, &calls, 6);
  EXPECT_EQ(calls, Lines{"VistaVisionEnd 0"});
  EXPECT_EQ(sym("VistaVisionEndCheck"), 3);  // the bars have not closed
  mem_write_f32(0x0193FC8C, 0.0f);
  r = frames({"OFF", "0"}, &calls);
  // One frame arms the quick wait of 3 and three count it down; the last clears event 0 and
  // returns 1.
  EXPECT_EQ(r, (std::vector<uint32_t>{0, 0, 0, 1}));
  EXPECT_FALSE(event(0));
  EXPECT_EQ(sym("VistaVisionEndCheck"), 0);
  // A start during the end's state 3 only resets the state.
  sym("VistaVisionEndCheck", 3);
  set_event(0, true);
  EXPECT_EQ(command(tnXcmd_VistaVision, {"ON", "1"}), 1u);
  EXPECT_EQ(sym("VistaVisionEndCheck"), 0);
  EXPECT_TRUE(event(0));
}

TEST_F(LetterboxTest, TexturePages) {
  record("TexFileSetNext", 3);
  record("TexFileSetPage", 3);
  GlobalVariable.set(9, -2);
  command(tnXcmd_TexFileSetNext, {"12", "1"}, kBank);
  EXPECT_EQ(lines, Lines{"TexFileSetNext 20 12 1"});
  // 65545 & 0xFFFF selects variable 9, whose value -2 is passed on as the page.
  command(tnXcmd_TexFileSetPage, {"12", "65545", "1"}, kBank);
  EXPECT_EQ(lines, Lines{"TexFileSetPage 20 12 -2"});
  TexFileSysInitStop = 0;
  command(tnXcmd_TexFileInitPageStop, {});
  EXPECT_EQ(TexFileSysInitStop.get(), 1u);
}

}  // namespace
}  // namespace gm3::game
