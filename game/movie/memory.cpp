// The memory a movie borrows: runs of scene-bank rows (chosen here or named by a script),
// whose banks are ended for the movie and reloaded after it, and the work buffers taken from
// the sound heap for the length of the movie.
#include <algorithm>
#include <cstdint>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/movie/movie.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using namespace movie_use_bank;

constexpr int32_t kTableRows = kBankInfoRowCount;  // 86
constexpr uint32_t kNeedRows = movie_use_bank::kRows;
constexpr int32_t kFirstSceneRow = kBankFirstSlotRow;
constexpr uint32_t kMarkBytes = 102;          // one byte per row, 16 spare
constexpr uint32_t kCandidateBytes = 12;
constexpr uint32_t kCandidateListBytes = 1152;
constexpr int32_t kScenePart = 0x40000;      // the scene heap in units of one bank slot
constexpr int32_t kMayEnd = 1;                // BankInfo word +24: the bank may be ended for a movie

// Row marks.
constexpr int8_t kMarkFree = 0, kMarkEndable = 1, kMarkTaken = 2;

// BankCandidate
constexpr uint32_t kCandUsed = 0, kCandFirst = 4, kCandRows = 8;

int32_t row_word(int32_t row, uint32_t field) {
  return static_cast<int32_t>(mem_read32(bank_info_row(row) + field));
}
// A walk's step past a bank: its row count, at least one row, and at most the table's (a bank
// runs to the table's end at most), so that a walk over the table's rows meets its end.
int32_t step_rows(int32_t row) { return std::clamp(row_word(row, kBankRows), 1, kTableRows); }

int32_t entry_word(uint32_t e, uint32_t field) { return static_cast<int32_t>(mem_read32(entry(e) + field)); }

class RowMarks {
 public:
  explicit RowMarks(GuestAddr block) : block_(block) {}
  int8_t get(int32_t row) const { return static_cast<int8_t>(mem_read8(block_ + static_cast<uint32_t>(row))); }
  // Rows outside the table are not marked.
  void set(int32_t from, int32_t to, int8_t mark) const {
    for (int32_t r = std::max(from, 0); r < std::min(to, kTableRows); ++r)
      mem_write8(block_ + static_cast<uint32_t>(r), static_cast<uint8_t>(mark));
  }
  bool all(int32_t from, int32_t to, int8_t mark) const {
    for (int32_t r = from; r < to; ++r)
      if (get(r) != mark) return false;
    return true;
  }
  bool any(int32_t from, int32_t to, int8_t mark) const {
    for (int32_t r = from; r < to; ++r)
      if (get(r) == mark) return true;
    return false;
  }

 private:
  GuestAddr block_;
};

// The used part of the global scene heap in bank slots.
int32_t scene_heap_slots(Ctx* ctx) {
  call_game_args(ctx, QelAllocUsedBorderCheck, kHeapGlobalScene);
  const int32_t border = static_cast<int32_t>(ctx->v0());
  const int32_t base = static_cast<int32_t>(mem_read32(kHeapGlobalScene + kQelHeapAreaBase));
  return static_cast<int32_t>(static_cast<uint32_t>(border) - static_cast<uint32_t>(base) + 0x3FFFF) / kScenePart;
}

// The rows' end is summed in 64 bits: a huge row count does not wrap back inside the table.
bool first_row_usable(uint32_t e, int32_t row, int32_t rows) {
  if (row >= kTableRows || int64_t{row} + std::max(rows, 0) > kTableRows) {
    log_printf("movie: memory entry %u (rows %d..%lld) leaves the bank table", e, row,
               static_cast<long long>(int64_t{row} + rows - 1));
    return false;
  }
  return true;
}

// Free run: `need` free rows starting below row 86 - need.
bool take_free_run(RowMarks marks, uint32_t e, int32_t need) {
  for (int32_t s = kFirstSceneRow; s < kTableRows; ++s) {
    if (s + need < kTableRows && marks.all(s, s + need, kMarkFree)) {
      mem_write32(entry(e) + kFirstRow, static_cast<uint32_t>(s));
      marks.set(s, s + need, kMarkTaken);
      return true;
    }
  }
  return false;
}

// A loaded bank at least `need` rows long that may be ended: ended whole, its rows past the
// need left free for the entries after this one.
// The walk stays inside the list's memory: a list whose end mark was overwritten ends there.
bool take_candidate(Ctx* ctx, RowMarks marks, GuestAddr list, uint32_t e, int32_t need) {
  // bound: a fixed table's size (the 96 records of the candidate list)
  for (uint32_t k = 0; k < kCandidateListBytes / kCandidateBytes; ++k) {
    const GuestAddr c = list + k * kCandidateBytes;
    const int32_t first = static_cast<int32_t>(mem_read32(c + kCandFirst));
    const int32_t rows = static_cast<int32_t>(mem_read32(c + kCandRows));
    if (static_cast<int32_t>(mem_read32(c + kCandUsed)) == -1 && first == -1 && rows == -1) return false;
    if (rows >= need && wrap_add(first, need) < kTableRows && mem_read32(c + kCandUsed) != 2 && marks.get(first) != kMarkTaken &&
        row_word(first, kBankKind) == kMayEnd) {
      mem_write32(entry(e) + kFirstRow, static_cast<uint32_t>(first));
      mem_write32(c + kCandUsed, 2);
      marks.set(first, wrap_add(first, need), kMarkTaken);
      call_game_args(ctx, AA_DeleteSceneBank, first);
      marks.set(wrap_add(first, need), wrap_add(first, rows), kMarkFree);
      return true;
    }
  }
  return false;
}

// Any rows not already taken, ending whatever banks lie in them.
bool take_any_rows(Ctx* ctx, RowMarks marks, uint32_t e, int32_t need) {
  for (int32_t s = kFirstSceneRow; s < kTableRows; ++s) {
    // The sums wrap, as the console's do.
    const int32_t t = std::min(wrap_add(s, need), kTableRows);
    if (marks.any(s, t, kMarkTaken) || wrap_add(t, need) >= kTableRows + 1) continue;
    if (wrap_add(s, need) >= kTableRows) return false;
    // bound: a fixed table's size (the 86 rows of the bank table: each step passes a row or more)
    for (int32_t q = s; q < wrap_add(s, entry_word(e, kNeedRows)) && q < kTableRows;) {
      if (row_word(q, kBankState) == 0) {
        ++q;
        continue;
      }
      call_game_args(ctx, AA_DeleteSceneBank, q);
      const int32_t rows = step_rows(q);
      marks.set(q, q + rows, kMarkFree);
      q += rows;
    }
    marks.set(s, s + need, kMarkTaken);
    mem_write32(entry(e) + kFirstRow, static_cast<uint32_t>(s));
    return true;
  }
  return false;
}

}  // namespace

void AA_AutoBank_Seelect(Ctx* ctx) {
  GuestFrame frame(ctx, 16);
  const GuestAddr marks_cell = frame.sp(), list_cell = frame.sp() + 4;
  call_game_args(ctx, _QelAlloc, kHeapSound, kMarkBytes, 64);
  mem_write32(marks_cell, ctx->v0());
  call_game_args(ctx, _QelAlloc, kHeapSound, kCandidateListBytes, 64);
  mem_write32(list_cell, ctx->v0());
  const GuestAddr marks_block = mem_read32(marks_cell), list = mem_read32(list_cell);

  // A block the allocator gave outside the game's memory is no block.
  if (game_record_present(marks_block, kMarkBytes) && game_record_present(list, kCandidateListBytes)) {
    const RowMarks marks(marks_block);
    marks.set(0, kTableRows, kMarkFree);
    int32_t used = scene_heap_slots(ctx);
    if (used >= 1) marks.set(kFirstSceneRow, kFirstSceneRow + used, kMarkTaken);
    for (int32_t r = kFirstSceneRow; r < kTableRows; ++r) {
      const int32_t state = row_word(r, kBankState);
      if (state == 0) continue;
      marks.set(r, r + 1, kMarkEndable);
      if (row_word(r, kBankDrawn) != 0 || state < 0 || row_word(r, kBankKind) != kMayEnd)
        marks.set(r, r + 1, kMarkTaken);
    }

    // The loaded banks above the scene heap's part that are not being drawn.
    used = scene_heap_slots(ctx);
    uint32_t count = 0;
    if (used < kTableRows - kFirstSceneRow) {
      // bound: a fixed table's size (the 86 rows of the bank table: each step passes a row or more)
      for (int32_t r = std::max(kFirstSceneRow + used, 0); r < kTableRows;) {
        if (row_word(r, kBankState) > 0 && row_word(r, kBankDrawn) == 0) {
          const GuestAddr c = list + count++ * kCandidateBytes;
          const int32_t rows = row_word(r, kBankRows);
          mem_write32(c + kCandUsed, 0);
          mem_write32(c + kCandFirst, static_cast<uint32_t>(r));
          mem_write32(c + kCandRows, static_cast<uint32_t>(rows));
          r += std::clamp(rows, 1, kTableRows);  // a bank runs to the table's end at most
        } else {
          ++r;
        }
      }
    }
    const GuestAddr end = list + count * kCandidateBytes;
    for (uint32_t k = 0; k < 3; ++k) mem_write32(end + 4 * k, 0xFFFFFFFFu);

    // Fewest rows first; no pass is made over the last pair alone.
    bool swapped = true;
    for (int32_t n = static_cast<int32_t>(count) - 1; n >= 2 && swapped; --n) {
      swapped = false;
      for (int32_t j = 0; j < n; ++j) {
        const GuestAddr a = list + static_cast<uint32_t>(j) * kCandidateBytes, b = a + kCandidateBytes;
        if (static_cast<int32_t>(mem_read32(b + kCandRows)) < static_cast<int32_t>(mem_read32(a + kCandRows))) {
          for (uint32_t f : {kCandFirst, kCandRows}) {
            const uint32_t w = mem_read32(a + f);
            mem_write32(a + f, mem_read32(b + f));
            mem_write32(b + f, w);
          }
          swapped = true;
        }
      }
    }

    for (uint32_t e = 0; e < kEntries; ++e) {
      if (entry_word(e, kFirstRow) != -1) continue;
      const int32_t need = entry_word(e, kNeedRows);
      if (need > kTableRows) continue;  // no run of the table is that long
      if (take_free_run(marks, e, need)) continue;
      if (take_candidate(ctx, marks, list, e, need)) continue;
      take_any_rows(ctx, marks, e, need);
    }
  } else {
    log_printf("movie: no sound-heap memory to choose the movie's bank rows");
  }

  call_game_args(ctx, _QelFree, kHeapSound, list_cell);
  call_game_args(ctx, _QelFree, kHeapSound, marks_cell);
  frame.close();
}

// v0: 0 usable, 1 an entry without a row, 2 a row being drawn, 3 a first row that is neither
// free nor the first row of a loaded bank.
void AA_MovieWorkCheck(Ctx* ctx) {
  for (uint32_t e = 0; e < kEntries; ++e) {
    const int32_t b = entry_word(e, kFirstRow);
    if (b < 0 || !first_row_usable(e, b, 1)) {
      ctx->set_v0(1);
      return;
    }
    const int32_t state = row_word(b, kBankState);
    if (state == 0) continue;
    if (state != 1) {
      ctx->set_v0(3);
      return;
    }
    const int32_t rows = entry_word(e, kNeedRows);
    if (!first_row_usable(e, b, rows)) {
      ctx->set_v0(1);
      return;
    }
    // bound: a fixed table's size (the 86 rows of the bank table: the run was checked to lie in it)
    for (int32_t j = 0; j < rows; ++j) {
      if (row_word(b + j, kBankDrawn) != 0) {
        ctx->set_v0(2);
        return;
      }
    }
  }
  ctx->set_v0(0);
}

// v0: 0 done, 1 an entry without a row, 2 a row being drawn (the entries before it are done).
void AA_MovieWorkClean(Ctx* ctx) {
  for (uint32_t e = 0; e < kEntries; ++e) {
    const int32_t b = entry_word(e, kFirstRow);
    const int32_t rows = entry_word(e, kNeedRows);
    if (b < 0 || !first_row_usable(e, b, rows)) {
      ctx->set_v0(1);
      return;
    }
    bool loaded = false, drawn = false;
    // bound: a fixed table's size (the 86 rows of the bank table: the run was checked to lie in it)
    for (int32_t j = 0; j < rows; ++j) {
      loaded |= row_word(b + j, kBankState) != 0;
      drawn |= row_word(b + j, kBankDrawn) != 0;
    }
    if (drawn) {
      ctx->set_v0(2);
      return;
    }
    if (loaded) {
      // bound: a fixed table's size (the 86 rows of the bank table: each step passes a row or more)
      for (int32_t q = b; q < b + entry_word(e, kNeedRows) && q < kTableRows;) {
        call_game_args(ctx, AA_DeleteSceneBank, q);
        const int32_t ended = static_cast<int32_t>(ctx->v0());
        q += ended > 0 ? ended : 1;
      }
    }
    // An entry's variable that does not lie in the game's memory is not set.
    const GuestAddr variable = mem_read32(entry(e) + kVariable);
    if (game_record_present(variable)) mem_write32(variable, mem_read32(bank_info_row(b) + kBankDataAddress));
  }
  ctx->set_v0(0);
}

// a0 = row; v0 = the rows of the bank ended there, 0 when the row is no loaded bank's first.
void AA_DeleteSceneBank(Ctx* ctx) {
  const int32_t row = static_cast<int32_t>(ctx->a0());
  if (row < 0 || row >= kTableRows) {
    log_printf("movie: no bank row %d to end", row);
    ctx->set_v0(0);
    return;
  }
  if (row_word(row, kBankState) != 1) {
    ctx->set_v0(0);
    return;
  }
  const int32_t rows = row_word(row, kBankRows);
  call_game_args(ctx, SceneEndBankMovie, row, rows);
  ctx->set_v0(static_cast<uint32_t>(rows));
}

// v0 = 0 when every work buffer was taken, 1 when one could not be (all given back again).
void AA_MemoryMapSet(Ctx* ctx) {
  auto clear_ring_words = [] {
    mem_write32(kVoBuf + kVoBufDisplayReady, 0);
    for (uint32_t off : kVoBufFadeColourAddrs) mem_write32(kVoBuf + off, 0);
  };
  clear_ring_words();
  for (uint32_t t = 0; t < 2; ++t) {
    const GuestAddr tag = kVoBufTag + t * kVoTagBytes;
    mem_write32(tag + kVoTagPacket1, mem_read32(tag + kVoTagPacket0) + kVoTagPacketSlot);
  }
  bool failed = false;
  for (const MovieWorkBuffer& b : kMovieWorkBuffers) {
    if (b.variable == kReadBuf && mem_read32(kReadBuf) != 0) continue;
    call_game_args(ctx, _QelAlloc, kHeapSound, b.bytes, kMovieWorkAlign);
    mem_write32(b.variable, ctx->v0());
    failed |= ctx->v0() == 0;
  }
  if (failed) {
    call_game(ctx, AA_MemoryMapFree);
    ctx->set_v0(1);
    return;
  }
  clear_ring_words();
  ctx->set_v0(0);
}

void AA_MemoryMapFree(Ctx* ctx) {
  mem_write32(kVoBuf + kVoBufDisplayReady, 0);
  for (int k = 6; k >= 0; --k) {
    const GuestAddr variable = kMovieWorkBuffers[k].variable;
    if (mem_read32(variable) == 0) continue;
    call_game_args(ctx, _QelFree, kHeapSound, variable);
    mem_write32(variable, 0);
  }
}

}  // namespace gm3::game
