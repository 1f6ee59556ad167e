// The game heap allocator: first fit from a per-heap search start, alignment by moving a
// block's start upward, the rest of a block split off as a new free block, and frees merged
// with their free neighbours in constant time.
#include "game/main/heap.h"

#include <algorithm>
#include <bit>

#include "game/functions.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

// Said the first time the frame's work share refuses an allocation: the game then goes on
// without the block it asked for, as for a full heap.
LogOnce said_share_refused;

uint32_t rd(GuestAddr a) { return mem_read32(a); }
int32_t rds(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
void wr(GuestAddr a, uint32_t v) { mem_write32(a, v); }

// A word of the guest stack that stands for a local variable whose address the function
// passes on (the candidate block of a walk). Released in reverse order of taking.
class StackWord {
 public:
  explicit StackWord(Ctx* ctx) : ctx_(ctx), saved_sp_(ctx->sp()) {
    ctx_->set_sp(saved_sp_ - 16);
    addr_ = saved_sp_ - 16;
  }
  ~StackWord() { ctx_->set_sp(saved_sp_); }
  GuestAddr addr() const { return addr_; }
  uint32_t get() const { return rd(addr_); }
  void set(uint32_t v) const { wr(addr_, v); }

 private:
  Ctx* ctx_;
  uint32_t saved_sp_;
  GuestAddr addr_ = 0;
};

// fs_error(text, line, title, format, up to four arguments in t0-t3).
void report(Ctx* ctx, uint32_t line, GuestAddr title, GuestAddr format, uint32_t arg0 = 0, uint32_t arg1 = 0) {
  ctx->set_a0(kHeapModuleText);
  ctx->set_a1(line);
  ctx->set_a2(title);
  ctx->set_a3(format);
  ctx->set_r32(kT0, arg0);
  ctx->set_r32(kT1, arg1);
  call_game(ctx, fs_error);
}

void print(Ctx* ctx, GuestAddr format, uint32_t a1 = 0) {
  ctx->set_a0(format);
  ctx->set_a1(a1);
  call_game(ctx, printf);
}

int32_t set_to_empty_block(Ctx* ctx, GuestAddr prev, GuestAddr pblk, int32_t size, int32_t alloc_size, int32_t align) {
  ctx->set_a0(prev);
  ctx->set_a1(pblk);
  ctx->set_a2(static_cast<uint32_t>(size));
  ctx->set_a3(static_cast<uint32_t>(alloc_size));
  ctx->set_r32(kT0, static_cast<uint32_t>(align));
  call_game(ctx, SetToEmptyBlock);
  return ctx->v0_s32();
}

// Whether a block header can lie at b, and whether a link (0 = none) names one that can.
bool block_present(GuestAddr b) { return game_record_present(b, kQelBlockBytes); }
bool link_present(GuestAddr b) { return b == 0 || block_present(b); }

// Whether the split that follows a placement can write its records: the free rest above the
// placed block and the block after it.
bool split_present(GuestAddr blk, int32_t blk_size, int32_t alloc_size, GuestAddr next) {
  if (blk_size == alloc_size || blk_size - alloc_size < kQelMinBlockBytes) return true;
  return block_present(blk + static_cast<uint32_t>(alloc_size)) && link_present(next);
}

// The block after b in a walk along the list, or 0 where the list ends: the blocks lie in
// address order, so a link to no block of the game's memory or one that does not lead up (back
// to b or below it, a damaged list) ends the list at b.
GuestAddr next_in_list(GuestAddr b) {
  const GuestAddr next = rd(b + kQelBlockNext);
  return next > b && block_present(next) ? next : 0;
}

// A walk along next links stops after this many blocks: every block is 20 bytes or more, and
// no area is larger than RAM, so only a damaged list is longer (it would otherwise loop for ever).
uint32_t walk_limit(GuestAddr heap) {
  return std::min(rd(heap + kQelHeapAreaSize), kGuestRamBytes) / kQelMinBlockBytes + 2;
}

}  // namespace

void reset_heap_reports_for_tests() { said_share_refused.reset(); }

// QelAllocInit(heap, area, size, label)
void QelAllocInit(Ctx* ctx) {
  const GuestAddr heap = ctx->a0(), area = ctx->a1(), label = ctx->a3();
  const uint32_t size = ctx->a2();
  // A heap or area record outside the game's memory: no heap is set up.
  if (!game_record_present(heap, kQelHeapBytes) || !game_record_present(area, kQelBlockBytes)) return;
  ctx->set_a0(area);
  ctx->set_a1(0);
  ctx->set_a2(size);
  call_game(ctx, memset);
  wr(heap + kQelHeapLabel, label);
  wr(heap + kQelHeapAreaSize, size);
  wr(heap + kQelHeapAreaBase, area);
  wr(heap + kQelHeapUsedCount, 0);
  wr(heap + kQelHeapSearchStart, area);
  wr(area + kQelBlockInUse, 0);
  wr(area + kQelBlockSize, size);
  wr(area + kQelBlockPrev, 0);
  wr(area + kQelBlockNext, 0);
}

// _QelAlloc(heap, size, align) -> data address or 0
void _QelAlloc(Ctx* ctx) {
  const GuestAddr heap = ctx->a0();
  const int32_t size = ctx->s32(kA1);
  int32_t align = ctx->s32(kA2);
  if (!game_record_present(heap, kQelHeapBytes)) {  // no heap record: nothing to allocate from
    ctx->set_v0(0);
    return;
  }
  if (size < 1) {
    report(ctx, 373, kHeapBadSizeTitle, kHeapBadSizeFormat);
    ctx->set_v0(0);
    return;
  }
  if (align < 4) align = 4;
  // Every alignment the game passes is a multiple of 4; another one is rounded up to one, so
  // that block addresses stay multiples of 4. 0x7FFFFFFD and above round to 2^31, past what
  // the 32-bit walk can hold: such a request fits no heap.
  const int64_t align_wide = (int64_t{align} + 3) & ~int64_t{3};

  // The size rounded and with its header, without the wrap of 32-bit arithmetic: near 2^31
  // the rounded size would turn negative and pass the walk's size tests. It is never smaller
  // than the alignment, so an alignment larger than the area never reaches the walk.
  const int64_t wide = (int64_t{size} + align_wide - 1) / align_wide * align_wide + kQelBlockBytes;
  const int32_t area_size = rds(heap + kQelHeapAreaSize);
  StackWord cur(ctx);
  int32_t alloc_size = static_cast<int32_t>(static_cast<uint32_t>(wide));
  bool fits_area = wide <= area_size;
  if (fits_area) align = static_cast<int32_t>(align_wide);
  if (fits_area) {
    ctx->set_a0(static_cast<uint32_t>(size));
    ctx->set_a1(static_cast<uint32_t>(align));
    call_game(ctx, AlignedNum);
    alloc_size = static_cast<int32_t>(ctx->v0() + kQelBlockBytes);
  }

  // The candidate lives in its stack word only while SetToEmptyBlock may move it.
  GuestAddr blk = fits_area ? rd(heap + kQelHeapSearchStart) : 0;
  GuestAddr prev = 0;
  bool clean = true;
  for (uint32_t steps = walk_limit(heap);; --steps) {
    if (!work_take(kQelBlockStepUnits, "_QelAlloc")) {
      log_once(said_share_refused,
               "_QelAlloc: the frame's work share is spent: heap %08X refuses %d bytes (0 returned, as for a full heap)",
               heap, size);
      ctx->set_v0(0);
      return;
    }
    if (blk == 0 || steps == 0) {
      report(ctx, 440, kHeapFullTitle, kHeapFullFormat, rd(heap + kQelHeapLabel), static_cast<uint32_t>(alloc_size));
      ctx->set_a0(heap);
      call_game(ctx, QelAllocDebugDisp);
      ctx->set_v0(0);
      return;
    }
    if (rd(blk + kQelBlockInUse) == 0) {
      cur.set(blk);
      const int32_t r = set_to_empty_block(ctx, prev, cur.addr(), size, alloc_size, align);
      blk = cur.get();
      if (r >= 0) {
        if (clean) wr(heap + kQelHeapSearchStart, rd(blk + kQelBlockNext));
        wr(heap + kQelHeapUsedCount, rd(heap + kQelHeapUsedCount) + 1);
        ctx->set_v0(blk + kQelBlockBytes);
        return;
      }
      clean = false;
    }
    prev = blk;
    blk = rd(prev + kQelBlockNext);
  }
}

// SetToEmptyBlock(prev, pblk, size, allocSize, align) -> 0, 1 or 2 placed, -1 too small
void SetToEmptyBlock(Ctx* ctx) {
  const GuestAddr prev = ctx->a0(), pblk = ctx->a1();
  const int32_t size = ctx->s32(kA2), alloc_size = ctx->s32(kA3);
  // _QelAlloc passes 4 or more; an alignment below 1 asks for none (no division by zero).
  const int32_t align = std::max(ctx->s32(kT0), 1);
  // A block, or a block it links to, that cannot lie in the game's memory is a damaged list:
  // the block is taken as too small and nothing is written.
  const auto too_small = [ctx] { ctx->set_v0(static_cast<uint32_t>(-1)); };
  if (!game_record_present(pblk) || !block_present(rd(pblk))) return too_small();
  GuestAddr blk = rd(pblk);
  const int32_t rem = static_cast<int32_t>(blk + kQelBlockBytes) % align;
  int32_t result;
  if (rem == 0) {
    if (rds(blk + kQelBlockSize) < alloc_size) {
      ctx->set_v0(static_cast<uint32_t>(-1));
      return;
    }
    if (!split_present(blk, rds(blk + kQelBlockSize), alloc_size, rd(blk + kQelBlockNext))) return too_small();
    result = 0;
  } else if (prev == 0) {
    // The first block of the walk: a 20-byte placeholder in front, the allocation in the
    // rest (moved up there until its data is aligned), the placeholder left free.
    const int32_t above = static_cast<int32_t>(blk + 36);
    const uint32_t a = static_cast<uint32_t>(above - above % align + align);
    if (rds(blk + kQelBlockSize) < static_cast<int32_t>(a - (blk + kQelBlockBytes) + static_cast<uint32_t>(alloc_size))) {
      ctx->set_v0(static_cast<uint32_t>(-1));
      return;
    }
    StackWord var(ctx);
    var.set(blk);
    if (set_to_empty_block(ctx, 0, var.addr(), 4, 20, 4) < 0) {
      ctx->set_v0(static_cast<uint32_t>(-1));
      return;
    }
    const GuestAddr ph = var.get();
    if (!block_present(ph)) return too_small();
    var.set(rd(ph + kQelBlockNext));
    if (set_to_empty_block(ctx, ph, var.addr(), size, alloc_size, align) < 0) {
      ctx->set_v0(static_cast<uint32_t>(-1));
      return;
    }
    blk = var.get();
    if (!block_present(blk) || !split_present(blk, rds(blk + kQelBlockSize), alloc_size, rd(blk + kQelBlockNext)))
      return too_small();
    wr(ph + kQelBlockInUse, 0);
    wr(pblk, blk);
    result = 2;
  } else {
    // A later block: the gap below the aligned start goes to the block below.
    const int32_t delta = align - rem;
    if (rds(blk + kQelBlockSize) - delta < alloc_size) {
      ctx->set_v0(static_cast<uint32_t>(-1));
      return;
    }
    const GuestAddr moved = rd(prev + kQelBlockNext) + static_cast<uint32_t>(delta);
    const GuestAddr after = rd(blk + kQelBlockNext);
    if (!block_present(prev) || !block_present(moved) || !link_present(after) ||
        !split_present(moved, rds(blk + kQelBlockSize) - delta, alloc_size, after))
      return too_small();
    wr(prev + kQelBlockSize, rd(prev + kQelBlockSize) + static_cast<uint32_t>(delta));
    wr(prev + kQelBlockNext, rd(prev + kQelBlockNext) + static_cast<uint32_t>(delta));
    const uint32_t in_use = rd(blk + kQelBlockInUse), blk_size = rd(blk + kQelBlockSize),
                   next = rd(blk + kQelBlockNext);
    const GuestAddr nb = rd(prev + kQelBlockNext);
    wr(nb + kQelBlockInUse, in_use);
    wr(nb + kQelBlockSize, blk_size - static_cast<uint32_t>(delta));
    wr(nb + kQelBlockNext, next);
    wr(nb + kQelBlockPrev, prev);
    if (next != 0) wr(next + kQelBlockPrev, nb);
    wr(pblk, nb);
    blk = nb;
    result = 1;
  }

  // The split: a rest of 20 bytes or more becomes a free block of its own.
  const int32_t blk_size = rds(blk + kQelBlockSize);
  if (blk_size == alloc_size || blk_size - alloc_size < kQelMinBlockBytes) {
    wr(blk + kQelBlockInUse, static_cast<uint32_t>(size));
  } else {
    const GuestAddr n = blk + static_cast<uint32_t>(alloc_size);
    const uint32_t next = rd(blk + kQelBlockNext);
    wr(n + kQelBlockInUse, 0);
    wr(n + kQelBlockSize, static_cast<uint32_t>(blk_size - alloc_size));
    wr(n + kQelBlockNext, next);
    wr(n + kQelBlockPrev, blk);
    if (next != 0) wr(next + kQelBlockPrev, n);
    wr(blk + kQelBlockInUse, static_cast<uint32_t>(size));
    wr(blk + kQelBlockSize, static_cast<uint32_t>(alloc_size));
    wr(blk + kQelBlockNext, n);
  }
  ctx->set_v0(static_cast<uint32_t>(result));
}

// _QelFree(heap, pptr)
void _QelFree(Ctx* ctx) {
  const GuestAddr heap = ctx->a0(), pptr = ctx->a1();
  if (pptr == 0 || !game_record_present(heap, kQelHeapBytes) || !game_record_present(pptr) || rd(pptr) == 0) return;
  const GuestAddr blk = rd(pptr) - kQelBlockBytes;
  if (!game_record_present(blk, kQelBlockBytes)) return;
  const GuestAddr p = rd(blk + kQelBlockPrev), n = rd(blk + kQelBlockNext);
  // A neighbour link that names no block: the list is damaged and the block stays as it is.
  if ((p != 0 && !game_record_present(p, kQelBlockBytes)) || (n != 0 && !game_record_present(n, kQelBlockBytes))) return;
  uint32_t which = 0;
  if (p != 0) which = rd(p + kQelBlockInUse) != 0 ? 3 : 1;
  if (n != 0) which |= rd(n + kQelBlockInUse) != 0 ? 12 : 4;
  wr(blk + kQelBlockInUse, 0);
  const auto lower_search_start = [&](GuestAddr x) {
    const uint32_t start = rd(heap + kQelHeapSearchStart);
    if (start == 0 || blk <= start) wr(heap + kQelHeapSearchStart, x);
  };
  const auto absorb_above = [&](GuestAddr into, GuestAddr above) {
    const uint32_t after = rd(above + kQelBlockNext);
    wr(into + kQelBlockNext, after);
    if (after != 0 && game_record_present(after, kQelBlockBytes)) wr(after + kQelBlockPrev, into);
  };
  switch (which) {
    case 0:
      wr(heap + kQelHeapSearchStart, blk);
      break;
    case 1:
      wr(p + kQelBlockSize, rd(p + kQelBlockSize) + rd(blk + kQelBlockSize));
      wr(p + kQelBlockNext, 0);
      lower_search_start(p);
      break;
    case 3:
    case 15:
      lower_search_start(blk);
      break;
    case 4:
    case 7:
      wr(blk + kQelBlockSize, rd(blk + kQelBlockSize) + rd(n + kQelBlockSize));
      absorb_above(blk, n);
      lower_search_start(blk);
      break;
    case 5:
      wr(p + kQelBlockSize, rd(p + kQelBlockSize) + rd(blk + kQelBlockSize) + rd(n + kQelBlockSize));
      absorb_above(p, n);
      lower_search_start(p);
      break;
    case 12:
      break;
    case 13:
      wr(p + kQelBlockSize, rd(p + kQelBlockSize) + rd(blk + kQelBlockSize));
      wr(p + kQelBlockNext, n);
      wr(n + kQelBlockPrev, p);
      lower_search_start(p);
      break;
    default:
      report(ctx, 333, kHeapBadFreeTitle, kHeapBadFreeFormat);
      break;
  }
  wr(heap + kQelHeapUsedCount, rd(heap + kQelHeapUsedCount) - 1);
  wr(pptr, 0);
}

// QelAllocUsedBorderCheck(heap) -> the border above which the last block holds no data
void QelAllocUsedBorderCheck(Ctx* ctx) {
  const GuestAddr heap = ctx->a0();
  GuestAddr b = rd(heap + kQelHeapAreaBase);
  if (b == 0) {
    print(ctx, kHeapNoAreaText);
    ctx->set_v0(0);
    return;
  }
  for (uint32_t steps = walk_limit(heap);
       steps > 0 && work_take(kQelBlockStepUnits, "QelAllocUsedBorderCheck") && next_in_list(b) != 0; --steps)
    b = next_in_list(b);
  ctx->set_v0(rd(b + kQelBlockInUse) != 0 ? b + rd(b + kQelBlockSize) : b + kQelBlockBytes);
}

// QelAllocDebugDisp(heap): the block list through printf.
void QelAllocDebugDisp(Ctx* ctx) {
  const GuestAddr heap = ctx->a0();
  GuestAddr b = rd(heap + kQelHeapAreaBase);
  for (uint32_t steps = walk_limit(heap); block_present(b) && steps > 0; --steps) {
    const int32_t size = rds(b + kQelBlockSize);
    if (!work_take(qel_block_display_units(size), "QelAllocDebugDisp")) break;
    print(ctx, kHeapDispSeparator);
    print(ctx, rd(b + kQelBlockInUse) != 0 ? kHeapDispInUse : kHeapDispFree, b);
    const int32_t marks = qel_display_marks(size);
    // bound: a fixed table's size (the 7 marks a block's line shows at most)
    for (int32_t i = 0; i < marks && i < kQelDisplayMostMarks; ++i) {
      if (i == 0) {
        // The size in KiB is worked out in single precision and passed as a double.
        const float kib = static_cast<float>(size) / 1024.0f;
        ctx->set_a0(kHeapDispDetail);
        ctx->set_a1(b + kQelBlockBytes);
        ctx->set_a2(static_cast<uint32_t>(size - static_cast<int32_t>(kQelBlockBytes)));
        ctx->set_r64(kA3, std::bit_cast<uint64_t>(static_cast<double>(kib)));
        ctx->set_r32(kT0, rd(b + kQelBlockPrev));
        ctx->set_r32(kT1, rd(b + kQelBlockNext));
        call_game(ctx, printf);
      } else {
        print(ctx, kHeapDispMark);
      }
    }
    b = next_in_list(b);
  }
  print(ctx, kHeapDispUsedCount, rd(heap + kQelHeapUsedCount));
}

void CheckAllocNum0(Ctx*) {}

}  // namespace gm3::game
