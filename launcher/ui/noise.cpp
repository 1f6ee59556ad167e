/*
 * Builds the fog and noise textures pixel by pixel from hashed lattice values. The texture writers
 * call a texel function for each pixel, which sums octaves of interpolated noise over wrapped
 * lattice corners. No state is kept, so equal arguments give equal pixels.
 */
#include "launcher/ui/noise.h"

#include <algorithm>
#include <cmath>

namespace gm3::launcher {

float noise_hash(int32_t x, int32_t y, uint32_t seed) {
  uint32_t n = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u + seed;
  n ^= n >> 13;
  n *= 1274126177u;
  return static_cast<float>((n & 0xFFFFu) ^ (n >> 16)) / 65535.0f;
}

namespace {
// The C++ remainder keeps the sign of i, so the period is added before the second remainder: -3
// with period 4 gives 1. The period must be positive.
int32_t wrap(int32_t i, int32_t period) { return ((i % period) + period) % period; }
}  // namespace

float value_noise(float px, float py, int32_t period_x, int32_t period_y, uint32_t seed) {
  const float fx0 = std::floor(px), fy0 = std::floor(py);
  const int32_t ix = static_cast<int32_t>(fx0), iy = static_cast<int32_t>(fy0);
  const float fx = px - fx0, fy = py - fy0;
  // These weights have zero slope at both ends, so neighbouring cells join without a crease. A
  // fraction of 0.25 becomes 0.15625.
  const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
  const int32_t x0 = wrap(ix, period_x), x1 = wrap(ix + 1, period_x);
  const int32_t y0 = wrap(iy, period_y), y1 = wrap(iy + 1, period_y);
  const float h00 = noise_hash(x0, y0, seed), h10 = noise_hash(x1, y0, seed);
  const float h01 = noise_hash(x0, y1, seed), h11 = noise_hash(x1, y1, seed);
  const float a = h00 + (h10 - h00) * sx;
  const float b = h01 + (h11 - h01) * sx;
  return a + (b - a) * sy;
}

float octave_noise(int octaves, float px, float py, int32_t period_x, int32_t period_y, uint32_t seed) {
  float sum = 0, total = 0, amplitude = 0.5f;
  for (int k = 0; k < octaves; ++k) {
    sum += amplitude * value_noise(px, py, period_x, period_y, seed);
    total += amplitude;
    px *= 2;
    py *= 2;
    // Periods double along with the coordinates, so every octave still repeats over the same
    // distance and the sum tiles.
    period_x *= 2;
    period_y *= 2;
    amplitude *= 0.5f;
    seed += kOctaveSeedStep;
  }
  return total > 0 ? sum / total : 0.0f;
}

double fog_edge(int row) {
  const double v = static_cast<double>(row) / kFogHeight;
  const double t = std::min(v / 0.3, 1.0) * std::min((1.0 - v) / 0.15, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

uint32_t fog_texel(int column, int row) {
  const float v = static_cast<float>(row) / kFogHeight;
  const float x = static_cast<float>(column) / kFogWidth * 4.0f;
  // The 640 columns span 4 cells, equal to the horizontal period, so column 640 repeats column 0.
  const float sum = octave_noise(5, x, v * 2.0f, 4, 1000, kFogSeed);
  // Sums up to 0.42 give no fog and those from 0.82 full density. Between them the squaring thins
  // it: 0.62 gives 0.5, then 0.25.
  float c = (sum - 0.42f) / 0.4f;
  c = c < 0 ? 0.0f : std::min(c, 1.0f) * std::min(c, 1.0f);
  const uint32_t alpha = static_cast<uint32_t>(c * fog_edge(row) * 215.0);
  return alpha << 24 | 0xCDC8EBu;
}

uint32_t noise_texel(int column, int row) {
  const float x = static_cast<float>(column) / kNoiseSize, y = static_cast<float>(row) / kNoiseSize;
  const float a = octave_noise(6, 8 * x, 8 * y, 8, 8, kNoiseSeedA);
  const float b = octave_noise(3, 3 * x, 3 * y, 3, 3, kNoiseSeedB);
  // The weights add up to 1, which keeps the grey value within 0 to 255.
  const uint32_t g = static_cast<uint32_t>((0.7f * a + 0.3f * b) * 255.0f);
  return 0xFF000000u | g << 16 | g << 8 | g;
}

void generate_fog_texture(uint32_t* out, int stride) {
  for (int i = 0; i < kFogHeight; ++i)
    for (int j = 0; j < kFogWidth; ++j) out[static_cast<size_t>(i) * stride + j] = fog_texel(j, i);
}

void generate_noise_texture(uint32_t* out, int stride) {
  for (int i = 0; i < kNoiseSize; ++i)
    for (int j = 0; j < kNoiseSize; ++j) out[static_cast<size_t>(i) * stride + j] = noise_texel(j, i);
}

}  // namespace gm3::launcher
