// What the monster script commands share: the lock-on target list, the scripted arrows'
// attachment state, the facing a direction gives, character numbers from scripts and the
// walk over a bank's hit lists.
#pragma once

#include <algorithm>
#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/panic_arrows/arrows.h"
#include "runtime/core/ctx.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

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

// Which action of ssXcmd_SetChaseFlagAndTimer each brain mode 0-5 runs, read once from the
// command's code through its jump table at 0x01936C70 (derive_chase_modes). Until then, or when
// the code does not show it, the command sets the chase flag and changes nothing else.
bool derive_chase_modes();
void reset_chase_modes();

// The record of a character number from a script, 0 (logged once per command, through
// `logged`) when the number lies outside the character table.
GuestAddr character_from_script(const char* command, int32_t n, LogOnce& logged);

// A bank's BankHitData, 0 for none or a bank number outside the table.
inline GuestAddr bank_hit_data(int32_t bank) {
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return 0;
  const GuestAddr header = All_table_TBL.get(static_cast<uint32_t>(bank));
  return header == 0 ? 0 : mem_read32(header + bank_table::kHitData);
}

// A list of the hit data: its first entry and how many entries of `bytes` bytes a walk may take
// (none for a null list or a count below 1; up to where the entries leave game memory).
struct HitList {
  GuestAddr first = 0;
  uint32_t count = 0;
};
inline HitList hit_list(GuestAddr hits, uint32_t count_at, uint32_t list_at, uint32_t bytes) {
  if (hits == 0) return {};
  const int32_t count = static_cast<int32_t>(mem_read32(hits + count_at));
  const GuestAddr first = mem_read32(hits + list_at);
  if (first == 0 || count <= 0) return {};
  return {first, hit_list_walk(first, bytes, count)};
}

// A word of a bank's hit lists looked at by a search: the word (a list word, or an entry's word
// of a hit record) and a field of the record it names, read out of the cache; the shape of a
// door's search of its bank's link list (bench/object_list_walks_bench.cpp
// BM_DoorLinkListScattered), its units. The lists are as long as their counts say, up to the
// words guest memory holds: each word a search looks at takes these from the frame's work
// share, and a search the share ends stops where it stands and answers nothing this frame.
inline constexpr uint64_t kAttackObjectWordUnits = 25;
// Takes one looked-at word's units for `routine`: false once the share is spent.
inline bool take_hit_word(const char* routine) { return work_take(kAttackObjectWordUnits, routine); }

}  // namespace monster_commands

}  // namespace gm3::game
