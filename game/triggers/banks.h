// What the scene and character bank routines share: the game's texts and cells they use and
// the file-name helpers.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

namespace bank_texts {
constexpr GuestAddr kSceneFormat = 0x01934F98;     // bank file-name format of scenes and shapes
constexpr GuestAddr kBehaviorFormat = 0x01934F90;  // ... of behaviour banks
constexpr GuestAddr kCompanionScene47 = 0x01934F88;
constexpr GuestAddr kJointFailed = 0x01935110;
constexpr GuestAddr kEndBankKeyword1 = 0x019369F0;
constexpr GuestAddr kEndBankKeyword2 = 0x019369F8;
}  // namespace bank_texts

inline constexpr GuestGlobal<int32_t> Maribel_Draw_Off_Check{0x0193EF70};
inline constexpr GuestGlobal<uint64_t> DrawOnPosSetHashTemp{0x019424E0};
constexpr GuestAddr kDrawOnPosSetMatrixTemp = 0x01942500;  // FMatrix
constexpr GuestAddr kDrawOnPosSetVectorTemp = 0x01942540;  // FVector

constexpr uint32_t kFileNameBuffer = 16;  // the file-name buffer on a routine's frame
constexpr int32_t kGlobalBankCount = 6;    // banks 0..5

// sprintf(buffer, format, name) into the 16-byte buffer at `buffer`, which must have 240 more
// bytes of room behind it (a name longer than the game's four letters is cut after the
// call, so the file name is at most 15 characters).
void format_bank_file(Ctx* ctx, GuestAddr buffer, GuestAddr format, GuestAddr name);
constexpr uint32_t kFileNameFrame = 256;

// Whether BankInfo row `bank` is the first row of a loaded bank named `file`.
bool bank_holds_file(int32_t bank, GuestAddr file);

// Record 0's offset vector of the bank's part table: the bank's origin (0 when none).
GuestAddr bank_origin(int32_t bank);

}  // namespace gm3::game
