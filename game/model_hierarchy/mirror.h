// The mirrors of a room bank and the reflection in force.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// MirrorTable (8 bytes), at word +204 of a room bank's data table.
namespace mirror_table {
constexpr uint32_t kFirst = 0;  // u32 address of the first MirrorObject
constexpr uint32_t kCount = 4;  // s32
}  // namespace mirror_table

// MirrorObject (80 bytes).
namespace mirror_object {
constexpr uint32_t kPartIndex = 0;  // s32 the mirror's part in the same bank's table
constexpr uint32_t kCorner1 = 16;   // FVector corners in the part's own coordinates
constexpr uint32_t kCorner2 = 32;
constexpr uint32_t kCorner3 = 48;
constexpr uint32_t kCorner4 = 64;
constexpr uint32_t kBytes = 80;
}  // namespace mirror_object

// The reflection matrix; the identity while no reflection is in force.
inline constexpr GuestAddr kMrrReverseMatrix = 0x0193CA80;
inline DataSymbol mrr_pActvMirrorMO{"mrr_pActvMirrorMO"};  // u32 selected MirrorObject, 0 = none
inline DataSymbol mrr_pActvMirrorMP{"mrr_pActvMirrorMP"};  // u32 its ModelPart, 0 = none
inline DataSymbol vPVbk{"vPVbk"};  // FVector unit normal of the plane; w = w of corner 1
inline DataSymbol vPPbk{"vPPbk"};  // FVector corner 3 in world space

}  // namespace gm3::game
