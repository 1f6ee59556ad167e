#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

#include "game/env_effects/env_effects.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/log_capture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/hang_alarm.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kTables = 0x00400000, kParts = 0x00420000, kLists = 0x00440000, kWinds = 0x00450000;

GuestAddr table_of(uint32_t b) { return kTables + 0x100 * b; }
GuestAddr parts_of(uint32_t b) { return kParts + 0x4000 * (b % 8); }
GuestAddr wind(uint32_t k) { return kWinds + 0x80 * k; }

void put(GuestAddr a, std::initializer_list<float> v) {
  uint32_t i = 0;
  for (float f : v) mem_write_f32(a + 4 * i++, f);
}
std::vector<float> got(GuestAddr a) {
  return {mem_read_f32(a), mem_read_f32(a + 4), mem_read_f32(a + 8), mem_read_f32(a + 12)};
}

class SceneWinds : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    work_share_open();
    reset_wind_reports_for_tests();
    call_game(&ctx, tiWindEnd_All);
  }
  // Bank b with the winds given (record indexes), carried by the parts given.
  void bank(uint32_t b, std::vector<uint32_t> winds, std::vector<int32_t> parts) {
    All_table_TBL.set(b, table_of(b));
    pModelPartsHeader.set(b, parts_of(b));
    const GuestAddr list = kLists + 0x100 * b;
    mem_write32(table_of(b) + bank_table::kWind, list);
    for (size_t i = 0; i < winds.size(); ++i) {
      mem_write32(list + 4 * i, wind(winds[i]));
      mem_write32(wind(winds[i]) + wind_data::kPart, static_cast<uint32_t>(parts[i]));
    }
    mem_write32(list + 4 * winds.size(), 0);
  }
  bool reach(std::initializer_list<float> p, std::initializer_list<float> a, std::initializer_list<float> b, float r) {
    put(wind(0) + wind_data::kEndA, a);
    put(wind(0) + wind_data::kEndB, b);
    mem_write_f32(wind(0) + wind_data::kRadius, r);
    put(0x00460000, p);
    call_game_args(&ctx, tiCheckWindForce, 0x00460000, wind(0));
    return ctx.v0() != 0;
  }
};

TEST_F(SceneWinds, ReachIsInclusiveBeyondTheEndsAndStrictAlongTheSegment) {
  struct Case {
    std::initializer_list<float> p, a, b;
    float r;
    bool want;
  } cases[] = {
      {{12, 0, 0}, {0, 0, 0}, {10, 0, 0}, 2, true},     // t 1.2: 2 from B
      {{-2, 0, 0}, {0, 0, 0}, {10, 0, 0}, 2, true},     // t -0.2: 2 from A
      {{5, 2, 0}, {0, 0, 0}, {10, 0, 0}, 2, false},     // t 0.5: 2 from the segment
      {{0, 2, 0}, {0, 0, 0}, {10, 0, 0}, 2, false},     // t 0, an end taken as inside
      {{5, 1.5f, 0}, {0, 0, 0}, {10, 0, 0}, 2, true},
      {{5, 1, 0}, {0, 0, 0}, {10, 0, 0}, 0, false},     // no radius-0 rule here
      {{0, 2, 0}, {0, 0, 0}, {0, 0, 0}, 2, true},       // A = B: t +largest, measured to B
      {{0, 2.5f, 0}, {0, 0, 0}, {0, 0, 0}, 2, false},
      {{13, 4, 0}, {0, 0, 0}, {10, 0, 0}, 5, true},     // 5 from B exactly
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reach(c.p, c.a, c.b, c.r), c.want) << *c.p.begin() << " " << *(c.p.begin() + 1) << " r " << c.r;
  }
}

TEST_F(SceneWinds, UpdateCarriesEndsAndVectorThroughThePartMatrixOnAllFourComponents) {
  const GuestAddr m = 0x00470000;
  put(m, {0, 1, 0, 0});
  put(m + 16, {-1, 0, 0, 0});
  put(m + 32, {0, 0, 1, 0});
  put(m + 48, {5, 6, 7, 1});
  mem_write32(wind(0) + wind_data::kMatrix, m);
  put(wind(0) + wind_data::kLocalEndA, {1, 0, 0, 1});
  put(wind(0) + wind_data::kLocalEndB, {0, 0, 2, 1});
  put(wind(0) + wind_data::kLocalForce, {0, 0, 2, 0});
  WindList.set(3, wind(0));
  call_game(&ctx, tiWindUpdate);
  EXPECT_EQ(got(wind(0) + wind_data::kEndA), (std::vector<float>{5, 7, 7, 1}));
  EXPECT_EQ(got(wind(0) + wind_data::kEndB), (std::vector<float>{5, 6, 9, 1}));
  EXPECT_EQ(got(wind(0) + wind_data::kForce), (std::vector<float>{0, 0, 2, 0}));
  // The matrix is read afresh each frame.
  put(m + 48, {0, 0, 0, 1});
  call_game(&ctx, tiWindUpdate);
  EXPECT_EQ(got(wind(0) + wind_data::kEndA), (std::vector<float>{0, 1, 0, 1}));
}

TEST_F(SceneWinds, RegistrationTakesTheLowestFreeSlotsAndPointsAtThePartMatrix) {
  bank(10, {0, 1}, {3, 2});
  mem_write8(model_parts::record(parts_of(10), 2) + model_part::kType, model_part::kTypePoint);
  bank(20, {2, 3}, {0, 0});
  call_game_args(&ctx, tiWindInit, 10);
  call_game_args(&ctx, tiWindInit, 20);
  EXPECT_EQ(mem_read32(wind(0) + wind_data::kMatrix), parts_of(10) + 0xC80);
  EXPECT_EQ(mem_read32(wind(1) + wind_data::kMatrix), parts_of(10) + 0x200);  // type 1: part 0's
  EXPECT_EQ(mem_read32(wind(2) + wind_data::kBank), 20u);
  // Slots 0..3 hold banks 10, 10, 20, 20 in list order; reorder them as (10, 20, 10, 20).
  WindList.set(1, wind(2));
  WindList.set(2, wind(1));
  call_game_args(&ctx, tiWindEnd, 10);
  EXPECT_EQ(WindList.get(0), 0u);
  EXPECT_EQ(WindList.get(1), wind(2));
  EXPECT_EQ(WindList.get(2), 0u);
  EXPECT_EQ(WindList.get(3), wind(3));
  EXPECT_EQ(mem_read32(wind(0) + wind_data::kBank), 10u);  // records untouched
  bank(30, {4, 5}, {1, 1});
  call_game_args(&ctx, tiWindInit, 30);
  EXPECT_EQ(WindList.get(0), wind(4));
  EXPECT_EQ(WindList.get(2), wind(5));
  call_game(&ctx, tiWindEnd_All);
  for (uint32_t s = 0; s < kWindSlots; ++s) EXPECT_EQ(WindList.get(s), 0u);
}

// The wind list runs to its 0 word however long: the wind after 70,000 entries is written;
// a list without its 0 ends with guest memory.
TEST_F(SceneWinds, ALongListIsWalkedToItsEnd) {
  constexpr uint32_t kMany = 70000;
  bank(40, {}, {});
  const GuestAddr list = 0x00800000;
  for (uint32_t i = 0; i < kMany; ++i) mem_write32(list + 4 * i, wind(1));
  mem_write32(list + 4 * kMany, wind(3));
  mem_write32(table_of(40) + bank_table::kWind, list);
  call_game_args(&ctx, tiWindInit, 40);
  EXPECT_EQ(WindList.get(0), wind(1));
  EXPECT_EQ(mem_read32(wind(3) + wind_data::kBank), 40u);
  EXPECT_EQ(mem_read32(wind(3) + wind_data::kMatrix), model_parts::record(parts_of(40), 0) + 448);

  call_game(&ctx, tiWindEnd_All);
  const GuestAddr tail = kGuestRamBytes - 4;
  mem_write32(tail, wind(4));
  mem_write32(table_of(40) + bank_table::kWind, tail);
  call_game_args(&ctx, tiWindInit, 40);
  EXPECT_EQ(WindList.get(0), wind(4));
}

// A wind list that runs to the end of guest memory, each word naming one wind (4 MiB of words):
// each word takes its cost from the frame's share, so with a small share the walk ends where the
// share does, the words after it not looked at (a wind named there keeps its fields); with a
// share that gives them all it reaches memory's end and says so once.
TEST_F(SceneWinds, AListToTheEndOfMemoryEndsWithTheFramesShare) {
  test::HangAlarm alarm(120);
  constexpr uint32_t kWords = (4u << 20) / 4;
  const GuestAddr list = kGuestRamBytes - 4 * kWords;
  struct Case {
    uint64_t share;
    bool spent;
  };
  for (const Case c : {Case{1'000'000, true}, Case{200'000'000, false}}) {
    SCOPED_TRACE(c.share);
    test::LogCapture log;
    reset_wind_reports_for_tests();
    call_game(&ctx, tiWindEnd_All);
    bank(40, {}, {});
    for (uint32_t i = 0; i < kWords; ++i) mem_write32(list + 4 * i, wind(1));
    mem_write32(list + 4 * 100'000, wind(3));  // a wind far down the list
    mem_write32(wind(3) + wind_data::kBank, 0xBEEF);
    mem_write32(table_of(40) + bank_table::kWind, list);
    work_share_open(c.share);
    call_game_args(&ctx, tiWindInit, 40);
    EXPECT_EQ(work_share_spent(), c.spent);
    EXPECT_EQ(WindList.get(0), wind(1));
    EXPECT_EQ(mem_read32(wind(3) + wind_data::kBank), c.spent ? 0xBEEFu : 40u);
    EXPECT_EQ(log.count("runs past guest memory"), c.spent ? 0 : 1);
  }
}

TEST_F(SceneWinds, AnEleventhWindIsWrittenButNotRegistered) {
  std::vector<uint32_t> winds;
  std::vector<int32_t> parts;
  for (uint32_t k = 0; k < 11; ++k) {
    winds.push_back(k);
    parts.push_back(static_cast<int32_t>(k));
  }
  bank(40, winds, parts);
  call_game_args(&ctx, tiWindInit, 40);
  for (uint32_t s = 0; s < kWindSlots; ++s) EXPECT_EQ(WindList.get(s), wind(s));
  EXPECT_EQ(mem_read32(wind(10) + wind_data::kBank), 40u);
  EXPECT_EQ(mem_read32(wind(10) + wind_data::kMatrix), model_parts::record(parts_of(40), 10) + 448);
  // No list, or no wind table: nothing happens.
  mem_write32(table_of(40) + bank_table::kWind, 0);
  call_game(&ctx, tiWindEnd_All);
  call_game_args(&ctx, tiWindInit, 40);
  EXPECT_EQ(WindList.get(0), 0u);
}


// A bank data table in the kernel's memory or past the end of memory holds no winds: none is
// registered or written. A wind whose part lies past the end of memory is no point part: its
// type is not read there.
TEST_F(SceneWinds, ADataTableOutsideTheGameMemoryHoldsNoWinds) {
  for (const GuestAddr table : {GuestAddr{0x1000}, kGuestRamBytes - 8}) {
    SCOPED_TRACE(table);
    call_game(&ctx, tiWindEnd_All);
    bank(10, {0}, {3});
    if (table < kGameMemoryBase) mem_write32(table + bank_table::kWind, mem_read32(table_of(10) + bank_table::kWind));
    All_table_TBL.set(10, table);
    mem_write32(wind(0) + wind_data::kBank, 99);
    reset_unmapped_count_for_tests();
    call_game_args(&ctx, tiWindInit, 10);
    EXPECT_EQ(WindList.get(0), 0u);
    EXPECT_EQ(mem_read32(wind(0) + wind_data::kBank), 99u);
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
  call_game(&ctx, tiWindEnd_All);
  bank(10, {0}, {3});
  pModelPartsHeader.set(10, kGuestRamBytes - model_parts::kFirstRecord - 3 * model_parts::kRecordBytes - 2);
  reset_unmapped_count_for_tests();
  call_game_args(&ctx, tiWindInit, 10);
  EXPECT_EQ(WindList.get(0), wind(0));
  EXPECT_EQ(unmapped_access_count(), 0u);
}

}  // namespace
}  // namespace gm3::game
