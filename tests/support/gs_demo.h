// The demo recording: the rasteriser's test scenes drawn one after another and placed,
// magnified twice, in a 4 x 4 mosaic of a 512 x 512 display buffer; four frames, each adding
// four scenes. tests/data/demo.gsrec is this recording.
#pragma once

#include <cstdint>
#include <string>

namespace gm3::test {

constexpr uint32_t kDemoPage = 256;  // the display buffer: PSMCT32, width 512, at page 256
constexpr uint32_t kDemoSize = 512;
constexpr int kDemoFrames = 4;
constexpr int kDemoScenesPerFrame = 4;

// The display registers of the demo: circuit 1 shows the mosaic.
constexpr uint64_t kDemoPmode = 0x1;
constexpr uint64_t kDemoDispfb = kDemoPage | uint64_t{kDemoSize / 64} << 9;
constexpr uint64_t kDemoDisplay = uint64_t{3} << 23 | uint64_t{kDemoSize * 4 - 1} << 32 | uint64_t{kDemoSize - 1} << 44;

// Draws frame k of the demo into the GS (scenes 4k to 4k + 3) and sets the display registers.
void draw_demo_frame(int k);
// Writes the whole demo recording to `path`; false when it cannot be written.
bool record_demo(const std::string& path);
// The origin of scene i's cell in the mosaic.
inline uint32_t demo_cell_x(int i) { return static_cast<uint32_t>(i % 4) * 128; }
inline uint32_t demo_cell_y(int i) { return static_cast<uint32_t>(i / 4) * 128; }

}  // namespace gm3::test
