// The attack phases that the ghost attack brains share: the attack start, the wind-up with
// the lunge start, the lunge, and the hold with the controller-mashing test, the panic it
// raises and the ways it ends. Used inside game/ghost_brains/ only.
#pragma once

#include <cstdint>

#include "game/ghost_brains/ghost_steps.h"

namespace gm3::game::ghost {

// The way from the ghost to the player: d its length, u the unit vector (zero when the two
// positions coincide), kept on the guest stack for the calls that take its address.
struct PlayerWay {
  float d = 0.0f;
  GuestAddr u = 0;
};
PlayerWay player_way(GuestAddr c, GuestAddr u_at);

// ssAI_IsTrgWithinAngle(u, c, +144) != 0.
bool in_cone(Ctx* ctx, GuestAddr c, GuestAddr u);
// The chance of an attack decision: 16 while option 4 is set and the player panics (event 3,
// asked only with the option), else +156.
int32_t attack_chance(Ctx* ctx, GuestAddr b);
// The attack start: cry 1 into +632, motion 6, 6 -> 8 and 8 -> `after`.
void start_attack(Ctx* ctx, GuestAddr c, GuestAddr b, int32_t after);

// The wind-up (motion 6): turn with flag 1; the lunge starts when the player is reachable and
// nearer than 25.0 (and, with `height_test`, less than 50.0 apart in y): motion 12 then 7 and
// cry 2 (the cry first with `cry_first`), a mashing test with every default, +128 = 0.
void wind_up(Ctx* ctx, GuestAddr c, GuestAddr b, const PlayerWay& way, bool height_test, bool cry_first);
// The lunge (motions 12, 13): turn with flag 1; within the catch distance the ghost takes the
// player's place and event 76 is set, else it moves by u x the lunge step.
void lunge(Ctx* ctx, GuestAddr c, GuestAddr b, const PlayerWay& way);

// Cool-down 1 starts: +385 = 1, +516 = 0.
void cool_after_attack(GuestAddr b);

// Why a hold ends.
enum class Release { kGoal, kTimeOut, kWarded };
struct HoldRules {
  // The end of the hold of the brain. Called after the slot was given up (goal, time-out) or,
  // on a panicking first frame, after event 76 was cleared.
  void (*end)(Ctx* ctx, GuestAddr c, GuestAddr b, Release why);
  // Brains 3 and 4 clear event 76 in their end of hold; brains 1 and 2 before it (and before
  // freeing the slot of a time-out).
  bool end_clears_hold_event;
};
// The hold (motion 7): lock, event 76, the mashing state; goal, time-out, or on the first
// panicking frame the barrier and event 30 or the catch; then always panic kind 6, the ghost
// on the player and the hold time.
void hold(Ctx* ctx, GuestAddr c, GuestAddr b, const HoldRules& rules);

// The mashing slot given up: a test still running is freed, then +628 = -1.
void give_up_slot(Ctx* ctx, GuestAddr b);

// The phases of a busy attack: the wind-up (motion 6), else the lunge (12, 13), else the hold (7).
void attack_phase(Ctx* ctx, GuestAddr c, GuestAddr b, const PlayerWay& way, bool height_test, bool cry_first,
                  const HoldRules& rules);

// Global events of the hold.
void raise_event(Ctx* ctx, uint32_t n);
void clear_event(Ctx* ctx, uint32_t n);
constexpr uint32_t kHoldEvent = 76;

}  // namespace gm3::game::ghost
