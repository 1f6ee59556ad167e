/*
 * Checks the request loader end to end against a small disc image made in memory: a request is
 * opened, the loader is stepped one call at a time, and the slot's words, the recorded calls and
 * the bytes that reach guest memory are compared. The size query and the sector read are recorded
 * and then passed on to their runtime versions, so data really moves. Slots, the served index, the
 * handle counter and the state table are shared guest state, so the number and order of loader
 * calls in a test matter. Several tests set that state by hand to reach waits, refusals and states
 * without a step.
 */
#include <gtest/gtest.h>

#include "runtime/core/dispatcher.h"
#include "tests/support/file_disc.h"
#include "tests/support/file_loading_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace gm3::game {
namespace {

using namespace fl_request;
using test::PackEntry;
using test::pattern;

constexpr uint32_t kDest = 0x00400000;
constexpr uint32_t kNames = 0x00100000;

// Holds the disc contents and the doubles. A test calls open_disc or opens a disc itself, then
// opens requests and steps the loader with proc.
class FileRequestTest : public test::FileLoadingTest {
 protected:
  void SetUp() override {
    FileLoadingTest::SetUp();
    // The query's ninth argument does not fit the registers and goes on the guest stack, so the
    // word at sp is saved here, while the call is being made.
    doubles.stub("sceSifCallRpc", [](Ctx* c, test::RecordedCall& r) {
      r.extra = {mem_read32(c->sp())};
      hle_sceSifCallRpc(c);
    });
    doubles.stub("sceCdRead", [](Ctx* c, test::RecordedCall&) { hle_sceCdRead(c); });
    // The break is answered without a drive; the tests just count how often it was asked for.
    doubles.stub("sceCdBreak", 1);
  }
  // A larger gap_after lengthens the image, for tests that read at high sector numbers.
  void open_disc(uint32_t gap_after = 0) {
    disc.add("PACK.TBL", test::pack_table_file(entries));
    disc.add("PACK.BIN", pack);
    disc.add("DATA/PLAIN.BIN", plain, gap_after);
    ASSERT_TRUE(disc.open());
    call(FlInit);
    ASSERT_EQ(gNumFlPackFiles.get(), 3);
  }
  // An empty dir is passed as address 0, which makes FlReqOpen take its own empty directory text.
  // The name lies 0x100 bytes on, so the two texts do not overlap.
  uint32_t open(const std::string& dir, const std::string& name) {
    const uint32_t d = dir.empty() ? 0 : str(kNames, dir);
    return static_cast<uint32_t>(call(FlReqOpen, {d, str(kNames + 0x100, name)}));
  }
  // Looks the handle up afresh, because closing a request clears its slot. Use it with an open
  // handle: an unknown one gives 0, and 0 itself would match a free slot.
  GuestAddr slot_of(uint32_t handle) const {
    for (uint32_t i = 0; i < kRequestSlots; ++i) {
      if (mem_read32(request_slot(i) + kHandle) == handle) return request_slot(i);
    }
    return 0;
  }
  int16_t state(uint32_t handle) const { return static_cast<int16_t>(mem_read16(slot_of(handle) + kState)); }
  size_t rpcs() const { return doubles.calls_of("sceSifCallRpc").size(); }
  std::vector<test::RecordedCall> reads() const { return doubles.calls_of("sceCdRead"); }
  // Runs the loader until the handle's read is done (at most n calls).
  void finish(uint32_t handle, int n = 20) {
    // An unknown handle answers -1 and also stops the loop. Reaching n calls is not reported, so
    // the test must check the result itself.
    for (int k = 0; k < n && call(FlIsExecute, {handle}) == 1; ++k) proc();
  }

  // Each entry starts on a sector: 3000 + 1096 = 4096 bytes fill sectors 1 and 2, which puts the
  // third entry at sector 3, byte 6144. The whole pack is 8192 bytes.
  std::string pack = pattern(2048, 1) + pattern(3000, 2) + std::string(1096, '\0') + pattern(2048, 3);
  std::string plain = pattern(5000, 4);
  // Name, size in bytes, first sector and number of sectors, matching the layout of pack above.
  std::vector<PackEntry> entries = {{"A.BIN", 2048, 0, 1}, {"B.BIN", 3000, 1, 2}, {"C.BIN", 2048, 3, 1}};
  test::FileDisc disc;
};

// The table already gives the size, so the first step goes from state 1 straight to 4. The
// lower-case name is found because FlReqOpen upper-cases it before the search.
TEST_F(FileRequestTest, APackedOpenIsIdleAfterOneCallWithoutAQuery) {
  open_disc();
  const uint32_t h = open("", "b.bin");
  EXPECT_EQ(h, 1u);
  const GuestAddr s = slot_of(h);
  EXPECT_EQ(mem_read32(s + kFlags), kOpenPending);
  EXPECT_EQ(mem_read32(s + kPackIndex), 1u);
  EXPECT_EQ(mem_read32(s + kSize), 3000u);
  // An empty path marks a packed request; the idle step later uses this to skip the resolve step.
  EXPECT_EQ(mem_read8(s + kPath), 0);
  proc();
  EXPECT_EQ(state(h), 4);
  EXPECT_EQ(mem_read32(s + kFlags), 0u);
  EXPECT_EQ(rpcs(), 0u);
  EXPECT_EQ(call(FlIsExecute, {h}), 0);
}

// The read is queued while the open is still pending. Both flags then stand together, and the idle
// step finds the read waiting as soon as the size is known.
TEST_F(FileRequestTest, APlainOpenAsksOnceOverTwoCallsAndAReadQueuedAtOnceFollows) {
  open_disc();
  const uint32_t h = open("data/", "plain.bin");
  const GuestAddr s = slot_of(h);
  EXPECT_EQ(test::guest_bytes(s + kPath, 18), std::string("\\DATA\\PLAIN.BIN;1\0", 18));
  EXPECT_EQ(static_cast<int32_t>(mem_read32(s + kSize)), -1);
  ASSERT_EQ(call(FlReqRead, {h, kDest, 0xFFFFFFFF, 0xFFFFFFFF}), 0);
  proc();
  EXPECT_EQ(state(h), 2);
  EXPECT_EQ(rpcs(), 0u);
  proc();
  EXPECT_EQ(state(h), 3);
  ASSERT_EQ(rpcs(), 1u);
  const auto rpc = doubles.calls_of("sceSifCallRpc")[0];
  EXPECT_EQ(rpc.a[0], kSCDFileServer);
  EXPECT_EQ(rpc.a[1], kFileServerId);
  EXPECT_EQ(rpc.a[2], 1u);
  EXPECT_EQ(rpc.a[3], kFileNameToIOP);
  EXPECT_EQ(rpc.t[0], 64u);
  EXPECT_EQ(rpc.t[1], kValIOPGetFileLen);
  EXPECT_EQ(rpc.t[2], 16u);
  EXPECT_EQ(rpc.t[3], 0u);
  // The end argument, taken from the guest stack by the double.
  EXPECT_EQ(rpc.extra[0], 0u);
  proc();  // the reply, and the read issued in the same call
  EXPECT_EQ(state(h), 13);
  ASSERT_EQ(reads().size(), 1u);
  EXPECT_EQ(reads()[0].a[0], disc.lsn("DATA/PLAIN.BIN"));
  EXPECT_EQ(reads()[0].a[1], 3u);  // (5000 + 2047) / 2048
  // The drive is given the uncached view of the buffer; the completion step then syncs the data
  // cache over the same range.
  EXPECT_EQ(reads()[0].a[2], kDest | 0x20000000u);
  EXPECT_EQ(reads()[0].a[3], kCdMode_230);
  // One call completes the transfer (state 13 to 20) and one finishes the request (20 to 4), which
  // moves the position from 0 to 3.
  proc(2);
  EXPECT_EQ(state(h), 4);
  EXPECT_EQ(call(FlIsExecute, {h}), 0);
  EXPECT_EQ(mem_read32(s + kPosition), 3u);
  EXPECT_EQ(test::guest_bytes(kDest, 5000), plain);
  EXPECT_EQ(rpcs(), 1u);

  // The position is at the end now: a second whole-file read reads nothing.
  ASSERT_EQ(call(FlReqRead, {h, kDest + 0x10000, 0xFFFFFFFF, 0xFFFFFFFF}), 0);
  finish(h);
  ASSERT_EQ(reads().size(), 2u);
  // Three sectors in the file less position 3 leaves 0. The read is still issued with that count,
  // so the request ends in the usual way.
  EXPECT_EQ(reads()[1].a[1], 0u);
  EXPECT_EQ(mem_read32(kDest + 0x10000), 0u);
}

TEST_F(FileRequestTest, APackedReadCountsFromItsEntrysStart) {
  open_disc(1100);  // the image reaches past sector 1006
  // The entry's start is used as a disc sector as it stands, so moving it to 1000 makes a read
  // from sector 5 begin at 1005.
  mem_write32(pack_entry(1) + fl_pack_entry::kStartSector, 1000);
  const uint32_t h = open("", "B.BIN");
  ASSERT_EQ(call(FlReqRead, {h, kDest, 5, 2}), 0);
  EXPECT_EQ(mem_read32(slot_of(h) + kReadSector), 1005u);
  EXPECT_EQ(mem_read32(slot_of(h) + kFileSector), 1000u);
  finish(h);
  ASSERT_EQ(reads().size(), 1u);
  EXPECT_EQ(reads()[0].a[0], 1005u);
  EXPECT_EQ(reads()[0].a[1], 2u);
  // The start replaces the position at the request (5), and the finished read adds its count: 5 +
  // 2 = 7.
  EXPECT_EQ(mem_read32(slot_of(h) + kPosition), 7u);

  // From the position to the end of the entry: 2 - 7 sectors, an empty read.
  ASSERT_EQ(call(FlReqRead, {h, kDest, 0xFFFFFFFF, 0xFFFFFFFF}), 0);
  finish(h);
  // The count comes out as 2 - 7 = -5, and the set-up step turns it into 0; the position therefore
  // stays at 7.
  EXPECT_EQ(reads().back().a[1], 0u);
  EXPECT_EQ(mem_read32(slot_of(h) + kPosition), 7u);
}

TEST_F(FileRequestTest, TwentySlotsHandlesAndTheTurnsOfIdleSlots) {
  open_disc();
  std::vector<uint32_t> handles;
  for (int i = 0; i < 20; ++i) handles.push_back(open("", "a.bin"));
  for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(handles[i], i + 1);
  // A refused open takes no number from the handle counter, which is why the next good open gets
  // 21 and not 22.
  EXPECT_EQ(open("", "c.bin"), 0u);
  EXPECT_EQ(printed_count("no free request slot for c.bin"), 1);
  call(FlReqClose, {handles[6]});
  EXPECT_EQ(open("", "c.bin"), 21u);
  EXPECT_EQ(slot_of(21), request_slot(6));

  for (uint32_t h : handles) {
    // Handle 20 stays open in the last slot, 19, so that the turn has to wrap round to slot 0.
    if (h != 20) call(FlReqClose, {h});
  }
  call(FlReqClose, {21});
  IR = 19;
  proc();  // open
  EXPECT_EQ(state(20), 4);
  proc();  // nothing to read
  EXPECT_EQ(state(20), 5);
  EXPECT_EQ(IR.get(), 19);
  proc();  // hands on
  EXPECT_EQ(state(20), 4);
  EXPECT_EQ(IR.get(), 0);
  EXPECT_EQ(call(GetNowReadIdx), -1);
}

TEST_F(FileRequestTest, AProcessIndexOutsideTheSlotTableOpensNothing) {
  // FlSetProcessIndex answers a slot of its table or -1; any other answer is no free slot,
  // and nothing past the table is written.
  open_disc();
  const GuestAddr past = request_slot(kRequestSlots);
  // Fills the memory just past the table with a marker, so that a write one slot too far would
  // show.
  for (uint32_t k = 0; k < kBytes; ++k) mem_write8(past + k, 0x5A);
  for (int32_t index : {static_cast<int32_t>(kRequestSlots), 0x7FFFFFFF}) {
    doubles.stub("FlSetProcessIndex", static_cast<uint32_t>(index));
    EXPECT_EQ(open("", "a.bin"), 0u);
  }
  EXPECT_EQ(printed_count("no free request slot for a.bin"), 2);
  for (uint32_t k = 0; k < kBytes; ++k) EXPECT_EQ(mem_read8(past + k), 0x5Au) << k;
}

// The issue step holds back while the stream flag or the disc-busy word is set. It leaves the slot
// in state 12, so each later call tries again.
TEST_F(FileRequestTest, ASectorReadWaitsForTheStreamAndTheSoundDriver) {
  open_disc();
  const uint32_t h = open("", "a.bin");
  ASSERT_EQ(call(FlReqRead, {h, kDest, 0xFFFFFFFF, 0xFFFFFFFF}), 0);
  proc();  // the open
  gADSOpenSync = 1;
  proc(3);
  EXPECT_EQ(state(h), 12);
  // A read that is held back still counts as the one being served, because its pending flag is
  // set.
  EXPECT_EQ(call(GetNowReadIdx), 0);
  gADSOpenSync = 0;
  mem_write32(kStatusBlock + kEEStatDiscBusy, 1);
  proc(3);
  EXPECT_EQ(state(h), 12);
  EXPECT_TRUE(reads().empty());
  mem_write32(kStatusBlock + kEEStatDiscBusy, 0);
  proc();
  EXPECT_EQ(state(h), 13);
  finish(h);
  EXPECT_EQ(test::guest_bytes(kDest, 2048), pack.substr(0, 2048));
}

TEST_F(FileRequestTest, WholeFilesLoadAndTheirLengthsAreKnown) {
  open_disc();
  EXPECT_EQ(call(FlLoad, {str(0x00100400, "data/"), str(0x00100500, "plain.bin"), kDest}), 5000);
  EXPECT_EQ(test::guest_bytes(kDest, 5000), plain);
  EXPECT_EQ(call(FlLoad, {0, str(0x00100500, "c.bin"), kDest + 0x10000}), 2048);
  EXPECT_EQ(test::guest_bytes(kDest + 0x10000, 2048), pack.substr(6144, 2048));
  // FlLoad closes its request before it returns, so no slot may still hold a handle.
  for (uint32_t i = 0; i < kRequestSlots; ++i) EXPECT_EQ(mem_read32(request_slot(i) + kHandle), 0u);

  struct Case {
    std::string dir, name;
    uint32_t use_pack;
    int32_t want;
  };
  // With use_pack 0 the packed b.bin is looked for on the disc itself and is missing, while a name
  // not in the pack falls through to the disc even with use_pack 1. A path with a colon keeps its
  // device, and what follows the colon is upper-cased.
  for (const Case& c : {Case{"", "b.bin", 1, 3000}, {"", "b.bin", 0, -1}, {"data/", "plain.bin", 0, 5000},
                        {"", "data/plain.bin", 1, 5000}, {"cdrom0:", "\\data/plain.bin", 0, 5000},
                        {"", "cdrom0:\\data\\plain.bin", 0, 5000}, {"", "pack.bin", 0, 8192}}) {
    const uint32_t dir = c.dir.empty() ? 0 : str(0x00100400, c.dir);
    EXPECT_EQ(call(FlGetLen, {dir, str(0x00100500, c.name), c.use_pack}), c.want) << c.dir << c.name;
  }
  EXPECT_EQ(printed_count("cannot open cdrom0:\\B.BIN;1"), 1);
}

TEST_F(FileRequestTest, AFileNotOnTheDiscReadsNothing) {
  open_disc();
  test::LogCapture log;
  std::string before = test::guest_bytes(kDest, 4096);
  EXPECT_EQ(call(FlLoad, {0, str(0x00100500, "none.bin"), kDest}), -1);
  EXPECT_EQ(log.count("file loader: \\NONE.BIN;1 is not on the disc"), 1);
  // Even an explicit count reads no sector of the disc.
  const uint32_t h = open("", "none.bin");
  // The missing file has size -1 and first sector 0, so a read of 2 sectors from 0 would fetch the
  // start of the disc; the set-up step makes the count 0 instead.
  ASSERT_EQ(call(FlReqRead, {h, kDest, 0, 2}), 0);
  finish(h);
  for (const auto& r : reads()) EXPECT_EQ(r.a[1], 0u);
  EXPECT_EQ(test::guest_bytes(kDest, 4096), before);
}

TEST_F(FileRequestTest, AMissingFileOnADiscFolderEndsItsLoad) {
  test::TempDir dir;
  dir.write("DATA/PLAIN.BIN", plain);
  ASSERT_TRUE(disc_open(dir.str()));
  EXPECT_EQ(call(FlLoad, {0, str(0x00100500, "none.bin"), kDest}), -1);
  // The failed load must have given up its slot and its turn, or this one could not finish.
  EXPECT_EQ(call(FlLoad, {str(0x00100400, "data/"), str(0x00100500, "plain.bin"), kDest}), 5000);
  EXPECT_EQ(test::guest_bytes(kDest, 5000), plain);
}

TEST_F(FileRequestTest, ANegativeCountReadsNothing) {
  open_disc();
  // Directory and name are joined with no separator added, so the slash may belong to either one;
  // it becomes a backslash in the path.
  const uint32_t h = open("data", "/plain.bin");
  ASSERT_EQ(call(FlReqRead, {h, kDest, 10, 0xFFFFFFFF}), 0);  // 3 - 10 sectors
  finish(h);
  ASSERT_EQ(reads().size(), 1u);
  EXPECT_EQ(reads()[0].a[1], 0u);
  EXPECT_EQ(mem_read32(kDest), 0u);
  // The position keeps the requested start, 10, and the empty read adds 0.
  EXPECT_EQ(mem_read32(slot_of(h) + kPosition), 10u);
}

TEST_F(FileRequestTest, NamesThatDoNotFitAreRefused) {
  open_disc();
  test::LogCapture log;
  // 64 characters leave no room for the end byte in the 64-byte work buffer, so the name is
  // refused before any search.
  EXPECT_EQ(open("", std::string(64, 'N')), 0u);
  EXPECT_EQ(open("", std::string(63, 'N')), 0u);  // the name fits, its path does not
  // 40 + 14 + 2 = 56 characters fit the work buffer, but with the leading backslash they are too
  // long for the slot's path field.
  EXPECT_EQ(open(std::string(40, 'D'), std::string(14, 'N')), 0u);
  EXPECT_NE(open(std::string(20, 'D'), std::string(30, 'N')), 0u);  // 1 + 50 + 2 characters fit
  EXPECT_EQ(log.count("does not fit"), 3);
  for (uint32_t i = 0; i < kRequestSlots; ++i) {
    const GuestAddr s = request_slot(i);
    if (mem_read32(s + kHandle) != 0) {
      // The path's 53 characters fill bytes 0 to 52, so its end byte is at 53.
      EXPECT_EQ(test::guest_bytes(s + kPath + 53, 1), std::string(1, '\0'));
    }
  }
}

TEST_F(FileRequestTest, ARefusedSectorReadIsTriedAgainAndReportedOnce) {
  open_disc();
  const uint32_t h = open("data/", "plain.bin");
  // Cuts the image 100 bytes into the file's first sector: the file can still be found, but its
  // sectors cannot be read.
  ASSERT_TRUE(disc.reopen_truncated(static_cast<size_t>(disc.lsn("DATA/PLAIN.BIN")) * 2048 + 100));
  test::LogCapture log;
  ASSERT_EQ(call(FlReqRead, {h, kDest, 0xFFFFFFFF, 0xFFFFFFFF}), 0);
  // The third call takes the size reply and issues the first read; with the 400 calls after it
  // that makes 401 refusals. The report comes at exactly the 300th in a row, hence once.
  proc(3 + 400);
  EXPECT_EQ(state(h), 12);
  EXPECT_EQ(reads().size(), 401u);
  const uint32_t lsn = disc.lsn("DATA/PLAIN.BIN");
  EXPECT_EQ(log.count("file loader: the disc keeps refusing \\DATA\\PLAIN.BIN;1, sectors " + std::to_string(lsn) +
                      " to " + std::to_string(lsn + 2)),
            1);
}

TEST_F(FileRequestTest, UnknownHandlesAreReported) {
  open_disc();
  EXPECT_EQ(call(FlReqRead, {99, kDest, 0, 1}), -1);
  // Free slots hold handle 0, so the lookup must turn 0 away or it would match one of them.
  EXPECT_EQ(call(FlIsExecute, {0}), -1);
  call(FlReqClose, {99});
  EXPECT_EQ(printed_count("read: unknown handle 99"), 1);
  EXPECT_EQ(printed_count("execute: unknown handle 0"), 1);
  EXPECT_EQ(printed_count("close: unknown handle 99"), 1);
}

TEST_F(FileRequestTest, ClosingTheServedSlotDuringAReadStopsTheDrive) {
  open_disc();
  const uint32_t h = open("", "a.bin");
  call(FlReqRead, {h, kDest, 0, 1});
  // Holds the read at state 12. The break depends on the slot being the served one with work
  // pending, not on a sector read having been issued.
  gADSOpenSync = 1;
  proc(2);
  EXPECT_EQ(state(h), 12);
  call(FlReqClose, {h});
  EXPECT_EQ(doubles.calls_of("sceCdBreak").size(), 1u);
  EXPECT_EQ(test::guest_bytes(request_slot(0), kBytes), std::string(kBytes, '\0'));
  proc();
  // A closed idle slot stops nothing.
  const uint32_t h2 = open("", "a.bin");
  proc();
  // This slot is the served one too, but its open has finished and no read is queued, so there is
  // no work to break off.
  call(FlReqClose, {h2});
  EXPECT_EQ(doubles.calls_of("sceCdBreak").size(), 1u);
}

TEST_F(FileRequestTest, StateWordsOfOtherCodeGoToTheIndirectCall) {
  open_disc();
  bool ran = false;
  // Static storage lets the lambda below reach the flag without capturing it.
  static bool* seen = nullptr;
  seen = &ran;
  install_guest_function_table({{0x01880000, [](Ctx*) { *seen = true; }, "elsewhere"}});
  mem_write32(kFlProcStateTable + 4 * 7, 0x01880000);
  const uint32_t h = open("", "a.bin");
  mem_write16(slot_of(h) + kState, 7);
  proc();
  EXPECT_TRUE(ran);
  // Negative and large states have no step: the request ends as a failure at the idle state,
  // calling nothing, rather than hold the loader's turn.
  ran = false;
  test::LogCapture log;
  // 22 is the first value past the table. 0xFFFF and 0x8000 are -1 and -32768 as state words, and
  // turn into large unsigned numbers, so one comparison catches both ends.
  for (uint16_t st : {uint16_t{22}, uint16_t{0x7FFF}, uint16_t{0xFFFF}, uint16_t{0x8000}}) {
    // A new read sets the pending flag again. Without it the later rounds would end silently,
    // since the size is already -1 and an idle failure is not logged twice.
    ASSERT_EQ(call(FlReqRead, {h, kDest, 0xFFFFFFFF, 0xFFFFFFFF}), 0);
    mem_write16(slot_of(h) + kState, st);
    proc();
    EXPECT_EQ(mem_read16(slot_of(h) + kState), 4);
    EXPECT_EQ(call(FlIsExecute, {h}), 0);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(slot_of(h) + kSize)), -1);
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(log.count("has no step"), 4) << log.text();
  install_guest_tables({});
}

TEST_F(FileRequestTest, AStateThatNamesNoCodeEndsItsRequestAsAFailureAndTheLoaderGoesOn) {
  open_disc();
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  // A load whose size reply is left out fails, and its wait ends.
  mem_write32(kFlProcStateTable + 4 * 3, 0x0181000C);
  EXPECT_EQ(call(FlLoad, {str(0x00100400, "data/"), str(0x00100500, "plain.bin"), kDest}), -1);
  EXPECT_EQ(log.count("file loader: the request for \\DATA\\PLAIN.BIN;1 ends as a failure (the step of its state 3 is "
                      "left out)"),
            1)
      << log.text();
  // An idle file whose yield is left out ends, and hands the loader on: the next slot's read is
  // carried out.
  test::put_flproc_state_table();
  mem_write32(kFlProcStateTable + 4 * 5, 0x0181000C);
  const uint32_t idle = open("", "a.bin");
  proc();
  const uint32_t reading = open("", "b.bin");
  ASSERT_EQ(call(FlReqRead, {reading, kDest, 0xFFFFFFFF, 0xFFFFFFFF}), 0);
  // The idle slot is served first: it goes to state 5, ends there and passes the turn on, and then
  // the second slot's open and read are carried out.
  finish(reading);
  EXPECT_EQ(call(FlIsExecute, {reading}), 0);
  EXPECT_EQ(test::guest_bytes(kDest, 3000), pack.substr(2048, 3000));
  EXPECT_EQ(static_cast<int32_t>(mem_read32(slot_of(idle) + kSize)), -1);
  EXPECT_EQ(call(FlIsExecute, {idle}), 0);
  // A free slot holds no request: nothing is written there.
  call(FlReqClose, {idle});
  call(FlReqClose, {reading});
  // With all slots free the search answers 0, and that slot's state is 0, so the loader reaches
  // this entry for a slot without a request.
  mem_write32(kFlProcStateTable, 0x0181000C);
  IR = 0;
  proc();
  EXPECT_EQ(test::guest_bytes(request_slot(0), kBytes), std::string(kBytes, '\0'));
  EXPECT_EQ(log.count("where no code starts"), 1) << log.text();  // said once for the loader
  // One for the load and one for the idle file; the free slot adds none.
  EXPECT_EQ(log.count("ends as a failure"), 2) << log.text();
  reset_dispatcher_reports_for_tests();
}

}  // namespace
}  // namespace gm3::game
