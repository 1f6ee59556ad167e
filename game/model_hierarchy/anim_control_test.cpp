/*
 * Builds behaviour records, motion tables and bank rows in guest memory, calls the game's
 * animation start, stop, gate and force functions on them, and checks the track fields, flag words
 * and return values left behind. The fixture lays out the tracks and sets the registers and stack
 * slots, and each test then reads guest memory or ctx back. Where the order or the arguments of
 * inner calls matter, doubles replace the called functions and record the calls. The work share is
 * state outside the fixture, so a test that opens one opens a fresh one before it ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/anim_control.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/work_share.h"
#include "tests/support/animation_scene.h"
#include "tests/support/frame_judges.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

namespace at = anim_track;
namespace mi = mortion_info;

// These addresses are fixed and must not run into each other. Tracks have 0x3000 bytes before the
// targets begin, room for 12 entries at 0x400 each, and the targets have 0x2000 bytes, room for
// 128 tracks at 0x40 each.
constexpr GuestAddr kHeader = 0x01960000;
constexpr GuestAddr kParts = 0x01961000;
constexpr GuestAddr kRecord = 0x01962000;
constexpr GuestAddr kTracks = 0x01963000;   // entry e's tracks at + 0x400 e
constexpr GuestAddr kTargets = 0x01966000;  // track n's target record at + 0x40 n
constexpr GuestAddr kMotions = 0x01968000;

// One track as a test writes it, filled by position in braces, so the order of the members
// matters. The values go into the record raw: start and end are frames, while position is in
// hundredths of a frame, so frame 12 is position 1200.
struct TrackDef {
  int type;
  uint8_t state = 0;
  uint8_t flags = 0;
  int32_t start = 0, end = 0, position = 0;
  int16_t uv_id = 0;
};

// Fixture that owns one bank header with one behaviour record and wraps the two scene calls whose
// arguments need arranging. Functions that act on a whole behaviour are given kRecord directly,
// while scene calls reach it through kHeader.
class AnimControl : public test::GuestCallTest {
 protected:
  // The base set-up has to run first, since the two words are written into the guest memory it
  // prepares. A test may zero the behaviour word without restoring it, as this runs again before
  // the next test.
  void SetUp() override {
    GuestCallTest::SetUp();
    mem_write32(kHeader + bank_table::kBehavior, kRecord);
    mem_write32(kHeader + bank_table::kModelParts, kParts);
  }
  static GuestAddr track(uint32_t e, uint32_t k) { return kTracks + 0x400 * e + at::kBytes * k; }
  // Writes the entries, their tracks and one target record per track. The rate and the frame
  // history are not written, so a test that depends on their old values must set them itself.
  void make(const std::vector<std::pair<int16_t, std::vector<TrackDef>>>& entries) {
    mem_write16(kRecord + behavior::kBindingCount, static_cast<uint16_t>(entries.size()));
    uint32_t n = 0;
    for (uint32_t e = 0; e < entries.size(); ++e) {
      const GuestAddr b = behavior::binding(kRecord, e);
      mem_write16(b + behavior::kPartNo, static_cast<uint16_t>(entries[e].first));
      mem_write16(b + behavior::kTrackCount, static_cast<uint16_t>(entries[e].second.size()));
      mem_write32(b + behavior::kTracks, track(e, 0));
      for (uint32_t k = 0; k < entries[e].second.size(); ++k) {
        const TrackDef& d = entries[e].second[k];
        // n runs on across the entries, so no two tracks share a target: after an entry of four
        // tracks, the first track of the next one gets target 4 at kTargets + 0x100.
        const GuestAddr t = track(e, k), target = kTargets + 0x40 * n++;
        mem_write32(t + at::kKey0, target);
        // The id goes to both offsets because a type 52 track is matched by the halfword at 26 and
        // a type 51 track by the one at kUvTargetId. The definition then works for either type.
        mem_write16(target + anim_control::kPatternTargetId, static_cast<uint16_t>(d.uv_id));
        mem_write16(target + anim_control::kUvTargetId, static_cast<uint16_t>(d.uv_id));
        mem_write8(t + at::kType, static_cast<uint8_t>(d.type));
        mem_write8(t + at::kState, d.state);
        mem_write8(t + at::kMode, d.flags);
        // With seven keys on each track, the key hint shows the direction of a start: 7 after a
        // reversed one, 1 after a forward one.
        mem_write16(t + at::kKeyCount, 7);
        mem_write32(t + at::kRestart, static_cast<uint32_t>(d.start));
        mem_write32(t + at::kStop, static_cast<uint32_t>(d.end));
        mem_write32(t + at::kPosition, static_cast<uint32_t>(d.position));
      }
    }
  }
  static uint8_t state(GuestAddr t) { return mem_read8(t + at::kState); }
  static int32_t s32(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }

  // asSceneAnimationStart with the stack slots as the trigger interpreter stores them.
  uint32_t start(uint64_t name, int32_t a2, int32_t a3, uint32_t part, uint32_t ga, uint32_t gb, uint64_t p0,
                 float rate, int8_t loop, int8_t still, uint8_t reverse, uint8_t kind, uint8_t chr = 0,
                 GuestAddr header = kHeader) {
    // The five byte arguments are widened to 64 bits and laid 8 bytes apart from kStackTop. The
    // signed ones, loop and still, keep their sign when widened.
    const int64_t slots[5] = {loop, still, reverse, kind, chr};
    for (int i = 0; i < 5; ++i) mem_write64(kStackTop + 8 * i, static_cast<uint64_t>(slots[i]));
    // The name and the part-0 flag go in as full 64-bit registers. Setting just the low word would
    // lose a name's upper half, or a flag such as 0x100000000.
    ctx.set_r64(kA0, name);
    ctx.set_a1(header);
    ctx.set_a2(static_cast<uint32_t>(a2));
    ctx.set_a3(static_cast<uint32_t>(a3));
    ctx.set_r32(kT0, part);
    ctx.set_r32(kT1, ga);
    ctx.set_r32(kT2, gb);
    ctx.set_r64(kT3, p0);
    ctx.set_f(12, rate);
    call_game(&ctx, game::asSceneAnimationStart);
    return ctx.v0();
  }
  // Returns v0, which is 0 when a scene stop picked a track and 1 when it picked none or the kind
  // is not handled. Character stops use the same two values differently, as their test shows.
  uint32_t stop(uint64_t name, uint32_t part, uint32_t ga, uint32_t gb, uint32_t p0, uint32_t kind, uint32_t chr = 0) {
    ctx.set_r64(kA0, name);
    ctx.set_a1(kHeader);
    call_game_args(&ctx, game::asSceneAnimationStop_S, static_cast<uint32_t>(name), kHeader, part, ga, gb, p0, kind,
                   chr);
    return ctx.v0();
  }
};

// ---- Gates ----------------------------------------------------------------------------

TEST_F(AnimControl, GatesFollowPauseReservationKindAndForceBits) {
  // The moving column is the answer of asCheckNowMoving, which looks at no bank. The runs column
  // is expected from both the scene and the character check.
  struct Case {
    uint32_t pause, reservation;
    int32_t kind;
    uint32_t flags;
    uint32_t moving, runs;
  };
  // In these rows movement stops for pause 1 or a reservation, while pause 2 and 3 let it go on.
  // The run answer follows movement unless the bank overrides it: with kind 1, flag 0x04 refuses
  // even while moving and 0x08 allows even while paused. The kind 0 rows run in both cases in
  // spite of 0x04.
  const Case cases[] = {
      {0, 0, 1, 0, 1, 1},    {1, 0, 1, 0, 0, 0},    {2, 0, 1, 0, 1, 1},    {0, 1, 1, 0, 0, 0},
      {3, 0, 1, 0x04, 1, 0}, {1, 0, 1, 0x08, 0, 1}, {0, 0, 1, 0x08, 1, 1}, {1, 0, 1, 0x04, 0, 0},
      {1, 0, 0, 0x04, 0, 1}, {0, 0, 0, 0x04, 1, 1}, {2, 1, 1, 0x08, 0, 1},
  };
  const int32_t bank = 9;
  for (const Case& c : cases) {
    pause_ = c.pause;
    pause_reservation = c.reservation;
    mem_write32(bank_info_row(bank) + kBankKind, static_cast<uint32_t>(c.kind));
    mem_write32(bank_info_row(bank) + kBankFlags, c.flags);
    mem_write32(bank_info_row(bank) + kBankState, 0);  // not consulted
    call_game(&ctx, game::asCheckNowMoving);
    EXPECT_EQ(ctx.v0(), c.moving) << c.pause << " " << c.reservation;
    call_game_args(&ctx, game::asCheckAnimationExecutable_Scene, bank);
    EXPECT_EQ(ctx.v0(), c.runs) << c.pause << " " << c.kind << " " << c.flags;
    // The character check finds its bank through the shape bank halfword, so pointing character 4
    // at the same row must give the same answer as the scene check.
    mem_write16(character::record(4) + character::kShapeBank, static_cast<uint16_t>(bank));
    call_game_args(&ctx, game::asCheckAnimationExecutable_Character, 4);
    EXPECT_EQ(ctx.v0(), c.runs);
  }
  call_game_args(&ctx, game::asCheckAnimationExecutable_Scene, -1);
  EXPECT_EQ(ctx.v0(), 0u);
  // Character 4 was allowed to run just before under the last row's pause and flags. Changing its
  // bank to 0xFFFF, which is -1 as a signed halfword, is therefore what turns the answer to 0.
  mem_write16(character::record(4) + character::kShapeBank, 0xFFFF);
  call_game_args(&ctx, game::asCheckAnimationExecutable_Character, 4);
  EXPECT_EQ(ctx.v0(), 0u);
}

TEST_F(AnimControl, ForceSetterWritesTheModeBitsOnLoadedRowsOnly) {
  struct Case {
    uint32_t before;
    int32_t mode;
    int32_t state;
    uint32_t after;
  };
  // The mode owns bits 0x04, 0x08 and 0x20, which are cleared before the new ones are set: mode 1
  // sets 0x24, mode 2 sets 0x08, mode 3 sets 0x20 and mode 0 sets none. So 0x35 loses 0x24,
  // leaving 0x11, and mode 2 makes it 0x19. The rows with state 0 or 2 keep their flags as they
  // were.
  const Case cases[] = {{0x35, 2, 1, 0x19}, {0x08, 1, 1, 0x24}, {0x24, 3, 1, 0x20},
                        {0x3C, 0, 1, 0x10}, {0x3C, 0, 0, 0x3C}, {0x3C, 1, 2, 0x3C}};
  const int32_t bank = 12;
  mem_write16(character::record(7) + character::kShapeBank, static_cast<uint16_t>(bank));
  for (const Case& c : cases) {
    // The scene setter takes the bank number and the character setter takes character 7, whose
    // shape bank is that same bank. The row is written afresh for each, so the second does not
    // start from the first one's result.
    for (GuestFn fn : {game::asForceOperateAnimation_Scene, game::asForceOperateAnimation_Character}) {
      mem_write32(bank_info_row(bank) + kBankState, static_cast<uint32_t>(c.state));
      mem_write32(bank_info_row(bank) + kBankFlags, c.before);
      call_game_args(&ctx, fn, fn == game::asForceOperateAnimation_Scene ? bank : 7, c.mode);
      EXPECT_EQ(mem_read32(bank_info_row(bank) + kBankFlags), c.after) << std::hex << c.before << " " << c.mode;
    }
  }
  // The mirroring setter ignores the state word.
  mem_write32(bank_info_row(bank) + kBankState, 0);
  // Mirroring is bit 0x10 alone. The value 5 counts just as non-zero, giving 0x11 and not 0x15,
  // and 0 clears the bit again while 0x01 stays.
  mem_write32(bank_info_row(bank) + kBankFlags, 0x01);
  call_game_args(&ctx, game::asForceOperateMirroring_Character, 7, 5);
  EXPECT_EQ(mem_read32(bank_info_row(bank) + kBankFlags), 0x11u);
  call_game_args(&ctx, game::asForceOperateMirroring_Character, 7, 0);
  EXPECT_EQ(mem_read32(bank_info_row(bank) + kBankFlags), 0x01u);
  // A character without a bank and a character number of -1 must both be turned away before any
  // write, so the row of bank 12 still reads 0x01 afterwards.
  mem_write16(character::record(7) + character::kShapeBank, 0xFFFF);
  call_game_args(&ctx, game::asForceOperateMirroring_Character, 7, 1);
  call_game_args(&ctx, game::asForceOperateAnimation_Character, -1, 1);
  EXPECT_EQ(mem_read32(bank_info_row(bank) + kBankFlags), 0x01u);
}

// ---- Behaviour-wide operations -----------------------------------------------------------

TEST_F(AnimControl, BehaviourOperationsReachEveryTrack) {
  // The middle entry has no tracks, which must not end the walk: the tracks of the third entry are
  // checked along with those of the first.
  make({{1, {{31, 1, 0, 0, 30}, {32, 2, 0, 0, 30}}}, {2, {}}, {3, {{33, 3, 0, 0, 30}, {34, 0, 0, 0, 30}}}});
  const GuestAddr all[] = {track(0, 0), track(0, 1), track(2, 0), track(2, 1)};
  struct Case {
    int32_t frame, position;
  };
  // The position is the frame times 100, held one below the end: with end 30, both frame 30 and
  // frame 40 give 30 x 100 - 1 = 2999. There is no lower limit, so -5 becomes -500.
  for (const Case& c : {Case{12, 1200}, Case{30, 2999}, Case{-5, -500}, Case{40, 2999}}) {
    call_game_args(&ctx, game::asChangeBehaviorAnimationCurrent, kRecord, c.frame);
    for (GuestAddr t : all) EXPECT_EQ(s32(t + at::kPosition), c.position) << c.frame;
  }
  // The rate is kept in one byte, so 300 is stored as 300 - 256 = 44.
  call_game_args(&ctx, game::asChangeBehaviorAnimationPlayRate, kRecord, 300);
  for (GuestAddr t : all) EXPECT_EQ(mem_read8(t + at::kRate), 44);
  call_game_args(&ctx, game::asBehaviorActEndAnimation, kRecord);
  // The tracks began in states 1, 2, 3 and 0. Ending moves state 1 to 3 and leaves the others
  // alone, so an idle track is not woken and one in state 2 is not changed.
  EXPECT_EQ((std::vector<uint8_t>{state(all[0]), state(all[1]), state(all[2]), state(all[3])}),
            (std::vector<uint8_t>{3, 2, 3, 0}));
  call_game_args(&ctx, game::asBehaviorStopAnimation, kRecord);
  for (GuestAddr t : all) EXPECT_EQ(state(t), 0);
  // A zero behaviour changes nothing.
  call_game_args(&ctx, game::asBehaviorStopAnimation, 0);
  call_game_args(&ctx, game::asChangeBehaviorAnimationCurrent, 0, 3);
}

TEST_F(AnimControl, BehaviourStartSeesTheOldReverseFlagThenClearsFlagsAndOrdersTheRange) {
  // Track 0 is marked reverse with its range the wrong way round, 30 to 10. A hint of 7 together
  // with a mode of 0 shows that the direction was read before the flags were cleared. Track 1
  // already stands at its end, so it starts with rate 0.
  make({{1, {{31, 0, at::kModeReverse | at::kModeLoop | at::kModeAutoStart, 30, 10, 500}, {32, 0, 0, 5, 20, 2000}}}});
  call_game_args(&ctx, game::asBehaviorStartAnimation, kRecord, 0);  // no model: nothing
  EXPECT_EQ(state(track(0, 0)), 0);
  call_game_args(&ctx, game::asBehaviorStartAnimation, kRecord, kParts);
  const GuestAddr t0 = track(0, 0), t1 = track(0, 1);
  EXPECT_EQ(mem_read16(t0 + at::kHint), 7);  // reverse: the key count
  EXPECT_EQ(mem_read16(t1 + at::kHint), 1);
  EXPECT_EQ(mem_read8(t0 + at::kMode), 0);
  EXPECT_EQ(s32(t0 + at::kRestart), 10);
  EXPECT_EQ(s32(t0 + at::kStop), 30);
  EXPECT_EQ(mem_read8(t1 + at::kRate), 0);  // position 2000 = end 20 x 100
  EXPECT_EQ(state(t0), 1);

  // A non-zero history makes the reset visible. Starting from the top puts the position at 0, not
  // at the range start of 10.
  mem_write32(t0 + at::kFrameHistory, 0x00050006);
  call_game_args(&ctx, game::asBehaviorStartAnimationFromTop, kRecord, kParts, 1);
  EXPECT_EQ(s32(t0 + at::kPosition), 0);
  EXPECT_EQ(mem_read32(t0 + at::kFrameHistory), 0u);
}

// ---- Scene start ---------------------------------------------------------------------------

TEST_F(AnimControl, SceneStartSetsRangeFlagsRateWindowAndStarts) {
  // The track already holds mode bit 0x04. The start must replace just the loop and reverse bits,
  // so with both asked for the mode becomes 0x07.
  make({{5, {{31, 0, 0x04, 0, 0, 0}}}});
  const GuestAddr t = track(0, 0);
  mem_write8(t + at::kRate, 0);
  // Start frame 10 gives position 10 x 100 = 1000 and fills both halves of the history with 10.
  // Rate 2.0 becomes 200, and the reversed start puts the hint at the key count.
  EXPECT_EQ(start(0, 10, 40, 5, 1, 0, 0, 2.0f, 1, 0, 1, 1), 0u);
  EXPECT_EQ(s32(t + at::kRestart), 10);
  EXPECT_EQ(s32(t + at::kPosition), 1000);
  EXPECT_EQ(s32(t + at::kStop), 40);
  EXPECT_EQ(mem_read8(t + at::kMode), 0x07);
  EXPECT_EQ(mem_read8(t + at::kRate), 200);
  EXPECT_EQ(mem_read32(t + at::kFrameHistory), 0x000A000Au);
  EXPECT_EQ(mem_read16(t + at::kHint), 7);
  EXPECT_EQ(state(t), 1);

  struct RateCase {
    float rate;
    int8_t still;
    int32_t a2, a3;
    uint8_t expect;
  };
  // Rate 3.0 is 300 and wraps to 44 in its byte. A still start, or a range whose start equals its
  // end, gets rate 0, yet the track still goes to state 1: it holds its pose and is not idle.
  for (const RateCase& c : {RateCase{3.0f, 0, 0, 40, 44}, RateCase{2.0f, 1, 0, 40, 0}, RateCase{1.0f, 0, 25, 25, 0}}) {
    EXPECT_EQ(start(0, c.a2, c.a3, 5, 1, 0, 0, c.rate, 0, c.still, 0, 1), 0u);
    EXPECT_EQ(mem_read8(t + at::kRate), c.expect) << c.rate;
    EXPECT_EQ(state(t), 1);
  }
  EXPECT_EQ(mem_read8(t + at::kMode) & 0x03, 0);  // loop 0, reverse 0

  // A negative start keeps the start frame and position; the window takes its own low half.
  mem_write32(t + at::kRestart, 3);
  mem_write32(t + at::kPosition, 345);
  mem_write32(t + at::kFrameHistory, 0x00070009);
  // The end of -1 is stored as 0x7FFFFFFF, the largest signed frame number, so the track has no
  // end that play would reach. In the history the low half, 9, replaces the 7 above it.
  EXPECT_EQ(start(0, -1, -1, 5, 1, 0, 0, 1.0f, 0, 0, 0, 1), 0u);
  EXPECT_EQ(s32(t + at::kRestart), 3);
  EXPECT_EQ(s32(t + at::kPosition), 345);
  EXPECT_EQ(mem_read32(t + at::kFrameHistory), 0x00090009u);
  EXPECT_EQ(mem_read32(t + at::kStop), 0x7FFFFFFFu);
}

TEST_F(AnimControl, SceneStartPicksTracksByGroupAndCallsInOrder) {
  // Entry 0: part 0 (UV 51 id 5, UV 52 id 5, UV 51 id 6); entry 1: part 5 (group A, group B,
  // value type 21 of no group); entry 2: part 6.
  make({{0, {{51, 0, 0, 0, 0, 0, 5}, {52, 0, 0, 0, 0, 0, 5}, {51, 0, 0, 0, 0, 0, 6}, {31, 0}}},
        {5, {{31, 0}, {42, 0}, {21, 0}}},
        {6, {{32, 0}}}});
  // With the three track functions stubbed, the tracks stay as make wrote them and the cases can
  // share one layout. The name lookup always answers part 6, which is entry 2.
  test::GameDoubles doubles;
  for (const char* n : {"asChangePlayRange", "asResetPassCheckarameter", "asStartAnimation"}) doubles.stub(n, 0);
  doubles.stub("asFindModelPartsID", 6);
  struct Case {
    uint32_t part, ga, gb;
    uint64_t p0;
    std::vector<GuestAddr> picked;
    std::vector<uint32_t> lookups;  // asFindModelPartsID calls
  };
  // In the fifth row the flag brings in entry 0: its two UV tracks with id 5 match part 5, the one
  // with id 6 does not, and its type 31 track comes through group A. In entry 1, group A takes
  // type 31, while 42 needs group B and 21 belongs to no group. The result is in walk order, entry
  // 0 first.
  const Case cases[] = {
      {5, 1, 0, 0, {track(1, 0)}, {}},
      {5, 0, 1, 0, {track(1, 1)}, {}},
      {5, 1, 1, 0, {track(1, 0), track(1, 1)}, {}},
      {5, 0, 0, 1, {track(0, 0), track(0, 1)}, {}},
      {5, 1, 0, 1, {track(0, 0), track(0, 1), track(0, 3), track(1, 0)}, {}},
      {0, 1, 0, 1, {track(0, 3), track(2, 0)}, {1}},  // by name (part 6); UV ids against 0
      {0, 0, 0, 0x100000000ull, {}, {1}},             // the whole t3 counts, but no UV id is 0
  };
  for (const Case& c : cases) {
    doubles.clear_calls();
    const uint32_t r = start(0x1234, 2, 9, c.part, c.ga, c.gb, c.p0, 1.0f, 0, 0, 0, 1);
    EXPECT_EQ(r, c.picked.empty() ? 1u : 0u);
    std::vector<std::string> names;
    std::vector<GuestAddr> starts;
    for (const auto& call : doubles.calls()) {
      // The lookup happens once for a start and not once for a track, so it is left out here and
      // counted separately below.
      if (call.name == "asFindModelPartsID") continue;
      names.push_back(call.name);
      if (call.name == "asStartAnimation") starts.push_back(call.a[0]);
      if (call.name == "asChangePlayRange") {
        EXPECT_EQ((std::vector<uint32_t>{call.a[1], call.a[2]}), (std::vector<uint32_t>{2, 9}));
      }
      if (call.name == "asResetPassCheckarameter") {
        EXPECT_EQ(call.a[1], 2u);
      }
    }
    EXPECT_EQ(starts, c.picked) << c.part << " " << c.ga << c.gb << c.p0;
    // Each picked track must get its range, its pass check and its start before the next track is
    // touched. Three passes over the tracks would make the same calls and still fail here.
    std::vector<std::string> order;
    for (size_t i = 0; i < c.picked.size(); ++i)
      order.insert(order.end(), {"asChangePlayRange", "asResetPassCheckarameter", "asStartAnimation"});
    EXPECT_EQ(names, order);
    // Just the number of lookups is compared; the 1 in the table is a marker and not an argument.
    // A part number other than 0 must make no lookup.
    EXPECT_EQ(doubles.calls_of("asFindModelPartsID").size(), c.lookups.size());
  }
  // No bank data, another kind, a bank without a behaviour: nothing done.
  doubles.clear_calls();
  EXPECT_EQ(start(0, 2, 9, 5, 1, 1, 1, 1.0f, 0, 0, 0, 1, 0, 0), 1u);
  EXPECT_EQ(start(0, 2, 9, 5, 1, 1, 1, 1.0f, 0, 0, 0, 3), 1u);
  mem_write32(kHeader + bank_table::kBehavior, 0);
  EXPECT_EQ(start(0, 2, 9, 5, 1, 1, 1, 1.0f, 0, 0, 0, 1), 1u);
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(AnimControl, CharacterStartsGoThroughTheRequestQueue) {
  const uint32_t chr = 3;
  mem_write32(character::record(chr) + character::kMotionInfo, kMotions);
  mem_write64(kMotions + 0 * mi::kBytes + mi::kName, 0xAAAA);
  mem_write64(kMotions + 1 * mi::kBytes + mi::kName, 0xBBBB);
  mem_write64(kMotions + 1 * mi::kBytes + mi::kBehavior, 0xBEBE);
  mem_write64(kMotions + 2 * mi::kBytes + mi::kName, 0);
  test::GameDoubles doubles;
  // The name is a 64-bit value, so the double saves the whole of a2 in extra to compare it in
  // full.
  doubles.stub("asCharacterMortionChangeRequestHash", [](Ctx* c, test::RecordedCall& call) {
    call.extra.push_back(c->r64(kA2));
    c->set_v0(1);
  });
  doubles.stub("asFindBehaviorByCharacter", [](Ctx* c, test::RecordedCall& call) {
    call.extra.push_back(c->r64(kA1));
    c->set_v0(0x01970000);
  });
  doubles.stub("asChangeBehaviorAnimationCurrent", 0);
  doubles.stub("asCharacterMortionChangeRequest", 0);

  // An ordinary start hands the name to the request queue and does not look up the behaviour or
  // set a frame itself.
  EXPECT_EQ(start(0xBBBB, 0, 17, 0, 0, 0, 0, 1.0f, 0, 0, 0, 2, chr), 1u);
  ASSERT_EQ(doubles.names(), (std::vector<std::string>{"asCharacterMortionChangeRequestHash"}));
  EXPECT_EQ(doubles.calls()[0].a[0], chr);
  EXPECT_EQ(doubles.calls()[0].a[1], 0u);
  EXPECT_EQ(doubles.calls()[0].extra, (std::vector<uint64_t>{0xBBBB}));

  doubles.clear_calls();
  // A still start looks the name up in the motion table, finds the behaviour named by that motion,
  // moves it to frame 17, which is the end argument, and then requests the motion by its index,
  // here 1. The frame is set before the request is made.
  EXPECT_EQ(start(0xBBBB, 0, 17, 0, 0, 0, 0, 1.0f, 0, 1, 0, 2, chr), 0u);
  ASSERT_EQ(doubles.names(), (std::vector<std::string>{"asFindBehaviorByCharacter", "asChangeBehaviorAnimationCurrent",
                                                        "asCharacterMortionChangeRequest"}));
  EXPECT_EQ(doubles.calls()[0].extra, (std::vector<uint64_t>{0xBEBE}));
  EXPECT_EQ((std::vector<uint32_t>{doubles.calls()[1].a[0], doubles.calls()[1].a[1]}),
            (std::vector<uint32_t>{0x01970000, 17}));
  EXPECT_EQ((std::vector<uint32_t>{doubles.calls()[2].a[0], doubles.calls()[2].a[1], doubles.calls()[2].a[2]}),
            (std::vector<uint32_t>{chr, 3, 1}));

  // A name missing from the motion table: refused without calls.
  doubles.clear_calls();
  EXPECT_EQ(start(0xCCCC, 0, 17, 0, 0, 0, 0, 1.0f, 0, 1, 0, 2, chr), 1u);
  EXPECT_TRUE(doubles.calls().empty());
  // A character number past the table is refused, still or not.
  for (int8_t still : {0, 1}) {
    // kCount is the first number past the character table, so this also checks the exact limit.
    EXPECT_EQ(start(0xBBBB, 0, 17, 0, 0, 0, 0, 1.0f, 0, still, 0, 2, character::kCount), 1u);
    EXPECT_TRUE(doubles.calls().empty()) << int(still);
  }
}

// A still start finds its motion anywhere before the table's record of name 0, however long
// the table; a table that runs to the end of game memory without one, or starts outside it,
// has no such motion and the start is refused.
TEST_F(AnimControl, CharacterStillStartsWalkTheWholeMotionTable) {
  const uint32_t chr = 3;
  constexpr GuestAddr kLong = 0x01000000;
  constexpr uint32_t kCount = 5000;
  for (uint32_t m = 0; m < kCount; ++m) mem_write64(kLong + m * mi::kBytes + mi::kName, 0x10000 + m);
  mem_write64(kLong + kCount * mi::kBytes + mi::kName, 0);
  // Record 4500 alone is given this behaviour name, so seeing 0xBEBE in the lookup shows that the
  // walk stopped on the right record.
  mem_write64(kLong + 4500 * mi::kBytes + mi::kBehavior, 0xBEBE);
  test::GameDoubles doubles;
  doubles.stub("asFindBehaviorByCharacter", [](Ctx* c, test::RecordedCall& call) {
    call.extra.push_back(c->r64(kA1));
    c->set_v0(0x01970000);
  });
  doubles.stub("asChangeBehaviorAnimationCurrent", 0);
  doubles.stub("asCharacterMortionChangeRequest", 0);
  mem_write32(character::record(chr) + character::kMotionInfo, kLong);
  EXPECT_EQ(start(0x10000 + 4500, 0, 17, 0, 0, 0, 0, 1.0f, 0, 1, 0, 2, chr), 0u);
  ASSERT_EQ(doubles.calls_of("asCharacterMortionChangeRequest").size(), 1u);
  EXPECT_EQ(doubles.calls_of("asCharacterMortionChangeRequest")[0].a[2], 4500u);
  EXPECT_EQ(doubles.calls_of("asFindBehaviorByCharacter")[0].extra, (std::vector<uint64_t>{0xBEBE}));

  constexpr GuestAddr kAtTheEnd = 0x01FFFF00;  // five whole records, none of name 0
  for (uint32_t m = 0; m < 5; ++m) mem_write64(kAtTheEnd + m * mi::kBytes + mi::kName, 0x20000 + m);
  // The three tables are one with no record of name 0 before memory ends, a null one, and one that
  // lies below the game's memory. The last does hold the name asked for in its first record, so
  // its refusal comes from the address and not from a missing name.
  for (const GuestAddr table : {kAtTheEnd, 0x00000000u, 0x000FFF00u}) {
    mem_write64(0x000FFF00, 0x20009);
    doubles.clear_calls();
    mem_write32(character::record(chr) + character::kMotionInfo, table);
    EXPECT_EQ(start(0x20009, 0, 17, 0, 0, 0, 0, 1.0f, 0, 1, 0, 2, chr), 1u) << std::hex << table;
    EXPECT_TRUE(doubles.calls().empty()) << std::hex << table;
  }
  mem_write32(character::record(chr) + character::kMotionInfo, kAtTheEnd);
  EXPECT_EQ(start(0x20004, 0, 17, 0, 0, 0, 0, 1.0f, 0, 1, 0, 2, chr), 0u);  // the last whole record
  EXPECT_EQ(doubles.calls_of("asCharacterMortionChangeRequest")[0].a[2], 4u);
}

// A still start of a character whose motion table holds 524,288 motions, none of the name asked
// for: the walk reads every record, each taking its cost from the share, the start is refused,
// and the judges of the measuring build find no work the takes do not pay for.
class HostileSweepAnimControl : public AnimControl {};

// The names run upward from 0x10000, so 0x5EED matches none of them and the walk has to go on to
// the closing record of name 0.
TEST_F(HostileSweepAnimControl, AStillStartOverAHugeMotionTableReadsItWithinItsTakes) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  const uint32_t chr = 3;
  constexpr GuestAddr kHuge = 0x00200000;
  constexpr uint32_t kCount = 524288;
  for (uint32_t m = 0; m < kCount; ++m) mem_write64(kHuge + m * mi::kBytes + mi::kName, 0x10000 + m);
  mem_write64(kHuge + kCount * mi::kBytes + mi::kName, 0);
  test::GameDoubles doubles;
  doubles.stub("asFindBehaviorByCharacter", 0).stub("asChangeBehaviorAnimationCurrent", 0);
  doubles.stub("asCharacterMortionChangeRequest", 0);
  mem_write32(character::record(chr) + character::kMotionInfo, kHuge);
  work_share_open();
  {
    // The judge lives just for this block, so the half million writes that built the table are not
    // counted against the start.
    test::FrameJudged judged;
    EXPECT_EQ(start(0x5EEDull, 0, 17, 0, 0, 0, 0, 1.0f, 0, 1, 0, 2, chr), 1u);
    EXPECT_EQ(judged.finding(), "");
  }
  // With share still left, the refusal came from reaching the end of the table and not from
  // running out of work.
  EXPECT_FALSE(work_share_spent());
  EXPECT_TRUE(doubles.calls().empty());
  work_share_open();
}

// ---- Stop and auto-start ---------------------------------------------------------------------

TEST_F(AnimControl, SceneStopTurnsPickedNonIdleTracksIntoState2) {
  // States 1 and 3 both become 2, and the idle track stays 0 so that a stop cannot wake it. The
  // type 42 track is in group B, which this call does not ask for, and keeps state 1.
  make({{5, {{31, 1}, {31, 0}, {31, 3}, {42, 1}}}});
  EXPECT_EQ(stop(0, 5, 1, 0, 0, 1), 0u);
  EXPECT_EQ((std::vector<uint8_t>{state(track(0, 0)), state(track(0, 1)), state(track(0, 2)), state(track(0, 3))}),
            (std::vector<uint8_t>{2, 0, 2, 1}));
  EXPECT_EQ(stop(0, 5, 0, 0, 1, 1), 1u);  // no UV track
  EXPECT_EQ(stop(0, 5, 1, 1, 0, 4), 1u);  // another kind
}

TEST_F(AnimControl, CharacterStopQueuesStopsForTracksWithAMotion) {
  const uint32_t chr = 6;
  mem_write32(character::record(chr) + character::kCharFlags, character::kInPlay);
  mem_write32(character::record(chr) + character::kMotionInfo, kMotions);
  for (uint32_t m = 0; m < 3; ++m) mem_write64(kMotions + m * mi::kBytes + mi::kName, 0x100 + m);
  // A value of -1 means that no motion is on the track, while 0 is a real motion index. Track 2
  // must therefore be treated as busy.
  const int16_t current[6] = {2, -1, 0, -1, 1, -1};
  for (uint32_t t = 0; t < 6; ++t)
    mem_write16(character::record(chr) + character::kCurrentMotion + 2 * t, static_cast<uint16_t>(current[t]));
  test::GameDoubles doubles;
  doubles.stub("asCharacterMortionStopRequest", 0);
  // Name 0 stops whatever is playing, so tracks 0, 2 and 4 each get a request. The call returns 1
  // here although requests were queued, whereas the stop by name below returns 0.
  EXPECT_EQ(stop(0, 0, 0, 0, 0, 2, chr), 1u);
  std::vector<uint32_t> tracks;
  for (const auto& c : doubles.calls()) tracks.push_back(c.a[1]);
  EXPECT_EQ(tracks, (std::vector<uint32_t>{0, 2, 4}));

  doubles.clear_calls();
  EXPECT_EQ(stop(0x100, 0, 0, 0, 0, 2, chr), 0u);  // motion 0 is on track 2
  ASSERT_EQ(doubles.calls().size(), 1u);
  EXPECT_EQ(doubles.calls()[0].a[1], 2u);

  // Without the in-play flag no stop may be queued, even though the motion numbers still show
  // three busy tracks.
  mem_write32(character::record(chr) + character::kCharFlags, 0);
  doubles.clear_calls();
  EXPECT_EQ(stop(0, 0, 0, 0, 0, 2, chr), 1u);
  EXPECT_TRUE(doubles.calls().empty());
}

// The started tracks keep their auto-start flag, gain the loop flag and begin at position 0, even
// where the range starts at frame 4. After the two calls the rate is 100 on the unflagged track as
// well, though that one stays idle.
TEST_F(AnimControl, AutoStartAfterAStopPlaysOnlyAutoStartTracksLoopingFromTheTop) {
  make({{1, {{31, 1, at::kModeAutoStart, 4, 20, 900}, {32, 1, 0, 4, 20, 900}}}, {2, {{33, 0, at::kModeAutoStart, 0, 9, 50}}}});
  mem_write32(track(0, 0) + at::kFrameHistory, 0x00030004);
  call_game_args(&ctx, game::asBehaviorStopAnimation, kRecord);
  call_game_args(&ctx, game::asSceneAutoStartAnimation, kRecord);
  for (GuestAddr t : {track(0, 0), track(1, 0)}) {
    EXPECT_EQ(state(t), 1);
    EXPECT_EQ(s32(t + at::kPosition), 0);
    EXPECT_EQ(mem_read8(t + at::kMode), at::kModeAutoStart | at::kModeLoop);
    EXPECT_EQ(mem_read32(t + at::kFrameHistory), 0u);
  }
  EXPECT_EQ(state(track(0, 1)), 0);
  for (GuestAddr t : {track(0, 0), track(0, 1), track(1, 0)}) EXPECT_EQ(mem_read8(t + at::kRate), 100);
}

// Each track a behaviour walk visits takes its cost from the frame's work share. 64 entries that
// name the same 32,767 tracks (2,097,088 visits, more than memory holds track records) start
// whole with a frame's share; 32,767 such entries (2^30 visits) start where a small share lasts:
// here 1,000 tracks and a half, so exactly 1,000, the share then spent.
TEST_F(AnimControl, BehaviourStartsTakeEachTrackFromTheFramesShare) {
  constexpr GuestAddr kSame = 0x01000000;
  constexpr uint32_t kCount = 32767;
  // Pairs a behaviour start with the track function it calls for each visit, which is the one
  // replaced by a counter.
  struct Fn {
    const char* name;
    GuestFn fn, start;
  };
  struct Case {
    uint32_t entries;
    uint64_t share, want;
    bool spent;
  };
  for (const Fn& f : {Fn{"asBehaviorStartAnimation", game::asBehaviorStartAnimation, game::asStartAnimation},
                      Fn{"asBehaviorStartAnimationFromTop", game::asBehaviorStartAnimationFromTop,
                         game::asStartAnimationFromTop}}) {
    // The small share is 1000 x 14 + 7 = 14,007 units. The first entry takes 3 and a thousand
    // visits take 14,000, which leaves 4, too little for another visit. The half visit on top is
    // what pays for the entry.
    for (const Case& c : {Case{64, kWorkShareUnits, 64ull * kCount, false},
                          Case{32767, 1000 * anim_control::kStartVisitUnits + anim_control::kStartVisitUnits / 2,
                               1000, true}}) {
      SCOPED_TRACE(std::string(f.name) + " " + std::to_string(c.entries));
      test::name_same_tracks(kRecord, c.entries, 0, kCount, kSame);
      uint64_t starts = 0;
      GuestAddr last = 0;
      install_game_double(f.start, [&](Ctx* x) {
        ++starts;
        last = x->a0();
      });
      work_share_open(c.share);
      call_game_args(&ctx, f.fn, kRecord, kParts, 1);
      remove_game_double(f.start);
      EXPECT_EQ(starts, c.want);
      // The last track started shows that the visits ran in order: index 999 for the small share,
      // and 2,097,087 mod 32,767 = 32,766, the final record of the array, for the whole walk.
      EXPECT_EQ(last, kSame + at::kBytes * static_cast<uint32_t>((c.want - 1) % kCount));
      EXPECT_EQ(work_share_spent(), c.spent);
    }
  }
  work_share_open();
}

// The entries are walked too: 32,767 entries that hold no tracks take a field visit's cost each,
// so a share that cannot give them ends the walk spent, and one that can is left with the rest.
TEST_F(AnimControl, EntriesWithoutTracksTakeTheirVisitsFromTheShare) {
  test::name_same_tracks(kRecord, 32767, 0, 0, 0x01000000);
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "the share gives them" : "the share cannot");
    // The entries cost 32,767 x 3 = 98,301 units. One more leaves 1 over; one fewer leaves 2 for
    // the last entry, which needs 3, so the share is spent. Adding -1 to the unsigned product
    // wraps round and so subtracts one.
    const uint64_t share = 32767 * anim_control::kWalkVisitUnits + (given ? 1 : -1);
    work_share_open(share);
    call_game_args(&ctx, game::asChangeBehaviorAnimationCurrent, kRecord, 5);
    EXPECT_EQ(work_share_spent(), !given);
    if (given) EXPECT_EQ(work_share_left(), 1u);
  }
  work_share_open();
}

TEST_F(AnimControl, WalksStopAtTrackArraysOutsideGuestMemory) {
  make({{1, {{31, 1}}}, {2, {{31, 1}}}});
  // Entry 1 keeps a good array, so a walk that merely skipped the bad entry would reach its track
  // and set it to 0.
  mem_write32(behavior::binding(kRecord, 0) + behavior::kTracks, 0x03FFFFF0);
  call_game_args(&ctx, game::asBehaviorStopAnimation, kRecord);
  EXPECT_EQ(state(track(1, 0)), 1);  // the walk ended at entry 0
}

}  // namespace
}  // namespace gm3::game
