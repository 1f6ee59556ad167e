// The AXE boss's Trace brain: the charge straight ahead until a wall is near or the boss has
// run far enough from the charge point, then the aim at the player and the aimed attack (in
// the second phase perhaps the special attack 55), and the watch for the scripts' release
// signal while an attack plays.
#include "game/ai_framework/brain_info.h"
#include "game/boss_brains/axe_brain_steps.h"
#include "game/boss_common/boss_info.h"
#include "game/boss_common/boss_sounds.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

constexpr int16_t kMotionAboutTurn = 19;
constexpr int16_t kMotionAimedAttack = 47, kMotionSpecialAttack = 55, kMotionOtherAttack = 43;
// These are the values of the mark B +385. The AXE's special hand-over enters Trace with 0 after
// it has requested an evasion motion and with 1 when the evasion is held back or blocked;
// tiBrain_ChgTrace_BOSS_AXE waits for -1 before it leaves the mode.
constexpr int8_t kCharge = 0, kAim = 1, kCommitted = -1;
constexpr int32_t kVarRelease = 82;
constexpr int32_t kSeSpecialAttack = 10;
constexpr float kChargeRange = 500.0f, kWallProbe = 100.0f, kProbeHeight = 30.0f;

// The frame: u at +0, the facing at +16, the line-of-sight block (52 bytes) at +32.
constexpr uint32_t kFrameBytes = 96, kU = 0, kFacing = 16, kLos = 32;

}  // namespace

// The current motion is tested before the mark, so a playing attack or about-turn decides the
// frame whatever the mark says. With the mark at -1 and none of those motions playing, nothing
// happens here.
void tiBrain_Trace_BOSS_AXE(Ctx* ctx) {
  const GuestAddr boss = ctx->a0();
  const GuestAddr player = axe_brain::player_record("tiBrain_Trace_BOSS_AXE");
  if (player == 0) return;
  const GuestAddr brain = axe_brain::brain_record(boss);
  if (brain == 0 || !axe_brain::battle_present()) return;
  const GuestAddr b = boss_record();
  const int16_t m = static_cast<int16_t>(mem_read16(boss + character::kCurrentMotion));
  const int8_t s = static_cast<int8_t>(mem_read8(brain + brain::kAttackIndex));
  const int32_t no = static_cast<int8_t>(mem_read8(boss + character::kSlotNo));
  const int32_t step = static_cast<int32_t>(mem_read32(brain + brain::kTurnStep));
  util::Frame frame(ctx, kFrameBytes);
  const GuestAddr u = frame.at(kU), facing = frame.at(kFacing), los = frame.at(kLos);

  if (m == kMotionSpecialAttack || m == kMotionAimedAttack || m == kMotionOtherAttack) {
    axe_brain::unit_vector(u, boss + character::kPos, player + character::kPos);
    // The boss keeps turning to the player during the attack for as long as this flag is set. The
    // release below clears it after this turn, so the tracking stops from the next frame.
    if ((mem_read32(b + boss_info::kFlags) & boss_info::kFlagNoDamageSum) != 0)
      call_game_args(ctx, ssAI_CompCharaDir, boss, u, step, 1);
    // The signal is used once: variable 82 goes back to -1, so the counters and the damage total
    // are cleared on one frame only and can build up again during the rest of the attack.
    if (global_variable(ctx, kVarRelease) == 1) {
      set_global_variable(ctx, kVarRelease, static_cast<uint32_t>(-1));
      mem_write32(b + boss_info::kFlags, mem_read32(b + boss_info::kFlags) & ~boss_info::kFlagNoDamageSum);
      mem_write32(b + boss_info::kBattleTimer, 0);
      mem_write32(b + boss_info::kArrowHits, 0);
      mem_write8(b + boss_info::kAttackCounter, 0);
      mem_write32(b + boss_info::kDamageTaken, 0);
    }
    // The mark becomes -1 once an attack motion is current, not when it is requested. The change
    // brain therefore cannot end the mode between the request and the start of the attack.
    mem_write8(brain + brain::kAttackIndex, static_cast<uint8_t>(kCommitted));
    return;
  }
  // The about-turn must play out first; otherwise an aim that still sees the player behind would
  // request motion 19 again on each frame.
  if (m == kMotionAboutTurn) return;

  if (s == kAim) {
    axe_brain::unit_vector(u, boss + character::kPos, player + character::kPos);
    call_game_args(ctx, tiGetCharaDirection, facing, boss);
    const float c = util::inner_product(ctx, u, facing);
    // With unit vectors c is the cosine of the angle to the player: 0.99 is about 8 degrees and
    // -0.8 about 143. So c = 0.5 turns by the brain's step, c = -0.9 requests the about-turn, and
    // only c of 0.99 or more goes on to attack.
    if (c < 0.99f) {
      if (c < -0.8f) call_game_args(ctx, asCharacterMortionChangeRequest, no, 0, kMotionAboutTurn);
      else call_game_args(ctx, ssAI_CompCharaDir, boss, u, step, 0);
      return;
    }
    // The number is drawn before the flag test, so each aimed attack uses one draw even when the
    // special attack cannot be chosen.
    call_game_args(ctx, tnRand, 10);
    const int32_t r = ctx->v0_s32();
    int32_t attack = kMotionAimedAttack;
    if ((mem_read32(b + boss_info::kFlags) & boss_info::kFlagDefense) != 0) {
      call_game_args(ctx, tiCalcHPRate, boss);
      const float h = ctx->f(0);
      // The comparisons are strict: an hp rate of exactly 0.9 already gives 2. At 0.85, r of 0 or
      // 1 picks motion 55; at 0.5 or below, r up to 6 does.
      const int32_t chances = h > 0.9f ? 0 : h > 0.8f ? 2 : h > 0.5f ? 5 : 7;
      if (r < chances) {
        call_game_args(ctx, SSPlaySE, boss_se::kAxe, kSeSpecialAttack, boss_se::kThird);
        mem_write32(brain + brain::kWork632, ctx->v0());
        attack = kMotionSpecialAttack;
      }
    }
    call_game_args(ctx, asCharacterMortionChangeRequest, no, 0, attack);
    call_game_args(ctx, asChangeMortionInfo_NextMortion, no, attack,
                   static_cast<int32_t>(static_cast<int16_t>(mem_read16(brain + brain::kMotions))), -1);
    // This flag stays set until tiBrain_ChgTrace_BOSS_AXE ends the mode.
    mem_write32(b + boss_info::kFlags, mem_read32(b + boss_info::kFlags) | boss_info::kFlagCommitted);
    return;
  }

  if (s == kCharge) {
    const util::Vec d = util::sub_xyz(util::load_vec(b + boss_info::kPlayerPoint), util::load_vec(boss + character::kPos));
    // The distance is taken from the point stored at the hand-over, so a player who moves during
    // the charge does not change where it ends.
    if (ps2_sqrt(util::square_sum(d)) >= kChargeRange) {
      mem_write8(brain + brain::kAttackIndex, static_cast<uint8_t>(kAim));
      return;
    }
    util::Vec start = util::load_vec(boss + character::kPos);
    start.y = util::fadd(start.y, kProbeHeight);
    call_game_args(ctx, tiGetCharaDirection, facing, boss);
    const util::Vec f = util::load_vec(facing);
    util::store_vec(los, start);
    // The end is built from the raised start, so both ends carry the 30. A boss at the origin
    // facing +z probes from (0, 30, 0) to (0, 30, 100).
    util::store_vec(los + 16, util::add_xyz(start, util::scale_xyz(f, kWallProbe)));
    call_game_args(ctx, CheckLOS, static_cast<int32_t>(static_cast<int16_t>(mem_read16(boss + character::kSceneNo))), los);
    // A wall changes only the mark; the turn and the run request below still happen on this frame,
    // and the aim starts on the next.
    if (ctx->v0() == 1) mem_write8(brain + brain::kAttackIndex, static_cast<uint8_t>(kAim));
    // The target direction is the boss's own facing, which keeps the charge straight instead of
    // following the player.
    call_game_args(ctx, ssAI_CompCharaDir, boss, facing, step, 1);
    const int16_t run = static_cast<int16_t>(mem_read16(brain + brain::kMotions + 6));
    // This is parameter motion 3, the same one the special hand-over requests or queues, so a
    // charge already in that motion needs no new request.
    if (m != run) call_game_args(ctx, asCharacterMortionChangeRequest, no, 0, static_cast<int32_t>(run));
  }
}

}  // namespace gm3::game
