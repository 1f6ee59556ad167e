#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/hang_alarm.h"
#include "game/functions.h"
#include "game/secondary_motion/pendulum_test_chain.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/frame_judges.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace pendulum_test;

constexpr GuestAddr kSag = 0x019389F0;
constexpr uint32_t kFileLink = 0xDEADBEE0;

class PendulumSetUp : public PendulumTest {
 protected:
  void SetUp() override {
    PendulumTest::SetUp();
    put(kSag, {0, -1, 0, 0});
    translation(part(0) + model_part::kWorldMatrix, 10, 0, 0);
  }
  // Two strands of three nodes: strand s at x = s, nodes 2 apart downwards, rest length 2.
  void two_strands() {
    chain(2, 3);
    for (uint32_t s = 0; s < 2; ++s) {
      for (uint32_t i = 0; i < 3; ++i) {
        put(pos(s, i), {static_cast<float>(i == 0 ? 0 : s), -2.0f * i, 0, 1});
        mem_write_f32(node(s, i) + hn::kRestLength, 2);
        put(node(s, i) + hn::kWorldPos, {0, 0, 0, 5});
        mem_write32(node(s, i) + hn::kNextLink, kFileLink);
      }
    }
    mem_write32(kChain + hc::kFlags, 0x13);
  }
  void init() {
    ctx.set_a0(kBank);
    call_game(&ctx, tiHurikoInit);
  }
};

TEST_F(PendulumSetUp, LinksRestOffsetsAndWorldPositionsOfTwoStrands) {
  two_strands();
  put(pos(1, 0), {0, 0, 0, 1});
  init();
  EXPECT_EQ(mem_read32(kChain + hc::kFlags), 0x17u);
  // Roots: all 16 bytes of their primary position, their other fields as the file has them.
  EXPECT_EQ(got(node(0, 0) + hn::kWorldPos), (V{0, 0, 0, 1}));
  EXPECT_EQ(mem_read32(node(0, 0) + hn::kNextLink), kFileLink);
  EXPECT_EQ(mem_read32(node(0, 0) + hn::kPrevLink), 0u);
  EXPECT_EQ(got(node(0, 1) + hn::kRestOffset), (V{0, 0, 0, 0}));
  EXPECT_EQ(got(node(1, 1) + hn::kRestOffset), (V{1, 0, 0, 0}));
  EXPECT_EQ(got(node(1, 1) + hn::kWorldPos), (V{11, -2, 0, 5}));  // w kept
  EXPECT_EQ(got(node(1, 2) + hn::kWorldPos), (V{11, -4, 0, 5}));
  EXPECT_EQ(got(node(1, 2) + hn::kRestOffset), (V{0, 0, 0, 0}));
  // Links: parent, next (not for the last node), both sides the other strand's node.
  EXPECT_EQ(mem_read32(node(0, 1) + hn::kPrevLink), pos(0, 0));
  EXPECT_EQ(mem_read32(node(0, 1) + hn::kNextLink), pos(0, 2));
  EXPECT_EQ(mem_read32(node(0, 2) + hn::kNextLink), kFileLink);
  EXPECT_EQ(mem_read32(node(0, 1) + hn::kLeftLink), pos(1, 1));
  EXPECT_EQ(mem_read32(node(0, 1) + hn::kRightLink), pos(1, 1));
  EXPECT_EQ(mem_read32(node(1, 2) + hn::kLeftLink), pos(0, 2));
  // Nothing of the mesh moves.
  EXPECT_EQ(got(pos(1, 1)), (V{1, -2, 0, 1}));
}

TEST_F(PendulumSetUp, OneStrandLinksItsSidesToItself) {
  chain(1, 3);
  init();
  for (uint32_t i = 1; i < 3; ++i) {
    EXPECT_EQ(mem_read32(node(0, i) + hn::kLeftLink), pos(0, i));
    EXPECT_EQ(mem_read32(node(0, i) + hn::kRightLink), pos(0, i));
  }
}

TEST_F(PendulumSetUp, APointPartLendsRecordZerosMatricesToChainsAndShapes) {
  chain(1, 2, 3);
  mem_write8(part(3) + model_part::kType, model_part::kTypePoint);
  translation(part(3) + model_part::kWorldMatrix, 50, 0, 0);
  put(pos(0, 1), {0, -1, 0, 1});
  mem_write_f32(node(0, 1) + hn::kRestLength, 1);
  const GuestAddr s = shape(0, hs::kFace, 3, {0, 0, 0, 1}, {0, 1, 0, 0});
  const GuestAddr own = shape(1, hs::kFace, 2, {0, 0, 0, 1}, {0, 1, 0, 0});
  mem_write32(s + hs::kMatrix, 0);
  init();
  EXPECT_EQ(got(node(0, 1) + hn::kWorldPos, 3), (V{10, -1, 0}));  // part 0's translation
  EXPECT_EQ(mem_read32(s + hs::kMatrix), part(0) + model_part::kBufferedL2W);
  EXPECT_EQ(mem_read32(s + hs::kEnableWord), part(0) + model_part::kFlags);
  EXPECT_EQ(mem_read32(own + hs::kMatrix), part(2) + model_part::kBufferedL2W);
}

TEST_F(PendulumSetUp, AnEmptyBankWritesNothing) {
  mem_write32(kChainList, 0);
  mem_write32(kShapeList, 0);
  const std::string before = test::guest_bytes(kTable, 0x80000);
  init();
  EXPECT_EQ(test::guest_bytes(kTable, 0x80000), before);
}

// Hostile chain data: the chain or shape is left, reported once, and the rest goes on.
TEST_F(PendulumSetUp, ChainsAndShapesLeadingOutsideTheirTablesAreLeft) {
  struct Case {
    const char* name;
    void (*spoil)(PendulumSetUp&);
    const char* said;
  };
  const Case cases[] = {
      {"node table null", [](PendulumSetUp&) { mem_write32(kChain + hc::kNodeTable, 0); }, "node grid leaves"},
      {"node table past RAM", [](PendulumSetUp&) { mem_write32(kChain + hc::kNodeTable, 0x01FFFFF8); }, "node grid leaves"},
      {"node outside RAM", [](PendulumSetUp& t) { mem_write32(kNodeTable + 4, 0x40000000); (void)t; }, "node grid leaves"},
      {"position list null", [](PendulumSetUp& t) { mem_write32(t.node(1, 2) + hn::kPositionList, 0); }, "node grid leaves"},
      {"position null", [](PendulumSetUp& t) { mem_write32(kLists + 32 * 4, 0); (void)t; }, "node grid leaves"},
      {"copies past the position list", [](PendulumSetUp& t) { mem_write32(t.node(0, 1) + hn::kCopyCount, 5000); }, "node grid leaves"},
      // Three nodes that name one list of 3,000,000 entries: more entries in all than guest
      // memory holds words, though each list lies in memory.
      {"lists longer in all than memory", [](PendulumSetUp& t) {
         constexpr GuestAddr kShared = 0x00800000;
         constexpr uint32_t kEntries = 3000000;
         for (uint32_t k = 0; k < kEntries; ++k) mem_write32(kShared + 4 * k, t.pos(0, 0));
         for (uint32_t i = 0; i < 3; ++i) {
           mem_write32(t.node(0, i) + hn::kPositionList, kShared);
           mem_write32(t.node(0, i) + hn::kCopyCount, kEntries);
         }
       }, "node grid leaves"},
      {"anchor past the parts", [](PendulumSetUp&) { mem_write32(kChain + hc::kAnchorPart, 8); }, "outside the part table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    guest_memory_init();
    PendulumSetUp::SetUp();
    two_strands();
    // A second, sound chain after the spoilt one is still set up.
    mem_write32(kChainList + 4, 0x00441800);
    mem_write16(0x00441800 + hc::kStrandCount, 0);
    c.spoil(*this);
    test::LogCapture log;
    init();
    init();
    EXPECT_EQ(log.count(c.said), 1);
    EXPECT_EQ(mem_read32(kChain + hc::kFlags), 0x17u);  // the request still raised
    EXPECT_EQ(mem_read32(node(0, 1) + hn::kPrevLink), 0u);
    EXPECT_EQ(mem_read32(0x00441800 + hc::kFlags), hc::kResetRequest);
  }
  // A shape whose part lies outside the part table keeps its file words.
  guest_memory_init();
  PendulumSetUp::SetUp();
  const GuestAddr s = shape(0, hs::kFace, 9, {0, 0, 0, 1}, {0, 1, 0, 0});
  mem_write32(s + hs::kMatrix, 0x1234);
  const GuestAddr good = shape(1, hs::kFace, 1, {0, 0, 0, 1}, {0, 1, 0, 0});
  mem_write32(good + hs::kMatrix, 0);
  test::LogCapture log;
  init();
  EXPECT_EQ(mem_read32(s + hs::kMatrix), 0x1234u);
  EXPECT_EQ(mem_read32(good + hs::kMatrix), part(1) + model_part::kBufferedL2W);
  EXPECT_EQ(log.count("no part of the part table"), 1);
}

// A damaged grid whose node table lies in its first root's world position: copying that root's
// position there rewrites the table, and the next root it names is a small number. That node
// is passed over, nothing is written into the kernel's memory, and the rest is set up.
TEST_F(PendulumSetUp, ANodeTableTheSetUpRewritesIsCheckedWhereItIsWritten) {
  chain(2, 2);
  const GuestAddr table = node(0, 0) + hn::kWorldPos;
  const GuestAddr nodes[] = {node(0, 0), node(0, 1), node(1, 0), node(1, 1)};
  for (uint32_t j = 0; j < 4; ++j) mem_write32(table + 4 * j, nodes[j]);
  mem_write32(kChain + hc::kNodeTable, table);
  // Root 0's position, as words: the table it leaves, root 1 turned into 0x10.
  const uint32_t rewritten[] = {nodes[0], nodes[1], 0x10, nodes[3]};
  for (uint32_t k = 0; k < 4; ++k) mem_write32(pos(0, 0) + 4 * k, rewritten[k]);
  for (GuestAddr a = 0; a < 0x1000; a += 4) mem_write32(a, 0x5A000000u | a);
  init();
  for (GuestAddr a = 0; a < 0x1000; a += 4) ASSERT_EQ(mem_read32(a), 0x5A000000u | a) << std::hex << a;
  EXPECT_EQ(mem_read32(table + 8), 0x10u);
  EXPECT_EQ(mem_read32(node(0, 1) + hn::kPrevLink), pos(0, 0));
  EXPECT_EQ(mem_read32(node(1, 1) + hn::kLeftLink), pos(0, 1));
}

TEST_F(PendulumSetUp, ListsRunToTheirZeroWordOrTheEndOfMemory) {
  // A chain list of 5,000 chains of no strands: every one is marked.
  constexpr GuestAddr kLong = 0x00600000, kRecords = 0x00700000;
  for (uint32_t k = 0; k < 5000; ++k) mem_write32(kLong + 4 * k, kRecords + 64 * k);
  mem_write32(kTable + bank_table::kPendulums, kLong);
  test::LogCapture log;
  init();
  for (const uint32_t k : {0u, 4095u, 4096u, 4999u}) {
    EXPECT_EQ(mem_read32(kRecords + 64 * k + hc::kFlags), hc::kResetRequest) << k;
  }
  EXPECT_EQ(mem_read32(kRecords + 64 * 5000 + hc::kFlags), 0u);
  // A shape list that runs into the end of RAM without its 0 word.
  constexpr GuestAddr kLast = 0x01FFFFFC;
  mem_write32(kLast, 0);
  const GuestAddr s = shape(0, hs::kFace, 1, {0, 0, 0, 1}, {0, 1, 0, 0});
  mem_write32(kLast, s);
  mem_write32(s + hs::kMatrix, 0);
  mem_write32(kTable + bank_table::kHitShapes, kLast);
  mem_write32(kTable + bank_table::kPendulums, 0);
  init();
  EXPECT_EQ(mem_read32(s + hs::kMatrix), part(1) + model_part::kBufferedL2W);
  EXPECT_EQ(log.count("runs past guest memory"), 1);
}

// The set-up takes each chain, node and shape from the frame's share: a chain list of millions
// of words naming one chain, and a hit-shape list of as many, end inside a small share; the
// chain named first is set up as a valid one is.
TEST_F(PendulumSetUp, ListsOfMillionsOfWordsEndInsideTheShare) {
  two_strands();
  constexpr GuestAddr kLong = 0x00800000;
  constexpr uint32_t kWords = 2'000'000;
  for (uint32_t i = 0; i < kWords; ++i) mem_write32(kLong + 4 * i, kChain);
  mem_write32(kLong + 4 * kWords, 0);
  mem_write32(kTable + bank_table::kPendulums, kLong);
  {
    test::HangAlarm alarm(std::chrono::seconds(60), "tiHurikoInit over a long chain list");
    work_share_open(200'000);
    init();
  }
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(got(node(1, 1) + hn::kWorldPos), (V{11, -2, 0, 5}));
  // The shapes' list alone.
  mem_write32(kTable + bank_table::kPendulums, 0);
  for (uint32_t i = 0; i < kWords; ++i) mem_write32(kLong + 4 * i, kLong + 4 * kWords + 16);
  mem_write32(kTable + bank_table::kHitShapes, kLong);
  {
    test::HangAlarm alarm(std::chrono::seconds(60), "tiHurikoInit over a long hit-shape list");
    work_share_open(200'000);
    init();
  }
  EXPECT_TRUE(work_share_spent());
  work_share_open();
}

// A chain of 65,535 strands of no nodes still walks its strands' roots three times over: the
// strands take their cost, a share that cannot pay for them leaves the root as it was, and the
// walk stays within what its takes allow by the measuring build's count of accesses.
TEST_F(PendulumSetUp, StrandsOfNoNodesTakeTheirCost) {
  auto set_up = [&] {
    guest_memory_init();
    SetUp();
    strands_of_no_nodes();
    put(pos(0, 0), {1, 2, 3, 1});
    put(node(0, 0) + hn::kWorldPos, {9, 9, 9, 9});
  };
  set_up();
  work_share_open(kWorkShareUnits);
  {
    test::FrameJudged judged;
    init();
    EXPECT_EQ(judged.finding(), "");
  }
  const uint64_t whole = kWorkShareUnits - work_share_left();
  EXPECT_EQ(got(node(0, 0) + hn::kWorldPos), (V{1, 2, 3, 1}));
  for (const uint64_t units : {whole / 2, whole}) {
    SCOPED_TRACE(units);
    set_up();
    work_share_open(units);
    init();
    work_share_reset_for_tests();
    EXPECT_EQ(got(node(0, 0) + hn::kWorldPos), units == whole ? V({1, 2, 3, 1}) : V({9, 9, 9, 9}));
  }
}

}  // namespace
}  // namespace gm3::game
