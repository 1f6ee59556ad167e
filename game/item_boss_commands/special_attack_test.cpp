/*
 * Runs the special attack commands (init, per-frame drive, end) and the earthquake check through
 * command() against guest memory, with heap and game calls replaced by doubles. Init builds a
 * record that hangs off the boss info, the drive command reads and updates it frame by frame, and
 * the end command releases it, so the tests call them in that order and look at the record, the
 * model parts and the boss flags in between. The earthquake tests keep a start byte and a tick
 * counter in guest memory instead. A result of 0 means the command is still running and 1 that it
 * is finished.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/item_boss_commands/sp_attack.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/character.h"
#include "runtime/core/executable.h"
#include "runtime/core/memory.h"
#include "tests/support/angle_tables.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/heap_double.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace sp_attack;
using test::put_vec;
using test::read_vec;
constexpr GuestAddr kBoss = 0x00400000, kParts = 0x00780000, kHeapArea = 0x00600000;
constexpr uint32_t kPlayer = 0;
GuestAddr part(uint32_t n) { return model_parts::record(kParts, n); }
GuestAddr player_pos() { return character::record(kPlayer) + character::kPos; }

// The positions in SetUp fix the geometry the tests count on: the attack starts at the origin and
// the player stands 1000 along z, so the opening direction is (0, 0, 1, 0) and the player is
// beyond the 300 within which a point turns.
class SpecialAttackTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    pBossInfo = kBoss;
    pModelPartsHeader.set(kBank, kParts);
    Player_BankID = kPlayer;
    // Every frame counts 5 ticks. At 300 ticks to the second, a duration of "1" is used up after
    // 60 counted frames.
    gNextTicksInterval = 5;
    put_vec(character::record(5) + character::kPos, 0, 0, 0, 1);
    put_vec(player_pos(), 0, 0, 1000, 1);
  }
  uint32_t flags() const { return mem_read32(kBoss + boss_info::kFlags); }
  GuestAddr attack() const { return mem_read32(kBoss + boss_info::kSpecialAttack); }
  // Init with N pairs (parts 1, 2), (3, 4) ...: step length 10, the given interval (1/10 s) and
  // duration (s), largest turn 30, split 20.
  void init(int n, const std::string& interval = "0", const std::string& duration = "100") {
    // The pair count comes first and the pairs follow the six numbers, so init(0) passes six texts
    // and init(3) twelve, naming parts 1 to 6.
    std::vector<std::string> args = {std::to_string(n), "10", interval, duration, "30", "20"};
    for (int i = 0; i < n; ++i) {
      args.push_back(std::to_string(1 + 2 * i));
      args.push_back(std::to_string(2 + 2 * i));
    }
    EXPECT_EQ(command(tiXcmd_Init_SPAttack_MERGATON_MAN, args, kBank), 1u);
  }
  uint32_t drive() { return command(tiXcmd_SPAttack_MERGATON_MAN, {}, kBank); }
  // gaSetRotMatrixY writing the identity; the angles asked for in `angles`.
  void flat_rotations() {
    doubles.stub("gaSetRotMatrixY", [this](Ctx* c, test::RecordedCall&) {
      angles.push_back(c->a1());
      // With an identity matrix the direction stays as it was whatever angle is asked for, so a
      // test can check the angle and still know where the point goes.
      for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t k = 0; k < 4; ++k) mem_write_f32(c->a0() + 16 * r + 4 * k, r == k ? 1.0f : 0.0f);
    });
  }
  // tiGetDegFromVec giving a for the player's direction and b for the point's, call by call.
  void headings(float a, float b) {
    // Even calls answer for the player and odd ones for the point. A step has to begin on an even
    // heading_calls, or the two headings swap and the turn changes sign.
    doubles.stub("tiGetDegFromVec", [this, a, b](Ctx* c, test::RecordedCall&) { c->set_f(0, heading_calls++ % 2 ? b : a); });
  }
  std::vector<uint32_t> angles;
  int heading_calls = 0;
};

TEST_F(SpecialAttackTest, InitBuildsTheRecordAndHidesTheFirstParts) {
  test::HeapDouble heap(doubles, kHeapArea);
  init(3, "2", "1");
  const GuestAddr r = attack();
  ASSERT_EQ(r, kHeapArea);
  std::vector<std::pair<uint32_t, uint32_t>> allocs;
  // a[1] is the size asked for: 112 bytes for the record, then two pointer arrays of 3 pairs x 4
  // bytes = 12. The record comes first because it holds the pointers to both arrays.
  for (const auto& c : doubles.calls_of("_QelAlloc")) allocs.push_back({c.a[1], c.a[2]});
  EXPECT_EQ(allocs, (std::vector<std::pair<uint32_t, uint32_t>>{{112, 16}, {12, 4}, {12, 4}}));
  EXPECT_EQ(mem_read32(r + kPairNum), 3u);
  EXPECT_EQ(mem_read32(r + kPairIdx), 0u);
  EXPECT_EQ(mem_read_f32(r + kStepLength), 10.0f);
  // The interval is in tenths of a second and the duration in seconds, both stored as ticks: 2 x
  // 30 = 60 and 1 x 300 = 300.
  EXPECT_EQ(mem_read32(r + kStepInterval), 60u);
  EXPECT_EQ(mem_read32(r + kTotalLimit), 300u);
  EXPECT_EQ(mem_read_f32(r + kTurnMax), 30.0f);
  EXPECT_EQ(mem_read32(r + kSplitAngle), 20u);
  const GuestAddr a = mem_read32(r + boss_info::kSpecialAttackArray0), b = mem_read32(r + boss_info::kSpecialAttackArray1);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(mem_read32(a + 4 * i), part(1 + 2 * i));
    EXPECT_EQ(mem_read32(b + 4 * i), part(2 + 2 * i));
    // Offset 692 is the y of the position at 688, so the first part of each pair is put far out of
    // view. The second part is left untouched, as the zeros below show.
    EXPECT_EQ(mem_read_f32(part(1 + 2 * i) + 692), 1000000000.0f);
    EXPECT_EQ(mem_read8(part(1 + 2 * i) + 3), 3u);
    EXPECT_EQ(mem_read32(part(2 + 2 * i) + 692), 0u);
    EXPECT_EQ(mem_read8(part(2 + 2 * i) + 3), 0u);
  }
}

TEST_F(SpecialAttackTest, APairCountPastTheScriptsTextsReadsOnlyThoseTexts) {
  test::HeapDouble heap(doubles, kHeapArea);
  test::LogCapture log;
  // The message is given once and then held back, so it is reset before the count is checked and
  // again afterwards for the tests that follow.
  reset_xcmd_count_said();
  EXPECT_EQ(command(tiXcmd_Init_SPAttack_MERGATON_MAN, {"1000", "10", "0", "100", "30", "20", "1", "2"}, kBank), 1u);
  EXPECT_EQ(mem_read32(attack() + kPairNum), 1000u);
  EXPECT_EQ(log.count("more than a script gives; 256 texts read"), 1);
  reset_xcmd_count_said();
}

// Counts whose 6 + 2n passes 32 bits ask for the 256 texts a script can give, not the few
// texts the wrapped sum names: the six numbers and 125 pairs are read, and the command ends.
TEST_F(SpecialAttackTest, APairCountNearTheTopOfItsRangeReadsTheScriptsTextsAndEnds) {
  // As 32-bit sums, 6 + 2n gives 0 for 2147483645, 2 for 2147483646 and 4 for 2147483647. For
  // 1073741823 it is 2^31 + 4 and for 2147483644 it is 2^32 - 2, both negative when read as
  // signed.
  for (const int32_t n : {2147483645, 2147483646, 2147483647, 1073741823, 2147483644}) {
    test::GameDoubles d;
    test::HeapDouble heap(d, kHeapArea);
    test::LogCapture log;
    uint32_t read = 0;
    // Counts the texts really converted. The text is copied out of guest memory byte by byte, and
    // the 16 character bound ends the copy even if no terminator turns up.
    d.stub("atoi", [&read](Ctx* c, test::RecordedCall&) {
      ++read;
      std::string text;
      for (GuestAddr at = c->a0(); text.size() < 16; ++at) {
        const char ch = static_cast<char>(mem_read8(at));
        if (ch == 0) break;
        text.push_back(ch);
      }
      c->set_v0(static_cast<uint32_t>(std::atoi(text.c_str())));
    });
    d.stub("atoff", [](Ctx* c, test::RecordedCall&) { c->set_f(0, 10.0f); });
    reset_xcmd_count_said();
    EXPECT_EQ(
        command(tiXcmd_Init_SPAttack_MERGATON_MAN, {std::to_string(n), "10", "0", "100", "30", "20", "1", "2"}, kBank),
        1u)
        << n;
    EXPECT_EQ(read, 4u + 2u * 125u) << n;  // four numbers by atoi, two by atoff, then the pairs
    EXPECT_EQ(mem_read32(attack() + kPairNum), static_cast<uint32_t>(n)) << n;
    EXPECT_EQ(log.count("more than a script gives; 256 texts read"), 1) << n;
  }
  reset_xcmd_count_said();
}

// A step needs strictly more than 60 ticks: after 12 frames the count is exactly 60 and nothing
// happens, the 13th makes it 65, and the count starts again from zero. The opening frame adds no
// ticks, so the 60 frames of the loop end on 300, which is not yet past the limit.
TEST_F(SpecialAttackTest, StepsAndEndInTicks) {
  test::HeapDouble heap(doubles, kHeapArea);
  init(3, "2", "1");  // a step once more than 60 ticks have passed, the end past 300
  EXPECT_EQ(drive(), 0u);  // the first frame places nothing
  EXPECT_EQ(flags(), boss_info::kFlagSpecialAttack);
  const GuestAddr r = attack();
  EXPECT_EQ(read_vec(r + kAtkPos1), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(read_vec(r + kAtkDir1), (std::vector<float>{0, 0, 1, 0}));
  record("ssTrigRegisterEvent", 3);
  std::vector<int> step_frames;
  for (int frame = 1; frame <= 60; ++frame) {
    const size_t before = lines.size();
    lines.clear();
    EXPECT_EQ(drive(), 0u) << frame;
    // Each step registers a trigger event, so a recorded line marks a frame that took a step.
    if (!lines.empty()) step_frames.push_back(frame);
    (void)before;
  }
  EXPECT_EQ(step_frames, (std::vector<int>{13, 26, 39, 52}));
  EXPECT_EQ(mem_read32(r + kTotalTicks), 300u);
  // Extra bits are set before the last frame to show that the end clears both attack flags and
  // leaves the unrelated bit 0x1 alone.
  mem_write32(kBoss + boss_info::kFlags, flags() | boss_info::kFlagPairAttack | 0x1);
  EXPECT_EQ(drive(), 1u);  // 305 ticks
  EXPECT_EQ(flags(), 0x1u);
}

TEST_F(SpecialAttackTest, PairsInTurnAlongTheSteps) {
  struct Case {
    int n;
    std::vector<std::string> events;
  };
  // The event is 113 plus the pair index, and the index moves on before a pair is placed. From
  // index 0 with three pairs the steps use 1, 2, 0, 1; with a single pair the index always wraps
  // back to 0.
  const Case cases[] = {{3, {"114", "115", "113", "114"}}, {1, {"113", "113", "113"}}};
  for (const Case& c : cases) {
    test::GameDoubles d;
    test::HeapDouble heap(d, kHeapArea);
    for (uint32_t p = 1; p <= 6; ++p) put_vec(part(p) + 688, 7, 7, 7, 7);
    // The previous case stops before its attack ends, and only the end clears the flags, so they
    // are dropped here by hand.
    mem_write32(kBoss + boss_info::kFlags, 0);
    init(c.n);
    drive();
    std::vector<std::string> events;
    d.stub("ssTrigRegisterEvent", [&](Ctx* x, test::RecordedCall&) {
      events.push_back(std::to_string(x->a0()));
      EXPECT_EQ(x->a1(), 1u);
      EXPECT_EQ(x->a2(), 0u);
    });
    for (size_t i = 0; i < c.events.size(); ++i) drive();
    EXPECT_EQ(events, c.events) << c.n;
    // The last step: pos (0, 0, 10 k) on the first part, pos + step on the second.
    const float z = 10.0f * static_cast<float>(c.events.size());
    const uint32_t k = static_cast<uint32_t>(std::stoi(c.events.back()) - 113);
    EXPECT_EQ(read_vec(part(1 + 2 * k) + 688), (std::vector<float>{0, 0, z, 1})) << c.n;
    EXPECT_EQ(read_vec(part(2 + 2 * k) + 688), (std::vector<float>{0, 0, z + 10, 1})) << c.n;
    EXPECT_EQ(mem_read8(part(2 + 2 * k) + 3), 3u);
  }
}

TEST_F(SpecialAttackTest, PairedAttackSplitsAndAdvancesBothPoints) {
  // The directions come from real rotations here, so the sine table has to be filled before the
  // first drive splits them.
  test::fill_exact_sincos_table();
  test::HeapDouble heap(doubles, kHeapArea);
  mem_write32(kBoss + boss_info::kFlags, boss_info::kFlagPairAttack);
  init(3);
  drive();
  const GuestAddr r = attack();
  const std::vector<float> d1 = read_vec(r + kAtkDir1), d2 = read_vec(r + kAtkDir2);
  // Whole degrees x 182: point 2 turns by 3640 units, point 1 by 340 x 182 = 61880, which is
  // 3656 units the other way (not quite a mirror image).
  auto turn = [](double units) { return units * 2 * std::numbers::pi / 65536; };
  EXPECT_NEAR(std::fabs(d2[0]), std::sin(turn(3640)), 1e-5);
  EXPECT_NEAR(std::fabs(d1[0]), std::sin(turn(65536 - 61880)), 1e-5);
  EXPECT_LT(d1[0] * d2[0], 0.0f);
  EXPECT_NEAR(d2[2], std::cos(turn(3640)), 1e-5);
  EXPECT_NEAR(d1[2], std::cos(turn(3656)), 1e-5);
  EXPECT_EQ(d1[3], 0.0f);
  std::vector<uint32_t> events;
  doubles.stub("ssTrigRegisterEvent", [&](Ctx* x, test::RecordedCall&) { events.push_back(x->a0()); });
  drive();
  // One paired step uses up two pairs: point 1 takes index 1 (part 3 first) and point 2 takes
  // index 2 (part 5 first). The single step further down wraps to index 0, event 113.
  EXPECT_EQ(events, (std::vector<uint32_t>{114, 115}));
  EXPECT_FLOAT_EQ(mem_read_f32(part(3) + 688), 10.0f * d1[0]);
  EXPECT_FLOAT_EQ(mem_read_f32(part(5) + 688), 10.0f * d2[0]);
  // The pair bit cleared while the attack runs: point 2 stops.
  mem_write32(kBoss + boss_info::kFlags, boss_info::kFlagSpecialAttack);
  const std::vector<float> pos2 = read_vec(r + kAtkPos2);
  drive();
  EXPECT_EQ(events.back(), 113u);
  EXPECT_EQ(events.size(), 3u);
  EXPECT_EQ(read_vec(r + kAtkPos2), pos2);
}

TEST_F(SpecialAttackTest, TurnTowardTheNearPlayer) {
  struct Case {
    float a, b;
    bool paired;
    uint32_t angle;
  };
  // The turn is player heading minus point heading, brought into -180 to 180, held to 30 either
  // way, made positive by adding 360, cut to whole degrees and multiplied by 182. So -50 becomes
  // -30, then 330; -0.5 becomes 359.5, then 359; 170 against -170 is 340, which is -20, then 340
  // again. In a paired attack the limit of 30 does not apply and 50 stays 50.
  const Case cases[] = {
      {10, 0, false, 10 * 182},   {-10, 0, false, 350 * 182}, {50, 0, false, 30 * 182}, {-50, 0, false, 330 * 182},
      {0.5f, 0, false, 0},        {-0.5f, 0, false, 359 * 182}, {170, -170, false, 340 * 182},
      {50, 0, true, 50 * 182},
  };
  put_vec(player_pos(), 0, 0, 100, 1);
  for (const Case& c : cases) {
    test::GameDoubles d;
    test::HeapDouble heap(d, kHeapArea);
    mem_write32(kBoss + boss_info::kFlags, c.paired ? boss_info::kFlagPairAttack : 0);
    init(1);
    drive();
    angles.clear();
    heading_calls = 0;
    flat_rotations();
    headings(c.a, c.b);
    drive();
    ASSERT_FALSE(angles.empty()) << c.a;
    EXPECT_EQ(angles.back(), c.angle) << c.a << " " << c.b;
    EXPECT_EQ(angles.size(), c.paired ? 2u : 1u);
    EXPECT_EQ(mem_read_f32(attack() + kAtkDir1 + 12), 0.0f);
  }
  // Only a player within 300 in front of the point turns it.
  struct Place {
    float z;
    bool turns;
  };
  // The limit is inclusive and is measured before the step of 10 moves the point; measured
  // afterwards, 300.1 would be 290.1 and would turn it too.
  for (const Place& p : {Place{300.0f, true}, Place{300.1f, false}, Place{-100.0f, false}}) {
    test::GameDoubles d;
    test::HeapDouble heap(d, kHeapArea);
    mem_write32(kBoss + boss_info::kFlags, 0);
    // The first drive aims at the player, so the player stands far ahead until it is done. Only
    // then is he moved, or the case at -100 would start out facing him.
    put_vec(player_pos(), 0, 0, 1000, 1);
    init(1);
    drive();
    put_vec(player_pos(), 0, 0, p.z, 1);
    angles.clear();
    flat_rotations();
    headings(10, 0);
    drive();
    EXPECT_EQ(angles.size(), p.turns ? 1u : 0u) << p.z;
    EXPECT_EQ(read_vec(attack() + kAtkPos1), (std::vector<float>{0, 0, 10, 1})) << p.z;
  }
}

TEST_F(SpecialAttackTest, EndReleasesTheRecordAndGuards) {
  test::HeapDouble heap(doubles, kHeapArea);
  init(2);
  const GuestAddr r = attack();
  EXPECT_EQ(command(tiXcmd_End_SPAttack_MERGATON_MAN, {}, kBank), 1u);
  std::vector<uint32_t> cells;
  for (const auto& c : doubles.calls_of("_QelFree")) cells.push_back(c.a[1]);
  // The free call gets the address of the cell holding the pointer, not the block itself. Both
  // arrays go before the record, because their cells at 36 and 40 lie inside it.
  EXPECT_EQ(cells, (std::vector<uint32_t>{r + 36, r + 40, kBoss + boss_info::kSpecialAttack}));
  EXPECT_EQ(attack(), 0u);

  test::LogCapture log;
  doubles.clear_calls();
  EXPECT_EQ(drive(), 1u);
  EXPECT_EQ(command(tiXcmd_End_SPAttack_MERGATON_MAN, {}, kBank), 1u);
  EXPECT_EQ(log.count("no special attack is set up"), 2);
  pBossInfo = 0;
  EXPECT_EQ(command(tiXcmd_Init_SPAttack_MERGATON_MAN, {"1", "1", "1", "1", "1", "1", "1", "2"}, kBank), 1u);
  EXPECT_EQ(drive(), 1u);
  EXPECT_EQ(log.count("no boss battle is running"), 2);
  EXPECT_TRUE(doubles.calls_of("_QelAlloc").empty());
  // With pBossInfo at 0, a field written through it would land at a low address, so these words
  // must still be zero.
  for (GuestAddr a = 0; a < 512; a += 4) EXPECT_EQ(mem_read32(a), 0u) << a;

  // No pairs: the record without arrays, a driver that places nothing.
  pBossInfo = kBoss;
  // The first drive only starts the attack, so the message about placing none comes from the
  // second one, the first that would take a step.
  init(0);
  EXPECT_EQ(log.count("0 part pairs, no part arrays"), 1);
  EXPECT_EQ(mem_read32(attack() + 36), 0u);
  EXPECT_EQ(drive(), 0u);
  record("ssTrigRegisterEvent", 3);
  EXPECT_EQ(drive(), 0u);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(log.count("0 part pairs, none placed"), 1);
}

// Points the command's two statics at known guest addresses so the tests can read them. They are
// shared beyond one test, as are the guest tables, so TearDown resets both.
class EarthquakeTest : public SpecialAttackTest {
 protected:
  static constexpr GuestAddr kStart = 0x00500000, kTicks = 0x00500004;
  void SetUp() override {
    SpecialAttackTest::SetUp();
    set_earthquake_statics({kStart, kTicks});
    put_vec(character::record(2) + character::kPos, 0, 0, 0, 1);
  }
  void TearDown() override {
    set_earthquake_statics({});
    install_guest_tables({});
    SpecialAttackTest::TearDown();
  }
  // Calls until the wave ends (at most `limit`): the number of calls.
  int run_wave(int limit = 1000) {
    // The bound turns a wave that never ends into -1 instead of a hang; the longest one here takes
    // 102 calls.
    for (int i = 1; i <= limit; ++i)
      if (command(tiXcmd_CheckEarthquake, {"10"}, kBank) == 1) return i;
    return -1;
  }
};

TEST_F(EarthquakeTest, WaveReachesThePlayerOrDiesOut) {
  struct Case {
    float z;
    int calls;
    bool event;
  };
  // A player at the centre is met on the first call, one at 100 on the eleventh. At 5000 the wave
  // dies out first: 101 calls count 5 ticks each up to 505, and the 102nd finds the time past and
  // ends without counting. The start byte is cleared in both outcomes, so the next case begins a
  // new wave.
  for (const Case& c : {Case{100, 11, true}, Case{0, 1, true}, Case{5000, 102, false}}) {
    put_vec(player_pos(), 0, 0, c.z, 1);
    set_event(70, false);
    EXPECT_EQ(run_wave(), c.calls) << c.z;
    EXPECT_EQ(event(70), c.event) << c.z;
    EXPECT_EQ(mem_read8(kStart), 0u);
  }
  EXPECT_EQ(mem_read32(kTicks), 505u);
}

TEST_F(EarthquakeTest, AnAbandonedWaveGoesOnFromItsCentre) {
  put_vec(player_pos(), 0, 0, 400, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(command(tiXcmd_CheckEarthquake, {"10"}, kBank), 0u);
  EXPECT_EQ(mem_read32(kTicks), 15u);
  // The character moves to 10 short of the player in mid-wave. If the centre were taken from its
  // position on each call, the wave would already be there; the centre saved at 1248 keeps it
  // going.
  put_vec(character::record(2) + character::kPos, 0, 0, 390, 1);
  EXPECT_EQ(command(tiXcmd_CheckEarthquake, {"10"}, kBank), 0u);
  EXPECT_EQ(read_vec(character::record(2) + 1248), (std::vector<float>{0, 0, 0, 1}));
  EXPECT_EQ(mem_read32(kTicks), 20u);
}

#ifdef GM3_EARTHQUAKE_ELF
TEST_F(EarthquakeTest, TheStaticsAreTheOnesItsCodeUses) {
  const LoadedExecutable exe = load_game_executable(GM3_EARTHQUAKE_ELF);
  ASSERT_TRUE(exe.ok);
  // The symbols go in first, since the derivation finds the function's code by its name.
  install_guest_tables(exe.symbols);
  ASSERT_TRUE(derive_earthquake_statics());
  // The compiler's own symbols say where it put them.
  GuestAddr start = 0, ticks = 0;
  for (const GuestSymbol& s : exe.symbols) {
    if (std::string(s.name).rfind("start.", 0) == 0) start = s.guest_addr;
    if (std::string(s.name).rfind("Ticks.", 0) == 0) ticks = s.guest_addr;
  }
  EXPECT_EQ(earthquake_statics().start, start);
  EXPECT_EQ(earthquake_statics().ticks, ticks);
  put_vec(player_pos(), 0, 0, 400, 1);
  EXPECT_EQ(command(tiXcmd_CheckEarthquake, {"10"}, kBank), 0u);
  EXPECT_EQ(mem_read8(start), 1u);
  EXPECT_EQ(mem_read32(ticks), 5u);

  // No symbols: not read, said once; the wave then keeps its state itself and still runs.
  install_guest_tables({});
  test::LogCapture log;
  EXPECT_FALSE(derive_earthquake_statics());
  EXPECT_EQ(log.count("tiXcmd_CheckEarthquake: the executable does not name this function's code"), 1);
  put_vec(player_pos(), 0, 0, 100, 1);
  EXPECT_EQ(run_wave(), 11);
  EXPECT_EQ(log.count("the wave keeps its state itself"), 1);
}

TEST_F(EarthquakeTest, CodeNotAsTheCommandHasItReadsNoStaticsAndTheWaveStillRuns) {
  struct Case {
    const char* what;
    uint32_t op;    // the store of $zero taken out: sb (0x28) or sw (0x2B); 0 for none
    uint32_t size;  // the function's size as its symbol gives it, 0 as compiled
    const char* said;
  };
  const Case cases[] = {
      {"start never cleared", 0x28, 0, "no byte it sets to 1 and 0"},
      {"Ticks never zeroed", 0x2B, 0, "no word it zeroes and counts"},
      {"the function cut short", 0, 16, "its statics are not read from the code ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Loaded again for each case, because the patch below overwrites an instruction in guest
    // memory.
    const LoadedExecutable exe = load_game_executable(GM3_EARTHQUAKE_ELF);
    ASSERT_TRUE(exe.ok);
    std::vector<GuestSymbol> symbols = exe.symbols;
    GuestAddr begin = 0, end = 0;
    for (GuestSymbol& s : symbols) {
      if (std::string(s.name) != "tiXcmd_CheckEarthquake") continue;
      begin = s.guest_addr;
      // The end is taken from the true size before the symbol is shortened. A size of 16 leaves
      // four instructions for the derivation to look at.
      end = s.guest_addr + s.size;
      if (c.size != 0) s.size = c.size;
    }
    ASSERT_NE(begin, 0u);
    install_guest_tables(symbols);
    int patched = 0;
    for (GuestAddr a = begin; a < end && c.op != 0; a += 4) {
      const uint32_t w = mem_read32(a);
      const uint32_t base = (w >> 21) & 31;
      // The top six bits are the opcode, the next five the base register and the next five the
      // register stored. For example 0xA0800000 is sb $zero, 0($4): opcode 0x28, base 4, source 0.
      // Base 29 is the stack pointer, and writing 0 makes the instruction a nop.
      if ((w >> 26) == c.op && ((w >> 16) & 31) == 0 && base != 29) mem_write32(a, 0), ++patched;  // not on the stack
    }
    EXPECT_EQ(patched, c.op != 0 ? 1 : 0);
    test::LogCapture log;
    EXPECT_FALSE(derive_earthquake_statics());
    EXPECT_EQ(log.count("tiXcmd_CheckEarthquake: its statics are not read from the code"), 1) << log.text();
    EXPECT_EQ(log.count(c.said), 1) << log.text();
    // SetUp had set start to kStart, so 0 shows that a failed derivation drops the earlier
    // addresses rather than keeping them.
    EXPECT_EQ(earthquake_statics().start, 0u);
    // The game goes on: the wave keeps its state itself and reaches the player.
    put_vec(player_pos(), 0, 0, 100, 1);
    set_event(70, false);
    EXPECT_EQ(run_wave(), 11);
    EXPECT_TRUE(event(70));
  }
}
#endif

}  // namespace
}  // namespace gm3::game
