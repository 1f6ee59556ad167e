// The moths' frame: the pause count of their bank, the end of the flock when its scene has
// gone, hiding and showing, and for each moth the handler of its state (waiting for a route,
// waiting to come out, flying the route, swinging in front of the player, holding the player,
// listed), the step towards its target, the check against the bank's list of struck objects
// and the bookkeeping that switches states at the end of the frame.
#include <array>
#include <cstdint>
#include <optional>
#include <set>

#include "game/animation/animation.h"
#include "game/code_data/code_sites.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/model_hierarchy/mortion_info.h"
#include "game/monster_brains/moth.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace moth_data;
using util::fadd;
using util::fdiv;
using util::fmul;
using util::fsub;
using util::load_vec;
using util::store_vec;
using util::Vec;

inline constexpr GuestGlobal<int32_t> iPauseFrame{0x0193CEB8};
constexpr GuestAddr kMothSeBank = 0x01934430;     // the moths' sound-effect bank
constexpr GuestAddr kReleaseSeBank = 0x01934428;  // the bank of the shake-off sound
constexpr uint64_t kPlayerPartKey = 0x61CB2103161C34F0ull;
constexpr uint32_t kForceOperate = 4;
constexpr uint32_t kPartUpdate = 3;               // ModelPart: update byte
constexpr uint32_t kPartPos = model_part::kOffset;
constexpr uint32_t kPartWorld = model_part::kWorldPos;
constexpr float kHiddenY = 1.0e8f;

constexpr uint32_t kEventShown = 82, kEventHidden = 140, kEventHiddenToo = 599, kEventShowAnyway = 980;
constexpr uint32_t kEventLeave = 151, kEventNoReleaseSound = 138, kEventHeld = 209;
constexpr uint32_t kVariableMode = 29, kVariableStates = 48;
constexpr uint32_t kListCount = 696, kListEntries = 700, kListEntryBytes = 32, kListRecordNumber = 408;
constexpr int32_t kComeOutTicks = 54000;
constexpr int32_t kSoundInterval = 120, kListedTicks = 200;
constexpr int32_t kNearLimit = 600, kFarLimit = 3000;
constexpr uint32_t kRollStep = 24272, kTiltStep = 5461;
constexpr int kSearchTries = 64;  // each try moves the trial point 0.8 of the way in

LogOnce g_said_count, g_said_route, g_said_search, g_said_table, g_said_part;

// ---- The state dispatch as the game's code has it -------------------------------------------
constexpr GuestAddr kMothCode = 0x01882D60;     // asMothOperate
constexpr GuestAddr kStateTable = 0x01934440;   // eight case addresses, by state
constexpr uint32_t kTableStates = 8;
// The case address of each state as the executable was loaded; none until read.
std::optional<std::array<GuestAddr, kTableStates>> g_cases;

bool dispatch_not_read(const char* why, GuestAddr where) {
  log_printf("asMothOperate: the state dispatch is not read from the code (%s %08X); each state runs its own handler",
             why, where);
  return false;
}

// The handler (a state 0..7) that a table word leads to; none for a word that is no case.
std::optional<uint32_t> case_of(GuestAddr word) {
  for (uint32_t s = 0; s < kTableStates; ++s)
    if ((*g_cases)[s] == word) return s;
  return std::nullopt;
}

// ---- Vectors (all four components) --------------------------------------------------------
Vec add4(const Vec& a, const Vec& b) { return {fadd(a.x, b.x), fadd(a.y, b.y), fadd(a.z, b.z), fadd(a.w, b.w)}; }
Vec sub4(const Vec& a, const Vec& b) { return {fsub(a.x, b.x), fsub(a.y, b.y), fsub(a.z, b.z), fsub(a.w, b.w)}; }
Vec scale4(const Vec& v, float s) { return {fmul(v.x, s), fmul(v.y, s), fmul(v.z, s), fmul(v.w, s)}; }

uint16_t u16(GuestAddr a) { return mem_read16(a); }
int32_t s32(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
void put_s32(GuestAddr a, int32_t v) { mem_write32(a, static_cast<uint32_t>(v)); }

bool event(Ctx* ctx, uint32_t n) {
  call_game_args(ctx, ssTrigCheckEvent, n, 1, 0);
  return ctx->v0() != 0;
}

// ---- One frame's view of the flock ---------------------------------------------------------
struct Flock {
  int32_t bank;      // the moths' bank
  GuestAddr parts;   // its model-part table; 0 when the bank's table lies outside the game's memory
  GuestAddr player;  // Character record 0
};

// The moths' bank's part table, as the bank table has it; 0 (no parts: nothing is moved or
// shown) for none, or for a table whose header does not lie in the game's memory.
GuestAddr flock_parts(uint32_t bank) {
  const GuestAddr table = pModelPartsHeader.get(bank);
  if (table == 0 || model_parts::header_present(table)) return table;
  if (g_said_table.first()) log_printf("moths: the part table %08X of bank %u lies outside the game's memory\n", table, bank);
  return 0;
}

// Part n of a table: 0 (none) for a table outside the game's memory, a number past its count or
// a record past memory's end. A part that is none is not moved, and nothing is written for it.
GuestAddr part(GuestAddr table, uint32_t n) {
  const GuestAddr p = model_parts::counted_record(table, n);
  if (p == 0 && table != 0 && g_said_part.first())
    log_printf("moths: part %u of table %08X is none of its parts in the game's memory\n", n, table);
  return p;
}
// A part's position; a part that is none stands at the origin.
Vec position(GuestAddr p) { return p != 0 ? load_vec(p + kPartPos) : Vec{}; }
void move_part(GuestAddr p, const Vec& v) {
  if (p == 0) return;
  store_vec(p + kPartPos, v);
  mem_write8(p + kPartUpdate, 1);
}

// R0, the first part of the moths' bank, parks every moth of the bank far away or brings them back.
void show_moths(const Flock& f, bool shown) {
  const GuestAddr r0 = part(f.parts, 0);
  if (r0 == 0) return;
  mem_write_f32(r0 + kPartPos + 4, shown ? 0.0f : kHiddenY);
  mem_write8(r0 + kPartUpdate, 3);
}

GuestAddr body(const Flock& f, GuestAddr m) { return part(f.parts, u16(m + kBodyPart)); }
GuestAddr aim(const Flock& f, GuestAddr m) { return part(f.parts, u16(m + kAimPart)); }
GuestAddr tail(const Flock& f, GuestAddr m) { return part(f.parts, u16(m + kTailPart)); }
// The model-part table of the bank the moth's route lies in; 0 (absent) for a bank outside the
// bank table or one without a table.
GuestAddr route_table(GuestAddr m) {
  const uint32_t bank = mem_read8(m + kPartBank);
  return bank < kBankCount ? pModelPartsHeader.get(bank) : 0;
}

// The current route point's part; 0 without a route.
GuestAddr route_point(GuestAddr m) {
  const GuestAddr route = mem_read32(m + kRoute);
  const uint16_t count = u16(m + kRouteCount);
  if (route == 0 || count == 0) return 0;
  uint16_t pos = u16(m + kRoutePos);
  if (pos >= count) {
    if (g_said_route.first()) log_printf("moths: route position %u of %u restarts at 0\n", pos, count);
    pos = 0;
    mem_write16(m + kRoutePos, 0);
  }
  const GuestAddr table = route_table(m);
  return table != 0 ? part(table, u16(route + 2u * pos)) : 0;
}

// The player's part the moths swing about and hold on to; the player's position without one.
Vec player_part(Ctx* ctx, const Flock& f) {
  const int16_t bank = static_cast<int16_t>(u16(f.player + character::kShapeBank));
  if (bank >= 0 && bank < static_cast<int16_t>(kBankCount)) {
    ctx->set_a0(pModelPartsHeader.get(static_cast<uint32_t>(bank)));
    ctx->set_r64(kA1, kPlayerPartKey);
    call_game(ctx, asFindModelParts);
    if (ctx->v0() != 0) return load_vec(ctx->v0() + kPartWorld);
  }
  return load_vec(f.player + character::kPos);
}

// The moth sound n of moth i: it follows the moth's body part.
void moth_sound(Ctx* ctx, const Flock& f, GuestAddr m, uint32_t i, uint32_t n) {
  call_game_args(ctx, SSPlaySE, kMothSeBank, n, i + 1);
  const uint32_t handle = ctx->v0();
  call_game_args(ctx, SdSetParamSE, handle, 0x800D0000u, 0, u16(m + kBodyPart), static_cast<uint32_t>(f.bank),
                 0x018C8400u);
  call_game_args(ctx, SetPositionalParam_Mari, handle);
  put_s32(m + kSoundTicks, 0);
}

float squared_distance(const Vec& a, const Vec& b) { return util::square_sum(util::sub_xyz(a, b)); }

// ---- States --------------------------------------------------------------------------------

void state_waiting(const Flock& f, GuestAddr m) {
  if (mem_read8(m + kNextState) != 2) return;
  const GuestAddr table = route_table(m);
  if (table == 0) return;  // no route bank: the moth keeps its place
  const uint32_t moth_parts[3] = {kBodyPart, kAimPart, kTailPart};
  for (uint32_t k = 0; k < 3; ++k) {
    const GuestAddr from = part(table, u16(m + kRouteArg0 + 2 * k));
    const GuestAddr to = part(f.parts, u16(m + moth_parts[k]));
    if (from == 0 || to == 0) continue;  // no start part, or no moth part to place
    util::copy_quad(to + kPartPos, from + kPartWorld);
    mem_write8(to + kPartUpdate, 1);
  }
  mem_write16(m + kTimer, 0);
}

void state_due(GuestAddr m) {
  const int16_t kind = static_cast<int16_t>(mem_read16(kMothInfo + moth_info::kSceneKind));
  const bool known_kind = kind >= 0 && kind < static_cast<int16_t>(moth_info::kRemovedKinds);
  const GuestAddr stamp = kMothInfo + moth_info::kRemovedTicks + 4u * static_cast<uint32_t>(known_kind ? kind : 0);
  // A scene kind without a stamp waits.
  if (u16(m + kTimer) == 1 && known_kind &&
      gTotalTicks.get() >= static_cast<int32_t>(static_cast<uint32_t>(s32(stamp)) + kComeOutTicks)) {
    mem_write8(m + kNextState, 3);
    mem_write16(m + kSpeed, 45);
    mem_write16(m + kTimer, 0);
    mem_write16(m + kRoutePos, 0);
    mem_write8(m + kPhase, 0);
    put_s32(stamp, 0);
  } else {
    mem_write16(m + kTimer, 0);
    mem_write8(m + kNextState, 0);
  }
}

// The watch of state 3: run after the arrival test, before the step request.
void watch_player(Ctx* ctx, const Flock& f, GuestAddr m, float e) {
  if (mem_read8(m + kPhase) != 1) return;
  Vec v = load_vec(f.player + character::kPos);
  v.y = fadd(v.y, 120.0f);
  const float d = squared_distance(position(body(f, m)), v);
  if (e >= d && !event(ctx, kEventLeave)) {
    mem_write8(m + kNextState, 4);
    mem_write16(m + kOrbitAngle, 0);
    mem_write16(m + kOrbitRadius, 50);
    mem_write16(m + kBobHeight, 30);
    mem_write16(m + kTimer, 0);
  }
}

void state_flying(Ctx* ctx, const Flock& f, GuestAddr m) {
  if (u16(m + kTimer) == 1) put_s32(m + kSoundTicks, kSoundInterval);
  const GuestAddr b = body(f, m);
  uint8_t phase = mem_read8(m + kPhase);
  if (phase > 3) return;
  const GuestAddr p = route_point(m);
  if (p == 0) return;
  if (phase == 0 || phase == 2) {
    const Vec a = scale4(util::normalise(sub4(load_vec(p + kPartWorld), position(b))), 100.0f);
    const Vec to = add4(position(b), a);
    move_part(aim(f, m), to);
    move_part(tail(f, m), position(aim(f, m)));
    phase = phase == 0 ? 1 : 3;
    mem_write8(m + kPhase, phase);
  }
  util::copy_quad(m + kTarget, p + kPartWorld);
  const float e = squared_distance(load_vec(m + kTarget), position(b));
  if (e <= 2500.0f) {
    uint16_t pos = static_cast<uint16_t>(u16(m + kRoutePos) + 1);
    if (pos >= u16(m + kRouteCount)) pos = 0;
    mem_write16(m + kRoutePos, pos);
    mem_write8(m + kPhase, 0);
  }
  watch_player(ctx, f, m, e);
  mem_write16(m + kMoveRequest, 1);
}

void state_swinging(Ctx* ctx, const Flock& f, GuestAddr m) {
  if (u16(m + kTimer) == 1) {
    put_s32(m + kNearTicks, 0);
    put_s32(m + kFarTicks, 0);
  }
  Vec c = player_part(ctx, f);
  c.w = 1.0f;
  const uint16_t angle = u16(m + kOrbitAngle);
  call_game_args(ctx, ahSin, angle);
  const int32_t swing = ps2_float_to_int(fmul(ctx->f(0), 16384.0f));
  const int32_t yaw = static_cast<int32_t>(mem_read32(f.player + character::kFacing) + static_cast<uint32_t>(swing));
  util::Frame frame(ctx, 64);
  const GuestAddr mat = frame.at(0);
  call_game_args(ctx, gaSetRotMatrixY, mat, yaw);
  const float radius = static_cast<float>(u16(m + kOrbitRadius));
  c = add4(c, scale4(load_vec(mat + 32), radius));
  call_game_args(ctx, ahCos, 4u * angle);
  const float h = fdiv(fmul(static_cast<float>(u16(m + kBobHeight)), ctx->f(0)), 2.0f);
  store_vec(m + kTarget, add4(c, scale4(load_vec(mat + 16), h)));
  mem_write16(m + kOrbitAngle, static_cast<uint16_t>(angle + 1024));

  const float e = squared_distance(load_vec(m + kTarget), position(body(f, m)));
  const uint32_t r = u16(m + kOrbitRadius);
  const float near = fmul(1.2f, static_cast<float>(static_cast<int32_t>(r * r)));
  const uint32_t counter = e <= near ? kNearTicks : kFarTicks;
  put_s32(m + counter, static_cast<int32_t>(static_cast<uint32_t>(s32(m + counter)) +
                                            static_cast<uint32_t>(gGlobalNextTicksInterval.get())));
  if (event(ctx, kEventLeave)) {
    mem_write8(m + kNextState, 3);
    mem_write16(m + kTimer, 0);
    mem_write8(m + kPhase, 2);
  } else if (s32(m + kNearTicks) >= kNearLimit) {
    mem_write8(m + kNextState, 5);
    mem_write16(m + kTimer, 0);
  } else if (s32(m + kFarTicks) >= kFarLimit) {
    mem_write8(m + kNextState, 3);
    mem_write16(m + kTimer, 0);
    mem_write8(m + kPhase, 2);
  }
  mem_write16(m + kMoveRequest, 1);
}

int16_t clattering_slot() { return static_cast<int16_t>(mem_read16(kMothInfo + moth_info::kClatteringSlot)); }
void set_clattering_slot(int16_t s) { mem_write16(kMothInfo + moth_info::kClatteringSlot, static_cast<uint16_t>(s)); }

void state_holding(Ctx* ctx, const Flock& f, GuestAddr m, uint32_t i) {
  if (u16(m + kTimer) == 1) {
    const Vec p = player_part(ctx, f);
    move_part(aim(f, m), p);
    move_part(tail(f, m), p);
    if (const GuestAddr t = tail(f, m); t != 0) mem_write_f32(t + kPartPos + 4, fadd(mem_read_f32(t + kPartPos + 4), 50.0f));
    if (clattering_slot() == -1) {
      util::Frame frame(ctx, 16);
      const GuestAddr block = frame.at(0);
      const int32_t words[4] = {120, 10, 112, 10};
      for (uint32_t k = 0; k < 4; ++k) put_s32(block + 4 * k, words[k]);
      call_game_args(ctx, ControllerClatteringSet, block);
      set_clattering_slot(static_cast<int16_t>(ctx->v0()));
    }
    call_game_args(ctx, ssTrigRegisterEvent, kEventHeld, 1, 0);
    put_s32(m + kSoundTicks, kSoundInterval);
  }
  bool released = false, by_meter = false;
  if (clattering_slot() == -1) {
    released = true;
  } else {
    call_game_args(ctx, ControllerClatteringGet, static_cast<int32_t>(clattering_slot()));
    if (ctx->v0() != 0) {
      released = by_meter = true;
    } else {
      const GuestAddr motions = mem_read32(f.player + character::kMotionInfo);
      const int16_t motion = static_cast<int16_t>(u16(f.player + character::kCurrentMotion));
      if (motions != 0) {
        const GuestAddr rec = mortion_info::entry(motions, motion);
        if (static_cast<int8_t>(mem_read8(rec + mortion_info::kFuncKind)) == mortion_info::kFuncKindDown && motion != 179) {
          released = true;
          call_game_args(ctx, ControllerClatteringFree, static_cast<int32_t>(clattering_slot()));
        }
      }
    }
  }
  if (event(ctx, kEventLeave)) {
    released = true;
    if (clattering_slot() != -1) call_game_args(ctx, ControllerClatteringFree, static_cast<int32_t>(clattering_slot()));
  }
  if (!released) {
    call_game_args(ctx, asMaribelLockedByAnything, 0);
  } else {
    set_clattering_slot(-1);
    mem_write8(m + kNextState, 3);
    mem_write16(m + kTimer, 0);
    mem_write8(m + kPhase, 2);
    if (!event(ctx, kEventNoReleaseSound) && by_meter) call_game_args(ctx, SSPlaySE, kReleaseSeBank, 60, 1);
  }
  if (s32(m + kSoundTicks) >= kSoundInterval) moth_sound(ctx, f, m, i, 2);
}

void state_listed(Ctx* ctx, const Flock& f, GuestAddr m, uint32_t i) {
  if (u16(m + kTimer) == 1) moth_sound(ctx, f, m, i, 1);
  if (s32(m + kSoundTicks) >= kListedTicks) {
    mem_write8(m + kNextState, 7);
    mem_write16(m + kTimer, 0);
    mem_write8(m + kPhase, 0);
  }
}

// The step towards `target`, around what the scene puts in the way.
void step(Ctx* ctx, const Flock& f, GuestAddr m, uint32_t i) {
  const GuestAddr b = body(f, m);
  if (b == 0) return;  // no body part: the moth has nothing to step with
  util::Frame frame(ctx, 32);
  const GuestAddr trial = frame.at(0), end = frame.at(16);
  const Vec from = position(b);
  Vec d = sub4(load_vec(m + kTarget), from);
  util::copy_quad(trial, m + kTarget);
  auto search = [&] {
    call_game_args(ctx, asMothRouteSearch, mem_read8(m + kPartBank), b + kPartPos, trial, end, kRollStep, kTiltStep);
    return ctx->v0() != 0;
  };
  int tries = 0;
  while (search()) {
    if (++tries == kSearchTries) {
      // The trial point has come all but onto the body: the moth stays where it is.
      if (g_said_search.first()) log_printf("moths: no clear step after %d searches\n", kSearchTries);
      store_vec(end, from);
      break;
    }
    d = scale4(d, 0.8f);
    store_vec(trial, add4(from, d));
  }
  const Vec o = load_vec(end);
  const Vec u = util::normalise(sub4(o, from));
  const int32_t ticks = gGlobalNextTicksInterval.get();
  float k = ticks >= 0 ? fdiv(static_cast<float>(ticks), 5.0f) : 0.0f;
  k = fmul(static_cast<float>(u16(m + kSpeed)), k);
  k = fdiv(k, 10.0f);
  k = fmul(k, static_cast<float>(anim_play_slow.get()));
  const float len = fdiv(k, 100.0f);
  const Vec s = scale4(u, len);
  move_part(b, add4(from, s));
  move_part(aim(f, m), add4(o, s));
  move_part(tail(f, m), position(aim(f, m)));
  if (const GuestAddr t = tail(f, m); t != 0) mem_write32(t + kPartPos + 4, mem_read32(b + kPartPos + 4));
  if (s32(m + kSoundTicks) >= kSoundInterval) {
    call_game_args(ctx, tnRand, 2);
    if (ctx->v0() == 0) moth_sound(ctx, f, m, i, 0);
  }
}

// Every moth walks the bank's one list of struck objects each frame. The list's count is a signed
// word, so 255 moths over a list of memory's worth of entries would read 2^28 entries a frame:
// each entry read takes its cost from the frame's work share, and the moths past where it is
// spent are not checked that frame. An entry read and its record's number compared: 3.3 ns on the
// optimised build (moths over a list of half a million entries), rounded up.
constexpr uint64_t kListEntryUnits = 4;

// The bank's list of struck objects: a moth whose number is on it goes to its listed state.
void list_check(GuestAddr list, GuestAddr m) {
  const uint8_t state = mem_read8(m + kState);
  if (list == 0 || state == 6 || state == 7) return;
  if (!game_record_present(list, kListEntries + 4)) return;  // no list record in the game's memory
  const GuestAddr entries = mem_read32(list + kListEntries);
  if (entries == 0) return;
  // The count is a signed word, read again each round as the game does; the walk ends where the
  // entries leave game memory.
  for (uint32_t j = 0; static_cast<int32_t>(j) < s32(list + kListCount); ++j) {
    const GuestAddr e = entries + kListEntryBytes * j;
    if (!game_record_present(e, kListEntryBytes)) return;
    if (!work_take(kListEntryUnits, "asMothOperate")) return;
    const GuestAddr r = mem_read32(e + 16);
    if (r == 0) continue;
    if (static_cast<int32_t>(static_cast<int16_t>(u16(r + kListRecordNumber))) == static_cast<int32_t>(u16(m + kHitPart))) {
      mem_write8(m + kNextState, 6);
      mem_write16(m + kTimer, 0);
      mem_write8(m + kPhase, 0);
      put_s32(m + kSoundTicks, 0);
    }
  }
}

void bookkeeping(GuestAddr m, uint32_t i, uint32_t& packed) {
  const uint8_t next = mem_read8(m + kNextState);
  packed |= static_cast<uint32_t>(next) << ((4 * i) % 32);
  if (next != 0) mem_write8(m + kState, next);
  mem_write8(m + kNextState, 0);
  put_s32(m + kSoundTicks, static_cast<int32_t>(static_cast<uint32_t>(s32(m + kSoundTicks)) +
                                                static_cast<uint32_t>(gGlobalNextTicksInterval.get())));
  uint16_t t = static_cast<uint16_t>(u16(m + kTimer) + 1);
  if (t == 0xFFFF) t = 0xFFFE;
  mem_write16(m + kTimer, t);
}

}  // namespace

void reset_moth_dispatch() { g_cases.reset(); }

bool derive_moth_dispatch() {
  reset_moth_dispatch();
  const std::optional<code::CodeSpan> fn = code_sites::function_code_at("asMothOperate", kMothCode);
  if (!fn) return false;
  // Each instruction once: the walk only looks for the jump through the table.
  const code::Walk whole = code::walk_code(fn->begin, *fn, {}, {65536, kGameGp, false, 1, false});
  if (whole.exhausted) return dispatch_not_read("the function's code is too long to read at", fn->begin);
  size_t jumps = 0;
  for (const code::IndirectJump& j : whole.jumps) jumps += j.via_table == kStateTable ? 1 : 0;
  if (jumps != 1) return dispatch_not_read("not one jump through the state table in the code at", fn->begin);
  std::array<GuestAddr, kTableStates> cases{};
  for (uint32_t s = 0; s < kTableStates; ++s) {
    const GuestAddr word_at = kStateTable + 4 * s;
    cases[s] = code::ram_word(word_at).value_or(0);
    if (!fn->contains(cases[s])) return dispatch_not_read("a table word lies outside the function, at", word_at);
  }
  // States 0 and 7 go on past the handlers; 1 to 6 each to a handler of its own.
  if (cases[0] != cases[7]) return dispatch_not_read("states 0 and 7 lead to two places; table", kStateTable);
  const std::set<GuestAddr> handlers(cases.begin() + 1, cases.begin() + 7);
  if (handlers.size() != 6 || handlers.count(cases[0]) != 0)
    return dispatch_not_read("states 1 to 6 do not lead to six handlers of their own; table", kStateTable);
  g_cases = cases;
  log_printf("asMothOperate: the state dispatch read from the code: table %08X; states 0-7 at %08X %08X %08X %08X "
             "%08X %08X %08X %08X",
             kStateTable, cases[0], cases[1], cases[2], cases[3], cases[4], cases[5], cases[6], cases[7]);
  return true;
}

void asMothOperate(Ctx* ctx) {
  const int32_t bank = mem_read8(kMothInfo + moth_info::kBank);
  const bool known_bank = bank < kBankInfoRowCount;
  const GuestAddr row = bank_info_row(known_bank ? bank : 0);
  if (mem_read32(kMothInfo + moth_info::kPaused) == 0) {
    if (known_bank) mem_write32(row + kBankFlags, mem_read32(row + kBankFlags) & ~kForceOperate);
    iPauseFrame = 0;
  } else {
    iPauseFrame = iPauseFrame + 1;
    if (iPauseFrame >= 3 && known_bank) mem_write32(row + kBankFlags, mem_read32(row + kBankFlags) | kForceOperate);
  }
  if (mem_read8(kMothInfo + moth_info::kActive) == 0) return;
  if (!known_bank || static_cast<int32_t>(mem_read32(row + kBankDrawn)) <= 0) return;
  if (mem_read32(kMothInfo + moth_info::kPaused) != 0 && !event(ctx, kEventHiddenToo)) return;

  call_game_args(ctx, strcmp, row + kBankName, kMothInfo + moth_info::kBankName);
  if (ctx->v0() != 0) {
    call_game_args(ctx, asDestroyMothInfo, 1);
    return;
  }
  const GuestAddr player = character::record(0);
  const GuestAddr first = mem_read32(kMothInfo + moth_info::kMoths);
  if (first != 0) {
    const uint8_t part_bank = mem_read8(first + kPartBank);
    if (part_bank != 0 && part_bank != static_cast<int16_t>(u16(player + character::kSceneNo))) {
      call_game_args(ctx, asDestroyMothInfo, 1);
      return;
    }
  }

  const Flock f{bank, flock_parts(static_cast<uint32_t>(bank)), player};
  call_game_args(ctx, ssTrigCheckEvent, kEventShown, 1, 0);
  mem_write8(kMothInfo + moth_info::kEvent82State, static_cast<uint8_t>(ctx->v0()));
  bool hide = mem_read8(kMothInfo + moth_info::kEvent82State) == 0 || event(ctx, kEventHidden) || event(ctx, kEventHiddenToo);
  if (!hide) {
    call_game_args(ctx, ssTrigGetVariable, kVariableMode, 1, 0);
    hide = ctx->s32(kV0) == 3 && !event(ctx, kEventShowAnyway);
  }
  if (hide) {
    show_moths(f, false);
    return;
  }
  show_moths(f, true);
  uint32_t packed = 0;
  const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
  const GuestAddr list = bank_table::word(table, bank_table::kHitData);

  // bound: a byte count (the moth info's u8 moth count)
  for (uint32_t i = 0; i < mem_read8(kMothInfo + moth_info::kCount); ++i) {
    const GuestAddr moths = mem_read32(kMothInfo + moth_info::kMoths);
    if (moths == 0) break;
    const GuestAddr m = moth_record(moths, i);
    if (!game_record_present(m, moth_data::kBytes)) {
      if (g_said_count.first()) log_printf("moths: record %u at %08X lies outside the game's memory\n", i, m);
      break;
    }
    // The game dispatches states 0-7 through its table of case addresses: a word that is none of
    // the cases it was loaded with runs as guest code, and the frame ends with it.
    uint32_t handler = mem_read8(m + kState);
    if (g_cases && handler < kTableStates) {
      const GuestAddr word = mem_read32(kStateTable + 4 * handler);
      const std::optional<uint32_t> known = case_of(word);
      if (!known) {
        call_guest_from_data(ctx, word, "asMothOperate");
        return;
      }
      handler = *known;
    }
    switch (handler) {
      case 1: state_waiting(f, m); break;
      case 2: state_due(m); break;
      case 3: state_flying(ctx, f, m); break;
      case 4: state_swinging(ctx, f, m); break;
      case kHolding: state_holding(ctx, f, m, i); break;
      case 6: state_listed(ctx, f, m, i); break;
      default: break;
    }
    const uint8_t state = mem_read8(m + kState);
    if ((state == 3 || state == 4) && u16(m + kMoveRequest) != 0) step(ctx, f, m, i);
    if (state == 1 || state == 2) show_moths(f, false);
    mem_write16(m + kMoveRequest, 0);
    list_check(list, m);
    bookkeeping(m, i, packed);
  }
  call_game_args(ctx, ssTrigSetVariable, kVariableStates, packed, 1, 0);
}

}  // namespace gm3::game
