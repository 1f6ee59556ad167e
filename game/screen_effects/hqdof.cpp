// The high-quality depth of field's switches and the two draw routines of its passes: the draw
// buffer of a pass, and the pass laid over the frame as one translucent sprite.
#include "game/functions.h"
#include "game/screen_effects/screen_effects.h"
#include "game/screen_effects/sprite_calls.h"
#include "runtime/core/call_seam.h"

namespace gm3::game {
namespace {

// Eye offset and opacity: 1 to 100.
void store_setting(const GuestGlobal<uint8_t>& setting, uint32_t operand) {
  setting = static_cast<uint8_t>(operand);
  const uint8_t stored = setting;
  if (stored == 0) setting = kHqdofSettingMin;
  else if (stored > kHqdofSettingMax) setting = kHqdofSettingMax;
}

}  // namespace

// a0 = eye offset in tenths of a unit, a1 = opacity in percent (low bytes).
void ssTrigHQDOFStart(Ctx* ctx) {
  if (!draw_mode_free()) return;
  store_setting(HQDOFCameraOffset, ctx->a0());
  store_setting(HQDOFOpacity, ctx->a1());
  DrawMode = draw_mode::kHqdof;
}

void ssTrigHQDOFEnd(Ctx*) { leave_draw_mode(draw_mode::kHqdof); }

// The pass is drawn into whatever frame area ga_draw_fbuf_address names when the packet goes.
void ssBGT_HQDOF_SetDrawEnvPreRend(Ctx* ctx) { sprite::setup_dbuffer(ctx, 0); }

// a0 = alpha (128 opaque): the effect buffer laid over the frame being drawn. The UV pair is the
// one the sprite packet holds.
void ssBGT_HQDOF_WriteBackFB(Ctx* ctx) {
  const uint32_t alpha = ctx->a0();
  sprite::setup_dbuffer(ctx, 0);
  sprite::setup_frame_texture(ctx, kEffectBufferAddress);
  sprite::setup_draw_ctrl(ctx, kDrawCtrlSsSprite2, 0, 1);
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrlSsSprite2);
  sprite::set_col(ctx, 128, 128, 128, alpha);
  sprite::set_pos(ctx, 0.0f, 0.0f, kFrameWidth, kFrameHeight, 0.0f);
  sprite::send(ctx);
}

}  // namespace gm3::game
