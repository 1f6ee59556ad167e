/*
 * Writes bank rows and character records straight into guest memory, sends rebuild, query and next
 * commands to asShadowDrawing_CheckTransMode, and compares the banks handed out and the grouping
 * decision with hand-worked values. The list and its two cursors are static in the code under
 * test, so they outlast a call: a rebuild has to follow the set-up, and a next that yields a bank
 * uses that entry up. The order of the bank() calls does not matter, because the rebuild walks the
 * table by row.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/shadows/shadows.h"
#include "game/triggers/character.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

namespace si = shadow_info;

class ShadowDrawList : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    shadows::reset_for_tests();
    // With no bank and no flags, a character adds nothing, so a test's list holds just the banks
    // and characters it sets up itself.
    for (uint32_t c = 0; c < character::kCount; ++c) character(c, -1, 0, 0);
  }
  void TearDown() override { shadows::reset_for_tests(); }

  // A drawn scene bank with its volume ready.
  static void bank(int32_t b, int8_t value, int32_t state = 1, int32_t rows = 1) {
    const GuestAddr row = bank_info_row(b);
    // The walk uses these two: with a non-zero state, a count of 3 at row 10 makes 13 the next row
    // looked at.
    mem_write32(row + kBankState, static_cast<uint32_t>(state));
    mem_write32(row + kBankRows, static_cast<uint32_t>(rows));
    mem_write32(row + kBankDrawn, 1);
    mem_write32(row + kBankKind, kBankKindScene);
    mem_write8(row + si::kVolumeFlags, 1);
    // The rebuild sign-extends this byte, so -3 is stored as 0xFD and still lands in the W group.
    mem_write8(row + si::kShadowValue, static_cast<uint8_t>(value));
  }
  static void character(uint32_t c, int16_t b, uint32_t flags, uint8_t translucence) {
    const GuestAddr rec = character::record(c);
    mem_write16(rec + character::kShapeBank, static_cast<uint16_t>(b));
    mem_write32(rec + character::kCharFlags, flags);
    mem_write8(rec + character::kTranslucenceMode, translucence);
  }
  int32_t command(int32_t a0) {
    call_game_args(&ctx, asShadowDrawing_CheckTransMode, static_cast<uint32_t>(a0));
    return ctx.v0_s32();
  }
  // Asking for more than the list holds is fine: an exhausted group leaves its cursor on an empty
  // element, so -1 repeats.
  std::vector<int32_t> nexts(int n) {
    std::vector<int32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(command(shadows::kNext));
    return out;
  }
};

TEST_F(ShadowDrawList, GroupsComeOutInTheAskedOrder) {
  bank(3, 1);
  bank(5, 0);
  bank(7, 1);
  struct Case {
    uint8_t order;
    std::vector<int32_t> want;
  };
  // Banks 3 and 7 fill elements 0 and 1 from the bottom, bank 5 element 255 from the top; the
  // order picks which end is read first.
  const Case cases[] = {{0, {3, 7, 5, -1, -1}}, {1, {5, 3, 7, -1, -1}}};
  for (const Case& c : cases) {
    iShadowTransOrderBW = c.order;
    EXPECT_EQ(command(shadows::kRebuild), shadows::kPassPerBankByValues);
    EXPECT_EQ(nexts(5), c.want) << "order " << int{c.order};
  }
}

TEST_F(ShadowDrawList, TheOrderIsReadOnEveryNext) {
  bank(3, 1);
  bank(5, 0);
  bank(7, 1);
  command(shadows::kRebuild);
  EXPECT_EQ(command(shadows::kNext), 3);
  iShadowTransOrderBW = 1;
  // The B cursor already stands past bank 3, so the switch to W first gives 5, and then B goes on
  // with 7.
  EXPECT_EQ(nexts(4), (std::vector<int32_t>{5, 7, -1, -1}));
}

TEST_F(ShadowDrawList, TheGroupingDecision) {
  struct Case {
    uint8_t mode;
    std::vector<std::pair<int32_t, int8_t>> banks;
    int32_t want;
  };
  // Two changes are needed for a pass per bank. From the start value 127, the values 1, 0, 1 make
  // three changes and 1, 1, 1 make one; 127, 4 makes one, but 126, 4 makes two.
  const Case cases[] = {
      {0, {{3, 1}, {5, 0}, {7, 1}}, shadows::kPassPerBankByValues},
      {0, {{3, 1}, {5, 1}, {7, 1}}, shadows::kOnePass},
      {1, {{3, 1}, {5, 0}, {7, 1}}, shadows::kPassPerBankAsked},
      {0, {}, shadows::kOnePass},
      {1, {}, shadows::kPassPerBankAsked},
      // 127 is where the count starts: a first value of 127 is no change.
      {0, {{3, 127}, {5, 4}}, shadows::kOnePass},
      {0, {{3, 126}, {5, 4}}, shadows::kPassPerBankByValues},
      // Changes are counted in list order, not by distinct values.
      {0, {{3, 2}, {5, 2}, {7, 2}}, shadows::kOnePass},
  };
  for (const Case& c : cases) {
    // Rows of the case before would otherwise be listed again; the characters live in the same
    // memory and are set afresh after it.
    guest_memory_init();
    for (uint32_t ch = 0; ch < character::kCount; ++ch) character(ch, -1, 0, 0);
    iShadowTransMode = c.mode;
    for (const auto& [b, v] : c.banks) bank(b, v);
    EXPECT_EQ(command(shadows::kRebuild), c.want) << "mode " << int{c.mode} << ", " << c.banks.size() << " banks";
    EXPECT_EQ(command(shadows::kQuery), c.want);
    EXPECT_EQ(iShadowTransModeFin.get(), c.want);
    if (c.banks.empty()) {
      EXPECT_EQ(command(shadows::kNext), -1);
    }
  }
}

TEST_F(ShadowDrawList, OnlyDrawnReadyScenesAndTheFirstRowOfABankAreListed) {
  bank(10, 1, 1, 3);
  bank(11, 1);  // rows 11 and 12 belong to bank 10
  bank(12, 1);
  bank(13, 1);
  // Banks 20, 21 and 22 each fail a single condition of the walk, so each condition is tested
  // alone.
  bank(20, 1);
  mem_write32(bank_info_row(20) + kBankKind, kBankKindShape);
  bank(21, 1);
  mem_write8(bank_info_row(21) + si::kVolumeFlags, 0);
  bank(22, 1);
  mem_write32(bank_info_row(22) + kBankDrawn, 0);
  bank(23, 1);
  mem_write32(bank_info_row(23) + kBankDrawn, static_cast<uint32_t>(-1));  // any non-zero is drawn
  bank(30, 1, 0, 3);  // state 0: its row count passes over nothing
  bank(31, 1);
  command(shadows::kRebuild);
  EXPECT_EQ(nexts(6), (std::vector<int32_t>{10, 13, 23, 30, 31, -1}));
}

// A row count that would carry the walk past the last bank ends the walk there: the sum never
// wraps to a negative row before the table.
TEST_F(ShadowDrawList, AHugeRowCountEndsTheWalkAtTheTablesEnd) {
  // 80 + 0x7FFFFFB0 is exactly 2^31, the smallest sum that overflows an int32_t; 7 passes the
  // table's end without overflow.
  for (const int32_t rows : {0x7FFFFFFF, 0x7FFFFFB0, 7}) {
    shadows::reset_for_tests();
    for (int32_t b = 0; b < kBankInfoRowCount; ++b) mem_write32(bank_info_row(b) + kBankState, 0);
    bank(3, 1);
    bank(80, 1, 1, rows);
    // Lies inside the rows that bank 80 claims, so it must not come out.
    bank(84, 1);
    command(shadows::kRebuild);
    EXPECT_EQ(nexts(3), (std::vector<int32_t>{3, 80, -1})) << rows;
  }
}

TEST_F(ShadowDrawList, CharactersAddTheirBanksAgainAndCountOnFromTheBanks) {
  bank(3, 1);
  character(0, 3, character::kDrawn, 0);                        // listed a second time
  character(1, 4, character::kInPlay, 0);                       // bit 30 clear
  character(2, 5, character::kInPlay | character::kDrawn, 1);   // translucent
  character(3, -1, character::kInPlay | character::kDrawn, 0);  // no bank
  character(4, 6, character::kDrawn, 0);                        // bank row not ready
  character(5, 8, character::kDrawn, 0);                        // W group, row tested for its flag only
  character(6, 300, character::kDrawn, 0);                      // past the bank table
  for (const int32_t b : {4, 5}) {
    bank(b, 1);
    // Not drawn, so the walk leaves out 4 and 5, and they could come in just through characters 1
    // and 2.
    mem_write32(bank_info_row(b) + kBankDrawn, 0);
  }
  mem_write8(bank_info_row(8) + si::kVolumeFlags, 1);
  mem_write8(bank_info_row(8) + si::kShadowValue, static_cast<uint8_t>(-3));
  // The values arrive as 1, 1, -3: one change from 127 and one to -3, which makes the two needed.
  EXPECT_EQ(command(shadows::kRebuild), shadows::kPassPerBankByValues);
  EXPECT_EQ(nexts(4), (std::vector<int32_t>{3, 3, 8, -1}));

  character(5, -1, 0, 0);
  EXPECT_EQ(command(shadows::kRebuild), shadows::kOnePass) << "3 and 3 again: one change, from 127";
}

TEST_F(ShadowDrawList, QueriesMoveNoCursor) {
  bank(3, 1);
  bank(7, 1);
  command(shadows::kRebuild);
  EXPECT_EQ(command(shadows::kNext), 3);
  // A negative command must not rebuild: that would put the cursor back and hand out bank 3 again.
  for (const int32_t q : {1, -5, INT32_MIN}) EXPECT_EQ(command(q), shadows::kOnePass);
  EXPECT_EQ(nexts(2), (std::vector<int32_t>{7, -1}));
  EXPECT_EQ(command(1000), -1);
}

}  // namespace
}  // namespace gm3::game
