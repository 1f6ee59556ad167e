/*
 * Checks the twist and leaf motions, the view-space matrices and the refraction call on records
 * built in guest memory. Some tests compare resulting positions and matrices; others stub library
 * functions to record the order and arguments of calls, mostly running the real function as well.
 * TwistTest fills the sine table and the guest constants that the motions read, and LeafTest adds
 * the arc cosine table, a two-vertex model and a log of turn angles. Angles are in units of which
 * 16384 make a quarter turn. Tables, constants and stubs must be in place before a motion is
 * called.
 */
#include <cmath>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/particles/motion.h"
#include "game/particles/particle_fixture.h"
#include "tests/support/angle_tables.h"

namespace gm3::game {
namespace {

using Vec4 = std::array<float, 4>;
namespace sp = ss_particle;
namespace tp = ti_particle_field;

// Records a call of `name` and runs the real function.
void pass_through(test::GameDoubles& doubles, const char* name, GuestFn fn) {
  doubles.stub(name, [fn](Ctx* c, test::RecordedCall& call) {
    // The register's bits are kept before the real function runs, since that function may
    // overwrite f12.
    call.extra.push_back(c->fpr[12]);
    fn(c);
  });
}

class TwistTest : public test::ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    test::fill_exact_sincos_table();
    put_unit(kMatUnit);
    // The ti twist reads its constant (1, 1, 1) from guest memory, whereas the ss twist has it in
    // code.
    put_vec(kVecOne, {1, 1, 1, 1});
  }
};

TEST_F(TwistTest, SsTwistTurnsAboutALineBesideTheBirthPosition) {
  struct Case {
    // The expected z is the flight alone, because the turn axis is parallel to z. The last case
    // passes no time and still turns: the angle applies to each call, not to the elapsed ticks.
    Vec4 velocity;
    uint16_t angle;
    int32_t ticks;
    float z;
    bool turned;
  };
  // v' = (0, 0, 1): u = (1, -1, 0) / sqrt 2, the axis through q = -10u parallel to z.
  for (const Case& c : {Case{{0, 0, 1, 0}, 16384, 300, 1.0f, true}, Case{{0, 0, 1, 0}, 0, 300, 1.0f, false},
                        Case{{0, 0, 1, 0}, 16384, 0, 0.0f, true}}) {
    SCOPED_TRACE(testing::Message() << "angle " << c.angle << " ticks " << c.ticks);
    const GuestAddr e = alloc(96), g = alloc(kGaObjectBytes), p = alloc(sp::kBytes);
    mem_write16(e + ss_emitter_field::kTwistAngle, c.angle);
    mem_write16(e + ss_emitter_field::kTwistRadius, 10);
    put_vec(p + sp::kVelocity, c.velocity);
    put_vec(p + sp::kPosition, {0, 0, 0, 1});
    put_vec(p + sp::kStartPosition, {0, 0, 0, 1});
    call_game_args(&ctx, tiParticleSetPosition_Twist, e, g, p, c.ticks);
    const Vec4 pos = vec(p + sp::kPosition);
    // v' + (1, 1, 1) = (1, 1, 2), and its cross product with (0, 0, 1) is (1, -1, 0). The birth
    // position is the origin, so q = -10 x (0.7071, -0.7071, 0).
    const float qx = -7.0710678f, qy = 7.0710678f;
    EXPECT_NEAR(std::hypot(pos[0] - qx, pos[1] - qy), 10.0f, 1e-4f);
    EXPECT_EQ(pos[2], c.z);
    EXPECT_EQ(pos[3], 1.0f);
    if (c.turned) {
      // A quarter turn of (7.07, -7.07) gives (7.07, 7.07) or (-7.07, -7.07), depending on the
      // sense. Both have equal x and y, so these two checks accept either sense.
      EXPECT_NEAR(std::fabs(pos[0] - qx), 7.0710678f, 1e-4f);
      EXPECT_NEAR(pos[0] - qx, pos[1] - qy, 1e-4f);  // a quarter turn of (7.07, -7.07)
    } else {
      // With angle 0 the moves to the pivot and back cancel, leaving the straight flight.
      EXPECT_EQ(pos, (Vec4{0, 0, 1, 1}));
    }
    // The twist copies the whole vector into the draw record after the turn, unlike the straight
    // kinds, which leave the fourth component there alone.
    EXPECT_EQ(vec(g + 16), pos);  // w too
    EXPECT_EQ(mem_read32(p + sp::kLastTicks), static_cast<uint32_t>(c.ticks));
  }
}

TEST_F(TwistTest, ATwistAlongTheConstantTurnsAboutTheBirthPosition) {
  const GuestAddr e = alloc(96), g = alloc(kGaObjectBytes), p = alloc(sp::kBytes);
  mem_write16(e + ss_emitter_field::kTwistAngle, 16384);
  mem_write16(e + ss_emitter_field::kTwistRadius, 10);
  // The velocity is parallel to (1, 1, 1), so the cross product is zero and the radius of 10 has
  // no effect: the pivot is the birth position itself. The particle stands on the axis and stays
  // put but for rounding.
  put_vec(p + sp::kVelocity, {2, 2, 2, 0});
  put_vec(p + sp::kPosition, {3, 4, 5, 1});
  put_vec(p + sp::kStartPosition, {3, 4, 5, 1});
  call_game_args(&ctx, tiParticleSetPosition_Twist, e, g, p, 0);
  const Vec4 pos = vec(p + sp::kPosition);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(pos[k], (Vec4{3, 4, 5, 1})[k], 1e-5f);
}

TEST_F(TwistTest, TiTwistTurnsTheWholeMatrixAboutThePivot) {
  const GuestAddr e = alloc(144), p = alloc(tp::kBytes), block = alloc(192);
  mem_write16(e + ti_emitter_field::kTwistAngle, 4096);
  mem_write16(e + ti_emitter_field::kTwistRadius, 10);
  mem_write32(p + tp::kMatrixBlock, block);
  put_unit(block);
  put_vec(p + tp::kVelocity, {0, 0, 1, 0});
  std::vector<Vec4> pivots;
  pass_through(doubles, "asMakeRotMatrixByQuartanion", asMakeRotMatrixByQuartanion);
  // The pivot lies in the motion's guest stack frame, so it is copied while the call runs. This
  // stub does not form the matrix, so the test checks arguments and not the final transform.
  doubles.stub("tiGetTransRotMatrix", [&](Ctx* c, test::RecordedCall&) { pivots.push_back(vec(c->a1())); });
  pass_through(doubles, "gaMulMatrix", gaMulMatrix);
  call_game_args(&ctx, tiCalc_Twist, 300, p, e);
  EXPECT_EQ(doubles.names(),
            (std::vector<std::string>{"asMakeRotMatrixByQuartanion", "tiGetTransRotMatrix", "gaMulMatrix"}));
  const auto& rot = doubles.calls()[0];
  const auto& pivot = doubles.calls()[1];
  const auto& mul = doubles.calls()[2];
  EXPECT_EQ(rot.a[1], p + tp::kVelocity);
  EXPECT_EQ(rot.a[2], 4096u);
  EXPECT_EQ(pivot.a[0], rot.a[0]);
  EXPECT_EQ(pivot.a[2], rot.a[0]);  // K turned in place
  ASSERT_EQ(pivots.size(), 1u);
  EXPECT_NEAR(pivots[0][0], -7.0710678f, 1e-5f);
  EXPECT_NEAR(pivots[0][1], 7.0710678f, 1e-5f);
  // The block is both the destination and the last operand: the twist is applied after the model's
  // own transform and written back in place.
  EXPECT_EQ((test::Words{mul.a[0], mul.a[1], mul.a[2]}), (test::Words{block, rot.a[0], block}));
  EXPECT_EQ(mem_read32(p + tp::kAgeTicks), 300u);
}

TEST_F(TwistTest, ViewMatricesAndRefraction) {
  const GuestAddr p = alloc(tp::kBytes), block = alloc(192), view = alloc(64), g = alloc(kGaObjectBytes);
  mem_write32(p + tp::kMatrixBlock, block);
  mem_write32(p + tp::kDrawObject, g);
  put_unit(view, {0, 0, 10});
  put_unit(block, {1, 2, 3});
  put_vec(p + tp::kSize, {2, 3, 4, 9});
  call_game_args(&ctx, tiCalc_matL2V, p, view);
  // Rotation-to-view leaves out the model's translation (1, 2, 3) and its size, so with an
  // unturned model it equals the view matrix.
  for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(vec(block + 128 + 16 * r), vec(view + 16 * r));
  EXPECT_EQ(vec(block + 64), (Vec4{2, 0, 0, 0}));
  EXPECT_EQ(vec(block + 80), (Vec4{0, 3, 0, 0}));
  EXPECT_EQ(vec(block + 96), (Vec4{0, 0, 4, 0}));
  // The translation is put in after the scaling, so the size does not stretch it: z = 3 + 10 = 13,
  // not 4 x 3 + 10.
  EXPECT_EQ(vec(block + 112), (Vec4{1, 2, 13, 1}));

  put_matrix(block, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  call_game_args(&ctx, tiCalc_matL2V, p, view);
  // The rotation comes first and the scale second: row 0 points along y and takes the y size 3.
  // The reverse order would give (0, 2, 0) here and (-3, 0, 0) in the next row.
  EXPECT_EQ(vec(block + 64), (Vec4{0, 3, 0, 0}));  // world axes scaled
  EXPECT_EQ(vec(block + 80), (Vec4{-2, 0, 0, 0}));
  EXPECT_EQ(vec(block + 96), (Vec4{0, 0, 4, 0}));

  put_unit(block, {1, 0, 0});
  const GuestAddr eye = alloc(16);
  put_vec(eye, {5, 0, 0, 1});
  mem_write_f32(p + tp::kRefractiveIndex, 1.5f);
  Vec4 local{};
  doubles.stub("SetSTValueForRefraction", [&](Ctx* c, test::RecordedCall& call) {
    local = vec(c->a1());
    call.extra.push_back(c->fpr[12]);
  });
  call_game_args(&ctx, tiCalc_Refraction, p, eye);
  const auto calls = doubles.calls_of("SetSTValueForRefraction");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a[0], g);
  EXPECT_EQ(calls[0].a[2], block + 64);
  EXPECT_EQ(calls[0].extra[0], float_bits(1.5f));
  // The eye is carried through the inverse of the local-to-world matrix: 5 - 1 = 4 in x.
  EXPECT_EQ(local, (Vec4{4, 0, 0, 1}));
}

class LeafTest : public TwistTest {
 protected:
  void SetUp() override {
    TwistTest::SetUp();
    test::fill_exact_acos_table();
    p_ = alloc(tp::kBytes);
    block_ = alloc(192);
    g_ = alloc(kGaObjectBytes);
    table_ = alloc(16 + 16 * 2);
    mem_write32(p_ + tp::kMatrixBlock, block_);
    mem_write32(p_ + tp::kDrawObject, g_);
    mem_write32(g_ + ga_object::kVertexCount, 2);
    mem_write32(g_ + ga_object::kNormals, table_);
    // The vectors start 16 bytes into the table, after its header. Vertex 0 gives a = (0, 1, 0),
    // on which the drag numbers below rest.
    put_vec(table_ + 16, {0, 1, 0, 0});
    put_vec(table_ + 32, {9, 9, 9, 0});  // the last vertex is never drawn
    put_unit(block_, {5, 6, 7});
    for (uint32_t i = 0; i < kWindSlots; ++i) WindList.set(i, 0);
    rand_answers({});
    pass_through(doubles, "gaInnerProductXYZ", gaInnerProductXYZ);
    pass_through(doubles, "ahAcos", ahAcos);
    doubles.stub("asMakeRotMatrixByQuartanion", [this](Ctx* c, test::RecordedCall&) {
      angles_.push_back(c->a2());
      asMakeRotMatrixByQuartanion(c);
    });
    pass_through(doubles, "gaMulMatrix", gaMulMatrix);
  }
  void leaf(int32_t ticks, int32_t drag, GuestFn kind = tiCalc_Leaf) {
    // Each step logs three angles, so the log is emptied to let a test compare one step at a time.
    angles_.clear();
    call_game_args(&ctx, kind, ticks, p_, drag);
  }
  Vec4 position() const { return vec(block_ + 48); }
  Vec4 velocity() const { return vec(p_ + tp::kVelocity); }

  GuestAddr p_ = 0, block_ = 0, g_ = 0, table_ = 0;
  std::vector<uint32_t> angles_;
};

TEST_F(LeafTest, TheStepCallsTheLibraryInItsOrder) {
  put_vec(p_ + tp::kVelocity, {0, -2, 0, 3});
  leaf(5, 2);
  EXPECT_EQ(doubles.names(),
            (std::vector<std::string>{"tnRand", "gaInnerProductXYZ", "gaInnerProductXYZ", "ahAcos",
                                      "asMakeRotMatrixByQuartanion", "gaMulMatrix", "gaMulMatrix",
                                      "asMakeRotMatrixByQuartanion", "gaMulMatrix", "asMakeRotMatrixByQuartanion",
                                      "gaMulMatrix", "gaMulMatrix"}));
  EXPECT_EQ(rand_args(), (std::vector<uint32_t>{1}));  // N = 2: vertex 0 only
}

TEST_F(LeafTest, FallDragAndTurn) {
  struct Case {
    const char* what;
    Vec4 velocity, acceleration;
    int32_t ticks, drag;
    Vec4 moved, velocity_after;
    uint32_t angle;
  };
  // The turn is clamped to 364..1820. An unchanged direction has angle 0 and is raised to 364,
  // even when no time passes; from rest the old direction is zero, so the cosine is 0 and the
  // quarter turn is cut to 1820. In the third case k = 1 x 2 x 2 / 4 = 1, so the drag (0, 1, 0)
  // cancels the acceleration and the velocity alone moves y by -2 x 0.5.
  const Case cases[] = {
      {"no time", {0, -2, 0, 3}, {0, -1, 0, 0}, 0, 2, {5, 6, 7, 1}, {0, -2, 0, 3}, 364},
      {"at rest", {0, 0, 0, 3}, {0, -1, 0, 0}, 300, 2, {5, 5, 7, 1}, {0, -2, 0, 3}, 1820},
      {"drag cancels the fall", {0, -2, 0, 3}, {0, -1, 0, 0}, 150, 2, {5, 5, 7, 1}, {0, -2, 0, 3}, 364},
      {"no drag", {0, -2, 0, 3}, {0, 0, 0, 0}, 150, 0, {5, 5, 7, 1}, {0, -2, 0, 3}, 364},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous case left the matrix moved and turned, so it is set anew.
    put_unit(block_, {5, 6, 7});
    put_vec(p_ + tp::kVelocity, c.velocity);
    put_vec(p_ + tp::kAcceleration, c.acceleration);
    mem_write32(p_ + tp::kAgeTicks, 10);
    leaf(c.ticks, c.drag);
    // The position passes through the translations and three turns, hence the tolerance; the
    // velocity is stored directly and compared exactly.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(position()[k], c.moved[k], 1e-5f) << k;
    EXPECT_EQ(velocity(), c.velocity_after);
    EXPECT_EQ(mem_read32(p_ + tp::kAgeTicks), 10u + static_cast<uint32_t>(c.ticks));
    EXPECT_EQ(angles_, (std::vector<uint32_t>{c.angle, c.angle, c.angle}));
  }
}

TEST_F(LeafTest, TheWindKindAddsItsForcesBeforeTheAcceleration) {
  doubles.stub("ssTrigCheckEnable", 1);
  const GuestAddr w = alloc(112);
  put_vec(w + wind_data::kForce, {1, 0, 0, 0});
  WindList.set(3, w);
  put_vec(p_ + tp::kAcceleration, {0, -1, 0, 0});
  leaf(300, 2, tiCalc_Leaf_WIND);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(position()[k], (Vec4{6, 5, 7, 1})[k], 1e-5f);
  // From rest there is no drag, so c = (1, 0, 0) + (0, -1, 0), and the velocity gains twice that
  // for dt = 1.
  EXPECT_EQ(velocity(), (Vec4{2, -2, 0, 0}));
  const auto names = doubles.names();
  EXPECT_EQ((std::vector<std::string>(names.begin(), names.begin() + 4)),
            (std::vector<std::string>{"tnRand", "gaInnerProductXYZ", "ssTrigCheckEnable", "gaInnerProductXYZ"}));
}

TEST_F(LeafTest, AModelWithoutVerticesDrawsNoNumber) {
  mem_write32(g_ + ga_object::kVertexCount, 0);
  put_vec(p_ + tp::kVelocity, {0, -2, 0, 3});
  put_vec(p_ + tp::kAcceleration, {0, 0, 0, 0});
  leaf(150, 8);
  EXPECT_TRUE(rand_args().empty());
  // With the vector (0, 1, 0) a drag of 8 would give k = 1 x 2 x 8 / 4 = 4 and bring the velocity
  // to y = -2 + 4 = 2, so the unchanged -2 shows that the table was not read.
  EXPECT_EQ(velocity(), (Vec4{0, -2, 0, 3}));  // a = 0: no drag
}

}  // namespace
}  // namespace gm3::game
