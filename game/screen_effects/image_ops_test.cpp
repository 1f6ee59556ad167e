// The VRAM viewer's sprite and descriptor, the local-to-local move packet and the capture into
// the effect buffer, with the queue calls recorded.
#include "game/screen_effects/image_ops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/entry.h"
#include "game/main/life_cycle.h"
#include "game/main/scene_draw.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace image_ops;
using Names = std::vector<std::string>;

// The queue calls stand in as doubles; the packet builders run as they are.
class ImageOpsTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    EffectBuffer_Use = 0;
    for (const char* n : {"FlushCache", "gaBGT_ExecDrawCtrlData_VIF1", "qelBGT_ExecTBufferData_VIF1",
                          "gaBGT_ExecDrawCommandData_VIF1", "gaDmaSync_fromSPR", "gaBGT_DmaSendN_fromSPR_VIF1"})
      doubles.stub(n);
  }
  void view(const VramView& v) { vram_view(&ctx, v); }
  // The 64-bit data word of A+D pair k of a packet built by gaSetupDrawCtrlData (PRMODE 0,
  // TEST 1, ALPHA 2, FBA 3, TEX1 4, TEXA 5).
  static uint64_t ctrl_word(GuestAddr packet, uint32_t k) { return mem_read64(packet + 48 + 16 * k); }

  test::GameDoubles doubles;
};

TEST_F(ImageOpsTest, ViewerSpriteWords) {
  struct Case {
    uint32_t width, height;
    float x, y, w, h;
    uint64_t uv, xyz0, xyz1;
  };
  constexpr uint64_t z = kSpriteZ;
  const Case cases[] = {
      {512, 448, 0.0f, 0.0f, 512.0f, 448.0f, 0x1BF91FF9, 0x80008000u | z, 0x9BF09FF0u | z},
      {512, 448, 0.99f, 0.0f, 512.0f, 448.0f, 0x1BF91FF9, 0x8000800Fu | z, 0x9BF09FFFu | z},
      // A shifted copy: the far edge at 2 x + 511 (x = 2.5: 516.0 -> 0xA040).
      {256, 256, 2.5f, -1.5f, 514.5f, 446.5f, 0x0FF90FF9, 0x7FE88028u | z, 0x9BC0A040u | z},
  };
  for (const Case& c : cases) {
    view({kEffectBufferAddress, c.width, c.height, 9, 9, 0, 4, 128, c.x, c.y, c.w, c.h});
    SCOPED_TRACE(c.x);
    EXPECT_EQ(mem_read64(kViewerSprite + kSpriteRgbaq), 0x3F80000080808080ull);
    EXPECT_EQ(mem_read64(kViewerSprite + kSpriteUv1), c.uv);
    EXPECT_EQ(mem_read64(kViewerSprite + kSpriteXyz0), c.xyz0);
    EXPECT_EQ(mem_read64(kViewerSprite + kSpriteXyz1), c.xyz1);
  }
}

TEST_F(ImageOpsTest, ViewerQueuesControlTextureSpriteWithTheDescriptorOnItsStack) {
  // The template's other fields are kept.
  for (uint32_t off = 0; off < kTexAttrBytes; off += 4) mem_write32(kDefaultTexAttr + off, 0xA0000000u + off);
  std::vector<uint32_t> descriptor, tex_args;
  doubles.stub("qelSetupTBufferData", [&](Ctx* c, test::RecordedCall&) {
    for (uint32_t off = 0; off <= 28; off += 4) descriptor.push_back(mem_read32(c->a1() + off));
    tex_args = {c->a0(), c->a2(), c->a3(), c->t0(), c->t1(), c->t2(), c->t3()};
    for (uint32_t s = 0; s < 4; ++s) tex_args.push_back(mem_read32(c->sp() + 8 * s));
    EXPECT_LT(c->a1(), test::GuestCallTest::kStackTop);
    EXPECT_GE(c->a1(), c->sp() + 32);  // above the call's own argument slots
  });
  for (uint32_t fix : {64u, 0u}) {  // FIX 0 leaves the frame as it is, and still queues all three
    doubles.clear_calls();
    descriptor.clear();
    view({0x1C0000, 512, 448, 9, 8, 0x02, 4, fix, 0.0f, 0.0f, 512.0f, 448.0f});
    EXPECT_EQ(doubles.names(), (Names{"qelSetupTBufferData", "FlushCache", "gaBGT_ExecDrawCtrlData_VIF1",
                                      "qelBGT_ExecTBufferData_VIF1", "gaBGT_ExecDrawCommandData_VIF1"}));
    EXPECT_EQ(doubles.calls()[1].a[0], 0u);
    EXPECT_EQ(doubles.calls()[2].a[0], kViewerDrawCtrl);
    EXPECT_EQ(doubles.calls()[3].a[0], kViewerTex);
    EXPECT_EQ(doubles.calls()[4].a[0], kViewerSprite);
    EXPECT_EQ(descriptor, (std::vector<uint32_t>{512, 448, 9, 8, 2, 0xA0000014u, 4 * 512 * 448, 0xA000001Cu}));
    EXPECT_EQ(tex_args, (std::vector<uint32_t>{kViewerTex, 0x1C0000, 0, 0, 1, 1, 0, 0, 0, 0, 0}));
    // TME, ABE, FST; alpha test never passes and keeps the colour; (Cs - Cd) x FIX / 128 + Cd;
    // LCM 1, MXL 2, bilinear.
    EXPECT_EQ(ctrl_word(kViewerDrawCtrl, 0), 0x150u);
    EXPECT_EQ(ctrl_word(kViewerDrawCtrl, 1), 1u | 1u << 12 | 1u << 17);
    EXPECT_EQ(ctrl_word(kViewerDrawCtrl, 2), 0x64u | static_cast<uint64_t>(fix) << 32);
    EXPECT_EQ(ctrl_word(kViewerDrawCtrl, 3), 0u);
    EXPECT_EQ(ctrl_word(kViewerDrawCtrl, 4), 1u | 2u << 2 | 1u << 5 | 1u << 6);
  }
  EXPECT_EQ(ctx.sp(), kStackTop);
}

TEST_F(ImageOpsTest, MovePacketAfterTheScratchpadWait) {
  struct Case {
    uint32_t src, src_w, dst, dst_w, psm, sx, sy, dx, dy, w, h;
    uint64_t bitblt, trxpos, trxreg;
  };
  const Case cases[] = {
      {0x1C0000, 512, 0xA8000, 512, 0, 0, 0, 0, 0, 512, 448,
       0x1C0000 >> 6 | 8ull << 16 | (0xA8000ull >> 6) << 32 | 8ull << 48, 0, 512 | 448ull << 32},
      {0x1C0000, 512, 0xA8000, 512, 0, 0, 0, 0, 0, 0, 0,  // nothing to copy: the packet still goes
       0x1C0000 >> 6 | 8ull << 16 | (0xA8000ull >> 6) << 32 | 8ull << 48, 0, 0},
      // Fields are not masked: a source x of 0x10000 lands in the source y, a format of 0x1FF in
      // the buffer width above it (and past bit 63, nowhere).
      {0, 64, 0, 64, 0x1FF, 0x10000, 4, 5, 7, 1, 2, 1ull << 16 | 0x1FFull << 24 | 1ull << 48 | 0xFFull << 56,
       0x50000 | 5ull << 32 | 7ull << 48, 1 | 2ull << 32},
  };
  for (const Case& c : cases) {
    doubles.clear_calls();
    for (uint32_t off = 0; off < 0x70; off += 8) mem_write64(kMovePacket + off, 0xDEADDEADDEADDEADull);
    uint64_t at_wait = 0;
    doubles.stub("gaDmaSync_fromSPR", [&](Ctx*, test::RecordedCall&) { at_wait = mem_read64(kMovePacket + 0x30); });
    GuestStackFrame frame(&ctx, 32);
    mem_write64(frame.at(0), c.dy);
    mem_write64(frame.at(8), c.w);
    mem_write64(frame.at(16), c.h);
    call_game_args(&ctx, tiBGT_MoveImage, c.src, c.src_w, c.dst, c.dst_w, c.psm, c.sx, c.sy, c.dx);
    EXPECT_EQ(at_wait, 0xDEADDEADDEADDEADull);  // nothing written before the wait
    ASSERT_EQ(doubles.names(), (Names{"gaDmaSync_fromSPR", "gaBGT_DmaSendN_fromSPR_VIF1"}));
    EXPECT_EQ(doubles.calls()[1].args(2), (test::Words{kMovePacket, 7}));
    const std::vector<uint64_t> expected = {0x10000006, 0, 0, 0x5000000500000000ull, 0x1000000000008004ull, 0x0E,
                                            c.bitblt, 0x50, c.trxpos, 0x51, c.trxreg, 0x52, 2, 0x53};
    std::vector<uint64_t> packet;
    for (uint32_t off = 0; off < 0x70; off += 8) packet.push_back(mem_read64(kMovePacket + off));
    EXPECT_EQ(packet, expected) << std::hex << c.src;
  }
}

TEST_F(ImageOpsTest, CaptureDrawsTheFrameIntoTheEffectBufferAndReturns) {
  constexpr uint32_t kDrawn = 0x1C0000;
  ga_draw_fbuf_address = kDrawn;
  std::vector<uint32_t> targets;  // ga_draw_fbuf_address at each draw-buffer send
  std::vector<uint32_t> in_use;
  doubles.stub("gaBGT_ExecDBufferData_VIF1", [&](Ctx*, test::RecordedCall&) {
    targets.push_back(ga_draw_fbuf_address);  // the frame base the send puts in
    in_use.push_back(EffectBuffer_Use);
  });
  uint32_t texture_base = 0, texture_attr = 0;
  doubles.stub("qelSetupTBufferData", [&](Ctx* c, test::RecordedCall&) {
    texture_attr = c->a1();
    texture_base = c->a2();
  });
  call_game_args(&ctx, CaptureDBuffer, 512, 448);

  EXPECT_EQ(mem_read64(kCaptureSprite + kSpriteXyz1), 0x9BF89FF8u | kSpriteZ);
  EXPECT_EQ(doubles.names(),
            (Names{"qelSetupTBufferData", "FlushCache", "gaBGT_ExecDBufferData_VIF1", "gaBGT_ExecDrawCtrlData_VIF1",
                   "qelBGT_ExecTBufferData_VIF1", "gaBGT_ExecDrawCommandData_VIF1", "FlushCache",
                   "gaBGT_ExecDBufferData_VIF1"}));
  EXPECT_EQ(doubles.calls()[2].a[0], kCaptureDBuffer);
  EXPECT_EQ(doubles.calls()[3].a[0], kCaptureDrawCtrl);
  EXPECT_EQ(doubles.calls()[4].a[0], kCaptureTex);
  EXPECT_EQ(doubles.calls()[5].a[0], kCaptureSprite);
  EXPECT_EQ(doubles.calls()[7].a[0], kDrawBuffer0);
  EXPECT_EQ(targets, (std::vector<uint32_t>{kEffectBufferAddress, kDrawn}));
  EXPECT_EQ(in_use, (std::vector<uint32_t>{1, 1}));
  EXPECT_EQ(texture_base, kDrawn);
  EXPECT_EQ(texture_attr, kCaptureTexAttr);
  EXPECT_EQ(ga_draw_fbuf_address.get(), kDrawn);
  EXPECT_EQ(EffectBuffer_Use.get(), 0u);
  // FRAME 512 wide, depth writes on; the scissor over 512 x 448; the source replaces the frame
  // with the depth test on.
  EXPECT_EQ(mem_read64(kCaptureDBuffer + 48) >> 16 & 0x3F, 8u);
  EXPECT_EQ(mem_read64(kCaptureDBuffer + 64) >> 32 & 1, 0u);
  EXPECT_EQ(mem_read64(kCaptureDBuffer + 80), 511ull << 16 | 447ull << 48);
  EXPECT_EQ(ctrl_word(kCaptureDrawCtrl, 1), 1u | 1u << 12 | 1u << 16 | 1u << 17);
  EXPECT_EQ(ctrl_word(kCaptureDrawCtrl, 2), 0x64u | 128ull << 32);
  EXPECT_EQ(ctrl_word(kCaptureDrawCtrl, 3), 1u);
}

TEST_F(ImageOpsTest, CaptureOfAReducedSquare) {
  call_game_args(&ctx, CaptureDBuffer, 256, 256);
  EXPECT_EQ(mem_read64(kCaptureSprite + kSpriteXyz1), 0x8FF88FF8u | kSpriteZ);
  EXPECT_EQ(mem_read64(kCaptureDBuffer + 80), 255ull << 16 | 255ull << 48);
}

}  // namespace
}  // namespace gm3::game
