// The navigation data of a scene bank: its pole table with the poles, the pole groups with
// the route deque of the group route search, and the bank's group portals (whose world
// fields the trigger engine's group-portal test reads: game/triggers/scene_shapes.h).
#pragma once

#include <cstdint>

#include "game/model_hierarchy/model_part.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"

namespace gm3::game {

// Word +196 of a scene bank's data table (bank_table::kPoles) points at its PoleTable.
namespace pole_table {
constexpr uint32_t kPoles = 0;        // u32 address of the PoleData array (16-byte aligned)
constexpr uint32_t kPoleCount = 4;    // s32
constexpr uint32_t kGroups = 8;       // u32 address of the PoleGroup array
constexpr uint32_t kGroupCount = 12;  // s32, also the slots of the route deque
constexpr uint32_t kRouteBuffer = 16; // u32 address of groupCount s16 slots
constexpr uint32_t kRouteFront = 20;  // s16
constexpr uint32_t kRouteRear = 22;   // s16: the next free slot at the rear
}  // namespace pole_table

// PoleData: 80 bytes, pole p at poles + 80 p.
namespace pole {
constexpr uint32_t kBytes = 80;
constexpr uint32_t kLocalA = 0;          // FVector in the frame of the pole's model part
constexpr uint32_t kLocalB = 16;
constexpr uint32_t kWorldA = 32;         // FVector, written at scene start
constexpr uint32_t kWorldB = 48;
constexpr uint32_t kLinkRoomKey = 64;    // u32
constexpr uint32_t kPairId = 68;         // s16
constexpr uint32_t kGroupId = 70;        // s16
constexpr uint32_t kFlags = 72;          // u8
constexpr uint32_t kDoorOrShadow = 73;   // u8
constexpr uint32_t kModelPartIndex = 74; // s16

constexpr uint8_t kGroupLink = 0x02;   // a gate of two points on the border of its group
constexpr uint8_t kOwnGroup = 0x04;    // with kDoorEntry: the shadow entry takes this pole's group
constexpr uint8_t kDoorEntry = 0x08;   // a scene-link pole entered through a door
constexpr uint8_t kSceneLink = 0x10;   // leads to the scene linkRoomKey; a shadow polygon
constexpr uint8_t kSceneEnd = 0x20;
constexpr uint8_t kFlaggedOpening = 0x80;
}  // namespace pole

// PoleGroup: 20 bytes, group g at groups + 20 g.
namespace pole_group {
constexpr uint32_t kBytes = 20;
constexpr uint32_t kNeighbours = 0;      // u32 address of neighbourCount s16 group indexes
constexpr uint32_t kNeighbourCount = 4;  // u8
constexpr uint32_t kOnPath = 5;          // u8
constexpr uint32_t kGroupId = 8;         // s16
constexpr uint32_t kFrom = 10;           // s16 group index; -1 none
constexpr uint32_t kLinkDistances = 12;  // u32 address of a neighbourCount^2 f32 matrix
constexpr uint32_t kBestDistance = 16;   // f32; 0.0 = unreached
}  // namespace pole_group

// ---- Reaching the data -------------------------------------------------------------------
// The bank's PoleTable, 0 for a bank number outside 0..85 or a bank without a data table (a
// data table or PoleTable word naming no record of the game's memory is none).
inline GuestAddr pole_table_of(int32_t bank) {
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return 0;
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  if (!game_record_present(table, bank_table::kPoles + 4)) return 0;
  const GuestAddr poles = mem_read32(table + bank_table::kPoles);
  return game_record_present(poles, pole_table::kRouteRear + 2) ? poles : 0;
}
inline int32_t pole_count(GuestAddr table) { return static_cast<int32_t>(mem_read32(table + pole_table::kPoleCount)); }
// Pole id of the bank, 0 when the id lies outside 0..poleCount - 1 or its record outside the
// game's memory (the lookups then give their not-found answers instead of following it).
// The same of a PoleTable already found (a walk over the poles finds it once).
inline GuestAddr pole_record_in(GuestAddr table, int32_t id) {
  if (id < 0 || id >= pole_count(table)) return 0;
  const GuestAddr p = mem_read32(table + pole_table::kPoles) + pole::kBytes * static_cast<uint32_t>(id);
  return game_record_present(p, pole::kBytes) ? p : 0;
}
inline GuestAddr pole_record(int32_t bank, int32_t id) {
  const GuestAddr table = pole_table_of(bank);
  return table == 0 ? 0 : pole_record_in(table, id);
}
// Model part n of the bank, 0 when the bank has no part table or no part n.
inline GuestAddr bank_model_part(int32_t bank, int32_t n) {
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) return 0;
  const GuestAddr parts = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  // A table or record outside the game's memory is none, as a part past the count.
  return model_parts::counted_record(parts, n);
}

// The pole records that the walks over a bank's poles (its searches, gate lookups and the
// route search's gate table) have visited since the program started: a running count.
uint64_t pole_records_walked();

// The gates of a bank found once for a route search, which asks for the gate between two groups
// at nearly every step: one walk over the bank's poles notes, for each pair of group ids, the
// first gate pole in pole order of the first group whose pair lies in the second, and while the
// table is open the gate lookups of that bank (ssAI_GetGLinkPolID, ssAI_GetGLinkPolPos) answer
// from it, as their walk would. False when the frame's work share ran out while it was built
// (nothing is then open); each true open is matched by a close.
bool open_gate_table(int32_t bank);
void close_gate_table();

// The route search's work: the neighbour entries the last search examined, and what its
// lookups walked: the pole records (the gate table's one walk) and the neighbour-list positions
// read to find the group a route enters a group from.
uint64_t route_search_steps();
uint64_t route_search_pole_records();
uint64_t route_search_list_positions();

}  // namespace gm3::game
