// The brain record of the ordinary pursuing monster (brain type 1): the type-1 fields of the
// 640-byte BrainInfo (the common part, mode and the table indexes, is the framework's:
// game/ai_framework/brain_info.h) and the 32-byte attack entries it holds.
#pragma once

#include <cstdint>

#include "game/ai_framework/brain_info.h"
#include "runtime/core/ctx.h"

namespace gm3::game {

namespace brain1 {
constexpr uint32_t kBytes = brain::kBytes;
constexpr uint32_t kMode = brain::kMode;      // u8: 0 search .. 5 hide-attack
constexpr uint32_t kSubState = 1;             // u8: route steps 0..3; 4 lying in wait
constexpr uint32_t kShown = 2;                // s8: 1 while the brain keeps the monster drawn
constexpr uint32_t kDamageReacting = 3;       // u8
constexpr uint32_t kTargetPos = 16;           // FVector: where the trace target was
constexpr uint32_t kTargetGroup = 32;         // s16
constexpr uint32_t kTargetBank = 34;          // u8
constexpr uint32_t kTargetRoomHash = 36;      // s32: low word of the target's room key
constexpr uint32_t kPoleGroup = 40;           // s16: -1 = not placed
constexpr uint32_t kSceneBank = 42;           // u8: 254 = no scene (the shadow)
constexpr uint32_t kRoomHash = 44;            // s32: 0 = in no room
constexpr uint32_t kDoorNo = 48;              // s8: -1 none
constexpr uint32_t kPlayerGroup = 50;         // s16
constexpr uint32_t kPlayerBank = 52;          // u8
constexpr uint32_t kPlayerRoomHash = 56;      // s32
constexpr uint32_t kShadowPolId = 60;         // s8
constexpr uint32_t kTargetPole = 62;          // s16: -1 none
constexpr uint32_t kTargetPoleGroup = 64;     // s16
constexpr uint32_t kTargetPoleBank = 66;      // u8
constexpr uint32_t kSearchRoomHash = 68;      // s32
constexpr uint32_t kLinkExitPoint = 80;       // FVector
constexpr uint32_t kNextPoint = 96;           // FVector
constexpr uint32_t kGlinkPole = 112;          // s16: -1 none
constexpr uint32_t kPairGlinkPole = 114;      // s16
constexpr uint32_t kNextSceneBank = 116;      // u8: 254 = into the shadow
constexpr uint32_t kNextRoomHash = 120;       // s32
constexpr uint32_t kScnlinkPole = 124;        // s16: -1 none
constexpr uint32_t kAttacks = 128;            // 8 x AttackEntry
constexpr uint32_t kAttackSlots = 8;
constexpr uint32_t kAttackCount = 384;        // u8
constexpr uint32_t kAttackIndex = 385;        // s8: -1 none
constexpr uint32_t kSpecialState = 386;       // s8: 0 normal, 1 special chosen, 2 special started
constexpr uint32_t kPostStrikeChance = 387;   // s8: sixteenths
constexpr uint32_t kChainPending = 388;       // u8
constexpr uint32_t kAttackReach = 420;        // f32
constexpr uint32_t kAttackHoldRange = 424;    // f32
constexpr uint32_t kSightRange = 428;         // f32
constexpr uint32_t kFindNearRange = 432;      // f32
constexpr uint32_t kLoseRange = 440;          // f32
constexpr uint32_t kHearingRange = 444;       // f32
constexpr uint32_t kCloseRange = 448;         // f32
constexpr uint32_t kFarRange = 452;           // f32
constexpr uint32_t kViewAngle = 456;          // s32, Angle16 units
constexpr uint32_t kHearingRate = 460;        // u8
constexpr uint32_t kHearingRateEv151 = 461;   // u8
constexpr uint32_t kRunTicks = brain::kElapsedTicks;  // s32, advanced by the driver
constexpr uint32_t kSceneTime = 468;          // s32
constexpr uint32_t kHiddenTime = 472;         // s32
constexpr uint32_t kSceneTimeBase = 476;      // s32
constexpr uint32_t kHiddenTimeBase = 480;     // s32
constexpr uint32_t kTimeMark = 484;           // s32
constexpr uint32_t kTravelTime = 488;         // s32
constexpr uint32_t kTravelSpeed = 492;        // f32
constexpr uint32_t kTravelStart = 496;        // s32
constexpr uint32_t kTraceTravelTime = 500;    // s32
constexpr uint32_t kTraceSpeed = 504;         // f32
constexpr uint32_t kTraceTravelStart = 508;   // s32
constexpr uint32_t kStepTime = 512;           // s32
constexpr uint32_t kAttackTimer = 524;        // s32
constexpr uint32_t kSpecialTimer = 528;       // s32
constexpr uint32_t kAttackInterval = 532;     // s32
constexpr uint32_t kSearchFrames = 536;       // s32
constexpr uint32_t kPullOpenFrame = 548;      // s32
constexpr uint32_t kPushOpenFrame = 552;      // s32
constexpr uint32_t kNearPlayRate = 556;       // u8
constexpr uint32_t kFarPlayRate = 557;        // u8
constexpr uint32_t kAttackPlayRate = 558;     // u8
constexpr uint32_t kTracePlayRate = 559;      // u8
constexpr uint32_t kBrainType = brain::kBrainType;
constexpr uint32_t kDamageIndex = brain::kDamageIndex;
constexpr uint32_t kModeIndex = brain::kModeIndex;
constexpr uint32_t kChangeIndex = brain::kChangeIndex;
constexpr uint32_t kStartMotion = brain::kStartMotion;  // s16
constexpr uint32_t kSearchMotion = 576;       // s16
constexpr uint32_t kApproachMotion = 578;     // s16
constexpr uint32_t kTraceMotion = 580;        // s16
constexpr uint32_t kAttackMotion = 582;       // s16
constexpr uint32_t kPullOpenMotion = 584;     // s16
constexpr uint32_t kPushOpenMotion = 586;     // s16
constexpr uint32_t kDoorPassMotion = 588;     // s16
constexpr uint32_t kEndArg = brain::kEndMotion;  // s16: the idle motion, and the brain's last
constexpr uint32_t kFindMotionNear = 592;     // s16
constexpr uint32_t kFindMotionFar = 594;      // s16
constexpr uint32_t kHearMotion = 596;         // s16
constexpr uint32_t kReturnMotion = 598;       // s16
constexpr uint32_t kToSearchMotion = 602;     // s16
constexpr uint32_t kArriveMotion = 604;       // s16
constexpr uint32_t kArriveMotionAlt = 606;    // s16
constexpr uint32_t kDamageMotion = 612;       // s16
constexpr uint32_t kTurnStep = 624;           // s32, Angle16 units

constexpr uint8_t kModeSearch = brain::kModeSearch, kModeApproach = brain::kModeApproach,
                  kModeTrace = brain::kModeTrace, kModeAttack = brain::kModeAttack,
                  kModeReturn = brain::kModeReturn, kModeHideAtk = brain::kModeHideAtk;

// Bank 254 in a bank field: the shadow, no scene. 255: a pole's scene has no bank.
constexpr uint32_t kShadowBank = 254;
constexpr uint32_t kNoBank = 255;
// The room key of the shadow, and the scene number a character in it stands in.
constexpr uint32_t kShadowRoomHash = 0x083060C1u;
constexpr int16_t kShadowScene = -2;
}  // namespace brain1

// AttackEntry: entry i of the attack table at brain1::kAttacks + 32 i.
namespace attack_entry {
constexpr uint32_t kBytes = 32;
constexpr uint32_t kChainAttack = 4;        // s32: index of the follow-up attack (low byte, signed); 0 none
constexpr uint32_t kAttackRange = 8;        // f32
constexpr uint32_t kAttackRangeEv3 = 12;    // f32
constexpr uint32_t kAttackAngle = 16;       // u16
constexpr uint32_t kAttackAngleEv3 = 18;    // u16
constexpr uint32_t kPanicValue = 20;        // u16
constexpr uint32_t kWeightLow = 22;         // u8, sixteenths
constexpr uint32_t kSpecialWeight = 23;     // u8: non-zero marks the special attack
constexpr uint32_t kSpecialNearWeight = 24; // u8
constexpr uint32_t kWeightFar = 25;         // u8
constexpr uint32_t kWeightEv3 = 26;         // u8
constexpr uint32_t kWeightLargeRoom = 27;   // u8
constexpr uint32_t kWeight = 28;            // u8
constexpr uint32_t kMotion = 29;            // u8
constexpr uint32_t kFollowMotion = 30;      // u8
constexpr uint32_t kPostStrikeMotion = 31;  // u8: 0 none
constexpr GuestAddr entry(GuestAddr brain_record, uint32_t i) { return brain_record + brain1::kAttacks + kBytes * i; }
}  // namespace attack_entry

}  // namespace gm3::game
