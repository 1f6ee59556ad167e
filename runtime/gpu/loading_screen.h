// The loading screen the Direct3D 11 backend shows while it builds its shaders: artwork from
// the program's resources, drawn on the CPU and copied into the swap chain's back buffer.
#pragma once

#include <cstdint>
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
// One frame: stage 1 while the compute shaders compile, then 2, 3, 4; progress 0..1; the
// number of the shader shown and the total (0 after the compute shaders); now in ms.
void draw_loading_screen(LoadingScreenState& state, LoadingScreenTarget& target, int stage, float progress, int done,
                         int total, uint32_t now);

}  // namespace gm3
