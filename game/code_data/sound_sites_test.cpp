// The sound and panic code's data read from code laid out by the MIPS cross-compiler, and what
// happens when that code is not what the reader expects: nothing is read there, one line names
// the site, and the feature keeps its safe behaviour while the game goes on.
#include "game/code_data/sound_sites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/boss_brains/mergaton_w.h"
#include "game/code_data/code_data.h"
#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/ghost_brains/ghost_steps.h"
#include "game/item_boss_commands/sp_attack.h"
#include "game/monster_commands/axe.h"
#include "game/panic_arrows/arrows.h"
#include "game/player_control/posture.h"
#include "game/screen_effects/fades.h"
#include "game/shadows/shadows.h"
#include "game/sound/sequence_data.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_driver.h"
#include "game/sound/sound_test_support.h"
#include "runtime/core/code_reader.h"
#include "runtime/core/executable.h"
#include "runtime/core/hle.h"
#include "runtime/core/symbol_lookups.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

#ifdef GM3_SOUND_SITES_ELF
namespace gm3::game {
namespace {

namespace ss = sound_sites;
using ss::Loader;

class SoundSites : public test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    load();
  }
  // The fixture's code afresh, with its symbols.
  void load() {
    exe_ = load_game_executable(GM3_SOUND_SITES_ELF);
    ASSERT_TRUE(exe_.ok);
    install_guest_tables(exe_.symbols);
  }
  static code::CodeSpan code_of(const char* fn) { return code::function_named(fn, 0x8000).value(); }
  static uint32_t function(const char* name) { return find_guest_symbol_by_name(name)->guest_addr; }
  // The instruction words of `fn` that `match` picks, each replaced by what `change` makes.
  template <typename Match, typename Change>
  static int patch(const char* fn, Match match, Change change) {
    int n = 0;
    const code::CodeSpan c = code_of(fn);
    for (GuestAddr a = c.begin; a < c.end; a += 4) {
      const uint32_t w = mem_read32(a);
      if (match(w)) mem_write32(a, change(w)), ++n;
    }
    return n;
  }
  // The nth call of `callee` in `fn` made a nop.
  static void drop_call(const char* fn, const char* callee, int nth = 0) {
    const uint32_t jal = 0x0C000000u | ((function(callee) >> 2) & 0x03FFFFFFu);
    int k = 0;
    ASSERT_GT(patch(fn, [&](uint32_t w) { return w == jal && k++ == nth; }, [](uint32_t) { return 0u; }), 0);
  }
  // The low halves that form `from` in `fn` made to form `to` (both in one 64 KB page).
  static void repoint(const char* fn, GuestAddr from, GuestAddr to) {
    ASSERT_EQ(from >> 16, to >> 16);
    ASSERT_EQ(from & 0x8000u, to & 0x8000u);
    ASSERT_GT(patch(
                  fn, [&](uint32_t w) { return (w >> 26) == 0x09 && (w & 0xFFFFu) == (from & 0xFFFFu); },
                  [&](uint32_t w) { return (w & 0xFFFF0000u) | (to & 0xFFFFu); }),
              0);
  }
  // The word stores of `fn` to `word` made nops.
  static void drop_stores_to(const char* fn, GuestAddr word) {
    ASSERT_GT(patch(
                  fn, [&](uint32_t w) { return (w >> 26) == 0x2B && (w & 0xFFFFu) == (word & 0xFFFFu); },
                  [](uint32_t) { return 0u; }),
              0);
  }
  static std::string text(GuestAddr a) { return a == 0 ? "" : guest_read_string(a); }

  LoadedExecutable exe_;
  test::LogCapture log;
};

TEST_F(SoundSites, EverySiteIsReadFromTheCodeAsTheCompilerLaysItOut) {
  ASSERT_TRUE(ss::derive_loader_suffixes());
  ASSERT_TRUE(ss::derive_effect_upload_counts());
  ASSERT_TRUE(ss::derive_sequence_upload_counts());
  ASSERT_TRUE(ss::derive_stream_folders());
  ASSERT_TRUE(ss::derive_panic_freeze_name());
  ASSERT_TRUE(ss::derive_heartbeat_tables());
  ASSERT_TRUE(ss::derive_panic_sound_bank());
  EXPECT_EQ(text(ss::suffix(Loader::kEffects, 1)), "#HD1");
  EXPECT_EQ(text(ss::suffix(Loader::kEffects, 2)), ".BD");
  EXPECT_EQ(text(ss::suffix(Loader::kEffects, 3)), ".SQ");
  EXPECT_EQ(text(ss::suffix(Loader::kSequences, 1)), ".HD");  // the sequence loader builds its names with sprintf
  EXPECT_EQ(text(ss::suffix(Loader::kSequences, 2)), ".BD");
  EXPECT_EQ(text(ss::suffix(Loader::kSequences, 3)), ".SQ");
  EXPECT_EQ(text(ss::stream_folder(true)), "\\DATA\\STREAM\\N\\");
  EXPECT_EQ(text(ss::stream_folder(false)), "\\DATA\\STREAM\\AB\\");
  EXPECT_EQ(text(ss::panic_freeze_bank_name()), "FREEZE01");
  EXPECT_EQ(text(ss::panic_sound_bank_file()), "PANICS");
  {
    const SymbolLookupCapture fixture_names;  // the fixture's own names, not names the game asks
    EXPECT_EQ(ss::beat_interval_table(), find_guest_symbol_by_name("beat_interval")->guest_addr);
    EXPECT_EQ(ss::beat_param_table(), find_guest_symbol_by_name("beat_param")->guest_addr);
  }
  // The loaders' statics: two words each, distinct between the loaders.
  const ss::LoaderData& se = ss::loader(Loader::kEffects);
  const ss::LoaderData& sq = ss::loader(Loader::kSequences);
  EXPECT_NE(se.trans_size, 0u);
  EXPECT_NE(se.transed_size, se.trans_size);
  EXPECT_NE(sq.trans_size, se.trans_size);
  EXPECT_NE(sq.transed_size, se.transed_size);
  sTransSize = 77;
  EXPECT_EQ(mem_read32(se.trans_size), 77u);
  EXPECT_EQ(log.count("not read"), 0) << log.text();
}

TEST_F(SoundSites, TheStartUpLineCountsTheSoundSitesAndNamesTheOnesNotRead) {
  drop_call("PanicSound", "SdSetParamSE");
  read_game_data_from_code();
  EXPECT_EQ(log.count("PanicSound: the heartbeat tables are not read from the code (0 tables give the beat's "
                      "parameter); no heartbeat sounds"),
            1)
      << log.text();
  const std::string t = log.text();
  const size_t line = t.find("game data read from the executable's code:");
  ASSERT_NE(line, std::string::npos);
  const std::string counted = t.substr(line, t.find('\n', line) - line);
  EXPECT_NE(counted.find("the heartbeat tables"), std::string::npos) << counted;
  for (const char* read : {"the bank loaders' file-name suffixes", "the effect loader's upload counts",
                           "the sequence loader's upload counts", "the stream folders",
                           "the panic machine's freeze bank name", "the panic sounds' bank file"})
    EXPECT_EQ(counted.find(read), std::string::npos) << read;
  // The other sites this fixture has no code for.
  player::reset_kind_switch();
  axe::clear_material_outcomes_for_tests();
  mergaton_w::reset_pair_code();
  reset_core1_effect_types();
  set_earthquake_statics({});
  arrow_sounds::reset();
  ghost::reset_busy_tables();
  reset_door_kind_forms();
  fades::reset_fade_cases();
  shadows::reset_pass_end_for_tests();
}

// An effect loader whose code is not what the reader expects loads no bank; the sequence
// loader's own suffixes stand.
TEST_F(SoundSites, AnEffectLoaderOfOtherCodeLoadsNoBank) {
  drop_call("SdLoadSEProc", "strcat", 1);
  EXPECT_FALSE(ss::derive_loader_suffixes());
  EXPECT_EQ(log.count("SdLoadSEProc: the file-name suffixes are not read from the code (a case that opens a file "
                      "appends 0 constant texts); no sound-effect bank is loaded"),
            1)
      << log.text();
  EXPECT_EQ(text(ss::suffix(Loader::kSequences, 1)), ".HD");
  // The game goes on: a request fails at its first step and frees its record.
  install_sound_tables();
  test::GameDoubles doubles;
  doubles.stub("FlReqOpen", 1).stub("SdFree").stub("FlReqClose");
  test::put_guest_string(0x00480000, "sound/se/");
  test::put_guest_string(0x00480100, "EV01");
  const uint32_t handle = run(SdReqLoadSE, {0x00480000, 0x00480100, 3, 0x5000, 0});
  ASSERT_NE(handle, 0u);
  for (int i = 0; i < 4; ++i) run(SdLoadSEProc);
  EXPECT_EQ(mem_read32(se_load_record(0) + se_load::kHandle), 0u);
  const std::vector<std::string> names = doubles.names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "FlReqOpen"), 0);
  EXPECT_EQ(log.count("SdLoadSEProc: the file-name suffixes are not known; no sound-effect bank is loaded"), 1);
}

TEST_F(SoundSites, SuffixesOfOtherLengthsOrThatDifferBetweenTheLoadersAreNotTaken) {
  ASSERT_TRUE(ss::derive_loader_suffixes());
  const GuestAddr se1 = ss::suffix(Loader::kEffects, 1), se2 = ss::suffix(Loader::kEffects, 2);
  const GuestAddr sq1 = ss::suffix(Loader::kSequences, 1);
  mem_write8(se1 + 4, 'X');  // "#HD1X"
  EXPECT_FALSE(ss::derive_loader_suffixes());
  EXPECT_EQ(log.count("SdLoadSEProc: the file-name suffixes are not read from the code (the suffix of part 1 is no "
                      "text of 4 characters)"),
            1)
      << log.text();
  load();
  repoint("SdLoadSEProc", se2, sq1);  // the effect loader's part 2 is ".HD", the sequence loader's ".BD"
  EXPECT_FALSE(ss::derive_loader_suffixes());
  EXPECT_EQ(log.count("the suffixes of parts 2 and 3 differ between the loaders; neither loader's suffixes are taken"),
            1)
      << log.text();
  EXPECT_EQ(ss::loader(Loader::kEffects).suffix[0], 0u);
  EXPECT_EQ(ss::loader(Loader::kSequences).suffix[0], 0u);
}

// Upload counts the code does not show are kept by the loader itself.
TEST_F(SoundSites, UploadCountsTheCodeDoesNotShowAreKeptByTheLoader) {
  ASSERT_TRUE(ss::derive_effect_upload_counts());
  const GuestAddr size = ss::loader(Loader::kEffects).trans_size;
  drop_stores_to("SdLoadSEProc", size);
  EXPECT_FALSE(ss::derive_effect_upload_counts());
  EXPECT_EQ(log.count("SdLoadSEProc: its upload counts are not read from the code (the chunk step does not store one "
                      "word of its own); the loader keeps them itself"),
            1)
      << log.text();
  EXPECT_EQ(sTransSize.addr(), 0u);
  mem_write32(size, 5);
  sTransSize = 300;
  sTransedSize = 100;
  EXPECT_EQ(sTransSize.get(), 300);
  EXPECT_EQ(sTransedSize.get(), 100);
  EXPECT_EQ(mem_read32(size), 5u);  // no guest word guessed at
  EXPECT_TRUE(ss::derive_sequence_upload_counts());  // the other loader's stand
}

TEST_F(SoundSites, StreamFoldersOfOtherLengthsStartNoStream) {
  ASSERT_TRUE(ss::derive_stream_folders());
  repoint("SdPlayStream", ss::stream_folder(false), ss::stream_folder(true));
  EXPECT_FALSE(ss::derive_stream_folders());
  EXPECT_EQ(log.count("SdPlayStream: the stream folders are not read from the code (1 appended texts of 15 "
                      "characters and 0 of 16); no stream is started"),
            1)
      << log.text();
  install_sound_tables();
  gSdADSPhase = 0;
  test::put_guest_string(0x00480000, "m_title");
  run(SdPlayStream, {0x00480000, 100, 0, 0});
  run(SdPlayStream, {0x00480000, 100, 0, 0});
  EXPECT_EQ(gSdADSPhase.get(), 0);
  EXPECT_EQ(log.count("SdPlayStream: the stream folders are not known; no stream is started"), 1);
}

TEST_F(SoundSites, PanicSitesOfOtherCodeAreNotRead) {
  ASSERT_TRUE(ss::derive_panic_freeze_name());
  ASSERT_TRUE(ss::derive_panic_sound_bank());
  const GuestAddr freeze = ss::panic_freeze_bank_name(), bank = ss::panic_sound_bank_file();
  repoint("EventSoundEnd", bank, freeze);  // an 8-character name where the bank file's 6 stand
  EXPECT_FALSE(ss::derive_panic_sound_bank());
  EXPECT_EQ(log.count("EventSoundEnd: the panic sounds' bank file is not read from the code (the bank is no name of "
                      "6 characters); they are not stopped by its name"),
            1)
      << log.text();
  drop_call("PanicUpdate", "strcmp");
  EXPECT_FALSE(ss::derive_panic_freeze_name());
  EXPECT_EQ(log.count("PanicUpdate: the bank name that freezes it is not read from the code (0 texts of 8 "
                      "characters compared); no bank name freezes it"),
            1)
      << log.text();
  drop_call("PanicSound", "SdSetParamSE");
  EXPECT_FALSE(ss::derive_heartbeat_tables());
  EXPECT_EQ(ss::beat_interval_table(), 0u);
  EXPECT_EQ(ss::beat_param_table(), 0u);
  EXPECT_EQ(log.count("PanicSound: the heartbeat tables are not known; no heartbeat sounds"), 1);
}

// The freeze name compared by a call of strcmp and byte by byte in place, at several
// optimisation levels: each read from the code the compiler made.
TEST_F(SoundSites, TheFreezeNameIsReadFromAStrcmpCallAndFromAByteWiseComparison) {
  for (const char* form : {"strcmp", "bytes"}) {
    for (const char* level : {"O1", "O2", "Os"}) {
      const std::string variant = std::string("sound_sites_") + form + "_" + level;
      exe_ = load_game_executable(std::string(GM3_SOUND_SITES_FIXTURES) + "/" + variant + ".elf");
      ASSERT_TRUE(exe_.ok) << variant;
      install_guest_tables(exe_.symbols);
      EXPECT_TRUE(ss::derive_panic_freeze_name()) << variant << "\n" << log.text();
      EXPECT_EQ(text(ss::panic_freeze_bank_name()), "FREEZE01") << variant;
      // The other sites of the same code are read as well.
      EXPECT_TRUE(ss::derive_loader_suffixes()) << variant;
      EXPECT_TRUE(ss::derive_effect_upload_counts()) << variant;
      EXPECT_TRUE(ss::derive_sequence_upload_counts()) << variant;
      EXPECT_TRUE(ss::derive_stream_folders()) << variant;
      EXPECT_TRUE(ss::derive_heartbeat_tables()) << variant;
      EXPECT_TRUE(ss::derive_panic_sound_bank()) << variant;
    }
  }
}

// The byte-wise comparison with the text's address formed by lui and ori, and with a text of
// another length: read, and not read.
TEST_F(SoundSites, TheByteWiseFreezeNameFormedByOriIsReadAndANameOfAnotherLengthIsNot) {
  exe_ = load_game_executable(std::string(GM3_SOUND_SITES_FIXTURES) + "/sound_sites_bytes_O2.elf");
  ASSERT_TRUE(exe_.ok);
  install_guest_tables(exe_.symbols);
  ASSERT_TRUE(ss::derive_panic_freeze_name());
  const GuestAddr name = ss::panic_freeze_bank_name();
  ASSERT_EQ(name & 0x8000u, 0u);  // ori forms the same address as addiu from the same upper half
  const int made_ori = patch(
      "PanicUpdate", [&](uint32_t w) { return (w >> 26) == 0x09 && (w & 0xFFFFu) == (name & 0xFFFFu); },
      [](uint32_t w) { return (w & 0x03FFFFFFu) | (0x0Du << 26); });
  ASSERT_GT(made_ori, 0);
  EXPECT_TRUE(ss::derive_panic_freeze_name()) << log.text();
  EXPECT_EQ(ss::panic_freeze_bank_name(), name);
  mem_write8(name + 7, 0);  // "FREEZE0"
  EXPECT_FALSE(ss::derive_panic_freeze_name());
  EXPECT_EQ(log.count("PanicUpdate: the bank name that freezes it is not read from the code (0 texts of 8 "
                      "characters compared); no bank name freezes it"),
            1)
      << log.text();
  EXPECT_EQ(ss::panic_freeze_bank_name(), 0u);
}

// An executable that names none of these functions (a raw image): each function is said once,
// however many sites read it (the loaders' each by two).
TEST_F(SoundSites, ARawImageNamesNoneOfTheFunctions) {
  install_guest_tables({});
  EXPECT_FALSE(ss::derive_loader_suffixes());
  EXPECT_FALSE(ss::derive_effect_upload_counts());
  EXPECT_FALSE(ss::derive_sequence_upload_counts());
  EXPECT_FALSE(ss::derive_stream_folders());
  EXPECT_FALSE(ss::derive_panic_freeze_name());
  EXPECT_FALSE(ss::derive_heartbeat_tables());
  EXPECT_FALSE(ss::derive_panic_sound_bank());
  for (const char* fn : {"SdLoadSEProc", "SdLoadSQProc", "SdPlayStream", "PanicUpdate", "PanicSound", "EventSoundEnd"})
    EXPECT_EQ(log.count(std::string(fn) + ": the executable does not name this function's code"), 1) << fn;
}

}  // namespace
}  // namespace gm3::game
#endif
