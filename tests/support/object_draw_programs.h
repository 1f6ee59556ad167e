// Stand-ins of the game's VU1 object programs (the real ones come with the game's executable):
// at every MSCAL address of the draw-object chains a branch to a program that keeps the
// parameter block's index count and GIF tag, waits at one E bit per MSCNT of its chain, then
// XGKICKs one triangle per index record: the GIF tag with NLOOP 1 and, per corner, ST = vf0,
// RGBAQ = VU1 quadword 0x3E0 and XYZF2 = the vertex record that the corner's byte offset / 16
// names.
#pragma once

#include <cstdint>

namespace gm3::test {

constexpr uint32_t kObjectDrawVuOut = 0x3C0;   // the GIF packet of one triangle
constexpr uint32_t kObjectDrawVuAttr = 0x3E0;  // where a test's attribute packet puts RGBA

void load_object_draw_vu1_programs();

}  // namespace gm3::test
