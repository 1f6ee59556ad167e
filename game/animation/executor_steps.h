// The steps that the executor's modes share: their guest frame, the cross-fade weights,
// the pose application, the positioning matrices and the value-track application.
// Used inside game/animation/ only.
#pragma once

#include <cstdint>

#include "game/animation/animation.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"

namespace gm3::game::anim_exec {

// The guest frame of an evaluation, 16-byte aligned: the positioning matrices A (local,
// types 31 and 32) and B (pre-matrix, types 11 and 12), a scratch matrix, a rotation matrix,
// the weights record and scratch quaternions and vectors.
struct PoseFrame {
  uint32_t saved_sp;
  GuestAddr a, b, scratch, rotation, weights, present, wanted, blended, temp;
};
PoseFrame open_frame(Ctx* ctx);
void close_frame(Ctx* ctx, const PoseFrame& f);

void store_identity(GuestAddr m);

bool is_pose_type(int type);
bool is_value_type(int type);
bool is_positioning_type(int type);
// The byte of a positioning type within the found word: 11, 12, 31, 32.
uint32_t flag_byte(int type);

struct TrackInfo {
  GuestAddr addr, key0;
  uint32_t packed;
  int type;
  bool vector() const { return (packed & anim_track::kVectorFlag) != 0; }
  uint32_t fraction_bits() const { return packed >> anim_track::kFractionShift; }
};
TrackInfo read_track(GuestAddr t);

// InterpolateAnimationKey (track, advance); v0, the end flag.
int32_t evaluate(Ctx* ctx, GuestAddr track, int32_t advance);

// The step of a track: anim_play_slow x rate x gGlobalNextTicksInterval / 100, unsigned.
uint32_t track_step(GuestAddr t);
// The weights record for remaining ticks r, step d, direction dir and length len.
void set_weights(const PoseFrame& f, int32_t r, int32_t d, int32_t dir, int32_t len);

// The part of a binding, or 0 when its number lies outside the table (reported).
GuestAddr binding_part(GuestAddr x, GuestAddr binding, const char* routine);

// Key 0's value of a positioning type into matrix A or B of the frame.
void put_positioning_value(Ctx* ctx, const TrackInfo& t, const PoseFrame& f);
// Writes key 0's value of a pose track into part p, straight or blended; sets the change bit.
void apply_pose(Ctx* ctx, const TrackInfo& t, GuestAddr p, bool blend, const PoseFrame& f);
// out = B x A with the found word in element [3][3].
void finish_positioning(Ctx* ctx, GuestAddr out, const PoseFrame& f, uint32_t flags);

// What each step costs, taken from the frame's work share: animation.h.
// A word of a model-part table's header (its cross-fade state), 0 when the header does not lie
// in the game's memory, as for a bank without a table.
inline int32_t header_word(GuestAddr x, uint32_t offset) {
  return model_parts::header_present(x) ? static_cast<int32_t>(mem_read32(x + offset)) : 0;
}
// Whether a binding's `count` (> 0) track records lie wholly in the game's memory.
bool tracks_present(GuestAddr tracks, int32_t count);

// Key 0's value of a value track into part p and the bank's objects, straight or blended
// with the frame's weights record (which the caller has filled for a blend).
void apply_value(Ctx* ctx, const TrackInfo& t, GuestAddr table, GuestAddr p, bool blend, const PoseFrame& f);

}  // namespace gm3::game::anim_exec
