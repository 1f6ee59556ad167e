/*
 * Runs the packet builders against guest memory and compares what they write, quadword by
 * quadword, with literal values. The fixture marks the packet area and points sp at a separate
 * stack area. A test then loads argument registers and stack slots as a guest caller would, enters
 * the builder through call_game and reads the packet back. Table-driven tests reuse one packet
 * address for their cases, so each build has to overwrite the previous one completely.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kPacket = 0x00300000;
constexpr GuestAddr kStack = 0x00400000;
constexpr uint8_t kMark = 0xA5;

using Qwords = std::vector<std::pair<uint64_t, uint64_t>>;  // (low 64 bits, high 64 bits)

class GaPacketsTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    ctx.set_sp(kStack);
    // 256 marked bytes exceed the longest packet here, nine quadwords or 144 bytes, so a word the
    // builder skips or a write past the end can be told from a written zero.
    std::vector<uint8_t> marks(256, kMark);
    guest_write_bytes(kPacket, marks.data(), marks.size());
  }
  // Each pair holds the lower address first, so an A+D write reads as value, then register number,
  // the order put_pair stores them in.
  Qwords read(uint32_t count) {
    Qwords q;
    for (uint32_t k = 0; k < count; ++k) q.emplace_back(mem_read64(kPacket + 16 * k), mem_read64(kPacket + 16 * k + 8));
    return q;
  }
  // The 29 draw-control arguments (1-based; index 0 unused), argument 29 as 64 bits.
  void draw_ctrl(const std::vector<std::pair<int, uint64_t>>& set) {
    // Arguments a case does not name stay zero, so its table row lists only the ones that matter.
    uint64_t args[30] = {};
    for (auto [k, v] : set) args[k] = v;
    ctx.set_a0(kPacket);
    const int regs[7] = {kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    for (int k = 1; k <= 7; ++k) ctx.set_r32(regs[k - 1], static_cast<uint32_t>(args[k]));
    // Slots 0-20 as a caller stores its 32-bit values (sign-extended); slot 21 the whole TEXA.
    for (int k = 8; k <= 28; ++k)
      mem_write64(kStack + 8 * (k - 8), static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(args[k]))));
    // Argument 29 lands in slot 21 (29 - 8) at full width, because the builder reads this slot
    // with a 64-bit load and the others with 32-bit ones.
    mem_write64(kStack + 8 * 21, args[29]);
    call_game(&ctx, gaSetupDrawCtrlData);
  }
  Ctx ctx;
};

TEST_F(GaPacketsTest, GsStartUpPacketIsExactlyTheSevenQuadwords) {
  ctx.set_a0(kPacket);
  call_game(&ctx, gaSetupGSInitData);
  const Qwords want = {{0x10000006, 0xEEEE0000}, {0, 0x5000000500000000}, {0x1000000000008004, 0xE},
                       {1, 0x46},                {0, 0x1A},               {0, 0x22},
                       {0, 0x49}};
  EXPECT_EQ(read(7), want);
  // Three header quadwords and four register pairs make 112 bytes, so byte 112 is the first one
  // past the packet and must keep its mark.
  EXPECT_EQ(mem_read8(kPacket + 112), kMark);
}

TEST_F(GaPacketsTest, DoubleBufferPacketSumsItsFields) {
  struct Case {
    uint32_t regs[7];   // a1 a2 a3 t0 t1 t2 t3
    uint32_t slots[7];  // x0 y0 x1 y1 xoff yoff dither
    uint64_t frame, zbuf, scissor, xyoffset, dthe;
  };
  // In the first row 0x38000 >> 11 gives 0x70 and 512 >> 6 gives 8 at bit 16, hence 0x80070; the
  // offsets become 0x8000 - 0xE00 = 0x7200 above 0x8000 - 0x1000 = 0x7000.
  const Case cases[] = {
      // The start-up buffer: 512 x 448, z format 0x31.
      {{0x38000, 512, 0, 0, 0x70000, 0x31, 0}, {0, 0, 511, 447, 0x1000, 0xE00, 1},
       0x80070, 0x310000E0, 0x01BF000001FF0000, 0x0000720000007000, 1},
      // Nothing masked: an oversized format spills past PSM, a mask goes above bit 32, an
      // offset above 0x8000 borrows from the upper word.
      {{0x800, 640, 0x1FF, 0xFF000000, 0, 0x100, 1}, {1, 2, 3, 4, 0x8010, 0, 0},
       0xFF000000'00000000ull + (0x1FFull << 24) + (10ull << 16) + 1, (0x100ull << 24) + (1ull << 32),
       1 + (3ull << 16) + (2ull << 32) + (4ull << 48), (0x8000ull << 32) - 0x10, 0},
  };
  for (const Case& c : cases) {
    ctx.set_a0(kPacket);
    const int regs[7] = {kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    for (int k = 0; k < 7; ++k) ctx.set_r32(regs[k], c.regs[k]);
    // The upper halves are all ones, so a builder that loaded a whole slot would spoil the
    // scissor, offset and dither values.
    for (uint32_t k = 0; k < 7; ++k) mem_write64(kStack + 8 * k, 0xFFFFFFFF00000000ull | c.slots[k]);  // low 32 read
    call_game(&ctx, gaSetupDBufferData);
    const Qwords want = {{0x10000007, 0xEEEE0001}, {0, 0x5000000600000000}, {0x1000000000008005, 0xE},
                         {c.frame, 0x4C},          {c.zbuf, 0x4E},          {c.scissor, 0x40},
                         {c.xyoffset, 0x18},       {c.dthe, 0x45}};
    EXPECT_EQ(read(8), want);
  }
}

TEST_F(GaPacketsTest, DrawControlPutsEachArgumentAtItsBitUnmasked) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint64_t>> args;
    uint64_t prmode, test, alpha, fba, tex1, texa;
  };
  const Case cases[] = {
      {"z-buffer-only clear", {{9, 1}, {12, 2}, {15, 1}, {16, 1}, {18, 1}, {20, 1}, {25, 1}, {26, 1}},
       0, 0x32001, 0x44, 0, 0x60, 0},
      {"IIP all ones", {{1, 0xFFFFFFFF}}, 0x7FFFFFFF8, 0, 0, 0, 0, 0},
      {"argument 27 at bit 15", {{27, 1}}, 0, 0, 0, 0, 0x8000, 0},
      {"argument 27 carries into L", {{27, 0x10}}, 0, 0, 0, 0, 0x80000, 0},
      {"FIX and K above bit 32, FIX of PRMODE", {{21, 0x80}, {28, 0xFFFFFFFF}, {8, 1}},
       1u << 10, 0, 0x80ull << 32, 0, 0xFFFFFFFFull << 32, 0},
      {"TEXA whole", {{29, 0x0000008000800080ull}, {22, 1}, {7, 1}}, 1u << 9, 0, 0, 1, 0, 0x0000008000800080ull},
      {"sums carry", {{10, 7}, {11, 0xFF}, {13, 3}, {17, 3}, {19, 3}}, 0, (7u << 1) + (0xFFu << 4) + (3u << 14), 3 + (3u << 4), 0, 0, 0},
  };
  for (const Case& c : cases) {
    draw_ctrl(c.args);
    const Qwords want = {{0x10000008, 0xEEEE0003}, {0, 0x5000000700000000}, {0x1000000000008006, 0xE},
                         {c.prmode, 0x1B},         {c.test, 0x47},          {c.alpha, 0x42},
                         {c.fba, 0x4A},            {c.tex1, 0x14},          {c.texa, 0x3B}};
    EXPECT_EQ(read(9), want) << c.what;
  }
}

TEST_F(GaPacketsTest, FogRecordHoldsThePacketAndTheParameterBitsAndKeepsItsLastWord) {
  struct Case {
    uint32_t r, g, b;
    float p0, p1, p2;
    uint64_t fogcol;
  };
  // The second row tells addition from OR: 0x1FF + 0x1FF00 + 0x1FF0000 carries to 0x20100FF, while
  // OR would give 0x1FFFFFF.
  const Case cases[] = {{0x11, 0x22, 0x33, 1.0f, -2.5f, 1e-3f, 0x332211}, {0x1FF, 0x1FF, 0x1FF, 0, 0, 0, 0x20100FF}};
  for (const Case& c : cases) {
    ctx.set_a0(kPacket);
    ctx.set_a1(c.r);
    ctx.set_a2(c.g);
    ctx.set_a3(c.b);
    ctx.set_f(12, c.p0);
    ctx.set_f(13, c.p1);
    ctx.set_f(14, c.p2);
    call_game(&ctx, gaSetupFogCtrlData);
    const Qwords want = {{0x10000003, 0xEEEE0005}, {0, 0x5000000200000000}, {0x1000000000008001, 0xE}, {c.fogcol, 0x3D}};
    EXPECT_EQ(read(4), want);
    EXPECT_EQ(mem_read32(kPacket + 64), float_bits(c.p0));
    EXPECT_EQ(mem_read32(kPacket + 68), float_bits(c.p1));
    EXPECT_EQ(mem_read32(kPacket + 72), float_bits(c.p2));
    // The parameters fill bytes 64 to 75; the last word of that quadword is not the builder's to
    // write and keeps the fixture's marks.
    EXPECT_EQ(mem_read32(kPacket + 76), 0xA5A5A5A5u);
  }
}

TEST_F(GaPacketsTest, RegisterValueBuildersTakeTheFloatBits) {
  ctx.set_f(12, 1.0f);
  ctx.set_f(13, 2.0f);
  call_game(&ctx, DR_ST);
  EXPECT_EQ(ctx.r64(kV0), 0x400000003F800000ull);
  // With v0 preset to all ones, the expected result also proves that the upper 32 bits are
  // cleared.
  ctx.set_r64(kV0, ~0ull);
  call_game(&ctx, DR_Q);
  EXPECT_EQ(ctx.r64(kV0), 0x3F800000ull);
}

}  // namespace
}  // namespace gm3::game
