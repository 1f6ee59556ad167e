// The mixer's output and state over long runs of varied chips, against hashes recorded from
// the plain sample-by-sample mixer: every ADPCM filter and shift (with clamps), loops, ends
// and loop-start flags, every envelope mode with key offs, pitch from 0 to above 0x3FFF with
// modulation, sweep and inverted volumes, MMIX routing, AutoDMA, IRQ addresses inside the
// sound data, and both cores' reverb with small wrapping work areas (one of them over voice
// data). Any change to the mixer's arithmetic or order changes a hash.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "runtime/iop/iop_machine.h"
#include "runtime/iop/spu2.h"
#include "runtime/iop/spu2_chip.h"
#include "tests/support/spu2_fixture.h"

namespace gm3 {
namespace {

struct Fnv {
  uint64_t h = 0xCBF29CE484222325ull;
  void byte(uint8_t b) { h = (h ^ b) * 0x100000001B3ull; }
  void u32(uint32_t v) {
    for (int k = 0; k < 4; ++k) byte(static_cast<uint8_t>(v >> (8 * k)));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
};

void hash_voice(Fnv& f, const Spu2Voice& v) {
  for (uint32_t x : {uint32_t{v.vol_l}, uint32_t{v.vol_r}, uint32_t{v.pitch}, uint32_t{v.adsr1}, uint32_t{v.adsr2},
                     v.ssa, v.lsax, v.nax, uint32_t{v.active}, uint32_t{v.loop_set}, v.pitch_counter, v.env_counter,
                     uint32_t{v.block_flags}}) {
    f.u32(x);
  }
  for (int32_t x : {v.s1, v.s2, v.sample_index, v.env_phase, v.env_level, int32_t{v.volx_l}, int32_t{v.volx_r}}) f.i32(x);
  for (int16_t s : v.samples) f.i32(s);
  for (int32_t h : v.history) f.i32(h);
}

void hash_core(Fnv& f, const Spu2Core& c) {
  for (const Spu2Voice& v : c.voices) hash_voice(f, v);
  for (uint32_t x : {c.pmon, c.non, c.vmixl, c.vmixel, c.vmixr, c.vmixer, uint32_t{c.mmix}, uint32_t{c.attr},
                     uint32_t{c.admas}, c.irqa, c.tsa, c.endx, c.esa, c.eea, c.reverb_pos, uint32_t{c.reverb_phase},
                     uint32_t{c.adma_pending}, c.adma_addr, c.adma_remaining, uint32_t{c.adma_valid}}) {
    f.u32(x);
  }
  for (int32_t x : {c.reverb_out_l, c.reverb_out_r, c.adma_pos, c.out_l, c.out_r}) f.i32(x);
  for (int k = 0; k < kSpu2AdmaBlock; ++k) {
    f.i32(c.adma_left[k]);
    f.i32(c.adma_right[k]);
  }
}

// Sound RAM, both cores, the IRQ flags and the IOP's view (pending lines, DMA registers).
uint64_t hash_state() {
  Fnv f;
  for (uint16_t w : g_spu2.ram) f.u32(w);
  f.u32(g_spu2.irq_info);
  for (const Spu2Core& c : g_spu2.cores) hash_core(f, c);
  f.u32(static_cast<uint32_t>(g_iop.intr_pending));
  f.u32(static_cast<uint32_t>(g_iop.intr_pending >> 32));
  for (int c = 0; c < 2; ++c) {
    f.u32(g_iop.dma_madr[c]);
    f.u32(g_iop.dma_bcr[c]);
    f.u32(g_iop.dma_chcr[c]);
  }
  return f.h;
}

// What a set-up stresses beside what every set-up has.
enum Style : uint32_t {
  kPlain = 0,
  kLoud = 1,          // shift 0 and the strongest filters: the decoder clamps often
  kShortLoops = 2,    // one- and two-block loops, ends after a few blocks
  kIrq = 4,           // IRQ on in both cores with IRQA inside voice data
  kAutoDma = 8,       // AutoDMA streams on both cores, MMIX with every bit
  kReverbOnData = 16, // core 0's reverb work area lies over the voices' data
  kNoise = 32,        // random sound RAM and random registers
  kReverbMoves = 64,  // the work areas and the reverb's offsets rewritten between blocks
  kInStep = 128,      // every voice looping at one pitch of 0x1000 or more, none modulated:
                      // all 48 take their blocks at the same samples
};

struct Case {
  const char* name;
  uint32_t seed;
  uint32_t style;
  uint64_t hash;  // recorded from the sample-by-sample mixer
};

class Spu2MixGoldenTest : public test::Spu2Test, public ::testing::WithParamInterface<Case> {
 protected:
  std::mt19937 rng;
  uint32_t pick(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
  uint16_t word() { return static_cast<uint16_t>(rng()); }

  static void addr_pair(uint32_t offset, uint32_t value) {
    reg(offset, static_cast<uint16_t>((value >> 16) & 0xF));
    reg(offset + 2, static_cast<uint16_t>(value));
  }

  // A sound of `blocks` blocks at base: loop start on block `loop`, and on the last block loop
  // end with or without repeat.
  void put_sound(uint32_t base, uint32_t blocks, uint32_t loop, bool repeat, uint32_t style) {
    for (uint32_t b = 0; b < blocks; ++b) {
      uint32_t shift = pick(16), filter = pick(8);
      if (style & kLoud) {
        shift = pick(3);
        filter = 2 + pick(3);
      }
      uint32_t flags = 0;
      if (b == loop) flags |= 0x4;
      if (b + 1 == blocks) flags |= repeat ? 0x3 : 0x1;
      if ((style & kShortLoops) && pick(4) == 0) flags |= 0x4;  // extra loop starts move LSAX
      g_spu2.ram[(base + 8 * b) & kSpu2AddrMask] = static_cast<uint16_t>(flags << 8 | filter << 4 | shift);
      for (uint32_t w = 1; w < 8; ++w) g_spu2.ram[(base + 8 * b + w) & kSpu2AddrMask] = word();
    }
  }

  void set_up(uint32_t style) {
    static constexpr uint16_t kPitches[] = {0x0000, 0x0001, 0x0400, 0x0FFF, 0x1000, 0x1001, 0x1800,
                                            0x2A80, 0x3FFF, 0x4000, 0xFFFF, 0x0C35, 0x2000, 0x07D0};
    static constexpr uint16_t kVolumes[] = {0x3FFF, 0x4000, 0x8000, 0x8123, 0x2000, 0x6000, 0x0000, 0x1234};
    if (style & kNoise) {
      for (uint16_t& w : g_spu2.ram) w = word();
    }
    if (style & kAutoDma) {
      for (uint32_t i = 0; i < kIopRamSize; i += 2) {
        g_iop_ram[i] = static_cast<uint8_t>(rng());
        g_iop_ram[i + 1] = static_cast<uint8_t>(rng());
      }
    }
    const uint16_t in_step_pitch = (style & kInStep) ? static_cast<uint16_t>(0x1000 + 0x600 * pick(8)) : 0;
    for (uint32_t c = 0; c < 2; ++c) {
      const uint32_t o = c * 0x400;
      const uint32_t vol = 0x760 + c * 0x28;
      for (uint32_t v = 0; v < 24; ++v) {
        const uint32_t base = 0x2000 + (c * 24 + v) * 0x400;
        const uint32_t blocks = (style & kShortLoops) ? 1 + pick(3) : 3 + pick(40);
        if (!(style & kNoise)) put_sound(base, blocks, pick(blocks), (style & kInStep) || pick(5) != 0, style);
        addr_pair(o + 0x1C0 + 12 * v, base);
        reg(o + 0x10 * v + 0x0, kVolumes[pick(8)]);
        reg(o + 0x10 * v + 0x2, (style & kNoise) ? word() : kVolumes[pick(8)]);
        reg(o + 0x10 * v + 0x4, (style & kNoise) ? word() : kPitches[pick(14)]);
        reg(o + 0x10 * v + 0x6, word());
        reg(o + 0x10 * v + 0x8, word());
      }
      for (uint32_t mask = 0x180; mask <= 0x196; mask += 2) reg(o + mask, word());
      if (style & kInStep) {
        for (uint32_t v = 0; v < 24; ++v) reg(o + 0x10 * v + 0x4, in_step_pitch);
        reg(o + 0x180, 0);
        reg(o + 0x182, 0);
      }
      reg(o + 0x198, (style & (kAutoDma | kNoise)) ? word() : static_cast<uint16_t>(0x0F0F | pick(0x10) << 4));
      // Small work areas wrap often: a size of 0x10000 - ESA's low half + 1 words.
      const uint32_t esa = (style & kReverbOnData) && c == 0 ? 0x2000 : 0x80000 + c * 0x40000 + 0xFF00 + pick(0xF0);
      addr_pair(o + 0x2E0, esa);
      reg(o + 0x33C, static_cast<uint16_t>(esa >> 16));
      for (uint32_t k = 0; k < 22; ++k) addr_pair(o + 0x2E4 + 4 * k, (style & kNoise) ? rng() & 0xFFFFF : pick(0x180));
      for (uint32_t k = 0; k < 10; ++k) reg(vol + 0x14 + 2 * k, word());
      for (uint32_t k = 0; k < 8; ++k) reg(vol + 2 * k, word());
      if (style & kIrq) addr_pair(o + 0x19C, 0x2000 + (c * 24 + pick(24)) * 0x400 + 8 * pick(6) + pick(8));
      uint16_t attr = static_cast<uint16_t>(0x8080 | ((style & kIrq) ? 0x40 : 0));
      if (style & kNoise) attr = static_cast<uint16_t>(word() | 0x8000);
      reg(o + 0x19A, attr);
      if (style & kAutoDma) {
        reg(o + 0x1B0, static_cast<uint16_t>(1u << c));
        spu2_dma_transfer(c, pick(0x200000), 0x400 * (1 + pick(6)) + (pick(2) ? 0x100 : 0), true);
      }
      reg(o + 0x1A0, 0xFFFF);
      reg(o + 0x1A2, 0x00FF);
      // Some voices get their loop address from the IOP after the key on.
      for (uint32_t v = 0; v < 24; ++v) {
        if (pick(4) == 0) addr_pair(o + 0x1C4 + 12 * v, 0x2000 + (c * 24 + v) * 0x400 + 8 * pick(3));
      }
    }
  }

  // Between blocks of sound: key offs, key ons, new pitches and envelope levels (and with
  // kReverbMoves a work area moved, shrunk or grown, or one reverb offset changed).
  void poke(uint32_t style) {
    const uint32_t c = pick(2), o = c * 0x400, v = pick(24);
    if ((style & kReverbMoves) && pick(2) == 0) {
      switch (pick(3)) {
        case 0: addr_pair(o + 0x2E0, (g_spu2.cores[c].eea & 0xF0000) + 0xFE00 + pick(0x200)); break;
        case 1: reg(o + 0x33C, static_cast<uint16_t>((g_spu2.cores[c].esa >> 16) + pick(2))); break;
        default: addr_pair(o + 0x2E4 + 4 * pick(22), rng() & 0xFFFFF); break;
      }
      return;
    }
    switch (pick(6)) {
      case 0: reg(o + 0x1A4 + (v >= 16 ? 2 : 0), static_cast<uint16_t>(1u << (v % 16))); break;
      case 1: reg(o + 0x1A0 + (v >= 16 ? 2 : 0), static_cast<uint16_t>(1u << (v % 16))); break;
      case 2: reg(o + 0x10 * v + 0x4, word()); break;
      case 3: reg(o + 0x10 * v + 0xA, word()); break;
      case 4: reg(o + 0x10 * v + 0x8, word()); break;
      default: reg(o + 0x1A4, word()); break;
    }
  }
  // The chip of (seed, style) played for 60 blocks of 1 to 200 samples with changes between
  // them: one hash of every output sample and of the state at the end.
  uint64_t play(uint32_t seed, uint32_t style, bool sample_by_sample) {
    iop_reset_for_tests();
    spu2_reset_for_tests();
    spu2_mix_sample_by_sample_for_tests(sample_by_sample);
    rng.seed(seed);
    set_up(style);
    static constexpr uint32_t kSizes[] = {32, 32, 32, 1, 7, 32, 64, 31, 32, 200};
    Fnv out;
    for (int round = 0; round < 60; ++round) {
      const std::vector<int16_t> block = mix(kSizes[round % 10]);
      for (int16_t s : block) out.i32(s);
      if (round % 3 == 2) poke(style);
    }
    spu2_mix_sample_by_sample_for_tests(false);
    const uint64_t state = hash_state();
    out.u32(static_cast<uint32_t>(state));
    out.u32(static_cast<uint32_t>(state >> 32));
    return out.h;
  }
};

// Every way of mixing (runs of samples where nothing tells them apart, their voices eight or
// four samples at a time, and every sample on its own as the chip steps) against the recorded
// hash.
TEST_P(Spu2MixGoldenTest, OutputAndStateMatchTheRecordedMixer) {
  const Case& k = GetParam();
  for (const bool eight_lanes : {true, false}) {
    if (!spu2_mix_eight_lanes_for_tests(eight_lanes)) continue;  // no AVX2 here
    const uint64_t h = play(k.seed, k.style, false);
    EXPECT_EQ(h, k.hash) << std::hex << "0x" << h << (eight_lanes ? " in runs, eight lanes" : " in runs, four lanes");
  }
  spu2_mix_eight_lanes_for_tests(true);
  const uint64_t h = play(k.seed, k.style, true);
  EXPECT_EQ(h, k.hash) << std::hex << "0x" << h << " sample by sample";
}

TEST_F(Spu2MixGoldenTest, RunsOfSamplesMatchSampleBySampleOverMoreChips) {
  static constexpr uint32_t kStyles[] = {kPlain, kLoud, kShortLoops, kIrq, kAutoDma, kReverbOnData, kNoise,
                                         kLoud | kShortLoops | kIrq | kAutoDma | kReverbOnData, kReverbMoves,
                                         kInStep | kLoud};
  for (uint32_t seed = 100; seed < 120; ++seed) {
    const uint32_t style = kStyles[seed % 10];
    const uint64_t each = play(seed, style, true);
    for (const bool eight_lanes : {true, false}) {
      if (!spu2_mix_eight_lanes_for_tests(eight_lanes)) continue;  // no AVX2 here
      EXPECT_EQ(play(seed, style, false), each) << seed << (eight_lanes ? " eight lanes" : " four lanes");
    }
    spu2_mix_eight_lanes_for_tests(true);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Chips, Spu2MixGoldenTest,
    ::testing::Values(Case{"Plain", 1, kPlain, 0xad3f325c71f975b1},
                      Case{"Plain2", 2, kPlain, 0x2fe2d13a4e02f52a},
                      Case{"Loud", 3, kLoud, 0xbb15154ffc47d97f},
                      Case{"ShortLoops", 4, kShortLoops, 0x79ca79b47acf5773},
                      Case{"LoudShortLoops", 5, kLoud | kShortLoops, 0x4ac0a38e78314922},
                      Case{"Irq", 6, kIrq | kShortLoops, 0x099fe8c0842541bb},
                      Case{"Irq2", 7, kIrq, 0x930278e2eae049a1},
                      Case{"AutoDma", 8, kAutoDma, 0xc86aae8b9820d559},
                      Case{"ReverbOnData", 9, kReverbOnData, 0x5a5bfd18a96fa87d},
                      Case{"Noise", 10, kNoise, 0x297bf617bb6c4266},
                      Case{"Noise2", 11, kNoise | kAutoDma, 0xf5c0d40bef7fc817},
                      Case{"Everything", 12, kLoud | kShortLoops | kIrq | kAutoDma | kReverbOnData, 0x615e5929db879bed},
                      Case{"ReverbMoves", 13, kReverbMoves, 0x0c17a57d25687080},
                      Case{"ReverbMovesNoise", 14, kReverbMoves | kNoise, 0x3915186f919d61d4}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gm3
