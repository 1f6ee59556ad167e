#include "launcher/ui/noise.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/crc32.h"

namespace gm3::launcher {
namespace {

TEST(LauncherNoise, TheHashWorkedByHand) {
  EXPECT_EQ(noise_hash(0, 0, 0), 0.0f);  // n = 0 all the way
  // x = 1, seed 0xA9728941: n = 374761393 + 2842855745 = 3217617138 = 0xBFC8FEF2;
  // n ^= n >> 13 -> 0xBFCEBCB9... worked through to (n & 0xFFFF) ^ (n >> 16) = 5548.
  EXPECT_FLOAT_EQ(noise_hash(1, 0, kFogSeed), 5548.0f / 65535.0f);
  // On the lattice the noise is the hash; the lattice wraps with the period (negative too).
  EXPECT_FLOAT_EQ(value_noise(1.0f, 0.0f, 4, 4, kFogSeed), noise_hash(1, 0, kFogSeed));
  EXPECT_FLOAT_EQ(value_noise(5.0f, 0.0f, 4, 4, kFogSeed), noise_hash(1, 0, kFogSeed));
  EXPECT_FLOAT_EQ(value_noise(-3.0f, 0.0f, 4, 4, kFogSeed), noise_hash(1, 0, kFogSeed));
  EXPECT_FLOAT_EQ(value_noise(2.5f, 1.25f, 4, 4, 7), value_noise(6.5f, 5.25f, 4, 4, 7));
  // Octaves: a single one is the noise itself.
  EXPECT_FLOAT_EQ(octave_noise(1, 0.3f, 0.6f, 4, 4, 9), value_noise(0.3f, 0.6f, 4, 4, 9));
}

TEST(LauncherNoise, TheFogFadesAtTopAndBottomAndStaysBelow215) {
  for (int j = 0; j < kFogWidth; ++j) EXPECT_EQ(fog_texel(j, 0) >> 24, 0u) << j;
  for (int i = 96; i <= 272; ++i) EXPECT_NEAR(fog_edge(i), 1.0, 1e-12) << i;
  const double t = 1.0 / 48;  // the last row: (1 - 319/320) / 0.15
  EXPECT_NEAR(fog_edge(319), t * t * (3 - 2 * t), 1e-12);
  EXPECT_NEAR(fog_edge(319), 0.0013, 0.0001);
  uint32_t max_alpha = 0;
  for (int i = 0; i < kFogHeight; ++i)
    for (int j = 0; j < kFogWidth; j += 3) {
      const uint32_t p = fog_texel(j, i);
      EXPECT_EQ(p & 0xFFFFFFu, 0xCDC8EBu);
      max_alpha = std::max(max_alpha, p >> 24);
    }
  EXPECT_LE(max_alpha, 215u);
  EXPECT_GT(max_alpha, 60u);  // there is fog
}

TEST(LauncherNoise, BothTexturesTileSeamlessly) {
  for (int i = 0; i < kFogHeight; ++i) EXPECT_EQ(fog_texel(0, i), fog_texel(kFogWidth, i)) << i;
  for (int k = 0; k < kNoiseSize; ++k) {
    EXPECT_EQ(noise_texel(0, k), noise_texel(kNoiseSize, k)) << k;
    EXPECT_EQ(noise_texel(k, 0), noise_texel(k, kNoiseSize)) << k;
  }
  // Opaque grey.
  for (int k = 0; k < kNoiseSize; k += 7) {
    const uint32_t p = noise_texel(k, 3 * k % kNoiseSize);
    EXPECT_EQ(p >> 24, 0xFFu);
    EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
    EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
  }
}

// Golden CRC-32s of both generated textures, so that any change to the generators shows.
TEST(LauncherNoise, TheGeneratedTexturesAreStable) {
  std::vector<uint32_t> fog(kFogWidth * kFogHeight), noise(kNoiseSize * kNoiseSize);
  generate_fog_texture(fog.data(), kFogWidth);
  generate_noise_texture(noise.data(), kNoiseSize);
  EXPECT_EQ(fog[5 * kFogWidth + 7], fog_texel(7, 5));
  EXPECT_EQ(crc32(fog.data(), fog.size() * 4), 2435677942u);
  EXPECT_EQ(crc32(noise.data(), noise.size() * 4), 4177408111u);
}

}  // namespace
}  // namespace gm3::launcher
