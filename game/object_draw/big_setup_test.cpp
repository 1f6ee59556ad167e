/*
 * Feeds hand-made large-polygon lists to gaDrawObject_SetBig and reads back the vertex blocks and
 * index records it appends to the re-draw queue. SetUp leaves one triangle already queued, so the
 * tests also see that appending starts behind it. Array values are computed from the vertex
 * number, which lets a check tell which vertex and which array a word came from. The later tests
 * cover leftover register and staging contents, a queue that fills up, and a fill address that
 * would wrap.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/object_draw/redraw_records.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace object_draw;

constexpr GuestAddr kObject = 0x00200000, kAttrTable = 0x00200500, kNormals = 0x00201000, kTexCoords = 0x00202000,
                    kColours = 0x00203000;
// Positions are found through the vertex block pointer in the work area, not through a field of
// the object.
constexpr GuestAddr kVertices = kPacketBufferB;

class SetBigTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    mem_write32(kVertexBlock, kVertices);
    mem_write32(kObject + ga_object::kAttributes, kAttrTable);
    mem_write32(kObject + ga_object::kNormals, kNormals);
    mem_write32(kObject + ga_object::kTexCoords, kTexCoords);
    mem_write32(kObject + ga_object::kColours, kColours);
    // The fill equals the start of the list, so it is empty until polygon() adds to it.
    mem_write32(kBigdivIndexFill, kBigdivIndexWork);
    // As the near-plane splitting left them: one triangle queued.
    mem_write32(kRedrawVertexFill, kRedrawVertexWork + 192);
    mem_write32(kRedrawIndexFill, kRedrawIndexWork + 16);
    // Position lanes hold 10n + k and normals the same negated, so vertex 3 has y = 31 and normal
    // y = -31, and swapped arrays or lanes show up.
    for (uint32_t n = 0; n < 8; ++n) {
      for (uint32_t k = 0; k < 4; ++k) {
        mem_write_f32(kVertices + 32 + 16 * n + 4 * k, 10.0f * n + k);
        mem_write_f32(kNormals + 16 + 16 * n + 4 * k, -10.0f * n - k);
      }
      mem_write_f32(kTexCoords + 16 + 8 * n, 0.5f * n);
      mem_write_f32(kTexCoords + 16 + 8 * n + 4, 0.25f * n);
      // The multiplication puts n in all four bytes, so each colour lane should come out as the
      // float n.
      mem_write32(kColours + 16 + 4 * n, n * 0x01010101u);
    }
    ctx.set_a0(kObject);
    ctx.set_r32(kT9, kScratchpad);
    redraw_object_done();
  }
  // Appends one 8-byte list record: three corner offsets and an attribute offset. Corners are
  // stored as byte offsets into 16-byte elements; SetBig halves them for the 8-byte texture
  // coordinates, so vertex 5 is 80 there and 40 here. It tests for the list's end after a record,
  // so add at least one polygon before run().
  void polygon(uint32_t v0, uint32_t v1, uint32_t v2, uint32_t attr) {
    const uint32_t at = mem_read32(kBigdivIndexFill);
    mem_write16(at, 16 * v0);
    mem_write16(at + 2, 16 * v1);
    mem_write16(at + 4, 16 * v2);
    mem_write16(at + 6, attr);
    mem_write32(kBigdivIndexFill, at + 8);
  }
  void run() { call_game(&ctx, gaDrawObject_SetBig, 0x018A35DC); }
  std::vector<uint32_t> record(uint32_t at) {
    return {mem_read32(at), mem_read32(at + 4), mem_read32(at + 8), mem_read32(at + 12)};
  }
  alignas(16) Ctx ctx;
  // First free places behind the triangle queued in SetUp: three 64-byte corners make 192 bytes,
  // and one index record is 16.
  static constexpr uint32_t b = kRedrawVertexWork + 192, r = kRedrawIndexWork + 16, kAttr = kAttrTable + 16;
};

TEST_F(SetBigTest, TwoRecordsAppendAfterTheQueue) {
  polygon(0, 1, 2, 0x30);
  polygon(3, 4, 5, 0x40);
  run();
  EXPECT_EQ(record(r), (std::vector<uint32_t>{b, b + 64, b + 128, kAttr + 0x30}));
  EXPECT_EQ(record(r + 16), (std::vector<uint32_t>{b + 192, b + 256, b + 320, kAttr + 0x40}));
  EXPECT_EQ(mem_read32(kRedrawVertexFill), b + 384);
  EXPECT_EQ(mem_read32(kRedrawIndexFill), r + 32);
  // The list's own fill is read but not reset by the call.
  EXPECT_EQ(mem_read32(kBigdivIndexFill), kBigdivIndexWork + 16);
  // The two polygons use vertices 0 to 5 in order, so vertex n lands in block n.
  for (uint32_t n = 0; n < 6; ++n) {
    const uint32_t at = b + 64 * n;
    EXPECT_EQ(mem_read_f32(at + 4), 10.0f * n + 1);
    EXPECT_EQ(mem_read_f32(at + 16 + 8), -10.0f * n - 2);
    EXPECT_EQ(mem_read_f32(at + 32), 0.5f * n);
    EXPECT_EQ(mem_read_f32(at + 36), 0.25f * n);
    EXPECT_EQ(mem_read_f32(at + 48 + 12), static_cast<float>(n));
  }
}

TEST_F(SetBigTest, ColoursAreSignedBytesAndLeftoversFillTheRest) {
  // In memory order the bytes are 10 80 FF 7F, which read as signed give 16, -128, -1 and 127.
  mem_write32(kColours + 16 + 4 * 6, 0x7FFF8010);
  // A null normal array skips the loads into vf10 to vf12, but their stores still happen.
  mem_write32(kObject + ga_object::kNormals, 0);
  for (int k = 0; k < 4; ++k) ctx.vf[11].u[k] = 0xC0DE0000u + k;
  // Texture coordinates fill just the low 8 bytes of a staging quadword, so these two words travel
  // along as z and w of corner 0.
  mem_write32(kViewCentre + 8, 0x1111);
  mem_write32(kViewCentre + 12, 0x2222);
  polygon(7, 6, 5, 0);
  polygon(1, 2, 3, 0);
  run();
  EXPECT_EQ(mem_read_f32(b + 64 + 48), 16.0f);
  EXPECT_EQ(mem_read_f32(b + 64 + 52), -128.0f);
  EXPECT_EQ(mem_read_f32(b + 64 + 56), -1.0f);
  EXPECT_EQ(mem_read_f32(b + 64 + 60), 127.0f);
  // No normals: the quadwords carry vf11 as it was.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(mem_read32(b + 64 + 16 + 4 * k), 0xC0DE0000u + k);
  // Texture z and w: the staging leftovers, then the previous polygon's colour lanes 2 and 3.
  EXPECT_EQ(mem_read32(b + 32 + 8), 0x1111u);
  EXPECT_EQ(mem_read32(b + 32 + 12), 0x2222u);
  EXPECT_EQ(mem_read32(b + 192 + 64 + 32 + 8), 0xFFFFFFFFu);  // -1 of the entry 0x7FFF8010
  // The second polygon's texture coordinates are staged before its own colours, so corner 1 still
  // finds the first polygon's values, as integers and not floats.
  EXPECT_EQ(mem_read32(b + 192 + 64 + 32 + 12), 127u);
}

TEST_F(SetBigTest, AFullQueueStopsAddingAndLogsOnce) {
  struct Case {
    uint32_t vertex_fill, index_fill;
    uint32_t vertex_end, index_end;  // after the call: room for exactly two polygons
  };
  constexpr uint32_t kVertexEnd = kRedrawVertexWork + kRedrawVertexBytes, kIndexEnd = kRedrawIndexWork + kRedrawIndexBytes;
  // The first case leaves 384 bytes of vertex space, the second 32 bytes of index space: two
  // triangles either way, with the other area roomy.
  const Case cases[] = {
      {kVertexEnd - 3 * 64 * 2, r, kVertexEnd, r + 32},
      {b, kIndexEnd - 32, b + 384, kIndexEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index_fill);
    redraw_object_done();
    test::LogCapture log;
    mem_write32(kRedrawVertexFill, c.vertex_fill);
    mem_write32(kRedrawIndexFill, c.index_fill);
    mem_write32(kBigdivIndexFill, kBigdivIndexWork);
    polygon(0, 1, 2, 0);
    polygon(3, 4, 5, 0);
    // The third polygon finds no room and ends the loop, so the fourth is not looked at and one
    // log line covers both.
    polygon(0, 4, 5, 0);
    polygon(1, 4, 5, 0);
    const uint32_t beyond = mem_read32(kVertexEnd);
    run();
    EXPECT_EQ(mem_read32(kRedrawVertexFill), c.vertex_end);
    EXPECT_EQ(mem_read32(kRedrawIndexFill), c.index_end);
    EXPECT_EQ(mem_read32(kVertexEnd), beyond);  // the first vertex record after the queue's end
    EXPECT_EQ(log.count("object draw: re-draw queue full, triangles dropped"), 1);
  }
}

// A fill word just below 2^32 does not wrap past the room test: nothing is queued and nothing
// is written at the bottom of memory.
TEST_F(SetBigTest, AFillNearTheTopOfTheAddressSpaceQueuesNothing) {
  // Adding a triangle's 192 bytes would wrap these to 0x80 and 0x40, which a plain end comparison
  // would accept.
  for (const uint32_t vertex_fill : {0xFFFFFFC0u, 0xFFFFFF80u}) {
    SCOPED_TRACE(vertex_fill);
    redraw_object_done();
    mem_write32(kRedrawVertexFill, vertex_fill);
    mem_write32(kBigdivIndexFill, kBigdivIndexWork);
    polygon(0, 1, 2, 0);
    // Covers the low addresses that the wrapped corners would hit.
    for (uint32_t a = 0; a < 0x100; a += 4) mem_write32(a, 0xA5A5A5A5u);
    run();
    for (uint32_t a = 0; a < 0x100; a += 4) EXPECT_EQ(mem_read32(a), 0xA5A5A5A5u) << a;
    EXPECT_EQ(mem_read32(kRedrawVertexFill), vertex_fill);
    EXPECT_EQ(mem_read32(kRedrawIndexFill), r);
  }
}

}  // namespace
}  // namespace gm3::game
