/*
 * Runs the portal walks against banks, shapes, portals and character records written straight into
 * guest memory. The first fixture keeps the scene portal check real but answers its plane test
 * from a set of chosen crossings, and records the calls made, so the tests can compare call order
 * and the fields a room change leaves behind. The second fixture lets the group portal check run
 * with its real geometry and reads back the group number. A last test walks a two-million-entry
 * shape list under the frame's work share. Records and lists have to be in place before a check is
 * called, because the checks read everything from memory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/triggers/character.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/angle_tables.h"
#include "tests/support/frame_judges.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace character;

constexpr int32_t kRoomA = 20, kRoomB = 21;
constexpr uint64_t kKeyA = 0x0000000A0000000Aull, kKeyB = 0x0000000B0000000Bull, kKeyC = 0x0000000C0000000Cull;
// The same addresses as ssScnShiftCharList and ssGrpShiftCharList. Each list is six 16-bit slots,
// 12 bytes, so the first ends at 0x01939D74, before the second starts.
constexpr GuestAddr kScnList = 0x01939D68, kGrpList = 0x01939D78;

// One 0x1000 block per bank, which the fixtures divide up: shape list at +0x100, group portal list
// at +0x200, shape records from +0x400 in steps of 0x80, group portals from +0x800 in steps of
// 0x100. More than eight shapes in a bank would run into the group portals.
GuestAddr table_of(int32_t bank) { return 0x00300000 + 0x1000 * static_cast<uint32_t>(bank - kRoomA); }
GuestAddr parts_of(int32_t bank) { return 0x00400000 + 0x10000 * static_cast<uint32_t>(bank - kRoomA); }

struct V {
  float x, y, z, w;
};
void put(GuestAddr at, V v) {
  mem_write_f32(at, v.x);
  mem_write_f32(at + 4, v.y);
  mem_write_f32(at + 8, v.z);
  mem_write_f32(at + 12, v.w);
}

class TriggerPortalsTest : public test::GuestCallTest {
 protected:
  // Slots 0 and 5 start in play in room A, which is marked drawn, because run_list skips a
  // character that fails either condition.
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fill_exact_acos_table();
    for (int32_t bank : {kRoomA, kRoomB}) {
      All_table_TBL.set(static_cast<uint32_t>(bank), table_of(bank));
      pModelPartsHeader.set(static_cast<uint32_t>(bank), parts_of(bank));
      // With a count of 4, parts 0 to 3 exist and part 4 is the first one past the table, which
      // the group portal table test uses.
      mem_write16(parts_of(bank) + model_parts::kPartCount, 4);
      mem_write32(table_of(bank) + bank_table::kDetectorShapes, table_of(bank) + 0x100);
      mem_write32(table_of(bank) + bank_table::kGroupPortals, table_of(bank) + 0x200);
      mem_write32(bank_info::row(static_cast<uint32_t>(bank)) + bank_info::kDrawn, 1);
    }
    // Room A: a shape of part 1 that is no portal, the portal of part 2 into room B and the
    // portal of part 3 into room "C" (bank 22, not loaded).
    shapes(kRoomA, {{1, 0, 0, 0}, {2, kRoomB, 3, kKeyB}, {3, 22, -1, kKeyC}});
    // Also on part 3 but with another scene, group and key than room A's part 3 shape, so a test
    // can tell which bank's list supplied the destination.
    shapes(kRoomB, {{3, 23, 4, 0x77}});
    // Both lists become 0, 5, 8, 9, 10, 11. The last four slots get no in-play flag here.
    for (uint32_t k = 0; k < 6; ++k) {
      mem_write16(kScnList + 2 * k, static_cast<uint16_t>(k < 2 ? k * 5 : 6 + k));
      mem_write16(kGrpList + 2 * k, static_cast<uint16_t>(k < 2 ? k * 5 : 6 + k));
    }
    for (uint32_t s = 0; s < kCount; ++s) mem_write8(record(s) + kSlotNo, static_cast<uint8_t>(s));
    for (uint32_t s : {0u, 5u}) {
      mem_write32(record(s) + kCharFlags, kInPlay);
      mem_write16(record(s) + kSceneNo, kRoomA);
      mem_write64(record(s) + kRoomKey, kKeyA);
      // Differs from the current key, so a room change that failed to move the current key into
      // the previous one would show.
      mem_write64(record(s) + kPrevRoomKey, 0x99);
      mem_write16(record(s) + kGroupNo, 1);
    }
    idCurrentScene.set(kRoomA);
    // Answers by scene, slot and part as passed in the call, so a crossing set for room A stops
    // matching once the character's scene has changed.
    doubles.stub("CheckPlaneEntry", [this](Ctx* c, test::RecordedCall&) {
      c->set_v0(crossing.count({c->s32(kA0), c->s32(kA1), c->s32(kA2)}) ? 1 : 0);
    });
    doubles.stub("SSAutoStartSoundRoomIn");
    // Takes the player's key at the moment of the call, which proves that the new key is stored
    // before RoomInFlagOn runs; the real routine picks its flag from that key.
    doubles.stub("RoomInFlagOn", [](Ctx*, test::RecordedCall& call) {
      call.extra.push_back(mem_read64(record(0) + kRoomKey));
    });
    doubles.stub("GetAreaFloor");
    // Wider than a byte on purpose: the room change stores the low 8 bits, so 0x34 is what must
    // arrive in the record.
    doubles.stub("ssTrigGetVariable", 0x1FF34);
    // Saves the request's first four halfwords (slot, scene, length, 0) during the call, since the
    // request lives in a stack frame that is gone afterwards. The fifth value is the address
    // modulo 16, expected to be 0.
    doubles.stub("tnChangeCharAmbientColorSet", [](Ctx* c, test::RecordedCall& call) {
      for (uint32_t k = 0; k < 4; ++k) call.extra.push_back(mem_read16(c->a0() + 2 * k));
      call.extra.push_back(c->a0() & 15u);
      mem_write32(c->a0() + 24, 0xFFFFFFFF);  // the callee may write up to +27
    });
    // Recorded without running, so these tests see which characters reach the group check while
    // their group numbers come from the scene portals.
    doubles.stub("ssGrpPortalCheck");
  }
  struct Shape {
    int16_t part, scene, group;
    uint64_t key;
  };
  // Writes the records and a list naming them in the given order, closed by the 0 word that ends
  // the walk. Matrix, vertices and faces are left out because the plane test is a double here.
  void shapes(int32_t bank, const std::vector<Shape>& list) {
    const GuestAddr l = table_of(bank) + 0x100;
    for (size_t i = 0; i < list.size(); ++i) {
      const GuestAddr s = table_of(bank) + 0x400 + 0x80 * static_cast<uint32_t>(i);
      mem_write16(s + detector_shape::kPartNo, static_cast<uint16_t>(list[i].part));
      mem_write16(s + detector_shape::kSceneNo, static_cast<uint16_t>(list[i].scene));
      mem_write16(s + detector_shape::kGroupNo, static_cast<uint16_t>(list[i].group));
      mem_write64(s + detector_shape::kRoomKey, list[i].key);
      mem_write32(l + 4 * static_cast<uint32_t>(i), s);
    }
    mem_write32(l + 4 * static_cast<uint32_t>(list.size()), 0);
  }
  // Turns each recorded call into its name and the arguments that matter, so order and arguments
  // are compared in one step. Signed casts make an argument of -1 read as -1.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& c : doubles.calls()) {
      std::string s = c.name;
      if (c.name != "RoomInFlagOn") s += " " + std::to_string(static_cast<int32_t>(c.a[0]));  // it takes none
      if (c.name == "CheckPlaneEntry") s += " " + std::to_string(c.a[1]) + " " + std::to_string(c.a[2]);
      if (c.name == "ssTrigGetVariable") s += " " + std::to_string(c.a[1]) + " " + std::to_string(static_cast<int32_t>(c.a[2]));
      out.push_back(s);
    }
    return out;
  }
  test::GameDoubles doubles;
  // The scene, slot and part triples for which the plane test reports a passage; empty means that
  // nobody crosses.
  std::set<std::tuple<int32_t, int32_t, int32_t>> crossing;
};

TEST_F(TriggerPortalsTest, ThePlayersCrossing) {
  crossing = {{kRoomA, 0, 2}};
  // A nonzero start shows that the counter is set to 20, not raised by 20, which would give 23.
  DirectLightCharaCounter.set(0, 3);
  mem_write16(kCharDirectLightSet + 0, 0x1111);
  mem_write16(kCharDirectLightSet + 2, 0x2222);
  // The halfword after the two that slot 0's change clears; it must survive.
  mem_write16(kCharDirectLightSet + 4, 0x3333);
  call_game(&ctx, ProcessPortal);
  EXPECT_EQ(ctx.sp(), kStackTop);
  const std::string c0 = std::to_string(record(0)), c5 = std::to_string(record(5));
  // Room A's part 1 shape has key 0 and is passed over before any plane test. The request address
  // is copied from the recorded call, as its place on the stack is not fixed by the test.
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "CheckPlaneEntry 20 0 2", "SSAutoStartSoundRoomIn 21", "RoomInFlagOn",
                         "tnChangeCharAmbientColorSet " + std::to_string(static_cast<int32_t>(doubles.calls()[3].a[0])),
                         "ssTrigGetVariable 32 1 -1", "GetAreaFloor " + c0,
                         "CheckPlaneEntry 21 0 3",  // the rest of room A's list, in room B
                         "CheckPlaneEntry 20 5 2", "CheckPlaneEntry 20 5 3", "ssGrpPortalCheck " + c0, "ssGrpPortalCheck " + c5}));
  EXPECT_EQ(doubles.calls()[2].extra[0], kKeyB);  // RoomInFlagOn sees the new key
  EXPECT_EQ(doubles.calls()[3].extra, (std::vector<uint64_t>{0, kRoomB, 64, 0, 0}));
  const GuestAddr c = record(0);
  EXPECT_EQ(idCurrentScene.get(), kRoomB);
  EXPECT_EQ(mem_read64(c + kRoomKey), kKeyB);
  EXPECT_EQ(mem_read64(c + kPrevRoomKey), kKeyA);
  EXPECT_EQ(static_cast<int16_t>(mem_read16(c + kSceneNo)), kRoomB);
  EXPECT_EQ(static_cast<int16_t>(mem_read16(c + kGroupNo)), 3);
  EXPECT_EQ(mem_read8(c + kRoomEnterVar), 0x34u);
  EXPECT_EQ(DirectLightCharaCounter.get(0), 20u);
  EXPECT_EQ(mem_read16(kCharDirectLightSet + 0), 0u);
  EXPECT_EQ(mem_read16(kCharDirectLightSet + 2), 0u);
  EXPECT_EQ(mem_read16(kCharDirectLightSet + 4), 0x3333u);
}

TEST_F(TriggerPortalsTest, AnotherSlotsCrossingChangesOnlyItsRecord) {
  crossing = {{kRoomA, 5, 2}};
  call_game(&ctx, ProcessPortal);
  EXPECT_EQ(idCurrentScene.get(), kRoomA);
  // These three calls, like the current scene, belong to slot 0's room change alone.
  for (const char* name : {"SSAutoStartSoundRoomIn", "RoomInFlagOn", "GetAreaFloor"}) {
    EXPECT_TRUE(doubles.calls_of(name).empty()) << name;
  }
  EXPECT_EQ(doubles.calls_of("tnChangeCharAmbientColorSet")[0].extra, (std::vector<uint64_t>{5, kRoomB, 64, 0, 0}));
  EXPECT_EQ(static_cast<int16_t>(mem_read16(record(5) + kSceneNo)), kRoomB);
  EXPECT_EQ(mem_read64(record(5) + kRoomKey), kKeyB);
  EXPECT_EQ(DirectLightCharaCounter.get(5), 20u);
  EXPECT_EQ(static_cast<int16_t>(mem_read16(record(0) + kSceneNo)), kRoomA);
}

// The list is fetched once, before the walk, while the scene is read again for each test. After
// passing part 2 the player is therefore tested as scene 21 against room A's part 3 shape, and the
// destination is that shape's scene 22, not the 23 of room B's own shape.
TEST_F(TriggerPortalsTest, AChainedCrossingIntoTheNewRoomsShapeOfThatPart) {
  crossing = {{kRoomA, 0, 2}, {kRoomB, 0, 3}};
  call_game(&ctx, ProcessPortal);
  const GuestAddr c = record(0);
  EXPECT_EQ(idCurrentScene.get(), 22);
  EXPECT_EQ(mem_read64(c + kRoomKey), kKeyC);
  // The second change moved the key that the first had just stored, so room A's key is no longer
  // kept.
  EXPECT_EQ(mem_read64(c + kPrevRoomKey), kKeyB);
  EXPECT_EQ(static_cast<int16_t>(mem_read16(c + kGroupNo)), -1);  // a groupNo of -1 is taken
  EXPECT_EQ(doubles.calls_of("SSAutoStartSoundRoomIn").size(), 2u);
  // Bank 22 is not drawn: the group portals are not tested for the player.
  EXPECT_EQ(doubles.calls_of("ssGrpPortalCheck").size(), 1u);
}

TEST_F(TriggerPortalsTest, WhoIsTested) {
  // Replaces the third entry of the list, slot 8. The matching group entry below reads as -1, so
  // both ends of the slot range are tried.
  mem_write16(kScnList + 4, 35);  // guard: no slot past 34
  mem_write16(kGrpList + 4, 0xFFFF);
  mem_write32(record(5) + kCharFlags, kDrawn);  // not in play
  call_game(&ctx, ProcessPortal);
  EXPECT_EQ(calls(), (std::vector<std::string>{"CheckPlaneEntry 20 0 2", "CheckPlaneEntry 20 0 3",
                                               "ssGrpPortalCheck " + std::to_string(record(0))}));
  doubles.clear_calls();
  // Reads as scene -1, which run_list rejects before it looks up any bank row.
  mem_write16(record(0) + kSceneNo, 0xFFFF);
  call_game(&ctx, ProcessPortal);
  EXPECT_TRUE(doubles.calls().empty());
  mem_write16(record(0) + kSceneNo, kRoomA);
  mem_write32(bank_info::row(kRoomA) + bank_info::kDrawn, 0);
  call_game(&ctx, ProcessPortal);
  EXPECT_TRUE(doubles.calls().empty());
}

// A character address in the kernel's memory is no character: neither check moves it, calls
// anything or writes there, even when its words name a room with portals it crossed.
TEST_F(TriggerPortalsTest, NoCharacterRecordNoCrossing) {
  constexpr GuestAddr kLow = 0x200;
  mem_write16(kLow + kSceneNo, kRoomA);
  crossing = {{kRoomA, 0, 2}};
  // A copy of everything below the game's memory, taken after the setup writes, so that a single
  // stray byte written by either check is found.
  std::vector<uint8_t> low(kGameMemoryBase);
  std::memcpy(low.data(), guest_ram_ptr(0), low.size());
  for (GuestFn check : {ssScnPortalCheck, ssGrpPortalCheck}) {
    ctx.set_a0(kLow);
    check(&ctx);  // the function itself, not the fixture's double
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_EQ(std::memcmp(low.data(), guest_ram_ptr(0), low.size()), 0);
  }
}

// Group portals with the real math: a square on the plane x = 3 (y, z from 0 to 2).
class TriggerGroupPortalsTest : public TriggerPortalsTest {
 protected:
  void SetUp() override {
    TriggerPortalsTest::SetUp();
    // The first call removes the double and runs the real check; later calls in the same test then
    // reach the real check directly.
    doubles.stub("ssGrpPortalCheck", [](Ctx* c, test::RecordedCall&) {
      remove_game_double(ssGrpPortalCheck);
      call_game(c, ssGrpPortalCheck);
    });
    portal(0, 3.0f, 1, 7, 8);
    portal(1, 5.0f, 2, 9, -1);
    mem_write32(table_of(kRoomA) + 0x200 + 8, 0);
    mem_write32(table_of(kRoomA) + 0x200, 0);  // no portal until a test adds them
  }
  // The normal points along +x, so a position's signed distance is its x minus the plane's. The
  // front group is what a character gets when it starts on the larger-x side or on the plane
  // itself, the back group when it starts on the smaller-x side.
  void portal(uint32_t k, float x, int16_t part, int16_t front, int16_t back) {
    const GuestAddr g = table_of(kRoomA) + 0x800 + 0x100 * k;
    put(g + group_portal::kCorners, {x, 0, 0, 1});
    put(g + group_portal::kCorners + 16, {x, 0, 2, 1});
    put(g + group_portal::kCorners + 32, {x, 2, 2, 1});
    put(g + group_portal::kCorners + 48, {x, 2, 0, 1});
    put(g + group_portal::kPlaneNormal, {1, 0, 0, 0});
    mem_write_f32(g + group_portal::kPlaneDist, x);
    mem_write16(g + group_portal::kPartNo, static_cast<uint16_t>(part));
    mem_write16(g + group_portal::kFrontGroup, static_cast<uint16_t>(front));
    mem_write16(g + group_portal::kBackGroup, static_cast<uint16_t>(back));
  }
  // List order is the order of the indices given, which matters when one movement crosses several
  // portals.
  void use(std::vector<uint32_t> ks) {
    const GuestAddr l = table_of(kRoomA) + 0x200;
    for (size_t i = 0; i < ks.size(); ++i) mem_write32(l + 4 * static_cast<uint32_t>(i), table_of(kRoomA) + 0x800 + 0x100 * ks[i]);
    mem_write32(l + 4 * static_cast<uint32_t>(ks.size()), 0);
  }
  // The group is reset to 1 before each run, and no portal here leads to group 1, so a result of 1
  // means the group was left alone.
  int16_t group_after(V from, V to) {
    mem_write16(record(0) + kGroupNo, 1);
    put(record(0) + kPrevPos, from);
    put(record(0) + kPos, to);
    ctx.set_a0(record(0));
    call_game(&ctx, ssGrpPortalCheck);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return static_cast<int16_t>(mem_read16(record(0) + kGroupNo));
  }
};

// For front to back the distances are 1 and -1, their product is not positive, and t = -1 / -2 =
// 0.5 puts the crossing at (3, 1, 1), inside the square. Going from 4 to 3.5 gives 1 and 0.5, a
// positive product, so it stops there. A distance of 0 counts as crossing, and as front when it is
// the start. A point on an edge is inside, one exactly on a corner is not.
TEST_F(TriggerGroupPortalsTest, CrossingsAsTable) {
  use({0});
  struct Case {
    const char* name;
    V from, to;
    int16_t group;
  } cases[] = {
      {"front to back", {4, 1, 1, 1}, {2, 1, 1, 1}, 7},
      {"back to front", {2, 1, 1, 1}, {4, 1, 1, 1}, 8},
      {"outside the square", {4, 3, 1, 1}, {2, 3, 1, 1}, 1},
      {"no crossing", {4, 1, 1, 1}, {3.5f, 1, 1, 1}, 1},
      {"standing on the plane", {3, 1, 1, 1}, {3, 1, 1, 1}, 7},
      {"ending on the plane", {4, 1, 1, 1}, {3, 1, 1, 1}, 7},
      {"through an edge", {4, 1, 0, 1}, {2, 1, 0, 1}, 7},
      {"through a corner", {4, 0, 0, 1}, {2, 0, 0, 1}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(group_after(c.from, c.to), c.group) << c.name;
  use({1});
  EXPECT_EQ(group_after({4, 1, 1, 1}, {6, 1, 1, 1}), 1);  // backGroup -1 keeps the group
  EXPECT_EQ(group_after({6, 1, 1, 1}, {4, 1, 1, 1}), 9);
  // Two crossed in one frame: the last in list order decides.
  use({0, 1});
  // Moving from 6 to 2 meets the plane at 5 first and the one at 3 second, yet the result is
  // portal 1's 9, because the walk follows the list and not the distance.
  EXPECT_EQ(group_after({6, 1, 1, 1}, {2, 1, 1, 1}), 9);
  use({1, 0});
  EXPECT_EQ(group_after({6, 1, 1, 1}, {2, 1, 1, 1}), 7);
  // A switched-off part and a part past the count are passed over.
  mem_write32(model_parts::record(parts_of(kRoomA), 2) + model_part::kFlags, 1);
  EXPECT_EQ(group_after({6, 1, 1, 1}, {2, 1, 1, 1}), 7);
  // Part 4 is past the count of 4, so portal 0 drops out too. The group stays 1 only if both are
  // skipped: portal 1, were it still on, would give 9.
  mem_write16(table_of(kRoomA) + 0x800 + group_portal::kPartNo, 4);
  EXPECT_EQ(group_after({6, 1, 1, 1}, {2, 1, 1, 1}), 1);
}

// A room whose shape list names one shape 2 million times, the player's movement crossing none:
// a portal (each word read and each portal tested, the shape found and the crossing test of the
// game's own), or a shape that is no portal (each word read and passed over). Each is taken
// from the frame's work share, and the judges of the measuring build find no work its takes do
// not pay for.
class HostileSweepPortalLists : public test::GuestCallTest {};

TEST_F(HostileSweepPortalLists, AListNamingOneShapeOverAndOverIsWalkedWithinTheJudges) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  // At 4 bytes each the list takes 8,000,000 bytes, from 0x00800000 to 0x00FA1200, clear of the
  // tables and shapes below it.
  constexpr uint32_t kNamings = 2'000'000;
  constexpr GuestAddr kShape = 0x00310000, kZeros = 0x00320000, kList = 0x00800000;
  // This class installs no doubles, so the real plane test runs and needs its angle table.
  test::fill_exact_acos_table();
  All_table_TBL.set(kRoomA, table_of(kRoomA));
  pModelPartsHeader.set(kRoomA, parts_of(kRoomA));
  mem_write16(parts_of(kRoomA) + model_parts::kPartCount, 4);
  mem_write32(table_of(kRoomA) + bank_table::kDetectorShapes, kList);
  mem_write32(bank_info::row(kRoomA) + bank_info::kDrawn, 1);
  // The shape of part 2, into room B where it is a portal: its matrix, vertices and face all 0,
  // so that no movement crosses it.
  mem_write32(kShape + detector_shape::kMatrix, kZeros);
  mem_write32(kShape + detector_shape::kFaces, kZeros);
  mem_write32(kShape + detector_shape::kVertices, kZeros);
  mem_write16(kShape + detector_shape::kPartNo, 2);
  mem_write16(kShape + detector_shape::kSceneNo, kRoomB);
  for (uint32_t i = 0; i < kNamings; ++i) mem_write32(kList + 4 * i, kShape);
  const GuestAddr c = record(0);
  mem_write8(c + kSlotNo, 0);
  mem_write32(c + kCharFlags, kInPlay);
  mem_write16(c + kSceneNo, kRoomA);
  // A tested portal costs 35 + 100 units per entry, 270 million for the list; a shape with key 0
  // costs 35, 70 million in all. The share has to cover the larger sum, or the walk would stop
  // early and the check for a spent share would fail.
  for (const uint64_t key : {kKeyB, uint64_t{0}}) {
    SCOPED_TRACE(key != 0 ? "a portal" : "no portal");
    mem_write64(kShape + detector_shape::kRoomKey, key);
    mem_write64(c + kRoomKey, kKeyA);
    // Each pass gets a fresh share, so the first pass's takes do not count against the second.
    work_share_open();
    test::FrameJudged judged;
    call_game_args(&ctx, ssScnPortalCheck, c);
    EXPECT_EQ(judged.finding(), "");
    EXPECT_FALSE(work_share_spent());
    EXPECT_EQ(ctx.sp(), kStackTop);
    EXPECT_EQ(mem_read64(c + kRoomKey), kKeyA);  // no portal crossed
    EXPECT_EQ(static_cast<int16_t>(mem_read16(c + kSceneNo)), kRoomA);
    std::printf("[ frame    ] %u shapes %s: %.3f s of the thread's time\n", kNamings, key != 0 ? "tested" : "passed over",
                judged.seconds());
  }
  // Leaves a newly opened share behind instead of one already drawn on by the last pass.
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
