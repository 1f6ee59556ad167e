/*
 * Steps the auto-load one frame call at a time over doubles of the card checks, and pins down in
 * which call, on which port and in which state things happen. The fixture holds one Card per port;
 * a double answers from the port that mcSlot_ID names at that moment, and the check doubles also
 * log the current call number. A test sets up the ports, calls init, which restarts the count, and
 * then steps to the end or to the question. Tests that make several whole runs call fresh before
 * each, because guest globals and recorded calls carry over.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/memcard_saves/card_image.h"
#include "game/memcard_saves/card_menus.h"
#include "game/memcard_saves/guards.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

// mc_header is pointed here, so the tag that check_card reads after a load comes from memory the
// test has written.
constexpr GuestAddr kSystem = 0x01000020;

// What the card in one port answers to the checks (the check functions' results).
struct Card {
  int32_t check = 0;      // mc_check, mc_check2, mc_check3: 0 = a usable card
  int32_t formatted = 1;  // mc_formatcheck
  int32_t load = 0;       // mc_load_new: 0 = the data file was read
  int32_t full = 0;       // mc_free_area: non-zero = too little room
  bool damaged = false;   // the system block's damage flag after the read
};
// The non-zero check ends check_card at its first test, so the other answers are not asked for
// while the port is being checked.
Card no_card() { return {1, 1, 1, 0, false}; }

// The auto-load over doubles of the card checks, counting its calls; the doubles answer for
// the port mcSlot_ID names, and the trigger state is the real one.
class AutoLoadTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    answer("mc_check", &Card::check);
    answer("mc_check2", &Card::check);
    answer("mc_check3", &Card::check);
    answer("mc_formatcheck", &Card::formatted);
    answer("mc_free_area", &Card::full);
    // The damage flag is set anew by each read and so follows the port under test. The tag is not
    // touched: it stays as fresh or the test wrote it, the same for both ports.
    doubles.stub("mc_load_new", [this](Ctx* c, test::RecordedCall&) {
      const Card& card = here();
      mc_broke_data.set(kBrokeSystem, card.damaged ? 1 : 0);
      c->set_v0(static_cast<uint32_t>(card.load));
    });
    doubles.stub("mc_alloc", [](Ctx*, test::RecordedCall&) { alloc_flag = 1; });
    doubles.stub("mc_free", [](Ctx*, test::RecordedCall&) { alloc_flag = 0; });
    for (const char* name : {"system_data_load_set", "mc_save_system_init"}) doubles.stub(name, 0u);
    fresh();
  }
  // Good cards in both ports, the title words stale and no calls seen.
  void fresh() {
    // A guard that has already fired would keep its message out of the next run's log.
    memcard::reset_guards_for_tests();
    ports[0] = ports[1] = Card{};
    doubles.clear_calls();
    checks.clear();
    for (uint32_t p = 0; p < 2; ++p) SlotErr.set(p, 0);
    FadeOutCounter = 0;
    alloc_flag = 0;
    mc_header = kSystem;
    mem_write32(kSystem + system_block::kTag, system_block::kWrittenTag);
    mc_broke_data.set(kBrokeSystem, 0);
    // The 9s here and the 5 in variable 76 are values the auto-load does not write to these words,
    // so a word it set can be told from one it left alone.
    LOAD_SLOT_NUM = 9;
    TITLE_SELECT_NUM = 9;
    TITLE_CANCEL_FLAG = 9;
    GlobalVariable.set(76, 5);
    // Events 15 (byte 1, bit 7) and 16 (byte 2, bit 0) both start set, so that a removal shows.
    GlobalEventFlag.set(1, 0xFF);  // flags 8 to 15
    GlobalEventFlag.set(2, 0xFF);  // flags 16 to 23
    mcFile_ID = 3;
    mcAccess_ID = 2;
  }

  // Any port but 1 reads as port 0, which keeps the index in range when mcSlot_ID is -1.
  const Card& here() const { return ports[mcSlot_ID.get() == 1 ? 1 : 0]; }
  void answer(const char* name, int32_t Card::*field) {
    const std::string shown = name;
    doubles.stub(name, [this, shown, field](Ctx* c, test::RecordedCall&) {
      // The field is read when the check runs, not when the double is set up, so a card changed
      // between two steps is seen by the next poll.
      checks.push_back({calls, shown, mcSlot_ID.get()});
      c->set_v0(static_cast<uint32_t>(here().*field));
    });
  }

  void init() {
    call_game(&ctx, MemorycardAutoLoadInit);
    EXPECT_EQ(ctx.sp(), kStackTop);
    calls = 0;
  }
  // One call; its result.
  uint32_t step(int32_t answer_given = 0) {
    // Counted before the call, so checks made inside it carry its number and the first frame after
    // init is call 1.
    ++calls;
    ctx.set_a0(static_cast<uint32_t>(answer_given));
    call_game(&ctx, MemorycardAutoLoad);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  // Calls until one returns 1 (at most `limit`); the number of that call, 0 when none did.
  int run_to_end(int limit = 1000) {
    for (int i = 0; i < limit; ++i)
      if (step() == 1) return calls;
    return 0;
  }
  // The calls in which `name` checked `port`.
  std::vector<int> checked(const std::string& name, int32_t port) const {
    std::vector<int> out;
    for (const Check& c : checks)
      if (c.name == name && c.port == port) out.push_back(c.call);
    return out;
  }
  // The checks `name` made after call `since`: the calls (counted from it) and the ports.
  std::pair<std::vector<int>, std::vector<int32_t>> polls(const std::string& name, int since) const {
    std::pair<std::vector<int>, std::vector<int32_t>> out;
    for (const Check& k : checks)
      if (k.name == name && k.call > since) {
        out.first.push_back(k.call - since);
        out.second.push_back(k.port);
      }
    return out;
  }
  // From the init through both failed checks to the question to the player (state 101).
  void reach_the_question() {
    init();
    // 32 calls reach the check of port 0 and 33 more that of port 1; the last two are states 10
    // and 100. This works only when the pair of results has a message, as otherwise state 100
    // leads to 102.
    for (int i = 0; i < 32 + 33 + 2; ++i) step();
    ASSERT_EQ(mcMain_ID.get(), 101);
  }
  size_t count(const char* name) const { return doubles.calls_of(name).size(); }
  static bool flag(uint32_t n) { return (GlobalEventFlag.get(n >> 3) >> (n & 7)) & 1; }

  struct Check {
    int call;
    std::string name;
    int32_t port;
  };
  test::GameDoubles doubles;
  Card ports[2];
  int calls = 0;
  std::vector<Check> checks;
};

TEST_F(AutoLoadTest, InitClearsTheTitleWordsAndKeepsSlotErr) {
  SlotErr.set(1, 5);
  init();
  EXPECT_EQ(count("mc_alloc"), 1u);
  EXPECT_EQ(mcMain_ID.get(), 0);
  EXPECT_EQ(mcSlot_ID.get(), 0);
  EXPECT_EQ(mcErr_ID.get(), 1);
  EXPECT_EQ(DrawWaitCounter.get(), 30);
  EXPECT_EQ(GlobalVariable.get(76), 0);
  EXPECT_FALSE(flag(16));
  EXPECT_TRUE(flag(15));
  EXPECT_EQ(TITLE_SELECT_NUM.get(), 0);
  EXPECT_EQ(TITLE_CANCEL_FLAG.get(), 0);
  EXPECT_EQ(SlotErr.get(1), 5);
}

TEST_F(AutoLoadTest, GoodCardInPort0LoadsOnThe32ndCallAndEnds93CallsLater) {
  init();
  // Calls 1 to 30 count DrawWaitCounter down, call 31 finds it 0 and call 32 checks the card. The
  // 93 are states 150 and 160, then 90 calls of countdown and the one that finds 0 and enters
  // state 200.
  EXPECT_EQ(run_to_end(), 32 + 93);
  EXPECT_EQ(checked("mc_check", 0), std::vector<int>{32});
  ASSERT_EQ(doubles.calls_of("system_data_load_set").size(), 1u);
  EXPECT_EQ(doubles.calls_of("system_data_load_set")[0].a[0], 1u);
  EXPECT_EQ(mcErr_ID.get(), 7);
  EXPECT_EQ(mcMain_ID.get(), 200);
  EXPECT_EQ(GlobalVariable.get(76), 1);
  EXPECT_FALSE(flag(15));
  EXPECT_EQ(LOAD_SLOT_NUM.get(), 0);
  EXPECT_EQ(TITLE_SELECT_NUM.get(), 1);
  EXPECT_EQ(SlotErr.get(0), 5);
  EXPECT_EQ(count("mc_free"), 1u);
  EXPECT_EQ(count("mc_save_system_init"), 0u);

  // One call more resets the five ids; later calls do nothing.
  EXPECT_EQ(step(), 0u);
  // State 200 lasts for one return only: this call sets mcMain_ID to -1 before the end is tested,
  // so the result is 0 and mc_free is not called again.
  for (const auto& id : {mcMain_ID, mcSlot_ID, mcFile_ID, mcErr_ID, mcAccess_ID}) EXPECT_EQ(id.get(), -1);
  // A value other than -1 shows whether the ids are still being written; the answer 3 has no
  // effect outside state 101.
  mcFile_ID = 4;
  EXPECT_EQ(step(3), 0u);
  EXPECT_EQ(mcFile_ID.get(), 4);
  EXPECT_EQ(count("mc_free"), 1u);
}

TEST_F(AutoLoadTest, EmptyPort0ThenGoodPort1IsChecked33CallsLater) {
  ports[0] = no_card();
  init();
  const int end = run_to_end();
  EXPECT_EQ(checked("mc_check", 0), std::vector<int>{32});
  // The 33 calls are state 10, 30 of countdown, the one that finds 0, and the check itself.
  EXPECT_EQ(checked("mc_check", 1), std::vector<int>{32 + 33});
  EXPECT_EQ(end, 32 + 33 + 93);
  EXPECT_EQ(mcErr_ID.get(), 8);
  EXPECT_TRUE(flag(15));
  EXPECT_EQ(LOAD_SLOT_NUM.get(), 1);
  EXPECT_EQ((std::vector<int32_t>{SlotErr.get(0), SlotErr.get(1)}), (std::vector<int32_t>{1, 5}));
}

TEST_F(AutoLoadTest, AStale5InPort1MakesTheLoadReportPort1) {
  // Port 0 loads and records 5 as well. The step after it looks at both words, port 1 last, so the
  // old 5 overrides the message, the slot number and event 15.
  SlotErr.set(1, 5);
  init();
  run_to_end();
  EXPECT_EQ(mcErr_ID.get(), 8);
  EXPECT_EQ(LOAD_SLOT_NUM.get(), 1);
  EXPECT_TRUE(flag(15));
}

TEST_F(AutoLoadTest, CardsThatGiveNoFileEndByKeepingTheOptionsWithoutAMessage) {
  // An unformatted card records 4, and the second look at the port leaves that in place. A card
  // with room but no file passes the free check, so the 0 written when its check began remains.
  // None of these pairs has a message in state 100.
  struct Case {
    const char* what;
    Card p0, p1;
    int32_t err0, err1;
  } cases[] = {
      {"unformatted, none", {0, 0, 1, 0, false}, no_card(), 4, 1},
      {"room for a file, none", {0, 1, 1, 0, false}, no_card(), 0, 1},
      {"room for a file twice", {0, 1, 1, 0, false}, {0, 1, 1, 0, false}, 0, 0},
  };
  for (const Case& c : cases) {
    fresh();
    ports[0] = c.p0;
    ports[1] = c.p1;
    init();
    EXPECT_EQ(run_to_end(), 32 + 33 + 3) << c.what;  // 10, 100, 102 after the second check
    EXPECT_EQ(SlotErr.get(0), c.err0) << c.what;
    EXPECT_EQ(SlotErr.get(1), c.err1) << c.what;
    // Still the message set on turning to port 1, as no later state of these runs writes another.
    EXPECT_EQ(mcErr_ID.get(), 2) << c.what;
    EXPECT_EQ(count("mc_save_system_init"), 1u) << c.what;
    EXPECT_EQ(count("system_data_load_set"), 0u) << c.what;
    EXPECT_EQ(TITLE_SELECT_NUM.get(), 0) << c.what;
  }
}

TEST_F(AutoLoadTest, DamagedDataIsReportedAndNothingOfItApplied) {
  // The first row is refused for its damage flag, the second for its tag alone.
  struct Case {
    bool damaged;
    uint32_t tag;
  } cases[] = {{true, 3}, {false, 2}};
  for (const Case& c : cases) {
    fresh();
    ports[0].damaged = c.damaged;
    mem_write32(kSystem + system_block::kTag, c.tag);
    init();
    EXPECT_EQ(run_to_end(), 32 + 93);
    EXPECT_EQ(mcErr_ID.get(), 9);
    EXPECT_EQ(SlotErr.get(0), 2);
    EXPECT_EQ(count("system_data_load_set"), 0u);
    EXPECT_EQ(count("mc_save_system_init"), 0u);
    EXPECT_EQ(GlobalVariable.get(76), 0);
  }
}

TEST_F(AutoLoadTest, FullCardsAskThePlayerAndPollTheFullPort) {
  struct Case {
    Card p0, p1;
    int32_t message;
    std::vector<int32_t> polled;  // the ports of the first four polls
  } cases[] = {
      {{0, 1, 1, 1, false}, no_card(), 4, {0, 0, 0, 0}},
      {no_card(), {0, 1, 1, 1, false}, 5, {1, 1, 1, 1}},
      {{0, 1, 1, 1, false}, {0, 1, 1, 1, false}, 6, {0, 0, 0, 0}},  // turned each call
  };
  for (const Case& c : cases) {
    fresh();
    ports[0] = c.p0;
    ports[1] = c.p1;
    reach_the_question();
    EXPECT_EQ(mcErr_ID.get(), c.message);
    // State 100 clears this counter only for the no-card message; at 0 it makes the very next call
    // poll.
    FadeOutCounter = 0;
    const int asked = calls;
    for (int i = 0; i < 16; ++i) step();
    const auto [when, polled] = polls("mc_check2", asked);
    EXPECT_EQ(polled, c.polled) << c.message;
    // A poll reloads the counter with 3, three calls bring it down to 0 and the fourth polls
    // again. With both cards full the port turns in every call, so polls four calls apart fall on
    // the same port.
    EXPECT_EQ(when, (std::vector<int>{1, 5, 9, 13})) << c.message;
    EXPECT_EQ(mcMain_ID.get(), 101);
    // The full card taken out: checked again from port 0.
    ports[c.polled.back()] = no_card();
    FadeOutCounter = 0;
    step();
    // Here a non-zero mc_check2 starts the new check, while the no-card poll waits for a zero from
    // mc_check3.
    EXPECT_EQ(mcMain_ID.get(), 103) << c.message;
    step();
    EXPECT_EQ(mcMain_ID.get(), 0);
    EXPECT_EQ(mcSlot_ID.get(), 0);
    EXPECT_EQ(mcErr_ID.get(), 1);
  }
}

TEST_F(AutoLoadTest, NoCardsWaitPollingThePortsInTurnEveryFourthCall) {
  ports[0] = no_card();
  ports[1] = no_card();
  reach_the_question();
  EXPECT_EQ(mcErr_ID.get(), 3);
  EXPECT_EQ(FadeOutCounter.get(), 0);
  const int asked = calls;
  for (int i = 0; i < 12; ++i) step();
  const auto [when, polled] = polls("mc_check3", asked);
  EXPECT_EQ(when, (std::vector<int>{1, 5, 9}));
  // The port is 1 after the second check and turns only when a poll is due, so port 0 comes first.
  EXPECT_EQ(polled, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(mcMain_ID.get(), 101);
  EXPECT_EQ(count("mc_free"), 0u) << "the work area is held while waiting";

  // Answer 2 while the poll finds no card goes on without one.
  EXPECT_EQ(step(2), 0u);
  EXPECT_EQ(mcMain_ID.get(), 102);
  EXPECT_EQ(step(), 1u);
  EXPECT_EQ(count("mc_save_system_init"), 1u);
  EXPECT_EQ(count("mc_free"), 1u);
}

TEST_F(AutoLoadTest, AnAnswerInTheCallWhosePollFindsACardEndsInANewCheck) {
  // The answer is applied first and the poll second, so a card found turns 102 into 103. An answer
  // of 7 matches neither choice and the wait goes on.
  struct Case {
    int32_t answer;
    bool card_found;
    int32_t next;
  } cases[] = {{2, true, 103}, {2, false, 102}, {3, false, 103}, {0, true, 103}, {7, false, 101}};
  for (const Case& c : cases) {
    fresh();
    ports[0] = no_card();
    ports[1] = no_card();
    reach_the_question();
    if (c.card_found) ports[0] = Card{};  // the poll turns from port 1 to port 0
    mcSlot_ID = 1;
    FadeOutCounter = 0;
    step(c.answer);
    EXPECT_EQ(mcMain_ID.get(), c.next) << c.answer << " " << c.card_found;
  }
}

TEST_F(AutoLoadTest, WithoutAWorkAreaThePortCountsAsHoldingNoReadableFile) {
  // This double leaves alloc_flag at the 0 from fresh, so the reads run without a work area.
  doubles.stub("mc_alloc", 0u);  // the sound heap has no room
  // The function itself runs inside the double, which keeps its calls counted.
  doubles.stub("mc_load_new", [](Ctx* c, test::RecordedCall&) { mc_load_new(c); });
  test::LogCapture log;
  init();
  EXPECT_EQ(run_to_end(), 32 + 33 + 3);
  EXPECT_EQ(count("mc_load_new"), 2u);
  EXPECT_EQ(count("mc_free_area"), 2u);
  EXPECT_EQ(count("system_data_load_set"), 0u);
  EXPECT_EQ(count("mc_save_system_init"), 1u);
  EXPECT_EQ(log.count("mc_load_new: no work area"), 1);
}

TEST_F(AutoLoadTest, CheckWrappersRecordFailuresPerPort) {
  // 7 marks a SlotErr word that was not written. Results pass through unchanged, even -3, except
  // that the format wrapper flips bit 0: 2 gives 3, and only 0 is recorded.
  struct Case {
    GuestFn wrapper;
    const char* check;
    int32_t result, v0, slot_err;
  } cases[] = {
      {MemorycardAutoLoadInsertedCheck, "mc_check", 1, 1, 1},
      {MemorycardAutoLoadInsertedCheck, "mc_check", 0, 0, 7},
      {MemorycardAutoLoadInsertedCheck2, "mc_check2", -3, -3, 1},
      {MemorycardAutoLoadInsertedCheck3, "mc_check3", 2, 2, 1},
      {MemorycardAutoLoadFreeCheck, "mc_free_area", 1, 1, 3},
      {MemorycardAutoLoadFreeCheck, "mc_free_area", 0, 0, 7},
      {MemorycardAutoLoadFormatCheck, "mc_formatcheck", 0, 1, 4},
      {MemorycardAutoLoadFormatCheck, "mc_formatcheck", 1, 0, 7},
      {MemorycardAutoLoadFormatCheck, "mc_formatcheck", 2, 3, 7},
  };
  for (const Case& c : cases) {
    doubles.stub(c.check, static_cast<uint32_t>(c.result));
    for (int32_t port : {0, 1}) {
      SlotErr.set(0, 7);
      SlotErr.set(1, 7);
      mcSlot_ID = port;
      call_game(&ctx, c.wrapper);
      EXPECT_EQ(ctx.v0_s32(), c.v0) << c.check << " " << c.result;
      EXPECT_EQ(SlotErr.get(static_cast<uint32_t>(port)), c.slot_err) << c.check << " " << c.result;
      EXPECT_EQ(SlotErr.get(static_cast<uint32_t>(1 - port)), 7);
    }
  }
}

TEST_F(AutoLoadTest, APortOutsideTheTwoRecordsNothing) {
  doubles.stub("mc_check", 1u);
  // Storing a result at index 2 would change this 17.
  DrawWaitCounter = 17;  // the word after SlotErr
  test::LogCapture log;
  // Port 2 goes first and uses up the guard, so -1 is just as unrecorded but adds no message.
  for (int32_t port : {2, -1}) {
    mcSlot_ID = port;
    call_game(&ctx, MemorycardAutoLoadInsertedCheck);
    EXPECT_EQ(ctx.v0(), 1u);
  }
  EXPECT_EQ(SlotErr.get(0), 0);
  EXPECT_EQ(SlotErr.get(1), 0);
  EXPECT_EQ(DrawWaitCounter.get(), 17);
  EXPECT_EQ(log.count("MemorycardAutoLoad: card port 2 is no port"), 1);
  EXPECT_EQ(log.count("card port -1"), 0) << "said once";
}

}  // namespace
}  // namespace gm3::game
