// The animation control interface's common ground: the walk over a behaviour's tracks, the
// track groups that the start, stop and query functions select by, and the character motion
// tables they read. Used by game/model_hierarchy/ and game/strands/.
#pragma once

#include <cstdint>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/model_hierarchy/model_part.h"
#include "game/model_hierarchy/mortion_info.h"
#include "game/triggers/character.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game::anim_control {

namespace at = anim_track;

using mh::in_guest;

// What a track of a behaviour walk costs, taken from the frame's work share at each visit: a
// behaviour's entries may name the same track arrays again and again (2^30 visits of one walk
// with both counts at their 16-bit width), and a frame makes walks for every request of every
// character. Nanoseconds of the optimised build, measured over the dearest visit of each kind
// with the tracks scattered over memory (bench/behaviour_walks_bench.cpp,
// BM_WalkVisitScattered: 64 entries of 12,288 tracks each, 26 MB, the host's caches
// overwritten before each call; at a load of 19 on 15 cores), rounded up: a start (from the
// top or where it stands), a visit that sets or reads a field or two; a scene start's picked
// track takes its range, its pass check and its start.
constexpr uint64_t kStartVisitUnits = 14;       // measured 13.0-13.1 (11.5 from the top)
constexpr uint64_t kWalkVisitUnits = 3;         // measured 2.6-2.8 (a stop)
constexpr uint64_t kSceneStartVisitUnits = 21;  // measured 19.5-19.6

// Visits every track of every entry of a BehaviorRecord in order: fn(entry, track) returns
// false to end the walk. The entry count is read again before each entry; a record, entry or
// track array that does not lie wholly in the game's memory (a null or garbage pointer, or
// one that leaves guest memory) ends the walk with one log line. Each entry takes a field
// visit's cost and each visit `units_a_visit` from the frame's work share first; once it is
// spent the walk ends there.
// Returns false when fn ended it.
template <typename Fn>
bool walk_tracks(const char* who, GuestAddr record, uint64_t units_a_visit, Fn&& fn) {
  if (record == 0) return true;
  for (int32_t e = 0;; ++e) {
    if (!game_record_present(record + behavior::kBindingCount, 2)) {
      log_printf("%s: behaviour %08X lies outside the game's memory", who, record);
      return true;
    }
    const int32_t entries = static_cast<int16_t>(mem_read16(record + behavior::kBindingCount));
    if (e >= entries) return true;
    // An entry's reads take a visit's cost too: 32,767 entries with no tracks are a walk.
    if (!work_take(kWalkVisitUnits, who)) return true;
    const GuestAddr entry = behavior::binding(record, static_cast<uint32_t>(e));
    if (!game_record_present(entry, behavior::kBindingBytes)) {
      log_printf("%s: entry %d of behaviour %08X lies outside the game's memory", who, e, record);
      return true;
    }
    const int32_t count = static_cast<int16_t>(mem_read16(entry + behavior::kTrackCount));
    if (count <= 0) continue;
    const GuestAddr tracks = mem_read32(entry + behavior::kTracks);
    if (!game_record_present(tracks, at::kBytes, static_cast<uint32_t>(count))) {
      log_printf("%s: tracks %08X of behaviour %08X lie outside the game's memory", who, tracks, record);
      return true;
    }
    for (int32_t k = 0; k < count; ++k) {
      if (!work_take(units_a_visit, who)) return true;
      if (!fn(entry, tracks + at::kBytes * static_cast<uint32_t>(k))) return false;
    }
  }
}
// A walk whose visits set or read a field or two.
template <typename Fn>
bool walk_tracks(const char* who, GuestAddr record, Fn&& fn) {
  return walk_tracks(who, record, kWalkVisitUnits, static_cast<Fn&&>(fn));
}

inline int16_t entry_part(GuestAddr entry) { return static_cast<int16_t>(mem_read16(entry + behavior::kPartNo)); }
inline uint8_t track_state(GuestAddr t) { return mem_read8(t + at::kState); }
inline int8_t track_type(GuestAddr t) { return static_cast<int8_t>(mem_read8(t + at::kType)); }

// The UV tracks' target ids: u16 at +26 of the target record for type 52, s16 at +28 for 51.
constexpr uint32_t kPatternTargetId = 26;
constexpr uint32_t kUvTargetId = value_key::kUvGroup;

enum class Group { kA, kB, kUv51, kUv52, kOther };
inline Group group_of(int type) {
  switch (type) {
    case value_type::kPreRotation: case value_type::kPreTranslation: case value_type::kScale:
    case value_type::kRotation: case value_type::kTranslation: case value_type::kVertices:
    case value_type::kNormals:
      return Group::kA;
    case value_type::kFloat14: case value_type::kNumber: case value_type::kVector: case value_type::kFloat9:
    case value_type::kAlpha:
      return Group::kB;
    case value_type::kUv: return Group::kUv51;
    case value_type::kPattern: return Group::kUv52;
    default: return Group::kOther;
  }
}

// Whether a UV track's target id equals the part number as the caller gave it (16 bits; a
// negative type-51 id never matches).
inline bool uv_target_is(GuestAddr t, uint16_t part) {
  const GuestAddr target = mem_read32(t + at::kKey0);
  if (track_type(t) == value_type::kPattern) return mem_read16(target + kPatternTargetId) == part;
  return static_cast<int32_t>(static_cast<int16_t>(mem_read16(target + kUvTargetId))) == static_cast<int32_t>(part);
}

struct Selection {
  bool group_a, group_b, part0;
  uint16_t part;  // as the caller passed it, for the UV ids
};
// The track-group table.
inline bool picked(GuestAddr t, const Selection& s) {
  switch (group_of(track_type(t))) {
    case Group::kA: return s.group_a;
    case Group::kB: return s.group_b;
    case Group::kUv51: case Group::kUv52: return s.part0 && uv_target_is(t, s.part);
    default: return false;
  }
}
// An entry is selected by its part index, and the entries of part index 0 with the flag.
inline bool entry_selected(GuestAddr entry, uint16_t part, bool part0_entries) {
  const int32_t p = entry_part(entry);
  return p == static_cast<int32_t>(part) || (p == 0 && part0_entries);
}

// The part a scene start, stop or query works on: the number given, or (for 0) the index of
// the named part in the bank's model-part table, both as 16 bits (not found: 65535).
inline uint16_t part_by_number_or_name(Ctx* ctx, uint16_t number, uint64_t name, GuestAddr header) {
  if (number != 0) return number;
  ctx->set_a0(bank_table::word(header, bank_table::kModelParts));
  ctx->set_r64(kA1, name);
  call_game(ctx, game::asFindModelPartsID);
  return static_cast<uint16_t>(ctx->v0());
}

constexpr uint32_t kMotionTracks = 6;
constexpr uint32_t kRequestSlots = 42;

inline GuestAddr motion_record(uint32_t chr, uint32_t m) {
  return mem_read32(character::record(chr) + character::kMotionInfo) + mortion_info::kBytes * m;
}
inline int16_t current_motion(uint32_t chr, uint32_t t) {
  return static_cast<int16_t>(mem_read16(character::record(chr) + character::kCurrentMotion + 2 * t));
}
inline bool character_active(uint32_t chr) {
  return (mem_read32(character::record(chr) + character::kCharFlags) & character::kInPlay) != 0;
}

}  // namespace gm3::game::anim_control
