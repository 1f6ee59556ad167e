// Shapes of the game's copies whose dearest step the random fields of the call sweep seldom make,
// and of walks whose heavy step beside a cheap take the other shapes make too seldom or too cheaply
// for its take's removal to stand out (tests/support/game_walk_shapes.h).
#include <cstdint>
#include <iterator>
#include <vector>

#include "game/env_effects/env_effects.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "tests/support/game_walk_shapes.h"

namespace gm3::test {
namespace {

constexpr GuestAddr kStackTop = 0x01F00000;
constexpr GuestAddr kCopyTo = 0x00100000;

Ctx& copy_ctx() {
  static Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStackTop);
  return ctx;
}

// asMemCopy128c and asMemCopy128c_nw from a source a wrong pointer puts off plain memory: a run of
// quadwords from the EE's registers and on (the registers' image with the timers' counts and the
// VIFs' registers, unmapped space, the VU memory windows, the GS's registers), each read through
// the slow paths, into RAM below the stack. The EE's registers and on are the dearest source
// (14.7-15.8 ns a quadword, 20.1-21.7 for the marked copy: bench/caller_counts_bench.cpp
// BM_AnimQuadwordCopyOffPlainMemory), which the copies take 24 and 32 units a quadword for; were
// the slow quadwords not paid for, the plain rate's 4 and 5 would stand for 3-4 ns each.
constexpr uint32_t kSlowCopyQuadwords = 16384;
constexpr GuestAddr kSlowSources = 0x10000000, kSlowSourcesEnd = 0x12001000;
struct SlowCopy {
  GuestAddr dst = 0, src = 0;
};
SlowCopy g_slow_copy;
void prepare_slow_copy(ShapeRng& rng) {
  constexpr uint32_t bytes = 16 * kSlowCopyQuadwords;
  g_slow_copy.src = kSlowSources + 16 * static_cast<uint32_t>(rng() % ((kSlowSourcesEnd - kSlowSources - bytes) / 16));
  g_slow_copy.dst = kCopyTo + 16 * static_cast<uint32_t>(rng() % ((kStackTop - kCopyTo - 2 * bytes) / 16));
}
void run_slow_copy(GuestFn copy) {
  Ctx& ctx = copy_ctx();
  ctx.set_f(12, -12345.0f);  // a marker no quadword of the registers holds
  call_game_args(&ctx, copy, g_slow_copy.dst, g_slow_copy.src, kSlowCopyQuadwords);
}

// Host-to-local transfers of the most pixels (TRXREG's largest width and height) one after another,
// each written to its end as IMAGE quadwords into a format the packed paths do not take (a damaged
// DPSM: four pixels a quadword, each quadword on its own), a packet of quadwords after another
// while the transfer stays active. The share is spent inside the first transfer, where a
// quadword's step no longer fits what is left: that step takes for itself, and the share that
// cannot give it cuts the transfer there. Were that step's take not made, the transfer would go
// on to its last pixel, and the transfers after it whole, with nothing taken.
constexpr uint32_t kLongTransfers = 3, kPacketQuadwords = 4096;
std::vector<uint8_t> g_image_packet;
uint64_t g_bitbltbuf = 0, g_trxpos = 0;
void prepare_long_transfers(ShapeRng& rng) {
  static constexpr uint32_t kDamagedPsms[] = {0x03, 0x04, 0x0B, 0x12, 0x20, 0x33, 0x3F};
  const uint32_t psm = kDamagedPsms[rng() % std::size(kDamagedPsms)];
  g_bitbltbuf = (rng() % 16384) << 32 | (1 + rng() % 63) << 48 | uint64_t{psm} << 56;
  g_trxpos = (rng() & 0x07FF07FF) << 32;
  g_image_packet.resize(16 * kPacketQuadwords);
  for (size_t i = 0; i < g_image_packet.size(); ++i) g_image_packet[i] = static_cast<uint8_t>(rng());
}
void run_long_transfers() {
  for (uint32_t n = 0; n < kLongTransfers && !work_share_spent(); ++n) {
    gs_write_register(gsreg::kBitbltbuf, g_bitbltbuf);
    gs_write_register(gsreg::kTrxpos, g_trxpos);
    gs_write_register(gsreg::kTrxreg, 4095 | uint64_t{4095} << 32);
    gs_write_register(gsreg::kTrxdir, 0);
    while (g_gs.xfer_active && !work_share_spent()) gs_transfer_qwords(g_image_packet.data(), kPacketQuadwords);
    gs_end_transfer();
  }
}

// TexFileSetInit over the longest set array the room holds, each set's page list and buffer
// list a record of its own picked from arrays of a million lists each (a miss of the caches
// apiece), every set without a buffer, so that each is read and looked at and nothing more: the
// set's read takes for it, the array's word beside it the little it costs itself.
constexpr uint32_t kTexSetBank = 10;
constexpr uint32_t kTexSets = 262143, kTexLists = 1u << 20;
constexpr GuestAddr kTexSetArray = 0x00100000, kTexSetTables = 0x00700000;
constexpr GuestAddr kTexPageLists = 0x00800000, kTexBufferLists = 0x01000000;
static_assert(kTexSetArray + game::tex_file_set::kBytes * (kTexSets + 1) <= kTexSetTables);
static_assert(kTexPageLists + game::tex_file_list::kBytes * kTexLists <= kTexBufferLists);
void prepare_tex_sets(ShapeRng& rng) {
  namespace ts = game::tex_file_set;
  namespace tl = game::tex_file_list;
  const GuestAddr table = kTexSetTables, header = kTexSetTables + 0x1000;
  game::All_table_TBL.set(kTexSetBank, table);
  game::TexFileSysInitStop = 0;
  mem_write32(table + game::bank_table::kTexFileSets, header);
  mem_write32(header + game::tex_file_header::kSets, kTexSetArray);
  mem_write32(header + game::tex_file_header::kPages, kTexPageLists);
  mem_write32(header + game::tex_file_header::kBuffers, kTexBufferLists);
  for (uint32_t i = 0; i < kTexSets; ++i) {
    const GuestAddr e = kTexSetArray + ts::kBytes * i;
    const uint32_t pages = static_cast<uint32_t>(rng() % kTexLists), buffers = static_cast<uint32_t>(rng() % kTexLists);
    mem_write32(e + ts::kIds, header);  // (not 0: the array goes on; the ids are never read)
    mem_write32(e + ts::kKind, 0);
    mem_write32(e + ts::kPage, 0);
    mem_write32(e + ts::kPageList, pages);
    mem_write32(e + ts::kBufferList, buffers);
    mem_write32(kTexPageLists + tl::kBytes * pages + tl::kCount, 1);
    mem_write32(kTexPageLists + tl::kBytes * pages + tl::kArray, header);
    mem_write32(kTexBufferLists + tl::kBytes * buffers + tl::kCount, 0);  // no buffer
    mem_write32(kTexBufferLists + tl::kBytes * buffers + tl::kArray, 0);
  }
  mem_write32(kTexSetArray + ts::kBytes * kTexSets + ts::kIds, 0);
  walk_shapes::empty_caches();
}
void run_tex_sets() {
  Ctx& ctx = copy_ctx();
  call_game_args(&ctx, game::TexFileSetInit, kTexSetBank);
}

}  // namespace

std::vector<DeviceShape> game_walk_copy_shapes() {
  return {
      {"game: quadwords copied from off plain memory", prepare_slow_copy, [] { run_slow_copy(game::asMemCopy128c); }},
      {"game: marked quadwords copied from off plain memory", prepare_slow_copy,
       [] { run_slow_copy(game::asMemCopy128c_nw); }},
      {"GS: IMAGE quadwords one at a time to the ends of transfers of the most pixels in a damaged format",
       prepare_long_transfers, run_long_transfers},
      {"game: texture-file sets read, their lists scattered, none with a buffer", prepare_tex_sets, run_tex_sets},
  };
}

}  // namespace gm3::test
