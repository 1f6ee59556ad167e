// Doubles of the 3D library's vector routines and of the binary-angle arc cosine for tests of
// game code that calls them: host arithmetic, each step held to the console's float rules.
#pragma once

#include <cmath>
#include <cstdint>

#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"

namespace gm3::test {

inline float guest_float(uint32_t a) { return ps2_clamp(mem_read_f32(a)); }

// gaInnerProductXYZ(a0, a1) -> f0 = (x1 x2 + y1 y2) + z1 z2.
inline void stub_inner_product(GameDoubles& doubles) {
  doubles.stub("gaInnerProductXYZ", [](Ctx* c, RecordedCall&) {
    auto f = [&](uint32_t a, uint32_t i) { return guest_float(a + 4 * i); };
    const float xy = ps2_clamp(ps2_clamp(f(c->a0(), 0) * f(c->a1(), 0)) + ps2_clamp(f(c->a0(), 1) * f(c->a1(), 1)));
    c->set_f(0, ps2_clamp(xy + ps2_clamp(f(c->a0(), 2) * f(c->a1(), 2))));
  });
}

// ahAcos(f12) -> v0 = the arc cosine in Angle16 units, 0 to 0x8000; the argument is recorded
// (its bits) in `extra`.
inline void stub_ah_acos(GameDoubles& doubles) {
  doubles.stub("ahAcos", [](Ctx* c, RecordedCall& call) {
    const float x = c->f(12);
    call.extra.push_back(float_bits(x));
    int32_t angle;
    if (x >= 1.0f) angle = 0;
    else if (x <= -1.0f) angle = 0x8000;
    else angle = static_cast<int32_t>(std::lround(std::acos(static_cast<double>(x)) * 32768.0 / 3.14159265358979323846));
    c->set_v0(static_cast<uint32_t>(angle));
  });
}

// gaInversMatrix(a0 = out, a1 = in): the rigid inverse, transposed rotation and the
// translation turned back.
inline void stub_invers_matrix(GameDoubles& doubles) {
  doubles.stub("gaInversMatrix", [](Ctx* c, RecordedCall&) {
    float m[4][4], r[4][4];
    for (uint32_t i = 0; i < 4; ++i)
      for (uint32_t j = 0; j < 4; ++j) m[i][j] = guest_float(c->a1() + 16 * i + 4 * j);
    for (uint32_t i = 0; i < 3; ++i) {
      for (uint32_t j = 0; j < 3; ++j) r[i][j] = m[j][i];
      r[i][3] = 0.0f;
    }
    for (uint32_t j = 0; j < 3; ++j) r[3][j] = -(m[3][0] * r[0][j] + m[3][1] * r[1][j] + m[3][2] * r[2][j]);
    r[3][3] = 1.0f;
    for (uint32_t i = 0; i < 4; ++i)
      for (uint32_t j = 0; j < 4; ++j) mem_write_f32(c->a0() + 16 * i + 4 * j, r[i][j]);
  });
}

}  // namespace gm3::test
