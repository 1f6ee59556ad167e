/*
 * Drives ssBrain_Init1 and ssBrain_Damage1 over brain and character records laid out in guest
 * memory, and judges them by the result, the fields left behind and the ordered list of game calls
 * made. A test starts from the default scene that SetUp lays out, changes fields or scripts
 * answers with answer(), runs the function and reads the outcome. Tests that loop over cases call
 * SetUp again for each one, which restores the scene and empties the call list; a frame run
 * without it adds to what earlier frames left.
 */
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "game/monster_brains/brain1_fixture.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/work_share.h"
#include "tests/support/frame_judges.h"
#include "runtime/core/dispatcher.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace test_brain1;
namespace ae = attack_entry;
using Names = std::vector<std::string>;

// Each motion has its own number, so the motion in a request tells which field of the brain record
// it was read from.
constexpr int32_t mStart = 41, mEnd = 42, mSearch = 43, mApproach = 44, mTrace = 45, mAttack = 46, mDamage = 47;
// hits() lays 12-byte entries from here. Its longest list, 65,537 entries, ends at 0x006C000C,
// below the 0x00700000 where the longer lists start.
constexpr GuestAddr kHitList = 0x00600000;

// Flags are packed eight to a byte: event 214 is bit 6 of byte 26.
bool event_set(uint32_t n) { return ((GlobalEventFlag.get(n >> 3) >> (n & 7)) & 1) != 0; }

class Brain1Start : public Brain1Test {
 public:
  void SetUp() override {
    Brain1Test::SetUp();
    put16(kStartMotion, mStart);
    put16(kEndArg, mEnd);
    put16(kSearchMotion, mSearch);
    put16(kApproachMotion, mApproach);
    put16(kTraceMotion, mTrace);
    put16(kAttackMotion, mAttack);
    put16(kDamageMotion, mDamage);
    // 0xFFFF reads as -1 in 16 bits, the only value at which ssBrain_Init1 requests the start
    // motion.
    mem_write16(c + character::kMotionRequests0, 0xFFFF);
    // Only -1 counts as a refused mode, so 0 lets every entry succeed until a test scripts
    // otherwise.
    for (const char* n : {"ssAI_SetSearchMode", "ssAI_SetApproachMode", "ssAI_SetTraceMode", "ssAI_SetAttackMode"})
      answer(n, 0);
  }
};

// ---- The initialiser --------------------------------------------------------------------------

TEST_F(Brain1Start, ChainIndexesAreDividedByFive) {
  // The division truncates towards zero: -7 gives -1, where rounding down would give -2, and 4
  // gives 0.
  const int32_t stored[] = {35, -35, -7, 7, 4};
  const int32_t plain[] = {7, -7, -1, 1, 0};
  for (uint32_t i = 0; i < 5; ++i)
    mem_write32(ae::entry(kBrain, i) + ae::kChainAttack, static_cast<uint32_t>(stored[i]));
  put8(kAttackCount, 5);
  // Mode 4 enters no mode, so the run is about the table alone.
  put8(kMode, 4);
  run(ssBrain_Init1);
  // The offset is written as a plain 4 here, so the check also pins where kChainAttack lies in an
  // entry.
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(static_cast<int32_t>(mem_read32(ae::entry(kBrain, i) + 4)), plain[i]);

  // Entries past the count stay as stored.
  SetUp();
  for (uint32_t i = 0; i < 4; ++i) mem_write32(ae::entry(kBrain, i) + ae::kChainAttack, 35);
  put8(kAttackCount, 3);
  put8(kMode, 4);
  run(ssBrain_Init1);
  // With a count of 3, entry 2 is the last one divided (35 / 5 = 7) and entry 3 the first one left
  // alone.
  EXPECT_EQ(mem_read32(ae::entry(kBrain, 2) + 4), 7u);
  EXPECT_EQ(mem_read32(ae::entry(kBrain, 3) + 4), 35u);
}

TEST_F(Brain1Start, InitialModeIsEnteredThenTheStartMotion) {
  // Bank 0 makes character::record(0) the player. Trace mode is handed that address, while
  // approach and attack mode are handed the number 0.
  Player_BankID.set(0);
  struct Case {
    uint32_t mode;
    const char* entry;
    uint32_t a1, a2;
  } cases[] = {
      {0, "ssAI_SetSearchMode", 0, 0},
      {1, "ssAI_SetApproachMode", 0, 0},
      {2, "ssAI_SetTraceMode", character::record(0), 0},
      {3, "ssAI_SetAttackMode", 0, 0xFFFFFFFFu},
      {4, nullptr, 0, 0},
      {5, nullptr, 0, 0},
      {9, nullptr, 0, 0},
  };
  for (const Case& k : cases) {
    SetUp();
    put8(kMode, k.mode);
    run(ssBrain_Init1);
    EXPECT_EQ(result(), 0) << k.mode;
    Names expected;
    if (k.entry) expected.push_back(k.entry);
    expected.push_back("asCharacterMortionChangeRequest");
    // The order matters: the mode is entered before the start motion is requested. Modes 4, 5 and
    // 9 enter nothing but still request the motion and return 0.
    EXPECT_EQ(names(), expected) << k.mode;
    if (k.entry) {
      const auto call = only(k.entry);
      EXPECT_EQ(call.a[0], c);
      EXPECT_EQ(call.a[1], k.a1) << k.mode;
      if (k.mode == 3) EXPECT_EQ(call.a[2], k.a2);
    }
    EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mStart));
  }
  // A queued request keeps its place; a refused entry requests nothing.
  SetUp();
  put8(kMode, 4);
  // Any value but -1 in the first request slot holds the start motion back, and mode 4 calls no
  // mode entry, so no call at all is expected.
  mem_write16(c + character::kMotionRequests0, 5);
  run(ssBrain_Init1);
  EXPECT_TRUE(names().empty());
  SetUp();
  put8(kMode, 1);
  answer("ssAI_SetApproachMode", -1);
  run(ssBrain_Init1);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(names(), Names{"ssAI_SetApproachMode"});
}

// ---- The damage brain -------------------------------------------------------------------------

// The monster in room 0x1234 (bank 7, group 2); the player last recorded there, now in room
// 0x5678 (bank 9, group 6, shadow polygon 4).
class DamageBrain : public Brain1Start {
 public:
  // By default the player's recorded room (0x1234) differs from the current one (0x5678), so a
  // frame takes the path for a player who has left. Tests of anything else call player_stays()
  // first.
  void SetUp() override {
    Brain1Start::SetUp();
    put8(kSceneBank, 7);
    put32(kRoomHash, 0x1234);
    put16(kPoleGroup, 2);
    // kShown agrees with drawn(7, true), and the call lists expected of ordinary frames hold no
    // ssAI_MonsterDraw. The test of the damage motion makes the two disagree.
    put8(kShown, 1);
    drawn(7, true);
    put8(kPlayerBank, 7);
    put32(kPlayerRoomHash, 0x1234);
    // 0xFF reads as -1, no shadow polygon recorded: a warp then looks for a scene-link pole, while
    // a recorded polygon such as 2 leads through ssAI_GetShadowPolID.
    put8(kShadowPolId, 0xFF);
    mem_write16(c + character::kSceneNo, 7);
    mem_write64(c + character::kRoomKey, 0x1234);
    mem_write16(c + character::kGroupNo, 2);
    mem_write16(c + character::kShapeBank, 20);
    mem_write16(player + character::kSceneNo, 9);
    mem_write64(player + character::kRoomKey, 0x5678);
    mem_write16(player + character::kGroupNo, 6);
    mem_write8(player + 258, 4);
    test_ai::put_vec(c + character::kPos, {0.0f, 0.0f, 0.0f, 1.0f});
    // 300 and 400 along two axes put the player exactly 500 from the monster, the distance the
    // hearing test is built on.
    test_ai::put_vec(player + character::kPos, {300.0f, 0.0f, 400.0f, 1.0f});
    hits({});
  }
  // The hit list of the monster's bank 20: entries (+4, +8, +10).
  void hits(const std::vector<std::array<int, 3>>& list) {
    // The hit data of a bank is 0x400 bytes long, with the entry count at +36 and the address of
    // the entries at +40.
    const GuestAddr hit = kHitDatas + 0x400 * 20;
    mem_write32(hit + 36, static_cast<uint32_t>(list.size()));
    mem_write32(hit + 40, kHitList);
    // An entry is open while its byte at +10 is 0. Of the open ones, only 81 at +4 with 0 at +8
    // starts the damage motion; the others tried here count as a hit without it.
    for (uint32_t i = 0; i < list.size(); ++i) {
      mem_write16(kHitList + 12 * i + 4, static_cast<uint16_t>(list[i][0]));
      mem_write16(kHitList + 12 * i + 8, static_cast<uint16_t>(list[i][1]));
      mem_write8(kHitList + 12 * i + 10, static_cast<uint8_t>(list[i][2]));
    }
  }
  // Only the room key changes. The player's scene number stays 9 against a recorded bank of 7, and
  // that difference alone does not count as leaving.
  void player_stays() { mem_write64(player + character::kRoomKey, 0x1234); }
  void frame() { run(ssBrain_Damage1); }
  // The result 1 also comes from a hit or a running damage motion, so it does not prove the end by
  // itself; the second check does.
  void ended(const char* what) {
    EXPECT_EQ(result(), 1) << what;
    expect_brain_ended(what, mEnd);
  }
};

TEST_F(DamageBrain, FallingOutOfTheWorldEndsTheBrain) {
  // The limit is strict: at exactly -29952 the brain goes on, and half a unit lower it ends. A
  // float holds all three heights exactly.
  for (float y : {-29952.0f, -29952.5f, -30000.0f}) {
    SetUp();
    test_ai::put_vec(c + character::kPos, {0.0f, y, 0.0f, 1.0f});
    // Group 5 differs from the recorded 2, so kPoleGroup shows whether the frame got past the
    // height check: it stays 2 when the brain ended there.
    mem_write16(c + character::kGroupNo, 5);
    frame();
    EXPECT_EQ(result(), y < -29952.0f ? 1 : 0) << y;
    if (y < -29952.0f) {
      EXPECT_EQ(names(), Names{"ssAI_BrainEnd"}) << y;
      EXPECT_EQ(only("ssAI_BrainEnd").a[1], static_cast<uint32_t>(mEnd));
      EXPECT_EQ(s16(kPoleGroup), 2);
    } else {
      EXPECT_EQ(s16(kPoleGroup), 5);  // the tracking ran
    }
  }
}

TEST_F(DamageBrain, OwnRoomAndGroupAreKeptCurrent) {
  player_stays();
  mem_write16(c + character::kGroupNo, 3);
  mem_write16(c + character::kSceneNo, 11);
  // The monster is now in another room than the player, yet no warp or mode call is expected: the
  // player's room is compared with the one recorded for the player, not with the monster's.
  mem_write64(c + character::kRoomKey, 0x4321);
  frame();
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(s16(kPoleGroup), 3);
  EXPECT_EQ(u8(kSceneBank), 11);
  EXPECT_EQ(s32(kRoomHash), 0x4321);
  EXPECT_EQ(names(), Names{"ssAI_IsDamagePlaying"});
}

TEST_F(DamageBrain, SearchFollowsThePlayer) {
  // No warp: towards the scene-link pole of the player's room, re-entered keeping it.
  answer("ssAI_GetScnLinkPoleID", 30);
  frame();
  EXPECT_EQ(names(),
            (Names{"ssAI_IsWarpChara", "ssAI_GetScnLinkPoleID", "ssAI_SetSearchMode", "ssAI_IsDamagePlaying"}));
  EXPECT_EQ(only("ssAI_GetScnLinkPoleID").a[1], 0x5678u);
  EXPECT_EQ(s16(kTargetPole), 30);
  EXPECT_EQ(only("ssAI_SetSearchMode").a[1], 1u);
  EXPECT_EQ(s32(kPlayerRoomHash), 0x5678);
  EXPECT_EQ(u8(kPlayerBank), 9);
  EXPECT_EQ(s8(kShadowPolId), 4);

  // Warped: into the room the player was recorded in, before the record is refreshed.
  SetUp();
  // 12 and 0x7777 match neither the monster's room nor the player's current one, so each argument
  // below shows that it came from the record. Refreshing the record before the warp would send the
  // monster to bank 9 instead.
  put8(kPlayerBank, 12);
  put32(kPlayerRoomHash, 0x7777);
  answer("ssAI_IsWarpChara", 1);
  answer("ssAI_GetScnLinkPoleID", 33);
  answer("ssAI_GetPoleGroupID", 8);
  answer_keeping_vec("ssAI_SetMonsterPos", kA1, 0);
  frame();
  EXPECT_EQ(names(), (Names{"ssAI_IsWarpChara", "ssAI_GetScnLinkPoleID", "ssAI_GetPolePos", "ssAI_GetPoleGroupID",
                            "ssAI_SetMonsterPos", "ssAI_SetSearchMode", "ssAI_IsDamagePlaying"}));
  // The pole is looked up in the destination bank 12 by the room the monster is leaving, 0x1234,
  // so it arrives at the link back to that room.
  EXPECT_EQ(only("ssAI_GetScnLinkPoleID").a[1], 0x1234u);
  EXPECT_EQ(only("ssAI_GetScnLinkPoleID").a[2], 12u);
  const auto place = only("ssAI_SetMonsterPos");
  // The position belongs to pole 33, the one answered above.
  EXPECT_EQ(vec_of(place), (V4{33.0f, 0.0f, 66.0f, 1.0f}));
  EXPECT_EQ(place.a[2], 8u);
  EXPECT_EQ(place.a[3], 12u);
  // Arguments after a3 travel in t0 and t1. The warp passes the new room and 1 there, where the
  // hide attack's strike passes 0 for both.
  EXPECT_EQ(place.t[0], 0x7777u);
  EXPECT_EQ(place.t[1], 1u);
  // After a warp the search starts with 0, against the 1 that keeps the target pole when the
  // monster walks to the link.
  EXPECT_EQ(only("ssAI_SetSearchMode").a[1], 0u);
  EXPECT_EQ(s32(kPlayerRoomHash), 0x5678);

  // Warped by the player's shadow polygon: its pole's scene-link pair.
  SetUp();
  // The three answers form a chain: polygon 2 gives pole 50, whose pair is 51, and the position is
  // asked for 51.
  put8(kShadowPolId, 2);
  answer("ssAI_IsWarpChara", 1);
  answer("ssAI_GetShadowPolID", 50);
  answer("ssAI_GetPairScnLinkPoleID", 51);
  frame();
  EXPECT_EQ(only("ssAI_GetShadowPolID").a[0], 2u);
  EXPECT_EQ(only("ssAI_GetPairScnLinkPoleID").a[0], 50u);
  EXPECT_EQ(only("ssAI_GetPolePos").a[1], 51u);
}

TEST_F(DamageBrain, EveryFailingStepEndsTheBrainOnce) {
  struct Case {
    const char* what;
    uint32_t mode;
    std::function<void(DamageBrain&)> arrange;
  } cases[] = {
      {"search without a link pole", 0, [](DamageBrain& t) { t.answer("ssAI_GetScnLinkPoleID", -1); }},
      {"search re-entry", 0, [](DamageBrain& t) { t.answer("ssAI_SetSearchMode", -1); }},
      {"warp without a pole", 0,
       [](DamageBrain& t) {
         t.answer("ssAI_IsWarpChara", 1);
         t.answer("ssAI_GetScnLinkPoleID", -1);
       }},
      {"warp without a shadow pole", 3,
       [](DamageBrain& t) {
         t.put8(kShadowPolId, 2);
         t.answer("ssAI_IsWarpChara", 1);
         t.answer("ssAI_GetShadowPolID", -1);
       }},
      {"warp placement", 3,
       [](DamageBrain& t) {
         t.answer("ssAI_IsWarpChara", 1);
         t.answer("ssAI_SetMonsterPos", -1);
       }},
      {"approach re-plan", 1, [](DamageBrain& t) { t.answer("ssAI_SetApproachMode", -1); }},
      {"approach group link", 1,
       [](DamageBrain& t) {
         // The group link is reached only with the player still in the recorded room, so the room
         // change must be switched off before group 5 is set against the actual 6.
         t.player_stays();
         t.put8(kSubState, 3);
         t.put16(kPlayerGroup, 5);
         t.answer("ssAI_IsNextGroup", 1);
         t.answer("ssAI_GetGLinkPolID", -1);
       }},
      {"trace re-entry", 2,
       [](DamageBrain& t) {
         t.answer("ssAI_SetTraceMode", -1);
         t.player_stays();
         // With the player in the recorded room, event 211 is what brings the trace mode to be
         // entered again.
         t.event(211, true);
       }},
  };
  for (const Case& k : cases) {
    SetUp();
    put8(kMode, k.mode);
    // 6 is the player's actual group, so approach mode sees no group change unless a case sets
    // another.
    put16(kPlayerGroup, 6);
    k.arrange(*this);
    frame();
    ended(k.what);
  }
}

TEST_F(DamageBrain, ApproachReplansEveryFrameWhileThePlayerIsElsewhere) {
  put8(kMode, kModeApproach);
  put16(kPlayerGroup, 6);
  for (int i = 0; i < 2; ++i) {
    doubles.clear_calls();
    frame();
    EXPECT_EQ(names(), (Names{"ssAI_IsWarpChara", "ssAI_SetApproachMode", "ssAI_IsDamagePlaying"})) << i;
    // The recorded room is left as it was, which is why the second frame finds the player
    // elsewhere again and plans anew. The shadow polygon is refreshed all the same.
    EXPECT_EQ(s32(kPlayerRoomHash), 0x1234);
    EXPECT_EQ(s8(kShadowPolId), 4);
  }
}

TEST_F(DamageBrain, ApproachTracksThePlayersGroup) {
  put8(kMode, kModeApproach);
  player_stays();
  put16(kPlayerGroup, 5);
  put8(kSubState, 3);
  answer("ssAI_IsNextGroup", 1);
  // The player's move from group 5 to 6 puts 6 at the rear of the queue, and the front one, 4, is
  // taken out. Link pole 17 then becomes the goal and the sub-state drops from 3 to 0.
  answer("ssAI_GRS_PopFront", 4);
  answer("ssAI_GetGLinkPolID", 17);
  frame();
  EXPECT_EQ(names(), (Names{"ssAI_IsNextGroup", "ssAI_GRS_PushRear", "ssAI_GRS_PopFront", "ssAI_GetGLinkPolID",
                            "ssAI_SetNextGLinkPolePoint", "ssAI_IsDamagePlaying"}));
  EXPECT_EQ(only("ssAI_IsNextGroup").a[0], 5u);
  EXPECT_EQ(only("ssAI_IsNextGroup").a[1], 6u);
  EXPECT_EQ(only("ssAI_GRS_PushRear").a[0], 6u);
  EXPECT_EQ(only("ssAI_SetNextGLinkPolePoint").a[3], player + character::kPos);
  EXPECT_EQ(u8(kSubState), 0);
  EXPECT_EQ(s16(kGlinkPole), 17);
  EXPECT_EQ(s16(kPlayerGroup), 6);

  // The player steps into the monster's group: straight on.
  SetUp();
  put8(kMode, kModeApproach);
  player_stays();
  put16(kPlayerGroup, 5);
  mem_write16(player + character::kGroupNo, 2);
  frame();
  EXPECT_EQ(u8(kSubState), 3);
  EXPECT_EQ(count("ssAI_GRS_InitParam"), 1u);
  EXPECT_EQ(s16(kPlayerGroup), 2);
}

TEST_F(DamageBrain, TraceHearsNoiseNearerThanItsRange) {
  // The player 500.0 away in a noisy motion (class 2).
  for (float range : {500.0f, 500.5f}) {
    SetUp();
    // Hearing needs a distance below the range: 500 is not heard with a range of 500.0 but is with
    // 500.5.
    put8(kMode, kModeTrace);
    put32(kTargetRoomHash, 0x1234);
    putf(kHearingRange, range);
    player_stays();
    mem_write32(player + character::kMotionInfo, test_ai::kMotionTable);
    mem_write16(player + character::kCurrentMotion, 7);
    // The motion's class is byte 30 of its 48-byte row, so for motion 7 it lies 366 bytes into the
    // table.
    mem_write8(test_ai::kMotionTable + 48 * 7 + 30, 2);
    event(210, true);
    answer("ssAI_CheckHearingRate", 1);
    frame();
    EXPECT_EQ(count("ssAI_SetTraceMode"), range == 500.0f ? 0u : 1u) << range;
    if (range != 500.0f) EXPECT_EQ(only("ssAI_SetTraceMode").a[1], player);
  }
  // A quiet motion is heard only while event 3 is set.
  SetUp();
  put8(kMode, kModeTrace);
  put32(kTargetRoomHash, 0x1234);
  putf(kHearingRange, 1000.0f);
  player_stays();
  mem_write32(player + character::kMotionInfo, test_ai::kMotionTable);
  event(210, true);
  answer("ssAI_CheckHearingRate", 1);
  frame();
  EXPECT_EQ(count("ssAI_CheckHearingRate"), 0u);
  event(3, true);
  frame();
  // The calls are not cleared between the two frames. The first made none, so this one belongs to
  // the frame with event 3 set.
  EXPECT_EQ(count("ssAI_CheckHearingRate"), 1u);
}

TEST_F(DamageBrain, TraceWarpChoosesItsTarget) {
  put8(kMode, kModeTrace);
  put32(kTargetRoomHash, 0x1234);
  answer("ssAI_IsWarpChara", 1);
  answer("ssAI_GetScnLinkPoleID", 30);
  frame();
  // The recorded player room is the target's: the old target stays.
  EXPECT_EQ(only("ssAI_SetTraceMode").a[1], 0u);
  SetUp();
  put8(kMode, kModeTrace);
  // The target's room now differs from the recorded player room, so the player's address is passed
  // as the new target instead of 0.
  put32(kTargetRoomHash, 0x9999);
  answer("ssAI_IsWarpChara", 1);
  answer("ssAI_GetScnLinkPoleID", 30);
  frame();
  EXPECT_EQ(only("ssAI_SetTraceMode").a[1], player);
  EXPECT_EQ(s32(kPlayerRoomHash), 0x5678);
}

TEST_F(DamageBrain, HitListTakesTheFirstOpenEntry) {
  // The count is a 32-bit word: an open entry after 65,536 handled ones is found too.
  std::vector<std::array<int, 3>> long_list(65536, {81, 0, 1});
  long_list.push_back({81, 0, 0});
  struct Case {
    std::vector<std::array<int, 3>> list;
    uint32_t mode;
    bool reaction;
    int32_t result;
  } cases[] = {
      {{{81, 0, 0}}, 0, true, 1},
      {{{80, 0, 0}}, 0, false, 1},
      {{{81, 1, 0}}, 0, false, 1},
      {{{81, 0, 1}, {81, 0, 0}}, 0, true, 1},
      {{{81, 0, 1}, {80, 0, 0}}, 0, false, 1},
      {{{81, 0, 0}}, 4, false, 0},
      {{{81, 0, 0}}, 5, false, 0},
      {long_list, 0, true, 1},
  };
  for (const Case& k : cases) {
    SetUp();
    player_stays();
    put8(kMode, k.mode);
    hits(k.list);
    frame();
    EXPECT_EQ(result(), k.result) << k.list.size() << " " << k.list.back()[0];
    EXPECT_EQ(count("asCharacterMortionChangeRequest"), k.reaction ? 1u : 0u);
    if (k.reaction) {
      EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mDamage));
      const auto next = only("asChangeMortionInfo_NextMortion");
      EXPECT_EQ(next.a[1], static_cast<uint32_t>(mDamage));
      // The damage motion is followed by the motion of the current mode, here search, so the
      // monster falls back into what it was doing.
      EXPECT_EQ(next.a[2], static_cast<uint32_t>(mSearch));
      EXPECT_EQ(u8(kDamageReacting), 1);
    }
  }
}

TEST_F(DamageBrain, HitInAttackModeEndsTheStrike) {
  put8(kMode, kModeAttack);
  player_stays();
  put8(kAttackIndex, 2);
  put8(kChainPending, 1);
  event(214, true);
  // An 80 entry starts no damage motion, yet it must still drop the strike, its pending chain and
  // event 214.
  hits({{80, 0, 0}});
  frame();
  EXPECT_EQ(result(), 1);
  EXPECT_EQ(s8(kAttackIndex), -1);
  EXPECT_EQ(u8(kChainPending), 0);
  EXPECT_FALSE(event_set(214));
}

TEST_F(DamageBrain, ReactionEndsWhenNoHitIsLeft) {
  player_stays();
  put8(kDamageReacting, 1);
  frame();
  EXPECT_EQ(result(), 0);
  EXPECT_TRUE(event_set(211));
  EXPECT_EQ(u8(kDamageReacting), 0);
  // Clearing the event by hand shows that it is raised once, as the reaction ends, and not in each
  // frame without a hit.
  event(211, false);
  frame();
  EXPECT_FALSE(event_set(211));
}

TEST_F(DamageBrain, DamageMotionKeepsTheModeBrainOffAndHides) {
  player_stays();
  // The monster is not drawn while kShown still says 1, so the frame must pass the change on with
  // a 0 and record it, even though the damage motion makes it return 1.
  drawn(7, false);
  answer("ssAI_IsDamagePlaying", 1);
  frame();
  EXPECT_EQ(result(), 1);
  EXPECT_EQ(only("ssAI_MonsterDraw").a[1], 0u);
  EXPECT_EQ(s8(kShown), 0);
}

TEST_F(DamageBrain, BadHitListsFindNoHit) {
  struct Case {
    const char* what;
    std::function<void(DamageBrain&)> arrange;
  } cases[] = {
      {"bank outside the table", [](DamageBrain& t) { mem_write16(t.c + character::kShapeBank, 90); }},
      {"no bank data", [](DamageBrain&) { All_table_TBL.set(20, 0); }},
      {"no hit data", [](DamageBrain&) { mem_write32(kBankTables + 0x100 * 20 + 32, 0); }},
      {"negative count", [](DamageBrain&) { mem_write32(kHitDatas + 0x400 * 20 + 36, 0xFFFFFFFFu); }},
      {"array outside RAM", [](DamageBrain&) { mem_write32(kHitDatas + 0x400 * 20 + 40, 0x0A000000u); }},
      {"array running off the end of RAM",
       [](DamageBrain&) {
         // The array starts 12 bytes before the end of the 32 MB RAM, room for one entry. That one
         // is marked handled, so the search moves past it and must stop there despite the huge
         // count; the count times 12 does not fit in 32 bits either.
         mem_write32(kHitDatas + 0x400 * 20 + 36, 0x7FFFFFFF);
         mem_write32(kHitDatas + 0x400 * 20 + 40, 0x01FFFFF4u);
         mem_write8(0x01FFFFF4u + 10, 1);
       }},
      // An open hit in the kernel's memory, named directly or through kseg0, is no entry.
      {"array in the kernel's memory",
       [](DamageBrain&) {
         mem_write32(kHitDatas + 0x400 * 20 + 40, 0x100);
         mem_write16(0x100 + 4, 81);
         mem_write16(0x100 + 8, 0);
         mem_write8(0x100 + 10, 0);
       }},
      {"array in the kernel's memory through kseg0",
       [](DamageBrain&) {
         // 0x80000100 names the same memory as 0x100, which is why the entry itself is written at
         // 0x100.
         mem_write32(kHitDatas + 0x400 * 20 + 40, 0x80000100u);
         mem_write16(0x100 + 4, 81);
         mem_write16(0x100 + 8, 0);
         mem_write8(0x100 + 10, 0);
       }},
  };
  for (const Case& k : cases) {
    SetUp();
    player_stays();
    // A good open hit is in place before each case spoils one thing, so a result of 0 comes from
    // that one change.
    hits({{81, 0, 0}});
    k.arrange(*this);
    frame();
    EXPECT_EQ(result(), 0) << k.what;
    EXPECT_EQ(count("asCharacterMortionChangeRequest"), 0u) << k.what;
  }
}

TEST_F(DamageBrain, ReachedThroughTheDispatcher) {
  expect_guest_rows({{0x0187C4A0u, ssBrain_Damage1}, {0x01880B60u, ssBrain_Init1}});
}

// A hit list as long as the fixture's memory holds (1.4 million entries, all handled but
// the last): each entry read takes from the share, so a share that holds the list finds the open
// entry at its end and starts the reaction, and one spent part way finds nothing and leaves the
// brain's reaction as it stands (no panic raised, no reaction ended).
TEST_F(DamageBrain, AHitListAsLongAsMemoryTakesFromTheShare) {
  constexpr GuestAddr kLong = 0x00700000;
  // At 12 bytes each the entries take 16,800,000 bytes and end below the 32 MB mark.
  constexpr uint32_t kEntries = 1'400'000;
  const GuestAddr hit = kHitDatas + 0x400 * 20;
  struct Case {
    uint64_t share;
    bool reaction;
  } cases[] = {{kWorkShareUnits, true}, {1'000'000, false}};
  for (const Case& k : cases) {
    SetUp();
    player_stays();
    for (uint32_t i = 0; i < kEntries; ++i) mem_write8(kLong + 12 * i + 10, 1);
    mem_write16(kLong + 12 * (kEntries - 1) + 4, 81);
    mem_write8(kLong + 12 * (kEntries - 1) + 10, 0);
    mem_write32(hit + 36, kEntries);
    mem_write32(hit + 40, kLong);
    // A completed search without a hit would clear this flag and raise event 211, so its staying 1
    // tells a search cut short from one that found nothing.
    put8(kDamageReacting, 1);
    work_share_open(k.share);
    frame();
    EXPECT_EQ(work_share_spent(), !k.reaction) << k.share;
    EXPECT_EQ(count("asCharacterMortionChangeRequest"), k.reaction ? 1u : 0u) << k.share;
    EXPECT_EQ(u8(kDamageReacting), 1) << k.share;  // the reaction goes on, or stays as it stood
  }
  // The second case leaves the share spent, so it is opened again at its default size.
  work_share_open();
}

// A frame of 256 monsters' damage brains over that list ends within the share, and the judges of
// the measuring build find no work the takes do not pay for.
class HostileSweepDamageBrain : public DamageBrain {};

TEST_F(HostileSweepDamageBrain, MonstersOverAHitListAsLongAsMemoryEndWithinTheShare) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  constexpr GuestAddr kLong = 0x00700000;
  constexpr uint32_t kEntries = 1'400'000;
  player_stays();
  for (uint32_t i = 0; i < kEntries; ++i) mem_write8(kLong + 12 * i + 10, 1);
  mem_write32(kHitDatas + 0x400 * 20 + 36, kEntries);
  mem_write32(kHitDatas + 0x400 * 20 + 40, kLong);
  work_share_open();
  test::FrameJudged judged;
  // Without a limit this would be 256 times 1,400,000, or 358,400,000 entry reads. No entry is
  // open, so no search stops early, and the share has to run out.
  for (int monster = 0; monster < 256; ++monster) frame();
  EXPECT_EQ(judged.finding(), "");
  EXPECT_TRUE(work_share_spent());
  std::printf("[ frame    ] 256 brains over 1.4 million hit entries: %.3f s of the thread's time\n", judged.seconds());
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
