// main_rtn over the real 3D library: its fog, view and texture packets travel through the
// transfer ring, VIF1 and the GIF to the GS.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_texture.h"
#include "game/main/bank_draw.h"
#include "game/main/entry.h"
#include "runtime/core/memory.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/ga_fixture.h"
#include "tests/support/graphics_recorders.h"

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
  // A texture record of the image: GS base 0x1000, no CLUT area, default wrap and filter.
  GuestAddr texture(GuestAddr attr) {
    const GuestAddr rec = b->alloc(44);
    mem_write32(rec, attr);
    mem_write32(rec + 4, 0x1000);
    return rec;
  }
  // The texture packet of an object, as the bank's set-up builds it.
  void build_tbuffer(const test::BankBuilder::Object& o) {
    call_game_args(&main_ctx, qelSetupTBufferData, o.work, mem_read32(o.texture), mem_read32(o.texture + 4));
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

}  // namespace
}  // namespace gm3::game
