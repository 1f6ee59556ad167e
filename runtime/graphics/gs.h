// The Graphics Synthesizer: its 4 MB local memory in the console's swizzled layout, the
// general registers, host-to-local transfers and local copies, and the primitive set-up
// that hands drawing work to the software rasteriser (raster.h) or a GPU backend.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/memory.h"

namespace gm3 {

// ---- Pixel storage formats -----------------------------------------------------------
enum : uint32_t {
  kPsmCt32 = 0x00,
  kPsmCt24 = 0x01,
  kPsmCt16 = 0x02,
  kPsmCt16S = 0x0A,
  kPsmT8 = 0x13,
  kPsmT4 = 0x14,
  kPsmT8H = 0x1B,
  kPsmT4HL = 0x24,
  kPsmT4HH = 0x2C,
  kPsmZ32 = 0x30,
  kPsmZ24 = 0x31,
  kPsmZ16 = 0x32,
  kPsmZ16S = 0x3A,
};

// ---- General register addresses ------------------------------------------------------
namespace gsreg {
enum : uint32_t {
  kPrim = 0x00, kRgbaq = 0x01, kSt = 0x02, kUv = 0x03, kXyzf2 = 0x04, kXyz2 = 0x05,
  kTex0_1 = 0x06, kTex0_2 = 0x07, kClamp1 = 0x08, kClamp2 = 0x09, kFog = 0x0A,
  kXyzf3 = 0x0C, kXyz3 = 0x0D, kTex1_1 = 0x14, kTex1_2 = 0x15, kTex2_1 = 0x16, kTex2_2 = 0x17,
  kXyoffset1 = 0x18, kXyoffset2 = 0x19, kPrmodecont = 0x1A, kPrmode = 0x1B, kTexclut = 0x1C,
  kScanmsk = 0x22, kMiptbp1_1 = 0x34, kMiptbp1_2 = 0x35, kMiptbp2_1 = 0x36, kMiptbp2_2 = 0x37,
  kTexa = 0x3B, kFogcol = 0x3D, kTexflush = 0x3F, kScissor1 = 0x40, kScissor2 = 0x41,
  kAlpha1 = 0x42, kAlpha2 = 0x43, kDimx = 0x44, kDthe = 0x45, kColclamp = 0x46,
  kTest1 = 0x47, kTest2 = 0x48, kPabe = 0x49, kFba1 = 0x4A, kFba2 = 0x4B,
  kFrame1 = 0x4C, kFrame2 = 0x4D, kZbuf1 = 0x4E, kZbuf2 = 0x4F, kBitbltbuf = 0x50,
  kTrxpos = 0x51, kTrxreg = 0x52, kTrxdir = 0x53, kHwreg = 0x54, kSignal = 0x60,
  kFinish = 0x61, kLabel = 0x62,
};
}  // namespace gsreg

// ---- Local memory ----------------------------------------------------------------------
constexpr uint32_t kGsMemoryWords = 1u << 20;  // 4 MB
constexpr uint32_t kGsPages = 512;             // 8 KB each
constexpr uint32_t kGsPageGroup = 8;           // pages of one group of the write summary

// Sections of the swizzle table (entries are offsets inside one page).
constexpr uint32_t OT_32 = 0;      // [2][32][64]: z (0 colour, 1 depth), y & 31, x & 63 -> word
constexpr uint32_t OT_16 = 4096;   // [4][64][64]: PSMCT16, PSMCT16S, PSMZ16, PSMZ16S -> halfword
constexpr uint32_t OT_8 = 20480;   // [64][128] -> byte
constexpr uint32_t OT_4 = 28672;   // [128][128] -> nibble
constexpr uint32_t OT_SIZE = 45056;

extern const std::array<uint16_t, OT_SIZE> gs_swizzle_table;

// The 32-bit copy of the swizzle table for the GPU renderers.
void build_gs_offset_table(std::vector<uint32_t>& table);

// 16-bit colour to 32-bit RGBA with the TEXA fields.
inline uint32_t expand_rgba16(uint32_t c, uint32_t ta0, uint32_t ta1, bool aem) {
  const uint32_t rgb = ((c & 0x1F) << 3) | (((c >> 5) & 0x1F) << 11) | (((c >> 10) & 0x1F) << 19);
  uint32_t a;
  if (c & 0x8000) a = ta1;
  else if (aem && (c & 0xFFFF) == 0) a = 0;
  else a = ta0;
  return rgb | (a << 24);
}

// ---- Vertices and prepared primitives --------------------------------------------------
struct GsVertex {
  float x, y;           // pixels, relative to XYOFFSET
  uint32_t z;
  uint32_t r, g, b, a;  // 0-255
  float s, t, q;
  float u, v;           // texels
  uint32_t fog;
};
static_assert(sizeof(GsVertex) == 52);

// Units of the frame's work share a drawn primitive takes at the least (ns of the optimised
// build, the main thread drawing): the set-up of a flat untextured one (two-pixel triangles
// scattered over the frame, 212 ns each with their pixels, rows and page, BM_GsPrimitiveSetUp/0 in
// bench/gs_cost_bench.cpp), and each pixel of it the span loops draw into a 32-bit frame (a
// flat frame-filling triangle, 0.29 ns a pixel, BM_GsPixel/0). What the other kinds and paths
// take is with the rasteriser (raster.h).
constexpr uint64_t kGsPrimitiveUnits = 167;
constexpr uint64_t kGsPixelUnits = 1;

// One job of the software rasteriser.
struct RasterPrim {
  uint32_t fbp, fbw, fpsm, fbmsk, zbp, zpsm;
  uint8_t zmsk;
  uint32_t scax0, scax1, scay0, scay1;
  uint8_t ate;
  uint32_t atst, aref, afail;
  uint8_t date, datm, zte;
  uint32_t ztst;
  uint8_t abe, pabe, colclamp;
  uint32_t blend_a, blend_b, blend_c, blend_d, fix, fba;
  uint8_t fge, iip;
  uint32_t fogcol;
  uint8_t zonly, reserved, tme, fst, linear;
  uint32_t tbp, tbw, tpsm, tw, th, tcc, tfx, csa;
  uint32_t wms, wmt, minu, maxu, minv, maxv;
  uint32_t ta0, ta1;
  uint8_t aem;
  const uint32_t* texels;
  // The cache's array has rows 2^tex_row_drop times narrower than the texture (0, or more for
  // a texture REGION_CLAMP keeps inside a narrower region): a row is 2^(tw - tex_row_drop).
  uint32_t tex_row_drop;
  // Indexed formats: the texture's CLUT indices decoded by the cache (one byte a texel, in
  // place of texels) and their colours (the CLUT's copy, from CSA's entry on); else null.
  const uint8_t* tex_index;
  const uint32_t* tex_palette;
  GsVertex vertices[3];
  uint8_t type;
};

// ---- The GS state ----------------------------------------------------------------------
struct GsState {
  // Registers.
  uint64_t regs[128];
  uint64_t last_written[128];
  uint8_t written[128];
  uint64_t rgbaq = 0x3F80000080808080ull;
  uint64_t st;
  uint64_t uv;
  uint32_t fog;
  uint32_t clut[256];
  int32_t clut_cbp0 = -1;
  int32_t clut_cbp1 = -1;
  uint64_t clut_hash;

  // Vertex queue.
  int32_t vertex_count;
  GsVertex vertices[3];

  // Host-to-local transfer.
  uint8_t xfer_active;
  uint32_t xfer_dbp, xfer_dbw, xfer_dpsm;
  uint32_t xfer_x, xfer_y;
  uint32_t xfer_dsax, xfer_dsay;
  uint32_t xfer_rrw, xfer_rrh;
  std::vector<uint32_t> xfer_pixels;
  uint8_t xfer_store = 1;
  uint8_t xfer_carry[2];
  uint32_t xfer_carry_count;

  // Rasteriser synchronisation: sequence numbers per 8 KB page.
  uint64_t draw_seq = 1;
  uint64_t page_write_seq[kGsPages];
  uint64_t page_draw_seq[kGsPages];
  uint64_t synced_seq;
  // Summaries of the stamps, kept by the stamping calls below (gs_stamp_rect_pages and
  // gs_stamp_page_written; a stamp written any other way is not in them):
  // the pages stamped in page_draw_seq since the wait that set synced_seq to queued_epoch (bit
  // p of queued_pages: page p has a queued draw), and the newest page_write_seq of each group of
  // kGsPageGroup pages, so that a range of pages is checked a word or a group at a time.
  uint64_t queued_pages[kGsPages / 64];
  uint64_t queued_epoch;
  // The lowest and highest page of queued_pages set (queued_lo > queued_hi: none), so that a
  // range of pages away from the queued ones is answered in one comparison.
  uint32_t queued_lo = kGsPages, queued_hi = 0;
  uint64_t group_write_seq[kGsPages / 8];

  // Renderer choice (set by start_renderer).
  uint8_t gpu_active;
  uint8_t gpu_alone;

  // Capture.
  uint8_t capture_requested;
  std::string capture_name;
  // The display picture (red in bits 0-7, alpha 0xFF) and its size.
  std::vector<uint32_t> display_picture;
  int display_width;
  int display_height;

  // Statistics.
  uint64_t prims_drawn, vertex_writes, image_qwords;
  uint64_t clut_flushes, settle_flushes, evict_flushes, uncached_flushes, xfer_flushes, display_flushes;
};

extern GsState g_gs;
// The 4 MB of local memory (1,048,576 little-endian words).
extern uint32_t* const gs_local_memory;

inline GsState& gs_state() { return g_gs; }

// ---- Pixel access --------------------------------------------------------------------
// Element indexes of a pixel; x and y are already reduced to 0..2047 by the callers,
// bw is at least 1. Every result lies inside local memory. The measuring build counts each
// as an access of local memory (runtime/core/memory.h).
inline uint32_t gs_word_index(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t z) {
  memory_detail::count_local_access();
  return (bp * 64 + ((y >> 5) * bw + (x >> 6)) * 2048 + gs_swizzle_table[OT_32 + z * 2048 + (y & 31) * 64 + (x & 63)]) & 0xFFFFF;
}
inline uint32_t gs_half_index(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t v) {
  memory_detail::count_local_access();
  return (bp * 128 + ((y >> 6) * bw + (x >> 6)) * 4096 + gs_swizzle_table[OT_16 + v * 4096 + (y & 63) * 64 + (x & 63)]) & 0x1FFFFF;
}
inline uint32_t gs_byte_index(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  memory_detail::count_local_access();
  const uint32_t pw = bw >> 1 ? bw >> 1 : 1;
  return (bp * 256 + ((y >> 6) * pw + (x >> 7)) * 8192 + gs_swizzle_table[OT_8 + (y & 63) * 128 + (x & 127)]) & 0x3FFFFF;
}
inline uint32_t gs_nibble_index(uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  memory_detail::count_local_access();
  const uint32_t pw = bw >> 1 ? bw >> 1 : 1;
  return (bp * 512 + ((y >> 7) * pw + (x >> 7)) * 16384 + gs_swizzle_table[OT_4 + (y & 127) * 128 + (x & 127)]) & 0x7FFFFF;
}

namespace gs_detail {
inline uint8_t* mem_bytes() { return reinterpret_cast<uint8_t*>(gs_local_memory); }
inline uint16_t load16(uint32_t h) { uint16_t v; std::memcpy(&v, mem_bytes() + h * 2, 2); return v; }
inline void store16(uint32_t h, uint16_t v) { std::memcpy(mem_bytes() + h * 2, &v, 2); }
// The 16-bit section of a halfword format.
inline uint32_t section16(uint32_t psm) {
  switch (psm) {
    case kPsmCt16S: return 1;
    case kPsmZ16: return 2;
    case kPsmZ16S: return 3;
    default: return 0;
  }
}
}  // namespace gs_detail

inline uint32_t gs_read_pixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  using namespace gs_detail;
  switch (psm) {
    case kPsmCt24: return gs_local_memory[gs_word_index(bp, bw, x, y, 0)] & 0xFFFFFF;
    case kPsmZ32: return gs_local_memory[gs_word_index(bp, bw, x, y, 1)];
    case kPsmZ24: return gs_local_memory[gs_word_index(bp, bw, x, y, 1)] & 0xFFFFFF;
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S:
      return load16(gs_half_index(bp, bw, x, y, section16(psm)));
    case kPsmT8: return mem_bytes()[gs_byte_index(bp, bw, x, y)];
    case kPsmT4: {
      const uint32_t n = gs_nibble_index(bp, bw, x, y);
      const uint8_t b = mem_bytes()[(n >> 1) & 0x3FFFFF];
      return (n & 1) ? b >> 4 : b & 0xF;
    }
    case kPsmT8H: return gs_local_memory[gs_word_index(bp, bw, x, y, 0)] >> 24;
    case kPsmT4HL: return (gs_local_memory[gs_word_index(bp, bw, x, y, 0)] >> 24) & 0xF;
    case kPsmT4HH: return gs_local_memory[gs_word_index(bp, bw, x, y, 0)] >> 28;
    default: return gs_local_memory[gs_word_index(bp, bw, x, y, 0)];
  }
}

inline void gs_write_pixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
  using namespace gs_detail;
  switch (psm) {
    case kPsmCt24: case kPsmZ24: {
      uint32_t& w = gs_local_memory[gs_word_index(bp, bw, x, y, psm == kPsmZ24)];
      w = (w & 0xFF000000u) | (value & 0xFFFFFF);
      return;
    }
    case kPsmZ32: gs_local_memory[gs_word_index(bp, bw, x, y, 1)] = value; return;
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S:
      store16(gs_half_index(bp, bw, x, y, section16(psm)), static_cast<uint16_t>(value));
      return;
    case kPsmT8: mem_bytes()[gs_byte_index(bp, bw, x, y)] = static_cast<uint8_t>(value); return;
    case kPsmT4: {
      const uint32_t n = gs_nibble_index(bp, bw, x, y);
      uint8_t& b = mem_bytes()[(n >> 1) & 0x3FFFFF];
      b = (n & 1) ? static_cast<uint8_t>((b & 0x0F) | ((value & 0xF) << 4)) : static_cast<uint8_t>((b & 0xF0) | (value & 0xF));
      return;
    }
    case kPsmT8H: {
      uint32_t& w = gs_local_memory[gs_word_index(bp, bw, x, y, 0)];
      w = (w & 0x00FFFFFFu) | ((value & 0xFF) << 24);
      return;
    }
    case kPsmT4HL: {
      uint32_t& w = gs_local_memory[gs_word_index(bp, bw, x, y, 0)];
      w = (w & 0xF0FFFFFFu) | ((value & 0xF) << 24);
      return;
    }
    case kPsmT4HH: {
      uint32_t& w = gs_local_memory[gs_word_index(bp, bw, x, y, 0)];
      w = (w & 0x0FFFFFFFu) | (value << 28);
      return;
    }
    default: gs_local_memory[gs_word_index(bp, bw, x, y, 0)] = value; return;
  }
}

// ---- Page geometry ---------------------------------------------------------------------
// log2 of a format's page width and height in pixels.
inline void gs_page_shift(uint32_t psm, uint32_t* ws, uint32_t* hs) {
  switch (psm) {
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: *ws = 6; *hs = 6; return;
    case kPsmT8: *ws = 7; *hs = 6; return;
    case kPsmT4: *ws = 7; *hs = 7; return;
    default: *ws = 6; *hs = 5; return;
  }
}
// Pages per row of a buffer of width bw (units of 64 pixels) in a format.
inline uint32_t gs_pages_per_row(uint32_t psm, uint32_t bw) {
  if (psm == kPsmT8 || psm == kPsmT4) return bw / 2 ? bw / 2 : 1;
  return bw;
}
// The page of local memory that pixel (x, y) of a buffer lies in (x, y in 0..2047).
inline uint32_t gs_page_of(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  uint32_t ws, hs;
  gs_page_shift(psm, &ws, &hs);
  return (bp / 32 + (y >> hs) * gs_pages_per_row(psm, bw) + (x >> ws)) % kGsPages;
}
// Stores seq into stamps[] (page_write_seq or page_draw_seq of g_gs, whose summaries it keeps)
// for every page the rectangle touches. seq is above every stamp before it (a new draw_seq).
void gs_stamp_rect_pages(uint64_t* stamps, uint64_t seq, uint32_t psm, uint32_t bp, uint32_t bw,
                         uint32_t x0, uint32_t y0, uint32_t w, uint32_t h);
// page_write_seq of one page, with its summary.
void gs_stamp_page_written(uint32_t page, uint64_t seq);
// The two queries below walk the rectangle's rows of pages (at most 64; rows whose pages run
// into each other as one), not its pages: each row is one range of pages. This is how many
// they walk (1 for an empty rectangle).
uint32_t gs_rect_page_runs(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h);
// Units of the frame's work share each of those rows takes (ns of the optimised build,
// bench/gs_work_bench.cpp: BM_GsTransferStartOverQueuedDraws, 64 rows of pages to a start).
constexpr uint64_t kGsPageRunUnits = 3;
// True when some queued draw has not been waited for (a few words of the summary).
bool gs_any_draw_queued();
//
// True when a page of the rectangle has page_draw_seq above synced_seq (a queued draw writes
// it). Nothing queued since the last wait: one comparison; otherwise a word of the summary a
// range of pages (see gs_rect_page_ranges).
bool gs_rect_has_queued_draws(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h);
// True when a page of the rectangle has page_write_seq above seq (a draw, transfer or copy
// wrote it after the stamp seq was read): a group summary a range of pages, and the pages of a
// group only where the group was written after seq.
bool gs_rect_written_since(uint64_t seq, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y0, uint32_t w,
                           uint32_t h);

// ---- Register writes and transfers -----------------------------------------------------
// Units of the frame's work share the GS's own work takes where it does it (ns of the optimised
// build, bench/gs_work_bench.cpp): a host-to-local transfer each pixel it stores, as a whole
// IMAGE packet (dearest: PSMT4 rows 1023 pixels wide that start inside a byte, 1.85 ns a pixel)
// or quadword by quadword and through HWREG (dearest: a PSM without its own path, pixel by
// pixel, 3.5 ns; HWREG 6.4 ns a pixel, its register write's own units included); a local copy
// (TRXDIR 2) its start and each pixel it reads and writes back (dearest: PSMCT32 into PSMT4HH,
// 5.2 ns a pixel; 4095 x 4095 pixels wrapping over local memory, 4.4 ns); a CLUT load its start
// (a PSMT4 load of 16 entries, the compare of the whole table and its hash, 305 ns) and each
// entry it reads (256 PSMCT16 entries that change the table, 1.04 us a load, 4.1 ns an entry).
constexpr uint64_t kGsPacketPixelUnits = 2;
// IMAGE data (a packet or a quadword) also takes this for each row of the rectangle it reaches:
// rows narrower than a block go row by row (one pixel wide, dearest as a packet PSMCT16, 11 ns
// a row; quadword by quadword PSMCT32, 15 ns: BM_GsNarrowUpload).
constexpr uint64_t kGsPacketRowUnits = 10;
constexpr uint64_t kGsTransferPixelUnits = 4;
constexpr uint64_t kGsCopyUnits = 200;
constexpr uint64_t kGsCopyPixelUnits = 5;
constexpr uint64_t kGsClutUnits = 300;
constexpr uint64_t kGsClutEntryUnits = 4;

// One GS register write; the address is taken modulo 128.
void gs_write_register(uint32_t addr, uint64_t value);
// One IMAGE-mode quadword (16 bytes) of a host-to-local transfer.
void gs_transfer_qword(const uint8_t qword[16]);
// A whole IMAGE packet: count quadwords, the same as that many gs_transfer_qword calls.
void gs_transfer_qwords(const uint8_t* data, uint32_t count);
// Tests and benchmarks: the widest instruction set uploads may use, where the processor has
// it: 0 SSE2, 1 SSSE3, 2 AVX2, 3 AVX-512 (the default; GM3_XFER_SSE2 set at start-up makes it
// 0). Returns the level the uploads then use (lower where the processor lacks one).
int gs_transfer_limit_simd_for_tests(int level);
// The CLUT load after TEX0 writes and TEX2 merges.
void gs_load_clut(uint64_t tex0);
// A TRXDIR write.
void gs_start_transfer(uint64_t trxdir);
// One pixel of the active host-to-local transfer.
void gs_transfer_pixel(uint32_t value);
// Hands the pixels collected so far to a GPU backend.
void gs_flush_transfer();
// The host-to-local transfer in progress ends where it stands, as one the frame's share cuts:
// what it stored stays (a GPU backend is handed the same), data after it is data without a
// transfer. A GIF path calls it when it drops a packet inside the transfer's IMAGE data.
void gs_end_transfer();
// F9: the next frame end starts a capture.
void request_capture();

// ---- Primitive set-up ----------------------------------------------------------------
// A vertex register write; returns the new vertex count.
int gs_draw_primitive(uint64_t value, bool has_fog, bool kick);
// Returns when the software rasteriser has drawn every queued job (and frees the texel
// arrays kept for them).
void wait_rasteriser_idle();

// ---- The stamps of blocks --------------------------------------------------------------------
// Every write stamp (page_write_seq's) is also kept per 256-byte block it touches, in the
// pages a cached texture holds decoded texels of: a texture whose pages a buffer shares asks
// which of its own blocks were written. A page no texture holds answers for its blocks by its
// page stamp (as if every block of it were written then).
constexpr uint32_t kGsBlocks = kGsPages * 32;
// A format's blocks in its page: w x h pixels each, `cols` to a row of the page; block[i] the
// block number (0-31) at place i (row by row), place[b] the place of block b.
struct GsBlockLayout {
  uint8_t w, h, cols;
  uint8_t block[32], place[32];
};
const GsBlockLayout& gs_block_layout(uint32_t psm);
// The newest write stamp of a block of local memory (block numbers modulo the memory): never
// older than a write to it, never newer than its page's page_write_seq.
uint64_t gs_block_written_seq(uint32_t block);
// The blocks first_block .. first_block + 31 (modulo the memory) written after seq: bit k for
// block first_block + k.
uint32_t gs_blocks_written_since(uint32_t first_block, uint64_t seq);
// Puts every block's stamps back to 0 (with the pages'), no page held.
void gs_block_stamps_reset();
// A page of a cached texture comes to hold decoded texels of a page of local memory, or holds
// none any more (each hold is released once): its blocks' stamps are kept from the first hold
// to the last release. How many holds a page has.
void gs_page_hold(uint32_t page);
void gs_page_release(uint32_t page);
uint32_t gs_page_holders(uint32_t page);
// Tests: on, every page is held once more than the textures hold it (from every reset on),
// so that every write stamps its blocks.
void gs_hold_every_page_for_tests(bool on);
struct GsEveryPageHeldForTests {
  GsEveryPageHeldForTests() { gs_hold_every_page_for_tests(true); }
  ~GsEveryPageHeldForTests() { gs_hold_every_page_for_tests(false); }
  GsEveryPageHeldForTests(const GsEveryPageHeldForTests&) = delete;
  GsEveryPageHeldForTests& operator=(const GsEveryPageHeldForTests&) = delete;
};

// ---- The newest stamps of page ranges ----------------------------------------------------
// A primitive's stamps of the pages its box covers in one buffer: seq (a new draw_seq) into
// page_write_seq and page_draw_seq, kept in the summary the questions below read.
void gs_stamp_drawn_rect(uint64_t seq, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y0, uint32_t w,
                         uint32_t h);
// The newest page_write_seq and page_draw_seq of `count` consecutive pages from `first`
// (modulo the memory), or newer (never older): at most 22 steps, once the summary is made.
void gs_newest_page_stamps(uint32_t first, uint32_t count, uint64_t* newest_write, uint64_t* newest_draw);
// Whether the summary is made: false after a stamp went round it (a transfer, a copy, a
// replayed snapshot), when the next question first reads every page's stamps.
bool gs_page_stamps_summarised();
// The pages of `count` consecutive pages from `first` (modulo the memory) written after seq,
// into pages[] (room for kGsPages; a page may come twice): from the log of the newest writes
// when it reaches back to seq (a few steps after a few primitives), else through the summary,
// looking only into the groups written after seq. Returns how many; *steps is how many runs
// and stamps it looked at (at most 256 + 512 of the log's, then 8 + 64 + 512).
uint32_t gs_pages_written_since(uint32_t first, uint32_t count, uint64_t seq, uint32_t* pages, uint32_t* steps);
// Whether a queued draw (one not waited for) stamped a page of the range: a word of the
// queued-draw bitmap each 64 pages.
bool gs_pages_have_queued_draws(uint32_t first, uint32_t count);

// ---- Tests -------------------------------------------------------------------------------
// Waits for the rasteriser, then puts registers, memory, transfer state, counters and the
// texture cache back to their start values.
void gs_reset_for_tests();

}  // namespace gm3
