// The bank table: reserving rows for a file about to be loaded, and ending the loaded banks of
// a range of rows (freed, or parked for a movie).
#include <algorithm>
#include <cstring>
#include <string>

#include "game/file_loading/bank_info.h"
#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

int32_t row_s32(int32_t row, uint32_t field) { return static_cast<int32_t>(mem_read32(bank_info_row(row) + field)); }
void set_row(int32_t row, uint32_t field, uint32_t value) { mem_write32(bank_info_row(row) + field, value); }

// Releasing a row: state, rows, drawn, flags and the name's first byte become 0.
void release_row(int32_t row) {
  set_row(row, kBankState, 0);
  set_row(row, kBankRows, 0);
  set_row(row, kBankDrawn, 0);
  set_row(row, kBankFlags, 0);
  mem_write8(bank_info_row(row) + kBankName, 0);
}

void release_rows(int32_t first, int32_t count) {
  for (int32_t r = first; r < first + count && r < kBankInfoRowCount; ++r) release_row(r);
}

// Ends the bank at row r to make room for a new reservation (name, first..last).
void end_bank_for_reservation(Ctx* ctx, int32_t r, uint32_t line, GuestAddr name, int32_t first, int32_t last) {
  const int32_t rows = row_s32(r, kBankRows);
  if (row_s32(r, kBankDrawn) != 0) {
    StackLocals frame(ctx, kBankInUseTitleBytes);
    const GuestAddr title = frame.at(0);
    invoke(ctx, sprintf,
           {title, kBankInUseTitleFormat, bank_info_row(r) + kBankName, static_cast<uint32_t>(r),
            static_cast<uint32_t>(r + rows - 1)});
    invoke(ctx, fs_error,
           {kFileServerSourceText, line, title, kBankInUseFormat, name, static_cast<uint32_t>(first),
            static_cast<uint32_t>(last)});
    if (mem_read32(bank_info_row(r) + kBankFlags) & kBankFlagSceneInit) invoke(ctx, scene_end, {static_cast<uint32_t>(r)});
  }
  release_rows(r, rows);
}

// The banks of a range as both release operations select them: widened down to a bank that
// runs into the range, cut at the table's end; calls handle(r, kind, rows) for each loaded
// bank whose first row lies in the range.
template <typename Handle>
void for_loaded_banks(int32_t first, int32_t count, Handle handle) {
  if (first < 0 || first >= kBankInfoRowCount || count <= 0) return;
  const int32_t s = row_s32(first, kBankState);
  int64_t rows_in_range = count;  // 64 bits: a count near 2^31 is cut at the table's end, not wrapped
  if (s >= 2 && first - s + 1 >= 0) {
    rows_in_range = rows_in_range + s - 1;
    first = first - s + 1;
  }
  if (first + rows_in_range > kBankInfoRowCount) rows_in_range = kBankInfoRowCount - first;
  count = static_cast<int32_t>(rows_in_range);
  // bound: a fixed table's size (the 86 rows of the bank table: each step moves on a row or more)
  for (int32_t r = first; r < first + count;) {
    if (row_s32(r, kBankState) != 1) {
      ++r;
      continue;
    }
    const int32_t rows = row_s32(r, kBankRows);
    handle(r, row_s32(r, kBankKind), rows);
    // A broken row count must not stall the walk, nor wrap it (the step is taken in 64 bits).
    r = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(r) + (rows >= 1 ? rows : 1), kBankInfoRowCount));
  }
}

void end_scene_if_set_up(Ctx* ctx, int32_t r) {
  if (mem_read32(bank_info_row(r) + kBankFlags) & kBankFlagSceneInit) invoke(ctx, scene_end, {static_cast<uint32_t>(r)});
}

void free_resident_block(Ctx* ctx, int32_t r) {
  const GuestAddr data = bank_info_row(r) + kBankDataAddress;
  if (mem_read32(data) == 0) return;
  invoke(ctx, _QelFree, {kHeapGlobalScene, data});
  mem_write32(data, 0);
}

void park_row(int32_t r, int32_t k) {
  set_row(r, kBankState, static_cast<uint32_t>(kBankParked + k));
  set_row(r, kBankFlags, mem_read32(bank_info_row(r) + kBankFlags) & ~kBankFlagSceneInit);
}

}  // namespace

// ReserveBank(name, first, count, kind, handle)
void ReserveBank(Ctx* ctx) {
  const GuestAddr name = ctx->a0();
  const int32_t first = static_cast<int32_t>(ctx->a1());
  int32_t count = static_cast<int32_t>(ctx->a2());
  const uint32_t kind = ctx->a3();
  const uint32_t handle = ctx->t0();
  if (first < 0 || count <= 0) return;
  if (first >= kBankInfoRowCount) {
    log_printf("ReserveBank: row %d is beyond the table; nothing reserved", first);
    return;
  }
  if (static_cast<int64_t>(first) + count > kBankInfoRowCount) {  // summed in 64 bits: a count near 2^31
    log_printf("ReserveBank: rows %d..%lld cut at row %d", first, static_cast<long long>(first) + count - 1,
               kBankInfoRowCount - 1);
    count = kBankInfoRowCount - first;
  }
  const int32_t last = first + count - 1;

  if (first > 0) {
    const int32_t s = row_s32(first, kBankState);
    if (s >= 2 && first - s + 1 >= 0) end_bank_for_reservation(ctx, first - s + 1, kBankInUseBelowLine, name, first, last);
  }
  // bound: a fixed table's size (the 86 rows of the bank table: last is cut at its end)
  for (int32_t r = first; r <= last; ++r) {
    if (row_s32(r, kBankState) != 0) end_bank_for_reservation(ctx, r, kBankInUseRangeLine, name, first, last);
  }

  // A name longer than the field is cut to its first 15 characters.
  char text[kBankNameBytes] = {};
  guest_read_bytes(name, text, kBankNameBytes - 1);
  const bool fits = std::memchr(text, 0, kBankNameBytes - 1) != nullptr;
  if (!fits) log_printf("ReserveBank: bank name %.15s... cut to 15 characters", text);
  // bound: a fixed table's size (the 86 rows of the bank table: count is cut at its end)
  for (int32_t i = 0; i < count; ++i) {
    const int32_t r = first + i;
    set_row(r, kBankState, static_cast<uint32_t>(-(i + 1)));
    set_row(r, kBankRows, static_cast<uint32_t>(count - i));
    if (fits) {
      invoke(ctx, strcpy, {bank_info_row(r) + kBankName, name});
    } else {
      guest_write_bytes(bank_info_row(r) + kBankName, text, kBankNameBytes);
    }
    set_row(r, kBankKind, kind);
    set_row(r, kBankDrawn, 0);
    set_row(r, kBankHandle, handle);
  }
}

// SceneEndBank(first, count)
void SceneEndBank(Ctx* ctx) {
  for_loaded_banks(static_cast<int32_t>(ctx->a0()), static_cast<int32_t>(ctx->a1()), [ctx](int32_t r, int32_t kind, int32_t rows) {
    switch (kind) {
      case kBankKindScene:
      case kBankKindShape:
        end_scene_if_set_up(ctx, r);
        release_rows(r, rows);
        break;
      case kBankKindResident:
        end_scene_if_set_up(ctx, r);
        free_resident_block(ctx, r);
        release_row(r);
        break;
      case kBankKindBehaviour:
        release_rows(r, rows);
        break;
      default:
        break;
    }
  });
}

// SceneEndBankMovie(first, count)
void SceneEndBankMovie(Ctx* ctx) {
  for_loaded_banks(static_cast<int32_t>(ctx->a0()), static_cast<int32_t>(ctx->a1()), [ctx](int32_t r, int32_t kind, int32_t rows) {
    switch (kind) {
      case kBankKindScene:
      case kBankKindShape:
        end_scene_if_set_up(ctx, r);
        for (int32_t i = 0; i < rows && r + i < kBankInfoRowCount; ++i) park_row(r + i, i + 1);
        break;
      case kBankKindResident:
        end_scene_if_set_up(ctx, r);
        free_resident_block(ctx, r);
        park_row(r, 1);
        break;
      default:
        break;
    }
  });
}

}  // namespace gm3::game
