// A stand-in for the game's side-plane program at VU0 micro 0x340 (the object clipping check's
// second half), for scenes whose objects must be judged as the game judges them: it computes
// the two flag words from the view-space centre (vf8), the radius (vf9.x) and the view block's
// secants (vf10) and slopes (vf11) of the left, right, bottom and top planes.
//
// With D = slopes * z - (x, x, y, y) and R = secants * r, every lane of D + (-R, R, -R, R) has
// the sign of the pattern 0xA0 (x and z negative) when the sphere is not wholly outside a side
// plane, and every lane of D + (R, -R, R, -R) when it is wholly inside all four; vi2 and vi3
// are the MAC flags of those two sums. vf12-vf15 and ACC are its scratch.
#pragma once

#include <cstdint>

#include "runtime/graphics/vu.h"
#include "tests/support/vu_asm.h"

namespace gm3::test::view_clip_vu0 {

inline constexpr uint32_t kSideProgram = 0x340;

inline vuasm::VuProgram side_program() {
  using namespace vuasm;
  VuProgram p;
  p.add(ubc(kMul, FZ, XYZW, 12, 11, 8), lnop());    // slopes * z
  p.add(ubc(kMul, FX, XYZW, 13, 10, 9), lnop());    // R = secants * r
  p.add(ubc(kSub, FX, X | Y, 12, 12, 8), lnop());   // D.xy = . - x
  p.add(ubc(kSub, FY, Z | W, 12, 12, 8), lnop());   // D.zw = . - y
  p.add(uvec(kSub, X | Z, 14, 12, 13), lnop());
  p.add(uvec(kAdd, Y | W, 14, 12, 13), lnop());
  p.add(uvec(kAdd, X | Z, 15, 12, 13), lnop());
  p.add(uvec(kSub, Y | W, 15, 12, 13), lnop());
  // + 0 in every lane, so that the MAC flags cover all four.
  p.add(ubc(kAdd, FX, XYZW, 14, 14, 0), lnop());
  p.add(ubc(kAdd, FX, XYZW, 15, 15, 0), lnop());
  p.add(unop(), lnop());
  p.add(unop(), lnop());
  p.add(unop(), fmor(2, 0));
  p.add(unop(), fmor(3, 0));
  return p.end();
}

inline void install() { side_program().write(vu_micro_memory(0), kSideProgram); }

}  // namespace gm3::test::view_clip_vu0
