/*
 * Builds small disc images in memory, writes them to a temporary folder and runs the reader over
 * the files. Most tests start from one set of game files that passes, change a single thing and
 * compare the exact sentence the user would see. Others open a DiscImage directly to look at its
 * table, and some patch raw directory sectors to try the limits of the walk. The last builds its
 * image with xorriso, so the reader is also tried on a disc the test code did not lay out.
 */
#include "launcher/install/disc_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/launcher_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

namespace fs = std::filesystem;
using test::DiscFileSpec;
using test::IsoBuilder;

// Only one of the two texts is filled: the summary when ok, otherwise the error.
struct Checked {
  bool ok;
  std::string summary, error;
};

// Writes the bytes to a file first, because the reader works from a path. A repeated name replaces
// nothing that matters, as each check is finished before the next write.
Checked check(const test::TempDir& dir, const std::vector<uint8_t>& bytes, const char* name = "disc.iso") {
  const std::string path = dir.write(name, std::string(bytes.begin(), bytes.end()));
  char summary[256], error[512];
  const bool ok = validate_disc_image_file(test::wide(path).c_str(), summary, sizeof summary, error, sizeof error);
  // The error buffer is not written on success, so it must not be turned into a string then.
  return {ok, ok ? summary : "", ok ? "" : error};
}

// Works on its own copy of the list. A known path keeps its place and gets new data; an unknown
// one goes to the end.
std::vector<DiscFileSpec> with(std::vector<DiscFileSpec> files, const std::string& path, const std::string& data) {
  for (DiscFileSpec& f : files)
    if (f.path == path) {
      f.data = data;
      return files;
    }
  files.push_back({path, data});
  return files;
}

// A path not in the list changes nothing, so it must be spelled with its version, as in
// "SYSTEM.CNF;1".
std::vector<DiscFileSpec> without(std::vector<DiscFileSpec> files, const std::string& path) {
  std::erase_if(files, [&](const DiscFileSpec& f) { return f.path == path; });
  return files;
}

// The expected sentences are written out again here, so a change of wording in the reader shows up
// as a failure.
constexpr const char* kNoProgram = "SYSTEM.CNF does not name a PlayStation 2 program (it may be a PS1 or video disc).";
constexpr const char* kSectors =
    "This file does not use 2048-byte sectors. Raw/BIN dumps (2352 bytes per sector), CSO, CHD and compressed images "
    "are not supported - please use a plain .iso dump of the disc.";
constexpr const char* kNoIso = "No ISO 9660 file system was found. This does not look like a disc image.";
constexpr const char* kTree = "The disc's folder structure could not be read. The image may be damaged or incomplete.";

TEST(LauncherDiscImage, TheSupportedDiscPassesWithItsSummary) {
  test::TempDir dir;
  const IsoBuilder iso = test::build_disc(test::game_disc_files());
  const Checked c = check(dir, iso.bytes());
  ASSERT_TRUE(c.ok) << c.error;
  char want[256];
  // The size is taken from the built image, so only the format and the count of seven files are
  // fixed.
  std::snprintf(want, sizeof want, "Gravenmoor 3 (USA) SLUS-27481 - 7 files, %.2f GB", iso.bytes().size() / 1e9);
  EXPECT_EQ(c.summary, want);

  // The table: paths from the root in walk order, upper case, no version.
  DiscImage image;
  char error[512];
  // validate_disc_image_file closes its own image, so the table has to be looked at through a
  // second open.
  ASSERT_TRUE(disc_image_open(&image, test::wide(dir.write("again.iso", std::string(iso.bytes().begin(), iso.bytes().end()))).c_str(),
                              error, sizeof error));
  std::vector<std::string> paths;
  for (uint64_t i = 0; i < image.count; ++i) paths.push_back(image.files[i].path);
  EXPECT_EQ(paths, (std::vector<std::string>{"SYSTEM.CNF", "SLUS_274.81", "IOPRP255.IMG", "IOP/LIBSD.IRX",
                                             "IOP/SNDDRV.IRX", "IOP/MODULES/MODHSYN.IRX", "MOVIE/OPENING.PSS"}));
  // The field on the disc is padded with spaces to 32 bytes; equality shows that they were
  // stripped.
  EXPECT_STREQ(image.volume_id, "GRAVENMOOR3");
  // Lower-case queries find upper-case entries, and comparing pointers shows that the result is
  // the table's own entry.
  EXPECT_EQ(disc_image_find_path(&image, "iop/libsd.irx"), &image.files[3]);
  EXPECT_EQ(disc_image_find_name(&image, "modhsyn.irx"), &image.files[5]);
  // MODULES is a folder on this disc, and the table holds files only.
  EXPECT_EQ(disc_image_find_name(&image, "MODULES"), nullptr);
  disc_image_close(&image);
  disc_image_close(&image);  // safe twice
}

TEST(LauncherDiscImage, EachCheckSaysWhatIsWrong) {
  const auto game = test::game_disc_files();
  const std::string boot = "SLUS_274.81;1";
  struct Case {
    const char* what;
    std::vector<DiscFileSpec> files;
    std::string want;
  };
  // Each case breaks one thing, so the sentence tells which check refused the disc. The file of
  // 'x' bytes has exactly the supported size, leaving only its header to fail, while the file one
  // byte too long keeps a valid header so that the size check is reached.
  const std::vector<Case> cases = {
      {"no SYSTEM.CNF", without(game, "SYSTEM.CNF;1"),
       "This disc image has no SYSTEM.CNF, so it is not a PlayStation 2 game disc."},
      {"PS1 boot line", with(game, "SYSTEM.CNF;1", "BOOT = cdrom:\\SLUS_274.81;1\r\n"), kNoProgram},
      {"BOOT2 without a program", with(game, "SYSTEM.CNF;1", "BOOT2 = cdrom0:\\;1\r\n"), kNoProgram},
      {"cdrom0 before BOOT2 only", with(game, "SYSTEM.CNF;1", "X=cdrom0:\\SLUS_274.81\nBOOT2 = x\n"), kNoProgram},
      {"another release", with(game, "SYSTEM.CNF;1", "BOOT2 = cdrom0:\\SLES_512.34;1\r\n"),
       "This is a different game or region (SLES-51234). Gravenmoor 3 Zidaroiled currently supports only the USA "
       "release of Gravenmoor 3 (SLUS-27481)."},
      {"boot program missing", without(game, boot), "The game program SLUS_274.81 is missing from the disc image."},
      {"not an ELF", with(game, boot, std::string(1697604, 'x')),
       "The game program on this disc is not a valid PlayStation 2 executable. The image may be damaged."},
      {"64-bit ELF", with(game, boot, [] { auto b = test::boot_program(); b[4] = 2; return b; }()),
       "The game program on this disc is not a valid PlayStation 2 executable. The image may be damaged."},
      {"size off by one", with(game, boot, test::boot_program(1697605)),
       "The game program is 1697605 bytes, but the supported USA version is 1697604 bytes. This may be a different "
       "revision, a demo, or a modified copy."},
      {"no SNDDRV.IRX", without(game, "IOP/SNDDRV.IRX;1"),
       "The disc image is missing the game's sound modules (IOP folder). It may be incomplete."},
      {"no LIBSD.IRX", without(game, "IOP/LIBSD.IRX;1"),
       "The disc image is missing the game's sound modules (IOP folder). It may be incomplete."},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    const Checked r = check(dir, test::build_disc(c.files).bytes());
    // Expectations rather than assertions: one failing case does not hide the others, and c.what
    // names it.
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_EQ(r.error, c.want) << c.what;
  }
}

TEST(LauncherDiscImage, BootLinesAndNamesAreReadLikeTheConsole) {
  const auto game = test::game_disc_files();
  // Separators skipped (or none), the version cut; lower-case names and a dot before the
  // version all give SLUS_274.81; the modules count wherever they are.
  const std::vector<std::vector<DiscFileSpec>> passing = {
      with(game, "SYSTEM.CNF;1", "BOOT2 = cdrom0:/SLUS_274.81;1\n"),
      with(game, "SYSTEM.CNF;1", "BOOT2 = cdrom0:SLUS_274.81 \n"),
      with(game, "SYSTEM.CNF;1", "BOOT2=cdrom0:\\\\/SLUS_274.81\r"),
      with(game, "SYSTEM.CNF;1", std::string("BOOT2 = cdrom0:\\SLUS_274.81;1\n") + std::string(2000, '#')),
      with(without(game, "SLUS_274.81;1"), "slus_274.81;1", test::boot_program()),
      with(without(game, "SLUS_274.81;1"), "SLUS_274.81.;1", test::boot_program()),
      with(without(game, "SLUS_274.81;1"), "SLUS_274.81", test::boot_program()),
      with(without(without(game, "IOP/SNDDRV.IRX;1"), "IOP/LIBSD.IRX;1"), "DATA/deep/er/snddrv.irx;1", "s"),
  };
  test::TempDir dir;
  for (size_t i = 0; i < passing.size(); ++i) {
    auto files = passing[i];
    // The last case has both modules taken out of IOP and one put back in a deep lower-case
    // folder. The other is added here at the root, so both are found away from their usual place.
    if (i == passing.size() - 1) files.push_back({"LIBSD.IRX;1", "l"});
    const Checked r = check(dir, test::build_disc(files).bytes());
    EXPECT_TRUE(r.ok) << "case " << i << ": " << r.error;
  }
  // A SYSTEM.CNF whose BOOT2 line lies past its first 1023 bytes is not read there.
  const Checked far = check(dir, test::build_disc(with(game, "SYSTEM.CNF;1", std::string(1020, '#') +
                                                                           "BOOT2 = cdrom0:\\SLUS_274.81;1\n"))
                                     .bytes());
  // The 1020 '#' characters leave three of the 1023 bytes read, so the text ends in "BOO" and
  // BOOT2 is not found.
  EXPECT_EQ(far.error, kNoProgram);
}

TEST(LauncherDiscImage, TheImagesFormIsCheckedFirst) {
  test::TempDir dir;
  const IsoBuilder good = test::build_disc(test::game_disc_files());
  // One byte below the smallest size allowed, and one byte more than a whole number of sectors.
  std::vector<uint8_t> small(36863, 0), odd(good.bytes());
  odd.push_back(0);
  EXPECT_EQ(check(dir, small).error, "This file is too small to be a PlayStation 2 disc image.");
  EXPECT_EQ(check(dir, odd).error, kSectors);
  // 2352-byte sectors whose total happens to be a multiple of 2048: no volume descriptor at 32,768.
  std::vector<uint8_t> raw(2352 * 128, 0);
  // 2352 * 128 is 301,056 bytes, or 147 sectors of 2048. Both size tests pass, so the missing
  // descriptor decides.
  EXPECT_EQ(check(dir, raw).error, kNoIso);
  // Exactly the smallest size is let through to the descriptor check.
  EXPECT_EQ(check(dir, std::vector<uint8_t>(36864, 0)).error, kNoIso);
  char summary[256], error[512];
  // The file is never created, so opening fails before anything is read.
  EXPECT_FALSE(validate_disc_image_file(test::wide(dir.str() + "/missing.iso").c_str(), summary, 256, error, 512));
  EXPECT_STREQ(error, "The file could not be opened. Check that it still exists and is not in use.");

  // A truncated image: the last file ends past the end of the file.
  std::vector<DiscFileSpec> files = test::game_disc_files();
  // 5000 bytes take three sectors, with the last 904 bytes in the third. Cutting 2048 bytes from
  // the image loses those but leaves the size a multiple of 2048, so the form checks and the walk
  // still pass.
  files.push_back({"ZLAST.BIN;1", std::string(5000, 'z')});
  IsoBuilder cut = test::build_disc(files);
  cut.truncate(cut.bytes().size() - 2048);
  EXPECT_EQ(check(dir, cut.bytes()).error,
            "The disc image is incomplete: ZLAST.BIN ends past the end of the file. Please dump the disc again.");
}

// Adds a record after the last one of a directory sector.
void append_record(IsoBuilder& b, uint32_t lsn, const std::vector<uint8_t>& record) {
  // Steps from record to record by the length byte until it meets a zero, where the unused part
  // begins. The sector must have room left for the new record.
  uint32_t pos = 0;
  while (b.raw(lsn, pos)[0] != 0) pos += b.raw(lsn, pos)[0];
  b.put_bytes(lsn, pos, std::string(record.begin(), record.end()));
}

// A tree n levels deep below the root, holding the game's files at its bottom.
IsoBuilder nested(int levels) {
  // The game's files stay in their usual places so that validation can pass; only deep.bin goes to
  // the bottom.
  std::vector<DiscFileSpec> files = test::game_disc_files();
  std::string path;
  // Two levels give "d0/d1/", and so the file "d0/d1/deep.bin;1".
  for (int i = 0; i < levels; ++i) path += "d" + std::to_string(i) + "/";
  files.push_back({path + "deep.bin;1", "x"});
  return test::build_disc(files);
}

TEST(LauncherDiscImage, TheWalkStaysInsideItsLimits) {
  test::TempDir dir;
  // The root is depth 0, so the eighth folder is at depth 8, the deepest allowed.
  EXPECT_TRUE(check(dir, nested(8).bytes()).ok);  // deep.bin at level 8
  // One folder too deep fails the whole walk; the files found until then do not save the disc.
  EXPECT_EQ(check(dir, nested(9).bytes()).error, kTree);

  DiscImage image;
  char error[512];
  // A lower-case directory is upper case in every path below it.
  const IsoBuilder lower = test::build_disc({{"sub/Inner/file.txt;1", "f"}});
  // Opened without validation, which would refuse a disc that has no SYSTEM.CNF.
  ASSERT_TRUE(disc_image_open(&image, test::wide(dir.write("lower.iso", std::string(lower.bytes().begin(), lower.bytes().end()))).c_str(), error, 512));
  EXPECT_STREQ(image.files[0].path, "SUB/INNER/FILE.TXT");
  disc_image_close(&image);

  // Damage to records and extents: each fails the walk with the folder sentence; a directory
  // that points back at itself or its parent walks each extent once.
  struct Damage {
    const char* what;
    void (*apply)(IsoBuilder&);
    // Null when the damaged disc must still pass.
    const char* want;
  };
  // Sector 18 holds the root directory. Its first two records, for itself and its parent, take 34
  // bytes each, so byte 68 is the start of the first real one.
  const Damage damages[] = {
      {"record shorter than 34", [](IsoBuilder& b) { b.raw(18, 68)[0] = 20; }, kTree},
      {"identifier longer than the record", [](IsoBuilder& b) { b.raw(18, 68)[32] = 200; }, kTree},
      {"directory extent past the image",
       [](IsoBuilder& b) {
         // Sector 900,000 starts about 1.8 GB into the file, far past the end of this small image.
         append_record(b, 18, IsoBuilder::record(900000, 2048, true, "FAR"));
       },
       kTree},
      {"directory longer than 16 MiB",
       [](IsoBuilder& b) {
         // One byte over the limit for a directory's length. The walk refuses it before it looks
         // at the extent or allocates memory.
         append_record(b, 18, IsoBuilder::record(19, 16777217, true, "HUGE"));
       },
       kTree},
      {"a loop back to the root",
       [](IsoBuilder& b) {
         // The root's extent is noted as walked before its records are read, so LOOP returns true
         // at once and adds no files.
         append_record(b, 18, IsoBuilder::record(18, 2048, true, "LOOP"));
       },
       nullptr},
  };
  for (const Damage& d : damages) {
    // A fresh disc for each entry, so one damage cannot carry over into the next.
    IsoBuilder b = test::build_disc(test::game_disc_files());
    d.apply(b);
    const Checked r = check(dir, b.bytes());
    if (d.want)
      EXPECT_EQ(r.error, d.want) << d.what;
    else
      EXPECT_TRUE(r.ok) << d.what << ": " << r.error;
  }
}

// Directories that all point at the next one many times over: a naive walk visits 40^7 of
// them. Each extent is walked once, so this opens at once.
TEST(LauncherDiscImage, SharedDirectoriesAreWalkedOnce) {
  test::TempDir dir;
  IsoBuilder b = test::build_disc(test::game_disc_files());
  // The first sector after the existing image, where the extra directories are put.
  const uint32_t base = static_cast<uint32_t>(b.bytes().size() / 2048);
  // Every directory has forty records that all lead to the next sector. The one at base is at
  // depth 1 and the one at base + 7 at depth 8, so the depth limit does not end the walk and only
  // the set of walked extents keeps it short.
  for (uint32_t level = 0; level < 7; ++level) {
    std::vector<std::vector<uint8_t>> records;
    for (int k = 0; k < 40; ++k)
      records.push_back(IsoBuilder::record(base + level + 1, 2048, true, "D" + std::to_string(k)));
    b.directory(base + level, base + level, records);
  }
  // The chain ends in a directory with a single one-byte file, placed in a sector that exists so
  // that the final extent check passes.
  b.directory(base + 7, base + 7, {IsoBuilder::record(19, 1, false, "LEAF.BIN;1")});
  // Links the chain into the root; without this record the walk would never reach it.
  append_record(b, 18, IsoBuilder::record(base, 2048, true, "TRAP"));
  const Checked c = check(dir, b.bytes());
  // The disc passes because each of the eight added directories is read and charged to the budget
  // once.
  EXPECT_TRUE(c.ok) << c.error;
}

TEST(LauncherDiscImage, DiscPathsThatCouldLeaveTheirFolderAreRefused) {
  for (const char* good : {"SYSTEM.CNF", "IOP/SNDDRV.IRX", "A/B/C"}) EXPECT_TRUE(disc_path_is_safe(good)) << good;
  // Empty components come from a slash at the start, at the end or doubled. "." and ".." are
  // refused wherever they stand, as are a backslash and a colon.
  for (const char* bad : {"", "IOP/", "/IOP", "IOP//X", "IOP/../X", "..", ".", "IOP/./X", "IOP/A\\B", "C:X", "IOP/D:"})
    EXPECT_FALSE(disc_path_is_safe(bad)) << bad;
}

#ifndef _WIN32
// xorriso makes the image: our reader sees every file at the extent and size xorriso gave it.
TEST(LauncherDiscImage, AnImageMadeByXorrisoIsReadWhole) {
  // The test needs an outside program, so it is skipped rather than failed where that is not
  // installed.
  if (std::system("command -v xorriso >/dev/null 2>&1") != 0) GTEST_SKIP() << "xorriso is not installed";
  test::TempDir dir;
  for (const DiscFileSpec& f : test::game_disc_files()) {
    // The ";1" version belongs to the disc, not to a host file name. Without a ';' the whole path
    // is kept.
    std::string path = f.path.substr(0, f.path.find(';'));
    dir.write("tree/" + path, f.data);
  }
  const std::string iso = dir.str() + "/xorriso.iso";
  // The single quotes keep a folder name with spaces in one piece for the shell.
  const std::string command = "xorriso -as mkisofs -quiet -V GM3_TEST -o '" + iso + "' '" + dir.str() + "/tree' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  char summary[256], error[512];
  // Validation closes its image again, so the table is read through a second open below.
  ASSERT_TRUE(validate_disc_image_file(test::wide(iso).c_str(), summary, sizeof summary, error, sizeof error)) << error;
  DiscImage image;
  ASSERT_TRUE(disc_image_open(&image, test::wide(iso).c_str(), error, sizeof error));
  EXPECT_STREQ(image.volume_id, "GM3_TEST");
  // Equal counts rule out extra entries; the loop below then shows that no expected file is
  // missing.
  EXPECT_EQ(image.count, test::game_disc_files().size());
  const std::string bytes = test::read_file(iso);
  for (const DiscFileSpec& f : test::game_disc_files()) {
    const std::string path = f.path.substr(0, f.path.find(';'));
    const DiscImageEntry* e = disc_image_find_path(&image, path.c_str());
    // Ends the test on a missing file, since e is dereferenced next.
    ASSERT_NE(e, nullptr) << path;
    EXPECT_EQ(e->size, f.data.size()) << path;
    // Compares the bytes at the reported sector with the file's data, which proves the extent and
    // not just the name and size.
    EXPECT_EQ(bytes.compare(size_t(e->first_sector) * 2048, f.data.size(), f.data), 0) << path;
  }
  disc_image_close(&image);
}
#endif

}  // namespace
}  // namespace gm3::launcher
