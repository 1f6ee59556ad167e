// Joints: a whole model turned and moved as one rigid body until its part of a given name
// lies on a target frame, or on the part of the same name of a host model.
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/sdk_system/kernel_library.h"
#include "game/ga/float_steps.h"
#include "runtime/core/call_seam.h"

namespace gm3::game {

namespace {
using fsteps::fadd;
using fsteps::fmul;
using fsteps::fsub;
using fsteps::load_vec;
using fsteps::store_vec;
using fsteps::Vec;

// Game data: the start values of the rotation R, the twist S and the trial T.
constexpr GuestAddr kJointR = 0x019380E0, kJointS = 0x01938120, kJointT = 0x01938160;
constexpr uint32_t kHalfTurn = 0x8000, kQuarterTurn = 0x4000, kThreeQuarters = 0xC000;
constexpr uint32_t kNearZeroBits = 0x38D1B717;  // 0.0001
constexpr uint32_t kTrialBits = 0x3F7FBE77;     // 0.999
constexpr uint32_t kMissingHost = 1, kMissingPart = 2;

// The work frame: R, S, T, then the cross-product axis.
constexpr uint32_t kR = 0, kS = 64, kT = 128, kAxis = 192, kFrameBytes = 224;

bool valid_bank(int32_t bank) { return bank >= 0 && bank < static_cast<int32_t>(kBankCount); }
void copy_matrix(GuestAddr dst, GuestAddr src) {
  for (uint32_t k = 0; k < 64; k += 16) store_fvector(dst + k, load_fvector(src + k));
}
float dot(Ctx* ctx, GuestAddr a, GuestAddr b) {
  call_game_args(ctx, game::gaInnerProductXYZ, a, b);
  return ctx->f(0);
}
void rotation(Ctx* ctx, GuestAddr out, GuestAddr axis, uint32_t angle) {
  call_game_args(ctx, game::asMakeRotMatrixByQuartanion, out, axis, angle);
}
uint32_t arc_cos(Ctx* ctx, float x) {
  ctx->set_f(12, x);
  call_game(ctx, game::ahAcos);
  return ctx->v0();
}
// out := b x a.
void mul(Ctx* ctx, GuestAddr out, GuestAddr a, GuestAddr b) { call_game_args(ctx, game::gaMulMatrix, out, a, b); }
}  // namespace

// a0 = target matrix, a1 = target point, a2 = bank of the model to place, a3 = key of its
// joint part. v0 = 0 placed, 2 no such part.
void asJointParts_byMatrix(Ctx* ctx) {
  const GuestAddr m = ctx->a0(), p_target = ctx->a1();
  const int32_t bank = ctx->s32(kA2);
  const uint64_t key = ctx->r64(kA3);
  const GuestAddr table = valid_bank(bank) ? pModelPartsHeader.get(static_cast<uint32_t>(bank)) : 0;
  const GuestAddr data = valid_bank(bank) ? All_table_TBL.get(static_cast<uint32_t>(bank)) : 0;
  // A table that is no record of the game (a null or garbage pointer) has no parts.
  if (!game_record_present(table, model_parts::kFirstRecord + model_parts::kRecordBytes) || data == 0) {
    ctx->set_v0(kMissingPart);
    return;
  }
  GuestFrame frame(ctx, kFrameBytes);
  const GuestAddr r = frame.sp() + kR, s = frame.sp() + kS, t = frame.sp() + kT, axis = frame.sp() + kAxis;
  copy_matrix(r, kJointR);
  copy_matrix(s, kJointS);
  copy_matrix(t, kJointT);
  ctx->set_a0(table);
  ctx->set_r64(kA1, key);
  call_game(ctx, game::asFindModelParts);
  const GuestAddr j = ctx->v0();
  if (!game_record_present(j, model_parts::kRecordBytes)) {  // 0 or garbage: no such part
    frame.close();
    ctx->set_v0(kMissingPart);
    return;
  }
  call_game_args(ctx, game::InitMatrixTree, table);
  call_game_args(ctx, game::LinkMatrixTree, mem_read32(data + bank_table::kObjectList0), table);
  call_game_args(ctx, game::BuildMatrixTree, bank, 1, 0);
  const GuestAddr w = j + model_part::kWorldMatrix;
  const GuestAddr w0 = w, w1 = w + 16, w2 = w + 32;

  // The x axes.
  float d = dot(ctx, m, w0);
  if (d == -1.0f) {
    rotation(ctx, r, w2, kHalfTurn);
  } else if (d != 1.0f) {
    const Vec a = load_vec(m), b = load_vec(w0);
    store_vec(axis, {fsub(fmul(a.y, b.z), fmul(a.z, b.y)), fsub(fmul(a.z, b.x), fmul(a.x, b.z)),
                     fsub(fmul(a.x, b.y), fmul(a.y, b.x)), 0.0f});
    const uint32_t angle = arc_cos(ctx, d);
    rotation(ctx, r, axis, angle);
  }
  mul(ctx, w, r, w);  // W := W x R

  // The twist about the new x axis.
  d = dot(ctx, m + 16, w1);
  const float near_zero = bits_float(kNearZeroBits), trial = bits_float(kTrialBits);
  auto trial_fails = [&] {
    mul(ctx, t, s, w);  // T := W x S
    return dot(ctx, m + 16, t + 16) <= trial;
  };
  if (d == -1.0f) {
    rotation(ctx, s, w0, kHalfTurn);
  } else if (d != 1.0f) {
    if (-near_zero <= d && d <= near_zero) {
      rotation(ctx, s, w0, kQuarterTurn);
      if (trial_fails()) rotation(ctx, s, w0, kThreeQuarters);
    } else {
      const uint32_t a = arc_cos(ctx, d);
      rotation(ctx, s, w0, 0u - a);
      if (trial_fails()) rotation(ctx, s, w0, a);
    }
  }
  mul(ctx, r, s, r);  // R := R x S

  // The root's local matrix: R, moved so that the joint part's point lands on the target.
  const GuestAddr root = model_parts::record(table, 0) + model_part::kLocalMatrix;
  copy_matrix(root, r);
  const Vec p = load_vec(j + model_part::kWorldPos);
  const Vec r0 = load_vec(r), r1 = load_vec(r + 16), r2 = load_vec(r + 32), r3 = load_vec(r + 48);
  auto lane = [&](float a, float b, float c, float e) {
    return fadd(fadd(fadd(fmul(a, p.x), fmul(b, p.y)), fmul(c, p.z)), fmul(e, p.w));
  };
  const Vec q{lane(r0.x, r1.x, r2.x, r3.x), lane(r0.y, r1.y, r2.y, r3.y), lane(r0.z, r1.z, r2.z, r3.z),
              lane(r0.w, r1.w, r2.w, r3.w)};
  const Vec pt = load_vec(p_target);
  store_vec(root + 48, {fsub(pt.x, q.x), fsub(pt.y, q.y), fsub(pt.z, q.z), 1.0f});
  frame.close();
  ctx->set_v0(0);
}

// a0 = host bank, a1 = bank to place, a2 = the joint part's key in both. v0 = 1 when the
// host has no such part, else the placement's result.
void asJointParts(Ctx* ctx) {
  const int32_t host = ctx->s32(kA0);
  const uint32_t bank = ctx->a1();
  const uint64_t key = ctx->r64(kA2);
  ctx->set_a0(valid_bank(host) ? pModelPartsHeader.get(static_cast<uint32_t>(host)) : 0);
  ctx->set_r64(kA1, key);
  call_game(ctx, game::asFindModelParts);
  const GuestAddr h = ctx->v0();
  if (h == 0) {
    ctx->set_v0(kMissingHost);
    return;
  }
  ctx->set_a0(h + model_part::kWorldMatrix);
  ctx->set_a1(h + model_part::kWorldPos);
  ctx->set_a2(bank);
  ctx->set_r64(kA3, key);
  call_game(ctx, game::asJointParts_byMatrix);
}

}  // namespace gm3::game
