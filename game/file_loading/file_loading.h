// The file server's records, globals and game-data texts: the request slots of the sector
// loader, the pack table, the device prefix and the RPC clients of the I/O processor.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"

namespace gm3::game {

constexpr uint32_t kSectorBytes = 2048;

// A step of the wait for all loads takes its own work from the frame's work share: the answers
// asked, the file server's calls and the blank's, 28.9 ns a step measured
// (bench/load_wait_bench.cpp BM_LoadWait/1); the callees' work is theirs. Each step waits for a
// vertical blank, a frame of its own on the console: a share gives some 34 million steps,
// months of waiting, so a load the console waits for never meets a spent one.
inline constexpr uint64_t kLoadWaitStepUnits = 29;
// A round of the wait for one file, the same way: at its dearest the name looked for among 86
// loaded banks of one row and along 20 queued requests (the comparisons' own work theirs), the
// pump's calls and the blank's: 781-803 ns a round (bench/loading_walks_bench.cpp
// BM_LoadWaitFile), rounded up. A share gives over a million rounds, hours of blanks.
inline constexpr uint64_t kLoadWaitFileRoundUnits = 810;

// The length of the text at s, counted up to kLimit bytes (the caller's buffer for it): a
// text that fills them is counted as kLimit long.
template <uint32_t kLimit>
uint32_t text_length_within(GuestAddr s) {
  uint32_t n = 0;
  // bound: a fixed table's size (the kLimit bytes of the caller's buffer for the text)
  while (n < kLimit && mem_read8(s + n) != 0) ++n;
  return n;
}

// ---- Request slots -------------------------------------------------------------------------

// FlRequest: one slot of gReqRd (112 bytes).
namespace fl_request {
constexpr uint32_t kFlags = 0;         // u32: bit 0 open pending, bit 1 read pending
constexpr uint32_t kHandle = 4;        // u32: 0 = free slot
constexpr uint32_t kPath = 8;          // 56 bytes: plain file's disc path, empty when packed
constexpr uint32_t kPathBytes = 56;
constexpr uint32_t kPackIndex = 64;    // s32: pack entry, -1 for a plain file
constexpr uint32_t kPosition = 68;     // s32: read position in sectors from the file's start
constexpr uint32_t kState = 72;        // s16
constexpr uint32_t kSize = 80;         // s32: bytes, -1 while unknown or missing
constexpr uint32_t kBuffer = 84;       // u32: destination of the queued read
constexpr uint32_t kReadSector = 88;   // s32
constexpr uint32_t kReadCount = 92;    // s32: -1 = to the end of the file
constexpr uint32_t kXferBuffer = 96;   // u32
constexpr uint32_t kXferSector = 100;  // u32
constexpr uint32_t kXferRemaining = 104;  // s32
constexpr uint32_t kFileSector = 108;  // s32: absolute first sector of the file
constexpr uint32_t kBytes = 112;
constexpr uint32_t kOpenPending = 1, kReadPending = 2;
}  // namespace fl_request

constexpr uint32_t kRequestSlots = 20;
constexpr GuestAddr kReqRd = 0x0194E3E0;  // gReqRd
inline GuestAddr request_slot(uint32_t i) { return kReqRd + i * fl_request::kBytes; }
// The request slot that holds the handle (0 matches nothing), or 0.
GuestAddr request_slot_of(uint32_t handle);
// Whether the request of a slot ended without its file: a file the disc does not have, or a
// request whose step the state table left out. Its size then reads below 0.
inline bool request_failed(GuestAddr slot) { return slot != 0 && static_cast<int32_t>(mem_read32(slot + fl_request::kSize)) < 0; }

// The polls of the loader (its calls) a request with work takes at the longest. One request is
// served in five calls (a plain file's open, its size query and reply, the read's issue and its
// end; a packed file in fewer), and two more while it yields its turn; every other slot of the
// table may be served before it, and a stream being opened holds the disc for as long as the
// load wait lets it open (600 passes). A request with work that many polls after it was opened
// or given its read ends as a failure, as the abort ends it, whatever its state word holds.
constexpr uint32_t kRequestServedPolls = 7;
constexpr uint32_t kStreamOpenPolls = 600;
constexpr uint32_t kRequestWaitPolls = kStreamOpenPolls + kRequestSlots * kRequestServedPolls + 1;
// Ends the request of the handle as the abort ends it, without its file (its size below 0, so
// that a load of it fails): its flags cleared and the loader handed on to the next slot. Said
// once a request with `why`. False for a handle that no slot holds.
bool end_request_failed(uint32_t handle, const char* why);
// The single-file loader's steps on one file at the longest: its open and at most two reads (all
// sectors but the last, then the last), each a request of the loader above, and a step for each
// phase between. A head still there after that many steps ends as a failure, as a refused read
// ends it, whatever its phase holds.
constexpr uint32_t kSingleLoadHeadSteps = 3 * kRequestWaitPolls + 16;
// The multi-load's steps on one file without a further sector read at the longest: an open and a
// read (its header, its body, or a chunk of it), each a request of the loader above, and a step
// for each phase between. A head that reads no further sector within them ends as a refused file
// does, whatever its phase holds.
constexpr uint32_t kMltLoadStepsWithoutProgress = 2 * kRequestWaitPolls + 16;

inline constexpr GuestGlobal<uint32_t> gHandleCounter{0x0193E310};
inline constexpr GuestGlobal<int32_t> IR{0x0193E314};
inline constexpr GuestGlobal<int32_t> sDivReadWait_232{0x0193E318};
inline constexpr GuestGlobal<int32_t> sReadSect_231{0x0193E31C};
constexpr GuestAddr kValIOPGetFileLen = 0x0193E350;  // gValIOPGetFileLen, 16 bytes
constexpr GuestAddr kFileNameToIOP = 0x0193E360;     // sFileNameToIOP, 64 bytes
constexpr GuestAddr kCdMode_230 = 0x019398B0;        // cdMode$230
inline constexpr GuestGlobal<int32_t> gADSOpenSync{0x01943888};
constexpr uint32_t kEEStatDiscBusy = 80;  // word of the sound driver's status block

// The state dispatch table (game data) and the handlers inside FlProc's code.
constexpr GuestAddr kFlProcStateTable = 0x01934A20;
constexpr uint32_t kFlProcStates = 22;
namespace flproc_handler {
constexpr uint32_t kOpen = 0x0189E1E8, kSizeQuery = 0x0189E230, kSizeReply = 0x0189E298,
                   kIdle = 0x0189E314, kYield = 0x0189E39C, kResolve = 0x0189E3C4, kSetup = 0x0189E4A0,
                   kIssue = 0x0189E528, kComplete = 0x0189E5F0, kPause = 0x0189E6CC, kCountDown = 0x0189E6E4,
                   kDone = 0x0189E700, kAbort = 0x0189E750, kNothing = 0x0189E774;
}  // namespace flproc_handler

// Texts of the loader (game data).
constexpr GuestAddr kMsgSlotsFull = 0x01934AE0;
constexpr GuestAddr kMsgReadUnknownHandle = 0x01934A80;
constexpr GuestAddr kMsgCloseUnknownHandle = 0x01934AB0;
constexpr GuestAddr kMsgExecuteUnknownHandle = 0x01934B20;
constexpr GuestAddr kEmptyDirText = 0x01934B08;
constexpr GuestAddr kPathSuffixText = 0x01934B10;
constexpr GuestAddr kPathPrefixText = 0x01934B18;
constexpr GuestAddr kMsgCannotOpen = 0x01934B50;
constexpr GuestAddr kMsgSizeQueryFailed = 0x01934E00;

// The size query to the file server on the I/O processor.
constexpr uint32_t kFileServerId = 0x51454C41;
constexpr uint32_t kSizeQuerySendBytes = 64, kSizeQueryReplyBytes = 16;

// ---- Pack table ----------------------------------------------------------------------------

// FlPackEntry (32 bytes), also the record of the table file.
namespace fl_pack_entry {
constexpr uint32_t kName = 0;  // 20 bytes, NUL-terminated
constexpr uint32_t kNameBytes = 20;
constexpr uint32_t kSize = 20;         // s32 bytes
constexpr uint32_t kStartSector = 24;  // s32
constexpr uint32_t kSectorCount = 28;  // s32
constexpr uint32_t kBytes = 32;
}  // namespace fl_pack_entry

constexpr GuestAddr kFlPackInfo = 0x0194ECC0;  // gFlPackInfo
constexpr uint32_t kFlPackEntries = 1100;
constexpr int32_t kFlPackTableMaxBytes = 35200;
inline GuestAddr pack_entry(uint32_t i) { return kFlPackInfo + i * fl_pack_entry::kBytes; }
inline constexpr GuestGlobal<int32_t> gNumFlPackFiles{0x0193E340};
constexpr GuestAddr kBuf1Sect = 0x01957640;  // gBuf1Sect, 2048 bytes
constexpr uint32_t kPackHeaderEntries = 0, kPackHeaderSectors = 8;

constexpr GuestAddr kPackTableName = 0x01934B90;
constexpr GuestAddr kMsgNoPackTable = 0x01934BB0;
constexpr GuestAddr kMsgPackTableTooLong = 0x01934BE0;
constexpr GuestAddr kPackFileName = 0x01934C10;
constexpr GuestAddr kMsgNoPackFile = 0x01934C30;

// Costume redirections (game data).
constexpr GuestAddr kCostumeTargets = 0x01935768;  // + 32 i
constexpr GuestAddr kCostumeSet1 = 0x01935778;     // + 32 i
constexpr GuestAddr kCostumeSet2 = 0x019359C8;     // + 16 i
constexpr GuestAddr kCostumeSet3 = 0x01935AF8;     // + 16 i
constexpr GuestAddr kCostumeSet4 = 0x01935C28;     // + 16 i
constexpr uint32_t kCostumeNames = 19;
constexpr GuestAddr kCommonTargets = 0x01935D58;   // + 32 j
constexpr GuestAddr kCommonSources = 0x01935D68;   // + 32 j
constexpr uint32_t kCommonPairs = 25;
constexpr GuestAddr kCostumeCaseTable = 0x01936080;
constexpr uint32_t kCostumeCases = 6;
namespace costume_case {
constexpr uint32_t kReload = 0x018C2E3C, kReloadCommon = 0x018C2E4C, kSet1 = 0x018C2E5C, kSet2 = 0x018C2FE0,
                   kSet3 = 0x018C3164, kSet4 = 0x018C32E8;
}  // namespace costume_case
constexpr GuestAddr kSectInfoSourceText = 0x01936098;
constexpr GuestAddr kSectInfoTitle = 0x019360A8;
constexpr GuestAddr kSectInfoFormat = 0x019360B8;
constexpr uint32_t kSectInfoTargetLine = 2729, kSectInfoSourceLine = 2734;

// ---- I/O processor start-up ----------------------------------------------------------------

constexpr GuestAddr kDeviceName = 0x0193E320;  // gDeviceName, 32 bytes
constexpr GuestAddr kDevicePrefixText = 0x01934C60;  // 9 bytes
constexpr GuestAddr kMsgReboot = 0x01934C70;
constexpr GuestAddr kIopImagePath = 0x01934CA0;
constexpr GuestAddr kIopModuleNames = 0x01934CC0;  // + 32 i
constexpr uint32_t kIopModules = 10;
constexpr GuestAddr kSCD = 0x0193E3A0;  // gSCD: three 40-byte RPC client records
constexpr uint32_t kRpcClientBytes = 40;
constexpr GuestAddr kSCDFileServer = kSCD + kRpcClientBytes;
constexpr GuestAddr kBindNames[3] = {0x01934E30, 0x01934E40, 0x01934E58};
constexpr uint32_t kServerIds[3] = {0x51454C40, 0x51454C41, 0x51454C42};

// ---- Bank table -----------------------------------------------------------------------------

constexpr GuestAddr kFileServerSourceText = 0x01936098;  // the source-file text of the reports
constexpr GuestAddr kBankInUseTitleFormat = 0x01936210;  // name, first row, last row of the drawn bank
constexpr GuestAddr kBankInUseFormat = 0x01936230;       // name, first row, last row of the new bank
constexpr uint32_t kBankInUseBelowLine = 1588, kBankInUseRangeLine = 1604;
constexpr uint32_t kBankInUseTitleBytes = 64;

// ---- Multi-load queue and state machine ----------------------------------------------------

// FSMltQueEntry: one entry of FQue (64 bytes).
namespace mlt_entry {
constexpr uint32_t kDir = 0;    // 16 bytes: the kind's directory text
constexpr uint32_t kDirBytes = 16;
constexpr uint32_t kName = 16;  // 32 bytes, NUL-terminated; first byte 0 = free entry
constexpr uint32_t kNameBytes = 32;
constexpr uint32_t kKind = 48;    // s32
constexpr uint32_t kBank = 52;    // s32: negative = the row in the file's header
constexpr uint32_t kRows = 56;    // s32: 0 or less = the count in the file's header
constexpr uint32_t kHandle = 60;  // s32
constexpr uint32_t kBytes = 64;
}  // namespace mlt_entry

constexpr GuestAddr kFQue = 0x01C833C0;
constexpr uint32_t kFQueEntries = 20;
inline GuestAddr que_entry(uint32_t i) { return kFQue + i * mlt_entry::kBytes; }
// FSMltLoad's note that an entry stayed after twenty cancels is given again (for tests).
void reset_mlt_load_said();

inline constexpr GuestGlobal<int32_t> HandleCounter{0x01942B48};
inline constexpr GuestGlobal<int32_t> Phase{0x01942B4C};
inline constexpr GuestGlobal<int32_t> FH{0x01942B50};
inline constexpr GuestGlobal<int32_t> LoadNowSects{0x01942B54};
inline constexpr GuestGlobal<int32_t> LoadTotalSects{0x01942B58};
inline constexpr GuestGlobal<int32_t> sRsect_252{0x01942CD0};
constexpr GuestAddr kOpenFile = 0x01942D10;  // 56 bytes: dir and name of the open file
constexpr uint32_t kOpenFileBytes = 56;
inline constexpr GuestGlobal<uint8_t> sFirstCheck{0x01939C8C};  // gp-22884; 1 again at each game start
inline constexpr GuestGlobal<int32_t> sErrCount{0x0193F774};

// Texts of the queue's reports (game data).
constexpr GuestAddr kMsgResidentBankTitle = 0x01936260;
constexpr GuestAddr kMsgResidentBankFormat = 0x01936280;
constexpr GuestAddr kMsgQueueFullTitle = 0x01936290;
constexpr GuestAddr kMsgQueueFullFormat = 0x019362A0;
constexpr uint32_t kResidentBankLine = 1120, kQueueFullLine = 1160;

// Texts of the state machine (game data).
constexpr GuestAddr kMsgOpenFailedTitle = 0x019362B0, kMsgOpenFailedFormat = 0x019362C8;
constexpr GuestAddr kMsgFirstSectorTitle = 0x019362E0, kMsgReadFormat = 0x019360D8;
constexpr GuestAddr kMsgBodyTitle = 0x019362F8;
constexpr GuestAddr kMsgRestart = 0x01936308;
constexpr GuestAddr kDirResidentText = 0x01936390, kDirSceneText = 0x019363A0, kDirCharacterText = 0x019363B0;
constexpr GuestAddr kMsgBadKindTitle = 0x019363C0, kMsgBadKindFormat = 0x019363D0;
constexpr uint32_t kOpenFailedLine = 1700, kFirstSectorLine = 1720, kBodyLine = 1780, kChunkLine = 1800,
                   kBadKindLine = 2000;
constexpr uint32_t kBehaviourTag = 0x52564842;  // "BHVR"
constexpr uint32_t kSumMarker = 0x77777777;
// Fields of a plain file's first sector.
namespace plain_header {
constexpr uint32_t kSize = 0, kTag = 4, kBankRow = 30, kBankRows = 32;
constexpr uint32_t kBehaviourMarker = 36, kBehaviourSum = 40, kBehaviourSumFrom = 64;
constexpr uint32_t kMarker = 68, kSum = 72, kSumFrom = 128;
}  // namespace plain_header
// Re-reads after byte-sum mismatches before a file is refused.
constexpr int kMaxSumRereads = 3;

// Texts of the queries' reports (game data).
constexpr GuestAddr kMsgDrawBankTitle = 0x019361C0, kMsgDrawBankFormat = 0x019361E0;
constexpr GuestAddr kMsgWaitFileTitle = 0x01936130;
constexpr GuestAddr kMsgWaitFileFormat = 0x01936150;      // the name
constexpr GuestAddr kMsgWaitFileBankFormat = 0x01936180;  // the name, the bank
constexpr uint32_t kDrawBankLine = 1884, kWaitFileLine = 2021, kWaitFileBankLine = 2054;

// ---- Single-file loader --------------------------------------------------------------------

// FSPreLoadEntry: one entry of sPreLoad (56 bytes).
namespace pre_load_entry {
constexpr uint32_t kHandle = 0;  // s32: 0 = free entry
constexpr uint32_t kDir = 4;     // 16 bytes, NUL-terminated
constexpr uint32_t kDirBytes = 16;
constexpr uint32_t kName = 20;   // 32 bytes, NUL-terminated
constexpr uint32_t kNameBytes = 32;
constexpr uint32_t kDest = 52;   // u32: guest address of the destination
constexpr uint32_t kBytes = 56;
}  // namespace pre_load_entry

constexpr GuestAddr kPreLoad = 0x01942B80;  // sPreLoad
constexpr uint32_t kPreLoadEntries = 6;
inline GuestAddr pre_load_entry_at(uint32_t i) { return kPreLoad + i * pre_load_entry::kBytes; }

inline constexpr GuestGlobal<int32_t> sPreRsects_914{0x01942B5C};  // sPreRsects$914
inline constexpr GuestGlobal<int32_t> sPreLoadNowSects{0x01942B60};
inline constexpr GuestGlobal<int32_t> sPreLoadSects{0x01942B64};
inline constexpr GuestGlobal<int32_t> sPreLoadSize{0x01942B68};
inline constexpr GuestGlobal<int32_t> sPreLoadFileHandle{0x01942B6C};
inline constexpr GuestGlobal<int32_t> sPreLoadPhase{0x01942B70};
inline constexpr GuestGlobal<int32_t> sPreLoadHandleCounter{0x01942B74};
constexpr GuestAddr kBufLastSector = 0x01C643C0;  // BufLastSector, 2048 bytes

// Texts of the single-file loader's reports (game data).
constexpr GuestAddr kMsgPreLoadFullTitle = 0x01936110;
constexpr GuestAddr kMsgPreLoadNoSizeTitle = 0x019360C8;
constexpr GuestAddr kMsgPreLoadOpenTitle = 0x019360E0, kMsgPreLoadOpenFormat = 0x019360F0;  // dir, name
constexpr GuestAddr kMsgPreLoadReadTitle = 0x01936100;
constexpr GuestAddr kMsgPreLoadNameFormat = kMsgReadFormat;  // the name
constexpr uint32_t kPreLoadFullLine = 2368, kPreLoadNoSizeLine = 2495, kPreLoadOpenLine = 2509,
                   kPreLoadReadLine = 2537;

// ---- Compressed file stream ------------------------------------------------------------------

constexpr uint32_t kCompressedTag = 0x474D3358;  // "X3MG" at +4 of the header sector
namespace compressed_header {
constexpr uint32_t kDiscSize = 0;      // u32: bytes on the disc, header sector included
constexpr uint32_t kTag = 4;           // u32
constexpr uint32_t kUnpackedSize = 8;  // u32
constexpr uint32_t kEscape = 12;       // u8
constexpr uint32_t kDictionary = 28;   // 501 x u32
constexpr uint32_t kDictionaryWords = 501;
constexpr uint32_t kBankRow = 2032;    // s16
constexpr uint32_t kBankRows = 2034;   // s16
}  // namespace compressed_header

constexpr GuestAddr kExtBufTmp = 0x01942D00;  // 12 bytes: an item cut by the end of a chunk
constexpr uint32_t kExtBufTmpBytes = 12;
inline constexpr GuestGlobal<int32_t> ExtBufTmpIdx{0x01942CD4};
inline constexpr GuestGlobal<uint32_t> ExtWrPtr{0x01942D0C};
constexpr GuestAddr kExtBuf = 0x01C64BC0;        // 60 sectors
constexpr uint32_t kExtBufSectors = 60;
constexpr GuestAddr kBuf1stSector = 0x01C82BC0;  // the header sector, right after ExtBuf
inline constexpr GuestGlobal<uint32_t> pGM3H{0x01939E90};

// The operation and resume tables (game data) and the entries they name.
constexpr GuestAddr kExtractOperationTable = 0x01936330;
constexpr GuestAddr kExtractResumeTable = 0x01936360;
constexpr uint32_t kExtractTableWords = 11;
namespace extract_op {
constexpr uint32_t kEscaped = 0x018C75F8, kByteRun = 0x018C7668, kHalfRun = 0x018C77D0, kWordRun = 0x018C7950,
                   kDelta = 0x018C7AD8, kExtDictionary = 0x018C7B50, kDictionary = 0x018C7BCC,
                   kNothing = 0x018C7C64;
}  // namespace extract_op
namespace extract_resume {
constexpr uint32_t kLength2 = 0x018C752C, kLength4 = 0x018C7534, kLength5 = 0x018C753C, kLength7 = 0x018C7544,
                   kLength3 = 0x018C754C, kError = 0x018C7554, kLength3b = 0x018C757C, kLength2b = 0x018C7584;
}  // namespace extract_resume
constexpr GuestAddr kExtractErrorTitle = 0x01936318;
constexpr GuestAddr kExtractErrorFormat = 0x01936328;
constexpr uint32_t kExtractErrorLine = 563;

// The end of the block Extract unpacks into (0 = none): output past it is dropped, with one
// log line. The multi-loader sets it for each compressed file.
void extract_set_output_limit(GuestAddr end);
// True once output was dropped since the limit was last set.
bool extract_output_overflowed();

// ---- Error report --------------------------------------------------------------------------

constexpr GuestAddr kFsErrorLineFormat = 0x019363D8;
constexpr uint32_t kFsErrorBufferBytes = 512;

// ---- Polling sites ------------------------------------------------------------------------

// The pcs that the file server's polling loops hand to spin_point: sites of ours, outside
// the game's code, one per loop.
constexpr uint32_t kSpinSiteIopStartup = 0x0FF16000;
constexpr uint32_t kSpinSiteFlLoad = 0x0FF16010;
constexpr uint32_t kSpinSiteLoadEnd = 0x0FF16020;

// ---- Helpers for native bodies -------------------------------------------------------------

// A stretch of the guest stack for a function's locals.
using StackLocals = GuestStackFrame;

// Calls fn with the arguments in a0-a3 and t0-t3 (32-bit values, sign-extended as the
// console's registers hold them); returns v0.
inline uint32_t invoke(Ctx* ctx, GuestFn fn, std::initializer_list<uint32_t> args = {}) {
  static constexpr int kRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
  int k = 0;
  for (uint32_t v : args) ctx->set_r32(kRegs[k++], v);
  call_game(ctx, fn);
  return ctx->v0();
}
inline int32_t invoke_s32(Ctx* ctx, GuestFn fn, std::initializer_list<uint32_t> args = {}) {
  return static_cast<int32_t>(invoke(ctx, fn, args));
}

}  // namespace gm3::game
