// Attack hits: the attack request list, the attack and damage volumes of a bank's hit data,
// the oriented boxes built around them and the per-frame hit records. The hit data headers
// (CharHitData of a character bank, ScnHitData of a scene bank) are named in
// game/collision/collision.h (`hit_data`), the scene's damage polygons are hit polygons
// (`hit_object`) and an OBB is the first 208 bytes of a character's HitOBB (`hit_obb`); each
// offset is named once.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/collision/collision.h"
#include "game/triggers/character.h"

namespace gm3::game {

// OBB: eight corners, the centre, three unit axes and the half-lengths along them.
namespace obb = hit_obb;

// AtkHitData: one attack volume of a character or scene bank.
namespace atk_hit_data {
constexpr uint32_t kBox = 0;          // OBB, rebuilt at each check
constexpr uint32_t kLocalRows = 208;  // u32: FVector array in the part's coordinates
constexpr uint32_t kWorldRows = 212;  // u32: the same rows in the world
constexpr uint32_t kRowCount = 216;   // s16 n; the arrays hold n rounded up to whole blocks of 4
constexpr uint32_t kPart = 218;       // s16 model part index
constexpr uint32_t kId = 220;         // s8 attack id
constexpr uint32_t kPower = 222;      // s8 attack power: wears down scene polygons
}  // namespace atk_hit_data

// DmgHitData: one damage box of a character bank.
namespace dmg_hit_data {
constexpr uint32_t kLocalBox = 0;    // OBB in the part's coordinates
constexpr uint32_t kWorldBox = 208;  // OBB in the world
constexpr uint32_t kPart = 416;      // s16 model part index
}  // namespace dmg_hit_data

// AttackRequest: one attack queued for this frame's check, 14 bytes.
namespace attack_request {
constexpr uint32_t kDamageRate = 0;  // u16: how hard a hit wears down a scene polygon
constexpr uint32_t kAttacker = 2;    // s16: character (kind 0) or scene attack volume index
constexpr uint32_t kAttack = 4;      // u16: attack id (kind 0) or the attacking scene bank
constexpr uint32_t kTarget = 6;      // s16: the character tested (scene attacks); -1 = none
constexpr uint32_t kMotion = 8;      // s16: passed on to the hit records
constexpr uint32_t kSceneBank = 10;  // s16: scene bank tested as well (flag bit 0); -1 = none
constexpr uint32_t kKind = 12;       // u8: 0 = a character's attack, else a scene bank's
constexpr uint32_t kFlags = 13;      // u8: bit 0 = test the scene bank too
constexpr uint32_t kBytes = 14;
constexpr uint8_t kFlagScene = 1;
}  // namespace attack_request

// This frame's attack requests: 256 records, the count byte after them; at most 255 used.
inline constexpr GuestAddr ssHitAtList = 0x01A30640;
inline constexpr uint32_t kAttackListCount = 3584;  // u8
inline constexpr uint32_t kAttackListCapacity = 255;

// The targets of a character's attacks (game data): the first byte of charaAttr[attacker]
// (35 entries of 4 bytes) chooses ssAtkCharaList1 (1: one s16 index) or ssAtkCharaList2
// (0: the nine AI slots, game/ai_framework/ai_data.h).
inline DataSymbol charaAttr{"charaAttr"};
inline DataSymbol ssAtkCharaList1{"ssAtkCharaList1"};
inline constexpr uint32_t kCharaAttrBytes = 4;
// Character flags bit 28: attacks pass the character by (bosses' modes, the player's motions).
inline constexpr uint32_t kCharNotAttackable = 1u << 28;

// AtkHitInfo: what one attack volume struck this frame, 32 bytes.
namespace atk_hit_info {
constexpr uint32_t kPoint = 0;       // FVector: the first scene hit's point
constexpr uint32_t kVolume = 16;     // u32 AtkHitData, the key
constexpr uint32_t kMaterials = 20;  // u32: bit m = a polygon of material m was struck
constexpr uint32_t kStruck = 24;     // u32: the first HitPolygon or DmgHitData struck
constexpr uint32_t kTarget = 28;     // s16: the character struck, or the scene bank; -1 none
constexpr uint32_t kFromScene = 30;  // u8: 1 when a scene hit made the record
constexpr uint32_t kBytes = 32;
}  // namespace atk_hit_info

// DmgHitInfo: one damage box of a character struck this frame, 12 bytes.
namespace dmg_hit_info {
constexpr uint32_t kVolume = 0;    // u32 DmgHitData, the key
constexpr uint32_t kMotion = 4;    // s16
constexpr uint32_t kAttacker = 8;  // s16: the attacking character, -1 for a scene attack
constexpr uint32_t kKind = 10;     // u8
constexpr uint32_t kAttack = 11;   // u8: the attack id's low byte
constexpr uint32_t kBytes = 12;
}  // namespace dmg_hit_info

// ScnHitInfo: one scene polygon struck this frame, 32 bytes.
namespace scn_hit_info {
constexpr uint32_t kPoint = 0;      // FVector
constexpr uint32_t kPolygon = 16;   // u32 HitPolygon, the key
constexpr uint32_t kAttacker = 20;  // s16
constexpr uint32_t kMotion = 22;    // s16
constexpr uint32_t kKind = 24;      // u8
constexpr uint32_t kAttack = 26;    // s16
constexpr uint32_t kBytes = 32;
}  // namespace scn_hit_info

// The frame templates of the boxes (game data, four FVector rows each): row 0 is replaced by
// the centre, rows 1-3 are the unit x, y and z directions of the box frame. Row 3 of the
// attack box's template is the axis along which a swept box is stretched.
inline DataSymbol kAttackBoxFrame{"@1876"};
inline DataSymbol kBodyBoxFrame{"@2073"};

}  // namespace gm3::game
