// The frame copied into a texture for the refracting objects: one sprite drawn from the
// current frame buffer, sampled as a texture, into a square area of graphics memory, which is
// then left bound as the current texture; drawing goes back to the frame buffer.
#include "game/env_effects/env_effects.h"
#include "game/functions.h"
#include "game/ga/ga_texture.h"
#include "game/main/draw_calls.h"
#include "game/main/entry.h"
#include "game/main/life_cycle.h"
#include "game/main/scene_draw.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

// The two areas: the effect buffer while it is free, else a smaller area above it.
struct CopyArea {
  uint32_t address;  // GS word address
  uint32_t side;     // pixels
  uint32_t log2_side;
  uint32_t image_bytes;
  uint32_t far_corner;  // the sprite's far corner on both axes, 12.4 fixed point with the 2048 offset
};
constexpr CopyArea kEffectBufferArea{kEffectBufferAddress, 512, 9, 0x100000, 0x9FF8};
constexpr CopyArea kSmallArea{0xE0000, 256, 8, 0x40000, 0x8FF8};
constexpr uint64_t kFarDepth = 0x00FFFFFE;

// Argument slots the set-up calls need beyond the registers: 23 for the draw control.
constexpr uint32_t kSlotBytes = 23 * 8;

// The texture packet of a 32-bit texture at `address`, clamped both ways, no CLUT.
void setup_texture(Ctx* ctx, GuestAddr packet, GuestAddr attributes, uint32_t address) {
  call_with_slots(ctx, qelSetupTBufferData, packet, {attributes, address, 0, 0, 1, 1, 0, 0, 0, 0, 0});
}

}  // namespace

// Copies the frame drawn so far into the texture area and binds the copy; EffectBuffer_Use is
// held while the effect buffer is the area and comes back as it was.
void ExportDrawToTex(Ctx* ctx) {
  const uint8_t taken = EffectBuffer_Use.get();
  const uint32_t saved = ga_draw_fbuf_address.get();
  const CopyArea& area = taken == 0 ? kEffectBufferArea : kSmallArea;
  if (taken == 0) EffectBuffer_Use = 1;
  mem_write32(kTexAttrAfter + tex_attr::kImageBytes, area.image_bytes);
  mem_write32(kTexAttrAfter + tex_attr::kTw, area.log2_side);
  mem_write32(kTexAttrAfter + tex_attr::kTh, area.log2_side);
  mem_write32(kTexAttrAfter + tex_attr::kWidth, area.side);
  mem_write32(kTexAttrAfter + tex_attr::kHeight, area.side);
  mem_write64(kDrawPrim + kDrawPrimFarCorner, area.far_corner | uint64_t{area.far_corner} << 16 | kFarDepth << 32);

  GuestStackFrame slots(ctx, kSlotBytes);
  const uint64_t last = area.side - 1;
  // FRAME_1 at the area, 32-bit, unmasked; ZBUF_1 0, unmasked; the scissor over the square.
  call_with_slots(ctx, gaSetupDBufferData, kDBuffer, {area.address, area.side, 0, 0, 0, 0, 0, 0, 0, last, last, 0, 0, 0});
  // PRMODE (IIP, TME, FGE, ABE, AA1, FST, CTXT, FIX): textured with texel coordinates, blended.
  // TEST_1 (ATE, ATST, AREF, AFAIL, DATE, DATM, ZTE, ZTST): the alpha test never passes and
  // writes the frame only, so no depth is written. ALPHA_1 (A, B, C, D, FIX): the source
  // unchanged. FBA_1 1 sets every written alpha's top bit. TEX1_1 (LCM, MXL, MMAG, MMIN, the
  // field at bit 15, K): bilinear at level 0. TEXA 0.
  call_with_slots(ctx, gaSetupDrawCtrlData, kDrawCtrl,
                  {0, 1, 0, 1, 0, 1, 0, 0,  //
                   1, 0, 0, 1, 0, 0, 1, 1,  //
                   0, 1, 2, 1, 128,         //
                   1,                       //
                   1, 2, 1, 1, 0, 0,        //
                   0});
  setup_texture(ctx, kTexBefore, kTexAttrBefore, saved);
  ga_draw_fbuf_address = area.address;
  call_game_args(ctx, FlushCache, 0);
  call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, kDBuffer);
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrl);
  call_game_args(ctx, qelBGT_ExecTBufferData_VIF1, kTexBefore);
  call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kDrawPrim);
  ga_draw_fbuf_address = saved;
  setup_texture(ctx, kTexAfter, kTexAttrAfter, area.address);
  call_game_args(ctx, FlushCache, 0);
  call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, kDrawBuffer0);
  call_game_args(ctx, qelBGT_ExecTBufferData_VIF1, kTexAfter);
  if (taken == 0) EffectBuffer_Use = 0;
}

}  // namespace gm3::game
