/*
 * Runs the depth-of-field routines and the lens-flare set-up and draw against guest memory laid
 * out by hand, with the packet queue calls replaced by recording doubles. The flare fixture builds
 * one scene bank with one flare; add_element fills in its sprites, and place_anchor sets the
 * anchor and runs tiLensFlaresInit, because the draw relies on the links and packet words written
 * there. A test then calls tiDrawLensFlares and compares the recorded calls, their order and the
 * packet words at the moment of sending. Later tests spoil one address, count or list at a time,
 * or shrink the frame's share of work, to pin down where the walks stop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/bank_draw.h"
#include "game/model_hierarchy/mirror.h"
#include "game/model_hierarchy/model_part.h"
#include "game/screen_effects/screen_effects.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "game/screen_effects/effect_test_calls.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using effect_test::record_slots;
using effect_test::register_args;

using Names = std::vector<std::string>;
using Slots = std::vector<uint64_t>;


// ---- High-quality depth of field ------------------------------------------------------------

class HqdofRoutines : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    DrawMode = 0;
    // Seven stack slots are kept beside the registers, so that the write-back's draw-buffer set-up
    // can be compared with the pre-render one in full.
    doubles.stub("gaSetupDBufferData", record_slots(7));
    // The 29 field values of a draw control go seven in registers, behind the packet address, and
    // 22 on the stack.
    doubles.stub("gaSetupDrawCtrlData", record_slots(22));
    for (const char* n : {"gaBGT_ExecDBufferData_VIF1", "qelSetupTBufferData", "qelBGT_ExecTBufferData_VIF1",
                          "gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1"})
      doubles.stub(n);
  }
  test::GameDoubles doubles;
};

TEST_F(HqdofRoutines, StartTakesTheLowBytesCorrectedToOneToAHundred) {
  struct Case {
    uint32_t a0, a1;
    uint8_t offset, opacity;
  };
  // Only the low byte counts, and it is then held to 1..100: 0x150 gives 0x50 = 80, 0x1FF gives
  // 255 and so 100, 0x163 gives 0x63 = 99, and 0 is raised to 1.
  const Case cases[] = {{0, 0, 1, 1}, {101, 255, 100, 100}, {0x150, 0x1FF, 80, 100}, {50, 0x163, 50, 99}};
  for (const Case& c : cases) {
    DrawMode = 0;
    call_game_args(&ctx, ssTrigHQDOFStart, c.a0, c.a1);
    EXPECT_EQ(HQDOFCameraOffset.get(), c.offset) << c.a0;
    EXPECT_EQ(HQDOFOpacity.get(), c.opacity) << c.a1;
    EXPECT_EQ(DrawMode.get(), draw_mode::kHqdof);
  }
  // A start while a mode is running changes nothing: the offset stays at the 50 left by the last
  // case above, not the 20 passed here. The end clears mode 8 and leaves mode 3 to its owner.
  for (uint32_t running : {8u, 3u}) {
    DrawMode = running;
    call_game_args(&ctx, ssTrigHQDOFStart, 20, 20);
    EXPECT_EQ(HQDOFCameraOffset.get(), 50u);
    EXPECT_EQ(DrawMode.get(), running);
    call_game(&ctx, ssTrigHQDOFEnd);
    EXPECT_EQ(DrawMode.get(), running == 8 ? 0u : running);
  }
}

TEST_F(HqdofRoutines, WriteBackLaysTheEffectBufferOverTheFrameAtTheAlpha) {
  call_game(&ctx, ssBGT_HQDOF_SetDrawEnvPreRend);
  ASSERT_EQ(doubles.names(), (Names{"gaSetupDBufferData", "gaBGT_ExecDBufferData_VIF1"}));
  // Kept as a copy, since clear_calls below empties the list the call was recorded in.
  const test::RecordedCall pre = doubles.calls()[0];

  // A marker in the texture coordinate: the write-back sets the colour and the two corners but
  // must leave this word as it found it.
  mem_write64(kSsDrawSprite + sprite_packet::kUv0, 0x1234);
  doubles.clear_calls();
  call_game_args(&ctx, ssBGT_HQDOF_WriteBackFB, 64);
  ASSERT_EQ(doubles.names(), (Names{"gaSetupDBufferData", "gaBGT_ExecDBufferData_VIF1", "qelSetupTBufferData",
                                    "qelBGT_ExecTBufferData_VIF1", "gaSetupDrawCtrlData",
                                    "gaBGT_ExecDrawCtrlData_VIF1", "gaBGT_ExecDrawCommandData_VIF1"}));
  const auto& calls = doubles.calls();
  EXPECT_EQ(calls[0].args(8), pre.args(8));  // the same draw buffer
  EXPECT_EQ(calls[0].extra, pre.extra);
  EXPECT_EQ(calls[2].args(4), (test::Words{kSsTexbuffer, kSsDofTextureAttr, kEffectBufferAddress, kEffectClutArea}));
  EXPECT_EQ(calls[4].a[0], kDrawCtrlSsSprite2);
  // In the order given at setup_draw_ctrl these are textured, blended and UV-addressed. The stack
  // values after them have the alpha test off, depth test fields of 1, and the blend (Cs - Cd) x
  // As / 128 + Cd, so the vertex alpha checked below sets the strength of the overlay.
  EXPECT_EQ(register_args(calls[4]), (test::Words{0, 1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(calls[4].extra, (Slots{0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(calls[5].a[0], kDrawCtrlSsSprite2);
  EXPECT_EQ(calls[6].a[0], kSsDrawSprite);
  // The argument 64 arrives as alpha 0x40 in bits 24 to 31; the colour stays at the neutral 0x80
  // and Q at 1.0.
  EXPECT_EQ(mem_read64(kSsDrawSprite + sprite_packet::kRgbaq), 0x3F80000040808080ull);
  // Taking off the 0x8000 offset, x is 7/16 and y 6/16 of a pixel. The far corner is 0x2007 / 16 =
  // 512 + 7/16 by 0x1C06 / 16 = 448 + 6/16, so the full frame is drawn shifted by less than a
  // pixel.
  EXPECT_EQ(mem_read64(kSsDrawSprite + sprite_packet::kXyz0), 0x80068007u);
  EXPECT_EQ(mem_read64(kSsDrawSprite + sprite_packet::kXyz1), 0x9C06A007u);
  EXPECT_EQ(mem_read64(kSsDrawSprite + sprite_packet::kUv0), 0x1234u);
}

// ---- Lens flares ----------------------------------------------------------------------------

constexpr int32_t kBank = 7;
constexpr GuestAddr kTable = 0x01300000;
constexpr GuestAddr kColours = 0x01301000;
constexpr GuestAddr kParts = 0x01310000;
constexpr GuestAddr kList = 0x01400000;
constexpr GuestAddr kEmitter = 0x01320000;  // 32 bytes apart
constexpr GuestAddr kElements = 0x01500000;  // room behind for a walk past the elements
constexpr GuestAddr kArgs = 0x01340000;     // 64 bytes apart
constexpr GuestAddr kPackets = 0x01350000;  // 96 bytes apart
constexpr GuestAddr kTexBuffers = 0x01360000;
constexpr uint32_t kAnchor = 2;

GuestAddr bank_row(int32_t b) { return kBankInfo + kBankInfoRowBytes * static_cast<uint32_t>(b); }
GuestAddr element(uint32_t k) { return kElements + flare_element::kBytes * k; }
// A block is 11 words, 44 bytes, so neighbours do not overlap. Block 0 stands for "none" in
// add_element and is not handed out.
GuestAddr args_block(uint32_t k) { return kArgs + 64 * k; }
GuestAddr packet(uint32_t k) { return kPackets + 96 * k; }

class LensFlares : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // Reports are made once per process, so without this a message already logged by an earlier
    // test would be missing from the counts of a later one.
    reset_flare_reports_for_tests();
    bgt_ringbuffer = kBgtRingBase;
    mem_write32(bank_row(kBank) + kBankDrawn, 1);
    mem_write32(bank_row(kBank) + kBankKind, 1);
    mem_write32(bank_row(kBank) + kBankRows, 1);
    All_table_TBL.set(kBank, kTable);
    pModelPartsHeader.set(kBank, kParts);
    // Four parts make anchors 0 to 3 valid; kAnchor is 2, and the bad-anchor test uses 9.
    mem_write16(kParts + model_parts::kPartCount, 4);
    mem_write32(kTable + bank_table::kPartColours, kColours);
    mem_write32(kTable + bank_table::kLensFlares, kList);
    mem_write32(kList, kEmitter);
    mem_write32(kEmitter + flare_emitter::kAnchor, kAnchor);
    mem_write32(kEmitter + flare_emitter::kElements, kElements);
    // The view: identity; the projection sx = x / z, sy = -y / z.
    for (uint32_t r = 0; r < 4; ++r) mem_write_f32(kMatrixGlobalView + 20 * r, 1.0f);
    // The centre offsets are not set here and count as 0, so the screen origin is the top left and
    // a point above it in view space has a negative screen y.
    mem_write_f32(kScreen0 + screen_rec::kD, 1.0f);
    mem_write_f32(kScreen0 + screen_rec::kSx, 1.0f);
    mem_write_f32(kScreen0 + screen_rec::kSy, 1.0f);
    for (const char* n : {"FlushCache", "qelBGT_LoadGSTexClutData_VIF1", "gaBGT_End", "gaBGT_Start",
                          "qelBGT_ExecTBufferData_VIF1", "gaBGT_ExecDrawCtrlData_VIF1"})
      doubles.stub(n);
    // The packet's words are read at the send, because the draw rewrites the same packet on its
    // next pass. In the tests extra[0] is the colour, extra[1] the near corner and extra[2] the
    // far corner.
    doubles.stub("gaBGT_ExecDrawCommandData_VIF1", [](Ctx* c, test::RecordedCall& r) {
      r.extra = {mem_read64(c->a0() + flare_packet::kRgbaq), mem_read64(c->a0() + flare_packet::kXyz0),
                 mem_read64(c->a0() + flare_packet::kXyz1)};
    });
    // The call takes the texture buffer and 11 argument words: eight values in registers and the
    // last four on the stack.
    doubles.stub("qelSetupTBufferData", record_slots(4));
    doubles.stub("gaSetupDrawCtrlData", record_slots(22));
  }
  // Element k: its argument block (0 = none), descriptor, size and place on the line.
  void add_element(uint32_t k, uint32_t block, uint32_t descriptor, uint32_t size, float line_pos) {
    const GuestAddr el = element(k);
    mem_write32(el + flare_element::kTexArgs, block == 0 ? 0 : args_block(block));
    // The texture buffer belongs to the element, not to the argument block, so two elements
    // sharing a block still have buffers 256 bytes apart.
    mem_write32(el + flare_element::kTexBuffer, kTexBuffers + 256 * k);
    mem_write32(el + flare_element::kSpriteSize, size);
    mem_write_f32(el + flare_element::kLinePos, line_pos);
    mem_write32(el + flare_element::kDrawPacket, packet(k));
    // The descriptor is word 0 of the block. Elements that share a block must be given the same
    // descriptor, as the later call overwrites the earlier one.
    if (block != 0) mem_write32(args_block(block), descriptor);
    // The count follows the element added last, so elements have to be added in rising order;
    // going back to a lower k would cut off those behind it.
    mem_write32(kEmitter + flare_emitter::kElementCount, k + 1);
  }
  // The anchor at view position (x, y, z): on the screen at (x / z, -y / z).
  void place_anchor(float x, float y, float z, float alpha_offset = 0.0f) {
    // The view matrix is the identity, so a world position written here is also the view position.
    const GuestAddr pos = model_parts::record(kParts, kAnchor) + model_part::kWorldPos;
    const float p[4] = {x, y, z, 1.0f};
    for (uint32_t k = 0; k < 4; ++k) mem_write_f32(pos + 4 * k, p[k]);
    // The colour table has 16 bytes per part, and the draw adds the float at byte 12 to 128 to get
    // the alpha.
    mem_write_f32(kColours + 16 * kAnchor + 12, alpha_offset);
    // Init stores the addresses of the anchor's position and colour in the flare, and the draw
    // gives up without them. It must come after add_element, since it also writes the fixed words
    // of the packets; its own calls are then dropped so that a test sees the draw's alone.
    call_game_args(&ctx, tiLensFlaresInit, kBank);
    doubles.clear_calls();
  }
  std::vector<test::RecordedCall> sent() const { return doubles.calls_of("gaBGT_ExecDrawCommandData_VIF1"); }
  test::GameDoubles doubles;
};

TEST_F(LensFlares, InitLinksTheAnchorAndBuildsEachElementsPackets) {
  add_element(0, 1, 0x1000, 32, 0.0f);
  // Element 1 has no argument block, so no texture buffer is set up for it and one
  // qelSetupTBufferData call is expected, but its packet is built all the same.
  add_element(1, 0, 0, 16, 0.5f);
  // Words 1 to 10 get distinct values, 101 to 110, so that a swapped argument would show; the four
  // set next are those the texture coordinates are made from.
  for (uint32_t w = 1; w < flare_tex_args::kWords; ++w) mem_write32(args_block(1) + 4 * w, 100 + w);
  mem_write32(args_block(1) + flare_tex_args::kWidth, 31);
  mem_write32(args_block(1) + flare_tex_args::kLeft, 0);
  mem_write32(args_block(1) + flare_tex_args::kHeight, 31);
  mem_write32(args_block(1) + flare_tex_args::kTop, 32);
  call_game_args(&ctx, tiLensFlaresInit, kBank);

  EXPECT_EQ(mem_read32(kEmitter + flare_emitter::kColourEntry), kColours + 32);
  // A 64-byte header, two records of 896 bytes before the anchor's, and the world position 240
  // bytes into its record.
  EXPECT_EQ(mem_read32(kEmitter + flare_emitter::kAnchorPos), kParts + 64 + 896 * 2 + 240);
  ASSERT_EQ(doubles.names(), (Names{"qelSetupTBufferData", "gaSetupDrawCtrlData"}));
  const auto& tex = doubles.calls()[0];
  EXPECT_EQ(tex.args(8), (test::Words{kTexBuffers, 0x1000, 101, 102, 103, 104, 105, 31}));
  EXPECT_EQ(tex.extra, (Slots{0, 31, 32, 110}));
  const auto& ctrl = doubles.calls()[1];
  EXPECT_EQ(ctrl.a[0], kDrawCtrlFlare);
  EXPECT_EQ(register_args(ctrl), (test::Words{1, 1, 0, 1, 0, 1, 0}));
  EXPECT_EQ(ctrl.extra, (Slots{0, 1, 0, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1, 2, 1, 1, 0, 0, 0}));

  for (uint32_t k = 0; k < 2; ++k) {
    const GuestAddr p = packet(k);
    // The sizes nest: the DMA tag counts 5 quadwords, one of VIF codes and the 4 that DIRECT
    // announces, namely the GIF tag and six 64-bit registers in three quadwords. The register list
    // 0x434310 reads from its low end PRIM, RGBAQ, UV, XYZF2, UV, XYZF2, and PRIM 6 is a sprite.
    EXPECT_EQ(mem_read64(p + 0), 0x10000005u);
    EXPECT_EQ(mem_read32(p + 28), 0x50000004u);
    EXPECT_EQ(mem_read64(p + 32), 0x6400000000008001ull);
    EXPECT_EQ(mem_read64(p + 40), 0x434310u);
    EXPECT_EQ(mem_read64(p + 48), 6u);
  }
  // Texel (0, 32) becomes u = 0 x 16 + 8 and v = 32 x 16 + 9 in sixteenths, or 0x008 and 0x209.
  // The far texel is (31 + 0, 31 + 32) = (31, 63), giving 0x1F8 and 0x3F9.
  EXPECT_EQ(mem_read64(packet(0) + flare_packet::kUv0), 0x02090008u);
  EXPECT_EQ(mem_read64(packet(0) + flare_packet::kUv1), 0x03F901F8u);
  EXPECT_EQ(mem_read64(packet(1) + flare_packet::kUv0), 0x00090008u);  // no block: from zeros
  EXPECT_EQ(mem_read64(packet(1) + flare_packet::kUv1), 0x00090008u);
}

TEST_F(LensFlares, ElementsLieOnTheLineFromTheAnchorThroughTheCentre) {
  add_element(0, 1, 0x1000, 32, 0.0f);
  add_element(1, 1, 0x1000, 32, 1.0f);
  add_element(2, 1, 0x1000, 32, 2.0f);
  place_anchor(100.0f, -50.0f, 1.0f);  // on the screen at (100, 50)
  call_game(&ctx, tiDrawLensFlares);
  const auto s = sent();
  ASSERT_EQ(s.size(), 3u);
  // Size 32 gives a half size of 16, so the corners are (84, 34) and (116, 66). In sixteenths with
  // the 0x8000 offset, 84 is 0x8540 and 34 is 0x8220. The depth 0xFFFFFE sits above them in bits
  // 32 to 55.
  EXPECT_EQ(s[0].extra, (Slots{0x3F80000080808080ull, 0x00FFFFFE82208540ull, 0x00FFFFFE84208740ull}));
  // linePos 1 on the centre (256, 224), 2 the anchor mirrored through it (412, 398).
  const auto x_of = [](uint64_t w) { return (static_cast<int>(w & 0xFFFF) - 0x8000) / 16.0; };
  const auto y_of = [](uint64_t w) { return (static_cast<int>((w >> 16) & 0xFFFF) - 0x8000) / 16.0; };
  // The near corner is the element's centre less 16: 256 - 16 = 240 and 224 - 16 = 208.
  // Coordinates are cut to sixteenths, which can lose up to 0.0625, hence the tolerance of 0.1.
  EXPECT_NEAR(x_of(s[1].extra[1]), 240.0, 0.1);
  EXPECT_NEAR(y_of(s[1].extra[1]), 208.0, 0.1);
  EXPECT_NEAR(x_of(s[2].extra[2]), 428.0, 0.1);
  EXPECT_NEAR(y_of(s[2].extra[2]), 414.0, 0.1);
}

// An element without a draw packet is neither built nor drawn (its words were written from
// guest address 0 on); the others are.
TEST_F(LensFlares, AnElementWithoutADrawPacketIsPassedOver) {
  // A pattern over the lowest guest memory shows any write made through a packet address of 0, by
  // init as well as by the draw, since place_anchor runs init.
  for (uint32_t a = 0; a < 0x100; a += 4) mem_write32(a, 0x5A5A5A5A);
  add_element(0, 1, 0x1000, 32, 0.0f);
  add_element(1, 1, 0x1000, 32, 1.0f);
  mem_write32(element(0) + flare_element::kDrawPacket, 0);
  place_anchor(100.0f, -50.0f, 1.0f);
  call_game(&ctx, tiDrawLensFlares);
  const auto s = sent();
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].a[0], packet(1));
  for (uint32_t a = 0; a < 0x100; a += 4) EXPECT_EQ(mem_read32(a), 0x5A5A5A5Au) << a;
}

// A draw packet in the kernel's low memory or running past the end of RAM is no packet either.
TEST_F(LensFlares, AnElementWhosePacketLiesOutsideTheGamesMemoryIsPassedOver) {
  // Two addresses lie in low memory, the second 16 bytes below 1 MB so that the packet would run
  // across that mark. The third starts inside RAM with only 64 bytes left for a 96-byte packet,
  // and the last wraps, 0xFFFFFFA0 + 96 being 0 in 32 bits.
  for (const GuestAddr bad : {0x40u, 0x000FFFF0u, 0x01FFFFC0u, 0xFFFFFFA0u}) {
    for (uint32_t a = 0; a < 0x100; a += 4) mem_write32(a, 0x5A5A5A5A);
    mem_write64(0x000FFFF0, 0x5A5A5A5A5A5A5A5Aull);
    // The colour word of a packet at 0x01FFFFC0 still falls inside RAM, so a draw that checked
    // only the start address would overwrite this marker.
    mem_write64(0x01FFFFC0 + flare_packet::kRgbaq, 0x77);
    add_element(0, 1, 0x1000, 32, 0.0f);
    add_element(1, 1, 0x1000, 32, 1.0f);
    mem_write32(element(0) + flare_element::kDrawPacket, bad);
    place_anchor(100.0f, -50.0f, 1.0f);
    call_game(&ctx, tiDrawLensFlares);
    const auto s = sent();
    ASSERT_EQ(s.size(), 1u) << bad;
    EXPECT_EQ(s[0].a[0], packet(1)) << bad;
    for (uint32_t a = 0; a < 0x100; a += 4) EXPECT_EQ(mem_read32(a), 0x5A5A5A5Au) << bad << " " << a;
    EXPECT_EQ(mem_read64(0x000FFFF0), 0x5A5A5A5A5A5A5A5Aull) << bad;
    EXPECT_EQ(mem_read64(0x01FFFFC0 + flare_packet::kRgbaq), 0x77u) << bad;
  }
}

// A flare record in the kernel's low memory is no flare: scene start links nothing there.
TEST_F(LensFlares, InitLinksNoFlareRecordOutsideTheGamesMemory) {
  for (uint32_t a = 0; a < 0x100; a += 4) mem_write32(a, 0x5A5A5A5A);
  // The bad record comes first, so linking the one behind it also shows that the walk goes on past
  // a record it refuses.
  mem_write32(kList, 0x40);
  mem_write32(kList + 4, kEmitter);
  mem_write32(kList + 8, 0);
  call_game_args(&ctx, tiLensFlaresInit, kBank);
  EXPECT_EQ(mem_read32(kEmitter + flare_emitter::kColourEntry), kColours + 32);  // the sound one is linked
  for (uint32_t a = 0; a < 0x100; a += 4) EXPECT_EQ(mem_read32(a), 0x5A5A5A5Au) << a;
}

TEST_F(LensFlares, AlphaComesFromTheAnchorObjectsOffset) {
  add_element(0, 1, 0x1000, 8, 0.0f);
  struct Case {
    float offset;
    uint32_t alpha;
  };
  // The alpha is 128 plus the offset, cut to an integer and not below 0: -28.5 gives 99.5 and so
  // 99, while -200 gives -72 and so 0.
  for (const Case& c : {Case{-128.0f, 0}, Case{0.0f, 128}, Case{-200.0f, 0}, Case{-28.5f, 99}}) {
    place_anchor(100.0f, -50.0f, 1.0f, c.offset);
    call_game(&ctx, tiDrawLensFlares);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].extra[0], 0x3F80000000808080ull | static_cast<uint64_t>(c.alpha) << 24) << c.offset;
  }
}

TEST_F(LensFlares, OnlyEnabledAnchorsInFrontAndOnTheScreenAreDrawn) {
  add_element(0, 1, 0x1000, 8, 0.0f);
  struct Case {
    float x, y, z;
    bool enabled, drawn;
  };
  const Case cases[] = {
      {512.0f, -448.0f, 1.0f, true, true},  // the edges are on the screen
      {0.0f, 0.0f, 1.0f, true, true},        {100.0f, -50.0f, 0.0f, true, false},
      {100.0f, -50.0f, -1.0f, true, false},  {513.0f, -50.0f, 1.0f, true, false},
      {100.0f, -449.0f, 1.0f, true, false},  {100.0f, -50.0f, 1.0f, false, false},
  };
  for (const Case& c : cases) {
    // A flag word of 1 makes ssTrigCheckEnable, which runs for real here, answer 0 for the anchor.
    mem_write32(model_parts::record(kParts, kAnchor) + model_part::kFlags, c.enabled ? 0 : 1);
    place_anchor(c.x, c.y, c.z);
    call_game(&ctx, tiDrawLensFlares);
    EXPECT_EQ(sent().size(), c.drawn ? 1u : 0u) << c.x << "," << c.y << "," << c.z << " " << c.enabled;
    // The draw control goes out when the drawn bank is reached, before any of its flares is looked
    // at, so it is there even when the flare is rejected.
    EXPECT_EQ(doubles.calls_of("gaBGT_ExecDrawCtrlData_VIF1").size(), 1u);
  }
}

TEST_F(LensFlares, TexturesLoadOnlyWhenTheirDescriptorChanges) {
  add_element(0, 1, 0x1000, 8, 0.0f);
  add_element(1, 1, 0x1000, 8, 0.1f);  // the same block
  add_element(2, 2, 0x1000, 8, 0.2f);  // another block, the same descriptor
  add_element(3, 0, 0, 8, 0.3f);       // never drawn
  add_element(4, 3, 0x2000, 8, 0.4f);  // another descriptor
  place_anchor(100.0f, -50.0f, 1.0f);
  call_game(&ctx, tiDrawLensFlares);
  std::vector<std::string> lines;
  for (const auto& c : doubles.calls()) {
    std::string s = c.name;
    // The low half of the first argument tells the buffers and packets apart. gaBGT_End is called
    // without arguments, so its register would hold only a leftover.
    if (c.name != "FlushCache" && c.name != "gaBGT_End") s += "(" + std::to_string(c.a[0] & 0xFFFF) + ")";
    lines.push_back(s);
  }
  const std::string tb0 = std::to_string(kTexBuffers & 0xFFFF), tb2 = std::to_string((kTexBuffers + 512) & 0xFFFF),
                    tb4 = std::to_string((kTexBuffers + 1024) & 0xFFFF);
  const auto draw = [](uint32_t k) { return "gaBGT_ExecDrawCommandData_VIF1(" + std::to_string(packet(k) & 0xFFFF) + ")"; };
  const std::string start = "gaBGT_Start(" + std::to_string(kBgtRingBase & 0xFFFF) + ")";
  // Element 1 repeats the last block and only its sprite is sent. Element 2 has a new block with
  // the same descriptor, so its buffer is executed but no texture is loaded. Element 3 is skipped
  // before it touches the remembered block, and element 4 brings a new descriptor and so the load,
  // the end and the restart of the ring. A cache flush precedes the calls of each drawn element,
  // after its packet is written.
  EXPECT_EQ(lines, (Names{"gaBGT_ExecDrawCtrlData_VIF1(" + std::to_string(kDrawCtrlFlare & 0xFFFF) + ")",
                          "FlushCache", "qelBGT_LoadGSTexClutData_VIF1(" + tb0 + ")", "gaBGT_End", start,
                          "qelBGT_ExecTBufferData_VIF1(" + tb0 + ")", draw(0),
                          "FlushCache", draw(1),
                          "FlushCache", "qelBGT_ExecTBufferData_VIF1(" + tb2 + ")", draw(2),
                          "FlushCache", "qelBGT_LoadGSTexClutData_VIF1(" + tb4 + ")", "gaBGT_End", start,
                          "qelBGT_ExecTBufferData_VIF1(" + tb4 + ")", draw(4)}));
}

TEST_F(LensFlares, BanksOfTheBehaviourKindAndUndrawnBanksGetNone) {
  add_element(0, 1, 0x1000, 8, 0.0f);
  place_anchor(100.0f, -50.0f, 1.0f);
  // Bank 7 spans three rows: rows 8 and 9 are stepped over even though they look drawn.
  mem_write32(bank_row(kBank) + kBankRows, 3);
  // A row count of 3 moves the index from 7 to 9, and the loop's own step takes it to 10.
  for (int32_t b : {8, 9}) mem_write32(bank_row(b) + kBankDrawn, 1);
  call_game(&ctx, tiDrawLensFlares);
  EXPECT_EQ(doubles.calls_of("gaBGT_ExecDrawCtrlData_VIF1").size(), 1u);
  EXPECT_EQ(sent().size(), 1u);

  for (int32_t b : {8, 9}) mem_write32(bank_row(b) + kBankDrawn, 0);
  struct Case {
    uint32_t drawn, kind;
  };
  // The first case is drawn but of the behaviour kind, the second of an ordinary kind but not
  // drawn; neither may send even the draw control.
  for (const Case& c : {Case{1, 3}, Case{0, 1}}) {
    doubles.clear_calls();
    mem_write32(bank_row(kBank) + kBankDrawn, c.drawn);
    mem_write32(bank_row(kBank) + kBankKind, c.kind);
    call_game(&ctx, tiDrawLensFlares);
    EXPECT_TRUE(doubles.calls().empty()) << c.drawn << " " << c.kind;
  }
  // A drawn bank with an empty list still has the draw control sent, once.
  doubles.clear_calls();
  // Bank 7 is still undrawn from the last case, so the one draw control expected comes from bank
  // 30, and bank 31 does not repeat it.
  mem_write32(bank_row(30) + kBankDrawn, 1);
  mem_write32(bank_row(31) + kBankDrawn, 1);
  call_game(&ctx, tiDrawLensFlares);
  EXPECT_EQ(doubles.names(), (Names{"gaBGT_ExecDrawCtrlData_VIF1"}));
}

TEST_F(LensFlares, BadListsCountsAndAnchorsStopInsideGuestMemory) {
  test::LogCapture log;
  add_element(0, 1, 0x1000, 8, 0.0f);
  // An element count far past the data and a negative one.
  mem_write32(kEmitter + flare_emitter::kElementCount, 0x7FFFFFFF);
  // As a signed number this is -16, which counts as no elements.
  mem_write32(kEmitter + 32 + flare_emitter::kElementCount, 0xFFFFFFF0);
  mem_write32(kEmitter + 32 + flare_emitter::kAnchor, 1);
  mem_write32(kList + 4, kEmitter + 32);
  // An anchor past the part table's end.
  mem_write32(kEmitter + 64 + flare_emitter::kAnchor, 9);
  mem_write32(kEmitter + 64 + flare_emitter::kElementCount, 1);
  mem_write32(kEmitter + 64 + flare_emitter::kElements, kElements);
  mem_write32(kList + 8, kEmitter + 64);
  place_anchor(100.0f, -50.0f, 1.0f);
  call_game(&ctx, tiDrawLensFlares);
  EXPECT_EQ(sent().size(), 1u);  // the first element; the rest of the walk holds no blocks
  // Init and the draw both run into the oversized count, yet it is reported once.
  EXPECT_EQ(log.count("has too many elements"), 1);
  EXPECT_EQ(log.count("hangs on no model part"), 1);

  // A list without its 0 ends where game memory does.
  const GuestAddr tail = kGuestRamBytes - 16;
  // The last four words of memory all name the flare with the negative count, so the walk has
  // entries up to the very end and nothing to draw from them.
  for (uint32_t k = 0; k < 4; ++k) mem_write32(tail + 4 * k, kEmitter + 32);
  mem_write32(kTable + bank_table::kLensFlares, tail);
  doubles.clear_calls();
  call_game(&ctx, tiDrawLensFlares);
  call_game_args(&ctx, tiLensFlaresInit, kBank);
  EXPECT_EQ(doubles.names(), (Names{"gaBGT_ExecDrawCtrlData_VIF1", "gaSetupDrawCtrlData"}));
}

// A flare list and an element count run as far as their data: the flare after 70,000 others
// and the element after 70,000 others are drawn.
TEST_F(LensFlares, LongListsAndCountsAreDrawnWhole) {
  constexpr uint32_t kMany = 70000;
  add_element(0, 1, 0x1000, 8, 0.0f);
  place_anchor(100.0f, -50.0f, 1.0f);
  constexpr GuestAddr kLong = 0x00800000, kIdle = kEmitter + 32;  // a flare of no elements
  mem_write32(kIdle + flare_emitter::kAnchor, kAnchor);
  for (uint32_t k = 0; k < kMany; ++k) mem_write32(kLong + 4 * k, kIdle);
  mem_write32(kLong + 4 * kMany, kEmitter);
  // Switched only after place_anchor has linked kEmitter through the short list. The idle flare
  // was not linked, so the draw drops it for want of an anchor position, but the walk must still
  // go on to the entry behind the 70,000.
  mem_write32(kTable + bank_table::kLensFlares, kLong);
  doubles.clear_calls();
  call_game(&ctx, tiDrawLensFlares);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].a[0], packet(0));

  mem_write32(kTable + bank_table::kLensFlares, kList);
  for (uint32_t w = 0; w < flare_element::kBytes; w += 4) mem_write32(element(kMany) + w, mem_read32(element(0) + w));
  mem_write32(element(kMany) + flare_element::kDrawPacket, packet(1));
  // Done after the copy above, which needed these arguments. With none of its own, element 0 is
  // skipped, and the single sprite has to come from element 70,000 and its packet.
  mem_write32(element(0) + flare_element::kTexArgs, 0);
  mem_write32(kEmitter + flare_emitter::kElementCount, kMany + 1);
  doubles.clear_calls();
  call_game(&ctx, tiDrawLensFlares);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].a[0], packet(1));
}

// A frame's flares and elements end where its share of work does: flares that name one array of
// 65,536 elements 10 times, then a second flare, are drawn whole with the frame's share; with a
// small share the draw stops at the same element each frame and the second flare waits.
TEST_F(LensFlares, TheDrawEndsWhereTheFramesShareEnds) {
  constexpr uint32_t kCount = 65536, kNamings = 10;
  add_element(0, 1, 0x1000, 8, 0.0f);
  // Only element 0 can be drawn, so one naming of the flare is one sprite but 65,536 steps of
  // work, skipped elements being charged too.
  for (uint32_t k = 1; k < kCount; ++k) mem_write32(element(k) + flare_element::kTexArgs, 0);
  mem_write32(kEmitter + flare_emitter::kElementCount, kCount);
  constexpr GuestAddr kSecond = kEmitter + 32, kSecondElements = 0x00600000;
  mem_write32(kSecond + flare_emitter::kAnchor, kAnchor);
  mem_write32(kSecond + flare_emitter::kElementCount, 1);
  mem_write32(kSecond + flare_emitter::kElements, kSecondElements);
  for (uint32_t w = 0; w < flare_element::kBytes; w += 4) mem_write32(kSecondElements + w, mem_read32(element(0) + w));
  // A packet of its own lets the last send tell whether the second flare was reached.
  mem_write32(kSecondElements + flare_element::kDrawPacket, packet(1));
  for (uint32_t k = 0; k < kNamings; ++k) mem_write32(kList + 4 * k, kEmitter);
  mem_write32(kList + 4 * kNamings, kSecond);
  mem_write32(kList + 4 * (kNamings + 1), 0);
  place_anchor(100.0f, -50.0f, 1.0f);
  // Init charges its walk to the share as well, so a new one is opened for the draw.
  work_share_open();
  call_game(&ctx, tiDrawLensFlares);
  ASSERT_EQ(sent().size(), kNamings + 1);
  EXPECT_EQ(sent().back().a[0], packet(1));
  EXPECT_FALSE(work_share_spent());

  std::vector<size_t> drawn;
  for (int frame = 0; frame < 2; ++frame) {
    doubles.clear_calls();
    work_share_open(kCount * 300);  // a few namings' worth
    call_game(&ctx, tiDrawLensFlares);
    EXPECT_TRUE(work_share_spent()) << frame;
    const auto s = sent();
    ASSERT_FALSE(s.empty()) << frame;
    EXPECT_LT(s.size(), kNamings) << frame;
    EXPECT_EQ(s.back().a[0], packet(0)) << frame;
    drawn.push_back(s.size());
  }
  // The draw keeps no place from one frame to the next: it starts again at the first bank and,
  // given an equal share, stops at the same element.
  EXPECT_EQ(drawn[0], drawn[1]);
}

// The data table, a flare record, the part table, the anchor's position and colour and an
// element's texture arguments are followed only inside the game's memory: one in the kernel's
// memory or past the end of memory is none, and the flare (or element) is not drawn.
TEST_F(LensFlares, RecordsOutsideTheGamesMemoryAreNotDrawn) {
  static constexpr GuestAddr kLow = 0x1000, kEnd = kGuestRamBytes;
  struct Case {
    const char* what;
    std::function<void()> place;
  };
  const Case cases[] = {
      {"data table in the kernel's memory",
       [] {
         mem_write32(kLow + bank_table::kLensFlares, kList);
         All_table_TBL.set(kBank, kLow);
       }},
      {"data table past the end of memory", [] { All_table_TBL.set(kBank, kEnd - 8); }},
      {"flare past the end of memory", [] { mem_write32(kList, kEnd - 8); }},
      {"part table past the end of memory", [] { pModelPartsHeader.set(kBank, kEnd - 2); }},
      {"anchor position in the kernel's memory",
       [] {
         const GuestAddr pos = mem_read32(kEmitter + flare_emitter::kAnchorPos);
         // The position itself is copied over intact, so the flare can only be refused for its
         // address.
         for (uint32_t k = 0; k < 16; k += 4) mem_write32(kLow + k, mem_read32(pos + k));
         mem_write32(kEmitter + flare_emitter::kAnchorPos, kLow);
       }},
      {"anchor colour past the end of memory", [] { mem_write32(kEmitter + flare_emitter::kColourEntry, kEnd - 8); }},
      {"texture arguments in the kernel's memory",
       [] {
         mem_write32(kLow, 0x1000);
         mem_write32(element(0) + flare_element::kTexArgs, kLow);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases overwrite tables and links, so the fixture is laid out afresh for each one.
    SetUp();
    add_element(0, 1, 0x1000, 8, 0.0f);
    place_anchor(100.0f, -50.0f, 1.0f);
    // The damage comes after init, which would otherwise write the anchor's position and colour
    // addresses over it.
    c.place();
    reset_unmapped_count_for_tests();
    call_game(&ctx, tiDrawLensFlares);
    EXPECT_TRUE(sent().empty());
    // Nothing drawn is not enough: a record must be refused before it is read, so the draw may not
    // touch an unmapped address. The counter is reset just before the draw to leave out the
    // set-up.
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
}

}  // namespace
}  // namespace gm3::game
