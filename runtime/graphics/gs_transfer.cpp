// Host-to-local transfers (IMAGE quadwords and HWREG) and local-to-local copies.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>

#include "runtime/core/log.h"
#include "runtime/core/cpu_features.h"
#include "runtime/core/work_share.h"
#include "runtime/gpu/renderer.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_record.h"
#include "runtime/graphics/gs_transfer.h"
#include "runtime/graphics/raster.h"

namespace gm3 {
namespace gs_transfer_detail {
bool g_run_open = false;
}  // namespace gs_transfer_detail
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

// The pixels the active transfer still takes.
uint64_t pixels_left() {
  const GsState& gs = g_gs;
  return uint64_t{gs.xfer_rrw} * gs.xfer_rrh - (uint64_t{gs.xfer_y} * gs.xfer_rrw + gs.xfer_x);
}

// The position of the transfer in its rectangle (pixels from its origin, row by row).
uint64_t transfer_position() {
  const GsState& gs = g_gs;
  return uint64_t{gs.xfer_y} * gs.xfer_rrw + gs.xfer_x;
}

// The run of quadwords (and HWREG pixels) written since the transfer last settled: where the
// transfer stood when it began, its steps and the units it owes the frame's share.
// (Whether one is open: gs_transfer_detail::g_run_open.)
// A run also keeps how its quadwords go straight into a row (`form`, set where it opens) and the
// row they last went into: the swizzle row and the first element of that row of pages.
// (kFormWord: a format without its own path, stored as PSMCT32 words pixel by pixel, each an
// access of local memory; kForm24: 24-bit pixels, whose bytes run across quadwords.)
enum QwordForm : uint8_t { kFormNone, kForm32, kForm16, kForm8, kForm4, kForm8H, kForm4HL, kForm4HH, kFormWord, kForm24 };
struct TransferRun {
  uint32_t x = 0, y = 0;
  uint32_t steps = 0;
  uint64_t units = 0;
  QwordForm form = kFormNone;
  QwordForm hw_form = kFormNone;  // HWREG pixels' (a format without its own: kForm32's words)
  uint32_t per = 0;          // pixels a quadword
  uint64_t qword_units = 0;  // a quadword's units inside its row
  uint32_t row = UINT32_MAX;  // xfer_y of the row below (UINT32_MAX: none)
  const uint16_t* tab = nullptr;
  uint32_t base = 0;
  // The forms' layout (the form's and the HWREG form's are one): the format's swizzle table,
  // its rows a page (a mask and its log2) and a table row's entries, the buffer's first element
  // and the elements of one row of its pages.
  const uint16_t* tab0 = nullptr;
  uint32_t page_rows_mask = 0, page_rows_shift = 0, tab_stride = 0;
  uint32_t bp_elems = 0, page_row_elems = 0;
};
TransferRun g_run;

void settle_run();

// The active transfer ends where it stands: what it stored so far stays (and goes to a GPU
// backend, which then holds the same), the rest of its data is dropped as data without a
// transfer is, and no part pixel of a 24-bit quadword is carried on. The run written so far settles first.
void cut_transfer() {
  GsState& gs = g_gs;
  settle_run();
  gs.xfer_active = 0;
  gs.xfer_carry_count = 0;
  hand_over_pixels();
}

// The next `pixels` of the active transfer (at most what it still takes) as IMAGE data (a
// packet or a quadword) from the frame's share: `units` a pixel, and kGsPacketRowUnits each
// row of the rectangle they reach, so that a narrow rectangle pays for its rows. When the
// share cannot give them the transfer is cut there.
uint64_t packet_units(uint64_t pixels, uint64_t units) {
  const GsState& gs = g_gs;
  uint64_t n = pixels, rows = 1;
  if (pixels == 0 || gs.xfer_x + pixels > gs.xfer_rrw) {  // (most quadwords: inside the row it stands in)
    n = std::min(pixels, pixels_left());
    const uint64_t pos = transfer_position(), rrw = gs.xfer_rrw;
    rows = n == 0 ? 0 : (pos + n - 1) / rrw - pos / rrw + 1;
  }
  return n * units + rows * kGsPacketRowUnits;
}

// The rows a quadword of n pixels (1..32) reaches from column x of rows rrw wide: a division
// only where the rows are narrower than half a quadword, then by reciprocal (exact for the
// values that reach it: below 64, rows below 32 wide).
constexpr uint32_t kRowReciprocal[33] = {
    0,         65536 / 1 + 1,  65536 / 2 + 1,  65536 / 3 + 1,  65536 / 4 + 1,  65536 / 5 + 1,  65536 / 6 + 1,
    65536 / 7 + 1,  65536 / 8 + 1,  65536 / 9 + 1,  65536 / 10 + 1, 65536 / 11 + 1, 65536 / 12 + 1, 65536 / 13 + 1,
    65536 / 14 + 1, 65536 / 15 + 1, 65536 / 16 + 1, 65536 / 17 + 1, 65536 / 18 + 1, 65536 / 19 + 1, 65536 / 20 + 1,
    65536 / 21 + 1, 65536 / 22 + 1, 65536 / 23 + 1, 65536 / 24 + 1, 65536 / 25 + 1, 65536 / 26 + 1, 65536 / 27 + 1,
    65536 / 28 + 1, 65536 / 29 + 1, 65536 / 30 + 1, 65536 / 31 + 1, 65536 / 32 + 1};
constexpr bool reciprocals_exact() {
  for (uint32_t d = 1; d <= 32; ++d)
    for (uint32_t v = 0; v < 64; ++v)
      if ((v * kRowReciprocal[d]) >> 16 != v / d) return false;
  return true;
}
static_assert(reciprocals_exact());
inline uint32_t rows_reached(uint32_t x, uint32_t n, uint32_t rrw) {
  const uint32_t last = x + n - 1;  // below rrw + 32
  if (last < rrw) return 1;
  if (last < 2 * rrw) return 2;
  return ((last * kRowReciprocal[rrw]) >> 16) + 1;  // (rrw below 32 here)
}

// The same for one quadword of `per` pixels (at most 32) quadword by quadword: the rows it
// reaches from the column it starts in (one 32-bit division where it leaves its row).
uint64_t qword_units(uint32_t per) {
  const GsState& gs = g_gs;
  const uint32_t room = gs.xfer_rrw - gs.xfer_x;  // (at least 1 while the transfer is active)
  if (per <= room) return uint64_t{per} * kGsTransferPixelUnits + kGsPacketRowUnits;
  const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(per, pixels_left()));
  if (n == 0) return 0;
  return uint64_t{n} * kGsTransferPixelUnits + uint64_t{rows_reached(gs.xfer_x, n, gs.xfer_rrw)} * kGsPacketRowUnits;
}

bool take_packet_pixels(uint64_t pixels, uint64_t units) {
  if (work_take(packet_units(pixels, units), "a GS transfer")) return true;
  cut_transfer();
  return false;
}

// The write stamps of the transfer's pixels from position (x, y) of its rectangle to where it
// stands now, with one new stamp: the rest of the first row, the whole rows between and the
// start of the last, each as the columns written (the pixels between quadwords are the
// pixels of the quadwords, so these are the pages and blocks that stamping each quadword on
// its own reaches, the blocks no wider: a quadword inside one page stamps that page whole).
// A transfer that writes nothing, or only into a GPU backend, stamps nothing.
void stamp_span(uint32_t x, uint32_t y) {
  GsState& gs = g_gs;
  const uint32_t ex = gs.xfer_x, ey = gs.xfer_y, rrw = gs.xfer_rrw;
  if (!gs.xfer_store || rrw == 0 || ey < y || (ey == y && ex <= x)) return;
  const uint64_t seq = ++gs.draw_seq;
  const uint32_t psm = gs.xfer_dpsm, bp = gs.xfer_dbp, bw = gs.xfer_dbw;
  auto rows = [&](uint32_t first_row, uint32_t from, uint32_t w, uint32_t h) {
    if (w == 0 || h == 0) return;
    const uint32_t x0 = (gs.xfer_dsax + from) & 0x7FF, y0 = (gs.xfer_dsay + first_row) & 0x7FF;
    if (h == 1 && x0 + w <= 2048) {  // (most runs: a part of one row in one page)
      const uint32_t page = gs_page_of(psm, bp, bw, x0, y0);
      if (gs_page_of(psm, bp, bw, x0 + w - 1, y0) == page) {
        gs_stamp_page_written(page, seq);
        return;
      }
    }
    gs_stamp_rect_pages(gs.page_write_seq, seq, psm, bp, bw, x0, y0, w, h);
  };
  if (ey == y) {
    rows(y, x, ex - x, 1);
    return;
  }
  uint32_t whole_from = y;
  if (x != 0) {
    rows(y, x, rrw - x, 1);
    whole_from = y + 1;
  }
  rows(whole_from, 0, rrw, ey - whole_from);
  rows(ey, 0, ex, 1);
}

// The run of quadwords pending: its span stamped, then its units taken (a share that cannot
// give them, for other work took between its quadwords, cuts the transfer here).
void settle_run() {
  GsState& gs = g_gs;
  if (!gs_transfer_detail::g_run_open) return;
  gs_transfer_detail::g_run_open = false;
  stamp_span(g_run.x, g_run.y);
  const uint64_t owed = g_run.units;
  g_run.units = 0;
  if (owed != 0 && !work_take(owed, "a GS transfer") && gs.xfer_active) cut_transfer();
}

// The form of the run's quadwords: formats stored in local memory alone whose quadwords hold
// whole pixels (24-bit pixels run across quadwords; unknown formats go pixel by pixel).
void open_form() {
  const GsState& gs = g_gs;
  TransferRun& r = g_run;
  r.row = UINT32_MAX;
  r.form = r.hw_form = kFormNone;
  if (!gs.xfer_store) return;
  switch (gs.xfer_dpsm) {
    case kPsmCt32: case kPsmZ32: r.form = kForm32; r.per = 4; break;
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: r.form = kForm16; r.per = 8; break;
    case kPsmT8: r.form = kForm8; r.per = 16; break;
    case kPsmT4: r.form = kForm4; r.per = 32; break;
    case kPsmT8H: r.form = kForm8H; r.per = 16; break;
    case kPsmT4HL: r.form = kForm4HL; r.per = 32; break;
    case kPsmT4HH: r.form = kForm4HH; r.per = 32; break;
    case kPsmCt24: case kPsmZ24: r.form = r.hw_form = kForm24; r.per = 6; break;
    default: r.form = kFormWord; r.hw_form = kForm32; r.per = 4; break;  // (HWREG pixels count their accesses)
  }
  if (r.hw_form == kFormNone) r.hw_form = r.form;
  r.qword_units = uint64_t{r.per} * kGsTransferPixelUnits + kGsPacketRowUnits;
  const uint32_t psm = gs.xfer_dpsm, bp = gs.xfer_dbp, bw = gs.xfer_dbw, pw = bw >> 1 ? bw >> 1 : 1;
  auto layout = [&](uint32_t table, uint32_t rows_shift, uint32_t stride, uint32_t bp_elems, uint32_t page_row_elems) {
    r.tab0 = &gs_swizzle_table[table];
    r.page_rows_shift = rows_shift;
    r.page_rows_mask = (1u << rows_shift) - 1;
    r.tab_stride = stride;
    r.bp_elems = bp_elems;
    r.page_row_elems = page_row_elems;
  };
  switch (r.form) {
    case kForm16: layout(OT_16 + gs_detail::section16(psm) * 4096, 6, 64, bp * 128, bw * 4096); break;
    case kForm8: layout(OT_8, 6, 128, bp * 256, pw * 8192); break;
    case kForm4: layout(OT_4, 7, 128, bp * 512, pw * 16384); break;
    default: layout(OT_32 + (psm == kPsmZ32 || psm == kPsmZ24 ? 2048 : 0), 5, 64, bp * 64, bw * 2048); break;  // 32-bit words
  }
}

// The next step of the active transfer (a quadword, or an HWREG pixel) owes `units`: added to
// the open run (one is opened where the transfer stands) when the share can give them with
// what the run owes; else the run settles and the step takes its units itself, so that a share
// that cannot give them cuts the transfer at this step. False: the transfer was cut.
bool owe_step(uint64_t units) {
  GsState& gs = g_gs;
  if (gs_transfer_detail::g_run_open && g_run.units + units <= work_share_left()) [[likely]] {
    g_run.units += units;
    return true;
  }
  settle_run();
  if (!gs.xfer_active) return false;
  if (units > work_share_left()) {
    if (!work_take(units, "a GS transfer")) {
      cut_transfer();
      return false;
    }
    units = 0;  // (the measuring build may skip the take)
  }
  gs_transfer_detail::g_run_open = true;
  g_run.x = gs.xfer_x;
  g_run.y = gs.xfer_y;
  g_run.steps = 0;
  g_run.units = units;
  open_form();
  return true;
}

// After a step: the run settles at its bound and at the transfer's end.
void end_step(uint32_t bound) {
  GsState& gs = g_gs;
  if (++g_run.steps >= bound || !gs.xfer_active) settle_run();
}

// Moves the active transfer on by m pixels of the row it stands in (at most to the row's end):
// at the row's end to the next row, after the last row it ends. False: it ended.
inline bool advance_in_row(uint32_t m) {
  GsState& gs = g_gs;
  gs.xfer_x += m;
  if (gs.xfer_x < gs.xfer_rrw) return true;
  gs.xfer_x = 0;
  if (++gs.xfer_y < gs.xfer_rrh) return true;
  gs.xfer_active = 0;
  hand_over_pixels();
  return false;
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

// Pixels 0..m-1 of a row stored as T at byte offsets at(k), four at a time, their places and
// pixels read before the stores (a store through bytes may alias anything for the compiler,
// which would read each after the store before it: rows so written measured up to 1.6 times
// as slow, by where the loop lay in the program).
template <typename T, typename At, typename Pixel>
inline void store_by_four(uint8_t* bytes, uint32_t m, At at, Pixel px) {
  uint32_t k = 0;
  for (; m - k >= 4; k += 4) {
    uint32_t a[4];
    T v[4];
    for (uint32_t j = 0; j < 4; ++j) {
      a[j] = at(k + j);
      v[j] = static_cast<T>(px(k + j));
    }
    for (uint32_t j = 0; j < 4; ++j) std::memcpy(bytes + a[j], &v[j], sizeof(T));
  }
  for (; k < m; ++k) {
    const T v = static_cast<T>(px(k));
    std::memcpy(bytes + at(k), &v, sizeof(T));
  }
}

// Writes m pixels of one row of the active transfer's rectangle (destination row y,
// columns x0, x0 + 1, ... wrapping at 2048) with the row's addresses worked out once; px(k)
// gives pixel k (a copy of its own, which no store into local memory can change).
template <typename Pixel>
void write_row_of(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y, Pixel px, uint32_t m) {
  uint8_t* const bytes = reinterpret_cast<uint8_t*>(gs_local_memory);
  auto words32 = [&](uint32_t z, auto&& store) {
    const uint16_t* tab = &gs_swizzle_table[OT_32 + z * 2048 + (y & 31) * 64];
    const uint32_t base = bp * 64 + (y >> 5) * bw * 2048;
    for (uint32_t k = 0; k < m;) {
      const uint32_t x = (x0 + k) & 0x7FF;
      uint32_t* const d = gs_local_memory + ((base + (x >> 6) * 2048 + tab[x & 63]) & 0xFFFFF);
      if ((x & 7) == 0 && m - k >= 8) {
        // A block row's 8 pixels: words 0-1, 4-5, 8-9 and 12-13 from the first (whose low four
        // bits are 0, 2, 8 or 10: none of them wraps), with one look-up, the pixels read before
        // any store (which the compiler could take for an alias of them).
        uint32_t v[8];
        for (uint32_t j = 0; j < 8; ++j) v[j] = px(k + j);
        static constexpr uint32_t kWord[8] = {0, 1, 4, 5, 8, 9, 12, 13};
        for (uint32_t j = 0; j < 8; ++j) store(d[kWord[j]], v[j]);
        k += 8;
        continue;
      }
      store(*d, px(k));
      ++k;
    }
  };
  switch (psm) {
    case kPsmCt32: words32(0, [](uint32_t& w, uint32_t v) { w = v; }); return;
    case kPsmZ32: words32(1, [](uint32_t& w, uint32_t v) { w = v; }); return;
    case kPsmCt24: words32(0, [](uint32_t& w, uint32_t v) { w = (w & 0xFF000000u) | (v & 0xFFFFFF); }); return;
    case kPsmZ24: words32(1, [](uint32_t& w, uint32_t v) { w = (w & 0xFF000000u) | (v & 0xFFFFFF); }); return;
    case kPsmT8H: words32(0, [](uint32_t& w, uint32_t v) { w = (w & 0x00FFFFFFu) | ((v & 0xFF) << 24); }); return;
    case kPsmT4HL: words32(0, [](uint32_t& w, uint32_t v) { w = (w & 0xF0FFFFFFu) | ((v & 0xF) << 24); }); return;
    case kPsmT4HH: words32(0, [](uint32_t& w, uint32_t v) { w = (w & 0x0FFFFFFFu) | (v << 28); }); return;
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: {
      const uint16_t* tab = &gs_swizzle_table[OT_16 + gs_detail::section16(psm) * 4096 + (y & 63) * 64];
      const uint32_t base = bp * 128 + (y >> 6) * bw * 4096;
      auto at = [&](uint32_t k) {
        const uint32_t x = (x0 + k) & 0x7FF;
        return ((base + (x >> 6) * 4096 + tab[x & 63]) & 0x1FFFFF) * 2;
      };
      store_by_four<uint16_t>(bytes, m, at, px);
      return;
    }
    case kPsmT8: {
      const uint32_t pw = bw >> 1 ? bw >> 1 : 1;
      const uint16_t* tab = &gs_swizzle_table[OT_8 + (y & 63) * 128];
      const uint32_t base = bp * 256 + (y >> 6) * pw * 8192;
      auto at = [&](uint32_t k) {
        const uint32_t x = (x0 + k) & 0x7FF;
        return (base + (x >> 7) * 8192 + tab[x & 127]) & 0x3FFFFF;
      };
      store_by_four<uint8_t>(bytes, m, at, px);
      return;
    }
    case kPsmT4: {
      const uint32_t pw = bw >> 1 ? bw >> 1 : 1;
      const uint16_t* tab = &gs_swizzle_table[OT_4 + (y & 127) * 128];
      const uint32_t base = bp * 512 + (y >> 7) * pw * 16384;
      for (uint32_t k = 0; k < m; ++k) {
        const uint32_t x = (x0 + k) & 0x7FF;
        const uint32_t n = (base + (x >> 7) * 16384 + tab[x & 127]) & 0x7FFFFF;
        uint8_t& b = bytes[(n >> 1) & 0x3FFFFF];
        const uint32_t v = px(k) & 0xF;
        b = (n & 1) ? static_cast<uint8_t>((b & 0x0F) | (v << 4)) : static_cast<uint8_t>((b & 0xF0) | v);
      }
      return;
    }
    default:
      for (uint32_t k = 0; k < m; ++k) gs_write_pixel(psm, bp, bw, (x0 + k) & 0x7FF, y, px(k));
      return;
  }
}

// The same from an array of pixels.
void write_row(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y, const uint32_t* px, uint32_t m) {
  write_row_of(psm, bp, bw, x0, y, [px](uint32_t k) { return px[k]; }, m);
}

// One row of a 32-bit format (PSMCT32 or PSMZ32: z 0 or 1) straight from packed bytes. The
// 8 pixels of a block row lie in word pairs 0-1, 4-5, 8-9 and 12-13 from the first: aligned
// runs go as four 8-byte stores.
void write_row32(uint32_t z, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y, const uint8_t* src, uint32_t m) {
  const uint16_t* tab = &gs_swizzle_table[OT_32 + z * 2048 + (y & 31) * 64];
  const uint32_t base = bp * 64 + (y >> 5) * bw * 2048;
  uint32_t k = 0;
  while (k < m) {
    const uint32_t x = (x0 + k) & 0x7FF;
    uint32_t* d = gs_local_memory + ((base + (x >> 6) * 2048 + tab[x & 63]) & 0xFFFFF);
    if ((x & 7) == 0 && m - k >= 8) {
      const uint8_t* s = src + 4 * k;
      std::memcpy(d, s, 8);
      std::memcpy(d + 4, s + 8, 8);
      std::memcpy(d + 8, s + 16, 8);
      std::memcpy(d + 12, s + 24, 8);
      k += 8;
      continue;
    }
    std::memcpy(d, src + 4 * k, 4);
    ++k;
  }
}

// ---- Packets of 16-, 8- and 4-bit pixels --------------------------------------------------
// Within a block every format keeps the same arrangement wherever the block lies: for each
// element of the block (halfword, byte or nibble, in memory order) the pixel it holds,
// relative to the block's top-left pixel.
struct BlockShape {
  uint32_t w = 0, h = 0, elements = 0;
  uint8_t sy[512] = {}, sx[512] = {};
};

BlockShape make_block_shape(uint32_t w, uint32_t h, uint32_t table, uint32_t table_width) {
  BlockShape b;
  b.w = w;
  b.h = h;
  b.elements = w * h;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t e = gs_swizzle_table[table + y * table_width + x] & (b.elements - 1);
      b.sy[e] = static_cast<uint8_t>(y);
      b.sx[e] = static_cast<uint8_t>(x);
    }
  return b;
}

// bits: 32, 16, 8 or 4.
const BlockShape& block_shape(uint32_t bits) {
  static const BlockShape s32 = make_block_shape(8, 8, OT_32, 64);
  static const BlockShape s16 = make_block_shape(16, 8, OT_16, 64);
  static const BlockShape s8 = make_block_shape(16, 16, OT_8, 128);
  static const BlockShape s4 = make_block_shape(32, 16, OT_4, 128);
  return bits == 32 ? s32 : bits == 16 ? s16 : bits == 8 ? s8 : s4;
}

// ---- Whole blocks with SSE2 -------------------------------------------------------------
// A block is four columns of 64 bytes; each column holds two (32- and 16-bit formats) or
// four (8- and 4-bit) pixel rows, interleaved as below. src points at the block's top-left
// pixel, rows `pitch` bytes apart; out receives the block's 256 bytes in memory order.
inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

// 32-bit: a column's 16 words are pixel pairs (x, x + 1) of row 0, then of row 1.
void block32_sse2(const uint8_t* src, size_t pitch, uint8_t* out) {
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r0 = src + 2 * c * pitch;
    const uint8_t* r1 = r0 + pitch;
    const __m128i a0 = load16(r0), a1 = load16(r0 + 16), b0 = load16(r1), b1 = load16(r1 + 16);
    store16(out, _mm_unpacklo_epi64(a0, b0));
    store16(out + 16, _mm_unpackhi_epi64(a0, b0));
    store16(out + 32, _mm_unpacklo_epi64(a1, b1));
    store16(out + 48, _mm_unpackhi_epi64(a1, b1));
  }
}

// 16-bit: pixels x and x + 8 side by side, two such pairs of row 0, then of row 1.
void block16_sse2(const uint8_t* src, size_t pitch, uint8_t* out) {
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r0 = src + 2 * c * pitch;
    const uint8_t* r1 = r0 + pitch;
    const __m128i a0 = load16(r0), a1 = load16(r0 + 16), b0 = load16(r1), b1 = load16(r1 + 16);
    const __m128i t = _mm_unpacklo_epi16(a0, a1), u = _mm_unpacklo_epi16(b0, b1);
    const __m128i t2 = _mm_unpackhi_epi16(a0, a1), u2 = _mm_unpackhi_epi16(b0, b1);
    store16(out, _mm_unpacklo_epi64(t, u));
    store16(out + 16, _mm_unpackhi_epi64(t, u));
    store16(out + 32, _mm_unpacklo_epi64(t2, u2));
    store16(out + 48, _mm_unpackhi_epi64(t2, u2));
  }
}

// Rows 2 and 3 of an even column (0 and 1 of an odd one) hold their pixels with the two
// halves of every 8 exchanged.
inline __m128i swap_fours(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)); }

// 8-bit: bytes pair row 0 with row 2 (and row 1 with row 3) for pixels x and x + 8.
void block8_sse2(const uint8_t* src, size_t pitch, uint8_t* out) {
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r = src + 4 * c * pitch;
    __m128i r0 = load16(r), r1 = load16(r + pitch), r2 = load16(r + 2 * pitch), r3 = load16(r + 3 * pitch);
    if (c & 1) {
      r0 = swap_fours(r0);
      r1 = swap_fours(r1);
    } else {
      r2 = swap_fours(r2);
      r3 = swap_fours(r3);
    }
    const __m128i a = _mm_unpacklo_epi8(r0, r2), b = _mm_unpackhi_epi8(r0, r2);
    const __m128i a1 = _mm_unpacklo_epi8(r1, r3), b1 = _mm_unpackhi_epi8(r1, r3);
    const __m128i c0 = _mm_unpacklo_epi16(a, b), d0 = _mm_unpackhi_epi16(a, b);
    const __m128i c1 = _mm_unpacklo_epi16(a1, b1), d1 = _mm_unpackhi_epi16(a1, b1);
    store16(out, _mm_unpacklo_epi64(c0, c1));
    store16(out + 16, _mm_unpackhi_epi64(c0, c1));
    store16(out + 32, _mm_unpacklo_epi64(d0, d1));
    store16(out + 48, _mm_unpackhi_epi64(d0, d1));
  }
}

// 4-bit: a byte holds a pixel of row 0 (low nibble) and the same place of row 2 (high),
// or of rows 1 and 3; pixels x, x + 8, x + 16 and x + 24 follow each other, even x first.
// Bytes combine with bytes: even pixels take the low nibbles, odd pixels the high ones.
inline __m128i transpose4x4(__m128i v) {
  const __m128i a = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 4));
  const __m128i b = _mm_unpacklo_epi8(_mm_srli_si128(v, 8), _mm_srli_si128(v, 12));
  return _mm_unpacklo_epi16(a, b);
}

// Two rows of 32 pixels: groups 0|1 and 2|3 of the column's half.
inline void pair4_sse2(__m128i top, __m128i bottom, __m128i* g01, __m128i* g23) {
  const __m128i low = _mm_set1_epi8(0x0F), high = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i even = _mm_or_si128(_mm_and_si128(top, low), _mm_slli_epi16(_mm_and_si128(bottom, low), 4));
  const __m128i odd = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(top, 4), low), _mm_and_si128(bottom, high));
  const __m128i e = transpose4x4(even), o = transpose4x4(odd);
  *g01 = _mm_unpacklo_epi32(e, o);
  *g23 = _mm_unpackhi_epi32(e, o);
}

// Pixels x and x ^ 4 exchanged: byte pairs within each 4 bytes.
inline __m128i swap_nibble_fours(__m128i v) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
}

void block4_sse2(const uint8_t* src, size_t pitch, uint8_t* out) {
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r = src + 4 * c * pitch;
    __m128i r0 = load16(r), r1 = load16(r + pitch), r2 = load16(r + 2 * pitch), r3 = load16(r + 3 * pitch);
    if (c & 1) {
      r0 = swap_nibble_fours(r0);
      r1 = swap_nibble_fours(r1);
    } else {
      r2 = swap_nibble_fours(r2);
      r3 = swap_nibble_fours(r3);
    }
    __m128i a01, a23, b01, b23;
    pair4_sse2(r0, r2, &a01, &a23);
    pair4_sse2(r1, r3, &b01, &b23);
    store16(out, _mm_unpacklo_epi64(a01, b01));
    store16(out + 16, _mm_unpackhi_epi64(a01, b01));
    store16(out + 32, _mm_unpacklo_epi64(a23, b23));
    store16(out + 48, _mm_unpackhi_epi64(a23, b23));
  }
}

// 4-bit with SSSE3: one byte shuffle per row puts each row's bytes in the order of the
// column (the exchange of the swapped rows folded in), so the rows then meet with shifts and
// masks instead of unpacking steps; only the last step, which joins two rows' halves into
// one 16-byte store, still unpacks. (The same for 8-bit pixels was slower than the SSE2
// form: more instructions in SSE's two-operand form.)

// 4-bit: row bytes in the order 0, 4, 8, 12, 2, 6, 10, 14, 1, 5, ...; the nibbles of two
// rows then pair up in place, and the groups of four bytes that the unpacking form takes from
// the even and the odd pixels interleave by 32-bit shifts.
GM3_SSSE3 inline void pair4_ssse3(__m128i top, __m128i bottom, __m128i* g01, __m128i* g23) {
  const __m128i low = _mm_set1_epi8(0x0F), high = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i low_words = _mm_set1_epi64x(0xFFFFFFFF);
  const __m128i even = _mm_or_si128(_mm_and_si128(top, low), _mm_and_si128(_mm_slli_epi16(bottom, 4), high));
  const __m128i odd = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(top, 4), low), _mm_and_si128(bottom, high));
  *g01 = _mm_or_si128(_mm_and_si128(even, low_words), _mm_slli_epi64(odd, 32));
  *g23 = _mm_or_si128(_mm_srli_epi64(even, 32), _mm_andnot_si128(low_words, odd));
}

GM3_SSSE3 void block4_ssse3(const uint8_t* src, size_t pitch, uint8_t* out) {
  const __m128i order = _mm_setr_epi8(0, 4, 8, 12, 2, 6, 10, 14, 1, 5, 9, 13, 3, 7, 11, 15);
  const __m128i swapped = _mm_setr_epi8(2, 6, 10, 14, 0, 4, 8, 12, 3, 7, 11, 15, 1, 5, 9, 13);
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r = src + 4 * c * pitch;
    const __m128i first = (c & 1) ? swapped : order, second = (c & 1) ? order : swapped;
    const __m128i r0 = _mm_shuffle_epi8(load16(r), first), r1 = _mm_shuffle_epi8(load16(r + pitch), first);
    const __m128i r2 = _mm_shuffle_epi8(load16(r + 2 * pitch), second);
    const __m128i r3 = _mm_shuffle_epi8(load16(r + 3 * pitch), second);
    __m128i a01, a23, b01, b23;
    pair4_ssse3(r0, r2, &a01, &a23);
    pair4_ssse3(r1, r3, &b01, &b23);
    store16(out, _mm_unpacklo_epi64(a01, b01));
    store16(out + 16, _mm_unpackhi_epi64(a01, b01));
    store16(out + 32, _mm_unpacklo_epi64(a23, b23));
    store16(out + 48, _mm_unpackhi_epi64(a23, b23));
  }
}

// With AVX2 a 32-byte register holds two neighbouring rows of a column (row 0 and 1 in one,
// rows 2 and 3 in the other) and the SSSE3 steps build the column's two store halves side by
// side; one 64-bit permute puts them in memory order. 8-bit: row bytes in the order 0, 4, 8,
// 12, 1, 5, ...; then the even bytes of rows 0 and 2 side by side are the first halves of the
// column's stores 0 and 1, the odd bytes those of stores 2 and 3 (rows 1 and 3 give the
// second halves).

GM3_AVX2 inline __m256i load_rows(const uint8_t* r, size_t pitch) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(r)), load16(r + pitch), 1);
}
GM3_AVX2 inline void store32(uint8_t* p, __m256i v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }

GM3_AVX2 void block8_avx2(const uint8_t* src, size_t pitch, uint8_t* out) {
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                         0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m256i swapped = _mm256_setr_epi8(4, 0, 12, 8, 5, 1, 13, 9, 6, 2, 14, 10, 7, 3, 15, 11,
                                           4, 0, 12, 8, 5, 1, 13, 9, 6, 2, 14, 10, 7, 3, 15, 11);
  const __m256i low = _mm256_set1_epi16(0x00FF);
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r = src + 4 * c * pitch;
    const __m256i r01 = _mm256_shuffle_epi8(load_rows(r, pitch), (c & 1) ? swapped : order);
    const __m256i r23 = _mm256_shuffle_epi8(load_rows(r + 2 * pitch, pitch), (c & 1) ? order : swapped);
    const __m256i x = _mm256_or_si256(_mm256_and_si256(r01, low), _mm256_slli_epi16(r23, 8));
    const __m256i y = _mm256_or_si256(_mm256_srli_epi16(r01, 8), _mm256_andnot_si256(low, r23));
    store32(out, _mm256_permute4x64_epi64(x, _MM_SHUFFLE(3, 1, 2, 0)));
    store32(out + 32, _mm256_permute4x64_epi64(y, _MM_SHUFFLE(3, 1, 2, 0)));
  }
}

GM3_AVX2 void block4_avx2(const uint8_t* src, size_t pitch, uint8_t* out) {
  const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 2, 6, 10, 14, 1, 5, 9, 13, 3, 7, 11, 15,
                                         0, 4, 8, 12, 2, 6, 10, 14, 1, 5, 9, 13, 3, 7, 11, 15);
  const __m256i swapped = _mm256_setr_epi8(2, 6, 10, 14, 0, 4, 8, 12, 3, 7, 11, 15, 1, 5, 9, 13,
                                           2, 6, 10, 14, 0, 4, 8, 12, 3, 7, 11, 15, 1, 5, 9, 13);
  const __m256i low = _mm256_set1_epi8(0x0F), high = _mm256_set1_epi8(static_cast<char>(0xF0));
  const __m256i low_words = _mm256_set1_epi64x(0xFFFFFFFF);
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r = src + 4 * c * pitch;
    const __m256i top = _mm256_shuffle_epi8(load_rows(r, pitch), (c & 1) ? swapped : order);
    const __m256i bottom = _mm256_shuffle_epi8(load_rows(r + 2 * pitch, pitch), (c & 1) ? order : swapped);
    const __m256i even = _mm256_or_si256(_mm256_and_si256(top, low), _mm256_and_si256(_mm256_slli_epi16(bottom, 4), high));
    const __m256i odd = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(top, 4), low), _mm256_and_si256(bottom, high));
    const __m256i g01 = _mm256_or_si256(_mm256_and_si256(even, low_words), _mm256_slli_epi64(odd, 32));
    const __m256i g23 = _mm256_or_si256(_mm256_srli_epi64(even, 32), _mm256_andnot_si256(low_words, odd));
    store32(out, _mm256_permute4x64_epi64(g01, _MM_SHUFFLE(3, 1, 2, 0)));
    store32(out + 32, _mm256_permute4x64_epi64(g23, _MM_SHUFFLE(3, 1, 2, 0)));
  }
}

// ---- Formats that replace part of each 32-bit word ------------------------------------
// PSMCT24 and PSMZ24 write the low 24 bits of each word, PSMT8H its top byte, PSMT4HL and
// PSMT4HH one nibble of it; the rest of the word stays. Their blocks are 32-bit blocks, so
// each 16 bytes of a column hold pixels x, x + 1 of one row and then of the next: the kernels
// gather a store's four pixels from the two rows, widen them into their bits and merge them
// into the words in memory, one column (two rows) at a time.
inline void merge16(uint8_t* out, __m128i v, __m128i keep) {
  const __m128i old = _mm_load_si128(reinterpret_cast<const __m128i*>(out));
  store16(out, _mm_or_si128(_mm_and_si128(old, keep), v));  // v: zero in the kept bits
}

inline __m128i load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i load4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(static_cast<int>(v));
}

// 24-bit: three bytes a pixel, rows of 24 bytes. Bytes 8k..8k+7 of both rows side by side;
// each 64-bit half then holds its two pixels at bytes 0-2 and 3-5 (pixels 6 and 7 are read
// from bytes 16-23, at 2-4 and 5-7, so that no load reaches past the row).
inline __m128i pair24_sse2(const uint8_t* r0, const uint8_t* r1, int at) {
  const __m128i x = _mm_unpacklo_epi64(load8(r0 + at), load8(r1 + at));
  const __m128i first = _mm_set1_epi64x(0xFFFFFF), second = _mm_set1_epi64x(0xFFFFFF00000000);
  if (at == 16) return _mm_or_si128(_mm_and_si128(_mm_srli_epi64(x, 16), first), _mm_and_si128(_mm_srli_epi64(x, 8), second));
  return _mm_or_si128(_mm_and_si128(x, first), _mm_and_si128(_mm_slli_epi64(x, 8), second));
}

void block24_sse2(const uint8_t* src, size_t pitch, uint8_t* out) {
  const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r0 = src + 2 * c * pitch;
    const uint8_t* r1 = r0 + pitch;
    merge16(out, pair24_sse2(r0, r1, 0), keep);
    merge16(out + 16, pair24_sse2(r0, r1, 6), keep);
    merge16(out + 32, pair24_sse2(r0, r1, 12), keep);
    merge16(out + 48, pair24_sse2(r0, r1, 16), keep);
  }
}

// 8-bit into the top byte: the rows' bytes interleaved in pairs are the column's 16 pixels
// in memory order; unpacking with zeros moves each up into its word's top byte.
inline void merge8h_sse2(__m128i column, uint8_t* out, __m128i keep) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(zero, column), hi = _mm_unpackhi_epi8(zero, column);  // b << 8
  merge16(out, _mm_unpacklo_epi16(zero, lo), keep);
  merge16(out + 16, _mm_unpackhi_epi16(zero, lo), keep);
  merge16(out + 32, _mm_unpacklo_epi16(zero, hi), keep);
  merge16(out + 48, _mm_unpackhi_epi16(zero, hi), keep);
}

void block8h_sse2(const uint8_t* src, size_t pitch, uint8_t* out) {
  const __m128i keep = _mm_set1_epi32(0x00FFFFFF);
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r0 = src + 2 * c * pitch;
    merge8h_sse2(_mm_unpacklo_epi16(load8(r0), load8(r0 + pitch)), out, keep);
  }
}

// 4-bit into bits 24-27 (HL) or 28-31 (HH): the rows' bytes interleaved one by one, each
// byte's two pixels (low nibble first) spread to a byte each, then widened as 8-bit pixels.
template <int Shift>
void block4h_sse2(const uint8_t* src, size_t pitch, uint8_t* out) {
  const __m128i low = _mm_set1_epi8(0x0F);
  const __m128i keep = _mm_set1_epi32(static_cast<int>(Shift ? 0x0FFFFFFFu : 0xF0FFFFFFu));
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r0 = src + 2 * c * pitch;
    const __m128i v = _mm_unpacklo_epi8(load4(r0), load4(r0 + pitch));
    __m128i n = _mm_unpacklo_epi8(_mm_and_si128(v, low), _mm_and_si128(_mm_srli_epi16(v, 4), low));
    if (Shift) n = _mm_slli_epi16(n, 4);  // nibbles stay inside their bytes
    merge8h_sse2(n, out, keep);
  }
}

// 24-bit with SSSE3: one byte shuffle a store, from bytes 8k..8k+7 of both rows.
GM3_SSSE3 void block24_ssse3(const uint8_t* src, size_t pitch, uint8_t* out) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 8, 9, 10, -1, 11, 12, 13, -1);
  const __m128i spread_last = _mm_setr_epi8(2, 3, 4, -1, 5, 6, 7, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r0 = src + 2 * c * pitch;
    const uint8_t* r1 = r0 + pitch;
    for (int k = 0; k < 3; ++k)
      merge16(out + 16 * k, _mm_shuffle_epi8(_mm_unpacklo_epi64(load8(r0 + 6 * k), load8(r1 + 6 * k)), spread), keep);
    merge16(out + 48, _mm_shuffle_epi8(_mm_unpacklo_epi64(load8(r0 + 16), load8(r1 + 16)), spread_last), keep);
  }
}

// With AVX2 a 32-byte store covers half a column (pixels 0-3 or 4-7 of both rows). On the
// processors measured, loads, byte shuffles and byte blends of 32 bytes each go about two a
// cycle, while plain bitwise steps go four: so the source bytes come in by broadcast loads
// (a load alone, with no shuffle step), each store takes as few shuffles as it can, and the
// new bits are merged by bitwise steps (the old word ANDed with the bits that stay, from
// memory in one step, then ORed with the new bits, which are zero there).
GM3_AVX2 inline void keep_or32(uint8_t* out, __m256i v, __m256i keep) {  // v: zero in the kept bits
  const __m256i old = _mm256_load_si256(reinterpret_cast<const __m256i*>(out));
  store32(out, _mm256_or_si256(_mm256_and_si256(old, keep), v));
}
GM3_AVX2 inline void merge32(uint8_t* out, __m256i v, __m256i keep) {
  const __m256i old = _mm256_load_si256(reinterpret_cast<const __m256i*>(out));
  store32(out, _mm256_or_si256(_mm256_and_si256(old, keep), _mm256_andnot_si256(keep, v)));
}
// 16 (or 8, or 4) bytes from p in every lane (or 64-bit or 32-bit part) of a register.
GM3_AVX2 inline __m256i broadcast16(const uint8_t* p) { return _mm256_broadcastsi128_si256(load16(p)); }
GM3_AVX2 inline __m256i broadcast8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return _mm256_set1_epi64x(static_cast<long long>(v));
}
GM3_AVX2 inline __m256i broadcast4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return _mm256_set1_epi32(static_cast<int>(v));
}

// 24-bit: each row's bytes 0-15 (pixels 0-3 of the store) or 8-23 (pixels 4-7) in both
// lanes; one shuffle a row places its pixels (0 and 1 of the first lane, 2 and 3 of the
// second, or 4, 5 | 6, 7) in the 8 bytes of the lane that the row owns (row 0 the first,
// row 1 the second), zero elsewhere, and an OR joins the rows.
GM3_AVX2 void block24_avx2(const uint8_t* src, size_t pitch, uint8_t* out) {
  const __m256i low0 = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                        6, 7, 8, -1, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i low1 = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, -1, 3, 4, 5, -1,
                                        -1, -1, -1, -1, -1, -1, -1, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i high0 = _mm256_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                         10, 11, 12, -1, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i high1 = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 6, -1, 7, 8, 9, -1,
                                         -1, -1, -1, -1, -1, -1, -1, -1, 10, 11, 12, -1, 13, 14, 15, -1);
  const __m256i keep = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r0 = src + 2 * c * pitch;
    const uint8_t* r1 = r0 + pitch;
    keep_or32(out, _mm256_or_si256(_mm256_shuffle_epi8(broadcast16(r0), low0), _mm256_shuffle_epi8(broadcast16(r1), low1)), keep);
    keep_or32(out + 32, _mm256_or_si256(_mm256_shuffle_epi8(broadcast16(r0 + 8), high0), _mm256_shuffle_epi8(broadcast16(r1 + 8), high1)),
              keep);
  }
}

// 8H: each 16-byte lane holds the column's 8 bytes of row 0, then those of row 1 (two
// broadcasts joined by a 32-bit blend); one shuffle a store places them in the words' top
// bytes.
GM3_AVX2 void block8h_avx2(const uint8_t* src, size_t pitch, uint8_t* out) {
  const __m256i first = _mm256_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 8, -1, -1, -1, 9,
                                         -1, -1, -1, 2, -1, -1, -1, 3, -1, -1, -1, 10, -1, -1, -1, 11);
  const __m256i second = _mm256_setr_epi8(-1, -1, -1, 4, -1, -1, -1, 5, -1, -1, -1, 12, -1, -1, -1, 13,
                                          -1, -1, -1, 6, -1, -1, -1, 7, -1, -1, -1, 14, -1, -1, -1, 15);
  const __m256i keep = _mm256_set1_epi32(0x00FFFFFF);
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r0 = src + 2 * c * pitch;
    const __m256i v = _mm256_blend_epi32(broadcast8(r0), broadcast8(r0 + pitch), 0xCC);
    keep_or32(out, _mm256_shuffle_epi8(v, first), keep);
    keep_or32(out + 32, _mm256_shuffle_epi8(v, second), keep);
  }
}

// 4HL/4HH: each 8 bytes hold the column's 4 bytes of row 0, then those of row 1; a shuffle
// gives each word its pixel's byte, and a shift by word moves the even pixels' low nibble or
// the odd pixels' high one into place (the bits beside it are masked off by the merge).
template <int Shift>
GM3_AVX2 void block4h_avx2(const uint8_t* src, size_t pitch, uint8_t* out) {
  const __m256i first = _mm256_setr_epi8(0, -1, -1, -1, 0, -1, -1, -1, 4, -1, -1, -1, 4, -1, -1, -1,
                                         1, -1, -1, -1, 1, -1, -1, -1, 5, -1, -1, -1, 5, -1, -1, -1);
  const __m256i second = _mm256_setr_epi8(2, -1, -1, -1, 2, -1, -1, -1, 6, -1, -1, -1, 6, -1, -1, -1,
                                          3, -1, -1, -1, 3, -1, -1, -1, 7, -1, -1, -1, 7, -1, -1, -1);
  const __m256i shifts = Shift ? _mm256_setr_epi32(28, 24, 28, 24, 28, 24, 28, 24) : _mm256_setr_epi32(24, 20, 24, 20, 24, 20, 24, 20);
  const __m256i keep = _mm256_set1_epi32(static_cast<int>(Shift ? 0x0FFFFFFFu : 0xF0FFFFFFu));
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r0 = src + 2 * c * pitch;
    const __m256i v = _mm256_blend_epi32(broadcast4(r0), broadcast4(r0 + pitch), 0xAA);
    merge32(out, _mm256_sllv_epi32(_mm256_shuffle_epi8(v, first), shifts), keep);
    merge32(out + 32, _mm256_sllv_epi32(_mm256_shuffle_epi8(v, second), shifts), keep);
  }
}

// With AVX-512 (BW, VL and VBMI) a column's 64 bytes go as one store. 24-bit and 8H need no
// merge at all: a byte-masked store writes the pixels' bytes and leaves the others, and the
// 24 bytes of a row come in by a masked load, which reads nothing past them (a 32-byte one:
// a 64-byte load would straddle two cache lines nearly every time, which was far slower).
// One permute of bytes places a column's pixels (from both rows at once); 4HL/4HH take each
// word's nibble straight from the column's 8 source bytes by a multishift and merge it by
// one bitwise select.

// Word w of a column holds pixel column_pixel(w) of row column_row(w) of the column's two.
constexpr int column_row(int w) { return (w >> 1) & 1; }
constexpr int column_pixel(int w) { return (w >> 2) * 2 + (w & 1); }

struct alignas(64) Bytes64 {
  uint8_t b[64];
};
// 24-bit: the source byte of each byte of the column, rows 0 and 1 as the two 64-byte halves
// of a two-register permute (the top bytes are not stored).
constexpr Bytes64 gather24() {
  Bytes64 t{};
  for (int i = 0; i < 64; ++i)
    if (i % 4 != 3) t.b[i] = static_cast<uint8_t>(column_row(i / 4) * 64 + column_pixel(i / 4) * 3 + i % 4);
  return t;
}
// 8H: the top byte of each word from the row bytes 0-7 (row 0) and 8-15 (row 1).
constexpr Bytes64 gather8h() {
  Bytes64 t{};
  for (int i = 3; i < 64; i += 4) t.b[i] = static_cast<uint8_t>(column_row(i / 4) * 8 + column_pixel(i / 4));
  return t;
}
// 4HL/4HH: the bit in the 64-bit source (row 0's 4 bytes, then row 1's) where the top byte
// of each word starts, so that its pixel lands in the low (HL) or the high (HH) nibble.
constexpr Bytes64 gather4h(int shift) {
  Bytes64 t{};
  for (int i = 3; i < 64; i += 4)
    t.b[i] = static_cast<uint8_t>((column_row(i / 4) * 32 + column_pixel(i / 4) * 4 - shift) & 63);
  return t;
}
constexpr Bytes64 kGather24 = gather24(), kGather8h = gather8h(), kGather4hl = gather4h(0), kGather4hh = gather4h(4);

// (The zero-masked forms with every lane taken: the plain forms of GCC 12 warn of an
// undefined register.)
constexpr __mmask64 kAll = ~0ull;
constexpr __mmask64 kLow3Bytes = 0x7777777777777777ull, kTopByte = 0x8888888888888888ull;

GM3_AVX512 inline __m512i load64(const Bytes64& t) { return _mm512_load_si512(t.b); }

GM3_AVX512 void block24_avx512(const uint8_t* src, size_t pitch, uint8_t* out) {
  const __m512i gather = load64(kGather24);
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r0 = src + 2 * c * pitch;
    const __m512i a = _mm512_castsi256_si512(_mm256_maskz_loadu_epi8(0xFFFFFF, r0));
    const __m512i b = _mm512_castsi256_si512(_mm256_maskz_loadu_epi8(0xFFFFFF, r0 + pitch));
    _mm512_mask_storeu_epi8(out, kLow3Bytes, _mm512_maskz_permutex2var_epi8(kAll, a, gather, b));
  }
}

GM3_AVX512 void block8h_avx512(const uint8_t* src, size_t pitch, uint8_t* out) {
  const __m512i gather = load64(kGather8h);
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r0 = src + 2 * c * pitch;
    const __m128i rows = _mm_unpacklo_epi64(load8(r0), load8(r0 + pitch));
    _mm512_mask_storeu_epi8(out, kTopByte, _mm512_maskz_permutexvar_epi8(kAll, gather, _mm512_zextsi128_si512(rows)));
  }
}

template <int Shift>
GM3_AVX512 void block4h_avx512(const uint8_t* src, size_t pitch, uint8_t* out) {
  const __m512i gather = load64(Shift ? kGather4hh : kGather4hl);
  const __m512i keep = _mm512_set1_epi32(static_cast<int>(Shift ? 0x0FFFFFFFu : 0xF0FFFFFFu));
  for (int c = 0; c < 4; ++c, out += 64) {
    const uint8_t* r0 = src + 2 * c * pitch;
    const __m512i rows = _mm512_maskz_broadcastq_epi64(0xFF, _mm_unpacklo_epi32(load4(r0), load4(r0 + pitch)));
    const __m512i pixels = _mm512_maskz_multishift_epi64_epi8(kAll, gather, rows);
    const __m512i old = _mm512_load_si512(out);
    _mm512_store_si512(out, _mm512_ternarylogic_epi32(keep, old, pixels, 0xCA));  // keep ? old : pixels
  }
}

// 0: SSE2 forms only, 1: up to SSSE3, 2: up to AVX2, 3: up to AVX-512, each where the
// processor has it. GM3_XFER_SSE2 (any value) keeps the SSE2 forms.
int g_simd_limit = std::getenv("GM3_XFER_SSE2") ? 0 : 3;

// The widest level the processor has.
int cpu_level() {
  static const int level = cpu_has_avx512() ? 3 : cpu_has_avx2() ? 2 : cpu_has_ssse3() ? 1 : 0;
  return level;
}
int simd_level() { return std::min(g_simd_limit, cpu_level()); }
bool use_ssse3() { return simd_level() >= 1; }
bool use_avx2() { return simd_level() >= 2; }
bool use_avx512() { return simd_level() >= 3; }

inline uint32_t packed_pixel(const uint8_t* src, uint64_t i, uint32_t bits) {
  if (bits == 32) {
    uint32_t v;
    std::memcpy(&v, src + 4 * i, 4);
    return v;
  }
  if (bits == 24) return src[3 * i] | uint32_t{src[3 * i + 1]} << 8 | uint32_t{src[3 * i + 2]} << 16;
  if (bits == 16) return src[2 * i] | uint32_t{src[2 * i + 1]} << 8;
  if (bits == 8) return src[i];
  return (src[i >> 1] >> ((i & 1) * 4)) & 0xF;
}

// m pixels of one row, taken from pixel `first` of the packed bytes: each read as it is
// stored, but 16-bit pixels through an array of 256 at a time (read as they are stored they
// went about a quarter slower: two byte reads beside each halfword store).
template <uint32_t Bits>
void write_packed_row(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y, const uint8_t* src,
                      uint64_t first, uint32_t m) {
  if constexpr (Bits == 32) {
    write_row32(psm == kPsmZ32 ? 1 : 0, bp, bw, x0, y, src + 4 * first, m);
  } else if constexpr (Bits == 16) {
    uint32_t px[256];
    for (uint32_t done = 0; done < m;) {
      const uint32_t n = std::min<uint32_t>(m - done, 256);
      for (uint32_t k = 0; k < n; ++k) px[k] = packed_pixel(src, first + done + k, Bits);
      write_row(psm, bp, bw, x0 + done, y, px, n);
      done += n;
    }
  } else {
    write_row_of(psm, bp, bw, x0, y, [src, first](uint32_t k) { return packed_pixel(src, first + k, Bits); }, m);
  }
}

// n rows of w pixels of a 32- or 16-bit format (w below a block row's width), the first at
// destination row y (each wrapping at 2048, as their columns from x0 do), straight from the
// packed bytes: the pixels write_packed_row writes, without its set-up for each row. Out of
// line: inlined into the packet loops it moved the code after them, and HWREG writes measured
// 8 % slower.
template <uint32_t Bits>
[[gnu::noinline]] void narrow_rows(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y, uint32_t w, uint32_t n,
                 const uint8_t* src) {
  for (uint32_t r = 0; r < n; ++r) {
    const uint32_t yy = (y + r) & 0x7FF;
    if constexpr (Bits == 32) {
      const uint16_t* tab = &gs_swizzle_table[OT_32 + (psm == kPsmZ32 ? 2048 : 0) + (yy & 31) * 64];
      const uint32_t base = bp * 64 + (yy >> 5) * bw * 2048;
      for (uint32_t k = 0; k < w; ++k, src += 4) {
        const uint32_t x = (x0 + k) & 0x7FF;
        std::memcpy(gs_local_memory + ((base + (x >> 6) * 2048 + tab[x & 63]) & 0xFFFFF), src, 4);
      }
    } else {
      uint8_t* const bytes = reinterpret_cast<uint8_t*>(gs_local_memory);
      const uint16_t* tab = &gs_swizzle_table[OT_16 + gs_detail::section16(psm) * 4096 + (yy & 63) * 64];
      const uint32_t base = bp * 128 + (yy >> 6) * bw * 4096;
      for (uint32_t k = 0; k < w; ++k, src += 2) {
        const uint32_t x = (x0 + k) & 0x7FF;
        const uint16_t v = static_cast<uint16_t>(src[0] | src[1] << 8);
        std::memcpy(bytes + ((base + (x >> 6) * 4096 + tab[x & 63]) & 0x1FFFFF) * 2, &v, 2);
      }
    }
  }
}

// The same for the 8- and 4-bit formats (w below a block row's width), from pixel `first` of
// the packed bytes: PSMT8 and PSMT4 in their own layouts, and (Wide) PSMT8H, PSMT4HL and
// PSMT4HH in the top bits of 32-bit words whose other bits stay.
template <uint32_t Bits, bool Wide>
[[gnu::noinline]] void narrow_small_rows(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y, uint32_t w,
                                         uint32_t n, const uint8_t* src, uint64_t first) {
  uint8_t* const bytes = reinterpret_cast<uint8_t*>(gs_local_memory);
  const uint32_t pw = bw >> 1 ? bw >> 1 : 1;
  // Wide: the bits of each word the pixel takes, and the pixel's shift into them.
  const uint32_t keep = Bits == 8 ? 0x00FFFFFFu : psm == kPsmT4HL ? 0xF0FFFFFFu : 0x0FFFFFFFu;
  const uint32_t shift = Bits == 8 || psm == kPsmT4HL ? 24 : 28;
  for (uint32_t r = 0; r < n; ++r) {
    const uint32_t yy = (y + r) & 0x7FF;
    if constexpr (Wide) {
      const uint16_t* tab = &gs_swizzle_table[OT_32 + (yy & 31) * 64];
      const uint32_t base = bp * 64 + (yy >> 5) * bw * 2048;
      for (uint32_t k = 0; k < w; ++k, ++first) {
        const uint32_t x = (x0 + k) & 0x7FF;
        uint32_t& d = gs_local_memory[(base + (x >> 6) * 2048 + tab[x & 63]) & 0xFFFFF];
        d = (d & keep) | packed_pixel(src, first, Bits) << shift;
      }
    } else if constexpr (Bits == 8) {
      const uint16_t* tab = &gs_swizzle_table[OT_8 + (yy & 63) * 128];
      const uint32_t base = bp * 256 + (yy >> 6) * pw * 8192;
      for (uint32_t k = 0; k < w; ++k, ++first) {
        const uint32_t x = (x0 + k) & 0x7FF;
        bytes[(base + (x >> 7) * 8192 + tab[x & 127]) & 0x3FFFFF] = src[first];
      }
    } else {
      const uint16_t* tab = &gs_swizzle_table[OT_4 + (yy & 127) * 128];
      const uint32_t base = bp * 512 + (yy >> 7) * pw * 16384;
      for (uint32_t k = 0; k < w; ++k, ++first) {
        const uint32_t x = (x0 + k) & 0x7FF;
        const uint32_t at = (base + (x >> 7) * 16384 + tab[x & 127]) & 0x7FFFFF;
        uint8_t& b = bytes[(at >> 1) & 0x3FFFFF];
        const uint32_t v = packed_pixel(src, first, 4);
        b = (at & 1) ? static_cast<uint8_t>((b & 0x0F) | (v << 4)) : static_cast<uint8_t>((b & 0xF0) | v);
      }
    }
  }
}

void append_packed_pixels(const uint8_t* src, uint64_t first, uint64_t n, uint32_t bits) {
  std::vector<uint32_t>& out = g_gs.xfer_pixels;
  const size_t at = out.size();
  out.resize(at + n);
  if (bits == 32) {
    std::memcpy(out.data() + at, src + 4 * first, 4 * n);
    return;
  }
  for (uint64_t k = 0; k < n; ++k) out[at + k] = packed_pixel(src, first + k, bits);
}

// A run of whole blocks of one packet: each is built from packed rows `pitch` bytes apart
// starting at src and stored (256 bytes) at out. A form takes the whole run in one call, so
// that its loop keeps the constants in registers and the block's steps inline.
struct BlockJob {
  const uint8_t* src;
  uint8_t* out;
};
using BlockRun = void (*)(const BlockJob* jobs, size_t n, size_t pitch);
using BlockKernel = void (*)(const uint8_t* src, size_t pitch, uint8_t* out);

template <BlockKernel Kernel>
void run_sse2(const BlockJob* jobs, size_t n, size_t pitch) {
  for (size_t k = 0; k < n; ++k) Kernel(jobs[k].src, pitch, jobs[k].out);
}
template <BlockKernel Kernel>
GM3_SSSE3 void run_ssse3(const BlockJob* jobs, size_t n, size_t pitch) {
  for (size_t k = 0; k < n; ++k) Kernel(jobs[k].src, pitch, jobs[k].out);
}
template <BlockKernel Kernel>
GM3_AVX2 void run_avx2(const BlockJob* jobs, size_t n, size_t pitch) {
  for (size_t k = 0; k < n; ++k) Kernel(jobs[k].src, pitch, jobs[k].out);
}
template <BlockKernel Kernel>
GM3_AVX512 void run_avx512(const BlockJob* jobs, size_t n, size_t pitch) {
  for (size_t k = 0; k < n; ++k) Kernel(jobs[k].src, pitch, jobs[k].out);
}

// Blocks gathered before a run of a row of pages is handed over (four pages).
constexpr size_t kRunBlocks = 128;

BlockRun block_run(uint32_t bits) {
  const bool avx2 = use_avx2(), ssse3 = use_ssse3();
  switch (bits) {
    case 32: return run_sse2<block32_sse2>;
    case 16: return run_sse2<block16_sse2>;
    case 8: return avx2 ? run_avx2<block8_avx2> : run_sse2<block8_sse2>;
    default: return avx2 ? run_avx2<block4_avx2> : ssse3 ? run_ssse3<block4_ssse3> : run_sse2<block4_sse2>;
  }
}

// Byte offset in local memory of the block whose top-left pixel is (x, y); blocks are 256
// bytes, aligned, so the whole block lies inside local memory.
template <uint32_t Bits>
inline size_t block_offset(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  if constexpr (Bits == 32) return size_t{gs_word_index(bp, bw, x, y, psm == kPsmZ32 || psm == kPsmZ24 ? 1 : 0)} * 4;
  else if constexpr (Bits == 16) return size_t{gs_half_index(bp, bw, x, y, gs_detail::section16(psm))} * 2;
  else if constexpr (Bits == 8) return gs_byte_index(bp, bw, x, y);
  else return gs_nibble_index(bp, bw, x, y) >> 1;
}

// A 4-bit block whose rows start inside a byte (odd widths or positions), nibble by nibble.
void block4_odd(const BlockShape& b, uint32_t stride, const uint8_t* src, uint64_t first, uint8_t* out) {
  for (uint32_t e = 0; e < 256; ++e) {
    const uint64_t lo = first + b.sy[2 * e] * uint64_t{stride} + b.sx[2 * e];
    const uint64_t hi = first + b.sy[2 * e + 1] * uint64_t{stride} + b.sx[2 * e + 1];
    out[e] = static_cast<uint8_t>(((src[lo >> 1] >> ((lo & 1) * 4)) & 0xF) | ((src[hi >> 1] >> ((hi & 1) * 4)) & 0xF) << 4);
  }
}

// The form of a format whose pixels replace part of each 32-bit word.
BlockRun wide_block_run(uint32_t psm) {
  const bool avx512 = use_avx512(), avx2 = use_avx2();
  switch (psm) {
    case kPsmCt24: case kPsmZ24:
      return avx512 ? run_avx512<block24_avx512> : avx2 ? run_avx2<block24_avx2>
             : use_ssse3() ? run_ssse3<block24_ssse3> : run_sse2<block24_sse2>;
    case kPsmT8H: return avx512 ? run_avx512<block8h_avx512> : avx2 ? run_avx2<block8h_avx2> : run_sse2<block8h_sse2>;
    case kPsmT4HL:
      return avx512 ? run_avx512<block4h_avx512<0>> : avx2 ? run_avx2<block4h_avx2<0>> : run_sse2<block4h_sse2<0>>;
    default: return avx512 ? run_avx512<block4h_avx512<1>> : avx2 ? run_avx2<block4h_avx2<1>> : run_sse2<block4h_sse2<1>>;
  }
}

constexpr size_t kMemoryBytes = size_t{kGsMemoryWords} * 4;

// 32-bit pages: 64x32 pixels, 32 blocks of 256 bytes.
constexpr uint32_t kPageWidth = 64, kPageHeight = 32;

// The pixel position of each block of a 32-bit page (z 1: the depth formats' arrangement), by
// its place in the page, and the place of the page's top-left block.
struct PageBlocks {
  uint8_t at_x[32], at_y[32];
  size_t corner;
};

PageBlocks make_page_blocks(uint32_t psm) {
  PageBlocks t{};
  const BlockShape& b = block_shape(32);
  t.corner = block_offset<32>(psm, 0, 1, 0, 0);
  for (uint32_t by = 0; by < kPageHeight; by += b.h)
    for (uint32_t bx = 0; bx < kPageWidth; bx += b.w) {
      const size_t k = (block_offset<32>(psm, 0, 1, bx, by) >> 8) & 31;
      t.at_x[k] = static_cast<uint8_t>(bx);
      t.at_y[k] = static_cast<uint8_t>(by);
    }
  return t;
}

const PageBlocks& page_blocks(bool z) {
  static const PageBlocks colour = make_page_blocks(kPsmCt32), depth = make_page_blocks(kPsmZ32);
  return z ? depth : colour;
}

// The whole blocks of one row of 32-bit pages (rows y .. y + 31, y a multiple of 32) between
// columns x0 and x0 + end (multiples of 8, inside the 2048 columns), each page's blocks in
// memory order so that the stores run through the page from start to end. `row`: the packed
// pixel of (x0, y), rows `pitch` bytes apart. Within one row of pages no two pixels share a
// place in memory, so the order of the blocks does not matter.
template <uint32_t Bits>
void store_page_row(BlockRun run, const uint8_t* row, size_t pitch, uint32_t psm, uint32_t bp, uint32_t bw,
                    uint32_t x0, uint32_t end, uint32_t y) {
  constexpr uint32_t LayoutBits = 32, kPw = kPageWidth;
  const PageBlocks& blocks_of_page = page_blocks(psm == kPsmZ32 || psm == kPsmZ24);
  const uint8_t* const at_x = blocks_of_page.at_x;
  const uint8_t* const at_y = blocks_of_page.at_y;
  const size_t corner = blocks_of_page.corner;
  // Each block's first packed byte from the page's top-left pixel.
  size_t from[32];
  for (uint32_t k = 0; k < 32; ++k) from[k] = at_y[k] * pitch + size_t{at_x[k]} * Bits / 8;
  uint8_t* const mem = reinterpret_cast<uint8_t*>(gs_local_memory);
  BlockJob jobs[kRunBlocks];
  size_t n = 0;
  for (uint32_t px = x0 & ~(kPw - 1); px < x0 + end; px += kPw) {
    if (n + 32 > kRunBlocks) {
      run(jobs, n, pitch);
      n = 0;
    }
    const size_t page = block_offset<LayoutBits>(psm, bp, bw, px, y) + kMemoryBytes - corner;
    if (px >= x0 && px + kPw <= x0 + end) {  // the whole page
      const uint8_t* const top_left = row + size_t{px - x0} * Bits / 8;
      for (uint32_t k = 0; k < 32; ++k) jobs[n++] = {top_left + from[k], mem + ((page + (size_t{k} << 8)) & (kMemoryBytes - 1))};
      continue;
    }
    for (uint32_t k = 0; k < 32; ++k) {
      const uint32_t x = px + at_x[k];
      if (x < x0 || x >= x0 + end) continue;
      jobs[n++] = {row + at_y[k] * pitch + size_t{x - x0} * Bits / 8, mem + ((page + (size_t{k} << 8)) & (kMemoryBytes - 1))};
    }
  }
  if (n != 0) run(jobs, n, pitch);
}

// `total` packed pixels of `Bits` each for the active transfer. Where the packet holds whole
// rows of blocks (the rectangle's rows aligned to the block height), each whole block is
// assembled and stored at once (whole rows of pages of the 32-bit layout page by page);
// everything else goes row by row. `Wide`: the destination is laid out as 32-bit words whose
// other bits stay (PSMCT24, PSMZ24, PSMT8H, PSMT4HL, PSMT4HH), so the blocks are 32-bit
// blocks. The transfer's position stays in locals until the packet is done.
template <uint32_t Bits, bool Wide = false>
void transfer_packed(const uint8_t* src, uint64_t total) {
  constexpr uint32_t kLayoutBits = Wide ? 32 : Bits;
  // Page by page in the 32-bit layout only: in the others, whose blocks take 8 or 16 rows
  // of the packet at once, rows of blocks in turn were as fast or faster.
  constexpr bool kByPage = kLayoutBits == 32;
  constexpr uint32_t kPh = kPageHeight;
  GsState& gs = g_gs;
  const uint32_t psm = gs.xfer_dpsm, bp = gs.xfer_dbp, bw = gs.xfer_dbw;
  const uint32_t rrw = gs.xfer_rrw, rrh = gs.xfer_rrh, x0 = gs.xfer_dsax & 0x7FF, y0 = gs.xfer_dsay;
  const bool gpu = gs.gpu_active;
  const BlockShape& b = block_shape(kLayoutBits);
  const BlockRun run = Wide ? wide_block_run(psm) : block_run(Bits);
  uint8_t* const mem = reinterpret_cast<uint8_t*>(gs_local_memory);
  uint32_t xpos = gs.xfer_x, ypos = gs.xfer_y;
  uint64_t i = 0;
  while (i < total && ypos < rrh) {
    if constexpr (!Wide && (Bits == 32 || Bits == 16)) {
      // Whole rows narrower than a block's (a column of a CLUT, a sliver of a texture), as many
      // as the packet holds, row after row here: the row writer's set-up for each of them cost
      // as much as its pixels.
      if (xpos == 0 && rrw < b.w) {
        const uint32_t n_rows = static_cast<uint32_t>(std::min<uint64_t>((total - i) / rrw, rrh - ypos));
        if (n_rows != 0) {
          narrow_rows<Bits>(psm, bp, bw, x0, y0 + ypos, rrw, n_rows, src + i * Bits / 8);
          const uint64_t band = uint64_t{rrw} * n_rows;
          if (gpu) append_packed_pixels(src, i, band, Bits);
          i += band;
          ypos += n_rows;
          continue;
        }
      }
    } else if constexpr (Bits == 8 || Bits == 4) {
      // The same in the 8- and 4-bit formats (kept off the way of the wider rows' writes, which
      // HWREG makes a few pixels at a time).
      if (xpos == 0 && rrw < b.w) [[unlikely]] {
        const uint32_t n_rows = static_cast<uint32_t>(std::min<uint64_t>((total - i) / rrw, rrh - ypos));
        if (n_rows != 0) {
          narrow_small_rows<Bits, Wide>(psm, bp, bw, x0, y0 + ypos, rrw, n_rows, src, i);
          const uint64_t band = uint64_t{rrw} * n_rows;
          if (gpu) append_packed_pixels(src, i, band, Bits);
          i += band;
          ypos += n_rows;
          continue;
        }
      }
    }
    const uint32_t y = (y0 + ypos) & 0x7FF;
    // A whole row of pages or of blocks, when the packet holds all of it.
    uint32_t rows = 0;
    if (xpos == 0) {
      if (kByPage && (y & (kPh - 1)) == 0 && rrh - ypos >= kPh && total - i >= uint64_t{rrw} * kPh) rows = kPh;
      else if ((y & (b.h - 1)) == 0 && rrh - ypos >= b.h && total - i >= uint64_t{rrw} * b.h) rows = b.h;
    }
    if (rows != 0) {
      const uint64_t band = uint64_t{rrw} * rows;
      uint32_t x = 0;
      if ((x0 & (b.w - 1)) == 0 && rrw >= b.w) {
        const uint32_t end = std::min(rrw, 2048 - x0) & ~(b.w - 1);
        const size_t pitch = size_t{rrw} * Bits / 8;
        if (Bits != 4 || ((i | rrw) & 1) == 0) {
          const uint8_t* row = src + i * Bits / 8;
          if (kByPage && rows == kPh) {
            store_page_row<Bits>(run, row, pitch, psm, bp, bw, x0, end, y);
          } else {
            BlockJob jobs[2048 / 8];  // a row of blocks: at most 2048 columns
            size_t n = 0;
            for (uint32_t bx = 0; bx < end; bx += b.w)
              jobs[n++] = {row + size_t{bx} * Bits / 8, mem + block_offset<kLayoutBits>(psm, bp, bw, x0 + bx, y)};
            run(jobs, n, pitch);
          }
          x = end;
        } else if (!Wide) {
          for (uint32_t r = 0; r < rows; r += b.h)
            for (uint32_t bx = 0; bx < end; bx += b.w)
              block4_odd(b, rrw, src, i + uint64_t{r} * rrw + bx, mem + block_offset<Bits>(psm, bp, bw, x0 + bx, y + r));
          x = end;
        }  // (4-bit rows of a wide format that start inside a byte go row by row below)
      }
      if (x < rrw)
        for (uint32_t r = 0; r < rows; ++r) write_packed_row<Bits>(psm, bp, bw, x0 + x, y + r, src, i + uint64_t{r} * rrw + x, rrw - x);
      if (gpu) append_packed_pixels(src, i, band, Bits);
      i += band;
      ypos += rows;
      continue;
    }
    const uint32_t m = static_cast<uint32_t>(std::min<uint64_t>(total - i, rrw - xpos));
    write_packed_row<Bits>(psm, bp, bw, x0 + xpos, y, src, i, m);
    if (gpu) append_packed_pixels(src, i, m, Bits);
    i += m;
    xpos += m;
    if (xpos >= rrw) {
      xpos = 0;
      ++ypos;
    }
  }
  gs.xfer_x = xpos;
  gs.xfer_y = ypos;
  if (ypos >= rrh) {
    gs.xfer_active = 0;
    hand_over_pixels();
  }
}

void transfer_pixels(const uint32_t* px, uint32_t n);

// A packet of 24-bit pixels: three bytes each, so pixels run across quadwords and packets.
// The bytes an earlier packet left over begin the first pixel; the bytes after the last whole
// pixel are kept for the next packet while the transfer goes on.
void transfer_packet24(const uint8_t* q, uint32_t count) {
  GsState& gs = g_gs;
  const uint64_t bytes = uint64_t{count} * 16;
  uint64_t at = 0;
  if (gs.xfer_carry_count != 0) {
    uint8_t first[3];
    const uint32_t carried = gs.xfer_carry_count;
    std::memcpy(first, gs.xfer_carry, carried);
    at = std::min<uint64_t>(3 - carried, bytes);
    std::memcpy(first + carried, q, at);
    if (carried + at < 3) {  // (a packet always holds 16 bytes: never taken)
      gs.xfer_carry_count = static_cast<uint32_t>(carried + at);
      std::memcpy(gs.xfer_carry, first, gs.xfer_carry_count);
      return;
    }
    gs.xfer_carry_count = 0;
    const uint32_t px = first[0] | uint32_t{first[1]} << 8 | uint32_t{first[2]} << 16;
    transfer_pixels(&px, 1);
  }
  const uint64_t whole = (bytes - at) / 3;
  if (gs.xfer_active) transfer_packed<24, true>(q + at, whole);
  const uint64_t rest = bytes - at - whole * 3;
  if (gs.xfer_active) {
    gs.xfer_carry_count = static_cast<uint32_t>(rest);
    std::memcpy(gs.xfer_carry, q + at + whole * 3, rest);
  } else {
    gs.xfer_carry_count = 0;
  }
}

// The pixels of one quadword (or fewer: at most 32, each caller's array) for the active
// transfer, row by row; each step takes one pixel or more (an active transfer's rows are at
// least one wide). The callers paid for them before.
void transfer_pixels(const uint32_t* px, uint32_t n) {
  GsState& gs = g_gs;
  // bound: a fixed table's size (the 32 pixels of a quadword's pixel array)
  while (n > 0 && gs.xfer_active) {
    const uint32_t m = std::min(n, gs.xfer_rrw - gs.xfer_x);
    if (gs.xfer_store)
      write_row(gs.xfer_dpsm, gs.xfer_dbp, gs.xfer_dbw, gs.xfer_dsax + gs.xfer_x, (gs.xfer_dsay + gs.xfer_y) & 0x7FF, px, m);
    if (gs.gpu_active) gs.xfer_pixels.insert(gs.xfer_pixels.end(), px, px + m);
    px += m;
    n -= m;
    advance_in_row(m);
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
  // The copy takes its pixels from the frame's share before anything of it happens: a copy the
  // share cannot give is not made, in local memory nor in a GPU backend.
  if (!work_take(kGsCopyUnits + uint64_t{w} * h * kGsCopyPixelUnits, "a GS local copy")) return;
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
  settle_run();
  const uint32_t xdir = d & 3;
  const uint64_t bitblt = gs.regs[gsreg::kBitbltbuf], trxpos = gs.regs[gsreg::kTrxpos], trxreg = gs.regs[gsreg::kTrxreg];
  const uint32_t dbp = (bitblt >> 32) & 0x3FFF, dbw = ((bitblt >> 48) & 0x3F) ? (bitblt >> 48) & 0x3F : 1;
  const uint32_t dpsm = (bitblt >> 56) & 0x3F;
  const uint32_t dsax = (trxpos >> 32) & 0x7FF, dsay = (trxpos >> 48) & 0x7FF;
  const uint32_t rrw = trxreg & 0xFFF, rrh = (trxreg >> 32) & 0xFFF;

  // A queued primitive may still draw into the destination. With nothing queued since the last
  // wait that is one look at the summary; otherwise the destination's rows of pages take their
  // units before the check walks them, and a check the share cannot give waits as if a draw
  // were queued there (a wait is always safe).
  bool wait = xdir != 0;
  if (!wait && rrw != 0 && rrh != 0 && gs_any_draw_queued()) {
    wait = !work_take(gs_rect_page_runs(dpsm, dbp, dbw, dsax, dsay, rrw, rrh), kGsPageRunUnits, "a GS transfer") ||
           gs_rect_has_queued_draws(dpsm, dbp, dbw, dsax, dsay, rrw, rrh);
  }
  if (wait) {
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
  // (The pixels collected for a GPU backend grow as they arrive, and the pages written get
  // their stamps as they are written: nothing here is sized by the rectangle.)
  count_transfer_stat(dpsm, static_cast<uint64_t>(rrw) * rrh);
  if (rrw == 0 || rrh == 0) gs.xfer_active = 0;
}

void gs_transfer_pixel(uint32_t value) {
  GsState& gs = g_gs;
  if (!gs.xfer_active || !owe_step(kGsTransferPixelUnits)) return;
  if (gs.xfer_store)
    gs_write_pixel(gs.xfer_dpsm, gs.xfer_dbp, gs.xfer_dbw, (gs.xfer_dsax + gs.xfer_x) & 0x7FF,
                   (gs.xfer_dsay + gs.xfer_y) & 0x7FF, value);
  if (gs.gpu_active) gs.xfer_pixels.push_back(value);
  advance_in_row(1);
  end_step(2 * kGsTransferRunSteps);  // (two pixels a register write)
}

void gs_flush_transfer() { hand_over_pixels(); }

void gs_end_transfer() {
  settle_run();
  if (g_gs.xfer_active) cut_transfer();
}

namespace gs_transfer_detail {
void settle() { settle_run(); }
}  // namespace gs_transfer_detail

int gs_transfer_limit_simd_for_tests(int level) {
  g_simd_limit = level;
  return simd_level();
}

void gs_transfer_qwords(const uint8_t* q, uint32_t count) {
  GsState& gs = g_gs;
  settle_run();
  const uint32_t psm = gs.xfer_dpsm;
  uint32_t bits = 0;
  if (gs.xfer_active && gs.xfer_store) {
    switch (psm) {
      case kPsmCt32: case kPsmZ32: bits = 32; break;
      case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: bits = 16; break;
      case kPsmT8: bits = 8; break;
      case kPsmT4: bits = 4; break;
      default: break;
    }
  }
  const bool wide = gs.xfer_active && gs.xfer_store &&
                    (psm == kPsmCt24 || psm == kPsmZ24 || psm == kPsmT8H || psm == kPsmT4HL || psm == kPsmT4HH);
  if (bits == 0 && !wide) {
    for (uint32_t k = 0; k < count; ++k) gs_transfer_qword(q + 16 * k);
    return;
  }
  if (gs_recording())
    for (uint32_t k = 0; k < count; ++k) gs_record_image(q + 16 * k);
  gs.image_qwords += count;
  const uint64_t pixels = uint64_t{count} * 128;  // bits of the packet
  if (!take_packet_pixels(pixels / (psm == kPsmCt24 || psm == kPsmZ24 ? 24 : wide ? (psm == kPsmT8H ? 8 : 4) : bits),
                          kGsPacketPixelUnits))
    return;
  const uint32_t x = gs.xfer_x, y = gs.xfer_y;
  if (wide) {
    if (psm == kPsmT8H) transfer_packed<8, true>(q, pixels / 8);
    else if (psm != kPsmCt24 && psm != kPsmZ24) transfer_packed<4, true>(q, pixels / 4);
    else transfer_packet24(q, count);
  } else {
    switch (bits) {
      case 32: transfer_packed<32>(q, pixels / 32); break;
      case 16: transfer_packed<16>(q, pixels / 16); break;
      case 8: transfer_packed<8>(q, pixels / 8); break;
      default: transfer_packed<4>(q, pixels / 4); break;
    }
  }
  stamp_span(x, y);
}

namespace {

// The pixels of one quadword of the active transfer, paid for.
void pixels_of_qword(const uint8_t q[16], uint32_t psm) {
  GsState& gs = g_gs;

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

  uint32_t px[32];
  switch (psm) {
    case kPsmCt24: case kPsmZ24: {
      uint8_t bytes[18];
      const uint32_t carried = gs.xfer_carry_count;
      for (uint32_t k = 0; k < carried; ++k) bytes[k] = gs.xfer_carry[k];
      std::memcpy(bytes + carried, q, 16);
      const uint32_t total = carried + 16;
      uint32_t k = 0, n = 0;
      for (; k + 3 <= total; k += 3) px[n++] = bytes[k] | bytes[k + 1] << 8 | bytes[k + 2] << 16;
      gs.xfer_carry_count = total - k;
      for (uint32_t i = 0; i < gs.xfer_carry_count; ++i) gs.xfer_carry[i] = bytes[k + i];
      transfer_pixels(px, n);
      if (!gs.xfer_active) gs.xfer_carry_count = 0;
      return;
    }
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S:
      for (int k = 0; k < 8; ++k) px[k] = q[2 * k] | q[2 * k + 1] << 8;
      transfer_pixels(px, 8);
      return;
    case kPsmT8: case kPsmT8H:
      for (int k = 0; k < 16; ++k) px[k] = q[k];
      transfer_pixels(px, 16);
      return;
    case kPsmT4: case kPsmT4HL: case kPsmT4HH:
      for (int k = 0; k < 16; ++k) {
        px[2 * k] = q[k] & 0xF;
        px[2 * k + 1] = q[k] >> 4;
      }
      transfer_pixels(px, 32);
      return;
    default:
      std::memcpy(px, q, 16);
      transfer_pixels(px, 4);
      return;
  }
}

// The run's row (the one the transfer stands in): its swizzle row and the first element of
// that row of pages, as write_row works them out, from the layout open_form set.
inline void set_row() {
  const GsState& gs = g_gs;
  TransferRun& r = g_run;
  const uint32_t y = (gs.xfer_dsay + gs.xfer_y) & 0x7FF;
  r.tab = r.tab0 + (y & r.page_rows_mask) * r.tab_stride;
  r.base = r.bp_elems + (y >> r.page_rows_shift) * r.page_row_elems;
  r.row = gs.xfer_y;
}

// Each form's layout (pages 2^Shift pixels wide of PageElems elements, in a memory of Mask + 1
// elements), its pixels a quadword, and the store of pixel k of quadword q at element e.
template <QwordForm F>
struct Form;
template <>
struct Form<kForm32> {
  static constexpr uint32_t Shift = 6, PageElems = 2048, Mask = 0xFFFFF, Per = 4;
  static void store(uint32_t e, const uint8_t* q, uint32_t k) { std::memcpy(&gs_local_memory[e], q + 4 * k, 4); }
  static void put(uint32_t e, uint32_t v) { gs_local_memory[e] = v; }
};
template <>
struct Form<kForm16> {
  static constexpr uint32_t Shift = 6, PageElems = 4096, Mask = 0x1FFFFF, Per = 8;
  static void store(uint32_t e, const uint8_t* q, uint32_t k) {
    std::memcpy(reinterpret_cast<uint8_t*>(gs_local_memory) + size_t{e} * 2, q + 2 * k, 2);
  }
  static void put(uint32_t e, uint32_t v) {
    const uint16_t h = static_cast<uint16_t>(v);
    std::memcpy(reinterpret_cast<uint8_t*>(gs_local_memory) + size_t{e} * 2, &h, 2);
  }
};
template <>
struct Form<kForm8> {
  static constexpr uint32_t Shift = 7, PageElems = 8192, Mask = 0x3FFFFF, Per = 16;
  static void store(uint32_t e, const uint8_t* q, uint32_t k) { reinterpret_cast<uint8_t*>(gs_local_memory)[e] = q[k]; }
  static void put(uint32_t e, uint32_t v) { reinterpret_cast<uint8_t*>(gs_local_memory)[e] = static_cast<uint8_t>(v); }
};
inline uint32_t nibble_of(const uint8_t* q, uint32_t k) { return static_cast<uint32_t>(q[k >> 1] >> ((k & 1) * 4)) & 0xF; }
template <>
struct Form<kForm4> {
  static constexpr uint32_t Shift = 7, PageElems = 16384, Mask = 0x7FFFFF, Per = 32;
  static void store(uint32_t n, const uint8_t* q, uint32_t k) { put(n, nibble_of(q, k)); }
  static void put(uint32_t n, uint32_t v) {
    uint8_t& b = reinterpret_cast<uint8_t*>(gs_local_memory)[(n >> 1) & 0x3FFFFF];
    v &= 0xF;
    b = (n & 1) ? static_cast<uint8_t>((b & 0x0F) | (v << 4)) : static_cast<uint8_t>((b & 0xF0) | v);
  }
};
// The formats that replace part of a 32-bit word: the bits that stay, and where the pixel's go.
template <uint32_t Keep, uint32_t Pixels, uint32_t (*Value)(const uint8_t*, uint32_t), uint32_t At>
struct WordPartForm {
  static constexpr uint32_t Shift = 6, PageElems = 2048, Mask = 0xFFFFF, Per = Pixels;
  static void store(uint32_t e, const uint8_t* q, uint32_t k) {
    uint32_t& w = gs_local_memory[e];
    w = (w & Keep) | Value(q, k);
  }
  static void put(uint32_t e, uint32_t v) {
    uint32_t& w = gs_local_memory[e];
    w = (w & Keep) | ((v << At) & ~Keep);
  }
};
inline uint32_t top_byte(const uint8_t* q, uint32_t k) { return uint32_t{q[k]} << 24; }
inline uint32_t low_top_nibble(const uint8_t* q, uint32_t k) { return nibble_of(q, k) << 24; }
inline uint32_t high_top_nibble(const uint8_t* q, uint32_t k) { return nibble_of(q, k) << 28; }
template <>
struct Form<kForm8H> : WordPartForm<0x00FFFFFFu, 16, top_byte, 24> {};
template <>
struct Form<kForm4HL> : WordPartForm<0xF0FFFFFFu, 32, low_top_nibble, 24> {};
template <>
struct Form<kForm4HH> : WordPartForm<0x0FFFFFFFu, 32, high_top_nibble, 28> {};
template <>
struct Form<kFormWord> : Form<kForm32> {
  static void store(uint32_t e, const uint8_t* q, uint32_t k) {
    memory_detail::count_local_access();
    Form<kForm32>::store(e, q, k);
  }
};
// (Its quadwords' pixels are put one by one: see qword24_inside_row.)
template <>
struct Form<kForm24> {
  static constexpr uint32_t Shift = 6, PageElems = 2048, Mask = 0xFFFFF;
  static void put(uint32_t e, uint32_t v) {
    uint32_t& w = gs_local_memory[e];
    w = (w & 0xFF000000u) | (v & 0xFFFFFF);
  }
};

// The element of column x (0..2047) in the run's row.
template <QwordForm F>
inline uint32_t element_of(uint32_t x) {
  using L = Form<F>;
  return (g_run.base + (x >> L::Shift) * L::PageElems + g_run.tab[x & ((1u << L::Shift) - 1)]) & L::Mask;
}

// All of quadword q's pixels into the run's row from column x (x + Per <= 2048). Inside one
// page the page's first element is worked out once.
template <QwordForm F>
inline void qword_into_row(const uint8_t* q, uint32_t x) {
  using L = Form<F>;
  constexpr uint32_t kW = 1u << L::Shift;
  const uint32_t c = x & (kW - 1);
  if (c + L::Per <= kW) {
    const uint16_t* const tab = g_run.tab + c;
    const uint32_t page = g_run.base + (x >> L::Shift) * L::PageElems;
    for (uint32_t k = 0; k < L::Per; ++k) L::store((page + tab[k]) & L::Mask, q, k);
    return;
  }
  for (uint32_t k = 0; k < L::Per; ++k) L::store(element_of<F>(x + k), q, k);
}

// A 24-bit quadword into the run's row from column x (x + 6 <= 2048), as pixels_of_qword takes
// it: the bytes an earlier quadword left begin its first pixel, the bytes after its last
// whole pixel are kept for the next. Returns its pixels (5 or 6).
inline uint32_t qword24_into_row(const uint8_t* q, uint32_t x) {
  GsState& gs = g_gs;
  uint8_t bytes[20];  // (the carry's two bytes are copied whole, counted by xfer_carry_count)
  const uint32_t carried = gs.xfer_carry_count;
  std::memcpy(bytes, gs.xfer_carry, sizeof gs.xfer_carry);
  std::memcpy(bytes + carried, q, 16);
  const uint32_t n = (carried + 16) / 3;
  for (uint32_t k = 0; k < n; ++k)
    Form<kForm24>::put(element_of<kForm24>(x + k), bytes[3 * k] | uint32_t{bytes[3 * k + 1]} << 8 | uint32_t{bytes[3 * k + 2]} << 16);
  gs.xfer_carry_count = carried + 16 - 3 * n;
  std::memcpy(gs.xfer_carry, bytes + 3 * n, sizeof gs.xfer_carry);
  return n;
}

// A quadword of an open run with a form, inside the row it stands in (its last pixel not the
// row's last), whose units the share gives with what the run owes, before the run's bound:
// its pixels go straight from its bytes into the row, and it owes its units to the run, as
// owe_step, pixels_of_qword and end_step would do it. False: nothing done, it goes that way.
inline bool qword_inside_row(const uint8_t q[16]) {
  GsState& gs = g_gs;
  TransferRun& r = g_run;
  if (!gs_transfer_detail::g_run_open || r.form == kFormNone || gs.gpu_active) return false;
  const uint32_t xpos = gs.xfer_x, per = r.per, x = (gs.xfer_dsax + xpos) & 0x7FF;
  const uint64_t owed = r.units + r.qword_units;
  if (xpos + per >= gs.xfer_rrw || x + per > 2048 || owed > work_share_left() || r.steps + 1 >= kGsTransferRunSteps)
    return false;
  if (gs.xfer_y != r.row) set_row();
  uint32_t advance = per;
  switch (r.form) {
    case kForm24: advance = qword24_into_row(q, x); break;
    case kFormWord: qword_into_row<kFormWord>(q, x); break;
    case kForm32: qword_into_row<kForm32>(q, x); break;
    case kForm16: qword_into_row<kForm16>(q, x); break;
    case kForm8: qword_into_row<kForm8>(q, x); break;
    case kForm4: qword_into_row<kForm4>(q, x); break;
    case kForm8H: qword_into_row<kForm8H>(q, x); break;
    case kForm4HL: qword_into_row<kForm4HL>(q, x); break;
    default: qword_into_row<kForm4HH>(q, x); break;
  }
  gs.xfer_x = xpos + advance;
  r.units = owed;
  ++r.steps;
  return true;
}

// The pixels of a paid quadword of a run with a form row by row, as transfer_pixels stores them
// (the rows it reaches, at most its pixels; the transfer ends at its last pixel).
template <QwordForm F>
void qword_across_rows(const uint8_t* q) {
  GsState& gs = g_gs;
  uint32_t k = 0;
  // bound: the quadword's pixels (each row takes one or more: an active transfer's rows are at
  // least one wide)
  while (k < Form<F>::Per) {
    const uint32_t m = std::min(Form<F>::Per - k, gs.xfer_rrw - gs.xfer_x);
    if (gs.xfer_y != g_run.row) set_row();
    const uint32_t x0 = gs.xfer_dsax + gs.xfer_x;
    for (uint32_t j = 0; j < m; ++j) Form<F>::store(element_of<F>((x0 + j) & 0x7FF), q, k + j);
    k += m;
    if (!advance_in_row(m)) return;
  }
}

// A quadword of the active transfer the general way: paid for on its own or with the run, its
// pixels row by row.
[[gnu::noinline]] void qword_by_steps(const uint8_t q[16]) {
  GsState& gs = g_gs;
  const uint32_t psm = gs.xfer_dpsm;
  const uint32_t per_qword = (psm == kPsmCt24 || psm == kPsmZ24) ? 6
                             : is_4bit(psm)                           ? 32
                             : (psm == kPsmT8 || psm == kPsmT8H)      ? 16
                             : (psm == kPsmCt16 || psm == kPsmCt16S || psm == kPsmZ16 || psm == kPsmZ16S) ? 8
                                                                      : 4;
  if (!owe_step(qword_units(per_qword))) return;
  if (g_run.form == kFormNone || g_run.form == kForm24 || gs.gpu_active) {
    pixels_of_qword(q, psm);
  } else {
    switch (g_run.form) {
      case kFormWord: qword_across_rows<kFormWord>(q); break;
      case kForm32: qword_across_rows<kForm32>(q); break;
      case kForm16: qword_across_rows<kForm16>(q); break;
      case kForm8: qword_across_rows<kForm8>(q); break;
      case kForm4: qword_across_rows<kForm4>(q); break;
      case kForm8H: qword_across_rows<kForm8H>(q); break;
      case kForm4HL: qword_across_rows<kForm4HL>(q); break;
      default: qword_across_rows<kForm4HH>(q); break;
    }
  }
  end_step(kGsTransferRunSteps);
}

}  // namespace

void gs_transfer_qword(const uint8_t q[16]) {
  GsState& gs = g_gs;
  if (gs_recording()) gs_record_image(q);
  ++gs.image_qwords;
  if (!gs.xfer_active) return;
  if (qword_inside_row(q)) [[likely]]
    return;
  qword_by_steps(q);
}

namespace {
// Two HWREG pixels into the run's row at columns x and x + 1 (modulo 2048), each an access of
// local memory as gs_write_pixel's.
template <QwordForm F>
inline void pixel_pair(uint32_t x, uint32_t lo, uint32_t hi) {
  memory_detail::count_local_access();
  Form<F>::put(element_of<F>(x & 0x7FF), lo);
  memory_detail::count_local_access();
  Form<F>::put(element_of<F>((x + 1) & 0x7FF), hi);
}
}  // namespace

void gs_transfer_hwreg(uint64_t value) {
  GsState& gs = g_gs;
  const uint32_t lo = static_cast<uint32_t>(value), hi = static_cast<uint32_t>(value >> 32);
  // Both pixels inside the row (the second not its last), both owed to the open run with what
  // it owes, before its bound: as the two steps would go one by one, with one check.
  TransferRun& r = g_run;
  const uint64_t owed = r.units + 2 * kGsTransferPixelUnits;
  if (gs_transfer_detail::g_run_open && gs.xfer_active && gs.xfer_x + 2 < gs.xfer_rrw && owed <= work_share_left() &&
      r.steps + 2 < 2 * kGsTransferRunSteps) [[likely]] {
    const uint32_t x = gs.xfer_dsax + gs.xfer_x;
    if (r.hw_form != kFormNone) {
      if (gs.xfer_y != r.row) set_row();
      switch (r.hw_form) {
        case kForm32: pixel_pair<kForm32>(x, lo, hi); break;
        case kForm16: pixel_pair<kForm16>(x, lo, hi); break;
        case kForm8: pixel_pair<kForm8>(x, lo, hi); break;
        case kForm4: pixel_pair<kForm4>(x, lo, hi); break;
        case kForm8H: pixel_pair<kForm8H>(x, lo, hi); break;
        case kForm4HL: pixel_pair<kForm4HL>(x, lo, hi); break;
        case kForm24: pixel_pair<kForm24>(x, lo, hi); break;
        default: pixel_pair<kForm4HH>(x, lo, hi); break;
      }
    } else if (gs.xfer_store) {
      const uint32_t y = (gs.xfer_dsay + gs.xfer_y) & 0x7FF;
      gs_write_pixel(gs.xfer_dpsm, gs.xfer_dbp, gs.xfer_dbw, x & 0x7FF, y, lo);
      gs_write_pixel(gs.xfer_dpsm, gs.xfer_dbp, gs.xfer_dbw, (x + 1) & 0x7FF, y, hi);
    }
    if (gs.gpu_active) {
      gs.xfer_pixels.push_back(lo);
      gs.xfer_pixels.push_back(hi);
    }
    gs.xfer_x += 2;
    r.units = owed;
    r.steps += 2;
    return;
  }
  gs_transfer_pixel(lo);
  gs_transfer_pixel(hi);
}

}  // namespace gm3
