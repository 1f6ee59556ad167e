// The sound-effect script commands and the foot-step selection.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/scene_commands/se_commands.h"
#include "game/sdk_system/graphics_library.h"
#include "game/sound/bank_parts.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/hle.h"
#include "runtime/core/kernel.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

using Lines = std::vector<std::string>;

// Each argument text gets a 64-byte slot from kTexts and its pointer a word from kArgv. The 0x100
// bytes between the two hold 64 pointers, and the longest text used here (40 characters) fits its
// slot.
constexpr GuestAddr kArgv = 0x00620000, kTexts = 0x00620100;
// Returned by the SSPlaySE stub, so a later line showing 77 proves the command passed on the
// handle it was given and not a constant.
constexpr uint32_t kHandle = 77;

// One argument of an expected call line: a number (shown signed) or a text on the caller's
// frame (shown quoted).
struct Arg {
  // Limited to integers so that a string literal goes to the text constructor. The cast to int32_t
  // prints a word the way shown() does: the flag word 0x80000000 is -2147483648 on both sides.
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  Arg(T v) : s(std::to_string(static_cast<int32_t>(v))) {}  // NOLINT: implicit by design
  Arg(const char* text) : s("\"" + std::string(text) + "\"") {}  // NOLINT
  std::string s;
};
// Builds an expected entry in the format the recording stubs write: the function name, then a
// space before each argument.
std::string line(const char* name, std::initializer_list<Arg> args) {
  std::string s = name;
  for (const Arg& a : args) s += " " + a.s;
  return s;
}

// Runs commands against stubbed game functions and compares the recorded calls, in order, with
// expected lines. The stubs append to the one `lines` list, so a call made too early, too often or
// not at all shows up as a difference. Tests that run several cases clear the list between them.
class SeCommands : public test::SoundTest {
 protected:
  // The expected lines tell the two callbacks apart only by these entry values, so equal or zero
  // entries would let a wrong choice pass unnoticed.
  void SetUp() override {
    SoundTest::SetUp();
    mari = positional_callback_entry(SetPositionalParam_Mari);
    cam = positional_callback_entry(SetPositionalParam_Cam);
    ASSERT_NE(mari, 0u);
    ASSERT_NE(cam, 0u);
    ASSERT_NE(mari, cam);
  }

  // Lays the texts and their pointers out in guest memory and calls the command with count, argv
  // and bank; a negative argc means the number of texts. The default bank 30 is at or above 6, so
  // it counts as a scene bank for event 150.
  uint32_t command(GuestFn fn, const std::vector<std::string>& texts, int32_t bank = 30, int argc = -1) {
    for (size_t i = 0; i < texts.size(); ++i) {
      test::put_guest_string(kTexts + 64 * static_cast<uint32_t>(i), texts[i]);
      mem_write32(kArgv + 4 * static_cast<uint32_t>(i), kTexts + 64 * static_cast<uint32_t>(i));
    }
    // The commands take guest stack frames for the bank name and, in the special slot's play, for
    // the ninth value. The stack pointer must be back at this value on return, the early returns
    // included.
    const uint32_t sp = main_ctx.sp();
    const uint32_t v0 =
        run(fn, {argc < 0 ? static_cast<uint32_t>(texts.size()) : static_cast<uint32_t>(argc), kArgv,
                 static_cast<uint32_t>(bank)});
    EXPECT_EQ(main_ctx.sp(), sp);
    return v0;
  }

  // Records each call of `name` into `lines` with its first `args` argument words; a word that
  // points into the caller's frame is shown as the text there. v0 = result().
  void record(const char* name, int args, std::function<uint32_t()> result = [] { return 0u; }) {
    const std::string fn_name = name;
    d.stub(name, [this, fn_name, args, result](Ctx* c, test::RecordedCall&) {
      // The first eight argument words travel in a0 to a3 and then t0 to t3. A ninth is on the
      // stack and cannot be shown by this helper, so `args` must not exceed 8.
      static constexpr int kRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
      std::string s = fn_name;
      for (int i = 0; i < args; ++i) s += " " + shown(c, c->r32(kRegs[i]));
      lines.push_back(s);
      c->set_v0(result());
    });
  }
  // SdSetParamSE: the handle, the flag word and as many values as the flag word selects.
  void record_params() {
    d.stub("SdSetParamSE", [this](Ctx* c, test::RecordedCall&) {
      const uint32_t flags = c->a1();
      int values = 0;
      // Each of these bits announces one value, which follows the flag word in this order.
      // 0x100D0000 has four of them set: factor, part, bank and callback entry. 0x00028000 has
      // one, the name, because 0x8000 is not in the list and adds no value.
      for (uint32_t bit : {0x20000000u, 0x10000000u, 0x00080000u, 0x00040000u, 0x00020000u, 0x00010000u})
        values += (flags & bit) != 0;
      static constexpr int kRegs[6] = {kA2, kA3, kT0, kT1, kT2, kT3};
      std::string s = "SdSetParamSE " + std::to_string(c->s32(kA0)) + " " + std::to_string(c->s32(kA1));
      for (int i = 0; i < values; ++i) s += " " + shown(c, c->r32(kRegs[i]));
      lines.push_back(s);
    });
  }
  static std::string shown(const Ctx* c, uint32_t w) {
    // The bank name sits in the command's own frame, so a word within 256 bytes above the stack
    // pointer is read as text. A pointer elsewhere, such as kName in the foot-step tests, is
    // printed as a number.
    if (w >= c->sp() && w < c->sp() + 256) return "\"" + guest_read_string(w) + "\"";
    return std::to_string(static_cast<int32_t>(w));
  }
  static std::function<uint32_t()> answers(std::vector<int32_t> list) {
    // The queue is shared because the closure is copied into the stub; every copy must draw from
    // the same remaining answers. Once it is empty the answer is 0, which the bank wait takes as
    // ready.
    auto left = std::make_shared<std::deque<int32_t>>(list.begin(), list.end());
    return [left] {
      const int32_t v = left->empty() ? 0 : left->front();
      if (!left->empty()) left->pop_front();
      return static_cast<uint32_t>(v);
    };
  }
  static void set_global_event(uint32_t n, bool on) {
    // Events are packed eight to a byte, lowest bit first: event 150 is bit 6 of byte 18, event
    // 210 is bit 2 of byte 26. The other seven events of the byte are kept.
    const uint8_t byte = GlobalEventFlag.get(n >> 3);
    GlobalEventFlag.set(n >> 3, static_cast<uint8_t>(on ? byte | 1u << (n & 7) : byte & ~(1u << (n & 7))));
  }
  static bool global_event_set(uint32_t n) { return (GlobalEventFlag.get(n >> 3) >> (n & 7)) & 1; }

  test::GameDoubles d;
  Lines lines;
  uint32_t mari = 0, cam = 0;
};

TEST_F(SeCommands, PlayAttachesNameAndPositionSourceByArgumentCount) {
  record("SSPlaySE", 3, [] { return kHandle; });
  record_params();
  record("SetPositionalParam_Mari", 1);
  record("SetPositionalParam_Cam", 1);
  record("FootSEConversion", 5);
  // Recorded although no case expects it: a bank wait started by mistake would add a line and fail
  // the comparison.
  record("IsPlaySEReady", 1);
  struct Case {
    std::vector<std::string> texts;
    Lines calls;
  };
  const auto play = [](int32_t tag) { return line("SSPlaySE", {"SE01", 5, tag}); };
  // The cases step over each limit. Tag 999 attaches no name; 9999 does, being at least 1000, but
  // is still below the 10000 that waits. A negative tag does neither. "0.5" gives 5 and "1x5"
  // gives 15, both sent with the factor flag, while "1.0" gives 10, full volume, and the factor is
  // dropped. The sixth argument counts by its first letter only, so "Camera" selects the camera
  // callback.
  const Case cases[] = {
      {{"se01", "5"}, {play(1)}},
      {{"se01", "5", "999"}, {play(999)}},
      {{"se01", "5", "9999"}, {play(9999), line("SdSetParamSE", {kHandle, 0x00028000, "SE01"})}},
      {{"se01", "5", "-20000", "3"},
       {play(-20000), line("SdSetParamSE", {kHandle, 0x000D0000, 3, 30, static_cast<int32_t>(mari)}),
        line("SetPositionalParam_Mari", {kHandle})}},
      {{"se01", "5", "1", "3", "0.5"},
       {play(1), line("SdSetParamSE", {kHandle, 0x100D0000, 5, 3, 30, static_cast<int32_t>(mari)}),
        line("SetPositionalParam_Mari", {kHandle})}},
      {{"se01", "5", "1", "3", "1.0"},
       {play(1), line("SdSetParamSE", {kHandle, 0x000D0000, 3, 30, static_cast<int32_t>(mari)}),
        line("SetPositionalParam_Mari", {kHandle})}},
      {{"se01", "5", "1", "3", "1x5"},
       {play(1), line("SdSetParamSE", {kHandle, 0x100D0000, 15, 3, 30, static_cast<int32_t>(mari)}),
        line("SetPositionalParam_Mari", {kHandle})}},
      {{"se01", "5", "1", "3", "1.0", "cam"},
       {play(1), line("SdSetParamSE", {kHandle, 0x000D0000, 3, 30, static_cast<int32_t>(cam)}),
        line("SetPositionalParam_Cam", {kHandle})}},
      {{"se01", "5", "1", "3", "0.2", "Camera"},
       {play(1), line("SdSetParamSE", {kHandle, 0x100D0000, 2, 3, 30, static_cast<int32_t>(cam)}),
        line("SetPositionalParam_Cam", {kHandle})}},
      {{"se01", "5", "1", "3", "1.0", "mari"},
       {play(1), line("SdSetParamSE", {kHandle, 0x000D0000, 3, 30, static_cast<int32_t>(mari)}),
        line("SetPositionalParam_Mari", {kHandle})}},
      // The foot step takes everything the script gave and nothing else runs (no bank wait).
      {{"se01", "84010", "20000", "3", "0.5"}, {line("FootSEConversion", {"SE01", 20000, 3, 30, 5})}},
      {{"se01", "84010"}, {line("FootSEConversion", {"SE01", 1, 0, 30, 0})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.texts));
    lines.clear();
    EXPECT_EQ(command(hhXcmd_PlaySE, c.texts), 1u);
    EXPECT_EQ(lines, c.calls);
  }
}

TEST_F(SeCommands, PlayIsHeldByDemoSkipAndByEvent150ForSceneBanksOnly) {
  record("SSPlaySE", 3, [] { return kHandle; });
  record("SSPlaySESp1", 1);
  DemoSkip = 1;
  EXPECT_EQ(command(hhXcmd_PlaySE, {"se01", "5"}), 1u);
  EXPECT_EQ(command(hhXcmd_PlaySESp1, {"se01", "5", "1", "2", "30"}), 1u);
  EXPECT_TRUE(lines.empty());
  // Cleared first, as DemoSkip ends the commands before they look at event 150.
  DemoSkip = 0;
  set_global_event(150, true);
  // Of these five banks only 0, 3 and 5 are below 6 and still play, which makes the three equal
  // lines expected below. The special slot's play does not look at the bank and stays silent even
  // for bank 3.
  for (int32_t bank : {0, 3, 5, 6, 30}) command(hhXcmd_PlaySE, {"se01", "5"}, bank);
  EXPECT_EQ(command(hhXcmd_PlaySESp1, {"se01", "5", "1", "2", "30"}, 3), 1u);
  EXPECT_EQ(lines, Lines(3, line("SSPlaySE", {"SE01", 5, 1})));
}

TEST_F(SeCommands, BankWaitRunsTheLoaderAndThePumpUntilTheBankIsReady) {
  // Two answers below zero give two passes; the third check finds the bank ready and returns
  // without another pass.
  record("IsPlaySEReady", 1, answers({-1, -1, 0}));
  record("FlProc", 0);
  record("SdProc", 0);
  record("sceGsSyncV", 1);
  // The wait also reads the state word of record 2 after this look-up. It has to be a state that
  // has a step, or the first pass would cancel the load.
  record("SdFindLoadSEInfo", 2, [] { return 2u; });
  record("SSPlaySE", 3, [] { return kHandle; });
  record_params();
  command(hhXcmd_PlaySE, {"se01", "5", "10000"});
  const Lines pass = {"FlProc", "SdProc", "sceGsSyncV 0", line("SdFindLoadSEInfo", {2, "SE01"})};
  Lines expected = {line("IsPlaySEReady", {"SE01"})};
  // Readiness is checked before each pass, so each pass is followed by one more check and the play
  // comes right after the last one.
  for (int k = 0; k < 2; ++k) {
    expected.insert(expected.end(), pass.begin(), pass.end());
    expected.push_back(line("IsPlaySEReady", {"SE01"}));
  }
  expected.push_back(line("SSPlaySE", {"SE01", 5, 10000}));
  expected.push_back(line("SdSetParamSE", {kHandle, 0x00028000, "SE01"}));
  EXPECT_EQ(lines, expected);

  // The special slot's play waits the same way, for 84010 too.
  lines.clear();
  record("SSPlaySESp1", 1);
  // The answers above are used up, so the first check now returns 0 and no pass runs. Only
  // hhXcmd_PlaySE exempts number 84010 from the wait.
  command(hhXcmd_PlaySESp1, {"se01", "84010", "10000", "2", "30"});
  EXPECT_EQ(lines, (Lines{line("IsPlaySEReady", {"SE01"}), line("SSPlaySESp1", {"SE01"})}));
}

TEST_F(SeCommands, BankWaitForABankNeverRequestedEndsAfterOnePass) {
  record("IsPlaySEReady", 1, [] { return static_cast<uint32_t>(-1); });
  record("FlProc", 0);
  record("SdProc", 0);
  record("sceGsSyncV", 1);
  // The look-up comes at the end of a pass, so loader, pump and blank have each run once before
  // the wait learns that there is no record.
  record("SdFindLoadSEInfo", 2, [] { return static_cast<uint32_t>(-1); });
  record("SSPlaySE", 3, [] { return 0u; });
  record_params();
  EXPECT_EQ(command(hhXcmd_PlaySE, {"nobank", "5", "20000"}), 1u);
  // The command goes on to the play after the wait gives up. The returned handle is not tested, so
  // the name is set on handle 0 as well.
  EXPECT_EQ(lines, (Lines{line("IsPlaySEReady", {"NOBANK"}), "FlProc", "SdProc", "sceGsSyncV 0",
                          line("SdFindLoadSEInfo", {2, "NOBANK"}), line("SSPlaySE", {"NOBANK", 5, 20000}),
                          line("SdSetParamSE", {0, 0x00028000, "NOBANK"})}));
}

// A bank whose load record holds a state no step has is cancelled after one pass, and one that is
// never ready after the longest a bank's load takes, both on the kernel's own blank: its load ends
// as a failure and the effect is played as for a bank never loaded.
TEST_F(SeCommands, BankWaitOnADamagedRecordEndsWithinTheLongestLoadItsLoadCancelled) {
  test::test_clock().step = 1;
  mem_write16(kGsGParam + gs_gparam::kInterMode, 0);
  mem_write16(kGsGParam + gs_gparam::kOutMode, 2);
  mem_write16(kGsGParam + gs_gparam::kFfMode, 0);
  record("IsPlaySEReady", 1, [] { return static_cast<uint32_t>(-1); });
  // sceGsSyncV is not stubbed in this test, so each pass waits for a blank and the difference in
  // vsync_frame() is the number of passes.
  d.stub("FlProc").stub("SdProc");
  record("SdFindLoadSEInfo", 2, [] { return 3u; });
  record("SdReqLoadSECancel", 1);
  record("SSPlaySE", 3, [] { return 0u; });
  record_params();
  struct Case {
    uint32_t state;
    uint64_t blanks;
  };
  // The first five states have no step and end the wait in its first pass. State 5 has one, so the
  // wait runs its full kBankLoadPolls passes before it cancels.
  for (const Case& c : {Case{14, 1}, Case{19, 1}, Case{22, 1}, Case{0x80000000u, 1}, Case{0xFFFFFFFFu, 1},
                        Case{5, bank_parts::kBankLoadPolls}}) {
    SCOPED_TRACE(c.state);
    // Record 3 is the one the SdFindLoadSEInfo stub reports, so the wait reads its state here and
    // cancels that index.
    mem_write32(se_load_record(3) + se_load::kState, c.state);
    lines.clear();
    const uint64_t before = vsync_frame();
    EXPECT_EQ(command(hhXcmd_PlaySE, {"se01", "5", "10000"}), 1u);
    EXPECT_EQ(vsync_frame() - before, c.blanks);
    ASSERT_GE(lines.size(), 3u);
    // The list ends with cancel, play and the name setting that tag 10000 brings, so the cancel is
    // third from the end. It must come before the play.
    EXPECT_EQ(lines[lines.size() - 3], line("SdReqLoadSECancel", {3}));
    EXPECT_EQ(lines[lines.size() - 2], line("SSPlaySE", {"SE01", 5, 10000}));
  }
}

TEST_F(SeCommands, BankNameCommandsPassTheUpperCasedNameAndTheirNumbers) {
  record("SSLoadSE", 2);
  record("SSPurgeSE", 1);
  record("SSStopSE", 3);
  record("SSStopSESp1", 3);
  // Called directly with one argument, the load reads no second argument text.
  mem_write32(kArgv + 4, 0xFFFFFFF0);
  test::put_guest_string(kTexts, "mo01");
  mem_write32(kArgv, kTexts);
  // With a count of 1 the mode stays 0 and the pointer in argv[1] is not followed.
  EXPECT_EQ(run(hhXcmd_LoadSE, {1, kArgv, 0}), 1u);
  EXPECT_EQ(command(hhXcmd_LoadSE, {"mo01", "7"}), 1u);
  EXPECT_EQ(command(hhXcmd_PurgeSE, {"Mo01"}), 1u);
  EXPECT_EQ(command(hhXcmd_StopSE, {"se_a", "12", "-3"}), 1u);
  EXPECT_EQ(command(hhXcmd_StopSESp1, {"se_a", "40", "0"}), 1u);
  // A name longer than the 32-byte buffer is cut to 31 characters; the script text stays.
  command(hhXcmd_PurgeSE, {std::string(40, 'b')});
  EXPECT_EQ(lines, (Lines{line("SSLoadSE", {"MO01", 0}), line("SSLoadSE", {"MO01", 7}), line("SSPurgeSE", {"MO01"}),
                          line("SSStopSE", {"SE_A", 12, -3}), line("SSStopSESp1", {"SE_A", 40, 0}),
                          line("SSPurgeSE", {std::string(31, 'B').c_str()})}));
  // Upper-casing and cutting are done on the copy in the command's frame, not on the text argv
  // points at.
  EXPECT_EQ(guest_read_string(kTexts), std::string(40, 'b'));
}

TEST_F(SeCommands, ChangeFamilySetsTheValueOnTheBanksEffectsOnlyWhenTheBankIsLoaded) {
  // The value passed on is the one stored in the record (14), not the record's index (4); the two
  // differ so that a mix-up would show.
  mem_write32(se_load_record(4) + se_load::kJls, 14);
  int32_t found = 4;
  // `found` is captured by reference, so setting it to -1 further down changes the answer of this
  // same stub.
  record("SdFindLoadSEInfo", 2, [&] { return static_cast<uint32_t>(found); });
  record("SdSetParamSESDT", 5);
  command(hhXcmd_VolumeChangeSE, {"se01", "5", "0", "90"});
  command(hhXcmd_PanChangeSE, {"se01", "6", "2", "-30"});
  command(hhXcmd_PitchChangeSE, {"se01", "7", "1", "12"});
  found = -1;
  EXPECT_EQ(command(hhXcmd_VolumeChangeSE, {"se02", "5", "0", "90"}), 1u);
  // The last command leaves only its look-up: with no record there is no SdSetParamSESDT call, yet
  // it still returns 1.
  EXPECT_EQ(lines, (Lines{line("SdFindLoadSEInfo", {2, "SE01"}), line("SdSetParamSESDT", {14, 5, 0, 0x80000000u, 90}),
                          line("SdFindLoadSEInfo", {2, "SE01"}), line("SdSetParamSESDT", {14, 6, 2, 0x40000000, -30}),
                          line("SdFindLoadSEInfo", {2, "SE01"}), line("SdSetParamSESDT", {14, 7, 1, 0x20000000, 12}),
                          line("SdFindLoadSEInfo", {2, "SE02"})}));
}

TEST_F(SeCommands, EffectTakesDepthAndCoreOnlyAtExactCounts) {
  record("SdSetEffect", 3);
  struct Case {
    std::vector<std::string> texts;
    std::string call;
  };
  // Depth is limited only from above: 128 and 200 become 127, while -5 goes through unchanged.
  // Four arguments match neither exact count, so the given 50 and 0 are ignored and the defaults,
  // depth 127 and core 1, are used.
  const Case cases[] = {
      {{"2"}, line("SdSetEffect", {1, 2, 127})},
      {{"3", "200"}, line("SdSetEffect", {1, 3, 127})},
      {{"3", "128"}, line("SdSetEffect", {1, 3, 127})},
      {{"3", "127"}, line("SdSetEffect", {1, 3, 127})},
      {{"3", "-5"}, line("SdSetEffect", {1, 3, -5})},
      {{"3", "50", "0"}, line("SdSetEffect", {0, 3, 50})},
      {{"3", "50", "0", "x"}, line("SdSetEffect", {1, 3, 127})},
  };
  for (const Case& c : cases) {
    lines.clear();
    EXPECT_EQ(command(hhXcmd_EffectSE, c.texts), 1u);
    EXPECT_EQ(lines, Lines{c.call}) << testing::PrintToString(c.texts);
  }
}

TEST_F(SeCommands, SpecialSlotPlayPassesNineValuesTheLastOnTheStack) {
  // record() reads registers only, so this stub is written out to add the ninth value. The command
  // stores it as a 64-bit word at the stack pointer, and the low half read here holds the number.
  d.stub("SSPlaySESp1", [this](Ctx* c, test::RecordedCall&) {
    lines.push_back(line("SSPlaySESp1", {guest_read_string(c->a0()).c_str(), c->a1(), c->a2(), c->a3(), c->t0(), c->t1(),
                                         c->t2(), c->t3(), mem_read32(c->sp())}));
  });
  command(hhXcmd_PlaySESp1, {"se01", "40", "5", "3", "90"}, 12);
  command(hhXcmd_PlaySESp1, {"se01", "40", "5", "3", "90", "7", "0.5", "4"}, 12);
  command(hhXcmd_PlaySESp1, {"se01", "40", "5", "3", "90", "7", "1.0"}, 12);
  // With five arguments part and factor are 0 and the ninth value is 10. Unlike hhXcmd_PlaySE,
  // this command passes a full factor on: "1.0" arrives as 10.
  EXPECT_EQ(lines, (Lines{line("SSPlaySESp1", {"SE01", 40, 5, 3, 90, 0, 12, 0, 10}),
                          line("SSPlaySESp1", {"SE01", 40, 5, 3, 90, 7, 12, 5, 4}),
                          line("SSPlaySESp1", {"SE01", 40, 5, 3, 90, 7, 12, 10, 10})}));
}

// ---- The foot-step selection ---------------------------------------------------------------------

constexpr GuestAddr kName = 0x00640000;
// Each table is an array of pointers to sound blocks, indexed by the surface's material code plus
// one: code -1 reads entry 0 and code 11 reads entry 12.
constexpr GuestAddr kPlayerTable = 0x01936BF0, kCharacterTable = 0x01936BB0, kRow32Table = 0x01936B70;
constexpr GuestAddr kSurfaces = 0x00650000;  // one surface record per character row, 512 bytes apart

// Calls FootSEConversion directly with a character standing on a prepared surface. The result for
// a step that plays is the sound number also given to SSPlaySE, so most tests check the number
// first and then the recorded calls.
class FootSteps : public SeCommands {
 protected:
  void SetUp() override {
    SeCommands::SetUp();
    const char* texts[] = {"STEPPL", "STEP", "ST03", "ST04", "ST05", "ST06", "ST32"};
    // The names lie 8 bytes apart, enough for six characters and the terminator, and the seventh
    // ends exactly where kRow32Table begins.
    for (uint32_t k = 0; k < 7; ++k) test::put_guest_string(0x01936B38 + 8 * k, texts[k]);
    Player_BankID = 0;
    // A step that plays draws two random numbers, so each one gets the same pair, 3 then 7, and
    // its pitch can be predicted.
    record("rnd", 0, [n = 0]() mutable { return (n++ % 2) == 0 ? 3u : 7u; });
    // Reads the member at each call, so a test can make the play fail by setting `handle` to 0
    // after SetUp.
    record("SSPlaySE", 3, [this] { return handle; });
    record_params();
    record("SetPositionalParam_Mari", 1);
    record("SetPositionalParam_Cam", 1);
    // Both toggles start at 0 so that the first step's foot, and with it the sound number, is
    // known.
    mem_write32(toggle("sMariFootLeftRight"), 0);
    mem_write32(toggle("sMonsterFootLeftRight"), 0);
  }
  static GuestAddr toggle(const char* name) { return DataSymbol{name}.addr(); }
  // The surface under row `row` made of material `code`; table entry `index` of `table` = block.
  static void stand(uint32_t row, int8_t code) {
    // The material code lies at offset 411, inside the 512 bytes each row has, so several rows can
    // stand on different materials at once.
    const GuestAddr surface = kSurfaces + 512 * row;
    mem_write32(character::record(row) + character::kFloorContact, surface);
    mem_write8(surface + 411, static_cast<uint8_t>(code));
  }
  static void entry(GuestAddr table, uint32_t index, GuestAddr block) { mem_write32(table + 4 * index, block); }
  // One step request; the result.
  int32_t step(const char* name, uint32_t factor = 0) {
    test::put_guest_string(kName, name);
    // Tag, part and bank are fixed at 20000, 3 and 30 and reappear in the expected lines. A factor
    // of 0 sends no volume factor.
    return static_cast<int32_t>(run(FootSEConversion, {kName, 20000, 3, 30, factor}));
  }
  uint32_t handle = kHandle;
};

TEST_F(FootSteps, PlayerStepsAlternateWithRandomPitchAndAreCameraPlaced) {
  stand(0, 0);
  entry(kPlayerTable, 1, 0x018DCD10);
  EXPECT_EQ(step("STEPPL"), 47);
  // 0x200D0000 is the pitch bit 0x20000000 added to the position source 0x000D0000, so the pitch
  // -2 comes before part, bank and callback entry.
  EXPECT_EQ(lines, (Lines{"rnd", "rnd", line("SSPlaySE", {static_cast<int32_t>(kName), 47, 20000}),
                          line("SdSetParamSE", {kHandle, 0x200D0000, -2, 3, 30, static_cast<int32_t>(cam)}),
                          line("SetPositionalParam_Cam", {kHandle})}) );
  EXPECT_TRUE(global_event_set(210));
  // Cleared so that the check at the end proves the second step sets the event again.
  set_global_event(210, false);
  lines.clear();
  EXPECT_EQ(step("STEPPL", 5), 19);
  // Index 3 follows the two rnd lines and the play. Factor 5 adds bit 0x10000000, and its value
  // stands between pitch and part.
  EXPECT_EQ(lines.at(3), line("SdSetParamSE", {kHandle, 0x300D0000, -2, 5, 3, 30, static_cast<int32_t>(cam)}));
  EXPECT_EQ(mem_read32(toggle("sMariFootLeftRight")), 0u);
  EXPECT_EQ(mem_read32(toggle("sMonsterFootLeftRight")), 0u);
  EXPECT_TRUE(global_event_set(210));
}

TEST_F(FootSteps, NamesSelectRowsInOrderAndCharacterStepsKeepTheirOwnToggle) {
  // "STEPPL..." is the player's though it also starts with row 2's "STEP".
  stand(0, 0);
  entry(kPlayerTable, 1, 0x018DCCFC);
  stand(2, 3);
  entry(kCharacterTable, 4, 0x018DCFE0);
  stand(32, -1);
  entry(kRow32Table, 0, 0x018DD120);
  EXPECT_EQ(step("STEPPLXX"), 48);
  // "STEPXX" does not begin with "STEPPL" but does with row 2's "STEP", so it reads entry 4 for
  // material 3.
  EXPECT_EQ(step("STEPXX"), 14);
  EXPECT_EQ(step("ST32"), 8);  // the character toggle has flipped
  EXPECT_EQ(step("STEPPL"), 20);
  // Both toggles are back at 0 after two steps each: "STEPPLXX" and "STEPPL" flipped the player's,
  // "STEPXX" and "ST32" the one that the character rows share.
  EXPECT_EQ(mem_read32(toggle("sMariFootLeftRight")), 0u);
  EXPECT_EQ(mem_read32(toggle("sMonsterFootLeftRight")), 0u);
  // A character step: pitch 1 - (7 & 2), placed relative to the player character, no event.
  lines.clear();
  set_global_event(210, false);
  EXPECT_EQ(step("STEPXX"), 14);
  EXPECT_EQ(lines, (Lines{"rnd", "rnd", line("SSPlaySE", {static_cast<int32_t>(kName), 14, 20000}),
                          line("SdSetParamSE", {kHandle, 0x200D0000, -1, 3, 30, static_cast<int32_t>(mari)}),
                          line("SetPositionalParam_Mari", {kHandle})}));
  EXPECT_FALSE(global_event_set(210));
}

TEST_F(FootSteps, PlayersBankBlocksOfCharacterTablesPlayFromThePlayersBank) {
  stand(3, 5);
  entry(kCharacterTable, 6, 0x018DD0B0);
  EXPECT_EQ(step("ST03"), 58);
  // The bank name passed is the "STEPPL" text at 0x01936B38 instead of the caller's "ST03". The
  // step still counts as a character's: it is placed with the Mari callback and flips the
  // character toggle.
  EXPECT_EQ(lines.at(2), line("SSPlaySE", {0x01936B38, 58, 20000}));
  EXPECT_EQ(lines.at(4), line("SetPositionalParam_Mari", {kHandle}));
  EXPECT_EQ(mem_read32(toggle("sMonsterFootLeftRight")), 1u);
  EXPECT_EQ(mem_read32(toggle("sMariFootLeftRight")), 0u);
}

TEST_F(FootSteps, NothingIsPlayedOutsideTheTablesAndTheTogglesStay) {
  entry(kPlayerTable, 0, 0x018DCDEC);
  entry(kCharacterTable, 0, 0x018DD0E8);
  // Entry 12 is the last one a material can reach. The player's has a sound, tested at the end,
  // while the character table's block has none.
  entry(kPlayerTable, 12, 0x018DCD10);
  entry(kCharacterTable, 12, 0x018DD134);
  entry(kPlayerTable, 5, 0x018DCD12);    // inside a block, not its start: corrupt data
  entry(kCharacterTable, 5, 0x00100000);
  struct Case {
    const char* name;
    uint32_t row;
    int8_t code;
    int32_t result;
  };
  // A step without sound returns -1 for the player but 0 for a character. A name that matches no
  // row returns -1.
  const Case cases[] = {
      {"STEPPL", 0, -1, -1}, {"ST04", 4, -1, 0},  // blocks without sound
      {"STEPPL", 0, 12, -1}, {"ST04", 4, 12, 0},  // past the table
      {"STEPPL", 0, -2, -1}, {"ST04", 4, -2, 0},  // before it
      {"ST04", 4, 11, 0},                          // entry 12 of the character table: no sound
      {"STEPPL", 0, 4, -1},  {"ST04", 4, 4, 0},   // words that are no block
      {"NOBODY", 0, 0, -1},
  };
  for (const Case& c : cases) {
    stand(c.row, c.code);
    EXPECT_EQ(step(c.name), c.result) << c.name << " " << int{c.code};
  }
  // With no surface under the character the result is -1, even for a character row, unlike the 0
  // for a surface without sound.
  mem_write32(character::record(5) + character::kFloorContact, 0);
  EXPECT_EQ(step("ST05"), -1);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(mem_read32(toggle("sMariFootLeftRight")), 0u);
  EXPECT_EQ(mem_read32(toggle("sMonsterFootLeftRight")), 0u);
  // Material code 11 is entry 12.
  stand(0, 11);
  EXPECT_EQ(step("STEPPL"), 47);
}

TEST_F(FootSteps, AStepThatStartsNothingStillFlipsAndMarksThePlayersStep) {
  // SSPlaySE now returns 0, as when no effect could be started.
  handle = 0;
  stand(0, 0);
  entry(kPlayerTable, 1, 0x018DCD9C);
  EXPECT_EQ(step("STEPPL"), 47);
  // The parameters are still set, on handle 0, and the sound number is still the result. The
  // toggle flips too, so the next step uses the other foot.
  EXPECT_EQ(lines.at(3), line("SdSetParamSE", {0, 0x200D0000, -2, 3, 30, static_cast<int32_t>(cam)}));
  EXPECT_EQ(mem_read32(toggle("sMariFootLeftRight")), 1u);
  EXPECT_TRUE(global_event_set(210));
}

}  // namespace
}  // namespace gm3::game
