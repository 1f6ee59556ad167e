// The host front-end's share of every emulated frame: window messages, input, the
// performance statistics, start-up completion, the GDI presentation, and the hold of the
// whole console while the settings menu is open.
#pragma once

#include <cstdint>

namespace gm3 {

// Called by the frame end once per vsync with the display picture (red in bits 0-7).
void host_frame_update(const uint32_t* pixels, int width, int height);
// The same with the display step's picture.
void host_frame();
// Draws a picture with the overlay into the window.
void present_gdi(const uint32_t* pixels, int width, int height);

struct PresentRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PresentRect&) const = default;
};
// Where a picture of picture_height lines goes in a W x H client area (4:3, or integer scaling).
PresentRect gdi_destination_rect(int client_width, int client_height, int picture_height, bool integer_scaling);

// The count of host frames so far.
uint32_t host_frame_count();

// For tests: the frame counter and saved picture back to the start, and the hold loop's
// 10 ms sleep replaced (null restores the real sleep).
using HoldSleepFn = void (*)(int ms);
void host_frame_reset_for_tests();
void host_frame_set_sleep_for_tests(HoldSleepFn sleep);

}  // namespace gm3
