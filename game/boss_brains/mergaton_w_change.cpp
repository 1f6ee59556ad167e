// The change brains of the female boss of the pair. She never chases the player: the first
// frame of her approach hands her to the Attack mode with the lead-in of a vanish queued and
// her attack step at 2, so that the lead-in goes straight on into the vanish. From then on she
// stays in Attack; its change brain is the game's empty one.
#include "game/boss_brains/mergaton_w.h"
#include "game/functions.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"

namespace gm3::game {

void tiBrain_ChgApproach_BOSS_MERGATON_W(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = boss_change::battle_record("tiBrain_ChgApproach_BOSS_MERGATON_W");
  if (i == 0) return;
  const GuestAddr b = boss_change::brain_record(c);
  if (b == 0) return;
  mem_write32(i + boss_info::kPendingDamage, 0);
  boss_change::request_motion(ctx, c, mergaton_w::kLeadIn);
  boss_change::hand_over(b, 2, brain::kModeAttack);
}

void tiBrain_ChgAttack_BOSS_MERGATON_W(Ctx* ctx) { guest_nop(ctx); }

}  // namespace gm3::game
