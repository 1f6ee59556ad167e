#include "launcher/install/install.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/app/file_ops.h"
#include "launcher/install/verify.h"
#include "runtime/core/crc32.h"
#include "tests/support/launcher_disc.h"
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

TEST_F(InstallFixture, ACancelDuringTheCopyLeavesTheOldCopyAndNoRecord) {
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
  EXPECT_FALSE(fs::exists(install / "gm3_install.ini"));  // the old record went before the copy began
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
  FileTestHooks hooks;
  hooks.free_space = [](const char16_t*, void*) { return answer; };
  set_file_test_hooks(hooks);
  const int64_t need = static_cast<int64_t>(image_bytes.size()) + 67108864;
  for (const Case& c : {Case{-1, true}, Case{need - 1, false}, Case{need, true}}) {
    answer = c.free_bytes;
    fs::remove_all(install);
    run_install_job(&job);
    EXPECT_EQ(job.success.load() == 1, c.installs) << c.free_bytes << ": " << message();
    if (!c.installs) {
      char want[512];
      std::snprintf(want, sizeof want,
                    "Not enough free space. The game needs %.2f GB on this drive but only %.2f GB is free. Choose a "
                    "folder on another drive or free up space.",
                    need / 1e9, (need - 1) / 1e9);
      EXPECT_EQ(message(), want);
      EXPECT_FALSE(fs::exists(install / "disc"));
    }
  }
  // Over an existing copy, its size counts as free.
  answer = 67108864 + 10;
  run_install_job(&job);
  EXPECT_EQ(job.success.load(), 1) << message();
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

}  // namespace
}  // namespace gm3::launcher
