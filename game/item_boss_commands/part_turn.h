// Turning a model part's local matrix by degrees, as the object commands do it: degrees to an
// Angle16 under the console's float rules, and L := L x R with R built by a rotation routine.
#pragma once

#include <cstdint>

#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"

namespace gm3::game::part_turn {

// Degrees to an Angle16: x 65536 / 360, truncated (saturating), low 16 bits.
inline int32_t angle16(float degrees) {
  return ps2_float_to_int(fsteps::fdiv(fsteps::fmul(degrees, 65536.0f), 360.0f)) & 0xFFFF;
}

// M := M x R, R = fn(angle) (gaSetRotMatrixX/Y/Z) or the unit matrix when fn is null; R lives
// 16-byte aligned on the guest stack. gaMulMatrix(out, b, a) gives a x b.
inline void turn(Ctx* ctx, GuestAddr local, GuestFn fn, int32_t angle) {
  util::Frame f(ctx, 64);
  if (fn != nullptr) {
    util::matrix_call(ctx, fn, f.at(0), static_cast<uint32_t>(angle));
  } else {
    for (uint32_t k = 0; k < 16; ++k) mem_write_f32(f.at(4 * k), k % 5 == 0 ? 1.0f : 0.0f);
  }
  util::mul_matrix_ga_order(ctx, local, f.at(0), local);
}

}  // namespace gm3::game::part_turn
