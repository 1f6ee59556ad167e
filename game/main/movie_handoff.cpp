// Handing the console to the movie player and taking it back: the game state a movie
// interrupts, the graphics reset afterwards, and the reload of the banks the movie displaced.
#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/main/trigger_calls.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

inline constexpr GuestGlobal<int32_t> save_ga_main_timer{0x0193CE54};
inline constexpr GuestGlobal<int32_t> save_ga_down_timer{0x0193CE50};
inline constexpr GuestGlobal<int32_t> TransparentBodyTime{0x01940E48};
inline constexpr GuestGlobal<int32_t> AdvantageousTimeTime{0x01940E44};
constexpr GuestAddr kPanicInfoData = 0x01940E50;  // byte +0 bit 0: panic running; word +44: stage
constexpr GuestAddr kMovieStartText = 0x01933870;
constexpr GuestAddr kMovieEndText = 0x01933890;

// The bank table's rows as this hand-off reads them.
constexpr GuestAddr kBankInfo = 0x01AEA360;
constexpr uint32_t kBankInfoRow = 144;
constexpr uint32_t kBankState = 0;   // above 1000: the first row of a bank the movie released
constexpr uint32_t kBankRows = 4;    // rows the bank occupies
constexpr uint32_t kBankName = 8;
constexpr uint32_t kBankKind = 24;   // 1 scene, 2 character shape, 3 character behaviour
constexpr uint32_t kFirstSceneBank = 6;
constexpr int32_t kReleasedState = 1000;

}  // namespace

void PlayMovie(Ctx* ctx) {
  save_ga_main_timer = ga_main_timer;
  save_ga_down_timer = ga_down_timer;
  call_game(ctx, ExecuteAnimationHistory_Free);
  if (global_event(ctx, 151)) {
    set_global_event(ctx, 151, false);
    TransparentBodyTime = 360;
  }
  if (global_event(ctx, 153)) {
    set_global_event(ctx, 153, false);
    AdvantageousTimeTime = 90;
  }
  const uint8_t panic = mem_read8(kPanicInfoData);
  if (panic & 1) {
    mem_write8(kPanicInfoData, panic & ~1u);
    mem_write32(kPanicInfoData + 44, 0xFFFFFFFF);
    set_global_event(ctx, 3, false);
    set_global_event(ctx, 2, false);
  }
  call_game_args(ctx, printf, kMovieStartText);
  call_game(ctx, AA_StartMovie);
  call_game_args(ctx, printf, kMovieEndText);
  ctx->set_a0(kCharacter);
  ctx->set_a1(1);
  ctx->set_a2(1);
  ctx->set_a3(1);
  call_game(ctx, asCharacterOperate);
  ctx->set_a0(kCharacter);
  ctx->set_a1(1);
  ctx->set_a2(1);
  call_game(ctx, asCharacterPositioning);
  call_game(ctx, SystemReReset);
  ga_main_timer = save_ga_main_timer;
  ga_down_timer = save_ga_down_timer;
  SkipMain = 4;
  if (DemoSkip != 0) {
    DEMO_SKIP_FLAG = 10;
    set_global_event(ctx, 158, false);
  }
  set_global_event(ctx, 98, false);
  if (MoviePlayCheck != 0) MovieEndCheck = 1;
  ctx->set_v0(0);
}

void SystemReReset(Ctx* ctx) {
  call_game(ctx, sceGsResetPath);
  call_game_args(ctx, sceDmaReset, 1);
  call_game_args(ctx, sceGsSyncV, 0);
  ctx->set_a0(1);
  ctx->set_a1(1);
  ctx->set_a2(2);
  ctx->set_a3(1);
  call_game(ctx, sceGsResetGraph);
  call_game_args(ctx, sceGsPutDispEnv, kGaDisp);
  call_game(ctx, gaDmaInit);
  call_game(ctx, gaVifInit);
  call_game_args(ctx, gaSetupGSInitData, kGsInit);
  call_game_args(ctx, FlushCache, 0);
  call_game(ctx, gaInitInterrupt);
  call_game(ctx, gaInitMeter);
  ctx->set_a0(bgt_ringbuffer);
  ctx->set_a1(kBgtRingBytes);
  call_game(ctx, gaBGT_Start);
  call_game_args(ctx, gaBGT_ExecGSInitData_VIF1, kGsInit);
  call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, kDrawBufferFrameClear);
  call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrlFrameClear);
  call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kDrawComFrameClear);
  call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, kDrawBuffer0);
  call_game(ctx, gaBGT_End);
}

void PlayMovieReturnLoad(Ctx* ctx) {
  // The bank name, cut after four characters, in a buffer of the guest stack.
  const uint32_t caller_sp = ctx->sp();
  const uint32_t name = caller_sp - 32;
  ctx->set_sp(caller_sp - 48);
  // bound: a fixed table's size (the 86 rows of the bank table: each step moves on a row or more)
  for (uint32_t bank = kFirstSceneBank; bank < kBankCount;) {
    const GuestAddr row = kBankInfo + bank * kBankInfoRow;
    const int32_t state = static_cast<int32_t>(mem_read32(row + kBankState));
    if (state <= 0) {
      ++bank;
      continue;
    }
    if (state > kReleasedState) {
      mem_write32(row + kBankState, 0);
      ctx->set_a0(name);
      ctx->set_a1(row + kBankName);
      call_game(ctx, strcpy);
      mem_write8(name + 4, 0);
      const uint32_t kind = mem_read32(row + kBankKind);
      const uint32_t rows = mem_read32(row + kBankRows);
      if (kind == 2 || kind == 3) {
        call_game_args(ctx, BankID_TO_CharID, bank);
        ctx->set_a0(ctx->v0());
        ctx->set_a1(name);
        ctx->set_a2(bank);
        ctx->set_a3(rows);
        call_game(ctx, kind == 3 ? TrgCharacterBehaviorLoad : TrgCharacterShapeLoad);
      } else if (kind == 1) {
        ctx->set_a0(name);
        ctx->set_a1(bank);
        ctx->set_a2(rows);
        call_game(ctx, TrgSceneLoad);
      }
    }
    // Past the bank's last row; the count is read again after any request. A row count below
    // one (a damaged table) would stop the walk or turn it back: such a row counts as one.
    const int32_t rows = static_cast<int32_t>(mem_read32(row + kBankRows));
    bank += static_cast<uint32_t>(rows < 1 ? 1 : rows);
  }
  ctx->set_sp(caller_sp);
}

}  // namespace gm3::game
