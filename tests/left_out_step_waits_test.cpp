// The game's waits on the file loader over a state table that damaged data overwrote: each word
// of kind naming no code, in turn at every state the wait's request passes, leaves that step out.
// The request ends as a failure, the wait wakes and the game goes on: a file load returns -1, the
// single-file loader drops its file, the file server refuses a scene bank, a new save is written
// without its icons' bytes and a movie starts without its text. Each wait is held by a hang alarm, so that a wait that no longer ends
// fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "game/memcard_saves/card_image.h"
#include "game/movie/movie.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/hle.h"
#include "runtime/core/memcard.h"
#include "runtime/core/memory.h"
#include "tests/support/file_disc.h"
#include "tests/support/file_loading_fixture.h"
#include "tests/support/flproc_table.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/log_capture.h"
#include "tests/support/no_code_words.h"
#include "tests/support/object_file_builder.h"
#include "tests/support/scene_bank_load.h"
#include "tests/support/temp_dir.h"

namespace gm3::test {
namespace {

using namespace game;

constexpr GuestAddr kNames = 0x00100000;
constexpr GuestAddr kDest = 0x00400000;
constexpr GuestAddr kWorkArea = 0x01000000;  // the save's data file image
constexpr GuestAddr kIconBuffer = 0x00800000;

// The states whose table words a request's steps look up on its way (the others it passes
// within one step): a plain file's open asks the file server for its size, a packed file's
// knows it; a read queued with the open starts at the size's reply, one queued later at the
// idle state, which an open slot without work leaves through the yield.
const std::vector<uint32_t> kPlainRead = {1, 2, 3, 13, 20};
const std::vector<uint32_t> kPackedRead = {1, 4, 13, 20};
const std::vector<uint32_t> kPlainOpenThenReads = {1, 2, 3, 4, 5, 13, 20};

const std::vector<uint32_t> kBankRead = {1, 2, 3, 4, 13, 20};

const std::string kPlain = pattern(5000, 4);
const std::string kRoom = scene_room_file();
const std::string kText = pattern(3000, 5);
const char* const kIcons[3] = {"LIST.ICO", "COPY.ICO", "DEL.ICO"};

constexpr const char* kEveryPass[] = {"sceGsSyncV", "SdProc", "SSProc", "FileSoundServer"};

class LeftOutStepWaits : public FileLoadingTest {
 public:
  using FileLoadingTest::call;
  using FileLoadingTest::str;
  using GuestCallTest::ctx;

 protected:
  void SetUp() override {
    FileLoadingTest::SetUp();
    reset_dispatcher_reports_for_tests();
    // What the waits call at every pass answers without a record, so that a wait that does not
    // end holds no more memory as it goes, until the alarm ends it.
    for (const char* name : kEveryPass) ASSERT_TRUE(install_game_double(name, [](Ctx* c) { c->set_v0(0); })) << name;
    doubles.stub("sceSifCallRpc", [](Ctx* c, RecordedCall&) { hle_sceSifCallRpc(c); });
    doubles.stub("sceCdRead", [](Ctx* c, RecordedCall&) { hle_sceCdRead(c); });
    doubles.stub("sceCdBreak", 1);
    std::vector<PackEntry> entries;
    std::string pack;
    for (int32_t k = 0; k < 3; ++k) {
      entries.push_back({kIcons[k], 1000 + 300 * k, k, 1});
      pack += pattern(2048, 10 + static_cast<uint32_t>(k));
    }
    disc.add("PACK.TBL", pack_table_file(entries));
    disc.add("PACK.BIN", pack);
    disc.add("DATA/PLAIN.BIN", kPlain);
    disc.add("MOVIE/T01.DAT", kText);
    disc.add("DATA/S0101", kRoom);
    ASSERT_TRUE(disc.open());
    call(FlInit);
    ASSERT_EQ(gNumFlPackFiles.get(), 3);
  }
  void TearDown() override {
    for (const char* name : kEveryPass) remove_game_double(find_game_function_by_name(name));
    reset_dispatcher_reports_for_tests();
    FileLoadingTest::TearDown();
  }

  // The loader's table as the game has it, with the word of one state overwritten.
  static void damage(uint32_t state, uint32_t word) {
    put_flproc_state_table();
    mem_write32(kFlProcStateTable + 4 * state, word);
  }
  static void free_every_slot() {
    for (uint32_t i = 0; i < kRequestSlots; ++i) mem_write32(request_slot(i) + fl_request::kHandle, 0);
  }

  FileDisc disc;
};

struct Wait {
  const char* name;
  const std::vector<uint32_t>* path;
  // Runs the wait over the table as it is; `damaged` says whether a state on its path names no
  // code. Checks that it ended as it should.
  void (*run)(LeftOutStepWaits& t, bool damaged);
};

void run_file_load(LeftOutStepWaits& t, bool damaged) {
  const int32_t size = t.call(FlLoad, {t.str(kNames, "data/"), t.str(kNames + 0x100, "plain.bin"), kDest});
  EXPECT_EQ(size, damaged ? -1 : 5000);
  if (!damaged) EXPECT_EQ(guest_bytes(kDest, 5000), kPlain);
}

void run_single_file_load(LeftOutStepWaits& t, bool damaged) {
  const int32_t handle = t.call(FSLoad, {t.str(kNames, "data/"), t.str(kNames + 0x100, "plain.bin"), kDest});
  ASSERT_GT(handle, 0);
  EXPECT_EQ(t.call(FSLoadEndWait, {static_cast<uint32_t>(handle)}), 0);
  EXPECT_EQ(t.call(FSLoadEnd, {static_cast<uint32_t>(handle)}), 1);
  if (!damaged) EXPECT_EQ(guest_bytes(kDest, 5000), kPlain);
}

void run_bank_load(LeftOutStepWaits& t, bool damaged) {
  constexpr int32_t kRow = 10;
  GameDoubles d;
  request_scene_bank(&t.ctx, d, kNames, kRow);
  call_game(&t.ctx, FSMltLoadEndWaitAllBody);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(bank_info_row(kRow) + kBankState)), damaged ? 0 : 1);
  EXPECT_EQ(d.calls_of("scene_init").size(), damaged ? 0u : 1u);
}

void run_new_save(LeftOutStepWaits& t, bool damaged) {
  TempDir dir;
  const std::filesystem::path card = dir.path() / "memcard";
  std::filesystem::create_directories(card);
  memcard_set_root_for_tests(card.string());
  memcard_reset_for_tests();
  put_guest_string(card_file::kSaveFolderName, "/BASLUS-27481WAIT");
  put_guest_string(card_file::kPathFormat, "%s%s");
  put_guest_string(0x019352C8, "/icon.sys");
  put_guest_string(0x01939B00, "PS2D");
  put_guest_string(0x01939B10, "Gravenmoor 3");
  put_guest_string(0x01939B60, "");
  for (uint32_t k = 0; k < 3; ++k) {
    put_guest_string(0x01939C00 + 0x20 * k, kIcons[k]);
    mem_write32(0x01939B80 + 4 * k, 0x01939C00 + 0x20 * k);
  }
  alloc_flag = 1;
  mc_data_buff = kWorkArea;
  mc_master = kWorkArea;
  mc_header = kWorkArea + 32;
  for (uint32_t k = 0; k < card_file::kSlotCount; ++k) mc_databuff.set(k, kWorkArea + card_file::slot(k));
  GameDoubles d;
  d.stub("_QelAlloc", kIconBuffer).stub("_QelFree", [](Ctx* c, RecordedCall&) { mem_write32(c->a1(), 0); });
  d.stub("mc_save_set", 0);
  d.stub("sceMcChdir", [](Ctx* c, RecordedCall&) { hle_sceMcChdir(c); });
  d.stub("sceMcMkdir", [](Ctx* c, RecordedCall&) { hle_sceMcMkdir(c); });
  d.stub("sceMcOpen", [](Ctx* c, RecordedCall&) { hle_sceMcOpen(c); });
  d.stub("sceMcWrite", [](Ctx* c, RecordedCall&) { hle_sceMcWrite(c); });
  d.stub("sceMcClose", [](Ctx* c, RecordedCall&) { hle_sceMcClose(c); });
  d.stub("sceMcSync", [](Ctx* c, RecordedCall&) { hle_sceMcSync(c); });
  mem_write32(kIconBuffer, 0);
  // The icons' loads are not examined: the save is written either way.
  EXPECT_EQ(t.call(mc_save_new, {0}), 0);
  const std::filesystem::path folder = card / "BASLUS-27481WAIT";
  EXPECT_TRUE(std::filesystem::exists(folder / "BASLUS-27481WAIT"));
  EXPECT_TRUE(std::filesystem::exists(folder / "icon.sys"));
  if (!damaged) EXPECT_EQ(read_file((folder / "DEL.ICO").string()), pattern(2048, 12).substr(0, 1600));
  memcard_reset_for_tests();
  memcard_set_root_for_tests("memcard");
}

void run_movie_start(LeftOutStepWaits& t, bool damaged) {
  put_guest_string(kMovieTextFolder, "movie/");
  GameDoubles d;
  for (const char* n : {"tiVibrationOff", "FSMltLoadEndWaitAll", "ssTrigCheckEvent", "ssTrigRemoveEvent",
                        "AA_GS_SetClut", "IsFSLoading", "IsMltLoading", "SSSoundDisable",
                        "AA_AutoBank_Seelect", "SSSoundEnable"})
    d.stub(n, 0);
  // No memory for the movie: the start ends after its waits, as for a refused movie.
  for (uint32_t e = 0; e < movie_use_bank::kEntries; ++e)
    mem_write32(movie_use_bank::entry(e) + movie_use_bank::kFirstRow, 0xFFFFFFFFu);
  ASSERT_EQ(t.call(AA_OpenMovie, {t.str(kNames, "M01OPEN"), t.str(kNames + 0x100, "t01.dat"), 1}), 1);
  ASSERT_NE(AA_FileHandole.get(), 0u);
  call_game(&t.ctx, AA_StartMovie);
  EXPECT_EQ(AA_FileHandole.get(), 0u);
  EXPECT_EQ(AA_MojiData.get(), damaged ? 0u : kMovieTextData);
  if (!damaged) EXPECT_EQ(guest_bytes(kMovieTextData, 3000), kText);
}

void PrintTo(const Wait& w, std::ostream* os) { *os << w.name; }

const Wait kWaits[] = {
    {"file_load", &kPlainRead, run_file_load},
    {"single_file_load", &kPlainOpenThenReads, run_single_file_load},
    {"bank_load", &kBankRead, run_bank_load},
    {"new_save", &kPackedRead, run_new_save},
    {"movie_start", &kPlainRead, run_movie_start},
};

class LeftOutStepWaitsCase : public LeftOutStepWaits,
                             public ::testing::WithParamInterface<std::tuple<Wait, NoCodeWord>> {};

TEST_P(LeftOutStepWaitsCase, EveryStateOfTheRequestLeftOutEndsTheWaitWithAFailure) {
  const auto& [wait, word] = GetParam();
  ASSERT_FALSE(guest_code_at(word.word));
  // The table as the game has it: the wait ends with the file.
  {
    HangAlarm alarm(wait.name);
    put_flproc_state_table();
    wait.run(*this, false);
  }
  for (uint32_t state : *wait.path) {
    SCOPED_TRACE("state " + std::to_string(state) + " names " + word.name);
    free_every_slot();
    damage(state, word.word);
    LogCapture log;
    {
      HangAlarm alarm(wait.name);
      wait.run(*this, true);
    }
    EXPECT_GE(log.count("ends as a failure (the step of its state " + std::to_string(state) + " is left out)"), 1)
        << log.text();
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, LeftOutStepWaitsCase,
                         ::testing::Combine(::testing::ValuesIn(kWaits), ::testing::ValuesIn(kNoCodeWords)),
                         [](const ::testing::TestParamInfo<std::tuple<Wait, NoCodeWord>>& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The sound-effect bank loader's wait over the same table: each of the bank's three part files
// is opened, then read once its size is known. A load whose request ended as a failure fails,
// and its wait ends with it.
constexpr GuestAddr kSoundDir = 0x00480000, kSoundName = 0x00480100, kStaging = 0x00800000;
constexpr const char* kSoundEveryPass[] = {"sceGsSyncV", "SdLoadSQProc", "SdPlaySEProc", "SdPlaySESpProc",
                                           "SdPlayADSProc"};

class SoundBankWait : public SoundTest, public ::testing::WithParamInterface<NoCodeWord> {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    if (!sites_read()) GTEST_SKIP() << "the sound sites fixture was not built";  // the suffixes come from its code
    reset_dispatcher_reports_for_tests();
    write_file_loader_game_data();
    put_guest_string(kSoundDir, "se/");
    gSEHeapBD = 0x00150000;
    d.stub("printf").stub("IOPComSync", 0).stub("VtGetEEIOPStatus", 0x21F80000u).stub("SyncDCache");
    d.stub("sceSifCallRpc", [](Ctx* c, RecordedCall&) { hle_sceSifCallRpc(c); });
    d.stub("sceCdRead", [](Ctx* c, RecordedCall&) { hle_sceCdRead(c); });
    d.stub("sceCdBreak", 1).stub("_QelAlloc", kStaging);
    d.stub("_QelFree", [](Ctx* c, RecordedCall&) { mem_write32(c->a1(), 0); });
    d.stub("sceSifAllocIopHeap", [this](Ctx* c, RecordedCall&) {
      c->set_v0(iop_next);
      iop_next += (c->a0() + 0xFF) & ~0xFFu;
    });
    d.stub("sceSifFreeIopHeap").stub("VtSifDmaTransEEToIOP", 0).stub("sceSdTransToIOP", 0);
    d.stub("VtCall_IOPSndDriver_2").stub("VtCheckEE_IOPComEnd", 0).stub("WaitSema").stub("SignalSema");
    d.stub("SdStopSE").stub("VtCall_IOPSndDriver_FIFO");
    for (const char* name : kSoundEveryPass)
      ASSERT_TRUE(install_game_double(name, [](Ctx* c) { c->set_v0(0); })) << name;
    disc.add("PACK.TBL", pack_table_file({{"X.BIN", 16, 0, 1}}));
    disc.add("PACK.BIN", std::string(2048, 'x'));
    disc.add("SE/BK01#HD1", pattern(48, 21));
    disc.add("SE/BK01.BD", pattern(112, 22));
    disc.add("SE/BK01.SQ", pattern(300, 23));
    ASSERT_TRUE(disc.open());
    call_game(&main_ctx, FlInit);
    ASSERT_EQ(gNumFlPackFiles.get(), 1);
  }
  void TearDown() override {
    for (const char* name : kSoundEveryPass) remove_game_double(find_game_function_by_name(name));
    reset_dispatcher_reports_for_tests();
    disc_close();
    SoundTest::TearDown();
  }
  // Requests the bank and waits for its load; true when it was registered with the driver.
  bool load_bank() {
    put_guest_string(kSoundName, "bk01");
    const uint32_t handle = run(SdReqLoadSE, {kSoundDir, kSoundName, 1, 0x1000, 0});
    EXPECT_NE(handle, 0u);
    const size_t registered = d.calls_of("VtCall_IOPSndDriver_FIFO").size();
    {
      HangAlarm alarm("sound_bank_load");
      run(SdLoadSEEndWait, {handle});
    }
    for (uint32_t i = 0; i < kRequestSlots; ++i) EXPECT_EQ(mem_read32(request_slot(i) + fl_request::kHandle), 0u) << i;
    return d.calls_of("VtCall_IOPSndDriver_FIFO").size() > registered;
  }

  GameDoubles d;
  FileDisc disc;
  uint32_t iop_next = 0x00010000;
};

TEST_P(SoundBankWait, EveryStateOfAPartsRequestLeftOutFailsTheLoadAndEndsTheWait) {
  const NoCodeWord& word = GetParam();
  ASSERT_FALSE(guest_code_at(word.word));
  put_flproc_state_table();
  EXPECT_TRUE(load_bank());
  run(SdPurgeSE, {kSoundName});
  for (uint32_t state : kPlainOpenThenReads) {
    SCOPED_TRACE("state " + std::to_string(state) + " names " + word.name);
    put_flproc_state_table();
    mem_write32(kFlProcStateTable + 4 * state, word.word);
    LogCapture log;
    EXPECT_FALSE(load_bank());
    EXPECT_EQ(log.count("made no progress"), 0) << log.text();
    EXPECT_GE(log.count("ends as a failure (the step of its state " + std::to_string(state) + " is left out)"), 1)
        << log.text();
  }
}

INSTANTIATE_TEST_SUITE_P(Words, SoundBankWait, ::testing::ValuesIn(kNoCodeWords),
                         [](const ::testing::TestParamInfo<NoCodeWord>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gm3::test
