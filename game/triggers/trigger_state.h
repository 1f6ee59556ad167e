// The trigger engine's state: variables and event flags, the per-bank cells of the trigger
// sections and work blocks, and the layouts of the work records and the delayed-enable ring.
#pragma once

#include <cstdint>

#include "game/file_loading/objects.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/ctx.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"

namespace gm3::game {

// ---- Variables and event flags ------------------------------------------------------------

constexpr uint32_t kGlobalVariableCount = 256;
constexpr uint32_t kGlobalEventFlagBytes = 257;  // flags 0..2055
constexpr uint32_t kSkipEventFlagBytes = 20;     // flags 0..159
constexpr uint32_t kSkipFlagTblEntries = 137;
inline constexpr GuestArray<int32_t> GlobalVariable{0x01941190, kGlobalVariableCount};
inline constexpr GuestArray<uint8_t> GlobalEventFlag{0x01941590, kGlobalEventFlagBytes};
inline constexpr GuestArray<uint8_t> SkipEventFlag{0x01941170, kSkipEventFlagBytes};
inline constexpr GuestArray<int32_t> SkipFlagTbl{0x01938200, kSkipFlagTblEntries};  // ended by -1

// ---- Per-bank cells -------------------------------------------------------------------------

inline constexpr GuestArray<uint32_t> OthData{0x019443A0, kBankCount};
inline constexpr GuestArray<uint32_t> DetData{0x01944660, kBankCount};
inline constexpr GuestArray<uint32_t> ActData{0x01944500, kBankCount};
inline constexpr GuestArray<uint32_t> DetWork{0x01940EB0, kBankCount};
inline constexpr GuestArray<uint32_t> ActWork{0x01941010, kBankCount};
inline constexpr GuestArray<uint32_t> DlyEnaWork{0x01943F80, kBankCount};
inline constexpr GuestArray<uint32_t> TempVariable{0x019440E0, kBankCount};
inline constexpr GuestArray<uint32_t> TempEventFlag{0x01944240, kBankCount};
inline constexpr GuestArray<uint16_t> numMaxDECount{0x01943D70, kBankCount};
inline constexpr GuestArray<uint16_t> ssDERingRear{0x01943E20, kBankCount};
inline constexpr GuestArray<uint16_t> ssDERingFront{0x01943ED0, kBankCount};
constexpr GuestAddr kTrigWork = 0x01AD7810;

// ssTrigCheckDetector's jump table of the area kinds (game data): a word for each of six kinds.
constexpr GuestAddr kAreaJumpTable = 0x019369B0;
constexpr uint32_t kAreaKinds = 6;

// A bank number the per-bank arrays have a cell for.
inline bool valid_bank(int32_t bank) { return bank >= 0 && bank < static_cast<int32_t>(kBankCount); }

// ---- TriggerData ----------------------------------------------------------------------------

namespace trigger_data {
constexpr uint32_t kOtherSection = 0;
constexpr uint32_t kDetectorSection = 4;
constexpr uint32_t kActorSection = 8;
}  // namespace trigger_data

// The other section.
namespace other_section {
constexpr uint32_t kNumDetectors = 4;     // u16
constexpr uint32_t kNumActors = 6;        // u16
constexpr uint32_t kNumEventFlags = 8;    // u16
constexpr uint32_t kNumVariables = 10;    // u16
constexpr uint32_t kNumDelayEnable = 12;  // u16
constexpr uint32_t kNumRootDetectors = 14;
constexpr uint32_t kRootDetectors = 16;   // u16 each
}  // namespace other_section

constexpr uint32_t kDetectorIndexEntry = 16;  // modeOffset, condOffset, actorOffset, childOffset
constexpr uint32_t kActorIndexEntry = 8;      // actOffset, deactOffset

// ---- Work records ---------------------------------------------------------------------------

// TrigWork (one per bank at kTrigWork + 12 x bank)
namespace trig_work {
constexpr uint32_t kNumDetectors = 0;     // u16
constexpr uint32_t kNumActors = 2;        // u16
constexpr uint32_t kRootDetList = 4;      // u32 guest address
constexpr uint32_t kNumRootDetectors = 8; // u16
constexpr uint32_t kBytes = 12;
}  // namespace trig_work
constexpr GuestAddr trig_work_of(uint32_t bank) { return kTrigWork + trig_work::kBytes * bank; }

// DetectorWork
namespace detector_work {
constexpr uint32_t kState = 0;        // byte: 1 while triggered
constexpr uint32_t kNumConds = 1;     // byte
constexpr uint32_t kNumActors = 2;    // byte
constexpr uint32_t kActMode = 3;      // byte
constexpr uint32_t kCursor = 4;       // u32 offset into the detector section
constexpr uint32_t kModeOffset = 8;
constexpr uint32_t kCondOffset = 12;
constexpr uint32_t kActorOffset = 16;
constexpr uint32_t kChildList = 20;   // u32 guest address
constexpr uint32_t kNumChildren = 24; // u16
constexpr uint32_t kBytes = 28;
}  // namespace detector_work

// ActCmdState
namespace act_cmd_state {
constexpr uint32_t kCursor = 0;
constexpr uint32_t kListOffset = 4;   // u32 offset of the list's count byte in the actor section
constexpr uint32_t kWaitCell = 8;
constexpr uint32_t kNumCommands = 12; // byte
constexpr uint32_t kBlockDepth = 13;  // byte
constexpr uint32_t kBytes = 16;
}  // namespace act_cmd_state

// ActorWork
namespace actor_work {
constexpr uint32_t kRunFlags = 0;       // u32: bit 0 activate list running, bit 1 deactivate list
constexpr uint32_t kActDetector = 4;    // s16
constexpr uint32_t kDeactDetector = 6;  // s16
constexpr uint32_t kActivate = 8;       // ActCmdState
constexpr uint32_t kDeactivate = 24;    // ActCmdState
constexpr uint32_t kBytes = 40;
}  // namespace actor_work

// DelayEnableReq
namespace delay_enable_req {
constexpr uint32_t kObjectNo = 0;   // u16
constexpr uint32_t kReqMode = 2;    // byte: 0 off, 1 on, 2 switch over, 3 cancelled
constexpr uint32_t kCountdown = 3;  // byte
constexpr uint32_t kBytes = 4;
}  // namespace delay_enable_req
constexpr uint8_t kReqCancelled = 3;

// ---- Rooms ----------------------------------------------------------------------------------

// Room-entered flags: RoomIdTbl[i] is the global flag of the room code RoomNameTbl[i] points to.
inline constexpr GuestArray<int32_t> RoomIdTbl{0x01939730, 96};      // ended by -1
inline constexpr GuestArray<uint32_t> RoomNameTbl{0x019395B0, 95};
// Area numbers: entry i of RoomNameID_ID_Tbl belongs to the room code RoomNameID_STR_Tbl[i].
inline constexpr GuestArray<int32_t> RoomNameID_ID_Tbl{0x01939110, 119};  // ended by -1
inline constexpr GuestArray<uint32_t> RoomNameID_STR_Tbl{0x019392F0, 118};
// 25 room codes of the game's data, code k at kRoomCodes + 8 k.
constexpr GuestAddr kRoomCodes = 0x01933758;

// ---- What the trigger engine reads of its neighbours ----------------------------------------

// The scene bank of the room the player stands in.
inline constexpr GuestGlobal<int32_t> idCurrentScene{0x01940E34};

// BankInfo: 86 rows of 144 bytes, row n = bank n.
namespace bank_info {
constexpr GuestAddr kBase = 0x01AEA360;
constexpr uint32_t kRowBytes = 144;
constexpr uint32_t kState = 0;   // s32: 1 first row of a loaded bank, k >= 2 its k-th row, -1 loading
constexpr uint32_t kRows = 4;    // s32 rows the bank spans
constexpr uint32_t kName = 8;  // NUL-terminated bank name
constexpr uint32_t kKind = 24;   // s32: 0 global, 1 scene, 2 character shape, 3 behaviour
constexpr uint32_t kDrawn = 32;  // s32, 0 = not drawn
constexpr uint32_t kHandle = 36; // s32 load handle
constexpr uint32_t kFlags = 40;  // u32
constexpr GuestAddr row(uint32_t bank) { return kBase + kRowBytes * bank; }
}  // namespace bank_info

// The key map (three sets of 35 u16 button masks by game action) and the pad words it is
// tested against (the first 32-bit word of each).
constexpr GuestAddr kKeyMap = 0x0193B9A0;
constexpr uint32_t kKeyMapEntries = 105;
constexpr GuestAddr kPadCntButton = 0x01942AD0;  // buttons held
constexpr GuestAddr kPadTrgButton = 0x01942AC0;  // buttons newly pressed
constexpr GuestAddr kPadKeyButton = 0x01942AB0;

// QelPs2Object
namespace qel_object {
constexpr uint32_t kDrawRecord = 0;  // u32 GAobject
constexpr uint32_t kExtra = 8;       // u32 further record, 0 = none
constexpr uint32_t kExtraKind = 40;  // s32 in the further record
constexpr uint32_t kPartIndex = 12;  // s32 model part the object hangs on
constexpr int32_t kKindRoomFactor = 3;
}  // namespace qel_object

// The record a bank data table's word +40 points to.
namespace room_factor {
constexpr uint32_t kFactor = 8;  // float
}  // namespace room_factor

// ---- Helpers --------------------------------------------------------------------------------

// Guest stack words for a function's locals whose addresses it passes on.
using TrigFrame = GuestStackFrame;

// A u16 of the trigger data, which may lie at any byte address.
inline uint16_t trig_data_u16(GuestAddr at) {
  return static_cast<uint16_t>(mem_read8(at) | (mem_read8(at + 1) << 8));
}
inline uint32_t trig_data_u32(GuestAddr at) {
  return static_cast<uint32_t>(trig_data_u16(at)) | (static_cast<uint32_t>(trig_data_u16(at + 2)) << 16);
}

// The field of `width` bytes (little-endian) at base + the cursor that `cell` holds, the cell
// moved on past it: what ssTrigRead1Byte .. ssTrigRead8Byte give, for a walk that reads many.
uint64_t trig_next_field(GuestAddr cell, GuestAddr base, uint32_t width);

}  // namespace gm3::game
