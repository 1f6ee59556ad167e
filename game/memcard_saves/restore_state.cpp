// Putting a running game back into the state a McGameData record describes, and continuing
// a game from continue_backup. The record may come from a card image: its bank numbers,
// character numbers and names are data, checked before they index a table or name a file.
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/pad_layer.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/main/trigger_calls.h"
#include "game/memcard_saves/guards.h"
#include "game/memcard_saves/memcard_saves.h"
#include "game/memcard_saves/save_record.h"
#include "game/model_hierarchy/model_part.h"
#include "game/panic_arrows/panic.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/banks.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using memcard::Guard;

constexpr uint32_t kNameBytes = 32;  // a local name: up to 16 characters and the NUL

// Copies the NUL-terminated name at src (at most 16 bytes) into the local buffer dst and
// keeps at most `keep` characters of it.
GuestAddr local_name(GuestAddr dst, GuestAddr src, uint32_t keep) {
  uint32_t i = 0;
  for (; i < save_bank_row::kBankNameBytes; ++i) {
    const uint8_t ch = mem_read8(src + i);
    mem_write8(dst + i, ch);
    if (ch == 0) break;
  }
  mem_write8(dst + (i < keep ? i : keep), 0);
  return dst;
}

void set_event(Ctx* ctx, uint32_t n, bool on) { set_global_event(ctx, n, on); }

// The scene bank of `row`, loaded and, when it was drawn, drawn at its saved placement.
void load_scene_row(Ctx* ctx, GuestAddr row, GuestAddr name, int32_t b) {
  call_game_args(ctx, TrgSceneLoad, name, b, -1);
  if (mem_read32(row + save_bank_row::kDrawn) != 1) return;
  uint8_t position[16];
  mem_read128(row + save_bank_row::kPosition, position);
  mem_write128(kDrawOnPosSetVectorTemp, position);
  call_game_args(ctx, TrgSceneDraw, 1, 0, -2, name, b);
}

// A character bank row (type 2 shape or 3 behaviour), loaded and bound as it was.
void load_character_row(Ctx* ctx, GuestAddr row, GuestAddr name, int32_t b, int32_t type) {
  const int32_t c = static_cast<int32_t>(mem_read32(row + save_bank_row::kCharNumber));
  const bool drawn = mem_read32(row + save_bank_row::kDrawn) == 1;
  if (drawn && !character::valid(c)) {
    if (memcard::first_time(Guard::kRowCharacter))
      log_printf("data_load_set: a saved bank %d is bound to character %d, outside the character table; row skipped",
                 b, c);
    return;
  }
  if (type == kBankKindBehaviour) {
    call_game_args(ctx, TrgCharacterBehaviorLoad, c, name, b, -1);
    if (!drawn) return;
    const GuestAddr chr = character::record(static_cast<uint32_t>(c));
    for (uint32_t k = 0; k < character::kBhvBankSlots; ++k) {
      if (static_cast<int16_t>(mem_read16(chr + character::kBhvBank + 2 * k)) == b) {
        call_game_args(ctx, TrgCharacterBehaviorSet, c, name, -1);
        break;
      }
    }
    return;
  }
  call_game_args(ctx, TrgCharacterShapeLoad, c, name, b, -1);
  if (!drawn) return;
  const GuestAddr chr = character::record(static_cast<uint32_t>(c));
  mem_write16(chr + character::kShapeBank, 0xFFFF);
  mem_write64(chr + character::kRoomKey, 0);
  mem_write64(chr + character::kPrevRoomKey, 0);
  mem_write16(chr + character::kSceneNo, 0xFFFF);
  call_game_args(ctx, TrgCharacterShapeSet, c, name, -1, 0, 0);
  const GuestAddr model = pModelPartsHeader.get(static_cast<uint32_t>(b));
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(b));
  if (model == 0 || table == 0) {
    if (memcard::first_time(Guard::kNoModelTable))
      log_printf("data_load_set: shape bank %d has no model-part or data table; its matrix tree is not built", b);
    return;
  }
  call_game_args(ctx, InitMatrixTree, model);
  call_game_args(ctx, LinkMatrixTree, mem_read32(table + 24), model);
}

// The resident scenes: taken out of drawing (bank 0 only that; 5, 3 and 1 also ended), then
// loaded again and drawn.
void reload_resident_scenes(Ctx* ctx, GuestAddr name_buffer) {
  auto drawn = [](uint32_t b) { return mem_read32(kBankInfo + kBankInfoRowBytes * b + kBankDrawn) != 0; };
  if (drawn(0))
    call_game_args(ctx, TrgGLBLSceneDraw, 0, local_name(name_buffer, kBankInfo + kBankName, 4), 0);
  const struct {
    GuestAddr name;
    uint32_t bank;
  } kTakenOut[] = {{kResidentSceneName5, 5}, {kResidentSceneName3, 3}, {kResidentSceneName1, 1}},
    kReloaded[] = {{kResidentSceneName5, 5}, {kResidentSceneName3, 3}, {kResidentSceneName1, 1}, {kResidentSceneName0, 0}};
  for (const auto& s : kTakenOut) {
    if (!drawn(s.bank)) continue;
    call_game_args(ctx, TrgGLBLSceneDraw, 0, s.name, s.bank);
    call_game_args(ctx, SceneEndBank, s.bank, 1);
  }
  set_event(ctx, 35, true);
  set_event(ctx, 37, false);
  for (const auto& s : kReloaded) {
    call_game_args(ctx, TrgGLBLSceneLoad, s.name, s.bank);
    call_game_args(ctx, TrgGLBLSceneDraw, 1, s.name, s.bank);
  }
}

// Trigger state in line with the restored scene and the current options.
void align_trigger_state(Ctx* ctx) {
  set_event(ctx, 12, true);
  set_global_variable(ctx, 91, static_cast<uint32_t>(idCurrentScene.get()));
  set_event(ctx, 158, false);
  set_event(ctx, 167, (OMAKE_FLAG.get() & 1) != 0);
  set_event(ctx, 197, (OMAKE_FLAG.get() & 2) != 0);
  set_event(ctx, 168, SOUND_STEREO_MONAURAL_BUFF.get() != 0);
  set_global_variable(ctx, 78, BGM_MASTER_VOLUME_BUFF.get());
  set_global_variable(ctx, 79, SE_MASTER_VOLUME_BUFF.get());
  set_global_variable(ctx, 76, TITLE_SELECT_NUM.get());
  set_event(ctx, 21, false);
}

}  // namespace

// a0 = the record to restore from.
void data_load_set(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  if (!memcard::whole_record("data_load_set", r)) return;
  GuestStackFrame frame(ctx, 2 * kNameBytes);
  const GuestAddr name4 = frame.at(0);
  const GuestAddr full_name = frame.at(kNameBytes);

  MC_NOW_LOADING = 1;
  save_count = mem_read32(r + save_record::kSaveCount);
  progress_time = mem_read32(r + save_record::kProgressTime);
  idNextScene = static_cast<int32_t>(mem_read32(r + save_record::kIdNextScene));
  idCurrentScene = static_cast<int32_t>(mem_read32(r + save_record::kIdCurrentScene));
  idCameraScene = static_cast<int32_t>(mem_read32(r + save_record::kIdCameraScene));
  memcard::copy_lists(r, false);
  align_trigger_state(ctx);

  int32_t set = 0;
  if (global_event(ctx, 11) != 0) {
    set = global_variable(ctx, 89);
    if (set < 1) set = 1;
  }
  call_game_args(ctx, Round2ChangeChar, set);
  call_game(ctx, Sound_data_load_set);
  call_game(ctx, Character_All_Init);
  for (uint32_t i = 0; i < character::kCount; ++i)
    call_game_args(ctx, mc_char_set, character::record(i), save_record::char_block(r, i));

  reload_resident_scenes(ctx, name4);
  for (uint32_t c = 0; c < 6; ++c) {
    call_game_args(ctx, camera_init0, c, 0);
    call_game_args(ctx, CamChange_S, c, 0, 0, 0);
  }
  call_game_args(ctx, camera_init0, 6, 1);
  call_game(ctx, BranchSELoad);

  // The current scene first, searched over all 35 rows.
  const int32_t current = idCurrentScene.get();
  if (!valid_bank(current)) {
    if (memcard::first_time(Guard::kSceneId))
      log_printf("data_load_set: the saved current scene %d is no bank; no scene is searched for it", current);
  } else {
    for (uint32_t j = 0; j < save_record::kBankRowCount; ++j) {
      const GuestAddr row = save_record::bank_row(r, j);
      if (static_cast<int32_t>(mem_read32(row + save_bank_row::kBankNumber)) != current) continue;
      call_game_args(ctx, GetRoomName_file, local_name(full_name, row + save_bank_row::kBankName, 16));
      ctx->set_r64(kA0, ctx->r64(kV0));
      call_game(ctx, SceneDoorFlagClear);
      load_scene_row(ctx, row, local_name(name4, row + save_bank_row::kBankName, 4), current);
      break;
    }
  }

  // Every other saved bank, in row order, up to the end row.
  for (uint32_t j = 0; j < save_record::kBankRowCount; ++j) {
    const GuestAddr row = save_record::bank_row(r, j);
    const int32_t b = static_cast<int32_t>(mem_read32(row + save_bank_row::kBankNumber));
    if (b == -1) break;
    if (b == current) continue;
    if (!valid_bank(b)) {
      if (memcard::first_time(Guard::kRowBank))
        log_printf("data_load_set: a saved row names bank %d, outside the bank table; row skipped", b);
      continue;
    }
    const GuestAddr name = local_name(name4, row + save_bank_row::kBankName, 4);
    const int32_t type = static_cast<int32_t>(mem_read32(row + save_bank_row::kBankType));
    if (type == kBankKindBehaviour || type == kBankKindShape) load_character_row(ctx, row, name, b, type);
    else if (type == kBankKindScene || type == kBankKindResident) load_scene_row(ctx, row, name, b);
  }
  call_game(ctx, FSMltLoadEndWaitAll);

  // The room fields that the loads and binds changed come back from the blocks.
  for (uint32_t i = 0; i < character::kCount; ++i) {
    const GuestAddr chr = character::record(i);
    const GuestAddr block = save_record::char_block(r, i);
    mem_write64(chr + character::kRoomKey, mem_read64(block + character::kRoomKey));
    mem_write64(chr + character::kPrevRoomKey, mem_read64(block + character::kPrevRoomKey));
    mem_write16(chr + character::kSceneNo, mem_read16(block + character::kSceneNo));
    mem_write16(chr + character::kGroupNo, mem_read16(block + character::kGroupNo));
  }
  mem_write16(kPadRecords + 0, 0);
  mem_write16(kPadRecords + 4, 0);
  mem_write16(kPadRecords + 6, 0);
  call_game(ctx, camera_main);
  const int32_t camera_scene = idCameraScene.get();
  if (valid_bank(camera_scene)) {
    const int32_t camera = static_cast<int16_t>(mem_read16(r + save_record::kCameraId));
    call_game_args(ctx, CamChange_S, camera_scene, camera, 0, 0);
  } else if (memcard::first_time(Guard::kCameraScene)) {
    log_printf("data_load_set: the saved camera scene %d is no bank; its camera is not switched", camera_scene);
  }
  memcard::copy_panic_info(kPanicInfoData, r + save_record::kPanicInfoData);
  for (uint32_t n : {9u, 7u, 8u, 25u, 10u, 151u}) set_event(ctx, n, false);
  TransparentBodyTime = 360;
  set_event(ctx, 26, false);
  mem_write8(kPanicInfoData + panic_info::kRecoveryKind, 0xFF);
  mem_write16(kPanicInfoData + panic_info::kRecoveryTime, 0);
  call_game_args(ctx, ssAI_MemLoadInit, r);
  MC_NOW_LOADING = 0;
}

// Continues a game from continue_backup: the play time reached when it was left, the panic
// state afresh, play stopped behind a fade.
void ContinueBackupGet(Ctx* ctx) {
  call_game_args(ctx, data_load_set, kContinueBackup);
  progress_time = backup_progress_time.get();
  call_game(ctx, PanicModeInit);
  memcard::hold_play_behind_fade(ctx);
}

void memcard::hold_play_behind_fade(Ctx* ctx) {
  call_game_args(ctx, MonsterAIUpdate, 1);
  call_game_args(ctx, ssMenuUpdate, 1);
  call_game_args(ctx, PlayerControlUpdate, 1);
  call_game_args(ctx, ssTrigRegisterEvent, 202, 1, -1);
  call_game_args(ctx, asMothPause, 1);
  ctx->set_f(12, 0.0f);
  call_game_args(ctx, tiFade_Start, 4);
  SkipMain = 4;
}

}  // namespace gm3::game
