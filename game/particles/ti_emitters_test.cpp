#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/particles/particle_fixture.h"
#include "game/triggers/character.h"
#include "runtime/core/work_share.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

namespace te = ti_emitter_field;
namespace tp = ti_particle_field;
using Vec4 = std::array<float, 4>;

class TiEmitterTest : public test::ParticleTest {
 protected:
  static constexpr uint32_t kBank = 10;

  void SetUp() override {
    ParticleTest::SetUp();
    make_bank(kBank);
    put_unit(kMatUnit);
  }

  struct Emitter {
    GuestAddr e, slots;
    std::vector<GuestAddr> draw, block;
  };
  Emitter emitter(uint16_t capacity) {
    Emitter x{alloc(144), alloc(tp::kBytes * capacity), {}, {}};
    mem_write16(x.e + te::kCapacity, capacity);
    mem_write32(x.e + te::kSlots, x.slots);
    mem_write32(x.e + te::kLifeSpan, 10);
    mem_write8(x.e + te::kCharacterIndex, 0xFF);
    for (uint32_t i = 0; i < capacity; ++i) {
      x.draw.push_back(alloc(kGaObjectBytes));
      x.block.push_back(alloc(192));
      mem_write32(x.slots + tp::kBytes * i + tp::kDrawObject, x.draw.back());
      mem_write32(x.slots + tp::kBytes * i + tp::kMatrixBlock, x.block.back());
    }
    return x;
  }
  void init() {
    ctx.set_a0(kBank);
    call_game(&ctx, tiParticleInit);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  void generate(const Emitter& x, int32_t ticks, bool enabled = true) {
    ctx.set_a0(static_cast<uint32_t>(ticks));
    ctx.set_a1(x.e);
    ctx.set_a2(enabled ? 1 : 0);
    call_game(&ctx, tiGenerateParticle);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  GuestAddr slot(const Emitter& x, uint32_t s) const { return x.slots + tp::kBytes * s; }
  // A point emitter on part 2 whose matrix is m.
  void on_part(const Emitter& x, std::initializer_list<Vec4> m) {
    put_matrix(part(2) + 448, m);
    mem_write32(x.e + te::kPartMatrix, part(2) + 448);
  }
};

TEST_F(TiEmitterTest, InitPreparesBothListsUpToTheirEnds) {
  Emitter a = emitter(30), b = emitter(3), c = emitter(0), after = emitter(2);
  mem_write_f32(a.e + te::kEmitRate, 0.05f);
  mem_write32(a.e + te::kLifeSpan, 20);
  mem_write16(a.e + te::kPartIndex, 3);
  mem_write16(a.e + te::kGoalPartIndex, 4);
  mem_write16(a.e + te::kLiveCount, 5);
  mem_write16(a.e + te::kHead, 6);
  mem_write16(a.e + te::kTail, 7);
  mem_write_f32(b.e + te::kEmitRate, 0.1f);
  mem_write32(b.e + te::kGoalPosition, 0xBEEF);
  const GuestAddr mesh = alloc(24);
  mem_write32(mesh + ti_mesh::kPartIndex, 5);
  mem_write32(mesh + ti_mesh::kUsedCount, 9);
  mem_write32(b.e + te::kMesh, mesh);
  mem_write32(table_ + bank_table::kTiEmitters, list({a.e, 0, after.e}));
  mem_write32(table_ + bank_table::kRefractionEmitters, list({b.e, c.e}));
  init();
  EXPECT_EQ(mem_read_f32(a.e + te::kEmitRate), 0.25f);  // 30 / ((20 x 0.1) x 60)
  EXPECT_EQ(mem_read_f32(b.e + te::kEmitRate), 0.1f);
  EXPECT_EQ(mem_read_f32(c.e + te::kEmitRate), 0.0f);   // no slots: rate 0
  EXPECT_EQ(mem_read32(a.e + te::kEmitCarry), 0xFFFFFFFFu);
  EXPECT_EQ(mem_read32(a.e + te::kPartMatrix), parts_ + 64 + 2688 + 448);
  EXPECT_EQ(mem_read32(a.e + te::kGoalPosition), part(4) + 240);
  EXPECT_EQ(mem_read32(b.e + te::kGoalPosition), 0xBEEFu);
  EXPECT_EQ(mem_read32(mesh + ti_mesh::kPartMatrix), part(5) + 448);
  EXPECT_EQ(mem_read32(mesh + ti_mesh::kUsedCount), 0u);
  EXPECT_EQ((std::vector<uint32_t>{mem_read16(a.e + te::kLiveCount), mem_read16(a.e + te::kHead),
                                   mem_read16(a.e + te::kTail)}),
            (std::vector<uint32_t>{5, 6, 7}));
  EXPECT_EQ(mem_read32(a.draw[2] + 56), a.slots + 320);
  EXPECT_EQ(mem_read32(a.draw[2] + 88), a.block[2] + 64);
  EXPECT_EQ(mem_read32(a.draw[2] + 92), a.block[2] + 128);
  EXPECT_EQ(mem_read32(b.draw[0] + 56), b.slots + 64);
  EXPECT_EQ(mem_read32(after.e + te::kEmitCarry), 0u);  // after the list's 0: untouched
  EXPECT_EQ(mem_read32(after.draw[0] + 56), 0u);
}

TEST_F(TiEmitterTest, EmissionCountsTicksAndCarriesFramesThatGiveNone) {
  struct Frame {
    float rate;
    int32_t ticks, carry;
    bool enabled;
    uint16_t live, capacity;
    uint32_t births;
    int32_t carry_after;
  };
  const Frame frames[] = {
      {0.5f, 5, 0, true, 0, 8, 0, 5},     // 2.5 / 5 -> 0
      {0.5f, 5, 5, true, 0, 8, 1, 0},     // the next frame
      {1.0f, 10, 0, true, 0, 8, 2, 0},
      {1.0f, 10, -1, true, 0, 8, 0, 0},   // the first call after set-up
      {0.5f, 5, 0, false, 0, 8, 0, 5},    // disabled: the carry still grows
      {0.5f, 5, 5, false, 0, 8, 0, 0},    // and resets at a count of 1
      {5.0f, 5, 0, true, 6, 8, 2, 0},     // the rest of 5 finds the ring full
      {-1.0f, 5, 0, true, 0, 8, 0, 0},    // count -1
      {-0.5f, 5, 0, true, 0, 8, 0, 5},    // count -0.5 truncates to 0
      {0.7f, 50, 0, true, 0, 8, 7, 0},    // 50 x 0.7f rounds to 35.0
      {1.0f, 5, 0, true, 0, 0, 0, 0},     // no slots
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(testing::Message() << "rate " << f.rate << " ticks " << f.ticks << " carry " << f.carry);
    Emitter x = emitter(f.capacity);
    on_part(x, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    mem_write_f32(x.e + te::kEmitRate, f.rate);
    mem_write32(x.e + te::kEmitCarry, static_cast<uint32_t>(f.carry));
    mem_write16(x.e + te::kLiveCount, f.live);
    mem_write16(x.e + te::kTail, f.capacity ? f.capacity - 1 : 0);
    generate(x, f.ticks, f.enabled);
    EXPECT_EQ(mem_read16(x.e + te::kLiveCount), f.live + f.births);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(x.e + te::kEmitCarry)), f.carry_after);
    if (f.births > 0) EXPECT_EQ(mem_read16(x.e + te::kTail), (f.births - 1) % f.capacity);  // wrapped from capacity - 1
  }
}

TEST_F(TiEmitterTest, ABirthTakesTheEmitterMatrixSpreadsAndStartValues) {
  Emitter x = emitter(4);
  on_part(x, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {100, 0, 50, 1}});
  put_vec(x.e + te::kStartVelocity, {1, 0, 0, 1});
  put_vec(x.e + te::kAcceleration, {0, -9, 0, 7});
  mem_write_f32(x.e + te::kRefractiveIndex, 1.33f);
  mem_write_f32(x.e + te::kEmitRate, 1.0f);
  const GuestAddr p = slot(x, 0);
  mem_write_f32(x.draw[0] + 120, 5.0f);
  mem_write16(p + tp::kAlphaKey, 3);
  generate(x, 5);
  EXPECT_EQ(vec(p + tp::kVelocity), (Vec4{0, 1, 0, 1}));  // R drops the translation
  EXPECT_EQ(vec(p + tp::kPosition), (Vec4{100, 0, 50, 1}));
  EXPECT_EQ(vec(x.block[0] + 48), (Vec4{100, 0, 50, 1}));
  EXPECT_EQ(vec(x.block[0]), (Vec4{0, 1, 0, 0}));
  EXPECT_EQ(vec(p + tp::kAcceleration), (Vec4{0, -9, 0, 7}));
  EXPECT_EQ(vec(p + tp::kColour), (Vec4{0, 0, 0, 1}));
  EXPECT_EQ(vec(p + tp::kSize), (Vec4{1, 1, 1, 0}));
  EXPECT_EQ(mem_read32(p + tp::kLifeTicks), 300u);
  EXPECT_EQ(mem_read32(p + tp::kAgeTicks), 0u);
  EXPECT_EQ(mem_read_f32(p + tp::kRefractiveIndex), 1.33f);
  EXPECT_EQ(mem_read32(x.draw[0] + 120), 0u);
  EXPECT_EQ(mem_read16(p + tp::kAlphaKey), 0);
  EXPECT_TRUE(rand_args().empty());

  // Spreads: (0, 3, 4, 0) with 10 and draws 0, 19, 10; size 20 with draw 39 -> 1.19.
  on_part(x, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  put_vec(x.e + te::kStartVelocity, {0, 3, 4, 0});
  mem_write8(x.e + te::kVelocitySpread, 10);
  mem_write8(x.e + te::kSizeSpread, 20);
  mem_write8(x.e + te::kCharacterIndex, 3);
  const GuestAddr c3 = character::record(3);
  put_vec(c3 + 176, {7.5f, 99.0f, -2.0f, 1.0f});
  rand_answers({0, 19, 10, 39});
  generate(x, 5);
  const GuestAddr q = slot(x, 1);
  EXPECT_EQ(rand_args(), (std::vector<uint32_t>{20, 20, 20, 40}));
  EXPECT_EQ(vec(q + tp::kVelocity), (Vec4{-0.5f, 3.0f + 0.45f, 4.0f, 0.0f}));
  const float s = 0.19f + 1.0f;
  EXPECT_EQ(vec(q + tp::kSize), (Vec4{s, s, s, 0}));
  EXPECT_EQ(vec(q + tp::kPosition), (Vec4{7.5f, 0, -2.0f, 1}));  // y kept
  mem_write8(x.e + te::kCharacterIndex, 35);                     // no such character: ignored
  mem_write8(x.e + te::kVelocitySpread, 0);
  mem_write8(x.e + te::kSizeSpread, 0);
  generate(x, 5);
  EXPECT_EQ(vec(slot(x, 2) + tp::kPosition), (Vec4{0, 0, 0, 1}));
}

TEST_F(TiEmitterTest, AMeshBirthStandsOnAVertexTurnedByThePart) {
  Emitter x = emitter(4);
  on_part(x, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {100, 0, 50, 1}});
  const GuestAddr mesh = alloc(24), flags = alloc(4), vertices = alloc(16), mm = alloc(64);
  mem_write32(mesh + ti_mesh::kVertexCount, 1);
  mem_write32(mesh + ti_mesh::kUsedFlags, flags);
  mem_write32(mesh + ti_mesh::kVertices, vertices);
  mem_write32(mesh + ti_mesh::kPartMatrix, mm);
  put_vec(vertices, {1, 2, 3, 1});
  put_unit(mm, {10, 0, 0});
  mem_write32(x.e + te::kMesh, mesh);
  mem_write_f32(x.e + te::kEmitRate, 1.0f);
  mem_write8(x.e + te::kVelocitySpread, 1);
  mem_write8(x.e + te::kSizeSpread, 1);
  rand_answers({});
  generate(x, 5);
  EXPECT_EQ(rand_args(), (std::vector<uint32_t>{0, 2, 2, 2, 2}));  // vertex, velocity x3, size
  EXPECT_EQ(vec(x.block[0]), (Vec4{0, 1, 0, 0}));
  EXPECT_EQ(vec(x.block[0] + 16), (Vec4{-1, 0, 0, 0}));
  EXPECT_EQ(vec(x.block[0] + 48), (Vec4{11, 2, 3, 1}));
  EXPECT_EQ(vec(slot(x, 0) + tp::kPosition), (Vec4{11, 2, 3, 1}));

  mem_write8(x.e + te::kCharacterIndex, 3);
  put_vec(character::record(3) + 176, {7.5f, 0.0f, -2.0f, 1.0f});
  generate(x, 5);
  EXPECT_EQ(vec(x.block[1] + 48), (Vec4{7.5f, 2, -2.0f, 1}));

  // A mesh of no vertices births at the emitter's own matrix.
  mem_write32(mesh + ti_mesh::kVertexCount, 0);
  mem_write8(x.e + te::kCharacterIndex, 0xFF);
  doubles.clear_calls();
  generate(x, 5);
  EXPECT_EQ(vec(x.block[2] + 48), (Vec4{100, 0, 50, 1}));
  EXPECT_EQ(rand_args(), (std::vector<uint32_t>{2, 2, 2, 2}));
}

TEST_F(TiEmitterTest, MeshPicksTakeEveryVertexOncePerCycle) {
  struct Case {
    int32_t n;
    std::vector<uint32_t> starts;
    std::vector<int32_t> picks;
  };
  const Case cases[] = {
      {1, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, {0, 0, 0}},  // tnRand(0) is -1
      {2, {0, 0, 0, 0}, {0, 1, 0, 1}},
      {4, {2, 2, 0, 1, 3}, {2, 3, 0, 1, 3}},  // the fifth pick clears the flags
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n);
    const GuestAddr mesh = alloc(24), flags = alloc(8), vertices = alloc(16 * 4), mm = alloc(64), out = alloc(64);
    for (int32_t k = 0; k < 4; ++k) put_vec(vertices + 16 * k, {static_cast<float>(k), 0, 0, 1});
    put_unit(mm, {0, 0, 5});
    mem_write32(mesh + ti_mesh::kVertexCount, static_cast<uint32_t>(c.n));
    mem_write32(mesh + ti_mesh::kUsedFlags, flags);
    mem_write32(mesh + ti_mesh::kVertices, vertices);
    mem_write32(mesh + ti_mesh::kPartMatrix, mm);
    doubles.clear_calls();
    rand_answers(c.starts);
    std::vector<int32_t> picks;
    for (size_t i = 0; i < c.picks.size(); ++i) {
      ctx.set_a0(out);
      ctx.set_a1(mesh);
      call_game(&ctx, tiGetmatL2WFromMeshEmitter);
      EXPECT_EQ(vec(out + 32), (Vec4{0, 0, 1, 0}));
      EXPECT_EQ(vec(out + 48)[2], 5.0f);
      picks.push_back(static_cast<int32_t>(vec(out + 48)[0]));
    }
    EXPECT_EQ(picks, c.picks);
    for (uint32_t a : rand_args()) EXPECT_EQ(a, static_cast<uint32_t>(c.n - 1));
  }
}

// Flags that are all set while the count says the cycle goes on (damaged data) would make every
// pick walk every flag, each birth of a frame. The pick that finds no clear flag takes the
// vertex the walk ends on and ends the cycle, said once; the next pick clears the flags and
// walks one step. A cycle of valid flags is as above.
TEST_F(TiEmitterTest, AMeshPickThatFindsNoClearFlagEndsTheCycle) {
  test::LogCapture log;
  constexpr int32_t kN = 1000;
  const GuestAddr mesh = alloc(24), flags = alloc(kN), vertices = alloc(16 * kN), mm = alloc(64), out = alloc(64);
  for (int32_t k = 0; k < kN; ++k) {
    put_vec(vertices + 16 * k, {static_cast<float>(k), 0, 0, 1});
    mem_write8(flags + static_cast<uint32_t>(k), 1);
  }
  put_unit(mm, {0, 0, 5});
  mem_write32(mesh + ti_mesh::kVertexCount, kN);
  mem_write32(mesh + ti_mesh::kUsedFlags, flags);
  mem_write32(mesh + ti_mesh::kVertices, vertices);
  mem_write32(mesh + ti_mesh::kPartMatrix, mm);
  mem_write32(mesh + ti_mesh::kUsedCount, 0);
  rand_answers({300, 300, 300});
  std::vector<int32_t> picks;
  for (int i = 0; i < 3; ++i) {
    ctx.set_a0(out);
    ctx.set_a1(mesh);
    call_game(&ctx, tiGetmatL2WFromMeshEmitter);
    picks.push_back(static_cast<int32_t>(vec(out + 48)[0]));
    if (i == 0) EXPECT_EQ(mem_read32(mesh + ti_mesh::kUsedCount), static_cast<uint32_t>(kN));
  }
  EXPECT_EQ(picks, (std::vector<int32_t>{299, 300, 301}));
  EXPECT_EQ(mem_read32(mesh + ti_mesh::kUsedCount), 2u);
  uint32_t set = 0;
  for (int32_t k = 0; k < kN; ++k) set += mem_read8(flags + static_cast<uint32_t>(k));
  EXPECT_EQ(set, 2u);
  EXPECT_EQ(log.count("every vertex flag is set before the cycle's count"), 1);
}


// A mesh of 1,000 vertices whose flags are all set, under a share that cannot pay for a walk of
// its flags: a new cycle (the count says every vertex was taken) does not clear them and the
// pick gives the unit matrix; damaged flags (the count says the cycle goes on) are walked while
// the share lasts and the pick stands where the walk ended, the flags and the count as they were.
TEST_F(TiEmitterTest, AMeshPickEndsWithTheFramesShare) {
  test::LogCapture log;
  constexpr int32_t kN = 1000;
  const GuestAddr mesh = alloc(24), flags = alloc(kN), vertices = alloc(16 * kN), mm = alloc(64), out = alloc(64);
  for (int32_t k = 0; k < kN; ++k) put_vec(vertices + 16 * k, {static_cast<float>(k + 1), 0, 0, 1});
  put_unit(mm);
  mem_write32(mesh + ti_mesh::kVertexCount, kN);
  mem_write32(mesh + ti_mesh::kUsedFlags, flags);
  mem_write32(mesh + ti_mesh::kVertices, vertices);
  mem_write32(mesh + ti_mesh::kPartMatrix, mm);
  struct Case {
    const char* what;
    uint32_t used;
    bool picks;
  };
  for (const Case& c : {Case{"a new cycle", kN, false}, Case{"damaged flags", 0, true}}) {
    SCOPED_TRACE(c.what);
    for (int32_t k = 0; k < kN; ++k) mem_write8(flags + static_cast<uint32_t>(k), 1);
    mem_write32(mesh + ti_mesh::kUsedCount, c.used);
    rand_answers({300});
    work_share_open(100);
    ctx.set_a0(out);
    ctx.set_a1(mesh);
    call_game(&ctx, tiGetmatL2WFromMeshEmitter);
    EXPECT_TRUE(work_share_spent());
    const float x = vec(out + 48)[0];  // the vertex picked, counted from 1 (0: none)
    if (c.picks) {
      EXPECT_GT(x, 300.0f);
      EXPECT_LT(x, 301.0f + kN / 2);
    } else {
      EXPECT_EQ(vec(out + 48), (Vec4{0, 0, 0, 1}));
    }
    EXPECT_EQ(mem_read32(mesh + ti_mesh::kUsedCount), c.used);
    uint32_t set = 0;
    for (int32_t k = 0; k < kN; ++k) set += mem_read8(flags + static_cast<uint32_t>(k));
    EXPECT_EQ(set, static_cast<uint32_t>(kN));
  }
  EXPECT_EQ(log.count("every vertex flag is set before the cycle's count"), 0);
}

// Births the frame's share cannot pay for are not made: a step due 100 births into 64 free
// slots makes the first few, each in the slot after the last, and leaves the other slots empty.
TEST_F(TiEmitterTest, BirthsEndWithTheFramesShare) {
  constexpr uint16_t kSlots = 64;
  Emitter x = emitter(kSlots);
  on_part(x, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
  mem_write_f32(x.e + te::kEmitRate, 1.0f);
  work_share_open(1000);
  generate(x, 500);
  EXPECT_TRUE(work_share_spent());
  const uint32_t born = mem_read16(x.e + te::kLiveCount);
  EXPECT_GT(born, 0u);
  EXPECT_LT(born, kSlots);
  EXPECT_EQ(mem_read16(x.e + te::kTail), born);
  for (uint32_t s = 0; s < kSlots; ++s) EXPECT_EQ(mem_read32(slot(x, s) + tp::kLifeTicks), s < born ? 300u : 0u) << s;
}

// A list of emitters that all name one slot array of 65,535 slots, each slot naming one draw
// record and one matrix block (every seventh a draw record outside the game's memory): the
// set-up links each emitter's slots while the frame's share lasts and ends where it is spent, at
// the same emitter for the same share; the emitters after it are left as the bank data holds
// them, and the slots it cannot link are said once.
TEST_F(TiEmitterTest, EmittersNamingOneSlotArrayEndWithTheFramesShare) {
  test::HangAlarm alarm(120);
  constexpr uint32_t kSlots = 65535, kEmitters = 1000;
  std::vector<uint32_t> prepared;
  for (int run = 0; run < 2; ++run) {
    SetUp();
    test::LogCapture log;
    const GuestAddr slots = alloc(tp::kBytes * kSlots), draw = alloc(kGaObjectBytes), block = alloc(192);
    for (uint32_t i = 0; i < kSlots; ++i) {
      mem_write32(slots + tp::kBytes * i + tp::kDrawObject, i % 7 == 6 ? 0x40000000u : draw);
      mem_write32(slots + tp::kBytes * i + tp::kMatrixBlock, block);
    }
    std::vector<GuestAddr> emitters;
    const GuestAddr names = alloc(4 * (kEmitters + 1));
    for (uint32_t k = 0; k < kEmitters; ++k) {
      const GuestAddr e = alloc(144);
      mem_write16(e + te::kCapacity, kSlots);
      mem_write32(e + te::kSlots, slots);
      mem_write32(e + te::kLifeSpan, 10);
      mem_write32(names + 4 * k, e);
      emitters.push_back(e);
    }
    mem_write32(table_ + bank_table::kTiEmitters, names);
    work_share_open(10'000'000);
    init();
    EXPECT_TRUE(work_share_spent());
    uint32_t n = 0;
    while (n < kEmitters && mem_read32(emitters[n] + te::kEmitCarry) == 0xFFFFFFFFu) ++n;
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, kEmitters);
    for (uint32_t k = n; k < kEmitters; ++k) EXPECT_EQ(mem_read32(emitters[k] + te::kEmitCarry), 0u) << k;
    EXPECT_EQ(mem_read32(draw + 56), slots + tp::kBytes * (kSlots - 1) + 64);  // the last slot linked
    EXPECT_EQ(log.count("a slot without a draw record or matrix block is not linked"), 1);
    prepared.push_back(n);
  }
  EXPECT_EQ(prepared[0], prepared[1]);
}

// The set-up pays for an emitter's packets from the frame's share before it builds them, by the
// packets the emitter has: what it takes grows with each packet, and a share one unit short of
// the emitter's whole cost leaves it prepared with neither packet built (with no slots to link,
// its packets are the last of its cost).
TEST_F(TiEmitterTest, AnEmittersPacketsAreBuiltOnlyWhenTheSharePaysForThem) {
  doubles.stub("gaSetupDrawCtrlData", 0);
  doubles.stub("qelSetupTBufferData", 0);
  const auto run = [&](bool draw, bool tex, uint64_t share) {
    Emitter x = emitter(0);
    mem_write32(x.e + te::kDrawCtrlArgs, draw ? alloc(120) : 0);
    mem_write32(x.e + te::kTbufferArgs, tex ? alloc(44) : 0);
    mem_write32(table_ + bank_table::kTiEmitters, list({x.e}));
    doubles.clear_calls();
    work_share_open(share);
    const uint64_t given = work_share_given_total();
    init();
    struct Ran {
      uint64_t units;
      size_t builds;
      bool prepared;
    };
    return Ran{work_share_given_total() - given,
               doubles.calls_of("gaSetupDrawCtrlData").size() + doubles.calls_of("qelSetupTBufferData").size(),
               mem_read32(x.e + te::kEmitCarry) == 0xFFFFFFFFu};
  };
  const auto none = run(false, false, 1'000'000);
  EXPECT_EQ(none.builds, 0u);
  uint64_t one_packet = 0;
  for (const auto& [draw, tex] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    SCOPED_TRACE(testing::Message() << "draw " << draw << " tex " << tex);
    const auto whole = run(draw, tex, 1'000'000);
    EXPECT_TRUE(whole.prepared);
    EXPECT_EQ(whole.builds, draw && tex ? 2u : 1u);
    EXPECT_GT(whole.units, none.units);
    if (!(draw && tex)) one_packet = std::max(one_packet, whole.units);
    if (draw && tex) EXPECT_GT(whole.units, one_packet);
    const auto short_one = run(draw, tex, whole.units - 1);
    EXPECT_TRUE(short_one.prepared);
    EXPECT_EQ(short_one.builds, 0u);
  }
}

}  // namespace
}  // namespace gm3::game
