// HD textures: every host-to-local upload is named by a hash of its pixels, format and width;
// a textured primitive whose texture pages still hold exactly that upload can dump it as a
// PNG file and be drawn from a larger replacement picture of the same name.
#include "runtime/gpu/hd_textures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "runtime/core/log.h"
#include "runtime/gpu/png_reader.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/png_writer.h"

namespace gm3 {
namespace {

// Both constants take part in every file name, so changing either leaves existing dumps and
// replacement pictures under names that no longer match.
constexpr uint64_t kHashStart = 0x14650FB0739D0383ull;
constexpr uint64_t kHashPrime = 0x100000001B3ull;
constexpr int kMaxScale = 16;

// The last whole-row upload to one base pointer.
struct TextureUpload {
  uint32_t psm = 0, dbp = 0, dbw = 0, dsax = 0, dsay = 0, width = 0, height = 0;
  uint64_t content_hash = 0;
  // Taken just after the upload raised its pages' counts; a different fold at draw time means that
  // something wrote to one of the pages since.
  uint64_t page_fold = 0;
  std::vector<uint16_t> pages;
  std::vector<uint32_t> pixels;  // kept only while dumping
};

// One object holds the switches and all records. An upload files its description in uploads and
// raises generation for its pages, a draw looks the description up by base pointer and compares
// the counts, and a replacement loaded once stays in reps and texels for later frames.
struct HdTextures {
  bool initialised = false;
  bool dump = false;
  bool replace = true;
  std::string dump_dir = "textures/dump";
  std::string replace_dir = "textures/replace";
  uint32_t generation[kGsPages] = {};
  std::unordered_map<uint32_t, TextureUpload> uploads;
  std::unordered_set<std::string> dumped;
  uint32_t dump_count = 0;
  std::unordered_map<std::string, int32_t> cache;
  std::vector<GpuRep> reps;
  std::vector<uint32_t> texels;
};

HdTextures& hd() {
  static HdTextures* state = new HdTextures;  // lives to the process end
  return *state;
}

// Called by both the upload and the draw entry point, but only the first call reads the
// environment, so variables or a replacement folder that appear later go unnoticed until
// hd_textures_reset_for_tests().
void init_hd_textures() {
  HdTextures& s = hd();
  if (s.initialised) return;
  s.initialised = true;
  // An empty GM3_TEXDUMP or "0" means off, whereas an empty GM3_TEXREPLACE on the next line keeps
  // replacement on and just "0" stops it.
  if (const char* v = std::getenv("GM3_TEXDUMP")) s.dump = *v && std::strcmp(v, "0") != 0;
  if (const char* v = std::getenv("GM3_TEXREPLACE")) s.replace = std::strcmp(v, "0") != 0;
  if (const char* v = std::getenv("GM3_TEXDIR")) {
    s.dump_dir = std::string(v) + "/dump";
    s.replace_dir = std::string(v) + "/replace";
  }
  std::error_code ec;
  if (s.replace && !std::filesystem::is_directory(s.replace_dir, ec)) s.replace = false;
  if (s.dump) {
    std::filesystem::create_directories(s.dump_dir, ec);  // a failure shows as files not written
    log_printf("textures: dumping to %s", s.dump_dir.c_str());
  }
  if (s.replace) log_printf("textures: HD replacements from %s", s.replace_dir.c_str());
}

bool is_indexed(uint32_t psm) {
  return psm == kPsmT8 || psm == kPsmT4 || psm == kPsmT8H || psm == kPsmT4HL || psm == kPsmT4HH;
}
bool is_8bit_index(uint32_t psm) { return psm == kPsmT8 || psm == kPsmT8H; }

uint64_t hash_word(uint64_t h, uint32_t v) {
  for (int k = 0; k < 4; ++k) h = (h ^ ((v >> (8 * k)) & 0xFF)) * kHashPrime;
  return h;
}

// The pages of an upload's rectangle, row by row.
std::vector<uint16_t> page_list(uint32_t psm, uint32_t dbp, uint32_t dbw, uint32_t dsax, uint32_t dsay, uint32_t width,
                                uint32_t height) {
  uint32_t ws, hs;
  gs_page_shift(psm, &ws, &hs);
  const uint64_t per_row = gs_pages_per_row(psm, dbw ? dbw : 1);
  const uint64_t x1 = std::min<uint64_t>(uint64_t{dsax} + width - 1, 2047);
  const uint64_t y1 = std::min<uint64_t>(uint64_t{dsay} + height - 1, 2047);
  std::vector<uint16_t> pages;
  // Base 1024 is page 1024 / 32 = 32; each further page row adds per_row pages, and the modulo
  // wraps past the end of memory.
  for (uint64_t r = dsay >> hs; r <= (y1 >> hs); ++r)
    for (uint64_t c = dsax >> ws; c <= (x1 >> ws); ++c)
      pages.push_back(static_cast<uint16_t>((dbp / 32 + c + r * per_row) % kGsPages));
  return pages;
}

// Multiplying by 31 makes the position of each count matter: counts 3 and 5 give 3 * 31 + 5 = 98,
// and one more write to the first page gives 129.
uint64_t page_fold(const std::vector<uint16_t>& pages) {
  uint64_t fold = 0;
  for (uint16_t p : pages) fold = fold * 31 + hd().generation[p];
  return fold;
}

std::string dump_name(const TextureUpload& u, const GpuEnv& e, const uint32_t* clut) {
  char name[40];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(u.content_hash));
  if (!clut || !is_indexed(u.psm)) return name;
  // Only the colours the indexes can reach are hashed: all 256 for 8-bit indexes, or one block of
  // 16 for 4-bit ones, so CSA 17 picks block 17 % 16 = 1, colours 16 to 31.
  const uint32_t first = is_8bit_index(u.psm) ? 0 : (e.csa % 16) * 16, count = is_8bit_index(u.psm) ? 256 : 16;
  uint64_t h = kHashStart;
  for (uint32_t i = 0; i < count; ++i) h = hash_word(h, clut[first + i]);
  char suffix[20];
  std::snprintf(suffix, sizeof suffix, "_%016llx", static_cast<unsigned long long>(h));
  return std::string(name) + suffix;
}

uint32_t decode_upload_for_dump(const TextureUpload& u, const GpuEnv& e, const uint32_t* clut, uint32_t v) {
  const bool aem = e.flags & EF_AEM;
  auto palette = [&](uint32_t i) { return clut ? clut[i & 255] : 0u; };
  switch (u.psm) {
    case kPsmCt32: return v;
    case kPsmCt24: {
      const uint32_t rgb = v & 0xFFFFFF;
      return rgb | ((aem && rgb == 0) ? 0u : e.ta0 << 24);
    }
    case kPsmCt16:
    case kPsmCt16S: {
      // Each 5-bit channel goes to the top of its byte: 0x83E0 has green 31, giving 0x00F800, and
      // its set top bit selects ta1 on the next line.
      const uint32_t rgb = ((v & 0x1F) << 3) | (((v >> 5) & 0x1F) << 11) | (((v >> 10) & 0x1F) << 19);
      const uint32_t a = (v & 0x8000) ? e.ta1 : (aem && (v & 0x7FFF) == 0) ? 0 : e.ta0;
      return rgb | a << 24;
    }
    case kPsmT8:
    case kPsmT8H: return palette(v & 0xFF);
    default: return palette((e.csa % 16) * 16 + (v & 0xF));
  }
}

void dump_texture(const TextureUpload& u, const GpuEnv& e, const uint32_t* clut, const std::string& name) {
  HdTextures& s = hd();
  // The name is noted before the file check, so a texture drawn in every frame costs at most one
  // look at the disk.
  if (!s.dumped.insert(name).second) return;
  const std::string path = s.dump_dir + "/" + name + ".png";
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return;  // never overwritten, not counted
  std::vector<uint32_t> colours(u.pixels.size());
  for (size_t i = 0; i < colours.size(); ++i) {
    const uint32_t c = decode_upload_for_dump(u, e, clut, u.pixels[i]);
    const uint32_t a = (c & 0x80000000u) ? 255 : ((c >> 24) % 128) * 2;
    colours[i] = (c & 0xFFFFFF) | a << 24;  // the file keeps R, G and B
  }
  write_png(path, colours.data(), u.width, u.height);
  ++s.dump_count;
  if (s.dump_count <= 20 || s.dump_count % 100 == 0)
    log_printf("textures: dumped %s (%ux%u, %u textures so far)", name.c_str(), u.width, u.height, s.dump_count);
}

int32_t load_texture_replacement(const std::string& name, const TextureUpload& u) {
  HdTextures& s = hd();
  if (const auto it = s.cache.find(name); it != s.cache.end()) return it->second;
  int32_t result = -1;
  const std::string path = s.replace_dir + "/" + name + ".png";
  std::error_code ec;
  std::vector<uint32_t> px;
  int32_t w = 0, h = 0;
  if (!std::filesystem::exists(path, ec)) {
    // no replacement, no message
  } else if (!read_png_file(path.c_str(), px, &w, &h)) {
    log_printf("textures: cannot read %s", path.c_str());
  } else {
    const uint32_t W = static_cast<uint32_t>(w), H = static_cast<uint32_t>(h);
    const uint32_t k = W / u.width;
    // Both directions need the same whole factor from 1 to 16: 32x16 for a 16x8 upload gives 2,
    // while 32x8 fails because H / u.height is 1.
    if (W % u.width != 0 || H % u.height != 0 || H / u.height != k || k < 1 || k > kMaxScale) {
      log_printf("textures: %s is %dx%d, not a whole multiple of the original %ux%u - ignored", path.c_str(), w, h,
                 u.width, u.height);
    } else {
      result = static_cast<int32_t>(s.reps.size());
      s.reps.push_back(GpuRep{static_cast<uint32_t>(s.texels.size()), W, H, k, u.dsax, u.dsay, u.width, u.height});
      s.texels.reserve(s.texels.size() + px.size());
      // Brings file alpha 0..255 to the 0..128 scale: 255 becomes 128, 128 becomes 64 and 0 stays
      // 0.
      for (uint32_t c : px) s.texels.push_back((c & 0xFFFFFF) | (((c >> 24) + 1) / 2) << 24);
      log_printf("textures: loaded %s (%dx%d, %ux)", name.c_str(), w, h, k);
    }
  }
  // Failures are stored as well, so a missing or rejected file is looked for once and its message
  // isn't repeated on each draw.
  s.cache.emplace(name, result);
  return result;
}

}  // namespace

void track_texture_upload(uint32_t psm, uint32_t dbp, uint32_t dbw, uint32_t dsax, uint32_t dsay, uint32_t width,
                          uint32_t count, const uint32_t* pixels) {
  init_hd_textures();
  HdTextures& s = hd();
  if ((!s.dump && !s.replace) || width == 0) return;
  // Rounded up so that the pages of an incomplete last row still count as written: 100 pixels at
  // width 16 give 7 rows, and 7 * 16 = 112 differs from 100 in the check below.
  const uint32_t height = static_cast<uint32_t>((uint64_t{count} + width - 1) / width);
  std::vector<uint16_t> pages = page_list(psm, dbp, dbw, dsax, dsay, width, height);
  // Must come before the fold is taken, or the upload would look stale at once; it also makes
  // other uploads that share a page stale.
  for (uint16_t p : pages) ++s.generation[p];
  if (uint64_t{width} * height != count) {
    s.uploads.erase(dbp);  // a partial last row: no texture to name
    return;
  }
  TextureUpload& u = s.uploads[dbp];
  u.psm = psm;
  u.dbp = dbp;
  u.dbw = dbw;
  u.dsax = dsax;
  u.dsay = dsay;
  u.width = width;
  u.height = height;
  uint64_t h = hash_word(hash_word(kHashStart, width), psm);
  for (uint32_t i = 0; i < count; ++i) h = hash_word(h, pixels[i]);
  u.content_hash = h;
  u.page_fold = page_fold(pages);
  u.pages = std::move(pages);
  if (s.dump) u.pixels.assign(pixels, pixels + count);
  else u.pixels.clear();
}

void mark_texture_page_written(uint32_t page) { ++hd().generation[page % kGsPages]; }

uint32_t dump_or_replace_texture(const GpuEnv& env, const uint32_t clut[256], std::vector<GpuRep>& reps,
                                 IndexMap& rep_index) {
  init_hd_textures();
  HdTextures& s = hd();
  if ((!s.dump && !s.replace) || !(env.flags & EF_TEX)) return 0;
  const auto it = s.uploads.find(env.tbp);
  if (it == s.uploads.end()) return 0;
  const TextureUpload& u = it->second;
  // The same base read in another format or buffer width would show other texels than the uploaded
  // ones.
  if (u.psm != env.tpsm || u.dbw != env.tbw) return 0;
  if (page_fold(u.pages) != u.page_fold) return 0;  // written since the upload
  const std::string name = dump_name(u, env, clut);
  if (s.dump && !u.pixels.empty()) dump_texture(u, env, clut, name);
  if (!s.replace) return 0;
  int32_t index = load_texture_replacement(name, u);
  // A name with a palette hash has 33 characters; its first 16 are the texture's own hash, which
  // serves as a fallback for any palette.
  if (index < 0 && name.size() >= 17) index = load_texture_replacement(name.substr(0, 16), u);
  if (index < 0) return 0;
  if (const uint32_t* at = rep_index.find(static_cast<uint64_t>(index))) return *at;
  reps.push_back(s.reps[static_cast<size_t>(index)]);
  // The size after the push is the 1-based position, which leaves 0 free to mean no replacement.
  const uint32_t position = static_cast<uint32_t>(reps.size());
  rep_index.set(static_cast<uint64_t>(index), position);
  return position;
}

const std::vector<uint32_t>& hd_texture_texels() { return hd().texels; }

void hd_textures_reset_for_tests() { hd() = HdTextures{}; }

}  // namespace gm3
