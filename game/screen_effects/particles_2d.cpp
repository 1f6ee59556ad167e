// The wave's particle ring: the per-frame step (emission at a steady rate, expiry from the
// front, the rise of every live particle), the projection of a tracked object to its screen
// rectangle, and the Y and V words of each particle's diamond packet with the wave's draw.
#include "game/screen_effects/particles_2d.h"

#include <algorithm>

#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/ga/ga_view.h"
#include "game/main/game_state.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/log_once.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/core/support.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using namespace p2d;
using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fmul;
using fsteps::fsub;

constexpr float kFrameWidth = 512.0f, kFrameHeight = 448.0f;
constexpr int32_t kMinSpeed = 10, kMinWidth = 10, kMaxWidth = 100;

LogOnceSet g_said;

uint16_t info16(uint32_t off) { return mem_read16(kInfo + off); }
uint8_t info8(uint32_t off) { return mem_read8(kInfo + off); }

// The ring as it stands, or none (said once) when its indices do not fit its capacity.
// What the frame's share of work gives a particle moved (its height and draw data, 59,999 in
// 3.2 ms) and a particle's packet sent (59,999 in 23 ms, the draw call a recording double): ns on
// the optimised build, rounded up.
constexpr uint64_t kOrbitUnits = 60, kDrawUnits = 400;
// A point of the screen range projected (BM_SsScreenRange: 65,535 points, caches emptied first,
// the dearest shape of random points under a rotated matrix 27.1 ns a point, rounded up).
constexpr uint64_t kRangePointUnits = 28;

struct Ring {
  uint32_t capacity, front, back;
};
bool read_ring(Ring* r) {
  *r = {info16(kCapacity), info16(kFront), info16(kBack)};
  if (r->capacity != 0 && r->front < r->capacity && r->back < r->capacity) return true;
  log_once(g_said, "ss2DpInfo", "the particle ring cannot be used (capacity %u, front %u, back %u); it is left alone",
           r->capacity, r->front, r->back);
  return false;
}

GuestAddr buffer_or_none() {
  const GuestAddr buffer = ss2DpData;
  if (game_record_present(buffer, kRecordBytes)) return buffer;
  log_once(g_said, "2D particles", "no particle buffer (ss2DpData is %08X); nothing is done", buffer);
  return 0;
}

}  // namespace

namespace p2d {
int32_t random_below(Ctx* ctx, uint32_t n) {
  call_game_args(ctx, tnRand, n);
  return ctx->v0_s32();
}
int32_t jittered(Ctx* ctx, int32_t base, int32_t jitter) {
  const int32_t r = random_below(ctx, static_cast<uint32_t>(wrap_mul(2, jitter)));
  const float factor = fadd(fdiv(static_cast<float>(wrap_sub(r, jitter)), 100.0f), 1.0f);
  return static_cast<int32_t>(ps2_float_to_uint(fmul(static_cast<float>(base), factor)) & 0xFFu);
}
float uv_offset(Ctx* ctx, int32_t amplitude) {
  constexpr float kOffsetScale = 0.001f;  // 0x3A83126F
  return fmul(static_cast<float>(wrap_mul(wrap_sub(random_below(ctx, 200), 100), amplitude)), kOffsetScale);
}
}  // namespace p2d

void reset_particle_ring_said() {
  g_said.reset();
}

// ---- The per-frame step --------------------------------------------------------------------

void ss2DParticle_main(Ctx* ctx) {
  const uint32_t p = pause_;
  if (p != 0 && (p & 2u) == 0) return;
  if (buffer_or_none() == 0) return;
  const GuestAddr source = mem_read32(kInfo + kRangeSource);
  if (source != 0) {
    call_game_args(ctx, ssGetScreenRange, source, kInfo);
    const float d = ctx->f(0);
    if (d > 0.0f) {
      const float w = fdiv(mem_read_f32(kInfo + kSizeDepth), d);
      mem_write8(kInfo + kHalfWidth, static_cast<uint8_t>(ps2_float_to_uint(w)));
    }
  }
  call_game(ctx, ssGenerate2DParticle);
  call_game(ctx, ssCalc2DParticleLifeSpan);
  call_game(ctx, ssCalc2DParticleOrbit);
}

// About capacity births per lifeSpan frames: the births of frame c are the whole steps the rate
// makes between c and c + 1, so no error accumulates.
void ssGenerate2DParticle(Ctx* ctx) {
  const uint32_t c = mem_read32(kInfo + kFrameCount);
  mem_write32(kInfo + kFrameCount, c + 1);
  const float rate = fdiv(static_cast<float>(info16(kCapacity)), static_cast<float>(info16(kLifeSpan)));
  const int32_t n = wrap_sub(ps2_float_to_int(fmul(static_cast<float>(c + 1), rate)),
                             ps2_float_to_int(fmul(static_cast<float>(c), rate)));
  // A ring of c slots holds at most c - 1 particles: no more than c births are tried.
  const int32_t tries = n < static_cast<int32_t>(info16(kCapacity)) ? n : info16(kCapacity);
  // bound: a 16-bit count (the ring's u16 capacity)
  for (int32_t k = 0; k < tries; ++k) {
    call_game_args(ctx, ss2DParticlePush_Back, ss2DpData.get());
    if (ctx->v0() == 0) break;  // the ring is full
  }
}

// ss2DParticlePush_Back(buffer) -> 1 when a particle was born at the back, 0 when the ring is full
void ss2DParticlePush_Back(Ctx* ctx) {
  const GuestAddr buffer = ctx->a0();
  Ring ring;
  const bool present = game_record_present(buffer, kRecordBytes);
  if (!present || !read_ring(&ring) || !game_record_present(record(buffer, ring.back), kRecordBytes)) {
    if (!present) buffer_or_none();
    ctx->set_v0(0);
    return;
  }
  const uint32_t next = (ring.back + 1) % ring.capacity;
  if (next == ring.front) {
    ctx->set_v0(0);
    return;
  }
  // The random draws in this order: position, speed jitter, width jitter, dx, dy.
  const int16_t x = static_cast<int16_t>(wrap_add(static_cast<int16_t>(info16(kRangeX)), random_below(ctx, info16(kRangeW))));
  int32_t speed = info8(kRiseSpeed);
  if (const uint8_t j = info8(kRiseSpeedJitter); j != 0) {
    speed = jittered(ctx, info8(kRiseSpeed), j);
    if (speed < kMinSpeed) speed = kMinSpeed;
  }
  int32_t r = info8(kHalfWidth);
  if (const uint8_t j = info8(kHalfWidthJitter); j != 0) {
    r = jittered(ctx, info8(kHalfWidth), j);
    r = r < kMinWidth ? kMinWidth : r > kMaxWidth ? kMaxWidth : r;
  }
  const int32_t amplitude = info8(kUvAmplitude);
  const float dx = uv_offset(ctx, amplitude);
  const float dy = uv_offset(ctx, amplitude);

  const GuestAddr rec = record(buffer, ring.back);
  util::copy_quads(rec, kDiamondTemplate, kTemplateBytes / 16);
  mem_write_f32(rec + kUvOffsetX, dx);
  mem_write_f32(rec + kUvOffsetY, dy);
  mem_write16(rec + kPosX, static_cast<uint16_t>(x));
  mem_write16(rec + kPosY, static_cast<uint16_t>(info16(kRangeY) + info16(kRangeH)));
  mem_write16(rec + kAge, 0);
  mem_write8(rec + kRecRiseSpeed, static_cast<uint8_t>(speed));
  mem_write8(rec + kRecHalfWidth, static_cast<uint8_t>(r));
  // X and U once for the particle's life: centre, bottom, left, top, right, bottom again.
  const int32_t xs[kVertices] = {x, x, x - r, x, x + r, x};
  for (uint32_t k = 0; k < kVertices; ++k) {
    const GuestAddr v = rec + kVertexArea + kVertexBytes * k;
    mem_write64(v + kXyzWord, position_word(xs[k]));
    mem_write64(v + kUvWord, texel_word(xs[k], dx));
  }
  mem_write16(kInfo + kBack, static_cast<uint16_t>(next));
  ctx->set_v0(1);
}

// All particles share one life span and the oldest is in front, so only the front is looked at.
// A ring never holds more particles than its capacity, so no more pops than that are tried.
void ssCalc2DParticleLifeSpan(Ctx* ctx) {
  const uint32_t capacity = info16(kCapacity);
  // bound: a 16-bit count (the ring's u16 capacity)
  for (uint32_t pops = 0; pops < capacity; ++pops) {
    call_game_args(ctx, ss2DParticleLifeCheck, info16(kFront));
    if (ctx->v0() != 1) return;
    call_game_args(ctx, ss2DParticlePop_Front, ss2DpData.get());
    if (ctx->v0() == 0) return;
  }
}

// ss2DParticleLifeCheck(i) -> 1 when live particle i has lived past the life span
void ss2DParticleLifeCheck(Ctx* ctx) {
  const uint32_t i = ctx->a0() & 0xFFFFu;
  Ring ring;
  if (!read_ring(&ring)) {  // a ring whose indices lie past its capacity holds no live particle
    ctx->set_v0(0);
    return;
  }
  const uint32_t front = ring.front, back = ring.back;
  const bool live = front < back ? (i >= front && i < back) : front > back ? (i >= front || i < back) : false;
  ctx->set_v0(live && mem_read16(record(ss2DpData, i) + kAge) > info16(kLifeSpan) ? 1 : 0);
}

// ss2DParticlePop_Front(buffer) -> the record removed from the front, 0 when the ring is empty
void ss2DParticlePop_Front(Ctx* ctx) {
  Ring ring;
  const bool usable = read_ring(&ring);
  const uint32_t front = ring.front, back = ring.back, capacity = ring.capacity;
  if (!usable || front == back) {
    ctx->set_v0(0);
    return;
  }
  ctx->set_v0(record(ctx->a0(), front));
  mem_write16(kInfo + kFront, static_cast<uint16_t>((front + 1) % capacity));
}

// Every live particle rises from the rectangle's current bottom edge by riseSpeed / 10 pixels a
// frame of its age; its X stays where it was born.
void ssCalc2DParticleOrbit(Ctx* ctx) {
  const int32_t base = info16(kRangeY) + info16(kRangeH);
  Ring ring;
  // The buffer is taken once: a buffer that holds its own pointer (ss2DpData) would have it
  // rewritten by the ages and heights below.
  const GuestAddr buffer = buffer_or_none();
  if (buffer == 0 || !read_ring(&ring)) return;
  if (!game_record_present(buffer, kRecordBytes, ring.capacity)) return;  // a buffer shorter than its ring
  for (uint32_t i = ring.front; i != ring.back; i = i + 1 == ring.capacity ? 0 : i + 1) {
    if (!work_take(kOrbitUnits, "ssCalc2DParticleOrbit")) return;  // the share spent: the rest stay
    const GuestAddr rec = record(buffer, i);
    const uint32_t age = mem_read16(rec + kAge);
    const int32_t risen = r5900_div_quotient(wrap_mul(mem_read8(rec + kRecRiseSpeed), static_cast<int32_t>(age)), 10);
    mem_write16(rec + kPosY, static_cast<uint16_t>(wrap_sub(base, risen)));
    mem_write16(rec + kAge, static_cast<uint16_t>(age + 1));
    call_game_args(ctx, ss2DParticleSetDrawData, i);
  }
}

// ssGetScreenRange(object, out) -> f0 the view depth of the object's first point. The points'
// screen rectangle goes to out as x, y, width, height (16 bits each).
void ssGetScreenRange(Ctx* ctx) {
  const GuestAddr object = ctx->a0(), out = ctx->a1();
  if (!game_record_present(out, 8)) {  // no place for the rectangle: nothing measured
    ctx->set_f(0, 0.0f);
    return;
  }
  // An object, or its matrix, outside the game's memory has no points to measure.
  const bool has_object = game_record_present(object, kSrPointCount + 2);
  const GuestAddr matrix = has_object ? mem_read32(object + kSrMatrix) : 0;
  const GuestAddr points = has_object ? mem_read32(object + kSrPoints) : 0;
  uint32_t count = has_object ? mem_read16(object + kSrPointCount) : 0;
  if (count != 0 && !game_record_present(matrix, 64)) {
    log_once(g_said, "ssGetScreenRange", "the object at %08X has no matrix in the game's memory (%08X); no points",
             object, matrix);
    count = 0;
  } else if (!has_object) {
    log_once(g_said, "ssGetScreenRange", "the object at %08X lies outside the game's memory; no points", object);
  }
  const float d = mem_read_f32(kScreen0 + screen_rec::kD), kx = mem_read_f32(kScreen0 + screen_rec::kSx);
  const float ky = mem_read_f32(kScreen0 + screen_rec::kSy), cx = mem_read_f32(kScreen0 + screen_rec::kCx);
  const float cy = mem_read_f32(kScreen0 + screen_rec::kCy);
  float min_x = 513.0f, min_y = 449.0f, max_x = -1.0f, max_y = -1.0f, depth = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    const GuestAddr p = points + 16 * i;
    if (!work_take(kRangePointUnits, "ssGetScreenRange")) break;  // the share spent: the points so far
    if (!game_record_present(p, 16)) {  // the kernel's memory holds no point either
      log_once(g_said, "ssGetScreenRange", "the point list at %08X leaves guest memory at point %u of %u",
               points, i, count);
      break;
    }
    const fsteps::Vec v = util::transform(fsteps::load_vec(p), matrix);
    const float sx = fadd(fmul(fdiv(fmul(v.x, d), v.z), kx), cx);
    const float sy = fsub(cy, fmul(fdiv(fmul(v.y, d), v.z), ky));
    if (i == 0) depth = v.z;
    // The minima are clamped only below, the maxima only above.
    min_x = std::max(0.0f, std::min(min_x, sx));
    min_y = std::max(0.0f, std::min(min_y, sy));
    max_x = std::min(kFrameWidth, std::max(max_x, sx));
    max_y = std::min(kFrameHeight, std::max(max_y, sy));
  }
  const float words[4] = {min_x, min_y, fsub(max_x, min_x), fsub(max_y, min_y)};
  for (uint32_t k = 0; k < 4; ++k) mem_write16(out + 2 * k, static_cast<uint16_t>(ps2_float_to_uint(words[k])));
  ctx->set_f(0, depth);  // no point: no depth
}

// ---- The wave's packets --------------------------------------------------------------------

// ss2DParticleSetDrawData(i): the Y and V words of particle i's diamond after it has moved. A
// diamond that would sample above the picture samples its first texel rows instead.
void ss2DParticleSetDrawData(Ctx* ctx) {
  const uint32_t i = ctx->a0();
  const GuestAddr buffer = ss2DpData;
  if (!game_record_present(buffer, kRecordBytes)) return;  // no buffer
  if (i >= info16(kCapacity) || !game_record_present(record(buffer, i), kRecordBytes)) {
    log_once(g_said, "ss2DParticleSetDrawData", "particle %u is outside the buffer of %u; nothing written", i,
             info16(kCapacity));
    return;
  }
  const GuestAddr rec = record(buffer, i), verts = rec + kVertexArea;
  const int32_t y = static_cast<int16_t>(mem_read16(rec + kPosY));
  const int32_t r = mem_read8(rec + kRecHalfWidth);
  const float dy = mem_read_f32(rec + kUvOffsetY);
  const auto vertex = [verts](uint32_t k, uint32_t word) { return verts + kVertexBytes * k + word; };
  const auto keep_first = [](GuestAddr q, uint32_t second) { mem_write64(q, vertex_pair(mem_read32(q), second)); };

  const int32_t ys[5] = {y, y + r, y, y - r, y};
  for (uint32_t k = 0; k < 5; ++k) keep_first(vertex(k, kXyzWord), position_word(ys[k]));
  mem_write64(vertex(5, kXyzWord), mem_read64(vertex(1, kXyzWord)));

  const float c = fmul(fadd(dy, static_cast<float>(y)), 16.0f);
  const float s = fmul(static_cast<float>(r), 16.0f);
  const float b = fadd(c, s), t = fsub(c, s);
  uint32_t v[5];  // centre, bottom, left, top, right
  if (b < 16.0f) {
    v[0] = 32, v[1] = 48, v[3] = 16;
  } else if (c < 16.0f) {
    v[0] = 32, v[1] = low16_of_trunc(b), v[3] = 16;
  } else {
    v[0] = low16_of_trunc(c), v[1] = low16_of_trunc(b), v[3] = t < 16.0f ? 16 : low16_of_trunc(t);
  }
  v[2] = v[4] = v[0];
  for (uint32_t k = 0; k < 5; ++k) keep_first(vertex(k, kUvWord), v[k]);
  mem_write64(vertex(5, kUvWord), mem_read64(vertex(1, kUvWord)));
}

// Every live particle's packet, oldest first.
void ssBGT_WaveDrawDiamond(Ctx* ctx) {
  const uint32_t front = info16(kFront), back = info16(kBack);
  if (front == back) return;
  Ring ring;
  if (buffer_or_none() == 0 || !read_ring(&ring)) return;
  for (uint32_t i = front; i != back; i = i + 1 == ring.capacity ? 0 : i + 1) {
    if (!work_take(kDrawUnits, "ssBGT_WaveDrawDiamond")) return;  // the share spent: the rest not drawn
    call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, record(ss2DpData, i));
  }
}

}  // namespace gm3::game
