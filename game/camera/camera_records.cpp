// The camera records' life cycle: the start of a game, the reset of one record or of all, the
// reset of a freed bank's record, and the camera mode latch of the controller pass.
#include "game/camera/cam_globals.h"
#include "game/camera/cam_record.h"
#include "game/camera/camera_steps.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/game_state.h"  // DrawMode

namespace gm3::game {

using namespace cam;

namespace {

const float kResetFocal = 2.88f;
constexpr int32_t kAllRecords = -1;
constexpr uint32_t kDofDrawMode = 1;  // the depth-of-field draw chain

void put3(GuestAddr rec, uint32_t first, const Vec& v) {
  for (uint32_t k = 0; k < 3; ++k) store_vec(rec + first + 16 * k, v);
}

void reset_record(Ctx* ctx, uint32_t n) {
  const GuestAddr r = Cam.addr(n);
  ctx->set_a0(n);
  call_game(ctx, asCheckBankType);
  const bool scene = ctx->v0() != 0;
  mem_write8(r + cam_record::kTargetMode, static_cast<uint8_t>(scene ? -1 : 4));
  mem_write8(r + cam_record::kEyeMode, 0xFF);
  put3(r, cam_record::kEye, {10.0f, 10.0f, 10.0f, 1.0f});
  put3(r, cam_record::kTarget, {0.0f, 0.0f, 0.0f, 1.0f});
  put3(r, cam_record::kUp, {0.0f, 1.0f, 0.0f, 0.0f});
  for (uint32_t k = 0; k < 4; ++k) mem_write_f32(r + cam_record::kFocal + 4 * k, kResetFocal);
  mem_write8(r + cam_record::kFocalBlend, 0);
  mem_write8(r + cam_record::kRefresh, 0);
  mem_write32(r + cam_record::kMoveTicks, 0);
  mem_write32(r + cam_record::kElapsedTicks, 0);
  for (uint32_t row = 0; row < 4; ++row) {
    Vec v{0.0f, 0.0f, 0.0f, 0.0f};
    (row == 0 ? v.x : row == 1 ? v.y : row == 2 ? v.z : v.w) = 1.0f;
    store_vec(r + cam_record::kMatView + 16 * row, v);
  }
  mem_write32(r + cam_record::kBank, static_cast<uint32_t>(-1));
  for (uint32_t k = 0; k < 3; ++k) mem_write32(r + cam_record::kCamTable0 + 4 * k, 0);
  mem_write16(r + cam_record::kCameraNo, 0xFFFF);
  mem_write8(r + cam_record::kDofLevel, 4);
  mem_write8(r + cam_record::kTransferMode, 0);
  if (scene) {
    TheFirstChangeCamera = 0;
    mem_write_f32(ZelCam.addr() + zel_cam::kMaxDistance, 400.0f);
    mem_write_f32(ZelCam.addr() + zel_cam::kMinDistance, 200.0f);
    mem_write_f32(ZelCam.addr() + zel_cam::kStored, 180.0f);
    mem_write_f32(ZelCam.addr() + zel_cam::kHeight, 30.0f);
    mem_write32(ZelCam.addr() + zel_cam::kAngle, 0);
    mem_write32(ZelCam.addr() + zel_cam::kBehind, 0);
  }
}

}  // namespace

// The camera at the start of every game.
void camera_init(Ctx* ctx) {
  MarabelEyeHeight = 135.0f;
  for (uint32_t k = 0; k < 4; ++k) CameraAngle.set(k, 0);
  CameraBehind = 250.0f;
  iCameraMode = 0;
  FOV_deg = 40.0f;
  ctx->set_f(12, 40.0f);
  call_game(ctx, asFocalLength_LEICA2PS2);
  mem_write_f32(kScreen0 + screen_rec::kD, ctx->f(0));
  CameGri_Mode = -1;
  call_game_args(ctx, camera_init0, static_cast<uint32_t>(kAllRecords), 0);
  mem_write32(CamStock.addr() + cam_stock::kBank, static_cast<uint32_t>(-1));
}

// a0 = record 0..6 or -1 for all, a1 = force (allows record 6 alone).
void camera_init0(Ctx* ctx) {
  const int32_t which = static_cast<int32_t>(ctx->a0());
  const bool force = ctx->a1() != 0;
  // Guard: an index below -1, or above 6 with force, names no record.
  if (which < kAllRecords || (force && which > static_cast<int32_t>(cam_record::kSceneCamera))) {
    static LogOnce logged;
    if (logged.first()) log_printf("camera: reset of camera record %d refused (no such record)", which);
    return;
  }
  if (!force && record_of_bank(ctx, which) == static_cast<int32_t>(cam_record::kSceneCamera)) return;
  if (which != kAllRecords) {
    reset_record(ctx, static_cast<uint32_t>(which));
  } else {
    for (uint32_t n = 0; n <= cam_record::kSceneCamera; ++n) reset_record(ctx, n);
  }
  if (DrawMode == kDofDrawMode) DrawMode = 0;
}

// a0 = bank, a1 = force: the reset of the bank's record.
void camera_destroy(Ctx* ctx) {
  const uint32_t force = ctx->a1();
  call_game_args(ctx, camera_init0, static_cast<uint32_t>(record_of_bank(ctx, static_cast<int32_t>(ctx->a0()))), force);
}

// a0 = the pad record (not read), a1 = camera mode: the mode is published, and a change of
// the mode in force queues motion 0 for the player.
void camera_main(Ctx* ctx) {
  const int32_t mode = static_cast<int32_t>(ctx->a1());
  GlobalCameraMode = mode;
  if (iCameraMode != mode) call_game_args(ctx, asCharacterMortionChangeRequest, 0, 0, 0);
  iCameraMode = mode;
}

}  // namespace gm3::game
