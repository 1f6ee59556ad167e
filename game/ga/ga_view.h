// The 3D library's view state: the screen record, the view parameter block ga3dlibwork and
// the library's layout of the scratchpad (gaScratchpadWork), which the object drawing reads.
// Every game folder names these offsets from here.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game {

// ---- screen_0: twelve floats --------------------------------------------------------------
constexpr GuestAddr kScreen0 = 0x01939D10;
namespace screen_rec {
constexpr uint32_t kOx = 0, kOy = 4, kWidth = 8, kHeight = 12, kCx = 16, kCy = 20, kSx = 24, kSy = 28, kD = 32,
                   kNear = 36, kFar = 40, kZn = 44;
constexpr uint32_t kSize = 48;
}  // namespace screen_rec

// ---- ga3dlibwork: the 1024-byte view parameter block ------------------------------------
constexpr GuestAddr kGa3dLibWork = 0x0193EAC0;
namespace view_block {
constexpr uint32_t kWidth = 0, kHeight = 4, kSx = 8, kSy = 12, kReserved16 = 16, kZmax = 20, kD = 24;
constexpr uint32_t kFog64 = 28, kFog68 = 32, kFog72 = 36, kNear = 40, kFar = 44;
constexpr uint32_t kSecLeft = 48, kSecRight = 52, kSecBottom = 56, kSecTop = 60;
constexpr uint32_t kTanLeft = 64, kTanRight = 68, kTanBottom = 72, kTanTop = 76;
constexpr uint32_t kDepthZbuf = 80, kScreenSx16 = 84, kScreenSy16 = 88, kDepthScreen = 92;
constexpr uint32_t kFogSquare = 96, kFogScaled = 100, kCentreX16 = 104, kCentreY16 = 108, kD2 = 112;
constexpr uint32_t kWritten = 116;  // bytes 116-1023 are reserved
constexpr uint32_t kCurrentBytes = 128;  // what tnInit3dlibWork makes current
constexpr uint32_t kSize = 1024;
}  // namespace view_block

// zmax by the Z-buffer format (ZBUF_1 bits 24-27).
constexpr uint32_t kZmax32 = 0x4F7FFFFF, kZmax24 = 0x4B7FFFFF, kZmax16 = 0x477FFF00;

// ---- gaScratchpadWork: offsets from 0x70000000 ---------------------------------------------
namespace ga_spr {
constexpr GuestAddr kBase = 0x70000000;
constexpr uint32_t kRedrawPacket = 0x014;      // word: ga_div_redraw_gspacket_work | 0x20000000
constexpr uint32_t kDrawWorkLists = 0x020;     // 4 words, object drawing
constexpr uint32_t kScale = 0x030;             // (sx/W, sy/H, 1/(f-n), d)
constexpr uint32_t kRange = 0x040;             // (0, 0, -(n+f)/2/(f-n), 0.5)
constexpr uint32_t kUnpackCodes = 0x050;       // NOP, NOP, NOP, UNPACK
constexpr uint32_t kScreenScale = 0x060;       // (V+84, V+88, 16 V+92, 0)
constexpr uint32_t kScreenCentre = 0x070;      // (V+104, V+108, per object, per object)
constexpr uint32_t kObjectD = 0x080;           // (per object x3, V+24)
constexpr uint32_t kGifTag1 = 0x090, kGifTag2 = 0x0A0;
constexpr uint32_t kFog = 0x0B0;               // (V+36, V+100, 255.0, V+96)
constexpr uint32_t kObjectWords = 0x0C0;
constexpr uint32_t kCurrentView = 0x0EC;       // word: the current view parameter block
constexpr uint32_t kCurrentBuffer = 0x0F0;     // word: the BGT packet buffer (ga_transfer.h)
constexpr uint32_t kVifCodes = 0x110;          // 8 qwords reached by ref tags
constexpr uint32_t kDivision = 0x230;          // (-0.5, 0.5, -, 0.5)
constexpr uint32_t kClipCentre = 0x2C0;
constexpr uint32_t kZRoll0 = 0x300, kZRoll1 = 0x310;
constexpr uint32_t kViewCopy = 0x400;          // 1024 bytes
constexpr uint32_t kShortPackets = 0x800;
constexpr GuestAddr at(uint32_t offset) { return kBase + offset; }
}  // namespace ga_spr

// The VIF codes of the object draw chains.
namespace ga_vifcode {
constexpr uint32_t kNop = 0x00000000, kFlushe = 0x10000000, kFlush = 0x11000000, kMscnt = 0x17000000;
constexpr uint32_t kMscal6 = 0x14000006, kMscal8 = 0x14000008, kMscal10 = 0x1400000A;
constexpr uint32_t kUnpackHeader = 0x6C0B0100;  // UNPACK V4-32, 11 qwords to VU1 0x100
}  // namespace ga_vifcode

// The micro code packets of the executable.
constexpr GuestAddr kVu0Packet = 0x018FE500;
constexpr uint32_t kVu0PacketQwords = 243;
constexpr GuestAddr kVu1Packet = 0x018FF430;
constexpr uint32_t kVu1PacketQwords = 821;
constexpr GuestAddr kGaDivRedrawGsPacketWork = 0x01957E40;

}  // namespace gm3::game
