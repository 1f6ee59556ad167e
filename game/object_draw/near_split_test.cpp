/*
 * Runs gaDrawObject_SetNear on small triangles in guest memory and checks the vertex blocks, index
 * records and fill words it leaves. The fixture puts the near plane at z = 1 and turns the display
 * rotation test off; the last two tests turn it on and go through two tiny VU0 programs that take
 * their answer from the vertex data. triangle() appends to the near-plane list, run() makes the
 * call, and block() and record() read the queues back. The list only grows, so a test that runs
 * twice resets kNeardivIndexFill, while SetNear restarts its output queues on each call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/object_draw/redraw_records.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/vu.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/vu_asm.h"

namespace gm3::game {
namespace {

using namespace object_draw;
namespace va = test::vuasm;

constexpr GuestAddr kObject = 0x00200000, kAttrTable = 0x00200500, kNormals = 0x00201000, kTexCoords = 0x00202000,
                    kColours = 0x00203000;
constexpr GuestAddr kVertices = kPacketBufferA;  // records from +32
// Has to equal the value SetNear compares with, which is private to near_split.cpp.
constexpr uint32_t kShown = 0x80;

struct Corner {
  float x, y, z;
  uint32_t verdict = kShown;  // word 3: what the stand-in display rotation test answers
};

// Stand-ins for the display rotation test: the answer is word 3 of the triangle's first
// corner; vi5 and vi6 count the starts of 0x0B08 and 0x0AA8.
void install_rotation_test() {
  uint8_t* micro = vu_micro_memory(0);
  // mtir takes the low 16 bits of the w lane, so a verdict must fit in 16 bits. The two programs
  // answer from vf4 into vi3 and from vf1 into vi2, the register sets SetNear alternates between.
  va::VuProgram().add(va::unop(), va::mtir(3, 4, va::FW)).add(va::unop(), va::iaddiu(5, 5, 1)).end().write(micro, 0x0B08);
  va::VuProgram().add(va::unop(), va::mtir(2, 1, va::FW)).add(va::unop(), va::iaddiu(6, 6, 1)).end().write(micro, 0x0AA8);
}

class SetNearTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    install_rotation_test();
    mem_write32(kViewBlock, kView3dLibWork);
    mem_write_f32(kView3dLibWork + 40, 1.0f);
    mem_write32(kVertexBlock, kVertices);
    mem_write32(kObject + ga_object::kAttributes, kAttrTable);
    mem_write32(kObject + ga_object::kNormals, 0);
    mem_write32(kObject + ga_object::kTexCoords, kTexCoords);
    mem_write32(kObject + ga_object::kColours, kColours);
    mem_write8(kObject, ga_object::kFlagRotateTestOff);
    mem_write32(kNeardivIndexFill, kNeardivIndexWork);
    for (uint32_t w = 0; w < 4; ++w) mem_write32(kScratchpad + 4 * w, 0x55);  // the end record's corner
    ctx.set_a0(kObject);
    ctx.set_r32(kT9, kScratchpad);
    // Re-arms the once-only queue-full report, so that one test's log line does not silence the
    // next.
    redraw_object_done();
  }
  // Vertex n: its transformed record, texture coordinate (n, n) and colour bytes (n, 2n, 3n, 4n).
  void vertex(uint32_t n, const Corner& c) {
    const uint32_t at = kVertices + 32 + 16 * n;
    mem_write_f32(at, c.x);
    mem_write_f32(at + 4, c.y);
    mem_write_f32(at + 8, c.z);
    mem_write32(at + 12, c.verdict);
    mem_write_f32(kTexCoords + 16 + 8 * n, static_cast<float>(n));
    mem_write_f32(kTexCoords + 16 + 8 * n + 4, static_cast<float>(n));
    // SetNear widens these bytes as signed, so all four read back as written only while 4n is
    // below 128, that is up to n = 31.
    mem_write32(kColours + 16 + 4 * n, n | (2 * n) << 8 | (3 * n) << 16 | (4 * n) << 24);
  }
  // A list record holds byte offsets into the 16-byte positions, hence 16 * v; SetNear halves them
  // for the 8-byte texture coordinates and quarters them for the 4-byte colours. Vertex 2 is
  // stored as 32 and finds its colour at +8.
  void polygon(uint32_t v0, uint32_t v1, uint32_t v2, uint32_t attr) {
    const uint32_t at = mem_read32(kNeardivIndexFill);
    mem_write16(at, 16 * v0);
    mem_write16(at + 2, 16 * v1);
    mem_write16(at + 4, 16 * v2);
    mem_write16(at + 6, attr);
    mem_write32(kNeardivIndexFill, at + 8);
  }
  void triangle(const Corner& a, const Corner& b, const Corner& c, uint32_t attr = 0x30) {
    // Each list record owns three vertices: with two records queued the fill is 16 bytes on, so n
    // = 16 / 8 * 3 = 6.
    const uint32_t n = (mem_read32(kNeardivIndexFill) - kNeardivIndexWork) / 8 * 3;
    vertex(n, a);
    vertex(n + 1, b);
    vertex(n + 2, c);
    polygon(n, n + 1, n + 2, attr);
  }
  void run() { call_game(&ctx, gaDrawObject_SetNear, 0x018A35C4); }
  std::vector<float> block(uint32_t n, uint32_t field = redraw_vertex::kPosition, int lanes = 3) {
    std::vector<float> out;
    for (int k = 0; k < lanes; ++k) out.push_back(mem_read_f32(kRedrawVertexWork + 64 * n + field + 4 * k));
    return out;
  }
  std::vector<uint32_t> record(uint32_t n) {
    std::vector<uint32_t> out;
    for (int k = 0; k < 4; ++k) out.push_back(mem_read32(kRedrawIndexWork + 16 * n + 4 * k));
    return out;
  }
  static void expect_near(const std::vector<float>& got, const std::vector<float>& want) {
    // Leaves only this helper on a size mismatch, before the loop could index past the shorter
    // vector.
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << k;
  }
  alignas(16) Ctx ctx;
  static constexpr uint32_t b = kRedrawVertexWork;
  static constexpr uint32_t kAttr = kAttrTable + 16;
};

// E1 at z = -1 is behind, so the corners rotate to E2, E0, E1 and both cuts start at E1. Toward E2
// t = (1 + 1) / (5 + 1) = 1/3, toward E0 t = 2 / 4 = 1/2.
TEST_F(SetNearTest, OneCornerBehindGivesTwoTriangles) {
  triangle({0, 0, 3}, {4, 0, -1}, {0, 4, 5});
  run();
  expect_near(block(0), {0, 4, 5});  // E2, E0, then the cuts on E1-E2 and E1-E0
  expect_near(block(1), {0, 0, 3});
  expect_near(block(2), {2.6666667f, 1.3333334f, 1});
  expect_near(block(3), {2, 0, 1});
  EXPECT_EQ(record(0), (std::vector<uint32_t>{b, b + 64, b + 128, kAttr + 0x30}));
  EXPECT_EQ(record(1), (std::vector<uint32_t>{b + 64, b + 192, b + 128, kAttr + 0x30}));
  EXPECT_EQ(mem_read32(kRedrawVertexFill), b + 256);
  EXPECT_EQ(mem_read32(kRedrawIndexFill), kRedrawIndexWork + 32);
  EXPECT_EQ(mem_read32(kNearDistance), 6u);  // the near distance, overwritten by E2's third colour byte
  // Texture coordinates and colours are cut alike: from E1 (1, 1) toward E2 (2, 2) by 1/3.
  expect_near(block(2, redraw_vertex::kTexCoord, 2), {1.3333334f, 1.3333334f});
  expect_near(block(2, redraw_vertex::kColour, 4), {4.0f / 3, 8.0f / 3, 4, 16.0f / 3});
}

// Here the cuts start at the one corner in front: t = (3 - 1) / (3 + 1) = 1/2 toward E1 and 2 / 6
// = 1/3 toward E2.
TEST_F(SetNearTest, TwoCornersBehindGiveOneTriangle) {
  triangle({0, 0, 3}, {4, 0, -1}, {8, 8, -3});
  run();
  expect_near(block(0), {0, 0, 3});
  expect_near(block(1), {2, 0, 1});
  expect_near(block(2), {2.6666667f, 2.6666667f, 1});
  EXPECT_EQ(record(0), (std::vector<uint32_t>{b, b + 64, b + 128, kAttr + 0x30}));
  EXPECT_EQ(mem_read32(kRedrawVertexFill), b + 192);
  EXPECT_EQ(mem_read32(kRedrawIndexFill), kRedrawIndexWork + 16);
}

TEST_F(SetNearTest, TheRotationKeepsTheWindingForEveryCornerBehind) {
  // Each corner behind in turn: the first block is the corner after the one behind.
  for (int behind = 0; behind < 3; ++behind) {
    SCOPED_TRACE(behind);
    mem_write32(kNeardivIndexFill, kNeardivIndexWork);
    // The x values 1, 2 and 3 only name the corners, so that a block shows which one it came from.
    Corner c[3] = {{1, 0, 3}, {2, 0, 3}, {3, 0, 3}};
    c[behind].z = -1;
    triangle(c[0], c[1], c[2]);
    run();
    EXPECT_EQ(block(0)[0], c[(behind + 1) % 3].x);
    EXPECT_EQ(block(1)[0], c[(behind + 2) % 3].x);
  }
}

// The comparison is near >= z, so z = 1 counts as behind. The cut parameter is then 0 and both
// cuts fall on that corner; the second record has no area but is still queued.
TEST_F(SetNearTest, ACornerOnTheNearPlaneIsBehindAndAllBehindWritesNothing) {
  triangle({0, 0, 1}, {2, 0, 3}, {0, 2, 3});
  run();
  EXPECT_EQ(mem_read32(kRedrawIndexFill), kRedrawIndexWork + 32);
  expect_near(block(2), {0, 0, 1});  // both cuts at the corner itself
  expect_near(block(3), {0, 0, 1});
  EXPECT_EQ(record(1), (std::vector<uint32_t>{b + 64, b + 192, b + 128, kAttr + 0x30}));

  mem_write32(kNeardivIndexFill, kNeardivIndexWork);
  // A value no run would leave, to prove that an empty result writes the queue's start instead of
  // keeping the old fill.
  mem_write32(kRedrawIndexFill, 0x1234);
  triangle({0, 0, 1}, {2, 0, -3}, {0, 2, 0.5f});
  triangle({0, 0, -1}, {2, 0, -3}, {0, 2, 1});
  run();
  EXPECT_EQ(mem_read32(kRedrawIndexFill), kRedrawIndexWork);
  EXPECT_EQ(mem_read32(kRedrawVertexFill), kRedrawVertexWork);
}

// One third of the way from (1, 0, 0) to (0, 1, 0) is (2/3, 1/3, 0), which scaled to length 1
// gives (0.894, 0.447, 0).
TEST_F(SetNearTest, CutNormalsAreUnitAndColoursAreSignedBytes) {
  mem_write32(kObject + ga_object::kNormals, kNormals);
  triangle({0, 0, 2}, {0, 3, -1}, {3, 0, -1});  // t = 1/3 on both edges
  const float normals[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 1, 0}};
  for (uint32_t n = 0; n < 3; ++n)
    for (int k = 0; k < 3; ++k) mem_write_f32(kNormals + 16 + 16 * n + 4 * k, normals[n][k]);
  // Must follow triangle(), which writes vertex 0's colour itself. As signed bytes 200 becomes -56
  // and 0x80 becomes -128.
  mem_write32(kColours + 16, 200 | 5 << 8 | 127 << 16 | 0x80u << 24);
  run();
  expect_near(block(1, redraw_vertex::kNormal), {0.8944272f, 0.4472136f, 0});
  expect_near(block(2, redraw_vertex::kNormal), {0.8944272f, 0.4472136f, 0});
  expect_near(block(0, redraw_vertex::kNormal), {1, 0, 0});
  EXPECT_EQ(block(0, redraw_vertex::kColour, 4), (std::vector<float>{-56, 5, 127, -128}));
}

// SetNear writes only the low 8 bytes of each staging quadword for a texture coordinate but loads
// all 16, so lanes z and w carry whatever was there before.
TEST_F(SetNearTest, TextureZAndWComeFromTheStagingQuadwords) {
  triangle({0, 0, 3}, {1, 0, 3}, {0, 1, 3});
  triangle({0, 0, 3}, {1, 0, 3}, {0, 1, 3});
  mem_write32(kStaging1 + 8, 0xAAAA);
  mem_write32(kStaging1 + 12, 0xBBBB);
  run();
  // The first triangle: quadword 0 holds the near distance, 1 what was there.
  EXPECT_EQ(mem_read32(b + 32 + 8), float_bits(1.0f));
  EXPECT_EQ(mem_read32(b + 64 + 32 + 8), 0xAAAAu);
  EXPECT_EQ(mem_read32(b + 64 + 32 + 12), 0xBBBBu);
  // The second: the third and fourth colour integers the first one left (vertex 1: 3, 4).
  EXPECT_EQ(mem_read32(b + 192 + 64 + 32 + 8), 3u);
  EXPECT_EQ(mem_read32(b + 192 + 64 + 32 + 12), 4u);
}

TEST_F(SetNearTest, TheRotationTestKeepsThePassingRecordsInOrder) {
  struct Case {
    uint8_t flags;
    std::vector<uint32_t> verdicts;
    std::vector<uint32_t> kept;
  };
  // A record stays only if its verdict equals the wanted value exactly: 7 is dropped as 0 is. The
  // reverse flag changes the wanted value from 0x80 to 0.
  const Case cases[] = {
      {0, {kShown, 0, kShown, 7}, {0, 2}},
      {ga_object::kFlagRotateReverse, {kShown, 0, kShown, 0}, {1, 3}},
      {0, {kShown}, {0}},
      {0, {0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verdicts.size());
    mem_write32(kNeardivIndexFill, kNeardivIndexWork);
    mem_write8(kObject, c.flags);
    for (uint32_t v : c.verdicts) triangle({0, 0, 3, v}, {1, 0, 3}, {0, 1, 3}, 0x10 * v);
    // ctx lives on between cases, so the start counters have to be cleared for each.
    ctx.vi[5] = ctx.vi[6] = 0;
    run();
    ASSERT_EQ(mem_read32(kRedrawIndexFill), kRedrawIndexWork + 16 * c.kept.size());
    for (size_t k = 0; k < c.kept.size(); ++k) {
      const uint32_t n = c.kept[k];
      // Kept index records move down but still point at their original blocks, three of 64 bytes
      // per uncut triangle.
      EXPECT_EQ(record(k), (std::vector<uint32_t>{b + 192 * n, b + 192 * n + 64, b + 192 * n + 128,
                                                  kAttr + 0x10 * c.verdicts[n]}));
    }
    EXPECT_EQ(mem_read32(kRedrawVertexFill), b + 192 * c.verdicts.size());  // dropped vertices stay
    // Every record and the end record tested, alternating from 0x0B08.
    const uint32_t tests = c.verdicts.size() + 1;
    // Four records and the end record make five tests, three starts of 0x0B08 and two of 0x0AA8;
    // one record makes one of each.
    EXPECT_EQ(ctx.vi[5], (tests + 1) / 2);
    EXPECT_EQ(ctx.vi[6], tests / 2);
    // The end record's corners are read from the scratchpad's start.
    const int last = tests % 2 == 0 ? 1 : 4;
    EXPECT_EQ(ctx.vf[last].u[3], 0x55u);
  }
}

// 64 triangles of four blocks and two records fill both queues exactly, leaving no slot for the
// end record. SetNear then tests its local copy, and the first vertex block, w lane included, must
// come through unchanged.
TEST_F(SetNearTest, AFullQueueKeepsItsEndRecordOffTheVertices) {
  mem_write8(kObject, 0);
  for (int k = 0; k < 64; ++k) triangle({1, 0, 3}, {2, 0, 3}, {3, 0, -1});  // one behind each
  run();
  EXPECT_EQ(mem_read32(kRedrawIndexFill), kRedrawIndexWork + kRedrawIndexBytes);
  EXPECT_EQ(mem_read32(kRedrawVertexFill), kRedrawVertexWork + kRedrawVertexBytes);
  expect_near(block(0), {1, 0, 3});
  EXPECT_EQ(mem_read32(kRedrawVertexWork + 12), kShown);
}

}  // namespace
}  // namespace gm3::game
