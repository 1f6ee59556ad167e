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

// The fields as the brains use them; where a field is a work word of the framework, the name is
// the one the type-1 brain gives it.
constexpr uint32_t kMode = 0;                // u8: 0 Search .. 5 HideAtk; 6+ no brains; 255 held
constexpr uint32_t kSubState = 1;            // u8: 2 = on the way into the next scene
constexpr uint32_t kShown = 2;               // u8: 1 while the brain keeps the monster drawn
constexpr uint32_t kDamageReacting = 3;      // u8: 1 while the damage brain reacts
constexpr uint32_t kKeptMotion = 4;          // s16: motion kept while the AI is stopped; -1 none
constexpr uint32_t kTargetPos = 16;          // FVector: where the trace target was, the aim point of the trace brains
constexpr uint32_t kTargetGroup = 32;        // s16: pole group of the chase target
constexpr uint32_t kTargetBank = 34;         // u8: bank of the chase target's room
constexpr uint32_t kTargetRoomHash = 36;     // u32: low word of the target room's key
constexpr uint32_t kPoleGroup = 40;          // s16: pole group of the monster's position
constexpr uint32_t kSceneBank = 42;          // u8: bank of the monster's room
constexpr uint32_t kRoomHash = 44;           // u32: low word of the monster room's key
constexpr uint32_t kDoorNo = 48;             // u8: door or shadow-polygon number
constexpr uint32_t kPlayerGroup = 50;        // s16: the player's pole group (-1 at set-up)
constexpr uint32_t kPlayerBank = 52;         // u8: bank of the player's scene, the scene the monster is to enter
constexpr uint32_t kPlayerRoomHash = 56;     // u32: low word of that scene's name key
constexpr uint32_t kShadowPolId = 60;        // u8: bank of the damage and search brains' pole lookups; 255 = none
constexpr uint32_t kTargetPole = 62;         // s16
constexpr uint32_t kTargetPoleGroup = 64;    // s16: pole group of the target pole (-1 at set-up)
constexpr uint32_t kTargetPoleBank = 66;     // u8
constexpr uint32_t kSearchRoomHash = 68;     // s32
constexpr uint32_t kLinkExitPoint = 80;      // FVector
constexpr uint32_t kNextPoint = 96;          // FVector: next route point
constexpr uint32_t kGlinkPole = 112;         // s16: current link pole; -1 none
constexpr uint32_t kPairGlinkPole = 114;     // s16
constexpr uint32_t kNextSceneBank = 116;     // u8: 255 = not loaded
constexpr uint32_t kNextRoomHash = 120;      // s32
constexpr uint32_t kScnlinkPole = 124;       // s16: -1 none
constexpr uint32_t kAttacks = 128;           // 8 x BrainAttack
constexpr uint32_t kAttackCount = 384;       // u8
constexpr uint32_t kAttackIndex = 385;       // s8: -1 none
constexpr uint32_t kSpecialState = 386;      // s8: 0 normal, 1 special chosen, 2 special started
constexpr uint32_t kPostStrikeChance = 387;  // s8: sixteenths
constexpr uint32_t kChainPending = 388;      // u8: work byte of the attack brains (0 at set-up)
constexpr uint32_t kNearDist = 392;          // f32: panic bands
constexpr uint32_t kMidDist = 396;           // f32
constexpr uint32_t kFarDist = 400;           // f32
constexpr uint32_t kNearAmount = 404;        // f32
constexpr uint32_t kMidAmount = 408;         // f32
constexpr uint32_t kFarAmount = 412;         // f32
constexpr uint32_t kPanicFactor = 416;       // f32
constexpr uint32_t kAttackReach = 420;       // f32 (the first of 8 tuning values +420 .. +448)
constexpr uint32_t kAttackHoldRange = 424;   // f32
constexpr uint32_t kSightRange = 428;        // f32
constexpr uint32_t kFindNearRange = 432;     // f32
constexpr uint32_t kLoseRange = 440;         // f32
constexpr uint32_t kHearingRange = 444;      // f32
constexpr uint32_t kCloseRange = 448;        // f32
constexpr uint32_t kFarRange = 452;          // f32
constexpr uint32_t kViewAngle = 456;         // s32
constexpr uint32_t kHearingRate = 460;       // u8: percent while event 151 is clear
constexpr uint32_t kHearingRateEv151 = 461;  // u8: percent while event 151 is set
constexpr uint32_t kRunTicks = 464;          // s32: advanced by the driver
constexpr uint32_t kSceneTime = 468;         // s32
constexpr uint32_t kHiddenTime = 472;        // s32
constexpr uint32_t kSceneTimeBase = 476;     // s32
constexpr uint32_t kHiddenTimeBase = 480;    // s32
constexpr uint32_t kTimeMark = 484;          // s32
constexpr uint32_t kTravelTime = 488;        // s32
constexpr uint32_t kTravelSpeed = 492;       // f32
constexpr uint32_t kTravelStart = 496;       // s32
constexpr uint32_t kTraceTravelTime = 500;   // s32
constexpr uint32_t kTraceSpeed = 504;        // f32
constexpr uint32_t kTraceTravelStart = 508;  // s32
constexpr uint32_t kStepTime = 512;          // s32
constexpr uint32_t kTime520 = 520;           // s32
constexpr uint32_t kAttackTimer = 524;       // s32
constexpr uint32_t kSpecialTimer = 528;      // s32
constexpr uint32_t kAttackInterval = 532;    // s32
constexpr uint32_t kSearchFrames = 536;      // s32
constexpr uint32_t kNoReactionSeconds = 540; // s32
constexpr uint32_t kWork544 = 544;           // s32
constexpr uint32_t kPullOpenFrame = 548;     // s32: frame of the door motion +584 waited for
constexpr uint32_t kPushOpenFrame = 552;     // s32: frame of the door motion +586 waited for
constexpr uint32_t kNearPlayRate = 556;      // u8 (the first of 4 play rates +556 .. +559)
constexpr uint32_t kFarPlayRate = 557;       // u8
constexpr uint32_t kAttackPlayRate = 558;    // u8
constexpr uint32_t kTracePlayRate = 559;     // u8
constexpr uint32_t kBrainType = 560;         // u8: index into ssAI_BrainInit
constexpr uint32_t kDamageIndex = 561;       // u8: index into ssAI_DamageMode
constexpr uint32_t kModeIndex = 562;         // u8 x 6: mode tables of modes 0..5
constexpr uint32_t kChangeIndex = 568;       // u8 x 6: change tables of modes 0..5
constexpr uint32_t kStartMotion = 574;       // s16
constexpr uint32_t kMotions = 576;           // s16 x 23 (+576 .. +620)
constexpr uint32_t kSearchMotion = 576;      // s16
constexpr uint32_t kApproachMotion = 578;    // s16
constexpr uint32_t kTraceMotion = 580;       // s16
constexpr uint32_t kAttackMotion = 582;      // s16
constexpr uint32_t kPullOpenMotion = 584;    // s16: door opening with the pole's flag 0x80
constexpr uint32_t kPushOpenMotion = 586;    // s16: door opening without it
constexpr uint32_t kDoorPassMotion = 588;    // s16
constexpr uint32_t kEndArg = 590;            // s16: the idle motion, and the motion asked for when the brain ends
constexpr uint32_t kFindMotionNear = 592;    // s16
constexpr uint32_t kFindMotionFar = 594;     // s16
constexpr uint32_t kHearMotion = 596;        // s16
constexpr uint32_t kReturnMotion = 598;      // s16
constexpr uint32_t kToSearchMotion = 602;    // s16
constexpr uint32_t kArriveMotion = 604;      // s16
constexpr uint32_t kArriveMotionAlt = 606;   // s16
constexpr uint32_t kDamageMotion = 612;      // s16
constexpr uint32_t kTurnMotionWide = 616;    // s16: turning motion of the wider bands
constexpr uint32_t kTurnMotionNarrow = 618;  // s16: turning motion of the narrower bands
constexpr uint32_t kHoldMotion = 620;        // s16
constexpr uint32_t kTurnStep = 624;          // s32: Angle16 units
constexpr uint32_t kWork628 = 628;           // s32
constexpr uint32_t kWork632 = 632;           // s32

constexpr uint32_t kAttackSlots = 8;    // BrainAttack entries at kAttacks
constexpr uint32_t kMotionCount = 23;   // s16 motions from kMotions

constexpr uint8_t kModeSearch = 0, kModeApproach = 1, kModeTrace = 2, kModeAttack = 3, kModeReturn = 4,
                  kModeHideAtk = 5;
constexpr uint32_t kModeCount = 6;  // modes with a mode and a change brain
constexpr uint8_t kModeHeld = 255;

// Bank 254 in a bank field: the shadow, no scene. 255: a pole's scene has no bank.
constexpr uint32_t kShadowBank = 254;
constexpr uint32_t kNoBank = 255;
// The room key of the shadow, and the scene number a character in it stands in.
constexpr uint32_t kShadowRoomHash = 0x083060C1u;
constexpr int16_t kShadowScene = -2;
}  // namespace brain

// BrainAttack: one attack entry inside BrainInfo, entry i at brain::kAttacks + 32 i (the type-1
// brain's view of the same 32 bytes: attack_entry, game/monster_brains/brain_info.h).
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
