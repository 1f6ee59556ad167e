// The state that the run and game life cycles write: frame packets, demo skip, and the
// values that live across games.
#pragma once

#include <cstdint>

#include "game/model_hierarchy/model_part.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/utilities.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// Frame packets built once at start-up.
constexpr GuestAddr kDrawBufferFrameClear = 0x01941D40;  // drawbuffer_frameclear, 128 bytes
constexpr GuestAddr kDrawBuffer0 = 0x01941DC0;           // drawbuffer_0, 128 bytes
constexpr GuestAddr kDrawCtrlFrameClear = 0x01941C80;    // drawctrl_frameclear, 144 bytes

// Demo skip.
inline constexpr GuestGlobal<uint16_t> DemoFilterChangeWork{0x01942AF0};  // first field of 40 bytes
inline constexpr GuestGlobal<uint32_t> SkipMain{0x01942B20};
inline constexpr GuestGlobal<uint32_t> DemoSkip{0x01942B18};
inline constexpr GuestGlobal<uint32_t> DEMO_SKIP_FLAG{0x01942AE4};
inline constexpr GuestGlobal<uint8_t> Demo_Skip_Set{0x01942AE0};
inline constexpr GuestGlobal<uint32_t> DEMO_SKIP_SET{0x01942B1C};

// State across games.
inline constexpr GuestGlobal<uint32_t> main_rtn_id{0x01942B38};
inline constexpr GuestGlobal<uint32_t> PowerOn{0x0193FA08};
inline constexpr GuestGlobal<uint32_t> fReset{0x0193F9D0};
inline constexpr GuestGlobal<int32_t> mcMain_ID{0x0193FA04};
inline constexpr GuestGlobal<int32_t> mcSlot_ID{0x0193FA00};
inline constexpr GuestGlobal<int32_t> mcFile_ID{0x0193F9FC};
inline constexpr GuestGlobal<int32_t> mcErr_ID{0x0193F9F8};
inline constexpr GuestGlobal<int32_t> mcAccess_ID{0x0193F9F4};
inline constexpr GuestGlobal<uint32_t> MyFrame{0x01942B24};
inline constexpr GuestArray<int32_t> Omni0_num{0x019421C0, kBankCount};
inline constexpr GuestArray<int32_t> Omni1_num{0x01942060, kBankCount};
inline constexpr GuestArray<int32_t> ACTRESS_LIGHT_BASE_MAX_ID{0x01941F00, kBankCount};
inline constexpr GuestGlobal<uint32_t> load_continue{0x0193FA10};
inline constexpr GuestGlobal<uint32_t> OMAKE_FLAG{0x0193F9F0};
inline constexpr GuestGlobal<uint8_t> SOUND_STEREO_MONAURAL_BUFF{0x0193F9EC};
inline constexpr GuestGlobal<uint8_t> BGM_MASTER_VOLUME_BUFF{0x0193F9E8};
inline constexpr GuestGlobal<uint8_t> SE_MASTER_VOLUME_BUFF{0x0193F9E4};
inline constexpr GuestGlobal<uint8_t> LOAD_SLOT_NUM{0x0193F9E0};
inline constexpr GuestGlobal<uint8_t> TITLE_SELECT_NUM{0x0193F9D8};
inline constexpr GuestGlobal<uint8_t> TITLE_CANCEL_FLAG{0x0193F9D4};
inline constexpr GuestGlobal<uint32_t> MC_NOW_LOADING{0x0193F9DC};  // not touched here

constexpr uint32_t kRandSeedStart = 0x19700208;

}  // namespace gm3::game
