// The axe boss's thrown axe: the AxeInfo record that the throw commands share, and what the
// brains ask of it.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

// `AxeInfo` (64 bytes).
constexpr GuestAddr kAxeInfo = 0x019447F0;
namespace axe {
constexpr uint32_t kDir = 0;           // FVector `vDir`: flight direction
constexpr uint32_t kHitObj = 16;       // 4 x AxeHitObj: the parts a rebound switched off
constexpr uint32_t kHitObjBytes = 8;
constexpr uint32_t kHitObjSlots = 4;
constexpr uint32_t kHitBank = 0;       // s32 `iBank`: 0 = free slot
constexpr uint32_t kHitObjNo = 4;      // s32 `iObjNo`: part number, read through its low 16 bits
constexpr uint32_t kTicks = 48;        // s32 `iTicks`
constexpr uint32_t kSpeed = 52;        // f32 `fSpeed`: distance per 1/60-second field
constexpr uint32_t kGravity = 56;      // f32 `fGravity`
constexpr uint32_t kThrowState = 60;   // s32 `iThrowState`: 1 while thrown
constexpr GuestAddr hit_slot(uint32_t i) { return kAxeInfo + kHitObj + kHitObjBytes * i; }

constexpr int32_t kThrowerSlot = 4;   // the thrower is always character 4
constexpr int32_t kTargetSlot = 0;    // and the homing target character 0

// Game data: the part name whose start position also turns the axe, and the material table
// (ten case addresses, one per material code 0..9).
constexpr GuestAddr kTurnedStartPartName = 0x01936C58;
constexpr GuestAddr kMaterialTable = 0x01936C30;
constexpr uint32_t kMaterialCodes = 10;

// The thrower's brain bytes the throw resets.
constexpr uint32_t kBrainChosenAttack = 385;  // s8, -1 none
constexpr uint32_t kBrainAxeState = 386;      // s8

// Global events and variables of the throw.
constexpr int32_t kEventThrowRelease = 154;
constexpr int32_t kEventPanicRunning = 3;
constexpr int32_t kVarThrowReleased = 82;

// What meeting a scene part of a material does to the axe.
enum class MaterialOutcome { kNothing, kStop, kRebound };
// The outcome a material-table word (a case address of the original code) selects: read from
// the command's code once it is loaded; a word of no known outcome lets the axe pass (logged).
MaterialOutcome material_outcome(uint32_t case_addr);
// Reads the outcome of every table word from the code of ssXcmd_AXE_CheckHitAndCompDir: true
// when each of the ten words is a case of the command that plainly stops, rebounds or passes;
// otherwise nothing is taken and the reason is logged.
bool derive_material_outcomes();
void set_material_outcome_for_tests(uint32_t case_addr, MaterialOutcome outcome);
void clear_material_outcomes_for_tests();
}  // namespace axe

}  // namespace gm3::game
