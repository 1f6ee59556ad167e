#include <gtest/gtest.h>

#include <vector>

#include "game/collision/collision.h"
#include "game/collision/space_cells.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/hit_world.h"

namespace gm3::game {
namespace {

using test::put_v4;
using test::V4;
namespace ho = hit_object;
namespace obb = hit_obb;

constexpr GuestAddr kArena = 0x00800000;
using Cells = std::vector<uint32_t>;

class SpaceCells : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // Grid origin x = 100 + (-400) = -300, z = 0 + 0; cells 100 wide.
    s = world.scene(20, -400.0f, 0.0f, 100.0f);
    mem_write_f32(s.parts + model_part::kOffset, 100.0f);
    mem_write_f32(s.parts + model_part::kOffset + 8, 0.0f);
  }
  // The cells of a box whose corners lie at the given x (z 50 for all: row 0).
  Cells box_cells(std::vector<float> xs, std::vector<float> zs = {}) {
    const GuestAddr box = chr + character::kHitObb;
    for (uint32_t k = 0; k < 8; ++k)
      put_v4(box + obb::kCorner + 16 * k, {xs[k % xs.size()], 0, zs.empty() ? 50.0f : zs[k % zs.size()], 1});
    mem_write8(box + obb::kCellCount, 0);
    call_game_args(&ctx, ssGetCharSpaceCell, chr, s.parts, s.hit);
    Cells cells;
    for (uint32_t k = 0; k < mem_read8(box + obb::kCellCount); ++k) cells.push_back(mem_read8(box + obb::kCellList + k));
    return cells;
  }
  std::vector<uint32_t> dynamic_cell(uint32_t cell) {
    std::vector<uint32_t> out;
    const GuestAddr a = mem_read32(s.hit + hit_data::kDynamicCell + 4 * cell);
    for (uint32_t k = 0; k < mem_read8(s.hit + hit_data::kDynamicCellCount + cell); ++k) out.push_back(mem_read16(a + 2 * k));
    return out;
  }
  std::vector<GuestAddr> gather(uint32_t with_dynamic) {
    mem_write32(s.hit + hit_data::kCheckCount, 0);
    call_game_args(&ctx, ssAddHitDataToCheckList, chr, s.parts, s.hit, with_dynamic);
    std::vector<GuestAddr> out;
    const GuestAddr list = mem_read32(s.hit + hit_data::kCheckList);
    for (uint32_t k = 0; k < mem_read32(s.hit + hit_data::kCheckCount); ++k) out.push_back(mem_read32(list + 4 * k));
    return out;
  }
  void set_cells(Cells cells) {
    const GuestAddr box = chr + character::kHitObb;
    for (uint32_t k = 0; k < cells.size(); ++k) mem_write8(box + obb::kCellList + k, static_cast<uint8_t>(cells[k]));
    mem_write8(box + obb::kCellCount, static_cast<uint8_t>(cells.size()));
  }

  test::HitWorld world{kArena};
  test::HitWorld::Scene s;
  GuestAddr chr = character::record(1);
};

TEST_F(SpaceCells, TheCellsABoxCovers) {
  EXPECT_EQ(box_cells({-250, -50}), (Cells{0, 1, 2}));
  EXPECT_EQ(box_cells({-350}), (Cells{0}));  // int(-0.5) is 0
  EXPECT_EQ(box_cells({-5000, -4000}), (Cells{0}));
  EXPECT_EQ(box_cells({10000}), (Cells{7}));
  EXPECT_EQ(box_cells({-250}, {150, 350}), (Cells{8, 16, 24}));
  EXPECT_EQ(box_cells({-150, -250}, {250, 150}), (Cells{8, 9, 16, 17}));  // minima found after a larger first point
  Cells all;
  for (uint32_t c = 0; c < 64; ++c) all.push_back(c);
  EXPECT_EQ(box_cells({-1e6f, 1e6f}, {-1e6f, 1e6f}), all);
  // A cell number saturated at the top wraps when one is added: no column at all.
  EXPECT_EQ(box_cells({10, 3e38f}), (Cells{}));
}

TEST_F(SpaceCells, TheGridFollowsTheRootPart) {
  mem_write_f32(s.parts + model_part::kOffset, 300.0f);  // origin x = -100
  EXPECT_EQ(box_cells({-50}), (Cells{0}));
  EXPECT_EQ(box_cells({150}), (Cells{2}));
}

TEST_F(SpaceCells, MovingPolygonsEnterTheDynamicCellsByTheirListIndex) {
  world.floor(s, -250, 10, -240, 20);                                          // 0: fixed
  world.floor(s, -250, 10, -50, 20, 0.0f, ho::kKindMoving);                    // 1: cells 0..2
  const GuestAddr off = world.floor(s, -250, 10, -240, 20, 0.0f, ho::kKindMoving, 0);  // 2
  mem_write16(off + ho::kPartIndex, 1);
  mem_write32(s.part(1) + model_part::kFlags, model_part::kOffBit);
  // 3: a triangle whose fourth row (carried along) reaches column 3.
  const GuestAddr tri = world.polygon(s, {{-250, 0, 10, 1}, {-240, 0, 10, 1}, {-240, 0, 20, 1}}, {0, 1, 0, 0}, ho::kKindMoving);
  put_v4(tri + ho::kWorldVertex + 48, {50, 0, 20, 1});
  world.floor(s, 10000, 10, 10001, 20, 0.0f, ho::kKindMoving);  // 4: beyond the last column
  call_game_args(&ctx, ssDivideHitDataToSpaceCell, s.parts, s.hit);
  EXPECT_EQ(dynamic_cell(0), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(dynamic_cell(1), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(dynamic_cell(2), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(dynamic_cell(3), (std::vector<uint32_t>{3}));
  EXPECT_EQ(dynamic_cell(7), (std::vector<uint32_t>{4}));
  EXPECT_TRUE(dynamic_cell(8).empty());
  EXPECT_EQ(mem_read8(s.hit + hit_data::kStaticCellCount), 0);
}

TEST_F(SpaceCells, AFullDynamicCellTakesNoMoreEntries) {
  world.floor(s, -250, 10, -240, 20, 0.0f, ho::kKindMoving);
  mem_write8(s.hit + hit_data::kDynamicCellCount, 255);
  mem_write32(s.hit + hit_data::kDynamicCell + 4, 0);  // cell 1 has no array
  world.floor(s, -150, 10, -140, 20, 0.0f, ho::kKindMoving);
  const GuestAddr first = mem_read32(s.hit + hit_data::kDynamicCell);
  mem_write16(first, 0xBEEF);
  call_game_args(&ctx, ssDivideHitDataToSpaceCell, s.parts, s.hit);
  EXPECT_EQ(mem_read8(s.hit + hit_data::kDynamicCellCount), 255);
  EXPECT_EQ(mem_read16(first), 0xBEEF);
  EXPECT_EQ(mem_read8(s.hit + hit_data::kDynamicCellCount + 1), 0);
}

TEST_F(SpaceCells, ADynamicCellArrayOrHitDataInTheKernelsMemoryTakesNothing) {
  world.floor(s, -250, 10, -240, 20);                          // 0: fixed
  world.floor(s, -250, 10, -240, 20, 0.0f, ho::kKindMoving);  // 1: cell 0
  const GuestAddr cell0 = mem_read32(s.hit + hit_data::kDynamicCell);
  mem_write32(s.hit + hit_data::kDynamicCell, 0x100);
  call_game_args(&ctx, ssDivideHitDataToSpaceCell, s.parts, s.hit);
  EXPECT_EQ(mem_read8(s.hit + hit_data::kDynamicCellCount), 0);
  EXPECT_EQ(mem_read16(0x100), 0u);
  // A copy of the HitData there is none: nothing is counted into it.
  mem_write32(s.hit + hit_data::kDynamicCell, cell0);
  std::vector<uint8_t> copy;
  for (uint32_t k = 0; k < hit_data::kSceneBytes; ++k) copy.push_back(mem_read8(s.hit + k));
  for (uint32_t k = 0; k < hit_data::kSceneBytes; ++k) mem_write8(0x200 + k, copy[k]);
  call_game_args(&ctx, ssDivideHitDataToSpaceCell, s.parts, 0x200u);
  for (uint32_t k = 0; k < hit_data::kSceneBytes; ++k) ASSERT_EQ(mem_read8(0x200 + k), copy[k]) << k;
  EXPECT_EQ(mem_read16(cell0), 0u);
}

// The object list's length is the count of entries before the first zero, read as guest
// words wherever the list lies: across the pieces it is scanned in, unaligned, through a
// mirror of RAM, up to the end of RAM or of the scratchpad, and past 65,536 entries (the list
// has no count: only its 0 word or the end of memory ends it).
TEST_F(SpaceCells, TheObjectListLengthIsItsEntriesBeforeTheFirstZero) {
  constexpr GuestAddr kLists = 0x01000000;  // zeroed memory, apart from the scene
  struct Case {
    GuestAddr list;
    uint32_t entries;
  };
  const Case cases[] = {
      {kLists + 0x10000, 3000},
      {kLists + 0x20000, 1024},
      {kLists + 0x30002, 5},
      {0x80000000u | (kLists + 0x40000), 1500},
      {kLists + 0x50000, 0},
      {kLists + 0x60000, 2063},  // the end in the last word of a sixteen
      {kLists + 0x70004, 4103},
      {kGuestRamBytes - 8, 2},
      {kScratchpadBase + kScratchpadBytes - 8, 2},
      {kLists + 0x100000, 65536},
      {kLists + 0x200000, 65536 + 3000},
  };
  const GuestAddr hit = kLists;
  for (const Case& c : cases) {
    for (uint32_t k = 0; k < c.entries; ++k) mem_write32(c.list + 4 * k, 0x00900000u + k);
    mem_write32(hit + hit_data::kObjectList, c.list);
    uint32_t words = 0;
    while (mem_read32(c.list + 4 * words) != 0) ++words;
    EXPECT_EQ(collision::object_list_length(hit), words) << std::hex << c.list;
    EXPECT_EQ(words, c.entries) << std::hex << c.list;
  }
}

TEST_F(SpaceCells, TheCheckListTakesEachApplicablePolygonOnceWhereFirstMet) {
  Player_BankID = 0;
  const GuestAddr a = world.floor(s, 0, 0, 1, 1);
  const GuestAddr b = world.floor(s, 0, 0, 1, 1);
  const GuestAddr moving = world.floor(s, 0, 0, 1, 1, 0.0f, ho::kKindMoving);
  const GuestAddr never23 = world.floor(s, 0, 0, 1, 1, 0.0f, ho::kKindFixed, ho::kFlagNeverListed);
  const GuestAddr never25 = world.floor(s, 0, 0, 1, 1, 0.0f, ho::kKindFixed, ho::kFlagInProcess);
  const GuestAddr not_player = world.floor(s, 0, 0, 1, 1, 0.0f, ho::kKindFixed, ho::kFlagNotPlayer);
  const GuestAddr player_only = world.floor(s, 0, 0, 1, 1, 0.0f, ho::kKindFixed, ho::kFlagPlayerOnly);
  const GuestAddr switched_off = world.floor(s, 0, 0, 1, 1);
  mem_write16(switched_off + ho::kPartIndex, 2);
  mem_write32(s.part(2) + model_part::kFlags, model_part::kOffBit);
  world.list_static(s, 5, 1);
  world.list_static(s, 5, 0);
  world.list_dynamic(s, 5, 2);
  world.list_dynamic(s, 5, 1);
  world.list_static(s, 9, 0);
  for (uint16_t k : {3, 4, 5, 6, 7}) world.list_static(s, 9, k);
  world.list_static(s, 9, 40);  // past the list's end: passed over
  set_cells({9, 5});
  mem_write8(chr + character::kSlotNo, 4);  // not the player
  EXPECT_EQ(gather(1), (std::vector<GuestAddr>{a, not_player, b, moving}));
  EXPECT_EQ(gather(0), (std::vector<GuestAddr>{a, not_player, b}));
  mem_write8(chr + character::kSlotNo, 0);  // the player
  EXPECT_EQ(gather(1), (std::vector<GuestAddr>{a, player_only, b, moving}));
  (void)never23;
  (void)never25;
}

// A long check list is searched as a whole for each polygon offered: every polygon once, where
// first met, however far into the list its earlier entry lies.
TEST_F(SpaceCells, ALongCheckListStillTakesEachPolygonOnce) {
  Player_BankID = 0;
  std::vector<GuestAddr> floors;
  for (int k = 0; k < 45; ++k) floors.push_back(world.floor(s, 0, 0, 1, 1));
  for (uint16_t k = 0; k < 45; ++k) world.list_static(s, 5, k);
  for (uint16_t k = 45; k-- > 0;) world.list_static(s, 9, k);
  for (uint16_t k : {44, 0, 17, 31, 3}) world.list_dynamic(s, 9, k);
  set_cells({5, 9});
  EXPECT_EQ(gather(1), floors);
  set_cells({9});
  EXPECT_EQ(gather(1), std::vector<GuestAddr>(floors.rbegin(), floors.rend()));
}

}  // namespace
}  // namespace gm3::game
