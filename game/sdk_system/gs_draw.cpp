// The graphics library's second half: drawing environments and clear sprites as A+D register
// pairs, the double buffer that swaps two display and two drawing environments per field,
// image loads into GS local memory, the Z-buffer placement and the half-pixel offset. Packets
// go to the GS through DMA channel 2, whose registers are written directly.
#include "game/sdk_system/graphics_library.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

void put_pair(GuestAddr pair, uint64_t value, uint32_t reg) {
  mem_write64(pair + kPairValue, value);
  mem_write64(pair + kPairReg, reg);
}

int64_t s64(int32_t v) { return v; }
uint64_t shifted(int32_t v, int shift) { return static_cast<uint64_t>(s64(v)) << shift; }

uint64_t test_value(int32_t ztest) {
  return ztest == 0 ? 0x30000 : ((static_cast<uint64_t>(ztest) & 3) << 17) | 0x10000;
}

void zero_qword(GuestAddr a) {
  mem_write64(a, 0);
  mem_write64(a + 8, 0);
}

// A PACKED A+D GIF tag with one register descriptor.
void put_ad_tag(GuestAddr tag, uint64_t nloop, bool eop) {
  zero_qword(tag);
  mem_write64(tag, nloop | (eop ? gif_tag::kEop : 0) | uint64_t{1} << gif_tag::kNregShift);
  mem_write64(tag + 8, gif_tag::kRegAd);
}

// Waits for the GIF channel to go idle, counting busy reads in `count` across the waits of
// one call; false (after the message) when the count passes the poll limit.
bool wait_gif_idle(Ctx* ctx, uint32_t& count, uint32_t spin_pc, GuestAddr timeout_message) {
  // bound: a fixed table's size (the library's kGsPollLimit polls of a call)
  while (mem_read32(dma_reg::kD2Chcr) & dma_reg::kChcrStr) {
    if (++count > kGsPollLimit) {
      ctx->set_a0(timeout_message);
      call_game(ctx, game::scePrintf);
      return false;
    }
    spin_point(ctx, spin_pc);
  }
  return true;
}

// Starts DMA channel 2 in normal mode from memory.
void send_gif_normal(GuestAddr source, uint32_t qwc) {
  mem_write32(dma_reg::kD2Chcr + dma_reg::kQwc, qwc);
  mem_write32(dma_reg::kD2Chcr + dma_reg::kMadr, gif_dma_address(source));
  mem_write32(dma_reg::kD2Chcr + dma_reg::kChcr, 0x101);
}

void set_args(Ctx* ctx, std::initializer_list<uint32_t> args) {
  static constexpr int kRegs[] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
  int k = 0;
  for (uint32_t a : args) ctx->set_r32(kRegs[k++], a);
}

}  // namespace

// a0 = pixel format, a1 = width, a2 = height: the Z buffer's base in pages, behind one frame
// buffer in interlaced frame mode and behind two otherwise.
void sceGszbufaddr(Ctx* ctx) {
  const int32_t psm = arg_s16(ctx->a0()), w = arg_s16(ctx->a1()), h = arg_s16(ctx->a2());
  const int32_t fbw = (w + 63) / 64;
  const int32_t rows = (psm & 2) == 0 ? (h + 31) / 32 : (h + 63) / 64;
  const int32_t pages = static_cast<int32_t>(static_cast<uint32_t>(fbw) * static_cast<uint32_t>(rows));
  const uint64_t modes = mem_read64(kGsGParam) & gs_gparam::kInterFfMask;
  if (modes == gs_gparam::kInterlacedFrame) {
    ctx->set_v0(static_cast<uint32_t>(pages));
  } else {
    ctx->set_v0(static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(pages) << 17) >> 16));
  }
}

// a0 = GsDrawEnv, a1 = pixel format, a2 = width, a3 = height, t0 = ztest, t1 = Z format.
void sceGsSetDefDrawEnv(Ctx* ctx) {
  const GuestAddr draw = ctx->a0();
  const int32_t psm = arg_s16(ctx->a1()), w = arg_s16(ctx->a2()), h = arg_s16(ctx->a3()),
                ztest = arg_s16(ctx->t0()), zpsm = arg_s16(ctx->t1());
  set_args(ctx, {static_cast<uint32_t>(psm), static_cast<uint32_t>(w), static_cast<uint32_t>(h)});
  call_game(ctx, game::sceGszbufaddr);
  const int32_t zbp = static_cast<int16_t>(ctx->v0() & 0xFFFF);

  using namespace gs_draw_env;
  const uint64_t fbw = static_cast<uint64_t>(((w + 63) >> 6) & 0x3F);
  put_pair(draw + kFrame, fbw << 16 | (static_cast<uint64_t>(psm) & 0xF) << 24, gs_reg::kFrame1);
  put_pair(draw + kZbuf,
           static_cast<uint64_t>(s64(zbp)) | (static_cast<uint64_t>(zpsm) & 0xF) << 24 |
               (ztest == 0 ? uint64_t{1} << 32 : 0),
           gs_reg::kZbuf1);
  const int32_t half_w = w >> 1, half_h = h >> 1;
  put_pair(draw + kXyoffset, shifted(0x800 - half_w, 4) | shifted(0x800 - half_h, 4) << 32, gs_reg::kXyoffset1);
  put_pair(draw + kScissor, shifted(w - 1, 16) | shifted(h - 1, 48), gs_reg::kScissor1);
  put_pair(draw + kPrmodecont, mem_read64(draw + kPrmodecont) | 1, gs_reg::kPrmodecont);
  put_pair(draw + kColclamp, mem_read64(draw + kColclamp) | 1, gs_reg::kColclamp);
  const uint64_t dthe = mem_read64(draw + kDthe);
  put_pair(draw + kDthe, (psm & 2) != 0 ? dthe | 1 : dthe & ~uint64_t{1}, gs_reg::kDthe);
  put_pair(draw + kTest, test_value(ztest), gs_reg::kTest1);
  ctx->set_v0(kPairs);
}

// a0 = GsClear, a1 = ztest, a2 = x, a3 = y, t0 = width, t1 = height, t2 = r, t3 = g; on the
// stack the byte b at sp+0, the byte a at sp+8 and the word z at sp+16.
void sceGsSetDefClear(Ctx* ctx) {
  const GuestAddr clr = ctx->a0();
  const int32_t ztest = arg_s16(ctx->a1()), x = arg_s16(ctx->a2()), y = arg_s16(ctx->a3()), w = arg_s16(ctx->t0()),
                h = arg_s16(ctx->t1());
  const uint64_t r = ctx->t2() & 0xFF, g = ctx->t3() & 0xFF;
  const uint64_t b = mem_read8(ctx->sp()), a = mem_read8(ctx->sp() + 8);
  const uint64_t z = static_cast<uint64_t>(mem_read32(ctx->sp() + 16)) << 32;

  using namespace gs_clear;
  put_pair(clr + kTestA, 0x30000, gs_reg::kTest1);
  put_pair(clr + kPrim, 6, gs_reg::kPrim);  // sprite
  put_pair(clr + kRgbaq, r | g << 8 | b << 16 | a << 24 | uint64_t{0x3F800000} << 32, gs_reg::kRgbaq);
  put_pair(clr + kXyz2A, shifted(x, 4) | shifted(y, 4) << 16 | z, gs_reg::kXyz2);
  put_pair(clr + kXyz2B, shifted(x + w, 4) | shifted(y + h, 4) << 16 | z, gs_reg::kXyz2);
  put_pair(clr + kTestB, test_value(ztest), gs_reg::kTest1);
  ctx->set_v0(kPairs);
}

// a0 = a GIF tag followed by its A+D quadwords: sent through the GIF channel once it is idle.
void sceGsPutDrawEnv(Ctx* ctx) {
  const GuestAddr tag = ctx->a0();
  uint32_t busy = 0;
  if (!wait_gif_idle(ctx, busy, 0x01810D44, kPutDrawEnvTimeoutMessage)) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  send_gif_normal(tag, (mem_read32(tag) & gif_tag::kNloopMask) + 1);
  ctx->set_v0(0);
}

// a0 = GsDBuff, a1 = pixel format, a2 = width, a3 = height, t0 = ztest, t1 = Z format,
// t2 = clear flag.
void sceGsSetDefDBuff(Ctx* ctx) {
  const GuestAddr db = ctx->a0();
  const uint32_t psm = ctx->a1(), wr = ctx->a2(), hr = ctx->a3(), ztest = ctx->t0(), zpsm = ctx->t1();
  const bool clear = arg_s16(ctx->t2()) != 0;
  const int32_t w = arg_s16(wr), h = arg_s16(hr);
  GuestFrame frame(ctx, 64, {kRa, kS0});
  using namespace gs_dbuff;
  for (uint32_t disp : {kDisp0, kDisp1}) {
    set_args(ctx, {db + disp, psm, wr, hr, 0, 0});
    call_game(ctx, game::sceGsSetDefDispEnv);
  }
  for (uint32_t draw : {kDraw0, kDraw1}) {
    set_args(ctx, {db + draw, psm, wr, hr, ztest, zpsm});
    call_game(ctx, game::sceGsSetDefDrawEnv);
  }
  if (clear) {
    for (uint32_t clr : {kClear0, kClear1}) {
      mem_write64(frame.sp() + 0, 0);   // b
      mem_write64(frame.sp() + 8, 0);   // a
      mem_write64(frame.sp() + 16, 0);  // z
      set_args(ctx, {db + clr, ztest, static_cast<uint32_t>(0x800 - (w >> 1)), static_cast<uint32_t>(0x800 - (h >> 1)),
                     wr, hr, 0, 0});
      call_game(ctx, game::sceGsSetDefClear);
    }
  }
  for (uint32_t tag : {kGiftag0, kGiftag1}) put_ad_tag(db + tag, clear ? 14 : 8, true);
  set_args(ctx, {psm, wr, hr});
  call_game(ctx, game::sceGszbufaddr);
  const uint32_t zb = ctx->v0();
  const uint64_t modes = mem_read64(kGsGParam) & gs_gparam::kInterFfMask;
  const int32_t inter_mode = static_cast<int16_t>(mem_read16(kGsGParam + gs_gparam::kInterMode));
  if (modes == gs_gparam::kInterlacedField || inter_mode == 0) {
    const uint64_t second = (zb >> 1) & 0x1FF;  // the second frame buffer, after the first
    const GuestAddr dispfb = db + kDisp1 + gs_disp_env::kDispfb, frame_reg = db + kDraw0 + gs_draw_env::kFrame;
    mem_write64(dispfb, (mem_read64(dispfb) & ~uint64_t{0x1FF}) | second);
    mem_write64(frame_reg, (mem_read64(frame_reg) & ~uint64_t{0x1FF}) | second);
  }
  frame.close();
}

// a0 = GsDBuff, a1 = field: shows that field's half and sends the other half's drawing packet.
void sceGsSwapDBuff(Ctx* ctx) {
  const GuestAddr db = ctx->a0();
  const bool odd = (ctx->a1() & 1) != 0;
  GuestFrame frame(ctx, 32, {kRa, kS0});
  ctx->set_a0(db + (odd ? gs_dbuff::kDisp1 : gs_dbuff::kDisp0));
  call_game(ctx, game::sceGsPutDispEnv);
  ctx->set_a0(db + (odd ? gs_dbuff::kGiftag1 : gs_dbuff::kGiftag0));
  call_game(ctx, game::sceGsPutDrawEnv);
  frame.close();
}

// a0 = GsLoadImage, a1 = dbp, a2 = dbw, a3 = dpsm, t0 = x, t1 = y, t2 = width, t3 = height.
// The image size in quadwords comes from the jump table of the game's data by pixel format.
void sceGsSetDefLoadImage(Ctx* ctx) {
  const GuestAddr lp = ctx->a0();
  const int32_t dbp = arg_s16(ctx->a1()), dbw = arg_s16(ctx->a2()), dpsm = arg_s16(ctx->a3()),
                x = arg_s16(ctx->t0()), y = arg_s16(ctx->t1()), w = arg_s16(ctx->t2()), h = arg_s16(ctx->t3());
  const int32_t pixels = static_cast<int32_t>(static_cast<uint32_t>(w) * static_cast<uint32_t>(h));
  int32_t qwc = 0;
  if (static_cast<uint32_t>(dpsm) < kLoadImageFormats) {
    const uint32_t target = mem_read32(kLoadImageSizeTable + 4 * static_cast<uint32_t>(dpsm));
    switch (target) {
      case 0x018114F4: qwc = pixels >> 2; break;  // 32-bit pixels
      case 0x01811500: qwc = static_cast<int32_t>(static_cast<uint32_t>(pixels) * 3) >> 4; break;  // 24-bit
      case 0x01811514: qwc = pixels >> 3; break;  // 16-bit
      case 0x01811520: qwc = pixels >> 4; break;  // 8-bit
      case 0x0181152C: qwc = pixels >> 5; break;  // 4-bit
      case 0x01811534: break;                     // no transfer
      default:
        // The jump leaves the function with the callee's return (0, no set-up, when it names no code).
        call_guest_from_data(ctx, target, "sceGsSetDefLoadImage");
        return;
    }
  }
  if (qwc > static_cast<int32_t>(kMaxImageQwords)) {
    ctx->set_a0(kLoadImageTooLargeMessage);
    call_game(ctx, game::scePrintf);
    ctx->set_v0(0);
    return;
  }
  using namespace gs_load_image;
  zero_qword(lp + kGiftag1);
  zero_qword(lp + kGiftag0);
  put_ad_tag(lp + kGiftag0, 4, false);
  put_pair(lp + kBitbltbuf, shifted(dbp, 32) | shifted(dbw, 48) | shifted(dpsm, 56), gs_reg::kBitbltbuf);
  put_pair(lp + kTrxpos, shifted(x, 32) | shifted(y, 48), gs_reg::kTrxpos);
  put_pair(lp + kTrxreg, static_cast<uint64_t>(s64(w)) | shifted(h, 32), gs_reg::kTrxreg);
  put_pair(lp + kTrxdir, 0, gs_reg::kTrxdir);  // host to local memory
  mem_write64(lp + kGiftag1, (static_cast<uint64_t>(qwc) & gif_tag::kNloopMask) | gif_tag::kEop |
                                 gif_tag::kFlgImage << gif_tag::kFlgShift);
  ctx->set_v0(6);
}

// a0 = GsLoadImage, a1 = the pixels: the set-up quadwords, then the image, each once the GIF
// channel is idle.
void sceGsExecLoadImage(Ctx* ctx) {
  const GuestAddr lp = ctx->a0(), src = ctx->a1();
  uint32_t busy = 0;
  if (!wait_gif_idle(ctx, busy, 0x018116BC, kExecLoadImageTimeoutMessage)) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  send_gif_normal(lp, gs_load_image::kSetupQwords);
  if (!wait_gif_idle(ctx, busy, 0x01811754, kExecLoadImageTimeoutMessage)) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  send_gif_normal(src, mem_read32(lp + gs_load_image::kGiftag1) & gif_tag::kNloopMask);
  ctx->set_v0(0);
}

// a0 = GsDrawEnv, a1 = centre x, a2 = centre y, a3 = half-offset flag: XYOFFSET centred on the
// scissor, half a pixel lower when the flag is set.
void sceGsSetHalfOffset(Ctx* ctx) {
  const GuestAddr draw = ctx->a0();
  const int32_t cx = arg_s16(ctx->a1()), cy = arg_s16(ctx->a2());
  const bool half = (ctx->a3() & 0xFFFF) != 0;
  const uint64_t scissor = mem_read64(draw + gs_draw_env::kScissor);
  const int32_t hw = static_cast<int32_t>((((scissor >> 16) & 0x7FF) + 1) >> 1);
  const int32_t hh = static_cast<int32_t>((((scissor >> 48) & 0x7FF) + 1) >> 1);
  mem_write64(draw + gs_draw_env::kXyoffset,
              shifted(cx - hw, 4) | shifted(cy - hh, 36) | (half ? uint64_t{8} << 32 : 0));
}

}  // namespace gm3::game
