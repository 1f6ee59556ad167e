// Damaged particle records: rings of no slots or without a slot array, particles without a
// matrix block, mesh emitters without vertices and runaway counts. Every step ends, refuses
// what it cannot do and leaves the kernel's low memory alone.
#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/particles/particle_fixture.h"

namespace gm3::game {
namespace {

namespace te = ti_emitter_field;
namespace tp = ti_particle_field;
namespace em = ss_emitter_field;
namespace sp = ss_particle;

class ParticleGuardTest : public test::ParticleTest {
 protected:
  void SetUp() override {
    ParticleTest::SetUp();
    put_unit(kMatUnit);
    for (uint32_t k = 0; k < 7; ++k) mem_write32(0x01934550 + 4 * k, kBlocks[k]);
    mark_low_memory();
  }
  static constexpr GuestAddr kBlocks[7] = {0x0188F590, 0x0188F5E8, 0x0188F6CC, 0x0188F7B0,
                                           0x0188F808, 0x0188F860, 0x0188F8B8};
  // A ti emitter whose ring says capacity, live and head, with a slot array of `slots` records
  // (0: no slot array), each with a draw record and a matrix block.
  GuestAddr ti_emitter(uint16_t capacity, uint16_t live, uint16_t head, uint32_t slots) {
    const GuestAddr e = alloc(144), part_matrix = alloc(64);
    put_unit(part_matrix);
    mem_write32(e + te::kPartMatrix, part_matrix);
    mem_write8(e + te::kCharacterIndex, 0xFF);
    mem_write16(e + te::kCapacity, capacity);
    mem_write16(e + te::kLiveCount, live);
    mem_write16(e + te::kHead, head);
    mem_write_f32(e + te::kEmitRate, 1.0f);
    mem_write32(e + te::kLifeSpan, 10);
    if (slots != 0) {
      const GuestAddr array = alloc(tp::kBytes * slots);
      for (uint32_t i = 0; i < slots; ++i) {
        mem_write32(array + tp::kBytes * i + tp::kDrawObject, alloc(kGaObjectBytes));
        mem_write32(array + tp::kBytes * i + tp::kMatrixBlock, alloc(192));
      }
      mem_write32(e + te::kSlots, array);
    }
    return e;
  }
};

// A ring that is full from the start, or whose count lies past its slots, gives no birth
// (capacity 0 divided the slot number by zero).
TEST_F(ParticleGuardTest, ATiRingOfNoFreeSlotGivesNoBirth) {
  struct Case {
    uint16_t capacity, live;
    uint32_t slots;
  };
  for (const Case c : {Case{0, 3, 0}, Case{0, 3, 4}, Case{2, 5, 2}, Case{4, 4, 4}}) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " live " << c.live);
    const GuestAddr e = ti_emitter(c.capacity, c.live, 0, c.slots);
    mem_write16(e + te::kTail, 1);
    mem_write32(e + te::kEmitCarry, 0);
    call_game_args(&ctx, tiGenerateParticle, 50, e, 1);  // ten particles due
    EXPECT_EQ(mem_read16(e + te::kLiveCount), c.live);
    EXPECT_EQ(mem_read16(e + te::kTail), 1u);
    EXPECT_EQ(mem_read32(e + te::kEmitCarry), 0u);
  }
  // A ring with room still fills up to its capacity.
  const GuestAddr e = ti_emitter(4, 1, 0, 4);
  mem_write32(e + te::kEmitCarry, 0);
  call_game_args(&ctx, tiGenerateParticle, 50, e, 1);
  EXPECT_EQ(mem_read16(e + te::kLiveCount), 4u);
  EXPECT_EQ(mem_read16(e + te::kTail), 3u);
  EXPECT_TRUE(low_memory_intact());
}

// Live particles without a slot array are no particles: neither aged out, moved nor drawn
// from guest address 0.
TEST_F(ParticleGuardTest, ATiRingWithoutASlotArrayHoldsNothing) {
  const GuestAddr e = ti_emitter(4, 3, 1, 0);
  mem_write32(e + te::kSizeCurve, alloc(64));
  mem_write32(e + te::kUvCurve, alloc(64));
  for (const char* n : {"tiCalc_Trans", "tiCalc_matL2V", "asViewMatrix2PosRUF", "tiCalc_Refraction",
                        "ssParticleCashClear", "tiParticleGetSizeValue", "ssParticleGetUVValue"})
    doubles.stub(n);
  call_game_args(&ctx, tiCalc_LifeSpan, e);
  EXPECT_EQ(mem_read16(e + te::kLiveCount), 3u);
  EXPECT_EQ(mem_read16(e + te::kHead), 1u);
  ctx.set_r32(kT0, 10);
  call_game_args(&ctx, tiCalc_Orbit, 5, e, 1, 0x00700000);
  EXPECT_TRUE(doubles.calls_of("tiCalc_Trans").empty());
  EXPECT_TRUE(doubles.calls_of("tiParticleGetSizeValue").empty());
  EXPECT_TRUE(doubles.calls_of("tiCalc_Refraction").empty());
  EXPECT_EQ(doubles.calls_of("ssParticleCashClear").size(), 2u);  // each curve's pass still clears
  EXPECT_TRUE(low_memory_intact());
}

// A live particle without a draw record has no UV offsets to take: the UV curve passes it
// over (it wrote guest words 120 and 124), the other particles get theirs.
TEST_F(ParticleGuardTest, TheUvCurvePassesOverAParticleWithoutDrawRecord) {
  const GuestAddr e = ti_emitter(3, 2, 0, 3);
  const GuestAddr slots = mem_read32(e + te::kSlots);
  mem_write32(slots + tp::kDrawObject, 0);
  mem_write32(e + te::kUvCurve, alloc(64));
  mem_write8(e + te::kMotionKind, 200);
  doubles.stub("ssParticleCashClear").stub("ssParticleGetUVValue");
  ctx.set_r32(kT0, 10);
  call_game_args(&ctx, tiCalc_Orbit, 5, e, 0, 0x00700000);
  const auto calls = doubles.calls_of("ssParticleGetUVValue");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].a[1], mem_read32(slots + tp::kBytes + tp::kDrawObject) + ga_object::kTextureOffsets);
  EXPECT_TRUE(low_memory_intact());
}

// The straight, goal and wind kinds age a particle without a matrix block but move nothing
// (they moved guest words 48..59).
TEST_F(ParticleGuardTest, TiKindsMoveNoParticleWithoutAMatrixBlock) {
  const GuestAddr goal = alloc(16);
  put_vec(goal, {1, 2, 3, 1});
  for (GuestFn kind : {tiCalc_Trans, tiCalc_TransToGoal, tiCalc_TransToGoal_Stop, tiCalc_Goal_Disable, tiCalc_Trans_WIND,
                       tiCalc_Twist}) {
    const GuestAddr p = alloc(tp::kBytes);
    put_vec(p + tp::kVelocity, {1, 1, 1, 0});
    put_vec(p + tp::kAcceleration, {1, 1, 1, 0});
    mem_write32(p + tp::kAgeTicks, 7);
    call_game_args(&ctx, kind, 30, p, goal);
    EXPECT_EQ(mem_read32(p + tp::kAgeTicks), 37u);
    EXPECT_EQ(vec(p + tp::kVelocity), (std::array<float, 4>{1, 1, 1, 0}));
  }
  EXPECT_TRUE(low_memory_intact());
}

// A particle whose matrix block or draw record lies in the kernel's memory (or which lies there
// itself) has none: the view matrices and the refraction are not made through it.
TEST_F(ParticleGuardTest, TiMatrixStepsTakeABlockInTheKernelsMemoryForNone) {
  doubles.stub("gaMulMatrix").stub("gaInversMatrix").stub("SetSTValueForRefraction");
  const GuestAddr view = alloc(64), eye = alloc(16);
  put_unit(view);
  const GuestAddr good_block = alloc(ti_matrix_block::kBytes), good_draw = alloc(kGaObjectBytes);
  struct Case {
    const char* what;
    GuestAddr block, draw;
    bool low_particle;
  };
  const Case cases[] = {
      {"block in the kernel's memory", 0x100, good_draw, false},
      {"draw record in the kernel's memory", good_block, 0x200, false},
      {"particle in the kernel's memory", good_block, good_draw, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doubles.clear_calls();
    const GuestAddr p = c.low_particle ? 0x300 : alloc(tp::kBytes);
    mem_write32(p + tp::kMatrixBlock, c.block);
    mem_write32(p + tp::kDrawObject, c.draw);
    const bool block_bad = c.block < kGameMemoryBase || c.low_particle;
    call_game_args(&ctx, tiCalc_matL2V, p, view);
    EXPECT_EQ(doubles.calls_of("gaMulMatrix").empty(), block_bad);
    call_game_args(&ctx, tiCalc_Refraction, p, eye);
    EXPECT_TRUE(doubles.calls_of("SetSTValueForRefraction").empty());
    EXPECT_TRUE(doubles.calls_of("gaInversMatrix").empty());
  }
}

// A mesh emitter without a vertex array births at the emitter; a mesh pick without a counter,
// vertex array or vertex is refused (the swap wrote guest words 0 and 16).
TEST_F(ParticleGuardTest, AnSsMeshWithoutVerticesSwapsNothing) {
  doubles.stub("ssParticlePush_Back", [](Ctx* c, test::RecordedCall&) { c->set_v0(1); });
  doubles.stub("ssMeshParticlePush_Back", [](Ctx* c, test::RecordedCall&) { c->set_v0(1); });
  rand_answers({1, 1, 1});
  const GuestAddr entry = alloc(40), m = alloc(96), mesh = alloc(16);
  mem_write32(entry + ss_entry::kEmitter, m);
  mem_write16(m + em::kCapacity, 8);
  mem_write_f32(m + em::kEmitRate, 1.0f);
  mem_write32(m + em::kLastEmitTicks, 0);
  mem_write32(m + em::kMesh, mesh);
  mem_write16(mesh + ss_mesh::kVertexCount, 4);  // four vertices but no array
  call_game_args(&ctx, ssGenerateParticle, entry, 0x1000, 0x2000, 1, 10);
  EXPECT_EQ(doubles.calls_of("ssParticlePush_Back").size(), 2u);
  EXPECT_TRUE(doubles.calls_of("ssMeshParticlePush_Back").empty());

  const GuestAddr counter = alloc(16), vertices = alloc(64);
  struct Case {
    GuestAddr counter, vertices;
    int32_t count;
  };
  for (const Case c :
       {Case{counter, 0, 4}, Case{0, vertices, 4}, Case{counter, vertices, 0}, Case{counter, vertices, -3}}) {
    doubles.clear_calls();
    ctx.set_r32(kT1, entry);
    ctx.set_r32(kT2, m);
    call_game_args(&ctx, ssMeshParticleGetNextVertID2, c.counter, static_cast<uint32_t>(c.count), c.vertices, 0x1000);
    EXPECT_EQ(ctx.v0(), 0u);
    EXPECT_TRUE(doubles.calls_of("ssMeshParticlePush_Back").empty());
  }
  EXPECT_TRUE(low_memory_intact());
}

// A damaged pool counter refills the pool: the pick stays among the mesh's vertices.
TEST_F(ParticleGuardTest, AnSsPoolCounterPastTheVerticesRefills) {
  doubles.stub("ssMeshParticlePush_Back", [](Ctx* c, test::RecordedCall&) { c->set_v0(1); });
  const GuestAddr counter = alloc(16), vertices = alloc(64), entry = alloc(40);
  for (uint32_t k = 0; k < 4; ++k) put_vec(vertices + 16 * k, {static_cast<float>(k), 0, 0, 1});
  for (uint32_t held : {0x7FFFFFFFu, 0x80000000u, 5u}) {
    rand_answers({2});
    mem_write32(counter, held);
    ctx.set_r32(kT1, entry);
    call_game_args(&ctx, ssMeshParticleGetNextVertID2, counter, 4, vertices, 0x1000);
    EXPECT_EQ(ctx.v0(), 1u);
    EXPECT_EQ(rand_args().back(), 4u);
    EXPECT_EQ(mem_read32(counter), 3u);
  }
}

// A null emitter in an entry is no emitter; a ring whose head lies past its slots takes no
// more births than its slots, whatever the birth reports.
TEST_F(ParticleGuardTest, SsStepsEndOnDamagedEmitters) {
  const GuestAddr entry = alloc(40);
  for (GuestFn step : {ssGenerateParticle, ssCalcParticleLifeSpan, ssCalcParticleOrbit})
    call_game_args(&ctx, step, entry, 0x1000, 0x2000, 1, 10);
  call_game_args(&ctx, ssParticlePop_Front, 0x1000, 0);
  EXPECT_EQ(ctx.v0(), 0u);
  call_game_args(&ctx, ssParticleLifeCheck, 0, 0, 0x2000, 10);
  EXPECT_EQ(ctx.v0(), 0u);

  doubles.stub("ssParticlePush_Back", [](Ctx* c, test::RecordedCall&) { c->set_v0(1); });
  const GuestAddr m = alloc(96);
  mem_write32(entry + ss_entry::kEmitter, m);
  mem_write16(m + em::kCapacity, 6);
  mem_write16(m + em::kHead, 40);
  mem_write_f32(m + em::kEmitRate, 1.0e9f);  // a count near 2^31
  mem_write32(m + em::kLastEmitTicks, 0);
  call_game_args(&ctx, ssGenerateParticle, entry, 0x1000, 0x2000, 1, 10);
  EXPECT_EQ(doubles.calls_of("ssParticlePush_Back").size(), 6u);
  EXPECT_EQ(mem_read32(m + em::kLastEmitTicks), 10u);
  EXPECT_TRUE(low_memory_intact());
}


// Slot arrays that lie outside the game's memory hold no particle: none is moved or coloured.
TEST_F(ParticleGuardTest, SsSlotArraysOutsideTheGamesMemoryAreNotVisited) {
  const GuestAddr entry = alloc(40), m = alloc(96), d = alloc(kGaObjectBytes * 4), p = alloc(sp::kBytes * 4);
  mem_write32(entry + ss_entry::kEmitter, m);
  mem_write16(m + em::kCapacity, 4);
  mem_write16(m + em::kHead, 0);
  mem_write16(m + em::kTail, 3);
  mem_write32(m + em::kSizeCurve, alloc(16));
  doubles.stub("ssParticleSetPosition").stub("ssParticleSetSize").stub("ssParticleCashClear");
  struct Case {
    GuestAddr objects, particles;
    size_t moved;
  };
  const Case cases[] = {{d, p, 3}, {0x100, p, 0}, {d, 0x40, 0}, {0x01FFFF80, p, 0}, {d, 0x01FFFF00, 0}};
  for (const Case& c : cases) {
    doubles.clear_calls();
    call_game_args(&ctx, ssCalcParticleOrbit, entry, c.objects, c.particles, 10, 0);
    EXPECT_EQ(doubles.calls_of("ssParticleSetPosition").size(), c.moved) << c.objects << " " << c.particles;
    EXPECT_EQ(doubles.calls_of("ssParticleSetSize").size(), c.moved) << c.objects << " " << c.particles;
  }
  EXPECT_TRUE(low_memory_intact());
}


// A motion-kind word outside the game's memory (the thread's return mark among them) names no
// function: nothing is called and the step returns.
TEST_F(ParticleGuardTest, AMotionWordOutsideTheGamesMemoryCallsNothing) {
  const GuestAddr e = ti_emitter(4, 2, 0, 4);
  mem_write8(e + te::kMotionKind, 0);
  for (const GuestAddr word : {0xFFFFFFF0u, 0x40u, 0x02000000u}) {
    mem_write32(0x01934550, word);
    call_game_args(&ctx, tiCalc_Orbit, 5, e, 0, 0x00700000);
    EXPECT_EQ(ctx.sp(), kStackTop) << word;
  }
  mem_write32(0x01934550, kBlocks[0]);
  EXPECT_TRUE(low_memory_intact());
}


// An emitter in the kernel's memory, or one that runs past the end of memory, is not followed by
// the birth, ageing or motion steps: nothing is born, aged or moved, and nothing read there.
TEST_F(ParticleGuardTest, SsStepsDoNotFollowAnEmitterOutsideTheGameMemory) {
  for (const char* n : {"ssParticlePush_Back", "ssParticleLifeCheck", "ssParticlePop_Front", "ssParticleSetPosition"})
    doubles.stub(n, [](Ctx* c, test::RecordedCall&) { c->set_v0(1); });
  const GuestAddr d = alloc(kGaObjectBytes * 8), p = alloc(sp::kBytes * 8);
  struct Case {
    const char* what;
    GuestAddr m;
  };
  // Past the end of memory, the emitter's last bytes are its emission time (+36).
  const Case cases[] = {{"in the kernel's memory", 0x80}, {"past the end of memory", kGuestRamBytes - 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mark_low_memory();
    doubles.clear_calls();
    reset_unmapped_count_for_tests();
    const GuestAddr entry = alloc(40);
    mem_write32(entry + ss_entry::kEmitter, c.m);
    call_game_args(&ctx, ssGenerateParticle, entry, d, p, 1, 10);
    call_game_args(&ctx, ssCalcParticleLifeSpan, entry, d, p, 10);
    ctx.set_r32(kT0, 10);
    call_game_args(&ctx, ssCalcParticleOrbit, entry, d, p, 10);
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_EQ(unmapped_access_count(), 0u);
    EXPECT_TRUE(low_memory_intact());
  }
}

// A mesh in the kernel's memory, or past the end of memory, is no mesh: the emitter births at
// itself, and nothing is read there.
TEST_F(ParticleGuardTest, AnSsMeshOutsideTheGameMemoryIsNone) {
  doubles.stub("ssParticlePush_Back", [](Ctx* c, test::RecordedCall&) { c->set_v0(1); });
  doubles.stub("ssMeshParticleGetNextVertID2", [](Ctx* c, test::RecordedCall&) { c->set_v0(1); });
  for (const GuestAddr mesh : {GuestAddr{0x100}, kGuestRamBytes - 8}) {
    SCOPED_TRACE(mesh);
    doubles.clear_calls();
    reset_unmapped_count_for_tests();
    const GuestAddr entry = alloc(40), m = alloc(96);
    mem_write32(entry + ss_entry::kEmitter, m);
    mem_write16(m + em::kCapacity, 8);
    mem_write_f32(m + em::kEmitRate, 1.0f);
    mem_write32(m + em::kLastEmitTicks, 0);
    mem_write32(m + em::kMesh, mesh);  // in the kernel's memory its words read as vertices and a count
    call_game_args(&ctx, ssGenerateParticle, entry, 0x1000, 0x2000, 1, 10);
    EXPECT_EQ(doubles.calls_of("ssParticlePush_Back").size(), 2u);
    EXPECT_TRUE(doubles.calls_of("ssMeshParticleGetNextVertID2").empty());
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
  EXPECT_TRUE(low_memory_intact());
}

}  // namespace
}  // namespace gm3::game
