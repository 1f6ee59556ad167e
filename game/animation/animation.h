// Animation playback: the game data and record layouts that the animation math shares with
// its callers (tick counters, weights records, quaternions and the packed key kinds).
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// ---- Frame ticks ---------------------------------------------------------------------
// A tick is a fifth of a vertical blank. The game-time set stands still while the game is
// paused; the global set always runs. All of them wrap modulo 2^32.
inline constexpr GuestGlobal<int32_t> gGlobalNextTicksInterval{0x0193CB08};
inline constexpr GuestGlobal<int32_t> gGlobalNextTicks{0x0193CB0C};
inline constexpr GuestGlobal<int32_t> gGlobalTotalTicks{0x0193CB10};
inline constexpr GuestGlobal<int32_t> gNextTicksInterval{0x0193CB18};
inline constexpr GuestGlobal<int32_t> gNextTicks{0x0193CB1C};
inline constexpr GuestGlobal<int32_t> gTotalTicks{0x0193CB20};
// The timer values at the last tick maintenance, placed by the executable's symbols.
inline DataSymbol last_frame{"last_frame"};
inline DataSymbol Globallast_frame{"Globallast_frame"};

// ---- Game data read by the rotation math -----------------------------------------------
// 4098 floats: entry i is the arc cosine of i / 4096 in binary-angle units.
inline constexpr GuestArray<float> ah_acos_table{0x0190A600, 4098};
// The unit matrix, 64 bytes.
inline constexpr GuestAddr kMatUnit = 0x01939E40;
// Kx, Ky, -, Kw of the matrix-to-quaternion formulas.
inline DataSymbol const_vector_A{"const_vector_A"};

// The 3D library's data that the animation code reads (the library owns them).
inline constexpr GuestGlobal<int32_t> ga_main_timer{0x01C8D730};  // vertical blanks
inline constexpr GuestAddr kGaSinCosTable = 0x0190E640;          // 16384 (sin, cos) pairs

// ---- Records ---------------------------------------------------------------------------
// Quaternion: four floats, 16-byte aligned; w is the scalar part.
inline constexpr uint32_t kQuatX = 0, kQuatY = 4, kQuatZ = 8, kQuatW = 12;

// InterpolationWeights: 16 bytes, 16-byte aligned.
inline constexpr uint32_t kWeightsW0 = 0;      // weight of the first value
inline constexpr uint32_t kWeightsW1 = 4;      // weight of the second value
inline constexpr uint32_t kWeightsAngle = 12;  // the slerp's angle (float), written by QuatSlerp

// Packed key kinds: sizes in bytes and field offsets.
inline constexpr uint32_t kZipFloatBytes = 2;   // ZipFloat0_7_9X, ZipFloat1_1_14X
inline constexpr uint32_t kZipQuatBytes = 8;    // four s16 components x, y, z, w
inline constexpr uint32_t kZipXyzBytes = 6;     // ZipTrans_XYZ, ZipNormal_XYZ, ZipVECTOR_XYZ
inline constexpr uint32_t kZipX = 0, kZipY = 2, kZipZ = 4;
inline constexpr uint32_t kZipUvBytes = 8;      // ZipUV: s16 u, v and two unscaled s16 fields
inline constexpr uint32_t kZipUvU = 0, kZipUvV = 2, kZipUvP = 4, kZipUvQ = 6;
inline constexpr uint32_t kZipUvRBytes = 8;     // ZipUV_R: float u at +0, v at +4 (2-byte aligned)
inline constexpr uint32_t kZipNormalFractionBits = 14;

}  // namespace gm3::game
