#include "launcher/install/install.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "launcher/app/file_ops.h"
#include "launcher/app/window.h"
#include "launcher/install/verify.h"
#include "launcher/saves/save_import.h"
#include "runtime/core/crc32.h"
#include "tests/support/folder_link.h"
#include "tests/support/killed_child.h"
#include "tests/support/launcher_disc.h"
#include "tests/support/launcher_power_cut.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

#if GM3_HAVE_ZLIB
#include <zlib.h>
#endif

namespace gm3::launcher {
namespace {

namespace fs = std::filesystem;
using test::DiscFileSpec;
using test::narrow;
using test::wide;

// The judge of the record's CRC values: zlib where the build has it.
uint32_t judge_crc(const std::string& bytes) {
#if GM3_HAVE_ZLIB
  return static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
#else
  return crc32(bytes.data(), bytes.size());
#endif
}

std::string hex8(uint32_t v) {
  char t[9];
  std::snprintf(t, sizeof t, "%08X", v);
  return t;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

int64_t fixed_clock() { return 1767225600; }

// The free-space refusal: its two figures in GB never read alike, each the true figure rounded
// to the decimals shown, at least two of them.
void expect_free_space_sentence(const std::string& sentence, int64_t need, int64_t free_bytes, const std::string& tail) {
  const std::string head = "Not enough free space. The game needs ", mid = " GB on this drive but only ",
                    end = " GB is free. Choose a folder on another drive or free up space." + tail;
  ASSERT_EQ(sentence.rfind(head, 0), 0u) << sentence;
  const size_t m = sentence.find(mid), e = sentence.find(" GB is free.");
  ASSERT_NE(m, std::string::npos) << sentence;
  ASSERT_NE(e, std::string::npos) << sentence;
  EXPECT_EQ(sentence.substr(e), end);
  const std::string a = sentence.substr(head.size(), m - head.size()), b = sentence.substr(m + mid.size(), e - m - mid.size());
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), b.size());
  const size_t decimals = a.size() - a.find('.') - 1;
  EXPECT_GE(decimals, 2u);
  for (const auto& [text, bytes] : {std::pair{a, need}, std::pair{b, free_bytes}})
    EXPECT_LE(std::abs(std::stod(text) - static_cast<double>(bytes) / 1e9), 0.5 * std::pow(10.0, -double(decimals)) + 1e-12)
        << text;
}

// The game's disc with a sound-folder file too large to extract and names that must never
// become host paths.
std::vector<DiscFileSpec> install_disc_files() {
  auto files = test::game_disc_files();
  files.push_back({"IOP/BIG.BIN;1", std::string(4194304, 'b')});
  files.push_back({"IOP/..;1", "dots"});
  files.push_back({"IOP/A:B;1", "colon"});
  return files;
}

struct InstallFixture : ::testing::Test {
  test::TempDir dir;
  std::string image_bytes;
  std::string image_path;
  fs::path install = dir.path() / "Game";
  fs::path target = install / "disc" / "Gravenmoor3_SLUS-27481.iso";
  JobRecord job;

  InstallFixture() {
    const test::IsoBuilder iso = test::build_disc(install_disc_files(), "GM3 VOLUME");
    image_bytes.assign(iso.bytes().begin(), iso.bytes().end());
    image_path = dir.write("source/My Disc.iso", image_bytes);
    copy_text(job.disc_image_path, kPathCapacity, wide(image_path).c_str());
    copy_text(job.install_folder, kPathCapacity, wide(install.string()).c_str());
    set_install_clock_for_tests(&fixed_clock);
  }
  ~InstallFixture() override {
    set_install_clock_for_tests(nullptr);
    set_file_test_hooks({});
  }
  std::string message() const {
    char m[512];
    job.copy_message(m, sizeof m);
    return m;
  }
  std::string status() const {
    char m[256];
    job.copy_status(m, sizeof m);
    return m;
  }
  std::string file(const fs::path& p) const { return test::read_file(p.string()); }
  // The room a job with this image needs: the copy, the six boot files and sound modules, the
  // margin.
  int64_t room_needed() const {
    int64_t extracted = 0;
    for (size_t i = 0; i < 6; ++i) extracted += static_cast<int64_t>(test::game_disc_files()[i].data.size());
    return static_cast<int64_t>(image_bytes.size()) + extracted + 67108864;
  }
  // Hooks by which the volume reports *answer as its free space.
  static FileTestHooks free_space_answer(int64_t* answer) {
    FileTestHooks hooks;
    hooks.context = answer;
    hooks.free_space = [](const char16_t*, void* context) { return *static_cast<int64_t*>(context); };
    return hooks;
  }
};

TEST_F(InstallFixture, InstallsAVerifiedCopyTheBootFilesAndTheRecord) {
  run_install_job(&job);
  ASSERT_EQ(job.success.load(), 1) << message();
  EXPECT_EQ(job.done.load(), 1);
  EXPECT_EQ(job.stage.load(), kStageComplete);
  EXPECT_EQ(job.progress.load(), 1.0);
  EXPECT_EQ(status(), "Gravenmoor 3 is installed and verified.");
  EXPECT_EQ(message(), "");
  EXPECT_EQ(file(target), image_bytes);

  const auto files = test::game_disc_files();
  struct Extracted {
    const char* path;
    size_t spec;
  };
  const Extracted extracted[] = {{"SYSTEM.CNF", 0}, {"SLUS_274.81", 1}, {"IOPRP255.IMG", 2},
                                 {"IOP/LIBSD.IRX", 3}, {"IOP/SNDDRV.IRX", 4}, {"IOP/MODULES/MODHSYN.IRX", 5}};
  std::vector<std::string> want = {"[Gravenmoor3Zidaroiled]", "format=1", "serial=SLUS-27481", "volume=GM3 VOLUME",
                                   "source=" + image_path, "installed=1767225600",
                                   "disc=disc/Gravenmoor3_SLUS-27481.iso",
                                   "disc_size=" + std::to_string(image_bytes.size()),
                                   "disc_crc32=" + hex8(judge_crc(image_bytes))};
  for (const Extracted& e : extracted) {
    const std::string& data = files[e.spec].data;
    EXPECT_EQ(file(install / "data" / fs::path(e.path).make_preferred()), data) << e.path;
    want.push_back(std::string("file=data/") + e.path + "|" + std::to_string(data.size()) + "|" + hex8(judge_crc(data)));
  }
  const std::string record = file(install / "gm3_install.ini");
  EXPECT_EQ(lines_of(record), want);
  EXPECT_EQ(record.find('\r'), std::string::npos);
  // Not extracted: the movie, the 4 MiB sound file, the names that could leave the folder.
  EXPECT_FALSE(fs::exists(install / "data" / "MOVIE"));
  EXPECT_FALSE(fs::exists(install / "data" / "IOP" / "BIG.BIN"));
  EXPECT_FALSE(fs::exists(install / "data" / "IOP" / "A:B"));
  size_t entries = 0;
  for (const auto& e : fs::recursive_directory_iterator(install)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 8u);  // the copy, six files and the record; no ".partial" left
  EXPECT_EQ(file(fs::path(image_path)), image_bytes);  // the source is only read
}

TEST_F(InstallFixture, ACancelDuringTheCopyLeavesTheOldCopyAndItsRecord) {
  fs::create_directories(target.parent_path());
  dir.write("Game/disc/Gravenmoor3_SLUS-27481.iso", "old copy");
  dir.write("Game/gm3_install.ini", "old record");
  // The user presses Cancel while the first chunk is read.
  FileTestHooks hooks;
  hooks.context = &job;
  hooks.after_read = [](const char16_t* path, uint8_t*, size_t n, void* context) {
    if (n == kCopyChunk && narrow(path).find("My Disc.iso") != std::string::npos)
      static_cast<JobRecord*>(context)->cancel = 1;
  };
  set_file_test_hooks(hooks);
  run_install_job(&job);
  EXPECT_EQ(job.success.load(), 0);
  EXPECT_EQ(job.done.load(), 1);
  EXPECT_EQ(message(), "Installation was cancelled. Nothing was changed on the original disc image.");
  EXPECT_EQ(file(target), "old copy");
  EXPECT_FALSE(fs::exists(target.string() + ".partial"));
  EXPECT_EQ(file(install / "gm3_install.ini"), "old record");  // it goes only when the new files are whole
}

TEST_F(InstallFixture, AReadBackThatDiffersWritesNoRecord) {
  // A failing drive: the copy reads back with one byte changed.
  FileTestHooks hooks;
  hooks.after_read = [](const char16_t* path, uint8_t* data, size_t n, void*) {
    if (n > 40000 && narrow(path).find("Gravenmoor3_SLUS-27481.iso") != std::string::npos) data[40000] ^= 1;
  };
  set_file_test_hooks(hooks);
  run_install_job(&job);
  EXPECT_EQ(job.success.load(), 0);
  EXPECT_EQ(job.stage.load(), kStageVerifying);
  EXPECT_EQ(message(), "The copied disc image does not match the original (the drive may be failing or was "
                       "disconnected). Please try again.");
  EXPECT_FALSE(fs::exists(install / "gm3_install.ini"));
}

TEST_F(InstallFixture, TheInstalledCopyIsRefusedAsItsOwnSource) {
  dir.write("Game/disc/Gravenmoor3_SLUS-27481.iso", image_bytes);
  dir.write("Game/gm3_install.ini", "kept");
  std::u16string same = wide(target.string());
  for (char16_t& c : same)
    if (c >= u'a' && c <= u'z') c = char16_t(c - 32);  // the comparison ignores ASCII case
  const bool upper_exists = fs::exists(narrow(same));
  copy_text(job.disc_image_path, kPathCapacity, upper_exists ? same.c_str() : wide(target.string()).c_str());
  run_install_job(&job);
  EXPECT_EQ(job.success.load(), 0);
  EXPECT_EQ(message(), "The selected disc image is already the installed copy. Choose your original ISO file instead.");
  EXPECT_EQ(file(install / "gm3_install.ini"), "kept");
  EXPECT_FALSE(fs::exists(install / "data"));
}

TEST_F(InstallFixture, FreeSpaceDecidesOnlyWhenItIsKnown) {
  struct Case {
    int64_t free_bytes;
    bool installs;
  };
  static int64_t answer = 0;
  const FileTestHooks hooks = free_space_answer(&answer);
  set_file_test_hooks(hooks);
  const int64_t need = room_needed();
  for (const Case& c : {Case{-1, true}, Case{need - 1, false}, Case{need, true}}) {
    answer = c.free_bytes;
    fs::remove_all(install);
    run_install_job(&job);
    EXPECT_EQ(job.success.load() == 1, c.installs) << c.free_bytes << ": " << message();
    if (!c.installs) {
      expect_free_space_sentence(message(), need, need - 1, "");
      EXPECT_FALSE(fs::exists(install / "disc"));
    }
  }
  // Over an existing copy its room is not free: the new copy is written beside it.
  answer = 67108864 + 10;
  run_install_job(&job);
  EXPECT_EQ(job.success.load(), 0);
  EXPECT_EQ(file(target), image_bytes);
}

TEST_F(InstallFixture, TheFreeSpaceFiguresNeverReadAlike) {
  static int64_t answer = 0;
  const FileTestHooks hooks = free_space_answer(&answer);
  const int64_t need = room_needed();
  for (const int64_t free_bytes : {int64_t{0}, need - 20000000, need - 1000, need - 1}) {
    answer = free_bytes;
    set_file_test_hooks(hooks);
    run_install_job(&job);
    set_file_test_hooks({});
    EXPECT_EQ(job.success.load(), 0);
    expect_free_space_sentence(message(), need, free_bytes, "");
  }
  // Far apart, two decimals.
  answer = 0;
  set_file_test_hooks(hooks);
  run_install_job(&job);
  set_file_test_hooks({});
  char want[64];
  std::snprintf(want, sizeof want, "needs %.2f GB on this drive but only 0.00 GB is free", need / 1e9);
  EXPECT_NE(message().find(want), std::string::npos) << message();
}

TEST_F(InstallFixture, AnInvalidImageOrNoFolderEndsAtTheFirstStage) {
  copy_text(job.install_folder, kPathCapacity, u"");
  run_install_job(&job);
  EXPECT_EQ(message(), "Choose an installation folder first.");
  EXPECT_EQ(job.stage.load(), kStageFreeSpace);
  copy_text(job.disc_image_path, kPathCapacity, wide(dir.write("bad.iso", std::string(100, 'x'))).c_str());
  run_install_job(&job);
  EXPECT_EQ(message(), "This file is too small to be a PlayStation 2 disc image.");
  EXPECT_EQ(job.stage.load(), kStageValidating);
  EXPECT_EQ(job.done.load(), 1);
}

constexpr const char* kKept = " The installed game was not changed.";

// Every file of a folder tree with its size and CRC-32 (folders themselves are not listed).
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) {
      const std::string bytes = test::read_file(e.path().string());
      files[fs::relative(e.path(), root).generic_string()] =
          std::to_string(bytes.size()) + " " + hex8(judge_crc(bytes));
    }
  return files;
}



// A working installation (and a game program to start it with) that a second "Unpack Game" runs over.
struct Reinstall : InstallFixture {
  std::string program = dir.write("runtime/Gravenmoor3.exe", "the game program");
  std::map<std::string, std::string> installed;

  Reinstall() {
    run_install_job(&job);
    EXPECT_EQ(job.success.load(), 1) << message();
    installed = files_below(install);
    job.cancel = 0;
  }
  // The old installation made again from a disc without the large sound file, so that each run
  // copies less; the new disc's image (another volume, one module longer), or empty when the
  // old one did not install.
  std::string install_small_disc() {
    const auto small_disc = [&](const char* name, const char* volume, const std::string& tail) {
      auto files = test::game_disc_files();
      files[3].data += tail;
      const test::IsoBuilder iso = test::build_disc(files, volume);
      return dir.write(std::string("source/") + name, std::string(iso.bytes().begin(), iso.bytes().end()));
    };
    copy_text(job.disc_image_path, kPathCapacity, wide(small_disc("Old Disc.iso", "GM3 OLD", "")).c_str());
    run_install_job(&job);
    if (job.success.load() != 1) return {};
    installed = files_below(install);
    return small_disc("New Disc.iso", "GM3 NEW", " of the new disc");
  }
  // What the user sees afterwards: the launcher reports the game installed, Start Game would
  // start it with the installed executable, and Verify passes.
  void expect_the_installed_game_works(const std::string& what) {
    set_file_test_hooks({});
    InstallStatus status;
    detect_install_status(wide(install.string()).c_str(), u"", wide(program).c_str(), &status, true);
    EXPECT_EQ(status.installed, 1) << what << ": " << status.message;
    EXPECT_TRUE(ready_to_play(status)) << what << ": " << status.message;
    EXPECT_EQ(test::host_path(status.image_path).filename(), "SLUS_274.81") << what;
    EXPECT_TRUE(test::read_file(test::host_path(status.image_path).string()) == test::game_disc_files()[1].data) << what;
    JobRecord verify;
    copy_text(verify.install_folder, kPathCapacity, wide(install.string()).c_str());
    run_verify_job(&verify);
    char m[512];
    verify.copy_message(m, sizeof m);
    EXPECT_EQ(verify.success.load(), 1) << what << ": " << m;
  }
};

Reinstall* g_reinstall = nullptr;  // the hooks' view of the running case
uint64_t g_bytes_written = 0;
bool g_first_chunk_read = false;

bool path_ends(const char16_t* path, const char* suffix) {
  const std::string p = narrow(path);
  const size_t n = std::strlen(suffix);
  return p.size() >= n && p.compare(p.size() - n, n, suffix) == 0;
}
bool is_source(const char16_t* path) { return path_ends(path, "My Disc.iso"); }
// The copy being read back (whichever name it has then).
bool is_copy(const char16_t* path) { return narrow(path).find("Gravenmoor3_SLUS-27481.iso") != std::string::npos; }

TEST_F(Reinstall, AReinstallThatStopsBeforeItIsWholeKeepsTheInstalledGame) {
  using Hooks = FileTestHooks;
  struct Case {
    const char* what;
    Hooks hooks;
    const char* blocked;  // a folder in the way of this file of the job
    std::string message;
  };
  auto reads = [](void (*fn)(const char16_t*, uint8_t*, size_t, void*)) {
    Hooks h;
    h.after_read = fn;
    return h;
  };
  auto source_reads = [](bool (*fn)(const char16_t*, size_t, void*)) {
    Hooks h;
    h.before_read = fn;
    return h;
  };
  auto writes = [](bool (*fn)(const char16_t*, size_t, void*)) {
    Hooks h;
    h.before_write = fn;
    return h;
  };
  auto flushes = [](bool (*fn)(const char16_t*, void*)) {
    Hooks h;
    h.before_flush = fn;
    return h;
  };
  const std::string cancelled =
      "Installation was cancelled. Nothing was changed on the original disc image or on the installed game.";
  const std::string unreadable =
      "Reading the disc image failed part-way. The file may be on a disconnected drive or damaged.";
  const std::string uncreatable =
      "A file could not be created in the installation folder. Check that the folder is writable.";
  const std::string full = "Writing to the installation folder failed. The drive may be full or disconnected.";
  const std::string record = "The installation record (gm3_install.ini) could not be written.";
  const Case cases[] = {
      {"cancel after a chunk of the copy", reads([](const char16_t* path, uint8_t*, size_t n, void*) {
         if (n == kCopyChunk && is_source(path)) g_reinstall->job.cancel = 1;
       }),
       nullptr, cancelled},
      {"cancel during the read-back", reads([](const char16_t* path, uint8_t*, size_t, void*) {
         if (is_copy(path)) g_reinstall->job.cancel = 1;
       }),
       nullptr, cancelled},
#ifndef _WIN32  // an open image cannot be shortened on Windows: it is shared for reading only
      {"the source shrinks after a chunk", reads([](const char16_t* path, uint8_t*, size_t n, void*) {
         if (n == kCopyChunk && is_source(path)) fs::resize_file(narrow(path), kCopyChunk);
       }),
       nullptr, unreadable + kKept},
#endif
      {"the source's drive goes away after a chunk", source_reads([](const char16_t* path, size_t n, void*) {
         if (!is_source(path)) return true;
         const bool gone = g_first_chunk_read;  // reads before the copy's first chunk still work
         g_first_chunk_read = g_first_chunk_read || n == kCopyChunk;
         return !gone;
       }),
       nullptr, unreadable + kKept},
      {"the copy's .partial cannot be created", {}, "disc/Gravenmoor3_SLUS-27481.iso.partial", uncreatable + kKept},
      {"an extracted file's .partial cannot be created", {}, "data/IOP/LIBSD.IRX.partial", uncreatable + kKept},
      {"the record's .partial cannot be created", {}, "gm3_install.ini.partial", record + kKept},
      {"the read-back differs", reads([](const char16_t* path, uint8_t* data, size_t n, void*) {
         if (n > 40000 && is_copy(path)) data[40000] ^= 1;
       }),
       nullptr,
       "The copied disc image does not match the original (the drive may be failing or was disconnected). Please "
       "try again." +
           std::string(kKept)},
      {"the drive fills during the copy", writes([](const char16_t* path, size_t n, void*) {
         if (!path_ends(path, ".iso.partial")) return true;
         g_bytes_written += n;
         return g_bytes_written <= kCopyChunk;
       }),
       nullptr, full + kKept},
      {"a write of an extracted file fails",
       writes([](const char16_t* path, size_t, void*) { return !path_ends(path, "SLUS_274.81.partial"); }), nullptr,
       full + kKept},
      {"the copy cannot be flushed to the disk",
       flushes([](const char16_t* path, void*) { return !path_ends(path, ".iso.partial"); }), nullptr, full + kKept},
      {"an extracted file cannot be flushed to the disk",
       flushes([](const char16_t* path, void*) { return !path_ends(path, "SNDDRV.IRX.partial"); }), nullptr,
       full + kKept},
      {"the record cannot be flushed to the disk",
       flushes([](const char16_t* path, void*) { return !path_ends(path, "gm3_install.ini.partial"); }), nullptr,
       record + kKept},
      {"a write of the record fails",
       writes([](const char16_t* path, size_t, void*) { return !path_ends(path, "gm3_install.ini.partial"); }), nullptr,
       record + kKept},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_reinstall = this;
    g_bytes_written = 0;
    g_first_chunk_read = false;
    if (c.blocked) fs::create_directories(install / c.blocked / "in the way");
    set_file_test_hooks(c.hooks);
    run_install_job(&job);
    set_file_test_hooks({});
    if (c.blocked) fs::remove_all(install / c.blocked);
    g_reinstall = nullptr;
    EXPECT_EQ(job.success.load(), 0);
    EXPECT_EQ(job.done.load(), 1);
    EXPECT_EQ(message(), c.message);
    // The installed copy, its files and its record as they were, and nothing of the new one.
    EXPECT_EQ(files_below(install), installed);
    expect_the_installed_game_works(c.what);
    dir.write("source/My Disc.iso", image_bytes);
    job.cancel = 0;
  }
}

// Each move of the commit refused in turn (a file held open, a drive that refuses): every file
// already moved is put back, and the installation, its record and the message are as before.
// A read of the installation record refused once (a drive that failed for a moment): the
// status says the read failed and to start again, never "not installed"; the next read, the
// drive back, finds the installation whole.
TEST_F(Reinstall, ARecordReadRefusedOnceIsSaidAsAReadThatFailed) {
  static int refusals;
  refusals = 0;
  FileTestHooks hooks;
  hooks.before_read = [](const char16_t* path, size_t, void*) {
    return !(path_ends(path, "gm3_install.ini") && refusals++ == 0);
  };
  set_file_test_hooks(hooks);
  InstallStatus status;
  detect_install_status(wide(install.string()).c_str(), u"", wide(program).c_str(), &status, true);
  set_file_test_hooks({});
  EXPECT_EQ(status.installed, 0);
  EXPECT_FALSE(ready_to_play(status));
  EXPECT_NE(status.message.find("gm3_install.ini) could not be read"), std::string::npos) << status.message;
  EXPECT_NE(status.message.find("start the launcher again"), std::string::npos) << status.message;
  EXPECT_EQ(status.message.find("not installed"), std::string::npos) << status.message;
  expect_the_installed_game_works("read again");
}

// A damaged journal of an Unpack Game that names hundreds of files: the status names every
// one of them, whole.
TEST_F(Reinstall, TheStatusOfADamagedJournalNamesEveryFileWhole) {
  std::string body = "gm3 replace files 2\n";
  std::vector<std::string> names;
  for (int k = 0; k < 200; ++k) {
    const std::string name = "data/IOP/" + std::string(80, 'a' + k % 26) + std::to_string(k) + ".IRX.partial";
    dir.write("Game/" + name, "x");
    names.push_back(name);
  }
  for (const std::string& n : names)
    body += "target=" + n + ".t\nstaged=" + n + "\naside=" + n + ".a\nkeep=0\nfolder=0\nbefore=none\n";
  dir.write("Game/gm3_install.journal", body + "end=00000000\n");
  InstallStatus status;
  detect_install_status(wide(install.string()).c_str(), u"", wide(program).c_str(), &status, true);
  EXPECT_EQ(status.part_way, 1);
  EXPECT_FALSE(ready_to_play(status));
  EXPECT_GT(status.message.size(), 200u * 80u);
  for (const std::string& n : names) EXPECT_NE(status.message.find(n), std::string::npos) << n;
}

TEST_F(Reinstall, EachMoveRefusedInTurnKeepsTheInstalledGame) {
  static int moves = 0, refuse_at = -1;
  FileTestHooks hooks;
  hooks.refuse_move = [](const char16_t*, const char16_t*, void*) { return moves++ == refuse_at; };
  const std::string aside_refused =
      "A file of the installed game could not be moved aside for the new copy (another program may be using it; "
      "close the game and try again).";
  // Eight files: the record and then the others set aside (the last first), then the copy, the
  // six extracted files and the record moved in.
  for (int move = 0; move < 16; ++move) {
    SCOPED_TRACE(move);
    moves = 0;
    refuse_at = move;
    set_file_test_hooks(hooks);
    run_install_job(&job);
    set_file_test_hooks({});
    EXPECT_EQ(job.success.load(), 0);
    const std::string want =
        move == 0  ? "The old installation record (gm3_install.ini) could not be moved aside for the new one, and the "
                     "system gave no reason. Close programs that may use it (is Gravenmoor 3 still running?), then use "
                     "Unpack Game again."
        : move < 8 ? aside_refused
                   : "A finished file could not be moved into place in the installation folder.";
    EXPECT_EQ(message(), want + kKept);
    EXPECT_EQ(files_below(install), installed);
    expect_the_installed_game_works("a refused move");
  }
  // No more moves than that.
  moves = 0;
  refuse_at = -1;
  set_file_test_hooks(hooks);
  run_install_job(&job);
  set_file_test_hooks({});
  EXPECT_EQ(job.success.load(), 1) << message();
  EXPECT_EQ(moves, 16);
}

// A move refused and so is the move that would put the record back (a drive that went away,
// a file held): the message says the set-aside was refused and promises no put-back while a
// file is held; the status says the installation is part way, with no Start Game; a job
// started meanwhile does not write over the journal and says why; and the next one, with the
// files free again, puts the old files back first and then installs.
TEST_F(Reinstall, AMoveThatCannotBePutBackIsFinishedBeforeTheNextJob) {
  static int moves;
  moves = 0;  // each run of the test counts its own
  FileTestHooks hooks;
  hooks.refuse_move = [](const char16_t*, const char16_t*, void*) { return moves++ >= 1; };
  set_file_test_hooks(hooks);
  run_install_job(&job);
  // The record was set aside and could not be put back: said, and which file keeps it so.
  EXPECT_EQ(message(), "A file of the installed game could not be moved aside for the new copy (another program may "
                       "be using it; close the game and try again). Files of the installed game were moved and could "
                       "not all be put back, so the installation is part way; the launcher finishes the new copy or "
                       "puts the old one back when it starts again once it can. The system gave no reason for " +
                           narrow(wide(install.string()) + u"\\gm3_install.ini.aside") +
                           ": close programs that may use it, or restart the computer.");
  // Another program now holds the old record where it waits: said, by name, in the job and in
  // the status.
  hooks.held_open = [](const char16_t* path, void*) { return path_ends(path, "gm3_install.ini.aside"); };
  set_file_test_hooks(hooks);
  run_install_job(&job);
  const std::string held = narrow(wide(install.string()) + u"\\gm3_install.ini.aside");
  const std::string stuck = "An earlier Unpack Game stopped part way through its moves, and the game cannot start "
                            "until the launcher finishes or undoes them at a start once it can. Another program holds " +
                            held + " open: close that program (is Gravenmoor 3 still running?), then start the "
                            "launcher again.";
  EXPECT_EQ(message(), stuck);
  InstallStatus status;
  detect_install_status(wide(install.string()).c_str(), u"", wide(program).c_str(), &status, true);
  set_file_test_hooks({});
  EXPECT_EQ(status.installed, 0);
  EXPECT_EQ(status.part_way, 1);
  EXPECT_FALSE(ready_to_play(status));
  EXPECT_EQ(std::string(status.message), stuck);
  EXPECT_TRUE(fs::exists(install / "gm3_install.journal"));
  EXPECT_EQ(recover_interrupted_install(wide(install.string()).c_str()), Recovery::kRolledBack);
  EXPECT_EQ(files_below(install), installed);
  expect_the_installed_game_works("put back at the next start");

  // A journal that cannot be read is not written over either, and the status says so.
  const std::string journal = narrow(wide(install.string()) + u"\\gm3_install.journal");
  for (const char* text : {"gm3 replace files 1\nend=00000000\n", "gm3 replace files 1\nend=F354DCA3\ncommi"}) {
    SCOPED_TRACE(text);
    dir.write("Game/gm3_install.journal", text);
    run_install_job(&job);
    const std::string damaged = "The list of moves of an earlier Unpack Game (" + journal +
                                ") is damaged, so the launcher cannot tell the old files from the new ones and left "
                                "every file it names as it is. Keep the files you want under their own names (an old "
                                "one may wait under its .aside name or in UserData\\SaveBackups), delete the rest and "
                                "that list, then start the launcher again.";
    EXPECT_EQ(message(), damaged);
    EXPECT_EQ(file(install / "gm3_install.journal"), text);
    detect_install_status(wide(install.string()).c_str(), u"", wide(program).c_str(), &status, true);
    EXPECT_FALSE(ready_to_play(status));
    EXPECT_EQ(std::string(status.message), damaged);
    fs::remove(install / "gm3_install.journal");
    EXPECT_EQ(files_below(install), installed);
  }
}

// The installed image read-only (as a copy from a disc often is), or its delete refused once
// it is set aside (a drive gone read-only, a file held): no second copy of the disc stays
// beside the new one that nothing names. The read-only one goes at once; the undeletable one
// is named by the journal, said in the result, and removed by the next start.
TEST_F(Reinstall, TheOldImageSetAsideNeverOutlivesItsJob) {
  const fs::path image = install / "disc" / "Gravenmoor3_SLUS-27481.iso";
  fs::permissions(image, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  run_install_job(&job);
  EXPECT_EQ(job.success.load(), 1) << message();
  EXPECT_EQ(files_below(install), installed);
  expect_the_installed_game_works("over a read-only image");

  FileTestHooks hooks;
  hooks.refuse_delete = [](const char16_t* path, void*) { return path_ends(path, ".iso.aside"); };
  set_file_test_hooks(hooks);
  run_install_job(&job);
  set_file_test_hooks({});
  EXPECT_EQ(job.success.load(), 1) << message();
  char said[256];
  job.copy_status(said, sizeof said);
  EXPECT_EQ(std::string(said), "Gravenmoor 3 is installed and verified. disc\\Gravenmoor3_SLUS-27481.iso.aside could "
                               "not be deleted yet, and the system gave no reason: close programs that may use it, or "
                               "restart the computer; the launcher deletes it when it starts again.");
  EXPECT_TRUE(fs::exists(install / "disc" / "Gravenmoor3_SLUS-27481.iso.aside"));
  EXPECT_TRUE(fs::exists(install / "gm3_install.journal"));
  // The new installation is whole meanwhile: ready to play.
  InstallStatus status;
  detect_install_status(wide(install.string()).c_str(), u"", wide(program).c_str(), &status, true);
  EXPECT_TRUE(ready_to_play(status)) << status.message;
  EXPECT_EQ(recover_interrupted_install(wide(install.string()).c_str()), Recovery::kFinished);
  EXPECT_EQ(files_below(install), installed);
  expect_the_installed_game_works("the old copy removed at the next start");
}

// The running game holds the installed image open: the job refuses before it copies anything.
TEST_F(Reinstall, AFileHeldOpenIsRefusedBeforeTheCopy) {
  static int copy_chunks = 0;  // reads of the copy's size from the source
  FileTestHooks hooks;
  hooks.before_read = [](const char16_t* path, size_t n, void*) {
    copy_chunks += is_source(path) && n == kCopyChunk;
    return true;
  };
#ifdef _WIN32
  // As the game opens it: for reading, shared for reading only.
  HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(wide(target.string()).c_str()), GENERIC_READ,
                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
  // No lock holds a file here; the check is asked as the system would answer on Windows.
  hooks.held_open = [](const char16_t* path, void*) { return is_copy(path); };
#endif
  set_file_test_hooks(hooks);
  copy_chunks = 0;
  run_install_job(&job);
  const int chunks_before_refusal = copy_chunks;
  set_file_test_hooks({});
#ifdef _WIN32
  CloseHandle(held);
#endif
  EXPECT_EQ(job.success.load(), 0);
  EXPECT_EQ(message(),
            "Another program is using the installed game's files (is Gravenmoor 3 still running?), so they cannot be "
            "replaced. Close the game and then use Unpack Game again." +
                std::string(kKept));
  EXPECT_EQ(job.stage.load(), kStageExtracting);
  // Only the disc's file system was read: not one chunk of the copy.
  EXPECT_EQ(chunks_before_refusal, 0);
  EXPECT_EQ(files_below(install), installed);
  expect_the_installed_game_works("held open");
}

TEST_F(Reinstall, AFolderWhereAFileGoesIsNamedBeforeTheCopy) {
  fs::remove(install / "data" / "SYSTEM.CNF");
  dir.write("Game/data/SYSTEM.CNF/in the way", "x");
  installed = files_below(install);
  run_install_job(&job);
  EXPECT_EQ(job.success.load(), 0);
  EXPECT_EQ(message(), "A folder named SYSTEM.CNF in the installation folder stands where a file of the game goes. "
                       "Move or remove it and then use Unpack Game again." +
                           std::string(kKept));
  EXPECT_EQ(files_below(install), installed);
}

TEST_F(Reinstall, OverAnInstalledGameTheNewCopyNeedsRoomOfItsOwn) {
  static int64_t answer = 0;
  const FileTestHooks hooks = free_space_answer(&answer);
  const int64_t need = room_needed();
  // Room for the margin and more, but not for a second copy.
  answer = need - 1;
  set_file_test_hooks(hooks);
  run_install_job(&job);
  EXPECT_EQ(job.success.load(), 0);
  expect_free_space_sentence(message(), need, need - 1,
                             " The new copy is written beside the installed one, which it replaces only when it is "
                             "complete.");
  EXPECT_EQ(files_below(install), installed);
  expect_the_installed_game_works("refused for want of room");
  answer = need;
  set_file_test_hooks(hooks);
  run_install_job(&job);
  EXPECT_EQ(job.success.load(), 1) << message();
}

TEST_F(InstallFixture, ANameTheDiscListsTwiceIsExtractedOnce) {
  auto files = test::game_disc_files();
  files.push_back({"IOP/LIBSD.IRX;1", std::string(1000, 'L')});
  const test::IsoBuilder iso = test::build_disc(files);
  dir.write("source/My Disc.iso", std::string(iso.bytes().begin(), iso.bytes().end()));
  run_install_job(&job);
  ASSERT_EQ(job.success.load(), 1) << message();
  EXPECT_EQ(file(install / "data" / "IOP" / "LIBSD.IRX"), files[3].data);
  size_t lines = 0;
  for (const std::string& line : lines_of(file(install / "gm3_install.ini")))
    lines += line.rfind("file=data/IOP/LIBSD.IRX|", 0) == 0;
  EXPECT_EQ(lines, 1u);
  JobRecord verify;
  copy_text(verify.install_folder, kPathCapacity, job.install_folder);
  run_verify_job(&verify);
  EXPECT_EQ(verify.success.load(), 1);
}

// An install job on the given image and folder, killed at the step: each move and each write
// and flush of the journal.
void run_job_killed_at(const std::string& image, const std::string& folder, int step) {
  JobRecord child;
  copy_text(child.disc_image_path, kPathCapacity, wide(image).c_str());
  copy_text(child.install_folder, kPathCapacity, wide(folder).c_str());
  test::step_hooks().counts_write = [](const char16_t* path) { return path_ends(path, "gm3_install.journal"); };
  test::step_hooks().counts_flush = test::step_hooks().counts_write;
  set_file_test_hooks(test::counting_file_hooks(step));
  run_install_job(&child);
  set_file_test_hooks({});
}

TEST_F(Reinstall, AJobKilledMidCopyLeavesTheInstalledGameAndTheNextStartClearsWhatItLeft) {
  // The job runs in a child started anew, which finds this test's folder in the environment.
  const char* kSource = "GM3_KILLED_JOB_SOURCE";
  const char* kFolder = "GM3_KILLED_JOB_FOLDER";
  const bool parent = !std::getenv(kFolder);
  if (parent) {
    test::set_env(kSource, image_path.c_str());
    test::set_env(kFolder, install.string().c_str());
  }
  {
    test::ThreadsafeDeathTests style;
    GM3_EXPECT_KILLED({
      JobRecord child;
      copy_text(child.disc_image_path, kPathCapacity, wide(std::getenv(kSource)).c_str());
      copy_text(child.install_folder, kPathCapacity, wide(std::getenv(kFolder)).c_str());
      FileTestHooks hooks;
      // Killed as the second chunk of the copy is about to be written.
      hooks.before_write = [](const char16_t* path, size_t, void*) {
        static int writes = 0;
        if (path_ends(path, ".iso.partial") && ++writes == 2) test::kill_this_process();
        return true;
      };
      set_file_test_hooks(hooks);
      run_install_job(&child);
      std::_Exit(0);
    });
  }
  if (parent) {
    test::set_env(kSource, nullptr);
    test::set_env(kFolder, nullptr);
  }

  // The unfinished copy and the journal are left beside the installed game, which is as it was.
  std::map<std::string, std::string> after = files_below(install);
  ASSERT_EQ(after.count("disc/Gravenmoor3_SLUS-27481.iso.partial"), 1u);
  EXPECT_EQ(after["disc/Gravenmoor3_SLUS-27481.iso.partial"],
            std::to_string(kCopyChunk) + " " + hex8(judge_crc(image_bytes.substr(0, kCopyChunk))));
  after.erase("disc/Gravenmoor3_SLUS-27481.iso.partial");
  EXPECT_EQ(after.erase("gm3_install.journal"), 1u);
  EXPECT_EQ(after, installed);
  expect_the_installed_game_works("after the kill");

  // The next start of the launcher takes what the journal names.
  EXPECT_EQ(recover_interrupted_install(wide(install.string()).c_str()), Recovery::kDiscarded);
  EXPECT_EQ(files_below(install), installed);
  run_install_job(&job);
  EXPECT_EQ(job.success.load(), 1) << message();
  EXPECT_EQ(files_below(install), installed);
}

// What a job stopped before its journal leaves goes with the next job, even when that one is
// refused; but only the ".partial" names of this job's own files, and none through a link.
TEST_F(Reinstall, TheCleanUpTakesOnlyTheJobsOwnPartialFiles) {
  dir.write("Game/disc/Gravenmoor3_SLUS-27481.iso.partial", "half a copy");
  dir.write("Game/data/IOP/LIBSD.IRX.partial", "half a module");
  dir.write("Game/gm3_install.ini.partial", "half a record");
  std::map<std::string, std::string> users = {{"data/notes.partial", "the user's notes"},
                                              {"data/mods/texture.PARTIAL", "a mod's texture"},
                                              {"data/IOP/OLD.IRX.partial", "not a file of this disc"}};
#ifndef _WIN32
  // Another name here; on Windows the same file as the job's own.
  users["data/SYSTEM.CNF.PARTIAL"] = "not the job's name in this letter case";
#endif
  for (const auto& [name, bytes] : users) dir.write("Game/" + name, bytes);
#ifndef _WIN32
  // A link below data/ to a folder outside that holds a name the job would remove.
  dir.write("elsewhere/MODHSYN.IRX.partial", "outside the install folder");
  fs::remove_all(install / "data" / "IOP" / "MODULES");
  fs::create_directory_symlink(dir.path() / "elsewhere", install / "data" / "IOP" / "MODULES");
#endif
  FileTestHooks hooks;
  hooks.free_space = [](const char16_t*, void*) { return int64_t{0}; };
  set_file_test_hooks(hooks);
  run_install_job(&job);
  set_file_test_hooks({});
  EXPECT_EQ(job.success.load(), 0);
  std::map<std::string, std::string> now = files_below(install);
  for (const auto& [name, bytes] : users) {
    EXPECT_EQ(file(install / fs::path(name).make_preferred()), bytes) << name;
    now.erase(name);
  }
  std::map<std::string, std::string> want = installed;
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(install / "data" / "IOP" / "MODULES"));
  EXPECT_EQ(file(dir.path() / "elsewhere" / "MODHSYN.IRX.partial"), "outside the install folder");
  for (auto it = want.begin(); it != want.end();)
    it = it->first.rfind("data/IOP/MODULES/", 0) == 0 ? want.erase(it) : std::next(it);
  for (auto it = now.begin(); it != now.end();)
    it = it->first.rfind("data/IOP/MODULES/", 0) == 0 ? now.erase(it) : std::next(it);
#endif
  EXPECT_EQ(now, want);
}

// A folder of the game made a link to another place (data/IOP/MODULES): the job is refused
// before it writes anything, since its files there would lie behind the link, where the
// launcher deletes nothing; what the link points at is untouched.
TEST_F(Reinstall, AFolderOfTheGameThatIsALinkIsRefusedBeforeTheCopy) {
  const fs::path modules = install / "data" / "IOP" / "MODULES";
  fs::copy(modules, dir.path() / "elsewhere", fs::copy_options::recursive);
  const std::map<std::string, std::string> behind = files_below(dir.path() / "elsewhere");
  fs::remove_all(modules);
  std::string why;
  if (!test::make_link(dir.path() / "elsewhere", modules, true, &why)) GTEST_SKIP() << "no folder links here: " << why;
  run_install_job(&job);
  EXPECT_EQ(job.success.load(), 0);
  char16_t parent[kPathCapacity];
  join_path(parent, kPathCapacity, wide(install.string()).c_str(), u"data\\IOP\\MODULES");
  EXPECT_EQ(message(), "The folder " + narrow(parent) +
                           " of the installation is reached through a link, and the launcher writes and deletes no "
                           "game file behind a link. Replace the link with a plain folder and then use Unpack Game "
                           "again. The installed game was not changed.");
  EXPECT_EQ(files_below(dir.path() / "elsewhere"), behind);
  auto outside_the_link = [](std::map<std::string, std::string> files) {
    for (auto it = files.begin(); it != files.end();)
      it = it->first.rfind("data/IOP/MODULES/", 0) == 0 ? files.erase(it) : std::next(it);
    return files;
  };
  EXPECT_EQ(outside_the_link(files_below(install)), outside_the_link(installed));
  EXPECT_FALSE(fs::exists(install / "gm3_install.journal"));
}

// A re-install killed at each step of its moves (and of its journal) in a child process: the
// next start of the launcher leaves the old installation or the new one, whole, byte for byte,
// with its record; the status reports it playable and Verify passes. A start at which another
// program holds the files shows the installation as part way, with no Start Game, until a
// later start can put it right.
TEST_F(Reinstall, AReinstallKilledAtEachStepIsFinishedOrUndoneAtTheNextStart) {
  const char* kSource = "GM3_KILLED_MOVES_SOURCE";
  const char* kFolder = "GM3_KILLED_MOVES_FOLDER";
  const bool parent = !std::getenv(kFolder);
  // Another disc: a sound module and the volume name differ.
  auto files = install_disc_files();
  files[3].data += " of the new disc";
  const test::IsoBuilder iso = test::build_disc(files, "GM3 NEW");
  const std::string new_image = dir.write("source/New Disc.iso", std::string(iso.bytes().begin(), iso.bytes().end()));
  if (parent) {
    test::set_env(kSource, new_image.c_str());
    test::set_env(kFolder, install.string().c_str());
  }
  test::ThreadsafeDeathTests style;
  std::map<std::string, std::string> fresh;  // the new installation, made elsewhere
  int steps = 1000;                          // the child stops at its step
  const fs::path snapshot = dir.path() / "snapshot";
  if (parent) {
    fs::copy(install, snapshot, fs::copy_options::recursive);
    run_job_killed_at(new_image, (dir.path() / "Fresh").string(), -1);
    fresh = files_below(dir.path() / "Fresh");
    run_job_killed_at(new_image, install.string(), -1);
    steps = test::step_hooks().counter.steps;
    EXPECT_EQ(files_below(install), fresh);
    // The journal written and flushed; "commit"; eight files set aside and eight moved in.
    EXPECT_EQ(steps, 20);
  }
  // Each kill, then the next start; and each kill again, then a start at which every file is
  // held (another program), so that the recovery can neither finish nor undo the moves, and
  // then a start with the files free again. (The child, which does not know the number of
  // steps, counts its kills the same way.)
  for (int step = 0; step < steps; ++step) {
    for (const bool held_at_first_start : {false, true}) {
      SCOPED_TRACE(std::to_string(step) + (held_at_first_start ? ", every file held at the first start" : ""));
      if (parent) {
        fs::remove_all(install);
        fs::copy(snapshot, install, fs::copy_options::recursive);
      }
      GM3_EXPECT_KILLED({
        run_job_killed_at(test::env_or(kSource, new_image), test::env_or(kFolder, install.string()), step);
        std::_Exit(0);
      });
      if (!parent) continue;
      if (held_at_first_start) {
        FileTestHooks hooks;
        hooks.refuse_move = [](const char16_t*, const char16_t*, void*) { return true; };
        hooks.held_open = [](const char16_t*, void*) { return true; };
        set_file_test_hooks(hooks);
        recover_interrupted_install(wide(install.string()).c_str());
        InstallStatus status;
        detect_install_status(wide(install.string()).c_str(), u"", wide(program).c_str(), &status, true);
        set_file_test_hooks({});
        // Killed part way through the moves (after the first move, before the last): the status
        // says so, names a held file, and offers no Start Game. Before the first move there is
        // nothing to put back.
        const bool part_way = step >= 5;
        EXPECT_EQ(status.part_way, part_way ? 1 : 0) << status.message;
        if (part_way) {
          EXPECT_FALSE(ready_to_play(status));
          EXPECT_NE(std::string(status.message).find("Another program holds"), std::string::npos) << status.message;
        }
      }
      recover_interrupted_install(wide(install.string()).c_str());
      const std::map<std::string, std::string> now = files_below(install);
      const bool is_new = now == fresh;
      if (!is_new) {
        EXPECT_EQ(now, installed);
      }
      // Once a move is made, the moves are finished (before it, the staged files go); a start
      // that could not finish them began to put the old files back, and the next one ends that.
      EXPECT_EQ(is_new, !held_at_first_start && step >= 5);
      expect_the_installed_game_works("killed");
    }
  }
  if (parent) {
    test::set_env(kSource, nullptr);
    test::set_env(kFolder, nullptr);
  }
}

// The drive turns read-only during a re-install: from each call of the job's file layer on
// (each create, write, flush, move and delete), that one and every later one refused. What the
// job leaves is then a whole installation, old or new, or one the status calls part way, with
// no Start Game; a start on a writable drive leaves the old installation or the new one byte
// for byte, nothing beside it, and Verify passes.
struct ReadOnlyFrom {
  static int calls, from;
  static bool refused() { return calls++ >= from; }
  static FileTestHooks hooks(int at) {
    calls = 0;
    from = at;
    FileTestHooks h;
    h.before_write = [](const char16_t*, size_t, void*) { return !refused(); };
    h.before_flush = [](const char16_t*, void*) { return !refused(); };
    h.refuse_move = [](const char16_t*, const char16_t*, void*) { return refused(); };
    h.refuse_delete = [](const char16_t*, void*) { return refused(); };
    h.refuse_create = [](const char16_t*, void*) { return refused(); };
    return h;
  }
};
int ReadOnlyFrom::calls = 0, ReadOnlyFrom::from = -1;

// The installation without what a job leaves beside it.
std::map<std::string, std::string> without_leftovers(std::map<std::string, std::string> files) {
  for (auto it = files.begin(); it != files.end();) {
    const std::string& n = it->first;
    const bool left = n.find(".partial") != std::string::npos || n.find(".aside") != std::string::npos ||
                      n.find(".journal") != std::string::npos;
    it = left ? files.erase(it) : std::next(it);
  }
  return files;
}

TEST_F(Reinstall, ADriveThatTurnsReadOnlyAtAnyCallLosesNothing) {
  const std::string new_image = install_small_disc();
  ASSERT_FALSE(new_image.empty()) << message();
  copy_text(job.disc_image_path, kPathCapacity, wide(new_image).c_str());
  const fs::path snapshot = dir.path() / "snapshot";
  fs::copy(install, snapshot, fs::copy_options::recursive);
  set_file_test_hooks(ReadOnlyFrom::hooks(-1));
  ReadOnlyFrom::from = 1 << 30;
  run_install_job(&job);
  set_file_test_hooks({});
  ASSERT_EQ(job.success.load(), 1) << message();
  const int calls = ReadOnlyFrom::calls;
  const std::map<std::string, std::string> fresh = files_below(install);
  EXPECT_GT(calls, 20);
  int left_new = 0, part_way = 0;
  for (int from = 0; from <= calls; ++from) {
    SCOPED_TRACE(from);
    fs::remove_all(install);
    fs::copy(snapshot, install, fs::copy_options::recursive);
    set_file_test_hooks(ReadOnlyFrom::hooks(from));
    run_install_job(&job);
    EXPECT_FALSE(message().empty() && job.success.load() == 0);
    // Still read-only: the status tells what the folder holds.
    InstallStatus status;
    detect_install_status(wide(install.string()).c_str(), u"", wide(program).c_str(), &status, true);
    const std::map<std::string, std::string> core = without_leftovers(files_below(install));
    const bool whole = core == installed || core == fresh;
    EXPECT_EQ(ready_to_play(status), whole) << status.message;
    EXPECT_EQ(status.part_way, whole ? 0 : 1) << status.message;
    part_way += !whole;
    set_file_test_hooks({});
    // Every other run, the drive also loses every mark appended to the journal after its flush.
    const fs::path journal = install / "gm3_install.journal";
    if (from % 2 == 1 && fs::exists(journal)) {
      const std::string text = test::read_file(journal.string());
      const size_t end = text.rfind("\nend=");
      if (end != std::string::npos) dir.write("Game/gm3_install.journal", text.substr(0, text.find('\n', end + 1) + 1));
    }
    // Then a start on a writable drive: it does what the job said.
    const bool said_unchanged = message().find("The installed game was not changed") != std::string::npos;
    recover_interrupted_install(wide(install.string()).c_str());
    const std::map<std::string, std::string> now = files_below(install);
    left_new += now == fresh;
    if (now != fresh) {
      EXPECT_EQ(now, installed);
    }
    if (said_unchanged) EXPECT_EQ(now, installed) << message();
    if (job.success.load()) EXPECT_EQ(now, fresh);
    expect_the_installed_game_works("read-only from a call on");
  }
  // Both ends and the middle were met: the old installation kept, the new one finished, and
  // refusals that left the moves part way until the drive could be written again.
  EXPECT_GT(left_new, 0);
  EXPECT_LT(left_new, calls);
  EXPECT_GT(part_way, 0);
}


// Names a job gives what it writes beside a target or sets aside, and its journals.
bool is_job_leftover(const std::string& name) {
  return name.find(".partial") != std::string::npos || name.find(".aside") != std::string::npos ||
         name.find(".journal") != std::string::npos || name.find(".import_") != std::string::npos;
}

// The install journal not written and not deleted either (a drive gone read-only after its
// create): the job's message names it and says the installed game was not changed, as the
// status does, and the start once the drive is writable again removes it.
// The journal held by another program that allows deleting it (an indexer, a backup tool) when
// the moves are to be marked: the message says a program holds it, not that the drive is full,
// read-only or disconnected; the installed game is unchanged.
TEST_F(Reinstall, AJournalHeldByAProgramThatAllowsDeletingIsSaidHeld) {
  static int opens;
  opens = 0;
  FileTestHooks hooks;
  hooks.held_allowing_delete = [](const char16_t* path, void*) {
    return path_ends(path, "gm3_install.journal") && opens++ >= 1;
  };
  set_file_test_hooks(hooks);
  run_install_job(&job);
  set_file_test_hooks({});
  EXPECT_EQ(job.success.load(), 0);
  EXPECT_EQ(message().rfind("The moves could not be marked in their list (gm3_install.journal): another program holds "
                            "that file open, so no file was moved.",
                            0),
            0u)
      << message();
  EXPECT_EQ(message().find("full"), std::string::npos) << message();
  EXPECT_NE(message().find("The installed game was not changed."), std::string::npos) << message();
  EXPECT_EQ(without_leftovers(files_below(install)), installed);
  expect_the_installed_game_works("after the held journal");
}

TEST_F(Reinstall, AJournalThatCouldNotBeWrittenNorDeletedIsNamed) {
  FileTestHooks hooks;
  hooks.before_write = [](const char16_t* path, size_t, void*) { return !path_ends(path, "gm3_install.journal"); };
  hooks.refuse_delete = [](const char16_t* path, void*) { return path_ends(path, "gm3_install.journal"); };
  set_file_test_hooks(hooks);
  run_install_job(&job);
  InstallStatus st;
  detect_install_status(wide(install.string()).c_str(), u"", wide(program).c_str(), &st, true);
  set_file_test_hooks({});
  EXPECT_EQ(job.success.load(), 0);
  EXPECT_NE(message().find("The installed game was not changed."), std::string::npos) << message();
  EXPECT_NE(message().find("gm3_install.journal could not be deleted yet"), std::string::npos) << message();
  EXPECT_NE(st.left_over.find("gm3_install.journal could not be deleted yet"), std::string::npos) << st.left_over;
  EXPECT_TRUE(ready_to_play(st)) << st.message;
  recover_interrupted_install(wide(install.string()).c_str());
  EXPECT_FALSE(fs::exists(install / "gm3_install.journal"));
  expect_the_installed_game_works("after the journal went");
}

// A drive that says a rename was made and does not make it, on a first Unpack Game and on a
// re-install, at the disc image's move or at the record's: the job does not say "installed",
// its message is a failure said as such, and the next start decides from the disk: the
// installation it finds is the one the message promised, with nothing left beside it.
TEST_F(Reinstall, AMoveThatSaysItWasMadeAndWasNotIsAFailureSaidAsSuch) {
  const fs::path snapshot = dir.path() / "snapshot";
  fs::copy(install, snapshot, fs::copy_options::recursive);
  static const char* lying;  // the end of the path the lying move takes its file to
  static bool back_too;      // and every move back to a staged name lies as well
  const struct {
    const char* what;
    bool first;
    const char* lie;
    bool back;
  } cases[] = {{"a first Unpack Game, the image's move", true, "Gravenmoor3_SLUS-27481.iso", false},
               {"a first Unpack Game, the record's move", true, "gm3_install.ini", false},
               {"a first Unpack Game, the record's move and the moves back", true, "gm3_install.ini", true},
               {"a re-install, the image's move in", false, "Gravenmoor3_SLUS-27481.iso", false},
               {"a re-install, the record's move in", false, "gm3_install.ini", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(install);
    if (!c.first) fs::copy(snapshot, install, fs::copy_options::recursive);
    lying = c.lie;
    back_too = c.back;
    FileTestHooks hooks;
    hooks.pretend_move = [](const char16_t* from, const char16_t* to, void*) {
      return (path_ends(from, ".partial") && path_ends(to, lying)) || (back_too && path_ends(to, ".partial"));
    };
    set_file_test_hooks(hooks);
    run_install_job(&job);
    set_file_test_hooks({});
    EXPECT_EQ(job.success.load(), 0) << status();
    EXPECT_EQ(message().rfind(c.first ? "A finished file could not be moved into place" : "A finished file", 0), 0u)
        << message();
    EXPECT_EQ(status().find("installed and verified"), std::string::npos) << status();
    // Nothing of an installed game that was not there.
    if (c.first) EXPECT_EQ(message().find("installed game"), std::string::npos) << message();
    // The next start.
    recover_interrupted_install(wide(install.string()).c_str());
    InstallStatus st;
    detect_install_status(wide(install.string()).c_str(), u"", wide(program).c_str(), &st, true);
    EXPECT_EQ(st.part_way, 0) << st.message;
    // The moves back lied too: the next start finishes the new copy (the job's moves began).
    if (!c.back) EXPECT_EQ(ready_to_play(st), !c.first) << st.message;
    if (!c.first) EXPECT_EQ(files_below(install), installed);
    for (const auto& [name, bytes] : files_below(install)) EXPECT_FALSE(is_job_leftover(name)) << name;
  }
}


// A power cut at any change of an Unpack Game, a re-install and a first one, each going through
// and each turned back by a refused move of its record: every disk the cut can leave (what was
// flushed kept; what was not, lost or kept) is given two starts. Then no installed game is
// lost, the status calls the game installed only for a whole installation (old or new, byte for
// byte), and whatever a job left beside it is named while it is there.
TEST_F(Reinstall, APowerCutAtAnyChangeOfAnUnpackGameLosesNothingAndLeavesNothingUnnamed) {
  const std::string new_image = install_small_disc();
  ASSERT_FALSE(new_image.empty()) << message();
  const fs::path snapshot = dir.path() / "snapshot";
  fs::copy(install, snapshot, fs::copy_options::recursive);
  copy_text(job.disc_image_path, kPathCapacity, wide(new_image).c_str());
  run_install_job(&job);
  ASSERT_EQ(job.success.load(), 1) << message();
  const std::map<std::string, std::string> fresh = files_below(install);

  const struct {
    const char* what;
    bool first;        // no installation before
    bool turned_back;  // the record's move in refused: the job goes back
  } cases[] = {{"a re-install", false, false}, {"a re-install turned back", false, true},
               {"a first Unpack Game", true, false}, {"a first Unpack Game turned back", true, true}};
  test::FileCallRecord record;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(install);
    if (!c.first) fs::copy(snapshot, install, fs::copy_options::recursive);
    FileTestHooks hooks;
    if (c.turned_back)
      hooks.refuse_move = [](const char16_t* from, const char16_t* to, void*) {
        return path_ends(from, ".partial") && path_ends(to, "gm3_install.ini");
      };
    record.start(install, hooks);
    run_install_job(&job);
    record.stop();
    ASSERT_EQ(job.success.load(), c.turned_back ? 0 : 1) << message();
    ASSERT_GT(record.calls.size(), 20u);
    // The folder flushes the order needs are the system's own, made and told as made.
    EXPECT_GT(record.count(FileChange::kFlushFolder), 3u);
    int old_kept = 0, new_in = 0;
    record.each_disk_after_two_starts(wide(program).c_str(), [&](const InstallStatus& status) {
      const std::map<std::string, std::string> now = files_below(install);
      const std::map<std::string, std::string> core = without_leftovers(now);
      // Installed only when whole, old or new.
      if (ready_to_play(status)) EXPECT_TRUE(core == installed || core == fresh) << status.message;
      // The old installation is never lost without a word.
      if (!c.first && !status.part_way) EXPECT_TRUE(ready_to_play(status)) << status.message;
      old_kept += ready_to_play(status) && core == installed;
      new_in += ready_to_play(status) && core == fresh;
      // What a job left is named: by its journal, which the status names.
      const bool journal = fs::exists(install / "gm3_install.journal") || fs::exists(install / "gm3_import.journal");
      const std::string said = status.message + " " + status.left_over;
      for (const auto& [name, bytes] : now) {
        if (!is_job_leftover(name)) continue;
        EXPECT_TRUE(journal) << name << " is named by no journal";
        EXPECT_TRUE(status.part_way || !status.left_over.empty()) << name << ": " << said;
        if (!status.part_way)
          EXPECT_NE(said.find(fs::path(name).filename().string()), std::string::npos) << name << ": " << said;
      }
      if (journal) EXPECT_NE(said.find_first_not_of(' '), std::string::npos) << "a journal the status does not name";
    });
    RecordProperty(std::string(c.what) + " disks", static_cast<int>(record.disks()));
    // Both ends were met where the job could reach them.
    if (!c.first) EXPECT_GT(old_kept, 0);
    if (!c.turned_back) EXPECT_GT(new_in, 0);
  }
}

}  // namespace
}  // namespace gm3::launcher
