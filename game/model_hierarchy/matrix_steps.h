// The single-precision steps, quadword moves and matrix calls of the model hierarchy code.
#pragma once

#include <cstdint>

#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/ga/ga_types.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game::mh {

using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fmul;
using fsteps::fsub;

using fsteps::load_vec;
using fsteps::store_vec;
using fsteps::Vec;
// p x M = row 0 * p.x + row 1 * p.y + row 2 * p.z + row 3 * p.w, summed in that order.
inline Vec transform(const Vec& v, GuestAddr m) {
  const Vec r0 = load_vec(m), r1 = load_vec(m + 16), r2 = load_vec(m + 32), r3 = load_vec(m + 48);
  auto lane = [&](float a, float b, float c, float d) {
    return fadd(fadd(fadd(fmul(a, v.x), fmul(b, v.y)), fmul(c, v.z)), fmul(d, v.w));
  };
  return {lane(r0.x, r1.x, r2.x, r3.x), lane(r0.y, r1.y, r2.y, r3.y), lane(r0.z, r1.z, r2.z, r3.z),
          lane(r0.w, r1.w, r2.w, r3.w)};
}

// Four-lane sums, differences and scales, and the square sum of x, y, z ((x x + y y) + z z).
inline Vec add4(const Vec& a, const Vec& b) { return {fadd(a.x, b.x), fadd(a.y, b.y), fadd(a.z, b.z), fadd(a.w, b.w)}; }
inline Vec sub4(const Vec& a, const Vec& b) { return {fsub(a.x, b.x), fsub(a.y, b.y), fsub(a.z, b.z), fsub(a.w, b.w)}; }
inline Vec scale4(const Vec& a, float s) { return {fmul(a.x, s), fmul(a.y, s), fmul(a.z, s), fmul(a.w, s)}; }
inline float square_sum(const Vec& v) { return fadd(fadd(fmul(v.x, v.x), fmul(v.y, v.y)), fmul(v.z, v.z)); }

// True when the n bytes from a lie in the game's memory (game_record_present: not the kernel's
// memory, not past the end of RAM); walks over bank data check with it.
inline bool in_guest(GuestAddr a, uint64_t n) { return game_record_present(a, n); }

// Quadword moves, bit for bit.
inline void copy_quad(GuestAddr dst, GuestAddr src) { store_fvector(dst, load_fvector(src)); }
inline void copy_quads(GuestAddr dst, GuestAddr src, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) copy_quad(dst + 16 * i, src + 16 * i);
}
inline void store_words(GuestAddr a, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) {
  VuVec q;
  q.u[0] = w0;
  q.u[1] = w1;
  q.u[2] = w2;
  q.u[3] = w3;
  store_fvector(a, q);
}
inline void store_unit_matrix(GuestAddr m) {
  const uint32_t one = float_bits(1.0f);
  store_words(m, one, 0, 0, 0);
  store_words(m + 16, 0, one, 0, 0);
  store_words(m + 32, 0, 0, one, 0);
  store_words(m + 48, 0, 0, 0, one);
}

// Exact float compare with 0.0 (-0.0 equal).
inline bool is_zero_bits(uint32_t bits) { return (bits & 0x7FFFFFFFu) == 0; }

// Work areas of a function in the guest stack.
using Frame = GuestStackFrame;

// gaMulMatrix(out, b, a) with the factors in the order they apply: out = a x b (a first).
// util::mul_matrix_ga_order takes them in gaMulMatrix's own order.
inline void mul_matrix_first_then(Ctx* ctx, GuestAddr out, GuestAddr a_first, GuestAddr b_then) {
  call_game_args(ctx, game::gaMulMatrix, out, b_then, a_first);
}

// Whether part record n of a table lies wholly in the game's memory.
inline bool part_present(GuestAddr table, uint32_t n) {
  return game_record_present(model_parts::record(table, n), model_parts::kRecordBytes);
}

// The records of a table until a negative level: at most kModelPartWalkLimit of them (the
// table's count is 16 bits), and never a record that would not lie wholly in the game's memory.
template <typename F>
inline void for_each_part(GuestAddr table, F&& f) {
  for (uint32_t n = 0; n < kModelPartWalkLimit; ++n) {
    if (!part_present(table, n)) return;
    const GuestAddr p = model_parts::record(table, n);
    if (static_cast<int16_t>(mem_read16(p + model_part::kLevel)) < 0) return;
    f(p, n);
  }
}
// The same walk, each record first taking `units` from the frame's work share: once the share
// is spent the walk ends where it stands (the records after it keep what they hold). False when
// it ended so.
template <typename F>
inline bool for_each_part_taking(GuestAddr table, uint64_t units, const char* routine, F&& f) {
  for (uint32_t n = 0; n < kModelPartWalkLimit; ++n) {
    if (!part_present(table, n)) return true;
    const GuestAddr p = model_parts::record(table, n);
    if (static_cast<int16_t>(mem_read16(p + model_part::kLevel)) < 0) return true;
    if (!work_take(units, routine)) return false;
    f(p, n);
  }
  return true;
}

// What a record of a table costs a walk that only reads its level (a count of the table, or
// a record a walk passes over).
inline constexpr uint64_t kPartReadUnits = model_parts::kRecordReadUnits;

// The records before the ending one, counted as they are read, each taking kPartReadUnits
// from the frame's work share: once it is spent the count ends there.
inline uint32_t part_count_taking(GuestAddr table, const char* routine) {
  uint32_t count = 0;
  for_each_part_taking(table, kPartReadUnits, routine, [&](GuestAddr, uint32_t n) { count = n + 1; });
  return count;
}

inline int8_t part_type(GuestAddr p) { return static_cast<int8_t>(mem_read8(p + model_part::kType)); }

}  // namespace gm3::game::mh
