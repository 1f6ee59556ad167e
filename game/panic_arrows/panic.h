// The player's panic state, the controller-mashing slots and the control-stop word's bits:
// records and offsets shared by the panic, mashing and switch code.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// `PanicInfoData` (48 bytes): the player's panic state; the save copies it whole.
constexpr GuestAddr kPanicInfoData = 0x01940E50;
namespace panic_info {
constexpr uint32_t kFlag = 0;           // u8: bit 0 = a panic is running
constexpr uint8_t kPanicking = 0x01;
constexpr uint32_t kRecoveryKind = 1;   // s8: row of PanicRecoveryTbl in effect, -1 none
constexpr uint32_t kRecoveryTime = 2;   // s16: frames of the recovery left
constexpr uint32_t kGauge = 4;          // float[8]: this frame's input per panic kind
constexpr uint32_t kGaugeCount = 8;
constexpr uint32_t kValue = 36;         // float: the accumulated panic level
constexpr uint32_t kMax = 40;           // float: the level at which a panic starts
constexpr uint32_t kFilterLevel = 44;   // s32: panic screen filter, -1 = off
}  // namespace panic_info

inline constexpr GuestGlobal<int32_t> TransparentBodyTime{0x01940E48};
inline constexpr GuestGlobal<int32_t> AdvantageousTimeTime{0x01940E44};

// `Panicdef` (28 bytes): the panic constants that PanicModeInit writes.
inline DataSymbol Panicdef{"Panicdef"};
namespace panic_def {
constexpr uint32_t kCalmDecay = 0;    // float
constexpr uint32_t kPanicDecay = 4;   // float
constexpr uint32_t kPanicEnd = 8;     // float
constexpr uint32_t kSpare = 12;       // float
constexpr uint32_t kFilterMax = 16;   // s32
constexpr uint32_t kFilterUp = 20;    // s32
constexpr uint32_t kFilterDown = 24;  // s32
}  // namespace panic_def

// `PanicRecoveryTbl`: 5 rows of 12 bytes, game data.
inline DataSymbol PanicRecoveryTbl{"PanicRecoveryTbl"};
namespace panic_recovery {
constexpr uint32_t kRows = 5;
constexpr uint32_t kRowBytes = 12;
constexpr uint32_t kCalmDown = 0;   // float
constexpr uint32_t kPanicDown = 4;  // float
constexpr uint32_t kTime = 8;       // s16 frames
}  // namespace panic_recovery

// `PanicOffMovieFile`: six guest pointers to upper-case movie names, ended by the first null.
inline DataSymbol PanicOffMovieFile{"PanicOffMovieFile"};
constexpr uint32_t kPanicOffMovieEntries = 6;

// Panic kinds, the index of the gauges.
constexpr int32_t kPanicKindCount = 8;
constexpr int32_t kPanicKindPassive0 = 4, kPanicKindPassive1 = 5;
constexpr int32_t kRecoveryKindCount = 5;

// Global trigger events and variables of the panic state.
constexpr int32_t kVarPanicPercent = 28;  // the panic value / 100
constexpr int32_t kVarPanicBlock = 11;    // zero or positive blocks panic
constexpr int32_t kEventPanicRunning = 3;
constexpr int32_t kEventPanicShown = 2;
constexpr int32_t kEventRecovery = 26;
constexpr int32_t kEventBarrierUsed = 152;

// `TrgCharStopFlag`'s bits: a set bit stops.
constexpr uint32_t kStopPlayerControl = 1u << 0;
constexpr uint32_t kStopPlayerInput = 1u << 1;
constexpr uint32_t kStopMenu = 1u << 2;
constexpr uint32_t kStopMonsterAI = 1u << 3;
constexpr int32_t kEventPlayerControlStopped = 144;

// The barrier item's charges: a byte of `ItemData`; its entry in `ItemList`.
constexpr uint32_t kBarrierChargeOffset = 49;
constexpr uint32_t kBarrierListEntry = 4;

// `ClatteringData`: ten controller-mashing slots of 32 bytes.
inline DataSymbol ClatteringData{"ClatteringData"};
namespace clattering {
constexpr uint32_t kSlots = 10;
constexpr uint32_t kSlotBytes = 32;
constexpr uint32_t kTime = 0;       // s32 frames left
constexpr uint32_t kIdleLimit = 4;  // s32 idle frames that cost one meter point
constexpr uint32_t kSpare = 8;      // s32, kept, not read
constexpr uint32_t kGoal = 12;      // s32 meter value that wins
constexpr uint32_t kState = 16;     // s32: -1 free, 0 running, 1 goal reached, 2 timed out
constexpr uint32_t kStick = 20;     // u8[4]: left X, left Y, right X, right Y at the last counted move
constexpr uint32_t kMeter = 24;     // s32, never below 0
constexpr uint32_t kIdleCount = 28; // s32
constexpr int32_t kFree = -1, kRunning = 0, kGoalReached = 1, kTimedOut = 2;
constexpr int32_t kDefaultTime = 150, kDefaultIdleLimit = 10, kDefaultSpare = 112, kDefaultGoal = 50;
constexpr int32_t kStickSwing = 96;  // a stick byte that moved this far counts as input
}  // namespace clattering

// The panic machine's game data: the gain multipliers of event 4 (5 floats); the bank name
// that freezes it while bank 0 carries it is a text its code passes (sound_sites).
inline DataSymbol HidePointUpValue{"HidePointUpValue"};
constexpr uint32_t kHidePointUpValues = 5;
constexpr int32_t kVarHidePointLevel = 40;
constexpr int32_t kVarPanicOff = 85;
constexpr int32_t kVarPanicVibration = 73;
constexpr int32_t kEventInvisible = 151, kEventAdvantage = 153;
constexpr int32_t kTransparentBodyFrames = 360, kAdvantageousFrames = 90;

// The panic sounds: their state words. The heartbeat tables (5 words each, by level) and the
// sound-effect bank file name that EventSoundEnd stops them in are read from their code
// (sound_sites).
inline DataSymbol sPanicBeforeFlg{"sPanicBeforeFlg"};
inline DataSymbol sBeatCount{"sBeatCount"};
inline DataSymbol sHandleKeyONFinFin{"sHandleKeyONFinFin"};
inline DataSymbol sHandleKeyONInvisible{"sHandleKeyONInvisible"};
inline DataSymbol sHandleKeyONLavender{"sHandleKeyONLavender"};
constexpr uint32_t kHeartbeatLevels = 5;
constexpr int32_t kPanicSeBank = 4;
constexpr int32_t kSeHeartbeat = 35, kSeHeldPanic = 36, kSeLavender = 67, kSeInvisible = 69, kSePanicStart = 9;

// The vibration code's two motor bytes: both 0 while the pad is not vibrating.
inline constexpr GuestGlobal<uint8_t> act_small{0x0193F740};
inline constexpr GuestGlobal<uint8_t> act_large{0x0193F744};

// The screen filter's draw-control block (144 bytes) and object (160 bytes).
constexpr GuestAddr kScreenFilterDrawCtrl = 0x0193CD00;
constexpr GuestAddr kScreenFilterObj = 0x01937F00;

}  // namespace gm3::game
