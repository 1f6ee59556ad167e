// The boss pair's special attack (attack points sent from the boss in slot 5 after the player,
// leaving pairs of parts along their paths) and the earthquake wave from the boss in slot 2.
#include <cstdint>
#include <optional>
#include <set>

#include "game/animation/animation.h"
#include "game/code_data/code_sites.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/item_boss_commands/boss_commands.h"
#include "game/item_boss_commands/sp_attack.h"
#include "game/main/heap.h"
#include "game/main/trigger_calls.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
using namespace sp_attack;
using util::fadd;
using util::fdiv;
using util::fmul;
using util::fsub;
using util::Vec;

constexpr int32_t kPairBoss = kBossMergatonM;  // the attack starts at this character
constexpr int32_t kWaveBoss = kBossBruk;       // the earthquake's centre
constexpr uint32_t kFirstPairEvent = 113;
constexpr uint32_t kWaveEvent = 70;
constexpr float kHidden = 1000000000.0f;  // y of a first part before its first step
constexpr float kTurnRange = 300.0f;
constexpr float kWaveEnd = 1000.0f;
constexpr int32_t kDegree = 182;          // Angle16 units per whole degree

GuestAddr position_of(int32_t slot) { return character::record(static_cast<uint32_t>(slot)) + character::kPos; }

// The player's current position, or 0 (logged) without a player character.
GuestAddr player_position(const char* command) {
  const int32_t p = Player_BankID;
  if (character::valid(p)) return position_of(p);
  log_printf("%s: no player character (%d), nothing done", command, p);
  return 0;
}

float length(const Vec& v) { return ps2_sqrt(util::square_sum(v)); }
Vec divided(const Vec& v, float d) { return {fdiv(v.x, d), fdiv(v.y, d), fdiv(v.z, d), v.w}; }

// dir (a row vector, all four fields) times the Y rotation by `angle` Angle16 units.
Vec turned(Ctx* ctx, const Vec& dir, int32_t angle) {
  util::Frame f(ctx, 64);
  util::matrix_call(ctx, gaSetRotMatrixY, f.at(0), static_cast<uint32_t>(angle));
  return util::transform(dir, f.at(0));
}

// The record of the running attack, or 0 (logged).
GuestAddr attack_record(const char* command) {
  const GuestAddr battle = boss_commands::battle_record(command);
  if (battle == 0) return 0;
  const GuestAddr rec = mem_read32(battle + boss_info::kSpecialAttack);
  if (game_record_present(rec, kBytes)) return rec;
  log_printf("%s: no special attack is set up, nothing done", command);
  return 0;
}

float heading(Ctx* ctx, GuestAddr v) {
  call_game_args(ctx, tiGetDegFromVec, v, 2);
  return ctx->f(0);
}

// The turn of a point toward the player, in degrees 0 .. 360: the heading difference cut to
// the largest turn T.
float turn_of(Ctx* ctx, float delta, float t) {
  if (delta < 0.0f) {
    ctx->set_f(12, delta);
    call_game(ctx, absf);
    return t >= ctx->f(0) ? fadd(delta, 360.0f) : fsub(360.0f, t);
  }
  return delta <= t ? delta : t;
}

// One step of an attack point: turned toward a near player in front of it, moved by the step
// length, and the next pair of parts laid along the step.
void advance(Ctx* ctx, GuestAddr rec, GuestAddr player, uint32_t pos_field, uint32_t dir_field, bool paired) {
  const GuestAddr pos_at = rec + pos_field, dir_at = rec + dir_field;
  const Vec v = util::sub_xyz(util::load_vec(player), util::load_vec(pos_at));
  const float d = length(v);
  {
    util::Frame f(ctx, 16);
    util::store_vec(f.at(0), divided(v, d));
    if (d <= kTurnRange && util::inner_product(ctx, f.at(0), dir_at) >= 0.0f) {
      const float a = heading(ctx, f.at(0));
      const float b = heading(ctx, dir_at);
      float t = mem_read_f32(rec + kTurnMax);
      if (paired) t = fmul(t, 2.0f);
      float delta = fsub(a, b);
      if (delta < -180.0f)
        delta = fadd(delta, 360.0f);
      else if (delta > 180.0f)
        delta = fsub(delta, 360.0f);
      const int32_t whole = ps2_float_to_int(turn_of(ctx, delta, t));
      Vec dir = turned(ctx, util::load_vec(dir_at), whole * kDegree);
      dir.w = 0.0f;
      util::store_vec(dir_at, divided(dir, length(dir)));
    }
  }
  const Vec dir = util::load_vec(dir_at);
  const float step_length = mem_read_f32(rec + kStepLength);
  const Vec step = util::scale_xyz(dir, step_length);
  Vec pos = util::add_xyz(util::load_vec(pos_at), step);
  pos.w = 1.0f;
  util::store_vec(pos_at, pos);

  const int32_t n = static_cast<int32_t>(mem_read32(rec + kPairNum));
  if (n < 1) {
    log_printf("tiXcmd_SPAttack_MERGATON_MAN: %d part pairs, none placed", n);
    return;
  }
  const int32_t k = (static_cast<int32_t>(mem_read32(rec + kPairIdx)) + 1) % n;
  mem_write32(rec + kPairIdx, static_cast<uint32_t>(k));
  const GuestAddr parts_a = mem_read32(rec + boss_info::kSpecialAttackArray0);
  const GuestAddr parts_b = mem_read32(rec + boss_info::kSpecialAttackArray1);
  const uint32_t at = 4 * static_cast<uint32_t>(k);
  // A pair array or a listed part outside the game's memory is none: that part is not moved.
  if (parts_a != 0 && game_record_present(parts_a + at)) {
    const GuestAddr part = mem_read32(parts_a + at);
    if (game_record_present(part, model_parts::kRecordBytes)) {
      util::store_vec(part + boss_commands::kPartTranslation, pos);
      mem_write8(part + model_part::kBuildFlags, 3);
    }
  }
  if (parts_b != 0 && game_record_present(parts_b + at)) {
    const GuestAddr part = mem_read32(parts_b + at);
    if (game_record_present(part, model_parts::kRecordBytes)) {
      Vec end = util::add_xyz(pos, step);
      end.w = 1.0f;
      util::store_vec(part + boss_commands::kPartTranslation, end);
      mem_write8(part + model_part::kBuildFlags, 3);
    }
  }
  set_global_event(ctx, kFirstPairEvent + static_cast<uint32_t>(k), true);
}

int32_t first_frame(Ctx* ctx, GuestAddr battle, GuestAddr rec, GuestAddr player) {
  const GuestAddr from = position_of(kPairBoss);
  util::copy_quad(rec + kAtkPos1, from);
  const Vec p = util::load_vec(from);
  const Vec d = util::sub_xyz(util::load_vec(player), p);
  Vec dir = util::load_vec(rec + kAtkDir1);
  const Vec unit = divided(d, length(d));
  dir = {unit.x, unit.y, unit.z, dir.w};
  util::store_vec(rec + kAtkDir1, dir);
  if (mem_read32(battle + boss_info::kFlags) & boss_info::kFlagPairAttack) {
    util::copy_quad(rec + kAtkPos2, from);
    const int32_t split = static_cast<int32_t>(mem_read32(rec + kSplitAngle));
    util::store_vec(rec + kAtkDir2, turned(ctx, dir, split * kDegree));
    util::store_vec(rec + kAtkDir1, turned(ctx, dir, (360 - split) * kDegree));
  }
  mem_write32(rec + kPairIdx, 0);
  mem_write_f32(rec + kAtkDir1 + 12, 0.0f);
  mem_write32(rec + kTotalTicks, 0);
  mem_write32(rec + kStepTicks, 0);
  mem_write32(battle + boss_info::kFlags, mem_read32(battle + boss_info::kFlags) | boss_info::kFlagSpecialAttack);
  return 0;
}

int32_t later_frame(Ctx* ctx, GuestAddr battle, GuestAddr rec, GuestAddr player) {
  const int32_t ticks = gNextTicksInterval;
  auto add = [rec](uint32_t f, int32_t v) { mem_write32(rec + f, mem_read32(rec + f) + static_cast<uint32_t>(v)); };
  add(kStepTicks, ticks);
  add(kTotalTicks, ticks);
  auto s32 = [rec](uint32_t f) { return static_cast<int32_t>(mem_read32(rec + f)); };
  const GuestAddr flags = battle + boss_info::kFlags;
  if (s32(kTotalTicks) > s32(kTotalLimit)) {
    mem_write32(flags, mem_read32(flags) & ~boss_info::kFlagPairAttack);
    mem_write32(flags, mem_read32(flags) & ~boss_info::kFlagSpecialAttack);
    return 1;
  }
  if (s32(kStepTicks) > s32(kStepInterval)) {
    mem_write32(rec + kStepTicks, 0);
    advance(ctx, rec, player, kAtkPos1, kAtkDir1, (mem_read32(flags) & boss_info::kFlagPairAttack) != 0);
    if (mem_read32(flags) & boss_info::kFlagPairAttack) advance(ctx, rec, player, kAtkPos2, kAtkDir2, true);
  }
  return 0;
}
}  // namespace

// tiXcmd_Init_SPAttack_MERGATON_MAN(N, step length, interval (1/10 s), duration (s), largest
// turn, split angle, N pairs of part indexes) -> 1: the attack record and its part arrays
void tiXcmd_Init_SPAttack_MERGATON_MAN(Ctx* ctx) {
  static constexpr const char* kName = "tiXcmd_Init_SPAttack_MERGATON_MAN";
  const XcmdArgs args(ctx);
  ctx->set_v0(1);
  const GuestAddr battle = boss_commands::battle_record(kName);
  if (battle == 0) return;
  const GuestAddr parts = boss_commands::part_table(args.bank());
  if (parts == 0) {
    log_printf("%s: bank %d has no model parts, nothing done", kName, args.bank());
    return;
  }
  const int32_t n = args.number(0);
  call_game_args(ctx, _QelAlloc, kHeapJunc, kBytes, 16);
  // A block outside the game's memory is no block, as when the heap is full.
  const GuestAddr rec = game_record_present(ctx->v0(), kBytes) ? ctx->v0() : 0;
  mem_write32(battle + boss_info::kSpecialAttack, rec);
  if (rec == 0) {
    log_printf("%s: no room for the attack record", kName);
    ctx->set_v0(1);
    return;
  }
  GuestAddr parts_a = 0, parts_b = 0;
  if (n < 1) {
    log_printf("%s: %d part pairs, no part arrays", kName, n);
  } else {
    const uint32_t bytes = 4 * static_cast<uint32_t>(n);
    if (n <= 0x1FFFFFFF) {
      call_game_args(ctx, _QelAlloc, kHeapJunc, bytes, 4);
      parts_a = game_record_present(ctx->v0(), bytes) ? ctx->v0() : 0;
      call_game_args(ctx, _QelAlloc, kHeapJunc, bytes, 4);
      parts_b = game_record_present(ctx->v0(), bytes) ? ctx->v0() : 0;
    }
    if (parts_a == 0 || parts_b == 0) log_printf("%s: no room for %d part pairs", kName, n);
  }
  mem_write32(rec + boss_info::kSpecialAttackArray0, parts_a);
  mem_write32(rec + boss_info::kSpecialAttackArray1, parts_b);
  mem_write32(rec + kPairIdx, 0);
  mem_write_f32(rec + kStepLength, args.amount(1));
  mem_write32(rec + kStepInterval, static_cast<uint32_t>(args.number(2)) * 30u);
  mem_write32(rec + kTotalLimit, static_cast<uint32_t>(args.number(3)) * 300u);
  mem_write32(rec + kPairNum, static_cast<uint32_t>(n));
  mem_write_f32(rec + kTurnMax, args.amount(4));
  mem_write32(rec + kSplitAngle, static_cast<uint32_t>(args.number(5)));
  // The pairs' texts follow the six numbers; a script gives no more texts than its argument array
  // (the texts asked are counted in 64 bits: 6 + 2n of any count n is never a few texts).
  const int32_t pairs =
      n < 1 ? 0 : static_cast<int32_t>((args.texts_to_read(6 + 2 * static_cast<uint64_t>(n), kName) - 6) / 2);
  // bound: a fixed table's size (the 256 texts of the interpreter's argument array)
  for (int32_t i = 0; i < pairs; ++i) {
    const uint32_t at = 4 * static_cast<uint32_t>(i);
    const GuestAddr a = boss_commands::part_address(parts, args.number(6 + 2 * static_cast<uint32_t>(i)));
    const GuestAddr b = boss_commands::part_address(parts, args.number(7 + 2 * static_cast<uint32_t>(i)));
    if (parts_a != 0) mem_write32(parts_a + at, a);
    if (parts_b != 0) mem_write32(parts_b + at, b);
    if (parts_a == 0 || !game_record_present(a, model_parts::kRecordBytes)) continue;  // no such part: not hidden
    mem_write_f32(a + boss_commands::kPartTranslation + 4, kHidden);
    mem_write8(a + model_part::kBuildFlags, 3);
  }
  ctx->set_v0(1);
}

// tiXcmd_SPAttack_MERGATON_MAN() -> 0 while the attack runs, 1 in the frame it ends
void tiXcmd_SPAttack_MERGATON_MAN(Ctx* ctx) {
  static constexpr const char* kName = "tiXcmd_SPAttack_MERGATON_MAN";
  const GuestAddr rec = attack_record(kName);
  const GuestAddr player = rec != 0 ? player_position(kName) : 0;
  if (rec == 0 || player == 0) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr battle = boss_record();
  const bool running = (mem_read32(battle + boss_info::kFlags) & boss_info::kFlagSpecialAttack) != 0;
  const int32_t result = running ? later_frame(ctx, battle, rec, player) : first_frame(ctx, battle, rec, player);
  ctx->set_v0(static_cast<uint32_t>(result));
}

// tiXcmd_End_SPAttack_MERGATON_MAN() -> 1: the attack record and its arrays released
void tiXcmd_End_SPAttack_MERGATON_MAN(Ctx* ctx) {
  const GuestAddr rec = attack_record("tiXcmd_End_SPAttack_MERGATON_MAN");
  if (rec != 0) {
    call_game_args(ctx, _QelFree, kHeapJunc, rec + boss_info::kSpecialAttackArray0);
    call_game_args(ctx, _QelFree, kHeapJunc, rec + boss_info::kSpecialAttackArray1);
    call_game_args(ctx, _QelFree, kHeapJunc, boss_record() + boss_info::kSpecialAttack);
  }
  ctx->set_v0(1);
}

// ---- The earthquake wave -------------------------------------------------------------------

namespace {
constexpr const char* kQuake = "tiXcmd_CheckEarthquake";
EarthquakeStatics g_statics;
LogOnce g_statics_said;
// The wave's state while its statics are not placed.
uint8_t g_own_start = 0;
int32_t g_own_ticks = 0;

// The two statics, in guest memory when placed.
struct Wave {
  EarthquakeStatics at;
  uint8_t start() const { return at.start != 0 ? mem_read8(at.start) : g_own_start; }
  void set_start(uint8_t v) const { at.start != 0 ? mem_write8(at.start, v) : void(g_own_start = v); }
  int32_t ticks() const { return at.ticks != 0 ? static_cast<int32_t>(mem_read32(at.ticks)) : g_own_ticks; }
  void set_ticks(int32_t v) const {
    at.ticks != 0 ? mem_write32(at.ticks, static_cast<uint32_t>(v)) : void(g_own_ticks = v);
  }
};
Wave wave() {
  if (g_statics.start == 0 && g_statics_said.first()) {
    log_printf("%s: the places of its statics are not read from the code; the wave keeps its state itself", kQuake);
  }
  return {g_statics};
}

bool quake_not_read(const char* why) {
  log_printf("%s: its statics are not read from the code (%s); the wave keeps its state itself", kQuake, why);
  return false;
}
}  // namespace

EarthquakeStatics earthquake_statics() { return g_statics; }
void set_earthquake_statics(EarthquakeStatics s) {
  g_statics = s;
  g_statics_said.reset();
  g_own_start = 0;
  g_own_ticks = 0;
}

bool derive_earthquake_statics() {
  set_earthquake_statics({});
  const std::optional<code::Walk> w = code_sites::walk_function(kQuake);
  if (!w) return false;
  // start: a byte of fixed place the code loads and stores 1 and 0 into. Ticks: a word of fixed
  // place it loads, stores 0 into, and stores a computed value into.
  std::set<GuestAddr> starts, ticks;
  const auto stored = [&w](GuestAddr a, uint8_t bytes, std::optional<int32_t> v) {
    return std::any_of(w->stores.begin(), w->stores.end(), [&](const code::Store& s) {
      return s.address == a && s.bytes == bytes && (v ? s.value == v : !s.value.has_value());
    });
  };
  for (const code::Load& l : w->loads) {
    if (l.bytes == 1 && stored(l.address, 1, 1) && stored(l.address, 1, 0)) starts.insert(l.address);
    if (l.bytes == 4 && stored(l.address, 4, 0) && stored(l.address, 4, std::nullopt)) ticks.insert(l.address);
  }
  if (starts.size() != 1) return quake_not_read(starts.empty() ? "no byte it sets to 1 and 0" : "several such bytes");
  if (ticks.size() != 1) return quake_not_read(ticks.empty() ? "no word it zeroes and counts" : "several such words");
  const GuestAddr start = *starts.begin(), tick = *ticks.begin();
  if (start >= tick - 3 && start <= tick + 3) return quake_not_read("the two overlap");
  set_earthquake_statics({start, tick});
  log_printf("%s: its statics read from the code: start at %08X, Ticks at %08X", kQuake, start, tick);
  return true;
}

// tiXcmd_CheckEarthquake(speed) -> 0 while the wave grows, 1 when it reached the player (event
// 70) or died out
void tiXcmd_CheckEarthquake(Ctx* ctx) {
  static constexpr const char* kName = "tiXcmd_CheckEarthquake";
  const XcmdArgs args(ctx);
  const float rate = fdiv(args.amount(0), 5.0f);
  const GuestAddr player = player_position(kName);
  if (player == 0) {
    ctx->set_v0(1);
    return;
  }
  const Wave state = wave();
  // +1248, the character's stored position, holds the wave's centre.
  const GuestAddr centre = character::record(kWaveBoss) + character::kLastWallPos;
  if (state.start() == 0) {
    state.set_start(1);
    util::copy_quad(centre, position_of(kWaveBoss));
    state.set_ticks(0);
  }
  const float d = length(util::sub_xyz(util::load_vec(player), util::load_vec(centre)));
  const float radius = fmul(static_cast<float>(state.ticks()), rate);
  if (radius >= d) {
    set_global_event(ctx, kWaveEvent, true);
    state.set_start(0);
    ctx->set_v0(1);
  } else if (radius <= kWaveEnd) {
    state.set_ticks(static_cast<int32_t>(static_cast<uint32_t>(state.ticks()) +
                                         static_cast<uint32_t>(static_cast<int32_t>(gNextTicksInterval))));
    ctx->set_v0(0);
  } else {
    state.set_start(0);
    ctx->set_v0(1);
  }
}

}  // namespace gm3::game
