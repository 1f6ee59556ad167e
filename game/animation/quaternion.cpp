// Rotation arithmetic of the animation code: matrix and quaternion conversions, the
// spherical interpolation of quaternions, and sine, cosine and arc cosine in binary angles.
#include "game/animation/anim_math.h"
#include "game/animation/animation.h"
#include "game/functions.h"
#include "runtime/core/log.h"

namespace gm3::game {

using anim::fadd;
using anim::fdiv;
using anim::fint;
using anim::fmul;
using anim::fsqrt;
using anim::fsub;
using anim::Quad;
using anim::Vec4;

namespace {

constexpr float kOne = 1.0f;
// Below this dot product two quaternions are interpolated; from it on the second is taken.
const float kSlerpLimit = bits_float(0x3F7FFFFD);    // 0.9999998
// From this magnitude on the arc cosine comes from acosf instead of the table.
const float kAcosTableLimit = bits_float(0x3F7FB15B);  // 0.9988
const float kTwoPi = bits_float(0x40C90FDB);         // 6.2831855

// The 3x3 rotation block of a matrix, rows 0 to 2.
struct Block {
  float m[3][3];
};
Block load_block(GuestAddr matrix) {
  Block b;
  for (int r = 0; r < 3; ++r) {
    const Quad row = anim::load_quad(matrix + 16u * r);
    for (int c = 0; c < 3; ++c) b.m[r][c] = row.f(c);
  }
  return b;
}

// The sine (first) or cosine (second) of an angle from the 3D library's table, through two
// words of this routine's own guest frame.
float table_sin_cos(Ctx* ctx, uint32_t angle, bool cosine) {
  const uint32_t sp = ctx->sp();
  const uint32_t frame = sp - 32;
  const uint32_t sine_word = frame, cosine_word = frame + 4;
  const uint32_t result_word = cosine ? cosine_word : sine_word;
  mem_write32(result_word, 0);
  ctx->set_sp(frame);
  ctx->set_a0(sine_word);
  ctx->set_a1(cosine_word);
  ctx->set_a2(angle);
  call_game(ctx, game::gaSinCos);
  ctx->set_sp(sp);
  return mem_read_f32(result_word);
}

int32_t call_ah_acos(Ctx* ctx, float x) {
  ctx->set_f(12, x);
  call_game(ctx, game::ahAcos);
  return ctx->v0_s32();
}

float call_ah_sin(Ctx* ctx, int32_t angle) {
  ctx->set_a0(static_cast<uint32_t>(angle));
  call_game(ctx, game::ahSin);
  return ctx->f(0);
}

}  // namespace

// a0 = quaternion to write, a1 = matrix; the quaternion of the matrix's rotation block.
void ConvertMatrix2Quat(Ctx* ctx) {
  const GuestAddr out = ctx->a0();
  if (!game_record_present(out, 16)) return;
  const Block b = load_block(ctx->a1());
  const auto& m = b.m;
  const Quad k = anim::load_quad(const_vector_A.addr());
  const float kx = k.f(0), ky = k.f(1), kw = k.f(3);

  const float trace = fadd(fadd(fadd(kx, m[0][0]), fmul(kx, m[1][1])), fmul(kx, m[2][2]));
  if (trace > kOne) {
    const float s = fsqrt(trace);
    const float d = fdiv(kOne, fmul(ky, s));
    Vec4 q;
    q.v[3] = fmul(s, kw);
    q.v[0] = fsub(fmul(m[2][1], d), fmul(m[1][2], d));
    q.v[1] = fsub(fmul(m[0][2], d), fmul(m[2][0], d));
    q.v[2] = fsub(fmul(m[1][0], d), fmul(m[0][1], d));
    anim::store_vec4(out, q);
    return;
  }

  // The largest diagonal element names the component computed from the square root.
  int axis;
  if (m[0][0] > m[1][1]) axis = m[2][2] > m[0][0] ? 2 : 0;
  else axis = m[2][2] > m[1][1] ? 2 : 1;

  Vec4 q;
  float t, s, d, ks;
  switch (axis) {
    case 0:
      t = fsub(fsub(fadd(kx, m[0][0]), fmul(kx, m[1][1])), fmul(kx, m[2][2]));
      s = fsqrt(t);
      ks = fmul(ky, s);
      d = fdiv(kOne, ks);
      q.v[0] = fmul(s, kw);
      q.v[3] = fsub(fmul(m[2][1], d), fmul(m[1][2], d));
      q.v[1] = fadd(fmul(m[0][1], d), fmul(m[1][0], d));
      q.v[2] = fadd(fmul(m[0][2], d), fmul(m[2][0], d));
      break;
    case 1:
      t = fsub(fsub(fadd(kx, m[1][1]), fmul(kx, m[2][2])), fmul(kx, m[0][0]));
      s = fsqrt(t);
      ks = fmul(ky, s);
      d = fdiv(kOne, ks);
      q.v[1] = fmul(s, kw);
      q.v[3] = fsub(fmul(m[0][2], d), fmul(m[2][0], d));
      q.v[0] = fadd(fmul(m[1][0], d), fmul(m[0][1], d));
      q.v[2] = fadd(fmul(m[1][2], d), fmul(m[2][1], d));
      break;
    default:
      t = fsub(fsub(fadd(kx, m[2][2]), fmul(kx, m[0][0])), fmul(kx, m[1][1]));
      s = fsqrt(t);
      ks = fmul(ky, s);
      d = fdiv(kOne, ks);
      q.v[2] = fmul(s, kw);
      q.v[3] = fsub(fmul(m[1][0], d), fmul(m[0][1], d));
      q.v[0] = fadd(fmul(m[2][0], d), fmul(m[0][2], d));
      q.v[1] = fadd(fmul(m[2][1], d), fmul(m[1][2], d));
      break;
  }
  if (ks == 0.0f) {
    log_printf("ConvertMatrix2Quat: the matrix holds no rotation; identity quaternion used");
    q = {{0.0f, 0.0f, 0.0f, kOne}};
  }
  anim::store_vec4(out, q);
}

// a0 = matrix to write, a1 = quaternion (not normalised first).
void ConvertQuat2Matrix(Ctx* ctx) {
  const GuestAddr out = ctx->a0();
  if (!game_record_present(out, 64)) return;
  const Vec4 q = anim::load_vec4(ctx->a1());
  const float x = q.v[0], y = q.v[1], z = q.v[2], w = q.v[3];
  if (w == kOne) {
    Quad rows[4];
    for (uint32_t r = 0; r < 4; ++r) rows[r] = anim::load_quad(kMatUnit + 16 * r);
    for (uint32_t r = 0; r < 4; ++r) anim::store_quad(out + 16 * r, rows[r]);
    return;
  }
  const float x2 = fadd(x, x), y2 = fadd(y, y), z2 = fadd(z, z);
  const float zero = 0.0f;
  Vec4 m[4];
  m[0] = {{fsub(fsub(kOne, fmul(z, z2)), fmul(y, y2)), fsub(fmul(x, y2), fmul(w, z2)),
           fadd(fmul(w, y2), fmul(x, z2)), zero}};
  m[1] = {{fadd(fmul(x, y2), fmul(w, z2)), fsub(fsub(kOne, fmul(z, z2)), fmul(x, x2)),
           fsub(fmul(y, z2), fmul(w, x2)), zero}};
  m[2] = {{fsub(fmul(x, z2), fmul(w, y2)), fadd(fmul(y, z2), fmul(w, x2)),
           fsub(fsub(kOne, fmul(x, x2)), fmul(y, y2)), zero}};
  m[3] = {{zero, zero, zero, kOne}};
  // A zero element is stored as +0.0.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m[r].v[c] = fadd(m[r].v[c], zero);
  }
  for (int r = 3; r >= 0; --r) anim::store_vec4(out + 16u * r, m[r]);
}

// a0 = result, a1 = Q1, a2 = Q2, a3 = weights {W0, W1, -, angle}: the interpolation
// along the shorter arc, renormalised; the angle goes to +12 of the weights.
void QuatSlerp(Ctx* ctx) {
  const GuestAddr out = ctx->a0();
  const GuestAddr q2_addr = ctx->a2();
  const GuestAddr weights = ctx->a3();
  if (!game_record_present(out, 16) || !game_record_present(weights & ~15u, 16)) return;
  Vec4 p = anim::load_vec4(ctx->a1());
  const Quad q2_raw = anim::load_quad(q2_addr);
  const Vec4 q2 = {{q2_raw.f(0), q2_raw.f(1), q2_raw.f(2), q2_raw.f(3)}};

  auto dot = [&] {
    return fadd(fadd(fadd(fmul(p.v[3], q2.v[3]), fmul(p.v[2], q2.v[2])), fmul(p.v[1], q2.v[1])),
                fmul(p.v[0], q2.v[0]));
  };
  float d = dot();
  while (d < 0.0f) {  // negation is exact, so this flips once
    for (float& c : p.v) c = fmul(c, -kOne);
    d = dot();
  }
  if (!(d < kSlerpLimit)) {
    anim::store_quad(out, q2_raw);
    return;
  }

  const int32_t angle = call_ah_acos(ctx, d);
  const float r = fdiv(kOne, call_ah_sin(ctx, angle));
  const float angle_f = fint(angle);
  mem_write_f32((weights & ~15u) + kWeightsAngle, angle_f);
  const Quad w = anim::load_quad(weights);
  const int32_t k0 = ps2_float_to_int(fmul(w.f(0), angle_f));
  const int32_t k1 = ps2_float_to_int(fmul(w.f(1), angle_f));
  const float c0 = fmul(call_ah_sin(ctx, k0), r);
  const float c1 = fmul(call_ah_sin(ctx, k1), r);

  Vec4 res;
  for (int i = 0; i < 4; ++i) res.v[i] = fadd(fmul(q2.v[i], c1), fmul(p.v[i], c0));
  const float n = fadd(fadd(fadd(fmul(res.v[3], res.v[3]), fmul(res.v[2], res.v[2])), fmul(res.v[1], res.v[1])),
                       fmul(res.v[0], res.v[0]));
  const float inv = fdiv(kOne, fsqrt(n));
  for (float& c : res.v) c = fmul(c, inv);
  anim::store_vec4(out, res);
}

// f12 = x; v0 = arc cosine of x in binary-angle units, 0 to 0x8000.
void ahAcos(Ctx* ctx) {
  const float x = ps2_clamp(ctx->f(12));
  int32_t sign = 1, base = 0;
  float mag = x;
  if (x < 0.0f) {
    sign = -1;
    base = 0x8000;
    mag = fmul(x, -kOne);
  }
  if (mag == 0.0f) {
    ctx->set_v0(0x4000);
    return;
  }
  if (mag >= kOne) {
    ctx->set_v0(static_cast<uint32_t>(base));
    return;
  }
  if (mag >= kAcosTableLimit) {
    ctx->set_f(12, fmul(mag, fint(sign)));
    call_game(ctx, game::acosf);
    const float v = ps2_clamp(ctx->f(0));
    const int32_t a = ps2_float_to_int(fdiv(fmul(v, 65536.0f), kTwoPi));
    ctx->set_v0(static_cast<uint32_t>(a) & 0xFFFFu);
    return;
  }
  // Below 0.9988 the index stays in 0..4091.
  const float f = fmul(mag, 4096.0f);
  const int32_t i = ps2_float_to_int(f);
  const float frac = fsub(f, fint(i));
  const float t0 = anim::ld_f32(ah_acos_table.addr(static_cast<uint32_t>(i)));
  const float t1 = anim::ld_f32(ah_acos_table.addr(static_cast<uint32_t>(i) + 1));
  const int32_t h = ps2_float_to_int(fadd(t0, fmul(fsub(t1, t0), frac)));
  ctx->set_v0(static_cast<uint32_t>(h * sign + base));
}

// a0 = angle; f0 = its sine from the 3D library's table.
void ahSin(Ctx* ctx) { ctx->set_f(0, table_sin_cos(ctx, ctx->a0(), false)); }

// a0 = angle; f0 = its cosine from the 3D library's table.
void ahCos(Ctx* ctx) { ctx->set_f(0, table_sin_cos(ctx, ctx->a0(), true)); }

}  // namespace gm3::game
