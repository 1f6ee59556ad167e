// What the rest of the program uses of the GPU renderers: the backend interface, the active
// backend and its presentation controls.
#pragma once

#include <cstdint>
#include <vector>

namespace gm3 {

struct GpuFrame;     // renderer.h
struct DisplayDesc;  // runtime/graphics/display.h

// A GPU backend. The slots, in this order, are one table; a backend leaves a slot that has
// nothing to do for it with the neutral default below.
class GpuBackend {
 public:
  virtual ~GpuBackend() = default;
  // Display name, used in log lines.
  virtual const char* name() const = 0;
  // Performs the frame's command list in order on the backend's copy of GS memory.
  virtual void execute(const GpuFrame& frame) = 0;
  // Produces the displayed picture; with `picture` it is resized to the picture's size at
  // the backend's internal resolution and filled with 0xAABBGGRR pixels, alpha 255.
  virtual void present(const DisplayDesc& desc, std::vector<uint32_t>* picture) = 0;
  virtual void set_vsync(bool on) { (void)on; }
  // Presentation options from the settings; the base only passes vsync on.
  virtual void configure(bool vsync, int filter, int scaling) {
    (void)filter;
    (void)scaling;
    set_vsync(vsync);
  }
  virtual void set_sharpening(int level) { (void)level; }
  virtual void set_render_scale(int factor) { (void)factor; }
  // Enters exclusive fullscreen (or leaves it when `on` is false); true on success.
  virtual bool set_fullscreen(bool on, int width, int height, int refresh_num, int refresh_den) {
    (void)width;
    (void)height;
    (void)refresh_num;
    (void)refresh_den;
    return !on;
  }
  virtual void on_activate(bool active) { (void)active; }
  // Shows the last picture again with the current overlay.
  virtual void end_frame() {}
  // GPU time of the last frame in milliseconds; -1.0 when not measured.
  virtual double gpu_ms() { return -1.0; }
  // The 4 MB of GS local memory (sub-sample 0 of every word, in word order) into `words`,
  // resized to exactly 1,048,576 words; false when the memory cannot be read.
  virtual bool read_vram(std::vector<uint32_t>& words) {
    (void)words;
    return false;
  }
  // Replaces the whole GS local memory with 1,048,576 words.
  virtual void write_vram(const uint32_t* words) { (void)words; }
};

// The active backend, or null with the software rasteriser.
GpuBackend* current_gpu_backend();
// True when a backend exists and the renderer is not the software rasteriser.
bool gpu_backend_active();
// True when the Direct3D 11 backend presents the picture itself.
bool d3d11_backend_active();
// The texture filter switch (the texture_filter setting: 1 on).
void set_texture_filtering(int value);

}  // namespace gm3
