// The steps the frame-buffer effects share: the sprite packet's words and the calls that fill
// and send it, the frame-buffer texture set-up, the sprite draw control and the draw buffer.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game::sprite {

// RGBAQ with Q = 1.0; the four values fill the low word unmasked, so a value above 255 spills
// into the next field (never past the word).
uint64_t rgbaq(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
// A pixel coordinate as a GS primitive coordinate: times 16 in double precision, truncated
// toward zero, on the 2048-pixel drawing offset, 16 bits.
uint64_t screen_coord(float p);
// One corner's UV: 15/16 of a texel added to both coordinates.
uint32_t uv(uint32_t u, uint32_t v);
// One corner's XYZ2: x + 0.45 and y + 0.4 in single precision, times 16 in double precision,
// truncated, on the drawing offset; the depth's low 24 bits.
uint64_t xyz(float x, float y, float z);

// ssSetSpriteCol, ssSetSpriteUV and ssSetSpritePos through the call seam; send queues the
// sprite packet.
void set_col(Ctx* ctx, uint32_t r, uint32_t g, uint32_t b, uint32_t a);
void set_uv(Ctx* ctx, uint32_t u0, uint32_t v0, uint32_t u1, uint32_t v1);
void set_pos(Ctx* ctx, float x0, float y0, float x1, float y1, float z);
void send(Ctx* ctx);

// The frame buffer (GS word address) as the texture of ssTexbuffer, queued.
void setup_frame_texture(Ctx* ctx, uint32_t source);
// The sprite draw control into packet (not queued): textured, UV coordinates, blending
// (Cs - Cd) x As / 128 + Cd when abe is 1, depth test ALWAYS, FBA 1, bilinear.
void setup_draw_ctrl(Ctx* ctx, GuestAddr packet, uint32_t iip, uint32_t abe);
// drawbuffer_0 for the 512 x 448 frame, depth writes off when zmask is 1, queued.
void setup_dbuffer(Ctx* ctx, uint32_t zmask);

}  // namespace gm3::game::sprite
