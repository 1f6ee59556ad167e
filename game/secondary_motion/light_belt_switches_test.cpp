/*
 * Runs the two chain-switch updates against a hand-built battle record in guest memory and checks
 * which global events end up set and which end vectors receive the holder's position. The fixture
 * lays out one record for both sides; each test then sets chain flags and a command variable,
 * calls an update and reads back events and vectors. The last test replaces the trigger calls with
 * doubles to pin their order and arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/main/main_loop.h"
#include "game/secondary_motion/secondary_motion.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/global_events.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kInfo = 0x00500000, kHolder = 0x00501000, kEndTable = 0x00502000, kFlags = 0x00503000;
constexpr GuestAddr kEnds = 0x00504000;

GuestAddr end_vector(uint32_t k) { return kEnds + 16 * k; }

// Both sides point at the same holder, end table and flag bytes, so a test tells them apart by
// count field, command variable and event range.
class ChainSwitches : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // The log-once latch is a static of the code under test and would otherwise carry over from
    // test to test.
    reset_chain_switch_reports_for_tests();
    test::only_global_events({});
    pBossInfo = kInfo;
    for (uint32_t side : {0u, 1u}) {
      mem_write32(kInfo + (side ? boss_info::kAnchor2 : boss_info::kAnchor1), kHolder);
      mem_write32(kInfo + (side ? boss_info::kThirdTable2 : boss_info::kThirdTable1), kEndTable);
      mem_write32(kInfo + (side ? boss_info::kChainBytes2 : boss_info::kChainBytes1), kFlags);
    }
    for (uint32_t k = 0; k < 16; ++k) mem_write32(kEndTable + 4 * k, end_vector(k));
    for (uint32_t i = 0; i < 4; ++i) mem_write_f32(kHolder + 4 * i, 7.0f + static_cast<float>(i));
  }
  // The chain count is the size of flags, written to the count field of the side under test.
  void chains(uint32_t count_field, std::vector<uint8_t> flags) {
    mem_write8(kInfo + count_field, static_cast<uint8_t>(flags.size()));
    for (size_t i = 0; i < flags.size(); ++i) mem_write8(kFlags + i, flags[i]);
  }
  // The chains whose end vector holds the holder's position.
  std::vector<uint32_t> ends_written() {
    // x must be 7 and w 10, the first and last words of the holder's quad, so a copy that stops
    // short does not count.
    std::vector<uint32_t> k;
    for (uint32_t i = 0; i < 16; ++i)
      if (mem_read_f32(end_vector(i)) == 7.0f && mem_read_f32(end_vector(i) + 12) == 10.0f) k.push_back(i);
    return k;
  }
  std::vector<int> events(int first, int count) {
    std::vector<int> on;
    // Looks four events past the range to catch an overrun: events(60, 10) scans 60 to 73.
    for (int e = first; e < first + count + 4; ++e)
      if (test::global_event_set(e)) on.push_back(e);
    return on;
  }
};

// A flag byte takes its chain only when it equals 1, so {2, 1} sets event 61 alone. Twelve flagged
// chains stop at the ten boss events, 60 to 69. A release clears events before they are checked,
// so no end is written in that same call.
TEST_F(ChainSwitches, BossCommandTakesFlaggedChainsReleasesAllAndHeldEndsFollow) {
  struct Case {
    int32_t command;
    std::vector<uint8_t> flags;
    std::vector<int> before, after;
    std::vector<uint32_t> ends;
  } cases[] = {
      {3, {1, 0, 1}, {}, {60, 62}, {0, 2}},
      {3, {2, 1}, {}, {61}, {1}},
      {2, {1, 1, 1}, {60, 61}, {}, {}},
      {0, {0, 0, 0}, {61}, {61}, {1}},
      {3, std::vector<uint8_t>(12, 1), {}, {60, 61, 62, 63, 64, 65, 66, 67, 68, 69}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      // A set event of a chain past the count has no end vector to write.
      {0, {0, 0}, {60, 64}, {60, 64}, {0}},
  };
  for (const Case& c : cases) {
    // Clearing x alone is enough, since ends_written needs both x and w to match.
    for (uint32_t k = 0; k < 16; ++k) mem_write_f32(end_vector(k), 0.0f);
    test::only_global_events({});
    for (int e : c.before) test::set_global_event(e);
    chains(boss_info::kChainSetSize1, c.flags);
    GlobalVariable.set(kBossChainVariable, c.command);
    call_game(&ctx, tiLightBelt2UpdateForBOSS_Battle);
    EXPECT_EQ(events(60, 10), c.after) << "command " << c.command << " count " << c.flags.size();
    EXPECT_EQ(ends_written(), c.ends) << "command " << c.command << " count " << c.flags.size();
    EXPECT_EQ(GlobalVariable.get(kBossChainVariable), c.command);
  }
}

TEST_F(ChainSwitches, PlayerSideUsesItsOwnVariableEventsAndFields) {
  const GuestAddr other = 0x00505000;
  mem_write32(kInfo + boss_info::kAnchor1, other);  // the boss's holder is not read
  // Six flagged chains against five player events: the sixth must not set event 110.
  chains(boss_info::kChainSetSize2, std::vector<uint8_t>(6, 1));
  GlobalVariable.set(kPlayerChainVariable, 3);
  // A release command on the boss's variable: reading it by mistake would leave 105 to 109 unset.
  GlobalVariable.set(kBossChainVariable, 2);
  test::set_global_event(60);
  call_game(&ctx, tiLightBelt2UpdateForMARIBEL_Battle);
  EXPECT_EQ(events(105, 5), (std::vector<int>{105, 106, 107, 108, 109}));
  EXPECT_TRUE(test::global_event_set(60));
  EXPECT_EQ(ends_written(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  GlobalVariable.set(kPlayerChainVariable, 2);
  call_game(&ctx, tiLightBelt2UpdateForMARIBEL_Battle);
  EXPECT_TRUE(events(105, 5).empty());
}

TEST_F(ChainSwitches, AnEndOrHolderInTheKernelsMemoryIsNoRecordAndTheOtherChainsStillFollow) {
  // Chain 1's end is 0 and chain 2's a small number; the kernel's memory below the game is kept.
  mem_write32(kEndTable + 4 * 1, 0);
  // Taking a chain does not look at its end, so events 61 and 62 are still set below; only their
  // copies are skipped.
  mem_write32(kEndTable + 4 * 2, 0x40);
  chains(boss_info::kChainSetSize1, {1, 1, 1, 1});
  GlobalVariable.set(kBossChainVariable, 3);
  call_game(&ctx, tiLightBelt2UpdateForBOSS_Battle);
  EXPECT_EQ(events(60, 10), (std::vector<int>{60, 61, 62, 63}));
  EXPECT_EQ(ends_written(), (std::vector<uint32_t>{0, 3}));
  for (GuestAddr a : {0x0u, 0x40u}) EXPECT_EQ(mem_read64(a) | mem_read64(a + 8), 0u) << a;
  // A holder there is no position to copy: no end is written.
  for (uint32_t k = 0; k < 16; ++k) mem_write_f32(end_vector(k), 0.0f);
  // Plants the values ends_written looks for at the low address, so a copy from there would show
  // up. Events 60 to 63 are still set from the first call.
  mem_write_f32(0x80, 7.0f);
  mem_write_f32(0x8C, 10.0f);
  mem_write32(kInfo + boss_info::kAnchor1, 0x80);
  call_game(&ctx, tiLightBelt2UpdateForBOSS_Battle);
  EXPECT_TRUE(ends_written().empty());
}

TEST_F(ChainSwitches, ReleaseAsksTheGlobalVariableThenClearsAndChecksEveryEventInOrder) {
  test::GameDoubles doubles;
  doubles.stub("ssTrigGetVariable", [](Ctx* c, test::RecordedCall&) { c->set_v0(2); });
  doubles.stub("ssTrigRemoveEvent");
  doubles.stub("ssTrigCheckEvent", 0);
  // Three chains, yet ten removals are expected: a release covers the side's whole event range,
  // not the count.
  chains(boss_info::kChainSetSize1, {1, 1, 1});
  call_game(&ctx, tiLightBelt2UpdateForBOSS_Battle);
  std::vector<std::string> want{"ssTrigGetVariable"};
  for (int i = 0; i < 10; ++i) want.push_back("ssTrigRemoveEvent");
  for (int i = 0; i < 10; ++i) want.push_back("ssTrigCheckEvent");
  // Fatal on mismatch because the checks below index the calls: 0 reads the variable, 1 to 10
  // remove, 11 to 20 check.
  ASSERT_EQ(doubles.names(), want);
  EXPECT_EQ(doubles.calls()[0].args(3), (test::Words{84, 1, 0}));
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(doubles.calls()[1 + i].args(3), (test::Words{60u + i, 1, 0}));
    EXPECT_EQ(doubles.calls()[11 + i].args(3), (test::Words{60u + i, 1, 0}));
  }
}

}  // namespace
}  // namespace gm3::game
