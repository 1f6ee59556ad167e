// The single-precision steps, quadword moves, guest frames and small calls of the camera
// code: the game utilities' vector steps, and what the camera adds to them.
#pragma once

#include <cstdint>

#include "game/camera/cam_record.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game::cam {

using util::add_xyz;
using util::copy_quad;
using util::copy_quads;
using util::cross;
using util::fadd;
using util::fdiv;
using util::fmul;
using util::fneg;
using util::fsub;
using util::Frame;
using util::load_vec;
using util::normalise;
using util::reciprocal_root;
using util::scale_xyz;
using util::square_sum;
using util::store_vec;
using util::sub_xyz;
using util::transform;
using util::Vec;

// ahCos(angle) -> f0.
inline float cos16(Ctx* ctx, uint32_t angle) {
  ctx->set_a0(angle);
  call_game(ctx, game::ahCos);
  return ctx->f(0);
}
// ahSin(angle) -> f0.
inline float sin16(Ctx* ctx, uint32_t angle) {
  ctx->set_a0(angle);
  call_game(ctx, game::ahSin);
  return ctx->f(0);
}

// asCheckBankID(bank) -> the record of a bank (0-5 their own, 6 for scene banks).
inline int32_t record_of_bank(Ctx* ctx, int32_t bank) {
  ctx->set_a0(static_cast<uint32_t>(bank));
  call_game(ctx, game::asCheckBankID);
  return ctx->v0_s32();
}

// ---- Guards on numbers and addresses taken from bank data and records -------------------
// Each logs its first refusal.
inline bool camera_number_ok(int32_t c) {
  if (c >= 0 && c < static_cast<int32_t>(cam_record::kRecords)) return true;
  static LogOnce logged;
  if (logged.first()) log_printf("camera: camera number %d is no record; ignored", c);
  return false;
}
inline bool character_number_ok(uint32_t ch) {
  if (ch < kCharacterCount) return true;
  static LogOnce logged;
  if (logged.first()) log_printf("camera: character number %u in a camera list is no character; ignored", ch);
  return false;
}
// A bank number that indexes the bank tables (negative: none, not logged).
inline bool bank_number_ok(int32_t bank) {
  if (bank >= 0 && bank < kBankInfoRowCount) return true;
  static LogOnce logged;
  if (bank >= 0 && logged.first()) log_printf("camera: bank number %d is no bank; counted as not loaded", bank);
  return false;
}
inline bool bank_loaded(int32_t bank) {
  return bank_number_ok(bank) && static_cast<int32_t>(mem_read32(bank_info_row(bank) + kBankState)) == 1;
}
// `bytes` of a camera, target or path list entry that lie in the game's memory.
inline bool list_entry_ok(GuestAddr entry, uint32_t bytes) {
  if (game_record_present(entry, bytes)) return true;
  static LogOnce logged;
  if (logged.first()) log_printf("camera: list entry at %08X is outside guest memory; ignored", entry);
  return false;
}

// The model-part table of a loaded bank (the bank's data table, word +44); 0 when the data
// table does not lie in the game's memory.
inline GuestAddr bank_part_table(int32_t bank) {
  return bank_table::word(All_table_TBL.get(static_cast<uint32_t>(bank)), bank_table::kModelParts);
}
// The BankCameraEntry of record c: the camera list plus 32 x the s16 entry index.
inline GuestAddr camera_entry(uint32_t c) {
  const GuestAddr rec = Cam.addr(c);
  const int32_t index = static_cast<int16_t>(mem_read16(rec + cam_record::kCameraNo));
  return mem_read32(rec + cam_record::kCamTable0) + bank_camera::kBytes * static_cast<uint32_t>(index);
}

}  // namespace gm3::game::cam
