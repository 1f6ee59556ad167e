// HD textures through the GPU front end and the reference executor: switches and folders,
// names, dumps, staleness and replacements.
#include "runtime/gpu/hd_textures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/gpu/png_reader.h"
#include "runtime/gpu/renderer.h"
#include "runtime/graphics/display.h"
#include "runtime/graphics/png_writer.h"
#include "tests/support/host_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kTex = 32 * 32;  // texture base: page 32

const char* const kSwitches[] = {"GM3_TEXDUMP", "GM3_TEXREPLACE", "GM3_TEXDIR", "GM3_RENDERER", "GM3_HD_SCALE"};

// The name the module gives an upload: FNV-1a from 0x14650FB0739D0383 over width, psm, pixels.
uint64_t fnv(uint64_t h, uint32_t v) {
  for (int k = 0; k < 4; ++k) h = (h ^ ((v >> (8 * k)) & 0xFF)) * 0x100000001B3ull;
  return h;
}
// Computes the name apart from the module, so a change to the module's hash, its order or its
// number format shows up here as a file that isn't found.
std::string texture_name(uint32_t width, uint32_t psm, const std::vector<uint32_t>& px) {
  uint64_t h = fnv(fnv(0x14650FB0739D0383ull, width), psm);
  for (uint32_t v : px) h = fnv(h, v);
  char s[20];
  std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(h));
  return s;
}
std::string palette_suffix(const uint32_t* colours, uint32_t n) {
  uint64_t h = 0x14650FB0739D0383ull;
  for (uint32_t i = 0; i < n; ++i) h = fnv(h, colours[i]);
  char s[20];
  std::snprintf(s, sizeof s, "_%016llx", static_cast<unsigned long long>(h));
  return s;
}

// Makes pixels that vary with index and seed: ramp(n, 1)[1] is 0x80000000 | (0x010305 + 0x402010)
// = 0x80412315. The mask drops carries past the colour bytes, which keeps alpha at 0x80, so tests
// can compare a picture against px | 0xFF000000.
std::vector<uint32_t> ramp(uint32_t n, uint32_t seed) {
  std::vector<uint32_t> px(n);
  for (uint32_t i = 0; i < n; ++i) px[i] = (0x80000000u | (i * 0x00010305u + seed * 0x00402010u)) & 0x80FFFFFFu;
  return px;
}

// Drives the module through the renderer's queue and not by calling it directly. upload() records
// a texture, draw() makes the module dump or replace it and returns the resulting rep, and the
// effect is then read from the dump folder, the log or the picture that present() returns.
class HdTextures : public ::testing::Test {
 protected:
  // Points the folders into a temporary directory. No replacement folder exists there yet, so
  // replacement stays off until a test creates one and calls start() again.
  void SetUp() override {
    for (const char* v : kSwitches) test::unset_env_var(v);
    test::set_env_var("GM3_TEXDIR", dir_.str());
    start();
  }
  void TearDown() override {
    for (const char* v : kSwitches) test::unset_env_var(v);
    hd_textures_reset_for_tests();
    renderer_reset_for_tests();
  }
  // A fresh module and executor (the switches are read at the first use).
  void start(const char* scale = "1") {
    // Has to be repeated after a test changes a variable or creates the replacement folder,
    // because the module looks at them once only.
    hd_textures_reset_for_tests();
    renderer_reset_for_tests();
    test::set_env_var("GM3_RENDERER", "gpu-emu");
    test::set_env_var("GM3_HD_SCALE", scale);
    select_renderer();
  }
  // The folders as the module names them: GM3_TEXDIR followed by "/dump" and "/replace".
  std::string dump_dir() const { return dir_.str() + "/dump"; }
  std::string replace_dir() const { return dir_.str() + "/replace"; }
  // tw and th are powers of two, so the defaults 4 and 3 describe 16 x 8 texels. Base, format and
  // buffer width have to match those of the upload, or the module finds no texture to dump or
  // replace.
  static GpuEnv texture(uint32_t psm = kPsmCt32, uint32_t tw = 4, uint32_t th = 3, uint32_t csa = 0) {
    GpuEnv e{};
    e.fbw = 1;
    e.zpsm = 0x30;
    e.flags = EF_TEX | EF_FST | EF_TCC;
    e.tfx = 1;  // DECAL: the texel is the colour
    e.tbp = kTex;
    e.tbw = 1;
    e.tpsm = psm;
    e.tw = tw;
    e.th = th;
    e.csa = csa;
    return e;
  }
  // A 1:1 textured sprite over (0, 0) .. (w, h); returns the frame's rep of it.
  static uint32_t draw(const GpuEnv& e, float w, float h, const uint32_t* clut = nullptr) {
    static const uint32_t none[256] = {};
    GsVertex v[3] = {};
    v[1].x = v[1].u = w;
    v[1].y = v[1].v = h;
    v[0].q = v[1].q = 1;
    gpu_queue_primitive(e, clut ? clut : none, 1, 6, v, 0, 0, 63, 63);
    return gpu_current_frame().envs[gpu_current_frame().prims.back().env].rep;
  }
  // The row count follows from the size of px, so 100 pixels at width 16 make an upload with a
  // partial last row.
  static void upload(uint32_t psm, uint32_t bp, uint32_t x, uint32_t y, uint32_t w, const std::vector<uint32_t>& px) {
    gpu_queue_upload(psm, bp, 1, x, y, w, static_cast<uint32_t>(px.size()), px.data());
  }
  // Also ends the frame: tests that ignore the picture call it so that the next draws begin with
  // an empty replacement list.
  static std::vector<uint32_t> present(uint32_t w, uint32_t h) {
    DisplayDesc d{};
    d.fbw = 1;
    d.width = static_cast<int32_t>(w);
    d.height = static_cast<int32_t>(h);
    std::vector<uint32_t> pic;
    gpu_present_frame(d, &pic);
    return pic;
  }
  size_t dumped_files() const {
    size_t n = 0;
    std::error_code ec;
    // With the error code, a missing folder counts as 0 files and doesn't throw.
    for (const auto& e : fs::directory_iterator(dump_dir(), ec)) n += e.path().extension() == ".png";
    return n;
  }
  test::TempDir dir_;
};

TEST_F(HdTextures, SwitchesAndFolders) {
  struct Case {
    const char* dump;     // null: unset
    const char* replace;  // null: unset
    bool folder;          // the replacement folder exists
    bool dumping, replacing;
  };
  // The empty string differs by switch: it turns dumping off but leaves replacement on. "00" isn't
  // "0", so it leaves replacement on too, and without the folder even "1" can't turn it on.
  const Case cases[] = {
      {nullptr, nullptr, false, false, false}, {nullptr, nullptr, true, false, true}, {"1", nullptr, false, true, false},
      {"0", "", true, false, true},            {"", "0", true, false, false},       {"yes", "00", true, true, true},
      {nullptr, "1", false, false, false},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove_all(dump_dir(), ec);
    if (c.folder) fs::create_directories(replace_dir());
    else fs::remove_all(replace_dir(), ec);
    for (const char* v : {"GM3_TEXDUMP", "GM3_TEXREPLACE"}) test::unset_env_var(v);
    if (c.dump) test::set_env_var("GM3_TEXDUMP", c.dump);
    if (c.replace) test::set_env_var("GM3_TEXREPLACE", c.replace);
    start();
    // Created after start(), so messages from choosing the renderer stay out; the module reports
    // its switches at the upload below.
    test::LogCapture log;
    upload(kPsmCt32, kTex, 0, 0, 16, ramp(128, 1));
    draw(texture(), 16, 8);
    const std::string label = std::string(c.dump ? c.dump : "-") + "/" + (c.replace ? c.replace : "-") + "/" +
                              (c.folder ? "folder" : "none");
    EXPECT_EQ(log.count("textures: dumping to " + dump_dir()), c.dumping ? 1 : 0) << label << log.text();
    EXPECT_EQ(log.count("textures: HD replacements from " + replace_dir()), c.replacing ? 1 : 0) << label << log.text();
    EXPECT_EQ(dumped_files(), c.dumping ? 1u : 0u) << label;
    if (!c.dumping && !c.replacing) {
      EXPECT_EQ(log.text(), "") << label;
    }
    present(1, 1);
  }
}

TEST_F(HdTextures, DumpsAreNamedByContentAndNeverOverwritten) {
  test::set_env_var("GM3_TEXDUMP", "1");
  start();
  const std::vector<uint32_t> px = ramp(128, 2);
  upload(kPsmCt32, kTex, 0, 0, 16, px);
  EXPECT_EQ(draw(texture(), 16, 8), 0u);
  const std::string name = texture_name(16, kPsmCt32, px);
  std::vector<uint32_t> back;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(read_png_file((dump_dir() + "/" + name + ".png").c_str(), back, &w, &h)) << name;
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 8);
  for (size_t i = 0; i < px.size(); ++i) ASSERT_EQ(back[i], px[i] | 0xFF000000u) << i;  // the RGB of the upload

  // The same pixels at another base: the same name, no second file; another width or format: another name.
  upload(kPsmCt32, kTex + 64, 0, 0, 16, px);
  GpuEnv moved = texture();
  moved.tbp = kTex + 64;
  draw(moved, 16, 8);
  EXPECT_EQ(dumped_files(), 1u);
  upload(kPsmCt32, kTex, 0, 0, 32, px);
  draw(texture(kPsmCt32, 5, 2), 32, 4);
  EXPECT_TRUE(fs::exists(dump_dir() + "/" + texture_name(32, kPsmCt32, px) + ".png"));
  upload(kPsmCt24, kTex, 0, 0, 16, px);
  draw(texture(kPsmCt24), 16, 8);
  EXPECT_TRUE(fs::exists(dump_dir() + "/" + texture_name(16, kPsmCt24, px) + ".png"));
  EXPECT_EQ(dumped_files(), 3u);

  // A 4-bit texture drawn with two CSA values: two names, each with its 16 colours' hash.
  uint32_t clut[256];
  for (uint32_t i = 0; i < 256; ++i) clut[i] = 0x80000000u | i * 0x010203u;
  std::vector<uint32_t> indexes(16 * 8);
  for (size_t i = 0; i < indexes.size(); ++i) indexes[i] = i % 16;
  upload(kPsmT4, kTex, 0, 0, 16, indexes);
  draw(texture(kPsmT4, 4, 3, 0), 16, 8, clut);
  // CSA 17 wraps to block 17 % 16 = 1, that is colours 16 to 31, hence clut + 16 below.
  draw(texture(kPsmT4, 4, 3, 17), 16, 8, clut);
  const std::string t4 = texture_name(16, kPsmT4, indexes);
  EXPECT_TRUE(fs::exists(dump_dir() + "/" + t4 + palette_suffix(clut, 16) + ".png"));
  EXPECT_TRUE(fs::exists(dump_dir() + "/" + t4 + palette_suffix(clut + 16, 16) + ".png"));

  // A file already there is kept and not counted.
  const std::vector<uint32_t> other = ramp(128, 3);
  const std::string taken = dump_dir() + "/" + texture_name(16, kPsmCt32, other) + ".png";
  { std::FILE* f = std::fopen(taken.c_str(), "wb"); std::fputs("mine", f); std::fclose(f); }
  test::LogCapture log;
  upload(kPsmCt32, kTex, 0, 0, 16, other);
  draw(texture(), 16, 8);
  EXPECT_EQ(test::read_file(taken), "mine");
  const std::vector<uint32_t> third = ramp(128, 4);
  upload(kPsmCt32, kTex, 0, 0, 16, third);
  draw(texture(), 16, 8);
  // Five files came before: three direct-colour ones and two 4-bit ones. The file that was already
  // there adds nothing, so this one is the sixth.
  EXPECT_EQ(log.count("(16x8, 6 textures so far)"), 1) << log.text();
}

TEST_F(HdTextures, OnlyTheFirstTwentyAndEveryHundredthDumpIsLogged) {
  test::set_env_var("GM3_TEXDUMP", "1");
  start();
  test::LogCapture log;
  for (uint32_t k = 0; k < 200; ++k) {
    // Each pair of pixels is different, so every round gives a new name and a new dump.
    upload(kPsmCt32, kTex, 0, 0, 2, {k, k + 1});
    draw(texture(kPsmCt32, 1, 0), 2, 1);
  }
  EXPECT_EQ(log.count("textures: dumped "), 22);  // 1 to 20, 100 and 200
  EXPECT_EQ(log.count(", 100 textures so far)"), 1);
  EXPECT_EQ(log.count(", 21 textures so far)"), 0);
}

TEST_F(HdTextures, TexturesGoStaleWhenTheirPagesAreWritten) {
  test::set_env_var("GM3_TEXDUMP", "1");
  struct Case {
    const char* what;
    void (*write)();
  };
  // Staleness is kept per page, not per pixel: the draw at (50, 20) and the copy to (40, 0) miss
  // the 16 x 8 texture but land in its page. Base kTex + 8 is (1024 + 8) / 32 = 32, the same page
  // again, though recorded under its own base. The partial-row upload removes the record at kTex
  // altogether.
  const Case cases[] = {
      {"a draw into its page", [] {
         GpuEnv target{};
         target.fbp = kTex;
         target.fbw = 1;
         target.zpsm = 0x30;
         GsVertex v[3] = {};
         v[0].x = 50;
         v[0].y = 20;
         static const uint32_t none[256] = {};
         gpu_queue_primitive(target, none, 0, 0, v, 0, 0, 63, 63);
       }},
      {"a copy onto it", [] { gpu_queue_local_copy(kPsmCt32, 0, 1, 0, 0, kPsmCt32, kTex, 1, 40, 0, 4, 4); }},
      {"an overlapping upload elsewhere", [] { upload(kPsmCt32, kTex + 8, 0, 0, 4, ramp(16, 9)); }},
      {"a partial-row upload at its base", [] { upload(kPsmCt32, kTex, 0, 0, 16, ramp(100, 9)); }},
  };
  for (const Case& c : cases) {
    start();
    // Comes after start() and before the first upload, which makes the module create the folder
    // again. Without both steps, the remembered name or the file from the case before would
    // prevent a second dump of the same pixels.
    fs::remove_all(dump_dir());
    const std::vector<uint32_t> px = ramp(128, 5);
    upload(kPsmCt32, kTex, 0, 0, 16, px);
    c.write();
    draw(texture(), 16, 8);
    EXPECT_EQ(dumped_files(), 0u) << c.what;
    upload(kPsmCt32, kTex, 0, 0, 16, px);  // uploaded again: fresh
    draw(texture(), 16, 8);
    EXPECT_EQ(dumped_files(), 1u) << c.what;
    present(1, 1);
  }
}

TEST_F(HdTextures, ATwiceAsLargeReplacementIsDrawnInsideItsRectangleOnly) {
  fs::create_directories(replace_dir());
  start();
  // A 32 x 8 texture, then its left half uploaded again: the left half is the named texture.
  upload(kPsmCt32, kTex, 0, 0, 32, ramp(256, 6));
  const std::vector<uint32_t> left = ramp(128, 7);
  upload(kPsmCt32, kTex, 0, 0, 16, left);
  // The replacement: 32 x 16 texels, texel (x, y) = (x, y, 0x55), opaque.
  std::vector<uint32_t> big(32 * 16);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 32; ++x) big[y * 32 + x] = x | y << 8 | 0x55u << 16;
  // The file is looked for at the first draw, not at the upload, so writing it here is in time.
  write_png(replace_dir() + "/" + texture_name(16, kPsmCt32, left) + ".png", big.data(), 32, 16);
  test::LogCapture log;
  // Describes 32 x 8 texels, twice the width of the recorded upload; the module accepts this
  // because it compares base, format and buffer width, not the texture size.
  const GpuEnv e = texture(kPsmCt32, 5, 3);
  EXPECT_EQ(draw(e, 32, 8), 1u);
  EXPECT_EQ(draw(e, 32, 8), 1u);  // the same replacement: the same position in the frame's list
  EXPECT_EQ(gpu_current_frame().reps.size(), 1u);
  EXPECT_EQ(log.count("textures: loaded " + texture_name(16, kPsmCt32, left) + " (32x16, 2x)"), 1) << log.text();
  const std::vector<uint32_t> pic = present(32, 8);
  ASSERT_EQ(pic.size(), 32u * 8);
  // Pixel (x, y) samples the replacement at (2x + 1, 2y + 1): the finer grid at the centre.
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 32; ++x) {
      // Pixel (3, 2) takes texel (7, 5), so it must be 0xFF550507; from x = 16 on, the first
      // upload shows through.
      const uint32_t want = x < 16 ? 0xFF550000u | (2 * x + 1) | (2 * y + 1) << 8 : 0xFF000000u | ramp(256, 6)[y * 32 + x];
      ASSERT_EQ(pic[y * 32 + x], want) << x << "," << y;
    }
  EXPECT_EQ(hd_texture_texels().size(), 32u * 16);
  EXPECT_EQ(hd_texture_texels()[0] >> 24, 128u);  // no alpha in the file: opaque, on the console's scale
}

TEST_F(HdTextures, ReplacementSizesAndPaletteNames) {
  fs::create_directories(replace_dir());
  start();
  test::LogCapture log;
  struct Case {
    uint32_t k;
    bool used;
  };
  const Case cases[] = {{1, true}, {16, true}, {17, false}};
  uint32_t seed = 10;
  for (const Case& c : cases) {
    // A new seed gives new pixels and so a new name, since a verdict already kept for a name would
    // hide the next case.
    const std::vector<uint32_t> px = ramp(2, ++seed);
    upload(kPsmCt32, kTex, 0, 0, 2, px);
    const std::string name = texture_name(2, kPsmCt32, px);
    const std::vector<uint32_t> big(size_t{2} * c.k * c.k, 0x123456);
    write_png(replace_dir() + "/" + name + ".png", big.data(), 2 * c.k, c.k);
    EXPECT_EQ(draw(texture(kPsmCt32, 1, 0), 2, 1) != 0, c.used) << c.k;
    EXPECT_EQ(log.count(name + ".png is " + std::to_string(2 * c.k) + "x" + std::to_string(c.k) +
                        ", not a whole multiple of the original 2x1 - ignored"),
              c.used ? 0 : 1)
        << log.text();
    draw(texture(kPsmCt32, 1, 0), 2, 1);  // the verdict is kept: no second message
  }
  EXPECT_EQ(log.count("not a whole multiple"), 1);
  // An unreadable file: one message, then drawn from GS memory.
  const std::vector<uint32_t> bad = ramp(2, 50);
  upload(kPsmCt32, kTex, 0, 0, 2, bad);
  const std::string bad_path = replace_dir() + "/" + texture_name(2, kPsmCt32, bad) + ".png";
  { std::FILE* f = std::fopen(bad_path.c_str(), "wb"); std::fputs("not a png", f); std::fclose(f); }
  EXPECT_EQ(draw(texture(kPsmCt32, 1, 0), 2, 1), 0u);
  EXPECT_EQ(draw(texture(kPsmCt32, 1, 0), 2, 1), 0u);
  EXPECT_EQ(log.count("textures: cannot read " + bad_path), 1);

  // Indexed: the file with both hashes wins; without it, the texture's own name serves every palette.
  uint32_t clut[256];
  for (uint32_t i = 0; i < 256; ++i) clut[i] = 0x80000000u | i;
  const std::vector<uint32_t> idx = {1, 2};
  upload(kPsmT8, kTex, 0, 0, 2, idx);
  const std::string t8 = texture_name(2, kPsmT8, idx);
  const std::vector<uint32_t> a(4, 0xAA), b(4, 0xBB);
  write_png(replace_dir() + "/" + t8 + ".png", a.data(), 2, 1);
  write_png(replace_dir() + "/" + t8 + palette_suffix(clut, 256) + ".png", b.data(), 2, 1);
  // Ends the frame, whose list already holds the replacements for factors 1 and 16, so the count
  // of 2 below covers just the palette draws.
  present(1, 1);
  const GpuEnv e8 = texture(kPsmT8, 1, 0);
  draw(e8, 2, 1, clut);
  uint32_t other[256];
  // Flipping the second colour byte changes the palette hash; no file has that one, so the draw
  // falls back to the picture named by the texture alone.
  for (uint32_t i = 0; i < 256; ++i) other[i] = clut[i] ^ 0xFF00;
  draw(e8, 2, 1, other);
  const GpuFrame& f = gpu_current_frame();
  ASSERT_EQ(f.reps.size(), 2u);
  // off counts from the start of one array shared by all loaded pictures: 2 and 512 texels came
  // first, so these two start at 514 and 516.
  EXPECT_EQ(hd_texture_texels()[f.reps[0].off] & 0xFFFFFF, 0xBBu);
  EXPECT_EQ(hd_texture_texels()[f.reps[1].off] & 0xFFFFFF, 0xAAu);
}

}  // namespace
}  // namespace gm3
