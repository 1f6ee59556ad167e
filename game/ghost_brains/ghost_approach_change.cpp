// Ghost approach change brains: when an approaching ghost attacks, gives up and searches again,
// or withdraws because a monster shares its room.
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

// The hand-over to Search that both brains share: cool-down 1 starts, motion 3 unless it plays,
// then the mode.
void search_again(Ctx* ctx, GuestAddr c, GuestAddr b) {
  mem_write32(b + kCool1Ticks, 0);
  mem_write8(b + kCooldown, 1);
  motion3_unless_playing(ctx, c);
  mem_write8(b + kMode, brain::kModeSearch);
}

}  // namespace

// tiBrain_ChgApproach_Ghost1(c): Return on a monster or the player in another room; Search when
// the scene lets the ghost go, the player is out of reach or too far; Attack inside +420
void tiBrain_ChgApproach_Ghost1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  if (monster_in_room(ctx, c) || player_in_other_room(c)) return return_change(ctx, c);
  const float d = player_distance(c);
  const bool let_go = !event_set(ctx, kApproachEvent) || !player_reachable(ctx) || event_set(ctx, kHomeEvent);
  if (!let_go) {
    if (d < f32_at(b + kAttackDist)) {
      mem_write8(b + kCooldown, 0);
      motion3_unless_playing(ctx, c);
      mem_write8(b + kMode, brain::kModeAttack);
      return;
    }
    if (!(d > f32_at(b + kWanderDist))) return;  // within the give-up distance: stays
  }
  motion3_unless_playing(ctx, c);
  mem_write8(b + kStep, 0);
  mem_write32(b + kDecideTicks, mem_read32(b + kDecideInterval));
  mem_write32(b + kCool1Ticks, 0);
  mem_write8(b + kCooldown, 1);
  mem_write8(b + kMode, brain::kModeSearch);
}

// tiBrain_ChgApproach_Ghost2(c): as brain 1 for a ghost kept to its area; every hand-over notes
// the pole nearest to it, and the attack asks for no motion
void tiBrain_ChgApproach_Ghost2(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  if (monster_in_room(ctx, c)) {
    motion_then(ctx, c, 10, 1);
    note_nearest_pole(ctx, c);
    mem_write8(b + kMode, brain::kModeReturn);
    return;
  }
  const float d = player_distance(c);
  if (player_in_other_room(c) || !event_set(ctx, kApproachEvent) || d > f32_at(b + kWanderDist) ||
      !player_reachable(ctx) || !inside_area(c, "tiBrain_ChgApproach_Ghost2")) {
    note_nearest_pole(ctx, c);
    search_again(ctx, c, b);
    return;
  }
  if (d < f32_at(b + kAttackDist)) {
    mem_write8(b + kCooldown, 0);
    mem_write8(b + kMode, brain::kModeAttack);
  }
}

}  // namespace gm3::game
