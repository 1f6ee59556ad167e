// The game-level sound step: the variable-88 music and effect control over frames, the saved
// effect volumes and their restore, the looping-effect table, and the letterbox demo's music.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/sound/game_sound.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/hle.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint32_t>;
namespace se = sd_se;

// The helpers write slot 0 directly in guest memory, so the step functions can be tested without a
// sequence being loaded.
class SoundStep : public test::SoundTest {
 protected:
  GuestAddr slot0() { return sq_load_slot(0); }
  // Target and output volume are set apart because the two users differ: the variable 88 control
  // saves the target, the letterbox demo the output.
  void sequence(const char* name, int32_t target, int32_t output = 0) {
    test::put_guest_string(slot0() + sq_load::kName, name);
    mem_write32(slot0() + sq_load::kTargetVolume, static_cast<uint32_t>(target));
    mem_write32(slot0() + sq_load::kVolume, static_cast<uint32_t>(output));
  }
  // The sequence layer's volume change as far as this step sees it: the target follows.
  void stub_volume(test::GameDoubles& d) {
    // If the target did not follow, SSProc would find it different from the level in every frame
    // and lower the music again each time.
    d.stub("SdVolumeSQ", [this](Ctx* c, test::RecordedCall&) {
      mem_write32(slot0() + sq_load::kTargetVolume, c->a1());
    });
  }
  Words volume_call(const test::RecordedCall& c) { return {c.a[0], c.a[1], c.a[2]}; }
};

// The frames run in order on one state, so each row depends on what the rows before it left in
// gBgmControl, the saved volume and the target.
TEST_F(SoundStep, Variable88LowersTheMusicAndGivesItBack) {
  test::GameDoubles d;
  stub_volume(d);
  // SSSaveVolumeMidi and SSReturnVolumeMidi have no doubles; their work shows as SdVolumeSQ calls
  // and in the saved volume.
  d.stub("SSBGMProc").stub("SSSaveVolumeSE").stub("SSReturnVolumeSE").stub("SdStopSEAllSp1");
  sequence("BGM1", 100);
  const uint32_t name = slot0() + sq_load::kName;
  struct Frame {
    int32_t target;  // slot 0's target volume before the frame; -1 leaves it
    int32_t v88;
    Names calls;
    Words volume;  // of the SdVolumeSQ call, if any
    int32_t saved;
  };
  const Frame frames[] = {
      {-1, 0, {"SSBGMProc"}, {}, 0},
      {-1, 2, {"SdVolumeSQ", "SSSaveVolumeSE", "SSBGMProc"}, {name, 0, 1}, 100},
      {-1, 2, {"SSBGMProc"}, {}, 100},
      {-1, 1, {"SdVolumeSQ", "SSBGMProc"}, {name, 40, 0}, 0},  // re-lowered; the saved volume is now 0
      {-1, -3, {"SSBGMProc"}, {}, 0},                         // still 40: held
      {-1, 0, {"SSReturnVolumeSE", "SSBGMProc"}, {}, 0},      // a saved 0 is not restored
      {100, 1, {"SdVolumeSQ", "SSSaveVolumeSE", "SSBGMProc"}, {name, 40, 0}, 100},
      {-1, 0, {"SdVolumeSQ", "SSReturnVolumeSE", "SSBGMProc"}, {name, 100, 1}, 100},
      {-1, -1, {"SSBGMProc"}, {}, 100},  // negative while inactive: nothing
  };
  int k = 0;
  for (const Frame& f : frames) {
    SCOPED_TRACE(k++);
    d.clear_calls();
    // The sixth frame leaves the target at 40, so the seventh sets it to 100 again to have a
    // volume worth saving.
    if (f.target >= 0) mem_write32(slot0() + sq_load::kTargetVolume, static_cast<uint32_t>(f.target));
    GlobalVariable.set(88, f.v88);
    run(SSProc);
    EXPECT_EQ(d.names(), f.calls);
    if (!f.volume.empty()) EXPECT_EQ(volume_call(d.calls_of("SdVolumeSQ").at(0)), f.volume);
    EXPECT_EQ(gBgmControlSaveVol.get(), f.saved);
  }
  // Event 150 stops the special slot first; an empty slot 0 saves nothing.
  d.clear_calls();
  // The flags are stored eight to a byte: event 150 is bit 6 of byte 18.
  GlobalEventFlag.set(150 >> 3, 1u << (150 & 7));
  // With no sequence in slot 0 there is no SdVolumeSQ call, yet the effects are still saved and
  // the control still starts.
  mem_write8(slot0() + sq_load::kName, 0);
  GlobalVariable.set(88, 1);
  run(SSProc);
  EXPECT_EQ(d.names(), (Names{"SdStopSEAllSp1", "SSSaveVolumeSE", "SSBGMProc"}));
  EXPECT_EQ(mem_read8(gBgmControlSaveFile.addr()), 0u);
  EXPECT_EQ(gBgmControlSaveVol.get(), 0);
}

// Save and restore run one after the other on the same slots, so the second half starts from the
// marks the first half wrote.
TEST_F(SoundStep, EffectsAreMutedAndRestoredByTheirKind) {
  struct Slot {
    uint32_t handle, jls, number, tag, part, volume, factor;
  };
  const Slot slots[] = {
      {11, 3, 7, 5, 0, 100, 0},  // volume set: back to it
      {12, 3, 8, 6, 4, 999, 10}, // positional: its factor
      {13, 3, 9, 7, 0, 999, 0},  // never given a volume, looping: a new request, then stopped
      {14, 3, 2, 8, 0, 999, 0},  // never given a volume, one-shot: stopped
  };
  for (uint32_t i = 0; i < 4; ++i) {
    // The four effects take the even slots 0 to 6, and the empty ones between them must be
    // skipped.
    const GuestAddr s = sd_se_slot(2 * i);
    const Slot& v = slots[i];
    for (auto [off, val] : {std::pair{se::kHandle, v.handle}, {se::kJls, v.jls}, {se::kSeNumber, v.number},
                            {se::kGroup, v.tag}, {se::kSourcePart, v.part}, {se::kVolume, v.volume},
                            {se::kVolumeScale, v.factor}})
      mem_write32(s + off, val);
  }
  // Special record 1 is in use too; its handle 21 is the one SdStopSE must receive.
  mem_write32(se_sp1_record(1) + se_sp1::kJls, 3);
  mem_write32(se_sp1_record(1) + se_sp1::kHandle, 21);
  test::GameDoubles d;
  d.stub("SdStopSE").stub("SdSetParamSE").stub("SdReqPlaySE", 40);
  // Only effect number 9 counts as looping, which separates the third slot from the fourth.
  d.stub("SSReturnVolumeSE_CheckLoopSE", [](Ctx* c, test::RecordedCall&) { c->set_v0(c->a1() == 9 ? 1 : 0); });
  run(SSSaveVolumeSE);
  // The single stop is for the special record. The three parameter calls are for the slots without
  // a source part; the positional one causes no call.
  EXPECT_EQ(d.names(), (Names{"SdStopSE", "SdSetParamSE", "SdSetParamSE", "SdSetParamSE"}));
  EXPECT_EQ(d.calls()[0].a[0], 21u);
  EXPECT_EQ((Words{d.calls()[1].a[0], d.calls()[1].a[1], d.calls()[1].a[2]}), (Words{11, 0x80000000, 0}));
  // 100 is 0x64, kept under the mark in the top bit; the factor 10 of the next slot becomes
  // 0x8000000A in the same way.
  EXPECT_EQ(mem_read32(sd_se_slot(0) + se::kWord40), 0x80000064u);
  EXPECT_EQ(mem_read32(sd_se_slot(2) + se::kWord40), 0x8000000Au);
  EXPECT_EQ(mem_read32(sd_se_slot(2) + se::kVolumeScale), 1u);
  EXPECT_EQ(mem_read32(se_sp1_record(1) + se_sp1::kPause), 1u);
  // The saved copy still has pause 0, which shows that it was taken before the records were
  // changed.
  EXPECT_EQ(mem_read32(gSavePlaySESp1.addr() + se_sp1::kBytes + se_sp1::kPause), 0u);

  // An effect started during the control keeps its volume.
  mem_write32(sd_se_slot(9) + se::kHandle, 15);
  // The same 100 but without the top bit, so the restore must make no call for handle 15.
  mem_write32(sd_se_slot(9) + se::kWord40, 0x64);
  d.clear_calls();
  run(SSReturnVolumeSE);
  // Slot 0 gets its volume back and slot 2 needs no call. Slot 4 is checked, requested again and
  // stopped; slot 6 is checked and stopped.
  EXPECT_EQ(d.names(), (Names{"SdSetParamSE", "SSReturnVolumeSE_CheckLoopSE", "SdReqPlaySE", "SdStopSE",
                              "SSReturnVolumeSE_CheckLoopSE", "SdStopSE"}));
  EXPECT_EQ((Words{d.calls()[0].a[0], d.calls()[0].a[1], d.calls()[0].a[2]}), (Words{11, 0x80000000, 100}));
  // The new request repeats the slot's own bank, number and group.
  EXPECT_EQ((Words{d.calls()[2].a[0], d.calls()[2].a[1], d.calls()[2].a[2]}), (Words{3, 9, 7}));
  EXPECT_EQ(d.calls()[3].a[0], 13u);
  EXPECT_EQ(d.calls()[5].a[0], 14u);
  EXPECT_EQ(mem_read32(sd_se_slot(2) + se::kVolumeScale), 10u);
  for (uint32_t i = 0; i < 8; i += 2) EXPECT_EQ(mem_read32(sd_se_slot(i) + se::kWord40), 0u) << i;
  EXPECT_EQ(mem_read32(se_sp1_record(1) + se_sp1::kPause), 0u);
}

// The loop table is built by hand in guest memory, and the bank name in load record 4 is changed
// to pick which table record matches.
TEST_F(SoundStep, TheLoopTableDecidesByTheFirstMatchingBankRecord) {
  const GuestAddr names = 0x00600000;
  test::put_guest_string(names, "LOOPA");
  test::put_guest_string(names + 16, "LOOPB");
  // A record is 44 bytes: the address of the bank name, then ten numbers of four bytes.
  const GuestAddr a = sLoopSE.addr(), b = sLoopSE.addr() + 44;
  mem_write32(a, names);
  // The 255 ends the list, so 3 is found while 7 behind it is not.
  const uint32_t numbers_a[10] = {3, 255, 7, 0, 0, 0, 0, 0, 0, 0};
  for (uint32_t n = 0; n < 10; ++n) mem_write32(a + 4 + 4 * n, numbers_a[n]);
  mem_write32(b, names + 16);
  // Fills all ten places with 20 to 29 and no end mark, to test that the search stops by count.
  for (uint32_t n = 0; n < 10; ++n) mem_write32(b + 4 + 4 * n, 20 + n);
  const GuestAddr r = se_load_record(4);
  mem_write32(r + se_load::kHandle, 1);
  mem_write32(r + se_load::kJls, 6);
  test::put_guest_string(r + se_load::kName, "LOOPA");
  struct Case {
    uint32_t jls, number, result;
  };
  // The last case asks for a bank that no load record holds, which gives 0 even though 3 is in the
  // list.
  const Case cases[] = {{6, 3, 1}, {6, 7, 0}, {6, 9, 0}, {5, 3, 0}};
  for (const Case& c : cases) EXPECT_EQ(run(SSReturnVolumeSE_CheckLoopSE, {c.jls, c.number}), c.result);
  test::put_guest_string(r + se_load::kName, "LOOPB");
  EXPECT_EQ(run(SSReturnVolumeSE_CheckLoopSE, {6, 29}), 1u);  // the tenth entry
  EXPECT_EQ(run(SSReturnVolumeSE_CheckLoopSE, {6, 30}), 0u);
  // Only the first 12 records are searched.
  test::put_guest_string(r + se_load::kName, "LOOPC");
  test::put_guest_string(names + 32, "LOOPC");
  // Index 12 is the thirteenth record, just past the searched ones, so its matching name and
  // number must not be found.
  mem_write32(sLoopSE.addr() + 44 * 12, names + 32);
  mem_write32(sLoopSE.addr() + 44 * 12 + 4, 3);
  EXPECT_EQ(run(SSReturnVolumeSE_CheckLoopSE, {6, 3}), 0u);
}

TEST_F(SoundStep, ALetterboxDemoLowersTheMusicFromBranchTwoOn) {
  mem_write32(se_sp1_record(2) + se_sp1::kJls, 4);
  mem_write32(se_sp1_record(2) + se_sp1::kVolumeScale, 10);
  struct Case {
    int32_t branch, chase;
    Names start_calls;
    Names end_calls;
  };
  // Branch 1 leaves the music alone, branch 2 lowers and restores it, and the row with the chase
  // music running stops it and has nothing to restore.
  const Case cases[] = {
      {1, 0, {}, {}},
      {2, 0, {"SSVolumeSQ"}, {"SSVolumeSQ"}},
      {3, 2, {"SSVolumeSQ", "SdStopSQ"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch);
    test::GameDoubles d;
    d.stub("SSVolumeSQ").stub("SdStopSQ");
    // Target 100 and output 90 differ on purpose: the 90 expected below proves which of them the
    // demo keeps.
    sequence("BGM7", 100, 90);
    GlobalVariable.set(29, c.branch);
    GlobalVariable.set(77, 0);
    gPlayingChaseBGM = c.chase;
    run(MidiControl_DemoStart);
    EXPECT_EQ(gDemoStartFlg.get(), 1);
    // Checked for every branch, since the special effects are turned down before the branch is
    // looked at.
    EXPECT_EQ(mem_read32(se_sp1_record(2) + se_sp1::kVolumeScale), 2u);
    EXPECT_EQ(mem_read32(gSavePlaySESp1.addr() + 2 * se_sp1::kBytes + se_sp1::kVolumeScale), 10u);
    EXPECT_EQ(d.names(), c.start_calls);
    if (c.branch == 2) {
      EXPECT_EQ(volume_call(d.calls()[0]), (Words{slot0() + sq_load::kName, 40, 1}));
      EXPECT_EQ(guest_read_string(gPlayMidiDemo.addr()), "BGM7");
      EXPECT_EQ(gPlayMidiDemoVol.get(), 90);
    }
    if (c.chase != 0) {
      EXPECT_EQ(volume_call(d.calls()[0]), (Words{slot0() + sq_load::kName, 0, 1}));
      // The start sets variable 77 to 1 after stopping the chase music; the end must bring it back
      // to 0.
      EXPECT_EQ(GlobalVariable.get(77), 1);
      EXPECT_EQ(gPlayingChaseBGM.get(), 0);
    }
    d.clear_calls();
    run(MidiControl_DemoEnd);
    EXPECT_EQ(gDemoStartFlg.get(), 0);
    // The restored 10 is also what the next case starts from.
    EXPECT_EQ(mem_read32(se_sp1_record(2) + se_sp1::kVolumeScale), 10u);
    EXPECT_EQ(d.names(), c.end_calls);
    // The end names the sequence by the text kept at the start, not by what slot 0 holds.
    if (c.branch == 2) EXPECT_EQ(volume_call(d.calls()[0]), (Words{gPlayMidiDemo.addr(), 90, 1}));
    if (c.branch >= 2) EXPECT_EQ(mem_read8(gPlayMidiDemo.addr()), 0u);
    EXPECT_EQ(GlobalVariable.get(77), 0);
  }
}

}  // namespace
}  // namespace gm3::game
