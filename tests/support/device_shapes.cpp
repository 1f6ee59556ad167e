#include "tests/support/device_shapes.h"

#include <time.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "runtime/core/dispatcher.h"
#include "runtime/core/dma.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/mpeg2.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/texcache.h"
#include "runtime/graphics/vif.h"
#include "runtime/graphics/vu.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "runtime/iop/spu2.h"
#include "runtime/iop/spu2_chip.h"
#include "tests/support/game_walk_shapes.h"
#include "tests/support/gs_stream.h"
#include "tests/support/mpeg2_stream_writer.h"
#include "tests/support/packet_builders.h"
#include "tests/support/tex_cache_fill.h"

namespace gm3::test {
namespace {

// Where the shapes put their packets and chains: a window of main RAM the random fields stay in.
constexpr uint32_t kPacketArea = 0x00200000, kPacketBytes = 0x00040000;
constexpr uint32_t kChainArea = 0x00300000, kChainBytes = 0x00100000;
// Where the IOP's shapes put their code and the nested call's stacks, in IOP memory.
constexpr uint32_t kIopShapeCode = 0x00100000, kIopShapeStack = 0x001F8000;

uint32_t below(ShapeRng& rng, uint32_t n) { return n ? static_cast<uint32_t>(rng() % n) : 0; }

// The packet one repetition sends (its quadwords), kept between prepare and run.
std::vector<uint8_t> g_packet;
std::vector<uint32_t> g_words;
// The movie decoder given g_packet as a whole stream: at most `pictures` of it decoded.
void decode_packet(int pictures) {
  static Mpeg2Decoder dec;
  mpeg2_init(&dec);
  mpeg2_append(&dec, g_packet.data(), g_packet.size());
  mpeg2_end_input(&dec);
  DecodedPicture out;
  for (int i = 0; i < pictures && mpeg2_next_picture(&dec, &out); ++i) {
  }
}

// The register writes of one repetition of a GS shape.
struct RegWrite {
  uint32_t reg;
  uint64_t value;
};
std::vector<RegWrite> g_writes;

constexpr uint32_t kFramePsms[] = {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S, kPsmZ32, kPsmZ24, kPsmZ16, kPsmZ16S};
constexpr uint32_t kTexPsms[] = {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S, kPsmT8,  kPsmT4,  kPsmT8H,
                                 kPsmT4HL, kPsmT4HH, kPsmZ32,  kPsmZ24,   kPsmZ16, kPsmZ16S};

constexpr uint32_t kIndexedPsms[] = {kPsmT8, kPsmT4, kPsmT8H, kPsmT4HL, kPsmT4HH};
constexpr uint32_t kClutPsms[] = {kPsmCt32, kPsmCt16, kPsmCt16S};

template <size_t N>
uint32_t pick(ShapeRng& rng, const uint32_t (&a)[N]) {
  return a[below(rng, N)];
}

// A drawing context of random formats: frame, depth, scissor, test, texture and blending.
void random_context(ShapeRng& rng, std::vector<RegWrite>& w) {
  w.push_back({gsreg::kFrame1, frame_reg(below(rng, 512), 1 + below(rng, 63), pick(rng, kFramePsms), 0)});
  w.push_back({gsreg::kZbuf1, zbuf_reg(below(rng, 512), pick(rng, kFramePsms), (rng() & 1) != 0)});
  w.push_back({gsreg::kScissor1, scissor_reg(0, below(rng, 2048), 0, below(rng, 2048))});
  w.push_back({gsreg::kTest1, rng() & 0x7FFFF});
  w.push_back({gsreg::kTex0_1, tex0_reg(below(rng, 16384), 1 + below(rng, 63), pick(rng, kTexPsms), below(rng, 11),
                                        below(rng, 11), (rng() & 1) != 0, below(rng, 4), below(rng, 16384),
                                        (rng() & 1) ? kPsmCt16 : kPsmCt32, below(rng, 32), below(rng, 8))});
  w.push_back({gsreg::kTex1_1, rng()});
  w.push_back({gsreg::kAlpha1, rng()});
  w.push_back({gsreg::kXyoffset1, 0});
}

// The GS registers the shapes write one at a time, each with a random value.
constexpr uint32_t kGsRegisters[] = {
    gsreg::kPrim,       gsreg::kRgbaq,      gsreg::kSt,         gsreg::kUv,         gsreg::kXyzf2,
    gsreg::kXyz2,       gsreg::kTex0_1,     gsreg::kTex0_2,     gsreg::kClamp1,     gsreg::kClamp2,
    gsreg::kFog,        gsreg::kXyzf3,      gsreg::kXyz3,       gsreg::kTex1_1,     gsreg::kTex1_2,
    gsreg::kTex2_1,     gsreg::kTex2_2,     gsreg::kXyoffset1,  gsreg::kXyoffset2,  gsreg::kPrmodecont,
    gsreg::kPrmode,     gsreg::kTexclut,    gsreg::kScanmsk,    gsreg::kMiptbp1_1,  gsreg::kMiptbp1_2,
    gsreg::kMiptbp2_1,  gsreg::kMiptbp2_2,  gsreg::kTexa,       gsreg::kFogcol,     gsreg::kTexflush,
    gsreg::kScissor1,   gsreg::kScissor2,   gsreg::kAlpha1,     gsreg::kAlpha2,     gsreg::kDimx,
    gsreg::kDthe,       gsreg::kColclamp,   gsreg::kTest1,      gsreg::kTest2,      gsreg::kPabe,
    gsreg::kFba1,       gsreg::kFba2,       gsreg::kFrame1,     gsreg::kFrame2,     gsreg::kZbuf1,
    gsreg::kZbuf2,      gsreg::kBitbltbuf,  gsreg::kTrxpos,     gsreg::kTrxreg,     gsreg::kTrxdir,
    gsreg::kHwreg,      gsreg::kSignal,     gsreg::kFinish,     gsreg::kLabel,
};

void run_writes() {
  for (const RegWrite& w : g_writes) gs_write_register(w.reg, w.value);
}

// A vertex of a primitive inside the scissor's reach.
uint64_t random_vertex(ShapeRng& rng) {
  return xyz_reg(static_cast<float>(below(rng, 2048)), static_cast<float>(below(rng, 2048)), static_cast<uint32_t>(rng()));
}

// A transfer's registers: formats, rectangle and direction (0 host to local, 1 local to host,
// 2 local to local).
void random_transfer(ShapeRng& rng, std::vector<RegWrite>& w, uint32_t dir) {
  const uint64_t bitblt = below(rng, 16384) | uint64_t{1 + below(rng, 63)} << 16 | uint64_t{pick(rng, kTexPsms)} << 24 |
                          uint64_t{below(rng, 16384)} << 32 | uint64_t{1 + below(rng, 63)} << 48 |
                          uint64_t{pick(rng, kTexPsms)} << 56;
  w.push_back({gsreg::kBitbltbuf, bitblt});
  w.push_back({gsreg::kTrxpos, rng() & 0x1FFF07FF07FFull});
  w.push_back({gsreg::kTrxreg, (1 + below(rng, 2048)) | uint64_t{1 + below(rng, 2048)} << 32});
  w.push_back({gsreg::kTrxdir, dir});
}

void random_bytes(ShapeRng& rng, std::vector<uint8_t>& out, uint32_t n) {
  out.resize(n);
  for (uint32_t i = 0; i < n; i += 8) {
    const uint64_t v = rng();
    std::memcpy(out.data() + i, &v, std::min<uint32_t>(8, n - i));
  }
}

// A GIF packet of one tag in format `flg` with random fields, preceded (IMAGE) by a PACKED A+D
// tag that starts a host-to-local transfer; at most `max_qwc` quadwords.
void random_gif_packet(ShapeRng& rng, uint32_t flg, uint32_t max_qwc) {
  GifPacket p;
  if (flg == 2) {
    std::vector<RegWrite> w;
    random_transfer(rng, w, 0);
    p.tag({static_cast<uint32_t>(w.size()), false, false, 0, 0, 1, gif_regs({0xE})});
    for (const RegWrite& r : w) p.ad(r.reg, r.value);
  }
  const uint32_t room = max_qwc - p.qwc() - 1;
  GifTag t;
  t.flg = flg;
  t.eop = true;
  t.pre = (rng() & 1) != 0;
  t.prim = static_cast<uint32_t>(rng() & 0x7FF);
  t.nreg = below(rng, 16);
  const uint32_t nreg = t.nreg == 0 ? 16 : t.nreg;
  std::vector<uint32_t> d;
  for (uint32_t i = 0; i < nreg; ++i) d.push_back(below(rng, 16));
  t.regs = gif_regs(d);
  const uint32_t per_loop = flg == 0 ? nreg : flg == 1 ? (nreg + 1) / 2 : 1;
  t.nloop = 1 + below(rng, std::max<uint32_t>(1, room / per_loop));
  p.tag(t);
  uint32_t data = flg == 1 ? (t.nloop * nreg + 1) / 2 : t.nloop * per_loop;
  data = std::min(data, room);
  for (uint32_t i = 0; i < data; ++i) p.qw(rng(), rng());
  g_packet = p.bytes();
}


// The IOP's shapes of kernel calls: their code, their parameter records and a SIF DMA list.
constexpr uint32_t kIopShapeParams = 0x000FF000, kIopShapeList = 0x000F0000;

// A random address the IOP's kernel calls are given: RAM, space that nothing answers, the SPU2's
// window, the scratchpad.
uint32_t iop_shape_address(ShapeRng& rng) {
  switch (below(rng, 4)) {
    case 0: return 0x00800000u + below(rng, 0x1E000000u);
    case 1: return 0x1F900000u + below(rng, 0x800);
    case 2: return 0x1F800000u + below(rng, 0x400);
    default: return below(rng, 0x200000);
  }
}
// A size of every power of two up to 2^31, or a few bytes.
uint32_t iop_shape_size(ShapeRng& rng) {
  const uint32_t bits = below(rng, 32);
  return (uint32_t{1} << bits) + below(rng, uint32_t{1} << std::min<uint32_t>(bits, 16));
}

// RAM of bytes that are not 0 (texts without an end, compares that find no difference), the
// native exports bound, and a thread parameter record.
void prepare_iop_kernel_calls(ShapeRng& rng) {
  if (iop_export_count() == 0) iop_register_native_exports();
  std::memset(iop_ram_pointer(), static_cast<int>(0x41 + below(rng, 26)), 0x200000);
  iop_write_u32(kIopShapeParams, 0);
  iop_write_u32(kIopShapeParams + 4, 0);
  iop_write_u32(kIopShapeParams + 8, kIopShapeCode);
  iop_write_u32(kIopShapeParams + 12, 256 * below(rng, 64));
  iop_write_u32(kIopShapeParams + 16, 1 + below(rng, 120));
}

// A native export the IOP's shape code calls, with its a0..a2.
struct IopShapeCall {
  uint32_t id;
  uint32_t args[3];
};

// IOP code at kIopShapeCode that makes the calls in order `rounds` times, each through a stub of
// its own as an import is called (the kernel call returns to ra).
void put_iop_kernel_calls(const std::vector<IopShapeCall>& calls, uint32_t rounds) {
  uint32_t at = kIopShapeCode;
  auto put = [&](uint32_t word) {
    iop_write_u32(at, word);
    at += 4;
  };
  constexpr uint32_t kStubs = kIopShapeCode + 0x200;
  put(31u << 21 | 16u << 11 | 0x21);                // addu s0, ra, zero
  put(13u << 26 | 25u << 16 | rounds);              // ori t9, zero, rounds
  const uint32_t loop = at;
  for (size_t c = 0; c < calls.size(); ++c) {
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t reg = 4 + k, arg = calls[c].args[k];
      put(15u << 26 | reg << 16 | arg >> 16);                   // lui a_k
      put(13u << 26 | reg << 21 | reg << 16 | (arg & 0xFFFF));  // ori a_k
    }
    const uint32_t stub = kStubs + 8 * static_cast<uint32_t>(c);
    put(3u << 26 | (stub >> 2 & 0x03FFFFFF));       // jal stub
    put(0);
    iop_write_u32(stub, (kIopHleCodeBase + calls[c].id) << 6 | 12);  // the stub: the kernel call
  }
  put(9u << 26 | 25u << 21 | 25u << 16 | 0xFFFF);   // addiu t9, t9, -1
  const int32_t back = (static_cast<int32_t>(loop) - static_cast<int32_t>(at + 4)) / 4;
  put(5u << 26 | 25u << 21 | (static_cast<uint32_t>(back) & 0xFFFF));  // bne t9, zero, loop
  put(0);
  put(16u << 21 | 0x08);  // jr s0
  put(0);
  g_words.assign(1, 0);
}
void put_iop_kernel_calls(uint32_t id, const uint32_t (&args)[3], uint32_t rounds) {
  put_iop_kernel_calls({{id, {args[0], args[1], args[2]}}}, rounds);
}

void run_iop_shape_code() {
  g_iop.nested_stack_base = kIopShapeStack;
  iop_nested_call(kIopShapeCode, g_words[0], 0);
}

// Set-up of a shape's repetition that is not its work: it takes from a whole share of its own,
// so that it is made whole whatever the shape's share has left, and the shape's share is as it
// was after it (the shape's units are its runs' alone).
template <class SetUp>
void untaken(SetUp&& set_up) {
  const uint64_t left = work_share_left();
  work_share_open();
  set_up();
  work_share_open(left);
}

// The texture cache's look-up shapes: the cache full of PSMT8 entries with 64 CLUT copies each,
// scattered over the heap, and the look-ups (TEX0, CLUT key) of one repetition.
enum class TexLookups { kAnotherTexture, kAnotherCopy, kNewCopy, kEvictions };
constexpr uint32_t kTexShapeCluts = 64;
test::ScatteredTexCache g_tex_fill;
struct TexLookup {
  uint64_t tex0, clut_key;
};
std::vector<TexLookup> g_tex_lookups;
uint64_t g_tex_new_key = 0x900000;
uint32_t g_tex_new_base = 0;

void prepare_tex_lookups(TexLookups kind, ShapeRng& rng) {
  // The cache is filled at the shape's first repetition (the devices' reset empties it), and
  // anew for each repetition of evictions (which remove every entry filled).
  if (tex_cache_stats().new_decodes == 0 || kind == TexLookups::kEvictions)
    untaken([] {
      tex_cache_reset();
      g_tex_fill = {};
      g_tex_fill = fill_tex_cache_scattered(kTexShapeCluts);
    });
  g_tex_lookups.clear();
  const auto entry = [&rng] { return g_tex_fill.tex0[below(rng, static_cast<uint32_t>(g_tex_fill.tex0.size()))]; };
  switch (kind) {
    case TexLookups::kAnotherTexture:
      // Each look-up of an entry other than the last, through the copy it was drawn with last.
      for (int k = 0; k < 1024; ++k) g_tex_lookups.push_back({entry(), kScatteredClutKey + kTexShapeCluts - 1});
      break;
    case TexLookups::kAnotherCopy: {
      // One entry looked up again and again, each time through another of its copies, one of
      // those its places hold last (its places searched nearly whole).
      const uint64_t tex0 = entry();
      uint32_t c = 0;
      for (int k = 0; k < 1024; ++k) {
        const uint32_t was = c;
        while (c == was) c = kTexShapeCluts / 2 + below(rng, kTexShapeCluts / 2);
        g_tex_lookups.push_back({tex0, kScatteredClutKey + c});
      }
      break;
    }
    case TexLookups::kNewCopy:
      // Each look-up of an entry at random through a CLUT it has no copy of (its 64 held: the
      // least recently used goes).
      for (int k = 0; k < 1024; ++k) g_tex_lookups.push_back({entry(), ++g_tex_new_key});
      break;
    case TexLookups::kEvictions:
      // New 1 x 1 entries at new bases, each removing the least recently used entry and its
      // 64 copies.
      for (uint32_t k = 0; k < kTexCacheMaxEntries; ++k) {
        g_tex_new_base = (g_tex_new_base + 1) % (140 * 32);
        g_tex_lookups.push_back({tex0_reg(g_tex_new_base, 1, kPsmCt32, 0, 0, true, 0), 0});
      }
      break;
  }
}

void run_tex_lookups() {
  RasterPrim prim{};
  for (const TexLookup& l : g_tex_lookups) {
    g_gs.clut_hash = l.clut_key;
    if (!tex_cache_lookup(l.tex0, 0, &prim)) return;  // the share is spent
  }
}

// The texture cache's shapes of textures looked up after their pages were written: the writes'
// stamps made before each repetition (the draws' own work is their shapes'), and the blocks
// the last look-up found written decoded again, neither taking from the share.
enum class TexWritten { kBlockOfEachPage, kBlockOfEachPageDrawQueued, kSmallTexturesEverywhere };
std::vector<uint64_t> g_tex_written;  // the textures a repetition looks up

// Decodes every block of the entry of `tex0` not decoded (made first when it is not cached).
void decode_whole(uint64_t tex0) {
  RasterPrim prim{};
  tex_cache_lookup(tex0, 0, &prim);
  GsVertex v[3]{};  // no q: the whole texture
  tex_cache_decode_region(tex_cache_current(), v, 0, false, 0, 0);
}

void prepare_tex_written(TexWritten kind, ShapeRng& rng) {
  GsState& gs = g_gs;
  untaken([&] {
    if (kind == TexWritten::kSmallTexturesEverywhere) {
      // 256 textures of 64 x 32 texels, one page each, at every other page.
      if (g_tex_written.size() != kTexCacheMaxEntries) {
        g_tex_written.clear();
        for (uint32_t k = 0; k < kTexCacheMaxEntries; ++k) g_tex_written.push_back(tex0_reg(64 * k, 1, kPsmCt32, 6, 5, true, 0));
      }
    } else {
      // A 1024 x 1024 texture filling local memory, and a point drawn by the workers queued before
      // its look-up (a frame in its memory: the point writes a page of it too).
      g_tex_written.assign(1, tex0_reg(0, 16, kPsmCt32, 10, 10, true, 0));
      if (kind == TexWritten::kBlockOfEachPageDrawQueued && raster_worker_count() == 0) {
        raster_set_workers_for_tests(2);
        gs_setup_frame(0, 10, kPsmCt32, 640, 448);
        gs_write_register(gsreg::kPrim, 0);
      }
    }
    for (const uint64_t tex0 : g_tex_written) decode_whole(tex0);
    // A block of each page written. The texture filling local memory: every page, the 256-run
    // log of writes overflows and its look-up walks the pages' summary. The small ones: each
    // texture's page in a random order, a run of the log each, so that each look-up walks the
    // whole log for the one run that meets its page.
    std::vector<uint32_t> pages;
    for (uint32_t page = 0; page < kGsPages; page += kind == TexWritten::kSmallTexturesEverywhere ? 2 : 1)
      pages.push_back(page);
    if (kind == TexWritten::kSmallTexturesEverywhere) std::shuffle(pages.begin(), pages.end(), rng);
    for (const uint32_t page : pages) {
      const uint32_t x = page % 16 * 64 + 8 * below(rng, 8), y = page / 16 * 32 + 8 * below(rng, 4);
      gs_stamp_drawn_rect(++gs.draw_seq, kPsmCt32, 0, 16, x, y, 1, 1);
    }
  });
  g_words.assign({below(rng, 640), below(rng, 448)});
}

void run_tex_written() {
  if (raster_worker_count() != 0)
    gs_write_register(gsreg::kXyz2, xyz_reg(static_cast<float>(g_words[0]), static_cast<float>(g_words[1]), 0));
  RasterPrim prim{};
  for (const uint64_t tex0 : g_tex_written)
    if (!tex_cache_lookup(tex0, 0, &prim)) return;  // the share is spent
}

std::vector<DeviceShape> build_shapes() {
  std::vector<DeviceShape> shapes;
  // ---- The door: a register of no work, its cost a repetition's allowance ----
  shapes.push_back({kDoorShapeName,
                    [](ShapeRng& rng) {
                      g_writes.clear();
                      for (int i = 0; i < 16; ++i) g_writes.push_back({gsreg::kFogcol, rng()});
                    },
                    run_writes});
  // ---- GS registers, each with a random value over a random context ----
  for (uint32_t reg : kGsRegisters) {
    char name[64];
    std::snprintf(name, sizeof(name), "GS: register %02X", reg);
    shapes.push_back({name,
                      [reg](ShapeRng& rng) {
                        g_writes.clear();
                        random_context(rng, g_writes);
                        for (int i = 0; i < 8; ++i) g_writes.push_back({reg, rng()});
                      },
                      run_writes});
  }
  // ---- CLUT loads: texture registers of indexed formats that load the CLUT each time ----
  // (In the register shapes a random TEX0 loads it seldom, and a rare load is not seen past the
  // context's writes.)
  shapes.push_back({"GS: CLUT loads",
                    [](ShapeRng& rng) {
                      g_writes.clear();
                      random_context(rng, g_writes);
                      for (int i = 0; i < 64; ++i)
                        g_writes.push_back({(rng() & 1) ? gsreg::kTex0_1 : gsreg::kTex0_2,
                                            tex0_reg(below(rng, 16384), 1 + below(rng, 63), pick(rng, kIndexedPsms),
                                                     below(rng, 11), below(rng, 11), (rng() & 1) != 0, below(rng, 4),
                                                     below(rng, 16384), pick(rng, kClutPsms), below(rng, 32), 1 + below(rng, 3))});
                    },
                    run_writes});
  // ---- GS primitives: each kind, flat or shaded, textured or not, fogged, blended ----
  for (uint32_t kind = 0; kind < 8; ++kind) {
    for (uint32_t flags : {0u, kIip | kTme, kIip | kTme | kFge | kAbe | kFst}) {
      char name[64];
      std::snprintf(name, sizeof(name), "GS: primitive %u flags %03X", kind, flags);
      shapes.push_back({name,
                        [kind, flags](ShapeRng& rng) {
                          g_writes.clear();
                          random_context(rng, g_writes);
                          g_writes.push_back({gsreg::kPrim, kind | flags});
                          const uint32_t vertices = 1 + below(rng, 6);
                          for (uint32_t v = 0; v < vertices; ++v) {
                            g_writes.push_back({gsreg::kRgbaq, rng()});
                            g_writes.push_back({gsreg::kSt, st_reg(static_cast<float>(below(rng, 4)), static_cast<float>(below(rng, 4)))});
                            g_writes.push_back({gsreg::kUv, rng() & 0x3FFF3FFF});
                            g_writes.push_back({(rng() & 1) ? gsreg::kXyzf2 : gsreg::kXyz2, random_vertex(rng)});
                          }
                        },
                        run_writes, kind == 6 && flags == 0});
    }
  }
  // ---- GS primitives the alpha test drops whole (ATST NEVER, AFAIL KEEP): a strip of
  // triangles, shaded and textured, each found dropped after its set-up's registers are read ----
  shapes.push_back({"GS: a strip of triangles the alpha test drops whole",
                    [](ShapeRng& rng) {
                      g_writes.clear();
                      random_context(rng, g_writes);
                      g_writes.push_back({gsreg::kTest1, 1});  // ATE on, ATST NEVER, AFAIL KEEP
                      g_writes.push_back({gsreg::kPrim, 4 | kIip | kTme});
                      for (uint32_t v = 0; v < 256; ++v) {
                        g_writes.push_back({gsreg::kRgbaq, rng()});
                        g_writes.push_back({gsreg::kSt, st_reg(static_cast<float>(below(rng, 4)), static_cast<float>(below(rng, 4)))});
                        g_writes.push_back({gsreg::kXyz2, random_vertex(rng)});
                      }
                    },
                    run_writes});
  // ---- A texture sampled after its pages were drawn: sprites into its memory, each followed
  // by a textured point that samples it (its entry's look-up finds the pages written) ----
  shapes.push_back({"GS: a texture sampled after its pages were drawn",
                    [](ShapeRng& rng) {
                      g_writes.clear();
                      random_context(rng, g_writes);
                      const uint32_t tbp = below(rng, 16384), tbw = 1 + below(rng, 63);
                      const uint64_t tex = tex0_reg(tbp, tbw, pick(rng, kTexPsms), below(rng, 11), below(rng, 11),
                                                    (rng() & 1) != 0, below(rng, 4));
                      g_writes.push_back({gsreg::kClamp1, rng()});
                      for (int i = 0; i < 8; ++i) {
                        g_writes.push_back({gsreg::kFrame1, frame_reg((tbp / 32 + below(rng, 4)) % 512, tbw, pick(rng, kFramePsms), 0)});
                        g_writes.push_back({gsreg::kPrim, 6});
                        g_writes.push_back({gsreg::kXyz2, random_vertex(rng)});
                        g_writes.push_back({gsreg::kXyz2, random_vertex(rng)});
                        g_writes.push_back({gsreg::kTex0_1, tex});
                        g_writes.push_back({gsreg::kPrim, 0 | kTme | kFst});
                        g_writes.push_back({gsreg::kUv, rng() & 0x3FFF3FFF});
                        g_writes.push_back({gsreg::kXyz2, random_vertex(rng)});
                      }
                    },
                    run_writes});
  // ---- GS transfers: host to local (with its data), local to host, local to local ----
  for (uint32_t dir = 0; dir < 3; ++dir) {
    shapes.push_back({"GS: transfer direction " + std::to_string(dir),
                      [dir](ShapeRng& rng) {
                        g_writes.clear();
                        random_transfer(rng, g_writes, dir);
                        random_bytes(rng, g_packet, dir == 0 ? 16 * (1 + below(rng, 4096)) : 0);
                      },
                      [] {
                        run_writes();
                        if (!g_packet.empty()) gs_transfer_qwords(g_packet.data(), static_cast<uint32_t>(g_packet.size() / 16));
                      }});
  }
  // ---- A host-to-local transfer of the most pixels (TRXREG's largest height) written a step at a
  // time, so that every run of steps settles what it owes: through HWREG (two pixels a register
  // write, A+D writes on the GIF channel's path), and as IMAGE quadwords into a format the packed paths do not take (a damaged DPSM:
  // four pixels a quadword, each quadword on its own). Each shape spends its share inside a
  // transfer, where the step that the share cannot give cuts it ----
  for (const bool hwreg : {true, false}) {
    shapes.push_back({hwreg ? "GS: HWREG writes of a transfer of the most pixels"
                            : "GS: IMAGE quadwords one at a time, a transfer of the most pixels in a damaged format",
                      [hwreg](ShapeRng& rng) {
                        static constexpr uint32_t kDamagedPsms[] = {0x03, 0x04, 0x0B, 0x12, 0x20, 0x33, 0x3F};
                        const uint32_t psm = hwreg ? pick(rng, kTexPsms) : pick(rng, kDamagedPsms);
                        g_writes.clear();
                        g_writes.push_back({gsreg::kBitbltbuf, uint64_t{below(rng, 16384)} << 32 |
                                                                   uint64_t{1 + below(rng, 63)} << 48 | uint64_t{psm} << 56});
                        g_writes.push_back({gsreg::kTrxpos, (rng() & 0x07FF07FF) << 32});
                        g_writes.push_back({gsreg::kTrxreg, (1 + below(rng, 4095)) | uint64_t{4095} << 32});
                        g_writes.push_back({gsreg::kTrxdir, 0});
                        if (hwreg) {
                          GifPacket p;
                          p.tag({4095, true, false, 0, 0, 1, gif_regs({0xE})});
                          for (int k = 0; k < 4095; ++k) p.ad(gsreg::kHwreg, rng());
                          g_packet = p.bytes();
                        } else {
                          random_bytes(rng, g_packet, 16 * 4096);
                        }
                      },
                      [hwreg] {
                        run_writes();
                        const uint32_t qwc = static_cast<uint32_t>(g_packet.size() / 16);
                        if (hwreg) {
                          gif_path_transfer(3, g_packet.data(), qwc);
                          gif_path_drop(3);
                        } else {
                          gs_transfer_qwords(g_packet.data(), qwc);
                        }
                        gs_end_transfer();
                      }});
  }
  // ---- Host-to-local transfer starts while a draw is queued beside their rectangle: a column of
  // the most rows of pages (64 of a 32-bit format's), its pages not queued, each row walked ----
  shapes.push_back({"GS: transfer starts over the most rows of pages beside a queued draw",
                    [](ShapeRng& rng) {
                      static constexpr uint32_t kPsms32[] = {kPsmCt32, kPsmCt24, kPsmZ32, kPsmZ24};
                      const uint32_t psm = pick(rng, kPsms32), column = below(rng, 31);
                      const uint32_t bw = column + 2 + below(rng, 62 - column), bp = 32 * below(rng, 512);
                      const uint32_t y = below(rng, 2048), w = 1 + below(rng, 64);
                      g_writes.clear();
                      g_writes.push_back({gsreg::kBitbltbuf, uint64_t{bp} << 32 | uint64_t{bw} << 48 | uint64_t{psm} << 56});
                      g_writes.push_back({gsreg::kTrxpos, uint64_t{64 * column} << 32 | uint64_t{y} << 48});
                      g_writes.push_back({gsreg::kTrxreg, w | uint64_t{2048} << 32});
                      for (int k = 0; k < 1024; ++k) g_writes.push_back({gsreg::kTrxdir, 0});
                      // A draw queued in the next column's page of a random row of the rectangle.
                      GsState& gs = g_gs;
                      gs_stamp_rect_pages(gs.page_draw_seq, ++gs.draw_seq, psm, bp, bw, 64 * (column + 1),
                                          (y + 32 * below(rng, 64)) & 0x7FF, 1, 1);
                    },
                    [] {
                      run_writes();
                      gs_end_transfer();
                    }});
  // ---- GIF packets in each format on each path ----
  const char* formats[] = {"PACKED", "REGLIST", "IMAGE"};
  for (int path = 1; path <= 3; ++path) {
    for (uint32_t flg = 0; flg < 3; ++flg) {
      const uint32_t max_qwc = path == 1 ? 1024 : 4096;
      shapes.push_back({"GIF path " + std::to_string(path) + ": " + formats[flg],
                        [flg, max_qwc](ShapeRng& rng) {
                          g_writes.clear();
                          random_context(rng, g_writes);
                          random_gif_packet(rng, flg, max_qwc);
                        },
                        [path] {
                          run_writes();
                          const uint32_t qwc = static_cast<uint32_t>(g_packet.size() / 16);
                          if (path == 1) {
                            std::memcpy(vu_data_memory(1), g_packet.data(), std::min<size_t>(g_packet.size(), 16384));
                            vu1_xgkick(vu_data_memory(1), 0);
                          } else {
                            gif_path_transfer(path, g_packet.data(), qwc);
                          }
                          gif_path_drop(path);
                        },
                        path == 3 && flg == 0});
    }
  }
  // ---- GIF tags of the most NLOOP x NREG (32767 x 16 quadwords claimed), PACKED and
  // REGLIST, with as much data as the path's packet holds ----
  for (int path : {1, 3}) {
    for (uint32_t flg : {0u, 1u}) {
      shapes.push_back({"GIF path " + std::to_string(path) + ": a tag of the most NLOOP x NREG, " + formats[flg],
                        [path, flg](ShapeRng& rng) {
                          g_writes.clear();
                          random_context(rng, g_writes);
                          GifPacket p;
                          std::vector<uint32_t> d;
                          for (uint32_t i = 0; i < 16; ++i) d.push_back(below(rng, 16));
                          p.tag({32767, true, false, 0, flg, 0, gif_regs(d)});
                          const uint32_t data = (path == 1 ? 1024 : 4096) - 1;
                          for (uint32_t i = 0; i < data; ++i) p.qw(rng(), rng());
                          g_packet = p.bytes();
                        },
                        [path] {
                          run_writes();
                          if (path == 1) {
                            std::memcpy(vu_data_memory(1), g_packet.data(), std::min<size_t>(g_packet.size(), 16384));
                            vu1_xgkick(vu_data_memory(1), 0);
                          } else {
                            gif_path_transfer(path, g_packet.data(), static_cast<uint32_t>(g_packet.size() / 16));
                          }
                          gif_path_drop(path);
                        }});
    }
  }
  // ---- GIF packets whose only work is the path's own: A+D writes of a register of no work ----
  // (Each write's units are the path's take alone, so a path that took nothing would be seen.)
  for (int path : {1, 3}) {
    shapes.push_back({"GIF path " + std::to_string(path) + ": writes of no work",
                      [path](ShapeRng& rng) {
                        const uint32_t writes = 1 + below(rng, path == 1 ? 1023 : 4095);
                        GifPacket p;
                        p.tag({writes, true, false, 0, 0, 1, gif_regs({0xE})});
                        for (uint32_t i = 0; i < writes; ++i) p.ad(gsreg::kFogcol, rng() & 0xFFFFFF);
                        g_packet = p.bytes();
                      },
                      [path] {
                        if (path == 1) {
                          std::memcpy(vu_data_memory(1), g_packet.data(), g_packet.size());
                          vu1_xgkick(vu_data_memory(1), 0);
                        } else {
                          gif_path_transfer(path, g_packet.data(), static_cast<uint32_t>(g_packet.size() / 16));
                        }
                        gif_path_drop(path);
                      }});
  }
  // ---- VIF commands on both VIFs ----
  const uint32_t vif_commands[] = {vifcmd::kNop,    vifcmd::kStcycl, vifcmd::kOffset, vifcmd::kBase,  vifcmd::kItop,
                                   vifcmd::kStmod,  vifcmd::kMskpath3, vifcmd::kMark, vifcmd::kFlushe, vifcmd::kFlush,
                                   vifcmd::kFlusha, vifcmd::kMscal,  vifcmd::kMscalf, vifcmd::kMscnt, vifcmd::kStmask,
                                   vifcmd::kStrow,  vifcmd::kStcol,  vifcmd::kMpg,    vifcmd::kDirect, vifcmd::kDirecthl};
  std::vector<uint32_t> cmds(std::begin(vif_commands), std::end(vif_commands));
  for (uint32_t unpack = 0x60; unpack < 0x80; ++unpack) cmds.push_back(unpack);
  for (int unit = 0; unit < 2; ++unit) {
    for (uint32_t cmd : cmds) {
      char name[64];
      std::snprintf(name, sizeof(name), "VIF%d: command %02X", unit, cmd);
      shapes.push_back({name,
                        [cmd](ShapeRng& rng) {
                          g_words.clear();
                          const uint32_t codes = 1 + below(rng, 8);
                          for (uint32_t c = 0; c < codes; ++c) {
                            g_words.push_back(vif_code(cmd, below(rng, 256), static_cast<uint32_t>(rng() & 0xFFFF)));
                            const uint32_t data = below(rng, 1024);
                            for (uint32_t i = 0; i < data; ++i) g_words.push_back(static_cast<uint32_t>(rng()));
                          }
                          while (g_words.size() % 4) g_words.push_back(0);
                          uint8_t* micro = vu_micro_memory(1);
                          for (uint32_t i = 0; i < 16384; i += 8) {
                            const uint64_t v = rng();
                            std::memcpy(micro + i, &v, 8);
                          }
                        },
                        [unit] {
                          vif_dma_transfer(unit, g_words.data(), static_cast<uint32_t>(g_words.size() / 4));
                          vif_drop_part(unit);
                        }});
    }
  }
  // ---- DMA tags on the chained channels, each chain of random tags of one id ----
  const int channels[] = {kDmaVif0, kDmaVif1, kDmaGif, kDmaSif0, kDmaSif1, kDmaToSpr};
  for (int ch : channels) {
    for (uint32_t id = 0; id < 8; ++id) {
      char name[64];
      std::snprintf(name, sizeof(name), "DMA channel %d: tag %u", ch, id);
      shapes.push_back({name,
                        [id](ShapeRng& rng) {
                          for (uint32_t a = kChainArea; a < kChainArea + 0x10000; a += 16) {
                            const DmaTagId tag = static_cast<DmaTagId>((rng() & 3) ? id : below(rng, 8));
                            put_dma_tag(a, tag, below(rng, 64), kChainArea + 16 * below(rng, kChainBytes / 16), false,
                                        static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()));
                          }
                          g_words.assign(1, kChainArea + 16 * below(rng, 0x1000));
                        },
                        [ch] { dma_start_chain(ch, g_words[0]); },
                        ch == kDmaGif && id == 1});
    }
  }
  // ---- A chain whose only work is its own walk: tags that move no data ----
  shapes.push_back({"DMA channel 2: tags of no data",
                    [](ShapeRng& rng) {
                      const uint32_t tags = 1 + below(rng, 4095);
                      for (uint32_t k = 0; k + 1 < tags; ++k)
                        put_dma_tag(kChainArea + 16 * k, DmaTagId::kNext, 0, kChainArea + 16 * (k + 1));
                      put_dma_tag(kChainArea + 16 * (tags - 1), DmaTagId::kEnd, 0);
                    },
                    [] { dma_start_chain(kDmaGif, kChainArea); }});
  // ---- The scratchpad's channels in normal mode ----
  for (int ch : {kDmaToSpr, kDmaFromSpr}) {
    shapes.push_back({"scratchpad: channel " + std::to_string(ch),
                      [](ShapeRng& rng) {
                        // Up to the quadword count's largest: the scratchpad's side wraps.
                        g_words.assign({kPacketArea + 16 * below(rng, kPacketBytes / 16), 1 + below(rng, 0xFFFF),
                                        16 * below(rng, 1024)});
                      },
                      [ch] {
                        mem_write32(dma_chcr_address(ch) + kDmaSadr, g_words[2]);
                        dma_start_normal(ch, g_words[0], g_words[1]);
                      }});
  }
  // ---- SPU2: registers, voices mixed, sound DMA ----
  shapes.push_back({"SPU2: registers and a mix",
                    [](ShapeRng& rng) {
                      g_words.clear();
                      for (int i = 0; i < 64; ++i) g_words.push_back(static_cast<uint32_t>((rng() & 0x7FE) << 16 | (rng() & 0xFFFF)));
                      g_words.push_back(1 + below(rng, 4096));
                    },
                    [] {
                      for (size_t i = 0; i + 1 < g_words.size(); ++i) spu2_write_register(g_words[i] >> 16, g_words[i] & 0xFFFF);
                      spu2_mix(g_words.back());
                    }});
  shapes.push_back({"SPU2: voices keyed on and mixed",
                    [](ShapeRng& rng) {
                      g_words.clear();
                      for (uint32_t core = 0; core < 2; ++core)
                        for (uint32_t v = 0; v < 24; ++v)
                          for (uint32_t r = 0; r < 8; ++r)
                            g_words.push_back(static_cast<uint32_t>((0x400 * core + 16 * v + 2 * r) << 16 | (rng() & 0xFFFF)));
                      g_words.push_back(1 + below(rng, 4096));
                    },
                    [] {
                      for (size_t i = 0; i + 1 < g_words.size(); ++i) spu2_write_register(g_words[i] >> 16, g_words[i] & 0xFFFF);
                      spu2_mix(g_words.back());
                    }});
  shapes.push_back({"SPU2: sound DMA",
                    [](ShapeRng& rng) {
                      g_words.assign({static_cast<uint32_t>(rng() & 1), below(rng, 0x200000) & ~1u,
                                      2 * below(rng, 0x20000), static_cast<uint32_t>(rng() & 1)});
                    },
                    [] {
                      spu2_dma_transfer(g_words[0], g_words[1], g_words[2], g_words[3] != 0);
                      spu2_dma_complete(g_words[0]);
                    }});
  // ---- SIF: DMA from the EE to the IOP's memory ----
  shapes.push_back({"SIF: DMA to the IOP",
                    [](ShapeRng& rng) {
                      g_words.assign({kPacketArea + 16 * below(rng, kPacketBytes / 16), below(rng, 0x200000) & ~15u,
                                      16 * (1 + below(rng, 0x10000))});
                    },
                    [] { sif_dma_to_iop(g_words[0], g_words[1], g_words[2]); }});
  // ---- SIF: a DMA list whose work is its own walk: descriptors of small copies ----
  shapes.push_back({"SIF: a DMA list of small copies",
                    [](ShapeRng& rng) {
                      const uint32_t n = 1 + below(rng, 4096);
                      for (uint32_t k = 0; k < n; ++k) {
                        const uint32_t d = kChainArea + 16 * k;
                        mem_write32(d, kPacketArea + 16 * below(rng, kPacketBytes / 16));
                        mem_write32(d + 4, below(rng, 0x200000) & ~15u);
                        mem_write32(d + 8, 16 * below(rng, 4));
                        mem_write32(d + 12, 0);
                      }
                      g_words.assign(1, n);
                    },
                    [] {
                      g_iop_run.enabled = true;  // the list moves only where the IOP is there
                      Ctx ctx{};
                      ctx.set_a0(kChainArea);
                      ctx.set_a1(g_words[0]);
                      hle_sceSifSetDma(&ctx);
                      g_iop_run.enabled = false;
                    }});
  // ---- The IOP's interpreter: a loop of random register arithmetic ----
  shapes.push_back({"IOP: a loop of arithmetic",
                    [](ShapeRng& rng) {
                      // t9 = a0; body; t9 -= 1; bne t9, 0, body; nop; jr ra; nop
                      static constexpr uint32_t kFuncts[] = {0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B, 0x00, 0x02, 0x03};
                      const uint32_t body = 1 + below(rng, 256);
                      uint32_t at = kIopShapeCode;
                      auto put = [&](uint32_t word) {
                        iop_write_u32(at, word);
                        at += 4;
                      };
                      put(4u << 21 | 25u << 11 | 0x21);  // addu t9, a0, zero
                      for (uint32_t i = 0; i < body; ++i) {
                        const uint32_t funct = pick(rng, kFuncts);
                        const uint32_t rs = 8 + below(rng, 8), rt = 8 + below(rng, 8), rd = 8 + below(rng, 8);
                        put(rs << 21 | rt << 16 | rd << 11 | (funct <= 0x03 ? below(rng, 32) << 6 : 0) | funct);
                      }
                      put(9u << 26 | 25u << 21 | 25u << 16 | 0xFFFF);                                 // addiu t9, t9, -1
                      put(5u << 26 | 25u << 21 | ((static_cast<uint32_t>(-static_cast<int32_t>(body + 2))) & 0xFFFF));  // bne t9, zero
                      put(0);
                      put(31u << 21 | 0x08);  // jr ra
                      put(0);
                      g_words.assign(1, 1 + below(rng, 64));
                    },
                    [] {
                      g_iop.nested_stack_base = kIopShapeStack;
                      iop_nested_call(kIopShapeCode, g_words[0], 0);
                    }});
  // ---- The IOP's kernel calls sized by a register or by its memory ----
  // Each repetition calls one with random arguments: addresses in RAM (filled with bytes that are
  // not 0, so that a text's walk or a compare runs as far as it can), in space that nothing
  // answers, in the SPU2's window; sizes of every power of two up to 2^31.
  struct SizedCall {
    const char* library;
    int32_t index;
    const char* name;
  };
  static constexpr SizedCall kSizedCalls[] = {
      {"sysclib", 11, "memcmp"},  {"sysclib", 12, "memcpy"},  {"sysclib", 13, "memmove"},   {"sysclib", 14, "memset"},
      {"sysclib", 17, "bzero"},   {"sysclib", 20, "strcat"},  {"sysclib", 21, "strchr"},    {"sysclib", 22, "strcmp"},
      {"sysclib", 23, "strcpy"},  {"sysclib", 27, "strlen"},  {"sysclib", 29, "strncmp"},   {"sysclib", 30, "strncpy"},
      {"sysclib", 32, "strrchr"}, {"sysclib", 34, "strstr"},  {"sysclib", 40, "wmemcopy"},  {"sysclib", 41, "wmemset"},
      {"cdvdman", 6, "sceCdRead"}, {"sysmem", 4, "AllocSysMemory"}, {"thbase", 4, "CreateThread"},
      {"sifman", 7, "sceSifSetDma"},
  };
  for (const SizedCall& call : kSizedCalls) {
    shapes.push_back({std::string("IOP: kernel call ") + call.name,
                      [call](ShapeRng& rng) {
                        prepare_iop_kernel_calls(rng);
                        const uint32_t a0 = iop_shape_address(rng), a1 = iop_shape_address(rng);
                        const uint32_t a2 = iop_shape_size(rng);
                        uint32_t args[3] = {a0, a1, a2};
                        if (std::strcmp(call.name, "bzero") == 0) args[1] = a2;
                        if (std::strcmp(call.name, "AllocSysMemory") == 0) args[0] = below(rng, 3);
                        if (std::strcmp(call.name, "CreateThread") == 0) args[0] = kIopShapeParams;
                        if (std::strcmp(call.name, "sceSifSetDma") == 0) {
                          args[0] = kIopShapeList;
                          args[1] = 1 + below(rng, 64);
                          for (uint32_t k = 0; k < args[1]; ++k) {
                            iop_write_u32(kIopShapeList + 16 * k, iop_shape_address(rng));
                            iop_write_u32(kIopShapeList + 16 * k + 4, kPacketArea + 16 * below(rng, kPacketBytes / 16));
                            iop_write_u32(kIopShapeList + 16 * k + 8, 16 * below(rng, kPacketBytes / 16));
                          }
                        }
                        put_iop_kernel_calls(static_cast<uint32_t>(iop_find_export(call.library, call.index)), args,
                                             1 + below(rng, 16));
                      },
                      run_iop_shape_code});
  }
  // ---- The IOP's loads and stores where nothing answers ----
  shapes.push_back({"IOP: loads and stores where nothing answers",
                    [](ShapeRng& rng) {
                      prepare_iop_kernel_calls(rng);
                      // t1 = a random address above RAM, t2 a random stride; t9 rounds of a load
                      // and a store there.
                      uint32_t at = kIopShapeCode;
                      auto put = [&](uint32_t word) {
                        iop_write_u32(at, word);
                        at += 4;
                      };
                      const uint32_t base = 0x00800000u + (below(rng, 0x1E000000u) & ~3u);
                      const uint32_t stride = 4 * (1 + below(rng, 0x10000));
                      put(15u << 26 | 9u << 16 | base >> 16);               // lui t1
                      put(13u << 26 | 9u << 21 | 9u << 16 | (base & 0xFFFF));  // ori t1
                      put(15u << 26 | 10u << 16 | stride >> 16);             // lui t2
                      put(13u << 26 | 10u << 21 | 10u << 16 | (stride & 0xFFFF));
                      put(4u << 21 | 25u << 11 | 0x21);                      // addu t9, a0, zero
                      put(35u << 26 | 9u << 21 | 8u << 16);                  // lw t0, 0(t1)
                      put(43u << 26 | 9u << 21 | 8u << 16 | 4);              // sw t0, 4(t1)
                      put(9u << 21 | 10u << 16 | 9u << 11 | 0x21);           // addu t1, t1, t2
                      put(9u << 26 | 25u << 21 | 25u << 16 | 0xFFFF);        // addiu t9, t9, -1
                      put(5u << 26 | 25u << 21 | (static_cast<uint32_t>(-5) & 0xFFFF));  // bne t9, zero
                      put(0);
                      put(31u << 21 | 0x08);  // jr ra
                      put(0);
                      g_words.assign(1, 1 + below(rng, 4096));
                    },
                    run_iop_shape_code});
  // ---- The IPU: a picture of random size and macroblocks decoded ----
  shapes.push_back({"IPU: a picture of random macroblocks",
                    [](ShapeRng& rng) {
                      BitWriter w;
                      sequence_header(w, 16 + static_cast<int>(below(rng, 320)), 16 + static_cast<int>(below(rng, 240)));
                      picture_header(w, 1 + static_cast<int>(below(rng, 3)));
                      const uint32_t slices = 1 + below(rng, 64);
                      for (uint32_t k = 0; k < slices; ++k) {
                        w.start(static_cast<uint8_t>(1 + below(rng, 0xAF)));
                        const uint32_t bytes = below(rng, 2048);
                        for (uint32_t b = 0; b < bytes; ++b) w.bits(static_cast<uint32_t>(rng() & 0xFE), 8);
                      }
                      w.start(0xB7);
                      g_packet = w.out;
                    },
                    [] { decode_packet(8); }});
  // The movie decoder's dearest shape, which its macroblock takes were measured on: a 720 x 576
  // picture of intra macroblocks whose coefficients are all escape codes, random levels. (Not a
  // calibrating shape: one whose take was removed would set the scale it is judged by.)
  shapes.push_back({"IPU: a 720 x 576 picture of escape-coded intra macroblocks",
                    [](ShapeRng& rng) {
                      const uint32_t salt = static_cast<uint32_t>(rng());
                      g_packet = intra_escape_stream(720, 576, 1, true, [salt](int k, int b) {
                        return (static_cast<uint32_t>(k * 2654435761u + static_cast<uint32_t>(b) * 40503u) ^ salt) % 2047 + 1;  // 1-2047: a level of 0 or -2048 is no escape
                      });
                    },
                    [] { decode_packet(2); }});
  // IPU and MPEG-2 decoder
  // ---- A 720 x 576 I picture whose slices code each row again and again, every macroblock
  // of it intra with DC coefficients alone (the fewest bits a macroblock decodes from): the
  // picture pays for its macroblocks once, each slice for those it decodes again ----
  shapes.push_back({"IPU: a picture whose slices decode each row again and again",
                    [](ShapeRng& rng) {
                      BitWriter w;
                      sequence_header(w, 720, 576);
                      picture_header(w, 1);
                      const uint32_t again = 96 + below(rng, 33);
                      for (uint32_t k = 0; k < again; ++k) {
                        for (int row = 0; row < 36; ++row) {
                          w.start(static_cast<uint8_t>(row + 1));
                          w.bits(1 + below(rng, 31), 5);  // quantiser_scale_code
                          w.bits(0, 1);                   // no extra slice information
                          for (int mb = 0; mb < 45; ++mb) {
                            w.bits(1, 1);  // macroblock_address_increment 1
                            w.bits(1, 1);  // macroblock_type: intra
                            for (int b = 0; b < 6; ++b) {
                              if (b < 4) w.bits(4, 3);  // dct_dc_size_luminance 0 ("100")
                              else w.bits(0, 2);        // dct_dc_size_chrominance 0 ("00")
                              w.bits(2, 2);             // end of block ("10")
                            }
                          }
                        }
                      }
                      w.start(0xB7);  // ends the picture and the sequence
                      g_packet = w.out;
                    },
                    [] { decode_packet(2); }});
  // ---- 720 x 576 I pictures without slices: each picture's work is its planes' fill and its
  // output alone, which the picture's own take pays for ----
  shapes.push_back({"IPU: pictures of no slices, their fill alone",
                    [](ShapeRng& rng) {
                      g_packet = intra_escape_stream(720, 576, 2 + static_cast<int>(below(rng, 7)), false,
                                                     [](int, int) { return 1; });
                    },
                    [] { decode_packet(8); }});
  // ---- Picture start codes before any sequence header, each followed by a few bytes that
  // hold no start code: units the decoder reads past, with no picture size to decode them by ----
  shapes.push_back({"IPU: pictures before any sequence header",
                    [](ShapeRng& rng) {
                      BitWriter w;
                      for (uint32_t k = 0; k < (uint32_t{1} << 17); ++k) {
                        w.start(0x00);
                        const uint32_t bytes = below(rng, 32);
                        for (uint32_t b = 0; b < bytes; ++b) w.bits(static_cast<uint32_t>(rng() & 0xFE), 8);
                      }
                      g_packet = w.out;
                    },
                    [] { decode_packet(2); }});
  // ---- runtime walks and the texture cache ----
  // A toSPR chain whose only work is its own walk: tags of no data, scattered over the chain's
  // window, each a NEXT to the next.
  shapes.push_back({"DMA channel 9: scattered tags of no data",
                    [](ShapeRng& rng) {
                      const uint32_t tags = 1 + below(rng, 4095);
                      std::vector<uint32_t> at(kChainBytes / 16);
                      for (uint32_t k = 0; k < at.size(); ++k) at[k] = kChainArea + 16 * k;
                      std::shuffle(at.begin(), at.end(), rng);
                      for (uint32_t k = 0; k + 1 < tags; ++k) put_dma_tag(at[k], DmaTagId::kNext, 0, at[k + 1]);
                      put_dma_tag(at[tags - 1], DmaTagId::kEnd, 0);
                      g_words.assign({at[0], 16 * below(rng, 1024)});
                    },
                    [] {
                      mem_write32(dma_chcr_address(kDmaToSpr) + kDmaSadr, g_words[1]);
                      dma_start_chain(kDmaToSpr, g_words[0]);
                    }});
  // The IOP's thread table at its most, a hole near its start: each round deletes a thread
  // there and creates two, the first in the hole, the second after a walk over the whole table
  // (full: none made).
  shapes.push_back({"IOP: threads created over a full table",
                    [](ShapeRng& rng) {
                      if (iop_export_count() == 0) iop_register_native_exports();
                      if (g_iop.threads.size() < kIopMaxThreads) g_iop.threads.resize(kIopMaxThreads);
                      for (size_t id = 1; id < g_iop.threads.size(); ++id) {
                        IopThread& t = g_iop.threads[id];
                        if (t.in_use) continue;
                        t = IopThread{};
                        t.in_use = 1;
                        t.status = kIopDormant;
                      }
                      iop_write_u32(kIopShapeParams, 0);
                      iop_write_u32(kIopShapeParams + 4, 0);
                      iop_write_u32(kIopShapeParams + 8, kIopShapeCode);
                      iop_write_u32(kIopShapeParams + 12, 256 * below(rng, 4));
                      iop_write_u32(kIopShapeParams + 16, 1 + below(rng, 120));
                      const uint32_t hole = 1 + below(rng, 64);
                      const uint32_t delete_thread = static_cast<uint32_t>(iop_find_export("thbase", 5));
                      const uint32_t create_thread = static_cast<uint32_t>(iop_find_export("thbase", 4));
                      put_iop_kernel_calls({{delete_thread, {hole, 0, 0}},
                                            {create_thread, {kIopShapeParams, 0, 0}},
                                            {create_thread, {kIopShapeParams, 0, 0}}},
                                           1 + below(rng, 16));
                    },
                    run_iop_shape_code});
  // SIF copies whose bytes go one at a time through the routing: from guest space that nothing
  // maps into IOP RAM, and from RAM into the SPU2's window and on past it.
  shapes.push_back({"SIF: copies through the routing",
                    [](ShapeRng& rng) {
                      const bool unmapped = (rng() & 1) != 0;
                      g_words.assign({unmapped ? 0x40000000u + 16 * below(rng, 0x1000000) : kPacketArea + 16 * below(rng, kPacketBytes / 16),
                                      unmapped ? below(rng, 0x100000) & ~15u : 0x1F900000u + 2 * below(rng, 0x400),
                                      1 + below(rng, 16384)});
                    },
                    [] { sif_dma_to_iop(g_words[0], g_words[1], g_words[2]); }});
  // RPC calls that no server takes, each answered by a zero reply over its receive buffer: into
  // RAM and the scratchpad the largest size (the rest of RAM's 32 MB) or one of every power of
  // two; into unmapped space and VU1's data window, through the slow paths, up to 64 KiB.
  shapes.push_back({"SIF: calls no server takes, zero replies over the largest receive buffers",
                    [](ShapeRng& rng) {
                      constexpr uint32_t kClient = kPacketArea, kStack = kPacketArea + 0x100;
                      mem_write32(kClient + 16, 0x0BAD5E00);  // a server nobody registered
                      mem_write32(kStack, 0);
                      // Off plain memory a byte at a time: at most 64 KiB, so that a repetition
                      // stays inside the shape's share (a larger one is refused whole).
                      uint32_t recv = 0, size = (rng() & 1) ? 0xFFFFFFFFu : iop_shape_size(rng);
                      switch (below(rng, 4)) {
                        case 0: recv = kGameMemoryBase + 16 * below(rng, (kGuestRamBytes - kGameMemoryBase) / 16); break;
                        case 1: recv = kScratchpadBase + 16 * below(rng, kScratchpadBytes / 16); break;
                        case 2:
                          recv = 0x40000000u + 16 * below(rng, 0x1000000);
                          size = 1 + below(rng, 0x10000);
                          break;
                        default:
                          recv = 0x1100C000u + 16 * below(rng, 0x400);
                          size = 1 + below(rng, 0x10000);
                          break;
                      }
                      g_words.assign({kClient, kStack, recv, size});
                    },
                    [] {
                      Ctx ctx{};
                      ctx.set_a0(g_words[0]);
                      ctx.set_a1(1);
                      ctx.set_sp(g_words[1]);
                      ctx.set_r32(kT1, g_words[2]);
                      ctx.set_r32(kT2, g_words[3]);
                      hle_sceSifCallRpc(&ctx);
                    }});
  // The texture cache's look-ups: over a full cache of entries scattered over the heap, through
  // many CLUT copies of indexed textures; and of textures whose pages were written since, their
  // blocks decoded.
  static constexpr struct {
    const char* name;
    void (*prepare)(ShapeRng&);
    void (*run)();
  } kTexCacheShapes[] = {
      {"GS: texture look-ups over a full cache, another texture each",
       [](ShapeRng& rng) { prepare_tex_lookups(TexLookups::kAnotherTexture, rng); }, run_tex_lookups},
      {"GS: texture look-ups over a full cache, hits on copies other than the last",
       [](ShapeRng& rng) { prepare_tex_lookups(TexLookups::kAnotherCopy, rng); }, run_tex_lookups},
      {"GS: texture look-ups over a full cache, new copies",
       [](ShapeRng& rng) { prepare_tex_lookups(TexLookups::kNewCopy, rng); }, run_tex_lookups},
      {"GS: texture look-ups over a full cache, evictions of entries with 64 copies",
       [](ShapeRng& rng) { prepare_tex_lookups(TexLookups::kEvictions, rng); }, run_tex_lookups},
      {"GS: texture look-ups after writes, a texture filling local memory, a block of each page written",
       [](ShapeRng& rng) { prepare_tex_written(TexWritten::kBlockOfEachPage, rng); }, run_tex_written},
      {"GS: texture look-ups after writes, the same while a queued draw may read it",
       [](ShapeRng& rng) { prepare_tex_written(TexWritten::kBlockOfEachPageDrawQueued, rng); }, run_tex_written},
      {"GS: texture look-ups after writes, 256 textures of a page each, every page written",
       [](ShapeRng& rng) { prepare_tex_written(TexWritten::kSmallTexturesEverywhere, rng); }, run_tex_written},
  };
  for (const auto& t : kTexCacheShapes) shapes.push_back({t.name, t.prepare, t.run});
  for (DeviceShape& s : device_shapes_rt()) shapes.push_back(std::move(s));
  // ---- The game's walks whose takes pay for callees that take nothing of their own, or for a heavy step ----
  for (DeviceShape& s : game_walk_shapes()) shapes.push_back(std::move(s));
  return shapes;
}

}  // namespace

const std::vector<DeviceShape>& device_shapes() {
  static const std::vector<DeviceShape> shapes = build_shapes();
  return shapes;
}

void device_shapes_reset() {
  guest_memory_init();
  vu_state_init();
  gs_reset_for_tests();
  gif_reset_paths_for_tests();
  vif_reset_for_tests();
  raster_set_workers_for_tests(0);
  iop_reset_for_tests();
  spu2_reset_for_tests();
}

ShapeJudgement judge_shapes(const std::vector<ShapeMeasure>& measures, double past_dearest, double door_reps,
                            double calibrations_agree, const std::string& door) {
  ShapeJudgement j;
  // The calibrating shapes' takes were each measured on their dearest real shape, so a unit of
  // one costs about as much as a unit of another: one past calibrations_agree units of the
  // dearest of the others lost what a take paid for (its takes removed, or charged short) and
  // sets no scale.
  std::vector<double> disagrees(measures.size(), 0.0);
  for (size_t k = 0; k < measures.size(); ++k) {
    const ShapeMeasure& m = measures[k];
    if (!m.calibration || m.units == 0) continue;
    double others = 0;
    for (size_t i = 0; i < measures.size(); ++i)
      if (i != k && measures[i].calibration && measures[i].units > 0) others = std::max(others, measures[i].ns_a_unit());
    if (others > 0 && m.ns_a_unit() > calibrations_agree * others)
      disagrees[k] = m.ns_a_unit() / (calibrations_agree * others);
  }
  for (size_t k = 0; k < measures.size(); ++k) {
    const ShapeMeasure& m = measures[k];
    if (m.calibration && m.units > 0 && disagrees[k] == 0 && m.ns_a_unit() > j.dearest_ns_a_unit) {
      j.dearest_ns_a_unit = m.ns_a_unit();
      j.dearest = m.name;
    }
    if (m.name == door && m.reps > 0) j.door_ns = static_cast<double>(m.cpu_ns) / static_cast<double>(m.reps);
  }
  for (size_t k = 0; k < measures.size(); ++k) {
    const ShapeMeasure& m = measures[k];
    const double allowed = past_dearest * j.dearest_ns_a_unit * static_cast<double>(m.units) +
                           door_reps * j.door_ns * static_cast<double>(m.reps);
    const double of_allowance = allowed > 0 ? static_cast<double>(m.cpu_ns) / allowed : 0.0;
    j.verdicts.push_back({m.name, std::max(of_allowance, disagrees[k])});
  }
  return j;
}

uint64_t thread_cpu_ns() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t thread_cpu_clock_step_ns() {
  // The smallest of a few steps of the clock, spinning between them.
  uint64_t step = UINT64_MAX;
  for (int k = 0; k < 3; ++k) {
    const uint64_t t0 = thread_cpu_ns();
    uint64_t t = t0;
    for (uint64_t spins = 0; t == t0 && spins < (uint64_t{1} << 26); ++spins) t = thread_cpu_ns();
    if (t == t0) return UINT64_MAX;  // a clock that does not move judges nothing
    step = std::min(step, t - t0);
  }
  return step;
}

ShapeMeasure measure_shape(const DeviceShape& shape, uint64_t seed, const ShapeBudget& budget) {
  device_shapes_reset();
  uint64_t h = 1469598103934665603ull;
  for (char c : shape.name) h = (h ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  ShapeRng rng(seed ^ h);
  ShapeMeasure m{shape.name, shape.calibration};
  // A game walk's shape installs the data symbols its walk reads; a process that had none has none after.
  const bool had_symbols = !guest_symbol_table().empty();
  work_share_reset_for_tests();
  work_share_open(budget.share_units);
  uint64_t given = 0;
  while (!work_share_spent() && m.reps < budget.max_reps && m.cpu_ns < budget.max_cpu_ns) {
    shape.prepare(rng);
    const uint64_t given0 = work_share_given_total();
    const uint64_t t0 = thread_cpu_ns();
    shape.run();
    wait_rasteriser_idle();
    m.cpu_ns += thread_cpu_ns() - t0;
    given += work_share_given_total() - given0;
    ++m.reps;
  }
  m.units = shape.through_blanks ? given : budget.share_units - work_share_left();
  work_share_reset_for_tests();
  if (!had_symbols && !guest_symbol_table().empty()) install_guest_tables({});
  return m;
}

}  // namespace gm3::test
