/*
 * Checks how a room's mirror is picked, how its world plane is derived and how the reflection
 * matrix is built from a plane. The fixture lays out a bank with three parts and two mirror
 * records in guest memory, binds the symbols that hold the results and supplies the sine table and
 * arctangent. Tests change a flag, a count or a plane, call the routine and read the selected
 * pointers, plane and matrix back. Simple axes are checked against exact values, arbitrary normals
 * against the reflection formula with a tolerance for rounded angles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "game/functions.h"
#include "game/ga/ga_types.h"
#include "game/model_hierarchy/mirror.h"
#include "game/model_hierarchy/model_part.h"
#include "game/model_hierarchy/model_test_support.h"
#include "runtime/core/dispatcher.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace model_part;
using test_tables::part;

constexpr GuestAddr kData = 0x01000000;
constexpr GuestAddr kTable = 0x01010000;
// The table's two-word header and its records have separate addresses; the header's first word
// links them.
constexpr GuestAddr kMirrorTable = 0x01100000;
constexpr GuestAddr kMirrors = 0x01100100;
constexpr GuestAddr kMO = 0x01200000, kMP = 0x01200010, kPV = 0x01200020, kPP = 0x01200030;
constexpr GuestAddr kNormal = 0x01300000, kPoint = 0x01300010;

void put_vec(GuestAddr a, float x, float y, float z, float w) {
  mem_write_f32(a, x);
  mem_write_f32(a + 4, y);
  mem_write_f32(a + 8, z);
  mem_write_f32(a + 12, w);
}

// Holds the default bank: mirror records 0 and 1 belong to parts 1 and 2, and both parts start
// switched on.
class Mirror : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    install_guest_tables({{kMO, 4, 0, "mrr_pActvMirrorMO"},
                          {kMP, 4, 0, "mrr_pActvMirrorMP"},
                          {kPV, 16, 0, "vPVbk"},
                          {kPP, 16, 0, "vPPbk"}});
    test::fill_exact_sincos_table();
    // Calls to the game's atanf are answered by the host's std::atan, with the argument taken from
    // f12 and the result left in f0.
    doubles_.stub("atanf", [](Ctx* c, test::RecordedCall&) { c->set_f(0, std::atan(c->f(12))); });
    test_tables::build_table(kTable, {{0, 0}, {1, 0}, {1, 0}});
    mem_write32(kData + bank_table::kModelParts, kTable);
    mem_write32(kData + bank_table::kMirrorTable, kMirrorTable);
    mem_write32(kMirrorTable + mirror_table::kFirst, kMirrors);
    mem_write32(kMirrorTable + mirror_table::kCount, 2);
    // Part 1: turned a quarter about z and moved to (5, 6, 7); w of row 3 is 3.
    const float l2w[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 3}};
    test_tables::put_matrix(part(kTable, 1) + kL2W, l2w);
    for (uint32_t i = 0; i < 2; ++i) {
      const GuestAddr e = kMirrors + mirror_object::kBytes * i;
      mem_write32(e + mirror_object::kPartIndex, 1 + i);
      // The corners lie in the part's own plane y = 0. The fourth is not set, since the plane is
      // worked out from the first three.
      put_vec(e + mirror_object::kCorner1, 0, 0, 0, 1);
      put_vec(e + mirror_object::kCorner2, 1, 0, 0, 1);
      put_vec(e + mirror_object::kCorner3, 1, 0, 1, 1);
    }
    // Markers in the mirror pointer and the matrix show whether a call has cleared or reset them.
    mem_write32(kMO, 0xDEAD);
    mem_write_f32(kMrrReverseMatrix, 9.0f);
  }
  void TearDown() override { install_guest_tables({}); }

  uint32_t enumerate() {
    call_game_args(&ctx, asEnumMirror, kData);
    return ctx.v0();
  }
  void make(float nx, float ny, float nz, float px, float py, float pz) {
    // The w of 4 is there so that a build that clears it can be told from one that returns early.
    put_vec(kNormal, nx, ny, nz, 4.0f);
    put_vec(kPoint, px, py, pz, 1.0f);
    call_game_args(&ctx, asMakeMirrorMatrixByPlane, kNormal, kPoint);
  }
  float r(int row, int col) { return mem_read_f32(kMrrReverseMatrix + fmatrix_element(row, col)); }
  // p (w = 1) times the reflection matrix.
  void apply(const float (&p)[3], float (&out)[3]) {
    // Row vector times matrix, as in the game's transforms; row 3 adds the translation because w
    // is 1.
    for (int c = 0; c < 3; ++c) out[c] = p[0] * r(0, c) + p[1] * r(1, c) + p[2] * r(2, c) + r(3, c);
  }
  void switch_off(uint32_t n) { mem_write32(part(kTable, n) + kFlags, kOffBit | 0x100); }

  test::GameDoubles doubles_;
};

// With no mirror table the routine returns before it resets anything, so both markers survive.
TEST_F(Mirror, BankWithoutMirrorsChangesNothing) {
  mem_write32(kData + bank_table::kMirrorTable, 0);
  EXPECT_EQ(enumerate(), 0u);
  EXPECT_EQ(mem_read32(kMO), 0xDEADu);
  EXPECT_EQ(r(0, 0), 9.0f);
}

TEST_F(Mirror, FirstSwitchedOnMirrorGivesItsWorldPlane) {
  // Part 1 is off, so the search passes over record 0 and selects record 1 with part 2.
  switch_off(1);
  ASSERT_EQ(enumerate(), 1u);
  EXPECT_EQ(mem_read32(kMO), kMirrors + mirror_object::kBytes);
  EXPECT_EQ(mem_read32(kMP), part(kTable, 2));
  EXPECT_EQ(r(0, 0), 1.0f);  // the reflection is reset
  // With both parts on, the record that comes first in the table wins.
  mem_write32(part(kTable, 1) + kFlags, 0);
  ASSERT_EQ(enumerate(), 1u);
  EXPECT_EQ(mem_read32(kMO), kMirrors);
  // Corners (5, 6, 7), (5, 7, 7), (5, 7, 8): the normal is +x, w that of corner 1.
  const float pv[4] = {1, 0, 0, 3}, pp[4] = {5, 7, 8, 3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(mem_read_f32(kPV + 4 * i), pv[i]) << i;
    EXPECT_EQ(mem_read_f32(kPP + 4 * i), pp[i]) << i;
  }
  // The plane is kept from the last successful search, and this call copies it to the two
  // addresses given.
  call_game_args(&ctx, asMirrorPlaneCalc, kNormal, kPoint);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(mem_read_f32(kNormal + 4 * i), pv[i]);
    EXPECT_EQ(mem_read_f32(kPoint + 4 * i), pp[i]);
  }
}

// Unlike a bank with no mirror table, these cases have cleared the pointers and reset the matrix
// to the identity by the time the search fails.
TEST_F(Mirror, NoUsableMirrorGivesZeroAndClearsThePointers) {
  struct Case {
    const char* what;
    int32_t count;
    bool off;
    int32_t part_index;
  } cases[] = {{"all switched off", 2, true, 1}, {"count 0", 0, false, 1}, {"negative count", -3, false, 1},
               {"parts past the table", 2, false, 40}};
  for (const Case& c : cases) {
    SetUp();
    mem_write32(kMirrorTable + mirror_table::kCount, static_cast<uint32_t>(c.count));
    if (c.off) {
      switch_off(1);
      switch_off(2);
    }
    // Both records get the index, so neither can be selected. Index 40 is past the table's three
    // parts.
    mem_write32(kMirrors + mirror_object::kPartIndex, static_cast<uint32_t>(c.part_index));
    mem_write32(kMirrors + mirror_object::kBytes + mirror_object::kPartIndex, static_cast<uint32_t>(c.part_index));
    mem_write32(kMP, 0xBEEF);
    EXPECT_EQ(enumerate(), 0u) << c.what;
    EXPECT_EQ(mem_read32(kMO), 0u) << c.what;
    EXPECT_EQ(mem_read32(kMP), 0u) << c.what;
    EXPECT_EQ(r(0, 0), 1.0f) << c.what;
  }
}

// The mirror count is a signed word: a table of more than 65,536 mirrors is searched to its last
// record, and a count past the game's memory ends where the records leave it.
TEST_F(Mirror, ALongMirrorTableIsSearchedToItsLastRecord) {
  // The 65537 records of 80 bytes take 5,242,960 bytes and end at 0x00900050, below the other test
  // data.
  constexpr GuestAddr kMany = 0x00400000;
  constexpr uint32_t kCount = 65537;
  // All records but the last name part 1, so the search must pass over 65536 of them. A count cut
  // to 16 bits would be 1 and find nothing.
  switch_off(1);
  for (uint32_t i = 0; i < kCount; ++i)
    mem_write32(kMany + mirror_object::kBytes * i + mirror_object::kPartIndex, i + 1 < kCount ? 1 : 2);
  mem_write32(kMirrorTable + mirror_table::kFirst, kMany);
  mem_write32(kMirrorTable + mirror_table::kCount, kCount);
  ASSERT_EQ(enumerate(), 1u);
  EXPECT_EQ(mem_read32(kMO), kMany + mirror_object::kBytes * (kCount - 1));
  EXPECT_EQ(mem_read32(kMP), part(kTable, 2));

  // Four records fill memory exactly to its end, so the huge count below has to be cut to 4.
  constexpr GuestAddr kLast = kGuestRamBytes - 4 * mirror_object::kBytes;
  for (uint32_t i = 0; i < 4; ++i) mem_write32(kLast + mirror_object::kBytes * i + mirror_object::kPartIndex, 1);
  mem_write32(kMirrorTable + mirror_table::kFirst, kLast);
  mem_write32(kMirrorTable + mirror_table::kCount, 0x7FFFFFFF);
  EXPECT_EQ(enumerate(), 0u);  // the four records in memory name a switched-off part
}

// The plane is y = 4. The distance along the normal is 4, so row 3 gets 2 * 4 = 8, and a point at
// y = 4 stays in place: -4 + 8 = 4.
TEST_F(Mirror, NormalAlongYGivesTheExactYReflection) {
  make(0, 1, 0, 3, 4, 5);
  const float expected[4][4] = {{1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 8, 0, 1}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(r(i, j), expected[i][j]) << i << " " << j;
  // The build writes a zero w back into the caller's normal, which held 4.
  EXPECT_EQ(mem_read32(kNormal + 12), 0u);
}

TEST_F(Mirror, NormalAlongXMirrorsInThePlaneAndIgnoresItsLength) {
  make(1, 0, 0, 5, 0, 0);
  float image[3];
  apply({7, 1, 2}, image);
  // The plane is x = 5, so 7 goes to 2 * 5 - 7 = 3. The tolerance covers the rotation through
  // truncated binary angles.
  EXPECT_NEAR(image[0], 3.0f, 1e-3);
  EXPECT_NEAR(image[1], 1.0f, 1e-3);
  EXPECT_NEAR(image[2], 2.0f, 1e-3);
  EXPECT_EQ(r(3, 0), 10.0f);
  float unit[16];
  for (int i = 0; i < 16; ++i) unit[i] = mem_read_f32(kMrrReverseMatrix + 4 * i);
  // With length 2 the distance is 10 / 4 = 2.5; doubled and multiplied by the normal's 2 it gives
  // 10 again, so row 3 does not change.
  make(2, 0, 0, 5, 0, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(mem_read_f32(kMrrReverseMatrix + 4 * i), unit[i]) << i;
}

TEST_F(Mirror, ZeroNormalLeavesMatrixAndNormal) {
  call_game(&ctx, asInitMirrorMatrix);
  // Negative zero compares equal to zero, so this still counts as a zero normal. The return comes
  // before w is cleared, which is why the 4 survives.
  put_vec(kNormal, 0.0f, -0.0f, 0.0f, 4.0f);
  put_vec(kPoint, 1, 2, 3, 1);
  call_game_args(&ctx, asMakeMirrorMatrixByPlane, kNormal, kPoint);
  EXPECT_EQ(mem_read_f32(kNormal + 12), 4.0f);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(r(i, j), i == j ? 1.0f : 0.0f);
}

// Out and normal addresses that are no record of the game (0 or a small garbage word): the
// plane copy writes nothing there and the build leaves the reflection as it is.
TEST_F(Mirror, PlaneAddressesThatAreNoRecordAreNotWritten) {
  call_game(&ctx, asInitMirrorMatrix);
  for (const uint32_t bad : {0u, 0x24u}) {
    // Low memory is filled with the bits of 1.0f, so a normal read from there would not be zero.
    // The build therefore has to stop at the address check, not at the zero test.
    for (uint32_t a = 0; a < 0x100; a += 4) mem_write32(a, 0x3F800000u);
    call_game_args(&ctx, asMirrorPlaneCalc, bad, bad + 0x40);
    call_game_args(&ctx, asMakeMirrorMatrixByPlane, bad, kPoint);
    for (uint32_t a = 0; a < 0x100; a += 4) ASSERT_EQ(mem_read32(a), 0x3F800000u) << std::hex << bad << " " << a;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_EQ(r(i, j), i == j ? 1.0f : 0.0f);
  }
}

TEST_F(Mirror, RandomNormalsReflectWithinTheAngleQuantisation) {
  // The fixed seed makes the normals repeat from run to run with the same standard library.
  std::mt19937 rng(52);
  std::normal_distribution<float> g;
  for (int k = 0; k < 50; ++k) {
    float n[3] = {g(rng), g(rng), g(rng)};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // The formula checked below, identity minus twice the product of the components, holds for a
    // unit normal.
    for (float& c : n) c /= len;
    // The point is the origin, so the plane passes through it and the translation is zero.
    make(n[0], n[1], n[2], 0, 0, 0);
    for (int i = 0; i < 3; ++i) {
      // For a normal of (0, 0.6, 0.8), element (1, 1) is 1 - 0.72 = 0.28 and element (1, 2) is
      // -0.96. One binary angle step is 2 pi / 65536, about 0.0001 radian, and two truncated
      // angles go into each matrix.
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(r(i, j), (i == j ? 1.0f : 0.0f) - 2 * n[i] * n[j], 2e-3) << k;
      EXPECT_EQ(r(i, 3), 0.0f);
    }
    EXPECT_EQ(r(3, 3), 1.0f);
  }
}

}  // namespace
}  // namespace gm3::game
