// Attribute curves: key tables evaluated at a particle's age, with a per-particle key cursor
// that resumes the forward search and one value cache shared by all getters (valid for one
// attribute pass over one emitter), and the ss setters that apply a curve to one particle.
#include <algorithm>
#include <vector>

#include "game/functions.h"
#include "game/particles/particles.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using fsteps::Vec;
namespace sp = ss_particle;

// A curve carries no key count; its keys are those its signed 16-bit cursor can name. A search
// that meets no later key stops with the cursor on the last of them (32,767, its pair the keys
// 32,767 and 32,768), where it stays: the next search from there takes no step, as on a valid
// curve whose end the age has not reached.
constexpr int32_t kLastCursorKey = 32767;

// Key sizes of the five formats and their value offsets.
constexpr uint32_t kFloatKey = 8, kVectorKey = 32, kColourKey = 8, kPairKey = 12, kAlphaKey = 8;
constexpr uint32_t kKeyValue = 4, kVectorKeyValue = 16;

int32_t key_time(GuestAddr curve, uint32_t size, int32_t n) {
  return static_cast<int32_t>(mem_read32(curve + size * static_cast<uint32_t>(n)));
}
GuestAddr key_at(GuestAddr curve, uint32_t size, int32_t n) { return curve + size * static_cast<uint32_t>(n); }

// The cursor's keys reach from key -32,767 to key 32,768 (key c + 1 of every cursor c).
constexpr int32_t kFirstKey = -32767, kLastKey = 32768;
constexpr uint32_t kKeySpan = 65536;  // 2^16 keys

// Each key a search steps over one by one, each look into a curve's table and each table built
// takes its cost from the frame's share of work (ns on the optimised build, measured by
// bench/particle_walks_bench.cpp with the caches emptied before each run; each rounded up). A
// search the share cuts stops where it stands, its cursor on the key it reached, and
// interpolates there.
constexpr uint64_t kKeyStepUnits = 4;
constexpr uint64_t kTableLookUnits = 40;
constexpr uint64_t kTableBuildUnits = 230'000;

// A frame's searches step over keys one by one, each particle from its own cursor, and valid
// particles pass a few keys each. A curve of no later key, or one whose only later key is its
// last, makes each particle's first search walk up to 65,535 keys, and each newborn particle
// walks them again. Once the searches of one frame have stepped over a table's worth of keys on
// one curve, the curve's key times are read once into a tree of the latest time of every run of
// keys, kept for the rest of the frame (through every attribute pass and cache clear of it),
// and each later search finds the first key later than its age in 17 looks; its cursor, pair and
// results are those of the walk (unless the frame's own outputs or cursors lie among the keys it
// reads). The frame's first particle step drops the tables, as does a bank's particle set-up.
constexpr uint64_t kStepsBeforeTable = kKeySpan;
constexpr size_t kKeptCurves = 16;  // curves followed in one frame; the least recently used goes

struct KeyTable {
  GuestAddr curve = 0;
  uint32_t size = 0;
  uint64_t steps = 0;     // the one-by-one steps of this frame on this curve
  uint64_t used = 0;      // when it was last used, for the choice of the one to drop
  std::vector<int32_t> latest;  // a tree: node 1 the root, leaf kKeySpan + i key kFirstKey + i

  bool built() const { return !latest.empty(); }
  void build() {
    latest.assign(size_t{2} * kKeySpan, 0);
    for (uint32_t i = 0; i < kKeySpan; ++i)
      latest[kKeySpan + i] = key_time(curve, size, kFirstKey + static_cast<int32_t>(i));
    for (uint32_t n = kKeySpan - 1; n >= 1; --n) latest[n] = std::max(latest[2 * n], latest[2 * n + 1]);
  }
  // The first key after key c that is later than t; kLastKey + 1 when none is.
  int32_t first_later(int32_t c, int32_t t) const {
    const uint32_t from = static_cast<uint32_t>(c + 1 - kFirstKey);
    if (from >= kKeySpan) return kLastKey + 1;
    uint32_t n = kKeySpan + from;
    // Up and to the right until a run holds a later key; past the last run there is none.
    while (latest[n] <= t) {
      while ((n & 1) != 0) n >>= 1;
      if (n == 0) return kLastKey + 1;
      ++n;
    }
    while (n < kKeySpan) n = latest[2 * n] > t ? 2 * n : 2 * n + 1;
    return static_cast<int32_t>(n - kKeySpan) + kFirstKey;
  }
};
std::vector<KeyTable> g_tables;
uint64_t g_clock = 0;
uint64_t g_steps = 0;  // keys stepped over one by one by every search

// The frame's table of the curve, made (in place of the least recently used) when it has none.
KeyTable& table_of(GuestAddr curve, uint32_t size) {
  KeyTable* pick = nullptr;
  for (KeyTable& k : g_tables) {
    if (k.curve == curve && k.size == size) {
      k.used = ++g_clock;
      return k;
    }
    if (pick == nullptr || k.used < pick->used) pick = &k;
  }
  if (g_tables.size() < kKeptCurves) pick = &g_tables.emplace_back();
  *pick = KeyTable{};
  pick->curve = curve;
  pick->size = size;
  pick->used = ++g_clock;
  return *pick;
}

// Said once a run; the flag spares the searches that meet it again the look into what was said.
bool g_no_later_said = false;
void say_no_later_key() {
  if (g_no_later_said) return;
  g_no_later_said = true;
  particle_say_once("a curve has no key later than the age; its search stops at the cursor's last key");
}

// The pair of keys around age t: the cursor moved forward over every key whose time is at or
// before t, written back at each step.
struct Span {
  GuestAddr a, b;      // keys c and c + 1
  int32_t before, after, duration;  // tB - t, t - tA, tB - tA
};
Span search(GuestAddr curve, uint32_t size, GuestAddr cursor, int32_t t) {
  int32_t c = static_cast<int16_t>(mem_read16(cursor));
  int32_t ta = key_time(curve, size, c);
  int32_t tb = key_time(curve, size, c + 1);
  KeyTable* table = nullptr;
  while (t >= tb) {
    if (c == kLastCursorKey) {
      say_no_later_key();
      break;
    }
    if (table == nullptr) table = &table_of(curve, size);
    if (!table->built() && table->steps >= kStepsBeforeTable) {
      if (!work_take(kTableBuildUnits, "curve search")) break;
      table->build();
    }
    if (table->built()) {
      // A search makes one look: up and down the table's 17 levels (at most 34 reads of host
      // memory) and two key reads and the cursor's write, 3 accesses a call and 27 ns
      // (BM_CurveTableLook; a few microseconds were every step a miss), below every judge's
      // floor (8,192 accesses a stretch, 32,768 a call; 4,000,000 units a call); the frame's
      // many searches are paid for by this take and their setters' own.
      if (!work_take(kTableLookUnits, "curve search")) break;
      // Every key up to the first later one is passed: the cursor goes straight to the key before it.
      const int32_t later = table->first_later(c, t);
      if (later > kLastKey) say_no_later_key();
      c = std::min(later - 1, kLastCursorKey);
      mem_write16(cursor, static_cast<uint16_t>(c));
      ta = key_time(curve, size, c);
      tb = key_time(curve, size, c + 1);
      break;
    }
    if (!work_take(kKeyStepUnits, "curve search")) break;
    ta = tb;
    ++c;
    ++g_steps;
    ++table->steps;
    mem_write16(cursor, static_cast<uint16_t>(c));
    tb = key_time(curve, size, c + 1);
  }
  return {key_at(curve, size, c), key_at(curve, size, c + 1), wrap_sub(tb, t), wrap_sub(t, ta), wrap_sub(tb, ta)};
}

// (a (tB - t) + b (t - tA)) / (tB - tA) on floats: two products summed, then divided.
float blend(float a, float b, const Span& s, float duration) {
  using namespace fsteps;
  return fdiv(fadd(fmul(a, static_cast<float>(s.before)), fmul(b, static_cast<float>(s.after))), duration);
}
// The same on signed integers: 32-bit products, the quotient truncated toward zero.
int32_t blend_int(int32_t a, int32_t b, const Span& s) {
  const int32_t sum = wrap_add(wrap_mul(a, s.before), wrap_mul(b, s.after));
  return r5900_div_quotient(sum, s.duration);
}

// The common frame of the getters: age 0 gives key 0 and resets the cursor; the cached age
// gives the cache; any other age searches, interpolates and fills the cache. `Format` gives
// key0(curve), cached() and interpolate(span) -> writes outputs and cache.
template <typename Format>
void evaluate(int32_t t, GuestAddr curve, GuestAddr cursor, uint32_t key_size, const Format& f) {
  if (t == 0) {
    if (curve != 0) f.key(curve);
    mem_write16(cursor, 0);
    return;
  }
  if (t == static_cast<int32_t>(mem_read32(cashTicks.addr()))) {
    f.cached();
    return;
  }
  if (curve == 0) return;  // no curve: nothing to read
  f.interpolate(search(curve, key_size, cursor, t));
  mem_write32(cashTicks.addr(), static_cast<uint32_t>(t));
}

// The age of an ss particle at now.
int32_t ss_age(GuestAddr particle, int32_t now) {
  return wrap_sub(now, static_cast<int32_t>(mem_read32(particle + sp::kBirthTicks)));
}

}  // namespace

void forget_particle_curve_tables() { g_tables.clear(); }
void reset_curve_reports_for_tests() { g_no_later_said = false; }
uint64_t particle_curve_steps() { return g_steps; }

// tiParticleGetRefractive_IndexValue(age, out f32, curve, cursor)
void tiParticleGetRefractive_IndexValue(Ctx* ctx) {
  const GuestAddr out = ctx->a1();
  if (!game_record_present(out) || !game_record_present(ctx->a3(), 2)) return;  // no output or no cursor
  struct {
    GuestAddr out;
    void key(GuestAddr curve) const { mem_write32(out, mem_read32(curve + kKeyValue)); }
    void cached() const { mem_write32(out, mem_read32(cashFval0.addr())); }
    void interpolate(const Span& s) const {
      const float v = blend(ps2_clamp(mem_read_f32(s.a + kKeyValue)), ps2_clamp(mem_read_f32(s.b + kKeyValue)), s,
                            static_cast<float>(s.duration));
      mem_write_f32(out, v);
      mem_write_f32(cashFval0.addr(), v);
    }
  } f{out};
  evaluate(ctx->s32(kA0), ctx->a2(), ctx->a3(), kFloatKey, f);
}

// tiParticleGetSizeValue(age, out FVector, curve, cursor)
void tiParticleGetSizeValue(Ctx* ctx) {
  if (!game_record_present(ctx->a1(), 16) || !game_record_present(ctx->a3(), 2)) return;  // no output or no cursor
  struct {
    GuestAddr out;
    void key(GuestAddr curve) const { store_fvector(out, load_fvector(curve + kVectorKeyValue)); }
    void cached() const { store_fvector(out, load_fvector(cashVECval0.addr())); }
    void interpolate(const Span& s) const {
      using namespace fsteps;
      const Vec a = load_vec(s.a + kVectorKeyValue), b = load_vec(s.b + kVectorKeyValue);
      const float wa = static_cast<float>(s.before), wb = static_cast<float>(s.after);
      const float inv = fdiv(1.0f, static_cast<float>(s.duration));
      auto lane = [&](float x, float y) { return fmul(fadd(fmul(x, wa), fmul(y, wb)), inv); };
      VuVec r = load_fvector(s.a + kVectorKeyValue);  // w: key c's, unchanged
      r.f[0] = lane(a.x, b.x);
      r.f[1] = lane(a.y, b.y);
      r.f[2] = lane(a.z, b.z);
      store_fvector(out, r);
      store_fvector(cashVECval0.addr(), r);
    }
  } f{ctx->a1()};
  evaluate(ctx->s32(kA0), ctx->a2(), ctx->a3(), kVectorKey, f);
}

// ssParticleGetVRGBValue(age, out r, out g, out b, curve, cursor): signed bytes
void ssParticleGetVRGBValue(Ctx* ctx) {
  if (!game_record_present(ctx->a1(), 1) || !game_record_present(ctx->a2(), 1) || !game_record_present(ctx->a3(), 1) ||
      !game_record_present(ctx->r32(kT1), 2))
    return;  // no output or no cursor
  struct {
    GuestAddr out[3];
    void put(int k, uint8_t v) const { mem_write8(out[k], v); }
    void key(GuestAddr curve) const {
      for (int k = 0; k < 3; ++k) put(k, mem_read8(curve + kKeyValue + static_cast<uint32_t>(k)));
    }
    void cached() const {
      const GuestAddr cells[3] = {cashIval1.addr(), cashIval2.addr(), cashIval3.addr()};
      for (int k = 0; k < 3; ++k) put(k, mem_read8(cells[k]));
    }
    void interpolate(const Span& s) const {
      const GuestAddr cells[3] = {cashIval1.addr(), cashIval2.addr(), cashIval3.addr()};
      for (int k = 0; k < 3; ++k) {
        const uint32_t at = kKeyValue + static_cast<uint32_t>(k);
        const uint8_t v = static_cast<uint8_t>(
            blend_int(static_cast<int8_t>(mem_read8(s.a + at)), static_cast<int8_t>(mem_read8(s.b + at)), s));
        put(k, v);
        mem_write8(cells[k], v);
      }
    }
  } f{{ctx->a1(), ctx->a2(), ctx->a3()}};
  evaluate(ctx->s32(kA0), ctx->r32(kT0), ctx->r32(kT1), kColourKey, f);
}

// ssParticleGetUVValue(age, out0 f32, out1 f32, curve, cursor); also ssParticleGetSizeValue
void ssParticleGetUVValue(Ctx* ctx) {
  if (!game_record_present(ctx->a1()) || !game_record_present(ctx->a2()) || !game_record_present(ctx->r32(kT0), 2))
    return;  // no output or no cursor
  struct {
    GuestAddr out0, out1;
    void key(GuestAddr curve) const {
      mem_write32(out0, mem_read32(curve + kKeyValue));
      mem_write32(out1, mem_read32(curve + kKeyValue + 4));
    }
    void cached() const {
      mem_write32(out0, mem_read32(cashFval0.addr()));
      mem_write32(out1, mem_read32(cashFval1.addr()));
    }
    void interpolate(const Span& s) const {
      const float duration = static_cast<float>(s.duration);  // converted once for both values
      const float v0 = blend(ps2_clamp(mem_read_f32(s.a + kKeyValue)), ps2_clamp(mem_read_f32(s.b + kKeyValue)), s, duration);
      const float v1 =
          blend(ps2_clamp(mem_read_f32(s.a + kKeyValue + 4)), ps2_clamp(mem_read_f32(s.b + kKeyValue + 4)), s, duration);
      mem_write_f32(out0, v0);
      mem_write_f32(out1, v1);
      mem_write_f32(cashFval0.addr(), v0);
      mem_write_f32(cashFval1.addr(), v1);
    }
  } f{ctx->a1(), ctx->a2()};
  evaluate(ctx->s32(kA0), ctx->a3(), ctx->r32(kT0), kPairKey, f);
}

// ssParticleGetSizeValue: the ss size curve is a pair curve of width and height factors.
void ssParticleGetSizeValue(Ctx* ctx) { ssParticleGetUVValue(ctx); }

// ssParticleGetAlphaValue(age, out s16, curve, cursor)
void ssParticleGetAlphaValue(Ctx* ctx) {
  if (!game_record_present(ctx->a1(), 2) || !game_record_present(ctx->a3(), 2)) return;  // no output or no cursor
  struct {
    GuestAddr out;
    void key(GuestAddr curve) const { mem_write16(out, mem_read16(curve + kKeyValue)); }
    void cached() const { mem_write16(out, mem_read16(cashIval0.addr())); }
    void interpolate(const Span& s) const {
      const uint16_t v = static_cast<uint16_t>(blend_int(static_cast<int16_t>(mem_read16(s.a + kKeyValue)),
                                                         static_cast<int16_t>(mem_read16(s.b + kKeyValue)), s));
      mem_write16(out, v);
      mem_write16(cashIval0.addr(), v);
    }
  } f{ctx->a1()};
  evaluate(ctx->s32(kA0), ctx->a2(), ctx->a3(), kAlphaKey, f);
}

// ssParticleCashClear()
void ssParticleCashClear(Ctx*) {
  mem_write16(cashIval0.addr(), 0);
  mem_write32(cashTicks.addr(), 0xFFFFFFFFu);
  mem_write8(cashIval1.addr(), 0);
  mem_write8(cashIval2.addr(), 0);
  mem_write8(cashIval3.addr(), 0);
  mem_write_f32(cashFval0.addr(), 0.0f);
  mem_write_f32(cashFval1.addr(), 0.0f);
  fsteps::store_vec(cashVECval0.addr(), {0.0f, 0.0f, 0.0f, 1.0f});
}

// ssParticleSetSize(curve, particle, now): width and height from the birth size
void ssParticleSetSize(Ctx* ctx) {
  const GuestAddr curve = ctx->a0(), p = ctx->a1();
  const int32_t now = ctx->s32(kA2);
  if (!game_record_present(p, sp::kBytes)) return;  // no particle
  GuestStackFrame frame(ctx, 16);
  call_game_args(ctx, ssParticleGetSizeValue, ss_age(p, now), frame.at(0), frame.at(4), curve, p + sp::kSizeKey);
  mem_write_f32(p + sp::kSize, fsteps::fmul(ps2_clamp(mem_read_f32(frame.at(0))), ps2_clamp(mem_read_f32(p + sp::kBaseWidth))));
  mem_write_f32(p + sp::kSize + 4,
                fsteps::fmul(ps2_clamp(mem_read_f32(frame.at(4))), ps2_clamp(mem_read_f32(p + sp::kBaseHeight))));
}

// ssParticleSetUV(curve, draw record, particle, now)
void ssParticleSetUV(Ctx* ctx) {
  const GuestAddr curve = ctx->a0(), g = ctx->a1(), p = ctx->a2();
  const int32_t now = ctx->s32(kA3);
  call_game_args(ctx, ssParticleGetUVValue, ss_age(p, now), g + ga_object::kTextureOffsets,
                 g + ga_object::kTextureOffsets + 4, curve, p + sp::kUvKey);
}

// ssParticleSetVRGB(curve, draw record, particle, now): r, g, b of the four vertex colours
void ssParticleSetVRGB(Ctx* ctx) {
  const GuestAddr curve = ctx->a0(), g = ctx->a1(), p = ctx->a2();
  const int32_t now = ctx->s32(kA3);
  GuestStackFrame frame(ctx, 16);
  call_game_args(ctx, ssParticleGetVRGBValue, ss_age(p, now), frame.at(0), frame.at(1), frame.at(2), curve,
                 p + sp::kColourKey);
  const GuestAddr block = mem_read32(g + ga_object::kColours);
  if (!game_record_present(block, kSsVertexBlockBytes)) return;  // no vertex colours
  for (uint32_t k = 0; k < 4; ++k) {
    for (uint32_t c = 0; c < 3; ++c) mem_write8(block + 16 + 4 * k + c, mem_read8(frame.at(c)));
  }
}

// ssParticleSetAlpha(curve, draw record, particle, base colours, now): the four alphas scaled
// from the base colours' by the curve's percent
void ssParticleSetAlpha(Ctx* ctx) {
  const GuestAddr curve = ctx->a0(), g = ctx->a1(), p = ctx->a2(), base = ctx->a3();
  const int32_t now = ctx->s32(kT0);
  GuestStackFrame frame(ctx, 16);
  call_game_args(ctx, ssParticleGetAlphaValue, ss_age(p, now), frame.at(0), curve, p + sp::kAlphaKey);
  const int32_t percent = static_cast<int16_t>(mem_read16(frame.at(0)));
  const GuestAddr block = mem_read32(g + ga_object::kColours);
  if (!game_record_present(block, kSsVertexBlockBytes)) return;  // no vertex colours
  for (uint32_t k = 0; k < 4; ++k) {
    const int32_t a = static_cast<int8_t>(mem_read8(base + 4 * k + 3));
    mem_write8(block + 16 + 4 * k + 3, static_cast<uint8_t>((a + 128) * percent / 100 - 128));
  }
}

}  // namespace gm3::game
