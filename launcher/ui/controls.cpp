/*
 * Builds the launcher's headings, path fields, buttons and toggles as draw items, appended to the
 * caller's list from back to front. The controls that react to the pointer first register their
 * zone under an id, then compare that id with the state's hovered or pressed one to choose
 * colours. Nothing is painted here, and sizes are in the units of the design. A button also
 * measures its text, since the icon and text are centred as one group.
 */
#include "launcher/ui/controls.h"

#include "launcher/app/window.h"
#include "launcher/ui/draw_items.h"
#include "launcher/ui/text_fit.h"
#include "launcher/ui/theme_constants.h"

namespace gm3::launcher {

using namespace draw;

void section_header_items(const LauncherState& s, DrawList& out, int32_t icon, const char16_t* title) {
  const DesignRect& p = s.content_panel;
  DrawItem i;
  i.op = DrawOp::kIcon;
  i.icon = icon;
  i.rect = DesignRect{p.x + 44, p.y + 20, 36, 32};
  i.colour = kHeadingIconTint;
  out.push_back(i);
  DrawItem t = draw::text(title, DesignRect{p.x + 94, p.y + 12, 520, 48}, 33, kSlotDisplay, s.palette.text, kStyleRegular);
  out.push_back(t);
  DrawItem line;
  line.op = DrawOp::kRectFill;
  line.rect = DesignRect{p.x + 24, p.y + 66, p.width - 48, 1.2f};
  // Both ends have the same colour and differ in the top byte alone, 0x96 against 0, so the line
  // fades out towards the right.
  line.fill = Fill::horizontal(0x96966EC8, 0x00966EC8, p.x + 24, p.x + p.width - 24);
  out.push_back(line);
}

void path_field_items(LauncherState& s, DrawList& out, int32_t id, const DesignRect& r, const char16_t* value,
                      const char16_t* placeholder, bool enabled) {
  register_zone(s, id, r.x, r.y, r.width, r.height, enabled);
  out.push_back(fill_rounded(r, 4, Fill::solid(0xEB0A0612)));
  // The hover test includes enabled, so a disabled field keeps its plain outline even when its id
  // is the hovered one.
  out.push_back(stroke_rounded(r, 4, s.hover_id == id && enabled ? 0xFF9678C8 : 0xC85C4A7C, 1.2f));
  // 8 units inside the outline on the left, 4 on the right: room for the longest placeholder at
  // every scale of the window (the system rounds a font to whole pixels).
  const DesignRect inner{r.x + 8, r.y, r.width - 12, r.height};
  // Null and an empty string both show the placeholder.
  if (value && value[0]) {
    DrawItem t = draw::text(value, inner, 18, kSlotText, s.palette.text, kStyleBold | kStylePathEllipsis);
    t.fit = TextFit::kPath;
    out.push_back(t);
  } else
    out.push_back(draw::text(placeholder, inner, 18, kSlotItalic, s.palette.text_dim, kStyleRegular | kStylePathEllipsis));
}

void button_items(LauncherState& s, DrawList& out, TextMeasure& measure, int32_t id, const DesignRect& r,
                  const char16_t* text, int32_t icon, int32_t kind, bool enabled) {
  register_zone(s, id, r.x, r.y, r.width, r.height, enabled);
  const bool hovered = s.hover_id == id, pressed = s.pressed_id == id;
  // A disabled primary button takes the plain look below but keeps the primary text size.
  if (kind == kButtonPrimary && enabled) {
    DrawItem glow;
    glow.op = DrawOp::kGlow;
    // Here x and y are the button's centre, not its top left corner as in the other rectangles.
    glow.rect = DesignRect{r.x + r.width / 2, r.y + r.height / 2, 0.62f * r.width, 1.1f * r.height};
    glow.colour = hovered ? 0x5A9650FF : 0x379650FF;
    out.push_back(glow);
    // Pressed is tested first, as a pressed button is usually hovered too.
    const uint32_t top = pressed ? 0xFF5C2EA0 : (hovered ? 0xFF9660E6 : 0xFF804CCE);
    const uint32_t bottom = pressed ? 0xFF3A186E : (hovered ? 0xFF58289C : 0xFF461E82);
    out.push_back(fill_rounded(r, 6, Fill::vertical(top, bottom, r.y, r.y + r.height)));
    out.push_back(stroke_rounded(r, 6, 0xFFD6B0FF, 1.6f));
    out.push_back(stroke_rounded(DesignRect{r.x + 3, r.y + 3, r.width - 6, r.height - 6}, 4, 0x5AFFE6FF, 1.0f));
  } else {
    const float radius = kind == kButtonSmall ? 4.0f : 6.0f;
    uint32_t top, bottom, outline;
    if (enabled && hovered) {
      top = 0xF03A2854, bottom = 0xF0221634, outline = 0xFFAA88DC;
    } else if (enabled) {
      top = 0xE6281C3C, bottom = 0xE6160E24, outline = 0xC8705A96;
    } else {
      top = 0xC81E1828, bottom = 0xC814101C, outline = 0x8C463E56;
    }
    out.push_back(fill_rounded(r, radius, Fill::vertical(top, bottom, r.y, r.y + r.height)));
    out.push_back(stroke_rounded(r, radius, outline, 1.2f));
  }
  const uint32_t colour = enabled ? s.palette.text : s.palette.text_dim;
  const int32_t slot = kind == kButtonSmall ? kSlotText : kSlotDisplay;
  // The faces have no check mark: a small button's "✓ " is drawn as two strokes before its text.
  const bool checked = kind == kButtonSmall && text[0] == u'\u2713' && text[1] == u' ';
  // Skipped before measuring, so that the width covers only what is drawn as text.
  if (checked) text += 2;
  // A small button gets no icon, whatever the caller passes; its side of 0 also turns off the gap
  // and the icon item below.
  const float icon_side = kind == kButtonSmall ? (checked ? 0.36f * r.height : 0.0f) : 0.46f * r.height;
  const float gap = icon_side != 0 ? (checked ? 6 : 14) + icon_side : 0;
  // The text (after the icon) keeps a margin of 4 on either side inside the button; one that does
  // not fit is drawn smaller.
  constexpr float kMargin = 4;
  // The last 4 is the slack that the text's box gets beyond its measured width. A large button 200
  // wide and 50 high has an icon side of 23 and a gap of 37, which leaves 200 - 8 - 37 - 4 = 151
  // for the text.
  const float fit_room = r.width - 2 * kMargin - gap - 4;
  const float size = fitted_size(measure, text, kind == kButtonPrimary ? 27.0f : (kind == kButtonLarge ? 25.0f : 15.0f),
                                 slot, kStyleBold, fit_room);
  const float tw = measure.width(text, size, slot, kStyleBold);
  const float room = r.width - 2 * kMargin;
  const bool over = gap + tw + 4 > room;  // not even at the smallest size: cut, with a tooltip
  // In that button a text 120 wide makes a group of 157 and starts 21.5 from the left edge. A text
  // that is cut starts at the margin instead, since centring would push it out on both sides.
  const float x0 = over ? r.x + kMargin : r.x + (r.width - (gap + tw)) / 2;
  if (checked) {
    const float cy = r.y + r.height / 2, k = icon_side;
    out.push_back(shape(DrawOp::kPolyline, colour, 1.8f,
                        {x0 + 0.05f * k, cy + 0.02f * k, x0 + 0.38f * k, cy + 0.34f * k, x0 + 0.95f * k, cy - 0.36f * k}));
  } else if (icon_side != 0) {
    DrawItem i;
    i.op = DrawOp::kIcon;
    i.icon = icon;
    i.rect = DesignRect{x0, r.y + (r.height - icon_side) / 2, icon_side, icon_side};
    i.colour = colour;
    out.push_back(i);
  }
  DrawItem t = draw::text(text, DesignRect{x0 + gap, r.y, over ? room - gap : tw + 4, r.height}, size, slot, colour,
                          kStyleBold);
  t.fit = over ? TextFit::kValue : TextFit::kNone;  // sized here
  t.fit_room = fit_room;
  out.push_back(t);
}

void toggle_items(LauncherState& s, DrawList& out, int32_t id, float x, float y, bool on, bool enabled) {
  // The zone reaches 4 beyond the 54 by 26 track on each side. It ends at x + 58, so the label,
  // which starts at x + 62, does not react.
  register_zone(s, id, x - 4, y - 4, 62, 34, enabled);
  const DesignRect track{x, y, 54, 26};
  out.push_back(fill_rounded(track, 13,
                             on ? Fill::vertical(0xFF8450D2, 0xFF50248C, y, y + 26)
                                : Fill::vertical(0xFF281E38, 0xFF181022, y, y + 26)));
  out.push_back(stroke_rounded(track, 13, on ? 0xFFCEAAFF : 0xC8605278, 1.2f));
  // The knob is 20 wide and keeps 3 from the track's end: off at x + 3, on at x + 54 - 20 - 3 = x
  // + 31. Disabling dims the knob and label but leaves the track's colours, so the setting can
  // still be read.
  out.push_back(ellipse_fill(DesignRect{x + (on ? 31.0f : 3.0f), y + 3, 20, 20}, enabled ? 0xFFF0E8F8 : s.palette.text_dim));
  // The label's box is 48 wide: at 40, GDI+'s own padding left no room for "OFF" and it was cut.
  out.push_back(draw::text(on ? u"ON" : u"OFF", DesignRect{x + 62, y, 48, 26}, 16, kSlotText,
                          enabled ? s.palette.text_muted : s.palette.text_dim, kStyleBold));
}

}  // namespace gm3::launcher
