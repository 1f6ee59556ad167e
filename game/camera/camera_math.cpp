// The camera's matrix arithmetic: a view matrix to a point and three axes and back, the two
// focal-length units, the view matrix of an eye, a focus point and an up vector, and two
// shortcuts on the current view. Every float step is held to the console's rules on its own.
#include "game/camera/camera_steps.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/model_hierarchy/mirror.h"  // kMatrixGlobalView

namespace gm3::game {

using namespace cam;

namespace {

// The two focal-length units: the diagonal of the 36 x 24 film frame over 10 and the
// diagonal of the 512 x 448 screen.
const float kLeicaDiagonal = bits_float(0x408A7403);  // 4.3266616
const float kScreenDiagonal = bits_float(0x442A1514); // 680.32935
const float kThree = bits_float(0x40400000);
const float kMinusThree = bits_float(0xC0400000);
const float kTrgDistance = bits_float(0x43960000);    // 300.0

// The LEICA focal length of the projection distance in screen_0 +0x20.
float leica_of_screen(Ctx* ctx) {
  ctx->set_f(12, mem_read_f32(kScreen0 + screen_rec::kD));
  call_game(ctx, asFocalLength_PS22LEICA);
  return ctx->f(0);
}

// An output that is 0 (or no record) is skipped.
void put_if(GuestAddr out, GuestAddr src) {
  if (game_record_present(out, 16)) copy_quad(out, src);
}

}  // namespace

// a0 = view matrix M, a1 = Pos, a2 = R, a3 = U, t0 = F (0 skips an output).
void asViewMatrix2PosRUF(Ctx* ctx) {
  const GuestAddr m = ctx->a0(), pos = ctx->a1(), r = ctx->a2(), u = ctx->a3(), f = ctx->t0();
  Frame frame(ctx, 64);
  const GuestAddr t = frame.at(0);
  copy_quads(t, m, 4);
  const Vec row3 = load_vec(t + 48);
  store_vec(t + 48, {0.0f, 0.0f, 0.0f, 1.0f});
  call_game_args(ctx, gaInversMatrix, t, t);
  put_if(r, t);
  put_if(u, t + 16);
  put_if(f, t + 32);
  if (game_record_present(pos, 16)) {
    const Vec v{fneg(row3.x), fneg(row3.y), fneg(row3.z), row3.w};
    store_vec(pos, transform(v, t));
  }
}

// a0 = view matrix M, a1 = Cam, a2 = R, a3 = U, t0 = F (0 skips an output).
void asViewMatrix2CamRUF(Ctx* ctx) {
  const GuestAddr m = ctx->a0(), cam_out = ctx->a1(), r = ctx->a2(), u = ctx->a3(), f = ctx->t0();
  Frame frame(ctx, 64);
  const GuestAddr pos = frame.at(0), lr = frame.at(16), lu = frame.at(32), lf = frame.at(48);
  call_game_args(ctx, asViewMatrix2PosRUF, m, pos, lr, lu, lf);
  put_if(r, lr);
  put_if(u, lu);
  put_if(f, lf);
  if (game_record_present(cam_out, 16)) {
    const float k = fmul(leica_of_screen(ctx), kMinusThree);
    const Vec p = load_vec(pos), fv = load_vec(lf);
    store_vec(cam_out, add_xyz(p, scale_xyz(fv, k)));
  }
}

// a0 = matrix to write, a1 = Pos, a2 = R, a3 = U, t0 = F.
void asPosRUF2ViewMatrix(Ctx* ctx) {
  const GuestAddr m = ctx->a0(), pos = ctx->a1(), r = ctx->a2(), u = ctx->a3(), f = ctx->t0();
  if (!game_record_present(m, 64)) return;
  const Vec unit_row3{0.0f, 0.0f, 0.0f, 1.0f};
  copy_quad(m, r);
  copy_quad(m + 16, u);
  copy_quad(m + 32, f);
  store_vec(m + 48, unit_row3);
  call_game_args(ctx, gaInversMatrix, m, m);
  store_vec(m + 48, unit_row3);
  const Vec p = transform(load_vec(pos), m);
  store_vec(m + 48, {fneg(p.x), fneg(p.y), fneg(p.z), 1.0f});
}

// a0 = matrix to write, a1 = Cam, a2 = R, a3 = U, t0 = F.
void asCamRUF2ViewMatrix(Ctx* ctx) {
  const GuestAddr m = ctx->a0(), cam_in = ctx->a1(), r = ctx->a2(), u = ctx->a3(), f = ctx->t0();
  const float k = fmul(leica_of_screen(ctx), kThree);
  Frame frame(ctx, 16);
  const GuestAddr pos = frame.at(0);
  store_vec(pos, add_xyz(load_vec(cam_in), scale_xyz(load_vec(f), k)));
  call_game_args(ctx, asPosRUF2ViewMatrix, m, pos, r, u, f);
}

// a0 = matrix to write, a1 = eye E, a2 = focus P, a3 = up V, f12 = projection distance;
// v0 = 1 when written, 0 when eye and focus coincide in x, y and z.
void asEyeForcusUP2CamMat(Ctx* ctx) {
  const GuestAddr m = ctx->a0(), eye = ctx->a1(), focus = ctx->a2(), up = ctx->a3();
  const float distance = ctx->f(12);
  const Vec e = load_vec(eye), p = load_vec(focus), v = load_vec(up);
  if (e.x == p.x && e.y == p.y && e.z == p.z) {
    ctx->set_v0(0);
    return;
  }
  Vec fwd = normalise(sub_xyz(p, e));  // w of P
  const Vec vn = normalise(v);
  Vec right = normalise(cross(vn, fwd));
  right.w = v.w;
  Vec upn = normalise(cross(fwd, right));
  upn.w = p.w;
  fwd.w = p.w;

  Frame frame(ctx, 48);
  const GuestAddr lr = frame.at(0), lu = frame.at(16), lf = frame.at(32);
  store_vec(lr, right);
  store_vec(lu, upn);
  store_vec(lf, fwd);
  const uint32_t saved = mem_read32(kScreen0 + screen_rec::kD);
  mem_write_f32(kScreen0 + screen_rec::kD, distance);
  call_game_args(ctx, asCamRUF2ViewMatrix, m, eye, lr, lu, lf);
  mem_write32(kScreen0 + screen_rec::kD, saved);
  ctx->set_v0(1);
}

// a0 = where the camera position of the current view goes.
void CameraMatrix2CameraPos(Ctx* ctx) {
  call_game_args(ctx, asViewMatrix2CamRUF, kMatrixGlobalView, ctx->a0(), 0, 0, 0);
}

// a0 = where the point 300 units ahead of the current camera position goes.
void CameraMatrix2CameraTrg3m(Ctx* ctx) {
  const GuestAddr out = ctx->a0();
  if (!game_record_present(out, 16)) return;
  Frame frame(ctx, 32);
  const GuestAddr lcam = frame.at(0), lf = frame.at(16);
  call_game_args(ctx, asViewMatrix2CamRUF, kMatrixGlobalView, lcam, 0, 0, lf);
  store_vec(out, add_xyz(load_vec(lcam), scale_xyz(load_vec(lf), kTrgDistance)));
}

// f12 = projection distance: f0 = LEICA focal length (product, then quotient).
void asFocalLength_PS22LEICA(Ctx* ctx) {
  ctx->set_f(0, fdiv(fmul(ps2_clamp(ctx->f(12)), kLeicaDiagonal), kScreenDiagonal));
}

// f12 = LEICA focal length: f0 = projection distance.
void asFocalLength_LEICA2PS2(Ctx* ctx) {
  ctx->set_f(0, fdiv(fmul(ps2_clamp(ctx->f(12)), kScreenDiagonal), kLeicaDiagonal));
}

}  // namespace gm3::game
