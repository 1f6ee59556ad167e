#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/iop_fixture.h"
#include "tests/support/r3000_asm.h"

namespace gm3 {
namespace {

using namespace test::r3k;
using test::spu2_record;

constexpr uint32_t kCode = 0x1000;

class R3000Test : public test::IopTest {
 protected:
  // Runs words placed at kCode (followed by jr ra) on regs until they return.
  uint32_t run(std::vector<uint32_t> words, IopRegs& regs) {
    uint32_t a = kCode;
    for (uint32_t w : words) a = put_code(a, {w});
    put_code(a, {jr(ra), nop()});
    regs.pc = kCode;
    regs.next_pc = kCode + 4;
    regs.gpr[ra] = kIopReturnNested;
    return r3000_execute(regs, g_iop.cycle + 100000, false);
  }
  uint32_t run(std::vector<uint32_t> words) {
    regs_ = IopRegs{};
    return run(std::move(words), regs_);
  }
  IopRegs regs_{};
};

TEST_F(R3000Test, DelaySlotRunsBeforeTheBranchTarget) {
  EXPECT_EQ(run({addiu(v0, zero, 1), beq(zero, zero, 2), addiu(v0, v0, 10), addiu(v0, v0, 100), nop()}),
            kIopReturnNested);
  EXPECT_EQ(regs_.gpr[v0], 11u);
  // Two cycles per instruction: five instructions, then jr ra and its slot.
  EXPECT_EQ(g_iop.cycle, 2u * 6);
}

TEST_F(R3000Test, AnyPcOfTheSentinelPageStopsTheRun) {
  EXPECT_EQ(run({lui(t0, 0xBFC7), ori(t0, t0, 0xFF10), jr(t0), addiu(v0, zero, 7)}), 0xBFC7FF10u);
  EXPECT_EQ(regs_.gpr[v0], 7u);
  EXPECT_EQ(run({lui(t0, 0xBFC7), ori(t0, t0, 0xFF44), jr(t0), nop()}), 0xBFC7FF44u);
}

TEST_F(R3000Test, JalrWithRdEqualToRsJumpsToTheOldValue) {
  // t0 = kCode + 20, where v0 = 5 and return; jalr t0, t0 links into t0 itself.
  run({lui(t0, 0), ori(t0, t0, kCode + 20), jalr(t0, t0), nop(), addiu(v0, zero, 99), addiu(v0, zero, 5)});
  EXPECT_EQ(regs_.gpr[v0], 5u);
  EXPECT_EQ(regs_.gpr[t0], kCode + 8 + 8);
}

TEST_F(R3000Test, LinkingBranchesLinkWhetherOrNotTaken) {
  struct Case {
    uint32_t inst;
    uint32_t value;
    bool taken;
  };
  const Case cases[] = {
      {bltzal(t0, 2), 0xFFFFFFFFu, true}, {bltzal(t0, 2), 1, false},
      {bgezal(t0, 2), 0, true},           {bgezal(t0, 2), 0x80000000u, false},
      {bltz(t0, 2), 0x80000000u, true},   {bgez(t0, 2), 0xFFFFFFFEu, false},
  };
  for (const Case& c : cases) {
    IopRegs regs{};
    regs.gpr[t0] = c.value;
    // At kCode: the branch, a slot, v0 = 1 (skipped when taken), then the return.
    put_code(kCode, {c.inst, nop(), addiu(v0, zero, 1), jr(s0), nop()});
    regs.gpr[s0] = kIopReturnNested;
    regs.pc = kCode;
    regs.next_pc = kCode + 4;
    regs.gpr[ra] = 0x1234;
    r3000_execute(regs, g_iop.cycle + 1000, false);
    const bool links = ((c.inst >> 17) & 15) == 8;
    EXPECT_EQ(regs.gpr[ra], links ? kCode + 8 : 0x1234u) << std::hex << c.inst;
    EXPECT_EQ(regs.gpr[v0], c.taken ? 0u : 1u) << std::hex << c.inst;
  }
}

TEST_F(R3000Test, DivisionTable) {
  struct Case {
    bool is_signed;
    uint32_t n, d, lo, hi;
  };
  const Case cases[] = {
      {true, 7, 0, 0xFFFFFFFFu, 7},
      {true, 0, 0, 0xFFFFFFFFu, 0},
      {true, 0xFFFFFFF9u, 0, 1, 0xFFFFFFF9u},
      {true, 0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0},
      {true, 0xFFFFFFF9u, 2, 0xFFFFFFFDu, 0xFFFFFFFFu},  // -7 / 2 = -3 rest -1
      {false, 7, 0, 0xFFFFFFFFu, 7},
      {false, 0xFFFFFFF9u, 2, 0x7FFFFFFCu, 1},
  };
  for (const Case& c : cases) {
    IopRegs regs{};
    regs.gpr[a0] = c.n;
    regs.gpr[a1] = c.d;
    run({c.is_signed ? div(a0, a1) : divu(a0, a1), mflo(v0), mfhi(v1)}, regs);
    EXPECT_EQ(regs.gpr[v0], c.lo) << c.n << (c.is_signed ? " div " : " divu ") << c.d;
    EXPECT_EQ(regs.gpr[v1], c.hi) << c.n << (c.is_signed ? " div " : " divu ") << c.d;
  }
}

TEST_F(R3000Test, ProductsAndWrappingArithmetic) {
  IopRegs regs{};
  regs.gpr[a0] = 0x7FFFFFFFu;
  regs.gpr[a1] = 0xFFFFFFFEu;  // -2
  run({add(t0, a0, a0), mult(a0, a1), mflo(t1), mfhi(t2), multu(a0, a1), mflo(t3), mfhi(t4)}, regs);
  EXPECT_EQ(regs.gpr[t0], 0xFFFFFFFEu);  // no overflow trap
  const uint64_t sp = static_cast<uint64_t>(int64_t{0x7FFFFFFF} * -2);
  EXPECT_EQ(regs.gpr[t1], static_cast<uint32_t>(sp));
  EXPECT_EQ(regs.gpr[t2], static_cast<uint32_t>(sp >> 32));
  const uint64_t up = uint64_t{0x7FFFFFFF} * 0xFFFFFFFEu;
  EXPECT_EQ(regs.gpr[t3], static_cast<uint32_t>(up));
  EXPECT_EQ(regs.gpr[t4], static_cast<uint32_t>(up >> 32));
}

TEST_F(R3000Test, GprZeroStaysZero) {
  iop_write_u32(0x2000, 0xDEADBEEF);
  const uint32_t writers[] = {addiu(zero, zero, 5), lui(zero, 1), lw(zero, 0x2000, zero),
                              addu(zero, a0, a0), sll(zero, a0, 1), mflo(zero), lwl(zero, 0x2003, zero),
                              jalr(zero, s0), mfc0(zero, 12)};
  for (uint32_t w : writers) {
    IopRegs regs{};
    regs.gpr[a0] = 3;
    regs.gpr[s0] = kCode + 8;  // for jalr: go straight on
    regs.lo = 9;
    run({w, nop(), or_(v0, zero, zero), addu(v1, zero, zero)}, regs);
    EXPECT_EQ(regs.gpr[zero], 0u) << std::hex << w;
    EXPECT_EQ(regs.gpr[v0], 0u) << std::hex << w;
  }
}

TEST_F(R3000Test, UnalignedLoadsAndStoresAreLittleEndian) {
  for (uint32_t k = 0; k < 8; ++k) iop_write_u8(0x3000 + k, static_cast<uint8_t>(0x10 + k));  // 10 11 .. 17
  struct Case {
    uint32_t inst;
    uint32_t before, after;
  };
  const Case loads[] = {
      {lwl(v0, 0x3000, zero), 0xAABBCCDDu, 0x10BBCCDDu},
      {lwl(v0, 0x3003, zero), 0xAABBCCDDu, 0x13121110u},
      {lwl(v0, 0x3001, zero), 0xAABBCCDDu, 0x1110CCDDu},
      {lwr(v0, 0x3000, zero), 0xAABBCCDDu, 0x13121110u},
      {lwr(v0, 0x3002, zero), 0xAABBCCDDu, 0xAABB1312u},
      {lwr(v0, 0x3003, zero), 0xAABBCCDDu, 0xAABBCC13u},
      {lw(v0, 0x3001, zero), 0, 0x14131211u},
      {lh(v0, 0x3003, zero), 0, 0x1413u},
  };
  for (const Case& c : loads) {
    IopRegs regs{};
    regs.gpr[v0] = c.before;
    run({c.inst}, regs);
    EXPECT_EQ(regs.gpr[v0], c.after) << std::hex << c.inst;
  }
  // Stores: bytes of 0x3000..0x3003 after storing 0xA1B2C3D4.
  struct Store {
    uint32_t inst;
    uint32_t word;
  };
  const Store stores[] = {
      {swl(v0, 0x3000, zero), 0x131211A1u}, {swl(v0, 0x3002, zero), 0x13A1B2C3u},
      {swl(v0, 0x3003, zero), 0xA1B2C3D4u}, {swr(v0, 0x3000, zero), 0xA1B2C3D4u},
      {swr(v0, 0x3001, zero), 0xB2C3D410u}, {swr(v0, 0x3003, zero), 0xD4121110u},
  };
  for (const Store& s : stores) {
    iop_write_u32(0x3000, 0x13121110u);
    IopRegs regs{};
    regs.gpr[v0] = 0xA1B2C3D4u;
    run({s.inst}, regs);
    EXPECT_EQ(iop_read_u32(0x3000), s.word) << std::hex << s.inst;
  }
}

TEST_F(R3000Test, AddressesIgnoreTheSegmentAndRamRepeatsBelow8MB) {
  iop_write_u8(0x100, 0x5A);
  for (uint32_t a : {0x00000100u, 0x80000100u, 0xA0000100u, 0x00200100u, 0x00600100u, 0xA0600100u}) {
    EXPECT_EQ(iop_read_u8(a), 0x5A) << std::hex << a;
  }
  EXPECT_EQ(log_.count("unhandled"), 0);
  EXPECT_EQ(iop_read_u8(0x00800100u), 0);  // above 8 MB: a hardware register
  EXPECT_EQ(log_.count("IOP: read of unhandled register 00800100"), 1);
}

TEST_F(R3000Test, AccessesAtTheEndOfAMemoryStayInside) {
  iop_write_u32(0x1FFFFE, 0x44332211u);
  EXPECT_EQ(iop_read_u8(0x1FFFFF), 0x22);
  EXPECT_EQ(iop_read_u8(0x000000), 0x33);
  EXPECT_EQ(iop_read_u32(0x1FFFFE), 0x44332211u);
  EXPECT_EQ(iop_read_u16(0x1FFFFF), 0x3322);
  iop_write_u32(0x1F8003FD, 0x88776655u);
  EXPECT_EQ(iop_read_u8(0x1F800000), 0x88);
  EXPECT_EQ(iop_read_u32(0x1F8003FD), 0x88776655u);
  EXPECT_EQ(iop_read_u8(0x1F800400), 0);  // the byte after the scratchpad is no part of it
}

TEST_F(R3000Test, Cop0StatusHoldsOnlyTheInterruptEnable) {
  struct Case {
    uint32_t written;
    uint32_t status_read;
  };
  for (const Case& c : {Case{1, 1}, Case{0, 0}, Case{0xFFFFFFFEu, 0}, Case{0x401, 1}}) {
    IopRegs regs{};
    regs.gpr[a0] = c.written;
    run({mtc0(a0, 12), mfc0(v0, 12), mfc0(v1, 13), mtc0(a0, 13)}, regs);
    EXPECT_EQ(regs.gpr[v0], c.status_read);
    EXPECT_EQ(regs.gpr[v1], 0u);
    EXPECT_EQ(g_iop.intr_off, c.status_read == 0);
  }
}

TEST_F(R3000Test, Spu2WindowByteHalfwordAndWordRules) {
  EXPECT_EQ(iop_read_u16(0x1F900100), 0x5100);
  EXPECT_EQ(iop_read_u8(0xBF900101), 0x51);  // odd: the high byte
  EXPECT_EQ(iop_read_u8(0xBF900100), 0x00);
  EXPECT_EQ(iop_read_u32(0x1F900200), 0x52025200u);
  EXPECT_EQ(iop_read_u32(0x1F9007FE), 0x500057FEu);  // the high half wraps inside the window
  spu2_record().writes.clear();
  iop_write_u8(0x1F900010, 0x12);  // dropped
  iop_write_u16(0x1F900012, 0x3456);
  iop_write_u32(0x1F900020, 0xAAAABBBBu);
  const auto& w = spu2_record().writes;
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0].offset, 0x12u);
  EXPECT_EQ(w[0].value, 0x3456);
  EXPECT_EQ(w[1].offset, 0x20u);
  EXPECT_EQ(w[1].value, 0xBBBB);
  EXPECT_EQ(w[2].offset, 0x22u);
  EXPECT_EQ(w[2].value, 0xAAAA);
}

TEST_F(R3000Test, Chcr0x01000201StartsA256ByteTransferIntoCore0) {
  iop_write_u32(0x1F8010C0, 0x80123400u);
  iop_write_u32(0x1F8010C4, 0x00040010u);
  iop_write_u32(0x1F8010C8, 0x01000201u);
  ASSERT_EQ(spu2_record().transfers.size(), 1u);
  const test::Spu2Record::Dma& d = spu2_record().transfers[0];
  EXPECT_EQ(d.core, 0u);
  EXPECT_EQ(d.iop_addr, 0x123400u);
  EXPECT_EQ(d.size, 256u);
  EXPECT_TRUE(d.to_sound_ram);
  EXPECT_EQ(iop_read_u32(0x1F8010C8), 0x01000201u);
  iop_dma_clear_busy(0);
  EXPECT_EQ(iop_read_u32(0x1F8010C8), 0x00000201u);

  // Channel 7, sizes of 0 counting as 1, from sound RAM.
  iop_write_u32(0x1F801504, 0);
  iop_write_u32(0x1F801508, 0x01000200u);
  ASSERT_EQ(spu2_record().transfers.size(), 2u);
  EXPECT_EQ(spu2_record().transfers[1].core, 1u);
  EXPECT_EQ(spu2_record().transfers[1].size, 4u);
  EXPECT_FALSE(spu2_record().transfers[1].to_sound_ram);
  iop_dma_clear_busy(5);
  EXPECT_EQ(iop_read_u32(0x1F801508), 0x00000200u);
  EXPECT_EQ(log_.count("unhandled"), 0);
}

TEST_F(R3000Test, DmaProgressSetsAddressAndRemainingBlocks) {
  iop_write_u32(0x1F801504, 0x00200010u);
  iop_dma_set_progress(1, 0x4000, 0x300);
  EXPECT_EQ(iop_read_u32(0x1F801500), 0x4000u);
  EXPECT_EQ(iop_read_u32(0x1F801504), 0x000C0010u);
  iop_write_u32(0x1F8010C4, 0);
  iop_dma_set_progress(0, 0x10, 0x80008);  // block size 0 counts as 1; count cut to 16 bits
  EXPECT_EQ(iop_read_u32(0x1F8010C4), 0x00020000u);
}

// The IOP runs ahead of host time: an answer of the channel's position in IOP time, its
// address now or one it reached after host time (the IOP ran on before the answer came back),
// becomes where it stood at host time. Any other answer stays as it is.
TEST_F(R3000Test, TheAddressAtHostTimeTakesTheLeadOutOfEveryPositionInIopTime) {
  start_machine();
  iop_write_u32(0x1F8010C0, 0x100000);
  iop_write_u32(0x1F8010C4, 0x00180100u);  // 24 blocks of 1 KiB
  g_iop.cycle = 1000;
  iop_write_u32(0x1F8010C8, 0x01000201u);  // started at 0x100000
  for (uint32_t k = 1; k <= 10; ++k) {
    g_iop.cycle = 1000 + k * 2000;
    iop_dma_set_progress(0, 0x100000 + 0x400 * k, (24 - k) * 0x400);
  }
  g_iop.cycle = 25000;
  test::g_iop_test_clock_us = g_iop.time_base_us + 8000 * 1000 / kIopCyclesPerMs + 1;  // cycle 8036
  ASSERT_GT(iop_host_cycle(), 7000u);  // after the third block's mark, before the fourth's
  ASSERT_LT(iop_host_cycle(), 9000u);
  struct Case {
    uint32_t reported, at_host;
  };
  for (const Case& c : {Case{0x00102800, 0x00100C00},   // where it stands now
                        Case{0x80101800, 0x80100C00},   // reached after host time; the high bits kept
                        Case{0x00100400, 0x00100400},   // reached before host time
                        Case{0x00123400, 0x00123400},   // no position of the channel
                        Case{0xFFFFFFFF, 0xFFFFFFFF}}) {
    EXPECT_EQ(iop_dma_address_at_host_time(0, c.reported), c.at_host) << std::hex << c.reported;
  }
  // At host time or behind it the IOP has no lead to take out.
  test::g_iop_test_clock_us = g_iop.time_base_us + 30000 * 1000 / kIopCyclesPerMs;
  EXPECT_EQ(iop_dma_address_at_host_time(0, 0x00101800), 0x00101800u);
}

TEST_F(R3000Test, HardwareRegisterBytesAndHalvesMergeIntoTheWord) {
  iop_write_u32(0x1F8010C4, 0x11223344u);
  iop_write_u8(0x1F8010C5, 0xAB);
  EXPECT_EQ(iop_read_u32(0x1F8010C4), 0x1122AB44u);
  iop_write_u16(0x1F8010C6, 0xCDEF);
  EXPECT_EQ(iop_read_u32(0x1F8010C4), 0xCDEFAB44u);
  EXPECT_EQ(iop_read_u16(0x1F8010C6), 0xCDEF);
  EXPECT_EQ(iop_read_u8(0x1F8010C7), 0xCD);
}

TEST_F(R3000Test, UnhandledRegistersAreLoggedOncePerAddress) {
  for (int k = 0; k < 3; ++k) EXPECT_EQ(iop_read_u32(0x1F801070), 0u);
  iop_write_u32(0x1F801074, 5);
  iop_write_u32(0x1F801074, 6);
  EXPECT_EQ(log_.count("IOP: read of unhandled register 1F801070"), 1);
  EXPECT_EQ(log_.count("IOP: write of unhandled register 1F801074 = 00000005"), 1);
  EXPECT_EQ(log_.count("unhandled register"), 2);
}

TEST_F(R3000Test, CacheControlWordStoresAreSilent) {
  IopRegs regs{};
  regs.gpr[a0] = 0xFFFE0130u;
  regs.gpr[a1] = 0x1E988;
  run({sw(a1, 0, a0), sw(a1, 0x10, a0)}, regs);
  EXPECT_EQ(log_.text(), "");
}

TEST_F(R3000Test, Coprocessor2AccessesDoNothing) {
  IopRegs regs{};
  regs.gpr[v0] = 3;
  run({lwc2(v0, 0, zero), itype(58, 0, v0, 0x10)}, regs);
  EXPECT_EQ(regs.gpr[v0], 3u);
  EXPECT_EQ(iop_read_u32(0x10), 0u);
  EXPECT_EQ(log_.text(), "");
}

TEST_F(R3000Test, ErrorsAreReportedAndSkippedTheFirstTwentyLogged) {
  std::vector<uint32_t> words;
  for (int k = 0; k < 10; ++k) words.push_back(brk(7));
  for (int k = 0; k < 5; ++k) words.push_back(0x4C000000u);  // opcode 19: none
  for (int k = 0; k < 5; ++k) words.push_back(special(0, 0, 0, 0, 1));
  words.push_back(syscall(5));  // the 21st
  words.push_back(addiu(v0, zero, 42));
  EXPECT_EQ(run(words), kIopReturnNested);
  EXPECT_EQ(regs_.gpr[v0], 42u);
  EXPECT_EQ(log_.count("IOP: break at 00001000 (thread 0)"), 1);
  EXPECT_EQ(log_.count("IOP: unknown opcode at"), 5);
  EXPECT_EQ(log_.count("IOP: unknown SPECIAL op at"), 5);
  EXPECT_EQ(log_.count("IOP: syscall at"), 0);
  EXPECT_EQ(g_iop.error_count, 21);
}

// Code in the scratchpad runs; a jump into the SPU2 window (a word naming no IOP code) calls
// nothing, said once, and the code goes on where the call returns to; a return to such an
// address ends the run.
TEST_F(R3000Test, AJumpWhereNoIopCodeIsCallsNothingAndAReturnThereEndsTheRun) {
  put_code(0x1F800000, {addiu(v0, zero, 3), lui(t0, 0x1F90), jalr(ra, t0), nop(), addiu(v0, v0, 4), jalr(ra, t0), nop(),
                        addiu(v0, v0, 5), lui(ra, 0x1F90), jr(ra), nop()});
  IopRegs regs{};
  regs.pc = 0x1F800000;
  regs.next_pc = regs.pc + 4;
  EXPECT_EQ(r3000_execute(regs, 1000, false), kIopReturnNested);
  EXPECT_EQ(regs.gpr[v0], 12u);
  EXPECT_EQ(log_.count("IOP: code jumps to 1F900000, where no IOP code is (thread 0); that call is left out"), 1);
  EXPECT_EQ(log_.count("IOP: fetch from unmapped address at 1F900000 (thread 0)"), 1);
}

TEST_F(R3000Test, RunStopsAtTheEndCycle) {
  put_code(kCode, {beq(zero, zero, -1), nop()});
  IopRegs regs{};
  regs.pc = kCode;
  regs.next_pc = kCode + 4;
  g_iop.cycle = 100;
  EXPECT_EQ(r3000_execute(regs, 100, false), 0u);
  EXPECT_EQ(g_iop.cycle, 100u);
  EXPECT_EQ(r3000_execute(regs, 1100, false), 0u);
  EXPECT_EQ(g_iop.cycle, 1100u);
}

uint32_t g_handler_args[6];
void record_args(IopRegs& r) {
  for (int k = 0; k < 4; ++k) g_handler_args[k] = r.gpr[kIopA0 + k];
  g_handler_args[4] = iop_read_u32(r.gpr[kIopSp] + 16);
  g_handler_args[5] = iop_read_u32(r.gpr[kIopSp] + 20);
  r.gpr[kIopV0] = 0x600D;
  r.gpr[kIopRa] = 0x9999;  // changing ra does not change where the call returns
}

TEST_F(R3000Test, KernelCallTrapRunsTheExportAndReturnsToRa) {
  const uint32_t id = add_export("Record", record_args);
  g_iop.trace = true;
  IopRegs regs{};
  regs.gpr[sp] = 0x8000;
  iop_write_u32(0x8010, 55);
  iop_write_u32(0x8014, 66);
  // A stub at 0x5000 as the loader binds it; the caller jals it.
  put_code(0x5000, {hle(id), nop()});
  const uint32_t result = run({addiu(a0, zero, 1), addiu(a1, zero, 2), addiu(a2, zero, 3), jal(0x5000),
                               addiu(a3, zero, 4), addiu(s0, v0, 1), lui(ra, 0xBFC7), ori(ra, ra, 0xFF00),
                               hle(id + 1)},
                              regs);
  // The first call returned behind the jal although its handler changed ra; the second,
  // of no export, returned to ra too.
  EXPECT_EQ(result, kIopReturnNested);
  const uint32_t expected[6] = {1, 2, 3, 4, 55, 66};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(g_handler_args[k], expected[k]);
  EXPECT_EQ(regs.gpr[s0], 0x600Eu);
  EXPECT_EQ(log_.count("IOP hle Record(00000001, 00000002, 00000003, 00000004) ra=00001014"), 1);
  EXPECT_EQ(log_.count("IOP: bad HLE id 1"), 1);
}

// A million and more addresses that nothing answers, loaded, stored or compared (a damaged
// pointer walked over them): the addresses said and kept stay a bounded set, the rest are
// counted and said a few times, so host memory and the log stay small.
TEST_F(R3000Test, AMillionUnansweredAddressesKeepHostMemoryAndTheLogBounded) {
  if (iop_find_export("sysclib", 11) < 0) iop_register_native_exports();
  const uint32_t memcmp_stub = 0x3000;
  put_code(memcmp_stub, {hle(static_cast<uint32_t>(iop_find_export("sysclib", 11)))});
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    bool reads;
    uint64_t share;
  };
  // t1 walks words from 0x10000000, t2 counts 2^20 of them.
  const Case cases[] = {
      {"loads", {lui(t1, 0x1000), lui(t2, 0x10), lw(t0, 0, t1), addiu(t1, t1, 4), addiu(t2, t2, -1), bne(t2, zero, -4), nop()},
       true, kWorkShareUnits},
      {"stores", {lui(t1, 0x1000), lui(t2, 0x10), sw(t0, 0, t1), addiu(t1, t1, 4), addiu(t2, t2, -1), bne(t2, zero, -4), nop()},
       false, kWorkShareUnits},
      // memcmp(0x10000000, 0x10000000, 2^31 - 1): every byte equal, read twice; 4 MB of it paid.
      {"a compare",
       {addu(s0, ra, zero), lui(a0, 0x1000), lui(a1, 0x1000), lui(a2, 0x7FFF), ori(a2, a2, 0xFFFF), jal(memcmp_stub), nop(),
        addu(ra, s0, zero)},
       true, 4 * (1u << 20) * kIopUnitsPerWalkByte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_iop.reported_reads = {};
    g_iop.reported_writes = {};
    test::LogCapture log;
    work_share_open(c.share);
    uint32_t a = kCode;
    for (uint32_t w : c.words) a = put_code(a, {w});
    put_code(a, {jr(ra), nop()});
    regs_ = IopRegs{};
    regs_.pc = kCode;
    regs_.next_pc = kCode + 4;
    regs_.gpr[ra] = kIopReturnNested;
    r3000_execute(regs_, UINT64_MAX, false);
    const IopUnansweredSet& set = c.reads ? g_iop.reported_reads : g_iop.reported_writes;
    EXPECT_EQ(set.said.size(), kIopUnansweredSaid);
    EXPECT_GE(set.more, (1u << 20) - kIopUnansweredSaid);
    EXPECT_EQ(log.count(c.reads ? "IOP: read of unhandled register" : "IOP: write of unhandled register"),
              static_cast<int>(kIopUnansweredSaid));
    EXPECT_GE(log.count("unhandled registers: 256 said, and"), 10);
    EXPECT_LE(log.count("unhandled registers: 256 said, and"), 64);
    EXPECT_LT(log.text().size(), 64u * 1024);
  }
  work_share_open();
}

}  // namespace
}  // namespace gm3
