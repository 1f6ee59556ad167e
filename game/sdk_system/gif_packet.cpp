// The GIF packet builder: DMA tags, GIF tags and A+D writes appended to a buffer in guest
// memory, the open DMA tag's quadword count and the open GIF tag's loop count patched when
// they close, gaps padded with zero words. The result is a source chain for the GIF channel.
#include "game/sdk_system/graphics_library.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using namespace gif_packet;

uint32_t field(GuestAddr pk, uint32_t offset) { return mem_read32(pk + offset); }
void set_field(GuestAddr pk, uint32_t offset, uint32_t value) { mem_write32(pk + offset, value); }

// Zero words from p up to the next 16-byte boundary; returns the boundary.
uint32_t pad_to_qword(uint32_t p) {
  while (p & 0xC) {
    mem_write32(p, 0);
    p += 4;
  }
  return p;
}

void put_dma_tag(uint32_t p, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  mem_write32(p, w0);
  mem_write32(p + 4, w1);
  mem_write32(p + 8, w2);
  mem_write32(p + 12, w3);
}

// cnt and end: the open tag closed, a new one opened at the write position.
void open_dma_tag(Ctx* ctx, uint32_t id) {
  const GuestAddr pk = ctx->a0();
  const uint32_t w2 = ctx->a1(), w3 = ctx->a2(), flags = ctx->a3();
  GuestFrame frame(ctx, 48, {kRa, kS0, kS1, kS2});
  call_game(ctx, game::sceGifPkTerminate);
  const uint32_t p = field(pk, kCurrent);
  put_dma_tag(p, flags | id, 0, w2, w3);
  set_field(pk, kDmaTag, p);
  set_field(pk, kCurrent, p + 16);
  frame.close();
}

}  // namespace

// a0 = GifPacket, a1 = buffer.
void sceGifPkInit(Ctx* ctx) {
  const GuestAddr pk = ctx->a0();
  set_field(pk, kCurrent, ctx->a1());
  set_field(pk, kDmaTag, 0);
  set_field(pk, kBase, ctx->a1());
}

void sceGifPkReset(Ctx* ctx) {
  const GuestAddr pk = ctx->a0();
  set_field(pk, kDmaTag, 0);
  set_field(pk, kCurrent, field(pk, kBase));
}

// Pads to a quadword and closes the open DMA tag with the quadwords written after it.
void sceGifPkTerminate(Ctx* ctx) {
  const GuestAddr pk = ctx->a0();
  const uint32_t p = pad_to_qword(field(pk, kCurrent));
  const uint32_t tag = field(pk, kDmaTag);
  if (tag != 0) {
    const int32_t after = (static_cast<int32_t>(p - tag) >> 4) - 1;
    mem_write32(tag, mem_read32(tag) + static_cast<uint32_t>(after));
  }
  set_field(pk, kDmaTag, 0);
  set_field(pk, kCurrent, p);
}

// a0 = GifPacket, a1 = word 2, a2 = word 3, a3 = flags of word 0.
void sceGifPkCnt(Ctx* ctx) { open_dma_tag(ctx, kDmaTagCnt); }
void sceGifPkEnd(Ctx* ctx) { open_dma_tag(ctx, kDmaTagEnd); }

// a0 = GifPacket, a1 = data, a2 = quadwords, a3 = word 2, t0 = word 3, t1 = flags: a complete
// ref tag, so no tag is left open.
void sceGifPkRef(Ctx* ctx) {
  const GuestAddr pk = ctx->a0();
  const uint32_t addr = ctx->a1(), qwc = ctx->a2(), w2 = ctx->a3(), w3 = ctx->t0(), flags = ctx->t1();
  GuestFrame frame(ctx, 64, {kRa, kS0, kS1, kS2, kS3});
  call_game(ctx, game::sceGifPkTerminate);
  const uint32_t p = field(pk, kCurrent);
  put_dma_tag(p, kDmaTagRef | qwc | flags, addr & 0x9FFFFFFFu, w2, w3);
  set_field(pk, kCurrent, p + 16);
  frame.close();
}

// a0 = GifPacket, a1 = words: v0 = the reserved words' address.
void sceGifPkReserve(Ctx* ctx) {
  const GuestAddr pk = ctx->a0();
  const uint32_t p = field(pk, kCurrent);
  set_field(pk, kCurrent, p + 4 * ctx->a1());
  ctx->set_v0(p);
}

// a0 = GifPacket, a1 = the whole 128-bit tag; its NLOOP must be 0.
void sceGifPkOpenGifTag(Ctx* ctx) {
  const GuestAddr pk = ctx->a0();
  const uint32_t p = field(pk, kCurrent);
  mem_write128(p & ~0xFu, ctx->gpr[kA1].ub);
  set_field(pk, kGifTag, p);
  set_field(pk, kCurrent, p + 16);
}

// Adds the loop count of what was written after the open GIF tag and pads to a quadword.
void sceGifPkCloseGifTag(Ctx* ctx) {
  const GuestAddr pk = ctx->a0();
  const uint32_t t = field(pk, kGifTag), current = field(pk, kCurrent);
  const uint64_t lo = mem_read64(t);
  const int32_t words = (static_cast<int32_t>(current - t) >> 3) - 2;  // 64-bit words after the tag
  const uint32_t flg = static_cast<uint32_t>(lo >> gif_tag::kFlgShift) & 3;
  uint32_t n = flg == gif_tag::kFlgReglist ? static_cast<uint32_t>(words) : static_cast<uint32_t>(words) >> 1;
  if (flg != gif_tag::kFlgImage) {
    uint32_t nreg = static_cast<uint32_t>(lo >> gif_tag::kNregShift);
    if (nreg == 0) nreg = 16;
    n = (n + nreg - 1) / nreg;
  }
  set_field(pk, kGifTag, 0);
  mem_write64(t, lo + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(n))));
  set_field(pk, kCurrent, pad_to_qword(current));
}

// a0 = GifPacket, a1 = GS register number, a2 = the 64-bit data.
void sceGifPkAddGsAD(Ctx* ctx) {
  const GuestAddr pk = ctx->a0();
  const uint32_t p = field(pk, kCurrent);
  mem_write64(p, ctx->r64(kA2));
  mem_write64(p + 8, ctx->a1());
  set_field(pk, kCurrent, p + 16);
}

}  // namespace gm3::game
