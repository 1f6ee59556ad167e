// What the brains of the female boss of the pair (MERGATON_W) share: her motions, her work
// fields, her sound-effect banks and the frame of her attack brain, which her vanish handler
// (motion 57, mergaton_w_vanish.cpp) continues.
#pragma once

#include <cstdint>

#include "game/boss_brains/boss_change.h"
#include "game/boss_common/boss_sounds.h"

namespace gm3::game::mergaton_w {

// Her motions.
constexpr int32_t kStrike = 40, kStrikeWide = 43, kStrikeDown = 46;  // continuations: + 1
constexpr int32_t kLeadIn = 56, kVanish = 57, kSpecialStart = 58, kSpecialWait = 63, kSpecialEnd = 64;

// BrainInfo: the attack step +385 (0 nothing pending, 1 strike or lead-in requested, 2 the
// continuation has sounded, 3 the vanish is due), the neutral motion +582 (parameter motion 3),
// the turn step +624 and the handle of her last voice +632.
constexpr uint32_t kNeutralMotion = 3;
constexpr uint32_t kTurnStep = brain::kTurnStep;
constexpr uint32_t kVoiceHandle = brain::kWork632;
// Her attack entries: E0 (strike 40), E1 (strike 43), E3 (strike 46 at a player who is down).
constexpr uint32_t kEntryStrike = 0, kEntryWide = 1, kEntryDown = 3;
constexpr uint32_t kEntryTicks = brain_attack::kWord0, kEntryTurnLimit = brain_attack::kTime;
constexpr uint32_t kEntryCone = brain_attack::kHalf16, kEntryValue = brain_attack::kHalf16 + 4;

// BossInfo: her stay time +32, hidden time +40, how long she hides +56, the seven stay limits
// +72 picked by +108, the battle value +112, the warp points (+196 count, +316 list of
// addresses, +204 the last used), the vanishes since her last special attack +200, and the
// player's position at her last vanish +288.
constexpr uint32_t kStayTime = boss_info::kRunTimer, kHiddenTime = boss_info::kSideStepTimer;
constexpr uint32_t kHideLength = boss_info::kSideStepLimit;
constexpr uint32_t kStayLimits = boss_info::kReleaseThresholds, kStayLimitIndex = boss_info::kChainLevel;
constexpr uint32_t kBattleValue = boss_info::kArrowHits, kSpecialCount = boss_info::kStrongArrowHits;
constexpr uint32_t kWarpCount = boss_info::kWarpCount, kWarpList = boss_info::kWarpBlock;
constexpr uint32_t kLastWarp = boss_info::kWork204, kVanishes = boss_info::kWord200;
constexpr uint32_t kPlayerAtVanish = boss_info::kPlayerPoint;
// Flag bits: 11 the strike went on into its continuation, 16 the special attack's end signal
// (set from outside), 17 her special attack runs.
constexpr uint32_t kFlagContinued = boss_info::kFlagHitSpent, kFlagSpecialEnd = 0x10000,
                   kFlagSpecialRuns = 0x20000;

// Global variable 82: 0 while her special attack runs, 999 from outside ends it.
constexpr uint32_t kVarSpecial = 82;
constexpr int32_t kSpecialOver = 999;

// Her sound effects, played with 992 as the third value: the pair's bank gives 15 (a strike's
// continuation), 17 (her special attack starts) and 18 (a vanish voice); the second bank 28.
constexpr int32_t kSeContinuation = 15, kSeSpecial = 17, kSeVanish = 18, kSeVanish2 = 28;

// One frame of her attack brain: C, B, I and P, her track-0 motion m, her distance d to the
// player and u, the unit way to the player in the guest stack (w from the player's position).
struct Frame {
  Ctx* ctx;
  GuestAddr c, b, i, p, u;
  int32_t n, m;
  float d;

  GuestAddr entry(uint32_t k) const { return brain_attack::entry(b, k); }
  int32_t step() const { return boss_change::mark_of(b); }
  void set_step(int32_t s) const { boss_change::set_mark(b, s); }
  void request(int32_t motion) const { boss_change::request_motion(ctx, c, motion); }
  void follow(int32_t motion, int32_t next) const { boss_change::follow_motion(ctx, c, motion, next); }
  // SSPlaySE(bank, effect, 992); the handle is kept in B +632.
  void voice(GuestAddr bank, int32_t effect) const;
};

// Motion 57: the move, the special attack's start, hiding, reappearing and facing the player.
void run_vanish(const Frame& f);

// Game data her vanish reads that only the executable's code places, read from it at start-up;
// each says so once when needed and not read.
// The file name of the second bank of her vanish voices (effect 28): 0 while not read, and
// then that voice is not played (B +632 keeps its handle).
GuestAddr second_voice_bank();
// How long she stays hidden for tnRand(8)'s draw r (the game's eight-entry switch over the
// outcomes 0, 150, 150, 300, 600 and 900 ticks). While the switch is not read every draw gives
// the shortest outcome, 0: she shows again in the next frame of her vanish, never stays hidden.
int32_t hide_length_of_draw(int32_t r);
// Read from her attack brain's code: the bank its effect-28 calls name, and the switch whose
// eight cases store her hidden time. True when found and plain; otherwise logged.
bool derive_second_voice_bank();
bool derive_hide_times();
// Forgets what was read of the pair's code (his roar bank too) and the notices given.
void reset_pair_code();

}  // namespace gm3::game::mergaton_w
