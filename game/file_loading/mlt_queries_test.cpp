#include <gtest/gtest.h>

#include "game/file_loading/bank_info.h"
#include "game/ga/ga_transfer.h"
#include "game/main/heap.h"
#include "tests/support/file_loading_fixture.h"
#include "tests/support/log_capture.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace mlt_entry;
constexpr uint32_t kNameText = 0x00100000;
constexpr uint32_t kNameText2 = 0x00100100;
constexpr GuestAddr kVibTimer = 0x0193F768;  // fVibTimer

std::string numbered(const char* prefix, uint32_t i) {
  std::string s = prefix;
  s += std::to_string(i);
  return s;
}

class MltQueriesTest : public test::FileLoadingTest {
 protected:
  void SetUp() override {
    FileLoadingTest::SetUp();
    doubles.stub("fs_error", 0);
    doubles.stub("scene_end", 0);
  }
  // A bank of `rows` rows from `first`: loaded (states 1..n) or reserved (-1..-n).
  void bank(int32_t first, const std::string& name, int32_t rows, bool loaded, int32_t handle) {
    for (int32_t k = 0; k < rows; ++k) {
      const GuestAddr r = bank_info_row(first + k);
      mem_write32(r + kBankState, static_cast<uint32_t>(loaded ? k + 1 : -(k + 1)));
      mem_write32(r + kBankRows, static_cast<uint32_t>(rows - k));
      test::put_guest_string(r + kBankName, name);
      mem_write32(r + kBankHandle, static_cast<uint32_t>(handle));
      mem_write32(r + kBankKind, 1);
      mem_write32(r + kBankDataAddress, 0x00500000u + static_cast<uint32_t>(first + k));
      mem_write32(r + kBankFlags, 3);
      mem_write32(r + kBankDrawn, 1);
    }
  }
  void entry(uint32_t i, const std::string& name, int32_t bank, int32_t handle) {
    test::put_guest_string(que_entry(i) + kName, name);
    mem_write32(que_entry(i) + kBank, static_cast<uint32_t>(bank));
    mem_write32(que_entry(i) + kHandle, static_cast<uint32_t>(handle));
  }
  std::string name(uint32_t i) { return test::guest_bytes(que_entry(i) + kName, 32).c_str(); }
  int32_t row(int32_t r, uint32_t field) { return static_cast<int32_t>(mem_read32(bank_info_row(r) + field)); }
  int32_t with_name(GuestFn fn, int32_t bank, const std::string& n) {
    return call(fn, {static_cast<uint32_t>(bank), str(kNameText, n)});
  }

  // The table most tests look at: LOADED in rows 10-12 (with a stray loaded state inside),
  // RESV reserved in rows 20-21 for the head of the queue, OTHER waiting for bank 30, then a
  // free entry and an entry behind it that no scan may see.
  void standard_table() {
    bank(10, "LOADED", 3, true, 7);
    mem_write32(bank_info_row(12) + kBankState, 1);
    test::put_guest_string(bank_info_row(12) + kBankName, "HIDDEN");
    bank(20, "RESV", 2, false, 8);
    entry(0, "RESV", 20, 8);
    entry(1, "OTHER", 30, 9);
    entry(3, "LATE", 5, 11);
  }
};

TEST_F(MltQueriesTest, BanksAreFoundOnlyByTheFirstRowsOfLoadedBanks) {
  standard_table();
  EXPECT_EQ(call(FSMltFindBank, {str(kNameText, "LOADED")}), 10);
  EXPECT_EQ(call(FSMltFindBank, {str(kNameText, "RESV")}), -1);    // reserved, not loaded
  EXPECT_EQ(call(FSMltFindBank, {str(kNameText, "HIDDEN")}), -1);  // inside LOADED's rows
  EXPECT_EQ(call(FSMltFindBank, {str(kNameText, "loaded")}), -1);
  EXPECT_EQ(call(FSMltFindBankHandle, {7}), 10);
  EXPECT_EQ(call(FSMltFindBankHandle, {8}), -1);
  // A loaded first row with a broken row count does not stall the walk.
  bank(40, "BROKEN", 1, true, 12);
  mem_write32(bank_info_row(40) + kBankRows, 0);
  bank(41, "NEXT", 1, true, 13);
  EXPECT_EQ(call(FSMltFindBank, {str(kNameText, "NEXT")}), 41);
}

// A loaded bank that claims more rows than the table holds ends the walk: its step is taken in
// 64 bits and does not wrap back to the table's start.
TEST_F(MltQueriesTest, AHugeRowCountEndsTheBankWalk) {
  standard_table();
  for (uint32_t rows : {0x7FFFFFFFu, 0x7FFFFFF0u, 200u}) {
    bank(40, "HUGE", 1, true, 12);
    mem_write32(bank_info_row(40) + kBankRows, rows);
    bank(41, "NEXT", 1, true, 13);
    EXPECT_EQ(call(FSMltFindBank, {str(kNameText, "NEXT")}), -1) << rows;  // inside HUGE's rows
    EXPECT_EQ(call(FSMltFindBankHandle, {99}), -1) << rows;
    EXPECT_EQ(call(FSMltFindBankHandle, {12}), 40) << rows;
    EXPECT_EQ(call(FSMltFindBank, {str(kNameText, "LOADED")}), 10) << rows;
  }
}

TEST_F(MltQueriesTest, QueueWaitingStopsAtTheFirstFreeEntry) {
  standard_table();
  EXPECT_EQ(with_name(IsQueWaiting, 30, "OTHER"), 1);
  EXPECT_EQ(with_name(IsQueWaiting, 31, "OTHER"), 2);
  EXPECT_EQ(with_name(IsQueWaiting, 5, "LATE"), 0);
  EXPECT_EQ(with_name(IsQueWaiting, 5, "NONE"), 0);
}

TEST_F(MltQueriesTest, StatusOfAFileByBankAndByName) {
  standard_table();
  bank(40, "ODD", 1, true, 14);
  mem_write32(bank_info_row(40) + kBankState, kBankParked + 1);
  entry(2, "ODD", 40, 15);
  bank(50, "FIVE", 1, true, 16);
  mem_write32(bank_info_row(50) + kBankState, 5);
  struct Case {
    int32_t bank;
    const char* name;
    int32_t want;
  };
  for (const Case& c : {Case{10, "LOADED", 1}, {-1, "LOADED", 1}, {20, "RESV", 2}, {-1, "RESV", 3},
                        {30, "OTHER", 3},  {31, "OTHER", 0},  {-1, "OTHER", 3}, {10, "OTHER", 0},
                        {40, "ODD", 0},    {50, "FIVE", 0},   {-1, "NONE", 0},  {60, "NONE", 0},
                        {86, "OTHER", 0},  {200, "NONE", 0}}) {
    EXPECT_EQ(with_name(FSMltLoadStatus, c.bank, c.name), c.want) << c.bank << " " << c.name;
  }
  // A row that holds the name answers from its state alone: the queue is not asked.
  doubles.clear_calls();
  doubles.stub("IsQueWaiting", 1);
  EXPECT_EQ(with_name(FSMltLoadStatus, 40, "ODD"), 0);
  EXPECT_EQ(with_name(FSMltLoadStatus, 20, "RESV"), 2);
  EXPECT_TRUE(doubles.calls_of("IsQueWaiting").empty());
}

TEST_F(MltQueriesTest, LoadEndFollowsAHandleFromTheQueueIntoItsBank) {
  standard_table();
  EXPECT_EQ(call(FSMltLoadEnd, {8}), -1);  // the head, being read
  EXPECT_EQ(call(FSMltLoadEnd, {9}), -1);
  EXPECT_EQ(call(FSMltLoadEnd, {11}), -1);  // behind a free entry, still queued
  EXPECT_EQ(call(FSMltLoadEnd, {7}), 10);
  call(FSMltLoadCancelIdxQue, {1});
  EXPECT_EQ(call(FSMltLoadEnd, {9}), -2);
  call(SceneEndBank, {10, 3});
  EXPECT_EQ(call(FSMltLoadEnd, {7}), -2);
  // Handle 0 asks only the bank table, even while an entry carries 0.
  entry(1, "ZERO", 40, 0);
  EXPECT_EQ(call(FSMltLoadEnd, {0}), -2);
  bank(60, "ZB", 1, true, 0);
  EXPECT_EQ(call(FSMltLoadEnd, {0}), 60);
}

TEST_F(MltQueriesTest, DrawnFlagsGoToEveryRowOfTheBankFound) {
  bank(6, "BIG", 12, true, 1);
  bank(30, "SMALL", 2, true, 2);
  // A bank at the table's end whose row count runs past it.
  bank(84, "END", 2, true, 3);
  mem_write32(bank_info_row(84) + kBankRows, 9);
  for (int32_t r = 0; r < kBankInfoRowCount; ++r) mem_write32(bank_info_row(r) + kBankDrawn, 0);
  call(FSMltSetDrawBank, {6, str(kNameText, "BIG"), 1});
  for (int32_t r = 6; r < 18; ++r) EXPECT_EQ(row(r, kBankDrawn), 1) << r;
  EXPECT_EQ(row(18, kBankDrawn), 0);
  // The row given holds another bank: the rows of the bank found by name are written.
  call(FSMltSetDrawBank, {30, str(kNameText, "BIG"), 5});
  for (int32_t r = 6; r < 18; ++r) EXPECT_EQ(row(r, kBankDrawn), 5) << r;
  EXPECT_EQ(row(30, kBankDrawn), 0);
  call(FSMltSetDrawBank, {0xFFFFFFFFu, str(kNameText, "SMALL"), 2});
  EXPECT_EQ(row(30, kBankDrawn), 2);
  EXPECT_EQ(row(31, kBankDrawn), 2);
  EXPECT_TRUE(doubles.calls_of("fs_error").empty());
  call(FSMltSetDrawBank, {84, str(kNameText, "END"), 1});
  EXPECT_EQ(row(85, kBankDrawn), 1);
  EXPECT_EQ(mem_read32(bank_info_row(86) + kBankDrawn), 0u);

  // Not loaded: a report only when the flag is set, and no row changes.
  const std::string before = test::guest_bytes(kBankInfo, kBankInfoRowCount * kBankInfoRowBytes);
  call(FSMltSetDrawBank, {0xFFFFFFFFu, str(kNameText, "NONE"), 0});
  EXPECT_TRUE(doubles.calls_of("fs_error").empty());
  call(FSMltSetDrawBank, {6, str(kNameText, "NONE"), 1});
  const auto reports = doubles.calls_of("fs_error");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].a[1], kDrawBankLine);
  EXPECT_EQ(reports[0].a[2], kMsgDrawBankTitle);
  EXPECT_EQ(reports[0].a[3], kMsgDrawBankFormat);
  EXPECT_EQ(reports[0].t[0], kNameText);
  EXPECT_EQ(test::guest_bytes(kBankInfo, kBankInfoRowCount * kBankInfoRowBytes), before);
}

// The wait for one file, with a pump that loads the file (or drops it) after a number of
// frames and a frame wait that counts vertical blanks.
class MltWaitFileTest : public MltQueriesTest {
 protected:
  void SetUp() override {
    MltQueriesTest::SetUp();
    doubles.stub("FileSoundServer", [this](Ctx*, test::RecordedCall&) {
      if (++frames_ != arrive_after_) return;
      mem_write8(que_entry(0) + kName, 0);
      if (load_to_ >= 0) bank(load_to_, "ROOM", 2, true, 5);
    });
    doubles.stub("sceGsSyncV", [](Ctx*, test::RecordedCall&) { ga_main_timer = ga_main_timer + 1; });
    doubles.stub("tiVibrationTimer", 0);
    ga_main_timer = 500;
  }
  int frames_ = 0;
  int arrive_after_ = 0;
  int32_t load_to_ = -1;
};

TEST_F(MltWaitFileTest, AQueuedFileArrivesAfterItsFramesWithTheTimerKept) {
  struct Case {
    int32_t bank;
    bool named;
    int32_t queued_for;
  };
  for (const Case& c : {Case{-1, true, -1}, {20, true, 20}, {20, true, -1}, {20, false, 20}}) {
    SCOPED_TRACE(std::to_string(c.bank) + (c.named ? " named" : " no name"));
    call(SceneEndBank, {0, 86});
    doubles.clear_calls();
    frames_ = 0;
    arrive_after_ = 4;
    load_to_ = 20;
    entry(0, "ROOM", c.queued_for, 5);
    const uint32_t n = c.named ? str(kNameText, "ROOM") : 0;
    EXPECT_EQ(call(FSMltLoadEndWaitFile, {static_cast<uint32_t>(c.bank), n}), 20);
    EXPECT_EQ(frames_, 4);
    EXPECT_EQ(ga_main_timer.get(), 500);
    EXPECT_EQ(doubles.calls_of("sceGsSyncV").size(), 4u);
    EXPECT_EQ(doubles.calls_of("sceGsSyncV")[0].a[0], 0u);
    EXPECT_TRUE(doubles.calls_of("tiVibrationTimer").empty());
    EXPECT_TRUE(doubles.calls_of("fs_error").empty());
  }
}

TEST_F(MltWaitFileTest, EachCyclePumpsThenWaitsThenRunsTheVibrationTimer) {
  entry(0, "ROOM", 20, 5);
  arrive_after_ = 2;
  load_to_ = 20;
  mem_write8(kVibTimer, 1);
  EXPECT_EQ(call(FSMltLoadEndWaitFile, {20, str(kNameText, "ROOM")}), 20);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"FileSoundServer", "sceGsSyncV", "tiVibrationTimer",
                                                       "FileSoundServer", "sceGsSyncV", "tiVibrationTimer"}));
}

TEST_F(MltWaitFileTest, AFileThatIsNowhereIsReportedAtOnce) {
  EXPECT_EQ(call(FSMltLoadEndWaitFile, {static_cast<uint32_t>(-1), str(kNameText, "NONE")}), 0);
  EXPECT_EQ(call(FSMltLoadEndWaitFile, {20, str(kNameText2, "NONE")}), 0);
  const auto r = doubles.calls_of("fs_error");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].a[1], kWaitFileLine);
  EXPECT_EQ(r[0].a[2], kMsgWaitFileTitle);
  EXPECT_EQ(r[0].a[3], kMsgWaitFileFormat);
  EXPECT_EQ(r[0].t[0], kNameText);
  EXPECT_EQ(r[1].a[1], kWaitFileBankLine);
  EXPECT_EQ(r[1].a[2], kMsgWaitFileTitle);
  EXPECT_EQ(r[1].a[3], kMsgWaitFileBankFormat);
  EXPECT_EQ(r[1].t[0], kNameText2);
  EXPECT_EQ(r[1].t[1], 20u);
  EXPECT_EQ(frames_, 0);
  EXPECT_EQ(ga_main_timer.get(), 500);

  // Loaded into another bank than the one given: the wait ends when it leaves the queue,
  // with the frames it took left on the timer.
  entry(0, "ROOM", -1, 5);
  arrive_after_ = 3;
  load_to_ = 40;
  EXPECT_EQ(call(FSMltLoadEndWaitFile, {20, str(kNameText, "ROOM")}), 0);
  EXPECT_EQ(frames_, 3);
  EXPECT_EQ(ga_main_timer.get(), 503);
}

TEST_F(MltWaitFileTest, ABankThatNoRequestTargetsEndsTheWaitWithoutAReport) {
  // A free entry that still names the bank is no request.
  entry(0, "", 20, 5);
  entry(1, "ELSE", 21, 6);
  EXPECT_EQ(call(FSMltLoadEndWaitFile, {20, 0}), -1);
  EXPECT_EQ(frames_, 0);
  EXPECT_TRUE(doubles.calls_of("fs_error").empty());
  // A loaded bank is the answer for any name when none is given.
  bank(20, "ANY", 1, true, 5);
  EXPECT_EQ(call(FSMltLoadEndWaitFile, {20, 0}), 20);
}

// A file whose request stays in the queue for ever (its load never progresses, as damaged data
// can make it) ends its wait with the frame's share, as a file that left the queue without
// arriving: reported and 0 with a name, -1 for a bank; the share is what ends it. A file that
// arrives within the share is waited for as before.
TEST_F(MltWaitFileTest, AWaitThatNeverEndsStopsWithTheFramesShare) {
  test::LogCapture log;
  constexpr uint64_t kShareRounds = 5000;
  struct Case {
    int32_t bank;
    bool named;
    int arrive_after;
    int32_t result;
  };
  for (const Case& c : {Case{-1, true, 0, 0}, {20, true, 0, 0}, {20, false, 0, -1}, {20, true, 4000, 20}}) {
    SCOPED_TRACE(testing::Message() << c.bank << (c.named ? " named" : " no name") << " " << c.arrive_after);
    call(SceneEndBank, {0, 86});
    doubles.clear_calls();
    frames_ = 0;
    arrive_after_ = c.arrive_after;
    load_to_ = 20;
    entry(0, "ROOM", 20, 5);
    work_share_open(kShareRounds * kLoadWaitFileRoundUnits);
    const uint32_t n = c.named ? str(kNameText, "ROOM") : 0;
    EXPECT_EQ(call(FSMltLoadEndWaitFile, {static_cast<uint32_t>(c.bank), n}), c.result);
    if (c.arrive_after == 0) {
      // The rounds' own takes and their name comparisons' spend it: no more rounds than the
      // share gives the rounds alone.
      EXPECT_LE(frames_, static_cast<int>(kShareRounds));
      EXPECT_GT(frames_, static_cast<int>(kShareRounds / 2));
      EXPECT_TRUE(work_share_spent());
      EXPECT_EQ(doubles.calls_of("fs_error").size(), c.named ? 1u : 0u);
    } else {
      EXPECT_EQ(frames_, c.arrive_after);
      EXPECT_FALSE(work_share_spent());
      EXPECT_TRUE(doubles.calls_of("fs_error").empty());
    }
    work_share_reset_for_tests();
  }
  EXPECT_EQ(log.count("ended with the frame's share of work"), 3);
}

// Cancellation with the real multi-loader over doubles of the sector loader.
class MltCancelTest : public MltQueriesTest {
 protected:
  static constexpr uint32_t kFh = 5;
  void SetUp() override {
    MltQueriesTest::SetUp();
    gGlobalBankArea.set(0x00400000);
    for (GuestAddr t : {kDirResidentText, kDirSceneText, kDirCharacterText}) test::put_guest_string(t, "\\DATA\\");
    doubles.stub("FlReqClose", 0);
    call(FSMltInit);
    doubles.stub("FlReqOpen", kFh);
    doubles.stub("FlIsExecute", 1);  // the first sector never arrives
    doubles.stub("FlReqRead", 0);
    for (const char* n : {"scene_init", "scene_end", "BuildMatrixTree", "SSLoadSEfromLoadPoint"}) doubles.stub(n, 0);
  }
  int32_t load(const std::string& n, int32_t bank, int32_t rows) {
    return call(FSMltLoad, {str(kNameText, n), 1, static_cast<uint32_t>(bank), static_cast<uint32_t>(rows)});
  }
};

TEST_F(MltCancelTest, CancellingTheHeadDuringAReadFreesItsRowsAndStartsTheNext) {
  load("S0101", 10, 3);
  load("S0202", 20, 1);
  for (int k = 0; k < 4; ++k) call(FSMltLoadProc);
  ASSERT_EQ(Phase.get(), 4);
  ASSERT_EQ(FH.get(), static_cast<int32_t>(kFh));
  ASSERT_EQ(row(10, kBankState), -1);
  ASSERT_EQ(row(12, kBankState), -3);
  const uint32_t data11 = mem_read32(bank_info_row(11) + kBankDataAddress);
  doubles.clear_calls();

  call(FSMltLoadCancelIdxQue, {0});
  const auto closes = doubles.calls_of("FlReqClose");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].a[0], kFh);
  EXPECT_EQ(FH.get(), 0);
  EXPECT_EQ(mem_read8(kOpenFile), 0u);
  EXPECT_EQ(Phase.get(), 0);
  for (int32_t r = 10; r < 13; ++r) {
    for (uint32_t f : {kBankState, kBankRows, kBankDrawn, kBankHandle, kBankFlags}) EXPECT_EQ(row(r, f), 0) << r << " " << f;
    EXPECT_EQ(mem_read8(bank_info_row(r) + kBankName), 0u);
    EXPECT_EQ(row(r, kBankKind), 1);  // kind and data slot stay
  }
  EXPECT_EQ(mem_read32(bank_info_row(11) + kBankDataAddress), data11);
  EXPECT_EQ(name(0), "S0202");
  EXPECT_EQ(name(1), "");

  // The next step starts on the new head from phase 0.
  doubles.clear_calls();
  call(FSMltLoadProc);
  EXPECT_EQ(Phase.get(), 2);
  EXPECT_EQ(row(20, kBankState), -1);
  EXPECT_EQ(test::guest_bytes(bank_info_row(20) + kBankName, 6), std::string("S0202\0", 6));
}

TEST_F(MltCancelTest, CancellingAHeadWhoseBankIsLoadedOrUnknownLeavesTheTable) {
  bank(10, "S0101", 2, true, 3);
  entry(0, "S0101", 10, 3);
  entry(1, "HDR", -1, 4);
  const std::string before = test::guest_bytes(kBankInfo, kBankInfoRowCount * kBankInfoRowBytes);
  Phase.set(12);
  call(FSMltLoadCancelIdxQue, {0});
  EXPECT_EQ(Phase.get(), 0);
  EXPECT_EQ(name(0), "HDR");
  Phase.set(4);
  call(FSMltLoadCancelIdxQue, {0});
  EXPECT_EQ(test::guest_bytes(kBankInfo, kBankInfoRowCount * kBankInfoRowBytes), before);
  EXPECT_TRUE(doubles.calls_of("FlReqClose").empty());  // no file was open
}

TEST_F(MltCancelTest, CancellingAnIndexMovesTheTailUp) {
  for (uint32_t i = 0; i < kFQueEntries; ++i) entry(i, numbered("E", i), 30, static_cast<int32_t>(100 + i));
  Phase.set(7);
  const std::string head = test::guest_bytes(kFQue, (kFQueEntries - 1) * kBytes);
  call(FSMltLoadCancelIdxQue, {19});
  EXPECT_EQ(test::guest_bytes(kFQue, (kFQueEntries - 1) * kBytes), head);
  EXPECT_EQ(name(19), "");
  EXPECT_EQ(Phase.get(), 7);

  call(FSMltLoadCancelIdxQue, {3});
  EXPECT_EQ(name(2), "E2");
  EXPECT_EQ(name(3), "E4");
  EXPECT_EQ(static_cast<int32_t>(mem_read32(que_entry(3) + kHandle)), 104);
  EXPECT_EQ(name(17), "E18");
  EXPECT_EQ(name(18), "");
  EXPECT_EQ(name(19), "");
  EXPECT_EQ(Phase.get(), 7);

  // Indexes outside the queue change nothing.
  test::LogCapture log;
  const std::string all = test::guest_bytes(kFQue, kFQueEntries * kBytes);
  for (int32_t i : {20, -1, 1000}) call(FSMltLoadCancelIdxQue, {static_cast<uint32_t>(i)});
  EXPECT_EQ(test::guest_bytes(kFQue, kFQueEntries * kBytes), all);
  EXPECT_EQ(log.count("no queue entry"), 3);
}

TEST_F(MltCancelTest, CancellingByNameLooksPastTheHeadInUpperCase) {
  entry(0, "HEAD.BNK", 10, 1);
  entry(1, "A.BNK", 20, 2);
  entry(2, "B.BNK", 30, 3);
  entry(3, "B.BNK", 40, 4);
  call(FSMltLoadCancelQue, {str(kNameText, "b.bnk")});
  EXPECT_EQ(name(2), "B.BNK");
  EXPECT_EQ(static_cast<int32_t>(mem_read32(que_entry(2) + kHandle)), 4);
  EXPECT_EQ(test::guest_bytes(kNameText, 6), std::string("b.bnk\0", 6));  // the caller's text stays
  const std::string all = test::guest_bytes(kFQue, kFQueEntries * kBytes);
  call(FSMltLoadCancelQue, {str(kNameText, "head.bnk")});
  call(FSMltLoadCancelQue, {str(kNameText, "NONE")});
  // A name longer than the copy is cut and matches nothing.
  test::LogCapture log;
  call(FSMltLoadCancelQue, {str(kNameText, std::string(100, 'a'))});
  EXPECT_EQ(test::guest_bytes(kFQue, kFQueEntries * kBytes), all);
  EXPECT_EQ(log.count("cut to 63 characters"), 1);
}

}  // namespace
}  // namespace gm3::game
