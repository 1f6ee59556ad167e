// The painted night scene: a town under the night sky, the tall building with the great clock
// on the right, the building with the carved figures and the cracked small clock on the left,
// the mist, the iron fence and three candles; then the moving hands and flames.
#include "launcher/ui/night_scene_win32.h"

#include <cmath>

#include "launcher/ui/draw_win32.h"
#include "launcher/ui/storm.h"
#include "launcher/ui/theme_win32.h"

namespace gm3::launcher {
namespace {

constexpr double kPi = 3.1415927;  // the scene takes pi as this float

Gdiplus::Color colour(uint32_t argb) { return Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb)); }
Gdiplus::PointF at(ScenePoint p) { return Gdiplus::PointF(p.x, p.y); }

// GDI+ takes an ellipse as the top-left corner and size of its bounding box, hence the change from
// centre and radius here and in the other disc helpers.
void fill_disc(Gdiplus::Graphics& g, float cx, float cy, float r, uint32_t argb) {
  Gdiplus::SolidBrush brush(colour(argb));
  g.FillEllipse(&brush, cx - r, cy - r, 2 * r, 2 * r);
}

void ring(Gdiplus::Graphics& g, float cx, float cy, float r, uint32_t argb, float width) {
  Gdiplus::Pen pen(colour(argb), width);
  g.DrawEllipse(&pen, cx - r, cy - r, 2 * r, 2 * r);
}

// The path filled from one colour at its centre to another at its edge.
void fill_path_gradient(Gdiplus::Graphics& g, Gdiplus::GraphicsPath& path, uint32_t centre, uint32_t surround) {
  Gdiplus::PathGradientBrush brush(&path);
  brush.SetCenterColor(colour(centre));
  Gdiplus::Color edge = colour(surround);
  // The count is passed by pointer because GDI+ writes back how many colours it used. A single
  // colour applies to the whole boundary.
  INT count = 1;
  brush.SetSurroundColors(&edge, &count);
  g.FillPath(&brush, &path);
}

void gradient_disc(Gdiplus::Graphics& g, float cx, float cy, float r, uint32_t centre, uint32_t surround) {
  Gdiplus::GraphicsPath path;
  path.AddEllipse(cx - r, cy - r, 2 * r, 2 * r);
  fill_path_gradient(g, path, centre, surround);
}

void fill_polygon(Gdiplus::Graphics& g, const Gdiplus::PointF* points, int n, uint32_t argb) {
  Gdiplus::SolidBrush brush(colour(argb));
  g.FillPolygon(&brush, points, n);
}

// Sixty ticks between two radii; every fifth from its own inner radius with its own width.
void ticks(Gdiplus::Graphics& g, float cx, float cy, float inner, float outer, float major_inner, uint32_t argb,
           float width, float major_width) {
  Gdiplus::Pen minor(colour(argb), width), major(colour(argb), major_width);
  for (int k = 0; k < 60; ++k) {
    const double a = k / 60.0 * 2 * kPi;
    const bool five = k % 5 == 0;
    g.DrawLine(five ? &major : &minor, at(polar(cx, cy, a, five ? major_inner : inner)), at(polar(cx, cy, a, outer)));
  }
}

}  // namespace

// The outline runs up the left side, over two mirrored curves that meet in a tip 0.15 r above y,
// and down the right side. With w = 56 and y = 380, r is 28 and the tip lies at 375.8, so the
// window reaches slightly above its nominal box.
void draw_lit_window(Gdiplus::Graphics& g, float x, float y, float w, float h, uint32_t c) {
  const float r = w / 2;
  Gdiplus::GraphicsPath path;
  path.AddLine(x, y + h, x, y + r);
  path.AddBezier(x, y + r, x, y + 0.35f * r, x + 0.55f * r, y, x + r, y - 0.15f * r);
  path.AddBezier(x + r, y - 0.15f * r, x + 1.45f * r, y, x + w, y + 0.35f * r, x + w, y + r);
  path.AddLine(x + w, y + r, x + w, y + h);
  path.CloseFigure();
  // The lower colour keeps the same RGB with alpha 0, so the light fades out downwards. Starting
  // at y - r keeps the tip inside one gradient span; a linear brush repeats beyond its ends.
  Gdiplus::LinearGradientBrush fill(Gdiplus::PointF(0, y - r), Gdiplus::PointF(0, y + h), colour(c),
                                    colour(c & 0x00FFFFFFu));
  g.FillPath(&fill, &path);
  Gdiplus::Pen outline(colour(0x78786EAA), 2);
  g.DrawPath(&outline, &path);
  Gdiplus::Pen bars(colour(0xAA0C0816), 3);
  g.DrawLine(&bars, x + r, y, x + r, y + h);
  g.DrawLine(&bars, x, y + 0.55f * h, x + w, y + 0.55f * h);
}

void draw_textured_disc(Gdiplus::Graphics& g, float cx, float cy, float r, uint8_t a, float green, float blue) {
  Gdiplus::Bitmap* noise = theme().noise;
  // Without the noise bitmap nothing is drawn, and the disc painted beforehand stays plain.
  if (!noise) return;
  const Gdiplus::GraphicsState saved = g.Save();
  Gdiplus::GraphicsPath circle;
  circle.AddEllipse(cx - r, cy - r, 2 * r, 2 * r);
  // Intersecting keeps whatever clip the caller had set, and the Restore at the end brings that
  // clip back.
  g.SetClip(&circle, Gdiplus::CombineModeIntersect);
  Gdiplus::ImageAttributes attributes;
  // Scaling samples past the bitmap's border. Mirrored tiling supplies matching pixels there,
  // where the default would blend in transparency along the edge.
  attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
  // The matrix starts as all zeros, so each channel is only scaled by its diagonal entry. With
  // green 0.62 and blue 0.85, a grey of 200 becomes (110, 124, 170), and a = 120 gives about 47 %
  // opacity.
  Gdiplus::ColorMatrix m{};
  m.m[0][0] = 0.55f;
  m.m[1][1] = green;
  m.m[2][2] = blue;
  m.m[3][3] = a / 255.0f;
  m.m[4][4] = 1.0f;
  attributes.SetColorMatrix(&m);
  g.DrawImage(noise, Gdiplus::RectF(cx - r, cy - r, 2 * r, 2 * r), 0, 0, static_cast<Gdiplus::REAL>(noise->GetWidth()),
              static_cast<Gdiplus::REAL>(noise->GetHeight()), Gdiplus::UnitPixel, &attributes);
  g.Restore(saved);
}

void draw_clock_numerals(Gdiplus::Graphics& g, float cx, float cy, float radius, uint32_t c, float z) {
  static const char16_t* const kNumerals[12] = {u"XII", u"I", u"II", u"III", u"IV", u"V",
                                                u"VI", u"VII", u"VIII", u"IX", u"X", u"XI"};
  for (int i = 0; i < 12; ++i) {
    // State is saved and restored for each numeral, as the translation and rotation would
    // otherwise add up from one to the next.
    const Gdiplus::GraphicsState saved = g.Save();
    const ScenePoint p = polar(cx, cy, i / 12.0 * 2 * kPi, radius);
    g.TranslateTransform(p.x, p.y);
    // GDI+ prepends transforms by default, so the text turns about its own centre and is then
    // moved to its place on the dial. III is turned by 90 degrees and VI stands upside down.
    g.RotateTransform(30.0f * static_cast<float>(i));
    draw_text(g, kNumerals[i], DesignRect{-1.6f * z, -0.7f * z, 3.2f * z, 1.4f * z}, z, 0, c, kTextCentre, kTextCentre,
              kStyleBold, false);
    g.Restore(saved);
  }
}

// The hand is built around the origin pointing up, along negative y, with a short tail below the
// pivot. The transform then turns it clockwise by angle, given in radians, and moves it to the
// clock's centre.
void draw_clock_hand(Gdiplus::Graphics& g, float cx, float cy, double angle, float L, float W, bool ornate) {
  const Gdiplus::GraphicsState saved = g.Save();
  g.TranslateTransform(cx, cy);
  g.RotateTransform(static_cast<float>(angle * 180.0 / kPi));
  // With the alternate fill mode, the small area where the tail overlaps the ellipse added below
  // is left unfilled.
  Gdiplus::GraphicsPath path(Gdiplus::FillModeAlternate);
  if (ornate) {
    // The points mirror each other about x = 0, with barbs at 0.72 L and the tip at L. For L = 63
    // and W = 5.5 the barbs stick out 8.8 units, about 45 units from the pivot.
    const Gdiplus::PointF p[9] = {{-0.35f * W, 0.16f * L}, {-0.3f * W, -0.62f * L}, {-1.6f * W, -0.72f * L},
                                  {-0.2f * W, -0.86f * L}, {0, -L},                 {0.2f * W, -0.86f * L},
                                  {1.6f * W, -0.72f * L},  {0.3f * W, -0.62f * L},  {0.35f * W, 0.16f * L}};
    path.AddPolygon(p, 9);
  } else {
    const Gdiplus::PointF p[4] = {{-0.3f * W, 0.2f * L}, {-0.15f * W, -L}, {0.15f * W, -L}, {0.3f * W, 0.2f * L}};
    path.AddPolygon(p, 4);
  }
  path.AddEllipse(-1.1f * W, 0.14f * L, 2.2f * W, 2.2f * W);
  // Clone allocates a new path that belongs to this function, hence the delete. If it returns
  // null, the hand is drawn without a shadow.
  Gdiplus::GraphicsPath* shadow = path.Clone();
  if (shadow) {
    Gdiplus::Matrix move;
    // The shift is applied in the hand's own rotated axes, so the shadow's direction turns with
    // the hand.
    move.Translate(2.5f, 3.5f);
    shadow->Transform(&move);
    Gdiplus::SolidBrush dark(colour(0x4600000A));
    g.FillPath(&dark, shadow);
    delete shadow;
  }
  Gdiplus::SolidBrush body(colour(0xFF100E18));
  g.FillPath(&body, &path);
  Gdiplus::Pen edge(colour(0x96AAB6D6), 0.9f);
  g.DrawPath(&edge, &path);
  g.Restore(saved);
}

// Layers are painted from back to front and later ones cover earlier ones, so the order of the
// steps is part of the picture. The variation comes from integer formulas rather than random
// numbers, so every repaint gives the same scene.
void paint_night_scene(Gdiplus::Graphics& g) {
  // 1. The sky's glows.
  fill_radial_glow(g, 900, 80, 520, 330, 0x5A6E78C8);
  fill_radial_glow(g, 640, 300, 700, 220, 0x285A50A0);
  // 2. The town's gabled houses.
  for (int i = 0; i < 16; ++i) {
    // The remainders vary position, width and height. For i = 1, x = 230 + 58 + 14 = 302, the
    // width v is 43 and the height k is 163, which puts the ridge at y = 217 and the eaves at
    // 290.35.
    const float x = static_cast<float>(230 + 58 * i + (37 * i) % 23);
    const float v = static_cast<float>(30 + (13 * i) % 18), k = static_cast<float>(110 + (53 * i) % 90);
    const Gdiplus::PointF house[5] = {{x, 380}, {x, 380 - 0.55f * k}, {x + v / 2, 380 - k}, {x + v, 380 - 0.55f * k},
                                      {x + v, 380}};
    fill_polygon(g, house, 5, i % 2 == 0 ? 0xFF120F22 : 0xFF18142C);
  }
  // 3. The town wall.
  {
    // The wall starts 20 units above the houses' base line at 380 and so hides their feet. Its
    // right end at 1080 meets the tower's left edge.
    Gdiplus::SolidBrush wall(colour(0xFF120F22));
    g.FillRectangle(&wall, 220.0f, 360.0f, 860.0f, 380.0f);
  }
  // 4. The right building and its lit windows.
  {
    const Gdiplus::PointF tower[7] = {{1080, 720}, {1080, 300}, {1095, 280}, {1095, 60},
                                      {1150, 30},  {1300, 30},  {1300, 720}};
    fill_polygon(g, tower, 7, 0xFF0C0916);
    draw_lit_window(g, 1120, 380, 56, 170, 0x466E78BE);
    draw_lit_window(g, 1200, 400, 60, 190, 0x3C6E78BE);
  }
  // 5. The great clock.
  {
    // The clock reaches x = 1119 and overlaps the tower, so it must come after it. The motion
    // function repeats this centre as literals for the hands and cap; change them together.
    const float cx = 968, cy = 122;
    fill_radial_glow(g, cx, cy, 336, 280, 0x6E7896E6);
    fill_disc(g, cx, cy, 151.2f, 0xFF0E0D16);
    ring(g, cx, cy, 148.4f, 0xC896A2C4, 1.68f);
    gradient_disc(g, cx, cy, 140, 0xFFBECCE2, 0xFF7080A0);
    gradient_disc(g, cx, cy, 98, 0xFFC8D8EE, 0xFF5C7096);
    draw_textured_disc(g, cx, cy, 140, 120, 0.62f, 0.85f);
    // This ring covers the seam where the inner disc of radius 98 ends on the outer one.
    ring(g, cx, cy, 98, 0xFF1A1826, 4.2f);
    ring(g, cx, cy, 135.8f, 0xDC1E1C2C, 1.68f);
    ticks(g, cx, cy, 91.14f, 97.02f, 84.28f, 0xE6181624, 1.12f, 3.08f);
    draw_clock_numerals(g, cx, cy, 118.3f, 0xF0161422, 21);
    Gdiplus::Pen rosette(colour(0xE612101C), 1.96f);
    Gdiplus::SolidBrush dot(colour(0xE612101C));
    for (int j = 0; j < 6; ++j) {
      const double a = j / 6.0 * 2 * kPi;
      // The control points are turned by +0.6 and -0.4 radians from the arm's direction, which
      // bends each of the six arms before it ends in a dot.
      const ScenePoint c1 = polar(cx, cy, a + 0.6, 34.3), c2 = polar(cx, cy, a - 0.4, 49), end = polar(cx, cy, a, 41.16);
      g.DrawBezier(&rosette, Gdiplus::PointF(cx, cy), at(c1), at(c2), at(end));
      g.FillEllipse(&dot, end.x - 2.5f, end.y - 2.5f, 5.0f, 5.0f);
    }
    // A translucent wash tints the whole dial, rim included. The hands are painted later in the
    // motion layer and so keep their own colours.
    fill_disc(g, cx, cy, 151.2f, 0x3C28325A);
  }
  // 6. The left building: windows, pilasters and the arch.
  {
    Gdiplus::SolidBrush dark(colour(0xFF0B0813));
    g.FillRectangle(&dark, -10.0f, 170.0f, 262.0f, 550.0f);
    draw_lit_window(g, 14, 250, 68, 260, 0x466E82C8);
    draw_lit_window(g, 176, 250, 64, 260, 0x466E82C8);
    Gdiplus::Pen lines(colour(0x5A786EA5), 1.5f);
    for (float x : {6.0f, 96.0f, 160.0f, 248.0f}) g.DrawLine(&lines, x, 180.0f, x, 720.0f);
    Gdiplus::GraphicsPath arch;
    // The two curves meet at (128, 80) and mirror each other about x = 128: -10 pairs with 266,
    // and 40 with 216.
    arch.AddBezier(-10.0f, 230.0f, 40.0f, 130.0f, 120.0f, 105.0f, 128.0f, 80.0f);
    arch.AddBezier(128.0f, 80.0f, 136.0f, 105.0f, 216.0f, 130.0f, 266.0f, 230.0f);
    Gdiplus::Pen pen(colour(0x828278B4), 2.5f);
    g.DrawPath(&pen, &arch);
  }
  // 7. The carved figures and their mirror images about x = 112.
  {
    Gdiplus::PointF body[10] = {{10, 648}, {18, 608}, {32, 588}, {40, 570}, {36, 558},
                                {46, 562}, {52, 580}, {48, 598}, {62, 618}, {56, 648}};
    Gdiplus::PointF wing[5] = {{24, 592}, {6, 548}, {16, 558}, {20, 536}, {32, 582}};
    fill_polygon(g, body, 10, 0xFF08060E);
    fill_polygon(g, wing, 5, 0xFF08060E);
    // The arrays are mirrored in place, so the first pair must already be filled. Here 10 becomes
    // 214.
    for (auto& p : body) p.X = 224 - p.X;
    for (auto& p : wing) p.X = 224 - p.X;
    fill_polygon(g, body, 10, 0xFF08060E);
    fill_polygon(g, wing, 5, 0xFF08060E);
  }
  // 8. The cracked small clock.
  {
    // This centre is repeated as literals in the motion function. The cracks below are also
    // absolute coordinates and do not follow a change of cx or cy.
    const float cx = 160, cy = 430;
    fill_radial_glow(g, cx, cy, 224.2f, 200.6f, 0x466E5AB4);
    fill_disc(g, cx, cy, 129.8f, 0xFF100C18);
    gradient_disc(g, cx, cy, 118, 0xFF787080, 0xFF322C3E);
    draw_textured_disc(g, cx, cy, 118, 150, 0.5f, 0.62f);
    ring(g, cx, cy, 118, 0xB4968CAA, 1.652f);
    ring(g, cx, cy, 82.6f, 0xDC16121E, 2.36f);
    ticks(g, cx, cy, 77.88f, 82.6f, 70.8f, 0xDC14101C, 0.944f, 2.36f);
    draw_clock_numerals(g, cx, cy, 99.12f, 0xEB181420, 17.7f);
    Gdiplus::Pen crack(colour(0xAA120E1A), 1.3f);
    g.DrawBezier(&crack, 183.6f, 317.9f, 171.8f, 359.2f, 201.3f, 382.8f, 177.7f, 418.2f);
    g.DrawBezier(&crack, 53.8f, 465.4f, 89.2f, 459.5f, 101.0f, 489.0f, 136.4f, 483.1f);
    fill_disc(g, cx, cy, 129.8f, 0x461E1E3C);
  }
  // 9. The ground mist.
  fill_radial_glow(g, 640, 700, 900, 140, 0x32786EB4);
  // 10. The fence: sixty bars with spikes and highlights, then the rails.
  {
    Gdiplus::SolidBrush iron(colour(0xFF06040A));
    Gdiplus::Pen highlight(colour(0x508278AA), 1);
    for (int k = 0; k < 60; ++k) {
      // Bars start at x = -6 and end at 1292, so the fence runs past both canvas edges.
      const float x = static_cast<float>(-6 + 22 * k);
      g.FillRectangle(&iron, x, 648.0f, 5.0f, 90.0f);
      // The spike is centred on the bar's middle at x + 2.5, and its base at 650 overlaps the
      // bar's top at 648, leaving no gap.
      const Gdiplus::PointF spike[3] = {{x - 4, 650}, {x + 2.5f, 630}, {x + 9, 650}};
      g.FillPolygon(&iron, spike, 3);
      g.DrawLine(&highlight, x + 2.5f, 632.0f, x + 2.5f, 720.0f);
    }
    // The rails come after the bars so that they cover the highlights where they cross.
    g.FillRectangle(&iron, 0.0f, 664.0f, 1280.0f, 5.0f);
    g.FillRectangle(&iron, 0.0f, 698.0f, 1280.0f, 6.0f);
  }
  // 11. The candles.
  {
    // Each row holds left, top, width and height. The wicks in the motion function sit at left + 5
    // and the same top, so both tables must change together.
    const float candles[3][4] = {{35, 640, 10, 46}, {59, 652, 10, 34}, {227, 648, 10, 40}};
    Gdiplus::SolidBrush wax(colour(0xFFBAAC96)), top(colour(0xFFC8BCA6));
    for (const auto& c : candles) {
      g.FillRectangle(&wax, c[0], c[1], c[2], c[3]);
      // The shade darkens from left to right over exactly the 10 units of the candle's width;
      // another width in the table needs another end point here.
      Gdiplus::LinearGradientBrush shade(Gdiplus::PointF(c[0], 0), Gdiplus::PointF(c[0] + 10, 0), colour(0x00000000),
                                         colour(0x78000000));
      g.FillRectangle(&shade, c[0], c[1], c[2], c[3]);
      g.FillEllipse(&top, c[0] - 1, c[1] - 2, 12.0f, 5.0f);
    }
  }
}

void paint_night_scene_motion(Gdiplus::Graphics& g, double t, int hour, int minute, double seconds, bool animated) {
  // 1-2. The great clock's hands and cap.
  const ClockAngles a = clock_angles(hour, minute, seconds);
  // The hands are stacked hour, minute, second, and the cap goes on last to cover the pivot they
  // share.
  draw_clock_hand(g, 968, 122, a.hour, 63, 5.5f, true);
  draw_clock_hand(g, 968, 122, a.minute, 89.6f, 4.2f, true);
  draw_clock_hand(g, 968, 122, a.second, 92.4f, 1.8f, false);
  {
    Gdiplus::SolidBrush cap(colour(0xFF100E18));
    g.FillEllipse(&cap, 960.0f, 114.0f, 16.0f, 16.0f);
    Gdiplus::Pen edge(colour(0xA0AAB6D6), 1);
    g.DrawEllipse(&edge, 960.0f, 114.0f, 16.0f, 16.0f);
  }
  // 3. The stopped small clock: a minute to twelve.
  draw_clock_hand(g, 160, 430, 6.272713, 49.56f, 4.5f, true);
  // Fixed angles keep this clock still. 6.178466 radians is 59/60 of a full turn, or 354 degrees.
  draw_clock_hand(g, 160, 430, 6.178466, 70.8f, 3.5f, true);
  {
    Gdiplus::SolidBrush cap(colour(0xFF100C16));
    g.FillEllipse(&cap, 154.0f, 424.0f, 12.0f, 12.0f);
  }
  // 4. The candle flames.
  const float wicks[3][2] = {{40, 640}, {64, 652}, {232, 648}};
  for (int i = 0; i < 3; ++i) {
    const float x = wicks[i][0], y = wicks[i][1];
    const float e = candle_flicker(i, t, animated), d = candle_sway(i, t, animated);
    // At e = 1 the alpha is 80 and the colour word 0x50FFA046. e must be at least 0 and below 3.2,
    // or the alpha no longer fits its eight bits.
    const uint32_t alpha = static_cast<uint32_t>(std::floor(80 * e));
    fill_radial_glow(g, x, y - 8, 52 * e, 60 * e, alpha << 24 | 0xFFA046u);
    Gdiplus::GraphicsPath flame;
    // Both curves share the tip at (x + d, y - 22 e) and the foot at the wick, so flicker changes
    // the height and sway moves the tip while the foot stays in place.
    flame.AddBezier(x + d, y - 22 * e, x + 7, y - 10, x + 5, y - 2, x, y - 1);
    flame.AddBezier(x, y - 1, x - 5, y - 2, x - 7, y - 10, x + d, y - 22 * e);
    flame.CloseFigure();
    fill_path_gradient(g, flame, 0xFFFFF5C8, 0xFFFF8228);
  }
}

}  // namespace gm3::launcher
