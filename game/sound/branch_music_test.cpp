// The stage music of story branches 4 and 5: the players' verdicts, the stoppers, and the
// per-frame steps by scene change and event, with the music layer, the reverb and the events
// doubled.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/sound/sequence_data.h"
#include "game/sound/sequence_test_support.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

using Words = std::vector<uint32_t>;
// Guest address where verdict() writes the name under test, handed to the player or stopper as its
// a0.
constexpr GuestAddr kName = 0x00480100;

// Packs the first character into the lowest byte, so "4A01" gives 0x31304134, the same layout as
// scene() in the code under test. The array type takes only four-character literals.
constexpr uint32_t code(const char (&c)[5]) {
  return static_cast<uint8_t>(c[0]) | static_cast<uint8_t>(c[1]) << 8 | static_cast<uint8_t>(c[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24;
}

class BranchMusic : public test::SequenceTest {
 protected:
  void SetUp() override {
    SequenceTest::SetUp();
    // Stage-music names 6 to 9 of the lengths the game's are (7, 4, 4 and 6 characters).
    test::put_guest_string(sq_data::kStageName6.addr(), "R6ABCDE");
    // The four names differ within their first two characters, so the players' two-character
    // compare can match at most one of them.
    test::put_guest_string(sq_data::kStageName7.addr(), "Q7XY");
    test::put_guest_string(sq_data::kStageName8.addr(), "P8YZ");
    test::put_guest_string(sq_data::kStageName9.addr(), "N9ZZZZ");
    d.stub("SSPlaySQ").stub("SSStopSQ").stub("SdSetEffect");
    // An event counts as set only while its number is in `events`. The other two arguments are
    // kept in call.extra so that step() can check them.
    d.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall& call) {
      call.extra = {c->a1(), c->a2()};
      c->set_v0(events.count(c->a0()) ? 1 : 0);
    });
  }
  // Serves the stoppers too: they take the name in a0 as the players do, and their return value is
  // 1 whether or not the name matches.
  int32_t verdict(GuestFn fn, const std::string& name) {
    test::put_guest_string(kName, name);
    return run_s32(fn, {kName});
  }
  // The calls of one BGM step: "play N", "fade N" (with the stage music left after it),
  // "reverb T D".
  std::vector<std::string> step(GuestFn fn, uint32_t mode, uint32_t before, uint32_t now) {
    // Only the two scene words are set here. `events` and gPlayingStageBGM keep what the caller
    // left in them, so a case must set both before the step.
    sq_data::gBfoScene = before;
    sq_data::gNowScene = now;
    d.clear_calls();
    run(fn, {mode});
    std::vector<std::string> out;
    // The texts keep the order of the calls, so a case fails as well when the reverb is set after
    // the piece starts. Event checks add no text; only their fixed arguments 1 and 0 are checked.
    for (const auto& call : d.calls()) {
      if (call.name == "SSPlaySQ") out.push_back("play " + number_of(call.a[0]) + " " + std::to_string(call.a[1]));
      if (call.name == "SSStopSQ") out.push_back("fade " + number_of(call.a[0]) + " " + std::to_string(call.a[1]));
      if (call.name == "SdSetEffect")
        out.push_back("reverb " + std::to_string(call.a[0]) + " " + std::to_string(call.a[1]) + " " + std::to_string(call.a[2]));
      if (call.name == "ssTrigCheckEvent") EXPECT_EQ(call.extra, (std::vector<uint64_t>{1, 0}));
    }
    return out;
  }
  // Tells the pieces apart by the address passed, not by the text there; an address that is none
  // of the four gives "?" and fails the comparison.
  static std::string number_of(GuestAddr name) {
    for (int n = 6; n <= 9; ++n) {
      const GuestAddr at = n == 6 ? sq_data::kStageName6.addr() : n == 7 ? sq_data::kStageName7.addr()
                           : n == 8 ? sq_data::kStageName8.addr() : sq_data::kStageName9.addr();
      if (at == name) return std::to_string(n);
    }
    return "?";
  }

  test::GameDoubles d;
  std::set<uint32_t> events;
};

using Calls = std::vector<std::string>;

TEST_F(BranchMusic, PlayersCompareTwoCharactersAndStoppersFourOrSix) {
  EXPECT_EQ(verdict(Branch4SSPlaySQ, "Q7 other text"), 7);
  EXPECT_EQ(verdict(Branch4SSPlaySQ, "R6ABCDE"), 6);
  EXPECT_EQ(verdict(Branch4SSPlaySQ, "QQ"), 99);
  // The name ends after one character, so its NUL is compared with the '6' of "R6ABCDE" and
  // differs.
  EXPECT_EQ(verdict(Branch4SSPlaySQ, "R"), 99);
  EXPECT_EQ(verdict(Branch5SSPlaySQ, "N9"), 9);
  EXPECT_EQ(verdict(Branch5SSPlaySQ, "R6ABCDE"), 99);
  // From here the chase music counts as playing: a matching name gives 0 instead of its number,
  // while a name that matches nothing still gives 99.
  sq_data::gPlayingChaseBGM = 1;
  EXPECT_EQ(verdict(Branch4SSPlaySQ, "R6ABCDE"), 0);
  EXPECT_EQ(verdict(Branch5SSPlaySQ, "N9ZZZZ"), 0);
  EXPECT_EQ(verdict(Branch4SSPlaySQ, "QQ"), 99);

  // `left` is gPlayingStageBGM after the stop, starting from 7. "P8YZ-more" matches in its first
  // four characters and clears it; "P8Y" and "N9ZZZ" are one character short, so their NUL differs
  // from the stage name's 'Z' and 7 stays.
  const struct {
    GuestFn fn;
    const char* name;
    int32_t left;
  } stops[] = {{Branch4SSStopSQ, "R6ABCDE", 7}, {Branch4SSStopSQ, "P8YZ-more", 0}, {Branch4SSStopSQ, "P8Y", 7},
               {Branch5SSStopSQ, "N9ZZZZ", 0},  {Branch5SSStopSQ, "N9ZZZ", 7}};
  for (const auto& s : stops) {
    SCOPED_TRACE(s.name);
    sq_data::gPlayingStageBGM = 7;
    EXPECT_EQ(verdict(s.fn, s.name), 1);
    EXPECT_EQ(sq_data::gPlayingStageBGM.get(), s.left);
  }
}

TEST_F(BranchMusic, Branch4FollowsItsScenesAndEvent1478) {
  const uint32_t first = code("Bxxx"), other = code("9Z99");
  // With "Bxxx" as the scene before, only "4A01" and "4C01" act, so "5A01" does nothing there but
  // starts piece 7 after another scene. In mode 0 the scene before is not read.
  const struct {
    uint32_t mode, before, now;
    bool event;
    Calls calls;
  } cases[] = {
      {1, first, code("4A01"), false, {"reverb 1 3 120", "play 6 127"}},
      {1, first, code("4A01"), true, {"reverb 1 3 120"}},
      {1, first, code("4C01"), false, {"reverb 1 0 0"}},
      {1, first, code("5A01"), false, {}},
      {1, other, code("4A01"), false, {"play 6 127"}},
      {1, other, code("4A02"), false, {"reverb 1 3 120", "play 6 127"}},
      {1, other, code("4B10"), false, {"reverb 1 3 100", "play 8 127"}},
      {1, other, code("5A01"), false, {"reverb 1 3 120", "play 7 127"}},
      {1, other, code("0A16"), false, {"play 9 127"}},
      {1, other, code("4B09"), false, {"fade 8 1"}},
      {1, other, code("4B01"), false, {"fade 8 1"}},
      {1, other, code("4B06"), false, {"fade 7 1"}},
      {1, other, code("4B05"), false, {"reverb 1 0 0"}},
      {1, other, code("0A30"), false, {}},
      {1, other, code("4N03"), false, {}},
      {1, other, code("4A04"), true, {}},
      {0, other, code("4A04"), true, {"fade 6 1"}},
      {0, other, code("4A04"), false, {}},
      {0, other, code("4A01"), true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << std::string(reinterpret_cast<const char*>(&c.now), 4) << " " << c.event);
    events.clear();
    if (c.event) events.insert(1478);
    // Any nonzero value lets the "4A04" fade run: it stops piece 6 even though 7 is recorded here.
    sq_data::gPlayingStageBGM = 7;
    EXPECT_EQ(step(Branch4BGMProc, c.mode, c.before, c.now), c.calls);
    // A fade is the last call of its case, and it alone zeroes the word; the stubbed SSPlaySQ
    // leaves the 7 in place.
    const bool faded = !c.calls.empty() && c.calls.back().rfind("fade", 0) == 0;
    EXPECT_EQ(sq_data::gPlayingStageBGM.get(), faded ? 0 : 7);
  }
  // The fade in "4A04" only while stage music is recorded as playing.
  events = {1478};
  sq_data::gPlayingStageBGM = 0;
  EXPECT_EQ(step(Branch4BGMProc, 0, code("4A04"), code("4A04")), Calls{});
}

TEST_F(BranchMusic, Branch5PlaysStage9AndFadesItByEvents) {
  const uint32_t first = code("Bxxx"), other = code("5A01");
  // An unlisted scene such as "7Q77" starts piece 9 except as the first scene, where only "5A02"
  // does. In mode 0 the recorded piece decides: "5A02" fades only when it is 9, "5A01" plays only
  // when it is not.
  const struct {
    uint32_t mode, before, now;
    int32_t playing;
    std::set<uint32_t> events;
    Calls calls;
  } cases[] = {
      {1, first, code("7Q77"), 0, {}, {}},
      {1, other, code("7Q77"), 0, {}, {"play 9 127"}},
      {1, other, code("5A02"), 0, {}, {"play 9 127"}},
      {1, first, code("5A02"), 0, {}, {"play 9 127"}},
      {1, first, code("5A99"), 9, {}, {"fade 9 1"}},
      {1, other, code("5A99"), 9, {}, {"fade 9 1"}},
      {1, first, code("5A01"), 0, {940}, {"reverb 1 3 120", "play 9 127"}},
      {1, other, code("5A01"), 0, {}, {"reverb 1 3 120"}},
      {0, other, code("5A02"), 9, {993}, {"fade 9 1"}},
      {0, other, code("5A02"), 0, {993}, {}},
      {0, other, code("5A02"), 9, {}, {}},
      {0, other, code("5A01"), 0, {940}, {"play 9 127"}},
      {0, other, code("5A01"), 9, {940}, {}},
      {0, other, code("5A01"), 0, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << std::string(reinterpret_cast<const char*>(&c.now), 4));
    events = c.events;
    sq_data::gPlayingStageBGM = c.playing;
    EXPECT_EQ(step(Branch5BGMProc, c.mode, c.before, c.now), c.calls);
  }
  // After the fade in "5A02" the stage music is 0: the next frame does nothing.
  events = {993};
  sq_data::gPlayingStageBGM = 9;
  // The word is not set again between the two steps, so the second one sees the 0 left by the fade
  // and, with event 993 still set, makes no second stop call.
  EXPECT_EQ(step(Branch5BGMProc, 0, other, code("5A02")), Calls{"fade 9 1"});
  EXPECT_EQ(sq_data::gPlayingStageBGM.get(), 0);
  EXPECT_EQ(step(Branch5BGMProc, 0, other, code("5A02")), Calls{});
}

}  // namespace
}  // namespace gm3::game
