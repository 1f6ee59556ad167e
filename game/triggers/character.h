// Character: the game's 35 character records of 1408 bytes; record 0 is the player.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

inline constexpr GuestAddr kCharacter = 0x01A4BFC0;
inline constexpr uint32_t kCharacterBytes = 1408;
inline constexpr int32_t kCharacterCount = 35;

// Record fields.
inline constexpr uint32_t kCharShapeBank = 2;      // s16: the model's bank; negative = none
inline constexpr uint32_t kCharBhvBank = 4;        // s16[10]: further banks
inline constexpr uint32_t kCharBhvBankCount = 10;
inline constexpr uint32_t kCharFlags = 136;        // u32
inline constexpr uint32_t kCharFlagActive = 1u << 31;
inline constexpr uint32_t kCharFlagHidden = 1u << 30;
inline constexpr uint32_t kCharRoomKey = 144;      // u64: name key of the room
inline constexpr uint32_t kCharPrevRoomKey = 152;  // u64
inline constexpr uint32_t kCharSceneNo = 160;      // s16: bank of the room
inline constexpr uint32_t kCharPrevPos = 176;      // FVector
inline constexpr uint32_t kCharPos = 192;          // FVector
inline constexpr uint32_t kCharFacing = 236;       // s32, Angle16 units
inline constexpr uint32_t kCharGroupNo = 256;      // s16
inline constexpr uint32_t kCharMortionInfo = 848;  // u32: the motion-info table
inline constexpr uint32_t kCharHp = 1316;          // s32
inline constexpr uint32_t kCharMaxHp = 1320;       // s32

constexpr GuestAddr character_record(int32_t n) { return kCharacter + static_cast<uint32_t>(n) * kCharacterBytes; }

// The player's character number, and the bank of the scene the player is in.
inline constexpr GuestGlobal<int32_t> Player_BankID{0x01941698};
inline constexpr GuestGlobal<int32_t> idCurrentScene{0x01940E34};

}  // namespace gm3::game
