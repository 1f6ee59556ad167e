/*
 * Places a small two-part model with asJointParts_byMatrix and asJointParts and checks the local
 * matrix written to its root. The matrix tree calls are stubbed out, so the joint part keeps the
 * world matrix and point that the test gave it. The rotation function is wrapped: its axis and
 * angle are logged, then the real one runs, so tests can check both the path taken and the
 * resulting pose. A placement writes the turned world matrix back to the part, so later placements
 * in a test reset it first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kTable = 0x01970000, kHostTable = 0x01980000, kData = 0x01960000;
constexpr GuestAddr kTarget = 0x01961000, kPoint = 0x01961040;
// The addresses from which joints.cpp loads its start values for R, S and T.
constexpr GuestAddr kConstR = 0x019380E0, kConstS = 0x01938120, kConstT = 0x01938160;
constexpr GuestAddr kMatUnit = 0x01939E40;
constexpr uint64_t kKey = 0x4A4F494E54000001ull;
constexpr int32_t kBank = 10, kHost = 11;

// Writes just the rows given, 16 bytes apart. Two rows are enough for a target matrix, because the
// placement reads only its x and y axes.
void put_rows(GuestAddr a, std::initializer_list<std::initializer_list<float>> rows) {
  uint32_t r = 0;
  for (const auto& row : rows) {
    uint32_t c = 0;
    for (float v : row) mem_write_f32(a + 16 * r + 4 * c++, v);
    ++r;
  }
}
void identity(GuestAddr a) { put_rows(a, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}); }
std::vector<float> floats(GuestAddr a, int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(mem_read_f32(a + 4 * i));
  return v;
}
GuestAddr part(GuestAddr table, uint32_t n) { return model_parts::record(table, n); }

// One logged rotation. Angles count 0x10000 to the full turn, so 0x4000 is a quarter; the axis is
// kept as bits for an exact comparison.
struct Rotation {
  std::vector<uint32_t> axis;  // bit patterns of x, y, z
  uint32_t angle;
};

class Joints : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fill_exact_sincos_table();
    test::fill_exact_acos_table();
    identity(kMatUnit);
    // If an axis already matches, no rotation is made and R or S enters the result with its start
    // value, so these must be identities for an aligned target to leave the model unturned.
    for (GuestAddr c : {kConstR, kConstS, kConstT}) identity(c);
    pModelPartsHeader.set(kBank, kTable);
    All_table_TBL.set(kBank, kData);
    mem_write32(kData + bank_table::kObjectList0, 0x01962000);
    pModelPartsHeader.set(kHost, kHostTable);
    mem_write16(part(kTable, 2) + model_part::kLevel, 0xFFFF);
    mem_write16(kTable + model_parts::kPartCount, 2);
    mem_write16(kHostTable + model_parts::kPartCount, 1);
    mem_write64(part(kTable, 1) + model_part::kNameKey, kKey);
    identity(part(kTable, 1) + model_part::kWorldMatrix);
    put_rows(part(kTable, 1) + model_part::kWorldPos, {{0, 50, 0, 1}});
    mem_write16(part(kHostTable, 1) + model_part::kLevel, 0xFFFF);
    mem_write64(part(kHostTable, 0) + model_part::kNameKey, kKey);
    for (const char* n : {"InitMatrixTree", "LinkMatrixTree", "BuildMatrixTree"}) doubles_.stub(n, 0);
    test::stub_ga_sin_cos(doubles_);
    doubles_.stub("asMakeRotMatrixByQuartanion", [this](Ctx* c, test::RecordedCall&) {
      rotations_.push_back({{mem_read32(c->a1()), mem_read32(c->a1() + 4), mem_read32(c->a1() + 8)}, c->a2()});
      // The logged call still has to do its work, since the trial of the twist multiplies with the
      // matrix made here.
      game::asMakeRotMatrixByQuartanion(c);
    });
  }
  uint32_t joint(std::initializer_list<std::initializer_list<float>> target, float px = 100, float py = 0) {
    put_rows(kTarget, target);
    put_rows(kPoint, {{px, py, 0, 1}});
    rotations_.clear();
    ctx.set_a0(kTarget);
    ctx.set_a1(kPoint);
    ctx.set_a2(kBank);
    ctx.set_r64(kA3, kKey);
    call_game(&ctx, game::asJointParts_byMatrix);
    // The placement opens a guest stack frame. This checks that the stack pointer is back on the
    // early returns as well as after a full placement.
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  std::vector<float> root() const { return floats(part(kTable, 0) + model_part::kLocalMatrix, 16); }
  std::vector<std::string> rest_calls() const {
    std::vector<std::string> n;
    for (const auto& c : doubles_.calls())
      if (c.name == "InitMatrixTree" || c.name == "LinkMatrixTree" || c.name == "BuildMatrixTree") n.push_back(c.name);
    return n;
  }
  test::GameDoubles doubles_;
  std::vector<Rotation> rotations_;
};

TEST_F(Joints, AlignedTargetOnlyMovesTheRoot) {
  EXPECT_EQ(joint({{1, 0, 0, 0}, {0, 1, 0, 0}}), 0u);
  EXPECT_TRUE(rotations_.empty());
  // With no rotation the joint point stays at (0, 50, 0), and the root's last row is the target
  // minus that point: (100 - 0, 0 - 50, 0).
  EXPECT_EQ(root(), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, -50, 0, 1}));
  EXPECT_EQ(rest_calls(), (std::vector<std::string>{"InitMatrixTree", "LinkMatrixTree", "BuildMatrixTree"}));
  const auto link = doubles_.calls_of("LinkMatrixTree")[0], build = doubles_.calls_of("BuildMatrixTree")[0];
  EXPECT_EQ(doubles_.calls_of("InitMatrixTree")[0].a[0], kTable);
  EXPECT_EQ((std::vector<uint32_t>{link.a[0], link.a[1]}), (std::vector<uint32_t>{0x01962000, kTable}));
  EXPECT_EQ((std::vector<uint32_t>{build.a[0], build.a[1], build.a[2]}), (std::vector<uint32_t>{kBank, 1, 0}));

  // Constant matrices that are not identities enter the root unchanged (S stays the identity):
  // W x R has R's y axis, which the target's y axis matches.
  put_rows(kConstR, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {7, 8, 9, 1}});
  identity(part(kTable, 1) + model_part::kWorldMatrix);
  EXPECT_EQ(joint({{1, 0, 0, 0}, {-1, 0, 0, 0}}), 0u);
  EXPECT_TRUE(rotations_.empty());
  const auto r = root();
  // The fourth row is left out of the comparison: the 7, 8, 9 put into R are overwritten by the
  // computed translation.
  EXPECT_EQ(std::vector<float>(r.begin(), r.begin() + 12), (std::vector<float>{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0}));
}

TEST_F(Joints, RotationPathsAndTheTrialOfTheTwist) {
  const uint32_t one = float_bits(1.0f), zero = 0;
  // x axis opposite: a half turn about W's z axis first.
  EXPECT_EQ(joint({{-1, 0, 0, 0}, {0, -1, 0, 0}}), 0u);
  ASSERT_FALSE(rotations_.empty());
  // The x axes give a dot product of -1, where a cross product would be zero and give no axis, so
  // the half turn is made about W's z axis.
  EXPECT_EQ(rotations_[0].axis, (std::vector<uint32_t>{zero, zero, one}));
  EXPECT_EQ(rotations_[0].angle, 0x8000u);

  // y at right angles, then a general twist, each for both senses: one sense passes the
  // trial with the first angle, the other needs the second; either way the y axes end aligned.
  struct Case {
    float y, z;
    std::set<std::vector<uint32_t>> sequences;
  };
  // A sixth of 0x10000 is 10922.67, cut to 10922, which is 0x2AAA.
  const uint32_t a60 = 0x2AAA;  // ahAcos(0.5): a sixth of a turn
  // In the first case the y axes have a dot product of 0, so a quarter turn is tried and then
  // three quarters. In the second the dot product is 0.5, so minus a60 is tried and then a60. The
  // second try is made when the trial's dot product is 0.999 or less.
  const Case cases[] = {
      {0, 1, {{0x4000}, {0x4000, 0xC000}}},
      {0.5f, 0.8660254f, {{0u - a60}, {0u - a60, a60}}},
  };
  for (const Case& c : cases) {
    std::set<std::vector<uint32_t>> seen;
    for (float sign : {1.0f, -1.0f}) {
      // The half turn above was written back to W; without this the next placement would start
      // from the turned axes.
      identity(part(kTable, 1) + model_part::kWorldMatrix);
      EXPECT_EQ(joint({{1, 0, 0, 0}, {0, c.y, sign * c.z, 0}}), 0u);
      std::vector<uint32_t> angles;
      for (const Rotation& r : rotations_) {
        angles.push_back(r.angle);
        EXPECT_EQ(r.axis, (std::vector<uint32_t>{one, zero, zero}));  // W's x axis
      }
      if (!angles.empty() && angles[0] != 0x4000u && angles[0] != 0u - a60) ADD_FAILURE() << std::hex << angles[0];
      seen.insert(angles);
      const auto r = root();
      EXPECT_NEAR(r[5], c.y, 2e-3) << sign;
      EXPECT_NEAR(r[6], sign * c.z, 2e-3) << sign;
    }
    // One sign of z must pass at the first try and the other need the second. Comparing sets
    // requires both sequences without fixing which sign gives which.
    EXPECT_EQ(seen, c.sequences);
  }
}

TEST_F(Joints, MissingPartsAndHosts) {
  mem_write64(part(kTable, 1) + model_part::kNameKey, 0);
  // The lookup fails before the matrix tree is touched, so the model's matrices are left as they
  // were.
  EXPECT_EQ(joint({{1, 0, 0, 0}, {0, 1, 0, 0}}), 2u);
  EXPECT_TRUE(rest_calls().empty());
  pModelPartsHeader.set(kBank, 0);
  EXPECT_EQ(joint({{1, 0, 0, 0}, {0, 1, 0, 0}}), 2u);
  EXPECT_TRUE(doubles_.calls_of("asFindModelParts").empty());

  pModelPartsHeader.set(kBank, kTable);
  mem_write64(part(kTable, 1) + model_part::kNameKey, kKey);
  identity(part(kHostTable, 0) + model_part::kWorldMatrix);
  put_rows(part(kHostTable, 0) + model_part::kWorldPos, {{5, 6, 7, 1}});
  call_game_args(&ctx, game::asJointParts, kHost, kBank, 0);
  EXPECT_EQ(ctx.v0(), 1u);  // no part of key 0 in the host
  ctx.set_r64(kA2, kKey);
  ctx.set_a0(kHost);
  ctx.set_a1(kBank);
  call_game(&ctx, game::asJointParts);
  EXPECT_EQ(ctx.v0(), 0u);
  const auto r = root();
  // The host part's point (5, 6, 7) is the target, and the joint point (0, 50, 0) is taken from
  // it: 6 - 50 = -44.
  EXPECT_EQ(std::vector<float>(r.begin() + 12, r.end()), (std::vector<float>{5, -44, 7, 1}));
}

}  // namespace
}  // namespace gm3::game
