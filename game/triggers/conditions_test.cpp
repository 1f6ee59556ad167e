#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/frame_judges.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

constexpr int32_t kBank = 14;
constexpr GuestAddr kSection = 0x00200003;  // an odd detector section
constexpr GuestAddr kDet = 0x00100000;      // the DetectorWork record
constexpr uint32_t kCondOffset = 0x21;      // the count byte's offset in the section

using Bytes = std::vector<uint8_t>;
constexpr uint8_t G = 253, E = 254;

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
void put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v);
  put16(b, v >> 16);
}
// Condition records, operands in the order of the data.
Bytes ev(uint8_t inv, uint8_t mode, std::vector<std::pair<uint16_t, uint8_t>> items) {
  Bytes b{0, inv, mode, static_cast<uint8_t>(items.size())};
  for (auto [flag, scope] : items) {
    put16(b, flag);
    b.push_back(scope);
  }
  return b;
}
Bytes anim(uint8_t inv, uint8_t flags, uint64_t key, uint32_t frame, uint16_t part, uint8_t chr) {
  Bytes b{1, inv, flags};
  put32(b, static_cast<uint32_t>(key));
  put32(b, static_cast<uint32_t>(key >> 32));
  put32(b, frame);
  put16(b, part);
  b.push_back(chr);
  return b;
}
Bytes en(uint8_t inv, uint8_t mode, std::vector<uint16_t> objs) {
  Bytes b{2, inv, mode, static_cast<uint8_t>(objs.size())};
  for (uint16_t o : objs) put16(b, o);
  return b;
}
Bytes pad(uint8_t inv, uint8_t mode, Bytes actions) {
  return Bytes{3, inv, mode, static_cast<uint8_t>(actions.size())} + actions;
}
Bytes var(uint8_t inv, uint16_t index, uint32_t value, uint8_t scope, uint8_t op) {
  Bytes b{4, inv};
  put16(b, index);
  put32(b, value);
  b.push_back(scope);
  b.push_back(op);
  return b;
}
Bytes look(uint8_t inv, uint8_t kind, uint8_t observer, uint16_t angle, uint16_t target) {
  Bytes b{5, inv, kind, observer};
  put16(b, angle);
  put16(b, target);
  return b;
}
Bytes hit(uint8_t inv, uint8_t mode, uint16_t attack, std::vector<uint16_t> ids) {
  Bytes b{6, inv, mode, static_cast<uint8_t>(ids.size())};
  put16(b, attack);
  for (uint16_t id : ids) put16(b, id);
  return b;
}
Bytes scene(uint8_t inv, uint8_t mode, std::vector<uint32_t> codes) {
  Bytes b{7, inv, mode, static_cast<uint8_t>(codes.size())};
  for (uint32_t c : codes) put32(b, c);
  return b;
}
Bytes stop(uint8_t inv, uint8_t mask) { return Bytes{8, inv, mask}; }
// A list whose last byte is missing (an item's high byte).
Bytes without_last(Bytes b) {
  b.pop_back();
  return b;
}

// Every test double answers (first argument & 1): odd operands hold, even ones fail.
const char* const kTests[] = {"ssTrigCheckEvent",   "asCheckAnimationFlamePassing_S", "ssTrigCheckEnable",
                              "ssTrigCheckInput",   "ssTrigCheckVariable",            "ssTrigLookAtCheck",
                              "ssTrigAttackHitCheck", "ssTrigCheckSceneDraw"};
const char* const kShort[] = {"ev", "anim", "en", "pad", "var", "look", "hit", "scene"};

class TriggerConditionsTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    DetData.set(kBank, kSection);
    for (size_t i = 0; i < 8; ++i) {
      const std::string shown = kShort[i];
      doubles.stub(kTests[i], [this, shown](Ctx* c, test::RecordedCall&) {
        seen.push_back(shown + " " + std::to_string(c->r64(kA0) & 0xFFFFFFFFu));
        c->set_v0(c->r64(kA0) & 1u);
      });
    }
  }
  // Writes the list after its count byte and evaluates it.
  uint32_t evaluate(const Bytes& list, uint8_t num_conds = 1) {
    mem_write8(kDet + detector_work::kNumConds, num_conds);
    mem_write32(kDet + detector_work::kCondOffset, kCondOffset);
    mem_write32(kDet + detector_work::kCursor, 0xC0C0);
    mem_write8(kSection + kCondOffset, num_conds);
    guest_write_bytes(kSection + kCondOffset + 1, list.data(), list.size());
    seen.clear();
    doubles.clear_calls();
    ctx.set_a0(kDet);
    ctx.set_a1(kBank);
    call_game(&ctx, ssTrigCheckConditions);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  uint32_t cursor() const { return mem_read32(kDet + detector_work::kCursor); }
  test::GameDoubles doubles;
  std::vector<std::string> seen;
};

struct Case {
  const char* name;
  Bytes list;
  uint32_t result;
  uint32_t read;  // bytes of the list read (the cursor ends at condOffset + 1 + read)
  std::vector<std::string> calls;
};

TEST_F(TriggerConditionsTest, ListsAsTable) {
  const Bytes every_type = ev(0, 2, {{4, 1}, {6, 0}}) + anim(0, 5, 9, 3, 2, 1) + en(0, 0, {5, 6, 7}) +
                           pad(0, 2, {1, 3}) + var(0, 5, 10, 1, 3) + look(0, 1, 3, 90, 5) +
                           hit(0, 1, 0x1234, {5, 7}) + scene(0, 1, {1, 3, 5}) + stop(0, 1);
  const Case cases[] = {
      {"list end alone", {E}, 0, 1, {}},
      {"group end then list end", {G, E}, 0, 1, {}},
      {"fixed type holds", var(0, 5, 10, 1, 3) + Bytes{E}, 1, 11, {"var 5"}},
      {"fixed type fails", var(0, 4, 10, 1, 3) + Bytes{E}, 0, 11, {"var 4"}},
      {"invert", var(1, 4, 10, 1, 3) + Bytes{E}, 1, 11, {"var 4"}},
      {"invert uses bit 0 only", var(2, 4, 10, 1, 3) + Bytes{E}, 0, 11, {"var 4"}},
      {"all mode stops at the failing item", en(0, 0, {5, 6, 7}) + Bytes{E}, 0, 11, {"en 5", "en 6"}},
      {"all mode holds", en(0, 0, {5, 7}) + Bytes{E}, 1, 9, {"en 5", "en 7"}},
      {"any mode stops at the holding item", en(0, 1, {5, 6, 7}) + Bytes{E}, 1, 11, {"en 5"}},
      {"any mode fails", en(0, 1, {4, 6, 8}) + Bytes{E}, 0, 11, {"en 4", "en 6", "en 8"}},
      {"type 0's any bit is 2", ev(0, 1, {{4, 1}, {5, 1}}) + Bytes{E}, 0, 11, {"ev 4"}},
      {"type 0 any mode", ev(0, 2, {{4, 1}, {5, 1}}) + Bytes{E}, 1, 11, {"ev 4", "ev 5"}},
      {"type 3's any bit is 2", pad(0, 1, {2, 3}) + Bytes{E}, 0, 7, {"pad 2"}},
      {"type 6 any bit 1", hit(0, 1, 0xFFFF, {4, 5, 6}) + Bytes{E}, 1, 13, {"hit 4", "hit 5"}},
      {"type 7 all", scene(0, 0, {1, 3}) + Bytes{E}, 1, 13, {"scene 1", "scene 3"}},
      {"count 0 at the start fails", en(0, 0, {}) + Bytes{E}, 0, 5, {}},
      {"count 0 after a holding condition holds", var(0, 5, 0, 1, 1) + en(0, 0, {}) + Bytes{E}, 1, 15, {"var 5"}},
      {"A fails, B holds", var(0, 4, 0, 1, 1) + Bytes{G} + var(0, 5, 0, 1, 1) + Bytes{E}, 1, 22, {"var 4", "var 5"}},
      {"A holds, B unread", var(0, 5, 0, 1, 1) + Bytes{G} + var(0, 4, 0, 1, 1) + Bytes{E}, 1, 11, {"var 5"}},
      {"A fails, B skipped, C decides",
       var(0, 4, 0, 1, 1) + var(0, 5, 0, 1, 1) + Bytes{G} + var(0, 6, 0, 1, 1) + Bytes{E}, 0, 32, {"var 4", "var 6"}},
      {"A fails, empty group ends", var(0, 4, 0, 1, 1) + Bytes{G, G} + var(0, 5, 0, 1, 1) + Bytes{E}, 0, 12,
       {"var 4"}},
      {"unknown types are one byte each", Bytes{9, 100, 252, 255, E}, 0, 5, {}},
      {"unknown types change nothing", var(0, 5, 0, 1, 1) + Bytes{9, 255, E}, 1, 13, {"var 5"}},
      {"stepping over every type", var(0, 4, 0, 1, 1) + every_type + Bytes{G} + var(0, 7, 0, 1, 1) + Bytes{E},
       1, static_cast<uint32_t>(10 + every_type.size() + 1 + 10 + 1), {"var 4", "var 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(evaluate(c.list), c.result);
    EXPECT_EQ(cursor(), kCondOffset + 1 + c.read);
    EXPECT_EQ(seen, c.calls);
  }
  // A list of one group holding every type: the list end returns it.
  TrgCharStopFlag.set(0);
  EXPECT_EQ(evaluate(ev(0, 2, {{5, 1}}) + anim(0, 5, 9, 3, 2, 1) + en(0, 0, {5, 7}) + pad(0, 2, {1}) +
                     var(0, 5, 10, 1, 3) + look(0, 1, 3, 90, 5) + hit(0, 0, 0x1234, {5, 7}) + scene(0, 1, {1}) +
                     stop(0, 1) + Bytes{E}),
            1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"ev 5", "anim 9", "en 5", "en 7", "pad 1", "var 5", "look 1", "hit 5",
                                            "hit 7", "scene 1"}));
}

TEST_F(TriggerConditionsTest, NoConditionsHoldWithoutReading) {
  EXPECT_EQ(evaluate({4, 0, 0}, 0), 1u);
  EXPECT_EQ(cursor(), 0xC0C0u);
  EXPECT_TRUE(seen.empty());
  // Any count but 0 only says that there are conditions.
  EXPECT_EQ(evaluate(var(0, 5, 0, 1, 1) + var(0, 7, 0, 1, 1) + Bytes{E}, 1), 1u);
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(TriggerConditionsTest, ControlStopBits) {
  for (uint32_t flags : {0u, 1u, 2u, 3u}) {
    TrgCharStopFlag.set(flags);
    EXPECT_EQ(evaluate(stop(0, 1) + Bytes{E}), (flags & 1) == 0 ? 1u : 0u) << flags;
    EXPECT_EQ(evaluate(stop(1, 1) + Bytes{E}), (flags & 1) != 0 ? 1u : 0u) << flags;
  }
}

TEST_F(TriggerConditionsTest, ArgumentsOfEachTest) {
  All_table_TBL.set(kBank, 0x00345670);
  const uint64_t key = 0x123456789ABCDEF1ull;
  evaluate(ev(0, 0, {{0x1235, 7}}) + anim(0, 6, key, 0xFFFFFFF6u, 0x0203, 34) + anim(0, 3, key, 5, 0, 2) +
           en(0, 0, {0x8001}) + pad(0, 12 | 2, {0x81}) + var(0, 0x8003, 0xFFFFFFFFu, 9, 5) +
           look(0, 0xFF, 200, 360, 0x9001) + hit(0, 0, 0xFFFF, {0x8005}) + scene(0, 0, {0x41424344u}) + Bytes{E});
  const auto& calls = doubles.calls();
  ASSERT_EQ(calls.size(), 9u);
  auto args = [](const test::RecordedCall& c) {
    return std::vector<uint32_t>{c.a[0], c.a[1], c.a[2], c.a[3], c.t[0], c.t[1], c.t[2]};
  };
  const uint32_t b = kBank;
  EXPECT_EQ(calls[0].name, "ssTrigCheckEvent");
  EXPECT_EQ(args(calls[0]), (std::vector<uint32_t>{0x1235, 7, b, calls[0].a[3], calls[0].t[0], calls[0].t[1], calls[0].t[2]}));
  // The 64-bit key travels whole in a0 (checked by the double's first argument above), mode
  // is flags & 3 and the kind 1 for bit 2 set, 2 for clear.
  EXPECT_EQ(calls[1].name, "asCheckAnimationFlamePassing_S");
  EXPECT_EQ(args(calls[1]), (std::vector<uint32_t>{0x9ABCDEF1u, 0x00345670u, 0xFFFFFFF6u, 0x0203, 2, 1, 34}));
  EXPECT_EQ(args(calls[2]), (std::vector<uint32_t>{0x9ABCDEF1u, 0x00345670u, 5, 0, 3, 2, 2}));
  EXPECT_EQ(calls[3].name, "ssTrigCheckEnable");
  EXPECT_EQ(calls[3].a[0], 0x8001u);
  EXPECT_EQ(calls[3].a[1], b);
  EXPECT_EQ(calls[4].name, "ssTrigCheckInput");
  EXPECT_EQ(calls[4].a[0], 0x81u);
  EXPECT_EQ(calls[4].a[1], 12u);
  EXPECT_EQ(calls[5].name, "ssTrigCheckVariable");
  EXPECT_EQ((std::vector<uint32_t>{calls[5].a[0], calls[5].a[1], calls[5].a[2], calls[5].a[3], calls[5].t[0]}),
            (std::vector<uint32_t>{0x8003, 0xFFFFFFFFu, 9, 5, b}));
  EXPECT_EQ(calls[6].name, "ssTrigLookAtCheck");
  EXPECT_EQ((std::vector<uint32_t>{calls[6].a[0], calls[6].a[1], calls[6].a[2], calls[6].a[3], calls[6].t[0]}),
            (std::vector<uint32_t>{1, 200, 360, 0x9001, b}));
  EXPECT_EQ(calls[7].name, "ssTrigAttackHitCheck");
  EXPECT_EQ((std::vector<uint32_t>{calls[7].a[0], calls[7].a[1], calls[7].a[2]}),
            (std::vector<uint32_t>{0x8005, 0xFFFF, b}));
  EXPECT_EQ(calls[8].name, "ssTrigCheckSceneDraw");
  EXPECT_EQ(calls[8].a[0], 0x41424344u);
}

TEST_F(TriggerConditionsTest, AListLongerThan65536BytesIsReadToItsEnd) {
  Bytes filler(70000, 100);  // type bytes without effect
  EXPECT_EQ(evaluate(var(0, 5, 0, 1, 1) + filler + Bytes{E}), 1u);
  EXPECT_EQ(cursor(), kCondOffset + 1 + 10 + 70000 + 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"var 5"}));
  EXPECT_EQ(evaluate(var(0, 4, 0, 1, 1) + Bytes{G} + filler + var(0, 7, 0, 1, 1) + Bytes{E}), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"var 4", "var 7"}));
}

// A list of a million bytes that name no type before a condition that holds, which every
// detector of a bank may share: the steps take from the frame's work share, so with the share
// spent part way the conditions do not hold and the test behind the filler is not called
// (nor said to leave the game's memory); with a whole share the list is read to its end.
TEST_F(TriggerConditionsTest, ALongListEndsWhereTheShareIsSpent) {
  const Bytes list = Bytes(1000000, 100) + var(0, 5, 0, 1, 1) + Bytes{E};
  test::LogCapture log;
  work_share_open(100000);
  EXPECT_EQ(evaluate(list), 0u);
  EXPECT_TRUE(work_share_spent());
  EXPECT_TRUE(seen.empty());
  EXPECT_LT(cursor(), kCondOffset + 1 + 1000000);
  EXPECT_EQ(log.count("leaves the game's memory"), 0);
  work_share_open();
  EXPECT_EQ(evaluate(list), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"var 5"}));
}

// A list without its end marker that runs to the end of the game's memory ends there: nothing
// past it is read, no test is called on operands that do not lie in memory, and it holds nothing.
TEST_F(TriggerConditionsTest, AListWithoutItsEndEndsWithTheGameMemory) {
  const Bytes filler(70000, 100);
  struct EndCase {
    const char* name;
    Bytes list;
    std::vector<std::string> calls;
  };
  const EndCase cases[] = {
      {"filler to the end", var(0, 5, 0, 1, 1) + filler, {"var 5"}},
      {"a fixed condition cut", var(0, 5, 0, 1, 1) + filler + Bytes{4, 0, 9}, {"var 5"}},
      {"a list head cut", var(0, 5, 0, 1, 1) + filler + Bytes{6, 0, 0, 2, 1}, {"var 5"}},
      {"list items cut", without_last(filler + en(0, 0, {5, 7, 9})), {"en 5", "en 7"}},
      {"a skipped condition cut", var(0, 4, 0, 1, 1) + filler + Bytes{1, 0}, {"var 4"}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    const Bytes& list = c.list;
    const GuestAddr section = kGuestRamBytes - kCondOffset - 1 - static_cast<uint32_t>(list.size());
    DetData.set(kBank, section);
    mem_write8(kDet + detector_work::kNumConds, 1);
    mem_write32(kDet + detector_work::kCondOffset, kCondOffset);
    mem_write8(section + kCondOffset, 1);
    guest_write_bytes(section + kCondOffset + 1, list.data(), list.size());
    seen.clear();
    reset_unmapped_count_for_tests();
    ctx.set_a0(kDet);
    ctx.set_a1(kBank);
    call_game(&ctx, ssTrigCheckConditions);
    EXPECT_EQ(ctx.v0(), 0u);
    EXPECT_EQ(seen, c.calls);
    EXPECT_EQ(unmapped_access_count(), 0u);
    EXPECT_LE(section + cursor(), kGuestRamBytes);
    EXPECT_EQ(log.count("leaves the game's memory before its end"), 1);
  }
}

// A detector section in the kernel's memory holds no list: nothing of it is read.
TEST_F(TriggerConditionsTest, ASectionInTheKernelMemoryHoldsNothing) {
  test::LogCapture log;
  const GuestAddr section = 0x1000;
  DetData.set(kBank, section);
  const Bytes list = var(0, 5, 0, 1, 1) + Bytes{E};
  mem_write8(kDet + detector_work::kNumConds, 1);
  mem_write32(kDet + detector_work::kCondOffset, kCondOffset);
  guest_write_bytes(section + kCondOffset + 1, list.data(), list.size());
  ctx.set_a0(kDet);
  ctx.set_a1(kBank);
  call_game(&ctx, ssTrigCheckConditions);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(cursor(), kCondOffset + 1);
}

// A condition list of 8 MiB, group after group of one enable record of 255 objects in any mode,
// none of them enabled, the item tests and the list's reads the game's own: every item of every
// group is read and tested (each group fails, the next is read), each item taking its cost, and
// the judges of the measuring build find no work its takes do not pay for.
class HostileSweepConditionLists : public test::GuestCallTest {};

TEST_F(HostileSweepConditionLists, AListOfGroupsOfTheMostItemsIsTestedWithinTheJudges) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  DetData.set(kBank, kSection);
  std::vector<uint16_t> objects(255);
  for (size_t i = 0; i < objects.size(); ++i) objects[i] = static_cast<uint16_t>(i);
  const Bytes group = en(0, 1, objects) + Bytes{G};
  constexpr size_t kListBytes = size_t{8} << 20;
  Bytes list;
  list.reserve(kListBytes + group.size());
  while (list.size() + group.size() < kListBytes) list.insert(list.end(), group.begin(), group.end());
  const size_t groups = list.size() / group.size();
  list.push_back(E);
  mem_write8(kDet + detector_work::kNumConds, 1);
  mem_write32(kDet + detector_work::kCondOffset, kCondOffset);
  mem_write8(kSection + kCondOffset, 1);
  guest_write_bytes(kSection + kCondOffset + 1, list.data(), list.size());
  work_share_open();
  test::FrameJudged judged;
  ctx.set_a0(kDet);
  ctx.set_a1(kBank);
  call_game(&ctx, ssTrigCheckConditions);
  EXPECT_EQ(judged.finding(), "");
  EXPECT_EQ(ctx.v0(), 0u);  // every group failed
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(ctx.sp(), kStackTop);
  EXPECT_EQ(mem_read32(kDet + detector_work::kCursor), kCondOffset + 1 + list.size());  // read to its end
  std::printf("[ frame    ] %zu groups of 255 items: %.3f s of the thread's time\n", groups, judged.seconds());
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
