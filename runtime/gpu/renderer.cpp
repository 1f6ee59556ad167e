// The choice of renderer at start-up, the one active backend, and the backend that draws
// nothing.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/gpu/backends.h"
#include "runtime/gpu/renderer.h"
#include "runtime/graphics/display.h"

namespace gm3 {
namespace {

// Turns environment variables into one renderer choice and answers questions about it afterwards.
// select_renderer fills g_renderer with the mode, the owned backend, the scale and the filter
// switch, and the small query functions read that same state. When no backend gets created, the
// mode stays kSoftware and the pointer null, which is what callers see as software rendering.
enum RendererMode { kSoftware = 0, kGpuAlone = 1, kCompare = 2, kD3d11 = 3 };

struct RendererState {
  int mode = kSoftware;
  GpuBackend* backend = nullptr;
  int scale = 1;
  bool texture_filter = false;
};

RendererState g_renderer;
// Kept outside RendererState so that renderer_reset_for_tests leaves it alone; a test can install
// a constructor once and then choose repeatedly.
GpuBackend* (*g_d3d11_constructor)() = nullptr;

class NullBackend final : public GpuBackend {
 public:
  const char* name() const override { return "null (no drawing)"; }
  void execute(const GpuFrame&) override {}
  void present(const DisplayDesc& desc, std::vector<uint32_t>* picture) override {
    if (!picture) return;
    // Negative sizes count as zero and give an empty picture. The size ignores the render scale: 5
    // x 3 gives 15 opaque black pixels.
    const size_t w = static_cast<size_t>(std::max(desc.width, 0)), h = static_cast<size_t>(std::max(desc.height, 0));
    picture->assign(w * h, 0xFF000000u);
  }
};

// A decimal value of the environment (as atoi reads it).
int env_int(const char* text) { return std::atoi(text); }

}  // namespace

GpuBackend* create_null_backend() { return new NullBackend; }

GpuBackend* create_d3d11_backend() {
  GpuBackend* backend = g_d3d11_constructor ? g_d3d11_constructor() : construct_d3d11_backend();
  // Only the presence of the variable counts, so a value of "0" turns vsync on too.
  if (backend && std::getenv("GM3_VSYNC")) backend->set_vsync(true);
  return backend;
}

void select_renderer() {
  RendererState& r = g_renderer;
  const char* value = std::getenv("GM3_RENDERER");
  // An empty value falls back to d3d11 like an unset one, though the log line still calls it set.
  const char* name = value && *value ? value : "d3d11";
  log_printf("renderer requested: %s%s", name, value ? " (set by --renderer / GM3_RENDERER)" : " (default)");

  // Text that is no number reads as 0 and is raised to 1; "9" is lowered to 4.
  if (const char* s = std::getenv("GM3_HD_SCALE")) r.scale = std::clamp(env_int(s), 1, 4);
  if (const char* f = std::getenv("GM3_TEXFILTER")) r.texture_filter = env_int(f) == 1;
  if (r.scale > 1) log_printf("renderer: internal resolution %dx", r.scale);

  if (std::strcmp(name, "null") == 0) {
    r.mode = kGpuAlone;
    r.backend = create_null_backend();
  } else if (std::strcmp(name, "gpu-emu") == 0) {
    r.mode = kGpuAlone;
    r.backend = create_emu_backend(r.scale);
  } else if (std::strcmp(name, "compare") == 0) {
    r.mode = kCompare;
    r.backend = create_emu_backend(r.scale);
  } else if (std::strcmp(name, "d3d11") == 0) {
    r.backend = create_d3d11_backend();
    if (r.backend) {
      // The backend picks its own factor up to 4 per frame: prepare data valid for all.
      r.scale = 4;
      r.mode = kD3d11;
    } else if (r.scale < 2) {
      log_printf("renderer: Direct3D 11 is not available, using the software renderer");
    } else {
      log_printf("renderer: Direct3D 11 at %dx internal resolution failed, retrying at 1x", r.scale);
      // Lowered before the second attempt and left at 1 whatever its outcome, unlike a first-time
      // success, which raises the scale to 4.
      r.scale = 1;
      r.backend = create_d3d11_backend();
      if (r.backend) r.mode = kD3d11;
      else log_printf("renderer: Direct3D 11 is not available, using the software renderer");
    }
  }
  if (r.backend) log_printf("renderer: %s", r.backend->name());
  else log_printf("renderer: software (CPU)");
}

GpuBackend* current_gpu_backend() { return g_renderer.backend; }
bool gpu_backend_active() { return g_renderer.backend && g_renderer.mode != kSoftware; }
bool d3d11_backend_active() { return g_renderer.backend && g_renderer.mode == kD3d11; }
bool gpu_compare_mode() { return g_renderer.mode == kCompare; }
int gpu_render_scale() { return g_renderer.scale; }
bool gpu_texture_filtering() { return g_renderer.texture_filter; }
void set_texture_filtering(int value) { g_renderer.texture_filter = value == 1; }

void renderer_reset_for_tests() {
  // The state owns the backend, so it is deleted before the assignment below drops the pointer.
  delete g_renderer.backend;
  g_renderer = RendererState{};
  gpu_frontend_reset_for_tests();
}

void set_d3d11_constructor_for_tests(GpuBackend* (*construct)()) { g_d3d11_constructor = construct; }

}  // namespace gm3
