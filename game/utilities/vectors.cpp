// Vector lengths and distances, absolute values, the wrap-around difference of two binary
// angles, and the direction and signed angles between vectors. Every float step is held to
// the console's float rules on its own, in the order the console takes them.
#include "game/functions.h"
#include "game/utilities/utilities.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using util::Frame;
using util::Vec;

constexpr uint32_t kSign = 0x80000000u;
const float kHalfPi = bits_float(0x3FC90FDB);
const float kThreeHalvesPi = bits_float(0x4096CBE4);
const float kPi = bits_float(0x40490FDB);
const float kTwoPi = bits_float(0x40C90FDB);

void set_f0(Ctx* ctx, float f) { ctx->set_f(0, f); }

// The true length: RSQRT of the square sum, the vector scaled by it written to `work`
// (nothing reads it), then the reciprocal of the reciprocal: not a square root.
float true_length(const Vec& v, GuestAddr work) {
  const float q = util::reciprocal_root(v);
  util::store_vec(work, util::scale_xyz(v, q));
  return util::fdiv(1.0f, q);
}

float atanf_of(Ctx* ctx, float x) {
  ctx->set_f(12, x);
  call_game(ctx, game::atanf);
  return ctx->f(0);
}

}  // namespace

// a0 = v: f0 = its squared length.
void asVectorLength(Ctx* ctx) {
  const GuestAddr v = ctx->a0();
  set_f0(ctx, util::inner_product(ctx, v, v));
}

// a0 = p, a1 = q: f0 = their squared distance.
void asVectorDistance(Ctx* ctx) {
  const Vec d = util::sub_xyz(util::load_vec(ctx->a0()), util::load_vec(ctx->a1()));
  Frame frame(ctx, 16);
  util::store_vec(frame.at(0), d);
  set_f0(ctx, util::inner_product(ctx, frame.at(0), frame.at(0)));
}

// f12 = s (already squared): f0 = the square root of |s|.
void asVectorLength1D(Ctx* ctx) { set_f0(ctx, ps2_sqrt(ps2_clamp(ctx->f(12)))); }

// f12 = a, f13 = b: f0 = the length of (a, b, z of the seed vector).
void asVectorLength2D(Ctx* ctx) {
  Vec v = util::load_vec(kLengthSeedVector);
  v.x = ps2_clamp(ctx->f(12));
  v.y = ps2_clamp(ctx->f(13));
  Frame frame(ctx, 32);
  util::store_vec(frame.at(0), v);
  set_f0(ctx, true_length(v, frame.at(16)));
}

// a0 = v: f0 = its length.
void asVectorLength3D(Ctx* ctx) {
  const Vec v = util::load_vec(ctx->a0());
  Frame frame(ctx, 16);
  set_f0(ctx, true_length(v, frame.at(0)));
}

// a0 = p, a1 = q: f0 = their distance.
void asVectorDistance2(Ctx* ctx) {
  const Vec d = util::sub_xyz(util::load_vec(ctx->a0()), util::load_vec(ctx->a1()));
  Frame frame(ctx, 32);
  util::store_vec(frame.at(0), d);
  set_f0(ctx, true_length(d, frame.at(16)));
}

// a0: v0 = |a0| in 32-bit wrap-around arithmetic (0x80000000 stays).
void absi(Ctx* ctx) {
  const int32_t n = ctx->s32(kA0);
  ctx->set_v0(n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n));
}

// f12: f0 = |f12|; anything not below 0.0 (-0.0 too) comes back bit for bit.
void absf(Ctx* ctx) {
  const uint32_t bits = ctx->fpr[12];
  if (!(bits_float(bits) < 0.0f)) {
    ctx->fpr[0] = bits;
    return;
  }
  ctx->fpr[0] = ps2_clamp_bits(bits ^ kSign);
}

// a0 = n, a1, a2 = words: |n| (wrapping) goes to a1's word, then its sign (1, -1, 0) to a2's.
void AbsSignI32(Ctx* ctx) {
  const int32_t n = ctx->s32(kA0);
  // An output word that is no record is not written (the caller asked for the other only).
  if (game_record_present(ctx->a1())) mem_write32(ctx->a1(), n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n));
  if (game_record_present(ctx->a2())) mem_write32(ctx->a2(), static_cast<uint32_t>(n > 0 ? 1 : n < 0 ? -1 : 0));
}

// a0 = a, a1 = b (low 16 bits): v0 = a - b within -32768..+32768 (half a turn keeps its sign).
void asISubRotate16(Ctx* ctx) {
  int32_t d = static_cast<int32_t>(ctx->a0() & 0xFFFFu) - static_cast<int32_t>(ctx->a1() & 0xFFFFu);
  if (d >= 32769)
    d -= 65536;
  else if (d < -32768)
    d += 65536;
  ctx->set_v0(static_cast<uint32_t>(d));
}

// a0 = v, a1 = axis code: f0 = the angle in radians (0 to 2 pi) of the direction (P, Q),
// measured from the P axis toward the Q axis: axis 0 (y, z), 1 (z, x), 2 (x, y), others
// (+0, +0). The cases go by sign bits and zero words, not by float compares.
void asRadianByO(Ctx* ctx) {
  const GuestAddr v = ctx->a0();
  const uint32_t axis = ctx->a1();
  uint32_t p_bits = 0, q_bits = 0;
  if (axis <= 2) {
    static constexpr uint32_t kP[3] = {kFVectorY, kFVectorZ, kFVectorX};
    static constexpr uint32_t kQ[3] = {kFVectorZ, kFVectorX, kFVectorY};
    p_bits = mem_read32(v + kP[axis]);
    q_bits = mem_read32(v + kQ[axis]);
  }
  const float p = ps2_clamp(bits_float(p_bits)), q = ps2_clamp(bits_float(q_bits));
  const bool p_negative = (p_bits & kSign) != 0, q_negative = (q_bits & kSign) != 0;
  float result;
  if (p_bits == 0 && q_bits == 0)
    result = 0.0f;
  else if (p_bits == 0)
    result = q_negative ? kThreeHalvesPi : kHalfPi;
  else if (!p_negative && !q_negative)
    result = atanf_of(ctx, util::fdiv(q, p));
  else if (!p_negative)
    result = util::fsub(kTwoPi, atanf_of(ctx, util::fdiv(util::fneg(q), p)));
  else if (!q_negative)
    result = util::fsub(kPi, atanf_of(ctx, util::fdiv(q, util::fneg(p))));
  else
    result = util::fadd(atanf_of(ctx, util::fdiv(q, p)), kPi);
  set_f0(ctx, result);
}

// a0 = u, a1 = w, a2 = axis code: v0 = the signed binary angle from u to w in the plane normal
// to the axis, positive when u x w points along the axis. An axis code above 2 projects
// nothing and counts as a zero cross component.
void asRadianByVectors(Ctx* ctx) {
  const GuestAddr u_in = ctx->a0(), w_in = ctx->a1();
  const uint32_t axis = ctx->a2();
  Frame frame(ctx, 32);
  const GuestAddr u = frame.at(0), w = frame.at(16);
  util::copy_quad(u, u_in);
  util::copy_quad(w, w_in);
  if (axis <= 2) {
    mem_write32(u + 4 * axis, 0);
    mem_write32(w + 4 * axis, 0);
  }
  const float dot = util::inner_product(ctx, u, w);
  const float uu = util::inner_product(ctx, u, u);
  const float ww = util::inner_product(ctx, w, w);
  const float c = util::fdiv(dot, ps2_sqrt(util::fmul(ww, uu)));
  const int32_t angle = util::arc_cos(ctx, c);
  const Vec k = util::cross(util::load_vec(u), util::load_vec(w));
  const float s = axis <= 2 ? util::field(k, axis) : 0.0f;
  ctx->set_v0(static_cast<uint32_t>(s > 0.0f ? angle : 0 - angle));
}

// a0 = p, a1 = q, a2 = angle, a3 = axis code: v0 = minus the signed angle from row 2 of the
// reference matrix (for axis 1: of the Y rotation by the angle) to the direction q -> p.
void asRadianByPositions_Rorate(Ctx* ctx) {
  const GuestAddr p = ctx->a0(), q = ctx->a1();
  const uint32_t angle = ctx->a2(), axis = ctx->a3();
  Frame frame(ctx, 80);
  const GuestAddr m = frame.at(0), d = frame.at(64);
  util::copy_quads(m, kReferenceMatrix, 4);
  util::store_vec(d, util::sub_xyz(util::load_vec(p), util::load_vec(q)));
  if (axis == 1) util::matrix_call(ctx, game::gaSetRotMatrixY, m, angle);
  ctx->set_a0(m + kFMatrixRow2);
  ctx->set_a1(d);
  ctx->set_a2(axis);
  call_game(ctx, game::asRadianByVectors);
  ctx->set_v0(0u - ctx->v0());
}

}  // namespace gm3::game
