// The object clipping check: where an object's bounding sphere lies against the view volume.
// The depth planes are judged here, the side planes by the VU0 program at 0x340, whose two
// flag words come back in vi2 and vi3 (0xA0: x and z lanes negative, nothing else).
#include "game/file_loading/objects.h"
#include "game/ga/ga_types.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"
#include "runtime/core/wrappers.h"

namespace gm3::game {

namespace {
constexpr uint32_t kSideProgram = 0x340;
constexpr uint32_t kInside = 0xA0;
constexpr uint32_t kViewNear = 40, kViewFar = 44, kViewSideA = 48, kViewSideB = 64;

// C.LE.S and C.LT.S: ordered, so a NaN makes the condition false.
bool fpu_le(Ctx* ctx, float a, float b) {
  const bool c = a <= b;
  fpu_set_condition(ctx, c);
  return c;
}
bool fpu_lt(Ctx* ctx, float a, float b) {
  const bool c = a < b;
  fpu_set_condition(ctx, c);
  return c;
}
}  // namespace

void gaObjectClippingCheckBody(Ctx* ctx) {
  using namespace object_draw;
  const uint32_t object = ctx->a0();
  const uint32_t matrix = mem_read32(object + ga_object::kMatrix);
  ctx->set_a2(matrix);
  ctx->set_r32(kT9, kScratchpad);
  const uint32_t view = mem_read32(kViewBlock);
  ctx->set_a1(view);

  ctx->vf[8] = load_fvector(object + ga_object::kCentre);
  for (int k = 0; k < 4; ++k) ctx->vf[4 + k] = load_fvector(matrix + 16 * k);
  const VuVec centre = ctx->vf[8];
  vu0_mula_masked(ctx, 15, 4, Vu0Bc(centre.f[0]).f);
  vu0_madda_masked(ctx, 15, 5, Vu0Bc(centre.f[1]).f);
  vu0_madda_masked(ctx, 15, 6, Vu0Bc(centre.f[2]).f);
  vu0_madd(ctx, 15, 8, 7, Vu0Bc(ctx->vf[0].f[3]).f);

  ctx->fpr[7] = mem_read32(object + ga_object::kRadius);
  ctx->fpr[0] = mem_read32(view + kViewNear);
  ctx->fpr[1] = mem_read32(view + kViewFar);
  store_fvector(kViewCentre, ctx->vf[8]);
  ctx->vf[9] = load_fvector(object + ga_object::kRadius);
  ctx->vf[10] = load_fvector(view + kViewSideA);
  ctx->vf[11] = load_fvector(view + kViewSideB);
  ctx->fpr[6] = mem_read32(kViewCentre + 8);
  vu0_call_micro(ctx, kSideProgram);

  const float z = ctx->f(6), r = ctx->f(7), near_z = ctx->f(0), far_z = ctx->f(1);
  const float front = ps2_clamp(z + r), back = ps2_clamp(z - r);
  ctx->set_f(9, front);
  ctx->set_f(8, back);
  if (fpu_le(ctx, front, near_z) || fpu_le(ctx, far_z, back)) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const bool far_crossing = fpu_lt(ctx, far_z, front);
  const uint32_t outside_flags = vu0_cfc2(ctx, 2) & 0xFFFFu, inside_flags = vu0_cfc2(ctx, 3) & 0xFFFFu;
  ctx->set_r32(kT0, kInside);
  ctx->set_r32(kT1, outside_flags);
  ctx->set_r32(kT2, inside_flags);
  if (outside_flags != kInside) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const bool near_crossing = fpu_lt(ctx, back, near_z);
  const uint32_t side = inside_flags != kInside ? 1 : 0;
  if (far_crossing) {
    ctx->set_v0(2 + side);
  } else {
    ctx->set_v0(near_crossing ? side | 6 : side);
  }
}

}  // namespace gm3::game
