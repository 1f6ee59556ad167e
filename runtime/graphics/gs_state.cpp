// GS general register writes, the CLUT load and the GS interrupts.
#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_record.h"
#include "runtime/graphics/gs_transfer.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/texcache.h"

namespace gm3 {
namespace {

bool is_indexed(uint32_t psm) {
  return psm == kPsmT8 || psm == kPsmT8H || psm == kPsmT4 || psm == kPsmT4HL || psm == kPsmT4HH;
}

uint64_t hash_clut(const uint32_t* clut) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (int i = 0; i < 256; ++i) h = (h ^ clut[i]) * 0x100000001B3ull;
  return h;
}

}  // namespace

void gs_load_clut(uint64_t t) {
  GsState& gs = g_gs;
  const uint32_t psm = (t >> 20) & 0x3F;
  const uint32_t cld = (t >> 61) & 7;
  if (!is_indexed(psm) || cld < 1 || cld > 5) return;
  const int32_t cbp = static_cast<int32_t>((t >> 37) & 0x3FFF);
  if ((cld == 4 && cbp == gs.clut_cbp0) || (cld == 5 && cbp == gs.clut_cbp1)) return;
  // The load takes its entries from the frame's share first: a load the share cannot give is
  // not made, and the saved CBP stays as it was, so that a later CLD 4 or 5 loads it.
  const bool wide = psm == kPsmT8 || psm == kPsmT8H;
  if (!work_take(kGsClutUnits + (wide ? 256 : 16) * kGsClutEntryUnits, "a CLUT load")) return;
  if (cld == 2 || cld == 4) gs.clut_cbp0 = cbp;
  if (cld == 3 || cld == 5) gs.clut_cbp1 = cbp;
  const uint32_t page = (t >> 42) & 0x1FF;
  if (gs.page_draw_seq[page] > gs.synced_seq) {
    if (raster_busy()) ++gs.clut_flushes;
    wait_rasteriser_idle();
  }
  uint32_t before[256];
  std::memcpy(before, gs.clut, sizeof before);
  const uint32_t cpsm = (t >> 51) & 0xF;
  const bool wide16 = (cpsm & 7) == 2;
  const uint64_t texa = gs.regs[gsreg::kTexa];
  const uint32_t ta0 = texa & 0xFF, ta1 = (texa >> 32) & 0xFF;
  const bool aem = (texa >> 15) & 1;
  auto entry = [&](uint32_t x, uint32_t y) {
    if (wide16) return expand_rgba16(gs_read_pixel(cpsm, static_cast<uint32_t>(cbp), 1, x, y), ta0, ta1, aem);
    return gs_read_pixel(kPsmCt32, static_cast<uint32_t>(cbp), 1, x, y);
  };
  if (wide) {
    for (uint32_t i = 0; i < 256; ++i)
      gs.clut[i] = entry(((i >> 4) & 1) * 8 + (i & 7), ((i >> 5) & 7) * 2 + ((i >> 3) & 1));
  } else {
    const uint32_t c = (t >> 56) & 0xF;
    for (uint32_t i = 0; i < 16; ++i) gs.clut[c * 16 + i] = entry(i & 7, i >> 3);
  }
  if (std::memcmp(before, gs.clut, sizeof before) != 0) gs.clut_hash = hash_clut(gs.clut);
}

void gs_write_register(uint32_t addr, uint64_t v) {
  GsState& gs = g_gs;
  const uint32_t a = addr & 0x7F;
  // A register write other than the next HWREG pixels may read or change what the transfer's
  // run wrote (a draw, a texture look-up, a CLUT load, a transfer start): the run settles first.
  if (a != gsreg::kHwreg) gs_settle_transfer_writes();
  gs.last_written[a] = v;
  gs.written[a] = 1;
  if (gs_recording()) gs_record_register(a, v);
  switch (a) {
    case gsreg::kPrim:
      gs.regs[a] = v;
      gs.vertex_count = 0;
      return;
    case gsreg::kRgbaq: gs.rgbaq = v; return;
    case gsreg::kSt: gs.st = v; return;
    case gsreg::kUv: gs.uv = v; return;
    case gsreg::kXyzf2: ++gs.vertex_writes; gs_draw_primitive(v, true, true); return;
    case gsreg::kXyz2: ++gs.vertex_writes; gs_draw_primitive(v, false, true); return;
    case gsreg::kXyzf3: ++gs.vertex_writes; gs_draw_primitive(v, true, false); return;
    case gsreg::kXyz3: ++gs.vertex_writes; gs_draw_primitive(v, false, false); return;
    case gsreg::kTex0_1: case gsreg::kTex0_2:
      gs.regs[a] = v;
      gs_load_clut(v);
      return;
    case gsreg::kFog: gs.fog = static_cast<uint32_t>(v >> 56); return;
    case gsreg::kTex2_1: case gsreg::kTex2_2: {
      const uint32_t tex0 = a - gsreg::kTex2_1 + gsreg::kTex0_1;
      gs.regs[tex0] = (v & 0xFFFFFFE003F00000ull) | (gs.regs[tex0] & 0x0000001FFC0FFFFFull);
      gs_load_clut(gs.regs[tex0]);
      return;
    }
    case gsreg::kTrxdir:
      gs.regs[a] = v;
      gs_start_transfer(v);
      return;
    case gsreg::kHwreg:
      gs_transfer_hwreg(v);
      return;
    case gsreg::kSignal:
      gs.regs[a] = v;
      gs_raise_interrupt(0);
      return;
    case gsreg::kFinish:
      gs.regs[a] = v;
      gs_raise_interrupt(1);
      return;
    default: gs.regs[a] = v; return;
  }
}

void request_capture() { g_gs.capture_requested = 1; }

void gs_reset_for_tests() {
  gs_settle_transfer_writes();
  wait_rasteriser_idle();
  tex_cache_reset();
  g_gs = GsState{};
  gs_block_stamps_reset();
  std::memset(gs_local_memory, 0, kGsMemoryWords * 4);
}

}  // namespace gm3
