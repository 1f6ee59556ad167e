// The per-frame computation of a computed camera record: the destination of its modes, the
// blend from the view at the last switch, the follow camera's distance limits, the transfer
// of the current vectors and the view matrix.
#include "game/animation/animation.h"  // gGlobalNextTicksInterval
#include "game/camera/cam_record.h"
#include "game/camera/camera_steps.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "runtime/core/dispatcher.h"

namespace gm3::game {

using namespace cam;

namespace {

// The case table by eye mode + 1 (game data) and its case addresses.
constexpr GuestAddr kViewCaseTable = 0x01934480;
// Eye modes -1 to 6 map to slots 0 to 7.
constexpr uint32_t kViewCases = 8;
// These addresses serve as labels: a table word equal to one of them selects the matching branch
// in camera_view0, and no guest code is called for it.
constexpr uint32_t kTransitionCase = 0x01886320, kFollowCase = 0x018863A8;
constexpr uint32_t kPlainCases[6] = {0x018864D0, 0x01886514, 0x01886558, 0x0188659C, 0x018865E0, 0x01886624};

const float kHalfTurn = bits_float(0x47000000);  // 32768.0

float leica_to_ps2(Ctx* ctx, float focal) {
  ctx->set_f(12, focal);
  call_game(ctx, asFocalLength_LEICA2PS2);
  return ctx->f(0);
}

// a x r + b x c in x, y and z; w of a.
Vec blend(const Vec& a, const Vec& b, float r, float c) {
  // The weights r and c are used as given; the caller passes ratio and 1 - ratio, so a is the
  // destination and b the start.
  return {fadd(fmul(a.x, r), fmul(b.x, c)), fadd(fmul(a.y, r), fmul(b.y, c)), fadd(fmul(a.z, r), fmul(b.z, c)), a.w};
}
float blend1(float a, float b, float r, float c) { return fadd(fmul(a, r), fmul(b, c)); }

bool is_plain_case(uint32_t code) {
  for (uint32_t c : kPlainCases)
    if (c == code) return true;
  return false;
}

}  // namespace

// a0 = camera record index.
void camera_view0(Ctx* ctx) {
  const int32_t idx = static_cast<int32_t>(ctx->a0());
  if (!camera_number_ok(idx)) return;
  const uint32_t n = static_cast<uint32_t>(idx);
  const GuestAddr r = Cam.addr(n);
  const int32_t bank = static_cast<int32_t>(mem_read32(r + cam_record::kBank));
  // All checks come before the first write, so a record without a bank, camera or table keeps even
  // its tick count.
  if (bank < 0 || !bank_loaded(bank) || static_cast<int16_t>(mem_read16(r + cam_record::kCameraNo)) < 0 ||
      mem_read32(r + cam_record::kCamTable0) == 0)
    return;

  // Uses the focal length left by the previous update; this call stores its new one further down,
  // so kD runs one update behind kFocal.
  mem_write_f32(kScreen0 + screen_rec::kD, leica_to_ps2(ctx, mem_read_f32(r + cam_record::kFocal)));
  const int32_t ticks = gGlobalNextTicksInterval;
  // A negative interval is ignored, so a blend cannot run backwards.
  if (ticks >= 0) mem_write32(r + cam_record::kElapsedTicks, mem_read32(r + cam_record::kElapsedTicks) + ticks);

  const int8_t eye_mode_now = static_cast<int8_t>(mem_read8(r + cam_record::kEyeMode));
  // An eye mode of -1 marks a switch in progress. The destination is then worked out with the next
  // modes, while the current mode fields stay -1 until the switch ends.
  const bool switching = eye_mode_now == -1;
  const int8_t eye_mode = switching ? static_cast<int8_t>(mem_read8(r + cam_record::kEyeModeNext)) : eye_mode_now;
  const int8_t target_mode = static_cast<int8_t>(mem_read8(r + (switching ? cam_record::kTargetModeNext : cam_record::kTargetMode)));

  Frame frame(ctx, 64);
  const GuestAddr w_eye = frame.at(0), w_target = frame.at(16), w_up = frame.at(32), w_focal = frame.at(48);
  // The rules work on copies that start with the current values, so whatever a rule leaves alone
  // keeps its value, and the record does not change before the blend.
  copy_quad(w_eye, r + cam_record::kEye);
  copy_quad(w_target, r + cam_record::kTarget);
  copy_quad(w_up, r + cam_record::kUp);
  mem_write32(w_focal, mem_read32(r + cam_record::kFocal));
  call_game_args(ctx, asGetDestinationEYE, static_cast<uint32_t>(static_cast<int32_t>(eye_mode)), w_eye, w_target,
                 w_up, w_focal, n);
  // A result of 1 asks for the target to be worked out by its own rule; otherwise w_target stays
  // as the eye rule left it.
  if (ctx->v0() == 1)
    call_game_args(ctx, asGetDestinationTRG, static_cast<uint32_t>(static_cast<int32_t>(target_mode)), w_target, n);

  const int32_t length = static_cast<int32_t>(mem_read32(r + cam_record::kMoveTicks));
  const int32_t elapsed = static_cast<int32_t>(mem_read32(r + cam_record::kElapsedTicks));
  float ratio;
  // The test for length 0 also keeps the divisions below from dividing by zero. Ratio 1 means the
  // destination is taken whole.
  if (length == 0 || !switching) {
    ratio = 1.0f;
  } else if (static_cast<int8_t>(mem_read8(r + cam_record::kCurve)) == 2) {
    // Curve 2 eases in and out over half a turn. At 15 of 30 ticks the angle is 16384, the cosine
    // 0 and the ratio 0.5. Past the end the cosine turns back: 31 of 30 ticks give angle 33860 and
    // ratio 0.9973.
    const int32_t angle = ps2_float_to_int(fdiv(fmul(static_cast<float>(elapsed), kHalfTurn), static_cast<float>(length)));
    ratio = fdiv(fsub(1.0f, cos16(ctx, static_cast<uint32_t>(angle))), 2.0f);
  } else {
    ratio = fdiv(static_cast<float>(elapsed), static_cast<float>(length));
  }
  // Limits the straight curve, which would give 31 / 30 after an overshoot.
  if (ratio >= 1.0f) ratio = 1.0f;
  const float rest = fsub(1.0f, ratio);

  float focal = mem_read_f32(w_focal);
  // The blend starts from the vectors stored in the From fields, not from the last frame's result,
  // so the steps stay even. kFocalDest keeps the focal length before blending, since focal is
  // overwritten next.
  if (static_cast<int8_t>(mem_read8(r + cam_record::kTargetMode)) == -1) {
    store_vec(w_target, blend(load_vec(w_target), load_vec(r + cam_record::kTargetFrom), ratio, rest));
    store_vec(w_eye, blend(load_vec(w_eye), load_vec(r + cam_record::kEyeFrom), ratio, rest));
    store_vec(w_up, blend(load_vec(w_up), load_vec(r + cam_record::kUpFrom), ratio, rest));
    mem_write_f32(r + cam_record::kFocalDest, focal);
    focal = blend1(focal, mem_read_f32(r + cam_record::kFocalFrom), ratio, rest);
  } else if (mem_read8(r + cam_record::kFocalBlend) == 1) {
    // In this branch kFocalDest is the goal that is read, while the other two branches write it;
    // the value from the eye rule is not used. Once the ticks pass length, the flag is cleared and
    // the start is set to the goal.
    const float dest = mem_read_f32(r + cam_record::kFocalDest);
    if (elapsed <= length) {
      focal = blend1(dest, mem_read_f32(r + cam_record::kFocalFrom), ratio, rest);
    } else {
      mem_write8(r + cam_record::kFocalBlend, 0);
      focal = dest;
      mem_write_f32(r + cam_record::kFocalFrom, dest);
    }
  } else {
    mem_write_f32(r + cam_record::kFocalDest, focal);
  }
  mem_write_f32(r + cam_record::kFocal, focal);

  // Reads the stored mode again because eye_mode holds the next mode during a switch, and the
  // switch needs slot 0.
  const int32_t mode = static_cast<int8_t>(mem_read8(r + cam_record::kEyeMode));
  int32_t transfer = 0;
  const uint32_t slot = static_cast<uint32_t>(mode + 1);
  auto set_dests = [&] {
    copy_quad(r + cam_record::kEyeDest, w_eye);
    copy_quad(r + cam_record::kTargetDest, w_target);
    copy_quad(r + cam_record::kUpDest, w_up);
  };
  // A mode below -1 turns into a huge unsigned slot and fails this test as well. The destinations
  // then stay as they were and transfer stays 0.
  if (slot < kViewCases) {
    const uint32_t code = mem_read32(kViewCaseTable + 4 * slot);
    if (code == kTransitionCase) {
      // The blended vectors go straight into the current ones. The destinations follow only when
      // the ticks reach length, just before the mode change. Transfer -1 cannot come from
      // kTransferMode, which is read as an unsigned byte.
      copy_quad(r + cam_record::kEye, w_eye);
      copy_quad(r + cam_record::kTarget, w_target);
      copy_quad(r + cam_record::kUp, w_up);
      if (static_cast<int32_t>(mem_read32(r + cam_record::kElapsedTicks)) >= length) {
        set_dests();
        call_game_args(ctx, asCamModeChange, n);
      }
      transfer = -1;
    } else if (code == kFollowCase) {
      // w_eye is not stored here: the eye destination carries over from the last update and is
      // only pulled or pushed into range, which makes the camera trail its target.
      copy_quad(r + cam_record::kTargetDest, w_target);
      copy_quad(r + cam_record::kUpDest, w_up);
      const float h = mem_read_f32(ZelCam.addr() + zel_cam::kHeight);
      const GuestAddr td = r + cam_record::kTargetDest, ed = r + cam_record::kEyeDest;
      // Eye and target are put at the same height, so the distance is measured in the horizontal
      // plane only.
      const float raised = fadd(mem_read_f32(td + 4), h);
      mem_write_f32(td + 4, raised);
      mem_write_f32(ed + 4, raised);
      call_game_args(ctx, asVectorDistance2, td, ed);
      const float d = ctx->f(0);
      const float lo = mem_read_f32(ZelCam.addr() + zel_cam::kMinDistance);
      const float hi = mem_read_f32(ZelCam.addr() + zel_cam::kMaxDistance);
      // With limits 200 and 400, a distance of 150 is stretched by 200 / 150 to 200, and 500 is
      // scaled by 0.8 to 400. At distance 0 the offset is zero and the eye stays above the target.
      const float limited = lo > d ? lo : hi < d ? hi : d;
      const Vec t = load_vec(td);
      Vec e = add_xyz(t, scale_xyz(sub_xyz(load_vec(ed), t), fdiv(limited, d)));
      e.w = t.w;
      store_vec(ed, e);
      // Only the target is lowered again; the eye destination keeps the added height.
      mem_write_f32(td + 4, fsub(mem_read_f32(td + 4), h));
      transfer = mem_read8(r + cam_record::kTransferMode);
    } else if (is_plain_case(code)) {
      set_dests();
      transfer = mem_read8(r + cam_record::kTransferMode);
    } else {
      // Any other table word is treated as a guest routine that takes the record index in a0. The
      // transfer and the matrix below are skipped for it.
      ctx->set_a0(n);
      call_guest_from_data(ctx, code, "camera_view0");
      return;
    }
  }

  const uint32_t t = static_cast<uint32_t>(transfer);
  // Each current vector is both input and output, so the step builds on the last frame's position.
  call_game_args(ctx, asCameraPositionTranser, t, r + cam_record::kEye, r + cam_record::kEyeDest, r + cam_record::kEye);
  call_game_args(ctx, asCameraPositionTranser, t, r + cam_record::kTarget, r + cam_record::kTargetDest,
                 r + cam_record::kTarget);
  call_game_args(ctx, asCameraPositionTranserUP, t, r + cam_record::kUp, r + cam_record::kUpDest, r + cam_record::kUp);
  // Converted again because kFocal has changed since the conversion at the top.
  const float p = leica_to_ps2(ctx, mem_read_f32(r + cam_record::kFocal));
  ctx->set_f(12, p);
  call_game_args(ctx, asEyeForcusUP2CamMat, r + cam_record::kMatView, r + cam_record::kEye, r + cam_record::kTarget,
                 r + cam_record::kUp);
}

}  // namespace gm3::game
