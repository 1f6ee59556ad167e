// The full-screen effects that redraw the finished frame as sprites of a frame buffer (hazy,
// ultima, blur, the layered and the high-quality depth of field), the z-buffer clear and the
// depth-only object pass, the screen filters, the letterbox, pad vibration, character
// translucence and lens flares: the globals they keep and the packet words they patch.
//
// The frame is 512 x 448 pixels. A pixel position p becomes the GS primitive coordinate
// (trunc(16 p) + 0x8000) & 0xFFFF (12.4 fixed point with the 2048-pixel drawing offset);
// texture coordinates carry four fraction bits as well.
#pragma once

#include <cstdint>

#include "game/main/entry.h"       // ga_draw_fbuf_address, ga_disp_fbuf_address, bgt_ringbuffer
#include "game/main/game_state.h"  // DrawMode, pause_
#include "game/main/life_cycle.h"  // kDrawBuffer0, DemoSkip and the demo-skip words
#include "game/main/scene_draw.h"  // the effect levels, a_1034, EffectBuffer_Use, HQDOF settings
#include "runtime/core/guest_global.h"

namespace gm3::game {

// ---- The frame and the draw modes -----------------------------------------------------------

constexpr float kFrameWidth = 512.0f;
constexpr float kFrameHeight = 448.0f;

// The DrawMode values the effects here own.
namespace draw_mode {
constexpr uint32_t kNormal = 0;
constexpr uint32_t kBlur = 3;
constexpr uint32_t kHazy = 5;
constexpr uint32_t kHqdof = 8;
}  // namespace draw_mode

// ---- The shared sprite packet and its set-up ------------------------------------------------

// SS_draw_sprite: one textured sprite (game data). Only the register words below are written.
constexpr GuestAddr kSsDrawSprite = 0x01938D80;
namespace sprite_packet {
constexpr uint32_t kRgbaq = 56;
constexpr uint32_t kUv0 = 64, kXyz0 = 72;  // first corner
constexpr uint32_t kUv1 = 80, kXyz1 = 88;  // second corner
}  // namespace sprite_packet

constexpr GuestAddr kSsTexbuffer = 0x01941900;       // ssTexbuffer, 512 bytes
constexpr GuestAddr kSsDofTextureAttr = 0x01938F80;  // ssDOFtexture_attr: the frame as a texture (game data)
constexpr GuestAddr kDrawCtrlSsSprite = 0x01941BC0;  // drawctrl_ssSprite
constexpr GuestAddr kDrawCtrlSsSprite2 = 0x01941B00; // drawctrl_ssSprite2: depth of field and HQDOF
// The CLUT area every frame-buffer texture set-up names (GS word address).
constexpr uint32_t kEffectClutArea = 0xFA800;

// The sprite RGBAQ words: colour in the low word, Q = 1.0 in the high word.
constexpr uint64_t kRgbaqQOne = static_cast<uint64_t>(0x3F800000u) << 32;

// ---- Hazy, ultima, depth of field -----------------------------------------------------------

inline constexpr GuestGlobal<int32_t> passTicks_274{0x0193E010};  // passTicks$274
constexpr uint32_t kUltimaStrips = 128;
inline constexpr GuestArray<int32_t> dy_243{0x0193E050, kUltimaStrips};  // dy$243

inline constexpr GuestGlobal<float> DOF_NearClip{0x01940E3C};
inline constexpr GuestGlobal<float> DOF_FarClip{0x01940E40};
// The open near limit of the focus slice, and the marker of it.
constexpr float kDofOpenNear = -10000.0f;

constexpr GuestAddr kDrawCtrlZClear = 0x0193E280;  // drawctrl$91
constexpr GuestAddr kDrawCtrlZbuf = 0x0193CDC0;    // drawctrl_zbuf: the depth-only object pass

// ---- Screen filters -------------------------------------------------------------------------

// FilterChangeWork (the script's filter) and DemoFilterChangeWork (the demo skip's): 40 bytes.
namespace filter_change {
constexpr uint32_t kState = 0;       // s16: 0 off; bit 1 = off once the ramp has ended
constexpr uint32_t kBlendMode = 2;   // s16: 0 additive, 1 alpha blend
constexpr uint32_t kFramesLeft = 4;  // s32
constexpr uint32_t kTarget = 8;      // s32 alpha, red, green, blue
constexpr uint32_t kCurrent = 24;    // s32 alpha, red, green, blue
constexpr uint32_t kChannels = 4;
constexpr uint16_t kStateEndsWithRamp = 2;
}  // namespace filter_change
constexpr GuestAddr kXcmdScreenFilterObj = 0x01937FA0;       // 160 bytes (game data)
constexpr GuestAddr kDemoScreenFilterObj = 0x01938040;       // 160 bytes (game data)
constexpr GuestAddr kXcmdScreenFilterDrawCtrl = 0x0193CC40;
constexpr GuestAddr kDemoScreenFilterDrawCtrl = 0x0193CB80;
// The six RGBAQ words of a filter packet.
constexpr uint32_t kFilterColourWords[6] = {56, 72, 88, 104, 120, 136};

// ---- Letterbox ------------------------------------------------------------------------------

// VistaVisionNumber (game_state.h) states.
namespace vista_state {
constexpr int32_t kOff = 0, kOpenAtOnce = 1, kCloseAtOnce = 2, kOpening = 3, kClosing = 4, kOpen = 100;
}  // namespace vista_state
inline constexpr GuestGlobal<float> VistaVisionCounter{gp_rel(1692)};     // percent open
inline constexpr GuestGlobal<float> VistaVisionHeightSize{gp_rel(1688)};  // bar height at 100 %
constexpr GuestAddr kVistaVisionPacketUp = 0x01937E60;    // 80 bytes (game data)
constexpr GuestAddr kVistaVisionPacketDown = 0x01937EB0;  // 80 bytes (game data)
namespace vista_packet {
constexpr uint32_t kRgbaq = 56;
constexpr uint32_t kUpCorner = 72;    // the top bar's bottom-right corner
constexpr uint32_t kDownCorner = 64;  // the bottom bar's top-left corner
}  // namespace vista_packet
// Global event flags of the hand-shake with the scripts.
namespace vista_flag {
constexpr uint32_t kOpened = 171, kClosed = 172, kShown = 21, kKeepShown = 22;
constexpr uint32_t kTransparentBody = 151, kAdvantageousTime = 153, kDemoSkipArmed = 158;
constexpr uint32_t kPanicFlags[2] = {3, 2};  // cleared in this order when a panic is ended
}  // namespace vista_flag

// ---- Pad vibration --------------------------------------------------------------------------

// fVibration (the player's option) is in game/item_boss_commands/effect_state.h, act_small and
// act_large in game/panic_arrows/panic.h, fVibTimer and VibTimeTicks in game/main/main_loop.h.
inline constexpr GuestGlobal<int32_t> VibTimeBaseTicks{0x0193F770};
constexpr int32_t kTicksPerVblank = 5;

// For tests: the once-only reports of the depth-only pass are said again.
void reset_depth_only_reports_for_tests();

}  // namespace gm3::game
