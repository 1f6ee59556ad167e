#include <functional>

#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/particles/particle_fixture.h"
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

// The warm-ups of one frame move no more than 2^23 particles in all: over a ring of 60,000 live
// particles a warm-up of 1,000 steps ends after 139 (60,001 each, the step counted too), the
// next emitter's warm-up, over the same many particles, has no step left, and both emitters
// take normal steps from the next frame. Said once.
TEST_F(SsFrameTest, TheWarmUpsOfAFrameMoveNoMoreThanAFramesWorthOfParticles) {
  Emitter first = bank_with_emitter(10), second = bank_with_emitter(11);
  for (const Emitter& x : {first, second}) {
    mem_write16(x.emitter + em::kCapacity, 65535);
    mem_write16(x.emitter + em::kHead, 0);
    mem_write16(x.emitter + em::kTail, 60000);
  }
  stub_steps();
  doubles.stub("ssTrigCheckEnable", 1);
  mem_write32(first.emitter + em::kWarmUpTicks, 5 * 1000);
  mem_write32(second.emitter + em::kWarmUpTicks, 30);
  test::LogCapture log;
  frame();
  const auto calls = doubles.calls_of("ssGenerateParticle");
  ASSERT_EQ(calls.size(), 139u);
  for (const auto& c : calls) EXPECT_EQ(c.a[0], first.entry);
  EXPECT_EQ(static_cast<int32_t>(calls.back().t[0]), 1000 - 5 * (1000 - 138));
  EXPECT_EQ(mem_read32(first.emitter + em::kWarmUpTicks), 0u);
  EXPECT_EQ(mem_read32(second.emitter + em::kWarmUpTicks), 0u);
  EXPECT_EQ(log.count("the warm-ups of a frame move more particles than a frame may"), 1);
  doubles.clear_calls();
  frame();
  EXPECT_EQ(doubles.calls_of("ssGenerateParticle").size(), 2u);
}

// An emitter outside the game's memory is a skipped entry: its warm-up word is never cleared.
TEST_F(SsFrameTest, AnEmitterOutsideTheGamesMemoryIsSkipped) {
  Emitter x = bank_with_emitter(10);
  stub_steps();
  mark_low_memory();
  for (const GuestAddr m : {0x80u, 0x01FFFFF0u}) {
    mem_write32(x.entry + ss_entry::kEmitter, m);
    frame();
    EXPECT_TRUE(doubles.calls_of("ssGenerateParticle").empty()) << m;
    EXPECT_TRUE(low_memory_intact()) << m;
  }
}

// The bank's particle tables and its data table are read only inside the game's memory: a table
// in the kernel's memory is none (the bank's emitters are skipped), and a table entry past the end
// of memory is none (that emitter is skipped).
TEST_F(SsFrameTest, ParticleTablesOutsideTheGamesMemoryAreNone) {
  struct Case {
    const char* name;
    std::function<void(const Emitter&)> place;
    size_t stepped;  // emitters stepped of the section's two
  };
  const Case cases[] = {
      {"objects in the kernel's memory", [](const Emitter&) { ParticleObject.set(10, 0x100); }, 0},
      {"particles in the kernel's memory", [](const Emitter&) { mem_write32(kData + 40, 0x200); }, 0},
      {"data table in the kernel's memory", [](const Emitter&) { All_table_TBL.set(10, 0x40); }, 0},
      {"objects ending with memory",
       [](const Emitter& x) {
         mem_write32(kGuestRamBytes - 4, x.objects);
         ParticleObject.set(10, kGuestRamBytes - 4);
       },
       1},
      {"particles ending with memory",
       [](const Emitter& x) {
         mem_write32(kGuestRamBytes - 4, x.particles);
         mem_write32(kData + 40, kGuestRamBytes - 4);
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const Emitter x = bank_with_emitter(10);
    // A second entry, stepped with the tables' second words.
    const GuestAddr entry = alloc(40), section = alloc(12);
    for (uint32_t k = 0; k < 40; k += 4) mem_write32(entry + k, mem_read32(x.entry + k));
    mem_write32(section, x.entry);
    mem_write32(section + 4, entry);
    mem_write32(table_ + bank_table::kEmitters, section);
    const GuestAddr objects = alloc(8), data = alloc(8);
    mem_write32(objects, x.objects);
    mem_write32(objects + 4, x.objects);
    mem_write32(data, x.particles);
    mem_write32(data + 4, x.particles);
    ParticleObject.set(10, objects);
    mem_write32(kData + 40, data);
    c.place(x);
    mark_low_memory();  // with copies of the bank's words where the kernel's memory is
    mem_write32(0x40 + bank_table::kEmitters, section);
    mem_write32(0x100, x.objects);
    mem_write32(0x104, x.objects);
    mem_write32(0x200, x.particles);
    mem_write32(0x204, x.particles);
    stub_steps();
    doubles.clear_calls();
    frame();
    EXPECT_EQ(doubles.calls_of("ssCalcParticleOrbit").size(), c.stepped);
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
}

// The frame steps every emitter of the section up to its 0 word, however many there are.
TEST_F(SsFrameTest, EveryEmitterOfALongSectionSteps) {
  constexpr uint32_t kEmitters = 1100;
  const Emitter x = bank_with_emitter(10, 2);
  const GuestAddr section = alloc(4 * (kEmitters + 1)), objects = alloc(4 * kEmitters), data = alloc(4 * kEmitters);
  std::vector<GuestAddr> entries;
  for (uint32_t i = 0; i < kEmitters; ++i) {
    const GuestAddr entry = alloc(40), m = alloc(96);
    for (uint32_t k = 0; k < 40; k += 4) mem_write32(entry + k, mem_read32(x.entry + k));
    for (uint32_t k = 0; k < 96; k += 4) mem_write32(m + k, mem_read32(x.emitter + k));
    mem_write32(entry + ss_entry::kEmitter, m);
    mem_write32(section + 4 * i, entry);
    mem_write32(objects + 4 * i, x.objects);
    mem_write32(data + 4 * i, x.particles);
    entries.push_back(entry);
  }
  mem_write32(table_ + bank_table::kEmitters, section);
  ParticleObject.set(10, objects);
  mem_write32(kData + 4 * 10, data);
  stub_steps();
  frame();
  std::vector<GuestAddr> stepped;
  for (const auto& call : doubles.calls_of("ssCalcParticleOrbit")) stepped.push_back(call.a[0]);
  EXPECT_EQ(stepped, entries);
}

TEST_F(SsFrameTest, TheBankWalkStepsDrawnBanksAndHoldsTheOthers) {
  struct Case {
    const char* what;
    uint32_t pause;
    std::vector<uint32_t> stepped;
    std::vector<uint32_t> held;  // banks whose particle time stood still this frame
  };
  const Case cases[] = {
      {"running", 0, {2, 10, 20}, {3, 4, 30, 31}},
      {"paused", 1, {2}, {3, 4}},
      {"paused, scenes running", 2, {2, 10, 20}, {3, 4, 30, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    for (uint32_t b : {2u, 3u, 4u, 10u, 11u, 20u, 30u, 31u}) bank_with_emitter(b);
    show(3, 1, 1, 0);
    mem_write32(kBankInfo + kBankInfoRowBytes * 3 + kBankDrawn, 0);  // hidden
    show(4, 1, 1, 4);                                                 // frozen
    show(10, 3);                                                      // rows 11 and 12 are bank 10's
    show(30, 1, kBankKindBehaviour);
    show(31, 1, 1, 4);
    test::GameDoubles steps;
    for (const char* n : {"ssGenerateParticle", "ssCalcParticleLifeSpan", "ssCalcParticleOrbit"}) steps.stub(n);
    steps.stub("ssTrigCheckEnable", 1);
    pause_ = c.pause;
    frame();
    std::vector<uint32_t> stepped;
    for (const auto& call : steps.calls_of("ssCalcParticleOrbit")) stepped.push_back(call.t[0]);
    EXPECT_EQ(stepped, c.stepped);
    for (uint32_t b : c.held) EXPECT_EQ(pass_ticks(b), b < 6 ? 7u : 5u) << b;
    for (uint32_t b : {2u, 10u, 20u}) EXPECT_EQ(pass_ticks(b), 0u) << b;
    if (c.pause == 1) EXPECT_EQ(pass_ticks(30), 0u);
    EXPECT_EQ(steps.names()[0], "ssTrigCheckEnable");
  }
}

TEST_F(SsFrameTest, AHiddenBankResumesWhereItStood) {
  Emitter x = bank_with_emitter(10);
  mem_write_f32(x.emitter + em::kEmitRate, 1.0f);
  doubles.stub("ssCalcParticleOrbit").stub("ssTrigCheckEnable", 1);
  frame();
  gTotalTicks = gTotalTicks + 5;
  frame();
  const uint32_t born = live(x);
  mem_write32(kBankInfo + kBankInfoRowBytes * 10 + kBankDrawn, 0);
  for (int k = 0; k < 60; ++k) {
    gTotalTicks = gTotalTicks + 5;
    frame();
  }
  mem_write32(kBankInfo + kBankInfoRowBytes * 10 + kBankDrawn, 1);
  EXPECT_EQ(pass_ticks(10), 300u);
  gTotalTicks = gTotalTicks + 5;
  frame();
  EXPECT_EQ(live(x), born + 1);  // one frame's worth, not sixty
  EXPECT_EQ(static_cast<int32_t>(mem_read32(x.emitter + em::kLastEmitTicks)), 1010);
}

TEST_F(SsFrameTest, MeshPicksUseEveryVertexOncePerPool) {
  const GuestAddr vertices = alloc(64), counter = alloc(16);
  for (uint32_t k = 0; k < 4; ++k) put_vec(vertices + 16 * k, {static_cast<float>(k), 0, 0, 1});
  rand_answers({3, 0, 1, 0, 2, 1});
  bool refuse = false;
  doubles.stub("ssMeshParticlePush_Back", [&](Ctx* c, test::RecordedCall&) { c->set_v0(refuse ? 0 : 1); });
  auto order = [&] {
    std::string s;
    for (uint32_t k = 0; k < 4; ++k) s += static_cast<char>('A' + static_cast<int>(mem_read_f32(vertices + 16 * k)));
    return s;
  };
  auto pick = [&] {
    ctx.set_r32(kT0, 0x1000);
    ctx.set_r32(kT1, alloc(40));
    ctx.set_r32(kT2, 0x2000);
    ctx.set_r32(kT3, 55);
    call_game_args(&ctx, ssMeshParticleGetNextVertID2, counter, 4, vertices, 0x3000);
    return ctx.v0();
  };
  std::vector<std::string> orders;
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(pick(), 1u);
    orders.push_back(order());
  }
  EXPECT_EQ(rand_args(), (std::vector<uint32_t>{4, 3, 2, 1, 4, 3}));
  std::vector<uint32_t> indices;
  for (const auto& c : doubles.calls_of("ssMeshParticlePush_Back")) indices.push_back(c.t[1]);
  EXPECT_EQ(indices, (std::vector<uint32_t>{3, 0, 1, 0, 2, 1}));  // D, A, B, C, A, B
  EXPECT_EQ(orders, (std::vector<std::string>{"ABCD", "CBAD", "CBAD", "CBAD", "CBDA", "CDBA"}));

  // A refused birth keeps the counter decremented and swaps nothing.
  refuse = true;
  rand_answers({0});
  mem_write32(counter, 3);
  EXPECT_EQ(pick(), 0u);
  EXPECT_EQ(mem_read32(counter), 2u);
  EXPECT_EQ(order(), "CDBA");
}

TEST_F(SsFrameTest, AgeingRemovesExpiredParticlesFromTheHead) {
  const GuestAddr m = alloc(96), particles = alloc(sp::kBytes * 8), d = 0x00700000;
  mem_write16(m + em::kCapacity, 8);
  mem_write16(m + em::kHead, 6);
  mem_write16(m + em::kTail, 2);
  mem_write32(m + em::kLifeTicks, 300);
  for (uint32_t s = 0; s < 8; ++s) mem_write32(particles + sp::kBytes * s + sp::kBirthTicks, 100);
  auto check = [&](uint32_t slot, int32_t t) {
    call_game_args(&ctx, ssParticleLifeCheck, m, slot, particles, t);
    return ctx.v0();
  };
  EXPECT_EQ((std::vector<uint32_t>{check(7, 400), check(1, 400), check(2, 400), check(5, 400), check(9, 400)}),
            (std::vector<uint32_t>{1, 1, 0, 0, 0}));
  EXPECT_EQ(check(6, 399), 0u);
  EXPECT_EQ(check(6, 400), 1u);

  mem_write16(m + em::kHead, 7);
  call_game_args(&ctx, ssParticlePop_Front, d, m);
  EXPECT_EQ(ctx.v0(), d + 896);
  EXPECT_EQ(mem_read16(m + em::kHead), 0);
  mem_write16(m + em::kHead, 2);
  call_game_args(&ctx, ssParticlePop_Front, d, m);
  EXPECT_EQ(ctx.v0(), 0u);

  // The life-span step pops while the head has expired.
  const GuestAddr entry = alloc(40);
  mem_write32(entry + ss_entry::kEmitter, m);
  mem_write16(m + em::kHead, 6);
  mem_write32(particles + sp::kBytes * 0 + sp::kBirthTicks, 200);  // slot 0 lives longer
  call_game_args(&ctx, ssCalcParticleLifeSpan, entry, d, particles, 400);
  EXPECT_EQ(mem_read16(m + em::kHead), 0);
  // A broken ring holds nothing.
  mem_write16(m + em::kHead, 9);
  EXPECT_EQ(check(1, 400), 0u);
  call_game_args(&ctx, ssCalcParticleLifeSpan, entry, d, particles, 400);
  EXPECT_EQ(mem_read16(m + em::kHead), 9);
}

class SsOrbitTest : public SsFrameTest {
 protected:
  void SetUp() override {
    SsFrameTest::SetUp();
    x_ = bank_with_emitter(10);
    for (const char* n : {"ssParticleSetPosition", "tiParticleSetPositionToGoal", "tiParticleSetPositionToGoal_Stop",
                          "tiParticleSetPositionGoalDisable", "tiParticleSetPosition_WIND",
                          "tiParticleSetPosition_Twist", "ssParticleSetSize", "ssParticleSetAlpha",
                          "ssParticleSetUV", "ssParticleSetVRGB", "ssParticleCashClear"})
      doubles.stub(n);
    mem_write16(x_.emitter + em::kHead, 6);
    mem_write16(x_.emitter + em::kTail, 2);
  }
  void orbit() {
    ctx.set_r32(kT0, 10);
    call_game_args(&ctx, ssCalcParticleOrbit, x_.entry, x_.objects, x_.particles, 77);
  }
  // Each call as its name and the slot of its particle argument.
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& c : doubles.calls()) {
      std::string s = c.name;
      if (c.name == "ssParticleCashClear") {  // no arguments
        out.push_back(s);
        continue;
      }
      for (uint32_t w : {c.a[0], c.a[1], c.a[2]}) {
        if (w >= x_.particles && w < x_.particles + sp::kBytes * 8) s += " " + std::to_string((w - x_.particles) / sp::kBytes);
      }
      out.push_back(s);
    }
    return out;
  }
  Emitter x_{};
};

TEST_F(SsOrbitTest, EveryPassWalksTheLiveSlotsInRingOrder) {
  orbit();
  EXPECT_EQ(calls(), (Names{"ssParticleSetPosition 6", "ssParticleSetPosition 7", "ssParticleSetPosition 0",
                            "ssParticleSetPosition 1"}));
  const auto first = doubles.calls()[0];
  EXPECT_EQ((Words{first.a[0], first.a[1], first.a[3]}), (Words{x_.emitter, x_.objects + 6 * 128, 77}));

  doubles.clear_calls();
  mem_write16(x_.emitter + em::kHead, 2);
  orbit();
  EXPECT_TRUE(doubles.calls().empty());  // empty ring: not even a cache clear

  mem_write16(x_.emitter + em::kHead, 1);
  mem_write8(x_.emitter + em::kMotionKind, 5);
  const GuestAddr colours = alloc(32);
  mem_write32(x_.tmpl + ga_object::kColours, colours);
  for (uint32_t f : {em::kSizeCurve, em::kAlphaCurve, em::kUvCurve, em::kColourCurve}) mem_write32(x_.emitter + f, 0x5000 + f);
  orbit();
  EXPECT_EQ(calls(), (Names{"ssParticleCashClear", "ssParticleSetSize 1", "ssParticleCashClear", "ssParticleSetAlpha 1",
                            "ssParticleCashClear", "ssParticleSetUV 1", "ssParticleCashClear", "ssParticleSetVRGB 1"}));
  const auto alpha = doubles.calls_of("ssParticleSetAlpha")[0];
  EXPECT_EQ((Words{alpha.a[0], alpha.a[3], alpha.t[0]}), (Words{0x5000 + em::kAlphaCurve, colours + 16, 77}));
}

TEST_F(SsOrbitTest, GoalKindsChooseOnceByTheGoalsSwitch) {
  struct Case {
    uint8_t kind;
    bool goal_off;
    const char* called;
  };
  const Case cases[] = {{1, false, "tiParticleSetPositionToGoal"},
                        {1, true, "tiParticleSetPositionGoalDisable"},
                        {2, false, "tiParticleSetPositionToGoal_Stop"},
                        {2, true, "tiParticleSetPositionGoalDisable"},
                        {4, false, "tiParticleSetPosition_WIND"},
                        {6, false, "tiParticleSetPosition_Twist"}};
  mem_write16(x_.emitter + em::kHead, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.called);
    doubles.clear_calls();
    mem_write8(x_.emitter + em::kMotionKind, c.kind);
    mem_write32(x_.emitter + em::kGoalPart, 0);  // part 0 is read like any other
    mem_write32(part(0) + 16, c.goal_off ? 1 : 0);
    orbit();
    EXPECT_EQ(doubles.calls().size(), 2u);
    for (const auto& call : doubles.calls()) EXPECT_EQ(call.name, c.called);
    const auto& first = doubles.calls()[0];
    if (c.goal_off) EXPECT_EQ((Words{first.a[0], first.a[1], first.a[2]}), (Words{x_.objects, x_.particles, 77}));
    else EXPECT_EQ(first.a[0], x_.emitter);
  }
}


// A goal part, a template or its colours in the kernel's memory or past the end of memory are
// not followed: a goal there is no goal (the particles coast), colours there give no alpha pass.
TEST_F(SsOrbitTest, GoalsAndTemplateColoursOutsideTheGamesMemoryAreNone) {
  mem_write16(x_.emitter + em::kHead, 0);
  mem_write32(x_.emitter + em::kGoalPart, 0);
  mark_low_memory();  // part 0's flags there read as switched on
  for (const GuestAddr table : {GuestAddr{0x100}, kGuestRamBytes - model_parts::kFirstRecord - 8}) {
    SCOPED_TRACE(table);
    doubles.clear_calls();
    reset_unmapped_count_for_tests();
    pModelPartsHeader.set(10, table);
    mem_write8(x_.emitter + em::kMotionKind, 1);
    orbit();
    EXPECT_EQ(doubles.calls_of("tiParticleSetPositionGoalDisable").size(), 2u);
    EXPECT_TRUE(doubles.calls_of("tiParticleSetPositionToGoal").empty());
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
  mem_write8(x_.emitter + em::kMotionKind, 5);
  mem_write32(x_.emitter + em::kAlphaCurve, 0x5000);
  struct Case {
    const char* what;
    GuestAddr tmpl, colours;
  };
  const Case cases[] = {{"template in the kernel's memory", 0x80, 0},
                        {"template past the end of memory", kGuestRamBytes - 8, 0},
                        {"colours in the kernel's memory", x_.tmpl, 0x200},
                        {"colours past the end of memory", x_.tmpl, kGuestRamBytes - 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doubles.clear_calls();
    reset_unmapped_count_for_tests();
    mem_write32(x_.entry + ss_entry::kTemplate, c.tmpl);
    if (c.colours != 0) mem_write32(c.tmpl + ga_object::kColours, c.colours);
    orbit();
    EXPECT_TRUE(doubles.calls_of("ssParticleSetAlpha").empty());
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
  EXPECT_TRUE(low_memory_intact());
}

// The entries and the live particles of their rings are records of their own: one frame steps
// no more entries than memory holds entry records (2^25 / 40 = 838,860), and its normal steps
// move no more live particles than memory holds particle records (2^25 / 192 = 174,762).
// Sections that name one entry over and over are cut there, said once, and a later bank's
// entry is left too; a section that fits is stepped whole.
TEST_F(SsFrameTest, AFrameStepsNoMoreEntriesAndParticlesThanMemoryHolds) {
  constexpr uint32_t kEntryRecords = 838860, kLive = 32767;
  struct Case {
    uint16_t live;
    uint32_t namings, moves;
    bool cut;
  };
  // An empty ring named past the entries' bound, and to one short of it (the later bank's entry
  // is the last that fits); a ring of 32,767 live particles named 7 times (five fit: 163,835).
  for (const Case& c : {Case{0, kEntryRecords + 10, kEntryRecords, true}, Case{0, kEntryRecords - 1, kEntryRecords, false},
                        Case{kLive, 7, 5, true}}) {
    SCOPED_TRACE(c.namings);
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
    Emitter later = bank_with_emitter(11);  // a later bank with an entry of its own
    test::GameDoubles d;  // emission and ageing are the real ones: nothing is due, no particle expires
    d.stub("ssCalcParticleOrbit");
    test::LogCapture log;
    frame();
    // A frame that fits moves the later bank's emitter as well.
    EXPECT_EQ(d.calls().size(), c.moves);
    EXPECT_EQ(log.count("name more entries or live particles than memory holds"), c.cut ? 1 : 0);
    (void)later;
  }
}

}  // namespace
}  // namespace gm3::game
