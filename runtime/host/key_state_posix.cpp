// The headless build has no keyboard: no focus and no key held (tests replace the source
// in the input module).
#include "runtime/host/key_state.h"

namespace gm3 {
bool key_state_window_focused() { return false; }
bool key_state_held(int) { return false; }
}  // namespace gm3
