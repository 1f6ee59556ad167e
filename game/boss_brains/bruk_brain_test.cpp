// The BRUK boss's Attack brain with its grab and hold.
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/boss_brains/boss_change_fixture.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_vectors.h"

namespace gm3::game {
namespace {

using namespace test_boss;
using test::put_vec;
using Names = std::vector<std::string>;

constexpr GuestAddr kBrukAttack = 0x0186E0D0;
// kStand is written where the brain's neutral motion is read, so a follow-up of 3 in an
// expectation means a return to standing.
constexpr uint32_t kStand = 3, kStep = 1000;
constexpr GuestAddr kSeBruk = 0x01934108, kSeHold = 0x019341B0;
constexpr uint32_t kMinus1 = 0xFFFFFFFFu;

// Runs the brain against guest memory with the game functions it calls replaced by recording
// doubles. The doubles answer from the members at the end of the class, which a test changes
// between runs to steer the next frame.
class BrukBrainTest : public BossBattleTest {
 protected:
  void SetUp() override {
    BossBattleTest::SetUp();
    set_up_boss(2);
    mem_write32(player + character::kHp, 800);
    mem_write16(kBrain + 576, kStand);
    mem_write32(kBrain + brain::kTurnStep, kStep);
    mem_write32(kBrain + brain::kWork628, kMinus1);
    // Each record gets its own cone and power, so an expected 0x1001 or 0x9001 proves that record
    // 1 was read and not a neighbour.
    for (uint32_t k : {0u, 1u, 3u}) {
      mem_write16(kBrain + 128 + 32 * k + 16, static_cast<uint16_t>(0x1000 + k));  // cone
      // The top bit is set on purpose: a signed read would turn 0x9000 into 0xFFFF9000 and fail
      // the pending damage check.
      mem_write16(kBrain + 128 + 32 * k + 20, static_cast<uint16_t>(0x9000 + k));  // power, unsigned
      mem_write32(kBrain + 128 + 32 * k + 4, 30);                                 // tracking limit
    }
    mem_write16(kBrain + 272, 0x2222);  // the grab's cone
    mem_write16(kBrain + 276, 0x8005);  // damage per hold frame, unsigned
    // 200 is above 127, so reading the byte as signed would hand the mashing test -56.
    mem_write8(kBrain + 281, 200);      // mashing time
    put_vec(boss + character::kPos, 0, 0, 0, 1);
    place_player(50.0f);

    for (const char* name : {"ssAI_CompCharaDir", "SSStopSE", "SdReqPlaySE", "tiCalcPlayerHitPoint", "ControllerClatteringFree"})
      doubles.stub(name);
    // The lambdas capture the fixture and read its members when called, so setting r, down or
    // crouching after SetUp is enough.
    doubles.stub("tnRand", [this](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(r)); });
    doubles.stub("ssAI_IsDownPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(down ? 1 : 0); });
    doubles.stub("ssAI_IsBendPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(crouching ? 1 : 0); });
    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) { c->set_v0(events.count(c->a0())); });
    // Each cone question takes the next queued answer, and an empty queue means inside. One false
    // followed by nothing therefore refuses the far strike and lets the close one through.
    doubles.stub("ssAI_IsTrgWithinAngle", [this](Ctx* c, test::RecordedCall&) {
      bool in = true;
      if (!cones.empty()) {
        in = cones.front();
        cones.pop_front();
      }
      c->set_v0(in ? 1 : 0);
    });
    // The player-lock word as asMaribelLockedByAnything keeps it.
    doubles.stub("asMaribelLockedByAnything", [this](Ctx* c, test::RecordedCall&) {
      // The argument packs the holder above the low byte and the operation in it: 256 is holder 1
      // with operation 0 and leaves 257, 259 is operation 3 and leaves 258, 260 is operation 4 and
      // leaves 259.
      const uint32_t holder = c->a0() >> 8, op = c->a0() & 0xFF;
      if (op == 0) lock_word = holder * 256 + 1;
      if (op == 3) lock_word = holder * 256 + 2;
      if (op == 4) lock_word = holder * 256 + 3;
      if (op == 2) lock_word = 0;
      c->set_v0(lock_word);
    });
    doubles.stub("ControllerClatteringSet", [this](Ctx* c, test::RecordedCall& call) {
      // The block lies in the brain's temporary stack frame, so its four words are copied during
      // the call; by the time the test checks them the frame has been given up.
      for (uint32_t k = 0; k < 4; ++k) call.extra.push_back(mem_read32(c->a0() + 4 * k));
      c->set_v0(mash_slot);
    });
    doubles.stub("ControllerClatteringGet", [this](Ctx* c, test::RecordedCall&) { c->set_v0(mash_result); });
  }
  // The boss stands at the origin and the player on the z axis, so the z value is the distance the
  // brain computes.
  void place_player(float d) { put_vec(player + character::kPos, 0, 0, d, 1); }
  // The state is passed in anew for each run, while the rest of guest memory carries over. The
  // expectations that follow see the calls of that run alone.
  void run(int8_t state, int16_t motion) { run_brain(kBrukAttack, state, motion); }
  // Each entry is {boss slot, motion, follow-up, -1}, in call order.
  std::vector<Words> nexts() const { return doubles.args_of("asChangeMortionInfo_NextMortion", 4); }
  // Keeps the raw operations in call order, so a test can tell the ordinary renewal from the
  // operation that ends a hold.
  Words locks() const {
    Words out;
    for (const auto& c : doubles.calls_of("asMaribelLockedByAnything")) out.push_back(c.a[0]);
    return out;
  }

  // The defaults describe a standing player, no events, every cone passed, a draw of 0 and a
  // mashing test that is still running in slot 4.
  int32_t r = 0;
  bool down = false, crouching = false;
  std::set<uint32_t> events;
  std::deque<bool> cones;
  uint32_t lock_word = 0, mash_slot = 4, mash_result = 0;
};

// Starts each row in state 0 with motion 0, which is not a busy motion, so the brain goes straight
// to its choice. The rows sit on both sides of the limits 75.0 and 200.0 and of the draws 12, 6
// and 10.
TEST_F(BrukBrainTest, ChoiceByDistanceDrawAndPosture) {
  // An empty cone queue passes every cone test. The flags use 0x40 for the far attack already made
  // and 0x200 for the barred grab.
  struct Case {
    const char* what;
    float d;
    int32_t r;
    bool down;
    uint32_t flags;
    std::set<uint32_t> events;
    std::deque<bool> cones;
    Words requests;
    std::vector<Words> nexts;
    uint32_t flags_after;
  };
  // A grab queues two follow-ups, reach to catch and catch to hold; a strike queues just its miss
  // follow-up.
  const std::vector<Words> grab{{2, 101, 102, kMinus1}, {2, 102, 103, kMinus1}};
  const std::vector<Words> close{{2, 39, 91, kMinus1}};
  const std::vector<Words> far{{2, 29, 89, kMinus1}};
  const Case cases[] = {
      {"74.9, r 11: grab", 74.9f, 11, false, 0, {}, {}, {101}, grab, 0},
      {"r 12: close strike", 74.9f, 12, false, 0, {}, {}, {39}, close, 0},
      {"grab barred", 74.9f, 0, false, 0x200, {}, {}, {39}, close, 0x200},
      {"event 73", 74.9f, 0, false, 0, {73}, {}, {39}, close, 0},
      {"lying player", 10.0f, 0, true, 0, {}, {}, {92}, {{2, 92, 94, kMinus1}}, 0},
      {"grab outside its cone: nothing else", 74.9f, 0, false, 0, {}, {false}, {}, {}, 0},
      {"grab clears 0x40", 74.9f, 0, false, 0x40, {}, {}, {101}, grab, 0},
      {"75.0, r 5: far strike", 75.0f, 5, false, 0, {}, {}, {29}, far, 0x40},
      {"far strike outside its cone: the close one", 75.0f, 5, false, 0, {}, {false}, {39}, close, 0x40},
      {"both outside", 150.0f, 5, false, 0, {}, {false, false}, {}, {}, 0},
      {"r 6: the close strike only", 150.0f, 6, false, 0, {}, {}, {39}, close, 0x40},
      {"player down at 150", 150.0f, 0, true, 0, {}, {}, {}, {}, 0},
      {"200.0, r 9: far strike", 200.0f, 9, false, 0, {}, {}, {29}, far, 0x40},
      {"200.0, r 10: nothing", 200.0f, 10, false, 0, {}, {}, {}, {}, 0},
      {"far range made", 150.0f, 0, false, 0x40, {}, {}, {}, {}, 0x40},
  };
  for (const Case& c : cases) {
    place_player(c.d);
    r = c.r;
    down = c.down;
    set_flags(c.flags);
    events = c.events;
    cones = c.cones;
    // 9 is a marker: the far timer must become 0 when the row newly sets 0x40 and keep the 9
    // otherwise, including the row where the flag was set beforehand.
    mem_write32(kBrain + 516, 9);
    mem_write32(kBattle + boss_info::kPendingDamage, 0);
    run(0, 0);
    EXPECT_EQ(requests(), c.requests) << c.what;
    EXPECT_EQ(nexts(), c.nexts) << c.what;
    EXPECT_EQ(flags(), c.flags_after) << c.what;
    // A choice that requests a motion must leave state 1; one that requests none must leave 0, so
    // the brain can choose again next frame.
    EXPECT_EQ(state(), c.requests.empty() ? 0 : 1) << c.what;
    // The draw is expected once in each row, even where the player is down or the far attack is
    // already spent.
    EXPECT_EQ(doubles.args_of("tnRand", 1), (std::vector<Words>{{16}})) << c.what;
    EXPECT_EQ(mem_read32(kBrain + 516), (c.flags_after & 0x40) != 0 && (c.flags & 0x40) == 0 ? 0u : 9u) << c.what;
  }
  // A grab asks the cone of +272, then the crouch, then sounds; a strike its record's cone.
  place_player(50.0f);
  r = 0;
  set_flags(0);
  events.clear();
  run(0, 0);
  EXPECT_EQ(doubles.names(), (Names{"tnRand", "ssAI_IsDownPlaying", "ssTrigCheckEvent", "ssAI_IsTrgWithinAngle",
                                    "ssAI_IsBendPlaying", "SSPlaySE", "asCharacterMortionChangeRequest",
                                    "asChangeMortionInfo_NextMortion", "asChangeMortionInfo_NextMortion"}));
  EXPECT_EQ(doubles.calls_of("ssAI_IsTrgWithinAngle")[0].args(3)[2], 0x2222u);
  EXPECT_EQ(doubles.args_of("SSPlaySE", 3), (std::vector<Words>{{kSeBruk, 12, 992}}));
  // The brain keeps whatever the sound call returned, so this is the value the sound's double
  // answers with.
  EXPECT_EQ(mem_read32(kBrain + brain::kWork632), 0x55u);
  crouching = true;
  run(0, 0);
  EXPECT_EQ(requests(), (Words{85}));
  EXPECT_EQ(nexts(), (std::vector<Words>{{2, 85, 86, kMinus1}, {2, 86, 103, kMinus1}}));
  crouching = false;
  r = 12;
  // A stale time of 77 in record 1 shows that starting the close strike resets it; otherwise the
  // tracking window would already be over.
  mem_write32(kBrain + 128 + 32, 77);
  run(0, 0);
  EXPECT_EQ(doubles.calls_of("ssAI_IsTrgWithinAngle")[0].args(3)[2], 0x1001u);
  EXPECT_EQ(mem_read32(kBrain + 128 + 32), 0u);
  EXPECT_EQ(mem_read32(kBattle + boss_info::kPendingDamage), 0x9001u);
  // s = -1: nothing at all, not even the motion handlers.
  run(-1, 29);
  EXPECT_TRUE(doubles.calls().empty());
}

// Walks through a strike that lands, one that misses, and the recoveries. Passing state 1 again
// before the other strikes lets each one land afresh, as the landed word stays set.
TEST_F(BrukBrainTest, StrikeHandlersAndFollowUps) {
  gNextTicksInterval = 10;
  mem_write32(kBrain + 128, 15);
  mem_write32(boss + character::kAttackLanded, 1);
  mem_write32(kBattle + boss_info::kAvoidWork, 9);
  run(1, 29);
  EXPECT_EQ(mem_read32(kBattle + boss_info::kAvoidWork), 0u);
  EXPECT_EQ(mem_read32(kBrain + 128), 25u);
  // The direction vector's address belongs to the brain's stack frame and is not known beforehand,
  // so it is taken from the recorded call; the other three arguments are really compared.
  EXPECT_EQ(doubles.args_of("ssAI_CompCharaDir", 4),
            (std::vector<Words>{{boss, doubles.calls_of("ssAI_CompCharaDir")[0].a[1], kStep, 1}}));
  EXPECT_EQ(doubles.args_of("SdReqPlaySE", 3), (std::vector<Words>{{6, 2, 1}}));
  EXPECT_EQ(nexts(), (std::vector<Words>{{2, 29, 88, kMinus1}}));
  EXPECT_EQ(state(), 2);
  // The next frame: past the limit, no second sound.
  run(2, 29);
  // The landed word is still 1 here, so the silence comes from state 2, and the missing turn from
  // 25 + 10 = 35 passing the limit of 30.
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(mem_read32(kBrain + 128), 35u);
  // The close strike and the lying strike switch to 90 and 93.
  run(1, 39);
  EXPECT_EQ(nexts(), (std::vector<Words>{{2, 39, 90, kMinus1}}));
  run(1, 92);
  EXPECT_EQ(nexts(), (std::vector<Words>{{2, 92, 93, kMinus1}}));
  // No hit: the strike plays on with its miss follow-up.
  mem_write32(boss + character::kAttackLanded, 0);
  run(1, 39);
  // No follow-up is written because the miss follow-up was queued when the strike began.
  EXPECT_TRUE(nexts().empty());
  EXPECT_EQ(state(), 1);
  // Follow-ups and the release: the stand motion next, +1 cleared, done.
  for (int16_t m : {88, 89, 90, 91, 93, 94, 106}) {
    // 5 is a marker that the handler has to clear.
    mem_write8(kBrain + brain::kSubState, 5);
    run(2, m);
    EXPECT_EQ(nexts(), (std::vector<Words>{{2, static_cast<uint32_t>(m), kStand, kMinus1}})) << m;
    EXPECT_EQ(mem_read8(kBrain + brain::kSubState), 0u);
    EXPECT_EQ(state(), -1);
  }
  // The missed-grab recoveries do nothing but clear the avoidance word.
  for (int16_t m : {87, 105}) {
    mem_write32(kBattle + boss_info::kAvoidWork, 9);
    run(1, m);
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_EQ(mem_read32(kBattle + boss_info::kAvoidWork), 0u);
    // The state stays at 1 because these motions are handled without touching it; in play the miss
    // itself has already set -1.
    EXPECT_EQ(state(), 1);
  }
}

// Covers the reach, then the single deciding frame of the catch, then a frame after it.
TEST_F(BrukBrainTest, GrabCatchAndMiss) {
  // Reaching: rotate only.
  for (int16_t m : {101, 85}) {
    run(1, m);
    EXPECT_EQ(doubles.names(), (Names{"ssAI_CompCharaDir"}));
  }
  // A caught player gives state 2 and a miss gives -1; the lock expectations are derived from that
  // one value.
  struct Case {
    const char* what;
    int16_t m;
    float d;
    bool cone, crouching;
    int8_t after;
    Words requests;
    std::vector<Words> nexts;
  };
  const Case cases[] = {
      {"130.0 standing", 102, 130.0f, true, false, 2, {}, {}},
      {"130.1", 102, 130.1f, true, false, -1, {105}, {{2, 105, kStand, kMinus1}}},
      {"outside the catch cone", 102, 50.0f, false, false, -1, {105}, {{2, 105, kStand, kMinus1}}},
      {"crouching under the standing catch", 102, 50.0f, true, true, -1, {105}, {{2, 105, kStand, kMinus1}}},
      {"low catch, still crouching", 86, 50.0f, true, true, 2, {}, {}},
      {"low catch, stood up", 86, 50.0f, true, false, 2, {102}, {{2, 102, 103, kMinus1}}},
      {"low catch missed", 86, 131.0f, true, false, -1, {87}, {{2, 87, kStand, kMinus1}}},
  };
  for (const Case& c : cases) {
    place_player(c.d);
    // One answer is enough, since a catch asks a single cone question.
    cones = {c.cone};
    crouching = c.crouching;
    lock_word = 0;
    run(1, c.m);
    EXPECT_EQ(state(), c.after) << c.what;
    EXPECT_EQ(requests(), c.requests) << c.what;
    EXPECT_EQ(nexts(), c.nexts) << c.what;
    // The lock must be taken in the same frame as the catch, and a miss must not touch it.
    EXPECT_EQ(locks(), c.after == 2 ? Words{256} : Words{}) << c.what;
    EXPECT_EQ(lock_word, c.after == 2 ? 257u : 0u) << c.what;
    // Beyond 130.0 the distance test fails first and the cone is never asked, so those rows have
    // no call to inspect.
    if (c.d <= 130.0f) {
      EXPECT_EQ(doubles.calls_of("ssAI_IsTrgWithinAngle").at(0).args(3)[2], 16380u) << c.what;
    }
  }
  // Once caught (s 2) the catch motion only renews the lock.
  run(2, 102);
  EXPECT_EQ(doubles.names(), (Names{"asMaribelLockedByAnything"}));
}

// The first runs form one continuous hold: the slot number, the flags and the lock word left by
// one frame are the input of the next.
TEST_F(BrukBrainTest, HoldFrameByFrame) {
  // A marker in the hold timer, which must be 0 once the hold has ended.
  mem_write32(kBrain + 256, 9);
  // Frame 1: lock, damage, the mashing slot opened with {time, -1, -1, -1}, the hold sound.
  run(2, 103);
  EXPECT_EQ(doubles.names(), (Names{"asMaribelLockedByAnything", "tiCalcPlayerHitPoint", "ControllerClatteringSet",
                                    "SSPlaySE"}));
  EXPECT_EQ(doubles.args_of("tiCalcPlayerHitPoint", 2), (std::vector<Words>{{0x8005, boss}}));
  EXPECT_EQ(doubles.calls_of("ControllerClatteringSet")[0].extra, (std::vector<uint64_t>{200, kMinus1, kMinus1, kMinus1}));
  EXPECT_EQ(mem_read32(kBrain + brain::kWork628), 4u);
  // 0x80 marks the hold as open; without it the second frame would open another mashing slot
  // instead of polling slot 4.
  EXPECT_EQ(flags(), 0x80u);
  EXPECT_EQ(doubles.args_of("SSPlaySE", 3), (std::vector<Words>{{kSeHold, 33, 1}}));
  // Frame 2: the test runs on.
  run(2, 103);
  EXPECT_EQ(doubles.names(), (Names{"asMaribelLockedByAnything", "tiCalcPlayerHitPoint", "ControllerClatteringGet"}));
  EXPECT_EQ(doubles.calls_of("ControllerClatteringGet")[0].a[0], 4u);
  // Frame 3: the player broke free: release 106, the lock left as it was, the hold ends.
  mash_result = 1;
  run(2, 103);
  EXPECT_EQ(requests(), (Words{106}));
  EXPECT_EQ(locks(), (Words{256}));
  EXPECT_EQ(lock_word, 257u);
  EXPECT_EQ(mem_read32(kBrain + brain::kWork628), kMinus1);
  // Ending the hold swaps 0x80 for 0x200, which bars the next grab.
  EXPECT_EQ(flags(), 0x200u);
  EXPECT_EQ(mem_read32(kBrain + 256), 0u);
  EXPECT_EQ(doubles.args_of("SSStopSE", 3), (std::vector<Words>{{kSeHold, 33, 1}}));
  EXPECT_TRUE(doubles.calls_of("ControllerClatteringFree").empty());
  // With the slot gone the hold only renews the lock and the damage.
  set_flags(0x80);
  // The hold flag was put back first, because with it clear this frame would open a new slot
  // rather than show what happens when the slot is -1.
  run(2, 103);
  EXPECT_EQ(doubles.names(), (Names{"asMaribelLockedByAnything", "tiCalcPlayerHitPoint"}));

  // The locks field lists the operations sent and word is what the double makes of them; freed
  // tells whether the brain gives the slot back itself, ends whether the hold closes.
  struct End {
    const char* what;
    int32_t hp;
    uint32_t t;
    Words locks;
    uint32_t word;
    Words requests;
    bool freed, ends;
  };
  const End ends[] = {
      {"time ran out", 800, 2, {256, 260}, 259, {104}, false, true},
      {"no hit points, broke free the same frame", -1, 1, {256, 259}, 258, {104}, false, true},
      {"no hit points, still mashing", -1, 0, {256, 259}, 258, {104}, true, true},
      {"hit points exactly 0", 0, 0, {256}, 257, {}, false, false},
  };
  // An ending clears the hold flag and the slot number, so both are set again for each row. Slot 7
  // differs from the earlier 4 and shows that the stored number is the one freed.
  for (const End& e : ends) {
    set_flags(0x80);
    mem_write32(kBrain + brain::kWork628, 7);
    mem_write32(player + character::kHp, static_cast<uint32_t>(e.hp));
    mem_write32(kBattle + boss_info::kSlamTicks, 99);
    mash_result = e.t;
    run(2, 103);
    // 256 comes first in each row because the hold renews the lock before it looks for an ending.
    EXPECT_EQ(locks(), e.locks) << e.what;
    EXPECT_EQ(lock_word, e.word) << e.what;
    EXPECT_EQ(requests(), e.requests) << e.what;
    EXPECT_EQ(doubles.args_of("ControllerClatteringFree", 1),
              (e.freed ? std::vector<Words>{{7}} : std::vector<Words>{}))
        << e.what;
    EXPECT_EQ(flags(), e.ends ? 0x200u : 0x80u) << e.what;
    EXPECT_EQ(mem_read32(kBrain + brain::kWork628), e.ends ? kMinus1 : 7u) << e.what;
    // 99 is a marker: the count is zeroed on the branch where the mashing time ran out, and a
    // result of 2 counts as that only with hit points not below zero.
    EXPECT_EQ(mem_read32(kBattle + boss_info::kSlamTicks), e.t == 2 && e.hp >= 0 ? 0u : 99u) << e.what;
    EXPECT_EQ(doubles.calls_of("SSStopSE").size(), e.ends ? 1u : 0u) << e.what;
  }
  // A slot number the mashing layer gave back is kept and asked as it is.
  set_flags(0);
  mash_slot = 12;
  mash_result = 0;
  mem_write32(player + character::kHp, 800);
  // The first run opens the slot and stores 12; polling begins with the second, so the check needs
  // both.
  run(2, 103);
  run(2, 103);
  EXPECT_EQ(doubles.calls_of("ControllerClatteringGet").at(0).a[0], 12u);
}

// Starting from 240 with 10 ticks a frame puts the first run at 250, one short of the limit, and
// the second at 260. The stand motion is queued and the sub-state cleared already on the earlier
// frame.
TEST_F(BrukBrainTest, SlamHurtsOnceAfter251Ticks) {
  gNextTicksInterval = 10;
  mem_write32(kBattle + boss_info::kSlamTicks, 240);
  mem_write8(kBrain + brain::kSubState, 5);
  run(2, 104);
  EXPECT_EQ(mem_read32(kBattle + boss_info::kSlamTicks), 250u);
  EXPECT_TRUE(doubles.calls_of("tiCalcPlayerHitPoint").empty());
  EXPECT_EQ(nexts(), (std::vector<Words>{{2, 104, kStand, kMinus1}}));
  EXPECT_EQ(mem_read8(kBrain + brain::kSubState), 0u);
  EXPECT_EQ(state(), 2);
  run(2, 104);
  EXPECT_EQ(doubles.args_of("tiCalcPlayerHitPoint", 2), (std::vector<Words>{{20, boss}}));
  EXPECT_EQ(state(), -1);
  // With state -1 the slam motion may play on, but no second damage is dealt.
  run(-1, 104);
  EXPECT_TRUE(doubles.calls().empty());
}

// The player lookup fails, and the brain returns before drawing a number. The state remains 0, so
// a later frame with a valid slot can still choose an attack.
TEST_F(BrukBrainTest, APlayerSlotOutsideTheRecordsWaits) {
  Player_BankID = 40;
  run(0, 0);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(state(), 0);
}

}  // namespace
}  // namespace gm3::game
