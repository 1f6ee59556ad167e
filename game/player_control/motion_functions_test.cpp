/*
 * Runs the motion function operation on character records built in guest memory and checks the
 * calls it makes and the memory it leaves. A test usually describes a motion with fields(), puts a
 * record into it with playing(), and lets one frame pass with run(). The game functions reached
 * from there are mostly doubles, which record their arguments and answer from members of the
 * fixture. run() forgets the recorded calls but not the guest memory, so flags, events, counters
 * and table words carry over from one frame or case to the next unless the test resets them.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "game/animation/animation.h"
#include "game/camera/cam_globals.h"
#include "game/camera/cam_record.h"
#include "game/functions.h"
#include "game/main/main_loop.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/monster_brains/moth.h"
#include "game/player_control/motion_functions.h"
#include "game/player_control/posture.h"
#include "runtime/core/dispatcher.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/global_events.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace player;
using Ints = std::vector<int32_t>;

// Entries are 48 bytes, so motion 232, the highest one described here, ends 11,184 bytes in, well
// short of the parts table 0x8000 bytes further on.
constexpr GuestAddr kTable = 0x01960000;   // every record's MortionInfo table
constexpr GuestAddr kParts = 0x01968000;   // bank 7: the characters' shape bank
constexpr GuestAddr kRoomParts = 0x01970000;  // bank 20: the player's room
constexpr GuestAddr kHolderParts = 0x01978000;  // bank 9: the holders' shape bank
constexpr GuestAddr kBoss = 0x01980000;
constexpr int16_t kBank = 7, kRoom = 20, kHolderBank = 9;
constexpr uint64_t kScenePartKey = 0x0001D3ACFE1972CBull;
constexpr uint64_t kHoldPartKey = 0x70E586BD2A900B2Bull;

// The action addresses of the four game switches.
constexpr GuestAddr kKindTable = 0x019373B0, kPostureTable = 0x01937340, kPanicPostureTable = 0x019372D0,
                    kPanicKindTable = 0x01937290;
constexpr GuestAddr kSetNoCollision = 0x018F56C0, kCameraStock = 0x018F56D4, kClearNoCollision = 0x018F56F0;
// Being declared in the unnamed namespace, these hide the header's constants of the same names
// that the using-directive brings in. The expected addresses are thus spelled out separately, and
// a change in the header alone makes the tests disagree.
constexpr GuestAddr kPostureUntouchable = 0x018F5750, kPostureNothing = 0x018F5760;
constexpr GuestAddr kPanicReset = 0x018F63D8, kPanicUpdate = 0x018F6418, kPanicHandled = 0x018F649C,
                    kPanicNotHandled = 0x018F64A8;
constexpr GuestAddr kKindReset = 0x018F64D8, kKindUpdate = 0x018F6514, kKindNothing = 0x018F6568;
// A word that names none of the actions: the entry of asDualShockVibrationOff.
constexpr GuestAddr kStrayWord = 0x018F3FA0;

constexpr uint32_t kNoCollision = 1u << 27, kUntouchable = 1u << 28;

// Members left out of a designated initialiser are 0, which selects word 1 of the kind and posture
// tables and starts neither the attack window nor the untouchable window.
struct Fields {
  int8_t posture = 0, sub_kind = 0, kind = 0, func_kind = 0, event_kind = 0;
  int32_t start = 0, end = 0;
  uint32_t bits = 0;
  int16_t value = 0;
};

// The members at the end are the doubles' answers and records. Stubs capture the fixture and read
// them at the time of the call, so a test can change an answer between two frames without stubbing
// again.
class MotionFunctionsTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fill_exact_sincos_table();
    test::set_exact_quarter_turns();
    test::fill_exact_acos_table();
    // Every slot gets a known action before a test starts, so a motion that is not about the
    // switches never reaches the indirect call. Tests that change a slot inside a loop put this
    // default back.
    for (uint32_t i = 0; i < 20; ++i) mem_write32(kKindTable + 4 * i, kClearNoCollision);
    for (uint32_t i = 0; i < 27; ++i) mem_write32(kPostureTable + 4 * i, kPostureNothing);
    // "Not handled" lets the panic posture switch go on to the panic kind switch, whose default
    // then does nothing.
    for (uint32_t i = 0; i < 28; ++i) mem_write32(kPanicPostureTable + 4 * i, kPanicNotHandled);
    for (uint32_t i = 0; i < 16; ++i) mem_write32(kPanicKindTable + 4 * i, kKindNothing);
    // The player, an owner of event 88, a character without an event, and an owner of event 96.
    for (uint32_t n : {0u, 3u, 7u, 33u}) character_at(n);
    // Health and the absence of a scripted motion are needed by many of the player's rules; tests
    // for the dead or scripted player override them.
    mem_write32(character::record(0) + chr::kHp, 100);
    mem_write32(character::record(0) + chr::kScriptMotion, static_cast<uint32_t>(-1));
    pModelPartsHeader.set(kBank, kParts);
    // Parts 0 to 3 exist, so 4 is the first number outside the table.
    mem_write16(kParts + model_parts::kPartCount, 4);
    // The attack window looks back by this much to find its first frame: position 10 is compared
    // with 5.
    gGlobalNextTicksInterval = 5;
    Player_BankID = 0;

    doubles_.stub("asCharacterMortionChangeRequest", [this](Ctx* c, test::RecordedCall&) {
      // The third argument is the requested motion, and most tests of the player's rules compare
      // just this list.
      requests_.push_back(c->s32(kA2));
      c->set_v0(0);
    });
    doubles_.stub("asMaribelLockedByAnything", [this](Ctx* c, test::RecordedCall&) {
      // Argument 1 is the query and gets the test's lock value. Any other argument, such as the
      // release with 2, answers 0.
      c->set_v0(c->a0() == 1 ? lock_ : 0);
    });
    doubles_.stub("asPanicStatusCheck", [this](Ctx* c, test::RecordedCall&) { c->set_v0(history_); });
    doubles_.stub("rndf", [this](Ctx* c, test::RecordedCall&) {
      // Draws are handed out in order and used up; once the list is empty each further draw is 0.
      c->set_f(0, draws_.empty() ? 0.0f : draws_.front());
      if (!draws_.empty()) draws_.erase(draws_.begin());
    });
    doubles_.stub("ssHit_GetMaxIDFromAtkID", [this](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(part_)); });
    for (const char* name : {"asRapidLeverChangeOperate", "asPanicEventOperation", "asCatWalkEventOperation",
                             "asDualShockVibrationOff", "asDualShockVibrationOn_Light", "PlayerDamage", "SSPlaySE",
                             "ssHitAddAttackRequest"}) {
      doubles_.stub(name);
    }
  }

  // All records share one motion table, so fields() describes a motion for every character at
  // once. Current and previous motion start as -1, and the room as -1 as well.
  static GuestAddr character_at(uint32_t n) {
    const GuestAddr r = character::record(n);
    mem_write8(r + chr::kSlotNo, static_cast<uint8_t>(n));
    mem_write16(r + chr::kShapeBank, static_cast<uint16_t>(kBank));
    mem_write16(r + chr::kSceneNo, 0xFFFF);
    mem_write32(r + chr::kMotionInfo, kTable);
    mem_write16(r + chr::kCurrentMotion, 0xFFFF);
    mem_write16(r + chr::kPrevMotion, 0xFFFF);
    return r;
  }
  static void fields(int m, const Fields& f) {
    // Motion 40, for example, lies at 0x01960000 + 1920 = 0x01960780. All fields of the struct are
    // overwritten, but others in the entry, such as the loop blend, keep their value and are set
    // by the tests themselves.
    const GuestAddr e = kTable + 48 * static_cast<uint32_t>(m);
    mem_write8(e + mi::kPosture, static_cast<uint8_t>(f.posture));
    mem_write8(e + mi::kSubKind, static_cast<uint8_t>(f.sub_kind));
    mem_write8(e + mi::kKind, static_cast<uint8_t>(f.kind));
    mem_write8(e + mi::kFuncKind, static_cast<uint8_t>(f.func_kind));
    mem_write8(e + mi::kEventKind, static_cast<uint8_t>(f.event_kind));
    mem_write32(e + mi::kFuncStart, static_cast<uint32_t>(f.start));
    mem_write32(e + mi::kFuncEnd, static_cast<uint32_t>(f.end));
    mem_write32(e + mi::kAttackBits, f.bits);
    mem_write16(e + mi::kAttackValue, static_cast<uint16_t>(f.value));
  }
  // Record n plays motion m (after motion p) at the frame.
  static void playing(uint32_t n, int m, int32_t frame = 0, int p = -1) {
    const GuestAddr r = character::record(n);
    // Only track 0 is written. A motion of -1 is stored as 0xFFFF and read back with its sign as
    // "no motion".
    mem_write16(r + chr::kCurrentMotion, static_cast<uint16_t>(m));
    mem_write16(r + chr::kPrevMotion, static_cast<uint16_t>(p));
    mem_write32(r + chr::kPlayPos, static_cast<uint32_t>(frame));
  }
  static void events(std::initializer_list<int> on) { test::only_global_events(on); }
  static bool event(int n) { return test::global_event_set(n); }
  static uint32_t flags(uint32_t n) { return mem_read32(character::record(n) + chr::kCharFlags); }
  void run(uint32_t n) {
    // Clearing first makes every count and list below cover exactly one frame.
    requests_.clear();
    doubles_.clear_calls();
    ctx.set_a0(character::record(n));
    call_game(&ctx, asCharacterMortionFunctionOperation);
  }
  // The recorded attack requests as (attack number, room bank) pairs, with their other words checked.
  std::vector<std::pair<int, int>> attacks(uint32_t n, int m, int16_t value) const {
    // The eight arguments are spread over a[0] to a[3] and t[0] to t[3]: character, attack number,
    // 0, value, then -1, 1, motion and room. The order of the pairs is the order of the calls.
    std::vector<std::pair<int, int>> got;
    for (const auto& call : doubles_.calls_of("ssHitAddAttackRequest")) {
      EXPECT_EQ(call.a[0], n);
      EXPECT_EQ(call.a[2], 0u);
      EXPECT_EQ(static_cast<int32_t>(call.a[3]), value);
      EXPECT_EQ(static_cast<int32_t>(call.t[0]), -1);
      EXPECT_EQ(call.t[1], 1u);
      EXPECT_EQ(static_cast<int32_t>(call.t[2]), m);
      got.emplace_back(static_cast<int>(call.a[1]), static_cast<int32_t>(call.t[3]));
    }
    return got;
  }
  size_t calls(const char* name) const { return doubles_.calls_of(name).size(); }

  test::GameDoubles doubles_;
  Ints requests_;
  // Low byte: the kind of hold (1 catch, 2, 3 pin). Next byte: the holder (0 none, 1 monster, 2
  // boss); 0x0103 is a monster's pin.
  uint32_t lock_ = 0;
  // The tests use 1 for a panic's first frame, 3 for a panic that goes on and 2 for the frame
  // after it.
  uint32_t history_ = 0;
  std::vector<float> draws_;
  // Within the four parts of the shape bank, so the first frame of an attack has something to
  // copy.
  int32_t part_ = 2;
};

// ---- Motion function operation --------------------------------------------------------------

TEST_F(MotionFunctionsTest, AttackWindowQueuesRequestsInItsFramesAndPlacesThePartsOnItsFirst) {
  // The negative value shows that the 16-bit field keeps its sign on the way to the request.
  fields(40, {.func_kind = 10, .start = 10, .end = 20, .bits = 1, .value = -3});
  mem_write16(character::record(3) + chr::kSceneNo, 12);
  const GuestAddr part = model_parts::record(kParts, 2);
  struct Case {
    int32_t frame;
    bool queued, copied;
  };
  // With the interval of 5, position 10 looks back to 5, outside the window, and copies. Positions
  // 15 and 20 look back to 10 and 15 and only queue. 9 and 21 lie just outside the inclusive ends.
  const Case cases[] = {{9, false, false}, {10, true, true}, {15, true, false}, {20, true, false}, {21, false, false}};
  for (const Case& k : cases) {
    // The frame number serves as the x position and the second position is zeroed, so a copy shows
    // as that very number and a missing copy as 0.
    mh::store_vec(part + model_part::kWorldPos, {static_cast<float>(k.frame), 2, 3, 1});
    mh::store_vec(part + model_part::kPrevWorldPos, {0, 0, 0, 0});
    playing(3, 40, k.frame);
    run(3);
    EXPECT_EQ(attacks(3, 40, -3), (k.queued ? std::vector<std::pair<int, int>>{{0, 12}} : std::vector<std::pair<int, int>>{}))
        << k.frame;
    EXPECT_EQ(mem_read_f32(part + model_part::kPrevWorldPos), k.copied ? static_cast<float>(k.frame) : 0.0f) << k.frame;
  }
}

TEST_F(MotionFunctionsTest, AttackWindowTakesEveryBitAndTheMothsBankAndItsFourSkips) {
  // Bits 0 and 31 are the two ends of the 32-bit loop, and they give two requests for each bank.
  fields(81, {.func_kind = 10, .start = 0, .end = 30, .bits = 0x80000001u, .value = 7});
  mem_write16(character::record(3) + chr::kSceneNo, 12);
  mem_write16(character::record(0) + chr::kSceneNo, 12);
  using Pairs = std::vector<std::pair<int, int>>;
  struct Case {
    uint32_t n;
    uint8_t moth_bank;
    int32_t water;
    uint32_t landed;
    Pairs want;
  };
  // A moth bank of 9 doubles the requests, each attack first for room 12 and then for bank 9. The
  // skips are checked on the same motion, so nothing but the landed word or the water count can
  // explain an empty list.
  const Case cases[] = {
      {3, 0, 0, 0, {{0, 12}, {31, 12}}},
      {3, 9, 0, 0, {{0, 12}, {0, 9}, {31, 12}, {31, 9}}},
      {3, 0, 0, 1, {}},             // the attack has landed
      {0, 0, 0, 0, {}},             // the player's motion 81 needs the magic water
      {0, 0, 1, 0, {{0, 12}, {31, 12}}},
  };
  for (const Case& k : cases) {
    mem_write8(kMothInfo + moth_info::kBank, k.moth_bank);
    MagicWaterCount = k.water;
    mem_write32(character::record(k.n) + chr::kAttackLanded, k.landed);
    playing(k.n, 81, 10);
    run(k.n);
    EXPECT_EQ(attacks(k.n, 81, 7), k.want) << k.n << " " << int{k.moth_bank};
  }
  // A volume the hit data does not know (-1) or a part past the table: no copy, no fault.
  MagicWaterCount = 1;
  // The third case left this word at 1 for record 3, which would suppress every request below.
  mem_write32(character::record(3) + chr::kAttackLanded, 0);
  for (int32_t bad : {-1, 4}) {
    part_ = bad;
    // Position 0 looks back to -5, so this is a first frame and the bad part number does reach the
    // copy. Both requests must still be queued.
    playing(3, 81, 0);
    run(3);
    EXPECT_EQ(calls("ssHitAddAttackRequest"), 2u);
  }
}

TEST_F(MotionFunctionsTest, KindAndPostureSwitchesFollowTheGameTables) {
  const GuestAddr cam = Cam.addr(cam_record::kSceneCamera);
  // The stock reads only 16 bits: 7 is expected, and the 5 in the upper half must not appear in
  // it.
  mem_write32(cam + cam_record::kBank, 0x00050007u);
  mem_write16(cam + cam_record::kCameraNo, 12);
  struct Case {
    const char* what;
    uint32_t n;
    int m;
    int8_t kind, posture;
    GuestAddr kind_word, posture_word;  // written at the slots the motion selects
    uint32_t flags, want;
  };
  // Kind 2 selects word 3, kind 19 would need word 20 and posture 26 word 27, one past the end of
  // each table. In the "kept" row the collision bit stays but the untouchable bit still goes, as
  // it is cleared in every call. The "clear" row's spare bit 1 shows that other flags survive.
  const Case cases[] = {
      {"set", 3, 5, 2, 0, kSetNoCollision, 0, 0, kNoCollision},
      {"clear", 3, 5, 2, 0, kClearNoCollision, 0, kNoCollision | 1, 1},
      {"stock, then clear", 3, 5, 2, 0, kCameraStock, 0, kNoCollision, 0},
      {"outside the table: kept", 3, 5, 19, 0, 0, 0, kNoCollision | kUntouchable, kNoCollision},
      {"no motion: word 4", 3, -1, 0, 0, kSetNoCollision, 0, 0, kNoCollision},
      {"the player's posture", 0, 5, 2, 6, kClearNoCollision, kPostureUntouchable, 0, kUntouchable},
      {"the player without motion: posture word 0", 0, -1, 0, 0, kClearNoCollision, kPostureUntouchable, 0,
       kUntouchable},
      {"others have no posture switch", 3, 5, 2, 6, kClearNoCollision, kPostureUntouchable, 0, 0},
      {"posture outside the table", 0, 5, 2, 26, kClearNoCollision, 0, kUntouchable, 0},
  };
  for (const Case& k : cases) {
    fields(5, {.posture = k.posture, .kind = k.kind});
    // Repeats what the operation assumes without a motion: kind 3 and posture -1, hence kind word
    // 4 and posture word 0.
    const int8_t kind = k.m < 0 ? 3 : k.kind, posture = k.m < 0 ? -1 : k.posture;
    // A kind past the table has no slot, and writing one would hit memory behind it. For the
    // posture a word of 0 in the case plays the same part.
    if (kind + 1 < 20) mem_write32(kKindTable + 4 * static_cast<uint32_t>(kind + 1), k.kind_word);
    if (k.posture_word != 0) mem_write32(kPostureTable + 4 * static_cast<uint32_t>(posture + 1), k.posture_word);
    // Starting values that the stock would change, so an untouched camera can be told from a
    // stocked one.
    iCamChangeFlag = 1;
    iCameraBank_Stock = -1;
    mem_write32(character::record(k.n) + chr::kCharFlags, k.flags);
    playing(k.n, k.m);
    run(k.n);
    EXPECT_EQ(flags(k.n), k.want) << k.what;
    const bool stocked = k.kind_word == kCameraStock;
    EXPECT_EQ(iCamChangeFlag.get(), stocked ? 0 : 1) << k.what;
    EXPECT_EQ(iCameraBank_Stock.get(), stocked ? 7 : -1) << k.what;
    if (stocked) {
      EXPECT_EQ(iCameraID_Stock.get(), 12);
    }
    // The next case may select another slot and must find the defaults here.
    if (kind + 1 < 20) mem_write32(kKindTable + 4 * static_cast<uint32_t>(kind + 1), kClearNoCollision);
    if (k.posture_word != 0) mem_write32(kPostureTable + 4 * static_cast<uint32_t>(posture + 1), kPostureNothing);
  }
  // A word that names none of the actions goes to the indirect call.
  fields(5, {.kind = 2});
  // Byte 12 is word 3, the one kind 2 selects. The stray word is the entry of a stubbed function,
  // so the indirect call shows up as a recorded call.
  mem_write32(kKindTable + 12, kStrayWord);
  playing(3, 5);
  run(3);
  EXPECT_EQ(calls("asDualShockVibrationOff"), 1u);
}

TEST_F(MotionFunctionsTest, UntouchableWindowFootBitsAndEventFlags) {
  struct Case {
    const char* what;
    uint32_t n;
    int m;
    int32_t frame, variable83;
    bool untouchable;
  };
  // Only the player in motions 53 to 56 is held to variable 83: motion 57 and character 3 pass
  // with the value 3 that stops the player's 54. Frames 3 and 9 lie one outside the window of 4 to
  // 8.
  const Case cases[] = {
      {"player's 54 with variable 83 = 3", 0, 54, 5, 3, false},
      {"player's 54 with variable 83 = 2", 0, 54, 5, 2, true},
      {"player's 54 with variable 83 = -1", 0, 54, 5, -1, false},
      {"player's 57", 0, 57, 5, 3, true},
      {"another character's 54", 3, 54, 5, 3, true},
      {"before the window", 3, 54, 3, 0, false},
      {"after the window", 3, 54, 9, 0, false},
  };
  for (const Case& k : cases) {
    fields(k.m, {.func_kind = 4, .start = 4, .end = 8});
    GlobalVariable.set(83, k.variable83);
    // The bit is on beforehand, so a false result proves that the call cleared it and not merely
    // that it was never set.
    mem_write32(character::record(k.n) + chr::kCharFlags, kUntouchable);
    playing(k.n, k.m, k.frame);
    run(k.n);
    EXPECT_EQ((flags(k.n) & kUntouchable) != 0, k.untouchable) << k.what;
  }

  // Posture 15 ORs in the foot bits, every other posture clears the byte.
  const GuestAddr r = character::record(3);
  for (int8_t posture : {15, 14}) {
    fields(6, {.posture = posture});
    // 0x84 has neither foot bit: posture 15 gives 0x84 | 3 = 0x87, while posture 14 wipes the high
    // bits too.
    mem_write8(r + chr::kFootBits, 0x84);
    playing(3, 6);
    run(3);
    EXPECT_EQ(mem_read8(r + chr::kFootBits), posture == 15 ? 0x87 : 0x00);
  }

  // The motion event flags of characters 1-6 and 29-33, written in every call.
  fields(6, {.event_kind = 4});
  fields(8, {.event_kind = 3});
  events({});
  // Characters 3 and 33 raise 88 and 96; character 7 plays the same motion and must raise nothing,
  // which the loop over 86 to 96 confirms.
  for (uint32_t n : {3u, 33u, 7u}) {
    playing(n, 6);
    run(n);
  }
  EXPECT_TRUE(event(88));
  EXPECT_TRUE(event(96));
  for (int e = 86; e <= 96; ++e) EXPECT_EQ(event(e), e == 88 || e == 96) << e;
  // Event kind 3 is not the flag kind, so the owner's event from the earlier frame is removed.
  playing(3, 8);
  run(3);
  EXPECT_FALSE(event(88));

  // No motion table: nothing at all.
  mem_write32(r + chr::kMotionInfo, 0);
  // Both bits and the foot byte are set beforehand because an ordinary call would clear them;
  // finding them unchanged shows that the call returned before its first write.
  mem_write32(r + chr::kCharFlags, kUntouchable | kNoCollision);
  mem_write8(r + chr::kFootBits, 0x84);
  playing(3, 6);
  run(3);
  EXPECT_EQ(flags(3), kUntouchable | kNoCollision);
  EXPECT_EQ(mem_read8(r + chr::kFootBits), 0x84);
  EXPECT_TRUE(doubles_.calls().empty());
}

// ---- The player's motion rules --------------------------------------------------------------

TEST_F(MotionFunctionsTest, FrameRulesFollowTheMotion) {
  const GuestAddr c = character::record(0);
  // The fall.
  fields(1, {});
  // The limit itself does not count as a fall. Floats near 30,000 are about 0.002 apart, so the
  // second value is distinct and truly lower.
  for (float y : {-30000.0f, -30000.01f}) {
    mem_write_f32(c + chr::kPos + 4, y);
    playing(0, 1);
    run(0);
    EXPECT_EQ(requests_, (y < -30000.0f ? Ints{102} : Ints{}));
    EXPECT_EQ(calls("PlayerDamage"), y < -30000.0f ? 1u : 0u);
  }
  // Without this the fall would ask for motion 102 again in each frame that follows.
  mem_write_f32(c + chr::kPos + 4, 0.0f);

  // A forced stand-up ends in the frame after event 176 went away.
  events({176});
  // This frame has the event on and asks for nothing; it is needed so that the next one sees the
  // event go away.
  run(0);
  EXPECT_EQ(requests_, Ints{});
  events({});
  run(0);
  EXPECT_EQ(requests_, Ints{0});
  ASSERT_EQ(calls("asRapidLeverChangeOperate"), 2u);  // the end of the stand-up's, then rule 15's
  // The change is acted on once: a second frame without the event asks for nothing.
  run(0);
  EXPECT_EQ(requests_, Ints{});

  // The pad-move step.
  struct Step {
    int8_t func_kind;
    int m;
    uint16_t want;
  };
  // The turn speed depends on the function kind, and the motion number counts too: kind 3 gives
  // 256 in motion 146 but 128 in motion 145.
  for (const Step& s : {Step{3, 145, 128}, Step{3, 146, 256}, Step{15, 193, 128}, Step{1, 146, 1536},
                        Step{16, 146, 2048}, Step{12, 146, 16384}}) {
    fields(s.m, {.func_kind = s.func_kind});
    playing(0, s.m);
    run(0);
    EXPECT_EQ(mem_read16(c + chr::kTurnSpeed), s.want) << int{s.func_kind} << " " << s.m;
  }
}

TEST_F(MotionFunctionsTest, ScenePartAndTheEventsOfTheMotion) {
  const GuestAddr c = character::record(0);
  mem_write16(c + chr::kSceneNo, kRoom);
  pModelPartsHeader.set(kRoom, kRoomParts);
  mem_write16(kRoomParts + model_parts::kPartCount, 3);
  const GuestAddr part = model_parts::record(kRoomParts, 2);
  // The rules look the part up by this key, so it is placed on the last of the room's three parts.
  mem_write64(part + model_part::kNameKey, kScenePartKey);
  struct Case {
    const char* what;
    Fields f;
    std::initializer_list<int> on;
    bool part_on;
    Ints set;  // of 75, 76, 77, 85, 135, 138
  };
  // Sub-kinds 3 and 1 swap events 75 and 76, and an attack ends both. With event 135 on, function
  // kind 3 leaves 138 set as well, while event 154 in addition leaves neither. Event 85 is the
  // player's motion event; the owners' table starts at 86.
  const Case cases[] = {
      {"sub-kind 3", {.sub_kind = 3}, {75}, true, {76}},
      {"sub-kind 1", {.sub_kind = 1}, {76}, true, {75}},
      {"attack", {.func_kind = 10}, {75, 76}, false, {}},
      {"untouchable window", {.func_kind = 4}, {}, true, {76}},
      {"function 12", {.func_kind = 12}, {}, false, {77}},
      {"function 17", {.func_kind = 17}, {}, false, {138}},
      {"function 3 in a boss catch", {.func_kind = 3}, {135}, false, {135, 138}},
      {"a boss fight ends the boss catch", {.func_kind = 3}, {135, 154}, false, {}},
      {"the motion event", {.event_kind = 4}, {}, false, {85}},
  };
  for (const Case& k : cases) {
    fields(9, k.f);
    // Sets exactly the listed events, so results of the previous case cannot pass for this one's.
    events(k.on);
    mem_write32(part + model_part::kFlags, k.part_on ? 0x10 : 0x11);
    playing(0, 9);
    run(0);
    EXPECT_EQ((mem_read32(part + model_part::kFlags) & 1) == 0, k.part_on) << k.what;
    // Bit 0 is the rule's; the 0x10 beside it has to survive.
    EXPECT_EQ(mem_read32(part + model_part::kFlags) & ~1u, 0x10u) << k.what;
    Ints set;
    for (int e : {75, 76, 77, 85, 135, 138}) {
      if (event(e)) set.push_back(e);
    }
    EXPECT_EQ(set, k.set) << k.what;
  }
  // A room bank outside the bank table leaves the part alone; the events are written all the same.
  mem_write16(c + chr::kSceneNo, 86);
  fields(9, {.sub_kind = 1});
  events({});
  mem_write32(part + model_part::kFlags, 1);
  run(0);
  EXPECT_EQ(mem_read32(part + model_part::kFlags), 1u);
  EXPECT_TRUE(event(75));
}

TEST_F(MotionFunctionsTest, MashingTestLivesOnlyInItsMotions) {
  struct Case {
    const char* what;
    int m, p;
    int8_t posture;
    int32_t v82, v82_then;
    size_t cancels;
  };
  // An ordinary frame cancels the mashing test once. In motions 232 and 65 and in posture 23 it is
  // not cancelled, and the frame that leaves 232 or 65 cancels it a second time. Variable 82 goes
  // up by one only on leaving 232, from 4 to 5 or 14 to 15, while 3 stays 3.
  const Case cases[] = {
      {"any motion", 1, 1, 0, 4, 4, 1},
      {"in 232", 232, 1, 0, 4, 4, 0},
      {"leaving 232 at 4", 1, 232, 0, 4, 5, 2},
      {"leaving 232 at 14", 1, 232, 0, 14, 15, 2},
      {"leaving 232 at 3", 1, 232, 0, 3, 3, 2},
      {"in 65", 65, 1, 0, 4, 4, 0},
      {"leaving 65", 1, 65, 0, 4, 4, 2},
      {"posture 23", 1, 1, 23, 4, 4, 0},
  };
  for (const Case& k : cases) {
    fields(k.m, {.posture = k.posture});
    GlobalVariable.set(82, k.v82);
    // The previous motion is what makes a frame count as leaving, so it is given explicitly here.
    playing(0, k.m, 0, k.p);
    run(0);
    EXPECT_EQ(calls("asRapidLeverChangeOperate"), k.cancels) << k.what;
    for (const auto& call : doubles_.calls_of("asRapidLeverChangeOperate")) EXPECT_EQ(call.a[0], 1u);
    EXPECT_EQ(GlobalVariable.get(82), k.v82_then) << k.what;
  }
  // Leaving the water attack sets variable 52; a flinch during event 73 turns into motion 123.
  fields(1, {});
  fields(95, {});
  GlobalVariable.set(52, 0);
  // Motion 81 is the water attack, here as the previous motion.
  playing(0, 1, 0, 81);
  run(0);
  EXPECT_EQ(GlobalVariable.get(52), 2);
  events({73});
  playing(0, 95);
  run(0);
  EXPECT_EQ(requests_, Ints{123});
}

TEST_F(MotionFunctionsTest, RunCounterFeedsTheBossBattleEveryFifthFrame) {
  // Motion numbers equal their postures here, so the frame list below can be read as postures.
  fields(4, {.posture = 4});
  fields(5, {.posture = 5});
  fields(6, {.posture = 6});
  pBossInfo = kBoss;
  // Postures 4 and 5 count alike. The first four frames count to 4 and the 6 discards them; the
  // next five reach 5 and add 30 on the tenth frame, and the last five add 30 more.
  const int frames[] = {4, 5, 4, 5, 6, 4, 4, 5, 5, 4, 5, 4, 5, 4, 4};
  Ints counter;
  for (int m : frames) {
    playing(0, m);
    run(0);
    counter.push_back(static_cast<int32_t>(mem_read32(kBoss + 68)));
  }
  EXPECT_EQ(counter, (Ints{0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 30, 30, 30, 30, 60}));
  // Outside a boss battle the count still restarts at 5.
  pBossInfo = 0;
  // Five frames without a boss use up a whole count with nowhere to add it. The single boss frame
  // after them is then number 1 and the value stays at 60; a count that had not restarted would
  // have added again.
  for (int i = 0; i < 5; ++i) {
    playing(0, 4);
    run(0);
  }
  pBossInfo = kBoss;
  playing(0, 4);
  run(0);
  EXPECT_EQ(mem_read32(kBoss + 68), 60u);
}

TEST_F(MotionFunctionsTest, PartsMotionsAndABossRecordInTheKernelsMemoryAreNotWritten) {
  // A copy of every word below the game's memory, compared at the end, so a stray write from any
  // of the steps is found wherever it lands.
  std::vector<uint32_t> low;
  for (GuestAddr a = 0; a < kGameMemoryBase; a += 4) low.push_back(mem_read32(a));
  const GuestAddr c = character::record(0);
  // The room's scene part found there (a small address, and one whose flags word wraps to 0).
  mem_write16(c + chr::kSceneNo, kRoom);
  pModelPartsHeader.set(kRoom, kRoomParts);
  mem_write16(kRoomParts + model_parts::kPartCount, 3);
  fields(9, {.sub_kind = 3});
  for (GuestAddr found : {0xFFFFFFF0u, 0xF0u}) {
    // Replaces the lookup itself, as a real part table would not yield such addresses.
    doubles_.stub("asFindModelParts", [found](Ctx* r, test::RecordedCall&) { r->set_v0(found); });
    playing(0, 9);
    run(0);
  }
  // A boss record there takes no run count.
  fields(4, {.posture = 4});
  pBossInfo = 0x40;
  // Five running frames are what it takes for the count to be added, so the write would be due on
  // the last one.
  for (int i = 0; i < 5; ++i) {
    playing(0, 4);
    run(0);
  }
  pBossInfo = 0;
  // The player's motion table there: motion 164 on a fourth frame writes no loop blend.
  mem_write32(c + chr::kMotionInfo, 0x200);
  // Frame 0 is a fourth frame, so the rule for motion 164 is due. The table address is not 0, so
  // the operation does not stop at its test for a missing table; motion 164's entry would lie at
  // 0x20C0.
  FrameCounter = 0;
  playing(0, 164);
  run(0);
  history_ = 1;  // a panic's start: motion 137's loop blend
  run(0);
  // Stops at the first difference and names its address.
  for (GuestAddr a = 0; a < kGameMemoryBase; a += 4) ASSERT_EQ(mem_read32(a), low[a / 4]) << a;
}

TEST_F(MotionFunctionsTest, IdleMotionsDrawOnlyEveryThirtySecondFrame) {
  const GuestAddr c = character::record(0);
  fields(0, {});
  struct Case {
    int32_t idle, frame;
    std::vector<float> draws;
    std::initializer_list<int> on;
    Ints want;
    size_t drawn;
  };
  // 3000 ticks are enough and 2999 are not; frame 64 is a multiple of 32 and 65 is not. The first
  // draw decides whether an idle motion starts (0.9 does, 0.8 does not), the second which one: 0.6
  // gives 1 and 0.5 gives 154. Event 154 stops the rule after the first draw.
  const Case cases[] = {
      {2999, 64, {0.9f, 0.9f}, {}, {}, 0},
      {3000, 65, {0.9f, 0.9f}, {}, {}, 0},
      {3000, 64, {0.9f, 0.6f}, {}, {1}, 2},
      {3000, 64, {0.9f, 0.5f}, {}, {154}, 2},
      {3000, 64, {0.8f, 0.9f}, {}, {}, 1},
      {3000, 64, {0.9f, 0.9f}, {154}, {}, 1},
  };
  for (const Case& k : cases) {
    events(k.on);
    mem_write32(c + chr::kIdleTicks, static_cast<uint32_t>(k.idle));
    FrameCounter = k.frame;
    draws_ = k.draws;
    playing(0, 0);
    run(0);
    EXPECT_EQ(requests_, k.want) << k.idle << " " << k.frame;
    // The count shows how far the rule got: no draw at all while the time or the frame is wrong.
    EXPECT_EQ(calls("rndf"), k.drawn) << k.idle << " " << k.frame;
  }
  // While a script plays the player, rules 18 on are left out: the lock stays, the aim mode too.
  mem_write32(c + chr::kScriptMotion, 12);
  // The bit pattern of 1.0, only there to be seen cleared or kept.
  mem_write32(c + chr::kAimMode, 0x3F800000u);
  draws_ = {0.9f, 0.9f};
  run(0);
  EXPECT_EQ(requests_, Ints{});
  EXPECT_EQ(calls("asMaribelLockedByAnything"), 0u);
  EXPECT_EQ(mem_read32(c + chr::kAimMode), 0x3F800000u);
  mem_write32(c + chr::kScriptMotion, static_cast<uint32_t>(-1));
  // The same frame without the script: now the aim mode is cleared and the lock is asked for with
  // 1 and released with 2.
  run(0);
  EXPECT_EQ(mem_read32(c + chr::kAimMode), 0u);
  EXPECT_EQ(calls("asMaribelLockedByAnything"), 2u);  // the query, then the release
  EXPECT_EQ(doubles_.calls_of("asMaribelLockedByAnything")[1].a[0], 2u);
}

// A switch word that names no code (the table overwritten by damaged data) calls nothing, said
// once, and the frame's functions go on: the kind and posture switches of every motion, the
// panic postures and kinds of the player's.
TEST_F(MotionFunctionsTest, SwitchWordsThatNameNoCodeCallNothing) {
  constexpr GuestAddr kNoCode = 0x0181000C;  // inside the entry's code
  // A precondition: if code did start at this address, the calls would go through and the test
  // would prove nothing.
  ASSERT_FALSE(guest_code_at(kNoCode));
  const struct {
    const char* what;
    GuestAddr word;
    GuestAddr restored;
  } cases[] = {
      {"kind", kKindTable + 4 * 3, kClearNoCollision},
      {"posture", kPostureTable + 4 * 4, kPostureNothing},
      {"panic posture", kPanicPostureTable + 4 * 4, kPanicNotHandled},
      {"panic kind", kPanicKindTable + 4 * 5, kKindNothing},
  };
  for (const auto& k : cases) {
    // The dispatcher reports a bad address once, and all four cases use the same one, so each
    // needs a fresh start to log its own line.
    reset_dispatcher_reports_for_tests();
    test::LogCapture log;
    // These values select the four slots above: kind 2 and posture 3 go to words 3 and 4, as their
    // index is one higher, and function kind 5 goes to word 5 directly.
    fields(10, {.posture = 3, .kind = 2, .func_kind = 5});
    mem_write32(k.word, kNoCode);
    // A history of 2 is not the start of a panic, so the frame gets as far as the panic switches.
    history_ = 2;
    playing(0, 10);
    run(0);
    // A second frame meets the same bad word and must not log it again.
    run(0);
    EXPECT_EQ(log.count("asCharacterMortionFunctionOperation: game data names 0181000C, where no code starts; that "
                        "call is left out"),
              1)
        << k.what << "\n" << log.text();
    EXPECT_TRUE(doubles_.calls_of("asDualShockVibrationOff").empty()) << k.what;
    mem_write32(k.word, k.restored);
  }
  // Leaves no remembered report behind for tests that run later in this process.
  reset_dispatcher_reports_for_tests();
}

TEST_F(MotionFunctionsTest, PanicStartAndThePanicSwitches) {
  const GuestAddr c = character::record(0);
  struct Case {
    const char* what;
    int8_t posture, func_kind;
    GuestAddr posture_word, kind_word;
    uint32_t history;
    int32_t hp;
    Ints want;
    std::vector<uint32_t> panic_ops;  // asPanicEventOperation's a0, a1 pairs
  };
  // A panic's first frame asks for 137 before any switch, even when dead. Afterwards a reset
  // passes 1, 0 and an update passes 0 and the function kind. The full update then picks 13 for
  // kind 15, 2 for kind 14 and otherwise 0, but nothing while the panic lasts. The short one,
  // through the kind switch, gives 0 for kind 14. Posture 27 has no word and goes on to the kind
  // switch.
  const Case cases[] = {
      {"panic begins", 3, 0, kPanicReset, kKindReset, 1, 100, {137}, {}},
      {"panic begins while dead", 3, 0, kPanicReset, kKindReset, 5, 0, {137}, {}},
      {"reset after two panic frames", 3, 0, kPanicReset, kKindReset, 3, 100, {162}, {1, 0}},
      {"reset", 3, 0, kPanicReset, kKindReset, 2, 100, {}, {1, 0}},
      {"dead: neither switch", 3, 0, kPanicReset, kKindReset, 3, 0, {}, {}},
      {"update, running away", 3, 15, kPanicUpdate, kKindNothing, 2, 100, {13}, {0, 15}},
      {"update, running", 3, 14, kPanicUpdate, kKindNothing, 2, 100, {2}, {0, 14}},
      {"update, other", 3, 7, kPanicUpdate, kKindNothing, 2, 100, {0}, {0, 7}},
      {"update in panic", 3, 14, kPanicUpdate, kKindNothing, 3, 100, {}, {0, 14}},
      {"handled: no kind switch", 3, 14, kPanicHandled, kKindUpdate, 2, 100, {}, {}},
      {"short update, running", 3, 14, kPanicNotHandled, kKindUpdate, 2, 100, {0}, {0, 14}},
      {"short update, running away", 3, 15, kPanicNotHandled, kKindUpdate, 2, 100, {13}, {0, 15}},
      {"kind reset", 3, 5, kPanicNotHandled, kKindReset, 3, 100, {162}, {1, 0}},
      {"posture past the table", 27, 14, 0, kKindUpdate, 2, 100, {0}, {0, 14}},
  };
  for (const Case& k : cases) {
    fields(10, {.posture = k.posture, .func_kind = k.func_kind});
    if (k.posture_word != 0) mem_write32(kPanicPostureTable + 4 * static_cast<uint32_t>(k.posture + 1), k.posture_word);
    // The panic kind table is indexed by the function kind itself, without the + 1 of the other
    // three.
    mem_write32(kPanicKindTable + 4 * static_cast<uint32_t>(k.func_kind), k.kind_word);
    // A value other than -1, so that the change made at the start of a panic is visible.
    mem_write16(kTable + 48 * 137 + mi::kLoopBlend, 5);
    history_ = k.history;
    mem_write32(c + chr::kHp, static_cast<uint32_t>(k.hp));
    playing(0, 10);
    run(0);
    EXPECT_EQ(requests_, k.want) << k.what;
    std::vector<uint32_t> ops;
    for (const auto& call : doubles_.calls_of("asPanicEventOperation")) {
      ops.push_back(call.a[0]);
      ops.push_back(call.a[1]);
    }
    EXPECT_EQ(ops, k.panic_ops) << k.what;
    // Only the low two bits count: history 5 is a start just as 1 is.
    EXPECT_EQ(static_cast<int16_t>(mem_read16(kTable + 48 * 137 + mi::kLoopBlend)), (k.history & 3) == 1 ? -1 : 5)
        << k.what;
    if (k.posture_word != 0) mem_write32(kPanicPostureTable + 4 * static_cast<uint32_t>(k.posture + 1), kPanicNotHandled);
    mem_write32(kPanicKindTable + 4 * static_cast<uint32_t>(k.func_kind), kKindNothing);
  }
  // A stray word ends in the indirect call.
  mem_write32(c + chr::kHp, 100);
  // Neither in a panic nor just out of one, yet the posture switch still runs.
  history_ = 0;
  mem_write32(kPanicPostureTable + 4 * 4, kStrayWord);
  fields(10, {.posture = 3});
  playing(0, 10);
  run(0);
  EXPECT_EQ(calls("asDualShockVibrationOff"), 1u);

  // Motion 164 ends at random on every fourth frame, the dead player included.
  mem_write32(c + chr::kHp, 0);
  fields(164, {});
  // Frames 8 and 12 are fourth frames: 0.3 ends the loop by writing -1 and 0.31 does not. Frame 13
  // is not one, so even a draw of 0 changes nothing.
  for (auto [frame, r, want] : {std::tuple{8, 0.3f, -1}, std::tuple{12, 0.31f, 0}, std::tuple{13, 0.0f, 0}}) {
    mem_write16(kTable + 48 * 164 + mi::kLoopBlend, 0);
    FrameCounter = frame;
    draws_ = {r};
    playing(0, 164);
    run(0);
    EXPECT_EQ(static_cast<int16_t>(mem_read16(kTable + 48 * 164 + mi::kLoopBlend)), want) << frame;
  }
}

TEST_F(MotionFunctionsTest, HoldRulesByHolderAndKind) {
  struct Case {
    const char* what;
    uint32_t lock;
    int m;
    int8_t sub_kind, func_kind;  // function kinds 12 and 17 raise events 77 and 138
    Ints want;
    const char* vibration;
    bool armed;
  };
  // A hold asks for its motion only if the player is not already in a fitting one: a boss's pin
  // gives 64 from motion 1 and nothing from 64. Sub-kind 1 picks the light variant of a catch, 58
  // instead of 35 for a monster. Without a holder, events 77 and 138 suppress the request. Motions
  // 226, 227 and 230 arm vsBossMuteki.
  const Case cases[] = {
      {"not held in 226", 0, 226, 0, 0, {227}, nullptr, true},
      {"not held in 230", 0, 230, 0, 0, {231}, nullptr, true},
      {"not held in 179", 0, 179, 0, 0, {0}, "asDualShockVibrationOff", false},
      {"boss pins", 0x0203, 1, 0, 0, {64}, nullptr, false},
      {"boss pins, already", 0x0203, 64, 0, 0, {}, nullptr, false},
      {"boss kind 2", 0x0202, 1, 0, 0, {123}, nullptr, false},
      {"boss catches light", 0x0201, 1, 1, 0, {46}, nullptr, false},
      {"monster pins", 0x0103, 1, 0, 0, {44}, nullptr, false},
      {"monster pins, already", 0x0103, 45, 0, 0, {}, nullptr, false},
      {"monster kind 2 in 123", 0x0102, 123, 0, 0, {}, nullptr, false},
      {"monster catches", 0x0101, 1, 0, 0, {35}, nullptr, false},
      {"monster catches light", 0x0101, 1, 1, 0, {58}, nullptr, false},
      {"no holder, kind 2", 0x0002, 1, 0, 0, {24}, "asDualShockVibrationOff", false},
      {"no holder, kind 2 in 25", 0x0002, 25, 0, 0, {}, nullptr, false},
      {"no holder, kind 1", 0x0001, 1, 0, 0, {179}, "asDualShockVibrationOn_Light", false},
      {"no holder during event 77", 0x0001, 1, 0, 12, {}, nullptr, false},
      {"no holder during event 138", 0x0002, 1, 0, 17, {}, nullptr, false},
      {"holder 3", 0x0301, 1, 0, 0, {}, nullptr, false},
      {"in 227", 0x0301, 227, 0, 0, {}, nullptr, true},
  };
  for (const Case& k : cases) {
    fields(k.m, {.sub_kind = k.sub_kind, .func_kind = k.func_kind});
    // The previous case may have left event 77 or 138 on. The two cases that need them raise them
    // through their function kind within the same frame, before the hold is judged.
    events({});
    lock_ = k.lock;
    vsBossMuteki = 0;
    playing(0, k.m);
    run(0);
    EXPECT_EQ(requests_, k.want) << k.what;
    for (const char* v : {"asDualShockVibrationOff", "asDualShockVibrationOn_Light"}) {
      // The null test comes first because a std::string must not be built or compared from a null
      // pointer.
      EXPECT_EQ(calls(v), k.vibration != nullptr && std::string(v) == k.vibration ? 1u : 0u) << k.what << " " << v;
    }
    if (k.vibration != nullptr && std::string(k.vibration) == "asDualShockVibrationOn_Light") {
      EXPECT_EQ(doubles_.calls_of(k.vibration)[0].a[0], 30000u);
    }
    EXPECT_EQ(vsBossMuteki.get(), k.armed ? kMutekiArmed : 0) << k.what;
  }
}

TEST_F(MotionFunctionsTest, CatchSnapsAndTurnsThePlayerThenFollowsThePart) {
  const GuestAddr c = character::record(0);
  const GuestAddr holder = character::record(32);
  mem_write16(holder + chr::kShapeBank, kHolderBank);
  // Level in z with the hold part but 100 further along x. Seen from the part's position the
  // holder lies exactly along +x, which is not so from the player's starting point.
  mh::store_vec(holder + chr::kPos, {110, 0, 20, 1});
  pModelPartsHeader.set(kHolderBank, kHolderParts);
  mem_write16(kHolderParts + model_parts::kPartCount, 2);
  const GuestAddr part = model_parts::record(kHolderParts, 1);
  mem_write64(part + model_part::kNameKey, kHoldPartKey);
  mh::store_vec(part + model_part::kWorldPos, {10, 5, 20, 1});
  mh::store_vec(c + chr::kPos, {0, 0, 0, 1});
  // An arbitrary facing that the catch has to replace.
  mem_write32(c + chr::kFacing, 1234);
  fields(0, {});
  fields(229, {});
  lock_ = 0x0201;

  playing(0, 0);
  run(0);
  EXPECT_EQ(requests_, Ints{229});
  mh::Vec pos = mh::load_vec(c + chr::kPos);
  // The catch frame takes over the whole position of the part, height included.
  EXPECT_EQ(std::vector<float>({pos.x, pos.y, pos.z, pos.w}), std::vector<float>({10, 5, 20, 1}));
  // Three quarters of a 65,536-step turn. It comes out exact only if the player is moved to the
  // part before being turned toward the holder.
  EXPECT_EQ(mem_read32(c + chr::kFacing), 49152u);  // facing +x, toward the holder
  // The count of follow steps left after the catch frame.
  EXPECT_EQ(mem_read32(0x019449CC), 45u);

  // The next 45 steps: x and z only; then the step stops acting while the hold goes on.
  mem_write32(c + chr::kFacing, 7);
  playing(0, 229);
  // Steps 0 to 44 follow, the last to x = 11 + 44 = 55; step 45 finds the count at 0 and leaves
  // the player there. The part's height of 100 and w of 2 must never be taken over.
  for (int i = 0; i < 46; ++i) {
    mh::store_vec(part + model_part::kWorldPos, {static_cast<float>(11 + i), 100, 30, 2});
    run(0);
    pos = mh::load_vec(c + chr::kPos);
    const bool follows = i < 45;
    EXPECT_EQ(pos.x, follows ? static_cast<float>(11 + i) : 55.0f) << i;
    EXPECT_EQ(pos.y, 5.0f);
    EXPECT_EQ(pos.w, 1.0f);
    EXPECT_TRUE(requests_.empty());
  }
  // Following moves the player without turning, so the facing written before the loop remains.
  EXPECT_EQ(mem_read32(c + chr::kFacing), 7u);
  EXPECT_EQ(mem_read32(0x019449CC), 0u);

  // Not held any more: the count is cleared. A holder without the hold part: no step at all.
  lock_ = 0;
  run(0);
  EXPECT_EQ(mem_read32(0x019449CC), 0u);
  // Without its key the part cannot be found, though the hold itself still counts and motion 229
  // is asked for.
  mem_write64(part + model_part::kNameKey, 0);
  lock_ = 0x0201;
  playing(0, 0);
  run(0);
  EXPECT_EQ(requests_, Ints{229});
  // One more than after the first catch: the step that would have used up one of the 46 did not
  // take place, and the position stays at 55 too.
  EXPECT_EQ(mem_read32(0x019449CC), 46u);
  EXPECT_EQ(mh::load_vec(c + chr::kPos).x, 55.0f);
}

TEST_F(MotionFunctionsTest, DeathAtTheEndOfAHeldMotion) {
  const GuestAddr c = character::record(0);
  fields(24, {});
  struct Case {
    int32_t frame, hp;
    bool dies;
  };
  // Frame 660 is the first that kills. At frame 700 the player has no health left, so the death is
  // not dealt a second time.
  for (const Case& k : {Case{659, 100, false}, Case{660, 100, true}, Case{700, 0, false}}) {
    mem_write32(c + chr::kHp, static_cast<uint32_t>(k.hp));
    playing(0, 24, k.frame);
    run(0);
    EXPECT_EQ(calls("PlayerDamage"), k.dies ? 1u : 0u) << k.frame;
    // Fatal on purpose, since the lines below take the first recorded sound and need it to exist.
    ASSERT_EQ(calls("SSPlaySE"), k.dies ? 1u : 0u) << k.frame;
    if (!k.dies) continue;
    EXPECT_EQ(doubles_.calls_of("PlayerDamage")[0].a[0], 100000000u);
    const auto sound = doubles_.calls_of("SSPlaySE")[0];
    EXPECT_EQ((std::vector<uint32_t>{sound.a[0], sound.a[1], sound.a[2]}), (std::vector<uint32_t>{0x01937288, 5, 1}));
  }
}

}  // namespace
}  // namespace gm3::game
