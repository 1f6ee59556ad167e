// Sound off and on around a movie: the order of the stops and the queue's parking, the return
// of the effects and the stream set-up, and the stage music restarted by branch.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/sound/game_sound.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint32_t>;

// SdSoundEnable reads its stream status word 64 bytes into this block.
constexpr GuestAddr kStatus = 0x00630000;  // the status block as VtGetEEIOPStatus gives it

class SoundSwitch : public test::SoundTest {
 protected:
  // Stubs the calls that would reach the driver, the kernel or the display. SdProc,
  // SdIsPlayingStream and VtGetEEIOPStatus are left out, because each test that needs one scripts
  // its answers itself.
  void stub_driver(test::GameDoubles& d) {
    for (const char* n : {"SdStopStream", "sceGsSyncV", "SdStopSQAllNow", "SdStopSEAllSp1", "SdStopSECH", "WaitSema",
                          "SignalSema", "SdSetEffectDontSave", "FSS_Thread_Sync", "SuspendThread", "ResumeThread",
                          "SdMasterVolumeSetSQ", "SSPlaySQ2"})
      d.stub(n);
    d.stub("VtCall_IOPSndDriver_FIFO", [](Ctx* c, test::RecordedCall& r) { r.extra.push_back(c->a0()); });
  }
  // Reduces the recorded calls to names in call order. All queue commands go through one function,
  // so the first argument is added in hex to tell them apart; without it, swapped commands would
  // compare equal.
  static Names compact(const test::GameDoubles& d) {
    Names out;
    for (const auto& c : d.calls()) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%X", c.a[0]);
      out.push_back(c.name == "VtCall_IOPSndDriver_FIFO" ? std::string("FIFO ") + buf : c.name);
    }
    return out;
  }
};

TEST_F(SoundSwitch, SoundGoesOffInItsOrderAndTheQueueIsParkedLast) {
  test::GameDoubles d;
  stub_driver(d);
  int procs = 0, polls = 0;
  // Ends the stop loop on its second turn, well short of its 100 frames, so the expected order
  // holds exactly two pairs of SdProc and a frame wait.
  d.stub("SdProc", [&](Ctx*, test::RecordedCall&) {
    if (++procs == 2) gSdADSPhase = 0;
  });
  // Reports a playing stream twice and a stopped one on the third poll, hence three
  // SdIsPlayingStream entries in the order below.
  d.stub("SdIsPlayingStream", [&](Ctx* c, test::RecordedCall&) { c->set_v0(++polls < 3 ? 1 : 0); });
  gSdADSPhase = 5;
  gADSOpenSync = 1;
  gSdADSStop = 1;
  mem_write32(gPlayADS.addr() + 60, 7);
  // Byte 2852 lies deep inside the effect table, so the zero checked later shows that more than
  // the table's start is cleared.
  mem_write32(gSdSE.addr() + 84 * 33 + 80, 9);
  mem_write32(fss_tid.addr(), 12);
  mem_write32(gPlaySESp1.addr() + 8, 0x44);
  gPlayingChaseBGM = 2;
  run(SSSoundDisable);
  // The second sound-off command hands over gTransADS and so stands between WaitSema and
  // SignalSema. SuspendThread has to come last: FSS_Thread_Sync needs the queue's thread still
  // running.
  EXPECT_EQ(compact(d), (Names{"SdStopStream", "SdProc", "sceGsSyncV", "SdProc", "sceGsSyncV", "SdIsPlayingStream",
                               "SdIsPlayingStream", "SdIsPlayingStream", "SdStopSQAllNow", "SdStopSEAllSp1",
                               "SdStopSECH", "FIFO 10000", "WaitSema", "FIFO 320000", "SignalSema",
                               "SdSetEffectDontSave", "SdSetEffectDontSave", "FSS_Thread_Sync", "SuspendThread"}));
  EXPECT_EQ(d.calls()[0].a[0], 0u);
  EXPECT_EQ((Words{d.calls()[10].a[0], d.calls()[10].a[1]}), (Words{0xFFFFFF, 0}));
  EXPECT_EQ(d.calls()[13].a[1], gTransADS.addr());
  // Core 1 loses its effect before core 0; SdSoundEnable restores them the other way round, 0 and
  // then 1.
  EXPECT_EQ((Words{d.calls()[15].a[0], d.calls()[15].a[1], d.calls()[15].a[2]}), (Words{1, 0, 0}));
  EXPECT_EQ((Words{d.calls()[16].a[0], d.calls()[16].a[1], d.calls()[16].a[2]}), (Words{0, 0, 0}));
  EXPECT_EQ(d.calls()[18].a[0], 12u);
  EXPECT_EQ((Words{mem_read32(gPlayADS.addr() + 60), mem_read32(gSdSE.addr() + 84 * 33 + 80),
                   uint32_t(gADSOpenSync.get()), uint32_t(gSdADSStop.get()), uint32_t(gPlayingChaseBGM.get())}),
            (Words{0, 0, 0, 0, 0}));
  // SSSoundDisable copies the table of repeating effects before it calls SdSoundDisable, so the
  // saved copy holds what was there when the sound went off.
  EXPECT_EQ(mem_read32(gSavePlaySESp1.addr() + 8), 0x44u);

  // Without a stream the stream stop is skipped.
  d.clear_calls();
  // The first run left gSdADSPhase at 0, which is the condition that skips the stop request, the
  // frame loop and the polls.
  run(SdSoundDisable);
  EXPECT_EQ(compact(d).front(), "SdStopSQAllNow");
  EXPECT_TRUE(d.calls_of("SdProc").empty());
  EXPECT_TRUE(d.calls_of("SdIsPlayingStream").empty());
}

// A stream that never stops is polled for the game's count at most and no further than the
// frame's work share pays for: each poll takes its cost, the polls end where the share is
// spent, the log says so, and the sound goes off all the same.
TEST_F(SoundSwitch, AStreamThatNeverStopsIsPolledAsFarAsTheSharePays) {
  test::LogCapture log;
  test::GameDoubles d;
  stub_driver(d);
  // Clears the phase at once, so the frame loop ends after one turn and the polling alone decides
  // how the test goes.
  d.stub("SdProc", [](Ctx*, test::RecordedCall&) { gSdADSPhase = 0; });
  d.stub("SdIsPlayingStream", 1);
  gSdADSPhase = 5;
  constexpr int kPolls = 5;
  // Pays for five polls and leaves one unit less than a sixth would cost, so the polling has to
  // end after exactly five.
  work_share_open(kPolls * kStatusPollUnits + kStatusPollUnits - 1);
  run(SdSoundDisable);
  EXPECT_TRUE(work_share_spent());
  // Opens a new share before the checks, so that the spent one does not stay in force for whatever
  // runs next.
  work_share_open();
  EXPECT_EQ(d.calls_of("SdIsPlayingStream").size(), static_cast<size_t>(kPolls));
  EXPECT_EQ(log.count("sound: the stream still plays after 5 polls; the sound goes off anyway"), 1) << log.text();
  EXPECT_EQ(d.calls_of("SuspendThread").size(), 1u);
  EXPECT_EQ(gSdADSPhase.get(), 0);
}

TEST_F(SoundSwitch, SoundComesBackWithItsEffectsAndTheStageMusicOfTheBranch) {
  test::GameDoubles d;
  stub_driver(d);
  int reads = 0;
  // The first read is SdSoundEnable fetching the address to clear the set-up bit; the next three
  // are polls of the wait. Setting bit 0 on the fourth read therefore lets the third poll succeed.
  d.stub("VtGetEEIOPStatus", [&](Ctx* c, test::RecordedCall&) {
    if (++reads == 4) mem_write32(kStatus + 64, mem_read32(kStatus + 64) | 1);
    c->set_v0(kStatus);
  });
  // The set-up bit starts out set, as if left from an earlier set-up. If it were not cleared
  // before the command is queued, the wait would end on its first poll and the call list would be
  // shorter.
  mem_write32(kStatus + 64, 0x3);
  mem_write32(fss_tid.addr(), 12);
  mem_write32(gSdEffectType.addr(), 3);
  mem_write32(gSdEffectType.addr() + 4, 4);
  mem_write32(gSdEffectDepth.addr(), 0x1FFF);
  mem_write32(gSdEffectDepth.addr() + 4, 0x2FFF);
  gMasterVolSQ = 229;
  run(SdSoundEnable);
  // SignalSema follows the last status read: the semaphore is held until the driver reports the
  // stream set-up done.
  Names want{"ResumeThread", "FIFO 20000", "WaitSema", "VtGetEEIOPStatus", "FIFO 2A0000", "VtGetEEIOPStatus",
             "VtGetEEIOPStatus", "VtGetEEIOPStatus", "SignalSema", "SdSetEffectDontSave", "SdSetEffectDontSave",
             "SdMasterVolumeSetSQ"};
  for (int k = 0; k < 7; ++k) want.push_back("sceGsSyncV");
  EXPECT_EQ(compact(d), want);
  EXPECT_EQ(d.calls()[0].a[0], 12u);
  EXPECT_EQ((Words{d.calls()[9].a[0], d.calls()[9].a[1], d.calls()[9].a[2]}), (Words{0, 3, 0x1FFF}));
  EXPECT_EQ((Words{d.calls()[10].a[0], d.calls()[10].a[1], d.calls()[10].a[2]}), (Words{1, 4, 0x2FFF}));
  EXPECT_EQ(d.calls()[11].a[0], 229u);

  struct Case {
    int32_t branch, stage;
    GuestAddr restarted;
  };
  // The first four pairs are known. In {5, 8} and {2, 4} the stage belongs to another branch,
  // branch 1 has no music at all, and stage 0 returns before the branch is read.
  const Case cases[] = {{4, 7, kText71.addr()}, {2, 3, kText72.addr()}, {3, 5, kText69.addr()}, {5, 9, kText73.addr()},
                        {5, 8, 0},             {1, 2, 0},             {2, 4, 0},             {4, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.branch << " " << c.stage);
    test::GameDoubles d2;
    // With the driver layer stubbed, only the work of the game layer is left to check.
    d2.stub("SdSoundEnable").stub("SdSoundDisable").stub("SSPlaySQ2");
    GlobalVariable.set(29, c.branch);
    gPlayingStageBGM = c.stage;
    gPlayingChaseBGM = 1;
    mem_write32(gPlaySESp1.addr() + 12, 0x55);
    run(SSSoundDisable);
    // Wipes the live table between off and on, so the 0x55 found afterwards can only come from the
    // saved copy.
    mem_write32(gPlaySESp1.addr() + 12, 0);
    run(SSSoundEnable);
    EXPECT_EQ(mem_read32(gPlaySESp1.addr() + 12), 0x55u);
    EXPECT_EQ(gPlayingStageBGM.get(), c.stage);
    EXPECT_EQ(gPlayingChaseBGM.get(), 0);
    const auto plays = d2.calls_of("SSPlaySQ2");
    // Must be an ASSERT: with no recorded call, plays[0] below would read past the end.
    ASSERT_EQ(plays.size(), c.restarted != 0 ? 1u : 0u);
    if (c.restarted != 0) EXPECT_EQ((Words{plays[0].a[0], plays[0].a[1]}), (Words{c.restarted, 127}));
  }
}

}  // namespace
}  // namespace gm3::game
