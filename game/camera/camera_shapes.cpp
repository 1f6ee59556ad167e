// The shapes that place a computed camera's eye: a four-cornered area, where a line meets its
// plane and the nearest point of its border, and a rail, the point from which a given point
// is seen at a given angle to the rail.
#include <utility>

#include "game/camera/camera_steps.h"
#include "game/functions.h"

namespace gm3::game {

using namespace cam;

namespace {

// The edge-index quadruple used when three or four edges see the point outside (game data).
constexpr GuestAddr kEdgeIndexQuad = 0x019387D0;
constexpr uint32_t kInside = 0x01010101;

float dot(Ctx* ctx, GuestAddr a, GuestAddr b) { return util::inner_product(ctx, a, b); }

Vec corner(GuestAddr q, uint32_t i) { return load_vec(q + 16 * i); }

// asCheckInnerPositions(a, v, b).
bool inner(Ctx* ctx, float a, float v, float b) {
  ctx->set_f(12, a);
  ctx->set_f(13, v);
  ctx->set_f(14, b);
  call_game(ctx, asCheckInnerPositions);
  return ctx->v0() != 0;
}

}  // namespace

// a0 = the four corners Q, a1 = point P, a2 = normal N; v0 = the side word: byte i is 0x01,
// 0x00 or 0xFF as P lies inside, on or outside edge i.
void asCheckThePositionInRectAngle(Ctx* ctx) {
  const GuestAddr q = ctx->a0(), point = ctx->a1(), normal = ctx->a2();
  Frame frame(ctx, 16);
  const GuestAddr c = frame.at(0);
  uint32_t sides = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const Vec p = load_vec(point);
    store_vec(c, cross(sub_xyz(corner(q, i), p), sub_xyz(corner(q, (i + 1) & 3), p)));
    const float s = dot(ctx, normal, c);
    const uint32_t side = s > 0.0f ? 0x01 : s < 0.0f ? 0xFF : 0x00;
    sides |= side << (8 * i);
  }
  ctx->set_v0(sides);
}

// a0 = out, a1 = a point A of the line, a2 = its direction D, a3 = the four corners Q; v0 = 0
// when the line meets the plane inside the area, 1 when the point was moved onto the border.
void asGetPlaneRadTargetPos(Ctx* ctx) {
  const GuestAddr out = ctx->a0(), line_point = ctx->a1(), direction = ctx->a2(), q = ctx->a3();
  if (!game_record_present(out, 16)) {
    ctx->set_v0(0);  // no point to place, none moved
    return;
  }
  Frame frame(ctx, 32);
  const GuestAddr n_at = frame.at(0), w_at = frame.at(16);
  const Vec q1 = corner(q, 1);
  store_vec(n_at, normalise(cross(sub_xyz(corner(q, 2), q1), sub_xyz(corner(q, 0), q1))));
  const Vec a = load_vec(line_point);
  store_vec(w_at, sub_xyz(corner(q, 0), a));
  const float num = dot(ctx, n_at, w_at);
  const float t = fdiv(num, dot(ctx, n_at, direction));
  const Vec d = load_vec(direction);
  store_vec(out, {fadd(a.x, fmul(d.x, t)), fadd(a.y, fmul(d.y, t)), fadd(a.z, fmul(d.z, t)), 1.0f});

  call_game_args(ctx, asCheckThePositionInRectAngle, q, out, n_at);
  const uint32_t sides = ctx->v0();
  if (sides == kInside) {
    ctx->set_v0(0);
    return;
  }
  int zero = -1, outside = -1, zeros = 0, outsides = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t b = (sides >> (8 * i)) & 0xFF;
    if (b == 0x00 && zeros++ == 0) zero = i;
    if (b == 0xFF && outsides++ == 0) outside = i;
  }
  uint32_t e[4];
  for (uint32_t k = 0; k < 4; ++k) e[k] = mem_read32(kEdgeIndexQuad + 4 * k);
  auto edge_from = [&](int i) {
    const uint32_t u = static_cast<uint32_t>(i);
    e[0] = u;
    e[1] = e[2] = (u + 1) & 3;
    e[3] = (u + 2) & 3;
  };
  if (zeros >= 1) {
    edge_from(zero);
  } else if (outsides == 1) {
    edge_from(outside);
  } else if (outsides == 2) {
    uint32_t shared = 1;  // no two adjacent edges: corner 1
    for (uint32_t i = 0; i < 4; ++i) {
      if (((sides >> (8 * i)) & 0xFF) == 0xFF && ((sides >> (8 * ((i + 1) & 3))) & 0xFF) == 0xFF) {
        shared = (i + 1) & 3;
        break;
      }
    }
    copy_quad(out, q + 16 * shared);
    ctx->set_v0(1);
    return;
  }

  const Vec p0 = corner(q, e[0]), x = load_vec(out);
  const Vec e0 = sub_xyz(p0, corner(q, e[1])), e1 = sub_xyz(corner(q, e[2]), corner(q, e[3]));
  float den = fsub(fmul(e1.z, e0.x), fmul(e0.z, e1.x));
  float num2 = fadd(fmul(fsub(p0.z, x.z), e1.x), fmul(fsub(x.x, p0.x), e1.z));
  if ((float_bits(den) & 0x7FFFFFFFu) == 0) {
    num2 = fadd(fmul(fsub(p0.y, x.y), e1.x), fmul(fsub(x.x, p0.x), e1.y));
    den = fsub(fmul(e1.y, e0.x), fmul(e1.x, e0.y));
  }
  const float s = fdiv(num2, den);
  store_vec(out, {fadd(p0.x, fmul(s, e0.x)), fadd(p0.y, fmul(s, e0.y)), fadd(p0.z, fmul(s, e0.z)), 0.0f});
  ctx->set_v0(1);
}

// f12 = bound a, f13 = value v, f14 = bound b; v0 = 1 when v lies between them, ends included.
void asCheckInnerPositions(Ctx* ctx) {
  float a = ctx->f(12), b = ctx->f(14);
  const float v = ctx->f(13);
  if (!(b >= a)) std::swap(a, b);
  ctx->set_v0(v >= a && v <= b ? 1 : 0);
}

// a0 = rail point B, a1 = rail point A, a2 = the point P looked at, a3 = out, t0 = the foot,
// t1 = angle; v0 = 2 for P itself, 3 / 0 for a point within the rail's box (foot / general),
// 1 outside it.
void asGetLineRadTargetPos(Ctx* ctx) {
  const GuestAddr b_at = ctx->a0(), a_at = ctx->a1(), p_at = ctx->a2(), out = ctx->a3(), foot_at = ctx->t0();
  const uint32_t angle = ctx->t1();
  if (!game_record_present(out, 16) || !game_record_present(foot_at, 16)) {
    ctx->set_v0(1);  // no point placed: no candidate on this rail
    return;
  }
  const float sn = sin16(ctx, angle), cs = cos16(ctx, angle);
  call_game_args(ctx, asVectorDistance, a_at, b_at);
  const float l2 = ctx->f(0);
  Frame frame(ctx, 32);
  const GuestAddr v_at = frame.at(0), w_at = frame.at(16);
  const Vec a = load_vec(a_at);
  const Vec v = sub_xyz(a, load_vec(b_at));
  store_vec(v_at, v);
  store_vec(w_at, sub_xyz(a, load_vec(p_at)));
  const float f = fdiv(fneg(dot(ctx, v_at, w_at)), l2);
  const Vec foot{fadd(a.x, fmul(f, v.x)), fadd(a.y, fmul(f, v.y)), fadd(a.z, fmul(f, v.z)), fmul(a.w, f)};
  store_vec(foot_at, foot);

  const uint32_t a15 = angle & 0x7FFF;
  if (a15 == 0) {
    copy_quad(out, p_at);
    ctx->set_v0(2);
    return;
  }
  if (a15 == 0x4000) {
    copy_quad(out, foot_at);
  } else {
    call_game_args(ctx, asVectorDistance2, p_at, foot_at);
    const float d = ctx->f(0);
    float k = fdiv(fmul(d, cs), sn);
    ctx->set_f(12, l2);
    call_game(ctx, asVectorLength1D);
    k = fdiv(k, ctx->f(0));
    store_vec(out, {fsub(foot.x, fmul(k, v.x)), fsub(foot.y, fmul(k, v.y)), fsub(foot.z, fmul(k, v.z)), foot.w});
  }
  bool within = true;
  // bound: a fixed table's size (the three axes of a point)
  for (uint32_t c = 0; c < 3 && within; ++c)
    within = inner(ctx, mem_read_f32(b_at + 4 * c), mem_read_f32(out + 4 * c), mem_read_f32(a_at + 4 * c));
  ctx->set_v0(within ? (a15 == 0x4000 ? 3 : 0) : 1);
}

}  // namespace gm3::game
