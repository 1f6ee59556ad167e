/*
 * Runs the character passes through guest calls on hand-built guest memory and checks three
 * outcomes: which game functions are called and in what order, which requests are queued, and
 * which record fields change. The fixtures build on one another: the base one lays out a bank, a
 * motion table and character records, the animation and input ones add doubles and handler tables,
 * and the last one loads real switch code over them. Doubles take the place of the callees, and
 * several read fixture fields at call time, so a test steers a callee by changing a field between
 * calls. Memory, doubles and recorded requests carry over between the cases of one test, so loops
 * reset what the previous case changed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/player_control/posture.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/executable.h"
#include "runtime/core/work_share.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace player;
using Requests = std::vector<std::pair<int, int>>;
namespace mp = model_part;

// Rows are 48 bytes, so motion m starts at kTable + 48 * m and the 0x4000 bytes before kBankData
// hold 341 rows. A test that gives properties to a motion above 340 would write into the bank
// data.
constexpr GuestAddr kTable = 0x01960000;  // MortionInfo table
constexpr GuestAddr kBankData = 0x01964000;
constexpr GuestAddr kParts = 0x01968000;
constexpr GuestAddr kSurface = 0x01970000;
// The same index is used for the bank table, the model parts header and the shape bank of the
// characters, so a record made with the default bank finds kBankData and kParts.
constexpr int16_t kBank = 7;

class CharacterFrame : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fill_exact_sincos_table();
    // 0xFF marks a record as a free slot. With every slot freed first, a pass over the whole array
    // meets just the characters the test places with character_at.
    for (uint32_t n = 0; n < character::kCount; ++n) mem_write8(character::record(n) + chr::kSlotNo, 0xFF);
    All_table_TBL.set(kBank, kBankData);
    mem_write32(kBankData + bank_table::kModelParts, kParts);
    // The parts block is reachable in two ways, from the bank data and from the header table, and
    // both have to name the same address for a pass to see one set of parts.
    pModelPartsHeader.set(kBank, kParts);
  }
  // Builds a record with a slot number but nothing loaded or playing, and returns its address so
  // that the test can add what it needs. Fields that are not written here keep their earlier
  // contents when a record is built twice.
  static GuestAddr character_at(uint32_t n, uint32_t flags, int16_t bank = kBank) {
    const GuestAddr r = character::record(n);
    mem_write8(r + chr::kSlotNo, static_cast<uint8_t>(n));
    mem_write16(r + chr::kShapeBank, static_cast<uint16_t>(bank));
    // 0xFFFF is -1 as a 16-bit value and means no behaviour bank in that slot. A single slot with
    // another value makes the record count as loaded, as slot 4 does in the walk test.
    for (uint32_t s = 0; s < chr::kBhvBankSlots; ++s) mem_write16(r + chr::kBhvBank + 2 * s, 0xFFFF);
    mem_write32(r + chr::kCharFlags, flags);
    mem_write32(r + chr::kMotionInfo, kTable);
    for (uint32_t t = 0; t < kTracks; ++t) mem_write16(r + chr::kCurrentMotion + 2 * t, 0xFFFF);
    return r;
  }
  static void motion(int m, int8_t kind, int8_t sub = 0) {
    mem_write8(kTable + 48 * m + mi::kKind, static_cast<uint8_t>(kind));
    mem_write8(kTable + 48 * m + mi::kSubKind, static_cast<uint8_t>(sub));
  }
  // Records requests (character, kind, motion) through the real queue's double.
  void record_requests() {
    // The pair keeps a1 and a2, so {0, 91} reads as kind 0, motion 91. The double changes no
    // track, so a requested motion does not start playing by itself and a test has to write
    // kCurrentMotion to show it as playing.
    doubles_.stub("asCharacterMortionChangeRequest", [this](Ctx* c, test::RecordedCall&) {
      requests_.emplace_back(c->s32(kA1), c->s32(kA2));
      c->set_v0(0);
    });
  }

  // The player playing motion 10 at position 30 of track 2, whose schedule is at `schedule`,
  // track 3's at `track3`; the player's bank not eye bank A (no blinks).
  GuestAddr motion_adder_player(GuestAddr schedule, GuestAddr track3) {
    record_requests();
    const GuestAddr p = character_at(0, chr::kInPlay);
    mem_write16(p + chr::kCurrentMotion, 10);
    mem_write32(p + chr::kHp, 5);
    // The schedule table holds two words per motion, 8 bytes apart: the list for track 2, then the
    // list for track 3. Motion 10 therefore has its pair at offset 80.
    mem_write32(0x019307F0 + 8 * 10, schedule);
    mem_write32(0x019307F0 + 8 * 10 + 4, track3);
    // Play positions are one word per track, so offset 8 is track 2. At position 30 a schedule
    // entry for frame 20 is due and one for frame 50 is not.
    mem_write32(p + chr::kPlayPos + 8, 30);
    const char* name = "MARIBEL";
    // The letters go to the name that the bank's own name is compared with. The bank row is left
    // without them, so a test that wants blinks has to write the same letters there too.
    for (int i = 0; name[i]; ++i) mem_write8(0x01937400 + i, static_cast<uint8_t>(name[i]));
    return p;
  }

  test::GameDoubles doubles_;
  Requests requests_;
};

// ---- The per-frame walk --------------------------------------------------------------------

TEST_F(CharacterFrame, PassesRunTheirStepsInOrderOverTheSelectedRecords) {
  constexpr uint32_t kActive = chr::kInPlay | chr::kDrawn;
  character_at(0, kActive | chr::kPlayerControlled);
  character_at(1, kActive);                                       // a monster
  const GuestAddr loaded = character_at(2, 0);                    // loaded, not active
  mem_write16(loaded + chr::kBhvBank + 2 * 4, 9);
  character_at(3, kActive, 5);                                    // its scene gate is shut
  // The flags alone would make record 4 active, but its slot number is still the 0xFF from SetUp,
  // so it must not show up in any of the lists below.
  mem_write32(character::record(4) + chr::kCharFlags, kActive);   // a free slot
  std::vector<std::string> got;
  // Installs a double that appends its name to one shared list, so the order across different
  // functions can be compared. The record index is added for functions whose a0 is a record
  // address.
  auto note = [&](const char* name, bool with_record) {
    doubles_.stub(name, [&got, name, with_record](Ctx* c, test::RecordedCall&) {
      std::string s = name;
      // Turns the record address back into an index: base + 2 * kBytes gives 2.
      if (with_record) s += ":" + std::to_string((c->a0() - character::kBase) / character::kBytes);
      got.push_back(s);
      c->set_v0(0);
    });
  };
  for (const char* name : {"asClearBehaviorChangeFlag", "asRequestExecute", "asPlayerInputAnalyze",
                           "asCharacterAutoAiming", "asMotionAdderByNowMotion", "asCharacterMortionFunctionOperation"}) {
    note(name, true);
  }
  doubles_.stub("asCharacterAnimationExecute", [&](Ctx* c, test::RecordedCall&) {
    const uint32_t n = (c->a0() - character::kBase) / character::kBytes;
    got.push_back("asCharacterAnimationExecute:" + std::to_string(n));
    // A result of 1 makes the pass drain that character's queue again straight after the
    // animation, which is why asRequestExecute:1 stands on both sides of it in the third case. The
    // player gets 0 here; its second drain follows the input analysis instead.
    c->set_v0(n == 1 ? 1 : 0);  // the monster's motion ended
  });
  doubles_.stub("asCheckCharacterHited", [&](Ctx* c, test::RecordedCall&) {
    // This function receives the character's index in a0 and not a record address, so the value is
    // printed as it is and the shared helper does not fit.
    got.push_back("asCheckCharacterHited:" + std::to_string(c->a0()));
  });
  note("asArrowOperate", false);
  note("asMothOperate", false);
  // Shape bank 5 belongs to character 3 alone, so a 0 for it shuts out that record while the
  // others pass the gate.
  doubles_.stub("asCheckAnimationExecutable_Scene", [](Ctx* c, test::RecordedCall&) { c->set_v0(c->a0() == 5 ? 0 : 1); });
  doubles_.stub("asCharacterKeyEnable", 1);
  doubles_.stub("ssTrigGetVariable", static_cast<uint32_t>(-1));

  using Names = std::vector<std::string>;
  // The first three fields are the arguments after the record base: walk the other characters,
  // walk the player, and run the full set of steps. With full at 0, character 1 is cleared,
  // checked for hits and drained, but neither animated nor aimed. Character 2, loaded but
  // inactive, gets its queue drained whenever the others are walked.
  struct Case { uint32_t others, player, full; Names want; };
  const Case cases[] = {
      {1, 0, 0, {"asClearBehaviorChangeFlag:1", "asCheckCharacterHited:1", "asRequestExecute:1", "asRequestExecute:2"}},
      {0, 1, 1,
       {"asClearBehaviorChangeFlag:0", "asCheckCharacterHited:0", "asRequestExecute:0", "asPlayerInputAnalyze:0",
        "asRequestExecute:0", "asCharacterAnimationExecute:0", "asArrowOperate", "asMothOperate",
        "asCharacterAutoAiming:0", "asMotionAdderByNowMotion:0", "asCharacterMortionFunctionOperation:0"}},
      {1, 0, 1,
       {"asClearBehaviorChangeFlag:1", "asCheckCharacterHited:1", "asRequestExecute:1",
        "asCharacterAnimationExecute:1", "asRequestExecute:1", "asCharacterAutoAiming:1", "asMotionAdderByNowMotion:1",
        "asCharacterMortionFunctionOperation:1", "asRequestExecute:2"}},
  };
  for (const Case& k : cases) {
    // The list is shared by the cases, so it is emptied first; otherwise the calls of the previous
    // case would lead the next one.
    got.clear();
    call_game_args(&ctx, asCharacterOperate, character::kBase, k.others, k.player, k.full);
    EXPECT_EQ(got, k.want) << k.others << k.player << k.full;
  }
  // A loaded record without any behaviour bank is left alone.
  mem_write16(loaded + chr::kBhvBank + 2 * 4, 0xFFFF);
  got.clear();
  call_game_args(&ctx, asCharacterOperate, character::kBase, 1, 0, 0);
  EXPECT_EQ(got, (Names{"asClearBehaviorChangeFlag:1", "asCheckCharacterHited:1", "asRequestExecute:1"}));
}

// The characters' animation takes its tracks from the frame's work share, each track visit of
// the executor taking its cost: 35 characters whose behaviours each visit 30,000 tracks (more in
// all than memory holds track records; the last track of each writes the character's part)
// animate whole; with a share of 45,000 visits the first character animates whole and the
// second is cut before its last track, the rest not animated.
TEST_F(CharacterFrame, APassAnimatesItsCharactersWhileTheFramesShareLasts) {
  // Inside this test kTracks is a guest address and hides the track count of the same name.
  // character_at still loops over the count, because a local name has no effect inside the helper.
  constexpr GuestAddr kRecords = 0x00A00000, kTracks = 0x01000000, kKey = 0x00B00000;
  constexpr uint32_t kCount = 30000;
  for (uint32_t n = 0; n < character::kCount; ++n) {
    character_at(n, chr::kInPlay | chr::kDrawn);
    const GuestAddr record = kRecords + 0x40 * n;
    mem_write16(record + behavior::kBindingCount, 1);
    // The 35 bindings share one track list, and the part number is what tells them apart:
    // character n writes part n, so the parts show which characters were animated to the end.
    mem_write16(behavior::binding(record, 0) + behavior::kPartNo, static_cast<uint16_t>(n));
    mem_write16(behavior::binding(record, 0) + behavior::kTrackCount, kCount);
    mem_write32(behavior::binding(record, 0) + behavior::kTracks, kTracks);
  }
  mem_write16(kParts + model_parts::kPartCount, character::kCount);
  const GuestAddr last = kTracks + anim_track::kBytes * (kCount - 1);
  // The last track is the one given a playing state and a key. Its value 0x1234 therefore reaches
  // a part only when the walk gets through the 29,999 tracks before it.
  mem_write8(last + anim_track::kState, anim_track::kPlaying);
  mem_write8(last + anim_track::kType, value_type::kNumber);
  mem_write32(last + anim_track::kKey0, kKey);
  mem_write16(kKey + anim_track::kKeyValue, 0x1234);
  for (const char* name : {"asClearBehaviorChangeFlag", "asCheckCharacterHited", "asRequestExecute",
                           "asCharacterAutoAiming", "asMotionAdderByNowMotion", "asCharacterMortionFunctionOperation"}) {
    doubles_.stub(name);
  }
  doubles_.stub("asCheckAnimationExecutable_Scene", 1);
  doubles_.stub("asCharacterKeyEnable", 1);
  doubles_.stub("ssTrigGetVariable", static_cast<uint32_t>(-1));
  // The character's behaviour through the executor's run mode.
  doubles_.stub("asCharacterAnimationExecute", [&](Ctx* c, test::RecordedCall&) {
    const uint32_t n = (c->a0() - character::kBase) / character::kBytes;
    call_game_args(c, game::EA_010, kRecords + 0x40 * n, kBankData);
    c->set_v0(0);
  });
  struct Case { uint64_t share; uint32_t animated; bool spent; };
  // The first character uses 30,000 of the 45,000 visits. The 15,000 left stop the second one
  // halfway through its list, before the track that writes, so part 0 alone holds 0x1234 and the
  // share reads as spent.
  for (const Case& k : {Case{kWorkShareUnits, character::kCount, false},
                        Case{45000 * anim_exec::kRunVisitUnits, 1, true}}) {
    SCOPED_TRACE(k.animated);
    // Clears what the previous case wrote. Without it the short share would seem to animate every
    // character, since the first case fills all the parts.
    for (uint32_t n = 0; n < character::kCount; ++n) mem_write16(model_parts::record(kParts, n) + anim_part::kNumber, 0);
    work_share_open(k.share);
    call_game_args(&ctx, asCharacterOperate, character::kBase, 1, 0, 1);
    for (uint32_t n = 0; n < character::kCount; ++n)
      ASSERT_EQ(mem_read16(model_parts::record(kParts, n) + anim_part::kNumber), n < k.animated ? 0x1234 : 0) << n;
    EXPECT_EQ(work_share_spent(), k.spent);
  }
  // The second case leaves the share spent. A new one of the default size is opened so that code
  // running after this test does not start with nothing left.
  work_share_open();
}

// Each character's queued requests walk its behaviours: 35 characters whose 42 restarts each
// start and set the rate of a behaviour of 2 x 1,000 tracks of its own (5.9 million visits in
// the pass) start every track of every request with the frame's share.
TEST_F(CharacterFrame, APassOfManyCharactersQueuesRunsEveryRequestsWalks) {
  constexpr GuestAddr kRecords = 0x00A00000, kTracks = 0x01000000;
  constexpr uint32_t kEntries = 2, kCount = 1000, kRequests = 42;
  for (uint32_t n = 0; n < character::kCount; ++n) {
    character_at(n, chr::kInPlay | chr::kDrawn);
    const GuestAddr record = kRecords + 0x100 * n;
    mem_write16(record + behavior::kBindingCount, kEntries);
    for (uint32_t e = 0; e < kEntries; ++e) {
      mem_write16(behavior::binding(record, e) + behavior::kTrackCount, kCount);
      // Gives every binding a block of 1,000 tracks of its own. Character 1, entry 1 has block 2 *
      // 1 + 1 = 3 and starts at track 3,000, so no walk can pass by touching the tracks of another
      // character.
      mem_write32(behavior::binding(record, e) + behavior::kTracks,
                  kTracks + anim_track::kBytes * kCount * (kEntries * n + e));
    }
  }
  for (const char* name : {"asClearBehaviorChangeFlag", "asCheckCharacterHited", "asCharacterAnimationExecute",
                           "asCharacterAutoAiming", "asMotionAdderByNowMotion", "asCharacterMortionFunctionOperation"}) {
    doubles_.stub(name);
  }
  doubles_.stub("asCheckAnimationExecutable_Scene", 1);
  doubles_.stub("asCharacterKeyEnable", 1);
  doubles_.stub("ssTrigGetVariable", static_cast<uint32_t>(-1));
  // A drain of 42 restarts from the top over the character's own behaviour.
  doubles_.stub("asRequestExecute", [&](Ctx* c, test::RecordedCall&) {
    const uint32_t n = (c->a0() - character::kBase) / character::kBytes;
    for (uint32_t i = 0; i < kRequests; ++i) {
      call_game_args(c, game::asBehaviorStartAnimationFromTop, kRecords + 0x100 * n, 1, 0);
      call_game_args(c, game::asChangeBehaviorAnimationPlayRate, kRecords + 0x100 * n, 100);
    }
  });
  uint64_t starts = 0;
  // Counts the starts in place of running them, one for each track visited. The double refers to a
  // local variable and is installed outside doubles_, so it has to be removed by hand before the
  // test returns.
  install_game_double(game::asStartAnimationFromTop, [&](Ctx*) { ++starts; });
  work_share_open();
  call_game_args(&ctx, asCharacterOperate, character::kBase, 1, 0, 1);
  remove_game_double(game::asStartAnimationFromTop);
  // 35 characters * 42 requests * 2 entries * 1,000 tracks is 2,940,000 starts. The rate changes
  // visit the same number of tracks again, which makes up the 5.9 million.
  EXPECT_EQ(starts, uint64_t{character::kCount} * kRequests * kEntries * kCount);
  // Track 69,999 is the last of the 70,000 and belongs to the last entry of the last character.
  // Its rate of 100 shows that the final request walk went through to its end.
  EXPECT_EQ(mem_read8(kTracks + anim_track::kBytes * (kCount * kEntries * character::kCount - 1) + anim_track::kRate),
            100);
  EXPECT_FALSE(work_share_spent());
}

TEST_F(CharacterFrame, FloorStateIdleTimeMessageFrameAndBreathing) {
  const GuestAddr p = character_at(0, chr::kInPlay | chr::kPlayerControlled);
  for (const char* name : {"asClearBehaviorChangeFlag", "asRequestExecute", "asPlayerInputAnalyze",
                           "asCharacterAnimationExecute", "asArrowOperate", "asMothOperate", "asCharacterAutoAiming",
                           "asMotionAdderByNowMotion", "asCharacterMortionFunctionOperation", "asCheckCharacterHited",
                           "SSPlaySE", "SSStopSE"}) {
    doubles_.stub(name);
  }
  doubles_.stub("asCheckAnimationExecutable_Scene", 1);
  uint32_t keys = 1;
  doubles_.stub("asCharacterKeyEnable", [&](Ctx* c, test::RecordedCall&) { c->set_v0(keys); });
  int32_t var11 = 0;
  doubles_.stub("ssTrigGetVariable", [&](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(var11)); });
  // Walks the player alone with the full set of steps. The switches above are captured by
  // reference, so changing keys or var11 affects the next call.
  auto frame = [&] { call_game_args(&ctx, asCharacterOperate, character::kBase, 0, 1, 1); };

  // The floor: bit 0 from the surface attribute, the other bits kept; the facing dot from row 2.
  mem_write32(p + chr::kFloorContact, kSurface);
  // This attribute word is what turns bit 0 on: the flags go from 0x80 to 0x81, and with the word
  // at 0 they go back to 0x80.
  mem_write32(kSurface + 404, 0x00100000);
  // With facing 0, row 2 is (0, 0, 1), so the dot product takes the z part alone: 0.25. After the
  // quarter turn below it is (-1, 0, 0) and the dot with (-0.5, 0, 0) is 0.5.
  mh::store_vec(kSurface + 144, {0.0f, 0.5f, 0.25f, 0.0f});
  mem_write8(p + chr::kFloorFlags, 0x80);
  gGlobalNextTicksInterval = 5;
  FrameCounter = 77;
  frame();
  EXPECT_EQ(mem_read8(p + chr::kFloorFlags), 0x81);
  EXPECT_EQ(mem_read_f32(p + chr::kFloorFacingDot), 0.25f);
  EXPECT_EQ(mem_read32(p + chr::kIdleTicks), 5u);
  EXPECT_EQ(MsgCnt.get(), 77u);
  mem_write32(kSurface + 404, 0);
  mem_write32(p + chr::kFacing, 16384);  // row 2 is now (-1, 0, 0)
  mh::store_vec(kSurface + 144, {-0.5f, 0.0f, 0.0f, 0.0f});
  // With the variable at 0 the first frame copied FrameCounter, 77, to MsgCnt. At -1 the copy is
  // left out, so MsgCnt stays at 77 although the counter has moved to 78.
  var11 = -1;
  FrameCounter = 78;
  frame();
  EXPECT_EQ(mem_read8(p + chr::kFloorFlags), 0x80);
  EXPECT_EQ(mem_read_f32(p + chr::kFloorFacingDot), 0.5f);
  EXPECT_EQ(MsgCnt.get(), 77u);
  // Without a floor contact the whole flag byte becomes 0, including the 0x80 that earlier frames
  // kept, while the facing dot holds its last value of 0.5.
  mem_write32(p + chr::kFloorContact, 0);
  keys = 0;
  frame();
  EXPECT_EQ(mem_read8(p + chr::kFloorFlags), 0);
  EXPECT_EQ(mem_read_f32(p + chr::kFloorFacingDot), 0.5f);
  EXPECT_EQ(mem_read32(p + chr::kIdleTicks), 0u);

  // Breathing in motion 177; a drawn character 29-31 in motion 11 stops it for one pass.
  mem_write16(p + chr::kCurrentMotion, 177);
  frame();
  // The second frame in the same motion must not start the sound again, hence one SSPlaySE call
  // after two frames.
  frame();
  ASSERT_EQ(doubles_.calls_of("SSPlaySE").size(), 1u);
  EXPECT_EQ(doubles_.calls_of("SSPlaySE")[0].a[0], 0x01937280u);
  EXPECT_EQ(doubles_.calls_of("SSPlaySE")[0].a[1], 61u);
  EXPECT_EQ(doubles_.calls_of("SSPlaySE")[0].a[2], 1u);
  const GuestAddr r30 = character_at(30, chr::kDrawn);
  mem_write16(r30 + chr::kCurrentMotion, 11);
  frame();
  EXPECT_EQ(doubles_.calls_of("SSStopSE").size(), 1u);
  // Character 30 is still in motion 11, yet the sound starts again here. The stop lasts one pass,
  // so play and stop alternate for as long as both motions go on.
  frame();
  EXPECT_EQ(doubles_.calls_of("SSPlaySE").size(), 2u);
  // Takes character 30 out of motion 11 first, so the second stop can come only from the player
  // leaving motion 177.
  mem_write16(r30 + chr::kCurrentMotion, 10);
  mem_write16(p + chr::kCurrentMotion, 3);
  frame();
  EXPECT_EQ(doubles_.calls_of("SSStopSE").size(), 2u);
}

TEST_F(CharacterFrame, CarryTurnsACharacterWithItsPart) {
  const GuestAddr c = character_at(0, chr::kInPlay);
  mem_write64(c + chr::kRoomKey, 0x00000000064C20B5ull);
  mem_write16(c + chr::kSceneNo, static_cast<uint16_t>(kBank));
  mem_write32(c + chr::kFloorContact, kSurface);
  // The halfword at offset 408 of a surface is the model part it belongs to. Part 1 is the one set
  // up below, so the character is carried by that part.
  mem_write16(kSurface + 408, 1);
  mem_write32(bank_info::row(kBank) + bank_info::kState, 1);
  const GuestAddr part = model_parts::record(kParts, 1);
  mem_write8(part + mp::kType, 9);
  mh::store_unit_matrix(part + mp::kBufferedL2W);
  // The part goes from the unit matrix to a quarter turn about y. Row 0 is (0, 0, 1), so the
  // position (100, 5, 0) becomes 100 * row 0 + 5 * row 1 = (0, 5, 100).
  const float now[16] = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) mem_write_f32(part + mp::kWorldMatrix + 4 * i, now[i]);
  mh::store_vec(part + mp::kWorldPos, {0.0f, 0.0f, 0.0f, 1.0f});
  doubles_.stub("asCheckAnimationExecutable_Character", 1);
  mh::store_vec(c + chr::kPos, {100.0f, 5.0f, 0.0f, 1.0f});
  // Starting from 100 and not 0 shows that the turn is added to the facing: 100 + 0x4000, where
  // 0x4000 is a quarter of the 65,536 units in a full turn.
  mem_write32(c + chr::kFacing, 100);
  call_game_args(&ctx, asCharacterForceMoveOperate, c);
  const mh::Vec pos = mh::load_vec(c + chr::kPos);
  EXPECT_NEAR(pos.x, 0.0f, 1e-3f);
  EXPECT_EQ(pos.y, 5.0f);
  EXPECT_NEAR(pos.z, 100.0f, 1e-3f);
  EXPECT_EQ(pos.w, 0.0f);
  EXPECT_EQ(mem_read32(c + chr::kFacing), 100u + 0x4000u);

  // Any failed condition leaves the character where it is.
  mem_write8(part + mp::kType, 8);
  call_game_args(&ctx, asCharacterForceMoveOperate, c);
  EXPECT_EQ(mem_read32(c + chr::kFacing), 100u + 0x4000u);
}

// The function gets the start of the record array and picks the characters itself. Record b has no
// flags set, so it stays at 9 in every case, while a returns to its previous position when the
// case asks for it.
TEST_F(CharacterFrame, PauseReviewPutsActiveCharactersBack) {
  const GuestAddr a = character_at(0, chr::kInPlay), b = character_at(1, 0);
  for (GuestAddr r : {a, b}) {
    mh::store_vec(r + chr::kPrevPos, {1, 2, 3, 1});
    mh::store_vec(r + chr::kPos, {9, 9, 9, 1});
  }
  struct Case { uint32_t pause, reservation; bool back; };
  // The position goes back when a reservation is set and the pause value is not 1. Pause 1 with a
  // reservation leaves it, and so does having no reservation at all.
  for (const Case& k : {Case{0, 0, false}, Case{1, 1, false}, Case{2, 1, true}, Case{0, 1, true}}) {
    mh::store_vec(a + chr::kPos, {9, 9, 9, 1});
    pause_ = k.pause;
    pause_reservation = k.reservation;
    call_game_args(&ctx, asCharacterPositionReviewInPausing, character::kBase);
    EXPECT_EQ(mem_read_f32(a + chr::kPos), k.back ? 1.0f : 9.0f) << k.pause << k.reservation;
    EXPECT_EQ(mem_read_f32(b + chr::kPos), 9.0f);
  }
}

// ---- Animation -------------------------------------------------------------------------------

class Animation : public CharacterFrame {
 protected:
  // Uses character 3 with fixed answers for the behaviour lookup, the playing ticks and the
  // reference part. The doubles read ended_, ticks_ and ref_part_ when they are called, so a test
  // sets these fields before run() and installs no new double for them.
  void SetUp() override {
    CharacterFrame::SetUp();
    record_requests();
    r_ = character_at(3, chr::kInPlay);
    doubles_.stub("asFindBehaviorByCharacter", [](Ctx* c, test::RecordedCall&) { c->set_v0(0x00A00000); });
    doubles_.stub("ExecuteAnimation", [this](Ctx* c, test::RecordedCall& call) {
      // Keeps the argument passed in t2 so that a test can check it later.
      call.extra.push_back(c->t2());
      c->set_v0(ended_);
    });
    doubles_.stub("asGetBehaviorPlayingTicks", [this](Ctx* c, test::RecordedCall&) { c->set_v0(ticks_); });
    doubles_.stub("asFindModelParts", [this](Ctx* c, test::RecordedCall&) { c->set_v0(ref_part_); });
  }
  // Sets what happens when motion m ends. A loop blend of 0 makes it loop; with -1 the next motion
  // is taken, and if that is -1 as well the motion simply stops.
  void loop(int m, int16_t loop_blend, int16_t next) {
    mem_write16(kTable + 48 * m + mi::kLoopBlend, static_cast<uint16_t>(loop_blend));
    mem_write16(kTable + 48 * m + mi::kNextMotion, static_cast<uint16_t>(next));
  }
  uint32_t run() {
    requests_.clear();
    call_game_args(&ctx, asCharacterAnimationExecute, r_);
    return ctx.v0();
  }
  GuestAddr r_ = 0;
  uint32_t ended_ = 0, ref_part_ = 0;
  int32_t ticks_ = 0;
  float pose_z_ = 0.0f;
};

TEST_F(Animation, AMotionsEndQueuesItsLoopStopOrFollowUp) {
  // Requests are {kind, motion} pairs in queue order. On track 2 a loop is {2, 40} then {1, 40},
  // and a follow-up is a single {0, 41}. Track 5 sends {4, 40} first and then a kind 6 request for
  // the loop or the follow-up, but with its blend count at 0 it stops after the first request and
  // returns 0.
  struct Case { const char* what; uint32_t track; int16_t loop_blend, next; int32_t blend; uint32_t ended; Requests req; uint32_t result; };
  const Case cases[] = {
      {"looping", 2, 0, -1, 0, 1, {{2, 40}, {1, 40}}, 1},
      {"follow-up", 2, -1, 41, 0, 1, {{0, 41}}, 1},
      {"neither", 2, -1, -1, 0, 1, {{2, 40}}, 1},
      {"not ended", 2, 0, -1, 0, 0, {}, 0},
      {"track 5 looping", 5, 0, -1, 100, 1, {{4, 40}, {6, 40}}, 1},
      {"track 5 follow-up", 5, -1, 41, 100, 1, {{4, 40}, {6, 41}}, 1},
      {"track 5 run out", 5, 0, -1, 0, 1, {{4, 40}}, 0},
  };
  for (const Case& k : cases) {
    // Empties the tracks, because the previous case may have left motion 40 on a different one and
    // that track would add requests of its own.
    for (uint32_t t = 0; t < kTracks; ++t) mem_write16(r_ + chr::kCurrentMotion + 2 * t, 0xFFFF);
    mem_write16(r_ + chr::kCurrentMotion + 2 * k.track, 40);
    mem_write32(r_ + chr::kBlendCount + 4 * k.track, static_cast<uint32_t>(k.blend));
    // 7 is neither of the expected values, so the check proves that the pass writes the ended flag
    // in both outcomes, also when it has to write 0.
    mem_write8(r_ + chr::kMotionEnded + k.track, 7);
    loop(40, k.loop_blend, k.next);
    ended_ = k.ended;
    EXPECT_EQ(run(), k.result) << k.what;
    EXPECT_EQ(requests_, k.req) << k.what;
    EXPECT_EQ(mem_read8(r_ + chr::kMotionEnded + k.track), k.result) << k.what;
  }
}

TEST_F(Animation, BlendCounterKeepsItsSignAndPlayPositionIsInHundreds) {
  mem_write16(r_ + chr::kCurrentMotion + 2 * 5, 40);
  // Offset 20 is track 5, one word per track. The executor gets the count split up: size 300, sign
  // -1 and length 600 in the parts header. It counts the size down to 295, and the pass joins the
  // sign to it again and stores -295.
  mem_write32(r_ + chr::kBlendCount + 20, static_cast<uint32_t>(-300));
  mem_write32(r_ + chr::kBlendLen + 20, 600);
  mem_write8(r_ + chr::kBehaviorChangeFlag + 5, 3);
  loop(40, -1, -1);
  // Replaces the double from SetUp, so it has to record t2 itself for the check at the end. The
  // expectations sit inside it because the header words are valid during the call; the length is
  // back at 0 afterwards.
  doubles_.stub("ExecuteAnimation", [this](Ctx* c, test::RecordedCall& call) {
    EXPECT_EQ(mem_read32(kParts + 32), 300u);
    EXPECT_EQ(mem_read32(kParts + 36), static_cast<uint32_t>(-1));
    EXPECT_EQ(mem_read32(kParts + 40), 600u);
    call.extra.push_back(c->t2());
    mem_write32(kParts + 32, 295);  // counted down by the frame
    c->set_v0(0);
  });
  // 1234 ticks become play position 12: the value is divided by 100 and the rest is dropped.
  ticks_ = 1234;
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(r_ + chr::kBlendCount + 20)), -295);
  EXPECT_EQ(mem_read32(kParts + 40), 0u);
  EXPECT_EQ(mem_read32(r_ + chr::kPlayPos + 20), 12u);
  EXPECT_EQ(doubles_.calls_of("ExecuteAnimation").at(0).extra.at(0), 1u);  // changed keeping its position
  EXPECT_EQ(doubles_.calls_of("ExecuteAnimation").at(0).a[1], kBankData);
}

TEST_F(Animation, RootMotionMovesTheCharacterByTheReferencePart) {
  ref_part_ = model_parts::record(kParts, 2);
  mem_write16(r_ + chr::kCurrentMotion, 40);
  mem_write8(kTable + 48 * 40 + mi::kRootMotionFactor, 1);
  mem_write8(r_ + chr::kRootMotionSwitch, 1);
  loop(40, -1, -1);
  // The executor's pose leaves the reference part's position in M's translation and a flag word
  // without the yaw bytes.
  doubles_.stub("ExecuteAnimation", [this](Ctx* c, test::RecordedCall&) {
    const GuestAddr M = c->a2();
    mh::store_unit_matrix(M);
    mh::store_vec(M + 48, {0.0f, 0.0f, pose_z_, 1.0f});
    // Offset 60 is the w of the translation stored just before, so this write has to come second
    // or the vector's 1.0 would replace the flag word.
    mem_write32(M + 60, 0x00000100);
    c->set_v0(0);
  });
  mh::store_vec(ref_part_ + mp::kRefPoint, {0.0f, 0.0f, 0.0f, 1.0f});
  struct Case { int32_t rot_y; uint8_t factor; float dx, dz; };
  // The pose moves the root 10 along z. At facing 0 that is (0, 10) in x and z, and at 16384, a
  // quarter turn, it is (-10, 0), which takes x from 1 to -9. A factor of 0 cancels the movement,
  // but the root position still advances to 10.
  for (const Case& k : {Case{0, 1, 0.0f, 10.0f}, Case{16384, 1, -10.0f, 0.0f}, Case{0, 0, 0.0f, 0.0f}}) {
    mem_write8(kTable + 48 * 40 + mi::kRootMotionFactor, k.factor);
    // The movement is the new root position minus the stored one. The previous case left 10 there,
    // which would make the difference 0, so it goes back to the origin first.
    mh::store_vec(r_ + chr::kRootPos, {0.0f, 0.0f, 0.0f, 1.0f});
    mh::store_vec(r_ + chr::kPos, {1.0f, 2.0f, 3.0f, 1.0f});
    mem_write32(r_ + chr::kFacing, static_cast<uint32_t>(k.rot_y));
    pose_z_ = 10.0f;
    run();
    const mh::Vec pos = mh::load_vec(r_ + chr::kPos);
    EXPECT_NEAR(pos.x, 1.0f + k.dx, 1e-4f) << k.rot_y;
    EXPECT_NEAR(pos.z, 3.0f + k.dz, 1e-4f) << k.rot_y;
    const mh::Vec root = mh::load_vec(r_ + chr::kRootPos);
    EXPECT_EQ(root.z, 10.0f);
    const mh::Vec move = mh::load_vec(r_ + chr::kFrameMove);
    EXPECT_NEAR(move.x, k.dx, 1e-4f);
    EXPECT_NEAR(move.z, k.dz, 1e-4f);
    EXPECT_EQ(move.w, 1.0f);
  }
  // Without the reference part the previous root position is refreshed and nothing else moves.
  ref_part_ = 0;
  // The 4 has to appear in the previous root position and stay in the current one. The pose still
  // says 10, so a pass that used it without a reference part would be noticed.
  mh::store_vec(r_ + chr::kRootPos, {0.0f, 0.0f, 4.0f, 1.0f});
  run();
  EXPECT_EQ(mh::load_vec(r_ + chr::kPrevRootPos).z, 4.0f);
  EXPECT_EQ(mh::load_vec(r_ + chr::kRootPos).z, 4.0f);
}

// ---- Auto aim ------------------------------------------------------------------------------

TEST_F(CharacterFrame, AutoAimTurnsByTheStepOrSnaps) {
  const GuestAddr c = character_at(0, chr::kInPlay);
  // The point lies along +x from a character at facing 0. Facing 16384 looks along -x, so the
  // facing that looks at the point is -16384.
  mh::store_vec(c + chr::kAimPoint, {100.0f, 0.0f, 0.0f, 0.0f});
  mem_write_f32(c + chr::kAimMode, 1.0f);
  gGlobalNextTicksInterval = 5;
  struct Case { uint16_t speed; int8_t kind; int32_t want; };
  // The largest turn in a frame is speed * 5 ticks. Speed 100 gives 500 of the 16,384 needed,
  // while 4000 gives 20,000, so the facing stops exactly on the target. Speed 0 does not turn.
  // Kind 16 aims half a turn further: -16384 - 32768 = -49152.
  for (const Case& k : {Case{100, 0, -500}, Case{4000, 0, -16384}, Case{0, 0, 0}, Case{4000, 16, -49152}}) {
    mem_write16(c + chr::kCurrentMotion, 30);
    motion(30, k.kind);
    mem_write32(c + chr::kFacing, 0);
    mem_write16(c + chr::kAimTurnSpeed, k.speed);
    call_game_args(&ctx, asCharacterAutoAiming, c);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(c + chr::kFacing)), k.want) << k.speed << " " << int(k.kind);
  }
  // The step (speed x ticks) wraps as a 32-bit product: 65535 x 40000 is -1673567296, so the
  // facing moves back by it.
  gGlobalNextTicksInterval = 40000;
  mem_write32(c + chr::kFacing, 0);
  mem_write16(c + chr::kAimTurnSpeed, 65535);
  motion(30, 0);
  call_game_args(&ctx, asCharacterAutoAiming, c);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(c + chr::kFacing)), 1673567296);
  // A mode other than 1.0 with no part: no aiming at all.
  mem_write_f32(c + chr::kAimMode, 0.5f);
  // A 7 is no result of the earlier aiming, so finding it again shows that the facing was not
  // written at all.
  mem_write32(c + chr::kFacing, 7);
  call_game_args(&ctx, asCharacterAutoAiming, c);
  EXPECT_EQ(mem_read32(c + chr::kFacing), 7u);
}

// ---- Input analysis ------------------------------------------------------------------------

constexpr GuestAddr kDecisionAt = 0x018FA8E0, kKeysAt = 0x018FA640, kMoverAt = 0x018FA930;
// Jump table words for the four switch cases. A clears the pad words and goes on, B goes on to the
// second table, C clears the movement state and D runs the pad mover. The tests choose a path by
// writing one of these into a table.
constexpr GuestAddr kCaseA = 0x018F7B00, kCaseB = 0x018F7B10, kCaseC = 0x018F7B20, kCaseD = 0x018F7B30;

class InputAnalysis : public CharacterFrame {
 protected:
  void SetUp() override {
    CharacterFrame::SetUp();
    p_ = character_at(0, chr::kInPlay | chr::kPlayerControlled);
    mem_write32(p_ + chr::kScriptMotion, 0xFFFFFFFF);
    mem_write8(p_ + chr::kPostureCode, 3);
    // Posture code 3 selects the entry at offset 12 in both posture tables, the decision handler
    // here and the key handler on the next line. The mover table is indexed by the motion's kind
    // instead, so kind 6 sits at 4 * 6.
    mem_write32(0x0193BAF0 + 12, kDecisionAt);
    mem_write32(0x0193BB60 + 12, kKeysAt);
    mem_write32(0x0193BBD0 + 4 * 6, kMoverAt);
    set_kind_switch_case(KindSwitchAction::kClearPad, kCaseA);
    set_kind_switch_case(KindSwitchAction::kSecondTable, kCaseB);
    set_kind_switch_case(KindSwitchAction::kClearMove, kCaseC);
    set_kind_switch_case(KindSwitchAction::kPadMover, kCaseD);
    mem_write16(p_ + chr::kCurrentMotion, 20);
    motion(20, 6);
    // Both switch tables begin at kind -1, so kind 6 is entry 7. B in the first table and D in the
    // second send the default motion to the pad mover.
    mem_write32(0x01937480 + 4 * 7, kCaseB);
    mem_write32(0x01937430 + 4 * 7, kCaseD);
    mem_write32(kPadCntButton, 0x11);
    mem_write32(kPadTrgButton, 0x22);
    doubles_.stub("PlayerControlUpdate2");
    doubles_.stub("asCharacterKeyEnable", [this](Ctx* c, test::RecordedCall&) { c->set_v0(keys_); });
    // Answers for event 145 alone, so a question about another event gets 0 even while event145_
    // is set.
    doubles_.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) { c->set_v0(c->a0() == 145 ? event145_ : 0); });
    doubles_.stub("asPIA0_KEY_TBL_STAND", [this](Ctx* c, test::RecordedCall& call) {
      call.extra.push_back(mem_read32(c->a1()));
      c->set_v0(static_cast<uint32_t>(decision_));
      // Leaves movement state 1 behind the decision. A later handler that reads 0 therefore proves
      // that the pass itself cleared it in between.
      mem_write16(c->a1() + pad_input::kMoveState, 1);
    });
    doubles_.stub("asPIAK_BHVC1_MoveLR", [](Ctx* c, test::RecordedCall& call) { call.extra.push_back(mem_read32(c->a1())); });
    doubles_.stub("asPIA1_KEY_TBL_STAND", [](Ctx* c, test::RecordedCall& call) {
      call.extra.push_back(mem_read32(c->a1()));
      call.extra.push_back(mem_read16(c->a1() + pad_input::kMoveState));
    });
  }
  void TearDown() override {
    // The switch cases are kept outside the fixture, so they are dropped here; otherwise the next
    // test would start with these addresses.
    reset_kind_switch();
    CharacterFrame::TearDown();
  }
  std::vector<std::string> run() {
    // Forgets earlier calls, so calls_of(...).at(0) after run() refers to this run.
    doubles_.clear_calls();
    call_game_args(&ctx, asPlayerInputAnalyze, p_);
    std::vector<std::string> names;
    for (const auto& n : doubles_.names()) {
      // Keeps the handlers, whose names begin with asPI written with a capital I.
      // PlayerControlUpdate2 and the query doubles are left out, so the result is the handler
      // order alone.
      if (n.rfind("asPI", 0) == 0) names.push_back(n);
    }
    return names;
  }
  GuestAddr p_ = 0;
  int32_t decision_ = 1;
  uint32_t keys_ = 1, event145_ = 0;
};

TEST_F(InputAnalysis, DecisionResultsChooseWhatFollows) {
  using Names = std::vector<std::string>;
  const Names all = {"asPIA0_KEY_TBL_STAND", "asPIAK_BHVC1_MoveLR", "asPIA1_KEY_TBL_STAND"};
  const Names direct = {"asPIA0_KEY_TBL_STAND", "asPIA1_KEY_TBL_STAND"};
  const Names decision = {"asPIA0_KEY_TBL_STAND"};
  struct Case { int32_t result; uint32_t keys; Names want; uint64_t move_seen; };
  // Result 1 runs the mover and then the key handler, and 0 ends after the decision. The others
  // skip the mover, but 2 also clears the movement state, while 3 and -1 keep the 1 written by the
  // decision. With the keys disabled even a result of 1 stops after the decision, so its last
  // number is not compared.
  for (const Case& k : {Case{1, 1, all, 1}, Case{0, 1, decision, 0}, Case{2, 1, direct, 0}, Case{3, 1, direct, 1},
                        Case{-1, 1, direct, 1}, Case{1, 0, decision, 0}}) {
    decision_ = k.result;
    keys_ = k.keys;
    EXPECT_EQ(run(), k.want) << k.result;
    const auto keys = doubles_.calls_of("asPIA1_KEY_TBL_STAND");
    if (!keys.empty()) {
      EXPECT_EQ(keys[0].extra.at(1), k.move_seen) << k.result;
    }
  }
  // The calls are those of the last case, the one with the keys disabled, and the decision handler
  // still saw the held buttons, 0x11.
  EXPECT_EQ(doubles_.calls_of("asPIA0_KEY_TBL_STAND").at(0).extra.at(0), 0x11u);
}

TEST_F(InputAnalysis, KindSwitchAndItsSkips) {
  using Names = std::vector<std::string>;
  const Names all = {"asPIA0_KEY_TBL_STAND", "asPIAK_BHVC1_MoveLR", "asPIA1_KEY_TBL_STAND"};
  const Names direct = {"asPIA0_KEY_TBL_STAND", "asPIA1_KEY_TBL_STAND"};
  // Clear the pad words, then the mover: both handlers after it see 0.
  mem_write32(0x01937480 + 4 * 7, kCaseA);
  EXPECT_EQ(run(), all);
  EXPECT_EQ(doubles_.calls_of("asPIAK_BHVC1_MoveLR").at(0).extra.at(0), 0u);
  // Clear the movement state.
  mem_write32(0x01937430 + 4 * 7, kCaseC);
  EXPECT_EQ(run(), direct);
  EXPECT_EQ(doubles_.calls_of("asPIA1_KEY_TBL_STAND").at(0).extra.at(1), 0u);
  // Puts the mover back for kind 6. Otherwise the skips below would pass because of case C and not
  // because of the event or the floor.
  mem_write32(0x01937430 + 4 * 7, kCaseD);
  // Event 145, or a crouching motion on a light floor: no mover, movement state 0.
  event145_ = 1;
  EXPECT_EQ(run(), direct);
  EXPECT_EQ(doubles_.calls_of("asPIA1_KEY_TBL_STAND").at(0).extra.at(1), 0u);
  event145_ = 0;
  // The sub kind 1 and the floor flag on the next line go together; the event is switched off
  // first so that it cannot be the cause.
  motion(20, 6, 1);
  mem_write8(p_ + chr::kFloorFlags, 1);
  EXPECT_EQ(run(), direct);
  // A kind outside the tables, and a posture outside them.
  motion(20, 19);
  EXPECT_EQ(run(), direct);
  mem_write8(p_ + chr::kPostureCode, 28);
  EXPECT_EQ(run(), std::vector<std::string>{});
}

TEST_F(InputAnalysis, ScriptMotionAndNoPostureStopTheHandlers) {
  // A script motion other than -1 stops the pass before PlayerControlUpdate2. A posture of 0xFF
  // below stops it later: the update is called once with 1, and no handler follows.
  mem_write32(p_ + chr::kScriptMotion, 5);
  EXPECT_EQ(run(), std::vector<std::string>{});
  EXPECT_TRUE(doubles_.calls_of("PlayerControlUpdate2").empty());
  mem_write32(p_ + chr::kScriptMotion, 0xFFFFFFFF);
  mem_write8(p_ + chr::kPostureCode, 0xFF);
  EXPECT_EQ(run(), std::vector<std::string>{});
  ASSERT_EQ(doubles_.calls_of("PlayerControlUpdate2").size(), 1u);
  EXPECT_EQ(doubles_.calls_of("PlayerControlUpdate2")[0].a[0], 1u);
}

// A handler word that names no code (the table overwritten) calls nothing, said once; the
// decision's v0 = 0 takes the path of a decision of 0, and the analysis goes on.
TEST_F(InputAnalysis, AHandlerWordThatNamesNoCodeCallsNothing) {
  constexpr GuestAddr kNoCode = 0x0181000C;  // inside the entry's code
  ASSERT_FALSE(guest_code_at(kNoCode));
  // A bad address is reported once and then remembered, so the memory is emptied before the
  // capture and again at the end. Without the first reset an earlier report could hide the line,
  // and without the second a later test could miss its own.
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  mem_write32(0x0193BAF0 + 12, kNoCode);
  mem_write32(0x0193BB60 + 12, kNoCode);
  // Two runs with two bad words each make four attempts with the same address, and the log must
  // still hold a single line.
  run();
  run();
  EXPECT_TRUE(doubles_.calls_of("asPIA0_KEY_TBL_STAND").empty());
  EXPECT_TRUE(doubles_.calls_of("asPIA1_KEY_TBL_STAND").empty());
  EXPECT_EQ(log.count("asPlayerInputAnalyze: game data names 0181000C, where no code starts; that call is left out"), 1)
      << log.text();
  reset_dispatcher_reports_for_tests();
}

TEST_F(InputAnalysis, ContactSnapshotsInWalkingKinds) {
  motion(20, 0);
  mem_write32(p_ + chr::kWallContact, kSurface);
  // On a surface the vector is at offset 144, the attribute word at 404 and the part number at
  // 408. Each gets its own value so that a mix-up in the snapshot would show.
  mh::store_vec(kSurface + 144, {0.0f, 0.0f, 1.0f, 0.0f});
  mem_write32(kSurface + 404, 0xABCD);
  mem_write16(kSurface + 408, 4);
  mh::store_vec(p_ + chr::kPos, {1.0f, 2.0f, 3.0f, 1.0f});
  mem_write32(p_ + chr::kFacing, 999);
  // There is no floor contact here, so this 6 must turn into 0xFFFF, while the wall fields are
  // filled from the surface.
  mem_write16(p_ + chr::kLastFloorPart, 6);
  run();
  EXPECT_EQ(mem_read16(p_ + chr::kLastWallPart), 4u);
  EXPECT_EQ(mem_read32(p_ + chr::kLastWallAttr), 0xABCDu);
  EXPECT_EQ(mem_read32(p_ + chr::kLastWallRotY), 999u);
  EXPECT_EQ(mem_read_f32(p_ + chr::kLastWallPos + 8), 3.0f);
  EXPECT_EQ(mem_read_f32(p_ + chr::kLastWallVec + 8), 1.0f);
  EXPECT_EQ(mem_read16(p_ + chr::kLastFloorPart), 0xFFFFu);
  motion(20, 6);
  // Even without a wall contact, a kind outside the walking ones does not touch the snapshot, so
  // the part number stays 4.
  mem_write32(p_ + chr::kWallContact, 0);
  run();
  EXPECT_EQ(mem_read16(p_ + chr::kLastWallPart), 4u);  // not a walking kind: kept
}

// A character record the kernel's low memory holds (directly or through the cached segment's
// alias) is no record: no handler runs and nothing is written there, though the record reads as
// a player hiding at a wall (posture 16) with wall and floor contacts.
TEST_F(InputAnalysis, RecordOutsideTheGameMemoryRunsNothing) {
  mem_write8(p_ + chr::kPostureCode, 16);
  // Posture 16 gets real handlers, so if the record were accepted they would run and be seen by
  // the doubles.
  mem_write32(0x0193BAF0 + 4 * 16, kDecisionAt);
  mem_write32(0x0193BB60 + 4 * 16, kKeysAt);
  mem_write32(p_ + chr::kWallContact, kSurface);
  mem_write32(p_ + chr::kFloorContact, kSurface);
  mh::store_vec(kSurface + 144, {0.0f, 0.0f, 1.0f, 0.0f});
  mem_write32(kSurface + 404, 0xABCD);
  mem_write16(kSurface + 408, 4);
  std::vector<uint8_t> record(chr::kBytes);
  guest_read_bytes(p_, record.data(), record.size());
  for (GuestAddr at : {0x00000400u, 0x80000400u}) {
    guest_write_bytes(at, record.data(), record.size());
    // Both addresses end up at 0x400 in low memory, so comparing the bytes from 0 up covers them
    // both. The first copy is taken after the record is placed, and thus any difference comes from
    // the call.
    std::vector<uint8_t> low(kGameMemoryBase), after(kGameMemoryBase);
    guest_read_bytes(0, low.data(), low.size());
    doubles_.clear_calls();
    call_game_args(&ctx, asPlayerInputAnalyze, at);
    EXPECT_TRUE(doubles_.names().empty()) << std::hex << at;
    guest_read_bytes(0, after.data(), after.size());
    EXPECT_TRUE(after == low) << std::hex << at;
  }
}

#ifdef GM3_INPUT_ANALYZE_ELF
// The kind switch read from the input pass as the cross-compiler lays it out (two jump tables,
// cases shared between them, the cases listed out of kind order in the source).
class KindSwitchFromCode : public InputAnalysis {
 protected:
  void SetUp() override {
    InputAnalysis::SetUp();
    // Drops the cases set by the base fixture, so that whatever the tests find can only come from
    // derive_kind_switch.
    reset_kind_switch();
    // Loaded after the base SetUp, because the program brings its own switch table at 0x01937480
    // and has to replace the word written there for kind 6.
    exe_ = load_game_executable(GM3_INPUT_ANALYZE_ELF);
    ASSERT_TRUE(exe_.ok);
    install_guest_tables(exe_.symbols);
  }
  void TearDown() override {
    // The symbols are shared state like the switch, so they are emptied here before the base
    // fixture resets the rest.
    install_guest_tables({});
    InputAnalysis::TearDown();
  }
  // The case that table word `w` selects, as a letter (A clear pad .. D pad mover), '?' for none.
  char case_of(GuestAddr w) const {
    const auto& cases = kind_switch().cases;
    // The test for 0 keeps a case that was not found from matching a table word that is 0 too.
    for (uint32_t i = 0; i < 4; ++i)
      if (cases[i] != 0 && cases[i] == w) return static_cast<char>('A' + i);
    return '?';
  }
  std::string letters(GuestAddr table) const {
    std::string out;
    // Twenty words cover the kinds from -1 to 18, so letter i belongs to kind i - 1.
    for (uint32_t i = 0; i < 20; ++i) out += case_of(mem_read32(table + 4 * i));
    return out;
  }
  LoadedExecutable exe_;
};

TEST_F(KindSwitchFromCode, EveryKindSelectsTheCaseItsCodeRuns) {
  ASSERT_TRUE(derive_kind_switch());
  // Kinds -1..18, as the fixture's source lists them.
  EXPECT_EQ(letters(kind_switch().first_table), "ABCBADBDCDACDADBCBCA");
  EXPECT_EQ(letters(kind_switch().second_table), "DDDCCCDCDCDDCDDCCDCD");
  EXPECT_EQ(kind_switch().first_table, 0x01937480u);

  // End to end: kind 6 runs the pad mover; kind 9 clears the pad words, then the mover runs.
  mem_write32(0x0193BBD0 + 4 * 9, kMoverAt);
  const std::vector<std::string> all = {"asPIA0_KEY_TBL_STAND", "asPIAK_BHVC1_MoveLR", "asPIA1_KEY_TBL_STAND"};
  motion(20, 6);
  EXPECT_EQ(run(), all);
  EXPECT_EQ(doubles_.calls_of("asPIAK_BHVC1_MoveLR").at(0).extra.at(0), 0x11u);
  motion(20, 9);
  EXPECT_EQ(run(), all);
  EXPECT_EQ(doubles_.calls_of("asPIAK_BHVC1_MoveLR").at(0).extra.at(0), 0u);
  // Kind 7 clears the move state: no mover, the key handler sees 0.
  motion(20, 7);
  EXPECT_EQ(run(), (std::vector<std::string>{"asPIA0_KEY_TBL_STAND", "asPIA1_KEY_TBL_STAND"}));
  EXPECT_EQ(doubles_.calls_of("asPIA1_KEY_TBL_STAND").at(0).extra.at(1), 0u);
}

TEST_F(KindSwitchFromCode, DamagedCodeOrTablesDeriveNothing) {
  ASSERT_TRUE(derive_kind_switch());
  // Copies the good result, because each derivation below changes the switch and the damage is
  // placed with these addresses.
  const KindSwitch good = kind_switch();
  const GuestAddr first = good.first_table, second = good.second_table;
  const GuestAddr mover = good.cases[3];
  // Where the pad mover's block loads 145 for its event test.
  GuestAddr li145 = 0;
  // Searches the first 32 instructions of the mover's block for the one that puts 145 (0x91) in
  // a0. Changing it to 0x92 below makes the block ask for event 146.
  for (GuestAddr a = mover; a < mover + 0x80 && li145 == 0; a += 4)
    if (mem_read32(a) == 0x24040091u) li145 = a;
  ASSERT_NE(li145, 0u);
  struct Case {
    const char* what;
    GuestAddr at;
    uint32_t word;
    const char* logged;
  };
  // Every entry breaks a single thing and expects its own message. The word 0x018F79E0 is 16 bytes
  // before the function's start at 0x018F79F0, and mover + 4 makes a second block that reads as
  // the same case. An address of 0 means that the jump instructions are removed instead.
  const Case cases[] = {
      {"the mover asks another event", li145, 0x24040092u, "no case fits the block at"},
      {"a first word outside the function", first + 4 * 3, 0x01800000u, "lies outside the function"},
      {"a second word outside the function", second + 4 * 0, 0x018F79E0u, "lies outside the function"},
      {"a second word that clears the pad", second + 4 * 4, good.cases[0], "neither clearing the move"},
      {"a case at two addresses", first + 4 * 8, mover + 4, "two blocks are one case"},
      {"the switch's own jump gone", 0, 0, "no single jump through a table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Loads the program again so that the damage of the previous case is gone and one fault is
    // tested at a time.
    ASSERT_TRUE(load_game_executable(GM3_INPUT_ANALYZE_ELF).ok);
    if (c.at != 0) {
      mem_write32(c.at, c.word);
    } else {
      for (GuestAddr a = 0x018F79F0; a < 0x018F7BF0; a += 4)
        if (mem_read32(a) == 0x00400008u) mem_write32(a, 0);  // jr v0 -> nop
    }
    test::LogCapture log;
    EXPECT_FALSE(derive_kind_switch());
    EXPECT_EQ(log.count("asPlayerInputAnalyze: the kind switch is not read from the code"), 1) << log.text();
    EXPECT_EQ(log.count(c.logged), 1) << log.text();
    // One bad block or word rejects the whole switch: the cases that could be read are not kept
    // either.
    EXPECT_EQ(kind_switch().cases, (std::array<GuestAddr, 4>{})) << "nothing is taken";
  }
  // A function cut short by its symbol: the walk stops at its end.
  ASSERT_TRUE(load_game_executable(GM3_INPUT_ANALYZE_ELF).ok);
  // The size of 0x40 bytes leaves 16 instructions to walk.
  install_guest_tables({{0x018F79F0, 0x40, 1, "asPlayerInputAnalyze"}});
  EXPECT_FALSE(derive_kind_switch());
  // No symbols at all: the code is where the game has it, so the switch is still read.
  install_guest_tables({});
  EXPECT_TRUE(derive_kind_switch());
  // Without the switch read, no table word is a case: the key handler runs, no mover, once logged.
  reset_kind_switch();
  motion(20, 6);
  EXPECT_EQ(run(), (std::vector<std::string>{"asPIA0_KEY_TBL_STAND", "asPIA1_KEY_TBL_STAND"}));
}
#endif

// ---- Motion adder --------------------------------------------------------------------------

TEST_F(CharacterFrame, MotionAdderSchedulesAndEyeBlinks) {
  // Track 2's schedule for motion 10: {frame 50, blend 7, motion 90}, {20, 3, 91}, end.
  constexpr GuestAddr kList = 0x01972000;
  // The third word pair of the list begins with the end mark, so pointing track 3 at kList + 16
  // gives it an empty schedule without a second list.
  const GuestAddr p = motion_adder_player(kList, kList + 16);  // track 3: empty
  // An entry is a frame word followed by a word with the motion in the high half and the blend in
  // the low half: 0x005B0003 is motion 0x5B = 91 with blend 3. The track is at 30, so frame 20 is
  // due and frame 50 is passed over.
  const uint32_t list[] = {50, 0x005A0007, 20, 0x005B0003, 0xFFFFFFFF, 0};
  for (int i = 0; i < 6; ++i) mem_write32(kList + 4 * i, list[i]);
  // The player's bank is not eye bank A: no blinks.
  const char* name = "MARIBEL";
  call_game_args(&ctx, asMotionAdderByNowMotion, p);
  EXPECT_EQ(requests_, (Requests{{0, 91}}));
  // The request carries no blend, so the blend is written into the row of motion 91 in the motion
  // table.
  EXPECT_EQ(mem_read16(kTable + 48 * 91 + mi::kBlendIn), 3u);
  // Already playing on track 2, or the last one there while the track is idle: not again.
  requests_.clear();
  mem_write16(p + chr::kCurrentMotion + 4, 91);
  call_game_args(&ctx, asMotionAdderByNowMotion, p);
  mem_write16(p + chr::kCurrentMotion + 4, 0xFFFF);
  // Track 2 is empty again, and its previous motion alone has to hold back the request; otherwise
  // a short motion would start over on each frame until the position changes.
  mem_write16(p + chr::kPrevMotion + 4, 91);
  call_game_args(&ctx, asMotionAdderByNowMotion, p);
  EXPECT_EQ(requests_, Requests{});

  // Eye blinks of the player's bank: {0, 10, slot 0}, {10, 20, slot -1}, end -1.
  for (int i = 0; name[i]; ++i) mem_write8(bank_info::row(kBank) + bank_info::kName + i, static_cast<uint8_t>(name[i]));
  // Gives track 2 the empty list as well, so the requests below can come only from the blinks.
  mem_write32(0x019307F0 + 8 * 10, kList + 16);
  constexpr GuestAddr kEyes = 0x01973000;
  const uint32_t eyes[] = {0, 0xFFFF000A, 10, 0xFFFF0014, 0xFFFFFFFF, 0};
  for (int i = 0; i < 6; ++i) mem_write32(kEyes + 4 * i, eyes[i]);
  // Each entry has its first frame in one word, then the slot in the high half and the last frame
  // in the low half. The array holds slot -1 in both entries, and this changes the first to slot
  // 0.
  mem_write32(kEyes + 4, 0x0000000A);  // slot 0
  // The blink lists are chosen by EyeType, so the list goes to entry 1 to match the type set next.
  mem_write32(0x0193BB90 + 4 * 1, kEyes);
  mem_write32(0x019449BC, 1);  // EyeType
  mem_write32(0x019449C0, 5);  // EyeTicks
  gGlobalNextTicksInterval = 5;
  doubles_.stub("tnRand", 2);
  struct Step { Requests req; int32_t ticks_after; int32_t type_after; };
  // The ticks start at 5 and grow by 5 per call. The first call requests motion 66 for slot 0, and
  // the next two lie in the range of slot -1 and request nothing. The fourth runs off the list:
  // the ticks return to 0, the type becomes 2 and 66 is requested again.
  const Step steps[] = {{{{0, 66}}, 10, 1}, {{}, 15, 1}, {{}, 20, 1}, {{{0, 66}}, 0, 2}};
  for (const Step& s : steps) {
    requests_.clear();
    call_game_args(&ctx, asMotionAdderByNowMotion, p);
    EXPECT_EQ(requests_, s.req);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(0x019449C0)), s.ticks_after);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(0x019449BC)), s.type_after);
    if (s.type_after == 2) break;
  }
}

// A schedule has no count: an entry after the first 4,096 is taken too.
TEST_F(CharacterFrame, MotionAdderWalksTheWholeScheduleToItsEnd) {
  constexpr GuestAddr kList = 0x01000000;
  constexpr uint32_t kEntries = 4096 + 2;
  const GuestAddr p = motion_adder_player(kList, kList + 8 * kEntries);  // track 3: empty
  // Fills the first 4,097 entries with one that is not due and leaves the last for the entry that
  // is. A walk that stopped at 4,096 would request nothing.
  for (uint32_t i = 0; i + 1 < kEntries; ++i) {
    mem_write32(kList + 8 * i, 50);  // later than the track's position: passed over
    mem_write32(kList + 8 * i + 4, 0x005A0007);
  }
  mem_write32(kList + 8 * (kEntries - 1), 20);
  mem_write32(kList + 8 * (kEntries - 1) + 4, 0x005B0003);
  // This end mark serves both tracks: it closes the list of track 2, and it is the first word of
  // track 3's list, which starts at this address.
  mem_write32(kList + 8 * kEntries, 0xFFFFFFFF);
  call_game_args(&ctx, asMotionAdderByNowMotion, p);
  EXPECT_EQ(requests_, (Requests{{0, 91}}));
  EXPECT_EQ(mem_read16(kTable + 48 * 91 + mi::kBlendIn), 3u);
}

}  // namespace
}  // namespace gm3::game
