// The whole-scene draw passes and the screen-effect draw chains: the globals they steer by
// and share with the screen effects.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/main/bank_draw.h"  // ALLobject
#include "runtime/core/guest_global.h"

namespace gm3::game {

// Not 0 while an effect holds the off-screen effect buffer.
inline constexpr GuestGlobal<uint8_t> EffectBuffer_Use{0x0193F764};
// The effect buffer's GS word address.
inline constexpr uint32_t kEffectBufferAddress = 0xA8000;

// The high-quality depth of field: eye offset in tenths of a unit, opacity in percent.
inline constexpr GuestGlobal<uint8_t> HQDOFCameraOffset{0x01939C84};
inline constexpr GuestGlobal<uint8_t> HQDOFOpacity{0x01939C88};
// Its focus point, kept from one run of the passes to the next (focusPos$905).
inline DataSymbol focusPos_905{"focusPos$905"};
// Eight code addresses: the eye offset of each pass.
inline constexpr GuestAddr kHqdofOffsetCases = 0x01932FF0;

// The levels the blur and hazy chains hand to their sprites.
inline constexpr GuestGlobal<int32_t> ScreenBlurLevel{0x01942964};
inline constexpr GuestGlobal<int32_t> ScreenHazyLevel{0x01942960};
inline constexpr GuestGlobal<int32_t> HazeTransTime{0x0194295C};
// The Ultima chain's frame counter (a$1034).
inline constexpr GuestGlobal<int32_t> a_1034{0x0193BC80};

// Pass modes of AllDrawObject and DrawObjectRefraction.
namespace pass_mode {
constexpr uint32_t kNormal = 0;
constexpr uint32_t kDofFirstLayer = 2;  // depth-of-field routines, lights set up
constexpr uint32_t kDofLayer = 3;       // depth-of-field routines, lights of the first layer kept
}  // namespace pass_mode

}  // namespace gm3::game
