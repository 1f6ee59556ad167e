// The loading screen: its artwork (read here from the PNG files in the source tree, as the
// Windows program embeds them), the glyph table, the percentage text, the storm's schedule,
// the mist and lightning arithmetic, the thunder's volume, and a golden picture.
#include "runtime/gpu/loading_screen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/gpu/png_reader.h"
#include "runtime/host/settings.h"
#include "tests/support/golden_pam.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

// Runs the loading screen without a window or embedded resources. The fixture fills a map with the
// artwork files and installs a finder that serves them, so a test can replace or erase an entry
// before loading. Loading decodes into the artwork shared by the whole process, which the compose
// helper then draws from; the fixture therefore resets artwork, storm, finder and settings around
// each test. Expected pixels and samples are worked out from the drawing arithmetic, and one
// complete frame is compared with a stored picture.
const std::string kArtwork = std::string(GM3_SOURCE_DIR) + "/runtime/gpu/loading_artwork/";
const std::map<int, std::string> kFiles = {
    {201, "background.png"}, {202, "title.png"},   {203, "labels.png"},  {204, "font.png"},
    {205, "glyphs.txt"},     {206, "mist.png"},    {207, "thunder1.wav"}, {208, "thunder2.wav"}};

// The resources a finder hands out; tests change them.
std::map<int, std::string>& resources() {
  static std::map<int, std::string> r;
  return r;
}
// A plain function, because the hook takes a function pointer that cannot carry captures; its data
// has to come from resources(). The pointers it hands out refer into the map's strings, so
// changing or erasing an entry invalidates them.
bool finder(int number, LoadingResource* out) {
  auto it = resources().find(number);
  if (it == resources().end()) return false;
  out->data = reinterpret_cast<const uint8_t*>(it->second.data());
  out->size = it->second.size();
  return true;
}

// A tiny PNG of our own: w x h RGBA pixels, stored (uncompressed) deflate blocks.
std::string tiny_png(int w, int h, const std::vector<uint32_t>& px) {
  // PNG stores its lengths and sizes with the high byte first.
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  std::string raw;
  for (int y = 0; y < h; ++y) {
    // Each PNG row begins with its filter type; 0 means the bytes are stored unfiltered.
    raw += '\0';
    for (int x = 0; x < w; ++x)
      for (int k = 0; k < 4; ++k) raw += static_cast<char>((px[static_cast<size_t>(y) * w + x] >> (8 * k)) & 255);
  }
  std::string z = "\x78\x01";
  // Marks a single, final stored block. Its length follows with the low byte first and then
  // complemented, so the raw data must stay below 65536 bytes; a 1 x 1 picture has 5.
  z += '\x01';
  z += static_cast<char>(raw.size() & 255);
  z += static_cast<char>(raw.size() >> 8);
  z += static_cast<char>(~raw.size() & 255);
  z += static_cast<char>((~raw.size() >> 8) & 255);
  // The zlib checksum is left zero, as are the chunk checksums below, so these pictures need a
  // decoder that does not verify them.
  z += raw + std::string(4, '\0');
  auto chunk = [&](const char* kind, const std::string& data) { return be32(uint32_t(data.size())) + kind + data + be32(0); };
  // Eight bits per channel, colour type 6 (RGBA). The explicit length keeps the zero bytes, at
  // which a plain literal would end.
  const std::string ihdr = be32(uint32_t(w)) + be32(uint32_t(h)) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

class LoadingScreen : public ::testing::Test {
 protected:
  // Some tests call this again in mid-test to undo their changes to the resources, so it must
  // restore everything from any state.
  void SetUp() override {
    loading_screen_reset_for_tests();
    resources().clear();
    for (const auto& [n, name] : kFiles) resources()[n] = test::read_file(kArtwork + name);
    set_loading_resource_finder_for_tests(&finder);
    settings_reset_for_tests();
  }
  // Removing the finder matters for other tests in the same program, which would otherwise be
  // served this map.
  void TearDown() override {
    set_loading_resource_finder_for_tests(nullptr);
    loading_screen_reset_for_tests();
    settings_reset_for_tests();
  }
  // The state is thrown away, but the decoded images live in the shared artwork, so compose()
  // works afterwards. A new state each time also means each call really decodes again.
  bool load() {
    LoadingScreenState state;
    return load_loading_screen_artwork(state);
  }
  // By default the storm stands still and now is 0, so equal arguments must give equal pictures.
  std::vector<uint32_t> compose(int w, int h, int stage, float p, int done, int total, uint32_t now = 0,
                                bool animate = false) {
    std::vector<uint32_t> pic(static_cast<size_t>(w) * h, 0);
    compose_loading_screen(pic.data(), w, h, stage, p, done, total, now, animate);
    return pic;
  }
};

TEST_F(LoadingScreen, TheArtworkHasTheListedFormatsAndSizes) {
  ASSERT_TRUE(load());
  // 205 is left out because it is text. The label sheet's 1920 x 180 is what the composer's three
  // columns of 640 and five rows of 36 need.
  struct Case {
    int number, w, h;
  } cases[] = {{201, 1280, 672}, {202, 1100, 840}, {203, 1920, 180}, {204, 374, 48}, {206, 600, 560}};
  for (const Case& c : cases) {
    LoadingResource r;
    ASSERT_TRUE(find_loading_resource(c.number, &r));
    std::vector<uint32_t> px;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(decode_png(r.data, r.size, px, &w, &h));
    EXPECT_EQ(w, c.w) << c.number;
    EXPECT_EQ(h, c.h) << c.number;
  }
  // The thunder: PCM 16-bit mono 22,050 Hz with a 44-byte header, 3.2 s and 3.6 s.
  for (auto [number, seconds] : {std::pair{207, 3.2}, std::pair{208, 3.6}}) {
    const std::string& wav = resources()[number];
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    uint16_t format, channels, bits;
    uint32_t rate, bytes;
    // memcpy reads the fields without alignment trouble; the values come out right on a
    // little-endian machine, as WAV stores the low byte first.
    std::memcpy(&format, wav.data() + 20, 2);
    std::memcpy(&channels, wav.data() + 22, 2);
    std::memcpy(&rate, wav.data() + 24, 4);
    std::memcpy(&bits, wav.data() + 34, 2);
    std::memcpy(&bytes, wav.data() + 40, 4);
    EXPECT_EQ(format, 1);
    EXPECT_EQ(channels, 1);
    EXPECT_EQ(rate, 22050u);
    EXPECT_EQ(bits, 16);
    // 3.2 s at 22,050 samples a second is 70,560 samples, or 141,120 bytes.
    EXPECT_EQ(bytes, static_cast<uint32_t>(22050 * seconds) * 2);
    // Nothing may follow the samples, since scaled_thunder scales everything after the header and
    // would damage a trailing chunk.
    EXPECT_EQ(wav.size(), 44 + bytes);
  }
}

TEST_F(LoadingScreen, TheGlyphTableIsReadAsShipped) {
  ASSERT_TRUE(load());
  // Each entry is code, x, width and advance. The widths exceed the advances by 8, which matches
  // the composer drawing each glyph 4 units left of the pen.
  const int shipped[][4] = {{48, 0, 26, 18},   {49, 26, 18, 10},  {50, 44, 25, 17},  {51, 69, 23, 15},
                            {52, 92, 25, 17},  {53, 117, 23, 15}, {54, 140, 25, 17}, {55, 165, 23, 15},
                            {56, 188, 25, 17}, {57, 213, 25, 17}, {37, 238, 29, 21}, {40, 267, 18, 10},
                            {41, 285, 18, 10}, {32, 303, 16, 8},  {111, 319, 31, 23}, {102, 350, 24, 16}};
  for (const auto& g : shipped) {
    EXPECT_EQ(loading_glyph(g[0]).x, g[1]) << g[0];
    EXPECT_EQ(loading_glyph(g[0]).width, g[2]) << g[0];
    EXPECT_EQ(loading_glyph(g[0]).advance, g[3]) << g[0];
  }
  EXPECT_EQ(loading_glyph('A').width, 0);
  EXPECT_EQ(loading_glyph('0' + 128).x, 0);  // code mod 128
  EXPECT_EQ(loading_glyph('0' + 128).width, 26);
}

TEST_F(LoadingScreen, GlyphLinesOutsideOneTo127AreIgnoredAndLaterLinesWin) {
  // Covers codes just outside both ends of the range, a line without numbers, a repeated code with
  // a carriage return, a line that is too short, and a last line without a newline.
  resources()[205] = "0 1 2 3\n128 1 2 3\n65 10 20 30\nnot a line\n65 11 21 31\r\n66 5 6\n127 1 1 1";
  ASSERT_TRUE(load());
  EXPECT_EQ(loading_glyph(0).width, 0);
  EXPECT_EQ(loading_glyph('A').x, 11);
  EXPECT_EQ(loading_glyph('A').advance, 31);
  EXPECT_EQ(loading_glyph('B').width, 0);  // three numbers only
  EXPECT_EQ(loading_glyph(127).width, 1);
}

TEST_F(LoadingScreen, MissingOrBrokenArtworkIsReportedOnce) {
  struct Case {
    int drop;       // resource taken away (0: none)
    int garble;     // resource made undecodable (0: none)
    const char* message;
    bool ok;
  } cases[] = {
      {203, 0, "d3d11: loading screen artwork missing (resource 203)", false},
      {201, 0, "d3d11: loading screen artwork missing (resource 201)", false},
      {0, 204, "d3d11: loading screen artwork could not be decoded", false},
      {206, 0, nullptr, true},  // the mist is optional
      {0, 206, nullptr, true},
      {207, 0, nullptr, true},
  };
  for (const Case& c : cases) {
    // Brings back the full set of resources, as the previous case may have erased or garbled one.
    SetUp();
    if (c.drop) resources().erase(c.drop);
    if (c.garble) resources()[c.garble] = "garbage";
    test::LogCapture log;
    LoadingScreenState state;
    EXPECT_EQ(load_loading_screen_artwork(state), c.ok) << c.drop << " " << c.garble;
    // The same state is passed again: the message count of 1 below would become 2 if the loader
    // retried.
    EXPECT_EQ(load_loading_screen_artwork(state), c.ok);  // remembered, not tried again
    if (c.message) EXPECT_EQ(log.count(c.message), 1) << log.text();
    else EXPECT_EQ(log.count("d3d11: loading screen"), 0) << log.text();
    // A missing thunder silences only itself; the load succeeds and the other sound is still
    // there.
    if (c.drop == 207) {
      EXPECT_TRUE(state.sounds[0].empty());
      EXPECT_FALSE(state.sounds[1].empty());
    }
  }
}

TEST_F(LoadingScreen, ThunderPlaysAtHalfTheRecordedAmplitudeTimesTheVolume) {
  // The filler bytes stand in for a header, so a change to any of the 44 would show.
  std::string wav(44, 'h');
  for (int16_t s : {int16_t(3), int16_t(-3), int16_t(32767), int16_t(-32768), int16_t(101)})
    wav.append(reinterpret_cast<const char*>(&s), 2);
  wav += 'x';  // a last odd byte is no whole sample
  const LoadingResource r{reinterpret_cast<const uint8_t*>(wav.data()), wav.size()};
  auto samples = [](const std::vector<uint8_t>& out) {
    std::vector<int16_t> v;
    for (size_t i = 44; i + 1 < out.size(); i += 2) v.push_back(static_cast<int16_t>(out[i] | out[i + 1] << 8));
    return v;
  };
  const std::vector<uint8_t> full = scaled_thunder(r, 100);
  EXPECT_EQ(std::string(full.begin(), full.begin() + 44), std::string(44, 'h'));
  EXPECT_EQ(full.back(), 'x');
  // Halves are cut toward zero: 32767 gives 16383.5 and so 16383, while 101 gives 50.5 and so 50.
  EXPECT_EQ(samples(full), (std::vector<int16_t>{1, -1, 16383, -16384, 50}));
  EXPECT_EQ(samples(scaled_thunder(r, 0)), (std::vector<int16_t>{0, 0, 0, 0, 0}));
  EXPECT_EQ(samples(scaled_thunder(r, 250)), samples(full));  // clamped to 100
  // The factor is now 0.25: 3 becomes 0.75 and is cut to 0, and 32767 becomes 8191.75 and is cut
  // to 8191.
  EXPECT_EQ(samples(scaled_thunder(r, 50)), (std::vector<int16_t>{0, 0, 8191, -8192, 25}));

  // Has to be set before loading, because the volume is worked into the samples at that point.
  live_settings().volume = 0;
  LoadingScreenState state;
  ASSERT_TRUE(load_loading_screen_artwork(state));
  ASSERT_GT(state.sounds[0].size(), 44u);
  for (size_t i = 44; i < state.sounds[0].size(); ++i) ASSERT_EQ(state.sounds[0][i], 0) << i;
}

TEST_F(LoadingScreen, ThePercentageText) {
  struct Case {
    float p;
    int done, total;
    const char* text;
  } cases[] = {
      {0.92f, 0, 0, "92%"},       {0.5f, 7, 6, "50% (6 of 6)"}, {0.999f, 1, 6, "99% (1 of 6)"},
      {-1.0f, 0, 0, "0%"},        {2.0f, 0, 0, "100%"},          {1.0f, 6, 6, "100% (6 of 6)"},
      {0.0f, -3, 6, "0% (-3 of 6)"},
  };
  for (const Case& c : cases) EXPECT_EQ(loading_percentage_text(c.p, c.done, c.total), c.text);
  EXPECT_LE(loading_percentage_text(1.0f, 2000000000, 2000000000).size(), 47u);
}

TEST_F(LoadingScreen, ProgressOutsideZeroToOneDrawsAsTheNearestEnd) {
  ASSERT_TRUE(load());
  EXPECT_EQ(compose(320, 200, 2, -0.5f, 0, 0), compose(320, 200, 2, 0.0f, 0, 0));
  EXPECT_EQ(compose(320, 200, 2, 7.0f, 0, 0), compose(320, 200, 2, 1.0f, 0, 0));
  // Shows that progress changes the picture at all; without it the equalities above could hold for
  // a bar that is never drawn.
  EXPECT_NE(compose(320, 200, 2, 0.5f, 0, 0), compose(320, 200, 2, 1.0f, 0, 0));
  EXPECT_EQ(compose(320, 200, 5, 1.0f, 0, 0), compose(320, 200, 9, 1.0f, 0, 0));  // all five done
}

TEST_F(LoadingScreen, OnlyTheLabelOfTheStageChanges) {
  ASSERT_TRUE(load());
  // 1100 x 840: U = 0.95, the layout origin at (27, 21); label i covers rows 656 + 35i .. + 36.
  const std::vector<uint32_t> a = compose(1100, 840, 0, 0.3f, 0, 0), b = compose(1100, 840, -1, 0.3f, 0, 0);
  // The rows come out as 644 up to but not including 680. The 2 extra rows allow for truncation
  // here and the outward rounding of the blit.
  const int top = 21 + static_cast<int>(656 * 0.95f), bottom = 21 + static_cast<int>((656 + 36) * 0.95f) + 2;
  int differing = 0;
  for (int y = 0; y < 840; ++y)
    for (int x = 0; x < 1100; ++x)
      if (a[static_cast<size_t>(y) * 1100 + x] != b[static_cast<size_t>(y) * 1100 + x]) {
        ++differing;
        EXPECT_TRUE(y >= top && y < bottom) << x << "," << y;
      }
  // Guards against passing because the two pictures are identical.
  EXPECT_GT(differing, 100);
}

TEST_F(LoadingScreen, MistNeverExceeds200Of256AndLightningBrightensWithoutIt) {
  // A black background, no title, and a white opaque mist: the mask is full in the bottom rows.
  resources()[201] = tiny_png(1, 1, {0xFF000000u});
  resources()[202] = tiny_png(1, 1, {0x00000000u});
  // At 8 x 8 the scale is 5.6, so the mask is 5 wide and starts at row 3. In row 7 the fade has
  // reached 1, and opaque white, boosted to 357, is capped at 255.
  resources()[206] = tiny_png(1, 1, {0xFFFFFFFFu});
  ASSERT_TRUE(load());
  std::vector<uint32_t> pic = compose(8, 8, 0, 0, 0, 0);  // builds the layers at 8 x 8
  compose_loading_backdrop(pic.data(), 8, 8, 0, 1.0f);
  // Lightning lifts black to (18, 22, 40); the mist, held at 200, then moves it toward (168, 160, 178).
  EXPECT_EQ(pic[7 * 8 + 3], 0xFF000000u | 147u << 16 | 129u << 8 | 135u);
  compose_loading_backdrop(pic.data(), 8, 8, 0, 0.0f);
  // Without lightning the full mask gives only 149 of 256, below the cap, and the background
  // starts from black.
  EXPECT_EQ(pic[7 * 8 + 3], 0xFF000000u | ((178u * 149) >> 8) << 16 | ((160u * 149) >> 8) << 8 | ((168u * 149) >> 8));
  EXPECT_EQ(pic[0], 0xFF000000u);  // above the mist

  SetUp();
  resources()[201] = tiny_png(1, 1, {0xFF000000u});
  resources()[202] = tiny_png(1, 1, {0x00000000u});
  resources().erase(206);
  ASSERT_TRUE(load());
  pic = compose(8, 8, 0, 0, 0, 0);
  compose_loading_backdrop(pic.data(), 8, 8, 0, 1.0f);
  // With no mist the lifted black remains as it is, which pins the lightning constants on their
  // own.
  EXPECT_EQ(pic[7 * 8 + 3], 0xFF000000u | 40u << 16 | 22u << 8 | 18u);
}

TEST_F(LoadingScreen, BilinearSamplesWeighColoursByAlpha) {
  LoadingImage image;
  image.width = 2;
  image.height = 1;
  image.pixels = {0xFF0000FFu, 0x00FF0000u};  // opaque red, transparent blue
  EXPECT_EQ(sample_image_bilinear(image, 0.5f, 0.5f), 0xFF0000FFu);
  // The summed alpha is 127.5 and rounds to 128, while dividing by it keeps red at 255.
  EXPECT_EQ(sample_image_bilinear(image, 1.0f, 0.5f), 0x800000FFu);  // half the alpha, all of it red
  EXPECT_EQ(sample_image_bilinear(image, 1.5f, 0.5f), 0u);
  EXPECT_EQ(sample_image_bilinear(image, -1e9f, 1e9f), 0xFF0000FFu);  // clamped to the edge
  EXPECT_EQ(sample_image_bilinear(LoadingImage{}, 0.5f, 0.5f), 0u);
}

// Needs no artwork, as the storm's step uses only its own state and the times it is given.
TEST_F(LoadingScreen, TheStormFlashesAndThundersOnItsSchedule) {
  std::vector<uint32_t> starts, thunders;
  std::vector<int> sounds;
  float last = 0;
  for (uint32_t now = 1000; now < 200000; now += 10) {
    const LoadingStormStep s = loading_storm_step(now);
    // The afterglow never reaches zero by itself. Lightning returns to 0 only when the next
    // sequence is scheduled, 3000 ms after a start, so this finds each sequence once and not each
    // flash.
    if (s.lightning > 0 && last == 0) starts.push_back(now);
    if (s.sound) {
      thunders.push_back(now);
      sounds.push_back(s.sound);
    }
    // Peaks stay below 0.25 + 0.35 = 0.6; the rest is room for float rounding.
    EXPECT_LE(s.lightning, 0.61f);
    last = s.lightning;
  }
  ASSERT_GE(starts.size(), 5u);
  EXPECT_GE(starts[0], 1000u + 2500);
  EXPECT_LE(starts[0], 1000u + 5000 + 10);
  for (size_t i = 1; i < starts.size(); ++i) {
    // The 3000 ms before rescheduling plus a wait of 9000 to 25000; the upper limit allows for the
    // 10 ms steps.
    EXPECT_GE(starts[i] - starts[i - 1], 3000u + 9000) << i;
    EXPECT_LE(starts[i] - starts[i - 1], 3000u + 25000 + 20) << i;
  }
  // The loop may end between the last flash and its thunder, so one may be missing.
  ASSERT_GE(thunders.size(), starts.size() - 1);
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    EXPECT_GE(thunders[i] - starts[i], 600u - 10) << i;
    EXPECT_LE(thunders[i] - starts[i], 2500u + 10) << i;
    EXPECT_LT(thunders[i], starts[i + 1]);  // once per sequence
  }
  for (int s : sounds) EXPECT_TRUE(s == 1 || s == 2);
}

TEST_F(LoadingScreen, ResizingRebuildsTheLayers) {
  ASSERT_TRUE(load());
  const std::vector<uint32_t> small = compose(160, 100, 1, 0.5f, 3, 6);
  const std::vector<uint32_t> large = compose(200, 150, 1, 0.5f, 3, 6);
  EXPECT_EQ(large.size(), size_t{200} * 150);
  // Going back to the first size must rebuild identical layers, with nothing left over from the
  // larger window.
  EXPECT_EQ(compose(160, 100, 1, 0.5f, 3, 6), small);
  // The 7s are a marker: any write at width 0 would change them.
  std::vector<uint32_t> none(4, 7);
  EXPECT_EQ(compose_loading_screen(none.data(), 0, 4, 1, 0.5f, 0, 0, 0, true), 0);
  EXPECT_EQ(none, std::vector<uint32_t>(4, 7));  // nothing drawn at width 0
}

TEST_F(LoadingScreen, AFrameWhileTheShadersCompile) {
  ASSERT_TRUE(load());
  // The first sequence of the storm: its flash is on at some time in its first 300 ms.
  uint32_t flash = 0;
  // A trial run to learn when the first flash shines. The limit of 0.2 is above the afterglow's
  // 0.1, so only a real flash counts, and the first sequence starts before 6000.
  for (uint32_t now = 1000; now < 7000 && !flash; now += 5)
    if (loading_storm_step(now).lightning > 0.2f) flash = now;
  ASSERT_NE(flash, 0u);
  // Returns the random state to its seed, so that the storm scheduled below repeats the one just
  // observed.
  loading_screen_reset_for_tests();
  ASSERT_TRUE(load());
  std::vector<uint32_t> pic(320 * 200);
  // The first call must use 1000, as the trial did, because the start is counted from it. The
  // number of calls in between does not matter, since random numbers are drawn only when
  // scheduling or thundering.
  compose_loading_screen(pic.data(), 320, 200, 1, 0.3f, 2, 6, 1000, true);  // schedules the storm
  compose_loading_screen(pic.data(), 320, 200, 1, 0.37f, 3, 6, flash, true);
  test::expect_golden_pam(std::string(GM3_SOURCE_DIR) + "/tests/data/loading_screen_golden_320x200.pam", pic.data(),
                          320, 200);
}

}  // namespace
}  // namespace gm3
