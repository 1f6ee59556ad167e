// Three stateless vector helpers of the boss code and the particles: a character's heading as a
// direction vector, the rotation about a pivot point, and a vector's angle within one
// coordinate plane in degrees.
#include "game/env_effects/env_effects.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using util::fadd;
using util::fdiv;
using util::fmul;
using util::fsub;
using util::Vec;

// a0 = out, a1 = A, a2 = B: out = B x A (B applied first).
void multiply(Ctx* ctx, GuestAddr out, GuestAddr a, GuestAddr b) {
  call_game_args(ctx, gaMulMatrix, out, a, b);
}

// matUnit with its translation moved by sign x T (w of row 3 kept as it stands).
void shifted_unit(GuestAddr dst, const Vec& t, float sign) {
  util::copy_quads(dst, kMatUnit, 3);
  const Vec row3 = util::load_vec(kMatUnit + kFMatrixRow3);
  mem_write_f32(dst + kFMatrixRow3 + kFVectorX, fadd(row3.x, fmul(sign, t.x)));
  mem_write_f32(dst + kFMatrixRow3 + kFVectorY, fadd(row3.y, fmul(sign, t.y)));
  mem_write_f32(dst + kFMatrixRow3 + kFVectorZ, fadd(row3.z, fmul(sign, t.z)));
  mem_write32(dst + kFMatrixRow3 + kFVectorW, mem_read32(kMatUnit + kFMatrixRow3 + kFVectorW));
}

}  // namespace

// a0 = out FVector, a1 = Character: the constant direction of the data image turned by the
// character's heading.
void tiGetCharaDirection(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), chr = ctx->a1();
  // No character or no place for the direction: nothing is written.
  if (!game_record_present(chr, character::kFacing + 4) || !game_record_present(out, 16)) return;
  util::Frame frame(ctx, kFMatrixSize);
  const GuestAddr r = frame.at(0);
  call_game_args(ctx, gaSetRotMatrixY, r, mem_read32(chr + character::kFacing));
  util::store_vec(out, util::transform(util::load_vec(kCharaDirectionConstant), r));
}

// a0 = out FMatrix, a1 = pivot T, a2 = rotation R: out = A x R x B, where A moves T to the
// origin and B moves it back, so a point v goes to ((v - T) x R) + T. out may be R.
void tiGetTransRotMatrix(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), pivot = ctx->a1(), rotation = ctx->a2();
  const Vec t = util::load_vec(pivot);
  util::Frame frame(ctx, 2 * kFMatrixSize);
  const GuestAddr a = frame.at(0), b = frame.at(kFMatrixSize);
  shifted_unit(a, t, -1.0f);
  multiply(ctx, out, rotation, a);
  shifted_unit(b, t, 1.0f);
  multiply(ctx, out, b, out);
}

// a0 = vector, a1 = plane (low byte: 0 = x towards y, 1 = y towards z, 2 = x towards z) ->
// f0: the angle from the plane's first axis towards its second in degrees, above -180 up to
// 180; 0 for any other plane and for a zero vector.
void tiGetDegFromVec(Ctx* ctx) {
  Vec v = util::load_vec(ctx->a0());
  const uint32_t plane = ctx->a1() & 0xFFu;
  float p = 0.0f, q = 0.0f;
  if (plane <= 2) {
    if (plane == 0) v.z = 0.0f;
    if (plane == 1) v.x = 0.0f;
    if (plane == 2) v.y = 0.0f;
    v = util::normalise(v);
    p = plane == 1 ? v.y : v.x;
    q = plane == 0 ? v.y : v.z;
  }
  auto degrees = [&](float t) {
    ctx->set_f(12, t);
    call_game(ctx, atanf);
    return fmul(ctx->f(0), bits_float(kDegreesPerRadianBits));
  };
  float result = 0.0f;
  if (p > 0.0f) {
    result = q == 0.0f ? 0.0f : degrees(fdiv(q, p));
  } else if (p < 0.0f) {
    if (q == 0.0f) result = 180.0f;
    else if (q < 0.0f) result = fsub(degrees(fdiv(q, p)), 180.0f);
    else result = fadd(degrees(fdiv(q, p)), 180.0f);
  } else {
    result = q < 0.0f ? -90.0f : q > 0.0f ? 90.0f : 0.0f;
  }
  ctx->set_f(0, result);
}

}  // namespace gm3::game
