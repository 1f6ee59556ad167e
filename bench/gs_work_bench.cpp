// The GS's own work on its dearest real shapes, each as seconds per item (`s_per_item`): local
// copies (TRXDIR 2) per pixel, host-to-local transfers per pixel (whole IMAGE packets and
// quadword by quadword), CLUT loads per entry, and the software texture cache: a look-up (with
// the pages' summary kept or made anew), a new entry per texel of its array and a 1 x 1 one
// whole, a walk of the block map per block, an array copied for queued jobs per texel and a
// decode per texel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <memory>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/texcache.h"
// The register helpers, shared with the tests.
#include "tests/support/gs_stream.cpp"
#include "tests/support/tex_cache_fill.cpp"

namespace {

using namespace gm3;
using namespace gm3::test;

void per_item(benchmark::State& state, double items_per_pass) {
  state.counters["s_per_item"] = benchmark::Counter(
      items_per_pass, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Local memory full of varied words, as after a frame of uploads and drawing.
void fill_memory() {
  uint32_t x = 12345;
  for (uint32_t i = 0; i < kGsMemoryWords; ++i) {
    x = x * 1664525u + 1013904223u;
    gs_local_memory[i] = x;
  }
}

void set_copy(uint32_t spsm, uint32_t dpsm, uint32_t w, uint32_t h, uint32_t sx, uint32_t dx) {
  gs_write_register(gsreg::kBitbltbuf, 0 | uint64_t{16} << 16 | uint64_t{spsm} << 24 | uint64_t{8192} << 32 |
                                           uint64_t{16} << 48 | uint64_t{dpsm} << 56);
  gs_write_register(gsreg::kTrxpos, sx | uint64_t{dx} << 32 | uint64_t{3} << 48);
  gs_write_register(gsreg::kTrxreg, w | uint64_t{h} << 32);
}

// A local copy of w x h pixels from one format into another; the source and destination start
// off the page grid. Args: source PSM, destination PSM, size.
void BM_LocalCopy(benchmark::State& state) {
  gs_reset_for_tests();
  fill_memory();
  const uint32_t spsm = static_cast<uint32_t>(state.range(0)), dpsm = static_cast<uint32_t>(state.range(1));
  const uint32_t size = static_cast<uint32_t>(state.range(2));
  set_copy(spsm, dpsm, size, size, 5, 7);
  for (auto _ : state) {
    work_share_open();
    gs_write_register(gsreg::kTrxdir, 2);
    benchmark::ClobberMemory();
  }
  per_item(state, double(size) * size);
}
BENCHMARK(BM_LocalCopy)
    ->Args({kPsmCt32, kPsmCt32, 1024})
    ->Args({kPsmCt16, kPsmCt16, 1024})
    ->Args({kPsmT8, kPsmT8, 1024})
    ->Args({kPsmT4, kPsmT4, 1024})
    ->Args({kPsmT4, kPsmCt16, 1024})
    ->Args({kPsmCt32, kPsmT4HH, 1024})
    ->Args({kPsmT4, kPsmCt16, 4095})
    ->Unit(benchmark::kMillisecond);

void start_upload(uint32_t psm, uint32_t x, uint32_t w, uint32_t h) {
  gs_write_register(gsreg::kBitbltbuf, uint64_t{4096} << 32 | uint64_t{16} << 48 | uint64_t{psm} << 56);
  gs_write_register(gsreg::kTrxpos, uint64_t{x} << 32 | uint64_t{1} << 48);
  gs_write_register(gsreg::kTrxreg, w | uint64_t{h} << 32);
  gs_write_register(gsreg::kTrxdir, 0);
}

// A transfer of w x 64 pixels as one IMAGE packet. Args: PSM, x, w (odd widths at odd x go
// row by row, 4-bit rows then start inside a byte).
void BM_UploadPacket(benchmark::State& state) {
  gs_reset_for_tests();
  const uint32_t psm = static_cast<uint32_t>(state.range(0)), x = static_cast<uint32_t>(state.range(1));
  const uint32_t w = static_cast<uint32_t>(state.range(2)), h = 64;
  const uint64_t pixels = uint64_t{w} * h;
  std::vector<uint8_t> bytes((pixels * transfer_pixel_bits(psm) / 8 + 15) / 16 * 16);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  for (auto _ : state) {
    work_share_open();
    start_upload(psm, x, w, h);
    gs_transfer_qwords(bytes.data(), static_cast<uint32_t>(bytes.size() / 16));
    benchmark::ClobberMemory();
  }
  per_item(state, double(pixels));
}
BENCHMARK(BM_UploadPacket)
    ->Args({kPsmCt32, 0, 1024})
    ->Args({kPsmCt32, 1, 1023})
    ->Args({kPsmCt24, 1, 1023})
    ->Args({kPsmCt16, 1, 1023})
    ->Args({kPsmT8, 1, 1023})
    ->Args({kPsmT4, 0, 1024})
    ->Args({kPsmT4, 1, 1023})
    ->Args({kPsmT4HH, 1, 1023})
    ->Args({kPsmT8H, 1, 1023});

// The same quadword by quadword (an unknown PSM goes pixel by pixel); Arg 1 > 0: HWREG writes.
void BM_UploadQwords(benchmark::State& state) {
  gs_reset_for_tests();
  const uint32_t psm = static_cast<uint32_t>(state.range(0));
  const bool hwreg = state.range(1) != 0;
  const uint32_t w = 1023, h = 64;
  const uint64_t pixels = uint64_t{w} * h;
  const uint64_t qwords = hwreg ? pixels / 2 : (pixels * transfer_pixel_bits(psm) / 8 + 15) / 16;
  std::vector<uint8_t> bytes(qwords * 16);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  for (auto _ : state) {
    work_share_open();
    start_upload(psm, 1, w, h);
    if (hwreg) {
      for (uint64_t k = 0; k < qwords; ++k) {
        uint64_t v;
        std::memcpy(&v, bytes.data() + 16 * k, 8);
        gs_write_register(gsreg::kHwreg, v);
      }
    } else {
      for (uint64_t k = 0; k < qwords; ++k) gs_transfer_qword(bytes.data() + 16 * k);
    }
    benchmark::ClobberMemory();
  }
  per_item(state, double(pixels));
}
BENCHMARK(BM_UploadQwords)
    ->Args({kPsmCt32, 0})
    ->Args({kPsmCt24, 0})
    ->Args({kPsmCt16, 0})
    ->Args({kPsmT8, 0})
    ->Args({kPsmT4, 0})
    ->Args({kPsmT4HH, 0})
    ->Args({0x07, 0})
    ->Args({kPsmT4HH, 1})
    ->Args({0x07, 1});

// A one-pixel-wide rectangle 2048 rows high as one IMAGE packet (Arg 1 = 0) or quadword by
// quadword (1): per row, each a pixel. Arg 0: PSM.
void BM_GsNarrowUpload(benchmark::State& state) {
  gs_reset_for_tests();
  const uint32_t psm = static_cast<uint32_t>(state.range(0));
  const bool qwords = state.range(1) != 0;
  const uint32_t w = 1, h = 2048;
  std::vector<uint8_t> bytes((uint64_t{h} * transfer_pixel_bits(psm) / 8 + 15) / 16 * 16);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  const uint32_t count = static_cast<uint32_t>(bytes.size() / 16);
  for (auto _ : state) {
    work_share_open();
    start_upload(psm, 5, w, h);
    if (qwords) {
      for (uint32_t k = 0; k < count; ++k) gs_transfer_qword(bytes.data() + 16 * k);
    } else {
      gs_transfer_qwords(bytes.data(), count);
    }
    benchmark::ClobberMemory();
  }
  per_item(state, double(h));
}
BENCHMARK(BM_GsNarrowUpload)
    ->Args({kPsmT4, 0})
    ->Args({kPsmT4HH, 0})
    ->Args({kPsmT8, 0})
    ->Args({kPsmT8H, 0})
    ->Args({kPsmCt16, 0})
    ->Args({kPsmCt32, 0})
    ->Args({kPsmT4, 1})
    ->Args({kPsmCt32, 1});

// Transfer starts (TRXDIR 0, nothing after them), per start. Arg 0: a 2048 x 2048 PSMCT32
// rectangle with nothing queued (the heavy frame's starts). Arg 1: a rectangle 64 pixels wide
// and 2048 high in a buffer 63 pages wide (64 rows of pages that do not run into each other)
// while a queued draw writes a page outside it: per row of pages the check walks.
void BM_GsTransferStartOverQueuedDraws(benchmark::State& state) {
  gs_reset_for_tests();
  const bool queued = state.range(0) != 0;
  const uint32_t bw = queued ? 63 : 32, w = queued ? 64 : 2048;
  gs_write_register(gsreg::kBitbltbuf, uint64_t{bw} << 48 | uint64_t{kPsmCt32} << 56);
  gs_write_register(gsreg::kTrxpos, 0);
  gs_write_register(gsreg::kTrxreg, w | uint64_t{2048} << 32);
  GsState& gs = gs_state();
  if (queued) gs_stamp_rect_pages(gs.page_draw_seq, ++gs.draw_seq, kPsmCt32, 32, 1, 0, 0, 1, 1);  // page 1
  const uint32_t starts = 4096;
  const uint64_t synced = gs.synced_seq;
  for (auto _ : state) {
    work_share_open();
    for (uint32_t k = 0; k < starts; ++k) gs_write_register(gsreg::kTrxdir, 0);
    benchmark::ClobberMemory();
  }
  if (gs.synced_seq != synced) state.SkipWithError("a start waited");
  per_item(state, double(starts) * (queued ? gs_rect_page_runs(kPsmCt32, 0, bw, 0, 0, w, 2048) : 1));
}
BENCHMARK(BM_GsTransferStartOverQueuedDraws)->Arg(0)->Arg(1);

// CLUT loads that change the table every time: two 256-colour PSMCT16 tables (or 16 colours
// of PSMT4) in turn, with CLD 1. Arg: the texture PSM.
void BM_ClutLoad(benchmark::State& state) {
  gs_reset_for_tests();
  fill_memory();
  const uint32_t psm = static_cast<uint32_t>(state.range(0));
  const uint64_t a = tex0_reg(0, 4, psm, 8, 8, true, 0, 2000, kPsmCt16, 0, 1);
  const uint64_t b = tex0_reg(0, 4, psm, 8, 8, true, 0, 3000, kPsmCt16, 0, 1);
  const int loads = 1000;
  for (auto _ : state) {
    work_share_open();
    for (int k = 0; k < loads / 2; ++k) {
      gs_write_register(gsreg::kTex0_1, a);
      gs_write_register(gsreg::kTex0_1, b);
    }
  }
  per_item(state, double(loads) * (psm == kPsmT8 ? 256 : 16));
}
BENCHMARK(BM_ClutLoad)->Arg(kPsmT8)->Arg(kPsmT4);

// ---- Texture cache -------------------------------------------------------------------------

// Look-ups that hit a 512 x 512 PSMCT32 texture off the page grid (a quarter of local memory,
// past the frame), a stamp of the frame's pages between: a primitive's (kept in the pages'
// summary; Arg 0) or one that goes round the summary (as a transfer's or a copy's do, so that
// each look-up first makes the summary anew; Arg 1). Per look-up.
void BM_TexLookupHit(benchmark::State& state) {
  gs_reset_for_tests();
  const bool round = state.range(0) != 0;
  const uint64_t tex = tex0_reg(8193, 8, kPsmCt32, 9, 9, true, 0);
  RasterPrim prim{};
  tex_cache_lookup(tex, 0, &prim);
  const int lookups = 1000;
  for (auto _ : state) {
    work_share_open();
    for (int k = 0; k < lookups; ++k) {
      const uint32_t x = (k * 64) % 640, y = (k * 32) % 448;
      if (round) gs_stamp_rect_pages(gs_state().page_write_seq, ++gs_state().draw_seq, kPsmCt32, 0, 10, x, y, 2, 2);
      else gs_stamp_drawn_rect(++gs_state().draw_seq, kPsmCt32, 0, 10, x, y, 2, 2);
      benchmark::DoNotOptimize(tex_cache_lookup(tex, 0, &prim));
    }
  }
  per_item(state, lookups);
}
BENCHMARK(BM_TexLookupHit)->Arg(0)->Arg(1);

// The cache full of entries at many bases, their records, lists and CLUT copies scattered over
// the heap: 256 textures past the frame's pages, in PSMT8 with `cluts` CLUT copies each (0:
// PSMCT32), tests/support/tex_cache_fill.h.
using ScatteredCache = test::ScatteredTexCache;
ScatteredCache fill_cache_scattered(uint32_t cluts) { return test::fill_tex_cache_scattered(cluts); }

// Look-ups that hit entries of a full cache (fill_cache_scattered) in a random order, each
// naming one of its entry's CLUT copies at random (Arg 1 = 64; 0: PSMCT32 entries; Arg 4 = 1:
// the copy it was drawn with last, the one the entry holds first), a stamp of the frame's pages
// between (Arg 2 = 1, kept in the pages' summary; 2, one that goes round the summary, as a
// transfer's or a copy's do, so that each look-up first makes the summary anew; 0: none): per
// look-up, with its units. Arg 3 = 0: the stamps alone, what the look-ups' figure holds beside
// them.
void BM_TexLookupHitScattered(benchmark::State& state) {
  gs_reset_for_tests();
  const uint32_t cluts = static_cast<uint32_t>(state.range(0));
  const int64_t stamps = state.range(1);
  const bool look_up = state.range(2) != 0, last_copy = state.range(3) != 0;
  work_share_open();
  const ScatteredCache s = fill_cache_scattered(cluts);
  if (tex_cache_entry_count() != kTexCacheMaxEntries) state.SkipWithError("the cache is not full");
  const int lookups = 4096;
  std::vector<uint32_t> order(lookups), clut(lookups);
  uint32_t x = 99;
  for (int k = 0; k < lookups; ++k) {
    x = x * 1664525u + 1013904223u;
    order[k] = (x >> 8) % kTexCacheMaxEntries;
    clut[k] = static_cast<uint32_t>(test::kScatteredClutKey) +
              (cluts == 0 ? 0 : last_copy ? cluts - 1 : (x >> 20) % cluts);
  }
  RasterPrim prim{};
  const uint64_t made = tex_cache_stats().new_decodes;
  uint64_t units = 0, passes = 0;
  for (auto _ : state) {
    work_share_open();
    const uint64_t before = work_share_taken_total();
    for (int k = 0; k < lookups; ++k) {
      const uint32_t px = (k * 64) % 640, py = (k * 32) % 448;
      if (stamps == 1) gs_stamp_drawn_rect(++gs_state().draw_seq, kPsmCt32, 0, 10, px, py, 2, 2);
      if (stamps == 2) gs_stamp_rect_pages(gs_state().page_write_seq, ++gs_state().draw_seq, kPsmCt32, 0, 10, px, py, 2, 2);
      gs_state().clut_hash = clut[k];
      if (look_up) benchmark::DoNotOptimize(tex_cache_lookup(s.tex0[order[k]], 0, &prim));
    }
    units += work_share_taken_total() - before;
    ++passes;
  }
  if (tex_cache_stats().new_decodes != made) state.SkipWithError("a look-up made an entry");
  per_item(state, lookups);
  state.counters["units"] = static_cast<double>(units) / static_cast<double>(passes * lookups);
}
BENCHMARK(BM_TexLookupHitScattered)
    ->Args({0, 1, 1, 0})
    ->Args({64, 1, 1, 0})
    ->Args({64, 0, 1, 0})
    ->Args({64, 1, 0, 0})
    ->Args({64, 1, 1, 1})
    ->Args({64, 2, 1, 1})
    ->Args({64, 2, 0, 1});

// Look-ups of a cached PSMT8 texture each through a CLUT it has no copy of, its 64 copies held
// (the least recently used goes, each of them looked at), the cache full of entries at many
// bases with their copies (fill_cache_scattered), the entries in turn (Arg 0) or in a random
// order (Arg 1, as BM_TexLookupHitScattered's): per copy made, with its units.
void BM_TexNewPalette(benchmark::State& state) {
  gs_reset_for_tests();
  work_share_open();
  const ScatteredCache s = fill_cache_scattered(64);
  RasterPrim prim{};
  const int made = 4096;
  std::vector<uint32_t> order(made);
  uint32_t x = 99;
  for (int k = 0; k < made; ++k) {
    x = x * 1664525u + 1013904223u;
    order[k] = state.range(0) != 0 ? (x >> 8) % kTexCacheMaxEntries : k % kTexCacheMaxEntries;
  }
  uint64_t key = 0x900000, units = 0, passes = 0;
  for (auto _ : state) {
    work_share_open();
    const uint64_t before = work_share_taken_total();
    for (int k = 0; k < made; ++k) {
      gs_state().clut_hash = ++key;
      benchmark::DoNotOptimize(tex_cache_lookup(s.tex0[order[k]], 0, &prim));
    }
    units += work_share_taken_total() - before;
    ++passes;
  }
  if (tex_cache_palette_count() != kTexCacheMaxEntries * 64) state.SkipWithError("the copies are not all held");
  per_item(state, made);
  state.counters["units"] = static_cast<double>(units) / static_cast<double>(passes * made);
}
BENCHMARK(BM_TexNewPalette)->Arg(0)->Arg(1);

// New entries at new bases, each making room in a full cache (fill_cache_scattered) by
// removing its least recently used entry: 1 x 1 PSMCT32 textures (no CLUT copy of their own),
// looked up directly, per entry made with its units. Arg: the CLUT copies each removed entry
// holds (0: PSMCT32 entries of 4 to 256 KB, the larger freed rather than kept for reuse).
void BM_TexNewEntryScattered(benchmark::State& state) {
  const uint32_t cluts = static_cast<uint32_t>(state.range(0));
  RasterPrim prim{};
  uint64_t units = 0, passes = 0;
  uint32_t base = 0;
  for (auto _ : state) {
    state.PauseTiming();
    gs_reset_for_tests();
    work_share_open();
    ScatteredCache s = fill_cache_scattered(cluts);
    work_share_open();
    state.ResumeTiming();
    const uint64_t before = work_share_taken_total();
    for (uint32_t k = 0; k < kTexCacheMaxEntries; ++k) {
      base = (base + 1) % (140 * 32);
      benchmark::DoNotOptimize(tex_cache_lookup(tex0_reg(base, 1, kPsmCt32, 0, 0, true, 0), 0, &prim));
    }
    units += work_share_taken_total() - before;
    ++passes;
    state.PauseTiming();
    s = {};
    state.ResumeTiming();
  }
  per_item(state, kTexCacheMaxEntries);
  state.counters["units"] = static_cast<double>(units) / static_cast<double>(passes * kTexCacheMaxEntries);
}
BENCHMARK(BM_TexNewEntryScattered)->Arg(0)->Arg(64);

// A look-up of a texture that fills local memory (1024 x 1024 PSMCT32) after each 2 x 2
// primitive drawn into a frame and depth buffer inside it, every block of every page holding
// decoded texels (each written page's 32 blocks checked): per look-up, with its units; and the
// same look-ups with the primitives drawn outside a 256 x 256 texture (its range not written).
void BM_TexLookupWritten(benchmark::State& state) {
  gs_reset_for_tests();
  const bool inside = state.range(0) != 0;
  const uint64_t tex = inside ? tex0_reg(8192, 16, kPsmCt32, 10, 10, true, 0) : tex0_reg(12288, 4, kPsmCt32, 8, 8, true, 0);
  RasterPrim prim{};
  tex_cache_lookup(tex, 0, &prim);
  TexCacheEntry* e = tex_cache_current();
  const int lookups = 1000;
  uint64_t units = 0, passes = 0;
  for (auto _ : state) {
    std::fill(e->page_blocks.begin(), e->page_blocks.end(), ~0u);
    work_share_open();
    const uint64_t before = work_share_taken_total();
    for (int k = 0; k < lookups; ++k) {
      const uint32_t x = (k * 67) % 638, y = (k * 37) % 446;
      gs_stamp_drawn_rect(++gs_state().draw_seq, kPsmCt32, 0, 10, x, y, 2, 2);
      gs_stamp_drawn_rect(++gs_state().draw_seq, kPsmZ32, 140 * 32, 10, x, y, 2, 2);
      benchmark::DoNotOptimize(tex_cache_lookup(tex, 0, &prim));
    }
    units += work_share_taken_total() - before;
    ++passes;
  }
  per_item(state, lookups);
  state.counters["units"] = static_cast<double>(units) / static_cast<double>(passes * lookups);
}
BENCHMARK(BM_TexLookupWritten)->Arg(1)->Arg(0);

// A frame of 140 sprites (32 x 32 pixels), each from its own texture declared 1024 x 1024 and
// clamped to its 64 x 64 data (REGION_CLAMP), the textures cached: ms a frame.
void BM_ClampedTextureFrame(benchmark::State& state) {
  gs_reset_for_tests();
  gs_setup_frame(300, 10, kPsmCt32, 640, 448);
  fill_memory();
  gs_write_register(gsreg::kClamp1, 2 | 2 << 2 | 63ull << 14 | 63ull << 34);
  for (auto _ : state) {
    work_share_open();
    draw_sprites_of_own_textures(140);
    wait_rasteriser_idle();
  }
}
BENCHMARK(BM_ClampedTextureFrame)->Unit(benchmark::kMillisecond);

// Textured points each naming a 1 x 1 texture at a new base, the cache full (each new entry
// makes room), through the GS's registers: per point, with the units it takes. Args: the
// worker count, and 0 for one base all along (the points alone).
void BM_TexNewEntrySmall(benchmark::State& state) {
  const bool new_bases = state.range(1) != 0;
  gs_reset_for_tests();
  raster_set_workers_for_tests(static_cast<int>(state.range(0)));
  gs_setup_frame(0, 10, kPsmCt32, 640, 448);
  gs_write_register(gsreg::kPrim, 0 | kTme | kFst);
  uint32_t base = 0;
  const int points = 4096;
  uint64_t units = 0, passes = 0;
  for (auto _ : state) {
    work_share_open();
    const uint64_t before = work_share_taken_total();
    for (int k = 0; k < points; ++k) {
      if (new_bases) base = (base + 1) & 0x3FFF;
      gs_write_register(gsreg::kTex0_1, tex0_reg(base, 1, kPsmT8, 0, 0, true, 0));
      gs_write_register(gsreg::kUv, uv_reg(0, 0));
      gs_write_register(gsreg::kXyz2, xyz_reg(k % 640, (k / 640) % 448, 0));
    }
    units += work_share_taken_total() - before;
    ++passes;
  }
  wait_rasteriser_idle();
  raster_set_workers_for_tests(0);
  per_item(state, points);
  state.counters["units_per_point"] = double(units) / double(passes) / points;
}
BENCHMARK(BM_TexNewEntrySmall)->Args({0, 1})->Args({4, 1})->Args({0, 0})->Args({4, 0});

// A primitive's walk of the block map of a cached PSMT4 1024 x 1024 texture whose last column
// of blocks is not decoded, the primitive's CLAMP range reaching every other column: each walk
// looks at 128 rows of 127 blocks and decodes nothing. Per block looked at.
void BM_TexBlockWalk(benchmark::State& state) {
  gs_reset_for_tests();
  fill_memory();
  const uint64_t tex = tex0_reg(3, 16, kPsmT4, 10, 10, true, 0);
  RasterPrim prim{};
  tex_cache_lookup(tex, 0, &prim);
  TexCacheEntry* e = tex_cache_current();
  GsVertex v[3] = {};
  v[1].u = 1013;
  v[1].v = 1023;
  work_share_open();
  tex_cache_decode_region(e, v, 6, true, 1, 1);
  const int walks = 100;
  for (auto _ : state) {
    work_share_open();
    for (int k = 0; k < walks; ++k) benchmark::DoNotOptimize(tex_cache_decode_region(e, v, 6, true, 1, 1));
  }
  per_item(state, double(walks) * 128 * 127);
}
BENCHMARK(BM_TexBlockWalk);

// New 1024 x 1024 entries at new bases, the cache full (each new one evicts): per texel of
// the array made.
void BM_TexNewEntry(benchmark::State& state) {
  gs_reset_for_tests();
  uint32_t base = 0;
  const int made = 16;
  RasterPrim prim{};
  for (auto _ : state) {
    work_share_open();
    for (int k = 0; k < made; ++k) {
      base = (base + 33) & 0x3FFF;
      benchmark::DoNotOptimize(tex_cache_lookup(tex0_reg(base, 16, kPsmCt32, 10, 10, true, 0), 0, &prim));
    }
  }
  per_item(state, double(made) * 1024 * 1024);
}
BENCHMARK(BM_TexNewEntry)->Unit(benchmark::kMillisecond);

// The same with memory the process has not touched yet (each pass starts with the cache
// emptied and its memory given back), so that every page of a new array faults in first.
void BM_TexNewEntryFreshMemory(benchmark::State& state) {
  gs_reset_for_tests();
  uint32_t base = 0;
  const int made = 16;
  RasterPrim prim{};
  for (auto _ : state) {
    state.PauseTiming();
    tex_cache_reset();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    work_share_open();
    state.ResumeTiming();
    for (int k = 0; k < made; ++k) {
      base = (base + 33) & 0x3FFF;
      benchmark::DoNotOptimize(tex_cache_lookup(tex0_reg(base, 16, kPsmCt32, 10, 10, true, 0), 0, &prim));
    }
  }
  per_item(state, double(made) * 1024 * 1024);
}
BENCHMARK(BM_TexNewEntryFreshMemory)->Unit(benchmark::kMillisecond);

// The copy of a 1024 x 1024 array for queued jobs: per texel.
void BM_TexArrayCopy(benchmark::State& state) {
  std::vector<uint32_t> texels(1024 * 1024, 0x12345678);
  for (auto _ : state) {
    auto fresh = std::make_unique<std::vector<uint32_t>>(texels);
    benchmark::DoNotOptimize(fresh->data());
  }
  per_item(state, 1024.0 * 1024);
}
BENCHMARK(BM_TexArrayCopy)->Unit(benchmark::kMillisecond);

// The whole of a 1024 x 1024 texture decoded (REGION_CLAMP): per texel. Arg: PSM.
void BM_TexDecode(benchmark::State& state) {
  gs_reset_for_tests();
  fill_memory();
  const uint32_t psm = static_cast<uint32_t>(state.range(0));
  gs_write_register(gsreg::kTexa, 0x80 | uint64_t{0x40} << 32);
  const uint64_t tex = tex0_reg(3, 16, psm, 10, 10, true, 0, 15000, kPsmCt32, 0, 1);
  gs_write_register(gsreg::kTex0_1, tex);
  RasterPrim prim{};
  tex_cache_lookup(tex, gs_state().regs[gsreg::kTexa], &prim);
  TexCacheEntry* e = tex_cache_current();
  GsVertex v[3] = {};
  for (auto _ : state) {
    work_share_open();
    tex_cache_forget_decoded(e);
    tex_cache_decode_region(e, v, 6, true, 2, 2);
    benchmark::ClobberMemory();
  }
  per_item(state, 1024.0 * 1024);
}
BENCHMARK(BM_TexDecode)->Arg(kPsmCt32)->Arg(kPsmCt24)->Arg(kPsmCt16)->Arg(kPsmT8)->Arg(kPsmT4)->Arg(kPsmT4HH)->Unit(benchmark::kMillisecond);

// A colour set made for a PSMT8 1024 x 1024 texture decoded whole (by a nearest primitive),
// its colours written from the indices as a bilinear primitive reaches every block, in memory
// the process has not touched yet (every page of the set's array faulting in): per texel.
void BM_TexColourSetFill(benchmark::State& state) {
  gs_reset_for_tests();
  fill_memory();
  const uint64_t tex = tex0_reg(3, 16, kPsmT8, 10, 10, true, 0, 15000, kPsmCt32, 0, 1);
  gs_write_register(gsreg::kTex0_1, tex);
  GsVertex v[3] = {};
  for (auto _ : state) {
    state.PauseTiming();
    tex_cache_reset();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    work_share_open();
    RasterPrim prim{};
    tex_cache_lookup(tex, 0, &prim);
    tex_cache_decode_region(tex_cache_current(), v, 6, true, 2, 2);
    prim.linear = 1;
    tex_cache_lookup(tex, 0, &prim);
    TexCacheEntry* e = tex_cache_current();
    state.ResumeTiming();
    tex_cache_decode_region(e, v, 6, true, 2, 2);
    benchmark::ClobberMemory();
  }
  per_item(state, 1024.0 * 1024);
}
BENCHMARK(BM_TexColourSetFill)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
