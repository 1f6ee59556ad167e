// The animation executor's pose request, as every character plays one each frame: a
// behaviour of 60 bindings with a packed rotation and a packed translation track each,
// cross-faded from the present pose, in nanoseconds per track against the same number of
// host-native float slerps in the same run (ratio).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace g = gm3::game;
namespace at = gm3::game::anim_track;

constexpr uint32_t kBindings = 60;
constexpr uint32_t kTracks = 2 * kBindings;
// A track's block in kKeyArea is 0x40 bytes, four slots of 16, and slot 0 gets no key. Three keys
// therefore fill the block, and a fourth would run into the next track's.
constexpr uint32_t kKeys = 3;
constexpr uint32_t kKeyBytes = 16;
// The areas are sized by hand for 60 bindings: tracks take 60 * 64 = 0xF00 bytes from 0x01969000,
// and keys take 120 * 0x40 = 0x1E00 bytes from 0x0196C000. Recheck both when raising kBindings.
constexpr uint32_t kTable = 0x01960000, kRecord = 0x01968000, kTrackArea = 0x01969000, kKeyArea = 0x0196C000;
constexpr uint32_t kX = 0x01A00000;
constexpr uint32_t kHistory = 0x01B00000;
constexpr uint32_t kConstVectorA = 0x01B10000;
constexpr uint32_t kLpEAS = 0x01B10100, kNum = 0x01B10104, kIdx = 0x01B10108;
constexpr uint32_t kStackTop = 0x01F00000;
constexpr double kPi = 3.14159265358979323846;

// Sine and cosine lie side by side, 8 bytes an entry, with 16384 entries to the full turn, so
// entry 4096 holds 1 and about 0.
void fill_angle_tables() {
  for (uint32_t i = 0; i < 16384; ++i) {
    const double a = 2.0 * kPi * i / 16384.0;
    gm3::mem_write_f32(g::kGaSinCosTable + 8 * i, static_cast<float>(std::sin(a)));
    gm3::mem_write_f32(g::kGaSinCosTable + 8 * i + 4, static_cast<float>(std::cos(a)));
  }
  for (uint32_t i = 0; i < 4098; ++i) {
    // Angles here count 65536 to the turn: entry 0 holds 16384, a quarter turn, and entry 4096
    // holds 0. Entry 4097 is set to 0 because acos of a value above 1 is not a number.
    const double v = i <= 4096 ? std::acos(i / 4096.0) * 65536.0 / (2.0 * kPi) : 0.0;
    gm3::mem_write_f32(g::ah_acos_table.addr() + 4 * i, static_cast<float>(v));
  }
  // A step of 20 bytes, one row of four floats plus one float, lands on the diagonal.
  for (uint32_t r = 0; r < 4; ++r) gm3::mem_write_f32(g::kMatUnit + 20 * r, 1.0f);
  const float k[4] = {0.5f, 0.25f, 0.0f, 0.5f};
  for (uint32_t i = 0; i < 4; ++i) gm3::mem_write_f32(kConstVectorA + 4 * i, k[i]);
}

// A unit quaternion packed as four s16 with 14 fraction bits.
void put_zip_quat(uint32_t a, std::mt19937& rng) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  float q[4] = {n(rng), n(rng), n(rng), n(rng)};
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // Scaling by 16383 keeps a component of 1 just below 1.0, which is 16384 with 14 fraction bits.
  for (int i = 0; i < 4; ++i) gm3::mem_write16(a + 2 * i, static_cast<uint16_t>(std::lround(q[i] / len * 16383.0f)));
}

// Binding b drives part b with a rotation track (k = 0) and a translation track (k = 1), whose
// keys lie at block 2 * b + k of the key area.
void build_scene(std::mt19937& rng) {
  gm3::mem_write32(kTable + g::bank_table::kModelParts, kX);
  gm3::mem_write16(kX + g::model_parts::kPartCount, kBindings);
  for (uint32_t p = 0; p < kBindings; ++p) {
    const uint32_t part = g::model_parts::record(kX, p);
    gm3::mem_write64(part + g::model_part::kNameKey, 0x1000 + p);
    for (uint32_t i = 0; i < 16; ++i) {
      gm3::mem_write_f32(part + g::model_part::kLocalMatrix + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    }
  }
  gm3::mem_write16(kRecord + g::behavior::kBindingCount, kBindings);
  std::uniform_int_distribution<int> coord(-4000, 4000);
  for (uint32_t b = 0; b < kBindings; ++b) {
    const uint32_t bind = g::behavior::binding(kRecord, b);
    gm3::mem_write16(bind + g::behavior::kPartNo, static_cast<uint16_t>(b));
    gm3::mem_write16(bind + g::behavior::kTrackCount, 2);
    gm3::mem_write32(bind + g::behavior::kTracks, kTrackArea + 64 * b);
    for (uint32_t k = 0; k < 2; ++k) {
      const uint32_t t = kTrackArea + 64 * b + at::kBytes * k;
      const uint32_t key0 = kKeyArea + 0x40 * (2 * b + k);
      const bool rotation = k == 0;
      gm3::mem_write32(t + at::kKey0, key0);
      // The low bits carry the distance between keys, and a translation track also sets 4 in the
      // field at kFractionShift.
      gm3::mem_write32(t + at::kPacked, kKeyBytes | (rotation ? 0u : 4u << at::kFractionShift));
      gm3::mem_write8(t + at::kType, rotation ? g::value_type::kRotation : g::value_type::kTranslation);
      gm3::mem_write16(t + at::kKeyCount, kKeys);
      gm3::mem_write8(t + at::kMode, at::kModeLoop);
      // The stop equals the last key's time: three keys at 0, 10 and 20 give 20.
      gm3::mem_write32(t + at::kStop, 10 * (kKeys - 1));
      // Keys count from 1, which is why restart() sets the hint to 1 for the first key.
      for (uint32_t n = 1; n <= kKeys; ++n) {
        const uint32_t key = key0 + kKeyBytes * n;
        gm3::mem_write32(key + at::kKeyTime, 10 * (n - 1));
        if (rotation) {
          put_zip_quat(key + at::kKeyValue, rng);
        } else {
          for (uint32_t c = 0; c < 3; ++c)
            gm3::mem_write16(key + at::kKeyValue + 2 * c, static_cast<uint16_t>(coord(rng)));
        }
      }
    }
  }
}

// Starts every track again at its first key and the cross-fade at its middle.
void restart() {
  for (uint32_t i = 0; i < kTracks; ++i) {
    // Tracks are numbered across the bindings, so i = 5 is binding 2, track 1. This must match the
    // layout build_scene() wrote.
    const uint32_t t = kTrackArea + 64 * (i / 2) + at::kBytes * (i % 2);
    gm3::mem_write8(t + at::kState, at::kPlaying);
    gm3::mem_write8(t + at::kRate, 1);
    gm3::mem_write16(t + at::kHint, 1);
  }
  gm3::mem_write32(kX + g::anim_header::kBlendRemaining, 1000);
  gm3::mem_write32(kX + g::anim_header::kBlendDirection, 1);
  gm3::mem_write32(kX + g::anim_header::kBlendLength, 2000);
  gm3::mem_write32(kLpEAS, kHistory);  // a history with room: the request is recorded in place
  gm3::mem_write32(kNum, 16);
  gm3::mem_write32(kIdx, 0);
}

struct Quat {
  float x, y, z, w;
};
// Flipping the sign when the dot product is negative takes the shorter arc. For a dot of -0.5 and
// t = 0.3, the angle is 60 degrees and the weights are about 0.773 and -0.357. From 0.9995 up the
// linear weights stay, since the sine to divide by nears zero.
Quat native_slerp(const Quat& a, const Quat& b, float t) {
  float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  const float sign = c < 0.0f ? -1.0f : 1.0f;
  c *= sign;
  float wa = 1.0f - t, wb = t * sign;
  if (c < 0.9995f) {
    const float angle = std::acos(c), s = std::sin(angle);
    wa = std::sin((1.0f - t) * angle) / s;
    wb = std::sin(t * angle) / s * sign;
  }
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

void BM_ExecuteAnimationPoseBlend(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::install_guest_tables({{kConstVectorA, 16, 0, "const_vector_A"},
                             {kLpEAS, 4, 0, "lpEAS"},
                             {kNum, 4, 0, "iEASnum"},
                             {kIdx, 4, 0, "iEASidx"}});
  // The fixed seed gives the same keys and quaternions on every run.
  std::mt19937 rng(3);
  fill_angle_tables();
  build_scene(rng);
  g::anim_play_slow = 100;
  g::gGlobalNextTicksInterval = 10;

  std::normal_distribution<float> n(0.0f, 1.0f);
  std::vector<Quat> from(kTracks), to(kTracks), out(kTracks);
  for (uint32_t i = 0; i < kTracks; ++i) {
    from[i] = {n(rng), n(rng), n(rng), n(rng)};
    to[i] = {n(rng), n(rng), n(rng), n(rng)};
  }

  gm3::Ctx ctx;
  double exec_seconds = 0, slerp_seconds = 0;
  for (auto _ : state) {
    // Tracks, cross-fade and history are reset before the clock starts, so every iteration asks
    // for the same pose and the reset is not timed.
    restart();
    ctx.clear();
    ctx.set_sp(kStackTop);
    ctx.set_a0(kRecord);
    ctx.set_a1(kTable);
    ctx.set_a2(0);
    ctx.set_a3(1);
    const auto t0 = Clock::now();
    gm3::call_game(&ctx, g::ExecuteAnimation);
    const auto t1 = Clock::now();
    for (uint32_t i = 0; i < kTracks; ++i) out[i] = native_slerp(from[i], to[i], 0.3f);
    // Keeps the compiler from dropping the slerps, whose results are not otherwise used.
    benchmark::DoNotOptimize(out.data());
    const auto t2 = Clock::now();
    const double e = std::chrono::duration<double>(t1 - t0).count();
    exec_seconds += e;
    slerp_seconds += std::chrono::duration<double>(t2 - t1).count();
    // Only the executor's time becomes the benchmark's own; the slerp time reaches the counters
    // alone.
    state.SetIterationTime(e);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_per_track"] = runs > 0 ? exec_seconds * 1e9 / (runs * kTracks) : 0;
  state.counters["native_slerp_ns"] = runs > 0 ? slerp_seconds * 1e9 / (runs * kTracks) : 0;
  // Both sums cover the same runs and kTracks items, so their quotient is already the ratio per
  // track.
  state.counters["ratio_to_native_slerp"] = slerp_seconds > 0 ? exec_seconds / slerp_seconds : 0;
  gm3::install_guest_tables({});
}
// UseManualTime is what makes the library take the time given to SetIterationTime, leaving out the
// reset and the slerps.
BENCHMARK(BM_ExecuteAnimationPoseBlend)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
