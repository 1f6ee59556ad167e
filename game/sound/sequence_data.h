// The data of the sequence loader and of the story branches' music: the two sequence records,
// the loader's globals and texts, and the stage-music state the branch functions keep.
//
// These are named in their own namespace: the game-level music layer names some of the same
// symbols in sound_data.h, and qualified names keep both apart until one header holds them.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/sound/sound_data.h"

namespace gm3::game::sq_data {

// One record of gSQLd (448 bytes): 0 the current sequence, 1 the request waiting behind it.
namespace rec {
constexpr uint32_t kDir = 0, kName = 56, kTextBytes = 56;  // first name byte 0 = record free
constexpr uint32_t kEffectType = 112, kEffectDepth = 116, kSpu2 = 120;
constexpr uint32_t kPart1 = 124, kPart2 = 128, kTransBuffer = 132;  // IOP addresses
constexpr uint32_t kSize1 = 136, kSize2 = 140, kSize3 = 144;        // s32
constexpr uint32_t kState = 148, kRequest = 152, kVolume = 156, kFlags = 160, kDelay = 164, kUnloadWait = 168,
                   kTarget = 172;
constexpr uint32_t kCommandBlock = 192;  // 32 bytes
constexpr uint32_t kRegistration = 256;  // 176 bytes
constexpr uint32_t kBytes = 448;
constexpr uint32_t kStop = 1, kVolumeChange = 2, kGradual = 4;  // bits of kFlags
}  // namespace rec
// The registration block of a sequence: part 1 at +140 and 0 at +144, swapped against a
// sound-effect bank's (bank_registration), and the slot number in two bytes.
namespace registration {
constexpr uint32_t kPart1 = 140, kZero144 = 144, kZero156 = 156, kSlotA = 168, kSlotB = 170;
}  // namespace registration
constexpr uint32_t kRecords = 2;

inline SymbolGlobal<uint32_t> gSQLd{"gSQLd"};  // 2 x 448 bytes
inline GuestAddr record(uint32_t i) { return gSQLd.addr() + (i % kRecords) * rec::kBytes; }
inline SymbolGlobal<uint32_t> gSQi{"gSQi"};
inline SymbolGlobal<uint32_t> sqAllocPtr{"sqAllocPtr"};
// The file-name suffixes of a sequence bank's three parts, and the three characters that name
// the current sequence (texts of the game's data).
inline SymbolGlobal<uint32_t> sSQSuffix1{"SdSQSuffix1"};
inline SymbolGlobal<uint32_t> sSQSuffix2{"SdSQSuffix2"};
inline SymbolGlobal<uint32_t> sSQSuffix3{"SdSQSuffix3"};
inline SymbolGlobal<uint32_t> sSQCurrent{"SdSQCurrent"};
constexpr uint32_t kCurrentChars = 3;

// The story branches' music (the game-level layer's state).
inline SymbolGlobal<int32_t> gPlayingStageBGM{"gPlayingStageBGM"};
inline SymbolGlobal<int32_t> gPlayingChaseBGM{"gPlayingChaseBGM"};
inline SymbolGlobal<uint32_t> gNowScene{"gNowScene"};
inline SymbolGlobal<uint32_t> gBfoScene{"gBfoScene"};
// Stage-music names 6 to 9.
inline DataSymbol kStageName6{"@74"};
inline DataSymbol kStageName7{"@71"};
inline DataSymbol kStageName8{"@68"};
inline DataSymbol kStageName9{"@73"};

}  // namespace gm3::game::sq_data
