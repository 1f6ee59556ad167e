// Separating-axis tests of a character's oriented box against a hit rectangle and against
// the three sides of a hit triangle. Every projection goes through gaInnerProductXYZ; no axis
// is normalised; the reach along each axis is summed in a fixed order; touching counts as
// overlap and the first separating axis ends the test.
#include "game/collision/collision_steps.h"
#include "runtime/core/support.h"

namespace gm3::game {

namespace {

using namespace collision;
namespace ho = hit_object;
namespace obb = hit_obb;

// A projection as the tests take it: negated when negative.
float magnitude(float p) { return p < 0.0f ? fneg(p) : p; }

// The box's half-axes B0..B2 and the work vectors of one test, in the guest frame.
struct Work {
  GuestAddr d, b[3], e, l;  // e: U for the rectangle, the side's E for the triangle
  GuestAddr v;              // V of the rectangle
};

struct Projector {
  Ctx* ctx;
  // |a . b| by gaInnerProductXYZ(a, b).
  float operator()(GuestAddr a, GuestAddr b) const { return magnitude(inner_product(ctx, a, b)); }
};

void half_axes(GuestAddr box, const Work& w) {
  for (uint32_t k = 0; k < 3; ++k)
    store_vec(w.b[k], scale_xyz(load_vec(box + obb::kAxisX + 16 * k), ps2_clamp(mem_read_f32(box + obb::kHalfExtent + 4 * k))));
}

}  // namespace

// a0 = box (HitOBB), a1 = a rectangle's world shape block: v0 = 1 when no axis separates them.
void ssHitCheckOBB_Plane(Ctx* ctx) {
  const GuestAddr box = ctx->a0(), rect = ctx->a1();
  Frame frame(ctx, 112);
  const Work w{frame.at(0), {frame.at(16), frame.at(32), frame.at(48)}, frame.at(64), frame.at(96), frame.at(80)};
  const GuestAddr u = rect + ho::kShapeAxisU, v = rect + ho::kShapeAxisV;
  const float hu = ps2_clamp(mem_read_f32(rect + ho::kShapeHalfU)), hv = ps2_clamp(mem_read_f32(rect + ho::kShapeHalfV));
  const GuestAddr a[3] = {box + obb::kAxisX, box + obb::kAxisY, box + obb::kAxisZ};
  store_vec(w.d, sub_xyz(load_vec(rect + ho::kShapeCenter), load_vec(box + obb::kCenter)));
  half_axes(box, w);
  store_vec(w.e, scale_xyz(load_vec(u), hu));
  store_vec(w.v, scale_xyz(load_vec(v), hv));
  const Projector proj{ctx};
  const GuestAddr big_u = w.e, big_v = w.v;
  auto fail = [&] { ctx->set_v0(0); };

  // Axes 1-3: the box's own axes.
  for (uint32_t k = 0; k < 3; ++k) {
    const float r = proj(w.d, a[k]);
    const float e = ps2_clamp(mem_read_f32(box + obb::kHalfExtent + 4 * k));
    const float s = fadd(fadd(e, proj(big_u, a[k])), proj(big_v, a[k]));
    if (!(s >= r)) return fail();
  }
  // Axes 4-9: box axis x edge. The first three crosses inline, the last three by VU0.
  struct Cross {
    uint32_t axis;
    GuestAddr edge;
    uint32_t b_first, b_second;  // the two half-axes whose reach counts
    GuestAddr other;              // the other edge's scaled vector
  };
  const Cross crosses[6] = {{0, u, 2, 1, big_v}, {0, v, 2, 1, big_u}, {1, u, 2, 0, big_v},
                            {1, v, 2, 0, big_u}, {2, u, 1, 0, big_v}, {2, v, 1, 0, big_u}};
  for (uint32_t k = 0; k < 6; ++k) {
    const Cross& c = crosses[k];
    if (k < 3) {
      store_vec(w.l, cross(load_vec(a[c.axis]), load_vec(c.edge)));
    } else {
      ctx->vf[1] = load_fvector(a[c.axis]);
      ctx->vf[2] = load_fvector(c.edge);
      vu0_opmula_vf1_vf2(ctx);
      vu0_opmsub_to_vf1(ctx);
      store_fvector(w.l, ctx->vf[1]);
    }
    const float r = proj(w.d, w.l);
    const float s = fadd(fadd(proj(w.b[c.b_first], w.l), proj(w.b[c.b_second], w.l)), proj(c.other, w.l));
    if (!(s >= r)) return fail();
  }
  // Axes 10-11: the rectangle's edges.
  const struct {
    GuestAddr edge;
    float half;
  } edges[2] = {{u, hu}, {v, hv}};
  for (const auto& e : edges) {
    const float r = proj(w.d, e.edge);
    const float s = fadd(fadd(fadd(proj(w.b[1], e.edge), proj(w.b[0], e.edge)), proj(w.b[2], e.edge)), e.half);
    if (!(s >= r)) return fail();
  }
  ctx->set_v0(1);
}

// a0 = box (HitOBB), a1 = a triangle's world shape block: v0 = 1 when one of its three sides
// is not separated from the box.
void ssHitCheckOBB_TriangleSides(Ctx* ctx) {
  const GuestAddr box = ctx->a0(), tri = ctx->a1();
  Frame frame(ctx, 112);
  const Work w{frame.at(0), {frame.at(16), frame.at(32), frame.at(48)}, frame.at(64), frame.at(96), frame.at(80)};
  const GuestAddr a[3] = {box + obb::kAxisX, box + obb::kAxisY, box + obb::kAxisZ};
  half_axes(box, w);
  const Projector proj{ctx};

  auto side_overlaps = [&](uint32_t i) {
    const GuestAddr dir = tri + ho::kShapeSideDir + 16 * i;
    const float half = ps2_clamp(mem_read_f32(tri + ho::kShapeSideHalf + 4 * i));
    store_vec(w.d, sub_xyz(load_vec(tri + ho::kShapeSideCenter + 16 * i), load_vec(box + obb::kCenter)));
    store_vec(w.e, scale_xyz(load_vec(dir), half));
    for (uint32_t k = 0; k < 3; ++k) {
      const float r = proj(w.d, a[k]);
      const float s = fadd(ps2_clamp(mem_read_f32(box + obb::kHalfExtent + 4 * k)), proj(w.e, a[k]));
      if (!(s >= r)) return false;
    }
    static constexpr uint32_t kReach[3][2] = {{2, 1}, {2, 0}, {1, 0}};
    for (uint32_t k = 0; k < 3; ++k) {
      store_vec(w.l, cross(load_vec(a[k]), load_vec(dir)));
      const float r = proj(w.d, w.l);
      const float s = fadd(proj(w.b[kReach[k][0]], w.l), proj(w.b[kReach[k][1]], w.l));
      if (!(s >= r)) return false;
    }
    const float r = proj(w.d, dir);
    const float s = fadd(fadd(fadd(proj(w.b[1], dir), proj(w.b[0], dir)), proj(w.b[2], dir)), half);
    return s >= r;
  };
  for (uint32_t i = 0; i < 3; ++i) {
    if (side_overlaps(i)) {
      ctx->set_v0(1);
      return;
    }
  }
  ctx->set_v0(0);
}

}  // namespace gm3::game
