// asRequestExecute: carries out a character's queued motion requests on its six tracks and
// derives the posture code from the main track.
#include <cstdint>

#include "game/functions.h"
#include "game/player_control/motion_info.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"

namespace gm3::game {

using namespace player;

namespace {

constexpr int32_t kTrack4EventFlag = 73;
constexpr int32_t kBlendUnit = 100;
constexpr int8_t kAttackFuncKind = 10;
constexpr uint32_t kMainTrack = 0;
constexpr uint32_t kHeldTrack = 4;


// One queued request with what the drain looks up for it.
struct Request {
  GuestAddr r;        // Character record
  uint32_t n;         // character number
  int16_t m;          // requested motion
  GuestAddr M;        // its MortionInfo entry
  uint32_t t;         // its track
  GuestAddr beh;      // the behaviour that plays it, 0 = none
  GuestAddr sec;      // the behaviour of what track 5 holds, 0 = none
  GuestAddr parts;    // the bank's model-part table
};

// The behaviour key is 64 bits wide, so the argument registers are filled by hand, with a full
// 64-bit write to a1.
GuestAddr behaviour_of(Ctx* ctx, uint32_t n, GuestAddr entry) {
  ctx->set_a0(n);
  ctx->set_r64(kA1, mem_read64(entry + mi::kBehavior));
  call_game(ctx, asFindBehaviorByCharacter);
  return ctx->v0();
}

// Per-track field accessors of the record.
struct Tracks {
  // The methods are const because they change game memory through this address, not the struct
  // itself.
  GuestAddr r;
  int16_t cur(uint32_t t) const { return cur_motion(r, t); }
  void set_cur(uint32_t t, int16_t m) const { mem_write16(track_s16(r, chr::kCurrentMotion, t), static_cast<uint16_t>(m)); }
  int16_t prev(uint32_t t) const { return static_cast<int16_t>(mem_read16(track_s16(r, chr::kPrevMotion, t))); }
  void set_prev(uint32_t t, int16_t m) const { mem_write16(track_s16(r, chr::kPrevMotion, t), static_cast<uint16_t>(m)); }
  int32_t get(uint32_t field, uint32_t t) const { return static_cast<int32_t>(mem_read32(track_s32(r, field, t))); }
  void set(uint32_t field, uint32_t t, int32_t v) const { mem_write32(track_s32(r, field, t), static_cast<uint32_t>(v)); }
  void set_changed(uint32_t t, uint8_t v) const { mem_write8(r + chr::kBehaviorChangeFlag + t, v); }
  // prevMotion[t] = curMotion[t]; curMotion[t] = m.
  void shift_in(uint32_t t, int16_t m) const {
    // The previous motion must be saved first; in the other order both fields would end up holding
    // m.
    set_prev(t, cur(t));
    set_cur(t, m);
  }
  void set_blend(uint32_t t, int32_t len, int32_t count) const {
    set(chr::kBlendLen, t, len);
    set(chr::kBlendCount, t, count);
  }
};

int32_t blend_ticks(GuestAddr M, uint32_t field) {
  // The entry holds a signed 16-bit number, so a value of 10 becomes 1000, and even 32767 stays
  // far inside 32 bits.
  return static_cast<int16_t>(mem_read16(M + field)) * kBlendUnit;
}

void start_from_top(Ctx* ctx, const Request& q, uint32_t mode) {
  call_game_args(ctx, asBehaviorStartAnimationFromTop, q.beh, q.parts, mode);
  call_game_args(ctx, asChangeBehaviorAnimationPlayRate, q.beh, mem_read8(q.M + mi::kPlayRate));
}
int32_t length_of(Ctx* ctx, GuestAddr beh) {
  // With no behaviour the play length is 0, and cross_fade then skips its position matching for
  // that motion.
  if (beh == 0) return 0;
  call_game_args(ctx, asGetBehaviorPlayableTicks, beh);
  return ctx->v0_s32();
}
void reset_position(Ctx* ctx, GuestAddr r) { call_game_args(ctx, asResetCharacterPosition, r); }
void clear_attack_landed(const Request& q) {
  if (static_cast<int8_t>(mem_read8(q.M + mi::kFuncKind)) == kAttackFuncKind) mem_write32(q.r + chr::kAttackLanded, 0);
}

// Replaces the motion on the entry's own track, blending in over the entry's blend-in time. On the
// main track it also ends a cross-fade in progress by clearing the secondary track.
void change(Ctx* ctx, const Request& q) {
  const Tracks k{q.r};
  // For character 0, track 4 takes no new motion while its hit points are 0 or event 73 is set.
  if (q.t == kHeldTrack && q.n == 0) {
    if (mem_read32(q.r + chr::kHp) == 0) return;
    call_game_args(ctx, ssTrigCheckEvent, kTrack4EventFlag, 1, 0);
    if (ctx->v0() != 0) return;
  }
  // Key handlers may ask for the same motion frame after frame; without this test each request
  // would start it again.
  if (k.cur(q.t) == q.m) return;
  const int32_t blend = blend_ticks(q.M, mi::kBlendIn);
  if (q.t == kMainTrack) {
    k.set_blend(kSecondaryTrack, 0, 0);
    k.set_blend(kMainTrack, blend, blend);
    if (q.sec != 0) {
      call_game_args(ctx, asBehaviorStopAnimation, q.sec);
      k.shift_in(kSecondaryTrack, kNoMotion);
      k.set(chr::kPlayLen, kSecondaryTrack, 0);
    }
    mem_write32(q.r + chr::kIdleTicks, 0);
  } else {
    k.set_blend(q.t, blend, blend);
  }
  start_from_top(ctx, q, 1);
  k.shift_in(q.t, q.m);
  k.set_changed(q.t, 1);
  k.set(chr::kPlayLen, q.t, length_of(ctx, q.beh));
  if (q.t == kMainTrack) reset_position(ctx, q.r);
  clear_attack_landed(q);
}

// Differs from change in using the loop blend and start mode 0, and in leaving the previous motion
// and the attack flag as they were.
void restart(Ctx* ctx, const Request& q) {
  const Tracks k{q.r};
  if (k.cur(q.t) == q.m) return;
  int32_t blend = blend_ticks(q.M, mi::kLoopBlend);
  // While the secondary track still has a blend count, the main track gets no blend of its own.
  if (q.t == kMainTrack && k.get(chr::kBlendCount, kSecondaryTrack) != 0) blend = 0;
  k.set_blend(q.t, blend, blend);
  start_from_top(ctx, q, 0);
  k.set_cur(q.t, q.m);
  k.set_changed(q.t, 1);
  k.set(chr::kPlayLen, q.t, length_of(ctx, q.beh));
  if (q.t == kMainTrack) reset_position(ctx, q.r);
}

void stop(Ctx* ctx, const Request& q) {
  const Tracks k{q.r};
  // Without a behaviour the track is left untouched, its motion number included.
  if (q.beh == 0) return;
  call_game_args(ctx, asBehaviorStopAnimation, q.beh);
  k.shift_in(q.t, kNoMotion);
  k.set(chr::kPlayLen, q.t, 0);
}

// Uses the plain start call instead of the from-top one, sets no blend, and marks the track with 3
// where the other starts write 1. On the main track the character's position is still reset.
void change_keeping_position(Ctx* ctx, const Request& q) {
  const Tracks k{q.r};
  if (k.cur(q.t) == q.m) return;
  k.set_blend(q.t, 0, 0);
  call_game_args(ctx, asBehaviorStartAnimation, q.beh, q.parts);
  call_game_args(ctx, asChangeBehaviorAnimationPlayRate, q.beh, mem_read8(q.M + mi::kPlayRate));
  k.shift_in(q.t, q.m);
  k.set_changed(q.t, 3);
  k.set(chr::kPlayLen, q.t, length_of(ctx, q.beh));
  if (q.t == kMainTrack) reset_position(ctx, q.r);
  clear_attack_landed(q);
}

// Acts on the secondary track whatever track the requested motion names. The track is emptied even
// when no behaviour was found to stop.
void stop_secondary(Ctx* ctx, const Request& q) {
  const Tracks k{q.r};
  if (q.sec != 0) call_game_args(ctx, asBehaviorStopAnimation, q.sec);
  k.shift_in(kSecondaryTrack, kNoMotion);
  k.set(chr::kPlayLen, kSecondaryTrack, 0);
  k.set_blend(kSecondaryTrack, 0, 0);
}

// 32-bit signed quotient truncated toward zero, as the console divides.
int32_t div32(int32_t a, int32_t b) {
  // The console's divide does not trap on zero: it leaves 1 for a negative dividend and -1
  // otherwise. In C++ this case and the overflowing one below are undefined, so both are answered
  // by hand.
  if (b == 0) return a < 0 ? 1 : -1;
  if (a == INT32_MIN && b == -1) return INT32_MIN;
  return a / b;
}

// Moves the main track's motion to the secondary track to fade out there, and starts the requested
// one on the main track at the matching point of its length.
void cross_fade(Ctx* ctx, const Request& q) {
  const Tracks k{q.r};
  const int16_t old = k.cur(kMainTrack);
  if (old == q.m || q.t != kMainTrack) return;
  const int32_t blend = blend_ticks(q.M, mi::kBlendIn);
  // The requested motion is still running as the fading one, so the two tracks trade places and
  // nothing is restarted. With 5 on main and 2 fading, a request for 2 leaves 2 on main and 5
  // fading.
  if (k.cur(kSecondaryTrack) == q.m) {
    k.set_cur(kSecondaryTrack, old);
    k.set_prev(kMainTrack, old);
    k.set_cur(kMainTrack, q.m);
    k.set_changed(kMainTrack, 1);
    k.set_blend(kMainTrack, 0, 0);
    const int32_t len0 = k.get(chr::kPlayLen, kMainTrack);
    k.set(chr::kPlayLen, kMainTrack, k.get(chr::kPlayLen, kSecondaryTrack));
    k.set(chr::kPlayLen, kSecondaryTrack, len0);
    k.set_changed(kSecondaryTrack, 1);
    // The fading track counts from below zero: a blend-in of 10 gives length 1000 and count -1000.
    k.set_blend(kSecondaryTrack, blend, -blend);
    reset_position(ctx, q.r);
    return;
  }
  // With an empty main track there is nothing to fade from, so no blend is set up.
  if (old == kNoMotion) {
    k.set_blend(kSecondaryTrack, 0, 0);
    k.shift_in(kSecondaryTrack, kNoMotion);
  } else {
    k.set_blend(kSecondaryTrack, blend, -blend);
    k.shift_in(kSecondaryTrack, old);
    // Length and position must be copied before the main track's length is overwritten below,
    // since the matching step needs the old motion's values.
    k.set(chr::kPlayLen, kSecondaryTrack, k.get(chr::kPlayLen, kMainTrack));
    k.set(chr::kPlayPos, kSecondaryTrack, k.get(chr::kPlayPos, kMainTrack));
    k.set_changed(kSecondaryTrack, 1);
  }
  k.set_blend(kMainTrack, 0, 0);
  start_from_top(ctx, q, 1);
  k.shift_in(kMainTrack, q.m);
  k.set_changed(kMainTrack, 1);
  k.set(chr::kPlayLen, kMainTrack, length_of(ctx, q.beh));
  const int32_t len5 = k.get(chr::kPlayLen, kSecondaryTrack), pos5 = k.get(chr::kPlayPos, kSecondaryTrack);
  if (len5 != 0 && pos5 < len5) {
    // The new motion starts at the same fraction as the old one: at 1500 of 3000, a new length of
    // 2000 gives 2000 * 1500 / 3000 = 1000. The product is made unsigned so that it wraps at 32
    // bits without undefined behaviour.
    const uint32_t product = static_cast<uint32_t>(k.get(chr::kPlayLen, kMainTrack)) * static_cast<uint32_t>(pos5);
    call_game_args(ctx, asChangeBehaviorAnimationCurrent, q.beh, div32(static_cast<int32_t>(product), len5));
  }
  reset_position(ctx, q.r);
}

// Puts a main-track motion on the secondary track beside the one playing; the main track, the
// blends and the character's position stay as they are.
void start_secondary(Ctx* ctx, const Request& q) {
  const Tracks k{q.r};
  if (k.cur(kSecondaryTrack) == q.m || q.t != kMainTrack) return;
  start_from_top(ctx, q, 1);
  k.shift_in(kSecondaryTrack, q.m);
  k.set_changed(kSecondaryTrack, 1);
  k.set(chr::kPlayLen, kSecondaryTrack, length_of(ctx, q.beh));
}

using Case = void (*)(Ctx*, const Request&);
void nothing(Ctx*, const Request&) {}
// The order must match kRequestCases, because dispatch uses the index found there to pick the body
// here.
constexpr Case kCaseBodies[8] = {nothing, change, restart, stop, change_keeping_position,
                                 stop_secondary, cross_fade, start_secondary};

void dispatch(Ctx* ctx, const Request& q, int16_t kind) {
  // Kinds run from -1 to 6 and are shifted to 0 to 7. A kind of -2 becomes 0xFFFFFFFF as unsigned,
  // so one comparison drops both ends.
  const uint32_t index = static_cast<uint32_t>(static_cast<int32_t>(kind) + 1);
  if (index >= 8) return;
  // The case comes from the table in game memory, not from the index itself. A word that matches
  // none of the known cases is called as a game address instead.
  const GuestAddr word = mem_read32(kRequestCaseTable + 4 * index);
  for (uint32_t c = 0; c < 8; ++c) {
    if (word == kRequestCases[c]) return kCaseBodies[c](ctx, q);
  }
  call_guest_from_data(ctx, word, "asRequestExecute");
}

// Fills q for entry m; false (with one log line) when the entry cannot be carried out.
bool look_up(Ctx* ctx, Request& q) {
  static constexpr const char* kWho = "asRequestExecute";
  q.M = checked_motion_entry(kWho, q.r, q.m);
  if (q.M == 0) return false;
  q.t = mem_read8(q.M + mi::kTrack);
  q.beh = behaviour_of(ctx, q.n, q.M);
  // The same Request serves the whole queue, so the last lookup must be cleared. It is made anew
  // for each request because an earlier one may have changed the secondary track; a bad entry
  // there just leaves 0.
  q.sec = 0;
  const int16_t held = cur_motion(q.r, kSecondaryTrack);
  if (held != kNoMotion) {
    const GuestAddr e = checked_motion_entry(kWho, q.r, held);
    if (e != 0) q.sec = behaviour_of(ctx, q.n, e);
  }
  const int32_t bank = static_cast<int16_t>(mem_read16(q.r + chr::kShapeBank));
  if (bank < 0 || bank >= static_cast<int32_t>(kBankCount)) {
    log_printf("%s: character %u names bank %d, outside 0..%u", kWho, q.n, bank, kBankCount - 1);
    return false;
  }
  q.parts = pModelPartsHeader.get(static_cast<uint32_t>(bank));
  // The track comes from a byte in the entry and later indexes writes into the record, so it must
  // be checked before a case body runs.
  if (q.t >= kTracks) {
    log_printf("%s: motion %d of character %u names track %u", kWho, q.m, q.n, q.t);
    return false;
  }
  return true;
}

}  // namespace

// Drains the queue in order, each request seeing the tracks as the one before left them, then sets
// the posture code from the result.
void asRequestExecute(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  // Without a record or a motion table nothing is touched: the queue and the posture code keep
  // their contents.
  if (!game_record_present(r, chr::kBytes) || mem_read32(r + chr::kMotionInfo) == 0) return;
  Request q{};
  q.r = r;
  q.n = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(mem_read8(r + chr::kSlotNo))));
  // The 42 requests may each walk their behaviours four times (stop, start, rate, position) and
  // evaluate the positioning part: those walks take their cost from the frame's work share, so
  // a queue that names the same huge behaviour again and again ends where the share is spent,
  // the rest of its walks left, while the queue is still emptied.
  for (uint32_t i = 0; i < kQueue; ++i) {
    q.m = static_cast<int16_t>(mem_read16(track_s16(r, chr::kMotionRequests0, i)));
    // The first empty slot ends the queue, so requests behind a gap would not be reached.
    if (q.m == kNoMotion) break;
    const int16_t kind = static_cast<int16_t>(mem_read16(track_s16(r, chr::kMotionRequests1, i)));
    if (look_up(ctx, q)) dispatch(ctx, q, kind);
    // The slot is emptied even when the lookup failed, so a bad request is not tried again in the
    // next run.
    mem_write16(track_s16(r, chr::kMotionRequests0, i), 0xFFFF);
    mem_write16(track_s16(r, chr::kMotionRequests1, i), 0xFFFF);
  }
  // Worked out after the drain and also when the queue was empty. An empty main track or a refused
  // entry gives kNoPosture.
  uint8_t posture = kNoPosture;
  const int16_t main = cur_motion(r, kMainTrack);
  if (main != kNoMotion) {
    const GuestAddr e = checked_motion_entry("asRequestExecute", r, main);
    if (e != 0) posture = mem_read8(e + mi::kPosture);
  }
  mem_write8(r + chr::kPostureCode, posture);
}

}  // namespace gm3::game
