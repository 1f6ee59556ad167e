#include "runtime/core/disc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "runtime/core/startup.h"
#include "tests/support/iso_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

using test::IsoBuilder;
using test::LogCapture;
using test::TempDir;

std::string pseudo_random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// The whole file through the open-file table, in reads of an odd size.
std::string read_through_table(const std::string& disc_path) {
  const int slot = disc_open_file(disc_path);
  EXPECT_GE(slot, kDiscFirstFileSlot) << disc_path;
  if (slot < 0) return {};
  std::string out;
  uint8_t buf[3001];
  for (;;) {
    const int64_t n = disc_file_read(slot, buf, sizeof buf);
    EXPECT_GE(n, 0);
    if (n <= 0) break;
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  }
  disc_close_file(slot);
  return out;
}

// The whole file by sector reads from its first sector.
std::string read_through_sectors(const std::string& disc_path) {
  uint32_t lsn = 0, size = 0;
  EXPECT_TRUE(disc_find_file(disc_path, &lsn, &size)) << disc_path;
  const uint32_t sectors = (size + kDiscSectorBytes - 1) / kDiscSectorBytes;
  std::vector<uint8_t> buf(static_cast<size_t>(sectors) * kDiscSectorBytes + 1, 0xAA);
  if (sectors > 0) {
    EXPECT_TRUE(disc_read_sectors(lsn, sectors, buf.data())) << disc_path;
  }
  return std::string(reinterpret_cast<const char*>(buf.data()), size);
}

// "D" and a number.
std::string dir_name(int n) {
  std::string s(1, 'D');
  s += std::to_string(n);
  return s;
}

class DiscTest : public ::testing::Test {
 protected:
  void TearDown() override {
    disc_close();
    startup_options().hide_movies = false;
  }
};

TEST(DiscPath, NormalisedFormsFindTheSameEntry) {
  const char* cases[][2] = {
      {"\\DATA\\X.BIN;1", "\\DATA\\X.BIN"},
      {"data/x.bin", "\\DATA\\X.BIN"},
      {"cdrom0:\\data\\x.bin;1", "\\DATA\\X.BIN"},
      {"host:DATA\\X.BIN", "\\DATA\\X.BIN"},
      {"cdrom:/data/x.bin;1;junk", "\\DATA\\X.BIN"},
      {"host0:x", "\\X"},
      {"cdrom0:cdrom:x", "\\CDROM:X"},  // only one prefix goes
      {"", "\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(disc_normalise_path(c[0]), c[1]) << c[0];
}

TEST_F(DiscTest, FolderSectorsFollowComponentOrderWithGaps) {
  TempDir dir;
  dir.write("A/Z.BIN", "1");
  dir.write("A-B.BIN", std::string(2048, 'b'));
  dir.write("A.BIN", std::string(2049, 'c'));
  dir.write("B.BIN", "");
  dir.write("C.BIN", "cc");
  LogCapture log;
  ASSERT_TRUE(disc_open(dir.str()));
  EXPECT_EQ(log.count("disc: folder " + dir.str() + ", 5 files"), 1);
  // Component by component, "A" sorts before "A-B.BIN" and "A.BIN".
  const std::pair<const char*, uint32_t> expected[] = {
      {"A/Z.BIN", 1000}, {"A-B.BIN", 1017}, {"A.BIN", 1034}, {"B.BIN", 1052}, {"C.BIN", 1068}};
  for (const auto& [path, want] : expected) {
    uint32_t lsn = 0, size = 0;
    ASSERT_TRUE(disc_find_file(path, &lsn, &size)) << path;
    EXPECT_EQ(lsn, want) << path;
  }

  // Two sectors from the last sector of A.BIN: the byte that is left, then zeros.
  std::vector<uint8_t> buf(2 * kDiscSectorBytes, 0xAA);
  EXPECT_TRUE(disc_read_sectors(1035, 2, buf.data()));
  EXPECT_EQ(buf[0], 'c');
  for (size_t k = 1; k < buf.size(); ++k) ASSERT_EQ(buf[k], 0) << k;
  // A sector in the gap after a file.
  buf.assign(buf.size(), 0xAA);
  EXPECT_FALSE(disc_read_sectors(1036, 1, buf.data()));
  EXPECT_EQ(log.count("disc_read_sectors: lsn 1036 not inside any file"), 1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_FALSE(disc_read_sectors(999, 1, buf.data()));
  // Reading no sectors succeeds anywhere, in a gap or at sector 0, and reports nothing.
  buf.assign(buf.size(), 0xAA);
  EXPECT_TRUE(disc_read_sectors(0, 0, buf.data()));
  EXPECT_TRUE(disc_read_sectors(1036, 0, buf.data()));
  EXPECT_EQ(buf[0], 0xAA);
  EXPECT_EQ(log.count("not inside any file"), 2);
}

TEST_F(DiscTest, HiddenMoviesAreMissing) {
  TempDir dir;
  dir.write("MOVIE/OP.PSS", "movie");
  dir.write("DATA/MOVIE01.BIN", "movie");
  dir.write("DATA/ROOM.BIN", "room");
  ASSERT_TRUE(disc_open(dir.str()));
  for (bool hide : {false, true}) {
    startup_options().hide_movies = hide;
    for (const char* path : {"\\MOVIE\\OP.PSS", "\\DATA\\MOVIE01.BIN"}) {
      EXPECT_EQ(disc_find_file(path, nullptr, nullptr), !hide) << path;
      const int slot = disc_open_file(path);
      EXPECT_EQ(slot >= 0, !hide) << path;
      disc_close_file(slot);
    }
    EXPECT_TRUE(disc_find_file("\\DATA\\ROOM.BIN", nullptr, nullptr));
  }
}

TEST_F(DiscTest, FileTableSlotsSeeksAndReads) {
  TempDir dir;
  dir.write("F.BIN", "abcd");
  ASSERT_TRUE(disc_open(dir.str()));
  std::vector<int> slots;
  for (int k = 0; k < 61; ++k) slots.push_back(disc_open_file("F.BIN"));
  EXPECT_EQ(slots.front(), 3);
  EXPECT_EQ(slots.back(), 63);
  EXPECT_EQ(disc_open_file("F.BIN"), -1);  // the 62nd
  disc_close_file(10);
  EXPECT_EQ(disc_open_file("F.BIN"), 10);
  EXPECT_EQ(disc_open_file("MISSING.BIN"), -1);

  const int s = slots.front();
  EXPECT_EQ(disc_file_seek(s, -10, 2), 0);
  EXPECT_EQ(disc_file_seek(s, 2, 0), 2);
  EXPECT_EQ(disc_file_seek(s, 1, 1), 3);
  uint8_t buf[16] = {};
  EXPECT_EQ(disc_file_read(s, buf, sizeof buf), 1);
  EXPECT_EQ(buf[0], 'd');
  EXPECT_EQ(disc_file_read(s, buf, sizeof buf), 0);
  EXPECT_EQ(disc_file_seek(s, 100, 0), 100);  // past the end: allowed, reads nothing
  EXPECT_EQ(disc_file_read(s, buf, sizeof buf), 0);
  EXPECT_EQ(disc_file_seek(s, INT32_MAX, 1), INT32_MAX);  // never wraps to a failure value
  for (int bad : {-1, 64, 1000}) {
    EXPECT_EQ(disc_file_read(bad, buf, 4), -1);
    EXPECT_EQ(disc_file_seek(bad, 0, 0), -1);
    disc_close_file(bad);
  }
}

// Sector reads and open-file reads of an image in an order that continues, jumps back, runs
// past the image's end (part data, then zeros, and a failure) and goes on after that: every
// read gets the bytes at its own place, wherever the last one left the image's handle.
TEST_F(DiscTest, ImageReadsInAnyOrderGetTheBytesAtTheirPlace) {
  TempDir dir;
  constexpr uint32_t kFile = 20, kSectors = 12;
  const std::string data = pseudo_random_bytes(kSectors * kDiscSectorBytes, 61);
  IsoBuilder iso;
  iso.set_root(18, 2048);
  iso.directory(18, 18, {IsoBuilder::record(kFile, static_cast<uint32_t>(data.size()), false, "D.BIN;1")});
  iso.put_bytes(kFile, 0, data);
  iso.truncate((kFile + kSectors) * kDiscSectorBytes - 1000);  // the last sector is cut short
  const std::string path = dir.str() + "/d.iso";
  ASSERT_TRUE(iso.save(path));
  ASSERT_TRUE(disc_open(path));
  const size_t image_end = (kSectors - 1) * kDiscSectorBytes + kDiscSectorBytes - 1000;  // in the file's bytes

  struct Read {
    uint32_t sector, count;
  };
  const Read reads[] = {{0, 2}, {2, 3}, {5, 1}, {1, 1}, {10, 2}, {11, 1}, {3, 4}, {7, 3}, {10, 1}, {0, 1}};
  const int slot = disc_open_file("D.BIN");
  ASSERT_GE(slot, kDiscFirstFileSlot);
  uint32_t file_pos = 0;
  for (const Read& r : reads) {
    std::vector<uint8_t> buf(r.count * kDiscSectorBytes, 0xAA);
    const size_t from = static_cast<size_t>(r.sector) * kDiscSectorBytes;
    const bool whole = from + buf.size() <= image_end;
    EXPECT_EQ(disc_read_sectors(kFile + r.sector, r.count, buf.data()), whole) << r.sector;
    for (size_t k = 0; k < buf.size(); ++k) {
      const uint8_t want = from + k < image_end ? static_cast<uint8_t>(data[from + k]) : 0;
      if (buf[k] != want) {
        ADD_FAILURE() << "sector read at " << r.sector << ", byte " << k;
        break;
      }
    }
    // Between the sector reads, the open file reads on from where it stands.
    uint8_t part[777];
    const int64_t got = disc_file_read(slot, part, sizeof part);
    const size_t expected = std::min<size_t>(sizeof part, image_end > file_pos ? image_end - file_pos : 0);
    EXPECT_EQ(got, static_cast<int64_t>(expected)) << file_pos;
    if (got > 0) {
      EXPECT_EQ(std::memcmp(part, data.data() + file_pos, static_cast<size_t>(got)), 0) << file_pos;
    }
    file_pos += static_cast<uint32_t>(std::max<int64_t>(got, 0));
    if (file_pos >= 9 * kDiscSectorBytes) disc_file_seek(slot, 100, 0);  // back near the start
    if (file_pos >= 9 * kDiscSectorBytes) file_pos = 100;
  }
  disc_close_file(slot);
}

TEST_F(DiscTest, OpenFailuresAndTheirMessages) {
  TempDir dir;
  LogCapture log;
  EXPECT_FALSE(disc_open(""));
  const std::string missing = dir.str() + "/nothing.iso";
  EXPECT_FALSE(disc_open(missing));
  EXPECT_EQ(log.count("disc path not found: " + missing), 1);

  IsoBuilder bad_magic;
  bad_magic.set_root(20, 2048);
  bad_magic.raw(16, 1)[0] = 'X';
  const std::string bad = dir.str() + "/bad.iso";
  ASSERT_TRUE(bad_magic.save(bad));
  EXPECT_FALSE(disc_open(bad));
  IsoBuilder short_image;
  short_image.set_root(20, 2048);
  short_image.truncate(16 * 2048 + 100);
  const std::string shortened = dir.str() + "/short.iso";
  ASSERT_TRUE(short_image.save(shortened));
  EXPECT_FALSE(disc_open(shortened));
  EXPECT_EQ(log.count("not an ISO9660 image: " + bad), 1);
  EXPECT_EQ(log.count("not an ISO9660 image: " + shortened), 1);
  EXPECT_FALSE(disc_is_open());
  EXPECT_EQ(disc_file_count(), 0u);
  uint8_t sector[kDiscSectorBytes];
  EXPECT_FALSE(disc_read_sectors(0, 1, sector));
  EXPECT_EQ(log.text().find("warning"), std::string::npos);
}

TEST_F(DiscTest, ImageWalkStopsBelowNineLevels) {
  // Root (depth 0) at sector 20, D1..D10 at sectors 21..30, each holding F.BIN and the next.
  IsoBuilder iso(64);
  iso.set_root(20, 2048);
  iso.put_bytes(40, 0, "data");
  iso.directory(20, 20, {IsoBuilder::record(21, 2048, true, "D1"), IsoBuilder::record(40, 4, false, "F.BIN;1")});
  for (int d = 1; d <= 10; ++d) {
    iso.directory(20 + d, 19 + d,
                  {IsoBuilder::record(21 + d, 2048, true, dir_name(d + 1)),
                   IsoBuilder::record(40, 4, false, "F.BIN;1")});
  }
  TempDir dir;
  const std::string path = dir.str() + "/deep.iso";
  ASSERT_TRUE(iso.save(path));
  ASSERT_TRUE(disc_open(path));
  std::string p;
  for (int d = 0; d <= 10; ++d) {
    if (d > 0) {
      p.push_back('\\');
      p += dir_name(d);
    }
    EXPECT_EQ(disc_find_file(p + "\\F.BIN", nullptr, nullptr), d <= 8) << "depth " << d;
  }
  EXPECT_EQ(disc_file_count(), 9u);
  EXPECT_EQ(read_through_table("\\D1\\D2\\D3\\D4\\D5\\D6\\D7\\D8\\F.BIN"), "data");
}

std::string bytes_of(const std::vector<uint8_t>& v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size()); }

TEST_F(DiscTest, DamagedDirectoriesIndexWhatTheyCan) {
  IsoBuilder iso(40);
  // The root has two whole sectors and 100 bytes of a third.
  iso.set_root(20, 2 * 2048 + 100);
  iso.put_bytes(30, 0, "good");
  iso.directory(20, 20,
                {IsoBuilder::record(30, 4, false, "GOOD.BIN;1"),
                 IsoBuilder::record(20, 2048, true, "LOOP"),  // back at the root
                 IsoBuilder::record(23, 2048, true, "SELF"),
                 IsoBuilder::record(24, 2048, true, "NAMES"),
                 IsoBuilder::record(5000, 4096, true, "FAR"),  // past the end of the image
                 IsoBuilder::record(31, 0xFFFFFFFF, true, "HUGE"),
                 IsoBuilder::record(9000, 100, false, "OUT.BIN;1")});  // data past the end
  // Sector 21 starts with a zero length byte: nothing else in that sector is a record.
  iso.put_bytes(21, 100, bytes_of(IsoBuilder::record(30, 4, false, "HIDDEN.BIN;1")));
  // Sector 22: one record, then one that runs past the directory's 100 bytes.
  iso.put_bytes(22, 0, bytes_of(IsoBuilder::record(30, 4, false, "THIRD.BIN;1")));
  iso.put_bytes(22, 44, bytes_of(IsoBuilder::record(30, 4, false, std::string(40, 'P') + ".BIN;1")));
  // SELF: a record of itself, a good file, a record too short to be one, then one more.
  std::vector<uint8_t> tiny = IsoBuilder::record(30, 4, false, "TINY.BIN;1");
  tiny[0] = 20;
  iso.directory(23, 20,
                {IsoBuilder::record(23, 2048, true, "AGAIN"), IsoBuilder::record(30, 4, false, "S1.BIN;1"), tiny,
                 IsoBuilder::record(30, 4, false, "AFTER.BIN;1")});
  // NAMES: a good file, a name longer than its record, then one more.
  std::vector<uint8_t> long_name = IsoBuilder::record(30, 4, false, "NAME.BIN;1");
  long_name[32] = 200;
  iso.directory(24, 20,
                {IsoBuilder::record(30, 4, false, "BEFORE.BIN;1"), long_name,
                 IsoBuilder::record(30, 4, false, "X.BIN;1")});
  iso.truncate(40 * 2048);

  TempDir dir;
  const std::string path = dir.str() + "/damaged.iso";
  ASSERT_TRUE(iso.save(path));
  ASSERT_TRUE(disc_open(path));
  std::set<std::string> indexed;
  for (const char* name : {"\\GOOD.BIN", "\\OUT.BIN", "\\THIRD.BIN", "\\HIDDEN.BIN", "\\SELF\\S1.BIN",
                           "\\SELF\\AFTER.BIN", "\\SELF\\AGAIN\\S1.BIN", "\\NAMES\\BEFORE.BIN", "\\NAMES\\X.BIN",
                           "\\LOOP\\GOOD.BIN"}) {
    if (disc_find_file(name, nullptr, nullptr)) indexed.insert(name);
  }
  EXPECT_EQ(indexed, (std::set<std::string>{"\\GOOD.BIN", "\\OUT.BIN", "\\THIRD.BIN", "\\SELF\\S1.BIN",
                                            "\\NAMES\\BEFORE.BIN"}));
  EXPECT_EQ(disc_file_count(), indexed.size());
  EXPECT_EQ(read_through_table("\\GOOD.BIN"), "good");
  // A file whose data lies past the end of the image reads nothing and stays in bounds.
  EXPECT_EQ(read_through_table("\\OUT.BIN"), "");
  std::vector<uint8_t> buf(2 * kDiscSectorBytes, 0xAA);
  EXPECT_FALSE(disc_read_sectors(39, 2, buf.data()));
  for (size_t k = kDiscSectorBytes; k < buf.size(); ++k) ASSERT_EQ(buf[k], 0);
  EXPECT_FALSE(disc_read_sectors(0xFFFFFFFF, 1, buf.data()));
}

TEST_F(DiscTest, OverlappingDirectoryExtentsStopAtTheImagesSize) {
  // The root's records name thousands of distinct directories, each starting one sector
  // further into the image and running to its end: read one by one that is thousands of
  // times the image.
  constexpr uint32_t kSectors = 512, kRoot = 20, kRootSectors = 64;
  IsoBuilder iso(kSectors);
  iso.set_root(kRoot, kRootSectors * 2048);
  iso.put_bytes(kSectors - 1, 0, "x");
  std::vector<std::vector<uint8_t>> records{IsoBuilder::record(kSectors - 1, 1, false, "F.BIN;1")};
  for (uint32_t k = 0; records.size() < 3000; ++k) {
    const uint32_t lsn = kRoot + 1 + k % (kSectors - kRoot - 2);
    records.push_back(IsoBuilder::record(lsn, (kSectors - lsn) * 2048, true, dir_name(static_cast<int>(k))));
  }
  uint32_t sector = 0, pos = 0;
  for (const auto& r : records) {
    if (pos + r.size() > 2048) {
      ++sector;
      pos = 0;
    }
    ASSERT_LT(sector, kRootSectors);
    iso.put_bytes(kRoot + sector, pos, std::string(reinterpret_cast<const char*>(r.data()), r.size()));
    pos += static_cast<uint32_t>(r.size());
  }
  TempDir dir;
  const std::string path = dir.str() + "/overlapping.iso";
  ASSERT_TRUE(iso.save(path));
  LogCapture log;
  ASSERT_TRUE(disc_open(path));
  EXPECT_EQ(log.count("disc: damaged directory"), 1);
  EXPECT_TRUE(disc_find_file("\\F.BIN", nullptr, nullptr));
  EXPECT_EQ(log.count("disc: ISO "), 1);
}

TEST_F(DiscTest, SharedDirectoriesAreWalkedOnce) {
  // Every level holds 200 records of the next level's one directory: walked naively that
  // is 200^8 directories.
  IsoBuilder iso(64);
  iso.set_root(20, 4 * 2048);
  iso.put_bytes(60, 0, "x");
  for (int level = 0; level < 9; ++level) {
    const uint32_t lsn = 20 + 4 * level;
    std::vector<std::vector<uint8_t>> records;
    for (int k = 0; k < 200 && level < 8; ++k) {
      records.push_back(IsoBuilder::record(lsn + 4, 4 * 2048, true, dir_name(k)));
    }
    records.push_back(IsoBuilder::record(60, 1, false, "F.BIN;1"));
    // Spread the records over the directory's four sectors, none crossing a boundary.
    uint32_t sector = 0, pos = 0;
    for (const auto& r : records) {
      if (pos + r.size() > 2048) {
        ++sector;
        pos = 0;
      }
      iso.put_bytes(lsn + sector, pos, std::string(reinterpret_cast<const char*>(r.data()), r.size()));
      pos += static_cast<uint32_t>(r.size());
    }
  }
  TempDir dir;
  const std::string path = dir.str() + "/shared.iso";
  ASSERT_TRUE(iso.save(path));
  ASSERT_TRUE(disc_open(path));
  EXPECT_TRUE(disc_find_file("\\F.BIN", nullptr, nullptr));
  EXPECT_TRUE(disc_find_file("\\D0\\F.BIN", nullptr, nullptr));
  EXPECT_LE(disc_file_count(), 16u);
}

// ---- Real images made by xorriso ---------------------------------------------------

bool have_xorriso() {
#if defined(_WIN32)
  return false;
#else
  static const bool present = std::system("xorriso -version >/dev/null 2>&1") == 0;
  return present;
#endif
}

// A disc tree: names of every length ISO 9660 level 2 keeps, nested folders, a folder of
// many files whose directory spans several sectors, and a file across many sectors.
std::map<std::string, std::string> make_tree(const TempDir& dir) {
  std::map<std::string, std::string> files;
  auto add = [&](const std::string& rel, const std::string& bytes) {
    dir.write("tree/" + rel, bytes);
    files[rel] = bytes;
  };
  for (size_t len = 3; len <= 30; ++len) {
    add(std::string(len - 2, 'N') + ".B", pseudo_random_bytes(len * 37, static_cast<uint32_t>(len)));
  }
  for (int k = 0; k < 150; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "MANY/F%03d.BIN", k);
    add(name, pseudo_random_bytes(static_cast<size_t>(k) * 13, 1000 + k));
  }
  add("DATA/BIG.BIN", pseudo_random_bytes(300001, 7));
  add("DATA/EXACT.BIN", pseudo_random_bytes(4096, 8));
  add("DATA/EMPTY.BIN", "");
  add("A/B/C/D/E/F/DEEP.BIN", "deep");
  add(std::string(30, 'L') + "/INSIDE.BIN", "long folder name");
  return files;
}

std::string run_and_read(const std::string& command) {
  std::string out;
#if !defined(_WIN32)
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
#else
  (void)command;
#endif
  return out;
}

TEST_F(DiscTest, XorrisoImageAndTheSameFolderReadBackByteExact) {
  if (!have_xorriso()) {
    GTEST_SKIP() << "xorriso is not installed";
  }
  TempDir dir;
  const std::map<std::string, std::string> files = make_tree(dir);
  const std::string iso = dir.str() + "/tree.iso";
  const std::string tree = dir.str() + "/tree";
  for (const char* extra : {"", "-J"}) {
    ASSERT_EQ(std::system(("xorriso -as mkisofs -iso-level 2 " + std::string(extra) + " -o '" + iso + "' '" + tree +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(disc_open(iso));
    EXPECT_EQ(disc_file_count(), files.size()) << extra;
    for (const auto& [rel, bytes] : files) {
      ASSERT_EQ(read_through_table(rel), bytes) << rel;
      ASSERT_EQ(read_through_sectors(rel), bytes) << rel;
    }
    // xorriso's own account of where each file lies.
    std::istringstream report(run_and_read("xorriso -indev '" + iso +
                                           "' -find / -type f -exec report_lba -- 2>/dev/null"));
    std::string line;
    int checked = 0;
    while (std::getline(report, line)) {
      unsigned xt, lba, blocks, size;
      char path[512];
      if (std::sscanf(line.c_str(), "File data lba: %u , %u , %u , %u , '%511[^']'", &xt, &lba, &blocks, &size, path) != 5) {
        continue;
      }
      uint32_t our_lsn = 0, our_size = 0;
      ASSERT_TRUE(disc_find_file(path, &our_lsn, &our_size)) << path;
      if (size > 0) {
        EXPECT_EQ(our_lsn, lba) << path;
      }
      EXPECT_EQ(our_size, size) << path;
      ++checked;
    }
    EXPECT_GE(checked, static_cast<int>(files.size()) - 1);  // xorriso may leave the empty file out
  }

  ASSERT_TRUE(disc_open(tree));
  EXPECT_EQ(disc_file_count(), files.size());
  for (const auto& [rel, bytes] : files) {
    ASSERT_EQ(read_through_table(rel), bytes) << rel;
    ASSERT_EQ(read_through_sectors(rel), bytes) << rel;
  }
}

// Reads of several open files interleaved with sector reads and seeks, in an image and in
// the same folder: every read lands where it should whichever read moved the host file last.
TEST_F(DiscTest, InterleavedReadsOfManyFilesStayInPlace) {
  if (!have_xorriso()) {
    GTEST_SKIP() << "xorriso is not installed";
  }
  TempDir dir;
  const std::map<std::string, std::string> files = make_tree(dir);
  const std::string iso = dir.str() + "/tree.iso";
  ASSERT_EQ(std::system(("xorriso -as mkisofs -iso-level 2 -o '" + iso + "' '" + dir.str() +
                         "/tree' >/dev/null 2>&1").c_str()),
            0);
  for (const std::string& disc : {iso, dir.str() + "/tree"}) {
    ASSERT_TRUE(disc_open(disc));
    struct Open {
      int slot;
      const std::string* want;
      std::string got;
    };
    std::vector<Open> open;
    for (const auto& [rel, bytes] : files) {
      if (bytes.size() > 0 && open.size() < 6) open.push_back({disc_open_file(rel), &bytes, {}});
    }
    std::mt19937 rng(3);
    uint8_t buf[5000];
    for (int round = 0; round < 400; ++round) {
      Open& o = open[rng() % open.size()];
      if (rng() % 7 == 0) {  // seek back to a place already read
        const uint32_t to = o.got.empty() ? 0 : rng() % o.got.size();
        disc_file_seek(o.slot, to, 0);
        o.got.resize(to);
      }
      const int64_t n = disc_file_read(o.slot, buf, 1 + rng() % sizeof buf);
      o.got.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
      if (rng() % 3 == 0) {  // a sector read elsewhere moves the host file
        const auto& [rel, bytes] = *std::next(files.begin(), rng() % files.size());
        ASSERT_EQ(read_through_sectors(rel), bytes) << rel;
      }
    }
    for (Open& o : open) {
      ASSERT_EQ(o.got, o.want->substr(0, o.got.size())) << disc;
      disc_close_file(o.slot);
    }
  }
}

}  // namespace
}  // namespace gm3
