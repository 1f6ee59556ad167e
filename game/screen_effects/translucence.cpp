// Translucent and edge-shaded characters. Both passes work through the effect buffer: the
// translucent pass copies the frame there, draws the character over the copy and blends the
// copy back at the character's opacity; the edge-shading pass draws the character alone into
// the cleared buffer and lays that picture three times over the frame, shifted and grown, as a
// soft outline.
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/main/draw_calls.h"
#include "game/screen_effects/screen_effects.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fmul;
using fsteps::fneg;
using fsteps::fsub;
using namespace translucence;

LogOnce g_reported_character;

// The switches take the character from trigger and script operands: 0..34 only.
bool character_ok(const char* who, int32_t c) {
  if (character::valid(c)) return true;
  if (g_reported_character.first()) {
    log_printf("screen effects: %s for character %d refused (no such character)", who, c);
  }
  return false;
}

bool buffer_taken() { return EffectBuffer_Use.get() != 0; }

// Points drawing at the frame area `fbuf`.
void draw_into(Ctx* ctx, uint32_t fbuf) {
  ga_draw_fbuf_address = fbuf;
  call_game_args(ctx, FlushCache, 0);
  call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, kDrawBuffer0);
}

// The whole 512 x 448 frame from `source` (a 512 x 512 texture of 32-bit pixels) drawn over the
// frame being drawn at `blend` (128 = replace).
void view_frame(Ctx* ctx, uint32_t source, uint32_t blend) {
  ctx->set_f(12, 0.0f);
  ctx->set_f(13, 0.0f);
  ctx->set_f(14, kFrameWidth);
  ctx->set_f(15, kFrameHeight);
  call_game_args(ctx, tiVRAMViewer, source, 512, 448, 9, 9, 0, 4, blend);
}

// The edge passes' draw control: ATE 1 with ATST NEVER and AFAIL 1 (colour only, no depth).
void edge_draw_ctrl(Ctx* ctx, GuestAddr packet, uint32_t tme, uint64_t a, uint64_t b, uint64_t c, uint64_t d,
                    uint64_t fba) {
  GuestStackFrame frame(ctx, 176);
  call_with_slots(ctx, gaSetupDrawCtrlData, packet,
                  {0, tme, 0, 1, 0, 1, 0, 0,  // PRMODE
                   1, 0, 0, 1, 0, 0, 1, 1,    // TEST_1
                   a, b, c, d, 0,             // ALPHA_1
                   fba,                       // FBA_1
                   1, 2, 1, 1, 0, 0,          // TEX1_1
                   0});                       // TEXA
}

float abs_cos(Ctx* ctx, uint16_t angle) {
  call_game_args(ctx, ahCos, angle);
  ctx->set_f(12, ctx->f(0));
  call_game(ctx, absf);
  return ctx->f(0);
}

}  // namespace

void reset_translucence_reports_for_tests() { g_reported_character.reset(); }

// a0 = character, a1 = opacity in percent, a2 = flags (bit 0 the translucent pass, else bit 1
// the edge-shading pass). The mode is stored, not added to.
void tiSet_CharaTranslucenceON(Ctx* ctx) {
  const int32_t c = static_cast<int32_t>(ctx->a0());
  if (!character_ok("tiSet_CharaTranslucenceON", c)) return;
  const GuestAddr chr = character::record(static_cast<uint32_t>(c));
  const uint32_t flags = ctx->a2();
  if (flags & kFlagTranslucent) mem_write8(chr + character::kTranslucenceMode, kTranslucent);
  else if (flags & kFlagEdgeShaded) mem_write8(chr + character::kTranslucenceMode, kEdgeShaded);
  mem_write_f32(chr + character::kTranslucenceOpacity, static_cast<float>(static_cast<int32_t>(ctx->a1())));
}

// a0 = character, a1 = flags: clears one mode bit, resets the opacity and the edge fields.
void tiSet_CharaTranslucenceOFF(Ctx* ctx) {
  const int32_t c = static_cast<int32_t>(ctx->a0());
  if (!character_ok("tiSet_CharaTranslucenceOFF", c)) return;
  const GuestAddr chr = character::record(static_cast<uint32_t>(c));
  const uint32_t flags = ctx->a1();
  const uint8_t mode = mem_read8(chr + character::kTranslucenceMode);
  if (flags & kFlagTranslucent) mem_write8(chr + character::kTranslucenceMode, static_cast<uint8_t>(mode & ~kTranslucent));
  else if (flags & kFlagEdgeShaded) mem_write8(chr + character::kTranslucenceMode, static_cast<uint8_t>(mode & ~kEdgeShaded));
  mem_write_f32(chr + character::kTranslucenceOpacity, 0.0f);
  mem_write8(chr + character::kEdgeWidth, 0);
  for (uint32_t k = 0; k < character::kEdgeHalfCount; ++k) mem_write16(chr + character::kEdgeHalves + 2 * k, 0);
}

void tiChara_Translucence_Start(Ctx* ctx) {
  if (buffer_taken()) return;
  const uint32_t kept = ga_draw_fbuf_address;
  draw_into(ctx, kEffectBufferAddress);
  view_frame(ctx, kept, 128);
}

// a0 = the frame area to return to, f12 = opacity in percent.
void tiChara_Translucence_End(Ctx* ctx) {
  if (buffer_taken()) return;
  const uint32_t back = ctx->a0();
  const float opacity = ctx->f(12);
  draw_into(ctx, back);
  view_frame(ctx, kEffectBufferAddress,
             static_cast<uint32_t>(ps2_float_to_int(fdiv(fmul(opacity, 128.0f), 100.0f))));
}

// Drawing goes to the effect buffer, cleared to black.
void tiChara_Translucence_Start2(Ctx* ctx) {
  if (buffer_taken()) return;
  edge_draw_ctrl(ctx, kEdgeStartDrawCtrl, 0, 2, 2, 2, 2, 0);  // (0 - 0) x FIX + 0: black
  draw_into(ctx, kEffectBufferAddress);
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kEdgeStartDrawCtrl);
  call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kSpriteEffectFlush);
}

// a0 = the frame area to return to, a1 = character. The effect buffer laid over the frame three
// times: shifted right, left and down by the edge width, grown by the swells.
void tiChara_Translucence_End2(Ctx* ctx) {
  const uint32_t back = ctx->a0();
  // No character: no edge is laid over the frame, but drawing goes back to the frame area.
  if (!character_ok("tiChara_Translucence_End2", ctx->s32(kA1))) {
    if (!buffer_taken()) draw_into(ctx, back);
    return;
  }
  const GuestAddr chr = character::record(ctx->a1());
  const float width = static_cast<float>(mem_read8(chr + character::kEdgeWidth));
  const float swell_x = static_cast<float>(static_cast<int16_t>(mem_read16(chr + character::kEdgeSwellX)));
  const float swell_y = static_cast<float>(static_cast<int16_t>(mem_read16(chr + character::kEdgeSwellY)));
  if (buffer_taken()) return;
  if (pause_.get() == 0) {
    for (uint32_t k = 0; k < 2; ++k) {
      const uint32_t angle = character::kEdgeAngleX + 2 * k, speed = character::kEdgeSpeedX + 2 * k;
      mem_write16(chr + angle, static_cast<uint16_t>(mem_read16(chr + angle) + mem_read16(chr + speed)));
    }
  }
  edge_draw_ctrl(ctx, kEdgeEndDrawCtrl, 1, 0, 1, 0, 1, 1);  // (Cs - Cd) x As / 128 + Cd
  {
    GuestStackFrame frame(ctx, 32);
    call_with_slots(ctx, qelSetupTBufferData, kEdgeTbuffer, {kEdgeTexAttr, kEffectBufferAddress, 0, 0, 1, 1, 0, 0, 0, 0, 0});
  }
  draw_into(ctx, back);
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kEdgeEndDrawCtrl);
  call_game_args(ctx, qelBGT_ExecTBufferData_VIF1, kEdgeTbuffer);

  const float opacity = mem_read_f32(chr + character::kTranslucenceOpacity);
  const uint64_t alpha = ps2_double_to_uint64(static_cast<double>(fdiv(fmul(opacity, 64.0f), 100.0f)));
  mem_write64(kSpriteEffectDraw2 + edge_packet::kRgbaq, alpha << 24 | 0x808080 | kRgbaqQOne);

  const float cx = fmul(abs_cos(ctx, mem_read16(chr + character::kEdgeAngleX)), swell_x);
  const float cy = fmul(abs_cos(ctx, mem_read16(chr + character::kEdgeAngleY)), swell_y);
  const float left[3] = {fsub(width, cx), fsub(fneg(width), cx), fneg(cx)};
  const float top[3] = {fneg(cy), fneg(cy), fsub(width, cy)};
  const float right[3] = {fadd(cx, fadd(width, 511.0f)), fadd(cx, fadd(fneg(width), 511.0f)), fadd(cx, 511.0f)};
  const float bottom[3] = {fadd(cy, 447.0f), fadd(cy, 447.0f), fadd(cy, fadd(width, 447.0f))};

  GuestStackFrame frame(ctx, 16);
  const GuestAddr corner = frame.base();
  const auto pack = [&](uint32_t to, float x, float y) {
    const float v[4] = {x, y, 0.0f, 0.0f};
    for (uint32_t k = 0; k < 4; ++k) mem_write_f32(corner + 4 * k, v[k]);
    call_game_args(ctx, tiDR_XYZF2, kSpriteEffectDraw2 + to, corner);
  };
  for (uint32_t s = 0; s < 3; ++s) {
    if (s > 0) mem_write64(kSpriteEffectDraw2 + edge_packet::kUvCopy[s][0], mem_read64(kSpriteEffectDraw2 + edge_packet::kUv0));
    pack(edge_packet::kCorner[s][0], left[s], top[s]);
    if (s > 0) mem_write64(kSpriteEffectDraw2 + edge_packet::kUvCopy[s][1], mem_read64(kSpriteEffectDraw2 + edge_packet::kUv1));
    pack(edge_packet::kCorner[s][1], right[s], bottom[s]);
  }
  call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kSpriteEffectDraw2);
}

// a0 = where the XYZF2 word goes, a1 = the vector (x, y, z, f), read as one aligned quadword.
void tiDR_XYZF2(Ctx* ctx) {
  const GuestAddr v = ctx->a1() & ~15u;
  const float x = ps2_clamp(mem_read_f32(v)), y = ps2_clamp(mem_read_f32(v + 4));
  const float z = ps2_clamp(mem_read_f32(v + 8)), f = ps2_clamp(mem_read_f32(v + 12));
  const auto field = [](float p) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(ps2_float_to_int(fmul(16.0f, p)))) + 0x8000) & 0xFFFF;
  };
  const uint64_t depth = static_cast<uint32_t>(ps2_float_to_int(z)) & 0xFFFFFF;
  const uint64_t fog = static_cast<uint32_t>(ps2_float_to_int(f)) & 0xFF;
  if (!game_record_present(ctx->a0(), 8)) return;  // no packet word to fill
  mem_write64(ctx->a0(), field(x) | field(y) << 16 | depth << 32 | fog << 56);
}

}  // namespace gm3::game
