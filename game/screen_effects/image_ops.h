// Whole pictures moved around GS local memory for the effects that work on a copy of the
// frame: a rectangle of GS memory drawn over the frame as one blended sprite, a local-to-local
// copy, and the capture of the draw buffer into the effect buffer. Also the calls the screen
// effects share for it: the draw-control set-up with its 22 stack arguments and a call of the
// VRAM viewer.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/core/ctx.h"

namespace gm3::game {

namespace image_ops {
// The VRAM viewer's own packets and the template of its texture descriptor.
constexpr GuestAddr kViewerSprite = 0x01938980;    // sprite_vram, 96 bytes
constexpr GuestAddr kViewerDrawCtrl = 0x0193DF80;  // 144 bytes
constexpr GuestAddr kViewerTex = 0x0193DE80;       // 256 bytes
constexpr GuestAddr kDefaultTexAttr = 0x0193D0D0;  // 128 bytes, copied to the stack
// The capture's packets.
constexpr GuestAddr kCaptureSprite = 0x019387E0;    // drawprim, 96 bytes
constexpr GuestAddr kCaptureTexAttr = 0x01938880;   // tex_attr_before, 128 bytes
constexpr GuestAddr kCaptureDBuffer = 0x0193DC40;   // d_buffer, 128 bytes
constexpr GuestAddr kCaptureDrawCtrl = 0x0193DDC0;  // 144 bytes
constexpr GuestAddr kCaptureTex = 0x0193DCC0;       // tex_before, 256 bytes
// The move's packet in the scratchpad: 7 quadwords.
constexpr GuestAddr kMovePacket = 0x70000800;
constexpr uint32_t kMoveQwords = 7;

// Sprite packet words (64-bit GS register values).
constexpr uint32_t kSpriteRgbaq = 56, kSpriteXyz0 = 72, kSpriteUv1 = 80, kSpriteXyz1 = 88;
constexpr uint64_t kSpriteColour = 0x3F80000080808080ull;  // R = G = B = A = 0x80, Q = 1.0
constexpr uint64_t kSpriteZ = 0xFFFFFEull << 32;

// Texture descriptor fields (32-bit words).
constexpr uint32_t kTexWidth = 0, kTexHeight = 4, kTexLog2W = 8, kTexLog2H = 12, kTexPsm = 16, kTexBytes = 24;
constexpr uint32_t kTexAttrBytes = 128;
}  // namespace image_ops

// A pixel position as a GS primitive coordinate: 12.4 fixed point with the 2048-pixel drawing
// offset, (trunc(16 x p) + 0x8000) & 0xFFFF, the product in double precision.
uint32_t gs_coord(float p);

// What tiVRAMViewer takes: an image of GS memory drawn over the screen rectangle at x, y of
// w x h pixels, blended (Cs - Cd) x fix / 128 + Cd.
struct VramView {
  uint32_t image;  // GS word address
  uint32_t width, height, log2_width, log2_height, psm, bytes_per_pixel;
  uint32_t fix;
  float x, y, w, h;
};
void vram_view(Ctx* ctx, const VramView& v);

// gaSetupDrawCtrlData(packet, values...) with its 29 field values in the register and stack
// order it takes them: PRMODE IIP, TME, FGE, ABE, AA1, FST, CTXT, FIX; TEST ATE, ATST, AREF,
// AFAIL, DATE, DATM, ZTE, ZTST; ALPHA A, B, C, D, FIX; FBA; TEX1 LCM, MXL, MMAG, MMIN, bit 15,
// K; TEXA.
void setup_draw_ctrl(Ctx* ctx, GuestAddr packet, std::initializer_list<uint64_t> values);

}  // namespace gm3::game
