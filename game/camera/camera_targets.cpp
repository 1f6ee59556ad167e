// Target lists: the per-character cache of the model parts that cameras look at or ride on,
// the target point of a bank camera's target list, and the target destination of a record.
#include <cinttypes>

#include "game/camera/cam_record.h"
#include "game/camera/camera_steps.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/log.h"

namespace gm3::game {

using namespace cam;

namespace {

// lpCopyMP[ch] := the named part of the character's model, looked up only when the cached part
// is missing or carries another name; 0 while the character's bank is not loaded.
void refresh_character_part(Ctx* ctx, uint32_t ch, GuestAddr key_at) {
  if (!character_number_ok(ch)) return;
  const int32_t bank = static_cast<int16_t>(mem_read16(character_record(static_cast<int32_t>(ch)) + kCharShapeBank));
  if (!bank_loaded(bank)) {
    lpCopyMP.set(ch, 0);
    return;
  }
  const uint64_t key = mem_read64(key_at);
  const GuestAddr cached = lpCopyMP.get(ch);
  if (cached != 0 && mem_read64(cached + model_part::kNameKey) == key) return;
  ctx->set_a0(bank_part_table(bank));
  ctx->set_r64(kA1, key);
  call_game(ctx, asFindModelParts);
  lpCopyMP.set(ch, ctx->v0());
}

// Where a target entry's part keeps its world position.
enum class Resolved { kPart, kNoPart, kSkipped };
Resolved resolve_target(GuestAddr entry, GuestAddr table, GuestAddr* position) {
  if (mem_read8(entry + cam_target::kKind) == 0) {
    // A part the table does not hold in the game's memory is no target: the target stays.
    const GuestAddr part = model_parts::record_present(table, mem_read16(entry + cam_target::kPart));
    if (part == 0) return Resolved::kSkipped;
    *position = part + model_part::kWorldPos;
    return Resolved::kPart;
  }
  const uint32_t ch = mem_read16(entry + cam_target::kChar);
  if (!character_number_ok(ch)) return Resolved::kSkipped;
  const GuestAddr part = lpCopyMP.get(ch);
  if (part == 0) return Resolved::kNoPart;
  *position = part + model_part::kWorldPos;
  return Resolved::kPart;
}

void refresh_target(Ctx* ctx, uint32_t index, uint32_t camera) {
  call_game_args(ctx, asCopyCharacterParameterTRG, index, camera);
}

}  // namespace

// a0 = target index (low 16 bits), a1 = camera number (low byte, signed).
void asCopyCharacterParameterTRG(Ctx* ctx) {
  const uint32_t index = ctx->a0() & 0xFFFF;
  const int32_t camera = static_cast<int8_t>(ctx->a1());
  if (!camera_number_ok(camera)) return;
  const GuestAddr entry = mem_read32(Cam.addr(static_cast<uint32_t>(camera)) + cam_record::kCamTable1) +
                          cam_target::kBytes * index;
  if (!list_entry_ok(entry, cam_target::kBytes)) return;
  if (mem_read8(entry + cam_target::kKind) != 1) return;
  refresh_character_part(ctx, mem_read16(entry + cam_target::kChar), entry + cam_target::kKey);
}

// a0 = camera number: the same refresh for the part that carries the camera's eye.
void asCopyCharacterParameterEYE(Ctx* ctx) {
  const int32_t camera = static_cast<int32_t>(ctx->a0());
  if (!camera_number_ok(camera)) return;
  const GuestAddr entry = camera_entry(static_cast<uint32_t>(camera));
  if (!list_entry_ok(entry, bank_camera::kBytes)) return;
  if (mem_read8(entry + bank_camera::kEyeKind) != 1) return;
  refresh_character_part(ctx, mem_read16(entry + bank_camera::kEyeChar), entry + bank_camera::kEyeKey);
}

// a0 = target FVector, a1 = the bank's model-part table, a2 = the camera's BankCameraEntry,
// a3 = camera number; v0 = the target-list mode.
void asGetDstinationFromTargetList(Ctx* ctx) {
  const GuestAddr target = ctx->a0(), table = ctx->a1(), entry = ctx->a2();
  const uint32_t camera = ctx->a3();
  const uint32_t mode = mem_read8(entry + bank_camera::kTargetMode);
  const int32_t cam_no = static_cast<int32_t>(camera);
  // A target vector outside the game's memory is none: there is nothing to evaluate the list into.
  if ((mode == 1 || mode == 3) && camera_number_ok(cam_no) && game_record_present(target, 16)) {
    const GuestAddr list = mem_read32(Cam.addr(camera) + cam_record::kCamTable1);
    auto target_entry = [&](uint32_t k) { return list + cam_target::kBytes * mem_read8(entry + bank_camera::kTarget0 + k); };
    if (mode == 1) {
      refresh_target(ctx, mem_read8(entry + bank_camera::kTarget0), camera);
      GuestAddr position = 0;
      const GuestAddr e = target_entry(0);
      if (list_entry_ok(e, cam_target::kBytes)) {
        const Resolved r = resolve_target(e, table, &position);
        if (r == Resolved::kPart) copy_quad(target, position);
        else if (r == Resolved::kNoPart) mem_write32(target + 12, 0);
      }
    } else {
      mem_write_f32(target + 12, 1.0f);
      for (uint32_t k = 0; k < 3; ++k) {
        refresh_target(ctx, mem_read8(entry + bank_camera::kTarget0 + k), camera);
        GuestAddr position = 0;
        const GuestAddr e = target_entry(k);
        if (!list_entry_ok(e, cam_target::kBytes)) continue;
        const Resolved r = resolve_target(e, table, &position);
        if (r == Resolved::kPart) mem_write32(target + 4 * k, mem_read32(position + 4 * k));
        else if (r == Resolved::kNoPart) mem_write32(target + 12, 0);
      }
    }
  }
  ctx->set_v0(mode);
}

// a0 = target mode (only 0 does work), a1 = target FVector, a2 = camera number; v0 = 1 when
// a0 is not 0 or the target-list mode is 0, else 0.
void asGetDestinationTRG(Ctx* ctx) {
  if (static_cast<int32_t>(ctx->a0()) != 0) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr target = ctx->a1();
  const int32_t camera = static_cast<int32_t>(ctx->a2());
  ctx->set_v0(0);
  if (!camera_number_ok(camera)) return;
  const GuestAddr rec = Cam.addr(static_cast<uint32_t>(camera));
  const int32_t bank = static_cast<int32_t>(mem_read32(rec + cam_record::kBank));
  const GuestAddr entry = camera_entry(static_cast<uint32_t>(camera));
  if (!bank_number_ok(bank) || !list_entry_ok(entry, bank_camera::kBytes)) return;
  call_game_args(ctx, asGetDstinationFromTargetList, target, bank_part_table(bank), entry, static_cast<uint32_t>(camera));
  ctx->set_v0(ctx->v0() == 0 ? 1 : 0);
}

}  // namespace gm3::game
