// Part motion blur: see-through copies of one model part's objects, drawn as a trail of the
// last frames' poses or as a smear between last frame's pose and this frame's. The records
// and the three tables that index the running blurs per bank.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

namespace part_blur {
constexpr uint32_t kBanks = 86;
constexpr uint32_t kLists = 2;          // draw lists 0 and 1
constexpr uint32_t kRowWords = 48;      // ALLpartBlurObj: 47 live entries and their 0
constexpr uint32_t kRowEntries = 47;
constexpr uint32_t kListBytes = 16512;  // one draw list's 86 rows
constexpr uint32_t kMaxRowWords = 16;   // PartBlurMaxObj: 15 blurs and their 0
constexpr uint32_t kMaxRowBlurs = 15;
}  // namespace part_blur

// Per bank the live PartBlurObject records, packed from word 0 and ended by a 0 word.
inline constexpr GuestAddr kPartBlurMaxObj = 0x01A42280;
// Per draw list and bank the live BlurDrawObj records in ascending objIndex order, ended by 0.
inline constexpr GuestAddr kALLpartBlurObj = 0x01A43800;
// Per draw list and bank the number of live entries of its ALLpartBlurObj row (byte 86 l + b).
inline constexpr GuestArray<uint8_t> NumPartBlurObj{0x0193FA80, part_blur::kLists * part_blur::kBanks};
// The entries of the row just sorted, in the order the sorted draw list meets their objects.
inline constexpr GuestArray<uint32_t> aftSortALLpartBlurObj{0x0193FB30, part_blur::kRowWords};

constexpr GuestAddr part_blur_max_row(uint32_t bank) { return kPartBlurMaxObj + 4 * part_blur::kMaxRowWords * bank; }
constexpr GuestAddr part_blur_row(uint32_t list, uint32_t bank) {
  return kALLpartBlurObj + part_blur::kListBytes * list + 4 * part_blur::kRowWords * bank;
}
constexpr uint32_t part_blur_count_index(uint32_t list, uint32_t bank) { return part_blur::kBanks * list + bank; }

// BlurDrawObj (320 bytes): one object of the blurred part.
namespace blur_draw_obj {
constexpr uint32_t kBytes = 320;
constexpr uint32_t kDrawCtrlParam = 0;     // 120 bytes
constexpr uint32_t kDrawCtrlPacket = 128;  // 144 bytes
constexpr uint32_t kObjIndex = 272;        // s32: the object's position in its draw list
constexpr uint32_t kDrawIndex = 276;       // s32: its position in the bank's sorted draw table
constexpr uint32_t kObject = 280;          // QelPs2Object
constexpr uint32_t kTrail = 284;           // BlurTrailEntry buffer
constexpr uint32_t kOwner = 288;           // PartBlurObject
}  // namespace blur_draw_obj

}  // namespace gm3::game
