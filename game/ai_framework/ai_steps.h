// The steps the monster AI's functions share: single-precision vector arithmetic under the
// console's float rules, work areas on the guest stack, and the calls into the trigger
// engine that every test makes the same way. Used inside game/ai_framework/ only.
#pragma once

#include <cstdint>
#include <cstring>

#include "game/ga/float_steps.h"
#include "game/functions.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game::ai {

using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fmul;
using fsteps::fsub;
using fsteps::load_vec;
using fsteps::store_vec;
using fsteps::Vec;

// a - b over all four components.
inline Vec sub4(const Vec& a, const Vec& b) { return {fsub(a.x, b.x), fsub(a.y, b.y), fsub(a.z, b.z), fsub(a.w, b.w)}; }
// (x*x + y*y) + z*z.
inline float square_sum(const Vec& v) { return fadd(fadd(fmul(v.x, v.x), fmul(v.y, v.y)), fmul(v.z, v.z)); }
// The length of x, y, z: the root of the square sum.
inline float length3(const Vec& v) { return ps2_sqrt(square_sum(v)); }
// x, y, z times s; w kept.
inline Vec scale3(const Vec& v, float s) { return {fmul(v.x, s), fmul(v.y, s), fmul(v.z, s), v.w}; }

// Work areas on the guest stack for the records and vectors whose addresses a function
// hands on: the trigger engine's frame.
using Frame = TrigFrame;

// Global trigger events and variables (scope 1, bank -1).
inline bool global_event(Ctx* ctx, uint32_t n) {
  call_game_args(ctx, ssTrigCheckEvent, n, 1, -1);
  return ctx->v0() != 0;
}
inline void raise_event(Ctx* ctx, uint32_t n) { call_game_args(ctx, ssTrigRegisterEvent, n, 1, -1); }
inline void remove_event(Ctx* ctx, uint32_t n) { call_game_args(ctx, ssTrigRemoveEvent, n, 1, -1); }
inline int32_t global_variable(Ctx* ctx, uint32_t n) {
  call_game_args(ctx, ssTrigGetVariable, n, 1, -1);
  return ctx->v0_s32();
}
// A chance roll of p percent: one draw of the random number generator.
inline bool roll(Ctx* ctx, int32_t percent) {
  call_game_args(ctx, ssTrigCheckRandom, percent);
  return ctx->v0() != 0;
}

// The double in v0 that ssRadianByO leaves, in angle units: radians x 65536.0 / 2 pi in
// double precision (multiplication first), truncated toward zero as __fixdfdi does (a NaN
// gives 0), cut to the low 16 bits.
inline uint32_t radians_to_units(double rad) {
  const double turns = rad * 65536.0 / 6.283185307179586;
  int64_t whole;
  if (turns != turns) whole = 0;
  else if (turns >= 0x1p63) whole = INT64_MAX;
  else if (turns < -0x1p63) whole = INT64_MIN;
  else whole = static_cast<int64_t>(turns);
  return static_cast<uint32_t>(whole) & 0xFFFFu;
}
// ssRadianByO(v, 1): the direction of v's x and z, converted as above.
inline uint32_t direction_units(Ctx* ctx, GuestAddr v) {
  call_game_args(ctx, ssRadianByO, v, 1);
  const uint64_t bits = ctx->r64(kV0);
  double rad;
  std::memcpy(&rad, &bits, sizeof rad);
  return radians_to_units(rad);
}

// A message of a mended fault, written the first time only.
using gm3::log_once;

}  // namespace gm3::game::ai
