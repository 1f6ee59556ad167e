// Ghost brain set-up: the three ghost initialisers that the brain-set command calls, the
// nearest pole of a ghost's pole list, and whether the player may be approached at all.
#include <cstdint>

#include "game/functions.h"
#include "game/ghost_brains/ghost_brain.h"
#include "game/ghost_brains/ghost_steps.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace ghost;

constexpr int32_t kDegreeUnits = 182;  // whole degrees in 16-bit angle units
constexpr uint32_t kMatrixBytes = 64;
// The nearest-pole walk measures every pole the list's count names, up to where its array leaves
// guest RAM (2^23 addresses); the list is game data in the heap, so its count may name far more
// than its one builder (a script command of at most 253 part numbers) ever writes, and every
// ghost's brain walks it each time it looks for its pole. Each pole measured takes its cost from
// the frame's work share, and the walk ends with the nearest found so far where the share is
// spent. A pole measured (its address read and checked, the distance by reciprocal square root),
// on the optimised build with each pole's vector at a place of its own over 13 MiB, every read
// missing the caches (trigger_walks_bench BM_NearestPoleScattered: 89 ns; 30 when one vector is
// named again and again), rounded up.
constexpr uint64_t kPoleUnits = 90;

// The writes that end every initialiser: the start motion, the ghost bank, the play rate of
// motion 3 and its step.
void start_common(Ctx* ctx, GuestAddr c, GuestAddr b) {
  request_motion(ctx, c, static_cast<int16_t>(mem_read16(b + kStartMotion)));
  call_game_args(ctx, SSLoadSE, ghost_se_bank.addr(), 0);
  mem_write8(b + kRate, 100);
  mem_write32(b + kRateStep, 5);
  ctx->set_v0(0);
}

void copy_quad(GuestAddr dst, GuestAddr src) { store_fvector(dst, load_fvector(src)); }

}  // namespace

// tiBrain_Init1(c): the wandering ghost: home, a first wander target in a random direction at
// the wander distance, a first decision after 600 ticks
void tiBrain_Init1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  mem_write16(b + kCaught, 0);
  mem_write32(b + kDecideInterval, 600);
  mem_write32(b + kDecideTicks, 0);
  copy_quad(b + kHome, c + character::kPos);
  {
    ai::Frame frame(ctx, kMatrixBytes);
    const GuestAddr m = frame.at(0);
    const int32_t a = random(ctx, 360) * kDegreeUnits;
    call_game_args(ctx, gaSetRotMatrixY, m, a);
    const Vec h = util::transform(ai::load_vec(ghost_init_heading.addr()), m);
    const Vec home = ai::load_vec(b + kHome);
    const float reach = f32_at(b + kWanderDist);
    ai::store_vec(b + kTarget, {ai::fadd(ai::fmul(h.x, reach), home.x), ai::fadd(ai::fmul(h.y, reach), home.y),
                                ai::fadd(ai::fmul(h.z, reach), home.z), h.w});
  }
  mem_write8(b + kCooldown, 0);
  mem_write8(b + kStep, 1);
  mem_write32(b + kFullOpacity, mem_read32(c + kOpacity));
  mem_write32(b + kVoiceTicks, 0);
  mem_write32(b + kVoiceInterval, 300);
  start_common(ctx, c, b);
}

// tiBrain_Init2(c): the standing ghost: home and full opacity only
void tiBrain_Init2(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  mem_write16(b + kCaught, 0);
  mem_write32(b + kFullOpacity, mem_read32(c + kOpacity));
  copy_quad(b + kHome, c + character::kPos);
  mem_write8(b + kCooldown, 0);
  start_common(ctx, c, b);
}

// tiBrain_Init3(c): the pole-patrolling ghost: the first pole, home, full opacity and the voice
// timer; the cool-down state and the decision timers are left as they are
void tiBrain_Init3(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  mem_write16(b + kCaught, 0);
  mem_write16(b + kPole, 0);
  mem_write32(b + kCool1Ticks, 0);
  copy_quad(b + kHome, c + character::kPos);
  mem_write32(b + kFullOpacity, mem_read32(c + kOpacity));
  mem_write32(b + kVoiceTicks, 0);
  mem_write32(b + kVoiceInterval, 300);
  start_common(ctx, c, b);
}

// tiGetNearPole(point, list) -> the index of the nearest pole, the first of equally near ones;
// pole 0 is measured whatever the count says. -1 for a list that cannot be read (the callers
// then keep their pole).
void tiGetNearPole(Ctx* ctx) {
  const Vec p = ai::load_vec(ctx->a0());
  const PoleList l = pole_list_at(ctx->a1(), "tiGetNearPole");
  int32_t best = -1;
  float best_d = 0.0f;
  const int32_t last = l.count > 1 ? l.count : 1;
  for (int32_t i = 0; l.list != 0 && i < last; ++i) {
    if (!work_take(kPoleUnits, "tiGetNearPole")) break;
    const GuestAddr at = pole_position(l, i);
    if (at == 0) continue;
    const float d = distance_by_reciprocal(p, ai::load_vec(at));
    if (best < 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  ctx->set_v0(static_cast<uint32_t>(best));
}

// tiCheckMariStatusForGhost() -> 1 when the player is out of the ghosts' reach: event 99, no
// hit points left, or event 77
void tiCheckMariStatusForGhost(Ctx* ctx) {
  if (event_set(ctx, 99)) return ctx->set_v0(1);
  // No player record: nobody within the ghosts' reach.
  const GuestAddr p = player();
  if (p == 0 || s32_at(p + character::kHp) <= 0) return ctx->set_v0(1);
  ctx->set_v0(event_set(ctx, 77) ? 1 : 0);
}

}  // namespace gm3::game
