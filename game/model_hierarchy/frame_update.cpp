// The per-frame animation update: the history replay and the strands, the scene banks'
// seek bars, keyframes, matrix trees and object search, and the matrix rebuilds of banks and
// characters with the copy into the world half of the double buffer.
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/ga_types.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/strands/strands.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"

namespace gm3::game {

namespace {
// The part name keys of the characters' direction vector (+1264).
constexpr uint64_t kDirectionKeyA = 0x61E97F0F3932CF98ull;  // row 1 of its matrix
constexpr uint64_t kDirectionKeyB = 0x61CB2103161C34F0ull;  // row 2
constexpr uint32_t kCharDirection = 1264;

int32_t row_word(int32_t b, uint32_t field) { return static_cast<int32_t>(mem_read32(bank_info_row(b) + field)); }
bool live(int32_t b) {
  return row_word(b, kBankState) == 1 &&
         (row_word(b, kBankDrawn) == 1 || (mem_read32(bank_info_row(b) + kBankFlags) & kBankFlagDrawSetup) != 0);
}
bool scene_kind(int32_t b) {
  const int32_t kind = row_word(b, kBankKind);
  return kind == kBankKindResident || kind == kBankKindScene;
}

// The bank walk: fn(b) for every row; the next row is b + the row count after a row whose
// state is above 0 (exactly 1 with `loaded_only`), else b + 1. A count below 1 steps one row;
// the step is taken in 64 bits, so that a huge count ends the walk rather than wrapping back.
template <typename Fn>
void walk_banks(bool loaded_only, Fn&& fn) {
  // bound: a fixed table's size (the 86 rows of the bank info table, at least one a step)
  for (int64_t next = 0; next < kBankInfoRowCount;) {
    const int32_t b = static_cast<int32_t>(next);
    fn(b);
    const int32_t state = row_word(b, kBankState);
    const int32_t rows = row_word(b, kBankRows);
    const bool skip = loaded_only ? state == 1 : state > 0;
    next += skip && rows >= 1 ? rows : 1;
  }
}

bool gate(Ctx* ctx, int32_t b) {
  call_game_args(ctx, game::asCheckAnimationExecutable_Scene, b);
  return ctx->v0() != 0;
}
void make_straw(Ctx* ctx, GuestAddr data) {
  call_game_args(ctx, game::asMakeStraw, bank_table::word(data, bank_table::kStrawInfo),
                 bank_table::word(data, bank_table::kModelParts));
}
bool shown(uint32_t flags) { return (flags & character::kInPlay) != 0 && (flags & character::kDrawn) != 0; }
bool valid_bank(int32_t b) { return b >= 0 && b < kBankInfoRowCount; }
}  // namespace

void asUpDateGAobjectsAnimation(Ctx* ctx) {
  call_game(ctx, game::Execute_ExecuteAnimationHistory);
  call_game_args(ctx, game::_QelAlloc, kHeapJunc, kSkinPaletteBytes, kSkinPaletteAlign);
  SkinWork = ctx->v0();
  if (SkinWork.get() == 0) return;  // no palette this frame: no strands
  walk_banks(false, [&](int32_t b) {
    if (!live(b) || !scene_kind(b)) return;
    const GuestAddr data = All_table_TBL.get(static_cast<uint32_t>(b));
    if (data == 0 || !gate(ctx, b)) return;
    make_straw(ctx, data);
  });
  for (uint32_t n = 0; n < character::kCount; ++n) {
    const GuestAddr rec = character::record(n);
    const int32_t bank = static_cast<int16_t>(mem_read16(rec + character::kShapeBank));
    if (!shown(mem_read32(rec + character::kCharFlags)) || bank <= 0) continue;
    if (!valid_bank(bank)) {
      log_printf("asUpDateGAobjectsAnimation: character %u names bank %d; skipped", n, bank);
      continue;
    }
    make_straw(ctx, All_table_TBL.get(static_cast<uint32_t>(bank)));
  }
  call_game_args(ctx, game::_QelFree, kHeapJunc, SkinWork.addr());
}

void asUpDateSceneAnimation(Ctx* ctx) {
  walk_banks(true, [&](int32_t b) {
    if (!live(b) || !gate(ctx, b) || !scene_kind(b)) return;
    call_game_args(ctx, game::asSeekBarAnimation, b);
    const GuestAddr data = All_table_TBL.get(static_cast<uint32_t>(b));
    call_game_args(ctx, game::ExecuteAnimation, mem_read32(data + bank_table::kBehavior), data, 0, 1, 0, 0, 0);
    call_game_args(ctx, game::BuildMatrixTree, b, 2, 0);
    call_game_args(ctx, game::asSearchObject, b);
  });
}

void asUpdateAnimation_Matrix(Ctx* ctx) {
  walk_banks(false, [&](int32_t b) {
    if (live(b) && scene_kind(b)) call_game_args(ctx, game::BuildMatrixTree, b, 0, 1);
  });
  for (uint32_t n = 0; n < character::kCount; ++n) {
    const GuestAddr rec = character::record(n);
    const int32_t bank = static_cast<int16_t>(mem_read16(rec + character::kShapeBank));
    if (!shown(mem_read32(rec + character::kCharFlags)) || bank < 0) continue;
    if (!valid_bank(bank)) {
      log_printf("asUpdateAnimation_Matrix: character %u names bank %d; skipped", n, bank);
      continue;
    }
    call_game_args(ctx, game::BuildMatrixTree, bank, 0, 1);
    const GuestAddr table = pModelPartsHeader.get(static_cast<uint32_t>(bank));
    const GuestAddr out = rec + kCharDirection;
    ctx->set_a0(table);
    ctx->set_r64(kA1, kDirectionKeyA);
    call_game(ctx, game::asFindModelParts);
    if (ctx->v0() != 0) {
      store_fvector(out, load_fvector(ctx->v0() + model_part::kWorldMatrix + 16));
      continue;
    }
    ctx->set_a0(table);
    ctx->set_r64(kA1, kDirectionKeyB);
    call_game(ctx, game::asFindModelParts);
    if (ctx->v0() != 0) {
      store_fvector(out, load_fvector(ctx->v0() + model_part::kWorldMatrix + 32));
      continue;
    }
    for (uint32_t k = 0; k < 3; ++k) mem_write_f32(out + 4 * k, 0.0f);
    mem_write_f32(out + 12, 1.0f);
  }
  walk_banks(false, [&](int32_t b) {
    if (!live(b)) return;
    const int32_t kind = row_word(b, kBankKind);
    if (kind != kBankKindResident && kind != kBankKindScene && kind != kBankKindShape) return;
    call_game_args(ctx, game::asCopyDoubleBufferL2W,
                   bank_table::word(All_table_TBL.get(static_cast<uint32_t>(b)), bank_table::kModelParts));
  });
}

}  // namespace gm3::game
