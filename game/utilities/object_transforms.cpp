// Placement of a bank's model parts and of the player: positions read and set, parts turned,
// a line cut with a plane, and an analog stick as an angle and a strength.
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/utilities/model_part.h"
#include "game/utilities/utilities.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using util::Frame;
using util::Vec;

const float kTwoPi = bits_float(0x40C90FDB);

// Record n of the model-part table of a bank's data table; 0 when the data table, the part
// table's header or the record is not in the game's memory.
GuestAddr part_of(GuestAddr data_table, int32_t n) {
  return model_parts::record_present(bank_table::word(data_table, bank_table::kModelParts), static_cast<uint32_t>(n));
}

}  // namespace

// a0 = out, a1 = bank data table, a2 = part n: out = the part's world position.
void asGetObjectPositionAtWorld(Ctx* ctx) {
  if (!game_record_present(ctx->a0(), 16)) return;  // no output vector
  const GuestAddr part = part_of(ctx->a1(), ctx->s32(kA2));
  if (part == 0) return;  // no part table or no such part: the output is left as it was
  util::copy_quad(ctx->a0(), part + kPartWorldPos);
}

// a0 = out: out = the player character's current position.
void asGetMaribelPosition(Ctx* ctx) {
  const GuestAddr out = ctx->a0();
  if (!game_record_present(out, 16)) return;  // no output vector
  ctx->set_a0(0);
  call_game(ctx, game::asFindCharacterStruct);
  util::copy_quad(out, character_record(ctx->s32(kV0)) + kCharPos);
}

// a0 = out, a1 = L0, a2 = L1, a3 = plane normal N, t0 = a point Q of the plane: out = the
// point L0 + t (L0 - L1) on the plane; w is L0's. A line parallel to the plane gives a far
// point (the zero divisor's largest float).
void asGetCrossPointInPlaneWithLine(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), l0_addr = ctx->a1(), l1 = ctx->a2(), normal = ctx->a3(), q = ctx->t0();
  if (!game_record_present(out, 16)) return;  // no output vector
  const Vec l0 = util::load_vec(l0_addr);
  Frame frame(ctx, 32);
  const GuestAddr e = frame.at(0), g = frame.at(16);
  util::store_vec(e, util::sub_xyz(l0, util::load_vec(l1)));
  mem_write32(e + kFVectorW, mem_read32(l0_addr + kFVectorW));
  util::store_vec(g, util::sub_xyz(l0, util::load_vec(q)));
  const float den = util::inner_product(ctx, normal, e);
  const float num = util::inner_product(ctx, normal, g);
  const float t = util::fdiv(util::fneg(num), den);
  Vec point = util::scale_xyz(util::load_vec(e), t);
  point.w = mem_read_f32(e + kFVectorW);
  util::store_vec(out, point);
  util::store_vec(out, util::add_xyz(util::load_vec(out), l0));
  mem_write32(out + kFVectorW, mem_read32(e + kFVectorW));
}

// a0 = stick selector (bit 0: 0 left, 1 right; the bits above: the pad), a1 = dead zone
// (signed byte), a2 = angle out, a3 = strength out. The angle is in degrees, 0 up, 90 right,
// 180 down, 270 left; the strength is the deflection's length (not clamped, about 1.414 at a
// corner). Inside the dead zone: strength 0.0, angle 0.0.
void asGetAnalogStickInformation(Ctx* ctx) {
  const uint32_t selector = ctx->a0() & 0xFFu;
  const int32_t dz = static_cast<int8_t>(ctx->a1());
  const GuestAddr angle_out = ctx->a2(), strength_out = ctx->a3();
  const int32_t lo = (128 - dz) & 0xFF, hi = (128 + dz) & 0xFF;
  const GuestAddr pad = kPad + (selector >> 1) * kPadBytes;
  const bool right = (selector & 1u) != 0;
  const int32_t x = mem_read8(pad + (right ? kPadRightX : kPadLeftX));
  const int32_t y = mem_read8(pad + (right ? kPadRightY : kPadLeftY));
  auto ratio = [](int32_t num, int32_t den) { return util::fdiv(static_cast<float>(num), static_cast<float>(den)); };

  Vec v{0.0f, 0.0f, 0.0f, 1.0f};
  if (x < lo)
    v.x = ratio(lo - x, lo);
  else if (x > hi)
    v.x = ratio(hi - x, 255 - hi);
  if (y < lo)
    v.z = ratio(y - lo, lo);
  else if (y > hi)
    v.z = ratio(y - hi, 255 - hi);

  const float q = util::reciprocal_root(v);
  Frame frame(ctx, 16);
  const GuestAddr work = frame.at(0);
  util::store_vec(work, util::scale_xyz(v, q));
  // An output word that is no record is not written.
  if (game_record_present(strength_out)) mem_write_f32(strength_out, util::fdiv(1.0f, q));
  const float rad = util::radian_by_o(ctx, work, 1);
  if (game_record_present(angle_out)) mem_write_f32(angle_out, util::fdiv(util::fmul(rad, 360.0f), kTwoPi));
}

// a0 = bank data table, a1 = part n, a2 = translation: the part's local translation, with w
// 1.0; the part is marked changed.
void asSetObjectTrans(Ctx* ctx) {
  const GuestAddr part = part_of(ctx->a0(), ctx->s32(kA1));
  if (!game_record_present(part, kModelPartBytes)) return;  // no part table or no such part
  util::copy_quad(part + kPartLocalTrans, ctx->a2());
  mem_write_f32(part + kPartLocalTrans + kFVectorW, 1.0f);
  mem_write8(part + kPartFlags, kPartFlagsTransformSet);
}

// a0 = out, a1 = bank data table, a2 = part n: out = the part's initial translation; f0 = its
// squared length.
void asGetObjectTransInitialValue(Ctx* ctx) {
  const GuestAddr out = ctx->a0();
  if (!game_record_present(out, 16)) return ctx->set_f(0, 0.0f);  // no output vector: no length
  const GuestAddr part = part_of(ctx->a1(), ctx->s32(kA2));
  if (part == 0) return ctx->set_f(0, 0.0f);  // no part table or no such part: no length
  util::copy_quad(out, part + kPartInitialTrans);
  ctx->set_a0(out);
  call_game(ctx, game::asVectorLength);
}

// a0 = bank data table, a1 = part n, a2 = mode (signed byte), a3 = axis code (signed byte),
// f12 = angle in degrees. Mode 1 turns the local matrix M into R·M, mode 0 puts R's rotation
// rows in place of M's; other modes, and modes 0 and 1 with an axis other than 0-2, leave M
// as it was. The part is marked changed in every case.
void asObjectRotate(Ctx* ctx) {
  const GuestAddr part = part_of(ctx->a0(), ctx->s32(kA1));
  if (!game_record_present(part, kModelPartBytes)) return;  // no part table or no such part
  const GuestAddr m = part + kPartLocalMatrix;
  const int8_t mode = static_cast<int8_t>(ctx->a2()), axis = static_cast<int8_t>(ctx->a3());
  const int32_t angle = ps2_float_to_int(util::fdiv(util::fmul(ps2_clamp(ctx->f(12)), 65536.0f), 360.0f));
  Frame frame(ctx, kFMatrixSize);
  const GuestAddr r = frame.at(0);
  GuestFn builder = axis == 2 ? game::gaSetRotMatrixZ : axis == 1 ? game::gaSetRotMatrixY : axis == 0 ? game::gaSetRotMatrixX : nullptr;
  if (builder != nullptr && (mode == 0 || mode == 1)) {
    util::matrix_call(ctx, builder, r, static_cast<uint32_t>(angle) & 0xFFFFu);
    if (mode == 1)
      util::mul_matrix_ga_order(ctx, m, m, r);
    else
      util::copy_quads(m, r, 3);
  }
  mem_write8(part + kPartFlags, kPartFlagsTransformSet);
}

}  // namespace gm3::game
