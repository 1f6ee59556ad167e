// Stand-ins for gaContMulMatrix's two VU0 routines, of the game's length: the routine at 0 makes
// vf8-vf11 = vf4-vf7 + vf8-vf11, vf11.w = vi13, then vi13 + 1; the one at 128 makes vf16-vf19 =
// vf12-vf15 - vf16-vf19, vf19.w = vi13, then vi13 + 1.
#pragma once

#include "runtime/graphics/vu.h"
#include "tests/support/vu_asm.h"

namespace gm3::test {

inline void write_cont_mul_routines() {
  using namespace vuasm;
  VuProgram even, odd;
  for (uint32_t r = 0; r < 3; ++r) even.add(uvec(kAdd, XYZW, 8 + r, 4 + r, 8 + r), lnop());
  even.add(uvec(kAdd, XYZ, 11, 7, 11), lnop()).add(unop(), mfir(W, 11, 13)).add(unop(), iaddiu(13, 13, 1)).end();
  for (uint32_t r = 0; r < 3; ++r) odd.add(uvec(kSub, XYZW, 16 + r, 12 + r, 16 + r), lnop());
  odd.add(uvec(kSub, XYZ, 19, 15, 19), lnop()).add(unop(), mfir(W, 19, 13)).add(unop(), iaddiu(13, 13, 1)).end();
  even.write(vu_micro_memory(0), 0);
  odd.write(vu_micro_memory(0), 128);
}

}  // namespace gm3::test
