// Seat arrangement: objects of a scene placed on the cells of seat grids relative to an
// anchor part, and the cells they cover marked in the occupancy grid.
#include "game/strands/seat_arrange.h"

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/model_hierarchy/model_part.h"
#include "game/strands/strand_steps.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {
using namespace strand_steps;
namespace sg = seat_group;
namespace se = seat_entry;



// The bank's SeatArrangeInfo when the bank is loaded and has one, else 0.
GuestAddr seat_info(int32_t bank) {
  if (!valid_bank(bank) || static_cast<int32_t>(mem_read32(bank_info_row(bank) + kBankState)) != 1) return 0;
  const GuestAddr h = All_table_TBL.get(static_cast<uint32_t>(bank));
  return h != 0 ? mem_read32(h + bank_table::kSeatArrange) : 0;
}
int32_t group_count(GuestAddr info) { return static_cast<int32_t>(mem_read32(info + seat_arrange::kGroupCount)); }

// A part record of the table, or 0 (logged) when the number lies past the table's parts.
GuestAddr part_record(GuestAddr table, uint32_t part) {
  if (part >= mem_read16(table + model_parts::kPartCount) ||
      !game_record_present(model_parts::record(table, part), model_parts::kRecordBytes)) {
    log_printf("asSeatArrange_ObjectMatchGlid: part %u lies outside the scene's part table; skipped", part);
    return 0;
  }
  return model_parts::record(table, part);
}

// ORs the covered bit into the 4 x 4 block at (x, y) of a grid; cells past a row's end or
// past the grid are left alone.
void mark_block(GuestAddr grid, uint32_t width, uint32_t grid_bytes, uint32_t x, uint32_t y) {
  bool clipped = false;
  for (uint32_t dy = 0; dy < kSeatBlockCells; ++dy) {
    for (uint32_t dx = 0; dx < kSeatBlockCells; ++dx) {
      const uint32_t index = (y + dy) * width + x + dx;
      if (x + dx >= width || index >= grid_bytes) {
        clipped = true;
        continue;
      }
      mem_write8(grid + index, static_cast<uint8_t>(mem_read8(grid + index) | kSeatCellCovered));
    }
  }
  if (clipped) log_printf("asSeatArrange_FlameInit: block at (%u, %u) reaches past its grid; clipped", x, y);
}
}  // namespace

// a0 = bank: every object of every group placed on its start cell, then the grids marked.
void asSeatArrange_Init(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const GuestAddr info = seat_info(bank);
  if (info == 0) return;
  bool spent = false;  // once the share is spent the placing ends where it stands
  for (int32_t g = 0; g < group_count(info) && !spent && work_take(kSeatGroupUnits, "asSeatArrange_Init"); ++g) {
    const GuestAddr group = mem_read32(info + seat_arrange::kGroups) + sg::kBytes * static_cast<uint32_t>(g);
    if (!in_guest(group, sg::kBytes)) {
      log_printf("asSeatArrange_Init: seat groups of bank %d leave guest memory", bank);
      break;
    }
    for (uint32_t e = 0; e < mem_read8(group + sg::kEntryCount); ++e) {
      if (!work_take(kSeatPlacementUnits, "asSeatArrange_Init")) {
        spent = true;
        break;
      }
      const GuestAddr entry = mem_read32(group + sg::kEntries) + se::kBytes * e;
      if (!in_guest(entry, se::kBytes)) {
        log_printf("asSeatArrange_Init: seat entries of bank %d leave guest memory", bank);
        break;
      }
      const uint8_t x = mem_read8(entry + se::kStartX), y = mem_read8(entry + se::kStartY);
      mem_write8(entry + se::kSecondX, x);
      mem_write8(entry + se::kCellX, x);
      mem_write8(entry + se::kSecondY, y);
      mem_write8(entry + se::kCellY, y);
      call_game_args(ctx, game::asSeatArrange_ObjectMatchGlid, static_cast<uint32_t>(g), e);
    }
  }
  call_game_args(ctx, game::asSeatArrange_FlameInit, bank);
}

// a0 = group, a1 = entry of the current scene's seat arrangement: the object's translation
// := the anchor's point + its x axis x ((x + 1.5) x 25) + its z axis x ((y + 1.5) x 25).
void asSeatArrange_ObjectMatchGlid(Ctx* ctx) {
  const uint32_t g = ctx->a0(), e = ctx->a1();
  const int32_t scene = idCurrentScene.get();
  const GuestAddr h = valid_bank(scene) ? All_table_TBL.get(static_cast<uint32_t>(scene)) : 0;
  const GuestAddr info = bank_table::word(h, bank_table::kSeatArrange);
  if (info == 0) {
    log_printf("asSeatArrange_ObjectMatchGlid: the current scene %d has no seat arrangement", scene);
    return;
  }
  const GuestAddr table = bank_table::word(h, bank_table::kModelParts);
  const GuestAddr group = mem_read32(info + seat_arrange::kGroups) + sg::kBytes * g;
  const GuestAddr entry = mem_read32(group + sg::kEntries) + se::kBytes * e;
  const GuestAddr a = part_record(table, mem_read16(group + sg::kAnchorPart));
  const GuestAddr o = part_record(table, mem_read16(entry + se::kPart));
  if (a == 0 || o == 0) return;
  const GuestAddr t = o + model_part::kOffset;
  store_fvector(t, load_fvector(a + model_part::kWorldPos));
  const float kx = fmul(fadd(static_cast<float>(mem_read8(entry + se::kCellX)), kSeatCellCentre), kSeatCellSize);
  store_vec(t, add4(load_vec(t), scale4(load_vec(a + model_part::kWorldMatrix), kx)));
  const float kz = fmul(fadd(static_cast<float>(mem_read8(entry + se::kCellY)), kSeatCellCentre), kSeatCellSize);
  store_vec(t, add4(load_vec(t), scale4(load_vec(a + model_part::kWorldMatrix + 32), kz)));
}

// a0 = bank: each group's grid reset to its data bits, then every object's block marked in
// the grid of the first group record.
void asSeatArrange_FlameInit(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  const GuestAddr info = seat_info(bank);
  if (info == 0) return;
  call_game_args(ctx, game::asCheckBankType, bank);
  if (ctx->v0() == 0) return;
  const GuestAddr groups = mem_read32(info + seat_arrange::kGroups);
  const GuestAddr first_grid = mem_read32(groups + sg::kGrid);
  const uint32_t first_width = mem_read8(groups + sg::kRowWidth);
  const uint32_t first_bytes = 16u * mem_read16(groups + sg::kGridSize);
  for (int32_t g = 0; g < group_count(info) && work_take(kSeatGroupUnits, "asSeatArrange_FlameInit"); ++g) {
    const GuestAddr group = groups + sg::kBytes * static_cast<uint32_t>(g);
    if (!in_guest(group, sg::kBytes)) {
      log_printf("asSeatArrange_FlameInit: seat groups of bank %d leave guest memory", bank);
      break;
    }
    const uint32_t n = mem_read16(group + sg::kGridSize);
    const GuestAddr grid = mem_read32(group + sg::kGrid);
    if (!game_record_present(grid, 16, n) || !in_guest(first_grid, first_bytes)) {
      log_printf("asSeatArrange_FlameInit: a seat grid of bank %d lies outside guest memory", bank);
      break;
    }
    if (!work_take(n, kSeatGridUnits, "asSeatArrange_FlameInit")) break;
    for (uint32_t k = 0; k < n; ++k) {
      const GuestAddr c = grid + 16 * k;
      mem_write64(c, mem_read64(c) & 0x0303030303030303ull);
      mem_write64(c + 8, mem_read64(c + 8) & 0x0303030303030303ull);
    }
    const GuestAddr entries = mem_read32(group + sg::kEntries);
    for (uint32_t e = 0; e < mem_read8(group + sg::kEntryCount); ++e) {
      if (!work_take(kSeatEntryUnits, "asSeatArrange_FlameInit")) return;
      const GuestAddr entry = entries + se::kBytes * e;
      if (!in_guest(entry, se::kBytes)) break;
      mark_block(first_grid, first_width, first_bytes, mem_read8(entry + se::kCellX), mem_read8(entry + se::kCellY));
      if (mem_read8(entry + se::kSecondFlag) == 1)
        mark_block(first_grid, first_width, first_bytes, mem_read8(entry + se::kSecondX), mem_read8(entry + se::kSecondY));
    }
  }
}

}  // namespace gm3::game
