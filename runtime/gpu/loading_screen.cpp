// The loading screen's artwork, storm and composition. Everything but the resource lookup,
// the copy into the back buffer and the sound is platform neutral.
#include "runtime/gpu/loading_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/core/log.h"
#include "runtime/gpu/png_reader.h"
#include "runtime/host/settings.h"

namespace gm3 {
namespace {

// Builds each loading frame on the CPU. draw_loading_screen has the resources decoded once per
// state, composes into the state's picture, then hands a due thunder and the finished pixels to
// the target. The images, glyphs, size-dependent layers and storm live in one Artwork shared
// through art(), so two states share them too, and calls must not overlap. Order matters: decoding
// comes first, then rebuild_layers for the picture's size, and only then the drawing functions,
// which read its layers, scale and origin without checking them. compose_loading_screen keeps that
// order.
constexpr float kLayoutW = 1100.0f, kLayoutH = 840.0f;
// scaled_thunder copies this many bytes unchanged, and the loader turns away sounds too short to
// hold them.
constexpr size_t kWavHeader = 44;

// One scheduled sequence of one to three flashes and one thunder. The times t and thunder are
// absolute milliseconds, while offsets count from t. As played starts true, no thunder can sound
// before a sequence has been scheduled.
struct Storm {
  bool pending = false;
  uint32_t t = 0;
  int count = 1;
  float offsets[3] = {};
  float peaks[3] = {};
  uint32_t thunder = 0;
  bool played = true;
  // Must not be zero, because xorshift maps zero to itself. The fixed seed makes the schedule
  // repeat after a reset when the call times are the same.
  uint32_t state = 0x2545F491u;
};

struct Artwork {
  LoadingImage background, title, labels, font, mist;
  LoadingGlyph glyphs[128];
  bool loaded = false;
  int layer_w = 0, layer_h = 0;
  std::vector<uint32_t> back_layer, title_layer;
  // Rows of mist_w bytes, one row for each window row; mist_w is usually not the window's width,
  // so never index this with the picture's stride.
  std::vector<uint8_t> mist_mask;
  int mist_w = 0;
  // Window pixels per layout unit; ox and oy are the window pixel of the layout's origin.
  float u = 1.0f;
  int ox = 0, oy = 0;
  Storm storm;
};

// Allocated once and not deleted, so references stay valid even while static objects are destroyed
// at exit.
Artwork& art() {
  static Artwork* a = new Artwork;
  return *a;
}

bool (*g_finder)(int, LoadingResource*) = nullptr;

inline int red(uint32_t c) { return static_cast<int>(c & 255); }
inline int green(uint32_t c) { return static_cast<int>((c >> 8) & 255); }
inline int blue(uint32_t c) { return static_cast<int>((c >> 16) & 255); }
inline int alpha(uint32_t c) { return static_cast<int>(c >> 24); }
// The parts are not masked, so each must already lie in 0..255; a larger or negative one would
// spill into its neighbours.
inline uint32_t rgba(int r, int g, int b, int a) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
         static_cast<uint32_t>(a) << 24;
}

bool decode(const LoadingResource& r, LoadingImage& image) {
  image = LoadingImage{};
  return r.data && decode_png(r.data, r.size, image.pixels, &image.width, &image.height);
}

// The low 24 bits divided by 2^24 fit a float exactly, so the result is at least 0 and strictly
// below 1. The callers that turn it into an index or a count depend on that upper bound.
float next_random(Storm& s) {
  s.state ^= s.state << 13;
  s.state ^= s.state >> 17;
  s.state ^= s.state << 5;
  return static_cast<float>(s.state & 0xFFFFFFu) / 16777216.0f;
}

// Does the costly resampling once per window size, so that a frame only blends ready pixels. Needs
// w and h of at least 1 and a decoded background.
void rebuild_layers(Artwork& a, int w, int h) {
  const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  // Background: scaled to cover the window.
  a.back_layer.assign(n, 0);
  // The larger ratio covers the window and crops the rest. A 1280 x 672 picture in an 1100 x 840
  // window gets scale 1.25, becomes 1600 wide and has bx = -250, losing 250 pixels on each side.
  const float bs = std::max(fw / static_cast<float>(a.background.width), fh / static_cast<float>(a.background.height));
  const float bx = (fw - static_cast<float>(a.background.width) * bs) / 2.0f;
  const float by = (fh - static_cast<float>(a.background.height) * bs) / 2.0f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      a.back_layer[static_cast<size_t>(y) * w + x] =
          (sample_image_bilinear(a.background, (static_cast<float>(x) + 0.5f - bx) / bs,
                                 (static_cast<float>(y) + 0.5f - by) / bs) &
           0x00FFFFFFu) |
          0xFF000000u;
  // Layout transform and the title layer.
  a.u = std::min(fw / kLayoutW, fh / kLayoutH) * 0.95f;
  // Truncated to whole pixels: at 1100 x 840 the scale is 0.95, the layout is 1045 wide and the
  // origin is 27, not 27.5.
  a.ox = static_cast<int>((fw - kLayoutW * a.u) / 2.0f);
  a.oy = static_cast<int>((fh - kLayoutH * a.u) / 2.0f);
  a.title_layer.assign(n, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Maps the pixel's centre back into layout units, which are also the title's own pixels.
      // Pixels outside the layout stay transparent; sampling them would smear the title's edge,
      // since the sampler clamps.
      const float lx = (static_cast<float>(x) + 0.5f - static_cast<float>(a.ox)) / a.u;
      const float ly = (static_cast<float>(y) + 0.5f - static_cast<float>(a.oy)) / a.u;
      if (lx >= 0 && lx < kLayoutW && ly >= 0 && ly < kLayoutH)
        a.title_layer[static_cast<size_t>(y) * w + x] = sample_image_bilinear(a.title, lx, ly);
    }
  // Mist mask: on the bottom edge, 0.7 of the window high, fading in over a quarter of it.
  a.mist_mask.clear();
  // A zero width tells compose_loading_backdrop to leave the mist out, so a mask of an earlier
  // size is not used when there is no mist image.
  a.mist_w = 0;
  if (!a.mist.pixels.empty()) {
    const float v = 0.7f * fh / static_cast<float>(a.mist.height);
    const int wm = std::max(1, static_cast<int>(static_cast<float>(a.mist.width) * v));
    const int r0 = h - static_cast<int>(static_cast<float>(a.mist.height) * v);
    a.mist_w = wm;
    a.mist_mask.assign(static_cast<size_t>(h) * wm, 0);
    for (int y = std::max(r0, 0); y < h; ++y) {
      const int d = y - r0;
      // The fade grows from 0 at the mist's top row. In a window 840 high it reaches 1 after 210
      // rows.
      const float k = std::min(static_cast<float>(d) / (0.25f * fh), 1.0f);
      if (k <= 0) continue;
      for (int l = 0; l < wm; ++l) {
        const uint32_t s =
            sample_image_bilinear(a.mist, (static_cast<float>(l) + 0.5f) / v, (static_cast<float>(d) + 0.5f) / v);
        // Alpha times mean brightness, faded and boosted by 1.4. Opaque white gives 357, hence the
        // cap below: converting a float beyond the range of uint8_t is undefined.
        const float m = static_cast<float>(alpha(s)) * static_cast<float>(red(s) + green(s) + blue(s)) / 765.0f * k * 1.4f;
        a.mist_mask[static_cast<size_t>(y) * wm + l] = static_cast<uint8_t>(std::min(255.0f, m));
      }
    }
  }
  a.layer_w = w;
  a.layer_h = h;
}

}  // namespace

bool find_loading_resource_native(int number, LoadingResource* out);  // loading_resources_*.cpp

// Clearing the result first means a failed lookup leaves null data, which decode() takes as
// missing. The loader relies on this for the mist, whose return value it ignores.
bool find_loading_resource(int number, LoadingResource* out) {
  *out = LoadingResource{};
  return g_finder ? g_finder(number, out) : find_loading_resource_native(number, out);
}

void set_loading_resource_finder_for_tests(bool (*finder)(int, LoadingResource*)) { g_finder = finder; }

// Pixel centres lie at half units, so u = 1.0 is midway between pixels 0 and 1. Coordinates beyond
// the image repeat its edge, and an empty image gives transparent black.
uint32_t sample_image_bilinear(const LoadingImage& image, float u, float v) {
  if (image.width < 1 || image.height < 1) return 0;
  const float x0f = std::floor(u - 0.5f), y0f = std::floor(v - 0.5f);
  const float fx = u - 0.5f - x0f, fy = v - 0.5f - y0f;
  // Clamped in float first, so that far-away coordinates never overflow an int.
  auto cx = [&](float x) { return static_cast<int>(std::clamp(x, 0.0f, static_cast<float>(image.width - 1))); };
  auto cy = [&](float y) { return static_cast<int>(std::clamp(y, 0.0f, static_cast<float>(image.height - 1))); };
  const int xs[2] = {cx(x0f), cx(x0f + 1)}, ys[2] = {cy(y0f), cy(y0f + 1)};
  const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  float aw = 0, sr = 0, sg = 0, sb = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t c = image.pixels[static_cast<size_t>(ys[i / 2]) * image.width + xs[i % 2]];
    const float wa = weights[i] * static_cast<float>(alpha(c));
    aw += wa;
    sr += wa * static_cast<float>(red(c));
    sg += wa * static_cast<float>(green(c));
    sb += wa * static_cast<float>(blue(c));
  }
  // Nearly no alpha means there is no colour to recover, and the divisions below would blow up.
  if (aw <= 0.001f) return 0;
  auto ch = [](float value) { return static_cast<int>(std::min(value + 0.5f, 255.0f)); };
  // Dividing by the summed alpha undoes the weighting. Midway between opaque red and transparent
  // blue, aw is 127.5, so the result is pure red with alpha 128, without a blue fringe.
  return rgba(ch(sr / aw), ch(sg / aw), ch(sb / aw), ch(aw));
}

// The array holds background, title, labels, font, glyph table and mist, in that order. loaded is
// cleared first, so after a failure compose_loading_screen draws nothing instead of using
// half-replaced images.
bool decode_loading_artwork(const LoadingResource resources[6]) {
  Artwork& a = art();
  a.loaded = false;
  if (!decode(resources[0], a.background) || !decode(resources[1], a.title) || !decode(resources[2], a.labels) ||
      !decode(resources[3], a.font))
    return false;
  if (!decode(resources[5], a.mist)) a.mist = LoadingImage{};
  for (LoadingGlyph& g : a.glyphs) g = LoadingGlyph{};
  const LoadingResource& table = resources[4];
  const char* p = reinterpret_cast<const char*>(table.data);
  const char* end = p ? p + table.size : p;
  // The table has no terminating zero, so the search is bounded by end and each line is copied to
  // a string before sscanf sees it. A last line without a newline still counts.
  while (p && p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* line_end = nl ? nl : end;
    const std::string line(p, line_end);
    int code = 0, x = 0, w = 0, adv = 0;
    // The range check keeps the index inside the 128 entries. Lines with fewer than four numbers
    // are skipped, a trailing carriage return does no harm, and a repeated code overwrites the
    // earlier one.
    if (std::sscanf(line.c_str(), "%d %d %d %d", &code, &x, &w, &adv) == 4 && code >= 1 && code <= 127)
      a.glyphs[code] = {x, w, adv};
    p = nl ? nl + 1 : end;
  }
  // Forces a rebuild at the next frame even if the window's size is unchanged, because the layers
  // still show the previous images.
  a.layer_w = a.layer_h = 0;
  a.loaded = true;
  return true;
}

std::vector<uint8_t> scaled_thunder(const LoadingResource& wav, int volume) {
  std::vector<uint8_t> out(wav.data, wav.data + wav.size);
  const float factor = static_cast<float>(std::clamp(volume, 0, 100)) / 100.0f * 0.5f;
  // Stops before an odd last byte, which is kept as it is; data shorter than the header comes back
  // unchanged.
  for (size_t i = kWavHeader; i + 1 < out.size(); i += 2) {
    const int16_t s = static_cast<int16_t>(out[i] | out[i + 1] << 8);
    // Truncation toward zero treats both signs alike: at volume 100, 3 becomes 1 and -3 becomes
    // -1. The factor is at most 0.5, so the result always fits.
    const int16_t v = static_cast<int16_t>(std::trunc(static_cast<float>(s) * factor));
    out[i] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 255);
    out[i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
  }
  return out;
}

bool load_loading_screen_artwork(LoadingScreenState& state) {
  if (state.artwork_tried) return state.artwork_ok;
  // Set before the work starts, so a failure is remembered and logged once instead of at each
  // frame.
  state.artwork_tried = true;
  state.artwork_ok = false;
  LoadingResource res[6];
  for (int i = 0; i < 5; ++i)
    if (!find_loading_resource(201 + i, &res[i])) {
      log_printf("d3d11: loading screen artwork missing (resource %d)", 201 + i);
      return false;
    }
  find_loading_resource(206, &res[5]);
  // A missing or too short sound leaves an empty vector and does not fail the load. The volume is
  // applied here, so a later change of the setting does not reach sounds already loaded.
  for (int i = 0; i < 2; ++i) {
    LoadingResource wav;
    state.sounds[i].clear();
    if (find_loading_resource(207 + i, &wav) && wav.size >= kWavHeader)
      state.sounds[i] = scaled_thunder(wav, live_settings().volume);
  }
  state.artwork_ok = decode_loading_artwork(res);
  if (!state.artwork_ok) log_printf("d3d11: loading screen artwork could not be decoded");
  return state.artwork_ok;
}

void draw_loading_screen(LoadingScreenState& state, LoadingScreenTarget& target, int stage, float progress, int done,
                         int total, uint32_t now) {
  if (!target.has_back_buffer() || !load_loading_screen_artwork(state)) return;
  const int w = target.back_buffer_width(), h = target.back_buffer_height();
  // The lower bound of 0 keeps a negative size from turning into a huge size_t.
  state.picture.resize(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)));
  const int sound = compose_loading_screen(state.picture.data(), w, h, stage, progress, done, total, now, true);
  if ((sound == 1 || sound == 2) && !state.sounds[sound - 1].empty()) target.play_sound(state.sounds[sound - 1]);
  target.show_picture(state.picture.data());
}

// Advances the shared storm, so call it once per frame: a thunder is reported by just one call and
// would be lost if that result were dropped.
LoadingStormStep loading_storm_step(uint32_t now) {
  Storm& s = art().storm;
  // A sequence is replaced 3000 ms after its start. Its thunder is due less than 2500 ms after the
  // start, so it is skipped only if no call falls in between.
  if (!s.pending || now >= s.t + 3000u) {
    const bool first = !s.pending;
    const float r = next_random(s);
    s.t = first ? now + 2500u + static_cast<uint32_t>(r * 2500.0f) : now + 9000u + static_cast<uint32_t>(r * 16000.0f);
    // next_random stays below 1, so this is 1, 2 or 3 and fits the arrays; 0.5 gives 2.
    s.count = 1 + static_cast<int>(3.0f * next_random(s));
    float sum = 0;
    for (int i = 0; i < s.count; ++i) {
      s.offsets[i] = sum;
      s.peaks[i] = 0.25f + 0.35f * next_random(s);
      sum += 70.0f + 180.0f * next_random(s);
    }
    s.thunder = s.t + 600u + static_cast<uint32_t>(1900.0f * next_random(s));
    s.played = false;
    s.pending = true;
  }
  LoadingStormStep step{0, 0.0f};
  if (!s.played && now >= s.thunder) {
    s.played = true;
    step.sound = 1 + static_cast<int>(2.0f * next_random(s));
  }
  if (now >= s.t) {
    const float e = static_cast<float>(now - s.t);
    float l = 0.1f * std::exp(-e / 700.0f);
    // Each flash decays with a time constant of 55 ms over the slower afterglow. Taking the
    // maximum instead of a sum keeps the strength at 0.6 or less.
    for (int i = 0; i < s.count; ++i)
      if (e >= s.offsets[i]) l = std::max(l, s.peaks[i] * std::exp(-(e - s.offsets[i]) / 55.0f));
    step.lightning = l;
  }
  return step;
}

// The layers must already be built for exactly this width and height. Title pixels are blended
// last, so mist and lightning do not veil them.
void compose_loading_backdrop(uint32_t* picture, int width, int height, uint32_t time, float lightning) {
  Artwork& a = art();
  const int c = static_cast<int>(lightning * 256.0f);
  const int wm = a.mist_w;
  const bool mist = wm > 0 && !a.mist_mask.empty();
  // Two copies of the mask drift at 10 and 18 pixels a second, the second mirrored and starting
  // half a mask further on. Doubles keep the millisecond clock exact where a float would not.
  const int e = mist ? static_cast<int>(static_cast<int64_t>(static_cast<double>(time) * 0.01) % wm) : 0;
  const int d = mist ? static_cast<int>(static_cast<int64_t>(static_cast<double>(time) * 0.018 + wm / 2) % wm) : 0;
  for (int y = 0; y < height; ++y) {
    const size_t row = static_cast<size_t>(y) * width;
    const uint8_t* mask = mist ? a.mist_mask.data() + static_cast<size_t>(y) * wm : nullptr;
    for (int x = 0; x < width; ++x) {
      const uint32_t bg = a.back_layer[row + x];
      int r = red(bg), g = green(bg), b = blue(bg);
      if (c != 0) {
        // The caps fit the constants: 237 + 18, 233 + 22 and 215 + 40 are each 255, so full
        // lightning cannot overshoot. It lifts black to (18, 22, 40).
        r += ((std::min(2 * r, 237) - r + 18) * c) >> 8;
        g += ((std::min(2 * g, 233) - g + 22) * c) >> 8;
        b += ((std::min(2 * b, 215) - b + 40) * c) >> 8;
      }
      if (mask) {
        // The weights sum to 150 of 256, so a full mask gives 149. Full lightning adds half of
        // that, 223 in all, which the cap holds at 200.
        int o = (mask[(e + x) % wm] * 90 + mask[wm - 1 - ((d + x) % wm)] * 60) >> 8;
        o += (o * c) >> 9;
        if (o > 199) o = 200;
        r += ((168 - r) * o) >> 8;
        g += ((160 - g) * o) >> 8;
        b += ((178 - b) * o) >> 8;
      }
      const uint32_t t = a.title_layer[row + x];
      const int ta = alpha(t);
      if (ta > 0) {
        r += ((red(t) - r) * ta) / 255;
        g += ((green(t) - g) * ta) / 255;
        b += ((blue(t) - b) * ta) / 255;
      }
      picture[row + x] = rgba(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255), 255);
    }
  }
}

// Only the colour's low three bytes count; its alpha is ignored in favour of opacity, which must
// not exceed 1. Rectangles sharing an edge round it alike, so they neither overlap nor leave a
// gap, though a thin one may vanish in a small window.
void fill_layout_rect(uint32_t* picture, int width, int height, float x0, float y0, float x1, float y1,
                      uint32_t colour, float opacity) {
  const Artwork& a = art();
  const float ox = static_cast<float>(a.ox), oy = static_cast<float>(a.oy);
  const int px0 = std::max(0, static_cast<int>(std::lroundf(ox + x0 * a.u)));
  const int px1 = std::min(width, static_cast<int>(std::lroundf(ox + x1 * a.u)));
  const int py0 = std::max(0, static_cast<int>(std::lroundf(oy + y0 * a.u)));
  const int py1 = std::min(height, static_cast<int>(std::lroundf(oy + y1 * a.u)));
  if (px0 >= px1 || py0 >= py1 || opacity <= 0) return;
  const float cr = static_cast<float>(red(colour)), cg = static_cast<float>(green(colour)),
              cb = static_cast<float>(blue(colour));
  auto mix = [opacity](int old, float want) {
    return static_cast<int>(static_cast<float>(old) + (want - static_cast<float>(old)) * opacity + 0.5f);
  };
  for (int y = py0; y < py1; ++y)
    for (int x = px0; x < px1; ++x) {
      uint32_t& p = picture[static_cast<size_t>(y) * width + x];
      p = rgba(mix(red(p), cr), mix(green(p), cg), mix(blue(p), cb), 255);
    }
}

void blit_layout_image(uint32_t* picture, int width, int height, const LoadingImage& image, int sx, int sy, int w,
                       int h, float dx, float dy) {
  const Artwork& a = art();
  const float ox = static_cast<float>(a.ox), oy = static_cast<float>(a.oy);
  const int x0 = std::max(0, static_cast<int>(std::floor(ox + dx * a.u)));
  const int y0 = std::max(0, static_cast<int>(std::floor(oy + dy * a.u)));
  const int x1 = std::min(width, static_cast<int>(std::ceil(ox + (dx + static_cast<float>(w)) * a.u)));
  const int y1 = std::min(height, static_cast<int>(std::ceil(oy + (dy + static_cast<float>(h)) * a.u)));
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  for (int y = y0; y < y1; ++y) {
    float ly = (static_cast<float>(y) + 0.5f - oy) / a.u - dy;
    if (ly < 0 || ly >= fh) continue;
    // Keeps the sample half a pixel inside the source rectangle, so filtering cannot pull in the
    // neighbouring glyph or label of the same image.
    ly = std::clamp(ly, 0.5f, fh - 0.5f);
    for (int x = x0; x < x1; ++x) {
      float lx = (static_cast<float>(x) + 0.5f - ox) / a.u - dx;
      if (lx < 0 || lx >= fw) continue;
      lx = std::clamp(lx, 0.5f, fw - 0.5f);
      const uint32_t s = sample_image_bilinear(image, static_cast<float>(sx) + lx, static_cast<float>(sy) + ly);
      const float al = static_cast<float>(alpha(s)) / 255.0f;
      if (al <= 0) continue;
      uint32_t& p = picture[static_cast<size_t>(y) * width + x];
      auto mix = [al](int old, int want) {
        return static_cast<int>(static_cast<float>(old) + static_cast<float>(want - old) * al + 0.5f);
      };
      p = rgba(mix(red(p), red(s)), mix(green(p), green(s)), mix(blue(p), blue(s)), 255);
    }
  }
}

std::string loading_percentage_text(float progress, int done, int total) {
  const float p = std::clamp(progress, 0.0f, 1.0f);
  // Truncated, so 0.999 shows 99% and 100% appears only at the very end.
  const int n = static_cast<int>(100.0f * p);
  char text[48];
  if (total < 1) std::snprintf(text, sizeof text, "%d%%", n);
  else std::snprintf(text, sizeof text, "%d%% (%d of %d)", n, std::min(done, total), total);
  return text;
}

// The cast makes negative codes wrap into the table too: -1 gives entry 127.
const LoadingGlyph& loading_glyph(int code) { return art().glyphs[static_cast<unsigned>(code) % 128u]; }

int compose_loading_screen(uint32_t* picture, int width, int height, int stage, float progress, int done, int total,
                           uint32_t now, bool animate) {
  Artwork& a = art();
  if (width < 1 || height < 1 || !a.loaded) return 0;
  if (width != a.layer_w || height != a.layer_h) rebuild_layers(a, width, height);
  LoadingStormStep storm{0, 0.0f};
  uint32_t time = 0;
  // Without animate the storm is not advanced either, but the glint below still follows now.
  if (animate) {
    storm = loading_storm_step(now);
    time = now;
  }
  compose_loading_backdrop(picture, width, height, time, storm.lightning);
  const float p = std::clamp(progress, 0.0f, 1.0f);

  // The bar: a glow, a red frame, the dark track and the fill in fourteen shaded lines.
  fill_layout_rect(picture, width, height, 57, 523, 1043, 557, rgba(180, 26, 32, 0), 0.35f);
  fill_layout_rect(picture, width, height, 58.5f, 524.5f, 1041.5f, 555.5f, rgba(210, 32, 36, 0), 1.0f);
  fill_layout_rect(picture, width, height, 60, 526, 1040, 554, rgba(5, 3, 6, 0), 0.92f);
  const float f = 60.0f + 980.0f * p;
  for (int i = 1; i <= 14; ++i) {
    // Brightest about a third of the way down: 0.58 on the first line, near 0.96 on the sixth and
    // 0.22 on the last.
    const float shade = 1.0f - 1.2f * std::fabs(static_cast<float>(i - 1) / 13.0f - 0.35f);
    fill_layout_rect(picture, width, height, 60, 526.0f + 2.0f * static_cast<float>(i - 1), f,
                     526.0f + 2.0f * static_cast<float>(i),
                     rgba(static_cast<int>(95.0f * shade + 150.0f), static_cast<int>(40.0f * shade + 12.0f),
                          static_cast<int>(40.0f * shade + 16.0f), 0),
                     1.0f);
  }
  // The glint travelling along the fill.
  const float q = std::fmod(static_cast<float>(now) * 0.25f, std::max(f - 60.0f, 1.0f) + 120.0f);
  // Sixty strips, strongest in the middle. The centre runs from 0 to 60 units beyond the fill's
  // end, so the glint is wholly outside the fill when it jumps back; strips not entirely on the
  // fill are dropped.
  for (int i = -30; i <= 29; ++i) {
    const float x = q + 2.0f * static_cast<float>(i);
    if (x >= 60.0f && x + 2.0f <= f)
      fill_layout_rect(picture, width, height, x, 528, x + 2.0f, 552, rgba(255, 200, 200, 0),
                       (1.0f - static_cast<float>(std::abs(i)) / 30.0f) * 0.28f);
  }
  // The percentage, centred under the bar.
  const std::string text = loading_percentage_text(p, done, total);
  int text_w = 0;
  for (char ch : text) text_w += loading_glyph(static_cast<unsigned char>(ch)).advance;
  // 550 is half the layout's width. For "92%" the advances 17, 17 and 21 make 55, so the pen
  // starts at 522.5.
  float pen = 550.0f - static_cast<float>(text_w) / 2.0f;
  for (char ch : text) {
    const LoadingGlyph& g = loading_glyph(static_cast<unsigned char>(ch));
    if (g.width != 0)
      blit_layout_image(picture, width, height, a.font, g.x, 0, g.width, a.font.height, pen - 4.0f,
                        584.0f - static_cast<float>(a.font.height / 2));
    pen += static_cast<float>(g.advance);
  }
  // The stages: pending, current or done.
  for (int i = 0; i < 5; ++i) {
    // The label sheet has columns of 640 pixels for pending, current and done, and a row of 36 for
    // each stage. Stage 2 shows rows 0 and 1 done, row 2 current and the rest pending; 5 or more
    // shows all done.
    const int column = stage == i ? 640 : (stage > i ? 1280 : 0);
    blit_layout_image(picture, width, height, a.labels, column, 36 * i, 640, 36, 290.0f, 656.0f + 35.0f * i);
  }
  return storm.sound;
}

// Assigns in place, so references from art() remain valid. The finder is not reset.
void loading_screen_reset_for_tests() {
  Artwork& a = art();
  a = Artwork{};
}

}  // namespace gm3
