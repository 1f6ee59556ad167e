// The steps the collision code shares: the vector steps of the utilities (each float step
// held to the console's rules), the lookups of a bank's hit data and parts, and the calls of
// the collision functions into each other. Used by game/collision/ and game/attack_hits/,
// whose scene damage polygons are hit polygons too.
#pragma once

#include <cstdint>

#include "game/collision/collision.h"
#include "game/functions.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game::collision {

using util::Frame;
using util::Vec;
using util::add_xyz;
using util::copy_quad;
using util::cross;
using util::fadd;
using util::fdiv;
using util::fmul;
using util::fneg;
using util::fsub;
using util::inner_product;
using util::load_vec;
using util::scale_xyz;
using util::square_sum;
using util::store_vec;
using util::sub_xyz;
using util::transform;

inline bool valid_bank(int32_t bank) { return bank >= 0 && bank < static_cast<int32_t>(kBankCount); }

// The HitData of a bank (word +32 of its data table); 0 when the bank has no data table.
inline GuestAddr bank_hit_data(int32_t bank) {
  // A data table or HitData word naming no record of the game's memory: no hit data.
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  if (!game_record_present(table, bank_table::kHitData + 4)) return 0;
  const GuestAddr hit = mem_read32(table + bank_table::kHitData);
  return game_record_present(hit, hit_data::kCharBytes) ? hit : 0;
}
// The bank's first ModelPart record: the parts base every collision function takes.
inline GuestAddr bank_parts(int32_t bank) {
  return pModelPartsHeader.get(static_cast<uint32_t>(bank)) + model_parts::kFirstRecord;
}
// The ModelPart that places a hit polygon or collision point (signed 16-bit index).
inline GuestAddr part_of(GuestAddr parts, int16_t index) {
  return parts + static_cast<uint32_t>(static_cast<int32_t>(index)) * model_parts::kRecordBytes;
}
// The part itself, or 0 when it names no record of the game's memory (a part index or parts
// base from damaged data can put it anywhere, the hardware's registers included).
inline GuestAddr present_part(GuestAddr part) { return game_record_present(part, model_parts::kRecordBytes) ? part : 0; }
// Whether the part (there in the game's memory) is switched off.
inline bool part_switched_off(GuestAddr part) { return (mem_read32(part + model_part::kFlags) & model_part::kOffBit) != 0; }
inline GuestAddr object_part(GuestAddr parts, GuestAddr object) {
  return part_of(parts, static_cast<int16_t>(mem_read16(object + hit_object::kPartIndex)));
}
// Whether a polygon's part can place it: there in the game's memory and switched on.
inline bool part_on(GuestAddr part) { return present_part(part) != 0 && !part_switched_off(part); }

inline void set_xyz(GuestAddr a, float x, float y, float z) {
  mem_write_f32(a, x);
  mem_write_f32(a + 4, y);
  mem_write_f32(a + 8, z);
}

// The share of each corner in a moving polygon's centre: a rectangle's four corners, a
// triangle's three (a little below one third).
inline constexpr float kRectangleShare = 0.25f;
inline const float kTriangleShare = bits_float(0x3EAAAA9F);

// ((row1 + row0) + row2) + row3 over x, y, z of the first `rows` (3 or 4) corner rows; the
// w of the sum is that of the row loaded last.
inline Vec corner_sum(GuestAddr corners, uint32_t rows) {
  Vec sum = add_xyz(load_vec(corners + 16), load_vec(corners));
  for (uint32_t r = 2; r < rows; ++r) {
    const Vec row = load_vec(corners + 16 * r);
    sum = add_xyz(row, sum);
    sum = {sum.x, sum.y, sum.z, row.w};
  }
  return sum;
}

// A hit polygon's shape block from its local copy into its world copy by the matrix m: a
// rectangle's centre and axes turn and its half-lengths are copied (the unused rows stay as
// they are); a triangle's three midpoints and directions turn and its half-lengths are copied.
inline void transform_shape_block(GuestAddr h, GuestAddr m, bool triangle) {
  namespace ho = hit_object;
  const GuestAddr local = h + ho::kLocalShape, world = h + ho::kWorldShape;
  if (!triangle) {
    for (uint32_t off : {ho::kShapeCenter, ho::kShapeAxisU, ho::kShapeAxisV})
      store_vec(world + off, transform(load_vec(local + off), m));
    mem_write32(world + ho::kShapeHalfV, mem_read32(local + ho::kShapeHalfV));
    mem_write32(world + ho::kShapeHalfU, mem_read32(local + ho::kShapeHalfU));
  } else {
    for (uint32_t k = 0; k < 6; ++k) store_vec(world + 16 * k, transform(load_vec(local + 16 * k), m));
    for (uint32_t k = 0; k < 3; ++k)
      mem_write32(world + ho::kShapeSideHalf + 4 * k, mem_read32(local + ho::kShapeSideHalf + 4 * k));
  }
}

// The bounds a box grows by: a point above the upper bound raises it, otherwise one not at or
// above the lower bound lowers that; x, y, z in turn, w never.
struct Bounds {
  Vec min, max;
  explicit Bounds(const Vec& first) : min(first), max(first) {}
  void take(const Vec& p) {
    take(p.x, min.x, max.x);
    take(p.y, min.y, max.y);
    take(p.z, min.z, max.z);
  }
  // half = (max - min) x 0.5 and centre = half + min, both with max's w.
  Vec half() const { return scale_xyz(sub_xyz(max, min), 0.5f); }
  Vec centre() const { return add_xyz(half(), min); }
  // The eight corners in the box's corner order, w = 1.
  void store_corners(GuestAddr box) const {
    const Vec c[8] = {{min.x, min.y, min.z, 1}, {max.x, min.y, min.z, 1}, {max.x, max.y, min.z, 1},
                      {min.x, max.y, min.z, 1}, {min.x, max.y, max.z, 1}, {min.x, min.y, max.z, 1},
                      {max.x, min.y, max.z, 1}, {max.x, max.y, max.z, 1}};
    for (uint32_t k = 0; k < 8; ++k) store_vec(box + hit_obb::kCorner + 16 * k, c[k]);
  }

 private:
  static void take(float p, float& lo, float& hi) {
    if (p > hi) hi = p;
    else if (!(lo <= p)) lo = p;
  }
};

// Scalar steps.
inline float fabs_step(float f) { return bits_float(float_bits(f) & 0x7FFFFFFFu); }

}  // namespace gm3::game::collision
