// What the final pursuer's (ORVANE's) trace and attack brains share: its sound-effect banks
// (game data named by symbol), the work fields of its brain record, and the clearing of a
// chain list of the battle record.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/boss_brains/boss_change.h"

namespace gm3::game::orvane {

// The sound-effect bank file names.
inline DataSymbol se_bank_a{"@3718"};
inline DataSymbol se_bank_b{"@3719"};
inline DataSymbol se_bank_c{"@3720"};
inline DataSymbol se_bank_d{"@3721"};

// Work fields of its BrainInfo.
constexpr uint32_t kRangeCooldown = 516;  // s32: reset when an attack starts from the choice at range
constexpr uint32_t kNeutralMotion = 0;    // parameter motion B +576: the follow-up of every move
constexpr uint32_t kHitFollowUp = 8;      // parameter motion B +592: the follow-up after a hit
constexpr uint32_t kMashSlot = brain::kWork628;  // s32: controller-mashing slot of the hold, -1 none
constexpr uint32_t kSeHandle = brain::kWork632;  // s32

// Attack-table entries: +0 tick timer, +4 turn time, +16 cone, +20 attack value, +25 hold time.
constexpr uint32_t kEntryTimer = brain_attack::kWord0, kEntryTurnTime = brain_attack::kTime;
constexpr uint32_t kEntryCone = brain_attack::kHalf16, kEntryValue = brain_attack::kHalf16 + 4;
constexpr uint32_t kEntryHoldTime = brain_attack::kByte25;

// Clears the chain list whose address the battle record holds at `list_field`, `count` bytes,
// calling tiSetChainFlag(k, 0, which) after each byte. A list outside guest RAM is not written
// (said once); the flags are cleared all the same.
void clear_chain_list(Ctx* ctx, GuestAddr i, uint32_t list_field, uint32_t count, uint32_t which);

// SSPlaySE(bank, number, third) -> handle.
uint32_t play(Ctx* ctx, const DataSymbol& bank, int32_t number, int32_t third);
void stop(Ctx* ctx, const DataSymbol& bank, int32_t number, int32_t third);

}  // namespace gm3::game::orvane

namespace gm3::game::orvane {

// One frame of the attack brain's busy motion m (the strikes, the missile, the grab and hold,
// the throw and the recoils); u is the unit way to the player in guest memory, d its length.
void run_attack_motion(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b, GuestAddr p, float d, GuestAddr u, int32_t m);

// The grab: wind-up 12, catch 27, hold 13.
void start_grab(Ctx* ctx, GuestAddr c);

}  // namespace gm3::game::orvane
