#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/main/main_loop.h"
#include "game/memcard_saves/card_image.h"
#include "game/memcard_saves/guards.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memcard.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
constexpr GuestAddr kArea = 0x01000000;
const std::string kFolder = "BASLUS-27481TEST";
const std::string kTitle = "Gravenmoor 3";

void write_text(GuestAddr at, const std::string& s) {
  for (size_t i = 0; i <= s.size(); ++i) mem_write8(at + static_cast<uint32_t>(i), i < s.size() ? s[i] : 0);
}
std::string guest_text(GuestAddr at) {
  std::string s;
  for (char c; (c = static_cast<char>(mem_read8(at + static_cast<uint32_t>(s.size())))) != 0;) s += c;
  return s;
}
std::string file_bytes(const std::filesystem::path& p) { return test::read_file(p.string()); }

class CardSaveTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    memcard::reset_guards_for_tests();
    card = dir.path() / "memcard";
    memcard_set_root_for_tests(card.string());
    memcard_reset_for_tests();
    std::filesystem::create_directories(card);
    call_game(&ctx, TriggerGlobalInit);
    // The game's texts and tables.
    write_text(card_file::kSaveFolderName, "/" + kFolder);
    write_text(card_file::kPathFormat, "%s%s");
    write_text(0x019352C8, "/icon.sys");
    write_text(0x01939B00, "PS2D");
    write_text(0x01939B10, kTitle);
    write_text(0x01939B60, "\\DISC\\");
    const char* names[3] = {"list.ico", "copy.ico", "del.ico"};
    for (uint32_t k = 0; k < 3; ++k) {
      write_text(0x01939C00 + 0x20 * k, names[k]);
      mem_write32(0x01939B80 + 4 * k, 0x01939C00 + 0x20 * k);
      disc[names[k]] = std::string(100 + 37 * k, static_cast<char>('a' + k));
    }
    for (uint32_t i = 0; i < 176; ++i) mem_write8(0x019399F0 + i, static_cast<uint8_t>(i + 1));
    // The work area, filled by the mc_save_set double.
    alloc_flag = 1;
    mc_data_buff = kArea;
    mc_master = kArea;
    mc_header = kArea + 32;
    for (uint32_t k = 0; k < 8; ++k) mc_databuff.set(k, kArea + card_file::slot(k));
    doubles.stub("sceGsSyncV");
    doubles.stub("FlGetLen", [this](Ctx* c, test::RecordedCall&) {
      auto it = disc.find(guest_text(c->a1()));
      c->set_v0(it == disc.end() ? 0xFFFFFFFFu : static_cast<uint32_t>(it->second.size()));
    });
    doubles.stub("FlLoad", [this](Ctx* c, test::RecordedCall&) {
      const std::string& bytes = disc.at(guest_text(c->a1()));
      guest_write_bytes(c->a2(), bytes.data(), bytes.size());
      c->set_v0(static_cast<uint32_t>(bytes.size()));
    });
    doubles.stub("_QelAlloc", [this](Ctx* c, test::RecordedCall&) { c->set_v0(alloc_result); });
    doubles.stub("_QelFree", [](Ctx* c, test::RecordedCall&) { mem_write32(c->a1(), 0); });
    doubles.stub("mc_save_set", [this](Ctx* c, test::RecordedCall&) {
      for (uint32_t i = 0; i < card_file::kBytes; i += 4) mem_write32(kArea + i, i * 2654435761u + c->a0());
      c->set_v0(set_result);
    });
    for (const char* n : {"sceMcChdir", "sceMcMkdir", "sceMcOpen", "sceMcWrite", "sceMcClose"}) forward(n);
  }
  void TearDown() override {
    memcard_reset_for_tests();
    memcard_set_root_for_tests("memcard");
  }
  // Records a card call and lets the runtime's card serve it (or the script say otherwise).
  void forward(const std::string& name) {
    doubles.stub(name, [this, name](Ctx* c, test::RecordedCall&) {
      std::string line = name;
      if (name == "sceMcOpen") line += " " + guest_text(c->a2());
      if (name == "sceMcWrite") line += " " + std::to_string(c->a1() - kArea) + " " + std::to_string(c->a2());
      lines.push_back(line);
      if (name == "sceMcWrite" && script) {
        const int what = script(c->a1(), c->a2());
        if (what == 1) return c->set_v0(1);       // refused
        if (what == -1) c->set_a0(99);           // a descriptor that is not open: the write fails
        if (what == -2) c->set_a2(0x7FFFFFFF);   // more than a card holds: the card refuses the bytes
      }
      if (name == "sceMcChdir") hle_sceMcChdir(c);
      if (name == "sceMcMkdir") hle_sceMcMkdir(c);
      if (name == "sceMcOpen") hle_sceMcOpen(c);
      if (name == "sceMcWrite") hle_sceMcWrite(c);
      if (name == "sceMcClose") hle_sceMcClose(c);
    });
  }
  uint32_t run(GuestFn fn, uint32_t mode = 0) {
    lines.clear();
    doubles.clear_calls();
    call_game_args(&ctx, fn, mode);
    EXPECT_EQ(ctx.sp(), kStackTop);
    EXPECT_EQ(mem_read32(0x0193EF9C) | mem_read32(0x0193EF90), 0u) << "the step globals are left at 0";
    return ctx.v0();
  }
  std::string image() {
    std::string s(card_file::kBytes, '\0');
    guest_read_bytes(kArea, s.data(), s.size());
    return s;
  }
  std::filesystem::path data_file() const { return card / kFolder / kFolder; }
  size_t waits() const { return doubles.calls_of("sceGsSyncV").size(); }

  test::TempDir dir;
  std::filesystem::path card;
  std::map<std::string, std::string> disc;
  uint32_t alloc_result = 0x00800000;
  uint32_t set_result = 0;  // mc_save_set's v0: 0 the slot took the save
  std::function<int(uint32_t, uint32_t)> script;
  std::vector<std::string> lines;
  test::GameDoubles doubles;
};

std::vector<std::string> data_writes() {
  std::vector<std::string> l;
  for (uint32_t k = 0; k < 5; ++k) l.push_back("sceMcWrite " + std::to_string(102400 * k) + " 102400");
  l.push_back("sceMcWrite 512000 24864");
  return l;
}

TEST_F(CardSaveTest, NewSaveWritesTheFolderIconsDataFileAndIconSys) {
  EXPECT_EQ(run(mc_save_new), 0u);
  for (const auto& [name, bytes] : disc) EXPECT_EQ(file_bytes(card / kFolder / name), bytes) << name;
  EXPECT_EQ(file_bytes(data_file()), image());
  const std::string sys = file_bytes(card / kFolder / "icon.sys");
  ASSERT_EQ(sys.size(), 964u);
  EXPECT_EQ(sys.substr(0, 4), "PS2D");
  EXPECT_EQ(static_cast<uint8_t>(sys[6]) | static_cast<uint8_t>(sys[7]) << 8, static_cast<int>(kTitle.size()));
  EXPECT_EQ(static_cast<uint8_t>(sys[12]), 96);
  EXPECT_EQ(sys.substr(192, kTitle.size() + 1), kTitle + '\0');
  EXPECT_EQ(static_cast<uint8_t>(sys[16]), 1);
  EXPECT_EQ(static_cast<uint8_t>(sys[191]), 176);
  EXPECT_EQ(sys.substr(260, 9), std::string("list.ico") + '\0');
  EXPECT_EQ(sys.substr(324, 9), std::string("copy.ico") + '\0');
  EXPECT_EQ(sys.substr(388, 8), std::string("del.ico") + '\0');
  EXPECT_EQ(sys.substr(452), std::string(512, '\0'));
  std::vector<std::string> expected = {"sceMcChdir", "sceMcMkdir"};
  for (const char* n : {"list.ico", "copy.ico", "del.ico"}) {
    expected.push_back("sceMcOpen /" + kFolder + "/" + n);
    expected.push_back("sceMcWrite " + std::to_string(0x00800000 - kArea) + " " + std::to_string(disc[n].size()));
    expected.push_back("sceMcClose");
  }
  expected.push_back("sceMcOpen /" + kFolder + "/" + kFolder);
  for (const auto& w : data_writes()) expected.push_back(w);
  expected.push_back("sceMcClose");
  expected.push_back("sceMcOpen /" + kFolder + "/icon.sys");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end() - 2), expected);
  EXPECT_TRUE(lines[lines.size() - 2].rfind("sceMcWrite ", 0) == 0 && lines[lines.size() - 2].ends_with(" 964"));
  EXPECT_EQ(lines.back(), "sceMcClose");
  EXPECT_EQ(doubles.calls_of("mc_save_set").size(), 1u);
  EXPECT_EQ(mem_read32(0x0193EFDC), 0u) << "the icon buffer is freed";

  // Again with the folder there (its icons, no data file): no mkdir.
  std::filesystem::remove(data_file());
  EXPECT_EQ(run(mc_save_new), 0u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "sceMcMkdir"), 0);
}

TEST_F(CardSaveTest, OverwriteNeedsTheDataFileAndAnotherPortFailsAtOnce) {
  EXPECT_EQ(run(mc_save_normal), 1u);
  EXPECT_EQ(lines, (Names{"sceMcOpen /" + kFolder + "/" + kFolder}));
  EXPECT_FALSE(std::filesystem::exists(card / kFolder));
  EXPECT_TRUE(doubles.calls_of("mc_save_set").empty());

  mcSlot_ID = 1;
  EXPECT_EQ(run(mc_save_new), 1u);
  EXPECT_EQ(lines, (Names{"sceMcChdir", "sceMcMkdir"}));

  mcSlot_ID = 0;
  ASSERT_EQ(run(mc_save_new), 0u);
  EXPECT_EQ(run(mc_save_normal, 1), 0u);
  std::vector<std::string> expected = {"sceMcOpen /" + kFolder + "/" + kFolder};
  for (const auto& w : data_writes()) expected.push_back(w);
  expected.push_back("sceMcClose");
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(doubles.args_of("mc_save_set", 1), (std::vector<test::Words>{{1}}));
  EXPECT_EQ(file_bytes(data_file()), image());
}

TEST_F(CardSaveTest, DataFileChunksResumeAfterARefusalAndAFailedChunkClosesAndFails) {
  ASSERT_EQ(run(mc_save_new), 0u);
  const struct {
    uint32_t chunk;
    int outcome;  // 1 refused once, -1 failed
    uint32_t result;
    size_t writes, waits;
  } cases[] = {{3, 1, 0, 7, 1}, {2, -1, 1, 3, 1}, {5, -1, 1, 6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chunk);
    bool fired = false;
    script = [&](uint32_t from, uint32_t) {
      if (fired || from != kArea + 102400 * c.chunk) return 0;
      fired = true;
      return c.outcome;
    };
    EXPECT_EQ(run(mc_save_normal), c.result);
    EXPECT_EQ(doubles.calls_of("sceMcWrite").size(), c.writes);
    EXPECT_EQ(waits(), c.waits);
    EXPECT_EQ(lines.back(), "sceMcClose");
    if (c.outcome == 1) {
      std::vector<std::string> writes(lines.begin() + 1, lines.end() - 1);
      EXPECT_EQ(writes[3], writes[4]) << "the refused chunk is asked again, the earlier ones are not";
    }
  }
  script = nullptr;
}

TEST_F(CardSaveTest, FailedOverwriteLeavesTheCardFileAsItWas) {
  ASSERT_EQ(run(mc_save_new), 0u);
  const std::string before = file_bytes(data_file());
  for (uint32_t chunk : {2u, 5u}) {
    SCOPED_TRACE(chunk);
    bool fired = false;
    script = [&](uint32_t from, uint32_t) {
      if (fired || from != kArea + 102400 * chunk) return 0;
      fired = true;
      return -2;
    };
    EXPECT_EQ(run(mc_save_normal, 7), 1u);  // mode 7: an image other than the one on the card
    EXPECT_EQ(file_bytes(data_file()), before);
  }
  script = nullptr;
  EXPECT_EQ(run(mc_save_normal, 7), 0u);
  EXPECT_EQ(file_bytes(data_file()), image());
}

TEST_F(CardSaveTest, IconWithoutASizeOrBufferIsWrittenEmptyAndLongPathsFail) {
  test::LogCapture log;
  disc.erase("copy.ico");
  EXPECT_EQ(run(mc_save_new), 0u);
  EXPECT_EQ(file_bytes(card / kFolder / "copy.ico"), "");
  EXPECT_EQ(log.count("is written empty"), 1);

  write_text(card_file::kSaveFolderName, std::string(60, 'F'));
  EXPECT_EQ(run(mc_save_new), 1u);
  EXPECT_EQ(log.count("the save fails"), 1);
  EXPECT_EQ(guest_text(0x0193EFF0), std::string(60, 'F')) << "the path is not extended past its buffer";
}

// Without a work area no save touches the card or guest memory: the saves fail at once and
// the data file on the card stays byte for byte.
TEST_F(CardSaveTest, NoWorkAreaWritesNothing) {
  ASSERT_EQ(run(mc_save_new), 0u);
  const std::string before = file_bytes(data_file());
  test::LogCapture log;
  // A failed borrow leaves mc_data_buff at 0 and the flag clear.
  alloc_flag = 0;
  mc_data_buff = 0;
  for (GuestFn fn : {mc_save_normal, mc_save_new}) {
    EXPECT_EQ(run(fn), 1u);
    EXPECT_TRUE(lines.empty()) << "no card call";
    EXPECT_TRUE(doubles.calls_of("mc_save_set").empty());
    EXPECT_EQ(file_bytes(data_file()), before);
  }
  EXPECT_EQ(log.count("no work area"), 2);
}

// A work area that goes while the data file is written: no further chunk is written from it,
// and the file keeps what it held.
TEST_F(CardSaveTest, WriteStepsRefuseAWorkAreaThatIsGone) {
  ASSERT_EQ(run(mc_save_new), 0u);
  const std::string before = file_bytes(data_file());
  script = [&](uint32_t from, uint32_t) {
    if (from == kArea + 102400 * 2) alloc_flag = 0;  // after the third chunk
    return 0;
  };
  EXPECT_EQ(run(mc_save_normal, 7), 1u);
  EXPECT_EQ(doubles.calls_of("sceMcWrite").size(), 3u);
  EXPECT_EQ(lines.back(), "sceMcClose");
  EXPECT_EQ(file_bytes(data_file()), before);
  script = nullptr;
}

// mc_save_set storing no save (its v0 1) fails the save before anything is written.
TEST_F(CardSaveTest, AFillThatStoredNoSaveWritesNothing) {
  ASSERT_EQ(run(mc_save_new), 0u);
  const std::string before = file_bytes(data_file());
  set_result = 1;
  EXPECT_EQ(run(mc_save_normal, 7), 1u);
  EXPECT_EQ(lines, (Names{"sceMcOpen /" + kFolder + "/" + kFolder, "sceMcClose"}));
  EXPECT_EQ(file_bytes(data_file()), before);
  set_result = 0;
}

#ifndef _WIN32
// The process killed while it overwrites the data file (the writer runs in a child process,
// killed between two writes): the old file is whole, and so is the new one after a save that
// ran to its end.
TEST_F(CardSaveTest, KilledOverwriteLeavesTheOldFileWholeAndAFinishedOneTheNew) {
  ASSERT_EQ(run(mc_save_new), 0u);
  const std::string before = file_bytes(data_file());
  const struct {
    const char* what;
    int kill_after;  // accepted chunks before the kill; -1 the save runs to its end
  } cases[] = {{"after the first chunk", 1}, {"after the last chunk, before the close", 6}, {"to its end", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      int accepted = 0;
      doubles.stub("sceMcWrite", [&](Ctx* x, test::RecordedCall&) {
        hle_sceMcWrite(x);
        if (++accepted == c.kill_after) {
          const char byte = 1;
          (void)!::write(ready[1], &byte, 1);
          for (;;) ::pause();
        }
      });
      call_game_args(&ctx, mc_save_normal, 7);
      const char byte = ctx.v0() == 0 ? 2 : 3;
      (void)!::write(ready[1], &byte, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    // The child's word, or after a minute of silence the end of the wait.
    // A signal meant for another part of the process (a timer, a child's end) interrupts the
    // wait without ending it.
    pollfd wait_for{ready[0], POLLIN, 0};
    char byte = 0;
    int polled;
    do polled = ::poll(&wait_for, 1, 60000);
    while (polled < 0 && errno == EINTR);
    ssize_t got;
    do got = polled == 1 ? ::read(ready[0], &byte, 1) : 0;
    while (got < 0 && errno == EINTR);
    const bool heard = got == 1;
    ::close(ready[0]);
    if (!heard) {
      const int wait_errno = errno;
      ::kill(child, SIGKILL);
      int ended = 0;
      ::waitpid(child, &ended, 0);
      FAIL() << "the writer never reached its point (poll " << polled << ", read " << got << ", errno " << wait_errno
             << ", child status " << ended << ")";
    }
    if (c.kill_after >= 0) {
      EXPECT_EQ(byte, 1);
      ::kill(child, SIGKILL);
    } else {
      EXPECT_EQ(byte, 2) << "the save ran to its end";
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The image the child wrote: mode 7's pattern.
    call_game_args(&ctx, mc_save_set, 7);
    if (c.kill_after >= 0) {
      EXPECT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(file_bytes(data_file()), before);
      // The killed run's temporary file is not on the card and goes at the next start.
      int in_folder = 0;
      for (const auto& e : std::filesystem::directory_iterator(card / kFolder)) in_folder += e.exists();
      EXPECT_EQ(in_folder, 6) << "three icons, icon.sys, the data file and the killed run's temporary file";
      memcard_reset_for_tests();
      call_game_args(&ctx, sceMcChdir, 0, 0, card_file::kSaveFolderName, 0);
      in_folder = 0;
      for (const auto& e : std::filesystem::directory_iterator(card / kFolder)) in_folder += e.exists();
      EXPECT_EQ(in_folder, 5);
    } else {
      EXPECT_TRUE(WIFEXITED(status));
      EXPECT_EQ(file_bytes(data_file()), image());
      EXPECT_NE(image(), before);
    }
  }
}
#endif

// ---- Filling the image ----------------------------------------------------------------------

class SaveSetTest : public CardSaveTest {
 protected:
  void SetUp() override {
    CardSaveTest::SetUp();
    remove_game_double(mc_save_set);
    doubles.stub("data_save_set", [this](Ctx* c, test::RecordedCall&) {
      word4_at_snapshot = mem_read32(kArea + 36);
      mem_write32(c->a0() + save_record::kSaveCount, save_count.get());
    });
    doubles.stub("mc_make_checksum");
    doubles.stub("ContinueBackupSet");
    doubles.stub("printf");
  }
  uint32_t word4_at_snapshot = 0;
};

TEST_F(SaveSetTest, OrdinarySaveStoresTheFileWordTwiceAndCountsTheSave) {
  mcFile_ID = 3;
  AA_UidCount = 0x00123450;
  mem_write32(kArea + 36, 0xABCDEF07);
  save_count = 10;
  call_game_args(&ctx, mc_save_set, 0);
  EXPECT_EQ(mem_read32(kArea + 36), 0x12345003u);
  EXPECT_EQ(mem_read32(kArea + 32), 3u);
  EXPECT_EQ(word4_at_snapshot, 0x12345003u);
  EXPECT_EQ(doubles.args_of("data_save_set", 1), (std::vector<test::Words>{{kArea + card_file::slot(3)}}));
  call_game_args(&ctx, mc_save_set, 0);
  EXPECT_EQ(save_count.get(), 12u);
  EXPECT_EQ(mem_read32(kArea + card_file::slot(3) + save_record::kSaveCount), 12u);
  EXPECT_EQ(doubles.names(), (Names{"data_save_set", "mc_make_checksum", "ContinueBackupSet", "data_save_set",
                                    "mc_make_checksum", "ContinueBackupSet"}));
  EXPECT_EQ(doubles.args_of("mc_make_checksum", 1)[0], (test::Words{1}));
}

TEST_F(SaveSetTest, GameClearSaveStoresTheTemplateSlotAndTheBonusFlag) {
  std::string tmpl(save_record::kBytes, '\0');
  for (uint32_t i = 0; i < tmpl.size(); ++i) tmpl[i] = static_cast<char>(i * 7);
  disc["\\DISC\\TEMPLATE"] = tmpl;
  write_text(0x019352F8, "\\DISC\\");
  write_text(0x01935308, "\\DISC\\TEMPLATE");
  mcFile_ID = 2;
  OMAKE_FLAG = 0x10;
  // The record's copy is fixed work of the save: it runs whole in a frame whose share is spent.
  work_share_open(1);
  ASSERT_FALSE(work_take(2, "a walk before the save"));
  call_game_args(&ctx, mc_save_set, 1);
  work_share_open();
  const GuestAddr slot = kArea + card_file::slot(2);
  std::string stored(save_record::kBytes, '\0');
  guest_read_bytes(slot, stored.data(), stored.size());
  std::string expected = tmpl;
  for (uint32_t i = 0; i < 8; ++i) expected[save_record::kSaveCount + i] = 0;
  expected[save_record::kSaveCount] = 1;
  expected[save_record::kGlobalEventFlag + 19] = static_cast<char>(expected[save_record::kGlobalEventFlag + 19] | 0x20);
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(OMAKE_FLAG.get(), 0x11u);
  EXPECT_EQ(mem_read32(kArea + 32 + 8), 0x11u);
  EXPECT_EQ((GlobalEventFlag.get(167 >> 3) >> (167 & 7)) & 1, 1);
  EXPECT_TRUE(doubles.calls_of("data_save_set").empty());
  EXPECT_EQ(doubles.calls_of("ContinueBackupSet").size(), 1u);
  EXPECT_EQ(mem_read32(0x0193F040), 0u) << "the template buffer is freed";
  EXPECT_EQ(doubles.args_of("_QelAlloc", 3), (std::vector<test::Words>{{0x0193BCB0, 69135, 16}}));

  // A template that does not load whole leaves the slot as it held.
  test::LogCapture log;
  disc["\\DISC\\TEMPLATE"] = std::string(1000, 'x');
  call_game_args(&ctx, mc_save_set, 1);
  guest_read_bytes(slot, stored.data(), stored.size());
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(log.count("did not load whole"), 1);

  EXPECT_EQ(ctx.v0(), 1u) << "no save stored";

  // No slot chosen: nothing stored into a slot.
  mcFile_ID = 8;
  doubles.clear_calls();
  call_game_args(&ctx, mc_save_set, 0);
  EXPECT_TRUE(doubles.calls_of("data_save_set").empty());
  EXPECT_EQ(log.count("no slot of the data file"), 1);
  EXPECT_EQ(ctx.v0(), 1u);
}

// A template's buffer that lies behind the slow paths (a damaged heap's answer: the VU's memory
// windows) is copied a byte at a time, as much of it as the window reaches: the copy takes each
// byte's cost, not a block's.
TEST_F(SaveSetTest, AGameClearTemplateBehindTheSlowPathsTakesEachBytesCost) {
  alloc_result = 0x11000000;
  doubles.stub("FlLoad", [](Ctx* c, test::RecordedCall&) { c->set_v0(save_record::kBytes); });
  mcFile_ID = 2;
  test::LogCapture log;
  const uint64_t given = work_share_given_total();
  call_game_args(&ctx, mc_save_set, 1);
  EXPECT_GE(work_share_given_total() - given, libc::kSlowByteUnits * libc::kSlowReach);
  EXPECT_EQ(ctx.v0(), 0u) << "the slot took the save";
}

// A data file whose file word names slot 8 to 15 leaves mcFile_ID there after the open: the
// overwrite stores no save, fails and leaves the file on the card as it was.
TEST_F(SaveSetTest, SlotTwelveIsAFailedSaveThatWritesNothing) {
  mcFile_ID = 3;
  ASSERT_EQ(run(mc_save_new), 0u);
  const std::string before = file_bytes(data_file());
  test::LogCapture log;
  mcFile_ID = 12;
  EXPECT_EQ(run(mc_save_normal), 1u);
  EXPECT_EQ(file_bytes(data_file()), before);
  EXPECT_EQ(lines, (Names{"sceMcOpen /" + kFolder + "/" + kFolder, "sceMcClose"}));
  EXPECT_EQ(log.count("slot 12 of the data file holds no new save"), 1);
  EXPECT_EQ(log.count("mc_save_normal: the save failed at step 1"), 1);
}

// Without a work area the image routines touch nothing: no guest byte from address 0 on.
TEST_F(SaveSetTest, NoWorkAreaMeansNoImageWrites) {
  alloc_flag = 0;
  mc_data_buff = 0;
  mc_master = 0;
  mc_header = 0;
  for (uint32_t k = 0; k < 8; ++k) mc_databuff.set(k, 0);
  for (uint32_t i = 0; i < card_file::kBytes; i += 4) mem_write32(i, 0xA5A5A5A5u ^ i);
  const uint32_t count = save_count.get();
  test::LogCapture log;
  call_game_args(&ctx, mc_save_set, 0);
  EXPECT_EQ(ctx.v0(), 1u);
  call_game(&ctx, mc_save_init);
  call_game(&ctx, mc_save_system_init);
  call_game_args(&ctx, mc_make_checksum, 0);
  call_game_args(&ctx, system_data_load_set, 1);
  call_game_args(&ctx, McRegisterEvent, 157);
  uint32_t changed = 0;
  for (uint32_t i = 0; i < card_file::kBytes; i += 4) changed += mem_read32(i) != (0xA5A5A5A5u ^ i);
  EXPECT_EQ(changed, 0u);
  EXPECT_EQ(save_count.get(), count);
  EXPECT_TRUE(doubles.calls_of("data_save_set").empty());
  EXPECT_GE(log.count("no work area"), 4);
}

}  // namespace
}  // namespace gm3::game
