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
