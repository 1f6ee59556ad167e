// The loading screen the Direct3D 11 backend shows while it builds its shaders: a night over
// the moor under drifting mist and lightning, the title artwork, a progress bar with a
// travelling glint, the percentage and the five preparation stages. Drawn on the CPU (the
// shaders that would draw it are what is being built) from artwork embedded in the program
// (resources 201 to 208) and copied into the swap chain's back buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gm3 {

// What the loading screen needs of the backend's swap chain.
class LoadingScreenTarget {
 public:
  virtual ~LoadingScreenTarget() = default;
  // A render-target view of back buffer 0 exists.
  virtual bool has_back_buffer() const = 0;
  virtual int back_buffer_width() const = 0;
  virtual int back_buffer_height() const = 0;
  // Copies width x height pixels (R in the low byte) into back buffer 0 and presents them
  // with sync interval 1.
  virtual void show_picture(const uint32_t* pixels) = 0;
  // Plays a whole WAV file from memory, asynchronously.
  virtual void play_sound(const std::vector<uint8_t>& wav) = 0;
};

// One backend's loading-screen state: whether the artwork was looked for and is usable, the
// frame's picture and the two thunder sounds.
struct LoadingScreenState {
  bool artwork_tried = false;
  bool artwork_ok = false;
  std::vector<uint32_t> picture;
  std::vector<uint8_t> sounds[2];
};

// Loads and decodes the artwork at the first call for a backend; later calls return the
// remembered answer.
bool load_loading_screen_artwork(LoadingScreenState& state);
// One frame at the back buffer's size: stage 1 while the compute shaders compile, then 2, 3,
// 4; progress 0..1; the number of the shader shown and the total (0, 0 after the compute
// shaders); now in milliseconds. Draws nothing without a back buffer or without artwork.
void draw_loading_screen(LoadingScreenState& state, LoadingScreenTarget& target, int stage, float progress, int done,
                         int total, uint32_t now);

// ---- The parts, for the backend and the tests ----------------------------------------------

// A decoded picture: pixels 0xAABBGGRR, rows from the top.
struct LoadingImage {
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
};
struct LoadingGlyph {
  int x = 0, width = 0, advance = 0;
};
// The bytes of one embedded resource (data null: missing).
struct LoadingResource {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Resource `number` (RT_RCDATA) of the program's own module; false where there is none (the
// Linux build has no resources).
bool find_loading_resource(int number, LoadingResource* out);
// Tests: another finder (null restores the program's own).
void set_loading_resource_finder_for_tests(bool (*finder)(int number, LoadingResource* out));

// Decodes resources 201 to 206 (206, the mist, may be missing) and reads the glyph table.
bool decode_loading_artwork(const LoadingResource resources[6]);
// A copy of a thunder WAV with every sample from byte 44 on scaled by (volume / 100) x 0.5.
std::vector<uint8_t> scaled_thunder(const LoadingResource& wav, int volume);

// Draws the whole screen into a W x H picture; returns the thunder sound to start (0 none, 1
// or 2). Without `animate` the storm stands still at time 0.
int compose_loading_screen(uint32_t* picture, int width, int height, int stage, float progress, int done, int total,
                           uint32_t now, bool animate);
// The background layer with lightning of strength `lightning`, the mist at `time` and the title.
void compose_loading_backdrop(uint32_t* picture, int width, int height, uint32_t time, float lightning);
// A rectangle in layout units (the title artwork's 1100 x 840), blended with `opacity`.
void fill_layout_rect(uint32_t* picture, int width, int height, float x0, float y0, float x1, float y1,
                      uint32_t colour, float opacity);
// A part of an image (source rectangle in its pixels) placed at a layout position.
void blit_layout_image(uint32_t* picture, int width, int height, const LoadingImage& image, int sx, int sy, int w,
                       int h, float dx, float dy);
// Bilinear sample at (u, v) in image pixels, colours weighted by alpha.
uint32_t sample_image_bilinear(const LoadingImage& image, float u, float v);
// "%d%%" or "%d%% (%d of %d)", at most 47 characters.
std::string loading_percentage_text(float progress, int done, int total);
// The glyph of a character code (mod 128); all 0 when the table has none.
const LoadingGlyph& loading_glyph(int code);

// The storm: lightning and thunder on an xorshift schedule across all frames.
struct LoadingStormStep {
  int sound;       // 0 none, 1 or 2
  float lightning; // strength
};
LoadingStormStep loading_storm_step(uint32_t now);

// Tests: the artwork, layers and storm back at their start.
void loading_screen_reset_for_tests();

}  // namespace gm3
