/*
 * Runs the routines that set up, tear down and feed a bank's emitters through call_game and checks
 * the words they leave in game memory. The fixture opens a bank and a heap, entry() lays out one
 * emitter with its records, and set_section() or long_section() hangs entries on the bank's table.
 * run_bank() and push() then load the argument registers and call the routine. A section has to be
 * in place before run_bank(), because set-up and release both begin by counting it. The ring and
 * birth tests skip set-up and call push() directly, so they write by hand the part address and
 * matrix that a birth reads.
 */
#include "game/camera/cam_record.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/particles/particle_fixture.h"
#include "runtime/core/work_share.h"
#include "tests/support/heap_double.h"

namespace gm3::game {
namespace {

namespace em = ss_emitter_field;
using test::Words;

// Holds the bank, the heap and the helpers the tests share. SetUp opens the heap before each test,
// so used_blocks() starts from 0 and afterwards counts the tables a set-up holds.
class SsEmitterTest : public test::ParticleTest {
 protected:
  static constexpr uint32_t kBank = 12;
  static constexpr GuestAddr kHeapArea = 0x00800000;
  static constexpr uint32_t kHeapBytes = 0x10000;

  // The heap is opened here because ssParticleInit takes its two tables from kHeapJunc; the base
  // SetUp and make_bank come first, since the helpers write through table_.
  void SetUp() override {
    ParticleTest::SetUp();
    make_bank(kBank);
    ctx.set_a0(kHeapJunc);
    ctx.set_a1(kHeapArea);
    ctx.set_a2(kHeapBytes);
    ctx.set_a3(kHeapJuncLabel);
    call_game(&ctx, QelAllocInit);
  }

  // The addresses of one entry's records, kept on the host side so that a test can check each
  // record without reading the entry back.
  struct Entry {
    GuestAddr entry, tmpl, emitter, objects, particles, block;
  };
  // An entry for the emitter object `part_index` with `capacity` slots; the template's vertex
  // block holds position (0, 0, 10, 1) and size (2, 4, 5, 6).
  Entry entry(uint32_t part_index, uint16_t capacity) {
    // Fields not written below are relied on as 0: no goal, no mesh, no argument blocks, no spread
    // and a rate of 0.0. A plain entry therefore takes the default rate and builds no packets.
    Entry e{};
    e.entry = alloc(40);
    e.tmpl = alloc(kGaObjectBytes);
    e.emitter = alloc(96);
    e.objects = alloc(kGaObjectBytes * capacity);
    e.particles = alloc(ss_particle::kBytes * capacity);
    e.block = alloc(64);
    mem_write32(e.entry + ss_entry::kTemplate, e.tmpl);
    mem_write32(e.entry + ss_entry::kEmitter, e.emitter);
    mem_write32(e.entry + ss_entry::kPartIndex, part_index);
    mem_write32(e.entry + ss_entry::kDrawObjects, e.objects);
    mem_write32(e.entry + ss_entry::kParticles, e.particles);
    mem_write16(e.emitter + em::kCapacity, capacity);
    // 10 tenths of a second, which set-up turns into 10 x 30 = 300 ticks.
    mem_write16(e.emitter + em::kLifeSpan, 10);
    mem_write32(e.tmpl + ga_object::kVertices, e.block);
    mem_write32(e.tmpl + 4, 0x11223344);  // a word birth copies unchanged
    // The three vectors lie 16 bytes apart, and a birth copies them as one block to the particle's
    // kPosition; distinct values show where each one lands.
    put_vec(e.block, {0, 0, 10, 1});
    put_vec(e.block + 16, {2, 4, 5, 6});
    put_vec(e.block + 32, {7, 8, 9, 10});
    return e;
  }
  void set_section(std::initializer_list<GuestAddr> entries) {
    mem_write32(table_ + bank_table::kEmitters, list(entries));
  }
  // A section of n entries, over the emitter objects in turn, each emitter's tail at 1.
  std::vector<Entry> long_section(uint32_t n) {
    // One word more than the entries: the last is left at 0 and ends the walk.
    const GuestAddr section = alloc(4 * (n + 1));
    std::vector<Entry> entries;
    for (uint32_t i = 0; i < n; ++i) {
      entries.push_back(entry(i % kParts, 1));
      // The tail serves as a marker: preparing an entry writes 0 there, so a 1 that survives means
      // the entry was not reached.
      mem_write16(entries.back().emitter + em::kTail, 1);
      mem_write32(section + 4 * i, entries.back().entry);
    }
    mem_write32(table_ + bank_table::kEmitters, section);
    return entries;
  }
  void run_bank(GuestFn fn, uint32_t bank = kBank) {
    ctx.set_a0(bank);
    call_game(&ctx, fn);
    // Stack frames opened for nested calls and packet arguments must all be closed again by the
    // time the routine returns.
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  int32_t used_blocks() const { return static_cast<int32_t>(mem_read32(kHeapJunc + kQelHeapUsedCount)); }

  // A push through the emitter's own arrays; mesh_vertex < 0 births at the emitter.
  uint32_t push(const Entry& e, int32_t ticks, int32_t mesh_vertex = -1) {
    // Both birth routines take the same first five arguments. The mesh one puts the vertex in kT1
    // and so moves the ticks to kT2.
    ctx.set_a0(e.objects);
    ctx.set_a1(e.particles);
    ctx.set_a2(e.tmpl);
    ctx.set_a3(e.emitter);
    ctx.set_r32(kT0, e.entry);
    if (mesh_vertex < 0) {
      ctx.set_r32(kT1, static_cast<uint32_t>(ticks));
      call_game(&ctx, ssParticlePush_Back);
    } else {
      ctx.set_r32(kT1, static_cast<uint32_t>(mesh_vertex));
      ctx.set_r32(kT2, static_cast<uint32_t>(ticks));
      call_game(&ctx, ssMeshParticlePush_Back);
    }
    // 1 when a particle was born, 0 when the ring refused it.
    return ctx.v0();
  }
  GuestAddr slot(const Entry& e, uint32_t s) const { return e.particles + ss_particle::kBytes * s; }
};

// Entry a leaves its rate at 0.0 and names a goal; entry b brings its own rate, life span and mesh
// but no goal. Between them they take both sides of the rate, mesh and goal choices in
// prepare_entry.
TEST_F(SsEmitterTest, InitPreparesEveryEmitterOfTheSection) {
  Entry a = entry(3, 30), b = entry(5, 8);
  // Stale ring positions, so that the zeros checked below must come from set-up.
  mem_write16(a.emitter + em::kHead, 4);
  mem_write16(a.emitter + em::kTail, 7);
  // Warm-up is converted in place from tenths to ticks: 2 x 30 = 60.
  mem_write32(a.emitter + em::kWarmUpTicks, 2);
  mem_write32(a.emitter + em::kGoalPart, 7);
  mem_write32(b.emitter + em::kGoalPosition, 0xDEAD);  // goal 0: kept
  mem_write_f32(b.emitter + em::kEmitRate, 1.25f);
  mem_write16(b.emitter + em::kLifeSpan, 20);
  const GuestAddr mesh = alloc(16);
  mem_write16(mesh + ss_mesh::kPartIndex, 9);
  mem_write32(b.emitter + em::kMesh, mesh);
  set_section({a.entry, b.entry});
  mem_write32(kPassTicks + 4 * kBank, 999);
  // The doubles record calls, so the check for an empty call list below shows that no packet was
  // built.
  doubles.stub("gaSetupDrawCtrlData").stub("qelSetupTBufferData");

  run_bank(ssParticleInit);
  EXPECT_EQ(pass_ticks(kBank), 0u);
  EXPECT_EQ(mem_read16(a.emitter + em::kHead), 0);
  EXPECT_EQ(mem_read16(a.emitter + em::kTail), 0);
  // -100 is the mark for an emitter that has not emitted yet.
  EXPECT_EQ(static_cast<int32_t>(mem_read32(a.emitter + em::kLastEmitTicks)), -100);
  EXPECT_EQ(mem_read32(a.emitter + em::kLifeTicks), 300u);
  EXPECT_EQ(mem_read32(b.emitter + em::kLifeTicks), 600u);
  EXPECT_EQ(mem_read32(a.emitter + em::kWarmUpTicks), 60u);
  EXPECT_EQ(mem_read_f32(a.emitter + em::kEmitRate), 0.5f);  // 30 / (10 x 6.0)
  EXPECT_EQ(mem_read_f32(b.emitter + em::kEmitRate), 1.25f);
  EXPECT_EQ(mem_read32(a.emitter + em::kPart), part(3));
  EXPECT_EQ(mem_read32(b.emitter + em::kPart), part(5));
  // Goal and matrix words hold addresses inside a part record: the world position at +240 and the
  // buffered matrix at +448.
  EXPECT_EQ(mem_read32(a.emitter + em::kGoalPosition), part(7) + 240);
  EXPECT_EQ(mem_read32(b.emitter + em::kGoalPosition), 0xDEADu);
  EXPECT_EQ(mem_read32(mesh + ss_mesh::kPartMatrix), part(9) + 448);
  // 2752 is 6 x 448 + 64, the draw matrix within the camera record; the template's matrix and
  // params words both get this address.
  EXPECT_EQ(mem_read32(a.tmpl + 88), Cam.addr() + 2752);  // scene bank: record 6
  EXPECT_EQ(mem_read32(a.tmpl + 92), Cam.addr() + 2752);
  // Part colours are 16 bytes each, so part 3 gives 3 x 16 = 48 and part 5 gives 80.
  EXPECT_EQ(mem_read32(a.tmpl + 56), colours_ + 48);
  EXPECT_EQ(mem_read32(b.tmpl + 56), colours_ + 80);
  EXPECT_TRUE(doubles.calls().empty());  // no argument blocks, no packets

  // The table addresses are kept here because release sets the bank's cells to 0, and the words of
  // the freed tables are still checked after it.
  const GuestAddr objects = ParticleObject.get(kBank), data = data_table(kBank);
  ASSERT_NE(objects, 0u);
  ASSERT_NE(data, 0u);
  EXPECT_EQ((Words{mem_read32(objects), mem_read32(objects + 4)}), (Words{a.objects, b.objects}));
  EXPECT_EQ((Words{mem_read32(data), mem_read32(data + 4)}), (Words{a.particles, b.particles}));
  EXPECT_EQ(used_blocks(), 2);

  run_bank(ssParticleDeInit);
  EXPECT_EQ(ParticleObject.get(kBank), 0u);
  EXPECT_EQ(data_table(kBank), 0u);
  // Release clears the table words before it frees the blocks, so they read 0 at the old
  // addresses.
  EXPECT_EQ(mem_read32(objects), 0u);
  EXPECT_EQ(mem_read32(data + 4), 0u);
  EXPECT_EQ(used_blocks(), 0);
}

// The section is a list ended by its 0 word, however long: a bank of 1,100 emitters has every
// one counted, prepared and entered in both tables.
TEST_F(SsEmitterTest, ALongSectionIsWalkedToItsZeroWord) {
  constexpr uint32_t kEmitters = 1100;
  const std::vector<Entry> entries = long_section(kEmitters);
  run_bank(ssGetNumParticleEmit);
  EXPECT_EQ(ctx.v0(), kEmitters);

  run_bank(ssParticleInit);
  const GuestAddr objects = ParticleObject.get(kBank), data = data_table(kBank);
  ASSERT_NE(objects, 0u);
  ASSERT_NE(data, 0u);
  // The first and last entries, and the pair on either side of the 1,024th.
  for (const uint32_t i : {0u, 1023u, 1024u, 1099u}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(mem_read16(entries[i].emitter + em::kTail), 0);
    EXPECT_EQ(mem_read32(entries[i].emitter + em::kPart), part(i % kParts));
    EXPECT_EQ(mem_read32(objects + 4 * i), entries[i].objects);
    EXPECT_EQ(mem_read32(data + 4 * i), entries[i].particles);
  }
  run_bank(ssParticleDeInit);
  EXPECT_EQ(used_blocks(), 0);
}

// A section longer than the frame's share can prepare: the entries are prepared from the first
// while the share pays for them, each with its table cells, and the walk ends where it is spent;
// the entries after it are left as the bank data holds them.
TEST_F(SsEmitterTest, ASectionEndsItsPreparationWithTheFramesShare) {
  constexpr uint32_t kEmitters = 200;
  const std::vector<Entry> entries = long_section(kEmitters);
  // Counting takes 200 x 2 = 400 units and an entry without argument blocks takes 520, so about 37
  // of the 200 entries fit. The checks ask only for some but not all, so they hold when the costs
  // change a little.
  work_share_open(20'000);  // the count of the section and a few entries
  run_bank(ssParticleInit);
  EXPECT_TRUE(work_share_spent());
  const GuestAddr objects = ParticleObject.get(kBank), data = data_table(kBank);
  ASSERT_NE(objects, 0u);
  ASSERT_NE(data, 0u);
  // Finds the first entry whose tail marker survived; that index is the number of entries
  // prepared.
  uint32_t n = 0;
  while (n < kEmitters && mem_read16(entries[n].emitter + em::kTail) == 0) ++n;
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, kEmitters);
  for (uint32_t i = 0; i < kEmitters; ++i) {
    SCOPED_TRACE(i);
    // Preparation stops at the first entry the share refuses, so the prepared ones form an
    // unbroken run from 0. Table cells past that run are not checked.
    const bool prepared = i < n;
    EXPECT_EQ(mem_read16(entries[i].emitter + em::kTail), prepared ? 0 : 1);
    EXPECT_EQ(mem_read32(entries[i].emitter + em::kPart), prepared ? part(i % kParts) : 0u);
    if (prepared) {
      EXPECT_EQ(mem_read32(objects + 4 * i), entries[i].objects);
      EXPECT_EQ(mem_read32(data + 4 * i), entries[i].particles);
    }
  }
}

// A section without its 0 word ends where game memory ends; one that starts outside game
// memory has no emitters.
TEST_F(SsEmitterTest, ASectionEndsWhereGameMemoryEnds) {
  const Entry a = entry(1, 4);
  struct Case {
    GuestAddr section;
    uint32_t words;  // non-zero words written from the section's start on
    uint32_t count;
  };
  // The first three sections end exactly at a limit: 0x01FFFFF0 + 16 = 0x02000000, 0x21FFFFF8 + 8
  // = 0x22000000 and 0x70003FF4 + 12 = 0x70004000. The fourth starts below 0x00100000 and counts 0
  // although its later words lie above it, because the walk stops at the first word it cannot use.
  // The last starts right at the end of RAM.
  for (const Case& c : {Case{0x01FFFFF0, 4, 4}, Case{0x21FFFFF8, 2, 2}, Case{0x70003FF4, 3, 3},
                        Case{0x000FFFF0, 8, 0}, Case{0x02000000, 0, 0}}) {
    // Any non-zero word would do, as the count looks at the section's words and not at the entries
    // they name.
    for (uint32_t k = 0; k < c.words; ++k) mem_write32(c.section + 4 * k, a.entry);
    mem_write32(table_ + bank_table::kEmitters, c.section);
    run_bank(ssGetNumParticleEmit);
    EXPECT_EQ(ctx.v0(), c.count) << std::hex << c.section;
  }
}

// The camera record is the one asCheckBankID returns for the bank: record 3 for bank 3, where the
// scene bank 12 gets record 6.
TEST_F(SsEmitterTest, ResidentBanksDrawWithTheirOwnCamera) {
  make_bank(3);
  Entry a = entry(0, 4);
  mem_write32(table_ + bank_table::kEmitters, list({a.entry}));
  run_bank(ssParticleInit, 3);
  EXPECT_EQ(mem_read32(a.tmpl + 88), Cam.addr() + 1408);  // 3 x 448 + 64
  EXPECT_EQ(mem_read32(a.tmpl + 92), Cam.addr() + 1408);
}

// The draw packet takes 29 values after its address, 7 in registers and 22 in stack slots of 8
// bytes; the texture packet takes 11, 7 in registers and 4 in slots. Distinct values expose one
// that is lost or swapped.
TEST_F(SsEmitterTest, ArgumentBlocksBuildTheirPacketsWithEveryValue) {
  Entry a = entry(0, 4);
  const GuestAddr d = alloc(120), t = alloc(44);
  for (uint32_t k = 0; k < 28; ++k) mem_write32(d + 4 * k, 100 + k);
  mem_write32(d + 8, 0xFFFFFFFEu);  // a word loaded sign-extended
  // The last draw value is a full 64-bit word at 28 x 4 = 112, so it must arrive with its upper
  // half intact.
  mem_write64(d + 112, 0x8877665544332211ull);
  for (uint32_t k = 0; k < 11; ++k) mem_write32(t + 4 * k, 500 + k);
  mem_write32(a.entry + ss_entry::kDrawCtrlArgs, d);
  mem_write32(a.entry + ss_entry::kTbufferArgs, t);
  mem_write32(a.entry + ss_entry::kDrawCtrlData, 0x00700000);
  mem_write32(a.entry + ss_entry::kTbufferData, 0x00710000);
  set_section({a.entry});
  std::vector<uint64_t> draw, tex;
  // The slots are read inside the double, while the caller's stack frame is still open.
  doubles.stub("gaSetupDrawCtrlData", [&](Ctx* c, test::RecordedCall&) {
    draw.push_back(c->a0());
    for (int r : {kA1, kA2, kA3, kT0, kT1, kT2, kT3}) draw.push_back(c->gpr[r].ud[0]);
    for (uint32_t k = 0; k < 22; ++k) draw.push_back(mem_read64(c->sp() + 8 * k));
  });
  doubles.stub("qelSetupTBufferData", [&](Ctx* c, test::RecordedCall&) {
    tex.push_back(c->a0());
    for (int r : {kA1, kA2, kA3, kT0, kT1, kT2, kT3}) tex.push_back(c->gpr[r].ud[0]);
    for (uint32_t k = 0; k < 4; ++k) tex.push_back(mem_read64(c->sp() + 8 * k));
  });
  run_bank(ssParticleInit);
  std::vector<uint64_t> want_draw{0x00700000};
  for (uint32_t k = 0; k < 28; ++k) want_draw.push_back(100 + k);
  // Index 3 is the block's third word, because index 0 holds the packet address.
  want_draw[3] = 0xFFFFFFFFFFFFFFFEull;
  want_draw.push_back(0x8877665544332211ull);
  EXPECT_EQ(draw, want_draw);
  std::vector<uint64_t> want_tex{0x00710000};
  for (uint32_t k = 0; k < 11; ++k) want_tex.push_back(500 + k);
  EXPECT_EQ(tex, want_tex);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"gaSetupDrawCtrlData", "qelSetupTBufferData"}));
}

// With a count of 0, set-up returns before it resets the pass ticks or allocates, so the 999 stays
// and the heap holds no block.
TEST_F(SsEmitterTest, AnEmptySectionChangesNothing) {
  set_section({});
  mem_write32(kPassTicks + 4 * kBank, 999);
  run_bank(ssParticleInit);
  run_bank(ssParticleDeInit);
  EXPECT_EQ(pass_ticks(kBank), 999u);
  EXPECT_EQ(used_blocks(), 0);
  mem_write32(table_ + bank_table::kEmitters, 0);  // no section at all
  run_bank(ssParticleInit);
  EXPECT_EQ(pass_ticks(kBank), 999u);
}

// When either table is unusable, set-up hands both cells to _QelFree, so that one table is never
// left without the other.
TEST_F(SsEmitterTest, AFailedTableAllocationLeavesTheBankUnprepared) {
  test::GameDoubles heap_doubles;
  test::HeapDouble heap(heap_doubles);
  heap.fail_request(1);
  Entry a = entry(0, 4);
  mem_write16(a.emitter + em::kTail, 2);
  set_section({a.entry});
  run_bank(ssParticleInit);
  EXPECT_EQ(ParticleObject.get(kBank), 0u);
  EXPECT_EQ(data_table(kBank), 0u);
  EXPECT_EQ(mem_read16(a.emitter + em::kTail), 2);  // not prepared
  run_bank(ssParticleDeInit);                        // nothing written through 0
  EXPECT_EQ(mem_read32(0), 0u);
}

// An emitter, template or mesh outside the game's memory is none: the entry is not prepared
// through it, and nothing is written in the kernel's low memory.
TEST_F(SsEmitterTest, RecordsOutsideTheGamesMemoryAreNotPrepared) {
  doubles.stub("gaSetupDrawCtrlData").stub("qelSetupTBufferData");
  mark_low_memory();
  // Added to a field offset to say that it belongs to the emitter. An entry is only 40 bytes long,
  // so no entry offset reaches this value.
  constexpr uint32_t kOfEmitter = 0x1000;  // a field of the emitter, not of the entry
  struct Case {
    const char* what;
    uint32_t field;
    GuestAddr value;
    bool prepared;
  };
  // The second emitter starts inside RAM, 32 bytes before its end, but its record does not fit. A
  // bad mesh costs only the write into the mesh; the rest of the entry is still prepared.
  const Case cases[] = {
      {"emitter in low memory", ss_entry::kEmitter, 0x80, false},
      {"emitter past the end of RAM", ss_entry::kEmitter, 0x01FFFFE0, false},
      {"template in low memory", ss_entry::kTemplate, 0x100, false},
      {"mesh in low memory", kOfEmitter + em::kMesh, 0x40, true},
  };
  for (const Case& c : cases) {
    Entry e = entry(1, 4);
    mem_write16(e.emitter + em::kTail, 2);
    if (c.field >= kOfEmitter) mem_write32(e.emitter + c.field - kOfEmitter, c.value);
    else mem_write32(e.entry + c.field, c.value);
    set_section({e.entry});
    run_bank(ssParticleInit);
    EXPECT_EQ(mem_read16(e.emitter + em::kTail), c.prepared ? 0 : 2) << c.what;
    EXPECT_TRUE(low_memory_intact()) << c.what;
    run_bank(ssParticleDeInit);
  }

  // A bank number past the tables prepares nothing (4 x 0x40000000 would name bank 0's cells).
  doubles.stub("ssGetNumParticleEmit", 1);
  // The count is doubled as 1 so that the exit for an empty section cannot hide the check on the
  // bank number.
  mem_write32(kPassTicks, 999);
  // The first number past the tables, one whose cell offset wraps to 0 in 32 bits, and one that
  // reads as -1.
  for (const uint32_t bank : {kBankCount, 0x40000000u, 0xFFFFFFFFu}) run_bank(ssParticleInit, bank);
  EXPECT_EQ(pass_ticks(0), 999u);
  EXPECT_EQ(used_blocks(), 0);
  EXPECT_TRUE(low_memory_intact());

  // Tables the heap gives in low memory are no tables: the bank stays unprepared.
  Entry e = entry(1, 4);
  mem_write16(e.emitter + em::kTail, 2);
  set_section({e.entry});
  // _QelFree is doubled as well, because set-up releases both cells and 0x80 is not a block of the
  // real heap.
  doubles.stub("ssGetNumParticleEmit", 1).stub("_QelAlloc", 0x80).stub("_QelFree");
  run_bank(ssParticleInit);
  EXPECT_EQ(mem_read16(e.emitter + em::kTail), 2);
  EXPECT_TRUE(low_memory_intact());
}

// One slot stays empty so that head equal to tail can only mean an empty ring. With capacity 4 and
// tail 3, next is (3 + 1) % 4 = 0: refused when head is 0, born when head is 1.
TEST_F(SsEmitterTest, TheRingHoldsOneParticleLessThanItsSlots) {
  struct Case {
    uint16_t capacity, head, tail;
    uint32_t born;
    uint16_t tail_after;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 0},  // always full
      {4, 0, 3, 0, 3},  // holds 3
      {4, 1, 3, 1, 0},  // slot 3, then tail wraps to 0
      {4, 2, 1, 0, 1},  // next would be head
      {0, 0, 0, 0, 0},  // no slots: refused, no modulo by zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " head " << c.head << " tail " << c.tail);
    // The arrays get at least one slot even for the case of no slots, whose capacity is written
    // over just below.
    Entry e = entry(0, c.capacity == 0 ? 1 : c.capacity);
    mem_write16(e.emitter + em::kCapacity, c.capacity);
    mem_write16(e.emitter + em::kHead, c.head);
    mem_write16(e.emitter + em::kTail, c.tail);
    mem_write32(e.emitter + em::kPart, part(1));
    put_unit(part(1) + 448);
    mem_write8(e.emitter + em::kVelocitySpread, 10);
    doubles.clear_calls();
    rand_answers({});
    EXPECT_EQ(push(e, 50), c.born);
    EXPECT_EQ(mem_read16(e.emitter + em::kTail), c.tail_after);
    // A refusal comes before the velocity spread, so it uses up no random numbers; a birth draws
    // one for each of x, y and z.
    EXPECT_EQ(doubles.calls_of("tnRand").size(), c.born ? 3u : 0u);
    if (c.born) {
      EXPECT_EQ(mem_read32(slot(e, c.tail) + ss_particle::kBirthTicks), 50u);
    }
  }
}

TEST_F(SsEmitterTest, BirthSpreadsVelocityAndSizeAndCarriesThemThroughThePartMatrix) {
  Entry e = entry(1, 4);
  mem_write32(e.emitter + em::kPart, part(1));
  put_unit(part(1) + 448);
  put_vec(e.emitter + em::kStartVelocity, {0, 3, 4, 0});
  mem_write8(e.emitter + em::kVelocitySpread, 10);
  mem_write8(e.emitter + em::kSizeSpread, 20);
  // The spread percent is taken from each answer: 0 - 10, 19 - 10 and 10 - 10 for the velocity,
  // then 5 - 20 for the size.
  rand_answers({0, 19, 10, 5});
  ASSERT_EQ(push(e, 1234), 1u);
  // Each draw asks for twice the percent, which puts the result on both sides of 0 once the
  // percent is subtracted.
  EXPECT_EQ(rand_args(), (std::vector<uint32_t>{20, 20, 20, 40}));  // velocity x, y, z, then size
  const GuestAddr p = slot(e, 0);
  // r = -10, 9, 0 of L = 5: (-0.5, 3 + 0.45, 4)
  EXPECT_EQ(vec(p + ss_particle::kVelocity), (std::array<float, 4>{-0.5f, 3.0f + 0.45f, 4.0f, 0.0f}));
  // r = -15: k = 0.85 on width and height only
  const float k = -0.15f + 1.0f;
  EXPECT_EQ(vec(p + ss_particle::kSize), (std::array<float, 4>{2 * k, 4 * k, 5, 6}));
  // The base width and height are copied after the size spread, so they hold the scaled values.
  EXPECT_EQ(mem_read_f32(p + ss_particle::kBaseWidth), 2 * k);
  EXPECT_EQ(mem_read_f32(p + ss_particle::kBaseHeight), 4 * k);
  EXPECT_EQ(vec(p + 96), (std::array<float, 4>{7, 8, 9, 10}));
  EXPECT_EQ(mem_read32(p + ss_particle::kBirthTicks), 1234u);
  EXPECT_EQ(mem_read32(p + ss_particle::kLastTicks), 1234u);
  // The draw record: the template with +96 at the slot's position.
  EXPECT_EQ(mem_read32(e.objects + 4), 0x11223344u);
  EXPECT_EQ(mem_read32(e.objects + ga_object::kVertices), p + ss_particle::kPosition);
  EXPECT_EQ(mem_read32(e.objects + ga_object::kColours), 0u);  // no vertex blocks: the template's
  // A birth changes its own copy of the template, so the template still points at its own block
  // for the next birth.
  EXPECT_EQ(mem_read32(e.tmpl + ga_object::kVertices), e.block);

  // No spread: no draw, the start velocity exactly; a zero start velocity still draws three.
  doubles.clear_calls();
  mem_write8(e.emitter + em::kVelocitySpread, 0);
  mem_write8(e.emitter + em::kSizeSpread, 0);
  put_vec(e.emitter + em::kStartVelocity, {1, 2, 3, 0});
  ASSERT_EQ(push(e, 1235), 1u);
  EXPECT_TRUE(rand_args().empty());
  EXPECT_EQ(vec(slot(e, 1) + ss_particle::kVelocity), (std::array<float, 4>{1, 2, 3, 0}));
  EXPECT_EQ(vec(slot(e, 1) + ss_particle::kSize), (std::array<float, 4>{2, 4, 5, 6}));
  mem_write8(e.emitter + em::kVelocitySpread, 50);
  put_vec(e.emitter + em::kStartVelocity, {0, 0, 0, 0});
  // The third birth is the last this ring of 4 slots can take while head stays at 0.
  ASSERT_EQ(push(e, 1236), 1u);
  // The offsets are scaled by the velocity's length, here 0, so the three draws are made but
  // change nothing.
  EXPECT_EQ(rand_args(), (std::vector<uint32_t>{100, 100, 100}));
  EXPECT_EQ(vec(slot(e, 2) + ss_particle::kVelocity), (std::array<float, 4>{0, 0, 0, 0}));
}

TEST_F(SsEmitterTest, BirthPlacesTheParticleThroughTheMatrixOrOnAMeshVertex) {
  Entry e = entry(1, 4);
  const GuestAddr blocks = alloc(32 * 4);
  mem_write32(e.entry + ss_entry::kVertexBlocks, blocks);
  mem_write32(e.emitter + em::kPart, part(1));
  // Vectors are multiplied as rows: (1, 2, 0, 0) gives 1 x (0, 1, 0) + 2 x (-1, 0, 0) = (-2, 1,
  // 0). The position (0, 0, 10, 1) has w 1 and adds the last row: (100, 0, 50 + 10, 1).
  put_matrix(part(1) + 448, {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {100, 0, 50, 1}});
  put_vec(e.emitter + em::kStartVelocity, {1, 2, 0, 0});
  ASSERT_EQ(push(e, 7), 1u);
  EXPECT_EQ(vec(slot(e, 0) + ss_particle::kVelocity), (std::array<float, 4>{-2, 1, 0, 0}));
  EXPECT_EQ(vec(slot(e, 0) + ss_particle::kPosition), (std::array<float, 4>{100, 0, 60, 1}));
  EXPECT_EQ(vec(slot(e, 0) + ss_particle::kStartPosition), (std::array<float, 4>{100, 0, 60, 1}));
  EXPECT_EQ(mem_read32(e.objects + ga_object::kColours), blocks);

  put_vec(e.emitter + em::kStartVelocity, {1, 2, 0, 1});  // w 1 picks up the translation
  const GuestAddr mesh = alloc(16), vertices = alloc(32), mesh_matrix = alloc(64);
  // Vertices are 16 bytes apart, so this is vertex 1, the one pushed below.
  put_vec(vertices + 16, {1, 0, 0, 1});
  put_unit(mesh_matrix, {0, 5, 0});
  mem_write32(mesh + ss_mesh::kVertices, vertices);
  mem_write32(mesh + ss_mesh::kPartMatrix, mesh_matrix);
  mem_write32(e.emitter + em::kMesh, mesh);
  ASSERT_EQ(push(e, 8, 1), 1u);
  // The velocity still goes through the emitter's part matrix, not the mesh's: (-2 + 100, 1, 0 +
  // 50, 1).
  EXPECT_EQ(vec(slot(e, 1) + ss_particle::kVelocity), (std::array<float, 4>{98, 1, 50, 1}));
  EXPECT_EQ(vec(slot(e, 1) + ss_particle::kPosition), (std::array<float, 4>{1, 5, 0, 1}));  // template ignored
  EXPECT_EQ(vec(slot(e, 1) + ss_particle::kStartPosition), (std::array<float, 4>{1, 5, 0, 1}));
  // Vertex blocks are 32 bytes, one to a slot, so slot 1 points at the second.
  EXPECT_EQ(mem_read32(e.objects + kGaObjectBytes + ga_object::kColours), blocks + 32);
  EXPECT_EQ(mem_read32(e.objects + kGaObjectBytes + ga_object::kVertices), slot(e, 1) + ss_particle::kPosition);
}

}  // namespace
}  // namespace gm3::game
