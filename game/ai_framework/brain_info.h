// The monster AI's records: the brain record of a monster (`BrainInfo`, 640 bytes at
// Character +252) with its attack entries, the brain parameter data of a character bank
// from which the set-up command fills it, and the motion-info entries the AI reads.
#pragma once

#include <cstdint>

#include "game/model_hierarchy/mortion_info.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"

namespace gm3::game {

// ---- BrainInfo ------------------------------------------------------------------------
namespace brain {
constexpr uint32_t kBytes = 640;
constexpr uint32_t kAlign = 16;

constexpr uint32_t kMode = 0;              // u8: 0 Search .. 5 HideAtk; 6+ no brains; 255 held
constexpr uint32_t kSubState = 1;          // u8: 2 = on the way into the next scene
constexpr uint32_t kShow = 2;              // u8: 1 = show now that it has a brain
constexpr uint32_t kWork3 = 3;             // u8
constexpr uint32_t kKeptMotion = 4;        // s16: motion kept while the AI is stopped; -1 none
constexpr uint32_t kAimPoint = 16;         // FVector: aim point of the trace brains
constexpr uint32_t kTargetGroup = 32;      // s16: pole group of the chase target
constexpr uint32_t kTargetBank = 34;       // u8: bank of the chase target's room
constexpr uint32_t kTargetRoomKey = 36;    // u32: low word of the target room's key
constexpr uint32_t kGroup = 40;            // s16: pole group of the monster's position
constexpr uint32_t kBank = 42;             // u8: bank of the monster's room
constexpr uint32_t kRoomKey = 44;          // u32: low word of the monster room's key
constexpr uint32_t kDoorNo = 48;           // u8: door or shadow-polygon number
constexpr uint32_t kWork50 = 50;           // s16
constexpr uint32_t kEnterBank = 52;        // u8: bank of the scene to enter
constexpr uint32_t kEnterRoomKey = 56;     // u32
constexpr uint32_t kLookupBank = 60;       // u8: 255 = none
constexpr uint32_t kTargetPole = 62;       // s16
constexpr uint32_t kWork64 = 64;           // s16
constexpr uint32_t kTargetPoleBank = 66;   // u8
constexpr uint32_t kSceneChangePoint = 80; // FVector
constexpr uint32_t kNextPoint = 96;        // FVector: next route point
constexpr uint32_t kLinkPole = 112;        // s16: current link pole; -1 none
constexpr uint32_t kLinkBank = 116;        // u8: 255 = not loaded
constexpr uint32_t kLinkRoomKey = 120;     // u32
constexpr uint32_t kSceneEndPole = 124;    // s16: -1 none
constexpr uint32_t kAttacks = 128;         // 8 x BrainAttack
constexpr uint32_t kMaxAttacks = 8;
constexpr uint32_t kAttackCount = 384;     // u8
constexpr uint32_t kChosenAttack = 385;    // s8: -1 none
constexpr uint32_t kTuning387 = 387;       // u8
constexpr uint32_t kWork388 = 388;         // u8
constexpr uint32_t kNearDist = 392;        // f32: panic bands
constexpr uint32_t kMidDist = 396;         // f32
constexpr uint32_t kFarDist = 400;         // f32
constexpr uint32_t kNearAmount = 404;      // f32
constexpr uint32_t kMidAmount = 408;       // f32
constexpr uint32_t kFarAmount = 412;       // f32
constexpr uint32_t kPanicFactor = 416;     // f32
constexpr uint32_t kTuning420 = 420;       // f32 x 2
constexpr uint32_t kSightDist = 428;       // f32
constexpr uint32_t kTuning432 = 432;       // f32 x 3
constexpr uint32_t kHearingDist = 444;     // f32
constexpr uint32_t kTuning448 = 448;       // f32
constexpr uint32_t kAttackPickDist = 452;  // f32
constexpr uint32_t kViewAngle = 456;       // s32
constexpr uint32_t kHearingRate = 460;     // u8: percent while event 151 is clear
constexpr uint32_t kHearingRate151 = 461;  // u8: percent while event 151 is set
constexpr uint32_t kElapsedTicks = 464;    // s32
constexpr uint32_t kTuning476 = 476;       // s32
constexpr uint32_t kTuning480 = 480;       // s32
constexpr uint32_t kTuning492 = 492;       // f32
constexpr uint32_t kTuning504 = 504;       // f32
constexpr uint32_t kTime520 = 520;         // s32
constexpr uint32_t kWork524 = 524;         // s32
constexpr uint32_t kTime532 = 532;         // s32
constexpr uint32_t kTime536 = 536;         // s32
constexpr uint32_t kNoReactionSeconds = 540;  // s32
constexpr uint32_t kWork544 = 544;         // s32
constexpr uint32_t kDoorFrame584 = 548;    // s32: frame of the door motion +584 waited for
constexpr uint32_t kDoorFrame586 = 552;    // s32: frame of the door motion +586 waited for
constexpr uint32_t kTuningBytes556 = 556;  // u8 x 4 (+556 .. +559)
constexpr uint32_t kBrainType = 560;       // u8: index into ssAI_BrainInit
constexpr uint32_t kDamageIndex = 561;     // u8: index into ssAI_DamageMode
constexpr uint32_t kModeIndex = 562;       // u8 x 6: mode tables of modes 0..5
constexpr uint32_t kChangeIndex = 568;     // u8 x 6: change tables of modes 0..5
constexpr uint32_t kStartMotion = 574;     // s16
constexpr uint32_t kMotions = 576;         // s16 x 23 (+576 .. +620)
constexpr uint32_t kMotionCount = 23;
constexpr uint32_t kEntryMotionSearch = 576;
constexpr uint32_t kEntryMotionApproach = 578;
constexpr uint32_t kEntryMotionTrace = 580;
constexpr uint32_t kDoorMotionFlagged = 584;  // s16: door opening with the pole's flag 0x80
constexpr uint32_t kDoorMotion = 586;         // s16: door opening without it
constexpr uint32_t kAfterDoorMotion = 588;    // s16
constexpr uint32_t kEndMotion = 590;          // s16: the motion asked for when the brain ends
constexpr uint32_t kTurnMotionWide = 616;     // s16: turning motion of the wider bands
constexpr uint32_t kTurnMotionNarrow = 618;   // s16: turning motion of the narrower bands
constexpr uint32_t kHoldMotion = 620;         // s16
constexpr uint32_t kTuning624 = 624;       // s32
constexpr uint32_t kWork628 = 628;         // s32
constexpr uint32_t kWork632 = 632;         // s32

constexpr uint8_t kModeSearch = 0, kModeApproach = 1, kModeTrace = 2, kModeAttack = 3, kModeReturn = 4,
                  kModeHideAtk = 5;
constexpr uint32_t kModeCount = 6;  // modes with a mode and a change brain
constexpr uint8_t kModeHeld = 255;
}  // namespace brain

// BrainAttack: one attack entry inside BrainInfo, entry i at brain::kAttacks + 32 i.
namespace brain_attack {
constexpr uint32_t kBytes = 32;
constexpr uint32_t kWord0 = 0;      // s32
constexpr uint32_t kTime = 4;       // s32: 5 x BrainAttackParam +52
constexpr uint32_t kFloat8 = 8;     // f32
constexpr uint32_t kFloat12 = 12;   // f32
constexpr uint32_t kHalf16 = 16;    // s16 x 3 (+16, +18, +20)
constexpr uint32_t kByte22 = 22;    // u8 x 3 (+22 .. +24)
constexpr uint32_t kByte25 = 25;    // u8 x 2 (+25, +26)
constexpr uint32_t kByte27 = 27;    // u8 x 5 (+27 .. +31)
constexpr GuestAddr entry(GuestAddr brain_record, uint32_t i) { return brain_record + brain::kAttacks + kBytes * i; }
}  // namespace brain_attack

// ---- The brain parameter data of a character bank --------------------------------------
// Word bank_table::kBrainParams of the bank's data table points at the BrainParamTable.

namespace brain_param_table {
constexpr uint32_t kEntries = 4;  // u32 address of the BrainParamEntry array
}  // namespace brain_param_table

namespace brain_param_entry {
constexpr uint32_t kBytes = 16;
constexpr uint32_t kParam = 4;        // u32 address of the BrainParam
constexpr uint32_t kAttackCount = 8;  // s32
constexpr uint32_t kAttackItems = 12; // u32 address of the 8-byte attack items
constexpr uint32_t kItemBytes = 8;
constexpr uint32_t kItemParam = 4;    // u32 address of the item's BrainAttackParam
}  // namespace brain_param_entry

// BrainParam: 73 words; where each word goes in BrainInfo is the set-up command's table.
namespace brain_param {
constexpr uint32_t kBytes = 292;
constexpr uint32_t kTuning387 = 0;     // low byte
constexpr uint32_t kPanicBands = 4;    // f32 x 6 -> +392 .. +412
constexpr uint32_t kTuningFloats = 28; // f32 x 8 -> +420 .. +448
constexpr uint32_t kViewAngle = 60;    // s32
constexpr uint32_t kHearingRate = 64;  // low byte
constexpr uint32_t kTuning476 = 68;
constexpr uint32_t kTuning492 = 72;
constexpr uint32_t kTuning504 = 76;
constexpr uint32_t kTime520 = 80;      // times 5
constexpr uint32_t kTime532 = 84;      // times 5
constexpr uint32_t kTime536 = 88;
constexpr uint32_t kIndexBytes = 92;   // 14 words, low bytes -> +560 .. +573
constexpr uint32_t kIndexCount = 14;
constexpr uint32_t kTuning624 = 148;
constexpr uint32_t kAttackPickDist = 152;
constexpr uint32_t kMotions = 156;     // 23 words, low halves -> +576 .. +620
constexpr uint32_t kTuning559 = 248;   // low byte
constexpr uint32_t kNoReactionSeconds = 252;
constexpr uint32_t kTuning480 = 256;
constexpr uint32_t kTuningBytes = 260; // 3 words, low bytes -> +556 .. +558
constexpr uint32_t kAppearanceSeconds = 272;  // not stored: the appearance time
constexpr uint32_t kPanicFactor = 276;
constexpr uint32_t kDoorFrame584 = 280;  // times 5
constexpr uint32_t kDoorFrame586 = 284;  // times 5
constexpr uint32_t kHearingRate151 = 288;  // low byte
}  // namespace brain_param

// BrainAttackParam: 16 words, every one used.
namespace brain_attack_param {
constexpr uint32_t kBytes = 64;
constexpr uint32_t kFloat0 = 0, kFloat4 = 4;
constexpr uint32_t kHalves = 8;     // 3 words, low halves -> +16 .. +20
constexpr uint32_t kBytes20 = 20;   // 3 words, low bytes -> +22 .. +24
constexpr uint32_t kBytes32 = 32;   // 5 words, low bytes -> +27 .. +31
constexpr uint32_t kTime = 52;      // s32, times 5 -> +4
constexpr uint32_t kBytes56 = 56;   // 2 words, low bytes -> +25, +26
}  // namespace brain_attack_param

// The rules by which parameter words become record fields: a word marked "times 5" counts
// vertical blanks and becomes ticks; "low byte" and "low half" keep only the bits the field
// holds (the byte or half-word at the word's own offset, little-endian).
constexpr uint32_t kTicksPerBlank = 5;
inline uint32_t param_times5(GuestAddr word) { return mem_read32(word) * kTicksPerBlank; }
inline uint8_t param_low_byte(GuestAddr word) { return mem_read8(word); }
inline uint16_t param_low_half(GuestAddr word) { return mem_read16(word); }

}  // namespace gm3::game
