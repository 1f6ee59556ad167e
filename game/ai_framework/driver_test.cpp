/*
 * Checks the AI frame, the timers and the save and load steps against brain, jump and slot tables
 * written by hand into game memory. AiDriver puts one monster in slot 0, replaces the brains and
 * the later steps by doubles, and reads back the order in which one ssAI_main call reached them.
 * Each test changes a byte of the brain, an event or a flag before that call, then compares the
 * call names or the memory left behind. AiTimers has no such tables at the start and runs the real
 * countdown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "game/ai_framework/ai_data.h"
#include "game/ai_framework/ai_fixture.h"
#include "game/animation/animation.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"

namespace gm3::game {
namespace {

using namespace character;
using test_ai::put_vec;

// Brain entries: addresses of game functions whose doubles stand for the brains.
constexpr GuestAddr kDamage = 0x01860D00;  // ssAI_IsDoorOpenPlaying
constexpr GuestAddr kModeB = 0x01860D40;   // ssAI_IsDoorPullOpenPlaying
constexpr GuestAddr kChange = 0x01860E40;  // ssAI_IsDoorPushOpenPlaying
// Stands only in entry 1 of the Trace table, so a call to it proves both the table and the index
// byte.
constexpr GuestAddr kTraceB = 0x01861110;  // ssAI_IsPostAttackPlaying
constexpr GuestAddr kSlots = 0x00600000;
// Two jump tables of 24 bytes lie here, 32 bytes apart: the mode switch first, then the change
// switch.
constexpr GuestAddr kJumps = 0x00600100;
constexpr GuestAddr kChgTables = 0x00600200;

// The doubles record calls in order, and the damage double also answers damage_result_ and can end
// the monster's brain in the middle of a frame.
class AiDriver : public test_ai::AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    std::vector<GuestSymbol> symbols = {{kSlots, 18, 0, "ssAtkCharaList2"},
                                        {kJumps, 24, 0, "@3224"},
                                        {kJumps + 32, 24, 0, "@3225"}};
    const char* chg[] = {"ssAI_ChgSearchMode", "ssAI_ChgApproachMode", "ssAI_ChgTraceMode",
                         "ssAI_ChgAttackMode", "ssAI_ChgReturnMode", "ssAI_ChgHideAtkMode"};
    for (uint32_t k = 0; k < 6; ++k) symbols.push_back({kChgTables + 64 * k, 64, 0, chg[k]});
    symbols.push_back({0x00600600, 16, 0, "ssAI_HideAtkMode"});
    install_guest_tables(symbols);
    // Slot 0 names character 7 and the other eight name character 8. Scene -1 on a character
    // without a brain makes ssAI_main pass over it, so a frame shows the calls of one monster.
    for (uint32_t i = 0; i < 9; ++i) mem_write16(kSlots + 2 * i, i == 0 ? 7 : 8);
    mem_write16(record(8) + kSceneNo, 0xFFFF);
    // Each entry names the case of its own mode. Mode 2 gets offset 96 + 72 = 168, which
    // run_by_mode turns back into (168 - 96) / 36 = 2.
    for (uint32_t m = 0; m < 6; ++m) {
      mem_write32(kJumps + 4 * m, kCharaMainAddr + 96 + 36 * m);
      mem_write32(kJumps + 32 + 4 * m, kCharaMainAddr + 432 + 36 * m);
      mem_write32(kChgTables + 64 * m, kChange);
    }
    mem_write32(ssAI_DamageMode.addr(), kDamage);
    for (GuestAddr t : {ssAI_SearchMode.addr(), ssAI_ApproachMode.addr(), ssAI_AttackMode.addr(), ssAI_ReturnMode.addr()})
      mem_write32(t, kModeB);
    mem_write32(ssAI_TraceMode.addr(), kModeB);
    mem_write32(ssAI_TraceMode.addr() + 4, kTraceB);
    c_ = monster(7);
    // -1 means that no motion is kept.
    mem_write16(test_ai::kBrainAt + brain::kKeptMotion, 0xFFFF);
    gNextTicksInterval = 5;
    // Clearing the brain word here imitates a monster that dies in its damage brain, the case for
    // which ssAI_main reads the word again after ssAI_charaMain.
    doubles_.stub("ssAI_IsDoorOpenPlaying", [this](Ctx* c, test::RecordedCall&) {
      c->set_v0(damage_result_);
      if (end_in_damage_) mem_write32(c_ + kBrain, 0);
    });
    doubles_.stub("ssAI_IsDoorPullOpenPlaying", 0);
    doubles_.stub("ssAI_IsDoorPushOpenPlaying", 0);
    doubles_.stub("ssAI_IsPostAttackPlaying", 0);
    doubles_.stub("ssAI_SetPanicGaugeAndBGMVol", 0);
    doubles_.stub("ssAI_CountAppearanceTimer", 0);
    doubles_.stub("ssTrigRemoveEvent", 0);
  }
  void TearDown() override { install_guest_tables({}); }
  // Runs one frame and returns its calls in order. Event removals carry their number, since the
  // three would otherwise look the same.
  std::vector<std::string> frame() {
    doubles_.clear_calls();
    call(ssAI_main);
    std::vector<std::string> names;
    for (const auto& r : doubles_.calls()) {
      names.push_back(r.name == "ssTrigRemoveEvent" ? "remove " + std::to_string(r.a[0]) : r.name);
    }
    return names;
  }
  GuestAddr c_ = 0;
  uint32_t damage_result_ = 0;
  bool end_in_damage_ = false;
  test::GameDoubles doubles_;
};

using Names = std::vector<std::string>;
const std::string kEnd[] = {"remove 210", "remove 211", "remove 209"};

TEST_F(AiDriver, PauseRunsNoBrainButRemovesTheOneFrameEvents) {
  pause_ = 1;
  EXPECT_EQ(frame(), (Names{"remove 210", "remove 211", "remove 209"}));
  // Bit 1 of the pause word lets the monsters run although the word is not 0.
  pause_ = 2;
  EXPECT_EQ(frame(), (Names{"ssAI_IsDoorOpenPlaying", "ssAI_IsDoorPullOpenPlaying", "ssAI_IsDoorPushOpenPlaying",
                            "ssAI_SetPanicGaugeAndBGMVol", "ssAI_CountAppearanceTimer", "remove 210", "remove 211",
                            "remove 209"}));
  // Two frames ran but only the second added its 5 ticks; the paused one never reached the slot
  // loop.
  EXPECT_EQ(mem_read32(test_ai::kBrainAt + brain::kRunTicks), 5u);
}

// A damage answer other than 0 ends the monster's turn, mode 255 is past the six modes and runs no
// table, and event 153 lets only numbers 29 to 31 reach the change brain.
TEST_F(AiDriver, DamageBrainModeAndChangeBrains) {
  struct Case {
    const char* what;
    uint8_t mode;
    uint32_t damage;
    bool e153;
    int number;
    Names brains;
    bool panic;
  } cases[] = {
      {"damage answers 1", 0, 1, false, 7, {"ssAI_IsDoorOpenPlaying"}, true},
      {"mode 255", 255, 0, false, 7, {"ssAI_IsDoorOpenPlaying"}, true},
      {"event 153, number 7", 0, 0, true, 7, {"ssAI_IsDoorOpenPlaying", "ssAI_IsDoorPullOpenPlaying"}, true},
      {"event 153, number 30", 0, 0, true, 30,
       {"ssAI_IsDoorOpenPlaying", "ssAI_IsDoorPullOpenPlaying", "ssAI_IsDoorPushOpenPlaying"}, true},
  };
  for (const Case& k : cases) {
    mem_write8(test_ai::kBrainAt + brain::kMode, k.mode);
    // Changes only the number the character reports; the slot table still leads to record 7.
    mem_write8(c_ + kSlotNo, static_cast<uint8_t>(k.number));
    damage_result_ = k.damage;
    event(153, k.e153);
    mem_write32(test_ai::kBrainAt + brain::kRunTicks, 0);
    Names got = frame();
    Names brains;
    for (const auto& n : got) {
      // Keeps the three brain doubles and drops the panic, timer and event calls.
      if (n.rfind("ssAI_IsDoor", 0) == 0) brains.push_back(n);
    }
    EXPECT_EQ(brains, k.brains) << k.what;
    EXPECT_EQ(mem_read32(test_ai::kBrainAt + brain::kRunTicks), 5u) << k.what;
  }
  // A brain ended by the damage brain: no panic, no ticks.
  end_in_damage_ = true;
  // With this answer ssAI_charaMain returns at once, and ssAI_main then finds the brain word 0 and
  // leaves the slot.
  damage_result_ = 1;
  const Names got = frame();
  EXPECT_EQ(std::count(got.begin(), got.end(), "ssAI_SetPanicGaugeAndBGMVol"), 0);
}

TEST_F(AiDriver, TheJumpTableChoosesTheModesTable) {
  mem_write32(kJumps + 0, kCharaMainAddr + 96 + 36 * 2);  // mode 0 -> the Trace table
  mem_write8(test_ai::kBrainAt + brain::kMode, 0);
  // The index byte is picked by the case, not by the mode: mode 0 now lands in case 2 and so reads
  // byte 2.
  mem_write8(test_ai::kBrainAt + brain::kModeIndex + 2, 1);  // Trace index 1
  const Names got = frame();
  // Call 0 is the damage brain, so the mode brain is call 1.
  EXPECT_EQ(got[1], "ssAI_IsPostAttackPlaying");
}

// The first frame only moves the group from -2 to -3; the second sees -3 and clears scene, room
// key and the two flags.
TEST_F(AiDriver, EndedMonstersLeaveTheirRoomsOverTwoFrames) {
  mem_write32(c_ + kBrain, 0);
  mem_write16(c_ + kSceneNo, 12);
  mem_write16(c_ + kGroupNo, static_cast<uint16_t>(-2));
  mem_write64(c_ + kRoomKey, 0x1234);
  mem_write32(c_ + kCharFlags, 0xC0000001u);
  frame();
  EXPECT_EQ(static_cast<int16_t>(mem_read16(c_ + kGroupNo)), -3);
  EXPECT_EQ(mem_read16(c_ + kSceneNo), 12u);
  frame();
  EXPECT_EQ(static_cast<int16_t>(mem_read16(c_ + kSceneNo)), -1);
  EXPECT_EQ(mem_read64(c_ + kRoomKey), 0u);
  // Only kInPlay and kDrawn are cleared; bit 0 has to survive.
  EXPECT_EQ(mem_read32(c_ + kCharFlags), 1u);
}

TEST_F(AiDriver, StoppedAiKeepsTheMotion) {
  // 8 is bit 3, the flag that stops the monsters' AI.
  TrgCharStopFlag = 8;
  mem_write16(c_ + kCurrentMotion, 33);
  const Names got = frame();
  EXPECT_EQ(mem_read16(test_ai::kBrainAt + brain::kKeptMotion), 33u);
  EXPECT_EQ(got.size(), 4u);  // the timers and the events only
  TrgCharStopFlag = 0;
  frame();
  EXPECT_EQ(mem_read16(test_ai::kBrainAt + brain::kKeptMotion), 0xFFFFu);
}

// Under event 73 characters 2 to 6 hold and turn towards the player; with a player number that
// names no character record they hold without turning.
TEST_F(AiDriver, AHeldCharacterTurnsOnlyTowardsAPlayerRecord) {
  doubles_.stub("ssAI_CompCharaDir", 0);
  mem_write8(c_ + kSlotNo, 3);
  // Already in the held mode, so hold() skips its motion changes and goes straight to the turn.
  mem_write8(test_ai::kBrainAt + brain::kMode, brain::kModeHeld);
  event(73, true);
  struct Case {
    int32_t player;
    bool turns;
  };
  // The number is checked before a record address is formed from it, so negative, extreme and
  // just-past-the-end values all have to stop there.
  const Case cases[] = {{0, true},   {-1, false},        {static_cast<int32_t>(kCount), false},
                        {40, false}, {INT32_MIN, false}, {0x7FFFFFFF, false}};
  for (const Case& k : cases) {
    Player_BankID = k.player;
    const Names got = frame();
    EXPECT_EQ(std::count(got.begin(), got.end(), "ssAI_CompCharaDir"), k.turns ? 1 : 0) << k.player;
    EXPECT_EQ(std::count(got.begin(), got.end(), "ssAI_IsDoorOpenPlaying"), 0) << k.player;  // held: no brain
  }
  Player_BankID = 0;
  event(73, false);
}

class AiTimers : public test_ai::AiTest {};

// With 5 ticks a frame, 1 falls to -4, which raises event 200 and restarts at 18000. Event 209
// forces that from 5000 too, but only once the no-reaction time is 0 or below: at 3 it is ignored
// while the time drops to -2. Event 201 freezes both timers.
TEST_F(AiTimers, CountingTable) {
  gNextTicksInterval = 5;
  struct Case {
    int32_t a, nr;
    bool e209, e201;
    int32_t a_after, nr_after;
    bool raised;
  } cases[] = {
      {1, 0, false, false, 18000, 0, true},
      {100, 3, true, false, 95, -2, false},
      {5000, 0, true, false, 18000, 0, true},
      {100, -2, false, false, 95, -2, false},
      {100, 3, true, true, 100, 3, false},
  };
  for (const Case& k : cases) {
    AppearanceTimer = k.a;
    ssNoReactionTimer = k.nr;
    event(209, k.e209);
    event(201, k.e201);
    // Cleared for each case, so that a set bit comes from this call alone.
    event(200, false);
    call(ssAI_CountAppearanceTimer);
    EXPECT_EQ(AppearanceTimer.get(), k.a_after) << k.a << " " << k.nr;
    EXPECT_EQ(ssNoReactionTimer.get(), k.nr_after) << k.a << " " << k.nr;
    // Eight events share a byte: event 200 is bit 0 of byte 25.
    EXPECT_EQ((GlobalEventFlag.get(200 >> 3) >> (200 & 7)) & 1, k.raised ? 1 : 0) << k.a << " " << k.nr;
  }
  // Seconds become ticks at 300 each, so 4 gives 1200.
  call_game_args(&ctx, ssAI_SetAppearanceTimer, 4);
  EXPECT_EQ(AppearanceTimer.get(), 1200);
  call_game_args(&ctx, ssAI_SetNoReactionTimer, 7);
  EXPECT_EQ(ssNoReactionTimer.get(), 2100);
}

TEST_F(AiTimers, GlobalInitAndSaveAndLoad) {
  test::GameDoubles doubles;
  doubles.stub("ssAI_AXE_Init", 0);
  event(200, true);
  call(ssAI_GlobalInit);
  EXPECT_EQ(AppearanceTimer.get(), 36000);
  EXPECT_EQ(doubles.names(), std::vector<std::string>{"ssAI_AXE_Init"});
  constexpr GuestAddr kSlot = 0x00700000;
  AppearanceTimer = 111;
  ssNoReactionTimer = 222;
  ctx.set_a0(kSlot);
  call(ssAI_MemSaveData);
  EXPECT_EQ(mem_read32(kSlot + 58828), 111u);
  EXPECT_EQ(mem_read32(kSlot + 58832), 222u);
  install_guest_tables({{0x00600000, 18, 0, "ssAtkCharaList2"}});
  // Slot 0 names character 3, the others characters 10 to 17.
  for (uint32_t i = 0; i < 9; ++i) mem_write16(0x00600000 + 2 * i, static_cast<uint16_t>(i == 0 ? 3 : 9 + i));
  monster(3);
  event(201, true);
  ctx.set_a0(kSlot);
  call(ssAI_MemLoadInit);
  // The saved 111 is loaded first and then replaced, because a number from 2 to 6 had a brain; the
  // no-reaction time keeps its saved 222.
  EXPECT_EQ(AppearanceTimer.get(), 300);  // a boss had a brain
  EXPECT_EQ(ssNoReactionTimer.get(), 222);
  EXPECT_EQ(mem_read32(record(3) + kBrain), 0u);
  EXPECT_EQ(static_cast<int16_t>(mem_read16(record(3) + kGroupNo)), -2);
  // Character 10 was given no brain here, yet it is moved away as well.
  EXPECT_EQ(mem_read_f32(record(10) + kPos), 10000000.0f);
  EXPECT_EQ((GlobalEventFlag.get(201 >> 3) >> (201 & 7)) & 1, 0);
  install_guest_tables({});
}

}  // namespace
}  // namespace gm3::game
