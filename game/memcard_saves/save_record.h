// McGameData: one saved game of 67,088 bytes, kept eight times in the card's data file and
// once in memory as continue_backup. It is stored on the card byte for byte, so every offset
// below is part of the file format.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

namespace save_record {
constexpr uint32_t kBytes = 67088;

// The loaded banks: 35 McBankRow records; the list ends at the first bank_number of -1.
constexpr uint32_t kBankRows = 0;
constexpr uint32_t kBankRowCount = 35;
constexpr uint32_t kBankRowBytes = 48;
// One character block per Character record, with the layout of that record.
constexpr uint32_t kCharBlocks = 1680;
constexpr uint32_t kSaveCount = 50960;
constexpr uint32_t kProgressTime = 50964;
constexpr uint32_t kAreaNumber = 50968;  // shown in the slot list, never restored
constexpr uint32_t kIdNextScene = 50972;
constexpr uint32_t kIdCurrentScene = 50976;
constexpr uint32_t kIdCameraScene = 50980;
constexpr uint32_t kCameraId = 50984;
constexpr uint32_t kGlobalEventFlag = 50988;  // 257 bytes, door flags cleared
constexpr uint32_t kGlobalVariable = 51248;   // 256 words
constexpr uint32_t kItemData = 52272;         // 100 x 24 bytes
constexpr uint32_t kLetterData = 57072;       // 100 x 12 bytes
constexpr uint32_t kItemList = 58272;         // 12 words
constexpr uint32_t kKeyItemList = 58320;      // 24 words
constexpr uint32_t kLetterList = 58416;       // 5 x 10 words
constexpr uint32_t kArrowData = 58616;        // 3 words
constexpr uint32_t kArrowList = 58628;        // 50 words
constexpr uint32_t kAppearanceTimer = 58828;
constexpr uint32_t kNoReactionTimer = 58832;
constexpr uint32_t kPanicInfoData = 67028;  // 48 bytes at the record's own sub-offsets

// Read by the slot list: byte 1 of the saved flags (bit 3 = event 11, a cleared game) and
// element 29 of the saved variables (the story branch).
constexpr uint32_t kClearFlagByte = kGlobalEventFlag + 1;
constexpr uint32_t kBranchVariable = kGlobalVariable + 4 * 29;

constexpr GuestAddr bank_row(GuestAddr record, uint32_t j) { return record + kBankRows + kBankRowBytes * j; }
constexpr GuestAddr char_block(GuestAddr record, uint32_t i) { return record + kCharBlocks + 1408 * i; }
}  // namespace save_record

// McBankRow, one loaded bank.
namespace save_bank_row {
constexpr uint32_t kPosition = 0;     // FVector: a scene bank's placement
constexpr uint32_t kBankNumber = 16;  // s32, -1 ends the list
constexpr uint32_t kCharNumber = 20;  // s32, -1 = no character
constexpr uint32_t kBankName = 24;    // 16 bytes, NUL-terminated
constexpr uint32_t kBankNameBytes = 16;
constexpr uint32_t kBankType = 40;    // s32: 0 resident scene, 1 scene, 2 shape, 3 behaviour
constexpr uint32_t kDrawn = 44;       // s32: drawn or bound again only when exactly 1
}  // namespace save_bank_row

// The in-memory copy a game is continued from.
constexpr GuestAddr kContinueBackup = 0x01A31450;

// Game globals the record copies that no other folder names.
inline constexpr GuestGlobal<int32_t> idNextScene{0x01940E38};
inline constexpr GuestGlobal<uint32_t> backup_progress_time{0x0193FA18};
// The placement of a scene bank: the 16 bytes at +752 of its model-part table.
constexpr uint32_t kModelPartsPosition = 752;
// Resident scene names in the game's data (S5, S3, S1, S0).
constexpr GuestAddr kResidentSceneName5 = 0x01935250;
constexpr GuestAddr kResidentSceneName3 = 0x01935258;
constexpr GuestAddr kResidentSceneName1 = 0x01935260;
constexpr GuestAddr kResidentSceneName0 = 0x01935268;

}  // namespace gm3::game
