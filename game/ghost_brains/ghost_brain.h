// The ghosts' records: the ghost work area of the brain record (`BrainInfo`), the ghost's
// pole list, and the game data the ghost brains read by name.
#pragma once

#include <cstdint>

#include "game/ai_framework/brain_info.h"
#include "game/animation/data_symbol.h"
#include "game/triggers/character.h"

namespace gm3::game {

// ---- The ghost work area of BrainInfo ---------------------------------------------------
namespace ghost {
constexpr uint32_t kMode = brain::kMode;        // u8: 0 Search, 1 Approach, 2 Trace, 3 Attack, 4 Return
constexpr uint32_t kStep = brain::kSubState;    // u8: step within the mode
constexpr uint32_t kHome = 16;                  // FVector: the position where the brain was set
constexpr uint32_t kHomeX = 16;                 // f32
constexpr uint32_t kHomeZ = 24;                 // f32
constexpr uint32_t kPole = 62;                  // s16: current pole of the GhostPoleList
constexpr uint32_t kHoldEnd = 80;               // FVector: where a hold of attack brain 1 ended
constexpr uint32_t kTarget = 96;                // FVector: target of the search and approach brains
constexpr uint32_t kHoldTime = 128;             // s32 ticks
constexpr uint32_t kHoldLimit = 132;            // s32 ticks: a hold ends when kHoldTime > this
constexpr uint32_t kReach = 136;                // f32: attacks only for a player nearer than this
constexpr uint32_t kCone = 144;                 // u16: full attack cone, 65536 to a turn
constexpr uint32_t kPanicAmount = 148;          // u16: panic given per hold frame
constexpr uint32_t kChance = 156;               // u8: attack chance in sixteenths
constexpr uint32_t kCooldown = brain::kAttackIndex;  // s8: 0 none, 1 on kCool1*, 2 on kCool2*
constexpr uint32_t kOptions = brain::kPostStrikeChance;      // u8: kOpt* bits
constexpr uint32_t kAttackDist = 420;           // f32
constexpr uint32_t kKeepDist = 424;             // f32: keep-attacking distance
constexpr uint32_t kNoticeDist = 428;           // f32
constexpr uint32_t kFadeStep = 432;             // f32: fade-in step of search brain 2 and attack brain 2
constexpr uint32_t kFullOpacity = 436;          // f32
constexpr uint32_t kWanderDist = 440;           // f32: wander step; give-up distance of the approach changes
constexpr uint32_t kFadeOutStep = 444;          // f32
constexpr uint32_t kCatchDist = 448;            // f32
constexpr uint32_t kVoiceTicks = 468;           // s32
constexpr uint32_t kVoiceInterval = 476;        // s32
constexpr uint32_t kDecideTicks = 484;          // s32: wander-decision tick sum
constexpr uint32_t kDecideInterval = 488;       // s32
constexpr uint32_t kLungeStep = 504;            // f32
constexpr uint32_t kCool1Ticks = 516;           // s32
constexpr uint32_t kCool1Length = 520;          // s32
constexpr uint32_t kCool2Ticks = 524;           // s32
constexpr uint32_t kCool2Length = 532;          // s32
constexpr uint32_t kRateStep = 544;             // s32, its low byte signed: play-rate step of motion 3
constexpr uint32_t kChaseWeightA = 556;         // u8
constexpr uint32_t kChaseWeightB = 558;         // u8
constexpr uint32_t kRate = 559;                 // u8: play rate of motion 3 in percent
constexpr uint32_t kStartMotion = brain::kStartMotion;  // s16
constexpr uint32_t kCaught = 608;               // s16: 1 once an attack brain caught the player
constexpr uint32_t kTurnStep = brain::kTurnStep;       // s32, 65536 to a turn
constexpr uint32_t kMashSlot = brain::kWork628;         // s32: controller-mashing slot, -1 none
constexpr uint32_t kSeHandle = brain::kWork632;         // s32: the sound effect started last

constexpr uint8_t kOptRandomPoles = 1;   // search brain 3 picks the next pole at random
constexpr uint8_t kOptNoFloor = 2;       // heights from the pole or the player, not the floor
constexpr uint8_t kOptPanicBoost = 4;    // while event 3 holds: motion 3 faster, attacks succeed
constexpr uint8_t kOptFadeFar = 8;       // fade out while the player is more than 250.0 away

// Character +1328: the opacity in percent, a float (100 opaque, 0 invisible).
constexpr uint32_t kOpacity = character::kTranslucenceOpacity;
}  // namespace ghost

// ---- GhostPoleList (16 bytes, built by the ghost-pole script commands) -------------------
namespace ghost_pole_list {
constexpr uint32_t kBytes = 16;
constexpr uint32_t kCount = 0;    // s32: number of poles
constexpr uint32_t kRadius = 4;   // f32: radius of the ghost's area
constexpr uint32_t kCentre = 8;   // u32: address of the area's centre vector, 0 none
constexpr uint32_t kPoles = ghost_pole::kBlock;  // u32: address of kCount pole-vector addresses
}  // namespace ghost_pole_list

// ---- Game data read by name ---------------------------------------------------------------
// The largest rise and fall of a ghost's y in one frame of floor following (floats).
inline DataSymbol tiMoveU{"tiMoveU"};
inline DataSymbol tiMoveD{"tiMoveD"};
// The file name of the ghosts' sound-effect bank.
inline DataSymbol ghost_se_bank{"@1270"};
// The heading that the wandering ghost's initialiser turns by its random angle.
inline DataSymbol ghost_init_heading{"@85"};
// The heading that the wandering search brain turns for a wander decision.
inline DataSymbol ghost_wander_heading{"@112"};

}  // namespace gm3::game
