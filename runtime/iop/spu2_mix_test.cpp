// The SPU2 mixer: pitch, interpolation, envelope phases, volumes, loops, pitch modulation,
// MMIX routing, the reverb, AutoDMA and the hand-over of each block.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/iop/iop_machine.h"
#include "runtime/iop/spu2.h"
#include "runtime/iop/spu2_chip.h"
#include "tests/support/spu2_fixture.h"

namespace gm3 {
namespace {

int32_t g15(int32_t x, int32_t gain) { return (x * gain) >> 15; }

class Spu2MixTest : public test::Spu2Test {
 protected:
  // A sounding voice whose envelope holds at 0x7FFF for far longer than a test runs.
  static Spu2Voice& steady(int c, int v) {
    Spu2Voice& voice = g_spu2.cores[c].voices[v];
    voice.active = 1;
    voice.env_phase = 3;
    voice.env_level = 0x7FFF;
    voice.adsr2 = 0x1F00;  // sustain shift 31: a step every 2^20 samples
    return voice;
  }
  // A voice that plays the constant x (pitch 0 over a history of x).
  static Spu2Voice& constant(int c, int v, int32_t x) {
    Spu2Voice& voice = steady(c, v);
    for (int32_t& h : voice.history) h = x;
    return voice;
  }
  // Core 1 hears its voices' dry sums: voice v to the left at volume register vol.
  static void core1_dry_left(uint32_t voices, uint16_t vol_reg) {
    reg(0x400 + 0x188, static_cast<uint16_t>(voices));  // VMIXL
    reg(0x400 + 0x198, 0x0008);                          // MMIX: voices dry left
    reg(0x788, 0x3FFF);                                  // MVOLL = 0x7FFE
    reg(0x400 + 0x19A, 0x8000);
    for (int v = 0; v < kSpu2Voices; ++v) g_spu2.cores[1].voices[v].vol_l = vol_reg;
  }
  static std::vector<int16_t> left(const std::vector<int16_t>& block) {
    std::vector<int16_t> l;
    for (size_t i = 0; i < block.size(); i += 2) l.push_back(block[i]);
    return l;
  }
};

TEST_F(Spu2MixTest, PitchTakesOneSamplePerOutputSampleThroughTheChain) {
  int nibbles[28];
  for (int i = 0; i < 28; ++i) nibbles[i] = (i % 7) + 1;  // shift 0: 4096 x (1..7)
  put_block(0x1000, 0x0000, nibbles);
  put_block(0x1008, 0x0000, nibbles);
  reg(0x400 + 0x1C0 + 2, 0x1000);
  reg(0x400 + 0x4, 0x1000);
  reg(0x400 + 0x1A0, 0x0001);
  steady(1, 0);
  core1_dry_left(1, 0x3FFF);
  const std::vector<int16_t> out = left(mix(40));
  for (int k = 0; k < 40; ++k) {
    // Pitch 0x1000 keeps t at 0: the cubic gives x1, the sample taken two samples ago.
    const int32_t s = k < 2 ? 0 : 4096 * (((k - 2) % 28 % 7) + 1);
    EXPECT_EQ(out[static_cast<size_t>(k)], g15(g15(g15(0x7FFF, s), 0x7FFE), 0x7FFE)) << k;
  }
  EXPECT_EQ(voice(1, 0).sample_index, 40 - 28);
  EXPECT_EQ(voice(1, 0).nax, 0x1008u);
  EXPECT_EQ(voice(1, 0).pitch_counter, 0u);

  voice(1, 0).pitch = 0x5000;  // plays as 0x3FFF
  const int32_t before = voice(1, 0).sample_index;
  mix(1);
  EXPECT_EQ(voice(1, 0).sample_index, before + 3);
  EXPECT_EQ(voice(1, 0).pitch_counter, 0xFFFu);
}

TEST_F(Spu2MixTest, InterpolationIsTheCubicInSinglePrecisionTruncated) {
  struct Case {
    int32_t x0, x1, x2, x3;  // oldest first
    uint32_t counter;
    int16_t vol_l, vol_r;    // expected VOLX with VOLL 0x4000 (-32768) and VOLR 0x8000 (0x3FFF)
  };
  const Case cases[] = {
      // t = 1/4: c3 = -4000, c2 = 4000, c1 = 2000; y = 2750 x 0.125 + 1000 = 1343.75 -> 1343;
      // d = (0x7FFF x 1343) >> 15 = 1342.
      {0, 1000, 2000, -1000, 0x400, -1342, 670},
      // The mirror image: y = -1343.75 is truncated toward zero to -1343; d = -1343.
      {0, -1000, -2000, 1000, 0x400, 1343, -672},
      // t = 0: x1 whatever the others are.
      {30000, -7, 12345, -30000, 0, 7, -4},
  };
  for (const Case& c : cases) {
    Spu2Voice& v = steady(0, 4);
    v.history[3] = c.x0;
    v.history[2] = c.x1;
    v.history[1] = c.x2;
    v.history[0] = c.x3;
    v.pitch = 0;
    v.pitch_counter = c.counter;
    v.vol_l = 0x4000;
    v.vol_r = 0x8000;
    mix(1);
    EXPECT_EQ(v.volx_l, c.vol_l) << c.x1;
    EXPECT_EQ(v.volx_r, c.vol_r) << c.x1;
  }
}

TEST_F(Spu2MixTest, EnvelopeAttacksInThreeSamplesAndReleasesInTwo) {
  put_block(0x200, 0x0000, {});
  voice(0, 9).ssa = 0x200;
  voice(0, 9).adsr1 = 0x0000;  // attack shift 0 step 0, decay shift 0, sustain level 0
  voice(0, 9).adsr2 = 0x0000;  // release shift 0, linear
  spu2_key_on(0, 9);
  struct Step {
    int32_t level, phase;
  };
  // 7 << 11 per sample; at 0x7FFF decay halves the level until it is at most 0x800.
  const Step expected[] = {{14336, 1}, {28672, 1}, {32767, 2}, {16383, 2}, {8191, 2},
                           {4095, 2},  {2047, 3},  {16383, 3}};  // sustain rises by 7 << 11
  for (const Step& s : expected) {
    mix(1);
    EXPECT_EQ(voice(0, 9).env_level, s.level);
    EXPECT_EQ(voice(0, 9).env_phase, s.phase);
  }
  voice(0, 9).env_level = 0x7FFF;
  reg(0x1A4, 1u << 9);
  mix(1);
  EXPECT_EQ(voice(0, 9).env_level, 16383);
  EXPECT_EQ(voice(0, 9).active, 1);
  mix(1);
  EXPECT_EQ(voice(0, 9).env_level, 0);
  EXPECT_EQ(voice(0, 9).env_phase, 0);
  EXPECT_EQ(voice(0, 9).active, 0);
}

TEST_F(Spu2MixTest, EnvelopeRatesAndExponentialModes) {
  struct Case {
    const char* what;
    uint16_t adsr1, adsr2;
    int32_t phase, level;
    std::vector<int32_t> levels;  // after each sample
  };
  const Case cases[] = {
      // Attack shift 13: a step of 7 every 4 samples.
      {"slow attack", 0x3400, 0, 1, 0, {0, 0, 0, 7, 7, 7, 7, 14}},
      // Exponential attack above 0x6000 waits four times as long.
      {"exponential attack", 0xAC00, 0, 1, 0x6001, {0x6001, 0x6001, 0x6001, 0x6008}},
      // Sustain increasing, shift 10, step bits 1: +6 << 1 every sample.
      {"sustain up", 0, 0x0A40, 3, 100, {112, 124}},
      // Sustain decreasing exponentially, shift 11, step bits 0: (-8 x level) >> 15.
      {"sustain down exponential", 0, 0xCB00, 3, 0x4000, {0x4000 - 4, 0x4000 - 8}},
      // Exponential release, shift 11: (-8 x 32767) >> 15 = -8.
      {"exponential release", 0, 0x002B, 4, 0x7FFF, {0x7FF7, 0x7FEF}},
  };
  for (const Case& c : cases) {
    Spu2Voice& v = voice(0, 0);
    v = Spu2Voice{};
    v.active = 1;
    v.adsr1 = c.adsr1;
    v.adsr2 = c.adsr2;
    v.env_phase = c.phase;
    v.env_level = c.level;
    for (size_t i = 0; i < c.levels.size(); ++i) {
      mix(1);
      EXPECT_EQ(v.env_level, c.levels[i]) << c.what << " sample " << i;
    }
  }
}

TEST_F(Spu2MixTest, LoopEndStopsOrRepeatsAndSetsEndx) {
  put_block(0x6000, 0x0100, {});  // loop end, no repeat
  voice(1, 3).ssa = 0x6000;
  voice(1, 3).pitch = 0x1000;
  spu2_key_on(1, 3);
  steady(1, 3);
  mix(27);
  EXPECT_EQ(voice(1, 3).active, 1);
  EXPECT_EQ(core(1).endx, 0u);
  mix(1);
  EXPECT_EQ(voice(1, 3).active, 0);
  EXPECT_EQ(voice(1, 3).env_phase, 0);
  EXPECT_EQ(voice(1, 3).nax, 0x6008u);
  EXPECT_EQ(core(1).endx, 1u << 3);

  // Loop start, then loop end with repeat: back to the loop start each time.
  int ones[28];
  for (int& n : ones) n = 1;
  put_block(0x7000, 0x0400, {});
  put_block(0x7008, 0x0300 | 12, ones);
  voice(1, 4).ssa = 0x7000;
  voice(1, 4).pitch = 0x1000;
  spu2_key_on(1, 4);
  steady(1, 4);
  mix(56);
  EXPECT_EQ(voice(1, 4).nax, 0x7000u);
  EXPECT_EQ(core(1).endx & (1u << 4), 1u << 4);
  reg(0x400 + 0x340, 1u << 4);
  mix(56);
  EXPECT_EQ(voice(1, 4).active, 1);
  EXPECT_EQ(voice(1, 4).nax, 0x7000u);
  EXPECT_EQ(core(1).endx & (1u << 4), 1u << 4);
}

TEST_F(Spu2MixTest, PitchModulationTakesThePreviousVoice) {
  constant(0, 0, 16384);  // d = (0x7FFF x 16384) >> 15 = 16383
  Spu2Voice& v1 = steady(0, 1);
  v1.pitch = 0x1000;
  core(0).pmon = 0x3;  // bit 0 has no effect
  mix(1);
  EXPECT_EQ(v1.pitch_counter, 0x1000u + ((16383 * 0x1000) >> 15) - 0x1000);
  EXPECT_EQ(voice(0, 0).pitch_counter, 0u);

  // The modulated step is clamped to 0 ... 0x3FFF.
  for (int32_t& h : voice(0, 0).history) h = -32768;  // d = -32767: 0x1000 - 0x1000 = 0
  v1.pitch_counter = 0;
  mix(1);
  EXPECT_EQ(v1.pitch_counter, 0u);
  for (int32_t& h : voice(0, 0).history) h = 32767;
  v1.pitch = 0x3000;
  mix(1);
  EXPECT_EQ(v1.pitch_counter, 0x3FFFu - 0x3000u);
  // An inactive voice in between gives 0.
  voice(0, 0).active = 0;
  v1.pitch_counter = 0;
  v1.pitch = 0x800;
  mix(1);
  EXPECT_EQ(v1.pitch_counter, 0x800u);
}

TEST_F(Spu2MixTest, RoutingReachesCoreOneThroughItsExternalInput) {
  constant(0, 0, 20000).vol_l = 0x3FFF;
  reg(0x188, 0x0001);
  reg(0x198, 0x0008);
  reg(0x760, 0x3FFF);
  reg(0x19A, 0x8000);
  reg(0x788 + 0x8, 0x7FFF);     // core 1 AVOLL
  reg(0x400 + 0x198, 0x0080);  // external dry left
  reg(0x788, 0x3FFF);
  reg(0x400 + 0x19A, 0x8000);
  const int32_t core0 = g15(g15(g15(0x7FFF, 20000), 0x7FFE), 0x7FFE);
  EXPECT_EQ(mix(1)[0], g15(g15(core0, 0x7FFF), 0x7FFE));
  EXPECT_EQ(core(0).out_l, core0);

  reg(0x19A, 0x0000);  // core 0's output off: core 1 hears 0
  EXPECT_EQ(mix(1)[0], 0);
  reg(0x19A, 0x8000);
  reg(0x400 + 0x198, 0x0000);  // mmix 0
  EXPECT_EQ(mix(1)[0], 0);
  // Core 1's own output switch.
  reg(0x400 + 0x198, 0x0080);
  reg(0x400 + 0x19A, 0x0000);
  EXPECT_EQ(mix(1)[0], 0);
}

// A reverb on core 1 whose only paths are the same-side reflection and the first comb tap.
class Spu2ReverbTest : public Spu2MixTest {
 protected:
  void SetUp() override {
    Spu2MixTest::SetUp();
    reg(0x400 + 0x2E0, 0x0001);
    reg(0x400 + 0x2E2, 0x0000);  // ESA 0x10000
    reg(0x400 + 0x33C, 0x0001);  // EEA 0x1FFFF
    const uint32_t offsets[22] = {0, 0, 0x100, 0x380, 0x100, 0x380, 0x3A0, 0x3A0, 0x200, 0x200, 0x500,
                                  0x600, 0x3A0, 0x3A0, 0x3A0, 0x3A0, 0x700, 0x700, 0x800, 0x900, 0xA00, 0xB00};
    for (int k = 0; k < 22; ++k) {
      reg(0x400 + 0x2E4 + 4 * k, static_cast<uint16_t>(offsets[k] >> 16));
      reg(0x400 + 0x2E4 + 4 * k + 2, static_cast<uint16_t>(offsets[k]));
    }
    const int16_t gains[10] = {0x4000, 0x7FFF, 0, 0, 0, 0, 0, 0, 0x7FFF, 0x7FFF};
    for (int k = 0; k < 10; ++k) reg(0x788 + 0x14 + 2 * k, static_cast<uint16_t>(gains[k]));
    reg(0x788 + 0x4, 0x7FFF);    // EVOLL
    reg(0x400 + 0x18C, 0x0001);  // VMIXEL: voice 0 to the wet left bus
    reg(0x400 + 0x198, 0x0002);  // MMIX: voices wet left only
    reg(0x400 + 0x19A, 0x8080);
  }
  static uint16_t at(uint32_t offset) { return g_spu2.ram[0x10000 + offset]; }
};

TEST_F(Spu2ReverbTest, ReverbStepRunsOnEverySecondSample) {
  constant(1, 0, 10000).vol_l = 0x3FFF;  // l = 9998, Lin = 9997
  const std::vector<int16_t> out = left(mix(4));
  // p = 0: SL = 0 + (9997 x 0x4000) / 32768 = 4998; comb (0x7FFF x 4998) >> 15 = 4997;
  // the all-passes with gain 0 and displacement 0 pass it; (4997 x 0x7FFF) >> 15 = 4996.
  EXPECT_EQ(out[0], 4996);
  EXPECT_EQ(out[1], 4996);  // the previous output repeated
  // p = 1: SL = 4998 + ((9997 - 4998) x 0x4000) / 32768 = 7497; comb 7496; output 7495.
  EXPECT_EQ(out[2], 7495);
  EXPECT_EQ(out[3], 7495);
  EXPECT_EQ(at(0x100), 4998);
  EXPECT_EQ(at(0x101), 7497);
  EXPECT_EQ(at(0x500), 4998);  // the cross reflection reads the left input too
  EXPECT_EQ(at(0x800), 4997);
  EXPECT_EQ(at(0xA00), 4997);
  EXPECT_EQ(at(0x801), 7496);
  EXPECT_EQ(core(1).reverb_pos, 2u);
}

TEST_F(Spu2ReverbTest, DivisionsRoundTowardZeroAndAddressesWrapUnsigned) {
  reg(0x788 + 0x14, 0x4001);
  constant(1, 0, -10000).vol_l = 0x3FFF;  // l = -10000, Lin = -10000
  mix(1);
  // (-10000 x 0x4001) / 32768 = -5000.3: -5000 (a shift would give -5001).
  EXPECT_EQ(static_cast<int16_t>(at(0x100)), -5000);

}

TEST_F(Spu2ReverbTest, OffsetsBelowThePositionWrapAsUnsignedNumbers) {
  // Size 1,000 and R[2] = 0 at p = 0: R[2] + p - 1 is 0xFFFFFFFF, and 0xFFFFFFFF mod 1000
  // is 295, not 999.
  reg(0x400 + 0x2E0, 0x0001);
  reg(0x400 + 0x2E2, 0xFC18);  // ESA 0x1FC18: 1,000 words up to EEA 0x1FFFF
  reg(0x400 + 0x2E4 + 4 * 2 + 2, 0x0000);
  g_spu2.ram[0x1FC18 + 295] = 2000;
  g_spu2.ram[0x1FC18 + 999] = 1234;
  mix(1);
  // SL = 2000 + ((0 - 2000) x 0x4000) / 32768 = 1000, at R[2] + p.
  EXPECT_EQ(g_spu2.ram[0x1FC18], 1000);
}

TEST_F(Spu2ReverbTest, AreaWithEndBelowStartGivesSilenceAndWritesNothing) {
  constant(1, 0, 10000).vol_l = 0x3FFF;
  mix(2);
  ASSERT_NE(core(1).reverb_out_l, 0);
  reg(0x400 + 0x2E0, 0x0002);  // ESA 0x20000 > EEA 0x1FFFF
  const std::vector<uint16_t> before(g_spu2.ram, g_spu2.ram + kSpu2RamWords);
  const std::vector<int16_t> out = left(mix(4));
  EXPECT_EQ(out, std::vector<int16_t>(4, 0));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), g_spu2.ram));
  // Reverb off (ATTR bit 7) likewise.
  reg(0x400 + 0x2E0, 0x0001);
  reg(0x400 + 0x19A, 0x8000);
  EXPECT_EQ(left(mix(2)), std::vector<int16_t>(2, 0));
}

TEST_F(Spu2ReverbTest, WithMmixZeroOnlyTheReverbReturnIsHeard) {
  constant(1, 0, 10000).vol_l = 0x3FFF;
  reg(0x400 + 0x188, 0x0001);  // the voice to the dry bus as well
  reg(0x400 + 0x198, 0x0000);
  reg(0x788, 0x3FFF);
  core(1).reverb_pos = 1;
  g_spu2.ram[0x10100] = 4000;
  // p = 1, no input: SL = 4000 + ((0 - 4000) x 0x4000) / 32768 = 2000; comb 1999; out 1998.
  EXPECT_EQ(left(mix(1))[0], 1998);
  EXPECT_EQ(core(1).reverb_out_l, 1999);
}

TEST_F(Spu2ReverbTest, ReverbSetUpIsLoggedWhenItChanges) {
  g_spu2.debug = true;
  mix(3);
  EXPECT_EQ(log_.count("SPU2: core1 reverb ESA=10000 EEA=1FFFF evol=32767/0 addr: 0 0 100 380 100 380 3A0 3A0 200 200 "
                       "500 600 3A0 3A0 3A0 3A0 700 700 800 900 A00 B00 vol: 16384 32767 0 0 0 0 0 0 32767 32767"),
            1)
      << log_.text();
  reg(0x400 + 0x2E4 + 2, 0x0010);  // R[0]
  mix(1);
  EXPECT_EQ(log_.count("SPU2: core1 reverb"), 2);
  EXPECT_EQ(log_.count("SPU2: core0 reverb"), 0);
}

class Spu2AutoDmaTest : public Spu2MixTest {
 protected:
  void SetUp() override {
    Spu2MixTest::SetUp();
    for (uint32_t i = 0; i < 0x800; i += 2) {
      const int16_t value = static_cast<int16_t>((i & 0x200) ? -static_cast<int32_t>(i) : static_cast<int32_t>(i) + 100);
      iop_write_u16(0x40000 + i, static_cast<uint16_t>(value));
    }
    reg(0x400 + 0x1B0, 0x0002);  // AutoDMA on for core 1
    reg(0x788 + 0xC, 0x7FFF);    // BVOL
    reg(0x788 + 0xE, 0x7FFF);
    reg(0x400 + 0x198, 0x0C00);  // AutoDMA dry left and right
    reg(0x788, 0x3FFF);
    reg(0x788 + 2, 0x3FFF);
    reg(0x400 + 0x19A, 0x8000);
  }
  static void start(uint32_t blocks_of_64_bytes) {
    iop_write_u32(0x1F801500u, 0x40000);
    iop_write_u32(0x1F801504u, blocks_of_64_bytes << 16 | 0x10);
    iop_write_u32(0x1F801508u, 0x01000201u);
  }
  static bool busy() { return g_iop.dma_chcr[1] & (1u << 24); }
  static bool line40() { return (g_iop.intr_pending >> 40) & 1; }
  static int16_t expected(uint32_t byte) {
    return static_cast<int16_t>(g15(g15(static_cast<int16_t>(iop_read_u16(0x40000 + byte)), 0x7FFF), 0x7FFE));
  }
};

TEST_F(Spu2AutoDmaTest, BlocksOf1024BytesAreFetchedFromThe257thSample) {
  start(32);  // 2,048 bytes: two blocks
  EXPECT_TRUE(busy());
  const std::vector<int16_t> silent = mix(256);
  EXPECT_EQ(silent, std::vector<int16_t>(512, 0));
  EXPECT_EQ(core(1).adma_remaining, 0x800u);
  const std::vector<int16_t> first = mix(256);
  for (uint32_t i = 0; i < 256; i += 51) {
    EXPECT_EQ(first[2 * i], expected(2 * i)) << i;
    EXPECT_EQ(first[2 * i + 1], expected(0x200 + 2 * i)) << i;
  }
  EXPECT_TRUE(busy());
  EXPECT_EQ(g_iop.dma_madr[1], 0x40400u);
  EXPECT_EQ(g_iop.dma_bcr[1], (16u << 16) | 0x10);
  EXPECT_FALSE(line40());
  const std::vector<int16_t> second = mix(1);
  EXPECT_EQ(second[0], expected(0x400));
  EXPECT_FALSE(busy());
  EXPECT_TRUE(line40());
  EXPECT_EQ(core(1).adma_pending, 0);
  // Once used up the input falls silent.
  mix(255);
  EXPECT_EQ(mix(1), std::vector<int16_t>(2, 0));
}

TEST_F(Spu2AutoDmaTest, ATransferWithAPartialLastBlockCompletes) {
  start(24);  // 1,536 bytes: one whole block and half of one
  mix(256);
  mix(1);
  EXPECT_EQ(core(1).adma_remaining, 0x200u);
  EXPECT_FALSE(busy());
  EXPECT_TRUE(line40());
  EXPECT_EQ(core(1).adma_pending, 0);
  mix(255);
  EXPECT_EQ(mix(1), std::vector<int16_t>(2, 0));  // the rest is not played

  // Smaller than one block: completes at the next block boundary without playing.
  g_iop.intr_pending = 0;
  start(4);
  mix(256);
  EXPECT_FALSE(busy());
  EXPECT_TRUE(line40());
}

TEST_F(Spu2AutoDmaTest, AdmasZeroDropsThePendingTransfer) {
  start(16);
  reg(0x400 + 0x1B0, 0x0000);
  reg(0x400 + 0x1B0, 0x0002);
  mix(600);
  EXPECT_TRUE(busy());
  EXPECT_FALSE(line40());
  EXPECT_TRUE(g_iop.events.empty());
}

TEST_F(Spu2AutoDmaTest, SwitchedOffAndOnItStartsAgainWithASilentBlockNotTheOldOnesRest) {
  start(32);
  mix(256 + 100);
  ASSERT_EQ(mix(1)[0], expected(2 * 100));  // the first block is playing
  reg(0x400 + 0x1B0, 0x0000);
  reg(0x400 + 0x1B0, 0x0002);
  start(16);
  EXPECT_EQ(mix(256), std::vector<int16_t>(512, 0));
  const std::vector<int16_t> first = mix(1);
  EXPECT_EQ(first[0], expected(0));
  EXPECT_EQ(first[1], expected(0x200));
}

TEST_F(Spu2MixTest, TheOutputBlockIsReused) {
  mix(32);
  const void* first = test::audio_record().last_data;
  mix(32);
  EXPECT_EQ(test::audio_record().last_data, first);
  EXPECT_EQ(test::audio_record().block_bytes, (std::vector<uint32_t>{128, 128}));
}

}  // namespace
}  // namespace gm3
