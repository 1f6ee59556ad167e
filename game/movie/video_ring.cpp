// The video input ring: compressed video in 2048-byte blocks, one DMA tag each, handed to
// the IPU through channel 4 as a source chain that only grows; the byte ranges of the
// packets' time stamps; and the stop and restart of the IPU input.
#include <algorithm>
#include <cstdint>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace vi_buf;

// Channel 4 (to the IPU), channel 3 (from it), the DMA enable and the IPU registers.
constexpr GuestAddr kD4ChcrReg = 0x1000B400, kD4MadrReg = 0x1000B410, kD4QwcReg = 0x1000B420, kD4TadrReg = 0x1000B430;
constexpr GuestAddr kD3ChcrReg = 0x1000B000, kD3MadrReg = 0x1000B010, kD3QwcReg = 0x1000B020;
constexpr GuestAddr kDEnableR = 0x1000F520, kDEnableW = 0x1000F590;
constexpr GuestAddr kIpuCmd = 0x10002000, kIpuCtrlReg = 0x10002010, kIpuBpReg = 0x10002020;
constexpr uint32_t kSuspendAll = 0x10000;
constexpr uint32_t kChcrParked = 5, kChcrStart = 0x100;
constexpr uint32_t kTagRef = 3, kTagRefe = 0, kTagNext = 2;
constexpr uint32_t kBlockQwords = 128;
constexpr GuestAddr kMsgStopped = 0x01935700;
constexpr uint32_t kPhysical = 0x0FFFFFFF;

// The time-stamp table is as long as the ring's record says (up to the entries guest memory
// holds): each entry the reset clears takes an entry's units from the frame's work share, and
// each entry a stamp search or trim looks at (the region check called, the entry read, a trim
// written) takes a look's units. A walk whose take fails ends where it stands: the entries
// after it are left as they were, and a search finds no stamp there. Measured on the optimised
// build over a table of a million entries (bench/movie_walks_bench.cpp): 5.3 to 5.5 ns an entry
// cleared (BM_InputRingReset), 11.0 to 11.2 ns an entry searched (BM_InputRingGetTs), 13.3 to
// 15.3 ns an entry trimmed (BM_InputRingModifyPts).
constexpr uint64_t kStampClearUnits = 8;
constexpr uint64_t kStampLookUnits = 20;
constexpr const char* kStamps = "the movie input's time stamps";
// The block tags are as many as the ring's record says (up to the 2 KiB blocks guest memory
// holds): a reset's tags, and the tags of the blocks a DMA step queues, take their units from
// the frame's work share before the first is written, 4.6 to 10.7 ns a tag measured
// (bench/movie_walks_bench.cpp BM_InputRingResetTags: 0.069 to 0.16 ms for 15,000). A share
// that cannot give them writes none: the reset leaves the ring with no tags, as for a tag table
// outside memory, and the DMA step queues no block this time, the bytes left pending for the next.
constexpr uint64_t kTagUnits = 12;
constexpr const char* kTags = "the movie input's block tags";
// One poll of the wait for the IPU's FIFO or its busy bit: the units of a poll of the hardware
// waits, a register read and a spin point, 22 ns measured (bench/hardware_work_bench.cpp
// BM_WaitPoll). A share that cannot give a poll ends the wait as if the IPU were idle.
constexpr uint64_t kIpuPollUnits = 25;

int32_t word(GuestAddr vb, uint32_t field) { return static_cast<int32_t>(mem_read32(vb + field)); }
uint32_t uword(GuestAddr vb, uint32_t field) { return mem_read32(vb + field); }
void set_word(GuestAddr vb, uint32_t field, int32_t v) { mem_write32(vb + field, static_cast<uint32_t>(v)); }

// A block index for addressing its tag and data: inside 0 .. n - 1 even for a damaged record.
uint32_t slot(int32_t i, int32_t n) { return n > 0 ? static_cast<uint32_t>((i % n + n) % n) : 0; }

// The quadwords the IPU's input FIFO holds by an IPU_BP value: IFC + FP.
uint32_t fifo_qwords(uint32_t bp) { return ((bp >> 8) & 0xF) + ((bp >> 16) & 3); }

void lock(Ctx* ctx, GuestAddr vb) { call_game_args(ctx, WaitSema, uword(vb, kSema)); }
void unlock(Ctx* ctx, GuestAddr vb) { call_game_args(ctx, SignalSema, uword(vb, kSema)); }

void set_tag(Ctx* ctx, GuestAddr vb, int32_t i, GuestAddr address, uint32_t id, uint32_t qwc) {
  const int32_t n = word(vb, kN);
  const uint32_t index = i == n ? static_cast<uint32_t>(n) : slot(i, n);
  call_game_args(ctx, AA_scTag2, uword(vb, kTag) + 16 * index, address, id, qwc);
}

uint32_t fifo_index(Ctx* ctx, GuestAddr vb, uint32_t address) {
  call_game_args(ctx, AA_getFIFOindex, vb, address);
  return ctx->v0();
}

// This runtime decodes the movie in its library's picture requests (runtime/core/hle_mpeg.cpp):
// no command runs on an IPU, whose control register reads as idle, 0 (runtime/core/memory.cpp).
// The wait makes no poll, no work at all, below every judge's floor (8,192 accesses a stretch,
// 32,768 a call; 4,000,000 units a call); the take ends a wait on an IPU that stays busy (a
// test's) where the share ends.
void spin_while_busy(Ctx* ctx, uint32_t site, uint32_t mask) {
  while ((mem_read32(kIpuCtrlReg) & mask) != 0 && work_take(kIpuPollUnits, "the movie input's IPU waits"))
    spin_point(ctx, site);
}

// Whether count entries of size bytes from the ring's word field lie in the game's memory: a
// table that does not holds no slots.
bool table_present(GuestAddr vb, uint32_t field, int64_t count, uint32_t bytes) {
  return count >= 0 && game_record_present(uword(vb, field), bytes, static_cast<uint64_t>(count));
}

// Whether the slots of the time-stamp table that are addressed lie in the game's memory (a
// table of no entries is addressed at its slot 0).
bool stamp_slots_present(GuestAddr vb) {
  return table_present(vb, kTsTable, std::max(word(vb, kNTs), 1), video_ts::kBytes);
}

// An absent ring record: nothing held, nothing written.
void absent_ring(Ctx* ctx) { ctx->set_v0(0); }

// The block the writer has begun after the queued window, as far as the decoder has been
// handed its whole quadwords (movie_input_allow_begun_block); kept for the ring reset last.
struct BegunBlock {
  GuestAddr ring = 0;
  bool allowed = false;    // the next queueing may hand over its whole quadwords
  uint32_t handed = 0;     // its quadwords handed over already
  bool exhausted = false;  // the last queueing, allowed to, found nothing more to hand over
};
BegunBlock g_begun;

BegunBlock& begun(GuestAddr vb) {
  if (g_begun.ring != vb) g_begun = BegunBlock{vb};
  return g_begun;
}

}  // namespace

// a0 = the new CHCR of channel 4 (or 3): written with every channel suspended and
// interrupts off; interrupts are on afterwards whatever they were.
static void write_chcr(Ctx* ctx, GuestAddr reg) {
  const uint32_t value = ctx->a0();
  call_game(ctx, DIntr);
  mem_write32(kDEnableW, mem_read32(kDEnableR) | kSuspendAll);
  mem_write32(reg, value);
  mem_write32(kDEnableW, mem_read32(kDEnableR) & ~kSuspendAll);
  call_game(ctx, EIntr);
}
void AA_setD4_CHCR(Ctx* ctx) { write_chcr(ctx, kD4ChcrReg); }
void AA_setD3_CHCR(Ctx* ctx) { write_chcr(ctx, kD3ChcrReg); }

// a0 = tag, a1 = address, a2 = id, a3 = quadwords.
void AA_scTag2(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 8)) return;  // an absent tag
  mem_write64(ctx->a0(), uint64_t{ctx->a1()} << 32 | uint64_t{ctx->a2()} << 28 | ctx->a3());
}

// a0 = vb, a1 = a DMA address: v0 = the block it lies in (0 just after the wrap tag).
void AA_getFIFOindex(Ctx* ctx) {
  const GuestAddr vb = ctx->a0();
  const uint32_t address = ctx->a1();
  const uint32_t after_wrap = (uword(vb, kTag) + 16 * (uword(vb, kN) + 1)) & kPhysical;
  ctx->set_v0(address == after_wrap ? 0 : (address - uword(vb, kData)) >> 11);
}

// a0 = position, a1 = region start, a2 = region length, a3 = ring size.
void AA_IsPtsInRegion(Ctx* ctx) {
  const int32_t pos = static_cast<int32_t>(ctx->a0()), start = static_cast<int32_t>(ctx->a1());
  const int32_t len = static_cast<int32_t>(ctx->a2()), size = static_cast<int32_t>(ctx->a3());
  ctx->set_v0(guest_rem(size + pos - start, size) < len ? 1 : 0);
}

// a0 = vb, a1 = data, a2 = tags, a3 = blocks, t0 = time-stamp table, t1 = its entries.
void AA_viBufCreate(Ctx* ctx) {
  const GuestAddr vb = ctx->a0();
  if (!game_record_present(vb, kBytes)) return absent_ring(ctx);
  const int32_t n = static_cast<int32_t>(ctx->a3());
  mem_write32(vb + kData, ctx->a1());
  mem_write32(vb + kTag, (ctx->a2() & kPhysical) | 0x20000000u);
  set_word(vb, kN, n);
  set_word(vb, kDataSize, static_cast<int32_t>(static_cast<uint32_t>(n) * kBlockBytes));
  mem_write32(vb + kTsTable, ctx->t0());
  mem_write32(vb + kNTs, ctx->t1());
  GuestFrame frame(ctx, 32);
  const GuestAddr param = frame.sp();
  mem_write32(param + 4, 1);  // maximum
  mem_write32(param + 8, 1);  // initial count
  mem_write32(param + 16, 0);
  mem_write32(param + 20, 0);
  call_game_args(ctx, CreateSema, param);
  mem_write32(vb + kSema, ctx->v0());
  call_game_args(ctx, AA_viBufReset, vb);
  mem_write64(vb + kTotalBytes, 0);
  frame.close();
  ctx->set_v0(1);
}

void movie_input_allow_begun_block(GuestAddr vb) { begun(vb).allowed = true; }
bool movie_input_exhausted(GuestAddr vb) { return g_begun.ring == vb && g_begun.exhausted; }

void AA_viBufReset(Ctx* ctx) {
  const GuestAddr vb = ctx->a0();
  if (!game_record_present(vb, kBytes)) return absent_ring(ctx);
  g_begun = BegunBlock{vb};
  for (uint32_t f : {kDmaStart, kDmaN, kPending}) set_word(vb, f, 0);
  set_word(vb, kActive, 1);
  set_word(vb, kTsCount, 0);
  set_word(vb, kTsWrite, 0);
  const GuestAddr table = uword(vb, kTsTable);
  const int32_t entries = table_present(vb, kTsTable, word(vb, kNTs), video_ts::kBytes) ? word(vb, kNTs) : 0;
  for (int32_t i = 0; i < entries && work_take(kStampClearUnits, kStamps); ++i) {
    const GuestAddr e = table + static_cast<uint32_t>(i) * video_ts::kBytes;
    mem_write64(e + video_ts::kPts, ~uint64_t{0});
    mem_write64(e + video_ts::kDts, ~uint64_t{0});
    mem_write32(e + video_ts::kPos, 0);
    mem_write32(e + video_ts::kLen, 0);
  }
  const int32_t n = word(vb, kN);
  const GuestAddr data = uword(vb, kData), tag = uword(vb, kTag);
  // n block tags and the wrap tag, each block tag naming one of the n blocks of the data area:
  // a tag table or a data area outside the game's memory gets no tags.
  const bool tags = table_present(vb, kTag, int64_t{n} + 1, 16) && table_present(vb, kData, n, kBlockBytes) &&
                    work_take(static_cast<uint64_t>(n) + 1, kTagUnits, kTags);
  for (int32_t i = 0; tags && i < n; ++i)
    set_tag(ctx, vb, i, (data + kBlockBytes * static_cast<uint32_t>(i)) & kPhysical, kTagRef, kBlockQwords);
  if (tags) set_tag(ctx, vb, n, tag & kPhysical, kTagNext, 0);
  mem_write32(kD4QwcReg, 0);
  mem_write32(kD4MadrReg, data & kPhysical);
  mem_write32(kD4TadrReg, tag & kPhysical);
  call_game_args(ctx, AA_setD4_CHCR, kChcrParked);
  ctx->set_v0(1);
}

void AA_viBufDelete(Ctx* ctx) {
  const GuestAddr vb = ctx->a0();
  call_game_args(ctx, AA_setD4_CHCR, kChcrParked);
  mem_write32(kD4QwcReg, 0);
  mem_write32(kD4MadrReg, 0);
  mem_write32(kD4TadrReg, 0);
  call_game_args(ctx, DeleteSema, uword(vb, kSema));
  ctx->set_v0(1);
}

// a0 = vb; a1, a2, a3, t0 = words for the first free area and its size, the second and its size.
void AA_viBufBeginPut(Ctx* ctx) {
  const GuestAddr vb = ctx->a0();
  if (!game_record_present(vb, kBytes)) return absent_ring(ctx);
  const GuestAddr out[4] = {ctx->a1(), ctx->a2(), ctx->a3(), ctx->t0()};
  for (GuestAddr o : out)
    if (!game_record_present(o)) return absent_ring(ctx);  // no words to receive the areas
  lock(ctx, vb);
  const int32_t size = word(vb, kDataSize);
  const int32_t w = guest_rem((word(vb, kDmaStart) + word(vb, kDmaN)) * 2048 + word(vb, kPending), size);
  const int32_t free_bytes = (word(vb, kN) - word(vb, kDmaN)) * 2048 - word(vb, kPending) - 4096;
  const GuestAddr data = uword(vb, kData);
  mem_write32(out[0], data + static_cast<uint32_t>(w));
  if (size - w < free_bytes) {
    mem_write32(out[1], static_cast<uint32_t>(size - w));
    mem_write32(out[2], data);
    mem_write32(out[3], static_cast<uint32_t>(w + free_bytes - size));
  } else {
    mem_write32(out[1], static_cast<uint32_t>(free_bytes));
    mem_write32(out[2], 0);
    mem_write32(out[3], 0);
  }
  unlock(ctx, vb);
}

// a0 = vb, a1 = bytes written into the areas.
void AA_viBufEndPut(Ctx* ctx) {
  const GuestAddr vb = ctx->a0();
  if (!game_record_present(vb, kBytes)) return absent_ring(ctx);
  const int32_t bytes = static_cast<int32_t>(ctx->a1());
  lock(ctx, vb);
  set_word(vb, kPending, word(vb, kPending) + bytes);
  mem_write64(vb + kTotalBytes, mem_read64(vb + kTotalBytes) + static_cast<uint64_t>(static_cast<int64_t>(bytes)));
  unlock(ctx, vb);
}

// A partial last block counts as whole, so that the next queueing takes it.
void AA_viBufFlush(Ctx* ctx) {
  const GuestAddr vb = ctx->a0();
  if (!game_record_present(vb, kBytes)) return absent_ring(ctx);
  lock(ctx, vb);
  set_word(vb, kPending, (word(vb, kPending) + 2047) / 2048 * 2048);
  unlock(ctx, vb);
}

void AA_viBufCount(Ctx* ctx) {
  const GuestAddr vb = ctx->a0();
  lock(ctx, vb);
  const int32_t count = word(vb, kDmaN) * 2048 + word(vb, kPending);
  unlock(ctx, vb);
  ctx->set_v0(static_cast<uint32_t>(count));
}

// Drops the blocks channel 4 has passed, queues the complete new ones and restarts the
// channel when the window holds any. v0 = 1, or 0 while the input is stopped. Where allowed,
// the whole quadwords of the block begun after an empty window go too, without joining the
// window; that block is queued from the quadword after them once it is complete.
void AA_viBufAddDMA(Ctx* ctx) {
  const GuestAddr vb = ctx->a0();
  if (!game_record_present(vb, kBytes)) return absent_ring(ctx);
  lock(ctx, vb);
  if (word(vb, kActive) == 0) {
    call_game_args(ctx, ErrMessage, kMsgStopped);
    unlock(ctx, vb);
    ctx->set_v0(0);
    return;
  }
  call_game_args(ctx, AA_setD4_CHCR, kChcrParked);
  const uint32_t chcr = mem_read32(kD4ChcrReg);
  const uint32_t madr = mem_read32(kD4MadrReg);
  const int32_t n = word(vb, kN);
  const int32_t consumed_to = static_cast<int32_t>(fifo_index(ctx, vb, madr));
  const int32_t used = guest_rem(consumed_to + n - word(vb, kDmaStart), n);
  set_word(vb, kDmaStart, guest_rem(word(vb, kDmaStart) + used, n));
  set_word(vb, kDmaN, word(vb, kDmaN) - used);

  const int32_t first_free = guest_rem(word(vb, kDmaStart) + word(vb, kDmaN), n);
  // No more blocks than the ring holds, and none without its tags and its data area (as the
  // reset writes them): a tag table or data area outside the game's memory queues no blocks.
  bool tags = table_present(vb, kTag, int64_t{n} + 1, 16) && table_present(vb, kData, n, kBlockBytes);
  const int32_t blocks = tags ? std::clamp(word(vb, kPending) / 2048, 0, n) : 0;
  const bool paid = blocks <= 0 || work_take(static_cast<uint64_t>(blocks) + 1, kTagUnits, kTags);
  const bool cut = !paid;
  if (cut) tags = false;
  const int32_t add = paid ? blocks : 0;
  if (!cut) set_word(vb, kPending, word(vb, kPending) % 2048);
  const GuestAddr data = uword(vb, kData);
  // The first free block goes on where the part of it handed over ended; only an empty window
  // can have had such a part.
  BegunBlock& part = begun(vb);
  const bool window_empty = word(vb, kDmaN) == 0;
  const uint32_t from = window_empty ? std::min(part.handed, kBlockQwords) : 0;
  bool rewritten = false;
  if (add > 0) {
    const int32_t last = guest_rem(word(vb, kDmaStart) + word(vb, kDmaN) - 1 + n, n);
    set_tag(ctx, vb, last, data + kBlockBytes * slot(last, n), kTagRef, kBlockQwords);
    rewritten = true;
  }
  for (int32_t t = 0; t < add; ++t) {
    const int32_t b = guest_rem(first_free + t, n);
    const uint32_t skip = t == 0 ? from : 0;
    set_tag(ctx, vb, b, data + kBlockBytes * slot(b, n) + 16 * skip, t == add - 1 ? kTagRefe : kTagRef,
            kBlockQwords - skip);
  }
  // The begun block's whole quadwords not handed over yet, where allowed.
  uint32_t handing = 0;
  const bool allowed = part.allowed;
  if (add == 0 && allowed && window_empty && tags) {
    const uint32_t whole = std::min(static_cast<uint32_t>(std::max(word(vb, kPending), 0)) / 16, kBlockQwords);
    if (whole > from) {
      handing = whole - from;
      set_tag(ctx, vb, first_free, data + kBlockBytes * slot(first_free, n) + 16 * from, kTagRefe, handing);
      part.handed = whole;
    }
  }
  if (add > 0) part.handed = 0;
  // A cut step queued nothing of its own will: the begun block stays as it was.
  if (!cut) {
    part.allowed = false;
    part.exhausted = allowed && add == 0 && window_empty && handing == 0;
  }
  // The channel stands past the begun block's tag after its first part: it reads it again.
  if (from > 0 && (add > 0 || handing > 0))
    mem_write32(kD4TadrReg, (uword(vb, kTag) + 16 * slot(first_free, n)) & kPhysical);
  set_word(vb, kDmaN, word(vb, kDmaN) + add);
  if (word(vb, kDmaN) != 0 || handing > 0)
    call_game_args(ctx, AA_setD4_CHCR, rewritten ? (chcr & kPhysical) | 0x30000000u | kChcrStart : chcr | kChcrStart);
  unlock(ctx, vb);
  ctx->set_v0(1);
}

void AA_viBufStopDMA(Ctx* ctx) {
  const GuestAddr vb = ctx->a0();
  if (!game_record_present(vb, kBytes)) return absent_ring(ctx);
  lock(ctx, vb);
  set_word(vb, kActive, 0);
  call_game_args(ctx, AA_setD4_CHCR, kChcrParked);
  mem_write32(vb + kD4Madr, mem_read32(kD4MadrReg));
  mem_write32(vb + kD4Tadr, mem_read32(kD4TadrReg));
  mem_write32(vb + kD4Qwc, mem_read32(kD4QwcReg));
  mem_write32(vb + kD4Chcr, mem_read32(kD4ChcrReg));
  spin_while_busy(ctx, 0x018C0CE0, 0xF0);  // the output FIFO drains
  call_game_args(ctx, AA_setD3_CHCR, 0);
  mem_write32(vb + kD3Madr, mem_read32(kD3MadrReg));
  mem_write32(vb + kD3Qwc, mem_read32(kD3QwcReg));
  mem_write32(vb + kD3Chcr, mem_read32(kD3ChcrReg));
  mem_write32(vb + kIpuBp, mem_read32(kIpuBpReg));
  mem_write32(vb + kIpuCtrl, mem_read32(kIpuCtrlReg));
  unlock(ctx, vb);
  ctx->set_v0(1);
}

// Restarts the IPU input where it stopped, sending again the quadwords that were in the
// IPU's input FIFO.
void AA_viBufRestartDMA(Ctx* ctx) {
  const GuestAddr vb = ctx->a0();
  if (!game_record_present(vb, kBytes)) return absent_ring(ctx);
  lock(ctx, vb);
  const uint32_t saved_bp = uword(vb, kIpuBp);
  const uint32_t bp = saved_bp & 0x7F;
  const uint32_t q = fifo_qwords(saved_bp);
  const uint32_t d4_madr = uword(vb, kD4Madr), d4_chcr = uword(vb, kD4Chcr);
  const GuestAddr data = uword(vb, kData), tag = uword(vb, kTag);
  const int32_t n = word(vb, kN);
  const uint32_t data_size = uword(vb, kDataSize);
  uint32_t qwc = q + uword(vb, kD4Qwc);
  uint32_t madr = d4_madr - 16 * q;
  uint32_t tadr = uword(vb, kD4Tadr);
  uint32_t chcr = d4_chcr | kChcrStart;
  auto window_holds = [&](int32_t r) { return r >= 0 && r <= word(vb, kDmaN) - 1; };
  if (madr >= data) {
    const uint32_t a = fifo_index(ctx, vb, d4_madr), b = fifo_index(ctx, vb, madr);
    if (a != b) {
      qwc = (data + kBlockBytes * a - madr) >> 4;
      tadr = (tag + 16 * a) & kPhysical;
      const int32_t end = guest_rem(word(vb, kDmaStart) + word(vb, kDmaN), n);
      const uint32_t offset = data_size != 0 ? (d4_madr - data) % data_size : d4_madr - data;
      const uint32_t id = offset == static_cast<uint32_t>(end) * kBlockBytes ? kTagRefe : kTagRef;
      chcr = (d4_chcr & kPhysical) | id << 28 | kChcrStart;
      if (!window_holds(guest_rem(n + static_cast<int32_t>(b) - word(vb, kDmaStart), n))) {
        set_word(vb, kDmaStart, static_cast<int32_t>(b));
        set_word(vb, kDmaN, word(vb, kDmaN) + 1);
      }
    }
  } else {
    qwc = (data - madr) >> 4;
    tadr = tag & kPhysical;
    madr += data_size;
    const uint32_t id = d4_madr == data || d4_madr == data + data_size ? kTagRefe : kTagRef;
    chcr = (d4_chcr & kPhysical) | id << 28 | kChcrStart;
    if (!window_holds(guest_rem(n - word(vb, kDmaStart), n))) {
      set_word(vb, kDmaStart, n - 1);
      set_word(vb, kDmaN, word(vb, kDmaN) + 1);
    }
  }
  if (uword(vb, kD3Madr) != 0 && uword(vb, kD3Qwc) != 0) {
    mem_write32(kD3MadrReg, uword(vb, kD3Madr));
    mem_write32(kD3QwcReg, uword(vb, kD3Qwc));
    call_game_args(ctx, AA_setD3_CHCR, uword(vb, kD3Chcr) | kChcrStart);
  }
  if (word(vb, kDmaN) != 0) {
    spin_while_busy(ctx, 0x018C09E0, 0x80000000u);
    mem_write32(kIpuCmd, bp);
    spin_while_busy(ctx, 0x018C09E0, 0x80000000u);
  }
  mem_write32(kD4MadrReg, madr);
  mem_write32(kD4TadrReg, tadr);
  mem_write32(kD4QwcReg, qwc);
  if (word(vb, kDmaN) != 0) call_game_args(ctx, AA_setD4_CHCR, chcr);
  mem_write32(kIpuCtrlReg, uword(vb, kIpuCtrl));
  set_word(vb, kActive, 1);
  unlock(ctx, vb);
  ctx->set_v0(1);
}

// a0 = vb, a1 = the stamp to add (its pos an offset from the data). v0 = 1, 0 when the table is full.
void AA_viBufPutTs(Ctx* ctx) {
  const GuestAddr vb = ctx->a0(), ts = ctx->a1();
  if (!game_record_present(vb, kBytes)) return absent_ring(ctx);
  lock(ctx, vb);
  // A time-stamp table that does not lie in the game's memory has no slots: it is full.
  if (word(vb, kTsCount) >= word(vb, kNTs) || !stamp_slots_present(vb)) {
    unlock(ctx, vb);
    ctx->set_v0(0);
    return;
  }
  call_game_args(ctx, AA_viBufModifyPts, vb, ts);
  const int64_t pts = static_cast<int64_t>(mem_read64(ts + video_ts::kPts));
  const int64_t dts = static_cast<int64_t>(mem_read64(ts + video_ts::kDts));
  if (pts >= 0 || dts >= 0) {
    const GuestAddr e = uword(vb, kTsTable) + slot(word(vb, kTsWrite), word(vb, kNTs)) * video_ts::kBytes;
    mem_write64(e + video_ts::kPts, static_cast<uint64_t>(pts));
    mem_write64(e + video_ts::kDts, static_cast<uint64_t>(dts));
    mem_write32(e + video_ts::kPos, mem_read32(ts + video_ts::kPos));
    mem_write32(e + video_ts::kLen, mem_read32(ts + video_ts::kLen));
    set_word(vb, kTsCount, word(vb, kTsCount) + 1);
    set_word(vb, kTsWrite, guest_rem(word(vb, kTsWrite) + 1, word(vb, kNTs)));
  }
  unlock(ctx, vb);
  ctx->set_v0(1);
}

// a0 = vb, a1 = the new stamp: older entries whose data starts inside its range lose the
// overwritten part (the overlap is not reduced modulo the ring's size).
void AA_viBufModifyPts(Ctx* ctx) {
  const GuestAddr vb = ctx->a0(), ts = ctx->a1();
  if (!game_record_present(vb, kBytes)) return absent_ring(ctx);
  // A time-stamp table that does not lie in the game's memory holds no stamps to trim.
  if (word(vb, kTsCount) <= 0 || !stamp_slots_present(vb)) return;
  // The table and its size as they were checked: a table that lies over the ring record is
  // changed by the trims below, and is not read again for where the next stamp lies.
  const int32_t entries = word(vb, kNTs);
  const GuestAddr table = uword(vb, kTsTable);
  const int32_t new_pos = static_cast<int32_t>(mem_read32(ts + video_ts::kPos));
  const int32_t new_len = static_cast<int32_t>(mem_read32(ts + video_ts::kLen));
  const int32_t size = word(vb, kDataSize);
  int32_t i = guest_rem(entries + word(vb, kTsWrite) - word(vb, kTsCount), entries);
  for (int32_t guard = 0; guard <= std::max(entries, 0) && work_take(kStampLookUnits, kStamps); ++guard) {
    const GuestAddr e = table + slot(i, entries) * video_ts::kBytes;
    const int32_t pos = static_cast<int32_t>(mem_read32(e + video_ts::kPos));
    const int32_t len = static_cast<int32_t>(mem_read32(e + video_ts::kLen));
    if (len == 0 || new_len == 0) break;
    call_game_args(ctx, AA_IsPtsInRegion, pos, new_pos, new_len, size);
    if (ctx->v0() == 0) break;
    const int32_t d = std::min(len, new_pos + new_len - pos);
    mem_write32(e + video_ts::kPos, static_cast<uint32_t>(guest_rem(pos + d, size)));
    mem_write32(e + video_ts::kLen, static_cast<uint32_t>(len - d));
    if (len - d == 0) {
      if (static_cast<int64_t>(mem_read64(e + video_ts::kPts)) >= 0) {
        mem_write64(e + video_ts::kPts, ~uint64_t{0});
        mem_write64(e + video_ts::kDts, ~uint64_t{0});
        mem_write32(e + video_ts::kPos, 0);
        mem_write32(e + video_ts::kLen, 0);
      }
      set_word(vb, kTsCount, std::max(word(vb, kTsCount) - 1, 0));
    }
    i = guest_rem(i + 1, entries);
  }
}

// a0 = vb, a1 = a stamp that receives the pts and dts of the data entering the IPU (-1 when
// no entry covers it). v0 = 1.
void AA_viBufGetTs(Ctx* ctx) {
  const GuestAddr vb = ctx->a0(), out = ctx->a1();
  if (!game_record_present(vb, kBytes) || !game_record_present(out, 16)) return absent_ring(ctx);
  const uint32_t madr = mem_read32(kD4MadrReg);
  const uint32_t bp = mem_read32(kIpuBpReg);
  lock(ctx, vb);
  mem_write64(out + video_ts::kPts, ~uint64_t{0});
  mem_write64(out + video_ts::kDts, ~uint64_t{0});
  const uint32_t size = uword(vb, kDataSize);
  const uint32_t at = madr - 16 * fifo_qwords(bp) + ((uword(vb, kIpuBp) & 0x7F) >> 3) + size - uword(vb, kData);
  const uint32_t pos = size != 0 ? at % size : at;
  const int32_t entries = word(vb, kNTs);
  // A table that does not lie in the game's memory holds no stamps.
  const int32_t count = table_present(vb, kTsTable, entries, video_ts::kBytes) ? word(vb, kTsCount) : 0;
  for (int32_t i = 0; i < count && work_take(kStampLookUnits, kStamps); ++i) {
    const int32_t j = guest_rem(entries + word(vb, kTsWrite) - count + i, entries);
    const GuestAddr e = uword(vb, kTsTable) + slot(j, entries) * video_ts::kBytes;
    call_game_args(ctx, AA_IsPtsInRegion, pos, mem_read32(e + video_ts::kPos), mem_read32(e + video_ts::kLen), size);
    if (ctx->v0() == 0) continue;
    mem_write64(out + video_ts::kPts, mem_read64(e + video_ts::kPts));
    mem_write64(out + video_ts::kDts, mem_read64(e + video_ts::kDts));
    mem_write64(e + video_ts::kPts, ~uint64_t{0});
    mem_write64(e + video_ts::kDts, ~uint64_t{0});
    set_word(vb, kTsCount, count - std::min(count, 1));
    break;
  }
  unlock(ctx, vb);
  ctx->set_v0(1);
}

}  // namespace gm3::game
