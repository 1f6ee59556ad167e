// The Direct3D 11 renderer's platform-neutral half: shader cache, parallel build, progress,
// dispatch shapes, presentation geometry and the internal-resolution controller.
#include "runtime/gpu/d3d11_common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "runtime/core/host_time.h"
#include "runtime/core/log.h"

namespace gm3 {
std::string_view gsgpu_compute_text();  // generated from gsgpu_compute.hlsl
std::string_view gsgpu_present_text();  // generated from gsgpu_present.hlsl
}  // namespace gm3

namespace gm3::d3d11 {
namespace {

// The start value and the prime enter every key, as do the tag and "O1" below. Changing one of
// them changes the file names, so blobs cached earlier are no longer found.
constexpr uint64_t kHashStart = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;
constexpr const char* kCacheFolder = "gm3_shader_cache";
constexpr const char* kCacheTag = "dyn";

// The bytes are taken as unsigned, since a negative char would be sign-extended and flip the upper
// bits of the hash. The running value stays in h, so several calls continue one hash.
void hash_bytes(uint64_t& h, std::string_view bytes) {
  for (unsigned char b : bytes) h = (h ^ b) * kHashPrime;
}

int g_thread_limit = -1;

}  // namespace

std::string_view compute_program_source() { return gsgpu_compute_text(); }
std::string_view present_program_source() { return gsgpu_present_text(); }

// ---- Shader cache -------------------------------------------------------------------------

uint64_t shader_cache_key(std::string_view source, std::string_view core, std::string_view entry,
                          std::string_view target) {
  // The parts follow each other without a separator, so their order counts but the borders between
  // them do not. The core is hashed for each shader, so an edit to it renews the whole cache.
  uint64_t h = kHashStart;
  hash_bytes(h, source);
  hash_bytes(h, core);
  hash_bytes(h, entry);
  hash_bytes(h, target);
  hash_bytes(h, kCacheTag);
  hash_bytes(h, "O1");
  return h;
}

std::string shader_cache_path(uint64_t key) {
  char name[128];
  std::snprintf(name, sizeof name, "%s/%016llx.bin", kCacheFolder, static_cast<unsigned long long>(key));
  return name;
}

bool read_shader_cache(const std::string& path, std::vector<uint8_t>& blob) {
  blob.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  // tellg returns -1 when it fails, so this one test covers both an unreadable size and an empty
  // file.
  if (size <= 0) return false;
  in.seekg(0, std::ios::beg);
  blob.resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(blob.data()), size);
  if (in.gcount() != size) {
    blob.clear();
    return false;
  }
  return true;
}

void write_shader_cache(const std::string& path, const std::vector<uint8_t>& blob) {
  // With the error code the file system calls report instead of throwing. This matters because the
  // function runs on compile threads, where an escaping exception would end the process. A folder
  // that could not be made shows up as a failed open.
  std::error_code ec;
  std::filesystem::create_directories(kCacheFolder, ec);
  bool ok = false;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
    // Buffered bytes may reach the disk only at close, so a full disk can go unnoticed until then.
    // The stream is closed before its state is read, and also before the remove below, as Windows
    // may refuse to delete an open file.
    out.close();
    ok = !out.fail();
  }
  // A file cut short would be trusted as a whole blob at every later start.
  if (!ok) std::filesystem::remove(path, ec);
}

// Several compile threads run this at once, each with its own entry and blob. On failure the blob
// is left empty, because read_shader_cache clears it and the compiler writes to a local vector.
bool load_or_compile_shader(const ShaderCompileContext& context, const char* entry, const char* target,
                            std::vector<uint8_t>& blob) {
  const std::string path = shader_cache_path(shader_cache_key(context.source, context.core, entry, target));
  if (read_shader_cache(path, blob)) return true;
  if (!context.compile) return false;

  const uint64_t start_us = host_time_us();
  std::vector<uint8_t> code;
  std::string errors;
  const bool ok = context.compile(context.user, context.source, entry, target, &code, &errors);
  // The compiler also returns text for mere warnings, so the text is logged only when the
  // compilation failed.
  if (!ok && !errors.empty()) log_printf("d3d11: shader %s failed:\n%s", entry, errors.c_str());
  if (!ok || code.empty()) return false;
  log_printf("d3d11: compiled %s in %.1f s", entry, static_cast<double>(host_time_us() - start_us) / 1e6);
  blob = std::move(code);
  // The result of the write is not looked at: the compiled blob is valid for this run even if it
  // could not be stored.
  write_shader_cache(path, blob);
  return true;
}

bool build_shaders_in_parallel(const ShaderCompileContext& context, const char* const* entries, int count,
                               const char* target, std::vector<uint8_t>* blobs, bool* results,
                               const std::function<void(const std::atomic<int>& done, int total)>& wait) {
  // The threads hold references to this counter and to the context, so the function must not
  // return before all of them are joined. Each writes its own blobs[i] and results[i], so those
  // need no lock.
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  // With the space reserved, emplace_back does not reallocate.
  threads.reserve(static_cast<size_t>(count));
  bool started = true;
  for (int i = 0; i < count; ++i) {
    results[i] = false;
    try {
      // Throws the same exception type as a failed thread start, so tests go through the real
      // error path. After a failure the results of later entries have not been set and mean
      // nothing.
      if (g_thread_limit >= 0 && i >= g_thread_limit)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      threads.emplace_back([&context, &done, entries, target, blobs, results, i] {
        results[i] = load_or_compile_shader(context, entries[i], target, blobs[i]);
        // Counted after the result is stored, and for failed shaders too; otherwise the total
        // would not be reached and wait would not return.
        done.fetch_add(1);
      });
    } catch (const std::system_error&) {
      log_printf("d3d11: the compile thread of %s could not be started", entries[i]);
      started = false;
      break;
    }
  }
  // If a thread is missing, the counter cannot reach the total, so waiting for it would not end.
  // The joins below still let the started compilations finish.
  if (started) wait(done, count);
  for (std::thread& t : threads) t.join();
  return started;
}

void set_shader_thread_limit_for_tests(int limit) { g_thread_limit = limit; }

// ---- Progress -----------------------------------------------------------------------------

float shader_progress(int done, int total, uint32_t elapsed_ms) {
  if (total < 1) return 0.99f;
  // Waiting time counts as a growing part of one shader, at most 0.9, so the bar keeps moving
  // between completions. With 2 of 6 done after 20 s it is 0.9 x 0.5 = 0.45, and the progress is
  // 2.45 / 6, about 0.41.
  const float waited = 0.9f * (1.0f - 1.0f / (1.0f + static_cast<float>(elapsed_ms) / 20000.0f));
  return std::min((static_cast<float>(done) + waited) / static_cast<float>(total), 0.99f);
}

int shader_shown_number(int done, int total) { return std::min(done + 1, total); }

std::string shader_progress_title(float progress, int shown, int total) {
  char title[256];
  // The cast cuts off the fraction, so 0.408 shows as 40%. The 0.99 limit in shader_progress keeps
  // 100% from showing while the work goes on.
  std::snprintf(title, sizeof title,
                "Gravenmoor 3 - Preparing graphics shaders %d%% (%d of %d) - first start only, please wait...",
                static_cast<int>(progress * 100.0f), shown, total);
  return title;
}

PlainBar plain_progress_bar(int width, int height, float progress, uint32_t now_ms) {
  // On 640 x 480 the bar is 384 x 12 at (128, 288), and the frame runs 2 pixels outside it, from
  // (126, 286) to (514, 302). Progress 0.5 fills 192 pixels, up to x = 320.
  const int bw = 6 * width / 10, bh = std::max(height / 40, 8);
  const int x0 = (width - bw) / 2, y0 = 6 * height / 10;
  PlainBar bar;
  bar.frame = {x0 - 2, y0 - 2, x0 + bw + 2, y0 + bh + 2};
  bar.track = {x0, y0, x0 + bw, y0 + bh};
  const int f = static_cast<int>(progress * static_cast<float>(bw));
  bar.fill = {x0, y0, x0 + f, y0 + bh};
  bar.has_fill = f > 0;
  // The highlight moves one pixel every 8 ms and starts again at the left edge, after 3072 ms for
  // a 384-pixel bar. The lower limit of 1 avoids a modulo by zero on a very narrow buffer.
  const int xh = x0 + static_cast<int>((now_ms / 8) % static_cast<uint32_t>(std::max(bw, 1)));
  bar.highlight = {xh, y0 + bh + 6, std::min(x0 + bw, xh + 6 * width / 200), y0 + bh + 6 + bh / 3};
  return bar;
}

// ---- Command execution --------------------------------------------------------------------

Grid draw_grid(uint32_t tiles, uint32_t subsamples) {
  // Multiplied in 64 bits, as two 32-bit counts can overflow. 100,000 groups give {65535, 2}:
  // Direct3D 11 allows 65,535 groups per dimension, and the rounded-up last row makes the grid
  // larger than the count.
  const uint64_t n = uint64_t{tiles} * subsamples;
  if (n == 0) return {0, 0};
  const uint64_t row = std::min<uint64_t>(n, 65535);
  return {static_cast<uint32_t>(row), static_cast<uint32_t>((n + row - 1) / row)};
}

Grid linear_grid(uint64_t count) {
  // Both divisions round up. 100,000 items need 1,563 groups, which gives {1024, 2}; zero items
  // give {0, 0}.
  const uint64_t g = (count + 63) / 64;
  return {static_cast<uint32_t>(std::min<uint64_t>(g, 1024)), static_cast<uint32_t>((g + 1023) / 1024)};
}

uint32_t copy_side(uint32_t side) { return std::min<uint32_t>(side, 2048); }

uint32_t copy_items(uint32_t w, uint32_t h) { return copy_side(w) * copy_side(h); }

uint64_t grown_capacity(uint64_t capacity, uint64_t needed, uint64_t start) {
  if (needed <= capacity) return capacity;
  // Growth starts again from start, not from the present capacity: 1000 held, 5000 needed and a
  // start of 1024 give 8192. A start of 0 is raised to 1, since doubling zero would loop forever.
  uint64_t c = std::max<uint64_t>(start, 1);
  while (c < needed) c *= 2;
  return c;
}

uint64_t rescale_source_index(uint64_t i, uint32_t new_s, uint32_t old_s) {
  // Sub-samples are stored word by word, and row by row within a word. From 2x to 3x, i = 52 is
  // word 5, sub-sample 7, at column 1, row 2. Scaled by 2/3 and rounded down, that is column 0,
  // row 1, so the source is 5 x 4 + 1 x 2 + 0 = 22.
  const uint64_t ss = uint64_t{new_s} * new_s;
  const uint64_t w = i / ss, k = i % ss;
  const uint64_t sx = (k % new_s) * old_s / new_s, sy = (k / new_s) * old_s / new_s;
  return w * old_s * old_s + sy * old_s + sx;
}

// ---- Presentation -------------------------------------------------------------------------

Viewport picture_viewport(float width, float height, int scaling, int picture_height, uint32_t scale) {
  float w, h;
  if (height < 0.75f * width) {
    h = height;
    w = 4.0f * height / 3.0f;
  } else {
    w = width;
    h = 0.75f * width;
  }
  if (scaling == 1 && picture_height != 0 && scale == 1) {
    // Whole multiples are used when they fill at least 85% of the height. For 448 lines in 2560 x
    // 1440, k is 3 and the picture 1792 x 1344. In a height of 1080, k is 2, but 896 is below 918,
    // so the 4:3 fit stays.
    const int k = static_cast<int>(height / static_cast<float>(picture_height));
    if (k > 0 && static_cast<float>(k * picture_height) >= 0.85f * height) {
      const float g = static_cast<float>(k * picture_height);
      // A whole multiple of the height can still be too wide at 4:3; the picture then takes the
      // full width instead.
      if (4.0f * g / 3.0f > width) {
        w = width;
        h = 0.75f * width;
      } else {
        h = g;
        w = 4.0f * g / 3.0f;
      }
    }
  }
  return {std::floor((width - w) / 2.0f), std::floor((height - h) / 2.0f), w, h};
}

bool point_sampling(int filter, uint32_t texture_width, float viewport_width) {
  // The half pixel allows for viewport widths that 4:3 makes fractional.
  return filter == 0 && static_cast<float>(texture_width) <= viewport_width + 0.5f;
}

uint32_t display_mip_levels(uint32_t width, uint32_t height, uint32_t max_scale) {
  const uint32_t side = std::max(width, height);
  if (max_scale < 2 || side < 2) return 1;
  uint32_t levels = 1;
  // Each halving down to 1 adds a level: a side of 1536 gives 11.
  for (uint32_t s = side; s > 1; s >>= 1) ++levels;
  return levels;
}

float sharpening_strength(int level) { return static_cast<float>(level) * 0.33333334f; }

bool slow_frame_report_due(double cpu_ms, double gpu_ms, uint64_t now_us, uint64_t& last_us) {
  // A GPU time of -1, meaning no measurement, does not count as slow. The time of the last report
  // changes only when a report is due, so quiet frames do not push the next one back.
  if (!(cpu_ms > 50.0 || gpu_ms > 50.0)) return false;
  if (now_us - last_us < 1000001) return false;
  last_us = now_us;
  return true;
}

// ---- Display modes ------------------------------------------------------------------------

ModeRequest fullscreen_mode_request(uint32_t width, uint32_t height, uint32_t num, uint32_t den, bool output_known,
                                    uint32_t desktop_width, uint32_t desktop_height) {
  ModeRequest m{width, height, 0, 0};
  // Without an output the requested refresh rate is dropped as well and stays 0/0.
  if (!output_known) return m;
  if (m.width == 0) m.width = desktop_width;
  if (m.height == 0) m.height = desktop_height;
  if (num != 0) {
    m.refresh_num = num;
    m.refresh_den = std::max<uint32_t>(den, 1);
  }
  return m;
}

int at_least_one(int size) { return std::max(size, 1); }

// ---- Internal resolution ------------------------------------------------------------------

uint32_t requested_render_scale(int n, uint32_t max_scale, int frontend_scale) {
  // A request of 4 with a maximum of 3 and a front end at 2 gives 2. Zero and negative requests
  // end up at 1.
  const int limit = std::min(static_cast<int>(max_scale), std::max(frontend_scale, 1));
  const int r = std::min(n, limit);
  return r < 2 ? 1u : static_cast<uint32_t>(r);
}

uint32_t DynamicResolution::on_frame(double gpu_ms, int64_t counter, int64_t frequency, uint32_t s, uint32_t r,
                                     uint32_t m) {
  if (m < 2 || frequency <= 0) return s;
  if (window_start_ == 0) window_start_ = counter;
  if (gpu_ms > 0.0) samples_.push_back(gpu_ms);
  // A window lasts at least a second and goes on until it has ten samples, so it grows longer at
  // low frame rates.
  if (static_cast<double>(counter - window_start_) / static_cast<double>(frequency) < 1.0 || samples_.size() < 10)
    return s;
  std::sort(samples_.begin(), samples_.end());
  // Ten samples or more keep the index in range: 10 samples read index 9, the largest, and 60 read
  // index 54.
  const double p90 = samples_[9 * samples_.size() / 10];
  samples_.clear();
  window_start_ = counter;
  last_p90_ = p90;

  // Whole seconds and the remainder are converted separately, so that counter x 1000 cannot
  // overflow. A counter of 25,000,000 at 10,000,000 per second gives 2000 + 500 = 2500 ms.
  const int64_t t = counter / frequency * 1000 + counter % frequency * 1000 / frequency;
  // During the hold after a change windows are still closed and last_p90_ is updated, but they
  // cast no vote.
  if (t < next_decision_ms_) return s;
  if (p90 > 30.0 && s >= 2) {
    // The value before the increment is tested, so the first slow window votes and the second
    // lowers the scale. Raising it is then barred for 10 s, which keeps the scale from swinging
    // back at once.
    if (down_votes_++ >= 1) {
      down_votes_ = up_votes_ = 0;
      next_decision_ms_ = t + 2000;
      upscale_allowed_ms_ = t + 10000;
      return s - 1;
    }
    return s;
  }
  down_votes_ = 0;
  const double next = static_cast<double>(s + 1);
  // The cost is taken to grow with the square of the scale. From 2x to 3x, 10 ms predicts 10 x 9 /
  // 4 = 22.5 ms and votes for the step, while 11 ms predicts 24.75 ms and does not. The third vote
  // raises the scale.
  if (s < r && t >= upscale_allowed_ms_ && p90 * next * next / (static_cast<double>(s) * s) < 24.0) {
    if (up_votes_++ >= 2) {
      up_votes_ = 0;
      next_decision_ms_ = t + 3000;
      return s + 1;
    }
    return s;
  }
  up_votes_ = 0;
  return s;
}

void DynamicResolution::on_request() {
  // next_decision_ms_ is kept, so a hold after a recent change still runs its course.
  down_votes_ = up_votes_ = 0;
  upscale_allowed_ms_ = 0;
}

// ---- Loading steps ------------------------------------------------------------------------

bool drop_message_while_loading(uint32_t message, uintptr_t wparam, bool drop_system_keys) {
  constexpr uint32_t kKeyDown = 0x0100, kKeyUp = 0x0101, kChar = 0x0102, kSysKeyDown = 0x0104, kSysKeyUp = 0x0105;
  constexpr uintptr_t kF4 = 0x73;
  if (message == kKeyDown || message == kKeyUp || message == kChar) return true;
  // For system key messages wparam is the virtual key, which lets F4 through.
  return drop_system_keys && (message == kSysKeyDown || message == kSysKeyUp) && wparam != kF4;
}

}  // namespace gm3::d3d11
