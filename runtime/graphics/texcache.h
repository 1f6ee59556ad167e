// The software texture cache: textures decoded from local memory into plain RGBA arrays,
// decoded lazily per 8 x 8 block and invalidated per 8 KB page. Textures in the indexed
// formats are decoded to their CLUT indices, one entry whatever CLUT they are drawn with: the
// entry keeps a copy of each CLUT it is drawn with, and the rasteriser looks the colours up.
// An indexed entry sampled bilinear also holds its texels' colours through each CLUT (and CSA)
// it is sampled bilinear with, where they fit, so that primitives drawn with those CLUTs sample
// plain colours.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/graphics/gs.h"

namespace gm3 {

// A copy of the CLUT an indexed texture is drawn with.
struct TexPalette {
  uint64_t key;  // clut_hash
  uint32_t colours[256];
};
// An entry's place for a CLUT copy: the copy's key and last use beside it, so that the places
// are searched without reading the copies.
struct TexPaletteSlot {
  uint64_t key;
  uint64_t last_use;
  std::unique_ptr<TexPalette> copy;
  // The entry's colour set through this CLUT (its index), or -1; and whether the copy was
  // found again after it was made (a set is made only for a copy found again: CLUTs that go
  // round more copies than an entry holds make none).
  int colour_set = -1;
  bool found_again = false;
};

// An array of colours from calloc: its pages are mapped when first written (by the decode),
// not when it is made.
struct TexColoursFree {
  void operator()(uint32_t* p) const;
};
using TexColours = std::unique_ptr<uint32_t[], TexColoursFree>;

// An indexed entry's colours through one CLUT (its copy, whose key is its clut_hash) from one
// CSA: each decoded texel's colour, laid out as the indices. A block's colours are written when
// it is decoded, or, decoded before the set was made, when a primitive drawn through the set
// first reaches it (`filled`, per block; and per row of blocks, how many).
struct TexColourSet {
  TexColours colours;
  std::unique_ptr<TexPalette> clut;
  uint32_t csa;
  std::vector<uint8_t> filled;
  std::vector<uint32_t> row_filled;
  uint64_t filled_count;
};

struct TexCacheEntry {
  uint32_t tbp, tbw, psm, tw, th;
  // The array's rows: 2^row_shift texels wide (tw, or less when REGION_CLAMP keeps u below
  // that), `rows` of them (2^th, or fewer when it keeps v below that).
  uint32_t row_shift, rows;
  uint64_t texa_key;
  uint64_t last_use;
  uint32_t page_w, page_h, page_cols;
  std::vector<uint16_t> pages;
  // Per page of the texture, its blocks of local memory (bit b: block b of the page's 32)
  // that hold texels it has decoded: what a write to its memory is checked against. Each page
  // with any holds its page of local memory (and the next, its base off the page grid), so
  // that writes there stamp their blocks; `held_pages` of them do.
  std::vector<uint32_t> page_blocks;
  uint32_t held_pages;
  // The texels, row after row: 32-bit colours, or for the indexed formats one byte (the CLUT
  // index) a texel, packed four to a word.
  std::unique_ptr<std::vector<uint32_t>> texels;
  bool indexed;
  // Per block: 0 when not decoded; else 1, and for the indexed formats 1 and the times its
  // texels' colours were written to a colour set since (at its decode, and each set made
  // after it), at most 255.
  std::vector<uint8_t> decoded;
  uint64_t decoded_count;
  std::vector<uint32_t> row_decoded;  // decoded blocks of each row of blocks
  uint64_t checked_seq;               // draw_seq when its pages were last checked
  // Indexed formats: the CLUTs it is drawn with, and the last one used (and its place).
  std::vector<TexPaletteSlot> palettes;
  TexPalette* palette;
  size_t palette_slot;
  // Indexed formats: its colours through the CLUTs it is sampled bilinear with (where they fit),
  // the set found last first.
  std::vector<TexColourSet> colour_sets;
  // The set the primitive being set up samples, or -1 (its indices); and whether the entry let
  // its sets go to queued jobs (an upload into it while they were queued): it makes none again.
  int sampled_set;
  bool colours_let_go;
  // Indexed formats: its look-ups, and the look-up that last let a CLUT copy go for a new one
  // (0: none did). While its CLUTs go round more copies than it holds (a copy let go within
  // the last kTexSetsAfterLookups look-ups), it makes no colour sets (they would go with them).
  uint64_t palette_lookups;
  uint64_t palette_let_go_at;
  uint32_t ta0, ta1;
  uint8_t aem;
  uint64_t key_hash;
  uint64_t bytes;  // host bytes of the texel array, the block map, the page lists, the CLUT copies and the colours
  // The cache's own links: its place in the entry list, and the order of use.
  size_t slot;
  TexCacheEntry* older;
  TexCacheEntry* newer;
};

constexpr size_t kTexCacheMaxEntries = 256;

// Host memory for the decoded textures: the entries' texel arrays and block maps, and the
// arrays kept for queued jobs, stay within this many bytes (the least recently used entries
// go first). The textures a frame can sample live in the GS's 4 MB of local memory at the
// time they are drawn; decoded to 32-bit texels that is at most 32 MB (4-bit texels grow
// eightfold), and four times that leaves room for textures declared larger than their data
// (their sizes are powers of two) and for one memory read through several CLUTs or TEXA values.
constexpr uint64_t kTexCacheBudgetBytes = uint64_t{128} << 20;
// What the allocator holds for the cache beyond those bytes stays within this: each large
// array rounded up to the 4 KB pages mapped for it (arrays of 128 KB and more, fewer than
// 1,024 within the bound), and the records, their index places and lists (some hundreds of
// bytes each of at most 256 entries).
constexpr uint64_t kTexCacheHostSlackBytes = kTexCacheBudgetBytes / 16;
// The indexed entries' colour arrays (four bytes a texel beside the index's one) stay within
// this part of those bytes, and one is made only where it fits beside the entries without
// removing any: the colours of twice the texels the GS's memory holds in PSMT8, of all it holds in PSMT4.
constexpr uint64_t kTexColourBudgetBytes = kTexCacheBudgetBytes / 4;
// An entry holds at most this many colour sets (one a CLUT copy it can hold).
constexpr size_t kTexMaxColourSets = 64;
constexpr uint64_t kTexSetsAfterLookups = 2 * kTexMaxColourSets;

// Units of the frame's work share the cache's work takes (ns of the optimised build,
// bench/gs_work_bench.cpp): a look-up that finds its texture's range written, each stamp of
// the summary and of a page it looks at to find the pages written (0.78 ns a check of one
// stamp), each page written then (its blocks that hold decoded texels checked, the blocks
// written among them marked; kTexWrittenPageUnits), a new entry each
// texel of its array, allocated and zeroed (1024 x 1024 in memory the process has not touched
// yet, every page faulting in, 1.52 ns a texel; 72 ps in memory given back by an evicted entry),
// an array copied for queued jobs each texel (as a new array: the same), and each texel decoded
// (dearest: PSMCT16 through TEXA, the whole of a 1024 x 1024 texture, 8.5 ns a texel; PSMT4
// through the CLUT 2.8 ns).
constexpr uint64_t kTexLookupPageUnits = 1;
constexpr uint64_t kTexWrittenPageUnits = 30;
// A look-up of an entry it holds, beyond what the textured set-up's units hold: whether a page
// of the texture's range was written or is drawn by queued work, through the pages' summary
// (at most 22 steps however large the texture): the texture looked up last, the frame's stamps
// between, 12-18 ns (BM_TexLookupHit/0, BM_TexLookupWritten/0, less their stamps). Another
// texture than the last one first searches the index for its key (entries at many bases, the
// cache full, their records scattered over the heap, looked up in a random order; dearest in
// the indexed formats, whose last CLUT copy is read too: 42-44.5 ns a look-up with its hit,
// BM_TexLookupHitScattered/64/1/1/1 less its stamps; 42 ns in PSMCT32, /0/1/1/0), and an indexed
// texture drawn with another CLUT than its last one searches its copies' places (64 CLUT copies
// each, one of them at random: 28-42 ns more, /64/1/1/0). The summary made anew after a stamp
// went round it (both stamps of every page: 145 ns more over the scattered cache,
// BM_TexLookupHitScattered/64/2/1/1 against /64/1/1/1, each less its stamps; 143 ns over one
// entry, BM_TexLookupHit/1 against /0).
constexpr uint64_t kTexHitUnits = 18;
constexpr uint64_t kTexSearchUnits = 32;
constexpr uint64_t kTexPaletteFindUnits = 45;
constexpr uint64_t kTexStampSummaryUnits = 170;
// A new entry's fixed work: its record, lists and index place, and the least recently used
// entry removed to make room, its array freed or kept for the queued jobs (1 x 1 textures at
// new bases, the cache full of entries at many bases whose records are scattered over the
// heap: 292 ns an entry, BM_TexNewEntryScattered/0; through textured points, 99 ns more than
// the points alone, 335 ns with 4 workers, BM_TexNewEntrySmall), and each CLUT copy of an
// entry removed (142 ns, BM_TexNewEntryScattered/64: 64 copies an entry removed).
constexpr uint64_t kTexEntryUnits = 340;
constexpr uint64_t kTexPaletteDropUnits = 145;
// A CLUT copy made for an indexed entry (its record and 256 colours), and at most this many an
// entry: when it holds them all, the least recently used goes (its places looked at) and the
// new one takes its place. With the cache full of entries holding 64 copies each, looked up in
// a random order through CLUTs they have no copy of: 155-158 ns a look-up (BM_TexNewPalette),
// of which its search, hit and copies' search are 67 ns (BM_TexLookupHitScattered/64/0/1/0),
// 90 ns a copy; over a heap that earlier work left in pieces (the device shapes' look-ups,
// after the other shapes), 200-230 ns a look-up, 120-150 ns a copy.
constexpr uint64_t kTexPaletteUnits = 160;
constexpr size_t kTexMaxPalettes = 64;
// A primitive's walk of the block map: each row of blocks it looks at, and each block of a row
// not decoded whole (0.65 ns a block, BM_TexBlockWalk).
constexpr uint64_t kTexBlockRowUnits = 1;
constexpr uint64_t kTexBlockUnits = 1;
// Arrays kept for queued jobs: what each costs beside its texels, and how many there may be
// before the jobs are waited for.
constexpr uint64_t kTexDeferredOverheadBytes = 64;
// An entry removed whose arrays hold at most this many bytes is kept for the next one made.
constexpr uint64_t kTexSpareEntryBytes = 64 << 10;
constexpr size_t kTexDeferredMaxArrays = 4096;
constexpr uint64_t kTexEntryTexelUnits = 2;
constexpr uint64_t kTexCopyTexelUnits = 2;
constexpr uint64_t kTexDecodeTexelUnits = 9;
// A texel's colour written to a colour set from its index and the set's CLUT (a set made for a
// PSMT8 1024 x 1024 texture decoded whole, in memory the process has not touched yet, every
// page faulting in: 2.0-2.25 ns a texel on a machine loaded to 62-65, where the decode's dearest
// format takes 10.8-11 of its 8.5 ns; BM_TexColourSetFill). An indexed texel's decode (PSMT8:
// 4.85-4.98 ns so loaded, BM_TexDecode/19) pays for its colour's first kTexPaidColourFills
// writes to sets, at its decode or later; each further one takes these units.
constexpr uint64_t kTexColourFillTexelUnits = 2;
constexpr uint32_t kTexPaidColourFills = 2;

struct TexCacheStats {
  uint64_t cache_hits, stale_redecodes, new_decodes, texels_decoded;
};

// Finds or creates the entry of a texture; it becomes the current entry, and the primitive's
// texels (or, indexed, its indices and the colours of the current CLUT) are set from it.
// The look-up takes its units, and a new entry its texels, from the frame's share first; when
// the share cannot give them nothing is made, there is no current entry and the result is
// false (the share is then spent: the primitive's own take fails too, and it is not drawn).
bool tex_cache_lookup(uint64_t tex0, uint64_t texa, RasterPrim* prim);
// The entry of the primitive being set up, or null.
TexCacheEntry* tex_cache_current();
// Decodes the blocks the primitive can reach (through its wrap modes and, REGION_CLAMP, its
// region), each taking its texels from the frame's share; false when the share could not give
// them all (the blocks not decoded stay so: a primitive drawn from the entry then would read
// them as they are).
bool tex_cache_decode_region(TexCacheEntry* entry, const GsVertex vertices[3], uint32_t type, bool fst,
                             uint32_t wms, uint32_t wmt, uint32_t minu = 0, uint32_t maxu = 1023, uint32_t minv = 0,
                             uint32_t maxv = 1023);
// Marks every block of an entry not decoded (benchmarks).
void tex_cache_forget_decoded(TexCacheEntry* entry);
// Frees the texel arrays kept for queued jobs (after an idle wait).
void tex_cache_free_deferred();
// Drops every entry (tests).
void tex_cache_reset();
TexCacheStats tex_cache_stats();
size_t tex_cache_entry_count();
// The CLUT copies the entries hold.
size_t tex_cache_palette_count();
// Host bytes of the entries' colour sets.
uint64_t tex_cache_colour_bytes();
// Whether colour sets are made (on at the start; tests compare with entries that sample only
// their indices).
void tex_cache_set_colour_sets_for_tests(bool on);
// Host bytes the cache holds: its entries and the arrays kept for queued jobs.
uint64_t tex_cache_bytes();

}  // namespace gm3
