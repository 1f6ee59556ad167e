// The brain record: freeing it without ending the brain.
#include "game/ai_framework/brain_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/triggers/character.h"

namespace gm3::game {

// ssAI_BrainFree(c): the record back to gHeapJunc, Character +252 = 0; nothing else
void ssAI_BrainFree(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  call_game_args(ctx, _QelFree, kHeapJunc, c + character::kBrain);
}

}  // namespace gm3::game
