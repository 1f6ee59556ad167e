/*
 * Runs the warp functions against guest memory laid out by hand, with several of the game's
 * callees replaced by recording doubles, and checks the bytes and calls that result. One fixture
 * resets the list and the slots, then offers helpers that write banks, parts and commands and load
 * the argument registers. The functions reach each other through call_game, so a test can let a
 * warp run from request to moved character or stub the executors and watch the list alone. A
 * derived fixture places characters in a room beforehand, to tell a plain move from a change of
 * room. Further tests set damaged list states, table ends and a small work share by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/model_part.h"
#include "game/utilities/utilities.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"
#include "tests/support/vector_doubles.h"

namespace gm3::game {
namespace {

// The first 0x80 bytes hold the room name handed to WarpObject; key_of puts its own string in the
// second half, so hashing a name does not overwrite it.
constexpr GuestAddr kName = 0x01950000;
constexpr GuestAddr kCommand = 0x01950100;
// A part record lies at table + 64 + 896 x n, so the 0x20000 bytes up to the next table hold 146
// parts.
constexpr GuestAddr kRoomTable = 0x01960000;   // bank 20
constexpr GuestAddr kOtherTable = 0x01980000;  // bank 21
constexpr GuestAddr kHeapArea = 0x01C00000;
constexpr int32_t kRoom = 20;
// Wider than 32 bits on purpose: a key cut to its low word, 0x34567890, would no longer match.
constexpr uint64_t kPointKey = 0x1234567890ull;

struct Vec3 {
  float x, y, z;
};

// Tests share the doubles, the bump pointer of the allocator and the switch that makes it fail; a
// derived fixture must run this SetUp before it adds its own data.
class Warps : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // The once-only messages are kept for the whole process, so without this a message spent by an
    // earlier test could not be counted in a later one.
    reset_warp_reports_for_tests();
    next_block = kHeapArea;
    test::stub_inner_product(doubles);
    test::stub_ah_acos(doubles);
    test::stub_invers_matrix(doubles);
    // A bump allocator that reuses nothing: the first list of 16 records takes 512 bytes, so the
    // second block starts at kHeapArea + 512. It reads fail_alloc at the time of the call, which
    // lets a test cut off memory halfway through.
    doubles.stub("_QelAlloc", [this](Ctx* c, test::RecordedCall&) {
      if (fail_alloc) {
        c->set_v0(0);
        return;
      }
      c->set_v0(next_block);
      next_block += c->a1();
    });
    // The argument is the address of the pointer variable, not of the block. The double records
    // which block the pointer held and then clears it, so growth has to store the new block in
    // lpWC after the call, not before.
    doubles.stub("_QelFree", [](Ctx* c, test::RecordedCall& call) {
      call.extra.push_back(mem_read32(c->a1()));
      mem_write32(c->a1(), 0);
    });
    doubles.stub("as1CharacterPositioning").stub("BuildMatrixTree").stub("asCopyDoubleBufferL2V").stub("RoomInFlagOn");
    // The four halfwords lie in the caller's stack frame, which is given back after the warp, so
    // they are read while the call is still running.
    doubles.stub("tnChangeCharAmbientColorSet", [](Ctx* c, test::RecordedCall& call) {
      for (uint32_t i = 0; i < 8; i += 2) call.extra.push_back(mem_read16(c->a0() + i));
    });
    // 0xFFFF reads as model -1, which keeps a warp out of the model rebuild until a test assigns a
    // model.
    for (int32_t c = 0; c < static_cast<int32_t>(kCharacterCount); ++c) mem_write16(character_record(c) + kCharShapeBank, 0xFFFF);
    // A slot is free when its state is negative, so slots holding 0 would count as taken; this
    // call sets them to -1 and empties the list.
    call0(WarpObjectUpdateInit);
    pModelPartsHeader.set(kRoom, kRoomTable);
    pModelPartsHeader.set(21, kOtherTable);
    pModelPartsHeader.set(30, 0x01990000);
    // Part 0 faces +z, and a character's turn is measured from this axis.
    facing(kRoomTable, 0, {0, 0, 1});
  }

  // Lays out a bank over several rows as the room search expects. For first 6 and rows 3, rows 6,
  // 7 and 8 get states 1, 2, 3 and row counts 3, 2, 1; the search tests row 6, the one with state
  // 1, and then steps straight to row 9.
  void bank(int32_t first, int32_t rows, const std::string& name, int32_t kind, bool drawn) {
    for (int32_t k = 1; k <= rows; ++k) {
      const GuestAddr row = bank_info_row(first + k - 1);
      mem_write32(row + kBankState, static_cast<uint32_t>(k));
      mem_write32(row + kBankRows, static_cast<uint32_t>(rows - k + 1));
      test::put_guest_string(row + kBankName, name);
      mem_write32(row + kBankKind, static_cast<uint32_t>(kind));
      mem_write32(row + kBankDrawn, drawn ? 1 : 0);
    }
  }
  void facing(GuestAddr table, int32_t n, Vec3 v) {
    const GuestAddr a = model_parts::record(table, n) + kPartFacing;
    mem_write_f32(a, v.x);
    mem_write_f32(a + 4, v.y);
    mem_write_f32(a + 8, v.z);
  }
  // A target point: part n of the room with a key, a world position and a group.
  void target(int32_t n, uint64_t key, Vec3 pos, int16_t group) {
    const GuestAddr p = model_parts::record(kRoomTable, n);
    mem_write64(p + kPartKey, key);
    for (uint32_t i = 0; i < 3; ++i) mem_write_f32(p + kPartWorldPos + 4 * i, (&pos.x)[i]);
    // The warp copies the position as a whole quad, so the fourth component is set too and can be
    // checked on the character.
    mem_write_f32(p + kPartWorldPos + 12, 1.0f);
    mem_write16(p + kPartGroup, static_cast<uint16_t>(group));
  }
  // Takes the expected key from the same hash call the warp code makes, so no hash value is
  // written into the tests.
  uint64_t key_of(const std::string& name) {
    test::put_guest_string(kName + 0x80, name);
    ctx.set_a0(kName + 0x80);
    call_game(&ctx, ahGetHash);
    return ctx.r64(kV0);
  }
  void call0(GuestFn fn) { call_game(&ctx, fn); }
  // The 16-bit arguments are sign-extended into the registers, so a negative number arrives as the
  // executor's narrowing cast expects.
  void execute(int16_t kind, int16_t who, int32_t index, int16_t bank) {
    ctx.set_r32(kA0, static_cast<uint32_t>(kind));
    ctx.set_r32(kA1, static_cast<uint32_t>(who));
    ctx.set_r32(kA2, static_cast<uint32_t>(index));
    ctx.set_r32(kA3, static_cast<uint32_t>(bank));
    call_game(&ctx, ExecuteWarpObject);
  }
  // Who and the bank trade places compared with ExecuteWarpObject: a1 is the bank of a moved part,
  // a2 is who. The key needs all 64 bits of t0.
  void execute2(int16_t kind, int16_t part_bank, int16_t who, int32_t room, uint64_t key) {
    ctx.set_r32(kA0, static_cast<uint32_t>(kind));
    ctx.set_r32(kA1, static_cast<uint32_t>(part_bank));
    ctx.set_r32(kA2, static_cast<uint32_t>(who));
    ctx.set_r32(kA3, static_cast<uint32_t>(room));
    ctx.set_r64(kT0, key);
    call_game(&ctx, ExecuteWarpObject2);
  }
  void warp(const std::string& room, uint32_t kind, uint32_t who, uint64_t point, uint32_t bank) {
    test::put_guest_string(kName, room);
    ctx.set_a0(kName);
    ctx.set_a1(kind);
    ctx.set_a2(who);
    ctx.set_r64(kA3, point);
    ctx.set_r32(kT0, bank);
    call_game(&ctx, WarpObject);
  }
  // The list copies the 32 bytes of the record, so a test may overwrite the same command and
  // append it again.
  void append(GuestAddr command) {
    ctx.set_a0(0x100);  // only the low 8 bits count
    ctx.set_a1(command);
    call_game(&ctx, asWarpObjectBody);
  }
  void run_list() {
    ctx.set_a0(1);
    ctx.set_a1(0);
    call_game(&ctx, asWarpObjectBody);
  }
  // Clears the whole record first, so nothing stays from the command built there before. The
  // lookup value picks the route when the list runs: 0 goes by index to ExecuteWarpObject,
  // anything else by key to ExecuteWarpObject2.
  void command(GuestAddr at, int16_t kind, int16_t who, int16_t bank, int32_t index, int32_t room, uint64_t lookup) {
    for (uint32_t i = 0; i < kWarpCommandBytes; i += 4) mem_write32(at + i, 0);
    mem_write16(at + kWarpKind, static_cast<uint16_t>(kind));
    mem_write16(at + kWarpWho, static_cast<uint16_t>(who));
    mem_write16(at + kWarpBank, static_cast<uint16_t>(bank));
    mem_write32(at + kWarpPointIndex, static_cast<uint32_t>(index));
    mem_write32(at + kWarpRoomBank, static_cast<uint32_t>(room));
    mem_write64(at + kWarpLookupKey, lookup);
  }
  // Reads lpWC anew at each call, since growth moves the list to another block.
  GuestAddr list_record(int32_t i) { return lpWC + static_cast<uint32_t>(i) * kWarpCommandBytes; }
  GuestAddr slot(int32_t i) { return kReservationWarpCommand + static_cast<uint32_t>(i) * kWarpCommandBytes; }
  int16_t s16(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }
  int32_t s32(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }

  test::GameDoubles doubles;
  GuestAddr next_block = 0;
  bool fail_alloc = false;
};

// Angles count 16384 to a quarter turn. For a target facing (1, 0, 0) the dot product with (0, 0,
// 1) is 0, giving 16384, and the cross product's y is 1, not below 0, so the sign flips to -16384.
// For (-1, 0, 0) y is -1 and the angle stays 16384.
TEST_F(Warps, ACharacterTurnsByTheAngleBetweenTheFacingAxes) {
  const struct {
    Vec3 b;
    int32_t facing;
  } cases[] = {{{0, 0, 1}, 0}, {{1, 0, 0}, -16384}, {{-1, 0, 0}, 16384}};
  bank(kRoom, 1, "ROOM", 1, true);
  target(1, kPointKey, {1.5f, 2.5f, -3.0f}, 77);
  for (const auto& c : cases) {
    facing(kRoomTable, 1, c.b);
    // A leftover value, so that the expected 0 of the first case has to be written by the warp.
    mem_write32(character_record(3) + kCharFacing, 0x5555);
    execute(1, 3, 1, kRoom);
    EXPECT_EQ(s32(character_record(3) + kCharFacing), c.facing) << c.b.x << " " << c.b.z;
  }
  const GuestAddr chr = character_record(3);
  for (uint32_t at : {kCharPos, kCharPrevPos}) {
    EXPECT_EQ(mem_read_f32(chr + at), 1.5f);
    EXPECT_EQ(mem_read_f32(chr + at + 4), 2.5f);
    EXPECT_EQ(mem_read_f32(chr + at + 8), -3.0f);
    EXPECT_EQ(mem_read_f32(chr + at + 12), 1.0f);
  }
  EXPECT_EQ(s16(chr + kCharGroupNo), 77);
  EXPECT_EQ(doubles.calls_of("ahAcos").size(), 3u);
}

TEST_F(Warps, OnlyAVisibleCharacterWithAModelIsRepositionedAtOnce) {
  bank(kRoom, 1, "ROOM", 1, true);
  target(1, kPointKey, {0, 0, 0}, 0);
  facing(kRoomTable, 1, {0, 0, 1});
  const GuestAddr chr = character_record(3);
  execute(1, 3, 1, kRoom);  // no model
  EXPECT_TRUE(doubles.calls_of("as1CharacterPositioning").empty());
  // Bank 30 has a part table from SetUp, so from here on the hidden flag alone decides whether the
  // model is rebuilt.
  mem_write16(chr + kCharShapeBank, 30);
  mem_write32(chr + character::kCharFlags, kCharFlagActive | kCharFlagHidden);
  execute(1, 3, 1, kRoom);
  EXPECT_TRUE(doubles.calls_of("as1CharacterPositioning").empty());
  mem_write32(chr + character::kCharFlags, kCharFlagActive);
  doubles.clear_calls();
  execute(1, 3, 1, kRoom);
  std::vector<std::string> model_calls;
  // Drops the doubles for the angle and for the room's ambient colour, which run in this warp too,
  // and leaves the model calls in their order: the character is positioned before its matrices are
  // built, and the buffers are copied last.
  for (const auto& c : doubles.calls())
    if (c.name != "gaInnerProductXYZ" && c.name != "ahAcos" && c.name != "tnChangeCharAmbientColorSet") model_calls.push_back(c.name);
  EXPECT_EQ(model_calls, (std::vector<std::string>{"as1CharacterPositioning", "BuildMatrixTree", "asCopyDoubleBufferL2V"}));
  EXPECT_EQ(doubles.calls_of("as1CharacterPositioning")[0].a[0], chr);
  const auto build = doubles.calls_of("BuildMatrixTree")[0];
  EXPECT_EQ(build.a[0], 30u);
  EXPECT_EQ(build.a[1], 1u);
  EXPECT_EQ(build.a[2], 1u);
  const auto copy = doubles.calls_of("asCopyDoubleBufferL2V")[0];
  // The copy takes the address of the model's part table, while the matrix build before it takes
  // the bank number.
  EXPECT_EQ(copy.a[0], 0x01990000u);
  EXPECT_EQ(copy.a[1], 0u);
}

// Puts characters 0 and 4 in bank 20 already and leaves marker values in what a room update
// writes, so that both an update and its absence show.
class WarpRoomChange : public Warps {
 protected:
  void SetUp() override {
    Warps::SetUp();
    bank(6, 3, "AAAA", 1, true);
    // The room key comes from the first four characters of the bank name, so "ROOM01" and "ROOM"
    // give the same key.
    bank(kRoom, 1, "ROOM01", 1, true);
    target(1, kPointKey, {4, 5, 6}, 3);
    facing(kRoomTable, 1, {0, 0, 1});
    mem_write16(kRoomTable + kPartTableCount, 2);
    room_key = key_of("ROOM");
    for (int32_t c : {0, 4}) {
      mem_write64(character_record(c) + kCharRoomKey, room_key);
      mem_write64(character_record(c) + kCharPrevRoomKey, 0x99);
      mem_write16(character_record(c) + kCharSceneNo, kRoom);
    }
    // Entries 0 and 2 belong to character 0 and entry 1 to character 5. The pattern goes in first,
    // then the owner's number replaces its first halfword.
    for (int32_t e = 0; e < 3; ++e) {
      const GuestAddr entry = kCharAmbChangeFlag + 28 * static_cast<uint32_t>(e);
      for (uint32_t i = 0; i < 28; i += 4) mem_write32(entry + i, 0x11110000u + i);
      mem_write16(entry, e == 1 ? 5 : 0);
      CharAmbChangeColor.set(static_cast<uint32_t>(e), 0xABCD);
    }
    for (uint32_t i = 0; i < 12; i += 2) mem_write16(kCharDirectLightSet + i, 0x77);
    idCurrentScene = 7;
  }
  // The previous-room key is the telling check: an update into the room the character is already
  // in would write the same current key again, but would push it over the 0x99.
  void expect_unchanged_room(int32_t c) {
    EXPECT_EQ(mem_read64(character_record(c) + kCharRoomKey), room_key);
    EXPECT_EQ(mem_read64(character_record(c) + kCharPrevRoomKey), 0x99u);
    EXPECT_EQ(CharAmbChangeColor.get(0), 0xABCDu);
    EXPECT_EQ(mem_read16(kCharDirectLightSet), 0x77u);
    EXPECT_EQ(idCurrentScene.get(), 7);
    EXPECT_TRUE(doubles.calls_of("tnChangeCharAmbientColorSet").empty());
    EXPECT_TRUE(doubles.calls_of("RoomInFlagOn").empty());
  }
  uint64_t room_key = 0;
};

// The index route compares the character's bank with the target's after the move and stops there
// when they are equal, so the position changes and nothing of the room does.
TEST_F(WarpRoomChange, AWarpByIndexIntoTheCurrentRoomLeavesTheRoomAlone) {
  execute(1, 0, 1, kRoom);
  EXPECT_EQ(mem_read_f32(character_record(0) + kCharPos), 4.0f);
  expect_unchanged_room(0);
}

TEST_F(WarpRoomChange, AWarpByKeyUpdatesTheRoom) {
  // The key route makes no such comparison, so the room is updated although character 0 is in it
  // already. The part bank, 99, plays no role in a character warp.
  execute2(1, 99, 0, kRoom, kPointKey);
  const GuestAddr chr = character_record(0);
  EXPECT_EQ(mem_read_f32(chr + kCharPos + 4), 5.0f);
  EXPECT_EQ(mem_read_f32(chr + kCharPrevPos + 8), 6.0f);
  // The old current key has moved here in place of 0x99; the order of the two writes matters, as
  // the reverse would lose the old room.
  EXPECT_EQ(mem_read64(chr + kCharPrevRoomKey), room_key);
  EXPECT_EQ(mem_read64(chr + kCharRoomKey), room_key);  // the name cut at four characters
  EXPECT_EQ(s16(chr + kCharSceneNo), kRoom);
  for (int32_t e : {0, 2}) {
    const GuestAddr entry = kCharAmbChangeFlag + 28 * static_cast<uint32_t>(e);
    for (uint32_t i = 0; i < 24; i += 4) EXPECT_EQ(mem_read32(entry + i), 0u) << e << " " << i;
    // The clearing stops after 24 of the entry's 28 bytes, so the last word keeps its pattern,
    // 0x11110000 + 24.
    EXPECT_EQ(mem_read32(entry + 24), 0x11110018u);
    EXPECT_EQ(CharAmbChangeColor.get(static_cast<uint32_t>(e)), 0u);
  }
  EXPECT_EQ(mem_read16(kCharAmbChangeFlag + 28), 5u);
  EXPECT_EQ(CharAmbChangeColor.get(1), 0xABCDu);
  const auto ambient = doubles.calls_of("tnChangeCharAmbientColorSet");
  ASSERT_EQ(ambient.size(), 1u);
  EXPECT_EQ(ambient[0].extra, (std::vector<uint64_t>{0, static_cast<uint64_t>(kRoom), 0, 0}));
  EXPECT_EQ(idCurrentScene.get(), kRoom);
  EXPECT_EQ(doubles.calls_of("RoomInFlagOn").size(), 1u);
  EXPECT_EQ(mem_read16(kCharDirectLightSet), 0u);
  EXPECT_EQ(mem_read16(kCharDirectLightSet + 2), 0u);
  // The warp clears the first two halfwords of the character's 12-byte light record and leaves the
  // rest.
  EXPECT_EQ(mem_read16(kCharDirectLightSet + 4), 0x77u);
}

TEST_F(WarpRoomChange, WhoOneHundredIsThePlayer) {
  Player_BankID = 4;
  // A room key that is not bank 20's makes the player count as being elsewhere; otherwise the room
  // test would end the warp before the update checked below.
  mem_write64(character_record(4) + kCharRoomKey, 0x5);
  execute(1, kWarpWhoPlayer, 1, kRoom);
  const GuestAddr chr = character_record(4);
  EXPECT_EQ(mem_read_f32(chr + kCharPos), 4.0f);
  EXPECT_EQ(mem_read64(chr + kCharRoomKey), room_key);
  EXPECT_EQ(mem_read16(kCharDirectLightSet + 4 * 12), 0u);
  EXPECT_EQ(mem_read_f32(character_record(0) + kCharPos), 0.0f);
  EXPECT_EQ(idCurrentScene.get(), 7);  // only character 0 changes the current scene
  EXPECT_TRUE(doubles.calls_of("RoomInFlagOn").empty());
  EXPECT_EQ(doubles.calls_of("tnChangeCharAmbientColorSet")[0].extra[0], 4u);
}

// The top byte of each word names the part it came from and the low bits its offset, so a word
// from the wrong part or the wrong place shows up.
TEST_F(Warps, AModelPartWarpCopiesOnlyThreeMatrices) {
  for (uint32_t i = 0; i < kModelPartBytes; i += 4) {
    mem_write32(model_parts::record(kRoomTable, 1) + i, 0xA0000000u + i);
    mem_write32(model_parts::record(kRoomTable, 3) + i, 0xB0000000u + i);
    mem_write32(model_parts::record(kOtherTable, 2) + i, 0xC0000000u + i);
  }
  mem_write64(model_parts::record(kRoomTable, 1) + kPartKey, kPointKey);
  mem_write16(kRoomTable + kPartTableCount, 4);
  auto check = [&](GuestAddr moved, uint32_t pattern) {
    for (uint32_t i = 0; i < kModelPartBytes; i += 4) {
      // The three 64-byte matrices lie end to end, so one range covers them. The key written into
      // the source part lies outside it and does not disturb the comparison.
      const bool copied = i >= kPartMatrix512 && i < kPartLocalMatrix + 64;
      EXPECT_EQ(mem_read32(moved + i), copied ? 0xA0000000u + i : pattern + i) << i;
    }
  };
  // For kind 0, who is a part number: here part 3 of the target's own bank. The key route below
  // moves part 2 of bank 21 onto a target in bank 20.
  execute(0, 3, 1, kRoom);
  check(model_parts::record(kRoomTable, 3), 0xB0000000u);
  execute2(0, 21, 2, kRoom, kPointKey);
  check(model_parts::record(kOtherTable, 2), 0xC0000000u);
  EXPECT_EQ(doubles.names(), std::vector<std::string>{});
}

TEST_F(Warps, TheListGrowsBySixteenAndRunsInOrder) {
  std::vector<std::vector<uint64_t>> runs;
  // With the executors stubbed, the run shows which one each record reached, marked 0 or 2, and
  // the registers it was given.
  doubles.stub("ExecuteWarpObject", [&](Ctx* c, test::RecordedCall&) {
    runs.push_back({0, c->r64(kA0), c->r64(kA1), c->r64(kA2), c->r64(kA3)});
  });
  doubles.stub("ExecuteWarpObject2", [&](Ctx* c, test::RecordedCall&) {
    runs.push_back({2, c->r64(kA0), c->r64(kA1), c->r64(kA2), c->r64(kA3), c->r64(kT0)});
  });
  for (int16_t i = 0; i < 17; ++i) {
    // Every field gets its own series so that swapped arguments are noticed: who is negative to
    // test sign extension, and odd records carry a key with its top bits set to test that 64 bits
    // pass through.
    command(kCommand, 1, static_cast<int16_t>(-i), i, 100 + i, 200 + i, (i % 2) ? 0xF000000000000000ull + i : 0);
    append(kCommand);
  }
  const auto allocs = doubles.calls_of("_QelAlloc");
  // Sixteen records fit the first block of 512 bytes; the seventeenth append asks for room for 32,
  // copies the sixteen and frees the old block.
  ASSERT_EQ(allocs.size(), 2u);
  EXPECT_EQ(allocs[0].a[0], kHeapJunc);
  EXPECT_EQ(allocs[0].a[1], 16u * 32u);
  EXPECT_EQ(allocs[0].a[2], 16u);
  EXPECT_EQ(allocs[1].a[1], 32u * 32u);
  const auto frees = doubles.calls_of("_QelFree");
  ASSERT_EQ(frees.size(), 1u);
  EXPECT_EQ(frees[0].a[1], lpWC.addr());
  EXPECT_EQ(frees[0].extra[0], kHeapArea);
  EXPECT_EQ(lpWC.get(), kHeapArea + 512);
  EXPECT_EQ(iWCnum.get(), 32);
  EXPECT_EQ(iWCcnt.get(), 17);
  EXPECT_EQ(s16(list_record(15) + kWarpWho), -15);  // copied from the first block

  run_list();
  ASSERT_EQ(runs.size(), 17u);
  for (int64_t i = 0; i < 17; ++i) {
    const auto& r = runs[static_cast<size_t>(i)];
    if (i % 2 == 0) {
      // Who is a 16-bit field widened with its sign: record 2 holds -2, which arrives as
      // 0xFFFFFFFFFFFFFFFE.
      EXPECT_EQ(r, (std::vector<uint64_t>{0, 1, static_cast<uint64_t>(-i), static_cast<uint64_t>(100 + i),
                                          static_cast<uint64_t>(i)}));
    } else {
      // The key route gets the bank before who, then the room bank 200 + i and the key; the index
      // 100 + i is not passed on.
      EXPECT_EQ(r, (std::vector<uint64_t>{2, 1, static_cast<uint64_t>(i), static_cast<uint64_t>(-i),
                                          static_cast<uint64_t>(200 + i), 0xF000000000000000ull + i}));
    }
  }
  EXPECT_EQ(doubles.calls_of("_QelFree").size(), 2u);
  EXPECT_EQ(lpWC.get(), 0u);
  EXPECT_EQ(iWCnum.get(), 0);
  EXPECT_EQ(iWCcnt.get(), 0);

  doubles.clear_calls();
  run_list();  // an empty list runs nothing and releases nothing
  EXPECT_EQ(doubles.names(), std::vector<std::string>{});
  ctx.set_a0(2);
  ctx.set_a1(kCommand);
  call_game(&ctx, asWarpObjectBody);  // other modes do nothing
  EXPECT_EQ(iWCcnt.get(), 0);
}

// The run reads the count again before each record, as the game's loop does: a count an
// executor lowers ends the run there, one it raises (a damaged part table aimed at the count)
// runs no record past those the list held.
TEST_F(Warps, TheRunGoesOverTheRecordsTheListHeldOnce) {
  test::LogCapture log;
  struct Case {
    int32_t count_written;
    size_t runs;
  };
  // With 1 written by the first record, the loop test 1 < 1 ends the run. With a huge count the
  // loop goes on to i = 3, which is no longer below the three records held at the start, and stops
  // there.
  for (const Case& c : {Case{3, 3}, Case{1, 1}, Case{0x7FFFFFFF, 3}, Case{0x3F800000, 3}}) {
    SCOPED_TRACE(c.count_written);
    size_t runs = 0;
    doubles.stub("ExecuteWarpObject", [&](Ctx*, test::RecordedCall&) {
      ++runs;
      iWCcnt = c.count_written;
    });
    for (int i = 0; i < 3; ++i) {
      command(kCommand, 1, 0, 0, 0, 0, 0);
      append(kCommand);
    }
    run_list();
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(lpWC.get(), 0u);
    EXPECT_EQ(iWCcnt.get(), 0);
  }
  EXPECT_LE(log.count("warp: the warp list changed while it ran"), 1);  // said once a process
}

// Each record of the list takes its cost from the frame's work share as it runs: a list of
// 100,000 warps (valid content keeps a few) runs whole with the frame's share, and with a share of
// ten records and a half runs ten, the list then released as after any run.
TEST_F(Warps, TheRunTakesEachRecordFromTheFramesShare) {
  // 100,000 records of 32 bytes end at 0x0130D400, short of the names, tables and heap area used
  // by the fixture.
  constexpr GuestAddr kList = 0x01000000;
  constexpr int32_t kRecords = 100000;
  struct Case { uint64_t share; size_t runs; bool spent; };
  // In the second case half a record's cost is left after ten, so the eleventh take fails and its
  // record is not run.
  for (const Case& c : {Case{kWorkShareUnits, kRecords, false}, Case{10 * kWarpRecordUnits + kWarpRecordUnits / 2, 10, true}}) {
    SCOPED_TRACE(c.runs);
    size_t runs = 0;
    doubles.stub("ExecuteWarpObject", [&](Ctx*, test::RecordedCall&) { ++runs; });
    for (int32_t i = 0; i < kRecords; ++i) command(kList + kWarpCommandBytes * static_cast<uint32_t>(i), 1, 0, 0, i, 0, 0);
    // The list is set by hand instead of through appends; the capacity must be raised with the
    // count, as a count above it would make the run refuse the whole list.
    lpWC = kList;
    iWCnum = kRecords;
    iWCcnt = kRecords;
    work_share_open(c.share);
    run_list();
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(work_share_spent(), c.spent);
    EXPECT_EQ(lpWC.get(), 0u);
    EXPECT_EQ(iWCcnt.get(), 0);
  }
  // The last case leaves the share spent, so it is opened again with its default size.
  work_share_open();
}

TEST_F(Warps, AnAppendWithoutMemoryIsDropped) {
  test::LogCapture log;
  command(kCommand, 1, 0, 0, 0, 0, 0);
  // Fills the first block exactly, so the next append must grow the list and meets the failing
  // allocator.
  for (int i = 0; i < 16; ++i) append(kCommand);
  fail_alloc = true;
  append(kCommand);
  EXPECT_EQ(lpWC.get(), kHeapArea);
  EXPECT_EQ(iWCnum.get(), 16);
  EXPECT_EQ(iWCcnt.get(), 16);
  // The first word behind the 512-byte block is untouched: the dropped request was not written
  // past the capacity.
  EXPECT_EQ(mem_read32(kHeapArea + 512), 0u);
  EXPECT_EQ(log.count("warp: no memory for a warp list of 32 records, request dropped"), 1);
  // The same failure with no list at all: the count must stay 0 and no record may be written
  // through a null list.
  lpWC = 0;
  iWCnum = 0;
  iWCcnt = 0;
  append(kCommand);
  EXPECT_EQ(iWCcnt.get(), 0);
  EXPECT_EQ(lpWC.get(), 0u);
}

TEST_F(Warps, AListStateTheGrowthCannotHaveMadeIsNotGrown) {
  struct Case {
    uint32_t list;
    int32_t room, count;
  };
  // A count past the room, a room below 0, a huge list no memory holds, and records held with no list.
  for (const Case& c : {Case{kHeapArea, 4, 100}, Case{kHeapArea, -16, -16}, Case{kHeapArea, 0x7FFFFFF0, 0x7FFFFFF0},
                        Case{0, 16, 16}}) {
    SCOPED_TRACE(c.count);
    doubles.clear_calls();
    // In all four states the count is not below the room, so the append heads for growth. It is
    // refused there because 100 is not 4, because -16 is negative, because the records of the
    // third would not fit in memory, and because 16 records need a list.
    lpWC = c.list;
    iWCnum = c.room;
    iWCcnt = c.count;
    command(kCommand, 1, 0, 0, 0, 0, 0);
    append(kCommand);
    EXPECT_TRUE(doubles.calls_of("_QelAlloc").empty());
    EXPECT_EQ(iWCcnt.get(), c.count);
    EXPECT_EQ(iWCnum.get(), c.room);
    EXPECT_EQ(lpWC.get(), c.list);
  }
  lpWC = 0;
  iWCnum = 0;
  iWCcnt = 0;
}

TEST_F(Warps, AMissingTargetPointSkipsTheWarpAndTheListGoesOn) {
  test::LogCapture log;
  bank(kRoom, 1, "ROOM", 1, true);
  mem_write16(kRoomTable + kPartTableCount, 3);
  target(1, kPointKey, {8, 0, 0}, 0);
  target(2, 0x42, {9, 0, 0}, 0);
  // Four records, two of them without a target: index -1 by the index route, then a key no part
  // holds. The third moves character 5 to part 1, and the last finds part 2 by its key in room
  // bank 20, not in bank 99.
  command(kCommand, 1, 3, kRoom, -1, kRoom, 0);
  append(kCommand);
  command(kCommand, 1, 4, kRoom, -1, kRoom, 0x777);
  append(kCommand);
  command(kCommand, 1, 5, kRoom, 1, kRoom, 0);
  append(kCommand);
  command(kCommand, 1, 6, 99, -1, kRoom, 0x42);
  append(kCommand);
  run_list();
  // The index route has no key to report, so it prints the index widened to 64 bits, and -1
  // becomes sixteen F digits.
  EXPECT_EQ(log.count("warp: target FFFFFFFFFFFFFFFF is not in bank 20"), 1);
  EXPECT_EQ(log.count("warp: target 0000000000000777 is not in bank 20"), 1);
  EXPECT_EQ(mem_read_f32(character_record(3) + kCharPos), 0.0f);
  EXPECT_EQ(mem_read_f32(character_record(4) + kCharPos), 0.0f);
  EXPECT_EQ(mem_read_f32(character_record(5) + kCharPos), 8.0f);
  EXPECT_EQ(mem_read_f32(character_record(6) + kCharPos), 9.0f);
}

TEST_F(Warps, AWarpOfACharacterOutsideTheTableMovesNothing) {
  // Character numbers past either end of the table, and a player number past it, name no
  // record: the memory a record would lie in (here the kernel's, reached by wrapping round)
  // is left alone.
  test::LogCapture log;
  bank(kRoom, 1, "ROOM", 1, true);
  mem_write16(kRoomTable + kPartTableCount, 3);
  target(1, kPointKey, {8, 0, 0}, 0);
  // The smallest character number whose record address passes 2^32, rounded up from the distance
  // between the table's base and there. In 32 bits the record then starts less than one record
  // above address 0.
  const int32_t wraps = static_cast<int32_t>((0x100000000ull - character::kBase + character::kBytes - 1) / character::kBytes);
  const GuestAddr low = character_record(wraps);
  ASSERT_LT(low, 0x00100000u);
  for (uint32_t k = 0; k < character::kBytes; ++k) mem_write8(low + k, 0xA5);
  for (int16_t who : {static_cast<int16_t>(-1), static_cast<int16_t>(character::kCount)}) {
    execute(1, who, 1, kRoom);
    execute2(1, kRoom, who, kRoom, kPointKey);
  }
  // The player number is a full 32-bit value and can name this far record, which the 16-bit who
  // field may not reach.
  Player_BankID = wraps;
  execute(1, kWarpWhoPlayer, 1, kRoom);
  execute2(1, kRoom, kWarpWhoPlayer, kRoom, kPointKey);
  for (uint32_t k = 0; k < character::kBytes; ++k) ASSERT_EQ(mem_read8(low + k), 0xA5u) << k;
  EXPECT_EQ(mem_read_f32(character_record(-1) + kCharPos), 0.0f);
  // Six warps were refused, four in the loop and two for the player, yet the message is said the
  // first time only.
  EXPECT_EQ(log.count("outside the character table; no warp"), 1);
}

// A table whose header ends at memory's last bytes has no part 0: a part number that the
// game's 32-bit reckoning carries round to a record in memory is no target to turn from, and
// a part of that table is no record to copy into, so nothing is moved or written.
TEST_F(Warps, ATableWithoutPartZeroIsNoTarget) {
  // Behind the 64-byte header 192 bytes of memory remain, too few for a part of 896 bytes, so not
  // even part 0 exists.
  constexpr GuestAddr kEdge = 0x01FFFF00;
  constexpr int32_t kWrapped = 4774766;  // kEdge + 64 + 896 x kWrapped = 0x01000040 in 32 bits
  constexpr GuestAddr kLanding = 0x01000040;
  ASSERT_EQ(kEdge + kPartTableHeaderBytes + kModelPartBytes * static_cast<uint32_t>(kWrapped), kLanding);
  pModelPartsHeader.set(kRoom, kEdge);
  mem_write16(kEdge + kPartTableCount, 3);
  mem_write_f32(kLanding + kPartWorldPos, 8.0f);
  // Fills those 192 bytes with a pattern, so that a partial write at the end of memory would be
  // seen.
  for (uint32_t a = kEdge + kPartTableHeaderBytes; a < 0x02000000; a += 4) mem_write32(a, 0x5A5A5A5Au);
  test::LogCapture log;
  execute(1, 5, kWrapped, kRoom);
  // A part warp needs no part 0 to turn from, so this one gets past the target check and stops at
  // its destination, part 1, which is no record. That path logs nothing, hence the single message
  // below.
  execute(0, 1, kWrapped, kRoom);
  EXPECT_EQ(mem_read_f32(character_record(5) + kCharPos), 0.0f);
  for (uint32_t a = kEdge + kPartTableHeaderBytes; a < 0x02000000; a += 4) ASSERT_EQ(mem_read32(a), 0x5A5A5A5Au) << a;
  EXPECT_EQ(log.count("is not in bank 20"), 1) << log.text();
}

TEST_F(Warps, AnEmptyRoomNameWarpsByIndexAtOnce) {
  // The index is the low 32 bits of the point, 7, and the bank is stored as 16 bits, so 0x10015
  // becomes 0x15.
  warp("", 1, 0, 0xFFFFFFFF00000007ull, 0x10015);
  ASSERT_EQ(iWCcnt.get(), 1);
  const GuestAddr r = list_record(0);
  EXPECT_EQ(s16(r + kWarpKind), 1);
  EXPECT_EQ(s16(r + kWarpWho), 0);
  EXPECT_EQ(s16(r + kWarpBank), 0x15);
  EXPECT_EQ(s32(r + kWarpPointIndex), 7);
  EXPECT_EQ(s32(r + kWarpRoomBank), -1);
  EXPECT_EQ(mem_read64(r + kWarpLookupKey), 0u);
  // This route returns early, and the stack frame must still be given back.
  EXPECT_EQ(ctx.sp(), kStackTop);
}

TEST_F(Warps, ALoadedRoomIsFoundAndItsTargetPointLookedUp) {
  // Three rows of another room come first, so the search has to step over them to reach row 9.
  bank(6, 3, "ROOX", 1, true);
  bank(9, 1, "ROOM", 1, false);  // loaded, not drawn: WarpObject does not ask
  const GuestAddr table = 0x019A0000;
  pModelPartsHeader.set(9, table);
  for (int32_t n = 0; n < 4; ++n) mem_write64(model_parts::record(table, n) + kPartKey, 0x300 + n);
  // 0xFF reads as type -1, the end mark. The search tests it before comparing keys, so neither
  // this part's key nor that of part 4 can be found.
  mem_write8(model_parts::record(table, 3) + kPartType, 0xFF);
  mem_write64(model_parts::record(table, 4) + kPartKey, 0x500);
  warp("ROOM", 2, 5, 0x302, 33);
  warp("ROOM", 0, 5, 0x500, 33);  // behind the end of the table
  ASSERT_EQ(iWCcnt.get(), 2);
  // The bank passed in, 33, is replaced by the bank where the room was found.
  EXPECT_EQ(s16(list_record(0) + kWarpKind), 2);
  EXPECT_EQ(s16(list_record(0) + kWarpBank), 9);
  EXPECT_EQ(s32(list_record(0) + kWarpRoomBank), 9);
  EXPECT_EQ(s32(list_record(0) + kWarpPointIndex), 2);
  EXPECT_EQ(mem_read64(list_record(0) + kWarpLookupKey), 0u);
  EXPECT_EQ(s32(list_record(1) + kWarpPointIndex), -1);
  EXPECT_EQ(s16(slot(0) + kWarpState), -1);
  // The table keeps no count: each part the search reads takes from the frame's work share, and
  // a search the share ends finds no point. With the point 1,000 parts on, a share that covers
  // the rest of the warp and half of the search's cost finds none.
  constexpr GuestAddr kLong = 0x00200000;
  constexpr int32_t kFar = 1000;
  pModelPartsHeader.set(9, kLong);
  mem_write64(model_parts::record(kLong, kFar) + kPartKey, 0x777);
  mem_write8(model_parts::record(kLong, kFar + 1) + kPartType, 0xFF);
  auto cost = [&](uint64_t key) {
    const uint64_t before = work_share_taken_total();
    warp("ROOM", 2, 5, key, 33);
    return work_share_taken_total() - before;
  };
  // Key 0 matches part 0 at once, so the first cost is that of the warp with a single part read;
  // the second reads 1,001 parts. The difference is the price of 1,000 parts.
  const uint64_t at_part_zero = cost(0), far = cost(0x777);
  ASSERT_EQ(iWCcnt.get(), 4);
  EXPECT_EQ(s32(list_record(2) + kWarpPointIndex), 0);
  EXPECT_EQ(s32(list_record(3) + kWarpPointIndex), kFar);
  work_share_open(at_part_zero + (far - at_part_zero) / 2);
  warp("ROOM", 2, 5, 0x777, 33);
  EXPECT_TRUE(work_share_spent());
  // A search that ran out still appends its record, with index -1, which the executor later skips
  // as a missing target.
  ASSERT_EQ(iWCcnt.get(), 5);
  EXPECT_EQ(s32(list_record(4) + kWarpPointIndex), -1);
  work_share_open();
}

TEST_F(Warps, ARoomNotLoadedIsReservedWithThePlayersCompanions) {
  bank(kRoom, 1, "ROOM", 2, true);  // a shape bank is no room
  // A warp of character 0 into a room that is not loaded calls itself for 11 and 12, provided
  // their active flags are set.
  mem_write32(character_record(11) + character::kCharFlags, kCharFlagActive);
  mem_write32(character_record(12) + character::kCharFlags, kCharFlagActive);
  warp("ROOM", 1, 0, kPointKey, 44);
  const uint64_t key = key_of("ROOM");
  const int16_t whos[] = {0, 11, 12};
  for (int32_t i = 0; i < 3; ++i) {
    const GuestAddr s = slot(i);
    EXPECT_EQ(s16(s + kWarpState), 1);
    EXPECT_EQ(s16(s + kWarpWho), whos[i]);
    EXPECT_EQ(s16(s + kWarpKind), 1);
    EXPECT_EQ(s16(s + kWarpBank), 44);
    EXPECT_EQ(mem_read64(s + kWarpPointKey), kPointKey);
    // While it waits, the lookup field holds the room's key; it is exchanged for the point's key
    // when the reservation is handed over.
    EXPECT_EQ(mem_read64(s + kWarpLookupKey), key);
    EXPECT_EQ(s32(s + kWarpPointIndex), -1);
    EXPECT_EQ(s32(s + kWarpRoomBank), 0);
  }
  EXPECT_EQ(s16(slot(3) + kWarpState), -1);
  EXPECT_EQ(iWCcnt.get(), 0);

  // Two slots left: character 12's reservation is dropped.
  for (int32_t i = 3; i < 8; ++i) mem_write16(slot(i) + kWarpState, 1);
  mem_write16(slot(1) + kWarpState, static_cast<uint16_t>(-1));
  mem_write16(slot(2) + kWarpState, static_cast<uint16_t>(-1));
  for (int32_t i = 8; i < 10; ++i) mem_write16(slot(i) + kWarpState, 1);
  // Slots 0 and 3 to 9 are taken, so character 0 gets slot 1 and character 11 slot 2; the request
  // for 12 finds none and returns without a word.
  warp("ROOM", 1, 0, kPointKey, 44);
  EXPECT_EQ(s16(slot(1) + kWarpWho), 0);
  EXPECT_EQ(s16(slot(2) + kWarpWho), 11);

  // Other characters, and the player named by 100, reserve themselves alone.
  call0(WarpObjectUpdateInit);
  // The test for companions looks for who 0 in the record itself, so 100 brings none along,
  // although 11 and 12 are still active here.
  warp("ROOM", 1, 100, kPointKey, 44);
  warp("ROOM", 1, 5, kPointKey, 44);
  EXPECT_EQ(s16(slot(0) + kWarpWho), 100);
  EXPECT_EQ(s16(slot(1) + kWarpWho), 5);
  EXPECT_EQ(s16(slot(2) + kWarpState), -1);
}

TEST_F(Warps, AReservationWaitsUntilItsRoomIsDrawn) {
  warp("ROOM", 1, 3, kPointKey, 44);
  warp("ELSE", 1, 4, 0x55, 44);
  call0(WarpObjectUpdate);
  EXPECT_EQ(iWCcnt.get(), 0);
  bank(6, 2, "ROOX", 1, true);
  // WarpObject would accept this bank as it is; the hand-over of reservations also asks that it be
  // drawn.
  bank(8, 1, "ROOM", 1, false);
  call0(WarpObjectUpdate);
  EXPECT_EQ(iWCcnt.get(), 0);
  mem_write32(bank_info_row(8) + kBankDrawn, 1);
  call0(WarpObjectUpdate);
  ASSERT_EQ(iWCcnt.get(), 1);
  const GuestAddr r = list_record(0);
  EXPECT_EQ(s16(r + kWarpWho), 3);
  EXPECT_EQ(s32(r + kWarpRoomBank), 8);
  EXPECT_EQ(s32(r + kWarpPointIndex), -1);
  // The point's key now stands in the lookup field, and not being 0 it sends the record along the
  // key route.
  EXPECT_EQ(mem_read64(r + kWarpLookupKey), kPointKey);
  EXPECT_EQ(s16(slot(0) + kWarpState), -1);
  // The state is back at -1 and the fields behind it are zero, so the slot can be reserved again
  // with nothing left over.
  for (uint32_t f = 8; f < 32; f += 4) EXPECT_EQ(mem_read32(slot(0) + f), 0u);
  EXPECT_EQ(s16(slot(1) + kWarpState), 1);  // its room is not there
}

TEST_F(Warps, InitFreesTheSlotsAndForgetsTheList) {
  warp("ROOM", 1, 3, kPointKey, 44);
  // The list is set by hand without an allocation; the final check shows that the reset drops the
  // pointer without freeing it.
  lpWC = 0x01C00000;
  iWCnum = 16;
  iWCcnt = 3;
  doubles.clear_calls();
  call0(WarpObjectUpdateInit);
  for (int32_t i = 0; i < kReservationSlots; ++i) {
    EXPECT_EQ(s16(slot(i) + kWarpState), -1);
    EXPECT_EQ(mem_read64(slot(i) + kWarpPointKey), 0u);
    EXPECT_EQ(mem_read32(slot(i)), 0u);
  }
  EXPECT_EQ(lpWC.get(), 0u);
  EXPECT_EQ(iWCnum.get(), 0);
  EXPECT_EQ(iWCcnt.get(), 0);
  EXPECT_TRUE(doubles.calls_of("_QelFree").empty());
}

TEST_F(Warps, AScenePartIsPlacedInPartZerosFrame) {
  constexpr GuestAddr kData = 0x019B0000, kPos = 0x019B0100;
  mem_write32(kData + bank_table::kModelParts, kRoomTable);
  const GuestAddr m = model_parts::record(kRoomTable, 0) + kPartMatrix384;
  const GuestAddr part = model_parts::record(kRoomTable, 2);
  // Another flag is set beforehand, to show that the move adds bit 0 and keeps the rest: 0x80
  // becomes 0x81.
  mem_write8(part + kPartFlags, 0x80);
  const float pos[4] = {3.5f, -2.0f, 7.25f, 1.0f};
  for (uint32_t i = 0; i < 4; ++i) mem_write_f32(kPos + 4 * i, pos[i]);
  // With part 0 at the origin the position is unchanged. With part 0 moved by 10 along x, the
  // inverse takes that off again: 3.5 - 10 = -6.5.
  const struct {
    float tx;
    float x;
  } cases[] = {{0.0f, 3.5f}, {10.0f, -6.5f}};
  for (const auto& c : cases) {
    // Indices 0, 5, 10 and 15 are the diagonal, which makes an identity matrix; the translation
    // then goes into the fourth row, at byte 48.
    for (uint32_t i = 0; i < 16; ++i) mem_write_f32(m + 4 * i, (i % 5 == 0) ? 1.0f : 0.0f);
    mem_write_f32(m + 48, c.tx);
    ctx.set_a0(kData);
    ctx.set_a1(2);
    ctx.set_a2(kPos);
    call_game(&ctx, asWarpSceneObject);
    EXPECT_EQ(mem_read_f32(part + kPartLocalTrans), c.x);
    EXPECT_EQ(mem_read_f32(part + kPartLocalTrans + 4), -2.0f);
    EXPECT_EQ(mem_read_f32(part + kPartLocalTrans + 8), 7.25f);
    EXPECT_EQ(mem_read_f32(part + kPartLocalTrans + 12), 1.0f);
    EXPECT_EQ(mem_read8(part + kPartFlags), 0x81u);
  }
  EXPECT_EQ(doubles.calls_of("gaInversMatrix")[0].a[1], m);
}

}  // namespace
}  // namespace gm3::game
