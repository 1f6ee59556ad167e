// The 3D library's shared math types as they lie in guest memory, and their loads and stores.
//
//   FVector  16 bytes: float x, y, z, w. Moved as one quadword, so 16-byte aligned; a quadword
//            move ignores the low four address bits.
//   IVector  16 bytes: int32 x, y, z, w, 16-byte aligned. The Euler-angle builders read
//            words 0-2 as three Angle16 values (4-byte alignment is enough for them).
//   FMatrix  64 bytes: four FVector rows; m[i][j] at 16*i + 4*j. Vectors are rows multiplied
//            from the left (v' = v.x*row0 + v.y*row1 + v.z*row2 + v.w*row3); rows 0-2 are the
//            axes' images, row 3 the translation.
//   Angle16  an integer whose low 16 bits count: 65536 units are one full turn.
//
// Every game folder names these offsets from here.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/memory.h"

namespace gm3::game {

// FVector
inline constexpr uint32_t kFVectorX = 0;
inline constexpr uint32_t kFVectorY = 4;
inline constexpr uint32_t kFVectorZ = 8;
inline constexpr uint32_t kFVectorW = 12;
inline constexpr uint32_t kFVectorSize = 16;

// IVector
inline constexpr uint32_t kIVectorX = 0;
inline constexpr uint32_t kIVectorY = 4;
inline constexpr uint32_t kIVectorZ = 8;
inline constexpr uint32_t kIVectorW = 12;
inline constexpr uint32_t kIVectorSize = 16;

// FMatrix
inline constexpr uint32_t kFMatrixRowBytes = 16;
inline constexpr uint32_t kFMatrixRow0 = 0;
inline constexpr uint32_t kFMatrixRow1 = 16;
inline constexpr uint32_t kFMatrixRow2 = 32;
inline constexpr uint32_t kFMatrixRow3 = 48;  // the translation
inline constexpr uint32_t kFMatrixSize = 64;
// Byte offset of m[row][col].
constexpr uint32_t fmatrix_element(uint32_t row, uint32_t col) { return row * kFMatrixRowBytes + col * 4; }
constexpr uint32_t fmatrix_row(uint32_t row) { return row * kFMatrixRowBytes; }

// Angle16
inline constexpr uint32_t kAngle16FullTurn = 65536;
inline constexpr uint32_t kAngle16QuarterTurn = 16384;
constexpr uint16_t angle16_units(uint32_t angle) { return static_cast<uint16_t>(angle); }

// ga_sincos_table: 16384 entries of {float sine, float cosine} of the angles 4*i units, read
// as one doubleword each (sine in the low word). An angle selects the nearest entry.
inline constexpr GuestAddr kGaSinCosTable = 0x0190E640;
inline constexpr uint32_t kGaSinCosEntries = 16384;
inline constexpr uint32_t kGaSinCosEntryBytes = 8;
constexpr uint32_t ga_sincos_index(uint32_t angle) { return ((angle + 2) >> 2) & (kGaSinCosEntries - 1); }
inline constexpr GuestArray<uint64_t> ga_sincos_table{kGaSinCosTable, kGaSinCosEntries};

// The address a quadword access really uses.
constexpr GuestAddr qword_address(GuestAddr a) { return a & ~15u; }

// A whole FVector (or FMatrix row) as one quadword move, bit for bit.
inline VuVec load_fvector(GuestAddr a) {
  VuVec v;
  mem_read128(qword_address(a), reinterpret_cast<uint8_t*>(v.u));
  return v;
}
inline void store_fvector(GuestAddr a, const VuVec& v) {
  mem_write128(qword_address(a), reinterpret_cast<const uint8_t*>(v.u));
}

// Data of the 3D library's callers that runs past its table or past guest memory: one log line
// per kind.
enum class GaBadData { kMatrixTable, kProjectPoints, kLightCount, kLightResults, kClutCount, kCount };
void ga_note_bad_data(GaBadData what);
void reset_ga_reports_for_tests();

}  // namespace gm3::game
