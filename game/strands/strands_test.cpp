#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstring>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/strands/strands.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kIn = 0x01960000, kOut = 0x01960100;
constexpr GuestAddr kScale = 0x019399B0;   // the inverse's scaling matrix (game data)
constexpr GuestAddr kMatUnit = 0x01939E40;
constexpr GuestAddr kTable = 0x01970000;
constexpr GuestAddr kInfo = 0x01962000, kRecords = 0x01962100, kSkins = 0x01962400;
constexpr GuestAddr kObjects = 0x01963000;  // object k at + 0x100 k
constexpr GuestAddr kArrays = 0x01980000;   // object k's arrays at + 0x4000 k
constexpr GuestAddr kPalette = 0x01990000;

using M4 = float[4][4];
void put_matrix(GuestAddr a, const M4& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) mem_write_f32(a + 16 * r + 4 * c, m[r][c]);
}
void put_vec(GuestAddr a, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  for (uint32_t i = 0; i < 4; ++i) mem_write_f32(a + 4 * i, v[i]);
}
std::vector<float> floats(GuestAddr a, int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(mem_read_f32(a + 4 * i));
  return v;
}
const M4 kIdentity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

class Inverse : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    put_matrix(kScale, kIdentity);
  }
  void invert(const M4& m) {
    put_matrix(kIn, m);
    call_game_args(&ctx, game::ssCalcInversMatrix2, kOut, kIn);
  }
};

TEST_F(Inverse, InvertsByTheAdjugateAndLeavesASingularOutputUntouched) {
  invert(kIdentity);
  EXPECT_EQ(floats(kOut, 16), floats(kIn, 16));
  const M4 scale = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
  invert(scale);
  EXPECT_EQ(floats(kOut, 16), (std::vector<float>{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1}));
  for (uint32_t k = 0; k < 16; ++k) mem_write32(kOut + 4 * k, 0xC0DE0000 + k);
  const M4 zero_row = {{1, 2, 3, 4}, {0, 0, 0, 0}, {5, 6, 7, 8}, {1, 0, 1, 0}};
  invert(zero_row);
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(mem_read32(kOut + 4 * k), 0xC0DE0000 + k);

  // A general matrix against a double-precision inverse.
  const M4 g = {{2, -1, 0.5f, 0}, {0.25f, 3, 1, 0}, {-1, 0.5f, 4, 0}, {10, -20, 30, 1}};
  invert(g);
  double a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? g[r][c] : (c - 4 == r ? 1.0 : 0.0);
  for (int p = 0; p < 4; ++p) {
    int best = p;
    for (int r = p + 1; r < 4; ++r)
      if (std::fabs(a[r][p]) > std::fabs(a[best][p])) best = r;
    for (int c = 0; c < 8; ++c) std::swap(a[p][c], a[best][c]);
    for (int r = 0; r < 4; ++r) {
      if (r == p) continue;
      const double f = a[r][p] / a[p][p];
      for (int c = 0; c < 8; ++c) a[r][c] -= f * a[p][c];
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      const double want = a[r][c + 4] / a[r][r];
      EXPECT_NEAR(mem_read_f32(kOut + 16 * r + 4 * c), want, 1e-5 * std::max(1.0, std::fabs(want))) << r << c;
    }
}

TEST_F(Inverse, ANegativeZeroDeterminantGoesOnWithTheLargestReciprocal) {
  // A singular matrix whose expansion ends on -0.0 (its first column is zeros of both signs).
  const M4 m = {{-0.0f, 0, 0, 1}, {-0.0f, 0, 2, -1}, {-0.0f, -0.0f, 1, -0.0f}, {2, 0, 2, -1}};
  for (uint32_t k = 0; k < 16; ++k) mem_write32(kOut + 4 * k, 0xC0DE0000 + k);
  invert(m);
  bool written = false;
  for (uint32_t k = 0; k < 16; ++k) written = written || mem_read32(kOut + 4 * k) != 0xC0DE0000 + k;
  ASSERT_TRUE(written);
  uint32_t largest = 0;
  for (uint32_t k = 0; k < 16; ++k) {
    const float v = std::fabs(mem_read_f32(kOut + 4 * k));
    EXPECT_TRUE(v == 0.0f || v == 3.4028235e38f) << k << " " << v;
    largest += v != 0.0f;
  }
  EXPECT_GE(largest, 2u);
}

TEST_F(Inverse, BezierPointInTheGivenOrder) {
  put_vec(kIn, 0, 0, 0, 1);
  put_vec(kIn + 16, 0, 10, 0, 1);
  put_vec(kIn + 32, 100, 10, 0, 1);
  put_vec(kIn + 48, 100, 0, 0, 1);
  ctx.set_f(12, 0.5f);
  ctx.set_f(13, 0.5f);
  call_game_args(&ctx, game::asGetBeziePosition, kOut, kIn);
  EXPECT_EQ(floats(kOut, 4), (std::vector<float>{50, 7.5f, 0, 1}));
}

// ---- Strands --------------------------------------------------------------------------

GuestAddr part(uint32_t p) { return model_parts::record(kTable, p); }
GuestAddr obj(uint32_t k) { return kObjects + 0x100 * k; }
GuestAddr src_pos(uint32_t k) { return kArrays + 0x4000 * k; }
GuestAddr src_nrm(uint32_t k) { return kArrays + 0x4000 * k + 0x800; }
GuestAddr refs(uint32_t k) { return kArrays + 0x4000 * k + 0x1000; }
GuestAddr out_pos(uint32_t k) { return kArrays + 0x4000 * k + 0x2000; }
GuestAddr out_nrm(uint32_t k) { return kArrays + 0x4000 * k + 0x3000 + 16; }

class Strands : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    put_matrix(kScale, kIdentity);
    put_matrix(kMatUnit, kIdentity);
    SkinWork = kPalette;
    // Part 1 = A (identity), part 2 = B (a translation by 100 along y); both points (0, 0, 0, 1).
    put_matrix(part(1) + model_part::kBufferedL2W, kIdentity);
    const M4 b = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 100, 0, 1}};
    put_matrix(part(2) + model_part::kBufferedL2W, b);
    put_vec(part(1) + model_part::kRefPoint, 0, 0, 0, 1);
    put_vec(part(2) + model_part::kRefPoint, 0, 0, 0, 1);
    mem_write32(kInfo + straw_info::kRecords, kRecords);
    mem_write16(kInfo + straw_info::kCount, 1);
    record(0, 1, 2, kSkins);
    // Both orientations the same: QuatSlerp hands back q2 and every entry takes B's.
    doubles_.stub("ConvertMatrix2Quat", [](Ctx* c, test::RecordedCall&) { put_vec(c->a0(), 0, 0, 0, 1); });
    doubles_.stub("QuatSlerp", [](Ctx* c, test::RecordedCall& call) {
      call.extra.push_back(float_bits(mem_read_f32(c->a3() + 4)));
      game::QuatSlerp(c);
    });
    doubles_.stub("asMakeRotMatrixByQuartanion", [](Ctx* c, test::RecordedCall&) { put_matrix(c->a0(), kIdentity); });
  }
  static void record(uint32_t i, uint16_t a, uint16_t b, GuestAddr skins, float handle = 40, float rest = 100) {
    const GuestAddr r = kRecords + straw_data::kBytes * i;
    mem_write16(r + straw_data::kPartA, a);
    mem_write16(r + straw_data::kPartB, b);
    mem_write_f32(r + straw_data::kHandle, handle);
    mem_write_f32(r + straw_data::kRest, rest);
    mem_write32(r + straw_data::kSkins, skins);
  }
  // Object k of a skin list with its vertices: (y, position code, weight code).
  static void object(GuestAddr list, uint32_t slot, uint32_t k, std::vector<std::array<float, 3>> vertices) {
    const GuestAddr e = list + straw_skin::kBytes * slot;
    mem_write32(e + straw_skin::kObject, obj(k));
    mem_write32(e + straw_skin::kPositions, src_pos(k));
    mem_write32(e + straw_skin::kNormals, src_nrm(k));
    mem_write32(e + straw_skin::kRefs, refs(k));
    mem_write32(e + straw_skin::kBytes, 0);
    mem_write16(obj(k) + ga_object::kVertexCount, static_cast<uint16_t>(vertices.size()));
    mem_write32(obj(k) + ga_object::kVertices, out_pos(k));
    mem_write32(obj(k) + ga_object::kNormals, out_nrm(k) - 16);
    for (uint32_t j = 0; j < vertices.size(); ++j) {
      put_vec(src_pos(k) + 16 * j, 0, vertices[j][0], 0, 1);
      put_vec(src_nrm(k) + 16 * j, 1, 0, 0, 0);
      mem_write8(refs(k) + 4 * j + straw_vertex::kCode, static_cast<uint8_t>(static_cast<int8_t>(vertices[j][1])));
      mem_write8(refs(k) + 4 * j + straw_vertex::kWeight, static_cast<uint8_t>(static_cast<int8_t>(vertices[j][2])));
    }
  }
  void make() {
    call_game_args(&ctx, game::asMakeStraw, kInfo, kTable);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  test::GameDoubles doubles_;
};

TEST_F(Strands, APlainStrandBendsAlongTheCurve) {
  object(kSkins, 0, 0, {{20, 51 - 128, 0}, {100, 127, 0}, {33, -128, 0}});
  make();
  const std::vector<float> p = floats(out_pos(0), 12);
  EXPECT_FLOAT_EQ(p[0], 0);
  EXPECT_NEAR(p[1], 13.28f, 1e-4);
  EXPECT_EQ(p[3], 1.0f);
  EXPECT_EQ((std::vector<float>{p[4], p[5], p[6], p[7]}), (std::vector<float>{0, 100, 0, 1}));
  EXPECT_EQ((std::vector<float>{p[8], p[9], p[10], p[11]}), (std::vector<float>{0, 33, 0, 1}));  // entry 0: identity
  EXPECT_EQ(floats(out_nrm(0), 4), (std::vector<float>{1, 0, 0, 0}));
  // The palette entry of t = 0.2 is the translation by (0, Bp.y - 20, 0).
  EXPECT_NEAR(mem_read_f32(kPalette + 64 * 51 + 52), 13.28f - 20.0f, 1e-4);
  EXPECT_EQ(doubles_.calls_of("asMakeRotMatrixByQuartanion").size(), 0u);
}

TEST_F(Strands, TwistSpreadsTheEndRotationByWeight) {
  mem_write16(kRecords + straw_data::kPartA, 1 | straw_data::kTwist);
  int32_t squeeze = -8192;
  doubles_.stub("asDelSqueezeInformation", [&](Ctx* c, test::RecordedCall&) {
    for (uint32_t k = 0; k < 64; k += 4) mem_write32(c->a0() + k, mem_read32(c->a2() + k));
    c->set_v0(static_cast<uint32_t>(squeeze));
  });
  object(kSkins, 0, 0, {{20, 51 - 128, 0}, {20, 51 - 128, -128}, {33, -128, -128}});
  make();
  const auto rot = doubles_.calls_of("asMakeRotMatrixByQuartanion");
  ASSERT_EQ(rot.size(), 1u);
  EXPECT_EQ(rot[0].a[2], 4112u);
  EXPECT_EQ(rot[0].a[1], kPalette + 64 * 51 + 16);  // the entry's row 1 is the axis
  EXPECT_EQ(floats(out_pos(0) + 32, 4), (std::vector<float>{0, 33, 0, 1}));  // a = 0, entry 0: copied
  // Without rotation the twisted path agrees with the plain one here (MA is the identity).
  EXPECT_NEAR(mem_read_f32(out_pos(0) + 16 + 4), 13.28f, 1e-4);

  // A twist whose squeeze angle is 0 runs the plain path and ignores the weights.
  squeeze = 0;
  doubles_.clear_calls();
  make();
  EXPECT_TRUE(doubles_.calls_of("asMakeRotMatrixByQuartanion").empty());
  EXPECT_EQ(mem_read_f32(out_pos(0) + 32 + 4), 33.0f);
}

TEST_F(Strands, EntriesAreBuiltOncePerRecord) {
  object(kSkins, 0, 0, {{20, 0, 0}, {20, 0, 0}});
  object(kSkins, 1, 1, {{20, 0, 0}});
  make();
  EXPECT_EQ(doubles_.calls_of("QuatSlerp").size(), 1u);  // three vertices, one entry, one build
  mem_write16(kInfo + straw_info::kCount, 2);
  record(1, 1, 2, kSkins);
  doubles_.clear_calls();
  make();
  EXPECT_EQ(doubles_.calls_of("QuatSlerp").size(), 2u);  // two records share it: one build each
  EXPECT_EQ(doubles_.calls_of("QuatSlerp")[0].extra[0], float_bits(128.0f / 255.0f));
}

TEST_F(Strands, NothingIsWrittenWithoutWork) {
  object(kSkins, 0, 0, {{20, 0, 0}});
  for (uint32_t k = 0; k < 4; ++k) mem_write32(out_pos(0) + 4 * k, 0xEEEE0000 + k);
  auto untouched = [&] {
    for (uint32_t k = 0; k < 4; ++k)
      if (mem_read32(out_pos(0) + 4 * k) != 0xEEEE0000 + k) return false;
    return true;
  };
  mem_write16(kInfo + straw_info::kCount, 0);
  make();
  EXPECT_TRUE(untouched());
  mem_write16(kInfo + straw_info::kCount, 1);
  mem_write16(obj(0) + ga_object::kVertexCount, 0xFFFF);  // -1 vertices
  make();
  EXPECT_TRUE(untouched());
  mem_write16(obj(0) + ga_object::kVertexCount, 1);
  SkinWork = 0;
  make();
  EXPECT_TRUE(untouched());
  SkinWork = kPalette;
  mem_write16(kRecords + straw_data::kPartB, 0x7FFF);  // a part past guest memory
  make();
  EXPECT_TRUE(untouched());
  call_game_args(&ctx, game::asMakeStraw, 0, kTable);
  EXPECT_TRUE(untouched());
  mem_write16(kRecords + straw_data::kPartB, 2);
  mem_write32(kSkins, 0);  // a list that starts with a zero word
  make();
  EXPECT_TRUE(untouched());
  EXPECT_FALSE(doubles_.calls_of("ConvertMatrix2Quat").empty());  // the record itself still ran
}

// A strand block is made whole up to what its format allows: 32,767 records, a skin list of
// thousands of objects (it keeps no count: past 65,536 entries too), or 64 strands of four 64-vertex objects whose every vertex has its own
// palette entry.
TEST_F(Strands, AStrandBlockIsMadeWholeUpToItsFormatsLimits) {
  constexpr GuestAddr kEmptyList = 0x01A00000, kBigList = 0x01A10000, kManyRecords = 0x01B00000;
  struct Case {
    const char* what;
    uint16_t records;
    uint32_t entries;  // skin entries of object 0 before object 1 (0: an empty list)
    uint32_t objects;  // or: this many 64-vertex objects, one palette entry a vertex
    uint32_t vertices = 100;          // of object 0 in a long skin list
    GuestAddr at = kBigList;          // the skin list
  };
  for (const Case& c : {Case{"many records", 32767, 0, 0}, Case{"a long skin list", 1, 6000, 0},
                        Case{"a skin list past 65,536 entries", 1, 65537, 0, 1, 0x00400000},
                        Case{"64 strands of four 64-vertex objects", 64, 0, 4}}) {
    SCOPED_TRACE(c.what);
    doubles_.clear_calls();
    GuestAddr list = kEmptyList;
    if (c.objects != 0) {
      list = kBigList;
      for (uint32_t o = 0; o < c.objects; ++o) {
        std::vector<std::array<float, 3>> vertices;
        for (uint32_t j = 0; j < 64; ++j) vertices.push_back({20, static_cast<float>(64 * o + j) - 128, 0});
        object(list, o, o, vertices);
      }
    } else if (c.entries != 0) {
      list = c.at;
      object(list, 0, 0, std::vector<std::array<float, 3>>(c.vertices, {20, 0, 0}));
      for (uint32_t k = 1; k < c.entries; ++k)
        for (uint32_t w = 0; w < straw_skin::kBytes; w += 4)
          mem_write32(list + straw_skin::kBytes * k + w, mem_read32(list + w));
      object(list, c.entries, 1, {{20, 0, 0}});
    }
    const uint32_t last = c.objects != 0 ? c.objects - 1 : 1;
    for (uint32_t k = 0; k < 4; ++k) mem_write32(out_pos(last) + 4 * k, 0xEEEE0000 + k);
    mem_write32(kInfo + straw_info::kRecords, kManyRecords);
    mem_write16(kInfo + straw_info::kCount, c.records);
    for (uint32_t i = 0; i < c.records; ++i) {
      const GuestAddr r = kManyRecords + straw_data::kBytes * i;
      mem_write16(r + straw_data::kPartA, 1);
      mem_write16(r + straw_data::kPartB, 2);
      mem_write32(r + straw_data::kSkins, list);
    }
    make();
    EXPECT_EQ(doubles_.calls_of("ConvertMatrix2Quat").size(), 2u * c.records);
    if (c.objects != 0) {
      EXPECT_EQ(doubles_.calls_of("QuatSlerp").size(), 254u * c.records);
    }
    if (list != kEmptyList) {
      EXPECT_NE(mem_read32(out_pos(last)), 0xEEEE0000u);  // the last object is made
    }
  }
}

// Each palette entry built takes its cost from the frame's work share besides its vertex's: of a
// record whose ten vertices each name an entry of their own, a share of the record, its skin
// entry, the ten vertices and k entries builds those k entries and ends at the next.
TEST_F(Strands, EachPaletteEntryBuiltTakesItsCost) {
  constexpr uint32_t kVertices = 10;
  std::vector<std::array<float, 3>> vertices;
  for (uint32_t j = 0; j < kVertices; ++j) vertices.push_back({20, static_cast<float>(1 + j) - 128, 0});
  object(kSkins, 0, 0, vertices);
  for (const uint64_t k : {0u, 4u, 9u}) {
    SCOPED_TRACE(k);
    doubles_.clear_calls();
    work_share_open(kStrawRecordUnits + kSkinEntryUnits + kVertices * kStrawVertexUnits + (k + 1) * kPaletteEntryUnits -
                    1);
    make();
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(doubles_.calls_of("QuatSlerp").size(), k);
  }
  work_share_open();
}

// Strand records that name the same objects again and again (32,767 records of one object of
// 32,767 vertices, 10^12 vertex steps) are made while the frame's work share lasts, each record,
// skin entry, palette entry and object's vertices taking their cost first: a share of three
// whole records and the set-up of a fourth makes three, and the fourth's object is left as it
// was.
TEST_F(Strands, RecordsNamingTheSameObjectsAgainAndAgainEndWhereTheShareIsSpent) {
  constexpr GuestAddr kList = 0x01A10000, kManyRecords = 0x01B00000;
  constexpr uint32_t kVertices = 32767;
  constexpr GuestAddr kBig = 0x00400000;  // the object's arrays: 512 KB each
  object(kList, 0, 0, {{20, 0, 0}});
  const GuestAddr e = kList;
  mem_write32(e + straw_skin::kPositions, kBig);
  mem_write32(e + straw_skin::kNormals, kBig + 0x80000);
  mem_write32(e + straw_skin::kRefs, kBig + 0x100000);
  mem_write16(obj(0) + ga_object::kVertexCount, kVertices);
  mem_write32(obj(0) + ga_object::kVertices, kBig + 0x200000);
  mem_write32(obj(0) + ga_object::kNormals, kBig + 0x280000 - 16);
  mem_write32(kInfo + straw_info::kRecords, kManyRecords);
  mem_write16(kInfo + straw_info::kCount, 32767);
  for (uint32_t i = 0; i < 32767; ++i) {
    const GuestAddr r = kManyRecords + straw_data::kBytes * i;
    mem_write16(r + straw_data::kPartA, 1);
    mem_write16(r + straw_data::kPartB, 2);
    mem_write32(r + straw_data::kSkins, kList);
  }
  // Every vertex names palette entry 0: one entry built a record.
  const uint64_t a_record = kStrawRecordUnits + 2 * kSkinEntryUnits + kPaletteEntryUnits + kVertices * kStrawVertexUnits;
  constexpr uint32_t kWhole = 3;
  work_share_open(kWhole * a_record + kStrawRecordUnits + kSkinEntryUnits + 1);
  make();
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(doubles_.calls_of("ConvertMatrix2Quat").size() / 2, kWhole + 1);  // the fourth record set up
  EXPECT_EQ(doubles_.calls_of("QuatSlerp").size(), kWhole);                   // its entry never built
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
