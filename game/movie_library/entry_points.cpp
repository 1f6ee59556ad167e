// The library's own entry points: callback registration behind the runtime's wrapper, the
// bit-stream feed of DMA channel 4 with its tag-chain builder, and the option setters and
// getters of a decoder.
#include <cstdint>

#include "game/functions.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrappers.h"

namespace gm3::game {
namespace {

constexpr uint32_t kMaxChunkBytes = 0xFFF40;  // 65,524 quadwords per tag
constexpr uint32_t kTagRef = 3u << 28, kTagRefe = 0;
constexpr uint32_t kChainFromMemory = 0x105;

void result_word(Ctx* ctx, uint32_t field) { ctx->set_v0(mem_read32(mpeg_state_of(ctx->a0()) + field)); }

// The state record of a decoder, or 0 when it does not lie in the game's memory: a decoder that
// was never created has no options to set.
GuestAddr present_state(GuestAddr mp) {
  const GuestAddr st = mpeg_state_of(mp);
  return game_record_present(st, mpeg_state::kBytes) ? st : 0;
}

}  // namespace

// a0 = mp, a1 = type, a2 = func, a3 = data. v0 = the function registered before for the type.
void sceMpegAddCallbackBody(Ctx* ctx) {
  const GuestAddr st = mpeg_state_of(ctx->a0());
  const uint32_t type = ctx->a1();
  // A type past the table would land on the stream-callback fields that follow it.
  if (type >= mpeg_callback::kTypes) {
    mpeg_log_once(MpegGuard::kCallbackType, "a callback of a type outside 0..6 is not registered");
    ctx->set_v0(0);
    return;
  }
  const GuestAddr entry = st + mpeg_state::callback_entry(type);
  mem_write32(entry + mpeg_callback::kEntryData, ctx->a3());
  const uint32_t old = mem_read32(entry + mpeg_callback::kEntryFunc);
  mem_write32(entry + mpeg_callback::kEntryFunc, ctx->a2());
  ctx->set_v0(old);
}

// a0 = mp, a1 = bs (16-byte aligned), a2 = bytes: sends the buffer to the IPU through channel 4.
void sceMpegAddBs(Ctx* ctx) {
  const GuestAddr st = mpeg_state_of(ctx->a0()), bs = ctx->a1();
  const int32_t size = ctx->s32(kA2);
  const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(size) + 19u) / 16 * 16;
  call_game_args(ctx, _sendDataToIPU, st, bs, n);
}

// a0 = state, a1 = bs (16-byte aligned), a2 = bytes: one tag per 0xFFF40 bytes in the state's
// tag list, then channel 4 started on the chain without waiting for it.
void _sendDataToIPU(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  GuestAddr bs = ctx->a1();
  int32_t n = ctx->s32(kA2);
  // Nothing to send: starting the channel would resend whatever tags were left from before.
  if (n <= 0) return;
  // A state that does not lie in the game's memory has no tag list to build the chain in.
  if (!game_record_present(st, mpeg_state::kBytes)) return;
  const GuestAddr list = (st + mpeg_state::kBsTagList + 15) & ~15u;
  const GuestAddr list_end = st + mpeg_state::kBytes;
  GuestAddr tag = list;
  // bound: a fixed table's size (the tags of the state's tag list)
  while (n > 0) {
    const uint32_t chunk = n < static_cast<int32_t>(kMaxChunkBytes) ? static_cast<uint32_t>(n) : kMaxChunkBytes;
    n -= static_cast<int32_t>(chunk);
    bool last = n <= 0;
    if (!last && tag + 32 > list_end) {  // no room for the next tag
      mpeg_log_once(MpegGuard::kTagList, "a bit-stream buffer needs more tags than the list holds: cut short");
      last = true;
    }
    const uint32_t qwc = (chunk + 15) / 16;
    const uint64_t word = qwc | (last ? kTagRefe : kTagRef) | (static_cast<uint64_t>(bs & 0x0FFFFFFFu) << 32);
    mem_write64(tag, word);
    tag += 16;
    bs += chunk;
    if (last) break;
  }
  call_game_args(ctx, FlushCache, 0);
  call_game(ctx, DIntr);
  const bool was_on = ctx->v0() != 0;
  mem_write32(dma_reg::kD4Tadr, list & 0x0FFFFFFFu);
  mem_write32(dma_reg::kD4Qwc, 0);
  mem_write32(dma_reg::kD4Chcr, kChainFromMemory);
  if (was_on) call_game(ctx, EIntr);
}

// a0 = mp, a1 = gap (all 64 bits).
void sceMpegSetDefaultPtsGap(Ctx* ctx) {
  const GuestAddr st = present_state(ctx->a0());
  if (st == 0) return;
  mem_write64(st + mpeg_state::kDefaultPtsGap, ctx->r64(kA1));
  mem_write32(st + mpeg_state::kDefaultPtsGapSet, 1);
}

void sceMpegResetDefaultPtsGap(Ctx* ctx) {
  const GuestAddr st = present_state(ctx->a0());
  if (st == 0) return;
  mem_write64(st + mpeg_state::kDefaultPtsGap, 0);
  mem_write32(st + mpeg_state::kDefaultPtsGapSet, 0);
}

// a0 = mp, a1 = image buffer (kept as given, segment included).
void sceMpegSetImageBuff(Ctx* ctx) {
  if (const GuestAddr st = present_state(ctx->a0()); st != 0) mem_write32(st + mpeg_state::kImageBuffer, ctx->a1());
}

void sceMpegDispWidth(Ctx* ctx) { result_word(ctx, mpeg_state::kDispWidth); }
void sceMpegDispHeight(Ctx* ctx) { result_word(ctx, mpeg_state::kDispHeight); }

// v0 = the address of the frame-centre offsets (one function serves both names).
void sceMpegDispCenterOffX(Ctx* ctx) { ctx->set_v0(mpeg_state_of(ctx->a0()) + mpeg_state::kDispCentreOffsets); }
void sceMpegDispCenterOffY(Ctx* ctx) { ctx->set_v0(mpeg_state_of(ctx->a0()) + mpeg_state::kDispCentreOffsets); }

// a0 = mp, a1 = value. v0 = the previous override (0 for a decoder without a state).
void sceSetBrokenLink(Ctx* ctx) {
  const GuestAddr st = present_state(ctx->a0());
  if (st == 0) return ctx->set_v0(0);
  const GuestAddr field = st + mpeg_state::kBrokenLinkOverride;
  const uint32_t old = mem_read32(field);
  mem_write32(field, ctx->a1());
  ctx->set_v0(old);
}

// a0 = mp, a1 = ptm (all 64 bits): applied at the next output.
void sceSetPtm(Ctx* ctx) {
  const GuestAddr st = present_state(ctx->a0());
  if (st == 0) return;
  mem_write32(st + mpeg_state::kPtmSet, 1);
  mem_write64(st + mpeg_state::kPtm, ctx->r64(kA1));
}

}  // namespace gm3::game
