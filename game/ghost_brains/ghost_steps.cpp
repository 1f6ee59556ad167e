// The steps the ghost brains share.
#include "game/ghost_brains/ghost_steps.h"

#include <cstdint>

#include "game/animation/animation.h"
#include "game/collision/collision.h"
#include "game/functions.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game::ghost {
namespace {

using ai::fadd;
using ai::fdiv;
using ai::fmul;
using ai::fsub;

// The probe starts above the ghost so that a floor higher than its position can still be hit and
// lift it.
constexpr float kProbeUp = 200.0f;
constexpr float kProbeDown = 500.0f;
constexpr uint32_t kQueryBytes = 64;
constexpr uint32_t kVolumeFlag = 0x80000000u;
constexpr float kVoiceRange = 1000.0f;
constexpr float kVoiceFull = 127.0f;
constexpr int32_t kVoiceGap = 350;

// The w of 0 makes the result a direction rather than a point.
Vec diff3(const Vec& to, const Vec& from) { return {fsub(to.x, from.x), fsub(to.y, from.y), fsub(to.z, from.z), 0.0f}; }

// Both failures in pole_list_at share this one, so whichever comes first uses up the report for
// the other too.
LogOnce g_bad_list_said;
LogOnce g_bad_centre_said;
LogOnce g_no_player_said;

}  // namespace

// Returns 0 when Player_BankID names no record. The helpers below that read the player's position
// or room do not test for that, so a caller must know there is a player before using them.
GuestAddr player() {
  const int32_t n = Player_BankID.get();
  if (character::valid(n)) return character::record(static_cast<uint32_t>(n));
  log_once(g_no_player_said, "ghost brain: Player_BankID %d names no character record; the ghosts wait", n);
  return 0;
}
int32_t frame_ticks() { return gNextTicksInterval.get(); }

float distance(const Vec& a, const Vec& b) { return ps2_sqrt(ai::square_sum(diff3(b, a))); }

// Takes the reciprocal root and inverts it, so the last bits can differ from distance(). Keep the
// two apart where results are compared.
float distance_by_reciprocal(const Vec& from, const Vec& to) {
  return fdiv(1.0f, ps2_rsqrt(1.0f, ai::square_sum(diff3(to, from))));
}

// Scales the difference by its reciprocal length: from the origin to (3, 0, 4) the factor is 1/5
// and the result (0.6, 0, 0.8, 0).
Vec unit_towards(const Vec& from, const Vec& to) {
  const Vec d = diff3(to, from);
  const float q = ps2_rsqrt(1.0f, ai::square_sum(d));
  return {fmul(d.x, q), fmul(d.y, q), fmul(d.z, q), 0.0f};
}

// dir is not normalised here, so dist is a true length only for a unit vector. The w comes from
// the start point, keeping the result a point.
Vec point_along(const Vec& from, const Vec& dir, float dist) {
  return {fadd(from.x, fmul(dir.x, dist)), fadd(from.y, fmul(dir.y, dist)), fadd(from.z, fmul(dir.z, dist)), from.w};
}

float player_distance(GuestAddr c) { return distance(position_of(c), position_of(player())); }
bool player_in_other_room(GuestAddr c) { return room_of(c) != room_of(player()); }

bool monster_in_room(Ctx* ctx, GuestAddr c) {
  call_game_args(ctx, CheckSameRoomAsMonster, c);
  return ctx->v0() != 0;
}

void note_nearest_pole(Ctx* ctx, GuestAddr c) {
  call_game_args(ctx, tiGetNearPole, c + character::kPos, mem_read32(c + character::kGhostPole));
  const int32_t pole = ctx->v0_s32();
  // A negative answer means no pole could be measured; storing it would replace a usable index
  // with 0xFFFF.
  if (pole >= 0) mem_write16(brain_of(c) + kPole, static_cast<uint16_t>(pole));
}

bool event_set(Ctx* ctx, uint32_t n) {
  call_game_args(ctx, ssTrigCheckEvent, n, 1, 0);
  return ctx->v0() != 0;
}

// The result is signed because tnRand(0) gives -1; a caller that computes n has to allow for that.
int32_t random(Ctx* ctx, uint32_t n) {
  call_game_args(ctx, tnRand, n);
  return ctx->v0_s32();
}

bool playing(Ctx* ctx, GuestFn test, GuestAddr c) {
  call_game_args(ctx, test, c);
  return ctx->v0() != 0;
}

// Stops at the first test that answers yes, so the later ones are not called.
bool any_playing(Ctx* ctx, GuestAddr c, std::initializer_list<GuestFn> tests) {
  for (GuestFn test : tests) {
    if (playing(ctx, test, c)) return true;
  }
  return false;
}

bool player_reachable(Ctx* ctx) {
  call_game(ctx, tiCheckMariStatusForGhost);
  // The check answers 1 for out of reach, hence the inversion.
  return ctx->v0() == 0;
}

void request_motion(Ctx* ctx, GuestAddr c, int32_t m) {
  call_game_args(ctx, asCharacterMortionChangeRequest, number_of(c), 0, m);
}

void follow_motion(Ctx* ctx, GuestAddr c, int32_t m, int32_t next) {
  call_game_args(ctx, asChangeMortionInfo_NextMortion, number_of(c), m, next, -1);
}

// The order matters: b is set to follow a, so a is requested first.
void motion_then(Ctx* ctx, GuestAddr c, int32_t a, int32_t b) {
  request_motion(ctx, c, a);
  follow_motion(ctx, c, a, b);
}

// Without the test, a brain that calls this each frame would request the same motion again each
// frame.
void motion3_unless_playing(Ctx* ctx, GuestAddr c) {
  if (motion_of(c) != 3) request_motion(ctx, c, 3);
}

void return_change(Ctx* ctx, GuestAddr c) {
  motion_then(ctx, c, 10, 1);
  mem_write8(brain_of(c) + kMode, brain::kModeReturn);
}

// More than a test: when the caught field is set it also switches the brain to trace mode.
bool caught_goes_to_trace(GuestAddr b) {
  if (mem_read16(b + kCaught) == 0) return false;
  mem_write8(b + kMode, brain::kModeTrace);
  return true;
}

uint32_t play_sound(Ctx* ctx, int32_t number) {
  call_game_args(ctx, SSPlaySE, ghost_se_bank.addr(), number, 1);
  return ctx->v0();
}

uint32_t voice_volume(float d) {
  float v = fsub(kVoiceRange, d);
  // Beyond the range the difference is negative, and the byte mask below would turn it into a loud
  // volume. At 250 the sum is 750 / 1000 * 127 = 95.25, cut to 95.
  if (v < 0.0f) v = 0.0f;
  return static_cast<uint32_t>(ps2_float_to_int(fmul(fdiv(v, kVoiceRange), kVoiceFull))) & 0xFFu;
}

void play_voice(Ctx* ctx, GuestAddr b, float d) {
  const uint32_t handle = play_sound(ctx, 0);
  call_game_args(ctx, SdSetParamSE, handle, kVolumeFlag, voice_volume(d));
  mem_write32(b + kSeHandle, handle);
}

void steer(Ctx* ctx, GuestAddr c, GuestAddr dir, uint32_t flag) {
  call_game_args(ctx, ssAI_CompCharaDir, c, dir, mem_read32(brain_of(c) + kTurnStep), flag);
}

void fade_in(GuestAddr c, GuestAddr b, float step) {
  const float full = f32_at(b + kFullOpacity);
  const float now = f32_at(c + kOpacity);
  // Opacity already at or above full is left alone, so this can raise it but never lower it.
  if (!(full > now)) return;
  float next = fadd(now, step);
  if (next > full) next = full;
  mem_write_f32(c + kOpacity, next);
}

// Moves the height towards target_y by at most tiMoveD down or tiMoveU up, without overshooting.
// With a limit of 2, from 10 a target of 7 gives 8 and a target of 9 gives 9.
void step_height(Ctx* ctx, GuestAddr c, float target_y) {
  const float y = f32_at(c + character::kPos + 4);
  const float dy = fsub(target_y, y);
  // absf is a guest function: its argument goes in float register 12 and its result comes back in
  // register 0.
  ctx->set_f(12, dy);
  call_game(ctx, absf);
  const float size = ctx->f(0);
  float next;
  if (dy < 0.0f) {
    const float limit = f32_at(tiMoveD.addr());
    next = fsub(y, size < limit ? size : limit);
  } else {
    const float limit = f32_at(tiMoveU.addr());
    next = fadd(y, size < limit ? size : limit);
  }
  mem_write_f32(c + character::kPos + 4, next);
}

void floor_follow(Ctx* ctx, GuestAddr c) {
  // CheckLOS takes a guest address, so the query lives in a stack frame, which has to last until
  // the hit point has been read.
  ai::Frame frame(ctx, kQueryBytes);
  const GuestAddr q = frame.at(0);
  const Vec p = position_of(c);
  ai::store_vec(q + los_query::kStart, {p.x, fadd(p.y, kProbeUp), p.z, p.w});
  ai::store_vec(q + los_query::kEnd, {p.x, fsub(p.y, kProbeDown), p.z, p.w});
  call_game_args(ctx, CheckLOS, room_of(c), q);
  // No floor hit: the height stays as it is.
  if (ctx->v0() == 0) return;
  step_height(ctx, c, f32_at(q + los_query::kHitPoint + 4));
}

void voice(Ctx* ctx, GuestAddr c, GuestAddr b) {
  add_ticks(b + kVoiceTicks, frame_ticks());
  // Strictly past the interval: 290 + 10 = 300 stays silent at 300, 291 + 10 = 301 sounds.
  if (!(s32_at(b + kVoiceInterval) < s32_at(b + kVoiceTicks))) return;
  const float d = distance(position_of(player()), position_of(c));
  play_voice(ctx, b, d);
  mem_write32(b + kVoiceTicks, 0);
  const int32_t r = random(ctx, 2);
  // The next gap is a multiple of 350, so a draw of 0 gives 350 ticks and 1 gives 700.
  mem_write32(b + kVoiceInterval, static_cast<uint32_t>(kVoiceGap * (r + 1)));
}

// Motion 11 is left out on purpose of the range test: 6 to 10 and 12 to 15 hold the brain, 11 does
// not.
bool busy_motion(int32_t m) { return (m >= 6 && m <= 10) || (m >= 12 && m <= 15); }

// A result whose list is 0 means the list or its pole array cannot be read; callers test that
// before using the count.
PoleList pole_list_at(GuestAddr list, const char* who) {
  PoleList l;
  if (!game_record_present(list, ghost_pole_list::kBytes)) {
    if (g_bad_list_said.first()) log_printf("%s: the ghost's pole list at %08X is not in guest RAM", who, list);
    return l;
  }
  const GuestAddr poles = mem_read32(list + ghost_pole_list::kPoles);
  if (!game_record_present(poles, 4)) {
    if (g_bad_list_said.first()) log_printf("%s: the pole array at %08X is not in guest RAM", who, poles);
    return l;
  }
  const int32_t count = s32_at(list + ghost_pole_list::kCount);
  l.list = list;
  // A positive count is cut to the pointers that lie in guest RAM. Zero or less passes through
  // unchanged, and entry 0 is still readable because it was checked above.
  l.count = count <= 0 ? count : static_cast<int32_t>(game_records_present(poles, 4, static_cast<uint32_t>(count)));
  return l;
}

PoleList pole_list_of(GuestAddr c, const char* who) { return pole_list_at(mem_read32(c + character::kGhostPole), who); }

// Only a negative index is refused, so the caller keeps i below the count. Returns 0 for a pole
// whose vector cannot be read, which lets a walk skip it and go on.
GuestAddr pole_position(const PoleList& l, int32_t i) {
  if (l.list == 0 || i < 0) return 0;
  const GuestAddr poles = mem_read32(l.list + ghost_pole_list::kPoles);
  const GuestAddr p = mem_read32(poles + 4 * static_cast<uint32_t>(i));
  return game_record_present(p, 16) ? p : 0;
}

// Passes whenever there is no area to test against, so a ghost without a readable list or centre
// is not confined.
bool inside_area(GuestAddr c, const char* who) {
  const GuestAddr list = mem_read32(c + character::kGhostPole);
  if (!game_record_present(list, ghost_pole_list::kBytes)) {
    if (g_bad_centre_said.first()) log_printf("%s: no pole list at %08X; the area test passes", who, list);
    return true;
  }
  const GuestAddr centre = mem_read32(list + ghost_pole_list::kCentre);
  // A zero centre is an ordinary list without an area, so it passes without a log line.
  if (centre == 0) return true;
  if (!game_record_present(centre, 16)) {
    if (g_bad_centre_said.first())
      log_printf("%s: the area centre at %08X is not in guest RAM; the area test passes", who, centre);
    return true;
  }
  // A ghost exactly on the radius still counts as inside.
  return !(distance(position_of(c), ai::load_vec(centre)) > f32_at(list + ghost_pole_list::kRadius));
}

}  // namespace gm3::game::ghost
