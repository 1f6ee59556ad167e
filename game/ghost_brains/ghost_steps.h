// The steps the ghost brains share: fade-in, floor following, the ghost voice, steering,
// distances and directions under the console's float rules, the motion calls, and guarded
// reads of the pole list. Used inside game/ghost_brains/ only.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "game/ai_framework/ai_steps.h"
#include "game/animation/data_symbol.h"
#include "game/functions.h"
#include "game/ghost_brains/ghost_brain.h"
#include "runtime/core/memory.h"

namespace gm3::game::ghost {

using ai::Vec;

// The ghost's brain record and number.
inline GuestAddr brain_of(GuestAddr c) { return mem_read32(c + character::kBrain); }
// The player character's record; 0 (logged once) when Player_BankID names no character record.
GuestAddr player();
// The ghost's character record and its brain record both lie in the game's memory, and there
// is a player to haunt. A brain step, change or initialiser without them does nothing.
inline bool ghost_present(GuestAddr c) {
  return game_record_present(c, character::kBytes) && game_record_present(brain_of(c), brain::kBytes) && player() != 0;
}
inline int32_t number_of(GuestAddr c) { return static_cast<int8_t>(mem_read8(c + character::kSlotNo)); }
inline int32_t motion_of(GuestAddr c) { return static_cast<int16_t>(mem_read16(c + character::kCurrentMotion)); }
inline int32_t room_of(GuestAddr c) { return static_cast<int16_t>(mem_read16(c + character::kSceneNo)); }
inline Vec position_of(GuestAddr c) { return ai::load_vec(c + character::kPos); }

inline float f32_at(GuestAddr a) { return mem_read_f32(a); }
inline int32_t s32_at(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
inline void add_ticks(GuestAddr a, int32_t ticks) {
  mem_write32(a, mem_read32(a) + static_cast<uint32_t>(ticks));
}
int32_t frame_ticks();

// ---- Distances and directions (x, y, z) ----------------------------------------------------
// The square root of (dx*dx + dy*dy) + dz*dz.
float distance(const Vec& a, const Vec& b);
// The same as 1 / (1 / sqrt(s)) with VU0's reciprocal root and divide: 0 for equal points.
float distance_by_reciprocal(const Vec& from, const Vec& to);
// The unit vector from `from` to `to` by the reciprocal root (zero for equal points); w 0.
Vec unit_towards(const Vec& from, const Vec& to);

// from + dir x dist in x, y and z; w of from.
Vec point_along(const Vec& from, const Vec& dir, float dist);
// The distance from the ghost to the player (square root).
float player_distance(GuestAddr c);
// The ghost and the player stand in different rooms.
bool player_in_other_room(GuestAddr c);

// ---- Calls ------------------------------------------------------------------------------------
// A global trigger event (scope 1, bank 0).
bool event_set(Ctx* ctx, uint32_t n);
int32_t random(Ctx* ctx, uint32_t n);
// A motion test of the ghost's track-0 motion (ssAI_Is*Playing(c) != 0).
bool playing(Ctx* ctx, GuestFn test, GuestAddr c);
// The tests asked in order up to the first that holds; true when one held.
bool any_playing(Ctx* ctx, GuestAddr c, std::initializer_list<GuestFn> tests);
// tiCheckMariStatusForGhost() == 0: the player may be approached and attacked.
bool player_reachable(Ctx* ctx);
// asCharacterMortionChangeRequest(n, 0, m).
void request_motion(Ctx* ctx, GuestAddr c, int32_t m);
// asChangeMortionInfo_NextMortion(n, m, next, -1).
void follow_motion(Ctx* ctx, GuestAddr c, int32_t m, int32_t next);
// Motion a then b: the request of a and the follow-up a -> b.
void motion_then(Ctx* ctx, GuestAddr c, int32_t a, int32_t b);
// Motion 3 unless it plays already.
void motion3_unless_playing(Ctx* ctx, GuestAddr c);
// True, with the mode set to Trace, once an attack brain caught the player (+608).
bool caught_goes_to_trace(GuestAddr b);
// The Return change: motion 10 then 1, mode 4.
void return_change(Ctx* ctx, GuestAddr c);
// CheckSameRoomAsMonster(c) != 0.
bool monster_in_room(Ctx* ctx, GuestAddr c);
// +62 = tiGetNearPole(C +192, C +1392) as 16 bits; kept when the list cannot be read.
void note_nearest_pole(Ctx* ctx, GuestAddr c);
// SSPlaySE(ghost bank, number, 1) -> handle.
uint32_t play_sound(Ctx* ctx, int32_t number);
// Sound effect 0 at the voice volume of d, its handle kept in +632.
void play_voice(Ctx* ctx, GuestAddr b, float d);
// The voice volume of a distance: 127 at 0, falling in a straight line to 0 at 1000.
uint32_t voice_volume(float d);
// ssAI_CompCharaDir(c, dir, +624, flag).
void steer(Ctx* ctx, GuestAddr c, GuestAddr dir, uint32_t flag = 0);

// ---- Shared steps -----------------------------------------------------------------------------
// The opacity raised by `step` up to the full opacity; nothing when at or above it.
void fade_in(GuestAddr c, GuestAddr b, float step);
// y moved towards `target_y`, by at most tiMoveU up and tiMoveD down.
void step_height(Ctx* ctx, GuestAddr c, float target_y);
// A CheckLOS probe from y + 200.0 to y - 500.0; on a hit y steps towards the hit's y.
void floor_follow(Ctx* ctx, GuestAddr c);
// The voice timer; when it runs out the voice plays at the player's distance and a new
// interval of 350 or 700 ticks is drawn.
void voice(Ctx* ctx, GuestAddr c, GuestAddr b);
// The busy test of a brain whose busy table is not read from its code: the motions 6 to 10 and
// 12 to 15 (the wind-up, hold, after-attack, damage, lunge, find and return motions), the set
// the waiting test of attack brain 2 names through the motion predicates.
bool busy_motion(int32_t m);

// The brains that test their motion through a busy table of their own, and the test: as read
// from the brain's code at start-up (derive_busy_tables; the search brain's table is `@2180`
// when the executable names it), else the fixed set above.
enum class BusyBrain : uint32_t {
  kSearch1,
  kApproach1,
  kChgAttack1,
  kChgAttack2,
  kChgAttack4,
  kAttack1,
  kAttack4,
  kCount
};
bool busy_in(BusyBrain brain, int32_t m);
bool derive_busy_tables();  // true when every one of them was read
void reset_busy_tables();

// ---- The pole list -----------------------------------------------------------------------------
struct PoleList {
  GuestAddr list = 0;   // 0 when the ghost has no usable list
  int32_t count = 0;    // poles whose addresses the array holds within guest RAM
};
// The ghost's list at C +1392, its count bounded by what guest RAM holds; a list or array
// at 0 or outside guest RAM gives an empty PoleList (logged once under `who`).
PoleList pole_list_of(GuestAddr c, const char* who);
PoleList pole_list_at(GuestAddr list, const char* who);
// The address of pole i's position vector, 0 when it is not a readable vector.
GuestAddr pole_position(const PoleList& l, int32_t i);
// The area test: true when the list has no centre or the ghost is within the radius
// (inclusive). A centre outside guest RAM counts as none.
bool inside_area(GuestAddr c, const char* who);

}  // namespace gm3::game::ghost
