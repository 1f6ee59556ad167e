// The damage brain of every boss: the fight's per-frame bookkeeping (battle and flag timers,
// the timed release of both chain sets, the damage the boss's attacks deal to the player,
// the scripts' handshakes), then the hits on the boss (arrows, the defence mode, chains shot
// onto the boss, reactions, push-back, hit points), its defeat, the hit sounds and the
// mode reset. v0 = 0 lets the framework run the mode brain this frame.
#include <algorithm>

#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/boss_common/boss_info.h"
#include "game/boss_common/boss_sounds.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/model_hierarchy/model_part.h"
#include "game/panic_arrows/arrows.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using util::Vec;

// Global variables and events of the fight.
constexpr int32_t kVarAttackHit = 5, kVarChainedPlayer = 8, kVarBossBound = 83, kVarPlayerBound = 84;
constexpr int32_t kVarHandshake = 82;
constexpr int32_t kEventNoDamage = 149, kEventScriptedDamage = 80, kEventPlayerChainsSpecial = 110;
constexpr int32_t kEventScriptedHit = 133, kEventDefeat1 = 81, kEventDefeat2 = 176, kEventArrowBonus = 137;
constexpr int32_t kEventHandshakeGo = 70, kEventHandshakeBar = 73;

// BrainInfo motion fields (s16).
constexpr uint32_t kMotionNeutral = boss_motion::kNeutral, kMotionPulled = boss_motion::kPulled,
                   kMotionBound = boss_motion::kBound, kMotionFreed = boss_motion::kFreed;
constexpr uint32_t kMotionSpecial1 = boss_motion::kSpecial1, kMotionSpecial2 = boss_motion::kSpecial2,
                   kMotionReleased = boss_motion::kReleased;
constexpr uint32_t kMotionHitFront = boss_motion::kHitFront, kMotionHitBack = boss_motion::kHitBack,
                   kMotionSide1 = boss_motion::kSideStep1, kMotionSide2 = boss_motion::kSideStep2;
constexpr uint32_t kMotionArrowFront = boss_motion::kArrowFront, kMotionArrowBack = boss_motion::kArrowBack;
constexpr uint32_t kBrainAttackDamage = 212;  // s16: attack record 2's power
// Two timer and limit pairs in the brain record, both counted in ticks by timers(): 256 runs
// against 260 while the grab is barred, 516 against 520 while the far-attack flag stands. The
// brain's initialiser sets 516 back to 0.
constexpr uint32_t kBrainTimer256 = 256, kBrainLimit260 = 260, kBrainTimer516 = 516, kBrainLimit520 = 520;
constexpr uint32_t kBrainMashSlot = 628, kBrainSeHandle = 632;

// The boss bank's hit record.
constexpr uint32_t kHitCount = 36, kHitEntries = 40, kHitEntryBytes = 12;
// A hit entry asked of the arrow search: its volume read and the call's own work, the search
// itself taking its own (bench/object_list_walks_bench.cpp BM_BossHitEntries: 8.1-9.2 ns an
// entry over 400,000 in a row, the arrow bank's hit data there with no attack hits, on a
// loaded machine), rounded up.
constexpr uint64_t kHitEntryUnits = 12;

// A chain is laid at most 200 from its anchor, but the pull is measured from the chain's end point
// to the boss's own position. The boss is pulled once that distance exceeds 300.
constexpr float kChainLength = 200.0f, kStretchLimit = 300.0f, kKindOnePush = 150.0f;
constexpr uint32_t kLosBlockBytes = 64;  // CheckLOS writes up to +52

// The working state of one frame's call. The guest addresses in it point into the caller's stack
// frame, so a Brain must not outlive that frame. The helpers read flags and chain counts from
// guest memory afresh at each use, because called game functions may change them; m0 and dist are
// taken once.
struct Brain {
  Ctx* ctx;
  GuestAddr boss, brain, b, player, hits;
  uint32_t slot;
  int32_t no;
  // The motion playing when the frame began. It is not updated after request(), so later tests
  // against it still see the old motion even when an earlier step has asked for a new one.
  int16_t m0;
  GuestAddr facing, u, los, result_byte, reaction_facing;  // guest frame slots
  float dist;
  GuestAddr arrow = 0;
  bool chain_added = false;
  // damage_a holds arrow and scripted damage, which the flags may multiply and which is added to
  // the damage-taken sum. damage_b holds the damage of other hits, which is taken off the hit
  // points as it is and left out of that sum.
  int32_t damage_a = 0, damage_b = 0;
  // reset asks defeat_and_reset to leave the trace mode for the approach; weak marks an arrow that
  // costs hit points without a reaction, so that an attack under way can go on.
  bool reset = false, weak = false, scripted = false;
  // 0 is no reaction, 1 a scripted hit, 2 an arrow, 3 any other hit; the number picks the sound in
  // defeat_and_reset.
  int reaction = 0;

  int32_t s32(GuestAddr a) const { return static_cast<int32_t>(mem_read32(a)); }
  int16_t s16(GuestAddr a) const { return static_cast<int16_t>(mem_read16(a)); }
  int32_t motion(uint32_t field) const { return s16(brain + field); }
  uint32_t flags() const { return mem_read32(b + boss_info::kFlags); }
  void set_flags(uint32_t bits) const { mem_write32(b + boss_info::kFlags, flags() | bits); }
  void clear_flags(uint32_t bits) const { mem_write32(b + boss_info::kFlags, flags() & ~bits); }
  // The sum is made on unsigned words, so a negative v subtracts by wrapping and a signed overflow
  // cannot arise.
  void add(GuestAddr a, int32_t v) const { mem_write32(a, mem_read32(a) + static_cast<uint32_t>(v)); }
  int32_t ticks() const { return gNextTicksInterval.get(); }

  void request(int32_t m) const { call_game_args(ctx, asCharacterMortionChangeRequest, no, 0, m); }
  void next(int32_t m, int32_t follow) const { call_game_args(ctx, asChangeMortionInfo_NextMortion, no, m, follow, -1); }
  void play(GuestAddr bank, int32_t se, int32_t third) const { call_game_args(ctx, SSPlaySE, bank, se, third); }
  void stop(GuestAddr bank, int32_t se, int32_t third) const { call_game_args(ctx, SSStopSE, bank, se, third); }
  // The boss is passed as the attacker, so a boss without hit points deals nothing. The amount is
  // changed on the way: 100 against a crouching player becomes 50, and under event 11 that becomes
  // 75.
  void player_damage(int32_t d) const { call_game_args(ctx, tiCalcPlayerHitPoint, d, boss); }
  bool damage_playing() const {
    call_game_args(ctx, ssAI_IsDamagePlaying, boss);
    return ctx->v0() != 0;
  }
  void to_approach() const {
    mem_write8(brain + brain::kAttackIndex, 0);
    mem_write8(brain + brain::kSubState, 0);
    mem_write32(brain + brain::kAttackTimer, 0);
    mem_write8(brain + brain::kMode, brain::kModeApproach);
  }

  // Turns the boss to the direction at v: degrees from tiGetDegFromVec, -90, +360 below 0, x182.
  void turn_to(GuestAddr v) const {
    // For example 30 degrees gives -60, then 300, and 182 x 300 = 54600 is stored. The 360 is
    // added before scaling so that a small negative angle is stored as its positive equivalent.
    call_game_args(ctx, tiGetDegFromVec, v, 2);
    int32_t a = ps2_float_to_int(ctx->f(0)) - 90;
    if (a < 0) a += 360;
    mem_write32(boss + character::kFacing, static_cast<uint32_t>(182 * a));
  }
  void mashing_release() const {
    // A slot number of -1 means none is held. The slot is given back only when
    // ControllerClatteringGet returns 0, but the hold flag and the slot number are cleared in
    // either case, so calling this without a hold does no harm to the slot.
    const int32_t slot_no = s32(brain + kBrainMashSlot);
    if (slot_no != -1) {
      call_game_args(ctx, ControllerClatteringGet, slot_no);
      if (ctx->v0() == 0) call_game_args(ctx, ControllerClatteringFree, slot_no);
    }
    clear_flags(boss_info::kFlagHold);
    mem_write32(brain + kBrainMashSlot, static_cast<uint32_t>(-1));
  }

  // A chain of the set laid from the anchor along dir x 200.0, ending where a wall cuts it.
  void fasten(uint32_t j, GuestAddr anchor_field, GuestAddr ends_field, const Vec& dir, uint32_t set) const {
    // The block at los takes the start at +0 and the wanted end at +16; when CheckLOS returns
    // non-zero the point at +32 is used instead. With an anchor at x = 0 and direction (1, 0, 0)
    // the end is x = 200, or x = 120 if that is where the line is cut.
    const GuestAddr anchor = mem_read32(b + anchor_field);
    const Vec start = util::load_vec(anchor);
    util::copy_quad(los, anchor);
    util::store_vec(los + 16, util::add_xyz(start, util::scale_xyz(dir, kChainLength)));
    call_game_args(ctx, CheckLOS, static_cast<int32_t>(s16(boss + character::kSceneNo)), los);
    const GuestAddr end = mem_read32(mem_read32(b + ends_field) + 4 * j);
    if (game_record_present(end, 16)) util::copy_quad(end, ctx->v0() != 0 ? los + 32 : los + 16);
    // This must follow the write of the end point: tiSetChainFlag lays the model through
    // tiSetChainData, which reads that same end point. In the other order the chain would be drawn
    // to the slot's previous end.
    call_game_args(ctx, tiSetChainFlag, j, 1, set);
  }
  // Gives size when every byte is taken, which is no valid slot. Both callers therefore first
  // check that the attached count is below the set's size.
  uint32_t first_free(GuestAddr bytes, uint32_t size) const {
    uint32_t j = 0;
    // bound: a byte count (the battle record's u8 chain set size, as both callers read it)
    while (j < size && mem_read8(bytes + j) != 0) ++j;
    return j;
  }
  // A chain set's state bytes are written only where they lie in the game's memory.
  static void set_state(GuestAddr bytes, uint32_t i, uint8_t v) {
    if (game_record_present(bytes + i, 1)) mem_write8(bytes + i, v);
  }
  // Clears the state bytes and the chains' events. The set's attached count and timer are left to
  // the caller, which has to zero them as well to keep them in step with the bytes.
  void release_all(GuestAddr bytes, uint32_t size, uint32_t set) const {
    for (uint32_t i = 0; i < size; ++i) {
      set_state(bytes, i, 0);
      call_game_args(ctx, tiSetChainFlag, i, 0, set);
    }
  }
  bool any_attached(GuestAddr bytes, uint32_t size) const {
    for (uint32_t i = 0; i < size; ++i)
      if (mem_read8(bytes + i) == 1) return true;
    return false;
  }
};

// Each set's timer advances while a chain of it is attached and starts again from 0 when a new
// chain is fastened, so the time runs from the latest chain. Set 1 is held while variable 83 is 1,
// set 2 while variable 84 is 1.
void timed_releases(Brain& f) {
  const GuestAddr b = f.b;
  const uint32_t size1 = mem_read8(b + boss_info::kChainSetSize1);
  if (size1 != 0 && global_variable(f.ctx, kVarBossBound) != 1) {
    const GuestAddr bytes = mem_read32(b + boss_info::kChainBytes1);
    if (f.any_attached(bytes, size1)) f.add(b + boss_info::kChainTimer1, f.ticks());
    // The level picks the release threshold and is limited to the table's last entry; being
    // compared unsigned, a negative level also reads that last entry.
    const uint32_t level = std::min<uint32_t>(mem_read32(b + boss_info::kChainLevel), boss_info::kReleaseThresholdCount - 1);
    if (f.s32(b + boss_info::kReleaseThresholds + 4 * level) < f.s32(b + boss_info::kChainTimer1)) {
      mem_write8(b + boss_info::kChainsAttached1, 0);
      mem_write32(b + boss_info::kChainTimer1, 0);
      mem_write32(b + boss_info::kBreakFreeCut, 0);
      // Each timed release raises the level by one, up to 4, or 5 for the final pursuer, so the
      // next set of chains is measured against the next threshold.
      const int32_t cap = f.slot == kBossOrvane ? 5 : 4;
      if (f.s32(b + boss_info::kChainLevel) < cap) f.add(b + boss_info::kChainLevel, 1);
      f.release_all(bytes, size1, 0);
      // A boss in its bound motion must also be let go here. Variable 83 returns to -1 because
      // hits_on_the_boss passes over ordinary hits while it is 0 or more.
      if (f.m0 == f.motion(kMotionBound)) {
        f.request(f.motion(kMotionReleased));
        f.next(f.motion(kMotionReleased), f.motion(kMotionNeutral));
        set_global_variable(f.ctx, kVarBossBound, static_cast<uint32_t>(-1));
        f.to_approach();
      }
      f.stop(boss_se::kChainBoss, 15, 1);
      f.stop(boss_se::kBind, 75, 1);
    }
  }
  const uint32_t size2 = mem_read8(b + boss_info::kChainSetSize2);
  if (size2 != 0 && global_variable(f.ctx, kVarPlayerBound) != 1) {
    const GuestAddr bytes = mem_read32(b + boss_info::kChainBytes2);
    if (f.any_attached(bytes, size2)) f.add(b + boss_info::kChainTimer2, f.ticks());
    // Set 2 has a fixed limit: at 4500 ticks the chains still hold, at 4501 they are released. The
    // two sounds stopped below are those started by the player's first and third chain.
    if (f.s32(b + boss_info::kChainTimer2) >= 4501) {
      mem_write8(b + boss_info::kChainsAttached2, 0);
      mem_write32(b + boss_info::kChainTimer2, 0);
      f.release_all(bytes, size2, 1);
      set_global_event(f.ctx, kEventPlayerChainsSpecial, false);
      f.stop(boss_se::kChain, 27, 1);
      f.stop(boss_se::kBind, 75, 2);
    }
  }
}

// Variable 5 carries the number of the attack that struck, with -1 for none. It is set back to -1
// at the end even when the player is down or event 149 is set, so a hit that did not count is
// dropped and not kept for a later frame.
void damage_to_player(Brain& f) {
  const GuestAddr b = f.b;
  int32_t n = -1;
  call_game_args(f.ctx, ssAI_IsDownPlaying, f.player);
  if (f.ctx->v0() == 0) n = global_variable(f.ctx, kVarAttackHit);
  if (n >= 0 && global_event(f.ctx, kEventNoDamage) == 0) {
    switch (f.slot) {
      case kBossOrvane: {
        int32_t damage = 0;
        if (n < 5) {
          const uint32_t size2 = mem_read8(b + boss_info::kChainSetSize2);
          // While the chain-fastened flag stands, or when the set is full, a hit numbered 0 to 4
          // adds no chain and its damage stays 0. Otherwise it costs 50 and fastens one chain, and
          // the flag then keeps following hits from adding another.
          if ((f.flags() & boss_info::kFlagChainFastened) == 0 && mem_read8(b + boss_info::kChainsAttached2) < size2) {
            set_global_variable(f.ctx, kVarChainedPlayer, static_cast<uint32_t>(n));
            const GuestAddr bytes = mem_read32(b + boss_info::kChainBytes2);
            const uint32_t j = f.first_free(bytes, size2);
            damage = 50;
            f.set_state(bytes, j, 1);
            mem_write8(b + boss_info::kChainsAttached2, static_cast<uint8_t>(mem_read8(b + boss_info::kChainsAttached2) + 1));
            // The chain is laid along the unit vector from the boss to the player, computed once
            // at the start of the frame.
            f.fasten(j, boss_info::kAnchor2, boss_info::kEndPoints2, util::load_vec(f.u), 1);
            const uint32_t attached = mem_read8(b + boss_info::kChainsAttached2);
            // The sounds depend on the count reaching exactly 1 and exactly 3, so the count must
            // be raised before this test.
            if (attached == 1) f.play(boss_se::kChain, 27, 1);
            if (attached == 3) f.play(boss_se::kBind, 75, 2);
            mem_write32(b + boss_info::kChainTimer2, 0);
          }
          f.set_flags(boss_info::kFlagChainFastened);
        }
        f.player_damage(damage);
        break;
      }
      // Hits 0 to 17 cost 150, hits 18 to 37 cost 100, and higher numbers nothing.
      case kBossMergatonM: f.player_damage(n < 18 ? 150 : n < 38 ? 100 : 0); break;
      case kBossAxe: {
        int32_t damage = 0;
        if (n == 2) damage = 150;
        else if (n == 0 || n == 1) damage = (f.flags() & boss_info::kFlagDefense) != 0 ? 150 : 100;
        f.player_damage(damage);
        break;
      }
      case kBossSeldran:
        mem_write8(b + boss_info::kAttackCounter, 0);
        if (global_variable(f.ctx, kVarAttackHit) >= 0) {
          set_global_variable(f.ctx, kVarChainedPlayer, 1);
          f.player_damage(150);
        }
        break;
      default: break;
    }
  }
  set_global_variable(f.ctx, kVarAttackHit, static_cast<uint32_t>(-1));
}

void handshakes(Brain& f) {
  const GuestAddr b = f.b;
  if (global_event(f.ctx, kEventScriptedDamage) != 0) {
    // The event is cleared before the damage is dealt, so one raising of it costs the player one
    // blow. motion() serves here simply as a signed 16-bit read of the brain record; the field is
    // a power, not a motion.
    set_global_event(f.ctx, kEventScriptedDamage, false);
    f.player_damage(f.motion(kBrainAttackDamage));
    if (f.slot == kBossPlain) f.set_flags(boss_info::kFlagSlot6A);
  }
  if (f.slot == kBossOrvane) {
    const int32_t v = global_variable(f.ctx, kVarHandshake);
    if (v == 3 || v == 13) {
      bool go = global_event(f.ctx, kEventHandshakeGo) != 0;
      if (go) {
        call_game_args(f.ctx, ssAI_IsDownPlaying, f.player);
        go = f.ctx->v0() == 0 && global_event(f.ctx, kEventNoDamage) == 0 && global_event(f.ctx, kEventHandshakeBar) == 0;
      }
      // The answer is written into the same variable: 3 becomes 4 when the player may be hit and 5
      // when not, and likewise 13 becomes 14 or 15.
      set_global_variable(f.ctx, kVarHandshake, static_cast<uint32_t>(v + (go ? 1 : 2)));
    } else if (v == 4 || v == 14) {
      // The flag halves the rate of this drain: one frame sets it, the next asks for 1 point of
      // damage and clears it again, so damage is dealt every second frame while the variable stays
      // at 4 or 14.
      if ((f.flags() & boss_info::kFlagHandshake) == 0) {
        f.set_flags(boss_info::kFlagHandshake);
      } else {
        f.player_damage(1);
        f.clear_flags(boss_info::kFlagHandshake);
      }
    }
    // Once the last chain is gone the next binding may again roll for its single action 6 in
    // tiSetModeChain_ORVANE.
    if (mem_read8(b + boss_info::kChainsAttached1) == 0) f.clear_flags(boss_info::kFlagOneShot);
  } else if (f.slot == kBossAxe && (f.flags() & boss_info::kFlagDefense) != 0) {
    // tiCheckArrowLevel needs factor x power above this number. At 100 no arrow passes by
    // strength, as the most is 1.0 x 100. At 12 a level 4 arrow binds up to distance 600 (0.625 x
    // 20 = 12.5); at 15 it must be within 200, because 0.75 x 20 is just 15.
    uint8_t resistance = 100;
    if (f.m0 == 81 || f.m0 == 82) resistance = 12;
    else if (mem_read8(b + boss_info::kChainsAttached1) != 0) resistance = 15;
    mem_write8(b + boss_info::kChainResistance, resistance);
  }
}

void timers(Brain& f) {
  const GuestAddr b = f.b, brain = f.brain;
  const int32_t t = f.ticks();
  f.add(b + boss_info::kBattleTimer, t);
  f.add(brain + brain::kAttackTimer, t);
  f.add(b + boss_info::kRunTimer, t);
  f.add(b + boss_info::kSideStepTimer, t);
  const uint8_t mode = mem_read8(brain + brain::kMode);

  // The bar on special actions runs out in ticks, but its clock stands still during the special,
  // side-step and freed motions and once the sub-state reaches 3, so time spent in those does not
  // shorten it.
  if ((f.flags() & boss_info::kFlagSpecialBarred) != 0 && static_cast<int8_t>(mem_read8(brain + brain::kSubState)) < 3) {
    const int16_t m = f.m0;
    const bool paused = m == f.motion(kMotionSpecial1) || m == f.motion(kMotionSpecial2) || m == f.motion(kMotionSide1) ||
                        m == f.motion(kMotionSide2) || m == f.motion(kMotionFreed) || (f.slot == kBossMergatonM && m == 62);
    if (!paused) {
      f.add(b + boss_info::kBarTimer, t);
      if (f.s32(b + boss_info::kBarLimit) < f.s32(b + boss_info::kBarTimer)) f.clear_flags(boss_info::kFlagSpecialBarred);
    }
  }
  if (mode != brain::kModeAttack && (f.flags() & boss_info::kFlagFarAttack) != 0) {
    f.add(brain + kBrainTimer516, t);
    if (f.s32(brain + kBrainLimit520) < f.s32(brain + kBrainTimer516)) f.clear_flags(boss_info::kFlagFarAttack);
  }
  // Shared by the final pursuer and BRUK. The timer is zeroed as the bar ends, so the next bar
  // counts from 0; the attack mode pauses it.
  auto grab_timer = [&]() {
    if (mode != brain::kModeAttack && (f.flags() & boss_info::kFlagGrabBarred) != 0) {
      f.add(brain + kBrainTimer256, t);
      if (f.s32(brain + kBrainLimit260) < f.s32(brain + kBrainTimer256)) {
        mem_write32(brain + kBrainTimer256, 0);
        f.clear_flags(boss_info::kFlagGrabBarred);
      }
    }
  };
  if (f.slot == kBossOrvane) {
    grab_timer();
    // For the final pursuer this field runs down, and stops while the hold flag is set. For
    // MERGATON_M the same field runs up, below, so its meaning depends on the slot.
    if ((f.flags() & boss_info::kFlagHold) == 0 && (f.flags() & boss_info::kFlagCountdown) != 0) f.add(b + boss_info::kCountdown, -t);
  }
  if (f.slot == kBossMergatonM && mode == brain::kModeTrace && static_cast<int8_t>(mem_read8(brain + brain::kAttackIndex)) == 2) {
    f.add(b + boss_info::kCountdown, t);
    const int32_t c = f.s32(b + boss_info::kCountdown);
    // The elapsed trace time is told to the scripts in steps: 599 ticks gives 0, 600 gives 1 and
    // 1200 gives 2.
    set_global_variable(f.ctx, kVarHandshake, c < 600 ? 0 : c < 1200 ? 1 : 2);
    if (global_variable(f.ctx, 3) < 5) {
      mem_write32(b + boss_info::kTraceTimer5, 0);
    } else {
      // The limit is chosen once from the distance at the start of the count, and the flag keeps
      // it from being chosen again. At distance 450 it is 165 ticks, even if the boss then comes
      // closer. When it runs out the flag is cleared, so the next count takes a new limit.
      if ((f.flags() & boss_info::kFlagTrace5B) == 0) {
        const float d = f.dist;
        const int32_t limit = d < 400.0f ? 150 : d < 500.0f ? 165 : d < 600.0f ? 180 : d < 800.0f ? 210 : d < 1000.0f ? 240 : 270;
        mem_write32(b + boss_info::kTraceLimit5, static_cast<uint32_t>(limit));
        f.set_flags(boss_info::kFlagTrace5B);
      }
      f.add(b + boss_info::kTraceTimer5, t);
      if (f.s32(b + boss_info::kTraceLimit5) < f.s32(b + boss_info::kTraceTimer5)) {
        f.set_flags(boss_info::kFlagTrace5A);
        f.clear_flags(boss_info::kFlagTrace5B);
        mem_write32(b + boss_info::kTraceTimer5, 0);
      }
    }
  }
  if (f.slot == kBossBruk) grab_timer();
}



// The slot's sound for a defeat (code 0) or a reaction code 1..3, or none.
struct SlotSounds {
  uint32_t slot;
  GuestAddr bank;
  int32_t defeat, scripted, arrow, other;  // -1 none
};
// A reaction sound of -1 is skipped, but the defeat column is played without that test, so a new
// row needs a real number there. A slot with no row gets no sounds at all.
constexpr SlotSounds kSounds[] = {
    {kBossOrvane, boss_se::kOrvane, 18, 12, 12, 12},   {kBossMergatonM, boss_se::kMergaton, 14, 14, 14, 14},
    {kBossPlain, boss_se::kMergaton, 16, -1, 16, -1},  {kBossAxe, boss_se::kAxe, 17, 16, -1, 16},
    {kBossSeldran, boss_se::kSeldran, 15, 13, 12, 13}, {kBossBruk, boss_se::kBruk, 10, 16, 15, 16},
};
const SlotSounds* sounds_of(uint32_t slot) {
  for (const SlotSounds& s : kSounds)
    if (s.slot == slot) return &s;
  return nullptr;
}

// The reaction facing and motion of a hit by direction: at the front the negated direction.
int32_t face_the_hit(Brain& f, GuestAddr dir, uint32_t front_motion, uint32_t back_motion) {
  // A negative product means the hit travels against the boss's facing, so it came from the front.
  // With facing (0, 0, 1) and direction (0, 0, -1) the product is -1 and the reaction facing
  // becomes (0, 0, 1), towards the source. From behind, the boss is instead faced along the hit's
  // direction.
  const float d = util::inner_product(f.ctx, f.facing, dir);
  if (d < 0.0f) {
    util::store_vec(f.reaction_facing, util::scale_xyz(util::load_vec(dir), -1.0f));
    return f.motion(front_motion);
  }
  call_game_args(f.ctx, gaCopyVectorXYZ, f.reaction_facing, dir);
  return f.motion(back_motion);
}

// The frame without a hit: 1 keeps the mode brain waiting while a damage motion plays or a chain
// has just pulled the boss back, 0 lets it run.
uint32_t no_hits(Brain& f) {
  const GuestAddr b = f.b;
  if (f.damage_playing()) {
    // A reaction cancels the damage an interrupted attack still had waiting, which would otherwise
    // be dealt as soon as an attack landed.
    mem_write32(b + boss_info::kPendingDamage, 0);
    if (f.slot == kBossOrvane && (f.flags() & boss_info::kFlagRoarPending) != 0) {
      f.add(b + boss_info::kRoarTimer, f.ticks());
      // The count was started by a hit in the trace mode with a limit of 150 ticks. It advances
      // only during the damage motion, and clearing the flag makes the sound play once.
      if (f.s32(b + boss_info::kRoarLimit) < f.s32(b + boss_info::kRoarTimer)) {
        f.play(boss_se::kChain, 24, boss_se::kThird);
        f.clear_flags(boss_info::kFlagRoarPending);
      }
    }
    return 1;
  }
  if (f.s32(f.player + character::kHp) < 1) return 0;
  const bool chain_motion = f.m0 == f.motion(kMotionFreed) || f.m0 == f.motion(kMotionReleased) ||
                            f.m0 == f.motion(kMotionPulled) || f.m0 == f.motion(kMotionBound);
  // The pull is not tested while one of the chain motions is already playing, which would restart
  // it frame after frame, nor while the boss is committed to an action.
  if (mem_read8(b + boss_info::kChainsAttached1) != 0 && !chain_motion && (f.flags() & boss_info::kFlagCommitted) == 0) {
    const uint32_t size = mem_read8(b + boss_info::kChainSetSize1);
    const GuestAddr bytes = mem_read32(b + boss_info::kChainBytes1), ends = mem_read32(b + boss_info::kEndPoints1);
    // bound: a byte count (the battle record's u8 chain set size)
    for (uint32_t i = 0; i < size; ++i) {
      const GuestAddr end = attached_chain_end(bytes, ends, i);
      if (end == 0) continue;
      // The vector runs from the chain's end to the boss, so the boss is turned away from that
      // end. With the end at the origin and the boss at (0, 0, 400) the length 400 exceeds 300 and
      // the facing is (0, 0, 1). The first overstretched chain settles the frame.
      const Vec v = util::sub_xyz(util::load_vec(f.boss + character::kPos), util::load_vec(end));
      const float length = ps2_sqrt(util::square_sum(v));
      if (!(length > kStretchLimit)) continue;
      util::store_vec(f.reaction_facing, util::scale_xyz(v, util::fdiv(1.0f, length)));
      f.turn_to(f.reaction_facing);
      f.request(f.motion(kMotionPulled));
      f.next(f.motion(kMotionPulled), f.motion(kMotionNeutral));
      f.mashing_release();
      f.clear_flags(boss_info::kFlagNoDamageSum);
      mem_write32(b + boss_info::kArrowHits, 0);
      mem_write32(b + boss_info::kDamageTaken, 0);
      mem_write32(b + boss_info::kBattleTimer, 0);
      f.clear_flags(boss_info::kFlagOrvaneNormal);
      f.to_approach();
      mem_write32(b + boss_info::kPendingDamage, 0);
      return 1;
    }
    return 0;
  }
  return f.damage_playing() ? 1 : 0;
}


// Returns 0 when the arrow took effect. When the defence mode dealt with it, bit 8 is set above
// the result byte, so that a result of 0 can still be told from an arrow that took effect; the
// caller strips the bit.
uint32_t arrow_hit(Brain& f, GuestAddr arrow_rec) {
  const GuestAddr b = f.b;
  const GuestAddr dir = arrow_rec + arrow::kDir;
  const int32_t d = mem_read16(arrow_rec + arrow::kDamage);
  const uint32_t level = mem_read8(arrow_rec + arrow::kLevel);
  const uint32_t kind = mem_read8(arrow_rec + arrow::kKind);
  f.add(b + boss_info::kArrowHits, 1);
  if ((f.flags() & boss_info::kFlagDefense) != 0) {
    // The defence routine is picked from a guest table by the current mode index and receives the
    // boss, the arrow and the address of the result byte. A non-zero v0 ends the arrow here, with
    // no damage, chain or push, though it has already been counted as a hit.
    mem_write8(f.result_byte, 0);
    f.ctx->set_a0(f.boss);
    f.ctx->set_a1(arrow_rec);
    f.ctx->set_a2(f.result_byte);
    call_guest_from_data(f.ctx, mem_read32(kTiDefenseMode + 4 * mem_read32(b + boss_info::kDefenseModeIndex)),
                         "the boss's damage brain");
    if (f.ctx->v0() != 0) return 0x100u | mem_read8(f.result_byte);
  }
  f.damage_a += d;
  if (level >= mem_read8(b + boss_info::kStrongArrowLevel)) f.add(b + boss_info::kStrongArrowHits, 1);
  const uint32_t size1 = mem_read8(b + boss_info::kChainSetSize1);
  if (mem_read8(b + boss_info::kChainsAttached1) < size1) {
    // tiCheckArrowLevel takes the distance in f12, so it has to be set before the call. A level 4
    // arrow at distance 500 has strength 0.625 x 20 = 12.5 against the boss's chain resistance.
    f.ctx->set_f(12, f.dist);
    call_game_args(f.ctx, tiCheckArrowLevel, level);
    if (f.ctx->v0() != 0) {
      const GuestAddr bytes = mem_read32(b + boss_info::kChainBytes1);
      const uint32_t j = f.first_free(bytes, size1);
      f.chain_added = true;
      mem_write8(b + boss_info::kChainsAttached1, static_cast<uint8_t>(mem_read8(b + boss_info::kChainsAttached1) + 1));
      f.set_state(bytes, j, 1);
      f.fasten(j, boss_info::kAnchor1, boss_info::kEndPoints1, util::load_vec(dir), 0);
      // A new chain restarts the release timer for the whole set, so the older chains hold longer
      // too.
      mem_write32(b + boss_info::kChainTimer1, 0);
      if (mem_read8(b + boss_info::kChainsAttached1) == 1) f.play(boss_se::kChainBoss, 15, 1);
      f.reset = true;
    }
  }
  // A positive product means the arrow flies the way the boss faces, so it struck from behind:
  // damage 40 becomes 120. The flag also forces a reaction in the test below, and is cleared
  // there.
  if (f.slot == kBossAxe && util::inner_product(f.ctx, f.facing, dir) > 0.0f) {
    f.damage_a *= 3;
    f.set_flags(boss_info::kFlagArrowFromBehind);
  }
  if (level < mem_read8(b + boss_info::kReactArrowLevel) && !f.chain_added &&
      (f.flags() & boss_info::kFlagArrowFromBehind) == 0 && kind != 1) {
    f.weak = true;
  } else {
    f.clear_flags(boss_info::kFlagArrowFromBehind);
    const int32_t reaction = face_the_hit(f, dir, kMotionArrowFront, kMotionArrowBack);
    f.request(reaction);
    int32_t follow = f.motion(kMotionNeutral);
    // The surround test is made only when this arrow added a chain and at least three are
    // attached. If it succeeds, the bound motion follows the reaction, and variable 83 becomes 0,
    // which makes later ordinary hits pass without effect.
    if (mem_read8(b + boss_info::kChainsAttached1) >= 3 && f.chain_added && kind != 1) {
      call_game_args(f.ctx, tiCheckPlayerINChains, f.boss);
      if (f.ctx->v0() != 0) {
        follow = f.motion(kMotionBound);
        set_global_variable(f.ctx, kVarBossBound, 0);
        f.play(boss_se::kBind, 75, 1);
      }
    }
    f.next(reaction, follow);
    f.reaction = 2;
    if ((f.slot == kBossBruk || f.slot == kBossOrvane) && mem_read8(f.brain + brain::kMode) == brain::kModeTrace) f.reset = true;
    f.turn_to(f.reaction_facing);
  }
  Vec push = util::load_vec(dir);
  // The height is dropped without scaling the vector back to length 1, so a steep arrow pushes
  // less: direction (0.6, -0.8, 0) with distance 150 moves the boss 90. Weak arrows push as well.
  push.y = 0.0f;
  const float distance = kind == 1 ? kKindOnePush : mem_read_f32(b + boss_info::kPushBack + 4 * std::min<uint32_t>(level, 5));
  util::store_vec(f.boss + character::kPos,
                  util::add_xyz(util::load_vec(f.boss + character::kPos), util::scale_xyz(push, distance)));
  return 0;
}

// Runs after the hit points are reduced. The mode is read again after the defeat part, which may
// have changed it to the return mode; the branches for trace, attack and approach then no longer
// apply.
uint32_t defeat_and_reset(Brain& f) {
  const GuestAddr b = f.b, brain = f.brain;
  const SlotSounds* sounds = sounds_of(f.slot);
  if (f.s32(f.boss + character::kHp) < 1) {
    // A weak arrow asked for no reaction when it struck, so if it proves fatal the hit motion is
    // requested now, with motion 0 to follow.
    if (f.weak && f.arrow != 0) {
      const int32_t m = face_the_hit(f, f.arrow + arrow::kDir, kMotionHitFront, kMotionHitBack);
      f.request(m);
      f.next(m, 0);
      f.turn_to(f.reaction_facing);
    }
    call_game_args(f.ctx, SdStopSE, mem_read32(brain + kBrainSeHandle));
    if (sounds != nullptr) f.play(sounds->bank, sounds->defeat, boss_se::kThird);
    f.mashing_release();
    // The defeat events and the return mode are set only while the player still has hit points, so
    // a boss falling together with the player does not announce a victory.
    if (f.s32(f.player + character::kHp) >= 1) {
      set_global_event(f.ctx, kEventDefeat1, true);
      set_global_event(f.ctx, kEventDefeat2, true);
      mem_write8(brain + brain::kMode, brain::kModeReturn);
    }
  } else {
    if (f.reaction != 0) call_game_args(f.ctx, SdStopSE, mem_read32(brain + kBrainSeHandle));
    if (sounds != nullptr) {
      const int32_t se = f.reaction == 1 ? sounds->scripted : f.reaction == 2 ? sounds->arrow : f.reaction == 3 ? sounds->other : -1;
      if (se >= 0) f.play(sounds->bank, se, boss_se::kThird);
    }
  }
  const uint8_t mode = mem_read8(brain + brain::kMode);
  // A break-free action interrupted by a hit is counted; from two on, tiSetModeChain_AXE2 chooses
  // from its other table. The flag is cleared so that one action is counted once.
  auto break_free_cut = [&]() {
    f.mashing_release();
    if ((f.flags() & boss_info::kFlagBreakFree) != 0) {
      f.clear_flags(boss_info::kFlagBreakFree);
      f.add(b + boss_info::kBreakFreeCut, 1);
    }
  };
  if (mode == brain::kModeTrace) {
    if (f.reset) {
      mem_write8(brain + brain::kAttackIndex, 0);
      mem_write8(brain + brain::kSubState, 0);
      mem_write32(brain + brain::kAttackTimer, 0);
      for (uint32_t fld : {boss_info::kBattleTimer, boss_info::kSideStepTimer, boss_info::kArrowHits, boss_info::kStrongArrowHits})
        mem_write32(b + fld, 0);
      mem_write8(b + boss_info::kAttackCounter, 0);
      mem_write32(b + boss_info::kDamageTaken, 0);
      mem_write8(brain + brain::kMode, brain::kModeApproach);
    }
    f.clear_flags(boss_info::kFlagCommitted);
    if (f.slot == kBossOrvane) {
      mem_write32(b + boss_info::kRoarTimer, 0);
      mem_write32(b + boss_info::kRoarLimit, 150);
      f.set_flags(boss_info::kFlagRoarPending);
    } else if (f.slot == kBossMergatonM) {
      f.clear_flags(boss_info::kFlagTrace5A);
    } else if (f.slot == kBossAxe) {
      f.clear_flags(boss_info::kFlagNoDamageSum);
    } else if (f.slot == kBossSeldran || f.slot == kBossBruk) {
      // Undoes any chain resistance set during the trace by restoring the stored reset value.
      mem_write8(b + boss_info::kChainResistance, mem_read8(b + boss_info::kChainResistanceReset));
      if (f.slot == kBossBruk) f.clear_flags(boss_info::kFlagArrowDouble);
    }
  } else if (mode == brain::kModeAttack) {
    if (f.weak) return f.damage_playing() ? 1 : 0;
    break_free_cut();
    f.to_approach();
    f.clear_flags(boss_info::kFlagCommitted);
    if (f.slot == kBossPlain) f.clear_flags(boss_info::kFlagSlot6A | boss_info::kFlagArrowTriple);
    if (f.slot == kBossAxe) f.clear_flags(boss_info::kFlagNoDamageSum);
  } else if (mode == brain::kModeApproach) {
    if (f.slot == kBossSeldran && mem_read8(b + boss_info::kChainsAttached1) != 0) f.set_flags(boss_info::kFlagOneShot);
    // A weak arrow leaves the approach running, except for the axe boss in sub-state 2, which is
    // interrupted by it as by a strong one.
    if (f.weak && !(f.slot == kBossAxe && mem_read8(brain + brain::kSubState) == 2)) return f.damage_playing() ? 1 : 0;
    break_free_cut();
    mem_write8(brain + brain::kAttackIndex, 0);
    mem_write8(brain + brain::kSubState, 0);
    mem_write32(brain + brain::kAttackTimer, 0);
    f.clear_flags(boss_info::kFlagCommitted);
  }
  return 1;
}

uint32_t hits_on_the_boss(Brain& f) {
  const GuestAddr b = f.b;
  uint32_t count = 0;
  if (global_variable(f.ctx, kVarBossBound) == 4) {
    count = 1;
    f.scripted = true;
    // Value 4 requests a scripted hit. It is consumed before the bound test below, which would
    // otherwise take the 4 for a bound boss and throw the hit away.
    set_global_variable(f.ctx, kVarBossBound, static_cast<uint32_t>(-1));
  } else if (f.hits != 0) {
    const int32_t n = f.s32(f.hits + kHitCount);
    count = n <= 0 ? 0 : static_cast<uint32_t>(n);
  }
  if (count == 0) return no_hits(f);
  if (global_variable(f.ctx, kVarBossBound) >= 0) return 1;
  if (f.scripted) {
    f.damage_a += f.s32(b + boss_info::kScriptedHitDamage);
    f.request(f.motion(kMotionHitFront));
    f.next(f.motion(kMotionHitFront), f.motion(kMotionNeutral));
    mem_write8(b + boss_info::kChainsAttached1, 0);
    mem_write32(b + boss_info::kChainTimer1, 0);
    f.release_all(mem_read32(b + boss_info::kChainBytes1), mem_read8(b + boss_info::kChainSetSize1), 0);
    set_global_event(f.ctx, kEventScriptedHit, true);
    f.stop(boss_se::kChainBoss, 15, 1);
    f.stop(boss_se::kBind, 75, 1);
    f.reaction = 1;
    f.reset = true;
  } else {
    const GuestAddr entries = mem_read32(f.hits + kHitEntries);
    // The walk takes the whole signed count, up to where the entries leave game memory, each
    // entry asking for the arrow that struck it (the search over the arrow bank's hits once an
    // entry, as the game makes it). A walk the frame's work share ends finds no arrow.
    const uint32_t walk = hit_list_walk(entries, kHitEntryBytes, static_cast<int32_t>(count));
    for (uint32_t i = 0; i < walk && f.arrow == 0; ++i) {
      if (!work_take(kHitEntryUnits, "tiBrain_Damage_BOSS1")) break;
      call_game_args(f.ctx, asAttackedArrowInformation, mem_read32(entries + kHitEntryBytes * i));
      f.arrow = f.ctx->v0();
    }
    if (f.arrow == 0) {
      // A hit that is no arrow costs points only when the boss is not already in its bound or hit
      // motions, so contact lasting several frames is not charged again during the reaction.
      if (f.m0 != f.motion(kMotionBound) && f.m0 != f.motion(kMotionHitFront) && f.m0 != f.motion(kMotionHitBack)) {
        f.damage_b += f.s32(b + boss_info::kOtherHitDamage);
        f.request(f.motion(kMotionHitFront));
        f.next(f.motion(kMotionHitFront), f.motion(kMotionNeutral));
        f.reaction = 3;
        f.reset = true;
      }
    } else {
      const uint32_t guarded = arrow_hit(f, f.arrow);
      if (guarded != 0) return guarded & 0xFF;
    }
  }
  // The order matters: with both flags set, damage 40 becomes 80, then 240, and event 137 adds 100
  // after the multiplication for 340.
  if ((f.flags() & boss_info::kFlagArrowDouble) != 0) f.damage_a *= 2;
  if ((f.flags() & boss_info::kFlagArrowTriple) != 0) f.damage_a *= 3;
  if (global_event(f.ctx, kEventArrowBonus) != 0) f.damage_a += 100;
  if ((f.flags() & boss_info::kFlagNoDamageSum) == 0) f.add(b + boss_info::kDamageTaken, f.damage_a);
  f.add(f.boss + character::kHp, -f.damage_a);
  f.add(f.boss + character::kHp, -f.damage_b);
  return defeat_and_reset(f);
}

}  // namespace

void tiBrain_Damage_BOSS1(Ctx* ctx) {
  // The frame holds the three vectors and the result byte in its first 96 bytes and the CheckLOS
  // block after them; it must live until the last helper has returned.
  util::Frame frame(ctx, 96 + kLosBlockBytes);
  Brain f{};
  f.ctx = ctx;
  f.boss = ctx->a0();
  f.brain = mem_read32(f.boss + character::kBrain);
  f.b = boss_record();
  f.slot = mem_read8(f.b + boss_info::kSlot);
  f.no = static_cast<int8_t>(mem_read8(f.boss + character::kSlotNo));
  f.player = player_character();
  ctx->set_v0(0);
  // A boss, brain, battle or player record that cannot be there: no bookkeeping, no hits.
  if (!game_record_present(f.boss, character::kBytes) || !game_record_present(f.brain, brain::kBytes) ||
      !boss_record_present() || !game_record_present(f.player, character::kBytes))
    return;
  f.facing = frame.at(0);
  f.u = frame.at(16);
  f.reaction_facing = frame.at(32);
  f.result_byte = frame.at(48);
  f.los = frame.at(96);
  // Taken before anything below can request another motion, so that all steps of the frame judge
  // the same one.
  f.m0 = f.s16(f.boss + character::kCurrentMotion);
  const int32_t bank = f.s16(f.boss + character::kShapeBank);
  if (bank >= 0 && bank < static_cast<int32_t>(kBankCount)) {
    const GuestAddr header = All_table_TBL.get(static_cast<uint32_t>(bank));
    f.hits = header == 0 ? 0 : mem_read32(header + bank_table::kHitData);
  } else {
    static LogOnce logged;
    if (logged.first()) {
      log_printf("tiBrain_Damage_BOSS1: the boss's bank %d is outside the bank table; no hits are read", bank);
    }
  }
  call_game_args(ctx, tiGetCharaDirection, f.facing, f.boss);
  const Vec d = util::sub_xyz(util::load_vec(f.player + character::kPos), util::load_vec(f.boss + character::kPos));
  // The reciprocal length gives both results: for a difference of (300, 0, 400) it is 1/500, the
  // unit vector is (0.6, 0, 0.8) and the distance 500.
  const float r = util::reciprocal_root(d);
  const Vec u = util::scale_xyz(d, r);
  mem_write_f32(f.u, u.x);
  mem_write_f32(f.u + 4, u.y);
  mem_write_f32(f.u + 8, u.z);
  f.dist = util::fdiv(1.0f, r);

  timed_releases(f);
  // Comes after the timed release so that chains let go in this same frame already count as gone,
  // and the boss leaves the freed motion at once.
  if (f.m0 == f.motion(kMotionFreed) && mem_read8(f.b + boss_info::kChainsAttached1) == 0) f.request(f.motion(kMotionNeutral));
  // Damage waiting from an attack is dealt when the attack lands and zeroed straight away, so one
  // attack cannot charge the player again on the next frame.
  if (mem_read32(f.boss + character::kAttackLanded) != 0 && mem_read32(f.b + boss_info::kPendingDamage) != 0) {
    f.player_damage(f.s32(f.b + boss_info::kPendingDamage));
    mem_write32(f.b + boss_info::kPendingDamage, 0);
  }
  damage_to_player(f);
  // Precedes the hits because it sets the axe boss's chain resistance, which an arrow striking in
  // this frame is measured against. The hits come last, as their result is the v0 the framework
  // sees.
  handshakes(f);
  timers(f);
  const uint32_t result = hits_on_the_boss(f);
  ctx->set_v0(result);
}

// A defeated boss goes back to motion 0 (one request a frame until it plays).
void tiBrain_Return_BOSS1(Ctx* ctx) {
  // Once motion 0 is playing nothing more is requested, so the motion is not restarted.
  const GuestAddr boss = ctx->a0();
  if (static_cast<int16_t>(mem_read16(boss + character::kCurrentMotion)) != 0)
    call_game_args(ctx, asCharacterMortionChangeRequest, static_cast<int8_t>(mem_read8(boss + character::kSlotNo)), 0, 0);
}

}  // namespace gm3::game
