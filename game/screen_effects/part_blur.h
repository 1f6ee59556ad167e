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

// PartBlurObject (256 bytes): one running blur of one model part of a bank.
namespace part_blur_object {
constexpr uint32_t kBytes = 256;
constexpr uint32_t kSavedDrawCtrl = 0;  // 120 bytes: one-frame mode, the objects' block before the blur
constexpr uint32_t kPrevMatrix = 128;   // FMatrix: the part's matrix of the previous frame
constexpr uint32_t kBlurColor = 192;    // four floats; the alpha at +204
constexpr uint32_t kBlurAlpha = 204;
constexpr uint32_t kAlphaRate = 208;    // f32 percent, one-frame mode
constexpr uint32_t kDrawObjs = 212;     // BlurDrawObj array
constexpr uint32_t kPartColor = 216;    // the part's own colour (four floats)
constexpr uint32_t kBlurMode = 220;     // u8: kOneFrame, anything else a trail
constexpr uint32_t kPartNo = 222;       // u16
constexpr uint32_t kTrailLen = 224;     // u8 L
constexpr uint32_t kTrailTail = 225;    // u8: slot of the oldest snapshot
constexpr uint32_t kTrailHead = 226;    // u8: slot the next push fills
constexpr uint32_t kNumDrawObjs = 227;  // u8
constexpr uint8_t kOneFrame = 1;
}  // namespace part_blur_object

// BlurTrailEntry (320 bytes): a drawable snapshot of one object: the object record's seven
// words, a copy of its draw record and the two matrices the copy points at.
namespace blur_trail_entry {
constexpr uint32_t kBytes = 320;
constexpr uint32_t kObjectWords = 7;    // +0 .. +24, as the QelPs2Object's
constexpr uint32_t kDrawRecord = 32;    // 128 bytes, the GAobject copy
constexpr uint32_t kDrawRecordBytes = 128;
constexpr uint32_t kMatrix0 = 192;
constexpr uint32_t kMatrix1 = 256;
}  // namespace blur_trail_entry

// For tests: the part-blur guards report again.
void reset_part_blur_reports_for_tests();

}  // namespace gm3::game
