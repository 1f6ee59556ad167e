// Strand geometry: the strand block of a bank's data, the skin palette of the frame and the
// records that tie draw objects' vertices to positions along a strand.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"
#include "runtime/core/log.h"

namespace gm3::game {

// The frame's skin palette: 256 FMatrix entries from gHeapJunc while the per-frame strand
// step runs, 0 otherwise.
inline constexpr GuestGlobal<uint32_t> SkinWork{0x01940200};
constexpr uint32_t kSkinPaletteEntries = 256;
constexpr uint32_t kSkinPaletteBytes = 64 * kSkinPaletteEntries;
constexpr uint32_t kSkinPaletteAlign = 16;

// What the strand steps cost, taken from the frame's work share: a bank's strand records may
// name the same objects again and again, and the frame makes strands for every live scene bank
// and every shown character. Nanoseconds of the optimised build, measured
// (bench/behaviour_walks_bench.cpp) over the dearest case, rounded up: a record's set-up (its
// quaternions, its inverse and the twist), a palette entry built, a skin entry read and a
// vertex skinned with the twist. The record's cost is measured over records whose parts, skin
// lists and objects lie scattered over memory, the caches overwritten first (1,230; 835 over
// one record's parts named again and again); a scattered vertex costs less than one of a hot
// object (188 to 190, palette entries 651 to 665 a vertex).
inline constexpr uint64_t kStrawRecordUnits = 1240;  // measured 1,230 with its list's end
inline constexpr uint64_t kPaletteEntryUnits = 500;  // measured 477 to 487
inline constexpr uint64_t kSkinEntryUnits = 13;  // 7.5 to 10 over damaged lists of memory's size (hostile sweep)
inline constexpr uint64_t kStrawVertexUnits = 300;   // measured 287 to 292

// StrawInfo (its address is BankDataHeader +80).
namespace straw_info {
constexpr uint32_t kRecords = 0;  // u32 address of the first StrawData
constexpr uint32_t kCount = 4;    // u16
}  // namespace straw_info

// StrawData, 16 bytes.
namespace straw_data {
constexpr uint32_t kPartA = 0;      // u16: bits 0-14 part A, bit 15 twist flag
constexpr uint32_t kPartB = 2;      // u16
constexpr uint32_t kHandle = 4;     // f32
constexpr uint32_t kRest = 8;       // f32
constexpr uint32_t kSkins = 12;     // u32 address of the StrawSkinEntry list
constexpr uint32_t kBytes = 16;
constexpr uint16_t kPartMask = 0x7FFF;
constexpr uint16_t kTwist = 0x8000;
}  // namespace straw_data

// StrawSkinEntry, 16 bytes; a zero object word ends the list.
namespace straw_skin {
constexpr uint32_t kObject = 0;     // u32 GAobject
constexpr uint32_t kPositions = 4;  // u32 source FVector per vertex
constexpr uint32_t kNormals = 8;    // u32 source FVector per vertex
constexpr uint32_t kRefs = 12;      // u32 StrawVertexRef per vertex
constexpr uint32_t kBytes = 16;
}  // namespace straw_skin

// StrawVertexRef, 4 bytes.
namespace straw_vertex {
constexpr uint32_t kCode = 1;    // s8: palette entry code + 128
constexpr uint32_t kWeight = 2;  // s8: twist weight code + 128
constexpr uint32_t kBytes = 4;
}  // namespace straw_vertex

}  // namespace gm3::game
