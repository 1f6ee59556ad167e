// The console's MPEG library as the game linked it: the decoder records in guest memory, the
// IPU and DMA registers the library drives, and the small host-side helpers its routines share.
// Every record is given by byte offset; every pointer in a record is a guest address.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/core/ctx.h"

namespace gm3::game {

// ---- MpegDecoder: the 72-byte public record the caller owns ----------------------------------
namespace mpeg_decoder {
constexpr uint32_t kWidth = 0x00;       // s32 width of the last picture output
constexpr uint32_t kHeight = 0x04;      // s32
constexpr uint32_t kFrameCount = 0x08;  // s32 pictures output before the last one
constexpr uint32_t kPts = 0x10;         // s64, -1 = none
constexpr uint32_t kDts = 0x18;         // s64
constexpr uint32_t kFlags = 0x20;       // u64 flag word of the picture
constexpr uint32_t kPts2 = 0x28;        // s64 of the second field of a field pair
constexpr uint32_t kDts2 = 0x30;        // s64
constexpr uint32_t kFlags2 = 0x38;      // u64
constexpr uint32_t kState = 0x40;       // u32 guest address of the MpegDecoderState
constexpr uint32_t kBytes = 72;
}  // namespace mpeg_decoder

// ---- MpegCallbackData: what a decoder callback receives --------------------------------------
namespace mpeg_callback {
constexpr uint32_t kType = 0x00;     // s32 callback type
constexpr uint32_t kMessage = 0x04;  // u32 error text (type 0)
constexpr uint32_t kPts = 0x08;      // s64 in and out (type 5)
constexpr uint32_t kDts = 0x10;      // s64 in and out (type 5)
constexpr uint32_t kErrorBytes = 8, kNodataBytes = 4, kTimeStampBytes = 24;
// Callback types, and the index of each in the state's callback table.
constexpr uint32_t kError = 0, kNodata = 1, kStopDma = 2, kRestartDma = 3, kCscRunning = 4,
                   kTimeStamp = 5, kStream = 6, kTypes = 7;
// MpegCallbackEntry {u32 func, u32 data}.
constexpr uint32_t kEntryFunc = 0, kEntryData = 4, kEntryBytes = 8;
}  // namespace mpeg_callback

// ---- WorkAreaAllocator (16 bytes) -------------------------------------------------------------
namespace work_area {
constexpr uint32_t kBase = 0x0, kSize = 0x4, kTop = 0x8, kMark = 0xC;
}  // namespace work_area

// ---- IpuDmaSave (36 bytes) --------------------------------------------------------------------
namespace ipu_dma_save {
constexpr uint32_t kD4Madr = 0x00, kD4Tadr = 0x04, kD4Qwc = 0x08, kD4Chcr = 0x0C, kD3Madr = 0x10,
                   kD3Qwc = 0x14, kD3Chcr = 0x18, kIpuBp = 0x1C, kIpuCtrl = 0x20;
constexpr uint32_t kBytes = 36;
}  // namespace ipu_dma_save

// ---- PredictionBlock (28 bytes) ---------------------------------------------------------------
namespace prediction_block {
constexpr uint32_t kDest = 0x00, kByteOffset = 0x04, kTopRows = 0x08, kBottomRows = 0x0C,
                   kSrcStride = 0x10, kSrcLeft = 0x14, kSrcRight = 0x18;
constexpr uint32_t kBytes = 28;
}  // namespace prediction_block

// ---- MacroblockBuffer (320 bytes) -------------------------------------------------------------
namespace macroblock_buffer {
constexpr uint32_t kRefArea = 0x000;         // u32 scratchpad: four 1536-byte reference groups
constexpr uint32_t kCoefficients = 0x004;    // u32 scratchpad: 384 s16 of BDEC output
constexpr uint32_t kRefSourceLeft = 0x008;   // 4 x u32
constexpr uint32_t kRefSourceRight = 0x018;  // 4 x u32
constexpr uint32_t kLumaVariant = 0x028;     // 4 x u32 guest function
constexpr uint32_t kChromaVariant = 0x038;   // 4 x u32 guest function
constexpr uint32_t kLumaBlock = 0x048;       // 4 x PredictionBlock
constexpr uint32_t kChromaBlock = 0x0B8;     // 4 x PredictionBlock
constexpr uint32_t kOutput = 0x128;          // u32 the 384-byte macroblock receiving the result
constexpr uint32_t kBlockCount = 0x12C;      // s32 0..4
constexpr uint32_t kIntra = 0x130;           // s32
constexpr uint32_t kSetUpWord = 0x134;       // s32 written by the set-up, read by nothing
constexpr uint32_t kPredicted = 0x138;       // s32
constexpr uint32_t kNoResidual = 0x13C;      // s32
constexpr uint32_t kBytes = 320;
constexpr uint32_t kMaxBlocks = 4;
}  // namespace macroblock_buffer

// ---- RefPicture (104 bytes) -------------------------------------------------------------------
namespace ref_picture {
constexpr uint32_t kImage = 0x00;    // u32 uncached address of the 384-byte macroblocks
constexpr uint32_t kWidth = 0x04;    // s32 pixels
constexpr uint32_t kHeight = 0x08;   // s32 pixels (half the frame for a field)
constexpr uint32_t kMbWidth = 0x0C;  // s32
constexpr uint32_t kMbHeight = 0x10; // s32
constexpr uint32_t kPts = 0x18;      // s64
constexpr uint32_t kDts = 0x20;      // s64
constexpr uint32_t kDecoded = 0x28;  // s32
constexpr uint32_t kPictureCodingType = 0x2C, kPictureStructure = 0x30, kProgressiveSequence = 0x34,
                   kProgressiveFrame = 0x38, kTopFieldFirst = 0x3C, kRepeatFirstField = 0x40;
constexpr uint32_t kCentreOffsets = 0x44;  // 6 x s32: horizontal 0..2, vertical 0..2
constexpr uint32_t kDisplayHorizontalSize = 0x5C, kDisplayVerticalSize = 0x60;
constexpr uint32_t kBytes = 104;
}  // namespace ref_picture

// ---- MpegDecoderState (0x10C0 bytes at the start of the work area) ----------------------------
namespace mpeg_state {
constexpr uint32_t kSequenceEnded = 0x000;
constexpr uint32_t kDecodedCount = 0x004;
constexpr uint32_t kOutputState = 0x008;
constexpr uint32_t kCallbacks = 0x00C;  // 7 x MpegCallbackEntry
constexpr uint32_t kStreamCallbackTable = 0x044;
constexpr uint32_t kStreamCallbackCount = 0x048;
constexpr uint32_t kIpuDmaSave = 0x04C;
constexpr uint32_t kDefaultPtsGapSet = 0x070;
constexpr uint32_t kDefaultPtsGap = 0x078;  // s64
constexpr uint32_t kLastPtsLow = 0x080;
constexpr uint32_t kLastShowCount = 0x088;  // s64
constexpr uint32_t kPtsOddCount = 0x090;
constexpr uint32_t kDecodeModeI = 0x094, kDecodeModeP = 0x098, kDecodeModeB = 0x09C;
constexpr uint32_t kIPictureCount = 0x0A0, kPPictureCount = 0x0A4, kBPictureCount = 0x0A8;
constexpr uint32_t kFirstOutputIndex = 0x0AC;
constexpr uint32_t kOutputMode = 0x0B0;
constexpr uint32_t kDispCentreOffsets = 0x0B4;  // 6 x s32
constexpr uint32_t kDispWidth = 0x0CC, kDispHeight = 0x0D0;
constexpr uint32_t kFirstPictureStructure = 0x0D4;
constexpr uint32_t kImageBuffer = 0x0D8, kImageWidth = 0x0DC, kImageHeight = 0x0E0, kImageMbCount = 0x0E4;
constexpr uint32_t kBrokenLinkOverride = 0x0E8;
constexpr uint32_t kPtm = 0x0F0;  // s64
constexpr uint32_t kPtmSet = 0x0F8;
constexpr uint32_t kRefBuffers = 0x0FC;  // 3 x u32
constexpr uint32_t kAllocator = 0x108;   // WorkAreaAllocator
constexpr uint32_t kPictureNumber = 0x118;
constexpr uint32_t kVdecZero = 0x11C;
constexpr uint32_t kSecondFieldPending = 0x120;
constexpr uint32_t kHorizontalSize = 0x124, kVerticalSize = 0x128;
constexpr uint32_t kMbWidth = 0x12C, kMbHeight = 0x130;
constexpr uint32_t kBitRate = 0x134, kVbvBufferSize = 0x138;
constexpr uint32_t kProgressiveSequence = 0x13C, kChromaFormat = 0x140, kMatrixCoefficients = 0x144;
constexpr uint32_t kDisplayHorizontalSize = 0x148, kDisplayVerticalSize = 0x14C;
constexpr uint32_t kPictureCodingType = 0x150;
constexpr uint32_t kFullPelForwardVector = 0x154, kForwardFCode = 0x158;
constexpr uint32_t kFullPelBackwardVector = 0x15C, kBackwardFCode = 0x160;
constexpr uint32_t kFCode = 0x164;  // 4 x s32: [0][0], [0][1], [1][0], [1][1]
constexpr uint32_t kPictureStructure = 0x174, kTopFieldFirst = 0x178, kFramePredFrameDct = 0x17C;
constexpr uint32_t kConcealmentMotionVectors = 0x180, kRepeatFirstField = 0x184, kProgressiveFrame = 0x188;
constexpr uint32_t kFrameCentreHorizontalOffset = 0x18C;  // 3 x s32
constexpr uint32_t kFrameCentreVerticalOffset = 0x198;    // 3 x s32
constexpr uint32_t kClosedGop = 0x1A4, kBrokenLink = 0x1A8;
constexpr uint32_t kDisplayIndex = 0x1AC;
constexpr uint32_t kDcReset = 0x1B0, kQuantiserScaleCode = 0x1B4;
constexpr uint32_t kRefTable = 0x1B8;  // 3 rows (frame, top field, bottom field) x 4 slots
constexpr uint32_t kRefFrames = 0x1E8;  // 3 x RefPicture
constexpr uint32_t kRefFields = 0x320;  // 6 x RefPicture
constexpr uint32_t kMbBuffers = 0x590;  // 2 x MacroblockBuffer
constexpr uint32_t kMbBufferIndex = 0x810;
constexpr uint32_t kIpuDirty = 0x818;
constexpr uint32_t kScratchpadWork = 0x81C;
constexpr uint32_t kPictureOutput = 0x820;
constexpr uint32_t kPicturePts = 0x828, kPictureDts = 0x830;  // s64
constexpr uint32_t kBitWindow = 0x838, kBitWindowValid = 0x83C;
constexpr uint32_t kLoadIntraQuantiserMatrix = 0x840, kLoadNonIntraQuantiserMatrix = 0x844;
constexpr uint32_t kIsMpeg2 = 0x848;
constexpr uint32_t kDisplayIndexBase = 0x84C, kDisplayIndexMax = 0x850, kGopStart = 0x854;
constexpr uint32_t kDecoder = 0x858;
constexpr uint32_t kBsTagList = 0x880;  // tags from the first 16-byte boundary, up to kBytes
constexpr uint32_t kBytes = 0x10C0;

// refTable: rows and the slots of a row.
constexpr uint32_t kRowFrame = 0, kRowTop = 1, kRowBottom = 2, kRowBytes = 16;
constexpr uint32_t kSlotPast = 0, kSlotFuture = 4, kSlotTarget = 8, kSlotBPicture = 12;
constexpr uint32_t ref_slot(uint32_t row, uint32_t slot) { return kRefTable + row * kRowBytes + slot; }
constexpr uint32_t callback_entry(uint32_t type) { return kCallbacks + type * mpeg_callback::kEntryBytes; }
}  // namespace mpeg_state

// The fixed scratchpad areas of a decoding decoder.
namespace mpeg_scratchpad {
constexpr uint32_t kRefArea0 = 0x70000000, kCoefficients0 = 0x70001800;
constexpr uint32_t kRefArea1 = 0x70001B00, kCoefficients1 = 0x70003300;
constexpr uint32_t kPredictionBuffer = 0x70003600;  // 768 bytes
}  // namespace mpeg_scratchpad
// A reference group: the 2 x 2 reference macroblocks of one prediction block, two columns of 768.
constexpr uint32_t kMpegRefGroupBytes = 1536;
constexpr uint32_t kMpegPredictionBytes = 768;

// ---- Registers --------------------------------------------------------------------------------
namespace ipu_reg {
constexpr uint32_t kCmd = 0x10002000;   // command word (write), FDEC/VDEC result (read, 64-bit)
constexpr uint32_t kCtrl = 0x10002010;  // bit 31 busy, 30 reset, 23 MPEG-1, 14 error, 4-7 OFC
constexpr uint32_t kBp = 0x10002020;    // BP bits 0-6, IFC 8-11, FP 16-17
constexpr uint32_t kTop = 0x10002030;   // the next 32 bits of the stream (64-bit, bit 63 busy)
constexpr uint32_t kInFifo = 0x10007010;
constexpr uint32_t kCtrlBusy = 0x80000000u, kCtrlReset = 0x40000000u, kCtrlMpeg1 = 0x00800000u;
constexpr uint32_t kCtrlError = 0x00004000u, kCtrlOfcMask = 0x000000F0u;
// Command codes (bits 28-31).
constexpr uint32_t kBclr = 0x00000000u, kSetIqIntra = 0x50000000u, kSetIqNonIntra = 0x58000000u,
                   kSetVq = 0x60000000u, kSetTh = 0x90000000u;
}  // namespace ipu_reg

namespace dma_reg {
constexpr uint32_t kD3Chcr = 0x1000B000, kD3Madr = 0x1000B010, kD3Qwc = 0x1000B020;
constexpr uint32_t kD4Chcr = 0x1000B400, kD4Madr = 0x1000B410, kD4Qwc = 0x1000B420, kD4Tadr = 0x1000B430;
constexpr uint32_t kD8Chcr = 0x1000D000, kD8Madr = 0x1000D010, kD8Qwc = 0x1000D020, kD8Sadr = 0x1000D080;
constexpr uint32_t kD9Chcr = 0x1000D400, kD9Madr = 0x1000D410, kD9Qwc = 0x1000D420, kD9Tadr = 0x1000D430,
                   kD9Sadr = 0x1000D480;
constexpr uint32_t kDStat = 0x1000E010;
constexpr uint32_t kDEnableR = 0x1000F520, kDEnableW = 0x1000F590;
constexpr uint32_t kSuspend = 0x10000u;  // D_ENABLER/W: all DMA suspended
constexpr uint32_t kChcrStart = 0x100u;
}  // namespace dma_reg

// ---- The system-stream bit reader and the demultiplexer's records -----------------------------
// SysBitReader (44 bytes, 8-byte aligned).
namespace sys_bit_reader {
constexpr uint32_t kCache = 0;      // u64 the cached bits, the next unread one at bit 63
constexpr uint32_t kOrigin = 8;     // u32 where the reader started; bit positions count from here
constexpr uint32_t kNext = 12;      // u32 the next byte to load into the cache
constexpr uint32_t kCount = 16;     // s32 valid bits in the cache
constexpr uint32_t kConsumed = 24;  // u64 bits consumed since the start
constexpr uint32_t kTop = 32;       // u32 the ring's first byte
constexpr uint32_t kEnd = 36;       // u32 top + size
constexpr uint32_t kSize = 40;      // u32 the ring's size
constexpr uint32_t kBytes = 44;
}  // namespace sys_bit_reader

// PackHeaderInfo (16 bytes).
namespace pack_header_info {
constexpr uint32_t kScrExtension = 0, kScrBaseLow = 4, kScrBaseHigh = 8, kHasSystemHeader = 12;
constexpr uint32_t kBytes = 16;
}  // namespace pack_header_info

// PesPacketInfo (48 bytes, 8-byte aligned).
namespace pes_packet_info {
constexpr uint32_t kStreamId = 0;        // u64 stream identifier
constexpr uint32_t kPacketLength = 8;    // s32 PES_packet_length
constexpr uint32_t kScrambling = 12;     // s32
constexpr uint32_t kPts = 16;            // s64, -1 = none
constexpr uint32_t kDts = 24;            // s64
constexpr uint32_t kPayloadBitPos = 32;  // s32 from the reader's origin
constexpr uint32_t kPayloadLength = 36;  // s32
constexpr uint32_t kHeaderBitPos = 40;   // s32 the packet's first byte
constexpr uint32_t kBytes = 48;
}  // namespace pes_packet_info

// StreamCallbackEntry (24 bytes); the decoder's table holds 64.
namespace stream_callback_entry {
constexpr uint32_t kId = 0, kMask = 8, kFunc = 16, kData = 20;
constexpr uint32_t kBytes = 24;
constexpr uint32_t kEntries = 64;
}  // namespace stream_callback_entry

// The stream form of MpegCallbackData (32 bytes), type 6.
namespace stream_record {
constexpr uint32_t kType = 0, kHeader = 4, kData = 8, kLen = 12, kPts = 16, kDts = 24;
constexpr uint32_t kBytes = 32;
}  // namespace stream_record

// StreamMapEntry {u64 baseId, u64 mask} of the stream map, indexed by stream type.
constexpr GuestAddr kStrmap = 0x01906B20;  // _strmap: 10 entries
constexpr uint32_t kStrmapEntries = 10, kStrmapEntryBytes = 16;
constexpr uint64_t kCatchAllStreamId = 0xBDFF000000ull;

// ---- Game data the library reads by address ---------------------------------------------------
constexpr GuestAddr kIqval = 0x01906C50;  // 64 bytes intra matrix, then one 16-byte non-intra row
constexpr GuestAddr kVqval = 0x01906CA0;  // 32 bytes: the SETVQ table
constexpr GuestAddr kMpegErrorFormat = 0x01931748;         // scePrintf's one-argument format
constexpr GuestAddr kMsgWorkAreaTooSmall = 0x01931680;
constexpr GuestAddr kMsgNotEnoughMemory = 0x019316A8;
constexpr GuestAddr kPesSkipTable = 0x01931638;  // 16 bytes: bits of the optional fields per flag set
constexpr GuestAddr kMsgPackHeaderField = 0x01931648;
// The longest error message, without its NUL, that fits the formatting buffer.
constexpr uint32_t kMpegMessageBytes = 256;

// ---- Shared helpers ---------------------------------------------------------------------------
// The state of a decoder record (its `state` field).
uint32_t mpeg_state_of(GuestAddr mp);
// Calls the guest function a callback word names with (a0, a1, a2) and returns its 32-bit
// result; a word that names no code calls nothing (v0 = 0), said once for `who`, and answers
// `no_code`.
int32_t mpeg_call_indirect(Ctx* ctx, GuestAddr fn, uint32_t a0, uint32_t a1, uint32_t a2, const char* who,
                           int32_t no_code = 0);
// Reports a library error with a message given by guest address (through _Error).
void mpeg_error(Ctx* ctx, GuestAddr st, GuestAddr message);
// Reports a text of the library's own through _Error, from the guest stack, cut to the 255
// characters that the library's message buffer holds.
void mpeg_report_text(Ctx* ctx, GuestAddr st, std::string text);
// Dispatches a callback record that holds only its type word to the state's decoder.
void mpeg_dispatch_type(Ctx* ctx, GuestAddr st, uint32_t type);
// DIntr: true when interrupts were enabled, so that EIntr is due afterwards.
bool mpeg_interrupts_off(Ctx* ctx);
void mpeg_interrupts_back(Ctx* ctx, bool were_on);
// A normal-mode start of one channel with interrupts off: MADR, QWC, then the CHCR word (the
// channel's MADR and QWC lie 0x10 and 0x20 above its CHCR).
void mpeg_start_channel(Ctx* ctx, uint32_t chcr_reg, GuestAddr madr, uint32_t qwc, uint32_t chcr);

// Guards against hostile or impossible input, each logged once per run.
enum class MpegGuard : int {
  kCallbackType,   // sceMpegAddCallbackBody with a type outside the table
  kTagList,        // _sendDataToIPU with more blocks than the tag list holds
  kAllocAlign,     // _alalcAlloc with alignment 0
  kDemuxSize,      // demultiplexing more than the ring or 2^28 bytes
  kNegativePayload,  // a PES header longer than its packet
  kSystemHeaderEntries,  // a system header listing more streams than its length can hold
  kStreamTable,    // a stream callback for a decoder without a table or of an unknown type
  kFrameBuffers,   // frame buffers of a sequence that do not fit the work area
  kPredictionRows,    // a prediction row outside its reference group or the prediction buffer
  kPredictionBlocks,  // a macroblock with more prediction blocks than its buffer holds
  kReferenceEdge,     // a reference group reaching beyond its picture, fetched edge-clamped
  kDPicture,          // a D picture whose dispatch entry matches no other picture type's
  kUnsetMacroblock,   // a macroblock buffer finished that no macroblock of the picture set up
  kHeaderBudget,      // more start codes or pictures read than a picture's search can need
  kRaw8Copy,          // a RAW8 copy whose picture or image buffer does not lie in the game's memory
  kCount,
};
// Logs text the first time the guard is met.
void mpeg_log_once(MpegGuard guard, const char* text);
// The next n bits (1 to 32) of a SysBitReader's cache, not consumed, as _sysbitNext gives them.
int32_t sysbit_peek(GuestAddr reader, int32_t n);

// The host-side mark of a state whose start-code search gave up (no start code within reach):
// the header reader then ends as at a sequence end instead of searching for ever.
void mpeg_set_start_code_given_up(GuestAddr st, bool given_up);
bool mpeg_start_code_given_up(GuestAddr st);

// The library's walks over the stream and its waits on the hardware take their cost from the
// frame's work share a step at a time; a step the share cannot give ends the walk where it
// stands. One poll of a wait on the IPU or a DMA channel (a register read and its test, with the
// spin point or the no-data count the wait makes): the units of a poll of the hardware waits, a
// register read and a spin point, 22 ns measured (bench/hardware_work_bench.cpp BM_WaitPoll). A
// wait that the share cannot give a poll ends as after an IPU error: the step goes on with what
// the registers show.
constexpr uint64_t kMpegPollUnits = 25;
// One start code found, read and handed to its parser (a slice's header and first increment, an
// extension, user data, a picture's header and its decode or skip dispatched): the header
// search's code, 489 ns measured (bench/movie_walks_bench.cpp BM_NextHeaderCodes, a group of
// pictures' header the dearest).
constexpr uint64_t kMpegHeaderCodeUnits = 490;
// One byte of the stream passed by one IPU command waited for (a start-code search's look and
// skip) or one VDEC code read: the start-code search's byte, 55 ns measured
// (bench/movie_walks_bench.cpp BM_StartCodeSearch: a mebibyte of stuffing, 57 ms).
constexpr uint64_t kMpegStreamByteUnits = 60;
// One byte of a picture's extra information: its extra bit read and the byte flushed, two IPU
// commands waited for, 98.7 to 100.7 ns measured (bench/movie_walks_bench.cpp
// BM_ExtraInformationBytes: a mebibyte of set bits, 92 to 94 ms, beside 57 to 59 ns a byte of
// the start-code search's).
constexpr uint64_t kMpegExtraInformationByteUnits = 110;

// Tests: the log-once flags of the library back to unsaid.
void movie_library_reset_for_tests();

}  // namespace gm3::game
