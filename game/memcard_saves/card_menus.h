// The memory-card menus' state words and the game data they read: the jump tables of the
// four menus and the bank name of their sounds; the boot auto-load's words.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

namespace card_menu {
constexpr GuestAddr kSoundBank = 0x01935150;   // name text of the menus' sound-effect bank
constexpr GuestAddr kLoadTable = 0x01935230;   // menu 0, 7 words by mcMain_ID
constexpr GuestAddr kSaveTable = 0x01935210;   // menu 1, 8 words
constexpr GuestAddr kExecuteTable = 0x019351F0;  // menu 1's execute step, 6 words by mc_menuid
constexpr GuestAddr kWatchLoadTable = 0x019351C0;  // menu 3, 12 words
constexpr GuestAddr kWatchSaveTable = 0x01935190;  // menu 4, 10 words
constexpr GuestAddr kWatchStepTable = 0x01935170;  // menu 4's card watch, 6 words by AA_Phase_Step
constexpr int32_t kAccessSound = 71;
constexpr int32_t kDoneSound = 72;
constexpr int32_t kWatchNow = 1000;  // fream_counter value that makes the next watch check
}  // namespace card_menu

inline constexpr GuestGlobal<int32_t> mc_menuid{0x0193EF7C};
inline constexpr GuestGlobal<int32_t> fream_counter{0x0193EF84};
inline constexpr GuestGlobal<int32_t> AA_Phase_Step{0x0193EF88};
inline constexpr GuestGlobal<int32_t> AA_count{0x01939AA0};
inline constexpr GuestGlobal<int32_t> AA_UnFormatCk_1304{0x0193EFC0};
inline constexpr GuestArray<int32_t> mc_cursor{0x01939AF0, 2};
inline constexpr GuestArray<uint32_t> mc_uidwork{0x01939AF8, 2};
inline constexpr GuestGlobal<int32_t> FadeEndTicks{0x01942948};

// The boot auto-load: the result of the last check of each card port, and its two waits.
inline constexpr GuestArray<int32_t> SlotErr{0x0193EFB0, 2};
inline constexpr GuestGlobal<int32_t> DrawWaitCounter{0x0193EFB8};
inline constexpr GuestGlobal<int32_t> FadeOutCounter{0x0193EFBC};

}  // namespace gm3::game
