// The steps the collision code shares: the vector steps of the utilities (each float step
// held to the console's rules), the lookups of a bank's hit data and parts, and the calls of
// the collision functions into each other. Used inside game/collision/ only.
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

// True the first time it is asked for one flag: for messages logged once.
inline bool first_time(bool& logged) {
  const bool first = !logged;
  logged = true;
  return first;
}

inline bool valid_bank(int32_t bank) { return bank >= 0 && bank < static_cast<int32_t>(kBankCount); }

// The HitData of a bank (word +32 of its data table); 0 when the bank has no data table.
inline GuestAddr bank_hit_data(int32_t bank) {
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  return table == 0 ? 0 : mem_read32(table + bank_table::kHitData);
}
// The bank's first ModelPart record: the parts base every collision function takes.
inline GuestAddr bank_parts(int32_t bank) {
  return pModelPartsHeader.get(static_cast<uint32_t>(bank)) + model_parts::kFirstRecord;
}
// The ModelPart that places a hit polygon or collision point (signed 16-bit index).
inline GuestAddr part_of(GuestAddr parts, int16_t index) {
  return parts + static_cast<uint32_t>(static_cast<int32_t>(index)) * model_parts::kRecordBytes;
}
inline bool part_switched_off(GuestAddr part) { return (mem_read32(part + model_part::kFlags) & model_part::kOffBit) != 0; }
inline GuestAddr object_part(GuestAddr parts, GuestAddr object) {
  return part_of(parts, static_cast<int16_t>(mem_read16(object + hit_object::kPartIndex)));
}

inline void set_xyz(GuestAddr a, float x, float y, float z) {
  mem_write_f32(a, x);
  mem_write_f32(a + 4, y);
  mem_write_f32(a + 8, z);
}

// Scalar steps.
inline float fabs_step(float f) { return bits_float(float_bits(f) & 0x7FFFFFFFu); }

}  // namespace gm3::game::collision
