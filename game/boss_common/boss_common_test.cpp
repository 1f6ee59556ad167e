/*
 * Tests the routines the boss battles share: hit-point rate and charge time, damage to the player,
 * arrows against chains, fastening and laying chains, the surround test and the release of the
 * battle record. The record and its tables are laid by hand at fixed guest addresses; a test fills
 * the fields a routine reads, calls it through the guest registers and checks registers, memory or
 * recorded calls. Callees are mostly doubles, some kept per case so that each call list starts
 * empty. The last test runs the release against the real allocator instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_vectors.h"

namespace gm3::game {
namespace {

using test::put_vec;
constexpr GuestAddr kBoss = 0x00400000;       // the BossInfo record
constexpr GuestAddr kTables = 0x00410000;     // the record's tables, 0x100 apart
constexpr GuestAddr kPoints = 0x00420000;     // end points and anchors, 16 bytes apart
constexpr GuestAddr kChainRecs = 0x00430000;  // chain model records, 64 bytes apart
// The model part table that the chain-data test hangs on its bank.
constexpr GuestAddr kParts = 0x00440000;

// Reads a vector as raw words, so that comparisons are exact to the bit: 0 and -0 differ here,
// though they are equal as floats.
std::vector<uint32_t> bits(GuestAddr at) {
  return {mem_read32(at), mem_read32(at + 4), mem_read32(at + 8), mem_read32(at + 12)};
}
std::vector<uint32_t> bits_of(float x, float y, float z, float w) {
  return {float_bits(x), float_bits(y), float_bits(z), float_bits(w)};
}

class BossCommonTest : public test::GuestCallTest {
 protected:
  // Sets the pointer and no field of the record; a test writes what its routine needs. The
  // surround tests also call this by hand after guest_memory_init(), to give each case fresh
  // memory.
  void SetUp() override {
    GuestCallTest::SetUp();
    pBossInfo = kBoss;
  }
  void stub_events() {
    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) { c->set_v0(events.count(c->a0())); });
  }
  test::GameDoubles doubles;
  std::set<uint32_t> events;
};

TEST_F(BossCommonTest, HitPointRateAndChargeTime) {
  struct Rate {
    int32_t hp, max;
    uint32_t bits;
  };
  // Dividing by zero gives no infinity or NaN but the largest finite float with the sign of the
  // hit points: 0/0 is 0x7F7FFFFF and -5/0 is 0xFF7FFFFF. 0 over -10 keeps its sign as -0, which
  // is why the bits are compared.
  const Rate rates[] = {{750, 1000, 0x3F400000}, {0, 0, 0x7F7FFFFF}, {-5, 0, 0xFF7FFFFF}, {0, -10, 0x80000000},
                        {1000, 1000, 0x3F800000}};
  const GuestAddr c = character::record(3);
  for (const Rate& r : rates) {
    mem_write32(c + character::kHp, static_cast<uint32_t>(r.hp));
    mem_write32(c + character::kMaxHp, static_cast<uint32_t>(r.max));
    call_game_args(&ctx, tiCalcHPRate, c);
    EXPECT_EQ(float_bits(ctx.f(0)), r.bits) << r.hp << "/" << r.max;
  }
  // The ticks climb in steps of 900, from 1800 to a ceiling of 6300. The pairs sit on the limits:
  // 299 gives 1800 and 300 gives 2700, 599 gives 2700 and 600 gives 3600, 1499 gives 5400 and 1500
  // gives 6300. Negative values stay in the lowest step.
  const std::pair<int32_t, int32_t> charges[] = {{-5, 1800},   {299, 1800},  {300, 2700},  {599, 2700}, {600, 3600},
                                                 {1199, 4500}, {1499, 5400}, {1500, 6300}, {1 << 30, 6300}};
  for (auto [v, ticks] : charges) {
    call_game_args(&ctx, tiCalcChargeTime, v);
    EXPECT_EQ(ctx.v0_s32(), ticks) << v;
  }
}

// Damage comes off the hit points of the character Player_BankID names. A boss without hit points,
// or event 30 or 149, stops it before the crouch is asked about. Crouching halves it and event 11
// adds half again; nothing holds the result at 0.
TEST_F(BossCommonTest, DamageToThePlayer) {
  struct Case {
    const char* what;
    int32_t d, player_hp, boss_hp;
    std::set<uint32_t> events;
    bool crouching;
    int32_t after;
    bool bend_asked;
  };
  // Fractions are dropped toward zero. Crouching under 101 costs 50, event 11 makes 7 into 10, and
  // -101 while crouching becomes -50, so 800 rises to 850; a plain arithmetic shift would give
  // -51.
  const Case cases[] = {
      {"plain", 100, 800, 50, {}, false, 700, true},
      {"defeated boss", 100, 800, 0, {}, false, 800, false},
      {"event 30", 100, 800, 50, {30}, false, 800, false},
      {"event 149", 100, 800, 50, {149}, false, 800, false},
      {"crouching", 101, 800, 50, {}, true, 750, true},
      {"event 11", 101, 800, 50, {11}, false, 649, true},
      {"both", 101, 800, 50, {11}, true, 725, true},
      {"event 11, d 7", 7, 3, 50, {11}, false, -7, true},
      {"healing while crouching", -101, 800, 50, {}, true, 850, true},
      {"d 0 asks all the same", 0, 800, 50, {}, false, 800, true},
      {"no floor", 900, 800, 50, {}, false, -100, true},
  };
  Player_BankID = 1;
  // The boss uses another slot than the player, so a routine that changed the wrong record would
  // fail.
  const GuestAddr player = character::record(1), boss = character::record(4);
  for (const Case& c : cases) {
    // Doubles made per case start with an empty call list, so the counts and names below belong to
    // this case alone.
    test::GameDoubles d;
    d.stub("ssTrigCheckEvent", [&](Ctx* x, test::RecordedCall&) { x->set_v0(c.events.count(x->a0())); });
    d.stub("ssAI_IsBendPlaying", c.crouching ? 1 : 0);
    mem_write32(player + character::kHp, static_cast<uint32_t>(c.player_hp));
    mem_write32(boss + character::kHp, static_cast<uint32_t>(c.boss_hp));
    call_game_args(&ctx, tiCalcPlayerHitPoint, c.d, boss);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(player + character::kHp)), c.after) << c.what;
    EXPECT_EQ(d.calls_of("ssAI_IsBendPlaying").size(), c.bend_asked ? 1u : 0u) << c.what;
    if (c.bend_asked) {
      EXPECT_EQ(d.calls_of("ssAI_IsBendPlaying")[0].a[0], player);
      // The order is fixed: two event questions that can stop the damage, then the crouch, then
      // the event that raises it. A damage of 0 goes through the same sequence.
      EXPECT_EQ(d.names(), (std::vector<std::string>{"ssTrigCheckEvent", "ssTrigCheckEvent", "ssAI_IsBendPlaying",
                                                     "ssTrigCheckEvent"}))
          << c.what;
    }
  }
}

// A player number that names no character record takes no damage anywhere: the words where
// such a record would lie stay as they were.
TEST_F(BossCommonTest, APlayerNumberOfNoRecordTakesNoDamage) {
  const GuestAddr boss = character::record(4);
  // The boss has points left and both doubles answer 0, so nothing but the player number can hold
  // the damage back.
  mem_write32(boss + character::kHp, 50);
  for (int32_t n : {-1, static_cast<int32_t>(character::kCount), 0x7FFFFFFF}) {
    test::GameDoubles d;
    d.stub("ssTrigCheckEvent", 0).stub("ssAI_IsBendPlaying", 0);
    Player_BankID = n;
    // The cast lets -1 and the huge number wrap in unsigned arithmetic, as an unchecked index
    // would, and gives the spot such an index would hit.
    const GuestAddr at = character::record(static_cast<uint32_t>(n)) + character::kHp;
    const bool writable = game_record_present(at, 4);
    // Where that spot lies in game memory it gets a known 800, and a stray subtraction of 100
    // would show. Elsewhere there is nothing to read back, and the missing crouch question is the
    // whole check.
    if (writable) mem_write32(at, 800);
    call_game_args(&ctx, tiCalcPlayerHitPoint, 100, boss);
    if (writable) EXPECT_EQ(mem_read32(at), 800u) << n;
    EXPECT_TRUE(d.calls_of("ssAI_IsBendPlaying").empty()) << n;
  }
}

TEST_F(BossCommonTest, ArrowLevelAgainstTheResistance) {
  struct Case {
    uint32_t a0;
    float d;
    uint8_t resistance;
    bool event137;
    uint32_t binds;
  };
  // Event 137 binds whatever the level, distance and resistance. Otherwise the arrow must exceed
  // the resistance: level 4 at 300.0 binds against 14 but not 15. Limits belong to the nearer
  // band, so level 3 binds against 9 at 200.0 and fails at 200.01. The level is the low byte of
  // a0: 259 acts as 3, 256 as 0. A negative distance counts as near.
  const Case cases[] = {
      {0, 5000.0f, 255, true, 1},    {2, 10.0f, 0, false, 0},        {3, 200.0f, 9, false, 1},
      {3, 200.01f, 9, false, 0},     {4, 300.0f, 15, false, 0},      {4, 300.0f, 14, false, 1},
      {259, 200.0f, 9, false, 1},    {256, 200.0f, 0, false, 0},     {4, 800.0f, 9, false, 1},
      {4, 800.01f, 4, false, 1},     {4, 800.01f, 5, false, 0},      {5, 1.0e6f, 24, false, 1},
      {255, 0.0f, 255, false, 0},    {3, 600.0f, 6, false, 1},       {3, -5.0f, 9, false, 1},
      {5, std::nanf(""), 24, false, 1},
  };
  for (const Case& c : cases) {
    test::GameDoubles d;
    d.stub("ssTrigCheckEvent", [&](Ctx* x, test::RecordedCall& call) {
      call.extra.push_back(x->a0());
      x->set_v0(c.event137 && x->a0() == 137 ? 1 : 0);
    });
    mem_write8(kBoss + boss_info::kChainResistance, c.resistance);
    // The distance travels in f12, apart from the integer argument, so it is set before the call.
    ctx.set_f(12, c.d);
    call_game_args(&ctx, tiCheckArrowLevel, c.a0);
    EXPECT_EQ(ctx.v0(), c.binds) << c.a0 << " at " << c.d << " against " << int(c.resistance);
    // Exactly one question is asked, about event 137, even when the level or the resistance would
    // have settled the answer.
    ASSERT_EQ(d.calls().size(), 1u);
    EXPECT_EQ(d.calls()[0].a[0], 137u);
    EXPECT_EQ(d.calls()[0].a[1], 1u);
  }
}

TEST_F(BossCommonTest, ChainFlagPicksTheEventAndLaysTheChainFirst) {
  struct Case {
    uint32_t n, fasten, set;
    std::vector<std::string> calls;
    uint32_t event;
  };
  // The event is 60 + n in some cases and 105 + n in others: chain 3 gives 63 in set 0 but 108 in
  // set 1, and chain 4 of set 2 gives 109. Chain 7 of set 1 still uses the first form, 67. Chain
  // 10 and 0xFFFFFFFF name no chain and cause no call.
  const Case cases[] = {
      {3, 1, 1, {"tiSetChainData", "ssTrigRegisterEvent"}, 108},
      {3, 1, 0, {"tiSetChainData", "ssTrigRegisterEvent"}, 63},
      {7, 1, 1, {"tiSetChainData", "ssTrigRegisterEvent"}, 67},
      {4, 1, 2, {"tiSetChainData", "ssTrigRegisterEvent"}, 109},
      {3, 0, 1, {"ssTrigRemoveEvent"}, 108},
      {10, 1, 0, {}, 0},
      {0xFFFFFFFF, 1, 0, {}, 0},
  };
  for (const Case& c : cases) {
    test::GameDoubles d;
    d.stub("tiSetChainData");
    d.stub("ssTrigRegisterEvent");
    d.stub("ssTrigRemoveEvent");
    call_game_args(&ctx, tiSetChainFlag, c.n, c.fasten, c.set);
    // Fastening must lay the chain before it registers the event; releasing removes the event and
    // does not lay the chain again.
    EXPECT_EQ(d.names(), c.calls) << c.n;
    // Leaves before back(), which would be undefined on an empty list.
    if (c.calls.empty()) continue;
    // The event call comes last in both directions, so the same three arguments can be checked for
    // registering and removing.
    const auto& ev = d.calls().back();
    EXPECT_EQ((std::vector<uint32_t>{ev.a[0], ev.a[1], ev.a[2]}), (std::vector<uint32_t>{c.event, 1, 0})) << c.n;
    if (c.fasten) EXPECT_EQ((std::vector<uint32_t>{d.calls()[0].a[0], d.calls()[0].a[1]}), (std::vector<uint32_t>{c.n, c.set}));
  }
}

TEST_F(BossCommonTest, ChainDataIsTheHalfVectorInEachEndPart) {
  // Set 2 (on the player), chain 1, parts 2 (no rotation) and 5 (a quarter turn about y).
  constexpr int32_t kBank = 12;
  pModelPartsHeader.set(kBank, kParts);
  // The bank number in the record leads to the part table through pModelPartsHeader, where the
  // line above put it under 12.
  mem_write32(kBoss + boss_info::kChainBank2, kBank);
  mem_write32(kBoss + boss_info::kChainRecords2, kTables);
  // The record table holds one pointer per chain, so chain 1 is at offset 4; the end-point table
  // below is indexed in the same way.
  mem_write32(kTables + 4, kChainRecs);
  mem_write32(kBoss + boss_info::kAnchor2, kPoints);
  mem_write32(kBoss + boss_info::kEndPoints2, kTables + 0x100);
  mem_write32(kTables + 0x100 + 4, kPoints + 16);
  put_vec(kPoints, 100.0f, 50.0f, 20.0f, 1.0f);
  put_vec(kPoints + 16, 40.0f, 10.0f, -20.0f, 1.0f);
  // A chain record names the part for each end: the words at 0 and 20 hold part numbers 2 and 5,
  // and the vectors at 32 and 48 belong to them.
  mem_write32(kChainRecs + 0, 2);
  mem_write32(kChainRecs + 20, 5);
  const GuestAddr a = model_parts::record(kParts, 2) + model_part::kWorldMatrix;
  const GuestAddr b = model_parts::record(kParts, 5) + model_part::kWorldMatrix;
  put_vec(a, 1, 0, 0, 0);
  put_vec(a + 16, 0, 1, 0, 0);
  put_vec(a + 32, 0, 0, 1, 0);
  put_vec(a + 48, 7, 8, 9, 1);  // a translation plays no part for w = 0
  // The axes of part 5: its x axis points along world -z and its z axis along world x.
  put_vec(b, 0, 0, -1, 0);
  put_vec(b + 16, 0, 1, 0, 0);
  put_vec(b + 32, 1, 0, 0, 0);
  put_vec(b + 48, 0, 0, 0, 1);
  call_game_args(&ctx, tiSetChainData, 1, 1);
  // Anchor minus end point is (60, 40, 40), so half of it is (30, 20, 20). Part 2 has no rotation
  // and keeps it as it is.
  EXPECT_EQ(bits(kChainRecs + 32), bits_of(30.0f, 20.0f, 20.0f, 0.0f));
  // The other end takes the opposite half, (-30, -20, -20), dotted with the axes of part 5: the x
  // axis gives 20, the y axis -20 and the z axis -30.
  EXPECT_EQ(bits(kChainRecs + 48), bits_of(20.0f, -20.0f, -30.0f, 0.0f));

  // A chain-model bank with no part table (or outside the bank table): nothing is written.
  for (int32_t bank : {13, 86, -1}) {
    // Known values go in before each call, so that a vector written in spite of the bad bank would
    // be noticed.
    put_vec(kChainRecs + 32, 1, 2, 3, 4);
    mem_write32(kBoss + boss_info::kChainBank2, static_cast<uint32_t>(bank));
    call_game_args(&ctx, tiSetChainData, 1, 1);
    EXPECT_EQ(bits(kChainRecs + 32), bits_of(1, 2, 3, 4)) << bank;
  }
}

TEST_F(BossCommonTest, SurroundTest) {
  struct Case {
    const char* what;
    std::vector<float> degrees;  // attached end points, 500 away unless listed as near
    std::vector<uint8_t> bytes;  // chain bytes (1 attached); empty: all attached
    std::vector<float> distance; // empty: 500 each
    uint32_t surrounded;
  };
  // One pair far enough apart is sufficient: in 0/100/260 the last two are 160 degrees apart,
  // while 0/90/100 has no pair beyond 100. Six attached chains decide at once, even when they are
  // all near. A point exactly on the radius counts as near: of 50, 500 and 100 only the second is
  // left, and one direction surrounds nobody.
  const Case cases[] = {
      {"six attached, all near", {0, 60, 120, 180, 240, 300}, {}, {10, 10, 10, 10, 10, 10}, 1},
      {"four around", {0, 90, 180, 270}, {}, {}, 1},
      {"0/100/260", {0, 100, 260}, {}, {}, 1},
      {"0/120/240", {0, 120, 240}, {}, {}, 1},
      {"0/30/60", {0, 30, 60}, {}, {}, 0},
      {"0/90/100", {0, 90, 100}, {}, {}, 0},
      {"five within 60 degrees", {0, 15, 30, 45, 60}, {}, {}, 0},
      {"three, one beyond the radius", {0, 120, 240}, {}, {50, 500, 100}, 0},
      {"a byte of 2 does not count", {0, 180, 90}, {1, 2, 1}, {}, 0},
      {"one point only", {0}, {}, {}, 0},
      {"seven attached, 0/100", {0, 100, 5, 10, 15, 20, 25}, {}, {}, 1},
  };
  const GuestAddr c = character::record(3);
  // The second pass puts the character at -35 and the end points at rising heights. The results
  // must stay the same, so height takes no part in the directions or the distances.
  for (float height : {0.0f, 35.0f}) {
    for (const Case& k : cases) {
      // Clearing memory also clears the pointer to the record, so SetUp() has to follow before
      // fields are written.
      guest_memory_init();
      SetUp();
      put_vec(c + character::kPos, 1000.0f, -height, 2000.0f, 1.0f);
      const uint32_t n = static_cast<uint32_t>(k.degrees.size());
      mem_write8(kBoss + boss_info::kChainSetSize1, static_cast<uint8_t>(n));
      mem_write32(kBoss + boss_info::kChainBytes1, kTables);
      mem_write32(kBoss + boss_info::kEndPoints1, kTables + 0x100);
      mem_write_f32(kBoss + boss_info::kNearRadius, 100.0f);
      for (uint32_t i = 0; i < n; ++i) {
        const double rad = k.degrees[i] * 3.14159265358979 / 180.0;
        const float r = k.distance.empty() ? 500.0f : k.distance[i];
        mem_write8(kTables + i, k.bytes.empty() ? 1 : k.bytes[i]);
        mem_write32(kTables + 0x100 + 4 * i, kPoints + 16 * i);
        // Angle 0 points along +z and grows toward +x, around the character at x 1000 and z 2000.
        put_vec(kPoints + 16 * i, 1000.0f + r * static_cast<float>(std::sin(rad)), height * static_cast<float>(i),
                2000.0f + r * static_cast<float>(std::cos(rad)), 1.0f);
      }
      call_game_args(&ctx, tiCheckPlayerINChains, c);
      EXPECT_EQ(ctx.v0(), k.surrounded) << k.what << " at height " << height;
    }
  }
}

TEST_F(BossCommonTest, SurroundTestCountsOnlyTheAttachedChainsForItsThreshold) {
  // Two points at 0 and 130 degrees: with m = 2 the threshold is -0.6 and cos 130 = -0.643
  // passes, cos 125 = -0.574 does not. A third attached point on C itself (dropped from the
  // directions) still raises m to 3 and the threshold to -0.5, which -0.574 passes.
  struct Case {
    float second;
    bool third_near;
    uint32_t surrounded;
  };
  // The 115-degree cases are the counter-check: the cosine is about -0.423, which misses both
  // thresholds, so the third point alone does not make a pair count.
  const Case cases[] = {{130, false, 1}, {125, false, 0}, {125, true, 1}, {115, true, 0}, {115, false, 0}};
  const GuestAddr c = character::record(3);
  for (const Case& k : cases) {
    guest_memory_init();
    SetUp();
    const uint32_t n = k.third_near ? 3 : 2;
    mem_write8(kBoss + boss_info::kChainSetSize1, static_cast<uint8_t>(n));
    mem_write32(kBoss + boss_info::kChainBytes1, kTables);
    mem_write32(kBoss + boss_info::kEndPoints1, kTables + 0x100);
    mem_write_f32(kBoss + boss_info::kNearRadius, 100.0f);
    // The angle of the third point is without effect, because its radius below is 0.
    const float deg[3] = {0.0f, k.second, 200.0f};
    for (uint32_t i = 0; i < n; ++i) {
      const double rad = deg[i] * 3.14159265358979 / 180.0;
      const float r = i == 2 ? 0.0f : 500.0f;  // coinciding with C: L = 0, dropped
      mem_write8(kTables + i, 1);
      mem_write32(kTables + 0x100 + 4 * i, kPoints + 16 * i);
      put_vec(kPoints + 16 * i, r * static_cast<float>(std::sin(rad)), 0.0f, r * static_cast<float>(std::cos(rad)), 1.0f);
    }
    call_game_args(&ctx, tiCheckPlayerINChains, c);
    EXPECT_EQ(ctx.v0(), k.surrounded) << k.second << " " << k.third_near;
  }
}

// Six attached chains count as surrounding at once; the same six with some of them outside the
// game's memory (a state byte, an end-table word or an end point) count only those inside, and
// five ends within 50 degrees of each other surround nobody.
TEST_F(BossCommonTest, SurroundTestWalksOnlyTheChainsInTheGamesMemory) {
  constexpr GuestAddr kLow = 0x00000100;      // the kernel's memory
  constexpr GuestAddr kTop = kGuestRamBytes;  // one past the end of memory
  struct Case {
    const char* what;
    GuestAddr bytes, ends;  // 0: the fixture's tables
    GuestAddr last_end;     // 0: the fixture's sixth end point
    uint32_t surrounded;
  };
  // The ends stand 10 degrees apart, so no pair is wide enough and only the count of six can give
  // 1. Losing a single chain therefore turns the result to 0.
  const Case cases[] = {
      {"all in memory", 0, 0, 0, 1},
      {"the sixth end point in the kernel's memory", 0, 0, kLow, 0},
      {"the sixth end point past the end of memory", 0, 0, kTop - 8, 0},
      {"the end table leaves memory after five words", 0, kTop - 20, 0, 0},
      {"the state bytes leave memory after five", kTop - 5, 0, 0, 0},
      {"the state bytes in the kernel's memory", kLow, 0, 0, 0},
      {"the end table in the kernel's memory", 0, kLow, 0, 0},
  };
  const GuestAddr c = character::record(3);
  for (const Case& k : cases) {
    guest_memory_init();
    SetUp();
    put_vec(c + character::kPos, 0, 0, 0, 1);
    mem_write8(kBoss + boss_info::kChainSetSize1, 6);
    const GuestAddr bytes = k.bytes != 0 ? k.bytes : kTables;
    const GuestAddr ends = k.ends != 0 ? k.ends : kTables + 0x100;
    mem_write32(kBoss + boss_info::kChainBytes1, bytes);
    mem_write32(kBoss + boss_info::kEndPoints1, ends);
    mem_write_f32(kBoss + boss_info::kNearRadius, 100.0f);
    for (uint32_t i = 0; i < 6; ++i) {
      const double rad = 10.0 * i * 3.14159265358979 / 180.0;
      const GuestAddr point = i == 5 && k.last_end != 0 ? k.last_end : kPoints + 16 * i;
      // Laid wherever guest memory holds them, the kernel's memory too.
      if (bytes + i < kTop) mem_write8(bytes + i, 1);
      // The whole word has to fit, hence the + 4; the vector below needs 16 bytes, which a point
      // at kTop - 8 does not have.
      if (ends + 4 * i + 4 <= kTop) mem_write32(ends + 4 * i, point);
      if (point + 16 <= kTop)
        put_vec(point, 500.0f * static_cast<float>(std::sin(rad)), 0, 500.0f * static_cast<float>(std::cos(rad)), 1);
    }
    call_game_args(&ctx, tiCheckPlayerINChains, c);
    EXPECT_EQ(ctx.v0(), k.surrounded) << k.what;
  }
  // No battle record: nobody is surrounded.
  pBossInfo = 0;
  call_game_args(&ctx, tiCheckPlayerINChains, c);
  EXPECT_EQ(ctx.v0(), 0u);
}

// Each free gets the address of the field that holds the pointer, not the block itself, so the
// call can clear the field. The recorded addresses give the order, and the field contents
// afterwards show that none keeps an old pointer.
TEST_F(BossCommonTest, ReleaseFreesEveryFieldThroughItsAddressInOrder) {
  std::vector<uint32_t> freed, variables;
  doubles.stub("_QelFree", [&](Ctx* c, test::RecordedCall&) {
    EXPECT_EQ(c->a0(), kHeapJunc);
    freed.push_back(c->a1());
    // Clears the pointer behind the address it was given. When that address is pBossInfo.addr(),
    // this ends the battle and makes a second release do nothing.
    if (mem_read32(c->a1()) != 0) mem_write32(c->a1(), 0);
  });
  doubles.stub("ssTrigSetVariable", [&](Ctx* c, test::RecordedCall&) {
    // The variables go back to -1, with 1 as the third argument.
    EXPECT_EQ(c->s32(kA1), -1);
    EXPECT_EQ(c->a2(), 1u);
    variables.push_back(c->a0());
  });
  // Nothing outside a battle.
  pBossInfo = 0;
  call_game(&ctx, tiFreeBossData);
  EXPECT_TRUE(doubles.calls().empty());

  // No chains: the record only.
  pBossInfo = kBoss;
  call_game(&ctx, tiFreeBossData);
  // With the sizes, the warp count and the special-attack pointer at 0, the blocks of those groups
  // are skipped and only the record is given back.
  EXPECT_EQ(freed, std::vector<uint32_t>{pBossInfo.addr()});
  EXPECT_EQ(variables, (std::vector<uint32_t>{83, 84, 82, 86, 5}));

  // Everything set.
  freed.clear();
  pBossInfo = kBoss;
  mem_write8(kBoss + boss_info::kChainSetSize1, 2);
  mem_write8(kBoss + boss_info::kChainSetSize2, 1);
  mem_write32(kBoss + boss_info::kWarpCount, 3);
  constexpr GuestAddr kSpecial = 0x00450000;
  mem_write32(kBoss + boss_info::kSpecialAttack, kSpecial);
  // Distinct nonzero values in the nine block fields, so that the check for zeros at the end shows
  // each was cleared. The first four belong to set 1, the next four to set 2, and 316 is the warp
  // block.
  for (uint32_t f : {232u, 252u, 260u, 268u, 236u, 256u, 264u, 272u, 316u}) mem_write32(kBoss + f, 0x00460000 + f);
  mem_write32(kSpecial + 36, 0x00470000);
  mem_write32(kSpecial + 40, 0x00470100);
  call_game(&ctx, tiFreeBossData);
  std::vector<uint32_t> expected;
  for (uint32_t f : {232u, 252u, 260u, 268u, 236u, 256u, 264u, 272u, 316u}) expected.push_back(kBoss + f);
  // The two arrays must go before the special-attack block at 320: their addresses are found
  // through that pointer, which the free clears. The record comes last because the other fields
  // lie in it.
  expected.insert(expected.end(), {kSpecial + 36, kSpecial + 40, kBoss + 320, pBossInfo.addr()});
  EXPECT_EQ(freed, expected);
  EXPECT_EQ(pBossInfo.get(), 0u);
  for (uint32_t f : {232u, 252u, 260u, 268u, 236u, 256u, 264u, 272u, 316u, 320u}) EXPECT_EQ(mem_read32(kBoss + f), 0u) << f;

  // A second call finds no battle.
  doubles.clear_calls();
  call_game(&ctx, tiFreeBossData);
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(BossCommonTest, ReleaseGivesTheRealHeapBackItsBlocks) {
  // The heap code runs for real here, so this double has to do the actual filling; printf only
  // needs to be absorbed.
  doubles.stub("memset", [](Ctx* c, test::RecordedCall&) {
    for (uint32_t k = 0; k < c->a2(); ++k) mem_write8(c->a0() + k, static_cast<uint8_t>(c->a1()));
  });
  doubles.stub("printf");
  doubles.stub("ssTrigSetVariable");
  call_game_args(&ctx, QelAllocInit, kHeapJunc, kJuncAllocArea, 0x10000, kHeapJuncLabel);
  // A copy of the heap's header and its first block header, taken before the first allocation.
  std::vector<uint8_t> before;
  for (uint32_t i = 0; i < kQelHeapBytes; ++i) before.push_back(mem_read8(kHeapJunc + i));
  for (uint32_t i = 0; i < kQelBlockBytes; ++i) before.push_back(mem_read8(kJuncAllocArea + i));
  // Checks the address as well, since a failed allocation would make the writes that follow land
  // at address 0.
  auto alloc = [&](uint32_t size) {
    call_game_args(&ctx, _QelAlloc, kHeapJunc, size, 16);
    EXPECT_NE(ctx.v0(), 0u);
    return ctx.v0();
  };
  pBossInfo = alloc(boss_info::kBytes);
  const GuestAddr b = pBossInfo.get();
  // The fields have to start at 0: tiFreeBossData reads sizes, counts and pointers from the record
  // to decide what to free.
  for (uint32_t i = 0; i < boss_info::kBytes; i += 4) mem_write32(b + i, 0);
  mem_write8(b + boss_info::kChainSetSize1, 3);
  mem_write8(b + boss_info::kChainSetSize2, 2);
  mem_write32(b + boss_info::kWarpCount, 1);
  // Each field gets a block of its own, so that a field freed twice or forgotten would leave a
  // trace in the heap's bookkeeping.
  for (uint32_t f : {232u, 252u, 260u, 268u, 236u, 256u, 264u, 272u, 316u}) mem_write32(b + f, alloc(48));
  const GuestAddr special = alloc(64);
  mem_write32(b + boss_info::kSpecialAttack, special);
  mem_write32(special + 36, alloc(100));
  mem_write32(special + 40, alloc(20));
  call_game(&ctx, tiFreeBossData);
  std::vector<uint8_t> after;
  for (uint32_t i = 0; i < kQelHeapBytes; ++i) after.push_back(mem_read8(kHeapJunc + i));
  for (uint32_t i = 0; i < kQelBlockBytes; ++i) after.push_back(mem_read8(kJuncAllocArea + i));
  // Equal bytes mean that the heap's bookkeeping reads as it did when nothing was allocated, so
  // all thirteen blocks, the record included, were given back and joined again.
  EXPECT_EQ(after, before);
  EXPECT_EQ(pBossInfo.get(), 0u);
}

}  // namespace
}  // namespace gm3::game
