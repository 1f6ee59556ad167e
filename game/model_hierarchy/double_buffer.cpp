// The matrix double buffer: the builds write the live matrices, drawing reads the copies.
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/model_hierarchy/matrix_tree.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"

namespace gm3::game {

using namespace model_part;

namespace {

constexpr GuestAddr kNoDrawVector = 0x01937610;  // gNoDraw$117

// Copies or clears the view matrices of a bank's table; a bank without a data table or
// model-part table has nothing to copy.
void copy_bank_view_matrices(Ctx* ctx, uint32_t bank, uint32_t mode) {
  if (bank >= kBankCount) return;
  const GuestAddr data = All_table_TBL.get(bank);
  const GuestAddr table = bank_table::word(data, bank_table::kModelParts);
  if (table == 0) return;
  call_game_args(ctx, game::asCopyDoubleBufferL2V, table, mode);
}

}  // namespace

void asCopyDoubleBufferL2W(Ctx* ctx) {
  // A null or garbage table address is no table: nothing to copy.
  if (!game_record_present(ctx->a0(), model_parts::kFirstRecord + 2)) return;
  mh::for_each_part_taking(ctx->a0(), matrix_tree::kCopyL2WPartUnits, "asCopyDoubleBufferL2W", [&](GuestAddr p, uint32_t) {
    if (mh::part_type(p) == kTypePoint) return;
    mh::copy_quads(p + kBufferedL2W, p + kL2W, 4);
    mem_write32(p + kBufferedScaleX, mem_read32(p + kScale));
    mem_write32(p + kBufferedScaleY, mem_read32(p + kScale + 4));
    mem_write32(p + kBufferedScaleZ, mem_read32(p + kScale + 8));
  });
}

void asCopyDoubleBufferL2V(Ctx* ctx) {
  const GuestAddr table = ctx->a0();
  const uint32_t mode = ctx->a1();
  if (mode > 1) return;
  mh::for_each_part_taking(table, matrix_tree::kCopyL2VPartUnits, "asCopyDoubleBufferL2V", [&](GuestAddr p, uint32_t) {
    if (mh::part_type(p) == kTypePoint) return;
    if (!mh::is_zero_bits(mem_read32(p + kBufferedViewMarker))) return;
    if (mode == 0) {
      mh::copy_quads(p + kBufferedScaledL2V, p + kScaledL2V, kViewMatricesBytes / 16);
    } else {
      for (uint32_t r = 0; r < 3; ++r) mh::store_words(p + kBufferedScaledL2V + 16 * r, 0, 0, 0, 0);
      mh::copy_quad(p + kBufferedScaledL2V + kFMatrixRow3, kNoDrawVector);
      for (uint32_t r = 0; r < 4; ++r) mh::store_words(p + kBufferedL2V + 16 * r, 0, 0, 0, 0);
    }
  });
}

void asCopyDoubleBuffer(Ctx* ctx) {
  // The row index steps in 64 bits: a huge row count ends the walk rather than wrapping back.
  // bound: a fixed table's size (the 86 rows of the bank info table, at least one a step)
  for (int64_t next = 0; next < kBankInfoRowCount;) {
    const int32_t b = static_cast<int32_t>(next);
    const GuestAddr row = bank_info_row(b);
    if (static_cast<int32_t>(mem_read32(row + kBankState)) != 1) {
      ++next;
      continue;
    }
    const int32_t drawn = static_cast<int32_t>(mem_read32(row + kBankDrawn));
    const int32_t kind = static_cast<int32_t>(mem_read32(row + kBankKind));
    const bool treated_drawn = drawn == 1 || (mem_read32(row + kBankFlagWord) & kBankFlagDrawnForCopies) != 0;
    if (treated_drawn && (kind == 0 || kind == 1)) {
      const uint32_t mode = static_cast<int32_t>(mem_read32(row + kBankPrevDrawn)) == 0 && drawn == 1 ? 1 : 0;
      copy_bank_view_matrices(ctx, static_cast<uint32_t>(b), mode);
    }
    mem_write32(row + kBankPrevDrawn, static_cast<uint32_t>(drawn));
    // A row count below 1 steps as 1.
    const int32_t rows = static_cast<int32_t>(mem_read32(row + kBankRows));
    next += rows < 1 ? 1 : rows;
  }
  for (uint32_t i = 0; i < character::kCount; ++i) {
    const GuestAddr c = character::record(i);
    const int16_t bank = static_cast<int16_t>(mem_read16(c + character::kShapeBank));
    const uint32_t flags = mem_read32(c + character::kCharFlags);
    if (bank >= 0) {
      const bool rose = (mem_read32(c + character::kPrevCharFlags) & character::kDrawn) == 0 &&
                        (flags & character::kDrawn) != 0;
      copy_bank_view_matrices(ctx, static_cast<uint32_t>(bank), rose ? 1 : 0);
    }
    mem_write32(c + character::kPrevCharFlags, flags);
  }
}

}  // namespace gm3::game
