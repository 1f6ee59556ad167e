// Texture and CLUT upload: T-buffers (the texture's selection packet and its upload list),
// the image-load header, and the uploader that queues one REF transfer per CLUT and mip level
// through the BGT ring. The qel routines are the game's; the ga family is the same design
// with seven levels and eight CLUT slots.
#include <algorithm>

#include "game/functions.h"
#include "game/ga/ga_texture.h"
#include "game/ga/ga_types.h"
#include "game/ga/ga_transfer.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

namespace ta = tex_attr;
namespace tb = tbuffer;
using namespace ga_psm;

constexpr uint64_t u64(uint32_t v) { return v; }

// A CLUT upload's cost, taken from the frame's work share, in ns of the optimised build,
// measured (bench/light_walks_bench.cpp): its three calls and packets, and each quadword of its
// image taken through the DMA into the GS (1.25 ns: 80 units each 64 quadwords).
constexpr uint64_t kClutUploadUnits = 460;
constexpr uint64_t kClutUnits64Qwords = 80;

uint32_t slot32(Ctx* ctx, uint32_t k) { return mem_read32(ctx->sp() + 8 * k); }

// The packet part of a T-buffer: the fixed words and the four register values.
void put_tbuffer_packet(GuestAddr t, uint64_t tex0, uint64_t clamp, uint64_t miptbp1, uint64_t miptbp2) {
  mem_write64(t + 0, ga_packet::kCntTag + 7);
  mem_write64(t + 8, ga_packet::kMarker + ga_packet::kKindTBuffer);
  mem_write32(t + 16, 0);
  mem_write32(t + 20, 0);
  mem_write32(t + 24, 0);
  mem_write32(t + 28, ga_packet::kDirect + 6);
  mem_write64(t + 32, ga_packet::kGifTagEop + 5);
  mem_write64(t + 40, ga_packet::kGifRegsAd);
  const struct {
    uint32_t at, reg;
    uint64_t value;
  } pairs[] = {{tb::kTex0, ga_gs::kTex01, tex0},       {tb::kClamp, ga_gs::kClamp1, clamp},
               {tb::kMiptbp1, ga_gs::kMiptbp11, miptbp1}, {tb::kMiptbp2, ga_gs::kMiptbp21, miptbp2},
               {tb::kTexflush, ga_gs::kTexflush, 0}};
  for (const auto& p : pairs) {
    mem_write64(t + p.at, p.value);
    mem_write64(t + p.at + 8, p.reg);
  }
}

// What the two families' T-buffer builders differ in.
struct Family {
  bool ga;
  uint32_t bits_per_texel(uint32_t psm) const {
    if (psm == kCt32 || psm == kCt24 || (!ga && psm == kT8H)) return 32;
    if (psm == kCt16) return 16;
    if (psm == kT8) return 8;
    return 4;
  }
  bool big_clut(uint32_t psm) const { return psm == kT8 || (!ga && psm == kT8H); }
  uint32_t min_level_words() const { return ga ? 256 : 64; }
};

struct Chain {
  uint32_t addr[7];
  uint32_t bw[7];
};

Chain mip_chain(const Family& fam, uint32_t psm, uint32_t width, uint32_t height, uint32_t base) {
  Chain c{};
  const uint32_t b = fam.bits_per_texel(psm);
  c.addr[0] = base;
  for (uint32_t i = 1; i <= 6; ++i) {
    const uint32_t size = std::max(fam.min_level_words(), (b * ((width >> (i - 1)) * (height >> (i - 1)))) >> 5);
    c.addr[i] = c.addr[i - 1] + size;
  }
  uint32_t minimum = 64;
  if (fam.ga) {
    const bool paired = psm == kT8 || psm == kT4;
    uint32_t bw0 = width & ~63u;
    if (paired && ((bw0 >> 6) & 1)) bw0 += 64;
    minimum = paired ? 128 : 64;
    c.bw[0] = std::max(minimum, bw0);
  } else {
    c.bw[0] = width;
  }
  for (uint32_t i = 1; i <= 6; ++i) c.bw[i] = std::max(minimum, width >> i);
  return c;
}

uint64_t miptbp(const Chain& c, uint32_t first) {
  uint64_t v = 0;
  for (uint32_t k = 0; k < 3; ++k) {
    v |= u64(c.addr[first + k] >> 6) << (20 * k);
    v |= u64(c.bw[first + k] >> 6) << (20 * k + 14);
  }
  return v;
}

// Fills the packet part and returns what the upload lists need.
Chain setup_tbuffer(Ctx* ctx, const Family& fam, uint32_t* clut_words) {
  const GuestAddr t = ctx->a0(), attr = ctx->a1();
  const uint32_t base = ctx->a2(), clut_area = ctx->a3(), clut = ctx->t0();
  const uint32_t wms = ctx->t1(), wmt = ctx->t2(), minu = ctx->t3();
  const uint32_t maxu = slot32(ctx, 0), minv = slot32(ctx, 1), maxv = slot32(ctx, 2), tfx = slot32(ctx, 3);
  const uint32_t width = mem_read32(attr + ta::kWidth), height = mem_read32(attr + ta::kHeight);
  const uint32_t tw = mem_read32(attr + ta::kTw), th = mem_read32(attr + ta::kTh), psm = mem_read32(attr + ta::kPsm);
  *clut_words = fam.big_clut(psm) ? 256 : 64;
  const Chain c = mip_chain(fam, psm, width, height, base);
  const uint32_t tbw_term = fam.ga ? c.bw[0] : width & ~63u;  // TBW = that width / 64
  const uint64_t tex0 = u64(base >> 6) + (u64(tbw_term >> 6) << 14) + (u64(psm) << 20) + (u64(tw) << 26) +
                        (u64(th) << 30) + (1ull << 34) + (u64(tfx) << 35) +
                        (u64((clut_area + clut * *clut_words) >> 6) << 37) + (1ull << 61);
  const uint64_t clamp = u64(wms) + (u64(wmt) << 2) + (u64(minu) << 4) + (u64(maxu) << 14) + (u64(minv) << 24) +
                         (u64(maxv) << 34);
  put_tbuffer_packet(t, tex0, clamp, miptbp(c, 1), miptbp(c, 4));
  return c;
}

// The image size in quadwords by mode, from the signed product of the rectangle.
uint32_t image_qwc(uint32_t psm, uint32_t w, uint32_t h) {
  const int32_t p = static_cast<int32_t>(w * h);
  switch (psm) {
    case kCt32: return static_cast<uint32_t>(p >> 2);
    case kCt24: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(p) * 3) >> 4);
    case kCt16: return static_cast<uint32_t>(p >> 3);
    case kT8: case kT8H: return static_cast<uint32_t>(p >> 4);
    case kT4: case kT4HL: case kT4HH: return static_cast<uint32_t>(p >> 5);
    default: return kTexBadQwc;
  }
}

void set_load_env(Ctx* ctx) {
  const GuestAddr h = ctx->a0();
  const uint32_t dbp = ctx->a1(), dbw = ctx->a2(), dpsm = ctx->a3();
  const uint32_t ssax = ctx->t0(), ssay = ctx->t1(), rrw = ctx->t2(), rrh = ctx->t3();
  const uint32_t qwc = image_qwc(dpsm, rrw, rrh);
  // A header address that is no record of the game receives nothing; the size is still the
  // rectangle's.
  constexpr uint32_t kLoadEnvBytes = 112;
  if (!game_record_present(h, kLoadEnvBytes)) {
    ctx->set_v0(qwc);
    return;
  }
  mem_write32(h + 0, 0);
  mem_write32(h + 4, 0);
  mem_write32(h + 8, 0);
  mem_write32(h + 12, ga_packet::kDirect | ((qwc + 6) & 0xFFFF));
  mem_write64(h + 16, 0x1000000000000004ull);
  mem_write64(h + 24, ga_packet::kGifRegsAd);
  const struct {
    uint32_t reg;
    uint64_t value;
  } regs[] = {{ga_gs::kBitbltbuf, (u64(dbp) << 32) | (u64(dbw) << 48) | (u64(dpsm) << 56)},
              {ga_gs::kTrxpos, u64(ssax) | (u64(ssay) << 16)},
              {ga_gs::kTrxreg, u64(rrw) | (u64(rrh) << 32)},
              {ga_gs::kTrxdir, 0}};
  for (uint32_t k = 0; k < 4; ++k) {
    mem_write64(h + 32 + 16 * k, regs[k].value);
    mem_write64(h + 40 + 16 * k, regs[k].reg);
  }
  mem_write64(h + 96, 0x0800000000008000ull | qwc);
  mem_write64(h + 104, 0);
  ctx->set_v0(qwc);
}

void send(Ctx* ctx, GuestAddr packet, uint32_t qwc) {
  ctx->set_a0(packet);
  ctx->set_a1(qwc);
  call_game(ctx, gaBGT_DmaSendN_fromSPR_VIF1);
}

void put_tag(GuestAddr at, uint64_t tag, uint32_t marker) {
  mem_write64(at, tag);
  mem_write32(at + 8, marker);
  mem_write32(at + 12, 0);
}

void send_texflush(Ctx* ctx) {
  call_game(ctx, gaDmaSync_fromSPR);
  const GuestAddr p = kTexUploadPacket;
  put_tag(p, ga_packet::kCntTag + 3, kMarkerFlush);
  mem_write32(p + 16, 0);
  mem_write32(p + 20, 0);
  mem_write32(p + 24, 0);
  mem_write32(p + 28, ga_packet::kDirect + 2);
  mem_write64(p + 32, 0x1000000000000001ull);
  mem_write64(p + 40, ga_packet::kGifRegsAd);
  mem_write64(p + 48, 0);
  mem_write64(p + 56, ga_gs::kTexflush);
  send(ctx, p, kTexFlushQwords);
}

struct Upload {
  uint32_t marker, ref_marker;
  uint32_t dbp, dbw, dpsm, width, height;
  GuestAddr source;
};

// One image: the cnt tag, the load header and a REF tag to the image where it lies.
LogOnce g_skipped_said;

// The image's quadwords sent, 0 when it is not sent.
uint32_t upload(Ctx* ctx, GuestFn set_env, const Upload& u) {
  call_game(ctx, gaDmaSync_fromSPR);
  put_tag(kTexUploadPacket, ga_packet::kCntTag + 7, u.marker);
  ctx->set_a0(kTexUploadHeader);
  ctx->set_a1(u.dbp);
  ctx->set_a2(u.dbw);
  ctx->set_a3(u.dpsm);
  ctx->set_r32(kT0, 0);
  ctx->set_r32(kT1, 0);
  ctx->set_r32(kT2, u.width);
  ctx->set_r32(kT3, u.height);
  call_game(ctx, set_env);
  const uint32_t qwc = ctx->v0();
  // An unknown mode or an image that the 15-bit IMAGE count cannot carry is not sent: its
  // transfer would feed the GS a wrong amount of data.
  if (qwc >= kTexMaxQwc) {
    // Said for the first such image: a damaged texture list names its images again every frame.
    if (g_skipped_said.first())
      log_printf("texture upload skipped: %ux%u image of mode 0x%X from %08X (%u quadwords); later ones are not said",
                 u.width, u.height, u.dpsm, u.source, qwc);
    return 0;
  }
  const uint32_t dma = u.source >= kScratchpad ? (u.source - kScratchpad) | 0x80000000u : u.source & 0x1FFFFFFFu;
  put_tag(kTexUploadRef, (u64(dma) << 32) | 0x30000000u | qwc, u.ref_marker);
  send(ctx, kTexUploadPacket, kTexUploadQwords);
  return qwc;
}

}  // namespace

// ---- qel ------------------------------------------------------------------------------------

void qelSetupTBufferData(Ctx* ctx) {
  const Family fam{false};
  const GuestAddr t = ctx->a0(), attr = ctx->a1();
  const uint32_t clut_area = ctx->a3();
  if (!game_record_present(t, tb::kQelSize)) return;  // no texture buffer record to fill
  uint32_t clut_words = 0;
  const Chain c = setup_tbuffer(ctx, fam, &clut_words);
  for (uint32_t i = 0; i < tb::kQelLevels; ++i) {
    mem_write32(t + tb::kQelSources + 4 * i, mem_read32(attr + ta::kLevelImages + 4 * i));
    mem_write32(t + tb::kQelAddresses + 4 * i, c.addr[i]);
    mem_write32(t + tb::kQelWidths + 4 * i, c.bw[i]);
  }
  mem_write32(t + tb::kQelPsm, mem_read32(attr + ta::kPsm));
  mem_write32(t + tb::kQelWidth, mem_read32(attr + ta::kWidth));
  mem_write32(t + tb::kQelHeight, mem_read32(attr + ta::kHeight));
  mem_write32(t + tb::kQelClutCount, mem_read32(attr + ta::kQelClutCount));
  mem_write32(t + tb::kQelClutList, mem_read32(attr + ta::kQelClutList));
  mem_write32(t + tb::kQelClutArea, clut_area);
  const bool big = clut_words == 256;
  mem_write32(t + tb::kQelClutWords, clut_words);
  mem_write32(t + tb::kQelClutWidth, big ? 16 : 8);
  mem_write32(t + tb::kQelClutHeight, big ? 16 : 2);
  mem_write32(t + tb::kQelTopLevel, mem_read32(attr + ta::kTopLevel));
}

void qelBGT_SetLoadGSEnv(Ctx* ctx) { set_load_env(ctx); }

void qelBGT_LoadGSTexClutData_VIF1(Ctx* ctx) {
  const GuestAddr t = ctx->a0();
  send_texflush(ctx);
  uint32_t cluts = mem_read32(t + tb::kQelClutCount);
  const uint32_t list = mem_read32(t + tb::kQelClutList);
  // The walk ends at the CLUT list's end: a list that does not lie wholly in guest memory
  // (at most 2^23 addresses) uploads no CLUT.
  if (cluts != 0 && !game_record_present(list, 4, cluts)) {
    ga_note_bad_data(GaBadData::kClutCount);
    cluts = 0;
  }
  // Each CLUT upload takes its cost from the frame's work share: its packets and calls, and the
  // quadwords of its image that go to the GS. A list that names CLUTs again and again, each as
  // large as one transfer carries, ends where the share does; the CLUTs after it are not sent.
  for (uint32_t k = 0; k < cluts; ++k) {
    const uint32_t qwc = image_qwc(kCt32, mem_read32(t + tb::kQelClutWidth), mem_read32(t + tb::kQelClutHeight));
    const uint64_t image_units = qwc < kTexMaxQwc ? (qwc * kClutUnits64Qwords + 63) / 64 : 0;
    if (!work_take(kClutUploadUnits + image_units, "qelBGT_LoadGSTexClutData_VIF1")) break;
    const uint32_t dbp = (mem_read32(t + tb::kQelClutArea) + k * mem_read32(t + tb::kQelClutWords)) >> 6;
    upload(ctx, qelBGT_SetLoadGSEnv,
           {kMarkerClut, kMarkerClutRef, dbp, 1, kCt32, mem_read32(t + tb::kQelClutWidth),
            mem_read32(t + tb::kQelClutHeight), mem_read32(list + 4 * k)});
  }
  // The list has four levels: a top level above 3 stops at level 3.
  const uint32_t levels = std::min(mem_read32(t + tb::kQelTopLevel) + 1, tb::kQelLevels);
  // bound: a fixed table's size (the four levels of a qel texture buffer)
  for (uint32_t i = 0; i < levels; ++i) {
    upload(ctx, qelBGT_SetLoadGSEnv,
           {kMarkerLevel, kMarkerLevelRef, mem_read32(t + tb::kQelAddresses + 4 * i) >> 6,
            mem_read32(t + tb::kQelWidths + 4 * i) >> 6, mem_read32(t + tb::kQelPsm),
            mem_read32(t + tb::kQelWidth) >> i, mem_read32(t + tb::kQelHeight) >> i,
            mem_read32(t + tb::kQelSources + 4 * i)});
  }
}

// ---- ga -------------------------------------------------------------------------------------

void gaSetupTBufferData(Ctx* ctx) {
  const Family fam{true};
  const GuestAddr t = ctx->a0(), attr = ctx->a1();
  const uint32_t clut_area = ctx->a3();
  if (!game_record_present(t, tb::kGaSize)) return;  // no texture buffer record to fill
  uint32_t clut_words = 0;
  const Chain c = setup_tbuffer(ctx, fam, &clut_words);
  mem_write32(t + tb::kGaTopLevel, mem_read32(attr + ta::kTopLevel));
  for (uint32_t i = 0; i < tb::kGaLevels; ++i) {
    mem_write32(t + tb::kGaSources + 4 * i, mem_read32(attr + ta::kLevelImages + 4 * i));
    mem_write32(t + tb::kGaAddresses + 4 * i, c.addr[i]);
    mem_write32(t + tb::kGaWidths + 4 * i, c.bw[i]);
  }
  mem_write32(t + tb::kGaPsm, mem_read32(attr + ta::kPsm));
  mem_write32(t + tb::kGaWidth, mem_read32(attr + ta::kWidth));
  mem_write32(t + tb::kGaHeight, mem_read32(attr + ta::kHeight));
  mem_write32(t + tb::kGaClutCount, mem_read32(attr + ta::kGaClutCount));
  for (uint32_t k = 0; k < tb::kGaCluts; ++k) {
    mem_write32(t + tb::kGaClutSources + 4 * k, mem_read32(attr + ta::kGaClutImages + 4 * k));
    mem_write32(t + tb::kGaClutAddresses + 4 * k, clut_area + k * clut_words);
  }
  const bool big = clut_words == 256;
  mem_write32(t + tb::kGaClutWidth, big ? 16 : 8);
  mem_write32(t + tb::kGaClutHeight, big ? 16 : 2);
}

// The game picks the size rule through a jump table by mode; the rules are those of the qel
// header, so the mode chooses among them here.
void gaBGT_SetLoadGSEnv(Ctx* ctx) { set_load_env(ctx); }

void gaBGT_LoadGSTexClutData_VIF1(Ctx* ctx) {
  const GuestAddr t = ctx->a0();
  send_texflush(ctx);
  const uint32_t cluts = std::min(mem_read32(t + tb::kGaClutCount), tb::kGaCluts);
  // bound: a fixed table's size (the eight CLUT slots of a texture buffer)
  for (uint32_t k = 0; k < cluts; ++k) {
    upload(ctx, gaBGT_SetLoadGSEnv,
           {kMarkerClut, kMarkerClutRef, mem_read32(t + tb::kGaClutAddresses + 4 * k) >> 6, 1, kCt32,
            mem_read32(t + tb::kGaClutWidth), mem_read32(t + tb::kGaClutHeight),
            mem_read32(t + tb::kGaClutSources + 4 * k)});
  }
  const uint32_t levels = std::min(mem_read32(t + tb::kGaTopLevel) + 1, tb::kGaLevels);
  // bound: a fixed table's size (the seven levels of a texture buffer)
  for (uint32_t i = 0; i < levels; ++i) {
    upload(ctx, gaBGT_SetLoadGSEnv,
           {kMarkerLevel, kMarkerLevelRef, mem_read32(t + tb::kGaAddresses + 4 * i) >> 6,
            mem_read32(t + tb::kGaWidths + 4 * i) >> 6, mem_read32(t + tb::kGaPsm), mem_read32(t + tb::kGaWidth) >> i,
            mem_read32(t + tb::kGaHeight) >> i, mem_read32(t + tb::kGaSources + 4 * i)});
  }
  send_texflush(ctx);
}

}  // namespace gm3::game
