// Eased camera moves: a point moved along the straight line towards its destination with a
// speed that falls off as a cosine over the last few hundred units, the up vector blended with
// its destination and normalised again, and the switch of a record's pending modes.
#include "game/animation/animation.h"  // gGlobalNextTicksInterval
#include "game/camera/cam_record.h"
#include "game/camera/camera_steps.h"
#include "game/functions.h"
#include "runtime/core/log.h"

namespace gm3::game {

using namespace cam;

namespace {

const float kHalf = bits_float(0x3F000000);
const float kDeg180 = bits_float(0x43340000);
const float kTicksPerUnit = bits_float(0x40A00000);   // 5 ticks a field
const float kUnitsPerField = bits_float(0x41700000);  // 15.0
const float kTurn = bits_float(0x47800000);            // 65536.0
const float kDeg360 = bits_float(0x43B40000);
const float kTwenty = bits_float(0x41A00000);
const float kUpWeightPerSpeed = bits_float(0x3E947AE1);  // 0.29

// n = 0 puts out on the destination at once, n = -1 holds it; true when either settled it.
bool jumped_or_held(int32_t n, GuestAddr out, GuestAddr dest) {
  if (n == 0) copy_quad(out, dest);
  return n == 0 || n == -1;
}

}  // namespace

// a0 = n (0 jump, -1 hold, else ease), a1 = out, a2 = destination B, a3 = start A.
void asCameraPositionTranser(Ctx* ctx) {
  const int32_t n = static_cast<int32_t>(ctx->a0());
  const GuestAddr out = ctx->a1(), dest = ctx->a2(), start = ctx->a3();
  if (!game_record_present(out, 16)) return;  // nowhere to move the point: held
  if (jumped_or_held(n, out, dest)) return;
  const Vec b = load_vec(dest), a = load_vec(start);
  const Vec d = sub_xyz(b, a);  // w of B
  const float q = reciprocal_root(d);
  const Vec dir = scale_xyz(d, q);
  const float remaining = fdiv(1.0f, fadd(0.0f, q));
  const float h = fmul(remaining, kHalf);

  const float scaled = fmul(h, kDeg180);
  const int32_t deg = h < kDeg180 ? static_cast<int32_t>(ps2_float_to_int(fdiv(scaled, kDeg180)) & 0xFFFF) : 180;
  const int32_t ticks = gGlobalNextTicksInterval;
  const float t = ticks >= 0 ? fdiv(static_cast<float>(ticks), kTicksPerUnit) : 0.0f;
  const uint32_t angle =
      static_cast<uint32_t>(ps2_float_to_int(fdiv(fmul(static_cast<float>(deg + 180), kTurn), kDeg360))) & 0xFFFF;
  const float k = cos16(ctx, angle);
  const float step =
      fmul(fmul(fmul(fadd(k, 1.0f), fmul(t, kUnitsPerField)), kHalf), fdiv(kTwenty, static_cast<float>(n)));
  if (step > h) {
    copy_quad(out, dest);
    return;
  }
  store_vec(out, {fadd(a.x, fmul(dir.x, step)), fadd(a.y, fmul(dir.y, step)), fadd(a.z, fmul(dir.z, step)),
                  fadd(a.w, fmul(dir.w, step))});
}

// a0 = n (0 jump, -1 hold, else blend), a1 = out, a2 = destination B, a3 = current C.
void asCameraPositionTranserUP(Ctx* ctx) {
  const int32_t n = static_cast<int32_t>(ctx->a0());
  const GuestAddr out = ctx->a1(), dest = ctx->a2(), current = ctx->a3();
  if (!game_record_present(out, 16)) return;  // nowhere to put the vector: held
  if (jumped_or_held(n, out, dest)) return;
  const float w = fadd(fdiv(fmul(static_cast<float>(n), kUpWeightPerSpeed), kTwenty), kHalf);
  Frame frame(ctx, 32);
  const GuestAddr blended = frame.at(0), weights = frame.at(16);
  mem_write_f32(weights, fsub(1.0f, w));
  mem_write_f32(weights + 4, w);
  call_game_args(ctx, asInterpolateVector, blended, dest, current, weights);
  store_vec(out, normalise(load_vec(blended)));
}

// a0 = camera number c: the pending eye and target modes become current, the change's tick
// counter and the focal blend flag are cleared.
void asCamModeChange(Ctx* ctx) {
  const int32_t c = static_cast<int32_t>(ctx->a0());
  // Guard: the game's callers pass 0 to 6; another number would write past Cam.
  if (c < 0 || c >= static_cast<int32_t>(cam_record::kRecords)) {
    static LogOnce logged;
    if (logged.first()) log_printf("camera: mode change of camera %d refused (no such record)", c);
    return;
  }
  const GuestAddr r = Cam.addr(static_cast<uint32_t>(c));
  mem_write8(r + cam_record::kEyeMode, mem_read8(r + cam_record::kEyeModeNext));
  mem_write8(r + cam_record::kTargetMode, mem_read8(r + cam_record::kTargetModeNext));
  mem_write32(r + cam_record::kElapsedTicks, 0);
  mem_write8(r + cam_record::kFocalBlend, 0);
}

}  // namespace gm3::game
