#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/frame_judges.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_double.h"
#include "tests/support/log_capture.h"
#include "tests/support/trigger_block.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;

void set_bank(uint32_t b, int32_t state, int32_t rows, int32_t kind, int32_t drawn, uint32_t flags) {
  const GuestAddr row = bank_info::row(b);
  mem_write32(row + bank_info::kState, static_cast<uint32_t>(state));
  mem_write32(row + bank_info::kRows, static_cast<uint32_t>(rows));
  mem_write32(row + bank_info::kKind, static_cast<uint32_t>(kind));
  mem_write32(row + bank_info::kDrawn, static_cast<uint32_t>(drawn));
  mem_write32(row + bank_info::kFlags, flags);
}

// ---- The bank walks, callees replaced -------------------------------------------------------

struct Bank {
  uint32_t bank;
  int32_t state = 1, rows = 1, kind = 1, drawn = 1;
  uint32_t flags = 0;
  bool det = true, act = true, dly = true;  // whether the section or work cells are set
};
struct WalkCase {
  const char* name;
  uint32_t pause, reservation;
  std::vector<Bank> banks;
  Names visits;
};

class TriggerWalkTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    doubles.stub("ssTrigProcDetRecur", [this](Ctx* c, test::RecordedCall&) { seen.push_back("det " + std::to_string(c->a2())); });
    doubles.stub("ssTrigProceedActor", [this](Ctx* c, test::RecordedCall&) {
      seen.push_back("act " + std::to_string(c->a2()) + " list " + std::to_string(c->a1()));
    });
    doubles.stub("ssTrigExecDelayEnable", [this](Ctx* c, test::RecordedCall&) { seen.push_back("dly " + std::to_string(c->a1())); });
  }
  // Each bank: one root detector, one actor with both lists running, one pending request.
  void put(const Bank& k) {
    set_bank(k.bank, k.state, k.rows, k.kind, k.drawn, k.flags);
    const GuestAddr tw = trig_work_of(k.bank);
    mem_write16(tw + trig_work::kNumActors, 1);
    mem_write16(tw + trig_work::kNumRootDetectors, 1);
    DetData.set(k.bank, k.det ? 0x00400000 : 0);
    ActData.set(k.bank, k.act ? 0x00400000 : 0);
    const GuestAddr actor = 0x00500000 + 0x100 * k.bank;
    ActWork.set(k.bank, actor);
    mem_write32(actor + actor_work::kRunFlags, 3);
    DlyEnaWork.set(k.bank, k.dly ? 0x00600000 : 0);
    numMaxDECount.set(k.bank, 4);
    ssDERingFront.set(k.bank, 3);
    ssDERingRear.set(k.bank, 0);  // one request, at the ring's end
  }
  test::GameDoubles doubles;
  Names seen;
};

Names visits(uint32_t b) { return {"det " + std::to_string(b), "act " + std::to_string(b) + " list 1",
                                   "act " + std::to_string(b) + " list 2", "dly " + std::to_string(b)}; }
Names operator+(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The visits of banks in walk order: all detector walks, then actors, then delayed enables.
Names walked(const std::vector<uint32_t>& det, const std::vector<uint32_t>& act, const std::vector<uint32_t>& dly) {
  Names out;
  for (uint32_t b : det) out.push_back("det " + std::to_string(b));
  for (uint32_t b : act) {
    out.push_back("act " + std::to_string(b) + " list 1");
    out.push_back("act " + std::to_string(b) + " list 2");
  }
  for (uint32_t b : dly) out.push_back("dly " + std::to_string(b));
  return out;
}

TEST_F(TriggerWalkTest, BanksVisitedPerWalk) {
  const Bank global{0}, scene{7};
  const std::vector<WalkCase> cases = {
      {"pause 1: only the global banks", 1, 0, {global, scene}, visits(0)},
      {"pause 3 (bit 1): all banks", 3, 0, {global, scene}, visits(0) + visits(7)},
      {"a reservation: only the global banks", 0, 1, {global, scene}, visits(0)},
      {"a reservation with pause 2", 2, 1, {global, scene}, visits(0)},
      {"loaded, not drawn: only the delayed enables", 0, 0, {Bank{.bank = 7, .drawn = 0}}, walked({}, {}, {7})},
      {"flag bit 1: run while loaded", 0, 0, {Bank{.bank = 7, .drawn = 0, .flags = 2}}, visits(7)},
      {"flag bit 1 but not loaded", 0, 0, {Bank{.bank = 7, .state = 0, .drawn = 0, .flags = 2}}, {}},
      {"a global bank not drawn: only the delayed enables", 0, 0, {Bank{.bank = 2, .drawn = 0, .flags = 2}},
       walked({}, {}, {2})},
      {"kind 3: nothing", 0, 0, {Bank{.bank = 7, .kind = 3}}, {}},
      {"flag bit 5: nothing", 0, 0, {Bank{.bank = 7, .flags = 0x20}}, {}},
      {"no sections: each walk needs its own", 0, 0,
       {Bank{.bank = 7, .det = false}, Bank{.bank = 8, .act = false}, Bank{.bank = 9, .dly = false}},
       walked({8, 9}, {7, 9}, {7, 8})},
      {"a handled bank of three rows at 7: next is 10", 0, 0,
       {Bank{.bank = 7, .rows = 3}, Bank{.bank = 8}, Bank{.bank = 9}, Bank{.bank = 10}},
       walked({7, 10}, {7, 10}, {7, 10})},
      {"a passed-over bank 7 is followed by 8", 0, 0, {Bank{.bank = 7, .rows = 3, .drawn = 0, .det = false}, Bank{.bank = 8}},
       walked({8}, {8}, {7})},
      {"the group order", 0, 0, {Bank{.bank = 5}, Bank{.bank = 85}, Bank{.bank = 1}},
       walked({1, 5}, {1, 5}, {1, 5}) + walked({85}, {85}, {85})},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    guest_memory_init();
    for (const Bank& k : c.banks) put(k);
    pause_ = c.pause;
    pause_reservation = c.reservation;
    seen.clear();
    call_game(&ctx, Trigger_main);
    EXPECT_EQ(seen, c.visits);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
}

// The actor table ends where RAM does: an actor count that runs past it walks the actors that
// lie in memory.
TEST_F(TriggerWalkTest, ActorWalkEndsAtTheEndOfMemory) {
  put(Bank{.bank = 7, .det = false, .dly = false});
  mem_write16(trig_work_of(7) + trig_work::kNumActors, 0xFFFF);
  const GuestAddr last = kGuestRamBytes - actor_work::kBytes;
  ActWork.set(7, last - actor_work::kBytes);
  for (GuestAddr a : {last - actor_work::kBytes, last}) {
    mem_write32(a + actor_work::kRunFlags, 1);
    mem_write16(a + actor_work::kActDetector, 0);
  }
  call_game(&ctx, Trigger_main);
  EXPECT_EQ(seen, (Names{"act 7 list 1", "act 7 list 1"}));
}

// The trigger walks over damaged tables, their callees counted.
class TriggerDetectorWalk : public test::GuestCallTest {};

// Banks whose actor tables all name one table of 65,535 records: every record of the pass takes
// from the frame's work share, so the frame's share walks them all, banks with tables of their
// own walk every record, and a share too small for the records ends the pass where it is spent,
// at the same record in every frame.
TEST_F(TriggerDetectorWalk, APassOfActorTablesTakesFromTheShare) {
  constexpr GuestAddr kTables = 0x00A00000;
  constexpr uint32_t kLongest = 0xFFFF, kFirst = 6;
  for (uint32_t n = 0; n < kLongest; ++n) {
    const GuestAddr a = kTables + actor_work::kBytes * n;
    mem_write32(a + actor_work::kRunFlags, 1);
    mem_write16(a + actor_work::kActDetector, 0);
  }
  uint64_t proceeded = 0;
  install_game_double(&ssTrigProceedActor, [&](Ctx*) { ++proceeded; });
  struct Case {
    const char* what;
    uint32_t banks, actors;
    bool own_tables;
    uint64_t share;
    bool whole;
  };
  const Case cases[] = {
      {"tables of their own", 3, 100, true, kWorkShareUnits, true},
      {"15 banks naming one table", 15, kLongest, false, kWorkShareUnits, true},
      {"15 banks naming one table, a small share", 15, kLongest, false, 1u << 20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t b = kFirst; b < kFirst + c.banks; ++b) {
      set_bank(b, 1, 1, 1, 1, 0);
      ActData.set(b, 0x00400000);
      ActWork.set(b, c.own_tables ? kTables + actor_work::kBytes * c.actors * (b - kFirst) : kTables);
      mem_write16(trig_work_of(b) + trig_work::kNumActors, static_cast<uint16_t>(c.actors));
    }
    uint64_t first_frame = 0;
    for (int frame = 0; frame < 2; ++frame) {
      proceeded = 0;
      work_share_open(c.share);
      call_game(&ctx, Trigger_main);
      EXPECT_EQ(work_share_spent(), !c.whole);
      if (c.whole) EXPECT_EQ(proceeded, uint64_t{c.banks} * c.actors);
      if (!c.whole) EXPECT_LT(proceeded, uint64_t{c.banks} * c.actors);
      if (frame == 0) first_frame = proceeded;
      EXPECT_EQ(proceeded, first_frame);
    }
  }
  remove_game_double(&ssTrigProceedActor);
  work_share_open();
}

TEST_F(TriggerWalkTest, ActorWalkAdvancesOnlyListsStartedByADetector) {
  put(Bank{.bank = 7, .det = false, .dly = false});
  const GuestAddr tw = trig_work_of(7);
  mem_write16(tw + trig_work::kNumActors, 4);
  const GuestAddr a = ActWork.get(7);
  struct Actor {
    uint32_t flags;
    int16_t act, deact;
  };
  const Actor actors[] = {{3, 2, -1}, {1, -1, 4}, {2, 0, 0}, {0, 1, 1}};
  for (uint32_t n = 0; n < 4; ++n) {
    mem_write32(a + actor_work::kBytes * n + actor_work::kRunFlags, actors[n].flags);
    mem_write16(a + actor_work::kBytes * n + actor_work::kActDetector, static_cast<uint16_t>(actors[n].act));
    mem_write16(a + actor_work::kBytes * n + actor_work::kDeactDetector, static_cast<uint16_t>(actors[n].deact));
  }
  // Advancing actor 0's first list starts its second: the flags are read again.
  doubles.stub("ssTrigProceedActor", [&](Ctx* c, test::RecordedCall&) {
    seen.push_back("act " + std::to_string(c->a0()) + " list " + std::to_string(c->a1()));
    if (c->a0() == 0) mem_write16(a + actor_work::kDeactDetector, 9);
  });
  call_game(&ctx, Trigger_main);
  EXPECT_EQ(seen, (Names{"act 0 list 1", "act 0 list 2", "act 2 list 2"}));
}

TEST_F(TriggerWalkTest, DelayedEnableWalkReadsTheRingOnce) {
  put(Bank{.bank = 7, .det = false, .act = false});
  numMaxDECount.set(7, 5);
  ssDERingFront.set(7, 3);
  ssDERingRear.set(7, 1);
  doubles.stub("ssTrigExecDelayEnable", [&](Ctx* c, test::RecordedCall&) {
    seen.push_back("dly " + std::to_string(c->a0()));
    ssDERingRear.set(7, 2);  // a request queued meanwhile waits for the next walk
  });
  call_game(&ctx, Trigger_main);
  EXPECT_EQ(seen, (Names{"dly 3", "dly 4", "dly 0"}));
  seen.clear();
  ssDERingFront.set(7, 9);  // outside the ring: passed over
  call_game(&ctx, Trigger_main);
  EXPECT_TRUE(seen.empty());
}

// ---- Detectors and lists, with the real trigger engine --------------------------------------

constexpr uint32_t kBank = 7;
constexpr uint16_t kFlag = 40;
constexpr GuestAddr kAlwaysArea = 0x018D8868;

std::vector<uint8_t> marker(uint8_t level, std::vector<uint8_t> tail = {0xFE, 0xFF}) {
  std::vector<uint8_t> v{0x2F, 0x01, level};  // 303: CamSetNowDOFLevel(level)
  for (uint8_t b : tail) v.push_back(b);
  return v;
}
// The global flag kFlag set.
const std::vector<uint8_t> kFlagCondition = {0, 0, 0, 1, kFlag, 0, 1, 254};

// A detector with an area that always holds.
test::TriggerDetectorSpec always(uint8_t act_mode, std::vector<uint8_t> conds, std::vector<uint16_t> actors,
                                 std::vector<uint16_t> children = {}) {
  test::TriggerDetectorSpec d;
  d.act_mode = act_mode;
  d.area = {5};
  d.num_conds = conds.empty() ? 0 : 1;
  d.conds = std::move(conds);
  d.actors = std::move(actors);
  d.children = std::move(children);
  return d;
}
test::TriggerActorSpec lists(std::vector<uint8_t> activate, std::vector<uint8_t> deactivate = {0xFE, 0xFF}) {
  test::TriggerActorSpec a;
  a.num_activate = 1;
  a.activate = std::move(activate);
  a.num_deactivate = 1;
  a.deactivate = std::move(deactivate);
  return a;
}

class TriggerDriverTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    mem_write32(kAreaJumpTable + 4 * 5, kAlwaysArea);
    gNextTicksInterval = 1;
    anim_play_slow = 100;
    set_bank(kBank, 1, 1, 1, 1, 0);
    doubles.stub("CamSetNowDOFLevel", [this](Ctx* c, test::RecordedCall&) {
      std::string m = "m";
      m += std::to_string(c->a0());
      seen.push_back(m);
    });
    doubles.stub(ssTrigProceedDetector, "ssTrigProceedDetector", [this](Ctx* c, test::RecordedCall&) {
      const uint32_t det = c->a0();
      ssTrigProceedDetector(c);
      seen.push_back("d" + std::to_string(det) + ":" + std::to_string(c->v0()));
    });
  }
  void init(const test::TriggerBlockSpec& spec) {
    test::write_trigger_block(kBank, spec);
    ctx.set_a0(kBank);
    call_game(&ctx, Trigger_init);
  }
  // Detector 0 edge with child 1, detector 2 level; actors 0, 1, 2 with lists marked 10 + n
  // (activate) and 20 + n (deactivate); actor 2's activate list waits.
  test::TriggerBlockSpec tree() {
    test::TriggerBlockSpec spec;
    spec.roots = {0, 2};
    spec.detectors = {always(0, kFlagCondition, {0}, {1}), always(0, {}, {1}), always(1, kFlagCondition, {2})};
    spec.actors = {
        lists(marker(10), marker(20)),
        lists(marker(11), marker(21)),
        lists(marker(12, {0xBC, 0x02, 100, 0, 0, 0, 0xFE, 0xFF}), marker(22)),  // then 700: 100 frames
    };
    return spec;
  }
  void set_flag(bool on) { GlobalEventFlag.set(kFlag >> 3, on ? 1u << (kFlag & 7) : 0); }
  GuestAddr detector(uint32_t n) const { return DetWork.get(kBank) + detector_work::kBytes * n; }
  GuestAddr actor(uint32_t n) const { return ActWork.get(kBank) + actor_work::kBytes * n; }
  uint32_t execute_actor(GuestAddr cell, uint32_t n, uint32_t mode) {
    call_game_args(&ctx, ssTrigExecuteActor, cell, n, mode, kBank);
    return ctx.v0();
  }

  test::GameDoubles doubles;
  test::HeapDouble heap{doubles};
  Names seen;
};

TEST_F(TriggerDriverTest, EdgeAndLevelDetectorsStartTheirActorsLists) {
  init(tree());
  const std::vector<std::pair<bool, Names>> frames = {
      {true, {"d0:1", "d1:1", "d2:1", "m10", "m11", "m12"}},
      {true, {"d0:0", "d1:0", "d2:1", "m12"}},
      {true, {"d0:0", "d1:0", "d2:1", "m12"}},
      {false, {"d0:2", "d2:2", "m20", "m22"}},
      {false, {"d0:0", "d2:2", "m22"}},
  };
  int frame = 0;
  for (const auto& [flag, expected] : frames) {
    SCOPED_TRACE(++frame);
    set_flag(flag);
    seen.clear();
    call_game(&ctx, Trigger_main);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  // The released parent's child keeps its state; actor 2's activate list still waits.
  EXPECT_EQ(mem_read8(detector(0) + detector_work::kState), 0u);
  EXPECT_EQ(mem_read8(detector(1) + detector_work::kState), 1u);
  EXPECT_EQ(mem_read32(actor(0) + actor_work::kRunFlags), 0u);
  EXPECT_EQ(mem_read32(actor(1) + actor_work::kRunFlags), 0u);
  EXPECT_EQ(mem_read32(actor(2) + actor_work::kRunFlags), 1u);
  EXPECT_EQ(mem_read16(actor(2) + actor_work::kActDetector), 2u);
  EXPECT_NE(mem_read32(actor(2) + actor_work::kActivate + act_cmd_state::kWaitCell), 0xFFFFFFFFu);
}

TEST_F(TriggerDriverTest, ExecuteActorStartsOnceAndReportsTheEnd) {
  init(tree());
  const GuestAddr cell = 0x00700000;
  mem_write32(cell, 0xFFFFFFFFu);
  EXPECT_EQ(execute_actor(cell, 0, 1), 1u);  // ends at its first advance
  EXPECT_EQ(mem_read32(cell), 0xFFFFFFFFu);
  EXPECT_EQ(seen, Names{"m10"});
  EXPECT_EQ(mem_read32(actor(0) + actor_work::kRunFlags), 0u);
  EXPECT_EQ(mem_read16(actor(0) + actor_work::kActDetector), 0xFFFFu);

  seen.clear();
  EXPECT_EQ(execute_actor(cell, 2, 1), 0u);  // waits
  EXPECT_EQ(mem_read32(cell), 1u);
  EXPECT_EQ(execute_actor(cell, 2, 1), 0u);  // advanced, not restarted
  EXPECT_EQ(seen, Names{"m12"});
  // Started by -1: the driver does not advance it.
  const GuestAddr wait = actor(2) + actor_work::kActivate + act_cmd_state::kWaitCell;
  const uint32_t count = mem_read32(wait);
  seen.clear();
  call_game(&ctx, Trigger_main);
  EXPECT_EQ(mem_read32(wait), count);

  // Numbers outside the bank: the run ends at once.
  mem_write32(cell, 0xFFFFFFFFu);
  test::LogCapture log;
  EXPECT_EQ(execute_actor(cell, 3, 1), 1u);
  EXPECT_EQ(mem_read32(cell), 0xFFFFFFFFu);
}

TEST_F(TriggerDriverTest, ProceedActorNotesTheListInCurActInfo) {
  init(tree());
  call_game_args(&ctx, ssTrigRunActor, 0, 1, 2, kBank);
  call_game_args(&ctx, ssTrigProceedActor, 0x10001, 2, kBank);
  EXPECT_EQ(mem_read32(cur_act_info::kAddr + cur_act_info::kMode), 2u);
  EXPECT_EQ(mem_read16(cur_act_info::kAddr + cur_act_info::kActor), 1u);
  EXPECT_EQ(mem_read16(cur_act_info::kAddr + cur_act_info::kBank), kBank);
  EXPECT_EQ(seen, Names{"m21"});
  EXPECT_EQ(mem_read32(actor(1) + actor_work::kRunFlags), 0u);
  const GuestAddr s = actor(1) + actor_work::kDeactivate;
  EXPECT_EQ(mem_read32(s + act_cmd_state::kCursor), mem_read32(s + act_cmd_state::kListOffset) + 1);
  call_game_args(&ctx, ssTrigGetCurActInfo, 0x00700000);
  EXPECT_EQ(mem_read32(0x00700000), 2u);
  EXPECT_EQ(mem_read32(0x00700004), 1u | (kBank << 16));
}

TEST_F(TriggerDriverTest, RunActorRewindsAndOtherModesOnlySetFlags) {
  init(tree());
  const GuestAddr a = actor(0);
  const GuestAddr s = a + actor_work::kActivate;
  mem_write32(a + actor_work::kRunFlags, 1);
  mem_write32(s + act_cmd_state::kCursor, 99);
  mem_write32(s + act_cmd_state::kWaitCell, 5);
  mem_write8(s + act_cmd_state::kBlockDepth, 3);
  call_game_args(&ctx, ssTrigRunActor, 0x12345, 0, 1, kBank);  // a running list is rewound
  EXPECT_EQ(mem_read32(s + act_cmd_state::kCursor), mem_read32(s + act_cmd_state::kListOffset) + 1);
  EXPECT_EQ(mem_read32(s + act_cmd_state::kWaitCell), 0xFFFFFFFFu);
  EXPECT_EQ(mem_read8(s + act_cmd_state::kBlockDepth), 0u);
  EXPECT_EQ(mem_read16(a + actor_work::kActDetector), 0x2345u);

  mem_write32(s + act_cmd_state::kCursor, 99);
  const uint32_t deact = mem_read16(a + actor_work::kDeactDetector);
  call_game_args(&ctx, ssTrigRunActor, 4, 0, 3, kBank);
  EXPECT_EQ(mem_read32(a + actor_work::kRunFlags), 3u);
  EXPECT_EQ(mem_read32(s + act_cmd_state::kCursor), 99u);
  EXPECT_EQ(mem_read16(a + actor_work::kActDetector), 0x2345u);
  EXPECT_EQ(mem_read16(a + actor_work::kDeactDetector), deact);

  // Cancelling: rewound, bit cleared, the rest left.
  mem_write32(s + act_cmd_state::kWaitCell, 5);
  call_game_args(&ctx, ssTrigCancelActor, 0, 1, kBank);
  EXPECT_EQ(mem_read32(a + actor_work::kRunFlags), 2u);
  EXPECT_EQ(mem_read32(s + act_cmd_state::kCursor), mem_read32(s + act_cmd_state::kListOffset) + 1);
  EXPECT_EQ(mem_read32(s + act_cmd_state::kWaitCell), 5u);

  // Actor numbers outside the bank change nothing.
  call_game_args(&ctx, ssTrigRunActor, 0, 3, 1, kBank);
  call_game_args(&ctx, ssTrigCancelActor, 3, 1, kBank);
  call_game_args(&ctx, ssTrigProceedActor, 3, 1, kBank);
  EXPECT_TRUE(seen.empty());
}

TEST_F(TriggerDriverTest, DetectorNumbersOutsideTheBankArePassedOver) {
  test::TriggerBlockSpec spec = tree();
  spec.roots = {7, 0xFFFF, 0};
  spec.detectors[0].actors = {0, 9};
  init(spec);
  set_flag(true);
  call_game(&ctx, Trigger_main);
  EXPECT_EQ(seen, (Names{"d0:1", "d1:1", "m10", "m11"}));  // no record: nothing to proceed
}

// A chain of child lists is walked to its end however deep it goes (each level a detector the
// walk proceeds for the first time), and each list that holds part of the chain goes on after
// it: detector 0's second child, then the second root.
TEST_F(TriggerDriverTest, AChainOfChildListsIsWalkedToItsEnd) {
  constexpr uint16_t kDepth = 5000;
  test::TriggerBlockSpec spec;
  spec.roots = {0, kDepth};
  for (uint16_t n = 0; n < kDepth; ++n) spec.detectors.push_back(always(1, {}, {}, {static_cast<uint16_t>(n + 1)}));
  spec.detectors.back().children.clear();
  spec.detectors[0].children.push_back(kDepth + 1);
  spec.detectors.push_back(always(1, {}, {}, {}));
  spec.detectors.push_back(always(1, {}, {}, {}));
  init(spec);
  Names walk;
  for (uint32_t n = 0; n < kDepth; ++n) walk.push_back("d" + std::to_string(n) + ":1");
  walk.push_back("d" + std::to_string(kDepth + 1) + ":1");
  walk.push_back("d" + std::to_string(kDepth) + ":1");
  for (int frame = 0; frame < 2; ++frame) {
    seen.clear();
    call_game(&ctx, Trigger_main);
    EXPECT_EQ(seen, walk);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
}

// Child lists that name their own detector again, or lead back to a parent, proceed each
// detector once a walk; every frame's walk proceeds them again.
TEST_F(TriggerDriverTest, AWalkProceedsEachDetectorOnce) {
  struct Case {
    const char* what;
    std::vector<uint16_t> roots;
    std::vector<std::vector<uint16_t>> children;
    Names walk;
  };
  const Case cases[] = {
      {"a list naming its detector twice", {0}, {{0, 0}}, {"d0:1"}},
      {"a child leading back to its parent", {0}, {{1}, {0, 2}, {}}, {"d0:1", "d1:1", "d2:1"}},
      {"a root named twice", {1, 0, 1}, {{1}, {}}, {"d1:1", "d0:1"}},
      {"a detector outside the bank, named twice", {5, 5, 0}, {{}}, {"d0:1"}},  // no record: nothing proceeded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TriggerBlockSpec spec;
    spec.roots = c.roots;
    for (const auto& children : c.children) spec.detectors.push_back(always(1, {}, {}, children));
    init(spec);
    for (int frame = 0; frame < 2; ++frame) {
      seen.clear();
      call_game(&ctx, Trigger_main);
      EXPECT_EQ(seen, c.walk);
      EXPECT_EQ(ctx.sp(), kStackTop);
    }
  }
}

// Root lists are as long as their 16-bit count: a bank of 5,000 root detectors proceeds every
// one of them in every frame.
TEST_F(TriggerDriverTest, EveryRootDetectorOfALongListIsProceeded) {
  constexpr uint16_t kRoots = 5000;
  test::TriggerBlockSpec spec;
  for (uint16_t n = 0; n < kRoots; ++n) {
    spec.roots.push_back(n);
    spec.detectors.push_back(always(1, {}, {}));
  }
  test::TriggerBlockPlace at;
  at.other = 0x00204003;
  at.detector = 0x00208005;
  at.actor = 0x00280007;
  test::write_trigger_block(kBank, spec, at);
  ctx.set_a0(kBank);
  call_game(&ctx, Trigger_init);
  for (int frame = 0; frame < 2; ++frame) {
    seen.clear();
    call_game(&ctx, Trigger_main);
    ASSERT_EQ(seen.size(), kRoots);
    EXPECT_EQ(seen.front(), "d0:1");
    EXPECT_EQ(seen.back(), "d4999:1");
    EXPECT_EQ(mem_read8(detector(kRoots - 1) + detector_work::kState), 1u);
  }
}

// Child lists that all name one list of 65,535 entries (detectors 0, 1, 2, ... in turn), under
// 32,768 detectors that hold: each detector the walk proceeds for the first time leads into
// the list again, which the data would have read 2^31 times. The entries take from the frame's
// work share: the walk ends where the share is spent, at the same detector in every frame, and
// a larger share goes further.
TEST_F(TriggerDetectorWalk, ListsNamingOneListOverAndOverEndWhereTheShareIsSpent) {
  constexpr uint32_t kBankNo = 7, kDetectors = 0x8000;
  constexpr GuestAddr kWorkArea = 0x00700000, kList = 0x00900000;
  DetWork.set(kBankNo, kWorkArea);
  mem_write16(trig_work_of(kBankNo) + trig_work::kNumDetectors, static_cast<uint16_t>(kDetectors));
  for (uint32_t n = 0; n < kDetectors; ++n) {
    const GuestAddr d = kWorkArea + detector_work::kBytes * n;
    mem_write8(d + detector_work::kState, 1);
    mem_write32(d + detector_work::kChildList, kList);
    mem_write16(d + detector_work::kNumChildren, 0xFFFF);
  }
  for (uint32_t k = 0; k < 0xFFFF; ++k) {
    mem_write8(kList + 2 * k, static_cast<uint8_t>(k % kDetectors));
    mem_write8(kList + 2 * k + 1, static_cast<uint8_t>((k % kDetectors) >> 8));
  }
  uint64_t proceeded = 0;
  install_game_double(&ssTrigProceedDetector, [&](Ctx* c) {
    ++proceeded;
    c->set_v0(0);
  });
  auto frame = [&](uint64_t share) {
    proceeded = 0;
    work_share_open(share);
    call_game_args(&ctx, ssTrigProcDetRecur, 1, kList, kBankNo);
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(ctx.sp(), kStackTop);
    return proceeded;
  };
  const uint64_t first = frame(uint64_t{1} << 20);
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, kDetectors);
  EXPECT_EQ(frame(uint64_t{1} << 20), first);
  EXPECT_GT(frame(uint64_t{1} << 24), first);
  remove_game_double(&ssTrigProceedDetector);
  work_share_open();
}

// A detector whose tests the share ends part way (its condition list a hundred thousand bytes
// long) says nothing that frame: an edge detector that held keeps its state and starts no
// deactivate list; with a whole share its conditions are read to their end and it holds on.
TEST_F(TriggerDriverTest, ADetectorTheShareCutsKeepsItsState) {
  std::vector<uint8_t> conds(100000, 100);
  for (uint8_t b : kFlagCondition) conds.push_back(b);
  test::TriggerBlockSpec spec;
  spec.roots = {0};
  spec.detectors = {always(0, conds, {0})};
  spec.actors = {lists(marker(10), marker(20))};
  init(spec);
  set_flag(true);
  mem_write8(detector(0) + detector_work::kState, 1);
  for (uint64_t share : {uint64_t{50000}, kWorkShareUnits}) {
    SCOPED_TRACE(share);
    work_share_open(share);
    call_game_args(&ctx, ssTrigProceedDetector, 0, kBank);
    EXPECT_EQ(ctx.v0(), 0u);
    EXPECT_EQ(mem_read8(detector(0) + detector_work::kState), 1u);
  }
}

// A detector's actors take from the share as they are started: with the share spent part way,
// the first actors' lists are started and the rest are left as they were.
TEST_F(TriggerDriverTest, ADetectorsActorsStartUntilTheShareIsSpent) {
  test::TriggerBlockSpec spec;
  spec.roots = {0};
  std::vector<uint16_t> actors;
  for (uint16_t n = 0; n < 200; ++n) {
    actors.push_back(n);
    spec.actors.push_back(lists(marker(static_cast<uint8_t>(n))));
  }
  spec.detectors = {always(0, {}, actors)};
  init(spec);
  auto started = [&] {
    uint32_t n = 0;
    for (uint32_t a = 0; a < 200; ++a) n += (mem_read32(actor(a) + actor_work::kRunFlags) & 1u) != 0;
    return n;
  };
  work_share_open(2000);
  call_game_args(&ctx, ssTrigRunActors, 0, 1, kBank);
  const uint32_t cut = started();
  EXPECT_GT(cut, 0u);
  EXPECT_LT(cut, 200u);
  EXPECT_EQ(mem_read32(actor(cut) + actor_work::kRunFlags) & 1u, 0u);
  work_share_open();
  call_game_args(&ctx, ssTrigRunActors, 0, 1, kBank);
  EXPECT_EQ(started(), 200u);
}

// 1200 with actor n and mode 1, then the end.
std::vector<uint8_t> run_actor(uint16_t n) {
  return {0xB0, 0x04, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 1, 0xFE, 0xFF};
}

TEST_F(TriggerDriverTest, AListRunningItselfThroughOthersIsNotRestarted) {
  test::TriggerBlockSpec spec;
  spec.actors = {lists(run_actor(1)), lists(run_actor(0))};
  init(spec);
  test::LogCapture log;
  const GuestAddr cell = 0x00700000;
  mem_write32(cell, 0xFFFFFFFFu);
  EXPECT_EQ(execute_actor(cell, 0, 1), 1u);
  EXPECT_EQ(log.count("actor 0 list 1 not run, it is running already"), 1);
  EXPECT_EQ(mem_read32(actor(0) + actor_work::kRunFlags), 0u);
  EXPECT_EQ(mem_read32(actor(1) + actor_work::kRunFlags), 0u);
  EXPECT_EQ(ctx.sp(), kStackTop);
}

// Lists run lists through 1200 as deep as the main thread's stack holds the interpreter's
// frames: a chain of 20 (past the 16 levels once allowed) and a chain of exactly that depth run
// to their end, and a chain one longer is cut at its last level.
TEST_F(TriggerDriverTest, AChainOfListsRunsAsDeepAsTheMainStackHoldsFrames) {
  ASSERT_EQ(kMaxRunActorDepth, static_cast<int>(kMainStackBytes / act_frame::kBytes));
  const uint16_t chain = static_cast<uint16_t>(kMaxRunActorDepth + 4);  // actors 0 .. chain - 1
  test::TriggerBlockSpec spec;
  for (uint16_t n = 0; n < chain; ++n) spec.actors.push_back(lists(n + 1 < chain ? run_actor(n + 1) : marker(99)));
  init(spec);
  const GuestAddr cell = 0x00700000;
  struct Case {
    uint16_t first;  // the chain runs from this actor to the last
    bool cut;
  };
  for (const Case& c : {Case{static_cast<uint16_t>(chain - 20), false}, Case{4, false}, Case{3, true}}) {
    SCOPED_TRACE(c.first);
    seen.clear();
    mem_write32(cell, 0xFFFFFFFFu);
    test::LogCapture log;
    EXPECT_EQ(execute_actor(cell, c.first, 1), 1u);
    EXPECT_EQ(ctx.sp(), kStackTop);
    if (c.cut) {
      EXPECT_TRUE(seen.empty());
      EXPECT_EQ(log.count("actor " + std::to_string(chain - 1) + " not run, lists nested " +
                          std::to_string(kMaxRunActorDepth) + " deep"),
                1)
          << log.text();
    } else {
      EXPECT_EQ(seen, Names{"m99"});
      EXPECT_EQ(log.count("not run"), 0);
    }
  }
}

// ---- Lists of millions of commands ----------------------------------------------------------

// Lists that the frame's work share ends: every command a run reads takes from it, a command
// that runs another list pays for that list's commands too, so a frame of them ends where the
// share is spent, its lists waiting where they stopped.
class ActorListShare : public TriggerDriverTest {
 protected:
  static constexpr GuestAddr kLists = 0x00800000;
  static constexpr uint32_t kNoOps = 4'000'000;
  static constexpr uint16_t kActors = 17;
  void SetUp() override {
    TriggerDriverTest::SetUp();
    test::TriggerBlockSpec spec;
    for (uint16_t n = 0; n < kActors; ++n) spec.actors.push_back(lists(marker(static_cast<uint8_t>(n))));
    init(spec);
  }
  // Writes a list at `at` and points the activate list of each of `actors` at it.
  void shared_list(GuestAddr at, const std::vector<uint8_t>& list, std::vector<uint16_t> actors) {
    guest_write_bytes(at, list.data(), list.size());
    const GuestAddr base = ActData.get(kBank);
    for (uint16_t n : actors)
      mem_write32(actor(n) + actor_work::kActivate + act_cmd_state::kListOffset, at - base - 1);
  }
  static std::vector<uint8_t> no_ops(uint32_t count, std::vector<uint8_t> tail) {
    std::vector<uint8_t> v;
    v.reserve(2 * size_t{count} + tail.size());
    for (uint32_t i = 0; i < count; ++i) v.insert(v.end(), {0x40, 0x06});  // 1600
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  }
  static GuestAddr cell(uint16_t n) { return 0x00700000 + 4 * n; }
};

// The frames that ran for seconds or hours, each spending the frame's whole share: 16 lists of 4
// million no-op commands; one list that runs a list of 4 million no-op commands 16 times; 1 MiB
// of run-actor commands, all 17 actors' lists one list naming the others in turn (each of its
// commands runs a list of the same commands, as deep as the stack holds runs). Each frame ends
// where the share is spent, its lists waiting, and the judges of the measuring build find no
// work its takes do not pay for (its time is reported).
class HostileSweepActorLists : public ActorListShare {};

TEST_F(HostileSweepActorLists, AFrameOfListsOfMillionsOfCommandsEndsWhereTheShareIsSpent) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  std::vector<uint8_t> run_actors;
  for (uint32_t i = 0; run_actors.size() + 7 < (1u << 20); ++i) {
    const std::vector<uint8_t> c = run_actor(static_cast<uint16_t>(1 + i % (kActors - 1)));
    run_actors.insert(run_actors.end(), c.begin(), c.end() - 2);  // the command, its end left off
  }
  run_actors.insert(run_actors.end(), {0xFE, 0xFF});
  std::vector<uint8_t> sixteen_runs;
  for (int i = 0; i < 16; ++i) sixteen_runs.insert(sixteen_runs.end(), {0xB0, 0x04, 1, 0, 1});
  sixteen_runs.insert(sixteen_runs.end(), {0xFE, 0xFF});
  struct Case {
    const char* what;
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint16_t>>> lists;  // a list and its actors
    std::vector<uint16_t> run;  // the actors the frame runs
  };
  std::vector<uint16_t> sixteen;
  for (uint16_t n = 0; n < 16; ++n) sixteen.push_back(n);
  std::vector<uint16_t> all = sixteen;
  all.push_back(16);
  const Case cases[] = {
      {"16 lists of no-op commands", {{no_ops(kNoOps, {0xFE, 0xFF}), sixteen}}, sixteen},
      {"a list running a list of no-op commands 16 times", {{sixteen_runs, {0}}, {no_ops(kNoOps, {0xFE, 0xFF}), {1}}}, {0}},
      {"1 MiB of run-actor commands", {{run_actors, all}}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuestAddr at = kLists;
    for (const auto& [list, actors] : c.lists) {
      shared_list(at, list, actors);
      at += static_cast<GuestAddr>(list.size() + 16);
    }
    for (uint16_t n : c.run) mem_write32(cell(n), 0xFFFFFFFFu);
    test::LogCapture log;
    work_share_open();
    test::FrameJudged judged;
    uint32_t last = 1;
    for (uint16_t n : c.run) last = execute_actor(cell(n), n, 1);
    EXPECT_EQ(last, 0u);  // the last list run waits where the share stopped it
    EXPECT_EQ(judged.finding(), "");
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(ctx.sp(), kStackTop);
    std::printf("[ frame    ] %s: %.3f s of the thread's time, the share spent\n", c.what, judged.seconds());
  }
  work_share_open();
}

// A list that runs another list the share cuts waits with it: frame after frame the inner list
// goes on from where it stopped, each of its commands once, and both end, the marker after the
// inner list's commands seen once for each of the 16 runs and the outer list's own after them.
TEST_F(ActorListShare, ANestedListTheShareCutsGoesOnInTheNextFramesAndEnds) {
  std::vector<uint8_t> outer;
  for (int i = 0; i < 16; ++i) outer.insert(outer.end(), {0xB0, 0x04, 1, 0, 1});
  const std::vector<uint8_t> end = marker(77);
  outer.insert(outer.end(), end.begin(), end.end());
  shared_list(kLists, outer, {0});
  shared_list(kLists + 0x100, no_ops(100'000, marker(99)), {1});
  mem_write32(cell(0), 0xFFFFFFFFu);
  const uint64_t share = 500'000;  // a fraction of one run of the inner list's commands
  int frames = 0;
  uint32_t done = 0;
  while (done == 0 && frames < 200) {
    work_share_open(share);
    done = execute_actor(cell(0), 0, 1);
    ++frames;
  }
  work_share_open();
  EXPECT_EQ(done, 1u);
  EXPECT_GT(frames, 16);
  Names expected(16, "m99");
  expected.push_back("m77");
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(mem_read32(actor(0) + actor_work::kRunFlags) & 1u, 0u);
  EXPECT_EQ(mem_read32(actor(1) + actor_work::kRunFlags) & 1u, 0u);
}

// ---- Actor tables at their format's largest ----------------------------------------------------

// Every bank's actor table names one table of 65,535 records (the most a bank's 16-bit count
// allows), each running the lists a case gives, each list waiting 100 frames: the frame's actor
// walk reads every record of every bank and advances every running list, each record and each
// list advanced taking its cost, and the judges of the measuring build find no work its takes do
// not pay for (its time is reported). Idle records fit in the frame's share; 86 banks' 5.6
// million running lists, each at its cost out of the cache, are more than a share holds, so the
// walk ends where the share does, every record of the first banks reached.
class HostileSweepActorTables : public TriggerDriverTest {
 protected:
  static constexpr GuestAddr kTable = 0x01000000;
  static constexpr uint16_t kRecords = 0xFFFF;
};

TEST_F(HostileSweepActorTables, EveryBankOfTheLargestTablesIsWalkedWithinTheJudges) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  const std::vector<uint8_t> wait = {0xBC, 0x02, 100, 0, 0, 0, 0xFE, 0xFF};  // 700: 100 frames
  test::TriggerBlockSpec spec;
  spec.actors = {lists(wait, wait)};
  init(spec);
  struct Case {
    const char* what;
    uint32_t modes;  // the lists that run: bit 0 the activate list, bit 1 the deactivate list
    bool cut;        // the walk outgrows the frame's share
  };
  const Case cases[] = {
      {"no list running", 0, false},
      {"the activate lists running", 1, true},
      {"the deactivate lists running", 2, true},
      {"both lists running", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Actor 0 of the block, its lists started as the case says, copied to every record.
    const GuestAddr first = ActWork.get(kBank);
    mem_write32(first + actor_work::kRunFlags, 0);
    for (uint32_t mode = 1; mode <= 2; ++mode)
      if ((c.modes & mode) != 0) call_game_args(&ctx, ssTrigRunActor, 0, 0, mode, kBank);
    std::vector<uint8_t> record(actor_work::kBytes);
    guest_read_bytes(first, record.data(), record.size());
    for (uint32_t n = 0; n < kRecords; ++n) guest_write_bytes(kTable + actor_work::kBytes * n, record.data(), record.size());
    const GuestAddr lists_base = ActData.get(kBank);
    for (uint32_t b = 0; b < kBankCount; ++b) {
      set_bank(b, 1, 1, 1, 1, 0);
      DetData.set(b, 0);
      DlyEnaWork.set(b, 0);
      ActData.set(b, lists_base);
      ActWork.set(b, kTable);
      mem_write16(trig_work_of(b) + trig_work::kNumActors, kRecords);
    }
    work_share_open();
    test::FrameJudged judged;
    call_game(&ctx, Trigger_main);
    EXPECT_EQ(judged.finding(), "");
    EXPECT_EQ(work_share_spent(), c.cut);
    EXPECT_EQ(ctx.sp(), kStackTop);
    // The last record's running lists were advanced (the first bank's walk reached it): each
    // one's wait has begun, and goes on.
    const GuestAddr last = kTable + actor_work::kBytes * (kRecords - 1u);
    EXPECT_EQ(mem_read32(last + actor_work::kRunFlags), c.modes);
    for (uint32_t mode = 1; mode <= 2; ++mode) {
      if ((c.modes & mode) == 0) continue;
      const GuestAddr state = last + (mode == 1 ? actor_work::kActivate : actor_work::kDeactivate);
      EXPECT_NE(mem_read32(state + act_cmd_state::kWaitCell), 0xFFFFFFFFu) << "list " << mode;
    }
    std::printf("[ frame    ] %s: %.3f s of the thread's time\n", c.what, judged.seconds());
  }
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
