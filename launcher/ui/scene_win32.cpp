// The animated background scene: the cached static layers per client size and the per-frame
// painter (lightning, drifting fog, rising specks, the character, the vignette).
#include "launcher/ui/scene_win32.h"

#include <algorithm>
#include <cmath>

#include "launcher/ui/draw_win32.h"
#include "launcher/ui/night_scene_win32.h"
#include "launcher/ui/theme_win32.h"

namespace gm3::launcher {
namespace {

Gdiplus::Color colour(uint32_t argb) { return Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb)); }

Gdiplus::ColorMatrix identity_matrix() {
  Gdiplus::ColorMatrix m{};
  for (int i = 0; i < 5; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Takes ownership of bitmap and deletes it once the device-format copy exists; null passes
// through, so a failed make_faded_copy becomes a missing layer. GDI+ draws a cached bitmap only
// under a transform that at most translates, which is why paint_scene confines design_transform to
// Save and Restore pairs.
Gdiplus::CachedBitmap* cache_of(Gdiplus::Bitmap* bitmap, Gdiplus::Graphics& target) {
  if (!bitmap) return nullptr;
  auto* cached = new Gdiplus::CachedBitmap(bitmap, &target);
  delete bitmap;
  return cached;
}

void design_transform(Gdiplus::Graphics& g, const SceneCache& c) {
  g.TranslateTransform(c.offset_x, c.offset_y);
  g.ScaleTransform(c.scale, c.scale);
}

bool has_background_picture() {
  const Theme& t = theme();
  return t.background && t.background->GetWidth() > 0 && t.background->GetHeight() > 0;
}

// Repeats a layer across the window: if fog_tile_start gives -30 for a 400 wide tile, a 1000 wide
// window gets copies at -30, 370 and 770. The width check also keeps the loop from stepping by 0
// for ever.
void tile(Gdiplus::Graphics& g, Gdiplus::CachedBitmap* layer, int tile_width, int top, double value, int width) {
  if (!layer || tile_width <= 0) return;
  for (int x = fog_tile_start(value, tile_width); x < width; x += tile_width) g.DrawCachedBitmap(layer, x, top);
}

}  // namespace

// The caller owns the result, which is null if the bitmap can't be allocated. picture must not be
// null. Sizes below 1 are raised to 1.
Gdiplus::Bitmap* make_faded_copy(Gdiplus::Image* picture, int width, int height, float alpha) {
  if (width < 2) width = 1;
  if (height < 2) height = 1;
  auto* copy = new Gdiplus::Bitmap(width, height, PixelFormat32bppPARGB);
  if (copy->GetLastStatus() != Gdiplus::Ok) {
    delete copy;
    return nullptr;
  }
  Gdiplus::Graphics g(copy);
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  Gdiplus::ImageAttributes attributes;
  // Mirrored wrapping gives the bicubic filter picture pixels beyond the border; otherwise the
  // edges would fade towards transparent and show as seams between fog tiles.
  attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  Gdiplus::ColorMatrix m = identity_matrix();
  m.m[3][3] = alpha;
  attributes.SetColorMatrix(&m);
  g.DrawImage(picture, Gdiplus::Rect(0, 0, width, height), 0, 0, static_cast<INT>(picture->GetWidth()),
              static_cast<INT>(picture->GetHeight()), Gdiplus::UnitPixel, &attributes);
  return copy;
}

// Releases the old layers before anything else, so a failure leaves nothing from the former size.
// Without a background paint_scene draws nothing; the other layers may each be null and are then
// skipped.
void build_scene_cache(Gdiplus::Graphics& target, int w, int h, float s, float ox, float oy) {
  SceneCache& c = scene_cache();
  release_scene_cache(c);
  if (w <= 0 || h <= 0) return;
  c.width = w;
  c.height = h;
  c.scale = s;
  c.offset_x = ox;
  c.offset_y = oy;
  const Theme& t = theme();

  auto* background = new Gdiplus::Bitmap(w, h, PixelFormat32bppPARGB);
  if (background->GetLastStatus() != Gdiplus::Ok) {
    delete background;
    return;
  }
  {
    Gdiplus::Graphics g(background);
    g.Clear(colour(0xFF06040A));
    design_transform(g, c);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    // The sky: four stops from the top down.
    Gdiplus::LinearGradientBrush sky(Gdiplus::PointF(0, -1), Gdiplus::PointF(0, 721), colour(0xFF242246),
                                     colour(0xFF050309));
    const Gdiplus::Color stops[4] = {colour(0xFF242246), colour(0xFF16122C), colour(0xFF0C0918), colour(0xFF050309)};
    const Gdiplus::REAL positions[4] = {0.0f, 0.38f, 0.72f, 1.0f};
    sky.SetInterpolationColors(stops, positions, 4);
    // Reaches 600 units beyond the 1280 wide design on both sides, for windows wider than the
    // design. The brush spans the same -1 to 721, so the gradient doesn't repeat inside the fill.
    g.FillRectangle(&sky, -600.0f, -1.0f, 2480.0f, 722.0f);
    if (has_background_picture()) {
      const float pw = static_cast<float>(t.background->GetWidth()), ph = static_cast<float>(t.background->GetHeight());
      // The larger ratio makes the picture cover the design area, cropping the excess equally:
      // 1600 by 1200 gives 0.8, so 1280 by 960 drawn from y -120.
      const float k = std::max(1280.0f / pw, 720.0f / ph);
      g.DrawImage(t.background, Gdiplus::RectF((1280 - pw * k) / 2, (720 - ph * k) / 2, pw * k, ph * k));
    } else {
      paint_night_scene(g);
    }
  }
  // The lit background: brighter and bluer, for the lightning.
  c.lit_background = new Gdiplus::Bitmap(w, h, PixelFormat32bppPARGB);
  if (c.lit_background->GetLastStatus() == Gdiplus::Ok) {
    Gdiplus::Graphics g(c.lit_background);
    Gdiplus::ImageAttributes attributes;
    Gdiplus::ColorMatrix m = identity_matrix();
    // The diagonal multiplies and row 4 adds a share of full intensity: red 100 becomes 190 +
    // 12.75, about 203, while blue 100 passes 255 and is clamped.
    m.m[0][0] = 1.9f;
    m.m[1][1] = 2.0f;
    m.m[2][2] = 2.4f;
    m.m[4][0] = 0.05f;
    m.m[4][1] = 0.06f;
    m.m[4][2] = 0.11f;
    attributes.SetColorMatrix(&m);
    g.DrawImage(background, Gdiplus::Rect(0, 0, w, h), 0, 0, w, h, Gdiplus::UnitPixel, &attributes);
  } else {
    delete c.lit_background;
    c.lit_background = nullptr;
  }
  // Only now may background go, since the lit copy was drawn from it. The lit copy itself stays a
  // plain bitmap because paint_scene fades it with a colour matrix, which a cached bitmap can't
  // take.
  c.background = cache_of(background, target);

  const int fog_w = t.fog ? static_cast<int>(t.fog->GetWidth()) : 0, fog_h = t.fog ? static_cast<int>(t.fog->GetHeight()) : 0;
  const int ch_w = t.character ? static_cast<int>(t.character->GetWidth()) : 0;
  const int ch_h = t.character ? static_cast<int>(t.character->GetHeight()) : 0;
  const SceneGeometry geo = scene_geometry(w, h, s, ox, oy, fog_w, fog_h, ch_w, ch_h);
  if (geo.fog_a_width > 0) {
    c.fog_a = cache_of(make_faded_copy(t.fog, geo.fog_a_width, geo.fog_a_height, 0.72f), target);
    c.fog_b = cache_of(make_faded_copy(t.fog, geo.fog_b_width, geo.fog_b_height, 0.9f), target);
    c.fog_c = cache_of(make_faded_copy(t.fog, geo.fog_c_width, geo.fog_c_height, 0.5f), target);
    // Matches the minimum in make_faded_copy, so the tiling step equals the width of the bitmap.
    c.fog_a_width = std::max(geo.fog_a_width, 1);
    c.fog_b_width = std::max(geo.fog_b_width, 1);
    c.fog_c_width = std::max(geo.fog_c_width, 1);
    c.fog_a_top = geo.fog_a_top;
    c.fog_b_top = geo.fog_b_top;
    c.fog_c_top = geo.fog_c_top;
  }
  if (geo.character_width > 0) {
    c.character = cache_of(make_faded_copy(t.character, geo.character_width, geo.character_height, 1.0f), target);
    c.character_x = geo.character_x;
    c.character_y = geo.character_y;
  }

  // The vignette: dark edges, the middle cleared through source copy.
  auto* vignette = new Gdiplus::Bitmap(w, h, PixelFormat32bppPARGB);
  if (vignette->GetLastStatus() == Gdiplus::Ok) {
    Gdiplus::Graphics g(vignette);
    g.Clear(colour(0xEB000004));
    // With normal blending the transparent centre would leave the dark clear colour in place;
    // copying replaces it, alpha included.
    g.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
    design_transform(g, c);
    Gdiplus::GraphicsPath ellipse;
    ellipse.AddEllipse(-281.6f, -216.0f, 1843.2f, 1152.0f);
    Gdiplus::PathGradientBrush brush(&ellipse);
    brush.SetCenterColor(colour(0x00000000));
    Gdiplus::Color surround = colour(0xEB000004);
    INT count = 1;
    brush.SetSurroundColors(&surround, &count);
    // Position 0 is the ellipse's rim and 1 its centre, so the darkness fades out over the outer
    // 45% and the rest is clear. The middle of the design's right edge lies at about 0.31, which
    // gives factor 0.68 and alpha 75.
    Gdiplus::REAL factors[3] = {0, 1, 1}, positions[3] = {0, 0.45f, 1};
    brush.SetBlend(factors, positions, 3);
    g.FillPath(&brush, &ellipse);
    c.vignette = cache_of(vignette, target);
  } else {
    delete vignette;
  }
}

void paint_scene(Gdiplus::Graphics& g, const StormState& storm, double t, int hour, int minute, double seconds,
                 bool animated) {
  const SceneCache& c = scene_cache();
  if (!c.background) return;
  g.DrawCachedBitmap(c.background, 0, 0);
  const double f = animated ? t : 0;
  // The fixed night scene is already in the background layer, so only its moving parts are drawn
  // here; a picture replaces both.
  if (!has_background_picture()) {
    const Gdiplus::GraphicsState saved = g.Save();
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    design_transform(g, c);
    // A still scene gets whole seconds: 12.7 becomes 12.
    paint_night_scene_motion(g, t, hour, minute, animated ? seconds : std::floor(seconds), animated);
    g.Restore(saved);
  }
  if (animated && storm.storm_active) {
    const double h = t - storm.strike_start;
    const float level = flash_level(storm, h);
    // At 0.004 the overlay's alpha is about one step of 255, so a full-window blend below that is
    // skipped.
    if (level > 0.004f && c.lit_background) {
      Gdiplus::ImageAttributes attributes;
      Gdiplus::ColorMatrix m = identity_matrix();
      m.m[3][3] = level;
      attributes.SetColorMatrix(&m);
      g.DrawImage(c.lit_background, Gdiplus::Rect(0, 0, c.width, c.height), 0, 0, c.width, c.height,
                  Gdiplus::UnitPixel, &attributes);
      const Gdiplus::GraphicsState saved = g.Save();
      design_transform(g, c);
      fill_radial_glow(g, storm.bolt_x, -40, 520, 300, static_cast<uint32_t>(150 * level) << 24 | 0xC8D2FFu);
      g.Restore(saved);
    }
  }
  tile(g, c.fog_a, c.fog_a_width, c.fog_a_top, c.scale * 9 * f, c.width);
  // The 37 starts this layer 518 design units along (37 times 14), even when f is 0.
  tile(g, c.fog_c, c.fog_c_width, c.fog_c_top, c.scale * (37 + f) * 14, c.width);
  if (animated) {
    const Gdiplus::GraphicsState saved = g.Save();
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    design_transform(g, c);
    for (int n = 0; n < kSpecks; ++n) {
      const Speck sp = speck_at(n, t);
      Gdiplus::SolidBrush brush(colour(sp.argb));
      g.FillEllipse(&brush, sp.x - sp.radius, sp.y - sp.radius, 2 * sp.radius, 2 * sp.radius);
    }
    g.Restore(saved);
  }
  // Layers a and c lie behind the character, while b drifts in front.
  if (c.character) g.DrawCachedBitmap(c.character, c.character_x, c.character_y);
  tile(g, c.fog_b, c.fog_b_width, c.fog_b_top, c.scale * 22 * f, c.width);
  if (c.vignette) g.DrawCachedBitmap(c.vignette, 0, 0);
}

}  // namespace gm3::launcher
