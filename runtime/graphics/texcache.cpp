// The software texture cache.
#include "runtime/graphics/texcache.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "runtime/core/work_share.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/gs_transfer.h"

namespace gm3 {
namespace {

struct TexCache {
  std::vector<std::unique_ptr<TexCacheEntry>> entries;
  std::unordered_map<uint64_t, std::vector<TexCacheEntry*>> index;
  std::vector<std::unique_ptr<std::vector<uint32_t>>> deferred;
  std::vector<std::unique_ptr<TexPalette>> deferred_palettes;
  std::vector<TexColours> deferred_colours;
  size_t palette_count = 0;
  TexCacheEntry* current = nullptr;
  // The entry the last look-up found or made (a texture drawn again is found without the index).
  TexCacheEntry* last = nullptr;
  // A small entry removed and a CLUT copy let go, kept for the next ones made (their records
  // and arrays reused rather than allocated anew).
  std::unique_ptr<TexCacheEntry> spare;
  std::unique_ptr<TexPalette> spare_palette;
  // The entries by use: the least recently used first.
  TexCacheEntry* oldest = nullptr;
  TexCacheEntry* newest = nullptr;
  uint64_t use_counter = 0;
  uint64_t entry_bytes = 0;     // of the entries
  uint64_t deferred_bytes = 0;  // of the arrays kept for queued jobs
  uint64_t colour_bytes = 0;    // of the entries' colour arrays
  TexCacheStats stats{};
};
TexCache g_cache;
bool g_make_colour_sets = true;

bool is_indexed(uint32_t psm) {
  return psm == kPsmT8 || psm == kPsmT8H || psm == kPsmT4 || psm == kPsmT4HL || psm == kPsmT4HH;
}
bool is_4bit(uint32_t psm) { return psm == kPsmT4 || psm == kPsmT4HL || psm == kPsmT4HH; }

size_t deferred_arrays() {
  const TexCache& c = g_cache;
  return c.deferred.size() + c.deferred_palettes.size() + c.deferred_colours.size();
}

// The host bytes of one of an entry's colour sets: its array, its CLUT and its block maps.
uint64_t colour_array_bytes(const TexCacheEntry& e) {
  return (uint64_t{1} << e.row_shift) * e.rows * 4 + sizeof(TexPalette) + sizeof(TexColourSet) + e.decoded.size() +
         e.row_decoded.size() * 4;
}

// A texel's colour, or for the indexed formats its CLUT index.
uint32_t decode_texel(const TexCacheEntry& e, uint32_t x, uint32_t y) {
  switch (e.psm) {
    case kPsmCt32: return gs_read_pixel(kPsmCt32, e.tbp, e.tbw, x, y);
    case kPsmCt24: {
      const uint32_t c = gs_read_pixel(kPsmCt24, e.tbp, e.tbw, x, y);
      return c | ((e.aem && c == 0) ? 0 : e.ta0 << 24);
    }
    case kPsmCt16: case kPsmCt16S: return expand_rgba16(gs_read_pixel(e.psm, e.tbp, e.tbw, x, y), e.ta0, e.ta1, e.aem);
    case kPsmT8: case kPsmT8H: return gs_read_pixel(e.psm, e.tbp, e.tbw, x, y) & 0xFF;
    case kPsmT4: case kPsmT4HL: case kPsmT4HH: return gs_read_pixel(e.psm, e.tbp, e.tbw, x, y) & 0xF;
    default: return gs_read_pixel(e.psm, e.tbp, e.tbw, x, y);
  }
}

// Drops a CLUT copy, kept for the queued jobs that may read it. When keeping it would take
// the cache's memory past its bound, or the kept arrays past their count, the jobs are waited
// for first (which frees what was kept for them), and then nothing needs keeping.
void drop_palette(std::unique_ptr<TexPalette> palette) {
  TexCache& c = g_cache;
  --c.palette_count;
  if (!raster_busy()) {
    c.spare_palette = std::move(palette);
    return;
  }
  constexpr uint64_t bytes = sizeof(TexPalette) + kTexDeferredOverheadBytes;
  if (c.entry_bytes + c.deferred_bytes + bytes > kTexCacheBudgetBytes ||
      deferred_arrays() >= kTexDeferredMaxArrays) {
    ++g_gs.evict_flushes;
    wait_rasteriser_idle();
    return;
  }
  c.deferred_bytes += bytes;
  c.deferred_palettes.push_back(std::move(palette));
}

// One of the entry's colour arrays let go: out of its bytes and the cache's, and kept for the
// queued jobs that may read it while the rasteriser is busy (the rasteriser drained first where
// keeping it would pass the budget or the kept arrays' bound).
void let_colours_go(TexCacheEntry& e, TexColours&& colours) {
  TexCache& c = g_cache;
  const uint64_t bytes = colour_array_bytes(e);
  e.bytes -= bytes;
  c.entry_bytes -= bytes;
  c.colour_bytes -= bytes;
  if (raster_busy() && (c.entry_bytes + c.deferred_bytes + bytes + kTexDeferredOverheadBytes > kTexCacheBudgetBytes ||
                        deferred_arrays() >= kTexDeferredMaxArrays)) {
    ++g_gs.evict_flushes;
    wait_rasteriser_idle();
  }
  if (raster_busy()) {
    c.deferred_bytes += bytes + kTexDeferredOverheadBytes;
    c.deferred_colours.push_back(std::move(colours));
  }
}

// The entry lets its colour sets go (its primitives sample the indices until sets are made
// again), their arrays kept for the queued jobs that may read them: their bytes move from the
// entry to the kept arrays. When the kept arrays are at their count, the jobs are waited for
// first.
void drop_colours(TexCacheEntry& e) {
  e.sampled_set = -1;
  if (e.colour_sets.empty()) return;
  for (TexColourSet& set : e.colour_sets) let_colours_go(e, std::move(set.colours));
  e.colour_sets.clear();
  for (TexPaletteSlot& slot : e.palettes) slot.colour_set = -1;
}

// The entry lets colour set k go (its CLUT copy went), its array kept for the queued jobs that
// may read it; the last set takes its place.
void drop_colour_set(TexCacheEntry& e, size_t k) {
  let_colours_go(e, std::move(e.colour_sets[k].colours));
  const size_t last = e.colour_sets.size() - 1;
  for (TexPaletteSlot& slot : e.palettes) {
    if (slot.colour_set == static_cast<int>(k)) slot.colour_set = -1;
    else if (slot.colour_set == static_cast<int>(last)) slot.colour_set = static_cast<int>(k);
  }
  if (e.sampled_set == static_cast<int>(k)) e.sampled_set = -1;
  else if (e.sampled_set == static_cast<int>(last)) e.sampled_set = static_cast<int>(k);
  if (k != last) e.colour_sets[k] = std::move(e.colour_sets[last]);
  e.colour_sets.pop_back();
}

// A colour set of the entry through the current CLUT from CSA `csa`, where it fits beside the
// entries, the arrays kept and the other colour sets without removing any (its array's pages
// mapped as its blocks are written); its index, or -1.
int make_colour_set(TexCacheEntry& e, uint32_t csa) {
  TexCache& c = g_cache;
  const GsState& gs = g_gs;
  const uint64_t bytes = colour_array_bytes(e);
  if (!g_make_colour_sets || e.colours_let_go || e.colour_sets.size() >= kTexMaxColourSets || c.colour_bytes + bytes > kTexColourBudgetBytes ||
      c.entry_bytes + c.deferred_bytes + bytes > kTexCacheBudgetBytes)
    return -1;
  TexColourSet set;
  set.colours.reset(static_cast<uint32_t*>(std::calloc(static_cast<size_t>((uint64_t{1} << e.row_shift) * e.rows), 4)));
  if (!set.colours) return -1;
  set.clut = std::make_unique<TexPalette>();
  set.clut->key = gs.clut_hash;
  std::memcpy(set.clut->colours, gs.clut, sizeof set.clut->colours);
  set.csa = csa;
  set.filled.assign(e.decoded.size(), 0);
  set.row_filled.assign(e.row_decoded.size(), 0);
  set.filled_count = 0;
  e.colour_sets.push_back(std::move(set));
  e.bytes += bytes;
  c.entry_bytes += bytes;
  c.colour_bytes += bytes;
  return static_cast<int>(e.colour_sets.size() - 1);
}

// Page i of the entry comes to hold decoded texels, or holds none any more: its pages of local
// memory are held (their blocks' writes stamped) while it does.
void hold_page(TexCacheEntry& e, size_t i) {
  ++e.held_pages;
  gs_page_hold(e.pages[i]);
  if (e.tbp % 32) gs_page_hold(e.pages[i] + 1u);
}
void release_page(TexCacheEntry& e, size_t i) {
  --e.held_pages;
  gs_page_release(e.pages[i]);
  if (e.tbp % 32) gs_page_release(e.pages[i] + 1u);
}
// Every page of the entry holds nothing.
void release_pages(TexCacheEntry& e) {
  for (size_t i = 0; e.held_pages != 0 && i < e.page_blocks.size(); ++i)
    if (e.page_blocks[i]) {
      release_page(e, i);
      e.page_blocks[i] = 0;
    }
}

void unlink_use(TexCacheEntry* e) {
  TexCache& c = g_cache;
  (e->older ? e->older->newer : c.oldest) = e->newer;
  (e->newer ? e->newer->older : c.newest) = e->older;
  e->older = e->newer = nullptr;
}

// The entry becomes the most recently used.
void mark_used(TexCacheEntry* e) {
  TexCache& c = g_cache;
  e->last_use = ++c.use_counter;
  if (c.newest == e) return;
  if (e->older || e->newer || c.oldest == e) unlink_use(e);
  e->older = c.newest;
  (c.newest ? c.newest->newer : c.oldest) = e;
  c.newest = e;
}

// Removes an entry in a few steps. Its texel array goes to the arrays kept for queued jobs
// (freed at the next idle wait), so nothing waits for the workers here.
void remove_entry(TexCacheEntry* victim) {
  TexCache& c = g_cache;
  auto bucket = c.index.find(victim->key_hash);
  if (bucket != c.index.end()) {
    auto& v = bucket->second;
    v.erase(std::remove(v.begin(), v.end(), victim), v.end());
    if (v.empty()) c.index.erase(bucket);
  }
  if (c.current == victim) c.current = nullptr;
  if (c.last == victim) c.last = nullptr;
  unlink_use(victim);
  release_pages(*victim);
  drop_colours(*victim);
  c.entry_bytes -= victim->bytes;
  if (raster_busy()) {
    c.deferred_bytes += victim->texels->size() * 4 + kTexDeferredOverheadBytes;
    c.deferred.push_back(std::move(victim->texels));
  }
  for (TexPaletteSlot& slot : victim->palettes) drop_palette(std::move(slot.copy));
  victim->palettes.clear();
  const size_t slot = victim->slot;
  std::unique_ptr<TexCacheEntry> removed = std::move(c.entries[slot]);
  if (slot + 1 != c.entries.size()) {
    c.entries[slot] = std::move(c.entries.back());
    c.entries[slot]->slot = slot;
  }
  c.entries.pop_back();
  // A small one is kept for the next entry made (what it holds is within a few pages).
  if (victim->bytes <= kTexSpareEntryBytes) c.spare = std::move(removed);
}

// The pages of an entry as one range of consecutive pages (modulo the memory), the next page
// too when its base is off the page grid: every page it reads lies in it.
void entry_page_range(const TexCacheEntry& e, uint32_t* first, uint32_t* count) {
  const uint32_t ppr = gs_pages_per_row(e.psm, e.tbw);
  const uint64_t rows = e.pages.size() / e.page_cols;
  const uint64_t n = (rows - 1) * ppr + e.page_cols + (e.tbp % 32 ? 1 : 0);
  *first = (e.tbp / 32) % kGsPages;
  *count = static_cast<uint32_t>(std::min<uint64_t>(n, kGsPages));
}

// Marks the entry's decoded blocks that a write to page `page` of local memory reached since
// it last looked (by the stamps of the memory's blocks); true when it marked any. The first
// mark while queued jobs may read the array gives them the old array (*copied: done).
bool mark_written_blocks(TexCacheEntry& e, uint32_t page, bool* copied) {
  TexCache& c = g_cache;
  const GsBlockLayout& l = gs_block_layout(e.psm);
  const uint32_t ppr = gs_pages_per_row(e.psm, e.tbw);
  const uint32_t page_rows = static_cast<uint32_t>(e.pages.size() / e.page_cols);
  const uint64_t extent = uint64_t{page_rows - 1} * ppr + e.page_cols;  // the texture's pages from its first
  const uint32_t aw = 1u << e.row_shift, ah = e.rows, blocks_w = (aw + 7) / 8;
  // The page's first block, counted from the texture's base: the texture's page k0 has its
  // blocks r..31 there and, off the page grid, page k0 + 1 its blocks 0..r - 1.
  const uint32_t d = (page * 32 + kGsBlocks - e.tbp % kGsBlocks) % kGsBlocks;
  const uint32_t k0 = d / 32, r = d % 32;
  bool marked = false;
  for (int part = 0; part < (r ? 2 : 1); ++part) {
    const uint32_t mask = part == 0 ? ~0u << r : (1u << r) - 1;
    // Each page of the texture that is this one (a texture may wrap round the memory; the
    // page after the memory's last is its first).
    for (uint64_t k = (k0 + part) % kGsPages; k < extent; k += kGsPages) {
      const uint32_t col = static_cast<uint32_t>(k % ppr), row = static_cast<uint32_t>(k / ppr);
      if (col >= e.page_cols || row >= page_rows) continue;
      const size_t i = size_t{row} * e.page_cols + col;
      const uint32_t held = e.page_blocks[i] & mask;
      if (!held) continue;
      uint32_t changed = held & gs_blocks_written_since(e.tbp + static_cast<uint32_t>(k) * 32, e.checked_seq);
      e.page_blocks[i] &= ~changed;
      if (changed && !e.page_blocks[i]) release_page(e, i);
      for (; changed; changed &= changed - 1) {
        const uint32_t place = l.place[std::countr_zero(changed)];
        const uint32_t x0 = col * e.page_w + place % l.cols * l.w, y0 = row * e.page_h + place / l.cols * l.h;
        if (x0 >= aw || y0 >= ah) continue;
        const uint32_t x1 = std::min(aw, x0 + l.w), y1 = std::min(ah, y0 + l.h);
        for (uint32_t by = y0 / 8; by < (y1 + 7) / 8; ++by)
          for (uint32_t bx = x0 / 8; bx < (x1 + 7) / 8; ++bx) {
            uint8_t& decoded = e.decoded[size_t{by} * blocks_w + bx];
            if (!decoded) continue;
            if (!*copied && raster_busy()) {
              // Queued jobs still read the old texels: they keep that array until the next
              // wait. When the copy does not fit the cache's memory or the frame's share, the
              // jobs are waited for instead, and the array is theirs no longer.
              const uint64_t words = e.texels->size(), bytes = words * 4;
              if (c.entry_bytes + c.deferred_bytes + bytes <= kTexCacheBudgetBytes &&
                  work_take(words, kTexCopyTexelUnits, "the texture cache")) {
                auto fresh = std::make_unique<std::vector<uint32_t>>(*e.texels);
                c.deferred.push_back(std::move(e.texels));
                c.deferred_bytes += bytes + kTexDeferredOverheadBytes;
                e.texels = std::move(fresh);
                // Their colours too: the entry samples its indices from now on.
                drop_colours(e);
                e.colours_let_go = true;
              } else {
                wait_rasteriser_idle();
              }
            }
            *copied = true;
            decoded = 0;
            --e.decoded_count;
            --e.row_decoded[by];
            marked = true;
          }
      }
    }
  }
  return marked;
}

struct Range { int64_t lo, hi; };

// The texels of one axis REGION_CLAMP keeps a coordinate in (below first: first; else at most
// second), or false when they are not all below the texture's size (the coordinate is then
// wrapped by the size, and any texel can be reached).
bool region_range(uint32_t first, uint32_t second, int64_t size, Range* out) {
  const int64_t lo = std::min(first, second), hi = std::max(first, second);
  if (hi >= size) return false;
  *out = {lo, hi};
  return true;
}

// The texels of one axis REGION_REPEAT can reach: (c AND mask) OR fix within the texture's
// size lies between fix and mask OR fix (in the size's bits).
Range repeat_range(uint32_t mask, uint32_t fix, int64_t size) {
  const uint32_t m = static_cast<uint32_t>(size - 1);
  return {fix & m, (mask | fix) & m};
}

// The texel ranges of one axis that a primitive can reach.
int axis_ranges(double mn, double mx, bool whole, uint32_t mode, int64_t size, uint32_t first, uint32_t second,
                Range out[2]) {
  // REGION_CLAMP: its region whole (the whole texture when the region does not keep the
  // coordinate below the texture's size); REGION_REPEAT: what its mask and fix reach.
  if (mode == 2 && region_range(first, second, size, &out[0])) return 1;
  if (mode == 3) {
    out[0] = repeat_range(first, second, size);
    return 1;
  }
  if (whole || mode >= 2) {
    out[0] = {0, size - 1};
    return 1;
  }
  const int64_t lo = static_cast<int64_t>(std::floor(std::clamp(mn, -1e9, 1e9))) - 2;
  const int64_t hi = static_cast<int64_t>(std::ceil(std::clamp(mx, -1e9, 1e9))) + 2;
  if (mode == 0) {
    if (hi - lo + 1 >= size) {
      out[0] = {0, size - 1};
      return 1;
    }
    const int64_t start = ((lo % size) + size) % size, end = start + (hi - lo);
    if (end < size) {
      out[0] = {start, end};
      return 1;
    }
    out[0] = {start, size - 1};
    out[1] = {0, end - size};
    return 2;
  }
  int64_t a = std::max<int64_t>(lo, 0), b = std::min<int64_t>(hi, size - 1);
  if (b < a) a = b = std::min<int64_t>(std::max<int64_t>(lo, 0), size - 1);
  out[0] = {a, b};
  return 1;
}

}  // namespace

bool tex_cache_lookup(uint64_t tex0, uint64_t texa, RasterPrim* prim) {
  gs_settle_transfer_writes();  // (the stamps it reads are whole)
  GsState& gs = g_gs;
  TexCache& c = g_cache;
  const uint32_t tbp = tex0 & 0x3FFF;
  const uint32_t tbw = (tex0 >> 14) & 0x3F ? (tex0 >> 14) & 0x3F : 1;
  const uint32_t psm = (tex0 >> 20) & 0x3F;
  const uint32_t tw = std::min<uint32_t>((tex0 >> 26) & 0xF, 10), th = std::min<uint32_t>((tex0 >> 30) & 0xF, 10);
  // An indexed texture is one entry whatever its CLUT and CSA: its CLUT copies are its own.
  const uint32_t csa = is_4bit(psm) ? (tex0 >> 56) & 0xF : 0;
  const bool indexed = is_indexed(psm);
  const uint64_t texa_key = (psm == kPsmCt24 || psm == kPsmCt16 || psm == kPsmCt16S) ? texa : 0;
  // REGION_CLAMP below the texture's size, and REGION_REPEAT: the array holds the rows and
  // columns up to the last one the region or the mask reaches alone (a row as wide as the
  // power of two above it).
  uint32_t row_shift = tw, rows = 1u << th;
  auto reach = [](uint32_t mode, uint32_t first, uint32_t second, uint32_t size_log2, Range* out) {
    if (mode == 3) *out = repeat_range(first, second, int64_t{1} << size_log2);
    return mode == 3 || (mode == 2 && region_range(first, second, int64_t{1} << size_log2, out));
  };
  Range region;
  if (reach(prim->wms, prim->minu, prim->maxu, tw, &region))
    row_shift = static_cast<uint32_t>(std::bit_width(static_cast<uint64_t>(region.hi)));
  if (reach(prim->wmt, prim->minv, prim->maxv, th, &region)) rows = static_cast<uint32_t>(region.hi) + 1;
  const uint64_t key = texa_key * 0xC2B2AE3D27D4EB4Full ^
                       (static_cast<uint64_t>(th) << 8 | static_cast<uint64_t>(tw) << 16 | static_cast<uint64_t>(psm) << 24 |
                        static_cast<uint64_t>(tbw) << 32 | static_cast<uint64_t>(tbp) << 40) ^
                       (static_cast<uint64_t>(row_shift) << 4 | static_cast<uint64_t>(rows) << 50) * 0x9E3779B97F4A7C15ull;

  auto same = [&](const TexCacheEntry* cand) {
    return cand->tbp == tbp && cand->tbw == tbw && cand->psm == psm && cand->tw == tw && cand->th == th &&
           cand->texa_key == texa_key && cand->row_shift == row_shift && cand->rows == rows;
  };
  TexCacheEntry* e = c.last && same(c.last) ? c.last : nullptr;
  if (!e) {
    // Another texture than the last one: its key searched for in the index.
    if (!work_take(kTexSearchUnits, "the texture cache")) {
      c.current = nullptr;
      return false;
    }
    auto bucket = c.index.find(key);
    if (bucket != c.index.end()) {
      for (TexCacheEntry* cand : bucket->second)
        if (same(cand)) {
          e = cand;
          break;
        }
    }
  }
  const uint32_t w = 1u << row_shift, h = rows;  // the array's
  const uint64_t texels = uint64_t{w} * h;
  // The array's words: a colour a texel, or four CLUT indices.
  const uint64_t words = indexed ? (texels + 3) / 4 : texels;
  c.current = nullptr;
  // The summary of the pages' stamps, made anew after a stamp went round it, first reads them all.
  const uint64_t summary_units = gs_page_stamps_summarised() ? 0 : kTexStampSummaryUnits;
  uint64_t newest_write = 0, newest_draw = 0;
  if (e) {
    // Whether any page of its range was written since it last looked: a few steps.
    if (!work_take(kTexHitUnits + summary_units, "the texture cache")) return false;
    uint32_t first, count;
    entry_page_range(*e, &first, &count);
    gs_newest_page_stamps(first, count, &newest_write, &newest_draw);
    bool marked = false;
    if (newest_write > e->checked_seq) {
      // Something was: the pages written since it last looked, through the pages' summary,
      // and in each its blocks that hold decoded texels, marked when they were written.
      uint32_t written[kGsPages], steps = 0;
      const uint32_t found = gs_pages_written_since(first, count, e->checked_seq, written, &steps);
      if (!work_take(steps, kTexLookupPageUnits, "the texture cache")) return false;
      if (!work_take(found, kTexWrittenPageUnits, "the texture cache")) return false;
      bool copied = false;
      for (uint32_t k = 0; k < found; ++k) marked |= mark_written_blocks(*e, written[k], &copied);
    }
    e->checked_seq = gs.draw_seq;
    mark_used(e);
    c.last = e;
    if (marked) ++c.stats.stale_redecodes;
    else ++c.stats.cache_hits;
  } else {
    uint32_t ws, hs;
    gs_page_shift(psm, &ws, &hs);
    const uint32_t page_cols = (w - 1) / (1u << ws) + 1, page_rows = (h - 1) / (1u << hs) + 1;
    const uint64_t page_count = uint64_t{page_cols} * page_rows;
    const uint64_t blocks = static_cast<uint64_t>((w + 7) / 8) * ((h + 7) / 8);
    // The entry's record, its CLUT copy and the room made for it, its array allocated and
    // zeroed, and its pages listed.
    if (!work_take(kTexEntryUnits + summary_units + words * kTexEntryTexelUnits + page_count * kTexLookupPageUnits,
                            "the texture cache"))
      return false;
    ++c.stats.new_decodes;
    // A small record kept from an entry removed is reused: its arrays keep the room they hold,
    // which the entry counts where it is more than its own need.
    std::unique_ptr<TexCacheEntry> fresh = std::move(c.spare);
    uint64_t surplus = 0;
    if (fresh) {
      auto over = [](size_t held, uint64_t need, uint64_t size) { return held > need ? (held - need) * size : 0; };
      if (fresh->texels) surplus += over(fresh->texels->capacity(), words, 4);
      surplus += over(fresh->decoded.capacity(), blocks, 1) + over(fresh->row_decoded.capacity(), (h + 7) / 8, 4) +
                 over(fresh->pages.capacity(), page_count, 2) + over(fresh->page_blocks.capacity(), page_count, 4);
    }
    const uint64_t bytes = words * 4 + blocks + page_count * 10 + surplus;
    // Room for it: the least recently used entries go; the jobs that may read their arrays are
    // waited for only when the arrays kept for them would not fit beside it.
    // (Each CLUT copy of an entry removed takes its units first.)
    while (c.oldest && (c.entries.size() >= kTexCacheMaxEntries || c.entry_bytes + bytes > kTexCacheBudgetBytes)) {
      if (!work_take(c.oldest->palettes.size(), kTexPaletteDropUnits, "the texture cache")) {
        if (!c.spare) c.spare = std::move(fresh);
        return false;
      }
      remove_entry(c.oldest);
    }
    if (c.entry_bytes + c.deferred_bytes + bytes > kTexCacheBudgetBytes ||
        deferred_arrays() >= kTexDeferredMaxArrays) {
      if (raster_busy()) ++gs.evict_flushes;
      wait_rasteriser_idle();
    }
    if (!fresh) fresh = std::make_unique<TexCacheEntry>();
    e = fresh.get();
    e->tbp = tbp; e->tbw = tbw; e->psm = psm; e->tw = tw; e->th = th;
    e->row_shift = row_shift; e->rows = rows;
    e->texa_key = texa_key; e->key_hash = key;
    e->ta0 = texa & 0xFF; e->ta1 = (texa >> 32) & 0xFF; e->aem = (texa >> 15) & 1;
    e->indexed = indexed;
    e->palette = nullptr;
    e->palette_slot = 0;
    e->page_w = 1u << ws;
    e->page_h = 1u << hs;
    e->page_cols = page_cols;
    const uint32_t ppr = gs_pages_per_row(psm, tbw);
    e->pages.clear();
    e->pages.reserve(page_count);
    for (uint32_t r = 0; r < page_rows; ++r)
      for (uint32_t col = 0; col < e->page_cols; ++col)
        e->pages.push_back(static_cast<uint16_t>((tbp / 32 + r * ppr + col) % kGsPages));
    e->page_blocks.assign(e->pages.size(), 0);
    e->held_pages = 0;
    e->checked_seq = gs.draw_seq;
    if (e->texels) e->texels->assign(static_cast<size_t>(words), 0u);
    else e->texels = std::make_unique<std::vector<uint32_t>>(static_cast<size_t>(words), 0u);
    e->decoded.assign(static_cast<size_t>((w + 7) / 8) * ((h + 7) / 8), 0);
    e->decoded_count = 0;
    e->row_decoded.assign((h + 7) / 8, 0);
    e->bytes = bytes;
    c.entry_bytes += bytes;
    e->colour_sets.clear();
    e->sampled_set = -1;
    e->colours_let_go = false;
    e->palette_lookups = e->palette_let_go_at = 0;
    e->slot = c.entries.size();
    c.entries.push_back(std::move(fresh));
    c.index[key].push_back(e);
    mark_used(e);
    c.last = e;
    uint32_t first, count;
    entry_page_range(*e, &first, &count);
    gs_newest_page_stamps(first, count, &newest_write, &newest_draw);
  }

  // A queued job may still draw into the texture's memory (render to texture): a word of the
  // queued-draw bitmap each 64 pages of its range.
  // (Nothing queued: the wait is a note that every draw so far is done.)
  if (newest_draw > gs.synced_seq) {
    uint32_t first, count;
    entry_page_range(*e, &first, &count);
    if (!raster_busy() || gs_pages_have_queued_draws(first, count)) {
      if (raster_busy()) ++gs.settle_flushes;
      wait_rasteriser_idle();
    }
  }
  prim->texels = nullptr;
  prim->tex_index = nullptr;
  prim->tex_palette = nullptr;
  prim->tex_row_drop = tw - row_shift;
  if (indexed) {
    // The copy of the CLUT it is drawn with: the last one, another it holds, or a new one.
    TexPalette* palette = e->palette && e->palette->key == gs.clut_hash ? e->palette : nullptr;
    size_t slot = e->palette_slot;
    bool found = palette != nullptr;
    if (!palette && !e->palettes.empty()) {
      // Another CLUT than the last one: its copy searched for among the entry's places.
      if (!work_take(kTexPaletteFindUnits, "the texture cache")) return false;
      for (size_t k = 0; k < e->palettes.size(); ++k)
        if (e->palettes[k].key == gs.clut_hash) {
          palette = e->palettes[k].copy.get();
          slot = k;
          found = true;
          break;
        }
    }
    if (!palette) {
      const bool full = e->palettes.size() >= kTexMaxPalettes;
      if (!work_take(kTexPaletteUnits, "the texture cache")) return false;
      if (full) {
        // The least recently used copy goes, and the new one takes its place.
        slot = 0;
        for (size_t k = 1; k < e->palettes.size(); ++k)
          if (e->palettes[k].last_use < e->palettes[slot].last_use) slot = k;
        if (e->palette == e->palettes[slot].copy.get()) e->palette = nullptr;
        drop_palette(std::move(e->palettes[slot].copy));
        e->palette_let_go_at = e->palette_lookups + 1;
        // (And its colour set.)
        if (e->palettes[slot].colour_set >= 0) drop_colour_set(*e, static_cast<size_t>(e->palettes[slot].colour_set));
      } else {
        slot = e->palettes.size();
        e->palettes.emplace_back();
        e->bytes += sizeof(TexPalette) + sizeof(TexPaletteSlot);
        c.entry_bytes += sizeof(TexPalette) + sizeof(TexPaletteSlot);
      }
      std::unique_ptr<TexPalette> made = std::move(c.spare_palette);
      if (!made) made = std::make_unique<TexPalette>();
      made->key = gs.clut_hash;
      std::memcpy(made->colours, gs.clut, sizeof made->colours);
      palette = made.get();
      e->palettes[slot] = {gs.clut_hash, 0, std::move(made)};
      ++c.palette_count;
    }
    e->palettes[slot].last_use = c.use_counter;
    if (found) e->palettes[slot].found_again = true;
    ++e->palette_lookups;
    const bool copies_stay = e->palette_let_go_at == 0 || e->palette_lookups - e->palette_let_go_at >= kTexSetsAfterLookups;
    e->palette = palette;
    e->palette_slot = slot;
    // Its colours through this CLUT and CSA where it holds them; sampled bilinear through a
    // CLUT copy found again, a set made where it fits; else its indices.
    TexPaletteSlot& place = e->palettes[slot];
    e->sampled_set = -1;
    if (place.colour_set >= 0 && e->colour_sets[static_cast<size_t>(place.colour_set)].csa == csa) {
      e->sampled_set = place.colour_set;
    } else if (prim->linear && place.found_again && copies_stay && place.colour_set < 0) {
      place.colour_set = e->sampled_set = make_colour_set(*e, csa);
    }
    if (e->sampled_set >= 0) {
      prim->texels = e->colour_sets[static_cast<size_t>(e->sampled_set)].colours.get();
    } else {
      prim->tex_index = reinterpret_cast<const uint8_t*>(e->texels->data());
      prim->tex_palette = palette->colours + csa * 16;
    }
  } else {
    prim->texels = e->texels->data();
  }
  c.current = e;
  return true;
}

TexCacheEntry* tex_cache_current() { return g_cache.current; }

bool tex_cache_decode_region(TexCacheEntry* e, const GsVertex vertices[3], uint32_t type, bool fst, uint32_t wms,
                             uint32_t wmt, uint32_t minu, uint32_t maxu, uint32_t minv, uint32_t maxv) {
  if (!e) return true;
  // The texture's size (its coordinates' scale), and its array's.
  const int64_t w = int64_t{1} << e->tw, h = int64_t{1} << e->th;
  const int64_t aw = int64_t{1} << e->row_shift, ah = e->rows;
  const uint32_t n = type >= 3 && type <= 5 ? 3 : (type >= 1 && type <= 6 ? 2 : 1);
  double umin = 1e300, umax = -1e300, vmin = 1e300, vmax = -1e300;
  bool whole = false;
  for (uint32_t k = 0; k < n; ++k) {
    const GsVertex& v = vertices[k];
    double u, t;
    if (fst) {
      u = v.u;
      t = v.v;
    } else {
      if (!(v.q > 0.0f) || !std::isfinite(v.q)) {
        whole = true;
        break;
      }
      u = static_cast<double>(v.s) / v.q * static_cast<double>(w);
      t = static_cast<double>(v.t) / v.q * static_cast<double>(h);
      if (!std::isfinite(u) || !std::isfinite(t)) {
        whole = true;
        break;
      }
    }
    umin = std::min(umin, u); umax = std::max(umax, u);
    vmin = std::min(vmin, t); vmax = std::max(vmax, t);
  }
  Range ur[2], vr[2];
  int nu = axis_ranges(umin, umax, whole, wms, w, minu, maxu, ur);
  int nv = axis_ranges(vmin, vmax, whole, wmt, h, minv, maxv, vr);
  // Only the array's texels: a primitive drawn from it with another region than the entry's
  // reaches no further (its entry is another).
  auto within = [](Range* r, int n, int64_t size) {
    int kept = 0;
    for (int k = 0; k < n; ++k)
      if (r[k].lo < size) r[kept++] = {r[k].lo, std::min(r[k].hi, size - 1)};
    return kept;
  };
  nu = within(ur, nu, aw);
  nv = within(vr, nv, ah);
  const int64_t blocks_w = (aw + 7) / 8;
  // The colour set the primitive samples: its blocks decoded before it was made take their
  // colours as the primitive reaches them.
  TexColourSet* const set = e->sampled_set >= 0 ? &e->colour_sets[static_cast<size_t>(e->sampled_set)] : nullptr;
  // A texture decoded whole (and its set filled whole) is settled in one step, a row of blocks
  // in one.
  if (e->decoded_count == e->decoded.size() && (!set || set->filled_count == e->decoded.size())) return true;
  uint64_t rows = 0;
  for (int b = 0; b < nv; ++b) rows += static_cast<uint64_t>(vr[b].hi / 8 - vr[b].lo / 8 + 1) * nu;
  if (!work_take(rows, kTexBlockRowUnits, "the texture cache")) return false;
  uint32_t* const texels = e->texels->data();
  uint8_t* const indices = reinterpret_cast<uint8_t*>(texels);
  const GsBlockLayout& l = gs_block_layout(e->psm);
  for (int a = 0; a < nu; ++a)
    for (int b = 0; b < nv; ++b)
      for (int64_t by = vr[b].lo / 8; by <= vr[b].hi / 8; ++by) {
        if (e->row_decoded[by] == static_cast<uint64_t>(blocks_w) && (!set || set->row_filled[by] == static_cast<uint64_t>(blocks_w))) continue;
        const int64_t bx0 = ur[a].lo / 8, bx1 = ur[a].hi / 8;
        // Each block of the row it looks at; in a row decoded whole, looked at for the set's
        // colours, each block it finds filled (a block it fills is paid for by its fill).
        const bool whole = e->row_decoded[by] == static_cast<uint64_t>(blocks_w);
        if (!whole && !work_take(static_cast<uint64_t>(bx1 - bx0 + 1), kTexBlockUnits, "the texture cache")) return false;
        for (int64_t bx = bx0; bx <= bx1; ++bx) {
          const size_t b = static_cast<size_t>(by * blocks_w + bx);
          uint8_t& d = e->decoded[b];
          const uint32_t x0 = static_cast<uint32_t>(bx * 8), y0 = static_cast<uint32_t>(by * 8);
          const uint32_t x1 = std::min<uint32_t>(static_cast<uint32_t>(aw), x0 + 8), y1 = std::min<uint32_t>(static_cast<uint32_t>(ah), y0 + 8);
          const uint64_t block_texels = uint64_t{x1 - x0} * (y1 - y0);
          // A set's colours of the block written from its indices.
          auto fill = [&](TexColourSet& into) {
            uint32_t* const colours = into.colours.get();
            const uint32_t* const clut = into.clut->colours + into.csa * 16;
            for (uint32_t y = y0; y < y1; ++y)
              for (uint32_t x = x0; x < x1; ++x) {
                const size_t at = (static_cast<size_t>(y) << e->row_shift) + x;
                colours[at] = clut[indices[at]];
              }
            // (A block decoded again after a write keeps its mark from its first decode.)
            if (into.filled[b]) return;
            into.filled[b] = 1;
            ++into.filled_count;
            ++into.row_filled[by];
          };
          if (d) {
            // Decoded before the primitive's set was made: its colours there, beyond the writes
            // its decode paid for each taking their units.
            if (!set) continue;
            if (set->filled[b]) {
              if (whole && !work_take(kTexBlockUnits, "the texture cache")) return false;
              continue;
            }
            if (d > kTexPaidColourFills &&
                !work_take(block_texels, kTexColourFillTexelUnits, "the texture cache"))
              return false;
            fill(*set);
            if (d < 255) ++d;
            continue;
          }
          // Its decode, and its colours in each set (those past the writes its decode pays for
          // each taking their units).
          const uint64_t sets = e->colour_sets.size();
          const uint64_t unpaid = sets > kTexPaidColourFills ? sets - kTexPaidColourFills : 0;
          if (!work_take(block_texels, kTexDecodeTexelUnits + unpaid * kTexColourFillTexelUnits, "the texture cache"))
            return false;
          if (e->indexed) {
            for (uint32_t y = y0; y < y1; ++y)
              for (uint32_t x = x0; x < x1; ++x)
                indices[(static_cast<size_t>(y) << e->row_shift) + x] = static_cast<uint8_t>(decode_texel(*e, x, y));
            for (TexColourSet& into : e->colour_sets) fill(into);
          } else {
            for (uint32_t y = y0; y < y1; ++y)
              for (uint32_t x = x0; x < x1; ++x) texels[(static_cast<size_t>(y) << e->row_shift) + x] = decode_texel(*e, x, y);
          }
          d = static_cast<uint8_t>(1 + std::min<uint64_t>(sets, 254));
          ++e->decoded_count;
          ++e->row_decoded[by];
          // Its page's block of local memory now holds decoded texels.
          const uint32_t px = x0 % e->page_w, py = y0 % e->page_h;
          const size_t page = size_t{y0 / e->page_h} * e->page_cols + x0 / e->page_w;
          if (!e->page_blocks[page]) hold_page(*e, page);
          e->page_blocks[page] |= 1u << l.block[py / l.h * l.cols + px / l.w];
          g_cache.stats.texels_decoded += (x1 - x0) * (y1 - y0);
        }
      }
  return true;
}

void tex_cache_forget_decoded(TexCacheEntry* e) {
  std::fill(e->decoded.begin(), e->decoded.end(), uint8_t{0});
  std::fill(e->row_decoded.begin(), e->row_decoded.end(), 0u);
  release_pages(*e);
  e->decoded_count = 0;
}

void tex_cache_free_deferred() {
  g_cache.deferred.clear();
  g_cache.deferred_palettes.clear();
  g_cache.deferred_colours.clear();
  g_cache.deferred_bytes = 0;
}

void tex_cache_reset() {
  for (const std::unique_ptr<TexCacheEntry>& e : g_cache.entries) release_pages(*e);
  g_cache.deferred.clear();
  g_cache.deferred_palettes.clear();
  g_cache.deferred_colours.clear();
  g_cache.palette_count = 0;
  g_cache.index.clear();
  g_cache.entries.clear();
  g_cache.current = g_cache.last = nullptr;
  g_cache.spare.reset();
  g_cache.spare_palette.reset();
  g_cache.oldest = g_cache.newest = nullptr;
  g_cache.use_counter = 0;
  g_cache.entry_bytes = g_cache.deferred_bytes = g_cache.colour_bytes = 0;
  g_cache.stats = {};
}

TexCacheStats tex_cache_stats() { return g_cache.stats; }
size_t tex_cache_entry_count() { return g_cache.entries.size(); }
size_t tex_cache_palette_count() { return g_cache.palette_count; }
uint64_t tex_cache_colour_bytes() { return g_cache.colour_bytes; }
void tex_cache_set_colour_sets_for_tests(bool on) { g_make_colour_sets = on; }

void TexColoursFree::operator()(uint32_t* p) const { std::free(p); }
uint64_t tex_cache_bytes() { return g_cache.entry_bytes + g_cache.deferred_bytes; }

}  // namespace gm3
