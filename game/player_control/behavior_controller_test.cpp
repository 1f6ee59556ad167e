/*
 * Runs the controller and the request drain on guest memory while the animation calls are replaced
 * by recording doubles. The fixture builds one motion table for bank 2, and most tests describe a
 * few motions in it, queue requests, drain them and then compare the record's tracks and the
 * recorded calls with what is expected. Tests write track fields directly when they need a state
 * that would otherwise take several frames to reach. Requests do nothing until a drain, and each
 * drain forgets the calls recorded before it. The last test puts the real start and rate functions
 * back to measure how many tracks they visit.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/player_control/motion_info.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace player;

constexpr GuestAddr kTable = 0x01960000;  // MortionInfo table of bank 2
// The bank's data block, which holds the pointers to the motion table and to the model parts.
constexpr GuestAddr kBankData = 0x01964000;
constexpr GuestAddr kParts = 0x01968000;
constexpr int16_t kBank = 2;

// The behaviour of motion m: its key is m + 1; key 0 stands for a motion without one.
constexpr GuestAddr beh_of(int m) { return 0x00A00000 + 0x100 * static_cast<uint32_t>(m + 1); }

// A motion entry in readable form. The defaults describe a motion on track 0 that does not loop,
// since a loop blend of 0 would already count as looping.
struct Motion {
  int16_t blend_in = 0, loop_blend = -1;
  uint8_t posture = 0, track = 0, rate = 0;
  int8_t func_kind = 0;
  bool has_behaviour = true;
};

// The fixture for all tests here. Characters 0 and 3 are ready after SetUp; a test that needs
// another one calls init itself.
class Controller : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    All_table_TBL.set(kBank, kBankData);
    mem_write32(kBankData + bank_table::kMotionInfo, kTable);
    mem_write32(kBankData + bank_table::kModelParts, kParts);
    pModelPartsHeader.set(kBank, kParts);
    for (uint32_t i = 0; i < 8; ++i) mem_write32(kRequestCaseTable + 4 * i, kRequestCases[i]);
    // Must come after the bank's pointers are written, because the initialisation copies the
    // motion table address into the record.
    for (int n : {0, 3}) init(n);
    // Turns a key back into its motion's behaviour: key 5 gives beh_of(4), and key 0 gives no
    // behaviour. The whole 64-bit key is kept with the recorded call.
    doubles_.stub("asFindBehaviorByCharacter", [](Ctx* c, test::RecordedCall& call) {
      const uint64_t key = c->r64(kA1);
      call.extra.push_back(key);
      c->set_v0(key == 0 ? 0 : beh_of(static_cast<int>(key) - 1));
    });
    // A behaviour that a test has not listed in ticks_ gets a length of 0, as the map creates a
    // zero entry on first use.
    doubles_.stub("asGetBehaviorPlayableTicks", [this](Ctx* c, test::RecordedCall&) { c->set_v0(ticks_[c->a0()]); });
    doubles_.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) { c->set_v0(event73_ ? 1 : 0); });
    // These calls are recorded and do nothing else, so any change found in a record was made by
    // the controller or the drain.
    for (const char* name : {"asBehaviorStartAnimationFromTop", "asBehaviorStartAnimation", "asBehaviorStopAnimation",
                             "asChangeBehaviorAnimationPlayRate", "asChangeBehaviorAnimationCurrent",
                             "asResetCharacterPosition"}) {
      doubles_.stub(name);
    }
  }
  // Writes the slot number and the bank before the call because the initialisation reads both. The
  // hit points are set to 100 so that character 0 is not treated as down, which would hold back
  // its track 4.
  void init(int n) {
    const GuestAddr r = character::record(static_cast<uint32_t>(n));
    mem_write8(r + chr::kSlotNo, static_cast<uint8_t>(n));
    mem_write16(r + chr::kShapeBank, static_cast<uint16_t>(kBank));
    mem_write32(r + chr::kHp, 100);
    call_game_args(&ctx, asInitPlayerBehaviorControler, r);
  }
  // Writes the entry of motion m straight into the table shared by every character of bank 2. The
  // follow-up motion is not written, so a test that depends on it must set it.
  void motion(int m, const Motion& d) {
    const GuestAddr e = kTable + mi::kBytes * static_cast<uint32_t>(m);
    mem_write64(e + mi::kName, 0x5000 + static_cast<uint64_t>(m));
    // The key is m + 1 so that motion 0 still gets a key other than 0, which means no behaviour.
    mem_write64(e + mi::kBehavior, d.has_behaviour ? static_cast<uint64_t>(m + 1) : 0);
    mem_write16(e + mi::kBlendIn, static_cast<uint16_t>(d.blend_in));
    mem_write16(e + mi::kLoopBlend, static_cast<uint16_t>(d.loop_blend));
    mem_write8(e + mi::kPosture, d.posture);
    mem_write8(e + mi::kTrack, d.track);
    mem_write8(e + mi::kPlayRate, d.rate);
    mem_write8(e + mi::kFuncKind, static_cast<uint8_t>(d.func_kind));
  }
  // Returns the queue's answer: 0 for an accepted request, 1 for a refused one.
  int request(int n, int kind, int m) {
    call_game_args(&ctx, asCharacterMortionChangeRequest, n, kind, m);
    return ctx.v0_s32();
  }
  // Forgets earlier calls first, so the expectations that follow cover this drain alone.
  void drain(int n) {
    doubles_.clear_calls();
    call_game_args(&ctx, asRequestExecute, character::record(static_cast<uint32_t>(n)));
  }
  static GuestAddr rec(int n) { return character::record(static_cast<uint32_t>(n)); }
  static int16_t cur(int n, uint32_t t) { return cur_motion(rec(n), t); }
  // The cast to 16 signed bits lets tests compare an empty track with -1 instead of 0xFFFF.
  static int16_t prev(int n, uint32_t t) { return static_cast<int16_t>(mem_read16(track_s16(rec(n), chr::kPrevMotion, t))); }
  static int32_t s32(int n, uint32_t field, uint32_t t) { return static_cast<int32_t>(mem_read32(track_s32(rec(n), field, t))); }
  static void set_s32(int n, uint32_t field, uint32_t t, int32_t v) { mem_write32(track_s32(rec(n), field, t), static_cast<uint32_t>(v)); }
  static uint8_t changed(int n, uint32_t t) { return mem_read8(rec(n) + chr::kBehaviorChangeFlag + t); }
  static int16_t queued(int n, uint32_t i) { return static_cast<int16_t>(mem_read16(track_s16(rec(n), chr::kMotionRequests0, i))); }
  // The animation calls of the last drain (the look-ups left out), each "name(a0, a1...)".
  std::vector<std::string> animation_calls() const {
    std::vector<std::string> out;
    for (const auto& c : doubles_.calls()) {
      // Look-ups and event tests are left out, so that the expected lists show the calls acting on
      // animations and their order, without depending on how often a behaviour is looked up.
      if (c.name == "asFindBehaviorByCharacter" || c.name == "ssTrigCheckEvent") continue;
      char buf[96];
      // The number of arguments printed depends on the function, since the remaining registers
      // hold values that mean nothing to the call.
      if (c.name == "asBehaviorStartAnimationFromTop") std::snprintf(buf, sizeof buf, "%s(%X,%X,%u)", c.name.c_str(), c.a[0], c.a[1], c.a[2]);
      else if (c.name == "asChangeBehaviorAnimationPlayRate" || c.name == "asChangeBehaviorAnimationCurrent" ||
               c.name == "asBehaviorStartAnimation")
        std::snprintf(buf, sizeof buf, "%s(%X,%X)", c.name.c_str(), c.a[0], c.a[1]);
      else std::snprintf(buf, sizeof buf, "%s(%X)", c.name.c_str(), c.a[0]);
      out.push_back(buf);
    }
    return out;
  }
  // The three overloads build the expected text in the same format as animation_calls. Second
  // arguments are printed in hexadecimal on both sides, so a rate of 70 for motion 9 reads
  // "asChangeBehaviorAnimationPlayRate(A00A00,46)".
  static std::string call(const char* name, GuestAddr a) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s(%X)", name, a);
    return buf;
  }
  static std::string call(const char* name, GuestAddr a, uint32_t b) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s(%X,%X)", name, a, b);
    return buf;
  }
  static std::string call(const char* name, GuestAddr a, uint32_t b, uint32_t c) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s(%X,%X,%u)", name, a, b, c);
    return buf;
  }

  test::GameDoubles doubles_;
  // Playable ticks by behaviour address, read by the stub at the time of the call, so a test may
  // fill it after SetUp.
  std::map<uint32_t, uint32_t> ticks_;
  // The answer of the event stub, whichever event is asked for.
  bool event73_ = false;
};

// Looks at character 3 as SetUp left it, then at four records that differ in number and bank.
TEST_F(Controller, InitialisationClearsTracksAndQueueAndFindsTheTable) {
  const GuestAddr r = rec(3);
  EXPECT_EQ(mem_read8(r + chr::kPostureCode), kNoPosture);
  EXPECT_EQ(mem_read16(r + chr::kTurnSpeed), 1536);
  EXPECT_EQ(mem_read32(r + chr::kPadMoveWord), 1u);
  EXPECT_EQ(mem_read8(r + chr::kRootMotionSwitch), 1);
  EXPECT_EQ(mem_read32(r + chr::kMotionInfo), kTable);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(r + chr::kScriptMotion)), -1);
  for (uint32_t t = 0; t < kTracks; ++t) {
    EXPECT_EQ(cur(3, t), -1);
    EXPECT_EQ(prev(3, t), -1);
  }
  for (uint32_t i = 0; i < kQueue; ++i) EXPECT_EQ(queued(3, i), -1);

  struct Case { int8_t chr_no; int16_t bank; GuestAddr table; };
  // A negative bank, the excluded number 34 with a valid bank, and bank 90 beyond the last one
  // must all end with table 0. Character 7 shows that the valid bank does give the table.
  for (const Case& c : {Case{5, -1, 0}, Case{34, kBank, 0}, Case{6, 90, 0}, Case{7, kBank, kTable}}) {
    const GuestAddr x = rec(c.chr_no == 34 ? 34 : c.chr_no);
    mem_write8(x + chr::kSlotNo, static_cast<uint8_t>(c.chr_no));
    mem_write16(x + chr::kShapeBank, static_cast<uint16_t>(c.bank));
    // A value that is neither 0 nor the real table, so that a result of 0 proves the field was
    // written and not just left alone.
    mem_write32(x + chr::kMotionInfo, 0x12345678);
    call_game_args(&ctx, asInitPlayerBehaviorControler, x);
    EXPECT_EQ(mem_read32(x + chr::kMotionInfo), c.table) << int(c.chr_no) << " bank " << c.bank;
  }
}

// Three names are tried, of which one is an exact match. The shorter one ends where the stored
// name has its last letter, and the longer one has a digit where the stored name ends, so neither
// may match.
TEST_F(Controller, TheNamedCharacterLosesTheBlendInOfItsFirstMotion) {
  guest_write_bytes(kNoBlendInName, "Maribel\0\0", 9);
  for (const char* name : {"Maribel", "Maribe", "Maribel2"}) {
    // Written again for each name because the matching one sets the blend in the shared table to
    // 0, which would make the next name look like a match too.
    motion(0, {.blend_in = 6});
    guest_write_bytes(rec(4) + chr::kShapeFile, name, std::strlen(name) + 1);
    init(4);
    EXPECT_EQ(mem_read16(kTable + mi::kBlendIn), std::string(name) == "Maribel" ? 0 : 6) << name;
  }
}

// The 42 slots take 42 requests and refuse the next one. After the drain a new request lands in
// slot 0 again, although the stops had no running motion to act on.
TEST_F(Controller, QueueTakesFortyTwoRequestsAndTheDrainFreesThem) {
  motion(1, {.track = 1});
  for (int i = 0; i < 42; ++i) EXPECT_EQ(request(3, kStop, 1), 0) << i;
  EXPECT_EQ(request(3, kStop, 1), 1);
  drain(3);
  for (uint32_t i = 0; i < kQueue; ++i) EXPECT_EQ(queued(3, i), -1);
  EXPECT_EQ(request(3, kChange, 1), 0);
  EXPECT_EQ(queued(3, 0), 1);

  // A stop for an empty track queues motion -1: the entry stays free.
  call_game_args(&ctx, asCharacterMortionStopRequest, 3, 2);
  // The request reports success because a slot was found, yet writing -1 into slot 1 leaves it
  // free.
  EXPECT_EQ(ctx.v0_s32(), 0);
  EXPECT_EQ(queued(3, 1), -1);
}

// The multiplication that finds a record wraps in 32 bits, so a large enough number leads to a low
// address. The queue has to refuse such a number before it touches the record.
TEST_F(Controller, ACharacterNumberWhoseRecordWrapsIntoTheKernelsMemoryQueuesNothing) {
  // The first character number whose record wraps round the top of the address space.
  const uint32_t n = static_cast<uint32_t>((0x100000000ull - character::kBase + character::kBytes - 1) / character::kBytes);
  const GuestAddr r = rec(static_cast<int>(n));
  ASSERT_LT(r, 0x00100000u);
  // With every byte 0xFF each slot reads as -1 and looks free, so a request that got past the
  // number check would be written at once and show up in the comparison below.
  for (uint32_t k = 0; k < character::kBytes; ++k) mem_write8(r + k, 0xFF);  // every queue slot free
  EXPECT_EQ(request(static_cast<int>(n), 0, 7), 1);
  for (uint32_t k = 0; k < character::kBytes; ++k) ASSERT_EQ(mem_read8(r + k), 0xFFu) << k;
}

// Covers a known key, an unknown key and a known key on a full queue. The first and the last both
// return 0, though the last one queues nothing.
TEST_F(Controller, KeyFormLooksTheMotionUpAndHidesAFullQueue) {
  doubles_.stub("asFindMotionID", [](Ctx* c, test::RecordedCall& call) {
    call.extra.push_back(c->r64(kA1));
    c->set_v0(c->r64(kA1) == 0x1122334455667788ull ? 7 : 0xFFFFFFFF);
  });
  // The key goes in through set_r64 because it needs all 64 bits of the register. The stub
  // compares the full value, so a key cut to 32 bits would not be found.
  ctx.set_a0(3); ctx.set_a1(kChange); ctx.set_r64(kA2, 0x1122334455667788ull);
  call_game(&ctx, asCharacterMortionChangeRequestHash);
  EXPECT_EQ(ctx.v0_s32(), 0);
  EXPECT_EQ(queued(3, 0), 7);
  EXPECT_EQ(doubles_.calls_of("asFindMotionID").at(0).a[0], 3u);

  ctx.set_a0(3); ctx.set_a1(kChange); ctx.set_r64(kA2, 0x99);
  call_game(&ctx, asCharacterMortionChangeRequestHash);
  EXPECT_EQ(ctx.v0_s32(), 1);
  EXPECT_EQ(queued(3, 1), -1);

  // Slot 0 is still taken by motion 7, so 41 more requests fill the queue.
  for (int i = 1; i < 42; ++i) request(3, kChange, 2);
  ctx.set_a0(3); ctx.set_a1(kChange); ctx.set_r64(kA2, 0x1122334455667788ull);
  call_game(&ctx, asCharacterMortionChangeRequestHash);
  EXPECT_EQ(ctx.v0_s32(), 0);
}

TEST_F(Controller, InputSwitchTestsBothSkipStates) {
  struct Case { uint32_t skip_main, demo_skip; int32_t enabled, want; };
  // A skip state of 2 shows that any non-zero value blocks the input, and the switch value 5 shows
  // that it is handed back unchanged and not reduced to 1.
  for (const Case& c : {Case{0, 0, 1, 1}, Case{2, 0, 1, 0}, Case{0, 1, 1, 0}, Case{0, 0, 0, 0}, Case{0, 0, 5, 5}}) {
    SkipMain.set(c.skip_main);
    DemoSkip.set(c.demo_skip);
    call_game_args(&ctx, asSetCharacterKeyEnable, c.enabled);
    call_game(&ctx, asCharacterKeyEnable);
    EXPECT_EQ(ctx.v0_s32(), c.want) << c.skip_main << " " << c.demo_skip << " " << c.enabled;
  }
  call_game(&ctx, ChrMoveControllerMode_init);
  EXPECT_EQ(controller_type.get(), 2);
}

// Separates the two setters: the first changes the byte in the table while nothing plays, the
// second changes the running animation and needs the motion to be on a track.
TEST_F(Controller, PlayRateSettersChangeTheStoredByteOrTheRunningAnimation) {
  motion(9, {.track = 3, .rate = 100});
  call_game_args(&ctx, asChangeCharacterMotionSettingPlayRate, 3, 9, 40);
  EXPECT_EQ(mem_read8(kTable + 9 * mi::kBytes + mi::kPlayRate), 40);

  call_game_args(&ctx, asChangeCharacterMotionPlayRate, 3, 9, 70);
  EXPECT_EQ(ctx.v0_s32(), 1);
  EXPECT_TRUE(doubles_.calls_of("asChangeBehaviorAnimationPlayRate").empty());

  // Puts motion 9 on track 3 by hand, which avoids the start calls that a request and a drain
  // would record.
  mem_write16(track_s16(rec(3), chr::kCurrentMotion, 3), 9);
  call_game_args(&ctx, asChangeCharacterMotionPlayRate, 3, 9, 70);
  EXPECT_EQ(ctx.v0_s32(), 0);
  EXPECT_EQ(animation_calls(), (std::vector<std::string>{call("asChangeBehaviorAnimationPlayRate", beh_of(9), 70)}));
  // Still 40 from the first setter, so the running rate of 70 was not written to the table.
  EXPECT_EQ(mem_read8(kTable + 9 * mi::kBytes + mi::kPlayRate), 40);
}

// A character number that names no record has no motions: the play-rate setters, the stop
// request and the next-motion change touch no motion entry and no request slot, whatever
// lies where such a record would be (here: the table of character 3, motion 9 playing).
TEST_F(Controller, ACharacterNumberOfNoRecordChangesNoMotion) {
  motion(9, {.track = 3, .rate = 100});
  const GuestAddr entry = kTable + 9 * mi::kBytes;
  mem_write16(entry + mi::kNextMotion, 0x55);
  // The numbers just outside both ends of the valid range, one further out, and the two extremes
  // of a signed 32-bit number.
  for (int32_t n : {-1, static_cast<int32_t>(character::kCount), 40, 0x7FFFFFFF, INT32_MIN}) {
    SCOPED_TRACE(n);
    const GuestAddr r = character::record(static_cast<uint32_t>(n));
    const bool present = game_record_present(r, chr::kBytes);
    // Where the number leads to memory that exists, a believable record is planted: it has a
    // table, motion 9 plays on all six tracks and the queue is free. The number check is then the
    // one thing that can stop the calls.
    if (present) {
      mem_write32(r + chr::kMotionInfo, kTable);
      for (uint32_t t = 0; t < 6; ++t) mem_write16(track_s16(r, chr::kCurrentMotion, t), 9);
      for (uint32_t i = 0; i < 42; ++i) mem_write16(track_s16(r, chr::kMotionRequests0, i), 0xFFFF);
    }
    doubles_.clear_calls();
    call_game_args(&ctx, asChangeCharacterMotionSettingPlayRate, n, 9, 40);
    EXPECT_EQ(mem_read8(entry + mi::kPlayRate), 100);
    call_game_args(&ctx, asChangeCharacterMotionPlayRate, n, 9, 70);
    EXPECT_EQ(ctx.v0_s32(), 1);
    EXPECT_TRUE(animation_calls().empty());
    // Track 3 of a planted record plays motion 9, so a missing check would put 9 into slot 0.
    call_game_args(&ctx, asCharacterMortionStopRequest, n, 3);
    EXPECT_EQ(ctx.v0_s32(), 1);
    if (present) {
      EXPECT_EQ(mem_read16(track_s16(r, chr::kMotionRequests0, 0)), 0xFFFFu);
    }
    call_game_args(&ctx, asChangeMortionInfo_NextMortion, n, 9, 5, 7);
    EXPECT_EQ(mem_read16(entry + mi::kNextMotion), 0x55u);
  }
}

// Follows one track through a start, a repeated change, a stop, and two changes in a single drain.
TEST_F(Controller, ChangeStartsWithTheBlendAndRecordsTheLength) {
  motion(4, {.blend_in = 6, .track = 2, .rate = 90});
  ticks_[beh_of(4)] = 321;
  request(3, kChange, 4);
  drain(3);
  EXPECT_EQ(animation_calls(), (std::vector<std::string>{
                                   call("asBehaviorStartAnimationFromTop", beh_of(4), kParts, 1),
                                   call("asChangeBehaviorAnimationPlayRate", beh_of(4), 90),
                                   call("asGetBehaviorPlayableTicks", beh_of(4))}));
  // The blend-in of 6 is stored as 600, in hundredths. Length and counter start out equal, and the
  // counter is what the animation step later works on.
  EXPECT_EQ(s32(3, chr::kBlendLen, 2), 600);
  EXPECT_EQ(s32(3, chr::kBlendCount, 2), 600);
  EXPECT_EQ(changed(3, 2), 1);
  EXPECT_EQ(s32(3, chr::kPlayLen, 2), 321);
  EXPECT_EQ(cur(3, 2), 4);

  // The same motion again is dropped; a stop after it in the same drain still empties the track.
  mem_write8(rec(3) + chr::kBehaviorChangeFlag + 2, 0);
  request(3, kChange, 4);
  request(3, kStop, 4);
  drain(3);
  EXPECT_EQ(changed(3, 2), 0);
  EXPECT_EQ(animation_calls(), (std::vector<std::string>{call("asBehaviorStopAnimation", beh_of(4))}));
  EXPECT_EQ(cur(3, 2), -1);
  EXPECT_EQ(prev(3, 2), 4);
  // The play length of an emptied track goes back to 0, while the motion that was stopped stays
  // readable as the previous one.
  EXPECT_EQ(s32(3, chr::kPlayLen, 2), 0);

  // Two changes on one track in one drain: the first becomes the previous motion.
  motion(5, {.track = 2});
  request(3, kChange, 4);
  request(3, kChange, 5);
  drain(3);
  EXPECT_EQ(cur(3, 2), 5);
  // Motion 4 was started and replaced within the same drain, which shows that the second request
  // sees the track as the first one left it.
  EXPECT_EQ(prev(3, 2), 4);
}

// A change on track 0 also ends whatever the secondary track still plays, and it resets the
// character's position, idle count, landed attack and posture.
TEST_F(Controller, MainTrackChangeEndsTheSecondaryTrackAndResetsThePosition) {
  motion(1, {.blend_in = 2, .posture = 7, .track = 0, .func_kind = 10});
  motion(2, {.track = 0});
  // Motion 2 is placed on track 5 with a blend still running, as a cross-fade would leave it.
  mem_write16(track_s16(rec(3), chr::kCurrentMotion, 5), 2);
  set_s32(3, chr::kBlendCount, 5, -300);
  set_s32(3, chr::kPlayLen, 5, 55);
  mem_write32(rec(3) + chr::kIdleTicks, 9);
  mem_write32(rec(3) + chr::kAttackLanded, 1);
  ticks_[beh_of(1)] = 40;
  request(3, kChange, 1);
  drain(3);
  // The order matters here: the secondary motion is stopped before the new one starts, and the
  // position is reset last.
  EXPECT_EQ(animation_calls(), (std::vector<std::string>{
                                   call("asBehaviorStopAnimation", beh_of(2)),
                                   call("asBehaviorStartAnimationFromTop", beh_of(1), kParts, 1),
                                   call("asChangeBehaviorAnimationPlayRate", beh_of(1), 0),
                                   call("asGetBehaviorPlayableTicks", beh_of(1)),
                                   call("asResetCharacterPosition", rec(3))}));
  EXPECT_EQ(cur(3, 5), -1);
  EXPECT_EQ(prev(3, 5), 2);
  EXPECT_EQ(s32(3, chr::kBlendCount, 5), 0);
  EXPECT_EQ(s32(3, chr::kPlayLen, 5), 0);
  EXPECT_EQ(s32(3, chr::kBlendLen, 0), 200);
  EXPECT_EQ(mem_read32(rec(3) + chr::kIdleTicks), 0u);
  EXPECT_EQ(mem_read32(rec(3) + chr::kAttackLanded), 0u);
  EXPECT_EQ(mem_read8(rec(3) + chr::kPostureCode), 7);
}

// A cross-fade moves the old motion from track 0 to track 5, where it keeps playing while it fades
// out, and starts the new one at the matching point.
TEST_F(Controller, CrossFadeParksTheOldMotionAndMatchesThePhase) {
  motion(1, {.blend_in = 3, .posture = 4, .track = 0});
  motion(2, {.blend_in = 5, .posture = 6, .track = 0});
  mem_write16(track_s16(rec(3), chr::kCurrentMotion, 0), 1);
  set_s32(3, chr::kPlayLen, 0, 120);
  // The old motion stands at 30 of 120, a quarter of the way. The new one is 200 long, so it must
  // be set to 50.
  set_s32(3, chr::kPlayPos, 0, 30);
  ticks_[beh_of(2)] = 200;
  request(3, kCrossFade, 2);
  drain(3);
  EXPECT_EQ(animation_calls(), (std::vector<std::string>{
                                   call("asBehaviorStartAnimationFromTop", beh_of(2), kParts, 1),
                                   call("asChangeBehaviorAnimationPlayRate", beh_of(2), 0),
                                   call("asGetBehaviorPlayableTicks", beh_of(2)),
                                   call("asChangeBehaviorAnimationCurrent", beh_of(2), 50),
                                   call("asResetCharacterPosition", rec(3))}));
  EXPECT_EQ(cur(3, 0), 2);
  EXPECT_EQ(cur(3, 5), 1);
  // The new motion's blend-in of 5 gives 500, stored as a negative count on the secondary track
  // that holds the old motion.
  EXPECT_EQ(s32(3, chr::kBlendCount, 5), -500);
  EXPECT_EQ(s32(3, chr::kPlayLen, 5), 120);
  EXPECT_EQ(s32(3, chr::kPlayLen, 0), 200);
  EXPECT_EQ(mem_read8(rec(3) + chr::kPostureCode), 6);

  // Asking for the parked motion swaps the tracks back without touching an animation.
  request(3, kCrossFade, 1);
  drain(3);
  EXPECT_EQ(animation_calls(), (std::vector<std::string>{call("asResetCharacterPosition", rec(3))}));
  EXPECT_EQ(cur(3, 0), 1);
  EXPECT_EQ(cur(3, 5), 2);
  EXPECT_EQ(prev(3, 0), 2);
  EXPECT_EQ(s32(3, chr::kPlayLen, 0), 120);
  EXPECT_EQ(s32(3, chr::kPlayLen, 5), 200);
  EXPECT_EQ(s32(3, chr::kBlendCount, 5), -300);
  EXPECT_EQ(s32(3, chr::kBlendLen, 0), 0);
  EXPECT_EQ(mem_read8(rec(3) + chr::kPostureCode), 4);
}

// Stopping the secondary track names motion 2 but ends motion 1, because the kind acts on what
// track 5 holds and not on the motion in the request.
TEST_F(Controller, SecondaryKindsUseTrackFiveWhateverTheMotionsTrack) {
  motion(1, {.track = 0});
  motion(2, {.track = 2});
  mem_write16(track_s16(rec(3), chr::kCurrentMotion, 5), 1);
  set_s32(3, chr::kBlendLen, 5, 9);
  request(3, kStopSecondary, 2);
  drain(3);
  EXPECT_EQ(animation_calls(), (std::vector<std::string>{call("asBehaviorStopAnimation", beh_of(1))}));
  EXPECT_EQ(cur(3, 5), -1);
  EXPECT_EQ(s32(3, chr::kBlendLen, 5), 0);

  request(3, kStartSecondary, 2);  // not a track-0 motion: refused
  drain(3);
  EXPECT_EQ(cur(3, 5), -1);
  // Motion 1 belongs to track 0 and is therefore accepted, but it is placed on track 5. Track 0
  // stays empty and the posture is left as it was.
  request(3, kStartSecondary, 1);
  drain(3);
  EXPECT_EQ(cur(3, 5), 1);
  EXPECT_EQ(changed(3, 5), 1);
  EXPECT_EQ(cur(3, 0), -1);
  EXPECT_EQ(mem_read8(rec(3) + chr::kPostureCode), kNoPosture);
}

// Queues a restart and a change that keeps the position, on different tracks, so one drain shows
// how each sets the blend, the previous motion and the change flag.
TEST_F(Controller, RestartAndKeepPositionFollowTheirOwnBlendRules) {
  motion(1, {.loop_blend = 4, .track = 0});
  motion(2, {.blend_in = 8, .track = 1, .rate = 30, .func_kind = 10});
  set_s32(3, chr::kBlendCount, 5, -100);  // a cross-fade runs: no loop blend on track 0
  mem_write16(track_s16(rec(3), chr::kPrevMotion, 0), 77);
  request(3, kRestart, 1);
  mem_write32(rec(3) + chr::kAttackLanded, 1);
  request(3, kChangeKeepingPosition, 2);
  drain(3);
  // The restart passes 0 as its last argument where a change passes 1. The change that keeps the
  // position uses the start call that does not go back to the top, and as it is on track 1 it does
  // not reset the character.
  EXPECT_EQ(animation_calls(), (std::vector<std::string>{
                                   call("asBehaviorStartAnimationFromTop", beh_of(1), kParts, 0),
                                   call("asChangeBehaviorAnimationPlayRate", beh_of(1), 0),
                                   call("asGetBehaviorPlayableTicks", beh_of(1)),
                                   call("asResetCharacterPosition", rec(3)),
                                   call("asBehaviorStartAnimation", beh_of(2), kParts),
                                   call("asChangeBehaviorAnimationPlayRate", beh_of(2), 30),
                                   call("asGetBehaviorPlayableTicks", beh_of(2))}));
  // The loop blend of 4 would have given 400, but the count of -100 on track 5 means a cross-fade
  // is under way.
  EXPECT_EQ(s32(3, chr::kBlendLen, 0), 0);
  // A restart plays the same motion again, so it must not replace the previous motion recorded on
  // the track.
  EXPECT_EQ(prev(3, 0), 77);
  // Bit 1 is set next to bit 0; asCharacterAnimationExecute passes that bit on to the executor.
  // The blend-in of 8 is ignored, which is why the length below is 0.
  EXPECT_EQ(changed(3, 1), 3);
  EXPECT_EQ(s32(3, chr::kBlendLen, 1), 0);
  EXPECT_EQ(mem_read32(rec(3) + chr::kAttackLanded), 0u);
}

// The hold applies to character 0 alone: character 3 starts the motion with no hit points and with
// the event reported.
TEST_F(Controller, PlayersTrackFourIsHeldWhileDownOrDuringEventSeventyThree) {
  motion(3, {.track = 4});
  struct Case { int chr_no; int32_t hp; bool event; bool done; };
  for (const Case& c : {Case{0, 100, false, true}, Case{0, 0, false, false}, Case{0, 100, true, false},
                        Case{3, 0, true, true}}) {
    // Empties track 4 and the queue for each case. It also sets the hit points to 100, so the
    // case's own value has to be written afterwards.
    init(c.chr_no);
    mem_write32(rec(c.chr_no) + chr::kHp, static_cast<uint32_t>(c.hp));
    event73_ = c.event;
    request(c.chr_no, kChange, 3);
    drain(c.chr_no);
    EXPECT_EQ(cur(c.chr_no, 4), c.done ? 3 : -1) << c.chr_no << " hp " << c.hp << " event " << c.event;
    // A request that was held back is removed as well, so it is not tried again in a later frame.
    EXPECT_EQ(queued(c.chr_no, 0), -1);
  }
}

// Separates two situations: without a table the queue is kept for later, while with a table a
// request that cannot be carried out is thrown away.
TEST_F(Controller, WithoutATableNothingDrainsAndBadEntriesAreDropped) {
  motion(1, {.posture = 3, .track = 0});
  mem_write32(rec(3) + chr::kMotionInfo, 0);
  mem_write8(rec(3) + chr::kPostureCode, 9);
  request(3, kChange, 1);
  drain(3);
  EXPECT_EQ(queued(3, 0), 1);
  EXPECT_EQ(mem_read8(rec(3) + chr::kPostureCode), 9);
  EXPECT_TRUE(doubles_.calls().empty());

  // Kinds outside 0..6, a motion outside guest memory and a wild bank: freed, nothing done.
  init(3);
  request(3, 7, 1);
  request(3, -2, 1);
  request(3, -1, 1);
  request(3, kChange, 0x7FFF);
  // The table is moved near the end of guest memory, so that the entry of motion 0x7FFF falls
  // outside it. The drain uses the table as it stands when it runs, so this applies to the
  // requests queued earlier too.
  mem_write32(rec(3) + chr::kMotionInfo, 0x01FFF000);
  request(3, kChange, 0x7FFF);
  drain(3);
  mem_write32(rec(3) + chr::kMotionInfo, kTable);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(queued(3, i), -1) << i;
  EXPECT_TRUE(animation_calls().empty());
  // The request was queued while motion 1 was valid in the table, so the bad bank is the reason it
  // is dropped.
  mem_write16(rec(3) + chr::kShapeBank, 90);
  request(3, kChange, 1);
  drain(3);
  EXPECT_EQ(queued(3, 0), -1);
  EXPECT_EQ(cur(3, 0), -1);
  EXPECT_EQ(mem_read8(rec(3) + chr::kPostureCode), kNoPosture);
}


// A queue may name one behaviour again and again, each request walking its tracks, which take
// their cost from the frame's work share. Restarts of motions 1 and 2 taking turns, both played
// by one behaviour: with 2 entries of 30,000 tracks of their own all 42 start all 60,000 with
// the frame's share; with 33 entries naming the same 32,767 tracks and a share of one request's
// start walk and half its rate walk, the first request starts its tracks whole and the rest start
// none. The queue is emptied and the motions are recorded as before.
TEST_F(Controller, QueuedWalksTakeTheirTracksFromTheFramesShare) {
  constexpr GuestAddr kSame = 0x01000000;
  // Stands for the behaviour record itself in this test, since the real functions read its
  // bindings from guest memory.
  const GuestAddr record = beh_of(1);
  motion(1, {.track = 1});
  motion(2, {.track = 1});
  mem_write64(kTable + mi::kBytes * 2 + mi::kBehavior, 2);  // motion 2 is played by motion 1's behaviour
  // The doubles now pass the call on to the real function, so the tracks are really walked while
  // the calls are still recorded.
  doubles_.stub("asBehaviorStartAnimationFromTop", [](Ctx* c, test::RecordedCall&) { asBehaviorStartAnimationFromTop(c); });
  doubles_.stub("asChangeBehaviorAnimationPlayRate", [](Ctx* c, test::RecordedCall&) { asChangeBehaviorAnimationPlayRate(c); });
  uint64_t starts = 0;
  // Counts tracks started, not requests: the real walk calls this function for each track that it
  // starts.
  install_game_double(game::asStartAnimationFromTop, [&](Ctx*) { ++starts; });
  struct Case { uint16_t entries, tracks; bool own; uint64_t share, want; bool spent; };
  // 33 entries of 32,767 tracks make 1,081,311 visits, although the tracks in memory are the same
  // 32,767 each time.
  constexpr uint64_t kHuge = 33ull * 32767;  // the visits of one walk over the same tracks
  const Case cases[] = {
      {2, 30000, true, kWorkShareUnits, 42ull * 60000, false},
      {33, 32767, false, kHuge * anim_control::kStartVisitUnits + kHuge / 2 * anim_control::kWalkVisitUnits, kHuge, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.entries);
    mem_write16(record + behavior::kBindingCount, k.entries);
    for (uint32_t e = 0; e < k.entries; ++e) {
      mem_write16(behavior::binding(record, e) + behavior::kTrackCount, k.tracks);
      // Entries with tracks of their own point at blocks that lie one after another; otherwise
      // every entry points at the same block.
      mem_write32(behavior::binding(record, e) + behavior::kTracks, kSame + (k.own ? anim_track::kBytes * k.tracks * e : 0));
    }
    // The motions take turns 1, 2, 1, 2 and so on, which makes slot 41 hold motion 2. That is why
    // track 1 must end with motion 2.
    for (uint32_t i = 0; i < kQueue; ++i) request(3, kRestart, 1 + static_cast<int>(i % 2));
    starts = 0;
    doubles_.clear_calls();
    // Opened right before the drain, so the drain begins with exactly the share of the case.
    work_share_open(k.share);
    drain(3);
    EXPECT_EQ(starts, k.want);
    EXPECT_EQ(work_share_spent(), k.spent);
    // One length look-up per request shows that each was handled to the end, even after the share
    // had run out.
    EXPECT_EQ(doubles_.calls_of("asGetBehaviorPlayableTicks").size(), kQueue);
    for (uint32_t i = 0; i < kQueue; ++i) ASSERT_EQ(queued(3, i), -1) << i;
    EXPECT_EQ(cur(3, 1), 2);
  }
  // The double refers to the local counter, so it has to be removed before the test returns.
  remove_game_double(game::asStartAnimationFromTop);
  // Opens a share of the default size again, so the spent one is not passed on to whatever runs
  // next.
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
