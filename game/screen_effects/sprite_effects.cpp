// The frame-buffer sprite: one shared packet whose colour, texture coordinates and corners the
// effects fill and send once per sprite, the post-render set-ups that make a frame buffer the
// texture, and the hazy, blur and ultima effects drawn with it.
#include "game/animation/animation.h"  // gNextTicksInterval
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/main/draw_calls.h"
#include "game/screen_effects/screen_effects.h"
#include "game/screen_effects/sprite_calls.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fmul;
using fsteps::fneg;
using fsteps::fsub;

namespace sprite {

uint64_t rgbaq(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return kRgbaqQOne | static_cast<uint32_t>(r | g << 8 | b << 16 | a << 24);
}

uint32_t uv(uint32_t u, uint32_t v) { return ((u * 16 + 15) & 0xFFFF) | (v * 16 + 15) << 16; }

uint64_t screen_coord(float p) {
  return (static_cast<uint64_t>(ps2_double_to_int64(16.0 * static_cast<double>(p))) + 0x8000) & 0xFFFF;
}

uint64_t xyz(float x, float y, float z) {
  const uint64_t depth = ps2_double_to_uint64(static_cast<double>(z)) & 0xFFFFFF;
  return screen_coord(fadd(x, 0.45f)) | screen_coord(fadd(y, 0.4f)) << 16 | depth << 32;
}

void set_col(Ctx* ctx, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  call_game_args(ctx, ssSetSpriteCol, r, g, b, a);
}
void set_uv(Ctx* ctx, uint32_t u0, uint32_t v0, uint32_t u1, uint32_t v1) {
  call_game_args(ctx, ssSetSpriteUV, u0, v0, u1, v1);
}
void set_pos(Ctx* ctx, float x0, float y0, float x1, float y1, float z) {
  ctx->set_f(12, x0);
  ctx->set_f(13, y0);
  ctx->set_f(14, x1);
  ctx->set_f(15, y1);
  ctx->set_f(16, z);
  call_game(ctx, ssSetSpritePos);
}
void send(Ctx* ctx) { call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kSsDrawSprite); }

void setup_frame_texture(Ctx* ctx, uint32_t source) {
  GuestStackFrame frame(ctx, 32);
  call_with_slots(ctx, qelSetupTBufferData, kSsTexbuffer,
                  {kSsDofTextureAttr, source, kEffectClutArea, 0, 0, 0, 0, 0, 0, 0, 0});
  call_game_args(ctx, qelBGT_ExecTBufferData_VIF1, kSsTexbuffer);
}

void setup_draw_ctrl(Ctx* ctx, GuestAddr packet, uint32_t iip, uint32_t abe) {
  GuestStackFrame frame(ctx, 176);
  call_with_slots(ctx, gaSetupDrawCtrlData, packet,
                  {iip, 1, 0, abe, 0, 1, 0, 0,  // PRMODE: textured, UV coordinates
                   0, 1, 0, 0, 0, 0, 1, 1,      // TEST_1: no alpha test, depth test ALWAYS
                   0, 1, 0, 1, 0,               // ALPHA_1: (Cs - Cd) x As / 128 + Cd
                   1,                           // FBA_1
                   1, 0, 1, 1, 0, 0,            // TEX1_1: bilinear
                   0});                         // TEXA
}

void setup_dbuffer(Ctx* ctx, uint32_t zmask) {
  GuestStackFrame frame(ctx, 64);
  call_with_slots(ctx, gaSetupDBufferData, kDrawBuffer0, {0, 512, 0, 0, 0, 0, zmask, 0, 0, 511, 447, 0, 0, 0});
  call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, kDrawBuffer0);
}

}  // namespace sprite

namespace {

// The post-render set-up: the chosen frame buffer becomes the texture, then the sprite draw
// control is built and queued.
void post_render_env(Ctx* ctx, uint32_t source, uint32_t iip, uint32_t abe) {
  sprite::setup_frame_texture(ctx, source);
  sprite::setup_draw_ctrl(ctx, kDrawCtrlSsSprite, iip, abe);
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrlSsSprite);
}

constexpr float kHazyDx = 2.0f, kHazyDy = 1.16f, kHazyDh = 1.6f;

}  // namespace

void ssSetSpriteCol(Ctx* ctx) {
  mem_write64(kSsDrawSprite + sprite_packet::kRgbaq, sprite::rgbaq(ctx->a0(), ctx->a1(), ctx->a2(), ctx->a3()));
}

void ssSetSpriteUV(Ctx* ctx) {
  mem_write64(kSsDrawSprite + sprite_packet::kUv0, sprite::uv(ctx->a0(), ctx->a1()));
  mem_write64(kSsDrawSprite + sprite_packet::kUv1, sprite::uv(ctx->a2(), ctx->a3()));
}

void ssSetSpritePos(Ctx* ctx) {
  const float z = ctx->f(16);
  mem_write64(kSsDrawSprite + sprite_packet::kXyz0, sprite::xyz(ctx->f(12), ctx->f(13), z));
  mem_write64(kSsDrawSprite + sprite_packet::kXyz1, sprite::xyz(ctx->f(14), ctx->f(15), z));
}

void ssBGT_HazySetDrawEnvPostRend(Ctx* ctx) { post_render_env(ctx, ga_draw_fbuf_address, 0, 1); }
void ssBGT_UltimaSetDrawEnvPostRend(Ctx* ctx) { post_render_env(ctx, ga_disp_fbuf_address, 0, 0); }
void ssBGT_BlurSetDrawEnvPostRend(Ctx* ctx) { post_render_env(ctx, ga_disp_fbuf_address, 0, 1); }
void ssBGT_VaselineSetDrawEnvPostRend(Ctx* ctx) { post_render_env(ctx, ga_draw_fbuf_address, 1, 1); }
void ssBGT_WaveSetDrawEnvPostRend(Ctx* ctx) { post_render_env(ctx, ga_draw_fbuf_address, 1, 1); }

// ---- Hazy ---------------------------------------------------------------------------------

void ssTrigHazyScreenStart(Ctx* ctx) {
  if (!draw_mode_free()) return;
  ScreenHazyLevel = static_cast<int32_t>(ctx->a0());
  HazeTransTime = static_cast<int32_t>(ctx->a1());
  DrawMode = draw_mode::kHazy;
}

void ssTrigHazyScreenEnd(Ctx*) { leave_draw_mode(draw_mode::kHazy); }

// Nine sprites of the frame being drawn, three offset copies three times over; with a
// transition time the spread falls to nothing over 30 ticks a unit and the effect ends.
void ssBGT_HazyDrawSprite(Ctx* ctx) {
  const int32_t level = static_cast<int32_t>(ctx->a0());
  const int32_t time = static_cast<int32_t>(ctx->a1());
  const float l = static_cast<float>(level);
  const float full_dx = fmul(kHazyDx, l), full_dy = fmul(kHazyDy, l), full_dh = fmul(kHazyDh, l);
  float dx = full_dx, dy = full_dy, dh = full_dh;
  if (time != 0) {
    passTicks_274 = wrap_add(passTicks_274, gNextTicksInterval);
    const int32_t duration = wrap_mul(wrap_mul(15, time), 20) / 10;
    if (duration < passTicks_274.get()) {
      passTicks_274 = 0;
      call_game(ctx, ssTrigHazyScreenEnd);
      return;
    }
    const float t = static_cast<float>(passTicks_274.get()), d = static_cast<float>(duration);
    dx = fsub(full_dx, fdiv(fmul(full_dx, t), d));
    dy = fsub(full_dy, fdiv(fmul(full_dy, t), d));
    dh = fsub(full_dh, fdiv(fmul(t, full_dh), d));
  }
  sprite::set_col(ctx, 128, 128, 128, 32);
  sprite::set_uv(ctx, 0, 0, 512, 448);
  for (int pass = 0; pass < 3; ++pass) {
    sprite::set_pos(ctx, fneg(dx), fneg(dy), fsub(kFrameWidth, dx), fsub(kFrameHeight, dy), 0.0f);
    sprite::send(ctx);
    sprite::set_pos(ctx, dx, fneg(dy), fadd(kFrameWidth, dx), fsub(kFrameHeight, dy), 0.0f);
    sprite::send(ctx);
    sprite::set_pos(ctx, 0.0f, dh, kFrameWidth, fadd(kFrameHeight, dh), 0.0f);
    sprite::send(ctx);
  }
}

// ---- Blur ---------------------------------------------------------------------------------

void ssTrigScreenBlurStart(Ctx* ctx) {
  if (!draw_mode_free()) return;
  ScreenBlurLevel = static_cast<int32_t>(ctx->a0());
  DrawMode = draw_mode::kBlur;
}

void ssTrigScreenBlurEnd(Ctx*) { leave_draw_mode(draw_mode::kBlur); }

// The previous frame laid over the new one at alpha 5 x level + 48.
void ssBGT_BlurDrawSprite(Ctx* ctx) {
  const int32_t level = static_cast<int32_t>(ctx->a0());
  sprite::set_col(ctx, 128, 128, 128, static_cast<uint32_t>(wrap_add(wrap_mul(5, level), 48)));
  sprite::set_uv(ctx, 0, 0, 512, 448);
  sprite::set_pos(ctx, 0.0f, 0.0f, kFrameWidth, kFrameHeight, 0.0f);
  sprite::send(ctx);
}

// ---- Ultima -------------------------------------------------------------------------------

// The displayed picture redrawn as 128 strips 4 pixels wide whose top edges move by the change
// of a sine-driven displacement since the previous frame.
void ssBGT_UltimaDrawSprite(Ctx* ctx) {
  constexpr int32_t kFirstEffectFrame = 6, kCycleFrames = 257, kFastestStrip = 80;
  const GuestAddr counter = ctx->a0();
  if (!game_record_present(counter)) return;  // no frame counter: no effect frame to draw
  const int32_t c = static_cast<int32_t>(mem_read32(counter));
  if (c == kFirstEffectFrame)
    for (uint32_t i = 0; i < kUltimaStrips; ++i) dy_243.set(i, 0);
  const float phase = static_cast<float>(wrap_sub(c, 5));
  for (uint32_t i = 0; i < kUltimaStrips; ++i) {
    const int32_t old = dy_243.get(i);
    const int32_t k = static_cast<int32_t>(i) >= kFastestStrip ? static_cast<int32_t>(i) - kFastestStrip
                                                                 : kFastestStrip - static_cast<int32_t>(i);
    const float angle = fmul(fsub(64.0f, fmul(0.7f, static_cast<float>(k))), phase);
    call_game_args(ctx, ahSin, ps2_float_to_int(angle));
    const int32_t now = ps2_float_to_int(fmul(ctx->f(0), 1000.0f));
    dy_243.set(i, now);
    sprite::set_uv(ctx, 4 * i, 0, 4 * i + 4, 448);
    const float top = static_cast<float>(wrap_neg(wrap_sub(now, old)));
    sprite::set_pos(ctx, static_cast<float>(4 * i), top, static_cast<float>(4 * i + 4), kFrameHeight, 0.0f);
    sprite::send(ctx);
  }
  if (wrap_sub(c, kFirstEffectFrame) >= kCycleFrames) mem_write32(counter, 0);
}

}  // namespace gm3::game
