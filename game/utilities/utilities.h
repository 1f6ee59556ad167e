// Game utilities: the game data of the name keys, the random generators and the LZSS
// decoder.
#pragma once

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
