// GS local memory: the swizzle table of every storage format and the page bookkeeping.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <vector>

#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_transfer.h"

#include "runtime/core/memory.h"

namespace gm3 {
namespace {

constexpr uint8_t kBlockTable32[4][8] = {
    {0, 1, 4, 5, 16, 17, 20, 21}, {2, 3, 6, 7, 18, 19, 22, 23},
    {8, 9, 12, 13, 24, 25, 28, 29}, {10, 11, 14, 15, 26, 27, 30, 31}};
constexpr uint8_t kBlockTable16[8][4] = {
    {0, 2, 8, 10}, {1, 3, 9, 11}, {4, 6, 12, 14}, {5, 7, 13, 15},
    {16, 18, 24, 26}, {17, 19, 25, 27}, {20, 22, 28, 30}, {21, 23, 29, 31}};
constexpr uint8_t kBlockTable16S[8][4] = {
    {0, 2, 16, 18}, {1, 3, 17, 19}, {8, 10, 24, 26}, {9, 11, 25, 27},
    {4, 6, 20, 22}, {5, 7, 21, 23}, {12, 14, 28, 30}, {13, 15, 29, 31}};
constexpr uint8_t kColumn8P[16] = {0, 4, 16, 20, 32, 36, 48, 52, 2, 6, 18, 22, 34, 38, 50, 54};
constexpr uint8_t kColumn8Q[16] = {32, 36, 48, 52, 0, 4, 16, 20, 34, 38, 50, 54, 2, 6, 18, 22};
constexpr uint8_t kColumn4R[32] = {0, 8, 32, 40, 64, 72, 96, 104, 2, 10, 34, 42, 66, 74, 98, 106,
                                   4, 12, 36, 44, 68, 76, 100, 108, 6, 14, 38, 46, 70, 78, 102, 110};

constexpr uint32_t column32(uint32_t y, uint32_t x) { return (y >> 1) * 16 + (y & 1) * 2 + (x >> 1) * 4 + (x & 1); }
constexpr uint32_t column16(uint32_t y, uint32_t x) {
  return (y >> 1) * 32 + (y & 1) * 4 + ((x & 7) >> 1) * 8 + (x & 1) * 2 + (x >> 3);
}
// Rows of the 8- and 4-bit column tables alternate between two patterns.
constexpr bool first_pattern(uint32_t y) { return ((y & 4) == 0) != (((y >> 1) & 1) != 0); }
constexpr uint32_t column8(uint32_t y, uint32_t x) {
  const uint32_t a = (y & 1) * 8 + ((y >> 1) & 1) + (y >> 2) * 64;
  return a | (first_pattern(y) ? kColumn8P[x] : kColumn8Q[x]);
}
constexpr uint32_t column4(uint32_t y, uint32_t x) {
  const uint32_t b = (y & 1) * 16 + ((y >> 1) & 1) + (y >> 2) * 128;
  const uint32_t r = kColumn4R[x];
  const uint32_t s = r < 64 ? r + 64 : r - 64;
  return b | (first_pattern(y) ? r : s);
}

constexpr std::array<uint16_t, OT_SIZE> build_table() {
  std::array<uint16_t, OT_SIZE> t{};
  for (uint32_t z = 0; z < 2; ++z)
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 64; ++x)
        t[OT_32 + z * 2048 + y * 64 + x] =
            static_cast<uint16_t>((kBlockTable32[y >> 3][x >> 3] ^ (z ? 24 : 0)) * 64 + column32(y & 7, x & 7));
  for (uint32_t v = 0; v < 4; ++v)
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) {
        const uint32_t block = (v & 1) ? kBlockTable16S[y >> 3][x >> 4] : kBlockTable16[y >> 3][x >> 4];
        t[OT_16 + v * 4096 + y * 64 + x] = static_cast<uint16_t>((block ^ (v >= 2 ? 24 : 0)) * 128 + column16(y & 7, x & 15));
      }
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 128; ++x)
      t[OT_8 + y * 128 + x] = static_cast<uint16_t>(kBlockTable32[y >> 4][x >> 4] * 256 + column8(y & 15, x & 15));
  for (uint32_t y = 0; y < 128; ++y)
    for (uint32_t x = 0; x < 128; ++x)
      t[OT_4 + y * 128 + x] = static_cast<uint16_t>(kBlockTable16[y >> 4][x >> 5] * 512 + column4(y & 15, x & 31));
  return t;
}

// Coordinates wrap at 2048: a range that runs past the edge is taken as the whole axis.
void wrap_rect(uint32_t* origin, uint32_t* size) {
  *origin &= 0x7FF;
  if (*origin + *size > 2048) {
    *origin = 0;
    *size = 2048;
  }
}

alignas(64) uint32_t g_local_memory[kGsMemoryWords];

}  // namespace

// Laid down at compile time, so it exists before any GS access.
constinit const std::array<uint16_t, OT_SIZE> gs_swizzle_table = build_table();
uint32_t* const gs_local_memory = g_local_memory;
GsState g_gs;

#ifdef GM3_COUNT_GUEST_ACCESSES
namespace memory_detail {
LocalAccessSlot g_local_access_slots[kLocalAccessSlots];
namespace {
// Slots of threads that ended go to the next thread that counts (their counts stay in the sum).
std::mutex g_slots_mutex;
std::vector<uint32_t> g_free_slots;
uint32_t g_slots_claimed = 0;
struct SlotRelease {
  uint32_t index;
  ~SlotRelease() {
    if (index == kLocalAccessSlots - 1) return;  // shared
    const std::lock_guard<std::mutex> lock(g_slots_mutex);
    g_free_slots.push_back(index);
  }
};
}  // namespace
LocalAccessSlot* claim_local_access_slot() {
  uint32_t k = kLocalAccessSlots - 1;
  {
    const std::lock_guard<std::mutex> lock(g_slots_mutex);
    if (!g_free_slots.empty()) {
      k = g_free_slots.back();
      g_free_slots.pop_back();
    } else if (g_slots_claimed < kLocalAccessSlots - 1) {
      k = g_slots_claimed++;
    }
  }
  static thread_local const SlotRelease release{k};
  t_local_access_slot = &g_local_access_slots[release.index];
  return t_local_access_slot;
}
}  // namespace memory_detail

uint64_t gs_local_access_count() {
  uint64_t sum = 0;
  for (const memory_detail::LocalAccessSlot& s : memory_detail::g_local_access_slots) sum += s.n.load(std::memory_order_relaxed);
  return sum;
}
#endif

void build_gs_offset_table(std::vector<uint32_t>& table) {
  table.resize(OT_SIZE);
  for (uint32_t i = 0; i < OT_SIZE; ++i) table[i] = gs_swizzle_table[i];
}

namespace {

// The pages a rectangle (w, h > 0) of a buffer covers: page columns c0..c1 and rows r0..r1
// from the buffer's first page `base`, ppr pages to a row (page numbers wrap at kGsPages).
struct RectPages {
  uint32_t base, ppr, c0, c1, r0, r1;
  uint32_t page(uint32_t r, uint32_t c) const { return (base + r * ppr + c) % kGsPages; }
};

RectPages rect_pages(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  wrap_rect(&x0, &w);
  wrap_rect(&y0, &h);
  uint32_t ws, hs;
  gs_page_shift(psm, &ws, &hs);
  // A buffer whose base is off the page grid reaches into the page after each of its pages.
  const uint32_t straddle = bp % 32 ? 1 : 0;
  return {bp / 32, gs_pages_per_row(psm, bw), x0 >> ws, ((x0 + w - 1) >> ws) + straddle, y0 >> hs, (y0 + h - 1) >> hs};
}

// Calls f(first, count) for runs of consecutive page numbers (first + count <= kGsPages) that
// together are the rectangle's pages: a run a row of pages, or one run when the rows' pages
// run into each other (a rectangle at least as wide as its buffer). Stops when f returns true;
// returns whether one did.
template <class F>
bool each_page_run(const RectPages& p, F&& f) {
  const uint32_t cols = p.c1 - p.c0 + 1;
  auto run = [&](uint64_t first, uint64_t count) {
    if (count >= kGsPages) return f(0u, kGsPages);
    const uint32_t a = static_cast<uint32_t>(first % kGsPages), n = static_cast<uint32_t>(count);
    if (a + n <= kGsPages) return f(a, n);
    return f(a, kGsPages - a) || f(0u, a + n - kGsPages);
  };
  if (cols >= p.ppr) return run(uint64_t{p.base} + uint64_t{p.r0} * p.ppr + p.c0, uint64_t{p.r1 - p.r0} * p.ppr + cols);
  for (uint32_t r = p.r0; r <= p.r1; ++r)
    if (run(uint64_t{p.base} + uint64_t{r} * p.ppr + p.c0, cols)) return true;
  return false;
}

// Bits first..first + n - 1 of a page bitmap (first + n <= kGsPages), word by word.
template <class F>
bool each_bitmap_word(uint32_t first, uint32_t n, F&& f) {
  const uint32_t last = first + n - 1;
  for (uint32_t w = first / 64; w <= last / 64; ++w) {
    const uint32_t lo = w == first / 64 ? first % 64 : 0, hi = w == last / 64 ? last % 64 : 63;
    const uint64_t mask = (hi == 63 ? ~uint64_t{0} : (uint64_t{1} << (hi + 1)) - 1) & ~((uint64_t{1} << lo) - 1);
    if (f(w, mask)) return true;
  }
  return false;
}

// The blocks' write stamps: per block, the newest stamp of a rectangle that covered part of
// its page; per page, the newest of one that covered it whole (a block's stamp is the newer).
// They are kept only for the pages some cached texture holds decoded texels of (`holders`,
// `held_pages` of them): a look-up asks only about the blocks it holds, and it took their
// texels from memory after every write before. A page no texture holds answers by its page
// stamp (every block of it written then); when a texture comes to hold it, that stamp becomes
// its whole-page stamp, so its blocks are never seen older than a write to them.
struct BlockStamps {
  uint64_t write[kGsBlocks];
  uint64_t write_whole[kGsPages];
  uint16_t holders[kGsPages];
  uint32_t held_pages;
};
BlockStamps g_block_stamps;
// Tests: every page held by one more holder than the textures, from every reset on.
bool g_every_page_held = false;

bool page_held(uint32_t page) { return g_block_stamps.holders[page] != 0; }

// The newest runs of pages written (each write stamp's runs, in order): what a texture's
// look-up after a few primitives asks about, in a few steps. `floor`: the newest stamp no
// longer in the log (every stamp above it is).
struct WriteLog {
  static constexpr uint32_t kRuns = 256;
  struct Run {
    uint64_t seq;
    uint16_t first, count;
  } runs[kRuns];
  uint32_t next;  // runs[next - 1] the newest (modulo kRuns)
  uint32_t size;
  uint64_t floor;
};
WriteLog g_write_log;

void log_written_run(uint64_t seq, uint32_t first, uint32_t count) {
  WriteLog& l = g_write_log;
  // While no texture holds any page no look-up asks: the log then reaches back no further
  // than this write (an older question goes to the pages' summary).
  if (g_block_stamps.held_pages == 0) {
    l.floor = std::max(l.floor, seq);
    return;
  }
  // The same pages as the newest run again (an upload's quadwords into one page): that run
  // takes the new stamp, which says all the older one did.
  WriteLog::Run& last = l.runs[(l.next + WriteLog::kRuns - 1) % WriteLog::kRuns];
  if (l.size != 0 && last.first == first && last.count == count && seq >= last.seq) {
    last.seq = seq;
    return;
  }
  WriteLog::Run& r = l.runs[l.next % WriteLog::kRuns];
  if (l.size == WriteLog::kRuns) l.floor = std::max(l.floor, r.seq);
  else ++l.size;
  r = {seq, static_cast<uint16_t>(first), static_cast<uint16_t>(count)};
  l.next = (l.next + 1) % WriteLog::kRuns;
}

// Stores seq as the stamp of the blocks of one page (its first block `first`, modulo the
// memory) that pixels px0..px1, py0..py1 of it lie in: the page's own stamp when they are all
// of it and the page is on the page grid (`aligned`).
void stamp_page_blocks(uint64_t seq, const GsBlockLayout& l, uint32_t ws, uint32_t hs, bool aligned, uint32_t first,
                       uint32_t px0, uint32_t px1, uint32_t py0, uint32_t py1) {
  // (Off the page grid its blocks lie in this page and the next.)
  const uint32_t page = first / 32 % kGsPages;
  if (!page_held(page) && (aligned || !page_held((page + 1) % kGsPages))) return;
  if (aligned && px0 == 0 && py0 == 0 && px1 == (1u << ws) - 1 && py1 == (1u << hs) - 1) {
    g_block_stamps.write_whole[first / 32 % kGsPages] = seq;
    return;
  }
  // A block's width and height are powers of two: shifts, not divisions (two buffers a primitive).
  const int wb = std::countr_zero(static_cast<uint32_t>(l.w)), hb = std::countr_zero(static_cast<uint32_t>(l.h));
  for (uint32_t by = py0 >> hb; by <= py1 >> hb; ++by)
    for (uint32_t bx = px0 >> wb; bx <= px1 >> wb; ++bx) g_block_stamps.write[(first + l.block[by * l.cols + bx]) % kGsBlocks] = seq;
}

// Stores seq as the stamp of every block the rectangle touches: a page it covers whole (its
// buffer on the page grid) in one store, the blocks of the others one by one (at most 32 a
// page, the pages along the rectangle's edges).
void stamp_rect_blocks(uint64_t seq, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y0, uint32_t w,
                       uint32_t h) {
  if (g_block_stamps.held_pages == 0) return;
  uint64_t* const whole = g_block_stamps.write_whole;
  wrap_rect(&x0, &w);
  wrap_rect(&y0, &h);
  uint32_t ws, hs;
  gs_page_shift(psm, &ws, &hs);
  const uint32_t ppr = gs_pages_per_row(psm, bw);
  const uint32_t c0 = x0 >> ws, c1 = (x0 + w - 1) >> ws, r0 = y0 >> hs, r1 = (y0 + h - 1) >> hs;
  if (static_cast<uint64_t>(c1 - c0 + 1) * (r1 - r0 + 1) >= kGsPages) {
    std::fill(whole, whole + kGsPages, seq);
    return;
  }
  const GsBlockLayout& l = gs_block_layout(psm);
  const uint32_t x1 = x0 + w - 1, y1 = y0 + h - 1;
  const bool aligned = bp % 32 == 0;
  for (uint32_t r = r0; r <= r1; ++r)
    for (uint32_t c = c0; c <= c1; ++c) {
      const uint32_t rel = r * ppr + c;
      // The rectangle's part of this page, in the page's pixels.
      const uint32_t px0 = std::max(x0, c << ws) - (c << ws), px1 = std::min(x1, ((c + 1) << ws) - 1) - (c << ws);
      const uint32_t py0 = std::max(y0, r << hs) - (r << hs), py1 = std::min(y1, ((r + 1) << hs) - 1) - (r << hs);
      stamp_page_blocks(seq, l, ws, hs, aligned, bp + rel * 32, px0, px1, py0, py1);
    }
}

// The queued-draw bitmap of the current wait: stamps of an earlier one are all waited for.
void settle_queued_epoch(GsState& gs) {
  if (gs.queued_epoch == gs.synced_seq) return;
  std::memset(gs.queued_pages, 0, sizeof gs.queued_pages);
  gs.queued_lo = kGsPages;
  gs.queued_hi = 0;
  gs.queued_epoch = gs.synced_seq;
}

// Pages first..first + n - 1 (n >= 1, first + n <= kGsPages) noted in the queued-draw bitmap.
void note_queued(GsState& gs, uint32_t first, uint32_t n) {
  gs.queued_lo = std::min(gs.queued_lo, first);
  gs.queued_hi = std::max(gs.queued_hi, first + n - 1);
}

// Whether pages first..first + n - 1 (first + n <= kGsPages) may hold a queued draw: false
// when they lie wholly outside the queued pages' lowest..highest.
bool may_be_queued(const GsState& gs, uint32_t first, uint32_t n) {
  return n != 0 && first <= gs.queued_hi && gs.queued_lo <= first + n - 1;
}

bool any_queued(const GsState& gs) {
  if (gs.queued_epoch != gs.synced_seq) return false;
  uint64_t any = 0;
  for (const uint64_t w : gs.queued_pages) any |= w;
  return any != 0;
}

}  // namespace

void gs_stamp_rect_pages(uint64_t* stamps, uint64_t seq, uint32_t psm, uint32_t bp, uint32_t bw,
                         uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return;
  GsState& gs = g_gs;
  const bool draws = stamps == gs.page_draw_seq, writes = stamps == gs.page_write_seq;
  if (draws) settle_queued_epoch(gs);
  auto stamp = [&](uint32_t first, uint32_t n) {
    if (draws) note_queued(gs, first, n);
    if (n <= 4) {  // (most draws: a page or a few)
      if (writes) log_written_run(seq, first, n);
      for (uint32_t k = first; k < first + n; ++k) {
        stamps[k] = seq;
        if (draws) gs.queued_pages[k / 64] |= uint64_t{1} << (k % 64);
        if (writes) gs.group_write_seq[k / kGsPageGroup] = seq;
      }
      return false;
    }
    if (writes) log_written_run(seq, first, n);
    std::fill(stamps + first, stamps + first + n, seq);
    if (draws) each_bitmap_word(first, n, [&](uint32_t k, uint64_t mask) { gs.queued_pages[k] |= mask; return false; });
    if (writes)
      for (uint32_t g = first / kGsPageGroup; g <= (first + n - 1) / kGsPageGroup; ++g) gs.group_write_seq[g] = seq;
    return false;
  };
  if (writes && bp % 32 == 0) {  // (a narrow upload's quadwords: a few rows inside one page)
    uint32_t x = x0, y = y0, ww = w, hh = h, ws, hs;
    wrap_rect(&x, &ww);
    wrap_rect(&y, &hh);
    gs_page_shift(psm, &ws, &hs);
    const uint32_t c = x >> ws, r = y >> hs;
    if ((x + ww - 1) >> ws == c && (y + hh - 1) >> hs == r) {
      const uint32_t rel = r * gs_pages_per_row(psm, bw) + c, page = (bp / 32 + rel) % kGsPages;
      stamp_page_blocks(seq, gs_block_layout(psm), ws, hs, true, bp + rel * 32, x - (c << ws), x + ww - 1 - (c << ws),
                        y - (r << hs), y + hh - 1 - (r << hs));
      stamp(page, 1);
      return;
    }
  }
  const RectPages p = rect_pages(psm, bp, bw, x0, y0, w, h);
  if (writes) stamp_rect_blocks(seq, psm, bp, bw, x0, y0, w, h);
  // Past 512 pages every page of memory is taken as touched.
  if (static_cast<uint64_t>(p.c1 - p.c0 + 1) * (p.r1 - p.r0 + 1) >= kGsPages) {
    stamp(0, kGsPages);
    return;
  }
  each_page_run(p, stamp);
}

namespace {

// The formats' block layouts (0, 1: 32-bit colour and depth; 2-5: the 16-bit sections; 6: 8-bit;
// 7: 4-bit), from the block tables the swizzle is built from.
constexpr std::array<GsBlockLayout, 8> build_layouts() {
  std::array<GsBlockLayout, 8> all{};
  for (uint32_t k = 0; k < 8; ++k) {
    GsBlockLayout& l = all[k];
    l.w = static_cast<uint8_t>(k < 2 ? 8 : k < 7 ? 16 : 32);
    l.h = static_cast<uint8_t>(k < 6 ? 8 : 16);
    l.cols = static_cast<uint8_t>(k < 2 || k == 6 ? 8 : 4);
    for (uint32_t by = 0; by < 32u / l.cols; ++by)
      for (uint32_t bx = 0; bx < l.cols; ++bx) {
        uint32_t b = 0;
        if (k < 2) b = kBlockTable32[by][bx] ^ (k ? 24 : 0);
        else if (k < 6) b = ((k - 2) & 1 ? kBlockTable16S[by][bx] : kBlockTable16[by][bx]) ^ (k >= 4 ? 24 : 0);
        else if (k == 6) b = kBlockTable32[by][bx];
        else b = kBlockTable16[by][bx];
        l.block[by * l.cols + bx] = static_cast<uint8_t>(b);
        l.place[b] = static_cast<uint8_t>(by * l.cols + bx);
      }
  }
  return all;
}
constinit const std::array<GsBlockLayout, 8> kBlockLayouts = build_layouts();

}  // namespace

const GsBlockLayout& gs_block_layout(uint32_t psm) {
  switch (psm) {
    case kPsmZ32: case kPsmZ24: return kBlockLayouts[1];
    case kPsmCt16: return kBlockLayouts[2];
    case kPsmCt16S: return kBlockLayouts[3];
    case kPsmZ16: return kBlockLayouts[4];
    case kPsmZ16S: return kBlockLayouts[5];
    case kPsmT8: return kBlockLayouts[6];
    case kPsmT4: return kBlockLayouts[7];
    default: return kBlockLayouts[0];
  }
}

namespace {
// A page's whole-page stamp as its blocks read it: its page stamp while no texture holds it.
uint64_t whole_stamp(uint32_t page) {
  return page_held(page) ? g_block_stamps.write_whole[page] : g_gs.page_write_seq[page];
}
}  // namespace

uint64_t gs_block_written_seq(uint32_t block) {
  gs_settle_transfer_writes();
  block %= kGsBlocks;
  return std::max(g_block_stamps.write[block], whole_stamp(block / 32));
}

uint32_t gs_blocks_written_since(uint32_t first_block, uint64_t seq) {
  gs_settle_transfer_writes();
  first_block %= kGsBlocks;
  const uint32_t page = first_block / 32, split = 32 - first_block % 32;
  const uint64_t whole_lo = whole_stamp(page), whole_hi = whole_stamp((page + 1) % kGsPages);
  // A page written whole after seq: all of its blocks.
  const uint32_t lo_bits = split == 32 ? ~0u : (1u << split) - 1;
  uint32_t changed = (whole_lo > seq ? lo_bits : 0) | (whole_hi > seq && split < 32 ? ~lo_bits : 0);
  if (first_block + 32 <= kGsBlocks) {
    const uint64_t* const b = g_block_stamps.write + first_block;
    uint32_t blocks = 0;
    for (uint32_t k = 0; k < 32; ++k) blocks |= static_cast<uint32_t>(b[k] > seq) << k;
    changed |= blocks;
  } else {
    for (uint32_t k = 0; k < 32; ++k)
      changed |= static_cast<uint32_t>(std::max(g_block_stamps.write[(first_block + k) % kGsBlocks], k < split ? whole_lo : whole_hi) > seq)
                 << k;
  }
  return changed;
}

void gs_stamp_page_written(uint32_t page, uint64_t seq) {
  GsState& gs = g_gs;
  page %= kGsPages;
  gs.page_write_seq[page] = seq;
  gs.group_write_seq[page / kGsPageGroup] = seq;
  if (page_held(page)) g_block_stamps.write_whole[page] = seq;
  log_written_run(seq, page, 1);
}

void gs_page_hold(uint32_t page) {
  BlockStamps& b = g_block_stamps;
  page %= kGsPages;
  if (b.holders[page]++ != 0) return;
  ++b.held_pages;
  // Its blocks were not stamped while no texture held it: the newest write of any of them is
  // taken as a write of them all.
  gs_settle_transfer_writes();
  b.write_whole[page] = std::max(b.write_whole[page], g_gs.page_write_seq[page]);
}

void gs_page_release(uint32_t page) {
  BlockStamps& b = g_block_stamps;
  page %= kGsPages;
  if (b.holders[page] == 0) return;  // (none held: a reset came between)
  if (--b.holders[page] == 0) --b.held_pages;
}

uint32_t gs_page_holders(uint32_t page) { return g_block_stamps.holders[page % kGsPages]; }

void gs_hold_every_page_for_tests(bool on) {
  if (on == g_every_page_held) return;
  g_every_page_held = on;
  for (uint32_t page = 0; page < kGsPages; ++page) on ? gs_page_hold(page) : gs_page_release(page);
}

uint32_t gs_rect_page_runs(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return 1;
  const RectPages p = rect_pages(psm, bp, bw, x0, y0, w, h);
  return p.c1 - p.c0 + 1 >= p.ppr ? 1 : p.r1 - p.r0 + 1;
}

bool gs_any_draw_queued() { return any_queued(g_gs); }

bool gs_rect_has_queued_draws(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return false;
  const GsState& gs = g_gs;
  if (!any_queued(gs)) return false;
  const RectPages p = rect_pages(psm, bp, bw, x0, y0, w, h);
  // All of its pages lie between its first row's first page and its last row's last (modulo
  // the memory): nothing queued there, nothing queued in it.
  const uint64_t span = uint64_t{p.r1 - p.r0} * p.ppr + (p.c1 - p.c0) + 1;
  if (span < kGsPages) {
    const uint32_t a = p.page(p.r0, p.c0), n = static_cast<uint32_t>(span);
    const bool may = a + n <= kGsPages ? may_be_queued(gs, a, n) : may_be_queued(gs, a, kGsPages - a) || may_be_queued(gs, 0, a + n - kGsPages);
    if (!may) return false;
  }
  return each_page_run(p, [&](uint32_t first, uint32_t n) {
    return may_be_queued(gs, first, n) &&
           each_bitmap_word(first, n, [&](uint32_t k, uint64_t mask) { return (gs.queued_pages[k] & mask) != 0; });
  });
}

bool gs_rect_written_since(uint64_t seq, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y0, uint32_t w,
                           uint32_t h) {
  gs_settle_transfer_writes();
  if (w == 0 || h == 0) return false;
  const GsState& gs = g_gs;
  return each_page_run(rect_pages(psm, bp, bw, x0, y0, w, h), [&](uint32_t first, uint32_t n) {
    for (uint32_t g = first / kGsPageGroup; g <= (first + n - 1) / kGsPageGroup; ++g) {
      if (gs.group_write_seq[g] <= seq) continue;
      const uint32_t lo = std::max(first, g * kGsPageGroup), hi = std::min(first + n, (g + 1) * kGsPageGroup);
      for (uint32_t k = lo; k < hi; ++k)
        if (gs.page_write_seq[k] > seq) return true;
    }
    return false;
  });
}


// ---- The newest stamps of page ranges --------------------------------------------------
// What a look-up of a cached texture asks: has any page of its range been written (or drawn
// by queued work) since it last looked? Per group of 8 pages, and per group of 64, the newest
// write and draw stamp, so that any range is answered in at most 22 steps. A primitive's own
// stamps keep it exact as they are made; every other stamp takes a new draw_seq of its own, so
// a draw_seq the summary did not see means some stamp went round it, and the summary is made
// anew from the pages at the next question. Stamps only grow, and a group's newest may only be
// too new (after a reset): a question answered "changed" is then checked page by page.
namespace {

constexpr uint32_t kStampGroupPages = 8, kStampGroups = kGsPages / kStampGroupPages;
constexpr uint32_t kStampSuperGroups = kGsPages / 64;

struct StampSummary {
  uint64_t exact_at = ~uint64_t{0};  // the draw_seq the summary was exact at
  uint64_t write[kStampGroups] = {}, draw[kStampGroups] = {};
  uint64_t write64[kStampSuperGroups] = {}, draw64[kStampSuperGroups] = {};
};
StampSummary g_stamp_summary;

void note_group(StampSummary& s, uint32_t page, uint64_t seq) {
  const uint32_t g = page / kStampGroupPages;
  s.write[g] = s.draw[g] = seq;
  s.write64[g / 8] = s.draw64[g / 8] = seq;
}

void rebuild_stamp_summary() {
  StampSummary& s = g_stamp_summary;
  const GsState& gs = g_gs;
  for (uint32_t g = 0; g < kStampGroups; ++g) {
    uint64_t w = 0, d = 0;
    for (uint32_t k = 0; k < kStampGroupPages; ++k) {
      w = std::max(w, gs.page_write_seq[g * kStampGroupPages + k]);
      d = std::max(d, gs.page_draw_seq[g * kStampGroupPages + k]);
    }
    s.write[g] = w;
    s.draw[g] = d;
  }
  for (uint32_t h = 0; h < kStampSuperGroups; ++h) {
    uint64_t w = 0, d = 0;
    for (uint32_t g = h * 8; g < h * 8 + 8; ++g) {
      w = std::max(w, s.write[g]);
      d = std::max(d, s.draw[g]);
    }
    s.write64[h] = w;
    s.draw64[h] = d;
  }
  s.exact_at = gs.draw_seq;
}

}  // namespace

// Every stamp back to none, and the pages' summary back to not made, as at power-on: the next
// look-up that reads the summary builds it and pays for it, whatever stamps came before.
void gs_block_stamps_reset() {
  std::memset(&g_block_stamps, 0, sizeof g_block_stamps);
  if (g_every_page_held) {
    std::fill(std::begin(g_block_stamps.holders), std::end(g_block_stamps.holders), uint16_t{1});
    g_block_stamps.held_pages = kGsPages;
  }
  g_write_log = WriteLog{};
  g_stamp_summary = StampSummary{};
}

void gs_stamp_drawn_rect(uint64_t seq, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y0, uint32_t w,
                         uint32_t h) {
  GsState& gs = g_gs;
  StampSummary& s = g_stamp_summary;
  if (w != 0 && h != 0 && bp % 32 == 0) {
    uint32_t fx = x0, fw = w, fy = y0, fh = h;
    wrap_rect(&fx, &fw);
    wrap_rect(&fy, &fh);
    uint32_t ws, hs;
    gs_page_shift(psm, &ws, &hs);
    const uint32_t c = fx >> ws, r = fy >> hs;
    if (c == (fx + fw - 1) >> ws && r == (fy + fh - 1) >> hs) {
      // In one page of a buffer on the page grid (most primitives): the stamps the general
      // walk below gives, each stored once.
      const uint32_t page = (bp / 32 + r * gs_pages_per_row(psm, bw) + c) % kGsPages;
      log_written_run(seq, page, 1);
      gs.page_write_seq[page] = seq;
      gs.group_write_seq[page / kGsPageGroup] = seq;
      if (page_held(page))
        stamp_page_blocks(seq, gs_block_layout(psm), ws, hs, true, page * 32, fx - (c << ws), fx + fw - 1 - (c << ws),
                        fy - (r << hs), fy + fh - 1 - (r << hs));
      settle_queued_epoch(gs);
      gs.page_draw_seq[page] = seq;
      gs.queued_pages[page / 64] |= uint64_t{1} << (page % 64);
      note_queued(gs, page, 1);
      const bool exact = s.exact_at == seq - 1;
      s.exact_at = exact ? seq : ~uint64_t{0};
      if (exact) note_group(s, page, seq);
      return;
    }
  }
  const bool exact = s.exact_at == seq - 1;
  s.exact_at = exact ? seq : ~uint64_t{0};
  if (w == 0 || h == 0) return;
  // Both stamps of each run of pages in one pass: the write log, the pages' stamps, the
  // queued-draw bitmap, the groups' newest writes and the summary.
  stamp_rect_blocks(seq, psm, bp, bw, x0, y0, w, h);
  settle_queued_epoch(gs);
  auto stamp = [&](uint32_t first, uint32_t n) {
    log_written_run(seq, first, n);
    note_queued(gs, first, n);
    if (n <= 4) {  // (most boxes: a page or a few a row)
      for (uint32_t k = first; k < first + n; ++k) {
        gs.page_write_seq[k] = gs.page_draw_seq[k] = seq;
        gs.queued_pages[k / 64] |= uint64_t{1} << (k % 64);
      }
    } else {
      std::fill(gs.page_write_seq + first, gs.page_write_seq + first + n, seq);
      std::fill(gs.page_draw_seq + first, gs.page_draw_seq + first + n, seq);
      each_bitmap_word(first, n, [&](uint32_t k, uint64_t mask) { gs.queued_pages[k] |= mask; return false; });
    }
    const uint32_t last = first + n - 1;
    for (uint32_t g = first / kGsPageGroup; g <= last / kGsPageGroup; ++g) gs.group_write_seq[g] = seq;
    if (exact)
      for (uint32_t g = first / kStampGroupPages; g <= last / kStampGroupPages; ++g) note_group(s, g * kStampGroupPages, seq);
    return false;
  };
  const RectPages p = rect_pages(psm, bp, bw, x0, y0, w, h);
  // Past 512 pages every page of memory is taken as touched.
  if (static_cast<uint64_t>(p.c1 - p.c0 + 1) * (p.r1 - p.r0 + 1) >= kGsPages) {
    stamp(0, kGsPages);
    return;
  }
  each_page_run(p, stamp);
}

bool gs_page_stamps_summarised() {
  gs_settle_transfer_writes();
  return g_stamp_summary.exact_at == g_gs.draw_seq;
}

uint32_t gs_pages_written_since(uint32_t first, uint32_t count, uint64_t seq, uint32_t* pages, uint32_t* steps) {
  gs_settle_transfer_writes();
  const GsState& gs = g_gs;
  first %= kGsPages;
  count = std::min(count, kGsPages);
  // Page p in the range; the range meets pages a..a + n - 1 when it starts among them or
  // holds their first.
  auto in_range = [&](uint32_t p) { return (p + kGsPages - first) % kGsPages < count; };
  auto meets = [&](uint32_t a, uint32_t n) { return first - a < n || in_range(a); };
  uint32_t found = 0, looked = 0;
  // The log holds every write after seq: its runs newer than seq, newest first (a page may
  // come more than once), unless they name more pages than there are.
  const WriteLog& log = g_write_log;
  if (seq >= log.floor) {
    bool fits = true;
    for (uint32_t k = 0; k < log.size && fits; ++k) {
      const WriteLog::Run& r = log.runs[(log.next + WriteLog::kRuns - 1 - k) % WriteLog::kRuns];
      ++looked;
      if (r.seq <= seq) break;
      if (!meets(r.first, r.count)) continue;
      for (uint32_t p = r.first; p < r.first + r.count && fits; ++p) {
        ++looked;
        if (!in_range(p)) continue;
        if (found == kGsPages) fits = false;
        else pages[found++] = p;
      }
    }
    if (fits) {
      *steps = looked;
      return found;
    }
    found = 0;
  }
  if (!gs_page_stamps_summarised()) rebuild_stamp_summary();
  const StampSummary& s = g_stamp_summary;
  for (uint32_t h = 0; h < kStampSuperGroups; ++h) {
    ++looked;
    if (s.write64[h] <= seq || !meets(h * 64, 64)) continue;
    for (uint32_t g = h * 8; g < h * 8 + 8; ++g) {
      ++looked;
      if (s.write[g] <= seq || !meets(g * kStampGroupPages, kStampGroupPages)) continue;
      for (uint32_t p = g * kStampGroupPages; p < (g + 1) * kStampGroupPages; ++p) {
        ++looked;
        if (in_range(p) && gs.page_write_seq[p] > seq) pages[found++] = p;
      }
    }
  }
  *steps = looked;
  return found;
}

bool gs_pages_have_queued_draws(uint32_t first, uint32_t count) {
  const GsState& gs = g_gs;
  if (!any_queued(gs) || count == 0) return false;
  first %= kGsPages;
  count = std::min(count, kGsPages);
  auto queued = [&](uint32_t a, uint32_t n) {
    return may_be_queued(gs, a, n) &&
           each_bitmap_word(a, n, [&](uint32_t k, uint64_t mask) { return (gs.queued_pages[k] & mask) != 0; });
  };
  if (first + count <= kGsPages) return queued(first, count);
  return queued(first, kGsPages - first) || queued(0, first + count - kGsPages);
}

void gs_newest_page_stamps(uint32_t first, uint32_t count, uint64_t* newest_write, uint64_t* newest_draw) {
  gs_settle_transfer_writes();
  if (!gs_page_stamps_summarised()) rebuild_stamp_summary();
  const StampSummary& s = g_stamp_summary;
  uint64_t w = 0, d = 0;
  if (count > kGsPages - 2 * kStampGroupPages) {
    // (A range this long may reach every group, the first one from both ends.)
    for (uint32_t h = 0; h < kStampSuperGroups; ++h) {
      w = std::max(w, s.write64[h]);
      d = std::max(d, s.draw64[h]);
    }
  } else if (count != 0) {
    // The groups from the first page's to the last page's, modulo the memory: at most 7
    // single groups at each end and 7 of 64 pages between.
    uint32_t g = (first % kGsPages) / kStampGroupPages;
    const uint32_t last = ((first % kGsPages) + count - 1) % kGsPages / kStampGroupPages;
    uint32_t n = (last + kStampGroups - g) % kStampGroups + 1;
    while (n > 0) {
      if (g % 8 == 0 && n >= 8) {
        w = std::max(w, s.write64[g / 8]);
        d = std::max(d, s.draw64[g / 8]);
        g = (g + 8) % kStampGroups;
        n -= 8;
      } else {
        w = std::max(w, s.write[g]);
        d = std::max(d, s.draw[g]);
        g = (g + 1) % kStampGroups;
        n -= 1;
      }
    }
  }
  *newest_write = w;
  *newest_draw = d;
}

}  // namespace gm3
