// Seek bars: the bank data that lists a scene bank's bars and the run-time records that the
// set-up builds, the seek-bar script command fills and the per-frame step reads.
#pragma once

#include <cstdint>

namespace gm3::game {

// SeekBarSourceList (bank data; its address is BankDataHeader +192).
namespace seek_bar_sources {
constexpr uint32_t kEntries = 8;   // u32 address of the SeekBarSourceEntry array; 0 = none
constexpr uint32_t kCount = 14;    // u8 number of entries
// SeekBarSourceEntry, 8 bytes.
constexpr uint32_t kEntryPoints = 0;  // u32 address of end A then end B (two FVector)
constexpr uint32_t kEntryKind = 4;    // s16; only kind 2 is a seek bar
constexpr uint32_t kEntryBarPart = 6; // u16 bar part number
constexpr uint32_t kEntryBytes = 8;
constexpr int16_t kKindSeekBar = 2;
}  // namespace seek_bar_sources

// SeekBarSet (run time, 8 bytes; its address is BankDataHeader +232).
namespace seek_bar_set {
constexpr uint32_t kCount = 0;  // s32
constexpr uint32_t kBars = 4;   // u32 address of the SeekBar array
constexpr uint32_t kBytes = 8;
constexpr uint32_t kAlign = 4;
}  // namespace seek_bar_set

// SeekBar (run time, 64 bytes).
namespace seek_bar {
constexpr uint32_t kEndA = 0;            // FVector, in the bar part's space
constexpr uint32_t kEndB = 16;           // FVector
constexpr uint32_t kSliderKey = 32;      // u64 NameHash64 of the slider part of a character's model
constexpr uint32_t kSliderPart = 40;     // u16 slider part in the same bank (slider character -1)
constexpr uint32_t kSliderCharacter = 42;  // s16; -1 = a part of the same bank
constexpr uint32_t kBarPart = 44;        // u16
constexpr uint32_t kTrackCount = 46;     // u16
constexpr uint32_t kTracks = 48;         // u32 address of the SeekBarTrack array; 0 = not in use
constexpr uint32_t kBytes = 64;
constexpr uint32_t kAlign = 16;
constexpr int16_t kSliderInBank = -1;
}  // namespace seek_bar

// SeekBarTrack (run time, 12 bytes).
namespace seek_bar_track {
constexpr uint32_t kTargetPart = 0;  // u16
constexpr uint32_t kKind = 2;        // u16: 0 group A, 1 group B, 2 part-0 tracks
constexpr uint32_t kValueA = 4;      // s32 value at end A
constexpr uint32_t kValueB = 8;      // s32 value at end B
constexpr uint32_t kBytes = 12;
}  // namespace seek_bar_track

// What the per-frame step costs, taken from the frame's work share: the bar set is a run-time
// record, and a damaged one may count bars to the end of memory, each with 65,535 tracks that
// each start the scene's tracks. Nanoseconds of the optimised build, measured over bars whose
// records and parts lie scattered over memory, the caches overwritten first
// (bench/behaviour_walks_bench.cpp), rounded up: a bar projected (its matrices, its slider
// and the cross point), and a track's frame worked out and the scene start called (the walk of
// the scene start over the bank's behaviour takes its own cost).
inline constexpr uint64_t kSeekBarUnits = 380;      // measured 374
inline constexpr uint64_t kSeekBarTrackUnits = 35;  // measured 31.9
// A bar of a set being freed: its tracks' cell read and the block it names given back to the
// junction heap (object_list_walks_bench BM_SeekBarFree, blocks scattered over memory: 91 ns),
// rounded up.
inline constexpr uint64_t kSeekBarFreeUnits = 100;

// What the seek-bar command's walks take from the frame's work share: the bar search over a
// count from the bank's run-time data (a damaged one counts bars to the end of memory), and
// the keys (at most 63, the whole keys of a script's texts). Nanoseconds of the optimised
// build, the caches emptied first (bench/object_list_walks_bench.cpp), rounded up: a
// bar record looked at and passed over, and a key's four numbers read and written (less the
// units that the C library's atoi takes itself for each text's bytes).
inline constexpr uint64_t kSeekBarSearchUnits = 6;  // measured 5.03
inline constexpr uint64_t kSeekBarKeyUnits = 820;   // measured 906 to 1,054, of which atoi takes 240

}  // namespace gm3::game
