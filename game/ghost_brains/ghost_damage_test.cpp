/*
 * Checks the damage brains, then the trace and return brains, by running single frames on a ghost
 * record and a hand-built hit table in guest memory. The result of a damage brain tells whether it
 * took the frame (1) or left it to the mode brains (0). Inside a damage frame the order is play
 * rate, undrawn room, far fade, running hit motion, new hit, and an early return cuts off what
 * follows, so some tests record a hit that must stay unanswered. Replies such as draws and mash
 * are set before run, and lines() lists the calls that run made.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/collision/collision.h"
#include "game/ghost_brains/ghost_fixture.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/trigger_state.h"

namespace gm3::game {
namespace {

using namespace ghost_test_names;

// The bank has to lie inside the bank table, or the hit lookup returns 0 before it reads an
// address.
constexpr int16_t kGhostBank = 40;
// The lookup goes from the bank's entry in All_table_TBL to this table, and through its kHitData
// field to kHitRecord, where the count is read. Both addresses must lie in guest RAM, which the
// lookup checks.
constexpr GuestAddr kBankTable = 0x00440000;
constexpr GuestAddr kHitRecord = 0x00441000;

// An opaque ghost in a drawn room, in Attack, with no hit, no mashing slot and no option bits. A
// damage frame then returns 0 and logs nothing until a test changes something.
class GhostDamage : public test_ghost::GhostTest {
 protected:
  void SetUp() override {
    GhostTest::SetUp();
    mem_write16(c_ + character::kShapeBank, static_cast<uint16_t>(kGhostBank));
    All_table_TBL.set(static_cast<uint32_t>(kGhostBank), kBankTable);
    mem_write32(kBankTable + bank_table::kHitData, kHitRecord);
    hits(0);
    mem_write32(bank_info::row(5) + bank_info::kDrawn, 1);
    mem_write8(B + kMode, 3);
    mem_write8(B + kStep, 0);
    mem_write8(B + kOptions, 0);
    mem_write32(B + kMashSlot, 0xFFFFFFFFu);
    // 0x55 is 85, the handle that the stop call shows in the log.
    mem_write32(B + kSeHandle, 0x55);
    mem_write8(B + kRate, 100);
    mem_write32(B + kRateStep, 5);
    set_f(c_ + kOpacity, 100.0f);
    mem_write16(c_ + character::kCurrentMotion, 1);
  }
  void hits(int32_t n) { mem_write32(kHitRecord + hit_data::kCharHitInfoCount1, static_cast<uint32_t>(n)); }
  uint32_t result(GuestFn fn) {
    run(fn);
    return ctx.v0();
  }
};

TEST_F(GhostDamage, MotionThreeRateStepsTowardsThePanic) {
  mem_write8(B + kOptions, kOptPanicBoost);
  // The rate is clamped at its goal: 198 + 5 = 203 becomes 200, and 101 - 5 = 96 becomes 100. Once
  // it is there, the next frame makes no rate call.
  struct Case {
    int32_t step;
    bool panic;
    uint8_t from;
    int frames;
    std::vector<int> rates;  // after each frame; a frame without a rate call shows as -1
  } cases[] = {
      {5, true, 198, 2, {200, -1}},
      {5, true, 200, 1, {-1}},
      {5, false, 101, 2, {100, -1}},
      {5, false, 100, 1, {-1}},
      {-3, true, 150, 1, {147}},  // the step byte is signed
  };
  for (const Case& k : cases) {
    event(3, k.panic);
    // -3 is stored as 0xFFFFFFFD, and its low byte 0xFD read as signed is -3 again, so the panic
    // lowers 150 to 147.
    mem_write32(B + kRateStep, static_cast<uint32_t>(k.step));
    mem_write8(B + kRate, k.from);
    std::vector<int> seen;
    for (int i = 0; i < k.frames; ++i) {
      EXPECT_EQ(result(tiBrain_Damage3), 0u);
      const Strings r = lines_of("rate");
      seen.push_back(r.empty() ? -1 : mem_read8(B + kRate));
      if (!r.empty()) {
        EXPECT_EQ(r[0], "rate 3 " + std::to_string(mem_read8(B + kRate)));
      }
    }
    EXPECT_EQ(seen, k.rates) << k.step << " " << k.panic << " " << int{k.from};
  }
  // from 100 by 7: 198 after 14 frames, 200 on the 15th, 15 calls in all
  event(3, true);
  mem_write32(B + kRateStep, 7);
  mem_write8(B + kRate, 100);
  int calls = 0;
  // The fifteenth frame computes 205 and clamps it, and the sixteenth finds the goal reached and
  // makes no call. Index 13 below is the fourteenth frame.
  for (int i = 0; i < 16; ++i) {
    run(tiBrain_Damage1);
    calls += static_cast<int>(lines_of("rate").size());
    if (i == 13) {
      EXPECT_EQ(mem_read8(B + kRate), 198);
    }
  }
  EXPECT_EQ(mem_read8(B + kRate), 200);
  EXPECT_EQ(calls, 15);
  // without option 4 nothing moves
  mem_write8(B + kOptions, 0);
  // Event 3 is still set, so it is the missing option bit that keeps the rate still.
  run(tiBrain_Damage2);
  EXPECT_TRUE(lines_of("rate").empty());
}

TEST_F(GhostDamage, FarFadeBeyond250) {
  mem_write8(B + kOptions, kOptFadeFar);
  set_f(c_ + kOpacity, 2.5f);
  // Exactly 250 is not beyond the limit, so the opacity stays at 2.5.
  put_vec(c_ + character::kPos, {0, 0, 250, 1});
  run(tiBrain_Damage2);
  EXPECT_EQ(f(c_ + kOpacity), 2.5f);
  put_vec(c_ + character::kPos, {0, 0, 250.01f, 1});
  std::vector<float> seen;
  // Brains 1 and 2 share the fade and take turns here. The third frame computes 0.5 - 1 = -0.5 and
  // clamps it to 0; at 0 the fade no longer runs.
  for (int i = 0; i < 4; ++i) {
    run(i % 2 == 0 ? tiBrain_Damage1 : tiBrain_Damage2);
    seen.push_back(f(c_ + kOpacity));
  }
  EXPECT_EQ(seen, (std::vector<float>{1.5f, 0.5f, 0.0f, 0.0f}));
  set_f(c_ + kOpacity, 2.5f);
  run(tiBrain_Damage3);  // brain 3 does not fade
  EXPECT_EQ(f(c_ + kOpacity), 2.5f);
}

TEST_F(GhostDamage, Brain1HidesInAnUndrawnRoomBeforeAnyHit) {
  hits(1);
  mem_write32(bank_info::row(5) + bank_info::kDrawn, 0);
  // Either flag alone is enough for the call that stops drawing. With neither set the ghost is
  // already hidden, and the frame is still taken.
  for (uint32_t flags : {character::kInPlay, character::kDrawn, 0u}) {
    mem_write32(c_ + character::kCharFlags, flags);
    EXPECT_EQ(result(tiBrain_Damage1), 1u);
    EXPECT_EQ(lines(), flags != 0 ? (Strings{"draw 0 29"}) : Strings{});
    EXPECT_EQ(mem_read8(B + kMode), 3);
  }
  // a room outside the bank table counts as not drawn
  mem_write16(c_ + character::kSceneNo, 86);
  // Room 5 is drawn again, so the result can come only from the room number 86. The recorded hit
  // still starts no motion.
  mem_write32(bank_info::row(5) + bank_info::kDrawn, 1);
  EXPECT_EQ(result(tiBrain_Damage1), 1u);
  EXPECT_TRUE(lines_of("motion").empty());
}

TEST_F(GhostDamage, HitReactionsByBrain) {
  // Brain 1 requests motion 9 before its cry, brain 2 after it. Draws 0 and 1 pick sound 3, draw 2
  // picks sound 4. Motion 6 belongs to an attack, so brain 2 sets its step to 1, which makes it
  // fade while motion 9 plays.
  struct Case {
    GuestFn fn;
    int16_t motion;
    int32_t draw;
    Strings want;
    uint8_t mode, step;
  } cases[] = {
      {tiBrain_Damage1, 1, 2, {"get 2", "free 2", "motion 0 9", "next 9 3 -1", "stop 85", "tnRand 3", "se 4"}, 3, 0},
      {tiBrain_Damage2, 6, 1, {"get 2", "free 2", "stop 85", "tnRand 3", "se 3", "motion 0 9", "next 9 1 -1"}, 3, 1},
      {tiBrain_Damage2, 1, 0, {"get 2", "free 2", "stop 85", "tnRand 3", "se 3", "motion 0 9", "next 9 1 -1"}, 3, 0},
      {tiBrain_Damage3, 1, 0, {"get 2", "free 2", "motion 0 9", "next 9 1 -1"}, 1, 0},
  };
  for (const Case& k : cases) {
    SetUp();
    // Starting outside Attack makes the change visible: the cry takes brains 1 and 2 from 0 to 3,
    // while brain 3 has no cry and keeps 1.
    mem_write8(B + kMode, k.fn == tiBrain_Damage3 ? 1 : 0);
    mem_write16(c_ + character::kCurrentMotion, static_cast<uint16_t>(k.motion));
    mem_write32(B + kMashSlot, 2);
    hits(1);
    draws = {k.draw};
    EXPECT_EQ(result(k.fn), 1u);
    EXPECT_EQ(lines(), k.want) << k.motion;
    EXPECT_EQ(mem_read8(B + kMode), k.mode);
    EXPECT_EQ(mem_read8(B + kStep), k.step);
    EXPECT_EQ(s32(B + kMashSlot), -1);
  }
  // a slot that already finished is not freed again; -1 makes no mashing call
  mem_write32(B + kMashSlot, 4);
  mash = {1};
  run(tiBrain_Damage3);
  EXPECT_EQ(lines_of("free").size(), 0u);
  EXPECT_EQ(s32(B + kMashSlot), -1);
  run(tiBrain_Damage3);
  EXPECT_TRUE(lines_of("get").empty());
}

TEST_F(GhostDamage, NoHitOrReturningMeansNoReaction) {
  // Two separate reasons give the same 0: no hit at all, and a hit that mode 4 (Return) ignores.
  struct Case {
    int32_t hits;
    uint8_t mode;
  } cases[] = {{0, 3}, {1, 4}};
  for (const Case& k : cases) {
    hits(k.hits);
    mem_write8(B + kMode, k.mode);
    for (GuestFn fn : {tiBrain_Damage1, tiBrain_Damage2, tiBrain_Damage3}) {
      EXPECT_EQ(result(fn), 0u);
      EXPECT_TRUE(lines().empty());
    }
  }
  // a bank outside the table, no data table, or a hit record outside guest RAM count as no hit
  mem_write8(B + kMode, 3);
  hits(1);
  // The bank is read as a signed 16-bit value, so 0xFFFF is -1.
  mem_write16(c_ + character::kShapeBank, 0xFFFF);
  EXPECT_EQ(result(tiBrain_Damage3), 0u);
  mem_write16(c_ + character::kShapeBank, static_cast<uint16_t>(kGhostBank));
  All_table_TBL.set(static_cast<uint32_t>(kGhostBank), 0);
  EXPECT_EQ(result(tiBrain_Damage3), 0u);
  All_table_TBL.set(static_cast<uint32_t>(kGhostBank), kBankTable);
  mem_write32(kBankTable + bank_table::kHitData, 0x0A000000);
  EXPECT_EQ(result(tiBrain_Damage3), 0u);
}

TEST_F(GhostDamage, DuringTheHitMotionTheFrameIsTaken) {
  mem_write16(c_ + character::kCurrentMotion, 9);
  hits(1);
  // Brain 2 writes 1.0 over the fade step before using it, so 50 falls to 49 and not to 48. With
  // step 0 the opacity stays, but the fade step is written all the same.
  struct Case {
    uint8_t step;
    float from, want;
  } cases[] = {{1, 50.0f, 49.0f}, {1, 0.5f, 0.0f}, {0, 50.0f, 50.0f}};
  for (const Case& k : cases) {
    mem_write8(B + kStep, k.step);
    set_f(c_ + kOpacity, k.from);
    set_f(B + kFadeOutStep, 2.0f);
    EXPECT_EQ(result(tiBrain_Damage2), 1u);
    EXPECT_EQ(f(c_ + kOpacity), k.want);
    EXPECT_EQ(f(B + kFadeOutStep), 1.0f);
    EXPECT_TRUE(lines().empty());
  }
  for (GuestFn fn : {tiBrain_Damage1, tiBrain_Damage3}) {
    EXPECT_EQ(result(fn), 1u);
    EXPECT_TRUE(lines().empty());
  }
}

// ---- Trace and return --------------------------------------------------------------------

TEST_F(GhostDamage, TraceFadesOutHoldingThePlayer) {
  // Above 0 the opacity falls by 1.0 a frame. The frame that reaches 0, exactly from 1.0 or
  // clamped from 0.5, also hides the ghost and makes the second lock call. At 0 or below nothing
  // happens, and -1 is not corrected.
  struct Case {
    float from, want;
    Strings calls;
  } cases[] = {
      {0.5f, 0.0f, {"lock 0", "draw 0 29", "lock 3"}},
      {1.0f, 0.0f, {"lock 0", "draw 0 29", "lock 3"}},
      {2.0f, 1.0f, {"lock 0"}},
      {0.0f, 0.0f, {}},
      {-1.0f, -1.0f, {}},
  };
  for (const Case& k : cases) {
    set_f(c_ + kOpacity, k.from);
    run(tiBrain_Trace_Ghost1);
    EXPECT_EQ(f(c_ + kOpacity), k.want) << k.from;
    EXPECT_EQ(lines(), k.calls) << k.from;
  }
  mem_write8(B + kMode, 2);
  run(tiBrain_ChgTrace_Ghost);
  EXPECT_TRUE(d_.calls().empty());
  EXPECT_EQ(mem_read8(B + kMode), 2);
}

TEST_F(GhostDamage, ReturnGivesUpTheSlotAndFadesOut) {
  set_f(c_ + kOpacity, 1.0f);
  run(tiBrain_Return_Ghost1);
  EXPECT_EQ(lines(), (Strings{"draw 0 29"}));
  EXPECT_EQ(f(c_ + kOpacity), 0.0f);
  // The ghost is hidden in the frame that reaches 0, and the call is not repeated afterwards.
  run(tiBrain_Return_Ghost1);
  EXPECT_TRUE(lines().empty());
  // The slot is given up even when the ghost is already invisible. State 1 is a finished test and
  // is not freed; the next run with slot 4 meets a running one and frees it.
  mem_write32(B + kMashSlot, 4);
  mash = {1};
  run(tiBrain_Return_Ghost1);
  EXPECT_EQ(lines(), (Strings{"get 4"}));
  EXPECT_EQ(s32(B + kMashSlot), -1);
  mem_write32(B + kMashSlot, 4);
  set_f(c_ + kOpacity, 30.0f);
  run(tiBrain_Return_Ghost1);
  EXPECT_EQ(lines(), (Strings{"get 4", "free 4"}));
  EXPECT_EQ(f(c_ + kOpacity), 29.0f);
}

TEST_F(GhostDamage, ReturnChangesShowTheGhostWhenTheRoomIsFree) {
  mem_write8(B + kMode, 4);
  set_f(c_ + kOpacity, 0.0f);
  // ChgReturn1 waits until the player is in the ghost's room 5, while ChgReturn2 brings the ghost
  // back with the player in room 6.
  mem_write16(player_ + character::kSceneNo, 6);
  run(tiBrain_ChgReturn1);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(mem_read8(B + kMode), 4);
  run(tiBrain_ChgReturn2);
  EXPECT_EQ(lines(), (Strings{"draw 1 29", "motion 0 1"}));
  EXPECT_EQ(mem_read8(B + kMode), 3);
  EXPECT_EQ(mem_read8(B + kStep), 0);
  mem_write8(B + kMode, 4);
  mem_write16(player_ + character::kSceneNo, 5);
  run(tiBrain_ChgReturn1);
  EXPECT_EQ(lines(), (Strings{"draw 1 29", "motion 0 3"}));
  // ChgReturn1 leads to Search at step 1, where ChgReturn2 leads to Attack at step 0.
  EXPECT_EQ(mem_read8(B + kMode), 0);
  EXPECT_EQ(mem_read8(B + kStep), 1);
  // Drawing is switched on again but the opacity stays 0, so the ghost does not pop into view in
  // this frame.
  EXPECT_EQ(f(c_ + kOpacity), 0.0f);
  // a monster in the room keeps both in Return
  const GuestAddr m = character::record(1);
  // The player is in room 5 by now, so the monster is what holds both brains in Return.
  mem_write32(m + character::kCharFlags, character::kInPlay | character::kDrawn);
  mem_write32(m + character::kBrain, 0x00430000);
  mem_write16(m + character::kSceneNo, 5);
  for (GuestFn fn : {tiBrain_ChgReturn1, tiBrain_ChgReturn2}) {
    mem_write8(B + kMode, 4);
    run(fn);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(mem_read8(B + kMode), 4);
  }
}

}  // namespace
}  // namespace gm3::game
