// BankInfo: the table of the 86 bank rows. A bank is a run of rows named by its first row.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game {

inline constexpr GuestAddr kBankInfo = 0x01AEA360;
inline constexpr uint32_t kBankInfoRowBytes = 144;
inline constexpr int32_t kBankInfoRowCount = 86;

// Row fields.
inline constexpr uint32_t kBankState = 0;   // s32: 0 free; k-th row of a bank: -k loading, +k loaded
inline constexpr uint32_t kBankRows = 4;    // s32: rows from this row to the bank's last row
inline constexpr uint32_t kBankName = 8;    // char[16], NUL-terminated, at most 15 characters
inline constexpr uint32_t kBankNameBytes = 16;
inline constexpr uint32_t kBankKind = 24;   // s32: 0 resident scene, 1 scene, 2 shape, 3 behaviour
inline constexpr uint32_t kBankDataAddress = 28;  // u32: the row's data slot, or the heap block (rows 0-5)
inline constexpr uint32_t kBankDrawn = 32;   // s32: not 0 while drawn
inline constexpr uint32_t kBankHandle = 36;  // s32: multi-load handle of the request that reserved the row
inline constexpr uint32_t kBankFlags = 40;   // u32: see kBankFlag*
inline constexpr uint32_t kBankShadow = 48;  // ShadowInfo, to +112 (namespace shadow_info)
inline constexpr uint32_t kBankPrevDrawn = 128;      // s32: last frame's drawn flag (first row)
inline constexpr uint32_t kBankData = kBankDataAddress;  // the animation code's name for it

// States: the k-th row of a bank holds -k reserved, +k loaded, kBankParked + k parked for a movie.
inline constexpr int32_t kBankParked = 1000;

// Bits of the row's flags (bit 1 also counts as drawn for the matrix copies).
inline constexpr uint32_t kBankFlagSceneInit = 0x01;
inline constexpr uint32_t kBankFlagDrawSetup = 0x02;
inline constexpr uint32_t kBankFlagForceAnim1 = 0x04;
inline constexpr uint32_t kBankFlagForceAnim2 = 0x08;
inline constexpr uint32_t kBankFlagForceMirror = 0x10;
inline constexpr uint32_t kBankFlagForceAnim1Set = 0x20;
inline constexpr uint32_t kBankFlagWord = kBankFlags;
inline constexpr uint32_t kBankFlagDrawnForCopies = kBankFlagDrawSetup;

// Load kinds.
inline constexpr int32_t kBankKindResident = 0;
inline constexpr int32_t kBankKindScene = 1;
inline constexpr int32_t kBankKindShape = 2;
inline constexpr int32_t kBankKindBehaviour = 3;

// Rows 0-5 hold resident scenes with heap blocks; rows 6-85 own fixed 256 KiB slots.
inline constexpr int32_t kBankFirstSlotRow = 6;
inline constexpr uint32_t kBankSlotBytes = 0x40000;
inline constexpr uint32_t kBankSlotBaseOffset = 0x10000;  // from gGlobalBankArea

// ShadowInfo: the bank's shadow settings, row bytes +48 to +112, offsets from the start of the row.
namespace shadow_info {
constexpr uint32_t kLightPosition = 48;          // FVector; w is the enable weight (> 0.0 = on)
constexpr uint32_t kLightWeight = 60;            // f32, the w of kLightPosition
constexpr uint32_t kCasterPoint = 64;            // FVector
constexpr uint32_t kPreparedFrame = 80;          // s32: FrameCounter when the volume was last prepared
constexpr uint32_t kAttachedLightPosition = 84;  // u32 guest address the light follows, 0 = none
constexpr uint32_t kPacketBlock = 88;            // u32 guest address of the pass end's 640-byte block, 0 = none
constexpr uint32_t kShadowLength = 92;           // f32
constexpr uint32_t kColour = 96;                 // u8 red, green, blue
constexpr uint32_t kShadowLevel = 99;            // s8: caster list 0-7, anything else none
constexpr uint32_t kAngleLockOffset = 100;       // f32: height of the locked light above the caster point
constexpr uint32_t kAngleLockScale = 104;        // f32: its distance across
constexpr uint32_t kShadowValue = 108;           // s8: darkness; >= 1 the B group, <= 0 the W group
constexpr uint32_t kAngleLock = 109;             // u8: 0 off
constexpr uint32_t kVolumeFlags = 110;           // u8: bit 0 prepared this frame and not yet drawn
constexpr uint32_t kByte111 = 111;               // u8: only copied
constexpr uint32_t kPacketBlockReady = 112;      // u8: 1 once kPacketBlock is allocated
}  // namespace shadow_info

constexpr GuestAddr bank_info_row(int32_t row) { return kBankInfo + static_cast<uint32_t>(row) * kBankInfoRowBytes; }

}  // namespace gm3::game
