// The approach brain of every boss: the boss closes in on the player through short approach
// actions (stand, run, special motion, side-step, break-free, the special requests and facing
// the player), kept as a code in BrainInfo +1. Each frame runs the step of the action in
// progress, chooses the next one through the boss's decision tables when none runs, starts
// it, and turns the boss towards the player, veering or steering around what is in the way.
// The brain only requests motions and turns the boss; it never moves it.
#include "game/ai_framework/brain_info.h"
#include "game/boss_common/boss_info.h"
#include "game/boss_common/boss_sounds.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using util::Vec;

// The numbers are fixed: the byte in guest memory keeps them between frames, and the decision
// functions write them there as bare values. An action ends by writing 0, which lets the next
// choice be made.
enum Action : uint8_t {
  kChoose = 0,
  kStand = 1,
  kRun = 2,
  kSpecialMotion = 3,
  kSideStep = 4,
  kBreakFree = 5,
  kSpecialRequest = 6,
  kSpecialRequest5 = 7,
  kFacePlayer = 8,
};

constexpr int16_t kMotionStop = 0, kMotionSlot3Dodge = 41;
constexpr int32_t kEventDodge = 101;
constexpr int32_t kAngleSideA = 49140, kAngleSideB = 16380, kAngleVeerA = 57330, kAngleVeerB = 8190;
constexpr float kVeerNear = 120.0f, kAvoidFar = 75.0f, kRunNear = 100.0f, kFacingDead = 0.9f;
constexpr int32_t kRunHitDamage = 20;

// The guest frame: dir, the boss's facing, a side vector, the player's facing, the rotation.
constexpr uint32_t kFrameBytes = 160, kDir = 0, kFacing = 16, kSideA = 32, kSideB = 48, kPlayerFacing = 64,
                   kMatrix = 96;

// One frame's working set. `boss` is the character record, `b` the battle record, and `m0` the
// motion that was playing when the frame began, whatever is requested later. The addresses from
// `dir` to `matrix` point into the caller's guest frame, so an Approach must not outlive it.
struct Approach {
  Ctx* ctx;
  GuestAddr boss, brain, b, player;
  uint32_t slot;
  int32_t no;
  int16_t m0;
  bool busy;
  float dist;
  GuestAddr dir, facing, side_a, side_b, player_facing, matrix;

  GuestAddr action() const { return brain + brain::kSubState; }
  uint8_t code() const { return mem_read8(action()); }
  void set_code(uint8_t c) const { mem_write8(action(), c); }
  int16_t motion(uint32_t field) const { return static_cast<int16_t>(mem_read16(brain + field)); }
  uint32_t flags() const { return mem_read32(b + boss_info::kFlags); }
  void set_flags(uint32_t bits) const { mem_write32(b + boss_info::kFlags, flags() | bits); }
  void clear_flags(uint32_t bits) const { mem_write32(b + boss_info::kFlags, flags() & ~bits); }
  int32_t s32(GuestAddr a) const { return static_cast<int32_t>(mem_read32(a)); }
  void zero(uint32_t field) const { mem_write32(b + field, 0); }

  void request(int32_t m) const { call_game_args(ctx, asCharacterMortionChangeRequest, no, 0, m); }
  void next(int32_t m, int32_t follow) const { call_game_args(ctx, asChangeMortionInfo_NextMortion, no, m, follow, -1); }
  void sound(GuestAddr bank, int32_t se) const {
    call_game_args(ctx, SSPlaySE, bank, se, boss_se::kThird);
    mem_write32(brain + brain::kWork632, ctx->v0());
  }
  // tiAvoidObject(v, boss, &BossInfo +240): non-zero when the way along v is blocked.
  uint32_t avoid(GuestAddr v) const {
    call_game_args(ctx, tiAvoidObject, v, boss, b + boss_info::kAvoidWork);
    return ctx->v0();
  }
  // out = v as a row vector times the rotation about Y by `angle`.
  void rotate(GuestAddr out, GuestAddr v, int32_t angle) const {
    // v is loaded before out is stored, so the two may be one address, as when turn() veers dir in
    // place.
    util::matrix_call(ctx, gaSetRotMatrixY, matrix, static_cast<uint32_t>(angle));
    util::store_vec(out, util::transform(util::load_vec(v), matrix));
  }
};

// The per-frame step of the action in progress.
void action_step(const Approach& a) {
  const GuestAddr b = a.b;
  switch (a.code()) {
    case kChoose: break;
    case kStand:
      // Strict: with an interval of 50 the stand goes on at timer 50 and ends at 51.
      if (a.s32(a.brain + brain::kAttackInterval) < a.s32(a.brain + brain::kAttackTimer)) a.set_code(kChoose);
      break;
    case kRun:
      // One hit a run at most: the flag set here blocks the next frames until entry_action clears
      // it for a new run.
      if (a.slot == kBossSeldran && mem_read32(a.boss + character::kAttackLanded) != 0 &&
          (a.flags() & boss_info::kFlagHitSpent) == 0) {
        call_game_args(a.ctx, tiCalcPlayerHitPoint, kRunHitDamage, a.boss);
        a.set_flags(boss_info::kFlagHitSpent);
      }
      if (a.s32(b + boss_info::kRunLimit) < a.s32(b + boss_info::kRunTimer) || a.dist < kRunNear) a.set_code(kChoose);
      break;
    case kSpecialMotion:
      // Both special motions are among those that make the boss busy, so the action lasts until
      // another motion has replaced them.
      if (!a.busy) {
        a.set_code(kChoose);
        a.zero(boss_info::kBarTimer);
      }
      break;
    case kSideStep:
      // The limit itself still counts: with a limit of 56 the side-step runs at 56 and ends at 57.
      // Running out restarts the bar timer, being blocked does not.
      if (a.s32(b + boss_info::kSideStepTimer) <= a.s32(b + boss_info::kSideStepLimit)) {
        // Motion 41 counts as busy while it plays, so it holds back a new choice even if the
        // side-step ends meanwhile.
        if (a.slot == kBossSeldran && global_event(a.ctx, kEventDodge) != 0) {
          a.request(kMotionSlot3Dodge);
          a.next(kMotionSlot3Dodge, a.motion(boss_motion::kNeutral));
        }
        const bool side_a = (a.flags() & boss_info::kFlagSideStepSide) != 0;
        // The flag carries the side picked in side_step_entry from frame to frame, while dir is
        // new each frame, so the side vector has to be made afresh before the way is checked.
        a.rotate(a.side_a, a.dir, side_a ? kAngleSideA : kAngleSideB);
        if (a.avoid(a.side_a) != 0) {
          a.clear_flags(boss_info::kFlagSideStepSide);
          a.set_code(kChoose);
        }
      } else {
        a.clear_flags(boss_info::kFlagSideStepSide);
        a.set_code(kChoose);
        a.zero(boss_info::kBarTimer);
      }
      break;
    case kBreakFree:
      if (!a.busy) {
        a.set_code(kChoose);
        a.zero(boss_info::kBarTimer);
        // The bonus is paid once, and only if chains are still attached when the motion is over: a
        // timer of 100 with a bonus of 1500 becomes 1600. Otherwise the timer and the flag stay as
        // they are.
        if (mem_read8(b + boss_info::kChainSetSize1) != 0 && (a.flags() & boss_info::kFlagBreakFree) != 0 &&
            mem_read8(b + boss_info::kChainsAttached1) != 0) {
          mem_write32(b + boss_info::kChainTimer1,
                      mem_read32(b + boss_info::kChainTimer1) + mem_read32(b + boss_info::kBreakFreeBonus));
          a.clear_flags(boss_info::kFlagBreakFree);
        }
      }
      break;
    // The game's step table for 6, 7 and 8 is data; facing the player (8) lasts until a
    // change brain ends it, and the two special requests end at once, which is what the
    // change brains that act on them expect.
    case kFacePlayer: break;
    // A request written by choose() can thus be read until this step of the next frame.
    default: a.set_code(kChoose); break;
  }
}

// Runs the decision table entry at `table`[index] with a0 = the action byte, f12 = dist.
void decide(const Approach& a, GuestAddr table, uint32_t index_field) {
  // The function answers by writing a code through a0. One that writes nothing leaves the byte at
  // kChoose, for which entry_action starts nothing.
  a.ctx->set_a0(a.action());
  a.ctx->set_f(12, a.dist);
  call_guest_from_data(a.ctx, mem_read32(table + 4 * mem_read32(a.b + index_field)), "the boss's approach brain");
}

void special_motion_entry(const Approach& a) {
  a.set_flags(boss_info::kFlagSpecialBarred);
  a.zero(boss_info::kBarTimer);
  a.zero(boss_info::kAvoidWork);
  // Drawn for every slot, even where the switch below ignores it, so each entry uses up one random
  // number. A 4 picks the second motion, a 5 the first.
  call_game_args(a.ctx, tnRand, 10);
  const int16_t first = a.motion(boss_motion::kSpecial1), second = a.motion(boss_motion::kSpecial2);
  int16_t m = a.ctx->v0_s32() < 5 ? second : first;
  switch (a.slot) {
    case kBossOrvane:
      call_game_args(a.ctx, tiCalcHPRate, a.boss);
      // The draw stands only at half the hit points or less; at 0.51 the first motion is forced.
      if (a.ctx->f(0) <= 0.5f) {
        if (m == first) a.sound(boss_se::kChain, 31);
        else a.sound(boss_se::kOrvane, 13);
      } else {
        m = first;
        a.sound(boss_se::kChain, 31);
      }
      break;
    case kBossMergatonM: a.sound(boss_se::kMergaton, 10); break;
    case kBossAxe: {
      // Never the same special motion twice in a row.
      m = first;
      // The stored motion alone decides here, not the draw: if it was the first, the second
      // follows, and after anything else the first.
      if (m == static_cast<int16_t>(mem_read16(a.b + boss_info::kLastSpecialMotion))) m = second;
      mem_write16(a.b + boss_info::kLastSpecialMotion, static_cast<uint16_t>(m));
      if (m == first) a.sound((a.flags() & boss_info::kFlagDefense) != 0 ? boss_se::kAxe : boss_se::kAxeNoDefence, 12);
      break;
    }
    case kBossSeldran: a.sound(boss_se::kSeldran, 11); break;
    case kBossBruk:
      if (m == second) a.sound(boss_se::kBruk, 13);
      break;
    default: break;
  }
  a.request(m);
  a.next(m, a.motion(boss_motion::kNeutral));
}

void side_step_entry(const Approach& a) {
  const GuestAddr b = a.b;
  a.set_flags(boss_info::kFlagSpecialBarred);
  a.zero(boss_info::kBarTimer);
  a.zero(boss_info::kSideStepTimer);
  a.zero(boss_info::kAvoidWork);
  int32_t limit = a.s32(b + boss_info::kSideStepBase);
  if ((a.flags() & boss_info::kFlagSideStepVaries) != 0) {
    call_game_args(a.ctx, tnRand, 3);
    // A draw of 0, 1 or 2 turns a base of 600 into 500, 600 or 700.
    limit += (a.ctx->v0_s32() - 1) * 100;
  }
  mem_write32(b + boss_info::kSideStepLimit, static_cast<uint32_t>(limit));
  call_game_args(a.ctx, tiGetCharaDirection, a.player_facing, a.player);
  util::copy_quad(b + boss_info::kPlayerPoint, a.player + character::kPos);
  a.rotate(a.side_a, a.dir, kAngleSideA);
  a.rotate(a.side_b, a.dir, kAngleSideB);
  const float dot_a = util::inner_product(a.ctx, a.player_facing, a.side_a);
  const float dot_b = util::inner_product(a.ctx, a.player_facing, a.side_b);
  int16_t m;
  // The boss prefers the side the player's facing points less towards: A when the dot with B is
  // greater, otherwise B, ties included. If that side is blocked it takes the other one without
  // asking whether it is clear. Taking B does not touch the side flag, which the step clears
  // whenever a side-step ends.
  if (dot_b > dot_a) {
    if (a.avoid(a.side_a) == 0) {
      a.set_flags(boss_info::kFlagSideStepSide);
      m = a.motion(boss_motion::kSideStep1);
    } else {
      m = a.motion(boss_motion::kSideStep2);
    }
  } else if (a.avoid(a.side_b) == 0) {
    m = a.motion(boss_motion::kSideStep2);
  } else {
    a.set_flags(boss_info::kFlagSideStepSide);
    m = a.motion(boss_motion::kSideStep1);
  }
  // No following motion is named, because the timer or an obstacle ends a side-step, not its
  // motion.
  a.request(m);
}

void entry_action(const Approach& a) {
  switch (a.code()) {
    case kStand: {
      const int16_t m = a.motion(boss_motion::kNeutral);
      if (a.m0 != m) a.request(m);
      mem_write32(a.brain + brain::kAttackTimer, 0);
      break;
    }
    case kRun: {
      const int16_t m = a.motion(boss_motion::kRun);
      if (a.m0 != m) a.request(m);
      a.zero(boss_info::kAvoidWork);
      a.clear_flags(boss_info::kFlagHitSpent);
      a.zero(boss_info::kRunTimer);
      break;
    }
    case kSpecialMotion: special_motion_entry(a); break;
    case kSideStep: side_step_entry(a); break;
    case kBreakFree: {
      // kFlagBreakFree marks the chain timer's bonus as owed; action_step pays it when the freed
      // motion is over.
      a.set_flags(boss_info::kFlagSpecialBarred | boss_info::kFlagBreakFree);
      a.zero(boss_info::kBarTimer);
      a.zero(boss_info::kAvoidWork);
      switch (a.slot) {
        case kBossMergatonM: a.sound(boss_se::kMergaton, 13); break;
        case kBossAxe: a.sound(boss_se::kAxe, 15); break;
        case kBossSeldran: a.sound(boss_se::kSeldran, 14); break;
        case kBossBruk: a.sound(boss_se::kBruk, 14); break;
        default: break;
      }
      const int16_t m = a.motion(boss_motion::kFreed);
      a.request(m);
      a.next(m, a.motion(boss_motion::kNeutral));
      break;
    }
    case kSpecialRequest:
    // No motion is requested: the code itself is the message. The bar goes up only for the pairs
    // tested here, 6 for ORVANE and AXE and 7 for MERGATON_M.
    case kSpecialRequest5:
      if ((a.code() == kSpecialRequest && (a.slot == kBossOrvane || a.slot == kBossAxe)) ||
          (a.code() == kSpecialRequest5 && a.slot == kBossMergatonM)) {
        a.set_flags(boss_info::kFlagSpecialBarred);
        a.zero(boss_info::kBarTimer);
      }
      break;
    default: break;
  }
}

// The mode table decides first, the special-motion function may then overwrite its code, and only
// the code left after the bar and facing tests is started. Starting it earlier would play sounds
// and request motions for an action that is then dropped.
void choose(const Approach& a) {
  if (mem_read8(a.b + boss_info::kChainsAttached1) == 0) decide(a, kTiSetNormalMode, boss_info::kNormalModeIndex);
  else decide(a, kTiSetChainMode, boss_info::kChainModeIndex);

  if ((a.flags() & boss_info::kFlagSpecialBarred) == 0) {
    a.ctx->set_a0(a.action());
    call_guest_from_data(a.ctx, mem_read32(kTiSelSPMotion + 4 * mem_read32(a.b + boss_info::kSPMotionIndex)),
                         "the boss's approach brain");
    // An answer of 0 bars special actions from the next choice on; the code just written still
    // goes ahead.
    if (a.ctx->v0() == 0) {
      a.set_flags(boss_info::kFlagSpecialBarred);
      a.zero(boss_info::kBarTimer);
    }
  } else {
    const uint8_t c = a.code();
    // ORVANE's request 6 is not in this list, so it gets through while the bar is up.
    if (c == kSpecialMotion || c == kSideStep || c == kBreakFree || (a.slot == kBossMergatonM && c == kSpecialRequest5) ||
        (a.slot == kBossAxe && c == kSpecialRequest))
      a.set_code(kStand);
  }

  if (a.code() == kSpecialMotion || a.code() == kSideStep) {
    call_game_args(a.ctx, tiGetCharaDirection, a.facing, a.boss);
    // Below 0 the player is behind the boss. Exactly 0, straight to one side, still lets the
    // action start.
    if (util::inner_product(a.ctx, a.dir, a.facing) < 0.0f) a.set_code(kStand);
  }
  entry_action(a);
}

void turn(const Approach& a) {
  const uint32_t f = a.flags();
  if ((f & boss_info::kFlagVeer) != 0) {
    // Within 120.0 both veer bits go and the boss heads straight for the player in this same
    // frame. Farther off dir itself is rotated, so the obstacle check and the turn below both use
    // the veered way.
    if (a.dist < kVeerNear) mem_write32(a.b + boss_info::kFlags, f & ~(boss_info::kFlagVeer | boss_info::kFlagVeerSide));
    else a.rotate(a.dir, a.dir, (f & boss_info::kFlagVeerSide) != 0 ? kAngleVeerA : kAngleVeerB);
  }
  uint32_t n = 0;
  // At 75.0 or nearer the way is not checked and n stays 0.
  if (a.dist > kAvoidFar) n = a.avoid(a.dir);
  call_game_args(a.ctx, ssAI_CompCharaDir, a.boss, a.dir, mem_read32(a.brain + brain::kTurnStep), n);
}

}  // namespace

void tiBrain_Approach_BOSS1(Ctx* ctx) {
  util::Frame frame(ctx, kFrameBytes);
  Approach a{};
  a.ctx = ctx;
  a.boss = ctx->a0();
  a.brain = mem_read32(a.boss + character::kBrain);
  a.b = boss_record();
  a.player = player_character();
  // A boss, brain, battle or player record that cannot be there: the boss does nothing.
  if (!game_record_present(a.boss, character::kBytes) || !game_record_present(a.brain, brain::kBytes) ||
      !boss_record_present() || !game_record_present(a.player, character::kBytes))
    return;
  a.slot = mem_read8(a.b + boss_info::kSlot);
  a.no = static_cast<int8_t>(mem_read8(a.boss + character::kSlotNo));
  a.m0 = static_cast<int16_t>(mem_read16(a.boss + character::kCurrentMotion));
  a.dir = frame.at(kDir);
  a.facing = frame.at(kFacing);
  a.side_a = frame.at(kSideA);
  a.side_b = frame.at(kSideB);
  a.player_facing = frame.at(kPlayerFacing);
  a.matrix = frame.at(kMatrix);

  const Vec to = util::load_vec(a.player + character::kPos);
  const Vec d = util::sub_xyz(to, util::load_vec(a.boss + character::kPos));
  // With the player 256.0 straight ahead r is 1/256, which makes dir (0, 0, 1) and dist 256.0.
  const float r = util::reciprocal_root(d);
  Vec u = util::scale_xyz(d, r);
  u.w = to.w;
  util::store_vec(a.dir, u);
  a.dist = util::fdiv(1.0f, r);
  // Settled once from the motion at the start of the frame, so a motion requested further down
  // counts only when a later frame finds it playing.
  for (uint32_t field : {boss_motion::kSpecial1, boss_motion::kSpecial2, boss_motion::kTurn1, boss_motion::kTurn2,
                         boss_motion::kPulled, boss_motion::kBound, boss_motion::kFreed, boss_motion::kReleased})
    a.busy = a.busy || a.m0 == a.motion(field);
  a.busy = a.busy || a.m0 == kMotionSlot3Dodge;
  a.zero(boss_info::kPendingDamage);

  if (static_cast<int32_t>(mem_read32(a.player + character::kHp)) < 1) {
    // A player without hit points freezes the action: its code and event 101 stay as they were.
    // The boss turns while the dot is 0.9 or less, then asks for motion 0, and after that does
    // nothing.
    if (a.m0 == kMotionStop) return;
    call_game_args(ctx, tiGetCharaDirection, a.facing, a.boss);
    if (util::inner_product(ctx, a.dir, a.facing) <= kFacingDead)
      call_game_args(ctx, ssAI_CompCharaDir, a.boss, a.dir, mem_read32(a.brain + brain::kTurnStep), 0);
    else
      a.request(kMotionStop);
    return;
  }

  // The step comes first for two reasons: it reads event 101 before the next line clears it, and
  // when it ends an action the next one is chosen in the same frame.
  action_step(a);
  set_global_event(ctx, kEventDodge, false);
  if (!a.busy && a.code() == kChoose) choose(a);
  const uint8_t c = a.code();
  // The code is read again because choose() may have changed it. Break-free, the two special
  // requests and an empty code leave the boss's direction alone.
  if (c == kFacePlayer || c == kSideStep || c == kSpecialMotion || c == kRun || c == kStand) turn(a);
}

}  // namespace gm3::game
