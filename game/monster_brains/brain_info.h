// The type-1 brain's view of the 32-byte attack entries of BrainInfo. The record itself, every
// field of it, is described once in game/ai_framework/brain_info.h (namespace brain).
#pragma once

#include <cstdint>

#include "game/ai_framework/brain_info.h"
#include "runtime/core/ctx.h"

namespace gm3::game {

// AttackEntry: entry i of the attack table at brain::kAttacks + 32 i.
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
constexpr GuestAddr entry(GuestAddr brain_record, uint32_t i) { return brain_record + brain::kAttacks + kBytes * i; }
}  // namespace attack_entry

}  // namespace gm3::game
