// Sound effects by bank file name: the prefix table as play and stop read it and as the load
// reads it, the blocked starts, the scene banks and the streams by name.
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
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint32_t>;

// Prefix strings sit 16 bytes apart from kTexts, so the last of the seven starts at offset 96,
// well below the caller's name at kName.
constexpr GuestAddr kTexts = 0x00600000, kName = 0x00601000;

class SEByName : public test::SoundTest {
 protected:
  // Each 12-byte record holds a string pointer, a bank id of 10 + i and a third word of 100 + i.
  // "GH" in record 5 therefore answers 15, and a wrong record shows up in the number.
  void SetUp() override {
    SoundTest::SetUp();
    // Prefixes: records 0-5, then "ZZ" only in record 6.
    const char* prefixes[7] = {"SE", "EN", "AB", "CD", "EF", "GH", "ZZ"};
    for (uint32_t i = 0; i < 7; ++i) {
      test::put_guest_string(kTexts + 16 * i, prefixes[i]);
      mem_write32(gFileSE.addr() + 12 * i, kTexts + 16 * i);
      mem_write32(gFileSE.addr() + 12 * i + 4, 10 + i);
      mem_write32(gFileSE.addr() + 12 * i + 8, 100 + i);
    }
  }
  // Returns the address so that a name can be written inside an argument list. Calls without an
  // address share kName, so each one overwrites the name before it.
  uint32_t named(const std::string& s, GuestAddr at = kName) {
    test::put_guest_string(at, s);
    return at;
  }
};

TEST_F(SEByName, PlayAndStopMatchThePrefixAsWrittenLoadAsUpperCase) {
  struct Case {
    const char* name;
    uint32_t jls;
  };
  // Bank id 4 is the answer when no prefix matches. "se_door" differs from "SE" in case, "ZZ01"
  // matches only record 6, which this lookup does not reach, and "S" is shorter than a prefix.
  const Case cases[] = {{"SE_DOOR", 10}, {"GH01", 15}, {"se_door", 4}, {"ZZ01", 4}, {"S", 4}, {"", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(GetJLSbySEFileName, {named(c.name)}), c.jls);
  }
  test::GameDoubles d;
  d.stub("SdReqLoadSE", 77).stub("fs_error").stub("SdStopSESDT");
  // The load upper-cases and walks all seven records: "ZZ" and "se" are found.
  EXPECT_EQ(run(SSLoadSE, {named("se_door"), 1}), 77u);
  EXPECT_EQ(run(SSLoadSE, {named("zz01"), 0}), 77u);
  const auto loads = d.calls_of("SdReqLoadSE");
  ASSERT_EQ(loads.size(), 2u);
  // The bank id and the third word come from record 0, and t0 carries the second argument of
  // SSLoadSE through unchanged.
  EXPECT_EQ((Words{loads[0].a[0], loads[0].a[2], loads[0].a[3], loads[0].t[0]}), (Words{0x019365E0, 10, 100, 1}));
  // Record 6 holds 10 + 6 = 16, which shows that the load goes one record further than the play
  // lookup.
  EXPECT_EQ(loads[1].a[2], 16u);
  // The name handed on is the upper-cased frame copy, not the caller's text.
  EXPECT_NE(loads[0].a[1], kName);
  EXPECT_EQ(guest_read_string(kName), "zz01");
  EXPECT_TRUE(d.calls_of("fs_error").empty());

  // An unknown prefix is reported with the upper-cased name; the walk ends at the null pointer.
  mem_write32(gFileSE.addr() + 12 * 6, 0);
  test::GameDoubles d2;
  d2.stub("SdReqLoadSE", 77);
  std::string reported;
  // The text is copied during the call because it lies in the stack frame of SSLoadSE, which is
  // gone once that returns.
  d2.stub("fs_error", [&](Ctx* c, test::RecordedCall&) { reported = guest_read_string(c->t0()); });
  // With record 6 ended by a null pointer the load returns 0 and must not send a request, as the
  // last check on d2 confirms.
  EXPECT_EQ(run(SSLoadSE, {named("zz01"), 0}), 0u);
  ASSERT_EQ(d2.calls_of("fs_error").size(), 1u);
  const auto e = d2.calls_of("fs_error")[0];
  EXPECT_EQ((Words{e.a[0], e.a[1], e.a[2], e.a[3]}), (Words{0x019365F0, 674, 0x019365F8, 0x01936600}));
  EXPECT_EQ(reported, "ZZ01");
  EXPECT_TRUE(d2.calls_of("SdReqLoadSE").empty());

  // Stop: the bank id as play finds it.
  run(SSStopSE, {named("se_x"), 3, 0});
  // Lower-case "se_x" matches no prefix as written, so the stop goes to bank 4. The call is read
  // from d, which holds the SdStopSESDT stub.
  EXPECT_EQ((Words{d.calls_of("SdStopSESDT")[0].a[0], d.calls_of("SdStopSESDT")[0].a[1]}), (Words{4, 3}));
}

TEST_F(SEByName, ALongBankNameIsCutToTheFrameBuffer) {
  test::LogCapture log;
  test::GameDoubles d;
  std::string passed;
  d.stub("SdReqLoadSE", [&](Ctx* c, test::RecordedCall&) {
    passed = guest_read_string(c->a1());
    c->set_v0(1);
  });
  // The name has 102 characters. The expected text is its first 63, upper-cased, which with the
  // closing NUL fill 64 bytes.
  const std::string longname = "se" + std::string(100, 'q');
  // Lowering sp gives the test a word of its own at the new sp. The frame of SSLoadSE grows down
  // from there, so a copy that ran past its buffer would change the marker.
  main_ctx.set_sp(main_ctx.sp() - 64);
  const uint32_t sp = main_ctx.sp();
  mem_write32(sp, 0x5AFE5AFE);  // the caller's frame just above the buffer
  run(SSLoadSE, {named(longname), 0});
  EXPECT_EQ(passed, upper_text(longname.substr(0, 63)));
  EXPECT_EQ(mem_read32(sp), 0x5AFE5AFEu);
  EXPECT_NE(log.text().find("cut to 63"), std::string::npos);
}

// Two conditions stop a start, and the list of calls shows where each one ends the function:
// skipping returns before the event is even asked for.
TEST_F(SEByName, PlayStartsNothingWhileSkippingOrWhileEvent183IsSet) {
  struct Case {
    uint32_t demo_skip, event;
    uint32_t result;
    Names calls;
  };
  // Only the low byte of the event answer counts: 0x101 has low byte 1 and blocks, while 0x100 is
  // nonzero as a word but still plays.
  const Case cases[] = {
      {1, 1, 0, {}},
      {0, 0x101, 0, {"ssTrigCheckEvent"}},
      {0, 0x100, 21, {"ssTrigCheckEvent", "GetJLSbySEFileName", "SdReqPlaySE"}},  // low byte 0
  };
  for (const Case& c : cases) {
    test::GameDoubles d;
    d.stub("ssTrigCheckEvent", c.event).stub("GetJLSbySEFileName", 12).stub("SdReqPlaySE", 21);
    DemoSkip = c.demo_skip;
    EXPECT_EQ(run(SSPlaySE, {named("AB"), 5, 9}), c.result);
    EXPECT_EQ(d.names(), c.calls);
    if (!c.calls.empty()) {
      const auto ev = d.calls_of("ssTrigCheckEvent")[0];
      EXPECT_EQ((Words{ev.a[0], ev.a[1], ev.a[2]}), (Words{183, 1, 0}));
    }
    if (c.result != 0) {
      const auto r = d.calls_of("SdReqPlaySE")[0];
      // 12 is the stubbed bank lookup's answer, and 5 and 9 are the caller's own arguments passed
      // on.
      EXPECT_EQ((Words{r.a[0], r.a[1], r.a[2]}), (Words{12, 5, 9}));
    }
  }
}

TEST_F(SEByName, StreamsAreFoundInAnyCaseAndTheQuietPrefixCutsTheVolume) {
  test::put_guest_string(kTextQuietStream.addr(), "Bgm");
  const char* names[3] = {"BGM01", "RAIN", ""};
  // A stream record is 20 bytes, with the name at its start and the parameter word at offset 16.
  // The third record has an empty name, so an empty request finds it and sends 502.
  for (uint32_t i = 0; i < 3; ++i) {
    test::put_guest_string(gFileADS.addr() + 20 * i, names[i]);
    mem_write32(gFileADS.addr() + 20 * i + 16, 500 + i);
  }
  struct Case {
    const char* name;
    uint32_t volume;
    bool plays;
    uint32_t volume_sent, param;
  };
  // The table lookup ignores case but the quiet prefix does not: "Bgm01" loses 60 and stops at 0,
  // so 100 gives 40 and 50 gives 0, while "BGM01" finds the same record and keeps 100. "NONE" is
  // in no record and sends nothing.
  const Case cases[] = {
      {"Bgm01", 100, true, 40, 500}, {"Bgm01", 50, true, 0, 500}, {"BGM01", 100, true, 100, 500},
      {"rain", 100, true, 100, 501}, {"", 70, true, 70, 502},      {"NONE", 70, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::GameDoubles d;
    d.stub("SdPlayStream");
    run(SSPlayADS, {named(c.name), c.volume, 3});
    ASSERT_EQ(d.calls().size(), c.plays ? 1u : 0u);
    if (!c.plays) continue;
    const auto& p = d.calls()[0];
    // The driver gets the caller's own name address, not the table's text.
    EXPECT_EQ((Words{p.a[0], p.a[1], p.a[2], p.a[3]}), (Words{kName, c.volume_sent, 3, c.param}));
  }
  test::GameDoubles d;
  d.stub("SdPlayStream").stub("SdStopStream").stub("SdVolumeStream");
  // Skipping holds back only the start of a stream. Stop and volume still reach the driver, each
  // with its second argument.
  DemoSkip = 1;
  run(SSPlayADS, {named("RAIN"), 1, 1});
  run(SSStopADS, {0, 6});
  run(SSVolumeADS, {0, 90});
  EXPECT_EQ(d.names(), (Names{"SdStopStream", "SdVolumeStream"}));
  EXPECT_EQ(d.calls()[0].a[0], 6u);
  EXPECT_EQ(d.calls()[1].a[0], 90u);
}

TEST_F(SEByName, SceneBanksLoadInOrderAndAFailedRequestIsNotWaitedFor) {
  test::put_guest_string(kTextSceneA.addr(), "1A01");
  test::put_guest_string(kTextSceneB.addr(), "2B02");
  test::put_guest_string(kTextSceneC.addr(), "3C03");
  const GuestAddr row = bank_info::row(20);
  // The row's name is longer than the scene code "1A01" and still selects that scene's bank, so
  // the code is matched as a prefix.
  test::put_guest_string(row + bank_info::kName, "1A01XY");
  mem_write32(row + bank_info::kState, 1);
  idCurrentScene = 20;
  test::GameDoubles d;
  // One answer is used up per request: the first bank gets handle 5 and is waited for, the second
  // gets 0, which is logged and not waited for. A third request would find no answer left.
  std::vector<uint32_t> answers{5, 0};
  d.stub("SSLoadSE", [&](Ctx* c, test::RecordedCall&) {
    c->set_v0(answers.front());
    answers.erase(answers.begin());
  });
  d.stub("SdLoadSEEndWait");
  test::LogCapture log;
  run(SceneSELoad);
  EXPECT_EQ(d.names(), (Names{"SSLoadSE", "SdLoadSEEndWait", "SSLoadSE"}));
  EXPECT_EQ(d.calls()[0].a[0], kTextSceneABank.addr());
  EXPECT_EQ(d.calls()[1].a[0], 5u);
  EXPECT_EQ(d.calls()[2].a[0], kTextSceneSharedBank.addr());
  EXPECT_NE(log.text().find("could not be requested"), std::string::npos);

  struct Case {
    const char* code;
    int32_t scene;
    int32_t state;
    Words loads;
  };
  // Code "2B02" loads two banks in this order and "3C03" only one. States 1 and 2 load, state 0
  // does not, and scenes 5 and 86 load nothing even with a matching code and state 1.
  const Case cases[] = {
      {"2B02", 20, 1, {0x019364D8, kTextSceneSharedBank.addr()}},
      {"3C03", 20, 2, {kTextSceneCBank.addr()}},
      {"4D04", 20, 1, {}},
      {"3C03", 20, 0, {}},
      {"3C03", 5, 1, {}},
      {"3C03", 86, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    test::GameDoubles d2;
    d2.stub("SSLoadSE", 3).stub("SdLoadSEEndWait");
    // Scene 86 has its name written to row 85, so the test's own writes go no further than that
    // row.
    const GuestAddr r = bank_info::row(static_cast<uint32_t>(std::min(c.scene, 85)));
    test::put_guest_string(r + bank_info::kName, c.code);
    mem_write32(r + bank_info::kState, static_cast<uint32_t>(c.state));
    idCurrentScene = c.scene;
    run(SceneSELoad);
    Words loads;
    for (const auto& call : d2.calls_of("SSLoadSE")) loads.push_back(call.a[0]);
    EXPECT_EQ(loads, c.loads);
    // Every request here is answered with 3, so the number of waits must equal the number of
    // loads.
    EXPECT_EQ(d2.calls_of("SdLoadSEEndWait").size(), c.loads.size());
  }
}

}  // namespace
}  // namespace gm3::game
