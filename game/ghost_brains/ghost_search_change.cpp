// Ghost search change brains: when a searching ghost withdraws (a monster in its room, the
// player in another room), goes home under its scene flag, or turns to approach; and the two
// scripted ghosts that attack straight from the search.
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

// The Return rules shared by search change brains 1 and 3: true when the ghost withdrew.
bool withdraws(Ctx* ctx, GuestAddr c) {
  if (monster_in_room(ctx, c) || player_in_other_room(c)) {
    return_change(ctx, c);
    return true;
  }
  return false;
}

// Cool-down 1 counts on +516 until it passes +520; true when it ended in this call.
bool cool1_ends(GuestAddr b) {
  add_ticks(b + kCool1Ticks, frame_ticks());
  return s32_at(b + kCool1Length) < s32_at(b + kCool1Ticks);
}

}  // namespace

// tiBrain_ChgSearch_Ghost1(c): Return, the cool-downs, the hold under event 1372, then Approach
// when the player is near and event 1373 holds
void tiBrain_ChgSearch_Ghost1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  const float d = player_distance(c);
  if (withdraws(ctx, c)) return;
  const int8_t state = static_cast<int8_t>(mem_read8(b + kCooldown));
  if (state == 2) {
    add_ticks(b + kCool2Ticks, frame_ticks());
    if (s32_at(b + kCool2Length) < s32_at(b + kCool2Ticks)) mem_write8(b + kCooldown, 0);
  } else if (state == 1) {
    if (cool1_ends(b)) mem_write8(b + kCooldown, 0);
  }
  if (event_set(ctx, kHomeEvent)) {
    const uint8_t step = mem_read8(b + kStep);
    if (step == 1 || step == 2) {
      motion_then(ctx, c, 4, 1);
      mem_write8(b + kStep, 0);
      mem_write32(b + kDecideTicks, mem_read32(b + kDecideInterval));
    }
    return;
  }
  if (mem_read8(b + kCooldown) != 0) return;
  if (!player_reachable(ctx)) return;
  if (!(d < f32_at(b + kNoticeDist))) return;
  if (!event_set(ctx, kApproachEvent)) return;
  request_motion(ctx, c, 3);
  mem_write8(b + kMode, brain::kModeApproach);
}

// tiBrain_ChgSearch_Ghost3(c): as brain 1 with cool-down 1 only, no home hold, and the ghost kept
// to its area
void tiBrain_ChgSearch_Ghost3(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  const float d = player_distance(c);
  if (withdraws(ctx, c)) return;
  if (static_cast<int8_t>(mem_read8(b + kCooldown)) == 1) {
    if (!cool1_ends(b)) return;
    mem_write8(b + kCooldown, 0);
  }
  if (!player_reachable(ctx)) return;
  if (!inside_area(c, "tiBrain_ChgSearch_Ghost3")) return;
  if (!(d < f32_at(b + kNoticeDist))) return;
  if (!event_set(ctx, kApproachEvent)) return;
  mem_write8(b + kMode, brain::kModeApproach);
}

// tiBrain_ChgSearch_Ghost2(c): ghost 30 attacks under event 1373, ghost 29 under event 1372 (at its
// home's x and z, fully opaque); either starts its voice
void tiBrain_ChgSearch_Ghost2(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  const float d = player_distance(c);
  call_game_args(ctx, ssAI_IsReturnPlaying, c);
  if (ctx->v0() != 0) return;
  if (!player_reachable(ctx)) return;
  const int32_t k = number_of(c);
  if (k != 29 && k != 30) return;
  if (!event_set(ctx, k == 30 ? kApproachEvent : kHomeEvent)) return;
  mem_write8(b + kMode, brain::kModeAttack);
  mem_write8(b + kStep, 0);
  motion_then(ctx, c, 14, 1);
  if (k == 29) {
    play_sound(ctx, 6);
    mem_write32(c + character::kPos, mem_read32(b + kHomeX));
    mem_write32(c + character::kPos + 8, mem_read32(b + kHomeZ));
    mem_write32(c + kOpacity, mem_read32(b + kFullOpacity));
  }
  play_voice(ctx, b, d);
}

}  // namespace gm3::game
