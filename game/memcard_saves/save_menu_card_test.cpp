// The memory-card menus end to end on a card folder: MemorycardUpdate, the card checks, the
// read of the data file, the save routines and the runtime's card, with doubles only for the
// sound, the heaps, the frame wait, the fade, the game-state snapshot and the load into the
// game. Bad cards end with the menu's failure message and a log line, and the saves on the
// card are still there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/main/main_loop.h"
#include "game/memcard_saves/card_image.h"
#include "game/memcard_saves/card_menus.h"
#include "game/memcard_saves/guards.h"
#include "game/memcard_saves/memcard_saves.h"
#include "game/memcard_saves/save_record.h"
#include "runtime/core/memcard.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged_child.h"

namespace gm3::game {
namespace {

namespace fs = std::filesystem;
namespace cm = card_menu;
constexpr GuestAddr kArea = 0x01000000;
const std::string kFolder = "BASLUS-27481TEST";
constexpr uint32_t kSavedSlot = 5, kChosenSlot = 2, kMarker = 0x5EED0000;
constexpr int32_t kSaveFailedCode = 14;

void write_text(GuestAddr at, const std::string& s) {
  for (size_t i = 0; i <= s.size(); ++i) mem_write8(at + static_cast<uint32_t>(i), i < s.size() ? s[i] : 0);
}
void write_table(GuestAddr table, std::initializer_list<GuestAddr> words) {
  uint32_t i = 0;
  for (GuestAddr w : words) mem_write32(table + 4 * i++, w);
}
uint32_t get32(const std::string& s, uint32_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8 | static_cast<uint8_t>(s[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[at + 3])) << 24;
}
void put32(std::string& s, uint32_t at, uint32_t v) {
  for (uint32_t i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}
void put_fold(std::string& s, uint32_t sum_at, uint32_t from, uint32_t halfwords) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i < halfwords; ++i)
    sum ^= static_cast<uint16_t>(static_cast<uint8_t>(s[from + 2 * i]) | static_cast<uint8_t>(s[from + 2 * i + 1]) << 8);
  s[sum_at] = static_cast<char>(sum);
  s[sum_at + 1] = static_cast<char>(sum >> 8);
}

// A data file as the game writes it: the system block tagged 3 naming slot 2 as the last,
// a save in slot 5 (its record full of bytes) and in slot 2, every checksum right.
std::string real_data_file() {
  std::string f(card_file::kBytes, '\0');
  put32(f, card_file::kSystem + system_block::kTag, system_block::kWrittenTag);
  put32(f, card_file::kSystem + system_block::kFileWord, 0x00012300 | kChosenSlot);
  std::mt19937 rng(7);
  for (uint32_t i = 0; i < save_record::kBytes; ++i) f[card_file::slot(kSavedSlot) + i] = static_cast<char>(rng());
  put32(f, card_file::slot(kSavedSlot) + save_record::kSaveCount, 40);
  put32(f, card_file::slot(kChosenSlot) + save_record::kSaveCount, 3);
  put_fold(f, card_file::kSystemChecksum, card_file::kSystem, card_file::kSystemSumHalfwords);
  for (uint32_t k = 0; k < card_file::kSlotCount; ++k)
    put_fold(f, card_file::kSlotChecksum + 2 * k, card_file::slot(k), card_file::kSlotSumHalfwords);
  return f;
}

// Host faults of the test: reads or writes of one file refused, and the disk's room.
std::string g_refused_path;
bool g_refuse_writes = false;
size_t g_room = SIZE_MAX;
// Compared as paths: the card names its files with '/', Windows' own paths use '\\'.
bool refuse(const std::string& host, bool for_writing) {
  return !g_refused_path.empty() && fs::path(host) == fs::path(g_refused_path) && for_writing == g_refuse_writes;
}
// The host's refusals to answer at all: for every path at or below g_hidden while it is set;
// and counted over every question the card asks, from question g_refuse_from on (up to
// g_refuse_until, 0: to the end).
std::string g_hidden;
int g_questions = 0, g_refuse_from = 0, g_refuse_until = 0;
bool hidden(const std::string& host) {
  ++g_questions;
  if (g_refuse_from > 0 && g_questions >= g_refuse_from && (g_refuse_until == 0 || g_questions <= g_refuse_until))
    return true;
  if (g_hidden.empty()) return false;
  const std::string h = fs::path(host).generic_string(), r = fs::path(g_hidden).generic_string();
  return h == r || h.rfind(r + "/", 0) == 0;
}
size_t room(size_t n) {
  const size_t take = std::min(n, g_room);
  if (g_room != SIZE_MAX) g_room -= take;
  return take;
}

// The host calls and the writes of the save under test, counted; one of them fails.
int g_host_calls = 0, g_fail_call = 0, g_fail_error = 0, g_writes = 0, g_full_at = 0;
bool g_for_good = false, g_counting = false;
int failing_host_call(const std::string&, McHostCall) {
  if (!g_counting) return 0;
  ++g_host_calls;
  const bool fails = g_fail_call > 0 && (g_host_calls == g_fail_call || (g_for_good && g_host_calls > g_fail_call));
  return fails ? g_fail_error : 0;
}
size_t filling_disk(size_t n) {
  n = room(n);
  if (!g_counting) return n;
  ++g_writes;
  if (g_full_at == 0 || g_writes < g_full_at) return n;
  return g_writes == g_full_at ? n / 2 : 0;
}

class SaveMenuOnTheCardTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    memcard::reset_guards_for_tests();
    card = dir.path() / "memcard";
    memcard_set_root_for_tests(card.string());
    memcard_reset_for_tests();
    fresh();
    call_game(&ctx, TriggerGlobalInit);
    // The game's texts: the folder with its leading "/", the data file's path the folder
    // twice.
    write_text(card_file::kSaveFolderName, "/" + kFolder);
    write_text(card_file::kPathFormat, "%s%s");
    write_text(0x019352C8, "/icon.sys");
    write_text(0x01939B00, "PS2D");
    for (uint32_t k = 0; k < 3; ++k) {
      write_text(0x01939C00 + 0x20 * k, "icon" + std::to_string(k) + ".ico");
      mem_write32(0x01939B80 + 4 * k, 0x01939C00 + 0x20 * k);
    }
    write_table(cm::kSaveTable,
                {0x018B62E8, 0x018B62F8, 0x018B6404, 0x018B6414, 0x018B62E8, 0x018B6504, 0x018B6514, 0x018B62E8});
    write_table(cm::kExecuteTable, {0x018B653C, 0x018B654C, 0x018B65A8, 0x018B65CC, 0x018B6634, 0x018B6658});
    write_table(cm::kLoadTable, {0x018B6108, 0x018B6118, 0x018B6208, 0x018B6218, 0x018B6234, 0x018B6250, 0x018B6108});
    write_table(cm::kWatchLoadTable, {0x018B66D4, 0x018B66FC, 0x018B67A4, 0x018B67E8, 0x018B66D4, 0x018B6C04,
                                      0x018B6C14, 0x018B6DC0, 0x018B6DD0, 0x018B6DEC, 0x018B6E0C, 0x018B66D4});
    write_table(cm::kWatchSaveTable, {0x018B6F1C, 0x018B6F48, 0x018B6FC0, 0x018B7000, 0x018B6F1C, 0x018B7400,
                                      0x018B7410, 0x018B74F4, 0x018B783C, 0x018B783C});
    write_table(cm::kWatchStepTable, {0x018B7028, 0x018B7054, 0x018B70FC, 0x018B7120, 0x018B71F0, 0x018B7378});
    for (const char* n : {"sceGsSyncV", "FSMltLoadEndWaitAll", "SdLoadSEEndWaitAll", "SdLoadSQEndWaitAll", "printf",
                          "SSPlaySE", "SSStopSE", "SSSetSoundMode", "ContinueBackupSet", "_QelAlloc", "tiFade_Start",
                          "SceneSELoad"})
      doubles.stub(n);
    // The load into the game: what it took of the chosen slot.
    doubles.stub("mc_load_set", [this](Ctx*, test::RecordedCall&) {
      loaded.clear();
      const GuestAddr slot = mc_databuff.get(static_cast<uint32_t>(mcFile_ID.get()));
      for (uint32_t i = 0; i < save_record::kBytes; ++i) loaded.push_back(static_cast<char>(mem_read8(slot + i)));
    });
    doubles.stub("FlGetLen", 0xFFFFFFFFu);
    doubles.stub("SdAlloc", [this](Ctx* c, test::RecordedCall&) { c->set_v0(area); });
    doubles.stub("SdFree", [](Ctx* c, test::RecordedCall&) { mem_write32(c->a0(), 0); });
    doubles.stub("_QelFree", [](Ctx* c, test::RecordedCall&) { mem_write32(c->a1(), 0); });
    // The snapshot: the chosen slot gets a marker and the save count.
    doubles.stub("data_save_set", [](Ctx* c, test::RecordedCall&) {
      mem_write32(c->a0(), kMarker);
      mem_write32(c->a0() + save_record::kSaveCount, save_count.get());
    });
    doubles.stub("mc_save_init", [](Ctx* c, test::RecordedCall&) { mc_save_init(c); });
    was_filled = memcard::set_work_area_filled(false);
  }
  // An empty card with no fault, and the menu at its open step.
  void fresh() {
    memcard_reset_for_tests();
    std::error_code ec;
    fs::remove_all(card, ec);
    fs::create_directories(card);
    g_refused_path.clear();
    g_refuse_writes = false;
    g_room = SIZE_MAX;
    g_hidden.clear();
    g_questions = g_refuse_from = g_refuse_until = 0;
    g_counting = false;
    memcard_set_host_faults_for_tests({refuse, filling_disk, hidden, failing_host_call});
    alloc_flag = 0;
    mc_data_buff = 0;
    mcAccess_ID = 1;
    mcMain_ID = 1;
    mcErr_ID = -1;
    mcFile_ID = 0;
    mcSlot_ID = 0;
    mc_menuid = 0;
    mc_type = -1;
    AA_Phase_Step = 0;
    AA_count = -1;
    AA_New_McAlloc_Mode = 0;
    for (uint32_t p = 0; p < 2; ++p) {
      mc_cursor.set(p, -1);
      mc_uidwork.set(p, 0);
    }
    loaded.clear();
  }
  void TearDown() override {
    memcard::set_work_area_filled(was_filled);
    memcard_set_host_faults_for_tests({});
    memcard_reset_for_tests();
    memcard_set_root_for_tests("memcard");
  }
  fs::path data_file() const { return card / kFolder / kFolder; }
  std::string on_card() const { return test::read_file(data_file().string()); }
  void update() { call_game(&ctx, MemorycardUpdate); }

  // The player saves into slot 2 through the menu: open and read, choose, confirm, write.
  // Stops where the menu closes (step 0) or ends (-1); returns the last mcErr_ID.
  int32_t save_through_the_menu(const std::function<void()>& after_the_read = nullptr) {
    mcMain_ID = 1;
    mc_menuid = 0;
    for (int i = 0; i < 3 && mcMain_ID.get() == 1; ++i) update();
    if (after_the_read) after_the_read();
    if (mcMain_ID.get() != 2) return mcErr_ID.get();
    mcFile_ID = kChosenSlot;
    mcMain_ID = 3;  // the player chose
    update();
    if (mcMain_ID.get() == 5) mcMain_ID = 6;  // the player confirmed
    for (int i = 0; i < 6 && mcMain_ID.get() == 6; ++i) update();
    return mcErr_ID.get();
  }

  // Calls MemorycardUpdate until `done` holds, `calls` times at the most: whether it holds.
  bool run_until(const std::function<bool()>& done, int calls) {
    for (int i = 0; i < calls && !done(); ++i) update();
    return done();
  }
  static bool at(int32_t step) { return mcMain_ID.get() == step; }
  // The player leaves the menu: the script closes it.
  void leave() {
    mcMain_ID = 0;
    update();
  }
  // Menus 3 and 4: the open step, then the card watch that the script starts from the slot
  // choice; true when the watch runs.
  bool open_watch_menu(int32_t menu) {
    mcAccess_ID = menu;
    mcMain_ID = 1;
    AA_Phase_Step = 0;
    run_until([] { return !at(1); }, 3);
    if (!at(5)) return false;
    mcMain_ID = 3;
    return true;
  }
  // The card watch until it leaves for the slot choice, a few rounds at the most (then the
  // player leaves a watch that keeps looking). True at the slot choice.
  bool watch_to_the_choice() {
    run_until([] { return !at(3); }, kWatchCalls);
    return at(5);
  }
  // The slot choice with a list to choose from: the card read (code 0), or after the menu's
  // failure (menu 3: reading failed, 4; menu 4: the save failed, 9), where the player may
  // choose again.
  static bool can_choose(int32_t menu) {
    return at(5) && (mcErr_ID.get() == 0 || mcErr_ID.get() == (menu == 3 ? 4 : 9));
  }
  // Menu 4's save into `slot` from the slot choice: the code it ends with.
  int32_t watch_save_the_slot(uint32_t slot = kChosenSlot) {
    if (at(5)) update();  // the slot choice
    mcFile_ID = static_cast<int32_t>(slot);
    mcMain_ID = 7;
    run_until([] { return !at(7); }, 3);
    return mcErr_ID.get();
  }
  // The player saves into slot 2 through menu 4; the code the menu ends with, and whether it
  // saved.
  struct Outcome {
    int32_t code;
    bool saved;
  };
  Outcome watch_save_through_the_menu() {
    if (!open_watch_menu(4)) return {mcErr_ID.get(), false};
    if (!watch_to_the_choice() || !can_choose(4)) {
      const int32_t code = mcErr_ID.get();
      leave();
      return {code, false};
    }
    const int32_t code = watch_save_the_slot();
    return {code, code == 0 && at(5)};
  }
  // The player loads slot 5 through menu 0 or menu 3; the code the menu ends with (15 and 0
  // when loaded, the load taking what `loaded` holds).
  int32_t load_through_the_menu(int32_t menu) {
    if (menu == 0) {
      mcAccess_ID = 0;
      mcMain_ID = 1;
      mc_menuid = 0;
      run_until([] { return !at(1); }, 4);
      if (!at(2)) return mcErr_ID.get();
      update();  // the slot list
      mcFile_ID = kSavedSlot;
      mcMain_ID = 3;  // the player chose
      run_until([] { return at(-1) || at(0); }, 8);
      return mcErr_ID.get();
    }
    if (!open_watch_menu(3)) return mcErr_ID.get();
    auto leave_with = [&] {
      const int32_t code = mcErr_ID.get();
      leave();
      return code;
    };
    if (!watch_to_the_choice() || !can_choose(3)) return leave_with();
    update();  // the slot choice
    mcFile_ID = kSavedSlot;
    mcMain_ID = 6;  // the player chose
    run_until([] { return !at(6); }, 3);
    if (!at(7) || mcErr_ID.get() != 0) return leave_with();
    mcMain_ID = 8;  // and confirmed
    run_until([] { return at(0); }, 8);
    return mcErr_ID.get();
  }

  static constexpr int kWatchCalls = 40;  // four rounds of the card watch
  test::TempDir dir;
  fs::path card;
  GuestAddr area = kArea;
  test::GameDoubles doubles;
  std::string loaded;  // the slot the last load took into the game
  bool was_filled = false;
};

TEST_F(SaveMenuOnTheCardTest, AGoodFileIsOverwrittenWithItsOtherSavesKept) {
  const std::string before = real_data_file();
  dir.write("memcard/" + kFolder + "/" + kFolder, before);
  EXPECT_EQ(save_through_the_menu(), 12);
  EXPECT_EQ(mcMain_ID.get(), -1);
  const std::string after = on_card();
  ASSERT_EQ(after.size(), card_file::kBytes);
  EXPECT_EQ(get32(after, card_file::slot(kChosenSlot)), kMarker);
  EXPECT_EQ(after.substr(card_file::slot(kSavedSlot), save_record::kBytes),
            before.substr(card_file::slot(kSavedSlot), save_record::kBytes));
  EXPECT_TRUE(doubles.calls_of("mc_save_init").empty());
}

// A card whose data file cannot be taken as it stands: the save menu says its failure (14),
// a log line says why, and the file on the card is byte for byte what it was.
TEST_F(SaveMenuOnTheCardTest, BadCardsEndInTheFailureMessageAndKeepTheSave) {
  const std::string good = real_data_file();
  const struct {
    const char* what;
    std::string bytes;   // of the data file; empty: the save folder is a file of `folder` bytes
    std::string folder;  // bytes of a file where the save folder should be
    const char* said;
    void (*fault)(const std::string& data_file);
  } cases[] = {
      {"a data file of the wrong size", good.substr(0, 300000), "", "cannot be read whole", nullptr},
      {"a data file one byte too long", good + "x", "", "cannot be read whole", nullptr},
      {"a file where the folder should be", "", "not a folder", "another entry has its name", nullptr},
      {"a data file the host will not read", good, "", "cannot open",
       [](const std::string& f) { g_refused_path = f; }},
      {"a data file the host will not write", good, "", "cannot open",
       [](const std::string& f) {
         g_refused_path = f;
         g_refuse_writes = true;
       }},
      {"a full disk during the new copy's writes", good, "", "a write to",
       [](const std::string&) { g_room = card_file::kBytes + card_file::kChunkBytes; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    if (c.bytes.empty()) {
      dir.write("memcard/" + kFolder, c.folder);
    } else {
      dir.write("memcard/" + kFolder + "/" + kFolder, c.bytes);
    }
    if (c.fault) c.fault(data_file().string());
    test::LogCapture log;
    EXPECT_EQ(save_through_the_menu(), 14);
    EXPECT_EQ(mcMain_ID.get(), 0);
    EXPECT_GE(log.count(c.said), 1) << log.text();
    if (c.bytes.empty()) {
      EXPECT_EQ(test::read_file((card / kFolder).string()), c.folder);
    } else {
      EXPECT_EQ(on_card(), c.bytes);
    }
    for (const auto& e : fs::recursive_directory_iterator(card))
      EXPECT_EQ(e.path().string().find(".gm3-new"), std::string::npos) << e.path();
  }
}

// A data file that could not be read once is not written over with defaults by the next
// save: that save reads it again and keeps its other slots.
TEST_F(SaveMenuOnTheCardTest, AnUnreadableFileIsNotReplacedByDefaults) {
  const std::string before = real_data_file();
  dir.write("memcard/" + kFolder + "/" + kFolder, before);
  g_refused_path = data_file().string();
  EXPECT_EQ(save_through_the_menu(), 14);
  EXPECT_TRUE(doubles.calls_of("mc_save_init").empty()) << "no defaults for a file that is there";
  EXPECT_NE(mc_type.get(), 1) << "the file is not taken for a card without one";
  EXPECT_EQ(on_card(), before);
  update();  // the close step frees the work area
  EXPECT_EQ(alloc_flag.get(), 0);

  g_refused_path.clear();
  EXPECT_EQ(save_through_the_menu(), 12);
  const std::string after = on_card();
  EXPECT_EQ(after.substr(card_file::slot(kSavedSlot), save_record::kBytes),
            before.substr(card_file::slot(kSavedSlot), save_record::kBytes));
}

// After a refused read menu 1 closes; a script that goes on to the decision or the write
// without the close finds a work area that holds no file of the card, and nothing is written.
TEST_F(SaveMenuOnTheCardTest, AScriptThatGoesOnAfterARefusedReadWritesNothing) {
  const std::string before = real_data_file();
  dir.write("memcard/" + kFolder + "/" + kFolder, before);
  g_refused_path = data_file().string();
  for (int i = 0; i < 3; ++i) update();
  ASSERT_EQ(mcMain_ID.get(), 0);
  ASSERT_EQ(mcErr_ID.get(), kSaveFailedCode);
  g_refused_path.clear();
  ASSERT_EQ(alloc_flag.get(), 1) << "the close has not run";
  const struct {
    const char* what;
    int32_t main, menuid, type;
  } steps[] = {{"the decision over the file", 3, 0, 0},
               {"the overwrite", 6, 4, 0},
               {"the new file", 6, 2, 1}};
  for (const auto& st : steps) {
    SCOPED_TRACE(st.what);
    mc_type = st.type;  // left from an earlier visit
    mcFile_ID = kChosenSlot;
    mcMain_ID = st.main;
    mc_menuid = st.menuid;
    for (int i = 0; i < 3 && mcMain_ID.get() == st.main; ++i) update();
    EXPECT_EQ(mcErr_ID.get(), kSaveFailedCode);
    EXPECT_EQ(mcMain_ID.get(), 0);
    EXPECT_TRUE(on_card() == before);
  }
}

// No work area (the sound heap lent out): the menu says its failure and never makes the
// defaults; the file stays.
TEST_F(SaveMenuOnTheCardTest, NoWorkAreaIsTheFailureMessage) {
  const std::string before = real_data_file();
  dir.write("memcard/" + kFolder + "/" + kFolder, before);
  area = 0;
  test::LogCapture log;
  EXPECT_EQ(save_through_the_menu(), 14);
  EXPECT_EQ(mcMain_ID.get(), 0);
  EXPECT_TRUE(doubles.calls_of("mc_save_init").empty());
  EXPECT_EQ(log.count("no work area"), 1);
  EXPECT_EQ(on_card(), before);
}

// A data file whose file word names slot 12 (a foreign file with good checksums): the save
// stores nothing, so it fails, and the file stays.
TEST_F(SaveMenuOnTheCardTest, AFileNamingSlotTwelveFailsTheSave) {
  std::string file = real_data_file();
  put32(file, card_file::kSystem + system_block::kFileWord, 0x00012300 | 12);
  put_fold(file, card_file::kSystemChecksum, card_file::kSystem, card_file::kSystemSumHalfwords);
  dir.write("memcard/" + kFolder + "/" + kFolder, file);
  test::LogCapture log;
  // The player does not move the cursor: the slot stays the file's last one.
  mcMain_ID = 1;
  for (int i = 0; i < 3; ++i) update();
  ASSERT_EQ(mcMain_ID.get(), 2);
  EXPECT_EQ(mcFile_ID.get(), 12);
  mcMain_ID = 3;
  update();
  for (int i = 0; i < 4 && mcMain_ID.get() == 6; ++i) update();
  EXPECT_EQ(mcErr_ID.get(), 14);
  EXPECT_EQ(log.count("slot 12"), 3) << log.text();  // no slot to decide on, none to fill, the save's failure
  EXPECT_EQ(on_card(), file);
}

// Every file of the card, by path below the card folder.
std::map<std::string, std::string> card_files(const fs::path& card) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(card)) {
    if (e.is_regular_file()) out[fs::relative(e.path(), card).generic_string()] = test::read_file(e.path().string());
  }
  return out;
}

// The save folder hidden by the host while the menu reads it (a folder it cannot search for a
// moment), and back when the player confirms: the read is the menu's failure, never a card
// without a data file, so no defaults are made and none are written over the seven other
// saves once the host answers again.
TEST_F(SaveMenuOnTheCardTest, AFolderTheHostHidesDuringTheReadIsTheFailureNeverANewCard) {
  const std::string before = real_data_file();
  dir.write("memcard/" + kFolder + "/" + kFolder, before);
  test::LogCapture log;
  g_hidden = (card / kFolder).string();
  EXPECT_EQ(save_through_the_menu([&] { g_hidden.clear(); }), kSaveFailedCode);
  EXPECT_EQ(mcMain_ID.get(), 0);
  EXPECT_TRUE(doubles.calls_of("mc_save_init").empty()) << "no defaults for a file the host hid";
  EXPECT_NE(mc_type.get(), 1);
  EXPECT_GE(log.count("the host does not say whether it is there"), 1) << log.text();
  EXPECT_TRUE(on_card() == before);
  // The host answers again: the next save reads the file and keeps its other slots.
  EXPECT_EQ(save_through_the_menu(), 12);
  EXPECT_EQ(on_card().substr(card_file::slot(kSavedSlot), save_record::kBytes),
            before.substr(card_file::slot(kSavedSlot), save_record::kBytes));
}

#ifndef _WIN32
// The same with the host's own permissions: the save folder may not be searched while the
// menu reads it. Root passes every permission check, so the menu runs in a child process as
// another user.
TEST_F(SaveMenuOnTheCardTest, AFolderTheUserMayNotSearchDuringTheReadKeepsEverySave) {
  const test::UnprivilegedUser user = test::unprivileged_user();
  if (!user.usable) GTEST_SKIP() << user.why_not;
  const std::string before = real_data_file();
  dir.write("memcard/" + kFolder + "/" + kFolder, before);
  memcard_set_host_faults_for_tests({});
  ASSERT_TRUE(test::give_folder_to(user, dir.str()));
  const std::string folder = (card / kFolder).string();
  const test::ChildOutcome child = test::run_as(user, [&] {
    fs::permissions(folder, fs::perms::none);
    const int32_t said = save_through_the_menu([&] { fs::permissions(folder, fs::perms::owner_all); });
    fs::permissions(folder, fs::perms::owner_all);
    return std::to_string(said) + " " + std::to_string(doubles.calls_of("mc_save_init").size()) + " " +
           (on_card() == before ? "kept" : "changed");
  });
  ASSERT_TRUE(child.finished) << child.report;
  EXPECT_EQ(child.report, "14 0 kept") << "the menu's code, the defaults made, the data file";
  EXPECT_TRUE(on_card() == before);
}
#endif

// The host refuses to answer from any one question of the card on (in whole), or at that one
// question only (for a moment), during a save over the data file and during a new save into a
// folder that holds the icons but no data file: the menu either saves whole (12, the other
// saves kept) or says its failure with every file on the card byte for byte as it was (a new
// data file may be left empty). No defaults are ever written over a file that is there.
TEST_F(SaveMenuOnTheCardTest, AHostThatStopsAnsweringAtAnyMomentLosesNoSave) {
  const std::string good = real_data_file();
  const struct {
    const char* what;
    bool data_file;  // the card holds the data file; else only the icons of a failed save
  } scenarios[] = {{"a save over the data file", true}, {"a new save beside the icons", false}};
  for (const auto& sc : scenarios) {
    auto lay_out = [&] {
      fresh();
      if (sc.data_file) dir.write("memcard/" + kFolder + "/" + kFolder, good);
      for (const char* icon : {"icon0.ico", "icon1.ico", "icon2.ico"}) dir.write("memcard/" + kFolder + "/" + icon, "");
      dir.write("memcard/" + kFolder + "/icon.sys", std::string(964, '\x01'));
      dir.write("memcard/BASLUS-20002TOWN/TOWN", "another game's save");
    };
    lay_out();
    ASSERT_EQ(save_through_the_menu(), 12) << sc.what;
    const int questions = g_questions;
    ASSERT_GT(questions, 0);
    for (const bool for_a_moment : {false, true}) {
      for (int k = 1; k <= questions; ++k) {
        SCOPED_TRACE(std::string(sc.what) + (for_a_moment ? ", refused at question " : ", refused from question ") +
                     std::to_string(k));
        lay_out();
        const auto before = card_files(card);
        g_refuse_from = k;
        g_refuse_until = for_a_moment ? k : 0;
        test::LogCapture log;
        const int32_t said = save_through_the_menu();
        g_refuse_from = 0;
        EXPECT_TRUE(doubles.calls_of("mc_save_init").empty() || !sc.data_file) << "defaults over a file that is there";
        const auto after = card_files(card);
        if (said == 12) {
          const std::string file = on_card();
          ASSERT_EQ(file.size(), card_file::kBytes);
          EXPECT_EQ(get32(file, card_file::slot(kChosenSlot)), kMarker);
          if (sc.data_file) {
            EXPECT_EQ(file.substr(card_file::slot(kSavedSlot), save_record::kBytes),
                      good.substr(card_file::slot(kSavedSlot), save_record::kBytes));
          }
          EXPECT_EQ(after.at("BASLUS-20002TOWN/TOWN"), "another game's save");
        } else {
          EXPECT_TRUE(said == kSaveFailedCode || said == 2) << "the menu says " << said;
          for (const auto& [path, bytes] : before)
            EXPECT_TRUE(after.count(path) && after.at(path) == bytes) << "changed or gone: " << path;
          for (const auto& [path, bytes] : after) {
            if (before.count(path)) continue;
            EXPECT_TRUE(bytes.empty() ||
                        (bytes.size() == card_file::kBytes && get32(bytes, card_file::slot(kChosenSlot)) == kMarker))
                << "a new file is whole or empty: " << path;
          }
        }
        for (const auto& [path, bytes] : after) EXPECT_EQ(path.find(".gm3-new"), std::string::npos) << path;
        doubles.clear_calls();
      }
    }
  }
}

TEST_F(SaveMenuOnTheCardTest, AReadOnlyDataFileIsNotWritten) {
  const std::string before = real_data_file();
  const std::string path = dir.write("memcard/" + kFolder + "/" + kFolder, before);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct Restore {
    std::string p;
    ~Restore() { fs::permissions(p, fs::perms::owner_all); }
  } restore{path};
#ifdef _WIN32
  if (FILE* f = std::fopen(path.c_str(), "r+b")) {
    std::fclose(f);
    GTEST_SKIP() << "this host writes read-only files: a read-only file cannot be made here";
  }
  test::LogCapture log;
  EXPECT_EQ(save_through_the_menu(), 14);
  EXPECT_EQ(log.count("cannot open"), 1);
#else
  // Root writes read-only files: the menu runs as another user.
  const test::UnprivilegedUser user = test::unprivileged_user();
  if (!user.usable) GTEST_SKIP() << user.why_not;
  ASSERT_TRUE(test::give_folder_to(user, dir.str()));
  const test::ChildOutcome child = test::run_as(user, [&] {
    test::LogCapture log;
    const int32_t said = save_through_the_menu();
    return std::to_string(said) + " " + std::to_string(log.count("cannot open"));
  });
  ASSERT_TRUE(child.finished) << child.report;
  EXPECT_EQ(child.report, "14 1") << "the menu's code and the log line";
#endif
  EXPECT_EQ(on_card(), before);
}

// Every slot but the chosen one, byte for byte as `before` holds it.
void expect_other_slots_kept(const std::string& before, const std::string& after) {
  ASSERT_EQ(after.size(), card_file::kBytes);
  for (uint32_t k = 0; k < card_file::kSlotCount; ++k) {
    if (k == kChosenSlot) continue;
    EXPECT_TRUE(after.substr(card_file::slot(k), save_record::kBytes) ==
                before.substr(card_file::slot(k), save_record::kBytes))
        << "slot " << k;
  }
}

// Menu 4 (the save menu that watches the card): a read of the data file that the host refuses
// leaves no file in the work area, whatever the card type said before (a file read, or a card
// without one on an earlier visit). The menu says the save failed and watches the card again;
// a save asked for all the same writes nothing. Once the host answers, the watch reads the
// file and the save keeps every other save.
TEST_F(SaveMenuOnTheCardTest, WatchMenuNeverWritesOverAFileWhoseReadWasRefused) {
  const std::string before = real_data_file();
  for (const int32_t type : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "mc_type " << type);
    fresh();
    dir.write("memcard/" + kFolder + "/" + kFolder, before);
    const auto files = card_files(card);
    mc_type = type;
    ASSERT_TRUE(open_watch_menu(4));
    ASSERT_TRUE(run_until([] { return AA_Phase_Step.get() == 4 || !at(3); }, kWatchCalls));
    ASSERT_TRUE(at(3));
    g_refused_path = data_file().string();
    update();  // the read
    EXPECT_EQ(mcErr_ID.get(), 9) << "the save menu's failure";
    EXPECT_EQ(mcMain_ID.get(), 3) << "the card watch again";
    EXPECT_EQ(AA_Phase_Step.get(), 0);
    EXPECT_EQ(mc_type.get(), type) << "no card type is decided";
    // The script goes on to the save all the same; the host answers again by then.
    g_refused_path.clear();
    memcard::reset_guards_for_tests();
    test::LogCapture log;
    EXPECT_EQ(watch_save_the_slot(), 9);
    EXPECT_EQ(mcMain_ID.get(), 3);
    EXPECT_EQ(log.count("nothing is written and the save fails"), 1) << log.text();
    EXPECT_TRUE(card_files(card) == files) << "every file of the card as it was";
    // The watch reads the file again before the next save.
    ASSERT_TRUE(watch_to_the_choice());
    EXPECT_EQ(mcErr_ID.get(), 0);
    EXPECT_EQ(mc_type.get(), 0);
    call_game_args(&ctx, mc_Getinfo_count, kSavedSlot);
    EXPECT_EQ(ctx.v0(), 40u) << "the slot list shows the saves";
    EXPECT_EQ(watch_save_the_slot(), 0);
    const std::string after = on_card();
    expect_other_slots_kept(before, after);
    EXPECT_EQ(get32(after, card_file::slot(kChosenSlot)), kMarker);
  }
}

// Menu 4 on a card without a save: the first save makes the data file from a fresh work area,
// which then holds exactly that file, the card's data. The next save of the same visit goes
// over it: both say saved, and the card holds both saves.
TEST_F(SaveMenuOnTheCardTest, WatchMenuKeepsItsFirstNewSaveWhenTheNextOneIsMade) {
  constexpr uint32_t kNextSlot = 6;
  ASSERT_TRUE(open_watch_menu(4));
  ASSERT_TRUE(watch_to_the_choice());
  ASSERT_EQ(mcErr_ID.get(), 0);
  ASSERT_EQ(mc_type.get(), 1) << "a card without a data file";
  ASSERT_EQ(watch_save_the_slot(), 0);
  const std::string first = on_card();
  ASSERT_EQ(get32(first, card_file::slot(kChosenSlot)), kMarker);
  EXPECT_EQ(mc_type.get(), 0) << "the file just made is the card's data";
  EXPECT_EQ(watch_save_the_slot(kNextSlot), 0) << "the second save says saved";
  EXPECT_EQ(mcMain_ID.get(), 5);
  const std::string both = on_card();
  EXPECT_TRUE(both.substr(card_file::slot(kChosenSlot), save_record::kBytes) ==
              first.substr(card_file::slot(kChosenSlot), save_record::kBytes))
      << "the first save is kept byte for byte";
  EXPECT_EQ(get32(both, card_file::slot(kNextSlot)), kMarker);
}

#ifndef _WIN32
// The same with the host's own permissions: the save folder may not be searched during the
// card watch's read and may again when the script goes on to the save. Root passes every
// permission check, so the menu runs in a child process as another user.
TEST_F(SaveMenuOnTheCardTest, WatchMenuAfterAFolderTheUserMayNotSearchKeepsEverySave) {
  const test::UnprivilegedUser user = test::unprivileged_user();
  if (!user.usable) GTEST_SKIP() << user.why_not;
  const std::string before = real_data_file();
  for (const int32_t type : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "mc_type " << type);
    fresh();
    dir.write("memcard/" + kFolder + "/" + kFolder, before);
    memcard_set_host_faults_for_tests({});
    ASSERT_TRUE(test::give_folder_to(user, dir.str()));
    const std::string folder = (card / kFolder).string();
    const test::ChildOutcome child = test::run_as(user, [&] {
      mc_type = type;
      if (!open_watch_menu(4) || !run_until([] { return AA_Phase_Step.get() == 4 || !at(3); }, kWatchCalls))
        return std::string("no read");
      fs::permissions(folder, fs::perms::none);
      update();  // the read
      fs::permissions(folder, fs::perms::owner_all);
      std::string report = std::to_string(mcErr_ID.get()) + " " + std::to_string(mcMain_ID.get());
      report += " " + std::to_string(watch_save_the_slot()) + (on_card() == before ? " kept" : " changed");
      const bool read = watch_to_the_choice() && mcErr_ID.get() == 0;
      report += std::string(read ? " read " : " unread ") + std::to_string(watch_save_the_slot());
      return report;
    });
    ASSERT_TRUE(child.finished) << child.report;
    EXPECT_EQ(child.report, "9 3 9 kept read 0") << "the read, the save after it, the read again, the save";
    expect_other_slots_kept(before, on_card());
  }
}
#endif

// The host refuses to answer from any one question of the card on (in whole), or at that one
// question only (for a moment), during a load through menu 0 or menu 3 and a save through
// menu 4 over the data file or beside the icons of a failed save: the menu either does its
// work whole (a save keeps the other saves; a load takes the card's slot) or says its failure,
// and every file on the card is byte for byte as it was (a new data file may be left empty).
TEST_F(SaveMenuOnTheCardTest, AHostThatStopsAnsweringAtAnyMomentOfTheOtherMenusLosesNoSave) {
  const std::string good = real_data_file();
  const std::string good_slot = good.substr(card_file::slot(kSavedSlot), save_record::kBytes);
  const struct {
    const char* what;
    int32_t menu;
    bool data_file;  // the card holds the data file; else only the icons of a failed save
    std::vector<int32_t> failures;  // the codes the menu may fail with
  } scenarios[] = {
      {"a load through menu 0", 0, true, {2, 4}},
      {"a load through menu 3", 3, true, {2, 4}},
      {"a save over the data file through menu 4", 4, true, {2, 9}},
      {"a new save beside the icons through menu 4", 4, false, {2, 9}},
  };
  for (const auto& sc : scenarios) {
    auto lay_out = [&] {
      fresh();
      if (sc.data_file) dir.write("memcard/" + kFolder + "/" + kFolder, good);
      for (const char* icon : {"icon0.ico", "icon1.ico", "icon2.ico"}) dir.write("memcard/" + kFolder + "/" + icon, "");
      dir.write("memcard/" + kFolder + "/icon.sys", std::string(964, '\x01'));
      dir.write("memcard/BASLUS-20002TOWN/TOWN", "another game's save");
    };
    // What the menu does; true when it did its work (saved or loaded).
    auto run = [&](int32_t& code) {
      if (sc.menu == 4) {
        const Outcome o = watch_save_through_the_menu();
        code = o.code;
        return o.saved;
      }
      code = load_through_the_menu(sc.menu);
      return !loaded.empty();
    };
    lay_out();
    int32_t code = 0;
    ASSERT_TRUE(run(code)) << sc.what << ": code " << code;
    const int questions = g_questions;
    ASSERT_GT(questions, 0);
    for (const bool for_a_moment : {false, true}) {
      for (int k = 1; k <= questions; ++k) {
        SCOPED_TRACE(std::string(sc.what) + (for_a_moment ? ", refused at question " : ", refused from question ") +
                     std::to_string(k));
        lay_out();
        const auto before = card_files(card);
        g_refuse_from = k;
        g_refuse_until = for_a_moment ? k : 0;
        test::LogCapture log;
        const bool done = run(code);
        g_refuse_from = 0;
        const auto after = card_files(card);
        if (done && sc.menu == 4) {
          const std::string file = on_card();
          ASSERT_EQ(file.size(), card_file::kBytes);
          EXPECT_EQ(get32(file, card_file::slot(kChosenSlot)), kMarker);
          if (sc.data_file) expect_other_slots_kept(good, file);
          EXPECT_EQ(after.at("BASLUS-20002TOWN/TOWN"), "another game's save");
        } else {
          if (done) {
            EXPECT_TRUE(loaded == good_slot) << "the load took the card's slot";
          } else {
            EXPECT_NE(std::find(sc.failures.begin(), sc.failures.end(), code), sc.failures.end())
                << "the menu says " << code;
          }
          for (const auto& [path, bytes] : before)
            EXPECT_TRUE(after.count(path) && after.at(path) == bytes) << "changed or gone: " << path;
          for (const auto& [path, bytes] : after) {
            if (before.count(path)) continue;
            EXPECT_TRUE(bytes.empty() ||
                        (bytes.size() == card_file::kBytes && get32(bytes, card_file::slot(kChosenSlot)) == kMarker))
                << "a new file is whole or empty: " << path;
          }
        }
        for (const auto& [path, bytes] : after) EXPECT_EQ(path.find(".gm3-new"), std::string::npos) << path;
        doubles.clear_calls();
      }
    }
  }
}

#ifdef _WIN32
constexpr int kRefusals[] = {64, 5};  // ERROR_NETNAME_DELETED, ERROR_ACCESS_DENIED
#else
constexpr int kRefusals[] = {EIO, EACCES, ENOSPC};
#endif

// The whole save path of menus 1 and 4 after a first save that fails part way. The host
// fails each of its calls of that save in turn (each refusal kind: Linux errors, or the Win32
// errors of a share that drops, for good or for a moment), or the disk fills at each of its
// writes; then the player takes each next step: a save into another slot, into the same slot,
// leaving the menu and coming back, or a data file put there by another program and a save.
// After every step each slot of the card holds what it held before or what a save the menu
// said it saved wrote, byte for byte; and a visit after it saves, keeping every save.
TEST_F(SaveMenuOnTheCardTest, AFailedSaveLeavesNothingALaterStepWrites) {
  constexpr uint32_t kOtherSlot = 6, kTheirSlot = 7;
  using Slots = std::vector<std::optional<std::string>>;  // a save per slot, or none
  const std::string ours = real_data_file();
  // The other program's data file: another save in slot 5, one in slot 7.
  std::string theirs = ours;
  for (uint32_t i = 0; i < save_record::kBytes; i += 97) theirs[card_file::slot(kSavedSlot) + i] ^= 0x5A;
  put32(theirs, card_file::slot(kTheirSlot) + 100, 0x7E1A7E1A);
  put32(theirs, card_file::slot(kTheirSlot) + save_record::kSaveCount, 77);
  for (uint32_t k = 0; k < card_file::kSlotCount; ++k)
    put_fold(theirs, card_file::kSlotChecksum + 2 * k, card_file::slot(k), card_file::kSlotSumHalfwords);
  auto slots_of = [](const std::string& file) {
    Slots out(card_file::kSlotCount);
    for (uint32_t k = 0; k < card_file::kSlotCount; ++k) {
      const std::string slot = file.substr(card_file::slot(k), save_record::kBytes);
      if (get32(slot, save_record::kSaveCount) != 0) out[k] = slot;
    }
    return out;
  };
  // What the last save put into its slot, as it went to the card.
  std::string written;
  doubles.stub("data_save_set", [&](Ctx* c, test::RecordedCall&) {
    mem_write32(c->a0(), kMarker);
    mem_write32(c->a0() + save_record::kSaveCount, save_count.get());
    const uint8_t* slot = guest_fast_span(c->a0(), save_record::kBytes);
    ASSERT_NE(slot, nullptr);
    written.assign(reinterpret_cast<const char*>(slot), save_record::kBytes);
  });
  // Each slot of the card as `expected` says: a save byte for byte, or none (no data file, an
  // empty one, or a slot without a save).
  auto expect_card = [&](const Slots& expected, const std::string& when) {
    const std::string file = fs::exists(data_file()) ? on_card() : std::string();
    if (file.empty()) {
      for (uint32_t k = 0; k < card_file::kSlotCount; ++k) EXPECT_FALSE(expected[k]) << when << ": slot " << k << " lost";
      return;
    }
    ASSERT_EQ(file.size(), card_file::kBytes) << when;
    const Slots now = slots_of(file);
    for (uint32_t k = 0; k < card_file::kSlotCount; ++k)
      EXPECT_TRUE(now[k] == expected[k]) << when << ": slot " << k << (now[k] ? " holds a save" : " holds none");
  };

  // The menus' steps, each giving whether the menu said saved.
  auto menu1_open = [&] {
    mcAccess_ID = 1;
    mcMain_ID = 1;
    mc_menuid = 0;
    run_until([] { return !at(1); }, 3);
    return at(2);
  };
  // Menu 1 from the slot choice (or wherever the script goes on from): decide, confirm, write.
  auto menu1_save = [&](uint32_t slot) {
    mcFile_ID = static_cast<int32_t>(slot);
    mcMain_ID = 3;
    update();
    if (at(5)) mcMain_ID = 6;
    run_until([] { return !at(6); }, 6);
    return mcErr_ID.get() == 12;
  };
  auto menu4_open = [&] { return open_watch_menu(4) && watch_to_the_choice() && can_choose(4); };
  auto menu4_save = [&](uint32_t slot) { return watch_save_the_slot(slot) == 0 && at(5); };
  // The player leaves the menu, comes back and saves.
  auto visit_and_save = [&](int32_t menu, uint32_t slot) {
    leave();
    if (menu == 1) return menu1_open() && menu1_save(slot);
    return menu4_open() && menu4_save(slot);
  };

  enum class Next { kAnotherSlot, kSameSlot, kLeaveAndComeBack, kTheirFile };
  const Next kNexts[] = {Next::kAnotherSlot, Next::kSameSlot, Next::kLeaveAndComeBack, Next::kTheirFile};
  const char* const kNextNames[] = {"a save into another slot", "a save into the same slot",
                                    "leaving and coming back", "another program's data file"};
  int runs = 0;
  for (const int32_t menu : {1, 4}) {
    for (const int32_t type : {0, 1}) {
      // The card and the menu at the slot choice; then the first save, counted.
      auto lay_out = [&] {
        fresh();
        if (type == 0) dir.write("memcard/" + kFolder + "/" + kFolder, ours);
        return menu == 1 ? menu1_open() : menu4_open();
      };
      auto first_save = [&] {
        g_host_calls = g_writes = 0;
        g_counting = true;
        const bool saved = menu == 1 ? menu1_save(kChosenSlot) : menu4_save(kChosenSlot);
        g_counting = false;
        return saved;
      };
      g_fail_call = g_full_at = 0;
      ASSERT_TRUE(lay_out());
      ASSERT_EQ(mc_type.get(), type);
      ASSERT_TRUE(first_save()) << "menu " << menu << ", mc_type " << type;
      const int calls = g_host_calls, writes = g_writes;
      ASSERT_GT(calls, 0);
      ASSERT_GT(writes, 0);
      // Every host call, for good and for a moment, then the disk full at every write.
      struct Fault {
        int call, error, full_at;
        bool for_good;
      };
      std::vector<Fault> faults;
      for (int n = 1; n <= calls; ++n) {
        for (const bool for_good : {true, false})
          faults.push_back({n, kRefusals[(n + (for_good ? 1 : 0)) % std::size(kRefusals)], 0, for_good});
      }
      for (int w = 1; w <= writes; ++w) faults.push_back({0, 0, w, true});
      for (size_t f = 0; f < faults.size(); ++f) {
        const Fault& fault = faults[f];
        for (size_t x = 0; x < std::size(kNexts); ++x) {
          // Every host call meets every next step, refused for good before two of them and
          // for a moment before the other two; the disk fills at each write before one next
          // step in turn. The error kinds take turns.
          if (fault.call > 0 ? (x + static_cast<size_t>(fault.call)) % 2 != (fault.for_good ? 0u : 1u)
                             : x != static_cast<size_t>(fault.full_at) % std::size(kNexts))
            continue;
          const std::string what =
              "menu " + std::to_string(menu) + ", mc_type " + std::to_string(type) + ", " +
              (fault.call > 0 ? "host call " + std::to_string(fault.call) + " refused (" +
                                    std::to_string(fault.error) + (fault.for_good ? ") for good" : ") for a moment")
                              : "the disk full at write " + std::to_string(fault.full_at)) +
              ", then " + kNextNames[x];
          SCOPED_TRACE(what);
          ++runs;
          ASSERT_TRUE(lay_out());
          Slots expected = type == 0 ? slots_of(ours) : Slots(card_file::kSlotCount);
          g_fail_call = fault.call;
          g_fail_error = fault.error;
          g_for_good = fault.for_good;
          g_full_at = fault.full_at;
          const bool saved = first_save();
          g_fail_call = g_full_at = 0;
          if (saved) expected[kChosenSlot] = written;
          expect_card(expected, "the first save");
          bool again = false;
          switch (kNexts[x]) {
            case Next::kAnotherSlot:
            case Next::kSameSlot: {
              const uint32_t slot = kNexts[x] == Next::kSameSlot ? kChosenSlot : kOtherSlot;
              again = menu == 1 ? menu1_save(slot) : menu4_save(slot);
              if (again) expected[slot] = written;
              break;
            }
            case Next::kLeaveAndComeBack:
              // The next visit reads the card first: it saves.
              again = visit_and_save(menu, kOtherSlot);
              EXPECT_TRUE(again) << "the visit after the failed save";
              if (again) expected[kOtherSlot] = written;
              break;
            case Next::kTheirFile:
              dir.write("memcard/" + kFolder + "/" + kFolder, theirs);
              expected = slots_of(theirs);
              again = menu == 1 ? menu1_save(kOtherSlot) : menu4_save(kOtherSlot);
              if (again) expected[kOtherSlot] = written;
              break;
          }
          expect_card(expected, "the next step");
          if (kNexts[x] == Next::kTheirFile) {
            // The next visit reads their file first: it saves, keeping every save of it.
            ASSERT_TRUE(visit_and_save(menu, kOtherSlot)) << "the visit after";
            expected[kOtherSlot] = written;
            expect_card(expected, "the visit after");
          }
          for (const auto& e : fs::recursive_directory_iterator(card))
            EXPECT_EQ(e.path().string().find(".gm3-new"), std::string::npos) << e.path();
          doubles.clear_calls();
          if (HasFatalFailure()) return;
        }
      }
    }
  }
  RecordProperty("runs", runs);
}

}  // namespace
}  // namespace gm3::game
