// The music, stream and sound-setting script commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/sound/game_sound.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/hle.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint32_t>;

constexpr GuestAddr kArgv = 0x00620000, kTexts = 0x00620100;

class SoundCommands : public test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    test::put_guest_string(0x01936B28, "ALL");
    test::put_guest_string(0x01936B30, "all");
    test::put_guest_string(0x01936B18, "SET");
    test::put_guest_string(0x01936B20, "set");
  }
  // Runs a command with these argument texts (argc = their number unless given).
  uint32_t command(GuestFn fn, const std::vector<std::string>& texts, int argc = -1) {
    for (size_t i = 0; i < texts.size(); ++i) {
      test::put_guest_string(kTexts + 64 * static_cast<uint32_t>(i), texts[i]);
      mem_write32(kArgv + 4 * static_cast<uint32_t>(i), kTexts + 64 * static_cast<uint32_t>(i));
    }
    return run(fn, {argc < 0 ? static_cast<uint32_t>(texts.size()) : static_cast<uint32_t>(argc), kArgv, 30});
  }
  void slot0(const std::string& name, int32_t target) {
    test::put_guest_string(sq_load_slot(0) + sq_load::kName, name);
    mem_write32(sq_load_slot(0) + sq_load::kTargetVolume, static_cast<uint32_t>(target));
  }
  static Words args3(const test::RecordedCall& c) { return {c.a[0], c.a[1], c.a[2]}; }
};

TEST_F(SoundCommands, MusicPlaysStopsAndResumesWhatWasPlaying) {
  test::GameDoubles d;
  d.stub("SSPlaySQ").stub("SSStopSQ").stub("SdStopSQAll").stub("SSVolumeSQ");
  struct Case {
    std::vector<std::string> texts;
    uint32_t volume;
  };
  const Case plays[] = {{{"BGM", "200"}, 127}, {{"BGM", "-5"}, 0}, {{"BGM"}, 127}, {{"BGM", "64"}, 64}};
  for (const Case& c : plays) {
    d.clear_calls();
    EXPECT_EQ(command(hhXcmd_PlayMIDI, c.texts), 1u);
    EXPECT_EQ(args3(d.calls().at(0))[1], c.volume);
    EXPECT_EQ(guest_read_string(d.calls()[0].a[0]), "BGM");
  }
  // The alias before any stop is a name like any other.
  d.clear_calls();
  command(hhXcmd_PlayMIDI, {"ALLX", "10"});
  EXPECT_EQ(guest_read_string(d.calls().at(0).a[0]), "ALLX");

  // Stop with the alias remembers slot 0 and stops all; play with the alias replays it, twice.
  slot0("STAGE1", 90);
  d.clear_calls();
  command(hhXcmd_StopMIDI, {"ALL", "1"});
  command(hhXcmd_PlayMIDI, {"allx", "5"});
  command(hhXcmd_PlayMIDI, {"ALL"});
  EXPECT_EQ(d.names(), (Names{"SdStopSQAll", "SSPlaySQ", "SSPlaySQ"}));
  EXPECT_EQ(d.calls()[0].a[0], 1u);
  for (int k = 1; k <= 2; ++k) EXPECT_EQ((Words{d.calls()[k].a[0], d.calls()[k].a[1]}), (Words{sStopMidi.addr(), 90}));
  EXPECT_EQ(guest_read_string(sStopMidi.addr()), "STAGE1");

  // Three arguments: no fade; during a chase the alias stops nothing but still remembers.
  d.clear_calls();
  slot0("CHASE", 127);
  command(hhXcmd_StopMIDI, {"BGM", "1", "x"});
  gPlayingChaseBGM = 1;
  slot0("", 3);
  command(hhXcmd_StopMIDI, {"ALL", "1"});
  EXPECT_EQ(d.names(), (Names{"SSStopSQ"}));
  EXPECT_EQ(args3(d.calls()[0])[1], 0u);
  EXPECT_EQ(mem_read8(sStopMidi.addr()), 0u);
  EXPECT_EQ(sStopVol.get(), 3);

  // A slot-0 name longer than the remembered name's 15 characters is cut there.
  mem_write32(sStopMidi.addr() + 20, 0xCAFEF00D);  // past the name and sStopVol
  slot0(std::string(40, 'Q'), 1);
  command(hhXcmd_StopMIDI, {"BGM"});
  EXPECT_EQ(guest_read_string(sStopMidi.addr()), std::string(15, 'Q'));
  EXPECT_EQ(mem_read32(sStopMidi.addr() + 20), 0xCAFEF00Du);
  EXPECT_EQ(sStopVol.get(), 1);

  // Volume: fade only with exactly three arguments.
  d.clear_calls();
  command(hhXcmd_VolumeMIDI, {"BGM", "50", "1"});
  command(hhXcmd_VolumeMIDI, {"BGM", "50", "1", "z"});
  EXPECT_EQ(args3(d.calls()[0]), (Words{kTexts, 50, 1}));
  EXPECT_EQ(args3(d.calls()[1]), (Words{kTexts, 50, 0}));

  // The reset clears the memory and sets no result.
  main_ctx.set_v0(0x018DC410);
  run(hhXcmd_InitPlayStopMIDI);
  EXPECT_EQ(main_ctx.v0(), 0x018DC410u);
  EXPECT_EQ((Words{mem_read8(sStopMidi.addr()), uint32_t(sStopVol.get())}), (Words{0, 0}));
}

TEST_F(SoundCommands, StreamsAndTheCostumeSet) {
  test::GameDoubles d;
  std::string name;
  d.stub("SSPlayADS", [&](Ctx* c, test::RecordedCall&) { name = guest_read_string(c->a0()); });
  d.stub("SSStopADS").stub("SSVolumeADS").stub("Round2ChangeChar");
  EXPECT_EQ(command(hhXcmd_PlayADS, {"rain01"}), 1u);
  EXPECT_EQ(name, "RAIN01");
  EXPECT_EQ((Words{d.calls()[0].a[1], d.calls()[0].a[2]}), (Words{255, 1}));
  command(hhXcmd_PlayADS, {"x" + std::string(50, 'y'), "90", "0"});
  EXPECT_EQ(name, "X" + std::string(30, 'Y'));
  EXPECT_EQ((Words{d.calls()[1].a[1], d.calls()[1].a[2]}), (Words{90, 0}));
  EXPECT_EQ(guest_read_string(kTexts), "x" + std::string(50, 'y'));  // the script's text stays
  EXPECT_EQ(command(hhXcmd_StopADS, {}), 1u);
  EXPECT_EQ(command(hhXcmd_VolumeADS, {"unused", "70", "9"}), 1u);
  EXPECT_EQ((Words{d.calls()[2].a[1], d.calls()[3].a[1]}), (Words{1, 70}));
  GlobalVariable.set(12, 4);
  EXPECT_EQ(command(hhXcmd_DressUp, {"12"}), 1u);
  EXPECT_EQ(d.calls_of("Round2ChangeChar").at(0).a[0], 4u);
}

TEST_F(SoundCommands, TheSettingsCommandCopiesTriggerStateOrResetsToTheDefaults) {
  auto event168 = [] { return (GlobalEventFlag.get(168 >> 3) >> (168 & 7)) & 1; };
  struct Case {
    std::vector<std::string> texts;
    bool mono_before;
    int32_t music_var, effect_var;
    uint32_t mono, music, effects, mode;
  };
  const Case cases[] = {
      {{"SET", "2"}, false, -1, 300, 0, 20, 20, 2},
      {{"set", "3"}, true, 7, 20, 1, 7, 20, 3},
      {{"other", "3"}, true, 7, 5, 0, 20, 18, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts[0]);
    test::GameDoubles d;
    d.stub("SSSetSoundMode");
    GlobalEventFlag.set(168 >> 3, c.mono_before ? 1u << (168 & 7) : 0);
    GlobalVariable.set(78, c.music_var);
    GlobalVariable.set(79, c.effect_var);
    EXPECT_EQ(command(hhXcmd_BGM_SE_VOLUME, c.texts), 1u);
    EXPECT_EQ((Words{SOUND_STEREO_MONAURAL_BUFF.get(), BGM_MASTER_VOLUME_BUFF.get(), SE_MASTER_VOLUME_BUFF.get()}),
              (Words{c.mono, c.music, c.effects}));
    EXPECT_EQ(static_cast<uint32_t>(event168()), c.mono);
    EXPECT_EQ((Words{uint32_t(GlobalVariable.get(78)), uint32_t(GlobalVariable.get(79))}), (Words{c.music, c.effects}));
    EXPECT_EQ(d.calls_of("SSSetSoundMode").at(0).a[0], c.mode);
  }
}

// The settings command compares the script's text with its keys as far as either runs: a reach
// past a run takes its bytes first, and one the share cannot give is unequal; a name's field of a
// run or less runs whole whatever the share holds.
TEST_F(SoundCommands, AKeyCompareTakesTheBytesItReachesPastARun) {
  constexpr GuestAddr kA = 0x00630000, kB = 0x00640000;
  constexpr uint32_t kBytes = 3 * 4096;
  for (uint32_t k = 0; k < kBytes; ++k) {
    mem_write8(kA + k, 'A');
    mem_write8(kB + k, 'A');
  }
  mem_write8(kA + kBytes, 0);
  mem_write8(kB + kBytes, 0);
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "the share gives it" : "the share cannot");
    work_share_open(given ? 1'000'000 : 1);
    EXPECT_EQ(texts_equal_n(kA, kB, 0xFFFF, "hhXcmd_BGM_SE_VOLUME"), given);
    EXPECT_EQ(work_share_spent(), !given);
    EXPECT_TRUE(texts_equal_n(kA, kB, 32));
  }
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
