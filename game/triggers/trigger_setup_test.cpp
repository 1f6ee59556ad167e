/*
 * Drives set-up, reset and release of one trigger bank through guest calls and checks the guest
 * memory and the heap calls they leave behind. A block spec is written into guest memory,
 * Trigger_init builds the work blocks from it, and the resulting cells are compared with a list
 * derived from the same spec. Heap requests go to a recording double, which lets the tests check
 * sizes and release order or make one request fail. Other tests shrink the frame's work share or
 * swap in unusable block addresses, and expect either a complete result or a bank that reads as
 * not set up.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/heap.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_double.h"
#include "tests/support/log_capture.h"
#include "tests/support/trigger_block.h"

namespace gm3::game {
namespace {

// Within the accepted range 0..85. The failed-allocation test looks for "bank 9" in the log text,
// so that string has to change along with this number.
constexpr uint32_t kBank = 9;

// One expected value in guest memory. `what` is printed on a mismatch; `width` is in bytes, and a
// width other than 1 or 2 is read as 4.
struct Field {
  std::string what;
  GuestAddr at;
  int width;
  uint32_t value;
};

// The counts here are repeated as plain numbers in the tests: 3 detectors, 2 actors, 3 variables
// and 3 delayed-enable entries give blocks of 84, 80, 12 and 24 bytes. Only the event-flag count
// varies between callers. Changing the spec means changing set_up_fields and the expected sizes
// too.
test::TriggerBlockSpec three_detectors_two_actors(uint16_t num_event_flags) {
  test::TriggerBlockSpec spec;
  spec.num_event_flags = num_event_flags;
  spec.num_variables = 3;
  spec.num_delay_enable = 3;
  spec.roots = {0, 2};
  spec.detectors = {
      {2, {0x10, 0x11}, 1, {0xAB}, {0, 1}, {1, 2}},
      {5, {}, 0, {}, {}, {}},  // childless
      {7, {1, 2, 3}, 3, {4, 5, 6, 7}, {1}, {0}},
  };
  spec.actors = {{4, {0xE1, 0xE2}, 0, {}}, {2, {0xE3}, 9, {0xE4, 0xE5, 0xE6}}};
  return spec;
}

// Calls the trigger functions as the game would, with the bank in a0, and compares memory field by
// field.
class TriggerSetupTest : public test::GuestCallTest {
 protected:
  void call(GuestFn fn, int32_t bank) {
    ctx.set_a0(static_cast<uint32_t>(bank));
    call_game(&ctx, fn);
    // The stack pointer must be back at its start on each return path, the early guard returns
    // included, so a frame left open fails here.
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  uint32_t read(GuestAddr at, int width) const {
    return width == 1 ? mem_read8(at) : width == 2 ? mem_read16(at) : mem_read32(at);
  }
  void expect_fields(const std::vector<Field>& fields) const {
    for (const Field& f : fields) EXPECT_EQ(read(f.at, f.width), f.value) << f.what;
  }

  // Every field that set-up writes, for the block at `at` built from `spec`.
  std::vector<Field> set_up_fields(const test::TriggerBlockSpec& spec, const test::TriggerBlockLayout& at) const {
    // Block addresses are taken from the bank's cells as they are now, so this must run after
    // Trigger_init. The list remains usable after Trigger_reset, which moves no block.
    std::vector<Field> f;
    const GuestAddr tw = trig_work_of(kBank);
    f.push_back({"OthData", OthData.addr(kBank), 4, at.other});
    f.push_back({"DetData", DetData.addr(kBank), 4, at.detector});
    f.push_back({"ActData", ActData.addr(kBank), 4, at.actor});
    // Offsets are written as plain numbers instead of the trig_work, detector_work and actor_work
    // constants, so a changed constant shows up as a failure.
    f.push_back({"TrigWork numDetectors", tw + 0, 2, 3});
    f.push_back({"TrigWork numActors", tw + 2, 2, 2});
    // The root list follows a 4-byte field and six 2-byte counts: 4 + 6 * 2 = 16.
    f.push_back({"TrigWork rootDetList", tw + 4, 4, at.other + 16});
    f.push_back({"TrigWork numRootDetectors", tw + 8, 2, 2});
    const GuestAddr dw = DetWork.get(kBank);
    for (uint32_t n = 0; n < 3; ++n) {
      const GuestAddr r = dw + 28 * n;
      const auto& d = spec.detectors[n];
      const auto& o = at.detectors[n];
      const std::string p = "detector " + std::to_string(n) + " ";
      f.push_back({p + "state", r + 0, 1, 0});
      f.push_back({p + "numConds", r + 1, 1, d.num_conds});
      f.push_back({p + "numActors", r + 2, 1, static_cast<uint32_t>(d.actors.size())});
      f.push_back({p + "actMode", r + 3, 1, d.act_mode});
      // Set-up leaves this field alone, so it must still hold the 0xAA bytes the block had when it
      // was handed out. A stray write into the record would show here.
      f.push_back({p + "cursor (not written)", r + 4, 4, 0xAAAAAAAA});
      f.push_back({p + "modeOffset", r + 8, 4, o.mode});
      f.push_back({p + "condOffset", r + 12, 4, o.cond});
      f.push_back({p + "actorOffset", r + 16, 4, o.actor});
      // The child offset leads to a 2-byte count, and reading it moves the child cursor on by 2;
      // the stored list address therefore points at the first child, past the count.
      f.push_back({p + "childList", r + 20, 4, at.detector + o.child + 2});
      f.push_back({p + "numChildren", r + 24, 2, static_cast<uint32_t>(d.children.size())});
      f.push_back({p + "reserved (not written)", r + 26, 2, 0xAAAA});
    }
    const GuestAddr aw = ActWork.get(kBank);
    for (uint32_t n = 0; n < 2; ++n) {
      const GuestAddr r = aw + 40 * n;
      const auto& a = spec.actors[n];
      const std::string p = "actor " + std::to_string(n) + " ";
      f.push_back({p + "runFlags", r + 0, 4, 0});
      f.push_back({p + "actDetector (not written)", r + 4, 2, 0xAAAA});
      f.push_back({p + "activate cursor (not written)", r + 8, 4, 0xAAAAAAAA});
      // The activate state starts at 8 and the deactivate state at 24. In both, the list offset
      // lies 4 bytes in and the command count 12 bytes in, which gives 12 and 20 here, 28 and 36
      // below.
      f.push_back({p + "activate listOffset", r + 12, 4, at.actors[n].activate});
      f.push_back({p + "activate numCommands", r + 20, 1, a.num_activate});
      f.push_back({p + "deactivate listOffset", r + 28, 4, at.actors[n].deactivate});
      f.push_back({p + "deactivate numCommands", r + 36, 1, a.num_deactivate});
    }
    if (spec.num_event_flags != 0) {
      for (uint32_t i = 0; i < spec.num_event_flags / 8u + 1; ++i) {
        f.push_back({"flag byte " + std::to_string(i), TempEventFlag.get(kBank) + i, 1, 0});
      }
    } else {
      // With no flags set-up requests no block and leaves the cell as it was, so the marker the
      // test stored beforehand must survive.
      f.push_back({"TempEventFlag (not written)", TempEventFlag.addr(kBank), 4, 0x0BADCE11});
    }
    for (uint32_t i = 0; i < 3; ++i) f.push_back({"variable " + std::to_string(i), TempVariable.get(kBank) + 4 * i, 4, 0xFFFFFFFF});
    f.push_back({"ring rear", ssDERingRear.addr(kBank), 2, 0});
    f.push_back({"ring front", ssDERingFront.addr(kBank), 2, 0});
    // Twice the delayed-enable count: 2 * 3 = 6.
    f.push_back({"numMaxDECount", numMaxDECount.addr(kBank), 2, 6});
    f.push_back({"ring entry 0 (not cleared)", DlyEnaWork.get(kBank), 4, 0xAAAAAAAA});
    return f;
  }

  // Must be declared before `heap`, which is constructed from it; members are initialised in
  // declaration order.
  test::GameDoubles doubles;
  test::HeapDouble heap{doubles};
};

TEST_F(TriggerSetupTest, InitResetAndDeinitForEachFlagCount) {
  // The flag array takes count / 8 + 1 bytes: 7 gives 1, 8 gives 2 and 16 gives 3, so an exact
  // multiple of 8 has a spare byte. A count of 0 gives no block at all.
  for (uint16_t flags : {0, 7, 8, 16}) {
    SCOPED_TRACE(flags);
    guest_memory_init();
    doubles.clear_calls();
    const auto spec = three_detectors_two_actors(flags);
    const auto at = test::write_trigger_block(kBank, spec);
    TempEventFlag.set(kBank, 0x0BADCE11);
    call(Trigger_init, static_cast<int32_t>(kBank));

    std::vector<uint32_t> sizes;
    for (const auto& c : doubles.calls_of("_QelAlloc")) {
      EXPECT_EQ(c.a[0], kHeapJunc);
      EXPECT_EQ(c.a[2], 16u);
      sizes.push_back(c.a[1]);
    }
    std::vector<uint32_t> expected_sizes = {84, 40 * 2};
    if (flags != 0) expected_sizes.push_back(flags / 8u + 1);
    expected_sizes.insert(expected_sizes.end(), {12, 24});
    // Order matters as well as size: detectors, actors, flags, variables, then the delayed-enable
    // ring.
    EXPECT_EQ(sizes, expected_sizes);
    const auto fields = set_up_fields(spec, at);
    expect_fields(fields);

    // Dirty the run state, then reset.
    const GuestAddr dw = DetWork.get(kBank), aw = ActWork.get(kBank);
    for (uint32_t n = 0; n < 3; ++n) mem_write8(dw + 28 * n, 1);
    for (uint32_t n = 0; n < 2; ++n) mem_write32(aw + 40 * n, 3);
    if (flags != 0) {
      for (uint32_t i = 0; i <= flags / 8u; ++i) mem_write8(TempEventFlag.get(kBank) + i, 0xFF);
    }
    for (uint32_t i = 0; i < 3; ++i) mem_write32(TempVariable.get(kBank) + 4 * i, 5);
    ssDERingFront.set(kBank, 2);
    ssDERingRear.set(kBank, 4);
    // A wrong size on purpose: the reset has to work out 6 again from the bank's section, not keep
    // what it finds.
    numMaxDECount.set(kBank, 1);
    doubles.clear_calls();
    call(Trigger_reset, static_cast<int32_t>(kBank));
    // The reset reuses the existing blocks, so no heap call may be recorded.
    EXPECT_TRUE(doubles.calls().empty());
    expect_fields(fields);

    // Release, twice.
    const std::vector<uint32_t> cells = {DetWork.addr(kBank), ActWork.addr(kBank), TempEventFlag.addr(kBank),
                                         TempVariable.addr(kBank), DlyEnaWork.addr(kBank)};
    // Taken before the release, because freeing zeroes the cells. With 0 flags the third one still
    // holds the marker, as release passes all five cells whether or not set-up filled them.
    std::vector<uint32_t> held;
    for (uint32_t c : cells) held.push_back(mem_read32(c));
    for (int pass = 0; pass < 2; ++pass) {
      doubles.clear_calls();
      call(Trigger_deinit, static_cast<int32_t>(kBank));
      ASSERT_EQ(doubles.names(), std::vector<std::string>(5, "_QelFree"));
      for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(doubles.calls()[i].a[0], kHeapJunc);
        // The heap is given the address of the cell, not of the block, which is how the cell can
        // be zeroed by the free. On the second pass the same five calls are made with cells that
        // hold 0.
        EXPECT_EQ(doubles.calls()[i].a[1], cells[i]);
        EXPECT_EQ(doubles.calls()[i].extra[0], pass == 0 ? held[i] : 0u);
        EXPECT_EQ(mem_read32(cells[i]), 0u);
      }
      EXPECT_EQ(OthData.get(kBank), 0u);
      EXPECT_EQ(DetData.get(kBank), 0u);
      EXPECT_EQ(ActData.get(kBank), 0u);
    }
    // Release clears the section addresses and the block cells but not the counts or the ring
    // size. A reset after it is stopped by OthData being 0, not by these numbers.
    EXPECT_EQ(mem_read16(trig_work_of(kBank)), 3u);  // left for the next set-up
    EXPECT_EQ(numMaxDECount.get(kBank), 6u);
  }
}

// A work block whose address cannot hold its count (a null or small address, or a block that
// would run past the end of RAM) is no block: the reset writes nothing there and still resets
// the other blocks.
TEST_F(TriggerSetupTest, ResetWritesNothingThroughAWorkBlockThatCannotBeThere) {
  // Two bytes are left before the end of RAM, while the smallest block reset here, the 16-flag
  // array, needs 16 / 8 + 1 = 3.
  constexpr GuestAddr kRamTail = kGuestRamBytes - 2;  // no block of this bank fits there
  const GuestArray<uint32_t>* blocks[] = {&DetWork, &ActWork, &TempEventFlag, &TempVariable};
  for (const GuestArray<uint32_t>* broken : blocks) {
    for (GuestAddr at : {GuestAddr{0x40}, kRamTail}) {
      SCOPED_TRACE(testing::Message() << "block cell " << std::hex << broken->addr(kBank) << " at " << at);
      guest_memory_init();
      const auto spec = three_detectors_two_actors(16);
      test::write_trigger_block(kBank, spec);
      call(Trigger_init, static_cast<int32_t>(kBank));
      for (uint32_t n = 0; n < 3; ++n) mem_write8(DetWork.get(kBank) + 28 * n, 1);
      for (uint32_t n = 0; n < 2; ++n) mem_write32(ActWork.get(kBank) + 40 * n, 3);
      for (uint32_t i = 0; i < 3; ++i) mem_write8(TempEventFlag.get(kBank) + i, 0xFF);
      for (uint32_t i = 0; i < 3; ++i) mem_write32(TempVariable.get(kBank) + 4 * i, 5);
      broken->set(kBank, at);
      // 0x5A differs from both values the reset writes, 0x00 and 0xFF, so a write to these last
      // two bytes cannot go unnoticed.
      for (uint32_t k = 0; k < 2; ++k) mem_write8(kRamTail + k, 0x5A);
      std::vector<uint8_t> low(kGameMemoryBase);
      std::memcpy(low.data(), guest_ram_ptr(0), low.size());

      call(Trigger_reset, static_cast<int32_t>(kBank));
      EXPECT_EQ(std::memcmp(low.data(), guest_ram_ptr(0), low.size()), 0);
      for (uint32_t k = 0; k < 2; ++k) EXPECT_EQ(mem_read8(kRamTail + k), 0x5Au);
      if (broken != &DetWork)
        for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(mem_read8(DetWork.get(kBank) + 28 * n), 0u);
      if (broken != &ActWork)
        for (uint32_t n = 0; n < 2; ++n) EXPECT_EQ(mem_read32(ActWork.get(kBank) + 40 * n), 0u);
      if (broken != &TempEventFlag)
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(mem_read8(TempEventFlag.get(kBank) + i), 0u);
      if (broken != &TempVariable)
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(mem_read32(TempVariable.get(kBank) + 4 * i), 0xFFFFFFFFu);
    }
  }
}

// The reset's walks over its 16-bit counts take their cost from the frame's work share first: a
// share that cannot give them leaves every block as it was.
TEST_F(TriggerSetupTest, AResetTheShareCannotGiveClearsNothing) {
  const auto spec = three_detectors_two_actors(16);
  test::write_trigger_block(kBank, spec);
  call(Trigger_init, static_cast<int32_t>(kBank));
  const GuestAddr dw = DetWork.get(kBank);
  for (uint32_t n = 0; n < 3; ++n) mem_write8(dw + 28 * n, 1);
  // The refused pass comes first: it must leave the states at 1, which the second pass then needs
  // in order to show them cleared.
  for (const bool given : {false, true}) {
    SCOPED_TRACE(given ? "the share gives it" : "the share cannot");
    // The reset asks for 3 detectors + 2 actors + 3 flag bytes + 3 variables = 11 records in a
    // single take, so one unit cannot cover it and no part of the walk starts.
    work_share_open(given ? 1'000'000 : 1);
    call(Trigger_reset, static_cast<int32_t>(kBank));
    EXPECT_EQ(work_share_spent(), !given);
    for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(mem_read8(dw + 28 * n), given ? 0u : 1u);
  }
  // Opened afresh so the share set in the loop is not left in place.
  work_share_open();
}

TEST_F(TriggerSetupTest, EmptyCountsGiveNoBlocksAndAnEmptyRootList) {
  test::TriggerBlockSpec spec;
  const auto at = test::write_trigger_block(kBank, spec);
  for (const auto* cells : {&DetWork, &ActWork, &TempEventFlag, &TempVariable, &DlyEnaWork}) cells->set(kBank, 0x0BADCE11);
  numMaxDECount.set(kBank, 9);
  ssDERingFront.set(kBank, 1);
  call(Trigger_init, static_cast<int32_t>(kBank));
  EXPECT_TRUE(doubles.calls().empty());
  for (const auto* cells : {&DetWork, &ActWork, &TempEventFlag, &TempVariable, &DlyEnaWork}) {
    // A count of 0 skips the allocation and the cell write alike, so old cell contents stay. The
    // ring fields differ: they are cleared even without a ring block.
    EXPECT_EQ(cells->get(kBank), 0x0BADCE11u);
  }
  EXPECT_EQ(mem_read32(trig_work_of(kBank) + trig_work::kRootDetList), at.other + 16);
  EXPECT_EQ(numMaxDECount.get(kBank), 0u);
  EXPECT_EQ(ssDERingFront.get(kBank), 0u);
}

TEST_F(TriggerSetupTest, BanksOutsideTheTablesAreLeftAlone) {
  test::TriggerBlockSpec spec = three_detectors_two_actors(8);
  // 86 is the first number past the last bank, 85; -1 checks that the range test is made on the
  // signed value.
  for (int32_t bank : {86, -1, 1000}) {
    for (GuestFn fn : {Trigger_init, Trigger_reset, Trigger_deinit}) call(fn, bank);
  }
  EXPECT_TRUE(doubles.calls().empty());
  // A bank that is not set up (no other section) is not reset either.
  test::write_trigger_block(kBank, spec);
  call(Trigger_reset, static_cast<int32_t>(kBank));
  // OthData is still 0, so the reset returns before it touches the ring, although the block in
  // memory asks for 3 delayed-enable entries.
  EXPECT_EQ(numMaxDECount.get(kBank), 0u);
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(TriggerSetupTest, AFailedAllocationReleasesTheBankAndLeavesItNotSetUp) {
  test::LogCapture log;
  const auto spec = three_detectors_two_actors(16);
  test::write_trigger_block(kBank, spec);
  // Requests count from 0: detectors, actors, then flags.
  heap.fail_request(2);  // the flag array
  call(Trigger_init, static_cast<int32_t>(kBank));
  // Two frees for three requests: a failed request is never entered among the blocks to release.
  // The other two go back in the order they were taken.
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"_QelAlloc", "_QelAlloc", "_QelAlloc", "_QelFree", "_QelFree"}));
  EXPECT_EQ(doubles.calls()[3].a[1], DetWork.addr(kBank));
  EXPECT_EQ(doubles.calls()[4].a[1], ActWork.addr(kBank));
  for (const auto* cells : {&OthData, &DetData, &ActData, &DetWork, &ActWork, &TempEventFlag, &TempVariable, &DlyEnaWork}) {
    EXPECT_EQ(cells->get(kBank), 0u);
  }
  EXPECT_EQ(numMaxDECount.get(kBank), 0u);
  EXPECT_EQ(log.count("Trigger_init: bank 9"), 1);
  ctx.set_a0(0);
  ctx.set_a1(0);
  ctx.set_a2(kBank);
  call_game(&ctx, ssTrigGetVariable);
  EXPECT_EQ(ctx.v0_s32(), -1);
}

// Each walk of the set-up over the bank's counts takes its cost from the frame's work share. A
// share one unit short of a walk's cost cuts it at its last step, and the bank is left not set
// up as for a failed allocation (every block got released, no section named, the ring empty,
// said once); the whole cost runs it to its end, every field as with a share to spare.
TEST_F(TriggerSetupTest, AShareShortOfAWalksCostLeavesTheBankNotSetUp) {
  const test::TriggerBlockSpec whole = three_detectors_two_actors(16);
  auto only = [&whole](bool detectors, bool actors, uint16_t flags, uint16_t variables) {
    test::TriggerBlockSpec spec;
    if (detectors) spec.detectors = whole.detectors;
    if (actors) spec.actors = whole.actors;
    spec.num_event_flags = flags;
    spec.num_variables = variables;
    return spec;
  };
  struct Case {
    const char* walk;
    test::TriggerBlockSpec spec;
  };
  const Case cases[] = {
      {"detectors", only(true, false, 0, 0)},
      {"actors", only(false, true, 0, 0)},
      {"event flags", only(false, false, 16, 0)},
      {"variables", only(false, false, 0, 3)},
      {"variables", whole},  // the last walk of a whole bank's set-up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.walk);
    // Memory is started afresh for each run, so a cell that set-up does not fill reads 0. The
    // share is opened last, just before the call it has to pay for.
    auto set_up = [&](uint64_t share) {
      guest_memory_init();
      const auto at = test::write_trigger_block(kBank, c.spec);
      doubles.clear_calls();
      work_share_open(share);
      call(Trigger_init, static_cast<int32_t>(kBank));
      return at;
    };
    set_up(kWorkShareUnits);
    // The cost is measured, not written down. By the set-up's own takes, the whole bank comes to 3
    // * 480 + 2 * 250 + 3 * 2 + 3 * 2 = 1952 units; one unit less leaves 5 for the variables,
    // which need 6.
    const uint64_t cost = kWorkShareUnits - work_share_left();
    // At a cost of 0, `cost - 1` below would wrap round to a huge share.
    ASSERT_GT(cost, 0u);
    const auto at = set_up(cost);
    EXPECT_FALSE(work_share_spent());
    EXPECT_EQ(OthData.get(kBank), at.other);
    EXPECT_EQ(DetWork.get(kBank) != 0, !c.spec.detectors.empty());
    EXPECT_EQ(ActWork.get(kBank) != 0, !c.spec.actors.empty());
    EXPECT_EQ(TempEventFlag.get(kBank) != 0, c.spec.num_event_flags != 0);
    EXPECT_EQ(TempVariable.get(kBank) != 0, c.spec.num_variables != 0);
    EXPECT_TRUE(doubles.calls_of("_QelFree").empty());
    // set_up_fields has the counts of the whole spec built in, so the single-walk cases cannot use
    // it.
    if (c.spec.detectors.size() == 3 && c.spec.actors.size() == 2) expect_fields(set_up_fields(c.spec, at));

    test::LogCapture log;
    set_up(cost - 1);
    EXPECT_TRUE(work_share_spent());
    // Here the counts match, unlike after a failed allocation: the walk is cut after its block was
    // obtained, so that block is released too.
    EXPECT_EQ(doubles.calls_of("_QelFree").size(), doubles.calls_of("_QelAlloc").size());
    for (const auto* cells : {&OthData, &DetData, &ActData, &DetWork, &ActWork, &TempEventFlag, &TempVariable, &DlyEnaWork})
      EXPECT_EQ(cells->get(kBank), 0u);
    EXPECT_EQ(numMaxDECount.get(kBank), 0u);
    EXPECT_EQ(log.count(std::string("work share is spent in its ") + c.walk), 1);
    // The rest of the trigger code sees a bank that is not set up.
    ctx.set_a0(0);
    ctx.set_a1(0);
    ctx.set_a2(kBank);
    call_game(&ctx, ssTrigGetVariable);
    EXPECT_EQ(ctx.v0_s32(), -1);
  }
  work_share_open();
}

// A heap that hands back a block which cannot lie in the game's memory (a small address, or one
// whose end runs past it) has given none: the bank is left not set up as for a failed
// allocation, and nothing is written to the kernel's low memory.
TEST_F(TriggerSetupTest, ABlockOutsideTheGamesMemoryIsNoBlock) {
  const auto spec = three_detectors_two_actors(16);
  for (const GuestAddr bad : {GuestAddr{0x00000400}, GuestAddr{kGuestRamBytes - 2}}) {
    // One round for each of the five blocks, so the refusal is met with 0 to 4 earlier blocks to
    // give back.
    for (int request = 0; request < 5; ++request) {
      SCOPED_TRACE(std::to_string(bad) + " at request " + std::to_string(request));
      test::write_trigger_block(kBank, spec);
      int count = 0;
      GuestAddr next = 0x00300000;
      // Stands in for the heap with addresses that only move upwards. It holds `count` and `next`
      // by reference, so it is installed again in each round.
      doubles.stub("_QelAlloc", [&](Ctx* c, test::RecordedCall&) {
        const uint32_t size = c->a1();
        if (count++ == request) {
          c->set_v0(bad);
          return;
        }
        c->set_v0(next);
        // Keeps 16-byte alignment and at least 16 bytes between blocks: 84 bytes at 0x300000 put
        // the next one at 0x300070.
        next = (next + size + 31) & ~15u;
      });
      doubles.clear_calls();
      std::vector<uint8_t> low(0x100000);
      // Copied after the trigger block is written, so a difference found later can only come from
      // the set-up call.
      for (uint32_t i = 0; i < low.size(); ++i) low[i] = static_cast<uint8_t>(mem_read8(i));
      call(Trigger_init, static_cast<int32_t>(kBank));
      bool same = true;
      for (uint32_t i = 0; i < low.size() && same; ++i) same = low[i] == mem_read8(i);
      EXPECT_TRUE(same);
      EXPECT_EQ(doubles.calls_of("_QelAlloc").size(), static_cast<size_t>(request + 1));
      // The refused block is not freed. At request 3, for example, there are four requests and
      // three frees, and the cell of the refused one holds 0, not the bad address.
      EXPECT_EQ(doubles.calls_of("_QelFree").size(), static_cast<size_t>(request));
      for (const auto* cells : {&OthData, &DetData, &ActData, &DetWork, &ActWork, &TempEventFlag, &TempVariable, &DlyEnaWork})
        EXPECT_EQ(cells->get(kBank), 0u);
    }
  }
}

}  // namespace
}  // namespace gm3::game
