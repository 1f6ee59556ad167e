/*
 * Runs script commands against simulated game memory and checks what they hand on: animation
 * starts, motion changes, seek-bar keys and the moves of a dial. The calls the commands make go to
 * doubles that record their arguments. AnimationCommandsTest registers the bank's table and
 * collects animation starts; the motion, seek-bar and dial fixtures derive from it, and their
 * SetUp runs its SetUp first. Recorded starts, requests and heap calls pile up across commands, so
 * tests clear them between cases. The work share and the said-once notes outlast a command, so
 * tests that set or reset them do so again on the way out.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/functions.h"
#include "game/model_hierarchy/anim_control.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/scene_animation_play.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/strands/seek_bar.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kTable = 0x00310000;

// What asSceneAnimationStart was handed, all fourteen values.
struct Start {
  // Fields stand in argument order: eight integer registers, the float register, then five stack
  // slots.
  uint64_t key;
  uint32_t table;
  int32_t start, end;
  uint32_t part, g1, g2, g3;
  // Kept as raw bits, so a rate must match exactly, not approximately.
  uint32_t rate_bits;
  // Read at the full eight bytes, so a text such as 257 passed on without being cut to its low
  // byte would not equal 1.
  uint64_t bit1, hold, direction, kind, character;
  bool operator==(const Start&) const = default;
};

// A test states the whole expected call, so a change in an argument it does not mention fails as
// well.
class AnimationCommandsTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    set_up_bank_state();
    // Commands reach the table through the bank, so tests pass kBank and expect kTable in the
    // start.
    All_table_TBL.set(kBank, kTable);
    // The stack slots are copied while the call is in progress, since they belong to that call
    // only.
    doubles.stub("asSceneAnimationStart", [this](Ctx* c, test::RecordedCall&) {
      const GuestAddr sp = c->sp();
      starts.push_back({c->r64(kA0), c->a1(), c->s32(kA2), c->s32(kA3), c->t0(), c->t1(), c->t2(), c->t3(), c->fpr[12],
                        mem_read64(sp), mem_read64(sp + 8), mem_read64(sp + 16), mem_read64(sp + 24),
                        mem_read64(sp + 32)});
    });
  }
  // The start every member makes unless a test changes it.
  static Start base(int32_t start, int32_t end, uint32_t part, float rate) {
    // The three g fields stay 0 here, so a test that expects a start sets the one selected by its
    // mode or track.
    return {0, kTable, start, end, part, 0, 0, 0, float_bits(rate), 0, 0, 0, 1, 0};
  }
  std::vector<Start> starts;
};

TEST_F(AnimationCommandsTest, PlayToAFrameFromEachSource) {
  // The third text says how the second is read: source 1 takes it as a GlobalVariable number, so 5
  // gives 7, and the end is ten times that, 70.
  GlobalVariable.set(5, 7);
  // Source 0 reads a four-byte slot here. The text 65539 is 0x10003, whose low 16 bits are 3, so
  // it finds 12 and the end is 120.
  mem_write32(kVariables + 4 * 3, 12);
  struct Case {
    std::vector<std::string> args;
    int32_t end;
  } cases[] = {
      {{"65539", "30", "2", "0", "1", "0", "0"}, 300},
      {{"3", "5", "1", "0", "1", "0", "0"}, 70},
      {{"3", "65539", "0", "0", "1", "0", "0"}, 120},
  };
  for (const Case& c : cases) {
    starts.clear();
    EXPECT_EQ(command(wideXcmd_PlayAnimeToFream, c.args, kBank), 1u);
    Start want = base(-1, c.end, 3, 1.0f);
    // Mode 0, the sixth text, sets g1; modes 1 and 2 set g2 and g3.
    want.g1 = 1;
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], want) << c.args[1];
  }
  // Hold and direction as their low bytes, rate 3 as 3.0 (the speed byte is the callee's), mode 1.
  starts.clear();
  // 257 is 0x101 and 513 is 0x201, so both have a low byte of 1.
  command(wideXcmd_PlayAnimeToFream, {"4", "2", "2", "257", "3", "1", "513"}, kBank);
  Start want = base(-1, 20, 4, 3.0f);
  want.g2 = 1;
  want.hold = 1;
  want.direction = 1;
  EXPECT_EQ(starts, std::vector<Start>{want});
}

TEST_F(AnimationCommandsTest, PlayARangeWithItsBit1Flag) {
  // Each end of the range is followed by its own source, giving 100 and 200. Then come bit1, rate
  // 2, mode 2 (g3) and direction 0; no text supplies hold, which stays 0.
  command(wideXcmd_PlayAnimeRange, {"6", "10", "2", "20", "2", "1", "2", "2", "0"}, kBank);
  Start want = base(100, 200, 6, 2.0f);
  want.g3 = 1;
  want.bit1 = 1;
  EXPECT_EQ(starts, std::vector<Start>{want});
}

TEST_F(AnimationCommandsTest, UnknownSourceOrModePlaysNothing) {
  // A bad frame source, a bad mode and a bad end source each drop the whole call; no default is
  // put in their place.
  command(wideXcmd_PlayAnimeToFream, {"3", "30", "3", "0", "1", "0", "0"}, kBank);
  command(wideXcmd_PlayAnimeToFream, {"3", "30", "2", "0", "1", "3", "0"}, kBank);
  command(wideXcmd_PlayAnimeRange, {"6", "10", "2", "20", "-1", "1", "2", "2", "0"}, kBank);
  EXPECT_TRUE(starts.empty());
}

// Each play command says a refused frame source or play mode once: one command's note does
// not silence another's.
TEST_F(AnimationCommandsTest, EachCommandSaysItsRefusedSourceAndModeOnce) {
  test::put_guest_string(0x01937140, "TYPE11");
  // The low bit is the running flag and the rest is the position in tenths, so this is frame 15.0,
  // stopped.
  doubles.stub("asGetSceneAnimationCurrent", static_cast<uint32_t>(2 * 150));
  test::LogCapture log;
  // The said-once marks outlast a command, so a refusal in an earlier test could otherwise keep
  // this log empty.
  reset_play_command_said();
  // The second round repeats the same five refusals, so a count of 1 shows that repeats stay
  // silent.
  for (int round = 0; round < 2; ++round) {
    command(wideXcmd_PlayAnimeToFream, {"3", "30", "7", "0", "1", "0", "0"}, kBank);
    command(wideXcmd_PlayAnimeRange, {"6", "10", "7", "20", "2", "1", "2", "2", "0"}, kBank);
    command(wideXcmd_PlayAnimeToFream2, {"5", "20", "7", "2", "TYPE11"}, kBank);
    command(wideXcmd_PlayAnimeToFream, {"3", "30", "2", "0", "1", "9", "0"}, kBank);
    command(wideXcmd_PlayAnimeRange, {"6", "10", "2", "20", "2", "1", "2", "9", "0"}, kBank);
  }
  EXPECT_TRUE(starts.empty());
  for (const char* name : {"wideXcmd_PlayAnimeToFream:", "wideXcmd_PlayAnimeRange:", "wideXcmd_PlayAnimeToFream2:"}) {
    EXPECT_EQ(log.count(std::string(name) + " frame source 7 is none of 0-2"), 1) << name;
  }
  // wideXcmd_PlayAnimeToFream2 is left out because it takes no mode text; the named track decides
  // its group.
  for (const char* name : {"wideXcmd_PlayAnimeToFream:", "wideXcmd_PlayAnimeRange:"}) {
    EXPECT_EQ(log.count(std::string(name) + " play mode 9 is none of 0-2"), 1) << name;
  }
  reset_play_command_said();
}

TEST_F(AnimationCommandsTest, ToFream2PlaysTowardsTheFrameFromTheNamedTracksPosition) {
  const char* names[] = {"TYPE11", "TYPE12", "TYPE13", "TYPE31", "TYPE32", "TYPE61", "TYPE62",
                         "TYPE33", "TYPE34", "TYPE41", "TYPE42", "TYPE72", "TYPE51", "SAME"};
  // The command compares its name text with the strings at these addresses, so this array and the
  // one above must stay in step.
  const GuestAddr at[] = {0x01937140, 0x01937150, 0x01937160, 0x01937170, 0x01937190, 0x019371A8, 0x019371B8,
                          0x019371D0, 0x019371F0, 0x01937210, 0x01937220, 0x01937240, 0x01937250, 0x01937260};
  for (int i = 0; i < 14; ++i) test::put_guest_string(at[i], names[i]);
  std::vector<uint32_t> types;
  doubles.stub("asGetSceneAnimationCurrent", [&](Ctx* c, test::RecordedCall&) {
    EXPECT_EQ(c->r64(kA0), 0u);
    EXPECT_EQ(c->a1(), kTable);
    EXPECT_EQ(c->a2(), 5u);
    types.push_back(c->a3());
    c->set_v0(2 * 150 + 1);  // at frame 15.0, running
  });
  // The track stands at 150. Frame 15 is 150, so nothing starts; 10 is 100, behind it, so
  // direction 1; 20 is 200, ahead, so direction 0. Groups 0, 1 and 2 stand for g1, g2 and g3.
  struct Case {
    const char *frame, *name;
    bool started;
    uint32_t direction, type;
    int group;
  } cases[] = {{"15", "TYPE41", false, 0, 41, 1},
               {"10", "TYPE41", true, 1, 41, 1},
               {"20", "TYPE11", true, 0, 11, 0},
               {"20", "TYPE51", true, 0, 51, 2},
               {"20", "SAME", true, 0, 52, 2}};
  for (const Case& c : cases) {
    starts.clear();
    types.clear();
    EXPECT_EQ(command(wideXcmd_PlayAnimeToFream2, {"65541", c.frame, "2", "2", c.name}, kBank), 1u);
    // One position query is expected even when nothing starts, since the command can't tell that
    // it is already there without asking.
    EXPECT_EQ(types, std::vector<uint32_t>{c.type}) << c.name;
    if (!c.started) {
      EXPECT_TRUE(starts.empty()) << c.frame;
      continue;
    }
    Start want = base(-1, 10 * std::stoi(c.frame), 5, 2.0f);
    (c.group == 0 ? want.g1 : c.group == 1 ? want.g2 : want.g3) = 1;
    want.direction = c.direction;
    EXPECT_EQ(starts, std::vector<Start>{want}) << c.frame << " " << c.name;
  }
  // The last match wins: a name equal to two texts takes the later one's type.
  test::put_guest_string(0x01937140, "SAME");
  types.clear();
  command(wideXcmd_PlayAnimeToFream2, {"5", "20", "2", "2", "SAME"}, kBank);
  EXPECT_EQ(types, std::vector<uint32_t>{52});
  types.clear();
  starts.clear();
  command(wideXcmd_PlayAnimeToFream2, {"5", "20", "2", "2", "NONE"}, kBank);
  // An unmatched name ends the command before the position query, so both lists stay empty.
  EXPECT_TRUE(types.empty());
  EXPECT_TRUE(starts.empty());
}

// A current motion is an index into 48-byte records that begin with a 64-bit name hash. The
// command hashes its texts and compares them with the records that character 4's six tracks point
// at.
class MotionByNowMotionTest : public AnimationCommandsTest {
 protected:
  static constexpr GuestAddr kMotions = 0x00340000;
  void SetUp() override {
    AnimationCommandsTest::SetUp();
    const char* names[] = {"A", "B", "C", "D", "E"};
    // The table carries no count: a record with key 0 ends it, here the zero memory after E.
    for (uint32_t m = 0; m < 5; ++m) mem_write64(kMotions + 48 * m, key(names[m]));
    const GuestAddr rec = character::record(4);
    mem_write32(rec + character::kCharFlags, character::kInPlay);
    mem_write32(rec + character::kMotionInfo, kMotions);
    // 0xFFFF marks an idle track. Zero would mean motion 0, which is A, so every track has to be
    // set.
    for (uint32_t t = 0; t < 6; ++t) mem_write16(rec + character::kCurrentMotion + 2 * t, 0xFFFF);
    mem_write16(rec + character::kCurrentMotion + 0, 2);  // C on track 0
    mem_write16(rec + character::kCurrentMotion + 6, 0);  // A on track 3
    doubles.stub("asCharacterMortionChangeRequestHash", [this](Ctx* c, test::RecordedCall&) {
      requests.push_back({c->a0(), c->a1(), c->r64(kA2)});
      c->set_v0(0);
    });
  }
  // Hashes with the game's own ahGetHash, so the keys agree with the command's. Each call
  // overwrites the same text buffer and leaves its result in the shared ctx.
  uint64_t key(const char* name) {
    test::put_guest_string(0x00180000, name);
    call_game_args(&ctx, ahGetHash, 0x00180000);
    return ctx.r64(kV0);
  }
  struct Request {
    uint32_t c, kind;
    uint64_t key;
    bool operator==(const Request&) const = default;
  };
  std::vector<Request> requests;
};

TEST_F(MotionByNowMotionTest, PairsAreTriedBeforeTracks) {
  // C is on track 0 and A on track 3. The first pair matches A and asks for B; a search that went
  // track by track first would have met C and asked for D.
  EXPECT_EQ(command(asXcmd_PlayMotionByNowMotion, {"4", "A", "B", "C", "D"}), 1u);
  EXPECT_EQ(requests, (std::vector<Request>{{4, 0, key("B")}}));
  requests.clear();
  command(asXcmd_PlayMotionByNowMotion, {"4", "X", "B", "C", "D", "A"});  // odd leftover ignored
  EXPECT_EQ(requests, (std::vector<Request>{{4, 0, key("D")}}));
  requests.clear();
  // E is in the table but on no track, X is in neither, and the last A is playing but has no
  // partner, so nothing is asked for.
  command(asXcmd_PlayMotionByNowMotion, {"4", "E", "B", "X", "D", "A"});
  EXPECT_TRUE(requests.empty());
  // A motion number past the end of the table is no match.
  mem_write16(character::record(4) + character::kCurrentMotion + 2, 9);
  command(asXcmd_PlayMotionByNowMotion, {"4", "E", "B"});
  EXPECT_TRUE(requests.empty());
  mem_write32(character::record(4) + character::kCharFlags, 0);
  // A is still on track 3, but a character without the in-play flag gets no request.
  command(asXcmd_PlayMotionByNowMotion, {"4", "A", "B"});
  EXPECT_TRUE(requests.empty());
  // Character numbers 35 and -1 return 1 like a good one, but request nothing.
  for (const char* c : {"35", "-1"}) {
    EXPECT_EQ(command(asXcmd_PlayMotionByNowMotion, {c, "A", "B"}), 1u);
    EXPECT_TRUE(requests.empty());
  }
}

// A current motion is found in a table of thousands of motions; one past the table's
// record of name 0, or past the end of game memory, is no match.
TEST_F(MotionByNowMotionTest, ACurrentMotionDeepInALongTableMatches) {
  constexpr GuestAddr kLong = 0x01000000;
  // Every key is non-zero, because a zero one would end the walk before motion 5000.
  for (uint32_t m = 0; m < 6000; ++m) mem_write64(kLong + 48 * m, 0x10000 + m);
  mem_write64(kLong + 48 * 5000, key("E"));
  const GuestAddr rec = character::record(4);
  mem_write32(rec + character::kMotionInfo, kLong);
  mem_write16(rec + character::kCurrentMotion + 0, 5000);
  mem_write16(rec + character::kCurrentMotion + 6, 0xFFFF);  // track 3 plays nothing
  command(asXcmd_PlayMotionByNowMotion, {"4", "E", "B"});
  EXPECT_EQ(requests, (std::vector<Request>{{4, 0, key("B")}}));
  requests.clear();
  mem_write64(kLong + 48 * 4999, 0);  // the table now ends before motion 5000
  command(asXcmd_PlayMotionByNowMotion, {"4", "E", "B"});
  EXPECT_TRUE(requests.empty());
  // A table at the end of memory: record 0 there, the motion 5000 records on past the end.
  constexpr GuestAddr kAtTheEnd = 0x01FFFFD0;
  mem_write64(kAtTheEnd, key("E"));
  mem_write32(rec + character::kMotionInfo, kAtTheEnd);
  command(asXcmd_PlayMotionByNowMotion, {"4", "E", "B"});
  EXPECT_TRUE(requests.empty());
  // 0x01FFFFD0 + 48 is 0x02000000, so record 0 just fits. The match here shows that the bound
  // refused the motion number, not the table.
  mem_write16(rec + character::kCurrentMotion + 0, 0);
  command(asXcmd_PlayMotionByNowMotion, {"4", "E", "B"});
  EXPECT_EQ(requests, (std::vector<Request>{{4, 0, key("B")}}));
}

// The table's records up to each track's motion take their cost from the frame's share, once
// for all the pairs; a share spent on the way finds no motion playing.
TEST_F(MotionByNowMotionTest, TheTableWalkTakesFromTheShareOnceForAllPairs) {
  constexpr GuestAddr kLong = 0x01000000;
  constexpr uint32_t kMotion = 32767;  // the deepest a 16-bit current motion reaches
  for (uint32_t m = 0; m <= kMotion; ++m) mem_write64(kLong + 48 * m, 0x10000 + m);
  mem_write64(kLong + 48 * kMotion, key("E"));
  const GuestAddr rec = character::record(4);
  mem_write32(rec + character::kMotionInfo, kLong);
  for (uint32_t t = 0; t < 6; ++t) mem_write16(rec + character::kCurrentMotion + 2 * t, kMotion);
  const std::vector<std::string> many_pairs = [] {
    std::vector<std::string> a{"4"};
    // Thirty pairs that can't match put the only good one last, so all 31 have to be tried.
    for (int p = 0; p < 30; ++p) a.insert(a.end(), {"X", "B"});  // as many as the fixture's argument array holds
    a.insert(a.end(), {"E", "B"});
    return a;
  }();
  for (const bool spend : {false, true}) {
    SCOPED_TRACE(spend ? "share spent" : "share whole");
    requests.clear();
    // A record costs five units and motion 32767 lies behind 32768 of them, 163840 units. The
    // short share is 163835, one record too few for even the first track.
    const uint64_t share = spend ? 5 * kMotion : kWorkShareUnits;
    work_share_open(share);
    command(asXcmd_PlayMotionByNowMotion, many_pairs);
    // Both readings are taken before the share is reopened, since opening starts a new one.
    const bool spent = work_share_spent();
    const uint64_t taken = share - work_share_left();
    work_share_open();
    EXPECT_EQ(spent, spend);
    EXPECT_EQ(requests.size(), spend ? 0u : 1u);
    if (!spent) {
      // Six tracks' walks once, and the texts' own: not six walks for each of the 31 pairs.
      EXPECT_GE(taken, 6 * 5 * uint64_t{kMotion + 1});
      EXPECT_LT(taken, 2 * 6 * 5 * uint64_t{kMotion + 1});
    }
  }
}

TEST_F(MotionByNowMotionTest, AnArgumentCountWithoutPairsDoesNothing) {
  // Texts that would match stay in place; the counts 0 and below name no pair (nor a character).
  command(asXcmd_PlayMotionByNowMotion, {"4", "X", "B"});
  test::LogCapture log;
  // The count includes the character, so 2 leaves a single text, half a pair.
  for (int32_t count : {0, -1, 2}) {
    ctx.set_a0(static_cast<uint32_t>(count));
    ctx.set_a1(kArgv);
    ctx.set_a2(20);
    doubles.clear_calls();
    call_game(&ctx, asXcmd_PlayMotionByNowMotion);
    EXPECT_EQ(ctx.v0(), 1u);
    EXPECT_TRUE(doubles.calls().empty());
  }
  EXPECT_TRUE(requests.empty());
  EXPECT_LE(log.count("has no (now, next) pairs"), 1);
}

TEST_F(AnimationCommandsTest, ForceOperateAnimationByBankNameOrCharacter) {
  record("ssGetBankID", 1, 33);
  record("asForceOperateAnimation_Scene", 2);
  record("asForceOperateAnimation_Character", 2);
  // A second text of 0 means the first is a bank name, looked up before the scene call; the 33
  // there is the looked-up number. A second text of 1 means a character number.
  command(asXcmd_ForceOperateAnimation, {"ROOM", "0", "2"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "asForceOperateAnimation_Scene 33 2");
  command(asXcmd_ForceOperateAnimation, {"7", "1", "1"});
  EXPECT_EQ(lines, Lines{"asForceOperateAnimation_Character 7 1"});
  command(asXcmd_ForceOperateAnimation, {"35", "1", "1"});
  EXPECT_TRUE(lines.empty());
}

// Two 64-byte bars: part 8 without keys and part 9 with an old block. The free and alloc doubles
// write to one list, so their order is checked too.
class SeekBarSettingTest : public AnimationCommandsTest {
 protected:
  static constexpr GuestAddr kSet = 0x00350000, kBars = 0x00350100, kOldKeys = 0x00360000, kNewKeys = 0x00370000;
  void SetUp() override {
    AnimationCommandsTest::SetUp();
    mem_write32(kTable + bank_table::kSeekBarSet, kSet);
    mem_write32(kSet + seek_bar_set::kCount, 2);
    mem_write32(kSet + seek_bar_set::kBars, kBars);
    mem_write16(bar(0) + seek_bar::kBarPart, 8);
    mem_write16(bar(1) + seek_bar::kBarPart, 9);
    mem_write32(bar(1) + seek_bar::kTracks, kOldKeys);
    // The argument is the address of the pointer, not of the block, so the block's address is
    // noted before the pointer is cleared.
    doubles.stub("_QelFree", [this](Ctx* c, test::RecordedCall&) {
      heap.push_back("free " + std::to_string(mem_read32(c->a1())));
      mem_write32(c->a1(), 0);
    });
    doubles.stub("_QelAlloc", [this](Ctx* c, test::RecordedCall&) {
      heap.push_back("alloc " + std::to_string(c->a1()) + " " + std::to_string(c->a2()));
      c->set_v0(refuse ? 0 : block);
    });
  }
  static GuestAddr bar(uint32_t i) { return kBars + 64 * i; }
  std::vector<std::string> heap;
  bool refuse = false;
  GuestAddr block = kNewKeys;
};

TEST_F(SeekBarSettingTest, KeysReplaceTheOldBlock) {
  // Nine texts follow the first three: two keys of four, and x left over. The negative character
  // makes the third text a part number, and 65538 is cut to its low 16 bits, 2.
  EXPECT_EQ(command(asXcmd_SeekBarSetting, {"9", "-5", "3", "1", "0", "10", "20", "2", "65538", "-1", "30", "x"}, kBank), 1u);
  const GuestAddr r = bar(1);
  // The old block is freed first, then 2 keys of 12 bytes are asked for.
  EXPECT_EQ(heap, (std::vector<std::string>{"free " + std::to_string(kOldKeys), "alloc 24 4"}));
  EXPECT_EQ(mem_read16(r + seek_bar::kSliderCharacter), 0xFFFBu);
  EXPECT_EQ(mem_read16(r + seek_bar::kSliderPart), 3u);
  EXPECT_EQ(mem_read16(r + seek_bar::kTrackCount), 2u);
  EXPECT_EQ(mem_read32(r + seek_bar::kTracks), kNewKeys);
  // Key values are stored times ten, so 10 becomes 100 and -1 becomes -10.
  const uint32_t keys[2][4] = {{1, 0, 100, 200}, {2, 2, static_cast<uint32_t>(-10), 300}};
  for (uint32_t k = 0; k < 2; ++k) {
    const GuestAddr key = kNewKeys + 12 * k;
    EXPECT_EQ(mem_read16(key + 0), keys[k][0]);
    EXPECT_EQ(mem_read16(key + 2), keys[k][1]);
    EXPECT_EQ(mem_read32(key + 4), keys[k][2]);
    EXPECT_EQ(mem_read32(key + 8), keys[k][3]);
  }
}

TEST_F(SeekBarSettingTest, TargetByNameForACharacterAndTheGuards) {
  heap.clear();
  // With a character of 0 or more, the third text is a name, stored as its 64-bit hash instead of
  // a part number.
  command(asXcmd_SeekBarSetting, {"8", "2", "Hand"}, kBank);
  EXPECT_EQ(heap, std::vector<std::string>{"alloc 0 4"});  // no old keys; 0 keys asked for
  call_game_args(&ctx, ahGetHash, arg_text(2));
  EXPECT_EQ(mem_read64(bar(0) + seek_bar::kSliderKey), ctx.r64(kV0));
  EXPECT_EQ(mem_read16(bar(0) + seek_bar::kSliderCharacter), 2u);
  // No record for the part, no list, or a refused block: nothing written through it.
  heap.clear();
  command(asXcmd_SeekBarSetting, {"7", "1", "x", "1", "1", "1", "1"}, kBank);
  EXPECT_TRUE(heap.empty());
  // Unlike the part of an animation, the bar's part is not cut to 16 bits. If it were, 65545 would
  // match bar 1 and its old keys would be freed.
  command(asXcmd_SeekBarSetting, {"65545", "1", "x", "1", "1", "1", "1"}, kBank);  // 9 in its low 16 bits
  EXPECT_TRUE(heap.empty());
  EXPECT_EQ(mem_read32(bar(1) + seek_bar::kTracks), kOldKeys);
  refuse = true;
  command(asXcmd_SeekBarSetting, {"8", "1", "x", "1", "1", "1", "1"}, kBank);
  // Pointer and count are both left at 0, so the bar doesn't claim keys it has no block for.
  EXPECT_EQ(mem_read32(bar(0) + seek_bar::kTracks), 0u);
  EXPECT_EQ(mem_read16(bar(0) + seek_bar::kTrackCount), 0u);
  mem_write32(kTable + bank_table::kSeekBarSet, 0);
  heap.clear();
  command(asXcmd_SeekBarSetting, {"8", "1", "x"}, kBank);
  EXPECT_TRUE(heap.empty());
}

// The bar search takes its cost from the frame's work share a bar, the keys theirs a key. A
// share one unit short of the search's cost finds no bar (nothing written, no block asked
// for); one short of a key's ends the keys before it, the bar counting the keys written; a
// whole share sets every key as before.
TEST_F(SeekBarSettingTest, AShareShortOfAWalksCostCutsIt) {
  constexpr uint32_t kCount = 100;
  const GuestAddr last = bar(kCount - 1);
  // Bar 1 gives up part 9, so the only match is the last of 100 bars and the search must pay for
  // them all.
  mem_write16(bar(1) + seek_bar::kBarPart, 1);
  mem_write16(last + seek_bar::kBarPart, 9);
  const std::vector<std::string> two_keys = {"9", "-1", "3", "1", "0", "10", "20", "2", "2", "-1", "30"};
  std::vector<std::string> three_keys = two_keys;
  three_keys.insert(three_keys.end(), {"4", "1", "5", "6"});
  auto run = [&](uint64_t share, const std::vector<std::string>& args) {
    heap.clear();
    // 0x7777 and 0x5A5A5A5A are markers that reveal a write to the slider or to the third key. The
    // zero pointer keeps a free out of the heap list.
    mem_write16(last + seek_bar::kSliderCharacter, 0x7777);
    mem_write16(last + seek_bar::kTrackCount, 0);
    mem_write32(last + seek_bar::kTracks, 0);
    mem_write32(kNewKeys + 12 * 2, 0x5A5A5A5A);
    work_share_open(share);
    EXPECT_EQ(command(asXcmd_SeekBarSetting, args, kBank), 1u);
    return share - work_share_left();
  };
  // What the command takes before its search (its bar part's number), over a list of no bars.
  mem_write32(kSet + seek_bar_set::kCount, 0);
  const uint64_t before = run(kWorkShareUnits, three_keys);
  mem_write32(kSet + seek_bar_set::kCount, kCount);

  // One unit short of paying for the hundredth bar, the one that matches.
  run(before + kCount * kSeekBarSearchUnits - 1, three_keys);
  EXPECT_TRUE(work_share_spent());
  EXPECT_TRUE(heap.empty());
  EXPECT_EQ(mem_read16(last + seek_bar::kSliderCharacter), 0x7777u);

  const uint64_t two = run(kWorkShareUnits, two_keys);
  const uint32_t keys[3][4] = {{1, 0, 100, 200}, {2, 2, static_cast<uint32_t>(-10), 300}, {4, 1, 50, 60}};
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "a whole share" : "a share a unit short of the third key");
    // The two-key run's cost plus one unit less than a key: two keys are paid for and the third is
    // not.
    run(whole ? kWorkShareUnits : two + kSeekBarKeyUnits - 1, three_keys);
    EXPECT_EQ(work_share_spent(), !whole);
    // The block is sized from the texts before the keys are paid for, so it has room for three (36
    // bytes) even when two are written.
    EXPECT_EQ(heap, std::vector<std::string>{"alloc 36 4"});
    EXPECT_EQ(mem_read32(last + seek_bar::kTracks), kNewKeys);
    EXPECT_EQ(mem_read16(last + seek_bar::kTrackCount), whole ? 3u : 2u);
    for (uint32_t k = 0; k < (whole ? 3u : 2u); ++k) {
      const GuestAddr key = kNewKeys + 12 * k;
      EXPECT_EQ(mem_read16(key + 0), keys[k][0]);
      EXPECT_EQ(mem_read16(key + 2), keys[k][1]);
      EXPECT_EQ(mem_read32(key + 4), keys[k][2]);
      EXPECT_EQ(mem_read32(key + 8), keys[k][3]);
    }
    if (!whole) EXPECT_EQ(mem_read32(kNewKeys + 12 * 2), 0x5A5A5A5Au);
  }
  work_share_open();
}

// A script gives at most 256 texts: a count that asks for more keys than the texts after the
// first three hold (its 16-bit key count, or the wrapped count of fewer than three) gets the 63
// whole keys of those texts, said once.
TEST_F(SeekBarSettingTest, AKeyCountPastTheScriptsTextsReadsOnlyThoseTexts) {
  constexpr GuestAddr kLongArgv = 0x00500000, kTexts = 0x00508000;
  test::put_guest_string(kTexts, "8");
  test::put_guest_string(kTexts + 2, "2");
  // All 1024 slots point at good text, so reading past the 256th would produce extra keys that the
  // checks catch, not stop at an empty slot.
  for (uint32_t i = 0; i < 1024; ++i) mem_write32(kLongArgv + 4 * i, i == 0 ? kTexts : kTexts + 2);
  struct Case {
    int32_t count;
    bool said;
  };
  // Past the first three texts, 255 leaves 252, exactly 63 keys. 259 asks for 64 and 403 for 100,
  // while 2 - 3 wraps to a huge count. The limit is (256 - 3) / 4 = 63, with one text over.
  for (const Case& c : {Case{255, false}, Case{259, true}, Case{403, true}, Case{2, true}}) {
    SCOPED_TRACE(c.count);
    test::LogCapture log;
    reset_xcmd_count_said();
    heap.clear();
    // A marker just past the 63rd key, to show that a 64th is not written.
    mem_write32(kNewKeys + 12 * 63, 0x5A5A5A5A);
    ctx.set_a0(static_cast<uint32_t>(c.count));
    ctx.set_a1(kLongArgv);
    ctx.set_a2(static_cast<uint32_t>(kBank));
    call_game(&ctx, asXcmd_SeekBarSetting);
    EXPECT_EQ(ctx.v0(), 1u);
    ASSERT_FALSE(heap.empty());
    // Only the last entry is compared, because from the second case on a free of the previous
    // block precedes it. 63 keys of 12 bytes are 756.
    EXPECT_EQ(heap.back(), "alloc 756 4");
    EXPECT_EQ(mem_read16(bar(0) + seek_bar::kTrackCount), 63u);
    EXPECT_EQ(mem_read32(kNewKeys + 12 * 62 + seek_bar_track::kValueB), 20u);
    EXPECT_EQ(mem_read32(kNewKeys + 12 * 63), 0x5A5A5A5Au);
    EXPECT_EQ(log.count("more than a script gives; 256 texts read"), c.said ? 1 : 0);
  }
  reset_xcmd_count_said();
}

TEST_F(SeekBarSettingTest, AListBarsOrKeyBlockInTheKernelsMemoryIsNone) {
  // A seek-bar list, or a bar array, in the kernel's memory holds no bar: nothing is written.
  const GuestAddr low = 0x100;
  mem_write16(low + seek_bar::kBarPart, 8);
  // First the list itself lies at the low address, then only its bar array. The part 8 written
  // there would match if the address were accepted.
  for (const auto& [set, bars] : {std::pair{low, kBars}, std::pair{kSet, low}}) {
    mem_write32(kTable + bank_table::kSeekBarSet, set);
    mem_write32(set + seek_bar_set::kCount, 2);
    mem_write32(set + seek_bar_set::kBars, bars);
    heap.clear();
    command(asXcmd_SeekBarSetting, {"8", "1", "x", "1", "1", "1", "1"}, kBank);
    EXPECT_TRUE(heap.empty()) << set;
    EXPECT_EQ(mem_read16(low + seek_bar::kSliderCharacter), 0u) << set;
    // The second pass points the real list at the low address; the key-block check below needs its
    // true bars back.
    mem_write32(kSet + seek_bar_set::kBars, kBars);
  }
  // A key block the heap gives in the kernel's memory is no block: no keys, none written.
  mem_write32(kTable + bank_table::kSeekBarSet, kSet);
  mem_write32(kSet + seek_bar_set::kCount, 2);
  // Such a block counts as refused. The first key's target part is 5, so a write through it would
  // show at 0x200.
  block = 0x200;
  command(asXcmd_SeekBarSetting, {"8", "1", "x", "5", "1", "1", "1"}, kBank);
  EXPECT_EQ(mem_read32(bar(0) + seek_bar::kTracks), 0u);
  EXPECT_EQ(mem_read16(bar(0) + seek_bar::kTrackCount), 0u);
  EXPECT_EQ(mem_read16(block + seek_bar_track::kTargetPart), 0u);
}

// ---- The dial --------------------------------------------------------------------------------

class DialTest : public AnimationCommandsTest {
 protected:
  void SetUp() override {
    AnimationCommandsTest::SetUp();
    texts({{"pazzle1P01_Main", ""}});
  }
  // Variable 18 holds the hour and 33 the minute.
  void time(int32_t h, int32_t m) {
    GlobalVariable.set(18, h);
    GlobalVariable.set(33, m);
  }
  static uint32_t counter() { return mem_read32(find_guest_symbol_by_name("pazzle1P01_Main")->guest_addr); }
};

TEST_F(DialTest, MovesTheTimeAndWaitsForTheHands) {
  // Direction 0, or a text that is no number, goes back 40 minutes; 1 and 7 go forward 25. The end
  // is four per minute after 0:00: 5:55 is 355 minutes, so 1420. Reaching 0:00 going forward gives
  // 2880, the full turn, not 0.
  struct Case {
    int32_t h, m;
    const char* direction;
    int32_t h_after, m_after, end, runs;
  } cases[] = {
      {5, 30, "1", 5, 55, 1420, 41}, {5, 30, "0", 4, 50, 1160, 65}, {11, 35, "1", 0, 0, 2880, 41},
      {11, 50, "1", 0, 15, 60, 41},  {0, 0, "0", 11, 20, 2720, 65}, {3, 10, "x", 2, 30, 600, 65},
      {3, 10, "7", 3, 35, 860, 41},
  };
  for (const Case& c : cases) {
    time(c.h, c.m);
    starts.clear();
    int runs = 1;
    // The first call moves the time, starts both hands and returns 0, which means it wants to be
    // called again.
    EXPECT_EQ(command(tnXcmd_1P01_PazzleAnim, {"2", "65539", c.direction}, kBank), 0u);
    EXPECT_EQ(GlobalVariable.get(18), c.h_after);
    EXPECT_EQ(GlobalVariable.get(33), c.m_after);
    Start hand = base(-1, c.end, 2, 0.25f);
    hand.g1 = 1;
    // Forward is recognised modulo 720 minutes: 11:50 is 710, and 735 wraps to 15, or 0:15.
    hand.direction = c.h_after * 60 + c.m_after == (c.h * 60 + c.m + 25) % 720 ? 0 : 1;
    Start other = hand;
    other.part = 3;
    EXPECT_EQ(starts, (std::vector<Start>{hand, other})) << c.h << ":" << c.m << " " << c.direction;
    while (command(tnXcmd_1P01_PazzleAnim, {"2", "3", c.direction}, kBank) == 0 && runs < 200) ++runs;
    // The call that ends the wait is not in runs, hence the + 1. Forward, 25 minutes are 100
    // tenths of a frame, 40 calls at 0.25 frame each, plus one: 41. Back, 160 tenths give 64 plus
    // one: 65.
    EXPECT_EQ(runs + 1, c.runs) << c.h << ":" << c.m;
    // Later calls only wait; they do not start the hands again.
    EXPECT_EQ(starts.size(), 2u);
    // The counter must be back at 0, or the next move would begin partway through its wait.
    EXPECT_EQ(counter(), 0u);
  }
}

TEST_F(DialTest, InitPlacesBothHandsAtTheStoredTime) {
  time(11, 59);
  EXPECT_EQ(command(tnXcmd_1P01_PazzleInit, {"2", "3"}, kBank), 1u);
  // 11:59 is 719 minutes, or 287.6 frames; the frame is cut to 287 before the tenfold, so 2870 and
  // not 2876.
  Start hand = base(-1, 2870, 2, 1.0f);
  hand.g1 = 1;
  hand.hold = 1;
  Start other = hand;
  other.part = 3;
  EXPECT_EQ(starts, (std::vector<Start>{hand, other}));
  EXPECT_EQ(counter(), 0u);
}

TEST_F(DialTest, SetsTheHourBeforeTheMinuteAndTheHandsAfterBoth) {
  time(5, 30);
  std::vector<std::string> order;
  // Both doubles append to one list, which is what makes the order across the two functions
  // visible.
  doubles.stub("ssTrigSetVariable", [&](Ctx* c, test::RecordedCall&) { order.push_back("set " + std::to_string(c->a0())); });
  doubles.stub("asSceneAnimationStart", [&](Ctx* c, test::RecordedCall&) { order.push_back("hand " + std::to_string(c->t0())); });
  command(tnXcmd_1P01_PazzleAnim, {"2", "3", "1"}, kBank);
  EXPECT_EQ(order, (std::vector<std::string>{"set 18", "set 33", "hand 2", "hand 3"}));
}

}  // namespace
}  // namespace gm3::game
