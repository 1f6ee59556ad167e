// The sound code's shared data: the command queue, the driver's RPC clients and buffers, the
// status block the driver keeps, the callback server's records, the shared argument blocks,
// and the records that the driver layer and the game-level sound layer both use. Every sound
// global is defined here once; the record layouts are named offsets.
//
// Most sound globals are known only by their symbol (the executable's symbol table places
// them); the few whose addresses are fixed by the global pointer carry them.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/code_data/sound_sites.h"
#include "runtime/core/ctx.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// A game variable of type T known by its symbol.
template <typename T>
class SymbolGlobal {
 public:
  explicit constexpr SymbolGlobal(const char* name) : sym_(name) {}
  const char* name() const { return sym_.name(); }
  GuestAddr addr() const { return sym_.addr(); }
  T get() const { return guest_global_detail::read<T>(addr()); }
  void set(const T& v) const { guest_global_detail::write<T>(addr(), v); }
  operator T() const { return get(); }
  const SymbolGlobal& operator=(const T& v) const {
    set(v);
    return *this;
  }

 private:
  DataSymbol sym_;
};

// Memory that the driver side or an RPC end function changes is used through this alias.
constexpr uint32_t kUncached = 0x20000000;

// ---- Status block and callback flags (fixed by the global pointer) ----------------------------

constexpr GuestAddr kEEStat = 0x01943A40;  // gEEStat, 128 bytes (gp + 0x4450)
constexpr uint32_t kEEStatBytes = 128;
namespace ee_stat {
constexpr uint32_t kStreamPlaying = 32;  // driver request 0x030000
constexpr uint32_t kWord48 = 48;         // driver request 0x020000
constexpr uint32_t kStreamStatus = 64;   // driver request 0x040000
constexpr uint32_t kDiscBusy = 80;       // driver request 0x050000
constexpr uint32_t kStreamSetUpDone = 1, kStreamStartTaken = 2;  // bits of kStreamStatus
}  // namespace ee_stat

constexpr GuestAddr kVtEE_IOPCallBack = 0x01943A00;  // gVtEE_IOPCallBack, 16 bytes (gp + 0x4410)
constexpr uint32_t kVtEE_IOPCallBackBytes = 16;
constexpr uint32_t kCallBackWave = 1, kCallBackData = 2;  // bits of its first word

// ---- Command queue -----------------------------------------------------------------------------

// One record of RingBuff (12 bytes).
namespace ring_record {
constexpr uint32_t kCommand = 0, kArgs = 4, kReply = 8;
constexpr uint32_t kBytes = 12;
}  // namespace ring_record
constexpr uint32_t kRingRecords = 64;

inline SymbolGlobal<uint32_t> RingBuff{"RingBuff"};  // 768 bytes; only addr() is used
inline SymbolGlobal<uint32_t> wp{"wp"};
inline SymbolGlobal<uint32_t> rp{"rp"};
inline SymbolGlobal<int32_t> fss_sid{"fss_sid"};
inline SymbolGlobal<int32_t> fss_tid{"fss_tid"};
inline SymbolGlobal<uint32_t> fss_stack{"fss_stack"};  // 4096 bytes
constexpr uint32_t kFssStackBytes = 4096;

// ---- Driver RPC -------------------------------------------------------------------------------

constexpr uint32_t kDriverServerId = 0x77777777;       // ordinary path
constexpr uint32_t kDriverServerId2 = 0x77777778;      // no-wait path
constexpr uint32_t kEECallbackServerId = 0x77777779;   // the EE's server for the driver
inline SymbolGlobal<uint32_t> gEE_CliendData{"gEE_CliendData"};      // 40-byte client record
inline SymbolGlobal<uint32_t> gEE_CliendData_2{"gEE_CliendData_2"};  // 40-byte client record
inline SymbolGlobal<uint32_t> gEE_RetBuf{"gEE_RetBuf"};              // 6144 bytes
inline SymbolGlobal<uint32_t> gEE_RetBuf_2{"gEE_RetBuf_2"};          // 6144 bytes
inline SymbolGlobal<uint32_t> mySifCBFunc{"mySifCBFunc"};
constexpr uint32_t kRpcClientServerWord = 36;  // non-zero once bound
constexpr uint32_t kRetBufBytes = 6144;

// ---- Callback server and transfers ---------------------------------------------------------------

inline SymbolGlobal<uint32_t> gEEComRecieveTHSemaParam{"gEEComRecieveTHSemaParam"};  // 24 bytes
inline SymbolGlobal<int32_t> gEEComRecieveTHSemaID{"gEEComRecieveTHSemaID"};
inline SymbolGlobal<uint32_t> gEEComRecieveTHParam{"gEEComRecieveTHParam"};  // 48 bytes
inline SymbolGlobal<int32_t> gEEComRecieveTHID{"gEEComRecieveTHID"};
inline SymbolGlobal<uint32_t> gEEComRecieveTH_Stack{"gEEComRecieveTH_Stack"};  // 4096 bytes
inline SymbolGlobal<uint32_t> EESd{"EESd"};  // 68-byte server record
inline SymbolGlobal<uint32_t> EEQd{"EEQd"};  // 24-byte queue record
inline SymbolGlobal<uint32_t> gEE_RpcArg{"gEE_RpcArg"};  // 6144-byte receive buffer
inline SymbolGlobal<int32_t> retVal{"retVal"};
inline SymbolGlobal<uint16_t> snddrvComMode{"snddrvComMode"};
inline SymbolGlobal<uint32_t> gTransDmaDataEEToIOP{"gTransDmaDataEEToIOP"};  // 16-byte descriptor
inline SymbolGlobal<uint32_t> gTransDmaDataEEToIOPCueNo{"gTransDmaDataEEToIOPCueNo"};
inline SymbolGlobal<uint32_t> gAdrIOPStat{"gAdrIOPStat"};
// The SIF DMA descriptor (16 bytes).
namespace sif_dma {
constexpr uint32_t kSource = 0, kDest = 4, kSize = 8, kMode = 12;
constexpr uint32_t kBytes = 16;
}  // namespace sif_dma
// A driver request's payload starts at +8 of the received data.
constexpr uint32_t kRequestPayload = 8;
// The I/O processor's memory (2 MB), which transfers from the EE must stay inside.
constexpr uint32_t kIopMemoryBytes = 0x200000;

// ---- Shared argument blocks --------------------------------------------------------------------

inline SymbolGlobal<uint32_t> gTransJSLCOM{"gTransJSLCOM"};  // 32 bytes
constexpr uint32_t kJslComBytes = 32;
inline SymbolGlobal<uint32_t> gTransJSL{"gTransJSL"};          // 176 bytes
inline SymbolGlobal<uint32_t> gTransJSLCOM2{"gTransJSLCOM2"};  // 1536 bytes
inline SymbolGlobal<uint32_t> gTransSER{"gTransSER"};          // 16 bytes
inline SymbolGlobal<uint32_t> gTransADS{"gTransADS"};          // 136 bytes: the stream player's block
constexpr uint32_t kTransJSLBytes = 176, kTransJSLCOM2Bytes = 1536, kTransSERBytes = 16, kTransADSBytes = 136;

// ---- Driver start-up ------------------------------------------------------------------------------

inline SymbolGlobal<uint32_t> gArg_VtDriverInit{"gArg_VtDriverInit"};  // 32 bytes
namespace driver_init {
constexpr uint32_t kWords = 0;       // four u32 at +0, +4, +8, +12
constexpr uint32_t kHalfwords = 16;  // six u16 from +16; the last (+26) is the communication mode
constexpr uint32_t kComMode = 26;
}  // namespace driver_init
// I/O-processor memory of the sound-effect and sequence banks.
inline SymbolGlobal<uint32_t> gSEHeapBD{"gSEHeapBD"};
inline SymbolGlobal<uint32_t> gSQHeapBD{"gSQHeapBD"};
constexpr uint32_t kSEHeapBytes = 0x32000, kSQHeapBytes = 0x3A000;

// The game's read-only data of the start-up.
constexpr GuestAddr kDriverModuleName = 0x01936960;  // 18 bytes with its NUL
constexpr uint32_t kDriverModuleNameBytes = 18;
constexpr GuestAddr kInitWordFormat = 0x01936978;
constexpr GuestAddr kInitHalfFormat = 0x01936980;

// ---- Settings and output effects -------------------------------------------------------------------

inline SymbolGlobal<int32_t> gStereo{"gStereo"};            // non-zero = stereo
inline SymbolGlobal<int32_t> gMasterVolSE{"gMasterVolSE"};  // master volume of sound effects
inline SymbolGlobal<int32_t> gMasterVolSQ{"gMasterVolSQ"};  // master volume of sequences
inline SymbolGlobal<int32_t> gSdEffectType{"gSdEffectType"};    // 2 x s32, one per core
inline SymbolGlobal<int32_t> gSdEffectDepth{"gSdEffectDepth"};  // 2 x s32, encoded depths
inline SymbolGlobal<uint32_t> effectJSLCOM{"effectJSLCOM"};     // 32 bytes
namespace effect_block {
constexpr uint32_t kCore = 8, kType = 12, kDepth = 16, kDepth2 = 20, kTypeChanged = 24;
}  // namespace effect_block

// ---- Staging buffer and upload lock -----------------------------------------------------------------

inline SymbolGlobal<int32_t> gUseSoundAlloc{"gUseSoundAlloc"};  // 1 while the staging buffer is lent
inline SymbolGlobal<int32_t> gExecDriver_2{"gExecDriver_2"};    // upload lock: 60 after a copy starts
constexpr int32_t kUploadLockSteps = 60;

// ---- Sound-effect banks --------------------------------------------------------------------------

// One record of gSELd (448 bytes).
namespace se_load {
constexpr uint32_t kHandle = 0;    // s32: 0 = record free
constexpr uint32_t kDir = 4;       // 56 bytes, upper case
constexpr uint32_t kName = 60;     // 56 bytes, upper case, without suffix
constexpr uint32_t kTextBytes = 56;
constexpr uint32_t kSpu2 = 116, kJls = 120;
constexpr uint32_t kPart1 = 124, kPart2 = 128, kTransBuffer = 132;  // IOP addresses
constexpr uint32_t kSize1 = 136, kSize2 = 140, kSize3 = 144;        // s32
constexpr uint32_t kState = 148, kRequest = 152, kFlags = 156, kStaging = 160, kStopWord = 164;
constexpr uint32_t kCommandBlock = 192;  // 32 bytes
constexpr uint32_t kRegistration = 256;  // 176 bytes
constexpr uint32_t kBytes = 448;
constexpr uint32_t kRegistered = 1;  // bit of kFlags
}  // namespace se_load
// The registration block of a bank (176 bytes).
namespace bank_registration {
constexpr uint32_t kPath = 0, kPathChars = 127;
constexpr uint32_t kPart2 = 128, kTransBuffer = 132, kSpu2 = 136, kZero = 140, kPart1 = 144, kSize3 = 152;
constexpr uint32_t kBytes = 176;
}  // namespace bank_registration
constexpr uint32_t kSELdRecords = 10;
inline constexpr GuestGlobal<uint32_t> gSELd{0x01C85400};  // 10 x 448 bytes
inline GuestAddr se_load_record(uint32_t i) { return gSELd.addr() + (i % kSELdRecords) * se_load::kBytes; }
// Whether the bank loader has a step for a load record's state: 0 to 13, 20 and 21. A record in
// any other state (damaged data) would stay loading for ever; its load ends as a failure.
inline bool se_load_state_has_step(uint32_t state) { return state <= 13 || state == 20 || state == 21; }
inline SymbolGlobal<int32_t> gSELdHandleCounter{"gSELdHandleCounter"};
inline SymbolGlobal<uint32_t> gLdi{"gLdi"};
// SdLoadSEProc's upload counts, statics whose words its code shows (the sequence loader has a
// pair of the same names); the file-name suffixes of a bank's three parts are texts its code
// passes (game/code_data/sound_sites.h).
inline constexpr sound_sites::UploadCount sTransSize{sound_sites::Loader::kEffects, false};
inline constexpr sound_sites::UploadCount sTransedSize{sound_sites::Loader::kEffects, true};
inline SymbolGlobal<uint32_t> sFname{"sFname"};  // 56 bytes
constexpr uint32_t kSETransferBytes = 204800;  // the IOP transfer buffer of part 3
constexpr uint32_t kPackPart1Size = 16;        // word of a pack entry: the size of part 1

// ---- Playing sound effects -------------------------------------------------------------------------

// One slot of gSdSE (84 bytes).
namespace sd_se {
constexpr uint32_t kHandle = 0, kJls = 4, kSeNumber = 8, kGroup = 12, kState = 16, kChannelBit = 20, kChannel = 24,
                   kDistanceStep = 28, kSourcePart = 32, kSourceBank = 36, kWord40 = 40, kFlags = 44, kPitch = 48,
                   kVolume = 52, kPan = 56, kVolumeScale = 60, kBankName = 64, kRoutine = 80;
constexpr uint32_t kBytes = 84;
constexpr uint32_t kBankNameChars = 15;
constexpr int32_t kNotSet = 999;          // pitch, volume or pan not set
constexpr int32_t kExclusiveGroup = 992;  // one sound of this group at a time
// Bits of kFlags: values changed and not yet sent, and the values SdSetParamSE takes.
constexpr uint32_t kVolumeChanged = 0x80000000, kPanChanged = 0x40000000, kPitchChanged = 0x20000000,
                   kVolumeScaleArg = 0x10000000, kDistanceStepArg = 0x00100000, kSourcePartArg = 0x00080000,
                   kSourceBankArg = 0x00040000, kNameArg = 0x00020000, kRoutineArg = 0x00010000,
                   kNeedsName = 0x00008000;
enum State : int32_t { kWaiting = 0, kKeyOnSent = 1, kSounding = 2 };
}  // namespace sd_se
constexpr uint32_t kSdSESlots = 34;
inline constexpr GuestGlobal<uint32_t> gSdSE{0x01C848C0};  // 34 x 84 bytes
constexpr uint32_t kSdSEBytes = kSdSESlots * sd_se::kBytes;
inline GuestAddr sd_se_slot(uint32_t i) { return gSdSE.addr() + i * sd_se::kBytes; }
// One record of gPlaySESp1 (52 bytes): the repeating sound effects.
namespace se_sp1 {
constexpr uint32_t kJls = 0, kFirstSe = 4, kGroup = 8, kDistanceStep = 12, kSourcePart = 16, kSourceBank = 20,
                   kRoutine = 24, kVariants = 28, kVolumeScale = 32, kInterval = 36, kLastTime = 40, kHandle = 44,
                   kPause = 48;
constexpr uint32_t kBytes = 52;
}  // namespace se_sp1
constexpr uint32_t kPlaySESp1Records = 5;
inline SymbolGlobal<uint32_t> gPlaySESp1{"gPlaySESp1"};  // 5 x 52 bytes
inline GuestAddr se_sp1_record(uint32_t i) { return gPlaySESp1.addr() + i * se_sp1::kBytes; }
inline SymbolGlobal<uint32_t> gSavePlaySESp1{"gSavePlaySESp1"};  // the saved copy, 5 x 52 bytes
constexpr uint32_t kPlaySESp1Bytes = kPlaySESp1Records * se_sp1::kBytes;
// The voice-stop command's block (32 bytes).
inline SymbolGlobal<uint32_t> seStopJSLCOM{"seStopJSLCOM"};
namespace se_stop {
constexpr uint32_t kZero = 8, kVoices = 12, kMode = 16;
constexpr uint32_t kModeNow = 0x80000000, kModeRelease = 0x4000000D;
}  // namespace se_stop
constexpr uint32_t kAllVoices = 0xFFFFFF;  // voices 0..23
constexpr uint32_t kSEChannels = 22;
inline SymbolGlobal<int32_t> gSdSEHandleCounter{"gSdSEHandleCounter"};
inline SymbolGlobal<uint32_t> gSdSEKeyOnCH{"gSdSEKeyOnCH"};  // channels the driver reports sounding
inline SymbolGlobal<int32_t> gSEi{"gSEi"};
inline SymbolGlobal<int32_t> sIdxUpdate{"sIdxUpdate"};
inline SymbolGlobal<uint32_t> sBitRingCH{"sBitRingCH"};
inline SymbolGlobal<uint32_t> sBitLastSupplyCH{"sBitLastSupplyCH"};
inline SymbolGlobal<uint32_t> sNext{"sNext$117"};  // SdRnd's state

// ---- Game data: the bank-prefix and stream tables, the game-level sound state -----------------------

// gFileSE: 7 records of 12 bytes; a record whose text pointer is 0 ends the list.
inline SymbolGlobal<uint32_t> gFileSE{"gFileSE"};
namespace file_se {
constexpr uint32_t kPrefix = 0, kJls = 4, kLoadParam = 8;
constexpr uint32_t kBytes = 12;
constexpr uint32_t kRecords = 7;
constexpr uint32_t kPlayRecords = 6;  // the records that play and stop search
constexpr int32_t kFallbackJls = 4;
}  // namespace file_se
// gFileADS: 31 records of 20 bytes; an empty name ends the list.
inline SymbolGlobal<uint32_t> gFileADS{"gFileADS"};
namespace file_ads {
constexpr uint32_t kName = 0, kParam = 16;
constexpr uint32_t kBytes = 20;
constexpr uint32_t kRecords = 31;
}  // namespace file_ads
// Non-zero while a letterbox demo runs.
inline SymbolGlobal<int32_t> gDemoStartFlg{"gDemoStartFlg"};

// ---- Sequences and the background music -------------------------------------------------------

// gSQLd: the two sequence slots of 448 bytes (slot 0 holds the current background music).
inline SymbolGlobal<uint32_t> gSQLd{"gSQLd"};
namespace sq_load {
constexpr uint32_t kFile = 0, kName = 56, kTextBytes = 56;  // first name byte 0: slot empty
constexpr uint32_t kEffectType = 112, kEffectDepth = 116, kThird = 120, kState = 148, kVolume = 156,
                   kFlags = 160, kFifth = 164, kTargetVolume = 172;
constexpr uint32_t kBytes = 448;
constexpr uint32_t kStop = 1, kVolumeChanged = 2, kFade = 4;  // bits of kFlags
}  // namespace sq_load
constexpr uint32_t kSQLdSlots = 2;
inline GuestAddr sq_load_slot(uint32_t i) { return gSQLd.addr() + (i % kSQLdSlots) * sq_load::kBytes; }
// gFileSQ: the sequence table, 14 records of 20 bytes; a name pointer of 0 ends it.
inline SymbolGlobal<uint32_t> gFileSQ{"gFileSQ"};
namespace file_sq {
constexpr uint32_t kName = 0, kThird = 4, kEffectType = 8, kEffectDepth = 12;
constexpr uint32_t kBytes = 20;
constexpr uint32_t kRecords = 14;
}  // namespace file_sq
// sLoopSE: the looping effects by bank, 13 records of 44 bytes (the first 12 searched).
inline SymbolGlobal<uint32_t> sLoopSE{"sLoopSE"};
namespace loop_se {
constexpr uint32_t kBankName = 0, kNumbers = 4, kNumberCount = 10;
constexpr uint32_t kBytes = 44;
constexpr uint32_t kSearched = 12;
constexpr int32_t kEnd = 255;
}  // namespace loop_se
// The stage music code of the last sequence played with a code (0 none), and the chase music
// state (0 none, 1-4 the chase music of that branch).
inline SymbolGlobal<int32_t> gPlayingStageBGM{"gPlayingStageBGM"};
inline SymbolGlobal<int32_t> gPlayingChaseBGM{"gPlayingChaseBGM"};

// ---- Streamed audio ---------------------------------------------------------------------------------

// gPlayADS (144 bytes): the stream player's record.
namespace play_ads {
constexpr uint32_t kName = 0, kNameChars = 55;  // 56 bytes, upper case
constexpr uint32_t kVolume = 56, kLoop = 60, kReplay = 64, kFade = 68;
constexpr uint32_t kBytes = 144;
}  // namespace play_ads
// gTransADS as the stream start fills it (136 bytes).
namespace trans_ads {
constexpr uint32_t kMode = 0, kWord4 = 4, kPath = 8, kPathChars = 63, kLoop = 72, kWord76 = 76, kWord80 = 80,
                   kWord92 = 92, kVoice1 = 96, kVoice2 = 100, kVolume = 104, kPackStart = 128;
}  // namespace trans_ads
inline SymbolGlobal<uint32_t> gPlayADS{"gPlayADS"};
inline constexpr GuestGlobal<int32_t> gSdADSPhase{0x01943884};  // gp + 17044, read by the load-wait wrapper
inline SymbolGlobal<int32_t> gSdADSStop{"gSdADSStop"};
inline SymbolGlobal<int32_t> gMasterVolADS{"gMasterVolADS"};
inline SymbolGlobal<int32_t> sLoopWait{"sLoopWait"};
// The two folder texts of stream paths are texts SdPlayStream's code passes (one for names that
// begin with a digit): sound_sites::stream_folder.

// ---- The sound library's remote calls --------------------------------------------------------------

constexpr GuestAddr kSdRemoteBlock = 0x01C8C4C0;   // 64 bytes: word 0 its own address, words 1-6 arguments
constexpr GuestAddr kSdRemoteClient = 0x01C8C500;  // 40-byte client record
constexpr GuestAddr kSdTransDescriptor = 0x01C8C380;  // 16-byte SIF DMA descriptor
constexpr GuestAddr kSdBindFailedText = 0x01936988;
constexpr uint32_t kSdLibraryServerId = 0x80000701;
inline SymbolGlobal<uint32_t> _sce_sdr_transIntr0Hdr{"_sce_sdr_transIntr0Hdr"};
inline SymbolGlobal<uint32_t> _sce_sdr_transIntr0Arg{"_sce_sdr_transIntr0Arg"};
inline SymbolGlobal<uint32_t> _sce_sdr_transIntr1Hdr{"_sce_sdr_transIntr1Hdr"};
inline SymbolGlobal<uint32_t> _sce_sdr_transIntr1Arg{"_sce_sdr_transIntr1Arg"};
inline SymbolGlobal<uint32_t> _sce_sdr_spu2IntrHdr{"_sce_sdr_spu2IntrHdr"};
inline SymbolGlobal<uint32_t> _sce_sdr_spu2IntrArg{"_sce_sdr_spu2IntrArg"};
inline SymbolGlobal<uint32_t> sceSd_gEnd_func{"sceSd_gEnd_func"};

}  // namespace gm3::game
