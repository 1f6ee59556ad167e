#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/symbol_lookups.h"
#include "tests/support/log_capture.h"

namespace gm3 {
namespace {

void mark_a(Ctx* ctx) { ctx->set_v0(0xA); }
void mark_b(Ctx* ctx) { ctx->set_v0(0xB); }
void mark_high(Ctx* ctx) { ctx->set_v0(0x8); }

class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_guest_function_table({
        {0x01810008, &mark_a, "ENTRYPOINT"},
        {0x80001000, &mark_high, "high"},
        {0x01820000, &mark_b, "second"},
    });
    ctx.clear();
  }
  void TearDown() override {
    install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
  }
  Ctx ctx;
};

TEST_F(DispatcherTest, ExactStartsRunTheirFunction) {
  call_guest(&ctx, 0x01810008);
  EXPECT_EQ(ctx.v0(), 0xAu);
  call_guest(&ctx, 0x01820000);
  EXPECT_EQ(ctx.v0(), 0xBu);
  call_guest_thunk(&ctx, 0x01810008);
  EXPECT_EQ(ctx.v0(), 0xAu);
  call_guest_indirect(&ctx, 0x01820000);
  EXPECT_EQ(ctx.v0(), 0xBu);
}

TEST_F(DispatcherTest, AddressesCompareUnsigned) {
  // The installed rows were given out of order and with a top-bit address.
  const auto table = guest_function_table();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[2].guest_addr, 0x80001000u);
  call_guest(&ctx, 0x80001000);
  EXPECT_EQ(ctx.v0(), 0x8u);
  EXPECT_EQ(find_guest_function(0x00001000), nullptr);
  EXPECT_EQ(find_guest_function(0xFFFFFFFF), nullptr);
}

TEST_F(DispatcherTest, AnAddressOnePastAStartIsFatal) {
  EXPECT_DEATH(call_guest(&ctx, 0x01810009),
               "FATAL: call to unknown address 01810009 \\(no zidaroiled function starts there\\)");
  EXPECT_DEATH(call_guest(&ctx, 0x01810004), "FATAL: call to unknown address 01810004");
}

TEST_F(DispatcherTest, IndirectMissIsFatalWithTheReturnAddress) {
  ctx.set_ra(0x01810120);
  EXPECT_DEATH(call_guest_indirect(&ctx, 0x01900000),
               "FATAL: indirect call to 01900000 has no zidaroiled entry \\(ra=01810120\\)\\. Add it as an entry "
               "point\\.");
}

// A word of game data that names code is called; one that names none (damaged data) calls
// nothing, gives v0 = 0 and is said once for its caller, where a miss of call_guest_indirect is
// fatal.
TEST_F(DispatcherTest, ACallNamedByGameDataRunsOnlyWhereCodeStarts) {
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  EXPECT_TRUE(call_guest_from_data(&ctx, 0x01820000, "a brain table"));
  EXPECT_EQ(ctx.v0(), 0xBu);
  for (const uint32_t word : {0x01810009u, 0x3CFCE702u, 0u, kThreadReturnSentinel}) {
    ctx.set_v0(0x55);
    EXPECT_FALSE(call_guest_from_data(&ctx, word, "a brain table")) << std::hex << word;
    EXPECT_EQ(ctx.v0(), 0u);
  }
  EXPECT_FALSE(call_guest_from_data(&ctx, 0x01900000, "a command table"));
  // Looked up without a call, such a word gives a record of no code whose function calls
  // nothing: a damaged word never reaches a null function.
  const GuestFunction none = find_guest_function_from_data(0x01810009);
  EXPECT_EQ(none.name, nullptr);
  ctx.set_v0(0x55);
  none.fn(&ctx);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(find_guest_function_from_data(0x01820000).fn, &mark_b);
  EXPECT_EQ(log.count("a brain table: game data names 01810009, where no code starts; that call is left out"), 1);
  EXPECT_EQ(log.count("where no code starts"), 2);  // once for each caller
  reset_dispatcher_reports_for_tests();
}

TEST_F(DispatcherTest, BreakIsLoggedAndReturns) {
  guest_break(&ctx, 0x01810010);
  call_guest(&ctx, 0x01810008);
  EXPECT_EQ(ctx.v0(), 0xAu);
}

TEST(GuestTables, BuildTimeRowsAreStrictlyAscending) {
  const auto rows = build_time_function_rows();
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_LT(static_cast<uint32_t>(rows[i - 1].guest_addr), static_cast<uint32_t>(rows[i].guest_addr))
        << rows[i - 1].name << " / " << rows[i].name;
  }
}

TEST(GuestTables, SymbolsPlaceTheLocalFunctionsAndAreFoundByName) {
  std::string name = "marker_word";
  install_guest_tables({
      {0x01900000, 4, 0, name.c_str()},
      {0x01810008, 16, 1, "ENTRYPOINT"},
  });
  name = "overwritten";  // the table keeps its own copy of the names
  const auto symbols = guest_symbol_table();
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0].guest_addr, 0x01810008u);  // sorted by address
  const SymbolLookupCapture test_names;  // names of this test's own, not names the game asks
  const GuestSymbol* s = find_guest_symbol_by_name("marker_word");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->guest_addr, 0x01900000u);
  EXPECT_EQ(s->size, 4u);
  EXPECT_EQ(find_guest_symbol_by_name("missing"), nullptr);
  // Without build-time rows, the table in force holds only what the build knows.
  EXPECT_EQ(guest_function_table().size(), build_time_function_rows().size());
  install_guest_tables({});
}

}  // namespace
}  // namespace gm3

namespace gm3 {
namespace {

TEST(GuestFunctionTable, RowsCarryTheGamesOwnNames) {
  install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
  const GuestFunction* empty = find_guest_function(0x0189F718);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty->name, "asm");
  for (uint32_t addr : {0x018A1738u, 0x018A3148u, 0x018A4FD8u}) {
    EXPECT_STREQ(find_guest_function_from_data(addr).name, "_DmaVIF1_Sync_error") << std::hex << addr;
  }
}

TEST(GuestFunctionTable, TheSharedEmptyRoutineLeavesV0AsItWas) {
  install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
  Ctx ctx;
  ctx.clear();
  for (uint32_t addr : {0x0189F718u, 0x018A1738u, 0x018A3148u, 0x018A4FD8u}) {
    ctx.set_v0(0x12345678);
    EXPECT_TRUE(call_guest_from_data(&ctx, addr, "a table of the empty routine"));
    EXPECT_EQ(ctx.v0(), 0x12345678u) << std::hex << addr;
  }
}

TEST(GuestFunctionTable, EveryFunctionSymbolOfANameIsBound) {
  // Five copies of one name, as the game's objects each carry their own Copy; a data symbol
  // of the same name binds nothing.
  const size_t unplaced = install_guest_tables({{0x01880000, 8, 1, "sceCdRead"},
                                                {0x01880100, 8, 1, "sceCdRead"},
                                                {0x01880200, 8, 1, "sceCdRead"},
                                                {0x01880300, 8, 1, "sceCdRead"},
                                                {0x01880400, 8, 1, "sceCdRead"},
                                                {0x01880500, 8, 0, "sceCdRead"}});
  const GuestFunction* first = find_guest_function(0x01880000);
  ASSERT_NE(first, nullptr);
  for (uint32_t k = 1; k < 5; ++k) {
    const GuestFunction f = find_guest_function_from_data(0x01880000 + 0x100 * k);
    ASSERT_NE(f.name, nullptr) << k;
    EXPECT_EQ(f.fn, first->fn);
  }
  EXPECT_EQ(find_guest_function(0x01880500), nullptr);
  EXPECT_EQ(unplaced, build_time_local_functions().size() - 1);
  EXPECT_EQ(install_guest_tables({}), build_time_local_functions().size());
  install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
}

}  // namespace
}  // namespace gm3

namespace gm3 {
namespace {

void row_fn(Ctx*) {}

// The lookup against a plain binary search, for tables of every shape of tree: every
// address of a row, the addresses around each, and both ends of the address space.
TEST(GuestFunctionLookup, AgreesWithABinarySearchEverywhere) {
  std::mt19937 rng(7);
  for (size_t n : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 15u, 16u, 17u, 100u, 2634u}) {
    std::vector<GuestFunction> rows;
    uint32_t addr = 0x00000004;
    for (size_t i = 0; i < n; ++i) {
      rows.push_back({addr, &row_fn, "f"});
      addr += 4 + 4 * (rng() % 200);
    }
    if (n > 2) rows.back().guest_addr = 0xFFFFFFFC;  // a top-bit address compares unsigned
    install_guest_function_table(rows);
    const auto table = guest_function_table();
    std::vector<uint32_t> sorted;
    for (const GuestFunction& f : table) sorted.push_back(static_cast<uint32_t>(f.guest_addr));
    std::vector<uint32_t> probes = {0u, 1u, 0xFFFFFFFFu, 0x80000000u};
    for (uint32_t a : sorted) probes.insert(probes.end(), {a - 1, a, a + 1, a + 2});
    for (uint32_t probe : probes) {
      const auto it = std::lower_bound(sorted.begin(), sorted.end(), probe);
      const GuestFunction* want = (it != sorted.end() && *it == probe) ? &table[it - sorted.begin()] : nullptr;
      const GuestFunction got = find_guest_function_from_data(probe);
      ASSERT_EQ(got.name, want ? want->name : nullptr) << "n=" << n << " probe=" << std::hex << probe;
      ASSERT_EQ(got.guest_addr, probe);
      if (want) ASSERT_EQ(got.fn, want->fn);
      else ASSERT_NE(got.fn, nullptr);
    }
  }
  install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
}

}  // namespace
}  // namespace gm3
