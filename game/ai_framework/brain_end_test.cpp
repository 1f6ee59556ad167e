/*
 * Runs the brain-end and monster-draw functions on characters in guest memory, while doubles
 * record the engine calls those functions make. The fixture builds a symbol table so that numbered
 * texts resolve to addresses, and the doubles answer bank lookups from those same addresses. Each
 * test prepares a character, calls one entry point, then checks both the recorded calls and the
 * memory left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/ai_framework/ai_data.h"
#include "game/ai_framework/ai_fixture.h"
#include "game/ai_framework/brain_end_texts.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"

namespace gm3::game {
namespace {

using namespace character;

constexpr GuestAddr kTexts = 0x00700000;  // text @N at kTexts + 16 (N - 1900)
// One 16-byte slot per number, so text(1973) is 0x00700000 + 16 * 73 = 0x00700490. SetUp inverts
// this formula to recover the number from an address, so the two must change together.
GuestAddr text(uint32_t n) { return kTexts + 16 * (n - 1900); }
constexpr GuestAddr kParts56 = 0x00720000;

class AiBrainEnd : public test_ai::AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    std::vector<GuestSymbol> symbols;
    // The texts the executable names, and no others.
    for (const brain_end_texts::Range& r : brain_end_texts::kNumberedTexts)
      for (uint32_t n = r.first; n <= r.last; ++n) symbols.push_back({text(n), 16, 0, nullptr});
    // Sized once before any c_str() is taken: growing the vector later could move the strings and
    // leave the symbols with dangling name pointers. It is a member so the names outlive SetUp.
    names_.resize(symbols.size());
    for (size_t i = 0; i < symbols.size(); ++i) {
      const uint32_t n = (symbols[i].guest_addr - kTexts) / 16 + 1900;
      names_[i] = "@" + std::to_string(n);
      symbols[i].name = names_[i].c_str();
    }
    install_guest_tables(symbols);
    // Only @1973 (bank 40) and @1972 (bank 41) are loaded.
    doubles_.stub("ssGetBankID", [](Ctx* c, test::RecordedCall& r) {
      r.extra.push_back(c->a0());
      // 0xFFFFFFFF reads back as -1, which sends the lookup of any other bank name down the
      // not-loaded path.
      c->set_v0(c->a0() == text(1973) ? 40 : c->a0() == text(1972) ? 41 : 0xFFFFFFFFu);
    });
    // A non-negative index for every part name, so no part operation is skipped.
    doubles_.stub("asFindModelPartsID", 3);
    for (const char* n : {"ssTrigSetEnable", "ssTrigParticleAllOffImmediately", "ssPartMotionBlurEnd", "Trigger_reset",
                          "tiSet_CharaTranslucenceOFF", "TrgSceneDraw", "asCharacterMortionChangeRequest"}) {
      doubles_.stub(n, 0);
    }
    // Zeroes the word that a1 points to, here the character's brain word, which is how the tests
    // recognise a freed brain.
    doubles_.stub("_QelFree", [](Ctx* c, test::RecordedCall&) { mem_write32(c->a1(), 0); });
    // Every script command runs the double of ssAI_IsDoorOpenPlaying.
    for (uint32_t s = 0; s < 256; ++s) ssXcmd_functions.set(s, 0x01860D00);
    doubles_.stub("ssAI_IsDoorOpenPlaying", 0);
    pModelPartsHeader.set(40, kParts56);
    // Reads as -1, so the axe reset leaves out the part switches in character 4's own bank.
    mem_write16(record(4) + kShapeBank, 0xFFFF);
  }
  void TearDown() override { install_guest_tables({}); }
  size_t count(const std::string& name) const { return doubles_.calls_of(name).size(); }
  std::vector<std::string> names_;
  test::GameDoubles doubles_;
};

TEST_F(AiBrainEnd, BossesFiveAndSixHideTheirSharedBank) {
  for (int n : {5, 6}) {
    doubles_.clear_calls();
    const GuestAddr c = monster(n);
    mem_write16(c + kShapeBank, 0xFFFF);
    mem_write32(test_ai::kBrainAt + brain::kNoReactionSeconds, 7);
    // Bit 31 is touched by neither the move nor the hiding, so it has to survive into the final
    // flags.
    mem_write32(c + kCharFlags, 0xC0000000u);
    event(201, true);
    call_game_args(&ctx, ssAI_BrainEnd, c, 44);
    // 7 seconds at 300 ticks each.
    EXPECT_EQ(ssNoReactionTimer.get(), 2100);
    EXPECT_EQ((GlobalEventFlag.get(201 >> 3) >> (201 & 7)) & 1, 0);
    const auto draws = doubles_.calls_of("TrgSceneDraw");
    ASSERT_EQ(draws.size(), 1u) << n;
    EXPECT_EQ(draws[0].a[0], 0u);
    EXPECT_EQ(draws[0].a[3], text(1973));
    EXPECT_EQ(draws[0].t[0], 40u);
    EXPECT_EQ(mem_read_f32(kParts56 + 752), 10000000.0f);
    EXPECT_EQ(mem_read8(kParts56 + 67), 3u);
    // The free has to come last: hiding returns early once the brain word names no record, and the
    // scene draw checked above would be missing.
    EXPECT_EQ(mem_read32(c + kBrain), 0u);
    EXPECT_EQ(mem_read32(c + kCharFlags), 0x82000000u);  // bit 30 cleared, bit 25 set
    EXPECT_EQ(static_cast<int16_t>(mem_read16(c + kGroupNo)), -2);
    EXPECT_EQ(mem_read_f32(c + kPrevPos + 4), -10000000.0f);
    EXPECT_EQ(count("Trigger_reset"), 1u);  // the named bank only: no own bank
    EXPECT_EQ(count("ssAI_IsDoorOpenPlaying"), 2u);  // commands 185 and 95
    const auto req = doubles_.calls_of("asCharacterMortionChangeRequest");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].a[2], 44u);
  }
}

// A shared bank whose part table lies in the kernel's low memory has no root to move: the
// end goes on without writing there.
TEST_F(AiBrainEnd, APartTableOutsideTheGamesMemoryIsNotMoved) {
  const GuestAddr c = monster(5);
  mem_write16(c + kShapeBank, 0xFFFF);
  pModelPartsHeader.set(40, 0x00000040);
  // The filled 768 bytes cover every offset the root move writes: byte 67 and the three floats at
  // 752 to 763.
  for (uint32_t a = 0x40; a < 0x40 + 768; a += 4) mem_write32(a, 0x11111111u);
  call_game_args(&ctx, ssAI_BrainEnd, c, 44);
  for (uint32_t a = 0x40; a < 0x40 + 768; a += 4) EXPECT_EQ(mem_read32(a), 0x11111111u) << std::hex << a;
  EXPECT_EQ(mem_read32(c + kBrain), 0u);
  // Hiding depends only on the bank number, so it still happens without a usable part table.
  EXPECT_EQ(doubles_.calls_of("TrgSceneDraw").size(), 1u);
}

TEST_F(AiBrainEnd, AxeBossWithoutItsBankStillResetsTheAxe) {
  const GuestAddr c = monster(4);
  mem_write16(c + kShapeBank, 0xFFFF);
  call_game_args(&ctx, ssAI_BrainEnd, c, 0);
  // @1971 absent; the axe reset runs (from the clean-up and from the hiding) in @1972.
  EXPECT_GE(count("Trigger_reset"), 2u);
  for (const auto& r : doubles_.calls_of("Trigger_reset")) EXPECT_EQ(r.a[0], 41u);
  EXPECT_EQ(mem_read32(c + kBrain), 0u);
}

TEST_F(AiBrainEnd, OtherCharactersAreOnlyMovedHiddenAndFreed) {
  const GuestAddr c = monster(12);
  ssNoReactionTimer = 9;
  event(201, true);
  call_game_args(&ctx, ssAI_BrainEnd, c, 3);
  // Only characters 2 to 6 load this timer and clear event 201, so both keep their values for
  // character 12.
  EXPECT_EQ(ssNoReactionTimer.get(), 9);
  EXPECT_EQ((GlobalEventFlag.get(201 >> 3) >> (201 & 7)) & 1, 1);
  EXPECT_EQ(count("ssGetBankID"), 0u);
  EXPECT_EQ(count("_QelFree"), 1u);
  EXPECT_EQ(doubles_.calls_of("_QelFree")[0].a[0], kHeapJunc);
  // A second hiding of the freed character does nothing.
  call_game_args(&ctx, ssAI_MonsterDraw, c, 1);
  EXPECT_EQ(mem_read32(c + kCharFlags) & kDrawn, 0u);
  // The forced end clears the appearance countdown.
  monster(12);
  AppearanceTimer = 77;
  call_game_args(&ctx, ssAI_ForceBrainEnd, c, 3);
  EXPECT_EQ(AppearanceTimer.get(), 0);
}

TEST_F(AiBrainEnd, ShowingNeedsADrawnRoomAndEndsAReturningMonster) {
  const GuestAddr c = monster(12);
  mem_write16(c + kSceneNo, 0);  // bank 0 is never shown
  call_game_args(&ctx, ssAI_MonsterDraw, c, 1);
  EXPECT_EQ(mem_read32(c + kCharFlags) & kDrawn, 0u);
  mem_write16(c + kSceneNo, 20);
  call_game_args(&ctx, ssAI_MonsterDraw, c, 1);
  EXPECT_EQ(mem_read32(c + kCharFlags) & kDrawn, 0u);  // not drawn
  mem_write32(bank_info::row(20) + bank_info::kDrawn, 1);
  call_game_args(&ctx, ssAI_MonsterDraw, c, 1);
  EXPECT_EQ(mem_read32(c + kCharFlags) & kDrawn, kDrawn);
  // Character 29 playing its return motion 15: ended instead.
  const GuestAddr r = monster(29);
  mem_write16(r + kSceneNo, 20);
  mem_write16(r + kCurrentMotion, 15);
  // Showing first sets the drawn flag, then finds the return motion playing and calls the brain
  // end, which hides the monster again. The flag is therefore clear afterwards although the room
  // is still marked as drawn.
  call_game_args(&ctx, ssAI_MonsterDraw, r, 1);
  EXPECT_EQ(mem_read32(r + kBrain), 0u);
  EXPECT_EQ(mem_read32(r + kCharFlags) & kDrawn, 0u);
}

}  // namespace
}  // namespace gm3::game
