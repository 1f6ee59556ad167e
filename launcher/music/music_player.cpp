// The portable half of the music player: thunder synthesis, the track's trimming and fades,
// the render of the device callback and the targets the window sets.
#include "launcher/music/music_player.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "launcher/app/text.h"

namespace gm3::launcher {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr auto kRelaxed = std::memory_order_relaxed;

// The synthesis' random numbers: u(h) uniform in [0, 1) from the top 24 bits.
double u(uint32_t h) { return static_cast<double>(h >> 8) * (1.0 / 16777216.0); }
// h1 is one step of a linear congruential generator; h2 to h5 jump two to five steps at once.
// Several draws can thus be taken from one state, which then moves past them: after using h1(s)
// and h2(s), s = h3(s) is the third draw and the new state.
uint32_t h1(uint32_t s) { return s * 0x0019660Du + 0x3C6EF35Fu; }
uint32_t h2(uint32_t s) { return s * 0x17385CA9u + 0x47502932u; }
uint32_t h3(uint32_t s) { return s * 0xAF490A95u + 0xD1CCF6E9u; }
uint32_t h4(uint32_t s) { return s * 0x0979E791u + 0xAAF95334u; }
uint32_t h5(uint32_t s) { return s * 0xAA9D885Du + 0x6252E503u; }

constexpr float kThunderDistance[kThunderVariants] = {0.15f, 0.45f, 0.70f, 0.95f};
constexpr uint32_t kThunderSeedStep = 101;
constexpr float kSilence = 3.1623e-5f;  // -90 dB

// Moves one step towards the target and lands on it exactly, so a ramp neither overshoots nor
// oscillates around its end.
float ramp(float current, float target, float step) {
  if (current < target) return current + step < target ? current + step : target;
  if (current > target) return current - step > target ? current - step : target;
  return current;
}

float soft_clip(float v) {
  if (v > 0.94f) return 0.94f + (v - 0.94f) / (1.0f + 16.0f * (v - 0.94f));
  if (v < -0.94f) return -0.94f + (v + 0.94f) / (1.0f - 16.0f * (v + 0.94f));
  return v;
}

}  // namespace

double smooth_step(double v) {
  if (v <= 0) return 0;
  if (v >= 1) return 1;
  const double s = std::sin(v * kPi / 2);
  return s * s;
}

void music_player_init(MusicPlayer* p) {
  p->track = nullptr;
  for (int i = 0; i < kThunderVariants; ++i) {
    p->thunder[i] = nullptr;
    p->thunder_length[i] = 0;
  }
  p->track_length = 0;
  p->sample_rate = 48000;
  p->position = 0;
  p->loop_count = 0;
  p->fade_length[0] = p->fade_length[1] = 0;
  p->fades.store(1, kRelaxed);
  p->target_volume.store(0.8f, kRelaxed);
  p->playing.store(0, kRelaxed);
  p->gate_time.store(1.0f, kRelaxed);
  p->music_target.store(1.0f, kRelaxed);
  p->thunder_request.store(-1, kRelaxed);
  p->thunder_request_gain.store(0.35f, kRelaxed);
  p->music_level = 1.0f;
  p->current_thunder = -1;
  p->thunder_position = 0;
  p->thunder_gain = 0;
  p->current_volume = 0;
  p->gate = 0;
  p->silent.store(1, kRelaxed);
  p->device = 0;
}

// Builds nine overlapping strikes, uses their summed envelopes to shape low-passed noise, adds a
// crack for near sounds and scales the result to its peak. All randomness comes from seed, so the
// same rate, distance and seed give the same sound. The order of the draws is part of the result.
float* thunder_synthesize(uint32_t rate, float distance, uint32_t seed, uint64_t* frames) {
  *frames = 0;
  const double R = rate, x = distance;
  uint32_t g = seed * 0x0596B3FDu + 0x05391C44u;
  // The length in seconds grows with distance: 0.15 gives 5.95 up to 7.45 s, so at least 285,600
  // frames at 48000 Hz.
  const double D = 5.5 + 3 * x + 1.5 * u(g);
  const uint64_t n = static_cast<uint64_t>(D * R);
  // The spare frame keeps the allocation size above zero even when n is 0.
  auto* out = static_cast<float*>(std::calloc(static_cast<size_t>(n) * 2 + 2, sizeof(float)));
  if (!out) return nullptr;

  struct Strike {
    double T, A, B, C, P;
  };
  Strike k[9];
  k[0].T = 0.2 * x;
  k[0].A = std::exp(-k[0].T / 1.6);
  k[0].B = 0.015 + (0.05 + 0.3 * x) * u(h2(g));
  k[0].C = 0.35 + 0.8 * x + 0.9 * u(h3(g));
  uint32_t s = h4(g);
  k[0].P = 0.6 * (2 * u(s) - 1);
  for (int i = 1; i < 9; ++i) {
    const double r = u(h1(s));
    // Squaring r crowds the later strikes towards the start: r = 0.5 lands at a quarter of the
    // span, not at half.
    k[i].T = 0.2 * x + 0.45 * D * r * r;
    k[i].A = std::exp(-k[i].T / 1.6) * (0.3 + 0.7 * u(h2(s)));
    k[i].B = 0.015 + (0.05 + 0.3 * x) * u(h3(s));
    k[i].C = 0.35 + 0.8 * x + 0.9 * u(h4(s));
    s = h5(s);
    k[i].P = 0.6 * (2 * u(s) - 1);
  }

  // One-pole low-pass coefficients, exp(-2 pi f / R). Distance lowers the cutoffs: from 130 to 70
  // Hz for a1 and from 1160 to 260 Hz for a2, so far thunder is duller.
  const double a1 = std::exp(-2 * kPi * (70 + 60 * (1 - x)) / R);
  const double a2 = std::exp(-2 * kPi * (260 + 900 * (1 - x)) / R);
  const double a3 = std::exp(-2 * kPi * 6 / R);
  double m = 0, L[2] = {0, 0}, M1[2] = {0, 0}, M2[2] = {0, 0};
  double peak = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / R;
    double E = 0, Q = 0;
    for (const Strike& st : k) {
      if (t < st.T) continue;
      const double d = t - st.T;
      // Each strike rises linearly for B seconds, then decays exponentially with time constant C.
      const double e = d < st.B ? d / st.B : std::exp(-(d - st.B) / st.C);
      E += st.A * e;
      Q += st.A * e * st.P;
    }
    // The pan is the strikes' average weighted by loudness, so it stays within 0.6 either way. The
    // check avoids dividing by zero before the first strike.
    const double pan = E > 0 ? Q / E : 0;
    E *= 0.3 + 0.7 * std::exp(-t / (1.2 + 1.5 * x));
    const double w1 = 2 * u(h1(s)) - 1;
    const double w2 = 2 * u(h2(s)) - 1;
    s = h3(s);
    const double w3 = 2 * u(s) - 1;
    // Noise smoothed at 6 Hz wanders slowly, and the flicker made from it varies the loudness
    // between 0.7 and 1.3.
    m += (w1 - m) * (1 - a3);
    const double flicker = std::fmin(1.3, 0.7 + 3 * std::fabs(m));
    // The right channel shares part of the left one's noise, so the two differ without being
    // unrelated.
    const double src[2] = {w2, 0.4 * w2 + 0.6 * w3};
    double y[2];
    for (int c = 0; c < 2; ++c) {
      L[c] += (src[c] - L[c]) * (1 - a1);
      M1[c] += (src[c] - M1[c]) * (1 - a2);
      M2[c] += (M1[c] - M2[c]) * (1 - a2);
      y[c] = (9 * (0.4 + 0.45 * x) * L[c] + 3 * (0.6 - 0.45 * x) * M2[c]) * E * flicker;
    }
    // Only distances below 0.5 crack: 0.15 starts at a strength of 0.56, 0.45 at 0.08. The extra
    // draw happens only in this branch, so it also shifts the noise that follows.
    if (x < 0.5 && t < 0.35) {
      s = h1(s);
      const double crack = (2 * u(s) - 1) * std::exp(-t / 0.05) * (0.5 - x) * 1.6;
      y[0] += crack;
      y[1] += 0.9 * crack;
    }
    // A 10 ms rise and a 1.2 s fall bring both ends to zero, so the sound neither starts nor stops
    // with a click.
    const double ge = t > D - 1.2 ? (D - t) / 1.2 : 1;
    const double edge = t < 0.01 ? ge * t / 0.01 : ge;
    const double left = y[0] * edge * (1 - 0.5 * pan), right = y[1] * edge * (1 + 0.5 * pan);
    out[2 * i] = static_cast<float>(left);
    out[2 * i + 1] = static_cast<float>(right);
    peak = std::fmax(peak, std::fmax(std::fabs(static_cast<double>(out[2 * i])), std::fabs(static_cast<double>(out[2 * i + 1]))));
  }
  // The stored peak sample becomes exactly 0.9 (one rounding of a value within a few double
  // ulps of it); every other sample stays below.
  const double scale = peak > 0 ? 0.9 / peak : 1.0;
  for (uint64_t i = 0; i < 2 * n; ++i) out[i] = static_cast<float>(static_cast<double>(out[i]) * scale);
  *frames = n;
  return out;
}

// A single sound is enough to count as made, so one variant's pointer can still be null and must
// be checked before use.
bool thunder_set_made(const MusicPlayer& p) {
  for (int i = 0; i < kThunderVariants; ++i)
    if (p.thunder[i]) return true;
  return false;
}

void free_thunder_set(MusicPlayer* p) {
  for (int i = 0; i < kThunderVariants; ++i) {
    std::free(p->thunder[i]);
    p->thunder[i] = nullptr;
    p->thunder_length[i] = 0;
  }
}

void generate_thunder_set(MusicPlayer* p, uint32_t seed) {
  if (thunder_set_made(*p)) return;
  const uint32_t rate = p->sample_rate ? p->sample_rate : 48000;
  // Each variant gets its own seed, 101 apart: seed 7 gives 7, 108, 209 and 310.
  for (int i = 0; i < kThunderVariants; ++i)
    p->thunder[i] = thunder_synthesize(rate, kThunderDistance[i], seed + kThunderSeedStep * static_cast<uint32_t>(i),
                                       &p->thunder_length[i]);
}

bool music_take_decoded(MusicPlayer* p, float* frames, uint64_t count, uint32_t rate, char* error, size_t capacity) {
  auto silent = [&](uint64_t i) {
    // Both channels must be quiet, so a sound on one side only is not cut off.
    return std::fabs(frames[2 * i]) <= kSilence && std::fabs(frames[2 * i + 1]) <= kSilence;
  };
  uint64_t first = 0;
  while (first < count && silent(first)) ++first;
  uint64_t end = count;
  while (end > first && silent(end - 1)) --end;
  if (rate == 0) rate = 48000;
  // At 48000 Hz fewer than 24000 frames are refused. Empty or wholly silent input leaves zero
  // frames and ends here as well.
  if (end - first < rate / 2) {
    std::free(frames);
    copy_utf8(error, capacity, "The music file has no audible audio.");
    return false;
  }
  const uint64_t length = end - first;
  // The ranges may overlap, hence memmove. If the shrinking realloc fails, the larger block is
  // still valid and is kept.
  std::memmove(frames, frames + 2 * first, static_cast<size_t>(length) * 2 * sizeof(float));
  if (void* smaller = std::realloc(frames, static_cast<size_t>(length) * 2 * sizeof(float)))
    frames = static_cast<float*>(smaller);
  p->track = frames;
  p->track_length = length;
  p->sample_rate = rate;
  p->position = 0;
  p->loop_count = 0;
  const double wanted[2] = {3.0 * rate, 0.01 * rate};
  for (int i = 0; i < 2; ++i) {
    double f = wanted[i];
    // A fade takes at most a quarter of the track. Ten seconds at 48000 Hz are 480,000 frames,
    // less than 4 * 144,000, so the fade becomes 120,000 frames. The floor of one frame matters
    // because the render divides by this.
    if (static_cast<double>(length) < 4 * f) f = static_cast<double>(length) / 4;
    p->fade_length[i] = f < 1 ? 1 : f;
  }
  p->current_volume = p->target_volume.load(kRelaxed);
  p->gate = 0;
  // The render does not resample thunder, so a set made at 48000 Hz would sound lower and slower
  // on a 44100 Hz device.
  if (thunder_set_made(*p) && rate != 48000) {
    free_thunder_set(p);
    generate_thunder_set(p, 7);
  }
  return true;
}

void music_render(MusicPlayer* p, float* out, uint64_t n) {
  // The acquire pairs with the release in music_play_thunder: once the variant is seen, the gain
  // stored before it is visible too. A new request replaces a thunder that is still sounding.
  const int32_t request = p->thunder_request.load(std::memory_order_acquire);
  if (request >= 0) {
    if (request < kThunderVariants && p->thunder[request]) {
      p->current_thunder = request;
      p->thunder_position = 0;
      p->thunder_gain = p->thunder_request_gain.load(kRelaxed);
    }
    p->thunder_request.store(-1, kRelaxed);
  }
  if (n == 0) {
    p->silent.store(0, kRelaxed);
    return;
  }
  const float R = static_cast<float>(p->sample_rate);
  const bool fades = p->fades.load(kRelaxed) != 0;
  // Steps are full range divided by frames, so a volume change from 0 to 1 takes 30 ms, or 1440
  // frames at 48000 Hz.
  const float volume_step = 1.0f / (0.03f * R);
  const float level_step = fades ? 1.0f / (R * 0.8f) : 1.0f / (R * 0.05f);
  const float gate_time = p->gate_time.load(kRelaxed);
  const float gate_step = 1.0f / (R * (gate_time > 0.005f ? gate_time : 0.005f));
  const float target_volume = p->target_volume.load(kRelaxed);
  const float music_target = p->music_target.load(kRelaxed);
  const bool playing = p->playing.load(kRelaxed) != 0;
  const double fade = p->fade_length[fades ? 0 : 1];
  for (uint64_t i = 0; i < n; ++i) {
    p->current_volume = ramp(p->current_volume, target_volume, volume_step);
    p->music_level = ramp(p->music_level, music_target, level_step);
    p->gate = ramp(p->gate, playing ? 1.0f : 0.0f, gate_step);
    // Once the gate has closed, the rest of the buffer is zeroed and silent tells
    // music_fade_out_and_stop that it may close the device. The track position stays where it was.
    if (!playing && p->gate <= 0) {
      std::memset(out + 2 * i, 0, static_cast<size_t>(n - i) * 2 * sizeof(float));
      p->silent.store(1, kRelaxed);
      return;
    }
    const double gain = p->current_volume * smooth_step(p->gate);
    double left = 0, right = 0;
    if (p->track && p->track_length > 0) {
      const double pos = static_cast<double>(p->position);
      const double len = static_cast<double>(p->track_length);
      // The smaller of fade-in and fade-out applies. The half frame makes both ends symmetric: the
      // first and the last frame each lie 0.5 frames from the edge.
      const double envelope = std::fmin(smooth_step((pos + 0.5) / fade), smooth_step((len - pos - 0.5) / fade)) *
                              smooth_step(p->music_level);
      left = p->track[2 * p->position] * envelope * gain;
      right = p->track[2 * p->position + 1] * envelope * gain;
      // The position advances only while the music is audible, so music switched off pauses after
      // its fade and resumes from there.
      if (p->music_level > 0 && ++p->position >= p->track_length) {
        p->position = 0;
        ++p->loop_count;
      }
    }
    if (p->current_thunder >= 0) {
      const float* th = p->thunder[p->current_thunder];
      left += th[2 * p->thunder_position] * gain * p->thunder_gain;
      right += th[2 * p->thunder_position + 1] * gain * p->thunder_gain;
      // Reset on the last frame, so the next pass does not read beyond the buffer.
      if (++p->thunder_position >= p->thunder_length[p->current_thunder]) p->current_thunder = -1;
    }
    out[2 * i] = soft_clip(static_cast<float>(left));
    out[2 * i + 1] = soft_clip(static_cast<float>(right));
  }
  p->silent.store(0, kRelaxed);
}

// The clamped volume is squared for finer control at the quiet end: 0.7 becomes 0.49.
void music_set_volume(MusicPlayer* p, float v) {
  const float c = v < 0 ? 0 : (v > 1 ? 1 : v);
  p->target_volume.store(c * c, kRelaxed);
}
void music_set_fades(MusicPlayer* p, bool on) { p->fades.store(on ? 1 : 0, kRelaxed); }
void music_set_music_wanted(MusicPlayer* p, bool on) { p->music_target.store(on ? 1.0f : 0.0f, kRelaxed); }

void music_play_thunder(MusicPlayer* p, int32_t variant, float gain) {
  // Without an open device nothing would consume the request, and it would sound late, at the next
  // start.
  if (variant < 0 || variant >= kThunderVariants || p->device == 0 || !p->thunder[variant]) return;
  p->thunder_request_gain.store(gain, std::memory_order_relaxed);
  p->thunder_request.store(variant, std::memory_order_release);
}

}  // namespace gm3::launcher
