// The ghost brains' busy motions read from their code as the cross-compiler lays it out.
#include <gtest/gtest.h>

#include <string>

#include "game/ghost_brains/ghost_steps.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/executable.h"
#include "runtime/core/memory.h"
#include "tests/support/log_capture.h"

#ifdef GM3_GHOST_BUSY_ELF
namespace gm3::game::ghost {
namespace {

class BusyTables : public ::testing::Test {
 protected:
  void SetUp() override {
    guest_memory_init();
    reset_busy_tables();
    exe_ = load_game_executable(GM3_GHOST_BUSY_ELF);
    ASSERT_TRUE(exe_.ok);
    install_guest_tables(exe_.symbols);
  }
  void TearDown() override {
    install_guest_tables({});
    reset_busy_tables();
  }
  static std::string busy(BusyBrain b) {
    std::string out;
    for (int32_t m = 4; m < 18; ++m)
      if (busy_in(b, m)) out += std::to_string(m) + " ";
    return out;
  }
  LoadedExecutable exe_;
};

TEST_F(BusyTables, EachBrainIsHeldByTheMotionsItsTableEnds) {
  ASSERT_TRUE(derive_busy_tables());
  // As the fixture's source lists them.
  EXPECT_EQ(busy(BusyBrain::kSearch1), "6 7 9 14 ");
  EXPECT_EQ(busy(BusyBrain::kApproach1), "6 7 12 13 15 ");
  EXPECT_EQ(busy(BusyBrain::kChgAttack1), "6 7 8 10 12 13 14 15 ");
  EXPECT_EQ(busy(BusyBrain::kChgAttack2), "7 15 ");
  EXPECT_EQ(busy(BusyBrain::kChgAttack4), "6 7 8 12 13 ");
}

TEST_F(BusyTables, ABrainNotReadKeepsTheStandIn) {
  // The go-on label of one brain made to return at once: two labels that end the frame.
  const GuestSymbol* chg2 = find_guest_symbol_by_name("tiBrain_ChgAttack_Ghost2");
  ASSERT_NE(chg2, nullptr);
  for (GuestAddr a = chg2->guest_addr; a < chg2->guest_addr + chg2->size; a += 4)
    if ((mem_read32(a) >> 26) == 0x02) mem_write32(a, 0x03E00008u);  // j mode -> jr ra
  test::LogCapture log;
  EXPECT_FALSE(derive_busy_tables());
  EXPECT_EQ(log.count("tiBrain_ChgAttack_Ghost2: its busy motions are not read from the code"), 1) << log.text();
  EXPECT_EQ(busy(BusyBrain::kChgAttack2), "6 7 8 9 10 12 13 14 15 ");  // the fixed stand-in set
  EXPECT_EQ(busy(BusyBrain::kChgAttack4), "6 7 8 12 13 ");              // the others are read
  // No symbols: none is read.
  install_guest_tables({});
  EXPECT_FALSE(derive_busy_tables());
  EXPECT_EQ(log.count("the executable does not name this function's code"), 5);
}

}  // namespace
}  // namespace gm3::game::ghost
#endif
