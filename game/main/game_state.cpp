// One game, from the title to its end: system_init puts every per-game state into its start
// values and rebuilds the global trigger state that carries the options into the scene
// scripts; system_end saves what outlives the game and tears the rest down.
#include "game/main/game_state.h"

#include "game/file_loading/file_loading.h"  // sFirstCheck
#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/main/trigger_calls.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// The count is in 32-bit words, not bytes; a count of zero writes nothing.
void zero_words(GuestAddr at, uint32_t count) {
  for (uint32_t k = 0; k < count; ++k) mem_write32(at + 4 * k, 0);
}

}  // namespace

// Reads the option and title bytes (volumes, stereo, OMAKE_FLAG, slot, selection, cancel flag), so
// they must be filled in before the call. Events and variables set earlier do not survive it,
// because TriggerGlobalInit runs in the middle.
void system_init(Ctx* ctx) {
  pause_ = 0;
  pause_reservation = 0;
  time_stop_fream = 0;
  time_stop_flag = 0;
  sFirstCheck = 1;
  CharStopFlag = 0;
  TrgCharStopFlag = 0;
  call_game(ctx, Shadow_OnceInit);
  controller_mode = 0;
  save_count = 0;
  progress_time = 0;
  msg_num = 0;
  MonsterHpDispCounter = 0;
  // Minus one matches no character, since indices run from 0 to kCharacterCount - 1.
  MonsterHpDispCharID = -1;
  call_game(ctx, tiItemInit);
  for (uint32_t i = 0; i < kCharacterCount; ++i) AI_flag.set(i, 0);
  VistaVisionNumber = 0;
  controller_num = 0;
  controller_num2 = 0;
  call_game(ctx, ChrMoveControllerMode_init);
  call_game(ctx, camera_init);
  call_game(ctx, ExecuteAnimationHistory_init);
  // The clip rectangle starts as the whole 512 x 448 screen, given as two corners.
  Clipping_X1_pos = 0.0f;
  Clipping_Y1_pos = 0.0f;
  Clipping_X2_pos = 512.0f;
  Clipping_Y2_pos = 448.0f;
  VistaVisionMode = 1;
  SS_fb_write_msb = 0;
  SS_ZDrawMode = 0;
  SS_ForceAlphaMode = 0;
  DrawMode = 0;
  prevDrawMode = 0;
  call_game(ctx, ssHitGlobalInit);
  call_game(ctx, ssPartMotionBlurGlobalInit);
  // Every global variable and event is written after the trigger state is cleared here.
  call_game(ctx, TriggerGlobalInit);
  call_game(ctx, ssAI_GlobalInit);
  set_global_variable(ctx, 18, 3);
  set_global_variable(ctx, 33, 5);
  for (uint32_t i = 0; i < kCharacterCount; ++i) {
    DirectLightCharaCounter.set(i, 0);
    // Just the first two halfwords of the 12-byte row are reset; the other 8 bytes keep their
    // contents.
    mem_write16(kCharDirectLightSet + i * kCharDirectLightSetRow, 0);
    mem_write16(kCharDirectLightSet + i * kCharDirectLightSetRow + 2, 0);
    // The slots form one flat array of halfwords: character 34, slot 7 is element 279, at byte
    // 558. 0xFFFF fills a slot here, since zero is not the start value.
    for (uint32_t k = 0; k < kOmniEffectSlots; ++k) mem_write16(kCharOmniEffect + (i * kOmniEffectSlots + k) * 2, 0xFFFF);
  }
  for (uint32_t k = 0; k < kOmniEffectSlots; ++k) mem_write16(kAllOmniEffect + k * 2, 0xFFFF);
  call_game(ctx, PanicModeInit);
  ctx->set_a0(0);
  call_game(ctx, asPanicStatusCheck);
  call_game_args(ctx, asMonsterDistanceStack_inPanic, static_cast<uint32_t>(-1), 0, 0);
  call_game(ctx, ControllerClatteringInit);
  // Clears the first 6 bytes of each bank's 72-byte row and leaves the rest as it was.
  for (uint32_t r = 0; r < kBankCount; ++r) {
    const GuestAddr row = kFogAnimeBuff + r * kFogAnimeBuffRow;
    mem_write16(row, 0);
    mem_write16(row + 2, 0);
    mem_write8(row + 4, 0);
    mem_write8(row + 5, 0);
  }
  call_game_args(ctx, asResetCharacterRotation, static_cast<uint32_t>(-1), 0, 0);
  set_global_variable(ctx, 62, 3);
  set_global_variable(ctx, 64, 3);
  set_global_variable(ctx, 61, 0);
  set_global_variable(ctx, 29, 1);
  FilterChangeWork = 0;
  set_global_variable(ctx, 37, 0);
  set_global_variable(ctx, 36, 0);
  call_game(ctx, asInitArrowInfo);
  call_game(ctx, asInitMothInfo);
  call_game_args(ctx, asXcmd_AddForLockToTargChara, 0, 0, 0);  // empties the lock-on target list
  ctx->set_a0(2);
  call_game(ctx, asMaribelLockedByAnything);
  ctx->set_a0(1);
  ctx->set_a1(0);
  ctx->set_a2(0);
  ctx->set_a3(0);
  ctx->set_r32(kT0, 0);
  call_game(ctx, asRapidLeverChangeOperate);
  ctx->set_a0(static_cast<uint32_t>(-1));
  call_game(ctx, asKatchuKekkaiCheck);
  TexFileSysInitStop = 0;
  anim_play_slow = 100;
  // One zero byte makes the name an empty C string; the bytes after it are not cleared.
  mem_write8(kBackupFilename, 0);
  // The sound option bytes are read only once the sound system is up.
  call_game(ctx, Sound_system_init);
  // A true value registers the event and a false one removes it, so a nonzero byte becomes a plain
  // on or off.
  set_global_event(ctx, 168, SOUND_STEREO_MONAURAL_BUFF != 0);
  set_global_variable(ctx, 78, BGM_MASTER_VOLUME_BUFF);
  set_global_variable(ctx, 79, SE_MASTER_VOLUME_BUFF);
  ctx->set_a0(0);
  call_game(ctx, SSSetSoundMode);
  set_global_event(ctx, 84, true);
  set_global_variable(ctx, 69, 1);
  set_global_variable(ctx, 70, 64);
  set_global_variable(ctx, 71, 128);
  set_global_variable(ctx, 72, 192);
  set_global_variable(ctx, 73, 255);
  MoviePlayCheck = 0;
  MovieEndCheck = 0;
  const uint32_t omake = OMAKE_FLAG;
  ControlDisableflag = 0;
  if (omake & 1) set_global_event(ctx, 167, true);  // never cleared here
  // Unlike event 167, this one is written either way: OMAKE_FLAG 1 sets 167 and removes 197, while
  // 2 sets 197 and leaves 167 alone.
  set_global_event(ctx, 197, (OMAKE_FLAG & 2) != 0);
  // The scripts learn here only whether the slot number is nonzero, not which slot it is.
  set_global_event(ctx, 15, LOAD_SLOT_NUM != 0);
  set_global_variable(ctx, 76, TITLE_SELECT_NUM);
  // Brings back the event 16 state that system_end stored in this byte, after TriggerGlobalInit
  // has cleared the events.
  set_global_event(ctx, 16, TITLE_CANCEL_FLAG != 0);
  set_global_event(ctx, 171, true);
  set_global_event(ctx, 172, true);
}

// Works on guest memory alone and calls no guest function, so the context goes unused.
void tiItemInit(Ctx*) {
  zero_words(kItemList, 12);
  // Clears one byte per record, at offset 1; the other 23 bytes of item data must stay.
  for (uint32_t r = 0; r < kItemDataRecords; ++r) mem_write8(kItemData + r * kItemDataRecordBytes + 1, 0);
  zero_words(kKeyItemList, 24);
  // Rows of 10 words are 40 bytes apart, so the five rows join into one block of 200 bytes.
  for (uint32_t row = 0; row < 5; ++row) zero_words(kLetterList + row * 40, 10);
  zero_words(kArrowData, 3);
  zero_words(kArrowList, 50);
}

// Event 16 has to be read while the trigger state still holds this game's value; the next
// system_init clears it and sets it again from the byte.
void system_end(Ctx* ctx) {
  fReset = 0;
  // Event 16 outlives the game in its byte, saved before anything is torn down.
  TITLE_CANCEL_FLAG = static_cast<uint8_t>(global_event(ctx, 16));
  call_game(ctx, SelfDiscardSceneLoadInit);
  call_game(ctx, WarpObjectUpdateInit);
  call_game(ctx, FS_work_init);
  call_game(ctx, Character_All_Init);
  call_game(ctx, tiWindEnd_All);
  fFade = 0;
  fShadeOff = 0;
  fKeepScreen = 0;
  call_game(ctx, Sound_system_end);
  call_game(ctx, tiFreeBossData);
  call_game(ctx, ExecuteAnimationHistory_Free);
  // Passes 1 where system_init passes -1 to the same function.
  call_game_args(ctx, asMonsterDistanceStack_inPanic, 1, 0, 0);
  call_game(ctx, asDestroyArrowInfo);
  ctx->set_a0(0);
  call_game(ctx, asDestroyMothInfo);
  DEMO_SKIP_SET = 0;
  ctx->set_a0(0);
  call_game(ctx, tiVibrationOff);
  // The skip flags are dropped last, so a skip asked for in this game does not carry into the next
  // one.
  SkipMain = 0;
  DemoSkip = 0;
  DEMO_SKIP_FLAG = 0;
  DemoFilterChangeWork = 0;
  Demo_Skip_Set = 0;
}

}  // namespace gm3::game
