// The steps the type-1 brain's functions share: reaching the monster's brain record, motion
// requests, ending the brain, the drawn and loaded state of a bank, room keys, the scene
// factor of the search times and steering along a goal. Used inside game/monster_brains/.
#pragma once

#include <cstdint>

#include "game/ai_framework/ai_steps.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_brains/brain_info.h"
#include "game/triggers/character.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game::brain1_steps {

using namespace brain;

inline GuestAddr brain_of(GuestAddr c) { return mem_read32(c + character::kBrain); }
// The monster's brain record, 0 when the monster's record or its brain cannot be there (a null
// or stray pointer): the brain's functions then write nothing, a mode is refused (-1).
inline GuestAddr brain_record(GuestAddr c) {
  if (!game_record_present(c, character::kBytes)) return 0;
  const GuestAddr b = brain_of(c);
  return game_record_present(b, brain::kBytes) ? b : 0;
}
inline int32_t s8_at(GuestAddr a) { return static_cast<int8_t>(mem_read8(a)); }
inline int32_t s16_at(GuestAddr a) { return static_cast<int16_t>(mem_read16(a)); }
inline int32_t s32_at(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
inline int32_t number_of(GuestAddr c) { return s8_at(c + character::kSlotNo); }
// The player's record; 0 (logged once) when Player_BankID names no character record. The
// frames that watch the player then wait, and a mode is entered without him as its target.
inline GuestAddr player() {
  const int32_t n = Player_BankID.get();
  if (character::valid(n)) return character::record(static_cast<uint32_t>(n));
  static LogOnce said;
  log_once(said, "monster brain: Player_BankID %d names no character record; no player is watched", n);
  return 0;
}
// The mode setters that take a target number; each says its refusal once.
enum class TargetSetter : uint32_t { kApproach, kAttack, kSpecialAttack, kCount };
namespace brain_steps_detail {
inline LogOnce g_target_said[static_cast<uint32_t>(TargetSetter::kCount)];
}
// Each setter's refusal is said again (for tests).
inline void reset_target_said() {
  for (LogOnce& said : brain_steps_detail::g_target_said) said.reset();
}
// A target number that names no character record: the mode is refused (said once by each
// setter).
inline bool target_valid(int32_t n, TargetSetter setter, const char* who) {
  if (character::valid(n)) return true;
  log_once(brain_steps_detail::g_target_said[static_cast<uint32_t>(setter)],
           "%s: target %d names no character record; the mode is not entered", who, n);
  return false;
}

// A call whose result is a signed word.
template <typename... Words>
inline int32_t ask(Ctx* ctx, GuestFn fn, Words... words) {
  call_game_args(ctx, fn, words...);
  return ctx->v0_s32();
}

// asCharacterMortionChangeRequest(number, 0, motion).
inline void request(Ctx* ctx, GuestAddr c, int32_t motion) {
  call_game_args(ctx, asCharacterMortionChangeRequest, number_of(c), 0, motion);
}
// Motion `follow` plays when `motion` ends.
inline void chain(Ctx* ctx, GuestAddr c, int32_t motion, int32_t follow) {
  call_game_args(ctx, asChangeMortionInfo_NextMortion, number_of(c), motion, follow, -1);
}
inline void play_rate(Ctx* ctx, GuestAddr c, int32_t motion, uint32_t rate) {
  call_game_args(ctx, asChangeCharacterMotionSettingPlayRate, number_of(c), motion, rate);
}
inline int32_t motion_field(GuestAddr b, uint32_t field) { return s16_at(b + field); }

// Ends the brain: the record is freed inside, so the caller reads and writes it no more.
inline void end_brain(Ctx* ctx, GuestAddr c, GuestAddr b) {
  const int32_t end_arg = motion_field(b, kEndArg);
  call_game_args(ctx, ssAI_ForceBrainEnd, c, end_arg);
}

// A motion test of the framework: true while the monster plays a motion of its kind.
inline bool plays(Ctx* ctx, GuestFn test, GuestAddr c) {
  call_game_args(ctx, test, c);
  return ctx->v0() != 0;
}

// A bank number that names a row of the 86-row BankInfo and the per-bank tables. The brain's
// bank fields hold 254 for the shadow, 255 for a failed lookup; a corrupt value is met too.
// The game indexes the tables with any of them; here a number outside the tables counts as a
// bank that is neither drawn nor loaded (said once).
void say_bank_outside(GuestAddr c, uint32_t bank);
inline bool bank_in_table(GuestAddr c, uint32_t bank) {
  if (bank < kBankCount) return true;
  if (bank != kShadowBank) say_bank_outside(c, bank);
  return false;
}
inline bool bank_drawn(GuestAddr c, uint32_t bank) {
  return bank_in_table(c, bank) && mem_read32(bank_info_row(static_cast<int32_t>(bank)) + kBankDrawn) != 0;
}
inline int32_t bank_state(GuestAddr c, uint32_t bank) {
  return bank_in_table(c, bank) ? s32_at(bank_info_row(static_cast<int32_t>(bank)) + kBankState) : 0;
}
inline uint32_t scene_bank(GuestAddr b) { return mem_read8(b + kSceneBank); }

// Room keys: the brain keeps the low word of a character's 64-bit key (Character +144).
inline uint32_t room_word(GuestAddr c) { return mem_read32(c + character::kRoomKey); }
// The 64-bit key against a stored word sign-extended.
inline bool same_room(GuestAddr c, uint32_t stored) {
  return mem_read64(c + character::kRoomKey) ==
         static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(stored)));
}
// The 64-bit key against a stored word read as an unsigned number.
inline bool same_room_unsigned(GuestAddr c, uint32_t stored) {
  return mem_read64(c + character::kRoomKey) == static_cast<uint64_t>(stored);
}

// The scene factor of bank b: (x + z - 600.0) / 800.0 + 1.0 from the cell sizes of the
// bank's collision grid, read where the game reads them.
float scene_factor(uint32_t bank);
// trunc(float(base) x k), saturating.
inline int32_t scaled_time(int32_t base, float k) { return ps2_float_to_int(ai::fmul(static_cast<float>(base), k)); }

// The unit direction from the monster's position to goal (VU0 rules: a zero length gives the
// zero vector; w keeps the plain difference), written at dir.
void direction_to(GuestAddr c, const ai::Vec& goal, GuestAddr dir);
// Turns the monster towards goal by at most turn_step, only while it walks, turns or (with
// door_too) opens a door; the first test that reports its motion suffices.
void steer(Ctx* ctx, GuestAddr c, GuestAddr b, const ai::Vec& goal, bool door_too);

// The ticks an unseen monster needs for a way of length L at `speed` (per 5 ticks):
// L / (speed / 5.0) under the console's float rules, truncated and saturated.
inline int32_t travel_ticks(float length, float speed) {
  return ps2_float_to_int(ai::fdiv(length, ai::fdiv(speed, 5.0f)));
}

// The group route from the monster's position to `goal` (a guest FVector) in `bank`: the
// route search from `group` to `goal_group`, the route's first group, the group-link pole to
// it (stored in glink_pole) and the point at which to pass it. False when a step fails;
// *length is the route search's result.
bool route_to(Ctx* ctx, GuestAddr c, GuestAddr b, int32_t bank, int32_t group, GuestAddr goal, int32_t goal_group,
              float* length);

// Sub-state 0 of a route, on the way to the group-link pole (glink_pole): once the monster
// stands at it, the pole's pair is the one to reach (glink_pole and pair_glink_pole), its
// point is set at `at` and sub-state 1 begins. 1 when the monster stood at the pole, 0 while
// it has not reached it, -1 when a step fails (the caller ends the brain).
int32_t cross_group_link(Ctx* ctx, GuestAddr c, GuestAddr b, int32_t bank, GuestAddr at);

// An unseen monster's way to the player's scene inside its own scene: the scene-link pole
// of scene_bank towards the player's room, the route to it from pole_group and, when the
// route has a first group, its group-link pole and point (else glink_pole -1). False when a
// step fails; *length is the route's length, *direct whether the route had no group.
bool plan_unseen_way(Ctx* ctx, GuestAddr c, GuestAddr b, float* length, bool* direct);

// Lets an unseen monster into the player's scene when its time has come: by its shadow
// polygon when scene_bank has it, else by the door of the player's scene-link pole towards
// the monster's room; door_no records the way. False when it failed (the brain has ended).
bool let_in(Ctx* ctx, GuestAddr c, GuestAddr b, int32_t motion);

// The entries of the attack table in use: attack_count, at most the table's 8 (a larger
// count from the data is said once and cut).
uint32_t attack_entries(GuestAddr b);
// attack_index when it names an entry in use, else -1.
int32_t attack_index(GuestAddr b);

// The weighted choice in sixteenths over the u8 weight field `weight` of the attack entries:
// entry i is tried with ssTrigCheckRandom((w x 100) / R), R the share left (from 16, less each
// weight tried); the choice ends with nothing once R falls below 1 or the table ends. With
// avoid_waiting a candidate whose motion is end_arg is passed over while the monster plays its
// waiting motion (its weight still counts). The entry picked, or -1.
int32_t weighted_pick(Ctx* ctx, GuestAddr c, GuestAddr b, uint32_t weight, bool avoid_waiting);

// The distance and unit direction from the monster to the target, as the attack functions
// make them: L = sqrt(x x + y y + z z), u = D x (1 / L) with w = D.w, and the distance taken
// back as 1 / (1 / L) (so that coincident positions give 0 and the zero vector).
float distance_and_direction(GuestAddr m, GuestAddr t, GuestAddr u);

// The distance and unit direction as the change brains make them: d = sqrt(x x + y y + z z),
// u = D x (1 / d) with w = D.w (coincident positions give 0 and the zero vector).
float distance_to(GuestAddr m, GuestAddr t, GuestAddr u);

// ssAI_SerchCheck(monster, target, angle, bank, f12 range): whether the monster sees it.
bool sees(Ctx* ctx, GuestAddr m, GuestAddr t, int32_t angle, int32_t bank, float range);

// The narrowed look of the change brains (view_angle - 1820, sight_range - 100.0): in the
// player's room one look with the player's bank; else, when a scene link of the player's
// scene leads to the monster's room, a look with the monster's bank and then one with the
// player's.
bool sees_player_narrowed(Ctx* ctx, GuestAddr c, GuestAddr b, GuestAddr p, bool same_room);

// A transition's answer: on -1 the brain ends.
inline void settle(Ctx* ctx, GuestAddr c, GuestAddr b, int32_t answer) {
  if (answer == -1) end_brain(ctx, c, b);
}

// Taking the scene link at scene-link pole `link` of scene_bank: door_no, the paired pole
// beyond it (glink_pole; its position is next_point and link_exit_point), the bank and room
// behind it. False when a lookup fails (the caller ends the brain).
bool take_scene_link(Ctx* ctx, GuestAddr b, int32_t link);

// Through a door while passing a scene link: while a door motion plays and the door stands
// fully open, the door-pass motion with `walk` after it. False when the door test failed and
// the brain has ended.
bool pass_open_door(Ctx* ctx, GuestAddr c, GuestAddr b, int32_t walk);

// An unseen monster rests (its idle motion unless it waits or opens a door) and is hidden
// once; true on the frame it was hidden.
bool rest_unseen(Ctx* ctx, GuestAddr c, GuestAddr b);

// The door motion the monster plays: the push-open motion with its test frame, else the
// pull-open one; motion -1 when neither plays.
struct DoorMotion {
  int32_t motion = -1;
  int32_t frame = 0;
};
DoorMotion door_motion(Ctx* ctx, GuestAddr c, GuestAddr b);
// Once the door motion has passed its test frame the door is tested, and a door still closed
// registers global event 50. 0 while the frame has not passed, 1 once tested, -1 when the
// door test failed and the brain has ended.
int32_t test_door_at_frame(Ctx* ctx, GuestAddr c, GuestAddr b, const DoorMotion& door);

// ssAI_PanicSet(monster, 7, panic_value x factor) for the attack entry `entry`.
void panic(Ctx* ctx, GuestAddr c, GuestAddr entry, float factor);
// The pad vibration of a strike: tiVibrationOn(0, event 84, variable 71, 10).
void vibrate(Ctx* ctx);

}  // namespace gm3::game::brain1_steps
