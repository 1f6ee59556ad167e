// The doubles of angle_tables.h, apart from its tables so that the benchmarks can fill the
// tables without the test framework.
#include <cmath>

#include "game/animation/animation.h"
#include "runtime/core/memory.h"
#include "tests/support/angle_tables.h"

namespace gm3::test {

void stub_ga_sin_cos(GameDoubles& doubles) {
  doubles.stub("gaSinCos", [](Ctx* ctx, RecordedCall&) {
    const uint32_t entry = ((ctx->a2() + 2) >> 2) & 0x3FFF;
    mem_write32(ctx->a0(), mem_read32(game::kGaSinCosTable + 8 * entry));
    mem_write32(ctx->a1(), mem_read32(game::kGaSinCosTable + 8 * entry + 4));
  });
}

void stub_acosf(GameDoubles& doubles) {
  doubles.stub("acosf", [](Ctx* ctx, RecordedCall& call) {
    call.extra.push_back(ctx->fpr[12]);
    ctx->set_f(0, std::acos(ctx->f(12)));
  });
}

}  // namespace gm3::test
