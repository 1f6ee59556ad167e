/*
 * Drives the guest's re-draw path with hand-built queues and checks what it leaves in guest
 * memory, registers and the GS. A queue is a list of vertices plus index records; trans_for_gs
 * turns both into GS records, and a driver walks these, sends guard-band crossers to the DivSub
 * routine, writes a packet and calls its output routine, which sends it through the ring. Fill
 * words in guest memory mark where each list ends and carry state between the stages, so tests set
 * them before a call and read them after. Some tests compare the final GS register writes; others
 * stub a stage to inspect what it is handed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/object_draw/redraw_records.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/ga_fixture.h"
#include "tests/support/graphics_recorders.h"
#include "tests/support/log_capture.h"
#include "tests/support/vu_asm.h"
#include "runtime/graphics/vu.h"

namespace gm3::game {
namespace {

using namespace object_draw;
using test::gs_reg;
using test::GsEvent;

// open_ring gives the ring 0x8000 bytes from here. The fuzz test names the same size in its list
// of writable ranges, so the two have to change together.
constexpr GuestAddr kRing = 0x01AD8000;
// The light data starts 16 bytes into its packet, and the lit test clears 256 bytes of it,
// 0x00200210 to 0x0020030F. That ends below the normal matrix at 0x00200400; a larger clear would
// have to keep clear of it.
constexpr GuestAddr kObject = 0x00200000, kAmbient = 0x00200100, kLightPacket = 0x00200200,
                    kNormalMatrix = 0x00200400, kAttrBlocks = 0x00200500;
// draw() passes this as the return address, so a test can tell from ra that a driver came back to
// its caller and not to one of its inner return points.
constexpr uint32_t kCaller = 0x018A320C;

void put_f32s(uint32_t at, std::initializer_list<float> values) {
  for (float v : values) {
    mem_write_f32(at, v);
    at += 4;
  }
}
float f32(uint32_t at) { return mem_read_f32(at); }

struct Vertex {
  float x, y, z;
  float s, t;
  float r, g, b, a;
};

// The worked example's view: SX = SY = 16, SZ = 4096, OX = OY = 32768, DP = 2, FD = 1,
// GX = GY = 0.0625, guard-band limit 0.5, ambient 0, unlit.
class RedrawTest : public test::GaTest {
 protected:
  // Writes the view constants, an unlit object and two empty queues. The scales are powers of two,
  // so the worked example's results are exact floats and can be compared with EXPECT_EQ.
  void SetUp() override {
    GaTest::SetUp();
    put_f32s(kGuardScale, {0.0625f, 0.0625f, 0, 0});
    put_f32s(kGuardOffset, {0, 0, 0, 0.5f});
    put_f32s(kScreenScale, {16, 16, 4096, 0});
    // The two 7s must not reach a result: added to the worked example's Z they would give 4103
    // where 4096 is expected.
    put_f32s(kScreenOffset, {32768, 32768, 7, 7});  // z, w come from the object
    // DP, the dividend of Q. At depth 2 it gives Q = 2 / 2 = 1, so a vertex at that depth lands at
    // X = 32768 + 16x and Y = 32768 + 16y.
    put_f32s(kChainCounts + 12, {2});
    // GIFtag for a triangle: PRIM 3 with PRE set, EOP set, and nine registers, read from the low
    // nibble up as ST, RGBAQ, XYZF2 for each of three corners. NLOOP is 0 here; the packets
    // checked below carry the number of triangles in it.
    mem_write64(kGifTemplate, 0x9001C00000008000ull);
    mem_write64(kGifTemplate + 8, 0x0000000412412412ull);
    // The same tag with twelve registers: three A+D descriptors come before the nine of the
    // corners, so each loop of this packet is 12 quadwords, not 9.
    mem_write64(kGifTemplateAd, 0xC001C00000008000ull);
    mem_write64(kGifTemplateAd + 8, 0x0000412412412EEEull);
    put_f32s(kFogConstants, {0, 0, 255, 1});
    // Must agree with the 0.5 limit in kGuardOffset: the clip codes are tested against that limit,
    // while the cut positions expected below lie on these bounds.
    put_f32s(kRedrawClipBounds, {-0.5f, 0.5f, 0, 0.5f});
    mem_write32(kRedrawPacketFill, kRedrawPacketStart);
    mem_write32(kAttrPacket, 0);
    mem_write8(kObject + ga_object::kFlags, 0);
    mem_write32(kObject + ga_object::kAmbient, kAmbient);
    mem_write32(kObject + ga_object::kLightPacket, kLightPacket);
    mem_write32(kObject + ga_object::kParams, kNormalMatrix);
    // A fill word equal to its area's start means an empty queue. add_vertex and add_triangle
    // append at these words, so they have to be set before either is called.
    mem_write32(kRedrawIndexFill, kRedrawIndexWork);
    mem_write32(kRedrawVertexFill, kRedrawVertexWork);
    main_ctx.set_r32(kT9, kScratchpad);
    main_ctx.set_a0(kObject);
    redraw_object_done();
  }
  // Appends one re-draw vertex; returns its address.
  uint32_t add_vertex(const Vertex& v) {
    // A record is 64 bytes: position at 0, normal at 16, texture coordinates at 32, colour at 48.
    // The normal is not written here, so a lit test has to fill in that quadword itself.
    const uint32_t at = mem_read32(kRedrawVertexFill);
    put_f32s(at, {v.x, v.y, v.z, 0});
    put_f32s(at + 32, {v.s, v.t, 0, 0});
    put_f32s(at + 48, {v.r, v.g, v.b, v.a});
    mem_write32(kRedrawVertexFill, at + 64);
    return at;
  }
  // Appends one 16-byte index record holding three vertex addresses and a fourth word. That word
  // travels with the triangle; the second driver uses it as the address of the A+D quadwords to
  // send first.
  void add_triangle(uint32_t a, uint32_t b, uint32_t c, uint32_t word) {
    const uint32_t at = mem_read32(kRedrawIndexFill);
    mem_write32(at + 0, a);
    mem_write32(at + 4, b);
    mem_write32(at + 8, c);
    mem_write32(at + 12, word);
    mem_write32(kRedrawIndexFill, at + 16);
  }
  // With dx = 0 the corners have X' 0.25, 0.125 and 0.25 and Y' -0.125, -0.125 and 0, all within
  // the 0.5 limit, so the triangle is drawn whole. dx shifts it in x, 0.0625 of X' for each unit.
  void add_simple_triangle(float dx, uint32_t word = 0) {
    const uint32_t a = add_vertex({4 + dx, -2, 2, 0.25f, 0.5f, 10, 20, 30, 40});
    const uint32_t b = add_vertex({2 + dx, -2, 2, 0, 0, 10, 20, 30, 40});
    const uint32_t c = add_vertex({4 + dx, 0, 2, 0, 0, 10, 20, 30, 40});
    add_triangle(a, b, c, word);
  }
  // Starts the ring that the output routine sends through. a0 and a1 carry the ring's address and
  // size for gaBGT_Start, so a0 is set back to the object afterwards.
  void open_ring() {
    start_dma();
    main_ctx.set_a0(kRing);
    main_ctx.set_a1(0x8000);
    call_game(&main_ctx, gaBGT_Start);
    main_ctx.set_a0(kObject);
  }
  // Call it while the GsRecorder is still alive and before copying its events: the end-to-end
  // tests read the events only once the ring has been ended.
  void close_ring() { call_game(&main_ctx, gaBGT_End); }
  // Sets a0 and t9 anew on each call, because the routines called before it may have left other
  // values there.
  void draw(GuestFn driver = gaDrawObject_Redraw_Polygon) {
    main_ctx.set_a0(kObject);
    main_ctx.set_r32(kT9, kScratchpad);
    call_game(&main_ctx, driver, kCaller);
  }
  // Re-draw and GS vertices are both 64-byte records in the same order, so one constant distance
  // leads from a vertex to its converted copy.
  static uint32_t gs(uint32_t redraw_vertex) { return redraw_vertex + gs_vertex::kRebase; }
};

// ---- trans_for_gs ---------------------------------------------------------------------------

TEST_F(RedrawTest, TransForGsProjectsTheWorkedExample) {
  const uint32_t v = add_vertex({4, -2, 2, 0.25f, 0.5f, 10, 20, 30, 40});
  // One vertex serves as all three corners: a triangle is needed for the index loop, while the
  // projection is checked on the single vertex.
  add_triangle(v, v, v, 0x12345678);
  main_ctx.set_a1(0);
  call_game(&main_ctx, trans_for_gs, 0x0189F740);

  const uint32_t g = kRedrawGsVertexWork;
  EXPECT_EQ(f32(g + 0), 32832.0f);  // 0x8040
  EXPECT_EQ(f32(g + 4), 32736.0f);  // 0x7FE0
  EXPECT_EQ(f32(g + 8), 4096.0f);   // Z 256 in the GS's bits 4-27
  EXPECT_EQ(f32(g + 12), 0.0f);
  EXPECT_EQ(f32(g + 16), 0.25f);
  EXPECT_EQ(f32(g + 20), 0.5f);
  EXPECT_EQ(f32(g + 24), 1.0f);
  // Ambient has not been given a value of its own by this test and the object is unlit, so the
  // colours 10, 20, 30, 40 have to come through unchanged.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(f32(g + 32 + 4 * k), 10.0f * (k + 1));
  // The last quadword is what the clipping works on: X' = 4 * 0.0625 = 0.25, Y' = -2 * 0.0625 =
  // -0.125, the view depth 2, and the clip code, 0 for a vertex inside the guard band.
  EXPECT_EQ(f32(g + 48), 0.25f);
  EXPECT_EQ(f32(g + 52), -0.125f);
  EXPECT_EQ(f32(g + 56), 2.0f);
  EXPECT_EQ(mem_read32(g + 60), 0u);
  // Each fill word stands one record past its area's start, 64 bytes for the vertex and 16 for the
  // triangle.
  EXPECT_EQ(mem_read32(kRedrawGsVertexFill), 0x01A0BE80u);
  EXPECT_EQ(mem_read32(kRedrawGsIndexFill), 0x01A07E50u);
  EXPECT_EQ(mem_read32(kRedrawGsIndexWork), g);
  EXPECT_EQ(mem_read32(kRedrawGsIndexWork + 12), 0x12345678u);  // copied, not rebased
  EXPECT_EQ(main_ctx.r32(kT5), gs_vertex::kRebase);
  EXPECT_EQ(main_ctx.r32(kT4), 0x01A07E50u);
  // The mask drops the sign bit, so vf31 may hold +0 or -0 in each field.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(main_ctx.vf[31].u[k] & 0x7FFFFFFFu, 0u);
}

TEST_F(RedrawTest, TransForGsFogOffsetsClampAndClipCodes) {
  // FO = 1, FB = 0.5: F = 16 (FO + FB) + FK / (FD + r^2) = 24 + 60 / (1 + 4 + 0 + 4) ...
  put_f32s(kFogConstants, {0.5f, 60, 255, 1});
  // The first value is added to Z, giving 3 + 4096 below; the second is the FO of the fog formula.
  put_f32s(kObject + ga_object::kScreenOffsets, {3, 1});
  put_f32s(kObject + ga_object::kTextureOffsets, {0.5f, 0.25f});
  // Ambient is added to the vertex colour before the limits: 10 + 250 = 260 and 20 - 100 = -80,
  // one past each end of the range 0 to 255.
  put_f32s(kAmbient, {250, -100, 0, 0});
  const uint32_t inside = add_vertex({2, 0, 2, 0.25f, 0.5f, 10, 20, 30, 40});
  const uint32_t edge = add_vertex({8, 8, 2, 0, 0, 0, 0, 0, 0});        // X' = Y' = 0.5: no bit
  const uint32_t outside = add_vertex({-20, -40, 2, 0, 0, 0, 0, 0, 0});  // X' -1.25, Y' -2.5
  add_triangle(inside, edge, outside, 0);
  main_ctx.set_a1(0x04 | 0x10);  // neither is the lit bit
  call_game(&main_ctx, trans_for_gs, 0x0189F740);
  const uint32_t g = gs(inside);
  EXPECT_EQ(f32(g + 8), 3.0f + 4096.0f);
  EXPECT_EQ(f32(g + 12), 16.0f * 1.5f + 60.0f / 9.0f);
  EXPECT_EQ(f32(g + 16), 0.75f);
  EXPECT_EQ(f32(g + 20), 0.75f);
  EXPECT_EQ(f32(g + 32), 255.0f);  // 260 limited
  EXPECT_EQ(f32(g + 36), 0.0f);    // -80 limited
  // Only the lit bit of a1 survives the call, so flags 0x04 and 0x10 leave 0 and the unlit path is
  // taken.
  EXPECT_EQ(main_ctx.a1(), 0u);
  EXPECT_EQ(mem_read32(gs(edge) + 60), 0u);
  // The clip code is a set of bits, one for each line passed, so a vertex beyond two lines carries
  // both.
  EXPECT_EQ(mem_read32(gs(outside) + 60), gs_vertex::kClipXBelow | gs_vertex::kClipYBelow);
  // The object's offsets are also left in the shared work words, not only applied to the vertices.
  EXPECT_EQ(f32(kScreenOffsetHigh), 3.0f);
  EXPECT_EQ(f32(kTextureOffsets), 0.5f);
}

// A division by zero must give the largest finite float, not infinity. Q = 2 / +0 becomes
// 0x7F7FFFFF, and X = 32768 + 16 * 1 * Q overflows and is held at the same value; host arithmetic
// left alone would give infinity in both places.
TEST_F(RedrawTest, TransForGsZeroDepthFollowsTheDivisionRule) {
  const uint32_t v = add_vertex({1, 1, 0, 0, 0, 0, 0, 0, 0});
  add_triangle(v, v, v, 0);
  main_ctx.set_a1(0);
  call_game(&main_ctx, trans_for_gs, 0x0189F740);
  EXPECT_EQ(float_bits(f32(gs(v) + 24)), 0x7F7FFFFFu);  // Q = DP / +0
  EXPECT_EQ(float_bits(f32(gs(v) + 0)), 0x7F7FFFFFu);   // OX + overflow, limited
}

// The lit path with one directional light along -z and one point light, both white.
TEST_F(RedrawTest, TransForGsLightsAndHighlight) {
  mem_write8(kObject, ga_object::kFlagLit);
  // The vectors are stored by component: one quadword holds the x of up to four lights, the next
  // their y, the next their z. Light 0 is therefore the first float of each, and its z sits at
  // +32. The colours are stored one light to a quadword, from +128 for directional and from +192
  // for point lights.
  const uint32_t lights = kLightPacket + 16;
  // Clears whatever earlier use left in the light block, since unused lights must add nothing to
  // the colour sums.
  for (uint32_t k = 0; k < 256; k += 4) mem_write32(lights + k, 0);
  put_f32s(lights + 32, {-1, 0, 0, 0});    // L0 = (0, 0, -1)
  put_f32s(lights + 48, {1, 0, 0, 0});     // K0 = 1
  put_f32s(lights + 64, {0, 0, 0, 0});     // point light 0 at (0, 0, 1.5)
  put_f32s(lights + 96, {1.5f, 0, 0, 0});
  put_f32s(lights + 112, {1, 0, 0, 0});    // R0 = 1
  put_f32s(lights + 128, {100, 0, 0, 0});  // directional 0: red 100
  put_f32s(lights + 192, {0, 50, 0, 0});   // point 0: green 50
  // An identity matrix keeps the vertex normal (0, 0, -1) as it is, so the dot products can be
  // done by hand.
  put_f32s(kNormalMatrix, {1, 0, 0, 0});
  put_f32s(kNormalMatrix + 16, {0, 1, 0, 0});
  put_f32s(kNormalMatrix + 32, {0, 0, 1, 0});
  const uint32_t v = add_vertex({0, 0, 2, 0, 0, 0, 0, 0, 7});
  put_f32s(v + 16, {0, 0, -1, 0});  // facing the camera
  add_triangle(v, v, v, 0);

  // Clears the Status register first, so that the interrupt-enable bit found set afterwards must
  // have been set by the call.
  main_ctx.cop0[12] = 0;
  main_ctx.set_a1(ga_object::kFlagLit);
  call_game(&main_ctx, trans_for_gs, 0x0189F740);
  // N.(-L0)... K0 (L0 . N) = 1: red 100. D = (0, 0, -0.5), |D| = 0.5: (D.N) (1/|D| - 1) = 0.5.
  EXPECT_EQ(f32(gs(v) + 32), 100.0f);
  // The point light is at z 1.5 and the vertex at z 2, so D = (0, 0, -0.5). The factor is 0.5 * (1
  // / 0.5 - 1) = 0.5, and half of green 50 is 25.
  EXPECT_EQ(f32(gs(v) + 36), 25.0f);
  // Without a specular factor the vertex's own alpha is kept, here 7; the cases below show it
  // replaced.
  EXPECT_EQ(f32(gs(v) + 44), 7.0f);
  EXPECT_EQ(main_ctx.cop0[12] & 0x10000u, 0x10000u);  // EI after the four roots
  EXPECT_EQ(main_ctx.r32(kT2), lights);
  EXPECT_EQ(main_ctx.r32(kT1), kNormalMatrix);

  // A specular factor: alpha = -K0 KS max(R.(-L0), 0)^4, R the view vector reflected. With
  // L0 = (0, 0, 1) the reflection (0, 0, -1) meets -L0 head on; the diffuse term is gone.
  put_f32s(lights + 32, {1, 0, 0, 0});
  // With K0 = 1, KS = -2 and the fourth power of 1, alpha = -1 * -2 * 1 = 2.
  put_f32s(kObject + ga_object::kSpecular, {-2.0f});
  call_game(&main_ctx, trans_for_gs, 0x0189F740);
  EXPECT_EQ(f32(gs(v) + 32), 0.0f);
  EXPECT_EQ(f32(gs(v) + 44), 2.0f);
  // Any bit pattern enables it: 0x80000000 (-0.0) gives a zero factor.
  mem_write32(kObject + ga_object::kSpecular, 0x80000000u);
  // The result must be 0 and not the vertex's 7: the enabling test looks at the bits of the word,
  // and a float comparison with zero would take -0.0 for disabled.
  call_game(&main_ctx, trans_for_gs, 0x0189F740);
  EXPECT_EQ(f32(gs(v) + 44), 0.0f);
}

// trans_for_gs runs whole whatever the share gives, and takes for the vertices and triangles
// its loops walk: those up to the fill words, else the whole area.
TEST_F(RedrawTest, TransForGsTakesForWhatItWalksAndRunsWholeInASpentShare) {
  // Sets only the fill words, opens a whole share and returns what the call used up. The records'
  // contents do not matter, as the cost follows from their number.
  const auto taken = [&](uint32_t vertices, uint32_t triangles) {
    mem_write32(kRedrawVertexFill, kRedrawVertexWork + redraw_vertex::kBytes * vertices);
    mem_write32(kRedrawIndexFill, kRedrawIndexWork + redraw_index::kBytes * triangles);
    work_share_open();
    call_game(&main_ctx, trans_for_gs, 0x0189F740);
    return kWorkShareUnits - work_share_left();
  };
  main_ctx.set_a1(0);
  // Adding one vertex or one triangle to the smallest queue isolates the price of each. The sum
  // checked below then shows that there is no fixed charge on top.
  const uint64_t one = taken(1, 1), vertex = taken(2, 1) - one, triangle = taken(1, 2) - one;
  ASSERT_GT(vertex, 0u);
  ASSERT_GT(triangle, 0u);
  EXPECT_EQ(one, vertex + triangle);
  EXPECT_EQ(taken(200, 100), 200 * vertex + 100 * triangle);
  EXPECT_EQ(taken(redraw_vertex::kCapacity, redraw_index::kCapacity),
            redraw_vertex::kCapacity * vertex + redraw_index::kCapacity * triangle);
  // Fill words not met on the loops' grid (or at the start) walk the whole areas.
  mem_write32(kRedrawVertexFill, kRedrawVertexWork + 8);
  mem_write32(kRedrawIndexFill, 0);
  work_share_open();
  call_game(&main_ctx, trans_for_gs, 0x0189F740);
  EXPECT_EQ(kWorkShareUnits - work_share_left(),
            redraw_vertex::kCapacity * vertex + redraw_index::kCapacity * triangle);
  EXPECT_EQ(mem_read32(kRedrawGsIndexFill), kRedrawGsIndexWork + kRedrawIndexBytes);

  // A spent share: the same GS records as a full one.
  mem_write32(kRedrawVertexFill, kRedrawVertexWork);
  mem_write32(kRedrawIndexFill, kRedrawIndexWork);
  for (float dx : {0.0f, 1.0f, -3.0f}) add_simple_triangle(dx, 7);
  const auto records = [&](uint64_t share) {
    // The output records are cleared before each run, so the run with a share of 0 cannot pass on
    // what the run with a full one left behind.
    for (uint32_t k = 0; k < 9 * gs_vertex::kBytes; k += 4) mem_write32(kRedrawGsVertexWork + k, 0);
    for (uint32_t k = 0; k < 3 * redraw_index::kBytes; k += 4) mem_write32(kRedrawGsIndexWork + k, 0);
    work_share_open(share);
    call_game(&main_ctx, trans_for_gs, 0x0189F740);
    std::vector<uint32_t> words;
    for (uint32_t k = 0; k < 9 * gs_vertex::kBytes; k += 4) words.push_back(mem_read32(kRedrawGsVertexWork + k));
    for (uint32_t k = 0; k < 3 * redraw_index::kBytes; k += 4) words.push_back(mem_read32(kRedrawGsIndexWork + k));
    words.push_back(mem_read32(kRedrawGsVertexFill));
    words.push_back(mem_read32(kRedrawGsIndexFill));
    return words;
  };
  const std::vector<uint32_t> full = records(kWorkShareUnits);
  EXPECT_EQ(full.back(), kRedrawGsIndexWork + 3 * redraw_index::kBytes);
  EXPECT_EQ(records(0), full);
  // Opens a whole share again after the run with none, so that the empty share does not carry over
  // into later work.
  work_share_open();
}

// ---- the drivers, end to end ------------------------------------------------------------------

std::vector<GsEvent> vertex_events(float s, float t, uint32_t rgba, uint32_t x, uint32_t y, uint32_t z) {
  // The three GS writes of one corner, in packet order: ST (0x02), RGBAQ (0x01) with Q = 1.0 in
  // the high word, and XYZF2 (0x04) with the fog bits at 0. Valid only for vertices at depth 2,
  // where Q is 1, and without fog.
  return {gs_reg(0x02, float_bits(s) | static_cast<uint64_t>(float_bits(t)) << 32),
          gs_reg(0x01, rgba | static_cast<uint64_t>(float_bits(1.0f)) << 32),
          gs_reg(0x04, x | static_cast<uint64_t>(y) << 16 | static_cast<uint64_t>(z) << 32)};
}

// Three corners of three quadwords make 9, or 144 bytes. The GIFtag brings DIRECT's count to 10
// and the quadword holding the VIF code brings the DMA tag's to 11 (0x0B); these two header
// quadwords are the 32 in the new packet position.
TEST_F(RedrawTest, OneTriangleReachesTheGsThroughTheRing) {
  add_simple_triangle(0);
  open_ring();
  std::vector<GsEvent> events;
  {
    test::GsRecorder recorder;
    draw();
    close_ring();
    events = recorder.events;
  }
  const uint32_t p = kRedrawPacketStart;
  EXPECT_EQ(mem_read32(p + 12), 0x5000000Au);  // DIRECT 10
  EXPECT_EQ(mem_read16(p + 16), 0x8001u);      // NLOOP 1, EOP
  EXPECT_EQ(mem_read32(kRedrawTagArea), 0x3000000Bu);
  EXPECT_EQ(mem_read32(kRedrawTagArea + 4), 0x01957E40u);
  EXPECT_EQ(mem_read32(kRedrawPacketFill), p + 32 + 144);
  EXPECT_EQ(main_ctx.ra(), kCaller);

  // PRIM is written once from the GIFtag and then each corner follows. 0x281E140A is the colour
  // 10, 20, 30, 40 with red in the low byte; the second corner's X is 0x8000 + 16 * 2 = 0x8020,
  // and Z is 4096 / 16 = 256.
  std::vector<GsEvent> want = {gs_reg(0x00, 3)};
  for (const auto& v : {vertex_events(0.25f, 0.5f, 0x281E140A, 0x8040, 0x7FE0, 256),
                        vertex_events(0, 0, 0x281E140A, 0x8020, 0x7FE0, 256),
                        vertex_events(0, 0, 0x281E140A, 0x8040, 0x8000, 256)})
    want.insert(want.end(), v.begin(), v.end());
  EXPECT_EQ(events, want);
}

// Cutting off one corner leaves four, which are sent as two triangles: NLOOP is 2 and the DMA tag
// counts 2 + 2 * 9 quadwords. X' 0.5 is x = 8 at this depth, hence screen X 0x8000 + 128 = 0x8080.
TEST_F(RedrawTest, ATriangleAcrossTheGuardBandArrivesAsItsPieces) {
  // Corners at X' 0.25, 0.25 and 0.75: the last is cut off at X' = 0.5.
  const uint32_t a = add_vertex({4, 0, 2, 0, 0, 10, 20, 30, 40});
  const uint32_t b = add_vertex({4, 4, 2, 0, 0, 10, 20, 30, 40});
  const uint32_t c = add_vertex({12, 0, 2, 0, 0, 10, 20, 30, 40});
  add_triangle(a, b, c, 0);
  open_ring();
  std::vector<GsEvent> events;
  {
    test::GsRecorder recorder;
    draw();
    close_ring();
    events = recorder.events;
  }
  EXPECT_EQ(mem_read16(kRedrawPacketStart + 16), 0x8002u);
  EXPECT_EQ(mem_read32(kRedrawTagArea), 0x30000002u + 18);
  ASSERT_EQ(events.size(), 1u + 2 * 9);
  EXPECT_EQ(events[0], gs_reg(0x00, 3));
  // Every XYZF2 lies at X 0x8040 or 0x8080 (X' 0.25 or 0.5), never beyond.
  for (size_t k = 3; k < events.size(); k += 3) {
    ASSERT_EQ(events[k].reg, 0x04u);
    const uint32_t x = events[k].value & 0xFFFF;
    EXPECT_TRUE(x == 0x8040 || x == 0x8080) << std::hex << x;
  }
}

// The index record's fourth word points at three A+D quadwords, which are copied in front of the
// corners. A triangle is then 3 + 9 = 12 quadwords or 192 bytes, and each count that was based on
// 9 grows to match.
TEST_F(RedrawTest, DriverOneWritesTheAdQuadwordsFirst) {
  const uint32_t ad = 0x00200600;
  for (uint32_t k = 0; k < 3; ++k) {
    // The three data values differ, so the event checks also prove that the quadwords arrive in
    // their order.
    mem_write64(ad + 16 * k, 0x100 + k);
    mem_write64(ad + 16 * k + 8, 0x3F);  // TEXFLUSH
  }
  add_simple_triangle(0, ad);
  open_ring();
  std::vector<GsEvent> events;
  {
    test::GsRecorder recorder;
    draw(gaDrawObject1_Redraw_Polygon);
    close_ring();
    events = recorder.events;
  }
  EXPECT_EQ(mem_read32(kRedrawPacketStart + 12), 0x50000001u + 12);
  EXPECT_EQ(mem_read32(kRedrawTagArea), 0x30000002u + 12);
  EXPECT_EQ(mem_read32(kRedrawPacketFill), kRedrawPacketStart + 32 + 192);
  ASSERT_EQ(events.size(), 1u + 3 + 9);
  EXPECT_EQ(events[1], gs_reg(0x3F, 0x100));
  EXPECT_EQ(events[3], gs_reg(0x3F, 0x102));
  EXPECT_EQ(events[4].reg, 0x02u);
}

// ---- the drivers' decisions and the output's tags -------------------------------------------

TEST_F(RedrawTest, EmptyQueueTouchesNothing) {
  // SetUp has left both fill words at their starts. The driver has to return before trans_for_gs
  // and before any write, so the packet position, the tag area and the channel 8 control register
  // must keep the values set or read here.
  test::GameDoubles calls;
  calls.stub("trans_for_gs");
  mem_write32(kRedrawPacketFill, 0x21960000);
  mem_write32(kRedrawTagArea, 0xAAAA);
  const uint32_t chcr = mem_read32(ga_reg::kD8Chcr);
  draw();
  EXPECT_TRUE(calls.calls().empty());
  EXPECT_EQ(mem_read32(kRedrawPacketFill), 0x21960000u);
  EXPECT_EQ(mem_read32(kRedrawTagArea), 0xAAAAu);
  EXPECT_EQ(mem_read32(ga_reg::kD8Chcr), chcr);
  EXPECT_EQ(main_ctx.ra(), kCaller);
  // The driver keeps its return address in t8. The stubs of the output routine in later tests copy
  // t8 to ra for this reason: the output returns straight to the driver's caller.
  EXPECT_EQ(main_ctx.r32(kT8), kCaller);
}

TEST_F(RedrawTest, DroppedAndOutsideTrianglesWriteNoPacket) {
  // All three corners beyond X' above (common bit 1), differing in Y' bits.
  const uint32_t a = add_vertex({20, 0, 2, 0, 0, 0, 0, 0, 0});
  const uint32_t b = add_vertex({20, 20, 2, 0, 0, 0, 0, 0, 0});
  const uint32_t c = add_vertex({20, -20, 2, 0, 0, 0, 0, 0, 0});
  add_triangle(a, b, c, 0);
  test::GameDoubles calls;
  calls.stub("gaDrawObject_Redraw_Polygon_DivSub");
  mem_write32(kRedrawPacketFill, 0x21960000);
  const uint32_t chcr = mem_read32(ga_reg::kD8Chcr);
  draw();
  EXPECT_TRUE(calls.calls().empty());
  // The position still moves past the 32 header bytes although no triangle was written, while the
  // channel's control register shows that nothing was sent.
  EXPECT_EQ(mem_read32(kRedrawPacketFill), 0x21960020u);  // P + 32
  EXPECT_EQ(mem_read32(ga_reg::kD8Chcr), chcr);
  EXPECT_EQ(main_ctx.ra(), kCaller);
}

TEST_F(RedrawTest, CrossingTrianglesGoToTheSubdivisionWithTheLoopAsReturn) {
  const uint32_t a = add_vertex({4, 0, 2, 0, 0, 0, 0, 0, 0});
  const uint32_t b = add_vertex({4, 4, 2, 0, 0, 0, 0, 0, 0});
  const uint32_t c = add_vertex({12, 0, 2, 0, 0, 0, 0, 0, 0});
  add_triangle(a, b, c, 0);
  test::GameDoubles calls;
  // The arguments travel in registers beyond a0 to a3, so the stub records them itself: t4 to t6
  // are the GS vertices and s5 the index record being split.
  calls.stub("gaDrawObject_Redraw_Polygon_DivSub", [](Ctx* ctx, test::RecordedCall& call) {
    call.extra = {ctx->r32(kT4), ctx->r32(kT5), ctx->r32(kT6), ctx->r32(kS5)};
  });
  // The stub has to load ra from t8 as the real output does, or the driver's caller would not be
  // returned to.
  calls.stub("gaDrawObject_Redraw_Polygon_Output", [](Ctx* ctx, test::RecordedCall& call) {
    call.extra = {ctx->v1(), ctx->r32(kS3), ctx->r32(kS6)};
    ctx->set_ra(ctx->r32(kT8));
  });
  draw();
  ASSERT_EQ(calls.names(), (std::vector<std::string>{"gaDrawObject_Redraw_Polygon_DivSub",
                                                     "gaDrawObject_Redraw_Polygon_Output"}));
  const auto& cut = calls.calls()[0];
  EXPECT_EQ(cut.ra, 0x0189F838u);
  // a3, t0 and t1 hold the clip codes of the three corners and t2 their OR, which is not 0 for a
  // triangle that crosses a line.
  EXPECT_EQ(cut.a[3], 0u);
  EXPECT_EQ(cut.t[0], 0u);
  EXPECT_EQ(cut.t[1], gs_vertex::kClipXAbove);
  EXPECT_EQ(cut.t[2], gs_vertex::kClipXAbove);
  EXPECT_EQ(cut.extra, (std::vector<uint64_t>{gs(a), gs(b), gs(c), kRedrawGsIndexWork}));
  // v1 is the packet's start, s3 its write position and s6 the triangle count. The stub appended
  // no pieces, and the crossing triangle is not written itself, so the count is 0 and the position
  // stays right behind the header.
  EXPECT_EQ(calls.calls()[1].extra, (std::vector<uint64_t>{kRedrawPacketStart, kRedrawPacketStart + 32, 0}));
}

TEST_F(RedrawTest, PacketPositionRestartsAtTheLimitOnly) {
  struct Case {
    uint32_t fill, start;
  };
  // The limit itself already restarts the area, while a position 16 bytes below it is used as it
  // is. That last packet runs on past the limit, which is therefore not the end of the area.
  for (const Case& c : {Case{kRedrawPacketLimit, kRedrawPacketStart}, Case{kRedrawPacketLimit + 0x100, kRedrawPacketStart},
                        Case{kRedrawPacketLimit - 16, kRedrawPacketLimit - 16}}) {
    SCOPED_TRACE(c.fill);
    // Resetting both queues keeps each case to exactly one triangle, so the expected end is start
    // + 32 + 144 every time.
    mem_write32(kRedrawIndexFill, kRedrawIndexWork);
    mem_write32(kRedrawVertexFill, kRedrawVertexWork);
    add_simple_triangle(0);
    mem_write32(kRedrawPacketFill, c.fill);
    open_ring();
    draw();
    close_ring();
    // The DMA tag takes the address without its top four bits, so the expected value is masked the
    // same way.
    EXPECT_EQ(mem_read32(kRedrawTagArea + 4), c.start & 0x0FFFFFFFu);
    EXPECT_EQ(mem_read32(kRedrawPacketFill), c.start + 32 + 144);
  }
}

// A packet position outside the packet area (a stale or garbage word) is none of its
// packets: the packet starts the area again, and nothing is written where the word points.
TEST_F(RedrawTest, APacketPositionOutsideTheAreaRestartsAtItsStart) {
  // The three words are a wild address, one in low memory and one just 16 bytes below the area.
  // The last shows that the lower bound is checked exactly.
  for (const uint32_t fill : {0xFFFFFFF2u, 0x00000600u, kRedrawPacketStart - 16}) {
    SCOPED_TRACE(fill);
    mem_write32(kRedrawIndexFill, kRedrawIndexWork);
    mem_write32(kRedrawVertexFill, kRedrawVertexWork);
    add_simple_triangle(0);
    mem_write32(kRedrawPacketFill, fill);
    // A marker at the second case's address: it must survive, which shows that the position is
    // checked before the first write goes through it.
    mem_write32(0x00000600, 0xA5A5A5A5);
    open_ring();
    draw();
    close_ring();
    EXPECT_EQ(mem_read32(kRedrawTagArea + 4), kRedrawPacketStart & 0x0FFFFFFFu);
    EXPECT_EQ(mem_read32(kRedrawPacketFill), kRedrawPacketStart + 32 + 144);
    EXPECT_EQ(mem_read32(0x00000600), 0xA5A5A5A5u);
  }
}

TEST_F(RedrawTest, AttributePacketGoesAheadAsItsOwnRef) {
  struct Case {
    uint32_t attr, addr;
  };
  // The halfword at the start of the attribute packet is its size in quadwords, and the data
  // begins 16 bytes in. A scratchpad address such as 0x70003010 becomes 0x80003010, because a DMA
  // tag marks the scratchpad with bit 31.
  for (const Case& c : {Case{0x00300000, 0x00300010}, Case{0x70003000, 0x80003010}}) {
    SCOPED_TRACE(c.attr);
    mem_write32(kRedrawIndexFill, kRedrawIndexWork);
    mem_write32(kRedrawVertexFill, kRedrawVertexWork);
    mem_write32(kRedrawPacketFill, kRedrawPacketStart);
    add_simple_triangle(0);
    mem_write16(c.attr, 1);
    mem_write64(c.attr + 16, 0);  // one VIF NOP quadword
    mem_write64(c.attr + 24, 0);
    mem_write32(kAttrPacket, c.attr);
    open_ring();
    draw();
    close_ring();
    EXPECT_EQ(mem_read32(kRedrawTagArea), 0x30000001u);
    EXPECT_EQ(mem_read32(kRedrawTagArea + 4), c.addr);
    // The triangle packet's tag moves to the second slot, 16 bytes on, with the same count and
    // address as when it is sent alone.
    EXPECT_EQ(mem_read32(kRedrawTagArea + 16), 0x3000000Bu);
    EXPECT_EQ(mem_read32(kRedrawTagArea + 20), 0x01957E40u);
  }
}

TEST_F(RedrawTest, VftoiOfTheDriverTruncatesAndSaturates) {
  const uint32_t a = add_vertex({4, -2, 2, 0, 0, 0, 0, 0, 0});
  add_triangle(a, a, a, 0);
  main_ctx.set_a1(0);
  // Runs the conversion for real first, so that only the colours differ from a normal GS vertex
  // when they are overwritten below.
  call_game(&main_ctx, trans_for_gs, 0x0189F740);
  // Colours as trans_for_gs would never leave them, to see the conversion.
  const uint32_t g = gs(a);
  mem_write32(g + 32, float_bits(-1.5f));
  // The largest float below 2^31. An exact conversion would give 0x7FFFFF80, but 0x7FFFFFFF is
  // expected, so saturation already sets in at this value.
  mem_write32(g + 36, float_bits(2147483520.0f));
  mem_write32(g + 40, float_bits(-3.0e9f));
  mem_write32(g + 44, 0x7FC00000u);  // NaN
  test::GameDoubles calls;
  // Stubbed so that the driver does not convert the vertex again and wipe out the colours just
  // planted. The output is stubbed as well, which leaves the packet in memory to be read.
  calls.stub("trans_for_gs");
  calls.stub("gaDrawObject_Redraw_Polygon_Output", [](Ctx* ctx, test::RecordedCall&) { ctx->set_ra(ctx->r32(kT8)); });
  draw();
  // Skips the 32 header bytes and the first corner's ST quadword to reach its RGBAQ.
  const uint32_t rgba = kRedrawPacketStart + 32 + 16;
  EXPECT_EQ(static_cast<int32_t>(mem_read32(rgba)), -1);
  EXPECT_EQ(mem_read32(rgba + 4), 0x7FFFFFFFu);
  EXPECT_EQ(mem_read32(rgba + 8), 0x80000000u);
  EXPECT_EQ(mem_read32(rgba + 12), 0x80000000u);
}

// From the near-plane splitting to the GS: a triangle with one corner behind arrives as two.
TEST_F(RedrawTest, ANearCrossingTriangleIsSplitAndDrawn) {
  constexpr uint32_t kTex = 0x00202000, kCol = 0x00203000, kAttr = 0x00200500;
  mem_write32(kViewBlock, kView3dLibWork);
  // The near distance, 1: the corner at z 0.5 lies in front of it and the two at z 2 behind, so
  // one corner is cut off and two triangles remain.
  mem_write_f32(kView3dLibWork + 40, 1.0f);
  mem_write32(kVertexBlock, kPacketBufferA);
  // Switches the rotation test off, so this test needs no VU program; the fuzz test leaves the
  // flag random and loads small programs for it.
  mem_write8(kObject, ga_object::kFlagRotateTestOff);
  mem_write32(kObject + ga_object::kAttributes, kAttr);
  mem_write32(kObject + ga_object::kNormals, 0);
  mem_write32(kObject + ga_object::kTexCoords, kTex);
  mem_write32(kObject + ga_object::kColours, kCol);
  const float corners[3][3] = {{4, -2, 2}, {2, -2, 0.5f}, {4, 0, 2}};
  for (uint32_t n = 0; n < 3; ++n) {
    put_f32s(kPacketBufferA + 32 + 16 * n, {corners[n][0], corners[n][1], corners[n][2], 0});
    put_f32s(kTex + 16 + 8 * n, {n == 0 ? 0.25f : 0.0f, n == 0 ? 0.5f : 0.0f});
    mem_write32(kCol + 16 + 4 * n, 0x281E140A);
    // The list holds offsets in steps of 16 for the n-th vertex, whereas the texture coordinates
    // are laid out 8 bytes apart and the colours 4. A record is three such offsets and a fourth
    // halfword for the attribute, 8 bytes in all.
    mem_write16(kNeardivIndexWork + 2 * n, 16 * n);
  }
  mem_write16(kNeardivIndexWork + 6, 0);
  mem_write32(kNeardivIndexFill, kNeardivIndexWork + 8);
  call_game(&main_ctx, gaDrawObject_SetNear, 0x018A35C4);
  // Two index records of 16 bytes show that the split happened in gaDrawObject_SetNear, before the
  // driver runs.
  ASSERT_EQ(mem_read32(kRedrawIndexFill), kRedrawIndexWork + 32);

  open_ring();
  std::vector<GsEvent> events;
  {
    test::GsRecorder recorder;
    draw();
    close_ring();
    events = recorder.events;
  }
  EXPECT_EQ(mem_read16(kRedrawPacketStart + 16), 0x8002u);
  EXPECT_EQ(mem_read32(kRedrawTagArea), 0x30000002u + 18);
  ASSERT_EQ(events.size(), 1u + 18);
  // The first triangle is (E2, E0, cut): E0 second, as the worked example.
  const std::vector<GsEvent> e0 = vertex_events(0.25f, 0.5f, 0x281E140A, 0x8040, 0x7FE0, 256);
  // Events 1 to 3 belong to the first corner and 4 to 6 to the second.
  EXPECT_EQ(std::vector<GsEvent>(events.begin() + 4, events.begin() + 7), e0);
  EXPECT_EQ(std::vector<GsEvent>(events.begin() + 1, events.begin() + 4),
            vertex_events(0, 0, 0x281E140A, 0x8040, 0x8000, 256));
}

// Random queues, lists and vertex data: every write stays inside the re-draw buffers.
TEST_F(RedrawTest, FuzzedQueuesWriteOnlyTheirBuffers) {
  constexpr uint32_t kTex = 0x00202000, kCol = 0x00203000, kAttr = 0x00200500, kNorm = 0x00204000,
                     kAd = 0x00205000;
  // A fixed seed makes a failure repeatable, and the traced round number tells which pass it came
  // from.
  std::mt19937 rng(42);
  const auto word = [&] { return static_cast<uint32_t>(rng()); };
  // Mixes ordinary values from -10 to 10 with zeros, arbitrary bit patterns and magnitudes up to
  // 1e33, whose products exceed the float range.
  const auto value = [&]() -> float {
    switch (rng() % 8) {
      case 0: return bits_float(word());                      // anything, NaN included
      case 1: return 0.0f;
      case 2: return static_cast<float>(static_cast<int>(rng() % 2001) - 1000) * 1e30f;
      default: return static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 100.0f;
    }
  };
  // Display rotation tests that answer with word 3 of the first corner.
  namespace va = test::vuasm;
  va::VuProgram().add(va::unop(), va::mtir(3, 4, va::FW)).end().write(vu_micro_memory(0), 0x0B08);
  va::VuProgram().add(va::unop(), va::mtir(2, 1, va::FW)).end().write(vu_micro_memory(0), 0x0AA8);
  mem_write32(kViewBlock, kView3dLibWork);
  mem_write_f32(kView3dLibWork + 40, 1.0f);
  mem_write32(kVertexBlock, kPacketBufferA);
  mem_write32(kObject + ga_object::kAttributes, kAttr);
  mem_write32(kObject + ga_object::kNormals, kNorm);
  mem_write32(kObject + ga_object::kTexCoords, kTex);
  mem_write32(kObject + ga_object::kColours, kCol);
  for (uint32_t k = 0; k < 256 * 16; k += 4) {
    mem_write_f32(kTex + k, value());
    mem_write32(kCol + k, word());
    mem_write_f32(kNorm + k, value());
    mem_write32(kAd + k, word());
  }
  for (uint32_t k = 0; k < 256 * 4; k += 4) put_f32s(kLightPacket + k, {value()});
  open_ring();

  std::vector<uint8_t> before(kGuestRamBytes);
  // The snapshot is taken after the ring is opened and the second one before it is closed, so the
  // ring's own start and end are not part of the comparison.
  guest_read_bytes(0, before.data(), before.size());
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    mem_write8(kObject, static_cast<uint8_t>(rng()));
    put_f32s(kObject + ga_object::kSpecular, {value()});
    for (uint32_t n = 0; n < 255; ++n) put_f32s(kPacketBufferA + 32 + 16 * n, {value(), value(), value(), value()});
    if (round % 2 == 0) {
      // A re-draw queue as it stands: random records, vertex addresses and fills.
      for (uint32_t k = 0; k < kRedrawVertexBytes; k += 4) mem_write_f32(kRedrawVertexWork + k, value());
      for (uint32_t k = 0; k < kRedrawIndexBytes; k += 16) {
        // One address in four is any byte position within the vertex area, aligned or not; the
        // others fall on the 64-byte grid.
        for (uint32_t c = 0; c < 12; c += 4)
          mem_write32(kRedrawIndexWork + k + c, rng() % 4 == 0 ? kRedrawVertexWork + word() % kRedrawVertexBytes
                                                                 : kRedrawVertexWork + 64 * (rng() % 256));
        // At most 199 quadwords in, so the three A+D quadwords that the second driver reads stay
        // within the 256 filled above.
        mem_write32(kRedrawIndexWork + k + 12, kAd + 16 * (rng() % 200));
      }
      // One fill word in three is garbage, which the loops must survive by stopping at the areas'
      // ends.
      mem_write32(kRedrawVertexFill, rng() % 3 == 0 ? word() : kRedrawVertexWork + 64 * (1 + rng() % 256));
      mem_write32(kRedrawIndexFill, rng() % 3 == 0 ? word() : kRedrawIndexWork + 16 * (1 + rng() % 128));
    } else {
      // The set-ups from random split lists.
      const uint32_t near = 1 + rng() % 64, big = 1 + rng() % 64;
      for (uint32_t k = 0; k < 64 * 8; k += 2) {
        mem_write16(kNeardivIndexWork + k, k % 8 == 6 ? 16 * (rng() % 64) : 16 * (rng() % 255));
        mem_write16(kBigdivIndexWork + k, k % 8 == 6 ? 16 * (rng() % 64) : 16 * (rng() % 255));
      }
      mem_write32(kNeardivIndexFill, kNeardivIndexWork + 8 * near);
      mem_write32(kBigdivIndexFill, kBigdivIndexWork + 8 * big);
      mem_write32(kRedrawIndexFill, kRedrawIndexWork);
      mem_write32(kRedrawVertexFill, kRedrawVertexWork);
      call_game(&main_ctx, gaDrawObject_SetNear, 0x018A35C4);
      call_game(&main_ctx, gaDrawObject_SetBig, 0x018A35DC);
    }
    // The kind of queue changes every round and the driver every two, so both drivers meet both
    // kinds of input.
    draw(round % 4 < 2 ? gaDrawObject_Redraw_Polygon : gaDrawObject1_Redraw_Polygon);
    ASSERT_EQ(main_ctx.ra(), kCaller);
  }
  std::vector<uint8_t> after(kGuestRamBytes);
  guest_read_bytes(0, after.data(), after.size());
  close_ring();
  struct Range {
    uint32_t start, bytes;
  };
  const Range writable[] = {
      {kRedrawIndexWork, kRedrawIndexBytes},       {kRedrawVertexWork, kRedrawVertexBytes},
      {kRedrawGsIndexWork, kRedrawGsIndexBytes},   {kRedrawGsVertexWork, kRedrawGsVertexBytes},
      {kRedrawGsPacketWork, kRedrawGsPacketBytes}, {kRing, 0x8000},
      {kNeardivIndexWork, kSplitListBytes},        {kBigdivIndexWork, kSplitListBytes},
      {kObject, 0x100},
  };
  uint32_t first_change = 0xFFFFFFFF;
  for (uint32_t a = 0; a < kGuestRamBytes; ++a) {
    if (before[a] == after[a]) continue;
    bool allowed = false;
    // Unsigned subtraction wraps for an address below the start and gives a huge number, so a
    // single comparison checks both ends of the range.
    for (const Range& r : writable) allowed |= a - r.start < r.bytes;
    if (!allowed) {
      first_change = a;
      break;
    }
  }
  EXPECT_EQ(first_change, 0xFFFFFFFFu) << std::hex << first_change;
}

// ---- the subdivision ----------------------------------------------------------------------------

class DivSubTest : public RedrawTest {
 protected:
  // A GS vertex with guard-band coordinates (x', y') and a clip code.
  uint32_t gs_vertex_at(uint32_t n, float gx, float gy, uint32_t code) {
    // Position, texture coordinates and colours are all linear in gx and gy or constant, so a
    // vertex made by a cut can be checked against a plain interpolation. The clip code is taken as
    // given and need not fit the coordinates.
    const uint32_t at = kRedrawGsVertexWork + 64 * n;
    put_f32s(at, {gx * 100, gy * 100, 1000, 16});
    put_f32s(at + 16, {gx, gy, 1, 0});
    put_f32s(at + 32, {gx * 10, gy * 10, 30, 40});
    put_f32s(at + 48, {gx, gy, 2});
    mem_write32(at + 60, code);
    return at;
  }
  // Calls the subdivision as the driver does: vertices in t4 to t6, codes in a3, t0 and t1, their
  // OR in t2, the record in s5 and the end of the record list in a1. New vertices are appended at
  // the GS vertex fill, set here right after the three corners.
  void cut(uint32_t v0, uint32_t v1, uint32_t v2) {
    const uint32_t rec = kRedrawGsIndexWork;
    mem_write32(rec, v0);
    mem_write32(rec + 4, v1);
    mem_write32(rec + 8, v2);
    mem_write32(rec + 12, 0xCAFE);
    mem_write32(kRedrawGsVertexFill, kRedrawGsVertexWork + 64 * 3);
    const uint32_t c0 = mem_read32(v0 + 60), c1 = mem_read32(v1 + 60), c2 = mem_read32(v2 + 60);
    main_ctx.set_r32(kT4, v0);
    main_ctx.set_r32(kT5, v1);
    main_ctx.set_r32(kT6, v2);
    main_ctx.set_a3(c0);
    main_ctx.set_r32(kT0, c1);
    main_ctx.set_r32(kT1, c2);
    main_ctx.set_r32(kT2, c0 | c1 | c2);
    main_ctx.set_r32(kS5, rec);
    main_ctx.set_a1(rec + 16);
    call_game(&main_ctx, gaDrawObject_Redraw_Polygon_DivSub, 0x0189F838);
  }
  // The slots of the first and second vertex that a cut appends; they hold only for triangles
  // built in slots 0 to 2.
  static constexpr uint32_t kN1 = kRedrawGsVertexWork + 64 * 3, kN2 = kN1 + 64;
  std::vector<uint32_t> record(int k) {
    // Skips the record being split, so record(0) is the first piece appended.
    const uint32_t at = kRedrawGsIndexWork + 16 * (k + 1);
    return {mem_read32(at), mem_read32(at + 4), mem_read32(at + 8), mem_read32(at + 12)};
  }
};

// Going from c at X' 1.0 to the limit 0.5, the edge to a is cut at 0.5 / (1.0 - 0) = 0.5 and the
// edge to b at 0.5 / (1.0 - 0.2) = 0.625. The remaining four corners a, b, kN2, kN1 become the two
// triangles checked, both with the original's fourth word.
TEST_F(DivSubTest, XAboveTwoInside) {
  const uint32_t a = gs_vertex_at(0, 0, 0, 0), b = gs_vertex_at(1, 0.2f, 0.1f, 0), c = gs_vertex_at(2, 1.0f, 0, 1);
  cut(a, b, c);
  EXPECT_EQ(main_ctx.a1(), kRedrawGsIndexWork + 48);
  EXPECT_EQ(record(0), (std::vector<uint32_t>{a, b, kN1, 0xCAFE}));
  EXPECT_EQ(record(1), (std::vector<uint32_t>{b, kN2, kN1, 0xCAFE}));
  EXPECT_EQ(main_ctx.vf[4].f[0], 0.5f);
  EXPECT_EQ(main_ctx.vf[4].f[1], 0.625f);
  EXPECT_EQ(f32(kN1 + 48), 0.5f);
  EXPECT_EQ(f32(kN2 + 48), 0.5f);
  EXPECT_FLOAT_EQ(f32(kN2 + 52), 0.1f * 0.625f);
  EXPECT_EQ(f32(kN1 + 0), 50.0f);       // quadword 0 halfway from c to a
  EXPECT_EQ(f32(kN1 + 32 + 8), 30.0f);  // colours carried
  EXPECT_EQ(mem_read32(kN1 + 60), 0u);
  EXPECT_EQ(mem_read32(kN2 + 60), 0u);
  EXPECT_EQ(mem_read32(kRedrawGsVertexFill), kN1 + 128);
  EXPECT_EQ(main_ctx.r32(kS1), kN1 + 128);
  EXPECT_EQ(main_ctx.r32(kS0), 0xCAFEu);
  EXPECT_EQ(main_ctx.r32(kS2), 0x0189FEB8u);
  // X' above is the last of the four lines, so no bits are left for the new vertices to carry and
  // the mask is 0.
  EXPECT_EQ(main_ctx.r32(kS7), 0u);
  EXPECT_EQ(main_ctx.ra(), 0x0189F838u);
}

TEST_F(DivSubTest, OneInsideBelowY) {
  // Only b is inside, so a single triangle remains. Both edges are cut halfway, at Y' -0.5, which
  // puts the new vertices at X' 0.15 towards c and 0.05 towards a. Y' below is the first line
  // handled, so the mask 7 keeps the three other bits.
  const uint32_t a = gs_vertex_at(0, 0, -1, 8), b = gs_vertex_at(1, 0.1f, 0, 0), c = gs_vertex_at(2, 0.2f, -1, 8);
  cut(a, b, c);
  EXPECT_EQ(main_ctx.a1(), kRedrawGsIndexWork + 32);
  EXPECT_EQ(record(0), (std::vector<uint32_t>{b, kN1, kN2, 0xCAFE}));
  EXPECT_FLOAT_EQ(f32(kN1 + 52), -0.5f);  // on edge b-c
  EXPECT_FLOAT_EQ(f32(kN2 + 52), -0.5f);  // on edge b-a
  EXPECT_FLOAT_EQ(f32(kN1 + 48), 0.15f);
  EXPECT_FLOAT_EQ(f32(kN2 + 48), 0.05f);
  EXPECT_EQ(main_ctx.r32(kS7), 7u);
  EXPECT_EQ(main_ctx.r32(kS2), 0x0189FF84u);
}

TEST_F(DivSubTest, MasksKeepOnlyTheLinesStillToCome) {
  // Cut at Y' above: a new vertex beyond X' above keeps that bit (mask 3), never its Y' bits.
  {
    // The cut at Y' 0.5 is halfway along both edges from c (2.0, 1.0), at X' 1.0 and 1.2. Both are
    // still beyond X' above and must be cut again there, so losing the bit would let them through.
    const uint32_t a = gs_vertex_at(0, 0, 0, 0), b = gs_vertex_at(1, 0.4f, 0, 0), c = gs_vertex_at(2, 2.0f, 1.0f, 5);
    cut(a, b, c);
    EXPECT_EQ(main_ctx.r32(kS7), 3u);
    EXPECT_EQ(mem_read32(kN1 + 60), 1u);  // X' 1.0 on the edge c-a
    EXPECT_EQ(mem_read32(kN2 + 60), 1u);  // X' 1.2 on c-b
  }
  // Cut at X' below: only the X'-above bit can stay (mask 1).
  {
    const uint32_t a = gs_vertex_at(0, -1.0f, 0, 2), b = gs_vertex_at(1, 0, 0, 0), c = gs_vertex_at(2, -1.0f, 0.4f, 2);
    cut(a, b, c);
    EXPECT_EQ(main_ctx.r32(kS7), 1u);
    EXPECT_EQ(record(0), (std::vector<uint32_t>{b, kN1, kN2, 0xCAFE}));
    EXPECT_EQ(mem_read32(kN1 + 60), 0u);
  }
}

TEST_F(DivSubTest, TheEarlierLineWinsWhenSeveralAreSet) {
  struct Case {
    uint32_t codes[3];
    uint32_t mask, continuation;
  };
  // The order is Y' below, Y' above, X' below, X' above, that is bits 8, 4, 2, 1, and each mask is
  // the handled bit minus 1. Code 3 sets both X' bits, which no real position does; it is there
  // only to show the order.
  const Case cases[] = {
      {{0, 0, 6}, 3, 0x0189FE48},  // Y' above before X' below
      {{0, 0, 3}, 1, 0x0189FE80},  // X' below before X' above
  };
  for (const Case& c : cases) {
    const uint32_t a = gs_vertex_at(0, 0, 0, c.codes[0]), b = gs_vertex_at(1, 0.1f, 0, c.codes[1]),
                   v = gs_vertex_at(2, -1.0f, 1.0f, c.codes[2]);
    cut(a, b, v);
    EXPECT_EQ(main_ctx.r32(kS7), c.mask);
    EXPECT_EQ(main_ctx.r32(kS2), c.continuation);
  }
}

TEST_F(DivSubTest, AFullVertexListLeavesTheTriangleUnsplit) {
  test::LogCapture log;
  const uint32_t a = gs_vertex_at(0, 0, 0, 0), b = gs_vertex_at(1, 0.2f, 0, 0), c = gs_vertex_at(2, 1.0f, 0, 1);
  const uint32_t rec = kRedrawGsIndexWork;
  // Sets up the call by hand because cut() would put the vertex fill back to three vertices and
  // undo the full list.
  for (uint32_t k = 0; k < 3; ++k) mem_write32(rec + 4 * k, (k == 0 ? a : k == 1 ? b : c));
  main_ctx.set_r32(kT4, a);
  main_ctx.set_r32(kT5, b);
  main_ctx.set_r32(kT6, c);
  main_ctx.set_a3(0);
  main_ctx.set_r32(kT0, 0);
  main_ctx.set_r32(kT1, 1);
  main_ctx.set_r32(kT2, 1);
  main_ctx.set_r32(kS5, rec);
  main_ctx.set_a1(rec + 16);
  // Leaves room for one vertex where a cut needs two. The call must give up as a whole: neither
  // the record end nor the fill word may move.
  mem_write32(kRedrawGsVertexFill, kRedrawGsVertexWork + kRedrawGsVertexBytes - 64);
  call_game(&main_ctx, gaDrawObject_Redraw_Polygon_DivSub, 0x0189F838);
  EXPECT_EQ(main_ctx.a1(), rec + 16);
  EXPECT_EQ(mem_read32(kRedrawGsVertexFill), kRedrawGsVertexWork + kRedrawGsVertexBytes - 64);
  // The records' side: no room for two more.
  mem_write32(kRedrawGsVertexFill, kRedrawGsVertexWork + 192);
  // Now the vertices fit but only one index record does, while two inside corners need two.
  main_ctx.set_a1(kRedrawGsIndexWork + kRedrawGsIndexBytes - 16);
  call_game(&main_ctx, gaDrawObject_Redraw_Polygon_DivSub, 0x0189F838);
  EXPECT_EQ(main_ctx.a1(), kRedrawGsIndexWork + kRedrawGsIndexBytes - 16);
  EXPECT_EQ(mem_read32(kRedrawGsVertexFill), kRedrawGsVertexWork + 192);
  // Two splits were refused, yet the message appears once.
  EXPECT_EQ(log.count("object draw: re-draw queue full, triangles dropped"), 1);
}

// ---- the packet area's bound -------------------------------------------------------------------

TEST_F(RedrawTest, TrianglesThatWouldPassThePacketAreaAreDropped) {
  test::LogCapture log;
  add_simple_triangle(0);
  // 700 written triangles from a packet 16 bytes below the restart limit: 625 fit.
  test::GameDoubles calls;
  // Replaces the conversion with 700 ready GS triangles. They share one vertex with clip code 0,
  // so each goes straight to the packet without being dropped or split.
  calls.stub("trans_for_gs", [](Ctx*, test::RecordedCall&) {
    const uint32_t v = kRedrawGsVertexWork;
    mem_write32(v + gs_vertex::kClipCode, 0);
    for (uint32_t k = 0; k < 700; ++k)
      for (uint32_t w = 0; w < 3; ++w) mem_write32(kRedrawGsIndexWork + 16 * k + 4 * w, v);
    mem_write32(kRedrawGsIndexFill, kRedrawGsIndexWork + 16 * 700);
  });
  calls.stub("gaDrawObject_Redraw_Polygon_Output", [](Ctx* ctx, test::RecordedCall& call) {
    call.extra = {ctx->r32(kS3), ctx->r32(kS6)};
    ctx->set_ra(ctx->r32(kT8));
  });
  const uint32_t start = kRedrawPacketLimit - 16;
  mem_write32(kRedrawPacketFill, start);
  draw();
  ASSERT_EQ(calls.calls_of("gaDrawObject_Redraw_Polygon_Output").size(), 1u);
  // s3 and s6 must agree: 32 header bytes plus 625 * 144 bytes for the triangles that were
  // written.
  EXPECT_EQ(calls.calls_of("gaDrawObject_Redraw_Polygon_Output")[0].extra,
            (std::vector<uint64_t>{start + 32 + 625 * 144, 625}));
  // The GS triangles right behind the area are intact.
  EXPECT_EQ(mem_read32(gs_packet::kAreaEnd), kRedrawGsVertexWork);
  EXPECT_EQ(mem_read32(gs_packet::kAreaEnd + 16 * 699), kRedrawGsVertexWork);
  EXPECT_EQ(log.count("object draw: re-draw queue full, triangles dropped"), 1);
}

// ---- the walk's share ---------------------------------------------------------------------------

// The walk takes a step of the share for each GS triangle it walks: where the share gives no more
// it ends, and the triangles written so far still go to the output; a whole share walks them all.
TEST_F(RedrawTest, TheWalkEndsWhereTheShareDoesAndSendsWhatItMade) {
  constexpr uint32_t kTriangles = 300;
  add_simple_triangle(0);
  struct Case {
    GuestFn driver;
    const char* output;
    uint32_t bytes;
  };
  for (const Case& c : {Case{gaDrawObject_Redraw_Polygon, "gaDrawObject_Redraw_Polygon_Output", 144},
                        Case{gaDrawObject1_Redraw_Polygon, "gaDrawObject1_Redraw_Polygon_Output", 192}}) {
    SCOPED_TRACE(c.output);
    test::GameDoubles calls;
    // Stubbing the conversion also keeps its own charge out of the share, so that what is used up
    // comes from the walk alone.
    calls.stub("trans_for_gs", [](Ctx*, test::RecordedCall&) {
      const uint32_t v = kRedrawGsVertexWork;
      mem_write32(v + gs_vertex::kClipCode, 0);
      for (uint32_t k = 0; k < kTriangles; ++k) {
        for (uint32_t w = 0; w < 3; ++w) mem_write32(kRedrawGsIndexWork + 16 * k + 4 * w, v);
        // The second driver reads A+D quadwords through this word, so it has to be a readable
        // address; their contents are not checked.
        mem_write32(kRedrawGsIndexWork + 16 * k + 12, kAmbient);
      }
      mem_write32(kRedrawGsIndexFill, kRedrawGsIndexWork + 16 * kTriangles);
    });
    calls.stub(c.output, [](Ctx* ctx, test::RecordedCall& call) {
      call.extra = {ctx->r32(kS3), ctx->r32(kS6)};
      ctx->set_ra(ctx->r32(kT8));
    });
    // A whole share: every triangle, and what a step takes.
    work_share_open();
    draw(c.driver);
    // What 300 triangles took, divided by 300, is the price of one step for this driver.
    const uint64_t step = (kWorkShareUnits - work_share_left()) / kTriangles;
    ASSERT_GT(step, 0u);
    // A share of 100 and a half steps: 100 triangles, sent.
    work_share_open(100 * step + step / 2);
    draw(c.driver);
    const auto outputs = calls.calls_of(c.output);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].extra, (std::vector<uint64_t>{kRedrawPacketStart + 32 + kTriangles * c.bytes, kTriangles}));
    // The stubbed output does not move the packet position, so the second packet starts at
    // kRedrawPacketStart like the first.
    EXPECT_EQ(outputs[1].extra, (std::vector<uint64_t>{kRedrawPacketStart + 32 + 100 * c.bytes, 100}));
    EXPECT_EQ(main_ctx.ra(), kCaller);
  }
  // The last draw used its share up; a whole one is opened again for whatever runs next.
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
