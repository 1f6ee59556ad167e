// The AI driver: once per frame the nine AI slots run their damage, mode and change brains
// through the game's brain tables and raise the player's panic; held monsters face the
// player, ended monsters leave their rooms over two frames; the appearance and no-reaction
// timers count down, and are saved and loaded with the game.
#include <algorithm>
#include <cstdint>

#include "game/ai_framework/ai_data.h"
#include "game/ai_framework/ai_steps.h"
#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/triggers/character.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace character;
using ai::Vec;

constexpr uint32_t kPauseLetsMonstersRun = 2;
constexpr uint32_t kMonsterAiStopped = 1u << 3;
constexpr int32_t kTicksPerSecond = 300;
constexpr int32_t kAppearanceRestart = 18000;
constexpr int32_t kAppearanceStart = 36000;
constexpr int32_t kAppearanceAfterLoad = 300;
constexpr uint32_t kSaveAppearance = 58828, kSaveNoReaction = 58832;
constexpr int32_t kHoldStep = 1000;
constexpr float kAway = 10000000.0f;

BrainTable* const kModeTables[brain::kModeCount] = {&ssAI_SearchMode, &ssAI_ApproachMode, &ssAI_TraceMode,
                                                    &ssAI_AttackMode, &ssAI_ReturnMode, &ssAI_HideAtkMode};
BrainTable* const kChangeTables[brain::kModeCount] = {&ssAI_ChgSearchMode, &ssAI_ChgApproachMode, &ssAI_ChgTraceMode,
                                                      &ssAI_ChgAttackMode, &ssAI_ChgReturnMode, &ssAI_ChgHideAtkMode};

int32_t number_of(GuestAddr c) { return static_cast<int8_t>(mem_read8(c + kSlotNo)); }
int16_t half(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }

// Runs entry `index` of a brain table with the monster; false (logged) for an index past it.
bool run_brain(Ctx* ctx, const BrainTable& table, uint32_t index, GuestAddr c) {
  if (index >= table.entries) {  // guard: the table's own size
    log_printf("ssAI_charaMain: brain index %u is past a table of %u entries; that brain is skipped", index, table.entries);
    return false;
  }
  ctx->set_a0(c);
  return call_guest_from_data(ctx, mem_read32(table.addr() + 4 * index), "ssAI_charaMain");
}

// The switch by mode m through a jump table: the case the entry names runs table k with the
// index byte of k; an entry naming no case is run as code.
void run_by_mode(Ctx* ctx, const DataSymbol& jump, uint32_t first_case, BrainTable* const (&tables)[6],
                 uint32_t index_base, GuestAddr c, GuestAddr b, uint32_t m) {
  const uint32_t e = mem_read32(jump.addr() + 4 * m);
  const uint32_t off = e - kCharaMainAddr - first_case;
  if (off % kCaseStride != 0 || off / kCaseStride >= brain::kModeCount) {
    ctx->set_a0(c);
    call_guest_from_data(ctx, e, "ssAI_charaMain");
    return;
  }
  const uint32_t k = off / kCaseStride;
  run_brain(ctx, *tables[k], mem_read8(b + index_base + k), c);
}

void hold(Ctx* ctx, GuestAddr c, GuestAddr b) {
  const int32_t n = number_of(c);
  if (mem_read8(b + brain::kMode) != brain::kModeHeld) {
    mem_write8(b + brain::kMode, brain::kModeHeld);
    const int32_t m = half(c + kCurrentMotion);
    const int32_t hold_motion = half(b + brain::kHoldMotion);
    const GuestAddr entry = mortion_info::entry(mem_read32(c + kMotionInfo), m);
    if (half(entry + mortion_info::kLoopBlend) == -1) {
      call_game_args(ctx, asChangeMortionInfo_NextMortion, n, m, hold_motion, -1);
    } else {
      call_game_args(ctx, asCharacterMortionChangeRequest, n, 0, hold_motion);
    }
    call_game_args(ctx, asChangeMortionInfo_NextMortion, n, hold_motion, half(b + brain::kEndArg), -1);
  }
  // No player record: the character holds without turning.
  const int32_t pn = Player_BankID.get();
  if (!valid(pn)) return;
  const GuestAddr player = record(static_cast<uint32_t>(pn));
  const Vec d = ai::sub4(ai::load_vec(player + kPos), ai::load_vec(c + kPos));
  const float q = ps2_rsqrt(1.0f, ai::square_sum(d));
  ai::Frame frame(ctx, 16);
  ai::store_vec(frame.at(0), ai::scale3(d, q));
  call_game_args(ctx, ssAI_CompCharaDir, c, frame.at(0), kHoldStep, 1);
}

void clear_drawn(GuestAddr c) { mem_write32(c + kCharFlags, mem_read32(c + kCharFlags) & ~(kInPlay | kDrawn)); }

// Character of AI slot i, 0 (logged) for an index outside the records.
GuestAddr slot_character(uint32_t i) {
  const int32_t n = static_cast<int16_t>(mem_read16(ssAtkCharaList2.addr() + 2 * i));
  if (!valid(n)) {
    log_printf("ssAI_main: AI slot %u names character %d; the slot is skipped", i, n);
    return 0;
  }
  return record(static_cast<uint32_t>(n));
}

}  // namespace

// ssAI_main(): the nine AI slots, the timers, and the one-frame events 210, 211 and 209
void ssAI_main(Ctx* ctx) {
  const uint32_t p = pause_.get();
  if (p == 0 || (p & kPauseLetsMonstersRun) != 0) {
    for (uint32_t i = 0; i < kAiSlotCount; ++i) {
      const GuestAddr c = slot_character(i);
      if (c == 0) continue;
      const GuestAddr b = mem_read32(c + kBrain);
      if (b == 0) {
        if (half(c + kSceneNo) == -1) continue;
        if (half(c + kGroupNo) == -2) {
          mem_write16(c + kGroupNo, static_cast<uint16_t>(-3));
        } else if (half(c + kGroupNo) == -3) {
          mem_write16(c + kSceneNo, 0xFFFF);
          mem_write64(c + kRoomKey, 0);
          clear_drawn(c);
        }
        continue;
      }
      if (!game_record_present(b, brain::kBytes)) continue;  // guard: a brain word naming no record
      if (ai::global_event(ctx, 73) && !ai::global_event(ctx, 154)) {
        const int32_t n = number_of(c);
        if (n >= 2 && n <= 6) {
          hold(ctx, c, b);
          continue;
        }
      }
      if ((TrgCharStopFlag.get() & kMonsterAiStopped) != 0) {
        if (half(b + brain::kKeptMotion) == -1) mem_write16(b + brain::kKeptMotion, mem_read16(c + kCurrentMotion));
        continue;
      }
      if (half(b + brain::kKeptMotion) != -1) mem_write16(b + brain::kKeptMotion, 0xFFFF);
      call_game_args(ctx, ssAI_charaMain, c);
      if (mem_read32(c + kBrain) == 0) continue;
      call_game_args(ctx, ssAI_SetPanicGaugeAndBGMVol, c);
      const GuestAddr now = mem_read32(c + kBrain);
      if (!game_record_present(now, brain::kBytes)) continue;  // guard: the panic step ended the brain
      mem_write32(now + brain::kRunTicks, mem_read32(now + brain::kRunTicks) + gNextTicksInterval.get());
    }
    call_game(ctx, ssAI_CountAppearanceTimer);
  }
  ai::remove_event(ctx, 210);
  ai::remove_event(ctx, 211);
  ai::remove_event(ctx, 209);
}

// ssAI_charaMain(c): the damage brain, then (when it answers 0) the mode brain and the change
// brain of the mode
void ssAI_charaMain(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr b = mem_read32(c + kBrain);
  if (run_brain(ctx, ssAI_DamageMode, mem_read8(b + brain::kDamageIndex), c) && ctx->v0() != 0) return;
  uint32_t m = mem_read8(b + brain::kMode);
  if (m < brain::kModeCount) run_by_mode(ctx, jt_mode_brain, kModeCases, kModeTables, brain::kModeIndex, c, b, m);
  if (mem_read32(c + kBrain) == 0) return;
  if (ai::global_event(ctx, 208)) return;
  const int32_t n = number_of(c);
  if (ai::global_event(ctx, 153) && (n < 29 || n > 31)) return;
  m = mem_read8(b + brain::kMode);
  if (m < brain::kModeCount) run_by_mode(ctx, jt_change_brain, kChangeCases, kChangeTables, brain::kChangeIndex, c, b, m);
}

// ssAI_CountAppearanceTimer(): the no-reaction time, then the appearance countdown; at 0 or
// below event 200 and 60 seconds more
void ssAI_CountAppearanceTimer(Ctx* ctx) {
  if (ai::global_event(ctx, 202) || ai::global_event(ctx, 201)) return;
  const int32_t ticks = gNextTicksInterval.get();
  if (ssNoReactionTimer.get() > 0) {
    ssNoReactionTimer = static_cast<int32_t>(static_cast<uint32_t>(ssNoReactionTimer.get()) - static_cast<uint32_t>(ticks));
  } else if (ai::global_event(ctx, 209)) {
    AppearanceTimer = 0;
  }
  AppearanceTimer = static_cast<int32_t>(static_cast<uint32_t>(AppearanceTimer.get()) - static_cast<uint32_t>(ticks));
  if (AppearanceTimer.get() <= 0) {
    ai::raise_event(ctx, 200);
    AppearanceTimer = kAppearanceRestart;
  }
}

// ssAI_SetAppearanceTimer(seconds)
void ssAI_SetAppearanceTimer(Ctx* ctx) { AppearanceTimer = static_cast<int32_t>(ctx->a0() * kTicksPerSecond); }
// ssAI_SetNoReactionTimer(seconds)
void ssAI_SetNoReactionTimer(Ctx* ctx) { ssNoReactionTimer = static_cast<int32_t>(ctx->a0() * kTicksPerSecond); }

// ssAI_GlobalInit(): the axe cleared, 120 seconds to the first appearance, events 204 and 202
void ssAI_GlobalInit(Ctx* ctx) {
  call_game(ctx, ssAI_AXE_Init);
  AppearanceTimer = kAppearanceStart;
  ai::raise_event(ctx, 204);
  ai::raise_event(ctx, 202);
  ai::remove_event(ctx, 200);
}

// ssAI_MemSaveData(slot): both timers into the save slot
void ssAI_MemSaveData(Ctx* ctx) {
  const GuestAddr slot = ctx->a0();
  // a slot naming no record of the game's memory: nothing saved
  if (!game_record_present(slot, std::max(kSaveAppearance, kSaveNoReaction) + 4)) return;
  mem_write32(slot + kSaveAppearance, static_cast<uint32_t>(AppearanceTimer.get()));
  mem_write32(slot + kSaveNoReaction, static_cast<uint32_t>(ssNoReactionTimer.get()));
}

// ssAI_MemLoadInit(slot): both timers back; the brains of the saved state dropped with their
// events, every AI slot's character placed away and hidden
void ssAI_MemLoadInit(Ctx* ctx) {
  const GuestAddr slot = ctx->a0();
  AppearanceTimer = static_cast<int32_t>(mem_read32(slot + kSaveAppearance));
  ssNoReactionTimer = static_cast<int32_t>(mem_read32(slot + kSaveNoReaction));
  for (uint32_t i = 0; i < kAiSlotCount; ++i) {
    const GuestAddr c = slot_character(i);
    if (c == 0) continue;
    if (mem_read32(c + kBrain) != 0) {
      const int32_t n = number_of(c);
      if (n == 31) ai::remove_event(ctx, 207);
      else if (n == 30) ai::remove_event(ctx, 206);
      else if (n == 29) ai::remove_event(ctx, 205);
      else if (n >= 2 && n <= 6) {
        ai::remove_event(ctx, 201);
        AppearanceTimer = kAppearanceAfterLoad;
      }
      mem_write32(c + kBrain, 0);
    }
    mem_write16(c + kSceneNo, 0xFFFF);
    mem_write64(c + kRoomKey, 0);
    mem_write16(c + kGroupNo, static_cast<uint16_t>(-2));
    mem_write_f32(c + kPos, kAway);
    mem_write_f32(c + kPrevPos, kAway);
    mem_write_f32(c + kPos + 4, -kAway);
    mem_write_f32(c + kPrevPos + 4, -kAway);
    mem_write_f32(c + kPos + 8, 0.0f);
    mem_write_f32(c + kPrevPos + 8, 0.0f);
    mem_write32(c + kCharFlags, (mem_read32(c + kCharFlags) | (1u << 25)) & ~(kInPlay | kDrawn));
  }
}

}  // namespace gm3::game
