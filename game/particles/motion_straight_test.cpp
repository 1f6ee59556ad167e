/*
 * Checks the straight, goal, coasting and wind motion kinds by writing records into guest memory,
 * calling a kind and reading the records back. The fixture sets up an emitter, draw record, ss
 * particle and goal, while the last test builds its own ti particle with a matrix block. The
 * expected numbers rest on 300 ticks giving dt = 1 and on the step x += v dt + a dt², v += 2 a dt:
 * from rest, a = 1 moves a particle by 1 and leaves it a velocity of 2. State carries over between
 * steps of one test, so the order of steps and resets matters.
 */
#include <cmath>

#include "game/functions.h"
#include "game/particles/motion.h"
#include "game/particles/particle_fixture.h"

namespace gm3::game {
namespace {

using Vec4 = std::array<float, 4>;
namespace sp = ss_particle;
namespace tp = ti_particle_field;

class MotionKindTest : public test::ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    emitter_ = alloc(96);
    draw_ = alloc(kGaObjectBytes);
    particle_ = alloc(sp::kBytes);
    goal_ = alloc(16);
    mem_write32(emitter_ + ss_emitter_field::kGoalPosition, goal_);
    // The fourth components 5 and 6 are marks: a step may change x, y, z only, so the later
    // comparisons expect them back unchanged.
    put_vec(particle_ + sp::kPosition, {0, 0, 0, 5});
    put_vec(particle_ + sp::kVelocity, {0, 0, 0, 6});
    // This is the fourth word of the draw record's vector at 16. It must outlast the position
    // copy, which writes three components.
    mem_write32(draw_ + 28, 0x77777777);
    for (uint32_t i = 0; i < kWindSlots; ++i) WindList.set(i, 0);
  }
  // One ss step from lastTicks 1000 to 1000 + ticks.
  void ss_step(GuestFn kind, int32_t ticks) {
    // The ss kinds take an absolute time and find the elapsed ticks from the particle's own field,
    // so successive calls chain without the test keeping a clock.
    const int32_t now = static_cast<int32_t>(mem_read32(particle_ + sp::kLastTicks)) + ticks;
    // The goal-off kind takes no emitter, so its arguments stand one register lower than those of
    // the other ss kinds.
    if (kind == tiParticleSetPositionGoalDisable) call_game_args(&ctx, kind, draw_, particle_, now);
    else call_game_args(&ctx, kind, emitter_, draw_, particle_, now);
  }
  Vec4 position() const { return vec(particle_ + sp::kPosition); }
  Vec4 velocity() const { return vec(particle_ + sp::kVelocity); }
  void acceleration(Vec4 a) { put_vec(emitter_ + ss_emitter_field::kAcceleration, a); }
  // Builds a wind record but does not put it in WindList; the caller picks the slot. A radius of
  // zero means the wind acts everywhere, without a zone test.
  GuestAddr wind(int32_t part, float radius, Vec4 force) {
    const GuestAddr w = alloc(112);
    mem_write32(w + wind_data::kBank, 7);
    mem_write16(w + wind_data::kPart, static_cast<uint16_t>(part));
    mem_write_f32(w + wind_data::kRadius, radius);
    put_vec(w + wind_data::kForce, force);
    return w;
  }

  GuestAddr emitter_ = 0, draw_ = 0, particle_ = 0, goal_ = 0;
};

TEST_F(MotionKindTest, StraightFlightIntegratesAConstantAcceleration) {
  mem_write32(particle_ + sp::kLastTicks, 1000);
  acceleration({1, 0, 0, 9});
  ss_step(ssParticleSetPosition, 300);
  EXPECT_EQ(position(), (Vec4{1, 0, 0, 5}));
  EXPECT_EQ(velocity(), (Vec4{2, 0, 0, 6}));
  EXPECT_EQ(mem_read32(particle_ + sp::kLastTicks), 1300u);
  EXPECT_EQ(vec(draw_ + 16), (Vec4{1, 0, 0, bits_float(0x77777777)}));

  // Two 150-tick steps reach what one 300-tick step reaches.
  ss_step(ssParticleSetPosition, 150);
  ss_step(ssParticleSetPosition, 150);
  // From x = 1, v = 2 the half steps give x = 1 + 1 + 0.25 = 2.25, v = 3, then x = 2.25 + 1.5 +
  // 0.25 = 4, v = 4. One full step gives 1 + 2 + 1 = 4 as well.
  EXPECT_FLOAT_EQ(position()[0], 1 + 2 + 1);
  EXPECT_FLOAT_EQ(velocity()[0], 4);

  // No time: nothing moves, the time and the draw copy still made.
  mem_write_f32(draw_ + 16, -1.0f);
  ss_step(ssParticleSetPosition, 0);
  EXPECT_EQ(mem_read32(particle_ + sp::kLastTicks), 1600u);
  EXPECT_EQ(mem_read_f32(draw_ + 16), 4.0f);

  put_vec(particle_ + sp::kPosition, {0, 0, 0, 5});
  put_vec(particle_ + sp::kVelocity, {1, 0, 0, 6});
  acceleration({0, -1, 0, 0});
  ss_step(ssParticleSetPosition, 150);
  // With dt = 0.5, x gains 1 x 0.5 and y gains -1 x 0.25, while the velocity gains 2 x -1 x 0.5 =
  // -1 in y.
  EXPECT_EQ(position(), (Vec4{0.5f, -0.25f, 0, 5}));
  EXPECT_EQ(velocity(), (Vec4{1, -1, 0, 6}));
}

TEST_F(MotionKindTest, GoalKindsPullStopAndCoast) {
  put_vec(goal_, {3, 4, 0, 1});
  // For the goal kinds acceleration x is the strength of the pull, not a direction. The goal is 5
  // away, so a = 10 x (0.6, 0.8, 0) = (6, 8, 0), and one step carries the particle past the goal.
  acceleration({10, 0, 0, 0});
  ss_step(tiParticleSetPositionToGoal, 300);
  EXPECT_FLOAT_EQ(position()[0], 6);
  EXPECT_FLOAT_EQ(position()[1], 8);
  EXPECT_FLOAT_EQ(velocity()[0], 12);
  EXPECT_FLOAT_EQ(velocity()[1], 16);

  // On the goal point: no pull, the velocity alone.
  put_vec(particle_ + sp::kPosition, {3, 4, 0, 5});
  put_vec(particle_ + sp::kVelocity, {1, 0, 0, 6});
  // The zero offset has an inverse length of the largest float, and zero times that is still zero,
  // so no NaN reaches the position.
  ss_step(tiParticleSetPositionToGoal, 300);
  EXPECT_EQ(position(), (Vec4{4, 4, 0, 5}));
  EXPECT_EQ(velocity(), (Vec4{1, 0, 0, 6}));

  // Stop: offset (2, 3, 6) is 1 / (1 / 7) = 6.9999995 away.
  const float distance = 1.0f / (1.0f / 7.0f);
  struct Stop {
    float stop;
    bool holds;
  };
  // Acceleration y is the stop distance and holds the particle when it is at or above the computed
  // distance. The cases sit on both sides of that limit, one float apart; a negative stop can't
  // hold, as a distance is not negative.
  for (const Stop& s : {Stop{7.0f, true}, Stop{distance, true}, Stop{std::nextafter(distance, 0.0f), false},
                        Stop{-1.0f, false}}) {
    SCOPED_TRACE(s.stop);
    put_vec(goal_, {2, 3, 6, 1});
    put_vec(particle_ + sp::kPosition, {0, 0, 0, 5});
    put_vec(particle_ + sp::kVelocity, {0, 0, 0, 6});
    // A held step returns before the integration, so the -9 mark stays in the draw record although
    // the particle's time has already moved on.
    put_vec(draw_ + 16, {-9, -9, -9, 0});
    acceleration({1, s.stop, 0, 0});
    const uint32_t before = mem_read32(particle_ + sp::kLastTicks);
    ss_step(tiParticleSetPositionToGoal_Stop, 300);
    EXPECT_EQ(mem_read32(particle_ + sp::kLastTicks), before + 300);
    EXPECT_EQ(position() == (Vec4{0, 0, 0, 5}), s.holds);
    EXPECT_EQ(vec(draw_ + 16)[0] == -9.0f, s.holds);
  }

  // Goal off: the velocity alone, the acceleration not applied.
  put_vec(particle_ + sp::kPosition, {0, 0, 0, 5});
  put_vec(particle_ + sp::kVelocity, {2, 0, 0, 6});
  acceleration({5, 5, 5, 0});
  ss_step(tiParticleSetPositionGoalDisable, 150);
  EXPECT_EQ(position(), (Vec4{1, 0, 0, 5}));
  EXPECT_EQ(velocity(), (Vec4{2, 0, 0, 6}));
  EXPECT_EQ(mem_read_f32(draw_ + 16), 1.0f);
}

TEST_F(MotionKindTest, WindsThatReachTheParticleAddTheirForces) {
  doubles.stub("ssTrigCheckEnable", [](Ctx* c, test::RecordedCall&) { c->set_v0(c->a0() == 9 ? 0 : 1); });
  bool inside = false;
  doubles.stub("tiCheckWindForce", [&](Ctx* c, test::RecordedCall&) { c->set_v0(inside ? 1 : 0); });
  // The radius test masks off the sign bit, so -0.0 counts as zero and this wind acts without a
  // call of tiCheckWindForce.
  WindList.set(1, wind(3, -0.0f, {2, 0, 0, 0}));
  WindList.set(4, wind(9, 0.0f, {50, 0, 0, 0}));   // switched off
  WindList.set(6, wind(5, 4.0f, {0, 0, 3, 0}));    // outside its zone
  acceleration({0, -1, 0, 7});
  ss_step(tiParticleSetPosition_WIND, 300);
  // Only the first wind acts: a = (0, -1, 0) + (2, 0, 0), which is the move for dt = 1, and the
  // velocity gains twice that.
  EXPECT_EQ(position(), (Vec4{2, -1, 0, 5}));
  EXPECT_EQ(velocity(), (Vec4{4, -2, 0, 6}));
  EXPECT_EQ(vec(emitter_), (Vec4{0, -1, 0, 7}));  // the acceleration is not changed
  const auto zone = doubles.calls_of("tiCheckWindForce");
  // The enable check comes first and a zero radius skips the zone test, so only the wind in slot 6
  // gets this far.
  ASSERT_EQ(zone.size(), 1u);
  EXPECT_EQ(zone[0].a[0], particle_ + sp::kPosition);  // the position before the step
  EXPECT_EQ(doubles.args_of("ssTrigCheckEnable", 2), (std::vector<test::Words>{{3, 7}, {9, 7}, {5, 7}}));

  // Two acting winds sum.
  inside = true;
  put_vec(particle_ + sp::kPosition, {0, 0, 0, 5});
  put_vec(particle_ + sp::kVelocity, {0, 0, 0, 6});
  ss_step(tiParticleSetPosition_WIND, 300);
  EXPECT_EQ(position(), (Vec4{2, -1, 3, 5}));
}

TEST_F(MotionKindTest, TiKindsMoveRowThreeAndAgeTheParticle) {
  const GuestAddr p = alloc(tp::kBytes), block = alloc(192);
  mem_write32(p + tp::kMatrixBlock, block);
  // The rows hold a quarter turn, which shows that the move is made along the world axes: an
  // acceleration in x changes x of row 3, whatever way the model faces.
  put_matrix(block, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}});
  put_vec(p + tp::kPosition, {7, 7, 7, 7});
  put_vec(p + tp::kAcceleration, {1, 0, 0, 0});
  mem_write32(p + tp::kAgeTicks, 20);
  call_game_args(&ctx, tiCalc_Trans, 300, p);
  EXPECT_EQ(vec(block + 48), (Vec4{11, 0, 0, 1}));
  EXPECT_EQ(vec(p + tp::kVelocity), (Vec4{2, 0, 0, 0}));
  EXPECT_EQ(mem_read32(p + tp::kAgeTicks), 320u);
  EXPECT_EQ(vec(p + tp::kPosition), (Vec4{7, 7, 7, 7}));
  EXPECT_EQ(vec(block), (Vec4{0, 1, 0, 0}));
  EXPECT_EQ(vec(block + 16), (Vec4{-1, 0, 0, 0}));

  put_vec(goal_, {11, 0, 3, 1});
  put_vec(p + tp::kVelocity, {0, 0, 0, 0});
  put_vec(p + tp::kAcceleration, {1, 5, 0, 0});  // stop 5: holds at distance 3
  call_game_args(&ctx, tiCalc_TransToGoal_Stop, 300, p, goal_);
  EXPECT_EQ(vec(block + 48), (Vec4{11, 0, 0, 1}));
  // The held step still ages the particle, from 320 to 620.
  EXPECT_EQ(mem_read32(p + tp::kAgeTicks), 620u);
  call_game_args(&ctx, tiCalc_TransToGoal, 300, p, goal_);
  // The pull of 1 toward +z moves the particle to z = 1 and leaves a velocity of 2, which the
  // coasting step below turns into 2 x 0.5 = 1 more.
  EXPECT_EQ(vec(block + 48), (Vec4{11, 0, 1, 1}));
  call_game_args(&ctx, tiCalc_Goal_Disable, 150, p);
  EXPECT_EQ(vec(block + 48), (Vec4{11, 0, 2, 1}));
  call_game_args(&ctx, tiCalc_Trans_WIND, 0, p);
  EXPECT_EQ(vec(block + 48), (Vec4{11, 0, 2, 1}));
}

}  // namespace
}  // namespace gm3::game
