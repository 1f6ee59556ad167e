/*
 * Checks sight, view angle, barrier, hearing, hiding-area and door tests by stubbing the angle,
 * line-of-sight, random and event calls they depend on. Scripted answers steer each branch, while
 * the recorded arguments show which probes or rolls were made and with what values. Many cases
 * therefore check the call count as well as the result, since a shortcut and a passing roll can
 * both return 1. Stubs are mostly rebuilt for each case, so counts start from zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "game/ai_framework/ai_fixture.h"
#include "game/triggers/trigger_state.h"

namespace gm3::game {
namespace {

using namespace character;
using test_ai::get_vec;
using test_ai::put_vec;
using test_ai::V4;

class AiPerception : public test_ai::AiTest {};

// The difference is the absolute value of 65536 minus direction minus facing, folded back above
// 32768, and must be below half the width. A direction of 16384 with facing 0 gives 49152, which
// folds to 16384: width 32768 fails and 32770 passes.
TEST_F(AiPerception, WithinAngleFoldsAndComparesStrictly) {
  test::GameDoubles doubles;
  double rad = 0.0;
  // The stub reads rad through this pointer, so the loop changes the angle without installing it
  // again.
  radians(doubles, &rad);
  const GuestAddr c = monster(7);
  const GuestAddr dir = 0x00420000;
  struct Case {
    double rad;
    int32_t facing, width;
    uint32_t want;
  } cases[] = {
      {0.0, 0, 2, 1},        // u 0: e = 65536 - 0 - 0, folded to 0
      {0.0, 0, 1, 0},        // half width 0
      {0.0, 65536, 2, 1},    // a facing of 65536 counts as 0
      {test_ai::radians_of_units(1), -1, 2, 1},      // -1 is 65535, u 1: e 0
      {test_ai::radians_of_units(32768), 0, 65538, 1},  // opposite: e 32768 < 32769
      {test_ai::radians_of_units(32768), 0, 65536, 0},  // e 32768 is not < 32768
      {test_ai::radians_of_units(65535), 0, 3, 0},   // e 1, half width 1: strict
      {0.0, 0, 3, 1},
      {test_ai::radians_of_units(65535), 0, 4, 1},   // e 1 < 2
      {test_ai::radians_of_units(16384), 0, 32768, 0},  // e 16384 against 16384
      {test_ai::radians_of_units(16384), 0, 32770, 1},
      {std::nan(""), 0, 2, 1},   // a NaN converts to 0
      {0.0, 0, -4, 0},           // a negative width holds nothing
      {0.0, 131072, 2, 1},       // one step only: 65536, and e = 65536 - 65536 = 0
  };
  for (const Case& k : cases) {
    rad = k.rad;
    mem_write32(c + kFacing, static_cast<uint32_t>(k.facing));
    call_game_args(&ctx, ssAI_IsTrgWithinAngle, dir, c, k.width);
    EXPECT_EQ(ctx.v0(), k.want) << k.rad << " facing " << k.facing << " width " << k.width;
    EXPECT_EQ(static_cast<int32_t>(mem_read32(c + kFacing)), k.facing);  // read, never written
  }
  EXPECT_EQ(doubles.calls_of("ssRadianByO")[0].a[1], 1u);
}

// CheckLOS records each probe's start and end; its answers come from a list.
struct Probes {
  explicit Probes(std::vector<uint32_t> a) : answers(std::move(a)) {}
  // A nonzero answer means the probe is blocked; once the list runs out, further probes are clear.
  std::vector<uint32_t> answers;
  size_t next = 0;
  std::vector<V4> starts, ends;
  // The stub captures this object by address, so it must stay alive and in place while probes can
  // be made.
  void install(test::GameDoubles& doubles) {
    doubles.stub("CheckLOS", [this](Ctx* c, test::RecordedCall&) {
      // The query holds the start at offset 0 and the end at 16. Both are copied at once because
      // the sight test overwrites the end in the same record for its second probe.
      starts.push_back(get_vec(c->a1()));
      ends.push_back(get_vec(c->a1() + 16));
      c->set_v0(next < answers.size() ? answers[next++] : 0);
    });
  }
};

// The first probe runs from 180 above the monster to the target's own position. If blocked, a
// second aims higher: the target's y of 5 plus 30 when crouching or down, 35, or plus 160 when
// standing, 165.
TEST_F(AiPerception, SightByDistanceAngleAndTwoProbes) {
  const GuestAddr m = monster(7), t = monster(0, 0);
  put_vec(m + kPos, {0, 0, 0, 1});
  put_vec(t + kPos, {0, 5, 100, 1});
  // The range limit is inclusive, so this exact length still sees the target, while the next
  // smaller float rejects it before any probe.
  const float len = std::sqrt(5.0f * 5.0f + 100.0f * 100.0f);
  mem_write32(m + kFacing, 0);
  mem_write16(t + kCurrentMotion, 2);
  struct Case {
    const char* what;
    float range;
    std::vector<uint32_t> answers;
    uint8_t kind;  // of the target's motion
    uint32_t want;
    size_t probes;
    float second_end_y;
  } cases[] = {
      {"clear", 200.0f, {0}, 0, 1, 1, 0},
      {"blocked, crouching", 200.0f, {1, 0}, 1, 1, 2, 35.0f},
      {"blocked, down", 200.0f, {1, 0}, 3, 1, 2, 35.0f},
      {"blocked, standing", 200.0f, {1, 0}, 0, 1, 2, 165.0f},
      {"both blocked", 200.0f, {1, 1}, 1, 0, 2, 35.0f},
      {"exactly at range", len, {0}, 0, 1, 1, 0},
      {"beyond range", std::nextafter(len, 0.0f), {0}, 0, 0, 0, 0},
  };
  for (const Case& k : cases) {
    test::GameDoubles doubles;
    double rad = 0.0;
    radians(doubles, &rad);
    Probes probes{k.answers};
    probes.install(doubles);
    // The target plays motion 2, so the kind goes into that entry of the motion table, 48 bytes
    // per entry.
    mem_write8(test_ai::kMotionTable + 48 * 2 + mortion_info::kSubKind, k.kind);
    ctx.set_a0(m);
    ctx.set_a1(t);
    ctx.set_a2(2000);
    // A negative bank shows that the value is sign-extended from 16 bits on its way to CheckLOS.
    ctx.set_a3(static_cast<uint32_t>(-3));
    ctx.set_f(12, k.range);
    EXPECT_EQ(call(ssAI_SerchCheck), k.want) << k.what;
    ASSERT_EQ(probes.starts.size(), k.probes) << k.what;
    for (const test::RecordedCall& r : doubles.calls_of("CheckLOS")) EXPECT_EQ(r.a[0], 0xFFFFFFFDu);
    if (k.probes == 0) continue;
    EXPECT_EQ(probes.starts[0].y, 180.0f) << k.what;
    EXPECT_EQ(probes.ends[0].y, 5.0f) << k.what;
    EXPECT_EQ(probes.ends[0].z, 100.0f) << k.what;
    if (k.probes == 2) {
      EXPECT_EQ(probes.starts[1].y, 180.0f) << k.what;
      EXPECT_EQ(probes.ends[1].y, k.second_end_y) << k.what;
    }
  }
}

TEST_F(AiPerception, SightOutsideTheViewAngleMakesNoProbe) {
  test::GameDoubles doubles;
  // Half a turn is 32768 units, far outside the 4000 allowed by a width of 8000.
  double rad = test_ai::radians_of_units(32768);  // straight behind
  radians(doubles, &rad);
  Probes probes{{0}};
  probes.install(doubles);
  const GuestAddr m = monster(7), t = monster(0, 0);
  put_vec(m + kPos, {0, 0, 0, 1});
  put_vec(t + kPos, {0, 0, -50, 1});
  ctx.set_a0(m);
  ctx.set_a1(t);
  ctx.set_a2(8000);
  ctx.set_a3(1);
  ctx.set_f(12, 500.0f);
  EXPECT_EQ(call(ssAI_SerchCheck), 0u);
  EXPECT_TRUE(probes.starts.empty());
  // The direction handed to the angle test is the unit vector.
  const auto& r = doubles.calls_of("ssRadianByO");
  ASSERT_EQ(r.size(), 1u);
  // The offset of -50 along z divided by its length of 50 gives -1.
  EXPECT_EQ(bits_float(static_cast<uint32_t>(r[0].extra[1])), -1.0f);
}

// A corner is noted when at least four others are strictly higher. In the first case heights 1 to
// 4 qualify, while 5 has only 6, 7 and 8 above it. Ties count as not higher, so a flat box makes
// no probe and returns 0 even though the scripted answer is blocked.
TEST_F(AiPerception, BarrierProbesFromTheFourLowestCorners) {
  const GuestAddr c = monster(7);
  const GuestAddr p = 0x00420000;
  put_vec(p, {5, 20, 6, 1});
  auto corners = [&](const float (&ys)[8]) {
    // Each corner's x is its own index, so a recorded start tells which corner was probed.
    for (uint32_t i = 0; i < 8; ++i) put_vec(c + 272 + 16 * i, {static_cast<float>(i), ys[i], 0, 1});
  };
  struct Case {
    float ys[8];
    std::vector<uint32_t> answers;
    uint32_t want;
    std::vector<float> start_x;  // the corners probed, in order
  } cases[] = {
      {{5, 1, 7, 2, 8, 3, 6, 4}, {0, 0, 0, 0}, 0, {1, 3, 5, 7}},
      {{5, 1, 7, 2, 8, 3, 6, 4}, {0, 1}, 1, {1, 3}},
      {{0, 0, 0, 0, 0, 0, 0, 0}, {1}, 0, {}},          // one height: no corner noted
      {{0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0}, 0, {0, 1, 2, 3}},
      {{0, 0, 0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}, 0, {}},  // only three higher corners
  };
  for (const Case& k : cases) {
    test::GameDoubles doubles;
    Probes probes{k.answers};
    probes.install(doubles);
    corners(k.ys);
    call_game_args(&ctx, ssAI_BarrierCheck, c, p, 12);
    EXPECT_EQ(ctx.v0(), k.want);
    ASSERT_EQ(probes.starts.size(), k.start_x.size());
    for (size_t i = 0; i < probes.starts.size(); ++i) {
      EXPECT_EQ(probes.starts[i].x, k.start_x[i]);
      // Both ends are lifted by 10, which also turns the point's y of 20 into 30.
      EXPECT_EQ(probes.starts[i].y, k.ys[static_cast<int>(k.start_x[i])] + 10.0f);
      EXPECT_EQ(probes.ends[i].y, 30.0f);
      EXPECT_EQ(probes.ends[i].x, 5.0f);
    }
  }
}

// Event 3 alone means hearing without a roll; event 151 cancels that shortcut and selects the
// second rate, so 20 times 2 rolls 40. The stubbed roll always passes, leaving the percentage and
// roll count to tell the branches apart. A factor of -1 wraps in unsigned arithmetic and arrives
// as -50.
TEST_F(AiPerception, HearingByEventsThreeAndOneFiftyOne) {
  const GuestAddr m = monster(7);
  mem_write8(test_ai::kBrainAt + brain::kHearingRate, 50);
  mem_write8(test_ai::kBrainAt + brain::kHearingRateEv151, 20);
  struct Case {
    bool e3, e151;
    int32_t factor;
    bool rolls;
    int32_t percent;
  } cases[] = {
      {false, false, 1, true, 50}, {false, false, 2, true, 100}, {false, true, 1, true, 20},
      {true, false, 1, false, 0},  {true, true, 2, true, 40},    {false, false, -1, true, -50},
  };
  for (const Case& k : cases) {
    test::GameDoubles doubles;
    doubles.stub("ssTrigCheckRandom", 1);
    event(3, k.e3);
    event(151, k.e151);
    call_game_args(&ctx, ssAI_CheckHearingRate, m, k.factor);
    EXPECT_EQ(ctx.v0(), 1u);
    const auto rolls = doubles.calls_of("ssTrigCheckRandom");
    ASSERT_EQ(rolls.size(), k.rolls ? 1u : 0u);
    if (k.rolls) {
      EXPECT_EQ(static_cast<int32_t>(rolls[0].a[0]), k.percent);
    }
  }
  // With the real roll: a rate of 50 times 2 always passes.
  event(3, false);
  event(151, false);
  // One pass could be luck at a lower chance, so the roll is repeated.
  for (int i = 0; i < 20; ++i) {
    call_game_args(&ctx, ssAI_CheckHearingRate, m, 2);
    EXPECT_EQ(ctx.v0(), 1u);
  }
  // Without a brain record: nothing heard, nothing rolled.
  test::GameDoubles doubles;
  // This roll would pass if it were made, so the 0 must come from the missing brain record.
  doubles.stub("ssTrigCheckRandom", 1);
  mem_write32(m + kBrain, 0);
  call_game_args(&ctx, ssAI_CheckHearingRate, m, 1);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_TRUE(doubles.calls().empty());
}

// Levels of 4 and above attack and levels of 0 and below do not, both without rolling; only 1 to 3
// consult the random call.
TEST_F(AiPerception, HideAreaLevels) {
  struct Case {
    int32_t level;
    bool rolls;
    int32_t percent;
    uint32_t want;
  } cases[] = {{5, false, 0, 1}, {4, false, 0, 1}, {3, true, 75, 1}, {2, true, 50, 1},
               {1, true, 37, 1}, {0, false, 0, 0}, {-1, false, 0, 0}};
  for (const Case& k : cases) {
    test::GameDoubles doubles;
    doubles.stub("ssTrigCheckRandom", 1);
    GlobalVariable.set(40, k.level);
    EXPECT_EQ(call(ssAI_CheckHideAreaAtkRate), k.want) << k.level;
    const auto rolls = doubles.calls_of("ssTrigCheckRandom");
    ASSERT_EQ(rolls.size(), k.rolls ? 1u : 0u) << k.level;
    if (k.rolls) {
      EXPECT_EQ(rolls[0].a[0], static_cast<uint32_t>(k.percent));
    }
  }
}

// The two events are independent, so door 98 can report both closed and fully open. Valid doors
// run from 0 to 98.
TEST_F(AiPerception, DoorsByTheirEvents) {
  struct Case {
    int32_t door;
    bool not_closed, fully_open;
    int32_t closed, open_full;
  } cases[] = {
      {0, false, false, 1, 0}, {5, true, false, 0, 0}, {98, true, true, 0, 1},
      {98, false, true, 1, 1}, {99, true, true, -1, -1}, {-1, true, true, -1, -1},
  };
  for (const Case& k : cases) {
    if (k.door >= 0 && k.door < 99) {
      event(500 + static_cast<uint32_t>(k.door), k.not_closed);
      event(600 + static_cast<uint32_t>(k.door), k.fully_open);
    }
    test::GameDoubles doubles;
    // Answers come from the real flag bits while the reads are counted: event 598 is bit 6 of byte
    // 74.
    doubles.stub("ssTrigCheckEvent", [](Ctx* c, test::RecordedCall&) {
      const uint32_t n = c->a0();
      c->set_v0((GlobalEventFlag.get(n >> 3) >> (n & 7)) & 1u);
    });
    call_game_args(&ctx, ssAI_IsDoorClose, k.door);
    EXPECT_EQ(ctx.v0_s32(), k.closed) << k.door;
    call_game_args(&ctx, ssAI_IsDoorOpenFull, k.door);
    EXPECT_EQ(ctx.v0_s32(), k.open_full) << k.door;
    const size_t reads = doubles.calls_of("ssTrigCheckEvent").size();
    // A door out of range is refused before any event is read; otherwise each of the two functions
    // reads once.
    EXPECT_EQ(reads, k.closed == -1 ? 0u : 2u) << k.door;
  }
}

}  // namespace
}  // namespace gm3::game
