// The camera's step in the frame: the views saved for drawing, the deferred name switch, the
// update of every bound record (the scene camera with its look-around, focal length and
// quake), the current view, and the follow camera or the automatic binding of the scene's
// first camera.
#include "game/animation/animation.h"  // gGlobalNextTicksInterval
#include "game/camera/cam_globals.h"
#include "game/camera/cam_record.h"
#include "game/camera/camera_steps.h"
#include "game/functions.h"
#include "game/ga/pad_layer.h"           // kPadRecords
#include "game/model_hierarchy/model_part.h"  // bank_table::kCameras
#include "game/triggers/trigger_state.h" // idCurrentScene, kKeyMap
#include "runtime/core/support.h"        // r5900_div

namespace gm3::game {

using namespace cam;

namespace {

constexpr uint32_t kDeadZone = 68;  // KEY_MAP: signed byte

// Angles run 65536 to a full turn, so a difference of 1.0 times this is half a turn.
const float kHalfTurn = bits_float(0x47000000);  // 32768.0
const float kTurn = bits_float(0x47800000);      // 65536.0
const float k128 = 128.0f;

// Both callers pass the index of a camera record here, not the bank number stored in its kBank
// field.
bool bank_type_scene(Ctx* ctx, uint32_t n) {
  ctx->set_a0(n);
  call_game(ctx, asCheckBankType);
  return ctx->v0() != 0;
}

// One stick byte to a deflection outside the dead zone.
float deflection(int32_t v, int32_t lo, int32_t hi) {
  // The distance is taken from the edge of the zone, not from 128, so the result starts at 0 there
  // and does not jump. With lo 96 and hi 160, byte 160 gives 0, byte 224 gives 64 / 128 = 0.5 and
  // byte 0 gives -96 / 128 = -0.75.
  if (v < lo) return fdiv(static_cast<float>(v - lo), k128);
  if (v > hi) return fdiv(static_cast<float>(v - hi), k128);
  return 0.0f;
}

// Moves a stored value part of the way to input, with a step that shrinks faster than the
// distance. For a distance of 1.0 the angle is 32768, the cosine -1 and the step 0.5; for 0.5 the
// angle is 16384, the cosine 0 and the step 0.125. The step is taken per call and does not depend
// on the tick interval.
float smooth(Ctx* ctx, GuestGlobal<float> value, float input) {
  const float old = value;
  const float d = fsub(input, old);
  const float c = cos16(ctx, static_cast<uint32_t>(ps2_float_to_int(fmul(d, kHalfTurn))));
  const float now = fadd(old, fmul(d, fmul(fsub(1.0f, c), 0.25f)));
  value = now;
  return now;
}

// Rebuilds kMatView with the view direction turned by the stick. Only the matrix is written: the
// record's eye, target and up stay as they are, and the offset lives on in CameGri_dvsX and
// CameGri_dvsZ.
void look_around(Ctx* ctx, GuestAddr r, GuestAddr frame_base) {
  float hx = 0.0f, hy = 0.0f;
  const int8_t selector = CameGri_Mode;
  if (selector >= 0) {
    const int32_t dz = static_cast<int8_t>(mem_read8(kKeyMap + kDeadZone));
    const int32_t lo = (128 - dz) & 255, hi = (dz + 128) & 255;
    // With a dead zone of 32 the limits are 96 and 160. The centre value 128 lies between them, so
    // a selector above 1 reads no stick and gives no deflection.
    int32_t x = 128, y = 128;
    if (selector == 0) {
      x = mem_read8(kPadRecords + 30);
      y = mem_read8(kPadRecords + 31);
    } else if (selector == 1) {
      x = mem_read8(kPadRecords + 28);
      y = mem_read8(kPadRecords + 29);
    }
    hx = deflection(x, lo, hi);
    hy = deflection(y, lo, hi);
  }
  // Smoothing also runs when the deflection is 0, so the view eases back to the centre after the
  // stick is released or the selector turns negative.
  const float sx = smooth(ctx, CameGri_dvsX, hx);
  const float sz = smooth(ctx, CameGri_dvsZ, hy);
  const uint32_t yaw = static_cast<uint32_t>(ps2_float_to_int(fmul(static_cast<float>(CameGri_DU.get()), sx)));
  const uint32_t pitch = static_cast<uint32_t>(ps2_float_to_int(fmul(static_cast<float>(CameGri_DR.get()), sz)));

  const GuestAddr m = frame_base, rot = frame_base + 64, focus = frame_base + 128;
  // The inverse of the view matrix has the camera's axes as rows. Row 2 is turned by yaw about row
  // 1, and the result by pitch about row 0, which the yaw has not moved.
  copy_quads(m, r + cam_record::kMatView, 4);
  call_game_args(ctx, gaInversMatrix, m, m);
  call_game_args(ctx, asMakeRotMatrixByQuartanion, rot, m + 16, yaw);
  Vec forward = transform(load_vec(m + 32), rot);
  store_vec(m + 32, forward);
  call_game_args(ctx, asMakeRotMatrixByQuartanion, rot, m, pitch);
  forward = transform(forward, rot);
  const Vec eye = load_vec(r + cam_record::kEye);
  // The focus is the eye plus the turned direction; only its direction from the eye matters here,
  // so the record's target distance is not needed.
  store_vec(focus, {fadd(eye.x, forward.x), fadd(eye.y, forward.y), fadd(eye.z, forward.z), fadd(eye.w, forward.w)});

  ctx->set_f(12, mem_read_f32(r + cam_record::kFocal));
  call_game(ctx, asFocalLength_LEICA2PS2);
  // The converted length comes back in f0, while asEyeForcusUP2CamMat is handed it in f12, so it
  // is moved across before the call.
  ctx->set_f(12, ctx->f(0));
  call_game_args(ctx, asEyeForcusUP2CamMat, r + cam_record::kMatView, r + cam_record::kEye, focus, r + cam_record::kUp);
}

// Shifts the camera along its own axes by up to three running quakes, slot 0 along right, 1 along
// up and 2 along forward. The axes are left unchanged, so the picture shakes without turning. A
// slot is free when kTotal is 0.
void run_quake(Ctx* ctx, GuestAddr r, GuestAddr frame_base) {
  bool any = false;
  for (uint32_t i = 0; i < 3; ++i) any = any || mem_read16(CamQuake.addr(i) + cam_quake::kTotal) != 0;
  // With no quake running the matrix is left untouched, not taken apart and rebuilt.
  if (!any) return;
  const GuestAddr p = frame_base, axes = frame_base + 16;  // right, up, forward
  call_game_args(ctx, asViewMatrix2CamRUF, r + cam_record::kMatView, p, axes, axes + 16, axes + 32);
  for (uint32_t i = 0; i < 3; ++i) {
    const GuestAddr q = CamQuake.addr(i);
    const uint32_t total = mem_read16(q + cam_quake::kTotal);
    if (total == 0) continue;
    const uint32_t e = mem_read16(q + cam_quake::kElapsed), rise = mem_read16(q + cam_quake::kRise);
    const uint32_t fall = mem_read16(q + cam_quake::kFall), period = mem_read16(q + cam_quake::kPeriod);
    const float amplitude = ps2_clamp(mem_read_f32(q + cam_quake::kAmplitude));
    // The strength rises, holds and falls. With total 60, rise 10, fall 20 and amplitude 8, it is
    // 4 at tick 5, 8 at tick 30 and 8 x 10 / 20 = 4 at tick 50. The comparison is signed because
    // total - fall goes below zero when fall is longer than total; the fall then starts as soon as
    // the rise is over.
    float a;
    if (e < rise) a = fdiv(fmul(static_cast<float>(e), amplitude), static_cast<float>(rise));
    else if (static_cast<int32_t>(e) >= static_cast<int32_t>(total - fall))
      a = fdiv(fmul(amplitude, static_cast<float>(static_cast<int32_t>(total - e))), static_cast<float>(fall));
    else a = amplitude;
    ctx->set_r32(kA0, e);
    ctx->set_r32(kA1, period);
    r5900_div(ctx, kA0, kA1);
    // r5900_div leaves the remainder in hi. With period 20 and 25 ticks elapsed it is 5, and 5 x
    // 65536 / 20 = 16384 is a quarter turn, to which the slot's phase is added.
    const uint32_t rem = static_cast<uint32_t>(ctx->hi);
    const float ph = fdiv(fmul(static_cast<float>(rem), kTurn), static_cast<float>(period));
    const uint32_t angle = static_cast<uint32_t>(ps2_float_to_int(ph)) + mem_read16(q + cam_quake::kPhase);
    const float s = sin16(ctx, angle);
    // The position is read again for each slot, so the shifts add up.
    const Vec axis = load_vec(axes + 16 * i), pv = load_vec(p);
    const float k = fmul(s, a);
    store_vec(p, {fadd(pv.x, fmul(axis.x, k)), fadd(pv.y, fmul(axis.y, k)), fadd(pv.z, fmul(axis.z, k)),
                  fadd(pv.w, fmul(axis.w, k))});
    // The sum wraps at 16 bits. An interval of -1 takes 5 back to 4, but takes 0 to 65535, which
    // ends the quake at the test below.
    const uint32_t next = (e + (static_cast<uint32_t>(gGlobalNextTicksInterval.get()) & 0xFFFF)) & 0xFFFF;
    mem_write16(q + cam_quake::kElapsed, static_cast<uint16_t>(next));
    if (next >= total) {
      mem_write16(q + cam_quake::kTotal, 0);
      mem_write16(q + cam_quake::kElapsed, 0);
    }
  }
  call_game_args(ctx, asCamRUF2ViewMatrix, r + cam_record::kMatView, p, axes, axes + 16, axes + 32);
}

// Builds the scene camera's view from character 0: a rotation by the negated camera angles, then
// the negated eye point carried through it. CameraBehind is added after the rotation, along the
// depth of the view, so it keeps its distance at any angle.
void follow_camera(Ctx* ctx, GuestAddr r, GuestAddr frame_base) {
  const GuestAddr m = frame_base, pos = frame_base + 64, axes = frame_base + 80;
  call_game_args(ctx, gaSetRotMatrixY, m, static_cast<uint32_t>(-CameraAngle.get(1)));
  call_game_args(ctx, gaRotMatrixX, m, static_cast<uint32_t>(-CameraAngle.get(0)), m);
  const Vec p = load_vec(character_record(0) + kCharPos);
  Vec v = transform({fneg(p.x), fsub(fneg(p.y), MarabelEyeHeight.get()), fneg(p.z), 1.0f}, m);
  v.z = fadd(v.z, CameraBehind.get());
  copy_quads(r + cam_record::kMatView, m, 3);
  const Vec row3 = load_vec(m + 48);
  store_vec(r + cam_record::kMatView + 48, {fadd(row3.x, v.x), fadd(row3.y, v.y), fadd(row3.z, v.z), fadd(row3.w, v.w)});
  call_game_args(ctx, asViewMatrix2PosRUF, r + cam_record::kMatView, pos, axes, axes + 16, axes + 32);
  call_game_args(ctx, asCamRUF2ViewMatrix, r + cam_record::kMatView, pos, axes, axes + 16, axes + 32);
}

// Asks for camera 0 of the current scene for each scene record that has no camera yet (kCameraNo
// negative). The scene's bank has to be loaded, marked in kBankDrawn and hold a camera table that
// is not empty; otherwise nothing is requested and the next call tries again.
void bind_scene_camera(Ctx* ctx, GuestAddr request) {
  for (uint32_t n = 0; n < cam_record::kRecords; ++n) {
    if (!bank_type_scene(ctx, n)) continue;
    const GuestAddr r = Cam.addr(n);
    if (static_cast<int16_t>(mem_read16(r + cam_record::kCameraNo)) >= 0) continue;
    const int32_t scene = idCurrentScene;
    if (scene < 6 || !bank_loaded(scene)) continue;
    if (mem_read32(bank_info_row(scene) + kBankDrawn) == 0) continue;
    const GuestAddr data = All_table_TBL.get(static_cast<uint32_t>(scene));
    const GuestAddr table = data == 0 ? 0 : mem_read32(data + bank_table::kCameras);
    if (!list_entry_ok(table, 16) || mem_read8(table + cam_table::kCount) == 0) continue;
    mem_write32(request + cam_change_request::kLength, 0);
    mem_write32(request + cam_change_request::kBank, static_cast<uint32_t>(scene));
    mem_write16(request + cam_change_request::kCamera, 0);
    mem_write16(request + cam_change_request::kCurve, 1);
    call_game_args(ctx, CamChange, request);
  }
}

}  // namespace

void camera_view(Ctx* ctx) {
  // Comes before any record is updated, so it sees the matrices as they stood when this call
  // began.
  call_game(ctx, asCopyCameraMatrix);
  const GuestAddr stock = CamStock.addr();
  const int32_t stock_bank = static_cast<int32_t>(mem_read32(stock + cam_stock::kBank));
  // A negative bank means that no switch is waiting. The switch is made before the loop so that
  // the update below already works with the new camera.
  if (stock_bank >= 0) {
    ctx->set_a0(static_cast<uint32_t>(stock_bank));
    ctx->set_r64(kA1, mem_read64(stock + cam_stock::kKey));
    ctx->set_a2(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(mem_read16(stock + cam_stock::kCurve)))));
    ctx->set_a3(mem_read32(stock + cam_stock::kLength));
    call_game(ctx, CamChange_Hash_S_Hash);
  }
  // One scratch block on the guest stack, used by the helpers in turn; each fills it anew, so
  // nothing may be kept in it from one helper to the next. look_around needs the most, 144 bytes.
  Frame frame(ctx, 192);
  for (uint32_t n = 0; n < cam_record::kRecords; ++n) {
    const GuestAddr r = Cam.addr(n);
    const int32_t bank = static_cast<int32_t>(mem_read32(r + cam_record::kBank));
    if (bank < 0 || !bank_loaded(bank)) continue;
    if (!bank_type_scene(ctx, n)) {
      call_game_args(ctx, camera_view0, n);
      continue;
    }
    call_game_args(ctx, asCheckAnimationExecutable_Scene, static_cast<uint32_t>(bank));
    if (ctx->v0() == 0) continue;
    // From here on the record found for bank 6 is updated, not record n.
    const uint32_t rec = static_cast<uint32_t>(record_of_bank(ctx, 6));
    call_game_args(ctx, camera_view0, rec);
    // The order matters: camera_view0 writes the matrix, look_around replaces it using the
    // record's eye, and run_quake shifts the result. With the quake first, look_around would
    // discard the shift.
    look_around(ctx, Cam.addr(rec), frame.at(0));
    run_quake(ctx, Cam.addr(rec), frame.at(0));
  }
  if (static_cast<int32_t>(mem_read32(Cam.addr(cam_record::kSceneCamera) + cam_record::kBank)) != -1)
    call_game_args(ctx, asChangeViewMatrix_forTheBank, cam_record::kSceneCamera);
  const int32_t mode = iCameraMode;
  // Both helpers run after the view was made current above, so their effect on the record is not
  // part of that step. Modes other than 0 and 4 do neither.
  if (mode == 4) bind_scene_camera(ctx, frame.at(0));
  else if (mode == 0) follow_camera(ctx, Cam.addr(cam_record::kSceneCamera), frame.at(0));
}

}  // namespace gm3::game
