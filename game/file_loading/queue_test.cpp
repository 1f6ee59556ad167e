/*
 * Drives the guest's file-load queue by writing entries straight into its guest memory, calling a
 * game routine, then reading the entries back. Recorded doubles replace the routines that the
 * tested one calls, so a test can check which ran, in what order and with which arguments. SetUp
 * gives the common ground: message texts, a canceller that really shifts the queue, and a known
 * handle count; a test needing other behaviour stubs the same name again. Recorded calls pile up
 * until clear_calls, so tests with several phases clear them in between.
 */
#include <gtest/gtest.h>

#include "game/file_loading/bank_info.h"
#include "game/main/heap.h"
#include "runtime/core/work_share.h"
#include "tests/support/file_loading_fixture.h"

namespace gm3::game {
namespace {

using namespace mlt_entry;
constexpr uint32_t kNameText = 0x00100000;

class MltQueueTest : public test::FileLoadingTest {
 protected:
  void SetUp() override {
    FileLoadingTest::SetUp();
    test::put_guest_string(kMsgResidentBankTitle, "resident bank");
    test::put_guest_string(kMsgResidentBankFormat, "%s bank %d");
    test::put_guest_string(kMsgQueueFullTitle, "queue full");
    test::put_guest_string(kMsgQueueFullFormat, "");
    // Cancelling an entry as the queries do: remove it, move the later ones up.
    doubles.stub("FSMltLoadCancelIdxQue", [](Ctx* c, test::RecordedCall&) {
      // Cancelling 1 of entries 0..3 puts 2 at 1 and 3 at 2. The loop stops one short because the
      // last entry has no successor to copy.
      for (uint32_t k = c->a0(); k + 1 < kFQueEntries; ++k) {
        for (uint32_t b = 0; b < kBytes; b += 4) mem_write32(que_entry(k) + b, mem_read32(que_entry(k + 1) + b));
      }
      // Without this a full queue would hold its last entry twice and never gain a free slot.
      for (uint32_t b = 0; b < kBytes; b += 4) mem_write32(que_entry(kFQueEntries - 1) + b, 0);
    });
    doubles.stub("fs_error", 0);
    // The count is advanced before use, so a test's first load gets 101.
    HandleCounter.set(100);
  }
  int32_t load(const std::string& name, int32_t kind, int32_t bank, int32_t rows) {
    str(kNameText, name);
    return call(FSMltLoad, {kNameText, static_cast<uint32_t>(kind), static_cast<uint32_t>(bank), static_cast<uint32_t>(rows)});
  }
  // Bypasses FSMltLoad: no handle is assigned, the count stays put and nothing is cancelled or
  // reordered.
  void entry(uint32_t i, const std::string& name, int32_t kind, int32_t bank = 10, int32_t rows = 1) {
    test::put_guest_string(que_entry(i) + kName, name);
    mem_write32(que_entry(i) + kKind, static_cast<uint32_t>(kind));
    mem_write32(que_entry(i) + kBank, static_cast<uint32_t>(bank));
    mem_write32(que_entry(i) + kRows, static_cast<uint32_t>(rows));
  }
  // The name ends at its first zero byte, so a cleared slot reads as "".
  std::string name(uint32_t i) { return test::guest_bytes(que_entry(i) + kName, 32).c_str(); }
  int32_t field(uint32_t i, uint32_t f) { return static_cast<int32_t>(mem_read32(que_entry(i) + f)); }
};

TEST_F(MltQueueTest, AResidentRequestTakesOneRowOfBankZeroAfterAReport) {
  EXPECT_EQ(load("G01", 0, 7, 4), 101);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"fs_error"}));
  EXPECT_EQ(doubles.calls()[0].a[2], kMsgResidentBankTitle);
  // The report's format arguments: the name's guest address and bank 7 as requested, before the
  // entry is forced to bank 0 and one row.
  EXPECT_EQ(doubles.calls()[0].t[0], kNameText);
  EXPECT_EQ(doubles.calls()[0].t[1], 7u);
  EXPECT_EQ(name(0), "G01");
  EXPECT_EQ(field(0, kBank), 0);
  EXPECT_EQ(field(0, kRows), 1);
  EXPECT_EQ(field(0, kHandle), 101);
  doubles.clear_calls();
  // Bank -1 needs no correction: nothing is reported and the entry keeps -1.
  load("G02", 0, -1, 0);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{}));
  EXPECT_EQ(field(1, kBank), -1);
}

// A cancel takes its entry out, so twenty cancels empty the queue; a canceller that leaves
// the entry in place is not asked again and again for ever.
TEST_F(MltQueueTest, AnEntryACancelLeavesIsCancelledNoMoreOftenThanTheQueueHasEntries) {
  reset_mlt_load_said();
  doubles.stub("FSMltLoadCancelIdxQue");  // leaves the entry where it is
  for (uint32_t i = 0; i < kFQueEntries; ++i) entry(i, "E" + std::to_string(i), 2, 10, 1);
  EXPECT_EQ(load("NEW", 2, 10, 1), -1);  // the queue stays full
  const auto cancels = doubles.calls_of("FSMltLoadCancelIdxQue");
  EXPECT_EQ(cancels.size(), kFQueEntries);
  // Nothing moves up, so the overlapping entry is found at index 0 each time.
  for (const auto& c : cancels) EXPECT_EQ(c.a[0], 0u);
  EXPECT_EQ(name(19), "E19");
  reset_mlt_load_said();
}

TEST_F(MltQueueTest, OverlappingRequestsAreCancelledButAHeadLoadingTheSameFileStays) {
  entry(0, "HEAD", 2, 30, 1);
  entry(1, "S10", 2, 10, 2);
  entry(2, "S12", 2, 12, 2);
  entry(3, "S20", 2, 20, 1);
  load("NEW", 2, 11, 2);  // meets 10..11 and 12..13
  // Cancelling S10 moves S12 down to index 1, so that index has to be looked at again; stepping on
  // to 2 would miss it.
  EXPECT_EQ(doubles.calls_of("FSMltLoadCancelIdxQue").size(), 2u);
  EXPECT_EQ(name(0), "HEAD");
  EXPECT_EQ(name(1), "S20");
  EXPECT_EQ(name(2), "NEW");
  doubles.clear_calls();
  load("HEAD", 2, 30, 1);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{}));
  // Same row as the head but another name: the head is cancelled and S20 moves to the front.
  load("OTHER", 2, 30, 1);
  EXPECT_EQ(name(0), "S20");
  doubles.clear_calls();
  // Bank -1 or zero rows covers nothing, so Y cancels no entry although S20 sits at its bank 20.
  load("X", 1, -1, 3);
  load("Y", 1, 20, 0);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{}));
}

TEST_F(MltQueueTest, ResidentRequestsGoAheadOfTheWaitingOthers) {
  const int kinds[] = {2, 0, 0, 1, 3};
  // Banks 40, 42, 44, 46 and 48, one row each, stay clear of each other and of the new request, so
  // only the ordering is tested.
  for (uint32_t i = 0; i < 5; ++i) entry(i, "E" + std::to_string(i), kinds[i], 40 + 2 * i);
  load("RES", 0, 1, 1);
  // RES goes behind the head, whatever the head's kind, and behind the residents already waiting,
  // so it lands at 3.
  const std::vector<std::string> want = {"E0", "E1", "E2", "RES", "E3", "E4", ""};
  for (uint32_t i = 0; i < want.size(); ++i) EXPECT_EQ(name(i), want[i]) << i;
  // E3's kind moved along with its name.
  EXPECT_EQ(field(4, kKind), 1);

  invoke(&ctx, memset, {kFQue, 0, kFQueEntries * kBytes});
  load("R0", 0, 0, 1);
  EXPECT_EQ(name(0), "R0");
  invoke(&ctx, memset, {kFQue, 0, kFQueEntries * kBytes});
  entry(0, "B", 3);
  load("R1", 0, 1, 1);
  EXPECT_EQ(name(1), "R1");
}

TEST_F(MltQueueTest, AFullQueueRefusesButTheHandleStillAdvances) {
  // Bank -1 with no rows overlaps nothing, so no cancel can free a slot.
  for (uint32_t i = 0; i < kFQueEntries; ++i) entry(i, "F" + std::to_string(i), 1, -1, 0);
  EXPECT_EQ(load("LATE", 1, -1, 0), -1);
  EXPECT_EQ(doubles.calls_of("fs_error").at(0).a[2], kMsgQueueFullTitle);
  EXPECT_EQ(name(19), "F19");
  invoke(&ctx, memset, {que_entry(19), 0, kBytes});
  // The refused LATE used up 101.
  EXPECT_EQ(load("NEXT", 1, -1, 0), 102);
}

TEST_F(MltQueueTest, HandlesSkipZero) {
  // Only zero is skipped: 0x7FFFFFFF steps to a negative handle, while 0xFFFFFFFF would wrap to 0
  // and gives 1.
  for (auto [before, after] : {std::pair<uint32_t, uint32_t>{0x7FFFFFFF, 0x80000000}, {0xFFFFFFFF, 1}}) {
    HandleCounter.set(static_cast<int32_t>(before));
    EXPECT_EQ(static_cast<uint32_t>(load("H", 1, -1, 0)), after);
  }
}

TEST_F(MltQueueTest, ALongNameIsCutTo31Characters) {
  load(std::string(40, 'n'), 1, -1, 0);
  // 31 characters and the terminator fill the 32-byte name.
  EXPECT_EQ(name(0), std::string(31, 'n'));
  EXPECT_EQ(field(0, kKind), 1);
}

TEST_F(MltQueueTest, InitGivesTheSlotsAndClearsEverything) {
  gGlobalBankArea.set(0x00800000);
  mem_write32(bank_info_row(3) + kBankState, 1);
  entry(0, "A", 1);
  Phase.set(7);
  FH.set(0x33);
  doubles.stub("FlReqClose", 0);
  call(FSMltInit);
  EXPECT_EQ(mem_read32(bank_info_row(3) + kBankState), 0u);
  EXPECT_EQ(mem_read32(bank_info_row(5) + kBankDataAddress), 0u);
  // Row 6 starts 0x10000 past the area and rows are 0x40000 apart, which puts row 85 at
  // 0x01BD0000.
  EXPECT_EQ(mem_read32(bank_info_row(6) + kBankDataAddress), 0x00810000u);
  EXPECT_EQ(mem_read32(bank_info_row(85) + kBankDataAddress), 0x00810000u + 79 * 0x40000u);
  EXPECT_EQ(name(0), "");
  EXPECT_EQ(Phase.get(), 0);
  EXPECT_EQ(FH.get(), 0);
  // The close must get the old handle, so it has to be read before FH is cleared.
  EXPECT_EQ(doubles.calls_of("FlReqClose").at(0).a[0], 0x33u);
}

TEST_F(MltQueueTest, WorkInitDropsRequestsAndDrawnFlagsThenInits) {
  doubles.stub("FSMltLoadEndWaitAll", 0);
  // Samples the drawn flag at the moment of the call; a read afterwards could not show that it was
  // cleared before the init.
  doubles.stub("FSMltInit", [](Ctx*, test::RecordedCall& r) { r.extra = {mem_read32(bank_info_row(40) + kBankDrawn)}; });
  for (uint32_t i = 0; i < kFQueEntries; ++i) entry(i, "F", 1);
  mem_write32(bank_info_row(40) + kBankDrawn, 1);
  sErrCount.set(4);
  call(FS_work_init);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"FSMltLoadEndWaitAll", "FSMltInit"}));
  EXPECT_EQ(doubles.calls()[1].extra[0], 0u);
  EXPECT_EQ(sErrCount.get(), 0);
  // Both doubles leave the queue alone, so the twenty entries were dropped by FS_work_init itself.
  EXPECT_EQ(call(FsIsQueExisting), 0);
  entry(0, "A", 1);
  EXPECT_EQ(call(FsIsQueExisting), 1);
  EXPECT_EQ(call(IsMltLoading), 1);
}

TEST_F(MltQueueTest, ThePumpsRunTheirStepsInOrder) {
  for (const char* n : {"FlProc", "FSMltLoadProc", "FSLoadProc", "SdProc", "SSProc"}) doubles.stub(n, 0);
  call(FileSoundServer);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"FlProc", "FSMltLoadProc", "FSLoadProc", "SdProc", "SSProc"}));
  doubles.clear_calls();
  call(FileSoundServer_DontMltLoad);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"FlProc", "FSLoadProc", "SdProc", "SSProc"}));
}

TEST_F(MltQueueTest, TheBlockingBodyTestsBeforeItsFirstPass) {
  for (const char* n : {"FlProc", "FSMltLoadProc", "FSLoadProc"}) doubles.stub(n, 0);
  doubles.stub("IsFSLoading", 0);
  call_game(&ctx, FSMltLoadEndWaitAllBody);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"IsFSLoading"}));
  // Two frames of work: the queue empties in the second step.
  entry(0, "A", 1);
  int steps = 0;
  doubles.stub("FSMltLoadProc", [&steps](Ctx*, test::RecordedCall&) {
    // A zero first name byte marks the entry free, which is what lets the wait end.
    if (++steps == 2) mem_write8(que_entry(0) + kName, 0);
  });
  doubles.clear_calls();
  call_game(&ctx, FSMltLoadEndWaitAllBody);
  EXPECT_EQ(steps, 2);
  EXPECT_EQ(doubles.calls_of("sceGsSyncV").size(), 2u);
}

// The body's steps take from the frame's work share: a loader that never goes idle ends the wait
// once the share is spent, each step it began made whole (its blank waited for).
TEST_F(MltQueueTest, ALoaderThatNeverGoesIdleEndsTheWaitWhereTheShareIsSpent) {
  for (const char* n : {"FlProc", "FSMltLoadProc", "FSLoadProc", "sceGsSyncV"}) doubles.stub(n, 0);
  doubles.stub("IsFSLoading", 1);
  work_share_open(10'000);
  call_game(&ctx, FSMltLoadEndWaitAllBody);
  // Read before the share is reopened, which would lose the answer.
  const bool spent = work_share_spent();
  work_share_open();
  EXPECT_TRUE(spent);
  const size_t steps = doubles.calls_of("sceGsSyncV").size();
  EXPECT_GT(steps, 0u);
  EXPECT_LT(steps, 10'000u);
  for (const char* n : {"FlProc", "FSMltLoadProc", "FSLoadProc"}) EXPECT_EQ(doubles.calls_of(n).size(), steps) << n;
  // The test comes before each step: after the last whole step it is asked once more, still says
  // loading, and the spent share ends the wait.
  EXPECT_EQ(doubles.calls_of("IsFSLoading").size(), steps + 1);
}

}  // namespace
}  // namespace gm3::game
