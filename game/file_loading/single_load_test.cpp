/*
 * Drives the single-file loader through its game entry points against a disc of patterned files
 * and checks what reaches guest memory. A test queues requests with load, then steps the loader
 * through wait, or calls the sound server function directly. The request functions run for real
 * behind doubles that record their arguments, so a test can compare the reads made with the bytes
 * that landed. The fixture also records the phase in which each loader step ends. The queue tests
 * that never step the loader open no disc.
 */
#include <gtest/gtest.h>

#include "game/ga/ga_transfer.h"
#include "runtime/core/hle.h"
#include "tests/support/file_disc.h"
#include "tests/support/file_loading_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace pre_load_entry;

// The directory text has 0x100 bytes before the name text begins. Each load overwrites both, which
// is harmless to waiting requests because FSLoad copies the texts into the entry.
constexpr uint32_t kDirText = 0x00100000;
constexpr uint32_t kNames = 0x00100100;
constexpr uint32_t kDestArea = 0x00400000;
constexpr uint8_t kGuard = 0xEE;

// "F<k>.BIN"
std::string file_name(int k) {
  std::string s = "F";
  s += std::to_string(k);
  s += ".BIN";
  return s;
}

using test::pattern;

class SingleLoadTest : public test::FileLoadingTest {
 protected:
  void SetUp() override {
    FileLoadingTest::SetUp();
    // A double that forwards to the real function keeps its effect and records the call, which
    // calls_of returns later.
    doubles.stub("sceSifCallRpc", [](Ctx* c, test::RecordedCall&) { hle_sceSifCallRpc(c); });
    doubles.stub("sceCdRead", [](Ctx* c, test::RecordedCall&) { hle_sceCdRead(c); });
    doubles.stub("sceCdBreak", 1);
    // Answers 0 in place of the real error report, so a failure can be counted and its arguments
    // checked while the loader goes on.
    doubles.stub("fs_error", 0);
    doubles.stub("FlReqOpen", [](Ctx* c, test::RecordedCall&) { FlReqOpen(c); });
    doubles.stub("FlReqRead", [](Ctx* c, test::RecordedCall&) { FlReqRead(c); });
    doubles.stub("FlReqClose", [](Ctx* c, test::RecordedCall&) { FlReqClose(c); });
    doubles.stub("SSProc", 0);
    // The sound step runs right after the loader's step: it sees the phase each step ends in.
    doubles.stub("SdProc", [this](Ctx*, test::RecordedCall&) {
      // Repeated polls in one phase leave a single entry. Phases passed inside a step, such as 3
      // or 10, never appear, because the sound step runs only after the loader's step has
      // returned.
      if (phases.empty() || phases.back() != sPreLoadPhase.get()) phases.push_back(sPreLoadPhase.get());
    });
    // Every blank moves the timer, so finding 1000 after a wait proves that FSLoadEndWait put the
    // old value back.
    doubles.stub("sceGsSyncV", [](Ctx*, test::RecordedCall&) { ga_main_timer = ga_main_timer + 1; });
    ga_main_timer = 1000;
  }
  void open_disc() {
    // The disc holds TEX/ while load asks for tex/, so a load succeeds only if both spellings
    // reach the same file.
    for (const auto& [name, bytes] : files) disc.add("TEX/" + name, bytes);
    ASSERT_TRUE(disc.open());
  }
  // Only queues the request and returns its handle, or -1 when the table is full; nothing is read
  // until the loader is stepped.
  int32_t load(const std::string& name, uint32_t dest, const std::string& dir = "tex/") {
    return call(FSLoad, {str(kDirText, dir), str(kNames, name), dest});
  }
  // Returns 0 for a failed load as well as a good one, so callers must also check the buffer or
  // the error reports.
  int32_t wait(int32_t handle) { return call(FSLoadEndWait, {static_cast<uint32_t>(handle)}); }
  int32_t handle_at(uint32_t i) { return static_cast<int32_t>(mem_read32(pre_load_entry_at(i) + kHandle)); }
  void guard(uint32_t at, uint32_t bytes) { guest_write_bytes(at, std::string(bytes, static_cast<char>(kGuard)).data(), bytes); }
  std::vector<test::RecordedCall> reads() const { return doubles.calls_of("FlReqRead"); }

  // Sizes on both sides of the 2048-byte sector: 1 and 2048 bytes take one sector, 2049 takes two,
  // 6144 exactly three, and the empty file none.
  std::map<std::string, std::string> files = {{"P1.BIN", pattern(1, 1)},
                                              {"P2048.BIN", pattern(2048, 2)},
                                              {"P2049.BIN", pattern(2049, 3)},
                                              {"P6144.BIN", pattern(3 * 2048, 4)},
                                              {"EMPTY.BIN", ""}};
  test::FileDisc disc;
  std::vector<int32_t> phases;
};

TEST_F(SingleLoadTest, WholeFilesLandInTheirBuffersAndNothingAroundThem) {
  open_disc();
  struct Case {
    const char* name;
    uint32_t bulk;  // sectors read straight into the buffer
    std::vector<int32_t> phases;
  };
  // For 2049 bytes the sector count is 2049 / 2048 + 1 = 2. Phase 3 reads one sector straight into
  // the buffer and ends in 5; the next pass finds one sector left, stages it and ends in 4; then
  // 2049 - 2048 = 1 byte is copied and the same step runs 10 and 11, ending in 0. A one-sector
  // file skips phase 5.
  for (const Case& c : {Case{"P1.BIN", 0, {2, 4, 0}}, {"P2048.BIN", 0, {2, 4, 0}}, {"P2049.BIN", 1, {2, 5, 4, 0}},
                        {"P6144.BIN", 2, {2, 5, 4, 0}}}) {
    SCOPED_TRACE(c.name);
    const std::string& want = files.at(c.name);
    const uint32_t size = static_cast<uint32_t>(want.size());
    const uint32_t dest = kDestArea + 0x1000;
    // Fills 0x1000 bytes on either side of the file as well as its own space. Copying the whole
    // staging sector for P1.BIN would overwrite 2047 guard bytes after it.
    guard(kDestArea, 0x1000 + size + 0x1000);
    // Calls and phases add up over the fixture's life, so both are emptied for each case.
    doubles.clear_calls();
    phases.clear();
    const int32_t h = load(c.name, dest);
    ASSERT_GT(h, 0);
    EXPECT_EQ(call(FSLoadEnd, {static_cast<uint32_t>(h)}), 0);
    EXPECT_EQ(wait(h), 0);
    EXPECT_EQ(call(FSLoadEnd, {static_cast<uint32_t>(h)}), 1);
    EXPECT_EQ(test::guest_bytes(dest, size), want);
    EXPECT_EQ(test::guest_bytes(kDestArea, 0x1000), std::string(0x1000, static_cast<char>(kGuard)));
    EXPECT_EQ(test::guest_bytes(dest + size, 0x1000), std::string(0x1000, static_cast<char>(kGuard)));
    // The bulk read into the buffer, then the last sector through the staging buffer.
    const auto r = reads();
    // Must stop the test on a wrong count, since r[0] and r.back() are used below.
    ASSERT_EQ(r.size(), c.bulk > 0 ? 2u : 1u);
    if (c.bulk > 0) {
      EXPECT_EQ(r[0].a[1], dest);
      EXPECT_EQ(r[0].a[2], 0xFFFFFFFFu);
      EXPECT_EQ(r[0].a[3], c.bulk);
    }
    EXPECT_EQ(r.back().a[1], kBufLastSector);
    EXPECT_EQ(r.back().a[2], 0xFFFFFFFFu);
    EXPECT_EQ(r.back().a[3], 1u);
    EXPECT_EQ(phases, c.phases);
    EXPECT_EQ(ga_main_timer.get(), 1000);
    EXPECT_EQ(call(IsFSLoading), 0);
    EXPECT_EQ(sPreLoadFileHandle.get(), 0);
    EXPECT_EQ(handle_at(0), 0);
    // A slot still holding a handle would mean that the loader dropped the entry without closing
    // its request.
    for (uint32_t i = 0; i < kRequestSlots; ++i) EXPECT_EQ(mem_read32(request_slot(i) + fl_request::kHandle), 0u);
    EXPECT_TRUE(doubles.calls_of("fs_error").empty());
  }
}

TEST_F(SingleLoadTest, QueuedFilesLoadOneAfterAnotherInTheirOrder) {
  open_disc();
  guard(kDestArea, 0x10000);
  const int32_t a = load("P6144.BIN", kDestArea);
  const int32_t b = load("P2049.BIN", kDestArea + 0x4000);
  const int32_t c = load("P1.BIN", kDestArea + 0x8000);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, a + 2);
  // Waiting for the last handle is enough: only entry 0 is loaded, and the next request moves up
  // when it is dropped.
  EXPECT_EQ(wait(c), 0);
  EXPECT_EQ(call(FSLoadEnd, {static_cast<uint32_t>(a)}), 1);
  EXPECT_EQ(test::guest_bytes(kDestArea, 6144), files.at("P6144.BIN"));
  EXPECT_EQ(test::guest_bytes(kDestArea + 0x4000, 2049), files.at("P2049.BIN"));
  // Compares two bytes, the file's single byte and the guard byte right after it.
  EXPECT_EQ(test::guest_bytes(kDestArea + 0x8000, 2), files.at("P1.BIN") + static_cast<char>(kGuard));
  EXPECT_EQ(ga_main_timer.get(), 1000);
}

TEST_F(SingleLoadTest, IsLoadingFromTheStepThatStartsARequestToTheStepThatDropsIt) {
  open_disc();
  EXPECT_EQ(call(IsFSLoading), 0);
  load("P2049.BIN", kDestArea);
  EXPECT_EQ(call(IsFSLoading), 0);  // queued, not started
  std::vector<int32_t> loading;
  do {
    // Steps the loader by hand, because FSLoadEndWait would hide the state between steps. The
    // limit of 100 ends the test if the load never finishes.
    call(FileSoundServer_DontMltLoad);
    loading.push_back(call(IsFSLoading));
  } while (handle_at(0) != 0 && loading.size() < 100);
  EXPECT_EQ(loading.back(), 0);
  loading.pop_back();
  for (int32_t v : loading) EXPECT_EQ(v, 1);
  // A two-sector file ends at least one step in each of phases 2, 5 and 4 before the step that
  // drops it.
  EXPECT_GE(loading.size(), 3u);
}

TEST_F(SingleLoadTest, ASeventhRequestIsRefusedAndTheQueueStaysAsItWas) {
  for (int k = 0; k < 6; ++k) EXPECT_EQ(load(file_name(k), kDestArea), k + 1);
  // A byte copy of the whole table, so a refused request that touched any field of any entry would
  // show.
  const std::string queue = test::guest_bytes(kPreLoad, kPreLoadEntries * kBytes);
  EXPECT_EQ(load("SEVEN.BIN", kDestArea), -1);
  EXPECT_EQ(test::guest_bytes(kPreLoad, kPreLoadEntries * kBytes), queue);
  // The refusal comes before the counter is raised, so no handle is used up.
  EXPECT_EQ(sPreLoadHandleCounter.get(), 6);
  const auto r = doubles.calls_of("fs_error");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].a[0], kFileServerSourceText);
  EXPECT_EQ(r[0].a[1], kPreLoadFullLine);
  EXPECT_EQ(r[0].a[2], kMsgPreLoadFullTitle);
  EXPECT_EQ(r[0].a[3], kMsgPreLoadNameFormat);
  // The report names the caller's own text, as no entry was filled; reports on a started load
  // point into entry 0 instead.
  EXPECT_EQ(r[0].t[0], kNames);
  // The invalid handle is no handle to wait for.
  EXPECT_EQ(call(FSLoadEnd, {0xFFFFFFFFu}), -1);
  EXPECT_EQ(wait(-1), -1);
  EXPECT_EQ(ga_main_timer.get(), 1000);
  EXPECT_TRUE(doubles.calls_of("sceGsSyncV").empty());
}

TEST_F(SingleLoadTest, CancellingKeepsTheOtherEntriesInOrderAndNeverTheFirst) {
  for (int k = 0; k < 4; ++k) load(file_name(k), kDestArea + 0x1000 * k);
  // Handle 1 sits in entry 0, and the search starts at entry 1, so it is not found.
  call(FSLoadCancelQue, {1});  // entry 0: not cancelled
  call(FSLoadCancelQue, {99});
  EXPECT_EQ(handle_at(0), 1);
  // Handle 3 is in entry 2: the three entries 3 to 5 move down by one and the last entry's handle
  // is cleared, leaving handles 1, 2, 4.
  call(FSLoadCancelQue, {3});
  EXPECT_EQ(handle_at(0), 1);
  EXPECT_EQ(handle_at(1), 2);
  EXPECT_EQ(handle_at(2), 4);
  EXPECT_EQ(handle_at(3), 0);
  EXPECT_EQ(test::guest_bytes(pre_load_entry_at(2) + kName, 7), std::string("F3.BIN\0", 7));
  EXPECT_EQ(mem_read32(pre_load_entry_at(2) + kDest), kDestArea + 0x3000);
  EXPECT_EQ(call(FSLoadEnd, {3}), 1);
  EXPECT_EQ(call(FSLoadEnd, {4}), 0);
  EXPECT_EQ(call(FSLoadEnd, {50}), 1);  // never given out
  // 0 marks the free entries and is no handle: nothing to wait for.
  EXPECT_EQ(call(FSLoadEnd, {0}), 1);
  EXPECT_EQ(wait(0), 0);
  EXPECT_TRUE(doubles.calls_of("sceGsSyncV").empty());
  // A full queue: cancelling the last entry frees it.
  load("F4.BIN", kDestArea);
  load("F5.BIN", kDestArea);
  load("F6.BIN", kDestArea);
  ASSERT_EQ(handle_at(5), 7);
  // Handle 7 is in the last entry, where there is nothing behind it to move; clearing its handle
  // is all that happens.
  call(FSLoadCancelQue, {7});
  EXPECT_EQ(handle_at(5), 0);
  EXPECT_EQ(handle_at(4), 6);
}

TEST_F(SingleLoadTest, FailuresDropTheRequestAndLeaveTheBufferAlone) {
  open_disc();
  guard(kDestArea, 0x4000);
  const std::string before = test::guest_bytes(kDestArea, 0x4000);
  // Not on the disc.
  int32_t h = load("NONE.BIN", kDestArea);
  EXPECT_EQ(wait(h), 0);
  auto r = doubles.calls_of("fs_error");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].a[1], kPreLoadNoSizeLine);
  EXPECT_EQ(r[0].a[2], kMsgPreLoadNoSizeTitle);
  EXPECT_EQ(r[0].a[3], kMsgPreLoadNameFormat);
  EXPECT_EQ(r[0].t[0], kPreLoad + kName);
  // A step in phase 20 ends in 11, and the entry is dropped in the step after it, so the failure
  // path shows both phases.
  EXPECT_EQ(phases, (std::vector<int32_t>{20, 11, 0}));
  EXPECT_TRUE(doubles.calls_of("FlReqOpen").empty());

  // No free request slot.
  doubles.clear_calls();
  phases.clear();
  // An answer of 0 stands for no request, so the handle stays 0 and phase 20 has nothing to close.
  doubles.stub("FlReqOpen", 0);
  h = load("P2049.BIN", kDestArea);
  EXPECT_EQ(wait(h), 0);
  r = doubles.calls_of("fs_error");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].a[1], kPreLoadOpenLine);
  EXPECT_EQ(r[0].a[2], kMsgPreLoadOpenTitle);
  EXPECT_EQ(r[0].a[3], kMsgPreLoadOpenFormat);
  EXPECT_EQ(r[0].t[0], kPreLoad + kDir);
  EXPECT_EQ(r[0].t[1], kPreLoad + kName);
  EXPECT_TRUE(doubles.calls_of("FlReqClose").empty());

  // A refused read: the open file is closed.
  doubles.clear_calls();
  phases.clear();
  doubles.stub("FlReqOpen", [](Ctx* c, test::RecordedCall&) { FlReqOpen(c); });
  // Any nonzero answer counts as a refusal. The step that leaves phase 2 runs phase 3 and ends in
  // 20, so neither 3 nor 5 is recorded.
  doubles.stub("FlReqRead", 0xFFFFFFFFu);
  h = load("P6144.BIN", kDestArea);
  EXPECT_EQ(wait(h), 0);
  r = doubles.calls_of("fs_error");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].a[1], kPreLoadReadLine);
  EXPECT_EQ(r[0].a[2], kMsgPreLoadReadTitle);
  EXPECT_EQ(r[0].a[3], kMsgPreLoadNameFormat);
  EXPECT_EQ(r[0].t[0], kPreLoad + kName);
  EXPECT_EQ(doubles.calls_of("FlReqClose").size(), 1u);
  EXPECT_EQ(phases, (std::vector<int32_t>{2, 20, 11, 0}));
  for (uint32_t i = 0; i < kRequestSlots; ++i) EXPECT_EQ(mem_read32(request_slot(i) + fl_request::kHandle), 0u);

  // Covers all three failures at once, since they share one buffer.
  EXPECT_EQ(test::guest_bytes(kDestArea, 0x4000), before);
  EXPECT_EQ(ga_main_timer.get(), 1000);
}

TEST_F(SingleLoadTest, AnEmptyFileEndsWithNothingReadOrWritten) {
  open_disc();
  guard(kDestArea, 0x2000);
  test::LogCapture log;
  const int32_t h = load("EMPTY.BIN", kDestArea + 0x1000);
  EXPECT_EQ(wait(h), 0);
  EXPECT_EQ(test::guest_bytes(kDestArea, 0x2000), std::string(0x2000, static_cast<char>(kGuard)));
  // Without the loader's check for size 0, phase 3 would find 0 sectors left and ask for a read of
  // 0 - 1 = -1 sectors.
  EXPECT_TRUE(reads().empty());
  EXPECT_TRUE(doubles.calls_of("FlReqOpen").empty());
  EXPECT_TRUE(doubles.calls_of("fs_error").empty());
  EXPECT_EQ(log.count("single-file loader: EMPTY.BIN is empty"), 1);
  EXPECT_EQ(handle_at(0), 0);
  EXPECT_EQ(call(IsFSLoading), 0);
}

TEST_F(SingleLoadTest, LongDirectoriesAndNamesAreCutToTheirFields) {
  test::LogCapture log;
  // Both texts are too long: 40 characters for a 32-byte field and 20 for a 16-byte one. The cut
  // keeps 31 and 15 and ends each in NUL.
  const int32_t h = load(std::string(40, 'N'), 0x00123450, std::string(20, 'd'));
  load("NEXT.BIN", 0x00200000);
  const GuestAddr e = pre_load_entry_at(0);
  EXPECT_EQ(test::guest_bytes(e + kDir, kDirBytes), std::string(15, 'd') + '\0');
  EXPECT_EQ(test::guest_bytes(e + kName, kNameBytes), std::string(31, 'N') + '\0');
  // The handle, the destination and the following entry must survive, as an uncut copy would run
  // past its field.
  EXPECT_EQ(handle_at(0), h);
  EXPECT_EQ(mem_read32(e + kDest), 0x00123450u);
  EXPECT_EQ(handle_at(1), h + 1);
  EXPECT_EQ(log.count("cut to 15 characters"), 1);
  EXPECT_EQ(log.count("cut to 31 characters"), 1);
  // Texts that fit are copied whole.
  EXPECT_EQ(test::guest_bytes(pre_load_entry_at(1) + kDir, 5), std::string("tex/\0", 5));
  EXPECT_EQ(test::guest_bytes(pre_load_entry_at(1) + kName, 9), std::string("NEXT.BIN\0", 9));
  // The longest texts that fit: 31 and 15 characters plus NUL fill their fields exactly, so the
  // count of cuts stays at 2.
  const int32_t fits = load(std::string(31, 'M'), 0, std::string(15, 'e'));
  EXPECT_EQ(test::guest_bytes(pre_load_entry_at(2) + kName, kNameBytes), std::string(31, 'M') + '\0');
  EXPECT_EQ(handle_at(2), fits);
  EXPECT_EQ(log.count("cut to"), 2);
}

}  // namespace
}  // namespace gm3::game
