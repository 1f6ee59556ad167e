// The 3D library's fixed GS set-up packets: GS start-up, double buffer, draw control and fog.
// Register values are 64-bit sums of the 32-bit arguments shifted into place, never masked.
#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace ga_packet;

// The tag, the VIF codes and the GIF tag of a packet of n A+D writes.
void put_header(uint32_t p, uint32_t kind, uint32_t n) {
  mem_write64(p + 0, kCntTag + (n + 2));
  mem_write64(p + 8, kMarker + kind);
  mem_write32(p + 16, 0);
  mem_write32(p + 20, 0);
  mem_write32(p + 24, 0);
  mem_write32(p + 28, kDirect + (n + 1));
  mem_write64(p + 32, kGifTagEop + n);
  mem_write64(p + 40, kGifRegsAd);
}

void put_pair(uint32_t p, uint32_t k, uint32_t reg, uint64_t value) {
  mem_write64(p + pair(k), value);
  mem_write64(p + pair(k) + 8, reg);
}

// A 32-bit argument value in a 64-bit sum.
constexpr uint64_t term(uint32_t v, unsigned shift) { return static_cast<uint64_t>(v) << shift; }

// Caller's stack slot k (8 bytes each from sp): its low 32 bits, or all 64.
uint32_t slot32(Ctx* ctx, uint32_t k) { return mem_read32(ctx->sp() + 8 * k); }
uint64_t slot64(Ctx* ctx, uint32_t k) { return mem_read64(ctx->sp() + 8 * k); }

}  // namespace

// A packet address that is no record of the game (a null or garbage pointer) is no packet:
// nothing is written.

void gaSetupGSInitData(Ctx* ctx) {
  const uint32_t p = ctx->a0();
  if (!game_record_present(p, 16, kGsInitQwords)) return;
  put_header(p, kKindGsInit, 4);
  put_pair(p, 0, ga_gs::kColclamp, 1);
  put_pair(p, 1, ga_gs::kPrmodecont, 0);
  put_pair(p, 2, ga_gs::kScanmsk, 0);
  put_pair(p, 3, ga_gs::kPabe, 0);
}

void gaSetupDBufferData(Ctx* ctx) {
  const uint32_t p = ctx->a0();
  const uint64_t frame = term(ctx->a1() >> 11, 0) + term(ctx->a2() >> 6, 16) + term(ctx->a3(), 24) + term(ctx->t0(), 32);
  const uint64_t zbuf = term(ctx->t1() >> 11, 0) + term(ctx->t2(), 24) + term(ctx->t3(), 32);
  const uint64_t scissor = term(slot32(ctx, 0), 0) + term(slot32(ctx, 2), 16) + term(slot32(ctx, 1), 32) +
                           term(slot32(ctx, 3), 48);
  const uint64_t xyoffset = ((0x8000ull - slot32(ctx, 5)) << 32) + 0x8000ull - slot32(ctx, 4);
  const uint64_t dthe = slot32(ctx, 6);
  if (!game_record_present(p, 16, kDBufferQwords)) return;
  put_header(p, kKindDBuffer, 5);
  put_pair(p, 0, ga_gs::kFrame1, frame);
  put_pair(p, 1, ga_gs::kZbuf1, zbuf);
  put_pair(p, 2, ga_gs::kScissor1, scissor);
  put_pair(p, 3, ga_gs::kXyoffset1, xyoffset);
  put_pair(p, 4, ga_gs::kDthe, dthe);
}

void gaSetupDrawCtrlData(Ctx* ctx) {
  const uint32_t p = ctx->a0();
  // Argument k (1-29): 1-7 in a1-a3, t0-t3, 8-29 in stack slots 0-21.
  auto arg = [ctx](uint32_t k) -> uint32_t {
    static constexpr int kRegs[8] = {0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
    return k <= 7 ? ctx->r32(kRegs[k]) : slot32(ctx, k - 8);
  };
  uint64_t prmode = 0;
  for (uint32_t k = 1; k <= 8; ++k) prmode += term(arg(k), 2 + k);  // IIP at bit 3 ... FIX at bit 10
  const uint64_t test = term(arg(9), 0) + term(arg(10), 1) + term(arg(11), 4) + term(arg(12), 12) +
                        term(arg(13), 14) + term(arg(14), 15) + term(arg(15), 16) + term(arg(16), 17);
  const uint64_t alpha = term(arg(17), 0) + term(arg(18), 2) + term(arg(19), 4) + term(arg(20), 6) + term(arg(21), 32);
  const uint64_t fba = term(arg(22), 0);
  const uint64_t tex1 = term(arg(23), 0) + term(arg(24), 2) + term(arg(25), 5) + term(arg(26), 6) + term(arg(27), 15) +
                        term(arg(28), 32);
  const uint64_t texa = slot64(ctx, 21);
  if (!game_record_present(p, 16, kDrawCtrlQwords)) return;
  put_header(p, kKindDrawCtrl, 6);
  put_pair(p, 0, ga_gs::kPrmode, prmode);
  put_pair(p, 1, ga_gs::kTest1, test);
  put_pair(p, 2, ga_gs::kAlpha1, alpha);
  put_pair(p, 3, ga_gs::kFba1, fba);
  put_pair(p, 4, ga_gs::kTex11, tex1);
  put_pair(p, 5, ga_gs::kTexa, texa);
}

void gaSetupFogCtrlData(Ctx* ctx) {
  const uint32_t p = ctx->a0();
  if (!game_record_present(p, kFogRecordBytes)) return;
  put_header(p, kKindFog, 1);
  put_pair(p, 0, ga_gs::kFogcol, term(ctx->a1(), 0) + term(ctx->a2(), 8) + term(ctx->a3(), 16));
  mem_write32(p + kFogParam0, ctx->fpr[12]);
  mem_write32(p + kFogParam1, ctx->fpr[13]);
  mem_write32(p + kFogParam2, ctx->fpr[14]);
}

}  // namespace gm3::game
