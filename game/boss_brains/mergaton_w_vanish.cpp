// The vanish of the female boss of the pair (motion 57). On its first frame after the lead-in
// she moves: beside the player (once the battle value reaches 6, by chance, when the player
// stands and the spot is clear) or to a warp point, the next in the list or the one nearest the
// player. The vanish may start her special attack; otherwise it plays a voice by chance. She
// then hides for a drawn time and notes where the player stands. In every frame of the vanish
// she shows again once her hidden time is up, and she is turned to face the player.
#include "game/boss_brains/mergaton_w.h"
#include "game/boss_common/boss_sounds.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using namespace boss_change;
using namespace mergaton_w;
using util::Vec;

constexpr const char* kWho = "tiBrain_Attack_BOSS_MERGATON_W";
constexpr int32_t kBesideValue = 6;  // battle value from which she may land beside the player
constexpr float kRaise = 30.0f, kSideReach = 200.0f, kSideLanding = 120.0f;
constexpr float kNearLanding = 300.0f, kDrift = 60.0f;
constexpr int32_t kLongStay = 901;
constexpr int32_t kDegreesToAngle = 182;
// tiGetDegFromVec's selector: the heading in the horizontal plane (y taken as 0).
constexpr uint32_t kHorizontal = 2;
// The CheckLOS query block (from, to, hit point, hit word) and the rotation matrix.
constexpr uint32_t kFrameBytes = 144, kQuery = 0, kQueryTo = 16, kSide = 64, kMatrix = 80;

enum class Rule { kNext, kNearest };

// Each warp point the nearest-point search looks at takes its cost from the frame's work share:
// the battle record's 32-bit count of point pointers is bounded by memory alone, and nine AI
// slots may each name a list of millions. Measured on the optimised build over points scattered
// over memory, each read out of the cache (the frame of nine vanishes over 2 million of them in
// mergaton_w_test), rounded up: a pointer read, its point read and its distance measured.
constexpr uint64_t kWarpPointUnits = 20;

GroupLogOnce g_no_warp_said{boss_change::g_reports}, g_bad_point_said{boss_change::g_reports};

float distance(const Vec& a, const Vec& b) { return ps2_sqrt(util::square_sum(util::sub_xyz(a, b))); }
Vec position(GuestAddr chr) { return util::load_vec(chr + character::kPos); }

bool bending(const Frame& f) {
  call_game_args(f.ctx, ssAI_IsBendPlaying, f.p);
  return f.ctx->v0() != 0;
}

int32_t draw(Ctx* ctx, int32_t n) {
  call_game_args(ctx, tnRand, n);
  return ctx->v0_s32();
}

void say_no_warp(GuestAddr i) {
  if (!g_no_warp_said.first()) return;
  log_printf("%s: %d warp points listed at %08X; she vanishes where she stands", kWho, s32_at(i + kWarpCount),
             mem_read32(i + kWarpList));
}

// Rule N takes the point after the last one, rule Q the one nearest the player (the lower index
// on a tie, the next one when that is the last one used); she moves onto it (all four floats).
// Without points, or with a list or a point outside the game's memory, she does not move.
void warp(const Frame& f, Rule rule) {
  const int32_t count = s32_at(f.i + kWarpCount);
  const GuestAddr list = mem_read32(f.i + kWarpList);
  if (count <= 0 || !game_record_present(list, 4, static_cast<uint32_t>(count))) {
    say_no_warp(f.i);
    return;
  }
  const int64_t last = s32_at(f.i + kLastWarp);
  int64_t index = -1;
  if (rule == Rule::kNext) {
    index = ((last + 1) % count + count) % count;
  } else {
    const Vec at = position(f.p);
    float best = 0.0f;
    // The share is spent: the nearest point of those looked at so far.
    for (int32_t k = 0; k < count && work_take(kWarpPointUnits, kWho); ++k) {
      const GuestAddr point = mem_read32(list + 4u * static_cast<uint32_t>(k));
      if (!game_record_present(point, 16)) continue;
      const float e = distance(at, util::load_vec(point));
      if (index < 0 || e < best) {
        index = k;
        best = e;
      }
    }
    if (index == last) index = (index + 1) % count;
  }
  const GuestAddr point = index < 0 ? 0 : mem_read32(list + 4u * static_cast<uint32_t>(index));
  if (index < 0 || !game_record_present(point, 16)) {
    if (g_bad_point_said.first()) {
      log_printf("%s: warp point %d of the list at %08X lies at %08X, outside the game's memory; she does not move", kWho,
                 static_cast<int32_t>(index), list, point);
    }
    if (index >= 0) mem_write32(f.i + kLastWarp, static_cast<uint32_t>(index));
    return;
  }
  mem_write32(f.i + kLastWarp, static_cast<uint32_t>(index));
  util::copy_quad(f.c + character::kPos, point);
}

// Step A: the move. From battle value 6 on she first tries the spot 120 to the side of the
// player (a side drawn from 60, 300 or about 180 degrees of the player's facing).
void move(const Frame& f) {
  if (s32_at(f.i + kBattleValue) < kBesideValue) {
    warp(f, Rule::kNext);
    return;
  }
  util::Frame stack(f.ctx, kFrameBytes);
  Vec from = position(f.p);
  from.y = util::fadd(from.y, kRaise);
  const int32_t r = draw(f.ctx, 10);
  const uint32_t angle = r <= 2 ? 10920 : r <= 5 ? 54600 : 32760;
  call_game_args(f.ctx, tiGetCharaDirection, stack.at(kSide), f.p);
  util::matrix_call(f.ctx, gaSetRotMatrixY, stack.at(kMatrix), angle);
  const Vec side = util::transform(util::load_vec(stack.at(kSide)), stack.at(kMatrix));
  util::store_vec(stack.at(kQuery), from);
  util::store_vec(stack.at(kQueryTo), util::add_xyz(from, util::scale_xyz(side, kSideReach)));
  const int32_t r2 = draw(f.ctx, 10);
  if (!bending(f) && r2 <= 1) {
    call_game_args(f.ctx, CheckLOS, room_of(f.c), stack.at(kQuery));
    if (f.ctx->v0() == 0) {
      util::store_vec(f.c + character::kPos, util::add_xyz(from, util::scale_xyz(side, kSideLanding)));
      return;
    }
  }
  warp(f, r2 >= 5 ? Rule::kNext : Rule::kNearest);
}

// Step B: the vanish count and the special attack, else a voice by chance; the vanish's
// follow-up. k vanishes make a special attack (4 once she has lost half her hit points, else
// 6); a landing within 300 of the player neither starts it nor uses up the count.
void count_vanish(const Frame& f) {
  int32_t vanishes = static_cast<int32_t>(mem_read32(f.i + kVanishes) + 1u);
  mem_write32(f.i + kVanishes, static_cast<uint32_t>(vanishes));
  call_game_args(f.ctx, tiCalcHPRate, f.c);
  const int32_t k = f.ctx->f(0) <= 0.5f ? 4 : 6;
  const Vec at = position(f.p);
  const float g = distance(util::load_vec(f.i + kPlayerAtVanish), at);
  const float d2 = distance(at, position(f.c));
  if (d2 <= kNearLanding && vanishes % k == 0) {
    vanishes -= 1;
    mem_write32(f.i + kVanishes, static_cast<uint32_t>(vanishes));
  }
  const bool alive = hp_of(f.p) > 0;
  if (alive && d2 > kNearLanding && vanishes != 0 &&
      (vanishes % k == 0 || (!bending(f) && g < kDrift && s32_at(f.i + kStayTime) >= kLongStay))) {
    f.voice(boss_se::kMergaton, kSeSpecial);
    set_flags(f.i, kFlagSpecialRuns);
    set_global_variable(f.ctx, kVarSpecial, 0);
    f.follow(kVanish, kSpecialStart);
    mem_write32(f.i + kSpecialCount, 0);
    mem_write32(f.i + kVanishes, 0);
    return;
  }
  if (alive) {
    const int32_t r = draw(f.ctx, 10);
    if (r <= 2) {
      f.voice(boss_se::kMergaton, kSeVanish);
    } else if (r <= 5) {
      const GuestAddr bank = second_voice_bank();
      if (bank != 0) f.voice(bank, kSeVanish2);
    }
  }
  f.follow(kVanish, param_motion(f.b, kNeutralMotion));
}

// Step C: hiding for a drawn time; the player's position is noted.
void hide(const Frame& f) {
  mem_write32(f.i + kHiddenTime, 0);
  mem_write32(f.i + kHideLength, static_cast<uint32_t>(hide_length_of_draw(draw(f.ctx, 8))));
  call_game_args(f.ctx, TrgCharacterDraw, 0, f.n);
  util::copy_quad(f.i + kPlayerAtVanish, f.p + character::kPos);
  f.set_step(0);
}

}  // namespace

namespace mergaton_w {

void run_vanish(const Frame& f) {
  if (f.step() == 3) {
    move(f);
    count_vanish(f);
    hide(f);
  }
  // Step D: she shows again once the hidden time passes its length, while the player lives.
  if ((mem_read32(f.c + character::kCharFlags) & character::kDrawn) == 0 &&
      s32_at(f.i + kHideLength) < s32_at(f.i + kHiddenTime)) {
    if (hp_of(f.p) < 1) return;
    call_game_args(f.ctx, TrgCharacterDraw, 1, f.n);
    mem_write32(f.i + kStayTime, 0);
    mem_write32(f.i + kStayLimitIndex, static_cast<uint32_t>(draw(f.ctx, 7)));
  }
  // Step E: she faces the player: the heading of u in whole degrees, 182 angle units a degree.
  call_game_args(f.ctx, tiGetDegFromVec, f.u, kHorizontal);
  const int32_t h = ps2_float_to_int(f.ctx->f(0));
  mem_write32(f.c + character::kFacing, (static_cast<uint32_t>(h) - 90u) * static_cast<uint32_t>(kDegreesToAngle));
}

}  // namespace mergaton_w

}  // namespace gm3::game
