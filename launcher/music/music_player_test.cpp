/*
 * Checks the music player by calling its own functions on plain MusicPlayer values, mostly without
 * an audio device. The Render fixture plays the part of the device callback: a test sets the
 * player's fields, asks for a number of frames and then reads both the samples and the state left
 * behind. The thunder tests synthesize the same sound a second time and compare lengths, bytes or
 * a CRC, so they rely on the synthesis being deterministic. The track tests hand over decoded
 * samples or MP3 fixtures, and the last test runs the whole cycle of start, thunder and fade on
 * SDL's driver. Expected frame counts are seconds times the sample rate, 48,000 unless a test sets
 * another.
 */
#include "launcher/music/music_player.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/crc32.h"
#include "tests/support/wide_text.h"

#if GM3_HAVE_ZLIB
#include <zlib.h>
#endif

namespace gm3::launcher {
namespace {

// The tests' audio device: SDL's dummy driver unless one is named already.
const bool kDummyAudio = [] {
  // The last argument 0 keeps a value that is set already. This runs during static initialization,
  // so the variable is in place before a test opens audio.
  SDL_setenv("SDL_AUDIODRIVER", "dummy", 0);
  return true;
}();

// Owns one synthesized sound: interleaved stereo floats, two per frame, released with free because
// the buffer comes from malloc. Keep it in one scope and don't copy it, as a copy would free the
// same block again.
struct Thunder {
  float* data = nullptr;
  uint64_t frames = 0;
  ~Thunder() { std::free(data); }
  float peak() const {
    float m = 0;
    for (uint64_t i = 0; i < 2 * frames; ++i) m = std::fmax(m, std::fabs(data[i]));
    return m;
  }
  // Energy per frame of the left channel over frames [from, to).
  double energy(uint64_t from, uint64_t to) const {
    // The mean of the squares, so windows of different lengths compare directly. The range must
    // not be empty, since its length is the divisor.
    double e = 0;
    for (uint64_t i = from; i < to; ++i) e += static_cast<double>(data[2 * i]) * data[2 * i];
    return e / static_cast<double>(to - from);
  }
};

// The length is cut to whole frames: 6.0133502 s x 48,000 = 288,640.8 gives 288,640. The second
// row follows the same way: 5.5 + 1.35 + 1.5 x 0.2471439 = 7.2207158 s, or 346,594 frames.
TEST(ThunderSynthesis, EachVariantPeaksAt09WithItsLengthAndOnlyTheNearOnesCrack) {
  // D = 5.5 + 3x + 1.5·u(g), g = seed·0x0596B3FD + 0x05391C44; for seed 1: g = 0x0ACFD041,
  // u = 0x0ACFD0 / 2^24 = 0.0422335, D = 6.013350 s, 288,640 frames at 48 kHz.
  struct Case {
    float distance;
    uint32_t seed;
    uint64_t frames;
    bool crack;
  };
  const Case cases[] = {{0.15f, 1, 288640, true}, {0.45f, 102, 346594, true}, {0.70f, 203, 397347, false},
                        {0.95f, 304, 448101, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.distance);
    Thunder t;
    t.data = thunder_synthesize(48000, c.distance, c.seed, &t.frames);
    ASSERT_NE(t.data, nullptr);
    EXPECT_EQ(t.frames, c.frames);
    // Compared exactly, not nearly: the loudest sample has to land on 0.9f itself.
    EXPECT_EQ(t.peak(), 0.9f);
    // Before the first strike (0.2x s) only the crack can sound: the near variants have it,
    // the far ones are silent there.
    const uint64_t onset = static_cast<uint64_t>(0.2 * c.distance * 48000);
    // For distance 0.15 the onset is 0.2 x 0.15 x 48,000 = frame 1,440, so this window is frames 1
    // to 1,439. The far variants must be exactly zero here, which is why the check below uses
    // equality.
    const double before = t.energy(1, onset);
    if (c.crack)
      EXPECT_GT(before, 1e-6);
    else
      EXPECT_EQ(before, 0.0);
    // From 0.1 s to 0.2 s after the first strike.
    EXPECT_GT(t.energy(onset + 4800, onset + 9600), 1e-4);  // the thunder itself
  }
}

TEST(ThunderSynthesis, GoldenCrcOfTheNearestVariant) {
  Thunder t;
  t.data = thunder_synthesize(48000, 0.15f, 1, &t.frames);
  ASSERT_NE(t.data, nullptr);
  const size_t bytes = static_cast<size_t>(t.frames) * 2 * sizeof(float);
  // Unqualified, this name finds the project's own crc32. With zlib built in, ::crc32 computes the
  // same sum independently, so a wrong checksum routine is told apart from a changed sound. The
  // sum covers the raw float bits, and a difference in the last bit of one sample already changes
  // it.
  const uint32_t crc = crc32(t.data, bytes);
#if GM3_HAVE_ZLIB
  EXPECT_EQ(crc, static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(t.data), static_cast<uInt>(bytes))));
#endif
  // Fixed once reviewed: any change to the synthesis shows here.
  EXPECT_EQ(crc, 0x4B7ED743u) << std::hex << crc;
}

TEST(ThunderSynthesis, TheSetUsesTheSeedStepsAndThePlayersRate) {
  MusicPlayer p;
  // The rate has to be set before the set is made, because the lengths and samples depend on it.
  p.sample_rate = 44100;
  generate_thunder_set(&p, 1000);
  const float distance[4] = {0.15f, 0.45f, 0.70f, 0.95f};
  for (int i = 0; i < 4; ++i) {
    Thunder t;
    // Seeds 1000, 1101, 1202 and 1303, one step of 101 per variant.
    t.data = thunder_synthesize(44100, distance[i], 1000 + 101 * static_cast<uint32_t>(i), &t.frames);
    ASSERT_EQ(p.thunder_length[i], t.frames) << i;
    EXPECT_EQ(0, std::memcmp(p.thunder[i], t.data, static_cast<size_t>(t.frames) * 8)) << i;
  }
  // The pointer itself is compared: a second call with another seed must neither replace nor
  // reallocate the sounds.
  float* before = p.thunder[0];
  generate_thunder_set(&p, 5);  // made already: kept
  EXPECT_EQ(p.thunder[0], before);
  music_player_free(&p);
}

TEST(SmoothStep, Table) {
  // Input outside 0 to 1 is clamped. The value at 0.25 fixes the curve as a raised cosine, (1 -
  // cos(pi/4)) / 2 = 0.1464; the polynomial 3t² - 2t³ would give 0.15625.
  const double cases[][2] = {{-1, 0}, {0, 0}, {0.5, 0.5}, {1, 1}, {2, 1}, {0.25, 0.14644660940672624}};
  for (const auto& c : cases) EXPECT_NEAR(smooth_step(c[0]), c[1], 1e-15) << c[0];
}

// A player with a constant track and the gate open, as the device would run it.
struct Render : ::testing::Test {
  MusicPlayer p;
  std::vector<float> out;
  void SetUp() override {
    music_player_init(&p);
  }
  void TearDown() override { music_player_free(&p); }
  void give_track(uint64_t frames, float left, float right, double fade_on, double fade_off) {
    // Allocated with malloc at 8 bytes per frame (two floats). The player holds the block from
    // here on, and the tests don't free it themselves.
    p.track = static_cast<float*>(std::malloc(static_cast<size_t>(frames) * 8));
    for (uint64_t i = 0; i < frames; ++i) {
      p.track[2 * i] = left;
      p.track[2 * i + 1] = right;
    }
    p.track_length = frames;
    p.fade_length[0] = fade_on;
    p.fade_length[1] = fade_off;
  }
  // Skips the opening ramps so that the first rendered frame is at full level. Call it after
  // music_set_volume, since it copies the target volume of that moment.
  void open_gate() {
    p.playing = 1;
    p.gate = 1;
    p.current_volume = p.target_volume;
  }
  void render(uint64_t n) {
    // Filled with a value that no mix here produces, so a sample that music_render leaves
    // unwritten stands out.
    out.assign(static_cast<size_t>(n) * 2, -7.0f);
    music_render(&p, out.data(), n);
  }
};

TEST_F(Render, TheVolumeRampTakes003Seconds) {
  give_track(100000, 0.5f, 0.5f, 1, 1);
  open_gate();
  p.current_volume = 0;
  music_set_volume(&p, 1.0f);
  // One frame short of the ramp, 1439 / 1440 = 0.9993, between the two bounds below. The two
  // frames after it pass the end, where the volume must stop exactly at 1.
  render(1439);  // 0.03 s at 48 kHz is 1,440 frames
  EXPECT_LT(p.current_volume, 1.0f);
  EXPECT_GT(p.current_volume, 0.99f);
  render(2);
  EXPECT_EQ(p.current_volume, 1.0f);
  // The setting is squared on its way to the target: 0.7 x 0.7 = 0.49.
  music_set_volume(&p, 0.7f);
  EXPECT_FLOAT_EQ(p.target_volume.load(), 0.49f);
}

TEST_F(Render, AClosingGateEndsInSilence) {
  give_track(100000, 0.5f, 0.5f, 1, 1);
  open_gate();
  // open_gate leaves this flag alone, so it is cleared here for the render to set it.
  p.silent = 0;
  p.gate_time = 0.01f;
  p.playing = 0;
  render(600);  // the gate closes after 480 frames
  EXPECT_EQ(p.silent.load(), 1);
  EXPECT_GT(out[0], 0.0f);
  // The gate needs 0.01 x 48,000 = 480 frames; the check starts at frame 481 to leave one frame
  // for rounding.
  for (size_t i = 2 * 481; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
  render(10);
  EXPECT_EQ(out, std::vector<float>(20, 0.0f));
  p.playing = 1;
  render(10);
  EXPECT_EQ(p.silent.load(), 0);
}

TEST_F(Render, SumsAbove094AreBentTowardOne) {
  give_track(1000, 1.0f, -1.0f, 1, 1);
  music_set_volume(&p, 1.0f);
  open_gate();
  // Mid-track, far from the one-frame fades at both ends, so the full 1.0 reaches the limiter. It
  // is 0.06 over the knee and comes out as about 0.9706, with the same size for the negative
  // channel.
  p.position = 500;
  render(1);
  EXPECT_FLOAT_EQ(out[0], 0.94f + 0.06f / 1.96f);
  EXPECT_FLOAT_EQ(out[1], -(0.94f + 0.06f / 1.96f));
}

TEST_F(Render, TheLoopSeamDipsToSilenceWithFadesOn) {
  give_track(4000, 0.5f, 0.5f, 1000, 40);
  music_set_volume(&p, 1.0f);
  open_gate();
  // Two whole passes of 4,000 frames, so the position wraps back to 0 at the very end.
  render(8000);
  EXPECT_EQ(p.loop_count, 2u);
  EXPECT_EQ(p.position, 0u);
  EXPECT_LT(out[2 * 3999], 1e-5f);   // the end of a pass
  EXPECT_LT(out[2 * 4000], 1e-5f);   // the start of the next
  EXPECT_FLOAT_EQ(out[2 * 2000], 0.5f);
  // The fade is taken at the middle of a frame: frame 500 gives smooth_step(0.5005) = 0.50079, and
  // a track at 0.5 gives 0.2504.
  EXPECT_NEAR(out[2 * 500], 0.5f * smooth_step(500.5 / 1000), 1e-6);
  // Fades off: only 40 frames on each side.
  music_set_fades(&p, false);
  render(4000);
  EXPECT_FLOAT_EQ(out[2 * 40], 0.5f);
  // The bound is wider than for the long fade because 40 frames climb faster: smooth_step(0.5 /
  // 40) is about 0.0004, halved by the track's 0.5.
  EXPECT_LT(out[0], 1e-3f);
}

TEST_F(Render, MusicOffWithTheStormOnPausesTheTrackAndResumesIt) {
  give_track(200000, 0.5f, 0.5f, 1, 1);
  music_set_volume(&p, 1.0f);
  open_gate();
  render(1000);
  EXPECT_EQ(p.position, 1000u);
  music_set_music_wanted(&p, false);
  // The track keeps moving while it fades out and stops once the level is 0, so about 38,400
  // frames are added to the position, not 38,410.
  render(38400 + 10);  // 0.8 s of fade at 48 kHz
  EXPECT_EQ(p.music_level, 0.0f);
  const uint64_t paused = p.position;
  EXPECT_GT(paused, 1000u + 38000);
  EXPECT_LE(paused, 1000u + 38401);
  render(5000);
  EXPECT_EQ(p.position, paused);
  EXPECT_EQ(out[2 * 4999], 0.0f);
  music_set_music_wanted(&p, true);
  render(100);
  // The position moves from the first frame after the resume: the fade back in starts at the
  // paused place without skipping ahead.
  EXPECT_EQ(p.position, paused + 100);
}

TEST_F(Render, AThunderRequestIsTakenOnceAndPlaysToItsEnd) {
  music_set_volume(&p, 1.0f);
  open_gate();
  p.thunder[2] = static_cast<float*>(std::malloc(3 * 8));
  const float sound[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  std::memcpy(p.thunder[2], sound, sizeof sound);
  p.thunder_length[2] = 3;
  p.device = 1;  // as if open: the request is refused without a device
  music_play_thunder(&p, 2, 0.5f);
  music_play_thunder(&p, 4, 0.5f);  // no such variant: the first request stands
  EXPECT_EQ(p.thunder_request.load(), 2);
  render(5);
  // Device 1 was never opened, so the id is cleared before TearDown. The last request below also
  // needs it to be 0.
  p.device = 0;
  EXPECT_EQ(p.thunder_request.load(), -1);
  EXPECT_EQ(p.current_thunder, -1);
  // The sound's three frames scaled by the requested 0.5, then silence for the two frames past its
  // end.
  const std::vector<float> want = {0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0, 0, 0, 0};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_FLOAT_EQ(out[i], want[i]) << i;
  music_play_thunder(&p, 2, 0.5f);
  EXPECT_EQ(p.thunder_request.load(), -1);  // no device
}

// ---- the decoded track ----

float* frames_of(const std::vector<float>& samples) {
  // The extra 8 bytes keep the block real even for an empty vector, where malloc(0) may return
  // null. music_take_decoded receives the block and the callers don't free it.
  auto* f = static_cast<float*>(std::malloc(samples.size() * sizeof(float) + 8));
  std::memcpy(f, samples.data(), samples.size() * sizeof(float));
  return f;
}

std::vector<float> tone(uint64_t lead, uint64_t sound, uint64_t tail) {
  std::vector<float> s(static_cast<size_t>(lead + sound + tail) * 2, 0.0f);
  for (uint64_t i = 0; i < sound; ++i) {
    // The offset of 0.001 keeps the first frame audible. sin(0) is 0 and the right channel is
    // silent, so without it that frame would be trimmed and the length would come out one short.
    s[static_cast<size_t>(2 * (lead + i))] = 0.5f * std::sin(static_cast<float>(i) * 0.05f) + 0.001f;
    s[static_cast<size_t>(2 * (lead + i) + 1)] = 0.0f;
  }
  // Below -90 dB at both ends counts as silence.
  if (lead > 0) s[0] = 3e-5f;
  // The last sample belongs to the right channel and is negative, so the trim has to look at both
  // channels and at absolute values.
  if (tail > 0) s[s.size() - 1] = -3e-5f;
  return s;
}

TEST(MusicTrack, SilenceIsCutAndTheFadesFitTheTrack) {
  struct Case {
    uint64_t lead, sound, tail;
    uint32_t rate;
    const char* error;
    double fade_on, fade_off;
  };
  // The long fade is a quarter of the track, at most 3 s: 384,000 / 4 = 96,000, while 960,000 / 4
  // = 240,000 is held to 144,000. The row with rate 4 needs just 2 frames for half a second, and
  // its fades of 0.75 and 0.04 frames are raised to 1.
  const Case cases[] = {
      {4800, 8 * 48000, 9600, 48000, nullptr, 96000, 480},       // 8 s: a quarter of it, and 10 ms
      {100, 20 * 48000, 100, 48000, nullptr, 144000, 480},       // long enough for 3 s
      {0, 60, 0, 0, "The music file has no audible audio.", 0, 0},  // rate 0 counts as 48,000
      {0, 24000, 0, 48000, nullptr, 6000, 480},                  // exactly half a second
      {10, 23999, 10, 48000, "The music file has no audible audio.", 0, 0},
      {0, 0, 5000, 48000, "The music file has no audible audio.", 0, 0},  // silence only
      {0, 3, 0, 4, nullptr, 1, 1},                             // fades never below one frame
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sound);
    MusicPlayer p;
    const std::vector<float> s = tone(c.lead, c.sound, c.tail);
    char error[256] = {};
    const bool ok = music_take_decoded(&p, frames_of(s), c.lead + c.sound + c.tail, c.rate, error, sizeof error);
    EXPECT_EQ(ok, c.error == nullptr) << error;
    if (!ok) {
      EXPECT_STREQ(error, c.error);
      EXPECT_EQ(p.track, nullptr);
      continue;
    }
    EXPECT_EQ(p.track_length, c.sound);
    EXPECT_EQ(p.sample_rate, c.rate);
    // The first frame kept is the first audible one, so the quiet lead is gone, including its
    // sample at 3e-5.
    EXPECT_EQ(p.track[0], s[static_cast<size_t>(2 * c.lead)]);
    EXPECT_DOUBLE_EQ(p.fade_length[0], c.fade_on);
    EXPECT_DOUBLE_EQ(p.fade_length[1], c.fade_off);
    music_player_free(&p);
  }
}

TEST(MusicTrack, ATrackOfAnotherRateMakesTheThunderAgainWithSeed7) {
  MusicPlayer p;
  generate_thunder_set(&p, 1);
  EXPECT_EQ(p.thunder_length[0], 288640u);
  char error[256];
  // One second of sound is above the half-second minimum, so the track is accepted and the player
  // moves from 48,000 to 44,100.
  ASSERT_TRUE(music_take_decoded(&p, frames_of(tone(0, 44100, 0)), 44100, 44100, error, sizeof error));
  Thunder t;
  t.data = thunder_synthesize(44100, 0.15f, 7, &t.frames);
  ASSERT_EQ(p.thunder_length[0], t.frames);
  EXPECT_EQ(0, std::memcmp(p.thunder[0], t.data, static_cast<size_t>(t.frames) * 8));
  music_player_free(&p);
}

// ---- MP3 files decoded by libmpg123 (made by lame at build time) ----

#ifdef GM3_MUSIC_FIXTURES
std::u16string fixture(const char* name) { return test::wide(std::string(GM3_MUSIC_FIXTURES) + "/" + name); }

TEST(MusicFile, DecodedTrimmedAndRefused) {
  struct Case {
    const char* file;
    uint32_t rate;
    uint64_t frames;  // the sound's own length; MP3 framing smears it by a granule or two
    const char* error;
  };
  const Case cases[] = {
      {"tone_48k.mp3", 48000, 8 * 48000, nullptr},
      {"tone_44k.mp3", 44100, 3 * 44100, nullptr},
      {"silence.mp3", 0, 0, "The music file has no audible audio."},
      {"short.mp3", 0, 0, "The music file has no audible audio."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MusicPlayer p;
    generate_thunder_set(&p, 1);
    char error[256] = {};
    const bool ok = music_load_file(&p, fixture(c.file).c_str(), error, sizeof error);
    EXPECT_EQ(ok, c.error == nullptr) << error;
    if (ok) {
      EXPECT_EQ(p.sample_rate, c.rate);
      EXPECT_NEAR(static_cast<double>(p.track_length), static_cast<double>(c.frames), 2400.0);
      // Taken from the decoded length and not from the table, because that length may differ by up
      // to 2,400 frames.
      const double quarter = static_cast<double>(p.track_length) / 4;
      EXPECT_DOUBLE_EQ(p.fade_length[0], quarter < 3.0 * c.rate ? quarter : 3.0 * c.rate);
      EXPECT_DOUBLE_EQ(p.fade_length[1], 0.01 * c.rate);
      Thunder t;
      // At 48 kHz the set made above with seed 1 stays; at 44.1 kHz it is replaced by one from
      // seed 7.
      t.data = thunder_synthesize(c.rate, 0.15f, c.rate == 48000 ? 1 : 7, &t.frames);
      EXPECT_EQ(p.thunder_length[0], t.frames);  // made again at 44.1 kHz only
    } else {
      EXPECT_STREQ(error, c.error);
    }
    music_player_free(&p);
  }
  MusicPlayer p;
  char error[256] = {};
  EXPECT_FALSE(music_load_file(&p, fixture("not_audio.mp3").c_str(), error, sizeof error));
  // Searching backwards from position 0 can match at the start alone, so this is a "starts with"
  // test. The text in the brackets is left out of the comparison.
  EXPECT_EQ(std::string(error).rfind("The music file could not be opened (", 0), 0u) << error;
  EXPECT_FALSE(music_load_file(&p, fixture("missing.mp3").c_str(), error, sizeof error));
  EXPECT_EQ(std::string(error).rfind("The music file could not be opened (", 0), 0u) << error;
}
#endif

// ---- the device (SDL's dummy driver) ----

TEST(MusicDevice, OpensSoundsAndClosesWithinTheFadeWait) {
  MusicPlayer p;
  EXPECT_FALSE(music_start(&p, true));  // nothing to play
  generate_thunder_set(&p, 3);
  ASSERT_TRUE(music_start(&p, true));
  EXPECT_NE(p.device, 0u);
  EXPECT_EQ(p.playing.load(), 1);
  EXPECT_FLOAT_EQ(p.gate_time.load(), 1.0f);
  music_play_thunder(&p, 0, 0.35f);
  EXPECT_TRUE(music_start(&p, false));  // open already: the gate opens again
  const auto start = std::chrono::steady_clock::now();
  // The fade lasts 0.05 s and the wait may last 2,000 ms. Staying under 2 s shows that the call
  // returned when the sound had faded and did not use up its limit.
  music_fade_out_and_stop(&p, 0.05, 2000);
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(p.device, 0u);
  EXPECT_LT(waited, 2.0);
  music_fade_out_and_stop(&p, 0.05, 100);  // closed: nothing
  music_player_free(&p);
}

}  // namespace
}  // namespace gm3::launcher
