// The graphics library's first half: its parameter record, the reset of the GS and of the
// paths that feed it, and the display environment built from a format, a size and offsets
// and written to the privileged registers.
#include "game/sdk_system/graphics_library.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

int32_t gparam_s16(uint32_t field) { return static_cast<int16_t>(mem_read16(kGsGParam + field)); }
void set_gparam_s16(uint32_t field, int32_t value) { mem_write16(kGsGParam + field, static_cast<uint16_t>(value)); }

uint32_t csr_revision() { return static_cast<uint32_t>(mem_read64(gs_priv::kCsr) >> 16) & 0xFF; }

// SetGsCrt(interlace, video mode, field): the kernel's CRT set-up that both resets leave through.
void set_gs_crt(Ctx* ctx, int32_t inter, int32_t omode, int32_t ffmode) {
  ctx->set_a0(static_cast<uint32_t>(inter) & 1);
  ctx->set_a1(static_cast<uint32_t>(omode) & 0xFF);
  ctx->set_a2(static_cast<uint32_t>(ffmode) & 1);
  call_game(ctx, game::SetGsCrt);
}

// DisableIntc(2) and RemoveIntcHandler(2, the callback's handler id).
void remove_vsync_handler(Ctx* ctx) {
  ctx->set_a0(kIntcVblankStart);
  call_game(ctx, game::DisableIntc);
  ctx->set_a0(kIntcVblankStart);
  ctx->set_a1(mem_read32(kGsGParam + gs_gparam::kVsyncHandlerId));
  call_game(ctx, game::RemoveIntcHandler);
}

}  // namespace

void sceGsGetGParam(Ctx* ctx) { ctx->set_v0(kGsGParam); }

// a0 = mode (0 full reset, 1 flush, 5 new CRT mode), a1 = interlace, a2 = video mode,
// a3 = field (non-zero) or frame mode.
void sceGsResetGraph(Ctx* ctx) {
  const int32_t mode = arg_s16(ctx->a0()), inter = arg_s16(ctx->a1()), omode = arg_s16(ctx->a2()),
                ffmode = arg_s16(ctx->a3());
  switch (mode) {
    case 1:
      mem_write64(gs_priv::kCsr, gs_priv::kCsrFlush);
      return;
    case 0: {
      mem_write64(gs_priv::kCsr, gs_priv::kCsrReset);
      set_gparam_s16(gs_gparam::kInterMode, inter);
      const uint32_t revision = csr_revision();
      set_gparam_s16(gs_gparam::kOutMode, omode);
      set_gparam_s16(gs_gparam::kGsRevision, static_cast<int32_t>(revision));
      ctx->set_a0(0xFF00);  // every GS interrupt masked
      call_game(ctx, game::GsPutIMR);
      set_gparam_s16(gs_gparam::kFfMode, ffmode != 0 ? 1 : 0);
      if (mem_read32(kGsGParam + gs_gparam::kVsyncCallback) != 0) {
        remove_vsync_handler(ctx);
        mem_write32(kGsGParam + gs_gparam::kVsyncHandlerId, 0);
        mem_write32(kGsGParam + gs_gparam::kVsyncCallback, 0);
      }
      set_gs_crt(ctx, inter, omode, ffmode);
      return;
    }
    case 5: {
      const uint32_t revision = csr_revision();
      set_gparam_s16(gs_gparam::kFfMode, ffmode != 0 ? 1 : 0);
      set_gparam_s16(gs_gparam::kInterMode, inter);
      set_gparam_s16(gs_gparam::kOutMode, omode);
      set_gparam_s16(gs_gparam::kGsRevision, static_cast<int32_t>(revision));
      set_gs_crt(ctx, inter, omode, ffmode);
      return;
    }
    default:
      return;
  }
}

// Resets VIF1, VU1 and the GIF and sends VIF1 its start-up codes.
void sceGsResetPath(Ctx* ctx) {
  mem_write32(path_reg::kVif1Fbrst, 1);
  mem_write32(path_reg::kVif1Err, 2);  // DMA-tag mismatches masked
  vu0_ctc2(ctx, path_reg::kVuFbrst, vu0_cfc2(ctx, path_reg::kVuFbrst) | path_reg::kVu1Reset);
  for (uint32_t q = 0; q < 2; ++q) {
    uint8_t codes[16];
    mem_read128(kInitVifRegs + 16 * q, codes);
    mem_write128(path_reg::kVif1Fifo, codes);
  }
  mem_write32(path_reg::kGifCtrl, 1);
}

// 1 when the console's version file dates after 2001-06-08, 0 when not, -1 when it cannot be
// opened. The text is read a byte at a time up to its 0 byte, its end or 256 bytes; the date is
// the eight digits before its last character.
void checkModelVersion(Ctx* ctx) {
  constexpr uint32_t kFrameBytes = 320, kBufferBytes = 256;
  GuestFrame frame(ctx, kFrameBytes, {kRa, kS0, kS1});
  const uint32_t buffer = frame.sp();
  ctx->set_a0(kVersionFilePath);
  ctx->set_a1(1);  // read only
  call_game(ctx, game::sceOpen);
  const int32_t fd = static_cast<int32_t>(ctx->v0());
  if (fd < 0) {
    frame.close();
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  uint32_t n = 0;
  while (n < kBufferBytes) {
    ctx->set_a0(static_cast<uint32_t>(fd));
    ctx->set_a1(buffer + n);
    ctx->set_a2(1);
    call_game(ctx, game::sceRead);
    if (static_cast<int32_t>(ctx->v0()) < 1) {
      // The file ended without its 0 byte: end the text here rather than take the stale
      // bytes of the stack for it.
      mem_write8(buffer + n, 0);
      break;
    }
    if (mem_read8(buffer + n) == 0) break;
    ++n;
  }
  ctx->set_a0(static_cast<uint32_t>(fd));
  call_game(ctx, game::sceClose);
  ctx->set_a0(buffer + n - 9);
  call_game(ctx, game::atoi);
  const int32_t date = static_cast<int32_t>(ctx->v0());
  frame.close();
  ctx->set_v0(date > 20010608 ? 1 : 0);
}

// Kernel call 128: the console's display offsets for a video mode into the four words at
// a1 to t0.
void _GetGsDxDyOffset(Ctx* ctx) { kernel_call(ctx, 128, SDK_SYSCALL_PC(_GetGsDxDyOffset)); }

// a0 = GsDispEnv, a1 = pixel format, a2 = width, a3 = height, t0 = x offset, t1 = y offset.
void sceGsSetDefDispEnv(Ctx* ctx) {
  constexpr uint32_t kFrameBytes = 144;
  const GuestAddr disp = ctx->a0();
  const int32_t psm = arg_s16(ctx->a1()), w = arg_s16(ctx->a2()), h = arg_s16(ctx->a3()), dx = arg_s16(ctx->t0()),
                dy = arg_s16(ctx->t1());
  GuestFrame frame(ctx, kFrameBytes, {kRa, kS0, kS1, kS2, kS3, kS4, kS5});
  const uint32_t offsets = frame.sp();  // x, y and two unused words
  const uint32_t out_mode = mem_read16(kGsGParam + gs_gparam::kOutMode);
  bool ask_kernel = false;
  if (out_mode == 2 || out_mode == 3) {
    call_game(ctx, game::checkModelVersion);
    ask_kernel = ctx->v0() != 0;
  }
  if (ask_kernel) {
    ctx->set_a0(out_mode);
    ctx->set_a1(offsets);
    ctx->set_a2(offsets + 4);
    ctx->set_a3(offsets + 8);
    ctx->set_r32(kT0, offsets + 12);
    call_game(ctx, game::_GetGsDxDyOffset);
  } else {
    for (uint32_t k = 0; k < 4; ++k) mem_write32(offsets + 4 * k, 0);
  }
  const uint32_t xoff = mem_read32(offsets), yoff = mem_read32(offsets + 4);

  const int32_t inter_mode = gparam_s16(gs_gparam::kInterMode), ff_mode = gparam_s16(gs_gparam::kFfMode);
  mem_write64(disp + gs_disp_env::kPmode, 0x66);
  mem_write64(disp + gs_disp_env::kSmode2, inter_mode == 0 ? 2 : (ff_mode != 0 ? 3 : 1));
  const uint32_t fbw_bits = (static_cast<uint32_t>(w + 63) * 8) & 0x7E00;
  mem_write64(disp + gs_disp_env::kDispfb, fbw_bits | ((static_cast<uint32_t>(psm) & 0xF) << 15));

  // DX and DY are masked to their fields; MAGH, DW and DH go in as computed.
  auto display_value = [](uint32_t dxv, uint32_t dyv, int32_t magh, int32_t dw, int32_t dh) {
    return static_cast<uint64_t>(dxv & 0xFFF) | static_cast<uint64_t>(dyv & 0xFFF) << 12 |
           static_cast<uint64_t>(static_cast<int64_t>(magh) << 23) | static_cast<uint64_t>(static_cast<int64_t>(dw)) << 32 |
           static_cast<uint64_t>(static_cast<int64_t>(dh)) << 44;
  };
  if (out_mode == 2 || out_mode == 3) {
    const uint32_t x0 = out_mode == 2 ? 636 : 656, y0 = out_mode == 2 ? 25 : 36;
    const int32_t dividend = w + 2559;
    int32_t m;
    if (w == 0) {
      guest_break(ctx, SDK_ENTRY(sceGsSetDefDispEnv));
      m = dividend >= 0 ? -1 : 1;
    } else {
      m = dividend / w;
    }
    const uint32_t dxv = xoff + static_cast<uint32_t>(dx) * static_cast<uint32_t>(m) + x0;
    const int32_t dw = static_cast<int32_t>(static_cast<uint32_t>(w) * static_cast<uint32_t>(m) - 1);
    uint32_t dyv;
    int32_t dh;
    if (inter_mode != 1) {
      dyv = yoff + static_cast<uint32_t>(dy) + y0;
      dh = h - 1;
    } else {
      dyv = yoff + static_cast<uint32_t>(dy) + 2 * y0;
      dh = ff_mode == 0 ? h - 1 : 2 * h - 1;
    }
    mem_write64(disp + gs_disp_env::kDisplay, display_value(dxv, dyv, m - 1, dw, dh));
  } else if (out_mode == 0x50) {
    const int32_t c = 720 - w;
    const uint32_t dxv = static_cast<uint32_t>(2 * dx) + 232 + (static_cast<uint32_t>(2 * (c / 2)) & 0xFFE) + xoff;
    const uint32_t dyv = yoff + static_cast<uint32_t>(dy) + 35;
    mem_write64(disp + gs_disp_env::kDisplay, display_value(dxv, dyv, 1, 2 * w - 1, h - 1));
  } else {
    ctx->set_a0(kDispEnvBadModeMessage);
    call_game(ctx, game::scePrintf);
  }
  mem_write64(disp + gs_disp_env::kBgcolor, 0);
  frame.close();
}

// Writes a display environment to the read circuit the GS revision uses.
void sceGsPutDispEnv(Ctx* ctx) {
  const GuestAddr disp = ctx->a0();
  if (gparam_s16(gs_gparam::kGsRevision) == 1) {
    mem_write64(gs_priv::kPmode, mem_read64(disp + gs_disp_env::kPmode));
    mem_write64(gs_priv::kDispfb1, mem_read64(disp + gs_disp_env::kDispfb));
    mem_write64(gs_priv::kDisplay1, mem_read64(disp + gs_disp_env::kDisplay));
    mem_write64(gs_priv::kBgcolorRev1, mem_read64(disp + gs_disp_env::kBgcolor));
    return;
  }
  mem_write64(gs_priv::kPmode, mem_read64(disp + gs_disp_env::kPmode));
  mem_write64(gs_priv::kSmode2, mem_read64(disp + gs_disp_env::kSmode2));
  mem_write64(gs_priv::kDispfb2, mem_read64(disp + gs_disp_env::kDispfb));
  mem_write64(gs_priv::kDisplay2, mem_read64(disp + gs_disp_env::kDisplay));
  mem_write64(gs_priv::kBgcolor, mem_read64(disp + gs_disp_env::kBgcolor));
}

}  // namespace gm3::game
