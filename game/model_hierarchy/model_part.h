// The model-part table of a bank: a 64-byte header followed by 896-byte ModelPart records,
// and the per-bank tables of the loaded bank data that lead to it.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

constexpr uint32_t kBankCount = 86;

// Per bank the guest address of the bank's data table (0 = none).
inline constexpr GuestArray<uint32_t> All_table_TBL{0x019416A0, kBankCount};
// Per bank the guest address of the bank's model-part table.
inline constexpr GuestArray<uint32_t> pModelPartsHeader{0x01940380, kBankCount};

// Words of a bank's data table.
namespace bank_table {
constexpr uint32_t kAmbientColor = 0;        // four floats
constexpr uint32_t kAmbientEntries = 16;     // address of 16-byte colour entries
constexpr uint32_t kAmbientCount = 20;
constexpr uint32_t kObjectList0 = 24;        // zero-ended QelPs2Object address lists
constexpr uint32_t kObjectList1 = 28;
constexpr uint32_t kHitData = 32;
constexpr uint32_t kDetectorShapes = 36;
constexpr uint32_t kObjectFactor = 40;       // address of a record, float factor at +8
constexpr uint32_t kModelParts = 44;
constexpr uint32_t kTriggerData = 76;        // address of the TriggerData head
constexpr uint32_t kRoomSounds = 84;
constexpr uint32_t kObjectList2 = 96;
constexpr uint32_t kMotionInfo = 184;
constexpr uint32_t kGroupPortals = 224;
}  // namespace bank_table

// The model-part table's header.
namespace model_parts {
constexpr uint32_t kPartCount = 2;     // u16
constexpr uint32_t kFirstRecord = 64;
constexpr uint32_t kRecordBytes = 896;
constexpr GuestAddr record(GuestAddr table, uint32_t n) { return table + kFirstRecord + kRecordBytes * n; }
}  // namespace model_parts

// ModelPart
namespace model_part {
constexpr uint32_t kType = 2;          // s8 (27 = joint part)
constexpr uint32_t kChangeFlags = 3;   // byte; bit 0 = change request
constexpr uint32_t kChangeRequest = 1;
constexpr uint32_t kNameKey = 8;       // u64 NameHash64
constexpr uint32_t kFlags = 16;        // u32; bit 0 = switched off
constexpr uint32_t kOffBit = 1;
constexpr uint32_t kGroupNo = 20;      // s16 navigation group
constexpr uint32_t kWorldPos = 240;    // FVector
constexpr uint32_t kWorldMatrix = 384; // FMatrix, rows at +384, +400, +416, +432
constexpr uint32_t kPreMatrix = 576;   // FMatrix: rows 0-2 rotation, row 3 translation
constexpr uint32_t kLocalMatrix = 640; // FMatrix: rows 0-2 rotation, row 3 translation
constexpr uint32_t kOffset = 688;      // three floats (row 3 of the local matrix)
constexpr uint32_t kScale = 704;       // FVector
}  // namespace model_part

}  // namespace gm3::game
