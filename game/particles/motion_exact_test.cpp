// The goal, twist and leaf motion kinds against exact values: every stored float bit for bit.
// The values were worked out apart from this program, step by step in the order the kinds
// compute (each product, sum, quotient and root rounded to single precision on its own), from
// the inputs below and the turn matrices and angles the library gives; a change in the order
// of the arithmetic shows. The twist and leaf turns are pinned in both senses.
#include <cmath>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/particles/motion.h"
#include "game/particles/particle_fixture.h"
#include "tests/support/angle_tables.h"

namespace gm3::game {
namespace {

using Bits = std::array<uint32_t, 4>;
namespace sp = ss_particle;
namespace tp = ti_particle_field;

class MotionExactTest : public test::ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    test::fill_exact_sincos_table();
    test::fill_exact_acos_table();
    put_unit(kMatUnit);
    put_vec(kVecOne, {1, 1, 1, 1});
    for (uint32_t i = 0; i < kWindSlots; ++i) WindList.set(i, 0);
  }
  static Bits bits(GuestAddr a) { return {mem_read32(a), mem_read32(a + 4), mem_read32(a + 8), mem_read32(a + 12)}; }
};

// ---- To goal ----------------------------------------------------------------------------------
// p (0.25, 0.5, -0.75), v (0.3, -0.2, 0.1), goal (3.7, -3.4, 3.7), pull 2.5, 37 ticks. With
// these inputs the order shows: o / |o| in place of o x (1 / |o|) gives other bits in five of
// the six stored fields, and |o| (0x40DB2EB7) in place of 1 / (1 / |o|) moves the stop distance.
constexpr Bits kGoalPosition = {0x3E9CC03F, 0x3EE848D8, 0xBF368494, 0x3F800000};
constexpr Bits kGoalVelocity = {0x3F1C50DC, 0xBF0D1666, 0x3F0029F7, 0x40E00000};
constexpr uint32_t kGoalDistance = 0x40DB2EB6;  // 1 / (1 / |goal - p|)

TEST_F(MotionExactTest, ToGoalStepsOfBothRecordsGiveTheExactValues) {
  const GuestAddr emitter = alloc(96), draw = alloc(kGaObjectBytes), p = alloc(sp::kBytes), goal = alloc(16);
  struct Case {
    const char* what;
    GuestFn kind;
    float stop;
    bool holds;
  };
  const Case cases[] = {
      {"to goal", tiParticleSetPositionToGoal, 0.0f, false},
      {"to goal and stop, short of the stop distance", tiParticleSetPositionToGoal_Stop,
       std::nextafter(bits_float(kGoalDistance), 0.0f), false},
      {"to goal and stop, at the stop distance", tiParticleSetPositionToGoal_Stop, bits_float(kGoalDistance), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_vec(goal, {3.7f, -3.4f, 3.7f, 1});
    mem_write32(emitter + ss_emitter_field::kGoalPosition, goal);
    put_vec(emitter + ss_emitter_field::kAcceleration, {2.5f, c.stop, 0, 0});
    put_vec(p + sp::kPosition, {0.25f, 0.5f, -0.75f, 1});
    put_vec(p + sp::kVelocity, {0.3f, -0.2f, 0.1f, 7});
    mem_write32(p + sp::kLastTicks, 500);
    call_game_args(&ctx, c.kind, emitter, draw, p, 537);
    if (c.holds) {
      EXPECT_EQ(vec(p + sp::kPosition), (std::array<float, 4>{0.25f, 0.5f, -0.75f, 1}));
      continue;
    }
    EXPECT_EQ(bits(p + sp::kPosition), kGoalPosition);
    EXPECT_EQ(bits(p + sp::kVelocity), kGoalVelocity);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mem_read32(draw + 16 + 4 * k), kGoalPosition[k]);
  }

  // The ti twins: the particle's own acceleration, the position in row 3 of its matrix.
  const GuestAddr tip = alloc(tp::kBytes), block = alloc(192);
  mem_write32(tip + tp::kMatrixBlock, block);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("ti ") + c.what);
    put_unit(block, {0.25f, 0.5f, -0.75f});
    put_vec(tip + tp::kVelocity, {0.3f, -0.2f, 0.1f, 7});
    put_vec(tip + tp::kAcceleration, {2.5f, c.stop, 0, 0});
    call_game_args(&ctx, c.kind == tiParticleSetPositionToGoal ? tiCalc_TransToGoal : tiCalc_TransToGoal_Stop, 37, tip,
                   goal);
    if (c.holds) {
      EXPECT_EQ(vec(block + 48), (std::array<float, 4>{0.25f, 0.5f, -0.75f, 1}));
      continue;
    }
    EXPECT_EQ(bits(block + 48), kGoalPosition);
    EXPECT_EQ(bits(tip + tp::kVelocity), kGoalVelocity);
  }
}

// ---- Twist --------------------------------------------------------------------------------
// Emitter (or particle) acceleration (0.1, -0.3, 0.05), velocity (0.4, 0.1, 1.2), position
// (1.5, -2.25, 0.75, 1), birth position (1, -2, 0.5), twist radius 11, 23 ticks; the turn by
// +5000 and by -5000 (60536) about the new velocity. The turn's matrix is the one
// asMakeRotMatrixByQuartanion makes: a positive angle turns x towards -y about an axis near +z.
using Matrix = std::array<Bits, 4>;
constexpr Bits kTwistVelocity = {0x3ED4A692, 0x3D5D2F1A, 0x3F9A94D3, 0x00000000};
constexpr Matrix kTurnPlus = {{{0x3F663112, 0xBEDE50D4, 0x3D5D89FB, 0},
                               {0x3EDFE66C, 0x3F63325E, 0xBE14DA5F, 0},
                               {0x3C77AF34, 0x3E1E110D, 0x3F7CE6EE, 0},
                               {0, 0, 0, 0x3F800000}}};
constexpr Matrix kTurnMinus = {{{0x3F663112, 0x3EDFE66C, 0x3C77AF34, 0},
                                {0xBEDE50D4, 0x3F63325E, 0x3E1E110D, 0},
                                {0x3D5D89FB, 0xBE14DA5F, 0x3F7CE6EE, 0},
                                {0, 0, 0, 0x3F800000}}};
struct TwistCase {
  uint16_t angle;
  Matrix turn;
  Bits position;  // ss: the SsParticle's position; ti: row 3 of localToWorld
  Matrix local;   // ti: localToWorld after the step, from rows (0.6, 0.8, 0), (-0.8, 0.6, 0), (0, 0, 1)
};
constexpr TwistCase kTwistCases[] = {
    {5000, kTurnPlus, {0xC00BFE26, 0xC0BE7C67, 0x40125E6C, 0x3F800000},
     {{{0x3F63ACD0, 0x3EE62017, 0xBDABB400, 0}, {0xBEE9F776, 0x3F613E8E, 0xBE059E9F, 0},
       {0x3C77AF34, 0x3E1E110D, 0x3F7CE6EE, 0}, {0xC00BFE26, 0xC0BE7C67, 0x40125E6C, 0x3F800000}}}},
    {60536, kTurnMinus, {0x404BF08D, 0x403889F2, 0x3D332760, 0x3F800000},
     {{{0x3E44C142, 0x3F78ED6C, 0x3E07BDD0, 0}, {0xBF7AD91C, 0x3E3B0836, 0x3DA4E958, 0},
       {0x3D5D89FB, 0xBE14DA5F, 0x3F7CE6EE, 0}, {0x404BF08D, 0x403889F2, 0x3D332760, 0x3F800000}}}},
};

TEST_F(MotionExactTest, TwistStepsTurnBothWaysToTheExactValues) {
  std::vector<Matrix> turns;
  doubles.stub("asMakeRotMatrixByQuartanion", [&turns](Ctx* c, test::RecordedCall&) {
    const GuestAddr out = c->a0();
    asMakeRotMatrixByQuartanion(c);
    turns.push_back({bits(out), bits(out + 16), bits(out + 32), bits(out + 48)});
  });
  for (const TwistCase& c : kTwistCases) {
    SCOPED_TRACE(c.angle);
    turns.clear();
    const GuestAddr e = alloc(96), g = alloc(kGaObjectBytes), p = alloc(sp::kBytes);
    put_vec(e + ss_emitter_field::kAcceleration, {0.1f, -0.3f, 0.05f, 0});
    mem_write16(e + ss_emitter_field::kTwistAngle, c.angle);
    mem_write16(e + ss_emitter_field::kTwistRadius, 11);
    put_vec(p + sp::kVelocity, {0.4f, 0.1f, 1.2f, 0});
    put_vec(p + sp::kPosition, {1.5f, -2.25f, 0.75f, 1});
    put_vec(p + sp::kStartPosition, {1.0f, -2.0f, 0.5f, 1});
    mem_write32(p + sp::kLastTicks, 100);
    call_game_args(&ctx, tiParticleSetPosition_Twist, e, g, p, 123);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0], c.turn);
    EXPECT_EQ(bits(p + sp::kVelocity), kTwistVelocity);
    EXPECT_EQ(bits(p + sp::kPosition), c.position);
    EXPECT_EQ(bits(g + 16), c.position);  // all four fields

    turns.clear();
    const GuestAddr te = alloc(144), tip = alloc(tp::kBytes), block = alloc(192);
    mem_write16(te + ti_emitter_field::kTwistAngle, c.angle);
    mem_write16(te + ti_emitter_field::kTwistRadius, 11);
    mem_write32(tip + tp::kMatrixBlock, block);
    put_matrix(block, {{0.6f, 0.8f, 0, 0}, {-0.8f, 0.6f, 0, 0}, {0, 0, 1, 0}, {1.5f, -2.25f, 0.75f, 1}});
    put_vec(tip + tp::kVelocity, {0.4f, 0.1f, 1.2f, 0});
    put_vec(tip + tp::kAcceleration, {0.1f, -0.3f, 0.05f, 0});
    put_vec(tip + tp::kPosition, {1.0f, -2.0f, 0.5f, 1});
    put_vec(te + 0, {9, 9, 9, 9});  // a ti twist reads no acceleration of its emitter
    call_game_args(&ctx, tiCalc_Twist, 23, tip, te);
    ASSERT_EQ(turns.size(), 1u);
    EXPECT_EQ(turns[0], c.turn);
    EXPECT_EQ(bits(tip + tp::kVelocity), kTwistVelocity);
    for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(bits(block + 16 * r), c.local[r]) << "row " << r;
  }
}

// ---- Leaf ---------------------------------------------------------------------------------
// Matrix rows (0.6, 0.8, 0), (-0.8, 0.6, 0), (0, 0, 1), position (5, 6, 7); vertex 1 of three,
// (0.2, 0.9, -0.3), drawn; acceleration (0, -2, 0); 40 ticks. Two flights that turn opposite
// ways: velocity (0.5, -1.5, 0.25) with drag 3, and (-0.5, -1.5, 0.25) with drag -3.
struct LeafCase {
  std::array<float, 4> velocity;
  int32_t drag;
  uint32_t angle;             // from the change of direction, not clamped here
  std::array<Bits, 3> axes;   // e, d1, a (x, y, z; w not compared)
  Bits velocity_after;
  Matrix matrix;
};
const LeafCase kLeafCases[] = {
    {{0.5f, -1.5f, 0.25f, 3}, 3, 1656,
     {{{0xBE6E284A, 0xB2000000, 0x3EEE2848, 0}, {0x3E341FA7, 0xBF7B0023, 0x3DB41FA6, 0},
       {0xBF199999, 0x3F333334, 0xBE99999A, 0}}},
     {0x3EA872B1, 0xBFEABB0D, 0x3E2872B0, 0x40400000},
     {{{0x3F2E2289, 0x3F3AB615, 0x3D9614D3, 0}, {0xBF3B5FA0, 0x3F2B9D1D, 0x3DF9EA35, 0},
       {0x3D2353D0, 0xBE0BEC17, 0x3F7D64B0, 0}, {0x40A1C4BF, 0x40B8E348, 0x40E0E25F, 0x3F800000}}}},
    {{-0.5f, -1.5f, 0.25f, 3}, -3, 1432,
     {{{0xBE49E3CF, 0x3E0B3C02, 0x3F362A3D, 0}, {0xBE3A1C28, 0xBF795386, 0x3E0B009A, 0},
       {0xBF199999, 0x3F333334, 0xBE99999A, 0}}},
     {0xBECD4FDF, 0xC009867C, 0x3E995811, 0x40400000},
     {{{0x3F2DB20B, 0x3F3A6C9E, 0x3DC5E394, 0}, {0xBF3C0943, 0x3F2BA6A0, 0x3DD5D21E, 0},
       {0x3C382C90, 0xBE1136FE, 0x3F7D657D, 0}, {0x409E13EF, 0x40B83740, 0x40E12C1A, 0x3F800000}}}},
};

TEST_F(MotionExactTest, LeafStepsFallAndTurnToTheExactValues) {
  struct Turn {
    uint32_t angle;
    Bits axis;
  };
  std::vector<Turn> turns;
  doubles.stub("asMakeRotMatrixByQuartanion", [&turns](Ctx* c, test::RecordedCall&) {
    Bits axis = bits(c->a1());
    axis[3] = 0;
    turns.push_back({c->a2(), axis});
    asMakeRotMatrixByQuartanion(c);
  });
  for (const LeafCase& c : kLeafCases) {
    SCOPED_TRACE(c.drag);
    turns.clear();
    const GuestAddr p = alloc(tp::kBytes), block = alloc(192), g = alloc(kGaObjectBytes), table = alloc(16 + 16 * 3);
    mem_write32(p + tp::kMatrixBlock, block);
    mem_write32(p + tp::kDrawObject, g);
    mem_write32(g + ga_object::kVertexCount, 3);
    mem_write32(g + ga_object::kNormals, table);
    put_vec(table + 16, {1, 0, 0, 0});
    put_vec(table + 32, {0.2f, 0.9f, -0.3f, 0});
    put_vec(table + 48, {9, 9, 9, 0});
    put_matrix(block, {{0.6f, 0.8f, 0, 0}, {-0.8f, 0.6f, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}});
    put_vec(p + tp::kVelocity, c.velocity);
    put_vec(p + tp::kAcceleration, {0, -2, 0, 0});
    rand_answers({1});
    call_game_args(&ctx, tiCalc_Leaf, 40, p, c.drag);
    ASSERT_EQ(turns.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(turns[k].angle, c.angle) << k;
      EXPECT_EQ(turns[k].axis, c.axes[k]) << k;
    }
    EXPECT_EQ(bits(p + tp::kVelocity), c.velocity_after);
    for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(bits(block + 16 * r), c.matrix[r]) << "row " << r;
  }
}

}  // namespace
}  // namespace gm3::game
