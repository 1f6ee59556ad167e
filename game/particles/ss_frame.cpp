// The ss particle frame step: every drawn bank's emitters emit, age and move on the bank's own
// particle time (which stands still while the bank is hidden, frozen or paused), warm-ups
// run as catch-up steps, and the motion step dispatches each emitter's motion kind and
// attribute curves over its live particles.
#include <algorithm>
#include <vector>

#include "game/animation/animation.h"
#include "game/env_effects/env_effects.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/particles/particles.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

namespace em = ss_emitter_field;
namespace sp = ss_particle;

constexpr uint32_t kResidentBanks = 6;
constexpr uint32_t kFrozenBit = 4;      // BankInfo flag word: the bank's particles stand still
constexpr uint32_t kPauseRunsScenes = 2;  // pause bit: the scene banks' particles keep running
// A warm-up counts down by this many ticks a catch-up step while it is 1 or more. Every step
// draws the game's random numbers (spreads, mesh vertices) and stamps the particles with absolute
// times, so no later step only repeats an earlier one.
constexpr int32_t kWarmUpStep = 5;
constexpr float kTicksPerStep = 5.0f;

// What the frame's share of work gives each piece of the step (ns on the optimised build,
// measured by bench/particle_walks_bench.cpp with the caches emptied before each run and the
// records each step reaches at places of their own, each rounded up): an entry's step with
// nothing due (its four calls over an empty ring; entries and emitters scattered over 12 MiB,
// each on a part of its own: 287 ns, where one entry named again and again costs 58), a birth
// (a point birth with both spreads; a mesh birth with its vertex pick), an expired particle's
// removal, one particle's motion (by kind: straight, the goal kinds, wind, twist) and one
// particle's curve setter (by curve; its key search takes on its own). The wind kind's cost is
// charged by what the wind list holds: its motion with no wind registered (41 ns quiet) and each
// registered wind, switched on and asked for its reach, on top (42 ns quiet a wind; ten of them
// took 710 a particle loaded; BM_SsOrbitWinds), so that wind particles with no wind blowing
// cost what straight ones do. A walk the share cuts
// ends where it stands: the entries after it wait for the next frame, a step's births are not
// made, a pass moves nothing more.
constexpr uint64_t kEntryUnits = 290;
constexpr uint64_t kBirthUnits = 150, kMeshBirthUnits = 170;
constexpr uint64_t kPopUnits = 35;
constexpr uint64_t kStraightUnits = 45, kGoalUnits = 100, kTwistUnits = 370;
constexpr uint64_t kWindMotionUnits = 60, kWindEachUnits = 65;
constexpr uint64_t kSizeUnits = 55, kAlphaUnits = 45, kUvUnits = 45, kColourUnits = 65;

struct Ring {
  uint16_t capacity, head, tail;
};
Ring ring_of(GuestAddr m) {
  // An emitter outside the game's memory has an empty ring of no slots.
  if (!game_record_present(m, std::max({em::kCapacity, em::kHead, em::kTail}) + 2)) return {0, 0, 0};
  return {mem_read16(m + em::kCapacity), mem_read16(m + em::kHead), mem_read16(m + em::kTail)};
}
// A ring whose indexes lie at or past its slots (or that has none) holds nothing: no pass may
// index past the slot arrays.
bool ring_valid(GuestAddr, const Ring& r) {
  if (r.capacity != 0 && r.head < r.capacity && r.tail < r.capacity) return true;
  particle_say_once("ss emitter: a ring whose head or tail lies past its slots is treated as empty");
  return false;
}

GuestAddr pass_ticks_cell(uint32_t bank) { return ParticlePassTicks.addr() + 4 * bank; }

// One step of the emitter at particle time t.
void step_emitter(Ctx* ctx, GuestAddr entry, GuestAddr d, GuestAddr p, int32_t t, uint32_t bank) {
  call_game_args(ctx, ssTrigCheckEnable, mem_read32(entry + ss_entry::kPartIndex) & 0xFFFFu, bank);
  const uint32_t enabled = ctx->v0();
  call_game_args(ctx, ssGenerateParticle, entry, d, p, enabled, t);
  call_game_args(ctx, ssCalcParticleLifeSpan, entry, d, p, t);
  call_game_args(ctx, ssCalcParticleOrbit, entry, d, p, t, bank);
}

// A warm-up the frame's share of work left part-way: its emitter, the warm-up it left in the
// emitter's record and the particle time its catch-up steps count back from (the present of the
// frame it began in). The next frame goes on from there, so the catch-up steps are those the
// whole warm-up would have taken in its first frame; a warm-up the record no longer holds (the
// scene started the emitter again, or its bank was set up again) starts from its own present.
struct WarmUpCarry {
  GuestAddr emitter;
  uint32_t bank;
  uint32_t left;
  int32_t base;
  bool moved;  // the step the share ended had moved its particles: taken again, it moves none
};

// A step's motion pass whole: the emitter and the particle time it moved its particles at. A
// step the share ends after that pass is taken again in the next frame; at one time its births,
// removals and curves do nothing twice, but a motion kind may (the twist turns its particles at
// every step, whatever the time between), so that step passes over its motion.
struct StepAt {
  GuestAddr emitter = 0;
  int32_t t = 0;
  bool set = false;
  bool is(GuestAddr m, int32_t at) const { return set && emitter == m && t == at; }
};
StepAt g_moved;        // the last motion pass run whole
StepAt g_moved_before; // the step being taken again, whose particles its first run moved
std::vector<WarmUpCarry> g_carries;
// A frame leaves at most one carry a bank (its walk ends at that emitter); past this many the
// oldest, of emitters whose banks went without a set-up, is dropped first.
constexpr size_t kCarriesKept = 128;

WarmUpCarry* carry_of(GuestAddr m) {
  for (WarmUpCarry& c : g_carries)
    if (c.emitter == m) return &c;
  return nullptr;
}
void drop_carry(GuestAddr m) {
  std::erase_if(g_carries, [m](const WarmUpCarry& c) { return c.emitter == m; });
}
void keep_carry(GuestAddr m, uint32_t bank, uint32_t left, int32_t base, bool moved) {
  drop_carry(m);
  if (g_carries.size() == kCarriesKept) g_carries.erase(g_carries.begin());
  g_carries.push_back({m, bank, left, base, moved});
}

// Runs the catch-up steps of the emitter's warm-up at `warm_at` while the frame's share lasts;
// false when the share ended them first (what is left is carried to the next frame).
bool warm_up(Ctx* ctx, GuestAddr entry, GuestAddr d, GuestAddr p, GuestAddr m, uint32_t bank, int32_t now) {
  const GuestAddr warm_at = m + em::kWarmUpTicks;
  const WarmUpCarry* carried = carry_of(m);
  const bool goes_on = carried != nullptr && carried->left == mem_read32(warm_at);
  const int32_t base = goes_on ? carried->base : now;
  bool moved_before = goes_on && carried->moved;
  while (static_cast<int32_t>(mem_read32(warm_at)) >= 1) {
    const uint32_t warm = mem_read32(warm_at);
    if (!work_take(kEntryUnits, "ssParticle_main")) {
      keep_carry(m, bank, warm, base, moved_before);
      return false;
    }
    const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(base) - warm);
    g_moved_before = {m, t, moved_before};
    g_moved = {};
    step_emitter(ctx, entry, d, p, t, bank);
    g_moved_before = {};
    // A step the share ended part-way is taken again in the next frame, which finishes it (its
    // particles not moved a second time when this run had moved them).
    if (work_share_spent()) {
      keep_carry(m, bank, warm, base, moved_before || g_moved.is(m, t));
      return false;
    }
    moved_before = false;
    mem_write32(warm_at, mem_read32(warm_at) - kWarmUpStep);
  }
  drop_carry(m);
  // A warm-up that is no multiple of 5 ends below 0: it is set to 0, so the emitter takes normal
  // steps again.
  if (mem_read32(warm_at) != 0) mem_write32(warm_at, 0);
  return true;
}

// False once the frame's share of work has ended the walk.
bool step_bank(Ctx* ctx, uint32_t bank, int32_t total) {
  const GuestAddr table = All_table_TBL.get(bank);
  const bool has_table = game_record_present(table, bank_table::kEmitters + 4);  // one in the game's memory
  const GuestAddr section = has_table ? mem_read32(table + bank_table::kEmitters) : 0;
  if (section == 0) return true;
  const GuestAddr objects = ParticleObject.get(bank), data = mem_read32(ParticleData.addr() + 4 * bank);
  // Tables outside the game's memory are none.
  if (!game_record_present(objects) || !game_record_present(data)) {
    particle_say_once("ssParticle_main: a bank without particle tables has its emitters skipped");
    return true;
  }
  for (uint32_t i = 0;; ++i) {
    const GuestAddr entry = list_word(section, i);
    if (entry == 0) break;
    if (!game_record_present(entry, ss_entry::kPartIndex + 4)) {  // no entry record to step
      if (!work_take(kEntryUnits, "ssParticle_main")) return false;
      continue;
    }
    const GuestAddr m = mem_read32(entry + ss_entry::kEmitter);
    // Table entry i of each table, 0 (none) where the table leaves the game's memory.
    const GuestAddr d = list_word(objects, i), p = list_word(data, i);
    // An entry the set-up skipped, or whose emitter lies outside the game's memory.
    if (!game_record_present(m, em::kWarmUpTicks + 4) || d == 0 || p == 0) {
      if (!work_take(kEntryUnits, "ssParticle_main")) return false;
      continue;
    }
    const int32_t now = static_cast<int32_t>(static_cast<uint32_t>(total) - mem_read32(pass_ticks_cell(bank)));
    if (mem_read32(m + em::kWarmUpTicks) != 0) {
      if (!warm_up(ctx, entry, d, p, m, bank, now)) return false;
      continue;
    }
    if (!work_take(kEntryUnits, "ssParticle_main")) return false;
    step_emitter(ctx, entry, d, p, now, bank);
  }
  return true;
}

// Banks [first, end): stepped on `total`, or their particle time held by `interval`.
// Once the frame's share of work has ended a walk, the banks after it take no steps (their
// particle time goes on, as for a step that comes late); held banks still hold their time.
void walk_banks(Ctx* ctx, uint32_t first, uint32_t end, int32_t total, int32_t interval, bool scene) {
  // bound: a fixed table's size (the 86 rows of the bank table)
  for (uint32_t b = first; b < end;) {
    const GuestAddr row = kBankInfo + kBankInfoRowBytes * b;
    const bool held = mem_read32(row + kBankDrawn) == 0 || (mem_read32(row + kBankFlags) & kFrozenBit) != 0 ||
                      (scene && static_cast<int32_t>(mem_read32(row + kBankKind)) == kBankKindBehaviour);
    if (held) mem_write32(pass_ticks_cell(b), mem_read32(pass_ticks_cell(b)) + static_cast<uint32_t>(interval));
    else step_bank(ctx, b, total);
    const int32_t rows = static_cast<int32_t>(mem_read32(row + kBankRows));
    if (rows > 1) b += static_cast<uint32_t>(rows - 1);  // the bank's extra rows are passed over
    ++b;
  }
}

GuestAddr slot_object(GuestAddr d, uint32_t s) { return d + kGaObjectBytes * s; }
GuestAddr slot_particle(GuestAddr p, uint32_t s) { return p + sp::kBytes * s; }

}  // namespace

// ssParticle_main()
void ssParticle_main(Ctx* ctx) {
  forget_particle_curve_tables();  // a new frame: the curves are found again
  walk_banks(ctx, 0, kResidentBanks, gGlobalTotalTicks, gGlobalNextTicksInterval, false);
  const uint32_t pause = pause_;
  if (pause != 0 && (pause & kPauseRunsScenes) == 0) return;
  walk_banks(ctx, kResidentBanks, kBankCount, gTotalTicks, gNextTicksInterval, true);
}

void forget_ss_warm_ups(uint32_t bank) {
  std::erase_if(g_carries, [bank](const WarmUpCarry& c) { return c.bank == bank; });
}
void forget_ss_warm_up(GuestAddr emitter) { drop_carry(emitter); }

// ssGenerateParticle(entry, drawObjects, particles, enabled, t)
void ssGenerateParticle(Ctx* ctx) {
  const GuestAddr entry = ctx->a0(), d = ctx->a1(), p = ctx->a2();
  const bool enabled = ctx->a3() != 0;
  const int32_t t = ctx->s32(kT0);
  const GuestAddr m = mem_read32(entry + ss_entry::kEmitter);
  // An entry without an emitter in the game's memory (as far as its capacity word) emits nothing.
  if (!game_record_present(m, em::kCapacity + 2)) return;
  const int32_t last = static_cast<int32_t>(mem_read32(m + em::kLastEmitTicks));
  if (last == em::kNoEmissionYet) {
    mem_write32(m + em::kLastEmitTicks, static_cast<uint32_t>(t));
    return;
  }
  const float elapsed = static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(t) - static_cast<uint32_t>(last)));
  const int32_t n =
      ps2_float_to_int(fsteps::fdiv(fsteps::fmul(ps2_clamp(mem_read_f32(m + em::kEmitRate)), elapsed), kTicksPerStep));
  if (n == 0) return;
  if (enabled) {
    // A ring of c slots holds at most c - 1 particles, so a step never has more than c births
    // to try: the c-th finds the ring full.
    const int32_t tries = n < static_cast<int32_t>(mem_read16(m + em::kCapacity)) ? n : mem_read16(m + em::kCapacity);
    GuestAddr mesh = mem_read32(m + em::kMesh);
    // A mesh outside the game's memory is none: the emitter births as a point emitter.
    if (mesh != 0 && !game_record_present(mesh, ss_mesh::kVertexCount + 2)) {
      particle_say_once("ss mesh emitter: the mesh lies outside the game's memory; births at the emitter");
      mesh = 0;
    }
    const GuestAddr vertices = mesh != 0 ? mem_read32(mesh + ss_mesh::kVertices) : 0;
    // A mesh without vertices, or without a vertex array, births at the emitter.
    const uint16_t count = vertices != 0 ? mem_read16(mesh + ss_mesh::kVertexCount) : 0;
    if (mesh != 0 && vertices == 0) particle_say_once("ss mesh emitter: no vertex array; births at the emitter");
    const GuestAddr tmpl = mem_read32(entry + ss_entry::kTemplate);
    // The step's births are taken from the frame's share at once; a share that cannot give them
    // ends the step here, as if nothing were due yet (the births come at the next step).
    const uint32_t births = tries > 0 ? static_cast<uint32_t>(tries) : 0;
    if (!work_take(births, count == 0 ? kBirthUnits : kMeshBirthUnits, "ssGenerateParticle")) return;
    if (count == 0) {  // a point emitter
      for (uint32_t k = 0; k < births; ++k) {
        call_game_args(ctx, ssParticlePush_Back, d, p, tmpl, m, entry, t);
        if (ctx->v0() == 0) break;
      }
    } else {
      GuestStackFrame frame(ctx, 16);
      const GuestAddr counter = frame.at(0);
      mem_write32(counter, 0);
      for (uint32_t k = 0; k < births; ++k) {
        call_game_args(ctx, ssMeshParticleGetNextVertID2, counter, count, vertices, d, p, entry, m, t);
        if (ctx->v0() == 0) break;
      }
    }
  }
  mem_write32(m + em::kLastEmitTicks, static_cast<uint32_t>(t));
}

// ssMeshParticleGetNextVertID2(counter, vertexCount, vertices, drawObjects, particles, entry,
// emitter, t) -> 1 born, 0 refused: the pool's vertices in random order without repetition
void ssMeshParticleGetNextVertID2(Ctx* ctx) {
  const GuestAddr counter = ctx->a0(), vertices = ctx->a2(), d = ctx->a3();
  const GuestAddr p = ctx->r32(kT0), entry = ctx->r32(kT1), m = ctx->r32(kT2);
  const int32_t count = ctx->s32(kA1), t = ctx->s32(kT3);
  ctx->set_v0(0);
  // No counter, no vertex array or an empty pool: nothing to pick, the birth is refused.
  if (count < 1 || !game_record_present(counter) ||
      !game_record_present(vertices, kFVectorSize, count)) {
    particle_say_once("ssMeshParticleGetNextVertID2: no pool counter, vertex array or vertex; the birth is refused");
    return;
  }
  // A counter outside 1..count (a damaged one) refills the pool like an empty one.
  const int32_t held = static_cast<int32_t>(mem_read32(counter));
  if (held <= 0 || held > count) mem_write32(counter, static_cast<uint32_t>(count));
  const int32_t k = static_cast<int32_t>(mem_read32(counter));
  mem_write32(counter, static_cast<uint32_t>(k - 1));
  call_game_args(ctx, tnRand, k);
  const uint32_t r = ctx->v0();
  call_game_args(ctx, ssMeshParticlePush_Back, d, p, mem_read32(entry + ss_entry::kTemplate), m, entry, r, t);
  if (ctx->v0() == 0) return;
  const uint32_t last = static_cast<uint32_t>(k - 1);
  if (r != last && r < static_cast<uint32_t>(k)) {
    const VuVec a = load_fvector(vertices + kFVectorSize * r), b = load_fvector(vertices + kFVectorSize * last);
    store_fvector(vertices + kFVectorSize * r, b);
    store_fvector(vertices + kFVectorSize * last, a);
  }
  ctx->set_v0(1);
}

// ssCalcParticleLifeSpan(entry, drawObjects, particles, t): the expired oldest particles leave
void ssCalcParticleLifeSpan(Ctx* ctx) {
  const GuestAddr entry = ctx->a0(), d = ctx->a1(), p = ctx->a2();
  const int32_t t = ctx->s32(kA3);
  const GuestAddr m = mem_read32(entry + ss_entry::kEmitter);
  if (!game_record_present(m, em::kTail + 2)) return;  // no emitter in the game's memory: no ring to age
  const uint32_t capacity = mem_read16(m + em::kCapacity);
  for (uint32_t pops = 0; pops < capacity; ++pops) {  // never more pops than slots
    if (!work_take(kPopUnits, "ssCalcParticleLifeSpan")) return;
    call_game_args(ctx, ssParticleLifeCheck, m, mem_read16(m + em::kHead), p, t);
    if (ctx->v0() != 1) return;
    call_game_args(ctx, ssParticlePop_Front, d, m);
    if (ctx->v0() == 0) return;
  }
}

// ssParticleLifeCheck(emitter, slot, particles, t) -> 1 when the slot is live and expired
void ssParticleLifeCheck(Ctx* ctx) {
  const GuestAddr m = ctx->a0(), p = ctx->a2();
  const uint16_t s = static_cast<uint16_t>(ctx->a1());
  const int32_t t = ctx->s32(kA3);
  ctx->set_v0(0);
  if (m == 0) return;
  const Ring r = ring_of(m);
  if (r.head == r.tail || !ring_valid(m, r) || s >= r.capacity) return;
  if (r.head < r.tail ? (s < r.head || s >= r.tail) : (r.tail <= s && s < r.head)) return;
  const uint32_t end = mem_read32(slot_particle(p, s) + sp::kBirthTicks) + mem_read32(m + em::kLifeTicks);
  ctx->set_v0(t >= static_cast<int32_t>(end) ? 1 : 0);
}

// ssParticlePop_Front(drawObjects, emitter) -> the removed particle's draw record, 0 when empty
void ssParticlePop_Front(Ctx* ctx) {
  const GuestAddr d = ctx->a0(), m = ctx->a1();
  ctx->set_v0(0);
  if (m == 0) return;
  const Ring r = ring_of(m);
  if (r.head == r.tail || !ring_valid(m, r)) return;
  mem_write16(m + em::kHead, static_cast<uint16_t>((r.head + 1u) % r.capacity));
  ctx->set_v0(slot_object(d, r.head));
}

// ssCalcParticleOrbit(entry, drawObjects, particles, t, bank): the motion kind, then the size,
// alpha, UV and colour curves over the live particles in ring order
void ssCalcParticleOrbit(Ctx* ctx) {
  const GuestAddr entry = ctx->a0(), d = ctx->a1(), p = ctx->a2();
  const int32_t now = ctx->s32(kA3);
  const uint32_t bank = ctx->r32(kT0);
  const GuestAddr m = mem_read32(entry + ss_entry::kEmitter);
  if (!game_record_present(m, em::kWarmUpTicks + 4)) return;  // no emitter in the game's memory: nothing to move
  const Ring r = ring_of(m);
  const GuestAddr size = mem_read32(m + em::kSizeCurve), alpha = mem_read32(m + em::kAlphaCurve);
  const GuestAddr uv = mem_read32(m + em::kUvCurve), colour = mem_read32(m + em::kColourCurve);
  if (r.head == r.tail || !ring_valid(m, r)) return;
  // Slot arrays outside the game's memory hold no particle to move.
  if (!game_record_present(d, kGaObjectBytes, r.capacity) ||
      !game_record_present(p, sp::kBytes, r.capacity)) {
    particle_say_once("ssCalcParticleOrbit: an emitter's slot arrays lie outside the game's memory; none moved");
    return;
  }
  // Each pass takes its particles' cost from the frame's share before it runs; a pass the share
  // cannot give ends the step there, the passes before it done.
  const uint64_t live = (r.tail + r.capacity - r.head) % r.capacity;
  bool cut = false;
  auto each = [&](auto visit, uint64_t units) {
    if (cut || !work_take(live, units, "ssCalcParticleOrbit")) {
      cut = true;
      return;
    }
    // From the head on to the tail: the live particles taken for.
    for (uint64_t k = 0; k < live; ++k) {
      work_resume(units, "ssCalcParticleOrbit");  // after the curve searches of the particle before
      visit(static_cast<uint32_t>((r.head + k) % r.capacity));
    }
  };

  const uint8_t kind = mem_read8(m + em::kMotionKind);
  GuestFn motion = nullptr;
  uint64_t motion_units = kStraightUnits;
  bool goal_off = false;
  switch (kind) {
    case 0: motion = ssParticleSetPosition; break;
    case 1:
    case 2: {
      const int32_t goal = static_cast<int32_t>(mem_read32(m + em::kGoalPart));
      const GuestAddr goal_part = model_parts::record(pModelPartsHeader.get(bank < kBankCount ? bank : 0),
                                                      static_cast<uint32_t>(goal));
      // A goal part outside the game's memory is no goal to fly to: the particles coast.
      if (!game_record_present(goal_part, model_parts::kRecordBytes)) {
        particle_say_once("ssCalcParticleOrbit: a goal part lies outside the game's memory; its particles coast");
        goal_off = true;
      } else {
        goal_off = (mem_read32(goal_part + model_part::kFlags) & model_part::kOffBit) != 0;
      }
      motion = goal_off ? tiParticleSetPositionGoalDisable
                        : kind == 1 ? tiParticleSetPositionToGoal : tiParticleSetPositionToGoal_Stop;
      motion_units = kGoalUnits;
      break;
    }
    case 4: {
      motion = tiParticleSetPosition_WIND;
      // Each particle's motion asks every registered wind of the list (a fixed ten slots).
      uint64_t registered = 0;
      for (uint32_t w = 0; w < kWindSlots; ++w) registered += WindList.get(w) != 0;
      motion_units = kWindMotionUnits + kWindEachUnits * registered;
      break;
    }
    case 6:
      motion = tiParticleSetPosition_Twist;
      motion_units = kTwistUnits;
      break;
    default: break;  // the particles stand still
  }
  // The step taken again after the share ended it past this pass: its particles have moved.
  if (g_moved_before.is(m, now)) motion = nullptr;
  if (motion != nullptr) {
    each([&](uint32_t s) {
      if (goal_off) call_game_args(ctx, motion, slot_object(d, s), slot_particle(p, s), now);
      else call_game_args(ctx, motion, m, slot_object(d, s), slot_particle(p, s), now);
    }, motion_units);
    if (!cut) g_moved = {m, now, true};
  }
  if (cut) return;
  if (size != 0) {
    call_game(ctx, ssParticleCashClear);
    each([&](uint32_t s) { call_game_args(ctx, ssParticleSetSize, size, slot_particle(p, s), now); }, kSizeUnits);
  }
  if (cut) return;
  if (alpha != 0) {
    call_game(ctx, ssParticleCashClear);
    const GuestAddr tmpl = mem_read32(entry + ss_entry::kTemplate);
    const GuestAddr block = game_record_present(tmpl, ga_object::kColours + 4) ? mem_read32(tmpl + ga_object::kColours) : 0;
    const GuestAddr base = block + 16;
    // No template colours in the game's memory: no base alphas, so no alpha is set.
    if (!game_record_present(block, kSsVertexBlockBytes)) {
      particle_say_once("ssCalcParticleOrbit: a template's colours lie outside the game's memory; no alpha set");
    } else {
      each([&](uint32_t s) {
        call_game_args(ctx, ssParticleSetAlpha, alpha, slot_object(d, s), slot_particle(p, s), base, now);
      }, kAlphaUnits);
    }
  }
  if (cut) return;
  if (uv != 0) {
    call_game(ctx, ssParticleCashClear);
    each([&](uint32_t s) { call_game_args(ctx, ssParticleSetUV, uv, slot_object(d, s), slot_particle(p, s), now); },
         kUvUnits);
  }
  if (cut) return;
  if (colour != 0) {
    call_game(ctx, ssParticleCashClear);
    each([&](uint32_t s) {
      call_game_args(ctx, ssParticleSetVRGB, colour, slot_object(d, s), slot_particle(p, s), now);
    }, kColourUnits);
  }
}

}  // namespace gm3::game
