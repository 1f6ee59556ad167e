/*
 * Checks the yes/no questions the AI asks about a character's current motion, and whether the last
 * animation advance passed a given frame. The fixture writes a character number, a motion number
 * and table addresses into guest memory, calls the function through the guest context and reads
 * the answer from v0. Some functions compare the motion with fixed sets; the door tests and the
 * post-attack test of characters 2 to 5 jump through tables that the test fills with code
 * addresses. Where the point is that memory stays unread, the unmapped access counter is reset
 * just before the call and examined after it. Game doubles record the nested calls.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/ai_framework/ai_data.h"
#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace character;

constexpr GuestAddr kMotionTable = 0x00300000;
constexpr GuestAddr kJumpTables = 0x00310000;  // one 64-byte slot per table
// Lies past main memory, whose last byte is 0x01FFFFFF, so a table placed here makes each read of
// it count as an unmapped access.
constexpr GuestAddr kUnmapped = 0x05000000;

// The position in this list is the table number the tests use: 0 is the push door's, 1 the pull
// door's, and 2 to 5 belong to the post-attack motions of the characters with those same numbers.
// Reordering the names would fill the wrong table.
const char* const kTables[] = {"@2416", "@2395", "@2524", "@2525", "@2526", "@2527"};
// A 64-byte slot has room for 16 address words; the longest table filled here uses 9.
GuestAddr table_at(int i) { return kJumpTables + 64 * static_cast<uint32_t>(i); }

// Shared setup for tests that call a motion question on one character record, with the jump tables
// reachable under their symbol names.
class AiMotionTests : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    std::vector<GuestSymbol> symbols;
    // Only the addresses are announced here. The entries are written by each test that jumps
    // through them, so a test must fill an entry before asking for a motion that uses it.
    for (int i = 0; i < 6; ++i) symbols.push_back({table_at(i), 64, 0, kTables[i]});
    install_guest_tables(symbols);
  }
  void TearDown() override { install_guest_tables({}); }

  // Sets up character record 7, calls fn with its address in a0 and returns v0. The number is cut
  // to a byte and the motion to 16 bits, so -1 is stored as 0xFF and 0xFFFF. Memory outside these
  // fields is left alone, which lets a test prepare table entries first.
  uint32_t ask(GuestFn fn, int32_t number, int32_t motion) {
    const GuestAddr c = record(7);
    mem_write8(c + kSlotNo, static_cast<uint8_t>(number));
    mem_write16(c + kCurrentMotion, static_cast<uint16_t>(motion));
    mem_write32(c + kMotionInfo, kMotionTable);
    ctx.set_a0(c);
    call_game(&ctx, fn);
    return ctx.v0();
  }
};

// The sets of the plain tests by character number.
using Sets = std::map<int, std::set<int>>;
// One question and the motions it says yes to, by character number. A character without an entry
// must get 0 for whatever motion is tried.
struct PlainCase {
  const char* name;
  GuestFn fn;
  Sets sets;
};

// Gives several characters the same motions on top of the sets in more. It works on its own copy,
// and a character named in both ends up with the shared motions.
Sets same(std::initializer_list<int> chars, std::set<int> motions, Sets more = {}) {
  for (int c : chars) more[c] = motions;
  return more;
}

TEST_F(AiMotionTests, PlainTestsAnswerByTheCharactersSets) {
  const std::vector<PlainCase> cases = {
      {"Forward", ssAI_IsForwardPlaying,
       {{2, {5, 49, 78, 80, 114}}, {3, {2, 5, 8, 12}}, {4, {2, 5, 8, 12}}, {5, {2, 8, 12, 77}}, {6, {2, 5, 8, 12}}}},
      {"HaiHai", ssAI_IsHaiHaiPlaying, {{0, {16, 17, 49, 50, 182, 192}}}},
      {"Return", ssAI_IsReturnPlaying, same({29, 30, 31}, {15}, {{2, {61}}, {3, {39}}, {4, {41}}, {5, {39}}, {6, {39}}})},
      {"Damage", ssAI_IsDamagePlaying,
       same({29, 30, 31}, {9},
            {{2, {41, 42, 43, 44, 45, 46, 47, 67, 112, 113}}, {3, {51, 53, 54, 67, 68}}, {4, {56, 58, 59, 74, 81, 82}},
             {5, {52, 55, 56, 70, 71}}, {6, {51, 53, 54}}, {32, {20, 21, 22, 23, 24}}})},
      {"Wait", ssAI_IsWaitPlaying, same({29, 30, 31}, {0, 1}, {{2, {0}}, {3, {0}}, {4, {0}}, {5, {0, 81}}, {6, {0}}})},
      {"FarAttack", ssAI_IsFarAttackPlaying, {{4, {43, 47}}}},
      {"Attack", ssAI_IsAttackPlaying,
       same({29, 30, 31}, {7, 12},
            {{2, {2, 29, 39, 64, 92, 97}}, {3, {30, 37, 40, 43, 46, 49, 50}}, {4, {39, 43, 44, 47, 48, 51, 54}},
             {5, {37, 41, 44, 47, 50}}, {6, {38, 40, 43, 46, 49}}})},
      {"PreAttack", ssAI_IsPreAttackPlaying,
       same({29, 30, 31}, {6}, {{2, {20, 21}}, {3, {41, 44, 47}}, {4, {45, 49, 52}}, {5, {42, 45, 48}}, {6, {65, 66, 67}}})},
      {"Find", ssAI_IsFindPlaying,
       same({29, 30, 31}, {14}, {{2, {60, 62, 76}}, {3, {37, 38}}, {4, {39, 40}}, {5, {37, 38}}, {6, {37, 38}}})},
      {"Rotation", ssAI_IsRotationPlaying,
       same({29, 30, 31}, {16, 17},
            {{2, {10, 11}}, {3, {19, 20}}, {4, {64, 65}}, {5, {60, 61}}, {6, {19, 20}}, {32, {4, 5}}})},
      {"Action", ssAI_IsActionPlaying,
       same({29, 30, 31}, {12, 13}, {{2, {22, 58, 59}}, {3, {35, 36}}, {4, {35, 38}}, {5, {33, 36}}, {6, {35, 36}}})},
      {"PostAttack(plain)", ssAI_IsPostAttackPlaying, same({29, 30, 31}, {8, 10}, {{6, {42, 45, 48, 65, 66, 67}}})},
  };
  const int chars[] = {0, 1, 2, 3, 4, 5, 6, 29, 30, 31, 32, -1};
  // Every member of every set, its neighbours, and a few others.
  std::set<int> motions = {-1, 0, 1, 2, 200, 32767, -32768};
  // The numbers around each member catch a range that is one too wide or too narrow: 182 adds 181,
  // 182 and 183. Members of all the cases go into one pool, so each question is also tried with
  // the motions of the others.
  for (const PlainCase& pc : cases)
    for (const auto& [ch, ms] : pc.sets)
      for (int m : ms) motions.insert({m - 1, m, m + 1});
  for (const PlainCase& pc : cases) {
    for (int ch : chars) {
      // These four characters answer through jump tables, which this test leaves unfilled;
      // PostAttackOfTheBossesByTheirTables covers them.
      if (pc.fn == ssAI_IsPostAttackPlaying && ch >= 2 && ch <= 5) continue;  // by their tables
      const auto it = pc.sets.find(ch);
      for (int m : motions) {
        // The lookup in the sets is the whole expectation: character 5 with motion 81 is waiting,
        // while character 2 with 81 is not.
        const bool want = it != pc.sets.end() && it->second.count(m) != 0;
        EXPECT_EQ(ask(pc.fn, ch, m), want ? 1u : 0u) << pc.name << " character " << ch << " motion " << m;
      }
    }
  }
  // Character 6's motions 65-67 are both a wind-up and a recovery.
  for (int m : {65, 66, 67}) {
    EXPECT_EQ(ask(ssAI_IsPreAttackPlaying, 6, m), 1u);
    EXPECT_EQ(ask(ssAI_IsPostAttackPlaying, 6, m), 1u);
  }
}

TEST_F(AiMotionTests, PlainTestWithoutASetDoesNotReadTheMotion) {
  // A record whose number byte is the last of main memory: its motion lies past the end, so
  // every read of the motion counts as an unmapped access (and reads 0).
  const GuestAddr c = 0x01FFFFFF;
  // The reads field says whether the function should get as far as the motion: it should for a
  // number that has a set, and should not for one without.
  struct Case {
    GuestFn fn;
    int32_t number;
    bool reads;
    uint32_t want;
  } cases[] = {
      {ssAI_IsForwardPlaying, 0, false, 0}, {ssAI_IsForwardPlaying, 7, false, 0},
      {ssAI_IsFarAttackPlaying, 3, false, 0}, {ssAI_IsPostAttackPlaying, 1, false, 0},
      {ssAI_IsHaiHaiPlaying, 1, false, 0},  {ssAI_IsWaitPlaying, 2, true, 1},  // the unmapped read gives motion 0
      {ssAI_IsForwardPlaying, 2, true, 0},
  };
  for (const Case& k : cases) {
    // The number goes straight to the record's first byte. Calling ask() would not do here,
    // because it also writes the motion, and that field lies outside memory for this record.
    mem_write8(c, static_cast<uint8_t>(k.number));
    // Reset after the write and right before the call, so that the count covers the call alone.
    reset_unmapped_count_for_tests();
    ctx.set_a0(c);
    call_game(&ctx, k.fn);
    EXPECT_EQ(unmapped_access_count() != 0, k.reads) << k.number;
    EXPECT_EQ(ctx.v0(), k.want) << k.number;
  }
}

TEST_F(AiMotionTests, KindTestsReadOnlyTheMotionsEntry) {
  // A kind of 1 means bend and 3 means down; 0 and 2 are neither. The character number varies only
  // to show that it has no influence.
  struct Case {
    int32_t number, motion;
    uint8_t kind;
    uint32_t bend, down;
  } cases[] = {
      {-1, 3, 1, 1, 0}, {0, 3, 3, 0, 1}, {5, 3, 2, 0, 0}, {33, 3, 0, 0, 0},
      {2, -1, 1, 1, 0},  // a negative motion indexes below the table
      {2, 0, 3, 0, 1},   {2, 3, 0x101 & 0xFF, 1, 0},
  };
  for (const Case& k : cases) {
    // Entries are 48 bytes apart. Motion -1 therefore puts its kind in the 48 bytes before
    // kMotionTable, where the function must look for it too.
    mem_write8(kMotionTable + 48 * k.motion + mortion_info::kSubKind, k.kind);
    EXPECT_EQ(ask(ssAI_IsBendPlaying, k.number, k.motion), k.bend) << k.number << " " << k.motion;
    EXPECT_EQ(ask(ssAI_IsDownPlaying, k.number, k.motion), k.down) << k.number << " " << k.motion;
  }
}

// Entry n of a door table names case i: the function's address + 40 + 32 i.
TEST_F(AiMotionTests, DoorTestsSwitchThroughTheirTables) {
  // A door question with its code address, its table number and the one motion that cases 0 to 5
  // each accept. For the push door, case 1 starts at 0x01860E40 + 40 + 32 = 0x01860E88 and accepts
  // motion 17.
  struct Door {
    GuestFn fn;
    GuestAddr addr;
    int table;
    int motions[6];
  } doors[] = {
      {ssAI_IsDoorPushOpenPlaying, 0x01860E40, 0, {60, 17, 32, 32, 30, 32}},
      {ssAI_IsDoorPullOpenPlaying, 0x01860D40, 1, {63, 18, 33, 33, 31, 33}},
  };
  for (const Door& d : doors) {
    for (uint32_t i = 0; i < 7; ++i) {
      const int32_t n = static_cast<int32_t>(i);  // character i uses case i
      mem_write32(table_at(d.table) + 4 * i, d.addr + 40 + 32 * i);
      // Case 6 accepts none of the motions tried. It has no element in motions either, so the pass
      // must end before the array is indexed.
      if (i == 6) {
        for (int m : {0, 30, 32, 33, 60, 63}) EXPECT_EQ(ask(d.fn, n, m), 0u) << "case 6 motion " << m;
        continue;
      }
      EXPECT_EQ(ask(d.fn, n, d.motions[i]), 1u) << "case " << i;
      EXPECT_EQ(ask(d.fn, n, d.motions[i] + 1), 0u) << "case " << i;
    }
    // Character 3 switched to case 0 by its entry.
    mem_write32(table_at(d.table) + 4 * 3, d.addr + 40);
    // With its entry pointing at case 0, character 3 accepts case 0's motion and refuses its
    // former one. The table entry decides, not the character number.
    EXPECT_EQ(ask(d.fn, 3, d.motions[0]), 1u);
    EXPECT_EQ(ask(d.fn, 3, d.motions[3]), 0u);
  }
}

TEST_F(AiMotionTests, DoorTestsOutsideTheTableReadNothing) {
  install_guest_tables({{kUnmapped, 64, 0, "@2416"}, {kUnmapped, 64, 0, "@2395"}});
  // The tables have entries for characters 0 to 6, so 7 is the first number past the end, and the
  // negative ones must not be used as an index.
  for (int32_t n : {7, -1, 127, -128}) {
    reset_unmapped_count_for_tests();
    EXPECT_EQ(ask(ssAI_IsDoorPushOpenPlaying, n, 60), 0u) << n;
    EXPECT_EQ(ask(ssAI_IsDoorPullOpenPlaying, n, 63), 0u) << n;
    EXPECT_EQ(unmapped_access_count(), 0u) << n;
  }
  // Control for the zero counts above: a read at this address does raise the counter, so a table
  // read would have been noticed.
  mem_read32(kUnmapped);
  EXPECT_GT(unmapped_access_count(), 0u);
}

TEST_F(AiMotionTests, EntryNamingNoCaseRunsTheFunctionThere) {
  // An entry that is the address of a function of the game runs it with the caller's
  // registers: the test's double of ssAI_IsWaitPlaying, placed by its symbol, answers 7.
  constexpr GuestAddr kElsewhere = 0x01870000;
  // The symbol list is given anew with just the two tables this test jumps through and the
  // function that their entries will name.
  install_guest_tables({{table_at(0), 64, 0, "@2416"}, {table_at(5), 64, 0, "@2527"},
                        {kElsewhere, 64, 1, "ssAI_IsWaitPlaying"}});
  test::GameDoubles doubles;
  // The answer 7 differs from the 0 and 1 that the cases give, so seeing it shows that the called
  // function's v0 comes back unchanged.
  doubles.stub("ssAI_IsWaitPlaying", 7);
  mem_write32(table_at(0) + 4 * 2, kElsewhere);
  EXPECT_EQ(ask(ssAI_IsDoorPushOpenPlaying, 2, 32), 7u);
  mem_write32(table_at(5) + 4 * 1, kElsewhere);
  // Character 5's table starts at motion 42, so motion 43 uses entry 1, the one just written.
  EXPECT_EQ(ask(ssAI_IsPostAttackPlaying, 5, 43), 7u);
  ASSERT_EQ(doubles.calls().size(), 2u);
  for (const test::RecordedCall& call : doubles.calls()) EXPECT_EQ(call.a[0], record(7));
  // One byte past a case is no case, and no function starts there: nothing is called and the
  // test answers 0, said once.
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  // The case starts at 0x01861110 + 136 = 0x01861198, and this entry is 0x01861199, the address
  // expected in the log line. Asking twice shows that the report is not repeated.
  mem_write32(table_at(5) + 4 * 1, 0x01861110 + 137);
  EXPECT_EQ(ask(ssAI_IsPostAttackPlaying, 5, 43), 0u);
  EXPECT_EQ(ask(ssAI_IsPostAttackPlaying, 5, 43), 0u);
  EXPECT_EQ(doubles.calls().size(), 2u);
  EXPECT_EQ(log.count("game data names 01861199, where no code starts; that call is left out"), 1) << log.text();
  // The dispatcher remembers what it has reported, so the memory is cleared again to keep this
  // report from silencing one in a later test.
  reset_dispatcher_reports_for_tests();
}

// An entry outside the game's memory (0, the kernel's, the thread-return address) is a damaged
// table: the tests answer 0 and call nothing, and the calling thread goes on.
TEST_F(AiMotionTests, EntryOutsideTheGameAnswersNo) {
  test::GameDoubles doubles;
  // Each bad entry is tried through both a door table and a post-attack table, since they are
  // separate jumps.
  for (uint32_t entry : {0u, 0x00000400u, kThreadReturnSentinel, 0xFFFFFFFFu}) {
    mem_write32(table_at(0) + 4 * 2, entry);
    EXPECT_EQ(ask(ssAI_IsDoorPushOpenPlaying, 2, 32), 0u) << std::hex << entry;
    mem_write32(table_at(5) + 4 * 1, entry);
    EXPECT_EQ(ask(ssAI_IsPostAttackPlaying, 5, 43), 0u) << std::hex << entry;
  }
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(AiMotionTests, DoorOpenAsksPullOnlyAfterPushSaysNo) {
  test::GameDoubles doubles;
  uint32_t push = 0, pull = 0;
  // The stubs hold push and pull by reference, so each case sets its answers by assigning the
  // variables, without new stubs.
  doubles.stub("ssAI_IsDoorPushOpenPlaying", [&](Ctx* c, test::RecordedCall&) { c->set_v0(push); });
  doubles.stub("ssAI_IsDoorPullOpenPlaying", [&](Ctx* c, test::RecordedCall&) { c->set_v0(pull); });
  // Any nonzero answer, such as 5 or 9, must come out as 1. The calls list gives the exact order,
  // and a yes from push must leave pull uncalled.
  struct Case {
    uint32_t push, pull, want;
    std::vector<std::string> calls;
  } cases[] = {
      {1, 0, 1, {"ssAI_IsDoorPushOpenPlaying"}},
      {5, 1, 1, {"ssAI_IsDoorPushOpenPlaying"}},
      {0, 9, 1, {"ssAI_IsDoorPushOpenPlaying", "ssAI_IsDoorPullOpenPlaying"}},
      {0, 0, 0, {"ssAI_IsDoorPushOpenPlaying", "ssAI_IsDoorPullOpenPlaying"}},
  };
  for (const Case& k : cases) {
    doubles.clear_calls();
    push = k.push;
    pull = k.pull;
    EXPECT_EQ(ask(ssAI_IsDoorOpenPlaying, 1, 0), k.want);
    EXPECT_EQ(doubles.names(), k.calls);
    for (const test::RecordedCall& call : doubles.calls()) EXPECT_EQ(call.a[0], record(7));
  }
}

TEST_F(AiMotionTests, PostAttackOfTheBossesByTheirTables) {
  // A character's table covers count motions from base on, and the entry is the motion minus base.
  // Character 3 covers 41 to 48, so its motion 45 uses entry 4.
  struct Boss {
    int32_t number, base;
    uint32_t count;
    int table;
  } bosses[] = {{2, 88, 7, 2}, {3, 41, 8, 3}, {4, 45, 9, 4}, {5, 42, 8, 5}};
  // Offsets of the cases within the post-attack function. The first four answer 1 and the last,
  // 436, answers 0. The shortest table has 7 entries, so taking them in turn gives each character
  // all five.
  const uint32_t kCases[] = {136, 188, 240, 292, 436};
  for (const Boss& b : bosses) {
    for (uint32_t i = 0; i < b.count; ++i) {
      const uint32_t k = i % 5;
      mem_write32(table_at(b.table) + 4 * i, 0x01861110 + kCases[k]);
      EXPECT_EQ(ask(ssAI_IsPostAttackPlaying, b.number, b.base + static_cast<int32_t>(i)), k == 4 ? 0u : 1u)
          << b.number << " entry " << i;
    }
  }
  // Outside the range the table is not read.
  install_guest_tables({{kUnmapped, 64, 0, "@2527"}});
  reset_unmapped_count_for_tests();
  // Character 5 covers motions 42 to 49, so 41 and 50 are the nearest motions outside on either
  // side.
  EXPECT_EQ(ask(ssAI_IsPostAttackPlaying, 5, 41), 0u);
  EXPECT_EQ(ask(ssAI_IsPostAttackPlaying, 5, 50), 0u);
  EXPECT_EQ(ask(ssAI_IsPostAttackPlaying, 5, -1), 0u);
  EXPECT_EQ(unmapped_access_count(), 0u);
}

// The behaviour record of the motion's name key, and its animation record.
class AiFramePassed : public AiMotionTests {
 protected:
  static constexpr GuestAddr kBehavior = 0x00320000;
  static constexpr GuestAddr kAnim = 0x00320100;
  // Wider than 32 bits, so that a key cut to its low word on the way to the behaviour lookup would
  // fail the comparison.
  static constexpr uint64_t kKey = 0x123456789ABCull;
  static constexpr int32_t kMotion = 4;

  // Asks whether an advance from frame from to frame now passed the given frame. Both frames share
  // one history word, from in the upper half: 10 and 14 make 0x000A000E. The motion is passed in
  // a1, so the record's current motion is not set.
  uint32_t passed(uint32_t from, uint32_t now, uint32_t frame, uint8_t flags = 0) {
    mem_write32(kAnim + anim_track::kFrameHistory, from << 16 | now);
    mem_write8(kAnim + anim_track::kMode, flags);
    const GuestAddr c = record(7);
    mem_write8(c + kSlotNo, 7);
    mem_write32(c + kMotionInfo, kMotionTable);
    mem_write64(kMotionTable + 48 * kMotion + mortion_info::kBehavior, kKey);
    ctx.set_a0(c);
    ctx.set_a1(kMotion);
    ctx.set_a2(frame);
    call_game(&ctx, ssAI_IsMortionFramePassed);
    return ctx.v0();
  }
};

TEST_F(AiFramePassed, FrameWindowOfTheLastAdvance) {
  test::GameDoubles doubles;
  doubles.stub("asFindBehaviorByCharacter", [](Ctx* c, test::RecordedCall& r) {
    // Keeps the full 64-bit a1, the key, for the comparison at the end of the test.
    r.extra.push_back(c->r64(kA1));
    c->set_v0(kBehavior);
  });
  // The word at +20 of the behaviour record leads to the animation record that holds the frame
  // history.
  mem_write32(kBehavior + 20, kAnim);
  struct Case {
    // The start frame is excluded and the end frame included, so the advances 10 to 14 and 14 to
    // 18 report frame 14 once. When now is below from, the animation has wrapped: 30 to 4 passes
    // 31 and 0 to 4, but not 5 or 30. With both equal, only that frame counts.
    uint32_t from, now, frame, want;
  } cases[] = {
      {10, 14, 10, 0}, {10, 14, 11, 1}, {10, 14, 14, 1}, {10, 14, 15, 0},
      {30, 4, 0, 1},   {30, 4, 4, 1},   {30, 4, 5, 0},   {30, 4, 30, 0}, {30, 4, 31, 1}, {30, 4, 0xFFFFFFFF, 1},
      {7, 7, 7, 1},    {7, 7, 6, 0},    {7, 7, 8, 0},    {0xFFFF, 0, 0x10000, 1},
  };
  for (const Case& k : cases) EXPECT_EQ(passed(k.from, k.now, k.frame), k.want) << k.from << ".." << k.now << " " << k.frame;
  EXPECT_EQ(passed(10, 14, 12, 1), 0u);  // playing backwards
  // With each flag bit set except bit 0 the answer is still yes, so bit 0 alone marks backward
  // play.
  EXPECT_EQ(passed(10, 14, 12, 0xFE), 1u);
  ASSERT_FALSE(doubles.calls().empty());
  EXPECT_EQ(doubles.calls()[0].a[0], 7u);
  EXPECT_EQ(doubles.calls()[0].extra[0], kKey);
}

TEST_F(AiFramePassed, NoBehaviourOrNoAnimationPassesNothing) {
  test::GameDoubles doubles;
  // Stays 0 for the first question, meaning no behaviour was found; the stub reads it by
  // reference, so the later assignment takes effect.
  GuestAddr found = 0;
  doubles.stub("asFindBehaviorByCharacter", [&](Ctx* c, test::RecordedCall&) { c->set_v0(found); });
  EXPECT_EQ(passed(10, 14, 12), 0u);
  found = kBehavior;
  // passed() still writes a history in which 12 lies between 10 and 14, so the 0 can only come
  // from the missing link to the animation record.
  mem_write32(kBehavior + 20, 0);
  EXPECT_EQ(passed(10, 14, 12), 0u);
}

}  // namespace
}  // namespace gm3::game
