/*
 * Makes text fit its box by measuring it through TextMeasure, first trying smaller theme sizes for
 * labels and wrapped texts, then cutting with an ellipsis. The cutting functions share one binary
 * search, longest_start, and differ in the test they hand it and in the fixed text they keep
 * around the cut. fit_text_items applies this to a draw list, rewriting items in place and
 * appending tooltip items for the texts it cut. tooltip_items reads those items, so it has to run
 * after it on the same list. The cut strings belong to the caller's store, which must outlive the
 * drawing of the list.
 */
#include "launcher/ui/text_fit.h"

#include <algorithm>
#include <vector>

#include "launcher/app/text.h"
#include "launcher/ui/draw_items.h"
#include "launcher/ui/theme_constants.h"

namespace gm3::launcher {

// Greedy word wrap at spaces, at 1.2 em a line. Null or empty text still counts as one line. With
// characters 5 units wide, "one two three four five six" at size 10 in width 50 wraps as "one
// two", "three four", "five six": 3 lines, 36 units.
float TextMeasure::height(const char16_t* text, float size, int32_t slot, int32_t style, float width) {
  const std::u16string all = text ? text : u"";
  int lines = 0;
  size_t start = 0;
  while (start < all.size() || lines == 0) {
    // The longest run of whole words from start that fits; one word at least.
    size_t end = start, best = std::u16string::npos;
    while (end < all.size()) {
      // Searching from end + 1 steps over the space that ended the previous word; from end itself
      // the same space would be found again and the loop would not advance.
      size_t next = all.find(u' ', end + 1);
      if (next == std::u16string::npos) next = all.size();
      const std::u16string line = all.substr(start, next - start);
      // The first word is accepted whatever its width, so a word wider than the box takes a line
      // of its own and start still moves on.
      if (this->width(line.c_str(), size, slot, style) > width && best != std::u16string::npos) break;
      best = next;
      end = next;
    }
    ++lines;
    if (best == std::u16string::npos || best >= all.size()) break;
    start = best + 1;
  }
  return 1.2f * size * static_cast<float>(lines);
}

namespace {

// The first theme size below the given one (the given one itself when it is none of them).
float next_smaller(float size) {
  // The table runs from largest to smallest, so the first entry below size is the nearest one: 19
  // gives 18, 58 gives 33, and 13.5 gives itself, which callers read as no smaller size.
  for (float s : kThemeTextSizes)
    if (s < size) return s;
  return size;
}

// Compares the height alone; a single word wider than the box does not fail here, since the wrap
// gives it a line.
bool fits_box(TextMeasure& m, const char16_t* text, float size, int32_t slot, int32_t style, float width,
              float height) {
  return m.height(text, size, slot, style, width) <= height;
}

// The longest count n of units of text whose start, followed by the ellipsis, passes the test;
// a cut never splits a surrogate pair and drops the spaces before the ellipsis.
template <typename Fits>
std::u16string longest_start(const std::u16string& text, const std::u16string& before, const std::u16string& after,
                             Fits fits) {
  auto candidate = [&](size_t n) {
    size_t k = n;
    // A high surrogate as the last kept unit means its partner would be cut off, so the cut moves
    // one unit back. At the full length nothing is split.
    if (k > 0 && k < text.size() && text[k - 1] >= 0xD800 && text[k - 1] < 0xDC00) --k;
    while (k > 0 && text[k - 1] == u' ') --k;
    return before + text.substr(0, k) + kEllipsis + after;
  };
  // Binary search, which relies on a longer start never fitting when a shorter one does not.
  size_t lo = 0, hi = text.size();  // candidate(lo) is taken even when it does not fit
  while (lo < hi) {
    // Rounded up so that lo = mid always makes progress; with lo 0 and hi 1, rounding down would
    // give mid 0 and loop forever.
    const size_t mid = lo + (hi - lo + 1) / 2;
    if (fits(candidate(mid)))
      lo = mid;
    else
      hi = mid - 1;
  }
  return candidate(lo);
}

}  // namespace

bool fits_width(TextMeasure& m, const char16_t* text, float size, int32_t slot, int32_t style, float width) {
  return m.width(text, size, slot, style) <= width;
}

float fitted_size(TextMeasure& m, const char16_t* text, float size, int32_t slot, int32_t style, float width) {
  float s = size;
  // The result may still be too wide when the sizes run out, so callers that need a fit must test
  // again. At half an em per character, ten characters in width 83 go 19, 18, 17, 16.5 (82.5
  // wide). A size already at or below 13.5 is returned unchanged.
  while (!fits_width(m, text, s, slot, style, width)) {
    const float smaller = next_smaller(s);
    if (smaller == s || smaller < kSmallestTextSize) break;
    s = smaller;
  }
  return s;
}

float fitted_wrapped_size(TextMeasure& m, const char16_t* text, float size, int32_t slot, int32_t style,
                          float width, float height) {
  float s = size;
  // A smaller size lowers the lines and can also reduce their number. Two lines in height 36 need
  // 38.4 at 16 and 37.2 at 15.5, and fit at 15.
  while (!fits_box(m, text, s, slot, style, width, height)) {
    const float smaller = next_smaller(s);
    if (smaller == s || smaller < kSmallestTextSize) break;
    s = smaller;
  }
  return s;
}

bool elide_end(TextMeasure& m, const std::u16string& text, float size, int32_t slot, int32_t style, float width,
               std::u16string* out) {
  if (fits_width(m, text.c_str(), size, slot, style, width)) {
    *out = text;
    return false;
  }
  *out = longest_start(text, u"", u"", [&](const std::u16string& c) {
    return fits_width(m, c.c_str(), size, slot, style, width);
  });
  return true;
}

bool elide_inner(TextMeasure& m, const std::u16string& before, const std::u16string& text, const std::u16string& after,
                 float size, int32_t slot, int32_t style, float width, std::u16string* out) {
  // The test measures the whole line, before and after included, so only text gives way. With room
  // for 19 characters and an after of 16, the ellipsis leaves two for text, and "A " loses its
  // space.
  auto fits = [&](const std::u16string& c) { return fits_width(m, c.c_str(), size, slot, style, width); };
  *out = before + text + after;
  if (fits(*out)) return false;
  *out = longest_start(text, before, after, fits);
  return true;
}

bool elide_wrapped(TextMeasure& m, const std::u16string& text, float size, int32_t slot, int32_t style, float width,
                   float height, std::u16string* out) {
  if (fits_box(m, text.c_str(), size, slot, style, width, height)) {
    *out = text;
    return false;
  }
  *out = longest_start(text, u"", u"", [&](const std::u16string& c) {
    return fits_box(m, c.c_str(), size, slot, style, width, height);
  });
  return true;
}

bool elide_path(TextMeasure& m, const std::u16string& text, size_t prefix_units, float size, int32_t slot,
                int32_t style, float width, std::u16string* out) {
  auto fits = [&](const std::u16string& c) { return fits_width(m, c.c_str(), size, slot, style, width); };
  if (fits(text)) {
    *out = text;
    return false;
  }
  // Clamped so that a prefix longer than the text cannot push the scan past its end.
  const size_t start = std::min(prefix_units, text.size());
  // The head: the prefix, the leading separators and the first component with its separator.
  size_t h = start;
  while (h < text.size() && is_separator(text[h])) ++h;
  while (h < text.size() && !is_separator(text[h])) ++h;
  // No separator follows the first component, so there is no middle to drop.
  if (h >= text.size()) return elide_end(m, text, size, slot, style, width, out);
  // Reused when the path is joined again, so a path with forward slashes keeps them.
  const char16_t separator = text[h];
  const std::u16string head = text.substr(0, h + 1);
  // The components after the head, without empty ones.
  std::vector<std::u16string> parts;
  for (size_t i = h + 1; i < text.size();) {
    size_t j = i;
    while (j < text.size() && !is_separator(text[j])) ++j;
    if (j > i) parts.push_back(text.substr(i, j - i));
    i = j + 1;
  }
  // The middle cut needs at least two components after the head: one to drop and one to keep.
  if (parts.size() < 2) {
    if (parts.empty()) return elide_end(m, text, size, slot, style, width, out);
    // Only the last component after the drive: cut it at its end.
    *out = longest_start(parts.back(), head, u"", fits);
    return true;
  }
  const std::u16string lead = head + kEllipsis + separator;
  // As many last components as fit, one at least (all of them but the first, which is what the
  // ellipsis replaces, down to the last alone).
  for (size_t keep = parts.size() - 1; keep >= 1; --keep) {
    std::u16string candidate = lead;
    // Joins the last keep components. For five components after "C:\" and room for 30 characters,
    // keeping 4 needs 36, keeping 3 needs 31, and keeping 2 needs 21 and is taken.
    for (size_t k = parts.size() - keep; k < parts.size(); ++k) {
      candidate += parts[k];
      if (k + 1 < parts.size()) candidate += separator;
    }
    if (fits(candidate)) {
      *out = candidate;
      return true;
    }
  }
  // When even an empty last component does not fit after the lead, the whole text is cut at its
  // end instead. Otherwise the last component gets the room left: 12 characters less 5 of lead and
  // 1 of ellipsis leave 6.
  if (!fits(lead + kEllipsis)) return elide_end(m, text, size, slot, style, width, out);
  *out = longest_start(parts.back(), lead, u"", fits);
  return true;
}

void fit_text_items(DrawList& list, TextMeasure& m, std::deque<std::u16string>& store) {
  // Gathered apart and appended after the loop, so the list does not grow while it is walked.
  DrawList tooltips;
  for (DrawItem& item : list) {
    if (item.op != DrawOp::kText || !item.text || !item.text[0] || item.fit == TextFit::kNone) continue;
    // Keeps only the low style bits for measuring; kStylePathEllipsis (0x100) is masked off.
    const int32_t style = item.style & 0xFF;
    const float w = item.rect.width, h = item.rect.height;
    TextFit fit = item.fit;
    if (fit == TextFit::kLabel) {
      item.size = item.wrap ? fitted_wrapped_size(m, item.text, item.size, item.slot, style, w, h)
                            : fitted_size(m, item.text, item.size, item.slot, style, w);
      const bool fits = item.wrap ? fits_box(m, item.text, item.size, item.slot, style, w, h)
                                  : fits_width(m, item.text, item.size, item.slot, style, w);
      if (fits) continue;
      fit = TextFit::kValue;  // not even at the smallest size: cut, and shown whole as a tooltip
    }
    std::u16string cut;
    const std::u16string whole = item.text;
    bool was_cut;
    // Wrapping is tested before the path kind, so a wrapped path is cut at its end like a
    // sentence. For a label that fell through, the size search has already run out and changes
    // nothing.
    if (item.wrap) {
      // A sentence keeps all its words while a smaller size holds it.
      item.size = fitted_wrapped_size(m, item.text, item.size, item.slot, style, w, h);
      was_cut = elide_wrapped(m, whole, item.size, item.slot, style, w, h, &cut);
    } else if (fit == TextFit::kPath) {
      was_cut = elide_path(m, whole, static_cast<size_t>(std::max(item.path_start, 0)), item.size, item.slot, style, w,
                           &cut);
    } else {
      was_cut = elide_end(m, whole, item.size, item.slot, style, w, &cut);
    }
    if (!was_cut) continue;
    DrawItem tip;
    tip.op = DrawOp::kTooltip;
    tip.rect = item.rect;
    // Taken before item.text is redirected to the cut string, so the tooltip points at the full
    // text.
    tip.text = item.text;
    tooltips.push_back(tip);
    // push_back on a deque leaves existing elements where they are, so the c_str() pointers given
    // to earlier items stay valid.
    store.push_back(std::move(cut));
    item.text = store.back().c_str();
  }
  list.insert(list.end(), tooltips.begin(), tooltips.end());
}

void tooltip_items(LauncherState& s, DrawList& list, TextMeasure& m) {
  s.tooltip_zone_count = 0;
  const DrawItem* under = nullptr;
  int32_t under_index = -1;
  for (const DrawItem& item : list) {
    if (item.op != DrawOp::kTooltip || !item.text || !item.text[0]) continue;
    const DesignRect& r = item.rect;
    if (s.tooltip_zone_count < kMaxTooltips) s.tooltip_zones[s.tooltip_zone_count] = r;
    // Left and top edges count as inside, right and bottom do not, so zones that touch do not both
    // claim the pointer. Zones past kMaxTooltips are neither stored nor hovered.
    if (s.pointer_inside && r.x <= s.pointer_x && s.pointer_x < r.x + r.width && r.y <= s.pointer_y &&
        s.pointer_y < r.y + r.height && s.tooltip_zone_count < kMaxTooltips) {
      under = &item;  // the last one wins, as with the hot zones
      under_index = s.tooltip_zone_count;
    }
    if (s.tooltip_zone_count < kMaxTooltips) ++s.tooltip_zone_count;
  }
  s.tooltip_hover = under_index;
  if (!under) return;
  // Copied out because under points into the list, and the push_back calls below may move its
  // items.
  const char16_t* text = under->text;
  constexpr float kSize = 14, kMaxWidth = 520, kPadX = 8, kPadY = 5;
  const float natural = m.width(text, kSize, kSlotText, kStyleRegular);
  const bool wrap = natural > kMaxWidth;
  const float tw = wrap ? kMaxWidth : natural;
  const float th = m.height(text, kSize, kSlotText, kStyleRegular, tw);
  const float bw = tw + 1 + 2 * kPadX, bh = th + 1 + 2 * kPadY;
  float x = s.pointer_x + 14, y = s.pointer_y + 22;
  // Kept between 8 and 1272: a 297 wide box with the pointer at 1250 would start at 1264 and is
  // moved to 975.
  x = std::max(8.0f, std::min(x, 1272.0f - bw));
  // Too low, the box flips above the pointer: at 700 a 27.8 high box would start at 722 and end
  // past 712, so it starts at 662.2. The top limit is applied last and wins.
  if (y + bh > 712.0f) y = s.pointer_y - 10 - bh;
  y = std::max(8.0f, y);
  const DesignRect box{x, y, bw, bh};
  list.push_back(draw::fill_rounded(box, 4, Fill::solid(0xF2120C1E)));
  list.push_back(draw::stroke_rounded(box, 4, 0xFF9678C8, 1.0f));
  DrawItem t = draw::text(text, DesignRect{x + kPadX, y + kPadY, tw + 1, th + 1}, kSize, kSlotText, s.palette.text,
                          kStyleRegular, kTextNear, kTextNear, wrap);
  // The box was sized from this text, so it is left out of fitting.
  t.fit = TextFit::kNone;
  list.push_back(t);
}

}  // namespace gm3::launcher
