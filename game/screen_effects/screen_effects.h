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

// A start routine writes its settings and its mode only while no effect holds DrawMode; an end
// routine gives the mode back only while it still holds its own value.
inline bool draw_mode_free() { return DrawMode.get() == draw_mode::kNormal; }
inline void leave_draw_mode(uint32_t own) {
  if (DrawMode.get() == own) DrawMode = draw_mode::kNormal;
}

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

// ---- Character translucence ----------------------------------------------------------------

// The Character fields are in game/triggers/character.h (kTranslucenceMode ... kEdgeSwellY).
namespace translucence {
constexpr uint8_t kTranslucent = 0x01, kEdgeShaded = 0x02;  // translucenceMode bits
constexpr uint32_t kFlagTranslucent = 0x01, kFlagEdgeShaded = 0x02;  // the switches' flags
}  // namespace translucence
constexpr GuestAddr kEdgeStartDrawCtrl = 0x0193D600;  // drawctrl of tiChara_Translucence_Start2
constexpr GuestAddr kSpriteEffectFlush = 0x01938A80;  // clears the effect buffer (game data)
constexpr GuestAddr kEdgeEndDrawCtrl = 0x0193D540;    // drawctrl of tiChara_Translucence_End2
constexpr GuestAddr kEdgeTbuffer = 0x0193D440;        // tbuffer of tiChara_Translucence_End2, 256 bytes
constexpr GuestAddr kEdgeTexAttr = 0x01938C00;        // tex_attr: the effect buffer as a texture (game data)
constexpr GuestAddr kSpriteEffectDraw2 = 0x01938B00;  // the three edge sprites (game data)
namespace edge_packet {
constexpr uint32_t kRgbaq = 56;
constexpr uint32_t kUv0 = 64, kUv1 = 80;  // every sprite's texture corners (game data)
// Per sprite: the UV copy and the corner after it (sprite 1 uses the words themselves).
constexpr uint32_t kCorner[3][2] = {{72, 88}, {104, 120}, {136, 152}};
constexpr uint32_t kUvCopy[3][2] = {{0, 0}, {96, 112}, {128, 144}};
}  // namespace edge_packet

// ---- High-quality depth of field ------------------------------------------------------------

constexpr uint8_t kHqdofSettingMin = 1, kHqdofSettingMax = 100;

// ---- Lens flares ----------------------------------------------------------------------------

// A bank's flare list (bank_table::kLensFlares): LensFlareEmitter addresses ended by 0.
namespace flare_emitter {
constexpr uint32_t kAnchor = 0;        // model part of the same bank (enable test: low 16 bits)
constexpr uint32_t kColourEntry = 4;   // set at scene start: the anchor's object colour entry
constexpr uint32_t kAnchorPos = 8;     // set at scene start: the anchor's world position
constexpr uint32_t kElementCount = 12; // s32
constexpr uint32_t kElements = 16;     // LensFlareElement records, 20 bytes apart
constexpr uint32_t kColourAlpha = 12;  // f32 of the colour entry: the object's alpha offset
}  // namespace flare_emitter
namespace flare_element {
constexpr uint32_t kTexArgs = 0;     // the texture argument block; 0 = never drawn
constexpr uint32_t kTexBuffer = 4;   // its texture-buffer packet
constexpr uint32_t kSpriteSize = 8;  // u32 pixels
constexpr uint32_t kLinePos = 12;    // f32: 0 on the anchor, 1 on the screen centre
constexpr uint32_t kDrawPacket = 16; // 96 bytes
constexpr uint32_t kBytes = 20;
}  // namespace flare_element
// The texture argument block: qelSetupTBufferData's a1 to t3 and its four stack words; the
// texture rectangle U from +28 over +24 texels, V from +36 over +32.
namespace flare_tex_args {
constexpr uint32_t kWords = 11, kRegisterWords = 7;
constexpr uint32_t kDescriptor = 0;
constexpr uint32_t kWidth = 24, kLeft = 28, kHeight = 32, kTop = 36;
}  // namespace flare_tex_args
namespace flare_packet {
constexpr uint32_t kDmaTag = 0, kTagWord = 8, kVifNops = 16, kVifDirect = 28, kGifTag = 32, kRegs = 40, kPrim = 48;
constexpr uint32_t kRgbaq = 56, kUv0 = 64, kXyz0 = 72, kUv1 = 80, kXyz1 = 88;
constexpr uint32_t kBytes = 96;
constexpr uint64_t kDmaTagValue = 0x10000005;            // cnt, 5 quadwords
constexpr uint32_t kVifDirectValue = 0x50000004;         // DIRECT, 4 quadwords
constexpr uint64_t kGifTagValue = 0x6400000000008001;   // NLOOP 1, EOP, REGLIST, 6 registers
constexpr uint64_t kRegsValue = 0x434310;               // PRIM, RGBAQ, UV, XYZF2, UV, XYZF2
constexpr uint64_t kPrimSprite = 6;
constexpr uint64_t kDepth = 0xFFFFFE;
}  // namespace flare_packet
constexpr GuestAddr kDrawCtrlFlare = 0x0193D6C0;  // drawctrl_flare
constexpr int32_t kFirstSceneBank = 6;

// For tests: the once-only reports of the depth-only pass are said again.
void reset_depth_only_reports_for_tests();
void reset_translucence_reports_for_tests();
void reset_flare_reports_for_tests();

}  // namespace gm3::game
