#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/support/hang_alarm.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/strands/seat_arrange.h"
#include "game/triggers/trigger_state.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

namespace sg = seat_group;
namespace se = seat_entry;

constexpr GuestAddr kData = 0x01960000, kTable = 0x01970000, kInfo = 0x01961000, kGroups = 0x01961100;
constexpr GuestAddr kEntries = 0x01962000;  // group g's entries at + 0x100 g
constexpr GuestAddr kGrids = 0x01963000;    // group g's grid at + 0x400 g
constexpr int32_t kBank = 12;
constexpr uint32_t kAnchor = 1;

std::vector<float> floats(GuestAddr a, int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(mem_read_f32(a + 4 * i));
  return v;
}
void put(GuestAddr a, std::initializer_list<float> f) {
  for (float x : f) {
    mem_write_f32(a, x);
    a += 4;
  }
}
GuestAddr part(uint32_t n) { return model_parts::record(kTable, n); }

class Seats : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    mem_write32(bank_info_row(kBank) + kBankState, 1);
    All_table_TBL.set(kBank, kData);
    idCurrentScene = kBank;
    mem_write32(kData + bank_table::kModelParts, kTable);
    mem_write16(kTable + model_parts::kPartCount, 8);
    mem_write32(kData + bank_table::kSeatArrange, kInfo);
    mem_write32(kInfo + seat_arrange::kGroups, kGroups);
    put(part(kAnchor) + model_part::kWorldPos, {10, 0, 20, 1});
    put(part(kAnchor) + model_part::kWorldMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  }
  // Group g: row width, grid size (16-byte units), and entries (part, start x, start y, flag).
  void group(uint32_t g, uint8_t width, uint16_t size, std::vector<std::array<uint8_t, 4>> entries) {
    mem_write32(kInfo + seat_arrange::kGroupCount, g + 1);
    const GuestAddr r = kGroups + sg::kBytes * g;
    mem_write32(r + sg::kGrid, kGrids + 0x400 * g);
    mem_write32(r + sg::kEntries, kEntries + 0x100 * g);
    mem_write16(r + sg::kAnchorPart, kAnchor);
    mem_write8(r + sg::kRowWidth, width);
    mem_write16(r + sg::kGridSize, size);
    mem_write8(r + sg::kEntryCount, static_cast<uint8_t>(entries.size()));
    for (uint32_t e = 0; e < entries.size(); ++e) {
      const GuestAddr x = kEntries + 0x100 * g + se::kBytes * e;
      mem_write16(x + se::kPart, entries[e][0]);
      mem_write8(x + se::kStartX, entries[e][1]);
      mem_write8(x + se::kStartY, entries[e][2]);
      mem_write8(x + se::kSecondFlag, entries[e][3]);
    }
  }
  static void fill_grid(uint32_t g, uint32_t bytes, uint8_t v) {
    for (uint32_t k = 0; k < bytes; ++k) mem_write8(kGrids + 0x400 * g + k, v);
  }
  void init() { call_game_args(&ctx, game::asSeatArrange_Init, kBank); }
};

TEST_F(Seats, ObjectsStandOnTheirCellsAlongTheAnchorAxes) {
  group(0, 8, 4, {{2, 0, 0, 0}, {3, 2, 0, 0}, {4, 1, 3, 0}});
  put(part(2) + model_part::kLocalMatrix, {9, 9, 9, 9});
  init();
  EXPECT_EQ(floats(part(2) + model_part::kOffset, 4), (std::vector<float>{47.5f, 0, 57.5f, 1}));
  EXPECT_EQ(floats(part(3) + model_part::kOffset, 4), (std::vector<float>{97.5f, 0, 57.5f, 1}));
  EXPECT_EQ(floats(part(4) + model_part::kOffset, 4), (std::vector<float>{72.5f, 0, 132.5f, 1}));
  EXPECT_EQ(floats(part(2) + model_part::kLocalMatrix, 4), (std::vector<float>{9, 9, 9, 9}));  // rows 0-2 kept
  const GuestAddr e0 = kEntries;
  EXPECT_EQ((std::vector<uint8_t>{mem_read8(e0 + se::kCellX), mem_read8(e0 + se::kSecondX)}), (std::vector<uint8_t>{0, 0}));
}

TEST_F(Seats, GridsAreResetAndBlocksMarkedInTheFirstGroupsGrid) {
  group(0, 8, 4, {{2, 2, 1, 0}});
  fill_grid(0, 64, 0xFB);  // bits 0-1 set, bit 2 clear, bits 3-7 set
  fill_grid(0, 80, 0xFB);  // and past the reset range
  init();
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      const uint8_t v = mem_read8(kGrids + y * 8 + x);
      const bool covered = x >= 2 && x <= 5 && y >= 1 && y <= 4;
      EXPECT_EQ(v, covered ? 0x07 : 0x03) << x << "," << y;
    }
  EXPECT_EQ(mem_read8(kGrids + 64), 0xFB);

  // Two groups: each resets its own grid, every block lands in the first group's grid.
  group(1, 4, 1, {{3, 4, 4, 0}});
  fill_grid(0, 64, 0);
  fill_grid(1, 16, 0xFF);
  init();
  EXPECT_EQ(mem_read8(kGrids + 4 * 8 + 4), 0x04);  // (4, 4) in the grid of group 0, row width 8
  EXPECT_EQ(mem_read8(kGrids + 0x400), 0x03);      // group 1's own grid: reset, not marked
}

TEST_F(Seats, TheSecondBlockFlagAndBanksThatAreNotScenes) {
  group(0, 8, 4, {{2, 0, 0, 1}});
  init();  // right after the set-up both cells are the start cell: the same 16 cells
  uint32_t marked = 0;
  for (uint32_t k = 0; k < 64; ++k) marked += (mem_read8(kGrids + k) & 0x04) != 0;
  EXPECT_EQ(marked, 16u);
  // A moved second cell shows the second block: flag 1 marks it, flag 2 does not.
  for (uint8_t flag : {1, 2}) {
    fill_grid(0, 64, 0);
    mem_write8(kEntries + se::kSecondFlag, flag);
    mem_write8(kEntries + se::kSecondX, 4);
    mem_write8(kEntries + se::kSecondY, 4);
    call_game_args(&ctx, game::asSeatArrange_FlameInit, kBank);
    EXPECT_EQ(mem_read8(kGrids + 4 * 8 + 4), flag == 1 ? 0x04 : 0x00) << int(flag);
  }
  // A bank of number 5 or less is placed but not marked.
  const int32_t low = 5;
  mem_write32(bank_info_row(low) + kBankState, 1);
  All_table_TBL.set(low, kData);
  idCurrentScene = low;
  fill_grid(0, 64, 0);
  call_game_args(&ctx, game::asSeatArrange_Init, low);
  EXPECT_EQ(mem_read8(kGrids), 0);
  EXPECT_EQ(mem_read_f32(part(2) + model_part::kOffset), 47.5f);
}

TEST_F(Seats, DataOutsideTheGridOrTheTableIsLeftAlone) {
  group(0, 8, 2, {{2, 6, 2, 0}, {60, 0, 4, 0}});  // x + 3 past the row; rows past the grid; part 60 past the table
  fill_grid(0, 64, 0);
  init();
  EXPECT_EQ(mem_read8(kGrids + 2 * 8 + 6), 0x04);
  EXPECT_EQ(mem_read8(kGrids + 2 * 8 + 7), 0x04);
  EXPECT_EQ(mem_read8(kGrids + 3 * 8 + 0), 0x00);  // no wrap into the next row
  EXPECT_EQ(mem_read8(kGrids + 32), 0x00);          // past 16 x 2 bytes
  // The current scene without a seat arrangement: placing returns.
  mem_write32(kData + bank_table::kSeatArrange, 0);
  call_game_args(&ctx, game::asSeatArrange_ObjectMatchGlid, 0, 0);
}

// Entries and grids that lie in the kernel's memory are no records: their cells are neither
// set nor marked, and the kernel's memory stays as it was.
TEST_F(Seats, EntriesOrGridsInTheKernelsMemoryAreLeftAlone) {
  for (const uint32_t field : {sg::kEntries, sg::kGrid}) {
    SCOPED_TRACE(field);
    group(0, 8, 2, {{2, 1, 1, 0}});
    for (GuestAddr a = 0x100; a < 0x200; a += 4) mem_write32(a, 0);
    mem_write16(0x100 + se::kPart, 2);
    mem_write8(0x100 + se::kStartX, 1);
    mem_write8(0x100 + se::kStartY, 1);
    mem_write32(kGroups + field, 0x100);
    const std::vector<uint8_t> low(guest_ram_ptr(0), guest_ram_ptr(0) + 0x1000);
    init();
    EXPECT_EQ(std::vector<uint8_t>(guest_ram_ptr(0), guest_ram_ptr(0) + 0x1000), low);
  }
}

// A damaged arrangement may count groups to the end of memory, each naming a grid of 65,535
// cells. Each group, grid and entry takes its cost from the frame's work share: of 2,000 groups,
// the first with a grid of its own and the rest all naming one grid of 1 MB, each with one entry,
// a share of the first two groups ends the marking there: the blocks of groups 0 and 1 are
// marked in the first grid, that of group 3 is not.
TEST_F(Seats, ADamagedArrangementEndsWhereTheShareIsSpent) {
  test::HangAlarm alarm("asSeatArrange_FlameInit over 2,000 grids of 1 MB");
  constexpr GuestAddr kManyGroups = 0x01000000, kBigGrid = 0x01100000, kOneEntry = 0x01200000;
  constexpr uint32_t kCount = 2000;
  constexpr uint16_t kFirstCells = 16, kBigCells = 0xFFFF;
  mem_write32(kInfo + seat_arrange::kGroups, kManyGroups);
  mem_write32(kInfo + seat_arrange::kGroupCount, kCount);
  for (uint32_t g = 0; g < kCount; ++g) {
    const GuestAddr r = kManyGroups + sg::kBytes * g, e = kOneEntry + se::kBytes * g;
    mem_write32(r + sg::kGrid, g == 0 ? kGrids : kBigGrid);
    mem_write32(r + sg::kEntries, e);
    mem_write8(r + sg::kRowWidth, 16);
    mem_write16(r + sg::kGridSize, g == 0 ? kFirstCells : kBigCells);
    mem_write8(r + sg::kEntryCount, 1);
    mem_write8(e + se::kCellX, g == 1 ? 8 : 0);
    mem_write8(e + se::kCellY, g == 3 ? 8 : 0);
  }
  fill_grid(0, 16 * kFirstCells, 0);
  work_share_open(3 * kSeatGroupUnits + (kFirstCells + kBigCells) * kSeatGridUnits + 2 * kSeatEntryUnits +
                  kSeatGridUnits / 2);
  call_game_args(&ctx, game::asSeatArrange_FlameInit, kBank);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(mem_read8(kGrids + 0), kSeatCellCovered);           // group 0's block at (0, 0)
  EXPECT_EQ(mem_read8(kGrids + 8), kSeatCellCovered);           // group 1's block at (8, 0)
  EXPECT_EQ(mem_read8(kGrids + 16 * 8), 0);                     // group 3's block at (0, 8): not reached
  work_share_open();
}

// Each group, grid and entry of the marking takes its cost from the frame's work share: after a
// first group of a 64-row grid and no entries, a group of no grid of its own and ten entries,
// each on its own block of the first grid, marks as many blocks as the share has entries for.
TEST_F(Seats, TheMarkingOfEachEntryTakesItsCost) {
  constexpr uint32_t kWidth = 16, kRows = 64, kEntryCount = 10;
  group(0, kWidth, kRows, {});
  group(1, 4, 0, std::vector<std::array<uint8_t, 4>>(kEntryCount, {2, 0, 0, 0}));
  const auto block_at = [](uint32_t e) { return kGrids + (4 * (e / 4)) * kWidth + 4 * (e % 4); };
  for (uint32_t e = 0; e < kEntryCount; ++e) {
    const GuestAddr x = kEntries + 0x100 + se::kBytes * e;
    mem_write8(x + se::kCellX, static_cast<uint8_t>(4 * (e % 4)));
    mem_write8(x + se::kCellY, static_cast<uint8_t>(4 * (e / 4)));
  }
  for (const uint32_t k : {0u, 3u, 9u}) {
    SCOPED_TRACE(k);
    fill_grid(0, kWidth * kRows, 0);
    work_share_open(2 * kSeatGroupUnits + kRows * kSeatGridUnits + (k + 1) * kSeatEntryUnits - 1);
    call_game_args(&ctx, game::asSeatArrange_FlameInit, kBank);
    EXPECT_TRUE(work_share_spent());
    for (uint32_t e = 0; e < kEntryCount; ++e)
      EXPECT_EQ(mem_read8(block_at(e)), e < k ? kSeatCellCovered : 0) << "entry " << e;
  }
  work_share_open();
}

// A damaged arrangement may count groups to the end of memory, each of 255 entries. Each group
// and each placing takes its cost from the frame's work share: of 1,000 groups all naming one
// block of 255 entries, a share of two groups and ten placings of the third places those and
// ends there (the marking after it finds the share spent).
TEST_F(Seats, TheObjectsPlacingEndsWhereTheShareIsSpent) {
  constexpr GuestAddr kManyGroups = 0x01000000, kBlock = 0x01200000;
  constexpr uint32_t kCount = 1000, kEntryCount = 255, kPlacedOfThird = 10;
  mem_write32(kInfo + seat_arrange::kGroups, kManyGroups);
  mem_write32(kInfo + seat_arrange::kGroupCount, kCount);
  for (uint32_t g = 0; g < kCount; ++g) {
    const GuestAddr r = kManyGroups + sg::kBytes * g;
    mem_write32(r + sg::kEntries, kBlock);
    mem_write8(r + sg::kEntryCount, kEntryCount);
  }
  test::GameDoubles doubles;
  doubles.stub("asSeatArrange_ObjectMatchGlid").stub("asSeatArrange_FlameInit");
  work_share_open(3 * kSeatGroupUnits + (2 * kEntryCount + kPlacedOfThird) * kSeatPlacementUnits + kSeatPlacementUnits / 2);
  init();
  EXPECT_TRUE(work_share_spent());
  const auto placed = doubles.args_of("asSeatArrange_ObjectMatchGlid", 2);
  ASSERT_EQ(placed.size(), 2 * kEntryCount + kPlacedOfThird);
  EXPECT_EQ(placed.back(), (test::Words{2, kPlacedOfThird - 1}));
  EXPECT_EQ(doubles.calls_of("asSeatArrange_FlameInit").size(), 1u);
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
