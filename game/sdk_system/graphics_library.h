// The console SDK's graphics, DMA and GIF packet libraries as the game links them: their
// records in guest memory, the hardware registers they reach, and the tables and texts they
// read from the game's data.
#pragma once

#include <cstdint>

#include "game/sdk_system/kernel_library.h"

namespace gm3::game {

// ---- GsGParam: the graphics library's parameter record ------------------------------------
constexpr GuestAddr kGsGParam = 0x01906A10;
namespace gs_gparam {
constexpr uint32_t kInterMode = 0;       // s16: 0 non-interlaced, 1 interlaced
constexpr uint32_t kOutMode = 2;         // s16: 2 NTSC, 3 PAL, 0x50 480p
constexpr uint32_t kFfMode = 4;          // s16: 1 field mode, 0 frame mode
constexpr uint32_t kGsRevision = 6;      // s16: CSR bits 16-23 after the reset
constexpr uint32_t kVsyncCallback = 8;   // guest address, 0 = none
constexpr uint32_t kVsyncHandlerId = 12; // s32: the INTC handler id of the callback
// The first eight bytes read as one word: inter_mode and ff_mode.
constexpr uint64_t kInterFfMask = 0x0000FFFF0000FFFFull;
constexpr uint64_t kInterlacedFrame = 0x0000000000000001ull;  // inter 1, ff 0
constexpr uint64_t kInterlacedField = 0x0000000100000001ull;  // inter 1, ff 1
}  // namespace gs_gparam

// The INTC cause of the vertical blank's start.
constexpr uint32_t kIntcVblankStart = 2;

// ---- GS privileged registers (64-bit) --------------------------------------------------------
namespace gs_priv {
constexpr uint32_t kPmode = 0x12000000, kSmode2 = 0x12000020;
constexpr uint32_t kDispfb1 = 0x12000070, kDisplay1 = 0x12000080;
constexpr uint32_t kDispfb2 = 0x12000090, kDisplay2 = 0x120000A0;
constexpr uint32_t kBgcolorRev1 = 0x120000C0, kBgcolor = 0x120000E0;
constexpr uint32_t kCsr = 0x12001000;
constexpr uint64_t kCsrFlush = 0x100, kCsrReset = 0x200;
constexpr int kCsrFieldShift = 13;
}  // namespace gs_priv

// ---- Path registers -----------------------------------------------------------------------
namespace path_reg {
constexpr uint32_t kGifCtrl = 0x10003000, kGifStat = 0x10003020;
constexpr uint32_t kVif1Stat = 0x10003C00, kVif1Fbrst = 0x10003C10, kVif1Err = 0x10003C20;
constexpr uint32_t kVif1Fifo = 0x10005000;
constexpr uint32_t kVif1StatBusy = 0x1F000003;  // FIFO count and VIF1 state
constexpr uint32_t kGifStatBusy = 0xC00;        // active path
constexpr int kVuFbrst = 28;                    // VU0 control register: VU resets and breaks
constexpr int kVuStatus = 29;                   // VU0 control register: bit 8 = VU1 running
constexpr uint32_t kVu1Reset = 0x200, kVu1Running = 0x100;
}  // namespace path_reg

// ---- DMA controller ---------------------------------------------------------------------------
namespace dma_reg {
constexpr uint32_t kD1Chcr = 0x10009000;  // VIF1
constexpr uint32_t kD2Chcr = 0x1000A000;  // GIF
constexpr uint32_t kChcr = 0x00, kMadr = 0x10, kQwc = 0x20, kTadr = 0x30, kAsr0 = 0x40, kAsr1 = 0x50,
                   kSadr = 0x80;
constexpr uint32_t kChcrDir = 0x1, kChcrMod = 0xC, kChcrStr = 0x100;
constexpr uint32_t kDCtrl = 0x1000E000, kDStat = 0x1000E010, kDPcr = 0x1000E020, kDSqwc = 0x1000E030,
                   kDRbsr = 0x1000E040, kDRbor = 0x1000E050, kDStadr = 0x1000E060;
constexpr uint32_t kDEnableR = 0x1000F520, kDEnableW = 0x1000F590;
constexpr uint32_t kSuspendAll = 0x10000;
constexpr uint32_t kChannels = 10;
}  // namespace dma_reg

// DmaEnv: the controller environment (20 bytes, any alignment).
namespace dma_env {
constexpr uint32_t kStallSource = 0;     // byte, channel 0-9
constexpr uint32_t kStallDrain = 1;      // byte, channel 0-9
constexpr uint32_t kMfifoDrain = 2;      // byte, channel 0-9
constexpr uint32_t kReleaseCycle = 3;    // byte, 0 off, 1-6 on
constexpr uint32_t kChannelEnable = 4;   // u16
constexpr uint32_t kPriorityControl = 6; // u16
constexpr uint32_t kSqwc = 8;            // u16
constexpr uint32_t kTqwc = 10;           // u16
constexpr uint32_t kRingBase = 12;       // u32
constexpr uint32_t kRingMask = 16;       // u32
constexpr uint32_t kSize = 20;
}  // namespace dma_env

// The DMA library's data in the game's data segment.
constexpr GuestAddr kDmaChannelTable = 0x01906A50;  // ten register block addresses
constexpr GuestAddr kDmaResetFlags = 0x01931300;    // ten words, non-zero = cleared by the reset
constexpr GuestAddr kDmaStsCodes = 0x01931328, kDmaStdCodes = 0x01931338, kDmaMfdCodes = 0x01931348;
constexpr GuestAddr kDmaEnvCopy = 0x01944B00;
constexpr GuestAddr kDmaTimeoutMessage = 0x019312E8;

// ---- Graphics library records -----------------------------------------------------------------

// GsDispEnv: five privileged-register images (40 bytes).
namespace gs_disp_env {
constexpr uint32_t kPmode = 0, kSmode2 = 8, kDispfb = 16, kDisplay = 24, kBgcolor = 32, kSize = 40;
}

// GS general register numbers the records name.
namespace gs_reg {
constexpr uint32_t kPrim = 0x00, kRgbaq = 0x01, kXyz2 = 0x05, kXyoffset1 = 0x18, kPrmodecont = 0x1A,
                   kScissor1 = 0x40, kDthe = 0x45, kColclamp = 0x46, kTest1 = 0x47, kFrame1 = 0x4C, kZbuf1 = 0x4E,
                   kBitbltbuf = 0x50, kTrxpos = 0x51, kTrxreg = 0x52, kTrxdir = 0x53;
}  // namespace gs_reg

// A register pair of a drawing record: the value, then the GS register number.
constexpr uint32_t kPairValue = 0, kPairReg = 8, kPairBytes = 16;

// GsDrawEnv: eight pairs (128 bytes).
namespace gs_draw_env {
constexpr uint32_t kFrame = 0, kZbuf = 16, kXyoffset = 32, kScissor = 48, kPrmodecont = 64, kColclamp = 80,
                   kDthe = 96, kTest = 112, kSize = 128, kPairs = 8;
}

// GsClear: six pairs (96 bytes).
namespace gs_clear {
constexpr uint32_t kTestA = 0, kPrim = 16, kRgbaq = 32, kXyz2A = 48, kXyz2B = 64, kTestB = 80, kSize = 96,
                   kPairs = 6;
}

// GsDBuff: the double buffer (560 bytes).
namespace gs_dbuff {
constexpr uint32_t kDisp0 = 0, kDisp1 = 40, kGiftag0 = 80, kDraw0 = 96, kClear0 = 224, kGiftag1 = 320,
                   kDraw1 = 336, kClear1 = 464, kSize = 560;
}

// GsLoadImage: an image transfer into GS local memory (96 bytes).
namespace gs_load_image {
constexpr uint32_t kGiftag0 = 0, kBitbltbuf = 16, kTrxpos = 32, kTrxreg = 48, kTrxdir = 64, kGiftag1 = 80,
                   kSize = 96, kSetupQwords = 6;
}

// GIF tag fields (the low 64 bits, then REGS in the high 64 bits).
namespace gif_tag {
constexpr uint64_t kNloopMask = 0x7FFF, kEop = 1ull << 15;
constexpr int kFlgShift = 58, kNregShift = 60;
constexpr uint64_t kFlgPacked = 0, kFlgReglist = 1, kFlgImage = 2;
constexpr uint64_t kRegAd = 0xE;
}  // namespace gif_tag

// The graphics library's data in the game's data segment.
constexpr GuestAddr kInitVifRegs = 0x01906A20;          // two quadwords of VIF codes
constexpr GuestAddr kVersionFilePath = 0x01930F80;
constexpr GuestAddr kDispEnvBadModeMessage = 0x01930F90;
constexpr GuestAddr kPutDrawEnvTimeoutMessage = 0x01930FC8;
constexpr GuestAddr kLoadImageTooLargeMessage = 0x01931190;
constexpr GuestAddr kLoadImageSizeTable = 0x019311C0;   // jump table by pixel format
constexpr GuestAddr kExecLoadImageTimeoutMessage = 0x019312B0;
constexpr uint32_t kLoadImageFormats = 59;
constexpr uint32_t kMaxImageQwords = 0x7FFF;
// The busy waits of the graphics library poll up to this count.
constexpr uint32_t kGsPollLimit = 0x1000000;

// The time-out texts of sceGsSyncPath: one per path, then the ten dump formats.
constexpr GuestAddr kSyncPathVif1DmaMessage = 0x01930FF8, kSyncPathGifDmaMessage = 0x019310D8,
                    kSyncPathVif1StatMessage = 0x01931108, kSyncPathVu1Message = 0x01931138,
                    kSyncPathGifStatMessage = 0x01931160;
inline constexpr GuestAddr kSyncPathDumpFormats[10] = {0x01931028, 0x01931038, 0x01931048, 0x01931058, 0x01931068,
                                                       0x01931078, 0x01931088, 0x01931098, 0x019310A8, 0x019310C0};

// ---- GifPacket: the packet builder's record (16 bytes) -----------------------------------------
namespace gif_packet {
constexpr uint32_t kCurrent = 0, kBase = 4, kDmaTag = 8, kGifTag = 12, kSize = 16;
}
// DMA tag ids in word 0.
constexpr uint32_t kDmaTagCnt = 0x10000000, kDmaTagRef = 0x30000000, kDmaTagEnd = 0x70000000;

// ---- Shared by the libraries ------------------------------------------------------------------

// The address the DMA controller is given for a GIF source: the scratchpad (bits 28-30 set)
// as its DMA form, anything else with the segment bits cleared.
inline uint32_t gif_dma_address(uint32_t addr) {
  if ((addr & 0x70000000u) == 0x70000000u) return (addr & 0x0FFFFFFFu) | 0x80000000u;
  return addr & 0x0FFFFFFFu;
}

// The low 16 bits of a register as the library's short arguments take them.
inline int32_t arg_s16(uint32_t reg) { return static_cast<int16_t>(reg & 0xFFFF); }

}  // namespace gm3::game
