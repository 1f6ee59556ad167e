/*
 * Runs the bosses' mode-choice routines on a battle record laid in guest memory, with their
 * callees replaced by doubles that answer from fixture fields. A test sets those fields and the
 * record's words, then calls choose(), which takes a routine's entry from a guest table and hands
 * back the action byte it wrote. The checks compare that byte, the record's flag word and the
 * recorded calls. Rows of sixteen digits cover one draw value per digit and pin the distance
 * limits. The attack-rate test goes its own way: it calls one fixed address with three cells and
 * reads the bounds back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_calls.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kBoss = 0x00400000;
// The action is one byte at an odd address, so choose() clears and reads it with byte accesses.
constexpr GuestAddr kAction = 0x00410001;
// Both lists follow the order of enum Boss, since the enum value is the index choose() uses.
// Reordering one without the other would run another boss's routine.
constexpr uint32_t kNormalEntries[] = {0x018745E0, 0x01873F80, 0x01873B50, 0x01873760, 0x01872F70, 0x01872A20};
constexpr uint32_t kChainEntries[] = {0x018744A0, 0x01873CE0, 0x01873960, 0x01873220, 0x01872C90, 0x01872890};
// The values 0 to 5 index the two entry lists and go into the record as the mode index. Failure
// messages print a boss as this number.
enum Boss { kBruk, kSeldran, kAxe1, kAxe2, kMergatonM, kOrvane };

// One distance band of one boss, low inclusive and high exclusive. The digit at position r is the
// action expected when the draw of 16 gives r: in "3111111111111111" a draw of 0 gives action 3
// and 1 to 15 give action 1.
struct RowCase {
  Boss boss;
  float low, high;  // the band's lower limit and its upper one (0: no upper limit)
  const char* row;
};

// The approach brain's view: a fixture table, doubles for every callee, tnRand scripted.
class BossChoiceTest : public test::GuestCallTest {
 protected:
  // The doubles capture this and read the fields when they are called, so a test changes an answer
  // by assigning a field, with no new stub.
  void SetUp() override {
    GuestCallTest::SetUp();
    pBossInfo = kBoss;
    Player_BankID = 0;
    for (uint32_t i = 0; i < 6; ++i) {
      // Each table holds one 32-bit entry address per boss, 4 bytes apart; choose() reads them
      // back from the same place.
      mem_write32(kTiSetNormalMode + 4 * i, kNormalEntries[i]);
      mem_write32(kTiSetChainMode + 4 * i, kChainEntries[i]);
    }
    // The argument tells the draws apart: 16 is the row draw and gives r16, another range takes
    // the next value of draws10. An empty queue gives 0 and raises no error, so tests that care
    // about the number of draws compare rand_args() too.
    doubles.stub("tnRand", [this](Ctx* c, test::RecordedCall&) {
      int32_t v = 0;
      if (c->a0() == 16) v = r16;
      else if (!draws10.empty()) v = draws10.front(), draws10.pop_front();
      c->set_v0(static_cast<uint32_t>(v));
    });
    // The count in a set is 0 or 1, which serves directly as the event's state.
    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) { c->set_v0(events.count(c->a0())); });
    // The answer is the same whichever variable is asked for, so a test that cares which one it
    // was must look at the recorded argument.
    doubles.stub("ssTrigGetVariable", [this](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(variable)); });
    doubles.stub("asGetTheArrowLevel", [this](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(arrow_level)); });
    doubles.stub("ssAI_IsDownPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(player_down ? 1 : 0); });
    doubles.stub("ssAI_AXE_IsThrowing", [this](Ctx* c, test::RecordedCall&) { c->set_v0(axe_thrown ? 1 : 0); });
    // The rate goes back in f0 and does not depend on the record asked about; tests check that
    // record through a0.
    doubles.stub("tiCalcHPRate", [this](Ctx* c, test::RecordedCall&) { c->set_f(0, rate); });
  }
  // Runs one choice and returns the action byte. The index is written to both mode fields, so the
  // same call works with either table, and the byte is cleared first so that an earlier result
  // cannot pass for a new one. The flag word is left alone: it carries over from call to call, and
  // a test that compares it must set it beforehand.
  uint8_t choose(GuestAddr table, uint32_t index, float d) {
    mem_write32(kBoss + boss_info::kNormalModeIndex, index);
    mem_write32(kBoss + boss_info::kChainModeIndex, index);
    mem_write8(kAction, 0);
    ctx.set_a0(kAction);
    ctx.set_f(12, d);
    // The entry is read from guest memory: index 3 (kAxe2) comes from table + 12.
    test::call_guest_at(&ctx, mem_read32(table + 4 * index));
    return mem_read8(kAction);
  }
  // Lists the ranges asked of tnRand in call order since the last clear_calls(); {16, 10, 10} is
  // the row draw followed by two further draws.
  std::vector<uint32_t> rand_args() {
    std::vector<uint32_t> out;
    for (const auto& c : doubles.calls_of("tnRand")) out.push_back(c.a[0]);
    return out;
  }
  // Runs the choice for r = 0 to 15 at one distance and joins the actions into a string. The
  // one-character form holds for actions 0 to 9. It leaves r16 at 15, so a later test step that
  // depends on the draw has to set it again.
  std::string row(GuestAddr table, uint32_t index, float d) {
    std::string s;
    for (int32_t r = 0; r < 16; ++r) {
      r16 = r;
      s += static_cast<char>('0' + choose(table, index, d));
    }
    return s;
  }
  // Tries each band at its lower limit and at the largest float below its upper one. As the next
  // band starts at that same limit, a comparison that is off by equality fails one of the two
  // rows.
  void check_rows(GuestAddr table, const std::vector<RowCase>& rows) {
    for (const RowCase& c : rows) {
      EXPECT_EQ(row(table, c.boss, c.low), c.row) << c.boss << " at " << c.low;
      if (c.high > 0) {
        const float below = std::nextafter(c.high, 0.0f);
        EXPECT_EQ(row(table, c.boss, below), c.row) << c.boss << " just below " << c.high;
      }
    }
  }
  uint32_t flags() { return mem_read32(kBoss + boss_info::kFlags); }

  test::GameDoubles doubles;
  // An arrow level of -1 together with an empty event set keeps the veer decision closed, so the
  // row tests need no scripted draws of 10.
  int32_t r16 = 0, variable = 0, arrow_level = -1;
  std::deque<int32_t> draws10;
  std::set<uint32_t> events;
  bool player_down = false, axe_thrown = false;
  float rate = 1.0f;
};

TEST_F(BossChoiceTest, NormalModeRows) {
  // To read a row, take kMergatonM from 100 to 200: draws 0 and 1 give action 2, draws 2 to 6 give
  // 4, and 7 to 15 give 1.
  const std::vector<RowCase> rows = {
      {kMergatonM, 0.0f, 100.0f, "1111111111111111"},   {kMergatonM, 100.0f, 200.0f, "2244444111111111"},
      {kMergatonM, 200.0f, 300.0f, "3224444411111111"}, {kMergatonM, 300.0f, 400.0f, "3224444447111111"},
      {kMergatonM, 400.0f, 800.0f, "3224444444771111"}, {kMergatonM, 800.0f, 1000.0f, "3222444444777111"},
      {kMergatonM, 1000.0f, 0, "3222444447777111"},     {kAxe2, 0.0f, 100.0f, "2222222222222222"},
      {kAxe2, 100.0f, 200.0f, "3332222222244441"},      {kAxe2, 200.0f, 0, "3322222244411111"},
      {kAxe1, 0.0f, 100.0f, "2222222222222222"},        {kAxe1, 100.0f, 200.0f, "3333333222224441"},
      {kAxe1, 200.0f, 1000.0f, "3333333244444411"},     {kAxe1, 1000.0f, 0, "3333334444111111"},
      {kBruk, 0.0f, 200.0f, "1111111111111111"},        {kBruk, 200.0f, 400.0f, "3111111111111111"},
      {kBruk, 400.0f, 600.0f, "3311111111111111"},      {kBruk, 600.0f, 800.0f, "3322222211111111"},
      {kBruk, 800.0f, 1000.0f, "3322222222211111"},     {kBruk, 1000.0f, 0, "3322222222221111"},
  };
  check_rows(kTiSetNormalMode, rows);
  // SELDRAN has two sets of rows, chosen by the hit-point rate. At 200.0 with r = 2 the first
  // gives action 1 and the second gives 4.
  const std::vector<RowCase> healthy = {
      {kSeldran, 0.0f, 100.0f, "1111111111111111"},    {kSeldran, 100.0f, 200.0f, "4111111111111111"},
      {kSeldran, 200.0f, 300.0f, "3411111111111111"},  {kSeldran, 300.0f, 400.0f, "3441111111111111"},
      {kSeldran, 400.0f, 600.0f, "3324411111111111"},  {kSeldran, 600.0f, 800.0f, "3322244111111111"},
      {kSeldran, 800.0f, 1000.0f, "3322222441111111"}, {kSeldran, 1000.0f, 0, "3322222222441111"},
  };
  const std::vector<RowCase> wounded = {
      {kSeldran, 0.0f, 100.0f, "1111111111111111"},    {kSeldran, 100.0f, 200.0f, "4111111111111111"},
      {kSeldran, 200.0f, 300.0f, "3441111111111111"},  {kSeldran, 300.0f, 400.0f, "3244111111111111"},
      {kSeldran, 400.0f, 600.0f, "3322224411111111"},  {kSeldran, 600.0f, 800.0f, "3322222244111111"},
      {kSeldran, 800.0f, 1000.0f, "3322222222441111"}, {kSeldran, 1000.0f, 0, "3322222222224411"},
  };
  // A rate a hair above one half must still use the first set, while exactly 0.5 belongs to the
  // second.
  rate = 0.5000001f;
  check_rows(kTiSetNormalMode, healthy);
  rate = 0.5f;
  check_rows(kTiSetNormalMode, wounded);
  // Rows that ignore r still draw once; SELDRAN asks the rate of slot 3 after the draw.
  doubles.clear_calls();
  choose(kTiSetNormalMode, kSeldran, 50.0f);
  // The full list of names also shows that this boss asks for no event, arrow level or axe state
  // in this mode.
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"tnRand", "tiCalcHPRate"}));
  EXPECT_EQ(doubles.calls_of("tiCalcHPRate")[0].a[0], character::record(3));
  // A corrupt distance fails every limit: the farthest band.
  EXPECT_EQ(row(kTiSetNormalMode, kMergatonM, std::nanf("")), "3222444447777111");
}

TEST_F(BossChoiceTest, ChainModeRows) {
  // The fixture's defaults matter here: variable 3 reads 0 and no axe is out, so the 6s of
  // MERGATON_M and AXE1 stay instead of being turned into 1.
  const std::vector<RowCase> rows = {
      {kMergatonM, 0.0f, 100.0f, "1111111111111111"},   {kMergatonM, 100.0f, 200.0f, "6222224441111111"},
      {kMergatonM, 200.0f, 300.0f, "6222255544471111"}, {kMergatonM, 300.0f, 600.0f, "6222557774441111"},
      {kMergatonM, 600.0f, 800.0f, "6222555777444111"}, {kMergatonM, 800.0f, 0, "6222555777744411"},
      {kAxe1, 0.0f, 100.0f, "2222222222222222"},        {kAxe1, 100.0f, 200.0f, "3333333322222241"},
      {kAxe1, 200.0f, 1000.0f, "3333333322444411"},     {kAxe1, 1000.0f, 0, "3333333366444411"},
      {kSeldran, 0.0f, 100.0f, "1111111111111111"},     {kSeldran, 100.0f, 200.0f, "5555551111111111"},
      {kSeldran, 200.0f, 300.0f, "5555552111111111"},   {kSeldran, 300.0f, 600.0f, "5555552241111111"},
      {kSeldran, 600.0f, 0, "5555552224411111"},        {kBruk, 0.0f, 600.0f, "5555111111111111"},
      {kBruk, 600.0f, 800.0f, "5555552222211111"},      {kBruk, 800.0f, 1000.0f, "5555555522222221"},
      {kBruk, 1000.0f, 0, "5555555555222111"},
  };
  check_rows(kTiSetChainMode, rows);
  // AXE2 has two sets of rows in chain mode, picked by the record's kBreakFreeCut word: 2 and
  // above use this one, 1 and below use table_b.
  const std::vector<RowCase> table_a = {
      {kAxe2, 0.0f, 100.0f, "2222222222222222"},   {kAxe2, 100.0f, 200.0f, "2222222222224411"},
      {kAxe2, 200.0f, 300.0f, "2222222244111111"}, {kAxe2, 300.0f, 400.0f, "2222224411111111"},
      {kAxe2, 400.0f, 600.0f, "6222224411111111"}, {kAxe2, 600.0f, 0, "6622224411111111"},
  };
  const std::vector<RowCase> table_b = {
      {kAxe2, 0.0f, 100.0f, "5555222222222222"},   {kAxe2, 100.0f, 200.0f, "5555552222222222"},
      {kAxe2, 200.0f, 300.0f, "5555555522222241"}, {kAxe2, 300.0f, 400.0f, "5555555555222241"},
      {kAxe2, 400.0f, 600.0f, "5555555555552241"}, {kAxe2, 600.0f, 0, "5555555555556641"},
  };
  for (int32_t cut : {2, 7}) {
    mem_write32(kBoss + boss_info::kBreakFreeCut, static_cast<uint32_t>(cut));
    check_rows(kTiSetChainMode, table_a);
  }
  // The value -1 must fall on the low side with 0 and 1, so the word is compared as signed; read
  // as unsigned it would be the largest value and pick table_a.
  for (int32_t cut : {1, 0, -1}) {
    mem_write32(kBoss + boss_info::kBreakFreeCut, static_cast<uint32_t>(cut));
    check_rows(kTiSetChainMode, table_b);
  }
}

// The veer decision lives in bits 28 and 29 of the flag word. It needs event 11, an arrow level of
// at least 2 and a fitting action; if one is lacking, both bits are cleared and no draw of 10 is
// made. The first draw decides bit 28: 5 sets it, 6 clears both bits. The second can set bit 29 (4
// does) or leave it as it was (7 does).
TEST_F(BossChoiceTest, VeerDecision) {
  struct Case {
    const char* what;
    bool event11;
    int32_t level;
    float d;  // AXE2 normal: 50 gives 2, 150 with r 0 gives 3
    uint32_t flags_before;
    std::deque<int32_t> draws;
    uint32_t flags_after;
    std::vector<uint32_t> rands;
  };
  constexpr uint32_t k28 = 0x10000000, k29 = 0x20000000;
  // In "first draw 6" the low bit set beforehand must survive, so the routine may clear its own
  // two bits but not the rest of the word.
  const Case cases[] = {
      {"both set", true, 2, 50.0f, 0, {5, 4}, k28 | k29, {16, 10, 10}},
      {"29 kept set", true, 3, 50.0f, k29, {5, 7}, k28 | k29, {16, 10, 10}},
      {"29 kept clear", true, 2, 50.0f, 0, {5, 7}, k28, {16, 10, 10}},
      {"first draw 6", true, 2, 50.0f, k28 | k29 | 1, {6}, 1, {16, 10}},
      {"level 1", true, 1, 50.0f, k28 | k29, {}, 0, {16}},
      {"no arrow", true, -1, 50.0f, k28, {}, 0, {16}},
      {"event 11 clear", false, 2, 50.0f, k29, {}, 0, {16}},
      {"action 3", true, 2, 150.0f, k28, {}, 0, {16}},
  };
  for (const Case& c : cases) {
    doubles.clear_calls();
    events = c.event11 ? std::set<uint32_t>{11} : std::set<uint32_t>{};
    arrow_level = c.level;
    draws10 = c.draws;
    r16 = 0;
    mem_write32(kBoss + boss_info::kFlags, c.flags_before);
    choose(kTiSetNormalMode, kAxe2, c.d);
    EXPECT_EQ(flags(), c.flags_after) << c.what;
    // The draws are compared as well as the flags, because an extra or missing draw would shift
    // the random sequence for whatever draws next.
    EXPECT_EQ(rand_args(), c.rands) << c.what;
  }
  // The player-down correction comes first: the veer test sees action 1.
  doubles.clear_calls();
  events = {11};
  arrow_level = 2;
  player_down = true;
  draws10 = {0, 0};
  // AXE2 at 50.0 would choose 2; the player lying down turns it into 1. The flag word is still 0
  // from the last case, so both bits checked next come from this call.
  EXPECT_EQ(choose(kTiSetNormalMode, kAxe2, 50.0f), 1);
  EXPECT_EQ(flags(), k28 | k29);
  // BRUK and ORVANE veer as well; AXE1 does not.
  player_down = false;
  for (auto [boss, veers] : {std::pair{kBruk, true}, {kOrvane, true}, {kAxe1, false}, {kMergatonM, false}}) {
    mem_write32(kBoss + boss_info::kFlags, 0);
    // The queue is refilled for each boss, since a boss that does not veer leaves its values
    // unused.
    draws10 = {0, 0};
    r16 = 5;
    choose(kTiSetNormalMode, boss, 50.0f);
    EXPECT_EQ(flags(), veers ? k28 | k29 : 0u) << boss;
  }
}

// ORVANE's action in normal mode hangs on variable 82. With 14 or 4 it is 8, whatever the distance
// or the draw; with 5 or 0 the distance and r decide. Bit 23 is a second result, steered by the
// countdown, the chains on the player, a draw of 10 and events 1372 and 73.
TEST_F(BossChoiceTest, OrvaneNormalMode) {
  struct Case {
    const char* what;
    int32_t var82;
    uint8_t player_chains;
    int32_t countdown;
    std::set<uint32_t> events;
    std::deque<int32_t> draws;
    uint32_t flags_before;
    float d;
    int32_t r;
    uint8_t action;
    bool bit23;
    std::vector<uint32_t> asked;  // events asked after the draw
  };
  // The first two cases enclose the countdown limit: 1499 can set bit 23, 1500 cannot. With chains
  // attached the countdown of 9999 no longer blocks it, and a draw of 1 sets the bit where 2 does
  // not.
  const Case cases[] = {
      {"14, +212 1499", 14, 0, 1499, {}, {}, 0, 5000.0f, 0, 8, true, {1372, 73, 11}},
      {"4, +212 1500", 4, 0, 1500, {}, {}, 0, 5000.0f, 0, 8, false, {11}},
      {"1372 set: 73 not asked", 14, 0, 0, {1372}, {}, 0, 50.0f, 0, 8, false, {1372, 11}},
      {"73 set", 14, 0, 0, {73}, {}, 0, 50.0f, 0, 8, false, {1372, 73, 11}},
      {"chains: draw 1", 4, 2, 9999, {}, {1}, 0, 50.0f, 0, 8, true, {1372, 11}},
      {"chains: draw 2", 4, 2, 0, {}, {2}, 0, 50.0f, 0, 8, false, {11}},
      {"var 5, bit 8, d 150", 5, 0, 0, {}, {}, 0x100, 150.0f, 0, 1, false, {11}},
      {"var 5, d 150", 5, 0, 0, {}, {}, 0, 150.0f, 0, 3, false, {11}},
      {"var 5, d 150, r 1", 5, 0, 0, {}, {}, 0, 150.0f, 1, 1, false, {11}},
      {"var 0, d 100 within", 0, 0, 0, {}, {}, 0, 100.0f, 0, 1, false, {11}},
  };
  for (const Case& c : cases) {
    doubles.clear_calls();
    variable = c.var82;
    events = c.events;
    draws10 = c.draws;
    r16 = c.r;
    mem_write8(kBoss + boss_info::kChainsAttached2, c.player_chains);
    mem_write32(kBoss + boss_info::kCountdown, static_cast<uint32_t>(c.countdown));
    // Bits 28 and 29 start set, so a choice of 8 has to clear them and cannot pass by leaving them
    // alone.
    mem_write32(kBoss + boss_info::kFlags, c.flags_before | 0x30000000);
    EXPECT_EQ(choose(kTiSetNormalMode, kOrvane, c.d), c.action) << c.what;
    EXPECT_EQ((flags() & 0x800000) != 0, c.bit23) << c.what;
    if (c.action == 8) EXPECT_EQ(flags() & 0x30000000, 0u) << c.what;  // 8 never veers
    std::vector<uint32_t> asked;
    for (const auto& call : doubles.calls_of("ssTrigCheckEvent")) asked.push_back(call.a[0]);
    // Order and number both count: once event 1372 is set, 73 must not be asked. The closing 11 is
    // the veer decision's question, asked for action 8 too.
    EXPECT_EQ(asked, c.asked) << c.what;
    // The row draw comes first even when variable 82 makes its value irrelevant.
    EXPECT_EQ(doubles.names().front(), "tnRand") << c.what;
    EXPECT_EQ(doubles.calls_of("ssTrigGetVariable").at(0).a[0], 82u);
  }
}

TEST_F(BossChoiceTest, ChainModeRulesOfTheirOwn) {
  // ORVANE by its hit-point rate, bits 1 and 12.
  struct Orvane {
    const char* what;
    float rate;
    uint32_t flags_before;
    std::deque<int32_t> draws;
    int32_t r;
    float d;
    uint8_t action;
    uint32_t flags_after;
    std::vector<uint32_t> rands;
  };
  // At a rate of 0.5 a draw of 10 below 5 sets bit 12 and forces action 6; otherwise r below 2
  // still gives 6. Once bit 12 is set the roll is skipped. With bit 1 set the last case still
  // rolls and sets bit 12, yet ends in action 1.
  const Orvane orvane[] = {
      {"0.5, roll 4", 0.5f, 0, {4}, 9, 500.0f, 6, 0x1000, {16, 10}},
      {"0.5, roll 5, r 1", 0.5f, 0, {5}, 1, 500.0f, 6, 0, {16, 10}},
      {"0.5, roll 5, r 2", 0.5f, 0, {5}, 2, 500.0f, 1, 0, {16, 10}},
      {"0.5, bit 12 set, r 0", 0.5f, 0x1000, {}, 0, 500.0f, 6, 0x1000, {16}},
      {"0.75", 0.75f, 0, {}, 0, 500.0f, 1, 0, {16}},
      {"fresh within 200", 0.9f, 0, {}, 0, 200.0f, 1, 0, {16}},
      {"fresh beyond, r 0", 0.9f, 0, {}, 0, 200.5f, 3, 0, {16}},
      {"bit 1 after the roll", 0.2f, 0x2, {0}, 5, 500.0f, 1, 0x1002, {16, 10}},
  };
  for (const Orvane& c : orvane) {
    doubles.clear_calls();
    rate = c.rate;
    draws10 = c.draws;
    r16 = c.r;
    mem_write32(kBoss + boss_info::kFlags, c.flags_before);
    EXPECT_EQ(choose(kTiSetChainMode, kOrvane, c.d), c.action) << c.what;
    EXPECT_EQ(flags(), c.flags_after) << c.what;
    EXPECT_EQ(rand_args(), c.rands) << c.what;
    EXPECT_EQ(doubles.calls_of("tiCalcHPRate").at(0).a[0], character::record(32));
  }
  // MERGATON_M reads variable 3 only for action 6.
  for (auto [var3, action] : {std::pair{5, 1}, {4, 6}, {-3, 6}, {9, 1}}) {
    doubles.clear_calls();
    variable = var3;
    r16 = 0;
    // The row gives 6 here for r = 0. It stays for a variable of 4 or less, negative values
    // included, and becomes 1 from 5 on.
    EXPECT_EQ(choose(kTiSetChainMode, kMergatonM, 150.0f), action) << var3;
    EXPECT_EQ(doubles.calls_of("ssTrigGetVariable").size(), 1u);
  }
  doubles.clear_calls();
  r16 = 1;
  EXPECT_EQ(choose(kTiSetChainMode, kMergatonM, 150.0f), 2);
  EXPECT_TRUE(doubles.calls_of("ssTrigGetVariable").empty());
  // AXE2: 6 with the axe out becomes 1, and the veer test sees 1.
  mem_write32(kBoss + boss_info::kBreakFreeCut, 0);
  mem_write8(kBoss + boss_info::kSlot, 4);
  axe_thrown = true;
  events = {11};
  arrow_level = 2;
  draws10 = {0, 9};
  // With the cut at 0, the row from 600.0 up has its 6 at draws 12 and 13.
  r16 = 12;
  EXPECT_EQ(choose(kTiSetChainMode, kAxe2, 700.0f), 1);
  EXPECT_EQ(doubles.calls_of("ssAI_AXE_IsThrowing").back().a[0], character::record(4));
  // The second scripted draw, 9, leaves bit 29 as it was, so just bit 28 is compared.
  EXPECT_EQ(flags() & 0x10000000, 0x10000000u);
  // AXE1: both corrections, no veer.
  axe_thrown = true;
  // Event 11 and arrow level 2 are still in force from the AXE2 step. Both bits start set and must
  // remain so, which shows that AXE1 neither sets nor clears them.
  mem_write32(kBoss + boss_info::kFlags, 0x30000000);
  r16 = 8;
  EXPECT_EQ(choose(kTiSetChainMode, kAxe1, 1000.0f), 1);
  player_down = true;
  EXPECT_EQ(choose(kTiSetChainMode, kAxe1, 50.0f), 1);
  EXPECT_EQ(flags(), 0x30000000u);
  // A boss slot past the records: the axe counts as not thrown.
  mem_write8(kBoss + boss_info::kSlot, 35);
  doubles.clear_calls();
  r16 = 8;
  // The axe is still marked as out, so the 6 survives because the question is never put. The
  // player is down as well, but that changes action 2, not 6.
  EXPECT_EQ(choose(kTiSetChainMode, kAxe1, 1000.0f), 6);
  EXPECT_TRUE(doubles.calls_of("ssAI_AXE_IsThrowing").empty());
}

// Checks the three bounds by distance band, condition and hit-point rate. For 350.0 with 200 of
// 1000 points and one chain, the band is the third, the chains choose the condition and the rate
// of 0.2 the low row, which gives {1, 7, 12}.
TEST_F(BossChoiceTest, OrvaneAttackRates) {
  constexpr GuestAddr kCells = 0x00420000;
  struct Case {
    float d;
    int32_t hp, max;
    uint8_t chains;
    uint32_t flags;
    std::vector<int32_t> bounds;
  };
  // The values sit on the limits: 750 of 1000 is no longer fresh while 751 is, and 250 is low
  // while 251 is not. 0xFFFFFEFF has each flag but bit 8 and must count as plain. With both chains
  // and bit 8, the chains win: {0, 6, 12}, not {0, 5, 10}.
  const Case cases[] = {
      {199.9f, 1000, 1000, 0, 0, {8, 11, 0}},     {200.0f, 750, 1000, 0, 0, {4, 7, 9}},
      {200.0f, 751, 1000, 0, 0, {6, 9, 0}},       {350.0f, 500, 1000, 1, 0, {1, 6, 11}},
      {350.0f, 200, 1000, 1, 0, {1, 7, 12}},      {400.0f, 1000, 1000, 3, 0, {0, 9, 9}},
      {250.0f, 500, 1000, 0, 0xFFFFFEFF, {4, 7, 9}}, {250.0f, 500, 1000, 0, 0x100, {2, 7, 12}},
      {500.0f, 5, 0, 0, 0, {0, 5, 0}},            {-5.0f, 100, 1000, 0, 0, {8, 11, 0}},
      {300.0f, 250, 1000, 1, 0, {1, 7, 12}},      {300.0f, 251, 1000, 1, 0, {1, 6, 11}},
      {500.0f, 250, 1000, 2, 0x100, {0, 6, 12}},  {100.0f, 250, 1000, 0, 0x100, {8, 13, 0}},
  };
  // Takes the place of the fixture's fixed rate, so that the expected bounds follow from the
  // points written for each case.
  doubles.stub("tiCalcHPRate", [](Ctx* c, test::RecordedCall&) {
    // The rate of the record asked about, as the real one gives it.
    const GuestAddr r = c->a0();
    c->set_f(0, ps2_div(static_cast<float>(static_cast<int32_t>(mem_read32(r + character::kHp))),
                        static_cast<float>(static_cast<int32_t>(mem_read32(r + character::kMaxHp)))));
  });
  for (const Case& c : cases) {
    doubles.clear_calls();
    mem_write32(character::record(32) + character::kHp, static_cast<uint32_t>(c.hp));
    mem_write32(character::record(32) + character::kMaxHp, static_cast<uint32_t>(c.max));
    mem_write8(kBoss + boss_info::kChainsAttached1, c.chains);
    mem_write32(kBoss + boss_info::kFlags, c.flags);
    // Zero is a real bound, so the cells start from a value that is not in the table; a cell left
    // unwritten then shows up.
    for (uint32_t k = 0; k < 3; ++k) mem_write32(kCells + 4 * k, 0xDEAD);
    ctx.set_a0(kCells);
    ctx.set_a1(kCells + 4);
    ctx.set_a2(kCells + 8);
    ctx.set_f(12, c.d);
    call_guest(&ctx, 0x01874A70);
    std::vector<int32_t> got;
    for (uint32_t k = 0; k < 3; ++k) got.push_back(static_cast<int32_t>(mem_read32(kCells + 4 * k)));
    EXPECT_EQ(got, c.bounds) << c.d << " " << c.hp << "/" << c.max << " chains " << int(c.chains);
    EXPECT_EQ(doubles.names(), std::vector<std::string>{"tiCalcHPRate"});
    EXPECT_EQ(doubles.calls()[0].a[0], character::record(32));
  }
}

// With a player number that names no character record no player lies on the ground: the
// AXE bosses' action 2 stays and nobody is asked.
TEST_F(BossChoiceTest, APlayerNumberOfNoRecordIsNotDown) {
  player_down = true;
  r16 = 8;  // action 2 in every row below 100.0
  for (GuestAddr table : {kTiSetNormalMode, kTiSetChainMode}) {
    for (Boss boss : {kAxe1, kAxe2}) {
      // Values on both sides of the valid range, including the extremes of a signed word, where an
      // unchecked index would wrap when scaled to an address.
      for (int32_t n : {-1, static_cast<int32_t>(character::kCount), 40, 0x7FFFFFFF, INT32_MIN}) {
        SCOPED_TRACE(testing::Message() << (table == kTiSetNormalMode ? "normal " : "chain ") << boss << " player "
                                        << n);
        Player_BankID = n;
        doubles.clear_calls();
        EXPECT_EQ(choose(table, boss, 50.0f), 2);
        // player_down is set, so asking would have turned 2 into 1; the empty list shows that the
        // number is checked before the call.
        EXPECT_TRUE(doubles.calls_of("ssAI_IsDownPlaying").empty());
      }
    }
  }
}

}  // namespace
}  // namespace gm3::game
