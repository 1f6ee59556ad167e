// Streamed audio: the phases of the stream player over the driver's status block, the start
// block, replays and fades, the volume scale, and the load-wait wrapper running the player.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "runtime/core/hle.h"
#include "runtime/core/wrappers.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Words = std::vector<uint32_t>;
constexpr GuestAddr kName = 0x00480000;

class Stream : public test::SoundTest {
 protected:
  // SdPlayStream returns without starting anything when it has no folder text, so the tests are
  // skipped if the fixture's code could not be read.
  void SetUp() override {
    SoundTest::SetUp();
    test::put_guest_string(kDeviceName, "cdrom0:");
    // The folders, "\\DATA\\STREAM\\N\\" and "\\DATA\\STREAM\\AB\\", come from the fixture's code.
    if (!sites_read()) GTEST_SKIP() << "the sound sites fixture was not built";
    // A master volume of 255 leaves volumes unchanged: 255 * 100 / 255 is 100.
    gMasterVolADS = 255;
    gSdADSPhase = 0;
  }
  // GetNowReadIdx answers -1, which lets phase 1 take the disc at once. FlFindPacked answers -1
  // for a file in no pack, which start_stream stores as 0xFFFFFFFF.
  void stub(test::GameDoubles& d) {
    d.stub("WaitSema").stub("SignalSema").stub("GetNowReadIdx", static_cast<uint32_t>(-1));
    d.stub("FlFindPacked", static_cast<uint32_t>(-1));
    // Keeps the volume word as it is at the moment of queuing, because later commands reuse the
    // same block. A command without a block is recorded as its command word alone.
    d.stub("VtCall_IOPSndDriver_FIFO", [this](Ctx* c, test::RecordedCall&) {
      Words w{c->a0()};
      if (c->a1() != 0) w.push_back(mem_read32(c->a1() + trans_ads::kVolume));
      queued.push_back(w);
    });
  }
  // Only sets the request up and leaves the player in phase 1; the stream moves on when step runs
  // SdPlayADSProc.
  void play(const std::string& name, uint32_t volume, uint32_t replay = 0, uint32_t loop = 0) {
    test::put_guest_string(kName, name);
    run(SdPlayStream, {kName, volume, replay, loop});
  }
  void step(int n = 1) {
    for (int k = 0; k < n; ++k) run(SdPlayADSProc);
  }
  // Sets one of the two words SdIsPlayingStream looks at; either of them being nonzero counts as
  // playing.
  void set_playing(bool on) { mem_write32(kEEStat + 32, on ? 1 : 0); }
  std::vector<Words> queued;
};

TEST_F(Stream, AStreamOpensWithTheDiscLockAndStartsOnTheDriversAnswer) {
  test::GameDoubles d;
  stub(d);
  mem_write32(kEEStat + 64, 3);
  play("abc", 100);
  EXPECT_EQ(gSdADSPhase.get(), 1);
  EXPECT_EQ(guest_read_string(gTransADS.addr() + 8), "cdrom0:\\DATA\\STREAM\\AB\\ABC");
  step();
  EXPECT_EQ(gADSOpenSync.get(), 1);
  EXPECT_EQ(gSdADSPhase.get(), 2);
  step();
  ASSERT_EQ(queued.size(), 1u);
  // The scaled volume 100 is 0x64 and goes into both halves of the word.
  EXPECT_EQ(queued[0], (Words{0x2B0000, 0x00640064}));
  const GuestAddr ads = gTransADS.addr();
  EXPECT_EQ((Words{mem_read32(ads), mem_read32(ads + 96), mem_read32(ads + 100), mem_read32(ads + 128)}),
            (Words{0x8000, 22, 23, 0xFFFFFFFF}));
  EXPECT_EQ(mem_read32(kEEStat + 64), 1u);  // the start-taken bit cleared
  step();
  EXPECT_EQ(queued.size(), 1u);  // waits for the driver
  // Bit 1 is the start-taken bit that phase 3 waits for. The next step queues the follow-up
  // command, and the one after it gives the disc back and enters phase 5.
  mem_write32(kEEStat + 64, 2);
  step();
  EXPECT_EQ(queued.back(), (Words{0x2C0000}));
  step();
  EXPECT_EQ(gADSOpenSync.get(), 0);
  EXPECT_EQ(gSdADSPhase.get(), 5);

  // The same stream again only changes its flags; another one stops it first.
  set_playing(true);
  // Names are compared after upper-casing, so this is the stream already playing. Replay and loop
  // are stored before that comparison, the volume only after it, so 50 is dropped.
  play("ABC", 50, 1, 1);
  EXPECT_EQ(gSdADSPhase.get(), 5);
  EXPECT_EQ(mem_read32(gPlayADS.addr() + play_ads::kReplay), 1u);
  EXPECT_EQ(mem_read32(gPlayADS.addr() + play_ads::kVolume), 100u);
  // A different name queues the stop from SdPlayStream itself and restarts the phases at 1. The
  // leading digit selects the other folder.
  play("1XY", 60);
  EXPECT_EQ(queued.back(), (Words{0x2D0000}));
  EXPECT_EQ(gSdADSPhase.get(), 1);
  EXPECT_EQ(guest_read_string(gTransADS.addr() + 8), "cdrom0:\\DATA\\STREAM\\N\\1XY");
}

TEST_F(Stream, AFadeStepsByFourAndTheStopWaitsForTheDriver) {
  test::GameDoubles d;
  stub(d);
  play("FADE", 10);
  gSdADSPhase = 5;
  set_playing(true);
  // A nonzero argument asks for a fade, phase 10; zero would go straight to the stop in phase 11.
  run(SdStopStream, {1});
  step();
  EXPECT_EQ(gSdADSPhase.get(), 10);
  // The volume goes from 10 to 6 and then 2, each sent to the driver. The third step reaches -2,
  // which is not sent and moves the player to phase 11.
  step(2);
  EXPECT_EQ(queued, (std::vector<Words>{{0x310000, 0x00060006}, {0x310000, 0x00020002}}));
  step();
  EXPECT_EQ(gSdADSPhase.get(), 11);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(gPlayADS.addr() + play_ads::kVolume)), -2);
  step();
  EXPECT_EQ(queued.back(), (Words{0x2D0000}));
  step();
  EXPECT_EQ(gSdADSPhase.get(), 12);
  set_playing(false);
  // The first step sees the stream ended and goes from 12 to 15; the second clears the stop
  // request and returns to 0.
  step(2);
  EXPECT_EQ(gSdADSPhase.get(), 0);
  EXPECT_EQ(gSdADSStop.get(), 0);
}

TEST_F(Stream, AReplayWaitsFiveFramesAndLosesTheLoopFlag) {
  test::GameDoubles d;
  stub(d);
  play("LOOP", 80, 1, 1);
  gSdADSPhase = 5;
  set_playing(false);
  step();  // the end is seen
  EXPECT_EQ(gSdADSPhase.get(), 6);
  step();
  EXPECT_EQ(sLoopWait.get(), 5);
  // Stubbed only now, since play above needs the real SdPlayStream to fill the record.
  d.stub("SdPlayStream");
  // The count falls from 5 to 1 here; the fifth step brings it to 0 and asks for the stream again,
  // with its stored volume and replay flag but a loop flag of 0.
  step(4);
  EXPECT_TRUE(d.calls_of("SdPlayStream").empty());
  step();
  const auto again = d.calls_of("SdPlayStream");
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ((Words{again[0].a[0], again[0].a[1], again[0].a[2], again[0].a[3]}),
            (Words{gPlayADS.addr(), 80, 1, 0}));
}

TEST_F(Stream, PhasesWithoutAStepNeverChange) {
  test::GameDoubles d;
  stub(d);
  // Covers the gaps between the handled phases and a value on either side of the range.
  for (int32_t phase : {0, 8, 9, 13, 14, 16, -1}) {
    gSdADSPhase = phase;
    step(10);
    EXPECT_EQ(gSdADSPhase.get(), phase);
  }
  EXPECT_TRUE(queued.empty());
}

TEST_F(Stream, VolumesScaleByTheMasterVolume) {
  struct Case {
    int32_t master, volume, scaled;
  };
  // Division drops the fraction: 200 * 100 / 255 gives 78. In the fifth case 5100000000 wraps to
  // 805032704 before the division, which gives 3156990; in the last, 3000000000 wraps to a
  // negative number.
  for (const Case& c : {Case{255, 100, 100}, Case{128, 255, 128}, Case{200, 100, 78}, Case{255, -2, -2},
                       Case{20000000, 255, 3156990}, Case{300000000, 10, -5078303}}) {  // products wrap
    gMasterVolADS = c.master;
    EXPECT_EQ(run_s32(SdScaleVolume, {static_cast<uint32_t>(c.volume)}), c.scaled);
  }
  test::GameDoubles d;
  stub(d);
  gMasterVolADS = 255;
  run(SdVolumeStream, {static_cast<uint32_t>(-2)});
  // For -2 the sign bits of the lower half also fill the upper one, giving 0xFFFFFFFE.
  EXPECT_EQ(queued.back(), (Words{0x310000, 0xFFFFFFFE}));
  // A new master volume is sent on only while a stream plays, hence exactly one more command.
  set_playing(true);
  run(SdMasterVolSetADS, {128});
  EXPECT_EQ(queued.size(), 2u);
}

TEST_F(Stream, TheLoadWaitRunsThePlayerWhileTheOpenHoldsTheDisc) {
  test::GameDoubles d;
  stub(d);
  d.stub("sceGsSyncV");
  // An empty body leaves only the wrapper's own waiting to be measured.
  set_wrapped_body_for_tests(WrappedBody::kFSMltLoadEndWaitAll, [](Ctx*) {});
  play("WAIT", 100);
  step(2);  // phase 3: waits for the driver with the lock held
  ASSERT_EQ(gSdADSPhase.get(), 3);
  run(FSMltLoadEndWaitAll);
  // Without the driver's answer the wait gives up after 600 frames instead of hanging.
  EXPECT_EQ(d.calls_of("sceGsSyncV").size(), 600u);
  mem_write32(kEEStat + 64, 2);
  d.clear_calls();
  run(FSMltLoadEndWaitAll);
  EXPECT_EQ(gSdADSPhase.get(), 5);
  EXPECT_EQ(gADSOpenSync.get(), 0);
  // One frame takes the player from phase 3 to 4, the next from 4 to 5, where the disc is released
  // and the wait can end.
  EXPECT_EQ(d.calls_of("sceGsSyncV").size(), 2u);
  set_wrapped_body_for_tests(WrappedBody::kFSMltLoadEndWaitAll, nullptr);
}

}  // namespace
}  // namespace gm3::game
