#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "tests/support/hang_alarm.h"
#include "game/strands/seek_bar.h"
#include "game/triggers/character.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/heap_double.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

namespace sb = seek_bar;
namespace sbt = seek_bar_track;

constexpr GuestAddr kHeader = 0x01960000;
constexpr GuestAddr kParts = 0x01970000;
constexpr GuestAddr kSources = 0x01962000;
constexpr GuestAddr kEntries = 0x01962100;
constexpr GuestAddr kPoints = 0x01962200;  // entry i's ends at + 0x20 i
constexpr GuestAddr kSet = 0x01963000;
constexpr GuestAddr kBars = 0x01963100;
constexpr GuestAddr kBarTracks = 0x01964000;
constexpr int32_t kBank = 8;
constexpr uint32_t kBarPart = 2, kSliderPart = 3;

void put_vec(GuestAddr a, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  for (uint32_t i = 0; i < 4; ++i) mem_write_f32(a + 4 * i, v[i]);
}
GuestAddr part(uint32_t p) { return model_parts::record(kParts, p); }

class SeekBars : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    mem_write32(bank_info_row(kBank) + kBankState, 1);
    mem_write32(bank_info_row(kBank) + kBankKind, kBankKindScene);
    All_table_TBL.set(kBank, kHeader);
    pModelPartsHeader.set(kBank, kParts);
  }
  // One seek bar with an identity bar matrix and the given ends, a slider part of the same
  // bank and two tracks (kinds 0 and 2) whose values at A and B are 0 and 45.
  void one_bar(float bx, float by, float bz) {
    mem_write32(kHeader + bank_table::kSeekBarSet, kSet);
    mem_write32(kSet + seek_bar_set::kCount, 1);
    mem_write32(kSet + seek_bar_set::kBars, kBars);
    put_vec(kBars + sb::kEndA, 0, 0, 0, 1);
    put_vec(kBars + sb::kEndB, bx, by, bz, 1);
    mem_write16(kBars + sb::kBarPart, kBarPart);
    mem_write16(kBars + sb::kSliderCharacter, 0xFFFF);
    mem_write16(kBars + sb::kSliderPart, kSliderPart);
    mem_write16(kBars + sb::kTrackCount, 2);
    mem_write32(kBars + sb::kTracks, kBarTracks);
    for (uint32_t i = 0; i < 2; ++i) {
      const GuestAddr t = kBarTracks + sbt::kBytes * i;
      mem_write16(t + sbt::kTargetPart, 20 + i);
      mem_write16(t + sbt::kKind, i == 0 ? 0 : 2);
      mem_write32(t + sbt::kValueA, 0);
      mem_write32(t + sbt::kValueB, 45);
    }
    for (uint32_t r = 0; r < 4; ++r)
      put_vec(part(kBarPart) + model_part::kWorldMatrix + 16 * r, r == 0, r == 1, r == 2, r == 3);
  }
  void slider(float x, float y, float z) { put_vec(part(kSliderPart) + model_part::kWorldPos, x, y, z, 1); }

  // Runs the per-frame step with a recording double of the scene start; returns the ends
  // (a3) it was given.
  std::vector<int32_t> run() {
    test::GameDoubles doubles;
    std::vector<int32_t> values;
    doubles.stub("asSceneAnimationStart", [&](Ctx* c, test::RecordedCall& call) {
      values.push_back(c->s32(kA3));
      call.extra.push_back(c->r64(kA0));
      call.extra.push_back(float_bits(c->f(12)));
      for (uint32_t s = 0; s < 5; ++s) call.extra.push_back(mem_read64(c->sp() + 8 * s));
    });
    call_game_args(&ctx, game::asSeekBarAnimation, kBank);
    calls_ = doubles.calls();
    EXPECT_EQ(ctx.sp(), kStackTop);
    return values;
  }
  std::vector<test::RecordedCall> calls_;
};

TEST_F(SeekBars, SliderPositionPicksTheFrameOfEveryTrack) {
  struct Case {
    float bx, by, sx, sy;
    int32_t value;
  };
  const Case cases[] = {
      {100, 0, 50, 20, 22}, {100, 0, -10, 0, 0}, {100, 0, 150, 0, 45}, {100, 0, 100, 5, 45},
      {0, 200, 5, 50, 11},  // t = 0.25 from the y components
      {0, 0, 5, 50, 45},    // coincident ends: t = 1.0
  };
  for (const Case& c : cases) {
    one_bar(c.bx, c.by, 0);
    slider(c.sx, c.sy, 0);
    EXPECT_EQ(run(), (std::vector<int32_t>{c.value, c.value})) << c.bx << " " << c.by << " " << c.sx << " " << c.sy;
  }
  ASSERT_EQ(calls_.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    const test::RecordedCall& call = calls_[i];
    EXPECT_EQ(call.a[1], kHeader);
    EXPECT_EQ(call.a[2], 0u);
    EXPECT_EQ(call.t[0], 20 + i);
    EXPECT_EQ((std::vector<uint32_t>{call.t[1], call.t[2], call.t[3]}),
              (i == 0 ? std::vector<uint32_t>{1, 0, 0} : std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(call.extra, (std::vector<uint64_t>{0, float_bits(1.0f), 0, 1, 0, 1, 0}));
  }
}

// The bar set is a run-time record: a damaged one may count bars to the end of memory, each
// with 65,535 tracks that each start the scene's tracks. Each bar and each track take their
// cost from the frame's work share: 100 bars counted, the first of 65,535 tracks, and a share
// of one bar and 1,000 tracks start 1,000 tracks and no more.
TEST_F(SeekBars, ADamagedBarSetEndsWhereTheShareIsSpent) {
  test::HangAlarm alarm("asSeekBarAnimation over a bar of 65,535 tracks");
  one_bar(100, 0, 0);
  slider(50, 0, 0);
  mem_write32(kSet + seek_bar_set::kCount, 100);
  mem_write16(kBars + sb::kTrackCount, 0xFFFF);
  constexpr uint32_t kWithin = 1000;
  work_share_open(kSeekBarUnits + kWithin * kSeekBarTrackUnits + kSeekBarTrackUnits / 2);
  EXPECT_EQ(run().size(), kWithin);
  EXPECT_TRUE(work_share_spent());
  work_share_open();
}

TEST_F(SeekBars, BarsPassedOverKeepTheirTracks) {
  one_bar(100, 0, 0);
  slider(50, 0, 0);
  mem_write32(part(kBarPart) + model_part::kFlags, 1);  // bar part switched off
  EXPECT_TRUE(run().empty());
  mem_write32(part(kBarPart) + model_part::kFlags, 0);
  // A slider character: inactive, then with a shape bank outside the table, then by name.
  const uint32_t chr = 4;
  mem_write16(kBars + sb::kSliderCharacter, chr);
  mem_write64(kBars + sb::kSliderKey, 0x5151);
  EXPECT_TRUE(run().empty());
  mem_write32(character::record(chr) + character::kCharFlags, character::kInPlay);
  mem_write16(character::record(chr) + character::kShapeBank, 90);
  EXPECT_TRUE(run().empty());
  mem_write16(character::record(chr) + character::kShapeBank, 30);
  pModelPartsHeader.set(30, 0x01980000);
  test::GameDoubles doubles;
  doubles.stub("asFindModelParts", [](Ctx* c, test::RecordedCall& call) {
    call.extra.push_back(c->r64(kA1));
    c->set_v0(c->r64(kA1) == 0x5151 ? part(kSliderPart) : 0);
  });
  EXPECT_EQ(run(), (std::vector<int32_t>{22, 22}));
  EXPECT_EQ(doubles.calls_of("asFindModelParts")[0].a[0], 0x01980000u);
  mem_write64(kBars + sb::kSliderKey, 0x5252);
  EXPECT_TRUE(run().empty());
  // A track kind other than 0..2 does nothing; a bank that is not a loaded scene does nothing.
  mem_write16(kBars + sb::kSliderCharacter, 0xFFFF);
  mem_write16(kBarTracks + sbt::kKind, 3);
  EXPECT_EQ(run().size(), 1u);
  mem_write32(bank_info_row(kBank) + kBankKind, kBankKindShape);
  EXPECT_TRUE(run().empty());
}

TEST_F(SeekBars, SetUpAndTeardownAllocateAndFreeInOrder) {
  mem_write32(kHeader + bank_table::kSeekBarSources, kSources);
  mem_write32(kSources + seek_bar_sources::kEntries, kEntries);
  mem_write8(kSources + seek_bar_sources::kCount, 3);
  const int16_t kinds[3] = {2, 1, 2};
  for (uint32_t i = 0; i < 3; ++i) {
    const GuestAddr e = kEntries + 8 * i;
    mem_write32(e + seek_bar_sources::kEntryPoints, kPoints + 0x20 * i);
    mem_write16(e + seek_bar_sources::kEntryKind, static_cast<uint16_t>(kinds[i]));
    mem_write16(e + seek_bar_sources::kEntryBarPart, 10 + i);
    put_vec(kPoints + 0x20 * i, 1.0f + i, 2, 3, 1);
    put_vec(kPoints + 0x20 * i + 16, 4, 5.0f + i, 6, 1);
  }
  test::GameDoubles doubles;
  test::HeapDouble heap(doubles);
  call_game_args(&ctx, game::asSeekBarInitializeForX, kBank);
  const auto allocs = doubles.calls_of("_QelAlloc");
  ASSERT_EQ(allocs.size(), 2u);
  EXPECT_EQ((std::vector<uint32_t>{allocs[0].a[0], allocs[0].a[1], allocs[0].a[2]}),
            (std::vector<uint32_t>{kHeapJunc, 8, 4}));
  EXPECT_EQ((std::vector<uint32_t>{allocs[1].a[1], allocs[1].a[2]}), (std::vector<uint32_t>{128, 16}));
  const GuestAddr set = mem_read32(kHeader + bank_table::kSeekBarSet);
  ASSERT_NE(set, 0u);
  EXPECT_EQ(mem_read32(set + seek_bar_set::kCount), 2u);
  const GuestAddr bars = mem_read32(set + seek_bar_set::kBars);
  for (uint32_t j = 0; j < 2; ++j) {
    const GuestAddr bar = bars + sb::kBytes * j;
    const uint32_t src = j == 0 ? 0 : 2;
    EXPECT_EQ(mem_read16(bar + sb::kBarPart), 10 + src);
    EXPECT_EQ(mem_read_f32(bar + sb::kEndA), 1.0f + src);
    EXPECT_EQ(mem_read_f32(bar + sb::kEndB + 4), 5.0f + src);
    EXPECT_EQ(mem_read64(bar + sb::kSliderKey), 0u);
    EXPECT_EQ(mem_read32(bar + sb::kSliderPart), 0u);  // +40 and +42
    EXPECT_EQ(mem_read16(bar + sb::kTrackCount), 0u);
    EXPECT_EQ(mem_read32(bar + sb::kTracks), 0u);
  }
  // Teardown: the used track array, then the bar array, then the set.
  mem_write32(bars + sb::kBytes + sb::kTracks, 0x01990000);
  doubles.clear_calls();
  call_game_args(&ctx, game::asSeekBarFreeForX, kBank);
  const auto frees = doubles.calls_of("_QelFree");
  ASSERT_EQ(frees.size(), 3u);
  EXPECT_EQ((std::vector<uint32_t>{frees[0].a[1], frees[1].a[1], frees[2].a[1]}),
            (std::vector<uint32_t>{bars + sb::kBytes + sb::kTracks, set + seek_bar_set::kBars,
                                   kHeader + bank_table::kSeekBarSet}));
  EXPECT_EQ(mem_read32(kHeader + bank_table::kSeekBarSet), 0u);
  // A set whose array is 0 frees only the set.
  mem_write32(kHeader + bank_table::kSeekBarSet, kSet);
  mem_write32(kSet + seek_bar_set::kBars, 0);
  doubles.clear_calls();
  call_game_args(&ctx, game::asSeekBarFreeForX, kBank);
  ASSERT_EQ(doubles.calls_of("_QelFree").size(), 1u);
  EXPECT_EQ(doubles.calls_of("_QelFree")[0].a[1], kHeader + bank_table::kSeekBarSet);
}

TEST_F(SeekBars, SetUpWithoutBarsOrMemoryLeavesNoSet) {
  mem_write32(kHeader + bank_table::kSeekBarSources, kSources);
  mem_write32(kSources + seek_bar_sources::kEntries, kEntries);
  mem_write8(kSources + seek_bar_sources::kCount, 2);
  mem_write16(kEntries + seek_bar_sources::kEntryKind, 1);
  mem_write16(kEntries + 8 + seek_bar_sources::kEntryKind, 1);
  mem_write32(kHeader + bank_table::kSeekBarSet, 0x1234);
  test::GameDoubles doubles;
  test::HeapDouble heap(doubles);
  call_game_args(&ctx, game::asSeekBarInitializeForX, kBank);
  EXPECT_EQ(mem_read32(kHeader + bank_table::kSeekBarSet), 0u);  // no kind 2
  EXPECT_TRUE(doubles.calls().empty());

  mem_write16(kEntries + seek_bar_sources::kEntryKind, 2);
  for (int fail : {0, 1}) {
    test::GameDoubles d2;
    test::HeapDouble h2(d2);
    h2.fail_request(fail);
    mem_write32(kHeader + bank_table::kSeekBarSet, 0x1234);
    call_game_args(&ctx, game::asSeekBarInitializeForX, kBank);
    EXPECT_EQ(mem_read32(kHeader + bank_table::kSeekBarSet), 0u) << fail;
    EXPECT_EQ(d2.calls_of("_QelFree").size(), fail == 1 ? 1u : 0u);
  }
  // Without a source list the word keeps its value.
  mem_write32(kHeader + bank_table::kSeekBarSources, 0);
  mem_write32(kHeader + bank_table::kSeekBarSet, 0x1234);
  call_game_args(&ctx, game::asSeekBarInitializeForX, kBank);
  EXPECT_EQ(mem_read32(kHeader + bank_table::kSeekBarSet), 0x1234u);
}

// A bank table pointer into the kernel's memory is no table: the set-up allocates and writes
// nothing, the teardown frees nothing, the frame step starts nothing.
TEST_F(SeekBars, ATableInTheKernelsMemoryIsNoTable) {
  constexpr GuestAddr kLowTable = 0x00000800, kLowSet = 0x00000900;
  mem_write32(kLowTable + bank_table::kSeekBarSources, kSources);
  mem_write32(kSources + seek_bar_sources::kEntries, kEntries);
  mem_write8(kSources + seek_bar_sources::kCount, 1);
  mem_write16(kEntries + seek_bar_sources::kEntryKind, 2);
  mem_write32(kEntries + seek_bar_sources::kEntryPoints, kPoints);
  All_table_TBL.set(kBank, kLowTable);
  {
    test::GameDoubles doubles;
    test::HeapDouble heap(doubles);
    call_game_args(&ctx, game::asSeekBarInitializeForX, kBank);
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_EQ(mem_read32(kLowTable + bank_table::kSeekBarSet), 0u);
  }
  // A set in that table's word is not followed either; nor is a set pointer there of a good table.
  one_bar(10, 0, 0);
  slider(5, 0, 0);
  mem_write32(kLowSet + seek_bar_set::kCount, 1);
  mem_write32(kLowSet + seek_bar_set::kBars, kBars);
  for (auto [table, set] : {std::pair{kLowTable, kSet}, std::pair{kHeader, kLowSet}}) {
    All_table_TBL.set(kBank, table);
    mem_write32(table + bank_table::kSeekBarSet, set);
    EXPECT_TRUE(run().empty()) << table;
    EXPECT_TRUE(calls_.empty()) << table;
    test::GameDoubles doubles;
    test::HeapDouble heap(doubles);
    call_game_args(&ctx, game::asSeekBarFreeForX, kBank);
    EXPECT_TRUE(doubles.calls().empty()) << table;
    EXPECT_EQ(mem_read32(table + bank_table::kSeekBarSet), set) << table;
  }
}

}  // namespace
}  // namespace gm3::game
