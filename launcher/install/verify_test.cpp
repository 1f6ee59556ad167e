/*
 * Tests the record parser, the verify job and the status detection against real files in temporary
 * folders. The Installed fixture runs the real install job on a small test disc, and its tests
 * then damage, cut, remove or rewrite single files and compare the exact messages and flags. File
 * test hooks stand in for a failing drive and for a cancel in the middle of a read; they are
 * global, so they must be cleared before later code touches files. The LauncherStatus tests need
 * no installation and check the search for the game program and its image over bare folder trees.
 */
#include "launcher/install/verify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/app/file_ops.h"
#include "tests/support/launcher_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

namespace fs = std::filesystem;
using test::narrow;
using test::wide;

// The sentences are spelled out again here, so a change of wording in the status detection has to
// be made in both places.
constexpr const char* kNotInstalled = "Game files are not installed yet. Select your Gravenmoor 3 ISO and click Unpack Game.";
constexpr const char* kMissing = "Installed game files are missing or were moved. Use Unpack Game to import your disc again.";
constexpr const char* kNoProgram =
    "The native game program (Gravenmoor3.exe) was not found near the launcher. Choose it under Settings > Game runtime.";


std::string message_of(const JobRecord& job) {
  char m[512];
  job.copy_message(m, sizeof m);
  return m;
}

// A real installation made by the install job from the test disc.
struct Installed : ::testing::Test {
  // The members are initialized in this order and each uses the one before it, so dir has to stay
  // first.
  test::TempDir dir;
  fs::path install = dir.path() / "Game";
  std::u16string folder = wide(install.string());
  Installed() {
    const test::IsoBuilder iso = test::build_disc(test::game_disc_files());
    const std::string image = dir.write("src.iso", std::string(iso.bytes().begin(), iso.bytes().end()));
    JobRecord job;
    copy_text(job.disc_image_path, kPathCapacity, wide(image).c_str());
    copy_text(job.install_folder, kPathCapacity, folder.c_str());
    // The install job runs inside the constructor, so each test starts with its own fresh
    // installation. EXPECT is used because the fatal ASSERT macros cannot be used in a
    // constructor.
    run_install_job(&job);
    EXPECT_EQ(job.success.load(), 1) << message_of(job);
  }
  // Clears the hooks even when a test returns early from a failed ASSERT, so they cannot reach the
  // next test.
  ~Installed() override { set_file_test_hooks({}); }
  // Runs the job synchronously and checks that done is set whatever the outcome; the caller then
  // examines success and the message.
  std::unique_ptr<JobRecord> verify() {
    auto job = std::make_unique<JobRecord>();
    copy_text(job->install_folder, kPathCapacity, folder.c_str());
    run_verify_job(job.get());
    EXPECT_EQ(job->done.load(), 1);
    return job;
  }
  // Replaces the record in the install folder, which is Game below the temporary folder, and
  // leaves the installed files alone.
  void write_record(const std::string& text) { dir.write("Game/gm3_install.ini", text); }
};

// First reads the record the install job wrote, then hand-written ones. The file count is checked
// for invalid records too, because the parser fills the list before it judges the record.
TEST_F(Installed, TheRecordIsReadAsWritten) {
  InstallRecord record;
  ASSERT_TRUE(read_install_record(folder.c_str(), &record));
  EXPECT_EQ(record.disc_size, static_cast<int64_t>(fs::file_size(install / "disc" / "Gravenmoor3_SLUS-27481.iso")));
  ASSERT_EQ(record.files.size(), 6u);
  EXPECT_STREQ(record.files[0].path, "data/SYSTEM.CNF");
  EXPECT_EQ(record.files[1].size, 1697604u);

  struct Case {
    const char* what;
    std::string text;
    bool valid;
    size_t files;
  };
  // The shared body is valid except for its missing format line, so each case adds that line or
  // breaks one rule. The CRLF case leaves out disc_crc32, which is not needed for a valid record.
  // The 2 MiB of filler exceeds the 1 MiB limit, so that record is turned down before parsing and
  // lists no files, although its start is well formed.
  const std::string body = "serial=SLUS-27481\ndisc_size=100\ndisc_crc32=0000ABCD\nfile=data/A|1|FF\n";
  const std::vector<Case> cases = {
      {"LF", "[Gravenmoor3Zidaroiled]\nformat=1\n" + body, true, 1},
      {"CRLF", "[Gravenmoor3Zidaroiled]\r\nformat=1\r\nserial=SLUS-27481\r\ndisc_size=100\r\nfile=data/A|1|FF\r\n", true, 1},
      {"format 2", "format=2\n" + body, false, 1},
      {"another serial", "format=1\n" + body + "serial=SLES-51234\n", false, 1},
      {"the last serial decides", "format=1\nserial=SLES-1\n" + body, true, 1},
      {"disc size 0", "format=1\nserial=SLUS-27481\ndisc_size=0\n", false, 0},
      {"a file line with one bar", "format=1\n" + body + "file=data/B|2\nfile=data/C|3|0C\n", true, 2},
      {"too large", "format=1\n" + body + std::string(2 << 20, '#'), false, 0},
      {"empty", "", false, 0},
  };
  for (const Case& c : cases) {
    write_record(c.text);
    InstallRecord r;
    EXPECT_EQ(read_install_record(folder.c_str(), &r), c.valid) << c.what;
    EXPECT_EQ(r.files.size(), c.files) << c.what;
    if (c.what == std::string("LF")) {
      // Both checksums are read as hexadecimal: "0000ABCD" is 0xABCD and "FF" is 255.
      EXPECT_EQ(r.disc_crc, 0xABCDu);
      EXPECT_EQ(r.files[0].crc, 0xFFu);
    }
  }
}

// Only a record the system says is not there is no record: one there whose read or open is
// refused, and one whose very look-up fails with its open (a failing drive, EIO), are records
// that could not be read; a missing one is none.
TEST_F(Installed, ARecordTheDriveRefusesIsOneThatCouldNotBeRead) {
  // Static, so that the lambda can use it without a capture and each case can change it.
  static std::string refused;
  FileTestHooks failing;
  // Fails each path that contains the refused text; "(none)" occurs in no path here, so that case
  // runs without failures.
  failing.failing_path = [](const char16_t* path, void*) { return narrow(path).find(refused) != std::string::npos; };
  const struct {
    const char* what;
    const char* refused;
    bool remove;
    bool read_failed;
  } cases[] = {{"the look-up and open refused", "gm3_install.ini", false, true},
               {"the look-up and open refused, the record gone too", "gm3_install.ini", true, true},
               {"nothing refused, no record", "(none)", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Done before the hooks are set, so the removal itself is not refused. In the third case the
    // record is already gone, which fs::remove accepts.
    if (c.remove) fs::remove(install / "gm3_install.ini");
    refused = c.refused;
    set_file_test_hooks(failing);
    InstallRecord r;
    // Starts as the opposite of what is expected, so the test fails if the function does not write
    // it.
    bool read_failed = !c.read_failed;
    EXPECT_FALSE(read_install_record(folder.c_str(), &r, &read_failed));
    EXPECT_EQ(read_failed, c.read_failed);
    InstallStatus st;
    // No launcher folder or program is given, so the message ends up being about the missing
    // program. That is why the flag is checked and the message is only printed on failure.
    detect_install_status(folder.c_str(), u"", u"", &st, true);
    set_file_test_hooks({});
    EXPECT_EQ(st.read_refused, c.read_failed ? 1 : 0) << st.message;
    EXPECT_EQ(st.installed, 0);
  }
}

// Covers the clean pass, then a single damaged file that must be named by its recorded path.
TEST_F(Installed, VerifyChecksEveryRecordedFile) {
  const auto ok = verify();
  EXPECT_EQ(ok->success.load(), 1) << message_of(*ok);
  EXPECT_EQ(ok->stage.load(), kStageComplete);
  char status[256];
  ok->copy_status(status, sizeof status);
  // Six files in the record plus the disc image.
  EXPECT_STREQ(status, "All 7 installed files match their checksums.");

  // One flipped byte in an extracted file.
  std::string exe = test::read_file((install / "data" / "SLUS_274.81").string());
  // The size stays the same, so only the checksum can reveal the change.
  exe[1000] ^= 1;
  dir.write("Game/data/SLUS_274.81", exe);
  const auto damaged = verify();
  EXPECT_EQ(damaged->success.load(), 0);
  EXPECT_EQ(message_of(*damaged), "data/SLUS_274.81 is missing or damaged. Use Unpack Game to import the disc again.");
}

// Each step causes a failure that the job meets earlier than the one before: a wrong checksum, a
// wrong size, no image, and at last no record. The steps build on each other, so their order
// matters.
TEST_F(Installed, VerifyNamesWhatIsWrongWithTheDiscCopy) {
  const fs::path copy = install / "disc" / "Gravenmoor3_SLUS-27481.iso";
  std::string bytes = test::read_file(copy.string());
  // Flips one bit and keeps the length, so the image passes the size test and fails on its CRC.
  bytes[50000] ^= 0x40;
  dir.write("Game/disc/Gravenmoor3_SLUS-27481.iso", bytes);
  EXPECT_EQ(message_of(*verify()),
            "The installed disc image is damaged (its checksum changed). Use Unpack Game to import it again.");
  // Ten bytes shorter. The size is compared before anything is read, so the flipped bit no longer
  // decides the message.
  dir.write("Game/disc/Gravenmoor3_SLUS-27481.iso", bytes.substr(10));
  EXPECT_EQ(message_of(*verify()), "The installed disc image has the wrong size. Use Unpack Game to import it again.");
  fs::remove(copy);
  EXPECT_EQ(message_of(*verify()), "The installed disc image is missing. Use Unpack Game to import it again.");
  fs::remove(install / "gm3_install.ini");
  EXPECT_EQ(message_of(*verify()),
            "No completed installation was found in this folder. Use Unpack Game to import your disc.");
}

TEST_F(Installed, ACancelledVerifySaysSo) {
  // Cancel during the disc image check, and during a file check.
  for (const char* when : {"Gravenmoor3_SLUS-27481.iso", "IOPRP255.IMG"}) {
    JobRecord job;
    copy_text(job.install_folder, kPathCapacity, folder.c_str());
    // Static for the same reason as in the drive test: the hook lambda has no captures. The job
    // reaches it through the context pointer instead.
    static const char* trigger;
    trigger = when;
    FileTestHooks hooks;
    hooks.context = &job;
    // Sets the flag after a read of the chosen file. The job sees it before its next piece, be
    // that in the same file or in a later one.
    hooks.after_read = [](const char16_t* path, uint8_t*, size_t, void* context) {
      if (narrow(path).find(trigger) != std::string::npos) static_cast<JobRecord*>(context)->cancel = 1;
    };
    set_file_test_hooks(hooks);
    run_verify_job(&job);
    // The hooks point at this round's job, so they are cleared before it goes out of scope.
    set_file_test_hooks({});
    EXPECT_EQ(message_of(job), "Verification was cancelled.") << when;
  }
}

// Each bad path is added to an otherwise good record, so the job passes all the real files and
// fails on the added line alone.
TEST_F(Installed, RecordedPathsOutsideTheFolderCountAsDamaged) {
  // Lies beside the Game folder, exactly where data/../../outside.bin would lead. Its one byte
  // matches the recorded size of 1, so the size test would not stop that path; the path guard has
  // to.
  dir.write("outside.bin", "x");
  InstallRecord record;
  ASSERT_TRUE(read_install_record(folder.c_str(), &record));
  std::string text = test::read_file((install / "gm3_install.ini").string());
  for (const char* bad : {"data/../../outside.bin", "C:/outside.bin", "data//x", "data/./x"}) {
    // Each round appends to the original text, so the bad lines do not pile up.
    write_record(text + "file=" + bad + "|1|8CDC1683\n");
    EXPECT_EQ(message_of(*verify()), std::string(bad) + " is missing or damaged. Use Unpack Game to import the disc again.");
    InstallStatus status;
    detect_install_status(folder.c_str(), u"", u"", &status, true);
    EXPECT_EQ(status.installed, 0) << bad;
    // The path guard also applies without the size check, which otherwise does not look at the
    // recorded files.
    detect_install_status(folder.c_str(), u"", u"", &status, false);
    EXPECT_EQ(status.installed, 0) << bad;
  }
}

TEST_F(Installed, TheSizeCheckDecidesAboutATruncatedCopy) {
  const fs::path copy = install / "disc" / "Gravenmoor3_SLUS-27481.iso";
  // The image is still there but 2048 bytes short, which only the size comparison can notice.
  fs::resize_file(copy, fs::file_size(copy) - 2048);
  // With a program in the launcher folder, the message about a missing program cannot cover the
  // one tested here.
  const std::u16string program = wide(dir.write("launcher/Gravenmoor3.exe", "MZ"));
  InstallStatus status;
  detect_install_status(folder.c_str(), wide((dir.path() / "launcher").string()).c_str(), u"", &status, false);
  // Without size_check the image's existence is enough, so the status is installed and the message
  // stays empty.
  EXPECT_EQ(status.installed, 1);
  EXPECT_EQ(status.message[0], 0);
  detect_install_status(folder.c_str(), wide((dir.path() / "launcher").string()).c_str(), u"", &status, true);
  EXPECT_EQ(status.installed, 0);
  EXPECT_STREQ(status.message.c_str(), kMissing);
  // The extracted executable comes first among the image candidates and has bytes, so it is
  // chosen, whatever the state of the disc copy.
  EXPECT_EQ(narrow(status.image_path), narrow(folder) + "\\data\\SLUS_274.81");
  (void)program;
}

// The game program search over a temporary tree: launcher at a/b/c/d/e/launcher.
TEST(LauncherStatus, TheGameProgramIsFoundInSearchOrder) {
  struct Case {
    const char* where;  // relative to the tree's root
    bool found;
  };
  const Case cases[] = {
      {"a/b/c/d/e/launcher/runtime/Gravenmoor3.exe", true},
      {"a/b/c/d/e/launcher/Gravenmoor3.exe", true},
      {"a/b/c/d/e/launcher/gm3_zidaro/gm3/Gravenmoor3.exe", true},
      {"a/b/c/d/e/runtime/Gravenmoor3.exe", true},           // parent 1
      {"a/b/c/d/gm3_zidaro/gm3/Gravenmoor3.exe", true},       // parent 2
      {"a/b/c/runtime/Gravenmoor3.exe", true},                // parent 3
      {"a/b/runtime/Gravenmoor3.exe", true},                  // parent 4
      {"a/runtime/Gravenmoor3.exe", false},                   // parent 5: not searched
      {"a/b/c/d/e/Gravenmoor3.exe", false},                   // a parent's own folder is not searched
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string program = dir.write(c.where, "MZ");
    const std::u16string launcher = wide((dir.path() / "a/b/c/d/e/launcher").make_preferred().string());
    // In the cases above the launcher, writing the program does not create the launcher folder, so
    // it is made here.
    fs::create_directories(dir.path() / "a/b/c/d/e/launcher");
    InstallStatus status;
    detect_install_status(u"", launcher.c_str(), u"", &status, true);
    EXPECT_EQ(status.game_program_found, c.found ? 1 : 0) << c.where;
    if (c.found) {
      // Compares the files themselves, since the two paths may be spelled with different
      // separators.
      EXPECT_TRUE(fs::equivalent(test::host_path(status.game_program_path), program)) << c.where;
      // With a program but no install folder or image, image_set stays 0 and this message follows.
      EXPECT_STREQ(status.message.c_str(), "Choose an installation folder, then unpack your game.") << c.where;
    } else {
      EXPECT_STREQ(status.message.c_str(), kNoProgram) << c.where;
    }
    EXPECT_EQ(status.installed, 0);
  }
}

TEST(LauncherStatus, TheImageAndTheChosenProgram) {
  test::TempDir dir;
  const std::u16string launcher = wide((dir.path() / "launcher").string());
  const std::u16string install = wide((dir.path() / "Game").string());
  fs::create_directories(dir.path() / "launcher");
  fs::create_directories(dir.path() / "tools");
  const std::string chosen = dir.write("tools/Gravenmoor3.exe", "MZ");
  // Reused for all the calls below; detect_install_status resets it first, so nothing carries over
  // from one to the next.
  InstallStatus status;
  // RuntimeExe naming a folder is ignored and the search runs (and finds nothing here).
  detect_install_status(install.c_str(), launcher.c_str(), wide((dir.path() / "tools").string()).c_str(), &status, true);
  EXPECT_EQ(status.game_program_found, 0);
  EXPECT_STREQ(status.message.c_str(), kNoProgram);
  // The chosen program with an image.bin beside it and no extracted executable.
  const std::string image = dir.write("tools/image.bin", "raw image");
  detect_install_status(install.c_str(), launcher.c_str(), wide(chosen).c_str(), &status, true);
  EXPECT_EQ(status.game_program_found, 1);
  // The data folder has no executable, so the search goes on to the image.bin beside the program.
  EXPECT_EQ(status.image_set, 1);
  EXPECT_TRUE(fs::equivalent(test::host_path(status.image_path), image));
  EXPECT_STREQ(status.message.c_str(), kNotInstalled);
  // No image anywhere: the extracted executable's path, set because there is an install folder.
  fs::remove(image);
  detect_install_status(install.c_str(), launcher.c_str(), wide(chosen).c_str(), &status, true);
  // Set although no such file exists: with an install folder, the path where the executable would
  // be extracted is enough.
  EXPECT_EQ(status.image_set, 1);
  EXPECT_EQ(narrow(status.image_path), narrow(install) + "\\data\\SLUS_274.81");
  detect_install_status(u"", launcher.c_str(), wide(chosen).c_str(), &status, true);
  // The same program without an install folder has no default image to fall back on.
  EXPECT_EQ(status.image_set, 0);
  EXPECT_STREQ(status.message.c_str(), "Choose an installation folder, then unpack your game.");
}

}  // namespace
}  // namespace gm3::launcher
