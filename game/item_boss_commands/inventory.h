// The player's inventory as the item commands see it: the four lists, the records that
// describe their entries and the list type numbering the commands share.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/main/game_state.h"
#include "game/panic_arrows/arrows.h"
#include "runtime/core/ctx.h"

namespace gm3::game::inventory {

// List types as every item command numbers them.
constexpr int32_t kTypeItems = 0, kTypeKeyItems = 1, kTypeLetters = 2, kTypeArrows = 3;

// `ItemList`: 12 item numbers; slots 0-3 hold items 1-4 only, slots 4-11 the rest.
constexpr GuestAddr kItems = kItemList;
constexpr uint32_t kItemSlots = 12;
constexpr uint32_t kFirstFreeItemSlot = 4;
// `KeyItemList`: 24 key item numbers.
constexpr GuestAddr kKeyItems = kKeyItemList;
constexpr uint32_t kKeyItemSlots = 24;
// `LetterList`: 5 rows of 10 letter numbers, row r slot i at 40 r + 4 i.
constexpr GuestAddr kLetters = kLetterList;
constexpr uint32_t kLetterRows = 5, kLetterSlots = 10;
constexpr GuestAddr letter_slot(uint32_t row, uint32_t slot) { return kLetters + 40 * row + 4 * slot; }
// `ArrowList` (50 arrow types) and `ArrowData` (the count of each of the 3 types).
constexpr GuestAddr kArrows = kArrowList;
constexpr uint32_t kArrowSlots = kArrowListEntries;
constexpr uint32_t kArrowTypes = kArrowDataKinds;

// `ItemData` and `KeyItemData`: 100 records of 24 bytes by item number.
constexpr uint32_t kRecords = kItemDataRecords;
constexpr uint32_t kRecordBytes = kItemDataRecordBytes;
inline DataSymbol KeyItemData{"KeyItemData"};
namespace item {
constexpr uint32_t kKind = 0;          // u8: what using it does
constexpr uint32_t kCount = 1;         // u8: how many are held (key items: unused)
constexpr uint32_t kValue = 4;         // s32: flag, hit points or panic recovery kind by kind
constexpr uint32_t kParam1 = 8;        // s32
constexpr uint32_t kParam2 = 12;       // s32
constexpr uint32_t kRequiredFlag = 16; // s32: global flag needed before kinds 1 and 3 can be used
constexpr uint32_t kHeldFlag = 20;     // s32: global flag set on pick-up, cleared on use of 0 and 1
}  // namespace item
inline GuestAddr item_record(uint32_t n) { return kItemData + kRecordBytes * n; }
inline GuestAddr key_item_record(uint32_t n) { return KeyItemData.addr() + kRecordBytes * n; }

// `LetterData`: 100 records of 12 bytes by letter number.
constexpr GuestAddr kLetterData = 0x0192FAD0;
constexpr uint32_t kLetterRecordBytes = 12;
namespace letter {
constexpr uint32_t kRow = 0;        // u8: the LetterList row it is filed into
constexpr uint32_t kAttributes = 0; // u8[5]: the bytes the letter keywords select (+0 is the row)
constexpr uint32_t kAttributeCount = 5;
constexpr uint32_t kHeldFlag = 8;   // s32: global flag set on pick-up
}  // namespace letter
constexpr GuestAddr letter_record(uint32_t n) { return kLetterData + kLetterRecordBytes * n; }

// n lies in [0, count).
constexpr bool within(int32_t n, uint32_t count) { return n >= 0 && static_cast<uint32_t>(n) < count; }

}  // namespace gm3::game::inventory
