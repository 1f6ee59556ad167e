// The launcher's generated textures: periodic value noise and its octave sums, the fog texture
// used when the theme has no fog picture, and the grey noise texture of the painted night scene.
// Pure functions over pixel buffers (32-bit ARGB words); the Windows side copies the buffers into
// GDI+ bitmaps.
#pragma once

#include <cstdint>

namespace gm3::launcher {

constexpr int kFogWidth = 640, kFogHeight = 320;
constexpr int kNoiseSize = 256;
constexpr uint32_t kFogSeed = 0xA9728941u;
constexpr uint32_t kNoiseSeedA = 0x91C35F65u, kNoiseSeedB = 0xC121B31Du;
constexpr uint32_t kOctaveSeedStep = 0xE4A871E7u;

// A lattice value in [0, 1]: 32-bit wrapping products, logical shifts.
float noise_hash(int32_t x, int32_t y, uint32_t seed);
// Smoothly interpolated lattice values; the lattice repeats every period in each direction.
float value_noise(float px, float py, int32_t period_x, int32_t period_y, uint32_t seed);
// Octaves at doubling coordinates and periods, halving amplitudes from 0.5, the seed stepping by
// kOctaveSeedStep; normalised by the sum of the amplitudes.
float octave_noise(int octaves, float px, float py, int32_t period_x, int32_t period_y, uint32_t seed);

// The fog's vertical fade for row i (top 30 % and bottom 15 % faded).
double fog_edge(int row);
// One fog pixel (straight alpha, colour 0xCDC8EB, alpha at most 215); any column (the texture
// repeats every 640 columns).
uint32_t fog_texel(int column, int row);
// One grey noise pixel (opaque); repeats every 256 columns and rows.
uint32_t noise_texel(int column, int row);

// Whole textures, row by row: out holds width × height words, rows stride words apart.
void generate_fog_texture(uint32_t* out, int stride);
void generate_noise_texture(uint32_t* out, int stride);

}  // namespace gm3::launcher
