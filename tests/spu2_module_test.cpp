// An IOP module built by the MIPS cross-compiler drives the SPU2 as the game's sound modules
// do: a block goes to sound RAM by DMA channel 4, the channel's interrupt wakes the module,
// and a voice keyed on is heard at the output of core 1 through core 0's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/disc.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "runtime/iop/spu2_chip.h"
#include "tests/support/iop_program.h"
#include "tests/support/spu2_fixture.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

#ifdef GM3_IOP_FIXTURES
int32_t g15(int32_t x, int32_t gain) { return (x * gain) >> 15; }
int32_t clamp16(int32_t x) { return x < -32768 ? -32768 : x > 32767 ? 32767 : x; }

class Spu2ModuleTest : public test::Spu2Test {
 protected:
  void SetUp() override {
    Spu2Test::SetUp();
    const std::string irx = test::read_binary_file(std::string(GM3_IOP_FIXTURES) + "/spu2dma.irx");
    ASSERT_FALSE(irx.empty());
    dir_.write("IOP/SDRDRV.IRX", irx);  // served under one of the sound modules' names
    ASSERT_TRUE(disc_open(dir_.str()));
    iop_init();
    iop_set_sound_hooks_for_tests(nullptr);
  }
  void TearDown() override {
    disc_close();
    Spu2Test::TearDown();
  }
  test::TempDir dir_;
};

TEST_F(Spu2ModuleTest, ABlockUploadedByDmaPlaysThroughBothCores) {
  ASSERT_TRUE(iop_load_module("SDRDRV.IRX", "", 0));
  EXPECT_EQ(log_.count("IOP: SDRDRV.IRX started (result 0)"), 1) << log_.text();
  EXPECT_EQ(iop_read_u32(0x1000) >> 24 & 1, 1u);  // busy right after the start
  EXPECT_EQ(iop_read_u32(0x1004), 1u);            // one interrupt on line 36
  EXPECT_EQ(iop_read_u32(0x1008), 0x5Du);         // with its argument
  EXPECT_EQ(iop_read_u32(0x100C), 0u);            // the wait ended normally
  EXPECT_EQ(iop_read_u32(0x1010) >> 24 & 1, 0u);  // and the channel is idle
  EXPECT_EQ(iop_read_u32(0x1014), 0x2800u << 16);  // LSAX from the block's loop start
  const uint16_t block[8] = {0x0702, 0xF2D3, 0x2717, 0x3C8B, 0x9E5A, 0x0F61, 0x4BD8, 0x7A36};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(g_spu2.ram[0x2800 + i], block[i]) << i;
  EXPECT_EQ(g_spu2.cores[0].voices[0].active, 1);

  iop_run_until(iop_cycle_now() + 4 * kIopSpu2TickCycles);
  const std::vector<int16_t>& out = test::audio_record().samples;
  ASSERT_GE(out.size(), 2u * 128);
  size_t first = 0;
  while (first < out.size() / 2 && out[2 * first] == 0) ++first;
  ASSERT_GE(first, 2u);
  const size_t start = first - 2;  // the two samples of silent history
  EXPECT_EQ(start % 32, 0u);       // the voice starts with a mix
  ASSERT_GE(out.size() / 2, start + 70);

  // Shift 2, filter 0: nibble n gives n x 1024. The block repeats.
  std::vector<int32_t> samples;
  for (int i = 0; i < 28; ++i) {
    const int nibble = (block[1 + i / 4] >> (4 * (i % 4))) & 0xF;
    samples.push_back((nibble >= 8 ? nibble - 16 : nibble) * 1024);
  }
  for (size_t j = 0; j < 70; ++j) {
    // Pitch 0x1000: the cubic gives the sample taken two samples ago. Attack in 3 samples.
    const int32_t s = j < 2 ? 0 : samples[(j - 2) % 28];
    const int32_t e = j == 0 ? 14336 : j == 1 ? 28672 : 32767;
    const int32_t d = g15(e, s);
    const int32_t core0_l = clamp16(g15(clamp16(g15(d, 0x7FFE)), 0x7FFE));
    const int32_t core0_r = clamp16(g15(clamp16(g15(d, 0x2000)), 0x7FFE));
    EXPECT_EQ(out[2 * (start + j)], clamp16(g15(g15(core0_l, 0x7FFF), 0x7FFE))) << j;
    EXPECT_EQ(out[2 * (start + j) + 1], clamp16(g15(g15(core0_r, 0x7FFF), 0x7FFE))) << j;
  }
  EXPECT_EQ(g_iop.error_count, 0);
}
#endif

}  // namespace
}  // namespace gm3
