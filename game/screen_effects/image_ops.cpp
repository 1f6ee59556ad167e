// tiVRAMViewer, tiBGT_MoveImage and CaptureDBuffer: they only patch their own packets and queue
// them on the VIF1 path; the GS draws after they return.
#include "game/screen_effects/image_ops.h"

#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/main/draw_calls.h"
#include "game/main/entry.h"
#include "game/main/life_cycle.h"
#include "game/main/scene_draw.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using namespace image_ops;

constexpr uint32_t kDrawCtrlValues = 29;
constexpr uint32_t kDrawCtrlSlotBytes = (kDrawCtrlValues - 7) * 8;  // 22 stack slots
constexpr uint32_t kTexSlotBytes = 4 * 8;

// qelSetupTBufferData(packet, descriptor, base, CLUT 0, index 0, clamp both ways, MINU 0, and
// MAXU, MINV, MAXV, TFX 0 on the stack), from a frame whose slots are free.
void setup_clamped_texture(Ctx* ctx, GuestAddr packet, GuestAddr descriptor, uint32_t base) {
  call_with_slots(ctx, qelSetupTBufferData, packet, {descriptor, base, 0, 0, 1, 1, 0, 0, 0, 0, 0});
}

void flush_cache(Ctx* ctx) { call_game_args(ctx, FlushCache, 0); }

uint64_t sprite_xyz(uint32_t x, uint32_t y) { return static_cast<uint64_t>(x) | static_cast<uint64_t>(y) << 16 | kSpriteZ; }
}  // namespace

uint32_t gs_coord(float p) {
  const int32_t fixed = ps2_double_to_int(16.0 * static_cast<double>(p));
  return static_cast<uint32_t>(wrap_add(fixed, 0x8000)) & 0xFFFFu;
}

void setup_draw_ctrl(Ctx* ctx, GuestAddr packet, std::initializer_list<uint64_t> values) {
  GuestStackFrame frame(ctx, kDrawCtrlSlotBytes);
  call_with_slots(ctx, gaSetupDrawCtrlData, packet, values);
}

void vram_view(Ctx* ctx, const VramView& v) {
  ctx->set_a0(v.image);
  ctx->set_a1(v.width);
  ctx->set_a2(v.height);
  ctx->set_a3(v.log2_width);
  ctx->set_r32(kT0, v.log2_height);
  ctx->set_r32(kT1, v.psm);
  ctx->set_r32(kT2, v.bytes_per_pixel);
  ctx->set_r32(kT3, v.fix);
  ctx->set_f(12, v.x);
  ctx->set_f(13, v.y);
  ctx->set_f(14, v.w);
  ctx->set_f(15, v.h);
  call_game(ctx, tiVRAMViewer);
}

// tiVRAMViewer(image, width, height, log2 w, log2 h, psm, bytes per pixel, fix; x, y, w, h)
void tiVRAMViewer(Ctx* ctx) {
  const uint32_t image = ctx->a0(), width = ctx->a1(), height = ctx->a2(), log2_w = ctx->a3();
  const uint32_t log2_h = ctx->r32(kT0), psm = ctx->r32(kT1), bytes_per_pixel = ctx->r32(kT2), fix = ctx->r32(kT3);
  const float x = ctx->f(12), y = ctx->f(13), w = ctx->f(14), h = ctx->f(15);

  // The descriptor lies above the outgoing argument slots of the calls below.
  GuestStackFrame frame(ctx, kDrawCtrlSlotBytes + kTexAttrBytes);
  const GuestAddr attr = frame.at(kDrawCtrlSlotBytes);
  util::copy_quads(attr, kDefaultTexAttr, kTexAttrBytes / 16);
  mem_write32(attr + kTexWidth, width);
  mem_write32(attr + kTexHeight, height);
  mem_write32(attr + kTexLog2W, log2_w);
  mem_write32(attr + kTexLog2H, log2_h);
  mem_write32(attr + kTexPsm, psm);
  mem_write32(attr + kTexBytes, bytes_per_pixel * width * height);

  using fsteps::fadd;
  using fsteps::fsub;
  const uint32_t u = (width * 16 - 7) & 0xFFFFu, v = height * 16 - 7;
  mem_write64(kViewerSprite + kSpriteRgbaq, kSpriteColour);
  mem_write64(kViewerSprite + kSpriteXyz0, sprite_xyz(gs_coord(x), gs_coord(y)));
  mem_write64(kViewerSprite + kSpriteUv1, static_cast<uint32_t>(u | v << 16));
  mem_write64(kViewerSprite + kSpriteXyz1,
              sprite_xyz(gs_coord(fsub(fadd(w, x), 1.0f)), gs_coord(fsub(fadd(h, y), 1.0f))));

  // Textured, blended by FIX, flat-addressed; the alpha test fails every pixel and keeps only its
  // colour (the depth buffer untouched).
  setup_draw_ctrl(ctx, kViewerDrawCtrl,
                  {0, 1, 0, 1, 0, 1, 0, 0,  //
                   1, 0, 0, 1, 0, 0, 0, 1,  //
                   0, 1, 2, 1, fix,         //
                   0,                       //
                   1, 2, 1, 1, 0, 0,        //
                   0});
  setup_clamped_texture(ctx, kViewerTex, attr, image);
  flush_cache(ctx);
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kViewerDrawCtrl);
  call_game_args(ctx, qelBGT_ExecTBufferData_VIF1, kViewerTex);
  call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kViewerSprite);
}

// tiBGT_MoveImage(src, src width, dst, dst width, psm, sx, sy, dx; stack: dy, width, height)
void tiBGT_MoveImage(Ctx* ctx) {
  const uint64_t src = ctx->a0(), src_width = ctx->a1(), dst = ctx->a2(), dst_width = ctx->a3();
  const uint64_t psm = ctx->r32(kT0), sx = ctx->r32(kT1), sy = ctx->r32(kT2), dx = ctx->r32(kT3);
  const uint64_t dy = mem_read32(ctx->sp()), width = mem_read32(ctx->sp() + 8), height = mem_read32(ctx->sp() + 16);

  call_game(ctx, gaDmaSync_fromSPR);  // the scratchpad packet before this one has left
  // The fields are not masked: a value out of range runs on into the next field.
  const GuestAddr p = kMovePacket;
  mem_write64(p + 0x00, 0x10000006);  // cnt, 6 quadwords
  mem_write64(p + 0x08, 0);
  mem_write32(p + 0x10, 0);
  mem_write32(p + 0x14, 0);
  mem_write32(p + 0x18, 0);
  mem_write32(p + 0x1C, 0x50000005);           // DIRECT, 5 quadwords
  mem_write64(p + 0x20, 0x1000000000008004ull);  // NLOOP 4, EOP, packed, A+D
  mem_write64(p + 0x28, 0x0E);
  mem_write64(p + 0x30, (src >> 6) | (src_width >> 6) << 16 | psm << 24 | (dst >> 6) << 32 | (dst_width >> 6) << 48 |
                            psm << 56);
  mem_write64(p + 0x38, 0x50);  // BITBLTBUF
  mem_write64(p + 0x40, sx | sy << 16 | dx << 32 | dy << 48);
  mem_write64(p + 0x48, 0x51);  // TRXPOS
  mem_write64(p + 0x50, width | height << 32);
  mem_write64(p + 0x58, 0x52);  // TRXREG
  mem_write64(p + 0x60, 2);     // local to local
  mem_write64(p + 0x68, 0x53);  // TRXDIR
  call_game_args(ctx, gaBGT_DmaSendN_fromSPR_VIF1, kMovePacket, kMoveQwords);
}

// CaptureDBuffer(w, h): the draw buffer redrawn as an opaque sprite of w x h pixels into the
// effect buffer; drawing then returns to the normal draw buffer.
void CaptureDBuffer(Ctx* ctx) {
  const uint32_t w = ctx->a0(), h = ctx->a1();
  const uint32_t drawn = ga_draw_fbuf_address;
  EffectBuffer_Use = 1;

  using fsteps::fsub;
  const int32_t x1 = ps2_double_to_int(16.0 * static_cast<double>(fsub(static_cast<float>(w), 0.5f)));
  const int32_t y1 = ps2_double_to_int(16.0 * static_cast<double>(fsub(static_cast<float>(h), 0.5f)));
  const uint64_t y = static_cast<uint32_t>(wrap_add(y1, 0x8000));  // not masked
  mem_write64(kCaptureSprite + kSpriteXyz1,
              (static_cast<uint32_t>(wrap_add(x1, 0x8000)) & 0xFFFFu) | y << 16 | kSpriteZ);

  {
    GuestStackFrame frame(ctx, kDrawCtrlSlotBytes);
    // Frame w wide, 32-bit, depth writes on; scissor over w x h; the standard offset; no dither.
    // The frame base is put in when the packet is sent.
    call_with_slots(ctx, gaSetupDBufferData, kCaptureDBuffer,
                    {kEffectBufferAddress, w, 0, 0, 0, 0, 0, 0, 0, static_cast<uint32_t>(w - 1),
                     static_cast<uint32_t>(h - 1), 0, 0, 0});
    // The source replaces the frame (FIX 128); depth tested.
    call_with_slots(ctx, gaSetupDrawCtrlData, kCaptureDrawCtrl,
                    {0, 1, 0, 1, 0, 1, 0, 0,  //
                     1, 0, 0, 1, 0, 0, 1, 1,  //
                     0, 1, 2, 1, 128,         //
                     1,                       //
                     1, 2, 1, 1, 0, 0,        //
                     0});
    setup_clamped_texture(ctx, kCaptureTex, kCaptureTexAttr, drawn);
  }
  ga_draw_fbuf_address = kEffectBufferAddress;
  flush_cache(ctx);
  call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, kCaptureDBuffer);
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kCaptureDrawCtrl);
  call_game_args(ctx, qelBGT_ExecTBufferData_VIF1, kCaptureTex);
  call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kCaptureSprite);

  ga_draw_fbuf_address = drawn;
  flush_cache(ctx);
  call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, kDrawBuffer0);
  EffectBuffer_Use = 0;
}

}  // namespace gm3::game
