/*
 * Hands callers one shared, writable pad state.
 */
#include "runtime/core/pad_state.h"

namespace gm3 {

PadState& pad_state() {
  // Built on the first call, with no button pressed.
  static PadState state;
  return state;
}

}  // namespace gm3
