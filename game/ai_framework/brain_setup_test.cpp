/*
 * Drives test_ssXcmd_BrainSet4 with text arguments laid out in guest memory and checks the brain
 * record, the character record, the events and the calls it leaves behind. The fixture builds a
 * small parameter data set for one bank and stubs the heap, drawing, shadow and brain-end
 * functions, so a test steers the command through the block the heap returns and the initialiser's
 * result. Calls are cleared before each run, so the counts a test reads belong to its latest
 * set_up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/ai_framework/ai_data.h"
#include "game/ai_framework/ai_fixture.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"

namespace gm3::game {
namespace {

using namespace character;

constexpr int32_t kOwnBank = 30;
// The command follows these blocks as a chain: bank data, table, entry, then the parameter block
// and the attack items, whose words lead to the attack block.
constexpr GuestAddr kData = 0x00600000, kTable = 0x00600100, kEntries = 0x00600200;
constexpr GuestAddr kParam = 0x00601000, kItems = 0x00602000, kAttack = 0x00603000;
constexpr GuestAddr kArgs = 0x00604000, kArgTexts = 0x00604100;
constexpr GuestAddr kRecord = 0x00610000;

class AiBrainSetup : public test_ai::AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    All_table_TBL.set(kOwnBank, kData);
    mem_write32(kData + bank_table::kBrainParams, kTable);
    mem_write32(kTable + 4, kEntries);
    // The entries share one parameter block and differ in the attack count, 0 for entry 0 and 2
    // for the others, so the count shows which entry was read.
    for (uint32_t e = 0; e < 4; ++e) {
      mem_write32(kEntries + 16 * e + 4, kParam);
      mem_write32(kEntries + 16 * e + 8, e == 0 ? 0 : 2);
      mem_write32(kEntries + 16 * e + 12, kItems);
    }
    // Each word holds 0x100 plus its index, so an expected value names its source: offset +96 is
    // word 24, 0x118, and its low byte is 0x18.
    for (uint32_t w = 0; w < 73; ++w) mem_write32(kParam + 4 * w, 0x100 + w);
    mem_write32(kParam + 80, 12);   // times 5
    // With zero the command skips ssAI_SetAppearanceTimer, which has no stub here.
    mem_write32(kParam + 272, 0);   // no appearance time
    // The pattern would give type 0x17, past the initialiser table, and no initialiser would run.
    mem_write32(kParam + 92, 1);    // brain type 1
    // Items are 8 bytes with the address at +4, so +4 and +12 belong to items 0 and 1.
    mem_write32(kItems + 4, kAttack);
    mem_write32(kItems + 12, kAttack);
    for (uint32_t w = 0; w < 16; ++w) mem_write32(kAttack + 4 * w, 0x200 + w);
    mem_write32(kAttack + 52, 7);
    mem_write32(ssAI_BrainInit.addr() + 4, 0x01860D00);  // the double of ssAI_IsDoorOpenPlaying
    doubles_.stub("ssAI_IsDoorOpenPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(init_result_); });
    doubles_.stub("_QelAlloc", [this](Ctx* c, test::RecordedCall&) { c->set_v0(alloc_); });
    doubles_.stub("ssAI_BrainFree", [](Ctx* c, test::RecordedCall&) { mem_write32(c->a0() + kBrain, 0); });
    doubles_.stub("asCopyShadowInformation", 0);
    doubles_.stub("ssAI_MonsterDraw", 0);
    doubles_.stub("ssAI_BrainEnd", [](Ctx* c, test::RecordedCall&) { mem_write32(c->a0() + kBrain, 0); });
    mem_write16(record(7) + kShapeBank, kOwnBank);
  }
  // Writes the texts one after another, each ended by a zero byte, with their addresses as a word
  // array at kArgs. The final 5 is the calling bank.
  uint32_t set_up(std::vector<std::string> args) {
    GuestAddr at = kArgTexts;
    for (size_t i = 0; i < args.size(); ++i) {
      mem_write32(kArgs + 4 * static_cast<uint32_t>(i), at);
      for (char ch : args[i]) mem_write8(at++, static_cast<uint8_t>(ch));
      mem_write8(at++, 0);
    }
    doubles_.clear_calls();
    call_game_args(&ctx, test_ssXcmd_BrainSet4, static_cast<uint32_t>(args.size()), kArgs, 5);
    return ctx.v0();
  }
  // Event n is bit n & 7 of byte n >> 3: 212 is bit 4 of byte 26.
  bool event_set(uint32_t n) { return ((GlobalEventFlag.get(n >> 3) >> (n & 7)) & 1) != 0; }
  GuestAddr alloc_ = kRecord;
  uint32_t init_result_ = 0;
  test::GameDoubles doubles_;
};

TEST_F(AiBrainSetup, FillsTheRecordFromTheParameterData) {
  const GuestAddr b = kRecord;
  for (uint32_t k = 0; k < brain::kBytes; ++k) mem_write8(b + k, 0xCD);  // a used heap block
  EXPECT_EQ(set_up({"7", "1", "3", "45"}), 1u);
  // The parameter data has no source for this byte, so it would still read 0xCD if the command did
  // not clear it.
  EXPECT_EQ(mem_read8(b + brain::kChainPending), 0u);
  EXPECT_EQ(mem_read32(record(7) + kBrain), b);
  EXPECT_EQ(mem_read8(b + brain::kMode), 3u);
  EXPECT_EQ(mem_read16(b + brain::kStartMotion), 45u);
  EXPECT_EQ(mem_read32(b + brain::kTime520), 60u);                      // 12 x 5
  EXPECT_EQ(mem_read32(b + brain::kNearDist), 0x101u);                  // word +4
  EXPECT_EQ(mem_read8(b + brain::kBrainType), 1u);
  EXPECT_EQ(mem_read8(b + brain::kDamageIndex), (0x100u + 24) & 0xFF);  // word +96, low byte
  EXPECT_EQ(mem_read16(b + brain::kMotions), 0x100u + 39);              // word +156, low half
  EXPECT_EQ(mem_read16(b + brain::kHoldMotion), 0x100u + 61);           // word +244
  EXPECT_EQ(mem_read32(b + brain::kPanicFactor), 0x100u + 69);          // word +276
  EXPECT_EQ(mem_read8(b + brain::kAttackCount), 2u);
  EXPECT_EQ(mem_read32(brain_attack::entry(b, 1) + brain_attack::kTime), 35u);  // 7 x 5
  EXPECT_EQ(mem_read16(brain_attack::entry(b, 1) + brain_attack::kHalf16), 0x202u);
  // Byte +31 of the entry comes from parameter offset 32 + 4 x 4 = 48, word 12, 0x20C.
  EXPECT_EQ(mem_read8(brain_attack::entry(b, 1) + brain_attack::kByte27 + 4), 0x0Cu);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(b + brain::kWork628)), -1);
  EXPECT_EQ(mem_read8(b + brain::kShadowPolId), 255u);
  EXPECT_EQ(doubles_.calls_of("ssAI_IsDoorOpenPlaying").size(), 1u);  // the initialiser
}

TEST_F(AiBrainSetup, EntryNumberEventsAndAttackCount) {
  // Entry argument 200 makes the command take the entry number from variable 200, here 0.
  GlobalVariable.set(200, 0);
  set_up({"7", "200", "0", "0"});
  EXPECT_EQ(mem_read8(kRecord + brain::kAttackCount), 0u);  // entry 0: no attacks
  // The cases sit on the edges of the ranges: 1 and 6 end the run that shares event 201, 7 and 33
  // lie just outside, and event 0 means none is raised.
  struct Case {
    int n;
    uint32_t event;
  } cases[] = {{0, 0}, {1, 201}, {6, 201}, {7, 0}, {29, 205}, {31, 207}, {32, 201}, {33, 0}};
  for (const Case& k : cases) {
    mem_write16(record(static_cast<uint32_t>(k.n)) + kShapeBank, kOwnBank);
    // The command raises a presence event but does not clear the others, so one left by the
    // previous case would spoil the check. Event 212 is set first to make its removal visible.
    for (uint32_t e : {201u, 205u, 206u, 207u}) event(e, false);
    event(212, true);
    set_up({std::to_string(k.n), "1", "0", "0"});
    for (uint32_t e : {201u, 205u, 206u, 207u}) EXPECT_EQ(event_set(e), e == k.event) << k.n << " " << e;
    EXPECT_FALSE(event_set(212));
  }
}

TEST_F(AiBrainSetup, RoomsAndShowing) {
  // AAAA: into no room, hidden.
  set_up({"7", "1", "0", "0", "AAAA", "9"});
  EXPECT_EQ(static_cast<int16_t>(mem_read16(record(7) + kSceneNo)), -2);
  EXPECT_EQ(mem_read8(kRecord + brain::kShown), 0u);
  EXPECT_EQ(mem_read8(kRecord + brain::kDoorNo), 9u);
  const auto draws = doubles_.calls_of("ssAI_MonsterDraw");
  // One call only: hiding sets the shown byte to 0, which skips the later showing step.
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].a[1], 0u);
  // A drawn character in a room that is not loaded: counts as not drawn.
  mem_write32(record(7) + kCharFlags, kDrawn);
  set_up({"7", "1", "0", "0", "R999", "9"});
  EXPECT_EQ(static_cast<int16_t>(mem_read16(record(7) + kSceneNo)), -1);
  // Here the command clears the drawn flag itself, without calling ssAI_MonsterDraw.
  EXPECT_EQ(mem_read32(record(7) + kCharFlags) & kDrawn, 0u);
  EXPECT_TRUE(doubles_.calls_of("ssAI_MonsterDraw").empty());
  // Four arguments, drawn before: shown.
  mem_write32(record(7) + kCharFlags, kDrawn);
  // Without six arguments the room step is skipped, and the shown byte follows the character's
  // drawn flag.
  set_up({"7", "1", "0", "0"});
  ASSERT_EQ(doubles_.calls_of("ssAI_MonsterDraw").size(), 1u);
  EXPECT_EQ(doubles_.calls_of("ssAI_MonsterDraw")[0].a[1], 1u);
}

TEST_F(AiBrainSetup, RefusedBrainsFailedAllocationAndAnExistingRecord) {
  // Read as signed this is -1, the initialiser's refusal; the command then ends the brain but
  // still returns 1.
  init_result_ = 0xFFFFFFFFu;
  EXPECT_EQ(set_up({"7", "1", "0", "0"}), 1u);
  EXPECT_EQ(doubles_.calls_of("ssAI_BrainEnd").size(), 1u);
  EXPECT_EQ(mem_read32(record(7) + kBrain), 0u);
  init_result_ = 0;
  // An old record must be freed before the new address overwrites the word, or its block would be
  // lost.
  mem_write32(record(7) + kBrain, 0x00620000);
  set_up({"7", "1", "0", "0"});
  EXPECT_EQ(doubles_.calls_of("ssAI_BrainFree").size(), 1u);
  EXPECT_EQ(mem_read32(record(7) + kBrain), kRecord);
  // No block from the heap, or one outside the game's memory: the character keeps no brain.
  for (GuestAddr block : {0u, 0x80000002u, 0x00000040u}) {
    alloc_ = block;
    mem_write32(0x40 + 0x10, 0x12345678);
    EXPECT_EQ(set_up({"7", "1", "0", "0"}), 1u) << std::hex << block;
    EXPECT_EQ(mem_read32(record(7) + kBrain), 0u) << std::hex << block;
    EXPECT_EQ(mem_read32(0x40 + 0x10), 0x12345678u) << std::hex << block;
    // The command returns before it reaches the initialiser, which would otherwise run on a
    // character with no record.
    EXPECT_TRUE(doubles_.calls_of("ssAI_IsDoorOpenPlaying").empty()) << std::hex << block;
  }
}

}  // namespace
}  // namespace gm3::game
