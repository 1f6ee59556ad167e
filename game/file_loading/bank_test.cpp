/*
 * Exercises reserving and releasing rows of the bank table in guest memory. Each test lays out
 * banks directly in the rows, calls ReserveBank, SceneEndBank or SceneEndBankMovie with guest
 * arguments, then reads the rows back. The fixture puts recording doubles in place of scene_end,
 * _QelFree and fs_error, so the tests can also check which of them ran, in what order and with
 * which arguments.
 */
#include <gtest/gtest.h>

#include "game/file_loading/bank_info.h"
#include "game/main/heap.h"
#include "tests/support/file_loading_fixture.h"

namespace gm3::game {
namespace {

constexpr uint32_t kName = 0x00100000;

// Reads up to the NUL with no length limit, so the guest string at addr must be terminated.
std::string cstr(uint32_t addr) {
  std::string s;
  for (char c; (c = static_cast<char>(mem_read8(addr))) != 0; ++addr) s += c;
  return s;
}

class BankTableTest : public test::FileLoadingTest {
 protected:
  void SetUp() override {
    FileLoadingTest::SetUp();
    test::put_guest_string(kBankInUseTitleFormat, "%s %d-%d");
    test::put_guest_string(kBankInUseFormat, "for %s %d-%d");
    test::put_guest_string(kFileServerSourceText, "fileserv.c");
    doubles.stub("scene_end", 0);
    doubles.stub("_QelFree", 0);
    // The title as it was formatted.
    doubles.stub("fs_error", [](Ctx* c, test::RecordedCall&) { titles.push_back(cstr(c->a2())); });
    titles.clear();
    // A different value per row (row 10 gets 0xD00A) shows whether an operation left the data
    // address of that very row alone.
    for (int32_t r = 0; r < kBankInfoRowCount; ++r) mem_write32(bank_info_row(r) + kBankDataAddress, 0xD000 + r);
  }
  // A bank of `rows` rows at `first` whose states start at `start` (1 loaded, -1 reserved,
  // 1001 parked), counting up or down as the table does.
  void bank(int32_t first, int32_t rows, int32_t start, const std::string& name = "BANK", int32_t kind = 1,
            bool drawn = false, uint32_t flags = 0) {
    for (int32_t k = 0; k < rows; ++k) {
      const GuestAddr row = bank_info_row(first + k);
      const int32_t state = start < 0 ? start - k : start + k;
      mem_write32(row + kBankState, static_cast<uint32_t>(state));
      // Counts down to the bank's last row: four rows hold 4, 3, 2, 1.
      mem_write32(row + kBankRows, static_cast<uint32_t>(rows - k));
      test::put_guest_string(row + kBankName, name);
      mem_write32(row + kBankKind, static_cast<uint32_t>(kind));
      mem_write32(row + kBankDrawn, drawn ? 1 : 0);
      mem_write32(row + kBankFlags, flags);
      mem_write32(row + kBankHandle, 77);
    }
  }
  int32_t state(int32_t r) { return static_cast<int32_t>(mem_read32(bank_info_row(r) + kBankState)); }
  int32_t rows(int32_t r) { return static_cast<int32_t>(mem_read32(bank_info_row(r) + kBankRows)); }
  uint32_t field(int32_t r, uint32_t f) { return mem_read32(bank_info_row(r) + f); }
  std::string name(int32_t r) { return cstr(bank_info_row(r) + kBankName); }
  void reserve(const std::string& n, int32_t first, int32_t count, int32_t kind = 1, uint32_t handle = 9) {
    str(kName, n);
    call(ReserveBank, {kName, static_cast<uint32_t>(first), static_cast<uint32_t>(count),
                       static_cast<uint32_t>(kind), handle});
  }
  std::vector<int32_t> states(int32_t from, int32_t to) {
    std::vector<int32_t> out;
    for (int32_t r = from; r <= to; ++r) out.push_back(state(r));
    return out;
  }
  // Static so that the fs_error double, a lambda without captures, can append to it. It therefore
  // outlives a single test, and SetUp must clear it.
  static inline std::vector<std::string> titles;
};

TEST_F(BankTableTest, ReserveWritesTheRowsOfTheNewBankInOrder) {
  reserve("S0102", 10, 3, 2, 0x1234);
  EXPECT_EQ(states(10, 12), (std::vector<int32_t>{-1, -2, -3}));
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(rows(10 + k), 3 - k);
    EXPECT_EQ(name(10 + k), "S0102");
    EXPECT_EQ(field(10 + k, kBankKind), 2u);
    EXPECT_EQ(field(10 + k, kBankDrawn), 0u);
    EXPECT_EQ(field(10 + k, kBankHandle), 0x1234u);
    EXPECT_EQ(field(10 + k, kBankDataAddress), 0xD000u + 10 + k);
  }
  EXPECT_EQ(state(9), 0);
  EXPECT_EQ(state(13), 0);
  // The strcpy made for each row has no double and is not listed; an empty list means no report,
  // scene end or heap call.
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{}));
}

TEST_F(BankTableTest, ANegativeRowOrAnEmptyCountChangesNothing) {
  bank(10, 2, 1);
  // Both guards return before any row is touched; otherwise the loaded bank at 10 would be ended.
  for (auto [first, count] : {std::pair{-1, 3}, {10, 0}, {10, -2}}) {
    reserve("X", first, count);
    EXPECT_EQ(states(9, 12), (std::vector<int32_t>{0, 1, 2, 0}));
    EXPECT_EQ(name(10), "BANK");
  }
}

TEST_F(BankTableTest, ALoadedBankRunningIntoTheRangeIsEndedWhole) {
  bank(10, 4, 1);
  // Row 12 holds state 3, so the bank starts at 12 - 3 + 1 = 10. All its four rows are released,
  // then row 12 alone is reserved.
  reserve("NEW", 12, 1);
  EXPECT_EQ(states(10, 13), (std::vector<int32_t>{0, 0, -1, 0}));
  EXPECT_EQ(name(10), "");
  EXPECT_EQ(rows(13), 0);
}

TEST_F(BankTableTest, AReservedBankIsCutFromTheRangeOn) {
  bank(10, 4, -1);
  // Row 12 holds -3, which is not followed down to the bank's start. Its row count of 2 releases
  // rows 12 and 13, while rows 10 and 11 keep their fields.
  reserve("NEW", 12, 1);
  EXPECT_EQ(states(10, 13), (std::vector<int32_t>{-1, -2, -1, 0}));
  EXPECT_EQ(rows(10), 4);
  EXPECT_EQ(rows(11), 3);
  EXPECT_EQ(name(11), "BANK");
}

TEST_F(BankTableTest, RowZeroAndParkedRowsAreNeverContinuationRows) {
  bank(0, 1, 5, "RES", 0);  // a bogus state 5 in row 0 is not followed downwards
  reserve("NEW", 0, 1, 0);
  EXPECT_EQ(state(0), -1);
  bank(30, 3, 1001);
  // Row 31 holds 1002, and 31 - 1002 + 1 is negative, so the walk down is skipped and row 30 stays
  // parked.
  reserve("NEW", 31, 2);
  EXPECT_EQ(states(30, 32), (std::vector<int32_t>{1001, -1, -2}));
}

TEST_F(BankTableTest, ADrawnBankIsReportedAndItsSceneEndedWhenSetUp) {
  bank(20, 2, 1, "ROOMA", 1, true, kBankFlagSceneInit);
  bank(22, 1, 1, "ROOMB", 1, true, 0);
  bank(24, 1, 1, "ROOMC", 1, false, kBankFlagSceneInit);
  // The range is 21 to 24. Row 21 leads down to ROOMA at 20, which is drawn and set up: a report,
  // then scene_end. ROOMB is drawn but not set up: a report only. ROOMC is not drawn, so it is
  // released without either call, whatever its flag.
  reserve("NEWB", 21, 4);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"fs_error", "scene_end", "fs_error"}));
  const auto reports = doubles.calls_of("fs_error");
  EXPECT_EQ(reports[0].a[0], kFileServerSourceText);
  EXPECT_EQ(reports[0].a[1], kBankInUseBelowLine);
  EXPECT_EQ(reports[0].a[3], kBankInUseFormat);
  // Arguments from the fifth on are recorded in t: the new name, then the first and last row of
  // the new range.
  EXPECT_EQ(reports[0].t[0], kName);
  EXPECT_EQ(reports[0].t[1], 21u);
  EXPECT_EQ(reports[0].t[2], 24u);
  EXPECT_EQ(reports[1].a[1], kBankInUseRangeLine);
  EXPECT_EQ(titles, (std::vector<std::string>{"ROOMA 20-21", "ROOMB 22-22"}));
  EXPECT_EQ(doubles.calls_of("scene_end")[0].a[0], 20u);
  EXPECT_EQ(states(20, 25), (std::vector<int32_t>{0, -1, -2, -3, -4, 0}));
}

TEST_F(BankTableTest, ARangePastTheTableIsCutAndALongNameShortened) {
  bank(84, 2, 1);
  // Rows 84 to 88 are cut to 84 and 85, so the count becomes 2 and the row counts start from 2,
  // not 5.
  reserve("A_NAME_OF_TWENTY_CHARS", 84, 5);
  EXPECT_EQ(states(84, 85), (std::vector<int32_t>{-1, -2}));
  EXPECT_EQ(rows(84), 2);
  EXPECT_EQ(name(85), "A_NAME_OF_TWENT");
  EXPECT_EQ(mem_read32(kBankInfo + kBankInfoRowCount * kBankInfoRowBytes), 0u);  // gSoundAllocArea untouched
  reserve("X", 86, 1);
  EXPECT_EQ(mem_read32(kBankInfo + kBankInfoRowCount * kBankInfoRowBytes), 0u);
}

// First row plus count is taken in 64 bits: a count near 2^31 is cut at the table's end
// instead of wrapping past the guard (which reserved rows far beyond the table).
TEST_F(BankTableTest, ACountNearTwoToThe31IsCutAtTheTableEnd) {
  const GuestAddr past = kBankInfo + kBankInfoRowCount * kBankInfoRowBytes;
  reserve("BIG", 80, 0x7FFFFFF0);
  EXPECT_EQ(states(80, 85), (std::vector<int32_t>{-1, -2, -3, -4, -5, -6}));
  EXPECT_EQ(rows(80), 6);
  EXPECT_EQ(mem_read32(past), 0u);
  EXPECT_EQ(mem_read32(past + kBankState), 0u);
  // A loaded bank whose row count is near 2^31 ends the walk over the range.
  bank(10, 1, 1);
  mem_write32(bank_info_row(10) + kBankRows, 0x7FFFFFF0);
  call(SceneEndBank, {10, 0x7FFFFFF0});
  EXPECT_EQ(state(10), 0);
  EXPECT_EQ(states(84, 85), (std::vector<int32_t>{0, 0}));  // its rows run to the table's end
  EXPECT_EQ(mem_read32(past + kBankState), 0u);
}

// ---- Release ----

TEST_F(BankTableTest, SceneEndBankEndsEachLoadedBankByItsKind) {
  bank(2, 1, 1, "RES", 0, false, kBankFlagSceneInit);
  mem_write32(bank_info_row(2) + kBankDataAddress, 0x00200000);
  bank(6, 4, 1, "SCN", 1, false, kBankFlagSceneInit);
  bank(20, 2, 1, "BHV", 3, false, kBankFlagSceneInit);
  bank(30, 2, -1, "RSV", 1);
  bank(40, 1, 1, "ODD", 5, false, kBankFlagSceneInit);
  // The walk meets the banks in row order. The behaviour bank is released without scene_end even
  // though its flag is set; reserved rows (state below 0) and the unknown kind 5 are passed over.
  call(SceneEndBank, {0, 86});
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"scene_end", "_QelFree", "scene_end"}));
  EXPECT_EQ(doubles.calls()[0].a[0], 2u);
  EXPECT_EQ(doubles.calls()[1].a[0], kHeapGlobalScene);
  // _QelFree is given the address of the row's field, not the block address stored in it.
  EXPECT_EQ(doubles.calls()[1].a[1], bank_info_row(2) + kBankDataAddress);
  EXPECT_EQ(doubles.calls()[2].a[0], 6u);
  // The zero is written by free_resident_block after the call, as the double only records it.
  EXPECT_EQ(field(2, kBankDataAddress), 0u);
  for (int32_t r : {2, 6, 7, 8, 9, 20, 21}) EXPECT_EQ(state(r), 0) << r;
  EXPECT_EQ(field(6, kBankDataAddress), 0xD006u);
  EXPECT_EQ(field(21, kBankDataAddress), 0xD015u);
  EXPECT_EQ(field(6, kBankKind), 1u);  // kind stays
  EXPECT_EQ(states(30, 31), (std::vector<int32_t>{-1, -2}));
  EXPECT_EQ(state(40), 1);
}

TEST_F(BankTableTest, SceneEndBankWidensToTheBankAndCutsAtTheTableEnd) {
  bank(6, 4, 1);
  // Row 8 holds state 3, so the range widens to rows 6 to 8. Row 9 is released too, because the
  // bank's own row count of 4 decides how far the release goes.
  call(SceneEndBank, {8, 1});
  EXPECT_EQ(states(6, 9), (std::vector<int32_t>{0, 0, 0, 0}));
  bank(80, 6, 1);
  bank(0, 1, 1, "R", 0);
  call(SceneEndBank, {80, 10});
  EXPECT_EQ(state(80), 0);
  EXPECT_EQ(state(0), 1);
  // Row 0 is still loaded here, so a range wrongly let through from -1 or with no rows would show
  // in its state.
  for (auto [first, count] : {std::pair{-1, 5}, {86, 1}, {0, 0}}) call(SceneEndBank, {static_cast<uint32_t>(first), static_cast<uint32_t>(count)});
  EXPECT_EQ(state(0), 1);
}

TEST_F(BankTableTest, AResidentSceneWithoutBlockIsReleasedWithoutHeapCall) {
  bank(3, 1, 1, "R", 0, false, kBankFlagSceneInit);
  // With a data address of 0 the heap call is skipped, but the scene is still ended and the row
  // released.
  mem_write32(bank_info_row(3) + kBankDataAddress, 0);
  call(SceneEndBank, {3, 1});
  EXPECT_EQ(state(3), 0);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"scene_end"}));
}

TEST_F(BankTableTest, TheMovieFormParksScenesAndLeavesBehaviourBanks) {
  bank(30, 3, 1, "SCN", 1, true, kBankFlagSceneInit | kBankFlagForceAnim2);
  bank(40, 2, 1, "BHV", 3, false, kBankFlagSceneInit);
  call(SceneEndBankMovie, {30, 20});
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"scene_end"}));
  EXPECT_EQ(states(30, 32), (std::vector<int32_t>{1001, 1002, 1003}));
  for (int32_t k = 0; k < 3; ++k) {
    // Parking clears only the scene-init bit; the other flag and the remaining fields stay.
    EXPECT_EQ(field(30 + k, kBankFlags), kBankFlagForceAnim2);
    EXPECT_EQ(rows(30 + k), 3 - k);
    EXPECT_EQ(name(30 + k), "SCN");
    EXPECT_EQ(field(30 + k, kBankDrawn), 1u);
    EXPECT_EQ(field(30 + k, kBankHandle), 77u);
  }
  EXPECT_EQ(states(40, 41), (std::vector<int32_t>{1, 2}));
  doubles.clear_calls();
  // A second call finds state 1001, which is not the 1 of a loaded first row, so the bank is
  // neither ended nor parked again.
  call(SceneEndBankMovie, {30, 20});
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{}));
  EXPECT_EQ(state(30), 1001);
}

TEST_F(BankTableTest, TheMovieFormReturnsAResidentBlockAndParksItsRow) {
  bank(1, 1, 1, "RES", 0);
  mem_write32(bank_info_row(1) + kBankDataAddress, 0x00300000);
  // The flags are 0, so scene_end is not called. The row is parked as 1000 + 1, and its data
  // address is cleared once the block is returned.
  call(SceneEndBankMovie, {1, 1});
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"_QelFree"}));
  EXPECT_EQ(state(1), 1001);
  EXPECT_EQ(field(1, kBankDataAddress), 0u);
}

}  // namespace
}  // namespace gm3::game
