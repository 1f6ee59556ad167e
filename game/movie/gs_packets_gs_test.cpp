// The movie's packets through the runtime's real DMA controller, GIF and GS.
#include <gtest/gtest.h>

#include <cstdint>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/graphics/gs.h"
#include "tests/support/graphics_library_fixture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kPacket = 0x01000000;
constexpr GuestAddr kPicture = 0x01200000;
constexpr GuestAddr kLayer = 0x01300000;
constexpr GuestAddr kClearBuffer = 0x00700000;
constexpr uint32_t kGifChannel = 0x1000A000;

class MovieGsTest : public test::GraphicsLibraryTest {
 protected:
  void SetUp() override {
    GraphicsLibraryTest::SetUp();
    put_dma_tables();
    put_load_image_table();
    main_ctx.set_sp(0x01F00000);
    // Each is a PACKED GIF tag with one register to a loop (NREG 1 in bits 60 to 63), whose
    // descriptor 0xE stands for A+D; the loop count is left at zero.
    for (GuestAddr tag : {0x01939B90u, 0x01939BA0u, 0x01939BB0u, 0x01939BC0u, 0x01939BD0u}) {
      mem_write64(tag, uint64_t{1} << 60);
      mem_write64(tag + 8, 0xE);
    }
    AA_MojiBuffWk = kLayer;
  }
  // The texel of picture pixel (x, y) in the decoder's layout: macroblocks column by column.
  static uint32_t texel(uint32_t x, uint32_t y) { return 0x80000000u | (y << 12) | (x << 4) | 5; }
  static void put_picture(uint32_t w, uint32_t h) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // A macroblock is 16 x 16 texels of 4 bytes, 1024 in all. Pixel (20, 5) of a 32 x 32
        // picture lies in macroblock 1 * 2 + 0 = 2, so at byte 2048 + 5 * 64 + 4 * 4 = 2384.
        const uint32_t mb = (x / 16) * (h / 16) + y / 16;
        mem_write32(kPicture + mb * 1024 + (y % 16) * 64 + (x % 16) * 4, texel(x, y));
      }
  }
};

TEST_F(MovieGsTest, EvenPacketUploadsThePictureTexelExact) {
  put_picture(32, 32);
  // The nibbles differ so that their order within a byte shows: the low one, 1, is the even pixel
  // and the high one, 2, the odd pixel.
  for (uint32_t k = 0; k < kTextLayerBytes; k += 4) mem_write32(kLayer + k, 0x21212121);
  call_game_args(&main_ctx, AA_setImageTag, kPacket, kPicture, 0, 32, 32, 0x00500000);
  run(sceDmaSend, {kGifChannel, kPacket});
  wait_rasteriser_idle();
  for (uint32_t y = 0; y < 32; ++y)
    for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(gs_read_pixel(kPsmCt32, 0x2A00, 8, x, y), texel(x, y)) << x << "," << y;
  // The column just right of the picture is still zero: the upload is no wider than asked.
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0x2A00, 8, 32, 0), 0u);
  EXPECT_EQ(gs_read_pixel(kPsmT4, 0x3800, 8, 0, 0), 1u);    // the text layer's nibbles
  EXPECT_EQ(gs_read_pixel(kPsmT4, 0x3800, 8, 511, 447), 2u);
}

TEST_F(MovieGsTest, ClearFillsTheFrameBuffersAndStopsAtThePictureTexture) {
  doubles.stub("memalign", kClearBuffer);
  doubles.stub("free", 0);
  put_picture(16, 16);
  call_game_args(&main_ctx, AA_setImageTag, kPacket, kPicture, 0, 16, 16, 0x00500000);
  run(sceDmaSend, {kGifChannel, kPacket});
  wait_rasteriser_idle();
  call_game_args(&main_ctx, AA_clearGsMem, 255, 0, 0, 512, 448);
  wait_rasteriser_idle();
  // The call asks for 448 lines and the clear covers 1344, so 1343 is its last line.
  for (uint32_t y : {0u, 447u, 448u, 1343u})
    for (uint32_t x : {0u, 511u}) EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 8, x, y), 0x000000FFu) << x << "," << y;
  // The cleared area is 512 * 1344 pixels of 4 bytes, 2752512 bytes or 0x2A00 blocks of 256, so
  // the picture begins exactly where it ends.
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0x2A00, 8, 0, 0), texel(0, 0));  // the first block above them
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0x2A00, 8, 15, 15), texel(15, 15));
}

}  // namespace
}  // namespace gm3::game
