/*
 * Checks the handlers and helpers that run the player while panicking, locked, hiding, on a
 * catwalk or using the bow. A test sets guest memory and registers, runs a function, then reads
 * back its answer, its cells and the motions it asked for. Motion requests are recorded but not
 * carried out, so a test sets the current motion itself. Counters, flags and block pointers sit at
 * fixed guest addresses and last from call to call within a test, so several case tables and
 * sequences work only in the order given.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/main/main_loop.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/panic_arrows/panic.h"
#include "game/player_control/posture.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_calls.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

using namespace player;
using Requests = std::vector<std::pair<int, int>>;

constexpr GuestAddr kInput = 0x01EFFF00;
constexpr GuestAddr kTable = 0x01960000;
constexpr GuestAddr kPlayer = character::kBase;
// Two cells handed to the distance stack by address: an entry's value at +0 and its distance at
// +4. A push reads them; a search that finds an entry writes the distance back.
constexpr GuestAddr kOut = 0x01EFF000;

// The stubs answer from events_, vars_ and draw_ at the time of the call, so a test can change
// these between calls without stubbing again. requests_ holds each motion request as the pair of
// registers a1 and a2, such as {0, 65}.
class PanicHandlers : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_distance_stack_reports_for_tests();
    mem_write32(kPlayer + chr::kMotionInfo, kTable);
    // Gives each action from 12 to 25 its own pad bit, action 12 at bit 0 and action 25 at bit 13.
    // This has to stay the same rule as in bit(), or the held and pressed words built there would
    // stand for other actions.
    for (uint32_t n = 12; n <= 25; ++n) mem_write16(kKeyMap + 2 * n, static_cast<uint16_t>(1u << (n - 12)));
    doubles_.stub("asCharacterMortionChangeRequest", [this](Ctx* c, test::RecordedCall&) {
      requests_.emplace_back(c->s32(kA1), c->s32(kA2));
      c->set_v0(0);
    });
    doubles_.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) { c->set_v0(events_.count(c->s32(kA0)) ? 1 : 0); });
    doubles_.stub("ssTrigGetVariable", [this](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(vars_[c->s32(kA0)])); });
    // Sixteenths are exact in a float, so draw_ 5 gives 0.3125 without rounding, and draws 0 to 15
    // cover the range from 0 up to, but not including, 1.
    doubles_.stub("rndf", [this](Ctx* c, test::RecordedCall&) { c->set_f(0, static_cast<float>(draw_) / 16.0f); });
  }
  static uint32_t bit(uint32_t action) { return 1u << (action - 12); }
  void motion(int16_t m) { mem_write16(kPlayer + chr::kCurrentMotion, static_cast<uint16_t>(m)); }
  // Loads the arguments into a0 to a3 and then t0 to t3, so at most eight fit. Registers past the
  // end of the list keep what they held before. requests_ is not cleared here, so a test that
  // compares requests after this clears them first.
  int32_t call(GuestFn fn, std::vector<uint32_t> args) {
    static constexpr int kRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    for (size_t i = 0; i < args.size(); ++i) ctx.set_r32(kRegs[i], args[i]);
    call_game(&ctx, fn);
    return ctx.v0_s32();
  }
  // Runs a handler by its guest address on the player with the frame's input.
  int32_t handler(GuestAddr addr, int16_t move, uint32_t held = 0, uint32_t pressed = 0) {
    // Held, pressed and move state are rewritten for each run and requests_ is emptied, so a
    // comparison covers this one run. The turn-around field is left alone; a test that looks at it
    // writes it first.
    mem_write32(kInput + pad_input::kHeld, held);
    mem_write32(kInput + pad_input::kPressed, pressed);
    mem_write16(kInput + pad_input::kMoveState, static_cast<uint16_t>(move));
    requests_.clear();
    ctx.set_a0(kPlayer);
    ctx.set_a1(kInput);
    test::call_guest_at(&ctx, addr);
    return ctx.v0_s32();
  }

  test::GameDoubles doubles_;
  Requests requests_;
  std::set<int> events_;
  std::map<int, int32_t> vars_;
  int32_t draw_ = 0;
};

// ---- Distance stack, lock word, barrier, chain, history -----------------------------------

TEST_F(PanicHandlers, DistanceStackGrowsBySixteenAndTheLaterTieWins) {
  GuestAddr next = 0x01980000;
  // Hands out blocks 0x1000 apart: the first block is at 0x01980000 and the grown stack at
  // 0x01981000, which is where the copied entries are looked for below.
  doubles_.stub("_QelAlloc", [&](Ctx* c, test::RecordedCall&) {
    c->set_v0(next);
    next += 0x1000;
  });
  doubles_.stub("_QelFree");
  mem_write32(kOut, 0x77);
  mem_write_f32(kOut + 4, 8.0f);
  // A search of an empty stack answers -1 and leaves the value cell as it was.
  EXPECT_EQ(call(asMonsterDistanceStack_inPanic, {2, kOut, kOut + 4}), -1);
  EXPECT_EQ(mem_read32(kOut), 0x77u);
  const float d[17] = {9, 8, 7, 3, 6, 5, 4, 3, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  // The seventeenth push finds the first block full, and the capacity goes from 16 to 32. At 8
  // bytes an entry the two requests are for 128 and 256 bytes, and the one free belongs to the
  // growth.
  for (int i = 0; i < 17; ++i) {
    mem_write32(kOut, static_cast<uint32_t>(i + 1));
    mem_write_f32(kOut + 4, d[i]);
    EXPECT_EQ(call(asMonsterDistanceStack_inPanic, {0, kOut, kOut + 4}), -1);
  }
  EXPECT_EQ(static_cast<int32_t>(mem_read32(0x0194497C)), 32);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(0x01944980)), 17);
  const auto allocs = doubles_.calls_of("_QelAlloc");
  ASSERT_EQ(allocs.size(), 2u);
  EXPECT_EQ(allocs[0].a[0], kHeapJunc);
  EXPECT_EQ(allocs[0].a[1], 128u);
  EXPECT_EQ(allocs[0].a[2], 16u);
  EXPECT_EQ(allocs[1].a[1], 256u);
  ASSERT_EQ(doubles_.calls_of("_QelFree").size(), 1u);
  EXPECT_EQ(doubles_.calls_of("_QelFree")[0].a[1], 0x01944978u);  // the address of pMDS
  for (int i = 0; i < 17; ++i) EXPECT_EQ(mem_read32(0x01981000 + 8 * i), static_cast<uint32_t>(i + 1));
  // The answer is the stored value, not the slot: 3.0 was pushed with the values 4 and 8, in slots
  // 3 and 7, and the later one is returned.
  EXPECT_EQ(call(asMonsterDistanceStack_inPanic, {2, kOut, kOut + 4}), 8);  // 3.0 at 4 and at 8
  EXPECT_EQ(mem_read_f32(kOut + 4), 3.0f);
  // Operation 1 gives the block back and clears the pointer, so the free count goes from one to
  // two.
  call(asMonsterDistanceStack_inPanic, {1});
  EXPECT_EQ(doubles_.calls_of("_QelFree").size(), 2u);
  EXPECT_EQ(mem_read32(0x01944978), 0u);
}

// A full stack of 100,000 entries: its growth copies them all and its search compares them all,
// each taking its cost from the frame's share before it starts. A share too small for the walk
// leaves everything as it was: the entry not pushed, no block asked for, no entry found and
// the cells unwritten; the whole share does both.
TEST_F(PanicHandlers, DistanceStackWalksTakeTheirCostFromTheShareBeforeTheyStart) {
  // The entries take 800,000 bytes and end at 0x010C3500, below kGrown, so the old and the new
  // block can't overlap.
  constexpr GuestAddr kStack = 0x01000000, kGrown = 0x01100000;
  constexpr uint32_t kEntries = 100000;
  constexpr uint64_t kSmallShare = 100'000;
  doubles_.stub("_QelAlloc", kGrown);
  doubles_.stub("_QelFree");
  // Each value equals its slot, and slot 70000 alone is nearer than 100, so the search has one
  // right answer that lies deep in the stack.
  for (uint32_t i = 0; i < kEntries; ++i) {
    mem_write32(kStack + 8 * i, i);
    mem_write_f32(kStack + 8 * i + 4, i == 70000 ? 0.5f : 100.0f + static_cast<float>(i));
  }
  mem_write32(0x01944978, kStack);
  mem_write32(0x0194497C, kEntries);
  mem_write32(0x01944980, kEntries);
  auto words = [] { return std::vector<uint32_t>{mem_read32(0x01944978), mem_read32(0x0194497C), mem_read32(0x01944980)}; };
  auto cells = [] { return std::pair{mem_read32(kOut), mem_read32(kOut + 4)}; };
  const std::string stack_before = test::guest_bytes(kStack, 8 * kEntries);

  mem_write32(kOut, 0x77);
  mem_write32(kOut + 4, 0x88);
  work_share_open(kSmallShare);
  // A refused search gives the same -1 as an empty stack; the spent share tells the two apart. The
  // share is opened again before the push so that the push is refused for its own cost and not
  // because of what the search left behind.
  EXPECT_EQ(call(asMonsterDistanceStack_inPanic, {2, kOut, kOut + 4}), -1);
  EXPECT_EQ(cells(), std::pair(0x77u, 0x88u));
  EXPECT_TRUE(work_share_spent());
  work_share_open(kSmallShare);
  EXPECT_EQ(call(asMonsterDistanceStack_inPanic, {0, kOut, kOut + 4}), -1);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(words(), (std::vector<uint32_t>{kStack, kEntries, kEntries}));
  EXPECT_TRUE(doubles_.calls_of("_QelAlloc").empty());
  EXPECT_TRUE(doubles_.calls_of("_QelFree").empty());
  EXPECT_EQ(test::guest_bytes(kStack, 8 * kEntries), stack_before);

  work_share_reset_for_tests();
  EXPECT_EQ(call(asMonsterDistanceStack_inPanic, {2, kOut, kOut + 4}), 70000);
  EXPECT_EQ(mem_read_f32(kOut + 4), 0.5f);
  mem_write32(kOut, 0x99);
  mem_write_f32(kOut + 4, 7.0f);
  // The growth is a fixed 16 entries even at this size, not a doubling. The new entry goes right
  // after the copied ones, at slot 100,000.
  call(asMonsterDistanceStack_inPanic, {0, kOut, kOut + 4});
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(words(), (std::vector<uint32_t>{kGrown, kEntries + 16, kEntries + 1}));
  EXPECT_EQ(test::guest_bytes(kGrown, 8 * kEntries), stack_before);
  EXPECT_EQ(mem_read32(kGrown + 8 * kEntries), 0x99u);
  work_share_reset_for_tests();
}

// The growth's copy takes its cost once the bigger block is there: an allocator whose own work
// leaves the share too small for the copy has the block given back, and the stack stays as it
// was, the entry not pushed; an allocator that leaves enough has the copy made.
TEST_F(PanicHandlers, DistanceStackGrowthTakesTheCopyAfterTheBlockIsThere) {
  constexpr GuestAddr kStack = 0x01000000, kGrown = 0x01100000;
  constexpr uint32_t kEntries = 50000;
  // The copy costs 5 an entry, 250,000 in all, out of a share of 251,000. An allocator that takes
  // 999 leaves 250,001, which is enough; one that takes 1001 leaves 249,999, one too few.
  constexpr uint64_t kCopy = uint64_t{kEntries} * 5, kShare = kCopy + 1000;
  for (const uint64_t allocator_takes : {uint64_t{999}, uint64_t{1001}}) {
    SCOPED_TRACE(allocator_takes);
    doubles_.stub("_QelAlloc", [&](Ctx* c, test::RecordedCall&) {
      work_take(allocator_takes, "the allocator");
      c->set_v0(kGrown);
    });
    std::vector<uint32_t> freed;
    // The free call gets the address of a pointer, so the block is read through it during the
    // call. Read afterwards, the stack's own pointer would already show kGrown in the copied case.
    doubles_.stub("_QelFree", [&](Ctx* c, test::RecordedCall&) { freed.push_back(mem_read32(c->a1())); });
    for (uint32_t i = 0; i < kEntries; ++i) mem_write32(kStack + 8 * i, i + 1);
    // The filler shows whether the copy began: after a refusal the first word of the new block
    // must still hold the pattern.
    for (uint32_t a = 0; a < 8 * (kEntries + 16); a += 4) mem_write32(kGrown + a, 0xEEEEEEEEu);
    mem_write32(0x01944978, kStack);
    mem_write32(0x0194497C, kEntries);
    mem_write32(0x01944980, kEntries);
    mem_write32(kOut, 0x99);
    work_share_open(kShare);
    call(asMonsterDistanceStack_inPanic, {0, kOut, kOut + 4});
    const bool copied = allocator_takes < 1000;
    EXPECT_EQ(work_share_spent(), !copied);
    EXPECT_EQ(doubles_.calls_of("_QelAlloc").size(), 1u);
    if (copied) {
      EXPECT_EQ(freed, std::vector<uint32_t>{kStack});
      EXPECT_EQ(mem_read32(0x01944978), kGrown);
      EXPECT_EQ(mem_read32(0x0194497C), kEntries + 16);
      EXPECT_EQ(mem_read32(0x01944980), kEntries + 1);
      EXPECT_EQ(mem_read32(kGrown + 8 * (kEntries - 1)), kEntries);
      EXPECT_EQ(mem_read32(kGrown + 8 * kEntries), 0x99u);
    } else {
      EXPECT_EQ(freed, std::vector<uint32_t>{kGrown});
      EXPECT_EQ(mem_read32(0x01944978), kStack);
      EXPECT_EQ(mem_read32(0x0194497C), kEntries);
      EXPECT_EQ(mem_read32(0x01944980), kEntries);
      EXPECT_EQ(mem_read32(kGrown), 0xEEEEEEEEu);
    }
    // The call counts are checked per pass, and a spent share would make the second pass fail at
    // once, so both are reset here.
    doubles_.clear_calls();
    work_share_reset_for_tests();
  }
}

// In these cases the low byte of the argument picks the operation. 0 locks with the holder from
// the high byte, 0x0500 giving 0x0501; 1 asks; 2 releases and answers the old word; 3 and 4 set
// the word to 2 and 3; 5 answers -1 and changes nothing. Event 73 makes a question answer 0 while
// the word is 2, but not while it is 0x0501. The word carries over from row to row, so the rows
// can't be reordered.
TEST_F(PanicHandlers, LockWordByHolderAndKind) {
  struct Case { uint32_t arg; std::set<int> events; int32_t want; int32_t word_after; };
  const Case cases[] = {
      {0x0500, {}, 0x0501, 0x0501}, {0x0501, {73}, 0x0501, 0x0501}, {0x0002, {}, 0x0501, 0},
      {0x0003, {}, 0x0002, 0x0002}, {0x0001, {73}, 0, 0x0002},      {0x0001, {}, 0x0002, 0x0002},
      {0x0004, {}, 0x0003, 0x0003}, {0x0305, {}, -1, 0x0003},
  };
  for (const Case& k : cases) {
    events_ = k.events;
    EXPECT_EQ(call(asMaribelLockedByAnything, {k.arg}), k.want) << std::hex << k.arg;
    EXPECT_EQ(static_cast<int32_t>(mem_read32(0x01944970)), k.word_after) << std::hex << k.arg;
  }
}

TEST_F(PanicHandlers, BarrierProtectsForItsInterval) {
  uint32_t charge = 0;
  // The stub's 0 means that a charge was used and 1 that none is left. At tick 1050 the interval
  // of 100 from tick 1000 still runs, so the answer is 1 without asking again. At 1100 exactly 100
  // ticks have passed, and a new charge is asked for and refused.
  doubles_.stub("Kekkai_Check", [&](Ctx* c, test::RecordedCall&) { c->set_v0(charge); });
  call(asKatchuKekkaiCheck, {static_cast<uint32_t>(-1)});
  gTotalTicks = 1000;
  EXPECT_EQ(call(asKatchuKekkaiCheck, {100}), 1);  // a charge used
  gTotalTicks = 1050;
  EXPECT_EQ(call(asKatchuKekkaiCheck, {100}), 1);
  EXPECT_EQ(doubles_.calls_of("Kekkai_Check").size(), 1u);
  gTotalTicks = 1100;
  charge = 1;  // none left
  EXPECT_EQ(call(asKatchuKekkaiCheck, {100}), 0);
  EXPECT_EQ(doubles_.calls_of("Kekkai_Check").size(), 2u);
}

TEST_F(PanicHandlers, ChainPullsThePlayerBackWhenStretched) {
  constexpr GuestAddr kBoss = 0x01990000, kPoints = 0x01990400, kActive = 0x01990500, kVec = 0x01990600;
  EXPECT_EQ(call(asChainLengthCheck, {0}), -1);  // no boss battle
  pBossInfo = kBoss;
  // The boss record holds a pointer to an array of point addresses at +256, a pointer to one
  // active byte per point at +272 and the number of points at +145. With the player at the origin
  // the points are 512, 256 and 128 away.
  mem_write32(kBoss + 256, kPoints);
  mem_write32(kBoss + 272, kActive);
  mem_write8(kBoss + 145, 3);
  for (uint32_t i = 0; i < 3; ++i) mem_write32(kPoints + 4 * i, kVec + 16 * i);
  mh::store_vec(kPlayer + chr::kPos, {0, 0, 0, 1});
  mh::store_vec(kVec, {0, 0, 512, 1});
  mh::store_vec(kVec + 16, {0, 0, 256, 1});
  mh::store_vec(kVec + 32, {0, 0, 128, 1});
  struct Case { uint8_t a0, a1, a2; uint32_t mode; int16_t m; int32_t want; Requests req; int32_t counter; };
  const Case cases[] = {
      {0, 0, 0, 0, 1, -1, {}, 0},
      {1, 0, 0, 0, 1, 512, {{0, 65}}, 300},
      {1, 0, 0, 0, 65, 512, {}, 0},
      {0, 1, 0, 0, 1, 256, {}, 0},
      {0, 1, 1, 1, 1, 1, {}, 0},     // mode 1: the farthest active point's index
      {1, 1, 1, 0, 1, 300, {{0, 3}}, 0},
      {1, 1, 1, 1, 3, 0, {}, 0},
  };
  // The counter at +68 is cleared for each case, so the 300 in the second row must come from that
  // call. That row also asks for motion 65; the next has the same distance with motion 65 already
  // running and neither asks nor sets the counter. With points 1 and 2 active, mode 1 answers 1,
  // since 256 is farther than 128.
  for (const Case& k : cases) {
    mem_write8(kActive, k.a0);
    mem_write8(kActive + 1, k.a1);
    mem_write8(kActive + 2, k.a2);
    mem_write32(kBoss + 68, 0);
    motion(k.m);
    requests_.clear();
    EXPECT_EQ(call(asChainLengthCheck, {k.mode}), k.want);
    EXPECT_EQ(requests_, k.req);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kBoss + 68)), k.counter);
  }
  mem_write32(kBoss + 256, 0xFFFFFF00u);  // an array outside guest memory ends the walk
  EXPECT_EQ(call(asChainLengthCheck, {0}), -1);
}

TEST_F(PanicHandlers, MashingTestIsSetUpOnceAndPolled) {
  int32_t state = 0;
  // The set-up call gets the address of four words, which are copied out during the call for
  // comparison later. The 4 it answers is the handle that the polls must pass on.
  doubles_.stub("ControllerClatteringSet", [](Ctx* c, test::RecordedCall& call) {
    for (uint32_t i = 0; i < 4; ++i) call.extra.push_back(mem_read32(c->a0() + 4 * i));
    c->set_v0(4);
  });
  doubles_.stub("ControllerClatteringGet", [&](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(state)); });
  doubles_.stub("ControllerClatteringFree");
  // The cell at 0x0193BAD4 holds the handle of the running test, with -1 for none. Ending with no
  // test running must not free anything.
  mem_write32(0x0193BAD4, static_cast<uint32_t>(-1));
  call(asRapidLeverChangeOperate, {1});
  EXPECT_TRUE(doubles_.calls_of("ControllerClatteringFree").empty());  // no test ran
  mem_write32(0x0193BAD4, static_cast<uint32_t>(-1));
  EXPECT_EQ(call(asRapidLeverChangeOperate, {0, 150, 10, 112, 50}), 0);
  // A second start with other numbers keeps the running test: there is still one set-up with the
  // first four numbers, and this call just polls handle 4.
  EXPECT_EQ(call(asRapidLeverChangeOperate, {0, 1, 2, 3, 4}), 0);
  ASSERT_EQ(doubles_.calls_of("ControllerClatteringSet").size(), 1u);
  EXPECT_EQ(doubles_.calls_of("ControllerClatteringSet")[0].extra, (std::vector<uint64_t>{150, 10, 112, 50}));
  EXPECT_EQ(doubles_.calls_of("ControllerClatteringGet")[1].a[0], 4u);
  // A nonzero state ends the test. The state is passed on and the handle goes back to -1.
  state = 2;
  EXPECT_EQ(call(asRapidLeverChangeOperate, {0, 1, 2, 3, 4}), 2);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(0x0193BAD4)), -1);
  EXPECT_EQ(call(asRapidLeverChangeOperate, {1}), 0);
}

TEST_F(PanicHandlers, PanicHistoryShiftsInTheRunningBit) {
  // Operation 0 clears the history, 2 shifts in the low bit of the panic byte and 1 reads without
  // shifting. Bytes 1 and then 0xFE shift in 1 and 0, which makes binary 10, or 2; the upper bits
  // of 0xFE don't count.
  call(asPanicStatusCheck, {0});
  mem_write8(kPanicInfoData, 1);
  call(asPanicStatusCheck, {2});
  mem_write8(kPanicInfoData, 0xFE);
  EXPECT_EQ(call(asPanicStatusCheck, {2}), 2);
  EXPECT_EQ(call(asPanicStatusCheck, {1}), 2);
  EXPECT_EQ(call(asPanicStatusCheck, {0}), 0);
}

// ---- Panic events ----------------------------------------------------------------------------

TEST_F(PanicHandlers, ScreamRollsByDistanceAndDraw) {
  float nearest = 0.0f;
  doubles_.stub("asMonsterDistanceStack_inPanic", [&](Ctx* c, test::RecordedCall&) {
    mem_write_f32(c->a2(), nearest);
    c->set_v0(3);
  });
  // A roll needs 301 gathered ticks, so this interval brings one about in a single call. The same
  // call with 300, further down, makes no roll although its distance and draw would win.
  gGlobalNextTicksInterval = 301;
  struct Case { float x; int32_t j; bool screams; };
  const Case cases[] = {{0.5f, 15, true}, {4.5f, 0, true}, {4.5f, 1, false}, {1.5f, 7, true}, {1.5f, 8, false},
                        {5.0f, 0, false}};
  // The nearer the monster, the more draws succeed: at 0.5 even draw 15 does, at 1.5 draws up to
  // 7, at 4.5 draw 0 but not 1, and at 5.0 not even 0. Operation 1 starts each case with the
  // scream flag down.
  for (const Case& k : cases) {
    call(asPanicEventOperation, {1});
    mem_write16(0x019449E4, 0);  // iScreamCount
    nearest = k.x;
    draw_ = k.j;
    call(asPanicEventOperation, {0, 0});
    EXPECT_EQ(mem_read16(0x019449D4), k.screams ? 1u : 0u) << k.x << " " << k.j;
    EXPECT_EQ(mem_read16(0x019449E4), 0u);
  }
  // Fewer than 301 ticks gathered: no roll.
  call(asPanicEventOperation, {1});
  gGlobalNextTicksInterval = 300;
  draw_ = 0;
  nearest = 0.5f;
  call(asPanicEventOperation, {0, 0});
  EXPECT_EQ(mem_read16(0x019449D4), 0u);
}

TEST_F(PanicHandlers, FreezeThresholdFiresOnceWhenCrossedAndEventsWait) {
  doubles_.stub("asMonsterDistanceStack_inPanic", static_cast<uint32_t>(-1));
  // The count goes from 90 to 110 and crosses just the threshold of 100 in slot 5; the others are
  // far out of reach. The event fires when the draw is at or below the crossed slot's number, so
  // draws 5 and 0 fire and 6 does not.
  for (uint32_t k = 0; k < 16; ++k) mem_write16(0x0193BAB0 + 2 * k, 40000);
  mem_write16(0x0193BAB0 + 2 * 5, 100);
  struct Case { int32_t j; bool fires; };
  for (const Case& k : {Case{5, true}, Case{6, false}, Case{0, true}}) {
    call(asPanicEventOperation, {1});
    mem_write16(0x019449EC, 90);  // iNoMoveCount
    gGlobalNextTicksInterval = 20;
    draw_ = k.j;
    call(asPanicEventOperation, {0, 0});
    EXPECT_EQ(mem_read16(0x019449D8), k.fires ? 1u : 0u) << k.j;
    EXPECT_EQ(mem_read16(0x019449EC), 110u);
  }
  // Taken while fleeing: result 3, then a 600-tick wait.
  EXPECT_EQ(call(asPanicEventOperation, {3}), 3);
  EXPECT_EQ(mem_read16(0x019449EC), 0u);
  mem_write16(0x019449D8, 1);
  // The freeze flag is raised again by hand, yet nothing is taken during the wait: 120 frames of 5
  // ticks make up the 600. Each frame asks before it adds its ticks, so the last refusal comes at
  // 595.
  for (int frame = 0; frame < 120; ++frame) {
    EXPECT_EQ(call(asPanicEventOperation, {3}), 0) << frame;
    gGlobalNextTicksInterval = 5;
    call(asPanicEventOperation, {0, 0});
  }
  EXPECT_EQ(call(asPanicEventOperation, {2}), 3);
  // Event 139 stops everything.
  events_ = {139};
  // The raised scream flag is neither taken nor lost under event 139: the answer is 0 and the flag
  // stays 1.
  mem_write16(0x019449D4, 1);
  mem_write16(0x019449E0, 0);
  EXPECT_EQ(call(asPanicEventOperation, {3}), 0);
  EXPECT_EQ(mem_read16(0x019449D4), 1u);
}

TEST_F(PanicHandlers, TumbleCountsOnlyInTheRunningState) {
  doubles_.stub("asMonsterDistanceStack_inPanic", static_cast<uint32_t>(-1));
  // All tumble thresholds are 10, so one interval of 20 crosses them whatever the draw, while the
  // freeze thresholds stay out of reach. That leaves the state in the second argument as the one
  // difference: 13 gathers nothing and 14 raises the flag.
  for (uint32_t k = 0; k < 16; ++k) mem_write16(0x0193BA80 + 2 * k, 10);
  for (uint32_t k = 0; k < 16; ++k) mem_write16(0x0193BAB0 + 2 * k, 40000);
  call(asPanicEventOperation, {1});
  gGlobalNextTicksInterval = 20;
  call(asPanicEventOperation, {0, 13});
  EXPECT_EQ(mem_read16(0x019449DC), 0u);
  call(asPanicEventOperation, {0, 14});
  EXPECT_EQ(mem_read16(0x019449DC), 1u);
  // Operation 2 answers 0 but leaves the tumble pending, which is why operation 3 can still take
  // it in the next call.
  EXPECT_EQ(call(asPanicEventOperation, {2}), 0);  // standing takes no tumble
  EXPECT_EQ(call(asPanicEventOperation, {3}), 2);
}

// ---- Posture handlers ----------------------------------------------------------------------

constexpr GuestAddr kSitBehindDecision = 0x018F8A00, kSitBehindKeys = 0x018F8860, kBehindKeys = 0x018F8AF0;

TEST_F(PanicHandlers, HidingTakesTheWallDirectionAndTurnsByTheDifference) {
  // A wall direction of +x becomes the angle 49152, or 0xC000, a quarter turn below zero. The part
  // number 0xFFF0 is sign-extended to -16 when it is stored as a word.
  motion(36);
  mh::store_vec(kPlayer + chr::kLastWallVec, {1.0f, 0.0f, 0.0f, 0.0f});  // a quarter turn
  mem_write16(kPlayer + chr::kLastWallPart, 0xFFF0);
  EXPECT_EQ(handler(kSitBehindDecision, 0), 0);
  EXPECT_EQ(mem_read32(0x019449A8), 49152u);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(0x019449AC)), -16);
  motion(157);
  EXPECT_EQ(handler(kSitBehindDecision, 0), 1);

  // With the wall angle at 0, the facing is itself the difference being judged.
  mem_write32(0x019449A8, 0);
  struct Case { int32_t d; std::set<int> events; int motion; };
  const Case cases[] = {{16, {}, 159},     {15, {}, 223},     {-16, {}, 223},     {15, {102}, 157}, {-17, {}, 158},
                        {32751, {}, 159},  {32752, {}, 157},  {-32752, {}, 157},  {-32751, {}, 158}};
  // Differences from -16 to 15 count as facing along the wall angle and give 223, or 157 under
  // event 102. From 32752 round to -32752, within 16 of half a turn, the answer is 157. In
  // between, the sign picks 159 or 158. In all of these the facing is then set to the wall angle.
  for (const Case& k : cases) {
    events_ = k.events;
    mem_write32(kPlayer + chr::kFacing, static_cast<uint32_t>(k.d));
    handler(kSitBehindKeys, 1, bit(23));
    EXPECT_EQ(requests_, (Requests{{0, k.motion}})) << k.d;
    EXPECT_EQ(mem_read32(kPlayer + chr::kFacing), 0u);
  }
  events_ = {};
  handler(kSitBehindKeys, 0);
  EXPECT_EQ(requests_, (Requests{{0, 225}}));
  mem_write32(kPlayer + chr::kFacing, 5);
  // Move state 2 asks for no motion, but the facing is still brought to the wall angle.
  handler(kSitBehindKeys, 2);
  EXPECT_EQ(requests_, Requests{});
  EXPECT_EQ(mem_read32(kPlayer + chr::kFacing), 0u);
  // BEHIND keeps the posture with action 23 released; flag 135 keeps it whatever the pad does.
  handler(kBehindKeys, 0);
  EXPECT_EQ(requests_, (Requests{{0, 151}}));
  handler(kBehindKeys, 0, bit(23));
  EXPECT_EQ(requests_, (Requests{{0, 224}}));
  events_ = {135};
  handler(kBehindKeys, 0, bit(23));
  EXPECT_EQ(requests_, (Requests{{0, 151}}));
}

TEST_F(PanicHandlers, LockMashesByMotionThenTakesTheFollowUp) {
  std::vector<std::vector<uint32_t>> mashes;
  int32_t state = 0;
  // Records the five arguments of each call. A first argument of 0 polls and gets state; any other
  // ends the test and gets 1.
  doubles_.stub("asRapidLeverChangeOperate", [&](Ctx* c, test::RecordedCall&) {
    mashes.push_back({c->a0(), c->a1(), c->a2(), c->a3(), c->t0()});
    c->set_v0(c->a0() == 0 ? static_cast<uint32_t>(state) : 1);
  });
  // Motion records are 48 bytes apart. Next motions are planted here for 232, 215 and 104, so a
  // request for 233 or 105 can be traced to the table.
  mem_write16(kTable + 48 * 232 + mi::kNextMotion, 233);
  mem_write16(kTable + 48 * 215 + mi::kNextMotion, 216);
  mem_write16(kTable + 48 * 104 + mi::kNextMotion, 105);
  motion(232);
  mem_write32(kPlayer + chr::kHp, 0);
  // The mash is won with no health left: the handler ends the mash test, asks for motion 123 and
  // then still asks for the follow-up 233. The order of the two requests is part of the check.
  state = 1;
  handler(0x018F8350, 0);
  EXPECT_EQ(mashes, (std::vector<std::vector<uint32_t>>{{0, 150, 10, 112, 50}, {1, 0, 0, 0, 0}}));
  EXPECT_EQ(requests_, (Requests{{0, 123}, {0, 233}}));
  mashes.clear();
  // With health left and the mash undecided, no motion is asked for.
  mem_write32(kPlayer + chr::kHp, 10);
  state = 0;
  handler(0x018F8350, 0);
  EXPECT_EQ(requests_, Requests{});
  motion(215);
  state = 1;
  // Holding action 13 replaces the table's follow-up: motion 215 goes to 217, not to 216.
  handler(0x018F8350, 0, bit(13));
  EXPECT_EQ(requests_, (Requests{{0, 217}}));
  motion(104);
  // Motion 104 mashes with its own numbers, and under event 154 the word at 0x0194495C is set to
  // 999999999 as well.
  events_ = {154};
  mashes.clear();
  handler(0x018F8350, 0);
  EXPECT_EQ(mashes.at(0), (std::vector<uint32_t>{0, 60, 10, 112, 10}));
  EXPECT_EQ(mem_read32(0x0194495C), 999999999u);
  EXPECT_EQ(requests_, (Requests{{0, 105}}));
  motion(12);  // no mashing: the follow-up every frame
  mem_write16(kTable + 48 * 12 + mi::kNextMotion, 13);
  handler(0x018F8350, 0);
  EXPECT_EQ(requests_, (Requests{{0, 13}}));
}

TEST_F(PanicHandlers, PanicPosturesTakeEvents) {
  int32_t event = 0;
  doubles_.stub("asPanicEventOperation", [&](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(event)); });
  struct Case { GuestAddr fn; int16_t m; int16_t move; int32_t event; Requests req; };
  const Case cases[] = {
      {0x018F8630, 5, 1, 3, {{0, 177}}}, {0x018F8630, 5, 0, 2, {{0, 167}}}, {0x018F8630, 5, 0, 1, {{0, 175}}},
      {0x018F8630, 5, 2, 3, {}},         {0x018F8750, 5, 1, 3, {{0, 164}}}, {0x018F8750, 5, 0, 2, {}},
      {0x018F8750, 5, 0, 3, {{0, 177}}},
  };
  // The same event leads to different motions by handler and move state: event 3 while moving
  // gives 177 from the first handler and 164 from the second. Clearing the recorded calls for each
  // case lets the move state 2 row prove that the event function wasn't asked.
  for (const Case& k : cases) {
    motion(k.m);
    event = k.event;
    doubles_.clear_calls();
    handler(k.fn, k.move);
    EXPECT_EQ(requests_, k.req) << std::hex << k.fn << " " << k.move;
    if (k.move == 2) {
      EXPECT_TRUE(doubles_.calls_of("asPanicEventOperation").empty());  // asks nothing
    }
  }
  motion(137);
  // Motion 137 has to reach play position 150 before it gives way to 162; at 149 nothing happens,
  // even though the stub still offers event 3. Event 104 blocks the change as well.
  mem_write32(kPlayer + chr::kPlayPos, 149);
  handler(0x018F8750, 1);
  EXPECT_EQ(requests_, Requests{});
  mem_write32(kPlayer + chr::kPlayPos, 150);
  handler(0x018F8750, 1);
  EXPECT_EQ(requests_, (Requests{{0, 162}}));
  events_ = {104};
  handler(0x018F8750, 1);
  EXPECT_EQ(requests_, Requests{});
}

TEST_F(PanicHandlers, CatwalkEventsFallsAndLandings) {
  const uint16_t times[7] = {50, 80, 110, 200, 300, 400, 600};
  for (int i = 0; i < 7; ++i) mem_write16(0x0193BAD8 + 2 * i, times[i]);
  struct Case { uint16_t before, now; int32_t k; int32_t want; };
  const Case cases[] = {{100, 120, 0, 1}, {100, 120, 2, 1}, {100, 120, 3, 0}, {110, 120, 0, 0},
                        {500, 600, 15, 1}, {700, 800, 15, 1}};
  // Each case moves the count from before to now. Going from 100 to 120 crosses 110 in slot 2, so
  // draws up to 2 succeed and 3 fails; starting at 110 the time has already been passed. At 600,
  // the last time, and beyond it, even draw 15 succeeds.
  for (const Case& c : cases) {
    mem_write16(0x01944988, c.before);
    mem_write16(0x01944984, c.now);
    draw_ = c.k;
    EXPECT_EQ(call(asCatWalkEventOperation, {2}), c.want) << c.before << " " << c.k;
  }
  // The count is 16 bits wide and wraps: 65534 + 5 = 65539, which is stored as 3, while the old
  // count is kept in the other cell.
  mem_write16(0x01944984, 65534);
  gGlobalNextTicksInterval = 5;
  call(asCatWalkEventOperation, {1});
  EXPECT_EQ(mem_read16(0x01944984), 3u);
  EXPECT_EQ(mem_read16(0x01944988), 65534u);
  EXPECT_EQ(doubles_.calls_of("rndf").size(), 7u);  // one draw per call

  // The fall disables the part last stood on; the landing enables it again.
  constexpr GuestAddr kParts = 0x019A0000, kFloor = 0x019B0000;
  const int16_t bank = 9;
  // The handler gets from the scene number to the parts header, and from the part number at +408
  // of the floor contact to the part record. Bit 0 of the word at +16 in that record is the
  // disabled mark; the 0x10 beside it must survive.
  pModelPartsHeader.set(bank, kParts);
  mem_write16(kPlayer + chr::kSceneNo, bank);
  const GuestAddr part = model_parts::record(kParts, 4);
  doubles_.stub("SSPlaySE");
  struct Fall { float drop; int landing; int32_t hp; uint32_t decision; };
  for (const Fall& f : {Fall{299.9f, 0, 50, 1}, Fall{300.0f, 100, 0, 0}}) {
    mem_write32(kPlayer + chr::kHp, 50);
    mem_write32(part + 16, 0x10);
    mem_write32(kPlayer + chr::kFloorContact, kFloor);
    mem_write16(kFloor + 408, 4);
    motion(184);
    mem_write_f32(kPlayer + chr::kPos + 4, 1000.0f);
    // This run with floor contact has to come first: it is the one that sees part 4 underfoot. In
    // the next run the contact is already 0, and the part to disable must have been remembered.
    EXPECT_EQ(handler(0x018F81E0, 0), 1);
    mem_write32(kPlayer + chr::kFloorContact, 0);
    EXPECT_EQ(handler(0x018F81E0, 0), 0);
    EXPECT_EQ(requests_, (Requests{{0, 189}}));
    EXPECT_EQ(mem_read32(part + 16), 0x11u);
    motion(189);
    EXPECT_EQ(handler(0x018F81E0, 0), 0);
    EXPECT_EQ(requests_, Requests{});
    mem_write32(kPlayer + chr::kFloorContact, kFloor);
    // The drop is measured from the height of 1000 at which the fall began. Just under 300 the
    // player lands in motion 0 with health kept; at 300.0 the landing is motion 100 and health
    // goes to 0.
    mem_write_f32(kPlayer + chr::kPos + 4, 1000.0f - f.drop);
    EXPECT_EQ(handler(0x018F81E0, 0), f.decision) << f.drop;
    EXPECT_EQ(requests_, (Requests{{0, f.landing}})) << f.drop;
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kPlayer + chr::kHp)), f.hp);
    EXPECT_EQ(mem_read32(part + 16), 0x10u);
  }
  ASSERT_EQ(doubles_.calls_of("SSPlaySE").size(), 2u);
  EXPECT_EQ(doubles_.calls_of("SSPlaySE")[0].a[0], 0x019374D0u);
  EXPECT_EQ(doubles_.calls_of("SSPlaySE")[0].a[1], 63u);
}

TEST_F(PanicHandlers, StairwayChecksTheItemsThenTurnsByTheFacingDot) {
  // Variable 7 at 6 is the value that refuses the bow and lets the water run start, as the bow and
  // water tests show too. Arrow type 0 is still stored, so the bow check ran before it refused.
  vars_[7] = 6;
  vars_[83] = 1;
  handler(0x018F8D70, 1, 0, bit(18));
  EXPECT_EQ(requests_, (Requests{{0, 81}}));  // the bow refused, the water run started
  EXPECT_EQ(static_cast<int32_t>(mem_read32(0x019449D0)), 0);
  struct Case { uint8_t floor; float f; uint32_t held; int kind; int motion; };
  const Case cases[] = {{0, 0.9f, 0, 5, 5}, {0, 0.9f, bit(21), 5, 2}, {1, 0.3f, bit(21), 0, 18}, {1, 0.3f, 0, 0, 32},
                        {1, 0.31f, 0, 0, 22}, {1, -0.31f, bit(21), 0, 20}};
  // On a floor without the flag the dot of 0.9 has no effect, and action 21 alone picks between
  // motions 5 and 2. On a flagged floor the dot decides: 0.3 is still sideways, with 18 or 32,
  // while 0.31 gives 22 and -0.31 gives 20.
  for (const Case& k : cases) {
    mem_write8(kPlayer + chr::kFloorFlags, k.floor);
    mem_write_f32(kPlayer + chr::kFloorFacingDot, k.f);
    handler(0x018F8D70, 1, k.held);
    EXPECT_EQ(requests_, (Requests{{k.kind, k.motion}})) << k.f;
  }
  handler(0x018F8D70, 0);
  EXPECT_EQ(requests_, (Requests{{0, 161}}));
}

TEST_F(PanicHandlers, BowStartLocksOnAndChoosesItsDrawMotion) {
  // The format string is read from guest memory, so it is planted there with its terminating zero,
  // which sizeof counts.
  const char fmt[] = "%d";
  for (uint32_t i = 0; i < sizeof fmt; ++i) mem_write8(0x019374D8 + i, static_cast<uint8_t>(fmt[i]));
  std::vector<std::string> texts;
  // The command gets an array of two string addresses. The texts are copied during the call, since
  // the buffers they were formatted into may not last beyond it.
  doubles_.stub("ssXcmd_LockToTargChara", [&](Ctx* c, test::RecordedCall&) {
    EXPECT_EQ(c->a0(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
      std::string s;
      for (GuestAddr a = mem_read32(c->a1() + 4 * i); mem_read8(a) != 0; ++a) s += static_cast<char>(mem_read8(a));
      texts.push_back(s);
    }
    EXPECT_EQ(c->s32(kA2), 7);
  });
  mem_write16(kPlayer + chr::kShapeBank, 7);
  struct Case { int32_t v7, v83; uint32_t arrows; uint8_t panic; uint32_t mode; int16_t m; int32_t ok; int32_t type; Requests req; };
  const Case cases[] = {
      {2, 0, 1, 0, 1, 5, 1, 3, {{0, 53}}},
      {2, 1, 1, 0, 1, 93, 1, 1, {{0, 88}}},
      {2, 1, 0, 0, 0, 5, 1, 0, {{0, 86}}},
      {2, 1, 0, 0, 1, 5, 0, 1, {}},  // no arrow held: refused, the mode is kept
      {2, 1, 1, 1, 1, 5, 0, 1, {}},  // panicking
      {6, 0, 1, 0, 1, 5, 0, 3, {}},
  };
  // The arrow type is stored even when the start is refused: 3 with variable 83 at 0, otherwise
  // the mode. With no arrow held, mode 0 is still accepted and mode 1 is not. Starting from motion
  // 93 the draw motion is 88 instead of 86. A refused start sends no lock-on command.
  for (const Case& k : cases) {
    vars_[7] = k.v7;
    vars_[83] = k.v83;
    mem_write32(kArrowList, k.arrows);
    mem_write8(kPanicInfoData, k.panic);
    motion(k.m);
    requests_.clear();
    texts.clear();
    EXPECT_EQ(call(asYumi_Run_Check, {kPlayer, k.mode}), k.ok);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(0x019449D0)), k.type);
    EXPECT_EQ(requests_, k.req);
    EXPECT_EQ(texts, k.ok ? (std::vector<std::string>{"0", "4"}) : std::vector<std::string>{});
  }
}

TEST_F(PanicHandlers, BowKeyHandlerAndWaterRun) {
  struct Case { int16_t m; int32_t type; uint32_t held; int32_t v83; Requests req; int16_t blend; };
  const Case cases[] = {
      {86, 0, bit(17), 1, {{0, 0}}, -1}, {86, 1, bit(17), 1, {}, -1}, {87, 0, 0, 0, {{0, 54}}, 300},
      {87, 0, bit(18), 1, {}, 0},        {87, 0, bit(17), 1, {{0, 93}}, 0},
  };
  // The blend-in field of motion 54 is set to 0xFFFF before each case, so a -1 afterwards means
  // the handler left it alone. Motion 86 does; motion 87 writes 300 when it goes on to 54 by
  // itself and 0 in the two cases with a key held.
  for (const Case& k : cases) {
    motion(k.m);
    iArrowType = k.type;
    vars_[83] = k.v83;
    mem_write16(kTable + 48 * 54 + mi::kBlendIn, 0xFFFF);
    handler(0x018F8FE0, 0, k.held);
    EXPECT_EQ(requests_, k.req) << k.m << " " << k.type;
    EXPECT_EQ(static_cast<int16_t>(mem_read16(kTable + 48 * 54 + mi::kBlendIn)), k.blend);
  }
  float aim = 0.5f;
  doubles_.stub("asGetTheArrowRad", [&](Ctx* c, test::RecordedCall&) { c->set_f(0, aim); });
  // With the aim at 0.5, motion 54 goes on to 55 once action 17 is released; while the key is held
  // nothing is asked for.
  motion(54);
  handler(0x018F8FE0, 0);
  EXPECT_EQ(requests_, (Requests{{0, 55}}));
  handler(0x018F8FE0, 0, bit(17));
  EXPECT_EQ(requests_, Requests{});

  doubles_.stub("ssTrigSetVariable");
  // The water run starts from motion 3 and copies variable 62 into the water count. It answers 0
  // in motion 81, the motion it asks for itself, so it can't start twice.
  vars_[7] = 6;
  vars_[62] = 4;
  motion(3);
  EXPECT_EQ(call(asWater_Run_Check, {kPlayer}), 1);
  EXPECT_EQ(MagicWaterCount.get(), 4);
  EXPECT_EQ(doubles_.calls_of("ssTrigSetVariable").at(0).a[0], 52u);
  motion(81);
  EXPECT_EQ(call(asWater_Run_Check, {kPlayer}), 0);
}

TEST_F(PanicHandlers, SmallHandlersAndPulled) {
  struct Case { GuestAddr fn; int32_t want; };
  for (const Case& k : {Case{0x018F8040, 0}, Case{0x018F8FD0, 0}, Case{0x018F9740, 0}, Case{0x018F9760, 0},
                        Case{0x018F8600, 1}, Case{0x018F8620, 1}, Case{0x018F8720, 1}, Case{0x018F8740, 1},
                        Case{0x018F8850, 1}, Case{0x018F8FB0, 1}, Case{0x018F96B0, 1}, Case{0x018F9720, 1},
                        Case{0x018F9780, 1}, Case{0x018F97A0, 1}}) {
    EXPECT_EQ(handler(k.fn, 0), k.want) << std::hex << k.fn;
  }
  // These handlers raise the turn-around flag themselves, so the field is cleared before each run
  // to show the write.
  for (GuestAddr fn : {0x018F8020u, 0x018FA380u}) {
    mem_write16(kInput + pad_input::kTurnAround, 0);
    EXPECT_EQ(handler(fn, 0), 1);
    EXPECT_EQ(mem_read16(kInput + pad_input::kTurnAround), 1u);
  }
  motion(48);
  mem_write16(kInput + pad_input::kTurnAround, 0);
  handler(0x018F7FA0, 1);
  EXPECT_EQ(requests_, (Requests{{0, 49}}));

  // PULLED: face away from the chain point.
  int32_t chain = 1;
  doubles_.stub("asChainLengthCheck", [&](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(chain)); });
  constexpr GuestAddr kBoss = 0x01990000, kPoints = 0x01990400, kVec = 0x01990600;
  pBossInfo = kBoss;
  // The stubbed chain check answers index 1, so the point is read from the second array slot, and
  // the record must claim at least two points for that index to be in range.
  mem_write8(kBoss + 145, 2);
  mem_write32(kBoss + 256, kPoints);
  mem_write32(kPoints + 4, kVec);
  mh::store_vec(kVec, {10, 0, 0, 1});
  mh::store_vec(kPlayer + chr::kPos, {4, 1, 0, 1});
  motion(65);
  EXPECT_EQ(handler(0x018F7ED0, 0), 1);
  // The aim point is the chain point mirrored through the player: from a player at (4, 1) and a
  // point at (10, 0), x is 4 - (10 - 4) = -2 and y is 1 - (0 - 1) = 2.
  const mh::Vec aim = mh::load_vec(kPlayer + chr::kAimPoint);
  EXPECT_EQ(aim.x, -2.0f);
  EXPECT_EQ(aim.y, 2.0f);
  EXPECT_EQ(mem_read_f32(kPlayer + chr::kAimMode), 1.0f);
  EXPECT_EQ(mem_read16(kPlayer + chr::kAimTurnSpeed), 109u);
  // An answer of -1 means there is no active chain point: the handler asks for motion 8 and clears
  // the aim mode, so the player stops turning towards the old aim point.
  chain = -1;
  motion(3);
  handler(0x018F7ED0, 0);
  EXPECT_EQ(requests_, (Requests{{0, 8}}));
  EXPECT_EQ(mem_read32(kPlayer + chr::kAimMode), 0u);
}

}  // namespace
}  // namespace gm3::game
