// Sound objects of rooms: the start on room entry, the walk to the array's end, and the trigger actions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "tests/support/frame_judges.h"
#include "tests/support/game_doubles.h"
#include "runtime/core/work_share.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Words = std::vector<uint32_t>;
constexpr int32_t kBank = 20;
constexpr GuestAddr kTable = 0x00500000, kList = 0x00501000, kObjs = 0x00502000;

class RoomSounds : public test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    All_table_TBL.set(kBank, kTable);
    mem_write32(kTable + 84, kList);
    mem_write32(kList + 4, kObjs);
  }
  // Record k: id, SE number, automatic start, positional.
  void obj(uint32_t k, uint32_t id, uint32_t se, uint32_t autostart, uint32_t positional) {
    const GuestAddr r = kObjs + 40 * k;
    mem_write32(r, id);
    mem_write32(r + 4, se);
    mem_write32(r + 8, autostart);
    mem_write32(r + 36, positional);
  }
};

TEST_F(RoomSounds, EnteringARoomStartsItsAutomaticObjects) {
  obj(0, 3, 11, 1, 0);
  obj(1, 4, 12, 0, 1);  // positional but not automatic: not started
  obj(2, 5, 13, 1, 1);
  obj(3, 0, 0, 1, 1);
  test::GameDoubles d;
  uint32_t next = 100;
  d.stub("SSPlaySE", [&](Ctx* c, test::RecordedCall&) { c->set_v0(next++); });
  d.stub("SdSetParamSE").stub("SetPositionalParam_Mari");
  run(SSAutoStartSoundRoomIn, {kBank});
  const auto plays = d.calls_of("SSPlaySE");
  ASSERT_EQ(plays.size(), 2u);
  EXPECT_EQ((Words{plays[0].a[0], plays[0].a[1], plays[0].a[2]}), (Words{0x019364A8, 11, 1}));
  EXPECT_EQ(plays[1].a[1], 13u);
  const auto set = d.calls_of("SdSetParamSE");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ((Words{set[0].a[0], set[0].a[1], set[0].a[2], set[0].a[3], set[0].t[0], set[0].t[1]}),
            (Words{101, 0x800D0000, 0, 5, kBank, 0x018C8400u}));
  EXPECT_EQ(d.calls_of("SetPositionalParam_Mari").at(0).a[0], 101u);

  // A behaviour bank starts nothing.
  mem_write32(bank_info_row(kBank) + kBankKind, 3);
  d.clear_calls();
  run(SSAutoStartSoundRoomIn, {kBank});
  EXPECT_TRUE(d.calls().empty());
}

// The SoundObj array keeps no count: a long one is walked to its record of id 0, one without it
// to where it leaves the game's memory.
TEST_F(RoomSounds, TheObjectArrayIsWalkedToItsEnd) {
  constexpr uint32_t kObjects = 70000;
  for (uint32_t k = 0; k < kObjects; ++k) obj(k, k + 1, 1, 1, 0);
  obj(kObjects, 0, 0, 1, 0);
  test::GameDoubles d;
  d.stub("SSPlaySE");
  run(SSAutoStartSoundRoomIn, {kBank});
  EXPECT_EQ(d.calls_of("SSPlaySE").size(), kObjects);
  EXPECT_EQ(run(SSFindSoundObj, {kBank, kObjects}), kObjs + 40 * (kObjects - 1));
  EXPECT_EQ(run(SSFindSoundObj, {kBank, kObjects + 1}), 0u);
  constexpr GuestAddr kLast = kGuestRamBytes - 80;  // two records, no end
  mem_write32(kList + 4, kLast);
  for (uint32_t k = 0; k < 2; ++k) {
    mem_write32(kLast + 40 * k, 7 + k);
    mem_write32(kLast + 40 * k + 8, 1);
  }
  d.clear_calls();
  run(SSAutoStartSoundRoomIn, {kBank});
  EXPECT_EQ(d.calls_of("SSPlaySE").size(), 2u);
  EXPECT_EQ(run(SSFindSoundObj, {kBank, 9}), 0u);
  // The search by number takes each record from the frame's work share: a search the share
  // ends finds none.
  mem_write32(kList + 4, kObjs);
  work_share_open(1000);
  EXPECT_EQ(run(SSFindSoundObj, {kBank, kObjects}), 0u);
  EXPECT_TRUE(work_share_spent());
  work_share_open();
  EXPECT_EQ(run(SSFindSoundObj, {kBank, kObjects}), kObjs + 40 * (kObjects - 1));
}

// An array whose records all start (a bank of memory's worth, entered again and again in one
// frame) takes from the frame's work share: with the share spent part way, the first records
// are started and the rest are not, at the same record in every frame; a whole share starts
// them all.
TEST_F(RoomSounds, AnArrayThatStartsEveryRecordEndsWhereTheShareIsSpent) {
  constexpr uint32_t kObjects = 2000;
  for (uint32_t k = 0; k < kObjects; ++k) obj(k, k + 1, 1, 1, 1);
  obj(kObjects, 0, 0, 1, 0);
  test::GameDoubles d;
  d.stub("SSPlaySE").stub("SdSetParamSE").stub("SetPositionalParam_Mari");
  auto started = [&](uint64_t share) {
    d.clear_calls();
    work_share_open(share);
    run(SSAutoStartSoundRoomIn, {kBank});
    EXPECT_EQ(d.calls_of("SdSetParamSE").size(), d.calls_of("SSPlaySE").size());  // no record half started
    return d.calls_of("SSPlaySE").size();
  };
  const size_t cut = started(200000);
  EXPECT_GT(cut, 0u);
  EXPECT_LT(cut, kObjects);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(started(200000), cut);
  EXPECT_EQ(started(kWorkShareUnits), kObjects);
}

// An array of records none of which starts, from its first record to the end of the game's
// memory (707 thousand records): each record read is taken from the frame's work share, and
// the judges of the measuring build find no work its takes do not pay for.
class HostileSweepRoomSounds : public RoomSounds {};

TEST_F(HostileSweepRoomSounds, AnArrayToMemorysEndThatStartsNothingIsWalkedWithinTheJudges) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  const uint32_t records = (kGuestRamBytes - kObjs) / 40;
  for (uint32_t k = 0; k < records; ++k) obj(k, k + 1, 1, 0, 1);
  test::GameDoubles d;
  d.stub("SSPlaySE").stub("SdSetParamSE").stub("SetPositionalParam_Mari");
  work_share_open();
  test::FrameJudged judged;
  run(SSAutoStartSoundRoomIn, {kBank});
  EXPECT_EQ(judged.finding(), "");
  EXPECT_TRUE(d.calls().empty());
  EXPECT_FALSE(work_share_spent());
  std::printf("[ frame    ] %u records passed over: %.3f s of the thread's time\n", records, judged.seconds());
  work_share_open();
}

TEST_F(RoomSounds, ActionsPlayMappedNumbersAndStopStoredOnes) {
  obj(0, 7, 6, 0, 0);
  obj(1, 8, 8, 0, 0);
  obj(2, 9, 5, 0, 0);
  obj(3, 10, 9, 0, 0);
  obj(4, 11, 3, 0, 0);
  obj(5, 12, 1, 0, 0);
  obj(6, 7, 9, 0, 0);  // a second record with id 7: the first is found
  struct Case {
    uint32_t id;
    uint32_t name, number;  // name 0: nothing played
  };
  for (const Case& c : {Case{8, 0x01936548, 0}, Case{7, 0x019364A8, 2}, Case{9, 0x019364A8, 3},
                        Case{10, 0x019364A8, 5}, Case{11, 0x019364A8, 1}, Case{12, 0, 0}}) {
    SCOPED_TRACE(c.id);
    test::GameDoubles d;
    d.stub("SSPlaySE", 42);
    EXPECT_EQ(run(SSActPlaySound, {kBank, c.id, 0}), c.name ? 42u : 0u);
    ASSERT_EQ(d.calls_of("SSPlaySE").size(), c.name ? 1u : 0u);
    if (c.name) {
      const auto p = d.calls_of("SSPlaySE")[0];
      EXPECT_EQ((Words{p.a[0], p.a[1], p.a[2]}), (Words{c.name, c.number, 1}));
    }
  }
  test::GameDoubles d;
  d.stub("SSStopSE").stub("printf").stub("SSLoadSE");
  run(SSActStopSound, {kBank, 7});
  EXPECT_EQ((Words{d.calls_of("SSStopSE")[0].a[0], d.calls_of("SSStopSE")[0].a[1], d.calls_of("SSStopSE")[0].a[2]}),
            (Words{0x019364A8, 6, 1}));
  run(SSActStopSound, {kBank, 99});
  EXPECT_EQ(d.calls_of("printf").at(0).a[0], 0x01936520u);
  EXPECT_EQ(d.calls_of("printf").at(0).a[1], 99u);
  EXPECT_EQ(run(SSFindSoundObj, {kBank, 0}), 0u);
  EXPECT_EQ(run(SSFindSoundObj, {kBank, 7}), kObjs);
  All_table_TBL.set(kBank, 0);
  EXPECT_EQ(run(SSFindSoundObj, {kBank, 7}), 0u);
  EXPECT_EQ(run(SSFindSoundObj, {200, 7}), 0u);
  run(SSActLoadBankSE, {0x00480000, 5, 1});
  EXPECT_EQ(d.calls_of("SSLoadSE").at(0).a[0], 0x00480000u);
  EXPECT_EQ(d.calls_of("SSLoadSE").at(0).a[1], 0u);
}

}  // namespace
}  // namespace gm3::game
