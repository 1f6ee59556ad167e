// Display output and the per-vsync frame end: the GS display registers turned into the
// picture the console would show, its presentation, captures, frame dumps and the runtime's
// periodic diagnostics (profiler report, game-speed line, watchdog, DMA statistics).
#pragma once

#include <cstdint>
#include <vector>

namespace gm3 {

// What the display step hands to a GPU backend.
struct DisplayDesc {
  uint32_t fbp;     // frame buffer base in 64-word blocks
  uint32_t fbw;     // buffer width in units of 64 pixels (0 read as 1)
  uint32_t psm;
  uint32_t dbx, dby;  // the picture's origin in the buffer
  int32_t width, height;
  uint8_t off;      // no read circuit enabled: opaque black
  int32_t field;    // 0 full frame; 1 or 2: only rows with (row & 1) == field - 1
};

// Runs once per vsync tick, after the GS CSR VSINT and FIELD bits were updated.
void vsync_frame_end();

// Builds the display picture (in GsState) and the DisplayDesc from the privileged registers.
void gs_display();
// The DisplayDesc of the last display step.
const DisplayDesc& display_desc();
// The display size of the last display step (before any GPU scaling; 640 x 448 at start).
int display_size_width();
int display_size_height();

// Compares two pictures over the smaller pixel count: pixels whose largest red, green or
// blue difference is above 2, and the largest difference of any pixel.
struct PictureDifference {
  uint64_t pixels = 0;
  uint64_t max = 0;
};
PictureDifference compare_pictures(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
// Frames compared against a GPU backend and frames that differed noticeably.
uint64_t compare_frames_compared();
uint64_t compare_frames_differing();

// Tests: the frame-end state and the display size back to their start, and the
// environment switches read anew.
void display_reset_for_tests();

}  // namespace gm3
