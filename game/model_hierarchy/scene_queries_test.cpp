/*
 * Builds behaviour records, tracks and one character by hand in guest memory, then calls the four
 * animation queries through the game's own calling path and checks what they leave in v0. The
 * fixture points one bank header at one record; make() refills that record from short track
 * definitions, so a test can change windows, states or ids between calls. character() adds the
 * data that the character branch of two queries reads. Doubles stand in for game functions reached
 * from a query, and the request jump table is written by the test itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/model_hierarchy/anim_control.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/dispatcher.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

namespace at = anim_track;
namespace mi = mortion_info;

constexpr GuestAddr kHeader = 0x01960000;
constexpr GuestAddr kRecord = 0x01962000;
constexpr GuestAddr kTracks = 0x01963000;
constexpr GuestAddr kTargets = 0x01966000;
constexpr GuestAddr kMotions = 0x01968000;
constexpr GuestAddr kCharBehavior = 0x0196A000;
constexpr uint32_t kChr = 5;

// One track as make() writes it. The window packs the previous frame in the high half and the
// current frame in the low half, so (10 << 16) | 12 means that the last step went from 10 to 12.
// The position is in hundredths of a frame. The id goes into the track's target record, where the
// UV and pattern lookups find it.
struct TrackDef {
  int type;
  uint8_t state = 1;
  uint8_t flags = 0;
  uint32_t window = 0;
  int32_t position = 0;
  int16_t uv_id = 0;
};

class SceneQueries : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    mem_write32(kHeader + bank_table::kBehavior, kRecord);
  }
  // Address of track k of entry e in the scene record's area. It must use the same 0x400 stride
  // per entry as make(), since tests use it to patch a track already built.
  static GuestAddr track(uint32_t e, uint32_t k) { return kTracks + 0x400 * e + at::kBytes * k; }
  // Writes a record with its entries and tracks. Entry e takes the 0x400 bytes at tracks + 0x400 *
  // e, so the tracks of one entry must fit in that space.
  static void make(GuestAddr record, GuestAddr tracks,
                   const std::vector<std::pair<int16_t, std::vector<TrackDef>>>& entries) {
    mem_write16(record + behavior::kBindingCount, static_cast<uint16_t>(entries.size()));
    // Counts tracks across calls, not per call, so two records built one after the other get
    // different targets. The targets repeat after 64 tracks, which keeps them within 0x1000 bytes
    // and below the motion records.
    static uint32_t n = 0;
    for (uint32_t e = 0; e < entries.size(); ++e) {
      const GuestAddr b = behavior::binding(record, e);
      mem_write16(b + behavior::kPartNo, static_cast<uint16_t>(entries[e].first));
      mem_write16(b + behavior::kTrackCount, static_cast<uint16_t>(entries[e].second.size()));
      mem_write32(b + behavior::kTracks, tracks + 0x400 * e);
      for (uint32_t k = 0; k < entries[e].second.size(); ++k) {
        const TrackDef& d = entries[e].second[k];
        const GuestAddr t = tracks + 0x400 * e + at::kBytes * k, target = kTargets + 0x40 * (n++ % 64);
        // The first key of the track holds the target's address, and the target holds the id. Both
        // id fields get the same value, so a definition need not say whether its type is read as
        // UV or as pattern.
        mem_write32(t + at::kKey0, target);
        mem_write16(target + anim_control::kPatternTargetId, static_cast<uint16_t>(d.uv_id));
        mem_write16(target + anim_control::kUvTargetId, static_cast<uint16_t>(d.uv_id));
        mem_write8(t + at::kType, static_cast<uint8_t>(d.type));
        mem_write8(t + at::kState, d.state);
        mem_write8(t + at::kMode, d.flags);
        mem_write32(t + at::kFrameHistory, d.window);
        mem_write32(t + at::kPosition, static_cast<uint32_t>(d.position));
      }
    }
  }
  void make(const std::vector<std::pair<int16_t, std::vector<TrackDef>>>& entries) { make(kRecord, kTracks, entries); }
  // A character whose motion 1 (name 0xB1) is current on track 3, with behaviour 0xBE.
  void character() {
    const GuestAddr rec = character::record(kChr);
    mem_write8(rec + character::kSlotNo, kChr);
    mem_write32(rec + character::kCharFlags, character::kInPlay);
    mem_write32(rec + character::kMotionInfo, kMotions);
    mem_write64(kMotions + mi::kName, 0xB0);
    mem_write64(kMotions + mi::kBytes + mi::kName, 0xB1);
    mem_write64(kMotions + mi::kBytes + mi::kBehavior, 0xBE);
    // The other five tracks hold 0xFFFF, read as -1 (no motion), so a name can match on track 3
    // alone.
    for (uint32_t t = 0; t < 6; ++t) mem_write16(rec + character::kCurrentMotion + 2 * t, t == 3 ? 1 : 0xFFFF);
    // A -1 in slot 0 ends the walk over the requests at once, so the state answer rests on the
    // current motion until a test queues something.
    for (uint32_t s = 0; s < 42; ++s) mem_write16(rec + character::kMotionRequests0 + 2 * s, 0xFFFF);
  }
  uint32_t passing(int32_t frame, uint32_t mode, uint32_t kind, uint32_t part = 7) {
    ctx.set_r64(kA0, 0xB1);
    call_game_args(&ctx, game::asCheckAnimationFlamePassing_S, 0xB1, kHeader, frame, part, mode, kind, kChr);
    return ctx.v0();
  }
  uint32_t state_query(uint32_t part, uint32_t ga, uint32_t gb, uint32_t p0, uint32_t kind) {
    call_game_args(&ctx, game::asCheckAnimationState_S, 0xB1, kHeader, part, ga, gb, p0, kind, kChr);
    return ctx.v0();
  }
};

// Runs each window through both branches, the scene part and the character, because they share the
// window test but reach their track by different routes.
TEST_F(SceneQueries, FramePassingWindowsForScenePartsAndCharacters) {
  struct Case {
    bool reverse;
    uint32_t mode, p, c;
    int32_t f;
    uint32_t passed;
  };
  // The fields are reverse, mode, previous frame, current frame, asked frame and answer. The
  // window leaves out the previous frame and takes in the current one: 10 to 12 passes 11 and 12
  // but not 10. A forward step from 95 to 3 has wrapped, so 96, 0 and 3 pass while 4 and 95 do
  // not. Frame -1 is compared as a huge unsigned number, so it fails for 10 to 12 but passes for
  // 95 to 3.
  const Case cases[] = {
      {false, 1, 10, 12, 11, 1}, {false, 3, 10, 12, 12, 1}, {false, 1, 10, 12, 10, 0}, {false, 1, 10, 12, 13, 0},
      {false, 2, 10, 12, 11, 0}, {true, 2, 12, 10, 10, 1},  {true, 3, 12, 10, 11, 1},  {true, 2, 12, 10, 12, 0},
      {true, 1, 12, 10, 11, 0},  {false, 1, 95, 3, 0, 1},   {false, 1, 95, 3, 3, 1},   {false, 1, 95, 3, 96, 1},
      {false, 1, 95, 3, 95, 0},  {false, 1, 95, 3, 4, 0},   {true, 2, 2, 90, 0, 1},    {true, 2, 2, 90, 2, 1},
      {true, 2, 2, 90, 91, 1},   {true, 2, 2, 90, 90, 0},   {true, 2, 2, 90, 3, 0},    {false, 1, 40, 40, 40, 1},
      {true, 2, 40, 40, 40, 1},  {false, 1, 40, 40, 41, 0}, {false, 1, 10, 12, -1, 0}, {false, 1, 95, 3, -1, 1},
      {false, 4, 10, 12, 11, 0},
  };
  character();
  test::GameDoubles doubles;
  doubles.stub("asFindBehaviorByCharacter", kCharBehavior);
  for (const Case& c : cases) {
    const TrackDef d{31, 1, static_cast<uint8_t>(c.reverse ? 1 : 0), (c.p << 16) | c.c};
    make({{7, {d}}});
    // The character's record gets its tracks 0x2000 further on, clear of the scene record's
    // entries as long as that record has at most eight.
    make(kCharBehavior, kTracks + 0x2000, {{0, {d}}});
    EXPECT_EQ(passing(c.f, c.mode, 1), c.passed) << c.reverse << " mode " << c.mode << " P " << c.p << " C " << c.c
                                                 << " F " << c.f;
    EXPECT_EQ(passing(c.f, c.mode, 2), c.passed) << "character";
  }
  // A character: the behaviour of the current motion, asked by its slot value and behaviour name.
  ASSERT_FALSE(doubles.calls().empty());
  EXPECT_EQ(doubles.calls()[0].a[0], kChr);
  // The last window built is 10 to 12, which -10 would fail, so the 1 shows that this value is
  // answered before the window is looked at.
  EXPECT_EQ(passing(-10, 1, 2), 1u);
  // Offset 6 is track 3. Motion 0 is named 0xB0, so no behaviour is looked up and the answer is 0
  // even for -10.
  mem_write16(character::record(kChr) + character::kCurrentMotion + 6, 0);  // motion 0: no match
  EXPECT_EQ(passing(-10, 1, 2), 0u);
}

// A window of 0 has both frames at 0 and passes frame 0 alone, so for frame 11 the answer depends
// on whether the one track with a real window is selected.
TEST_F(SceneQueries, FramePassingSelectsPartZeroEntriesAndUvIds) {
  const uint32_t w = (10u << 16) | 12u;
  make({{0, {{31, 1, 0, 0}, {51, 1, 0, w, 0, 8}}}, {4, {{42, 1, 0, 0}}}});
  EXPECT_EQ(passing(11, 1, 1, 7), 0u);  // the UV id is 8
  EXPECT_EQ(passing(11, 1, 1, 8), 1u);
  mem_write32(track(1, 0) + at::kFrameHistory, w);
  EXPECT_EQ(passing(11, 1, 1, 4), 1u);
  EXPECT_EQ(passing(11, 1, 3, 4), 0u);  // no such kind
}

// The query marks every state it meets and then looks at mark 1 before mark 2, so the order of the
// tracks does not matter. State 7 lies beyond the five marks and leaves no trace.
TEST_F(SceneQueries, StateOfScenePartsMarksPlayingOverStoppedOverEnded) {
  struct Case {
    std::vector<uint8_t> states;
    uint32_t result;
  };
  const Case cases[] = {{{1, 2}, 1}, {{2, 3}, 2}, {{3}, 0}, {{3, 0}, 0}, {{7, 3}, 0}};
  for (const Case& c : cases) {
    std::vector<TrackDef> tracks;
    for (uint8_t s : c.states) tracks.push_back({32, s});
    make({{7, tracks}});
    EXPECT_EQ(state_query(7, 1, 0, 0, 1), c.result);
  }
  // The marks start from the game's data (the marks of states 1 and 2 are 0 there).
  mem_write8(0x0193BD68 + 0, 1);
  // Marks 0 and 3 start set here, yet the answer stays 0 because it is read from marks 1 and 2.
  mem_write8(0x0193BD68 + 3, 1);
  make({{7, {{32, 3}}}});
  EXPECT_EQ(state_query(7, 1, 0, 0, 1), 0u);
  EXPECT_EQ(state_query(7, 0, 1, 0, 1), 0u);  // group B picks nothing
  EXPECT_EQ(state_query(7, 1, 0, 0, 9), 0u);
}

TEST_F(SceneQueries, StateOfACharacterFollowsTheRequestQueueJumpTable) {
  character();
  const GuestAddr rec = character::record(kChr);
  EXPECT_EQ(state_query(0, 0, 0, 0, 2), 1u);
  // Table words written by the test: kind 0 -> case "not playing", 1 -> "playing", 2 -> keep,
  // 3 -> code the query does not know.
  const uint32_t words[4] = {0x01848D4C, 0x01848D58, 0x01848D5C, 0x01850000};
  for (uint32_t k = 0; k < 4; ++k) mem_write32(0x019336F0 + 4 * k, words[k]);
  auto queue = [&](std::vector<std::pair<int16_t, uint16_t>> slots) {
    for (uint32_t s = 0; s < 42; ++s) mem_write16(rec + character::kMotionRequests0 + 2 * s, 0xFFFF);
    for (uint32_t s = 0; s < slots.size(); ++s) {
      mem_write16(rec + character::kMotionRequests0 + 2 * s, static_cast<uint16_t>(slots[s].first));
      mem_write16(rec + character::kMotionRequests1 + 2 * s, slots[s].second);
    }
  };
  // The current motion alone gave 1; a matching request of kind 0 turns that into 0.
  queue({{1, 0}});
  EXPECT_EQ(state_query(0, 0, 0, 0, 2), 0u);
  queue({{1, 0}, {0, 1}, {1, 2}});
  EXPECT_EQ(state_query(0, 0, 0, 0, 2), 0u);  // slot 1 names another motion, slot 2 keeps
  queue({{1, 0}, {1, 1}, {1, 9}});
  EXPECT_EQ(state_query(0, 0, 0, 0, 2), 1u);  // later slots win; kinds of 7 and above are passed over
  // With the queue full of matching requests the walk stays within its 42 slots.
  std::vector<std::pair<int16_t, uint16_t>> full(42, {1, 0});
  queue(full);
  // All 42 slots match and no -1 is left to stop the walk. The halfword after the last slot also
  // holds a motion number, so the slot count is what ends it.
  mem_write16(rec + character::kMotionRequests0 + 2 * 42, 1);
  EXPECT_EQ(state_query(0, 0, 0, 0, 2), 0u);

  // A word that is none of the three cases runs through the dispatcher, and the query ends
  // there (the word here is the address of a function the test stands a double in for).
  mem_write32(0x019336F0 + 4 * 3, 0x01842B20);
  // Slot 0 sets 1, slot 1 hands over to the double, whose 0x55 stays in v0, and slot 2 would have
  // made the answer 0 had the walk gone on.
  queue({{1, 1}, {1, 3}, {1, 0}});
  test::GameDoubles doubles;
  doubles.stub("asSeekBarAnimation", 0x55);
  EXPECT_EQ(state_query(0, 0, 0, 0, 2), 0x55u);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"asSeekBarAnimation"}));
  // A word that names no code (the table overwritten) calls nothing: the query answers 0, said
  // once.
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  mem_write32(0x019336F0 + 4 * 3, 0x0181000C);
  EXPECT_EQ(state_query(0, 0, 0, 0, 2), 0u);
  EXPECT_EQ(state_query(0, 0, 0, 0, 2), 0u);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"asSeekBarAnimation"}));
  EXPECT_EQ(log.count("asCheckAnimationState_S: game data names 0181000C, where no code starts; that call is left out"),
            1)
      << log.text();
  // Clears the record of reports already made, so the one logged here does not silence a later
  // test.
  reset_dispatcher_reports_for_tests();
}

TEST_F(SceneQueries, CurrentFrameAndDirection) {
  // 1234 is frame 12 and playing, giving 12 * 2 + 1 = 25. The division drops the fraction towards
  // zero, so -150 is frame -1 and, not playing, gives -2. In the part-0 entry 460 gives 4 * 2 + 1
  // = 9 and 580 gives 11.
  make({{7, {{31, 1, 0, 0, 1234}, {32, 0, 1, 0, -150}}}, {0, {{51, 1, 1, 0, 460, 7}, {52, 1, 0, 0, 580, 9}}}});
  auto current = [&](uint32_t part, int type) {
    call_game_args(&ctx, game::asGetSceneAnimationCurrent, 0, kHeader, part, type);
    return ctx.s32(kV0);
  };
  EXPECT_EQ(current(7, 31), 25);
  EXPECT_EQ(current(7, 32), -2);
  EXPECT_EQ(current(7, 33), -1);
  EXPECT_EQ(current(7, 51), 9);   // part-0 entry by UV id 7
  EXPECT_EQ(current(9, 52), 11);
  EXPECT_EQ(current(8, 51), -1);
  call_game_args(&ctx, game::asGetSceneAnimationCurrent, 0, 0, 7, 31);
  EXPECT_EQ(ctx.s32(kV0), 0);

  auto direction = [&](uint32_t part, uint32_t ga, uint32_t gb, uint32_t p0) {
    call_game_args(&ctx, game::asCheckAnimationDirection_X, kHeader, part, ga, gb, p0);
    return ctx.s32(kV0);
  };
  EXPECT_EQ(direction(7, 1, 0, 0), 0);
  mem_write8(track(0, 0) + at::kState, 2);
  // Track 31 is now stopped and track 32 has state 0, so the walk finds nothing playing.
  EXPECT_EQ(direction(7, 1, 0, 0), -1);  // tracks exist, none playing
  EXPECT_EQ(direction(7, 1, 0, 1), 1);   // the UV 51 track of id 7 in the part-0 entry
  EXPECT_EQ(direction(7, 0, 0, 0), -1);
  // Without a header the direction is -1, while the current-frame query above answers 0.
  call_game_args(&ctx, game::asCheckAnimationDirection_X, 0, 7, 1, 1, 1);
  EXPECT_EQ(ctx.s32(kV0), -1);
}

}  // namespace
}  // namespace gm3::game
