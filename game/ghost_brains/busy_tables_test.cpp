// The ghost brains' busy motions read from their code as the cross-compiler lays it out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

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
  // The ten-entry table of the function's switch: ten words in a row, each an address of its code.
  static GuestAddr table_of(const GuestSymbol& f) {
    const auto inside = [&](uint32_t w) { return w >= f.guest_addr && w < f.guest_addr + f.size; };
    for (GuestAddr a = f.guest_addr + f.size; a < f.guest_addr + 0x10000; a += 4) {
      bool all = true;
      for (uint32_t k = 0; k < 10 && all; ++k) all = inside(mem_read32(a + 4 * k));
      if (all) return a;
    }
    return 0;
  }
  static const GuestSymbol& symbol(const char* name) {
    const GuestSymbol* s = find_guest_symbol_by_name(name);
    EXPECT_NE(s, nullptr) << name;
    return *s;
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
  EXPECT_EQ(busy(BusyBrain::kAttack1), "6 7 8 10 12 13 ");  // through its busy flag
  EXPECT_EQ(busy(BusyBrain::kAttack4), "6 7 8 12 14 ");
}

TEST_F(BusyTables, AnAttackBrainWhoseCodeDoesNotShowItsBusyLabelKeepsTheStandIn) {
  const std::string stand_in = "6 7 8 9 10 12 13 14 15 ";
  struct Case {
    const char* what;
    const char* brain;
    BusyBrain which;
    void (*damage)(const GuestSymbol&);
  } cases[] = {
      {"both labels lead to the decision", "tiBrain_Attack_Ghost1", BusyBrain::kAttack1,
       [](const GuestSymbol& f) {
         for (GuestAddr a = f.guest_addr; a < f.guest_addr + f.size; a += 4)
           if (mem_read32(a) == 0x24020001u) mem_write32(a, 0x24020000u);  // li v0,1 -> li v0,0
       }},
      {"a table word outside the function", "tiBrain_Attack_Ghost4", BusyBrain::kAttack4,
       [](const GuestSymbol& f) {
         const GuestAddr t = table_of(f);
         ASSERT_NE(t, 0u);
         mem_write32(t + 8, f.guest_addr + f.size + 0x100);
       }},
  };
  for (const Case& c : cases) {
    SetUp();
    c.damage(symbol(c.brain));
    test::LogCapture log;
    EXPECT_FALSE(derive_busy_tables()) << c.what;
    EXPECT_EQ(log.count(std::string(c.brain) + ": its busy motions are not read from the code"), 1) << log.text();
    EXPECT_EQ(busy(c.which), stand_in) << c.what;
    EXPECT_EQ(busy(BusyBrain::kChgAttack2), "7 15 ") << "the others are read";
  }
}

TEST_F(BusyTables, AnAttackBrainShorterThanItsSwitchIsNotRead) {
  std::vector<GuestSymbol> symbols = exe_.symbols;
  for (GuestSymbol& s : symbols)
    if (std::string_view(s.name) == "tiBrain_Attack_Ghost4") s.size = 24;
  install_guest_tables(symbols);
  test::LogCapture log;
  EXPECT_FALSE(derive_busy_tables());
  EXPECT_EQ(log.count("tiBrain_Attack_Ghost4: its busy motions are not read from the code"), 1) << log.text();
  EXPECT_EQ(busy(BusyBrain::kAttack4), "6 7 8 9 10 12 13 14 15 ");
  EXPECT_EQ(busy(BusyBrain::kAttack1), "6 7 8 10 12 13 ");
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
  EXPECT_EQ(log.count("the executable does not name this function's code"), 7);
}

TEST_F(BusyTables, TheSearchBrainsTableIsTheOneItsDataNames) {
  const GuestAddr table = table_of(symbol("tiBrain_Search_Ghost1"));
  ASSERT_NE(table, 0u);
  struct Case {
    GuestAddr named;
    const char* busy;
  };
  // Named where its jump goes: read. Named elsewhere: not read, the fixed set.
  for (const Case& c : {Case{table, "6 7 9 14 "}, Case{table + 0x100, "6 7 8 9 10 12 13 14 15 "}}) {
    std::vector<GuestSymbol> symbols = exe_.symbols;
    symbols.push_back({c.named, 40, 0, "@2180"});
    install_guest_tables(symbols);
    test::LogCapture log;
    derive_busy_tables();
    EXPECT_EQ(busy(BusyBrain::kSearch1), c.busy);
    EXPECT_EQ(log.count("tiBrain_Search_Ghost1: its busy motions are not read from the code (no jump through @2180"),
              c.named == table ? 0 : 1)
        << log.text();
  }
}

// An executable without `@2180` has that said in one line, and the search brain's table is
// the one its code jumps through.
TEST_F(BusyTables, WithoutItsDataSymbolTheSearchBrainsTableIsFoundByItsJump) {
  install_guest_tables(exe_.symbols);
  ASSERT_EQ(find_guest_symbol_by_name("@2180"), nullptr);
  test::LogCapture log;
  derive_busy_tables();
  EXPECT_EQ(busy(BusyBrain::kSearch1), "6 7 9 14 ");
  EXPECT_EQ(log.count("tiBrain_Search_Ghost1: the executable does not name @2180; its busy table is the one its code "
                      "jumps through"),
            1)
      << log.text();
  EXPECT_EQ(log.count("@2180"), 1) << log.text();
}

}  // namespace
}  // namespace gm3::game::ghost
#endif
