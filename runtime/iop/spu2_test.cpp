// The SPU2's registers, key on and off, the ADPCM decoder (judged by ffmpeg for filter 0
// and by hand-computed blocks for the predicting filters), the IRQ test and DMA.
#include "runtime/iop/spu2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/environment.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "runtime/iop/spu2_chip.h"
#include "tests/support/iop_program.h"
#include "tests/support/spu2_fixture.h"

namespace gm3 {
namespace {

using test::Spu2Test;

// ---- registers ----------------------------------------------------------------------

TEST_F(Spu2Test, AddressPairsTakeTheHighBitsFromTheFirstRegister) {
  struct Case {
    uint32_t first, second;
    uint32_t Spu2Core::*field;
  };
  const Case cases[] = {{0x19C, 0x19E, &Spu2Core::irqa}, {0x1A8, 0x1AA, &Spu2Core::tsa},
                        {0x2E0, 0x2E2, &Spu2Core::esa}};
  for (const Case& c : cases) {
    for (uint32_t core_bit : {0u, 0x400u}) {
      reg(core_bit + c.first, 0x1234);
      reg(core_bit + c.second, 0x5678);
      EXPECT_EQ(core(core_bit ? 1 : 0).*c.field, 0x45678u) << std::hex << c.first;
      EXPECT_EQ(read(core_bit + c.first), 0x4) << std::hex << c.first;
      EXPECT_EQ(read(core_bit + c.second), 0x5678) << std::hex << c.first;
      reg(core_bit + c.first, 0xFFF1);  // keeps bits 0-15
      EXPECT_EQ(core(core_bit ? 1 : 0).*c.field, 0x15678u);
    }
  }
  EXPECT_EQ(core(0).irqa, core(1).irqa);
  // Voice addresses: SSA, LSAX, NAX of voice 23 on core 1; the reverb offsets.
  reg(0x400 + 0x1C0 + 12 * 23 + 0, 0x000F);
  reg(0x400 + 0x1C0 + 12 * 23 + 2, 0xABCD);
  reg(0x400 + 0x1C0 + 12 * 23 + 10, 0x0101);
  EXPECT_EQ(voice(1, 23).ssa, 0xFABCDu);
  EXPECT_EQ(voice(1, 23).nax, 0x0101u);
  reg(0x2E4 + 4 * 21, 0x0003);
  reg(0x2E4 + 4 * 21 + 2, 0x0010);
  EXPECT_EQ(core(0).reverb_addr[21], 0x30010u);
  EXPECT_EQ(read(0x2E4 + 4 * 21), 3);
}

TEST_F(Spu2Test, VoiceMaskPairsKeepEightHighBits) {
  const uint32_t Spu2Core::*masks[] = {&Spu2Core::pmon,  &Spu2Core::non,   &Spu2Core::vmixl,
                                       &Spu2Core::vmixel, &Spu2Core::vmixr, &Spu2Core::vmixer};
  for (int k = 0; k < 6; ++k) {
    const uint32_t o = 0x180 + 4 * static_cast<uint32_t>(k);
    reg(o, 0xBEEF);
    reg(o + 2, 0x01FF);  // bit 8 of the value is lost
    EXPECT_EQ(core(0).*masks[k], 0xFFBEEFu) << k;
    EXPECT_EQ(read(o), 0xBEEF);
    EXPECT_EQ(read(o + 2), 0x00FF);
  }
}

TEST_F(Spu2Test, EeaAndMasterVolumesAreConverted) {
  reg(0x33C, 0x0002);
  EXPECT_EQ(core(0).eea, 0x2FFFFu);
  EXPECT_EQ(read(0x33C), 0x0002);
  reg(0x400 + 0x33C, 0xFFFF);
  EXPECT_EQ(core(1).eea, 0xFFFFFu);

  struct Case {
    uint16_t value;
    int16_t mvol;
  };
  const Case cases[] = {{0x8000, 0x3FFF}, {0xC123, 0x3FFF}, {0x3FFF, 0x7FFE}, {0x4000, -32768}, {0x0001, 2}, {0x7FFF, -2}};
  for (const Case& c : cases) {
    reg(0x760, c.value);
    reg(0x788 + 2, c.value);
    EXPECT_EQ(core(0).mvol_l, c.mvol) << std::hex << c.value;
    EXPECT_EQ(core(1).mvol_r, c.mvol) << std::hex << c.value;
    EXPECT_EQ(read(0x760), c.value);  // reads give the shadow
  }
  reg(0x764, 0x8001);
  reg(0x788 + 0x8, 0x1234);
  reg(0x788 + 0x14 + 2 * 9, 0xFFFE);
  EXPECT_EQ(core(0).evol_l, -32767);
  EXPECT_EQ(core(1).avol_l, 0x1234);
  EXPECT_EQ(core(1).reverb_vol[9], -2);
}

TEST_F(Spu2Test, StatusRegistersReadFixedValuesAndTheShadow) {
  reg(0x344, 0x1234);
  reg(0x1A0, 0);
  reg(0x1A6, 0);
  reg(0x1B2, 0xCAFE);  // nothing of its own: the shadow
  reg(0x7B0, 0x4321);  // only the shadow
  EXPECT_EQ(read(0x344), 0x0080);
  EXPECT_EQ(read(0x400 + 0x344), 0x0080);
  for (uint32_t o : {0x1A0u, 0x1A2u, 0x1A4u, 0x1A6u}) EXPECT_EQ(read(o), 0) << std::hex << o;
  EXPECT_EQ(read(0x1B2), 0xCAFE);
  EXPECT_EQ(read(0x7B0), 0x4321);
  reg(0x7C2, 0x000C);
  EXPECT_EQ(g_spu2.irq_info, 0x000C);
  EXPECT_EQ(read(0x7C2), 0x000C);
  // ENVX takes a signed value and reads its low half; VOLX reads the voice's output.
  reg(0x10 * 3 + 0xA, 0x8001);
  EXPECT_EQ(voice(0, 3).env_level, -32767);
  EXPECT_EQ(read(0x10 * 3 + 0xA), 0x8001);
  voice(0, 3).volx_l = -5;
  reg(0x10 * 3 + 0xC, 0x1111);
  EXPECT_EQ(read(0x10 * 3 + 0xC), 0xFFFB);
  // The byte-wide IOP window: a 32-bit write reaches two registers.
  iop_write_u32(0x1F900000u + 0x188, 0x00AB1234u);
  EXPECT_EQ(core(0).vmixl, 0xAB1234u);
  EXPECT_EQ(iop_read_u32(0x1F900000u + 0x188), 0x00AB1234u);
}

TEST_F(Spu2Test, EndxIsClearedByTheWrittenBits) {
  core(1).endx = 0xFFFFFF;
  reg(0x400 + 0x340, 0x00F0);
  reg(0x400 + 0x342, 0x0081);
  EXPECT_EQ(core(1).endx, 0x7EFF0Fu);
  EXPECT_EQ(read(0x400 + 0x340), 0xFF0F);
  EXPECT_EQ(read(0x400 + 0x342), 0x007E);
}

// ---- key on, key off and the decoder ----------------------------------------------

constexpr int kZeros[28] = {};

TEST_F(Spu2Test, KeyOnResetsTheVoiceAndDecodesItsFirstBlock) {
  int nibbles[28] = {};
  nibbles[0] = 7;
  put_block(0x2000, 0x0000 | 12, nibbles);  // shift 12: the sample is the nibble itself
  Spu2Voice& v = voice(0, 17);
  v.ssa = 0x2000;
  v.loop_set = 1;
  v.s1 = 99;
  v.history[2] = 5;
  v.env_level = 1234;
  v.pitch_counter = 77;
  core(0).endx = 0xFFFFFF;
  reg(0x1A2, 0x0002);  // voice 16 + 1
  EXPECT_EQ(v.active, 1);
  EXPECT_EQ(v.loop_set, 0);
  EXPECT_EQ(v.nax, 0x2000u);
  EXPECT_EQ(v.env_phase, 1);
  EXPECT_EQ(v.env_level, 0);
  EXPECT_EQ(v.pitch_counter, 0u);
  EXPECT_EQ(v.history[2], 0);
  EXPECT_EQ(v.samples[0], 7);
  EXPECT_EQ(core(0).endx, 0xFDFFFFu);

  reg(0x1A6, 0x0002);
  EXPECT_EQ(v.env_phase, 4);
  EXPECT_EQ(v.active, 1);  // sounds on in release
  v.env_counter = 9;
  reg(0x1A6, 0x0002);  // already in release: nothing changes
  EXPECT_EQ(v.env_counter, 9u);
  voice(0, 2).env_phase = 0;
  reg(0x1A4, 0x0004);
  EXPECT_EQ(voice(0, 2).env_phase, 0);
}

TEST_F(Spu2Test, KeyOnLogsWithTheDebugSwitch) {
  set_environment("GM3_SPUDBG", "1");
  spu2_reset();
  put_block(0x100, 0, kZeros);
  reg(0x400 + 0x1C0 + 12 * 2 + 2, 0x0100);
  reg(0x400 + 0x10 * 2 + 4, 0x1000);
  reg(0x400 + 0x190, 0x0004);
  reg(0x788, 0x0800);
  reg(0x400 + 0x1A0, 0x0004);
  EXPECT_EQ(log_.count("SPU2: key on c1 v2 ssa=00100 pitch=1000 adsr=0000/0000 vol=0000/0000 vmix L0 R1 EL0 ER0 "
                       "mmix=000 attr=0000 mvol=4096/0"),
            1)
      << log_.text();
}

struct FilterCase {
  const char* what;
  uint16_t header;
  int32_t s1, s2;  // the history before the block
  std::vector<int> nibbles;
  std::vector<int16_t> expected;
};

TEST_F(Spu2Test, PredictingFiltersRoundDownAndKeepTheClampedHistory) {
  const FilterCase cases[] = {
      // 0x7000 = 28672; then 28672 + (28672 x 60 + 32) >> 6 = 28672 + 26880, clamped; the
      // clamped 32767 is the history: (32767 x 60 + 32) >> 6 = 30719; -32768 + 28799; then
      // -32768 + floor(-238108 / 64) = -36489, clamped; floor(-1966048 / 64) = -30720.
      {"filter 1, clamping at both ends", 0x0010, 0, 0, {7, 7, 0, 8, 8, 0, 0},
       {28672, 32767, 30719, -3969, -32768, -30720, -28800}},
      // Shift 12: the samples are the nibbles. 1 + floor((-345 - 260 + 32) / 64) = 1 - 9;
      // floor((-920 + 156 + 32) / 64) = -12; -1 + floor((-1380 + 416 + 32) / 64) = -1 - 15.
      {"filter 2, negative predictions", 0x002C, -3, 5, {1, 0, 0xF}, {-8, -12, -16}},
      // 28672 + (3211166 + 1802240 + 32) >> 6, clamped; -32768 + (1408981 + 32) >> 6.
      {"filter 3 from extreme history", 0x0030, 32767, -32768, {7, 8}, {32767, -10753}},
      // 0x4000 >> 9 = 32; 32 + (12200 + 6000 + 32) >> 6 = 32 + 284.
      {"filter 4, shift 9", 0x0049, 100, -100, {4}, {316}},
      {"filter 6 reads as 4, shift 14 as 9", 0x006E, 100, -100, {4}, {316}},
      // 0x1000 >> 5 = 128; (128 x 122 + 32) >> 6 = 244 (filter 0 would give 0, filter 1 120).
      {"header 0x07F5: filter 7 reads as 4", 0x07F5, 0, 0, {1, 0}, {128, 244}},
  };
  for (const FilterCase& c : cases) {
    int nibbles[28] = {};
    for (size_t i = 0; i < c.nibbles.size(); ++i) nibbles[i] = c.nibbles[i];
    put_block(0x3000, c.header, nibbles);
    Spu2Voice& v = voice(0, 0);
    v.nax = 0x3000;
    v.s1 = c.s1;
    v.s2 = c.s2;
    spu2_decode_block(v);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(v.samples[i], c.expected[i]) << c.what << " sample " << i;
    EXPECT_EQ(v.block_flags, c.header >> 8) << c.what;
  }
}

#ifdef GM3_SOURCE_DIR
// The VAG files of tests/data/vag and ffmpeg's decoding of them (scripts/make_vag_streams.sh):
// random samples with filter 0 at every shift 0 to 12.
TEST_F(Spu2Test, FilterZeroDecodesAsFfmpegDoes) {
  for (const char* name : {"filter0_a", "filter0_b"}) {
    const std::string dir = std::string(GM3_SOURCE_DIR) + "/tests/data/vag/";
    const std::string vag = test::read_binary_file(dir + name + ".vag");
    const std::string pcm = test::read_binary_file(dir + name + ".s16");
    ASSERT_GT(vag.size(), 48u) << name;
    const size_t blocks = (vag.size() - 48) / 16;
    ASSERT_EQ(pcm.size(), blocks * 28 * 2) << name;
    const uint32_t base = 0xFF000;  // the data run over the end of sound RAM and wrap
    for (size_t i = 0; 48 + 2 * i + 1 < vag.size(); ++i) {
      g_spu2.ram[(base + i) & kSpu2AddrMask] =
          static_cast<uint16_t>(static_cast<uint8_t>(vag[48 + 2 * i]) | static_cast<uint8_t>(vag[49 + 2 * i]) << 8);
    }
    Spu2Voice& v = voice(1, 5);
    v.ssa = base;
    spu2_key_on(1, 5);
    int differences = 0;
    for (size_t b = 0; b < blocks; ++b) {
      for (int i = 0; i < 28; ++i) {
        const size_t k = (b * 28 + static_cast<size_t>(i)) * 2;
        const int16_t want = static_cast<int16_t>(static_cast<uint8_t>(pcm[k]) | static_cast<uint8_t>(pcm[k + 1]) << 8);
        if (v.samples[i] != want && ++differences < 5) ADD_FAILURE() << name << " block " << b << " sample " << i;
      }
      v.nax = (v.nax + 8) & kSpu2AddrMask;
      spu2_decode_block(v);
    }
    EXPECT_EQ(differences, 0) << name;
  }
}
#endif

TEST_F(Spu2Test, LoopStartMovesLsaxOnlyUntilTheIopWritesIt) {
  put_block(0x4000, 0x0400, kZeros);
  Spu2Voice& v = voice(0, 1);
  v.ssa = 0x4000;
  v.lsax = 0x1234;
  spu2_key_on(0, 1);
  EXPECT_EQ(v.lsax, 0x4000u);
  reg(0x1C0 + 12 * 1 + 6, 0x0777);  // LSAX, second register
  EXPECT_EQ(v.loop_set, 1);
  spu2_decode_block(v);
  EXPECT_EQ(v.lsax, 0x0777u);
  spu2_key_on(0, 1);  // a new key on: the flag takes effect again
  EXPECT_EQ(v.lsax, 0x4000u);
}

// ---- the IRQ test -------------------------------------------------------------------

TEST_F(Spu2Test, IrqAddressIsTestedForBothCoresByEveryAccess) {
  reg(0x19C, 0x0001);
  reg(0x19E, 0x0010);  // core 0 IRQA = 0x10010
  reg(0x19A, 0x0040);
  reg(0x1A8, 0x0001);
  reg(0x1AA, 0x000E);
  reg(0x1AC, 0x1111);  // writes 0x1000E
  EXPECT_EQ(g_spu2.irq_info, 0);
  reg(0x1AC, 0x2222);
  reg(0x1AC, 0x3333);  // 0x10010
  EXPECT_EQ(g_spu2.ram[0x10010], 0x3333);
  EXPECT_EQ(core(0).tsa, 0x10011u);
  EXPECT_EQ(g_spu2.irq_info, 0x0004);
  EXPECT_TRUE(g_iop.intr_pending & (uint64_t{1} << 9));
  EXPECT_EQ(read(0x7C2), 0x0004);
  reg(0x19A, 0x8000);  // bit 6 clear: the status bit goes
  EXPECT_EQ(g_spu2.irq_info, 0);

  // Core 1's address is tested by core 0's port, and by a decoded block.
  g_iop.intr_pending = 0;
  reg(0x400 + 0x19E, 0x5003);
  reg(0x400 + 0x19A, 0x0040);
  put_block(0x5000, 0, kZeros);
  voice(0, 0).ssa = 0x5000;
  spu2_key_on(0, 0);
  EXPECT_EQ(g_spu2.irq_info, 0x0008);
  EXPECT_TRUE(g_iop.intr_pending & (uint64_t{1} << 9));
  reg(0x400 + 0x19A, 0x0000);
  EXPECT_EQ(g_spu2.irq_info, 0);
  // The end of the range is outside it.
  reg(0x400 + 0x19A, 0x0040);
  reg(0x400 + 0x19E, 0x5008);
  spu2_decode_block(voice(0, 0));
  EXPECT_EQ(g_spu2.irq_info, 0);
}

TEST_F(Spu2Test, IrqEnableIsLoggedWithTheDebugSwitch) {
  set_environment("GM3_SPUDBG", "1");
  spu2_reset();
  reg(0x19E, 0x0ABC);
  reg(0x19A, 0x0040);
  reg(0x19A, 0x8040);  // bit 6 unchanged: no line
  reg(0x400 + 0x19A, 0x0000);
  reg(0x19A, 0x0000);
  reg(0x1A8, 0);
  reg(0x1AA, 0x0ABC);
  reg(0x19A, 0x0040);
  reg(0x1AC, 1);
  EXPECT_EQ(log_.count("SPU2: core0 IRQ enabled (IRQA=00ABC)"), 2);
  EXPECT_EQ(log_.count("SPU2: core0 IRQ disabled (IRQA=00ABC)"), 1);
  EXPECT_EQ(log_.count("SPU2: core1 IRQ"), 0);
  EXPECT_EQ(log_.count("SPU2: IRQ core0 at 00ABC"), 1);
}

// ---- DMA ----------------------------------------------------------------------------

class Spu2DmaTest : public Spu2Test {
 protected:
  // Starts channel 4 (core 0) or 7 (core 1) through the IOP's DMA registers.
  static void start(int core_index, uint32_t madr, uint32_t bcr, bool to_sound_ram) {
    const uint32_t base = core_index == 0 ? 0x1F8010C0u : 0x1F801500u;
    iop_write_u32(base, madr);
    iop_write_u32(base + 4, bcr);
    iop_write_u32(base + 8, (1u << 24) | 0x200 | (to_sound_ram ? 1u : 0u));
  }
  static uint32_t chcr(int core_index) { return g_iop.dma_chcr[core_index]; }
  static bool line(uint32_t l) { return (g_iop.intr_pending >> l) & 1; }
};

TEST_F(Spu2DmaTest, PlainTransfersCopyAtTsaAndCompleteLater) {
  for (uint32_t i = 0; i < 64; ++i) iop_write_u8(0x10000 + i, static_cast<uint8_t>(i + 1));
  reg(0x400 + 0x1A8, 0x0002);
  reg(0x400 + 0x1AA, 0x0100);
  const uint64_t started = iop_cycle_now();
  start(1, 0x10000, 0x0002'0008, true);  // 2 blocks of 8 words: 64 bytes
  EXPECT_EQ(iop_cycle_now() - started, 64u);  // the transfer took the IOP's time by its bytes
  EXPECT_EQ(g_spu2.ram[0x20100], 0x0201);
  EXPECT_EQ(g_spu2.ram[0x2011F], 0x403F);
  EXPECT_EQ(g_spu2.ram[0x20120], 0);
  EXPECT_EQ(core(1).tsa, 0x20120u);
  EXPECT_TRUE(chcr(1) & (1u << 24));

  iop_run_until(started + 64 + 2000 - 1);
  EXPECT_TRUE(chcr(1) & (1u << 24));
  EXPECT_FALSE(line(40));
  iop_run_until(started + 64 + 2000 + 1);
  EXPECT_FALSE(chcr(1) & (1u << 24));
  EXPECT_TRUE(line(40));
  EXPECT_FALSE(line(36));

  // Back from sound RAM to IOP RAM, on core 0.
  reg(0x1A8, 0x0002);
  reg(0x1AA, 0x0110);
  start(0, 0x30001, 0x0001'0001, false);  // 4 bytes to an odd address
  EXPECT_EQ(iop_read_u8(0x30001), 0x21);
  EXPECT_EQ(iop_read_u8(0x30002), 0x22);
  EXPECT_EQ(iop_read_u8(0x30004), 0x24);
  EXPECT_EQ(iop_read_u8(0x30005), 0);
  iop_run_until(iop_cycle_now() + 2004 + 1);
  EXPECT_TRUE(line(36));
  EXPECT_FALSE(chcr(0) & (1u << 24));
}

// A transfer takes its copy's cost from the work share by its words: one the share cannot pay
// for moves nothing, leaves the registers as a whole one would, and still ends.
TEST_F(Spu2DmaTest, ATransferTheShareCannotPayForMovesNothingAndStillEnds) {
  for (uint32_t i = 0; i < 64; ++i) iop_write_u8(0x10000 + i, static_cast<uint8_t>(i + 1));
  reg(0x400 + 0x1A8, 0x0002);
  reg(0x400 + 0x1AA, 0x0100);
  work_share_open(10);  // less than the 32 words' cost
  start(1, 0x10000, 0x0002'0008, true);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(g_spu2.ram[0x20100], 0);
  EXPECT_EQ(g_spu2.ram[0x2011F], 0);
  EXPECT_EQ(core(1).tsa, 0x20120u);
  work_share_open();
  iop_run_until(iop_cycle_now() + 64 + 2000 + 1);
  EXPECT_FALSE(chcr(1) & (1u << 24));
  EXPECT_TRUE(line(40));
  // With the share the same transfer moves its words.
  reg(0x400 + 0x1AA, 0x0100);
  start(1, 0x10000, 0x0002'0008, true);
  EXPECT_EQ(g_spu2.ram[0x20100], 0x0201);
}

TEST_F(Spu2DmaTest, AddressesWrapAndEveryTransferCompletes) {
  iop_write_u8(0x1FFFFF, 0xAA);
  iop_write_u8(0x000000, 0xBB);
  iop_write_u8(0x000001, 0xCC);
  core(0).tsa = 0xFFFFF;
  spu2_dma_transfer(0, 0x1FFFFF, 4, true);  // both memories wrap
  EXPECT_EQ(g_spu2.ram[0xFFFFF], 0xBBAA);
  EXPECT_EQ(g_spu2.ram[0x00000], 0x00CC);
  EXPECT_EQ(core(0).tsa, 1u);

  for (uint32_t size : {0u, 1u}) {
    core(0).tsa = 0x500;
    g_spu2.ram[0x500] = 0x7777;
    spu2_dma_transfer(0, 0x100, size, true);
    EXPECT_EQ(g_spu2.ram[0x500], 0x7777);
    EXPECT_EQ(core(0).tsa, 0x500u);
  }
  // A transfer far larger than both memories: ends as its last words leave them, and fast.
  for (uint32_t i = 0; i < 0x200000; i += 2) iop_write_u16(i, static_cast<uint16_t>(i >> 1));
  core(1).tsa = 0x10;
  spu2_dma_transfer(1, 0x40, 0xFFFFFFF0u, true);
  const uint32_t n = 0x7FFFFFF8u;
  EXPECT_EQ(core(1).tsa, (0x10 + n) & 0xFFFFFu);
  for (uint32_t w : {0u, 0x10u, 0x12345u, 0xFFFFFu}) {
    // Word w last came from transfer word i with (0x10 + i) = w mod 2^20.
    const uint32_t i = (w - 0x10) & 0xFFFFF;
    EXPECT_EQ(g_spu2.ram[w], static_cast<uint16_t>(((0x40 + 2 * i) & 0x1FFFFF) >> 1)) << std::hex << w;
  }
  ASSERT_EQ(g_iop.events.size(), 4u);
  iop_run_until(iop_cycle_now() + 2005);
  EXPECT_EQ(g_iop.events.size(), 1u);  // the huge one is due much later
  EXPECT_TRUE(line(36));
  spu2_dma_complete(2);  // no such core: nothing
}

TEST_F(Spu2DmaTest, AutoDmaWriteIsDeferred) {
  set_environment("GM3_SPUDBG", "1");
  spu2_reset();
  reg(0x1B0, 0x0001);
  core(0).tsa = 0x300;
  start(0, 0x8000, 0x0010'0010, true);  // 0x400 bytes
  EXPECT_EQ(core(0).adma_pending, 1);
  EXPECT_EQ(core(0).adma_addr, 0x8000u);
  EXPECT_EQ(core(0).adma_remaining, 0x400u);
  EXPECT_EQ(core(0).tsa, 0x300u);
  EXPECT_TRUE(g_iop.events.empty());
  EXPECT_EQ(log_.count("SPU2: DMA core0 write 1024 bytes IOP 008000 <-> SPU 00300 (AutoDMA)"), 1);
  // Reading with AutoDMA on is an ordinary transfer.
  start(0, 0x9000, 0x0001'0002, false);
  EXPECT_EQ(g_iop.events.size(), 1u);
  EXPECT_EQ(log_.count("SPU2: DMA core0 read 8 bytes IOP 009000 <-> SPU 00300"), 1);
  // ADMAS 0 drops the pending transfer.
  reg(0x1B0, 0x0000);
  EXPECT_EQ(core(0).adma_pending, 0);
  // Core 1's AutoDMA bit is bit 1.
  reg(0x400 + 0x1B0, 0x0001);
  spu2_dma_transfer(1, 0x8000, 0x400, true);
  EXPECT_EQ(core(1).adma_pending, 0);
  reg(0x400 + 0x1B0, 0x0002);
  spu2_dma_transfer(1, 0x8000, 0x400, true);
  EXPECT_EQ(core(1).adma_pending, 1);
}

TEST_F(Spu2Test, ResetClearsSoundRamAndTheCoreOutputSwitches) {
  g_spu2.ram[0x1234] = 5;
  core(1).attr = 0x8000;
  core(0).mvol_l = 100;
  core(0).irqa = 0x44;
  spu2_reset();
  EXPECT_EQ(g_spu2.ram[0x1234], 0);
  EXPECT_EQ(core(1).attr, 0);
  EXPECT_EQ(core(0).mvol_l, 0);
  EXPECT_EQ(core(0).irqa, 0x44u);
  EXPECT_FALSE(g_spu2.debug);
}

}  // namespace
}  // namespace gm3
