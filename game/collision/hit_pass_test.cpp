/*
 * Drives the frame's hit pass, one character's movement collision, the scene set-up call and the
 * vector split on real guest memory, with the routines they call replaced by recording doubles.
 * The fixture builds one room and two character banks; a test then places characters, scripts what
 * the two collision passes answer, and runs the pass through process() or collide(). What the code
 * under test hands over lies partly in its own stack frame, so the doubles copy it while the call
 * is still running. Assertions then read the recorded calls and the character records in guest
 * memory. Cases that loop clear the recordings they read again, because scripted answers are
 * matched by how many passes were recorded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "game/collision/collision.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/float_rules.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/hit_world.h"

namespace gm3::game {
namespace {

using test::get_v4;
using test::put_v4;
using test::V4;
namespace ch = character;
namespace ho = hit_object;

constexpr GuestAddr kArena = 0x00800000;
// Three different banks, so that a check on a bank or HitData address tells the room's from the
// character's own and from the other character's.
constexpr int32_t kRoom = 20, kOwn = 30, kOtherOwn = 31;
using Names = std::vector<std::string>;

// Holds the world, the doubles and the script of the collision passes. The doubles capture this
// object, so a test may set answers or haihai after stub_callees and the next call sees the new
// values.
class HitPass : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // Slot byte 0 is what sends ssCollisionCheck to the crawl test, so unused records get 0xFF,
    // read as -1, which is neither that nor one of the ids 29 to 31 the selection turns away.
    for (uint32_t i = 0; i < ch::kCount; ++i) mem_write8(ch::record(i) + ch::kSlotNo, 0xFF);
    room = world.scene(kRoom);
    own = world.character_bank(kOwn, {{0, 0, 0, 1}});
    other = world.character_bank(kOtherOwn, {{0, 0, 0, 1}});
  }
  // Doubles for everything the hit pass and the movement collision call.
  void stub_callees(bool with_collision_check) {
    // With true, ssProcessHit is seen alone and the per-character work is only recorded. With
    // false the real ssCollisionCheck runs and its callees are the recorded layer.
    if (with_collision_check) doubles.stub("ssCollisionCheck");
    for (const char* name : {"ssTransColHitDataL2W", "ssColCheckChar_Chara", "ssTransHitDataL2W", "ssDivideHitDataToSpaceCell",
                             "ssMoveAllHitObjCoordinate", "ssHitCheckAttackList", "ssHitClearAttackRequest"})
      doubles.stub(name);
    doubles.stub("ssAI_IsHaiHaiPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(haihai); });
    // Stands in for both passes of a character, the horizontal one first. The yaw and pitch words
    // are read through their addresses at the call, since ssCollisionCheck rewrites the pitch word
    // between the passes.
    doubles.stub("ssHitCheckAndProcess", [this](Ctx* c, test::RecordedCall& call) {
      // What the pass hands over: the yaw and pitch words and the move being tested.
      call.extra = {mem_read32(c->t0()), mem_read32(c->t1())};
      tested.push_back(get_v4(ssHitNPos));
      bases.push_back(get_v4(ssHitBPos));
      // The index comes from tested alone: clearing tested starts the script again at answers[0],
      // and a test that leaves it filled would get later answers or none.
      const size_t k = tested.size() - 1;
      if (k < answers.size()) {
        // ssCollisionCheck takes a pass's outcome from ssHitNPos, not from the return value, so a
        // wall or floor that stops the move is played by rewriting that vector.
        if (answers[k].rewrite) put_v4(ssHitNPos, answers[k].npos);
        if (answers[k].yaw_written) mem_write32(c->t0(), 1234);
        c->set_v0(answers[k].object);
      } else {
        // A call past the script reports no contact and leaves ssHitNPos as the caller set it, so
        // an empty script means a free move.
        c->set_v0(0);
      }
    });
    // The delta vector lives in the caller's frame, so its bits are copied here; reading through
    // the recorded address after the return could find other data.
    doubles.stub("asCharacterPositioningOnlyDeltaPos", [](Ctx* c, test::RecordedCall& call) {
      const V4 d = get_v4(c->a1());
      call.extra = {float_bits(d.x), float_bits(d.y), float_bits(d.z)};
    });
  }
  void process() {
    call_game(&ctx, ssProcessHit);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  // Runs one character without ssProcessHit, so no contacts are rolled and no status is reset: the
  // test writes the previous contacts itself. The one-entry list names the character, so a player
  // finds nobody to be paired with.
  void collide(GuestAddr c, uint32_t n = 1) {
    const GuestAddr list = 0x01E00000;
    mem_write32(list, c);
    mem_write16(list + 4, kRoom);
    call_game_args(&ctx, ssCollisionCheck, c, kRoom, list, n);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }

  // One pass's scripted result: object is the contact returned in v0, and npos counts only when
  // rewrite is set. A default Answer is a pass that hits nothing.
  struct Answer {
    uint32_t object = 0;
    bool rewrite = false;
    V4 npos{};
    bool yaw_written = false;
  };
  std::vector<Answer> answers;
  // ssHitNPos and ssHitBPos as each pass found them, before any rewrite; after a cleared start,
  // entry 0 is the horizontal pass and entry 1 the vertical.
  std::vector<V4> tested, bases;
  uint32_t haihai = 0;
  test::GameDoubles doubles;
  test::HitWorld world{kArena};
  test::HitWorld::Scene room;
  test::HitWorld::CharBank own, other;
};

TEST_F(HitPass, SelectedCharactersCollideInRecordOrderThenTheAttacksAreTested) {
  stub_callees(true);
  const GuestAddr a = test::HitWorld::character(0, kOwn, kRoom);
  const GuestAddr b = test::HitWorld::character(5, kOtherOwn, kRoom);
  process();
  EXPECT_EQ(doubles.names(), (Names{"ssCollisionCheck", "ssCollisionCheck", "ssHitCheckAttackList", "ssHitClearAttackRequest"}));
  const auto checks = doubles.calls_of("ssCollisionCheck");
  EXPECT_EQ(checks[0].a[0], a);
  EXPECT_EQ(checks[1].a[0], b);
  EXPECT_EQ(checks[1].a[1], static_cast<uint32_t>(kRoom));
  EXPECT_EQ(checks[1].a[3], 2u);
  EXPECT_EQ(checks[0].a[2], checks[1].a[2]);  // one HitCandidate list for both
  // Entries are eight bytes with the record first, so the second character's address stands at +8.
  EXPECT_EQ(mem_read32(checks[0].a[2] + 8), b);
  // The list is built in a frame of ssProcessHit, below the stack top the call started from.
  EXPECT_LT(checks[0].a[2], kStackTop);
}

// The attack steps stand outside the character loop, so requests are tested and emptied even with
// an empty candidate list.
TEST_F(HitPass, NobodySelectedStillTestsAndEmptiesTheAttacks) {
  stub_callees(true);
  process();
  EXPECT_EQ(doubles.names(), (Names{"ssHitCheckAttackList", "ssHitClearAttackRequest"}));
}

TEST_F(HitPass, TheRoomsMovingPolygonsAreDividedOnceAFrame) {
  stub_callees(false);
  test::HitWorld::character(0, kOwn, kRoom);
  test::HitWorld::character(5, kOtherOwn, kRoom);
  mem_write8(room.hit + hit_data::kDynamicCellCount + 9, 4);
  // The status must be reset at the start of the pass. Left at 1, it would make the first
  // character skip the division, and the room would keep the old moving polygons.
  gSceneL2WStatus.set(kRoom, 1);  // last frame's
  process();
  EXPECT_EQ(doubles.calls_of("ssDivideHitDataToSpaceCell").size(), 1u);
  const auto moving = doubles.calls_of("ssTransHitDataL2W");
  ASSERT_EQ(moving.size(), 1u);
  EXPECT_EQ(moving[0].a[0], room.parts);
  EXPECT_EQ(moving[0].a[1], room.hit);
  EXPECT_EQ(moving[0].a[2], 2u);
  // The planted count of 4 is gone although the division is only a double: ssCollisionCheck itself
  // zeroes the cell counts before dividing.
  EXPECT_EQ(mem_read8(room.hit + hit_data::kDynamicCellCount + 9), 0);
  EXPECT_EQ(gSceneL2WStatus.get(kRoom), 1);
  // Only the player is tested against the others.
  const auto pairs = doubles.calls_of("ssColCheckChar_Chara");
  // Two characters give one pair, not two: the pair loop runs only when the colliding character is
  // record 0, and it skips the player's own entry.
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].a[0], ch::record(0));
  EXPECT_EQ(pairs[0].a[1], ch::record(5));
  EXPECT_EQ(pairs[0].a[2], own.hit);
}

// Each case changes one condition of the selection. The contact roll comes before the selection,
// so a character turned away still has its contacts moved to the previous frame.
TEST_F(HitPass, SelectionAndTheContactRoll) {
  stub_callees(true);
  const struct {
    const char* what;
    uint32_t record;
    uint32_t flags;
    int8_t id;
    int16_t room;
    int32_t room_state;
    bool selected;
  } cases[] = {
      {"drawn", 3, ch::kInPlay | ch::kDrawn, 3, kRoom, 1, true},
      {"not drawn", 3, ch::kInPlay, 3, kRoom, 1, false},
      {"excluded", 3, ch::kDrawn | 0x08000000, 3, kRoom, 1, false},
      {"id 29", 3, ch::kDrawn, 29, kRoom, 1, false},
      {"id 30", 3, ch::kDrawn, 30, kRoom, 1, false},
      {"id 31", 3, ch::kDrawn, 31, kRoom, 1, false},
      {"no room", 3, ch::kDrawn, 3, -1, 1, false},
      {"room not the first row", 3, ch::kDrawn, 3, kRoom, 2, false},
      {"room outside the table", 3, ch::kDrawn, 3, 200, 1, false},
      {"record 11", 11, ch::kDrawn, 11, kRoom, 1, false},
      {"record 12", 12, ch::kDrawn, 12, kRoom, 1, false},
      {"record 34", 34, ch::kDrawn, 34, kRoom, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    doubles.clear_calls();
    const GuestAddr r = test::HitWorld::character(c.record, kOwn, c.room);
    mem_write32(r + ch::kCharFlags, c.flags);
    mem_write8(r + ch::kSlotNo, static_cast<uint8_t>(c.id));
    mem_write32(bank_info_row(kRoom) + kBankState, static_cast<uint32_t>(c.room_state));
    // Four different values, so that a roll, a missing roll and a swap of floor and wall each
    // leave a different result.
    mem_write32(r + ch::kFloorContact, 0x111);
    mem_write32(r + ch::kWallContact, 0x222);
    mem_write32(r + ch::kPrevFloorContact, 0x333);
    mem_write32(r + ch::kPrevWallContact, 0x444);
    process();
    EXPECT_EQ(doubles.calls_of("ssCollisionCheck").size(), c.selected ? 1u : 0u);
    // Records 11 and 12 are passed over before the roll, so their four contact words stay as
    // written even when drawn.
    const bool rolled = c.record != 11 && c.record != 12;
    EXPECT_EQ(mem_read32(r + ch::kPrevFloorContact), rolled ? 0x111u : 0x333u);
    EXPECT_EQ(mem_read32(r + ch::kPrevWallContact), rolled ? 0x222u : 0x444u);
    EXPECT_EQ(mem_read32(r + ch::kFloorContact), rolled ? 0u : 0x111u);
    EXPECT_EQ(mem_read32(r + ch::kWallContact), rolled ? 0u : 0x222u);
    // Takes the record out again; a later case on another record would otherwise count this one
    // too.
    mem_write8(r + ch::kSlotNo, 0xFF);
    mem_write32(r + ch::kCharFlags, 0);
  }
}

TEST_F(HitPass, DrawnBanksLoseTheirHitInformationCountsAndTheirStatus) {
  stub_callees(true);
  // Bank 20 a drawn scene of three rows (rows 21 and 22 stepped over), bank 30 a drawn
  // character bank, bank 31 not drawn, bank 40 drawn with a row count of 0.
  auto set_drawn = [](int32_t b, int32_t kind, int32_t rows) {
    mem_write32(bank_info_row(b) + kBankDrawn, 1);
    mem_write32(bank_info_row(b) + kBankKind, static_cast<uint32_t>(kind));
    mem_write32(bank_info_row(b) + kBankRows, static_cast<uint32_t>(rows));
  };
  set_drawn(kRoom, kBankKindScene, 3);
  set_drawn(kOwn, kBankKindShape, 1);
  // A row count of 0 must still step by one, or the walk would never leave row 40.
  set_drawn(40, kBankKindScene, 0);
  // The word at 692 is a control: the reset clears the two counts and must leave this one at 9.
  for (uint32_t off : {hit_data::kSceneHitInfoCount0, hit_data::kSceneHitInfoCount1, 692u}) mem_write32(room.hit + off, 9);
  for (uint32_t off : {hit_data::kCharHitInfoCount0, hit_data::kCharHitInfoCount1}) {
    mem_write32(own.hit + off, 9);
    mem_write32(other.hit + off, 9);
  }
  for (uint32_t b = 0; b < kBankCount; ++b) gSceneL2WStatus.set(b, 1);
  process();
  EXPECT_EQ(mem_read32(room.hit + hit_data::kSceneHitInfoCount0), 0u);
  EXPECT_EQ(mem_read32(room.hit + hit_data::kSceneHitInfoCount1), 0u);
  EXPECT_EQ(mem_read32(room.hit + 692), 9u);
  EXPECT_EQ(mem_read32(own.hit + hit_data::kCharHitInfoCount0), 0u);
  EXPECT_EQ(mem_read32(own.hit + hit_data::kCharHitInfoCount1), 0u);
  EXPECT_EQ(mem_read32(other.hit + hit_data::kCharHitInfoCount0), 9u);
  for (uint32_t b = 0; b < kBankCount; ++b) {
    SCOPED_TRACE(b);
    // Bank 20 spans three rows, so the walk goes from 20 to 23 and rows 21 and 22 keep their 1.
    // The zeros after row 40 show that the walk went on past it.
    EXPECT_EQ(gSceneL2WStatus.get(b), (b == 21 || b == 22) ? 1 : 0);
  }
}

TEST_F(HitPass, BothPassesGetTheirAnglesDepthAndPreviousContacts) {
  stub_callees(false);
  const GuestAddr c = test::HitWorld::character(2, kOwn, kRoom, {1, 0, 1, 1});
  put_v4(c + ch::kPrevPos, {0, 0, 0, 1});
  mem_write32(c + ch::kPrevWallContact, 0x780);
  mem_write32(c + ch::kPrevFloorContact, 0x776);
  mem_write8(c + ch::kFallStep, 3);
  // Only the first pass is scripted, and it writes a yaw; the second falls back to no contact.
  answers = {{0, false, {}, true}};
  collide(c);
  const auto passes = doubles.calls_of("ssHitCheckAndProcess");
  ASSERT_EQ(passes.size(), 2u);
  for (const auto& p : passes) {
    EXPECT_EQ(p.a[0], c);
    EXPECT_EQ(p.a[1], room.hit);
    EXPECT_EQ(p.a[2], own.hit);
    EXPECT_EQ(p.a[3], room.parts);
    EXPECT_EQ(p.t[2], 0u);
  }
  // The pass is told which angle to choose by a word of all ones: yaw in the horizontal pass,
  // pitch in the vertical one.
  EXPECT_EQ(passes[0].extra, (std::vector<uint64_t>{0xFFFFFFFFu, 0u}));
  EXPECT_EQ(passes[1].extra, (std::vector<uint64_t>{1234u, 0xFFFFFFFFu}));  // the yaw chosen is kept
  EXPECT_EQ(passes[0].t[0], passes[1].t[0]);
  // Each pass gets the previous contact of its own sort, the wall for the horizontal and the floor
  // for the vertical.
  EXPECT_EQ(passes[0].t[3], 0x780u);
  EXPECT_EQ(passes[1].t[3], 0x776u);
  // The horizontal pass tests the horizontal move; gravity of step 3 lowers the vertical by 9.
  EXPECT_EQ(tested[0].x, 1.0f);
  EXPECT_EQ(tested[0].y, 0.0f);
  EXPECT_EQ(tested[0].z, 1.0f);
  EXPECT_EQ(tested[1].y, -9.0f);
  EXPECT_EQ(bases[1].x, 1.0f);  // the horizontal result committed before
  EXPECT_EQ(doubles.calls_of("ssMoveAllHitObjCoordinate").size(), 1u);
  EXPECT_EQ(mem_read32(c + ch::kWallContact), 0u);
}

// The player is tested against the other entries of the candidate list; a count past the
// list's one entry a character (a caller's damaged word) reads no entry past the list.
TEST_F(HitPass, ThePlayerIsTestedAgainstTheListsEntriesAtMostOneACharacter) {
  struct Case {
    uint32_t count;
    size_t pairs;
  };
  stub_callees(false);
  // A count of 4 gives three pairs, since entry 0 is the player. From kCount upwards the cap holds
  // the pairs at kCount - 1, even for a count with all bits set.
  for (const Case& k : {Case{1, 0}, Case{4, 3}, Case{ch::kCount, ch::kCount - 1}, Case{ch::kCount + 1, ch::kCount - 1},
                        Case{0xFFFFFFFFu, ch::kCount - 1}}) {
    SCOPED_TRACE(k.count);
    doubles.clear_calls();
    const GuestAddr c = test::HitWorld::character(0, kOwn, kRoom, {1, 0, 0, 1});
    const GuestAddr list = 0x01E00000;
    // Entry 0 the player, then other records, and past the list's room more that name others.
    for (uint32_t e = 0; e < ch::kCount + 8; ++e) {
      // The entries past the list name valid-looking others, so reading too far would show as
      // extra pairs.
      mem_write32(list + hit_candidate::kBytes * e + hit_candidate::kRecord, e == 0 ? c : 0x00900000 + 16 * e);
      mem_write16(list + hit_candidate::kBytes * e + hit_candidate::kRoom, kRoom);
    }
    call_game_args(&ctx, ssCollisionCheck, c, kRoom, list, k.count);
    EXPECT_EQ(ctx.sp(), kStackTop);
    const auto pairs = doubles.calls_of("ssColCheckChar_Chara");
    ASSERT_EQ(pairs.size(), k.pairs);
    for (size_t p = 0; p < pairs.size(); ++p) {
      EXPECT_EQ(pairs[p].a[0], c);
      // Pair p is list entry p + 1, because entry 0 is skipped; the first pair is thus 0x00900010.
      EXPECT_EQ(pairs[p].a[1], 0x00900000u + 16 * static_cast<uint32_t>(p + 1));
    }
    EXPECT_EQ(doubles.calls_of("ssHitCheckAndProcess").size(), 2u);  // both passes still run
  }
}

TEST_F(HitPass, FallStepBookkeeping) {
  stub_callees(false);
  // Without a floor the air count goes up by one and the step becomes 2 * (air + 1) + 1, capped at
  // 255: 124 gives 125 and 253, 125 gives 126 and 255. From 254 the count is held at 254; a stored
  // 255 wraps to 0, giving step 3. A floor resets the pair to 0 and 3.
  const struct {
    uint8_t air_before;
    uint32_t floor;
    uint8_t air_after, step_after;
  } cases[] = {{0, 0, 1, 5}, {125, 0, 126, 255}, {124, 0, 125, 253}, {254, 0, 254, 255}, {255, 0, 0, 3}, {40, 0xABC0, 0, 3}};
  for (const auto& k : cases) {
    SCOPED_TRACE(int(k.air_before));
    tested.clear();
    bases.clear();
    const GuestAddr c = test::HitWorld::character(2, kOwn, kRoom);
    mem_write8(c + ch::kAirFrames, k.air_before);
    mem_write8(c + ch::kFallStep, 7);
    answers = {{}, {k.floor}};
    collide(c);
    EXPECT_EQ(mem_read8(c + ch::kAirFrames), k.air_after);
    EXPECT_EQ(mem_read8(c + ch::kFallStep), k.step_after);
    EXPECT_EQ(mem_read32(c + ch::kFloorContact), k.floor);
    // Gravity uses the step stored before the pass, 3 * 7 = 21; the new step counts from the next
    // frame.
    EXPECT_EQ(tested[1].y, -21.0f);
  }
}

// The comparison is strict and on the squared length: a square sum of exactly the threshold moves
// nothing, and 0.0011 moves the model.
TEST_F(HitPass, TheFinalMoveNeedsMoreThanAThousandthSquared) {
  stub_callees(false);
  const float threshold = bits_float(0x3A83126F);
  // A move (x, y, 0) whose square sum is the threshold exactly.
  const auto [x, y] = test::pair_with_square_sum(threshold);
  ASSERT_NE(y, 0.0f);
  const float longer = std::sqrt(0.0011f);
  for (float dx : {x, longer}) {
    SCOPED_TRACE(dx);
    const float dy = dx == x ? y : 0.0f;
    doubles.clear_calls();
    tested.clear();
    const GuestAddr c = test::HitWorld::character(2, kOwn, kRoom, {0, 0, 0, 1});
    // The floor answer puts ssHitNPos at the wanted offset from the character's position, so the
    // final difference is (dx, dy, 0) whatever gravity did.
    answers = {{}, {0x500, true, {dx, dy, 0, 1}}};
    collide(c);
    const auto moves = doubles.calls_of("asCharacterPositioningOnlyDeltaPos");
    if (dx == x) {
      EXPECT_TRUE(moves.empty());
      // Below the limit neither the model nor the stored position changes, so the two stay
      // together.
      EXPECT_EQ(mem_read_f32(c + ch::kPos), 0.0f);
    } else {
      ASSERT_EQ(moves.size(), 1u);
      EXPECT_EQ(moves[0].a[0], static_cast<uint32_t>(kOwn));
      EXPECT_EQ(moves[0].extra, (std::vector<uint64_t>{float_bits(dx), float_bits(dy), 0}));
      EXPECT_EQ(mem_read_f32(c + ch::kPos), dx);
      EXPECT_EQ(mem_read_f32(c + ch::kPrevPos), 0.0f);  // the stored position is not written
    }
  }
}

TEST_F(HitPass, ACrawlingPlayerStoppedByAWallTakesNoStepAndNoTurn) {
  stub_callees(false);
  const GuestAddr c = test::HitWorld::character(0, kOwn, kRoom, {2, 0, 0, 1});
  put_v4(c + ch::kPrevPos, {0, 0, 0, 1});
  mem_write32(c + ch::kFacing, 900);
  mem_write32(c + ch::kPrevFacing, 100);
  haihai = 1;
  // The wall would allow half the step, to x = 1; the crawl case throws even that away.
  answers = {{0x700, true, {1, 0, 0, 1}}};
  collide(c);
  EXPECT_EQ(doubles.calls_of("ssAI_IsHaiHaiPlaying").size(), 1u);
  EXPECT_EQ(mem_read32(c + ch::kWallContact), 0x700u);
  EXPECT_EQ(mem_read32(c + ch::kFacing), 100u);
  EXPECT_EQ(bases[1].x, 0.0f);  // back at the stored position before the vertical pass
  // Both work positions are put back to the previous one, so the difference is zero and the
  // collision points are not shifted.
  EXPECT_TRUE(doubles.calls_of("ssMoveAllHitObjCoordinate").empty());
  // The character started the call at x = 2, so the final move takes it back to 0.
  EXPECT_EQ(mem_read_f32(c + ch::kPos), 0.0f);
  // Not the player's id byte: no crawl test, the wall's result is committed.
  doubles.clear_calls();
  tested.clear();
  bases.clear();
  const GuestAddr m = test::HitWorld::character(3, kOwn, kRoom, {2, 0, 0, 1});
  put_v4(m + ch::kPrevPos, {0, 0, 0, 1});
  // The script starts again and haihai is still 1, so it is the slot byte alone that keeps the
  // crawl test from being asked.
  collide(m);
  EXPECT_TRUE(doubles.calls_of("ssAI_IsHaiHaiPlaying").empty());
  EXPECT_EQ(bases[1].x, 1.0f);
}

// Slowing needs both a nonzero brain word and a previous floor contact with the floor-form flag.
// It scales the move before the split, so 10 and 5 become about 8 and 4.
TEST_F(HitPass, AMonsterOnASlowingFloorMovesAtFourFifths) {
  stub_callees(false);
  const GuestAddr floor = world.floor(room, 0, 0, 1, 1, 0.0f, ho::kKindFixed, ho::kFlagFloorForm);
  for (uint32_t brain : {0u, 0x1234u}) {
    SCOPED_TRACE(brain);
    tested.clear();
    const GuestAddr c = test::HitWorld::character(4, kOwn, kRoom, {10, 0, 5, 1});
    put_v4(c + ch::kPrevPos, {0, 0, 0, 1});
    mem_write32(c + ch::kBrain, brain);
    mem_write32(c + ch::kPrevFloorContact, floor);
    collide(c);
    EXPECT_EQ(tested[0].x, brain ? ps2_clamp(10.0f * bits_float(0x3F4CCCCD)) : 10.0f);
    EXPECT_EQ(tested[0].z, brain ? ps2_clamp(5.0f * bits_float(0x3F4CCCCD)) : 5.0f);
  }
}

TEST_F(HitPass, ACharacterWhoseBankHasNoHitDataIsNotCollided) {
  stub_callees(false);
  const GuestAddr c = test::HitWorld::character(2, kOwn, kRoom, {3, 0, 0, 1});
  mem_write32(own.table + bank_table::kHitData, 0);
  collide(c);
  // The return comes before the collision points are transformed, so not even the first callee is
  // reached.
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(mem_read_f32(c + ch::kPos), 3.0f);
}

TEST_F(HitPass, StartAndSceneSetUp) {
  doubles.stub("ssHitClearAttackRequest").stub("ssTransHitDataL2W").stub("ssTransScnDmgHitDataL2W");
  call_game(&ctx, ssHitGlobalInit);
  EXPECT_EQ(doubles.names(), (Names{"ssHitClearAttackRequest"}));
  doubles.clear_calls();
  call_game_args(&ctx, ssHitInit, kRoom);
  EXPECT_EQ(doubles.names(), (Names{"ssTransHitDataL2W", "ssTransScnDmgHitDataL2W"}));
  for (const auto& call : doubles.calls()) {
    EXPECT_EQ(call.a[0], room.parts);
    EXPECT_EQ(call.a[1], room.hit);
    // Kind 3 is the fixed one; moving polygons are left to the frame pass.
    EXPECT_EQ(call.a[2], 3u);
  }
}

TEST_F(HitPass, SplittingAMove) {
  const GuestAddr in = world.alloc(48);
  put_v4(in, {1, 2, 3, 4});
  call_game_args(&ctx, ssSplitVectorHandV, in + 16, in + 32, in);
  const V4 h = get_v4(in + 16), v = get_v4(in + 32);
  // The fourth component goes to both halves; x, y and z each land in just one.
  EXPECT_EQ((std::vector<float>{h.x, h.y, h.z, h.w}), (std::vector<float>{1, 0, 3, 4}));
  EXPECT_EQ((std::vector<float>{v.x, v.y, v.z, v.w}), (std::vector<float>{0, 2, 0, 4}));
}

}  // namespace
}  // namespace gm3::game
