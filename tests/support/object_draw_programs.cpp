#include "tests/support/object_draw_programs.h"

#include "runtime/core/ctx.h"
#include "runtime/graphics/vu.h"
#include "tests/support/vu_asm.h"

namespace gm3::test {

namespace {
using namespace vuasm;

// Part one (at MSCAL) keeps D and the GIF tag before the index records can cover the
// parameter block; `waits` further parts; the drawing loop runs at the chain's last MSCNT.
VuProgram stand_in(int waits) {
  VuProgram p;
  p.add(unop(), ilw(Z, 1, 0, 0x1A2))
      .add(unop(), lq(XYZW, 10, 0, 0x1A3))
      .add(unop(), iaddiu(5, 0, kObjectDrawVuOut))
      .add(unop(), iaddiu(6, 0, 0x7FFF))
      .add(unop(), iaddiu(6, 6, 2))  // NLOOP 1, EOP
      .add(e(unop()), lnop())
      .add(unop(), lnop());
  for (int k = 0; k < waits; ++k) p.add(e(unop()), lnop()).add(unop(), lnop());
  p.add(unop(), iaddiu(2, 0, 0x17F)).add(ibit(unop()), float_bits(0.0625f));
  const int loop = static_cast<int>(p.pairs.size());
  p.add(unop(), lq(XYZ, 1, 2, 0))
      .add(itof(0, XYZ, 1, 1), lnop())
      .add(ui(kMul, XYZ, 1, 1), lnop())
      .add(ftoi(0, XYZ, 1, 1), lnop())
      .add(unop(), mtir(7, 1, FX))
      .add(unop(), mtir(8, 1, FY))
      .add(unop(), mtir(9, 1, FZ))
      .add(unop(), sq(XYZW, 10, 5, 0))
      .add(unop(), isw(X, 6, 5, 0))
      .add(unop(), lq(XYZW, 4, 0, kObjectDrawVuAttr));
  for (uint32_t c = 0; c < 3; ++c) {
    p.add(unop(), lq(XYZW, 3, 7 + c, 0))
        .add(unop(), sq(XYZW, 0, 5, static_cast<int>(1 + 3 * c)))
        .add(unop(), sq(XYZW, 4, 5, static_cast<int>(2 + 3 * c)))
        .add(unop(), sq(XYZW, 3, 5, static_cast<int>(3 + 3 * c)));
  }
  p.add(unop(), xgkick(5)).add(unop(), iaddiu(2, 2, 1)).add(unop(), isubiu(1, 1, 1)).add(unop(), lnop());
  const int branch = static_cast<int>(p.pairs.size());
  p.add(unop(), ibne(1, 0, loop - branch - 1)).add(unop(), lnop());
  p.add(unop(), lnop()).end();
  return p;
}
}  // namespace

void load_object_draw_vu1_programs() {
  uint8_t* micro = vu_micro_memory(1);
  // The MSCNTs of a chain before its closing one: no light 1, one or two lights 2, unclipped
  // no light 1, unclipped lit 3.
  const struct {
    uint32_t body;
    int waits;
  } bodies[] = {{0x100, 1}, {0x180, 2}, {0x200, 1}, {0x280, 3}};
  for (const auto& b : bodies) stand_in(b.waits).write(micro, 8 * b.body);
  const struct {
    uint32_t start, body;
  } starts[] = {{2, 0x100},    {6, 0x180},    {10, 0x180},   {0x1A, 0x200}, {0x1C, 0x200}, {0x1E, 0x200},
                {0x20, 0x200}, {0x22, 0x280}, {0x24, 0x280}, {0x26, 0x280}, {0x28, 0x280}};
  for (const auto& s : starts) {
    VuProgram jump;
    jump.add(unop(), b(static_cast<int>(s.body - s.start - 1))).add(unop(), lnop());
    jump.write(micro, 8 * s.start);
  }
}

}  // namespace gm3::test
