// Arrival tests and the next route point: whether a monster is closer than a radius to a
// point, a pole or a gate, and where it should cross the next gate on its way to an aim
// point.
#include <cmath>
#include <cstdint>

#include "game/ai_framework/ai_steps.h"
#include "game/ai_framework/brain_info.h"
#include "game/ai_framework/navigation.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace character;
using ai::fadd;
using ai::fdiv;
using ai::fmul;
using ai::fsub;
using ai::Vec;

constexpr float kArrival = 20.0f;

int32_t s16_of(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The length as the reciprocal of the reciprocal square root: a zero vector gives exactly 0.
float distance(const Vec& a, const Vec& b) {
  return fdiv(1.0f, ps2_rsqrt(1.0f, ai::square_sum(ai::sub4(a, b))));
}

bool near_point(GuestAddr c, GuestAddr point, float radius) {
  return distance(ai::load_vec(c + kPos), ai::load_vec(point)) < radius;
}

// The position of pole id of the bank by ssAI_GetPolePos, then the arrival test; 0 for a
// pole the bank lacks.
uint32_t near_pole(Ctx* ctx, GuestAddr c, int32_t id, int32_t bank) {
  if (pole_record(bank, id) == 0) return 0;
  ai::Frame frame(ctx, 16);
  const GuestAddr pos = frame.at(0);
  call_game_args(ctx, ssAI_GetPolePos, pos, id, bank);
  return near_point(c, pos, kArrival) ? 1 : 0;
}

// c's brain record; 0 for none, and for a brain word that names no record of the game's memory.
LogOnce g_no_brain_said;
GuestAddr brain_of(GuestAddr c, const char* who) {
  const GuestAddr b = mem_read32(c + kBrain);
  if (game_record_present(b, brain::kBytes)) return b;
  ai::log_once(g_no_brain_said, who);
  return 0;
}

float absf(float v) { return std::fabs(v); }

}  // namespace

// ssAI_IsGetToPoint(c, point, f12 radius): 1 when c is closer to the point than the radius
void ssAI_IsGetToPoint(Ctx* ctx) {
  ctx->set_v0(near_point(ctx->a0(), ctx->a1(), ps2_clamp(ctx->f(12))) ? 1 : 0);
}

// ssAI_IsGetToPole(c, id, bank): 1 within 20.0 of the pole's position
void ssAI_IsGetToPole(Ctx* ctx) { ctx->set_v0(near_pole(ctx, ctx->a0(), s16_of(ctx->a1()), ctx->s32(kA2))); }

// ssAI_IsGetToScnEndPole(c): 1 within 20.0 of the scene-end pole (BrainInfo +124 in the bank
// of c's room)
void ssAI_IsGetToScnEndPole(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr b = brain_of(c, "ssAI_IsGetToScnEndPole: no brain record, no arrival");
  if (b == 0) {
    ctx->set_v0(0);
    return;
  }
  const int32_t bank = static_cast<int16_t>(mem_read16(c + kSceneNo));
  const int32_t id = static_cast<int16_t>(mem_read16(b + brain::kScnlinkPole));
  ctx->set_v0(near_pole(ctx, c, id, bank));
}

// ssAI_IsGetToScnNextPoint(c): 1 within 20.0 of the scene-change point (BrainInfo +80)
void ssAI_IsGetToScnNextPoint(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr b = brain_of(c, "ssAI_IsGetToScnNextPoint: no brain record, no arrival");
  ctx->set_v0(b != 0 && near_point(c, b + brain::kLinkExitPoint, kArrival) ? 1 : 0);
}

// ssAI_IsGetToNextPoint(c): 1 within 20.0 of the next route point (BrainInfo +96)
void ssAI_IsGetToNextPoint(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr b = brain_of(c, "ssAI_IsGetToNextPoint: no brain record, no arrival");
  ctx->set_v0(b != 0 && near_point(c, b + brain::kNextPoint, kArrival) ? 1 : 0);
}

// ssAI_IsGetToGLinkPole(c, id, bank): 1 within 20.0 of the gate's segment (end caps first),
// 0 not, -1 when the pole is no gate
void ssAI_IsGetToGLinkPole(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr p = pole_record(ctx->s32(kA2), s16_of(ctx->a1()));
  if (p == 0 || (mem_read8(p + pole::kFlags) & pole::kGroupLink) == 0) {
    ctx->set_v0(0xFFFFFFFFu);
    return;
  }
  const Vec a = ai::load_vec(p + pole::kWorldA), b = ai::load_vec(p + pole::kWorldB);
  const Vec at = ai::load_vec(c + kPos);
  const float len = distance(a, b);
  if (len == 0.0f) {
    ctx->set_v0(0);
    return;
  }
  if (distance(at, a) < kArrival || distance(at, b) < kArrival) {
    ctx->set_v0(1);
    return;
  }
  ai::Frame frame(ctx, 32);
  const GuestAddr pa = frame.at(0), ba = frame.at(16);
  ai::store_vec(pa, ai::sub4(at, a));
  ai::store_vec(ba, ai::sub4(b, a));
  call_game_args(ctx, gaInnerProductXYZ, pa, ba);
  const float t = fdiv(ctx->f(0), fmul(len, len));
  if (t < 0.0f || t > 1.0f) {
    ctx->set_v0(0);
    return;
  }
  const Vec foot{fadd(a.x, fmul(t, fsub(b.x, a.x))), fadd(a.y, fmul(t, fsub(b.y, a.y))),
                 fadd(a.z, fmul(t, fsub(b.z, a.z))), a.w};
  ctx->set_v0(distance(at, foot) < kArrival ? 1 : 0);
}

// ssAI_SetNextGLinkPolePoint(id, bank, c, aim): the point at which c crosses the gate on its
// way to the aim point (the aim mirrored across the gate when both lie on one side), into
// BrainInfo +96; -1 when an inside point's x lies outside the gate's x range
void ssAI_SetNextGLinkPolePoint(Ctx* ctx) {
  const GuestAddr p = pole_record(ctx->s32(kA1), s16_of(ctx->a0()));
  const GuestAddr c = ctx->a2();
  const GuestAddr aim = ctx->a3();
  const GuestAddr b = brain_of(c, "ssAI_SetNextGLinkPolePoint: no brain record, no route point");
  if (p == 0 || b == 0) {  // guard: no such gate, or nowhere to write the point
    ctx->set_v0(0xFFFFFFFFu);
    return;
  }
  const float px = ps2_clamp(mem_read_f32(c + kPos)), pz = ps2_clamp(mem_read_f32(c + kPos + 8));
  float tx = ps2_clamp(mem_read_f32(aim)), tz = ps2_clamp(mem_read_f32(aim + 8));
  const Vec a = ai::load_vec(p + pole::kWorldA), bb = ai::load_vec(p + pole::kWorldB);
  const float gx = fsub(bb.x, a.x), gz = fsub(bb.z, a.z);
  // 1. Sides of T and P.
  const float side_t = fsub(fmul(fsub(tx, a.x), gz), fmul(fsub(tz, a.z), gx));
  const float side_p = fsub(fmul(gz, fsub(px, a.x)), fmul(gx, fsub(pz, a.z)));
  // 2. Mirror T across the gate line when both lie strictly on one side.
  if (fmul(side_t, side_p) > 0.0f) {
    const float s = fdiv(fadd(fmul(fsub(tx, a.x), gx), fmul(fsub(tz, a.z), gz)), fadd(fmul(gx, gx), fmul(gz, gz)));
    const float u = fmul(fsub(1.0f, s), 2.0f), w = fadd(s, s);
    tx = fsub(fadd(fmul(u, a.x), fmul(w, bb.x)), tx);
    tz = fsub(fadd(fmul(u, a.z), fmul(w, bb.z)), tz);
  }
  // 3. Where the line P-T crosses the line A-B.
  enum class End { A, B, Inside } end = End::Inside;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  const float dx = fsub(px, tx);
  auto clamp_x = [&](float v) {
    if (a.x < bb.x) end = v < a.x ? End::A : v > bb.x ? End::B : End::Inside;
    else end = v > a.x ? End::A : v < bb.x ? End::B : End::Inside;
  };
  auto y_along_x = [&](float v) { return fadd(a.y, fdiv(fmul(fsub(a.x, v), fsub(bb.y, a.y)), fsub(a.x, bb.x))); };
  bool parallel = false;
  if (dx != 0.0f && gx != 0.0f) {
    const float k1 = fdiv(fsub(pz, tz), dx), c1 = fsub(pz, fmul(px, k1));
    const float k2 = fdiv(gz, gx), c2 = fsub(bb.z, fmul(bb.x, k2));
    if (k1 == k2) {
      parallel = true;
    } else {
      x = fdiv(fsub(c1, c2), fsub(k2, k1));
      z = fadd(c2, fmul(k2, x));
      clamp_x(x);
      if (end == End::Inside) y = y_along_x(x);
    }
  } else if (dx != 0.0f) {
    const float k1 = fdiv(fsub(pz, tz), dx), c1 = fsub(pz, fmul(px, k1));
    x = a.x;
    z = fadd(c1, fmul(k1, a.x));
    if (a.z < bb.z) end = z < a.z ? End::A : z > bb.z ? End::B : End::Inside;
    else end = z > a.z ? End::A : z < bb.z ? End::B : End::Inside;
    if (end == End::Inside) y = fadd(a.y, fdiv(fmul(fsub(a.z, z), fsub(bb.y, a.y)), fsub(a.z, bb.z)));
  } else if (gx != 0.0f) {
    x = tx;
    clamp_x(tx);
    if (end == End::Inside) {
      const float k2 = fdiv(gz, gx), c2 = fsub(bb.z, fmul(bb.x, k2));
      z = fadd(c2, fmul(k2, tx));
      y = y_along_x(tx);
    }
  } else {
    parallel = true;
  }
  if (parallel) end = absf(fsub(tz, bb.z)) > absf(fsub(tz, a.z)) ? End::A : End::B;
  // 4. An end is copied whole; 5. an inside point gets w = 1.0.
  if (end != End::Inside) {
    store_fvector(b + brain::kNextPoint, load_fvector(p + (end == End::A ? pole::kWorldA : pole::kWorldB)));
    ctx->set_v0(0);
    return;
  }
  ai::store_vec(b + brain::kNextPoint, {x, y, z, 1.0f});
  const bool outside = a.x < bb.x ? (x < a.x || x > bb.x) : (x < bb.x || x > a.x);
  ctx->set_v0(outside ? 0xFFFFFFFFu : 0);
}

}  // namespace gm3::game
