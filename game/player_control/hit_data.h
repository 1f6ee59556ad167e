// What the player's hit reactions read of a bank's hit data: the list of the volumes that
// struck the bank in the latest hit processing (BankHitData), its 12-byte entries (HitByEntry)
// and the struck damage volume's class (AttackVolume). The hit-data header and the entry are
// the attack hits' own records (game/collision/collision.h `hit_data`, game/attack_hits/
// attack_hits.h `dmg_hit_info`, `dmg_hit_data`); these are the names the reactions use for them.
#pragma once

#include <cstdint>

#include "game/attack_hits/attack_hits.h"
#include "game/collision/collision.h"

namespace gm3::game {

// BankHitData of a character bank: its hit-by list.
namespace hit_by_list {
constexpr uint32_t kCount = hit_data::kCharHitInfoCount1;    // s32
constexpr uint32_t kEntries = hit_data::kCharHitInfoTable1;   // u32: HitByEntry array
}  // namespace hit_by_list

// HitByEntry (12 bytes): one volume that struck the bank.
namespace hit_by_entry {
constexpr uint32_t kVolume = dmg_hit_info::kVolume;        // u32: the AttackVolume struck
constexpr uint32_t kAttackMotion = dmg_hit_info::kMotion;  // s16: attacker's motion / scene attack number
constexpr uint32_t kAttacker = dmg_hit_info::kAttacker;    // s16: attacker / attacking scene part
constexpr uint32_t kSceneAttack = dmg_hit_info::kKind;     // u8: 0 = a character's attack
constexpr uint32_t kSceneBank = dmg_hit_info::kAttack;     // u8: the attacking scene bank
constexpr uint32_t kBytes = dmg_hit_info::kBytes;
}  // namespace hit_by_entry

// AttackVolume: the damage volume of the hit data that the entry names.
namespace attack_volume {
constexpr uint32_t kPart = dmg_hit_data::kPart;  // s16 model part it is attached to
constexpr uint32_t kClass = 418;                 // s8 volume class (3 and 4 matter to the reactions)
constexpr uint32_t kBytes = kClass + 1;
}  // namespace attack_volume

}  // namespace gm3::game
