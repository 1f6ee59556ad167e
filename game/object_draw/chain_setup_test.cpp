/*
 * Builds the inputs that the transform and index rebuild would leave, runs the VIF1 chain set-ups
 * and compares the chain word by word. Memory is first filled with a pattern, so the checks see
 * both what was written and what must stay untouched, such as the upper halves of ref tags. The
 * clipped tests need a layout of vertex, index and closing blocks prepared in the work area; the
 * unclipped ones need just a packet address and counts. Further tests compare whole buffers
 * between entry points that should give the same or nearly the same chain.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace object_draw;

constexpr uint32_t kFill = 0xA5A5A5A5u;  // what the buffer held before the set-up
// The arrays have separate addresses, so the ADDR word of a ref tag shows which object pointer it
// was made from.
constexpr GuestAddr kObject = 0x00200000, kAmbient = 0x00201000, kParams = 0x00202000, kMatrix = 0x00203000,
                    kLights = 0x00204000, kNormals = 0x00210000, kTexCoords = 0x00220000, kColours = 0x00230000,
                    kPositions = 0x00240000, kPolygons = 0x00250000;
constexpr uint32_t kP = kPacketBufferA;
// With n = 1 the difference n - m wraps to 0xFFFFFFFF; the set-up computes it unsigned too, so the
// comparison holds.
constexpr uint32_t kRefCount = 2;  // m on the clipped path

// Four colours share a quadword, rounded up, plus one quadword ahead of the array: 4 vertices give
// 2 and 5 give 3. This mirrors the formula under test, so ChainLengthsAndBlockCountsOfTheEdgeCases
// pins the results with literals.
uint32_t colour_qwc(uint32_t n) { return ((n + 3) >> 2) + 1; }
// Two texture coordinates share a quadword, plus the leading one: 5 vertices give 3 + 1 = 4.
uint32_t texcoord_qwc(uint32_t n) { return ((n + 1) >> 1) + 1; }

class ChainSetupTest : public test::GuestMemoryTest {
 protected:
  // Also called by the tests inside their loops, to wipe the chain of the previous combination.
  // Work-area words must be set after it, since the fill can overwrite them.
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    ctx.set_a0(kObject);
    ctx.set_r32(kT9, kScratchpad);
    for (uint32_t a = kPacketBufferA; a < kScratchpad + 0x4000; a += 4) mem_write32(a, kFill);
    // The 3D library's quadwords, each word telling its place.
    for (uint32_t a = kScreenScale; a < kViewBlock; a += 4) mem_write32(a, 0x5C000000u | a);
    // The set-up replaces just the low halfword with the index count and bit 15; the other bits
    // are there to show that they survive.
    mem_write64(kGifTemplate, 0x9001C00000008000ull);
    mem_write64(kGifTemplate + 8, 0x0000000412412412ull);
    // Object fields as offset and value. The last four words are two pairs that the set-up copies
    // as doublewords: the screen offsets, then the texture offsets.
    const uint32_t fields[][2] = {{ga_object::kSpecular, 0x3F000000}, {ga_object::kAmbient, kAmbient},
                                  {ga_object::kLightPacket, kLights}, {ga_object::kParams, kParams},
                                  {ga_object::kMatrix, kMatrix},       {ga_object::kNormals, kNormals},
                                  {ga_object::kTexCoords, kTexCoords}, {ga_object::kColours, kColours},
                                  {ga_object::kVertices, kPositions},   {ga_object::kPolygons, kPolygons},
                                  {112, 0x11111111}, {116, 0x22222222}, {120, 0x33333333}, {124, 0x44444444}};
    for (const auto& f : fields) mem_write32(kObject + f[0], f[1]);
    // Seventeen quadwords is the length of the light packet; the other tables need less. The top
    // digit names the source and the low bits the byte offset within it.
    for (uint32_t k = 0; k < 16 * 17; k += 4) {
      mem_write32(kAmbient + k, 0xA0000000u | k);
      mem_write32(kParams + k, 0xB0000000u | k);
      mem_write32(kMatrix + k, 0xC0000000u | k);
      mem_write32(kLights + k, 0xD0000000u | k);
    }
  }
  // The clipped layout that the transform and the rebuild leave; returns T.
  uint32_t clipped(int lights, uint32_t n, uint32_t d, uint32_t a) {
    // Without lights the colour ref tag sits at +192, which pushes the vertex block to +208; the
    // lit chain keeps its colour tag behind the vertices.
    const uint32_t v = kP + (lights == 0 ? 208 : 192);
    // A 32-byte head, then one quadword per vertex.
    const uint32_t e = v + 32 + 16 * n;
    // Behind the vertices the unlit form has one tag; the lit form has five tags and the light
    // packet: 5 * 16 + 288 = 368 bytes.
    const uint32_t x = e + (lights == 0 ? 16 : 368);
    // Index entries take 8 bytes, two to a quadword and rounded up, so d = 3 needs 32 bytes after
    // the 32-byte head.
    const uint32_t t = x + 32 + 16 * ((d + 1) >> 1);
    mem_write32(kObject + ga_object::kVertexCount, n);
    mem_write32(kPacketBuffer, kP);
    mem_write32(kVertexBlock, v);
    mem_write32(kVertexEnd, e);
    mem_write32(kIndexBlock, x);
    mem_write32(kCloseBlock, t);
    mem_write32(kIndexCount, d);
    mem_write32(kVertexRefCount, kRefCount);
    mem_write32(kAttrPacket, a);
    return t;
  }
  void attribute_packet(uint32_t a, uint16_t qwc) {
    // The set-up reads just this leading count from the packet; the rest is referenced by address.
    // Address 0 stands for no packet.
    if (a != 0) mem_write16(a, qwc);
  }
  uint32_t w(uint32_t a) const { return mem_read32(a); }
  std::vector<uint8_t> buffer() const {
    std::vector<uint8_t> out(0x3000);
    guest_read_bytes(kP, out.data(), out.size());
    return out;
  }
  Ctx ctx;
};

// Indexed by the number of lights.
constexpr GuestFn kClipped[3] = {gaBGT_DrawObject_SetupDma_light0, gaBGT_DrawObject_SetupDma_light1,
                                 gaBGT_DrawObject_SetupDma_light2};

TEST_F(ChainSetupTest, ClippedChainsCarryTheirTagsCountsAndClosingBlock) {
  for (int lights = 0; lights < 3; ++lights) {
    // No attribute packet, one in the scratchpad, one in main memory: the three paths of the
    // closing block.
    for (uint32_t a : {0u, 0x70000300u, 0x00400000u}) {
      // Counts on both sides of a multiple of four, odd and even, so both roundings are exercised.
      for (uint32_t n : {1u, 4u, 5u}) {
        for (uint32_t d : {1u, 2u, 3u}) {
          SetUp();
          const uint32_t t = clipped(lights, n, d, a);
          attribute_packet(a, 7);
          kClipped[lights](&ctx);
          SCOPED_TRACE("light" + std::to_string(lights) + " A " + std::to_string(a) + " n " + std::to_string(n) +
                       " D " + std::to_string(d));
          const uint32_t e = mem_read32(kVertexEnd), x = mem_read32(kIndexBlock);
          const bool lit = lights != 0;
          // Per-object words.
          EXPECT_EQ(w(kChainCounts), n - kRefCount);
          EXPECT_EQ(w(kChainCounts + 4), n);
          EXPECT_EQ(w(kChainCounts + 8), d);
          EXPECT_EQ(w(kChainCounts + 12), 0x5C000000u | (kChainCounts + 12));
          EXPECT_EQ(mem_read64(kGifTemplate), 0x9001C00000008000ull | d);
          EXPECT_EQ(w(kScreenOffsetHigh), 0x11111111u);
          EXPECT_EQ(w(kTextureOffsets + 4), 0x44444444u);
          // The unlit form leaves this word alone, so it keeps the value from SetUp.
          EXPECT_EQ(w(kTextureOffsets + 12), lit ? 0x3F000000u : (0x5C000000u | (kTextureOffsets + 12)));
          // Header: the tag as a whole doubleword, then the parameter unpack.
          EXPECT_EQ(mem_read64(kP), 0x1000000Bull);
          // The tag's quadword count of 11 covers the unpack quadword and the ten parameter
          // quadwords.
          EXPECT_EQ(mem_read64(kP + 8), 0u);
          EXPECT_EQ(mem_read64(kP + 16), 0u);
          EXPECT_EQ(w(kP + 24), 0u);
          EXPECT_EQ(w(kP + 28), 0x6C0A01A0u);
          // The parameter block with the per-object values in it.
          EXPECT_EQ(w(kP + 32), 0x5C000000u | kScreenScale);
          // This value reaches the chain through the scratchpad, so the per-object words must be
          // stored before the parameter block is copied.
          EXPECT_EQ(w(kP + 56), 0x11111111u);
          EXPECT_EQ(w(kP + 64), n - kRefCount);
          EXPECT_EQ(w(kP + 80), 0x8000u | d);
          EXPECT_EQ(w(kP + 108), 0xA000000Cu);
          // The three light parameter quadwords keep their place without lights but are not
          // written, so the later offsets are the same in both forms.
          EXPECT_EQ(w(kP + 112), lit ? 0xB0000000u : kFill);
          EXPECT_EQ(w(kP + 156), lit ? 0xB000002Cu : kFill);
          EXPECT_EQ(w(kP + 160), 0x5C000000u | kFogConstants);
          EXPECT_EQ(w(kP + 176), 0x33333333u);
          EXPECT_EQ(w(kP + 188), lit ? 0x3F000000u : (0x5C000000u | (kTextureOffsets + 12)));
          if (!lit) {
            EXPECT_EQ(w(kP + 192), 0x30000000u + colour_qwc(n));
            EXPECT_EQ(w(kP + 196), kColours);
            EXPECT_EQ(w(kP + 200), kFill);  // the tag's upper half stays
            EXPECT_EQ(w(kP + 224), 0x14000002u);
            EXPECT_EQ(w(e), 0x30000000u + texcoord_qwc(n));
            EXPECT_EQ(w(e + 4), kTexCoords);
            EXPECT_EQ(w(e + 8), kFill);
            EXPECT_EQ(w(x + 16), 0x10000000u);
            EXPECT_EQ(w(x + 20), 0x17000000u);
            EXPECT_EQ(x, e + 16);
          } else {
            // Each row is an offset from E, a quadword count and an address. The gap from 48 to
            // 336 is the light packet: its tag and 17 quadwords, 288 bytes.
            const uint32_t tags[][3] = {{0, n + 1, kNormals},
                                        {16, 1, lights == 1 ? 0x80000110u : 0x80000180u},
                                        {32, colour_qwc(n), kColours},
                                        {336, 1, 0x80000130},
                                        {352, texcoord_qwc(n), kTexCoords}};
            for (const auto& tag : tags) {
              EXPECT_EQ(w(e + tag[0]), 0x30000000u + tag[1]) << "E+" << tag[0];
              EXPECT_EQ(w(e + tag[0] + 4), tag[2]) << "E+" << tag[0];
              EXPECT_EQ(w(e + tag[0] + 8), kFill) << "E+" << tag[0];
            }
            EXPECT_EQ(w(e + 48), 0x10000011u);
            EXPECT_EQ(w(e + 52), kFill);
            for (uint32_t k = 0; k < 16 * 17; k += 4) EXPECT_EQ(w(e + 64 + k), 0xD0000000u | k);
            // The lit form stores a lone MSCNT here; the unlit one puts FLUSHE in front of it.
            EXPECT_EQ(w(x + 16), 0x17000000u);
            EXPECT_EQ(w(x + 20), kFill);
          }
          // The closing block.
          if (a == 0) {
            // Without a packet the closing block is a single ref tag, so the chain ends 16 bytes
            // on instead of 64.
            EXPECT_EQ(w(t), 0x30000001u);
            EXPECT_EQ(w(t + 4), 0x80000120u);
            EXPECT_EQ(w(t + 8), kFill);
            EXPECT_EQ(w(kChainEnd), t + 16);
          } else {
            EXPECT_EQ(w(t), 0x10000001u);
            EXPECT_EQ(w(t + 4), kFill);
            EXPECT_EQ(w(t + 16), 0x11000000u);
            EXPECT_EQ(mem_read64(t + 20), 0u);
            EXPECT_EQ(w(t + 28), 0u);
            EXPECT_EQ(w(t + 32), 0x30000007u);
            // The data starts 16 bytes into the packet. A scratchpad address is also raised by
            // 0x10000000, which turns 0x70000310 into 0x80000310; a main-memory address is used as
            // it is.
            EXPECT_EQ(w(t + 36), a == 0x70000300u ? 0x80000310u : 0x00400010u);
            EXPECT_EQ(w(t + 48), 0x30000001u);
            EXPECT_EQ(w(t + 52), 0x80000120u);
            EXPECT_EQ(w(kChainEnd), t + 64);
          }
          // The end is handed back twice, in a3 and in the work area, and the two must agree.
          EXPECT_EQ(ctx.a3(), w(kChainEnd));
          EXPECT_EQ(ctx.a0(), kObject);
          EXPECT_EQ(ctx.r32(kT9), kScratchpad);
        }
      }
    }
  }
}

TEST_F(ChainSetupTest, ChainLengthsAndBlockCountsOfTheEdgeCases) {
  const struct {
    // Expected counts written out by hand; all rows are lit because the offsets read below belong
    // to the lit layout.
    int lights;
    uint32_t n, colour, texcoord, normal;
  } qwcs[] = {{1, 1, 2, 2, 2}, {1, 4, 2, 3, 5}, {1, 5, 3, 4, 6}};
  for (const auto& c : qwcs) {
    clipped(c.lights, c.n, 2, 0);
    kClipped[c.lights](&ctx);
    const uint32_t e = mem_read32(kVertexEnd);
    EXPECT_EQ(w(e + 32) & 0xFFFF, c.colour);
    EXPECT_EQ(w(e + 352) & 0xFFFF, c.texcoord);
    EXPECT_EQ(w(e) & 0xFFFF, c.normal);
  }
  // For n = 4 and d = 2 the unlit closing block starts at 208 + 96 + 16 + 48 = 368; with its one
  // tag that makes 384 bytes, or 24 quadwords.
  for (const auto& [lights, qwords] : {std::pair{0, 24u}, std::pair{1, 45u}, std::pair{2, 45u}}) {
    clipped(lights, 4, 2, 0);
    kClipped[lights](&ctx);
    EXPECT_EQ((w(kChainEnd) - kP) / 16, qwords) << "light" << lights;
  }
  // A halfword of 0 at A: a ref tag with QWC 0.
  const uint32_t t = clipped(1, 4, 2, 0x00400000);
  mem_write16(0x00400000, 0);
  gaBGT_DrawObject_SetupDma_light1(&ctx);
  // A packet with count 0 still gets its ref tag; the set-up does not treat it as absent.
  EXPECT_EQ(w(t + 32), 0x30000000u);
}

TEST_F(ChainSetupTest, LightTwoDiffersFromLightOneOnlyInItsProgramStart) {
  for (uint32_t a : {0u, 0x70000300u, 0x00400000u}) {
    SetUp();
    clipped(1, 5, 3, a);
    attribute_packet(a, 3);
    gaBGT_DrawObject_SetupDma_light1(&ctx);
    const std::vector<uint8_t> one = buffer();
    // Taken from the first run, but valid for the second as well, because n, d and the lit layout
    // are the same.
    const uint32_t e = mem_read32(kVertexEnd);
    SetUp();
    clipped(2, 5, 3, a);
    attribute_packet(a, 3);
    gaBGT_DrawObject_SetupDma_light2(&ctx);
    const std::vector<uint8_t> two = buffer();
    std::vector<uint32_t> differ;
    for (uint32_t k = 0; k < one.size(); k += 4) {
      if (std::memcmp(&one[k], &two[k], 4) != 0) differ.push_back(kP + k);
    }
    // The one differing word is the address in the ref tag at E + 16, which picks the program
    // start. For a main-memory packet the two forms also reach the closing code by different
    // routes, and the bytes still match.
    EXPECT_EQ(differ, std::vector<uint32_t>{e + 20}) << "A " << a;
  }
}

TEST_F(ChainSetupTest, BothClosingTailEntriesGiveTheSameChain) {
  std::vector<uint8_t> chains[2];
  uint32_t ends[2] = {};
  const GuestFn tails[2] = {gaBGT_DrawObject_SetupDma_light0_018A4154, gaBGT_DrawObject_SetupDma_light1_018A4638};
  for (int k = 0; k < 2; ++k) {
    SetUp();
    // The tail expects the closing block in a3, the packet's data address in a1 and its quadword
    // count in t5. It writes from T + 32 on, so T = 0x100 ends at 0x140.
    ctx.set_a3(kP + 0x100);
    ctx.set_a1(0x00400010);
    ctx.set_r32(kT5, 9);
    tails[k](&ctx);
    chains[k] = buffer();
    ends[k] = ctx.a3();
    EXPECT_EQ(w(kChainEnd), kP + 0x140);
    EXPECT_EQ(w(kP + 0x120), 0x30000009u);
    EXPECT_EQ(w(kP + 0x124), 0x00400010u);
    EXPECT_EQ(w(kP + 0x134), 0x80000120u);
  }
  EXPECT_EQ(chains[0], chains[1]);
  EXPECT_EQ(ends[0], ends[1]);
}

class UnclippedChainTest : public ChainSetupTest {
 protected:
  // Stores the inputs of the unclipped forms, which lay out the whole chain from the packet
  // address. Here m is the full vertex count, not the part kept after clipping.
  void unclipped(uint32_t flags, uint32_t m, uint32_t d, uint32_t a) {
    mem_write8(kObject, static_cast<uint8_t>(flags));
    mem_write32(kPacketBuffer, kP);
    mem_write32(kVertexRefCount, m);
    mem_write32(kIndexCount, d);
    mem_write32(kAttrPacket, a);
    // The program variant comes from the object's flag byte, not from a3, which the set-up
    // overwrites with the chain end.
    ctx.set_a3(flags);
  }
};

TEST_F(UnclippedChainTest, TheWholeChainFromTheObjectsOwnData) {
  for (bool lit : {false, true}) {
    for (uint32_t a : {0u, 0x70000300u, 0x00400000u}) {
      SetUp();
      // The low two bits give variants 3 and 2, hence programs 0x22 + 6 = 0x28 and 0x1A + 4 = 0x1E
      // below.
      unclipped(lit ? 0x0B : 0x02, 10, 3, a);
      attribute_packet(a, 5);
      if (lit) {
        gaBGT_DrawObject_nc2_SetupDma_light1(&ctx);
      } else {
        gaBGT_DrawObject_nc2_SetupDma_light0(&ctx);
      }
      SCOPED_TRACE(std::string(lit ? "lit" : "no light") + " A " + std::to_string(a));
      // Four matrix quadwords more than the clipped header: 11 + 4 = 15.
      EXPECT_EQ(mem_read64(kP), 0x1000000Full);
      EXPECT_EQ(mem_read64(kP + 8), 0u);
      EXPECT_EQ(w(kP + 28), 0x6C0E01A0u);
      EXPECT_EQ(w(kChainCounts), 0u);
      EXPECT_EQ(w(kP + 64), 0u);
      EXPECT_EQ(w(kP + 68), 10u);
      EXPECT_EQ(w(kP + 72), 3u);
      EXPECT_EQ(w(kP + 80), 0x8003u);
      EXPECT_EQ(w(kP + 112), lit ? 0xB0000000u : kFill);
      for (uint32_t k = 0; k < 64; k += 4) EXPECT_EQ(w(kP + 160 + k), 0xC0000000u | k);  // VU1 0x1A8-0x1AB
      EXPECT_EQ(w(kP + 224), 0x5C000000u | kFogConstants);
      EXPECT_EQ(w(kP + 240), 0x33333333u);
      EXPECT_EQ(w(kP + 252), lit ? 0x3F000000u : (0x5C000000u | (kTextureOffsets + 12)));
      // One tag and 15 quadwords fill the first 256 bytes.
      const uint32_t q = kP + 256;
      // (offset, low word, ADDR) of the tags; the cnt tags are stored as whole doublewords.
      std::vector<std::array<uint32_t, 3>> tags;
      uint32_t program_at, unpack_at, polygon_at, t;
      if (!lit) {
        // With m = 10 the counts are (13 >> 2) + 1 = 4 for colours and (11 >> 1) + 1 = 6 for
        // texture coordinates; d = 3 gives two polygon quadwords.
        tags = {{0, 0x30000004, kColours}, {16, 0x10000001, 0}, {48, 0x3000000A, kPositions},
                {64, 0x10000001, 0},       {96, 0x30000006, kTexCoords}, {112, 0x10000001, 0},
                {144, 0x30000002, kPolygons}};
        program_at = 80, unpack_at = 32, polygon_at = 128, t = q + 160;
        EXPECT_EQ(w(q + program_at), 0x1400001Eu);
      } else {
        tags = {{0, 0x10000001, 0},          {32, 0x3000000A, kPositions},  {48, 0x10000001, 0},
                {80, 0x3000000B, kNormals},  {96, 0x30000001, 0x80000170}, {112, 0x30000004, kColours},
                {416, 0x30000001, 0x80000130}, {432, 0x30000006, kTexCoords}, {448, 0x10000001, 0},
                {480, 0x30000002, kPolygons}};
        program_at = 64, unpack_at = 16, polygon_at = 464, t = q + 496;
        EXPECT_EQ(w(q + program_at), 0x14000028u);
        EXPECT_EQ(w(q + 128), 0x10000011u);
        EXPECT_EQ(w(q + 132), kFill);
        for (uint32_t k = 0; k < 16 * 17; k += 4) EXPECT_EQ(w(q + 144 + k), 0xD0000000u | k);
      }
      for (const auto& tag : tags) {
        EXPECT_EQ(w(q + tag[0]), tag[1]) << "Q+" << tag[0];
        EXPECT_EQ(w(q + tag[0] + 4), tag[2]) << "Q+" << tag[0];
        EXPECT_EQ(w(q + tag[0] + 8), kFill) << "Q+" << tag[0];  // upper halves stay
      }
      // The rest of the program quadword must be zero, as the VIF would run the old fill words as
      // codes.
      EXPECT_EQ(mem_read64(q + program_at + 4), 0u);
      EXPECT_EQ(w(q + program_at + 12), 0u);
      EXPECT_EQ(mem_read64(q + unpack_at), 0u);
      EXPECT_EQ(w(q + unpack_at + 8), 0u);
      EXPECT_EQ(w(q + unpack_at + 12), 0x6C0A0000u);
      // The last word carries the entry count rounded up to even, 3 to 4, because the polygon data
      // is sent in whole quadwords of two entries.
      const uint32_t polygon_words[4] = {0x10000000, 0x17000000, 0, 0x6D04017F};
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(w(q + polygon_at + 4 * k), polygon_words[k]);
      EXPECT_EQ(w(kChainEnd), a == 0 ? t + 16 : t + 64);
      EXPECT_EQ(ctx.a3(), w(kChainEnd));
      if (a == 0) {
        // 256 + 496 + 16 bytes lit, 256 + 160 + 16 unlit.
        EXPECT_EQ(w(kChainEnd), kP + (lit ? 768u : 432u));
      } else {
        EXPECT_EQ(w(t + 32), 0x30000005u);
        EXPECT_EQ(w(t + 36), a == 0x70000300u ? 0x80000310u : 0x00400010u);
      }
    }
  }
}

TEST_F(UnclippedChainTest, ProgramVariantsAndPolygonCounts) {
  // Programs go up in steps of two from 0x1A without lights and from 0x22 with them; 0x11 has
  // variant 1, so 0x22 + 2 = 0x24.
  const struct {
    uint32_t flags, mscal;
  } variants[] = {{0x00, 0x1A}, {0x01, 0x1C}, {0x02, 0x1E}, {0x03, 0x20},
                  {0x08, 0x22}, {0x11, 0x24}, {0x0A, 0x26}, {0x0B, 0x28}};
  for (const auto& v : variants) {
    unclipped(v.flags, 4, 2, 0);
    // The test picks the entry point from these bits; the set-up itself looks just at the variant
    // bits.
    if (v.flags & 0x1C) {
      gaBGT_DrawObject_nc2_SetupDma_light1(&ctx);
      EXPECT_EQ(w(kP + 256 + 64), 0x14000000u + v.mscal);
    } else {
      gaBGT_DrawObject_nc2_SetupDma_light0(&ctx);
      EXPECT_EQ(w(kP + 256 + 80), 0x14000000u + v.mscal);
    }
  }
  // For d = 255 and 256 the rounded count is 256, whose shifted bit falls on one already set in
  // 0x6D. The count byte therefore reads 0, which a VIF UNPACK takes as 256, in step with the 128
  // quadwords of the tag.
  const struct {
    uint32_t d, unpack, qwc;
  } counts[] = {{1, 0x6D02017F, 1}, {3, 0x6D04017F, 2}, {4, 0x6D04017F, 2}, {255, 0x6D00017F, 128},
                {256, 0x6D00017F, 128}};
  for (const auto& c : counts) {
    unclipped(0x00, 4, c.d, 0);
    gaBGT_DrawObject_nc2_SetupDma_light0(&ctx);
    EXPECT_EQ(w(kP + 256 + 128 + 12), c.unpack) << "D " << c.d;
    EXPECT_EQ(w(kP + 256 + 144), 0x30000000u + c.qwc) << "D " << c.d;
  }
}

TEST_F(UnclippedChainTest, BothLitEntriesGiveTheSameChain) {
  std::vector<uint8_t> chains[2];
  const GuestFn entries[2] = {gaBGT_DrawObject_nc2_SetupDma_light1, gaBGT_DrawObject_nc2_SetupDma_light2};
  for (int k = 0; k < 2; ++k) {
    SetUp();
    unclipped(0x10, 7, 5, 0x70000300);
    // The packet count is written after SetUp and before the call, which copies it into the
    // closing ref tag.
    attribute_packet(0x70000300, 2);
    entries[k](&ctx);
    chains[k] = buffer();
  }
  EXPECT_EQ(chains[0], chains[1]);
}

}  // namespace
}  // namespace gm3::game
