#include "runtime/core/memcard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <set>

#include "runtime/core/disk_flush.h"
#include "runtime/core/hle.h"
#include "runtime/core/host_path.h"
#include "runtime/core/memcard_temp_name.h"
#include "runtime/core/memory.h"
#include "runtime/core/startup.h"
#include "runtime/core/work_share.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged_child.h"

namespace gm3 {
namespace {

namespace fs = std::filesystem;
using test::guest_bytes;
using test::put_guest_string;

constexpr uint32_t kPath = 0x00200000, kName = 0x00201000, kBuf = 0x00300000, kTable = 0x00280000;
constexpr uint32_t kOut = 0x00270000;

struct Entry {
  std::string name;
  uint32_t size;
  uint16_t attr;
};

class MemcardTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    root = dir.path() / "memcard";
    memcard_set_root_for_tests(root.string());
    memcard_reset_for_tests();
    ctx.clear();
  }
  void TearDown() override {
    memcard_reset_for_tests();
    memcard_set_root_for_tests("memcard");
    startup_options().trace_hle = false;
  }
  // Runs a command and collects its result through sceMcSync, checking its code.
  int32_t run(void (*fn)(Ctx*), int32_t code, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0,
              uint32_t t0 = 0, uint32_t t1 = 0) {
    ctx.set_a0(a0);
    ctx.set_a1(a1);
    ctx.set_a2(a2);
    ctx.set_a3(a3);
    ctx.set_r32(kT0, t0);
    ctx.set_r32(kT1, t1);
    fn(&ctx);
    EXPECT_EQ(ctx.r64(kV0), 0u);
    ctx.set_a1(kOut);
    ctx.set_a2(kOut + 4);
    hle_sceMcSync(&ctx);
    EXPECT_EQ(ctx.v0(), 1u);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kOut)), code);
    return static_cast<int32_t>(mem_read32(kOut + 4));
  }
  int32_t open(const std::string& path, uint32_t mode) {
    put_guest_string(kPath, path);
    return run(hle_sceMcOpen, kMcCmdOpen, 0, 0, kPath, mode);
  }
  int32_t path_call(void (*fn)(Ctx*), int32_t code, const std::string& path, uint32_t port = 0) {
    put_guest_string(kPath, path);
    return run(fn, code, port, 0, kPath);
  }
  int32_t rename(const std::string& path, const std::string& name) {
    put_guest_string(kPath, path);
    put_guest_string(kName, name);
    return run(hle_sceMcRename, kMcCmdRename, 0, 0, kPath, kName);
  }
  std::vector<Entry> list(const std::string& name, int32_t max = 18, int32_t* result = nullptr) {
    put_guest_string(kPath, name);
    const int32_t n = run(hle_sceMcGetDir, kMcCmdGetDir, 0, 0, kPath, 0, static_cast<uint32_t>(max), kTable);
    if (result) *result = n;
    std::vector<Entry> out;
    for (int32_t k = 0; k < n; ++k) {
      const uint32_t rec = kTable + static_cast<uint32_t>(k) * kMcDirEntryBytes;
      out.push_back({guest_bytes(rec + kMcDirEntryName, 32).c_str(), mem_read32(rec + kMcDirEntrySize),
                     mem_read16(rec + kMcDirEntryAttr)});
    }
    return out;
  }
  std::set<std::string> names(const std::vector<Entry>& entries) {
    std::set<std::string> s;
    for (const Entry& e : entries) s.insert(e.name);
    return s;
  }

  test::TempDir dir;
  fs::path root;
  Ctx ctx;
};

TEST_F(MemcardTest, InfoAndSync) {
  ctx.set_a1(kOut);
  hle_sceMcSync(&ctx);
  EXPECT_EQ(ctx.v0_s32(), -1);  // nothing pending
  EXPECT_EQ(run(hle_sceMcGetInfo, kMcCmdGetInfo, 0, 0, kBuf, kBuf + 4, kBuf + 8), kMcNewCard);
  EXPECT_EQ(mem_read32(kBuf), 2u);
  EXPECT_EQ(mem_read32(kBuf + 4), 8000u);
  EXPECT_EQ(mem_read32(kBuf + 8), 1u);
  EXPECT_EQ(run(hle_sceMcGetInfo, kMcCmdGetInfo, 0, 0, kBuf, 0, 0), 0);
  EXPECT_EQ(run(hle_sceMcGetInfo, kMcCmdGetInfo, 1, 0, kBuf, kBuf + 4, kBuf + 8), kMcNoCard);
  EXPECT_EQ(mem_read32(kBuf), 0u);
  ctx.set_a1(kOut);
  hle_sceMcSync(&ctx);
  EXPECT_EQ(ctx.v0_s32(), -1);  // collected once only
  EXPECT_EQ(run(hle_sceMcGetEntSpace, kMcCmdGetEntSpace), 1000);
  EXPECT_EQ(run(hle_sceMcFormat, kMcCmdFormat), 0);
}

TEST_F(MemcardTest, SaveRoundTripThroughAFolderPerSave) {
  const std::string save = "/BASLUS-27481GM3";
  std::mt19937 rng(5);
  std::string data(70000, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  guest_write_bytes(kBuf, data.data(), data.size());

  EXPECT_EQ(path_call(hle_sceMcMkdir, kMcCmdMkdir, save), 0);
  EXPECT_EQ(path_call(hle_sceMcMkdir, kMcCmdMkdir, save), kMcNoEntry);  // exists
  put_guest_string(kPath, save);
  EXPECT_EQ(run(hle_sceMcChdir, kMcCmdChdir, 0, 0, kPath, kName), 0);
  EXPECT_EQ(guest_bytes(kName, 2), std::string("/\0", 2));  // the directory before
  int32_t fd = open("GAME.DAT", kMcModeCreate | kMcModeWrite);
  ASSERT_EQ(fd, 0);
  EXPECT_EQ(run(hle_sceMcWrite, kMcCmdWrite, static_cast<uint32_t>(fd), kBuf, 70000), 70000);
  EXPECT_EQ(run(hle_sceMcFlush, kMcCmdFlush, static_cast<uint32_t>(fd)), 0);
  EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(fd)), 0);
  EXPECT_EQ(test::read_file((root / "BASLUS-27481GM3" / "GAME.DAT").string()), data);
  fd = open("icon.sys", kMcModeCreate | kMcModeWrite);
  EXPECT_EQ(run(hle_sceMcWrite, kMcCmdWrite, static_cast<uint32_t>(fd), kBuf, 10), 10);
  EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(fd)), 0);

  const std::vector<Entry> entries = list(save + "/*");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, ".");
  EXPECT_EQ(entries[1].name, "..");
  EXPECT_EQ(entries[0].attr, kMcAttrFolder);
  for (const Entry& e : entries) {
    if (e.name == "GAME.DAT") {
      EXPECT_EQ(e.size, 70000u);
      EXPECT_EQ(e.attr, kMcAttrFile);
    }
  }
  EXPECT_EQ(names(entries), (std::set<std::string>{".", "..", "GAME.DAT", "icon.sys"}));
  const std::vector<Entry> top = list("/*");
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].name, "BASLUS-27481GM3");
  EXPECT_EQ(top[0].size, 4u);  // two files and the two dot entries
  EXPECT_EQ(top[0].attr, kMcAttrFolder);

  // Back from the card, from the root this time.
  put_guest_string(kPath, "/");
  run(hle_sceMcChdir, kMcCmdChdir, 0, 0, kPath);
  fd = open(save + "/GAME.DAT", 1);
  ASSERT_GE(fd, 0);
  guest_write_bytes(kBuf, std::string(70000, '\0').data(), 70000);
  EXPECT_EQ(run(hle_sceMcRead, kMcCmdRead, static_cast<uint32_t>(fd), kBuf, 100000), 70000);
  EXPECT_EQ(guest_bytes(kBuf, 70000), data);
  EXPECT_EQ(run(hle_sceMcSeek, kMcCmdSeek, static_cast<uint32_t>(fd), static_cast<uint32_t>(-4), 2), 69996);
  EXPECT_EQ(run(hle_sceMcRead, kMcCmdRead, static_cast<uint32_t>(fd), kBuf, 100), 4);
  EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(fd)), 0);

  EXPECT_EQ(rename(save + "/icon.sys", "ICON.SYS"), 0);
  EXPECT_TRUE(fs::exists(root / "BASLUS-27481GM3" / "ICON.SYS"));
  EXPECT_EQ(path_call(hle_sceMcDelete, kMcCmdDelete, save), kMcNoEntry);  // not empty
  EXPECT_TRUE(fs::exists(root / "BASLUS-27481GM3" / "GAME.DAT"));
  EXPECT_EQ(path_call(hle_sceMcDelete, kMcCmdDelete, save + "/GAME.DAT"), 0);
  EXPECT_EQ(path_call(hle_sceMcDelete, kMcCmdDelete, save + "/ICON.SYS"), 0);
  EXPECT_EQ(path_call(hle_sceMcDelete, kMcCmdDelete, save), 0);
  EXPECT_EQ(path_call(hle_sceMcDelete, kMcCmdDelete, save), kMcNoEntry);
  EXPECT_FALSE(fs::exists(root / "BASLUS-27481GM3"));
}

TEST_F(MemcardTest, DescriptorsAndOpenModes) {
  EXPECT_EQ(open("/MISSING.DAT", 1), kMcNoEntry);
  EXPECT_EQ(open("/NEW.DAT", kMcModeCreate), 0);
  EXPECT_EQ(fs::file_size(root / "NEW.DAT"), 0u);
  for (int k = 1; k < kMcFileSlots; ++k) EXPECT_EQ(open("/NEW.DAT", 1), k);
  EXPECT_EQ(open("/NEW.DAT", 1), kMcTooManyFiles);
  EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, 3), 0);
  EXPECT_EQ(open("/NEW.DAT", 1), 3);
  for (uint32_t bad : {16u, 99u, 0xFFFFFFFFu}) {
    EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, bad), kMcNoEntry);
    EXPECT_EQ(run(hle_sceMcRead, kMcCmdRead, bad, kBuf, 4), kMcNoEntry);
    EXPECT_EQ(run(hle_sceMcWrite, kMcCmdWrite, bad, kBuf, 4), kMcNoEntry);
    EXPECT_EQ(run(hle_sceMcSeek, kMcCmdSeek, bad, 0, 0), kMcNoEntry);
    EXPECT_EQ(run(hle_sceMcFlush, kMcCmdFlush, bad), 0);
  }
  put_guest_string(kPath, "/NEW.DAT");
  EXPECT_EQ(run(hle_sceMcOpen, kMcCmdOpen, 1, 0, kPath, 1), kMcNoEntry);  // port 1 has no card
}

TEST_F(MemcardTest, FailedHostWritesAreFailures) {
  std::string host = dir.write("memcard/SAVE/DATA.BIN", "original");
  const int32_t fd = open("/SAVE/DATA.BIN", 1);  // read only
  ASSERT_GE(fd, 0);
  guest_write_bytes(kBuf, "changed!", 8);
  EXPECT_EQ(run(hle_sceMcWrite, kMcCmdWrite, static_cast<uint32_t>(fd), kBuf, 8), kMcNoEntry);
  EXPECT_EQ(run(hle_sceMcRead, kMcCmdRead, static_cast<uint32_t>(fd), kBuf, 8), 8);  // the stream still works
  const int32_t wfd = open("/SAVE/DATA.BIN", kMcModeWrite);
  EXPECT_EQ(run(hle_sceMcWrite, kMcCmdWrite, static_cast<uint32_t>(wfd), kBuf, kMcMaxWriteBytes + 1), kMcNoEntry);
  EXPECT_EQ(test::read_file(host), "original");
  EXPECT_EQ(open("/SAVE", kMcModeCreate | kMcModeWrite), kMcNoEntry);  // a folder is no file
  EXPECT_EQ(open("/NOFOLDER/X.DAT", kMcModeCreate | kMcModeWrite), kMcNoEntry);
}

// Card reads and writes of a guest-given length go a chunk at a time, each chunk paid before
// it moves. A read the share cannot give whole ends where it stands with what it read (its
// count, the file's position just past it, the rest there for the next share); a write it
// cannot give whole fails, and the file keeps what it held before its open. A length of 2 GiB
// asks for the whole file; buffers in main memory and in the VU memory windows (one access a
// byte).
TEST_F(MemcardTest, AFolderListingTheShareCannotPayForIsRefusedNotShortened) {
  // Three subfolders of two files each beside one file: four entries listed, six counted.
  for (const char* sub : {"memcard/A/X", "memcard/A/Y", "memcard/B/X", "memcard/B/Y", "memcard/C/X", "memcard/C/Y"})
    dir.write(sub, "x");
  dir.write("memcard/FILE", "x");
  struct Case {
    const char* what;
    uint64_t share;
    int32_t result;
  } cases[] = {
      {"a whole share", kWorkShareUnits, 4},
      {"a share for every entry but the last", 3 * 16000 + 6 * 3200 + 1, kMcDenied},
      {"a share for none", 1, kMcDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    work_share_open(c.share);
    int32_t result = 0;
    const std::vector<Entry> got = list("/*", 18, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(work_share_spent(), c.result < 0);
    if (c.result > 0) EXPECT_EQ(names(got), (std::set<std::string>{"A", "B", "C", "FILE"}));
    work_share_open();
  }
}

TEST_F(MemcardTest, CardReadsAndWritesEndWhereTheShareIsSpent) {
  constexpr uint32_t kChunk = 64 * 1024, kFileBytes = 3 * kChunk + 77, kWindow = 0x11000000;
  std::string bytes(kFileBytes, '\0');
  for (uint32_t i = 0; i < kFileBytes; ++i) bytes[i] = static_cast<char>(i * 13 + i / 509);
  const std::string host = dir.write("memcard/SAVE/DATA.BIN", bytes);
  const uint64_t plain_chunk = file_bytes_units(kBuf, kChunk), slow_chunk = file_bytes_units(kWindow, kChunk);
  struct Case {
    const char* what;
    uint32_t buf;
    uint64_t share;
    int32_t read;  // what the read gives
    bool written;  // whether a write of the whole file from the buffer goes through
  } cases[] = {
      {"main memory, a share for two chunks", kBuf, 2 * plain_chunk + 1, 2 * kChunk, false},
      {"main memory, a share for none", kBuf, plain_chunk - 1, 0, false},
      {"main memory, a whole share", kBuf, kWorkShareUnits, kFileBytes, true},
      {"the VU windows, a share for one chunk", kWindow, slow_chunk + plain_chunk, kChunk, false},
      {"the VU windows, a whole share", kWindow, kWorkShareUnits, kFileBytes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t fd = open("/SAVE/DATA.BIN", 1);
    ASSERT_GE(fd, 0);
    work_share_open(c.share);
    EXPECT_EQ(run(hle_sceMcRead, kMcCmdRead, static_cast<uint32_t>(fd), c.buf, 0x7FFFFFFFu), c.read);
    EXPECT_EQ(work_share_spent(), c.read < static_cast<int32_t>(kFileBytes));
    if (c.buf == kBuf) EXPECT_EQ(guest_bytes(kBuf, static_cast<uint32_t>(c.read)), bytes.substr(0, c.read));
    work_share_open();
    const uint32_t rest = kFileBytes - static_cast<uint32_t>(c.read);
    EXPECT_EQ(run(hle_sceMcRead, kMcCmdRead, static_cast<uint32_t>(fd), kBuf + 0x100000, 0x7FFFFFFFu),
              static_cast<int32_t>(rest));
    EXPECT_EQ(guest_bytes(kBuf + 0x100000, rest), bytes.substr(c.read));
    EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(fd)), 0);

    // A write of new bytes over the whole file, in the same share.
    std::string changed = bytes;
    for (char& ch : changed) ch = static_cast<char>(~ch);
    guest_write_bytes(kBuf, changed.data(), kFileBytes);
    const int32_t wfd = open("/SAVE/DATA.BIN", kMcModeWrite);
    ASSERT_GE(wfd, 0);
    work_share_open(c.share);
    EXPECT_EQ(run(hle_sceMcWrite, kMcCmdWrite, static_cast<uint32_t>(wfd), c.buf, kFileBytes),
              c.written ? static_cast<int32_t>(kFileBytes) : kMcNoEntry);
    work_share_open();
    EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(wfd)), 0);
    EXPECT_EQ(test::read_file(host), !c.written ? bytes : guest_bytes(c.buf, kFileBytes));
    dir.write("memcard/SAVE/DATA.BIN", bytes);
  }
  work_share_reset_for_tests();
}

// A card path is at most what a guest string holds: one that resolves to a longer card path is
// refused (so the current folder, which a resolved path becomes, never holds more); the
// components that ".." takes away do not count.
TEST_F(MemcardTest, CardPathsPastAGuestStringsLengthAreRefused) {
  const std::string part(200, 'F'), longest(kGuestStringMax - 1, 'L');
  std::string five, six;
  for (int k = 0; k < 5; ++k) five += "/" + part;
  six = five + "/" + part;
  const struct {
    std::string path;
    bool resolves;
    std::string card;  // the normalised card path when it resolves
  } cases[] = {
      {five, true, five},
      {six, false, ""},
      {"/" + longest, true, "/" + longest},
      {"/" + longest + "X", false, ""},
      {six + "/../..", true, five.substr(0, five.size() - 201)},
      {"/" + std::string(3000, 'A') + "/../B", true, "/B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.size());
    std::string host, card;
    EXPECT_EQ(mc_resolve_path(c.path, &host, &card), c.resolves);
    if (c.resolves) EXPECT_EQ(card, c.card);
  }
}

TEST_F(MemcardTest, TheCardHoldsEightMegabytesAtMost) {
  constexpr uint32_t kMb = 1u << 20;
  const int32_t a = open("/A.DAT", kMcModeCreate | kMcModeWrite);
  const int32_t b = open("/B.DAT", kMcModeCreate | kMcModeWrite);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const auto seek = [&](int32_t fd, int64_t offset, uint32_t origin) {
    return run(hle_sceMcSeek, kMcCmdSeek, static_cast<uint32_t>(fd), static_cast<uint32_t>(offset), origin);
  };
  const auto write = [&](int32_t fd, uint32_t bytes) {
    return run(hle_sceMcWrite, kMcCmdWrite, static_cast<uint32_t>(fd), kBuf, bytes);
  };
  struct Step {
    const char* what;
    std::function<int32_t()> call;
    int32_t result;
  };
  const Step steps[] = {
      {"6 MB into A", [&] { return write(a, 6 * kMb); }, static_cast<int32_t>(6 * kMb)},
      {"seek A to 2 GB", [&] { return seek(a, 0x7FFFFFFF, 0); }, kMcNoSpace},
      {"seek A past 8 MB from its end", [&] { return seek(a, 2 * kMb + 1, 2); }, kMcNoSpace},
      {"A stays where it was", [&] { return seek(a, 0, 1); }, static_cast<int32_t>(6 * kMb)},
      {"seek A before its start", [&] { return seek(a, -7 * static_cast<int64_t>(kMb), 1); }, kMcNoEntry},
      {"seek A to the card's end", [&] { return seek(a, 8 * kMb, 0); }, static_cast<int32_t>(8 * kMb)},
      {"one byte past the card's end", [&] { return write(a, 1); }, kMcNoSpace},
      {"3 MB more into B", [&] { return write(b, 3 * kMb); }, kMcNoSpace},
      {"2 MB into B", [&] { return write(b, 2 * kMb); }, static_cast<int32_t>(2 * kMb)},
      {"rewriting B in place", [&] { return seek(b, 0, 0) == 0 ? write(b, 2 * kMb) : -100; }, static_cast<int32_t>(2 * kMb)},
      {"one byte more into B", [&] { return write(b, 1); }, kMcNoSpace},
  };
  for (const Step& step : steps) EXPECT_EQ(step.call(), step.result) << step.what;
  // Both files had a write refused: each keeps what it held before its open (nothing).
  EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(a)), 0);
  EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(b)), 0);
  EXPECT_EQ(fs::file_size(root / "A.DAT"), 0u);
  EXPECT_EQ(fs::file_size(root / "B.DAT"), 0u);
  // Written without a refusal they are put in place at their close, 6 MB and 2 MB: the card
  // is full.
  const int32_t a2 = open("/A.DAT", kMcModeWrite);
  EXPECT_EQ(write(a2, 6 * kMb), static_cast<int32_t>(6 * kMb));
  const int32_t b2 = open("/B.DAT", kMcModeWrite);
  EXPECT_EQ(write(b2, 3 * kMb), kMcNoSpace) << "A's new bytes count before they are in place";
  EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(b2)), 0);
  const int32_t b3 = open("/B.DAT", kMcModeWrite);
  EXPECT_EQ(write(b3, 2 * kMb), static_cast<int32_t>(2 * kMb));
  EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(a2)), 0);
  EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(b3)), 0);
  EXPECT_EQ(fs::file_size(root / "A.DAT"), 6u * kMb);
  EXPECT_EQ(fs::file_size(root / "B.DAT"), 2u * kMb);
  const int32_t c = open("/C.DAT", kMcModeCreate | kMcModeWrite);
  EXPECT_EQ(write(c, 1), kMcNoSpace);
}

TEST_F(MemcardTest, CardPathsStayInsideTheCardFolder) {
  put_guest_string(kPath, "/SAVE1");
  path_call(hle_sceMcMkdir, kMcCmdMkdir, "/SAVE1");
  const std::pair<const char*, const char*> cases[] = {
      {"SAVE1/../DATA", "/DATA"},  {"../../x", "/x"},       {"\\SAVE\\F.DAT", "/SAVE/F.DAT"},
      {"/a//./b/", "/a/b"},        {"..\\..\\..\\etc", "/etc"}, {"/", "/"},
      {"a:b", nullptr},            {"C:\\x", nullptr},       {"C:", nullptr},
      {"/SAVE/CON", nullptr},      {"nul.txt", nullptr},     {"COM1", nullptr},
      {"dots...", nullptr},        {"space ", nullptr},      {"ctl\x01", nullptr},
      {"...", nullptr},            {"x/a:b/..", "/x"},
  };
  for (const auto& [path, want] : cases) {
    std::string host, card;
    const bool ok = mc_resolve_path(path, &host, &card);
    EXPECT_EQ(ok, want != nullptr) << path;
    if (!ok || !want) continue;
    EXPECT_EQ(card, want) << path;
    EXPECT_EQ(host, root.string() + (card == "/" ? "" : card)) << path;
  }
  // Relative paths follow the current directory.
  put_guest_string(kPath, "/SAVE1");
  EXPECT_EQ(run(hle_sceMcChdir, kMcCmdChdir, 0, 0, kPath), 0);
  std::string host, card;
  ASSERT_TRUE(mc_resolve_path("GAME.DAT", &host, &card));
  EXPECT_EQ(card, "/SAVE1/GAME.DAT");
  put_guest_string(kPath, "/NONE");
  EXPECT_EQ(run(hle_sceMcChdir, kMcCmdChdir, 0, 0, kPath), kMcNoEntry);
  ASSERT_TRUE(mc_resolve_path("GAME.DAT", &host, &card));
  EXPECT_EQ(card, "/SAVE1/GAME.DAT");

  // Through the calls: nothing lands outside the card folder.
  EXPECT_GE(open("../../../escape.txt", kMcModeCreate | kMcModeWrite), 0);
  EXPECT_TRUE(fs::exists(root / "escape.txt"));
  EXPECT_FALSE(fs::exists(dir.path() / "escape.txt"));
  EXPECT_EQ(path_call(hle_sceMcMkdir, kMcCmdMkdir, "C:\\temp"), kMcNoEntry);
  for (const char* bad : {"../x", "a\\b", "a/b", "c:x", ".", "..", "", "CON"}) {
    EXPECT_EQ(rename("/escape.txt", bad), kMcNoEntry) << bad;
  }
  EXPECT_EQ(path_call(hle_sceMcDelete, kMcCmdDelete, "/../.."), kMcNoEntry);  // the card root itself
  EXPECT_TRUE(fs::exists(root / "escape.txt"));
  std::set<std::string> outside;
  for (const auto& e : fs::directory_iterator(dir.path())) outside.insert(e.path().filename().string());
  EXPECT_EQ(outside, std::set<std::string>{"memcard"});
}

// A rename never replaces what the new name already names, file or folder: both entries
// stay byte for byte as they were. A free name still works, and so does a change of case.
TEST_F(MemcardTest, RenameOntoAnExistingNameLeavesBothEntries) {
  struct Case {
    const char* from;
    const char* onto;
  };
  const Case cases[] = {
      {"/SAVE1/GAME.DAT", "OTHER.DAT"},  // file onto file
      {"/SAVE1/GAME.DAT", "SUB"},        // file onto folder
      {"/SAVE1/SUB", "OTHER.DAT"},       // folder onto file
      {"/SAVE1", "SAVE2"},               // folder onto folder (another save)
  };
  const std::string game(3000, 'g'), other = "the other save", inner = "inside", second = "second save";
  for (const Case& c : cases) {
    fs::remove_all(root);
    dir.write("memcard/SAVE1/GAME.DAT", game);
    dir.write("memcard/SAVE1/OTHER.DAT", other);
    dir.write("memcard/SAVE1/SUB/IN.DAT", inner);
    dir.write("memcard/SAVE2/GAME.DAT", second);
    EXPECT_EQ(rename(c.from, c.onto), kMcNoEntry) << c.from << " onto " << c.onto;
    EXPECT_EQ(test::read_file((root / "SAVE1" / "GAME.DAT").string()), game) << c.from << " onto " << c.onto;
    EXPECT_EQ(test::read_file((root / "SAVE1" / "OTHER.DAT").string()), other) << c.from << " onto " << c.onto;
    EXPECT_EQ(test::read_file((root / "SAVE1" / "SUB" / "IN.DAT").string()), inner) << c.from << " onto " << c.onto;
    EXPECT_EQ(test::read_file((root / "SAVE2" / "GAME.DAT").string()), second) << c.from << " onto " << c.onto;
  }
  EXPECT_EQ(rename("/SAVE1/MISSING.DAT", "NEW.DAT"), kMcNoEntry);
  EXPECT_FALSE(fs::exists(root / "SAVE1" / "NEW.DAT"));

  EXPECT_EQ(rename("/SAVE1/GAME.DAT", "NEW.DAT"), 0);
  EXPECT_FALSE(fs::exists(root / "SAVE1" / "GAME.DAT"));
  EXPECT_EQ(test::read_file((root / "SAVE1" / "NEW.DAT").string()), game);
  // A change of case only: on a case-blind host the new name is the same entry.
  EXPECT_EQ(rename("/SAVE1/NEW.DAT", "new.dat"), 0);
  int in_save = 0;
  for (const auto& e : fs::directory_iterator(root / "SAVE1")) in_save += e.exists();
  EXPECT_EQ(in_save, 3);
  EXPECT_EQ(test::read_file((root / "SAVE1" / "new.dat").string()), game);
}

// The bytes of each stream that the counting stand-in of the disk flush was given.
std::vector<std::string> g_flushed;
bool record_flush(std::FILE* f) {
  const long at = std::ftell(f);
  std::string bytes;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<char>(c));
  std::fseek(f, at, SEEK_SET);
  g_flushed.push_back(bytes);
  return true;
}

// A card file written by the guest reaches the disk when the guest closes it; files only read
// are never flushed. A file still open for writing when the program ends never was closed by
// the guest: it keeps what it held before its open (nothing of it is flushed or put in place).
TEST_F(MemcardTest, WrittenFilesAreFlushedToTheDiskAtCloseAndKeptAsTheyWereAtExit) {
  g_flushed.clear();
  set_disk_flush_hooks_for_tests({record_flush, nullptr});
  struct Restore {
    ~Restore() { set_disk_flush_hooks_for_tests({}); }
  } restore;
  dir.write("memcard/SAVE1/READ.DAT", "read only");
  const int32_t reader = open("/SAVE1/READ.DAT", 1);
  ASSERT_GE(reader, 0);
  const int32_t fd = open("/SAVE1/GAME.DAT", kMcModeCreate | kMcModeWrite);
  ASSERT_GE(fd, 0);
  guest_write_bytes(kBuf, "saved", 5);
  EXPECT_EQ(run(hle_sceMcWrite, kMcCmdWrite, static_cast<uint32_t>(fd), kBuf, 5), 5);
  EXPECT_TRUE(g_flushed.empty());  // a write goes to the host, the disk flush waits for the close
  EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(fd)), 0);
  EXPECT_EQ(g_flushed, std::vector<std::string>{"saved"});
  EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(reader)), 0);
  EXPECT_EQ(g_flushed.size(), 1u);

  // Open at exit: one file written, one opened for writing, one read.
  g_flushed.clear();
  const int32_t a = open("/SAVE1/A.DAT", kMcModeCreate | kMcModeWrite);
  const int32_t b = open("/SAVE1/GAME.DAT", kMcModeWrite);
  const int32_t r = open("/SAVE1/READ.DAT", 1);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(r, 0);
  guest_write_bytes(kBuf, "AAA", 3);
  EXPECT_EQ(run(hle_sceMcWrite, kMcCmdWrite, static_cast<uint32_t>(a), kBuf, 3), 3);
  EXPECT_EQ(run(hle_sceMcWrite, kMcCmdWrite, static_cast<uint32_t>(b), kBuf, 3), 3);
  memcard_close_all();
  EXPECT_TRUE(g_flushed.empty());
  EXPECT_EQ(test::read_file((root / "SAVE1" / "A.DAT").string()), "") << "created at its open, never closed";
  EXPECT_EQ(test::read_file((root / "SAVE1" / "GAME.DAT").string()), "saved");
  EXPECT_EQ(fs::directory_iterator(root / "SAVE1") == fs::directory_iterator(), false);
  for (const auto& e : fs::directory_iterator(root / "SAVE1"))
    EXPECT_EQ(e.path().filename().string().find(".gm3-new"), std::string::npos) << "no temporary file stays";
  EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(a)), kMcNoEntry);  // all closed
  EXPECT_EQ(open("/SAVE1/READ.DAT", 1), 0);  // the lowest slot is free again
}

TEST_F(MemcardTest, DirectoryListing) {
  dir.write("memcard/SAVE1/A.DAT", std::string(5, 'a'));
  dir.write("memcard/SAVE1/B.BIN", "b");
  dir.write("memcard/SAVE1/SUB/1", "");
  dir.write("memcard/SAVE1/SUB/2", "");
  dir.write("memcard/SAVE1/SUB/3", "");
  const std::string long_name(40, 'Q');
  dir.write("memcard/SAVE1/" + long_name, "q");

  const std::vector<Entry> all = list("SAVE1");  // no separator, no wildcard: the folder's contents
  EXPECT_EQ(names(all), (std::set<std::string>{".", "..", "A.DAT", "B.BIN", "SUB", std::string(31, 'Q')}));
  for (const Entry& e : all) {
    if (e.name == "SUB" || e.name == "A.DAT") {
      EXPECT_EQ(e.size, 5u) << e.name;  // a folder of three files counts 2 + 3
    }
  }
  EXPECT_EQ(names(list("/SAVE1/*.DAT")), (std::set<std::string>{"A.DAT"}));
  EXPECT_EQ(names(list("/SAVE1/?.BIN")), (std::set<std::string>{"B.BIN"}));
  EXPECT_EQ(names(list("/SAVE1/.")), (std::set<std::string>{".", ".."}));  // both come with a match of "."
  EXPECT_EQ(list("/SAVE1/*", 2).size(), 2u);
  int32_t n = 5;
  EXPECT_TRUE(list("/SAVE1/*", 0, &n).empty());
  EXPECT_EQ(n, 0);
  list("/NONE/*", 18, &n);
  EXPECT_EQ(n, kMcNoEntry);
  put_guest_string(kPath, "/SAVE1/*");
  EXPECT_EQ(run(hle_sceMcGetDir, kMcCmdGetDir, 0, 0, kPath, 1, 18, kTable), 0);  // a continued listing
  EXPECT_EQ(run(hle_sceMcGetDir, kMcCmdGetDir, 1, 0, kPath, 0, 18, kTable), kMcNoCard);
  // The record's times are today's local date.
  list("/SAVE1/A.DAT");
  const uint16_t year = mem_read16(kTable + 6);
  EXPECT_GE(year, 2024);
  EXPECT_EQ(mem_read8(kTable + 0), 0);
  EXPECT_GE(mem_read8(kTable + 5), 1);
  EXPECT_LE(mem_read8(kTable + 5), 12);
  EXPECT_EQ(guest_bytes(kTable + 8, 8), guest_bytes(kTable, 8));
}

// ---- Overwrites that are whole or not at all --------------------------------------------

std::string noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::vector<std::string> temp_files(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.size() > 8 && name.substr(name.size() - 8) == ".gm3-new") out.push_back(name);
  }
  return out;
}

// The stand-ins of the disk flush and the replacing rename, and of a full disk.
bool g_flush_ok = true, g_replace_ok = true;
size_t g_disk_room = SIZE_MAX;
bool flush_as_told(std::FILE*) { return g_flush_ok; }
bool replace_as_told(const std::string& from, const std::string& to) {
  return g_replace_ok && host_replace_file(from, to);
}
size_t disk_room(size_t n) {
  const size_t take = std::min(n, g_disk_room);
  if (g_disk_room != SIZE_MAX) g_disk_room -= take;
  return take;
}
std::string g_locked;
bool locked(const std::string& host, bool) { return host == g_locked; }

class MemcardOverwriteTest : public MemcardTest {
 protected:
  void SetUp() override {
    MemcardTest::SetUp();
    fresh();
  }
  // Every file closed and the knobs back; the old file on the card again.
  void fresh() {
    memcard_reset_for_tests();
    g_flush_ok = g_replace_ok = true;
    g_disk_room = SIZE_MAX;
    g_locked.clear();
    set_disk_flush_hooks_for_tests({flush_as_told, nullptr, replace_as_told});
    memcard_set_host_faults_for_tests({locked, disk_room});
    old_bytes = noise(300000, 1);
    new_bytes = noise(300000, 2);
    host = dir.write("memcard/SAVE/DATA", old_bytes);
    guest_write_bytes(kBuf, new_bytes.data(), new_bytes.size());
  }
  void TearDown() override {
    set_disk_flush_hooks_for_tests({});
    memcard_set_host_faults_for_tests({});
    MemcardTest::TearDown();
  }
  int32_t write(int32_t fd, uint32_t from, uint32_t n) {
    return run(hle_sceMcWrite, kMcCmdWrite, static_cast<uint32_t>(fd), kBuf + from, n);
  }
  int32_t close(int32_t fd) { return run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(fd)); }
  std::string on_disk() const { return test::read_file(host); }

  std::string old_bytes, new_bytes, host;
};

// The old file stays byte for byte until a good close after every accepted write; only then
// does it hold the new bytes, whole.
TEST_F(MemcardOverwriteTest, TheOldFileStaysUntilAGoodCloseAfterEveryWrite) {
  const int32_t fd = open("/SAVE/DATA", kMcModeWrite);
  ASSERT_EQ(fd, 0);
  EXPECT_EQ(temp_files(root / "SAVE").size(), 1u);
  EXPECT_EQ(write(fd, 0, 100000), 100000);
  EXPECT_EQ(on_disk(), old_bytes) << "the first accepted chunk leaves the file as it was";
  // The stream reads what it was given, over the old bytes it does not cover yet.
  EXPECT_EQ(run(hle_sceMcSeek, kMcCmdSeek, static_cast<uint32_t>(fd), 99998, 0), 99998);
  EXPECT_EQ(run(hle_sceMcRead, kMcCmdRead, static_cast<uint32_t>(fd), kBuf + 400000, 4), 4);
  EXPECT_EQ(guest_bytes(kBuf + 400000, 4), new_bytes.substr(99998, 2) + old_bytes.substr(100000, 2));
  EXPECT_EQ(run(hle_sceMcSeek, kMcCmdSeek, static_cast<uint32_t>(fd), 100000, 0), 100000);
  EXPECT_EQ(write(fd, 100000, 200000), 200000);
  EXPECT_EQ(on_disk(), old_bytes);
  EXPECT_EQ(close(fd), 0);
  EXPECT_EQ(on_disk(), new_bytes);
  EXPECT_TRUE(temp_files(root / "SAVE").empty());
}

TEST_F(MemcardOverwriteTest, AnyEndButAGoodCloseKeepsTheOldFile) {
  const struct {
    const char* what;
    std::function<void(int32_t fd)> after_first_chunk;
    int32_t close_result;  // 1: no close by the guest
  } cases[] = {
      {"a full disk on the second chunk",
       [&](int32_t fd) {
         g_disk_room = 1000;
         EXPECT_EQ(write(fd, 100000, 100000), kMcNoEntry);
       },
       0},
      {"a write the card refuses", [&](int32_t fd) { EXPECT_EQ(write(fd, 0, kMcMaxWriteBytes + 1), kMcNoEntry); }, 0},
      {"the program ends with the file open", [&](int32_t) { memcard_close_all(); }, 1},
      {"the flush to the disk fails", [&](int32_t) { g_flush_ok = false; }, kMcNoEntry},
      {"the rename fails", [&](int32_t) { g_replace_ok = false; }, kMcNoEntry},
  };
  test::LogCapture log;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    const int32_t fd = open("/SAVE/DATA", kMcModeWrite);
    ASSERT_EQ(fd, 0);
    EXPECT_EQ(write(fd, 0, 100000), 100000);
    c.after_first_chunk(fd);
    if (c.close_result != 1) {
      EXPECT_EQ(close(fd), c.close_result);
    }
    EXPECT_EQ(on_disk(), old_bytes);
    EXPECT_TRUE(temp_files(root / "SAVE").empty());
  }
  EXPECT_EQ(log.count("keeps what it held"), 5);

  // A close with nothing written replaces nothing.
  fresh();
  const int32_t fd = open("/SAVE/DATA", kMcModeWrite);
  EXPECT_EQ(close(fd), 0);
  EXPECT_EQ(on_disk(), old_bytes);
  EXPECT_TRUE(temp_files(root / "SAVE").empty());
}

// The temporary file is nothing the card shows: no listing names it, no folder counts it,
// the card's room does not count it, and no card path reaches it.
TEST_F(MemcardOverwriteTest, TheTemporaryFileIsNeverListedCountedOrNamed) {
  constexpr uint32_t kMb = 1u << 20;
  dir.write("memcard/BIG", std::string(6 * kMb, 'b'));
  const int32_t big = open("/BIG", kMcModeWrite);  // its 6 MB copy is beside it now
  const int32_t data = open("/SAVE/DATA", kMcModeWrite);
  ASSERT_GE(big, 0);
  ASSERT_GE(data, 0);
  EXPECT_EQ(temp_files(root).size(), 1u);
  EXPECT_EQ(names(list("/SAVE/*")), (std::set<std::string>{".", "..", "DATA"}));
  const std::vector<Entry> top = list("/*");
  EXPECT_EQ(names(top), (std::set<std::string>{"BIG", "SAVE"}));
  for (const Entry& e : top) {
    if (e.name == "SAVE") {
      EXPECT_EQ(e.size, 3u) << "the dot entries and DATA";
    }
  }
  // 6 MB, 300,000 bytes and 1.5 MB fit the card's 8 MB; with the copies counted they would not.
  const int32_t other = open("/OTHER", kMcModeCreate | kMcModeWrite);
  EXPECT_EQ(run(hle_sceMcWrite, kMcCmdWrite, static_cast<uint32_t>(other), kBuf, 3 * kMb / 2),
            static_cast<int32_t>(3 * kMb / 2));
  EXPECT_EQ(run(hle_sceMcWrite, kMcCmdWrite, static_cast<uint32_t>(other), kBuf, kMb / 2), kMcNoSpace);
  const std::string temp = temp_files(root / "SAVE").at(0);
  EXPECT_EQ(open("/SAVE/" + temp, 1), kMcNoEntry);
  EXPECT_EQ(open("/SAVE/X.GM3-NEW", kMcModeCreate | kMcModeWrite), kMcNoEntry);
  EXPECT_EQ(rename("/SAVE/DATA", "DATA.gm3-new"), kMcNoEntry);
  EXPECT_EQ(path_call(hle_sceMcDelete, kMcCmdDelete, "/SAVE/" + temp), kMcNoEntry);
  // The file, and its folder, keep their names while it is open for writing.
  EXPECT_EQ(rename("/SAVE/DATA", "DATA2"), kMcNoEntry);
  EXPECT_EQ(rename("/SAVE", "SAVE2"), kMcNoEntry);
  EXPECT_EQ(run(hle_sceMcClose, kMcCmdClose, static_cast<uint32_t>(data)), 0);
  EXPECT_EQ(rename("/SAVE", "SAVE2"), 0);
}

// A temporary file that a killed run left is removed when the card is first used.
TEST_F(MemcardOverwriteTest, ATemporaryFileOfAnEarlierRunIsRemovedAtTheStart) {
  dir.write("memcard/SAVE/DATA.0.gm3-new", "half a save");
  test::LogCapture log;
  memcard_reset_for_tests();
  EXPECT_EQ(names(list("/SAVE/*")), (std::set<std::string>{".", "..", "DATA"}));
  EXPECT_TRUE(temp_files(root / "SAVE").empty());
  EXPECT_EQ(on_disk(), old_bytes);
  EXPECT_EQ(log.count("unfinished write of an earlier run"), 1);
}

// An existing file the host will not open is an error of its own (kMcDenied), never "no such
// file", and it is said in the log; its bytes stay. A missing file is still kMcNoEntry.
TEST_F(MemcardOverwriteTest, AFileTheHostRefusesIsDeniedNotMissing) {
  test::LogCapture log;
  g_locked = host;
  EXPECT_EQ(open("/SAVE/DATA", 1), kMcDenied);
  EXPECT_EQ(open("/SAVE/DATA", kMcModeWrite), kMcDenied);
  EXPECT_EQ(open("/SAVE/DATA", kMcModeCreate | kMcModeWrite), kMcDenied);
  EXPECT_EQ(log.count("cannot open"), 3);
  g_locked.clear();
  EXPECT_EQ(open("/SAVE/MISSING", 1), kMcNoEntry);
  // A full disk while the new copy is made.
  g_disk_room = 1000;
  EXPECT_EQ(open("/SAVE/DATA", kMcModeWrite), kMcDenied);
  EXPECT_TRUE(temp_files(root / "SAVE").empty());
  EXPECT_EQ(on_disk(), old_bytes);
}

// The host refuses to answer for a path at or below g_refused_below (a folder it will not
// search for a moment, an I/O error of a removable or network folder).
std::string g_refused_below;
bool refused_below(const std::string& host) {
  if (g_refused_below.empty()) return false;
  const std::string h = fs::path(host).generic_string(), r = fs::path(g_refused_below).generic_string();
  return h == r || h.rfind(r + "/", 0) == 0;
}

// A look-up, open, listing or change that the host refuses is kMcDenied, never "no such
// file": a create-mode open never empties or replaces the file the host hid, and once the
// host answers again the file is there byte for byte.
TEST_F(MemcardOverwriteTest, AHostThatWillNotAnswerIsARefusalNeverAnAbsence) {
  for (const char* refused : {"SAVE/DATA", "SAVE"}) {
    SCOPED_TRACE(refused);
    fresh();
    g_refused_below = (root / refused).string();
    memcard_set_host_faults_for_tests({nullptr, nullptr, refused_below});
    test::LogCapture log;
    EXPECT_EQ(open("/SAVE/DATA", 1), kMcDenied);
    EXPECT_EQ(open("/SAVE/DATA", kMcModeWrite), kMcDenied);
    EXPECT_EQ(open("/SAVE/DATA", kMcModeCreate | kMcModeWrite), kMcDenied);
    EXPECT_EQ(open("/SAVE/DATA", kMcModeCreate), kMcDenied);
    EXPECT_GE(log.count("the host does not say whether it is there"), 4);
    EXPECT_EQ(path_call(hle_sceMcDelete, kMcCmdDelete, "/SAVE/DATA"), kMcDenied);
    EXPECT_EQ(rename("/SAVE/DATA", "OTHER"), kMcDenied);
    if (std::string(refused) == "SAVE") {
      int32_t n = 0;
      list("/SAVE/*", 18, &n);
      EXPECT_EQ(n, kMcDenied);
      put_guest_string(kPath, "/SAVE");
      EXPECT_EQ(run(hle_sceMcChdir, kMcCmdChdir, 0, 0, kPath, 0), kMcDenied);
      EXPECT_EQ(path_call(hle_sceMcMkdir, kMcCmdMkdir, "/SAVE"), kMcDenied);
      EXPECT_EQ(open("/SAVE/NEW", kMcModeCreate | kMcModeWrite), kMcDenied);
    }
    g_refused_below.clear();
    EXPECT_TRUE(on_disk() == old_bytes);
    EXPECT_EQ(names(list("/SAVE/*")), (std::set<std::string>{".", "..", "DATA"}));
    const int32_t fd = open("/SAVE/DATA", 1);
    EXPECT_EQ(fd, 0) << "the host answers again";
    EXPECT_EQ(run(hle_sceMcRead, kMcCmdRead, static_cast<uint32_t>(fd), kBuf + 400000, 16), 16);
    // A read the host refuses is its refusal, not the file's end.
    g_refused_below = host;
    EXPECT_EQ(run(hle_sceMcRead, kMcCmdRead, static_cast<uint32_t>(fd), kBuf + 400000, 16), kMcDenied);
    g_refused_below.clear();
    memcard_set_host_faults_for_tests({locked, disk_room});
  }
}

#ifndef _WIN32
// The same with the host's own permissions: a save folder that its user may not search. Root
// passes every such check, so the card runs in a child process as another user.
TEST_F(MemcardOverwriteTest, AFolderTheUserMayNotSearchIsARefusal) {
  const test::UnprivilegedUser user = test::unprivileged_user();
  if (!user.usable) GTEST_SKIP() << user.why_not;
  ASSERT_TRUE(test::give_folder_to(user, dir.str()));
  const std::string folder = (root / "SAVE").string();
  const test::ChildOutcome child = test::run_as(user, [&] {
    fs::permissions(folder, fs::perms::none);
    const int32_t read = open("/SAVE/DATA", 1);
    const int32_t create = open("/SAVE/DATA", kMcModeCreate | kMcModeWrite);
    int32_t listed = 0;
    list("/SAVE/*", 18, &listed);
    fs::permissions(folder, fs::perms::owner_all);
    return std::to_string(read) + " " + std::to_string(create) + " " + std::to_string(listed) + " " +
           (test::read_file(host) == old_bytes ? "kept" : "changed");
  });
  ASSERT_TRUE(child.finished) << child.report;
  EXPECT_EQ(child.report, "-5 -5 -5 kept") << "the open for reading, the create, the listing and the file";
  EXPECT_TRUE(on_disk() == old_bytes);
}
#endif

// The host's own errors of each call, as the host gives them: only "not there" (the file, or
// a folder on the way) makes an entry absent; every other error is the host's refusal. On
// Windows these are the Win32 errors of the call; the C runtime maps the network and device
// errors among them to ENOENT, which must not count.
struct HostError {
  int error;
  const char* name;
  bool absent;
};
#ifdef _WIN32
const HostError kHostErrors[] = {
    {2, "ERROR_FILE_NOT_FOUND", true},      {3, "ERROR_PATH_NOT_FOUND", true},
    {5, "ERROR_ACCESS_DENIED", false},      {15, "ERROR_INVALID_DRIVE", false},
    {21, "ERROR_NOT_READY", false},         {32, "ERROR_SHARING_VIOLATION", false},
    {53, "ERROR_BAD_NETPATH", false},       {59, "ERROR_UNEXP_NET_ERR", false},
    {64, "ERROR_NETNAME_DELETED", false},   {66, "ERROR_BAD_DEV_TYPE", false},
    {67, "ERROR_BAD_NET_NAME", false},      {123, "ERROR_INVALID_NAME", false},
    {1117, "ERROR_IO_DEVICE", false},       {1231, "ERROR_NETWORK_UNREACHABLE", false},
};
#else
const HostError kHostErrors[] = {
    {ENOENT, "ENOENT", true},       {ENOTDIR, "ENOTDIR", true},     {EACCES, "EACCES", false},
    {EPERM, "EPERM", false},        {EIO, "EIO", false},            {ENXIO, "ENXIO", false},
    {ESTALE, "ESTALE", false},      {ETIMEDOUT, "ETIMEDOUT", false}, {EHOSTDOWN, "EHOSTDOWN", false},
    {ENETDOWN, "ENETDOWN", false},  {ELOOP, "ELOOP", false},
};
#endif

// The host error given to one call on one path.
struct FailedCall {
  std::string path;
  McHostCall call = McHostCall::kLookUp;
  int error = 0;
} g_failed_call;
int fail_the_call(const std::string& path, McHostCall call) {
  return call == g_failed_call.call && fs::path(path).generic_string() == fs::path(g_failed_call.path).generic_string()
             ? g_failed_call.error
             : 0;
}

// Each card question that asks the host, with each host error at each host call it makes:
// absent where the host said "not there", kMcDenied for every other error, and the save
// byte for byte in every case.
TEST_F(MemcardOverwriteTest, OnlyTheHostsNotThereIsAbsenceAtEveryQuestion) {
  const uint32_t kRead = 1, kWrite = kMcModeWrite, kCreate = kMcModeCreate | kMcModeWrite;
  auto listed = [&](const std::string& pattern) {
    int32_t n = 0;
    list(pattern, 18, &n);
    return n;
  };
  const struct {
    const char* what;
    McHostCall call;
    const char* failing;  // below the card root
    std::function<int32_t()> ask;
    int32_t if_absent, if_refused;
  } questions[] = {
      {"open for reading: the look-up", McHostCall::kLookUp, "SAVE/DATA", [&] { return open("/SAVE/DATA", kRead); },
       kMcNoEntry, kMcDenied},
      {"open for reading: the open", McHostCall::kOpen, "SAVE/DATA", [&] { return open("/SAVE/DATA", kRead); },
       kMcNoEntry, kMcDenied},
      {"a read of the open file", McHostCall::kRead, "SAVE/DATA",
       [&] {
         const int32_t fd = open("/SAVE/DATA", kRead);
         EXPECT_EQ(fd, 0);
         return run(hle_sceMcRead, kMcCmdRead, static_cast<uint32_t>(fd), kBuf + 400000, 16);
       },
       kMcDenied, kMcDenied},
      {"open for writing: the look-up", McHostCall::kLookUp, "SAVE/DATA", [&] { return open("/SAVE/DATA", kWrite); },
       kMcNoEntry, kMcDenied},
      {"open for writing: the open", McHostCall::kOpen, "SAVE/DATA", [&] { return open("/SAVE/DATA", kWrite); },
       kMcNoEntry, kMcDenied},
      {"open for writing: the size", McHostCall::kStamp, "SAVE/DATA", [&] { return open("/SAVE/DATA", kWrite); },
       kMcDenied, kMcDenied},
      {"open for writing: the copy of the old bytes", McHostCall::kRead, "SAVE/DATA",
       [&] { return open("/SAVE/DATA", kWrite); }, kMcDenied, kMcDenied},
      // Taken for absent, the file is still never emptied: the new file is made only where
      // nothing is.
      {"a create-mode open of the file: the look-up", McHostCall::kLookUp, "SAVE/DATA",
       [&] { return open("/SAVE/DATA", kCreate); }, kMcDenied, kMcDenied},
      {"a create-mode open of a new file: the create", McHostCall::kCreate, "SAVE/NEW",
       [&] { return open("/SAVE/NEW", kCreate); }, kMcNoEntry, kMcDenied},
      {"a listing: the folder's look-up", McHostCall::kLookUp, "SAVE", [&] { return listed("/SAVE/*"); }, kMcNoEntry,
       kMcDenied},
      {"a listing: the folder's entries", McHostCall::kList, "SAVE", [&] { return listed("/SAVE/*"); }, kMcDenied,
       kMcDenied},
      {"a listing of the card: its root", McHostCall::kList, "", [&] { return listed("/*"); }, kMcDenied, kMcDenied},
      {"a change of folder", McHostCall::kLookUp, "SAVE",
       [&] {
         put_guest_string(kPath, "/SAVE");
         return run(hle_sceMcChdir, kMcCmdChdir, 0, 0, kPath, 0);
       },
       kMcNoEntry, kMcDenied},
      {"a new folder: the look-up", McHostCall::kLookUp, "SAVE2",
       [&] {
         fs::remove(root / "SAVE2");
         return path_call(hle_sceMcMkdir, kMcCmdMkdir, "/SAVE2");
       },
       0, kMcDenied},
      {"a removal", McHostCall::kLookUp, "SAVE/DATA", [&] { return path_call(hle_sceMcDelete, kMcCmdDelete, "/SAVE/DATA"); },
       kMcNoEntry, kMcDenied},
      {"a rename", McHostCall::kLookUp, "SAVE/DATA", [&] { return rename("/SAVE/DATA", "OTHER"); }, kMcNoEntry,
       kMcDenied},
  };
  test::LogCapture log;
  for (const auto& q : questions) {
    for (const HostError& e : kHostErrors) {
      SCOPED_TRACE(std::string(q.what) + ", " + e.name);
      memcard_reset_for_tests();
      const std::string failing = q.failing[0] ? (root / q.failing).string() : root.string();
      g_failed_call = {failing, q.call, e.error};
      memcard_set_host_faults_for_tests({nullptr, nullptr, nullptr, fail_the_call});
      EXPECT_EQ(q.ask(), e.absent ? q.if_absent : q.if_refused);
      memcard_set_host_faults_for_tests({locked, disk_room});
      memcard_reset_for_tests();
      EXPECT_TRUE(on_disk() == old_bytes);
      EXPECT_TRUE(temp_files(root / "SAVE").empty());
      EXPECT_EQ(names(list("/SAVE/*")), (std::set<std::string>{".", "..", "DATA"})) << "the host answers again";
    }
  }
}

#ifdef _WIN32
// A card folder on a share that does not answer (a server of no name): every question is
// refused, none finds the card empty, and nothing is made or emptied.
TEST_F(MemcardTest, ACardOnAShareThatDoesNotAnswerIsRefusedNeverEmpty) {
  memcard_set_root_for_tests("//gm3-no-such-server.invalid/saves/memcard");
  memcard_reset_for_tests();
  EXPECT_EQ(open("/BASLUS-27481GM3/GM3DATA", 1), kMcDenied);
  EXPECT_EQ(open("/BASLUS-27481GM3/GM3DATA", kMcModeWrite), kMcDenied);
  EXPECT_EQ(open("/BASLUS-27481GM3/GM3DATA", kMcModeCreate | kMcModeWrite), kMcDenied);
  int32_t n = 0;
  list("/*", 18, &n);
  EXPECT_EQ(n, kMcDenied);
  list("/BASLUS-27481GM3/*", 18, &n);
  EXPECT_EQ(n, kMcDenied);
  put_guest_string(kPath, "/BASLUS-27481GM3");
  EXPECT_EQ(run(hle_sceMcChdir, kMcCmdChdir, 0, 0, kPath, 0), kMcDenied);
  EXPECT_EQ(path_call(hle_sceMcMkdir, kMcCmdMkdir, "/BASLUS-27481GM3"), kMcDenied);
  EXPECT_EQ(path_call(hle_sceMcDelete, kMcCmdDelete, "/BASLUS-27481GM3/GM3DATA"), kMcDenied);
}
#endif

// A file has one writer at a time: a second open for writing of a file whose new bytes are
// pending is refused, so that one close cannot report writes that the other then replaces.
// A file that another hand changes between the open and the close is not replaced either,
// and that close fails.
TEST_F(MemcardOverwriteTest, OneWriterAtATimeAndNoCloseReplacesAFileItDidNotRead) {
  const int32_t first = open("/SAVE/DATA", kMcModeWrite);
  ASSERT_EQ(first, 0);
  test::LogCapture log;
  EXPECT_EQ(open("/SAVE/DATA", kMcModeWrite), kMcDenied);
  EXPECT_EQ(open("/SAVE/DATA", kMcModeCreate | kMcModeWrite), kMcDenied);
  EXPECT_EQ(open("/SAVE//./DATA", kMcModeWrite), kMcDenied) << "another spelling of the same card path";
  EXPECT_EQ(log.count("open for writing already"), 3);
  const int32_t reader = open("/SAVE/DATA", 1);
  EXPECT_EQ(reader, 1) << "a reader reads the old bytes meanwhile";
  EXPECT_EQ(write(first, 0, 300000), 300000);
  EXPECT_EQ(run(hle_sceMcRead, kMcCmdRead, static_cast<uint32_t>(reader), kBuf + 400000, 8), 8);
  EXPECT_TRUE(guest_bytes(kBuf + 400000, 8) == old_bytes.substr(0, 8));
  EXPECT_EQ(close(reader), 0);
  EXPECT_EQ(close(first), 0);
  EXPECT_TRUE(on_disk() == new_bytes);

  // A new file: its second creator is refused as well.
  const int32_t made = open("/SAVE/NEW", kMcModeCreate | kMcModeWrite);
  ASSERT_GE(made, 0);
  EXPECT_EQ(open("/SAVE/NEW", kMcModeCreate | kMcModeWrite), kMcDenied);
  EXPECT_EQ(write(made, 0, 10), 10);
  EXPECT_EQ(close(made), 0);
  EXPECT_EQ(test::read_file((root / "SAVE" / "NEW").string()), new_bytes.substr(0, 10));
  EXPECT_EQ(open("/SAVE/NEW", kMcModeCreate | kMcModeWrite), 0) << "closed: it takes a writer again";
  EXPECT_EQ(close(0), 0);

  // Another program writes the file, or a file of the new one's name, while it is open.
  const struct {
    const char* what;
    const char* card_path;
    uint32_t mode;
  } cases[] = {{"an overwrite", "/SAVE/DATA", kMcModeWrite}, {"a new file", "/SAVE/LATE", kMcModeCreate | kMcModeWrite}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    const int32_t fd = open(c.card_path, c.mode);
    ASSERT_EQ(fd, 0);
    EXPECT_EQ(write(fd, 0, 1000), 1000);
    const std::string theirs = "another program's bytes";
    dir.write(std::string("memcard") + c.card_path, theirs);
    EXPECT_EQ(close(fd), kMcDenied);
    EXPECT_TRUE(test::read_file(dir.str() + "/memcard" + c.card_path) == theirs);
    EXPECT_TRUE(temp_files(root / "SAVE").empty());
  }
}

// The sweep at the card's first use removes only what this program made: a temporary name
// of the card's own form beside the file it was to replace. Other files whose names merely
// end alike stay on the host (the card still neither lists nor opens them).
TEST_F(MemcardOverwriteTest, TheStartSweepRemovesOnlyTheCardsOwnTemporaryFiles) {
  const std::vector<std::string> foreign = {"NOTES.gm3-new", "DATA.16.gm3-new", "DATA.01.gm3-new", "GONE.3.gm3-new",
                                            "DATA.2.GM3-NEW", ".0.gm3-new"};
  for (const std::string& n : foreign) dir.write("memcard/SAVE/" + n, "kept: " + n);
  dir.write("memcard/SAVE/DATA.15.gm3-new", "half a save");
  memcard_reset_for_tests();
  test::LogCapture log;
  EXPECT_EQ(names(list("/SAVE/*")), (std::set<std::string>{".", "..", "DATA"}));
  EXPECT_EQ(log.count("unfinished write of an earlier run"), 1);
  EXPECT_FALSE(fs::exists(root / "SAVE" / "DATA.15.gm3-new"));
  for (const std::string& n : foreign) EXPECT_EQ(test::read_file((root / "SAVE" / n).string()), "kept: " + n) << n;
  EXPECT_TRUE(on_disk() == old_bytes);
}

#ifdef _WIN32
// Windows answers to a case variant of a name and to a file's 8.3 short name as to the name
// itself: compared as the host compares them, these reach neither an open file's name nor its
// temporary file.
TEST_F(MemcardOverwriteTest, WindowsSpellingsOfAnOpenFileAreRefusedLikeItsName) {
  const int32_t fd = open("/SAVE/DATA", kMcModeWrite);
  ASSERT_EQ(fd, 0);
  EXPECT_EQ(rename("/save/data", "DATA2"), kMcNoEntry);
  EXPECT_EQ(rename("/Save", "SAVE2"), kMcNoEntry);
  EXPECT_EQ(open("/save/Data", kMcModeWrite), kMcDenied) << "one writer, whatever the case";
  EXPECT_EQ(path_call(hle_sceMcDelete, kMcCmdDelete, "/SAVE/data"), kMcNoEntry);
  // The temporary file by its short name, and the folder by its own.
  const std::vector<std::string> temps = temp_files(root / "SAVE");
  ASSERT_EQ(temps.size(), 1u);
  const std::string short_temp = fs::path(host_short_path((root / "SAVE" / temps[0]).string())).filename().string();
  ASSERT_NE(short_temp, temps[0]) << "the host gives the temporary file a short name";
  EXPECT_FALSE(mc_is_temp_name(short_temp)) << short_temp;
  EXPECT_EQ(open("/SAVE/" + short_temp, 1), kMcNoEntry) << short_temp;
  EXPECT_EQ(open("/SAVE/" + short_temp, kMcModeWrite), kMcNoEntry) << short_temp;
  EXPECT_EQ(path_call(hle_sceMcDelete, kMcCmdDelete, "/SAVE/" + short_temp), kMcNoEntry);
  EXPECT_EQ(rename("/SAVE/" + short_temp, "STOLEN"), kMcNoEntry);
  EXPECT_EQ(names(list("/SAVE/" + short_temp)), (std::set<std::string>{}));
  dir.write("memcard/SAVE_FOLDER_WITH_A_LONG_NAME/X", "x");
  const std::string short_folder =
      fs::path(host_short_path((root / "SAVE_FOLDER_WITH_A_LONG_NAME").string())).filename().string();
  ASSERT_NE(short_folder, "SAVE_FOLDER_WITH_A_LONG_NAME");
  const int32_t in_folder = open("/SAVE_FOLDER_WITH_A_LONG_NAME/X", kMcModeWrite);
  ASSERT_EQ(in_folder, 1);
  EXPECT_EQ(rename("/" + short_folder, "MOVED"), kMcNoEntry) << short_folder;
  EXPECT_EQ(open("/" + short_folder + "/X", kMcModeWrite), kMcDenied) << short_folder;
  EXPECT_EQ(close(in_folder), 0);
  EXPECT_EQ(write(fd, 0, 300000), 300000);
  EXPECT_EQ(close(fd), 0);
  EXPECT_TRUE(on_disk() == new_bytes);
  EXPECT_TRUE(temp_files(root / "SAVE").empty());
  EXPECT_EQ(rename("/save/data", "DATA2"), 0) << "closed, it may be renamed";
}
#endif

TEST_F(MemcardOverwriteTest, AReadOnlyFileIsNotOpenedForWriting) {
  fs::permissions(host, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct Restore {
    std::string p;
    ~Restore() { fs::permissions(p, fs::perms::owner_all); }
  } restore{host};
#ifdef _WIN32
  if (FILE* f = std::fopen(host.c_str(), "r+b")) {
    std::fclose(f);
    GTEST_SKIP() << "this host writes read-only files: a read-only file cannot be made here";
  }
  EXPECT_EQ(open("/SAVE/DATA", kMcModeWrite), kMcDenied);
  EXPECT_EQ(open("/SAVE/DATA", 1), 0) << "it still reads";
#else
  // Root writes read-only files: the card runs as another user.
  const test::UnprivilegedUser user = test::unprivileged_user();
  if (!user.usable) GTEST_SKIP() << user.why_not;
  ASSERT_TRUE(test::give_folder_to(user, dir.str()));
  const test::ChildOutcome child = test::run_as(user, [&] {
    const int32_t w = open("/SAVE/DATA", kMcModeWrite);
    const int32_t r = open("/SAVE/DATA", 1);
    return std::to_string(w) + " " + std::to_string(r);
  });
  ASSERT_TRUE(child.finished) << child.report;
  EXPECT_EQ(child.report, "-5 0") << "the open for writing, then one for reading (it still reads)";
#endif
  EXPECT_EQ(on_disk(), old_bytes);
}

TEST(McWildcard, Patterns) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"*", "", true},         {"*", "ABC", true},    {"?", "", false},       {"A?C", "ABC", true},
      {"A*C", "AC", true},     {"A*C", "ABBBC", true}, {"A*C", "ABCD", false}, {"*.DAT", "X.DAT", true},
      {"*.DAT", "X.dat", false}, {"a*b*c", "aXbYbZc", true}, {"**", "x", true}, {".", ".", true},
      {"*", ".", true},        {"ab", "abc", false},
  };
  for (const auto& [pattern, name, want] : cases) EXPECT_EQ(mc_wildcard_match(pattern, name), want) << pattern << " " << name;
}

}  // namespace
}  // namespace gm3
