// The final pursuer's attack weights: three cumulative bounds for its attack brain's draw of
// 0..15, by distance band, chains or its countdown flag, and its hit-point rate.
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
// [band A..D][plain, flag, bound][fresh, wounded, low][bound 0..2]
constexpr int32_t kRates[4][3][3][3] = {
    {{{8, 11, 0}, {8, 11, 0}, {8, 11, 0}}, {{8, 13, 0}, {8, 13, 0}, {8, 13, 0}}, {{8, 13, 0}, {8, 13, 0}, {8, 13, 0}}},
    {{{6, 9, 0}, {4, 7, 9}, {4, 7, 9}}, {{6, 12, 0}, {2, 7, 12}, {2, 7, 12}}, {{6, 12, 0}, {3, 8, 13}, {3, 8, 13}}},
    {{{3, 7, 0}, {1, 4, 7}, {1, 4, 7}}, {{3, 9, 0}, {0, 5, 10}, {0, 5, 10}}, {{3, 9, 0}, {1, 6, 11}, {1, 7, 12}}},
    {{{0, 5, 0}, {0, 4, 7}, {0, 4, 7}}, {{0, 7, 0}, {0, 5, 10}, {0, 5, 10}}, {{0, 9, 9}, {0, 6, 11}, {0, 6, 12}}},
};
}  // namespace

// a0, a1, a2 = the three bound cells, f12 = distance to the player.
void tiCalcOrvaneAttackRate(Ctx* ctx) {
  const GuestAddr cells[3] = {ctx->a0(), ctx->a1(), ctx->a2()};
  const float d = ctx->f(12);
  // Cells or a battle record that cannot be there: nothing is written.
  for (GuestAddr c : cells)
    if (!game_record_present(c, 4)) return;
  if (!boss_record_present()) return;
  call_game_args(ctx, tiCalcHPRate, character::record(kBossOrvane));
  const float h = ctx->f(0);
  const int band = d < 200.0f ? 0 : d < 300.0f ? 1 : d < 400.0f ? 2 : 3;
  const GuestAddr b = boss_record();
  const int condition = mem_read8(b + boss_info::kChainsAttached1) != 0                        ? 2
                        : (mem_read32(b + boss_info::kFlags) & boss_info::kFlagCountdown) != 0 ? 1
                                                                                                : 0;
  const int health = h > 0.75f ? 0 : h <= 0.25f ? 2 : 1;
  for (int k = 0; k < 3; ++k) mem_write32(cells[k], static_cast<uint32_t>(kRates[band][condition][health][k]));
}

}  // namespace gm3::game
