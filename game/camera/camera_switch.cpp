// Switching a camera record to another camera: by request record, by number or by the name
// of the camera's part (deferred while its bank is not ready), the name lookup, the common
// tail that prepares the blend to the new camera, and the follow camera's parameters.
#include "game/camera/cam_globals.h"
#include "game/camera/cam_record.h"
#include "game/camera/camera_steps.h"
#include "game/functions.h"
#include "game/main/game_state.h"       // DrawMode
#include "game/main/life_cycle.h"       // SkipMain
#include "game/model_hierarchy/model_part.h"  // bank_table::kCameras

namespace gm3::game {

using namespace cam;

namespace {

constexpr uint32_t kCameraEvent = 179;  // global event flag set by a scene camera switch
constexpr uint32_t kDofOff = 4;

uint32_t record_of(Ctx* ctx, int32_t bank) { return static_cast<uint32_t>(record_of_bank(ctx, bank)); }

bool same_camera(GuestAddr rec, int32_t bank, int16_t number) {
  return static_cast<int16_t>(mem_read16(rec + cam_record::kCameraNo)) == number &&
         static_cast<int32_t>(mem_read32(rec + cam_record::kBank)) == bank;
}

// The switch-in-progress marks of a request; a deferred name switch is dropped.
void mark_switch(GuestAddr rec, int32_t bank, int16_t number, uint8_t curve, int32_t length) {
  mem_write8(rec + cam_record::kEyeMode, 0xFF);
  mem_write8(rec + cam_record::kTargetMode, 0xFF);
  mem_write32(rec + cam_record::kMoveTicks, static_cast<uint32_t>(length));
  mem_write32(rec + cam_record::kElapsedTicks, 0);
  mem_write32(rec + cam_record::kBank, static_cast<uint32_t>(bank));
  mem_write16(rec + cam_record::kCameraNo, static_cast<uint16_t>(number));
  mem_write8(rec + cam_record::kCurve, curve);
  mem_write32(CamStock.addr() + cam_stock::kBank, static_cast<uint32_t>(-1));
}

int32_t change_sub(Ctx* ctx, int32_t bank) {
  ctx->set_a0(static_cast<uint32_t>(bank));
  call_game(ctx, CamChangeSub);
  return ctx->v0_s32();
}

// The bank's camera table, 0 when the bank has no data or the table lies outside guest RAM.
GuestAddr camera_table(int32_t bank) {
  const GuestAddr data = All_table_TBL.get(static_cast<uint32_t>(bank));
  if (data == 0) return 0;
  const GuestAddr table = mem_read32(data + bank_table::kCameras);
  return list_entry_ok(table, 16) ? table : 0;
}

// Steps shared by CamChange and CamChange_S after their bank test and first-switch rule. A
// bank without a camera record is not switched (-1).
int32_t switch_to(Ctx* ctx, int32_t bank, int16_t number, uint8_t curve, int32_t length, bool test_same) {
  const int32_t idx = record_of_bank(ctx, bank);
  if (!camera_number_ok(idx)) return -1;
  const GuestAddr rec = Cam.addr(static_cast<uint32_t>(idx));
  if (test_same && same_camera(rec, bank, number)) return 5;
  mark_switch(rec, bank, number, curve, length);
  return change_sub(ctx, bank);
}

}  // namespace

// a0 = CamChangeRequest; v0 = 1 for a negative bank, 5 for the camera already shown, else
// CamChangeSub's result.
void CamChange(Ctx* ctx) {
  const GuestAddr req = ctx->a0();
  const int32_t bank = static_cast<int32_t>(mem_read32(req + cam_change_request::kBank));
  const int16_t number = static_cast<int16_t>(mem_read16(req + cam_change_request::kCamera));
  const uint8_t curve = mem_read8(req + cam_change_request::kCurve);
  const int32_t length = static_cast<int32_t>(mem_read32(req + cam_change_request::kLength));
  ctx->set_v0(bank < 0 ? 1 : static_cast<uint32_t>(switch_to(ctx, bank, number, curve, length, true)));
}

// a0 = bank, a1 = camera number, a2 = curve, a3 = length in ticks.
void CamChange_S(Ctx* ctx) {
  const int32_t bank = static_cast<int32_t>(ctx->a0());
  const int16_t number = static_cast<int16_t>(ctx->a1());
  const uint8_t curve = static_cast<uint8_t>(ctx->a2());
  const int32_t length = static_cast<int32_t>(ctx->a3());
  if (bank < 0) {
    ctx->set_v0(1);
    return;
  }
  bool test_same = true;
  if (record_of(ctx, bank) == cam_record::kSceneCamera && TheFirstChangeCamera == 0) {
    TheFirstChangeCamera = 1;
    SkipMain = SkipMain + 2;
    test_same = false;
  }
  ctx->set_v0(static_cast<uint32_t>(switch_to(ctx, bank, number, curve, length, test_same)));
}

// a0 = bank, a1 = the 64-bit name key of the camera's part, a2 = curve, a3 = length; v0 = 1
// for bank -1, -1 when deferred, 5 for the camera already shown, else CamChangeSub's result.
void CamChange_Hash_S_Hash(Ctx* ctx) {
  const int32_t bank = static_cast<int32_t>(ctx->a0());
  const uint64_t key = ctx->r64(kA1);
  const uint32_t curve = ctx->a2();
  const int32_t length = static_cast<int32_t>(ctx->a3());
  // Guard: a bank from a script or a save outside the bank table is answered like -1.
  if (bank == -1 || !bank_number_ok(bank)) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr row = bank_info_row(bank);
  if (static_cast<int32_t>(mem_read32(row + kBankState)) != 1 || static_cast<int32_t>(mem_read32(row + kBankDrawn)) != 1) {
    mem_write32(CamStock.addr() + cam_stock::kBank, static_cast<uint32_t>(bank));
    mem_write64(CamStock.addr() + cam_stock::kKey, key);
    mem_write16(CamStock.addr() + cam_stock::kCurve, static_cast<uint16_t>(curve));
    mem_write32(CamStock.addr() + cam_stock::kLength, static_cast<uint32_t>(length));
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const int32_t idx = record_of_bank(ctx, bank);
  if (!camera_number_ok(idx)) {  // a bank without a camera record: not switched
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const GuestAddr rec = Cam.addr(static_cast<uint32_t>(idx));
  ctx->set_a0(static_cast<uint32_t>(bank));
  ctx->set_r64(kA1, key);
  call_game(ctx, asFindCamera);
  const int16_t number = static_cast<int16_t>(ctx->v0());
  if (same_camera(rec, bank, number)) {
    ctx->set_v0(5);
    return;
  }
  mark_switch(rec, bank, number, static_cast<uint8_t>(curve), length);
  ctx->set_v0(static_cast<uint32_t>(change_sub(ctx, bank)));
}

// a0 = bank, a1 = 64-bit name key; v0 = the number of the first kind-0 camera whose part
// carries the key, -1 for none or a bank that is not loaded.
void asFindCamera(Ctx* ctx) {
  const int32_t bank = static_cast<int32_t>(ctx->a0());
  const uint64_t key = ctx->r64(kA1);
  ctx->set_v0(static_cast<uint32_t>(-1));
  if (!bank_loaded(bank)) return;
  const GuestAddr table = camera_table(bank);
  if (table == 0) return;
  const GuestAddr parts = bank_part_table(bank);
  const uint32_t part_count = list_entry_ok(parts, 4) ? mem_read16(parts + model_parts::kPartCount) : 0;
  const int16_t count = static_cast<int16_t>(mem_read8(table + cam_table::kCount));
  const GuestAddr entries = mem_read32(table + cam_table::kEntries);
  // bound: a byte count (the camera table's u8 count)
  for (int16_t i = 0; i < count; ++i) {
    const GuestAddr e = entries + bank_camera::kBytes * static_cast<uint32_t>(i);
    if (!list_entry_ok(e, bank_camera::kBytes)) return;
    if (mem_read8(e + bank_camera::kEyeKind) != 0) continue;
    const uint32_t n = mem_read16(e + bank_camera::kEyePart);
    if (n >= part_count) continue;  // no such part: never a match
    if (mem_read64(model_parts::record(parts, n) + model_part::kNameKey) == key) {
      ctx->set_v0(static_cast<uint32_t>(static_cast<int32_t>(i)));
      return;
    }
  }
}

// a0 = bank: the record of a marked switch takes the new camera's modes, destinations and
// blend start; v0 = -1 not switched, 0 switched and set up, 4 switched without set-up.
void CamChangeSub(Ctx* ctx) {
  const int32_t bank = static_cast<int32_t>(ctx->a0());
  ctx->set_v0(static_cast<uint32_t>(-1));
  if (bank < 0 || !bank_loaded(bank)) return;
  const int32_t record = record_of_bank(ctx, bank);
  if (!camera_number_ok(record)) {  // a bank without a camera record
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const uint32_t idx = static_cast<uint32_t>(record);
  const GuestAddr rec = Cam.addr(idx);
  const GuestAddr table = camera_table(bank);
  const int16_t number = static_cast<int16_t>(mem_read16(rec + cam_record::kCameraNo));
  if (table == 0 || number < 0 || number >= mem_read8(table + cam_table::kCount)) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const GuestAddr entry = mem_read32(table + cam_table::kEntries) + bank_camera::kBytes * static_cast<uint32_t>(number);
  if (!list_entry_ok(entry, bank_camera::kBytes)) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const bool scene = idx == cam_record::kSceneCamera;

  for (uint32_t c = 0; c < lpCopyMP.size(); ++c) lpCopyMP.set(c, 0);
  copy_quad(rec + cam_record::kEyeFrom, rec + cam_record::kEye);
  copy_quad(rec + cam_record::kTargetFrom, rec + cam_record::kTarget);
  copy_quad(rec + cam_record::kUpFrom, rec + cam_record::kUp);
  mem_write32(rec + cam_record::kFocalFrom, mem_read32(rec + cam_record::kFocal));
  mem_write8(rec + cam_record::kFocalBlend, 1);
  for (uint32_t k = 0; k < 3; ++k) mem_write32(rec + cam_record::kCamTable0 + 4 * k, mem_read32(table + 4 * k));

  const uint8_t dof = mem_read8(entry + bank_camera::kDofLevel);
  mem_write8(rec + cam_record::kDofLevel, dof);
  if (scene) {
    if (dof != kDofOff) DrawMode = 1;
    else if (DrawMode == 1) DrawMode = 0;
  }
  mem_write8(rec + cam_record::kTransferMode, mem_read8(entry + bank_camera::kTransferMode));
  const int8_t eye_mode = static_cast<int8_t>(mem_read8(entry + bank_camera::kEyeMode));
  mem_write8(rec + cam_record::kEyeModeNext, static_cast<uint8_t>(eye_mode));
  if (mem_read8(entry + bank_camera::kTargetMode) != 0) {
    mem_write8(rec + cam_record::kTargetModeNext, 0);
  } else if (eye_mode == 1 || eye_mode == 6) {
    ctx->set_v0(4);
    return;
  } else {
    mem_write8(rec + cam_record::kTargetModeNext, 4);
  }

  call_game_args(ctx, asGetDestinationEYE, static_cast<uint32_t>(static_cast<int32_t>(eye_mode)),
                 rec + cam_record::kEyeDest, rec + cam_record::kTargetDest, rec + cam_record::kUpDest,
                 rec + cam_record::kFocalDest, idx);
  if (ctx->v0() == 1) {
    const int8_t target_mode = static_cast<int8_t>(mem_read8(rec + cam_record::kTargetModeNext));
    call_game_args(ctx, asGetDestinationTRG, static_cast<uint32_t>(static_cast<int32_t>(target_mode)),
                   rec + cam_record::kTargetDest, idx);
  }
  if (iCamChangeFlag == 0) copy_quads(rec + cam_record::kMatViewAtChange, rec + cam_record::kMatViewDraw, 4);
  if (scene) call_game_args(ctx, ssTrigRegisterEvent, kCameraEvent, 1, 0);
  ctx->set_v0(0);
}

// a0 = maximum distance, a1 = minimum distance, a3 = height (integers, stored as floats),
// t0 = Y rotation, t1 = rotation selector.
void CamChangeZELCAM_S(Ctx* ctx) {
  const GuestAddr z = ZelCam.addr();
  mem_write_f32(z + zel_cam::kMaxDistance, static_cast<float>(static_cast<int32_t>(ctx->a0())));
  mem_write_f32(z + zel_cam::kMinDistance, static_cast<float>(static_cast<int32_t>(ctx->a1())));
  mem_write_f32(z + zel_cam::kStored, 0.0f);
  mem_write_f32(z + zel_cam::kHeight, static_cast<float>(static_cast<int32_t>(ctx->a3())));
  mem_write32(z + zel_cam::kAngle, ctx->t0());
  mem_write32(z + zel_cam::kBehind, ctx->t1());
  ctx->set_v0(0);
}

// The field-of-view request of the trigger engine: answered with 1, nothing else.
void CamChangeFOV_S(Ctx* ctx) { ctx->set_v0(1); }

}  // namespace gm3::game
