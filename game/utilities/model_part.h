// The fields of the model-part records that the utilities read, beside the table layout of
// game/model_hierarchy/model_part.h.
#pragma once

#include <cstdint>

#include "game/model_hierarchy/model_part.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// Table header.
inline constexpr uint32_t kPartTableHeaderBytes = 64;
inline constexpr uint32_t kPartTableCount = 2;       // u16: number of records
inline constexpr uint32_t kPartTableCacheSlot0 = 16;  // s32 x 4: asFindModelPartsID's cache

// ModelPart record.
inline constexpr uint32_t kModelPartBytes = 896;
inline constexpr uint32_t kPartType = 2;          // s8: -1 ends the table for a part walk
inline constexpr uint32_t kPartFlags = 3;         // u8: bit 0 the local matrix was changed
inline constexpr uint8_t kPartFlagsTransformSet = 3;
inline constexpr uint32_t kPartKey = 8;           // u64: name key
inline constexpr uint32_t kPartGroup = 20;        // s16
inline constexpr uint32_t kPartAimMode = 52;      // s8
inline constexpr uint32_t kPartInitialTrans = 176;  // FVector
inline constexpr uint32_t kPartMatrix192 = 192;   // FMatrix; row 3 (+240) the world position
inline constexpr uint32_t kPartWorldPos = 240;    // FVector
inline constexpr uint32_t kPartMatrix384 = 384;   // FMatrix; row 2 (+416) the facing axis
inline constexpr uint32_t kPartFacing = 416;      // FVector
inline constexpr uint32_t kPartMatrix512 = 512;   // FMatrix
inline constexpr uint32_t kPartMatrix576 = 576;   // FMatrix
inline constexpr uint32_t kPartLocalMatrix = 640;  // FMatrix: rotation rows +640, +656, +672
inline constexpr uint32_t kPartLocalTrans = 688;   // its row 3, w at +700

}  // namespace gm3::game
