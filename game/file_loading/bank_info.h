// BankInfo: the table of the 86 bank rows. A bank is a run of rows named by its first row.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game {

inline constexpr GuestAddr kBankInfo = 0x01AEA360;
inline constexpr uint32_t kBankInfoRowBytes = 144;
inline constexpr int32_t kBankInfoRowCount = 86;

// Row fields.
inline constexpr uint32_t kBankState = 0;   // s32: 0 free; k-th row of a bank: -k loading, +k loaded
inline constexpr uint32_t kBankRows = 4;    // s32: rows from this row to the bank's last row
inline constexpr uint32_t kBankName = 8;    // char[16], NUL-terminated, at most 15 characters
inline constexpr uint32_t kBankNameBytes = 16;
inline constexpr uint32_t kBankKind = 24;   // s32: 0 resident scene, 1 scene, 2 shape, 3 behaviour
inline constexpr uint32_t kBankData = 28;   // u32: guest address of the bank's data
inline constexpr uint32_t kBankDrawn = 32;  // s32: not 0 while drawn

inline constexpr int32_t kBankKindScene = 1;

constexpr GuestAddr bank_info_row(int32_t row) { return kBankInfo + static_cast<uint32_t>(row) * kBankInfoRowBytes; }

}  // namespace gm3::game
