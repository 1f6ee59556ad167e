// The draw-object VIF1 chain by light set-up: the clipped forms finish a chain whose vertex
// and index blocks the transform and the rebuild have written; the unclipped forms build the
// whole chain from the object's own data. Both end in the closing block: the attribute
// packet's VIF data after a FLUSH, then FLUSH, MSCNT, FLUSHE.
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
using namespace object_draw;

// Tag and VIF code words.
constexpr uint32_t kCnt = 0x10000000, kRef = 0x30000000;
constexpr uint32_t kFlushe = 0x10000000, kFlush = 0x11000000, kMscnt = 0x17000000, kMscal = 0x14000000;
constexpr uint32_t kUnpackV4_32 = 0x6C000000, kUnpackV4_16 = 0x6D000000;
constexpr uint32_t kParamsClipped = 0x6C0A01A0, kParamsUnclipped = 0x6C0E01A0;
constexpr uint32_t kIndexUnpack = kUnpackV4_16 | 0x17F;
// The constant VIF quadwords as the channel names them.
constexpr uint32_t kDmaMscal6 = 0x80000110, kDmaClose = 0x80000120, kDmaFlusheMscnt = 0x80000130,
                   kDmaMscnt = 0x80000170, kDmaMscal10 = 0x80000180;
constexpr uint32_t kLightPacketQwords = 17;
// The clipped programs by light count, the unclipped ones from these by flags & 3.
constexpr uint32_t kMscalLight0 = 2, kMscalNc2Light0 = 0x1A, kMscalNc2Lit = 0x22;

// The bytes each form writes from its work-area pointers (packet buffer, vertex end, index
// block, closing block). A work-area pointer that is no record of the game (a null or garbage
// word in the scratchpad) means there is no chain to finish: nothing is written.
constexpr uint32_t kClippedPacketBytes = 240, kVertexEndBytes = 368, kIndexBlockBytes = 24, kClosingBytes = 64;
constexpr uint32_t kUnclippedPacketBytes = 256 + 496 + kClosingBytes, kUnclippedUnlitPacketBytes = 256 + 160 + kClosingBytes;

void copy_qword(uint32_t dst, uint32_t src) {
  uint8_t q[16];
  mem_read128(src & ~15u, q);
  mem_write128(dst & ~15u, q);
}
void zero_qword(uint32_t at) {
  const uint8_t q[16] = {};
  mem_write128(at & ~15u, q);
}
// A ref tag: its low word and ADDR; the upper half stays.
void ref_tag(uint32_t at, uint32_t qwc, uint32_t addr) {
  mem_write32(at, kRef + qwc);
  mem_write32(at + 4, addr);
}
// A cnt tag of QWC 1 stored as a whole 64-bit word.
void cnt1_tag(uint32_t at) { mem_write64(at, kCnt + 1); }

uint32_t colour_qwc(uint32_t n) { return ((n + 3) >> 2) + 1; }
uint32_t texcoord_qwc(uint32_t n) { return ((n + 1) >> 1) + 1; }

// The per-object scratchpad words: n - m (clipped) or 0, n or m, D, the GIF tag's NLOOP and
// EOP, the screen and texture offsets, and in the lit forms word +48.
void per_object_words(uint32_t object, uint32_t first_ref, uint32_t count, uint32_t d, bool lit) {
  if (lit) mem_write32(kTextureOffsets + 12, mem_read32(object + ga_object::kSpecular));
  mem_write64(kScreenOffsetHigh, mem_read64(object + ga_object::kScreenOffsets));
  mem_write32(kChainCounts, first_ref);
  mem_write32(kChainCounts + 4, count);
  mem_write32(kChainCounts + 8, d);
  mem_write16(kGifTemplate, static_cast<uint16_t>(d | 0x8000));
  mem_write64(kTextureOffsets, mem_read64(object + ga_object::kTextureOffsets));
}

// Header tag, the parameter unpack and the parameter block (ten quadwords clipped, fourteen
// with the matrix unclipped).
void header_block(uint32_t p, uint32_t object, bool lit, bool unclipped) {
  mem_write64(p + 8, 0);
  mem_write64(p, kCnt + (unclipped ? 15 : 11));
  zero_qword(p + 16);
  mem_write32(p + 28, unclipped ? kParamsUnclipped : kParamsClipped);
  copy_qword(p + 32, kScreenScale);
  copy_qword(p + 48, kScreenOffset);
  copy_qword(p + 64, kChainCounts);
  copy_qword(p + 80, kGifTemplate);
  copy_qword(p + 96, mem_read32(object + ga_object::kAmbient));
  if (lit) {
    const uint32_t params = mem_read32(object + ga_object::kParams);
    for (uint32_t k = 0; k < 3; ++k) copy_qword(p + 112 + 16 * k, params + 16 * k);
  }
  uint32_t at = p + 160;
  if (unclipped) {
    const uint32_t matrix = mem_read32(object + ga_object::kMatrix);
    for (uint32_t k = 0; k < 4; ++k) copy_qword(at + 16 * k, matrix + 16 * k);
    at += 64;
  }
  copy_qword(at, kFogConstants);
  copy_qword(at + 16, kTextureOffsets);
}

void light_packet(uint32_t at, uint32_t object) {
  const uint32_t packet = mem_read32(object + ga_object::kLightPacket);
  mem_write32(at, kCnt + kLightPacketQwords);
  for (uint32_t k = 0; k < kLightPacketQwords; ++k) copy_qword(at + 16 + 16 * k, packet + 16 * k);
}

// T+32 .. T+63 of a closing block with an attribute packet: its ref tag (a1, t5), then the
// closing quadword; a3 = chain_end = T + 64.
void finish_closing(Ctx* ctx) {
  const uint32_t t = ctx->a3();
  if (!game_record_present(t, kClosingBytes)) return;  // no closing block: nothing written
  ref_tag(t + 32, ctx->r32(kT5), ctx->a1());
  ref_tag(t + 48, 1, kDmaClose);
  ctx->set_a3(t + 64);
  mem_write32(kChainEnd, t + 64);
}

// The closing block at t. A main-memory attribute packet goes through the shared closing
// tail when `tail_for_main_memory` (the forms that jump there), in line otherwise.
void closing_block(Ctx* ctx, uint32_t t, bool tail_for_main_memory) {
  const uint32_t a = mem_read32(kAttrPacket);
  if (a == 0) {
    ref_tag(t, 1, kDmaClose);
    ctx->set_a3(t + 16);
    mem_write32(kChainEnd, t + 16);
    return;
  }
  zero_qword(t + 16);
  mem_write32(t, kCnt + 1);
  mem_write32(t + 16, kFlush);
  const uint32_t qwc = mem_read16(a);
  const bool in_scratchpad = static_cast<int32_t>(a - kScratchpad) >= 0;
  const uint32_t addr = in_scratchpad ? a + 16 + 0x10000000u : a + 16;
  ctx->set_a3(t);
  ctx->set_a1(addr);
  ctx->set_r32(kT5, qwc);
  if (tail_for_main_memory && !in_scratchpad) {
    call_game(ctx, gaBGT_DrawObject_SetupDma_light0_018A4154);
    return;
  }
  finish_closing(ctx);
}

// The clipped forms: light0 without lights, light1 and light2 with (MSCAL 6 or 10).
void clipped_setup(Ctx* ctx, int lights) {
  const uint32_t object = ctx->a0();
  const bool lit = lights != 0;
  const uint32_t p = mem_read32(kPacketBuffer);
  if (!game_record_present(p, kClippedPacketBytes) || !game_record_present(mem_read32(kVertexEnd), kVertexEndBytes) ||
      !game_record_present(mem_read32(kIndexBlock), kIndexBlockBytes) ||
      !game_record_present(mem_read32(kCloseBlock), kClosingBytes))
    return;
  const uint32_t n = mem_read32(object + ga_object::kVertexCount);
  const uint32_t m = mem_read32(kVertexRefCount), d = mem_read32(kIndexCount);
  per_object_words(object, n - m, n, d, lit);
  header_block(p, object, lit, false);

  const uint32_t e = mem_read32(kVertexEnd);
  const uint32_t texcoords = mem_read32(object + ga_object::kTexCoords);
  const uint32_t colours = mem_read32(object + ga_object::kColours);
  const uint32_t x = mem_read32(kIndexBlock);
  if (!lit) {
    ref_tag(p + 192, colour_qwc(n), colours);
    mem_write32(p + 224, kMscal + kMscalLight0);
    ref_tag(e, texcoord_qwc(n), texcoords);
    mem_write32(x + 16, kFlushe);
    mem_write32(x + 20, kMscnt);
  } else {
    ref_tag(e, n + 1, mem_read32(object + ga_object::kNormals));
    ref_tag(e + 16, 1, lights == 1 ? kDmaMscal6 : kDmaMscal10);
    ref_tag(e + 32, colour_qwc(n), colours);
    light_packet(e + 48, object);
    ref_tag(e + 336, 1, kDmaFlusheMscnt);
    ref_tag(e + 352, texcoord_qwc(n), texcoords);
    mem_write32(x + 16, kMscnt);
  }
  closing_block(ctx, mem_read32(kCloseBlock), lights == 2);
}

// The unclipped forms: the object's positions and polygon list by reference.
void unclipped_setup(Ctx* ctx, bool lit) {
  const uint32_t object = ctx->a0();
  const uint32_t p = mem_read32(kPacketBuffer);
  if (!game_record_present(p, lit ? kUnclippedPacketBytes : kUnclippedUnlitPacketBytes)) return;
  const uint32_t m = mem_read32(kVertexRefCount), d = mem_read32(kIndexCount);
  per_object_words(object, 0, m, d, lit);
  header_block(p, object, lit, true);

  const uint32_t q = p + 256;
  const uint32_t variant = mem_read8(object + ga_object::kFlags) & ga_object::kFlagVariantMask;
  const uint32_t positions = mem_read32(object + ga_object::kVertices);
  const uint32_t texcoords = mem_read32(object + ga_object::kTexCoords);
  const uint32_t colours = mem_read32(object + ga_object::kColours);
  const uint32_t polygons = mem_read32(object + ga_object::kPolygons);
  const uint32_t index_num = (d + 1) & 0xFFFE;
  auto position_unpack = [&](uint32_t at) {
    cnt1_tag(at);
    zero_qword(at + 16);
    mem_write32(at + 28, kUnpackV4_32 | m << 16);
    ref_tag(at + 32, m, positions);
  };
  auto program_start = [&](uint32_t at, uint32_t program) {
    cnt1_tag(at);
    zero_qword(at + 16);
    mem_write32(at + 16, kMscal + program + 2 * variant);
  };
  auto polygon_unpack = [&](uint32_t at) {
    cnt1_tag(at);
    mem_write32(at + 16, kFlushe);
    mem_write32(at + 20, kMscnt);
    mem_write32(at + 24, 0);
    mem_write32(at + 28, kIndexUnpack | index_num << 16);
    ref_tag(at + 32, (d + 1) >> 1, polygons);
  };
  if (!lit) {
    ref_tag(q, colour_qwc(m), colours);
    position_unpack(q + 16);
    program_start(q + 64, kMscalNc2Light0);
    ref_tag(q + 96, texcoord_qwc(m), texcoords);
    polygon_unpack(q + 112);
    closing_block(ctx, q + 160, true);
  } else {
    position_unpack(q);
    program_start(q + 48, kMscalNc2Lit);
    ref_tag(q + 80, m + 1, mem_read32(object + ga_object::kNormals));
    ref_tag(q + 96, 1, kDmaMscnt);
    ref_tag(q + 112, colour_qwc(m), colours);
    light_packet(q + 128, object);
    ref_tag(q + 416, 1, kDmaFlusheMscnt);
    ref_tag(q + 432, texcoord_qwc(m), texcoords);
    polygon_unpack(q + 448);
    closing_block(ctx, q + 496, false);
  }
}
}  // namespace

void gaBGT_DrawObject_SetupDma_light0(Ctx* ctx) { clipped_setup(ctx, 0); }
void gaBGT_DrawObject_SetupDma_light1(Ctx* ctx) { clipped_setup(ctx, 1); }
void gaBGT_DrawObject_SetupDma_light2(Ctx* ctx) { clipped_setup(ctx, 2); }

// The closing tail: entered with a3 = T, a1 = the attribute packet's ADDR and t5 = its QWC,
// T and T+16 written.
void gaBGT_DrawObject_SetupDma_light0_018A4154(Ctx* ctx) { finish_closing(ctx); }
void gaBGT_DrawObject_SetupDma_light1_018A4638(Ctx* ctx) { gaBGT_DrawObject_SetupDma_light0_018A4154(ctx); }

void gaBGT_DrawObject_nc2_SetupDma_light0(Ctx* ctx) { unclipped_setup(ctx, false); }
void gaBGT_DrawObject_nc2_SetupDma_light1(Ctx* ctx) { unclipped_setup(ctx, true); }
void gaBGT_DrawObject_nc2_SetupDma_light2(Ctx* ctx) { gaBGT_DrawObject_nc2_SetupDma_light1(ctx); }

}  // namespace gm3::game
