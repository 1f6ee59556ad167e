// The driver's status block: every read of gEEStat goes through VtGetEEIOPStatus, which the
// runtime wraps (the I/O processor catches up and the call counts as a polling point); the
// game's own body only gives the uncached address.
#include "game/sound/sound_data.h"
#include "runtime/core/wrappers.h"

namespace gm3::game {

void VtGetEEIOPStatusBody(Ctx* ctx) { ctx->set_v0(kEEStat + kUncached); }

}  // namespace gm3::game
