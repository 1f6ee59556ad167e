#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/host_time.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/vu.h"
#include "tests/support/guest_fixture.h"

namespace gm3 {
namespace {

using MemoryTest = test::GuestMemoryTest;

TEST_F(MemoryTest, MirrorSegmentsReachTheSameRamByte) {
  const uint32_t offset = 0x00123456;
  mem_write8(offset, 0x5A);
  for (uint32_t segment : {0x00000000u, 0x20000000u, 0x30000000u, 0x80000000u, 0x90000000u, 0xA0000000u}) {
    EXPECT_EQ(mem_read8(segment + offset), 0x5A) << std::hex << segment;
  }
  mem_write32(0xA0123450, 0xDEADBEEF);
  EXPECT_EQ(mem_read32(0x00123450), 0xDEADBEEFu);
}

// 0xB0000000 on is the uncached window's view of physical 0x10000000 on, the hardware, not RAM:
// every accessor, at every width, reaches there the register the slow path reaches (an EE DMA
// register of the image, VU1's data memory), and never the RAM byte at the same offset.
TEST_F(MemoryTest, TheUncachedRegisterMirrorReachesTheRegistersAtEveryWidth) {
  constexpr uint32_t kMirror = 0xA0000000;  // the window's base: physical 0 there
  struct Case {
    const char* what;
    uint32_t reg;  // the physical address: a register without side effects
    uint32_t bytes;
  };
  const Case cases[] = {
      {"a byte of VIF1's MADR", 0x10009011, 1},        {"a halfword of VIF1's MADR", 0x10009012, 2},
      {"VIF1's MADR", 0x10009010, 4},                  {"VIF1's MADR and the next word", 0x10009010, 8},
      {"VIF1's MADR and the next three words", 0x10009010, 16}, {"a byte of VU1's data", 0x1100C005, 1},
      {"a halfword of VU1's data", 0x1100C00A, 2},     {"a word of VU1's data", 0x1100C010, 4},
      {"a doubleword of VU1's data", 0x1100C018, 8},   {"a quadword of VU1's data", 0x1100C020, 16},
  };
  uint8_t q[16];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t mirror = kMirror + c.reg, ram = c.reg & (kGuestRamBytes - 1);
    for (uint32_t k = 0; k < 16; ++k) mmio_write8((c.reg & ~15u) + k, 0);
    for (uint32_t k = 0; k < 16; ++k) mem_write8((ram & ~15u) + k, 0xEE);
    EXPECT_EQ(guest_fast_ptr(mirror), nullptr);
    EXPECT_EQ(guest_fast_span(mirror, c.bytes), nullptr);
    EXPECT_FALSE(game_record_present(mirror, c.bytes));

    // Written through the mirror, seen at the register and through the mirror alike.
    const uint64_t v = 0x8877665544332211ull;
    switch (c.bytes) {
      case 1: mem_write8(mirror, static_cast<uint8_t>(v)); break;
      case 2: mem_write16(mirror, static_cast<uint16_t>(v)); break;
      case 4: mem_write32(mirror, static_cast<uint32_t>(v)); break;
      case 8: mem_write64(mirror, v); break;
      default:
        for (uint32_t k = 0; k < 16; ++k) q[k] = static_cast<uint8_t>(0x11 * (k + 1));
        mem_write128(mirror, q);
    }
    for (uint32_t k = 0; k < c.bytes; ++k) {
      const uint8_t want = c.bytes == 16 ? static_cast<uint8_t>(0x11 * (k + 1)) : static_cast<uint8_t>(v >> (8 * k));
      EXPECT_EQ(mmio_read8(c.reg + k), want) << k;
      EXPECT_EQ(mem_read8(mirror + k), want) << k;
      EXPECT_EQ(mem_read8(ram + k), 0xEE) << k;  // RAM at the same offset stays as it was
    }
    switch (c.bytes) {
      case 1: EXPECT_EQ(mem_read8(mirror), mmio_read8(c.reg)); break;
      case 2: EXPECT_EQ(mem_read16(mirror), mmio_read16(c.reg)); break;
      case 4: EXPECT_EQ(mem_read32(mirror), mmio_read32(c.reg)); break;
      case 8: EXPECT_EQ(mem_read64(mirror), mmio_read64(c.reg)); break;
      default: {
        uint8_t through[16], direct[16];
        mem_read128(mirror, through);
        mmio_read128(c.reg, direct);
        EXPECT_EQ(0, std::memcmp(through, direct, 16));
      }
    }
    // The block copies go through the same paths.
    uint8_t block[16] = {};
    guest_read_bytes(mirror, block, c.bytes);
    EXPECT_EQ(block[0], mmio_read8(c.reg));
    block[0] ^= 0xFF;
    guest_write_bytes(mirror, block, 1);
    EXPECT_EQ(mmio_read8(c.reg), block[0]);
    EXPECT_EQ(mem_read8(ram), 0xEE);
  }
  // RAM's own uncached view ends where RAM does.
  EXPECT_NE(guest_fast_ptr(kMirror + kGuestRamBytes - 1), nullptr);
  EXPECT_EQ(guest_fast_ptr(kMirror + kGuestRamBytes), nullptr);
}

TEST_F(MemoryTest, AccessesAreCountedOnlyInAMeasuringBuild) {
  const uint64_t before = guest_access_count();
  uint8_t q[16] = {};
  mem_write32(0x00100000, 1);
  (void)mem_read16(0x70000010);
  mem_write128(0x00100010, q);
  (void)mem_read32(0x10003C00);  // a register: counted like any other access
  EXPECT_EQ(guest_access_count() - before, kCountGuestAccesses ? 4u : 0u);
}

// Each guest access that goes through the slow paths counts once apart (a byte written there is
// a word read and written back, one access; a quadword written four words, one), a quadword read
// outside the VU windows as the doubleword (the GS's registers) or word reads it is made of, and
// a register read that reads the clock (a timer's count, CSR in any of its widths) once more apart.
TEST_F(MemoryTest, SlowPathAccessesAreCountedApartOnlyInAMeasuringBuild) {
  uint8_t q[16] = {};
  struct Case {
    const char* what;
    void (*access)(uint8_t* q);
    uint64_t slow, clock_reads;
  };
  const Case cases[] = {
      {"a word of RAM", [](uint8_t*) { mem_write32(0x00100000, 1); }, 0, 0},
      {"a halfword of the scratchpad", [](uint8_t*) { (void)mem_read16(0x70000010); }, 0, 0},
      {"a quadword of a RAM mirror", [](uint8_t* v) { mem_write128(0x20100010, v); }, 0, 0},
      {"a word of VU1's data window", [](uint8_t*) { (void)mem_read32(0x1100C000); }, 1, 0},
      {"a byte written to VU0's micro window", [](uint8_t*) { mem_write8(0x11000003, 7); }, 1, 0},
      {"a quadword read of VU1's micro window", [](uint8_t* v) { mem_read128(0x11008010, v); }, 1, 0},
      {"a quadword read of unmapped space", [](uint8_t* v) { mem_read128(0x40000010, v); }, 4, 0},
      {"a quadword read of the EE's registers", [](uint8_t* v) { mem_read128(reg::kVif1Stat & ~15u, v); }, 4, 0},
      {"a quadword read of the GS's registers", [](uint8_t* v) { mem_read128(reg::kGsCsr + 0x10, v); }, 2, 0},
      {"CSR as a quadword", [](uint8_t* v) { mem_read128(reg::kGsCsr, v); }, 2, 1},
      {"a byte written to unmapped space", [](uint8_t*) { mem_write8(0x40000001, 1); }, 1, 0},
      {"a quadword written to unmapped space", [](uint8_t* v) { mem_write128(0x40000010, v); }, 1, 0},
      {"a register word", [](uint8_t*) { (void)mem_read32(reg::kVif1Stat); }, 1, 0},
      {"a timer's mode", [](uint8_t*) { (void)mem_read32(reg::kT0Mode); }, 1, 0},
      {"a timer's count", [](uint8_t*) { (void)mem_read32(reg::kT0Count); }, 1, 1},
      {"a timer's count as a halfword", [](uint8_t*) { (void)mem_read16(0x10000800); }, 1, 1},
      {"CSR as a word", [](uint8_t*) { (void)mem_read32(reg::kGsCsr); }, 1, 1},
      {"CSR as a doubleword", [](uint8_t*) { (void)mem_read64(reg::kGsCsr); }, 1, 1},
      {"CSR's upper word", [](uint8_t*) { (void)mem_read32(reg::kGsCsr + 4); }, 1, 1},
      {"CSR written", [](uint8_t*) { mem_write32(reg::kGsCsr, 0); }, 1, 0},
  };
  for (const Case& c : cases) {
    const uint64_t slow = guest_slow_access_count(), clock_reads = guest_clock_register_read_count();
    c.access(q);
    EXPECT_EQ(guest_slow_access_count() - slow, kCountGuestAccesses ? c.slow : 0u) << c.what;
    EXPECT_EQ(guest_clock_register_read_count() - clock_reads, kCountGuestAccesses ? c.clock_reads : 0u) << c.what;
  }
}

TEST_F(MemoryTest, RamAndScratchpadBounds) {
  EXPECT_NE(guest_fast_ptr(0x01FFFFFF), nullptr);
  EXPECT_EQ(guest_fast_ptr(0x02000000), nullptr);
  EXPECT_EQ(guest_fast_ptr(0x10000000), nullptr);  // segment 1 is hardware
  EXPECT_EQ(guest_fast_ptr(0x40000000), nullptr);
  EXPECT_NE(guest_fast_ptr(0x70003FFF), nullptr);
  EXPECT_EQ(guest_fast_ptr(0x70004000), nullptr);
  EXPECT_EQ(guest_fast_ptr(0x6FFFFFFF), nullptr);

  mem_write32(0x70000010, 0x11223344);
  EXPECT_EQ(mem_read16(0x70000012), 0x1122);
  EXPECT_EQ(mem_read32(0x00000010), 0u);  // the scratchpad is not RAM

  // 0x02000000 and 0x70004000 are unmapped: reads give 0 and writes change nothing.
  mem_write32(0x02000000, 1);
  EXPECT_EQ(mem_read32(0x02000000), 0u);
  EXPECT_EQ(mem_read32(0x70004000), 0u);
  EXPECT_EQ(unmapped_access_count(), 3u);
}

TEST(GameRecordPresent, OnlyTheGamesPartOfRamAndTheScratchpadHoldRecords) {
  struct Case {
    uint32_t addr, bytes;
    bool present;
  };
  const Case cases[] = {
      {0x00000000, 4, false},  {0x00000040, 4, false},   {0x000FFFFC, 4, false},  // the kernel's memory
      {0x00100000, 4, true},   {0x80100000, 4, true},    {0xA1FFFFFC, 4, true},   // the game's, any segment
      {0x01FFFFFC, 4, true},   {0x01FFFFFD, 4, false},   {0x02000000, 4, false},  // the end of RAM
      {0x01FFF000, 0x2000, false},                                                // runs past the end
      {0x10000000, 4, false},  {0x40100000, 4, false},                            // hardware, unmapped
      {0x70000000, 16, true},  {0x70003FF0, 16, true},   {0x70003FF8, 16, false}, // the scratchpad
      {0xFFFFFFFF, 4, false},
  };
  for (const Case& c : cases) EXPECT_EQ(game_record_present(c.addr, c.bytes), c.present) << std::hex << c.addr;
}

// An array of records is checked by its record size and count apart: it is present exactly when
// its bytes, counted without any wrap, lie in game memory, so a count whose size wraps in 32 or
// 64 bits into a small one is refused. No records are present where their address is.
TEST(GameRecordPresent, AnArrayIsCheckedByItsRecordSizeAndCountWithoutAProduct) {
  struct Case {
    uint32_t addr;
    uint64_t record_bytes, count;
    bool present;
  };
  const Case cases[] = {
      {0x00100000, 80, 0, true},           {0x000FFFFC, 80, 0, false},           // none: where the address is
      {0x01FFFFFF, 80, 0, true},           {0x02000000, 0, 1, false},            // the end of RAM holds none
      {0x00100000, 0, 0xFFFFFFFFull, true},                                      // records of no bytes
      {0x01FFFFB0, 80, 1, true},           {0x01FFFFB0, 80, 2, false},           // exactly up to the end
      {0x01F00000, 16, 0x10000, true},     {0x01F00000, 16, 0x10001, false},
      {0x00100000, 80, 214748365, false},  // 80 x count wraps to 16 in 32 bits
      {0x00100000, 16, 0x1000000000000001ull, false},  // 16 x count wraps to 16 in 64 bits
      {0x00100000, 0x1000000000000001ull, 16, false},
      {0x80100000, 4, (kGuestRamBytes - kGameMemoryBase) / 4, true},             // any RAM segment
      {0x80100000, 4, (kGuestRamBytes - kGameMemoryBase) / 4 + 1, false},
      {0x70003FF0, 4, 4, true},            {0x70003FF0, 4, 5, false},            // the scratchpad
      {0x70003FF0, 2, 0x8000000000000008ull, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(game_record_present(c.addr, c.record_bytes, c.count), c.present)
        << std::hex << c.addr << " " << c.record_bytes << " x " << c.count;
    // Where the product does not wrap, the same as the check of the whole size.
    if (c.count == 0 || c.record_bytes <= UINT64_MAX / c.count)
      EXPECT_EQ(game_record_present(c.addr, c.record_bytes * c.count), c.present) << std::hex << c.addr;
  }
  static_assert(game_record_present(0x00100000, 80, 1) && !game_record_present(0x00100000, 80, 214748365));
}

TEST_F(MemoryTest, AccessesAtTheVeryEndStayInsideTheBuffers) {
  // A wide access that starts on the last byte of RAM or the scratchpad must not leave them.
  uint8_t q[16];
  for (uint8_t& b : q) b = 0xEE;
  mem_write128(0x01FFFFF0, q);
  mem_write64(0x01FFFFFF, ~0ull);
  mem_write64(0x70003FFF, ~0ull);
  EXPECT_EQ(mem_read8(0x01FFFFFF), 0xFF);
  EXPECT_EQ(mem_read8(0x70003FFF), 0xFF);
  uint8_t buf[64];
  guest_read_bytes(0x01FFFFE0, buf, sizeof buf);  // runs off RAM into unmapped space
  EXPECT_EQ(buf[31], 0xFF);
  EXPECT_EQ(buf[32], 0x00);
}

TEST_F(MemoryTest, UnmappedAccessesAreReportedAtMostFiftyTimes) {
  for (int k = 0; k < 60; ++k) EXPECT_EQ(mmio_read32(0x40000000 + 4u * k), 0u);
  EXPECT_EQ(unmapped_access_count(), 60u);
  // Narrow and wide accesses report through the 32-bit paths.
  reset_unmapped_count_for_tests();
  mmio_write8(0x40000001, 1);   // read32 + write32
  (void)mmio_read64(0x40000000);  // two read32
  EXPECT_EQ(unmapped_access_count(), 4u);
  // The hardware-register region 0x1F80xxxx reads 0 silently.
  EXPECT_EQ(mmio_read32(0x1F801000), 0u);
  EXPECT_EQ(unmapped_access_count(), 4u);
}

TEST_F(MemoryTest, DStatClearsStatusBitsAndTogglesMaskBits) {
  ee_register(reg::kDStat) = 0x0003'00FF;
  mmio_write32(reg::kDStat, 0x0005'0001);  // clear status bit 0, toggle mask bits 16 and 18
  EXPECT_EQ(ee_register(reg::kDStat), 0x0006'00FEu);
  mmio_write32(reg::kDStat, 0);
  EXPECT_EQ(ee_register(reg::kDStat), 0x0006'00FEu);
}

TEST_F(MemoryTest, IntcWordsClearAndToggle) {
  intc_stat() = 0x0F;
  mmio_write32(reg::kIntcStat, 0x05);
  EXPECT_EQ(mmio_read32(reg::kIntcStat), 0x0Au);
  mmio_write32(reg::kIntcMask, 0x03);
  mmio_write32(reg::kIntcMask, 0x01);
  EXPECT_EQ(mmio_read32(reg::kIntcMask), 0x02u);
  // Through the uncached mirror as well.
  EXPECT_EQ(mmio_read32(0xB000F010), 0x02u);
}

TEST_F(MemoryTest, RegistersLandInTheImageAndFixedOnesReadZero) {
  mmio_write32(0x10009010, 0x1234);  // VIF1 MADR
  EXPECT_EQ(mmio_read32(0x10009010), 0x1234u);
  EXPECT_EQ(mmio_read16(0x10009010), 0x1234u);
  EXPECT_EQ(mmio_read8(0x10009011), 0x12u);
  for (uint32_t a : {reg::kIpuCtrl, reg::kIpuBp, reg::kGifStat, reg::kDEnableR}) {
    mmio_write32(a, 0xFFFFFFFF);
    EXPECT_EQ(mmio_read32(a), 0u) << std::hex << a;
  }
  mmio_write32(reg::kDEnableW, 0xFFFF);
  EXPECT_EQ(ee_register(reg::kDEnableW), 0u);
}

TEST_F(MemoryTest, ByteWritesReachTheWordsEffects) {
  // A byte write to the upper half of INTC_MASK merges into a 32-bit write, which toggles.
  intc_mask() = 0;
  mmio_write8(reg::kIntcMask + 1, 0x02);
  EXPECT_EQ(intc_mask(), 0x0200u);
  mmio_write16(0x10009012, 0xBEEF);
  EXPECT_EQ(ee_register(0x10009010), 0xBEEF0000u);
}

uint64_t g_fake_now = 0;
uint64_t fake_clock() { return g_fake_now; }

TEST_F(MemoryTest, TimersCountAtTheClockOfTheirMode) {
  host_time_set_source_for_tests(&fake_clock);
  struct Case {
    uint32_t clks;
    uint64_t per_ms;
  };
  const Case cases[] = {{0, 147456}, {1, 9216}, {2, 576}, {3, 15734}};
  for (int timer = 0; timer < 4; ++timer) {
    const uint32_t count_addr = 0x10000000 + 0x800u * timer;
    for (const Case& c : cases) {
      mmio_write32(count_addr + 0x10, c.clks | 0x80);  // other MODE bits do not matter
      g_fake_now = 5000;
      const uint32_t a = mmio_read32(count_addr);
      g_fake_now = 6000;
      const uint32_t b = mmio_read32(count_addr);
      EXPECT_EQ((b - a) & 0xFFFF, c.per_ms % 65536) << "timer " << timer << " clks " << c.clks;
      EXPECT_EQ(a, (5 * c.per_ms) & 0xFFFF);
      mmio_write32(count_addr, 0);  // writes to COUNT do not change the count
      EXPECT_EQ(mmio_read32(count_addr), b);
    }
  }
  host_time_set_source_for_tests(nullptr);
}

TEST_F(MemoryTest, GsCsrStartValueResetAndStatusBitClears) {
  EXPECT_EQ(gs_priv_read64(reg::kGsCsr), reg::kCsrStart);
  // Segment 0xB above 32 MB maps onto the GS registers (DISPLAY1 here: no side effects).
  gs_priv_write64(0x12000080, 0x1234);
  EXPECT_EQ(mem_read32(0xB2000080), 0x1234u);
  gs_priv_write64(reg::kGsCsr, 0x551B001F);
  mmio_write32(reg::kGsCsr, 0x3);  // clears SIGNAL and FINISH only
  EXPECT_EQ(gs_priv_read64(reg::kGsCsr), 0x551B001Cu);
  mmio_write64(reg::kGsCsr, 0x200);  // RESET
  EXPECT_EQ(gs_priv_read64(reg::kGsCsr), reg::kCsrAfterReset);

  mmio_write64(0x12000070, 0x0123456789ABCDEFull);  // DISPLAY1
  EXPECT_EQ(mmio_read32(0x12000074), 0x01234567u);
  mmio_write32(0x12000070, 0x11111111);
  EXPECT_EQ(gs_priv_read64(0x12000070), 0x0123456711111111ull);
}

TEST_F(MemoryTest, VsyncFrameEndSetsVsintAndTogglesField) {
  gs_priv_write64(reg::kGsCsr, 0);
  gs_vsync_frame_end();
  EXPECT_EQ(gs_priv_read64(reg::kGsCsr), 0x2008u);
  gs_vsync_frame_end();
  EXPECT_EQ(gs_priv_read64(reg::kGsCsr), 0x0008u);
}

TEST_F(MemoryTest, VuMemoryWindowsAreTheUnitsMemories) {
  mmio_write32(0x11004010, 0xCAFEF00D);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(vu_data_memory(0) + 0x10), 0xCAFEF00Du);
  uint8_t q[16];
  for (int k = 0; k < 16; ++k) q[k] = static_cast<uint8_t>(k);
  mmio_write128(0x1100FFF0, q);  // last quadword of VU1 data memory
  EXPECT_EQ(vu_data_memory(1)[0x3FFF], 15);
  EXPECT_EQ(mmio_read64(0x1100FFF8), 0x0F0E0D0C0B0A0908ull);
  mmio_write32(0x11008000, 7);
  EXPECT_EQ(vu_micro_memory(1)[0], 7);
  EXPECT_EQ(unmapped_access_count(), 0u);
}

TEST(Coprocessors, Cop0CountPridAndStoredRegisters) {
  Ctx ctx;
  ctx.clear();
  EXPECT_EQ(cop0_read(&ctx, 15), 0x2E20u);
  host_time_set_source_for_tests(&fake_clock);
  g_fake_now = 1000;
  EXPECT_EQ(cop0_read(&ctx, 9), 294000u);
  host_time_set_source_for_tests(nullptr);
  cop0_write(&ctx, 12, 0x1234);
  EXPECT_EQ(cop0_read(&ctx, 12), 0x1234u);
}

TEST(Coprocessors, Cfc2AndCtc2) {
  Ctx ctx;
  ctx.clear();
  vu0_ctc2(&ctx, 0, 55);
  EXPECT_EQ(vu0_cfc2(&ctx, 0), 0u);
  vu0_ctc2(&ctx, 5, 0x12345678);
  EXPECT_EQ(ctx.vi[5], 0x5678u);
  ctx.vi[6] = 0xFFFF1234;
  EXPECT_EQ(vu0_cfc2(&ctx, 6), 0x1234u);
  vu0_ctc2(&ctx, kVuStatus, 0xABCDEF01);
  EXPECT_EQ(vu0_cfc2(&ctx, kVuStatus), 0xABCDEF01u);
  vu0_ctc2(&ctx, kVuQ, 0x40000000);
  EXPECT_EQ(ctx.q, 2.0f);
  vu0_ctc2(&ctx, kVuI, 0x3F800000);
  EXPECT_EQ(vu0_cfc2(&ctx, kVuI), 0x3F800000u);
  vu0_ctc2(&ctx, kVuR, 0x3F812345);
  EXPECT_EQ(vu0_cfc2(&ctx, kVuR), 0x3F812345u);
  ctx.vi[kVuVpuStat] = 99;
  EXPECT_EQ(vu0_cfc2(&ctx, kVuVpuStat), 0u);
}

}  // namespace
}  // namespace gm3

#if !defined(_WIN32)
// Each Linux test runs in a process of its own, so this is the process's first VCALLMS.
#include <filesystem>

#include "runtime/core/environment.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

TEST_F(MemoryTest, DumpVuWritesBothMicroMemoriesAtTheFirstVcallms) {
  test::TempDir dir;
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  set_environment("GM3_DUMPVU", "1");
  vu_micro_memory(0)[0] = 0xAB;
  vu_micro_memory(1)[kVu1MemBytes - 1] = 0xCD;
  // An E-bit pair at address 0 so that the program ends at once.
  const uint32_t ebit_nop[2] = {0x8000033C, 0x40000000};
  std::memcpy(vu_micro_memory(0) + 8, ebit_nop, 8);
  Ctx ctx;
  ctx.clear();
  vu0_call_micro(&ctx, 8);
  vu_micro_memory(0)[0] = 0x11;
  vu0_call_micro(&ctx, 8);  // the files are written once
  set_environment("GM3_DUMPVU", nullptr);
  std::filesystem::current_path(cwd);
  const std::string vu0 = test::read_file((dir.path() / "vu0_micro.bin").string());
  const std::string vu1 = test::read_file((dir.path() / "vu1_micro.bin").string());
  ASSERT_EQ(vu0.size(), kVu0MemBytes);
  ASSERT_EQ(vu1.size(), kVu1MemBytes);
  EXPECT_EQ(static_cast<uint8_t>(vu0[0]), 0xAB);
  EXPECT_EQ(static_cast<uint8_t>(vu1[kVu1MemBytes - 1]), 0xCD);
}

}  // namespace
}  // namespace gm3
#endif
