// Ghost attack change brains 1 and 2: a ghost that caught the player goes to Trace; brain 1
// hands its ghost to Return, Approach or Search, brain 2 sends its scripted ghost back to Search
// when its scene event is cleared.
#include <cstdint>

#include "game/functions.h"
#include "game/ghost_brains/ghost_brain.h"
#include "game/ghost_brains/ghost_steps.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace ghost;

constexpr uint32_t kHomeEvent = 1372;
constexpr uint32_t kApproachEvent = 1373;

}  // namespace

// tiBrain_ChgAttack_Ghost1(c): Trace once caught; Return on a monster or the player in another
// room (later rules may still overwrite the mode); unless busy, Approach beyond +424, Search when
// the attack is over or the scene lets the ghost go
void tiBrain_ChgAttack_Ghost1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  if (caught_goes_to_trace(b)) return;
  if (monster_in_room(ctx, c)) return_change(ctx, c);
  if (player_in_other_room(c)) return_change(ctx, c);
  if (busy_in(BusyBrain::kChgAttack1, motion_of(c))) return;
  const float d = player_distance(c);
  if (d > f32_at(b + kKeepDist)) {
    motion3_unless_playing(ctx, c);
    mem_write8(b + kMode, brain::kModeApproach);
    return;
  }
  if (event_set(ctx, kHomeEvent) || !player_reachable(ctx) || !event_set(ctx, kApproachEvent) ||
      mem_read8(b + kCooldown) != 0) {
    mem_write8(b + kMode, brain::kModeSearch);
    mem_write8(b + kStep, 0);
    mem_write32(b + kDecideTicks, mem_read32(b + kDecideInterval));
    motion3_unless_playing(ctx, c);
  }
}

// tiBrain_ChgAttack_Ghost2(c): Trace once caught; unless busy, ghost 30 without event 1373 and
// ghost 29 without event 1372 go back to Search with their return motion and voice
void tiBrain_ChgAttack_Ghost2(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  if (caught_goes_to_trace(b)) return;
  const float d = player_distance(c);
  if (busy_in(BusyBrain::kChgAttack2, motion_of(c))) return;
  const int32_t n = number_of(c);
  const bool released = (n == 30 && !event_set(ctx, kApproachEvent)) || (n == 29 && !event_set(ctx, kHomeEvent));
  if (!released) return;
  mem_write8(b + kMode, brain::kModeSearch);
  motion_then(ctx, c, 15, 1);
  play_voice(ctx, b, d);
}

}  // namespace gm3::game
