// The game data and library routines under the binary-angle math, for tests: sine and
// arc-cosine tables of exact values, and doubles of the 3D library's table lookup and the
// C library's acosf.
#pragma once

#include "tests/support/game_doubles.h"

namespace gm3::test {

// ga_sincos_table: entry k holds sin and cos of k / 16384 of a turn, rounded to float.
void fill_exact_sincos_table();
// The same table computed in plain double steps, so that it is the same on every host (the
// C libraries' sin and cos differ in their last bits): for scenes whose memory is compared.
void fill_portable_sincos_table();
// The four quarter turns of ga_sincos_table exactly (0, 1), (1, 0), (0, -1), (-1, 0), for
// hand-worked angles.
void set_exact_quarter_turns();
// ah_acos_table: entry i holds acos(i / 4096) x 65536 / 2 pi (entries past 1.0 hold 0).
void fill_exact_acos_table();

// gaSinCos: a0 = where the sine goes, a1 = the cosine, a2 = angle; entry
// ((a2 + 2) >> 2) & 0x3FFF of the table. Records nothing beyond the call.
void stub_ga_sin_cos(GameDoubles& doubles);
// acosf: f0 = acosf(f12); records the argument's bits as extra[0].
void stub_acosf(GameDoubles& doubles);

}  // namespace gm3::test
