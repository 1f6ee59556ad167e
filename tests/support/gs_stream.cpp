/*
 * Turns common test steps into GS register writes: setting up a frame, uploading pixels and
 * drawing textured sprites. It also reads a frame back as 32-bit pixels once the rasteriser is
 * idle.
 */
#include "tests/support/gs_stream.h"

#include <algorithm>
#include <cstring>

namespace gm3::test {

void gs_setup_frame(uint32_t fbp_pages, uint32_t fbw, uint32_t psm, uint32_t width, uint32_t height) {
  gs_write_register(gsreg::kFrame1, frame_reg(fbp_pages, fbw, psm));
  // Scissor bounds are inclusive, hence the - 1; a width or height of 0 would wrap.
  gs_write_register(gsreg::kScissor1, scissor_reg(0, width - 1, 0, height - 1));
  gs_write_register(gsreg::kXyoffset1, 0);
  gs_write_register(gsreg::kTest1, TestReg{}.value());
  gs_write_register(gsreg::kColclamp, 1);
  gs_write_register(gsreg::kPrmodecont, 1);
}

void gs_upload(uint32_t psm, uint32_t dbp, uint32_t dbw, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
               const std::vector<uint8_t>& bytes) {
  gs_write_register(gsreg::kBitbltbuf, uint64_t{dbp} << 32 | uint64_t{dbw} << 48 | uint64_t{psm} << 56);
  gs_write_register(gsreg::kTrxpos, uint64_t{x} << 32 | uint64_t{y} << 48);
  gs_write_register(gsreg::kTrxreg, w | uint64_t{h} << 32);
  // Writing TRXDIR starts the transfer with the parameters above, so it comes last, just before
  // the data.
  gs_write_register(gsreg::kTrxdir, 0);
  for (size_t pos = 0; pos < bytes.size(); pos += 16) {
    uint8_t q[16] = {};
    // A short tail is padded with zeros: 20 bytes go out as two quadwords, the second with 4 bytes
    // of data.
    std::memcpy(q, bytes.data() + pos, std::min<size_t>(16, bytes.size() - pos));
    gs_transfer_qword(q);
  }
}

std::vector<uint32_t> gs_read_frame(uint32_t fbp_pages, uint32_t fbw, uint32_t psm, uint32_t width, uint32_t height) {
  // Drawing may still be pending, and the pixels below are read straight from local memory.
  wait_rasteriser_idle();
  std::vector<uint32_t> out(static_cast<size_t>(width) * height);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // A page is 32 blocks, and the read takes a block address.
      uint32_t v = gs_read_pixel(psm, fbp_pages * 32, fbw, x, y);
      if ((psm & 7) == 2) v = expand_rgba16(v, 0, 0x80, false);
      else if (psm == kPsmCt24) v |= 0xFF000000u;
      out[static_cast<size_t>(y) * width + x] = v;
    }
  return out;
}

void draw_sprites_of_own_textures(uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    const float x = static_cast<float>((k % 20) * 32), y = static_cast<float>((k / 20) * 32);
    // A 64 x 64 PSMCT32 texture fills 64 blocks, so neighbours do not overlap. Sprite 21 lands at
    // (32, 32) and reads from block 1344.
    gs_write_register(gsreg::kTex0_1, tex0_reg(k * 64, 1, kPsmCt32, 10, 10, true, 1));
    gs_write_register(gsreg::kPrim, 6 | kTme | kFst);
    gs_write_register(gsreg::kUv, uv_reg(0, 0));
    gs_write_register(gsreg::kXyz2, xyz_reg(x, y, 0));
    gs_write_register(gsreg::kUv, uv_reg(64, 64));
    gs_write_register(gsreg::kXyz2, xyz_reg(x + 32, y + 32, 0));
  }
}

}  // namespace gm3::test
