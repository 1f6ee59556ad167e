/*
 * Runs the two placement entry points against guest memory laid out by hand and checks the
 * character, brain and call traces they leave. One fixture holds a monster with known starting
 * values, so that a field left alone can be told from one rewritten. The second fixture builds on
 * it and adds two scene banks with small pole lists; the pole lookups read those lists, while
 * motion, turning and the bank search by room key are answered by doubles. Its setup order
 * matters: monster first, then the bank tables, then the poles, whose addresses are read back
 * through the tables. Failure cases also check how far the writes had got.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ai_framework/ai_fixture.h"
#include "game/ai_framework/navigation.h"
#include "game/triggers/trigger_state.h"

namespace gm3::game {
namespace {

using namespace character;
using test_ai::get_vec;
using test_ai::kBrainAt;
using test_ai::put_vec;
using test_ai::V4;

constexpr GuestAddr kPosAt = 0x00420000;
// The low half equals the 32-bit hash 0x77 put in the brain, and the high half is 5. A copy to the
// previous-room field that moved 32 bits only would lose the 5 and fail the comparison.
constexpr uint64_t kOldKey = 0x0000000500000077ull;  // a key with high bits set

// Gives each test the same monster in slot 7, in scene 3 and group 0x55, with values distinct
// enough that an unwanted write shows up. Nothing is stubbed here; a test that reaches another
// routine installs its own doubles.
class AiPlacement : public test_ai::AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    c_ = monster(7);
    mem_write64(c_ + kRoomKey, kOldKey);
    mem_write64(c_ + kPrevRoomKey, 0x99);
    mem_write16(c_ + kSceneNo, 3);
    mem_write16(c_ + kGroupNo, 0x55);
    mem_write8(kBrainAt + brain::kSceneBank, 3);
    mem_write32(kBrainAt + brain::kRoomHash, 0x77);
    // Read as a signed halfword this is -1, meaning no scene-end pole is set. That is one of the
    // conditions for re-planning a chase, so a test has to overwrite it to block the re-planning.
    mem_write16(kBrainAt + brain::kScnlinkPole, 0xFFFF);
    mem_write16(kBrainAt + brain::kEndArg, 41);
    mem_write32(c_ + kCharFlags, 0x40000000u);
    put_vec(kPosAt, {1.5f, -2.0f, 3.25f, 1.0f});
  }
  // Passes all six arguments unreduced, so a test can hand in values wider than the fields and see
  // the routine itself cut them down.
  uint32_t place(uint32_t group, uint32_t bank, uint32_t key, uint32_t clean_up) {
    call_game_args(&ctx, ssAI_SetMonsterPos, c_, kPosAt, group, bank, key, clean_up);
    return ctx.v0();
  }
  GuestAddr c_ = 0;
};

// Key 0 means the room stays: the routine returns after position, moved flag and group, before
// bank, scene number and keys are touched.
TEST_F(AiPlacement, KeyZeroMovesTheMonsterAndSetsOnlyItsGroup) {
  test::GameDoubles doubles;
  doubles.stub("ssAI_SetTraceMode", 0).stub("ssAI_BrainEndSpecialProc", 0).stub("asCharacterMortionChangeRequest", 0);
  // Trace mode, a foreign target room and the -1 scene-end pole together meet the conditions for
  // re-planning. The empty call list at the end therefore shows that key 0 returns before that
  // check is reached.
  mem_write8(kBrainAt + brain::kMode, brain::kModeTrace);
  mem_write32(kBrainAt + brain::kTargetRoomHash, 0x9999);
  EXPECT_EQ(place(0x10003, 9, 0, 0), 0u);
  EXPECT_EQ(get_vec(c_ + kPos), (V4{1.5f, -2.0f, 3.25f, 1.0f}));
  EXPECT_EQ(get_vec(c_ + kPrevPos), (V4{1.5f, -2.0f, 3.25f, 1.0f}));
  // The moved bit 0x02000000 is or-ed into the 0x40000000 set beforehand, so flags already present
  // must survive.
  EXPECT_EQ(mem_read32(c_ + kCharFlags), 0x42000000u);
  EXPECT_EQ(mem_read16(c_ + kGroupNo), 3u);  // the low half of a2
  EXPECT_EQ(mem_read16(kBrainAt + brain::kPoleGroup), 3u);
  EXPECT_EQ(mem_read64(c_ + kRoomKey), kOldKey);
  EXPECT_EQ(mem_read64(c_ + kPrevRoomKey), 0x99u);
  EXPECT_EQ(mem_read16(c_ + kSceneNo), 3u);
  EXPECT_EQ(mem_read8(kBrainAt + brain::kSceneBank), 3u);
  EXPECT_EQ(mem_read32(kBrainAt + brain::kRoomHash), 0x77u);
  EXPECT_TRUE(doubles.calls().empty());
}

// The old room key must be saved before the new one is written, and the second placement shows the
// chain: 0x1234, current after the first call, becomes the previous key of the second.
TEST_F(AiPlacement, ANewRoomKeyMovesTheRoomAndKeepsThePrevious) {
  // Bank 0x105 is cut to its low byte, 5, before it goes to both the brain byte and the
  // character's halfword.
  EXPECT_EQ(place(2, 0x105, 0x1234, 0), 0u);
  EXPECT_EQ(mem_read8(kBrainAt + brain::kSceneBank), 5u);
  EXPECT_EQ(mem_read16(c_ + kSceneNo), 5u);  // the byte zero-extended
  EXPECT_EQ(mem_read64(c_ + kPrevRoomKey), kOldKey);
  EXPECT_EQ(mem_read32(kBrainAt + brain::kRoomHash), 0x1234u);
  EXPECT_EQ(mem_read64(c_ + kRoomKey), 0x1234u);
  // Bank 255 is written as 255, not as -1.
  EXPECT_EQ(place(2, 0xFF, 0x2345, 0), 0u);
  EXPECT_EQ(mem_read16(c_ + kSceneNo), 0x00FFu);
  EXPECT_EQ(mem_read64(c_ + kPrevRoomKey), 0x1234u);
}

// Re-planning needs three things at once: Trace mode, a target room key different from the new
// one, and no scene-end pole. The last three cases each break one of them, and their stub would
// answer -1, so a stray call would also spoil the result.
TEST_F(AiPlacement, AChaseIsReplannedOnlyInTraceOutsideTheTargetsRoom) {
  struct Case {
    const char* what;
    uint8_t mode;
    uint32_t target_key;
    uint16_t scene_end;
    int32_t answer;  // of ssAI_SetTraceMode
    size_t calls;
    uint32_t want;
  } cases[] = {
      {"trace, other room, no scene-end pole", brain::kModeTrace, 0x9999, 0xFFFF, 0, 1, 0},
      {"the re-planned chase fails", brain::kModeTrace, 0x9999, 0xFFFF, -1, 1, 0xFFFFFFFFu},
      {"a result other than -1 is success", brain::kModeTrace, 0x9999, 0xFFFF, -2, 1, 0},
      {"landed in the target's room", brain::kModeTrace, 0x1234, 0xFFFF, -1, 0, 0},
      {"a scene-end pole is set", brain::kModeTrace, 0x9999, 5, -1, 0, 0},
      {"not in Trace", brain::kModeApproach, 0x9999, 0xFFFF, -1, 0, 0},
  };
  for (const Case& k : cases) {
    // New doubles for each case start the call count at zero; the guest memory carries over, which
    // is why mode, target key and scene-end pole are all rewritten below.
    test::GameDoubles doubles;
    doubles.stub("ssAI_SetTraceMode", static_cast<uint32_t>(k.answer));
    mem_write8(kBrainAt + brain::kMode, k.mode);
    mem_write32(kBrainAt + brain::kTargetRoomHash, k.target_key);
    mem_write16(kBrainAt + brain::kScnlinkPole, k.scene_end);
    EXPECT_EQ(place(2, 5, 0x1234, 0), k.want) << k.what;
    const auto calls = doubles.calls_of("ssAI_SetTraceMode");
    ASSERT_EQ(calls.size(), k.calls) << k.what;
    if (k.calls == 1) {
      EXPECT_EQ(calls[0].a[0], c_);
      EXPECT_EQ(calls[0].a[1], 0u);
      EXPECT_EQ(mem_read64(c_ + kRoomKey), 0x1234u) << "placed before the re-planning";
    }
  }
}

// Fixes the order inside a clean-up: position and moved flag first, then the end of the special
// state, then the motion request, and the group last. Whatever runs in the end-special routine
// still sees the old group.
TEST_F(AiPlacement, TheCleanUpFlagEndsTheSpecialStateBeforeTheGroupIsWritten) {
  test::GameDoubles doubles;
  std::vector<uint32_t> group_seen;
  // The double samples memory during the call, because after the placement returns only the final
  // group 4 can be seen.
  doubles.stub("ssAI_BrainEndSpecialProc", [&](Ctx*, test::RecordedCall&) {
    group_seen.push_back(mem_read16(c_ + kGroupNo));
    group_seen.push_back(mem_read32(c_ + kCharFlags));
  });
  doubles.stub("asCharacterMortionChangeRequest", 1);  // a full queue changes nothing
  EXPECT_EQ(place(4, 0, 0, 1), 0u);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"ssAI_BrainEndSpecialProc", "asCharacterMortionChangeRequest"}));
  EXPECT_EQ(doubles.calls()[0].a[0], c_);
  const auto request = doubles.calls()[1];
  EXPECT_EQ(request.a[0], 7u);
  EXPECT_EQ(request.a[1], 0u);
  EXPECT_EQ(request.a[2], 41u);
  EXPECT_EQ(group_seen, (std::vector<uint32_t>{0x55u, 0x42000000u}));  // moved, group not yet written
  EXPECT_EQ(mem_read16(c_ + kGroupNo), 4u);
}

// The brain check comes before the first write, so even with clean-up and a new key asked for,
// position, flags and group keep their values.
TEST_F(AiPlacement, AMonsterWithoutABrainRecordIsNotPlaced) {
  mem_write32(c_ + kBrain, 0);
  EXPECT_EQ(place(4, 5, 0x1234, 1), 0xFFFFFFFFu);
  EXPECT_EQ(get_vec(c_ + kPos), (V4{0, 0, 0, 0}));
  EXPECT_EQ(mem_read32(c_ + kCharFlags), 0x40000000u);
  EXPECT_EQ(mem_read16(c_ + kGroupNo), 0x55u);
}

// ---- Entry from a shadow pole ---------------------------------------------------------

constexpr int32_t kFrom = 12;   // the bank the monster comes from
constexpr int32_t kEnter = 13;  // the bank it enters
constexpr int32_t kNext = 30;   // the loaded scene the scene-end pole leads to
// The two keys differ so that the room key found afterwards tells which pole it was read from: the
// scene-end pole for a plain entry, the shadow pole for a door entry.
constexpr uint32_t kNextKey = 0x0333, kShadowKey = 0x0444;
constexpr int32_t kShadow = 6;  // shadow polygon and door number

// The fields of a pole record that these tests set. The point is written straight into world
// space, so no conversion by a model part's matrix is needed before a lookup; a pair of -1 names
// no pole.
struct Pole {
  V4 a;
  uint32_t key;
  int16_t pair, group;
  uint8_t flags, door;
};

// Adds banks 12 and 13, each with its own pole table, and doubles that record the motion and
// turning calls. Both banks count as loaded, so a door entry can look up the shadow pole on either
// side.
class AiShadowEntry : public AiPlacement {
 protected:
  void SetUp() override {
    AiPlacement::SetUp();
    for (int32_t bank : {kFrom, kEnter}) {
      // Bank 12 gets its table at 0x00500000 and bank 13 at 0x00510000. In each, the pole table
      // lies 0x400 further on and the records 0x1000 further on; the helpers below rely on the
      // same layout.
      const GuestAddr table = 0x00500000 + 0x10000 * static_cast<uint32_t>(bank - kFrom);
      All_table_TBL.set(static_cast<uint32_t>(bank), table);
      mem_write32(table + bank_table::kPoles, table + 0x400);
      mem_write32(table + 0x400 + pole_table::kPoles, table + 0x1000);
      mem_write32(bank_info::row(static_cast<uint32_t>(bank)) + bank_info::kState, 1);
    }
    // In the entered bank: pole 0 an ordinary pole, 1 the shadow pole of polygon 6 paired
    // with the scene-end pole 2. In the bank it comes from: the shadow pole 1 in group 21.
    poles(kEnter, {{{9, 9, 9, 1}, 0, -1, 0, 0, 0xFF},
                   {{10, 0, 20, 1}, kShadowKey, 2, 8, pole::kSceneLink, kShadow},
                   {{40, 0, 60, 1}, kNextKey, -1, 9, pole::kSceneEnd, 0xFF}});
    poles(kFrom, {{{0, 0, 0, 1}, 0, -1, 0, pole::kSceneLink, 3},
                  {{0, 0, 0, 1}, 0, -1, 21, pole::kSceneLink, kShadow}});
    // An unknown key answers -1, which the pole lookup masks to 255, the value the entry treats as
    // a scene that is not loaded.
    doubles_.stub("ssAI_GetScnBankID", [](Ctx* c, test::RecordedCall&) {
      c->set_v0(c->a0() == kNextKey ? kNext : 0xFFFFFFFFu);
    });
    doubles_.stub("asCharacterMortionChangeRequest", 0);
    doubles_.stub("asChangeMortionInfo_NextMortion", 0);
    // The direction vector lives in a stack frame that is released when the entry returns, so its
    // four words are copied while the call is running.
    doubles_.stub("ssAI_CompCharaDir", [](Ctx* c, test::RecordedCall& r) {
      for (uint32_t i = 0; i < 4; ++i) r.extra.push_back(mem_read32(c->a1() + 4 * i));
    });
    // Three different numbers, and 80 for the caller's motion, let the recorded calls show which
    // field supplied each step of the chain.
    mem_write16(kBrainAt + brain::kPullOpenMotion, 70);
    mem_write16(kBrainAt + brain::kPushOpenMotion, 71);
    mem_write16(kBrainAt + brain::kDoorPassMotion, 72);
    mem_write8(kBrainAt + brain::kSubState, 0);
  }
  // Replaces the bank's pole list; a pole's id is its index in the list. The record address is
  // read from the table, so the table must be set up first.
  void poles(int32_t bank, const std::vector<Pole>& list) {
    const GuestAddr table = 0x00500000 + 0x10000 * static_cast<uint32_t>(bank - kFrom) + 0x400;
    mem_write32(table + pole_table::kPoleCount, static_cast<uint32_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
      const GuestAddr p = mem_read32(table + pole_table::kPoles) + pole::kBytes * static_cast<uint32_t>(i);
      put_vec(p + pole::kWorldA, list[i].a);
      mem_write32(p + pole::kLinkRoomKey, list[i].key);
      mem_write16(p + pole::kPairId, static_cast<uint16_t>(list[i].pair));
      mem_write16(p + pole::kGroupId, static_cast<uint16_t>(list[i].group));
      mem_write8(p + pole::kFlags, list[i].flags);
      mem_write8(p + pole::kDoorOrShadow, list[i].door);
    }
  }
  // Overwrites the whole flag byte of pole 1 in the entered bank. The caller has to include the
  // scene-link flag, or the lookup by shadow number no longer finds the pole.
  void shadow_flags(uint8_t flags) {
    const GuestAddr p = mem_read32(0x00510400 + pole_table::kPoles) + pole::kBytes;
    mem_write8(p + pole::kFlags, flags);
  }
  // Clears the recorded calls but keeps the stubs, so a test can enter several times. The stack
  // pointer check covers early failures too: every way out must give the frame back.
  uint32_t enter(uint32_t n = kShadow, uint32_t motion = 80) {
    doubles_.clear_calls();
    call_game_args(&ctx, ssAI_LetMonsterInFromShadow, c_, kFrom, kEnter, n, motion);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  // Turns the motion calls into text in call order, so one comparison checks order, arguments and
  // count. The last argument is made signed so that -1 prints as -1.
  std::vector<std::string> motion_calls() const {
    std::vector<std::string> out;
    for (const auto& r : doubles_.calls()) {
      if (r.name == "asCharacterMortionChangeRequest")
        out.push_back("request " + std::to_string(r.a[0]) + " " + std::to_string(r.a[1]) + " " + std::to_string(r.a[2]));
      if (r.name == "asChangeMortionInfo_NextMortion")
        out.push_back("next " + std::to_string(r.a[0]) + " " + std::to_string(r.a[1]) + " " + std::to_string(r.a[2]) + " " +
                      std::to_string(static_cast<int32_t>(r.a[3])));
    }
    return out;
  }
  // Sets event 506 for an open door and clears it for a closed one, hence the negation.
  void door_closed(bool closed) { event(500 + kShadow, !closed); }
  test::GameDoubles doubles_;
};

// Without a door, group 8 comes from the shadow pole but the room key from its scene-end partner,
// and the bank written is the entered one.
TEST_F(AiShadowEntry, WithoutTheDoorFlagTheMonsterMovesIntoTheEnteredBank) {
  EXPECT_EQ(enter(), 0u);
  EXPECT_EQ(get_vec(c_ + kPos), (V4{10, 0, 20, 1}));
  EXPECT_EQ(mem_read16(c_ + kGroupNo), 8u);           // the shadow pole's group
  EXPECT_EQ(mem_read16(c_ + kSceneNo), static_cast<uint32_t>(kEnter));
  EXPECT_EQ(mem_read64(c_ + kRoomKey), kNextKey);      // the key of the paired pole
  EXPECT_EQ(mem_read64(c_ + kPrevRoomKey), kOldKey);
  const GuestAddr b = kBrainAt;
  EXPECT_EQ(mem_read16(b + brain::kGlinkPole), 2u);
  EXPECT_EQ(mem_read16(b + brain::kTargetPole), 2u);
  EXPECT_EQ(get_vec(b + brain::kNextPoint), (V4{40, 0, 60, 1}));
  EXPECT_EQ(get_vec(b + brain::kLinkExitPoint), (V4{40, 0, 60, 1}));
  EXPECT_EQ(mem_read8(b + brain::kNextSceneBank), static_cast<uint32_t>(kNext));
  EXPECT_EQ(mem_read32(b + brain::kNextRoomHash), kNextKey);
  EXPECT_EQ(mem_read8(b + brain::kSubState), 2u);
  EXPECT_TRUE(motion_calls().empty());  // no door
  // The turn: from (10, 0, 20) to (40, 0, 60) is (30, 0, 40) x 0.02, w the difference 0.
  const auto turn = doubles_.calls_of("ssAI_CompCharaDir");
  ASSERT_EQ(turn.size(), 1u);
  EXPECT_EQ(turn[0].a[0], c_);
  EXPECT_EQ(turn[0].a[2], 0x10000u);
  EXPECT_EQ(turn[0].a[3], 1u);
  // The comparison is exact, so the expected values repeat the multiplication by 1/50 instead of
  // using 0.6 and 0.8, which could differ in the last bit.
  const float want[4] = {30.0f * (1.0f / 50.0f), 0.0f, 40.0f * (1.0f / 50.0f), 0.0f};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(bits_float(static_cast<uint32_t>(turn[0].extra[i])), want[i]) << i;
}

// When the pole's key equals the monster's full 64-bit key, the entry hands key 0 to the
// placement. Position and group still change, while scene number and previous key do not.
TEST_F(AiShadowEntry, AKeyOfTheMonstersOwnRoomKeepsItsRoom) {
  mem_write64(c_ + kRoomKey, kNextKey);
  EXPECT_EQ(enter(), 0u);
  EXPECT_EQ(mem_read16(c_ + kSceneNo), 3u);  // the placement got key 0
  EXPECT_EQ(mem_read64(c_ + kPrevRoomKey), 0x99u);
  EXPECT_EQ(mem_read16(c_ + kGroupNo), 8u);
  EXPECT_EQ(get_vec(c_ + kPos), (V4{10, 0, 20, 1}));
}

// A door entry places the monster at the entered bank's shadow pole but keeps it in bank 12. Its
// group is 21, from the matching shadow pole there, unless the own-group flag selects the entered
// bank's 8. Only a closed door starts the chain: opening motion, passing motion 72, then the
// caller's 80.
TEST_F(AiShadowEntry, ThroughADoorTheMonsterStaysInItsBankAndOpensAClosedDoor) {
  struct Case {
    const char* what;
    uint8_t flags;
    bool closed;
    uint32_t group;
    std::vector<std::string> motions;
  } cases[] = {
      {"open door", pole::kDoorEntry, false, 21, {}},
      {"closed, 0x80", pole::kDoorEntry | pole::kFlaggedOpening, true, 21,
       {"request 7 0 70", "next 7 70 72 -1", "next 7 72 80 -1"}},
      {"closed, without 0x80", pole::kDoorEntry, true, 21, {"request 7 0 71", "next 7 71 72 -1", "next 7 72 80 -1"}},
      {"own group", pole::kDoorEntry | pole::kOwnGroup, false, 8, {}},
  };
  for (const Case& k : cases) {
    shadow_flags(pole::kSceneLink | k.flags);
    door_closed(k.closed);
    // The previous case left the shadow pole's key here; without the reset the next placement
    // would get key 0 and skip the room writes being checked.
    mem_write64(c_ + kRoomKey, kOldKey);
    EXPECT_EQ(enter(), 0u) << k.what;
    EXPECT_EQ(motion_calls(), k.motions) << k.what;
    EXPECT_EQ(mem_read16(c_ + kGroupNo), k.group) << k.what;
    EXPECT_EQ(mem_read16(c_ + kSceneNo), static_cast<uint32_t>(kFrom)) << k.what;
    EXPECT_EQ(mem_read64(c_ + kRoomKey), kShadowKey) << k.what;  // the shadow pole's own key
    EXPECT_EQ(mem_read16(kBrainAt + brain::kGlinkPole), 2u) << k.what;
    EXPECT_EQ(mem_read8(kBrainAt + brain::kSubState), 2u) << k.what;
  }
}

// All lookups that can fail here come before the placement, so -1 leaves position, group and route
// untouched.
TEST_F(AiShadowEntry, FailuresBeforeThePlacementChangeNothing) {
  const GuestAddr shadow = mem_read32(0x00510400 + pole_table::kPoles) + pole::kBytes;
  const GuestAddr pair = shadow + pole::kBytes;
  const GuestAddr home = mem_read32(0x00500400 + pole_table::kPoles) + pole::kBytes;
  struct Case {
    const char* what;
    uint32_t n;
    uint8_t shadow_flags, pair_flags, home_door;
    int32_t from_state;
  } cases[] = {
      {"no shadow pole with the number", 5, pole::kSceneLink, pole::kSceneEnd, kShadow, 1},
      {"the pair is no scene-end pole", kShadow, pole::kSceneLink, pole::kSceneLink, kShadow, 1},
      {"door entry, the bank it comes from not loaded", kShadow, pole::kSceneLink | pole::kDoorEntry, pole::kSceneEnd,
       kShadow, 0},
      {"door entry, no shadow pole with the number in that bank", kShadow, pole::kSceneLink | pole::kDoorEntry,
       pole::kSceneEnd, 4, 1},
  };
  // All four settings are written for every case, so no fault set up for one case reaches the
  // next.
  for (const Case& k : cases) {
    mem_write8(shadow + pole::kFlags, k.shadow_flags);
    mem_write8(pair + pole::kFlags, k.pair_flags);
    mem_write8(home + pole::kDoorOrShadow, k.home_door);
    mem_write32(bank_info::row(kFrom) + bank_info::kState, static_cast<uint32_t>(k.from_state));
    EXPECT_EQ(enter(k.n), 0xFFFFFFFFu) << k.what;
    EXPECT_EQ(get_vec(c_ + kPos), (V4{0, 0, 0, 0})) << k.what;
    EXPECT_EQ(mem_read16(c_ + kGroupNo), 0x55u) << k.what;
    EXPECT_EQ(mem_read16(kBrainAt + brain::kGlinkPole), 0u) << k.what;
    EXPECT_TRUE(doubles_.calls_of("ssAI_CompCharaDir").empty()) << k.what;
  }
}

// A result of -1 does not mean the monster stayed where it was: nothing is rolled back once it is
// placed. The own-group flag matters in the first half, since bank 12 has no shadow pole 99 and
// the entry would otherwise fail before the placement.
TEST_F(AiShadowEntry, FailuresAfterThePlacementLeaveTheMonsterPlaced) {
  // A door number outside 0..98 (the shadow number 99) asks for no motion.
  poles(kEnter, {{{9, 9, 9, 1}, 0, -1, 0, 0, 0xFF},
                 {{10, 0, 20, 1}, kShadowKey, 2, 8, pole::kSceneLink | pole::kDoorEntry | pole::kOwnGroup, 99},
                 {{40, 0, 60, 1}, kNextKey, -1, 9, pole::kSceneEnd, 0xFF}});
  EXPECT_EQ(enter(99), 0xFFFFFFFFu);
  EXPECT_EQ(get_vec(c_ + kPos), (V4{10, 0, 20, 1}));
  EXPECT_TRUE(motion_calls().empty());
  EXPECT_EQ(mem_read16(kBrainAt + brain::kGlinkPole), 0u);

  // The scene the scene-end pole leads to is not loaded: the route fields up to its bank are
  // written, the room key and the turn are not.
  poles(kEnter, {{{9, 9, 9, 1}, 0, -1, 0, 0, 0xFF},
                 {{10, 0, 20, 1}, kShadowKey, 2, 8, pole::kSceneLink, kShadow},
                 {{40, 0, 60, 1}, 0x0555, -1, 9, pole::kSceneEnd, 0xFF}});
  // A marker value: the next room key is written only after the bank check, so it must still be
  // there after the failure.
  mem_write32(kBrainAt + brain::kNextRoomHash, 0xABCD);
  EXPECT_EQ(enter(), 0xFFFFFFFFu);
  EXPECT_EQ(mem_read16(kBrainAt + brain::kGlinkPole), 2u);
  EXPECT_EQ(mem_read16(kBrainAt + brain::kTargetPole), 2u);
  EXPECT_EQ(get_vec(kBrainAt + brain::kNextPoint), (V4{40, 0, 60, 1}));
  EXPECT_EQ(get_vec(kBrainAt + brain::kLinkExitPoint), (V4{40, 0, 60, 1}));
  EXPECT_EQ(mem_read8(kBrainAt + brain::kNextSceneBank), 255u);
  EXPECT_EQ(mem_read32(kBrainAt + brain::kNextRoomHash), 0xABCDu);
  EXPECT_EQ(mem_read8(kBrainAt + brain::kSubState), 0u);
  EXPECT_TRUE(doubles_.calls_of("ssAI_CompCharaDir").empty());
}

// With both poles at (40, 0, 60) the difference is zero. The reciprocal root of 0 must come out
// finite, because infinity times 0 would give NaN; the entry still succeeds.
TEST_F(AiShadowEntry, OnTheSceneEndPoleItselfTheDirectionIsTheZeroVector) {
  poles(kEnter, {{{9, 9, 9, 1}, 0, -1, 0, 0, 0xFF},
                 {{40, 0, 60, 1}, kShadowKey, 2, 8, pole::kSceneLink, kShadow},
                 {{40, 0, 60, 1}, kNextKey, -1, 9, pole::kSceneEnd, 0xFF}});
  EXPECT_EQ(enter(), 0u);
  const auto turn = doubles_.calls_of("ssAI_CompCharaDir");
  ASSERT_EQ(turn.size(), 1u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(turn[0].extra[i], 0u) << i;  // +0.0, no NaN
}

// The brain check precedes the pole lookups as well, so no double is called at all.
TEST_F(AiShadowEntry, AMonsterWithoutABrainRecordDoesNotEnter) {
  mem_write32(c_ + kBrain, 0);
  EXPECT_EQ(enter(), 0xFFFFFFFFu);
  EXPECT_TRUE(doubles_.calls().empty());
  EXPECT_EQ(get_vec(c_ + kPos), (V4{0, 0, 0, 0}));
}

}  // namespace
}  // namespace gm3::game
