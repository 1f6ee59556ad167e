// Objects drawn end to end: the entries build their chains, the fromSPR channel copies them
// into the ring, VIF1 unpacks to VU1 and starts stand-ins of the game's VU1 programs, which
// XGKICK one triangle per index record to the GS.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/object_draw/draw_cost.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/vu.h"
#include "tests/support/ga_fixture.h"
#include "tests/support/graphics_recorders.h"
#include "tests/support/packet_builders.h"
#include "tests/support/object_draw_programs.h"

namespace gm3::game {
namespace {

using namespace object_draw;
using test::RecordedCall;

constexpr GuestAddr kRing = 0x01AD8000;
constexpr GuestAddr kObject = 0x00200000, kAmbient = 0x00201000, kParams = 0x00201100, kMatrix = 0x00201200,
                    kLights = 0x00201300, kNormals = 0x00210000, kTexCoords = 0x00220000, kColours = 0x00230000,
                    kPositions = 0x00240000, kPolygons = 0x00250000, kAttr = 0x00260000;
constexpr uint32_t kAttrMarker = 0x00000077;  // the attribute packet's VIF data: RGBA at VU1 0x3E0
constexpr uint32_t kVuAttr = test::kObjectDrawVuAttr;
constexpr uint32_t kPrimTriangle = 3;

// ---- The object -----------------------------------------------------------------------------

struct Vertex {
  uint32_t x, y, z;
};
Vertex vertex(uint32_t k) { return {0x100 + 0x10 * k, 0x200 + 0x20 * k, 0x1000 * (k + 1)}; }
uint64_t xyzf2(const Vertex& v, uint32_t w) {
  return (v.x & 0xFFFF) | static_cast<uint64_t>(v.y & 0xFFFF) << 16 | static_cast<uint64_t>((v.z >> 4) & 0xFFFFFF) << 32 |
         static_cast<uint64_t>((w >> 4) & 0xFF) << 56;
}

struct Polygon {
  uint16_t c[3];
};

class DrawPathTest : public test::GaTest {
 protected:
  void SetUp() override {
    GaTest::SetUp();
    start_dma();
    main_ctx.set_a0(kRing);
    main_ctx.set_a1(0x8000);
    call_game(&main_ctx, gaBGT_Start);
    test::load_object_draw_vu1_programs();
    library_state();
    stub_object_side();
    doubles.clear_calls();
  }
  // What gaInitDrawObject and gaInit3dlibWork leave.
  static void library_state() {
    for (uint32_t a = kScreenScale; a < kViewBlock; a += 4) mem_write32(a, 0);
    mem_write64(kGifTemplate, 0x9001C00000008000ull);
    mem_write64(kGifTemplate + 8, 0x0000000412412412ull);
    test::put_words(kVifConst110, {0, 0, 0, 0x14000006});
    test::put_words(kVifConst120, {0x11000000, 0x17000000, 0x10000000, 0});
    test::put_words(kVifConst130, {0x10000000, 0x17000000, 0x10000000, 0});
    test::put_words(kVifConst170, {0, 0, 0, 0x17000000});
    test::put_words(kVifConst180, {0, 0, 0, 0x1400000A});
    for (uint32_t k = 0; k < 4; ++k) mem_write32(kScreenScale + 4 * k, 0x3F800000u + k);
  }
  // The object's own data: n vertex positions, the per-vertex blocks with header
  // quadwords that unpack them out of the way, the light packet and the polygon list.
  void make_object(uint32_t flags, uint32_t n, const std::vector<Polygon>& polygons) {
    n_ = n;
    polygons_ = polygons;
    mem_write8(kObject + ga_object::kFlags, static_cast<uint8_t>(flags));
    mem_write8(kObject + ga_object::kClip, 0);
    const uint32_t fields[][2] = {
        {ga_object::kAmbient, kAmbient},   {ga_object::kLightPacket, kLights},  {ga_object::kParams, kParams},
        {ga_object::kMatrix, kMatrix},     {ga_object::kNormals, kNormals},    {ga_object::kTexCoords, kTexCoords},
        {ga_object::kColours, kColours},   {ga_object::kVertices, kPositions}, {ga_object::kPolygons, kPolygons},
        {ga_object::kVertexCount, n},      {ga_object::kPolygonCount, static_cast<uint32_t>(polygons.size())},
        {ga_object::kSpecular, 0x3F000000}};
    for (const auto& f : fields) mem_write32(kObject + f[0], f[1]);
    for (uint32_t k = 0; k < 4; ++k) test::put_words(kMatrix + 16 * k, {0xC0 + k, 0xC1 + k, 0xC2 + k, 0xC3 + k});
    for (uint32_t k = 0; k < 3; ++k) test::put_words(kParams + 16 * k, {0xB0 + k, 0xB1, 0xB2, 0xB3});
    test::put_words(kAmbient, {0xA0, 0xA1, 0xA2, 0xA3});
    for (uint32_t k = 0; k < n; ++k) {
      const Vertex v = vertex(k);
      test::put_words(kPositions + 16 * k, {v.x, v.y, v.z, 0});
    }
    using test::vif_unpack_code;
    test::put_words(kNormals, {0, 0, 0, vif_unpack_code(3, 0, n & 0xFF, 0x200)});
    test::put_words(kTexCoords, {0, 0, 0, vif_unpack_code(1, 0, n & 0xFF, 0x240)});
    test::put_words(kColours, {0, 0, 0, vif_unpack_code(3, 2, n & 0xFF, 0x280)});
    test::put_words(kLights, {0, 0, 0, vif_unpack_code(3, 0, 16, 0x300)});
    for (uint32_t k = 0; k <= polygons.size(); ++k) {
      const Polygon p = k < polygons.size() ? polygons[k] : Polygon{{0, 0, 0}};
      for (uint32_t c = 0; c < 3; ++c) mem_write16(kPolygons + 8 * k + 2 * c, static_cast<uint16_t>(16 * p.c[c]));
      mem_write16(kPolygons + 8 * k + 6, 0x40);
    }
    // The attribute packet: one quadword of VIF data that puts the marker at VU1 0x3E0.
    mem_write16(kAttr, 2);
    test::put_words(kAttr + 16, {0, 0, 0, vif_unpack_code(3, 0, 1, kVuAttr)});
    test::put_words(kAttr + 32, {kAttrMarker, 0, 0, 0});
    std::memset(vu_data_memory(1) + 16 * kVuAttr, 0, 16);
  }
  // Seam doubles of the transform, the rebuild and the reference table: the vertex block
  // holds the vertex records of the positions, the index block the polygons of `kept_`, and
  // the last m records carry the reference numbers in w.
  void stub_object_side() {
    auto transform = [this](Ctx* c, RecordedCall&) {
      const uint32_t v = c->a2();
      test::put_dma_tag(v, test::DmaTagId::kCnt, n_ + 1);
      test::put_words(v + 16, {0, 0, 0, test::vif_unpack_code(3, 0, n_ & 0xFF, 0)});
      for (uint32_t k = 0; k < n_; ++k) {
        const Vertex p = vertex(k);
        test::put_words(v + 32 + 16 * k, {p.x, p.y, p.z, 0});
      }
      mem_write32(kVertexEnd, v + 32 + 16 * n_);
    };
    auto rebuild = [this](Ctx* c, RecordedCall&) {
      const uint32_t x = c->a2();
      const uint32_t d = static_cast<uint32_t>(kept_.size());
      test::put_dma_tag(x, test::DmaTagId::kCnt, ((d + 1) >> 1) + 1);
      test::put_words(x + 16, {0, 0, 0, test::vif_unpack_code(3, 1, d & 0xFF, 0x17F)});
      for (uint32_t k = 0; k < ((d + 1) & ~1u); ++k) {
        const Polygon p = k < d ? polygons_[kept_[k]] : Polygon{{0, 0, 0}};
        for (uint32_t i = 0; i < 3; ++i) mem_write16(x + 32 + 8 * k + 2 * i, static_cast<uint16_t>(16 * p.c[i]));
        mem_write16(x + 32 + 8 * k + 6, static_cast<uint16_t>(k < d ? 0x40 : 0));
      }
      mem_write32(kIndexCount, d);
      mem_write32(kCloseBlock, x + 32 + 16 * ((d + 1) >> 1));
    };
    auto reference = [this](Ctx*, RecordedCall&) {
      mem_write32(kVertexRefCount, kRefs);
      const uint32_t v = mem_read32(kVertexBlock);
      for (uint32_t k = 0; k < kRefs; ++k) mem_write32(v + 32 + 16 * (n_ - kRefs + k) + 12, 3 * k);
    };
    doubles.stub("gaDrawObject_VertexLocalViewWithClippingFlagSet", transform);
    doubles.stub("gaDrawObject_VertexLocalViewWithClippingFlagSet_Billboard", transform);
    doubles.stub("gaDrawObject_RemakeIndexWithClippingCheck", rebuild);
    doubles.stub("gaDrawObject_RemakeIndexWithClippingCheck_WithNear", rebuild);
    doubles.stub("gaDrawObject_MakeVertexReferenceTable", reference);
    doubles.stub("gaDrawObject_SetNear", 0);
    doubles.stub("gaDrawObject_SetBig", 0);
    doubles.stub("gaDrawObject_Redraw_Polygon", 0);
  }
  std::vector<test::GsEvent> draw(GuestFn entry, uint32_t a1) {
    test::GsRecorder recorder;
    main_ctx.set_a0(kObject);
    main_ctx.set_a1(a1);
    call_game(&main_ctx, entry, 0x01812344);
    EXPECT_EQ(mem_read32(ga_reg::kD1Tadr), mem_read32(ga_reg::kD8Madr));  // drained
    return recorder.events;
  }
  // PRIM and XYZF2 of the triangles drawn, and the RGBAQ of the first corner.
  std::vector<test::GsEvent> expected(const std::vector<uint32_t>& drawn, bool clipped, uint32_t rgba) const {
    std::vector<test::GsEvent> out;
    for (uint32_t k : drawn) {
      out.push_back(test::gs_reg(0x00, kPrimTriangle));
      for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t at = polygons_[k].c[c];
        const uint32_t w = clipped && at >= n_ - kRefs ? 3 * (at - (n_ - kRefs)) : 0;
        if (c == 0) out.push_back(test::gs_reg(0x01, rgba));  // Q from ST = vf0: 0
        out.push_back(test::gs_reg(0x04, xyzf2(vertex(at), w)));
      }
    }
    return out;
  }
  static std::vector<test::GsEvent> kept_events(const std::vector<test::GsEvent>& all) {
    std::vector<test::GsEvent> out;
    bool first_corner = false;
    for (const test::GsEvent& e : all) {
      if (e.image) continue;
      if (e.reg == 0x00) first_corner = true;
      if (e.reg == 0x00 || e.reg == 0x04 || (e.reg == 0x01 && first_corner)) out.push_back(e);
      if (e.reg == 0x01) first_corner = false;
    }
    return out;
  }
  VuVec vu1_qword(uint32_t addr) const {
    VuVec v;
    std::memcpy(v.u, vu_data_memory(1) + 16 * addr, 16);
    return v;
  }
  static constexpr uint32_t kRefs = 3;
  uint32_t n_ = 0;
  std::vector<Polygon> polygons_;
  std::vector<uint32_t> kept_;
};

const std::vector<Polygon> kSixPolygons = {{{0, 1, 2}}, {{1, 2, 3}}, {{2, 3, 4}}, {{3, 4, 5}}, {{5, 0, 1}}, {{4, 5, 0}}};

TEST_F(DrawPathTest, ClippedObjectsAreDrawnByTheirLightSetupsPrograms) {
  for (uint32_t flags : {0x00u, 0x08u, 0x10u, 0x28u}) {
    for (uint32_t attr : {0u, kAttr}) {
      make_object(flags, 6, kSixPolygons);
      kept_ = {0, 2, 3, 5};
      const std::vector<test::GsEvent> events = draw(gaBGT_DrawObject, attr);
      EXPECT_EQ(kept_events(events), expected(kept_, true, attr ? kAttrMarker : 0)) << "flags " << flags << " attr " << attr;
      // VU1 data memory: the parameter block, the index records and the reference table.
      const VuVec counts = vu1_qword(0x1A2);
      EXPECT_EQ(counts.u[0], 6 - kRefs);
      EXPECT_EQ(counts.u[1], 6u);
      EXPECT_EQ(counts.u[2], 4u);
      EXPECT_EQ(vu1_qword(0x1A0).u[1], 0x3F800001u);
      EXPECT_EQ(vu1_qword(0x1A3).u[0], 0x8004u);
      EXPECT_EQ(vu1_qword(0x1A4).u[0], 0xA0u);
      if (flags & 0x18) {
        EXPECT_EQ(vu1_qword(0x1A5).u[0], 0xB0u);
      }
      EXPECT_EQ(vu1_qword(0x17F + 1).u[0], 16u * 2);  // kept record 1 is polygon 2
      EXPECT_EQ(vu1_qword(0x17F + 3).u[2], 16u * 0);
      EXPECT_EQ(vu1_qword(0x17F + 3).u[3], 0x40u);
      for (uint32_t k = 0; k < kRefs; ++k) EXPECT_EQ(vu1_qword(6 - kRefs + k).u[3], 3 * k);
      EXPECT_EQ(vu1_qword(5).u[2], vertex(5).z);
    }
  }
}

TEST_F(DrawPathTest, UnclippedObjectsAreDrawnFromTheirOwnData) {
  for (uint32_t flags : {0x00u, 0x02u, 0x0Bu, 0x1Cu}) {
    for (uint32_t attr : {0u, kAttr}) {
      make_object(flags, 6, kSixPolygons);
      const std::vector<test::GsEvent> events = draw(gaBGT_DrawObject_NoClippingCheck2, attr);
      EXPECT_EQ(kept_events(events), expected({0, 1, 2, 3, 4, 5}, false, attr ? kAttrMarker : 0))
          << "flags " << flags << " attr " << attr;
      EXPECT_TRUE(doubles.calls().empty());
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(vu1_qword(0x1A8 + k).u[0], 0xC0 + k);  // the matrix
      EXPECT_EQ(vu1_qword(0x1A2).u[0], 0u);
      EXPECT_EQ(vu1_qword(0x1A2).u[2], 6u);
      EXPECT_EQ(vu1_qword(0x17F + 5).u[0], 16u * 4);
      // The polygon list's next record comes along for an odd count only; six is even.
      EXPECT_EQ(vu1_qword(0x17F + 5).u[3], 0x40u);
    }
  }
}

TEST_F(DrawPathTest, ProgramStartsFollowTheChain) {
  const struct {
    GuestFn entry;
    uint32_t flags;
    uint32_t first;
    size_t starts;
  } cases[] = {
      {gaBGT_DrawObject, 0x00, 2, 3}, {gaBGT_DrawObject, 0x08, 6, 4}, {gaBGT_DrawObject, 0x10, 10, 4},
      {gaBGT_DrawObject_NoClippingCheck2, 0x01, 0x1C, 3}, {gaBGT_DrawObject_NoClippingCheck2, 0x0B, 0x28, 5},
  };
  for (const auto& c : cases) {
    make_object(c.flags, 6, kSixPolygons);
    kept_ = {1};
    test::MicroRecorder micro;
    main_ctx.set_a0(kObject);
    main_ctx.set_a1(kAttr);
    call_game(&main_ctx, c.entry, 0x01812344);
    ASSERT_EQ(micro.starts.size(), c.starts) << "flags " << c.flags;
    EXPECT_EQ(micro.starts[0].unit, 1);
    EXPECT_EQ(micro.starts[0].addr, 8 * c.first);
  }
}

TEST_F(DrawPathTest, TheLargestObjectInBufferAOverlapsBufferBHarmlessly) {
  // 255 vertices and 256 polygons with two lights: the chain runs about 3 KB past buffer A's end.
  std::vector<Polygon> polygons;
  for (uint32_t k = 0; k < 256; ++k) {
    polygons.push_back({{static_cast<uint16_t>(k % 255), static_cast<uint16_t>((k + 1) % 255),
                         static_cast<uint16_t>((k + 7) % 255)}});
  }
  make_object(0x10, 255, polygons);
  for (uint32_t k = 0; k < polygons.size(); ++k) kept_.push_back(k);
  ASSERT_EQ(mem_read32(kPacketBuffer), kPacketBufferA);
  const std::vector<test::GsEvent> events = draw(gaBGT_DrawObject, kAttr);
  EXPECT_GT(mem_read32(kChainEnd), kPacketBufferB);
  EXPECT_EQ(kept_events(events), expected(kept_, true, kAttrMarker));
  // The next object, built in buffer B, arrives whole as well.
  make_object(0x08, 6, kSixPolygons);
  kept_ = {4};
  EXPECT_EQ(kept_events(draw(gaBGT_DrawObject, 0)), expected(kept_, true, 0));
}

TEST_F(DrawPathTest, TheLargestUnclippedObjectSendsAllItsPolygons) {
  // 256 polygons: the polygon UNPACK carries NUM 0, which VIF1 reads as 256.
  std::vector<Polygon> polygons;
  std::vector<uint32_t> all;
  for (uint32_t k = 0; k < 256; ++k) {
    polygons.push_back({{static_cast<uint16_t>(k % 255), static_cast<uint16_t>((k + 1) % 255),
                         static_cast<uint16_t>((k + 7) % 255)}});
    all.push_back(k);
  }
  for (uint32_t flags : {0x00u, 0x08u}) {
    make_object(flags, 255, polygons);
    EXPECT_EQ(kept_events(draw(gaBGT_DrawObject_NoClippingCheck2, kAttr)), expected(all, false, kAttrMarker))
        << "flags " << flags;
  }
}

// The walk that hands an object over takes object_draw_units, the processor's side; the VU1
// programs, the GS's drawing, the chain's tags and the VIF and GIF commands take theirs while
// the draw runs (the draw's own transfer drains the ring through VIF1). A drawn object's whole
// take is the two, so the walk's part must not count the hardware's work a second time: for a
// large object it is a small part of what the hardware took during the same call.
TEST_F(DrawPathTest, ADrawnObjectIsChargedItsHardwareWorkOnce) {
  std::vector<Polygon> polygons;
  for (uint32_t k = 0; k < 256; ++k) {
    polygons.push_back({{static_cast<uint16_t>(k % 255), static_cast<uint16_t>((k + 1) % 255),
                         static_cast<uint16_t>((k + 7) % 255)}});
  }
  const struct {
    GuestFn entry;
    uint32_t flags, vertices;
    size_t polygons;
    uint64_t walk_at_most;  // the walk's part against the hardware's: 1/walk_at_most of it at most
  } cases[] = {
      {gaBGT_DrawObject, 0x10, 255, 256, 20},
      {gaBGT_DrawObject, 0x00, 255, 256, 20},
      {gaBGT_DrawObject_NoClippingCheck2, 0x10, 255, 256, 20},
      {gaBGT_DrawObject_NoClippingCheck2, 0x00, 255, 256, 20},
      {gaBGT_DrawObject, 0x08, 6, 6, 3},
      {gaBGT_DrawObject_NoClippingCheck2, 0x00, 6, 6, 3},
  };
  for (const auto& c : cases) {
    make_object(c.flags, c.vertices, c.polygons == kSixPolygons.size() ? kSixPolygons : polygons);
    kept_.clear();
    for (uint32_t k = 0; k < c.polygons; ++k) kept_.push_back(k);
    work_share_open(100000000);
    const uint64_t left = work_share_left();
    const std::vector<test::GsEvent> events = draw(c.entry, kAttr);
    const uint64_t hardware = left - work_share_left();
    const uint64_t walk = object_draw_units(kObject);
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << ", " << c.vertices << " vertices, "
                                    << (c.entry == gaBGT_DrawObject ? "clipped" : "unclipped"));
    EXPECT_EQ(kept_events(events).size(), expected(kept_, c.entry == gaBGT_DrawObject, kAttrMarker).size());
    EXPECT_GT(hardware, 0u);  // the hardware's work was charged during the draw, not at a later sync
    EXPECT_LE(walk * c.walk_at_most, hardware) << "walk " << walk << ", hardware " << hardware;
  }
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
