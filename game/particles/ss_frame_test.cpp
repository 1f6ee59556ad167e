#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

#include "game/animation/animation.h"
#include "game/env_effects/env_effects.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/particles/particle_fixture.h"
#include "game/utilities/utilities.h"
#include "runtime/core/work_share.h"
#include "tests/support/angle_tables.h"
#include "tests/support/frame_judges.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

namespace em = ss_emitter_field;
namespace sp = ss_particle;
using test::Words;
using Names = std::vector<std::string>;

class SsFrameTest : public test::ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    clear_banks();
    for (uint32_t b = 0; b < kBankCount; ++b) {
      ParticleObject.set(b, 0);
      mem_write32(kData + 4 * b, 0);
      mem_write32(kPassTicks + 4 * b, 0);
    }
    pause_ = 0;
    gTotalTicks = 1000;
    gGlobalTotalTicks = 2000;
    gNextTicksInterval = 5;
    gGlobalNextTicksInterval = 7;
  }

  struct Emitter {
    GuestAddr entry, emitter, objects, particles, tmpl;
  };
  // A bank with one point emitter of `capacity` slots on part 1 (unit matrix).
  Emitter bank_with_emitter(uint32_t bank, uint16_t capacity = 8) {
    make_bank(bank);
    Emitter x{alloc(40), alloc(96), alloc(kGaObjectBytes * capacity), alloc(sp::kBytes * capacity),
              alloc(kGaObjectBytes)};
    mem_write32(x.entry + ss_entry::kTemplate, x.tmpl);
    mem_write32(x.entry + ss_entry::kEmitter, x.emitter);
    mem_write32(x.entry + ss_entry::kPartIndex, 0x00010001);  // the low 16 bits name the object
    mem_write32(x.entry + ss_entry::kDrawObjects, x.objects);
    mem_write32(x.entry + ss_entry::kParticles, x.particles);
    mem_write32(x.tmpl + ga_object::kVertices, alloc(64));
    mem_write16(x.emitter + em::kCapacity, capacity);
    mem_write32(x.emitter + em::kLastEmitTicks, static_cast<uint32_t>(em::kNoEmissionYet));
    mem_write32(x.emitter + em::kLifeTicks, 100000);
    mem_write32(x.emitter + em::kPart, part(1));
    put_unit(part(1) + 448);
    mem_write32(table_ + bank_table::kEmitters, list({x.entry}));
    const GuestAddr objects = alloc(4), data = alloc(4);
    mem_write32(objects, x.objects);
    mem_write32(data, x.particles);
    ParticleObject.set(bank, objects);
    mem_write32(kData + 4 * bank, data);
    show(bank);
    return x;
  }
  void frame() { call_game(&ctx, ssParticle_main); }
  uint32_t live(const Emitter& x) const {
    const uint32_t c = mem_read16(x.emitter + em::kCapacity);
    return (mem_read16(x.emitter + em::kTail) + c - mem_read16(x.emitter + em::kHead)) % c;
  }
  void stub_steps() {
    for (const char* n : {"ssGenerateParticle", "ssCalcParticleLifeSpan", "ssCalcParticleOrbit"}) doubles.stub(n);
  }
};

TEST_F(SsFrameTest, EmissionFollowsTheRateOverFrames) {
  struct Case {
    float rate;
    std::vector<bool> enabled;
    std::vector<uint32_t> births;
  };
  const Case cases[] = {
      {0.4f, {1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 1, 0, 0, 1}},  // the first frame records its time
      {1.5f, {1, 1, 1, 1}, {0, 1, 1, 1}},
      {1.5f, {1, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 1, 1}},  // switched on again: no burst
      {5.0f, {1, 1, 1}, {0, 3, 0}},                           // capacity 4 holds 3
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    Emitter x = bank_with_emitter(10, c.rate == 5.0f ? 4 : 32);
    mem_write_f32(x.emitter + em::kEmitRate, c.rate);
    doubles.stub("ssCalcParticleOrbit");
    bool on = true;
    doubles.stub("ssTrigCheckEnable", [&](Ctx* cx, test::RecordedCall&) { cx->set_v0(on ? 1 : 0); });
    std::vector<uint32_t> births;
    for (bool e : c.enabled) {
      on = e;
      const uint32_t before = live(x);
      frame();
      births.push_back(live(x) - before);
      gTotalTicks = gTotalTicks + 5;
    }
    EXPECT_EQ(births, c.births);
    EXPECT_EQ(doubles.calls_of("ssTrigCheckEnable")[0].a[0], 1u);
  }
}

TEST_F(SsFrameTest, ATimeOfMinusOneHundredIsRecordedAgain) {
  Emitter x = bank_with_emitter(10);
  mem_write_f32(x.emitter + em::kEmitRate, 5.0f);
  doubles.stub("ssCalcParticleOrbit").stub("ssTrigCheckEnable", 1);
  gTotalTicks = -100;
  frame();
  EXPECT_EQ(static_cast<int32_t>(mem_read32(x.emitter + em::kLastEmitTicks)), -100);
  gTotalTicks = -95;
  frame();
  EXPECT_EQ(live(x), 0u);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(x.emitter + em::kLastEmitTicks)), -95);
}

TEST_F(SsFrameTest, AWarmUpRunsCatchUpStepsInOneFrame) {
  Emitter x = bank_with_emitter(10);
  stub_steps();
  doubles.stub("ssTrigCheckEnable", 1);
  mem_write32(x.emitter + em::kWarmUpTicks, 30);
  frame();
  std::vector<int32_t> times;
  for (const auto& c : doubles.calls_of("ssGenerateParticle")) times.push_back(static_cast<int32_t>(c.t[0]));
  EXPECT_EQ(times, (std::vector<int32_t>{970, 975, 980, 985, 990, 995}));
  EXPECT_EQ(doubles.calls_of("ssCalcParticleOrbit").size(), 6u);
  EXPECT_EQ(mem_read32(x.emitter + em::kWarmUpTicks), 0u);

  // A warm-up that is no multiple of 5 ends at 0 as well.
  doubles.clear_calls();
  mem_write32(x.emitter + em::kWarmUpTicks, 7);
  frame();
  EXPECT_EQ(doubles.calls_of("ssGenerateParticle").size(), 2u);
  EXPECT_EQ(mem_read32(x.emitter + em::kWarmUpTicks), 0u);
  doubles.clear_calls();
  frame();
  EXPECT_EQ(doubles.calls_of("ssGenerateParticle").size(), 1u);
}

// A warm-up runs all its catch-up steps in the frame, however long (here 70,000 steps, over
// three minutes of particle time), and leaves the next emitter's warm-up whole.
TEST_F(SsFrameTest, ALongWarmUpRunsWholeInOneFrame) {
  constexpr uint32_t kLongSteps = 70000;
  Emitter first = bank_with_emitter(10), second = bank_with_emitter(11);
  stub_steps();
  doubles.stub("ssTrigCheckEnable", 1);
  mem_write32(first.emitter + em::kWarmUpTicks, 5 * kLongSteps);
  mem_write32(second.emitter + em::kWarmUpTicks, 30);
  frame();
  uint32_t of_second = 0;
  const auto calls = doubles.calls_of("ssGenerateParticle");
  for (const auto& c : calls) of_second += c.a[0] == second.entry ? 1 : 0;
  EXPECT_EQ(calls.size(), kLongSteps + 6);
  EXPECT_EQ(of_second, 6u);
  EXPECT_EQ(static_cast<int32_t>(calls.front().t[0]), 1000 - static_cast<int32_t>(5 * kLongSteps));
  EXPECT_EQ(mem_read32(first.emitter + em::kWarmUpTicks), 0u);
  EXPECT_EQ(mem_read32(second.emitter + em::kWarmUpTicks), 0u);
  // The next frame: a normal step each.
  doubles.clear_calls();
  frame();
  EXPECT_EQ(doubles.calls_of("ssGenerateParticle").size(), 2u);
}

// A 4 s warm-up (240 catch-up steps) over a full ring of 40,000 slots, its 39,999 live
// particles moved by the real motion step at every step, runs whole in its frame, and a small
// emitter's 1 s warm-up (60 steps) later in the same frame runs whole too.
TEST_F(SsFrameTest, AFullRingsFourSecondWarmUpAndASmallOneAfterItRunWhole) {
  Emitter full = bank_with_emitter(10, 40000), small = bank_with_emitter(11, 64);
  mem_write16(full.emitter + em::kTail, 39999);  // full: head 0, tail one short of it
  mem_write32(full.emitter + em::kWarmUpTicks, 4 * 300);
  mem_write_f32(small.emitter + em::kEmitRate, 1.0f);
  mem_write32(small.emitter + em::kWarmUpTicks, 300);
  const GuestAddr seventh = full.particles + sp::kBytes * 7;
  mem_write32(seventh + sp::kLastTicks, static_cast<uint32_t>(-205));
  put_vec(seventh + sp::kVelocity, {0, 0, 0, 0});
  test::GameDoubles d;
  d.stub("ssTrigCheckEnable", 1);
  work_share_open();
  frame();
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(mem_read32(full.emitter + em::kWarmUpTicks), 0u);
  EXPECT_EQ(mem_read32(small.emitter + em::kWarmUpTicks), 0u);
  // The full ring's particles moved at its last step; the small emitter's 60 steps: the first
  // only records its time, then one birth each.
  EXPECT_EQ(static_cast<int32_t>(mem_read32(seventh + sp::kLastTicks)), 995);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(small.emitter + em::kLastEmitTicks)), 995);
  EXPECT_EQ(live(small), 59u);
}

// A 20 s warm-up (1,200 catch-up steps) of 3,000 live particles of the wind kind with no wind
// registered runs whole in its frame: each particle's motion costs what it does, not what ten
// winds would. One step of the same particles is charged by the winds the list holds: a share
// of 100 units a particle gives it with none registered, and is spent by it with ten.
TEST_F(SsFrameTest, AWindWarmUpWithNoWindBlowingRunsWholeInItsFrame) {
  test::GameDoubles d;
  d.stub("ssTrigCheckEnable", 1);
  const auto wind_emitter = [&](uint32_t warm_up) {
    Emitter x = bank_with_emitter(10, 4000);
    mem_write16(x.emitter + em::kTail, 3000);
    mem_write8(x.emitter + em::kMotionKind, 4);
    mem_write32(x.emitter + em::kWarmUpTicks, warm_up);
    return x;
  };
  for (uint32_t s = 0; s < kWindSlots; ++s) WindList.set(s, 0);
  const Emitter warmed = wind_emitter(20 * 300);
  work_share_open();
  frame();
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(mem_read32(warmed.emitter + em::kWarmUpTicks), 0u);

  const GuestAddr winds_at = alloc(wind_data::kBytes * kWindSlots);
  for (uint32_t winds : {0u, 10u}) {
    SCOPED_TRACE(winds);
    for (uint32_t s = 0; s < kWindSlots; ++s) {
      const GuestAddr w = winds_at + wind_data::kBytes * s;
      mem_write32(w + wind_data::kBank, 10);
      WindList.set(s, s < winds ? w : 0);
    }
    const Emitter x = wind_emitter(0);
    const GuestAddr last = x.particles + sp::kBytes * 2999;
    mem_write32(last + sp::kLastTicks, static_cast<uint32_t>(-205));
    work_share_open(3000 * 100);
    frame();
    EXPECT_EQ(work_share_spent(), winds != 0);
    // The whole pass moved the last particle to the frame's time; a cut one moved none.
    EXPECT_EQ(static_cast<int32_t>(mem_read32(last + sp::kLastTicks)), winds == 0 ? 1000 : -205);
  }
  for (uint32_t s = 0; s < kWindSlots; ++s) WindList.set(s, 0);
  work_share_open();
}

// An emitter of rate 1 with velocity and size spreads and an alpha curve, warmed up for 1 s.
class SsWarmUpCarryTest : public SsFrameTest {
 protected:
  // motion_kind 6: the twist, a sixteenth of a turn a step about an axis 3 units away.
  Emitter warmed(uint8_t motion_kind = 0) {
    SetUp();
    Emitter x = bank_with_emitter(10, 40);
    mem_write8(x.emitter + em::kMotionKind, motion_kind);
    mem_write16(x.emitter + em::kTwistAngle, 4096);
    mem_write16(x.emitter + em::kTwistRadius, 3);
    mem_write_f32(x.emitter + em::kEmitRate, 1.0f);
    put_vec(x.emitter + em::kStartVelocity, {1, 2, 3, 0});
    put_vec(x.emitter + em::kAcceleration, {0, -0.5f, 0, 0});
    mem_write8(x.emitter + em::kVelocitySpread, 20);
    mem_write8(x.emitter + em::kSizeSpread, 10);
    mem_write32(x.emitter + em::kLifeTicks, 100);
    const GuestAddr alpha = alloc(8 * 3);
    for (uint32_t k = 0; k < 3; ++k) {
      mem_write32(alpha + 8 * k, 40 * k);
      mem_write16(alpha + 8 * k + 4, static_cast<uint16_t>(100 - 30 * k));
    }
    mem_write32(x.emitter + em::kAlphaCurve, alpha);
    const GuestAddr colours = alloc(32);
    mem_write32(x.tmpl + ga_object::kColours, colours);
    mem_write32(colours + 16, 0x40808080);
    mem_write32(x.emitter + em::kWarmUpTicks, 300);
    tnRandSeed = 12345;
    test::fill_exact_sincos_table();  // the turn's sines and cosines
    return x;
  }
  // The emitter's ring and every slot's particle and draw record, as bytes.
  std::vector<uint8_t> state(const Emitter& x) const {
    std::vector<uint8_t> out;
    auto add = [&](GuestAddr a, uint32_t n) {
      for (uint32_t i = 0; i < n; ++i) out.push_back(mem_read8(a + i));
    };
    add(x.emitter, 96);
    add(x.particles, sp::kBytes * 40);
    add(x.objects, kGaObjectBytes * 40);
    return out;
  }
  test::GameDoubles d;
};

// The share of a frame that cannot give the whole warm-up leaves the rest in the emitter, and the
// next frames go on with it at the times the whole warm-up has: once it is whole, the ring, its
// particles and their draw records are those of the warm-up run in one frame.
TEST_F(SsWarmUpCarryTest, AWarmUpCarriedOverFramesGivesTheParticlesOfTheWholeWarmUp) {
  d.stub("ssTrigCheckEnable", 1);
  Emitter x = warmed();
  work_share_open();
  frame();
  ASSERT_EQ(mem_read32(x.emitter + em::kWarmUpTicks), 0u);
  const std::vector<uint8_t> whole = state(x);
  const uint32_t seed = tnRandSeed;

  for (const uint64_t share : {uint64_t{20'000}, uint64_t{47'000}, uint64_t{333'333}}) {
    SCOPED_TRACE(share);
    x = warmed();
    uint32_t frames = 0;
    while (mem_read32(x.emitter + em::kWarmUpTicks) != 0 && frames < 100'000) {
      work_share_open(share);
      frame();
      gTotalTicks = gTotalTicks + 5;
      ++frames;
    }
    EXPECT_GT(frames, 1u);
    EXPECT_EQ(mem_read32(x.emitter + em::kWarmUpTicks), 0u);
    EXPECT_EQ(tnRandSeed.get(), seed);
    EXPECT_TRUE(state(x) == whole);
  }
}

// A twist turns its particles at every step, at any elapsed time, so a step the share ends after
// its particles have turned must not turn them again when the next frame finishes it: carried
// over frames cut at many places, the twist emitter's warm-up gives, once whole, the ring, the
// particles and the draw records of the warm-up run in one frame.
TEST_F(SsWarmUpCarryTest, ATwistWarmUpCarriedOverFramesGivesTheParticlesOfTheWholeWarmUp) {
  d.stub("ssTrigCheckEnable", 1);
  Emitter x = warmed(6);
  work_share_open(50'000'000);  // far more than the warm-up takes
  frame();
  ASSERT_FALSE(work_share_spent());
  ASSERT_EQ(mem_read32(x.emitter + em::kWarmUpTicks), 0u);
  const std::vector<uint8_t> whole = state(x);
  const uint32_t seed = tnRandSeed;

  for (const uint64_t share : {uint64_t{20'000}, uint64_t{23'000}, uint64_t{29'000}, uint64_t{31'000},
                               uint64_t{47'000}, uint64_t{61'000}, uint64_t{333'333}}) {
    SCOPED_TRACE(share);
    x = warmed(6);
    uint32_t frames = 0;
    while (mem_read32(x.emitter + em::kWarmUpTicks) != 0 && frames < 100'000) {
      work_share_open(share);
      frame();
      gTotalTicks = gTotalTicks + 5;
      ++frames;
    }
    EXPECT_GT(frames, 1u);
    EXPECT_EQ(mem_read32(x.emitter + em::kWarmUpTicks), 0u);
    EXPECT_EQ(tnRandSeed.get(), seed);
    EXPECT_TRUE(state(x) == whole);
  }
}

// A new warm-up the scene gives while one is carried starts from its own present.
TEST_F(SsWarmUpCarryTest, ANewWarmUpStartsFromThePresent) {
  d.stub("ssTrigCheckEnable", 1).stub("ssTrigSetEnable");
  d.stub("ssGenerateParticle").stub("ssCalcParticleLifeSpan").stub("ssCalcParticleOrbit");
  Emitter x = warmed();
  mem_write32(x.entry + ss_entry::kPartIndex, 1);
  work_share_open(150);  // a step or two
  frame();
  ASSERT_NE(mem_read32(x.emitter + em::kWarmUpTicks), 0u);
  work_share_open();  // the scene's script runs in a later frame
  call_game_args(&ctx, ssTrigParticleStart, 1, 10, 1);  // 30 ticks
  gTotalTicks = 2000;
  d.clear_calls();
  work_share_open();
  frame();
  std::vector<int32_t> times;
  for (const auto& c : d.calls_of("ssGenerateParticle")) times.push_back(static_cast<int32_t>(c.t[0]));
  EXPECT_EQ(times, (std::vector<int32_t>{1970, 1975, 1980, 1985, 1990, 1995}));
}

// Curves of 32,770 keys all at time 0 (none later than any age) under a warm-up of 0x7FFFFFFF
// ticks, rate 1 and a life of 8 tenths: each frame ends where its share does, at the same step
// for the same share, and the next frame goes on from the step after it, the births five ticks
// apart across the frames. With a share ten times as large the frame ends too (the frame of the
// whole share is measured by bench/particle_walks_bench.cpp).
TEST_F(SsFrameTest, AWarmUpOverCurvesOfNoLaterKeyEndsWithTheFramesShareAndGoesOn) {
  auto build = [&] {
    SetUp();
    Emitter x = bank_with_emitter(10, 64);
    mem_write_f32(x.emitter + em::kEmitRate, 1.0f);
    mem_write32(x.emitter + em::kLifeTicks, 240);
    for (const uint32_t field : {em::kSizeCurve, em::kAlphaCurve, em::kUvCurve, em::kColourCurve}) {
      const GuestAddr c = alloc(12 * 32770 + 16);  // every key time 0
      mem_write32(x.emitter + field, c);
    }
    const GuestAddr colours = alloc(32);
    mem_write32(x.tmpl + ga_object::kColours, colours);
    mem_write32(x.emitter + em::kWarmUpTicks, 0x7FFFFFFF);
    return x;
  };
  test::GameDoubles d;
  d.stub("ssTrigCheckEnable", 1);
  constexpr uint64_t kShare = 5'000'000;
  std::vector<uint32_t> left;
  Emitter x{};
  for (int run = 0; run < 2; ++run) {
    x = build();
    work_share_open(kShare);
    frame();
    EXPECT_TRUE(work_share_spent());
    left.push_back(mem_read32(x.emitter + em::kWarmUpTicks));
  }
  EXPECT_EQ(left[0], left[1]);
  EXPECT_LT(left[0], 0x7FFFFFFFu - 5 * 100);  // a hundred steps and more
  // The next frame, 50 ticks later, goes on at the times counted from the first frame's present:
  // its newest birth is that of the step it stopped at (or the one before, when that step was
  // whole), and the births are five ticks apart.
  gTotalTicks = 1050;
  work_share_open(kShare);
  frame();
  const uint32_t left2 = mem_read32(x.emitter + em::kWarmUpTicks);
  EXPECT_LT(left2, left[0]);
  const uint32_t head = mem_read16(x.emitter + em::kHead), tail = mem_read16(x.emitter + em::kTail);
  ASSERT_NE(head, tail);
  std::vector<uint32_t> births;
  for (uint32_t s = head; s != tail; s = (s + 1) % 64) births.push_back(mem_read32(x.particles + sp::kBytes * s + sp::kBirthTicks));
  for (size_t k = 1; k < births.size(); ++k) EXPECT_EQ(births[k] - births[k - 1], 5u) << k;
  const uint32_t newest = births.back();
  EXPECT_TRUE(newest == 1000u - left2 || newest == 1000u - left2 - 5) << newest;

  // With a larger share the frame ends as well, the rest carried.
  const Emitter whole = build();
  work_share_open(10 * kShare);
  frame();
  EXPECT_TRUE(work_share_spent());
  EXPECT_NE(mem_read32(whole.emitter + em::kWarmUpTicks), 0u);
}

// Idle entries of their own at places scattered over 12 MiB (each entry and its emitter apart,
// each on a part of its own, their rings empty and nothing due), a section naming them to its
// end: the frame ends where its share does, at the same entry for the same share, and the later
// bank's entry waits for the next frame.
TEST_F(SsFrameTest, ScatteredIdleEntriesEndWithTheFramesShare) {
  test::HangAlarm alarm(120);
  constexpr uint32_t kEntries = 20000, kCell = 128;
  std::vector<size_t> stepped;
  for (int run = 0; run < 2; ++run) {
    SetUp();
    const Emitter ring = bank_with_emitter(10, 8);
    const GuestAddr span = alloc(12u << 20);
    std::vector<GuestAddr> cells;
    for (uint32_t off = 0; off + kCell <= (12u << 20); off += kCell) cells.push_back(span + off);
    std::mt19937 rng(5);
    std::shuffle(cells.begin(), cells.end(), rng);
    const GuestAddr names = alloc(4 * (kEntries + 1)), objects = alloc(4 * kEntries), data = alloc(4 * kEntries);
    for (uint32_t i = 0; i < kEntries; ++i) {
      const GuestAddr entry = cells[2 * i], m = cells[2 * i + 1];
      for (uint32_t k = 0; k < 96; k += 4) mem_write32(m + k, mem_read32(ring.emitter + k));
      for (uint32_t k = 0; k < 40; k += 4) mem_write32(entry + k, mem_read32(ring.entry + k));
      mem_write32(entry + ss_entry::kEmitter, m);
      mem_write32(entry + ss_entry::kPartIndex, rng() % kParts);
      mem_write32(m + em::kLastEmitTicks, 0);  // nothing due: the rate is 0
      mem_write32(names + 4 * i, entry);
      mem_write32(objects + 4 * i, ring.objects);
      mem_write32(data + 4 * i, ring.particles);
    }
    mem_write32(table_ + bank_table::kEmitters, names);
    ParticleObject.set(10, objects);
    mem_write32(kData + 4 * 10, data);
    bank_with_emitter(11);  // a later bank with an entry of its own
    test::GameDoubles d;
    d.stub("ssTrigCheckEnable", 1);
    work_share_open(2'000'000);
    frame();
    EXPECT_TRUE(work_share_spent());
    const auto checks = d.calls_of("ssTrigCheckEnable");
    ASSERT_FALSE(checks.empty());
    EXPECT_EQ(checks.back().a[1], 10u);  // the later bank waits
    EXPECT_LT(checks.size(), kEntries);
    stepped.push_back(checks.size());
  }
  EXPECT_EQ(stepped[0], stepped[1]);
}

// A section that names one entry over and over (an empty ring named 150,000 times, a ring of
// 32,767 live particles named 30 times) ends where the frame's share does, at the same entry for
// the same share, and a later bank's entry waits; a section that fits is stepped whole.
TEST_F(SsFrameTest, ASectionNamingOneEntryOverAndOverEndsWithTheFramesShare) {
  constexpr uint32_t kLive = 32767;
  struct Case {
    uint16_t live;
    uint32_t namings;
    uint64_t share;
    bool cut;
  };
  for (const Case& c : {Case{0, 150'000, 3'000'000, true}, Case{0, 20'000, kWorkShareUnits, false},
                        Case{kLive, 30, 4'000'000, true}, Case{kLive, 3, kWorkShareUnits, false}}) {
    SCOPED_TRACE(c.namings);
    std::vector<size_t> stepped;
    for (int run = 0; run < 2; ++run) {
      SetUp();
      Emitter x = bank_with_emitter(10, c.live == 0 ? 8 : kLive + 1);
      mem_write16(x.emitter + em::kTail, c.live);
      const GuestAddr names = alloc(4 * (c.namings + 1)), objects = alloc(4 * c.namings), data = alloc(4 * c.namings);
      for (uint32_t i = 0; i < c.namings; ++i) {
        mem_write32(names + 4 * i, x.entry);
        mem_write32(objects + 4 * i, x.objects);
        mem_write32(data + 4 * i, x.particles);
      }
      mem_write32(table_ + bank_table::kEmitters, names);
      ParticleObject.set(10, objects);
      mem_write32(kData + 4 * 10, data);
      bank_with_emitter(11);  // a later bank with an entry of its own
      test::GameDoubles d;  // emission, ageing and motion are the real ones; nothing due or expired
      d.stub("ssTrigCheckEnable", 1).stub("ssParticleSetPosition");
      work_share_open(c.share);
      frame();
      EXPECT_EQ(work_share_spent(), c.cut);
      const auto checks = d.calls_of("ssTrigCheckEnable");
      ASSERT_FALSE(checks.empty());
      EXPECT_EQ(checks.back().a[1], c.cut ? 10u : 11u);  // the later bank waits for the next frame
      if (!c.cut) EXPECT_EQ(checks.size(), c.namings + 1);
      else EXPECT_LT(checks.size(), c.namings);
      if (!c.cut) EXPECT_EQ(d.calls_of("ssParticleSetPosition").size(), uint64_t{c.namings} * c.live);
      stepped.push_back(checks.size());
    }
    EXPECT_EQ(stepped[0], stepped[1]);
  }
}

// Expired particles leave the ring from its front while the frame's share pays for their
// removals: a small share removes the oldest few and ends, the rest (still expired) wait in the
// ring, and the next frame's share removes them up to the first particle still alive.
TEST_F(SsFrameTest, RemovalOfExpiredParticlesEndsWithTheFramesShareAndGoesOn) {
  Emitter x = bank_with_emitter(10, 64);
  mem_write16(x.emitter + em::kTail, 40);
  mem_write32(x.emitter + em::kLifeTicks, 100);
  for (uint32_t s = 0; s < 40; ++s) mem_write32(x.particles + sp::kBytes * s + sp::kBirthTicks, s);
  constexpr int32_t kNow = 130;  // particles 0..30 have expired, 31..39 live on
  work_share_open(100);
  call_game_args(&ctx, ssCalcParticleLifeSpan, x.entry, x.objects, x.particles, kNow);
  EXPECT_TRUE(work_share_spent());
  const uint32_t removed = mem_read16(x.emitter + em::kHead);
  EXPECT_GT(removed, 0u);
  EXPECT_LT(removed, 31u);
  EXPECT_EQ(mem_read16(x.emitter + em::kTail), 40);
  work_share_open();
  call_game_args(&ctx, ssCalcParticleLifeSpan, x.entry, x.objects, x.particles, kNow);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(mem_read16(x.emitter + em::kHead), 31);
  EXPECT_EQ(live(x), 9u);
}

// A section of 2 million entries that the frame's step passes over (each naming no record of the
// game's memory, or naming one entry whose emitter lies outside it): each entry passed over is
// taken from the frame's work share, the walk goes on to the later bank's entry, and the judges
// of the measuring build find no work its takes do not pay for.
class HostileSweepParticleSections : public SsFrameTest {};

TEST_F(HostileSweepParticleSections, SectionsOfEntriesPassedOverAreWalkedWithinTheJudges) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  constexpr uint32_t kEntries = 2'000'000;
  constexpr GuestAddr kOutside = 0x7FFFFFF0;  // no record of the game's memory
  for (const bool entries_present : {false, true}) {
    SCOPED_TRACE(entries_present ? "one entry whose emitter lies outside memory" : "entries outside memory");
    SetUp();
    const Emitter x = bank_with_emitter(10);
    mem_write32(x.entry + ss_entry::kEmitter, kOutside);
    const GuestAddr names = alloc(4 * (kEntries + 1));
    for (uint32_t i = 0; i < kEntries; ++i) mem_write32(names + 4 * i, entries_present ? x.entry : kOutside);
    mem_write32(table_ + bank_table::kEmitters, names);
    bank_with_emitter(11);  // a later bank with an entry of its own
    test::GameDoubles d;
    d.stub("ssTrigCheckEnable", 1);
    work_share_open();
    test::FrameJudged judged;
    frame();
    EXPECT_EQ(judged.finding(), "");
    EXPECT_FALSE(work_share_spent());
    const auto checks = d.calls_of("ssTrigCheckEnable");
    ASSERT_EQ(checks.size(), 1u);  // the later bank's entry alone is stepped
    EXPECT_EQ(checks.back().a[1], 11u);
    std::printf("[ frame    ] %u entries passed over: %.3f s of the thread's time\n", kEntries, judged.seconds());
  }
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
