// The screen-space particles behind the wave and the vaseline effects: a buffer of records that
// each carry a ready diamond draw packet, the wave's ring of live particles (born on the bottom
// edge of a screen rectangle, rising, expiring in birth order) and the vaseline's diamonds
// placed once at its start. Both effects own the buffer through DrawMode (6 wave, 7 vaseline).
#pragma once

#include <cstdint>

#include "game/ga/float_steps.h"
#include "runtime/core/ctx.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

// The particle buffer: capacity records of 352 bytes (0 = none).
inline constexpr GuestGlobal<uint32_t> ss2DpData{0x0193F778};

namespace p2d {
constexpr GuestAddr kInfo = 0x01939C90;             // ss2DpInfo, 36 bytes
constexpr GuestAddr kDiamondTemplate = 0x01938DE0;  // SS_draw_diamond, 21 quadwords
constexpr uint32_t kTemplateBytes = 336;
constexpr GuestAddr kScreenPosStart = 0x0193E018;   // 8 bytes: the four halfwords' start value

// ss2DpInfo
constexpr uint32_t kRangeX = 0, kRangeY = 2, kRangeW = 4, kRangeH = 6;  // s16, s16, u16, u16
constexpr uint32_t kRangeSource = 8;    // u32: ScreenRangeObject tracked, 0 = fixed rectangle
constexpr uint32_t kSizeDepth = 12;     // f32: half-width x the source's depth at the start
constexpr uint32_t kFrameCount = 16;    // u32
constexpr uint32_t kCapacity = 20, kFront = 22, kBack = 24, kLifeSpan = 26;  // u16
constexpr uint32_t kRiseSpeed = 28, kRiseSpeedJitter = 29, kHalfWidth = 30, kHalfWidthJitter = 31;  // u8
constexpr uint32_t kUvAmplitude = 32;   // u8

// ss2DpRecord: the packet, then the particle.
constexpr uint32_t kRecordBytes = 352;
constexpr uint32_t kVertexArea = 48;    // six vertices of three quadwords: colour, UV, XYZ2
constexpr uint32_t kVertexBytes = 48, kUvWord = 16, kXyzWord = 32, kVertices = 6;
constexpr uint32_t kUvOffsetX = 336, kUvOffsetY = 340;  // f32
constexpr uint32_t kPosX = 344, kPosY = 346;            // s16
constexpr uint32_t kAge = 348;                          // u16
constexpr uint32_t kRecRiseSpeed = 350, kRecHalfWidth = 351;  // u8

// ScreenRangeObject (bank data)
constexpr uint32_t kSrMatrix = 4, kSrPoints = 8;  // u32 addresses
constexpr uint32_t kSrPartIndex = 12;             // s16
constexpr uint32_t kSrPointCount = 14;            // u16

inline GuestAddr record(GuestAddr buffer, uint32_t i) { return buffer + i * kRecordBytes; }

// The low 16 bits of a float truncated toward zero to a 64-bit integer.
inline uint32_t low16_of_trunc(float f) {
  constexpr float kInt64Limit = 9.22337204e18f;
  if (f >= kInt64Limit) return 0xFFFFu;
  if (f <= -kInt64Limit) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(f)) & 0xFFFFu);
}
// A pixel position as a GS primitive coordinate: (v + 2048) x 16, the sum formed as an integer.
inline uint32_t position_word(int32_t v) {
  return low16_of_trunc(fsteps::fmul(static_cast<float>(wrap_add(v, 2048)), 16.0f));
}
// A texel position with four fraction bits: (v + offset) x 16.
inline uint32_t texel_word(int32_t v, float offset) {
  return low16_of_trunc(fsteps::fmul(fsteps::fadd(static_cast<float>(v), offset), 16.0f));
}
// The low doubleword of a UV or XYZ2 quadword: the first field in bits 0-15, the second in
// bits 32-47.
inline uint64_t vertex_pair(uint32_t first, uint32_t second) {
  return static_cast<uint64_t>(first & 0xFFFFu) | static_cast<uint64_t>(second & 0xFFFFu) << 32;
}

// The draws both effects make of tnRand: a number below n (-1 for n = 0); a base value varied by
// plus or minus `jitter` percent, the low 8 bits of the unsigned conversion of
// base x ((r - jitter) / 100 + 1) with r = tnRand(2 x jitter); a texture offset of
// ((tnRand(200) - 100) x amplitude) x 0.001 pixels.
int32_t random_below(Ctx* ctx, uint32_t n);
int32_t jittered(Ctx* ctx, int32_t base, int32_t jitter);
float uv_offset(Ctx* ctx, int32_t amplitude);
}  // namespace p2d

// The guards against bad particle state and start data say so once each; tests start them
// afresh (all of them, or the ring's alone).
void reset_particles_2d_said();
void reset_particle_ring_said();

}  // namespace gm3::game
