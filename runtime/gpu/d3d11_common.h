// The Direct3D 11 renderer's decisions that do not need Direct3D: the shader cache and the
// parallel shader build, the progress display, dispatch shapes, buffer growth, the picture's
// viewport and sampling, the scale changes and the dynamic-resolution controller. The
// Windows backend (d3d11_backend_win32.cpp) drives the device with them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace gm3::d3d11 {

// ---- Shader sources -----------------------------------------------------------------------
// The compute program (six kernels) and the presentation program, as the program holds them.
std::string_view compute_program_source();
std::string_view present_program_source();
// The name the compiler is given for every source.
inline constexpr const char* kSourceName = "gsgpu.hlsl";
// The one macro of every compilation.
inline constexpr const char* kDynamicResMacro = "GM3_DYNAMIC_RES";
// The compute kernels in build order.
inline constexpr int kComputeKernels = 6;
inline constexpr const char* kComputeEntries[kComputeKernels] = {"cs_raster",     "cs_xfer",    "cs_copy_read",
                                                                 "cs_copy_write", "cs_display", "cs_rescale"};

// ---- Shader cache -------------------------------------------------------------------------
// The cache key of one shader: FNV-1a over the source, the whole rasteriser core (also for
// sources that do not include it), the entry, the target, the tag "dyn" and "O1".
uint64_t shader_cache_key(std::string_view source, std::string_view core, std::string_view entry,
                          std::string_view target);
// "gm3_shader_cache/%016llx.bin", relative to the working directory.
std::string shader_cache_path(uint64_t key);
// The cached blob: false (and `blob` empty) when the file is missing, empty or reads short.
bool read_shader_cache(const std::string& path, std::vector<uint8_t>& blob);
// Creates the cache folder when needed and writes the blob; failures leave no file behind.
void write_shader_cache(const std::string& path, const std::vector<uint8_t>& blob);

// One compilation: true with the code on success; `errors` gets the compiler's text (also
// with warnings). Called on the compile threads.
using ShaderCompileFn = bool (*)(void* user, std::string_view source, const char* entry, const char* target,
                                 std::vector<uint8_t>* code, std::string* errors);
struct ShaderCompileContext {
  std::string_view source;
  std::string_view core;  // the rasteriser core, part of every key
  ShaderCompileFn compile = nullptr;
  void* user = nullptr;
};
// The blob from the cache or, when the cache has none, compiled and written to the cache.
bool load_or_compile_shader(const ShaderCompileContext& context, const char* entry, const char* target,
                            std::vector<uint8_t>& blob);
// Runs load_or_compile_shader for each entry on a thread of its own; the threads share only
// the completion counter. `wait` runs on the calling thread with the counter and the total
// and returns once the counter reached the total. False when a thread could not be started
// (the others are joined first); otherwise `results[i]` tells each entry's outcome.
bool build_shaders_in_parallel(const ShaderCompileContext& context, const char* const* entries, int count,
                               const char* target, std::vector<uint8_t>* blobs, bool* results,
                               const std::function<void(const std::atomic<int>& done, int total)>& wait);
// Tests: compile threads after the first `limit` cannot start (negative: no limit).
void set_shader_thread_limit_for_tests(int limit);

// ---- Progress while the compilers run -----------------------------------------------------
// (done + 0.9 x (1 - 1 / (1 + elapsed / 20 s))) / total, at most 0.99.
float shader_progress(int done, int total, uint32_t elapsed_ms);
// The number of the shader shown as being worked on: done + 1, at most the total.
int shader_shown_number(int done, int total);
std::string shader_progress_title(float progress, int shown, int total);
// The plain progress bar's rectangles (right and bottom exclusive) on a W x H back buffer.
struct Rect {
  int left, top, right, bottom;
  bool operator==(const Rect&) const = default;
};
struct PlainBar {
  Rect frame, track, fill, highlight;
  bool has_fill;
};
PlainBar plain_progress_bar(int width, int height, float progress, uint32_t now_ms);

// ---- Command execution --------------------------------------------------------------------
struct Grid {
  uint32_t x, y;
  bool operator==(const Grid&) const = default;
};
// A draw batch: one group per tile and sub-sample, in rows of at most 65,535 groups
// ({0, 0} for no tiles).
Grid draw_grid(uint32_t tiles, uint32_t subsamples);
// A 64-thread kernel over `count` items: rows of at most 1,024 groups.
Grid linear_grid(uint64_t count);
// A side of a local copy as it runs: coordinates wrap at 2048, so the columns or rows past
// 2048 would only copy the same source pixels to the same places again.
uint32_t copy_side(uint32_t side);
// The items of a local copy: copy_side(w) x copy_side(h), at most the scratch buffer's
// 4,194,304 words, so no row of the rectangle is left out.
uint32_t copy_items(uint32_t w, uint32_t h);
// The capacity that holds `needed` elements: `capacity` when it already does, else `start`
// doubled until it does (buffers never shrink).
uint64_t grown_capacity(uint64_t capacity, uint64_t needed, uint64_t start);
// Where new sub-sample i of GS memory at scale new_s takes its word from at scale old_s.
uint64_t rescale_source_index(uint64_t i, uint32_t new_s, uint32_t old_s);

// ---- Presentation -------------------------------------------------------------------------
struct Viewport {
  float left, top, width, height;
};
// The picture's place in a W x H back buffer: a 4:3 fit, or integer scaling (scaling 1 at
// scale 1) of a picture of `picture_height` console lines.
Viewport picture_viewport(float width, float height, int scaling, int picture_height, uint32_t scale);
// Point sampling: filter 0 and a picture no wider than the viewport (not being reduced).
bool point_sampling(int filter, uint32_t texture_width, float viewport_width);
// The display texture's mip levels: the full chain when the maximum scale is 2 or more.
uint32_t display_mip_levels(uint32_t width, uint32_t height, uint32_t max_scale);
// p_sharp of a sharpening level 0..3.
float sharpening_strength(int level);
// The slow-frame report: due when either time is over 50 ms and the last report is more
// than a second old (then `last_us` becomes `now_us`).
bool slow_frame_report_due(double cpu_ms, double gpu_ms, uint64_t now_us, uint64_t& last_us);

// ---- Display modes ------------------------------------------------------------------------
struct ModeRequest {
  uint32_t width, height, refresh_num, refresh_den;
};
// The mode asked of the output: zero sizes take the desktop's, a numerator makes the
// refresh rate (denominator at least 1); without an output the sizes stay as given.
ModeRequest fullscreen_mode_request(uint32_t width, uint32_t height, uint32_t num, uint32_t den, bool output_known,
                                    uint32_t desktop_width, uint32_t desktop_height);
// A client size as the back buffer takes it: at least 1 x 1.
int at_least_one(int size);

// ---- Internal resolution ------------------------------------------------------------------
// The scale set_render_scale asks for: n, at most the maximum scale and the front end's
// scale, 1 below 2.
uint32_t requested_render_scale(int n, uint32_t max_scale, int frontend_scale);

// The dynamic-resolution controller: 90th percentiles of one-second windows (at least 10
// samples) of GPU frame times; down after two windows over 30 ms, up after three windows
// whose prediction at the next scale stays under 24 ms.
class DynamicResolution {
 public:
  // One presented frame at scale `s` with request `r` and maximum `m`; returns the scale to
  // change to, or `s` when it stays. `counter` and `frequency` are performance-counter values.
  uint32_t on_frame(double gpu_ms, int64_t counter, int64_t frequency, uint32_t s, uint32_t r, uint32_t m);
  // A user's request: both votes and the upscale hold are cleared.
  void on_request();
  double last_p90() const { return last_p90_; }

 private:
  std::vector<double> samples_;
  int64_t window_start_ = 0;
  double last_p90_ = 0.0;
  int down_votes_ = 0, up_votes_ = 0;
  int64_t next_decision_ms_ = 0, upscale_allowed_ms_ = 0;
};

// ---- The loading-screen steps of start-up -------------------------------------------------
// Windows messages dropped while the start-up screens show: key-down, key-up and character
// messages, and with `drop_system_keys` the system keys too, except F4 (Alt+F4 still closes).
bool drop_message_while_loading(uint32_t message, uintptr_t wparam, bool drop_system_keys);

}  // namespace gm3::d3d11
