// The initialiser of the type-1 brain: finishes the attack table the set-up filled and enters
// the initial mode the set-up stored, then starts the start motion.
#include <cstdint>

#include "game/functions.h"
#include "game/monster_brains/brain_steps.h"

namespace gm3::game {

using namespace brain;
using namespace brain1_steps;

// ssBrain_Init1(monster): 0, or -1 when the initial mode could not be entered.
void ssBrain_Init1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr b = brain_record(c);
  if (b == 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  // The set-up stores each chain index five times over.
  const uint32_t n = attack_entries(b);
  // bound: a fixed table's size (the 8 attack slots of the brain record)
  for (uint32_t i = 0; i < n; ++i) {
    const GuestAddr at = attack_entry::entry(b, i) + attack_entry::kChainAttack;
    mem_write32(at, static_cast<uint32_t>(s32_at(at) / 5));
  }
  // The game takes this choice from a jump table in its data (0x01934410); its cases follow
  // the modes in this order, modes 4 and up sharing the one that enters no mode.
  const int16_t player_no = static_cast<int16_t>(Player_BankID.get());
  int32_t entered = 0;
  switch (mem_read8(b + kMode)) {
    case kModeSearch:
      entered = ask(ctx, ssAI_SetSearchMode, c, 0);
      break;
    case kModeApproach:
      entered = ask(ctx, ssAI_SetApproachMode, c, player_no);
      break;
    case kModeTrace:
      entered = ask(ctx, ssAI_SetTraceMode, c, player());
      break;
    case kModeAttack:
      entered = ask(ctx, ssAI_SetAttackMode, c, player_no, -1);
      break;
    default:
      break;
  }
  if (entered == -1) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  if (static_cast<int16_t>(mem_read16(c + character::kMotionRequests0)) == -1) {
    request(ctx, c, motion_field(b, kStartMotion));
  }
  ctx->set_v0(0);
}

}  // namespace gm3::game
