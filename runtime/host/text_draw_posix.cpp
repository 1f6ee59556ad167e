// Overlay text with FreeType and the DejaVu fonts, laid out as GDI lays out one line:
// the em height is the font size, the line is ascent + descent high and centred in the box.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/host/text_draw.h"

namespace gm3 {
namespace {

constexpr const char* kFontFiles[3] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

// The tried flags are separate from the handles so that a failure is logged once and not attempted
// again for every line of text.
FT_Library g_library = nullptr;
bool g_library_tried = false;
FT_Face g_faces[3] = {};
bool g_face_tried[3] = {};

std::vector<uint32_t> g_scratch;
int g_scratch_w = 0, g_scratch_h = 0;
bool g_has_scratch = false;

// Returns the shared face for the kind, set to the requested size, or null when nothing can be
// drawn. Kinds other than 1 and 2 fall back to 0. As one face serves all sizes, the size is set on
// every call, and a later call for the same kind changes it under earlier users.
FT_Face face_for(int font_size, int font_kind) {
  if (!g_library_tried) {
    g_library_tried = true;
    if (FT_Init_FreeType(&g_library) != 0) {
      g_library = nullptr;
      log_printf("overlay: FreeType did not start; overlay text is not drawn");
    }
  }
  if (!g_library || font_size <= 0) return nullptr;
  const int k = font_kind == 1 ? 1 : font_kind == 2 ? 2 : 0;
  if (!g_face_tried[k]) {
    g_face_tried[k] = true;
    if (FT_New_Face(g_library, kFontFiles[k], 0, &g_faces[k]) != 0) {
      g_faces[k] = nullptr;
      log_printf("overlay: cannot open the font %s", kFontFiles[k]);
    }
  }
  FT_Face face = g_faces[k];
  if (face && FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font_size)) != 0) return nullptr;
  return face;
}

// UTF-8 to code points; a broken sequence gives U+FFFD.
std::vector<uint32_t> code_points(const std::string& text) {
  std::vector<uint32_t> out;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned c = s[i];
    size_t extra;
    uint32_t cp;
    if (c < 0x80) extra = 0, cp = c;
    else if ((c >> 5) == 6) extra = 1, cp = c & 0x1F;
    else if ((c >> 4) == 14) extra = 2, cp = c & 0x0F;
    else if ((c >> 3) == 30) extra = 3, cp = c & 0x07;
    else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // Keeps the loop from reading past the end. A text cut to E2 82 fails here, as 0 + 2 < 2 is
    // false.
    bool ok = i + extra < n;
    for (size_t k = 1; ok && k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      // Steps over one byte only, so a valid character right after a broken lead byte is still
      // decoded; a cut E2 82 therefore gives two U+FFFD.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// The advance of a line in whole pixels.
int line_width(FT_Face face, const std::vector<uint32_t>& cps) {
  FT_Pos pen = 0;
  for (uint32_t cp : cps) {
    if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) != 0) continue;
    pen += face->glyph->advance.x;
  }
  // Advances are in 1/64 pixel and are rounded once, at the end, so errors do not add up per
  // glyph: 671 gives (671 + 32) >> 6 = 10.
  return static_cast<int>((pen + 32) >> 6);
}

}  // namespace

int text_measure(const std::string& text, int font_size, int font_kind) {
  FT_Face face = face_for(font_size, font_kind);
  if (!face) return 0;
  return line_width(face, code_points(text));
}

bool text_scratch_create(int w, int h) {
  // Dropped before the size check, so a refused size leaves no scratch instead of the previous
  // one.
  g_has_scratch = false;
  g_scratch.clear();
  if (w <= 0 || h <= 0) return false;
  g_scratch.assign(static_cast<size_t>(w) * h, 0);
  g_scratch_w = w;
  g_scratch_h = h;
  g_has_scratch = true;
  return true;
}

const uint32_t* text_scratch_pixels() { return g_has_scratch ? g_scratch.data() : nullptr; }

void text_scratch_draw(const std::string& text, int font_size, int font_kind, int align, int w, int h) {
  if (!g_has_scratch) return;
  const int cw = std::min(w, g_scratch_w), ch = std::min(h, g_scratch_h);
  // Clearing comes before the font lookup, so the box ends up blank, not showing older text, when
  // no font is available.
  for (int i = 0; i < ch; ++i) std::fill_n(g_scratch.data() + static_cast<size_t>(i) * g_scratch_w, std::max(cw, 0), 0u);
  FT_Face face = face_for(font_size, font_kind);
  if (!face || cw <= 0 || ch <= 0) return;

  const std::vector<uint32_t> cps = code_points(text);
  const int ascent = static_cast<int>((face->size->metrics.ascender + 32) >> 6);
  // FreeType gives the descender as a negative number below the baseline, hence the sign change.
  const int descent = static_cast<int>((-face->size->metrics.descender + 32) >> 6);
  const int width = line_width(face, cps);
  // Placement uses the full w, not the clipped cw. Text wider than the box gets a negative start:
  // width 120 in a box of 100, centred, starts at -10 and loses both ends.
  const int x0 = align == 1 ? (w - width) / 2 : align == 2 ? w - width : 0;
  // With h 40, ascent 19 and descent 5 the baseline is (40 - 24) / 2 + 19 = 27.
  const int baseline = (h - (ascent + descent)) / 2 + ascent;

  FT_Pos pen = static_cast<FT_Pos>(x0) * 64;
  for (uint32_t cp : cps) {
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) continue;
    // The slot belongs to the face and is overwritten by the next FT_Load_Char, so its bitmap and
    // advance are used up within this pass.
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int gx = static_cast<int>((pen + 32) >> 6) + g->bitmap_left;
    const int gy = baseline - g->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r) {
      const int y = gy + static_cast<int>(r);
      if (y < 0 || y >= ch) continue;
      const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
      uint32_t* dst = g_scratch.data() + static_cast<size_t>(y) * g_scratch_w;
      for (unsigned c = 0; c < bm.width; ++c) {
        const int x = gx + static_cast<int>(c);
        if (x < 0 || x >= cw) continue;
        const uint32_t cov = src[c];
        const uint32_t old = (dst[x] >> 8) & 0xFF;
        // Where neighbouring glyphs overlap, the stronger coverage wins, so a faint edge cannot
        // erase a solid stroke already drawn.
        if (cov > old) dst[x] = 0xFF000000u | cov << 16 | cov << 8 | cov;
      }
    }
    pen += g->advance.x;
  }
}

}  // namespace gm3
