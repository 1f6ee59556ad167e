/*
 * Runs the three object-draw entries and the chain send against seam doubles, so the tests see the
 * entries' own work: which routines they call, with which return addresses and registers, where
 * they place the vertex and index blocks, and whether they send. The doubles leave just enough for
 * an entry to go on: a vertex block end, an index count and a small real DMA chain. That chain
 * travels through the ring and VIF1 to the GS, where a recorder picks up its two register writes.
 * The packet buffer choice, the list fill pointers and the DMA registers carry over between draws
 * of one test, so many checks read them before drawing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/object_draw/object_send.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/display.h"
#include "tests/support/ga_fixture.h"
#include "tests/support/graphics_recorders.h"
#include "tests/support/log_capture.h"
#include "tests/support/packet_builders.h"

namespace gm3::game {
namespace {

using namespace object_draw;
using test::RecordedCall;

constexpr GuestAddr kRing = 0x01AD8000;
constexpr uint32_t kRingBytes = 0x8000;
constexpr GuestAddr kObject = 0x00200000;
constexpr uint32_t kVertexBytes = 0x200;  // what the transform double puts in the vertex block
// One tag quadword plus the four that the tag counts: 5 * 16 = 80. It must stay in step with
// write_chain, because the ring-room and D8 address checks are computed from it.
constexpr uint32_t kChainBytes = 80;      // the set-up double's chain
constexpr uint32_t kPrim = 0x3;
// XYZ2 in its register layout: X 0x1000 from bit 0, Y 0x2000 from bit 16, Z 0x30 from bit 32. The
// recorder is expected to report this same value after the packed form has gone through the GIF.
constexpr uint64_t kXyz2 = 0x1000 | 0x2000ull << 16 | 0x30ull << 32;
constexpr uint32_t kEntryRa = 0x01812344;
// Put in v0 before each draw. A call recorded with v0 0x55 was reached with the register
// unchanged, while 8 or 16 there is the light set-up's flag value.
constexpr uint32_t kEntryV0 = 0x55;

// One expected call: name, ra, a2, a3, v0.
struct Call {
  std::string name;
  uint32_t ra, a2, a3, v0;
  bool operator==(const Call&) const = default;
};
void PrintTo(const Call& c, std::ostream* os) {
  *os << c.name << std::hex << " ra " << c.ra << " a2 " << c.a2 << " a3 " << c.a3 << " v0 " << c.v0;
}

// The routines that SetUp replaces. The double's effect follows from parts of the name (see
// callee), so a name added here without one of those parts only records its call.
const char* const kCallees[] = {
    "gaDrawObject_VertexLocalViewWithClippingFlagSet", "gaDrawObject_VertexLocalViewWithClippingFlagSet_Billboard",
    "gaDrawObject_RemakeIndexWithClippingCheck",       "gaDrawObject_RemakeIndexWithClippingCheck_WithNear",
    "gaDrawObject_MakeVertexReferenceTable",           "gaBGT_DrawObject_SetupDma_light0",
    "gaBGT_DrawObject_SetupDma_light1",                "gaBGT_DrawObject_SetupDma_light2",
    "gaDrawObject_SetNear",                            "gaDrawObject_SetBig",
    "gaDrawObject_Redraw_Polygon",                     "gaDrawObject_VertexLocalView",
    "gaDrawObject_VertexLocalView_Billboard",          "gaDrawObject_RemakeIndex",
    "gaDrawObject_MakeVertexReferenceTableNoClip",     "gaBGT_DrawObject_nc2_SetupDma_light0",
    "gaBGT_DrawObject_nc2_SetupDma_light1",
};

class DrawObjectTest : public test::GaTest {
 protected:
  void SetUp() override {
    GaTest::SetUp();
    // The frame end's watchdog counts host-time windows across tests; a stall report in the
    // middle of a test would take the polling-loop counts that the test reads.
    display_reset_for_tests();
    start_dma();
    main_ctx.set_a0(kRing);
    main_ctx.set_a1(kRingBytes);
    call_game(&main_ctx, gaBGT_Start);
    // Both counts lie in the range that gets drawn, and both differ from the rebuild double's
    // index_count of 3. A test can therefore tell whether a count came from the object or from the
    // rebuild.
    mem_write32(kObject + ga_object::kVertexCount, 12);
    mem_write32(kObject + ga_object::kPolygonCount, 20);
    for (const char* name : kCallees) {
      const std::string n = name;
      doubles.stub(name, [this, n](Ctx* c, RecordedCall& call) {
        // Taken before the double does anything, so it is the v0 that the entry passed in; calls()
        // reads it back as extra[0].
        call.extra.push_back(c->v0());
        // Spoils only the upper 64 bits. An entry that saved just the lower halves of s0-s7 would
        // pass ordinary checks but fail those that compare ud[1] after the draw.
        for (int k = 0; k < 8; ++k) c->gpr[kS0 + k].ud[1] = 0xBAD0 + k;  // callees use s0-s7 freely
        callee(c, n);
      });
    }
    // Leaves each test an empty call list, whatever the start-up above has recorded.
    doubles.clear_calls();
  }
  // Stands in for the results that the entry reads back between calls. The index block's address
  // depends on the vertex end, the reference table and set-up run only with a nonzero index count,
  // and the tail calls depend on whether a fill pointer has left the start of its list.
  void callee(Ctx* c, const std::string& name) {
    if (name.find("VertexLocalView") != std::string::npos) mem_write32(kVertexEnd, c->a2() + kVertexBytes);
    if (name.find("RemakeIndex") != std::string::npos) {
      mem_write32(kIndexCount, index_count);
      if (move_big) mem_write32(kBigdivIndexFill, kBigdivIndexWork + 8);
      if (move_near) mem_write32(kNeardivIndexFill, kNeardivIndexWork + 8);
    }
    // The set-up builds into the current packet buffer; the entry switches buffers only after
    // this, once the chain is sent.
    if (name.find("SetupDma") != std::string::npos) write_chain(mem_read32(kPacketBuffer));
  }
  // A cnt tag, then DIRECT of a PRIM and an XYZ2 write.
  static void write_chain(uint32_t at) {
    test::put_dma_tag(at, test::DmaTagId::kCnt, 4);
    // DIRECT sits in the last word behind three VIF NOPs, so its three quadwords of data, the GIF
    // tag and two registers, start on a quadword boundary at at + 32.
    test::put_words(at + 16, {0, 0, 0, test::vif_code(test::vifcmd::kDirect, 0, 3)});
    test::GifPacket gif;
    gif.tag({.nloop = 1, .eop = true, .pre = false, .prim = 0, .flg = 0, .nreg = 2, .regs = test::gif_regs({0, 5})});
    gif.qw(kPrim, 0);
    // PACKED mode wants X in bits 0-15 and Y in bits 32-47 of the low doubleword, with Z in the
    // high one. The register form is therefore spread out: low 0x0000200000001000, high 0x30.
    gif.qw((kXyz2 & 0xFFFF) | ((kXyz2 >> 16) & 0xFFFF) << 32, kXyz2 >> 32);
    guest_write_bytes(at + 32, gif.bytes().data(), gif.bytes().size());
    mem_write32(kChainEnd, at + kChainBytes);
  }
  // Sets the object's flag and clip bytes anew for each call but leaves its counts, a2 and the
  // packet buffer as the test or the previous draw left them.
  void draw(uint32_t flags, uint32_t clip, uint32_t a1 = 0x00345670, GuestFn entry = gaBGT_DrawObject) {
    mem_write8(kObject + ga_object::kFlags, static_cast<uint8_t>(flags));
    mem_write8(kObject + ga_object::kClip, static_cast<uint8_t>(clip));
    main_ctx.set_a0(kObject);
    main_ctx.set_a1(a1);
    main_ctx.set_v0(kEntryV0);
    call_game(&main_ctx, entry, kEntryRa);
  }
  void draw_unclipped(uint32_t flags, GuestFn entry = gaBGT_DrawObject_NoClippingCheck2) {
    draw(flags, 0x00, 0x00345670, entry);
  }
  // Reduces the recorded calls to what the tables compare. a2 and a3 are included even where a
  // callee may not need them, which pins the register state at each call.
  std::vector<Call> calls() const {
    std::vector<Call> out;
    for (const RecordedCall& c : doubles.calls()) {
      out.push_back({c.name, c.ra, c.a[2], c.a[3], static_cast<uint32_t>(c.extra.empty() ? 0 : c.extra[0])});
    }
    return out;
  }
  // Draws one object into a ring with exactly its chain's room while VIF1 is stopped: the
  // room poll waits (spin_point at its pc, logged as `line`) until a vblank handler restarts VIF1.
  void room_wait(GuestFn entry, uint32_t flags, const char* line);
  // What the rebuild doubles report as indices left; 0 makes the entry stop before the reference
  // table and the set-up.
  uint32_t index_count = 3;
  // Make the rebuild doubles advance the big or near fill pointer by 8 bytes, as if an entry had
  // been added to that list.
  bool move_big = false, move_near = false;
};

// Expected return addresses of one light set-up's calls. Only one of transform and billboard
// applies to a given draw.
struct SequenceRas {
  uint32_t transform, billboard, rebuild, reference, setup;
};

TEST_F(DrawObjectTest, EachPathLightSetupAndBillboardCallsItsSequence) {
  // Each set-up has its own copy of the sequence, 0x118 bytes after the previous one (0x018A3250,
  // 0x018A3368, 0x018A3480). A matching return address thus proves both the path and the set-up
  // taken.
  const SequenceRas plain[3] = {{0x018A3250, 0x018A3260, 0x018A3270, 0x018A3284, 0x018A328C},
                                {0x018A3368, 0x018A3378, 0x018A3388, 0x018A339C, 0x018A33A4},
                                {0x018A3480, 0x018A3490, 0x018A34A0, 0x018A34B4, 0x018A34BC}};
  const SequenceRas near_path[3] = {{0x018A362C, 0x018A363C, 0x018A364C, 0x018A3660, 0x018A3668},
                                    {0x018A3744, 0x018A3754, 0x018A3764, 0x018A3778, 0x018A3780},
                                    {0x018A385C, 0x018A386C, 0x018A387C, 0x018A3890, 0x018A3898}};
  for (uint32_t clip : {0x00u, 0x04u}) {
    for (int setup = 0; setup < 3; ++setup) {
      for (uint32_t billboard : {0x00u, 0x20u}) {
        doubles.clear_calls();
        // The light set-up is in bits 3-4 and the billboard choice in bit 5. The low bits 0x03 are
        // set as well to show that they do not change the path, though they do reach the callees
        // in a3.
        const uint32_t flags = static_cast<uint32_t>(setup) * 8 | billboard | 0x03;
        // Must be read before the draw, which switches to the other buffer. The expected block
        // addresses belong to the buffer being built.
        const uint32_t buffer = mem_read32(kPacketBuffer);
        draw(flags, clip | 0x03);  // the other clip bits are not looked at
        const bool near = clip != 0;
        const SequenceRas& ras = (near ? near_path : plain)[setup];
        const uint32_t v0 = setup == 0 ? kEntryV0 : 8u * static_cast<uint32_t>(setup);
        // For set-up 0 the blocks start at buffer + 0xD0 and, after 0x200 bytes of vertices and a
        // 0x10 gap, buffer + 0x2E0. For set-ups 1 and 2 they start at buffer + 0xC0 and, with a
        // 0x170 gap, buffer + 0x430.
        const uint32_t vertex_block = buffer + (setup == 0 ? 0xD0 : 0xC0);
        const uint32_t index_block = vertex_block + kVertexBytes + (setup == 0 ? 0x10 : 0x170);
        const std::string setup_name = "gaBGT_DrawObject_SetupDma_light" + std::to_string(setup);
        const std::vector<Call> want = {
            {billboard ? "gaDrawObject_VertexLocalViewWithClippingFlagSet_Billboard"
                       : "gaDrawObject_VertexLocalViewWithClippingFlagSet",
             billboard ? ras.billboard : ras.transform, vertex_block, flags, v0},
            {near ? "gaDrawObject_RemakeIndexWithClippingCheck_WithNear" : "gaDrawObject_RemakeIndexWithClippingCheck",
             ras.rebuild, index_block, flags, v0},
            {"gaDrawObject_MakeVertexReferenceTable", ras.reference, index_block, flags, v0},
            {setup_name, ras.setup, index_block, flags, v0},
            {"gaDrawObject_Redraw_Polygon", near ? 0x018A35E8u : 0x018A320Cu, near ? kNeardivIndexWork : index_block,
             near ? kNeardivIndexWork : flags, v0},
        };
        EXPECT_EQ(calls(), want) << "clip " << clip << " set-up " << setup << " billboard " << billboard;
        EXPECT_EQ(mem_read32(kVertexBlock), vertex_block);
        EXPECT_EQ(mem_read32(kIndexBlock), index_block);
        EXPECT_EQ(mem_read32(kPacketBuffer), buffer == kPacketBufferA ? kPacketBufferB : kPacketBufferA);
        EXPECT_EQ(mem_read32(kAttrPacket), 0x00345670u);
      }
    }
  }
}

TEST_F(DrawObjectTest, AnInvalidLightSetupBreaksAndStillRunsTheRedraw) {
  for (uint32_t clip : {0x00u, 0x04u}) {
    // Of the values under mask 0x1C only 0x00, 0x08 and 0x10 are valid here; these are the other
    // five.
    for (uint32_t light : {0x04u, 0x0Cu, 0x14u, 0x18u, 0x1Cu}) {
      doubles.clear_calls();
      // A marker that would be overwritten if the entry laid out its blocks before rejecting the
      // set-up.
      mem_write32(kVertexBlock, 0x11111111);
      const uint32_t madr = mem_read32(ga_reg::kD8Madr);
      test::LogCapture log;
      draw(light, clip);
      const bool near = clip != 0;
      EXPECT_EQ(log.count(near ? "BREAK at 018A35A4" : "BREAK at 018A31E4"), 1) << log.text();
      EXPECT_EQ(doubles.names(), std::vector<std::string>{"gaDrawObject_Redraw_Polygon"});
      EXPECT_EQ(mem_read32(kPacketBuffer), kPacketBufferA);
      EXPECT_EQ(mem_read32(kVertexBlock), 0x11111111u);
      EXPECT_EQ(mem_read32(ga_reg::kD8Madr), madr);
    }
  }
}

// The transform and rebuild have to run before the entry can know that nothing is left. After that
// the buffer is not switched and channel 8 is not touched, yet the redraw still follows.
TEST_F(DrawObjectTest, NoIndexLeftMeansNoChainAndNoSend) {
  index_count = 0;
  const uint32_t madr = mem_read32(ga_reg::kD8Madr);
  const uint32_t sadr_before = mem_read32(ga_reg::kD8Sadr);
  draw(0x08, 0x04);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"gaDrawObject_VertexLocalViewWithClippingFlagSet",
                                                       "gaDrawObject_RemakeIndexWithClippingCheck_WithNear",
                                                       "gaDrawObject_Redraw_Polygon"}));
  EXPECT_EQ(mem_read32(kPacketBuffer), kPacketBufferA);
  EXPECT_EQ(mem_read32(ga_reg::kD8Madr), madr);
  EXPECT_EQ(mem_read32(ga_reg::kD8Sadr), sadr_before);
}

// A fill pointer that differs from the start of its work area means the list has entries. The near
// list is handled before the big one, and the redraw comes last in each case.
TEST_F(DrawObjectTest, MovedSplitListsDecideTheTailCalls) {
  const struct {
    uint32_t clip;
    bool big, near;
    std::vector<std::string> tail;
  } cases[] = {
      {0x00, false, true, {"gaDrawObject_Redraw_Polygon"}},  // the plain path has no near list
      {0x00, true, false, {"gaDrawObject_SetBig", "gaDrawObject_Redraw_Polygon"}},
      {0x04, false, true, {"gaDrawObject_SetNear", "gaDrawObject_Redraw_Polygon"}},
      {0x04, true, true, {"gaDrawObject_SetNear", "gaDrawObject_SetBig", "gaDrawObject_Redraw_Polygon"}},
      {0x04, false, false, {"gaDrawObject_Redraw_Polygon"}},
  };
  for (const auto& c : cases) {
    move_big = c.big;
    move_near = c.near;
    doubles.clear_calls();
    draw(0x10, c.clip);
    std::vector<Call> all = calls();
    std::vector<std::string> tail;
    // Skips the transform, rebuild, reference table and set-up, which come first in each of these
    // draws.
    for (size_t k = 4; k < all.size(); ++k) tail.push_back(all[k].name);
    EXPECT_EQ(tail, c.tail) << "clip " << c.clip << " big " << c.big << " near " << c.near;
    for (const Call& call : all) {
      if (call.name == "gaDrawObject_SetNear") {
        EXPECT_EQ(call.ra, 0x018A35C4u);
      }
      if (call.name == "gaDrawObject_SetBig") {
        EXPECT_EQ(call.ra, c.clip ? 0x018A35E0u : 0x018A3204u);
      }
    }
  }
  // Every entry starts the lists afresh.
  move_big = move_near = false;
  draw(0x10, 0x04);
  EXPECT_EQ(mem_read32(kBigdivIndexFill), kBigdivIndexWork);
  EXPECT_EQ(mem_read32(kNeardivIndexFill), kNeardivIndexWork);
  EXPECT_EQ(mem_read32(kRedrawIndexFill), kRedrawIndexWork);
  EXPECT_EQ(mem_read32(kRedrawVertexFill), kRedrawVertexWork);
}

// Drawable means 1 to 255 vertices and 1 to 256 polygons. The cases sit on both edges of each
// range, and 0xFFFFFFFF checks that a huge count is refused and logged as unsigned.
TEST_F(DrawObjectTest, BadCountsAreNotDrawnButTheTailRuns) {
  const struct {
    uint32_t vertices, polygons;
    bool drawn;
  } cases[] = {
      {1, 1, true}, {255, 256, true}, {0, 20, false}, {256, 20, false}, {12, 0, false}, {12, 257, false},
      {0xFFFFFFFF, 20, false},
  };
  for (const auto& c : cases) {
    mem_write32(kObject + ga_object::kVertexCount, c.vertices);
    mem_write32(kObject + ga_object::kPolygonCount, c.polygons);
    doubles.clear_calls();
    test::LogCapture log;
    const uint32_t buffer = mem_read32(kPacketBuffer);
    draw(0x08, 0x00);
    char line[128];
    std::snprintf(line, sizeof line, "object draw: object %08X has %u vertices and %u polygons; not drawn", kObject,
                  c.vertices, c.polygons);
    EXPECT_EQ(log.count(line), c.drawn ? 0 : 1) << log.text();
    if (c.drawn) {
      // Four sequence calls plus the redraw; a refused object keeps only the redraw and does not
      // use up its buffer.
      EXPECT_EQ(doubles.names().size(), 5u);
    } else {
      EXPECT_EQ(doubles.names(), std::vector<std::string>{"gaDrawObject_Redraw_Polygon"});
      EXPECT_EQ(mem_read32(kPacketBuffer), buffer);
    }
  }
}

TEST_F(DrawObjectTest, TheChainReachesTheGsAndTheBuffersAlternate) {
  // Fills both halves of s0-s7 with distinct values, since the doubles spoil the upper ones during
  // each draw.
  for (int k = 0; k < 8; ++k) {
    main_ctx.gpr[kS0 + k].ud[0] = 0x1000 + k;
    main_ctx.gpr[kS0 + k].ud[1] = 0xC0DE0000ull + k;
  }
  std::vector<test::GsEvent> events;
  std::vector<uint32_t> buffers;
  const uint32_t madr = mem_read32(ga_reg::kD8Madr);
  {
    test::GsRecorder recorder;
    for (int n = 0; n < 3; ++n) {
      buffers.push_back(mem_read32(kPacketBuffer));
      draw(0x00, 0x00);
    }
    events = recorder.events;
  }
  EXPECT_EQ(buffers, (std::vector<uint32_t>{kPacketBufferA, kPacketBufferB, kPacketBufferA}));
  const std::vector<test::GsEvent> one = {test::gs_reg(0x00, kPrim), test::gs_reg(0x05, kXyz2)};
  std::vector<test::GsEvent> want;
  for (int n = 0; n < 3; ++n) want.insert(want.end(), one.begin(), one.end());
  EXPECT_EQ(events, want);
  // Three chains of 80 bytes move the ring's write address by 240, too little to wrap in the
  // 0x8000-byte ring.
  EXPECT_EQ(mem_read32(ga_reg::kD8Madr), madr + 3 * kChainBytes);
  EXPECT_EQ(mem_read32(ga_reg::kD1Tadr), mem_read32(ga_reg::kD8Madr));  // drained
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(main_ctx.gpr[kS0 + k].ud[0], 0x1000u + k);
    EXPECT_EQ(main_ctx.gpr[kS0 + k].ud[1], 0xC0DE0000ull + k);
  }
  EXPECT_EQ(main_ctx.ra(), kEntryRa);
  EXPECT_EQ(main_ctx.r32(kT9), kScratchpad);
  EXPECT_EQ(main_ctx.a0(), kObject);
}

TEST_F(DrawObjectTest, UnclippedEntriesCallTheirSequences) {
  const uint32_t p = kPacketBufferA;
  // With buffer A at p, the lit blocks are at p + 0xC0 and p + 0x430, the unlit ones at p + 0xD0
  // and p + 0x2E0, the same layout as on the clipped paths.
  const uint32_t lit_vertex = p + 0xC0, lit_index = lit_vertex + kVertexBytes + 0x170;
  const uint32_t plain_vertex = p + 0xD0, plain_index = plain_vertex + kVertexBytes + 0x10;
  constexpr uint32_t kA2 = 0x0A2A2A20;  // NoClippingCheck2 hands its set-ups a2 as it came
  // Without the billboard bit, NoClippingCheck2 makes a single set-up call, and any of the tested
  // nonzero light values selects light1 without a BREAK. With that bit it goes through the same
  // call sites as NoClippingCheck, where 0x08 and 0x10 share SetupDma_light1.
  const struct {
    GuestFn entry;
    uint32_t flags;
    std::vector<Call> want;
  } cases[] = {
      {gaBGT_DrawObject_NoClippingCheck2, 0x00, {{"gaBGT_DrawObject_nc2_SetupDma_light0", 0x018A3DBC, kA2, 0x00, kEntryV0}}},
      {gaBGT_DrawObject_NoClippingCheck2, 0x08, {{"gaBGT_DrawObject_nc2_SetupDma_light1", 0x018A3E84, kA2, 0x08, kEntryV0}}},
      {gaBGT_DrawObject_NoClippingCheck2, 0x0C, {{"gaBGT_DrawObject_nc2_SetupDma_light1", 0x018A3E84, kA2, 0x0C, kEntryV0}}},
      {gaBGT_DrawObject_NoClippingCheck2, 0x1C, {{"gaBGT_DrawObject_nc2_SetupDma_light1", 0x018A3E84, kA2, 0x1C, kEntryV0}}},
      {gaBGT_DrawObject_NoClippingCheck2,
       0x28,
       {{"gaDrawObject_VertexLocalView_Billboard", 0x018A3B1C, lit_vertex, 0x28, 8},
        {"gaDrawObject_RemakeIndex", 0x018A3B2C, lit_index, 0x28, 8},
        {"gaDrawObject_MakeVertexReferenceTableNoClip", 0x018A3B40, lit_index, 0x28, 8},
        {"gaBGT_DrawObject_SetupDma_light1", 0x018A3B48, lit_index, 0x28, 8}}},
      {gaBGT_DrawObject_NoClippingCheck2,
       0x20,
       {{"gaDrawObject_VertexLocalView_Billboard", 0x018A3A04, plain_vertex, 0x20, kEntryV0},
        {"gaDrawObject_RemakeIndex", 0x018A3A14, plain_index, 0x20, kEntryV0},
        {"gaDrawObject_MakeVertexReferenceTableNoClip", 0x018A3A28, plain_index, 0x20, kEntryV0},
        {"gaBGT_DrawObject_SetupDma_light0", 0x018A3A30, plain_index, 0x20, kEntryV0}}},
      {gaBGT_DrawObject_NoClippingCheck,
       0x10,
       {{"gaDrawObject_VertexLocalView", 0x018A3B0C, lit_vertex, 0x10, 16},
        {"gaDrawObject_RemakeIndex", 0x018A3B2C, lit_index, 0x10, 16},
        {"gaDrawObject_MakeVertexReferenceTableNoClip", 0x018A3B40, lit_index, 0x10, 16},
        {"gaBGT_DrawObject_SetupDma_light1", 0x018A3B48, lit_index, 0x10, 16}}},
      {gaBGT_DrawObject_NoClippingCheck,
       0x03,
       {{"gaDrawObject_VertexLocalView", 0x018A39F4, plain_vertex, 0x03, kEntryV0},
        {"gaDrawObject_RemakeIndex", 0x018A3A14, plain_index, 0x03, kEntryV0},
        {"gaDrawObject_MakeVertexReferenceTableNoClip", 0x018A3A28, plain_index, 0x03, kEntryV0},
        {"gaBGT_DrawObject_SetupDma_light0", 0x018A3A30, plain_index, 0x03, kEntryV0}}},
  };
  for (int k = 0; k < 8; ++k) main_ctx.gpr[kS0 + k].ud[1] = 0xC0DE0000ull + k;
  for (const auto& c : cases) {
    // The previous case has switched to buffer B; the expected addresses are all relative to A.
    mem_write32(kPacketBuffer, p);
    // Cleared so that the 12 and 20 checked below must have been written by this draw.
    mem_write32(kVertexRefCount, 0);
    mem_write32(kIndexCount, 0);
    mem_write32(kBigdivIndexFill, 0x1234);  // the unclipped entries leave the fill pointers alone
    doubles.clear_calls();
    main_ctx.set_a2(kA2);
    test::LogCapture log;
    draw_unclipped(c.flags, c.entry);
    EXPECT_EQ(calls(), c.want) << "flags " << c.flags;
    EXPECT_EQ(log.count("BREAK"), 0);
    EXPECT_EQ(mem_read32(kPacketBuffer), kPacketBufferB) << "flags " << c.flags;
    EXPECT_EQ(mem_read32(kBigdivIndexFill), 0x1234u);
    EXPECT_EQ(mem_read32(kAttrPacket), 0x00345670u);
    // Only this route takes both counts straight from the object. On the others the rebuild double
    // writes the index count, 3.
    if (c.entry == gaBGT_DrawObject_NoClippingCheck2 && (c.flags & 0x20) == 0) {
      EXPECT_EQ(mem_read32(kVertexRefCount), 12u);
      EXPECT_EQ(mem_read32(kIndexCount), 20u);
    }
    EXPECT_EQ(main_ctx.ra(), kEntryRa);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(main_ctx.gpr[kS0 + k].ud[1], 0xC0DE0000ull + k);
    EXPECT_EQ(main_ctx.r32(kT9), kScratchpad);
  }
}

TEST_F(DrawObjectTest, UnclippedBillboardWithABadLightSetupBreaksAndSendsNothing) {
  const uint32_t madr = mem_read32(ga_reg::kD8Madr);
  // Both entries must stop at the same BREAK address. 0x24 gets there from NoClippingCheck2
  // through the billboard bit, 0x18 directly from NoClippingCheck.
  for (const auto& [entry, flags] : {std::pair{GuestFn{gaBGT_DrawObject_NoClippingCheck2}, 0x24u},
                                     std::pair{GuestFn{gaBGT_DrawObject_NoClippingCheck}, 0x18u}}) {
    doubles.clear_calls();
    test::LogCapture log;
    draw_unclipped(flags, entry);
    EXPECT_EQ(log.count("BREAK at 018A39AC"), 1) << log.text();
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_EQ(mem_read32(kPacketBuffer), kPacketBufferA);
    EXPECT_EQ(mem_read32(ga_reg::kD8Madr), madr);
    EXPECT_EQ(main_ctx.v0(), 16u);
    EXPECT_EQ(main_ctx.ra(), kEntryRa);
  }
  EXPECT_EQ(mem_read32(kVertexRefCount), 12u);  // the copies of NoClippingCheck2 stay
  EXPECT_EQ(mem_read32(kIndexCount), 20u);
}

TEST_F(DrawObjectTest, UnclippedWithNoIndexLeftSendsNothing) {
  index_count = 0;
  const uint32_t madr = mem_read32(ga_reg::kD8Madr);
  // The billboard bit matters here: without it NoClippingCheck2 calls no rebuild, so index_count
  // would have no effect.
  draw_unclipped(0x28);
  EXPECT_EQ(doubles.names(),
            (std::vector<std::string>{"gaDrawObject_VertexLocalView_Billboard", "gaDrawObject_RemakeIndex"}));
  EXPECT_EQ(mem_read32(kPacketBuffer), kPacketBufferA);
  EXPECT_EQ(mem_read32(ga_reg::kD8Madr), madr);
}

// Unlike the clipped entry, these have no redraw at the end, so a refused object leaves no call at
// all. The three pairs cover the direct route, the billboard route and NoClippingCheck itself.
TEST_F(DrawObjectTest, UnclippedEntriesRefuseBadCounts) {
  const uint32_t counts[][2] = {{0, 20}, {256, 20}, {12, 0}, {12, 257}};
  for (const auto& c : counts) {
    for (const auto& [entry, flags] : {std::pair{GuestFn{gaBGT_DrawObject_NoClippingCheck2}, 0x08u},
                                       std::pair{GuestFn{gaBGT_DrawObject_NoClippingCheck2}, 0x28u},
                                       std::pair{GuestFn{gaBGT_DrawObject_NoClippingCheck}, 0x00u}}) {
      mem_write32(kObject + ga_object::kVertexCount, c[0]);
      mem_write32(kObject + ga_object::kPolygonCount, c[1]);
      doubles.clear_calls();
      test::LogCapture log;
      draw_unclipped(flags, entry);
      EXPECT_EQ(log.count("not drawn"), 1) << log.text();
      EXPECT_TRUE(doubles.calls().empty());
      EXPECT_EQ(mem_read32(kPacketBuffer), kPacketBufferA);
      EXPECT_EQ(main_ctx.ra(), kEntryRa);
    }
  }
}

constexpr uint32_t kRestartHandler = 0x00100300;
// Sets only the start bit and keeps the rest of CHCR and the tag address, so the stopped chain
// goes on where it was. Running again at a later vblank changes nothing more.
void restart_vif1(Ctx*) { mem_write32(ga_reg::kD1Chcr, mem_read32(ga_reg::kD1Chcr) | ga_reg::kChcrStr); }

// Room equal to the chain must count as too little: filling it would make the write address meet
// the read address, which is also how a drained ring looks. The entry therefore has to poll until
// VIF1 has moved on.
void DrawObjectTest::room_wait(GuestFn entry, uint32_t flags, const char* line) {
  // The handler is added to a copy of the whole table, so that its guest address resolves while
  // the game's own functions stay callable.
  std::vector<GuestFunction> rows(guest_function_table().begin(), guest_function_table().end());
  rows.push_back({kRestartHandler, &restart_vif1, "restart_vif1"});
  install(rows);
  test::guest_syscall(&main_ctx, 16, 2, kRestartHandler, 0, 0);  // AddIntcHandler(vblank start)
  test::guest_syscall(&main_ctx, 20, 2);                         // EnableIntc
  test::test_clock().step = 1;
  // VIF1 stopped; NOP chains fill the ring up to exactly one chain of room.
  mem_write32(ga_reg::kD1Chcr, mem_read32(ga_reg::kD1Chcr) & ~ga_reg::kChcrStr);
  constexpr uint32_t kFiller = 0x70002000;
  // (0x8000 - 80) / 16 = 2043 quadwords, sent as three pieces of 511 and one of 510. A full piece
  // ends at 0x70003FF0, still inside the 16 KB scratchpad.
  uint32_t left = (kRingBytes - kChainBytes) / 16;
  while (left > 0) {
    const uint32_t qwc = left < 511 ? left : 511;
    for (uint32_t k = 0; k < qwc; ++k) test::put_words(kFiller + 16 * k, {0, 0, 0, 0});
    // The tag is itself one of the piece's quadwords, so it counts qwc - 1. It overwrites the
    // first zeroed quadword; the remaining zeros are VIF NOPs.
    test::put_dma_tag(kFiller, test::DmaTagId::kCnt, qwc - 1);
    ga_fromspr_send(&main_ctx, kFiller + 0x10000000u, qwc, 0x00100000, 0x00100000);
    left -= qwc;
  }
  // Distance from the write address to the read address, wrapped to the ring. With the reader
  // stopped and 0x7FB0 bytes written, -0x7FB0 & 0x7FF0 = 0x50, exactly one chain.
  ASSERT_EQ((mem_read32(ga_reg::kD1Tadr) - mem_read32(ga_reg::kD8Madr)) & (kRingBytes - 16), kChainBytes);
  std::vector<test::GsEvent> events;
  {
    test::GsRecorder recorder;
    draw(flags, 0x00, 0x00345670, entry);
    events = recorder.events;
  }
  // The filler draws nothing, so the object's two writes are the only events, and their arrival
  // shows that the wait ended.
  EXPECT_EQ(events, (std::vector<test::GsEvent>{test::gs_reg(0x00, kPrim), test::gs_reg(0x05, kXyz2)}));
  EXPECT_EQ(mem_read32(ga_reg::kD1Tadr), mem_read32(ga_reg::kD8Madr));
  test::LogCapture log;
  // The poll address is checked through the log, since the draw's results would look the same
  // without any wait.
  dump_polling_loops();
  EXPECT_EQ(log.count(line), 1) << log.text();
}

TEST_F(DrawObjectTest, RoomEqualToTheChainWaitsAtTheClippedPoll) {
  room_wait(gaBGT_DrawObject, 0x08, "sleeps at 018A3434 in gaBGT_DrawObject");
}
TEST_F(DrawObjectTest, RoomEqualToTheChainWaitsAtTheUnclippedPolls) {
  room_wait(gaBGT_DrawObject_NoClippingCheck2, 0x08, "sleeps at 018A3F14 in gaBGT_DrawObject_NoClippingCheck2");
}
TEST_F(DrawObjectTest, RoomEqualToTheChainWaitsAtTheUnclippedNoLightPoll) {
  room_wait(gaBGT_DrawObject_NoClippingCheck2, 0x00, "sleeps at 018A3E4C in gaBGT_DrawObject_NoClippingCheck2");
}
TEST_F(DrawObjectTest, RoomEqualToTheChainWaitsAtTheProcessorSidePoll) {
  // Flag 0x10 uses the light1 set-up here, so the wait comes at the poll after that call.
  room_wait(gaBGT_DrawObject_NoClippingCheck, 0x10, "sleeps at 018A3BD8 in gaBGT_DrawObject_NoClippingCheck");
}

// The switch is not a plain toggle: a current buffer that is neither A nor B is followed by A.
TEST_F(DrawObjectTest, ABufferOtherThanAOrBBecomesA) {
  mem_write32(kPacketBuffer, 0x70002000);
  mem_write32(kChainEnd, 0x70002000 + 32);
  test::put_dma_tag(0x70002000, test::DmaTagId::kCnt, 1);
  send_object_chain(&main_ctx, 0x018A32E8, 0x018A331C);
  EXPECT_EQ(mem_read32(kPacketBuffer), kPacketBufferA);
  // The length in quadwords, (kChainEnd - buffer) / 16 = 32 / 16.
  EXPECT_EQ(main_ctx.r32(kT7), 2u);
  // The buffer's address plus 0x10000000, the form in which room_wait also passes a scratchpad
  // source to ga_fromspr_send.
  EXPECT_EQ(main_ctx.r32(kT4), 0x80002000u);
}

}  // namespace
}  // namespace gm3::game
