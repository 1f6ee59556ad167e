#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_types.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/vu.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/vu_asm.h"

namespace gm3::game {
namespace {

using namespace ga_test;

constexpr GuestAddr kResult = 0x00400000;
constexpr GuestAddr kPositions = 0x00410000;
constexpr GuestAddr kLights = 0x00420000;
constexpr GuestAddr kRecord = 0x00430000;
constexpr GuestAddr kMatrix = 0x00440000;
constexpr GuestAddr kPosTable = 0x00450000;
constexpr GuestAddr kEntryTable = 0x00460000;
constexpr GuestAddr kSet = 0x00470000;

// A micro program that gives position j of the batch the measure (field j mod 4 of its vector)
// plus or minus (the same field of the light): vf16 for positions 0-3, vf17 for 4-7.
void write_measure_program(uint32_t entry, test::vuasm::Family op) {
  using namespace test::vuasm;
  VuProgram p;
  const uint32_t fields[4] = {X, Y, Z, W};
  for (uint32_t j = 0; j < 8; ++j) p.add(uvec(op, fields[j % 4], 16 + j / 4, 8 + j, 1), lnop());
  p.end();
  p.write(vu_micro_memory(0), entry);
}

Vec splat(uint32_t bits) { return {bits, bits, bits, bits}; }

// The four smallest keys (measure bits with the index in the low byte, compared signed)
// among the lights and four empty keys, packed by their low bytes.
uint32_t reference_word(const std::vector<uint32_t>& measures) {
  std::vector<int32_t> keys(4, 0x3F8000FF);
  for (uint32_t i = 0; i < measures.size(); ++i) keys.push_back(static_cast<int32_t>((measures[i] & 0xFFFFFF00u) | i));
  std::sort(keys.begin(), keys.end());
  uint32_t w = 0;
  for (int k = 0; k < 4; ++k) w |= (static_cast<uint32_t>(keys[k]) & 0xFF) << (8 * k);
  return w;
}

class GaNearLight : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    write_measure_program(0x240, test::vuasm::kAdd);
    write_measure_program(0x2A0, test::vuasm::kAdd);
  }
  void search(uint32_t positions, uint32_t lights) {
    ctx.set_r32(kT0, lights);
    call_game_args(&ctx, gaSearchNearLight4, kResult, kPositions, positions, kLights, lights);
  }
  void lights(const std::vector<uint32_t>& values) {
    for (uint32_t i = 0; i < values.size(); ++i) put_vec(kLights + 16 * i, splat(values[i]));
  }
};

// Positions at the top of the address space do not wrap past the end test: one batch is one
// batch wherever it lies, and a result area that is no record of the game receives nothing.
TEST_F(GaNearLight, TheBatchesAreCountedWhereverThePositionsLie) {
  lights({B(0.5f)});
  for (const GuestAddr pos : {GuestAddr{0xFFFFFFF0u}, GuestAddr{0xFFFFFF80u}}) {
    SCOPED_TRACE(pos);
    for (uint32_t j = 0; j < 16; ++j) mem_write32(kResult + 4 * j, 0xA5A5A5A5u);
    ctx.set_r32(kT0, 1);
    call_game_args(&ctx, gaSearchNearLight4, kResult, pos, 1, kLights, 1);
    EXPECT_NE(mem_read32(kResult), 0xA5A5A5A5u);
    EXPECT_EQ(mem_read32(kResult + 32), 0xA5A5A5A5u);  // one batch of eight words, no more
  }
  mem_write32(0x00000200, 0xA5A5A5A5u);
  ctx.set_r32(kT0, 1);
  call_game_args(&ctx, gaSearchNearLight4, 0x00000200, kPositions, 1, kLights, 1);
  EXPECT_EQ(mem_read32(0x00000200), 0xA5A5A5A5u);
}

// Each batch takes its cost from the frame's share before its search: a share that ends after
// the first batch of two leaves the second batch's words as they were, and one that cannot pay
// for a batch writes none.
TEST_F(GaNearLight, TheShareEndsTheSearchBetweenBatches) {
  lights({B(0.5f), B(0.25f), B(0.75f)});
  auto fill = [] {
    for (uint32_t j = 0; j < 16; ++j) mem_write32(kResult + 4 * j, 0xA5A5A5A5u);
  };
  work_share_open(kWorkShareUnits);
  search(8, 3);
  const uint64_t one_batch = kWorkShareUnits - work_share_left();
  struct Case {
    uint64_t units;
    bool first, second;  // which batches' words are written
  };
  const Case cases[] = {{1, false, false}, {one_batch + 1, true, false}, {kWorkShareUnits, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    fill();
    work_share_open(c.units);
    search(16, 3);
    EXPECT_EQ(work_share_spent(), !c.second);
    work_share_reset_for_tests();
    EXPECT_EQ(mem_read32(kResult) != 0xA5A5A5A5u, c.first);
    EXPECT_EQ(mem_read32(kResult + 32) != 0xA5A5A5A5u, c.second);
  }
}

// Positions a wrong pointer puts off plain memory (unmapped space, VU1's data memory, the EE's
// registers) are read through the slow paths: a batch takes a slow quadword's units (24) for each
// of them past its own, and one that straddles the end of RAM only for those past it.
TEST_F(GaNearLight, PositionsOffPlainMemoryTakeASlowQuadwordsUnitsEach) {
  lights({B(0.5f)});
  const auto units_from = [&](GuestAddr pos) {
    work_share_reset_for_tests();
    ctx.set_r32(kT0, 1);
    call_game_args(&ctx, gaSearchNearLight4, kResult, pos, 8, kLights, 1);
    return kWorkShareUnits - work_share_left();
  };
  const uint64_t plain = units_from(kPositions);
  for (const GuestAddr pos : {0x40000000u, 0x1100C000u, 0x10003800u}) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(units_from(pos) - plain, 8u * 24u);
  }
  EXPECT_EQ(units_from(kGuestRamBytes - 48) - plain, 5u * 24u);
  work_share_reset_for_tests();
}

TEST_F(GaNearLight, OnePositionRanksTheLightsInReach) {
  struct Case {
    const char* what;
    std::vector<uint32_t> lights;
    uint32_t word;
  };
  const std::vector<Case> cases = {
      {"none in reach", {B(1.5f), B(2.0f), 0x3F800100u}, 0xFFFFFFFFu},
      {"two", {B(2.0f), B(0.5f), B(3.0f), B(0.25f)}, 0xFFFF0103u},
      {"six of eight", {B(0.9f), B(0.1f), B(0.8f), B(0.2f), B(0.7f), B(0.3f), B(5.0f), B(6.0f)}, 0x04050301u},
      {"ties by index", {0x3F000010u, 0x3F000001u, 0x3F0000FFu}, 0xFF020100u},
      {"low byte masked", {0x3F800100u, 0x3F8000FFu, 0x3F800000u}, 0xFFFF0201u},
      {"negative first", {B(0.5f), B(-2.0f), B(0.0f)}, 0xFF000201u},
  };
  for (const Case& c : cases) {
    mem_write32(kResult, 0);
    lights(c.lights);
    search(1, static_cast<uint32_t>(c.lights.size()));
    EXPECT_EQ(mem_read32(kResult), c.word) << c.what;
    EXPECT_EQ(reference_word(c.lights), c.word) << c.what;
  }
}

TEST_F(GaNearLight, OnePositionStillWritesAWholeBatchOfEightWords) {
  for (uint32_t k = 0; k < 16; ++k) mem_write32(kResult + 4 * k, 0xAAAAAAAAu);
  for (uint32_t j = 0; j < 8; ++j) put_vec(kPositions + 16 * j, splat(B(2.0f)));
  put_vec(kPositions + 16 * 5, splat(B(0.0f)));  // a vector after the position, inside the batch
  lights({B(0.5f), B(0.25f)});
  search(1, 2);
  for (uint32_t j = 0; j < 8; ++j) EXPECT_EQ(mem_read32(kResult + 4 * j), j == 5 ? 0xFFFF0001u : 0xFFFFFFFFu) << j;
  for (uint32_t k = 8; k < 16; ++k) EXPECT_EQ(mem_read32(kResult + 4 * k), 0xAAAAAAAAu) << k;
}

// Positions 0-10 in two batches (words for 16), lights of mixed measures; also a count of more
// than 255 lights, of which the first 255 are searched (a light's index is one byte, 255 none).
TEST_F(GaNearLight, BatchesMatchTheReferenceRanking) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> base(-0.25f, 0.75f), light(-0.25f, 1.0f);
  for (const uint32_t light_count : {1u, 7u, 300u}) {
    std::vector<Vec> positions(16);
    for (Vec& p : positions) p = vecf(base(rng), base(rng), base(rng), base(rng));
    std::vector<Vec> lv(light_count);
    for (Vec& l : lv) l = vecf(light(rng), light(rng), light(rng), light(rng));
    for (uint32_t j = 0; j < 16; ++j) put_vec(kPositions + 16 * j, positions[j]);
    for (uint32_t i = 0; i < light_count; ++i) put_vec(kLights + 16 * i, lv[i]);
    search(11, light_count);
    for (uint32_t j = 0; j < 16; ++j) {
      std::vector<uint32_t> measures;
      for (uint32_t i = 0; i < light_count && i < 255; ++i) measures.push_back(radd(positions[j][j % 4], lv[i][j % 4]));
      EXPECT_EQ(mem_read32(kResult + 4 * j), reference_word(measures)) << light_count << " position " << j;
    }
  }
}

// A search as large as its data lets it be: nine batches of positions (72), each over all 200
// lights; the nearest light of each position is one of the last.
TEST_F(GaNearLight, EveryBatchMeasuresEveryLight) {
  constexpr uint32_t kPositionCount = 72, kLightCount = 200;
  for (uint32_t j = 0; j < kPositionCount; ++j) put_vec(kPositions + 16 * j, splat(B(0.5f)));
  std::vector<uint32_t> measures(kLightCount);
  for (uint32_t i = 0; i < kLightCount; ++i) {
    const float l = i >= kLightCount - 3 ? -0.25f - 0.01f * static_cast<float>(i % 7) : 0.1f * static_cast<float>(i % 5);
    put_vec(kLights + 16 * i, splat(B(l)));
    measures[i] = radd(B(0.5f), B(l));
  }
  for (uint32_t k = 0; k < 8 * 10; ++k) mem_write32(kResult + 4 * k, 0xA5A5A5A5u);
  search(kPositionCount, kLightCount);
  const uint32_t expected = reference_word(measures);
  EXPECT_EQ(expected & 0xFF, kLightCount - 1) << "the fixture: the last light is the nearest";
  for (uint32_t j = 0; j < kPositionCount; ++j) EXPECT_EQ(mem_read32(kResult + 4 * j), expected) << j;
  EXPECT_EQ(mem_read32(kResult + 4 * kPositionCount), 0xA5A5A5A5u) << "nine batches, no more";
}

// A search is over at most 255 lights: with 255 the last one, index 254, is found; a count
// above that searches the first 255 alone, so nearer lights after them are not reported under
// indexes that no result byte can hold.
TEST_F(GaNearLight, TheLightCountIsAtMost255) {
  for (const uint32_t count : {255u, 256u, 300u, 0x001FFFFFu, 0x7FFFFFFFu}) {
    SCOPED_TRACE(count);
    std::vector<uint32_t> values(300, B(2.0f));
    values[3] = B(0.5f);
    values[254] = B(0.25f);
    for (uint32_t i = 255; i < 300; ++i) values[i] = B(0.125f);
    lights(values);
    put_vec(kPositions, splat(B(0.0f)));
    mem_write32(kResult, 0);
    search(1, count);
    EXPECT_EQ(mem_read32(kResult), 0xFFFF03FEu);  // 254 at 0.25, then 3 at 0.5
  }
}

// Measure programs that never end share one program's bound of VU0 work across the whole
// search: two batches of 255 lights run no more pairs than one program may.
TEST_F(GaNearLight, ProgramsWithoutAnEndShareOneBoundOfWork) {
  using namespace test::vuasm;
  constexpr uint64_t kLimit = 1000;
  VuProgram endless;
  for (uint32_t k = 0; k < (kVu0MemBytes - 0x240) / 8; ++k) endless.add(unop(), lnop());
  endless.write(vu_micro_memory(0), 0x240);
  vu_set_pair_limit_for_tests(kLimit);
  std::vector<uint32_t> values(255, B(0.5f));
  lights(values);
  const uint64_t before = vu_pairs_executed(0);
  search(9, 255);
  const uint64_t ran = vu_pairs_executed(0) - before;
  vu_set_pair_limit_for_tests(0);
  EXPECT_LE(ran, kLimit);
  EXPECT_GT(ran, 0u);
}

// VU0's micro memory holds programs that never end (it is loaded again each frame): the lit
// parts' searches take their programs' pairs from the frame's share, so a frame of many lit parts
// ends where the share is spent, not after the pair limit of each part; the next frame's valid
// programs rank the lights as before.
TEST_F(GaNearLight, EndlessProgramsOverManyLitPartsEndWithinTheFramesShare) {
  using namespace test::vuasm;
  constexpr uint64_t kShare = 3'000'000;
  VuProgram endless;
  endless.add(unop(), b(-1)).add(unop(), lnop());
  endless.write(vu_micro_memory(0), 0x240);
  endless.write(vu_micro_memory(0), 0x2A0);
  std::vector<uint32_t> values(255, B(0.5f));
  lights(values);
  work_share_open(kShare);
  const uint64_t before = vu_pairs_executed(0);
  for (int part = 0; part < 64; ++part) search(8, 255);
  EXPECT_TRUE(work_share_spent());
  EXPECT_LE(vu_pairs_executed(0) - before, kShare / kVuPairUnits);

  write_measure_program(0x240, kAdd);
  write_measure_program(0x2A0, kAdd);
  lights({B(0.5f), B(0.25f), B(0.75f)});
  for (uint32_t j = 0; j < 8; ++j) put_vec(kPositions + 16 * j, splat(B(0.0f)));
  work_share_open();
  search(1, 3);
  EXPECT_EQ(mem_read32(kResult), 0xFF020001u);
  EXPECT_EQ(reference_word({B(0.5f), B(0.25f), B(0.75f)}), 0xFF020001u);
  EXPECT_FALSE(work_share_spent());
}

TEST_F(GaNearLight, EachBatchRunsTheFirstProgramForItsFirstLight) {
  write_measure_program(0x2A0, test::vuasm::kSub);
  for (uint32_t j = 0; j < 16; ++j) put_vec(kPositions + 16 * j, splat(B(0.5f)));
  lights({B(0.25f), B(0.5f)});
  // Light 0: 0.5 + 0.25; light 1: 0.5 - 0.5 = 0, ahead of it.
  search(9, 2);
  for (uint32_t j = 0; j < 16; ++j) EXPECT_EQ(mem_read32(kResult + 4 * j), 0xFFFF0001u) << j;
}

TEST_F(GaNearLight, SavesS0ToS7InTheScratchpadAndKeepsThem) {
  for (uint32_t k = 0; k < 8; ++k)
    for (uint32_t w = 0; w < 4; ++w) ctx.gpr[kS0 + k].uw[w] = 0x10000000u * (k + 1) + w;
  lights({B(0.5f)});
  search(1, 1);
  for (uint32_t k = 0; k < 8; ++k) {
    for (uint32_t w = 0; w < 4; ++w) {
      EXPECT_EQ(ctx.gpr[kS0 + k].uw[w], 0x10000000u * (k + 1) + w);
      EXPECT_EQ(mem_read32(0x70000240 + 16 * k + 4 * w), 0x10000000u * (k + 1) + w);
    }
  }
  // The registers the measure programs work with hold the last batch.
  EXPECT_EQ(ctx.vf[1].u[0], B(0.5f));
}

TEST_F(GaNearLight, ALightCountBelowOneStillTakesTheFirstLight) {
  lights({B(0.5f)});
  search(1, 0);
  EXPECT_EQ(mem_read32(kResult), 0xFFFFFF00u);
}

// ---- gaSetLight -----------------------------------------------------------------------------

class GaSetLight : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    for (uint32_t k = 0; k < 400; k += 4) mem_write32(kRecord + k, 0xC0DE0000u + k);
  }
  void world(const std::array<Vec, 4>& directional, const std::array<Vec, 4>& points) {
    for (uint32_t k = 0; k < 4; ++k) {
      put_vec(kRecord + 272 + 16 * k, directional[k]);
      put_vec(kRecord + 336 + 16 * k, points[k]);
    }
  }
  void set_light(const Mat& m) {
    put_mat(kMatrix, m);
    call_game_args(&ctx, gaSetLight, kRecord, kMatrix);
  }
  // Word k of row r of the matrix at `offset`.
  uint32_t word(uint32_t offset, uint32_t r, uint32_t k) { return mem_read32(kRecord + offset + 16 * r + 4 * k); }
};

// Directional lights through the rotation part (translation cleared, w kept), w' negated;
// point lights through the full matrix by way of a vector whose w carries over.
void reference_set_light(const std::array<Vec, 4>& dir, const std::array<Vec, 4>& pts, const Mat& m, Mat& d_out,
                         Mat& p_out) {
  Mat rot = m;
  rot[3][0] = rot[3][1] = rot[3][2] = 0;
  for (int k = 0; k < 4; ++k) {
    const Vec v = ref_apply(dir[k], rot);
    for (int r = 0; r < 3; ++r) d_out[r][k] = v[r];
    d_out[3][k] = v[3] ^ 0x80000000u;
  }
  Vec scratch = vecf(0, 0, 0, 1.0f);
  for (int k = 0; k < 4; ++k) {
    for (int r = 0; r < 3; ++r) scratch[r] = pts[k][r];
    scratch = ref_apply(scratch, m);
    for (int r = 0; r < 3; ++r) p_out[r][k] = scratch[r];
    p_out[3][k] = pts[k][3];
  }
}

TEST_F(GaSetLight, BothMatricesMatchTheReferenceBitForBit) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> d(-3.0f, 3.0f);
  auto rv = [&] { return vecf(d(rng), d(rng), d(rng), d(rng)); };
  for (int round = 0; round < 20; ++round) {
    const std::array<Vec, 4> dir = {rv(), rv(), rv(), rv()}, pts = {rv(), rv(), rv(), rv()};
    Mat m = {rv(), rv(), rv(), rv()};
    if (round % 2 == 0) m[0][3] = m[1][3] = m[2][3] = 0, m[3][3] = B(1.0f);  // the callers' kind
    world(dir, pts);
    set_light(m);
    Mat d_ref, p_ref;
    reference_set_light(dir, pts, m, d_ref, p_ref);
    EXPECT_EQ(get_mat(kRecord + 16), d_ref) << round;
    EXPECT_EQ(get_mat(kRecord + 80), p_ref) << round;
  }
  // Nothing else of the record changes, and the frame is gone.
  for (uint32_t k = 0; k < 16; k += 4) EXPECT_EQ(mem_read32(kRecord + k), 0xC0DE0000u + k);
  for (uint32_t k = 144; k < 272; k += 4) EXPECT_EQ(mem_read32(kRecord + k), 0xC0DE0000u + k);
  EXPECT_EQ(ctx.sp(), kStackTop);
}

TEST_F(GaSetLight, TranslationReachesPointLightsOnly) {
  const std::array<Vec, 4> dir = {vecf(1, 2, 3, 0), vecf(0, 1, 0, 0.5f), vecf(0, 0, 1, -2), vecf(4, 5, 6, 7)};
  const std::array<Vec, 4> pts = {vecf(1, 2, 3, 0.25f), vecf(-1, 0, 0, 0.5f), vecf(0, 0, 0, 1), vecf(2, 2, 2, 9)};
  world(dir, pts);
  for (const float t : {0.0f, 10.0f}) {
    set_light({vecf(1, 0, 0, 0), vecf(0, 1, 0, 0), vecf(0, 0, 1, 0), vecf(t, 2 * t, 3 * t, 1)});
    for (uint32_t k = 0; k < 4; ++k) {
      for (uint32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(word(16, r, k), dir[k][r]) << t;
        EXPECT_EQ(F(word(80, r, k)), F(pts[k][r]) + t * static_cast<float>(r + 1)) << t;
      }
      EXPECT_EQ(word(16, 3, k), dir[k][3] ^ 0x80000000u);  // w = 0 gives -0.0
      EXPECT_EQ(word(80, 3, k), pts[k][3]);
    }
  }
  EXPECT_EQ(word(16, 3, 0), kNegZero);
}

TEST_F(GaSetLight, PointPositionsReachTheScratchVectorThroughTheVectorCopy) {
  test::GameDoubles doubles;
  doubles.stub("gaCopyVectorXYZ", [](Ctx* c, test::RecordedCall&) { gaCopyVectorXYZ(c); });
  world({vecf(1, 0, 0, 0), vecf(1, 0, 0, 0), vecf(1, 0, 0, 0), vecf(1, 0, 0, 0)},
        {vecf(1, 2, 3, 4), vecf(5, 6, 7, 8), vecf(9, 10, 11, 12), vecf(13, 14, 15, 16)});
  set_light({vecf(1, 0, 0, 0), vecf(0, 1, 0, 0), vecf(0, 0, 1, 0), vecf(0, 0, 0, 1)});
  const auto copies = doubles.calls_of("gaCopyVectorXYZ");
  ASSERT_EQ(copies.size(), 4u);
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(copies[k].a[0], copies[0].a[0]);
    EXPECT_LT(copies[k].a[0], kStackTop);
    EXPECT_EQ(copies[k].a[1], kRecord + 336 + 16 * k);
  }
  // The scratch vector holds the last transformed position, w 1.0 from the start.
  EXPECT_EQ(get_vec(copies[0].a[0]), vecf(13, 14, 15, 1));
}

// ---- gaSetPointLight ------------------------------------------------------------------------

class GaSetPointLight : public GaSetLight {
 protected:
  void SetUp() override {
    GaSetLight::SetUp();
    for (uint32_t i = 0; i < 255; ++i) {
      put_vec(kPosTable + 16 * i, vecf(static_cast<float>(i), 0.5f * i, -1.0f * i, 0.5f + i));
      for (uint32_t w = 0; w < 4; ++w) mem_write32(kEntryTable + 16 * i + 4 * w, 0xE0000000u + 16 * i + w);
    }
  }
  void set_point_light(const Mat& m, uint32_t set) {
    put_mat(kMatrix, m);
    mem_write32(kSet, set);
    call_game_args(&ctx, gaSetPointLight, kRecord, kMatrix, kPosTable, kEntryTable, kSet);
  }
};

TEST_F(GaSetPointLight, FillsTheLeadingSlotsAndKeepsTheMatrixInTheOthers) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(-2.0f, 2.0f);
  auto rv = [&] { return vecf(d(rng), d(rng), d(rng), d(rng)); };
  const Mat m = {rv(), rv(), rv(), rv()};
  struct Case {
    uint32_t set;
    std::vector<uint32_t> indexes;
  };
  for (const Case& c : {Case{0xFFFFFFFFu, {}}, Case{0x0907FF03u, {3}}, Case{0xFFFF0A14u, {20, 10}},
                        Case{0xFF00FE01u, {1, 254, 0}}, Case{0x04030201u, {1, 2, 3, 4}}}) {
    for (uint32_t k = 0; k < 400; k += 4) mem_write32(kRecord + k, 0xC0DE0000u + k);
    set_point_light(m, c.set);
    const uint32_t n = static_cast<uint32_t>(c.indexes.size());
    for (uint32_t k = 0; k < 4; ++k) {
      if (k < n) {
        Vec p = get_vec(kPosTable + 16 * c.indexes[k]);
        const uint32_t w = p[3];
        p[3] = B(1.0f);
        const Vec moved = ref_apply(p, m);
        for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(word(80, r, k), moved[r]) << c.set << " slot " << k;
        EXPECT_EQ(word(80, 3, k), w);
        for (uint32_t q = 0; q < 4; ++q) EXPECT_EQ(mem_read32(kRecord + 208 + 16 * k + 4 * q), 0xE0000000u + 16 * c.indexes[k] + q);
      } else {
        for (uint32_t r = 0; r < 3; ++r) EXPECT_EQ(word(80, r, k), n == 0 ? 0xC0DE0000u + 80 + 16 * r + 4 * k : m[r][k]);
        EXPECT_EQ(word(80, 3, k), B(1.0f));
        for (uint32_t q = 0; q < 16; q += 4) EXPECT_EQ(mem_read32(kRecord + 208 + 16 * k + q), 0xC0DE0000u + 208 + 16 * k + q);
      }
    }
    for (uint32_t k = 0; k < 80; k += 4) EXPECT_EQ(mem_read32(kRecord + k), 0xC0DE0000u + k) << c.set;
    for (uint32_t k = 272; k < 400; k += 4) EXPECT_EQ(mem_read32(kRecord + k), 0xC0DE0000u + k) << c.set;
  }
}

TEST_F(GaSetPointLight, IdentityWithOneLight) {
  put_vec(kPosTable + 16 * 6, vecf(3, 4, 5, 0.5f));
  set_point_light({vecf(1, 0, 0, 0), vecf(0, 1, 0, 0), vecf(0, 0, 1, 0), vecf(0, 0, 0, 1)}, 0xFFFFFF06u);
  EXPECT_EQ(get_mat(kRecord + 80), (Mat{vecf(3, 0, 0, 0), vecf(4, 1, 0, 0), vecf(5, 0, 1, 0), vecf(0.5f, 1, 1, 1)}));
  // The translation applies in full although the entry's w is 0.5.
  set_point_light({vecf(1, 0, 0, 0), vecf(0, 1, 0, 0), vecf(0, 0, 1, 0), vecf(10, 20, 30, 1)}, 0xFFFFFF06u);
  EXPECT_EQ(get_vec(kRecord + 80), vecf(13, 0, 0, 0));
  EXPECT_EQ(get_vec(kRecord + 96), vecf(24, 1, 0, 0));
}

}  // namespace
}  // namespace gm3::game
