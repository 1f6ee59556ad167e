// What the monster script commands share: the lock-on target list, the scripted arrows'
// attachment state and the facing a direction gives.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/main/game_state.h"
#include "runtime/core/ctx.h"

namespace gm3::game {

namespace monster_commands {

// `AttackTargetStack`: 16 entries {u16 bank (0 = empty), u16 model part} that scripts register
// as lock-on targets besides the monsters.
inline constexpr GuestAddr kAttackTargetStack = gp_rel(1088);
inline constexpr uint32_t kTargetStackEntries = 16;

// The attachment of scripted arrow characters 11 and 12: started (1) or not, and the parent
// part's direction at the call before (`flag0`/`lastTargDir0` for 11, `flag1`/`lastTargDir1`
// for 12).
inline DataSymbol flag0{"flag0"};
inline DataSymbol flag1{"flag1"};
inline DataSymbol lastTargDir0{"lastTargDir0"};
inline DataSymbol lastTargDir1{"lastTargDir1"};

// The facing word that turns a character along a direction: 65536 - the direction's heading
// in 65536ths of a turn (low 16 bits), so 1 .. 65536.
int32_t facing_from_radians(double radians);
// The same for the direction vector at `direction` (its z and x components).
int32_t facing_of(Ctx* ctx, GuestAddr direction);

}  // namespace monster_commands

}  // namespace gm3::game
