// Rounding a size up to a multiple of an alignment.
#include "game/functions.h"

namespace gm3::game {

// AlignedNum(n, a): the smallest multiple of a that is not below n, in signed 32-bit
// arithmetic with a division toward zero; 0 itself rounds to a, and an alignment of 0 gives 0.
void AlignedNum(Ctx* ctx) {
  const int32_t n = ctx->s32(kA0);
  const int32_t a = ctx->s32(kA1);
  int32_t r;
  if (n == 0) {
    r = a;
  } else if (a == 0) {
    r = 0;
  } else {
    // The sum wraps as the console's 32-bit add does.
    const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(n) + static_cast<uint32_t>(a) - 1u);
    const int32_t q = (a == -1 && sum == INT32_MIN) ? sum : sum / a;
    r = static_cast<int32_t>(static_cast<uint32_t>(q) * static_cast<uint32_t>(a));
  }
  ctx->set_v0(static_cast<uint32_t>(r));
}

}  // namespace gm3::game
