#include <cstdio>

#include "game/functions.h"
#include "game/particles/particle_fixture.h"
#include "runtime/core/work_share.h"
#include "tests/support/frame_judges.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Vec4 = std::array<float, 4>;
namespace sp = ss_particle;

class CurveTest : public test::ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    out_ = alloc(64);
    cursor_ = alloc(16);
    call_game(&ctx, ssParticleCashClear);
  }
  // Keys of `size` bytes: time at +0, then the writer's value fields.
  template <typename Write>
  GuestAddr curve(uint32_t size, std::initializer_list<int32_t> times, Write write) {
    const GuestAddr c = alloc(size * static_cast<uint32_t>(times.size()) + 16);
    uint32_t n = 0;
    for (int32_t t : times) {
      mem_write32(c + size * n, static_cast<uint32_t>(t));
      write(c + size * n, n);
      ++n;
    }
    return c;
  }
  GuestAddr pair_curve(std::initializer_list<int32_t> times, std::vector<std::array<float, 2>> values) {
    return curve(12, times, [&](GuestAddr k, uint32_t n) {
      mem_write_f32(k + 4, values[n][0]);
      mem_write_f32(k + 8, values[n][1]);
    });
  }
  GuestAddr alpha_curve(std::initializer_list<int32_t> times, std::vector<int16_t> values) {
    return curve(8, times, [&](GuestAddr k, uint32_t n) { mem_write16(k + 4, static_cast<uint16_t>(values[n])); });
  }
  // The pair getter at age t; the two results.
  std::array<float, 2> pair_at(int32_t t, GuestAddr c) {
    ctx.set_a0(static_cast<uint32_t>(t));
    ctx.set_a1(out_);
    ctx.set_a2(out_ + 4);
    ctx.set_a3(c);
    ctx.set_r32(kT0, cursor_);
    call_game(&ctx, ssParticleGetUVValue);
    return {mem_read_f32(out_), mem_read_f32(out_ + 4)};
  }
  int16_t alpha_at(int32_t t, GuestAddr c) {
    call_game_args(&ctx, ssParticleGetAlphaValue, t, out_, c, cursor_);
    return static_cast<int16_t>(mem_read16(out_));
  }
  int16_t cursor() const { return static_cast<int16_t>(mem_read16(cursor_)); }
  int32_t cash_ticks() const { return static_cast<int32_t>(mem_read32(kCashTicks)); }

  GuestAddr out_ = 0, cursor_ = 0;
};

TEST_F(CurveTest, PairCurvesInterpolateAndMoveTheCursorForward) {
  const GuestAddr c = pair_curve({0, 300, 600}, {{1, 2}, {3, 6}, {5, 10}});
  EXPECT_EQ(pair_at(150, c), (std::array<float, 2>{2, 4}));
  EXPECT_EQ(cursor(), 0);
  EXPECT_EQ(cash_ticks(), 150);
  EXPECT_EQ(pair_at(300, c), (std::array<float, 2>{3, 6}));  // a key's own time gives that key
  EXPECT_EQ(cursor(), 1);
  EXPECT_EQ(mem_read_f32(kCashF0), 3.0f);
  EXPECT_EQ(mem_read_f32(kCashF0 + 4), 6.0f);

  // The cached age returns the cells without reading the curve.
  mem_write_f32(kCashF0, 9.0f);
  EXPECT_EQ(pair_at(300, 0), (std::array<float, 2>{9, 6}));
  // Age 0: key 0, cursor back to 0, the cache untouched.
  mem_write16(cursor_, 3);
  EXPECT_EQ(pair_at(0, c), (std::array<float, 2>{1, 2}));
  EXPECT_EQ(cursor(), 0);
  EXPECT_EQ(cash_ticks(), 300);

  // Before the first key's time: extrapolated, (1.0 x 120 + 2.0 x -20) / 100.
  const GuestAddr late = pair_curve({30, 130}, {{1, 1}, {2, 2}});
  mem_write16(cursor_, 0);
  EXPECT_EQ(pair_at(10, late)[0], 0.8f);
}

TEST_F(CurveTest, EachKeyFormatRoundsAsTheConsoleDoes) {
  // Pair: 5 / 3.0 divided; vector: 5 x (1 / 3.0) multiplied, w from key 0.
  const GuestAddr pair = pair_curve({0, 3}, {{1, 1}, {3, 3}});
  EXPECT_EQ(float_bits(pair_at(1, pair)[0]), 0x3FD55555u);
  const GuestAddr vecs = curve(32, {0, 3}, [&](GuestAddr k, uint32_t n) {
    put_vec(k + 16, n == 0 ? Vec4{1, 1, 1, 7} : Vec4{3, 3, 3, 9});
  });
  call_game(&ctx, ssParticleCashClear);
  mem_write16(cursor_, 0);
  call_game_args(&ctx, tiParticleGetSizeValue, 1, out_, vecs, cursor_);
  EXPECT_EQ(float_bits(mem_read_f32(out_)), 0x3FD55556u);
  EXPECT_EQ(mem_read_f32(out_ + 12), 7.0f);
  EXPECT_EQ(vec(kCashVec), vec(out_));

  const GuestAddr floats = curve(8, {0, 100}, [&](GuestAddr k, uint32_t n) { mem_write_f32(k + 4, n ? 2.0f : 1.0f); });
  call_game(&ctx, ssParticleCashClear);
  mem_write16(cursor_, 0);
  call_game_args(&ctx, tiParticleGetRefractive_IndexValue, 25, out_, floats, cursor_);
  EXPECT_EQ(mem_read_f32(out_), 1.25f);

  struct AlphaCase {
    int16_t a, b;
    int32_t tb, t;
    int16_t want;
  };
  const AlphaCase alphas[] = {{-50, 0, 3, 1, -33}, {100, 0, 200, 50, 75}, {0, 100, 200, 50, 25}};
  for (const AlphaCase& k : alphas) {
    call_game(&ctx, ssParticleCashClear);
    mem_write16(cursor_, 0);
    EXPECT_EQ(alpha_at(k.t, alpha_curve({0, k.tb}, {k.a, k.b})), k.want);
    EXPECT_EQ(static_cast<int16_t>(mem_read16(kCashI0)), k.want);
  }

  // Colour bytes are signed: 0x40 toward 0x80 (-128) runs down to 0xE0 half-way.
  const GuestAddr colours = curve(8, {0, 100}, [&](GuestAddr k, uint32_t n) {
    mem_write8(k + 4, n ? 0x80 : 0x40);
    mem_write8(k + 5, n ? 10 : 0);
    mem_write8(k + 6, n ? 0xFF : 1);
  });
  call_game(&ctx, ssParticleCashClear);
  mem_write16(cursor_, 0);
  ctx.set_r32(kT0, colours);
  ctx.set_r32(kT1, cursor_);
  call_game_args(&ctx, ssParticleGetVRGBValue, 50, out_, out_ + 1, out_ + 2);
  EXPECT_EQ((std::vector<uint32_t>{mem_read8(out_), mem_read8(out_ + 1), mem_read8(out_ + 2)}),
            (std::vector<uint32_t>{0xE0, 5, 0}));
  EXPECT_EQ(mem_read8(kCashI0 + 2), 0xE0);
}

TEST_F(CurveTest, BrokenCurvesEndWithoutATrap) {
  // Equal key times before their time: a zero duration, the float and integer division rules.
  mem_write16(cursor_, 0);
  EXPECT_EQ(pair_at(1, pair_curve({5, 5, 9}, {{1, 1}, {2, 2}, {3, 3}}))[0], -3.4028235e38f);
  call_game(&ctx, ssParticleCashClear);
  mem_write16(cursor_, 0);
  EXPECT_EQ(alpha_at(1, alpha_curve({5, 5}, {10, 20})), 1);  // -40 / 0
}

// A curve of 32,769 alpha keys (as many as the cursor's keys reach), each time and percent set
// by the writer.
class CurveEndTest : public CurveTest {
 protected:
  static constexpr uint32_t kKeys = 32769;
  // Below it, the 32,768 keys a negative cursor reads, all time 0 and written by nothing else.
  template <typename Write>
  GuestAddr long_alpha_curve(Write write) {
    alloc(8 * 32768);
    const GuestAddr c = alloc(8 * kKeys + 16);
    for (uint32_t k = 0; k < kKeys; ++k) {
      const auto [time, percent] = write(k);
      mem_write32(c + 8 * k, static_cast<uint32_t>(time));
      mem_write16(c + 8 * k + 4, static_cast<uint16_t>(percent));
    }
    return c;
  }
  // One attribute pass: the cache cleared, then each particle's (cursor, age) in order, each
  // particle with a cursor of its own; the percents and final cursors.
  struct Particle {
    int16_t cursor;
    int32_t age;
  };
  // With `new_frame_each`, each search is the first of a frame of its own (it walks); else all
  // are one frame's.
  std::vector<std::pair<int16_t, int16_t>> pass(GuestAddr c, const std::vector<Particle>& ps, bool new_frame_each) {
    const GuestAddr cursors = alloc(2 * static_cast<uint32_t>(ps.size()));
    std::vector<std::pair<int16_t, int16_t>> got;
    call_game(&ctx, ssParticleCashClear);
    for (size_t n = 0; n < ps.size(); ++n) {
      const GuestAddr at = cursors + 2 * static_cast<uint32_t>(n);
      mem_write16(at, static_cast<uint16_t>(ps[n].cursor));
      if (new_frame_each) {
        forget_particle_curve_tables();
        call_game(&ctx, ssParticleCashClear);
      }
      call_game_args(&ctx, ssParticleGetAlphaValue, ps[n].age, out_, c, at);
      got.emplace_back(static_cast<int16_t>(mem_read16(out_)), static_cast<int16_t>(mem_read16(at)));
    }
    return got;
  }
};

// Every key time 0: no key is later than any age past 0. A frame's searches step over 65,536
// keys one by one on the curve (two particles' walks and two keys of the third) and find the
// rest in the curve's table, through every cache clear of the frame: 65,534 newborn particles
// in one pass, then four more passes (one for each attribute of a particle) take no more step.
TEST_F(CurveEndTest, ACurveWithNoLaterKeyStopsAtTheCursorsLastKeyAndIsWalkedOnceAFrame) {
  test::LogCapture log;
  const GuestAddr flat = long_alpha_curve([](uint32_t k) { return std::pair<int32_t, int32_t>{0, k % 100}; });
  std::vector<Particle> ps;
  for (int32_t n = 0; n < 65534; ++n) ps.push_back({0, 65534 - n});  // oldest first, each age its own
  forget_particle_curve_tables();
  const uint64_t before = particle_curve_steps();
  for (int attribute = 0; attribute < 4; ++attribute) {
    const auto got = pass(flat, ps, false);
    for (const auto& [percent, cursor] : got) ASSERT_EQ(cursor, 32767);
  }
  EXPECT_EQ(particle_curve_steps() - before, uint64_t{1} << 16);
  // The next frame's pass starts from there and takes no step.
  forget_particle_curve_tables();
  const GuestAddr cursors = alloc(4);
  call_game(&ctx, ssParticleCashClear);
  mem_write16(cursors, 32767);
  call_game_args(&ctx, ssParticleGetAlphaValue, 70000, out_, flat, cursors);
  EXPECT_EQ(particle_curve_steps() - before, uint64_t{1} << 16);
  EXPECT_EQ(static_cast<int16_t>(mem_read16(cursors)), 32767);
  const std::string text = log.text();
  const std::string said = "a curve has no key later than the age";
  ASSERT_NE(text.find(said), std::string::npos);
  EXPECT_EQ(text.find(said, text.find(said) + 1), std::string::npos);  // said once
}

// A search through the table gives what the walk gives: key times out of order and never past
// 1,000, but key 200 at 5,000 and keys 32,767 and 32,768 at 300 and 900. Three particles that walk
// to the end fill the frame's steps before the table; the particles after them, from every kind
// of cursor and age, find their keys in the table. Each particle walked in a frame of its own
// gives the same.
TEST_F(CurveEndTest, ASearchThroughTheTableGivesWhatTheWalkGives) {
  const GuestAddr c = long_alpha_curve([](uint32_t k) {
    const int32_t time = k == 200 ? 5000 : k == 32767 ? 300 : k == 32768 ? 900 : static_cast<int32_t>((k * 37) % 1000);
    return std::pair<int32_t, int32_t>{time, static_cast<int32_t>(k % 251) - 125};
  });
  std::vector<Particle> ps;
  for (int32_t n = 0; n < 3; ++n) ps.push_back({0, 100000 + n});
  for (const Particle& p : {Particle{300, 1000}, {0, 6000}, {-32768, 7000}, {100, 4000}, {150, 8000}, {32767, 950},
                            {32767, 800}, {201, 999}, {-5, 5000}, {0, 4999}, {20000, 1200}, {199, 5001}, {-300, 9000},
                            {12, 4500}, {30000, 1500}, {32766, 899}, {32766, 901}, {5, 1}, {5, -3}})
    ps.push_back(p);
  uint32_t seed = 12345;
  for (int32_t n = 0; n < 150; ++n) {
    seed = seed * 1103515245u + 12345u;
    ps.push_back({static_cast<int16_t>(seed >> 16), static_cast<int32_t>(seed % 3000) + 3000 * n});  // ages apart
  }
  const uint64_t before = particle_curve_steps();
  const auto walked = pass(c, ps, true);  // a frame of its own for each: every search walks
  const uint64_t walk_steps = particle_curve_steps() - before;
  forget_particle_curve_tables();
  const auto tabled = pass(c, ps, false);
  EXPECT_EQ(tabled, walked);
  EXPECT_EQ(particle_curve_steps() - before - walk_steps, uint64_t{1} << 16);
  EXPECT_GT(walk_steps, uint64_t{1} << 21);
}

// A search the frame's share ends stops where it stands, its cursor on the key it reached, and
// the same share stops it at the same key; the next frame's search goes on from there.
TEST_F(CurveEndTest, ASearchTheShareEndsStopsWhereItStandsAndGoesOnNextFrame) {
  const GuestAddr flat = long_alpha_curve([](uint32_t k) { return std::pair<int32_t, int32_t>{0, k % 100}; });
  std::vector<int16_t> stopped;
  for (int run = 0; run < 2; ++run) {
    forget_particle_curve_tables();
    call_game(&ctx, ssParticleCashClear);
    mem_write16(cursor_, 0);
    work_share_open(10'000);
    alpha_at(5, flat);
    EXPECT_TRUE(work_share_spent());
    stopped.push_back(cursor());
  }
  EXPECT_EQ(stopped[0], stopped[1]);
  EXPECT_GT(stopped[0], 0);
  EXPECT_LT(stopped[0], 32767);
  forget_particle_curve_tables();
  call_game(&ctx, ssParticleCashClear);
  work_share_open();
  mem_write16(cursor_, static_cast<uint16_t>(stopped[0]));
  alpha_at(5, flat);
  EXPECT_EQ(cursor(), 32767);
}

TEST_F(CurveTest, ClearResetsEveryCell) {
  for (uint32_t a = kCashTicks; a < kCashVec + 16; a += 4) mem_write32(a, 0x5A5A5A5A);
  call_game(&ctx, ssParticleCashClear);
  EXPECT_EQ(cash_ticks(), -1);
  EXPECT_EQ(mem_read16(kCashI0), 0);
  EXPECT_EQ(mem_read8(kCashI0 + 2) | mem_read8(kCashI0 + 3) | mem_read8(kCashI0 + 4), 0);
  EXPECT_EQ(mem_read32(kCashF0) | mem_read32(kCashF0 + 4), 0u);
  EXPECT_EQ(vec(kCashVec), (Vec4{0, 0, 0, 1}));
}

class SsSetterTest : public CurveTest {
 protected:
  void SetUp() override {
    CurveTest::SetUp();
    particle_ = alloc(sp::kBytes);
    draw_ = alloc(kGaObjectBytes);
    block_ = alloc(32);
    base_ = alloc(16);
    mem_write32(draw_ + ga_object::kColours, block_);
    mem_write32(particle_ + sp::kBirthTicks, 100);
  }
  void set_alpha(int16_t percent) {
    call_game(&ctx, ssParticleCashClear);
    ctx.set_r32(kT0, 150);
    call_game_args(&ctx, ssParticleSetAlpha, alpha_curve({0, 1000}, {percent, percent}), draw_, particle_, base_);
  }
  std::vector<uint32_t> block_bytes(uint32_t at) const {
    std::vector<uint32_t> out;
    for (uint32_t k = 0; k < 4; ++k) out.push_back(mem_read8(block_ + 16 + 4 * k + at));
    return out;
  }
  GuestAddr particle_ = 0, draw_ = 0, block_ = 0, base_ = 0;
};

TEST_F(SsSetterTest, AlphaScalesTheBaseAlphasAndColourLeavesThem) {
  const uint8_t bases[4] = {0x7F, 0x00, 0x80, 0xFF};
  for (uint32_t k = 0; k < 4; ++k) mem_write8(base_ + 4 * k + 3, bases[k]);
  set_alpha(50);
  EXPECT_EQ(block_bytes(3), (std::vector<uint32_t>{0xFF, 0xC0, 0x80, 0xBF}));
  EXPECT_EQ(mem_read16(particle_ + sp::kAlphaKey), 0);
  set_alpha(100);
  EXPECT_EQ(block_bytes(3), (std::vector<uint32_t>{0x7F, 0x00, 0x80, 0xFF}));
  set_alpha(0);
  EXPECT_EQ(block_bytes(3), (std::vector<uint32_t>{0x80, 0x80, 0x80, 0x80}));

  const GuestAddr colours = curve(8, {0, 1000}, [&](GuestAddr k, uint32_t) {
    mem_write8(k + 4, 1);
    mem_write8(k + 5, 2);
    mem_write8(k + 6, 3);
  });
  call_game(&ctx, ssParticleCashClear);
  call_game_args(&ctx, ssParticleSetVRGB, colours, draw_, particle_, 150);
  EXPECT_EQ(block_bytes(0), (std::vector<uint32_t>{1, 1, 1, 1}));
  EXPECT_EQ(block_bytes(2), (std::vector<uint32_t>{3, 3, 3, 3}));
  EXPECT_EQ(block_bytes(3), (std::vector<uint32_t>{0x80, 0x80, 0x80, 0x80}));  // alpha kept
}

TEST_F(SsSetterTest, SizeScalesTheBirthSizeAndUvGoesToTheDrawRecord) {
  put_vec(particle_ + sp::kSize, {9, 9, 5, 6});
  mem_write_f32(particle_ + sp::kBaseWidth, 1.5f);
  mem_write_f32(particle_ + sp::kBaseHeight, 2.0f);
  call_game_args(&ctx, ssParticleSetSize, pair_curve({0, 1000}, {{2, 3}, {2, 3}}), particle_, 150);
  EXPECT_EQ(vec(particle_ + sp::kSize), (Vec4{3, 6, 5, 6}));
  call_game(&ctx, ssParticleCashClear);
  call_game_args(&ctx, ssParticleSetUV, pair_curve({0, 1000}, {{0.25f, 0.5f}, {0.25f, 0.5f}}), draw_, particle_, 150);
  EXPECT_EQ(mem_read_f32(draw_ + 120), 0.25f);
  EXPECT_EQ(mem_read_f32(draw_ + 124), 0.5f);
}

// A frame of 32 attribute passes over 65,534 particles on a curve of no later key, each search
// after the first few found through the curve's table: each look into the table is taken from
// the frame's work share, and the judges of the measuring build find no work its takes do not
// pay for.
class HostileSweepCurveTables : public CurveEndTest {};

TEST_F(HostileSweepCurveTables, AFrameOfSearchesThroughACurvesTableIsWithinTheJudges) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  test::LogCapture log;
  constexpr uint32_t kParticles = 65534, kPasses = 32;
  const GuestAddr flat = long_alpha_curve([](uint32_t k) { return std::pair<int32_t, int32_t>{0, k % 100}; });
  const GuestAddr cursors = alloc(2 * kParticles);
  forget_particle_curve_tables();
  work_share_open();
  test::FrameJudged judged;
  for (uint32_t pass = 0; pass < kPasses; ++pass) {
    call_game(&ctx, ssParticleCashClear);
    for (uint32_t n = 0; n < kParticles; ++n) {
      mem_write16(cursors + 2 * n, 0);
      call_game_args(&ctx, ssParticleGetAlphaValue, kParticles - n, out_, flat, cursors + 2 * n);
    }
  }
  EXPECT_EQ(judged.finding(), "");
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(static_cast<int16_t>(mem_read16(cursors + 2 * (kParticles - 1))), 32767);
  std::printf("[ frame    ] %u searches: %.3f s of the thread's time\n", kParticles * kPasses, judged.seconds());
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
