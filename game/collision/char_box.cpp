// A character's oriented box, built from its world collision points in a frame that faces
// the character's step (or its Y angle while it stands), and the plane angle that gives the
// box its heading and slope.
#include <cmath>
#include <bit>

#include "game/collision/collision_steps.h"
#include "game/triggers/character.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using namespace collision;
namespace obb = hit_obb;

const float kStandingStep = bits_float(0x3A83126F);  // 0.001
// A collision point taken into the box (turned into its frame), ns of the optimised build,
// measured over 160 characters' points (bench/hit_walks_bench.cpp).
constexpr uint64_t kBoxPointUnits = 25;
constexpr uint32_t kChoose = 0xFFFFFFFFu;

double widened(uint32_t float_bits_value) { return static_cast<double>(bits_float(float_bits_value)); }
const double kBandLimit = widened(0x3C23D70A);    // 0.01f
const double kCoarseLimit = widened(0x3DCCCCCD);  // 0.1f
double from_bits(uint64_t b) { return std::bit_cast<double>(b); }
const double kHalfPi = from_bits(0x3FF921FB54442D18ull);
const double kPi = from_bits(0x400921FB54442D18ull);
const double kThreeHalvesPi = from_bits(0x4012D97C7F3321D2ull);
const double kTwoPi = from_bits(0x401921FB54442D18ull);

double v0_double(const Ctx* ctx) { return from_bits(ctx->r64(kV0)); }
uint64_t double_bits(double d) { return std::bit_cast<uint64_t>(d); }

// An angle in radians to Angle16: x 65536 / 2 pi in double, truncated with saturation (a NaN
// gives 0), the low 16 bits.
uint32_t angle16_of(double theta) {
  return static_cast<uint32_t>(ps2_double_to_int(theta * 65536.0 / kTwoPi)) & 0xFFFFu;
}

uint32_t plane_angle16(Ctx* ctx, GuestAddr v, uint32_t plane) {
  call_game_args(ctx, game::ssRadianByO, v, plane);
  return angle16_of(v0_double(ctx));
}

}  // namespace

// a0 = v, a1 = plane selector (0: slope (z, y); 1: heading (z, x); 2: (y, x)): v0 = the
// angle in radians as a double.
void ssRadianByO(Ctx* ctx) {
  const Vec v = load_vec(ctx->a0());
  const uint32_t plane = ctx->a1();
  double s0 = 0.0, s1 = 0.0;
  if (plane == 0) s0 = v.z, s1 = v.y;
  else if (plane == 1) s0 = v.z, s1 = v.x;
  else if (plane == 2) s0 = v.y, s1 = v.x;
  const float q = ps2_rsqrt(1.0f, util::square_sum(v));
  const double length = fdiv(1.0f, q);

  double result;
  const double r = s0 / length;
  if (-kBandLimit < r && r < kBandLimit) {
    const double t = s1 / length;
    if (t > kCoarseLimit) result = kHalfPi;
    else if (t < -kCoarseLimit) result = plane == 0 ? -kHalfPi : kThreeHalvesPi;
    else result = 0.0;
  } else if (plane == 0) {
    if (s0 > 0 && s1 >= 0) result = std::atan(s1 / s0);
    else if (s0 > 0) result = -std::atan(-s1 / s0);
    else if (s1 > 0) result = std::atan(s1 / -s0);
    else result = -std::atan(s1 / s0);
  } else {
    if (s0 > 0 && s1 >= 0) result = std::atan(s1 / s0);
    else if (s0 > 0) result = kTwoPi - std::atan(-s1 / s0);
    else if (s1 > 0) result = kPi - std::atan(s1 / -s0);
    else result = kPi + std::atan(s1 / s0);
  }
  ctx->set_v0_64(double_bits(result));
}

// a0 = character, a1 = its bank's HitData, a2 = lengthen flag, a3 = &yaw, t0 = &pitch: the box
// at character +272 from the world collision points, the old box kept in `previous`.
void ssMakeCharOBB(Ctx* ctx) {
  const GuestAddr c = ctx->a0(), hit = ctx->a1();
  const bool lengthen = ctx->a2() != 0;
  const GuestAddr yaw_at = ctx->a3(), pitch_at = ctx->t0();
  // A character, HitData or angle word naming no record of the game's memory: no box is built.
  if (!game_record_present(c, character::kBytes) || !game_record_present(hit, hit_data::kCharBytes) ||
      !game_record_present(yaw_at) || !game_record_present(pitch_at))
    return;
  const GuestAddr box = c + character::kHitObb;
  // Built at every level of the hit check: its points take their cost from the frame's work
  // share (point 0 also when there is none), and a share spent leaves the box as it was.
  const uint32_t n = mem_read8(hit + hit_data::kColCount);
  if (!work_take(static_cast<uint64_t>(n) + 1, kBoxPointUnits, "ssMakeCharOBB")) return;

  Frame frame(ctx, 288);
  const GuestAddr step = frame.at(0), m1 = frame.at(16), m2 = frame.at(80), rot_x = frame.at(144), w = frame.at(208),
                  turned = frame.at(272);

  // The step and its length.
  Vec d = sub_xyz(load_vec(ssHitNPos), load_vec(ssHitBPos));
  const float q = util::reciprocal_root(d);
  d = scale_xyz(d, q);
  const float s = fdiv(1.0f, q);
  store_vec(step, d);

  // The world-to-box rotation M1.
  if (!(s > kStandingStep)) {
    if (mem_read32(yaw_at) == kChoose) mem_write32(yaw_at, 0u - mem_read32(c + character::kFacing));
    if (mem_read32(pitch_at) == kChoose) mem_write32(pitch_at, 0);
    util::matrix_call(ctx, game::gaSetRotMatrixY, m1, mem_read32(yaw_at));
  } else {
    if (mem_read32(yaw_at) == kChoose) mem_write32(yaw_at, plane_angle16(ctx, step, 1));
    util::matrix_call(ctx, game::gaSetRotMatrixY, m1, mem_read32(yaw_at));
    if (mem_read32(pitch_at) != 0) {
      if (mem_read32(pitch_at) == kChoose) {
        store_vec(turned, transform(load_vec(step), m1));
        mem_write32(pitch_at, plane_angle16(ctx, turned, 0));
      }
      util::matrix_call(ctx, game::gaSetRotMatrixX, rot_x, mem_read32(pitch_at));
      util::mul_matrix_ga_order(ctx, m1, rot_x, m1);
    }
  }
  util::matrix_call(ctx, game::gaInversMatrix, m2, m1);

  // The points' extent in the box frame (point 0 is read even when there is none).
  const GuestAddr points = mem_read32(hit + hit_data::kColWorld);
  Bounds b(transform(load_vec(points), m1));
  for (uint32_t i = 1; i < n; ++i) b.take(transform(load_vec(points + 16 * i), m1));
  if (lengthen) b.max.z = fadd(b.max.z, s);

  util::copy_quads(box + obb::kPrevious, box, obb::kBoxBytes / 16);

  const Vec centre = b.centre();
  store_vec(box + obb::kHalfExtent, b.half());
  b.store_corners(box);

  util::mul_matrix_ga_order(ctx, box + obb::kCorner, m2, box + obb::kCorner);
  util::mul_matrix_ga_order(ctx, box + obb::kCorner + 64, m2, box + obb::kCorner + 64);
  util::copy_quads(w, kHitObbAxisConstant, 4);
  store_vec(w, centre);
  util::mul_matrix_ga_order(ctx, box + obb::kCenter, m2, w);
}

}  // namespace gm3::game
