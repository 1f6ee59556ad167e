/*
 * Drives asStockShadowVolume with short runs of plus and minus quads and checks the records,
 * positions and normals it writes into a bank's work areas. The fixture builds the chain from bank
 * to data table to work block to the three areas, which the begin call follows to set the cursors.
 * Quads then wait in pairs by class, and the finish call writes out the ones left over. The counts
 * and cursors are one set shared by all banks, so a run has to start with a begin call to be
 * independent of the one before.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/shadows/shadows.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

namespace vl = shadow_volume_list;

constexpr int32_t kBank = 12;
constexpr GuestAddr kTable = 0x01960000;
constexpr GuestAddr kWork = 0x01960400;
// The areas are 0x1000 bytes apart, room for 32 records or position slots of 128 bytes and 28
// normal slots of 144, far more than these runs use.
constexpr GuestAddr kRecords = 0x01961000;
constexpr GuestAddr kPositions = 0x01962000;
constexpr GuestAddr kNormals = 0x01963000;
constexpr GuestAddr kQuads = 0x01964000;  // quad i at + 64 i
constexpr GuestAddr kTemplate = 0x01937BA0;
constexpr GuestAddr kSingleHead = 0x01937B80, kPairHead = 0x01937B90;

struct V4 {
  float x, y, z, w;
};

class ShadowVolumeStock : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    shadows::reset_for_tests();
    All_table_TBL.set(kBank, kTable);
    mem_write32(kTable + bank_table::kShadowVolumeWork, kWork);
    mem_write32(kWork + shadow_volume_work::kRecords, kRecords);
    mem_write32(kWork + shadow_volume_work::kPositions, kPositions);
    mem_write32(kWork + shadow_volume_work::kNormals, kNormals);
    // Template bytes that the stock does not overwrite must turn up in a record as 0xAB. The two
    // heads get different patterns, so a test can tell which one was copied.
    for (uint32_t i = 0; i < 128; ++i) mem_write8(kTemplate + i, 0xAB);
    for (uint32_t i = 0; i < 16; ++i) {
      mem_write8(kSingleHead + i, static_cast<uint8_t>(0x10 + i));
      mem_write8(kPairHead + i, static_cast<uint8_t>(0x20 + i));
    }
    // Quad i: a unit square in the z = i plane, facing +z or -z by the corner order.
    for (uint32_t i = 0; i < 8; ++i) {
      const float z = static_cast<float>(i);
      quad(i, {{0, 1, z, 1}, {0, 0, z, 1}, {1, 0, z, 1}, {1, 1, z, 1}});
    }
  }
  static void put(GuestAddr a, const V4& v) {
    mem_write_f32(a, v.x);
    mem_write_f32(a + 4, v.y);
    mem_write_f32(a + 8, v.z);
    mem_write_f32(a + 12, v.w);
  }
  static V4 get(GuestAddr a) { return {mem_read_f32(a), mem_read_f32(a + 4), mem_read_f32(a + 8), mem_read_f32(a + 12)}; }
  static void quad(uint32_t i, const std::vector<V4>& corners) {
    for (uint32_t k = 0; k < 4; ++k) put(kQuads + 64 * i + 16 * k, corners[k]);
  }
  // The mode comes first here for short calls, but the routine takes bank, quad and mode in that
  // order.
  void call(int32_t mode, GuestAddr q = 0, int32_t bank = kBank) {
    call_game_args(&ctx, asStockShadowVolume, static_cast<uint32_t>(bank), q, static_cast<uint32_t>(mode));
  }
  // Call number i hands in quad i, so a list may have at most the eight quads SetUp prepares.
  void stock_sequence(const std::vector<int32_t>& modes) {
    call(vl::kBegin);
    uint32_t i = 0;
    for (const int32_t m : modes) call(m, kQuads + 64 * i++);
    call(vl::kFinish);
  }
  static uint8_t kind(uint32_t slot) { return mem_read8(kRecords + 128 * slot + vl::kKind); }
  static std::vector<uint8_t> bytes(GuestAddr a, uint32_t n) {
    std::vector<uint8_t> out(n);
    for (uint32_t i = 0; i < n; ++i) out[i] = mem_read8(a + i);
    return out;
  }
};

TEST_F(ShadowVolumeStock, RecordsByClassAndTheEndMarker) {
  struct Case {
    std::vector<int32_t> modes;
    std::vector<uint8_t> kinds;  // the records' kinds, slot 0 on
    bool end_marker;             // the slot after the records holds the end byte
    uint32_t moved;              // records the cursors moved past
    int32_t plus_left, minus_left;
  };
  // In the first case the two leading plus quads make pair 1, the minus quads make pair 2 once the
  // second arrives, and the third plus quad becomes single 5 at the finish. In the second case the
  // plus single moves the cursors and marks slot 1 as the end. The minus single then overwrites
  // that mark with 6 and returns without moving on, so slot 2 is never touched.
  const Case cases[] = {
      {{+1, +1, -1, +1, -1}, {1, 2, 5}, true, 3, 1, 0},
      {{+1, -1}, {5, 6}, false, 1, 1, 1},
      {{-1}, {6}, false, 0, 0, 1},
      {{+1}, {5}, true, 1, 1, 0},
      {{}, {}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    guest_memory_init();
    // The cases share one test body, so each needs fresh memory and the fixture's chain built
    // again.
    SetUp();
    // Four slots cover the longest case, three records and the end marker. 0xEE is not a kind, so
    // it shows a slot nobody wrote.
    for (uint32_t i = 0; i < 4 * 128; ++i) mem_write8(kRecords + i, 0xEE);
    stock_sequence(c.modes);
    const uint32_t n = static_cast<uint32_t>(c.kinds.size());
    for (uint32_t s = 0; s < n; ++s) EXPECT_EQ(kind(s), c.kinds[s]) << c.modes.size() << " quads, slot " << s;
    EXPECT_EQ(kind(n), c.end_marker ? vl::kEnd : 0xEE) << c.modes.size() << " quads";
    EXPECT_EQ(lpGA.get(), kRecords + 128 * c.moved);
    EXPECT_EQ(lpSVWP.get(), kPositions + 128 * c.moved);
    // A normal slot is 16 bytes longer than a position slot because a head quadword comes before
    // its eight normals.
    EXPECT_EQ(lpSVWN.get(), kNormals + 144 * c.moved);
    EXPECT_EQ(iPcnt.get(), c.plus_left) << "finish leaves the counts";
    EXPECT_EQ(iMcnt.get(), c.minus_left);
  }
}

TEST_F(ShadowVolumeStock, APairRecordHoldsBothQuadsOverTheTemplate) {
  quad(0, {{0, 3, 0, 1}, {0, 0, 0, 1}, {2, 0, 0, 1}, {2, 3, 0, 1}});  // normal (0, 0, 6): stored (0, 0, 1, 0)
  quad(1, {{0, 0, 0, 1}, {0, 0, 0, 1}, {2, 0, 0, 3}, {2, 3, 0, 1}});  // p0 = p1: (0, 0, 0, 2)
  stock_sequence({+1, +1});
  const GuestAddr r = kRecords;
  // Starts from the template's filler and replaces only the kind byte and the fields the stock
  // sets, so the comparison also proves that the other bytes come from the template.
  std::vector<uint8_t> want(128, 0xAB);
  want[1] = vl::kPlusPair;
  const auto put32 = [&](uint32_t at, uint32_t v) {
    for (uint32_t k = 0; k < 4; ++k) want[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  put32(68, 4);
  put32(72, 8);
  put32(80, 0x01937AB0);
  put32(96, kPositions);
  put32(100, kNormals);
  put32(104, 0x019379F0);
  put32(108, 0x01937A60);
  EXPECT_EQ(bytes(r, 128), want);
  EXPECT_EQ(bytes(kNormals, 16), bytes(kPairHead, 16));
  for (uint32_t k = 0; k < 4; ++k) {
    // The first quad's four normals follow the head at +16 and the second quad's start at +80. The
    // second quad has no length to scale by and stays 0, while its w is the plain difference 3 - 1
    // = 2.
    const V4 a = get(kNormals + 16 + 16 * k), b = get(kNormals + 80 + 16 * k);
    EXPECT_EQ((std::vector<float>{a.x, a.y, a.z, a.w}), (std::vector<float>{0, 0, 1, 0})) << k;
    EXPECT_EQ((std::vector<float>{b.x, b.y, b.z, b.w}), (std::vector<float>{0, 0, 0, 2})) << k;
  }
  EXPECT_EQ(bytes(kPositions, 64), bytes(kQuads, 64));
  EXPECT_EQ(bytes(kPositions + 64, 64), bytes(kQuads + 64, 64));
}

// A single fills one quad's share of each slot: 64 of the 128 position bytes, and the head plus
// four normals, 80 of the 144 normal bytes. The rest must keep its 0xCD.
TEST_F(ShadowVolumeStock, ASingleRecordLeavesTheSecondHalvesOfItsSlots) {
  for (uint32_t i = 0; i < 144; ++i) {
    mem_write8(kPositions + i, 0xCD);
    mem_write8(kNormals + i, 0xCD);
  }
  stock_sequence({-1});
  EXPECT_EQ(kind(0), vl::kMinusSingle);
  EXPECT_EQ(mem_read32(kRecords + vl::kVertexCount), 4u);
  EXPECT_EQ(mem_read32(kRecords + vl::kIndexCount), 2u);
  EXPECT_EQ(mem_read32(kRecords + vl::kIndexData), 0x01937A90u);
  EXPECT_EQ(bytes(kNormals, 16), bytes(kSingleHead, 16));
  EXPECT_EQ(bytes(kPositions, 64), bytes(kQuads, 64));
  EXPECT_EQ(bytes(kPositions + 64, 64), std::vector<uint8_t>(64, 0xCD));
  EXPECT_EQ(bytes(kNormals + 80, 64), std::vector<uint8_t>(64, 0xCD));
}

TEST_F(ShadowVolumeStock, NegativeBanksAndOtherModesDoNothing) {
  call(vl::kBegin);
  // One plus quad is left waiting, so that a finish or another plus call let through for bank -1
  // would write a record and show up.
  call(+1, kQuads);
  // This range holds the stock's cursors, both pairs of waiting quads and both counts. The next
  // one spans all three work areas.
  const std::vector<uint8_t> state = bytes(0x0193BD00, 0x300);
  const std::vector<uint8_t> area = bytes(kRecords, 0x3000);
  for (const int32_t mode : {0, 1, -1, 2}) call(mode, kQuads + 64, -1);
  for (const int32_t mode : {3, -2, 100}) call(mode, kQuads + 64);
  EXPECT_EQ(bytes(0x0193BD00, 0x300), state);
  EXPECT_EQ(bytes(kRecords, 0x3000), area);
}

// A bank without its data table, work block or work areas stocks nothing: the records were
// written from guest address 0 on.
TEST_F(ShadowVolumeStock, ABankWithoutWorkAreasStocksNothing) {
  for (const int which : {0, 1, 2}) {
    // A missing pointer reads as 0, so a stock that used it as a cursor would overwrite this
    // pattern at the bottom of guest memory.
    for (uint32_t a = 0; a < 0x800; a += 4) mem_write32(a, 0x5A5A5A5A);
    if (which == 0) All_table_TBL.set(kBank, 0);
    if (which == 1) mem_write32(kTable + bank_table::kShadowVolumeWork, 0);
    if (which == 2) mem_write32(kWork + shadow_volume_work::kRecords, 0);
    // Two plus quads try a pair write and the lone minus quad tries a single at the finish, so
    // both ways into the record writer are covered.
    stock_sequence({+1, +1, -1});
    for (uint32_t a = 0; a < 0x800; a += 4) EXPECT_EQ(mem_read32(a), 0x5A5A5A5Au) << which << " " << a;
    All_table_TBL.set(kBank, kTable);
    mem_write32(kTable + bank_table::kShadowVolumeWork, kWork);
    mem_write32(kWork + shadow_volume_work::kRecords, kRecords);
  }
  stock_sequence({+1, +1, -1});
  EXPECT_EQ(kind(0), vl::kPlusPair);
}

// Work areas of a damaged work block that lie in the kernel's memory, or whose slot runs past
// the end of guest memory, are no areas either: nothing is written there, and sound areas
// stock again afterwards.
TEST_F(ShadowVolumeStock, WorkAreasOutsideTheGamesMemoryStockNothing) {
  struct Case {
    uint32_t field;
    GuestAddr at;
  };
  // The first three areas start in low memory that is not the game's. The last two start inside
  // guest memory but end outside it: a 128-byte record has 64 bytes left, and a 144-byte normal
  // slot has 128.
  const Case cases[] = {
      {shadow_volume_work::kRecords, 0x00010000},   {shadow_volume_work::kPositions, 0x00020000},
      {shadow_volume_work::kNormals, 0x00030000},   {shadow_volume_work::kRecords, kGuestRamBytes - 64},
      {shadow_volume_work::kNormals, kGuestRamBytes - 128},
  };
  const GuestAddr sound[] = {kRecords, kPositions, kNormals};
  for (const Case& c : cases) {
    const GuestAddr from = c.at & ~0xFFFFu;
    for (GuestAddr a = from; a < from + 0x10000 && a < kGuestRamBytes; a += 4) mem_write32(a, 0x5A5A5A5A);
    // Makes all three areas sound again before breaking one, so each case shows that a single bad
    // cursor is enough to stop the whole record.
    for (uint32_t k = 0; k < 3; ++k) mem_write32(kWork + 4 * k, sound[k]);
    mem_write32(kWork + c.field, c.at);
    stock_sequence({+1, +1, -1});
    for (GuestAddr a = from; a < from + 0x10000 && a < kGuestRamBytes; a += 4)
      ASSERT_EQ(mem_read32(a), 0x5A5A5A5Au) << std::hex << c.at << " " << a;
  }
  for (uint32_t k = 0; k < 3; ++k) mem_write32(kWork + 4 * k, sound[k]);
  stock_sequence({+1, +1, -1});
  EXPECT_EQ(kind(0), vl::kPlusPair);
}

// Finish writes the waiting quad as a single but leaves the count at 1 and the quad in its slot.
// The next plus quad therefore completes a pair in slot 1, and quad 0 appears in both records.
TEST_F(ShadowVolumeStock, AQuadLeftByFinishPairsWithTheNextWithoutABegin) {
  stock_sequence({+1});
  EXPECT_EQ(kind(0), vl::kPlusSingle);
  call(+1, kQuads + 64);
  EXPECT_EQ(kind(1), vl::kPlusPair);
  EXPECT_EQ(bytes(kPositions + 128, 64), bytes(kQuads, 64)) << "the waiting quad comes first";
}

}  // namespace
}  // namespace gm3::game
