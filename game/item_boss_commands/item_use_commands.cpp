// Using and obtaining items: the use-item command acts on an item's kind (flags, healing,
// panic recovery), uses one up and closes the gaps of its list; the get-item command files an
// item, key item, letter or arrow, raises its count and asks for the pick-up pause.
#include <cstdint>

#include "game/functions.h"
#include "game/item_boss_commands/command_values.h"
#include "game/item_boss_commands/inventory.h"
#include "game/main/game_state.h"
#include "game/main/trigger_calls.h"
#include "game/panic_arrows/panic.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
namespace inv = inventory;
namespace it = inventory::item;
using command_values::global_flag;
using command_values::Note;
using command_values::set_global_flag;
using command_values::set_variable;
using command_values::variable;

constexpr int32_t kModeDiscard = 1, kModeSearch = 2;
constexpr uint8_t kKindUse = 0, kKindUseWhenFlag = 1, kKindEvent = 2, kKindEventWhenFlag = 3, kKindHeal = 4,
                  kKindPanic = 5, kKindOnce = 6, kKindSpend = 255;
constexpr int32_t kFlagPanicRecovery = 26, kFlagOnceUsed = 151, kFlagPanicOverride = 1099, kFlagPanicOverridden = 1098;
constexpr uint32_t kLastPickupVariable = 35;
constexpr int32_t kNoArrowCounter = 3;  // the arrow type that has no count of its own

Note use_slot_note, use_item_note, use_arrow_note, get_note;

struct List {
  GuestAddr base;
  uint32_t slots;
  uint32_t first_compacted;
  bool keys;
  GuestAddr slot(uint32_t i) const { return base + 4 * i; }
  GuestAddr record(uint32_t n) const { return keys ? inv::key_item_record(n) : inv::item_record(n); }
};
const List kItemsList{inv::kItems, inv::kItemSlots, inv::kFirstFreeItemSlot, false};
const List kKeysList{inv::kKeyItems, inv::kKeyItemSlots, 0, true};

// Every empty slot from the first movable one pulls the later slots down one place; the next
// slot is looked at after that, so of two adjacent gaps one remains.
void compact(const List& list) {
  // bound: a fixed table's size (the 12 item or 24 key-item slots of the list)
  for (uint32_t i = list.first_compacted; i < list.slots; ++i) {
    if (mem_read32(list.slot(i)) != 0) continue;
    // bound: a fixed table's size (the 12 item or 24 key-item slots of the list)
    for (uint32_t j = i + 1; j < list.slots; ++j) {
      mem_write32(list.slot(j - 1), mem_read32(list.slot(j)));
      mem_write32(list.slot(j), 0);
    }
  }
}

// One piece used up: the count drops (mod 256) and the slot empties at 0; a key item has no
// count and leaves its slot.
void use_up(const List& list, GuestAddr record, uint32_t slot) {
  if (list.keys) {
    mem_write32(list.slot(slot), 0);
    return;
  }
  const uint8_t count = static_cast<uint8_t>(mem_read8(record + it::kCount) - 1);
  mem_write8(record + it::kCount, count);
  if (count == 0) mem_write32(list.slot(slot), 0);
}

int32_t word(GuestAddr record, uint32_t field) { return static_cast<int32_t>(mem_read32(record + field)); }

// Acts on the record's kind; false when the use is refused.
bool use(Ctx* ctx, const List& list, GuestAddr record, uint32_t slot) {
  const uint8_t kind = mem_read8(record + it::kKind);
  if (list.keys && kind > kKindEventWhenFlag && kind != kKindSpend) return false;
  switch (kind) {
    case kKindUse:
    case kKindUseWhenFlag:
      if (kind == kKindUseWhenFlag && !global_flag(ctx, word(record, it::kRequiredFlag))) return false;
      set_global_flag(ctx, word(record, it::kValue), true);
      set_global_flag(ctx, word(record, it::kHeldFlag), false);
      use_up(list, record, slot);
      return true;
    case kKindEvent:
    case kKindEventWhenFlag:
      if (kind == kKindEventWhenFlag && !global_flag(ctx, word(record, it::kRequiredFlag))) return false;
      set_global_flag(ctx, word(record, it::kValue), true);
      return true;
    case kKindHeal: {
      const GuestAddr player = character::record(0);
      const uint32_t healed = mem_read32(player + character::kHp) + mem_read32(record + it::kValue);
      mem_write32(player + character::kHp, healed);
      const int32_t max = static_cast<int32_t>(mem_read32(player + character::kMaxHp));
      if (max < static_cast<int32_t>(healed)) mem_write32(player + character::kHp, static_cast<uint32_t>(max));
      use_up(list, record, slot);
      return true;
    }
    case kKindPanic:
      if (global_flag(ctx, kFlagPanicOverride)) {
        use_up(list, record, slot);
        set_global_flag(ctx, kFlagPanicOverridden, true);
        return true;
      }
      if (mem_read_f32(kPanicInfoData + panic_info::kValue) == 0.0f) return false;
      if (global_flag(ctx, kFlagPanicRecovery)) return false;
      use_up(list, record, slot);
      call_game_args(ctx, PanicDownSet, word(record, it::kValue));
      return true;
    case kKindOnce:
      if (global_flag(ctx, kFlagOnceUsed)) return false;
      use_up(list, record, slot);
      set_global_flag(ctx, kFlagOnceUsed, true);
      return true;
    case kKindSpend:
      use_up(list, record, slot);
      return true;
    default:
      return false;
  }
}

// The first slot of `count` words from `base` that holds `value`, or `count`.
uint32_t find(GuestAddr base, uint32_t count, int32_t value) {
  uint32_t i = 0;
  // bound: a fixed table's size (the slots of the item, key-item, arrow or letter list its callers name)
  while (i < count && static_cast<int32_t>(mem_read32(base + 4 * i)) != value) ++i;
  return i;
}

void request_pause() { pause_reservation = 1; }

// The use-item command without its result.
void use_item(Ctx* ctx, const XcmdArgs& args) {
  const int32_t n = variable(ctx, args, 0);
  const int32_t mode = args.number(4);
  const int32_t type = args.number(5);
  if (type == inv::kTypeArrows) {
    // Only the arrow types with a count of their own are used up; any other number would lower
    // a word beside the counts.
    if (!inv::within(n, inv::kArrowTypes)) {
      use_arrow_note.say("tiXcmd_UseItem: arrow type %d has no count, nothing done", n);
      return;
    }
    call_game_args(ctx, asUseArrow, n);
    return;
  }
  if (type != inv::kTypeItems && type != inv::kTypeKeyItems) return;
  const List& list = type == inv::kTypeItems ? kItemsList : kKeysList;
  // An item the search does not find would be used in the slot one past the list: the use is
  // refused instead.
  const int32_t slot = mode == kModeSearch ? static_cast<int32_t>(find(list.base, list.slots, n)) : variable(ctx, args, 2);
  if (n == 0 || (mode == kModeSearch && slot == static_cast<int32_t>(list.slots))) {
    set_variable(ctx, args, 0, -1);
    return;
  }
  // Slots and item numbers outside their tables are refused rather than reached past them.
  if (!inv::within(slot, list.slots)) {
    use_slot_note.say("tiXcmd_UseItem: slot %d is not in list %d, nothing done", slot, type);
    return;
  }
  if (mode == kModeDiscard) {
    mem_write32(list.slot(static_cast<uint32_t>(slot)), 0);
    return;
  }
  if (!inv::within(n, inv::kRecords)) {
    use_item_note.say("tiXcmd_UseItem: item %d is not in the table, nothing done", n);
    return;
  }
  if (!use(ctx, list, list.record(static_cast<uint32_t>(n)), static_cast<uint32_t>(slot))) set_variable(ctx, args, 0, -1);
  compact(list);
}

}  // namespace

// tiXcmd_UseItem(item var, scope, slot var, scope, mode, list type) -> 1. Mode 2 finds the
// slot, mode 1 discards the slot's entry, any other mode uses the item in the given slot; a
// refused use writes -1 into the item variable.
void tiXcmd_UseItem(Ctx* ctx) {
  const XcmdArgs args(ctx);
  use_item(ctx, args);
  ctx->set_v0(1);
}

// tiXcmd_GetItem(item var, scope, list type) -> 1. Global variable 35 takes the list type;
// a full item or key item list writes -1 into the item variable.
void tiXcmd_GetItem(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t n = variable(ctx, args, 0);
  const int32_t type = args.number(2);
  set_global_variable(ctx, kLastPickupVariable, static_cast<uint32_t>(type));
  switch (type) {
    case inv::kTypeArrows: {
      // Type 3 has no count of its own: the word past the counts is left alone. Types beyond
      // it are refused.
      if (n == kNoArrowCounter) {
        request_pause();
        break;
      }
      if (!inv::within(n, inv::kArrowTypes)) {
        get_note.say("tiXcmd_GetItem: arrow type %d does not exist, nothing done", n);
        break;
      }
      const uint32_t free = find(inv::kArrows, inv::kArrowSlots, 0);
      if (free < inv::kArrowSlots) mem_write32(inv::kArrows + 4 * free, static_cast<uint32_t>(n));
      const GuestAddr count = kArrowData + 4 * static_cast<uint32_t>(n);
      mem_write32(count, mem_read32(count) + 1);
      request_pause();
      break;
    }
    case inv::kTypeLetters: {
      const uint32_t row = inv::within(n, inv::kRecords) ? mem_read8(inv::letter_record(static_cast<uint32_t>(n)) + inv::letter::kRow) : 0;
      // A letter outside the table, or a record naming no row, is refused rather than filed
      // beside the list.
      if (!inv::within(n, inv::kRecords) || row >= inv::kLetterRows) {
        get_note.say("tiXcmd_GetItem: letter %d has no letter row, nothing done", n);
        break;
      }
      const GuestAddr slots = inv::letter_slot(row, 0);
      const uint32_t free = find(slots, inv::kLetterSlots, 0);
      if (free < inv::kLetterSlots) mem_write32(slots + 4 * free, static_cast<uint32_t>(n));
      set_global_flag(ctx, word(inv::letter_record(static_cast<uint32_t>(n)), inv::letter::kHeldFlag), true);
      request_pause();
      break;
    }
    case inv::kTypeKeyItems: {
      if (!inv::within(n, inv::kRecords)) {
        get_note.say("tiXcmd_GetItem: key item %d is not in the table, nothing done", n);
        break;
      }
      const uint32_t free = find(inv::kKeyItems, inv::kKeyItemSlots, 0);
      if (free == inv::kKeyItemSlots) {
        set_variable(ctx, args, 0, -1);
        break;
      }
      mem_write32(inv::kKeyItems + 4 * free, static_cast<uint32_t>(n));
      request_pause();
      set_global_flag(ctx, word(inv::key_item_record(static_cast<uint32_t>(n)), it::kHeldFlag), true);
      break;
    }
    case inv::kTypeItems: {
      // Item 0 would go into the word before the list: refused like a full list.
      if (n == 0) {
        set_variable(ctx, args, 0, -1);
        break;
      }
      if (!inv::within(n, inv::kRecords)) {
        get_note.say("tiXcmd_GetItem: item %d is not in the table, nothing done", n);
        break;
      }
      const GuestAddr record = inv::item_record(static_cast<uint32_t>(n));
      const bool reserved = n < static_cast<int32_t>(inv::kFirstFreeItemSlot + 1);
      uint32_t slot = static_cast<uint32_t>(n - 1);
      if (!reserved) {
        slot = inv::kFirstFreeItemSlot;
        // bound: a fixed table's size (the 12 slots of the item list)
        while (slot < inv::kItemSlots) {
          const int32_t held = static_cast<int32_t>(mem_read32(kItemsList.slot(slot)));
          if (held == n || held == 0) break;
          ++slot;
        }
        if (slot == inv::kItemSlots) {
          set_variable(ctx, args, 0, -1);
          break;
        }
      }
      mem_write32(kItemsList.slot(slot), static_cast<uint32_t>(n));
      mem_write8(record + it::kCount, static_cast<uint8_t>(mem_read8(record + it::kCount) + 1));
      if (reserved) {
        set_global_flag(ctx, word(record, it::kHeldFlag), true);
        request_pause();
      } else {
        request_pause();
        set_global_flag(ctx, word(record, it::kHeldFlag), true);
      }
      break;
    }
    default:
      break;
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
