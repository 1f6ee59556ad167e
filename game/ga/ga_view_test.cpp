/*
 * Runs the view, projection and micro code upload routines through call_game, as the game would,
 * and checks what they leave in guest memory. The view tests fill a screen record and a fog
 * record, run the set-up and compare the block with an independent calculation, or mark memory
 * first and list the words that changed. The projection tests replace the VU0 programs with
 * trivial or endless ones, so that the pairing of points, the shared work bounds and the cut-off
 * show in the output array. The last fixture sends real packets from the library's set-up down to
 * pixels on the GS.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/ga/ga_types.h"
#include "game/ga/ga_view.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/vu.h"
#include "tests/support/ga_fixture.h"
#include "tests/support/graphics_recorders.h"
#include "tests/support/packet_builders.h"
#include "tests/support/vu_asm.h"

namespace gm3::game {
namespace {

namespace vb = view_block;
namespace sr = screen_rec;
using Names = std::vector<std::string>;

// The tests share these guest addresses, so a record left by one call, such as the view block, is
// still there for the next call in the same test.
constexpr GuestAddr kView = kGa3dLibWork, kScreen = kScreen0;
constexpr GuestAddr kDBuffer = 0x00300000, kFogRec = 0x00300100;
// The largest finite floats of either sign. The console's float rules have no infinity, so a
// division by zero shows up as one of these bit patterns.
constexpr uint32_t kFltMax = 0x7F7FFFFF, kNegFltMax = 0xFF7FFFFF;
// Filler that stands for "not written". A routine that happened to store this same value would go
// unnoticed, so the expected values must differ from it.
constexpr uint32_t kMarkWord = 0xA5A5A5A5;

struct Screen {
  // The defaults are symmetrical on purpose-built ratios: 256 / 480 and 224 / 420 are both 8/15,
  // so the four side tangents have the size 0.5333 and the four secants 17/15 = 1.1333. Tests
  // change single fields to break one relation at a time.
  float ox = 0, oy = 0, w = 512, h = 448, cx = 256, cy = 224, sx = 480, sy = 420, d = 1.0f, n = 0.1f, f = 5000.0f,
        zn = 16777215.0f;
};

// The block as the description builds it, each step through the float rules in its order.
std::map<uint32_t, uint32_t> reference(const Screen& s, uint32_t zmax, float f64, float f68, float f72, float zf) {
  // Each intermediate result is clamped separately, as the comparison is by bits: clamping just
  // the final value, or regrouping the operations, could change the last bit or an overflowing
  // case.
  auto add = [](float a, float b) { return ps2_clamp(a + b); };
  auto sub = [](float a, float b) { return ps2_clamp(a - b); };
  auto mul = [](float a, float b) { return ps2_clamp(a * b); };
  auto dv = [](float a, float b) { return ps2_div(a, b); };
  std::map<uint32_t, uint32_t> m;
  // Results are kept as bit patterns under their byte offset, so that -0.0 and 0.0 count as
  // different.
  auto f = [&](uint32_t off, float v) { m[off] = float_bits(v); };
  f(0, s.w), f(4, s.h), f(8, s.sx), f(12, s.sy), m[16] = 0, m[20] = zmax, f(24, s.d), f(28, f64), f(32, f68),
      f(36, f72), f(40, s.n), f(44, s.f);
  // The order is left, right, bottom, top. Right and bottom measure from the far edge, W - cx and
  // H - cy, so moving the centre changes opposite sides in opposite directions.
  const float t[4] = {dv(s.cx, s.sx), dv(sub(s.w, s.cx), s.sx), dv(sub(s.h, s.cy), s.sy), dv(s.cy, s.sy)};
  for (uint32_t k = 0; k < 4; ++k) {
    // With d = 1 and t = 8/15 this is sqrt(1 + 64/225) = 17/15, about 1.1333.
    f(48 + 4 * k, dv(ps2_sqrt(add(mul(s.d, s.d), mul(t[k], t[k]))), s.d));
    // Even indices are left and bottom, whose tangents are negative: the defaults give -0.5333,
    // 0.5333, -0.5333, 0.5333.
    f(64 + 4 * k, dv(k % 2 == 0 ? -t[k] : t[k], s.d));
  }
  // The zmax constant is itself a float's bit pattern. For 16-bit Z it reads 65535, so the
  // defaults with zf = 50000 give (65535 - 50000) * 0.1, about 1553.5.
  f(80, mul(sub(bits_float(zmax), zf), s.n));
  f(84, mul(s.sx, 16.0f));
  // The vertical scale is negated before it is scaled by 16: sy = 420 gives -6720, against 7680
  // for sx = 480.
  f(88, mul(-s.sy, 16.0f));
  f(92, dv(mul(sub(s.zn, zf), s.n), s.d));
  f(96, mul(f64, f64));
  // The product runs strictly from left to right. With 0.75 and -3 it is 0.5625, then -1.6875,
  // then -27.
  f(100, mul(mul(mul(f64, f64), f68), 16.0f));
  // The defaults give (2048 + 0 + 256) * 16 = 36864, and an ox of -12.5 moves that to 36664. The
  // offset is added to 2048 before the centre, in the order the routine uses.
  f(104, mul(add(add(2048.0f, s.ox), s.cx), 16.0f));
  f(108, mul(add(add(2048.0f, s.oy), s.cy), 16.0f));
  f(112, s.d);
  return m;
}

class GaViewTest : public test::GaTest {
 protected:
  void put_screen(const Screen& s) {
    // The array order is the record's layout, offsets 0 to 44 in steps of 4, so it must follow
    // screen_rec and not the order in which a test sets fields.
    const float v[12] = {s.ox, s.oy, s.w, s.h, s.cx, s.cy, s.sx, s.sy, s.d, s.n, s.f, s.zn};
    for (uint32_t k = 0; k < 12; ++k) mem_write_f32(kScreen + 4 * k, v[k]);
  }
  void run_set(uint32_t zbuf_format, float zf = 50000.0f) {
    // The bits below the format nibble and the four just above it are ones, so a wrong shift or a
    // mask that is too wide reads another format. Format 1 makes the low word 0xF1FFFFFF, from
    // which the routine takes 1.
    mem_write64(kDBuffer + 64, 0xFFFFFFF0F0FFFFFFull | (static_cast<uint64_t>(zbuf_format) << 24));
    main_ctx.set_a0(kView);
    main_ctx.set_a1(kDBuffer);
    main_ctx.set_a2(kFogRec);
    main_ctx.set_a3(kScreen);
    // zf travels in float register 12, apart from the four integer arguments.
    main_ctx.set_f(12, zf);
    call_game(&main_ctx, gaSet3dlibStruct);
  }
  // Works in words, so the address and the byte count should be multiples of 4.
  void mark(GuestAddr at, uint32_t bytes) {
    for (uint32_t k = 0; k < bytes; k += 4) mem_write32(at + k, kMarkWord);
  }
  // The scratchpad words that differ from the marks.
  std::map<uint32_t, uint32_t> scratchpad_changes(uint32_t from, uint32_t to) {
    // Keys are scratchpad offsets, not guest addresses. Comparing the whole map with an expected
    // one finds missing words and stray writes in a single check.
    std::map<uint32_t, uint32_t> m;
    for (uint32_t off = from; off < to; off += 4) {
      const uint32_t v = mem_read32(ga_spr::at(off));
      if (v != kMarkWord) m[off] = v;
    }
    return m;
  }
};

TEST_F(GaViewTest, ViewBlockMatchesTheReferenceBitForBit) {
  struct Case {
    const char* what;
    Screen s;
    uint32_t format, zmax;
  };
  Screen shifted;
  shifted.ox = -12.5f;
  shifted.oy = 3.25f;
  Screen left_edge;
  left_edge.cx = 0;
  Screen right_edge;
  right_edge.cx = 512;
  Screen flat;
  flat.d = 0;
  Screen thin;
  thin.f = thin.n;
  // Formats 2 and 10 expect the same zmax because the routine tells apart just 0 and 1 and takes
  // the 16-bit limit for the rest. The cases with d = 0 and f = n make sure that the block is
  // still filled when a later division has a zero divisor.
  const Case cases[] = {{"512 x 448, 32-bit Z", Screen{}, 0, 0x4F7FFFFF}, {"24-bit Z", Screen{}, 1, 0x4B7FFFFF},
                        {"16-bit Z", Screen{}, 2, 0x477FFF00},            {"signed 16-bit Z", Screen{}, 10, 0x477FFF00},
                        {"offset screen", shifted, 0, 0x4F7FFFFF},       {"cx = 0", left_edge, 0, 0x4F7FFFFF},
                        {"cx = W", right_edge, 0, 0x4F7FFFFF},           {"d = 0", flat, 1, 0x4B7FFFFF},
                        {"f = n", thin, 2, 0x477FFF00}};
  for (const Case& c : cases) {
    // The block is marked again for each case, so that a word the routine failed to write cannot
    // pass on the previous case's value.
    mark(kView, vb::kSize);
    put_screen(c.s);
    mem_write_f32(kFogRec + 64, 0.75f);
    mem_write_f32(kFogRec + 68, -3.0f);
    mem_write_f32(kFogRec + 72, 1234.5f);
    run_set(c.format);
    const auto want = reference(c.s, c.zmax, 0.75f, -3.0f, 1234.5f, 50000.0f);
    for (const auto& [off, bits] : want) EXPECT_EQ(mem_read32(kView + off), bits) << c.what << " +" << off;
    // ASSERT stops at the first overwritten word, where EXPECT could report up to (1024 - 116) / 4
    // = 227 of them.
    for (uint32_t off = vb::kWritten; off < vb::kSize; off += 4) ASSERT_EQ(mem_read32(kView + off), kMarkWord) << off;
  }
}

// Pins the edge values as literal bits, independent of reference(), which goes through the same
// float helpers as the routine.
TEST_F(GaViewTest, DegenerateScreensGiveTheFloatRulesValues) {
  Screen s;
  s.cx = 0;
  put_screen(s);
  run_set(0);
  // The left distance is 0 and is negated before the division by d, which keeps the sign. The
  // right side below is not negated and gives plain zero.
  EXPECT_EQ(mem_read32(kView + vb::kTanLeft), 0x80000000u);  // -0.0
  EXPECT_EQ(mem_read32(kView + vb::kSecLeft), float_bits(1.0f));
  s.cx = s.w;
  put_screen(s);
  run_set(0);
  EXPECT_EQ(mem_read32(kView + vb::kTanRight), 0u);
  EXPECT_EQ(mem_read32(kView + vb::kSecRight), float_bits(1.0f));

  s = Screen{};
  // Every secant and tangent divides by d, so a zero d drives the eight of them to the largest
  // float, with the sign of the numerator.
  s.d = 0;
  put_screen(s);
  run_set(0);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(mem_read32(kView + vb::kSecLeft + 4 * k), kFltMax) << k;
  EXPECT_EQ(mem_read32(kView + vb::kTanLeft), kNegFltMax);
  EXPECT_EQ(mem_read32(kView + vb::kTanRight), kFltMax);
  EXPECT_EQ(mem_read32(kView + vb::kTanBottom), kNegFltMax);
  EXPECT_EQ(mem_read32(kView + vb::kTanTop), kFltMax);
  // The sign bit is masked off: this check is about the size of the quotient alone.
  EXPECT_EQ(mem_read32(kView + vb::kDepthScreen) & 0x7FFFFFFF, kFltMax);
  // These four words are computed without dividing by d, so a zero d must leave them ordinary
  // numbers.
  for (uint32_t off : {vb::kDepthZbuf, vb::kScreenSx16, vb::kFogScaled, vb::kCentreX16})
    EXPECT_NE(mem_read32(kView + off) & 0x7FFFFFFF, kFltMax) << off;

  // f = n: 1 / 0 and, for a positive n, a negative huge normalised offset.
  s = Screen{};
  // With n = f = 0.1 the numerator of word 0x048 is 0.2 * -0.5 = -0.1 over a zero range, hence the
  // negative limit, while 1 / 0 gives the positive one.
  s.f = s.n;
  put_screen(s);
  run_set(0);
  call_game(&main_ctx, gaInit3dlibWork);  // a0 is still the block
  EXPECT_EQ(mem_read32(ga_spr::at(0x038)), kFltMax);
  EXPECT_EQ(mem_read32(ga_spr::at(0x048)), kNegFltMax);
}

TEST_F(GaViewTest, DerivationWritesOnlyItsWordsAndTnInitCopies128Bytes) {
  put_screen(Screen{});
  mem_write_f32(kFogRec + 64, 2.0f);
  mem_write_f32(kFogRec + 68, 0.5f);
  mem_write_f32(kFogRec + 72, 7.0f);
  run_set(0);
  for (uint32_t k = 116; k < 1024; k += 4) mem_write32(kView + k, 0x1000 + k);  // the reserved words travel too

  // Builds the derived words from the block at v as it stands in memory, so it must be called once
  // that block is filled. Word 0x0EC holds v itself, which is what tells the two init routines'
  // results apart.
  auto expected = [&](GuestAddr v) {
    auto rd = [&](uint32_t off) { return mem_read32(v + off); };
    auto fl = [&](uint32_t off) { return bits_float(rd(off)); };
    const float n = fl(40), f = fl(44);
    return std::map<uint32_t, uint32_t>{
        {0x030, float_bits(ps2_div(fl(8), fl(0)))},
        {0x034, float_bits(ps2_div(fl(12), fl(4)))},
        {0x038, float_bits(ps2_div(1.0f, ps2_clamp(f - n)))},
        {0x03C, rd(24)},
        {0x048, float_bits(ps2_div(ps2_clamp(ps2_clamp(n + f) * -0.5f), ps2_clamp(f - n)))},
        {0x060, rd(84)},
        {0x064, rd(88)},
        {0x068, float_bits(ps2_clamp(16.0f * fl(92)))},
        {0x06C, 0},
        {0x070, rd(104)},
        {0x074, rd(108)},
        {0x08C, rd(24)},
        {0x0B0, rd(36)},
        {0x0B4, rd(100)},
        {0x0B8, float_bits(255.0f)},
        {0x0BC, rd(96)},
        {0x0EC, v}};
  };

  // 0x4000 bytes are the whole 16 KB scratchpad, so a write to any word outside the expected set
  // is seen.
  mark(ga_spr::kBase, 0x4000);
  main_ctx.set_a0(kView);
  call_game(&main_ctx, gaInit3dlibWork);
  EXPECT_EQ(scratchpad_changes(0, 0x4000), expected(kView));

  mark(ga_spr::kBase, 0x4000);
  main_ctx.set_a0(kView);
  // The work block lies inside the scratchpad, at 0x400, so the copied words turn up in the same
  // change map as the derived ones.
  main_ctx.set_a1(ga_spr::at(ga_spr::kViewCopy));
  call_game(&main_ctx, tnInit3dlibWork);
  // Evaluated after the call, because it reads the copy that the call has just made.
  auto want = expected(ga_spr::at(ga_spr::kViewCopy));
  // The copy covers 32 words at 0x400 to 0x47C, clear of the derived words, which end at 0x0EC. A
  // copy of the full 1024 bytes would add keys and fail the comparison.
  for (uint32_t k = 0; k < 128; k += 4) want[ga_spr::kViewCopy + k] = mem_read32(kView + k);
  EXPECT_EQ(scratchpad_changes(0, 0x4000), want);
  EXPECT_EQ(mem_read32(ga_spr::at(ga_spr::kCurrentView)), 0x70000400u);
  // Offset 124 is the last word copied, and it lies in the reserved part: the copy length is 128
  // and not the 116 bytes that the set-up fills.
  EXPECT_EQ(mem_read32(ga_spr::at(ga_spr::kViewCopy + 124)), 0x1000u + 124);
}

TEST_F(GaViewTest, ZRollRowsAtAngleZero) {
  // The table entry is a sine word followed by a cosine word. Guest memory is little-endian, so
  // shifting 1.0 up by 32 bits puts it in the second.
  mem_write64(kGaSinCosTable, static_cast<uint64_t>(float_bits(1.0f)) << 32);  // entry 0: sin 0, cos 1
  mem_write_f32(kView + vb::kSx, 480.0f);
  mem_write_f32(kView + vb::kSy, 420.0f);
  // The routine takes no view argument: it finds sx and sy through this pointer, which must be set
  // before the call.
  mem_write32(ga_spr::at(ga_spr::kCurrentView), kView);
  mark(ga_spr::at(0x300), 32);
  // A valid stack is needed, as the routine opens a 16-byte frame in which gaSinCos leaves its two
  // results. The last check makes sure that the frame is given back.
  main_ctx.set_sp(0x00400000);
  main_ctx.set_a0(0);
  call_game(&main_ctx, gaSetZRollMatrix);
  // With sin 0 and cos 1 the rows keep just the scales. Word 0x310 is sx * -0.0, hence the lone
  // sign bit, and the third and fourth words of both rows stay marked.
  EXPECT_EQ(scratchpad_changes(0x300, 0x320),
            (std::map<uint32_t, uint32_t>{{0x300, float_bits(480.0f)}, {0x304, 0},
                                          {0x310, 0x80000000u}, {0x314, float_bits(420.0f)}}));
  EXPECT_EQ(main_ctx.sp(), 0x00400000u);
}

TEST_F(GaViewTest, ProjectScreenMovesPairsThroughTheMicroPrograms) {
  // Micro programs that end at once: the results are whatever vf12-vf15 hold.
  uint8_t* micro = vu_micro_memory(0);
  for (uint32_t entry : {0x100u, 0x140u, 0x1C0u}) test::vuasm::VuProgram().add(test::vuasm::unop(), test::vuasm::lnop()).end().write(micro, entry);
  // The first word of each register names it: vf12 gives 0xC00, vf13 0xD00, vf14 0xE00 and vf15
  // 0xF00, so the output shows which register went where.
  for (int r = 12; r <= 15; ++r)
    for (int k = 0; k < 4; ++k) main_ctx.vf[r].u[k] = 0x100u * r + k;
  // The spacing keeps the arrays apart: the marked output ends at 0x600100, below the input at
  // 0x610000, whose longest walk ends below the matrix at 0x720000.
  constexpr GuestAddr kOut = 0x00500000, kIn = 0x00610000, kMatrix = 0x00720000;
  // Output room for the most points the count's 20-bit byte mask lets through, and a little.
  constexpr uint32_t kOutQwords = 0x10000 + 16;
  struct Case {
    // qwords follows from (count * 16 + 16) & 0xFFFE0, divided by 16. A count of 3 gives 64 bytes
    // and 4 gives 80, masked to 64, so both write 4. A count of 65535 gives 0x100000, which masks
    // to 0.
    uint32_t count, qwords;
  };
  // 4,097 and 65,534 points are whole arrays; 65,535 points wrap in the mask to none.
  for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{3, 4}, Case{4, 4}, Case{4097, 4098}, Case{65534, 65534},
                        Case{65535, 0}}) {
    mark(kOut, 16 * kOutQwords);
    main_ctx.set_a0(kOut);
    main_ctx.set_a1(kMatrix);
    main_ctx.set_a2(kIn);
    main_ctx.set_a3(c.count);
    call_game(&main_ctx, gaProjectScreen);
    uint32_t written = 0;
    // Counts over the whole marked area rather than up to the expected end, so a store past the
    // end raises the count too.
    for (uint32_t q = 0; q < kOutQwords; ++q) written += mem_read32(kOut + 16 * q) != kMarkWord;
    EXPECT_EQ(written, c.qwords) << c.count;
    // The first pair of results comes from vf12 and vf13 after program 0x140, the second from vf14
    // and vf15 after program 0x1C0.
    if (c.qwords >= 2) {
      EXPECT_EQ(mem_read32(kOut + 0), 0xC00u);
      EXPECT_EQ(mem_read32(kOut + 16), 0xD00u);
    }
    if (c.qwords >= 4) {
      EXPECT_EQ(mem_read32(kOut + 32), 0xE00u);
      EXPECT_EQ(mem_read32(kOut + 48), 0xF00u);
    }
  }
}

// Programs that never end share one program's bound of VU0 work across the whole array: 4,097
// points run no more pairs than one program may, where each pair of them would run the whole
// bound; programs that end at once project every point under the same bound.
TEST_F(GaViewTest, ProjectScreenProgramsWithoutAnEndShareOneBoundOfWork) {
  using namespace test::vuasm;
  constexpr GuestAddr kOut = 0x00500000, kIn = 0x00610000, kMatrix = 0x00720000;
  constexpr uint32_t kPoints = 4097;
  constexpr uint64_t kLimit = 20000;  // 2,049 runs that end at once take some 4,100 pairs
  uint8_t* micro = vu_micro_memory(0);
  for (uint32_t entry : {0x100u, 0x140u, 0x1C0u}) VuProgram().add(unop(), lnop()).end().write(micro, entry);
  vu_set_pair_limit_for_tests(kLimit);
  // Returns the VU0 instruction pairs run by this call alone, as the difference of a running
  // counter.
  auto project = [&] {
    main_ctx.set_a0(kOut);
    main_ctx.set_a1(kMatrix);
    main_ctx.set_a2(kIn);
    main_ctx.set_a3(kPoints);
    const uint64_t before = vu_pairs_executed(0);
    call_game(&main_ctx, gaProjectScreen);
    return vu_pairs_executed(0) - before;
  };
  mark(kOut, 16 * (kPoints + 1));
  // 4,097 points make 2,049 output pairs. The last has index 2048, which is even, so its second
  // point is stored from vf13.
  main_ctx.vf[13].u[0] = 0xD00u;
  EXPECT_LT(project(), kLimit);
  EXPECT_EQ(mem_read32(kOut + 16 * kPoints), 0xD00u);  // the second point of the last pair

  VuProgram endless;
  // Fills VU0 micro memory with pairs that carry no end bit, so none of the three entry points can
  // reach an end.
  for (uint32_t k = 0; k < kVu0MemBytes / 8; ++k) endless.add(unop(), lnop());
  endless.write(vu_micro_memory(0), 0);  // fetched again: the programs have run since
  const uint64_t ran = project();
  // Set back right after the run, ahead of the checks, so that the limit of 20,000 does not
  // outlast this test.
  vu_set_pair_limit_for_tests(0);
  // With a bound for each program instead of a shared one, about 2,050 runs of 20,000 pairs would
  // come to some 41 million.
  EXPECT_LE(ran, kLimit);
  // Guards against passing because no program ran.
  EXPECT_GT(ran, 0u);
}

// The pairs of points take their cost from the frame's work share: 65,534 points end where a
// small share runs out, the same place every time, the output after the cut left as it was; the
// next frame's share projects them all.
TEST_F(GaViewTest, ProjectScreenEndsWhereTheShareDoes) {
  using namespace test::vuasm;
  constexpr GuestAddr kOut = 0x00500000, kIn = 0x00610000, kMatrix = 0x00720000;
  constexpr uint32_t kPoints = 65534;
  uint8_t* micro = vu_micro_memory(0);
  for (uint32_t entry : {0x100u, 0x140u, 0x1C0u}) VuProgram().add(unop(), lnop()).end().write(micro, entry);
  main_ctx.vf[12].u[0] = 0xC00u;
  std::vector<uint32_t> cuts;
  for (int frame = 0; frame < 3; ++frame) {
    mark(kOut, 16 * (kPoints + 2));
    // A pair of points costs 95 units, so 100,000 units pay for at most 1,052 pairs, or 2,104
    // points, and fewer once the programs take their own cost. The whole array needs 32,767 * 95,
    // about 3.1 million units.
    work_share_open(frame < 2 ? 100'000 : kWorkShareUnits);
    main_ctx.set_a0(kOut);
    main_ctx.set_a1(kMatrix);
    main_ctx.set_a2(kIn);
    main_ctx.set_a3(kPoints);
    call_game(&main_ctx, gaProjectScreen);
    uint32_t written = 0;
    while (written < kPoints + 2 && mem_read32(kOut + 16 * written) != kMarkWord) ++written;
    // Looks one qword beyond the first unwritten one, so a pair with just its second half stored
    // would be caught.
    EXPECT_EQ(mem_read32(kOut + 16 * (written + 1)), kMarkWord);
    cuts.push_back(written);
  }
  EXPECT_GT(cuts[0], 0u);
  EXPECT_LT(cuts[0], kPoints);
  EXPECT_EQ(cuts[0] % 2, 0u);  // whole pairs
  // Two frames with equal shares must cut at the same point: the cost is counted in units, not
  // measured in time.
  EXPECT_EQ(cuts[1], cuts[0]);
  EXPECT_EQ(cuts[2], kPoints);
}

TEST_F(GaViewTest, InitDrawObjectLoadsVu1ThenWritesItsScratchpadTable) {
  // The doubles record the calls and their arguments, so the scratchpad table can be checked with
  // no DMA running.
  doubles.stub("gaDmaSendN_VIF1", 0).stub("gaDmaSync_VIF1", 0);
  mark(ga_spr::kBase, 0x4000);
  call_game(&main_ctx, gaInitDrawObject);
  EXPECT_EQ(doubles.names(), (Names{"gaDmaSendN_VIF1", "gaDmaSync_VIF1"}));
  EXPECT_EQ(doubles.calls()[0].a[0], 0x018FF430u);
  EXPECT_EQ(doubles.calls()[0].a[1], 821u);
  // The 64-bit tag halves appear as two words, the low one first: 0x9001C00000008000 gives 0x8000
  // at 0x090 and 0x9001C000 at 0x094. Word 0x014 is 0x01957E40 with bit 29 set. Words 0x048 and
  // 0x238 are absent because this routine does not write them.
  const std::map<uint32_t, uint32_t> want = {
      {0x014, 0x21957E40},
      {0x040, 0}, {0x044, 0}, {0x04C, float_bits(0.5f)},
      {0x050, 0}, {0x054, 0}, {0x058, 0}, {0x05C, 0x6C0B0100},
      {0x090, 0x00008000}, {0x094, 0x9001C000}, {0x098, 0x12412412}, {0x09C, 0x00000004},
      {0x0A0, 0x00008000}, {0x0A4, 0xC001C000}, {0x0A8, 0x12412EEE}, {0x0AC, 0x00004124},
      {0x110, 0}, {0x114, 0}, {0x118, 0}, {0x11C, 0x14000006},
      {0x120, 0x11000000}, {0x124, 0x17000000}, {0x128, 0x10000000}, {0x12C, 0},
      {0x130, 0x10000000}, {0x134, 0x17000000}, {0x138, 0x10000000}, {0x13C, 0},
      {0x140, 0x11000000}, {0x144, 0}, {0x148, 0}, {0x14C, 0},
      {0x150, 0x17000000}, {0x154, 0x10000000}, {0x158, 0}, {0x15C, 0},
      {0x160, 0}, {0x164, 0}, {0x168, 0}, {0x16C, 0x14000008},
      {0x170, 0}, {0x174, 0}, {0x178, 0}, {0x17C, 0x17000000},
      {0x180, 0}, {0x184, 0}, {0x188, 0}, {0x18C, 0x1400000A},
      {0x230, float_bits(-0.5f)}, {0x234, float_bits(0.5f)}, {0x23C, float_bits(0.5f)}};
  EXPECT_EQ(scratchpad_changes(0, 0x4000), want);
}

TEST_F(GaViewTest, Init3dlibSendsTheVu0PacketWithoutWaiting) {
  doubles.stub("gaDmaSendN_VIF0", 0);
  call_game(&main_ctx, gaInit3dlib);
  // The exact list of names shows that no sync follows the send. ASSERT is used because the next
  // lines index the first recorded call.
  ASSERT_EQ(doubles.names(), Names{"gaDmaSendN_VIF0"});
  EXPECT_EQ(doubles.calls()[0].a[0], 0x018FE500u);
  EXPECT_EQ(doubles.calls()[0].a[1], 243u);
}

// ---- A 3D-library draw through DMA, MFIFO, VIF1, VU1 and the GS ------------------------

class GaObjectDrawTest : public GaViewTest {
 protected:
  static constexpr GuestAddr kStack = 0x00400000, kDrawCtrl = 0x00300200, kChain = 0x00300400;
  // The bytes from the lowest up are red 0x40, green 0x80, blue 0xC0 and alpha 0x80.
  static constexpr uint32_t kColour = 0x80C08040;

  void SetUp() override {
    GaViewTest::SetUp();
    main_ctx.set_sp(kStack);
    start_dma();
    // 0x38000 / 64 = 0xE00, the buffer base from which the pixel checks of the last test read.
    ga_draw_fbuf_address = 0x38000;
    ga_zbuf_address = 0x70000;
    build_micro_code();
    build_packets();
  }
  // VU1: a program whose entry at instruction 6 kicks the GIF packet at VU1 0x100 and ends;
  // MSCNT then runs one more pair that ends at once.
  std::vector<uint64_t> vu1_program() {
    using namespace test::vuasm;
    VuProgram p;
    // Six idle pairs fill instructions 0 to 5, so that the kick sequence starts exactly at 6, the
    // address in the MSCAL code at scratchpad 0x11C.
    for (int k = 0; k < 6; ++k) p.add(unop(), lnop());
    p.add(unop(), iaddiu(1, 0, 0x100));
    p.add(unop(), xgkick(1)).end();
    p.add(unop(), lnop()).end();
    return p.pairs;
  }
  std::vector<uint64_t> vu0_program() {
    using namespace test::vuasm;
    VuProgram p;
    // An arbitrary constant makes the program recognisable: the test compares its bytes in micro
    // memory and not what it computes.
    p.add(unop(), iaddiu(3, 0, 0x123)).end();
    return p.pairs;
  }
  void put_packet(GuestAddr at, const test::VifStream& s, uint32_t qwords) {
    std::vector<uint32_t> words = s.data();
    // The library sends a fixed number of qwords, 4 words each, so the short test program is
    // filled up with zero words, which the VIF reads as NOPs.
    words.resize(4 * qwords, 0);
    test::put_words(at, words);
  }
  void build_micro_code() {
    test::VifStream vu1;
    vu1.mpg(0, vu1_program()).pad_to_qword();
    put_packet(kVu1Packet, vu1, kVu1PacketQwords);
    test::VifStream vu0;
    vu0.mpg(0, vu0_program()).pad_to_qword();
    put_packet(kVu0Packet, vu0, kVu0PacketQwords);
  }
  void build_packets() {
    // Double buffer 512 x 448, draw control with the z test always passing.
    const uint32_t db_slots[7] = {0, 0, 511, 447, 0, 0, 0};
    // Arguments beyond the eight in a0 to a3 and t0 to t3 go on the stack in 8-byte slots,
    // starting at the stack pointer.
    for (uint32_t k = 0; k < 7; ++k) mem_write64(kStack + 8 * k, db_slots[k]);
    main_ctx.set_a0(kDBuffer);
    main_ctx.set_a1(0);
    main_ctx.set_a2(512);
    main_ctx.set_a3(0);
    for (int r : {kT0, kT1}) main_ctx.set_r32(r, 0);
    main_ctx.set_r32(kT2, 0x31);
    main_ctx.set_r32(kT3, 1);
    call_game(&main_ctx, gaSetupDBufferData);
    // The slots still hold the previous call's arguments, so they are cleared before slots 7 and 8
    // are set.
    for (uint32_t k = 0; k < 22; ++k) mem_write64(kStack + 8 * k, 0);
    mem_write64(kStack + 8 * 7, 1);
    mem_write64(kStack + 8 * 8, 1);
    main_ctx.set_a0(kDrawCtrl);
    for (int r : {kA1, kA2, kA3, kT0, kT1, kT2, kT3}) main_ctx.set_r32(r, 0);
    call_game(&main_ctx, gaSetupDrawCtrlData);

    // The object chain: a cnt tag whose VIF data unpacks a GIF packet (a triangle) to VU1
    // 0x100, then ref tags to the scratchpad's MSCAL 6 and FLUSH, MSCNT, FLUSHE qwords.
    test::GifPacket gif;
    // One loop of four registers: a colour, then three vertices. With the PRIM write that the tag
    // itself makes, this gives the five GS writes that the test counts.
    gif.tag({.nloop = 1, .eop = true, .pre = true, .prim = 3, .flg = 0, .nreg = 4, .regs = test::gif_regs({1, 5, 5, 5})});
    // Packed colour format puts each component in the low byte of its own 32-bit word: red and
    // green in the first half, blue and alpha in the second.
    gif.qw((kColour & 0xFF) | static_cast<uint64_t>((kColour >> 8) & 0xFF) << 32,
           ((kColour >> 16) & 0xFF) | static_cast<uint64_t>(kColour >> 24) << 32);
    // GS coordinates have 4 fraction bits, and the drawing area is offset by 2048: x = 10 becomes
    // 2058 * 16 = 0x80A0.
    auto xy = [](uint32_t x, uint32_t y) { return ((2048 + x) << 4) | static_cast<uint64_t>((2048 + y) << 4) << 32; };
    gif.qw(xy(10, 10), 0).qw(xy(40, 10), 0).qw(xy(10, 40), 0);
    std::vector<uint32_t> data(gif.bytes().size() / 4);
    std::memcpy(data.data(), gif.bytes().data(), gif.bytes().size());
    test::VifStream s;
    // The padding matters because the DMA tag counts whole qwords.
    s.stcycl(1, 1).unpack(3, 0, gif.qwc(), 0x100, data).pad_to_qword();
    test::put_dma_tag(kChain, test::DmaTagId::kCnt, s.qwc());
    test::put_words(kChain + 16, s.data());
    chain_qwords_ = 1 + s.qwc();
    // Bit 31 of the address selects the scratchpad, so this tag fetches the qword at 0x110, with
    // MSCAL 6, and the next one that at 0x120. Both must have been written by gaInitDrawObject
    // before the chain runs.
    test::put_dma_tag(kChain + 16 * chain_qwords_, test::DmaTagId::kRef, 1, 0x80000110);
    test::put_dma_tag(kChain + 16 * (chain_qwords_ + 1), test::DmaTagId::kRef, 1, 0x80000120);
    chain_qwords_ += 2;
  }
  void call(GuestFn fn, uint32_t a0 = 0, uint32_t a1 = 0) {
    main_ctx.set_a0(a0);
    main_ctx.set_a1(a1);
    call_game(&main_ctx, fn);
  }
  // The order matters: the micro code and the scratchpad templates go first, as the chain refers
  // to both, then the buffer and draw control set-up, and the object chain last.
  void draw() {
    call_game(&main_ctx, gaInit3dlib);
    call_game(&main_ctx, gaInitDrawObject);
    call(gaBGT_Start, 0x01AD8000, 0x8000);
    call(gaBGT_ExecDBufferData_VIF1, kDBuffer);
    call(gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrl);
    call(gaBGT_DmaSendN_fromSPR_VIF1, kChain, chain_qwords_);
    call_game(&main_ctx, gaBGT_End);
  }
  uint32_t chain_qwords_ = 0;
};

TEST_F(GaObjectDrawTest, VuMicroCodeUploadsAndAnObjectChainKicksItsTriangle) {
  std::vector<test::GsEvent> events;
  {
    // The recorder lives just for this block, so the second draw further down goes to the GS
    // without it.
    test::GsRecorder recorder;
    draw();
    events = recorder.events;
  }
  // VU0 micro memory holds the VU0 packet's program.
  const std::vector<uint64_t> vu0 = vu0_program();
  for (size_t k = 0; k < vu0.size(); ++k) {
    uint64_t pair;
    std::memcpy(&pair, vu_micro_memory(0) + 8 * k, 8);
    EXPECT_EQ(pair, vu0[k]) << k;
  }
  // After the 5 + 6 set-up writes: PRIM, RGBAQ and three XYZ2 from VU1's kick.
  ASSERT_EQ(events.size(), 11u + 5u);
  const uint32_t regs[5] = {0x00, 0x01, 0x05, 0x05, 0x05};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(events[11 + k].reg, regs[k]) << k;
  // PRIM has 11 bits, and 3 in them is a plain triangle with no other attribute set.
  EXPECT_EQ(events[11].value & 0x7FF, 3u);
  // The upper half of RGBAQ is Q, which the packet does not set, so just the colour bytes are
  // compared.
  EXPECT_EQ(events[12].value & 0xFFFFFFFF, kColour);

  // On the GS itself the triangle lands in the draw buffer.
  draw();
  // Drawing may still be in progress when draw() returns, so the pixels are read once the
  // rasteriser is idle.
  wait_rasteriser_idle();
  // The hypotenuse runs along x + y = 50: (15, 15) adds up to 30 and is inside, while (38, 38)
  // adds up to 76. The point (5, 5) lies before the corner at (10, 10). Alpha is masked off.
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0xE00, 8, 15, 15) & 0xFFFFFF, kColour & 0xFFFFFF);
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0xE00, 8, 38, 38), 0u);  // beyond the hypotenuse
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0xE00, 8, 5, 5), 0u);
}

}  // namespace
}  // namespace gm3::game
