// The window's paint (Windows only: GDI and GDI+). The device context is the system's HDC.
#pragma once

#include "launcher/app/launcher_state.h"

namespace gm3::launcher {

// Paints the whole window into the device context at the client size (both above 0).
void paint_window(LauncherState& s, void* device_context, int width, int height);
// The painter's cached bitmaps, released at shutdown.
void release_paint_cache(LauncherState& s);

}  // namespace gm3::launcher
