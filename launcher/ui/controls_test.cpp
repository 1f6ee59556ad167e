/*
 * Checks the painted controls as plain data, with no window or graphics object. The tests set the
 * hover and pressed ids, call one of the items functions, then read back the hot zones it
 * registered and the draw items it appended. Tables walk through the looks case by case against
 * literal colours and coordinates. Zones and items pile up across calls, so a loop must clear both
 * before its next case.
 */
#include "launcher/ui/controls.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/app/window.h"
#include "launcher/ui/theme_constants.h"

#include "tests/support/launcher_measure.h"

namespace gm3::launcher {
namespace {

// Googletest builds a new fixture for each test, so no zone or hover id carries over. The state
// must stay declared before the reference bound to it, as members are initialised in that order.
struct Controls : ::testing::Test {
  std::unique_ptr<LauncherState> state = std::make_unique<LauncherState>();
  LauncherState& s = *state;
  test::HalfEmMeasure measure;
  DrawList list;
  const DrawItem* find(DrawOp op, size_t nth = 0) const {
    // The count drops only on a matching item, because && skips the second test otherwise: with
    // nth = 1 the first match takes it to 0 and the second is returned.
    for (const DrawItem& i : list)
      if (i.op == op && nth-- == 0) return &i;
    return nullptr;
  }
};

// The rows fix which state wins: disabled overrides hover and pressed, and pressed overrides hover
// on the primary button alone. A held large button keeps its hover colours.
TEST_F(Controls, ButtonLooksByKindStateAndPointer) {
  struct Case {
    int32_t kind;
    bool enabled, hovered, pressed;
    bool glow;
    uint32_t top, bottom, outline;
    float outline_width, radius, text_size;
    int32_t slot;
    bool text_dim;
  };
  const Case cases[] = {
      {0, true, false, false, true, 0xFF804CCE, 0xFF461E82, 0xFFD6B0FF, 1.6f, 6, 27, kSlotDisplay, false},
      {0, true, true, false, true, 0xFF9660E6, 0xFF58289C, 0xFFD6B0FF, 1.6f, 6, 27, kSlotDisplay, false},
      {0, true, true, true, true, 0xFF5C2EA0, 0xFF3A186E, 0xFFD6B0FF, 1.6f, 6, 27, kSlotDisplay, false},
      {0, false, true, true, false, 0xC81E1828, 0xC814101C, 0x8C463E56, 1.2f, 6, 27, kSlotDisplay, true},
      {1, true, false, false, false, 0xE6281C3C, 0xE6160E24, 0xC8705A96, 1.2f, 6, 25, kSlotDisplay, false},
      {1, true, true, true, false, 0xF03A2854, 0xF0221634, 0xFFAA88DC, 1.2f, 6, 25, kSlotDisplay, false},  // no pressed look
      {1, false, false, false, false, 0xC81E1828, 0xC814101C, 0x8C463E56, 1.2f, 6, 25, kSlotDisplay, true},
      {2, true, true, false, false, 0xF03A2854, 0xF0221634, 0xFFAA88DC, 1.2f, 4, 15, kSlotText, false},
      {2, false, false, false, false, 0xC81E1828, 0xC814101C, 0x8C463E56, 1.2f, 4, 15, kSlotText, true},
  };
  const DesignRect r{300, 400, 240, 60};
  for (const Case& c : cases) {
    list.clear();
    // The button appends its zone, so without this reset the second case would count two zones and
    // zones[0] would still be the first case's.
    s.zone_count = 0;
    s.hover_id = c.hovered ? 8 : 0;
    s.pressed_id = c.pressed ? 8 : 0;
    button_items(s, list, measure, 8, r, u"Start", 8, c.kind, c.enabled);
    const std::string name = "kind " + std::to_string(c.kind) + (c.enabled ? " on" : " off") + (c.hovered ? " hover" : "") +
                             (c.pressed ? " pressed" : "");
    ASSERT_EQ(s.zone_count, 1) << name;
    EXPECT_EQ(s.zones[0].enabled, c.enabled) << name;
    const DrawItem* glow = find(DrawOp::kGlow);
    EXPECT_EQ(glow != nullptr, c.glow) << name;
    if (glow) {
      // Hover raises only the alpha, from 0x37 to 0x5A, and a press keeps the hover strength.
      EXPECT_EQ(glow->colour, c.hovered ? 0x5A9650FFu : 0x379650FFu) << name;
      // A glow keeps its radii in width and height: 0.62 * 240 = 148.8 and 1.1 * 60 = 66, so it
      // reaches past the button's half sizes of 120 and 30.
      EXPECT_FLOAT_EQ(glow->rect.width, 0.62f * 240) << name;
      EXPECT_FLOAT_EQ(glow->rect.height, 1.1f * 60) << name;
    }
    const DrawItem* fill = find(DrawOp::kFillRounded);
    ASSERT_NE(fill, nullptr) << name;
    EXPECT_EQ(fill->fill.from, c.top) << name;
    EXPECT_EQ(fill->fill.to, c.bottom) << name;
    EXPECT_FLOAT_EQ(fill->fill.y0, 400) << name;
    EXPECT_FLOAT_EQ(fill->fill.y1, 460) << name;
    EXPECT_FLOAT_EQ(fill->radius, c.radius) << name;
    const DrawItem* outline = find(DrawOp::kStrokeRounded);
    EXPECT_EQ(outline->colour, c.outline) << name;
    EXPECT_FLOAT_EQ(outline->width, c.outline_width) << name;
    const DrawItem* inner = find(DrawOp::kStrokeRounded, 1);
    EXPECT_EQ(inner != nullptr, c.glow) << name;  // the inner outline only on the enabled primary button
    const DrawItem* text = find(DrawOp::kText);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->colour, c.text_dim ? s.palette.text_dim : s.palette.text) << name;
    EXPECT_FLOAT_EQ(text->size, c.text_size) << name;
    EXPECT_EQ(text->slot, c.slot) << name;
    EXPECT_EQ(text->style, kStyleBold) << name;
    const DrawItem* icon = find(DrawOp::kIcon);
    // Five characters of half an em: 67.5 units at size 27, 62.5 at 25 and 37.5 at 15.
    const float tw = 0.5f * c.text_size * 5;
    if (c.kind == kButtonSmall) {
      EXPECT_EQ(icon, nullptr) << name;  // never an icon, the text centred
      EXPECT_FLOAT_EQ(text->rect.x, 300 + (240 - tw) / 2) << name;
    } else {
      ASSERT_NE(icon, nullptr) << name;
      // Icon, 14 units of space and text are centred as one group. For the primary button side is
      // 27.6 and gap 41.6, the group is 41.6 + 67.5 = 109.1 wide, so the icon starts at 300 +
      // 130.9 / 2 = 365.45 and the text at 407.05.
      const float side = 0.46f * 60, gap = 14 + side, x0 = 300 + (240 - (gap + tw)) / 2;
      EXPECT_FLOAT_EQ(icon->rect.x, x0) << name;
      EXPECT_FLOAT_EQ(icon->rect.y, 400 + (60 - side) / 2) << name;
      EXPECT_FLOAT_EQ(icon->rect.width, side) << name;
      EXPECT_EQ(icon->colour, text->colour) << name;
      EXPECT_FLOAT_EQ(text->rect.x, x0 + gap) << name;
      EXPECT_FLOAT_EQ(text->rect.width, tw + 4) << name;
    }
  }
}

// An empty string and a null pointer both count as no value and bring up the placeholder. Hover
// brightens the outline only while the field is enabled, and a disabled field still shows its
// value in the normal text colour.
TEST_F(Controls, APathFieldShowsItsValueOrTheItalicPlaceholder) {
  struct Case {
    const char16_t* value;
    bool enabled, hovered;
    uint32_t outline;
    int32_t slot, style;
    bool dim;
  };
  const Case cases[] = {
      {u"C:\\Games\\disc.iso", true, false, 0xC85C4A7C, kSlotText, kStyleBold | kStylePathEllipsis, false},
      {u"C:\\Games\\disc.iso", true, true, 0xFF9678C8, kSlotText, kStyleBold | kStylePathEllipsis, false},
      {u"C:\\Games\\disc.iso", false, true, 0xC85C4A7C, kSlotText, kStyleBold | kStylePathEllipsis, false},
      {u"", true, true, 0xFF9678C8, kSlotItalic, kStylePathEllipsis, true},
      {nullptr, true, false, 0xC85C4A7C, kSlotItalic, kStylePathEllipsis, true},
  };
  for (const Case& c : cases) {
    list.clear();
    s.zone_count = 0;
    s.hover_id = c.hovered ? 6 : 0;
    path_field_items(s, list, 6, DesignRect{100, 200, 500, 40}, c.value, u"Select your disc image", c.enabled);
    ASSERT_EQ(s.zone_count, 1);
    EXPECT_EQ(s.zones[0].enabled, c.enabled);
    EXPECT_EQ(find(DrawOp::kFillRounded)->fill.from, 0xEB0A0612u);
    EXPECT_EQ(find(DrawOp::kStrokeRounded)->colour, c.outline);
    const DrawItem* text = find(DrawOp::kText);
    EXPECT_EQ(text->slot, c.slot);
    EXPECT_EQ(text->style, c.style);
    EXPECT_EQ(text->colour, c.dim ? s.palette.text_dim : s.palette.text);
    // 8 units in from the left of the outline, 4 from the right.
    EXPECT_FLOAT_EQ(text->rect.x, 108);
    EXPECT_FLOAT_EQ(text->rect.width, 488);
    // A value is cut in its middle when it does not fit; the placeholder is a fixed label.
    EXPECT_EQ(text->fit, c.dim ? TextFit::kLabel : TextFit::kPath);
  }
}

// Being disabled dims the knob and the label but leaves the track and its outline as the on/off
// value has them. The knob's left edge lies 3 units into the track when off and 31 when on, a
// travel of 28.
TEST_F(Controls, SwitchTrackKnobAndLabel) {
  struct Case {
    bool on, enabled;
    uint32_t top, outline, knob, label;
    float knob_x;
    const char* text;
  };
  LauncherState& st = s;
  const Case cases[] = {
      {true, true, 0xFF8450D2, 0xFFCEAAFF, 0xFFF0E8F8, st.palette.text_muted, 731, "ON"},
      {true, false, 0xFF8450D2, 0xFFCEAAFF, st.palette.text_dim, st.palette.text_dim, 731, "ON"},
      {false, true, 0xFF281E38, 0xC8605278, 0xFFF0E8F8, st.palette.text_muted, 703, "OFF"},
      {false, false, 0xFF281E38, 0xC8605278, st.palette.text_dim, st.palette.text_dim, 703, "OFF"},
  };
  for (const Case& c : cases) {
    list.clear();
    s.zone_count = 0;
    s.hover_id = 15;  // no hover look
    toggle_items(s, list, 15, 700, 300, c.on, c.enabled);
    ASSERT_EQ(s.zone_count, 1);
    EXPECT_FLOAT_EQ(s.zones[0].x, 696);
    EXPECT_FLOAT_EQ(s.zones[0].y, 296);
    EXPECT_FLOAT_EQ(s.zones[0].width, 62);
    EXPECT_FLOAT_EQ(s.zones[0].height, 34);
    EXPECT_EQ(s.zones[0].enabled, c.enabled);
    const DrawItem* track = find(DrawOp::kFillRounded);
    EXPECT_EQ(track->fill.from, c.top);
    EXPECT_FLOAT_EQ(track->radius, 13);
    EXPECT_FLOAT_EQ(track->rect.width, 54);
    EXPECT_EQ(find(DrawOp::kStrokeRounded)->colour, c.outline);
    const DrawItem* knob = find(DrawOp::kEllipseFill);
    EXPECT_EQ(knob->fill.from, c.knob);
    EXPECT_FLOAT_EQ(knob->rect.x, c.knob_x);
    const DrawItem* label = find(DrawOp::kText);
    EXPECT_EQ(label->colour, c.label);
    EXPECT_EQ(std::u16string(label->text), c.on ? u"ON" : u"OFF");
    EXPECT_FLOAT_EQ(label->rect.x, 762);
    EXPECT_FLOAT_EQ(label->rect.width, 48);
  }
}

// The heading takes no rectangle, so its positions are fixed ones on the page. Items are read by
// index, which makes their order part of the check: icon, title, then the strip below.
TEST_F(Controls, TheHeadingSitsOnTheContentPanel) {
  section_header_items(s, list, 0, u"Game Setup");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].op, DrawOp::kIcon);
  EXPECT_EQ(list[0].colour, kHeadingIconTint);
  EXPECT_FLOAT_EQ(list[0].rect.x, 302);
  EXPECT_FLOAT_EQ(list[0].rect.y, 264);
  EXPECT_FLOAT_EQ(list[1].rect.x, 352);
  EXPECT_FLOAT_EQ(list[1].rect.y, 256);
  EXPECT_FLOAT_EQ(list[1].size, 33);
  EXPECT_EQ(list[1].slot, kSlotDisplay);
  EXPECT_FLOAT_EQ(list[2].rect.x, 282);
  EXPECT_FLOAT_EQ(list[2].rect.y, 310);
  EXPECT_FLOAT_EQ(list[2].rect.width, 717);
  EXPECT_EQ(list[2].fill.from, 0x96966EC8u);
  // Both ends share the RGB 966EC8 and differ only in alpha, 0x96 down to 0, so the strip fades
  // out without changing its hue.
  EXPECT_EQ(list[2].fill.to, 0x00966EC8u);
  EXPECT_EQ(s.zone_count, 0);
}

// A control that finds no room for its zone loses its click area but not its picture, so drawing
// must not depend on the registration.
TEST_F(Controls, AFullZoneTableDropsTheZoneButStillDraws) {
  for (int i = 0; i < kMaxHotZones; ++i) register_zone(s, 1, 0, 0, 1, 1, true);
  button_items(s, list, measure, 9, DesignRect{0, 0, 100, 40}, u"Go", 8, kButtonLarge, true);
  toggle_items(s, list, 15, 0, 0, true, true);
  EXPECT_EQ(s.zone_count, kMaxHotZones);
  EXPECT_NE(find(DrawOp::kText), nullptr);
  EXPECT_NE(find(DrawOp::kEllipseFill), nullptr);
}

}  // namespace
}  // namespace gm3::launcher
