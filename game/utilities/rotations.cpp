// Rotation matrices from an axis and an angle, the look-at turn of a part matrix, and the
// swing of one matrix's Y axis onto another's with the twist left over. The products are
// taken in exactly the order below: that order fixes the rounding of the results.
#include "game/functions.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using util::Frame;
using util::Vec;

const float kTwoPi = bits_float(0x40C90FDB);

// ang(v, axis): the direction angle of v in Angle16 units, (radians x 65536) / 2 pi,
// converted with saturation.
int32_t angle_of(Ctx* ctx, GuestAddr v, uint32_t axis) {
  const float rad = util::radian_by_o(ctx, v, axis);
  return ps2_float_to_int(util::fdiv(util::fmul(rad, 65536.0f), kTwoPi));
}

void set_rotation(Ctx* ctx, GuestFn builder, GuestAddr out, int32_t angle) {
  util::matrix_call(ctx, builder, out, static_cast<uint32_t>(angle) & 0xFFFFu);
}
void invert_in_place(Ctx* ctx, GuestAddr m) { util::matrix_call(ctx, game::gaInversMatrix, m, m); }
void transform_in_place(GuestAddr v, GuestAddr m) { util::store_vec(v, util::transform(util::load_vec(v), m)); }

}  // namespace

// a0 = out matrix, a1 = axis (any length), a2 = angle: the rotation by way of the unit
// quaternion (n sin(h), cos(h)), h = half the angle (unsigned shift). A zero axis gives the
// quaternion (0, 0, 0, cos(h)).
void asMakeRotMatrixByQuartanion(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), axis = ctx->a1();
  const uint32_t half = ctx->a2() >> 1;
  const Vec n = util::normalise(util::load_vec(axis));
  Frame frame(ctx, 32);
  const GuestAddr sine = frame.at(0), cosine = frame.at(4), quat = frame.at(16);
  ctx->set_a0(sine);
  ctx->set_a1(cosine);
  ctx->set_a2(half);
  call_game(ctx, game::gaSinCos);
  const float s = ps2_clamp(mem_read_f32(sine));
  Vec q = util::scale_xyz(n, s);
  q.w = mem_read_f32(cosine);
  util::store_vec(quat, q);
  ctx->set_a0(out);
  ctx->set_a1(quat);
  call_game(ctx, game::ConvertQuat2Matrix);
}

// a0 = out O, a1 = part matrix P, a2 = target position, a3 = aim mode: O is P turned so that
// the axis the mode chooses points at the target (0 about local X, 1 about local Z, 2 and 3
// both; others none). O must not be P's memory.
void asMakeWatchMeMatrixToPosition(Ctx* ctx) {
  const GuestAddr o = ctx->a0(), p = ctx->a1(), target = ctx->a2();
  const int32_t mode = ctx->s32(kA3);
  if (!game_record_present(o, kFMatrixSize)) return;  // no output matrix: nothing to make
  Frame frame(ctx, 6 * kFMatrixSize + 16);
  const GuestAddr m0 = frame.at(0), r1 = frame.at(64), r2 = frame.at(128), r3 = frame.at(192);
  const GuestAddr r4 = frame.at(256), r5 = frame.at(320), d = frame.at(384);

  // 1. M0 = P without its translation; d = target - P's position.
  util::copy_quads(m0, p, 4);
  for (uint32_t f : {kFVectorX, kFVectorY, kFVectorZ}) mem_write32(m0 + kFMatrixRow3 + f, 0);
  util::store_vec(d, util::sub_xyz(util::load_vec(target), util::load_vec(p + kFMatrixRow3)));
  mem_write32(d + kFVectorW, mem_read32(target + kFVectorW));

  // 2-4. Undo P's rotation step by step: Y, X, then Y again.
  set_rotation(ctx, game::gaSetRotMatrixY, r1, angle_of(ctx, m0 + kFMatrixRow1, 1));
  util::mul_matrix_ga_order(ctx, m0, r1, m0);
  transform_in_place(d, r1);
  util::copy_quads(o, r1, 4);
  invert_in_place(ctx, r1);

  set_rotation(ctx, game::gaSetRotMatrixX, r2, 0 - angle_of(ctx, m0 + kFMatrixRow1, 0));
  util::mul_matrix_ga_order(ctx, m0, r2, m0);
  transform_in_place(d, r2);
  util::mul_matrix_ga_order(ctx, o, r2, o);
  invert_in_place(ctx, r2);

  set_rotation(ctx, game::gaSetRotMatrixY, r3, angle_of(ctx, m0 + kFMatrixRow0, 1) - 0x4000);
  util::mul_matrix_ga_order(ctx, m0, r3, m0);
  transform_in_place(d, r3);
  util::mul_matrix_ga_order(ctx, o, r3, o);
  invert_in_place(ctx, r3);

  // 5. The aim, in P's own frame.
  switch (mode) {
    case 0:
      set_rotation(ctx, game::gaSetRotMatrixX, r4, angle_of(ctx, d, 0));
      util::mul_matrix_ga_order(ctx, o, o, r4);
      break;
    case 1:
      set_rotation(ctx, game::gaSetRotMatrixZ, r4, angle_of(ctx, d, 2) - 0x4000);
      util::mul_matrix_ga_order(ctx, o, o, r4);
      break;
    case 2:
      set_rotation(ctx, game::gaSetRotMatrixX, r4, 0 - angle_of(ctx, d, 0));
      transform_in_place(d, r4);
      invert_in_place(ctx, r4);
      set_rotation(ctx, game::gaSetRotMatrixZ, r5, angle_of(ctx, d, 2) - 0x4000);
      util::mul_matrix_ga_order(ctx, o, o, r4);
      util::mul_matrix_ga_order(ctx, o, o, r5);
      break;
    case 3:
      set_rotation(ctx, game::gaSetRotMatrixZ, r4, 0x4000 - angle_of(ctx, d, 2));
      transform_in_place(d, r4);
      invert_in_place(ctx, r4);
      set_rotation(ctx, game::gaSetRotMatrixX, r5, angle_of(ctx, d, 0));
      util::mul_matrix_ga_order(ctx, o, o, r4);
      util::mul_matrix_ga_order(ctx, o, o, r5);
      break;
    default:
      break;
  }

  // 6. Back into P's frame, then P itself.
  util::mul_matrix_ga_order(ctx, o, r3, o);
  util::mul_matrix_ga_order(ctx, o, r2, o);
  util::mul_matrix_ga_order(ctx, o, r1, o);
  util::mul_matrix_ga_order(ctx, o, p, o);
}

// a0 = out O, a1 = A, a2 = B: O = A turned by the smallest rotation that carries its Y axis
// onto B's, at B's position; v0 = the twist about O's Y axis from O's X axis to B's X axis.
// O must not be B's memory.
void asDelSqueezeInformation(Ctx* ctx) {
  const GuestAddr o = ctx->a0(), a = ctx->a1(), b = ctx->a2();
  if (!game_record_present(o, kFMatrixSize)) return ctx->set_v0(0);  // no output matrix: no twist
  Frame frame(ctx, kFMatrixSize + 48);
  const GuestAddr r = frame.at(0), n = frame.at(64), b0 = frame.at(80), e = frame.at(96);

  util::store_vec(n, util::normalise(util::cross(util::load_vec(b + kFMatrixRow1), util::load_vec(a + kFMatrixRow1))));
  const int32_t swing = util::arc_cos(ctx, util::inner_product(ctx, a + kFMatrixRow1, b + kFMatrixRow1));
  ctx->set_a0(r);
  ctx->set_a1(n);
  ctx->set_a2(static_cast<uint32_t>(swing));
  call_game(ctx, game::asMakeRotMatrixByQuartanion);
  util::mul_matrix_ga_order(ctx, o, r, a);
  util::copy_quad(o + kFMatrixRow3, b + kFMatrixRow3);

  util::store_vec(b0, util::normalise(util::load_vec(b + kFMatrixRow0)));
  util::store_vec(e, util::normalise(util::cross(util::load_vec(o + kFMatrixRow0), util::load_vec(b0))));
  const int32_t twist = util::arc_cos(ctx, util::inner_product(ctx, o + kFMatrixRow0, b0));
  const float s = util::inner_product(ctx, e, o + kFMatrixRow1);
  ctx->set_v0(static_cast<uint32_t>(s < 0.0f ? 0 - twist : twist));
}

}  // namespace gm3::game
