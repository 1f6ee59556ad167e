/*
 * Works out when lightning strikes, how bright it is, and where the scene's moving parts stand at
 * a given time, without drawing anything. What lasts between calls is held in the caller's
 * StormState, which storm_tick advances and flash_level only reads. The other results depend on
 * their arguments alone, so any moment can be computed again. A caller ticks with a rising clock
 * and then asks for the level at the time since strike_start.
 */
#include "launcher/ui/storm.h"

#include <algorithm>
#include <cmath>

namespace gm3::launcher {
namespace {

constexpr double kPi = 3.1415927;  // the painted clock takes pi as this float

// Steps a linear congruential generator that wraps at 2^32. The upper 24 bits fit a float exactly,
// so the result is at least 0 and always below 1.
float draw(StormState& s) {
  s.random_state = 1664525u * s.random_state + 1013904223u;
  return static_cast<float>(s.random_state >> 8) * (1.0f / 16777216.0f);
}

// A size from a product, at least 1 pixel and at most the limit.
int clamp_size(double v, int limit) {
  const double f = std::floor(v);
  // Written as a negation so that NaN also gives 1; the limit is tested before the cast, which
  // keeps huge values out of int.
  if (!(f >= 1)) return 1;
  return f > limit ? limit : static_cast<int>(f);
}

}  // namespace

void set_storm_flags(StormState& storm, bool active, bool reduced) {
  storm.storm_active = active ? 1 : 0;
  storm.reduced_flashing = reduced ? 1 : 0;
}

bool storm_tick(StormState& s, double now, float* distance) {
  if (!s.storm_active) {
    // While the storm is off an overdue strike keeps moving ahead, so it does not fire the moment
    // the storm is switched on.
    if (now > s.next_strike) s.next_strike = now + 6;
    return false;
  }
  if (now < s.next_strike) return false;
  s.strike_start = now;
  // The order of the draws is part of the result: distance, bolt, count, three for each flash,
  // then the next strike.
  s.distance = draw(s);
  s.bolt_x = 300 + 900 * draw(s);
  // 2.99 times a draw below 1 truncates to 0, 1 or 2, so the count never exceeds the three array
  // entries.
  const int n = static_cast<int>(2.99f * draw(s));
  s.flash_count = n + 1;
  double acc = 0;
  for (int i = 0; i <= n; ++i) {
    s.flash_offset[i] = acc;
    s.flash_duration[i] = 0.05 + 0.12 * draw(s);
    s.flash_strength[i] = (1 - 0.5f * s.distance) * (0.45f + 0.55f * draw(s));
    acc += s.flash_duration[i] + 0.05 + 0.25 * draw(s);
  }
  s.next_strike = now + 14 + 31 * draw(s);
  *distance = s.distance;
  return true;
}

float flash_level(const StormState& s, double h) {
  if (!(h >= 0 && h <= 3)) return 0;
  if (s.reduced_flashing) {
    // One soft swell replaces the flashes: it climbs to its peak in a quarter of a second and then
    // decays. With strength 0.8 the peak is 0.24.
    const double envelope = h < 0.25 ? 4 * h : std::exp(-(h - 0.25) / 0.9);
    return static_cast<float>(std::min(1.0, 0.3 * s.flash_strength[0] * envelope));
  }
  double p = 0;
  for (int i = 0; i < s.flash_count && i < 3; ++i) {
    const double into = h - s.flash_offset[i];
    // Within its time a flash fades from full strength to 40 percent. A duration of 0 fails this
    // test, so it is never divided by.
    if (into >= 0 && into < s.flash_duration[i])
      p = std::max(p, (1 - 0.6 * into / s.flash_duration[i]) * s.flash_strength[i]);
  }
  const double g = 0.25 * s.flash_strength[0] * std::exp(-h / 0.7);
  return static_cast<float>(std::min(1.0, 0.75 * std::max(p, g)));
}

Speck speck_at(int n, double t) {
  // Hashing the index gives each speck fixed properties without storing any.
  const uint32_t u = 0xE101BA4Eu + static_cast<uint32_t>(n) * 0x165667B1u;
  const uint32_t v = (u ^ (u >> 13)) * 0x4BF19F61u;
  const uint32_t m = v ^ (v >> 16);
  const float tf = static_cast<float>(t);
  Speck sp;
  sp.x = static_cast<float>(m & 0x3FF) / 1023.0f * 1280.0f + 18.0f * std::sin(static_cast<float>(n) + 0.3f * tf);
  const double speed = static_cast<double>((m >> 10) & 0xF) + 6;
  const double base = static_cast<double>((m >> 14) & 0x3FF) + 2000;
  double y = std::fmod(base - speed * t, 760.0);
  // fmod keeps the sign of its first argument, which turns negative as t grows. A tiny negative
  // value plus 760 can round to 760 itself, hence the next check.
  if (y < 0) y += 760.0;
  if (y >= 760.0) y = 0;
  sp.y = static_cast<float>(y - 20);
  sp.radius = 0.8f + 0.5f * static_cast<float>((v >> 20) & 3);
  sp.argb = (0x28u + ((v >> 24) & 0x3F)) << 24 | 0xD2D6F0u;
  return sp;
}

int fog_tile_start(double value, int tile_width) {
  if (tile_width <= 0) return 0;
  return -static_cast<int>(std::floor(std::fmod(value, static_cast<double>(tile_width))));
}

SceneGeometry scene_geometry(int width, int height, float s, float ox, float oy, int fog_width, int fog_height,
                             int character_width, int character_height) {
  SceneGeometry g;
  const int limit = std::max(width, 1);  // pictures of extreme shapes are held to the client size
  if (fog_width > 0 && fog_height > 0) {
    // Widths follow from the heights already clamped: a 640 × 320 picture at scale 1 gives 1.4 · 2
    // · 380 = 1064.
    const double a = static_cast<double>(fog_width) / fog_height;
    g.fog_a_height = clamp_size(380.0 * s, std::max(height, 1));
    g.fog_b_height = clamp_size(260.0 * s, std::max(height, 1));
    g.fog_c_height = clamp_size(300.0 * s, std::max(height, 1));
    g.fog_a_width = clamp_size(1.4 * a * g.fog_a_height, limit);
    g.fog_b_width = clamp_size(1.8 * a * g.fog_b_height, limit);
    g.fog_c_width = clamp_size(1.1 * a * g.fog_c_height, limit);
    g.fog_a_top = static_cast<int>(std::floor(330.0 * s + oy));
    g.fog_b_top = static_cast<int>(std::floor(470.0 * s + oy));
    g.fog_c_top = static_cast<int>(std::floor(420.0 * s + oy));
  }
  if (character_width > 0 && character_height > 0) {
    const double k = 640.0 * s / character_height;
    g.character_width = clamp_size(character_width * k, std::max(width, 1));
    g.character_height = clamp_size(character_height * k, std::max(height, 1));
    g.character_x = static_cast<int>(std::floor(1000.0 * s + ox));
    g.character_y = static_cast<int>(std::floor(oy));
  }
  return g;
}

ClockAngles clock_angles(int hour, int minute, double seconds) {
  ClockAngles a;
  // The double remainder also brings negative hours into 0..11, so -1 counts as 11.
  const double h = (hour % 12 + 12) % 12 + minute / 60.0 + seconds / 3600.0;
  a.hour = h / 12.0 * 2 * kPi;
  a.minute = (minute + seconds / 60.0) / 60.0 * 2 * kPi;
  a.second = seconds / 60.0 * 2 * kPi;
  return a;
}

ScenePoint polar(float cx, float cy, double angle, double r) {
  return {static_cast<float>(cx + r * std::sin(angle)), static_cast<float>(cy - r * std::cos(angle))};
}

float candle_flicker(int i, double t, bool animated) {
  if (!animated) return 0.9f;
  // The index shifts the phase, so the candles do not move in step; the sum stays within 0.5 to 1.
  return static_cast<float>(0.75 + 0.15 * std::sin(2.3 * i + 9.1 * t) + 0.1 * std::sin(i + 23.7 * t));
}

float candle_sway(int i, double t, bool animated) {
  return animated ? static_cast<float>(1.6 * std::sin(i + 5.3 * t)) : 0.0f;
}

}  // namespace gm3::launcher
