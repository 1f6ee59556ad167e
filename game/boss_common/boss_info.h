// The boss battle record `BossInfo` (352 bytes from gHeapJunc, at the address in pBossInfo
// while a battle is on) and the per-boss tables the boss code indexes by its mode numbers.
#pragma once

#include <cstdint>

#include "game/main/main_loop.h"
#include "game/triggers/character.h"
#include "runtime/core/guest_global.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace boss_info {
constexpr uint32_t kBytes = 352;

constexpr uint32_t kSlot = 0;                // u8: character slot of the boss
constexpr uint32_t kChainBank1 = 4;          // s32: bank of the chain model of set 1 (on the boss)
constexpr uint32_t kChainBank2 = 8;          // s32: the same of set 2 (on the player)
constexpr uint32_t kFlags = 12;              // s32: the flag word, bits below
constexpr uint32_t kBarTimer = 16;           // s32: timer of flag 0x2 (ticks)
constexpr uint32_t kBarLimit = 20;           // s32
constexpr uint32_t kBattleTimer = 24;        // s32
constexpr uint32_t kBattleLimit = 28;        // s32
constexpr uint32_t kRunTimer = 32;           // s32
constexpr uint32_t kRunLimit = 36;           // s32
constexpr uint32_t kSideStepTimer = 40;      // s32 (BRUK: strong-hit window)
constexpr uint32_t kSideStepBase = 44;       // s32
constexpr uint32_t kTraceTimer5 = 48;        // s32: slot 5's Trace-state timer
constexpr uint32_t kTraceLimit5 = 52;        // s32
constexpr uint32_t kSideStepLimit = 56;      // s32
constexpr uint32_t kSlamTicks = 60;          // s32: BRUK
constexpr uint32_t kChainTimer1 = 64;        // s32: ticks while a set-1 chain is attached
constexpr uint32_t kChainTimer2 = 68;        // s32
constexpr uint32_t kReleaseThresholds = 72;  // 8 x s32, indexed by the chain level
constexpr uint32_t kReleaseThresholdCount = 8;
constexpr uint32_t kBreakFreeBonus = 104;    // s32: ticks a finished break-free adds to +64
constexpr uint32_t kChainLevel = 108;        // s32
constexpr uint32_t kArrowHits = 112;         // s32
constexpr uint32_t kStrongArrowHits = 116;   // s32: hits of a level of at least +142
constexpr uint32_t kBreakFreeCut = 120;      // s32
constexpr uint32_t kPendingDamage = 132;     // s32: damage of the current attack, for the player
constexpr uint32_t kDamageTaken = 136;       // s32
constexpr uint32_t kAttackCounter = 141;     // u8
constexpr uint32_t kStrongArrowLevel = 142;  // u8
constexpr uint32_t kReactArrowLevel = 143;   // u8
constexpr uint32_t kChainSetSize1 = 144;     // u8
constexpr uint32_t kChainSetSize2 = 145;     // u8
constexpr uint32_t kChainsAttached1 = 146;   // u8
constexpr uint32_t kChainsAttached2 = 147;   // u8
constexpr uint32_t kChainResistance = 148;   // u8
constexpr uint32_t kChainResistanceReset = 149;  // u8
constexpr uint32_t kNearRadius = 152;        // f32: the surround test's
constexpr uint32_t kPushBack = 156;          // 6 x f32, by arrow level 0..5
constexpr uint32_t kStrikeTurnLimits = 180;  // 4 x s32: SELDRAN
constexpr uint32_t kWarpCount = 196;         // s32: non-zero when the block at +316 exists
constexpr uint32_t kWord200 = 200;           // s32
constexpr uint32_t kChargeInput = 208;       // s32: ORVANE
constexpr uint32_t kCountdown = 212;         // s32: slot 32 countdown or slot 5 Trace ticks
constexpr uint32_t kCountdownReload = 216;   // s32
constexpr uint32_t kRoarTimer = 220;         // s32
constexpr uint32_t kRoarLimit = 224;         // s32
constexpr uint32_t kLastSpecialMotion = 228; // s16: slot 4's
constexpr uint32_t kChainRecords1 = 232;     // u32: table of chain-model-record addresses, set 1
constexpr uint32_t kChainRecords2 = 236;     // u32
constexpr uint32_t kAvoidWork = 240;         // s32: tiAvoidObject's work word
constexpr uint32_t kAnchor1 = 244;           // u32: address of the set-1 anchor point
constexpr uint32_t kAnchor2 = 248;           // u32
constexpr uint32_t kEndPoints1 = 252;        // u32: table of end-point addresses, set 1
constexpr uint32_t kEndPoints2 = 256;        // u32
constexpr uint32_t kThirdTable1 = 260;       // u32
constexpr uint32_t kThirdTable2 = 264;       // u32
constexpr uint32_t kChainBytes1 = 268;       // u32: one u8 per chain, 1 attached
constexpr uint32_t kChainBytes2 = 272;       // u32
constexpr uint32_t kPlayerPoint = 288;       // FVector: a stored player position
// +304, +308 and +312 (kBloodAttackPos, kBloodAttackObj, kWork312 below) are, for the final
// pursuer, its arena's reference point (u32 address of a vector), the missile record of its
// motion 9 (+3 u8 state, +688 FVector target) and the radius around the point.
constexpr uint32_t kWarpBlock = 316;         // u32 heap block
constexpr uint32_t kSpecialAttack = 320;     // u32 heap block owning two more
constexpr uint32_t kSpecialAttackArray0 = 36;  // inside the +320 block
constexpr uint32_t kSpecialAttackArray1 = 40;
constexpr uint32_t kScriptedHitDamage = 324; // s32
constexpr uint32_t kOtherHitDamage = 328;    // s32
constexpr uint32_t kNormalModeIndex = 332;   // s32 into tiSetNormalMode
constexpr uint32_t kChainModeIndex = 336;    // s32 into tiSetChainMode
constexpr uint32_t kSPMotionIndex = 340;     // s32 into tiSelSPMotion
constexpr uint32_t kSpecialModeIndex = 344;  // s32 into tiSelSpecialMode
constexpr uint32_t kDefenseModeIndex = 348;  // s32 into tiDefenseMode

// Bits of the flag word +12.
constexpr uint32_t kFlagSideStepSide = 0x1;
constexpr uint32_t kFlagSpecialBarred = 0x2;
constexpr uint32_t kFlagDefense = 0x4;
constexpr uint32_t kFlagNoDamageSum = 0x8;
constexpr uint32_t kFlagArrowDouble = 0x20;
constexpr uint32_t kFlagFarAttack = 0x40;
constexpr uint32_t kFlagHold = 0x80;
constexpr uint32_t kFlagCountdown = 0x100;
constexpr uint32_t kFlagGrabBarred = 0x200;
constexpr uint32_t kFlagBreakFree = 0x400;
constexpr uint32_t kFlagHitSpent = 0x800;
constexpr uint32_t kFlagOneShot = 0x1000;
constexpr uint32_t kFlagSideStepVaries = 0x2000;
constexpr uint32_t kFlagArrowFromBehind = 0x8000;
constexpr uint32_t kFlagSlot6A = 0x10000;
constexpr uint32_t kFlagArrowTriple = 0x20000;
constexpr uint32_t kFlagTrace5A = 0x40000;
constexpr uint32_t kFlagCommitted = 0x80000;
constexpr uint32_t kFlagChainFastened = 0x100000;
constexpr uint32_t kFlagTrace5B = 0x400000;
// The final pursuer's charge (+212 with kFlagCountdown) was found spent while a busy motion
// played; its change brains release it once the boss is free.
constexpr uint32_t kFlagChargeSpent = 0x200000;
constexpr uint32_t kFlagOrvaneNormal = 0x800000;
constexpr uint32_t kFlagHandshake = 0x1000000;
// The final pursuer: bit 25 a follow-up sound is due, bit 27 the player is near the reference point.
constexpr uint32_t kFlagFollowUpSound = 0x2000000;
constexpr uint32_t kFlagNearReference = 0x8000000;
constexpr uint32_t kFlagRoarPending = 0x4000000;
constexpr uint32_t kFlagVeer = 0x10000000;
constexpr uint32_t kFlagVeerSide = 0x20000000;
}  // namespace boss_info

// The battle start's and the battle commands' names of the fields above (one constant per
// offset; the start sets +0 .. +348 as its set-up tables say):
//   +0 ucBossChara, +4 iBossChainBank, +8 iMariChainBank, +12 uiBossFlag, +16 iTimerA,
//   +20 iTimerAMax, +24 iSpecialTime, +28 iSpecialTimeMax, +32 iTimerB, +36 iTimerBMax,
//   +40 iTimerC, +44 iTimerCBase, +48 iTimerD, +52 iTimerDMax, +56 iTimerCMax, +60 iWork60,
//   +64 iChainTime, +68 iWork68, +72 iChainStageTime[8], +104 iChainTimeAdd, +108 iChainStage,
//   +112 iWork112, +116 iWork116, +120 iWork120, +132 iWork132, +136 iWork136, +141 ucWork141,
//   +142 ucWork142, +143 ucWork143, +144 nBossChain, +145 nMariChain, +146 ucWork146,
//   +147 ucWork147, +148 ucArrowGuard, +149 ucArrowGuardInit, +152 fChainReach, +156 fHitBack[6],
//   +180 iWork180[4], +196 iWarpPointNum, +200 iWork200, +208 iWork208, +212 iWork212,
//   +216 iWork216, +224 iWork224, +228 sWork228, +232 pBossChainRec, +236 pMariChainRec,
//   +240 iWork240, +244 pBossChainRoot, +248 pMariChainRoot, +252 pBossChainPosA,
//   +256 pMariChainPosA, +260 pBossChainPosB, +264 pMariChainPosB, +268 pBossChainState,
//   +272 pMariChainState, +288 vWork288, +316 pWarpPoint, +320 pSPAttack, +324 iWork324,
//   +328 iWork328, +332 iNormalModeNo, +336 iChainModeNo, +340 iSPMotionNo, +344 iSpecialModeNo,
//   +348 iDefenseModeNo.
namespace boss_info {
constexpr uint32_t kWork124 = 124;         // s32 iWork124: MERGATON_M's attack brain
constexpr uint32_t kWork128 = 128;         // s32 iWork128: zeroed by the start; MERGATON_M's chain length
constexpr uint32_t kWork140 = 140;         // u8 ucWork140: zeroed by the start only
constexpr uint32_t kWork204 = 204;         // s32 iWork204: zeroed by the start; MERGATON_W's last warp point
constexpr uint32_t kBloodAttackPos = 304;  // u32 pBloodAttackPos: a scene part's +240 (ORVANE's reference point)
constexpr uint32_t kBloodAttackObj = 308;  // u32 pBloodAttackObj: a scene ModelPart record (ORVANE's missile)
constexpr uint32_t kWork312 = 312;         // f32 fWork312: ORVANE's radius around the reference point
constexpr uint32_t kHitBackCount = 6;
constexpr uint32_t kWorkSeldranCount = 4;  // the entries at +180
constexpr uint32_t kFlagPairAttack = 0x10;     // the pair attacks together (MERGATON_M's trace brain)
constexpr uint32_t kFlagSpecialAttack = 0x4000;  // the pair's special attack runs
}  // namespace boss_info

// The current battle record (pBossInfo read anew).
inline GuestAddr boss_record() { return pBossInfo.get(); }
// Whether that record can be followed: a null or stray pBossInfo is no battle.
inline bool boss_record_present() { return game_record_present(boss_record(), boss_info::kBytes); }
// The end point of chain i of a set (state bytes at `bytes`, end-point table at `ends`) while
// the chain is attached (its byte is 1); 0 when it is not, or when its byte, its table word or
// its 16-byte end point does not lie in the game's memory: such a chain counts as not attached.
inline GuestAddr attached_chain_end(GuestAddr bytes, GuestAddr ends, uint32_t i) {
  if (game_records_present(bytes, 1, uint64_t{i} + 1) <= i || mem_read8(bytes + i) != 1) return 0;
  if (game_records_present(ends, 4, uint64_t{i} + 1) <= i) return 0;
  const GuestAddr end = mem_read32(ends + 4 * i);
  return game_record_present(end, 16) ? end : 0;
}
// The player's character record (Player_BankID read anew); 0 when that number names no record
// of the character table: there is no player to watch, chase or hurt.
inline GuestAddr player_character() {
  const int32_t n = Player_BankID.get();
  return character::valid(n) ? character::record(static_cast<uint32_t>(n)) : 0;
}

// The per-boss routine tables (game data: guest entry addresses).
constexpr GuestAddr kTiSetNormalMode = 0x019385E0;   // 6 entries, index +332
constexpr GuestAddr kTiSetChainMode = 0x01938600;    // 6 entries, index +336
constexpr GuestAddr kTiSelSpecialMode = 0x01938640;  // 6 entries, index +344
constexpr GuestAddr kTiDefenseMode = 0x01938658;     // 3 entries, index +348

// Boss slots.
constexpr int32_t kBossOrvane = 32, kBossMergatonM = 5, kBossAxe = 4, kBossSeldran = 3, kBossBruk = 2,
                  kBossPlain = 6;

// The special-motion choices, index +340.
constexpr GuestAddr kTiSelSPMotion = 0x01938620;  // 6 entries

// What a boss's BrainInfo motion fields (s16) hold.
namespace boss_motion {
constexpr uint32_t kNeutral = 576;      // stand
constexpr uint32_t kRun = 582;
constexpr uint32_t kPulled = 584;       // pulled back by a chain
constexpr uint32_t kBound = 586;        // bound by chains
constexpr uint32_t kFreed = 588;        // break-free
constexpr uint32_t kSpecial1 = 592;
constexpr uint32_t kSpecial2 = 594;
constexpr uint32_t kReleased = 596;     // released by the set-1 timer
constexpr uint32_t kHitFront = 604;
constexpr uint32_t kHitBack = 606;
constexpr uint32_t kSideStep1 = 608;    // the 49140 side
constexpr uint32_t kSideStep2 = 610;    // the 16380 side
constexpr uint32_t kArrowFront = 612;
constexpr uint32_t kArrowBack = 614;
constexpr uint32_t kTurn1 = 616;        // ssAI_CompCharaDir's turning motions
constexpr uint32_t kTurn2 = 618;
}  // namespace boss_motion

}  // namespace gm3::game
