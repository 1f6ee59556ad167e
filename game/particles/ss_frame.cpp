// The ss particle frame step: every drawn bank's emitters emit, age and move on the bank's own
// particle time (which stands still while the bank is hidden, frozen or paused), warm-ups
// run as catch-up steps, and the motion step dispatches each emitter's motion kind and
// attribute curves over its live particles.
#include <algorithm>

#include "game/animation/animation.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/particles/particles.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

namespace em = ss_emitter_field;
namespace sp = ss_particle;

constexpr uint32_t kResidentBanks = 6;
constexpr uint32_t kFrozenBit = 4;      // BankInfo flag word: the bank's particles stand still
constexpr uint32_t kPauseRunsScenes = 2;  // pause bit: the scene banks' particles keep running
// A warm-up counts down by this many ticks a catch-up step while it is 1 or more, all in one
// frame. Every step draws the game's random numbers (spreads, mesh vertices) and stamps the
// particles with absolute times, so no later step only repeats an earlier one. But a signed
// 32-bit warm-up would run up to 2^31 / 5 steps: on the optimised build an idle step (an empty
// ring, nothing due) takes about 47 ns, 20 s for the largest warm-up, and a step over 32,767
// live particles about 3.75 ms, some 450 hours. The bank and the scene script give warm-ups in
// tenths of a second, a few seconds each (a few hundred steps over rings of a few hundred
// particles), so the catch-up steps of one frame, over all its emitters, move no more than
// kCatchUpWork particles in all (each step counted as one more): about a second of the largest
// rings' steps. A warm-up that would go on past it ends there, said once, and its emitter takes
// normal steps from the next frame, as after any warm-up.
constexpr int32_t kWarmUpStep = 5;
constexpr uint32_t kCatchUpWork = 1u << 23;
constexpr float kTicksPerStep = 5.0f;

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

// The entries the banks' sections name are records of their own, and so are the particles of
// their rings: one frame steps no more entries in all than memory holds entry records, and its
// normal steps move no more live particles than memory holds particle records. Sections that
// name one entry over and over, or entries that share one ring, are cut there, and the rest of
// the frame with them. A warm-up's catch-up steps move the same particles again and again by
// design: they count once, as their entry, and in a bound of their own (kCatchUpWork).
struct SsBudget {
  uint32_t entries = kGuestRamBytes / ss_entry::kBytes;
  uint32_t particles = kGuestRamBytes / sp::kBytes;
  uint32_t catch_up = kCatchUpWork;  // what the frame's warm-ups may still move
  bool spent() const { return entries == 0; }
  void cut() {
    particle_say_once("ssParticle_main: the sections name more entries or live particles than memory holds; the rest left");
    entries = particles = 0;
  }
};

uint32_t live_count(GuestAddr m) {
  const Ring r = ring_of(m);
  if (r.capacity == 0 || r.head >= r.capacity || r.tail >= r.capacity) return 0;
  return (r.tail + r.capacity - r.head) % r.capacity;
}

// One step of the emitter; with a budget, the step's moves count in it (a normal step).
void step_emitter(Ctx* ctx, GuestAddr entry, GuestAddr d, GuestAddr p, int32_t t, uint32_t bank, SsBudget* budget) {
  call_game_args(ctx, ssTrigCheckEnable, mem_read32(entry + ss_entry::kPartIndex) & 0xFFFFu, bank);
  const uint32_t enabled = ctx->v0();
  call_game_args(ctx, ssGenerateParticle, entry, d, p, enabled, t);
  call_game_args(ctx, ssCalcParticleLifeSpan, entry, d, p, t);
  if (budget != nullptr) {
    const uint32_t live = live_count(mem_read32(entry + ss_entry::kEmitter));
    if (live > budget->particles) return budget->cut();
    budget->particles -= live;
  }
  call_game_args(ctx, ssCalcParticleOrbit, entry, d, p, t, bank);
}

void step_bank(Ctx* ctx, uint32_t bank, int32_t total, SsBudget* budget) {
  const GuestAddr table = All_table_TBL.get(bank);
  const bool has_table = game_record_present(table, bank_table::kEmitters + 4);  // one in the game's memory
  const GuestAddr section = has_table ? mem_read32(table + bank_table::kEmitters) : 0;
  if (section == 0) return;
  const GuestAddr objects = ParticleObject.get(bank), data = mem_read32(ParticleData.addr() + 4 * bank);
  // Tables outside the game's memory are none.
  if (!game_record_present(objects) || !game_record_present(data)) {
    particle_say_once("ssParticle_main: a bank without particle tables has its emitters skipped");
    return;
  }
  for (uint32_t i = 0;; ++i) {
    const GuestAddr entry = list_word(section, i);
    if (entry == 0) break;
    if (budget->spent()) return budget->cut();
    --budget->entries;
    if (!game_record_present(entry, ss_entry::kPartIndex + 4)) continue;  // no entry record to step
    const GuestAddr m = mem_read32(entry + ss_entry::kEmitter);
    // Table entry i of each table, 0 (none) where the table leaves the game's memory.
    const GuestAddr d = list_word(objects, i), p = list_word(data, i);
    // An entry the set-up skipped, or whose emitter lies outside the game's memory.
    if (!game_record_present(m, em::kWarmUpTicks + 4) || d == 0 || p == 0) continue;
    const GuestAddr warm_at = m + em::kWarmUpTicks;
    auto pass = [&] { return static_cast<uint32_t>(mem_read32(pass_ticks_cell(bank))); };
    if (mem_read32(warm_at) == 0) {
      step_emitter(ctx, entry, d, p, static_cast<int32_t>(static_cast<uint32_t>(total) - pass()), bank, budget);
      continue;
    }
    while (static_cast<int32_t>(mem_read32(warm_at)) >= 1) {
      const uint32_t work = 1 + live_count(m);
      if (work > budget->catch_up) {
        particle_say_once("ssParticle_main: the warm-ups of a frame move more particles than a frame may; the rest of them is left out");
        budget->catch_up = 0;
        break;
      }
      budget->catch_up -= work;
      const uint32_t warm = mem_read32(warm_at);
      step_emitter(ctx, entry, d, p, static_cast<int32_t>(static_cast<uint32_t>(total) - warm - pass()), bank, nullptr);
      mem_write32(warm_at, mem_read32(warm_at) - kWarmUpStep);
    }
    // A warm-up that is no multiple of 5 ends below 0, and one cut above ends above it: either
    // is set to 0, so the emitter takes normal steps again.
    if (mem_read32(warm_at) != 0) mem_write32(warm_at, 0);
  }
}

// Banks [first, end): stepped on `total`, or their particle time held by `interval`.
void walk_banks(Ctx* ctx, uint32_t first, uint32_t end, int32_t total, int32_t interval, bool scene, SsBudget* budget) {
  for (uint32_t b = first; b < end;) {
    const GuestAddr row = kBankInfo + kBankInfoRowBytes * b;
    const bool held = mem_read32(row + kBankDrawn) == 0 || (mem_read32(row + kBankFlags) & kFrozenBit) != 0 ||
                      (scene && static_cast<int32_t>(mem_read32(row + kBankKind)) == kBankKindBehaviour);
    if (held) mem_write32(pass_ticks_cell(b), mem_read32(pass_ticks_cell(b)) + static_cast<uint32_t>(interval));
    else step_bank(ctx, b, total, budget);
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
  SsBudget budget;
  walk_banks(ctx, 0, kResidentBanks, gGlobalTotalTicks, gGlobalNextTicksInterval, false, &budget);
  const uint32_t pause = pause_;
  if (pause != 0 && (pause & kPauseRunsScenes) == 0) return;
  walk_banks(ctx, kResidentBanks, kBankCount, gTotalTicks, gNextTicksInterval, true, &budget);
}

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
    if (count == 0) {  // a point emitter
      for (int32_t k = 0; k < tries; ++k) {
        call_game_args(ctx, ssParticlePush_Back, d, p, tmpl, m, entry, t);
        if (ctx->v0() == 0) break;
      }
    } else {
      GuestStackFrame frame(ctx, 16);
      const GuestAddr counter = frame.at(0);
      mem_write32(counter, 0);
      for (int32_t k = 0; k < tries; ++k) {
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
  auto each = [&](auto visit) {
    for (uint32_t s = r.head; s != r.tail; s = (s + 1) % r.capacity) visit(s);
  };

  const uint8_t kind = mem_read8(m + em::kMotionKind);
  GuestFn motion = nullptr;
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
      break;
    }
    case 4: motion = tiParticleSetPosition_WIND; break;
    case 6: motion = tiParticleSetPosition_Twist; break;
    default: break;  // the particles stand still
  }
  if (motion != nullptr) {
    each([&](uint32_t s) {
      if (goal_off) call_game_args(ctx, motion, slot_object(d, s), slot_particle(p, s), now);
      else call_game_args(ctx, motion, m, slot_object(d, s), slot_particle(p, s), now);
    });
  }
  if (size != 0) {
    call_game(ctx, ssParticleCashClear);
    each([&](uint32_t s) { call_game_args(ctx, ssParticleSetSize, size, slot_particle(p, s), now); });
  }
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
      });
    }
  }
  if (uv != 0) {
    call_game(ctx, ssParticleCashClear);
    each([&](uint32_t s) { call_game_args(ctx, ssParticleSetUV, uv, slot_object(d, s), slot_particle(p, s), now); });
  }
  if (colour != 0) {
    call_game(ctx, ssParticleCashClear);
    each([&](uint32_t s) {
      call_game_args(ctx, ssParticleSetVRGB, colour, slot_object(d, s), slot_particle(p, s), now);
    });
  }
}

}  // namespace gm3::game
