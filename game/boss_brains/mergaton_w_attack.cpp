// The Attack brain of the female boss of the pair, the mode she keeps for the whole battle.
// While none of her busy motions plays she strikes a player within 150 in front of her (40 or
// 43 by chance, 46 at a player who is down), or turns toward the player round obstacles, and
// once her stay time passes its limit she starts the lead-in of a vanish. Her strikes keep her
// turned toward the player for a while and go on into their continuation when they hit; the
// continuations and the lead-in chain into the vanish 57 (mergaton_w_vanish.cpp); motions 63
// and 64 wait for the end of her special attack and end it.
#include "game/animation/animation.h"
#include "game/boss_brains/mergaton_w.h"
#include "game/boss_common/boss_sounds.h"
#include "game/functions.h"
#include "game/main/main_loop.h"
#include "game/main/trigger_calls.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace mergaton_w {
void Frame::voice(GuestAddr bank, int32_t effect) const {
  call_game_args(ctx, SSPlaySE, bank, effect, boss_se::kThird);
  mem_write32(b + kVoiceHandle, ctx->v0());
}
}  // namespace mergaton_w

namespace {

using namespace boss_change;
using namespace mergaton_w;

constexpr const char* kWho = "tiBrain_Attack_BOSS_MERGATON_W";
constexpr float kReach = 150.0f;
constexpr int32_t kWideDraw = 8;  // tnRand(16) from here on picks strike 43
constexpr int32_t kStayOver = 99999999;

GroupLogOnce g_bad_limit_said{boss_change::g_reports};

// The entry of strike s.
uint32_t entry_of(int32_t s) { return s == kStrike ? kEntryStrike : s == kStrikeWide ? kEntryWide : kEntryDown; }

bool in_cone(const Frame& f, uint32_t k) {
  call_game_args(f.ctx, ssAI_IsTrgWithinAngle, f.u, f.c, mem_read16(f.entry(k) + kEntryCone));
  return f.ctx->v0() != 0;
}

void turn(const Frame& f, uint32_t flag) {
  call_game_args(f.ctx, ssAI_CompCharaDir, f.c, f.u, mem_read32(f.b + kTurnStep), flag);
}

void start_strike(const Frame& f, int32_t s) {
  const GuestAddr e = f.entry(entry_of(s));
  f.request(s);
  f.follow(s, kLeadIn);
  mem_write32(e + kEntryTicks, 0);
  mem_write32(f.i + boss_info::kPendingDamage, mem_read16(e + kEntryValue));
  clear_flags(f.i, kFlagContinued);
  f.set_step(1);
}

// The stay limit the battle record's index picks; a limit outside the game's memory starts nothing.
bool stay_over(const Frame& f) {
  const GuestAddr limit = f.i + kStayLimits + 4u * mem_read32(f.i + kStayLimitIndex);
  if (!game_record_present(limit, 4)) {
    if (g_bad_limit_said.first()) {
      log_printf("%s: stay limit %d lies at %08X, outside the game's memory; she starts no vanish", kWho,
                 s32_at(f.i + kStayLimitIndex), limit);
    }
    return false;
  }
  return s32_at(limit) < s32_at(f.i + kStayTime);
}

// None of her busy motions plays: strike, or turn toward the player; then the stay limit.
void free_frame(const Frame& f) {
  if (f.d <= kReach && in_cone(f, kEntryStrike)) {
    call_game_args(f.ctx, ssAI_IsDownPlaying, f.p);
    if (f.ctx->v0() == 0) {
      call_game_args(f.ctx, tnRand, 16);
      const int32_t s = f.ctx->v0_s32() >= kWideDraw ? kStrikeWide : kStrike;
      if (in_cone(f, entry_of(s))) start_strike(f, s);
    } else if (in_cone(f, kEntryDown)) {
      start_strike(f, kStrikeDown);
    }
  } else {
    call_game_args(f.ctx, tiAvoidObject, f.u, f.c, f.i + boss_info::kAvoidWork);
    turn(f, f.ctx->v0() & 0xFF);
  }
  if (stay_over(f)) {
    f.request(kLeadIn);
    f.set_step(1);
  }
}

// Strike s plays: she turns below its limit; its first hit sends it on into s + 1.
void striking(const Frame& f, int32_t s) {
  const GuestAddr e = f.entry(entry_of(s));
  const int32_t ticks = static_cast<int32_t>(mem_read32(e + kEntryTicks) + static_cast<uint32_t>(gNextTicksInterval.get()));
  mem_write32(e + kEntryTicks, static_cast<uint32_t>(ticks));
  if (ticks < s32_at(e + kEntryTurnLimit)) turn(f, 1);
  if (mem_read32(f.c + character::kAttackLanded) != 0 && !flag_set(f.i, kFlagContinued)) {
    set_flags(f.i, kFlagContinued);
    f.follow(s, s + 1);
  }
}

// A continuation plays while the strike's step is still 1: its sound, then on into the lead-in.
void continuing(const Frame& f) {
  if (f.step() != 1) return;
  f.voice(boss_se::kMergaton, kSeContinuation);
  f.follow(f.m, kLeadIn);
  f.follow(kLeadIn, kLeadIn);
  f.set_step(f.step() + 1);
}

void leading_in(const Frame& f) {
  if (f.step() != 1 && f.step() != 2) return;
  f.follow(kLeadIn, kVanish);
  f.set_step(3);
}

void special_waiting(const Frame& f) {
  if (global_variable(f.ctx, kVarSpecial) != kSpecialOver && !flag_set(f.i, kFlagSpecialEnd)) return;
  clear_flags(f.i, kFlagSpecialEnd);
  f.request(kSpecialEnd);
  f.follow(kSpecialEnd, param_motion(f.b, kNeutralMotion));
}

}  // namespace

void tiBrain_Attack_BOSS_MERGATON_W(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record(kWho);
  if (i == 0) return;
  const GuestAddr p = player_record(kWho);
  if (p == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  // The way to the player: the offset over x, y and z divided by its length d.
  const util::Vec offset = util::sub_xyz(util::load_vec(p + character::kPos), util::load_vec(c + character::kPos));
  const float d = ps2_sqrt(util::square_sum(offset));
  util::Frame stack(ctx, 16);
  util::store_vec(stack.at(0), {util::fdiv(offset.x, d), util::fdiv(offset.y, d), util::fdiv(offset.z, d),
                                mem_read_f32(p + character::kPos + 12)});
  const Frame f{ctx, c, b, i, p, stack.at(0), number_of(c), motion_of(c), d};
  switch (f.m) {
    case kVanish: run_vanish(f); break;
    case kLeadIn: leading_in(f); break;
    case kStrikeDown + 1:
    case kStrikeWide + 1:
    case kStrike + 1: continuing(f); break;
    case kSpecialEnd:
      clear_flags(i, kFlagSpecialRuns);
      mem_write32(i + kStayTime, static_cast<uint32_t>(kStayOver));
      break;
    case kSpecialWait: special_waiting(f); break;
    case kStrikeDown:
    case kStrikeWide:
    case kStrike: striking(f, f.m); break;
    case 19: case 20: case 42: case 45: case 48: case kSpecialStart: break;  // busy, no handler
    default: free_frame(f); break;
  }
}

}  // namespace gm3::game
