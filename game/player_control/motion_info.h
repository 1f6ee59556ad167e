// The behaviour controller's common ground: the character's motion table (MortionInfo, whose
// layout is mortion_info), the request kinds and the process-wide switches.
#pragma once

#include <cstdint>

#include "game/model_hierarchy/anim_control.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/memory.h"

namespace gm3::game::player {

namespace mi = mortion_info;
namespace chr = character;

constexpr uint32_t kTracks = anim_control::kMotionTracks;       // 6
constexpr uint32_t kQueue = anim_control::kRequestSlots;        // 42
constexpr uint32_t kSecondaryTrack = 5;
constexpr int16_t kNoMotion = -1;
constexpr uint8_t kNoPosture = 0xFF;

// Request kinds.
enum RequestKind : int16_t {
  kChange = 0,
  kRestart = 1,
  kStop = 2,
  kChangeKeepingPosition = 3,
  kStopSecondary = 4,
  kCrossFade = 5,
  kStartSecondary = 6,
};

// Player input enabled (non-zero) or not.
inline constexpr GuestGlobal<int32_t> bCharKeyEnable{0x01944A04};
// Movement control scheme of the movement by pad.
inline constexpr GuestGlobal<int32_t> controller_type{0x01942B28};
// The name (8 characters and a NUL) of the one character whose first motion has no blend-in.
constexpr GuestAddr kNoBlendInName = 0x01937410;
constexpr uint32_t kNoBlendInNameBytes = 9;
// asRequestExecute's case table: 8 words, index kind + 1, and the cases its entries name, in
// index order.
constexpr GuestAddr kRequestCaseTable = 0x019374E0;
inline constexpr GuestAddr kRequestCases[8] = {0x018FC24C, 0x018FBE5C, 0x018FBD60, 0x018FBD28,
                                               0x018FBFB8, 0x018FC040, 0x018FC068, 0x018FC200};

// Per-track fields of a record.
inline GuestAddr track_s16(GuestAddr r, uint32_t field, uint32_t t) { return r + field + 2 * t; }
inline GuestAddr track_s32(GuestAddr r, uint32_t field, uint32_t t) { return r + field + 4 * t; }
inline int16_t cur_motion(GuestAddr r, uint32_t t) {
  return static_cast<int16_t>(mem_read16(track_s16(r, chr::kCurrentMotion, t)));
}

// Entry m of record r's table, or 0 (with one log line naming `who`) when it lies outside the
// game's memory (a null or stray table).
GuestAddr checked_motion_entry(const char* who, GuestAddr r, int32_t m);

// The bank number of record r when it names one of the 86 banks, else -1 (logged when it is
// not negative, i.e. out of range).
int32_t checked_bank(const char* who, GuestAddr r);

// For tests: the distance stack says its fault once; this lets it say it again.
void reset_distance_stack_reports_for_tests();

}  // namespace gm3::game::player
