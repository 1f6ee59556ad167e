/*
 * Exercises the draw mode, object copy, scale, rotation and ghost pole commands on tables built by
 * hand in game memory. The fixtures build on one another: the base one installs a bank table and a
 * part table, one adds a list of four objects to copy between, another a small heap for the pole
 * records. Game functions are replaced where a test needs their arguments or a chosen result, and
 * otherwise run for real. Many cases check that a refused command leaves memory as it was, since
 * these commands write through pointers found in that memory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/item_boss_commands/item_commands_fixture.h"
#include "game/main/game_state.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/angle_tables.h"

namespace gm3::game {
namespace {

// Fixed places for the hand-built data, far enough apart that the bank table, the object list, the
// objects and the part records do not overlap.
constexpr GuestAddr kTable = 0x00540000, kList = 0x00540100, kObjects = 0x00541000, kParts = 0x00200000;
// Products too large for a float end here instead of at infinity.
constexpr float kLargest = std::numeric_limits<float>::max();

class ObjectCommandTest : public test::ItemCommandTest {
 protected:
  void SetUp() override {
    ItemCommandTest::SetUp();
    All_table_TBL.set(kBank, kTable);
    pModelPartsHeader.set(kBank, kParts);
    // Parts 0 to 11 exist, so 12 is the first number the commands must refuse.
    mem_write16(kParts + model_parts::kPartCount, 12);
  }
  static GuestAddr part(uint32_t n) { return model_parts::record(kParts, n); }
};

TEST_F(ObjectCommandTest, DrawModeSavesOnceAndRestores) {
  struct Case {
    std::vector<const char*> calls;
    uint32_t mode_before, prev_before, mode_after, prev_after;
  };
  // Any number but 0 means on, and each such call saves the mode it finds. After two in a row from
  // mode 3 the saved mode is 9, not 3, so switching off then leaves 9. Switching off without an
  // earlier on takes whatever the saved mode holds, here 0.
  const Case cases[] = {
      {{"1"}, 3, 0, 9, 3},      {{"1", "0"}, 3, 0, 3, 3}, {{"1", "1", "0"}, 3, 0, 9, 9},
      {{"0"}, 4, 0, 0, 0},      {{"-1"}, 2, 7, 9, 2},     {{"5"}, 9, 1, 9, 9},
  };
  for (const Case& c : cases) {
    DrawMode = c.mode_before;
    prevDrawMode = c.prev_before;
    for (const char* n : c.calls) EXPECT_EQ(command(tiXcmd_SetDrawMode_Global, {n}), 1u);
    EXPECT_EQ(DrawMode.get(), c.mode_after) << c.calls.size() << " calls from " << c.mode_before;
    EXPECT_EQ(prevDrawMode.get(), c.prev_after);
  }
}

// Lays the objects out 0x1000 bytes apart, each with its draw record at +0x100, its 256-byte block
// at +0x400 and its vertices at +0x800. Every object's bytes start at a different value, so a copy
// from the wrong object, or one that does not happen, can be told apart.
class ObjectCopyTest : public ObjectCommandTest {
 protected:
  // Four objects numbered 7, 9, 7, 2 in the second list; vertex counts 4, 4, 4 and 5.
  void SetUp() override {
    ObjectCommandTest::SetUp();
    mem_write32(kTable + bank_table::kObjectList1, kList);
    const int32_t numbers[] = {7, 9, 7, 2};
    const int32_t counts[] = {4, 4, 4, 5};
    for (uint32_t i = 0; i < 4; ++i) {
      const GuestAddr obj = object(i), draw = obj + 0x100;
      mem_write32(kList + 4 * i, obj);
      mem_write32(obj + qel_ps2_object::kDrawRecord, draw);
      mem_write32(obj + qel_ps2_object::kEmitter, static_cast<uint32_t>(numbers[i]));
      mem_write32(obj + qel_ps2_object::kTexBufferParams, 0x1000 + i);
      mem_write32(obj + qel_ps2_object::kTexBufferPacket, block(i));
      mem_write32(draw + ga_object::kVertexCount, static_cast<uint32_t>(counts[i]));
      mem_write32(draw + ga_object::kTexCoords, vertices(i));
      for (uint32_t b = 0; b < 256; ++b) mem_write8(block(i) + b, static_cast<uint8_t>(16 * i + b));
      // Six quadwords hold the count + 1 of the largest object, the one with 5 vertices. For the
      // objects with 4 vertices the sixth lies past the copied part.
      for (uint32_t b = 0; b < 16 * 6; ++b) mem_write8(vertices(i) + b, static_cast<uint8_t>(32 * i + b));
    }
    // The 0 word that ends the list after four entries.
    mem_write32(kList + 16, 0);
  }
  static GuestAddr object(uint32_t i) { return kObjects + 0x1000 * i; }
  static GuestAddr block(uint32_t i) { return object(i) + 0x400; }
  static GuestAddr vertices(uint32_t i) { return object(i) + 0x800; }
  // Everything the copy can change in one object, as text, so that one comparison covers the word,
  // the block and the vertices.
  static std::string state(uint32_t i) {
    return std::to_string(mem_read32(object(i) + qel_ps2_object::kTexBufferParams)) + " " +
           test::guest_bytes(block(i), 256) + test::guest_bytes(vertices(i), 16 * 6);
  }
};

TEST_F(ObjectCopyTest, CopiesOntoTheLastMatchingRecordOfOneList) {
  record("gaMemCopy128", 3);
  // Number 7 is held by objects 0 and 2, and the last one wins. List argument 2 picks the second
  // list, as any number but 0 does.
  EXPECT_EQ(command(tiXcmd_CopyQelPs2Object, {"7", "2", "9", "2", "0"}), 1u);
  // 4 vertices make 4 + 1 = 5 quadwords.
  EXPECT_EQ(lines, (Lines{"gaMemCopy128 " + std::to_string(vertices(2)) + " " + std::to_string(vertices(1)) + " 5"}));
  EXPECT_EQ(mem_read32(object(2) + qel_ps2_object::kTexBufferParams), 0x1001u);
  EXPECT_EQ(test::guest_bytes(block(2), 256), test::guest_bytes(block(1), 256));
  EXPECT_EQ(mem_read32(object(0) + qel_ps2_object::kTexBufferParams), 0x1000u);  // the earlier 7 untouched
}

TEST_F(ObjectCopyTest, WhatCopiesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  // Lists 1 and 2 both lead to the second list, yet the copy needs the two arguments to be equal
  // as numbers. Object number 2 has 5 vertices against the 4 of number 7, which ends the copy
  // without a write.
  const Case cases[] = {
      {"lists 0 and 1", {"7", "0", "9", "1", "0"}}, {"lists 1 and 2", {"7", "1", "9", "2", "0"}},
      {"argument 4", {"7", "2", "9", "2", "1"}},    {"vertex counts", {"7", "2", "2", "2", "0"}},
      {"no such object", {"7", "2", "8", "2", "0"}}, {"first list missing", {"7", "0", "9", "0", "0"}},
  };
  std::vector<std::string> before;
  for (uint32_t i = 0; i < 4; ++i) before.push_back(state(i));
  for (const Case& c : cases) {
    EXPECT_EQ(command(tiXcmd_CopyQelPs2Object, c.args), 1u) << c.what;
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(state(i), before[i]) << c.what << ", object " << i;
  }
  // A vertex count no object has, and a missing block, stop it too.
  for (uint32_t i : {1u, 2u}) mem_write32(object(i) + 0x100 + ga_object::kVertexCount, 0x10000);
  // 0x10000 is one above the largest count accepted. Both objects carry it, so the test for equal
  // counts passes and only the range can refuse it.
  command(tiXcmd_CopyQelPs2Object, {"7", "2", "9", "2", "0"});
  // The counts go back to 4 first, so that the missing source block is the only thing left to stop
  // the next copy.
  for (uint32_t i : {1u, 2u}) mem_write32(object(i) + 0x100 + ga_object::kVertexCount, 4);
  mem_write32(object(1) + qel_ps2_object::kTexBufferPacket, 0);
  command(tiXcmd_CopyQelPs2Object, {"7", "2", "9", "2", "0"});
  EXPECT_EQ(state(2), before[2]);
  // A list without its end is walked no further than the end of game memory.
  const GuestAddr tail = kGuestRamBytes - 8;
  // The last two words of game memory, both filled with an object, leave no room for a 0 word. The
  // walk has to stop at the end of memory by itself.
  mem_write32(kTable + bank_table::kObjectList1, tail);
  mem_write32(tail, object(3));
  mem_write32(tail + 4, object(3));
  command(tiXcmd_CopyQelPs2Object, {"2", "2", "2", "2", "0"});
  EXPECT_EQ(state(3), before[3]);
}

// A pointer of the target's that names no record of the game's memory is taken for the 0 the
// game tests for: nothing is copied, gaMemCopy128 is not asked, the kernel's memory is kept.
TEST_F(ObjectCopyTest, APointerIntoTheKernelsMemoryCopiesNothing) {
  struct Case {
    const char* what;
    GuestAddr at;  // the word that is made to point at kLow
  };
  constexpr GuestAddr kLow = 0x00000400;
  // Each case redirects one link of the chain from the bank table to the vertices. In the second,
  // the low record still carries number 7 and is the last match; the copy must end there and not
  // fall back on object 0, which has the same number.
  const Case cases[] = {
      {"the list", kTable + bank_table::kObjectList1},
      {"the target object", kList + 4 * 2},
      {"the target's draw record", object(2) + qel_ps2_object::kDrawRecord},
      {"the target's block", object(2) + qel_ps2_object::kTexBufferPacket},
      {"the target's vertices", object(2) + 0x100 + ga_object::kTexCoords},
  };
  for (const Case& c : cases) {
    const uint32_t was = mem_read32(c.at);
    // The low record looks like the real one, so that only where it lies can refuse it.
    for (uint32_t b = 0; b < 0x200; b += 4) mem_write32(kLow + b, mem_read32(was + b));
    const std::string low_before = test::guest_bytes(kLow, 0x200);
    const std::string before = state(2);
    mem_write32(c.at, kLow);
    // Recorded calls are dropped before each case, so the empty list below speaks for this case
    // alone.
    lines.clear();
    record("gaMemCopy128", 3);
    EXPECT_EQ(command(tiXcmd_CopyQelPs2Object, {"7", "2", "9", "2", "0"}), 1u) << c.what;
    EXPECT_TRUE(lines.empty()) << c.what;
    EXPECT_EQ(test::guest_bytes(kLow, 0x200), low_before) << c.what;
    EXPECT_EQ(state(2), before) << c.what;
    // Puts the pointer back and clears the low memory, so the next case differs from a working
    // setup by its own word only.
    mem_write32(c.at, was);
    for (uint32_t b = 0; b < 0x200; b += 4) mem_write32(kLow + b, 0);
  }
}

// The list runs to its 0 word however long: the objects after 70,000 others are found.
TEST_F(ObjectCopyTest, ALongListIsSearchedToItsEnd) {
  constexpr uint32_t kMany = 70000;
  constexpr GuestAddr kLong = 0x00700000;
  // Object 3 has number 2, so none of these entries matches; source and target come only after
  // them, in the last two words.
  for (uint32_t i = 0; i < kMany; ++i) mem_write32(kLong + 4 * i, object(3));
  mem_write32(kLong + 4 * kMany, object(1));
  mem_write32(kLong + 4 * (kMany + 1), object(2));
  mem_write32(kTable + bank_table::kObjectList1, kLong);
  record("gaMemCopy128", 3);
  EXPECT_EQ(command(tiXcmd_CopyQelPs2Object, {"7", "2", "9", "2", "0"}), 1u);
  EXPECT_EQ(lines, (Lines{"gaMemCopy128 " + std::to_string(vertices(2)) + " " + std::to_string(vertices(1)) + " 5"}));
  // The walk of 70,002 words, at 25 units each, fits into the share a frame normally has.
  EXPECT_FALSE(work_share_spent());

  // Each word takes from the frame's work share: a share that ends inside the list finds
  // neither object, so nothing is copied, and the next frame's share finds both again.
  lines.clear();
  const std::string before = state(1);
  // 20,000 units pay for 800 words, far short of the source at word 70,000. The command still
  // returns 1.
  work_share_open(20'000);
  EXPECT_EQ(command(tiXcmd_CopyQelPs2Object, {"7", "2", "9", "2", "0"}), 1u);
  EXPECT_TRUE(work_share_spent());
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(state(1), before);
  work_share_open();
  command(tiXcmd_CopyQelPs2Object, {"7", "2", "9", "2", "0"});
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(ObjectCopyTest, SourceAndTargetTheSameRecordLeaveItUnchanged) {
  const std::string before = state(1);
  // Both numbers find object 1, so the word, the block and the vertices are each copied onto their
  // own address.
  command(tiXcmd_CopyQelPs2Object, {"9", "1", "9", "1", "0"});
  EXPECT_EQ(state(1), before);
}

TEST_F(ObjectCommandTest, ScaleMultipliesUnderTheFloatRules) {
  struct Case {
    std::vector<float> start;
    std::vector<const char*> factors;
    std::vector<float> after;
  };
  // The fourth float, 7, lies behind x, y and z and must stay. Factors act on the stored value, so
  // 2 and 2 make 4, and after a 0 nothing brings the scale back. 1e30 x 1e10 stops at the largest
  // float, and 1e-30 x 1e-10, too small for a normal float, becomes a zero that keeps its sign.
  const Case cases[] = {
      {{1.0f, 2.0f, 3.0f, 7.0f}, {"2.0", "2.0"}, {4.0f, 8.0f, 12.0f, 7.0f}},
      {{1.0f, 2.0f, 3.0f, 7.0f}, {"0", "5"}, {0.0f, 0.0f, 0.0f, 7.0f}},
      {{1e30f, -1e30f, 1.0f, 7.0f}, {"1e10"}, {kLargest, -kLargest, 1e10f, 7.0f}},
      {{1e-30f, -1e-30f, 1.0f, 7.0f}, {"1e-10"}, {0.0f, -0.0f, 1e-10f, 7.0f}},
  };
  for (const Case& c : cases) {
    for (uint32_t k = 0; k < 4; ++k) mem_write_f32(part(3) + model_part::kScale + 4 * k, c.start[k]);
    mem_write8(part(3) + model_part::kBuildFlags, 0);
    for (const char* f : c.factors) EXPECT_EQ(command(tiXcmd_SetScale, {"3", f}), 1u);
    for (uint32_t k = 0; k < 4; ++k) {
      const uint32_t got = mem_read32(part(3) + model_part::kScale + 4 * k);
      // Compares bits, because 0.0 and -0.0 are equal as floats.
      EXPECT_EQ(got, float_bits(c.after[k])) << c.start[k] << " field " << k;
    }
    // Scaling, unlike rotation, does not mark the part as changed.
    EXPECT_EQ(mem_read8(part(3) + model_part::kBuildFlags), 0u);
  }
  // Type 1 parts are left alone by the scale command.
  mem_write8(part(4) + model_part::kType, 1);
  mem_write_f32(part(4) + model_part::kScale, 1.0f);
  command(tiXcmd_SetScale, {"4", "3.0"});
  EXPECT_EQ(mem_read_f32(part(4) + model_part::kScale), 1.0f);
  mem_write_f32(part(12) + model_part::kScale, 1.0f);  // past the part count
  command(tiXcmd_SetScale, {"12", "3.0"});
  EXPECT_EQ(mem_read_f32(part(12) + model_part::kScale), 1.0f);
  // A part table in the kernel's memory is no table: nothing is scaled there.
  pModelPartsHeader.set(kBank, 0x100);
  // A believable count of 4 makes part 0 look valid, so that only the table's address can cause
  // the refusal.
  mem_write16(0x100 + model_parts::kPartCount, 4);
  mem_write_f32(model_parts::record(0x100, 0) + model_part::kScale, 1.0f);
  command(tiXcmd_SetScale, {"0", "3.0"});
  EXPECT_EQ(mem_read_f32(model_parts::record(0x100, 0) + model_part::kScale), 1.0f);
  pModelPartsHeader.set(kBank, kParts);
}

TEST_F(ObjectCommandTest, RotationAngleFromDegrees) {
  struct Case {
    const char* degrees;
    uint32_t angle;
  };
  std::vector<uint32_t> angles;
  // The angle is the second argument of the matrix call. With the multiplication replaced as well,
  // only the conversion from degrees is under test.
  doubles.stub("gaSetRotMatrixX", [&angles](Ctx* c, test::RecordedCall&) { angles.push_back(c->a1()); });
  doubles.stub("gaMulMatrix");
  // A full turn is 65536 steps and only the low 16 bits remain: 90 / 360 x 65536 = 16384, -90
  // wraps to 49152, and 720 comes back to 0. 0.5 degrees is 91.02, cut to 91. The huge values
  // match the low halves of INT_MAX and INT_MIN, 0xFFFF and 0.
  for (const Case& c : {Case{"90", 16384}, Case{"-90", 49152}, Case{"720", 0}, Case{"0.5", 91}, Case{"45.5", 8283},
                        Case{"1e30", 0xFFFF}, Case{"-1e30", 0}}) {
    angles.clear();
    EXPECT_EQ(command(tiXcmd_SetRotation, {"3", "0", c.degrees}), 1u);
    EXPECT_EQ(angles, std::vector<uint32_t>{c.angle}) << c.degrees;
  }
}

TEST_F(ObjectCommandTest, RotationTurnsTheLocalMatrixAfterItsOwnTransform) {
  const GuestAddr local = part(3) + model_part::kLocalMatrix;
  // A unit matrix moved by 10 along x (element 12, at byte 48), with the change mark cleared. The
  // translation is what tells the two multiplication orders apart.
  auto unit_with_translation = [&] {
    for (uint32_t k = 0; k < 16; ++k) mem_write_f32(local + 4 * k, k % 5 == 0 ? 1.0f : 0.0f);
    mem_write_f32(local + 48, 10.0f);
    mem_write8(part(3) + model_part::kBuildFlags, 0);
  };
  auto rows = [&] {
    std::vector<float> r(16);
    for (uint32_t k = 0; k < 16; ++k) r[k] = mem_read_f32(local + 4 * k);
    return r;
  };
  // Exact table values for quarter turns keep the result within the small tolerances below.
  test::set_exact_quarter_turns();
  test::stub_ga_sin_cos(doubles);
  unit_with_translation();
  // Axis 2 is Z. With L x R the translation (10, 0, 0) turns into (0, 10, 0); with R x L it would
  // have stayed on the x axis.
  command(tiXcmd_SetRotation, {"3", "2", "90"});
  const std::vector<float> m = rows();
  EXPECT_EQ(mem_read8(part(3) + model_part::kBuildFlags) & 1u, 1u);
  EXPECT_NEAR(m[0], 0.0f, 1e-6f);
  EXPECT_NEAR(m[1], 1.0f, 1e-6f);
  EXPECT_NEAR(m[4], -1.0f, 1e-6f);
  EXPECT_NEAR(m[5], 0.0f, 1e-6f);
  EXPECT_NEAR(m[12], 0.0f, 1e-5f);  // the translation turned about the parent's origin
  EXPECT_NEAR(m[13], 10.0f, 1e-5f);
  EXPECT_EQ(m[15], 1.0f);

  unit_with_translation();
  const std::vector<float> before = rows();
  // Axis 3 names no rotation: the matrix must stay exactly equal, yet the change mark is still
  // set.
  command(tiXcmd_SetRotation, {"3", "3", "90"});
  EXPECT_EQ(rows(), before);
  EXPECT_EQ(mem_read8(part(3) + model_part::kBuildFlags) & 1u, 1u);

  // A type 1 part is refused before the mark is written, so its flags stay 0.
  mem_write8(part(5) + model_part::kType, 1);
  command(tiXcmd_SetRotation, {"5", "2", "90"});
  EXPECT_EQ(mem_read8(part(5) + model_part::kBuildFlags), 0u);
  EXPECT_EQ(command(tiXcmd_TEST00, {"x", "y"}), 1u);
}

// Adds a working heap of 0x10000 bytes, so the pole commands can allocate and free for real while
// tests count the used blocks. The startup calls of the heap are not part of what is checked,
// which is why `allocs` is emptied at the end of SetUp.
class GhostPoleTest : public ObjectCommandTest {
 protected:
  static constexpr GuestAddr kArea = 0x00600000;
  void SetUp() override {
    ObjectCommandTest::SetUp();
    doubles.stub("printf");
    doubles.stub("fs_error", 0);
    call_game_args(&ctx, QelAllocInit, kHeapJunc, kArea, 0x10000, kHeapJuncLabel);
    allocs.clear();
  }
  void watch_heap() {
    for (const char* name : {"_QelAlloc", "_QelFree"}) {
      // The real function has to be looked up before the stub takes its name, since the stub
      // passes the call on to it.
      GuestFn real = find_game_function_by_name(name);
      doubles.stub(name, [this, real, name](Ctx* c, test::RecordedCall&) {
        // The second argument is the size for _QelAlloc, but for _QelFree the address of the word
        // that holds the block's pointer.
        allocs.push_back(std::string(name) + " " + std::to_string(c->a1()));
        real(c);
      });
    }
  }
  static uint32_t used() { return mem_read32(kHeapJunc + kQelHeapUsedCount); }
  static GuestAddr pole(uint32_t c) { return mem_read32(character::record(c) + character::kGhostPole); }
  std::vector<std::string> allocs;
};

TEST_F(GhostPoleTest, SetAndFree) {
  watch_heap();
  EXPECT_EQ(command(tiXcmd_SetGhostPole, {"4", "3", "5", "9", "2"}), 1u);
  // 16 bytes for the record, then 3 x 4 for the array of part addresses.
  EXPECT_EQ(allocs, (std::vector<std::string>{"_QelAlloc 16", "_QelAlloc 12"}));
  const GuestAddr r = pole(4);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(mem_read32(r), 3u);
  EXPECT_EQ(mem_read32(r + 8), 0u);
  const GuestAddr array = mem_read32(r + 12);
  ASSERT_NE(array, 0u);
  // The array holds the addresses of part records 5, 9 and 2 in argument order. They lie 0x380
  // apart from 0x00200040 on: part 5 is at 0x40 + 5 x 0x380 = 0x11C0 in the table.
  EXPECT_EQ(read_words(array, 3), (std::vector<int32_t>{0x002011C0, 0x00201FC0, 0x00200740}));
  EXPECT_EQ(used(), 2u);

  allocs.clear();
  EXPECT_EQ(command(tiXcmd_FreeGhostPole, {"4"}), 1u);
  // The array goes first, because its pointer is kept in the record and is out of reach once the
  // record is freed.
  EXPECT_EQ(allocs, (std::vector<std::string>{"_QelFree " + std::to_string(r + 12),
                                              "_QelFree " + std::to_string(character::record(4) + character::kGhostPole)}));
  EXPECT_EQ(pole(4), 0u);
  EXPECT_EQ(used(), 0u);
  allocs.clear();
  // The character's pointer is 0 by now, so a second free asks nothing of the heap.
  command(tiXcmd_FreeGhostPole, {"4"});
  EXPECT_TRUE(allocs.empty());
}

TEST_F(GhostPoleTest, SetTwiceKeepsTheFirstAllocatedAndCountZeroHasNoArray) {
  command(tiXcmd_SetGhostPole, {"4", "1", "5"});
  const GuestAddr first = pole(4);
  command(tiXcmd_SetGhostPole, {"4", "2", "5", "6"});
  EXPECT_NE(pole(4), first);
  // Two sets make two blocks each. The character points at the second pair only, so the free below
  // brings the count to 2, not 0.
  EXPECT_EQ(used(), 4u);
  command(tiXcmd_FreeGhostPole, {"4"});
  EXPECT_EQ(used(), 2u);

  // A count of 0 still gives the character a record, with count and array pointer both 0.
  command(tiXcmd_SetGhostPole, {"6", "0"});
  ASSERT_NE(pole(6), 0u);
  EXPECT_EQ(mem_read32(pole(6) + 12), 0u);
  EXPECT_EQ(mem_read32(pole(6)), 0u);
}

TEST_F(GhostPoleTest, RefusalsLeaveTheHeapAndTheRecordAlone) {
  test::LogCapture log;
  command(tiXcmd_SetGhostPole, {"35", "1", "5"});
  command(tiXcmd_FreeGhostPole, {"-1"});
  command(tiXcmd_SetGhostPole, {"4", "5000"});
  // The bad character numbers and the count of 5000 are turned away before anything is allocated.
  EXPECT_EQ(used(), 0u);
  EXPECT_EQ(pole(4), 0u);
  // A part past the table is stored as 0.
  command(tiXcmd_SetGhostPole, {"4", "2", "12", "1"});
  EXPECT_EQ(read_words(mem_read32(pole(4) + 12), 2), (std::vector<int32_t>{0, 0x002003C0}));
  // A failed record allocation writes nothing.
  doubles.stub("_QelAlloc", 0);
  // Address 8 is where the +8 word of a record at address 0 would be. The marker would be
  // overwritten with 0 if the failed allocation were used.
  mem_write32(0x00000008, 0x77);
  command(tiXcmd_SetGhostPole, {"5", "1", "5"});
  EXPECT_EQ(pole(5), 0u);
  EXPECT_EQ(mem_read32(0x00000008), 0x77u);
  EXPECT_EQ(log.count("no character 35"), 1);
  EXPECT_EQ(log.count("5000 poles"), 1);
}

TEST_F(GhostPoleTest, ABlockInTheKernelsMemoryIsNoBlock) {
  // The record's block there: the character keeps no record and nothing is written there.
  GuestAddr blocks[2] = {0x40, 0};
  int request = 0;
  // Requests alternate between the two entries: the first is for the record, the second for the
  // array.
  doubles.stub("_QelAlloc", [&](Ctx* c, test::RecordedCall&) { c->set_v0(blocks[request++ % 2]); });
  command(tiXcmd_SetGhostPole, {"5", "2", "5", "6"});
  EXPECT_EQ(pole(5), 0u);
  // These four words are the 16 bytes a record at 0x40 would fill.
  EXPECT_EQ(mem_read32(0x40) | mem_read32(0x44) | mem_read32(0x48) | mem_read32(0x4C), 0u);
  // The array's block there: the record is kept without an array.
  blocks[0] = 0x00700000;
  blocks[1] = 0x80;
  // Counts from 0 again, so that the record's request gets `blocks[0]`.
  request = 0;
  command(tiXcmd_SetGhostPole, {"5", "2", "5", "6"});
  EXPECT_EQ(pole(5), 0x00700000u);
  // The count stays 2 although there is no array, so a reader of the record must test the array
  // pointer as well.
  EXPECT_EQ(mem_read32(0x00700000), 2u);
  EXPECT_EQ(mem_read32(0x00700000 + 12), 0u);
  EXPECT_EQ(mem_read32(0x80) | mem_read32(0x84), 0u);
}

}  // namespace
}  // namespace gm3::game
