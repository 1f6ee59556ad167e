#include <gtest/gtest.h>

#include <random>

#include "game/file_loading/bank_info.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "tests/support/file_loading_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/object_file_builder.h"
#include "tests/support/x3mg_encoder.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace mlt_entry;
constexpr uint32_t kNameText = 0x00100000;
constexpr uint32_t kBankArea = 0x00400000;
constexpr uint32_t kResidentBlock = 0x00300000;
constexpr uint32_t kFh = 5;
constexpr uint32_t kShpe = 0x45504853, kRoom = 0x4D4F4F52;

uint32_t slot(int32_t row) { return kBankArea + 0x10000 + static_cast<uint32_t>(row - 6) * 0x40000; }

// A relocatable file of `size` bytes with filler after its header.
std::string object_file(uint32_t tag, uint32_t size, uint32_t seed, uint8_t avoid = 0xFF) {
  test::ObjectFileBuilder b(tag, 0x00100000);
  const auto& img = b.image();
  std::string s(img.begin(), img.end());
  std::mt19937 rng(seed);
  while (s.size() < size) {
    uint8_t c = static_cast<uint8_t>(rng());
    if (c == avoid) c = 0;
    s += static_cast<char>(c);
  }
  s.resize(size);
  for (int k = 0; k < 4; ++k) s[k] = static_cast<char>(size >> (8 * k));
  return s;
}

class MultiLoadTest : public test::FileLoadingTest {
 protected:
  void SetUp() override {
    FileLoadingTest::SetUp();
    test::write_x3mg_tables();
    gGlobalBankArea.set(kBankArea);
    pGM3H.set(kBuf1stSector);
    for (GuestAddr t : {kDirResidentText, kDirSceneText, kDirCharacterText}) test::put_guest_string(t, "\\DATA\\");
    test::put_guest_string(kMsgRestart, "restart %s\n");
    doubles.stub("FlReqClose", 0);
    call(FSMltInit);
    doubles.stub("FlReqOpen", kFh);
    doubles.stub("FlIsExecute", 0);
    doubles.stub("FlReqRead", [this](Ctx* c, test::RecordedCall&) {
      if (c->a2() == 0) pos_ = 0;
      std::string bytes = file_.substr(std::min<size_t>(pos_, file_.size()), c->a3() * 2048u);
      bytes.resize(c->a3() * 2048u, '\0');
      guest_write_bytes(c->a1(), bytes.data(), bytes.size());
      pos_ += c->a3() * 2048u;
      c->set_v0(0);
    });
    for (const char* n : {"scene_init", "scene_end", "BuildMatrixTree", "SSLoadSEfromLoadPoint", "fs_error"}) doubles.stub(n, 0);
    doubles.stub("_QelAlloc", kResidentBlock);
    doubles.stub("_QelFree", 0);
    doubles.stub("Extract", [](Ctx* c, test::RecordedCall& r) {
      r.extra = {c->a2()};
      Extract(c);
    });
  }
  void disc(const std::string& file, bool on_disc = true) {
    file_ = file;
    mem_write32(request_slot(0) + fl_request::kHandle, kFh);
    mem_write32(request_slot(0) + fl_request::kSize, on_disc ? static_cast<uint32_t>(file.size()) : 0xFFFFFFFFu);
  }
  int32_t load(const std::string& name, int32_t kind, int32_t bank, int32_t rows) {
    str(kNameText, name);
    return call(FSMltLoad, {kNameText, static_cast<uint32_t>(kind), static_cast<uint32_t>(bank), static_cast<uint32_t>(rows)});
  }
  // Steps until the queue is empty; the number of steps.
  int run() {
    int steps = 0;
    do {
      call(FSMltLoadProc);
    } while (++steps < 500 && (Phase.get() != 0 || mem_read8(kFQue + kName) != 0));
    return steps;
  }
  int32_t state(int32_t r) { return static_cast<int32_t>(mem_read32(bank_info_row(r) + kBankState)); }
  std::vector<test::RecordedCall> reads() { return doubles.calls_of("FlReqRead"); }

  std::string file_;
  size_t pos_ = 0;
};

TEST_F(MultiLoadTest, APlainFileLandsInItsRowsAndTheSceneIsSetUp) {
  for (uint32_t size : {2048u, 2049u, 300000u}) {
    SCOPED_TRACE(size);
    doubles.clear_calls();
    call(SceneEndBank, {0, 86});
    const std::string f = object_file(kRoom, size, size);
    disc(f);
    const int32_t h = load("S0101", 1, 10, 2);
    run();
    EXPECT_EQ(state(10), 1);
    EXPECT_EQ(state(11), 2);
    EXPECT_EQ(mem_read32(bank_info_row(11) + kBankFlags) & kBankFlagSceneInit, 1u);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(bank_info_row(10) + kBankHandle)), h);
    EXPECT_EQ(All_table_TBL.get(10), slot(10) + 128);
    EXPECT_EQ(test::guest_bytes(slot(10) + 1024, size - 1024), f.substr(1024));
    const auto r = reads();
    ASSERT_EQ(r.size(), size <= 2048 ? 1u : 2u);
    EXPECT_EQ(r[0].a[1], kBuf1stSector);
    if (size > 2048) {
      EXPECT_EQ(r[1].a[1], slot(10) + 2048);
      EXPECT_EQ(r[1].a[2], 0xFFFFFFFFu);
      EXPECT_EQ(r[1].a[3], (size + 2047) / 2048 - 1);
    }
    EXPECT_EQ(doubles.calls_of("scene_init").size(), 1u);
    const auto tree = doubles.calls_of("BuildMatrixTree");
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_EQ(std::vector<uint32_t>(tree[0].a, tree[0].a + 3), (std::vector<uint32_t>{10, 1, 1}));
    EXPECT_EQ(doubles.calls_of("SSLoadSEfromLoadPoint").at(0).a[0], slot(10));
    EXPECT_EQ(doubles.calls_of("FlReqClose").size(), 1u);
    EXPECT_EQ(mem_read8(kOpenFile), 0u);
  }
}

TEST_F(MultiLoadTest, ACompressedFileIsUnpackedChunkByChunk) {
  // Literals only (no 0xFF in the data): the stream is as long as the data, 200,000 bytes on disc.
  std::string data = object_file(kShpe, 200000 - 2048, 9);
  test::X3mgFile x = test::x3mg_compress(data, {}, false, 20, 2);
  // Filler of literals until the file is 200,000 bytes on disc.
  std::mt19937 rng(1);
  for (int round = 0; x.file().size() < 200000 && round < 20; ++round) {
    for (size_t k = 200000 - x.file().size(); k > 0; --k) data += static_cast<char>(rng() % 255);
    x = test::x3mg_compress(data, {}, false, 20, 2);
  }
  ASSERT_EQ(x.file().size(), 200000u);
  disc(x.file());
  load("C0001", 2, -1, 0);
  run();
  EXPECT_EQ(state(20), 1);
  EXPECT_EQ(state(21), 2);
  const auto r = reads();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1].a[1], kExtBuf);
  EXPECT_EQ(r[1].a[3], 60u);
  EXPECT_EQ(r[2].a[3], 37u);
  std::vector<uint32_t> ends;
  for (const auto& c : doubles.calls_of("Extract")) {
    if (c.a[1] == kExtBuf) ends.push_back(c.a[2]);
  }
  EXPECT_EQ(ends, (std::vector<uint32_t>{kExtBuf + 122880, kExtBuf + 36 * 2048 + 1344}));
  EXPECT_EQ(test::guest_bytes(slot(20) + 1024, data.size() - 1024), data.substr(1024));
  EXPECT_EQ(mem_read16(slot(20) + 30), 20u);
  EXPECT_EQ(mem_read16(slot(20) + 32), 2u);
  EXPECT_EQ(doubles.calls_of("SSLoadSEfromLoadPoint").size(), 0u);  // a shape bank has no sounds
}

// A room file whose object list names two objects, each with its draw record and packets,
// stored for an address far from its bank's block.
test::ObjectFileBuilder room_of_two_objects(uint32_t stored_base) {
  test::ObjectFileBuilder b(kRoom, stored_base);
  auto object = [&] {
    const uint32_t o = b.alloc(28), g = b.alloc(112), p = b.alloc(16);
    b.link(o + 0, g);
    b.link(o + 4, p);
    b.link(o + 20, p);
    b.link(o + 24, p);
    b.link(g + 96, p);
    return o;
  };
  b.link(128 + 24, b.list({object(), object()}));
  b.image();
  return b;
}

// Loaded on a share that a damaged frame spent, and at every share size that a relocation
// taking its steps from the share would have been cut at, a valid room file is relocated whole
// before its bank is set up: at the one set-up its stored base says "relocated" and every link,
// the list's two entries among them, names its place inside the block.
TEST_F(MultiLoadTest, ARoomFileIsRelocatedWholeBeforeItIsSetUpWhateverTheShareHolds) {
  constexpr uint32_t kStored = 0x00C00000;
  test::ObjectFileBuilder b = room_of_two_objects(kStored);
  const std::vector<uint8_t>& img = b.image();
  const std::string f(img.begin(), img.end());
  const uint32_t block = slot(10), d = block - kStored;
  auto relocated_whole = [&] {
    if (mem_read32(block + 8) != block) return false;
    for (uint32_t w : b.links()) {
      uint32_t built;
      std::memcpy(&built, &img[w], 4);
      const uint32_t got = mem_read32(block + w);
      if (got != built + d || got < block || got >= block + img.size()) return false;
    }
    return true;
  };
  std::vector<uint64_t> shares = {0};
  for (uint64_t units = 1; units < 6000; units += 13) shares.push_back(units);
  for (uint64_t units : shares) {
    SCOPED_TRACE(units);
    call(SceneEndBank, {0, 86});
    doubles.clear_calls();
    int set_ups = 0;
    bool whole_at_set_up = false;
    doubles.stub("scene_init", [&](Ctx*, test::RecordedCall&) {
      ++set_ups;
      whole_at_set_up = relocated_whole();
    });
    disc(f);
    load("R0101", 1, 10, 1);
    work_share_open();
    work_take(kWorkShareUnits - units, "a frame's walks");
    work_take(units + 1, "a damaged frame");
    run();
    ASSERT_EQ(set_ups, 1);
    ASSERT_TRUE(whole_at_set_up);
    ASSERT_EQ(state(10), 1);
    ASSERT_EQ(All_table_TBL.get(10), block + 128);
    const uint32_t list = mem_read32(block + 128 + 24);
    for (uint32_t k = 0; k < 2; ++k) {
      const uint32_t entry = mem_read32(list + 4 * k);
      ASSERT_GE(entry, block);
      ASSERT_LT(entry, block + img.size());
    }
  }
  work_share_reset_for_tests();
}

// The steps that a wait runs after a frame whose walks spent its share (no frame opened since)
// have a share as at the frame's start: the bank's set-up takes what it needs, and the frame's
// share stays spent after them. Run at a frame's start, the load takes from the frame's share
// as it always did.
TEST_F(MultiLoadTest, ALoadThatAWaitFinishesAfterASpentFrameHasItsShareAsAtTheFrameStart) {
  constexpr uint64_t kShare = 1'000'000, kSetUp = 600'000;
  test::ObjectFileBuilder room = room_of_two_objects(0x00C00000);
  const std::vector<uint8_t>& img = room.image();
  for (bool spent : {true, false}) {
    SCOPED_TRACE(spent);
    call(SceneEndBank, {0, 86});
    doubles.clear_calls();
    bool set_up_whole = false;
    doubles.stub("scene_init", [&](Ctx*, test::RecordedCall&) { set_up_whole = work_take(kSetUp, "the bank's set-up"); });
    disc(std::string(img.begin(), img.end()));
    load("R0102", 1, 10, 1);
    work_share_open(kShare);
    if (spent) work_take(kShare + 1, "a damaged frame");
    run();
    EXPECT_EQ(doubles.calls_of("scene_init").size(), 1u);
    EXPECT_TRUE(set_up_whole);
    EXPECT_EQ(state(10), 1);
    EXPECT_EQ(mem_read32(slot(10) + 8), slot(10));
    if (spent) {
      EXPECT_TRUE(work_share_spent());
    } else {
      // The set-up's units, the few that the load's name texts take and the room file's
      // relocation (its two objects' records and links: some thousand units).
      EXPECT_LE(work_share_left(), kShare - kSetUp);
      EXPECT_GE(work_share_left(), kShare - kSetUp - 2000);
    }
  }
  work_share_reset_for_tests();
}

TEST_F(MultiLoadTest, AResidentSceneGetsAHeapBlock) {
  const std::string f = object_file(kRoom, 5000, 4);
  disc(f);
  load("G01", 0, 2, 1);
  run();
  const auto alloc = doubles.calls_of("_QelAlloc");
  ASSERT_EQ(alloc.size(), 1u);
  EXPECT_EQ(alloc[0].a[0], kHeapGlobalScene);
  EXPECT_EQ(alloc[0].a[1], 3u * 2048);
  EXPECT_EQ(alloc[0].a[2], 64u);
  EXPECT_EQ(mem_read32(bank_info_row(2) + kBankDataAddress), kResidentBlock);
  EXPECT_EQ(state(2), 1);
  EXPECT_EQ(test::guest_bytes(kResidentBlock + 1024, 5000 - 1024), f.substr(1024));
  EXPECT_EQ(doubles.calls_of("SSLoadSEfromLoadPoint").at(0).a[0], kResidentBlock);
}

TEST_F(MultiLoadTest, ABehaviourBankIsNotSetUpAsAScene) {
  std::string f = object_file(kBehaviourTag, 4000, 5);
  disc(f);
  load("B01", 3, 30, 1);
  run();
  EXPECT_EQ(state(30), 1);
  EXPECT_EQ(doubles.calls_of("scene_init").size(), 0u);
  EXPECT_EQ(mem_read32(bank_info_row(30) + kBankFlags), 0u);
}

TEST_F(MultiLoadTest, ASumMismatchReadsAgainAndIsRefusedAfterThreeTries) {
  for (bool good : {true, false}) {
    SCOPED_TRACE(good);
    call(SceneEndBank, {0, 86});
    doubles.clear_calls();
    std::string f = object_file(kBehaviourTag, 4000, 6);
    uint32_t sum = 0;
    for (size_t k = 64; k < f.size(); ++k) sum += static_cast<uint8_t>(f[k]);
    const uint32_t stored = good ? sum : sum + 1, marker = kSumMarker;
    std::memcpy(&f[36], &marker, 4);
    std::memcpy(&f[40], &stored, 4);
    disc(f);
    test::LogCapture log;
    load("B02", 3, 40, 1);
    run();
    int first_sector_reads = 0;
    for (const auto& r : reads()) first_sector_reads += r.a[2] == 0;
    EXPECT_EQ(first_sector_reads, good ? 1 : 4);
    EXPECT_EQ(state(40), good ? 1 : 0);
    EXPECT_EQ(log.count("not loaded"), good ? 0 : 1);
    EXPECT_EQ(mem_read8(kFQue + kName), 0u);
  }
}

TEST_F(MultiLoadTest, AnAlreadyLoadedFileOnlyGetsTheNewHandle) {
  disc(object_file(kRoom, 3000, 7));
  load("S0202", 1, 12, 2);
  run();
  doubles.clear_calls();
  const int32_t h = load("S0202", 1, 12, 2);
  EXPECT_EQ(run(), 2);
  EXPECT_EQ(doubles.calls_of("FlReqOpen").size(), 0u);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(bank_info_row(13) + kBankHandle)), h);
}

TEST_F(MultiLoadTest, StepsWaitForThePendingRead) {
  disc(object_file(kRoom, 5000, 8));
  doubles.stub("FlIsExecute", 1);
  load("S03", 1, 50, 1);
  for (int k = 0; k < 10; ++k) call(FSMltLoadProc);
  EXPECT_EQ(Phase.get(), 4);
  doubles.stub("FlIsExecute", 0);
  run();
  EXPECT_EQ(state(50), 1);
}

TEST_F(MultiLoadTest, AReadThatEndedWithoutItsFileRefusesTheFile) {
  // The loader ends a request whose step its state table leaves out with no size: the body
  // read (a plain file) or the chunk read (a compressed one) finds it so when it is done.
  std::string data = object_file(kShpe, 5000, 10);
  const std::string packed = test::x3mg_compress(data, {}, false, 20, 2).file();
  for (const std::string& f : {object_file(kRoom, 5000, 11), packed}) {
    SCOPED_TRACE(f.size());
    doubles.clear_calls();
    call(SceneEndBank, {0, 86});
    disc(f);
    // The first sector is read; the read after it ends without the file.
    doubles.stub("FlReqRead", [this](Ctx* c, test::RecordedCall&) {
      if (c->a2() == 0)
        guest_write_bytes(c->a1(), file_.data(), 2048);
      else
        mem_write32(request_slot(0) + fl_request::kSize, 0xFFFFFFFFu);
      c->set_v0(0);
    });
    test::LogCapture log;
    load("S05", 1, 40, 2);
    EXPECT_LT(run(), 500);
    EXPECT_EQ(log.count("file server: the read of S05 ended as a failure; not loaded"), 1) << log.text();
    EXPECT_EQ(state(40), 0);
    EXPECT_EQ(state(41), 0);
    EXPECT_EQ(doubles.calls_of("scene_init").size(), 0u);
    EXPECT_EQ(doubles.calls_of("FlReqClose").size(), 1u);
  }
}

// A phase without a step (9, 13 to 19, past 20, negative) ends the head's load as a refused file
// does, said once: its rows cleared, it leaves the queue, and the next load is handed on. A queue
// without a head goes back to its first phase, calling nothing.
TEST_F(MultiLoadTest, PhasesWithoutAStepEndTheLoadAsAFailure) {
  disc(object_file(kRoom, 5000, 8));
  for (int32_t p : {9, 13, 19, 21, INT32_MAX, -1, INT32_MIN}) {
    SCOPED_TRACE(p);
    load("S04", 1, 50, 1);
    Phase.set(p);
    test::LogCapture log;
    call(FSMltLoadProc);
    EXPECT_EQ(Phase.get(), 0);
    EXPECT_EQ(call(FsIsQueExisting), 0);
    EXPECT_EQ(state(50), 0);
    EXPECT_EQ(log.count("file server: the load of S04 ends as a failure (its phase " + std::to_string(p) +
                        " has no step)"),
              1)
        << log.text();
    Phase.set(p);
    doubles.clear_calls();
    call(FSMltLoadProc);
    EXPECT_EQ(Phase.get(), 0);
    EXPECT_EQ(doubles.names(), (std::vector<std::string>{}));
  }
}

// The rows are checked again when the file is set up: a head whose rows have left the bank
// table by then is refused, and nothing is written past the table's end.
TEST_F(MultiLoadTest, AHeadWhoseRowsLeftTheTableIsNotSetUp) {
  disc(object_file(kRoom, 5000, 8));
  load("S05", 1, 50, 1);
  for (int k = 0; k < 100 && Phase.get() != 10; ++k) call(FSMltLoadProc);
  ASSERT_EQ(Phase.get(), 10);
  using namespace mlt_entry;
  const GuestAddr past = bank_info_row(kBankInfoRowCount) + kBankState;
  mem_write32(past, 0x5A5A5A5A);
  mem_write32(kFQue + kBank, kBankInfoRowCount - 1);
  mem_write32(kFQue + kRows, 40);
  doubles.clear_calls();
  call(FSMltLoadProc);
  EXPECT_EQ(mem_read32(past), 0x5A5A5A5Au);
  EXPECT_TRUE(doubles.calls_of("scene_init").empty());
  EXPECT_EQ(mem_read8(kFQue + kName), 0u);  // the request left the queue
}

// The look for an already loaded copy steps over each bank's rows in 64 bits: a row count
// near 2^31 ends the walk instead of wrapping it back to the table's start.
TEST_F(MultiLoadTest, ARowCountNearTwoToThe31EndsTheLookForALoadedCopy) {
  disc(object_file(kRoom, 5000, 8));
  mem_write32(bank_info_row(40) + kBankState, 1);
  mem_write32(bank_info_row(40) + kBankRows, 0x7FFFFFF0);
  load("S06", 1, 50, 1);
  call(FSMltLoadProc);
  EXPECT_NE(Phase.get(), 0);
  EXPECT_NE(Phase.get(), 12);
}

TEST_F(MultiLoadTest, ARefusedChunkReadRestartsTheLoad) {
  const std::string data = object_file(kShpe, 10000, 10);
  disc(test::x3mg_compress(data, {}, true, 60, 1).file());
  int reads_left = 1;
  doubles.stub("FlReqRead", [this, &reads_left](Ctx* c, test::RecordedCall&) {
    if (reads_left-- == 1) {
      std::string bytes = file_.substr(0, 2048);
      guest_write_bytes(c->a1(), bytes.data(), bytes.size());
      c->set_v0(0);
    } else {
      c->set_v0(1);
    }
  });
  load("C02", 2, 60, 1);
  for (int k = 0; k < 4; ++k) call(FSMltLoadProc);  // choose+reserve, open, first sector, header
  call(FSMltLoadProc);                               // body: the chunk request is refused
  EXPECT_EQ(Phase.get(), 20);
  call(FSMltLoadProc);
  EXPECT_EQ(Phase.get(), 1);
  EXPECT_EQ(state(60), 0);
  EXPECT_EQ(printed_count("restart C02"), 1);
}

TEST_F(MultiLoadTest, FilesThatCannotBeLoadedAreRefusedWithOneLogLine) {
  struct Case {
    const char* what;
    std::string file;
    int32_t kind, bank, rows;
    bool on_disc;
    uint32_t alloc;
    const char* log;
  };
  std::string wants_row_90 = object_file(kRoom, 3000, 11);
  wants_row_90[30] = 90;
  wants_row_90[32] = 1;
  std::string wants_no_rows = object_file(kRoom, 3000, 11);
  wants_no_rows[30] = 20;
  wants_no_rows[32] = 0;
  std::string wants_past_the_end = object_file(kRoom, 3000, 11);
  wants_past_the_end[30] = 80;
  wants_past_the_end[32] = 10;
  const Case cases[] = {
      {"rows past the table's end", wants_past_the_end, 1, -1, 0, true, kResidentBlock, "outside the bank table"},
      {"larger than its bank", object_file(kRoom, 0x40001, 12), 1, 20, 1, true, kResidentBlock, "its bank holds 262144"},
      {"row beyond the table", wants_row_90, 1, -1, 0, true, kResidentBlock, "outside the bank table"},
      {"no rows", wants_no_rows, 1, -1, 0, true, kResidentBlock, "outside the bank table"},
      {"not on the disc", object_file(kRoom, 3000, 13), 1, 20, 1, false, kResidentBlock, "is not on the disc"},
      {"no heap block", object_file(kRoom, 3000, 14), 0, 1, 1, true, 0, "its bank holds 0"},
      {"a heap block in the kernel's memory", object_file(kRoom, 3000, 15), 0, 1, 1, true, 0x00000800,
       "no data block in the game's memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doubles.clear_calls();
    doubles.stub("_QelAlloc", c.alloc);
    disc(c.file, c.on_disc);
    test::LogCapture log;
    load("BAD", c.kind, c.bank, c.rows);
    run();
    EXPECT_EQ(log.count(c.log), 1);
    EXPECT_EQ(log.count("file server:"), 1);
    EXPECT_EQ(doubles.calls_of("scene_init").size(), 0u);
    for (int32_t r = 0; r < kBankInfoRowCount; ++r) EXPECT_EQ(state(r), 0) << r;
    EXPECT_EQ(mem_read8(kFQue + kName), 0u);
    EXPECT_EQ(FH.get(), 0);
  }
}

// The bank's block is looked up again when the last chunk is unpacked: a row whose block has
// left the game's memory by then takes no row words (nothing is written in the kernel's
// memory) and the file is refused.
TEST_F(MultiLoadTest, ALastChunkWhoseBlockLeftTheGamesMemoryIsRefused) {
  disc(test::x3mg_compress(object_file(kShpe, 10000, 10), {}, true, 60, 1).file());
  load("C03", 2, 60, 1);
  for (int k = 0; k < 100 && Phase.get() != 8; ++k) call(FSMltLoadProc);
  ASSERT_EQ(Phase.get(), 8);
  mem_write32(bank_info_row(60) + kBankDataAddress, 0);
  const uint32_t low = mem_read32(plain_header::kBankRow & ~3u), low_next = mem_read32(plain_header::kBankRows);
  test::LogCapture log;
  call(FSMltLoadProc);
  EXPECT_EQ(mem_read32(plain_header::kBankRow & ~3u), low);
  EXPECT_EQ(mem_read32(plain_header::kBankRows), low_next);
  EXPECT_EQ(log.count("no data block in the game's memory"), 1);
  EXPECT_EQ(state(60), 0);
  EXPECT_EQ(mem_read8(kFQue + kName), 0u);  // the request left the queue
}

TEST_F(MultiLoadTest, UnpackedOutputBeyondTheBankIsRefused) {
  const std::string data(0x40000 + 100, 'a');
  disc(test::x3mg_compress(data, {}, false, 70, 1).file());
  test::LogCapture log;
  load("BIG", 1, 70, 1);
  run();
  EXPECT_EQ(log.count("its bank holds 262144"), 1);
  EXPECT_EQ(state(70), 0);
  EXPECT_EQ(mem_read32(slot(71)), 0u);
}

TEST_F(MultiLoadTest, FileTypeGivesTheKindsDirectory) {
  test::put_guest_string(kDirResidentText, "\\G\\");
  test::put_guest_string(kDirSceneText, "\\S\\");
  test::put_guest_string(kDirCharacterText, "\\C\\");
  const std::pair<int32_t, const char*> cases[] = {{0, "\\G\\"}, {1, "\\S\\"}, {2, "\\C\\"}, {3, "\\C\\"}, {4, "\\S\\"}};
  for (auto [kind, text] : cases) {
    doubles.clear_calls();
    call(FSFileType, {static_cast<uint32_t>(kind), kNameText});
    EXPECT_EQ(test::guest_bytes(kNameText, std::strlen(text) + 1), std::string(text) + '\0');
    EXPECT_EQ(doubles.calls_of("fs_error").size(), kind == 4 ? 1u : 0u);
  }
}

}  // namespace
}  // namespace gm3::game
