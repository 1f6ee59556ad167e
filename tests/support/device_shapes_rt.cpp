// Device shapes of the GIF's paths where the share runs out or where kicks wait (IMAGE tags of
// the most quadwords sent on past the share's end, transfer after transfer; packets kicked from a
// VU1 program that wait to the end of its batch), and of copies into guest space off plain
// memory, a byte at a time through the slow paths (SIF DMA from IOP space that nothing answers,
// disc sectors read with no disc, a file read from the disc), and of the texture cache's look-ups
// and its walk of a primitive's region over blocks it decoded before, and of the movie decoder's
// reads of units that are no picture's slices, and of its wait for data that never comes while
// a picture is shown, the blanks driven by the shape's own clock.
#include <algorithm>
#include <vector>

#include "runtime/core/disc.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/mpeg2.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/texcache.h"
#include "runtime/graphics/vu.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_kernel.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/device_shapes.h"
#include "tests/support/gs_stream.h"
#include "tests/support/mpeg2_stream_writer.h"
#include "tests/support/packet_builders.h"
#include "tests/support/shape_clock.h"
#include "tests/support/temp_dir.h"

namespace gm3::test {
namespace {

uint32_t below(ShapeRng& rng, uint32_t n) { return n ? static_cast<uint32_t>(rng() % n) : 0; }

std::vector<uint8_t> g_rt_packet;

// IMAGE tags of the most quadwords a tag holds (32767), all of their data there, with no
// host-to-local transfer open: the GS drops each quadword, so the path's units are all that pays
// for them, and a share that cannot pay for a whole tag cuts it (its quadwords before the cut
// paid, the share spent). The last tags before the share's end are sent past it, transfer after
// transfer, where a cut that paid for nothing would leave the share open.
void prepare_image_past_the_share(ShapeRng& rng) {
  constexpr uint32_t kImageQwords = 32767;
  GifPacket p;
  p.tag({kImageQwords, true, false, 0, 2, 0, 0});
  for (uint32_t k = 0; k < kImageQwords; ++k) p.qw(rng(), rng());
  g_rt_packet = p.bytes();
}

void run_image_past_the_share() {
  gif_path_transfer(3, g_rt_packet.data(), static_cast<uint32_t>(g_rt_packet.size() / 16));
  gif_path_drop(3);
}

// A VU1 program's kicks, in its batch: one PACKED tag with EOP filling data memory (1023 data
// quadwords, no A+D, registers that draw nothing), kicked again and again, each kick's writes
// waiting until the next one has no room beside them.
constexpr int kKicksABatch = 16;
void prepare_waiting_kicks(ShapeRng& rng) {
  static constexpr uint32_t kDescriptors[] = {0x1, 0x2, 0x3, 0x8, 0x9, 0xA, 0xF};
  const uint32_t nreg = 1 + below(rng, 16);
  std::vector<uint32_t> d;
  constexpr uint32_t kKinds = sizeof(kDescriptors) / sizeof(kDescriptors[0]);
  for (uint32_t i = 0; i < nreg; ++i) d.push_back(kDescriptors[below(rng, kKinds)]);
  const uint32_t nloop = 1023 / nreg;
  GifPacket p;
  p.tag({nloop, true, false, 0, 0, nreg & 0xF, gif_regs(d)});
  for (uint32_t k = 0; k < nloop * nreg; ++k) p.qw(rng(), rng());
  const std::vector<uint8_t>& bytes = p.bytes();
  std::copy(bytes.begin(), bytes.end(), vu_data_memory(1));
}

void run_waiting_kicks() {
  GifKickBatch batch;
  for (int k = 0; k < kKicksABatch; ++k) vu1_xgkick_in_program(vu_data_memory(1), 0);
}

// Where the copies off plain memory go: unmapped space, or VU1's data window and on past it.
uint32_t off_plain_memory(ShapeRng& rng) {
  return (rng() & 1) != 0 ? 0x40000000u + 16 * below(rng, 0x1000000) : 0x1100C000u + 16 * below(rng, 0x400);
}

// A SIF DMA list of descriptors each copying from IOP space that nothing answers (zeros) into
// guest space off plain memory: each byte a write through the slow paths.
constexpr uint32_t kRtSifList = 0x000F0000;
std::vector<uint32_t> g_rt_words;
void prepare_sif_zeros_off_plain_memory(ShapeRng& rng) {
  const uint32_t count = 1 + below(rng, 16);
  for (uint32_t k = 0; k < count; ++k) {
    iop_write_u32(kRtSifList + 16 * k, 0x00800000u + 16 * below(rng, 0x1000000));
    iop_write_u32(kRtSifList + 16 * k + 4, off_plain_memory(rng));
    iop_write_u32(kRtSifList + 16 * k + 8, 1 + below(rng, 0x4000));
  }
  g_rt_words.assign({kRtSifList, count});
}

// An IOP SIF DMA list whose work is its own walk: up to 4096 descriptors of small copies (0-48
// bytes) from IOP RAM into guest RAM.
void prepare_sif_small_copies(ShapeRng& rng) {
  const uint32_t count = 1 + below(rng, 4096);
  for (uint32_t k = 0; k < count; ++k) {
    iop_write_u32(kRtSifList + 16 * k, 16 * below(rng, 0x8000));
    iop_write_u32(kRtSifList + 16 * k + 4, 0x00200000u + 16 * below(rng, 0x10000));
    iop_write_u32(kRtSifList + 16 * k + 8, 16 * below(rng, 4));
    iop_write_u32(kRtSifList + 16 * k + 12, 0);
  }
  g_rt_words.assign({kRtSifList, count});
}

void run_sif_dma_list() {
  IopRegs r{};
  r.gpr[kIopA0] = g_rt_words[0];
  r.gpr[kIopA1] = g_rt_words[1];
  iopk::sceSifSetDma(r);
}

// sceCdRead of up to 32 sectors into guest space off plain memory, with no disc: the sectors read
// as zeros through a buffer, each byte a write through the slow paths.
void prepare_cd_read_off_plain_memory(ShapeRng& rng) {
  g_rt_words.assign({below(rng, 1u << 20), 1 + below(rng, 32), off_plain_memory(rng)});
}

void run_cd_read() {
  Ctx ctx{};
  ctx.set_a0(g_rt_words[0]);
  ctx.set_a1(g_rt_words[1]);
  ctx.set_a2(g_rt_words[2]);
  hle_sceCdRead(&ctx);
}

// sceRead of a file of the disc into guest space off plain memory, up to the whole file (256 KiB,
// four chunks): each chunk read from the host file and written a byte at a time through the slow
// paths. The disc is a folder of one file, opened for each repetition and closed at its end, so
// that no other work meets it.
constexpr uint32_t kRtFileBytes = 256 * 1024, kRtPath = 0x00200000;
void prepare_file_read_off_plain_memory(ShapeRng& rng) {
  static const test::TempDir dir;
  static const bool written = [] {
    std::string bytes(kRtFileBytes, '\0');
    for (uint32_t k = 0; k < kRtFileBytes; ++k) bytes[k] = static_cast<char>(k * 7 + k / 251);
    dir.write("DATA/READ.BIN", bytes);
    return true;
  }();
  (void)written;
  disc_open(dir.str());
  const char path[] = "cdrom0:\\DATA\\READ.BIN;1";
  for (uint32_t k = 0; k < sizeof(path); ++k) mem_write8(kRtPath + k, static_cast<uint8_t>(path[k]));
  Ctx ctx{};
  ctx.set_a0(kRtPath);
  hle_sceOpen(&ctx);
  g_rt_words.assign({static_cast<uint32_t>(ctx.r64(kV0)), off_plain_memory(rng), 1 + below(rng, kRtFileBytes)});
}

void run_file_read() {
  Ctx ctx{};
  ctx.set_a0(g_rt_words[0]);
  ctx.set_a1(g_rt_words[1]);
  ctx.set_a2(g_rt_words[2]);
  hle_sceRead(&ctx);
  ctx.set_a0(g_rt_words[0]);
  hle_sceClose(&ctx);
  disc_close();
}

// A primitive's region walked over a texture of the most rows of blocks (1024 x 1024 texels,
// PSMCT32: 128 rows of 128 blocks) that is decoded but for one column of blocks or one row:
// region after region over the decoded blocks finds nothing to decode, each row it looks at and
// each block of a row not decoded whole a step. The texture is decoded once at the shape's first
// repetition (the devices' reset empties the cache), taking from a share of its own, and is the
// entry of the primitive being set up from then on.
enum class DecodedRegion { kBlocksOfRowsNotWhole, kRowsDecodedWhole };
const uint64_t kRtTex0 = tex0_reg(0, 16, kPsmCt32, 10, 10, true, 0);
constexpr int kRegionsARepetition = 64;
// The region from texel (0, 0) to (umax, vmax), as a sprite's texel coordinates.
void region_vertices(float umax, float vmax, GsVertex v[3]) {
  v[0] = {};
  v[1] = {};
  v[1].u = umax;
  v[1].v = vmax;
  v[2] = v[1];
}
bool decode_region(float umax, float vmax) {
  GsVertex v[3];
  region_vertices(umax, vmax, v);
  return tex_cache_decode_region(tex_cache_current(), v, 6, true, 1, 1);  // CLAMP both ways
}
void prepare_decoded_region(DecodedRegion kind) {
  if (tex_cache_current() != nullptr) return;
  const uint64_t left = work_share_left();
  work_share_open();
  tex_cache_reset();
  RasterPrim prim{};
  tex_cache_lookup(kRtTex0, 0, &prim);
  // All but the last column of blocks, or all but the last row.
  if (kind == DecodedRegion::kBlocksOfRowsNotWhole) decode_region(1000, 1023);
  else decode_region(1023, 1000);
  work_share_open(left);
}
void run_decoded_region(DecodedRegion kind) {
  const float umax = kind == DecodedRegion::kBlocksOfRowsNotWhole ? 1000 : 1023;
  const float vmax = kind == DecodedRegion::kBlocksOfRowsNotWhole ? 1023 : 1000;
  for (int k = 0; k < kRegionsARepetition; ++k)
    if (!decode_region(umax, vmax)) return;  // the share is spent
}

// Texture look-ups that make a new entry each, of the most texels (1024 x 1024) at a base of its
// own, never drawn from: each entry's array allocated and zeroed, its pages listed, the least
// recently used entries removed to make room once the cache's memory is full.
uint64_t g_rt_tex0 = 0;
void prepare_new_large_entry(ShapeRng& rng) {
  static constexpr uint32_t kPsms[] = {kPsmCt32, kPsmCt16, kPsmT8, kPsmT4, kPsmZ32};
  g_rt_tex0 = tex0_reg(32 * below(rng, 512), 16, kPsms[below(rng, sizeof(kPsms) / sizeof(kPsms[0]))], 10, 10, true, 0);
}
void run_tex_lookup() {
  RasterPrim prim{};
  tex_cache_lookup(g_rt_tex0, 0, &prim);
}

// The texture of the last look-up looked up again and again (a texture filling local memory):
// each look-up its entry's check of its pages' stamps.
void prepare_last_texture_again(ShapeRng&) { g_rt_tex0 = tex0_reg(0, 16, kPsmCt32, 10, 10, true, 0); }
void run_last_texture_again() {
  RasterPrim prim{};
  for (int k = 0; k < 1024; ++k)
    if (!tex_cache_lookup(g_rt_tex0, 0, &prim)) return;  // the share is spent
}

// Movie streams of units of a few bytes each (no start code among them): 2^17 user data units
// before any picture, each a unit the decoder reads past; or 16 x 16 pictures each holding 10,000
// user data units (within the bytes a picture of its size may hold), each a unit the picture
// reads past beyond the few its own take pays for.
enum class UserData { kBeforeAnyPicture, kInsideAPicture };
std::vector<uint8_t> g_rt_stream;
void user_data_units(BitWriter& w, ShapeRng& rng, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) {
    w.start(0xB2);
    const uint32_t bytes = below(rng, 4);
    for (uint32_t b = 0; b < bytes; ++b) w.bits(static_cast<uint32_t>(rng() & 0xFE), 8);
  }
}
void prepare_user_data(UserData where, ShapeRng& rng) {
  BitWriter w;
  sequence_header(w, 16, 16);
  if (where == UserData::kBeforeAnyPicture) {
    user_data_units(w, rng, uint32_t{1} << 17);
  } else {
    for (int k = 0; k < 12; ++k) {
      picture_header(w, 1);
      user_data_units(w, rng, 10000);
    }
  }
  w.start(0xB7);
  g_rt_stream = w.out;
}
void run_stream() {
  static Mpeg2Decoder dec;
  mpeg2_init(&dec);
  mpeg2_append(&dec, g_rt_stream.data(), g_rt_stream.size());
  mpeg2_end_input(&dec);
  DecodedPicture out;
  for (int k = 0; k < 16 && mpeg2_next_picture(&dec, &out); ++k) {
  }
}

// A picture request of a decoder that holds no data and names no callback, while a picture of
// 640 x 448 is shown: the request waits out its 480 frames a round a sleep, each blank that
// passes reading the picture shown pixel by pixel at the console's frame end, which the wait's
// takes pay for, round by round, up to the share's end.
constexpr uint32_t kRtMovieRecord = 0x00200000, kRtMovieImage = 0x00300000;
void prepare_movie_wait(ShapeRng&) {
  hle_reset_mpeg_for_tests();
  gs_priv_write64(0x12000000, 1);                                                           // PMODE: circuit 1
  gs_priv_write64(0x12000070, uint64_t{10} << 9);                                           // DISPFB1: 640 wide
  gs_priv_write64(0x12000080, uint64_t{2559} << 32 | uint64_t{3} << 23 | uint64_t{447} << 44);  // DISPLAY1
}
void run_movie_wait() {
  const ShapeClock clock;
  Ctx ctx{};
  ctx.set_sp(0x01F00000);
  ctx.set_a0(kRtMovieRecord);
  ctx.set_a1(kRtMovieImage);
  ctx.set_a2(1);
  hle_sceMpegGetPicture(&ctx);
}

}  // namespace

std::vector<DeviceShape> device_shapes_rt() {
  return {
      {"GIF path 3: IMAGE tags of the most quadwords that no transfer takes, sent on past the share's end",
       prepare_image_past_the_share, run_image_past_the_share},
      {"GIF path 1: packets kicked from a VU1 program, waiting to its batch's end", prepare_waiting_kicks,
       run_waiting_kicks},
      {"SIF: a DMA list of zeros from IOP space nothing answers into guest space off plain memory",
       prepare_sif_zeros_off_plain_memory, run_sif_dma_list},
      {"SIF: an IOP DMA list of small copies into guest RAM", prepare_sif_small_copies, run_sif_dma_list},
      {"EE: sceCdRead with no disc into guest space off plain memory", prepare_cd_read_off_plain_memory, run_cd_read},
      {"EE: sceRead of a disc's file into guest space off plain memory", prepare_file_read_off_plain_memory,
       run_file_read},
      {"GS: texture regions over decoded blocks of rows not decoded whole",
       [](ShapeRng&) { prepare_decoded_region(DecodedRegion::kBlocksOfRowsNotWhole); },
       [] { run_decoded_region(DecodedRegion::kBlocksOfRowsNotWhole); }},
      {"GS: texture regions over rows decoded whole",
       [](ShapeRng&) { prepare_decoded_region(DecodedRegion::kRowsDecodedWhole); },
       [] { run_decoded_region(DecodedRegion::kRowsDecodedWhole); }},
      {"GS: texture look-ups of new entries of the most texels, never drawn from", prepare_new_large_entry,
       run_tex_lookup},
      {"GS: texture look-ups of the last texture again, a texture filling local memory", prepare_last_texture_again,
       run_last_texture_again},
      {"IPU: user data units before any picture",
       [](ShapeRng& rng) { prepare_user_data(UserData::kBeforeAnyPicture, rng); }, run_stream},
      {"IPU: user data units inside pictures",
       [](ShapeRng& rng) { prepare_user_data(UserData::kInsideAPicture, rng); }, run_stream},
      {"IPU: a picture request waiting for data that never comes, a picture shown", prepare_movie_wait,
       run_movie_wait},
  };
}

}  // namespace gm3::test
