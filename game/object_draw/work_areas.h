// The places through which the object-drawing routines hand their data to each other: words
// and quadwords of the scratchpad (fill pointers, per-object words, the entry save area and the
// staging quadwords), the two packet buffers, and the seven work buffers in main memory.
// Every routine of the object drawing reads and writes them by these names; t9 holds the
// scratchpad base and a0 the GAobject in all of them.
#pragma once

#include <cstdint>

#include "game/ga/ga_transfer.h"  // kScratchpad, the packet buffers, the DMA registers

namespace gm3::game::object_draw {

// ---- Re-draw path ---------------------------------------------------------------------------
constexpr uint32_t kRedrawPacketFill = 0x70000014;   // uncached write position in the GS packet buffer
constexpr uint32_t kRedrawGsIndexFill = 0x70000018;  // end of the gaDivRedrawGsIndex records
constexpr uint32_t kRedrawGsVertexFill = 0x7000001C; // end of the gaDivRedrawGsVertex records
constexpr uint32_t kRedrawIndexFill = 0x70000020;    // end of the re-draw triangle queue
constexpr uint32_t kRedrawVertexFill = 0x70000024;   // end of the re-draw vertex queue
constexpr uint32_t kBigdivIndexFill = 0x70000028;    // end of the large-polygon list
constexpr uint32_t kNeardivIndexFill = 0x7000002C;   // end of the near-plane polygon list
constexpr uint32_t kRedrawClipBounds = 0x70000230;   // 4 x f32, vf25 of every cut
constexpr uint32_t kRedrawTagArea = 0x700009E0;      // two DMA ref tags
constexpr uint32_t kRedrawTagAreaDma = 0x800009E0;   // the same as the fromSPR channel names it

// ---- View and chain parameters (left by the 3D library; patched where named) ---------------
constexpr uint32_t kGuardScale = 0x70000030;    // vf1 of the clip-flag transforms
constexpr uint32_t kGuardOffset = 0x70000040;   // vf2 of the clip-flag transforms; w = 0.5
constexpr uint32_t kScreenScale = 0x70000060;
constexpr uint32_t kScreenOffset = 0x70000070;  // its upper half (0x70000078) takes GAobject +112
constexpr uint32_t kScreenOffsetHigh = 0x70000078;
constexpr uint32_t kChainCounts = 0x70000080;   // +0, +4, +8 per object; +12 the projection distance
constexpr uint32_t kGifTemplate = 0x70000090;   // low halfword (NLOOP, EOP) set per object
constexpr uint32_t kGifTemplateAd = 0x700000A0; // re-draw packet with three A+D registers
constexpr uint32_t kFogConstants = 0x700000B0;
constexpr uint32_t kTextureOffsets = 0x700000C0; // x, y take GAobject +120; the lit forms set +12
constexpr uint32_t kViewBlock = 0x700000EC;     // address of the view parameter block
constexpr uint32_t kVifConst110 = 0x70000110, kVifConst120 = 0x70000120, kVifConst130 = 0x70000130,
                   kVifConst170 = 0x70000170, kVifConst180 = 0x70000180;
constexpr uint32_t kBillboardConst0 = 0x70000300, kBillboardConst1 = 0x70000310;  // vf8, vf9

// ---- The object being drawn --------------------------------------------------------------------
constexpr uint32_t kIndexCount = 0x700000E0;     // 0 = nothing to draw
constexpr uint32_t kVertexRefCount = 0x700000E4;
constexpr uint32_t kPacketBuffer = kGaCurrentBuffer;  // 0x700000F0: A or B
constexpr uint32_t kVertexBlock = 0x700000F4;    // transformed-vertex records from +32
constexpr uint32_t kVertexEnd = 0x700000F8;
constexpr uint32_t kIndexBlock = 0x700000FC;
constexpr uint32_t kCloseBlock = 0x70000100;
constexpr uint32_t kChainEnd = 0x70000104;
constexpr uint32_t kAttrPacket = 0x70000220;     // a1 of the entry: attribute packet or 0
constexpr uint32_t kPacketBufferA = kGaPacketBufferA;  // 0x70000A00
constexpr uint32_t kPacketBufferB = kGaPacketBufferB;  // 0x70001800, 0xE00 bytes further

// ---- Entry save area and staging quadwords ------------------------------------------------------
constexpr uint32_t kSavedRa = 0x70000224;
constexpr uint32_t kSavedSRegs = 0x70000240;  // s0 .. s7, one quadword each
constexpr uint32_t kViewCentre = 0x700002C0;  // the check's view-space centre; staging quadword 0
constexpr uint32_t kViewCentreW = 0x700002CC;
constexpr uint32_t kNearDistance = 0x700002C8;
constexpr uint32_t kStaging1 = 0x700002D0, kStaging2 = 0x700002E0;

// ---- Work buffers in main memory ---------------------------------------------------------------
constexpr uint32_t kBigdivIndexWork = 0x0193E6C0;       // 512 bytes: large-polygon list
constexpr uint32_t kNeardivIndexWork = 0x0193E8C0;      // 512 bytes: near-plane polygon list
constexpr uint32_t kSplitListBytes = 512;               // 64 polygon records of 8 bytes
constexpr uint32_t kRedrawIndexWork = 0x01A2BE40;       // 2048 bytes: gaDivRedrawIndex, 16 each
constexpr uint32_t kRedrawIndexBytes = 2048;
constexpr uint32_t kRedrawVertexWork = 0x01A2C640;      // 16384 bytes: gaDivRedrawVertex, 64 each
constexpr uint32_t kRedrawVertexBytes = 16384;
constexpr uint32_t kRedrawGsIndexWork = 0x01A07E40;     // 16384 bytes: gaDivRedrawGsIndex
constexpr uint32_t kRedrawGsIndexBytes = 16384;
constexpr uint32_t kRedrawGsVertexWork = 0x01A0BE40;    // 131072 bytes: gaDivRedrawGsVertex
constexpr uint32_t kRedrawGsVertexBytes = 131072;
constexpr uint32_t kRedrawGsPacketWork = 0x01957E40;    // 720896 bytes of GS packets
constexpr uint32_t kRedrawGsPacketBytes = 720896;
constexpr uint32_t kUncached = 0x20000000;              // main memory's uncached mirror
constexpr uint32_t kRedrawPacketStart = kUncached + kRedrawGsPacketWork;  // 0x21957E40
constexpr uint32_t kRedrawPacketLimit = 0x219F1E40;
constexpr uint32_t kView3dLibWork = 0x0193EAC0;         // ga3dlibwork, 1024 bytes

}  // namespace gm3::game::object_draw
