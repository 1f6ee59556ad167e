// Start of play and game over: a pass of the game loop either restores the kept continue
// state or loads and draws the four global banks; a game over ends the game step by step.
#include <cstdint>

#include "game/functions.h"
#include "game/triggers/banks.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// Cells of the game main loop (the headers of game/main/ name them too).
inline constexpr GuestGlobal<uint32_t> load_continue_{0x0193FA10};
inline constexpr GuestGlobal<uint32_t> PowerOn_{0x0193FA08};
inline constexpr GuestGlobal<uint32_t> CharacterDisable_{0x01942384};
inline constexpr GuestGlobal<uint32_t> SkipMain_{0x01942B20};
inline constexpr GuestGlobal<int32_t> idNextScene_{0x01940E38};
inline constexpr GuestGlobal<uint32_t> progress_time_{0x0193FA1C};
inline constexpr GuestGlobal<uint32_t> backup_progress_time_{0x0193FA18};
inline constexpr GuestArray<uint32_t> FogCtrlAddr_{0x019405F0, kBankCount};
constexpr GuestAddr kDrawComFrameClearColour = 0x01939CC0 + 56;  // drawcom_frameclear +56, RGBAQ

// Names of the global banks loaded at the start of play.
constexpr GuestAddr kBank5Name = 0x01934F60, kBank3Name = 0x01934F68, kBank1Name = 0x01934F70;
constexpr GuestAddr kBank0PowerOnName = 0x01934F80, kBank0LaterName = 0x01934F78;
constexpr uint32_t kFogRecordWord = 184;  // of bank 0's data table
constexpr int32_t kStartFlags[] = {35, 37};

void load_and_draw(Ctx* ctx, GuestAddr name, int32_t bank) {
  call_game_args(ctx, TrgGLBLSceneLoad, name, bank, 1);
  call_game_args(ctx, TrgGLBLSceneDraw, 1, name, bank);
}

}  // namespace

// main2: the start of a pass of the game loop, fresh or continued
void main2(Ctx* ctx) {
  CharacterDisable_.set(0);
  if (load_continue_.get() == 0) {
    call_game(ctx, InitLoadSceneChar);
    call_game(ctx, ContinueBackupSet);
    SkipMain_.set(2);
    return;
  }
  call_game(ctx, ContinueBackupGet);
  load_continue_.set(0);
}

// InitLoadSceneChar: the global banks 5, 3, 1 and 0 loaded and drawn, one after the other, and
// the frame-clear colour taken from bank 0's fog
void InitLoadSceneChar(Ctx* ctx) {
  idNextScene_.set(0);
  idCurrentScene.set(1);
  for (int32_t flag : kStartFlags) call_game_args(ctx, ssTrigRegisterEvent, flag, 1, 0);
  load_and_draw(ctx, kBank5Name, 5);
  load_and_draw(ctx, kBank3Name, 3);
  load_and_draw(ctx, kBank1Name, 1);
  if (PowerOn_.get() == 0) {
    load_and_draw(ctx, kBank0PowerOnName, 0);
    PowerOn_.set(1);
  } else {
    load_and_draw(ctx, kBank0LaterName, 0);
  }
  idCurrentScene.set(0);
  const GuestAddr table = All_table_TBL.get(0);
  const GuestAddr fog = table != 0 ? mem_read32(table + kFogRecordWord) : 0;
  FogCtrlAddr_.set(0, fog);
  if (fog == 0) return;  // guard: bank 0 without a fog record
  const uint64_t colour = static_cast<uint64_t>(mem_read8(fog + 4)) | static_cast<uint64_t>(mem_read8(fog + 8)) << 8 |
                          static_cast<uint64_t>(mem_read8(fog + 12)) << 16 | 0x80ull << 24 | 0x3F800000ull << 32;
  mem_write64(kDrawComFrameClearColour, colour);
}

// GAME_OVER_END(step): one step of the game-over sequence
void GAME_OVER_END(Ctx* ctx) {
  switch (ctx->s32(kA0)) {
    case 0:
      call_game_args(ctx, SdStopSQAll, 0);
      call_game_args(ctx, SdReqPlaySE, 4, 59, 1);
      call_game(ctx, SdStopSEAllSp1);
      break;
    case 2:
      backup_progress_time_.set(progress_time_.get());
      call_game_args(ctx, PlayerControlUpdate, 1);
      call_game_args(ctx, ssMenuUpdate, 1);
      call_game_args(ctx, PlayerControlUpdate2, 1);
      call_game_args(ctx, MonsterAIUpdate, 1);
      call_game(ctx, CharacterAllFree);
      for (uint32_t row = kGlobalBankCount; row < kBankCount; ++row) mem_write32(bank_info::row(row) + bank_info::kDrawn, 0);
      call_game_args(ctx, tiVibrationOff, 0);
      break;
    case 3: call_game(ctx, SdStopSEAll); break;
    default: break;
  }
}

}  // namespace gm3::game
