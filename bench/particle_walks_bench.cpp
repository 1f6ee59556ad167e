// The allocations stay below the game's own globals (from 0x01900000). The cost a step of the
// particle walks that take from the frame's share of work, each over its
// worst shape with the real callees: a curve search stepping over keys that all have one time,
// its table built and looked into; an ss entry with nothing due, a birth, a removal, one
// particle's motion kind and curve setter; a ti emitter with nothing live, a life test, a birth,
// a curve getter, a motion kind with its view matrices, a refraction; the set-up walks and the
// wind list. The steps are measured as the share charges them: with the host's caches emptied
// before each run and, where a walk goes from record to record, the records at random places of
// their own over 12 MiB (the *Scattered benches), so that every step misses the caches, not over
// one record named again and again (BM_SsEntryIdle, BM_TiEmitterIdle show that cheaper shape);
// the wind kinds with ten winds registered. Each reports ns_a_step (what its constant beside the
// walk rounds up) and its ratio to one copy of guest memory's 32 MiB on the host, measured in
// the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "game/animation/animation.h"
#include "game/env_effects/env_effects.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/bank_draw.h"
#include "game/main/game_state.h"
#include "game/particles/particles.h"
#include "game/screen_effects/particles_2d.h"
#include "game/utilities/utilities.h"
#include "bench/memcpy_baseline.h"
#include "bench/scattered_walks.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace g = gm3::game;
namespace em = g::ss_emitter_field;
namespace sp = g::ss_particle;
namespace te = g::ti_emitter_field;
namespace tp = g::ti_particle_field;
using gm3::GuestAddr;

constexpr GuestAddr kSymbols = 0x00500000;
constexpr GuestAddr kArena = 0x00600000;
constexpr GuestAddr kStackTop = 0x01F00000;
constexpr uint32_t kBank = 10;

using gm3::bench::memcpy_seconds;
using gm3::bench::put_vec;

GuestAddr g_next = kArena;
GuestAddr alloc(uint32_t bytes) {
  const GuestAddr a = g_next;
  for (uint32_t i = 0; i < bytes; i += 4) gm3::mem_write32(a + i, 0);
  g_next = (a + bytes + 15) & ~15u;
  return a;
}
void put_unit(GuestAddr m) {
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c) gm3::mem_write_f32(m + 16 * r + 4 * c, r == c ? 1.0f : 0.0f);
}

GuestAddr g_parts = 0, g_table = 0;
void fresh_memory() {
  gm3::guest_memory_init();
  gm3::install_guest_tables({{kSymbols, 4 * 86, 0, "ParticlePassTicks"},
                             {kSymbols + 0x200, 4 * 86, 0, "ParticleData"},
                             {kSymbols + 0x400, 4, 0, "cashTicks"},
                             {kSymbols + 0x408, 2, 0, "cashIval0"},
                             {kSymbols + 0x40A, 1, 0, "cashIval1"},
                             {kSymbols + 0x40B, 1, 0, "cashIval2"},
                             {kSymbols + 0x40C, 1, 0, "cashIval3"},
                             {kSymbols + 0x410, 4, 0, "cashFval0"},
                             {kSymbols + 0x414, 4, 0, "cashFval1"},
                             {kSymbols + 0x420, 16, 0, "cashVECval0"},
                             {kSymbols + 0x440, 16, 0, "vecOne"}});
  g_next = kArena;
  g::forget_particle_curve_tables();
  g_table = alloc(g::bank_table::kBytes);
  g_parts = alloc(g::model_parts::kFirstRecord + g::model_parts::kRecordBytes * 8);
  gm3::mem_write16(g_parts + g::model_parts::kPartCount, 8);
  for (uint32_t p = 0; p < 8; ++p) put_unit(g::model_parts::record(g_parts, p) + g::model_part::kBufferedL2W);
  gm3::mem_write32(g_table + g::bank_table::kPartColours, alloc(16 * 8));
  g::All_table_TBL.set(kBank, g_table);
  g::pModelPartsHeader.set(kBank, g_parts);
  for (uint32_t b = 0; b < g::kBankCount; ++b)
    for (uint32_t k = 0; k < g::kBankInfoRowBytes; k += 4) gm3::mem_write32(g::kBankInfo + g::kBankInfoRowBytes * b + k, 0);
  const GuestAddr row = g::kBankInfo + g::kBankInfoRowBytes * kBank;
  gm3::mem_write32(row + g::kBankDrawn, 1);
  gm3::mem_write32(row + g::kBankRows, 1);
  gm3::mem_write32(row + g::kBankKind, 1);
  // Ten winds registered, each switched on and reaching every particle through its reach test:
  // the wind kinds' dearest shape.
  for (uint32_t s = 0; s < g::kWindSlots; ++s) {
    const GuestAddr w = alloc(128);
    gm3::mem_write32(w + g::wind_data::kBank, kBank);
    gm3::mem_write32(w + g::wind_data::kPart, 1);
    gm3::mem_write_f32(w + g::wind_data::kRadius, 1e9f);
    put_vec(w + g::wind_data::kForce, 0.5f, 0, 0, 0);
    put_vec(w + g::wind_data::kEndA, 0, 0, 0, 1);
    put_vec(w + g::wind_data::kEndB, 0, 100, 0, 1);
    g::WindList.set(s, w);
  }
  g::pause_ = 0;
  g::gTotalTicks = 100000;
  g::gNextTicksInterval = 5;
  g::gGlobalNextTicksInterval = 5;
}

// Times `call` once per iteration after `setup`, and reports the ns of each of its `steps`.
// The host's caches emptied: a buffer twice the last level's size written through, so that the
// timed call finds none of the guest memory it walks in a cache.
void evict_caches() {
  static std::vector<uint8_t> junk(64u << 20);
  for (size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<uint8_t>(junk[i] + 1);
  benchmark::DoNotOptimize(junk.data());
}

// Times `call` once per iteration after `setup` (and, `cold`, with the caches emptied), and
// reports the ns of each of its `steps`.
void measure(benchmark::State& state, const std::function<void()>& setup, const std::function<void(gm3::Ctx*)>& call,
             double steps, uint64_t share = ~uint64_t{0}, bool cold = false) {
  const double baseline = memcpy_seconds();
  fresh_memory();
  gm3::Ctx ctx;
  double seconds = 0;
  for (auto _ : state) {
    setup();
    if (cold) evict_caches();
    ctx.clear();
    ctx.set_sp(kStackTop);
    gm3::work_share_open(share);
    const auto t0 = Clock::now();
    call(&ctx);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_a_step"] = runs > 0 ? seconds * 1e9 / runs / steps : 0;
  state.counters["ms_a_call"] = runs > 0 ? seconds * 1e3 / runs : 0;
  state.counters["ratio_to_32MiB_memcpy"] = runs > 0 && baseline > 0 ? seconds / runs / baseline : 0;
  gm3::install_guest_tables({});
}

// Records of at most `cell` bytes each, placed at cells in random order over `span` bytes of the
// arena: no two records taken one after the other lie near each other, so every step of a walk
// over them misses the caches and no prefetch finds the next.
struct Scatter {
  std::vector<GuestAddr> cells;
  size_t next = 0;
  Scatter(uint32_t span, uint32_t cell) {
    const GuestAddr base = alloc(span);
    for (uint32_t off = 0; off + cell <= span; off += cell) cells.push_back(base + off);
    std::shuffle(cells.begin(), cells.end(), std::mt19937(7));
  }
  GuestAddr take() { return cells.at(next++); }
};
constexpr uint32_t kScatterSpan = 12u << 20;

// A bank of `n` model parts (in place of the eight of fresh_memory), each with its unit matrix.
void many_parts(uint32_t n) {
  g_parts = alloc(g::model_parts::kFirstRecord + g::model_parts::kRecordBytes * n);
  gm3::mem_write16(g_parts + g::model_parts::kPartCount, static_cast<uint16_t>(n));
  for (uint32_t p = 0; p < n; ++p) put_unit(g::model_parts::record(g_parts, p) + g::model_part::kBufferedL2W);
  g::pModelPartsHeader.set(kBank, g_parts);
}
constexpr uint32_t kScatterParts = 2048;
uint32_t random_part(std::mt19937& rng) { return static_cast<uint32_t>(rng() % kScatterParts); }

// ---- Curves ---------------------------------------------------------------------------------

// An alpha curve of 32,770 keys, every one at time 0.
GuestAddr flat_curve(uint32_t key_bytes) { return alloc(key_bytes * 32770 + 16); }

// A search of one alpha curve of no later key, with its output and its cursor.
struct FlatSearch {
  GuestAddr curve = 0, out = 0, cursor = 0;
  void make() {
    if (curve != 0) return;
    curve = flat_curve(8);
    out = alloc(16);
    cursor = alloc(16);
  }
  void at(gm3::Ctx* ctx, int32_t age, bool from_key_0 = true) const {
    if (from_key_0) gm3::mem_write16(cursor, 0);
    gm3::call_game_args(ctx, g::ssParticleGetAlphaValue, age, out, curve, cursor);
  }
};

// One search from key 0 at an age past every key: 32,767 keys stepped over one by one.
void BM_CurveKeyStep(benchmark::State& state) {
  FlatSearch f;
  measure(
      state,
      [&] {
        f.make();
        g::forget_particle_curve_tables();
        gm3::mem_write16(f.cursor, 0);
        gm3::mem_write32(kSymbols + 0x400, 0xFFFFFFFFu);
      },
      [&](gm3::Ctx* ctx) { f.at(ctx, 5, false); }, 32767, ~uint64_t{0}, true);
}
BENCHMARK(BM_CurveKeyStep)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Two searches walk 65,534 keys, the third reaches the table's worth, builds it and looks.
void BM_CurveTableBuild(benchmark::State& state) {
  FlatSearch f;
  measure(
      state,
      [&] {
        f.make();
        g::forget_particle_curve_tables();
        gm3::Ctx c;
        c.set_sp(kStackTop);
        for (int32_t age = 5; age <= 10; age += 5) f.at(&c, age);
        gm3::mem_write16(f.cursor, 0);
      },
      [&](gm3::Ctx* ctx) { f.at(ctx, 15, false); }, 1, ~uint64_t{0}, true);
}
BENCHMARK(BM_CurveTableBuild)->UseManualTime()->Unit(benchmark::kMicrosecond);

// 32,766 searches from key 0 at ages of their own, all through the built table.
void BM_CurveTableLook(benchmark::State& state) {
  constexpr uint32_t kSearches = 32766;
  GuestAddr curve = 0, out = 0, cursors = 0;
  measure(
      state,
      [&] {
        if (curve == 0) {
          curve = flat_curve(8);
          out = alloc(16);
          cursors = alloc(2 * kSearches);
          gm3::Ctx c;
          c.set_sp(kStackTop);
          for (int32_t age = 5; age <= 15; age += 5) {
            gm3::mem_write16(cursors, 0);
            gm3::call_game_args(&c, g::ssParticleGetAlphaValue, age, out, curve, cursors);
          }
        }
        for (uint32_t i = 0; i < kSearches; ++i) gm3::mem_write16(cursors + 2 * i, 0);
      },
      [&](gm3::Ctx* ctx) {
        for (uint32_t i = 0; i < kSearches; ++i)
          gm3::call_game_args(ctx, g::ssParticleGetAlphaValue, static_cast<int32_t>(100 + i), out, curve, cursors + 2 * i);
      },
      kSearches);
}
BENCHMARK(BM_CurveTableLook)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ---- Ss frame -------------------------------------------------------------------------------

struct Ss {
  GuestAddr entry, m, objects, particles, tmpl;
};
Ss ss_emitter(uint16_t capacity) {
  Ss x{alloc(40), alloc(96), alloc(g::kGaObjectBytes * capacity), alloc(sp::kBytes * capacity), alloc(g::kGaObjectBytes)};
  gm3::mem_write32(x.entry + g::ss_entry::kTemplate, x.tmpl);
  gm3::mem_write32(x.entry + g::ss_entry::kEmitter, x.m);
  gm3::mem_write32(x.entry + g::ss_entry::kPartIndex, 1);
  gm3::mem_write32(x.entry + g::ss_entry::kDrawObjects, x.objects);
  gm3::mem_write32(x.entry + g::ss_entry::kParticles, x.particles);
  gm3::mem_write32(x.tmpl + g::ga_object::kVertices, alloc(64));
  const GuestAddr colours = alloc(32);
  gm3::mem_write32(x.tmpl + g::ga_object::kColours, colours);
  gm3::mem_write16(x.m + em::kCapacity, capacity);
  gm3::mem_write32(x.m + em::kLastEmitTicks, static_cast<uint32_t>(em::kNoEmissionYet));
  gm3::mem_write32(x.m + em::kLifeTicks, 1000000);
  gm3::mem_write32(x.m + em::kPart, g::model_parts::record(g_parts, 1));
  put_vec(x.m + em::kStartVelocity, 1, 2, 3, 0);
  put_vec(x.m + em::kAcceleration, 0, -1, 0, 0);
  return x;
}
void ss_section(const std::vector<GuestAddr>& entries, GuestAddr objects, GuestAddr particles) {
  const uint32_t n = static_cast<uint32_t>(entries.size());
  const GuestAddr names = alloc(4 * (n + 1)), o = alloc(4 * n), d = alloc(4 * n);
  for (uint32_t i = 0; i < n; ++i) {
    gm3::mem_write32(names + 4 * i, entries[i]);
    gm3::mem_write32(o + 4 * i, objects);
    gm3::mem_write32(d + 4 * i, particles);
  }
  gm3::mem_write32(g_table + g::bank_table::kEmitters, names);
  g::ParticleObject.set(kBank, o);
  gm3::mem_write32(kSymbols + 0x200 + 4 * kBank, d);
}

// A section naming one empty ring 200,000 times: each entry's four calls with nothing due.
void BM_SsEntryIdle(benchmark::State& state) {
  constexpr uint32_t kEntries = 200000;
  bool built = false;
  measure(
      state,
      [&] {
        if (built) return;
        const Ss x = ss_emitter(8);
        ss_section(std::vector<GuestAddr>(kEntries, x.entry), x.objects, x.particles);
        built = true;
      },
      [&](gm3::Ctx* ctx) { gm3::call_game(ctx, g::ssParticle_main); }, kEntries);
}
BENCHMARK(BM_SsEntryIdle)->UseManualTime()->Unit(benchmark::kMillisecond);

// 40,000 entries of their own, each entry and emitter at a random place over 12 MiB and each
// naming a random one of 2,048 parts, their rings empty and nothing due: a step each, every one
// missing the caches (the dearest shape of an entry's step).
void BM_SsEntryIdleScattered(benchmark::State& state) {
  constexpr uint32_t kEntries = 40000;
  bool built = false;
  measure(
      state,
      [&] {
        if (built) return;
        many_parts(kScatterParts);
        const Ss ring = ss_emitter(8);
        Scatter cells(kScatterSpan, 128);
        std::mt19937 rng(11);
        std::vector<GuestAddr> entries;
        for (uint32_t i = 0; i < kEntries; ++i) {
          const GuestAddr entry = cells.take(), m = cells.take();
          for (uint32_t k = 0; k < 128; k += 4) {
            gm3::mem_write32(entry + k, gm3::mem_read32(ring.entry + k));
            gm3::mem_write32(m + k, gm3::mem_read32(ring.m + k));
          }
          gm3::mem_write32(entry + g::ss_entry::kEmitter, m);
          gm3::mem_write32(entry + g::ss_entry::kPartIndex, random_part(rng));
          gm3::mem_write32(m + em::kLastEmitTicks, 0);
          entries.push_back(entry);
        }
        ss_section(entries, ring.objects, ring.particles);
        built = true;
      },
      [&](gm3::Ctx* ctx) { gm3::call_game(ctx, g::ssParticle_main); }, kEntries, ~uint64_t{0}, true);
}
BENCHMARK(BM_SsEntryIdleScattered)->UseManualTime()->Unit(benchmark::kMillisecond);

// 32,766 births into an empty ring, each with both spreads (point) or on a mesh vertex.
void BM_SsBirth(benchmark::State& state) {
  const bool mesh = state.range(0) != 0;
  Ss x{};
  measure(
      state,
      [&] {
        if (x.entry == 0) {
          x = ss_emitter(32767);
          gm3::mem_write8(x.m + em::kVelocitySpread, 20);
          gm3::mem_write8(x.m + em::kSizeSpread, 20);
          gm3::mem_write_f32(x.m + em::kEmitRate, 1e9f);
          if (mesh) {
            const GuestAddr me = alloc(16), verts = alloc(16 * 1000);
            gm3::mem_write32(me + g::ss_mesh::kVertices, verts);
            gm3::mem_write16(me + g::ss_mesh::kVertexCount, 1000);
            gm3::mem_write32(me + g::ss_mesh::kPartMatrix, g::model_parts::record(g_parts, 1) + g::model_part::kBufferedL2W);
            gm3::mem_write32(x.m + em::kMesh, me);
          }
        }
        gm3::mem_write16(x.m + em::kHead, 0);
        gm3::mem_write16(x.m + em::kTail, 0);
        gm3::mem_write32(x.m + em::kLastEmitTicks, 0);
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssGenerateParticle, x.entry, x.objects, x.particles, 1, 100); },
      32766, ~uint64_t{0}, true);
}
BENCHMARK(BM_SsBirth)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// 32,766 expired particles removed from the front.
void BM_SsPop(benchmark::State& state) {
  Ss x{};
  measure(
      state,
      [&] {
        if (x.entry == 0) {
          x = ss_emitter(32767);
          gm3::mem_write32(x.m + em::kLifeTicks, 1);
        }
        gm3::mem_write16(x.m + em::kHead, 0);
        gm3::mem_write16(x.m + em::kTail, 32766);
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssCalcParticleLifeSpan, x.entry, x.objects, x.particles, 100); },
      32766, ~uint64_t{0}, true);
}
BENCHMARK(BM_SsPop)->UseManualTime()->Unit(benchmark::kMillisecond);

// 32,766 live particles of one motion kind, each of its own birth tick, with their colours.
Ss ss_orbit_emitter(uint32_t kind) {
  Ss x = ss_emitter(32767);
  gm3::mem_write16(x.m + em::kTail, 32766);
  gm3::mem_write8(x.m + em::kMotionKind, static_cast<uint8_t>(kind));
  for (uint32_t s = 0; s < 32766; ++s) {
    gm3::mem_write32(x.objects + g::kGaObjectBytes * s + g::ga_object::kColours, alloc(32));
    gm3::mem_write32(x.particles + sp::kBytes * s + sp::kBirthTicks, static_cast<uint32_t>(s));
  }
  return x;
}

// 32,766 live particles moved by one motion kind (range 0: the kind), no curves; or, with the
// motion kind 3 (none), one curve of two keys (range 1: size, alpha, UV, colour = 48, 52, 56, 60).
void BM_SsOrbit(benchmark::State& state) {
  const uint32_t kind = static_cast<uint32_t>(state.range(0));
  const uint32_t curve_field = static_cast<uint32_t>(state.range(1));
  Ss x{};
  int32_t now = 1000;
  measure(
      state,
      [&] {
        if (x.entry == 0) {
          x = ss_orbit_emitter(kind);
          gm3::mem_write32(x.m + em::kGoalPart, 2);
          gm3::mem_write32(x.m + em::kGoalPosition, g::model_parts::record(g_parts, 2) + g::model_part::kWorldPos);
          gm3::mem_write16(x.m + em::kTwistRadius, 10);
          if (curve_field != 0) {
            const GuestAddr c = alloc(64);
            gm3::mem_write32(c + (curve_field == em::kSizeCurve || curve_field == em::kUvCurve ? 12 : 8), 1 << 30);
            gm3::mem_write32(x.m + curve_field, c);
          }
        }
        now += 5;
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssCalcParticleOrbit, x.entry, x.objects, x.particles, now, kBank); },
      32766, ~uint64_t{0}, true);
}
BENCHMARK(BM_SsOrbit)
    ->Args({0, 0})->Args({1, 0})->Args({4, 0})->Args({6, 0})
    ->Args({3, em::kSizeCurve})->Args({3, em::kAlphaCurve})->Args({3, em::kUvCurve})->Args({3, em::kColourCurve})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// 32,766 live particles of the wind kind with `winds` of the ten wind slots registered (each
// switched on and reaching every particle through its reach test), the rest free: what the wind
// kind costs by what the wind list holds.
void BM_SsOrbitWinds(benchmark::State& state) {
  const uint32_t winds = static_cast<uint32_t>(state.range(0));
  Ss x{};
  int32_t now = 1000;
  measure(
      state,
      [&] {
        if (x.entry == 0) {
          x = ss_orbit_emitter(4);
          for (uint32_t s = winds; s < g::kWindSlots; ++s) g::WindList.set(s, 0);
        }
        now += 5;
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssCalcParticleOrbit, x.entry, x.objects, x.particles, now, kBank); },
      32766, ~uint64_t{0}, true);
}
BENCHMARK(BM_SsOrbitWinds)->Arg(0)->Arg(1)->Arg(5)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Ti frame -------------------------------------------------------------------------------

struct Ti {
  GuestAddr e, slots;
};
// `scatter`: each slot's draw record and matrix block at random places over the arena.
Ti ti_emitter(uint16_t capacity, bool scatter = false) {
  Ti x{alloc(te::kFieldsEnd + 16), alloc(tp::kBytes * capacity)};
  Scatter cells(scatter ? 2u * capacity * g::ti_matrix_block::kBytes : 0, g::ti_matrix_block::kBytes);
  gm3::mem_write16(x.e + te::kCapacity, capacity);
  gm3::mem_write32(x.e + te::kSlots, x.slots);
  gm3::mem_write32(x.e + te::kPartMatrix, g::model_parts::record(g_parts, 1) + g::model_part::kBufferedL2W);
  gm3::mem_write32(x.e + te::kLifeSpan, 1000);
  put_vec(x.e + te::kStartVelocity, 1, 2, 3, 0);
  for (uint32_t s = 0; s < capacity; ++s) {
    const GuestAddr p = x.slots + tp::kBytes * s;
    gm3::mem_write32(p + tp::kDrawObject, scatter ? cells.take() : alloc(g::kGaObjectBytes));
    gm3::mem_write32(p + tp::kMatrixBlock, scatter ? cells.take() : alloc(g::ti_matrix_block::kBytes));
    gm3::mem_write32(p + tp::kLifeTicks, 1000000);
  }
  return x;
}
void ti_list(const std::vector<GuestAddr>& emitters) {
  const uint32_t n = static_cast<uint32_t>(emitters.size());
  const GuestAddr names = alloc(4 * (n + 1));
  for (uint32_t i = 0; i < n; ++i) gm3::mem_write32(names + 4 * i, emitters[i]);
  gm3::mem_write32(g_table + g::bank_table::kTiEmitters, names);
}

// A list naming one empty emitter 200,000 times: its four calls with nothing live or due.
void BM_TiEmitterIdle(benchmark::State& state) {
  constexpr uint32_t kEmitters = 200000;
  bool built = false;
  measure(
      state,
      [&] {
        if (built) return;
        ti_list(std::vector<GuestAddr>(kEmitters, ti_emitter(1).e));
        built = true;
      },
      [&](gm3::Ctx* ctx) { gm3::call_game(ctx, g::tiParticleUpdate); }, kEmitters);
}
BENCHMARK(BM_TiEmitterIdle)->UseManualTime()->Unit(benchmark::kMillisecond);

// 40,000 emitters of their own at random places over 12 MiB, each naming a random one of 2,048
// parts, nothing live or due: a step each, every one missing the caches.
void BM_TiEmitterIdleScattered(benchmark::State& state) {
  constexpr uint32_t kEmitters = 40000;
  bool built = false;
  measure(
      state,
      [&] {
        if (built) return;
        many_parts(kScatterParts);
        const Ti one = ti_emitter(1);
        Scatter cells(kScatterSpan, 256);
        std::mt19937 rng(13);
        std::vector<GuestAddr> list;
        for (uint32_t i = 0; i < kEmitters; ++i) {
          const GuestAddr e = cells.take();
          for (uint32_t k = 0; k < te::kFieldsEnd + 16; k += 4) gm3::mem_write32(e + k, gm3::mem_read32(one.e + k));
          gm3::mem_write16(e + te::kPartIndex, static_cast<uint16_t>(random_part(rng)));
          list.push_back(e);
        }
        ti_list(list);
        built = true;
      },
      [&](gm3::Ctx* ctx) { gm3::call_game(ctx, g::tiParticleUpdate); }, kEmitters, ~uint64_t{0}, true);
}
BENCHMARK(BM_TiEmitterIdleScattered)->UseManualTime()->Unit(benchmark::kMillisecond);

// 65,535 live particles' life tests.
void BM_TiLife(benchmark::State& state) {
  Ti x{};
  measure(
      state,
      [&] {
        if (x.e == 0) x = ti_emitter(32767, true);
        gm3::mem_write16(x.e + te::kLiveCount, 32767);
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiCalc_LifeSpan, x.e); }, 32767, ~uint64_t{0}, true);
}
BENCHMARK(BM_TiLife)->UseManualTime()->Unit(benchmark::kMillisecond);

// 65,535 births with both spreads.
void BM_TiBirth(benchmark::State& state) {
  Ti x{};
  measure(
      state,
      [&] {
        if (x.e == 0) {
          x = ti_emitter(32767, true);
          gm3::mem_write8(x.e + te::kVelocitySpread, 20);
          gm3::mem_write8(x.e + te::kSizeSpread, 20);
          gm3::mem_write_f32(x.e + te::kEmitRate, 1e9f);
        }
        gm3::mem_write16(x.e + te::kLiveCount, 0);
        gm3::mem_write16(x.e + te::kTail, 0);
        gm3::mem_write32(x.e + te::kEmitCarry, 0);
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiGenerateParticle, 5, x.e, 1); }, 32767, ~uint64_t{0}, true);
}
BENCHMARK(BM_TiBirth)->UseManualTime()->Unit(benchmark::kMillisecond);

// 16,384 births with both spreads, each at a vertex of a mesh of 393,216 (its flags clear: each
// pick finds its vertex at its first flag), the slots' draw records and matrix blocks scattered,
// the caches emptied first: a birth at its dearest.
void BM_TiBirthScattered(benchmark::State& state) {
  constexpr uint16_t kBirths = 16384;
  constexpr int32_t kVertices = 393216;
  Ti x{};
  GuestAddr mesh = 0, flags = 0;
  measure(
      state,
      [&] {
        if (x.e == 0) {
          x = ti_emitter(kBirths, true);
          gm3::mem_write8(x.e + te::kVelocitySpread, 20);
          gm3::mem_write8(x.e + te::kSizeSpread, 20);
          gm3::mem_write_f32(x.e + te::kEmitRate, 1e9f);
          mesh = alloc(32);
          flags = alloc(kVertices);
          gm3::mem_write32(mesh + g::ti_mesh::kVertexCount, kVertices);
          gm3::mem_write32(mesh + g::ti_mesh::kUsedFlags, flags);
          gm3::mem_write32(mesh + g::ti_mesh::kVertices, alloc(16 * kVertices));
          gm3::mem_write32(mesh + g::ti_mesh::kPartMatrix, g::model_parts::record(g_parts, 1) + g::model_part::kBufferedL2W);
          gm3::mem_write32(x.e + te::kMesh, mesh);
        }
        for (int32_t k = 0; k < kVertices; k += 4) gm3::mem_write32(flags + static_cast<uint32_t>(k), 0);
        gm3::mem_write32(mesh + g::ti_mesh::kUsedCount, 0);
        gm3::mem_write16(x.e + te::kLiveCount, 0);
        gm3::mem_write16(x.e + te::kTail, 0);
        gm3::mem_write32(x.e + te::kEmitCarry, 0);
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiGenerateParticle, 5, x.e, 1); }, kBirths, ~uint64_t{0}, true);
}
BENCHMARK(BM_TiBirthScattered)->UseManualTime()->Unit(benchmark::kMillisecond);

// 32,767 live particles of one motion kind, each of its own age, and a camera record; the
// game's jump table of the motion kinds as the executable holds it.
void orbit_emitter(Ti& x, GuestAddr& camera, uint32_t kind) {
  x = ti_emitter(32767, true);
  camera = alloc(g::kCamRecordBytes);
  const GuestAddr blocks[7] = {0x0188F590, 0x0188F5E8, 0x0188F6CC, 0x0188F7B0, 0x0188F808, 0x0188F860, 0x0188F8B8};
  for (uint32_t k = 0; k < 7; ++k) gm3::mem_write32(0x01934550 + 4 * k, blocks[k]);
  gm3::mem_write16(x.e + te::kLiveCount, 32767);
  gm3::mem_write8(x.e + te::kMotionKind, static_cast<uint8_t>(kind));
  for (uint32_t s = 0; s < 32767; ++s) gm3::mem_write32(x.slots + tp::kBytes * s + tp::kAgeTicks, s + 1);
}

// 65,535 live particles through one pass: a motion kind (range 0) with its view matrices, or a
// curve of two keys (range 1: its field), or the refraction (range 2).
void BM_TiOrbit(benchmark::State& state) {
  const uint32_t kind = static_cast<uint32_t>(state.range(0));
  const uint32_t curve_field = static_cast<uint32_t>(state.range(1));
  const bool refraction = state.range(2) != 0;
  Ti x{};
  GuestAddr camera = 0;
  measure(
      state,
      [&] {
        if (x.e == 0) {
          orbit_emitter(x, camera, kind);
          gm3::mem_write16(x.e + te::kTwistRadius, 10);
          gm3::mem_write32(x.e + te::kGoalPosition, g::model_parts::record(g_parts, 2) + g::model_part::kWorldPos);
          if (curve_field != 0) {
            const GuestAddr c = alloc(128);
            const uint32_t size = curve_field == te::kSizeCurve ? 32 : curve_field == te::kUvCurve ? 12 : 8;
            gm3::mem_write32(c + size, 1 << 30);
            gm3::mem_write32(x.e + curve_field, c);
          }
        }
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiCalc_Orbit, 5, x.e, refraction ? 1 : 0, camera, kBank); },
      32767, ~uint64_t{0}, true);
}
BENCHMARK(BM_TiOrbit)
    ->Args({0, 0, 0})->Args({1, 0, 0})->Args({3, 0, 0})->Args({4, 0, 0})->Args({5, 0, 0})->Args({6, 0, 0})
    ->Args({7, te::kSizeCurve, 0})->Args({7, te::kRefractiveIndexCurve, 0})->Args({7, te::kAlphaCurve, 0})
    ->Args({7, te::kUvCurve, 0})->Args({7, te::kColourCurve, 0})->Args({7, 0, 1})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// 32,767 live particles of a ti wind kind (range 0: 4, the straight one; 5, the leaf one) with
// `winds` (range 1) of the ten wind slots registered, each switched on and reaching every
// particle through its reach test, the rest free: what a ti wind kind costs by what the wind
// list holds.
void BM_TiOrbitWinds(benchmark::State& state) {
  const uint32_t kind = static_cast<uint32_t>(state.range(0));
  const uint32_t winds = static_cast<uint32_t>(state.range(1));
  Ti x{};
  GuestAddr camera = 0;
  measure(
      state,
      [&] {
        if (x.e == 0) {
          orbit_emitter(x, camera, kind);
          for (uint32_t s = winds; s < g::kWindSlots; ++s) g::WindList.set(s, 0);
        }
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiCalc_Orbit, 5, x.e, 0, camera, kBank); },
      32767, ~uint64_t{0}, true);
}
BENCHMARK(BM_TiOrbitWinds)
    ->Args({4, 0})->Args({4, 1})->Args({4, 5})->Args({4, 10})
    ->Args({5, 0})->Args({5, 1})->Args({5, 5})->Args({5, 10})
    ->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Set-up walks ---------------------------------------------------------------------------

// A ti list naming one emitter of no slots 200,000 times (range 0), or one emitter of 32,767
// slots (range 1): each emitter prepared, each slot linked.
void BM_TiPrepare(benchmark::State& state) {
  const bool slots = state.range(0) != 0;
  bool built = false;
  measure(
      state,
      [&] {
        if (built) return;
        ti_list(slots ? std::vector<GuestAddr>{ti_emitter(32767, true).e} : std::vector<GuestAddr>(200000, ti_emitter(0).e));
        built = true;
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiParticleInit, kBank); }, slots ? 32767 : 200000, ~uint64_t{0},
      slots);
}
BENCHMARK(BM_TiPrepare)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// 6,000 emitters of no slots of their own at random places over 12 MiB, each naming random
// parts, a mesh and a goal; range 1: each with both argument blocks, its texture record and its
// two packet areas at places of their own too (both packets built): an emitter each.
void BM_TiPrepareScattered(benchmark::State& state) {
  constexpr uint32_t kEmitters = 6000;
  const bool packets = state.range(0) != 0;
  bool built = false;
  measure(
      state,
      [&] {
        if (built) return;
        many_parts(kScatterParts);
        Scatter cells(kScatterSpan, 256);
        std::mt19937 rng(17);
        std::vector<GuestAddr> list;
        for (uint32_t i = 0; i < kEmitters; ++i) {
          const GuestAddr e = cells.take(), mesh = cells.take();
          gm3::mem_write16(e + te::kPartIndex, static_cast<uint16_t>(random_part(rng)));
          gm3::mem_write16(e + te::kGoalPartIndex, static_cast<uint16_t>(1 + random_part(rng) % (kScatterParts - 1)));
          gm3::mem_write32(e + te::kLifeSpan, 10);
          gm3::mem_write32(e + te::kMesh, mesh);
          gm3::mem_write32(mesh + g::ti_mesh::kPartIndex, random_part(rng));
          if (packets) {
            const GuestAddr draw_args = cells.take(), tex_args = cells.take(), attr = cells.take();
            for (uint32_t k = 0; k < 28; ++k) gm3::mem_write32(draw_args + 4 * k, k & 1);
            gm3::mem_write32(tex_args, attr);
            gm3::mem_write32(attr + 0, 64);
            gm3::mem_write32(e + te::kDrawCtrlArgs, draw_args);
            gm3::mem_write32(e + te::kTbufferArgs, tex_args);
            gm3::mem_write32(e + te::kDrawCtrlData, cells.take());
            gm3::mem_write32(e + te::kTbufferData, cells.take());
          }
          list.push_back(e);
        }
        ti_list(list);
        built = true;
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiParticleInit, kBank); }, kEmitters, ~uint64_t{0}, true);
}
BENCHMARK(BM_TiPrepareScattered)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A wind list of 40,000 words, each naming a wind of its own at a random place over 12 MiB on a
// random one of 2,048 parts: each registered (the first ten) or written and not registered, the
// ten slots searched each time.
void BM_WindListScattered(benchmark::State& state) {
  constexpr uint32_t kWinds = 40000;
  bool built = false;
  measure(
      state,
      [&] {
        if (!built) {
          many_parts(kScatterParts);
          Scatter cells(kScatterSpan, 128);
          std::mt19937 rng(19);
          const GuestAddr list = alloc(4 * (kWinds + 1));
          for (uint32_t i = 0; i < kWinds; ++i) {
            const GuestAddr w = cells.take();
            gm3::mem_write32(w + g::wind_data::kPart, random_part(rng));
            gm3::mem_write32(list + 4 * i, w);
          }
          gm3::mem_write32(g_table + g::bank_table::kWind, list);
          built = true;
        }
        for (uint32_t s = 0; s < g::kWindSlots; ++s) g::WindList.set(s, 0);
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiWindInit, kBank); }, kWinds, ~uint64_t{0}, true);
}
BENCHMARK(BM_WindListScattered)->UseManualTime()->Unit(benchmark::kMillisecond);

// 6,000 ss entries of their own at random places over 12 MiB, each with its emitter, template
// and mesh apart and on random parts; range 1: each with both argument blocks, its texture
// record and its two packet areas at places of their own too (both packets built): an entry each.
void BM_SsPrepareScattered(benchmark::State& state) {
  constexpr uint32_t kEntries = 6000;
  const bool packets = state.range(0) != 0;
  bool built = false;
  GuestAddr tables[2] = {0, 0};
  uint32_t given = 0;
  // The heap's two per-bank tables, given from the arena.
  gm3::install_game_double(g::_QelAlloc, [&](gm3::Ctx* c) { c->set_v0(tables[given++ % 2]); });
  gm3::install_game_double(g::_QelFree, [](gm3::Ctx*) {});
  measure(
      state,
      [&] {
        if (!built) {
          many_parts(kScatterParts);
          Scatter cells(kScatterSpan, 256);
          std::mt19937 rng(23);
          std::vector<GuestAddr> entries;
          for (uint32_t i = 0; i < kEntries; ++i) {
            const GuestAddr entry = cells.take(), m = cells.take(), tmpl = cells.take();
            const GuestAddr mesh = packets ? 0 : cells.take();
            gm3::mem_write32(entry + g::ss_entry::kEmitter, m);
            gm3::mem_write32(entry + g::ss_entry::kTemplate, tmpl);
            gm3::mem_write32(entry + g::ss_entry::kPartIndex, random_part(rng));
            gm3::mem_write16(m + em::kCapacity, 8);
            gm3::mem_write16(m + em::kLifeSpan, 10);
            gm3::mem_write32(m + em::kGoalPart, 1 + random_part(rng) % (kScatterParts - 1));
            if (mesh != 0) {
              gm3::mem_write32(m + em::kMesh, mesh);
              gm3::mem_write16(mesh + g::ss_mesh::kPartIndex, static_cast<uint16_t>(random_part(rng)));
            }
            if (packets) {
              const GuestAddr draw_args = cells.take(), tex_args = cells.take(), attr = cells.take();
              for (uint32_t k = 0; k < 28; ++k) gm3::mem_write32(draw_args + 4 * k, k & 1);
              gm3::mem_write32(tex_args, attr);
              gm3::mem_write32(entry + g::ss_entry::kDrawCtrlArgs, draw_args);
              gm3::mem_write32(entry + g::ss_entry::kTbufferArgs, tex_args);
              gm3::mem_write32(entry + g::ss_entry::kDrawCtrlData, cells.take());
              gm3::mem_write32(entry + g::ss_entry::kTbufferData, cells.take());
            }
            entries.push_back(entry);
          }
          ss_section(entries, 0, 0);
          tables[0] = alloc(4 * kEntries);
          tables[1] = alloc(4 * kEntries);
          built = true;
        }
        given = 0;
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssParticleInit, kBank); }, kEntries, ~uint64_t{0}, true);
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_SsPrepareScattered)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A section of 2,000,000 words counted, the caches emptied first.
void BM_SsCountWords(benchmark::State& state) {
  constexpr uint32_t kWords = 2000000;
  bool built = false;
  measure(
      state,
      [&] {
        if (built) return;
        const GuestAddr entry = alloc(40), names = alloc(4 * (kWords + 1));
        for (uint32_t i = 0; i < kWords; ++i) gm3::mem_write32(names + 4 * i, entry);
        gm3::mem_write32(g_table + g::bank_table::kEmitters, names);
        built = true;
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssGetNumParticleEmit, kBank); }, kWords, ~uint64_t{0}, true);
}
BENCHMARK(BM_SsCountWords)->UseManualTime()->Unit(benchmark::kMillisecond);

// The particle trigger actions' look for their emitter through 40,000 list words, each naming an
// entry (range 0: ss, by ssTrigParticleStart) or a ti emitter (range 1: by
// ssTrigParticleAllOffImmediately) of its own at a random place over 12 MiB, none of them the
// object's: every word looked at.
void BM_ParticleTriggerFind(benchmark::State& state) {
  constexpr uint32_t kWords = 40000;
  const bool ti = state.range(0) != 0;
  bool built = false;
  measure(
      state,
      [&] {
        if (built) return;
        many_parts(kScatterParts);
        gm3::mem_write8(g::model_parts::record(g_parts, 7) + g::model_part::kType, 24);
        Scatter cells(kScatterSpan, 256);
        std::vector<GuestAddr> words;
        for (uint32_t i = 0; i < kWords; ++i) {
          const GuestAddr r = cells.take();
          if (ti) gm3::mem_write16(r + te::kPartIndex, 9);
          else gm3::mem_write32(r + g::ss_entry::kPartIndex, 9);
          words.push_back(r);
        }
        if (ti) ti_list(words);
        else ss_section(words, 0, 0);
        built = true;
      },
      [&](gm3::Ctx* ctx) {
        if (ti) gm3::call_game_args(ctx, g::ssTrigParticleAllOffImmediately, 7, kBank);
        else gm3::call_game_args(ctx, g::ssTrigParticleStart, 7, kBank, 1);
      },
      kWords, ~uint64_t{0}, true);
}
BENCHMARK(BM_ParticleTriggerFind)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A mesh of 1,000,000 vertex flags all set but the last: one pick walks them all.
void BM_TiMeshFlag(benchmark::State& state) {
  constexpr int32_t kFlags = 1000000;
  GuestAddr mesh = 0, out = 0, flags = 0;
  measure(
      state,
      [&] {
        if (mesh == 0) {
          mesh = alloc(32);
          out = alloc(64);
          flags = alloc(kFlags);
          gm3::mem_write32(mesh + g::ti_mesh::kVertexCount, kFlags);
          gm3::mem_write32(mesh + g::ti_mesh::kUsedFlags, flags);
          gm3::mem_write32(mesh + g::ti_mesh::kVertices, alloc(16 * kFlags));
          gm3::mem_write32(mesh + g::ti_mesh::kPartMatrix, g::model_parts::record(g_parts, 1) + g::model_part::kBufferedL2W);
        }
        for (int32_t k = 0; k < kFlags; k += 4) gm3::mem_write32(flags + static_cast<uint32_t>(k), 0x01010101u);
        gm3::mem_write8(flags + kFlags - 1, 0);
        gm3::mem_write32(mesh + g::ti_mesh::kUsedCount, 0);
        g::tnRandSeed = 1;
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiGetmatL2WFromMeshEmitter, out, mesh); }, kFlags, ~uint64_t{0}, true);
}
BENCHMARK(BM_TiMeshFlag)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Damaged frames, with the frame's share -------------------------------------------------

// Four curves of 32,770 keys all at time 0 (no key later than any age) on an emitter of rate 1,
// a life of 8 tenths and a ring of 64, under a warm-up of 0x7FFFFFFF ticks: one frame.
void BM_SsWarmUpOverCurvesOfNoLaterKey(benchmark::State& state) {
  Ss x{};
  measure(
      state,
      [&] {
        if (x.entry == 0) {
          x = ss_emitter(64);
          ss_section({x.entry}, x.objects, x.particles);
          gm3::mem_write_f32(x.m + em::kEmitRate, 1.0f);
          gm3::mem_write32(x.m + em::kLifeTicks, 240);
          for (const uint32_t field : {em::kSizeCurve, em::kAlphaCurve, em::kUvCurve, em::kColourCurve})
            gm3::mem_write32(x.m + field, flat_curve(12));
        }
        gm3::mem_write32(x.m + em::kWarmUpTicks, 0x7FFFFFFF);
      },
      [&](gm3::Ctx* ctx) { gm3::call_game(ctx, g::ssParticle_main); }, 1, gm3::kWorkShareUnits);
}
BENCHMARK(BM_SsWarmUpOverCurvesOfNoLaterKey)->UseManualTime()->Unit(benchmark::kMillisecond);

// 8,192 such emitters without a warm-up, all naming the same four curves: a frame of each.
void BM_SsEmittersOverCurvesOfNoLaterKey(benchmark::State& state) {
  constexpr uint32_t kEmitters = 8192;
  bool built = false;
  measure(
      state,
      [&] {
        if (!built) {
          const Ss first = ss_emitter(4);
          GuestAddr curves[4];
          for (GuestAddr& c : curves) c = flat_curve(12);
          std::vector<GuestAddr> entries;
          const GuestAddr names = alloc(4 * (kEmitters + 1)), o = alloc(4 * kEmitters), d = alloc(4 * kEmitters);
          for (uint32_t i = 0; i < kEmitters; ++i) {
            const Ss x = i == 0 ? first : ss_emitter(4);
            gm3::mem_write_f32(x.m + em::kEmitRate, 1.0f);
            gm3::mem_write32(x.m + em::kLifeTicks, 8);
            const uint32_t fields[4] = {em::kSizeCurve, em::kAlphaCurve, em::kUvCurve, em::kColourCurve};
            for (uint32_t k = 0; k < 4; ++k) gm3::mem_write32(x.m + fields[k], curves[k]);
            gm3::mem_write32(names + 4 * i, x.entry);
            gm3::mem_write32(o + 4 * i, x.objects);
            gm3::mem_write32(d + 4 * i, x.particles);
          }
          gm3::mem_write32(g_table + g::bank_table::kEmitters, names);
          g::ParticleObject.set(kBank, o);
          gm3::mem_write32(kSymbols + 0x200 + 4 * kBank, d);
          built = true;
        }
        g::gTotalTicks = g::gTotalTicks + 5;
      },
      [&](gm3::Ctx* ctx) { gm3::call_game(ctx, g::ssParticle_main); }, kEmitters, gm3::kWorkShareUnits);
}
BENCHMARK(BM_SsEmittersOverCurvesOfNoLaterKey)->UseManualTime()->Unit(benchmark::kMillisecond);

// 8,192 ti emitters of a ring of 2, rate 1 and a life of 8 tenths, all naming the same five
// curves of 32,770 keys at time 0: a frame of each.
void BM_TiEmittersOverCurvesOfNoLaterKey(benchmark::State& state) {
  constexpr uint32_t kEmitters = 8192;
  bool built = false;
  measure(
      state,
      [&] {
        if (built) return;
        const uint32_t fields[5] = {te::kSizeCurve, te::kRefractiveIndexCurve, te::kAlphaCurve, te::kUvCurve,
                                    te::kColourCurve};
        GuestAddr curves[5];
        for (GuestAddr& c : curves) c = flat_curve(32);
        std::vector<GuestAddr> list;
        for (uint32_t i = 0; i < kEmitters; ++i) {
          const Ti x = ti_emitter(2);
          gm3::mem_write_f32(x.e + te::kEmitRate, 1.0f);
          gm3::mem_write32(x.e + te::kLifeSpan, 8);
          for (uint32_t k = 0; k < 5; ++k) gm3::mem_write32(x.e + fields[k], curves[k]);
          list.push_back(x.e);
        }
        ti_list(list);
        built = true;
      },
      [&](gm3::Ctx* ctx) {
        gm3::call_game(ctx, g::tiParticleUpdate);
      }, kEmitters, gm3::kWorkShareUnits);
}
BENCHMARK(BM_TiEmittersOverCurvesOfNoLaterKey)->UseManualTime()->Unit(benchmark::kMillisecond);

// The screen range of an object of 65,535 points (the most its 16-bit count holds), the caches
// emptied first: range 0 points of ordinary depths; range 1 every point at depth 0 (each
// projection a division by zero); range 2 a rotated matrix and points of random coordinates.
void BM_SsScreenRange(benchmark::State& state) {
  constexpr uint32_t kPoints = 65535;
  const int shape = static_cast<int>(state.range(0));
  GuestAddr object = 0, out = 0;
  bool built = false;
  measure(
      state,
      [&] {
        if (built) return;
        object = alloc(16);
        out = alloc(16);
        const GuestAddr matrix = alloc(64), points = alloc(16 * kPoints);
        put_unit(matrix);
        if (shape == 2) {
          gm3::mem_write_f32(matrix + 0, 0.6f);
          gm3::mem_write_f32(matrix + 4, 0.8f);
          gm3::mem_write_f32(matrix + 16, -0.8f);
          gm3::mem_write_f32(matrix + 20, 0.6f);
          gm3::mem_write_f32(matrix + 56, 300.0f);
        }
        gm3::mem_write32(object + g::p2d::kSrMatrix, matrix);
        gm3::mem_write32(object + g::p2d::kSrPoints, points);
        gm3::mem_write16(object + g::p2d::kSrPointCount, static_cast<uint16_t>(kPoints));
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> coord(-200.0f, 200.0f);
        for (uint32_t i = 0; i < kPoints; ++i) {
          const float z = shape == 1 ? 0.0f : shape == 2 ? coord(rng) : 100.0f + static_cast<float>(i % 50);
          put_vec(points + 16 * i, shape == 2 ? coord(rng) : static_cast<float>(i % 300),
                  shape == 2 ? coord(rng) : static_cast<float>(i % 200), z, 1.0f);
        }
        gm3::mem_write_f32(g::kScreen0 + g::screen_rec::kD, 512.0f);
        gm3::mem_write_f32(g::kScreen0 + g::screen_rec::kSx, 1.0f);
        gm3::mem_write_f32(g::kScreen0 + g::screen_rec::kSy, 1.0f);
        gm3::mem_write_f32(g::kScreen0 + g::screen_rec::kCx, 256.0f);
        gm3::mem_write_f32(g::kScreen0 + g::screen_rec::kCy, 224.0f);
        built = true;
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssGetScreenRange, object, out); }, kPoints, ~uint64_t{0}, true);
}
BENCHMARK(BM_SsScreenRange)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
