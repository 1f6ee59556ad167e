// The item data and item list commands: swapping two item slots, the last occupied item slot,
// one field of an item record written or read, and the number held in one slot of a list.
#include <cstdint>

#include "game/functions.h"
#include "game/item_boss_commands/command_values.h"
#include "game/item_boss_commands/inventory.h"
#include "game/scene_commands/xcmd_args.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
namespace inv = inventory;
using command_values::Note;
using command_values::set_variable;
using command_values::variable;

constexpr uint32_t kFieldCount = 6;
constexpr int32_t kTableItems = 0, kTableKeyItems = 1, kTableArrows = 3;
constexpr uint32_t kArrowCountField = 1;

Note move_note, set_note, get_note, id_note;

// The byte offset and width of item record field f (0-5).
struct Field {
  uint32_t offset;
  bool byte;
};
constexpr Field kFields[kFieldCount] = {{inv::item::kKind, true},   {inv::item::kCount, true},
                                        {inv::item::kValue, false}, {inv::item::kParam1, false},
                                        {inv::item::kParam2, false}, {inv::item::kRequiredFlag, false}};

GuestAddr record_of(int32_t table, uint32_t n) {
  return table == kTableItems ? inv::item_record(n) : inv::key_item_record(n);
}
}  // namespace

// tiXcmd_MoveItem(position a var, scope, position b var, scope) -> 1: swaps item slots a - 1
// and b - 1; gaps move like any entry.
void tiXcmd_MoveItem(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t a = variable(ctx, args, 0);
  const int32_t b = variable(ctx, args, 2);
  // Positions outside 1-12 would swap words beside the list: refused (tested before any
  // arithmetic on them, so no position wraps into the list).
  const auto slot_position = [](int32_t p) { return p >= 1 && p <= static_cast<int32_t>(inv::kItemSlots); };
  if (!slot_position(a) || !slot_position(b)) {
    move_note.say("tiXcmd_MoveItem: positions %d and %d are not both item slots 1-12, nothing moved", a, b);
    ctx->set_v0(1);
    return;
  }
  const GuestAddr pa = inv::kItems + 4 * static_cast<uint32_t>(a - 1);
  const GuestAddr pb = inv::kItems + 4 * static_cast<uint32_t>(b - 1);
  const uint32_t va = mem_read32(pa), vb = mem_read32(pb);
  mem_write32(pa, vb);
  mem_write32(pb, va);
  ctx->set_v0(1);
}

// tiXcmd_GetItemListLastIndex(dst, scope, list type) -> 1: every item slot with a positive
// entry is written in turn, so the last such slot remains; none leaves the variable alone.
void tiXcmd_GetItemListLastIndex(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t type = args.number(2);
  // Type 1 walks the item list too, as the game does, and not the key item list the other
  // commands mean by it.
  if (type == inv::kTypeItems || type == inv::kTypeKeyItems) {
    for (uint32_t i = 0; i < inv::kItemSlots; ++i)
      if (static_cast<int32_t>(mem_read32(inv::kItems + 4 * i)) > 0) set_variable(ctx, args, 0, static_cast<int32_t>(i));
  }
  ctx->set_v0(1);
}

// tiXcmd_SetItemData(value var, scope, record var, scope, field, table) -> 1.
void tiXcmd_SetItemData(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t n = variable(ctx, args, 2);
  const int32_t value = variable(ctx, args, 0);
  const int32_t table = args.number(5);
  const uint32_t field = static_cast<uint32_t>(args.number(4));
  if ((table == kTableItems || table == kTableKeyItems) && field < kFieldCount) {
    // A record number outside the table is refused rather than written past it.
    if (!inv::within(n, inv::kRecords)) {
      set_note.say("tiXcmd_SetItemData: record %d is not in the table, nothing written", n);
    } else {
      const GuestAddr at = record_of(table, static_cast<uint32_t>(n)) + kFields[field].offset;
      if (kFields[field].byte)
        mem_write8(at, static_cast<uint8_t>(value));
      else if (field == 2)
        mem_write32(at, static_cast<uint32_t>(value) & 0xFFu);  // the value word keeps a byte only
      else
        mem_write32(at, static_cast<uint32_t>(value));
    }
  }
  ctx->set_v0(1);
}

// tiXcmd_GetItemData(dst, scope, record var, scope, field, table) -> 1: bytes unsigned, words
// signed; table 3 field 1 is the count of arrow type `record`.
void tiXcmd_GetItemData(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t n = variable(ctx, args, 2);
  const int32_t table = args.number(5);
  const uint32_t field = static_cast<uint32_t>(args.number(4));
  const bool arrows = table == kTableArrows && field == kArrowCountField;
  const bool records = (table == kTableItems || table == kTableKeyItems) && field < kFieldCount;
  if (arrows || records) {
    const uint32_t limit = arrows ? inv::kArrowTypes : inv::kRecords;
    // A record or arrow type outside its table is refused rather than read past it.
    if (!inv::within(n, limit)) {
      get_note.say("tiXcmd_GetItemData: record %d of table %d is not in the table, nothing written", n, table);
    } else if (arrows) {
      set_variable(ctx, args, 0, static_cast<int32_t>(mem_read32(kArrowData + 4 * static_cast<uint32_t>(n))));
    } else {
      const GuestAddr at = record_of(table, static_cast<uint32_t>(n)) + kFields[field].offset;
      set_variable(ctx, args, 0, kFields[field].byte ? mem_read8(at) : static_cast<int32_t>(mem_read32(at)));
    }
  }
  ctx->set_v0(1);
}

// tiXcmd_GetIDfromList(dst, scope, slot var, scope, list type[, row var, scope]) -> 1.
void tiXcmd_GetIDfromList(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t s = variable(ctx, args, 2);
  const int32_t type = args.number(4);
  GuestAddr list = 0;
  uint32_t slots = 0;
  switch (type) {
    case inv::kTypeItems:
      list = inv::kItems, slots = inv::kItemSlots;
      break;
    case inv::kTypeKeyItems:
      list = inv::kKeyItems, slots = inv::kKeyItemSlots;
      break;
    case inv::kTypeLetters: {
      const int32_t row = variable(ctx, args, 5);
      // A row outside the letter list is refused rather than read beside it.
      if (!inv::within(row, inv::kLetterRows)) {
        id_note.say("tiXcmd_GetIDfromList: row %d is not a letter row, nothing written", row);
        ctx->set_v0(1);
        return;
      }
      list = inv::letter_slot(static_cast<uint32_t>(row), 0), slots = inv::kLetterSlots;
      break;
    }
    case inv::kTypeArrows:
      list = inv::kArrows, slots = inv::kArrowSlots;
      break;
    default:
      ctx->set_v0(1);
      return;
  }
  // A slot outside the list is refused rather than read past it.
  if (!inv::within(s, slots)) {
    id_note.say("tiXcmd_GetIDfromList: slot %d is not in list %d, nothing written", s, type);
  } else {
    set_variable(ctx, args, 0, static_cast<int32_t>(mem_read32(list + 4 * static_cast<uint32_t>(s))));
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
