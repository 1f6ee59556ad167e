// The data of the sequence loader and of the story branches' music: the two sequence records,
// the loader's globals and texts, and the stage-music state the branch functions keep.
//
// The records and globals the game-level music layer also uses are its own (sound_data.h,
// game_sound.h); this namespace adds the loader's view of them.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/sound/game_sound.h"
#include "game/sound/sound_data.h"

namespace gm3::game::sq_data {

// One record of gSQLd (448 bytes): 0 the current sequence, 1 the request waiting behind it.
namespace rec {
constexpr uint32_t kDir = sq_load::kFile, kName = sq_load::kName, kTextBytes = sq_load::kTextBytes;  // name byte 0 = free
constexpr uint32_t kEffectType = sq_load::kEffectType, kEffectDepth = sq_load::kEffectDepth, kSpu2 = sq_load::kThird;
constexpr uint32_t kPart1 = 124, kPart2 = 128, kTransBuffer = 132;  // IOP addresses
constexpr uint32_t kSize1 = 136, kSize2 = 140, kSize3 = 144;        // s32
constexpr uint32_t kState = sq_load::kState, kRequest = 152, kVolume = sq_load::kVolume, kFlags = sq_load::kFlags,
                   kDelay = sq_load::kFifth, kUnloadWait = 168, kTarget = sq_load::kTargetVolume;
constexpr uint32_t kCommandBlock = 192;  // 32 bytes
constexpr uint32_t kRegistration = 256;  // 176 bytes
constexpr uint32_t kBytes = sq_load::kBytes;
constexpr uint32_t kStop = sq_load::kStop, kVolumeChange = sq_load::kVolumeChanged, kGradual = sq_load::kFade;
}  // namespace rec
// The registration block of a sequence: part 1 at +140 and 0 at +144, swapped against a
// sound-effect bank's (bank_registration), and the slot number in two bytes.
namespace registration {
constexpr uint32_t kPart1 = 140, kZero144 = 144, kZero156 = 156, kSlotA = 168, kSlotB = 170;
}  // namespace registration
constexpr uint32_t kRecords = kSQLdSlots;

using game::gSQLd;
inline GuestAddr record(uint32_t i) { return sq_load_slot(i); }
inline SymbolGlobal<uint32_t> gSQi{"gSQi"};
inline SymbolGlobal<uint32_t> sqAllocPtr{"sqAllocPtr"};
// SdLoadSQProc's statics: the part-3 upload's chunk and progress (the sound-effect loader has a
// pair of the same names), whose words its code shows; the file-name suffixes of a sequence
// bank's three parts are texts its code passes (game/code_data/sound_sites.h).
inline constexpr sound_sites::UploadCount sTransSize{sound_sites::Loader::kSequences, false};
inline constexpr sound_sites::UploadCount sTransedSize{sound_sites::Loader::kSequences, true};
// The game text whose three characters name the current sequence in SdVolumeSQ.
constexpr const char* kCurrentKeyword = "@1984";
constexpr uint32_t kCurrentChars = 3;

// The story branches' music (the game-level layer's state).
using game::gBfoScene;
using game::gNowScene;
using game::gPlayingChaseBGM;
using game::gPlayingStageBGM;
// Stage-music names 6 to 9.
inline DataSymbol& kStageName6 = kText74;
inline DataSymbol& kStageName7 = kText71;
inline DataSymbol& kStageName8 = kText68;
inline DataSymbol& kStageName9 = kText73;

}  // namespace gm3::game::sq_data
