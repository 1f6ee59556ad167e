/*
 * Runs AlignedNum over a table of inputs and wanted results, each on a cleared context with n in
 * a0 and a in a1.
 */
#include <gtest/gtest.h>

#include "game/functions.h"

namespace gm3::game {
namespace {

TEST(AlignedNum, RoundsUpToAMultiple) {
  struct Case {
    int32_t n, a, want;
  };
  // For {-5, 4, 0} the sum is -2, and -2 / 4 truncates to 0.
  for (const Case& c : {Case{0, 16, 16}, {1, 16, 16}, {16, 16, 16}, {17, 16, 32}, {100, 4, 100}, {5, 0, 0},
                        {-5, 4, 0}, {0, 0, 0}, {3, 2048, 2048}, {0x7FFFFFF0, 16, 0x7FFFFFF0},
                        {INT32_MIN + 2, -1, INT32_MIN}, {0x7FFFFFFF, 16, INT32_MIN + 16}}) {  // the sum wraps
    Ctx ctx;
    ctx.clear();
    ctx.set_a0(static_cast<uint32_t>(c.n));
    ctx.set_a1(static_cast<uint32_t>(c.a));
    call_game(&ctx, AlignedNum);
    EXPECT_EQ(ctx.v0_s32(), c.want) << c.n << " " << c.a;
  }
}

}  // namespace
}  // namespace gm3::game
