// The game sound's start and end, the state reset, and the settings as master volumes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/sound/game_sound.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "game/triggers/trigger_state.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint32_t>;

// Adds nothing to SoundTest; it gives these tests a suite name of their own.
class SoundStart : public test::SoundTest {};

// Every callee is a double, so the test sees only the order of the calls, their arguments and the
// scene values stored directly.
TEST_F(SoundStart, TheStartClearsSetsTheScenesAndLoadsEachResidentBankBeforeTheNext) {
  test::GameDoubles d;
  uint32_t next = 7;
  d.stub("SSInitClearValiable").stub("SdSetEffect").stub("SdLoadSEEndWait");
  // The counter moves on even when the request fails, so the four banks get 7, 8, 0 and 10.
  d.stub("SSLoadSE", [&](Ctx* c, test::RecordedCall&) { c->set_v0(next == 9 ? 0 : next), ++next; });
  test::LogCapture log;
  run(Sound_system_init);
  // The third SSLoadSE is followed directly by the fourth, because a failed request has no wait.
  EXPECT_EQ(d.names(), (Names{"SSInitClearValiable", "SdSetEffect", "SSLoadSE", "SdLoadSEEndWait", "SSLoadSE",
                              "SdLoadSEEndWait", "SSLoadSE", "SSLoadSE", "SdLoadSEEndWait"}));
  EXPECT_EQ((Words{d.calls()[1].a[0], d.calls()[1].a[1], d.calls()[1].a[2]}), (Words{0, 3, 0x3FFF}));
  const auto loads = d.calls_of("SSLoadSE");
  EXPECT_EQ((Words{loads[0].a[0], loads[1].a[0], loads[2].a[0], loads[3].a[0]}),
            (Words{kTextBank372.addr(), kTextResidentBank.addr(), kTextBranch1Bank, kTextBankCommon.addr()}));
  const auto waits = d.calls_of("SdLoadSEEndWait");
  EXPECT_EQ((Words{waits[0].a[0], waits[1].a[0], waits[2].a[0]}), (Words{7, 8, 10}));
  EXPECT_EQ((Words{gBfoScene.get(), gNowScene.get()}), (Words{0x78787842, 0x7878784E}));
  EXPECT_EQ(log.count("could not be requested"), 1);
}

// The list of names fixes the whole order; the arguments are checked only for the stream stop and
// the effect call.
TEST_F(SoundStart, TheEndStopsEverythingInItsOrderAndSwitchesOffCoreOne) {
  test::GameDoubles d;
  for (const char* n : {"EventSoundEnd", "SdStopSEAllSp1", "SdStopSEAll", "SdLoadSEEndWaitAll", "SdStopSQAllNow",
                        "SdStopStream", "SdSetEffect", "SSInitClearValiable"})
    d.stub(n);
  run(Sound_system_end);
  EXPECT_EQ(d.names(), (Names{"EventSoundEnd", "SdStopSEAllSp1", "SdStopSEAll", "SdLoadSEEndWaitAll",
                              "SdStopSQAllNow", "SdStopStream", "SdSetEffect", "SSInitClearValiable"}));
  EXPECT_EQ(d.calls()[5].a[0], 0u);
  EXPECT_EQ((Words{d.calls()[6].a[0], d.calls()[6].a[1], d.calls()[6].a[2]}), (Words{1, 0, 0}));
}

TEST_F(SoundStart, TheResetClearsTheBookkeepingOnly) {
  // The effect slots get an offset-dependent pattern, for example 0x04040404 at offset 4, and the
  // special records get k + 1. A reset that wrote into either table would then differ from the
  // copies taken below.
  for (uint32_t k = 0; k < kSdSEBytes; k += 4) mem_write32(gSdSE.addr() + k, 0x01010101u * (k & 0xFF));
  for (uint32_t k = 0; k < kPlaySESp1Bytes; k += 4) mem_write32(gPlaySESp1.addr() + k, k + 1);
  std::vector<uint8_t> slots(kSdSEBytes), special(kPlaySESp1Bytes);
  guest_read_bytes(gSdSE.addr(), slots.data(), slots.size());
  guest_read_bytes(gPlaySESp1.addr(), special.data(), special.size());
  // Everything the reset must clear starts non-zero, otherwise a forgotten field would pass
  // unnoticed.
  GlobalVariable.set(77, 1);
  GlobalVariable.set(88, 2);
  for (auto* g : {&gPlayingChaseBGM, &gPlayingStageBGM, &gBgmControl, &gBgmControlSaveVol, &gPlayMidiDemoVol,
                  &gPlayTbreak, &gBossMariDead, &gDemoStartFlg})
    *g = 5;
  test::put_guest_string(gBgmControlSaveFile.addr(), "X");
  test::put_guest_string(gPlayMidiDemo.addr(), "Y");
  // SSInitClearValiable does not write sStopMidi or sStopVol itself. They are cleared through
  // hhXcmd_InitPlayStopMIDI, which has no double here.
  test::put_guest_string(sStopMidi.addr(), "Z");
  sStopVol = 9;
  test::GameDoubles d;
  // These doubles exist to stay unused: the empty call list below proves that the reset stops
  // neither effects nor sequences.
  d.stub("SdStopSEAll").stub("SdStopSQAllNow");
  run(SSInitClearValiable);
  EXPECT_TRUE(d.calls().empty());
  EXPECT_EQ((std::vector<int32_t>{GlobalVariable.get(77), GlobalVariable.get(88), gPlayingChaseBGM, gPlayingStageBGM,
                                  gBgmControl, gBgmControlSaveVol, gPlayMidiDemoVol, gPlayTbreak, gBossMariDead,
                                  gDemoStartFlg, sStopVol}),
            std::vector<int32_t>(11, 0));
  EXPECT_EQ((Words{mem_read8(gBgmControlSaveFile.addr()), mem_read8(gPlayMidiDemo.addr()), mem_read8(sStopMidi.addr())}),
            (Words{0, 0, 0}));
  std::vector<uint8_t> slots_after(kSdSEBytes), special_after(kPlaySESp1Bytes);
  guest_read_bytes(gSdSE.addr(), slots_after.data(), slots_after.size());
  guest_read_bytes(gPlaySESp1.addr(), special_after.data(), special_after.size());
  EXPECT_EQ(slots_after, slots);
  EXPECT_EQ(special_after, special);
}

TEST_F(SoundStart, SettingsBecomeMasterVolumesAndModeZeroTakesFourFrames) {
  struct Case {
    uint8_t setting;
    int32_t volume;
  };
  // The fractions are cut: 18 * 255 / 20 is 229.5 and becomes 229, and 1 gives 12.75 and becomes
  // 12. The 21 shows that a setting above 20 is not limited to 255.
  const Case cases[] = {{20, 255}, {18, 229}, {10, 127}, {1, 12}, {0, 0}, {21, 267}};
  for (const Case& c : cases) {
    // Fresh doubles for each case start with an empty call list, so the index 3 used below is the
    // effect volume call.
    test::GameDoubles d;
    d.stub("SdMasterVolumeSetSQ").stub("SdMasterVolSetADS").stub("SdMasterVolumeSetSE").stub("sceGsSyncV");
    BGM_MASTER_VOLUME_BUFF = c.setting;
    SE_MASTER_VOLUME_BUFF = c.setting;
    run(SSSetSoundMode, {2});
    run(SSSetSoundMode, {3});
    EXPECT_EQ(d.names(), (Names{"SdMasterVolumeSetSQ", "sceGsSyncV", "SdMasterVolSetADS", "SdMasterVolumeSetSE"}));
    EXPECT_EQ((std::vector<int32_t>{gMasterVolSQ, gMasterVolADS, gMasterVolSE}), std::vector<int32_t>(3, c.volume));
    EXPECT_EQ(static_cast<int32_t>(d.calls()[3].a[0]), c.volume);
  }

  test::GameDoubles d;
  Words sent;
  d.stub("SdChangeStereoMono").stub("SdMasterVolumeSetSQ").stub("SdMasterVolSetADS").stub("sceGsSyncV");
  // SdMasterVolumeSetSE runs for real in this part, so its semaphore calls and the queued command
  // appear in the list.
  d.stub("WaitSema").stub("SignalSema");
  d.stub("VtCall_IOPSndDriver_FIFO", [&](Ctx* c, test::RecordedCall&) {
    // The argument block is read while the command is being queued, which shows that the volume
    // was written before the call and not after it.
    sent = {c->a0(), c->a1(), c->a2(), mem_read32(c->a1() + 8)};
  });
  BGM_MASTER_VOLUME_BUFF = 20;
  SE_MASTER_VOLUME_BUFF = 18;
  SOUND_STEREO_MONAURAL_BUFF = 0;
  gMasterVolSE = 1;
  run(SSSetSoundMode, {0});
  // The four sceGsSyncV calls are the one inside mode 2 and one after each of the modes 1, 2 and
  // 3.
  EXPECT_EQ(d.names(), (Names{"SdChangeStereoMono", "sceGsSyncV", "SdMasterVolumeSetSQ", "sceGsSyncV",
                              "SdMasterVolSetADS", "sceGsSyncV", "WaitSema", "VtCall_IOPSndDriver_FIFO",
                              "SignalSema", "sceGsSyncV"}));
  EXPECT_EQ(d.calls()[0].a[0], 1u);
  // The setting 18 arrives as 229 in the word at offset 8 of the block.
  EXPECT_EQ(sent, (Words{0x240000, gTransJSLCOM.addr(), 0, 229}));
  for (uint32_t i : {1u, 3u, 5u, 9u}) EXPECT_EQ(d.calls()[i].a[0], 0u);
  // The volume command stores nothing itself; mono; other modes do nothing.
  d.clear_calls();
  // The 77 goes to the driver only; gMasterVolSE keeps the 229 that SSSetSoundMode stored.
  run(SdMasterVolumeSetSE, {77});
  EXPECT_EQ(gMasterVolSE.get(), 229);
  SOUND_STEREO_MONAURAL_BUFF = 1;
  run(SSSetSoundMode, {1});
  EXPECT_EQ(gStereo.get(), 0);
  d.clear_calls();
  run(SSSetSoundMode, {4});
  // The mode is compared as an unsigned word, so this value falls to the default case like 4 does.
  run(SSSetSoundMode, {0xFFFFFFFF});
  EXPECT_TRUE(d.calls().empty());
}

}  // namespace
}  // namespace gm3::game
