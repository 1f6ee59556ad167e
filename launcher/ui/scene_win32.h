// The animated scene's cache of layers (Windows only): built once per client size.
#pragma once

#include "launcher/ui/gdiplus_win32.h"
#include "launcher/ui/storm.h"

namespace gm3::launcher {

struct SceneCache {
  Gdiplus::CachedBitmap* background = nullptr;
  Gdiplus::CachedBitmap* fog_a = nullptr;
  Gdiplus::CachedBitmap* fog_b = nullptr;
  Gdiplus::CachedBitmap* fog_c = nullptr;
  Gdiplus::Bitmap* lit_background = nullptr;
  int fog_c_width = 0, fog_c_top = 0;
  Gdiplus::CachedBitmap* character = nullptr;
  Gdiplus::CachedBitmap* vignette = nullptr;
  int fog_a_width = 0, fog_b_width = 0, fog_a_top = 0, fog_b_top = 0;
  int character_x = 0, character_y = 0;
  int width = 0, height = 0;
  float scale = 1.0f, offset_x = 0, offset_y = 0;
};

// The one scene cache of the window.
SceneCache& scene_cache();
// The static layers for a client size, made for the target's surface.
void build_scene_cache(Gdiplus::Graphics& target, int width, int height, float scale, float offset_x, float offset_y);
// One frame of the scene in client pixels (the target without a world transform).
void paint_scene(Gdiplus::Graphics& target, const StormState& storm, double t, int hour, int minute, double seconds,
                 bool animated);
// The picture stretched into width × height (a size below 2 becomes 1) with its alpha scaled.
Gdiplus::Bitmap* make_faded_copy(Gdiplus::Image* picture, int width, int height, float alpha);
// Releases each layer that is present, zeroes the record, then sets its scale to 1.
void release_scene_cache(SceneCache& cache);

}  // namespace gm3::launcher
