// The letter commands: paging through the letter list, the slot of a letter in a row and one
// attribute byte of a letter.
#include <cstdint>
#include <optional>

#include "game/functions.h"
#include "game/item_boss_commands/command_values.h"
#include "game/item_boss_commands/inventory.h"
#include "game/scene_commands/xcmd_args.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
namespace inv = inventory;
using command_values::KeywordTexts;
using command_values::Note;
using command_values::set_flag;
using command_values::set_variable;
using command_values::variable;

Note row_note, index_note, data_note;

bool row_empty(uint32_t row) {
  for (uint32_t i = 0; i < inv::kLetterSlots; ++i)
    if (mem_read32(inv::letter_slot(row, i)) != 0) return false;
  return true;
}
// Filled slots before the first empty one, minus 1.
int32_t last_index(uint32_t row) {
  int32_t n = 0;
  // bound: a fixed table's size (the 10 slots of a letter row)
  while (n < static_cast<int32_t>(inv::kLetterSlots) && mem_read32(inv::letter_slot(row, static_cast<uint32_t>(n))) != 0) ++n;
  return n - 1;
}
uint32_t next_row(uint32_t row, bool up) {
  return up ? (row + 1) % inv::kLetterRows : (row == 0 ? inv::kLetterRows - 1 : row - 1);
}
}  // namespace

// The five keywords of tiXcmd_GetLetterData, selecting bytes +0 .. +4 of a letter's record.
command_values::KeywordTexts& command_values::letter_keywords() {
  static KeywordTexts texts{"tiXcmd_GetLetterData", {8, 6, 11, 10, 8}};
  return texts;
}
bool command_values::derive_letter_keywords() { return letter_keywords().read_from_code(); }

// tiXcmd_CheckinLetterList(flag, scope, row var, scope, slot var, scope, direction) -> 1.
// Moves the row variable to the next row (down or up, wrapping) that holds a letter, holding
// the slot variable within that row's letters; the flag tells whether one was found.
void tiXcmd_CheckinLetterList(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t start = variable(ctx, args, 2);
  // A row outside the list would never be met again by the walk and send it through the
  // neighbouring game data: refused.
  if (!inv::within(start, inv::kLetterRows)) {
    row_note.say("tiXcmd_CheckinLetterList: row %d is not a letter row, nothing done", start);
    ctx->set_v0(1);
    return;
  }
  const bool up = args.number(6) != 0;
  const uint32_t from = static_cast<uint32_t>(start);
  bool found = false;
  // bound: a fixed table's size (the 5 rows of the letter list)
  for (uint32_t row = next_row(from, up); row != from; row = next_row(row, up)) {
    if (row_empty(row)) continue;
    set_variable(ctx, args, 2, static_cast<int32_t>(row));
    const int32_t last = last_index(row);
    if (variable(ctx, args, 4) > last) set_variable(ctx, args, 4, last);
    found = true;
    break;
  }
  set_flag(ctx, args, 0, found);
  ctx->set_v0(1);
}

// tiXcmd_GetINDEX_FromLetterList(dst, scope, letter var, scope, row var, scope) -> 1: the
// first slot of the row holding the letter, 10 when none does.
void tiXcmd_GetINDEX_FromLetterList(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t letter = variable(ctx, args, 2);
  const int32_t row = variable(ctx, args, 4);
  // A row outside the list is refused rather than read from the data beside it.
  if (!inv::within(row, inv::kLetterRows)) {
    index_note.say("tiXcmd_GetINDEX_FromLetterList: row %d is not a letter row, nothing written", row);
    ctx->set_v0(1);
    return;
  }
  uint32_t slot = 0;
  // bound: a fixed table's size (the 10 slots of a letter row)
  while (slot < inv::kLetterSlots &&
         static_cast<int32_t>(mem_read32(inv::letter_slot(static_cast<uint32_t>(row), slot))) != letter)
    ++slot;
  set_variable(ctx, args, 0, static_cast<int32_t>(slot));
  ctx->set_v0(1);
}

// tiXcmd_GetLetterData(dst, scope, letter var, scope, keyword) -> 1: the attribute byte the
// keyword selects, unsigned; an unknown keyword writes nothing.
void tiXcmd_GetLetterData(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t letter = variable(ctx, args, 2);
  const std::optional<uint32_t> k = command_values::letter_keywords().match(args, 4);
  if (k && *k < inv::letter::kAttributeCount) {
    // A letter number outside the table is refused rather than read past it.
    if (!inv::within(letter, inv::kRecords)) {
      data_note.say("tiXcmd_GetLetterData: letter %d is not in the table, nothing written", letter);
    } else {
      const uint8_t b = mem_read8(inv::letter_record(static_cast<uint32_t>(letter)) + inv::letter::kAttributes + *k);
      set_variable(ctx, args, 0, b);
    }
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
