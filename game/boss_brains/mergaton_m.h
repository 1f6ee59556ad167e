// What the three brains of MERGATON_M, the male boss of the pair, share beyond the bosses'
// common steps (boss_change.h): his motion numbers, his work fields of the brain record and of
// the battle record, and his facing test. His phase byte is the brain's hand-over mark B +385
// (mark_of / set_mark): 0 when the approach change hands over, -1 once his trace or attack work
// is done, 1 in Attack while a requested strike has not begun.
#pragma once

#include <cstdint>

#include "game/ai_framework/brain_info.h"
#include "game/boss_brains/boss_change.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/memory.h"

namespace gm3::game::mergaton_m {

// Motions.
constexpr int32_t kStrike41 = 41, kStrike44 = 44, kStrike47 = 47;  // 47: at a knocked-down player
constexpr int32_t kAttackFirst = 41, kAttackLast = 49;              // his whole attack set
constexpr int32_t kRoar = 62, kChargeStart = 63, kChargeHeld = 64, kChargeRelease = 65;

constexpr int32_t kPhaseDone = -1;

// His work fields of BrainInfo.
constexpr uint32_t kBaseMotion = 0;                 // parameter motion 0 (B +576): walk, turn, follow-up
constexpr uint32_t kRangedPause = 516;              // s32: ticks of the pause after a ranged roll
constexpr uint32_t kTurnStep = brain::kTurnStep;   // s32: largest turn per frame
constexpr uint32_t kSeHandle = brain::kWork632;     // s32: the last charge sound's handle
// His attack entries and the fields of an entry he uses.
constexpr uint32_t kEntry41 = 0, kEntry44 = 1, kEntry47 = 3;
constexpr uint32_t kEntryTicks = brain_attack::kWord0;       // s32: ticks of the running strike
constexpr uint32_t kEntryTurnLimit = brain_attack::kTime;    // s32
constexpr uint32_t kEntryCone = brain_attack::kHalf16;       // u16: cone width
constexpr uint32_t kEntryValue = brain_attack::kHalf16 + 4;  // u16 +20: attack value

// His fields of the battle record.
constexpr uint32_t kChainStrikes = boss_info::kWork124;      // s32: strikes made in the running chain
constexpr uint32_t kChainLength = boss_info::kWork128;       // s32: 1..6, 0 = no chain
constexpr uint32_t kRangedTable = boss_info::kChainsAttached1;  // u8 +146: the ranged-chance table

inline int32_t base_motion(GuestAddr b) { return boss_change::param_motion(b, kBaseMotion); }

// The dot product of the boss's facing (tiGetCharaDirection into `facing`) with the direction
// at `dir`.
inline float facing_dot(Ctx* ctx, GuestAddr c, GuestAddr facing, GuestAddr dir) {
  call_game_args(ctx, tiGetCharaDirection, facing, c);
  return util::inner_product(ctx, facing, dir);
}

// His roar's sound bank (effect 33), read from his trace brain's code at start-up: the name
// its roar call passes; 0 while not read (said once), and the roar is then silent.
GuestAddr roar_bank();
bool derive_roar_bank();

}  // namespace gm3::game::mergaton_m
