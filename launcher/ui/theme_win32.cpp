#include "launcher/ui/theme_win32.h"

#include <vector>

#include "launcher/app/file_ops.h"
#include "launcher/app/text.h"
#include "launcher/ui/noise.h"
#include "launcher/ui/scene_win32.h"

namespace gm3::launcher {
namespace {

Theme g_theme;
SceneCache g_scene;

struct FontCacheEntry {
  int32_t slot;
  int32_t style;
  float size;
  Gdiplus::Font* font;
};
constexpr int kFontCacheSize = 128;
FontCacheEntry g_fonts[kFontCacheSize];
int g_font_count = 0;
// Fonts made while the cache is full: each lives until 32 later ones replace it.
Gdiplus::Font* g_overflow[32] = {};
int g_overflow_next = 0;

const wchar_t* w(const char16_t* t) { return reinterpret_cast<const wchar_t*>(t); }

void add_resource_font(HINSTANCE module, Gdiplus::PrivateFontCollection* collection, int id) {
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!found) return;
  HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return;
  const void* data = LockResource(loaded);
  const DWORD size = SizeofResource(module, found);
  if (!data || size == 0) return;
  collection->AddMemoryFont(data, static_cast<INT>(size));
}

bool usable(const Gdiplus::FontFamily* family) {
  return family && family->GetLastStatus() == Gdiplus::Ok && family->IsAvailable();
}

// The first of the serif faces a Windows system has, else GDI+'s generic serif family; where
// neither exists (a bare system) the generic sans-serif family or the first installed one, so
// that a slot is never empty.
Gdiplus::FontFamily* fallback_family() {
  for (const wchar_t* name : {L"Palatino Linotype", L"Book Antiqua", L"Georgia", L"Times New Roman"}) {
    auto* family = new Gdiplus::FontFamily(name);
    if (usable(family)) return family;
    delete family;
  }
  for (const Gdiplus::FontFamily* generic : {Gdiplus::FontFamily::GenericSerif(), Gdiplus::FontFamily::GenericSansSerif()})
    if (usable(generic)) return generic->Clone();
  Gdiplus::InstalledFontCollection installed;
  Gdiplus::FontFamily first;
  INT found = 0;
  if (installed.GetFamilyCount() > 0 && installed.GetFamilies(1, &first, &found) == Gdiplus::Ok && found == 1 &&
      usable(&first))
    return first.Clone();
  return nullptr;
}

// A picture of the folder: only an existing file, only when GDI+ decodes it with a size.
Gdiplus::Image* load_picture(const char16_t* folder, const char16_t* name) {
  if (!folder || !folder[0]) return nullptr;
  char16_t path[kPathCapacity];
  join_path(path, kPathCapacity, folder, name);
  if (!is_file(path)) return nullptr;
  Gdiplus::Image* image = Gdiplus::Image::FromFile(w(path));
  if (!image) return nullptr;
  if (image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0 || image->GetHeight() == 0) {
    delete image;
    return nullptr;
  }
  return image;
}

// Copies a buffer of 32-bit ARGB words into a new bitmap through a locked write buffer; the
// bitmap stays (unfilled) when its pixels cannot be locked.
Gdiplus::Bitmap* bitmap_from_words(const uint32_t* words, int width, int height) {
  auto* bitmap = new Gdiplus::Bitmap(width, height, PixelFormat32bppARGB);
  Gdiplus::Rect all(0, 0, width, height);
  Gdiplus::BitmapData data{};
  if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) == Gdiplus::Ok) {
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data.Scan0) + static_cast<ptrdiff_t>(y) * data.Stride);
      for (int x = 0; x < width; ++x) row[x] = words[static_cast<size_t>(y) * width + x];
    }
    bitmap->UnlockBits(&data);
  }
  return bitmap;
}

// A new font into the cache, or into the overflow ring once the cache is full.
Gdiplus::Font* keep_font(int32_t slot, int32_t style, float size, Gdiplus::Font* font) {
  if (g_font_count < kFontCacheSize) {
    g_fonts[g_font_count++] = FontCacheEntry{slot, style, size, font};
  } else {
    delete g_overflow[g_overflow_next];
    g_overflow[g_overflow_next] = font;
    g_overflow_next = (g_overflow_next + 1) % 32;
  }
  return font;
}

template <typename T>
void release(T*& p) {
  delete p;
  p = nullptr;
}

}  // namespace

Theme& theme() { return g_theme; }
SceneCache& scene_cache() { return g_scene; }

void release_scene_cache(SceneCache& c) {
  release(c.background);
  release(c.fog_a);
  release(c.fog_b);
  release(c.fog_c);
  release(c.lit_background);
  release(c.character);
  release(c.vignette);
  c = SceneCache{};
  c.scale = 1.0f;
}

Gdiplus::FontFamily* find_collection_family(Gdiplus::PrivateFontCollection* collection, const wchar_t* name) {
  if (!collection) return nullptr;
  const INT count = collection->GetFamilyCount();
  if (count <= 0) return nullptr;
  std::vector<Gdiplus::FontFamily> families(static_cast<size_t>(count));
  INT found = 0;
  collection->GetFamilies(count, families.data(), &found);
  for (INT i = 0; i < found; ++i) {
    WCHAR family_name[LF_FACESIZE] = {};
    if (families[i].GetFamilyName(family_name, LANG_NEUTRAL) == Gdiplus::Ok && lstrcmpW(family_name, name) == 0)
      return families[i].Clone();
  }
  return nullptr;
}

bool load_theme(HINSTANCE module, const char16_t* theme_folder) {
  Theme& t = g_theme;
  // Fonts.
  t.collection_a = new Gdiplus::PrivateFontCollection();
  t.collection_b = new Gdiplus::PrivateFontCollection();
  add_resource_font(module, t.collection_a, kFontCinzel);
  add_resource_font(module, t.collection_a, kFontCormorantLight);
  add_resource_font(module, t.collection_b, kFontCormorantItalic);
  // The Light instances we embed name their family "Cormorant Garamond Light" (a variable font
  // of the face reports "Cormorant Garamond"): either name is the face.
  t.slots[kSlotDisplay] = find_collection_family(t.collection_a, L"Cinzel");
  for (const wchar_t* name : {L"Cormorant Garamond", L"Cormorant Garamond Light"}) {
    if (!t.slots[kSlotText]) t.slots[kSlotText] = find_collection_family(t.collection_a, name);
    if (!t.slots[kSlotItalic]) t.slots[kSlotItalic] = find_collection_family(t.collection_b, name);
  }
  for (int i = 0; i < 3; ++i) {
    t.embedded[i] = t.slots[i] != nullptr;
    if (!t.slots[i]) t.slots[i] = fallback_family();
  }
  // The bold faces, only beside the embedded faces they belong to.
  t.collection_bold = new Gdiplus::PrivateFontCollection();
  add_resource_font(module, t.collection_bold, kFontCinzelBold);
  add_resource_font(module, t.collection_bold, kFontCormorantBold);
  if (t.embedded[kSlotDisplay]) t.bold[kSlotDisplay] = find_collection_family(t.collection_bold, L"Cinzel");
  if (t.embedded[kSlotText]) t.bold[kSlotText] = find_collection_family(t.collection_bold, L"Cormorant Garamond");
  for (auto*& family : t.bold)
    if (family && !family->IsStyleAvailable(Gdiplus::FontStyleBold)) release(family);
  // Pictures: logo, character, background (png, else jpg), fog.
  t.logo = load_picture(theme_folder, u"logo.png");
  t.character = load_picture(theme_folder, u"character.png");
  t.background = load_picture(theme_folder, u"background.png");
  if (!t.background) t.background = load_picture(theme_folder, u"background.jpg");
  if (Gdiplus::Image* fog = load_picture(theme_folder, u"fog.png")) {
    const INT fw = static_cast<INT>(fog->GetWidth()), fh = static_cast<INT>(fog->GetHeight());
    t.fog = new Gdiplus::Bitmap(fw, fh, PixelFormat32bppARGB);
    {
      Gdiplus::Graphics g(t.fog);
      g.DrawImage(fog, 0, 0, fw, fh);
    }
    delete fog;
  } else {
    std::vector<uint32_t> words(static_cast<size_t>(kFogWidth) * kFogHeight);
    generate_fog_texture(words.data(), kFogWidth);
    t.fog = bitmap_from_words(words.data(), kFogWidth, kFogHeight);
    t.fog_generated = true;
  }
  std::vector<uint32_t> words(static_cast<size_t>(kNoiseSize) * kNoiseSize);
  generate_noise_texture(words.data(), kNoiseSize);
  t.noise = bitmap_from_words(words.data(), kNoiseSize, kNoiseSize);
  return true;
}

void release_theme() {
  Theme& t = g_theme;
  release_scene_cache(g_scene);
  release(t.logo);
  release(t.character);
  release(t.background);
  release(t.fog);
  release(t.noise);
  for (auto*& slot : t.slots) release(slot);
  for (auto*& family : t.bold) release(family);
  release(t.collection_a);
  release(t.collection_b);
  release(t.collection_bold);
  t = Theme{};
}

Gdiplus::Font* get_font(int32_t slot, float em_size, int32_t style) {
  for (int i = 0; i < g_font_count; ++i)
    if (g_fonts[i].slot == slot && g_fonts[i].style == style && g_fonts[i].size == em_size) return g_fonts[i].font;
  Gdiplus::FontFamily* family = slot >= 0 && slot < 3 ? g_theme.slots[slot] : nullptr;
  if (!family) {
    // No theme loaded (or no face at all): a font by name, which GDI+ resolves as it can.
    return keep_font(slot, style, em_size, new Gdiplus::Font(L"Times New Roman", em_size, style, Gdiplus::UnitPixel));
  }
  // Bold from the real bold face where there is one.
  if ((style & Gdiplus::FontStyleBold) && slot >= 0 && slot < 2 && g_theme.bold[slot]) {
    auto* font = new Gdiplus::Font(g_theme.bold[slot], em_size, style, Gdiplus::UnitPixel);
    if (font->GetLastStatus() == Gdiplus::Ok) return keep_font(slot, style, em_size, font);
    delete font;
  }
  INT create_style = style;
  if (slot == kSlotItalic) {
    // The italic collection reports italic and not regular: its fonts are made italic.
    const BOOL italic = family->IsStyleAvailable(Gdiplus::FontStyleItalic);
    const Gdiplus::Status italic_status = family->GetLastStatus();
    const BOOL regular = family->IsStyleAvailable(Gdiplus::FontStyleRegular);
    const Gdiplus::Status regular_status = family->GetLastStatus();
    if (italic_status == Gdiplus::Ok && italic && (regular_status != Gdiplus::Ok || !regular))
      create_style |= Gdiplus::FontStyleItalic;
  }
  auto* font = new Gdiplus::Font(family, em_size, create_style, Gdiplus::UnitPixel);
  if (font->GetLastStatus() != Gdiplus::Ok) {
    delete font;
    font = new Gdiplus::Font(family, em_size, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
  }
  return keep_font(slot, style, em_size, font);
}

int font_cache_count() { return g_font_count; }

void clear_font_cache() {
  for (int i = 0; i < g_font_count; ++i) delete g_fonts[i].font;
  g_font_count = 0;
  for (auto*& f : g_overflow) release(f);
  g_overflow_next = 0;
}

}  // namespace gm3::launcher
