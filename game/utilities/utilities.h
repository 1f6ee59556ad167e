// Game utilities: the game data of the name keys, the random generators and the LZSS
// decoder.
#pragma once

#include "game/ga/pad_layer.h"
#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

// The 10-byte text buffer that asConvertHash2String fills and returns (szHash$257).
inline constexpr GuestAddr kSzHash257 = 0x0193CE58;
inline constexpr uint32_t kSzHash257Bytes = 10;

// State of tnRand; the game start stores kTnRandGameSeed into it.
inline constexpr GuestGlobal<uint32_t> tnRandSeed{0x01942390};
inline constexpr uint32_t kTnRandGameSeed = 0x19700208;
// State of rnd, 64 bits (the game's data gives its start value).
inline constexpr GuestGlobal<uint64_t> next{0x01937E00};

// The LZSS decoder: its 4096-byte ring (4113 bytes in the game's data) and its counters.
inline constexpr GuestArray<uint8_t> text{0x0194D3C0, 4113};
inline constexpr uint32_t kLzssRingBytes = 4096;
inline constexpr uint32_t kLzssRingStart = 4096 - 18;  // first write position; also the cleared length
inline constexpr GuestGlobal<int32_t> OutputCount{0x0193CE64};
inline constexpr GuestGlobal<int32_t> InputCount{0x0193CE68};
inline constexpr GuestGlobal<int32_t> SlideFileSize{0x0193CE6C};

// LZSS texture file: u32 end offset (just past the last compressed byte), u32 unused, stream.
inline constexpr uint32_t kLzssEndOffset = 0;
inline constexpr uint32_t kLzssStreamStart = 8;

}  // namespace gm3::game

namespace gm3::game {

// ---- Warps ------------------------------------------------------------------------------
// WarpCommand: 32 bytes on a 16-byte boundary, copied as two quadwords.
inline constexpr uint32_t kWarpCommandBytes = 32;
inline constexpr uint32_t kWarpKind = 0;        // s16: 0 moves a model part, else a character
inline constexpr uint32_t kWarpWho = 2;         // s16: character (100 = the player) or part index
inline constexpr uint32_t kWarpBank = 4;        // s16
inline constexpr uint32_t kWarpState = 6;       // s16: reservation slots: -1 free, 1 in use
inline constexpr uint32_t kWarpPointKey = 8;    // u64: name key of the target point
inline constexpr uint32_t kWarpPointIndex = 16; // s32: -1 none
inline constexpr uint32_t kWarpRoomBank = 20;   // s32: -1 none
inline constexpr uint32_t kWarpLookupKey = 24;  // u64
inline constexpr int32_t kWarpWhoPlayer = 100;

// The reservation slots and the warp list (an array of WarpCommand in gHeapJunc).
inline constexpr GuestAddr kReservationWarpCommand = 0x019423A0;
inline constexpr int32_t kReservationSlots = 10;
inline constexpr GuestGlobal<uint32_t> lpWC{0x0193CB30};
inline constexpr GuestGlobal<int32_t> iWCnum{0x0193CB34};
inline constexpr GuestGlobal<int32_t> iWCcnt{0x0193CB38};
inline constexpr int32_t kWarpListGrowth = 16;
// What a record of the warp list costs as it runs, taken from the frame's work share: the
// record read and its executor's own steps past the walks they make (a character warp's
// positioning and room update, the dearest). Nanoseconds of the optimised build, measured
// (bench/behaviour_walks_bench.cpp), rounded up.
inline constexpr uint64_t kWarpRecordUnits = 2500;  // measured 2,439 (a part warp 42)
// For tests: the warp code says each of its faults once; this lets them be said again.
void reset_warp_reports_for_tests();

// The running ambient-colour changes a warp cancels, and the per-character light rows.
inline constexpr GuestAddr kCharAmbChangeFlag = 0x0193FC00;  // 3 x 28 bytes, s16 character at +0
inline constexpr uint32_t kCharAmbChangeBytes = 28;
inline constexpr uint32_t kCharAmbChangeCleared = 24;       // +0 to +23
inline constexpr int32_t kCharAmbChangeEntries = 3;
inline constexpr GuestArray<uint32_t> CharAmbChangeColor{0x0193FBF0, 3};
inline constexpr GuestAddr kCharDirectLightSet = 0x0193FF30;  // 35 x 12 bytes
inline constexpr uint32_t kCharDirectLightBytes = 12;

// ---- Vector helpers ---------------------------------------------------------------------
// Game data: the starting value of asVectorLength2D's work vector, and the reference
// matrix of asRadianByPositions_Rorate.
inline constexpr GuestAddr kLengthSeedVector = 0x01937E10;
inline constexpr GuestAddr kReferenceMatrix = 0x01937E20;

// The two pad records gaPadRead fills (their layout: game/ga/pad_layer.h).
inline constexpr GuestAddr kPad = kPadRecords;
inline constexpr uint32_t kPadBytes = kPadRecordBytes;

}  // namespace gm3::game
