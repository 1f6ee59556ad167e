// Builders of GS register streams for the tests: drawing state, vertices and uploads,
// written straight into the GS through gs_write_register and gs_transfer_qword.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/graphics/gs.h"

namespace gm3::test {

inline uint64_t frame_reg(uint32_t fbp_pages, uint32_t fbw, uint32_t psm, uint32_t mask = 0) {
  return fbp_pages | uint64_t{fbw} << 16 | uint64_t{psm} << 24 | uint64_t{mask} << 32;
}
inline uint64_t zbuf_reg(uint32_t zbp_pages, uint32_t psm, bool zmsk = false) {
  return zbp_pages | uint64_t{psm & 0xF} << 24 | uint64_t{zmsk} << 32;
}
inline uint64_t scissor_reg(uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
  return x0 | uint64_t{x1} << 16 | uint64_t{y0} << 32 | uint64_t{y1} << 48;
}
struct TestReg {
  bool ate = false; uint32_t atst = 1, aref = 0, afail = 0;
  bool date = false, datm = false, zte = false; uint32_t ztst = 1;
  uint64_t value() const {
    return uint64_t{ate} | uint64_t{atst} << 1 | uint64_t{aref} << 4 | uint64_t{afail} << 12 | uint64_t{date} << 14 |
           uint64_t{datm} << 15 | uint64_t{zte} << 16 | uint64_t{ztst} << 17;
  }
};
enum PrimFlags : uint32_t { kIip = 1 << 3, kTme = 1 << 4, kFge = 1 << 5, kAbe = 1 << 6, kFst = 1 << 8, kCtxt2 = 1 << 9 };
inline uint64_t tex0_reg(uint32_t tbp, uint32_t tbw, uint32_t psm, uint32_t tw, uint32_t th, bool tcc, uint32_t tfx,
                         uint32_t cbp = 0, uint32_t cpsm = 0, uint32_t csa = 0, uint32_t cld = 0) {
  return tbp | uint64_t{tbw} << 14 | uint64_t{psm} << 20 | uint64_t{tw} << 26 | uint64_t{th} << 30 | uint64_t{tcc} << 34 |
         uint64_t{tfx} << 35 | uint64_t{cbp} << 37 | uint64_t{cpsm} << 51 | uint64_t{csa} << 56 | uint64_t{cld} << 61;
}
inline uint64_t alpha_reg(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fix) {
  return a | b << 2 | c << 4 | d << 6 | uint64_t{fix} << 32;
}
inline uint64_t rgbaq_reg(uint32_t r, uint32_t g, uint32_t b, uint32_t a, float q = 1.0f) {
  uint32_t qb;
  std::memcpy(&qb, &q, 4);
  return r | g << 8 | b << 16 | uint64_t{a} << 24 | uint64_t{qb} << 32;
}
inline uint64_t st_reg(float s, float t) {
  uint32_t sb, tb;
  std::memcpy(&sb, &s, 4);
  std::memcpy(&tb, &t, 4);
  return sb | uint64_t{tb} << 32;
}
inline uint64_t uv_reg(float u, float v) {
  return static_cast<uint32_t>(u * 16) | uint64_t{static_cast<uint32_t>(v * 16)} << 16;
}
// A vertex at pixel (x, y) with XYOFFSET 0.
inline uint64_t xyz_reg(float x, float y, uint32_t z) {
  return static_cast<uint32_t>(x * 16) | uint64_t{static_cast<uint32_t>(y * 16) & 0xFFFF} << 16 | uint64_t{z} << 32;
}

// The bits one pixel of a format takes in transfer data (PSMCT24 and PSMZ24: 24).
inline uint32_t transfer_pixel_bits(uint32_t psm) {
  switch (psm) {
    case kPsmCt24: case kPsmZ24: return 24;
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: return 16;
    case kPsmT8: case kPsmT8H: return 8;
    case kPsmT4: case kPsmT4HL: case kPsmT4HH: return 4;
    default: return 32;
  }
}

// The 256-byte block of local memory that pixel (x, y) of a buffer lies in, by its address.
inline uint32_t memory_block_of(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  switch (psm) {
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: {
      const uint32_t v = psm == kPsmCt16 ? 0 : psm == kPsmCt16S ? 1 : psm == kPsmZ16 ? 2 : 3;
      return gs_half_index(bp, bw, x, y, v) / 128;
    }
    case kPsmT8: return gs_byte_index(bp, bw, x, y) / 256;
    case kPsmT4: return gs_nibble_index(bp, bw, x, y) / 512;
    default: return gs_word_index(bp, bw, x, y, psm == kPsmZ32 || psm == kPsmZ24) / 64;
  }
}

// Context 1 set to draw into a PSMCT32-style frame of fbw x 64 pixels at page fbp, whole scissor.
void gs_setup_frame(uint32_t fbp_pages, uint32_t fbw, uint32_t psm, uint32_t width, uint32_t height);
// `count` sprites of 32 x 32 pixels in rows of 20, sprite k over all 64 x 64 texels of its own
// texture: PSMCT32 at block 64 k, a buffer 64 wide, declared 1024 x 1024 (DECAL).
void draw_sprites_of_own_textures(uint32_t count);
// A host-to-local upload of packed pixel data (its size a multiple of 16 bytes, zero padded).
void gs_upload(uint32_t psm, uint32_t dbp, uint32_t dbw, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
               const std::vector<uint8_t>& bytes);
// The frame buffer read back as RGBA pixels (16-bit formats expanded, alpha 0x80 for bit 15).
std::vector<uint32_t> gs_read_frame(uint32_t fbp_pages, uint32_t fbw, uint32_t psm, uint32_t width, uint32_t height);

}  // namespace gm3::test
