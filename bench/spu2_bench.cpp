// The SPU2 mixer: one second of sound (48,000 samples) with all 48 voices sounding and the
// reverb on in both cores. Reported as host time against the one second it plays: the
// share of one host core that the mixer takes (the aim is 2 % or less).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>

#include "runtime/iop/audio_out.h"
#include "runtime/iop/iop_machine.h"
#include "runtime/iop/spu2.h"
#include "runtime/iop/spu2_chip.h"

namespace {

int no_init() { return 0; }
const char* no_error() { return ""; }
uint32_t no_open() { return 1; }
void no_play(uint32_t) {}
const char* no_name() { return "bench"; }
uint32_t no_queued(uint32_t) { return 4096; }
void no_queue(uint32_t, const void*, uint32_t) {}
void no_close(uint32_t) {}
constexpr gm3::AudioDeviceCalls kNullDevice = {no_init, no_error, no_open, no_play, no_name, no_queued, no_queue, no_close};

void reg(uint32_t offset, uint16_t value) { gm3::spu2_write_register(offset, value); }

void set_up_chip() {
  gm3::iop_reset_for_tests();
  gm3::spu2_reset_for_tests();
  std::mt19937 rng(7);
  // Looping sounds of 64 blocks each, one per voice, with every filter.
  for (uint32_t v = 0; v < 48; ++v) {
    const uint32_t base = 0x1000 + v * 64 * 8;
    for (uint32_t b = 0; b < 64; ++b) {
      const uint16_t flags = b == 0 ? 0x0400 : b == 63 ? 0x0300 : 0;
      gm3::g_spu2.ram[base + b * 8] = static_cast<uint16_t>(flags | ((b % 5) << 4) | (2 + b % 8));
      for (uint32_t w = 1; w < 8; ++w) gm3::g_spu2.ram[base + b * 8 + w] = static_cast<uint16_t>(rng());
    }
  }
  for (uint32_t c = 0; c < 2; ++c) {
    const uint32_t o = c * 0x400;
    const uint32_t vol = 0x760 + c * 0x28;
    for (uint32_t v = 0; v < 24; ++v) {
      const uint32_t base = 0x1000 + (c * 24 + v) * 64 * 8;
      reg(o + 0x1C0 + 12 * v, static_cast<uint16_t>(base >> 16));
      reg(o + 0x1C2 + 12 * v, static_cast<uint16_t>(base));
      reg(o + 0x10 * v + 0x0, 0x1800);
      reg(o + 0x10 * v + 0x2, 0x1400);
      reg(o + 0x10 * v + 0x4, static_cast<uint16_t>(0x0800 + v * 0x180));
      reg(o + 0x10 * v + 0x6, 0x28FA);
      reg(o + 0x10 * v + 0x8, 0x1FC0);
    }
    for (uint32_t mask = 0x188; mask <= 0x196; mask += 2) reg(o + mask, (mask & 2) ? 0xFF : 0xFFFF);
    reg(o + 0x180, 0xAAAA);  // half the voices pitch-modulated
    reg(o + 0x198, c == 0 ? 0x000F : 0x00FF);
    reg(o + 0x2E0, static_cast<uint16_t>(0x8 + c * 4));  // ESA 0x80000 / 0xC0000
    reg(o + 0x2E2, 0);
    reg(o + 0x33C, static_cast<uint16_t>(0x8 + c * 4 + 1));  // a work area of 0x10000 words
    const uint16_t offsets[22] = {0x33D, 0x231, 0x1B40, 0x1A20, 0x1200, 0x1100, 0x1000, 0xE00, 0x1C00, 0x1B00, 0x1900,
                                  0x1800, 0xD00, 0xC00, 0xB00, 0xA00, 0x1700, 0x1600, 0x800, 0x700, 0x400, 0x300};
    for (int k = 0; k < 22; ++k) reg(o + 0x2E6 + 4 * static_cast<uint32_t>(k), offsets[k]);
    const int16_t gains[10] = {0x7000, 0x4000, -0x3000, 0x3800, -0x2800, 0x5000, 0x6000, -0x5000, 0x7000, 0x7000};
    for (int k = 0; k < 10; ++k) reg(vol + 0x14 + 2 * static_cast<uint32_t>(k), static_cast<uint16_t>(gains[k]));
    reg(vol + 0x0, 0x3FFF);
    reg(vol + 0x2, 0x3FFF);
    reg(vol + 0x4, 0x3000);
    reg(vol + 0x6, 0x3000);
    reg(vol + 0x8, 0x7FFF);
    reg(vol + 0xA, 0x7FFF);
    reg(o + 0x19A, 0x8080);
    reg(o + 0x1A0, 0xFFFF);
    reg(o + 0x1A2, 0x00FF);
  }
}

void BM_Spu2MixOneSecond48VoicesWithReverb(benchmark::State& state) {
  gm3::audio_set_device_calls_for_tests(&kNullDevice);
  gm3::audio_reset_for_tests();
  set_up_chip();
  double host_seconds = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    for (int k = 0; k < 1500; ++k) gm3::spu2_mix(32);
    host_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  }
  int active = 0;
  for (const gm3::Spu2Core& c : gm3::g_spu2.cores)
    for (const gm3::Spu2Voice& v : c.voices) active += v.active;
  if (active != 48) state.SkipWithError("a voice stopped sounding");
  // Host seconds per second of sound, in percent of one core.
  state.counters["core_share_pct"] = 100.0 * host_seconds / static_cast<double>(state.iterations());
  gm3::audio_reset_for_tests();
  gm3::audio_set_device_calls_for_tests(nullptr);
  gm3::spu2_reset_for_tests();
}
BENCHMARK(BM_Spu2MixOneSecond48VoicesWithReverb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
