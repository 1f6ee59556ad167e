/*
 * Builds the overlay picture in two stages. Each render_overlay call collects drawing items into
 * g_items, then compares list and size with those of the last drawn picture; only on a difference
 * are the items drawn in list order, in software, into g_picture. update_perf_overlay and
 * show_notice draw nothing: they leave text in file-level state that the next render picks up. The
 * drawing helpers clip against g_drawn_w and g_drawn_h, so these must match g_picture before an
 * item is drawn.
 */
#include "runtime/host/overlay.h"

#include <algorithm>
#include <cstdio>

#include "runtime/core/game_frame.h"
#include "runtime/core/host_time.h"
#include "runtime/core/log.h"
#include "runtime/host/mods.h"
#include "runtime/host/settings.h"
#include "runtime/host/settings_menu.h"
#include "runtime/host/text_draw.h"

namespace gm3 {
namespace {

constexpr const char* kVersionLine = "Gravenmoor 3 v1.0.5";
constexpr const char* kSecondLine = "PC port by Zidaro, 2024";  // 23 characters

std::vector<OverlayItem> g_items;
std::vector<OverlayItem> g_drawn_items;
int g_drawn_w = 0, g_drawn_h = 0;
// Callers get a pointer into this vector, so the pixels hold only until a later render redraws
// them.
std::vector<uint32_t> g_picture;
int g_scratch_w = 0, g_scratch_h = 0;

std::string g_notice;
uint64_t g_notice_deadline = 0;
std::string g_perf_text;

struct PerfStats {
  bool started = false;
  uint64_t previous = 0;
  // one-second window
  uint64_t second_start = 0;
  uint32_t second_frames = 0;
  double second_sum = 0, second_max = 0;
  double gpu_sum = 0, gpu_max = 0;
  uint32_t gpu_count = 0;
  uint64_t second_game_frames = 0;
  // 30-second window
  uint64_t long_start = 0;
  uint32_t long_frames = 0;
  double long_sum = 0, long_max = 0;
  // The counts overlap: a frame of 120 ms adds one to all three.
  uint32_t over33 = 0, over50 = 0, over100 = 0;
  double long_gpu_max = 0;
};
PerfStats g_perf;

// Blends colour c with alpha a into the premultiplied pixel d.
inline uint32_t blend(uint32_t d, uint32_t c, uint32_t a) {
  // c is not premultiplied; that happens here. A channel of 200 at alpha 128 over an empty pixel
  // gives 200 x 128 / 255 = 100. The two rounded-down shares add up to at most a + inv = 255, so
  // no channel spills into its neighbour.
  const uint32_t inv = 255 - a;
  const uint32_t da = d >> 24;
  const uint32_t out_a = a + da * inv / 255;
  uint32_t out = out_a << 24;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t cc = (c >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    out |= (cc * a / 255 + dc * inv / 255) << shift;
  }
  return out;
}

void draw_fill_rect(int x, int y, int w, int h, uint32_t colour) {
  const uint32_t a = colour >> 24;
  if (a == 0) return;
  const int x0 = std::max(0, x), x1 = std::min(x + w, g_drawn_w);
  const int y0 = std::max(0, y), y1 = std::min(y + h, g_drawn_h);
  for (int row = y0; row < y1; ++row) {
    uint32_t* line = g_picture.data() + static_cast<size_t>(row) * g_drawn_w;
    for (int col = x0; col < x1; ++col) line[col] = blend(line[col], colour, a);
  }
}

void draw_text_item(const OverlayItem& item, int px, int py, uint32_t k) {
  const int W = g_drawn_w, H = g_drawn_h;
  // The scratch surface is shared by all text items and made anew when the picture outgrows it
  // either way. Its size is zeroed first, so after a failed creation the next item tries again.
  if (!text_scratch_pixels() || g_scratch_w < W || g_scratch_h < H) {
    g_scratch_w = g_scratch_h = 0;
    if (!text_scratch_create(W, H)) return;
    g_scratch_w = W;
    g_scratch_h = H;
  }
  text_scratch_draw(item.text, item.font_size, item.font_kind, item.align, item.w, item.h);
  const uint32_t* scratch = text_scratch_pixels();
  const uint32_t ka = k >> 24;
  const int rows = std::min(item.h, g_scratch_h), cols = std::min(item.w, g_scratch_w);
  for (int i = 0; i < rows; ++i) {
    const int ty = py + i;
    if (ty < 0 || ty >= H) continue;
    const uint32_t* src = scratch + static_cast<size_t>(i) * g_scratch_w;
    uint32_t* dst = g_picture.data() + static_cast<size_t>(ty) * W;
    for (int j = 0; j < cols; ++j) {
      const int tx = px + j;
      if (tx < 0 || tx >= W) continue;
      const uint32_t cv = (src[j] >> 8) & 0xFF;
      if (cv == 0) continue;
      const uint32_t p = cv * ka;
      // Coverage times alpha is divided by 255 with rounding to the nearest. Up to 127 the result
      // would be 0, so those pixels are skipped; 128 gives (128 + 127) / 255 = 1.
      if (p > 127) dst[tx] = blend(dst[tx], k, (p + 127) / 255);
    }
  }
}

void draw_item(const OverlayItem& item) {
  switch (item.kind) {
    case kOverlayFill:
      draw_fill_rect(item.x, item.y, item.w, item.h, item.colour);
      break;
    case kOverlayFrame: {
      const int t = item.thickness;
      draw_fill_rect(item.x, item.y, item.w, t, item.colour);
      draw_fill_rect(item.x, item.y + item.h - t, item.w, t, item.colour);
      draw_fill_rect(item.x, item.y, t, item.h, item.colour);
      draw_fill_rect(item.x + item.w - t, item.y, t, item.h, item.colour);
      break;
    }
    case kOverlayText:
      if (item.shadow) {
        // The shadow is the same text in black with the item's alpha, drawn first so that the text
        // covers it. The offset is 1 pixel up to font size 27 and 2 from 28.
        const int o = std::max(1, item.font_size / 14);
        draw_text_item(item, item.x + o, item.y + o, item.colour & 0xFF000000u);
      }
      draw_text_item(item, item.x, item.y, item.colour);
      break;
    default:
      break;
  }
}

}  // namespace

// List order is drawing order. render_overlay empties the list at its start, so only items added
// while it runs get into the picture.
void push_overlay_item(const OverlayItem& item) { g_items.push_back(item); }

void add_fill_item(int x, int y, int w, int h, uint32_t colour) {
  OverlayItem item;
  item.kind = kOverlayFill;
  item.x = x, item.y = y, item.w = w, item.h = h;
  item.colour = colour;
  push_overlay_item(item);
}

void add_frame_item(int x, int y, int w, int h, int thickness, uint32_t colour) {
  OverlayItem item;
  item.kind = kOverlayFrame;
  item.x = x, item.y = y, item.w = w, item.h = h;
  item.thickness = thickness;
  item.colour = colour;
  push_overlay_item(item);
}

void add_text_item(int x, int y, int w, int h, const std::string& text, int font_size, int font_kind,
                   uint32_t colour, int align, bool shadow) {
  OverlayItem item;
  item.kind = kOverlayText;
  item.x = x, item.y = y, item.w = w, item.h = h;
  item.font_size = font_size;
  item.font_kind = font_kind;
  item.align = align;
  item.colour = colour;
  item.shadow = shadow;
  item.text = text;
  push_overlay_item(item);
}

int measure_text(const std::string& text, int font_size, int font_kind) {
  return text_measure(text, font_size, font_kind);
}

void show_notice(const std::string& text, int seconds) {
  g_notice = text;
  g_notice_deadline = host_time_us() + static_cast<uint64_t>(seconds) * 1000000u;
}

const uint32_t* render_overlay(int W, int H, bool* changed) {
  if (changed) *changed = false;
  // Returns before the list is emptied, so the last picture and its items stay valid for the next
  // call.
  if (W < 1 || H < 1) return nullptr;
  g_items.clear();

  // At 480 rows the lower limits give m = 6, s = 12 and l = 15; at 960 rows H decides: 8, 15 and
  // 18.
  const int m = std::max(6, H / 120), s = std::max(12, H / 62), l = s + s / 4;
  add_text_item(m, H - m - 2 * l, W / 2, l, kVersionLine, s, kFontSerif, 0xC0C8D2DC, kAlignLeft, true);
  add_text_item(m, H - m - l, W / 2, l, kSecondLine, s, kFontSerif, 0xC0C8D2DC, kAlignLeft, true);

  if (live_settings().perf_overlay && !g_perf_text.empty()) {
    const int v = std::max(12, H / 60);
    add_text_item(m, m, W - 2 * m, v + v / 3, g_perf_text, v, kFontSans, 0xFFB0FFB0, kAlignLeft, true);
  }

  if (!g_notice.empty() && host_time_us() < g_notice_deadline) {
    const int v = std::max(14, H / 40);
    const int bw = std::min(measure_text(g_notice, v, kFontSerif) + 2 * v, W - 20);
    const int bx = (W - bw) / 2, by = std::max(6, H / 30), bh = 2 * v;
    add_fill_item(bx, by, bw, bh, 0xC8000000);
    add_frame_item(bx, by, bw, bh, 1, 0xFF201080);
    add_text_item(bx, by, bw, bh, g_notice, v, kFontSerif, 0xFFDCE6F0, kAlignCentre, false);
  }

  draw_mod_overlay(W, H);
  // The menu comes after the debug panel and so lies over it.
  if (settings_menu_open()) draw_settings_menu(W, H);

  if (W == g_drawn_w && H == g_drawn_h && g_items == g_drawn_items) return g_picture.data();

  g_drawn_w = W;
  g_drawn_h = H;
  // blend reads the pixel below, so drawing has to start from fully transparent ones.
  g_picture.assign(static_cast<size_t>(W) * H, 0);
  for (const OverlayItem& item : g_items) draw_item(item);
  // A copy, because overlay_items() goes on serving g_items.
  g_drawn_items = g_items;
  if (changed) *changed = true;
  return g_picture.data();
}

void update_perf_overlay(double gpu_ms) {
  PerfStats& p = g_perf;
  const uint64_t now = host_time_us();
  // The first call has no earlier frame to measure from; it only sets the starting points of both
  // windows.
  if (!p.started) {
    p = PerfStats{};
    p.started = true;
    p.previous = p.second_start = p.long_start = now;
    p.second_game_frames = game_frame_counter();
    return;
  }
  const double d = static_cast<double>(now - p.previous) / 1000.0;
  p.previous = now;

  p.second_sum += d;
  p.second_frames++;
  p.second_max = std::max(p.second_max, d);
  p.long_frames++;
  p.long_sum += d;
  p.long_max = std::max(p.long_max, d);
  // Two refreshes at 60 Hz take 33.33 ms and stay below this limit.
  if (d > 33.4) p.over33++;
  if (d > 50.0) p.over50++;
  if (d > 100.0) p.over100++;

  if (gpu_ms >= 0) {
    p.gpu_sum += gpu_ms;
    p.gpu_count++;
    p.gpu_max = std::max(p.gpu_max, gpu_ms);
    p.long_gpu_max = std::max(p.long_gpu_max, gpu_ms);
  }

  // The window closes at the first frame that reaches one second, so rates are divided by its real
  // length t. At least one frame was counted above, which keeps the average from dividing by zero.
  if (now - p.second_start >= 1000000u) {
    const double t = static_cast<double>(now - p.second_start) / 1e6;
    const uint64_t games = game_frame_counter();
    char text[200];
    int n = std::snprintf(text, sizeof text, "game %.1f fps | refresh %.1f Hz | frame %.1f ms (worst %.1f)",
                          static_cast<double>(games - p.second_game_frames) / t, p.second_frames / t,
                          p.second_sum / p.second_frames, p.second_max);
    // snprintf returns the length it wanted, which can exceed the buffer; the GPU part is added
    // only when its offset lies inside.
    if (p.gpu_count > 0 && n > 0 && static_cast<size_t>(n) < sizeof text) {
      std::snprintf(text + n, sizeof text - static_cast<size_t>(n), " | GPU %.1f ms (worst %.1f)",
                    p.gpu_sum / p.gpu_count, p.gpu_max);
    }
    g_perf_text = text;
    p.second_start = now;
    p.second_game_frames = games;
    p.second_frames = 0;
    p.second_sum = p.second_max = 0;
    p.gpu_sum = p.gpu_max = 0;
    p.gpu_count = 0;
  }

  if (now - p.long_start >= 30000000u) {
    log_printf("frame timing (30 s): %u frames, average %.1f ms, worst %.1f ms; over 33 ms: %u, over 50 ms: %u, "
               "over 100 ms: %u; worst GPU frame %.1f ms",
               p.long_frames, p.long_sum / std::max<uint32_t>(p.long_frames, 1), p.long_max, p.over33, p.over50,
               p.over100, p.long_gpu_max);
    p.long_start = now;
    p.long_frames = 0;
    p.long_sum = p.long_max = 0;
    p.over33 = p.over50 = p.over100 = 0;
    p.long_gpu_max = 0;
  }
}

const std::vector<OverlayItem>& overlay_items() { return g_items; }
const std::string& perf_overlay_text() { return g_perf_text; }

void overlay_reset_for_tests() {
  g_items.clear();
  g_drawn_items.clear();
  g_drawn_w = g_drawn_h = 0;
  g_picture.clear();
  g_notice.clear();
  g_notice_deadline = 0;
  g_perf_text.clear();
  g_perf = PerfStats{};
}

}  // namespace gm3
