// The monster AI's game data: the timers, the AI slot list, the brain tables and the jump
// tables of the game's switches. Symbols without a known address are placed by the
// executable's symbol table.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// Ticks left until the next appearance event (global event 200), and ticks during which the
// alarm event 209 does not hasten it.
inline constexpr GuestGlobal<int32_t> AppearanceTimer{0x0193CE94};
inline constexpr GuestGlobal<int32_t> ssNoReactionTimer{0x0193CE90};

// The nine AI slots: s16 Character indexes.
inline DataSymbol ssAtkCharaList2{"ssAtkCharaList2"};
constexpr uint32_t kAiSlotCount = 9;

// The brain tables: arrays of guest code addresses.
struct BrainTable {
  DataSymbol symbol;
  GuestAddr fixed;   // the address where it is known, else 0 (placed by the symbol)
  uint32_t entries;
  GuestAddr addr() const { return fixed != 0 ? fixed : symbol.addr(); }
};
inline BrainTable ssAI_DamageMode{DataSymbol{"ssAI_DamageMode"}, 0x01938430, 5};
inline BrainTable ssAI_SearchMode{DataSymbol{"ssAI_SearchMode"}, 0x01938450, 4};
inline BrainTable ssAI_ApproachMode{DataSymbol{"ssAI_ApproachMode"}, 0x01938460, 4};
inline BrainTable ssAI_TraceMode{DataSymbol{"ssAI_TraceMode"}, 0x01938470, 7};
inline BrainTable ssAI_AttackMode{DataSymbol{"ssAI_AttackMode"}, 0x01938490, 11};
inline BrainTable ssAI_ReturnMode{DataSymbol{"ssAI_ReturnMode"}, 0x019384C0, 3};
inline BrainTable ssAI_HideAtkMode{DataSymbol{"ssAI_HideAtkMode"}, 0, 1};
inline BrainTable ssAI_ChgSearchMode{DataSymbol{"ssAI_ChgSearchMode"}, 0, 4};
inline BrainTable ssAI_ChgApproachMode{DataSymbol{"ssAI_ChgApproachMode"}, 0, 9};
inline BrainTable ssAI_ChgTraceMode{DataSymbol{"ssAI_ChgTraceMode"}, 0, 7};
inline BrainTable ssAI_ChgAttackMode{DataSymbol{"ssAI_ChgAttackMode"}, 0, 11};
inline BrainTable ssAI_ChgReturnMode{DataSymbol{"ssAI_ChgReturnMode"}, 0, 4};
inline BrainTable ssAI_ChgHideAtkMode{DataSymbol{"ssAI_ChgHideAtkMode"}, 0, 1};
// The brain-type initialisers, indexed by BrainInfo +560.
inline BrainTable ssAI_BrainInit{DataSymbol{"ssAI_BrainInit"}, 0x01938580, 6};

// The bosses' obstacle-avoidance waypoint (an FVector; only x and z carry meaning), one for
// the whole program.
inline DataSymbol goalPos_1620{"goalPos$1620"};

// Jump tables of the motion-state tests' switches.
inline DataSymbol jt_door_push{"@2416"};   // 7 entries, by character number
inline DataSymbol jt_door_pull{"@2395"};   // 7 entries
inline DataSymbol jt_post_attack2{"@2524"};  // 7 entries, motion - 88
inline DataSymbol jt_post_attack3{"@2525"};  // 8 entries, motion - 41
inline DataSymbol jt_post_attack4{"@2526"};  // 9 entries, motion - 45
inline DataSymbol jt_post_attack5{"@2527"};  // 8 entries, motion - 42
// Jump tables of the driver's switches by mode (6 entries each).
inline DataSymbol jt_mode_brain{"@3224"};
inline DataSymbol jt_change_brain{"@3225"};

// Guest addresses of the functions whose switch cases the jump tables name.
constexpr GuestAddr kDoorPushOpenAddr = 0x01860E40;
constexpr GuestAddr kDoorPullOpenAddr = 0x01860D40;
constexpr GuestAddr kPostAttackAddr = 0x01861110;
constexpr GuestAddr kCharaMainAddr = 0x01863C30;
// The driver's switch cases by mode, from the start of ssAI_charaMain: mode brain k at
// kModeCases + kCaseStride x k, change brain k at kChangeCases + kCaseStride x k.
inline constexpr uint32_t kCaseStride = 36, kModeCases = 96, kChangeCases = 432;
// The door tests' cases, from the start of their function, for the characters 0 to 6.
inline constexpr uint32_t kDoorCases[] = {40, 72, 104, 136, 168, 200, 232};
inline constexpr uint32_t kDoorCharacters = 7;

}  // namespace gm3::game
