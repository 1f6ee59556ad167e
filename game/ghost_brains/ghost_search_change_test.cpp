/*
 * Checks when a searching ghost changes mode: to return, to approach or to attack. Each test
 * starts from a state in which nothing holds the ghost back, spoils one condition at a time, runs
 * one search change brain for a single frame and compares the recorded calls, the mode and the
 * timers. Limits are tested on both sides, since the brains compare strictly. Memory and events
 * persist between the cases of a loop, so each case rewrites what the one before may have changed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/ghost_brains/ghost_fixture.h"

namespace gm3::game {
namespace {

using namespace ghost_test_names;

class GhostSearchChange : public test_ghost::GhostTest {
 protected:
  // Leaves the ghost 100 from the player, inside the notice distance of 300, with no cool-down and
  // event 1373 raised. From here brain 1 approaches in one run, so a mode that stays 0 comes from
  // the condition a test changed.
  void SetUp() override {
    GhostTest::SetUp();
    mem_write8(B + kMode, 0);
    mem_write8(B + kCooldown, 0);
    set_f(B + kNoticeDist, 300.0f);
    put_vec(c_ + character::kPos, {0, 0, 100, 1});
    event(1373, true);
  }
  // A monster of record 2 in play, drawn, with a brain, in the ghost's room.
  void monster_in_room() {
    const GuestAddr m = character::record(2);
    mem_write32(m + character::kCharFlags, character::kInPlay | character::kDrawn);
    mem_write32(m + character::kBrain, 0x00430000);
    mem_write16(m + character::kSceneNo, 5);
  }
};

TEST_F(GhostSearchChange, Ghost1And3WithdrawBeforeAnythingElse) {
  for (GuestFn fn : {tiBrain_ChgSearch_Ghost1, tiBrain_ChgSearch_Ghost3}) {
    for (bool monster : {true, false}) {
      SCOPED_TRACE(monster ? "monster in the room" : "player in another room");
      mem_write8(B + kMode, 0);
      mem_write8(B + kCooldown, 1);
      // Starts at 0 so that counting would show: one frame would leave 16 here.
      mem_write32(B + kCool1Ticks, 0);
      if (monster) monster_in_room();
      else mem_write16(player_ + character::kSceneNo, 6);
      run(fn);
      EXPECT_EQ(lines(), (Strings{"motion 0 10", "next 10 1 -1"}));
      EXPECT_EQ(mem_read8(B + kMode), brain::kModeReturn);
      EXPECT_EQ(s32(B + kCool1Ticks), 0);  // the cool-down did not count
      // Without its brain the monster no longer counts. If it stayed, the next pass would withdraw
      // because of it and prove nothing about the player's room.
      mem_write32(character::record(2) + character::kBrain, 0);
      mem_write16(player_ + character::kSceneNo, 5);
    }
  }
}

TEST_F(GhostSearchChange, Ghost1CoolDownEndsStrictlyAndApproachesTheSameFrame) {
  struct Case {
    int32_t ticks;
    int8_t state_after;
    uint8_t mode;
  } cases[] = {{5, 2, 0}, {6, 0, 1}};
  // 95 + 5 makes 100, which does not pass a length of 100, so state 2 stays. 95 + 6 makes 101,
  // which clears the state, and the approach check further down the same call already sees it
  // cleared.
  for (const Case& k : cases) {
    mem_write8(B + kMode, 0);
    mem_write8(B + kCooldown, 2);
    mem_write32(B + kCool2Ticks, 95);
    mem_write32(B + kCool2Length, 100);
    gNextTicksInterval = k.ticks;
    run(tiBrain_ChgSearch_Ghost1);
    EXPECT_EQ(static_cast<int8_t>(mem_read8(B + kCooldown)), k.state_after) << k.ticks;
    EXPECT_EQ(mem_read8(B + kMode), k.mode) << k.ticks;
  }
  // cool-down 1 likewise on +516 against +520
  mem_write8(B + kMode, 0);
  mem_write8(B + kCooldown, 1);
  mem_write32(B + kCool1Ticks, 90);
  mem_write32(B + kCool1Length, 100);
  // 90 + 10 only equals the length, so the cool-down goes on.
  gNextTicksInterval = 10;
  run(tiBrain_ChgSearch_Ghost1);
  EXPECT_EQ(mem_read8(B + kCooldown), 1);
  EXPECT_EQ(mem_read8(B + kMode), 0);
}

TEST_F(GhostSearchChange, Ghost1ApproachesInsideTheNoticeDistanceWithEvent1373) {
  struct Case {
    float notice;
    bool e1373;
    int32_t hp;
    bool approach;
  } cases[] = {{100.0f, true, 1, false}, {100.01f, true, 1, true}, {100.01f, false, 1, false}, {100.01f, true, 0, false}};
  // The ghost stands exactly 100 away: a notice distance of 100 is not enough and 100.01 is. The
  // last two cases take away the event and the player's hit points in turn.
  for (const Case& k : cases) {
    mem_write8(B + kMode, 0);
    set_f(B + kNoticeDist, k.notice);
    event(1373, k.e1373);
    mem_write32(player_ + character::kHp, static_cast<uint32_t>(k.hp));
    // A step that the hold under event 1372 would reset to 0; the approach has to leave it alone.
    mem_write8(B + kStep, 2);
    run(tiBrain_ChgSearch_Ghost1);
    EXPECT_EQ(mem_read8(B + kMode), k.approach ? 1 : 0) << k.notice << " " << k.e1373 << " " << k.hp;
    EXPECT_EQ(lines(), k.approach ? Strings{"motion 0 3"} : Strings{});
    EXPECT_EQ(mem_read8(B + kStep), 2);
  }
}

TEST_F(GhostSearchChange, Ghost1HoldsUnderEvent1372) {
  event(1372, true);
  // Steps 1 and 2 are a wander point and the player's position, and these are broken off. The
  // timer is then set to its full interval, 5 to 900, so the wandering brain finds a decision due
  // at once when the event ends. Steps 0 and 3 pass through unchanged.
  for (uint8_t step : {1, 2, 0, 3}) {
    mem_write8(B + kStep, step);
    mem_write32(B + kDecideTicks, 5);
    mem_write32(B + kDecideInterval, 900);
    run(tiBrain_ChgSearch_Ghost1);
    const bool hold = step == 1 || step == 2;
    EXPECT_EQ(lines(), hold ? (Strings{"motion 0 4", "next 4 1 -1"}) : Strings{}) << int{step};
    EXPECT_EQ(mem_read8(B + kStep), hold ? 0 : step);
    EXPECT_EQ(s32(B + kDecideTicks), hold ? 900 : 5);
    EXPECT_EQ(mem_read8(B + kMode), 0);  // never approaches while 1372 holds
  }
}

TEST_F(GhostSearchChange, Ghost3KnowsOnlyCoolDown1AndKeepsToItsArea) {
  poles({{0, 0, 0, 1}}, 1, 50.0f, test_ghost::kCentre);
  // The centre at z 50 and the ghost at z 100 are 50 apart, equal to the radius, which still
  // counts as inside.
  put_vec(test_ghost::kCentre, {0, 0, 50, 1});  // the ghost exactly on the radius
  struct Case {
    int8_t state;
    int32_t cool1;
    uint8_t mode;
  } cases[] = {{1, 0, 0}, {1, 90, 1}, {2, 0, 1}, {0, 0, 1}};
  // With 16 ticks a frame, a cool-down at 0 reaches 16 and holds, while one at 90 reaches 106,
  // passes 100 and lets the ghost approach in the same call. State 2 means nothing to this brain:
  // it approaches at once and the second timer keeps its 7.
  for (const Case& k : cases) {
    mem_write8(B + kMode, 0);
    mem_write8(B + kCooldown, static_cast<uint8_t>(k.state));
    mem_write32(B + kCool1Ticks, static_cast<uint32_t>(k.cool1));
    mem_write32(B + kCool1Length, 100);
    mem_write32(B + kCool2Ticks, 7);
    run(tiBrain_ChgSearch_Ghost3);
    EXPECT_EQ(mem_read8(B + kMode), k.mode) << int{k.state} << " " << k.cool1;
    EXPECT_TRUE(lines().empty());  // no motion on the approach
    EXPECT_EQ(s32(B + kCool2Ticks), 7);
  }
  // beyond the radius it stays; without a centre it approaches wherever it stands
  put_vec(c_ + character::kPos, {0, 0, 100.01f, 1});
  mem_write8(B + kMode, 0);
  mem_write8(B + kCooldown, 0);
  run(tiBrain_ChgSearch_Ghost3);
  EXPECT_EQ(mem_read8(B + kMode), 0);
  mem_write32(test_ghost::kPoleList + ghost_pole_list::kCentre, 0);
  run(tiBrain_ChgSearch_Ghost3);
  EXPECT_EQ(mem_read8(B + kMode), 1);
}

TEST_F(GhostSearchChange, Ghost2Record29AttacksAtHomeWithItsVoice) {
  c_ = monster(29);
  // 500 is well beyond the notice distance: this brain attacks from any distance.
  put_vec(c_ + character::kPos, {3, 7, 500, 1});
  mem_write16(c_ + character::kSceneNo, 5);
  put_vec(B + kHome, {0, 1, 0, 1});
  // A value other than 100 shows that the opacity is copied from the brain's own setting.
  set_f(B + kFullOpacity, 80.0f);
  set_f(c_ + kOpacity, 0.0f);
  mem_write8(B + kStep, 2);
  event(1372, true);
  run(tiBrain_ChgSearch_Ghost2);
  // "se 6" is the extra sound of record 29; "se 0" and "volume 63" come from the voice.
  EXPECT_EQ(lines(), (Strings{"motion 0 14", "next 14 1 -1", "se 6", "se 0", "volume 63"}));
  EXPECT_EQ(mem_read8(B + kMode), brain::kModeAttack);
  EXPECT_EQ(mem_read8(B + kStep), 0);
  // Only x and z come from home; the height stays 7 although home's is 1.
  EXPECT_EQ(get_vec(c_ + character::kPos), (V4{0, 7, 0, 1}));
  EXPECT_EQ(f(c_ + kOpacity), 80.0f);
  EXPECT_EQ(mem_read32(B + kSeHandle), se_handle);
}

TEST_F(GhostSearchChange, Ghost2OnlyRecords29And30UnderTheirEvents) {
  struct Case {
    int32_t record;
    bool e1372, e1373;
    int16_t motion;
    bool attacks;
  } cases[] = {
      {30, false, true, 0, true},  {30, true, false, 0, false}, {29, false, true, 0, false},
      {31, true, true, 0, false},  {30, false, true, 15, false},  // its return motion plays
  };
  // Each record answers to its own event alone, and 31 stays idle with both raised, so its number
  // is what stops it. Motion 15 holds back record 30 even under the right event.
  for (const Case& k : cases) {
    c_ = monster(k.record);
    mem_write8(B + kMode, 0);
    mem_write16(c_ + character::kSceneNo, 5);
    mem_write16(c_ + character::kCurrentMotion, static_cast<uint16_t>(k.motion));
    put_vec(c_ + character::kPos, {0, 0, 500, 1});
    event(1372, k.e1372);
    event(1373, k.e1373);
    run(tiBrain_ChgSearch_Ghost2);
    EXPECT_EQ(mem_read8(B + kMode), k.attacks ? 3 : 0) << k.record;
    // Record 30 gives no "se 6", unlike record 29.
    EXPECT_EQ(lines(), k.attacks ? (Strings{"motion 0 14", "next 14 1 -1", "se 0", "volume 63"}) : Strings{})
        << k.record;
  }
  // out of reach: nothing
  c_ = monster(30);
  // Motion 15 from the last case would block the attack by itself. With it gone and event 1373
  // still raised, the player's 0 hit points are the only thing left to stop the ghost.
  mem_write16(c_ + character::kCurrentMotion, 0);
  mem_write32(player_ + character::kHp, 0);
  run(tiBrain_ChgSearch_Ghost2);
  EXPECT_EQ(mem_read8(B + kMode), 0);
}

}  // namespace
}  // namespace gm3::game
