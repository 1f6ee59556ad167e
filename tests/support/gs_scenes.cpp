// The rasteriser's test scenes, drawn through GS register writes.
#include "tests/support/gs_scenes.h"

#include <cstring>

#include "tests/support/gs_stream.h"

namespace gm3::test {
namespace {

constexpr uint32_t kW = kSceneWidth, kH = kSceneHeight;
constexpr uint32_t kTexBlock = 1024;  // texture base block (page 32)
// Page 64. The frame (pages 0 and 1), the depth buffer of scene_depth (from page 8), the texture
// and the CLUT thus stay apart.
constexpr uint32_t kClutBlock = 2048;

void w(uint32_t a, uint64_t v) { gs_write_register(a, v); }

// Writing XYZ2 is the drawing kick: colour, ST and UV must be written before it, as the vertex
// takes their current values.
void vertex(float x, float y, uint32_t z = 0) { w(gsreg::kXyz2, xyz_reg(x, y, z)); }

// A sprite from corner to corner at depth 0. It leaves PRIM set to sprites, so a scene sets its
// own PRIM afterwards.
void background(uint32_t r, uint32_t g, uint32_t b) {
  w(gsreg::kPrim, 6);
  w(gsreg::kRgbaq, rgbaq_reg(r, g, b, 0x80));
  vertex(0, 0);
  vertex(kW, kH);
}

// A 16 x 16 test texture: colour ramps with a checker in the alpha.
uint32_t texel_colour(uint32_t x, uint32_t y) {
  // Blue and alpha flip together: texel (1, 0) is 0x80FF0010 and texel (1, 1) is 0x40201010.
  return (x * 16) | (y * 16) << 8 | ((x ^ y) & 1 ? 0xFF : 0x20) << 16 | ((x + y) & 1 ? 0x80u : 0x40u) << 24;
}

// Uploads the test texture in a format; indexed formats get a CLUT with the same colours.
uint64_t upload_texture(uint32_t psm) {
  std::vector<uint8_t> bytes;
  const bool indexed8 = psm == kPsmT8 || psm == kPsmT8H, indexed4 = psm == kPsmT4 || psm == kPsmT4HL || psm == kPsmT4HH;
  if (indexed8 || indexed4) {
    // CLUT: 256 (or 16) PSMCT32 colours at kClutBlock, in the CSM1 arrangement.
    std::vector<uint8_t> clut;
    const uint32_t n = indexed8 ? 256 : 16;
    std::vector<uint32_t> table(n);
    // The top bit is forced on, so alpha is 0x80 or 0xC0. Entry 17 takes the texel colour at x =
    // 1, y = 5, which gives 0xC0205010.
    for (uint32_t i = 0; i < n; ++i) table[i] = texel_colour(i % 16, (i / 16) * 5 % 16) | 0x80000000u;
    const uint32_t cw = indexed8 ? 16 : 8, ch = indexed8 ? 16 : 2;
    std::vector<uint32_t> pixels(cw * ch);
    for (uint32_t i = 0; i < n; ++i) {
      // For 256 colours CSM1 swaps bits 3 and 4 of the index: entry 8 lies at (0, 1), below entry
      // 0, and entry 16 at (8, 0). The 16-colour table is simply two rows of eight.
      const uint32_t x = indexed8 ? ((i >> 4) & 1) * 8 + (i & 7) : i & 7;
      const uint32_t y = indexed8 ? ((i >> 5) & 7) * 2 + ((i >> 3) & 1) : i >> 3;
      pixels[y * cw + x] = table[i];
    }
    clut.resize(pixels.size() * 4);
    std::memcpy(clut.data(), pixels.data(), clut.size());
    gs_upload(kPsmCt32, kClutBlock, 1, 0, 0, cw, ch, clut);
  }
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      const uint32_t c = texel_colour(x, y);
      // Texel (3, 2) gives 27, or 11 after the 4-bit mask. The largest value is 15 * 7 + 15 * 3 =
      // 150, so the 8-bit mask changes nothing.
      const uint32_t index = (x * 7 + y * 3) & (indexed4 ? 0xF : 0xFF);
      switch (psm) {
        case kPsmCt32: for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(c >> (8 * k))); break;
        case kPsmCt24: for (int k = 0; k < 3; ++k) bytes.push_back(static_cast<uint8_t>(c >> (8 * k))); break;
        case kPsmCt16: {
          // Keeps the top five bits of each colour and puts the checker in bit 15: texel (1, 0)
          // becomes 0xFC02, stored low byte first.
          const uint32_t v = ((c & 0xFF) >> 3) | (((c >> 8) & 0xFF) >> 3) << 5 | (((c >> 16) & 0xFF) >> 3) << 10 | ((x + y) & 1) << 15;
          bytes.push_back(static_cast<uint8_t>(v));
          bytes.push_back(static_cast<uint8_t>(v >> 8));
          break;
        }
        case kPsmT8: bytes.push_back(static_cast<uint8_t>(index)); break;
        case kPsmT4:
          // Two texels share a byte, the even one in the low nibble and pushed first: in row 0,
          // texels 2 and 3 have indices 14 and 5 and make 0x5E.
          if (x & 1) bytes.back() = static_cast<uint8_t>(bytes.back() | index << 4);
          else bytes.push_back(static_cast<uint8_t>(index));
          break;
        // The formats held in the top byte add nothing here, so bytes is still empty when the
        // block below fills it.
        default: break;
      }
    }
  uint32_t upload_psm = psm;
  if (psm == kPsmT8H || psm == kPsmT4HL || psm == kPsmT4HH) {
    // These live in the top byte of 32-bit words: upload whole words.
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const uint32_t index = (x * 7 + y * 3) & (psm == kPsmT8H ? 0xFF : 0xF);
        // PSMT4HL uses the low nibble of the top byte and PSMT4HH the high one: index 11 gives the
        // words 0x0BABCDEF and 0xB0ABCDEF. The lower 24 bits are filler outside the index.
        const uint32_t top = psm == kPsmT8H ? index : psm == kPsmT4HL ? index : index << 4;
        const uint32_t word = 0x00ABCDEF | top << 24;
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(word >> (8 * k)));
      }
    upload_psm = kPsmCt32;
  }
  gs_upload(upload_psm, kTexBlock, 1, 0, 0, 16, 16, bytes);
  // TEXA supplies the alpha that PSMCT24 lacks (0x80) and the two values that bit 15 of PSMCT16
  // selects (0x80 or 0xFF).
  w(gsreg::kTexa, 0x80 | uint64_t{0xFF} << 32);
  // For indexed formats the last field is 1, so writing this value to TEX0 loads the CLUT. The
  // caller must therefore write it after the uploads done here.
  return tex0_reg(kTexBlock, 1, psm, 4, 4, true, 0, kClutBlock, kPsmCt32, 0, (psm == kPsmCt32 || psm == kPsmCt24 || psm == kPsmCt16) ? 0 : 1);
}

void scene_flat() {
  background(20, 20, 40);
  w(gsreg::kPrim, 3);
  w(gsreg::kRgbaq, rgbaq_reg(255, 0, 0, 0x80));
  vertex(4, 4); vertex(60, 10); vertex(20, 58);
  w(gsreg::kRgbaq, rgbaq_reg(0, 255, 0, 0x80));
  vertex(60, 10); vertex(62, 62); vertex(20, 58.5f);  // flat: colour of the last vertex
  // A single vertex does not complete a triangle, so no blue appears.
  w(gsreg::kRgbaq, rgbaq_reg(0, 0, 255, 0x80));
  vertex(40.25f, 2.75f);
}

void scene_gouraud() {
  background(0, 0, 0);
  // Four vertices make two triangles that share the edge between the second and third.
  w(gsreg::kPrim, 4 | kIip);  // strip
  w(gsreg::kRgbaq, rgbaq_reg(255, 0, 0, 0x80)); vertex(2, 2);
  w(gsreg::kRgbaq, rgbaq_reg(0, 255, 0, 0x80)); vertex(62, 6);
  w(gsreg::kRgbaq, rgbaq_reg(0, 0, 255, 0x80)); vertex(6, 40);
  w(gsreg::kRgbaq, rgbaq_reg(255, 255, 255, 0x80)); vertex(58, 62);
}

void scene_textured(uint32_t psm) {
  background(30, 30, 30);
  const uint64_t tex0 = upload_texture(psm);
  w(gsreg::kTex0_1, tex0);
  w(gsreg::kClamp1, 0);
  // Nearest sprite, texel coordinates, magnified 2x.
  w(gsreg::kTex1_1, 0);
  w(gsreg::kPrim, 6 | kTme | kFst);
  w(gsreg::kRgbaq, rgbaq_reg(0x80, 0x80, 0x80, 0x80));
  w(gsreg::kUv, uv_reg(0, 0)); vertex(0, 0);
  w(gsreg::kUv, uv_reg(16, 16)); vertex(32, 32);
  // Bilinear perspective triangle with MODULATE of a Gouraud colour, repeating twice.
  w(gsreg::kTex1_1, 1 << 5);
  w(gsreg::kPrim, 3 | kTme | kIip);
  w(gsreg::kSt, st_reg(0, 0)); w(gsreg::kRgbaq, rgbaq_reg(0xFF, 0x80, 0x80, 0x80, 1.0f)); vertex(34, 2);
  // Coordinates are divided by Q: S is 4 / 2 = 2 here and T is 1 / 0.5 = 2 at the next vertex,
  // which is two repeats each. Q travels in RGBAQ, so each vertex needs its own RGBAQ write.
  w(gsreg::kSt, st_reg(4.0f, 0)); w(gsreg::kRgbaq, rgbaq_reg(0x80, 0xFF, 0x80, 0x80, 2.0f)); vertex(62, 30);
  w(gsreg::kSt, st_reg(0, 1.0f)); w(gsreg::kRgbaq, rgbaq_reg(0x80, 0x80, 0xFF, 0x80, 0.5f)); vertex(2, 62);
  // HIGHLIGHT sprite with CLAMP: the last texels repeat past the edge.
  w(gsreg::kTex1_1, 0);
  w(gsreg::kClamp1, 1 | 1 << 2);
  // Swaps just the two-bit texture function at bit 35 for 2 (HIGHLIGHT) and keeps the rest of
  // TEX0.
  w(gsreg::kTex0_1, (tex0 & ~(3ull << 35)) | 2ull << 35);
  w(gsreg::kPrim, 6 | kTme | kFst);
  w(gsreg::kRgbaq, rgbaq_reg(0x40, 0x40, 0x40, 0x20));
  w(gsreg::kUv, uv_reg(0, 0)); vertex(40, 40);
  // 24 texels over 24 pixels of a 16-texel texture: the last 8 columns and rows show the clamped
  // edge.
  w(gsreg::kUv, uv_reg(24, 24)); vertex(64, 64);
}

void scene_alpha() {
  // A gradient to blend over.
  w(gsreg::kPrim, 6 | kIip);
  // Eight bands of 8 rows cover the whole frame, so no background is needed. Their alpha, 0 to
  // 224, feeds the mode that blends by destination alpha.
  for (uint32_t band = 0; band < 8; ++band) {
    w(gsreg::kRgbaq, rgbaq_reg(band * 32, 255 - band * 32, 128, band * 32));
    vertex(0, band * 8.0f);
    vertex(kW, band * 8.0f + 8);
  }
  const uint64_t modes[] = {
      alpha_reg(0, 1, 0, 1, 0),      // Cs*As + Cd*(1-As)
      alpha_reg(0, 2, 2, 1, 0x80),   // Cd + Cs
      alpha_reg(1, 0, 2, 2, 0x40),   // (Cd - Cs) * 0.5
      alpha_reg(0, 1, 1, 1, 0),      // by destination alpha
  };
  for (int k = 0; k < 4; ++k) {
    // Alpha 0x80 counts as 1.0, so the source alpha 0x60 is 0.75: in the first mode, red over the
    // top band becomes 200 * 0.75 + 0 = 150.
    w(gsreg::kAlpha1, modes[k]);
    w(gsreg::kPrim, 6 | kAbe);
    w(gsreg::kRgbaq, rgbaq_reg(200, 100, 50, 0x60));
    // Strips 12 pixels wide with gaps of 3: the first spans x 4 to 16, the last 49 to 61.
    vertex(4 + k * 15.0f, 4);
    vertex(16 + k * 15.0f, 60);
  }
  // PABE: only source alpha >= 0x80 blends; colour clamp off wraps.
  w(gsreg::kPabe, 1);
  // Without the clamp, blue 250 added to the bands' 128 gives 378, which wraps to 122. Alpha runs
  // from 0x7F to 0xFF across the triangle, so PABE switches blending on inside it.
  w(gsreg::kColclamp, 0);
  w(gsreg::kAlpha1, alpha_reg(0, 2, 2, 1, 0x80));
  w(gsreg::kPrim, 3 | kAbe | kIip);
  w(gsreg::kRgbaq, rgbaq_reg(250, 250, 250, 0x7F)); vertex(0, 40);
  w(gsreg::kRgbaq, rgbaq_reg(250, 0, 250, 0x90)); vertex(64, 44);
  w(gsreg::kRgbaq, rgbaq_reg(0, 250, 250, 0xFF)); vertex(30, 64);
  w(gsreg::kPabe, 0);
  w(gsreg::kColclamp, 1);
}

void scene_depth() {
  w(gsreg::kZbuf1, zbuf_reg(8, kPsmZ24));
  // Clear depth with a z-only style sprite (ALWAYS), then draw with GEQUAL / GREATER.
  TestReg t;
  t.zte = true;
  t.ztst = 1;
  w(gsreg::kTest1, t.value());
  // With ALWAYS in force and vertices at depth 0, this also clears the depth buffer, which the
  // tests below compare against.
  background(0, 0, 0);
  t.ztst = 2;
  w(gsreg::kTest1, t.value());
  w(gsreg::kPrim, 3 | kIip);
  w(gsreg::kRgbaq, rgbaq_reg(255, 0, 0, 0x80)); vertex(0, 0, 0x100000);
  w(gsreg::kRgbaq, rgbaq_reg(255, 0, 0, 0x80)); vertex(64, 0, 0x100000);
  w(gsreg::kRgbaq, rgbaq_reg(255, 0, 0, 0x80)); vertex(32, 64, 0x100000);
  w(gsreg::kRgbaq, rgbaq_reg(0, 255, 0, 0x80)); vertex(0, 10, 0x200000);
  // Green's depth falls from 0x200000 at x = 0 to 0 at x = 64 and meets the red's 0x100000 at x =
  // 32, so over the red it shows on the left half.
  w(gsreg::kRgbaq, rgbaq_reg(0, 255, 0, 0x80)); vertex(64, 50, 0x000000);
  w(gsreg::kRgbaq, rgbaq_reg(0, 255, 0, 0x80)); vertex(0, 60, 0x200000);
  t.ztst = 3;  // GREATER: equal depth does not pass
  w(gsreg::kTest1, t.value());
  w(gsreg::kPrim, 6);
  w(gsreg::kRgbaq, rgbaq_reg(0, 0, 255, 0x80));
  // At the red's own depth this sprite fails over the red and shows beside it. The smaller one
  // that follows is nearer and passes throughout.
  vertex(40, 20, 0x100000); vertex(60, 40, 0x100000);
  w(gsreg::kXyz2, xyz_reg(44, 24, 0x180000)); w(gsreg::kXyz2, xyz_reg(56, 36, 0x180000));
  // Alpha test: fail modes on a Gouraud-alpha strip.
  t = TestReg{};
  t.ate = true;
  t.atst = 5;  // GEQUAL
  t.aref = 0x40;
  t.afail = 3;  // RGB only
  w(gsreg::kTest1, t.value());
  w(gsreg::kPrim, 6);
  // Alpha 0x20 is below the reference 0x40, so the test fails across the sprite: its colour is
  // written and the frame's alpha is kept.
  w(gsreg::kRgbaq, rgbaq_reg(255, 255, 0, 0x20));
  vertex(2, 44); vertex(20, 62);
}

void scene_fog() {
  background(0, 0, 128);
  w(gsreg::kFogcol, 0x00C0C0C0);
  w(gsreg::kPrim, 3 | kIip | kFge);
  // XYZF2 carries the fog coefficient in its top byte: 0xFF leaves the vertex colour, 0x00 gives
  // the fog colour, and values between mix the two.
  w(gsreg::kRgbaq, rgbaq_reg(255, 0, 0, 0x80)); w(gsreg::kXyzf2, xyz_reg(2, 2, 0) | 0xFFull << 56);
  w(gsreg::kRgbaq, rgbaq_reg(0, 255, 0, 0x80)); w(gsreg::kXyzf2, xyz_reg(62, 20, 0) | 0x80ull << 56);
  w(gsreg::kRgbaq, rgbaq_reg(255, 255, 0, 0x80)); w(gsreg::kXyzf2, xyz_reg(10, 62, 0) | 0x00ull << 56);
}

void scene_sprites() {
  background(10, 10, 10);
  w(gsreg::kPrim, 6);
  for (int k = 0; k < 8; ++k) {
    w(gsreg::kRgbaq, rgbaq_reg(40 * k, 255 - 30 * k, 90, 0x80));
    vertex(k * 7.5f + 0.25f, k * 3.0f + 0.5f);
    vertex(k * 7.5f + 10.75f, k * 3.0f + 30.5f);
  }
  // A second context with its own scissor and offset.
  w(gsreg::kFrame2, frame_reg(0, 1, kPsmCt32));
  w(gsreg::kScissor2, scissor_reg(8, 55, 40, 60));
  // Offsets are in sixteenths of a pixel, so the sprite moves by 4 to (-4, 26)-(76, 76). The
  // scissor then leaves x 8 to 55 and y 40 to 60, both ends included.
  w(gsreg::kXyoffset2, 16 * 4 | uint64_t{16 * 4} << 32);
  w(gsreg::kTest2, TestReg{}.value());
  w(gsreg::kPrim, 6 | kCtxt2);
  w(gsreg::kRgbaq, rgbaq_reg(255, 255, 255, 0x80));
  vertex(0, 30); vertex(80, 80);
}

void scene_lines() {
  background(0, 0, 0);
  w(gsreg::kPrim, 2 | kIip);  // line strip
  w(gsreg::kRgbaq, rgbaq_reg(255, 0, 0, 0x80)); vertex(2, 2);
  w(gsreg::kRgbaq, rgbaq_reg(0, 255, 0, 0x80)); vertex(60, 10);
  w(gsreg::kRgbaq, rgbaq_reg(0, 0, 255, 0x80)); vertex(30, 60);
  // Back to the first point: four vertices give three joined lines that close the outline.
  w(gsreg::kRgbaq, rgbaq_reg(255, 255, 255, 0x80)); vertex(2, 2);
  w(gsreg::kPrim, 1);
  w(gsreg::kRgbaq, rgbaq_reg(255, 255, 0, 0x80));
  vertex(0, 32); vertex(64, 33.5f);
  vertex(32, 0); vertex(33, 64);
  w(gsreg::kPrim, 0);
  for (int k = 0; k < 16; ++k) {
    w(gsreg::kRgbaq, rgbaq_reg(k * 16, 255, 255 - k * 16, 0x80));
    // Each vertex is one point, stepping through four rows: k = 5 lies at (45, 51).
    vertex(40 + k, 50 + (k % 4));
  }
}

void scene_frame16() {
  // Drawing into a PSMCT16 frame with a write mask and the FBA bit.
  w(gsreg::kFrame1, frame_reg(0, 1, kPsmCt16));
  background(255, 128, 64);
  // The mask is in 32-bit colour layout and protects the five red bits that PSMCT16 keeps, so the
  // background's red stays under the triangle. FBA sets the stored alpha bit although the source
  // alpha is 0.
  w(gsreg::kFrame1, frame_reg(0, 1, kPsmCt16, 0x000000F8));
  w(gsreg::kFba1, 1);
  w(gsreg::kPrim, 3 | kIip);
  w(gsreg::kRgbaq, rgbaq_reg(0, 0, 255, 0x00)); vertex(0, 0);
  w(gsreg::kRgbaq, rgbaq_reg(0, 255, 0, 0x00)); vertex(64, 0);
  w(gsreg::kRgbaq, rgbaq_reg(255, 255, 255, 0x00)); vertex(0, 64);
  w(gsreg::kFba1, 0);
}

}  // namespace

// The order matters: the demo picks each scene's frame and mosaic cell by its index here, and the
// 8 + 8 scenes fill its 16 cells.
std::vector<Scene> scenes() {
  std::vector<Scene> s = {{"flat", scene_flat}, {"gouraud", scene_gouraud}, {"alpha", scene_alpha},
                          {"depth", scene_depth}, {"fog", scene_fog},       {"sprites", scene_sprites},
                          {"lines", scene_lines}, {"frame16", scene_frame16, kPsmCt16}};
  const std::pair<const char*, uint32_t> formats[] = {
      {"tex_ct32", kPsmCt32}, {"tex_ct24", kPsmCt24}, {"tex_ct16", kPsmCt16}, {"tex_t8", kPsmT8},
      {"tex_t4", kPsmT4},     {"tex_t8h", kPsmT8H},   {"tex_t4hl", kPsmT4HL}, {"tex_t4hh", kPsmT4HH}};
  // The format is copied into the closure, which outlives the local table.
  for (const auto& [name, psm] : formats) s.push_back({name, [psm = psm] { scene_textured(psm); }});
  return s;
}


}  // namespace gm3::test
