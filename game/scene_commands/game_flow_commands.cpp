// Script commands that steer the flow of a game: the title choice, the bonus theatre, the
// boot auto-load, continuing after a game over, the game-over steps, the branch room flags,
// the seen-before test of skippable demos, stopping all control, releasing banks by number,
// swapping the scene of bank 2, the current scene, the player's area and a debug print.
#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/banks.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kContinueKeyword1 = 0x01936F70;
constexpr GuestAddr kContinueKeyword2 = 0x01936F78;
DataSymbol bring_back_keyword{"@1233"};
DataSymbol nothing_kept_message{"@1234"};
DataSymbol bank2_empty_message{"@1235"};
DataSymbol debug_print_format{"@1916"};

constexpr int32_t kSwapBank = 2;           // the bank wideXcmd_ReadChengeMsg swaps
constexpr uint32_t kBackupFilenameBytes = 255;

// Global event flags of the control switches.
constexpr int32_t kMenuGuard = 56, kPlayerGuard = 55, kMonsterGroupGuard = 599, kMonsterGuard = 54;
constexpr int32_t kStopMarkGuard = 204, kStopMark = 202;
constexpr int32_t kTheatreOpened = 167, kContinueSaving = 157;
constexpr int32_t kTitleSelectVariable = 76;

bool global_event(Ctx* ctx, int32_t n) {
  call_game_args(ctx, ssTrigCheckEvent, n, 1, 0);
  return ctx->v0() != 0;
}
void set_global_event(Ctx* ctx, int32_t n, bool on) {
  call_game_args(ctx, on ? ssTrigRegisterEvent : ssTrigRemoveEvent, n, 1, 0);
}

GuestAddr row_of(int32_t bank) { return bank_info::row(static_cast<uint32_t>(bank)); }
bool drawn(int32_t bank) { return mem_read32(row_of(bank) + bank_info::kDrawn) != 0; }
bool in_use(int32_t bank) { return mem_read32(row_of(bank) + bank_info::kState) != 0; }

bool bank_in_table(const char* command, int32_t bank) {
  if (valid_bank(bank)) return true;
  log_printf("%s: bank %d is not a BankInfo row, nothing done\n", command, bank);
  return false;
}

}  // namespace

// tnXcmd_SetAllControlDisableCamera(s) -> 1: s = 0 stops menu, player, monsters and moths,
// any other s resumes them; each step shielded by its own event flag
void tnXcmd_SetAllControlDisableCamera(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t s = args.number(0);
  const uint32_t stop = s == 0 ? 1 : 0;
  if (!global_event(ctx, kMenuGuard)) call_game_args(ctx, ssMenuUpdate, stop);
  if (!global_event(ctx, kPlayerGuard)) call_game_args(ctx, PlayerControlUpdate, stop);
  if (!global_event(ctx, kMonsterGroupGuard)) {
    if (!global_event(ctx, kMonsterGuard)) call_game_args(ctx, MonsterAIUpdate, stop);
    if (!global_event(ctx, kStopMarkGuard)) set_global_event(ctx, kStopMark, s == 0);
    call_game_args(ctx, asMothPause, stop);
  }
  ctx->set_v0(1);
}

// wideXcmd_TitleStart() -> 1: the title choice from global variable 76
void wideXcmd_TitleStart(Ctx* ctx) {
  call_game_args(ctx, ssTrigGetVariable, kTitleSelectVariable, 1, 0);
  TITLE_SELECT_NUM = static_cast<uint8_t>(ctx->v0());
  ctx->set_v0(1);
}

// wideXcmd_CinemaTheaterSet() -> 1: the bonus theatre opened
void wideXcmd_CinemaTheaterSet(Ctx* ctx) {
  OMAKE_FLAG = OMAKE_FLAG | 1u;
  set_global_event(ctx, kTheatreOpened, true);
  ctx->set_v0(1);
}

// tnXcmd_AutoLoadInit() -> 1
void tnXcmd_AutoLoadInit(Ctx* ctx) {
  call_game(ctx, MemorycardAutoLoadInit);
  ctx->set_v0(1);
}

// tnXcmd_AutoLoad(result var, scope, -, -, answer var, scope) -> 0 while the boot auto-load
// runs, 1 once it has ended; an answer 2 or 3 is handed over once
void tnXcmd_AutoLoad(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t answer_index = args.number(4), answer_scope = args.number(5);
  call_game_args(ctx, ssTrigGetVariable, answer_index, answer_scope, args.bank());
  const int32_t a = ctx->v0_s32();
  if (a == 2 || a == 3) call_game_args(ctx, ssTrigSetVariable, answer_index, a - 2, answer_scope, args.bank());
  call_game_args(ctx, MemorycardAutoLoad, a);
  if (ctx->v0() != 0) {
    ctx->set_v0(1);
    return;
  }
  const int32_t result_index = args.number(0), result_scope = args.number(1);
  call_game_args(ctx, ssTrigSetVariable, result_index, wrap_sub(mcErr_ID.get(), 1), result_scope, args.bank());
  ctx->set_v0(0);
}

// tnXcmd_Continue(keyword) -> 1: either keyword asks the next start of play to continue;
// anything else keeps the game state for continuing, with event 157 set in it
void tnXcmd_Continue(Ctx* ctx) {
  const XcmdArgs args(ctx);
  if (args.equals(0, kContinueKeyword1) || args.equals(0, kContinueKeyword2)) {
    load_continue = 1;
  } else {
    const bool was_clear = !global_event(ctx, kContinueSaving);
    set_global_event(ctx, kContinueSaving, true);
    call_game(ctx, ContinueBackupSet);
    if (was_clear) set_global_event(ctx, kContinueSaving, false);
  }
  ctx->set_v0(1);
}

// wideXcmd_GameOver(step) -> 1
void wideXcmd_GameOver(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, GAME_OVER_END, args.number(0));
  ctx->set_v0(1);
}

// wideXcmd_BranchClear() -> 1: the room flags of RoomIdTbl cleared
void wideXcmd_BranchClear(Ctx* ctx) {
  call_game(ctx, BRANCH_CLEAR);
  ctx->set_v0(1);
}

// wideXcmd_DemoSkipCheck(demo[, flag]) -> 1: DEMO_SKIP_SET 1 for a demo seen before, else 0
// and the demo marked seen; at exactly two arguments the bank's flag mirrors the answer
void wideXcmd_DemoSkipCheck(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, DemoSkipGetEvent, args.number(0));
  const int32_t i = ctx->v0_s32();
  if (i < 0) {  // guard: a demo SkipFlagTbl does not list has no seen-before bit
    log_printf("wideXcmd_DemoSkipCheck: demo %d is not in SkipFlagTbl, nothing changed\n", args.number(0));
    ctx->set_v0(1);
    return;
  }
  call_game_args(ctx, DemoSkipCheckEvent, i);
  const bool seen = ctx->v0() != 0;
  DEMO_SKIP_SET = seen ? 1 : 0;
  if (!seen) call_game_args(ctx, DemoSkipRegisterEvent, i);
  if (args.count() == 2) {
    call_game_args(ctx, seen ? ssTrigRegisterEvent : ssTrigRemoveEvent, args.number(1), 0, args.bank());
  }
  ctx->set_v0(1);
}

// wideXcmd_GlobalFree(bank) -> 1: the bank released as a resident scene bank is
void wideXcmd_GlobalFree(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t n = args.number(0);
  if (!bank_in_table("wideXcmd_GlobalFree", n) || !in_use(n)) {
    ctx->set_v0(1);
    return;
  }
  TrigFrame frame(ctx, 16);
  const GuestAddr name = frame.at(0);
  for (uint32_t i = 0; i < 4; ++i) mem_write8(name + i, mem_read8(row_of(n) + bank_info::kName + i));
  mem_write8(name + 4, 0);
  if (drawn(n)) call_game_args(ctx, TrgGLBLSceneDraw, 0, name, n);
  call_game_args(ctx, SceneEndBank, n, 1);
  ctx->set_v0(1);
}

// wideXcmd_ReadChengeMsg(keyword) -> 1: the scene of bank 2 taken out into Backup_Filename,
// or (with the keyword) loaded back from it
void wideXcmd_ReadChengeMsg(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const GuestAddr backup = kBackupFilename;
  if (args.equals(0, bring_back_keyword.addr())) {
    if (mem_read8(backup) == 0) {
      call_game_args(ctx, printf, nothing_kept_message.addr());
    } else if (!drawn(kSwapBank)) {
      call_game_args(ctx, TrgGLBLSceneLoad, backup, kSwapBank);
      mem_write8(backup, 0);
    }
    ctx->set_v0(1);
    return;
  }
  call_game_args(ctx, FSMltLoadEndWaitFile, kSwapBank, 0);
  if (!in_use(kSwapBank)) {
    call_game_args(ctx, printf, bank2_empty_message.addr());
    ctx->set_v0(1);
    return;
  }
  // The name copied as a C string that never runs past Backup_Filename's 255 bytes.
  const GuestAddr name = row_of(kSwapBank) + bank_info::kName;
  uint32_t i = 0;
  for (; i + 1 < kBackupFilenameBytes; ++i) {
    const uint8_t c = mem_read8(name + i);
    mem_write8(backup + i, c);
    if (c == 0) break;
  }
  if (i + 1 == kBackupFilenameBytes) mem_write8(backup + i, 0);
  mem_write8(backup + 4, 0);
  if (drawn(kSwapBank)) call_game_args(ctx, TrgGLBLSceneDraw, 0, backup, kSwapBank);
  call_game_args(ctx, SceneEndBank, kSwapBank, 1);
  ctx->set_v0(1);
}

// tnCurrentSceneSet(bank) -> 1: the current scene and the camera's scene
void tnCurrentSceneSet(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t n = args.number(0);
  if (bank_in_table("tnCurrentSceneSet", n)) {
    idCurrentScene = n;
    idCameraScene = idCurrentScene.get();
  }
  ctx->set_v0(1);
}

// tnXcmd_ScneName(var, scope) -> 1: the player's area number - 1, when the room has one
void tnXcmd_ScneName(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, GetAreaNumber, 0);
  const int32_t a = ctx->v0_s32();
  if (a >= 0) call_game_args(ctx, ssTrigSetVariable, args.number(0), a - 1, args.number(1), args.bank());
  ctx->set_v0(1);
}

// wideXcmd_DebugPrint() -> 1
void wideXcmd_DebugPrint(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, printf, debug_print_format.addr(), args.argv());
  ctx->set_v0(1);
}

}  // namespace gm3::game
