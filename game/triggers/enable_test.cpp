#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/functions.h"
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

constexpr int32_t kBank = 9;
constexpr GuestAddr kParts = 0x00400000;
constexpr uint32_t kPartCount = 8;
constexpr uint32_t kOn = 0xC0DE0010, kOff = kOn | 1;  // other bits belong to the model code

GuestAddr word_of(uint32_t object) { return model_parts::record(kParts, object) + model_part::kFlags; }

enum class Do { Set, Walk, Reset };
struct Step {
  Do what;
  uint32_t object = 0, mode = 0, delayed = 0;
  uint32_t word;  // the watched object's word +16 after the step
  uint16_t front, rear;
};
struct Scenario {
  const char* name;
  uint32_t watched;
  uint32_t start;  // the watched object's word before
  std::vector<Step> steps;
};

class TriggerEnableTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::TriggerBlockSpec spec;
    spec.num_delay_enable = 3;
    test::write_trigger_block(kBank, spec);
    ctx.set_a0(kBank);
    call_game(&ctx, Trigger_init);
    pModelPartsHeader.set(kBank, kParts);
    mem_write16(kParts + model_parts::kPartCount, kPartCount);
    for (uint32_t n = 0; n <= kPartCount; ++n) mem_write32(word_of(n), kOn);
  }
  void set_enable(uint32_t object, uint32_t mode, uint32_t delayed, int32_t bank = kBank) {
    ctx.set_a0(object);
    ctx.set_a1(mode);
    ctx.set_a2(delayed);
    ctx.set_a3(static_cast<uint32_t>(bank));
    call_game(&ctx, ssTrigSetEnable);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  uint32_t check(uint32_t object, int32_t bank = kBank) {
    ctx.set_a0(object);
    ctx.set_a1(static_cast<uint32_t>(bank));
    call_game(&ctx, ssTrigCheckEnable);
    return ctx.v0();
  }
  // One delayed-enable walk as the driver makes it: front to the rear read before the walk.
  void walk() {
    const uint32_t size = numMaxDECount.get(kBank), rear = ssDERingRear.get(kBank);
    for (uint32_t i = ssDERingFront.get(kBank); i != rear; i = (i + 1) % size) {
      ctx.set_a0(i);
      ctx.set_a1(kBank);
      call_game(&ctx, ssTrigExecDelayEnable);
    }
  }
  test::GameDoubles doubles;
  test::HeapDouble heap{doubles};
};

TEST_F(TriggerEnableTest, DelayedEnableScenarios) {
  const std::vector<Scenario> scenarios = {
      {"off then on before a walk: one request carries on", 1, kOff,
       {{Do::Set, 1, 0, 1, kOff, 0, 1},
        {Do::Set, 1, 1, 1, kOff, 0, 1},
        {Do::Walk, 0, 0, 0, kOff, 0, 1},
        {Do::Walk, 0, 0, 0, kOn, 1, 1}}},
      {"the same behind a visited request: queued twice, applied in order", 1, kOn,
       {{Do::Set, 2, 0, 1, kOn, 0, 1},
        {Do::Walk, 0, 0, 0, kOn, 0, 1},
        {Do::Set, 1, 0, 1, kOn, 0, 2},
        {Do::Set, 1, 1, 0x80000000u, kOn, 0, 3},
        {Do::Walk, 0, 0, 0, kOn, 1, 3},
        {Do::Walk, 0, 0, 0, kOn, 3, 3}}},
      {"delayed off, then on at once: cancelled, removed without effect", 1, kOff,
       {{Do::Set, 1, 0, 1, kOff, 0, 1},
        {Do::Set, 1, 1, 0, kOn, 0, 1},
        {Do::Walk, 0, 0, 0, kOn, 0, 1},
        {Do::Walk, 0, 0, 0, kOn, 1, 1}}},
      {"a ring of six is full after five; the sixth is lost", 5, kOn,
       {{Do::Set, 0, 0, 1, kOn, 0, 1},
        {Do::Set, 1, 0, 1, kOn, 0, 2},
        {Do::Set, 2, 0, 1, kOn, 0, 3},
        {Do::Set, 3, 0, 1, kOn, 0, 4},
        {Do::Set, 4, 0, 1, kOn, 0, 5},
        {Do::Set, 5, 0, 1, kOn, 0, 5},
        {Do::Walk, 0, 0, 0, kOn, 0, 5},
        {Do::Walk, 0, 0, 0, kOn, 5, 5}}},
      {"mode 0x101 at once is on; mode 3 at once changes nothing", 1, kOff,
       {{Do::Set, 1, 3, 0, kOff, 0, 0}, {Do::Set, 1, 0x101, 0, kOn, 0, 0}}},
      {"switch over at once twice; off on an object that is off", 1, kOn,
       {{Do::Set, 1, 2, 0, kOff, 0, 0},
        {Do::Set, 1, 2, 0, kOn, 0, 0},
        {Do::Set, 1, 0, 0, kOff, 0, 0},
        {Do::Set, 1, 0, 0, kOff, 0, 0}}},
      {"mode 7 is counted down and removed without effect", 1, kOn,
       {{Do::Set, 1, 7, 1, kOn, 0, 1}, {Do::Walk, 0, 0, 0, kOn, 0, 1}, {Do::Walk, 0, 0, 0, kOn, 1, 1}}},
      {"reset drops pending requests; objects keep their state", 1, kOn,
       {{Do::Set, 1, 0, 1, kOn, 0, 1},
        {Do::Set, 2, 0, 1, kOn, 0, 2},
        {Do::Walk, 0, 0, 0, kOn, 0, 2},
        {Do::Reset, 0, 0, 0, kOn, 0, 0},
        {Do::Walk, 0, 0, 0, kOn, 0, 0},
        {Do::Walk, 0, 0, 0, kOn, 0, 0}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    ctx.set_a0(kBank);
    call_game(&ctx, Trigger_reset);
    for (uint32_t n = 0; n < kPartCount; ++n) mem_write32(word_of(n), kOn);
    mem_write32(word_of(s.watched), s.start);
    int k = 0;
    for (const Step& st : s.steps) {
      SCOPED_TRACE(k++);
      if (st.what == Do::Set) set_enable(st.object, st.mode, st.delayed);
      if (st.what == Do::Walk) walk();
      if (st.what == Do::Reset) {
        ctx.set_a0(kBank);
        call_game(&ctx, Trigger_reset);
      }
      EXPECT_EQ(mem_read32(word_of(s.watched)), st.word);
      EXPECT_EQ(ssDERingFront.get(kBank), st.front);
      EXPECT_EQ(ssDERingRear.get(kBank), st.rear);
    }
  }
}

TEST_F(TriggerEnableTest, ChangedRequestKeepsItsPlaceAndTheRingLivesOnWhatWasPushed) {
  set_enable(0x10003, 0x200, 1);  // object and mode by their low bits
  const GuestAddr e = DlyEnaWork.get(kBank);
  EXPECT_EQ(mem_read16(e + delay_enable_req::kObjectNo), 3u);
  EXPECT_EQ(mem_read8(e + delay_enable_req::kReqMode), 0u);
  EXPECT_EQ(mem_read8(e + delay_enable_req::kCountdown), 1u);
  set_enable(3, 2, 1);
  EXPECT_EQ(mem_read8(e + delay_enable_req::kReqMode), 2u);
  EXPECT_EQ(ssDERingRear.get(kBank), 1u);
  // Cancelled requests of the object stay in the ring, whatever their countdown.
  walk();
  set_enable(4, 1, 1);
  set_enable(3, 1, 0);
  EXPECT_EQ(mem_read8(e + delay_enable_req::kReqMode), kReqCancelled);
  EXPECT_EQ(mem_read8(e + 4 + delay_enable_req::kReqMode), 1u);
}

// The pending requests a cancel or a change walks take their cost from the frame's work share
// first: a share that cannot give them cancels or changes none (a change then queues a request
// of its own, as for none found).
TEST_F(TriggerEnableTest, AWalkTheShareCannotGiveLeavesTheRingAsItWas) {
  const struct {
    const char* name;
    GuestFn walk;
    uint32_t mode;        // the change's mode (a3)
    uint32_t mode_after;  // the request's mode once the walk ran
  } walks[] = {
      {"cancel", ssTrigDE_DisableReq, 0, kReqCancelled},
      {"change", ssTrigDE_ChangeReq, 1, 1},
  };
  for (const auto& w : walks) {
    set_enable(3, 2, 1);
    const GuestAddr e = DlyEnaWork.get(kBank) + delay_enable_req::kBytes * ssDERingFront.get(kBank);
    for (const bool given : {false, true}) {
      SCOPED_TRACE(testing::Message() << w.name << (given ? ": the share gives it" : ": the share cannot"));
      work_share_open(given ? 1'000'000 : 1);
      ctx.set_a0(DlyEnaWork.get(kBank));
      ctx.set_a1(kBank);
      ctx.set_a2(3);
      ctx.set_a3(w.mode);
      ctx.set_v0(0xDEAD);
      call_game(&ctx, w.walk);
      EXPECT_EQ(work_share_spent(), !given);
      EXPECT_EQ(mem_read8(e + delay_enable_req::kReqMode), given ? w.mode_after : 2u);
      if (w.walk == ssTrigDE_ChangeReq) {
        EXPECT_EQ(ctx.v0(), given ? 1u : 0u);
      }
    }
    ctx.set_a0(kBank);
    call_game(&ctx, Trigger_reset);
  }
  work_share_open();
}

TEST_F(TriggerEnableTest, CheckEnableReadsOnlyTheOffBit) {
  mem_write32(word_of(2), 0xFFFFFFFE);
  mem_write32(word_of(3), 1);
  EXPECT_EQ(check(2), 1u);
  EXPECT_EQ(check(3), 0u);
  EXPECT_EQ(check(0x10002), 1u);  // the low 16 bits name the object
  // Guards: the part count, a bank without a table, a bank outside the tables.
  mem_write32(word_of(kPartCount), kOn);
  EXPECT_EQ(check(kPartCount), 0u);
  EXPECT_EQ(check(2, 10), 0u);
  EXPECT_EQ(check(2, 86), 0u);
  EXPECT_EQ(check(2, -1), 0u);
}

TEST_F(TriggerEnableTest, SwitchesOutsideThePartTableOrWithoutARingChangeNothing) {
  test::LogCapture log;
  mem_write32(word_of(kPartCount), kOn);
  set_enable(kPartCount, 0, 0);
  EXPECT_EQ(mem_read32(word_of(kPartCount)), kOn);
  set_enable(kPartCount, 0, 1);  // queued, and dropped when due
  walk();
  walk();
  EXPECT_EQ(mem_read32(word_of(kPartCount)), kOn);
  EXPECT_EQ(ssDERingFront.get(kBank), ssDERingRear.get(kBank));

  // Bank 10 has a part table but no ring.
  pModelPartsHeader.set(10, kParts);
  set_enable(1, 0, 1, 10);
  EXPECT_EQ(mem_read32(word_of(1)), kOn);
  EXPECT_EQ(ssDERingRear.get(10), 0u);
  EXPECT_EQ(log.count("bank 10 has no delayed-enable ring"), 1);
  set_enable(1, 0, 0, 10);  // at once works without a ring
  EXPECT_EQ(mem_read32(word_of(1)), kOff);
  for (int32_t bank : {86, -1}) {
    set_enable(1, 1, 0, bank);
    set_enable(1, 1, 1, bank);
    ctx.set_a0(0);
    ctx.set_a1(static_cast<uint32_t>(bank));
    call_game(&ctx, ssTrigExecDelayEnable);
  }
  EXPECT_EQ(mem_read32(word_of(1)), kOff);
}

// A ring or a part table at a null or small address is none: nothing is written into the
// kernel's memory, whether a due request is applied or a switch is set at once.
TEST_F(TriggerEnableTest, ARingOrPartTableInTheKernelsMemoryIsNone) {
  std::vector<uint8_t> low(kGameMemoryBase);
  const auto snapshot = [&] { std::memcpy(low.data(), guest_ram_ptr(0), low.size()); };
  const auto low_unchanged = [&] { return std::memcmp(low.data(), guest_ram_ptr(0), low.size()) == 0; };
  DlyEnaWork.set(kBank, 0x40);
  snapshot();
  ctx.set_a0(0);
  ctx.set_a1(kBank);
  call_game(&ctx, ssTrigExecDelayEnable);
  EXPECT_TRUE(low_unchanged());
  pModelPartsHeader.set(kBank, 0x10);
  mem_write16(0x10 + model_parts::kPartCount, kPartCount);
  snapshot();
  set_enable(1, 0, 0);
  set_enable(1, 2, 0);
  EXPECT_TRUE(low_unchanged());
}

}  // namespace
}  // namespace gm3::game
