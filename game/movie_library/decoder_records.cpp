// The decoder records: creation lays the internal state out at the start of the caller's work
// area and gives the rest to a bump allocator; the state-reset routines put the IPU and the
// decoder's DMA channels back to a known state.
#include <cstdint>
#include <set>

#include "game/functions.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrappers.h"

namespace gm3::game {
namespace {

constexpr uint32_t kStreamCallbackTableBytes = 1536;
constexpr uint32_t kStreamCallbackTableAlign = 8;
constexpr uint32_t kCreateResult = mpeg_scratchpad::kPredictionBuffer;
constexpr GuestAddr kDefStopDma = 0x01819F18;     // _defStopDMA
constexpr GuestAddr kDefRestartDma = 0x01819F28;  // _defRestartDMA
constexpr uint32_t kAllocatorBytes = 16;

// An allocator or a state that does not lie in the game's memory is no record.
bool allocator_present(GuestAddr a) { return game_record_present(a, kAllocatorBytes); }
bool state_present(GuestAddr st) { return game_record_present(st, mpeg_state::kBytes); }

LogOnce said[static_cast<int>(MpegGuard::kCount)];
std::set<uint32_t> g_given_up;  // states whose start-code search gave up

}  // namespace

void mpeg_log_once(MpegGuard guard, const char* text) {
  if (!said[static_cast<int>(guard)].first()) return;
  log_printf("mpeg: %s", text);
}

void movie_library_reset_for_tests() {
  for (LogOnce& s : said) s.reset();
  g_given_up.clear();
}

void mpeg_set_start_code_given_up(GuestAddr st, bool given_up) {
  if (given_up) g_given_up.insert(st);
  else g_given_up.erase(st);
}
bool mpeg_start_code_given_up(GuestAddr st) { return g_given_up.count(st) != 0; }

uint32_t mpeg_state_of(GuestAddr mp) { return mem_read32(mp + mpeg_decoder::kState); }

// a0 = mp, a1 = work, a2 = size. v0 = nonzero on success, 0 when the work area is too small.
void sceMpegCreateBody(Ctx* ctx) {
  const GuestAddr mp = ctx->a0(), work = ctx->a1();
  const uint32_t size = ctx->a2();
  call_game_args(ctx, memset, work, 0, size);
  const GuestAddr st = (work + 3) & ~3u;
  const uint32_t skipped = st - work;
  // A size below the alignment skip leaves no room at all (the subtraction must not wrap).
  const uint32_t rest = size >= skipped ? size - skipped : 0;
  if (rest < mpeg_state::kBytes) {
    // The report looks for an error callback through the state's decoder field: a work area
    // too short to have cleared that field is no state to look into, so the report is printed.
    const GuestAddr report_state = rest >= mpeg_state::kDecoder + 4 ? st : 0;
    call_game_args(ctx, _Error, report_state, kMsgWorkAreaTooSmall);
    ctx->set_v0(0);
    return;
  }
  mem_write32(mp + mpeg_decoder::kState, st);
  mpeg_set_start_code_given_up(st, false);
  using namespace mpeg_state;
  call_game_args(ctx, _alalcInit, st + kAllocator, st + kBytes, rest - kBytes);

  mem_write32(mp + mpeg_decoder::kWidth, 0);
  mem_write32(mp + mpeg_decoder::kHeight, 0);
  mem_write32(mp + mpeg_decoder::kFrameCount, 0);
  for (uint32_t f : {mpeg_decoder::kPts, mpeg_decoder::kDts, mpeg_decoder::kPts2, mpeg_decoder::kDts2})
    mem_write64(mp + f, ~0ull);
  mem_write64(mp + mpeg_decoder::kFlags, 0);
  mem_write64(mp + mpeg_decoder::kFlags2, 0);

  for (uint32_t type = 0; type < mpeg_callback::kTypes; ++type)
    mem_write32(st + callback_entry(type) + mpeg_callback::kEntryFunc, 0);
  mem_write32(st + callback_entry(mpeg_callback::kStopDma), kDefStopDma);
  mem_write32(st + callback_entry(mpeg_callback::kRestartDma), kDefRestartDma);
  for (uint32_t off = kDispCentreOffsets; off <= kBrokenLinkOverride; off += 4) mem_write32(st + off, 0);
  mem_write32(st + kPtmSet, 0);
  mem_write64(st + kPtm, ~0ull);

  call_game_args(ctx, _alalcAlloc, st, st + kAllocator, kStreamCallbackTableBytes, kStreamCallbackTableAlign);
  mem_write32(st + kStreamCallbackTable, ctx->v0());
  mem_write32(st + kStreamCallbackCount, 0);

  for (uint32_t k = 0; k < 3; ++k) mem_write32(st + kRefBuffers + 4 * k, 0);
  mem_write32(st + kDefaultPtsGapSet, 0);
  mem_write64(st + kDefaultPtsGap, 0);
  mem_write64(st + kLastShowCount, 0);
  mem_write32(st + kPtsOddCount, 0);
  mem_write32(st + kFirstOutputIndex, 0);
  for (uint32_t f : {kLastPtsLow, kDecodeModeI, kDecodeModeP, kDecodeModeB}) mem_write32(st + f, 0xFFFFFFFFu);
  mem_write32(st + kDecoder, mp);
  mem_write32(st + kOutputMode, 1);

  call_game_args(ctx, _clearOnce, st);
  call_game_args(ctx, sceMpegReset, mp);
  call_game_args(ctx, sceMpegClearRefBuff, mp);

  // The past, future and bPicture slots of each row point at its three records in order.
  constexpr uint32_t kSlots[3] = {kSlotPast, kSlotFuture, kSlotBPicture};
  for (uint32_t k = 0; k < 3; ++k) {
    mem_write32(st + ref_slot(kRowFrame, kSlots[k]), st + kRefFrames + k * ref_picture::kBytes);
    mem_write32(st + ref_slot(kRowTop, kSlots[k]), st + kRefFields + k * ref_picture::kBytes);
    mem_write32(st + ref_slot(kRowBottom, kSlots[k]), st + kRefFields + (3 + k) * ref_picture::kBytes);
  }

  call_game_args(ctx, _alalcSetDynamic, st + kAllocator);
  mem_write32(st + kDisplayIndexMax, 0xFFFFFFFFu);
  mem_write32(st + kGopStart, 0);
  mem_write32(st + kDisplayIndexBase, 0);
  mem_write32(st + kScratchpadWork, mpeg_scratchpad::kPredictionBuffer);
  ctx->set_v0(kCreateResult);
}

// a0 = allocator, a1 = base, a2 = size.
void _alalcInit(Ctx* ctx) {
  const GuestAddr a = ctx->a0();
  if (!allocator_present(a)) return;
  mem_write32(a + work_area::kBase, ctx->a1());
  mem_write32(a + work_area::kSize, ctx->a2());
  mem_write32(a + work_area::kTop, ctx->a1());
  mem_write32(a + work_area::kMark, ctx->a1());
}

// a0 = state (for the report), a1 = allocator, a2 = bytes, a3 = alignment.
// v0 = the block, 0 (reported, nothing taken) when it does not fit; 0 for an absent allocator.
void _alalcAlloc(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), a = ctx->a1();
  if (!allocator_present(a)) return ctx->set_v0(0);  // no heap: no block
  const uint64_t n = ctx->a2();
  uint64_t align = ctx->a3();
  if (align == 0) {
    mpeg_log_once(MpegGuard::kAllocAlign, "an allocation with alignment 0 is aligned to 1");
    align = 1;
  }
  // In 64 bits: a block whose start or end would wrap past 2^32 does not fit.
  const uint64_t top = mem_read32(a + work_area::kTop);
  const uint64_t start = (top + align - 1) / align * align;
  const uint64_t end = start + n;
  const uint64_t limit = static_cast<uint64_t>(mem_read32(a + work_area::kBase)) + mem_read32(a + work_area::kSize);
  if (end > limit || end > 0xFFFFFFFFull + 1) {
    call_game_args(ctx, _Error, st, kMsgNotEnoughMemory);
    ctx->set_v0(0);
    return;
  }
  mem_write32(a + work_area::kTop, static_cast<uint32_t>(end));
  ctx->set_v0(static_cast<uint32_t>(start));
}

// a0 = allocator: what is allocated so far stays for the decoder's life.
void _alalcSetDynamic(Ctx* ctx) {
  const GuestAddr a = ctx->a0();
  if (!allocator_present(a)) return;
  mem_write32(a + work_area::kMark, mem_read32(a + work_area::kTop));
}

// a0 = allocator: every block above the mark is released at once.
void _alalcFree(Ctx* ctx) {
  const GuestAddr a = ctx->a0();
  if (!allocator_present(a)) return;
  mem_write32(a + work_area::kTop, mem_read32(a + work_area::kMark));
}

// a0 = allocator. v0 = the bytes still free.
void _alalcRest(Ctx* ctx) {
  const GuestAddr a = ctx->a0();
  ctx->set_v0(mem_read32(a + work_area::kBase) + mem_read32(a + work_area::kSize) - mem_read32(a + work_area::kTop));
}

// a0 = state.
void _clearOnce(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!state_present(st)) return;  // no decoder to set up
  call_game_args(ctx, _ipuSetMPEG1, 1);
  using namespace macroblock_buffer;
  const GuestAddr b0 = st + mpeg_state::kMbBuffers, b1 = b0 + kBytes;
  mem_write32(b0 + kRefArea, mpeg_scratchpad::kRefArea0);
  mem_write32(b0 + kCoefficients, mpeg_scratchpad::kCoefficients0);
  mem_write32(b1 + kRefArea, mpeg_scratchpad::kRefArea1);
  mem_write32(b1 + kCoefficients, mpeg_scratchpad::kCoefficients1);
  mem_write32(st + mpeg_state::kMbBufferIndex, 0);
}

// a0 = state: every transfer of the decoder stopped and the IPU reset. v0 = 0.
void _clearEach(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!state_present(st)) return ctx->set_v0(0);  // no decoder whose transfers could run
  mem_write32(st + mpeg_state::kIpuDirty, 1);
  mem_write32(st + mpeg_state::kDcReset, 0);
  call_game(ctx, DIntr);
  const bool was_on = ctx->v0() != 0;
  mem_write32(dma_reg::kDEnableW, mem_read32(dma_reg::kDEnableR) | dma_reg::kSuspend);
  mem_write32(dma_reg::kD3Chcr, 0);
  mem_write32(dma_reg::kD4Chcr, 0);
  mem_write32(dma_reg::kD9Chcr, 0);
  mem_write32(dma_reg::kDEnableW, mem_read32(dma_reg::kDEnableR) & ~dma_reg::kSuspend);
  if (was_on) call_game(ctx, EIntr);
  mem_write32(dma_reg::kD3Qwc, 0);
  mem_write32(dma_reg::kD4Qwc, 0);
  mem_write32(dma_reg::kD9Qwc, 0);
  mem_write32(ipu_reg::kCtrl, ipu_reg::kCtrlReset);
  call_game_args(ctx, sceIpuSync, 0);
}

// a0 = state: back to MPEG-1 syntax.
void _initSeqAgain(Ctx* ctx) {
  if (!state_present(ctx->a0())) return;
  mem_write32(ctx->a0() + mpeg_state::kIsMpeg2, 0);
  call_game_args(ctx, _ipuSetMPEG1, 1);
}

}  // namespace gm3::game
