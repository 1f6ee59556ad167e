/*
 * Tests the trigger variables, event flags and demo-skip flags by calling the guest functions with
 * their arguments in registers, then checking v0 and the guest memory around each array. The
 * fixture resets the global state and sets up banks 7 and 8 with equal counts, so a value leaking
 * from one bank to the other shows. A table of steps runs in order on shared memory, with later
 * steps relying on what earlier ones wrote. Separate tests cover bank cells that point into low
 * memory, a demo list with no end marker, and the extent of the global reset.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/functions.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_double.h"
#include "tests/support/trigger_block.h"

namespace gm3::game {
namespace {

enum class Op { Get, Set, Check, Register, Remove, DemoGet, DemoCheck, DemoRegister };

// One call and what it must leave behind. The demo operations use only `n`; the others also take
// scope and bank.
struct Step {
  const char* what;
  Op op;
  int32_t n;
  uint32_t value;  // Set only
  uint32_t scope;
  int32_t bank;
  int64_t result;    // -2: no result to check
  // The default 0 means no memory check, so a step can test a result, a byte or both.
  GuestAddr at = 0;  // a byte that must hold `byte` after the step
  int byte = 0;
};

class TriggerVariablesTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // Must come before the banks are set up: it zeroes the section cells, and without OthData a
    // bank declares no flags or variables.
    call_game(&ctx, TriggerGlobalInit);
    test::TriggerBlockSpec spec;
    // 16 declared flags give 16 / 8 + 1 = 3 bytes, so flags 0..23 exist, not just 0..15. Variables
    // get no such rounding: 3 declared means indices 0..2.
    spec.num_event_flags = 16;
    spec.num_variables = 3;
    test::write_trigger_block(7, spec);
    test::TriggerBlockPlace other_place;
    other_place.table = 0x00210000;
    other_place.head = 0x00210101;
    // An odd address, which the trigger data may have since its u16 counts are read byte by byte.
    other_place.other = 0x00210203;
    test::write_trigger_block(8, spec, other_place);
    for (int32_t bank : {7, 8}) init_bank(bank);
  }
  void init_bank(int32_t bank) {
    ctx.set_a0(static_cast<uint32_t>(bank));
    call_game(&ctx, Trigger_init);
  }

  // Loads the registers in the order the chosen function expects and calls it. Functions that
  // return nothing give -2 here, so a stale v0 is never taken for a result.
  int64_t run(const Step& s) {
    ctx.set_a0(static_cast<uint32_t>(s.n));
    switch (s.op) {
      case Op::Get: ctx.set_a1(s.scope), ctx.set_a2(static_cast<uint32_t>(s.bank)); call_game(&ctx, ssTrigGetVariable); break;
      // The value takes a1, which moves scope and bank one register along compared with the other
      // calls.
      case Op::Set:
        ctx.set_a1(s.value), ctx.set_a2(s.scope), ctx.set_a3(static_cast<uint32_t>(s.bank));
        call_game(&ctx, ssTrigSetVariable);
        return -2;
      case Op::Check: ctx.set_a1(s.scope), ctx.set_a2(static_cast<uint32_t>(s.bank)); call_game(&ctx, ssTrigCheckEvent); break;
      case Op::Register:
        ctx.set_a1(s.scope), ctx.set_a2(static_cast<uint32_t>(s.bank));
        call_game(&ctx, ssTrigRegisterEvent);
        return -2;
      case Op::Remove:
        ctx.set_a1(s.scope), ctx.set_a2(static_cast<uint32_t>(s.bank));
        call_game(&ctx, ssTrigRemoveEvent);
        return -2;
      case Op::DemoGet: call_game(&ctx, DemoSkipGetEvent); break;
      case Op::DemoCheck: call_game(&ctx, DemoSkipCheckEvent); break;
      case Op::DemoRegister: call_game(&ctx, DemoSkipRegisterEvent); return -2;
    }
    // All 64 bits of v0 are taken, so a "none" result equals -1 only if 0xFFFFFFFF was
    // sign-extended into the register.
    return static_cast<int64_t>(static_cast<int64_t>(ctx.r64(kV0)));
  }

  // Declared before `heap`, which is constructed from it; members are initialised in declaration
  // order.
  test::GameDoubles doubles;
  test::HeapDouble heap{doubles};
};

TEST_F(TriggerVariablesTest, VariablesAndFlagsAsOneScript) {
  const GuestAddr g = GlobalEventFlag.addr(), v = GlobalVariable.addr();
  const GuestAddr b7 = TempEventFlag.get(7), b8 = TempEventFlag.get(8), v7 = TempVariable.get(7);
  // A zero cell would turn the bank addresses below into offsets from 0, and a step whose `at` is
  // 0 skips its memory check.
  ASSERT_NE(b7, 0u);
  ASSERT_NE(b8, 0u);
  ASSERT_NE(v7, 0u);
  // Flag 9 is byte 9 >> 3 = 1, mask 1 << (9 & 7) = 0x02, so setting it gives 0xFF and clearing it
  // 0xFD.
  mem_write8(g + 1, 0xFD);  // flag 9's neighbours all set
  const int32_t table[] = {40, 41, 40, 99, -1};
  for (uint32_t i = 0; i < 5; ++i) SkipFlagTbl.set(i, table[i]);
  const GuestAddr before_skip = SkipEventFlag.addr() - 1, after_skip = SkipEventFlag.addr() + kSkipEventFlagBytes;
  const GuestAddr past_flags = g + kGlobalEventFlagBytes;
  // Zeroed so that a stray bit shows: flag -1 would land here as bit 7 of byte -1, flag 160 as bit
  // 0 of byte 20, and global flag 2056 as bit 0 of byte 257.
  mem_write8(before_skip, 0);
  mem_write8(after_skip, 0);
  mem_write8(past_flags, 0);
  mem_write32(v7 + 12, 0x11111111);
  // 0x5C has bit 0 clear, so wrongly setting flag 24 would turn it into 0x5D.
  mem_write8(b7 + 3, 0x5C);  // the byte after the bank's three flag bytes  // the word after the bank's three variables

  // Order matters, as each step sees the memory left by those before it. Setting variable 256
  // checks flag byte 0 because the arrays adjoin: 0x01941190 + 4 x 256 = 0x01941590, the start of
  // GlobalEventFlag. Index 0x10005 reaches variable 5 only when setting, which keeps the low 16
  // bits; getting uses the whole index and finds none.
  const std::vector<Step> script = {
      {"flag 9 set", Op::Register, 9, 0, 1, 0, -2, g + 1, 0xFF},
      {"flag 9 set again", Op::Register, 9, 0, 1, 0, -2, g + 1, 0xFF},
      {"flag 9 reads 1", Op::Check, 9, 0, 1, 0, 1},
      {"flag 9 cleared", Op::Remove, 9, 0, 1, 0, -2, g + 1, 0xFD},
      {"flag 9 cleared again", Op::Remove, 9, 0, 1, 0, -2, g + 1, 0xFD},
      {"flag 9 reads 0", Op::Check, 9, 0, 1, 0, 0},
      {"neighbour flag 8 still set", Op::Check, 8, 0, 1, 0, 1},
      {"flag 2055 is bit 7 of byte 256", Op::Register, 2055, 0, 1, 0, -2, g + 256, 0x80},
      {"flag 2055 reads 1", Op::Check, 2055, 0, 1, 0, 1},
      {"flag 2056 has no byte", Op::Register, 2056, 0, 1, 0, -2, past_flags, 0},
      {"flag 2056 reads 0", Op::Check, 2056, 0, 1, 0, 0},
      {"flag -1 reads 0", Op::Check, -1, 0, 1, 0, 0},
      {"index 0x10005 writes variable 5", Op::Set, 0x10005, 7, 1, 0, -2, v + 20, 7},
      {"variable 5 reads 7", Op::Get, 5, 0, 1, 0, 7},
      {"index 0x10005 read as it comes has none", Op::Get, 0x10005, 0, 1, 0, -1},
      {"scope 2, bank 200", Op::Set, 6, 9, 2, 200, -2, v + 24, 9},
      {"scope -1, bank 200", Op::Get, 6, 0, 0xFFFFFFFFu, 200, 9},
      {"scope 2 flag, bank 200", Op::Register, 17, 0, 2, 200, -2, g + 2, 0x02},
      {"variable 256 has no cell (flag byte 0 kept)", Op::Set, 256, 0xFFFFFFFFu, 1, 0, -2, g, 0},
      {"variable 256 reads -1", Op::Get, 256, 0, 1, 0, -1},
      {"variable -1 reads -1", Op::Get, -1, 0, 1, 0, -1},
      {"bank 7 flag 3", Op::Register, 3, 0, 0, 7, -2, b7, 0x08},
      {"bank 7 flag 3 reads 1", Op::Check, 3, 0, 0, 7, 1},
      {"bank 8 flag 3 is another array", Op::Check, 3, 0, 0, 8, 0},
      {"global flag 3 is another array", Op::Check, 3, 0, 1, 0, 0},
      {"bank 7 flag 23, its last", Op::Register, 23, 0, 0, 7, -2, b7 + 2, 0x80},
      {"bank 7 flag 24 is past its array", Op::Register, 24, 0, 0, 7, -2, b7 + 3, 0x5C},
      {"bank 7 variable 2", Op::Set, 2, 11, 0, 7, -2, v7 + 8, 11},
      {"bank 7 variable 2 reads 11", Op::Get, 2, 0, 0, 7, 11},
      {"unseen through scope 1", Op::Get, 2, 0, 1, 7, -1},
      {"unseen in bank 8", Op::Get, 2, 0, 0, 8, -1},
      {"bank 7 variable 3 is past its array", Op::Set, 3, 5, 0, 7, -2, v7 + 12, 0x11},
      {"bank 7 variable 3 reads -1", Op::Get, 3, 0, 0, 7, -1},
      {"scope 0, bank 200", Op::Get, 0, 0, 0, 200, -1},
      {"scope 0, bank 200 flag", Op::Check, 0, 0, 0, 200, 0},
      {"scope 0, bank -1", Op::Get, 0, 0, 0, -1, -1},
      {"scope 0, a bank not set up", Op::Get, 0, 0, 0, 9, -1},
      {"scope 0, a bank not set up, flag", Op::Check, 0, 0, 0, 9, 0},
      {"first of a duplicate", Op::DemoGet, 40, 0, 0, 0, 0},
      {"demo 41", Op::DemoGet, 41, 0, 0, 0, 1},
      {"demo 99", Op::DemoGet, 99, 0, 0, 0, 3},
      {"a missing demo", Op::DemoGet, 12, 0, 0, 0, -1},
      {"the end marker itself", Op::DemoGet, -1, 0, 0, 0, -1},
      {"demo flag 3", Op::DemoRegister, 3, 0, 0, 0, -2, SkipEventFlag.addr(), 0x08},
      {"demo flag 3 reads 1", Op::DemoCheck, 3, 0, 0, 0, 1},
      {"demo flag 159", Op::DemoRegister, 159, 0, 0, 0, -2, SkipEventFlag.addr() + 19, 0x80},
      {"unknown demo's -1 sets nothing", Op::DemoRegister, -1, 0, 0, 0, -2, before_skip, 0},
      {"unknown demo's -1 reads 0", Op::DemoCheck, -1, 0, 0, 0, 0},
      {"demo flag 160 has no byte", Op::DemoRegister, 160, 0, 0, 0, -2, after_skip, 0},
  };
  for (const Step& s : script) {
    SCOPED_TRACE(s.what);
    const int64_t r = run(s);
    if (s.result != -2) {
      EXPECT_EQ(r, s.result);
    }
    if (s.at != 0) {
      // Only one byte is compared; for a variable it is the low byte of a little-endian word.
      EXPECT_EQ(mem_read8(s.at), s.byte);
    }
  }
}

// A bank whose flag or variable cell points into the kernel's low memory has no array there:
// nothing is read from or written to it, as for a cell of 0.
TEST_F(TriggerVariablesTest, CellsIntoLowMemoryAreNoArrays) {
  struct Case {
    const char* what;
    GuestAddr flags, variables;
  };
  // Bank 7 keeps its declared counts, so only the address in the cell can make the lookup refuse.
  // The mask 0x000FFFF0 below drops the mirror bits and gives the 16-byte low-memory window around
  // each address.
  const Case cases[] = {
      {"just above 0", 0x0000000C, 0x00000010},
      {"the last low word", 0x000FFFFF, 0x000FFFFC},
      {"a mirror of low memory", 0x2000000C, 0x30000010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempEventFlag.set(7, c.flags);
    TempVariable.set(7, c.variables);
    // 0x40 is bit 6 of each byte, so every call would show: setting flag 3 gives 0x48, clearing
    // flag 14 empties the second byte, and checking flag 6 reads 1.
    for (GuestAddr a = c.flags & 0x000FFFF0u; a < (c.flags & 0x000FFFF0u) + 16; ++a) mem_write8(a, 0x40);
    for (GuestAddr a = c.variables & 0x000FFFF0u; a < (c.variables & 0x000FFFF0u) + 16; ++a) mem_write8(a, 0x40);
    EXPECT_EQ(run({"", Op::Register, 3, 0, 0, 7, -2}), -2);
    EXPECT_EQ(run({"", Op::Remove, 14, 0, 0, 7, -2}), -2);
    EXPECT_EQ(run({"", Op::Check, 6, 0, 0, 7, -2}), 0);
    EXPECT_EQ(run({"", Op::Set, 0, 0x12345678u, 0, 7, -2}), -2);
    EXPECT_EQ(run({"", Op::Get, 0, 0, 0, 7, -2}), -1);
    for (GuestAddr a = c.flags & 0x000FFFF0u; a < (c.flags & 0x000FFFF0u) + 16; ++a) EXPECT_EQ(mem_read8(a), 0x40) << a;
    for (GuestAddr a = c.variables & 0x000FFFF0u; a < (c.variables & 0x000FFFF0u) + 16; ++a) EXPECT_EQ(mem_read8(a), 0x40) << a;
  }
}

TEST_F(TriggerVariablesTest, DemoListWithoutItsMarkerEndsAtTheTable) {
  for (uint32_t i = 0; i < kSkipFlagTblEntries; ++i) SkipFlagTbl.set(i, 5);
  // Searching for 6 would return 137 if the walk ran one entry too far.
  mem_write32(SkipFlagTbl.addr() + 4 * kSkipFlagTblEntries, 6);  // the word after the table
  ctx.set_a0(6);
  call_game(&ctx, DemoSkipGetEvent);
  EXPECT_EQ(ctx.v0_s32(), -1);
  ctx.set_a0(5);
  call_game(&ctx, DemoSkipGetEvent);
  EXPECT_EQ(ctx.v0_s32(), 0);
}

TEST_F(TriggerVariablesTest, GlobalInitClearsCellsFlagsAndVariablesOnly) {
  // Overwrites what the fixture's own reset left, so the zeros and -1s below must come from the
  // next call.
  for (uint32_t i = 0x01940000; i < 0x01945000; i += 4) mem_write32(i, 0xC3C3C3C3);
  call_game(&ctx, TriggerGlobalInit);
  // The first, a middle and the last of the 86 banks.
  for (uint32_t b : {0u, 41u, 85u}) {
    SCOPED_TRACE(b);
    for (const auto* cells : {&OthData, &DetData, &ActData, &DetWork, &ActWork, &DlyEnaWork}) EXPECT_EQ(cells->get(b), 0u);
    // The bank array cells keep their old addresses through a reset; lookups still refuse them
    // because the declared counts are read through OthData, now 0.
    EXPECT_EQ(TempVariable.get(b), 0xC3C3C3C3u);
    EXPECT_EQ(TempEventFlag.get(b), 0xC3C3C3C3u);
    EXPECT_EQ(numMaxDECount.get(b), 0xC3C3u);
    EXPECT_EQ(ssDERingFront.get(b), 0xC3C3u);
    EXPECT_EQ(ssDERingRear.get(b), 0xC3C3u);
  }
  for (uint32_t i = 0; i < kGlobalEventFlagBytes; ++i) ASSERT_EQ(GlobalEventFlag.get(i), 0) << i;
  for (uint32_t i = 0; i < kGlobalVariableCount; ++i) ASSERT_EQ(GlobalVariable.get(i), -1) << i;
  // Demo-skip flags outlive the reset.
  for (uint32_t i = 0; i < kSkipEventFlagBytes; ++i) EXPECT_EQ(SkipEventFlag.get(i), 0xC3) << i;
  EXPECT_EQ(mem_read32(SkipEventFlag.addr() - 4), 0xC3C3C3C3u);         // before the arrays
  EXPECT_EQ(mem_read8(GlobalEventFlag.addr() + kGlobalEventFlagBytes), 0xC3);  // after the flags
  ctx.set_a0(7);
  ctx.set_a1(1);
  ctx.set_a2(0);
  call_game(&ctx, ssTrigGetVariable);
  EXPECT_EQ(ctx.v0_s32(), -1);
}

}  // namespace
}  // namespace gm3::game
