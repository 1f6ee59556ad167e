// The bow and its arrows: the ArrowInfo record, its array of 80-byte arrow flight records,
// the held-arrow list and counts, and the model parts the bow code reads. The boss brains and
// the thrown axe read the flight records through these same names.
#pragma once

#include <array>
#include <cstdint>

#include "game/ga/float_steps.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

// `ArrowInfo` (24 bytes): the bow state.
constexpr GuestAddr kArrowInfo = 0x0193CEA0;
namespace arrow_info {
constexpr uint32_t kInUse = 0;      // u8: 1 while the bow has arrow records
constexpr uint32_t kBank = 1;       // u8: the arrow bank (a scene bank)
constexpr uint32_t kCount = 2;      // u8: number of flight records
constexpr uint32_t kBankName = 4;   // char[16]: the arrow bank's name when the records were built
constexpr uint32_t kBankNameBytes = 16;
constexpr uint32_t kRecords = 20;   // u32: guest address of `count` ArrowFlightData, 0 = none
}  // namespace arrow_info

// `ArrowFlightData` (80 bytes): one arrow the bow can have out.
namespace arrow {
constexpr uint32_t kBytes = 80;
constexpr uint32_t kState = 0;        // u8, see the states below
constexpr uint32_t kLevel = 1;        // u8: power level 0..5
constexpr uint32_t kKind = 2;         // u8: arrow kind 0..3
constexpr uint32_t kStateFrames = 4;  // u16: frames in the state, held at 65534
constexpr uint32_t kSpeed = 6;        // u16: flight speed factor
constexpr uint32_t kDamage = 8;       // 16-bit damage value
constexpr uint32_t kArrowPart = 10;   // u16: the arrow's model part in the arrow bank
constexpr uint32_t kAimPart = 12;     // u16: the aim-point model part
constexpr uint32_t kArrowId = 14;     // s16: model part of the arrow's scene attack object
constexpr uint32_t kStateTicks = 16;  // s32: ticks in the state
constexpr uint32_t kHitKind = 20;     // s32: 0 none, 1 a character, 2 scenery or passed the aim
constexpr uint32_t kDir = 32;         // FVector: unit flight direction, w 1.0
constexpr uint32_t kPos = 48;         // FVector: current position
constexpr uint32_t kPrevPos = 64;     // FVector: position at the start of the frame

constexpr uint8_t kStateReady = 2, kStateNocked = 3, kStateDrawn = 4, kStateFlying = 5, kStateStopped = 6,
                  kStatePutAway = 7;
constexpr int32_t kHitNone = 0, kHitCharacter = 1, kHitScenery = 2;
constexpr uint16_t kFramesHeld = 0xFFFE;
}  // namespace arrow

// The held arrows in shooting order (50 words of arrow kinds) and the counts per kind 0..2.
constexpr uint32_t kArrowListEntries = 50;
constexpr uint32_t kArrowDataKinds = 3;
// The bow's shooting mode (`iArrowType`) is the player's: game/player_control/posture.h.

// Game data: the direction that asGetTheArrowRad measures the current arrow against.
constexpr GuestAddr kArrowRadReference = 0x019385D0;

// The player's model parts the bow code finds by name key.
constexpr uint64_t kBowPartKey = 0xC84149031610AF72ull;
constexpr uint64_t kDrawReferencePartKey = 0xC84131031610AF72ull;
// While the player plays one of these motions the arrow points at the draw-reference part.
constexpr int16_t kMotionDrawFirst = 53, kMotionDrawLast = 55;
constexpr float kAimDistance = 2000.0f;
constexpr float kHiddenY = -1.0e8f;  // a part is out of sight with its translation y here

constexpr int32_t kEventArrowUsed = 273;  // global

// How many entries of `bytes` bytes a walk over one of a bank's hit lists takes: its signed
// 32-bit count (none below 1), up to where the entries from `first` on leave game memory.
inline uint32_t hit_list_walk(GuestAddr first, uint32_t bytes, int32_t count) {
  return count <= 0 ? 0 : static_cast<uint32_t>(game_records_present(first, bytes, static_cast<uint32_t>(count)));
}

// The deflection zone of the arrow flight: two model parts a script names for this frame
// (tiXcmd_CheckRange), 0 when none; the player's operation clears both after the arrows.
inline constexpr GuestGlobal<uint32_t> pSrcMPstock{0x01944A80};
inline constexpr GuestGlobal<uint32_t> pDstMPstock{0x01944A40};

// The unit vector from a to b over x, y and z: the difference scaled by 1 / length (w of b - a
// kept as the difference leaves it).
fsteps::Vec arrow_unit_towards(const fsteps::Vec& a, const fsteps::Vec& b);

// The record of arrow i.
inline GuestAddr arrow_record(uint32_t i) {
  return mem_read32(kArrowInfo + arrow_info::kRecords) + arrow::kBytes * i;
}
// The model part of the arrow bank's `table` that the u16 at `field` of arrow `record` numbers
// (its arrow or its aim point), 0 when that part record does not lie wholly in the game's memory
// (a stray table or a number past the table's end: no part, and nothing is written to one).
inline GuestAddr arrow_part(GuestAddr table, GuestAddr record, uint32_t field) {
  const GuestAddr part = model_parts::record(table, mem_read16(record + field));
  return game_record_present(part, model_parts::kRecordBytes) ? part : 0;
}
// Whether the records of the first `count` arrows lie in the game's memory; a table pointer that
// is null or small is no table (no arrows).
inline bool arrow_records_present(uint32_t count) {
  return count == 0 || game_record_present(arrow_record(0), arrow::kBytes, count);
}

// The faults the bow code says once each, in one group; for tests, reset_arrow_reports_for_tests()
// lets all of them be said again.
extern LogOnceGroup g_arrow_reports;
void reset_arrow_reports_for_tests();

// The bow's sounds that go by an arrow's level: the launch sound (SE 7-10) and the sound of a
// struck character (SE 11-13), each read for levels 0-5 from asArrowOperate's code at start-up
// (a switch whose cases play them, or a table of the numbers it plays); a level above 5 plays 10
// and 13. While not read a level of 0-5 plays nothing (said once).
namespace arrow_sounds {
int32_t launch(uint8_t level);  // 0: none
int32_t struck(uint8_t level);  // 0: none
bool derive();
// Gives the sounds of levels 0-5 as if read (tests), or none with empty arrays.
void set(const std::array<int32_t, 6>& launch, const std::array<int32_t, 6>& struck);
void reset();
}  // namespace arrow_sounds

}  // namespace gm3::game
