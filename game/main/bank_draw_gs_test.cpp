// main_rtn over the real 3D library: its fog, view and texture packets travel through the
// transfer ring, VIF1 and the GIF to the GS; a frame cut by the frame's share at any point leaves
// the hardware holding nothing of it, so the next frame sends what it sends after a whole one.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_texture.h"
#include "game/main/bank_draw.h"
#include "game/main/entry.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/ga_fixture.h"
#include "tests/support/graphics_recorders.h"
#include "tests/support/hang_alarm.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kStack = 0x00400000;
constexpr GuestAddr kSlot = 0x00700000;
constexpr uint32_t kBank = 20;
constexpr GuestAddr kLevel0 = 0x00500000;

class BankDrawGsTest : public test::GaTest {
 protected:
  void SetUp() override {
    GaTest::SetUp();
    main_ctx.set_sp(kStack);
    start_dma();
    bgt_ringbuffer = kBgtRingBase;
    b.emplace(kBank, 0x00800000);
  }
  void TearDown() override {
    work_share_reset_for_tests();
    GaTest::TearDown();
  }
  // A 16 x 16 image of 32-bit texels without a CLUT.
  GuestAddr image() {
    const GuestAddr attr = b->alloc(64);
    mem_write32(attr + tex_attr::kWidth, 16);
    mem_write32(attr + tex_attr::kHeight, 16);
    mem_write32(attr + tex_attr::kTw, 4);
    mem_write32(attr + tex_attr::kTh, 4);
    mem_write32(attr + tex_attr::kPsm, 0);
    mem_write32(attr + tex_attr::kTopLevel, 0);
    mem_write32(attr + tex_attr::kLevelImages, kLevel0);
    for (uint32_t k = 0; k < 256; ++k) mem_write32(kLevel0 + 4 * k, 0x80000000u | k);
    return attr;
  }
  // A texture record of the image: GS base 0x1000 unless given, no CLUT area, default wrap and
  // filter.
  GuestAddr texture(GuestAddr attr, uint32_t gs_base = 0x1000) {
    const GuestAddr rec = b->alloc(44);
    mem_write32(rec, attr);
    mem_write32(rec + 4, gs_base);
    return rec;
  }
  // The texture packet of an object, as the bank's set-up builds it.
  void build_tbuffer(const test::BankBuilder::Object& o) {
    call_game_args(&main_ctx, qelSetupTBufferData, o.work, mem_read32(o.texture), mem_read32(o.texture + 4));
  }

  // Two textured objects, each with its own image and texture packet (the game's own, as the
  // bank's set-up builds it), in the bank's draw list.
  void two_textured_objects() {
    for (const char* name : {"asViewMatrix2PosRUF", "ssGetNumBlurDrawObjForScene", "gaBGT_DrawObject",
                             "gaBGT_DrawObject_NoClippingCheck2", "gaObjectClippingCheck"})
      doubles.stub(name, 0);
    auto o1 = b->object(0, texture(image(), 0x1000), 0, true);
    auto o2 = b->object(0, texture(image(), 0x2000), 0, true);
    for (uint32_t k = 0; k < 3; ++k) mem_write32(b->fog() + 28 + 4 * k, 0x11 * (k + 1));
    build_tbuffer(o1);
    build_tbuffer(o2);
    b->draw_list({o1, o2});
  }
  // One frame of the bank's draw in a share of `units`; what the GS was sent.
  std::vector<test::GsEvent> frame(uint64_t units) {
    test::GsRecorder recorder;
    work_share_open(units);
    mem_write32(kSlot, 0);  // the texture-cache word, as the scene draw clears it before each pass
    call_game_args(&main_ctx, gaBGT_Start, kBgtRingBase, 0x8000);
    call_game_args(&main_ctx, main_rtn, kBank, 0, 0, 0, 0, kSlot);
    call_game(&main_ctx, gaBGT_End);
    work_share_open();
    return recorder.events;
  }

  std::optional<test::BankBuilder> b;
};

TEST_F(BankDrawGsTest, TwoObjectsSharingAnImageUploadItOnceAndQueueTheirOwnTextureData) {
  for (const char* name : {"asViewMatrix2PosRUF", "ssGetNumBlurDrawObjForScene", "gaBGT_DrawObject",
                           "gaBGT_DrawObject_NoClippingCheck2"})
    doubles.stub(name, 0);
  doubles.stub("gaObjectClippingCheck", 0);
  const GuestAddr attr = image();
  auto o1 = b->object(0, texture(attr), 0, true);
  auto o2 = b->object(0, texture(attr), 0, true);
  for (uint32_t k = 0; k < 3; ++k) mem_write32(b->fog() + 28 + 4 * k, 0x11 * (k + 1));  // scenery fog colour
  build_tbuffer(o1);
  build_tbuffer(o2);
  mem_write32(o2.work + tbuffer::kTex0, mem_read32(o2.work + tbuffer::kTex0) ^ 0x4000);  // tell the two apart
  b->draw_list({o1, o2});

  std::vector<test::GsEvent> events;
  {
    test::GsRecorder recorder;
    call_game_args(&main_ctx, gaBGT_Start, kBgtRingBase, 0x8000);
    call_game_args(&main_ctx, main_rtn, kBank, 0, 0, 0, 0, kSlot);
    call_game(&main_ctx, gaBGT_End);
    events = recorder.events;
  }
  EXPECT_EQ(main_ctx.sp(), kStack);
  uint32_t bitbltbuf = 0, images = 0;
  std::vector<uint64_t> tex0, fogcol;
  for (const auto& e : events) {
    if (e.image) ++images;
    else if (e.reg == 0x50) ++bitbltbuf;
    else if (e.reg == 0x06) tex0.push_back(e.value);
    else if (e.reg == 0x3D) fogcol.push_back(e.value);
  }
  EXPECT_EQ(bitbltbuf, 1u);
  EXPECT_EQ(images, 64u);  // 16 x 16 texels of 32 bits
  EXPECT_EQ(tex0, (std::vector<uint64_t>{mem_read64(o1.work + tbuffer::kTex0), mem_read64(o2.work + tbuffer::kTex0)}));
  EXPECT_EQ(fogcol, (std::vector<uint64_t>{0x332211}));  // the bank's fog colour
  EXPECT_EQ(doubles.calls_of("gaBGT_DrawObject_NoClippingCheck2").size(), 2u);
  EXPECT_EQ(mem_read32(kSlot), o2.texture);
}

TEST_F(BankDrawGsTest, AFrameCutAtAnyShareLeavesTheNextFrameAsAfterAWholeOne) {
  test::HangAlarm alarm(20);
  two_textured_objects();
  const uint64_t before = work_share_taken_total();
  const std::vector<test::GsEvent> whole = frame(kWorkShareUnits);
  const uint64_t need = work_share_taken_total() - before;
  ASSERT_GT(need, 1000u);
  const std::vector<test::GsEvent> reference = frame(kWorkShareUnits);
  ASSERT_EQ(reference, whole);
  uint32_t differing = 0, cut_garbled = 0;
  for (uint64_t units = 0; units <= need; ++units) {
    const std::vector<test::GsEvent> cut = frame(units);
    // What a cut frame sends is the whole frame's start, nothing else.
    if (cut.size() > whole.size() || !std::equal(cut.begin(), cut.end(), whole.begin())) ++cut_garbled;
    if (frame(kWorkShareUnits) != reference) {
      if (++differing <= 3) ADD_FAILURE() << "the frame after a cut at " << units << " units of " << need << " differs";
    }
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(cut_garbled, 0u);
}

}  // namespace
}  // namespace gm3::game
