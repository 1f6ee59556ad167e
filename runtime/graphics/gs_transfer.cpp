// Host-to-local transfers (IMAGE quadwords and HWREG) and local-to-local copies.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "runtime/core/log.h"
#include "runtime/gpu/renderer.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_record.h"
#include "runtime/graphics/raster.h"

namespace gm3 {
namespace {

bool is_indexed(uint32_t psm) {
  return psm == kPsmT8 || psm == kPsmT8H || psm == kPsmT4 || psm == kPsmT4HL || psm == kPsmT4HH;
}
bool is_4bit(uint32_t psm) { return psm == kPsmT4 || psm == kPsmT4HL || psm == kPsmT4HH; }

// GM3_XFERSTAT: pixels uploaded per destination format.
void count_transfer_stat(uint32_t psm, uint64_t pixels) {
  static const bool on = std::getenv("GM3_XFERSTAT") != nullptr;
  if (!on) return;
  static std::map<uint32_t, uint64_t> totals;
  static uint64_t starts = 0;
  totals[psm] += pixels;
  if (++starts % 2000 != 0) return;
  std::string items;
  char item[48];
  for (const auto& [format, count] : totals) {
    std::snprintf(item, sizeof item, " psm%02X:%llu", format, static_cast<unsigned long long>(count));
    items += item;
  }
  log_printf("transfer pixels by format:%s", items.c_str());
}

void hand_over_pixels() {
  GsState& gs = g_gs;
  if (gs.gpu_active && !gs.xfer_pixels.empty())
    gpu_queue_upload(gs.xfer_dpsm, gs.xfer_dbp, gs.xfer_dbw, gs.xfer_dsax, gs.xfer_dsay, gs.xfer_rrw,
                     static_cast<uint32_t>(gs.xfer_pixels.size()), gs.xfer_pixels.data());
  gs.xfer_pixels.clear();
}

// Moves the position on by n pixels of the rectangle; ends the transfer at its last pixel.
void advance_position(uint64_t n) {
  GsState& gs = g_gs;
  const uint64_t pos = static_cast<uint64_t>(gs.xfer_y) * gs.xfer_rrw + gs.xfer_x + n;
  gs.xfer_x = static_cast<uint32_t>(pos % gs.xfer_rrw);
  gs.xfer_y = static_cast<uint32_t>(pos / gs.xfer_rrw);
  if (gs.xfer_y >= gs.xfer_rrh) {
    gs.xfer_active = 0;
    hand_over_pixels();
  }
}

void local_copy() {
  GsState& gs = g_gs;
  const uint64_t bitblt = gs.regs[gsreg::kBitbltbuf], trxpos = gs.regs[gsreg::kTrxpos], trxreg = gs.regs[gsreg::kTrxreg];
  const uint32_t sbp = bitblt & 0x3FFF, sbw = ((bitblt >> 16) & 0x3F) ? (bitblt >> 16) & 0x3F : 1;
  const uint32_t spsm = (bitblt >> 24) & 0x3F;
  const uint32_t dbp = (bitblt >> 32) & 0x3FFF, dbw = ((bitblt >> 48) & 0x3F) ? (bitblt >> 48) & 0x3F : 1;
  const uint32_t dpsm = (bitblt >> 56) & 0x3F;
  const uint32_t ssax = trxpos & 0x7FF, ssay = (trxpos >> 16) & 0x7FF;
  const uint32_t dsax = (trxpos >> 32) & 0x7FF, dsay = (trxpos >> 48) & 0x7FF;
  const uint32_t w = trxreg & 0xFFF, h = (trxreg >> 32) & 0xFFF;
  if (w != 0 && h != 0) gs_stamp_rect_pages(gs.page_write_seq, ++gs.draw_seq, dpsm, dbp, dbw, dsax, dsay, w, h);
  if (gs.gpu_active) gpu_queue_local_copy(spsm, sbp, sbw, ssax, ssay, dpsm, dbp, dbw, dsax, dsay, w, h);
  if (w == 0 || h == 0) return;
  // Read everything first so that overlapping rectangles copy the source as it was.
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      pixels[static_cast<size_t>(y) * w + x] = gs_read_pixel(spsm, sbp, sbw, (ssax + x) & 0x7FF, (ssay + y) & 0x7FF);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      gs_write_pixel(dpsm, dbp, dbw, (dsax + x) & 0x7FF, (dsay + y) & 0x7FF, pixels[static_cast<size_t>(y) * w + x]);
}

}  // namespace

void gs_start_transfer(uint64_t d) {
  GsState& gs = g_gs;
  const uint32_t xdir = d & 3;
  const uint64_t bitblt = gs.regs[gsreg::kBitbltbuf], trxpos = gs.regs[gsreg::kTrxpos], trxreg = gs.regs[gsreg::kTrxreg];
  const uint32_t dbp = (bitblt >> 32) & 0x3FFF, dbw = ((bitblt >> 48) & 0x3F) ? (bitblt >> 48) & 0x3F : 1;
  const uint32_t dpsm = (bitblt >> 56) & 0x3F;
  const uint32_t dsax = (trxpos >> 32) & 0x7FF, dsay = (trxpos >> 48) & 0x7FF;
  const uint32_t rrw = trxreg & 0xFFF, rrh = (trxreg >> 32) & 0xFFF;

  // A queued primitive may still draw into the destination.
  if (xdir != 0 || gs_rect_has_queued_draws(dpsm, dbp, dbw, dsax, dsay, rrw, rrh)) {
    if (raster_busy()) ++gs.xfer_flushes;
    wait_rasteriser_idle();
  }
  if (gs.xfer_active && gs.gpu_active && !gs.xfer_pixels.empty()) hand_over_pixels();
  gs.xfer_pixels.clear();

  if (xdir == 2) {
    local_copy();
    return;
  }
  if (xdir != 0) return;  // local-to-host is not performed

  gs.xfer_active = 1;
  gs.xfer_dbp = dbp;
  gs.xfer_dbw = dbw;
  gs.xfer_dpsm = dpsm;
  gs.xfer_dsax = dsax;
  gs.xfer_dsay = dsay;
  gs.xfer_rrw = rrw;
  gs.xfer_rrh = rrh;
  gs.xfer_x = gs.xfer_y = 0;
  gs.xfer_store = (gs.gpu_alone && is_indexed(dpsm)) ? 0 : 1;
  if (gs.gpu_active) gs.xfer_pixels.reserve(static_cast<size_t>(rrw) * rrh);
  count_transfer_stat(dpsm, static_cast<uint64_t>(rrw) * rrh);
  if (rrw != 0 && rrh != 0) {
    gs_stamp_rect_pages(gs.page_write_seq, ++gs.draw_seq, dpsm, dbp, dbw, dsax, dsay, rrw, rrh);
  } else {
    gs.xfer_active = 0;
  }
}

void gs_transfer_pixel(uint32_t value) {
  GsState& gs = g_gs;
  if (!gs.xfer_active) return;
  if (gs.xfer_store)
    gs_write_pixel(gs.xfer_dpsm, gs.xfer_dbp, gs.xfer_dbw, (gs.xfer_dsax + gs.xfer_x) & 0x7FF,
                   (gs.xfer_dsay + gs.xfer_y) & 0x7FF, value);
  if (gs.gpu_active) gs.xfer_pixels.push_back(value);
  if (++gs.xfer_x >= gs.xfer_rrw) {
    gs.xfer_x = 0;
    if (++gs.xfer_y >= gs.xfer_rrh) {
      gs.xfer_active = 0;
      hand_over_pixels();
    }
  }
}

void gs_flush_transfer() { hand_over_pixels(); }

void gs_transfer_qword(const uint8_t q[16]) {
  GsState& gs = g_gs;
  if (gs_recording()) gs_record_image(q);
  ++gs.image_qwords;
  if (!gs.xfer_active) return;
  const uint32_t psm = gs.xfer_dpsm;

  if (!gs.xfer_store && is_indexed(psm)) {
    // Indexed uploads that only the GPU backend keeps.
    const uint64_t total = static_cast<uint64_t>(gs.xfer_rrw) * gs.xfer_rrh;
    const uint64_t pos = static_cast<uint64_t>(gs.xfer_y) * gs.xfer_rrw + gs.xfer_x;
    const uint64_t per = is_4bit(psm) ? 32 : 16;
    const uint64_t n = std::min(total - pos, per);
    for (uint64_t k = 0; k < n; ++k)
      gs.xfer_pixels.push_back(per == 32 ? (q[k >> 1] >> ((k & 1) * 4)) & 0xF : q[k]);
    advance_position(n);
    return;
  }

  switch (psm) {
    case kPsmCt24: case kPsmZ24: {
      uint8_t bytes[18];
      const uint32_t carried = gs.xfer_carry_count;
      for (uint32_t k = 0; k < carried; ++k) bytes[k] = gs.xfer_carry[k];
      std::memcpy(bytes + carried, q, 16);
      const uint32_t total = carried + 16;
      uint32_t k = 0;
      for (; k + 3 <= total; k += 3) gs_transfer_pixel(bytes[k] | bytes[k + 1] << 8 | bytes[k + 2] << 16);
      gs.xfer_carry_count = total - k;
      for (uint32_t i = 0; i < gs.xfer_carry_count; ++i) gs.xfer_carry[i] = bytes[k + i];
      if (!gs.xfer_active) gs.xfer_carry_count = 0;
      return;
    }
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S:
      for (int k = 0; k < 8; ++k) gs_transfer_pixel(q[2 * k] | q[2 * k + 1] << 8);
      return;
    case kPsmT8: case kPsmT8H:
      for (int k = 0; k < 16; ++k) gs_transfer_pixel(q[k]);
      return;
    case kPsmT4: case kPsmT4HL: case kPsmT4HH:
      for (int k = 0; k < 16; ++k) {
        gs_transfer_pixel(q[k] & 0xF);
        gs_transfer_pixel(q[k] >> 4);
      }
      return;
    default: {
      uint32_t px[4];
      std::memcpy(px, q, 16);
      if ((psm == kPsmCt32 || psm == kPsmZ32) && gs.xfer_x + 4 <= gs.xfer_rrw) {
        // Four pixels of one row at once.
        if (gs.xfer_store) {
          const uint32_t y = (gs.xfer_dsay + gs.xfer_y) & 0x7FF;
          const uint32_t z = psm == kPsmZ32;
          for (uint32_t k = 0; k < 4; ++k)
            gs_local_memory[gs_word_index(gs.xfer_dbp, gs.xfer_dbw, (gs.xfer_dsax + gs.xfer_x + k) & 0x7FF, y, z)] = px[k];
        }
        if (gs.gpu_active) gs.xfer_pixels.insert(gs.xfer_pixels.end(), px, px + 4);
        gs.xfer_x += 4;
        if (gs.xfer_x >= gs.xfer_rrw) {
          gs.xfer_x = 0;
          if (++gs.xfer_y >= gs.xfer_rrh) {
            gs.xfer_active = 0;
            hand_over_pixels();
          }
        }
        return;
      }
      for (uint32_t k = 0; k < 4; ++k) gs_transfer_pixel(px[k]);
      return;
    }
  }
}

}  // namespace gm3
