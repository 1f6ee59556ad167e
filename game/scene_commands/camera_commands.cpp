// Script commands of the camera: the locker look-around rig, a part that keeps facing the
// player, the stick look offset of computed cameras, camera quakes, the camera reset, the
// animation speed and a scene animation's play direction.
#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/camera/cam_globals.h"
#include "game/camera/cam_record.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// The locker rig's look state, shared by every running LockerCamera.
DataSymbol CameLang{"CameLang"};  // f32 distance factor of the tilt part
DataSymbol LDeg1{"LDeg1"};        // f32 pan in degrees
DataSymbol LDeg2{"LDeg2"};        // f32 tilt in degrees

constexpr int32_t kStickDeadZone = 40;
constexpr uint32_t kRightStick = 1, kLeftStick = 0;
constexpr float kLookStep = 2.0f, kDistanceStep = 0.1f;
constexpr float kNearest = 0.5f, kFarthest = 1.5f;
constexpr uint32_t kKeyTiltDown = 12, kKeyTiltUp = 14, kKeyPanDown = 13, kKeyPanUp = 15;
constexpr uint32_t kHeld = 0, kExitPadMode = 1;
constexpr uint32_t kAxisX = 0, kAxisY = 1, kReplace = 0;

float get(const DataSymbol& s) { return mem_read_f32(s.addr()); }
void put(const DataSymbol& s, float v) { mem_write_f32(s.addr(), v); }

void rotate(Ctx* ctx, GuestAddr table, int32_t part, uint32_t axis, float degrees) {
  ctx->set_f(12, degrees);
  call_game_args(ctx, asObjectRotate, table, part, kReplace, axis);
}

bool bank_event(Ctx* ctx, int32_t n, int32_t bank) {
  call_game_args(ctx, ssTrigCheckEvent, n, 0, bank);
  return ctx->v0() != 0;
}
bool key_held(Ctx* ctx, uint32_t action, uint32_t mode = kHeld) {
  call_game_args(ctx, ssTrigCheckInput, action, mode);
  return ctx->v0() != 0;
}

// The stick's angle (degrees, 0 up, 90 right) and deflection, read through the guest frame.
struct Stick {
  float angle, deflection;
};
Stick read_stick(Ctx* ctx, uint32_t selector, GuestAddr at) {
  call_game_args(ctx, asGetAnalogStickInformation, selector, kStickDeadZone, at, at + 4);
  return {mem_read_f32(at), mem_read_f32(at + 4)};
}

void rest_look_state() {
  put(LDeg1, 0.0f);
  put(CameLang, 1.0f);
  put(LDeg2, 0.0f);
}

float clamp_low_then_high(float v, float low, float high) {
  if (v < low) v = low;
  if (v > high) v = high;
  return v;
}

}  // namespace

// LockerCamera(pan part, tilt part, exit key, pan offset, pan low, pan high, tilt low, tilt
// high, end flag) -> 0 each frame the player looks around; 1 once the bank's end flag is set
void LockerCamera(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t bank = args.bank();
  const int32_t pan = args.number(0), tilt = args.number(1);
  const GuestAddr table = bank_table_with_part("LockerCamera", bank, pan);
  if (table == 0 || bank_table_with_part("LockerCamera", bank, tilt) == 0) {
    ctx->set_v0(1);
    return;
  }
  const float offset = static_cast<float>(args.number(3));
  if (bank_event(ctx, args.number(8), bank)) {
    rotate(ctx, table, pan, kAxisY, -offset);
    rotate(ctx, table, tilt, kAxisX, 0.0f);
    rest_look_state();
    ctx->set_v0(1);
    return;
  }
  const int32_t selector = args.number(2);
  const uint32_t exit_key = selector == 1 ? 6 : selector == 0 ? 5 : 0;
  if (key_held(ctx, exit_key, kExitPadMode)) {  // the pad test knows no mode 1: never pressed
    rest_look_state();
    ctx->set_v0(1);
    return;
  }
  const float pan_low = -static_cast<float>(args.number(4)), pan_high = static_cast<float>(args.number(5));
  const float tilt_low = -static_cast<float>(args.number(6)), tilt_high = static_cast<float>(args.number(7));

  TrigFrame frame(ctx, 32);
  const GuestAddr trans = frame.at(0), stick = frame.at(16);
  call_game_args(ctx, asGetObjectTransInitialValue, trans, table, tilt);

  const Stick right = read_stick(ctx, kRightStick, stick);
  if (right.deflection > 0.0f) {
    float lang = get(CameLang);
    if (right.angle > 270.0f || right.angle < 90.0f) {
      if (lang > kNearest) lang -= kDistanceStep;
    } else if (lang < kFarthest) {
      lang += kDistanceStep;
    }
    put(CameLang, lang);
  }
  const float lang = get(CameLang);
  for (uint32_t k = 0; k < 3; ++k) mem_write_f32(trans + 4 * k, ps2_clamp(mem_read_f32(trans + 4 * k) * lang));
  call_game_args(ctx, asSetObjectTrans, table, tilt, trans);

  const Stick left = read_stick(ctx, kLeftStick, stick);
  float deg1 = get(LDeg1), deg2 = get(LDeg2);
  if (left.deflection == 0.0f) {
    if (key_held(ctx, kKeyTiltDown) && deg2 > tilt_low) deg2 -= kLookStep;
    if (key_held(ctx, kKeyTiltUp) && deg2 < tilt_high) deg2 += kLookStep;
    if (key_held(ctx, kKeyPanDown) && deg1 > pan_low) deg1 -= kLookStep;
    if (key_held(ctx, kKeyPanUp) && deg1 < pan_high) deg1 += kLookStep;
  } else {
    const float a = left.angle * 6.2831855f / 360.0f;
    ctx->set_f(12, a);
    call_game(ctx, cosf);
    deg2 -= kLookStep * ctx->f(0);
    ctx->set_f(12, a);
    call_game(ctx, sinf);
    deg1 -= kLookStep * ctx->f(0);
    deg2 = clamp_low_then_high(deg2, tilt_low, tilt_high);
    deg1 = clamp_low_then_high(deg1, pan_low, pan_high);
  }
  put(LDeg1, deg1);
  put(LDeg2, deg2);
  rotate(ctx, table, pan, kAxisY, deg1 - offset);
  rotate(ctx, table, tilt, kAxisX, deg2);
  ctx->set_v0(0);
}

// RotateCamera(part, flag, offset) -> 0 while the bank's flag is set (the part turned to face
// the player this frame), 1 once it is clear
void RotateCamera(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t bank = args.bank();
  if (!bank_event(ctx, args.number(1), bank)) {
    ctx->set_v0(1);
    return;
  }
  const int32_t part = args.number(0);
  const GuestAddr table = bank_table_with_part("RotateCamera", bank, part);
  if (table == 0) {
    ctx->set_v0(1);
    return;
  }
  TrigFrame frame(ctx, 32);
  const GuestAddr player = frame.at(0), object = frame.at(16);
  call_game_args(ctx, asGetMaribelPosition, player);
  call_game_args(ctx, asGetObjectPositionAtWorld, object, table, part);
  call_game_args(ctx, asRadianByPositions_Rorate, player, object, 0, 1);
  const uint32_t h = ctx->v0() & 0xFFFFu;
  const float degrees = static_cast<float>(args.number(2)) + static_cast<float>(h) * 360.0f / 65536.0f;
  rotate(ctx, table, part, kAxisY, degrees);
  ctx->set_v0(0);
}

// asXcmd_CameraGuriGuriSetting(mode, tilt range, pan range) -> 1
void asXcmd_CameraGuriGuriSetting(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t mode = args.number(0);
  if (mode == 0 || mode == 1) {
    CameGri_Mode = static_cast<int8_t>(mode);
    CameGri_DR = angle16_of_degrees(args.number(1));
    CameGri_DU = angle16_of_degrees(args.number(2));
  } else if (mode == -1) {
    CameGri_Mode = -1;
  } else if (mode == -2) {
    CameGri_dvsX = 0.0f;
    CameGri_dvsZ = 0.0f;
  }
  ctx->set_v0(1);
}

// asXcmd_CameraQuake(record, amplitude, period, rise, hold, fall[, phase]) -> 1
void asXcmd_CameraQuake(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t n = args.number(0);
  if (n < 0 || n >= static_cast<int32_t>(cam_quake::kEntries)) {  // guard: three records only
    log_printf("asXcmd_CameraQuake: no quake record %d, nothing done\n", n);
    ctx->set_v0(1);
    return;
  }
  const GuestAddr q = CamQuake.addr(static_cast<uint32_t>(n));
  mem_write_f32(q + cam_quake::kAmplitude, args.amount(1));
  const uint16_t period = static_cast<uint16_t>(args.number(2)), rise = static_cast<uint16_t>(args.number(3));
  const uint16_t hold = static_cast<uint16_t>(args.number(4)), fall = static_cast<uint16_t>(args.number(5));
  mem_write16(q + cam_quake::kPeriod, period);
  mem_write16(q + cam_quake::kRise, rise);
  mem_write16(q + cam_quake::kHold, hold);
  mem_write16(q + cam_quake::kFall, fall);
  mem_write16(q + cam_quake::kTotal, static_cast<uint16_t>(rise + hold + fall));
  mem_write16(q + cam_quake::kElapsed, 0);
  mem_write16(q + cam_quake::kPhase, args.count() == 6 ? 0 : static_cast<uint16_t>(args.number(6)));
  ctx->set_v0(1);
}

// asXcmd_SettingCameraReset() -> 1: the bank's camera back to its settings
void asXcmd_SettingCameraReset(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, asCheckBankID, args.bank());
  const uint32_t c = ctx->v0();
  if (c >= cam_record::kRecords) {  // guard: a negative bank
    log_printf("asXcmd_SettingCameraReset: bank %d has no camera record\n", args.bank());
    ctx->set_v0(1);
    return;
  }
  const GuestAddr cam = Cam.addr(c);
  const uint32_t pairs[3][2] = {{cam_record::kEye, cam_record::kEyeDest},
                                {cam_record::kTarget, cam_record::kTargetDest},
                                {cam_record::kUp, cam_record::kUpDest}};
  for (const auto& p : pairs)
    for (uint32_t k = 0; k < 16; k += 4) mem_write32(cam + p[0] + k, mem_read32(cam + p[1] + k));
  mem_write32(cam + cam_record::kFocal, mem_read32(cam + cam_record::kFocalDest));
  ctx->set_v0(1);
}

// asXcmd_SlowMotion(percent) -> 1: the animation speed, 0 meaning 100
void asXcmd_SlowMotion(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const uint32_t percent = static_cast<uint32_t>(args.number(0)) & 0xFFFFu;
  anim_play_slow = percent == 0 ? 100 : percent;
  ctx->set_v0(1);
}

// suXcmd_AnmDirection(animation, variable) -> 1: the animation's play direction (or -1) into
// the bank's own variable
void suXcmd_AnmDirection(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t bank = args.bank();
  const GuestAddr table = valid_bank(bank) ? All_table_TBL.get(static_cast<uint32_t>(bank)) : 0;
  const uint32_t animation = static_cast<uint32_t>(args.number(0)) & 0xFFFFu;
  call_game_args(ctx, asCheckAnimationDirection_X, table, animation, 1, 0, 0);
  const uint32_t r = ctx->v0();
  const uint32_t variable = static_cast<uint32_t>(args.number(1)) & 0xFFFFu;
  call_game_args(ctx, ssTrigSetVariable, variable, r, 0, bank);
  ctx->set_v0(1);
}

}  // namespace gm3::game
