#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/utilities.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace character;

constexpr int32_t kBank = 12;

class TriggerConditionTestsTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    call_game(&ctx, TriggerGlobalInit);
  }
  uint32_t run(GuestFn fn, std::vector<uint32_t> args) {
    static constexpr int kRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    for (size_t i = 0; i < args.size(); ++i) ctx.set_r32(kRegs[i], args[i]);
    call_game(&ctx, fn);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
};

TEST_F(TriggerConditionTestsTest, InputTestsTheWordTheKindSelects) {
  mem_write16(kKeyMap + 2 * 3, 0x0030);
  mem_write16(kKeyMap + 2 * 104, 0x0001);
  mem_write16(kKeyMap + 2 * 105, 0xFFFF);  // past the key map
  mem_write32(kPadCntButton, 0x0010);
  mem_write32(kPadTrgButton, 0x0020);
  mem_write32(kPadKeyButton, 0x0001);
  struct Case {
    uint32_t action, kind, expect;
  } cases[] = {
      {3, 0, 1}, {3, 4, 1}, {3, 8, 0}, {3, 12, 0}, {3, 1, 0}, {3, 0x100, 1},  // only the low byte
      {104, 8, 1}, {104, 0, 0}, {105, 8, 0}, {0xFFFFFFFF, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(ssTrigCheckInput, {c.action, c.kind}), c.expect) << c.action << " " << c.kind;
  }
  TrgCharStopFlag.set(0x6);
  EXPECT_EQ(run(ssTrigCheckInputEnable, {1}), 1u);
  EXPECT_EQ(run(ssTrigCheckInputEnable, {4}), 0u);
}

TEST_F(TriggerConditionTestsTest, VariableComparesSignedAfterTheOp) {
  GlobalVariable.set(5, -1);
  const GuestAddr temp = 0x00200000;
  TempVariable.set(kBank, temp);
  mem_write32(temp + 4 * 5, 10);
  struct Case {
    int32_t value;
    uint32_t scope, op, expect;
  } cases[] = {
      {-1, 1, 1, 1}, {0, 1, 1, 0}, {-1, 7, 2, 1}, {-2, 1, 2, 0}, {-1, 1, 3, 1}, {0, 1, 3, 0},
      {0, 1, 4, 1},  {-1, 1, 4, 0}, {-2, 1, 5, 1}, {-1, 1, 5, 0}, {-1, 1, 0, 0}, {-1, 1, 6, 0},
      {10, 0, 1, 1}, {9, 0, 5, 1},  {11, 0, 4, 1}, {10, 0, 4, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(ssTrigCheckVariable, {5, static_cast<uint32_t>(c.value), c.scope, c.op, kBank}), c.expect)
        << c.value << " scope " << c.scope << " op " << c.op;
  }
}

// The observer stands at the origin, the target along x; ssRadianByO's double gives the
// direction, so o = 65536 - a with a from the radians.
TEST_F(TriggerConditionTestsTest, LookAtConeAndFacingNormalisation) {
  test::GameDoubles doubles;
  double rad = 0.0;
  std::vector<uint32_t> d_words;
  doubles.stub("ssRadianByO", [&](Ctx* c, test::RecordedCall&) {
    d_words.clear();
    for (uint32_t k = 0; k < 4; ++k) d_words.push_back(mem_read32(c->a0() + 4 * k));
    uint64_t bits;
    std::memcpy(&bits, &rad, 8);
    c->set_r64(kV0, bits);
  });
  const GuestAddr obs = record(1), tgt = record(2);
  auto put = [](GuestAddr at, float x, float y, float z, float w) {
    mem_write_f32(at, x);
    mem_write_f32(at + 4, y);
    mem_write_f32(at + 8, z);
    mem_write_f32(at + 12, w);
  };
  put(obs + kPos, 1.0f, 2.0f, 3.0f, 1.0f);
  put(tgt + kPos, 4.0f, 2.5f, 1.0f, 7.0f);
  // rad = pi/2: a = 16384, o = 49152.
  rad = 1.5707963267948966;
  struct Case {
    int32_t facing;
    uint32_t view_angle;
    int32_t facing_after;
    uint32_t expect;
  } cases[] = {
      {49152, 0, 49152, 0},     // a cone of width 0 holds nothing
      {49152, 90, 49152, 1},    // thr 8192, d 0
      {41000, 90, 41000, 1},    // d 8152
      {40960, 90, 40960, 0},    // d 8192 is not < 8192
      {16384, 360, 16384, 0},   // thr 32768: d exactly 32768 fails
      {16383, 360, 16383, 1},
      {-100, 90, 65436, 0},     // one step: -100 becomes 65436
      {70000, 90, 4464, 0},
      {-70000, 90, -4464, 0},   // one step only
  };
  for (const Case& c : cases) {
    mem_write32(obs + kFacing, static_cast<uint32_t>(c.facing));
    EXPECT_EQ(run(ssTrigLookAtCheck, {0, 1, c.view_angle, 2, kBank}), c.expect) << c.facing << " " << c.view_angle;
    EXPECT_EQ(static_cast<int32_t>(mem_read32(obs + kFacing)), c.facing_after);
  }
  // D = T - P on x, y, z; w stays T's; the selector is 1.
  ASSERT_EQ(d_words.size(), 4u);
  EXPECT_EQ(d_words[0], float_bits(3.0f));
  EXPECT_EQ(d_words[1], float_bits(0.5f));
  EXPECT_EQ(d_words[2], float_bits(-2.0f));
  EXPECT_EQ(d_words[3], float_bits(7.0f));
  EXPECT_EQ(doubles.calls().back().a[1], 1u);
  EXPECT_EQ(doubles.calls().back().a[0] & 15u, 0u);
  // A negative angle: rad -pi/2 gives a = trunc(-16384) & 0xFFFF = 49152, o = 16384.
  rad = -1.5707963267948966;
  mem_write32(obs + kFacing, 16384);
  EXPECT_EQ(run(ssTrigLookAtCheck, {0, 1, 10, 2, kBank}), 1u);
  // d > 65536 - thr: o near 0 against a facing near 65536.
  rad = 6.283185307179586 * 65535.0 / 65536.0;  // a = 65534 or 65535
  mem_write32(obs + kFacing, 65535);
  EXPECT_EQ(run(ssTrigLookAtCheck, {0, 1, 1, 2, kBank}), 1u);  // d 65534 > 65536 - 91
  // Guards: an observer or target character past 34, an object past the part count.
  EXPECT_EQ(run(ssTrigLookAtCheck, {0, 35, 360, 2, kBank}), 0u);
  EXPECT_EQ(run(ssTrigLookAtCheck, {0, 1, 360, 35, kBank}), 0u);
  const GuestAddr parts = 0x00300000;
  pModelPartsHeader.set(kBank, parts);
  mem_write16(parts + model_parts::kPartCount, 2);
  put(model_parts::record(parts, 1) + model_part::kWorldPos, 4.0f, 2.5f, 1.0f, 7.0f);
  rad = 1.5707963267948966;
  mem_write32(obs + kFacing, 49152);
  EXPECT_EQ(run(ssTrigLookAtCheck, {1, 1, 90, 1, kBank}), 1u);
  EXPECT_EQ(run(ssTrigLookAtCheck, {1, 1, 90, 2, kBank}), 0u);
}

struct Hit {
  int16_t id;
  int16_t attack;
  uint8_t source;
};

class TriggerAttackHitTest : public TriggerConditionTestsTest {
 protected:
  static constexpr GuestAddr kTable = 0x00200000, kHits = 0x00201000, kListA = 0x00202000,
                             kListB = 0x00203000, kRecords = 0x00204000;
  void SetUp() override {
    TriggerConditionTestsTest::SetUp();
    All_table_TBL.set(kBank, kTable);
    mem_write32(kTable + bank_table::kHitData, kHits);
  }
  // Fills the lists of a bank kind; record k at kRecords + 0x400 k.
  void lists(int32_t kind, const std::vector<Hit>& a, const std::vector<Hit>& b) {
    mem_write32(bank_info::row(kBank) + bank_info::kKind, static_cast<uint32_t>(kind));
    const bool scene = kind == 1;
    const uint32_t ca = scene ? 688 : 28, cb = scene ? 696 : 36;
    mem_write32(kHits + ca, static_cast<uint32_t>(a.size()));
    mem_write32(kHits + ca + 4, kListA);
    mem_write32(kHits + cb, static_cast<uint32_t>(b.size()));
    mem_write32(kHits + cb + 4, kListB);
    uint32_t r = 0;
    for (size_t i = 0; i < a.size(); ++i, ++r) {
      const GuestAddr e = kListA + 32 * static_cast<uint32_t>(i), rec = kRecords + 0x400 * r;
      mem_write32(e + 16, rec);
      mem_write16(rec + 218, static_cast<uint16_t>(a[i].id));
      mem_write16(e + 28, static_cast<uint16_t>(a[i].attack));
      mem_write8(e + 30, a[i].source);
    }
    for (size_t i = 0; i < b.size(); ++i, ++r) {
      const GuestAddr rec = kRecords + 0x400 * r;
      if (scene) {
        const GuestAddr e = kListB + 32 * static_cast<uint32_t>(i);
        mem_write32(e + 16, rec);
        mem_write16(rec + 408, static_cast<uint16_t>(b[i].id));
        mem_write16(e + 20, static_cast<uint16_t>(b[i].attack));
        mem_write8(e + 24, b[i].source);
      } else {
        const GuestAddr e = kListB + 12 * static_cast<uint32_t>(i);
        mem_write32(e + 0, rec);
        mem_write16(rec + 416, static_cast<uint16_t>(b[i].id));
        mem_write16(e + 8, static_cast<uint16_t>(b[i].attack));
        mem_write8(e + 10, b[i].source);
      }
    }
  }
  uint32_t check(uint32_t id, uint32_t attack) { return run(ssTrigAttackHitCheck, {id, attack, kBank}); }
};

TEST_F(TriggerAttackHitTest, BothListsOfEachKind) {
  for (int32_t kind : {1, 2}) {
    SCOPED_TRACE(kind);
    lists(kind, {{7, 3, 0}, {8, 4, 1}}, {{9, 5, 0}, {10, 6, 1}, {int16_t(0x8000), 2, 0}});
    struct Case {
      uint32_t id, attack, expect;
    } cases[] = {
        {7, 3, 1},      {7, 4, 0},      {8, 4, 0},           // source byte 1 does not count
        {8, 0xFFFF, 1},  {10, 0xFFFF, 1}, {10, 6, 0},         // ... unless any attack
        {9, 5, 1},      {9, 0x10005, 1},                     // low 16 bits of the arguments
        {0x8000, 2, 0}, {0x8000, 0xFFFF, 0},                  // sign-extended ids never match
        {11, 0xFFFF, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(check(c.id, c.attack), c.expect) << c.id << " " << c.attack;
  }
  lists(0, {{7, 3, 0}}, {});
  EXPECT_EQ(check(7, 3), 0u);
  lists(3, {{7, 3, 0}}, {});
  EXPECT_EQ(check(7, 3), 0u);
  lists(1, {{7, 3, 0}}, {});
  mem_write32(kHits + 692, 0);  // guard: a list address of 0 is empty
  EXPECT_EQ(check(7, 3), 0u);
  mem_write32(kHits + 688, 0xFFFFFFFF);  // a negative count is empty
  mem_write32(kHits + 692, kListA);
  EXPECT_EQ(check(7, 3), 0u);
}

// Each entry looked at takes its cost from the frame's work share, the first list's before the
// second's: a share that ends before the recording entry ends the search with no hit, and the
// share the entries up to it take finds it.
TEST_F(TriggerAttackHitTest, TheSearchTakesEachEntryFromTheShare) {
  lists(1, {{7, 3, 0}, {8, 4, 0}, {9, 5, 0}}, {{10, 6, 0}});
  struct Case {
    uint32_t id, attack, entries;  // the entries looked at up to the recording one
  } cases[] = {{7, 3, 1}, {8, 4, 2}, {10, 6, 4}};
  for (const Case& c : cases) {
    for (const bool enough : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.id << (enough ? " enough" : " a unit short"));
      work_share_open(60 * c.entries - (enough ? 0 : 1));
      EXPECT_EQ(check(c.id, c.attack), enough ? 1u : 0u);
      EXPECT_EQ(work_share_spent(), !enough);
      work_share_open();
    }
  }
}

TEST_F(TriggerConditionTestsTest, SceneDrawFindsDrawnBanksByTheirFirstRow) {
  auto row = [](uint32_t r, const char* name, int32_t rows, uint32_t drawn) {
    const GuestAddr at = bank_info::row(r);
    guest_write_bytes(at + bank_info::kName, name, 5);
    mem_write32(at + bank_info::kRows, static_cast<uint32_t>(rows));
    mem_write32(at + bank_info::kDrawn, drawn);
  };
  row(6, "AAAA", 3, 1);
  row(7, "BBBB", 1, 1);  // a later row of AAAA's bank: never compared
  row(9, "CCCC", 1, 0);  // not drawn
  row(10, "DDDD", 0, 1); // a row count below 1 steps as 1
  row(11, "EEEE", -5, 1);
  row(85, "FFFF", 1, 1);
  auto code = [](const char* s) {
    uint32_t w;
    std::memcpy(&w, s, 4);
    return w;
  };
  EXPECT_EQ(run(ssTrigCheckSceneDraw, {code("AAAA")}), 1u);
  EXPECT_EQ(run(ssTrigCheckSceneDraw, {code("BBBB")}), 0u);
  EXPECT_EQ(run(ssTrigCheckSceneDraw, {code("CCCC")}), 0u);
  EXPECT_EQ(run(ssTrigCheckSceneDraw, {code("DDDD")}), 1u);
  EXPECT_EQ(run(ssTrigCheckSceneDraw, {code("EEEE")}), 1u);
  EXPECT_EQ(run(ssTrigCheckSceneDraw, {code("FFFF")}), 1u);
}

// A huge row count steps past the table's end (in 64 bits): the walk ends, as at the last row,
// instead of wrapping back to a row before it.
TEST_F(TriggerConditionTestsTest, SceneDrawEndsAtAHugeRowCount) {
  for (int32_t rows : {0x7FFFFFFF, 0x7FFFFFF0, 80}) {
    const GuestAddr at = bank_info::row(6);
    guest_write_bytes(at + bank_info::kName, "AAAA", 5);
    mem_write32(at + bank_info::kRows, static_cast<uint32_t>(rows));
    mem_write32(at + bank_info::kDrawn, 1);
    EXPECT_EQ(run(ssTrigCheckSceneDraw, {0x5A5A5A5Au}), 0u) << rows;
  }
}

TEST_F(TriggerConditionTestsTest, RandomDrawsOnEveryCall) {
  for (int32_t percent : {0, 100, -5, 250}) {
    const uint32_t seed = tnRandSeed.get();
    const uint32_t r = run(ssTrigCheckRandom, {static_cast<uint32_t>(percent)});
    EXPECT_EQ(r, percent >= 100 ? 1u : 0u) << percent;
    EXPECT_NE(tnRandSeed.get(), seed);
  }
  test::GameDoubles doubles;
  doubles.stub("tnRand", 40);
  EXPECT_EQ(run(ssTrigCheckRandom, {41}), 1u);
  EXPECT_EQ(run(ssTrigCheckRandom, {40}), 0u);
  EXPECT_EQ(doubles.calls_of("tnRand").size(), 2u);
  EXPECT_EQ(doubles.calls()[0].a[0], 100u);
}

TEST_F(TriggerConditionTestsTest, CountdownsLoadCountThenSubtractTicks) {
  const GuestAddr cell = 0x00200000;
  for (bool global : {false, true}) {
    SCOPED_TRACE(global);
    gNextTicksInterval.set(global ? 9 : 1);
    gGlobalNextTicksInterval.set(global ? 1 : 9);
    GuestFn fn = global ? ssTrigWaitByAnimFrameForGlobal : ssTrigWaitByAnimFrame;
    mem_write32(cell, 0xFFFFFFFFu);
    const std::vector<std::pair<uint32_t, int32_t>> expect = {{0, 3}, {0, 2}, {0, 1}, {1, -1}};
    for (const auto& [result, left] : expect) {
      EXPECT_EQ(run(fn, {cell, 3}), result);
      EXPECT_EQ(static_cast<int32_t>(mem_read32(cell)), left);
    }
    EXPECT_EQ(run(fn, {cell, 0}), 1u);  // count 0 is done at once
    EXPECT_EQ(static_cast<int32_t>(mem_read32(cell)), -1);
  }
}

}  // namespace
}  // namespace gm3::game
