// The ti particle frame step: every drawn bank's two ti emitter lists age out their expired
// particles, emit and move on the bank's time step and camera; the motion step evaluates the
// attribute curves, runs the emitter's motion kind with the view matrices, and gives refracting
// emitters their texture coordinates. Also the trigger actions that switch emitter objects.
#include <algorithm>
#include <atomic>

#include "game/animation/animation.h"
#include "game/camera/cam_record.h"
#include "game/env_effects/env_effects.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/particles/particles.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/log_once.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

namespace te = ti_emitter_field;
namespace tp = ti_particle_field;

constexpr uint32_t kResidentBanks = 6;
constexpr uint32_t kFrozenBit = 4;
constexpr uint32_t kPauseRunsScenes = 2;
constexpr uint32_t kSceneCamera = 6;
constexpr float kAlphaPercent = 100.0f;
constexpr int8_t kTypeSsEmitter = 21, kTypeTiEmitter = 24;

// The game's jump table of the ti motion kinds, and the blocks of the motion step its seven
// words lead to.
constexpr GuestAddr kTiKindTable = 0x01934550;
constexpr uint32_t kTiKinds = 7;
enum class TiMotion { kTrans, kGoal, kGoalStop, kLeaf, kWind, kLeafWind, kTwist };
constexpr GuestAddr kTiKindBlocks[kTiKinds] = {0x0188F590, 0x0188F5E8, 0x0188F6CC, 0x0188F7B0,
                                               0x0188F808, 0x0188F860, 0x0188F8B8};

LogOnceSet g_said;

// The live slots of an emitter, oldest first: (head + n) mod capacity for n < live. A live
// count past the capacity is clamped; a ring of no slots, or without a slot array, holds
// nothing.
struct TiRing {
  uint32_t capacity, live, head;
  GuestAddr slots;
};
TiRing ring_of(GuestAddr e) {
  // An emitter outside the game's memory has an empty ring: nothing is visited or written.
  if (!game_record_present(e, te::kFieldsEnd)) return {0, 0, 0, 0};
  TiRing r{mem_read16(e + te::kCapacity), mem_read16(e + te::kLiveCount), mem_read16(e + te::kHead),
           mem_read32(e + te::kSlots)};
  if (r.live > r.capacity) {
    particle_say_once("ti emitter: more live particles than slots; the count is clamped to the slots");
    r.live = r.capacity;
  }
  if (r.live != 0 && !game_record_present(r.slots, tp::kBytes, r.capacity)) {
    particle_say_once("ti emitter: live particles but no slot array; none visited");
    r.live = 0;
  }
  return r;
}
GuestAddr ring_slot(const TiRing& r, uint32_t n) { return r.slots + tp::kBytes * ((r.head + n) % r.capacity); }

template <typename Visit>
void each_live(const TiRing& r, Visit visit) {
  for (uint32_t n = 0; n < r.live; ++n) visit(ring_slot(r, n));
}

// What the frame's share of work gives each piece of the update (ns on the optimised build,
// measured by bench/particle_walks_bench.cpp with the caches emptied before each run and each
// slot's draw record and matrix block at places of their own, each rounded up): an emitter's
// four calls with nothing live or due (emitters scattered over 12 MiB, each on a part of its
// own: 308 ns, where one emitter named again and again costs 136), a live particle's life test,
// one particle's curve getter (by curve: size, refractive index, colour, alpha, UV; its key
// search takes on its own), its motion kind (by kind) with its view matrices, and its
// refraction. The wind kinds' cost is charged by what the wind list holds: their motion with no
// wind registered and each registered wind, switched on and asked for its reach, on top
// (BM_TiOrbitWinds), so that wind particles with no wind blowing cost what the kind's own
// motion does. A walk the share cuts ends where it stands: the emitters after it wait for the
// next frame, a pass moves nothing more.
constexpr uint64_t kEmitterUnits = 310;
constexpr uint64_t kLifeUnits = 10;
constexpr uint64_t kSizeCurveUnits = 40, kRefractiveIndexCurveUnits = 30, kColourCurveUnits = 40,
                   kAlphaCurveUnits = 30, kUvCurveUnits = 100;
constexpr uint64_t kRefractionUnits = 260;
constexpr uint64_t kMotionUnits[kTiKinds] = {340, 410, 410, 1100, 340, 1100, 650};
// Each registered wind on top of a wind kind's motion, the straight one and the leaf one: 83 and
// 122 ns a wind on a loaded machine (BM_TiOrbitWinds: 32,767 particles, none to ten winds, each
// on and reaching every particle; with none the kinds cost 233 and 772 ns, what their motions
// without wind do), rounded up.
constexpr uint64_t kWindEachUnits = 100, kLeafWindEachUnits = 140;
// A list word the trigger actions look at for their emitter, the entry or emitter it names
// read (40,000 words naming records at places of their own over 12 MiB, the caches emptied
// first: 30 ns, rounded up).
constexpr uint64_t kFindUnits = 32;

void run_emitters(Ctx* ctx, uint32_t bank, int32_t ticks, GuestAddr camera) {
  const GuestAddr table = All_table_TBL.get(bank);
  if (table == 0) return;
  for_each_ti_emitter(table, kEmitterUnits, "tiParticleUpdate", [&](GuestAddr e, uint32_t flag) {
    call_game_args(ctx, tiCalc_LifeSpan, e);
    call_game_args(ctx, ssTrigCheckEnable, mem_read16(e + te::kPartIndex), bank);
    call_game_args(ctx, tiGenerateParticle, ticks, e, ctx->v0());
    call_game_args(ctx, tiCalc_Orbit, ticks, e, flag, camera, bank);
    return true;
  });
}

// The first ss entry of the bank whose partIndex is n, 0 when none.
GuestAddr find_ss_entry(uint32_t bank, uint32_t n) {
  const GuestAddr table = particle_bank_table(static_cast<int32_t>(bank));
  const GuestAddr section = table != 0 ? mem_read32(table + bank_table::kEmitters) : 0;
  for (uint32_t i = 0;; ++i) {
    const GuestAddr entry = list_word(section, i);
    if (entry == 0 || !work_take(kFindUnits, "particle trigger")) return 0;  // the share spent: none found
    if (mem_read32(entry + ss_entry::kPartIndex) == n) return entry;
  }
}

// The texts already said, known by their address (each text is one string of the code): a guard
// met once a slot of a damaged list of millions asks here, a load and a compare, before the set.
constexpr uint32_t kSaidSlots = 64;
std::atomic<const char*> g_said_fast[kSaidSlots];
uint32_t said_slot(const char* text) {
  return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(text) >> 3) % kSaidSlots);
}

}  // namespace

void particle_say_once(const char* text) {
  std::atomic<const char*>& fast = g_said_fast[said_slot(text)];
  if (fast.load(std::memory_order_relaxed) == text) return;
  g_said.say("particles", text);
  fast.store(text, std::memory_order_relaxed);
}
void reset_particle_reports_for_tests() {
  for (std::atomic<const char*>& fast : g_said_fast) fast.store(nullptr, std::memory_order_relaxed);
  g_said.reset();
  forget_particle_curve_tables();
  reset_curve_reports_for_tests();
}

// tiParticleUpdate()
void tiParticleUpdate(Ctx* ctx) {
  auto row = [](uint32_t b) { return kBankInfo + kBankInfoRowBytes * b; };
  auto next = [&](uint32_t b) {
    const int32_t rows = static_cast<int32_t>(mem_read32(row(b) + kBankRows));
    return b + (rows > 0 ? static_cast<uint32_t>(rows) : 1u);
  };
  for (uint32_t b = 0; b < kResidentBanks;) {
    if (mem_read32(row(b) + kBankDrawn) == 0) {
      ++b;
      continue;
    }
    run_emitters(ctx, b, gGlobalNextTicksInterval, Cam.addr(0));
    b = next(b);
  }
  const uint32_t pause = pause_;
  if (pause != 0 && (pause & kPauseRunsScenes) == 0) return;
  for (uint32_t b = kResidentBanks; b < kBankCount;) {
    if (mem_read32(row(b) + kBankDrawn) == 0 ||
        static_cast<int32_t>(mem_read32(row(b) + kBankKind)) == kBankKindBehaviour) {
      ++b;
      continue;
    }
    if ((mem_read32(row(b) + kBankFlags) & kFrozenBit) == 0)
      run_emitters(ctx, b, gNextTicksInterval, Cam.addr(kSceneCamera));
    b = next(b);
  }
}

// tiCalc_LifeSpan(emitter): every expired live particle moves the head past it
void tiCalc_LifeSpan(Ctx* ctx) {
  const GuestAddr e = ctx->a0();
  const TiRing r = ring_of(e);
  if (!work_take(r.live, kLifeUnits, "tiCalc_LifeSpan")) return;  // the share spent: none removed
  for (uint32_t i = 0; i < r.live; ++i) {
    const uint32_t idx = (r.head + i) % r.capacity;
    const GuestAddr p = r.slots + tp::kBytes * idx;
    const int32_t left =
        static_cast<int32_t>(mem_read32(p + tp::kLifeTicks) - mem_read32(p + tp::kAgeTicks));
    if (left > 0) continue;
    mem_write16(e + te::kHead, static_cast<uint16_t>((idx + 1) % r.capacity));
    mem_write16(e + te::kLiveCount, static_cast<uint16_t>(mem_read16(e + te::kLiveCount) - 1));
  }
}

// tiCalc_Orbit(elapsed, emitter, refraction flag, camera, bank)
void tiCalc_Orbit(Ctx* ctx) {
  const int32_t elapsed = ctx->s32(kA0);
  const GuestAddr e = ctx->a1();
  const bool refraction = ctx->a2() != 0;
  const GuestAddr camera = ctx->a3();
  const uint32_t bank = ctx->r32(kT0);
  const TiRing r = ring_of(e);
  GuestStackFrame frame(ctx, 32);
  const GuestAddr local = frame.at(0), eye = frame.at(16);

  // Each pass takes its particles' cost from the frame's share before it runs; a pass the share
  // cannot give ends the step there, the passes before it done.
  bool cut = false;
  auto afford = [&](uint64_t units) {
    if (!cut && !work_take(r.live, units, "tiCalc_Orbit")) cut = true;
    return !cut;
  };
  auto pass = [&](uint32_t curve_field, uint64_t units, auto evaluate) {
    const GuestAddr curve = mem_read32(e + curve_field);
    if (curve == 0 || !afford(units)) return;
    call_game(ctx, ssParticleCashClear);
    each_live(r, [&](GuestAddr p) {
      work_resume(units, "tiCalc_Orbit");  // after the curve searches of the particle before
      evaluate(curve, p, static_cast<int32_t>(mem_read32(p + tp::kAgeTicks)));
    });
  };
  pass(te::kSizeCurve, kSizeCurveUnits, [&](GuestAddr c, GuestAddr p, int32_t age) {
    call_game_args(ctx, tiParticleGetSizeValue, age, p + tp::kSize, c, p + tp::kSizeKey);
  });
  pass(te::kRefractiveIndexCurve, kRefractiveIndexCurveUnits, [&](GuestAddr c, GuestAddr p, int32_t age) {
    call_game_args(ctx, tiParticleGetRefractive_IndexValue, age, p + tp::kRefractiveIndex, c, p + tp::kRefractiveIndexKey);
  });
  pass(te::kColourCurve, kColourCurveUnits, [&](GuestAddr c, GuestAddr p, int32_t age) {
    call_game_args(ctx, ssParticleGetVRGBValue, age, local, local + 1, local + 2, c, p + tp::kColourKey);
    for (uint32_t k = 0; k < 3; ++k)
      mem_write_f32(p + tp::kColour + 4 * k, static_cast<float>(static_cast<int8_t>(mem_read8(local + k))));
  });
  pass(te::kAlphaCurve, kAlphaCurveUnits, [&](GuestAddr c, GuestAddr p, int32_t age) {
    call_game_args(ctx, ssParticleGetAlphaValue, age, local, c, p + tp::kAlphaKey);
    const float a = static_cast<float>(static_cast<int16_t>(mem_read16(local)));
    mem_write_f32(p + tp::kColour + kFVectorW, fsteps::fdiv(a, kAlphaPercent));
  });
  pass(te::kUvCurve, kUvCurveUnits, [&](GuestAddr c, GuestAddr p, int32_t age) {
    const GuestAddr g = mem_read32(p + tp::kDrawObject);
    if (g == 0) {  // no draw record to take the offsets
      particle_say_once("ti particle: no draw record for its UV offsets; the UV curve passes it over");
      return;
    }
    call_game_args(ctx, ssParticleGetUVValue, age, g + ga_object::kTextureOffsets, g + ga_object::kTextureOffsets + 4, c,
                   p + tp::kUvKey);
  });

  if (cut) return;
  const uint8_t kind = mem_read8(e + te::kMotionKind);
  if (kind < kTiKinds) {
    const GuestAddr word = mem_read32(kTiKindTable + 4 * kind);
    uint32_t row = kTiKinds;
    for (uint32_t k = 0; k < kTiKinds; ++k) {
      if (kTiKindBlocks[k] == word) row = k;
    }
    if (row == kTiKinds) {
      // A motion word outside the game's memory names no function: the particles stand still.
      if (game_record_present(word)) call_guest_from_data(ctx, word, "tiCalc_Orbit");
      else particle_say_once("tiCalc_Orbit: a motion kind names no function; its particles stand still");
      return;
    }
    const TiMotion motion = static_cast<TiMotion>(row);
    const uint16_t goal = mem_read16(e + te::kGoalPartIndex);
    const bool goal_off =
        (motion == TiMotion::kGoal || motion == TiMotion::kGoalStop) &&
        (mem_read32(model_parts::record(pModelPartsHeader.get(bank < kBankCount ? bank : 0), goal) + model_part::kFlags) &
         model_part::kOffBit) != 0;
    const GuestAddr goal_at = mem_read32(e + te::kGoalPosition);
    const int32_t drag = static_cast<int8_t>(mem_read8(e + te::kLeafDrag));
    uint64_t motion_units = kMotionUnits[row];
    if (motion == TiMotion::kWind || motion == TiMotion::kLeafWind) {
      // Each particle's motion asks every registered wind of the list (a fixed ten slots).
      uint64_t registered = 0;
      for (uint32_t w = 0; w < kWindSlots; ++w) registered += WindList.get(w) != 0;
      motion_units += (motion == TiMotion::kWind ? kWindEachUnits : kLeafWindEachUnits) * registered;
    }
    if (!afford(motion_units)) return;
    each_live(r, [&](GuestAddr p) {
      work_resume(motion_units, "tiCalc_Orbit");  // after the takes of the particle before's motion
      switch (motion) {
        case TiMotion::kTrans: call_game_args(ctx, tiCalc_Trans, elapsed, p); break;
        case TiMotion::kGoal:
          if (goal_off) call_game_args(ctx, tiCalc_Goal_Disable, elapsed, p);
          else call_game_args(ctx, tiCalc_TransToGoal, elapsed, p, goal_at);
          break;
        case TiMotion::kGoalStop:
          if (goal_off) call_game_args(ctx, tiCalc_Goal_Disable, elapsed, p);
          else call_game_args(ctx, tiCalc_TransToGoal_Stop, elapsed, p, goal_at);
          break;
        case TiMotion::kLeaf: call_game_args(ctx, tiCalc_Leaf, elapsed, p, drag); break;
        case TiMotion::kWind: call_game_args(ctx, tiCalc_Trans_WIND, elapsed, p); break;
        case TiMotion::kLeafWind: call_game_args(ctx, tiCalc_Leaf_WIND, elapsed, p, drag); break;
        case TiMotion::kTwist: call_game_args(ctx, tiCalc_Twist, elapsed, p, e); break;
      }
      call_game_args(ctx, tiCalc_matL2V, p, camera);
    });
  }

  if (!refraction || !afford(kRefractionUnits)) return;
  call_game_args(ctx, asViewMatrix2PosRUF, camera, eye, eye, eye, eye);
  each_live(r, [&](GuestAddr p) {
    work_resume(kRefractionUnits, "tiCalc_Orbit");  // after the refraction takes of the particle before
    call_game_args(ctx, tiCalc_Refraction, p, eye);
  });
}

// ssTrigParticleStart(object, bank, warm-up in tenths): the object on, its first ss emitter warmed
void ssTrigParticleStart(Ctx* ctx) {
  const uint32_t n = ctx->a0(), bank = ctx->a1();
  const int32_t warm = ctx->s32(kA2);
  call_game_args(ctx, ssTrigSetEnable, n, 1, 0, bank);
  const GuestAddr entry = find_ss_entry(bank, n & 0xFFFFu);
  if (entry == 0) return;
  const GuestAddr m = mem_read32(entry + ss_entry::kEmitter);
  if (!game_record_present(m + ss_emitter_field::kWarmUpTicks)) return;  // no emitter to warm up
  forget_ss_warm_up(m);  // a new warm-up starts from the present
  mem_write32(m + ss_emitter_field::kWarmUpTicks, static_cast<uint32_t>(warm) * 30u);
}

// ssTrigParticleStop(object, bank): the object off; its particles run out
void ssTrigParticleStop(Ctx* ctx) { call_game_args(ctx, ssTrigSetEnable, ctx->a0(), 0, 0, ctx->a1()); }

// ssTrigParticleAllOffImmediately(object, bank): the object off and its emitter emptied
void ssTrigParticleAllOffImmediately(Ctx* ctx) {
  const uint32_t n = ctx->a0() & 0xFFFFu, bank = ctx->a1();
  if (bank >= kBankCount) return;
  const GuestAddr parts = pModelPartsHeader.get(bank);
  // A part number past the bank's parts, or a table or part outside the game's memory, names no
  // object: nothing is read or done.
  const GuestAddr part = model_parts::counted_record(parts, n, model_part::kType + 1);
  if (part == 0) return;
  const int8_t type = static_cast<int8_t>(mem_read8(part + model_part::kType));
  if (type == kTypeSsEmitter) {
    const GuestAddr entry = find_ss_entry(bank, n);
    if (entry == 0) return;
    call_game_args(ctx, ssTrigSetEnable, n, 0, 0, bank);
    const GuestAddr m = mem_read32(entry + ss_entry::kEmitter);
    if (!game_record_present(m + ss_emitter_field::kHead, 4)) return;  // no emitter to empty
    mem_write16(m + ss_emitter_field::kHead, mem_read16(m + ss_emitter_field::kTail));
    return;
  }
  if (type != kTypeTiEmitter) return;
  const GuestAddr table = All_table_TBL.get(bank);
  if (table == 0) return;
  for_each_ti_emitter(table, kFindUnits, "particle trigger", [&](GuestAddr e, uint32_t) {
    if (mem_read16(e + te::kPartIndex) != n) return true;
    call_game_args(ctx, ssTrigSetEnable, n, 0, 0, bank);
    mem_write16(e + te::kHead, mem_read16(e + te::kTail));
    mem_write16(e + te::kLiveCount, 0);
    return false;
  });
}

}  // namespace gm3::game
