// Whether matrix-dependent drawing (the shadow volumes) is to hold still this frame.
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/matrix_tree.h"
#include "runtime/core/call_seam.h"

namespace gm3::game {

// v0 = 1 while global event flag 104 is set or the time stop frame count is non-zero.
void asGetForceMatrixOperationFlag(Ctx* ctx) {
  call_game_args(ctx, game::ssTrigCheckEvent, matrix_tree::kForceMatrixEvent, 1, 0);
  if (ctx->v0() != 0) {
    ctx->set_v0(1);
    return;
  }
  ctx->set_v0(time_stop_fream.get() != 0 ? 1 : 0);
}

}  // namespace gm3::game
