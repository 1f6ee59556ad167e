// Whether two oriented boxes overlap: the separating-axis test over the three face axes of
// each box and the nine cross products of one axis of each. No axis is normalised, no
// tolerance is added, touching counts as overlap, and the first separating axis ends the test.
#include "game/attack_hits/attack_steps.h"

namespace gm3::game {

namespace {

using namespace attack;

float half_length(GuestAddr box, uint32_t k) { return ps2_clamp(mem_read_f32(box + obb::kHalfExtent + 4 * k)); }
GuestAddr axis_of(GuestAddr box, uint32_t k) { return box + obb::kAxisX + 16 * k; }

}  // namespace

// a0 = box A, a1 = box B (OBB records): v0 = 1 when no axis separates them, else 0.
void ssHitCheckOBB_OBB(Ctx* ctx) {
  const GuestAddr a = ctx->a0(), b = ctx->a1();
  Frame frame(ctx, 128);
  const GuestAddr d = frame.at(0), l = frame.at(112);
  const GuestAddr ae[3] = {frame.at(16), frame.at(32), frame.at(48)};
  const GuestAddr be[3] = {frame.at(64), frame.at(80), frame.at(96)};
  store_vec(d, sub_xyz(load_vec(b + obb::kCenter), load_vec(a + obb::kCenter)));
  for (uint32_t k = 0; k < 3; ++k) {
    store_vec(ae[k], scale_xyz(load_vec(axis_of(a, k)), half_length(a, k)));
    store_vec(be[k], scale_xyz(load_vec(axis_of(b, k)), half_length(b, k)));
  }
  // |u . v| by gaInnerProductXYZ.
  auto proj = [ctx](GuestAddr u, GuestAddr v) { return fabs_step(inner_product(ctx, u, v)); };
  auto separates = [&](GuestAddr axis, float r) { return r < proj(d, axis); };

  ctx->set_v0(0);
  for (uint32_t i = 0; i < 3; ++i) {
    const GuestAddr axis = axis_of(a, i);
    const float r = fadd(fadd(fadd(half_length(a, i), proj(be[0], axis)), proj(be[1], axis)), proj(be[2], axis));
    if (separates(axis, r)) return;
  }
  for (uint32_t j = 0; j < 3; ++j) {
    const GuestAddr axis = axis_of(b, j);
    const float r = fadd(fadd(fadd(proj(ae[1], axis), proj(ae[0], axis)), proj(ae[2], axis)), half_length(b, j));
    if (separates(axis, r)) return;
  }
  // Ai x Bj: A's two other scaled axes (the higher index first), then B's two (the lower first).
  static constexpr uint32_t kOthers[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  for (uint32_t i = 0; i < 3; ++i) {
    for (uint32_t j = 0; j < 3; ++j) {
      store_vec(l, cross(load_vec(axis_of(a, i)), load_vec(axis_of(b, j))));
      const float r = fadd(fadd(fadd(proj(ae[kOthers[i][1]], l), proj(ae[kOthers[i][0]], l)), proj(be[kOthers[j][0]], l)),
                           proj(be[kOthers[j][1]], l));
      if (separates(l, r)) return;
    }
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
