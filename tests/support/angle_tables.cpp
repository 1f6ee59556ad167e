#include "tests/support/angle_tables.h"

#include <cmath>
#include <numbers>

#include "game/animation/animation.h"
#include "runtime/core/memory.h"

namespace gm3::test {

void fill_exact_sincos_table() {
  for (uint32_t k = 0; k < 16384; ++k) {
    const double a = 2.0 * std::numbers::pi * k / 16384.0;
    mem_write_f32(game::kGaSinCosTable + 8 * k, static_cast<float>(std::sin(a)));
    mem_write_f32(game::kGaSinCosTable + 8 * k + 4, static_cast<float>(std::cos(a)));
  }
}

namespace {

// sin and cos of x in [0, pi/4] by their series in double steps only (no FMA is formed), so
// every host gives the same bits: the C libraries' own sin and cos differ in their last bits.
void portable_sin_cos(double x, double* s, double* c) {
  const double x2 = x * x;
  double ts = 0.0, tc = 0.0;
  // Terms up to x^21 and x^20: below 1e-19 at pi/4.
  for (int n = 10; n >= 1; --n) {
    ts = x2 / ((2.0 * n) * (2.0 * n + 1.0)) * (1.0 - ts);
    tc = x2 / ((2.0 * n - 1.0) * (2.0 * n)) * (1.0 - tc);
  }
  *s = x * (1.0 - ts);
  *c = 1.0 - tc;
}

}  // namespace

void fill_portable_sincos_table() {
  constexpr uint32_t kQuarter = 4096, kEighth = 2048;
  for (uint32_t k = 0; k < 16384; ++k) {
    const uint32_t q = k / kQuarter, j = k % kQuarter;
    // sin and cos of j / 16384 of a turn, from the first eighth of a turn.
    double s, c;
    if (j <= kEighth) {
      portable_sin_cos(2.0 * std::numbers::pi * j / 16384.0, &s, &c);
    } else {
      portable_sin_cos(2.0 * std::numbers::pi * (kQuarter - j) / 16384.0, &c, &s);
    }
    const double sin_k[4] = {s, c, -s, -c}, cos_k[4] = {c, -s, -c, s};
    mem_write_f32(game::kGaSinCosTable + 8 * k, static_cast<float>(sin_k[q]));
    mem_write_f32(game::kGaSinCosTable + 8 * k + 4, static_cast<float>(cos_k[q]));
  }
}

void set_exact_quarter_turns() {
  const float quarter[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  for (uint32_t q = 0; q < 4; ++q) {
    mem_write_f32(game::kGaSinCosTable + 8 * 4096 * q, quarter[q][0]);
    mem_write_f32(game::kGaSinCosTable + 8 * 4096 * q + 4, quarter[q][1]);
  }
}

void fill_exact_acos_table() {
  for (uint32_t i = 0; i < game::ah_acos_table.size(); ++i) {
    const double x = std::fmin(1.0, i / 4096.0);
    game::ah_acos_table.set(i, static_cast<float>(std::acos(x) * 65536.0 / (2.0 * std::numbers::pi)));
  }
}

}  // namespace gm3::test
