// The driver's start-up on the kernel's real threads with the runtime answering the driver's
// ids itself: the order of its steps, the stream set-up wait, the module path and argument
// string, and the banks' memory kept over a second start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_driver.h"
#include "game/sound/sound_test_support.h"
#include "runtime/core/kernel.h"
#include "runtime/core/hle.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Events = std::vector<std::string>;

// Pads to six digits so that command codes keep their leading zero: 0x40000 reads as "040000".
std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%06X", v);
  return b;
}

void write_text(GuestAddr at, const std::string& s) { test::put_guest_string(at, s); }
std::string read_text(GuestAddr at) { return guest_read_string(at); }

// Runs the real start-up behind doubles that write each step into `events`, so a test can compare
// the whole order at once. Functions that are passed through still do their work; the module load,
// the volume setters and the heap allocation are replaced.
class DriverStartup : public test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    // Taken before start-up creates its threads, so that pass() can tell this thread's calls from
    // theirs.
    main_tid = run(GetThreadId);
    // The module name and both formats are read from guest memory, so the fixture has to put them
    // there.
    write_text(kDriverModuleName, "SNDDRV.IRX;1");
    write_text(kInitWordFormat, "%d");
    write_text(kInitHalfFormat, "%d");
  }
  // A double that records `name` (on the test's thread only) and runs the function itself.
  void pass(test::GameDoubles& d, const char* name, GuestFn fn) {
    d.stub(name, [this, name, fn](Ctx* c, test::RecordedCall&) {
      // Other threads use the semaphores too, and their calls would fall into the list at places
      // that depend on scheduling. The name is noted before the function runs, so an outer call
      // stands ahead of the calls it makes: SdSetEffect, then WaitSema.
      if (current_thread_id() == static_cast<int>(main_tid)) note(name);
      fn(c);
    });
  }
  // Folds consecutive status polls into one event with a count, since the set-up wait alone makes
  // almost a million. Three polls in a row leave the single entry "VtGetEEIOPStatus x3"; another
  // event between them ends the run, and the next poll starts again at x1.
  void note(const std::string& e) {
    if (e == "VtGetEEIOPStatus" && !events.empty() && events.back().rfind("VtGetEEIOPStatus", 0) == 0) {
      ++polls_in_run;
      events.back() = "VtGetEEIOPStatus x" + std::to_string(polls_in_run);
      return;
    }
    if (e == "VtGetEEIOPStatus") polls_in_run = 1;
    events.push_back(e == "VtGetEEIOPStatus" ? "VtGetEEIOPStatus x1" : e);
  }
  void record_start_up(test::GameDoubles& d) {
    pass(d, "FSS_Thread_Init", FSS_Thread_Init);
    pass(d, "VtInit_Gloval_EE", VtInit_Gloval_EE);
    pass(d, "VtCreateEEComRecieveThread", VtCreateEEComRecieveThread);
    d.stub("sceSifLoadModule", [this](Ctx* c, test::RecordedCall& r) {
      note("sceSifLoadModule");
      // The path lies in the stack locals of IopLoadVantorSound, so it is copied out during the
      // call, while the frame still exists.
      module_path = read_text(c->a0());
      r.extra.push_back(c->a1());
      c->set_v0(1);
    });
    pass(d, "sceSifBindRpc", sceSifBindRpc);
    pass(d, "VtEEWait", VtEEWait);
    pass(d, "VtExchangeTransBuffer", VtExchangeTransBuffer);
    pass(d, "WaitSema", WaitSema);
    pass(d, "SignalSema", SignalSema);
    pass(d, "VtGetEEIOPStatus", VtGetEEIOPStatus);
    pass(d, "SdSetEffect", SdSetEffect);
    pass(d, "SdChangeStereoMono", SdChangeStereoMono);
    // No thread filter here: a send is noted whichever thread makes it, because queued commands
    // need not be sent by the thread that queued them.
    d.stub("VtCall_IOPSndDriver", [this](Ctx* c, test::RecordedCall&) {
      note("send " + hex(c->a0()));
      VtCall_IOPSndDriver(c);
    });
    // The volume setters are noted but not run, so no commands of theirs appear in the list.
    d.stub("SdMasterVolumeSetSE", [this](Ctx*, test::RecordedCall&) { note("SdMasterVolumeSetSE"); });
    d.stub("SdMasterVolumeSetSQ", [this](Ctx*, test::RecordedCall&) { note("SdMasterVolumeSetSQ"); });
    d.stub("sceSifAllocIopHeap", [this](Ctx* c, test::RecordedCall&) {
      note("sceSifAllocIopHeap " + hex(c->a0()));
      // The address is built from the size, so each bank variable shows which request filled it:
      // 0x32000 gives 0x132000.
      c->set_v0(0x00100000 + c->a0());
    });
  }
  uint32_t main_tid = 0;
  Events events;
  int polls_in_run = 0;
  std::string module_path;
};

TEST_F(DriverStartup, StepsRunInOrderAndTheSetUpCommandWaitsForTheSemaphore) {
  test::GameDoubles d;
  record_start_up(d);
  gStereo = 1;
  gMasterVolSE = 100;
  gMasterVolSQ = 90;
  run(IopLoadVantorSound, {0});
  // One VtEEWait after each bind means both clients bound on the first try. The 999999 polls are
  // the set-up wait running to its end: command 2A0000 is not sent until SignalSema, so no answer
  // to it can arrive during the wait.
  const Events expected = {
      "FSS_Thread_Init", "VtInit_Gloval_EE", "VtGetEEIOPStatus x1", "VtCreateEEComRecieveThread",
      "sceSifLoadModule", "sceSifBindRpc", "VtEEWait", "sceSifBindRpc", "VtEEWait", "VtExchangeTransBuffer",
      "send 040000",
      // Step 10: the set-up command goes out only once the semaphore is given back.
      "WaitSema", "VtGetEEIOPStatus x999999", "SignalSema", "send 2A0000",
      "WaitSema", "SignalSema", "send 080000",
      "SdSetEffect", "WaitSema", "SignalSema", "send 150000",
      "SdSetEffect", "WaitSema", "SignalSema", "send 150000",
      "SdChangeStereoMono", "WaitSema", "SignalSema", "send 160000",
      "WaitSema", "SignalSema", "send 070000",
      "SdMasterVolumeSetSE",
      "WaitSema", "SignalSema", "send 250000",
      "sceSifAllocIopHeap 032000", "sceSifAllocIopHeap 03A000", "SdMasterVolumeSetSQ"};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(d.calls_of("SdMasterVolumeSetSE")[0].a[0], 100u);
  EXPECT_EQ(d.calls_of("SdMasterVolumeSetSQ")[0].a[0], 90u);
  EXPECT_EQ(gAdrIOPStat.get(), 0u);  // the runtime's zero reply to the exchange
  const GuestAddr ads = gTransADS.addr();
  EXPECT_EQ(mem_read32(ads + 84), 0xB000u);
  EXPECT_EQ(mem_read32(ads + 88), 0x5800u);
  EXPECT_EQ(mem_read32(ads + 112), 80u);
  EXPECT_EQ(mem_read32(ads + 116), 5u);
  EXPECT_EQ(mem_read32(ads + 120), 11u);
  EXPECT_EQ(mem_read32(ads + 124), 0x2000u);
  // Stored by command 070000 and still there at the end, because the later 250000 writes only the
  // word at 8.
  EXPECT_EQ(mem_read32(gTransJSLCOM.addr() + 12), 0xFFFFFFu);
  EXPECT_EQ(mem_read32(gTransJSLCOM.addr() + 8), 0u);
  EXPECT_EQ(gSEHeapBD.get(), 0x00132000u);
  EXPECT_EQ(gSQHeapBD.get(), 0x0013A000u);
  EXPECT_EQ(mem_read32(gEE_CliendData.addr() + 16), 0x77777777u);
  EXPECT_EQ(mem_read32(gEE_CliendData_2.addr() + 16), 0x77777778u);
  EXPECT_EQ(module_path, "SNDDRV.IRX;1");
  // The ten texts with their NULs take 8+7+2+5+2+3+3+3+3+2 = 38 bytes.
  EXPECT_EQ(d.calls_of("sceSifLoadModule")[0].extra[0], 38u);
}

TEST_F(DriverStartup, TheSetUpWaitEndsWhenTheDriverReportsAndHeapsAreKept) {
  test::GameDoubles d;
  record_start_up(d);
  int in_wait = 0;
  bool waiting = false;
  d.stub("WaitSema", [&](Ctx* c, test::RecordedCall&) {
    // Picks out the set-up's own semaphore wait: the word at 84 is still 0 from the wipe and is
    // given 0xB000 only after the semaphore is taken. Later waits on this thread find 0xB000 and
    // do not match.
    if (current_thread_id() == static_cast<int>(main_tid) && mem_read32(gTransADS.addr() + 84) == 0) waiting = true;
    WaitSema(c);
  });
  d.stub("SignalSema", [&](Ctx* c, test::RecordedCall&) {
    if (current_thread_id() == static_cast<int>(main_tid)) waiting = false;
    SignalSema(c);
  });
  d.stub("VtGetEEIOPStatus", [&](Ctx* c, test::RecordedCall&) {
    VtGetEEIOPStatus(c);
    // Counts only the polls made inside the set-up wait, and the third one reports by setting bit
    // 0 of the stream status. The final count of 3 shows that polling stopped at that answer.
    if (waiting && mem_read32(gTransADS.addr() + 84) == 0xB000 && ++in_wait == 3)
      mem_write32(kEEStat + 64, mem_read32(kEEStat + 64) | 1);
  });
  // With the SE bank already holding an address, only the SQ bank's 0x3A000 bytes may be
  // requested.
  gSEHeapBD = 0x5000;
  run(IopLoadVantorSound, {0});
  EXPECT_EQ(in_wait, 3);
  EXPECT_EQ(gSEHeapBD.get(), 0x5000u);
  EXPECT_EQ(d.calls_of("sceSifAllocIopHeap").size(), 1u);
  EXPECT_EQ(d.calls_of("sceSifAllocIopHeap")[0].a[0], 0x3A000u);
}

TEST_F(DriverStartup, TheModulePathIsThePrefixFollowedByTheName) {
  struct Case {
    std::string prefix, path;
    int logged;
  };
  const Case cases[] = {
      {"", "SNDDRV.IRX;1", 0},
      {"cdrom0:", "cdrom0:SNDDRV.IRX;1", 0},
      {std::string(60, 'P'), std::string(46, 'P') + "SNDDRV.IRX;1", 1},  // cut at the buffer
  };
  constexpr GuestAddr kPrefix = 0x00500000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    test::GameDoubles d;
    // With the threads, binding and queue stubbed out, only the path building is left to observe.
    d.stub("FSS_Thread_Init").stub("VtCreateEEComRecieveThread").stub("VtEEInit_RpcClient");
    d.stub("VtExchangeTransBuffer").stub("VtCall_IOPSndDriver_FIFO").stub("WaitSema").stub("SignalSema");
    d.stub("SdMasterVolumeSetSE").stub("SdMasterVolumeSetSQ").stub("sceSifAllocIopHeap", 1);
    std::string path;
    d.stub("sceSifLoadModule", [&](Ctx* ctx, test::RecordedCall&) { path = read_text(ctx->a0()); });
    d.stub("VtGetEEIOPStatus", [](Ctx* ctx, test::RecordedCall&) {
      // The bit is set again on every poll, after start-up has cleared it, so the set-up wait ends
      // at its first poll.
      mem_write32(kEEStat + 64, 1);
      ctx->set_v0(kEEStat + 0x20000000u);
    });
    write_text(kPrefix, c.prefix);
    test::LogCapture log;
    // An empty prefix is passed as address 0, which takes the branch that copies no prefix.
    run(IopLoadVantorSound, {c.prefix.empty() ? 0u : kPrefix});
    EXPECT_EQ(path, c.path);
    EXPECT_EQ(log.count("device prefix cut"), c.logged);
  }
}

TEST_F(DriverStartup, TheArgumentStringHoldsTenTextsEachWithItsNul) {
  const GuestAddr block = gArg_VtDriverInit.addr(), out = 0x00500000;
  const uint32_t words[4] = {0x1FFFFF, 0x1FFFF, 1, 4167};
  const uint16_t halves[6] = {9, 11, 27, 27, 23, 0};
  for (uint32_t k = 0; k < 4; ++k) mem_write32(block + 4 * k, words[k]);
  for (uint32_t k = 0; k < 6; ++k) mem_write16(block + 16 + 2 * k, halves[k]);
  // A value the block does not hold, so that the 0 expected below can only come from the call.
  snddrvComMode = 7;
  EXPECT_EQ(run_s32(VtMakeSnddrvInitStr, {out, block}), 38);
  std::vector<std::string> texts;
  // Steps over each text and its NUL; a missing NUL or a wrong length would shift the texts that
  // follow.
  for (GuestAddr at = out; at < out + 38; at += static_cast<uint32_t>(texts.back().size()) + 1) texts.push_back(read_text(at));
  EXPECT_EQ(texts, (std::vector<std::string>{"2097151", "131071", "1", "4167", "9", "11", "27", "27", "23", "0"}));
  EXPECT_EQ(snddrvComMode.get(), 0);

  // The halfwords read unsigned; the last one sets the communication mode.
  mem_write16(block + 16, 0xFFFF);
  // Offset 26 is the sixth halfword: 16 + 2 * 5.
  mem_write16(block + 26, 1);
  // "9" becomes "65535", four characters more, and "0" becomes "1", so 38 grows to 42.
  EXPECT_EQ(run_s32(VtMakeSnddrvInitStr, {out, block}), 42);
  // The four words before it take 8+7+2+5 = 22 bytes.
  EXPECT_EQ(read_text(out + 22), "65535");
  EXPECT_EQ(snddrvComMode.get(), 1);

  // A text longer than its field is cut to 15 characters.
  write_text(kInitWordFormat, "%016d");
  test::LogCapture log;
  // Only the first three words use this format. Their 8, 7 and 2 bytes become 16 each, so the
  // length is 42 - 17 + 48 = 73.
  EXPECT_EQ(run_s32(VtMakeSnddrvInitStr, {out, block}), 42 - 8 - 7 - 2 + 3 * 16);
  // 2097151 padded to 16 digits loses its last digit.
  EXPECT_EQ(read_text(out), "000000000209715");
  EXPECT_EQ(log.count("cut to 15 characters"), 3);
}

// The driver's polls of an answer from the I/O processor: each poll takes its cost, so that an
// answer that never comes is polled for the game's count at most and no further than the share
// pays for; an answer ends the polls at once.
TEST(DriverStatusPolls, EndAtTheAnswerAtTheGamesCountOrWhereTheShareIsSpent) {
  struct Case {
    uint64_t share;
    int answered_at;  // the poll that sees the answer; 0: never
    StatusPolls expected;
  };
  constexpr uint64_t kPoll = kStatusPollUnits;
  // A poll is made only when its whole cost is left in the share: 5 * kPoll pays for five, one
  // unit less for four, and kPoll - 1 for none, so even an answer ready at the first poll goes
  // unseen.
  const Case cases[] = {
      {kWorkShareUnits, 3, {true, 3}},
      {kWorkShareUnits, 0, {false, kStatusPolls}},
      {5 * kPoll, 0, {false, 5}},
      {5 * kPoll - 1, 0, {false, 4}},
      {5 * kPoll - 1, 5, {false, 4}},  // the answer comes a poll after the share ends the polls
      {kPoll - 1, 1, {false, 0}},
  };
  for (const Case& c : cases) {
    work_share_open(c.share);
    int polls = 0;
    const StatusPolls made = poll_status("the test's poll", [&] { return ++polls == c.answered_at; });
    EXPECT_EQ(made.answered, c.expected.answered) << c.share << " " << c.answered_at;
    EXPECT_EQ(made.polls, c.expected.polls) << c.share << " " << c.answered_at;
    // The reported count must match how often the condition was really called.
    EXPECT_EQ(polls, c.expected.polls);
  }
  // The share is global, so the usual one is opened again for whatever runs next.
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
