#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/hang_alarm.h"
#include "game/functions.h"
#include "game/player_control/motion_info.h"
#include "game/player_control/posture.h"
#include "game/triggers/character.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace player;

constexpr GuestAddr kSchedule = 0x00400000;
constexpr int32_t kPosition = 2000;  // frame 20 of track 2

class MotionAdder : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    const GuestAddr c = character::record(0);
    mem_write8(c + chr::kSlotNo, 0);
    mem_write16(track_s16(c, chr::kCurrentMotion, 0), 0);
    mem_write16(track_s16(c, chr::kCurrentMotion, 2), 9);
    mem_write32(track_s32(c, chr::kPlayPos, 2), static_cast<uint32_t>(kPosition));
    mem_write16(c + chr::kShapeBank, 0xFFFF);  // no eyes: the schedules only
    mem_write32(kMotionSchedules, kSchedule);  // motion 0, track 2
    mem_write32(kMotionSchedules + 4, 0);
    doubles_.stub("asCharacterMortionChangeRequest", [this](Ctx* c, test::RecordedCall&) {
      requested_.push_back(c->s32(kA2));
      c->set_v0(0);
    });
  }
  void entry(uint32_t i, int32_t frame, int16_t motion) {
    mem_write32(kSchedule + 8 * i, static_cast<uint32_t>(frame));
    mem_write16(kSchedule + 8 * i + 6, static_cast<uint16_t>(motion));
  }
  void run() { call_game_args(&ctx, game::asMotionAdderByNowMotion, character::record(0)); }
  test::GameDoubles doubles_;
  std::vector<int32_t> requested_;
};

// A schedule without its end word may run to the end of memory, for each of the player's
// tracks, every frame. Each entry takes its cost from the frame's work share: over a million
// entries of frames not yet reached and then the one reached, a share of 100,000 entries ends
// the walk with no motion changed; with the frame's share the walk reaches the entry and asks
// for its motion.
TEST_F(MotionAdder, AScheduleWithoutItsEndWordEndsWhereTheShareIsSpent) {
  test::HangAlarm alarm("asMotionAdderByNowMotion over a schedule of a million entries");
  test::LogCapture log;
  constexpr uint32_t kEntries = 1000000, kWithin = 100000;
  for (uint32_t i = 0; i < kEntries; ++i) entry(i, 0x7FFFFFFF, 1);
  entry(kEntries, 10, 5);
  entry(kEntries + 1, -1, 0);

  work_share_open(kWithin * kScheduleEntryUnits);
  run();
  EXPECT_TRUE(requested_.empty());
  EXPECT_TRUE(work_share_spent());

  work_share_open();
  run();
  EXPECT_EQ(requested_, (std::vector<int32_t>{5}));
  EXPECT_FALSE(work_share_spent());
}

}  // namespace
}  // namespace gm3::game
