// McDataFile: the card's one data file and its image in the memory-card work area (a
// 32-byte checksum header, the 128-byte McSystemData block of kept options and eight
// McGameData slots), the pointer variables into it and the damage flags of its check.
#pragma once

#include <cstdint>

#include "game/item_boss_commands/effect_state.h"
#include "game/memcard_saves/save_record.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

namespace card_file {
constexpr uint32_t kBytes = 536864;  // 160 + 8 x 67,088
constexpr uint32_t kSystemChecksum = 0;   // u16
constexpr uint32_t kSlotChecksum = 2;     // u16 per slot
constexpr uint32_t kSystem = 32;          // McSystemData
constexpr uint32_t kSlots = 160;
constexpr uint32_t kSlotCount = 8;
constexpr uint32_t kSystemSumHalfwords = 60;  // bytes 32 to 151
constexpr uint32_t kSlotSumHalfwords = save_record::kBytes / 2;
constexpr uint32_t slot(uint32_t k) { return kSlots + save_record::kBytes * k; }
// The work area lent by the sound heap: the image and 2,047 bytes more.
constexpr uint32_t kWorkAreaBytes = 538911;
// The file goes to and from the card in five chunks and a last piece.
constexpr uint32_t kChunkBytes = 102400;
constexpr uint32_t kFullChunks = 5;
constexpr uint32_t kLastChunkBytes = 24864;
// The save folder's name (64 bytes) and the data file's path format, both game data.
constexpr GuestAddr kSaveFolderName = 0x01939AB0;  // mc_fname
constexpr GuestAddr kPathFormat = 0x019352A0;
}  // namespace card_file

namespace system_block {
constexpr uint32_t kBytes = 128;
constexpr uint32_t kTag = 0;          // 3 once written
constexpr uint32_t kFileWord = 4;     // bits 0-3 last_file_id, bits 8-31 file_uid
constexpr uint32_t kOmakeFlag = 8;
constexpr uint32_t kSkipEventFlag = 12;  // 20 bytes
constexpr uint32_t kScreenDisplay = 32;  // u64, the DISPLAY image of ga_disp
constexpr uint32_t kKeyMap = 40;         // 35 u16, set 0 of KEY_MAP
constexpr uint32_t kKeyMapEntries = 35;
constexpr uint32_t kMono = 110;
constexpr uint32_t kBgmVolume = 111;
constexpr uint32_t kSeVolume = 112;
constexpr uint32_t kVibration = 113;
constexpr uint32_t kWrittenTag = 3;
}  // namespace system_block

// Pointers into the image, valid while alloc_flag is 1.
inline constexpr GuestGlobal<uint32_t> mc_data_buff{0x0193F0B4};
inline constexpr GuestGlobal<uint32_t> mc_master{0x0193F0B0};
inline constexpr GuestGlobal<uint32_t> mc_header{0x0193F0A0};
inline constexpr GuestArray<uint32_t> mc_databuff{0x0193F080, card_file::kSlotCount};
inline constexpr GuestGlobal<int32_t> alloc_flag{0x0193EF80};
inline constexpr GuestGlobal<int32_t> AA_New_McAlloc_Mode{0x0193EF74};
inline constexpr GuestGlobal<int32_t> mc_type{0x0193F0B8};
// Nine damage flags of the last checksum pass: slots 0 to 7, then the system block.
inline constexpr GuestArray<int32_t> mc_broke_data{0x0193F050, 9};
constexpr uint32_t kBrokeSystem = 8;

// Option globals the system block mirrors.
// fVibration: game/item_boss_commands/effect_state.h.
constexpr GuestAddr kGaDispDisplay = 0x0193EEC0 + 24;  // ga_disp's 64-bit DISPLAY image
constexpr GuestAddr kKeyMapSet0 = 0x0193B9A0;          // KEY_MAP, three sets of 35 u16

// Texts of the game's data that the work-area allocation passes on.
constexpr GuestAddr kMcAllocName = 0x01935270;
constexpr GuestAddr kMcAllocFailedFormat = 0x01935280;

}  // namespace gm3::game
