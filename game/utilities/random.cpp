// The game's two pseudo-random generators.
#include "game/functions.h"
#include "game/utilities/utilities.h"
#include "runtime/core/float_rules.h"

namespace gm3::game {

// a0 = bound n (unsigned); v0 = a number below n, or -1 for n = 0 (the seed then stays).
void tnRand(Ctx* ctx) {
  const uint32_t n = ctx->a0();
  if (n == 0) {
    ctx->set_v0(0xFFFFFFFFu);
    return;
  }
  uint32_t s = tnRandSeed;
  s = ((s & 0x00FF00FFu) << 8) | ((s >> 8) & 0x00FF00FFu);
  s = s * 5u + 0x19283765u;
  tnRandSeed = s;
  ctx->set_v0(s % n);
}

// v0 = 0 to 0x7FFFFFFF from the 64-bit linear congruential state.
void rnd(Ctx* ctx) {
  const uint64_t state = next.get() * 2100005341ull + 12345ull;
  next = state;
  ctx->set_v0(static_cast<uint32_t>(state >> 32) & 0x7FFFFFFFu);
}

// f0 = a float from 0.0 up to but not including 1.0: the low 23 bits of rnd as a fraction.
void rndf(Ctx* ctx) {
  call_game(ctx, game::rnd);
  const float one_to_two = bits_float((ctx->v0() & 0x007FFFFFu) | 0x3F800000u);
  ctx->set_f(0, ps2_clamp(one_to_two - 1.0f));
}

}  // namespace gm3::game
