// The loading screen is not built yet: its artwork is never usable, so the shader build shows
// its plain progress bar and the later start-up steps draw nothing.
#include "runtime/gpu/loading_screen.h"

namespace gm3 {

bool load_loading_screen_artwork(LoadingScreenState& state) {
  state.artwork_tried = true;
  state.artwork_ok = false;
  return false;
}

void draw_loading_screen(LoadingScreenState&, LoadingScreenTarget&, int, float, int, int, uint32_t) {}

}  // namespace gm3
