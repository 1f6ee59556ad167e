// The SELDRAN boss's Trace brain: one pursuit. The boss turns to face the player and opens
// with motion 63 and a sound, then runs after him steering round obstacles and strikes
// (motion 59) when he is close, in front and in sight, or very close whatever its facing:
// up to three strikes, a fourth by chance once the boss has lost half its hit points, then
// the closing motion 61. A strike that hits ends the pursuit through motion 62. While a strike
// plays the boss keeps turning to the player for a time that grows with the strikes made.
#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/boss_brains/axe_brain_steps.h"
#include "game/boss_common/boss_info.h"
#include "game/boss_common/boss_sounds.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace {

using util::Vec;

constexpr int16_t kMotionOpening = 63, kMotionHitEnd = 62, kMotionClosing = 61, kMotionStrike = 59;
constexpr int8_t kDone = -1, kFace = 0, kFinish = 99;
constexpr int32_t kSeOpening = 10, kSeHit = 27;
constexpr float kFacing = 0.95f, kAimed = 0.99f, kReach = 200.0f, kNear = 75.0f, kSightHeight = 30.0f;
constexpr uint8_t kOpeningResistance = 20;
constexpr uint32_t kStrikeRecord = 2;            // BrainInfo attack record of the strike
constexpr uint32_t kStrikeLimitBase = 172;       // BossInfo +172 + 4 s: the strike's turning limit
constexpr uint32_t kElapsed = 0, kPower = 20;    // BrainAttack fields

// The guest frame: u, the boss's facing, the line-of-sight block (CheckLOS writes up to +52).
constexpr uint32_t kFrameBytes = 96, kU = 0, kFacingVec = 16, kLos = 32;

struct Trace {
  Ctx* ctx;
  GuestAddr boss, brain, b, player, u, facing, los;
  int32_t no, step;
  int16_t m;
  float d;

  int8_t state() const { return static_cast<int8_t>(mem_read8(brain + brain::kAttackIndex)); }
  void set_state(int32_t s) const { mem_write8(brain + brain::kAttackIndex, static_cast<uint8_t>(s)); }
  int16_t motion(uint32_t field) const { return static_cast<int16_t>(mem_read16(brain + field)); }
  void clear_hit_taken() const {
    mem_write32(b + boss_info::kFlags, mem_read32(b + boss_info::kFlags) & ~boss_info::kFlagHitSpent);
  }
  void request(int32_t motion_no) const { call_game_args(ctx, asCharacterMortionChangeRequest, no, 0, motion_no); }
  void next(int32_t motion_no, int32_t follow) const {
    call_game_args(ctx, asChangeMortionInfo_NextMortion, no, motion_no, follow, -1);
  }
  void turn(uint32_t flag) const { call_game_args(ctx, ssAI_CompCharaDir, boss, u, step, flag); }
  void sound(GuestAddr bank, int32_t se) const {
    call_game_args(ctx, SSPlaySE, bank, se, boss_se::kThird);
    mem_write32(brain + brain::kWork632, ctx->v0());
  }
  float facing_dot() const {
    call_game_args(ctx, tiGetCharaDirection, facing, boss);
    return util::inner_product(ctx, u, facing);
  }
  // The strike's three tests in order, each asked only when the one before passed: in reach,
  // aimed, and a clear line 30.0 above both positions.
  bool strike_ready() const {
    call_game_args(ctx, tiGetCharaDirection, facing, boss);
    if (!(d <= kReach) || !(util::inner_product(ctx, u, facing) >= kAimed)) return false;
    Vec start = util::load_vec(boss + character::kPos), end = util::load_vec(player + character::kPos);
    start.y = util::fadd(start.y, kSightHeight);
    end.y = util::fadd(end.y, kSightHeight);
    util::store_vec(los, start);
    util::store_vec(los + 16, end);
    call_game_args(ctx, CheckLOS, static_cast<int32_t>(static_cast<int16_t>(mem_read16(boss + character::kSceneNo))), los);
    return ctx->v0() == 0;
  }
  void strike() const {
    const GuestAddr rec = brain_attack::entry(brain, kStrikeRecord);
    request(kMotionStrike);
    next(kMotionStrike, motion(boss_motion::kRun));
    set_state(state() + 1);
    mem_write32(rec + kElapsed, 0);
    mem_write32(b + boss_info::kPendingDamage, mem_read16(rec + kPower));
    clear_hit_taken();
  }
  // tiAvoidObject may bend u round an obstacle; its answer's low byte picks the turning kind.
  void steer() const {
    call_game_args(ctx, tiAvoidObject, u, boss, b + boss_info::kAvoidWork);
    turn(ctx->v0() & 0xFF);
  }
  void run_after() const {
    const int16_t run = motion(boss_motion::kRun);
    if (run != m) request(run);
    steer();
  }
};

// The motions the brain looks after while they play.
bool handled(const Trace& t) {
  const uint32_t flags = mem_read32(t.b + boss_info::kFlags);
  switch (t.m) {
    case kMotionHitEnd:
      if (t.state() != kDone) {
        t.sound(boss_se::kSeldranVoice, kSeHit);
        t.clear_hit_taken();
        t.set_state(kDone);
      }
      return true;
    case kMotionClosing:
      t.set_state(kDone);
      t.clear_hit_taken();
      return true;
    case kMotionStrike: {
      if ((flags & boss_info::kFlagHitSpent) != 0) return true;
      const GuestAddr rec = brain_attack::entry(t.brain, kStrikeRecord);
      const int32_t elapsed = wrap_add(static_cast<int32_t>(mem_read32(rec + kElapsed)), gNextTicksInterval.get());
      mem_write32(rec + kElapsed, static_cast<uint32_t>(elapsed));
      const int32_t limit =
          static_cast<int32_t>(mem_read32(t.b + kStrikeLimitBase + 4 * static_cast<uint32_t>(t.state())));
      if (elapsed < limit) t.turn(1);
      if (mem_read32(t.boss + character::kAttackLanded) == 0) {
        t.next(kMotionStrike, t.motion(boss_motion::kRun));
      } else {
        mem_write32(t.b + boss_info::kFlags, mem_read32(t.b + boss_info::kFlags) | boss_info::kFlagHitSpent);
        t.next(kMotionStrike, kMotionHitEnd);
        t.next(kMotionHitEnd, t.motion(boss_motion::kNeutral));
        t.set_state(kFinish);
      }
      return true;
    }
    case kMotionOpening:
      t.turn(1);
      return true;
    // The game's handler table also has a step for motion 5 (the run's single hit of 20),
    // but motion 5 is none of the motions tested above, so the shipped game never runs it:
    // while motion 5 plays the state rules below run. Kept so.
    default: return false;
  }
}

}  // namespace

void tiBrain_Trace_BOSS_SELDRAN(Ctx* ctx) {
  const GuestAddr boss = ctx->a0();
  const GuestAddr brain = axe_brain::brain_record(boss);
  if (brain == 0 || !axe_brain::battle_present()) return;
  if (static_cast<int8_t>(mem_read8(brain + brain::kAttackIndex)) == kDone) return;
  const GuestAddr player = axe_brain::player_record("tiBrain_Trace_BOSS_SELDRAN");
  if (player == 0) return;
  util::Frame frame(ctx, kFrameBytes);
  Trace t{ctx,
          boss,
          brain,
          boss_record(),
          player,
          frame.at(kU),
          frame.at(kFacingVec),
          frame.at(kLos),
          static_cast<int8_t>(mem_read8(boss + character::kSlotNo)),
          static_cast<int32_t>(mem_read32(brain + brain::kTurnStep)),
          static_cast<int16_t>(mem_read16(boss + character::kCurrentMotion)),
          0.0f};
  t.d = axe_brain::unit_vector_and_distance(t.u, boss + character::kPos, player + character::kPos);
  if (handled(t)) return;
  if (static_cast<int32_t>(mem_read32(player + character::kHp)) < 1) {
    const int16_t stand = t.motion(boss_motion::kNeutral);
    if (stand != t.m) t.request(stand);
    return;
  }
  const int8_t s = t.state();
  switch (s) {
    case kFinish: t.set_state(kDone); break;
    case kFace:
      if (t.facing_dot() < kFacing) {
        t.steer();
      } else {
        t.request(kMotionOpening);
        t.next(kMotionOpening, t.motion(boss_motion::kRun));
        t.set_state(1);
        t.sound(boss_se::kSeldran, kSeOpening);
        mem_write8(t.b + boss_info::kChainResistance, kOpeningResistance);
      }
      break;
    case 1:
    case 2:
    case 3:
      mem_write8(t.b + boss_info::kChainResistance, mem_read8(t.b + boss_info::kChainResistanceReset));
      if (t.strike_ready() || t.d < kNear) t.strike();
      else t.run_after();
      break;
    case 4:
    case 5:
      if (!t.strike_ready()) {
        t.run_after();
        break;
      }
      if (s == 4) {
        call_game_args(ctx, tiCalcHPRate, boss);
        if (ctx->f(0) < 0.5f) {
          call_game_args(ctx, tnRand, 10);
          if (ctx->v0_s32() < 5) {
            t.strike();
            break;
          }
        }
      }
      t.request(kMotionClosing);
      t.next(kMotionClosing, t.motion(boss_motion::kNeutral));
      t.set_state(kFinish);
      break;
    default: t.set_state(kDone); break;
  }
}

}  // namespace gm3::game
