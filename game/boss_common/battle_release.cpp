// The end of a boss battle: every heap block of the battle record goes back to the work heap,
// the record last (which clears pBossInfo), and the battle's global variables return to -1.
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/main/trigger_calls.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
void free_field(Ctx* ctx, GuestAddr field) { call_game_args(ctx, _QelFree, kHeapJunc, field); }

constexpr uint32_t kSet1Blocks[] = {boss_info::kChainRecords1, boss_info::kEndPoints1, boss_info::kThirdTable1,
                                    boss_info::kChainBytes1};
constexpr uint32_t kSet2Blocks[] = {boss_info::kChainRecords2, boss_info::kEndPoints2, boss_info::kThirdTable2,
                                    boss_info::kChainBytes2};
constexpr uint32_t kBattleVariables[] = {83, 84, 82, 86, 5};
}  // namespace

void tiFreeBossData(Ctx* ctx) {
  if (boss_record() == 0) return;
  if (mem_read8(boss_record() + boss_info::kChainSetSize1) != 0)
    for (uint32_t f : kSet1Blocks) free_field(ctx, boss_record() + f);
  if (mem_read8(boss_record() + boss_info::kChainSetSize2) != 0)
    for (uint32_t f : kSet2Blocks) free_field(ctx, boss_record() + f);
  if (mem_read32(boss_record() + boss_info::kWarpCount) != 0) free_field(ctx, boss_record() + boss_info::kWarpBlock);
  if (mem_read32(boss_record() + boss_info::kSpecialAttack) != 0) {
    free_field(ctx, mem_read32(boss_record() + boss_info::kSpecialAttack) + boss_info::kSpecialAttackArray0);
    free_field(ctx, mem_read32(boss_record() + boss_info::kSpecialAttack) + boss_info::kSpecialAttackArray1);
    free_field(ctx, boss_record() + boss_info::kSpecialAttack);
  }
  free_field(ctx, pBossInfo.addr());
  for (uint32_t v : kBattleVariables) set_global_variable(ctx, v, static_cast<uint32_t>(-1));
}

}  // namespace gm3::game
