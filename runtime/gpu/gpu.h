// What the host front-end uses of the GPU renderers: the active backend and its
// presentation controls.
#pragma once

#include <cstdint>

namespace gm3 {

class GpuBackend {
 public:
  virtual ~GpuBackend() = default;
  virtual const char* name() const = 0;
  virtual void set_vsync(bool on) = 0;
  virtual void configure(bool vsync, int filter, int scaling) = 0;
  virtual void set_sharpening(int level) = 0;
  virtual void set_render_scale(int factor) = 0;
  virtual bool set_fullscreen(bool on, int width, int height, int refresh_num, int refresh_den) = 0;
  virtual void on_activate(bool active) = 0;
  virtual void end_frame() = 0;
  virtual double gpu_ms() = 0;
  // The 4 MB of GS local memory (1,048,576 words) read back / replaced; false when the
  // backend cannot.
  virtual bool read_vram(uint32_t* words) { (void)words; return false; }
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
