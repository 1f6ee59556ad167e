// Attack mode of the type-1 brain: choosing a strike from the attack table (by weighted
// chance for the situation, by the motion already requested, or the special and close-range
// attacks), and the attack brain that closes in, strikes, chains strikes and reacts when the
// motion system disarms the monster.
#include <cstdint>

#include "game/animation/animation.h"
#include "game/camera/cam_record.h"
#include "game/functions.h"
#include "game/monster_brains/brain_steps.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace brain1_steps;
namespace ae = attack_entry;

constexpr uint32_t kStrikeChainEvent = 214;
constexpr uint32_t kCrowdedEvent = 3;
constexpr uint32_t kHoldEvent = 138;
constexpr float kLargeRoom = 36000.0f;
constexpr int32_t kNarrowedArc = 8192;
constexpr int32_t kSpecialPeriod = 50;
constexpr int32_t kStopDelay = 300;
constexpr float kWalkAgain = 50.0f;
constexpr float kReactRange = 400.0f;
constexpr float kRaisedPoint = 180.0f;
constexpr float kScreenMargin = 30.0f;
constexpr uint32_t kGameCamera = 6;
constexpr float kDisarmedPanic = 1.6f;
constexpr float kStrikePanic = 1.8f;
constexpr int32_t kChainWindow = 100;
// Character 3's motion 40: it keeps facing the player for its first 271 ticks.
constexpr int32_t kTurningMonster = 3, kTurningMotion = 40, kTurningTicks = 271, kTurningStep = 1820;

GuestAddr target_of(int32_t n) { return character_record(static_cast<int16_t>(n)); }
int16_t player_no() { return static_cast<int16_t>(Player_BankID.get()); }
bool armed(GuestAddr c) { return mem_read32(c + character::kAttackLanded) != 0; }
void arm(GuestAddr c) { mem_write32(c + character::kAttackLanded, 1); }
bool crowded(Ctx* ctx) { return ai::global_event(ctx, kCrowdedEvent); }
bool low_posture(Ctx* ctx, GuestAddr t) {
  return plays(ctx, ssAI_IsBendPlaying, t) || plays(ctx, ssAI_IsDownPlaying, t);
}

// The reach and arc of an entry for the frame (global event 3 gives the other pair).
void reach_and_arc(Ctx* ctx, GuestAddr e, float* r, int32_t* a) {
  if (!crowded(ctx)) {
    *r = mem_read_f32(e + ae::kAttackRange);
    *a = mem_read16(e + ae::kAttackAngle);
  } else {
    *r = mem_read_f32(e + ae::kAttackRangeEv3);
    *a = mem_read16(e + ae::kAttackAngleEv3);
  }
}

// The room of the target is large when the product of its grid cell sizes exceeds 36000.0.
// A bank outside the tables, or one without data or hit data, has no size: not large.
bool large_room(GuestAddr b) {
  const uint32_t bank = mem_read8(b + kPlayerBank);
  if (bank >= kBankCount) return false;
  const GuestAddr table = All_table_TBL.get(bank);
  if (table == 0) return false;
  const GuestAddr hit = mem_read32(table + bank_table::kHitData);
  if (hit == 0) return false;
  const float x = mem_read_f32(hit + 664);
  const float z = mem_read_f32(hit + 668);
  return ai::fmul(z, x) > kLargeRoom;
}

int32_t set_attack_mode(Ctx* ctx, GuestAddr c, GuestAddr t, int32_t kind) {
  const GuestAddr b = brain_record(c);
  if (b == 0) return -1;
  arm(c);
  mem_write8(b + kMode, kModeAttack);
  mem_write8(b + kSubState, 0);
  mem_write8(b + kPlayerBank, mem_read8(t + character::kSceneNo));
  mem_write32(b + kPlayerRoomHash, room_word(t));
  mem_write8(b + kChainPending, 0);
  ai::remove_event(ctx, kStrikeChainEvent);
  int32_t picked = -1;
  switch (kind) {
    case 1: {
      const bool large = large_room(b);
      if (low_posture(ctx, t)) {
        picked = weighted_pick(ctx, c, b, ae::kWeightLow, false);
      } else {
        ai::Frame frame(ctx, 16);
        const float d = distance_and_direction(c, t, frame.at(0));
        if (mem_read_f32(b + kFarRange) < d)
          picked = weighted_pick(ctx, c, b, ae::kWeightFar, false);
        else if (crowded(ctx))
          picked = weighted_pick(ctx, c, b, ae::kWeightEv3, false);
        else if (large)
          picked = weighted_pick(ctx, c, b, ae::kWeightLargeRoom, false);
        else
          picked = weighted_pick(ctx, c, b, ae::kWeight, true);
      }
      break;
    }
    case -1: {
      mem_write32(b + kAttackTimer, 0);
      int32_t k = static_cast<int16_t>(mem_read16(c + character::kMotionRequests0));
      if (k == -1) k = motion_field(b, kStartMotion);
      const uint32_t n = attack_entries(b);
      // bound: a fixed table's size (the 8 attack slots of the brain record)
      for (uint32_t i = 0; i < n; ++i) {
        if (static_cast<int32_t>(mem_read8(ae::entry(b, i) + ae::kMotion)) == k) {
          picked = static_cast<int32_t>(i);
          break;
        }
      }
      break;
    }
    case 0:
      mem_write32(b + kAttackTimer, 0);
      mem_write8(b + kSpecialState, 0);
      break;
    default:
      break;
  }
  mem_write8(b + kAttackIndex, static_cast<uint8_t>(picked));
  if (picked != -1) mem_write8(b + kSpecialState, 0);
  return 0;
}

int32_t set_special_attack(Ctx* ctx, GuestAddr c, GuestAddr t) {
  const GuestAddr b = brain_record(c);
  if (b == 0) return -1;
  arm(c);
  ai::Frame frame(ctx, 16);
  const GuestAddr u = frame.at(0);
  const float d = distance_and_direction(c, t, u);
  const uint32_t n = attack_entries(b);
  int32_t special = -1;
  // bound: a fixed table's size (the 8 attack slots of the brain record)
  for (uint32_t i = 0; i < n && special == -1; ++i) {
    if (mem_read8(ae::entry(b, i) + ae::kSpecialWeight) != 0) special = static_cast<int32_t>(i);
  }
  float r = 0.0f;
  int32_t a = 0;
  if (special != -1) reach_and_arc(ctx, ae::entry(b, static_cast<uint32_t>(special)), &r, &a);
  if (special != -1 && r > d && ask(ctx, ssAI_IsTrgWithinAngle, u, c, a - kNarrowedArc) == 0) {
    // Within reach but outside the narrowed arc: the special attack by its own chance.
    if (!low_posture(ctx, t)) {
      const int32_t w = mem_read8(ae::entry(b, static_cast<uint32_t>(special)) + ae::kSpecialWeight);
      if (ai::roll(ctx, (w * 100) / 16)) {
        mem_write8(b + kAttackIndex, static_cast<uint8_t>(special));
        mem_write8(b + kSpecialState, 1);
      }
    }
    return 0;
  }
  if (mem_read_f32(b + kCloseRange) > d && !low_posture(ctx, t)) {
    const int32_t i = weighted_pick(ctx, c, b, ae::kSpecialNearWeight, true);
    if (i != -1) {
      mem_write8(b + kAttackIndex, static_cast<uint8_t>(i));
      if (static_cast<int32_t>(mem_read8(ae::entry(b, static_cast<uint32_t>(i)) + ae::kMotion)) !=
          motion_field(b, kEndArg)) {
        mem_write8(b + kSpecialState, 1);
      }
    }
  }
  return 0;
}

// ---- The attack brain -------------------------------------------------------------------------

struct Frame {
  Ctx* ctx;
  GuestAddr c, b, p;
  GuestAddr u;  // the unit direction to the player, in the brain's stack frame
};

void strike(const Frame& f, int32_t motion) {
  request(f.ctx, f.c, motion);
  chain(f.ctx, f.c, motion, motion_field(f.b, kAttackMotion));
  play_rate(f.ctx, f.c, motion_field(f.b, kAttackMotion), mem_read8(f.b + kAttackPlayRate));
}
void walk(const Frame& f) {
  request(f.ctx, f.c, motion_field(f.b, kAttackMotion));
  play_rate(f.ctx, f.c, motion_field(f.b, kAttackMotion), mem_read8(f.b + kAttackPlayRate));
}
void turn(const Frame& f) { call_game_args(f.ctx, ssAI_CompCharaDir, f.c, f.u, s32_at(f.b + kTurnStep) / 4, 0); }
bool waiting(const Frame& f) { return plays(f.ctx, ssAI_IsWaitPlaying, f.c); }
bool walking(const Frame& f) { return plays(f.ctx, ssAI_IsForwardPlaying, f.c); }
bool walking_or_turning(const Frame& f) { return walking(f) || plays(f.ctx, ssAI_IsRotationPlaying, f.c); }
void stop(const Frame& f) {
  mem_write32(f.b + kAttackTimer, static_cast<uint32_t>(s32_at(f.b + kAttackInterval) - kStopDelay));
  request(f.ctx, f.c, motion_field(f.b, kEndArg));
}

// Is either of the monster's position and the point above it on screen?
bool on_screen(const Frame& f) {
  ai::Frame points(f.ctx, 32);
  const ai::Vec pos = ai::load_vec(f.c + character::kPos);
  ai::store_vec(points.at(0), pos);
  ai::store_vec(points.at(16), {pos.x, ai::fadd(pos.y, kRaisedPoint), pos.z, pos.w});
  for (uint32_t at : {0u, 16u}) {
    f.ctx->set_f(12, kScreenMargin);
    if (ask(f.ctx, ssPointCheckWithinScreen, points.at(at), Cam.addr(kGameCamera)) != 0) return true;
  }
  return false;
}

void count_and_turn(const Frame& f) {
  const int32_t ticks = gNextTicksInterval.get();
  mem_write32(f.b + kAttackTimer, static_cast<uint32_t>(s32_at(f.b + kAttackTimer) + ticks));
  mem_write32(f.b + kSpecialTimer, static_cast<uint32_t>(s32_at(f.b + kSpecialTimer) + ticks));
  if (walking_or_turning(f)) turn(f);
}

void choose(const Frame& f) {
  const float d = distance_and_direction(f.c, f.p, f.u);
  const GuestAddr b = f.b;
  if (!armed(f.c)) {
    arm(f.c);
    const int32_t i = attack_index(b);
    if (i != -1) {
      // Disarmed by the motion system: the entry's after-strike motion may follow, and a near
      // monster in view frightens the player and shakes the pad.
      const GuestAddr e = ae::entry(b, static_cast<uint32_t>(i));
      const int32_t post = mem_read8(e + ae::kPostStrikeMotion);
      if (post != 0 && ai::roll(f.ctx, (s8_at(b + kPostStrikeChance) * 100) / 16)) strike(f, post);
      if (d < kReactRange && on_screen(f)) {
        panic(f.ctx, f.c, e, kDisarmedPanic);
        vibrate(f.ctx);
      }
      mem_write8(b + kAttackIndex, 0xFF);
      return;
    }
  }
  if (plays(f.ctx, ssAI_IsPostAttackPlaying, f.c)) return;
  if (s32_at(b + kSpecialTimer) >= kSpecialPeriod) {
    mem_write32(b + kSpecialTimer, static_cast<uint32_t>(s32_at(b + kSpecialTimer) - kSpecialPeriod));
    if (s8_at(b + kSpecialState) == 0) call_game_args(f.ctx, ssAI_SetSpecialAttack, f.c, player_no());
  }
  const int32_t interval = s32_at(b + kAttackInterval);
  if (s32_at(b + kAttackTimer) >= interval) {
    mem_write32(b + kAttackTimer, static_cast<uint32_t>(s32_at(b + kAttackTimer) - interval));
    if (s8_at(b + kSpecialState) != 1) {
      mem_write8(b + kAttackIndex, 0xFF);
      call_game_args(f.ctx, ssAI_SetAttackMode, f.c, player_no(), 1);
    }
  }
  if (plays(f.ctx, ssAI_IsDoorOpenPlaying, f.p) || ai::global_event(f.ctx, kHoldEvent)) {
    if (!waiting(f)) request(f.ctx, f.c, motion_field(b, kEndArg));
    turn(f);
    return count_and_turn(f);
  }
  const int32_t i = attack_index(b);
  if (i == -1) {
    mem_write8(b + kAttackIndex, 0xFF);
    const float close = mem_read_f32(b + kCloseRange);
    if (d < close) {
      if (walking(f)) return stop(f);
    } else if (d >= ai::fadd(close, kWalkAgain) && waiting(f)) {
      return walk(f);
    }
    return count_and_turn(f);
  }
  const GuestAddr e = ae::entry(b, static_cast<uint32_t>(i));
  const int32_t motion = mem_read8(e + ae::kMotion);
  if (motion == motion_field(b, kEndArg)) {
    if (waiting(f)) return count_and_turn(f);
    return stop(f);
  }
  if (s8_at(b + kSpecialState) == 1) {
    strike(f, motion);
    mem_write8(b + kSpecialState, 2);
    return;
  }
  if (waiting(f)) walk(f);
  float r;
  int32_t a;
  reach_and_arc(f.ctx, e, &r, &a);
  if (ask(f.ctx, ssAI_IsTrgWithinAngle, f.u, f.c, a) != 0 && r > d) {
    strike(f, motion);
    if (s32_at(e + ae::kChainAttack) != 0) ai::raise_event(f.ctx, kStrikeChainEvent);
    return;
  }
  count_and_turn(f);
}

void strike_on(const Frame& f) {
  const GuestAddr b = f.b;
  if (ask(f.ctx, ssAI_AXE_IsThrowing, f.c) != 0) {
    if (plays(f.ctx, ssAI_IsAttackPlaying, f.c)) return;
    distance_and_direction(f.c, f.p, f.u);
    if (walking_or_turning(f)) turn(f);
    return;
  }
  const int32_t i = attack_index(b);
  if (i == -1) {
    mem_write8(b + kAttackIndex, 0xFF);
    mem_write8(b + kChainPending, 0);
    ai::remove_event(f.ctx, kStrikeChainEvent);
    return;
  }
  const GuestAddr e = ae::entry(b, static_cast<uint32_t>(i));
  const int32_t playing = static_cast<int16_t>(mem_read16(f.c + character::kCurrentMotion));
  const int32_t t = s32_at(f.c + character::kPlayPos);
  const int32_t length = s32_at(f.c + character::kPlayLen);
  const GuestAddr info = mortion_info::entry(mem_read32(f.c + character::kMotionInfo), playing);
  const int32_t mark = s32_at(info + mortion_info::kFuncEnd);
  const int32_t chained = s32_at(e + ae::kChainAttack);
  if (chained == 0) {
    // A single strike: at its tick mark, while still armed, the follow-up and the panic.
    mem_write8(b + kChainPending, 0);
    ai::remove_event(f.ctx, kStrikeChainEvent);
    if (t <= mark && mem_read32(f.c + character::kAttackLanded) == 1) {
      const int32_t follow = mem_read8(e + ae::kFollowMotion);
      if (follow != 0) {
        chain(f.ctx, f.c, playing, follow);
        chain(f.ctx, f.c, follow, motion_field(b, kAttackMotion));
        play_rate(f.ctx, f.c, motion_field(b, kAttackMotion), mem_read8(b + kAttackPlayRate));
      }
      panic(f.ctx, f.c, e, kStrikePanic);
      mem_write8(b + kAttackIndex, 0xFF);
    } else if (number_of(f.c) == kTurningMonster && playing == kTurningMotion && t < kTurningTicks) {
      distance_and_direction(f.c, f.p, f.u);
      call_game_args(f.ctx, ssAI_CompCharaDir, f.c, f.u, kTurningStep, 1);
    }
    return;
  }
  // A chained strike: the next entry starts in the last 100 ticks.
  mem_write8(b + kChainPending, 1);
  ai::raise_event(f.ctx, kStrikeChainEvent);
  if (t < length - kChainWindow) return;
  if (!armed(f.c)) {
    panic(f.ctx, f.c, e, kDisarmedPanic);
    vibrate(f.ctx);
  } else {
    panic(f.ctx, f.c, e, kStrikePanic);
  }
  distance_and_direction(f.c, f.p, f.u);
  mem_write8(b + kAttackIndex, static_cast<uint8_t>(chained));
  const int32_t next = attack_index(b);
  if (next == -1) {
    mem_write8(b + kAttackIndex, 0xFF);
    return;
  }
  const GuestAddr e2 = ae::entry(b, static_cast<uint32_t>(next));
  if (mem_read8(e2 + ae::kWeightLow) != 0 &&
      (!low_posture(f.ctx, f.p) ||
       ask(f.ctx, ssAI_IsTrgWithinAngle, f.u, f.c, mem_read16(e2 + ae::kAttackAngle)) == 0)) {
    mem_write8(b + kAttackIndex, 0xFF);
    return;
  }
  strike(f, mem_read8(e2 + ae::kMotion));
}

}  // namespace

// ssAI_SetAttackMode(monster, target number, kind): attack mode with a strike chosen by kind
// (1 by chance, -1 the requested motion, 0 none). 0, or -1 for a target of no character record.
void ssAI_SetAttackMode(Ctx* ctx) {
  if (!target_valid(static_cast<int16_t>(ctx->s32(kA1)), TargetSetter::kAttack, "ssAI_SetAttackMode"))
    return ctx->set_v0(static_cast<uint32_t>(-1));
  ctx->set_v0(static_cast<uint32_t>(set_attack_mode(ctx, ctx->a0(), target_of(ctx->s32(kA1)), ctx->s32(kA2))));
}

// ssAI_SetSpecialAttack(monster, target number): may choose the special or a close-range
// attack. 0, or -1 for a target of no character record.
void ssAI_SetSpecialAttack(Ctx* ctx) {
  if (!target_valid(static_cast<int16_t>(ctx->s32(kA1)), TargetSetter::kSpecialAttack, "ssAI_SetSpecialAttack"))
    return ctx->set_v0(static_cast<uint32_t>(-1));
  ctx->set_v0(static_cast<uint32_t>(set_special_attack(ctx, ctx->a0(), target_of(ctx->s32(kA1)))));
}

// ssBrain_Attack1(monster): the attack brain's frame.
void ssBrain_Attack1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  if (!bank_drawn(c, scene_bank(b))) {
    if (!plays(ctx, ssAI_IsWaitPlaying, c)) request(ctx, c, motion_field(b, kEndArg));
    if (s8_at(b + kShown) != 0) {
      call_game_args(ctx, ssAI_MonsterDraw, c, 0);
      mem_write8(b + kShown, 0);
    }
    return;
  }
  if (plays(ctx, ssAI_IsPreAttackPlaying, c)) return;
  const GuestAddr p = player();
  if (p == 0) return;  // no player to strike at: the brain waits
  ai::Frame frame(ctx, 16);
  const Frame f{ctx, c, b, p, frame.at(0)};
  if (!plays(ctx, ssAI_IsAttackPlaying, c) && ask(ctx, ssAI_AXE_IsThrowing, c) == 0 &&
      mem_read8(b + kChainPending) == 0) {
    choose(f);
  } else {
    strike_on(f);
  }
}

}  // namespace gm3::game
