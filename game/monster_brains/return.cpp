// Return mode of the type-1 brain: the monster withdraws with its return motion; when that
// is over the brain ends.
#include "game/functions.h"
#include "game/monster_brains/brain_steps.h"

namespace gm3::game {

using namespace brain;
using namespace brain1_steps;

// ssBrain_Return1(monster)
void ssBrain_Return1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  if (!bank_drawn(c, scene_bank(b)) && s8_at(b + kShown) != 0) {
    call_game_args(ctx, ssAI_MonsterDraw, c, 0);
    mem_write8(b + kShown, 0);
  }
  if (!plays(ctx, ssAI_IsReturnPlaying, c)) {
    const int32_t end_arg = motion_field(b, kEndArg);
    call_game_args(ctx, ssAI_BrainEnd, c, end_arg);
  }
}

}  // namespace gm3::game
