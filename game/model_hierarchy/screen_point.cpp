// Whether a world point lies inside the viewing volume of the screen: between the near and
// far clip distances, with its projection inside the screen rectangle widened by a margin.
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/model_hierarchy/matrix_steps.h"

namespace gm3::game {

// a0 = the point (w read as 1.0), a1 = the matrix into camera coordinates, f12 = margin m;
// v0 = 1 inside, 0 outside.
void ssPointCheckWithinScreen(Ctx* ctx) {
  using namespace mh;
  Vec p = load_vec(ctx->a0());
  p.w = 1.0f;
  const Vec q = transform(p, ctx->a1());
  const float m = ps2_clamp(ctx->f(12));
  auto screen = [](uint32_t field) { return ps2_clamp(mem_read_f32(kScreen0 + field)); };
  const float cx = screen(screen_rec::kCx), cy = screen(screen_rec::kCy), d = screen(screen_rec::kD);
  ctx->set_v0(0);
  if (screen(screen_rec::kNear) > q.z) return;
  if (screen(screen_rec::kFar) < q.z) return;

  const float hw = fmul(fdiv(screen(screen_rec::kWidth), screen(screen_rec::kSx)), 0.5f);
  const float u = fadd(fdiv(fmul(q.x, d), q.z), cx);
  if (fsub(fsub(cx, hw), m) > u) return;
  if (u > fadd(m, fadd(hw, cx))) return;

  const float hh = fmul(fdiv(screen(screen_rec::kHeight), screen(screen_rec::kSy)), 0.5f);
  const float v = fadd(fdiv(fmul(q.y, d), q.z), cy);
  if (fsub(fsub(cy, hh), m) > v) return;
  if (v > fadd(m, fadd(hh, cy))) return;
  ctx->set_v0(1);
}

}  // namespace gm3::game
