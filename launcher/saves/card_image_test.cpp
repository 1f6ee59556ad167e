/*
 * Builds small memory cards in memory, writes them to a temporary folder and loads them through
 * LoadedSource, then compares the listing and the file bytes with what went in. The damage table
 * changes single fields or FAT links of a good card before its image is taken, so each row
 * isolates one check of the reader. Its rows refer to saves and files by their place in
 * four_saves, and changing the order there changes what they damage. The last two tests cover the
 * title decoding and the classification of a save, which do not depend on the card format.
 */
#include "launcher/saves/card_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/saves/save_import.h"
#include "tests/support/ps2_saves.h"
#include "tests/support/save_source_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

using test::card_time;
using test::CardFileSpec;
using test::CardSaveSpec;
using test::icon_sys;
using test::Ps2CardBuilder;
using test::wide;

// Full-width Shift-JIS of an ASCII text: letters, digits and blanks.
std::string full_width(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    // Anything but a letter or digit becomes the full-width blank.
    uint16_t code = 0x8140;
    if (c >= 'A' && c <= 'Z') code = static_cast<uint16_t>(0x8260 + (c - 'A'));
    if (c >= 'a' && c <= 'z') code = static_cast<uint16_t>(0x8281 + (c - 'a'));
    if (c >= '0' && c <= '9') code = static_cast<uint16_t>(0x824F + (c - '0'));
    // Lead byte first, as Shift-JIS text is stored: "C" is 0x8262 and becomes the bytes 82 62.
    out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
  }
  return out;
}

// Four saves: two of this release, one of this game from another region (its title in
// full-width Shift-JIS with a kanji the table does not know), one of another game.
std::vector<CardSaveSpec> four_saves() {
  // The order is part of the tests. Root entries 0 and 1 are the directory's own, so save 0 is
  // root entry 2, and file 1 of save 0, the 70,000 bytes of GM3DATA, is folder entry 3. That file
  // is large enough to span several clusters at any cluster size the reader accepts.
  return {
      {"BASLUS-27481GM3", card_time(2005, 11, 3, 21, 14, 9),
       {{"icon.sys", icon_sys("Gravenmoor 3Chapter IV", 12)}, {"GM3DATA", test::byte_pattern(70000, 1)},
        {"gm3.ico", test::byte_pattern(1500, 2)}}},
      {"BASLUS-27481SYS", card_time(2006, 1, 30, 7, 0, 59), {{"SYSTEM", test::byte_pattern(600, 3)}}},
      {"BESLES-55123GM3", card_time(2005, 4, 1, 0, 0, 0),
       {{"icon.sys", icon_sys(full_width("GRAVEN") + "\x88\x9F" + full_width("MOOR 3  "), 14)},
        {"DATA", test::byte_pattern(3000, 4)}}},
      {"BASLUS-20002TOWN", card_time(2004, 2, 2, 2, 2, 2),
       {{"icon.sys", icon_sys("Other Town", 64)}, {"TOWN", test::byte_pattern(100, 5)}}},
  };
}

class CardImage : public ::testing::TestWithParam<bool> {};

TEST_P(CardImage, ListsEverySaveWithItsTitleStatusSizeAndTime) {
  const bool ecc = GetParam();
  Ps2CardBuilder card;
  const auto saves = four_saves();
  card.build(saves);
  test::TempDir dir;
  test::LoadedSource l;
  l.load(dir.write("Mcd001.ps2", card.image(ecc)));
  ASSERT_TRUE(l.ok) << l.error;
  EXPECT_EQ(l.source.kind, 1);
  EXPECT_EQ(l.source.geometry.raw_page_size, ecc ? 528u : 512u);
  EXPECT_EQ(l.source.geometry.cluster_limit, 512u);

  struct Want {
    const char* title;
    int32_t status;
  };
  // The second save has no icon.sys, so its title is empty and its folder name alone gives the
  // status. In the third, the line break at 14 counts bytes: six full-width letters take 12 and
  // the unknown kanji 2, so the blank comes after the "?".
  const Want want[] = {{"Gravenmoor 3 Chapter IV", kThisRelease},
                       {"", kThisRelease},
                       {"GRAVEN? MOOR 3", kOtherRegion},
                       {"Other Town", kOtherGame}};
  ASSERT_EQ(l.source.save_count, saves.size());
  for (size_t i = 0; i < saves.size(); ++i) {
    const SaveRecord& s = l.source.saves[i];
    SCOPED_TRACE(saves[i].name);
    EXPECT_STREQ(s.folder_name, saves[i].name.c_str());
    EXPECT_STREQ(s.title, want[i].title);
    EXPECT_EQ(s.status, want[i].status);
    // The eight bytes are compared with an explicit length, since a time may contain zero bytes
    // that would end a C string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.time_stamp), 8),
              std::string(reinterpret_cast<const char*>(saves[i].time.data()), 8));
    ASSERT_EQ(s.file_count, saves[i].files.size());
    uint64_t total = 0;
    for (size_t f = 0; f < saves[i].files.size(); ++f) {
      // The files of all saves share one list, so a save's own index is added to its first_file.
      EXPECT_STREQ(l.source.files[s.first_file + f].name, saves[i].files[f].name.c_str());
      EXPECT_TRUE(l.file(i, f) == saves[i].files[f].data) << saves[i].files[f].name;
      total += saves[i].files[f].data.size();
    }
    EXPECT_EQ(s.total_bytes, total);
  }
}

// Runs the test for both page sizes. gtest accepts only letters, digits and underscores in the
// names made here.
INSTANTIATE_TEST_SUITE_P(PageSizes, CardImage, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Ecc528" : "Plain512"; });

TEST(CardImageGeometry, RawPageSizeFromTheExactFileSize) {
  // A full 8 MB card: 8,192 clusters of 2 pages.
  Ps2CardBuilder card(8192, 2);
  card.build({{"BASLUS-27481GM3", {}, {{"GM3DATA", test::byte_pattern(5000, 9)}}}});
  test::TempDir dir;
  for (bool ecc : {false, true}) {
    const std::string image = card.image(ecc);
    // 8,192 x 2 = 16,384 pages: x 528 = 8,650,752 bytes, x 512 = 8,388,608 bytes.
    ASSERT_EQ(image.size(), ecc ? 8650752u : 8388608u);
    test::LoadedSource l;
    l.load(dir.write(ecc ? "ecc.ps2" : "plain.ps2", image));
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(l.source.geometry.raw_page_size, ecc ? 528u : 512u);
    EXPECT_EQ(l.source.geometry.cluster_limit, 8192u);
    EXPECT_TRUE(l.file(0, 0) == test::byte_pattern(5000, 9));
  }
  // A card cut short: the cluster limit is what the file holds.
  test::LoadedSource cut;
  // 103,100 bytes is not a multiple of 528, so the pages are taken as plain. The 700 bytes after
  // the first 100 clusters hold one page and a piece, which is less than a cluster and does not
  // count.
  cut.load(dir.write("cut.ps2", card.image(false).substr(0, 1024 * 100 + 700)));
  ASSERT_TRUE(cut.ok) << cut.error;
  EXPECT_EQ(cut.source.geometry.cluster_limit, 100u);
}

// One damaged card per row: the sentence of a refused card, or what is left of the listing.
TEST(CardImageDamage, RefusedOrSkippedAndNeverReadPastTheChain) {
  const auto saves = four_saves();
  // The last two members have defaults, so a row gives them only when a file is expected to fail.
  struct Case {
    const char* name;
    std::function<void(Ps2CardBuilder&)> damage;
    const char* error;  // null: the card loads
    std::vector<std::string> listed;
    const char* unreadable = nullptr;  // "save/file" whose read fails
    const char* read_error = nullptr;  // its sentence when not the damaged-source one
  };
  const std::vector<std::string> all = {"BASLUS-27481GM3", "BASLUS-27481SYS", "BESLES-55123GM3", "BASLUS-20002TOWN"};
  // Rows with a sentence damage the superblock or the root, and the whole card is refused. Damage
  // to one folder drops that save alone, and damage to a file's chain or size leaves the listing
  // complete until the file is read.
  const std::vector<Case> cases = {
      {"bad magic", [](Ps2CardBuilder& c) { c.put32(0, 0); }, "This file is not a PlayStation 2 memory card image.", {}},
      {"page size 1024", [](Ps2CardBuilder& c) { c.put16(40, 1024); }, "This memory card image uses an unknown layout.", {}},
      {"32 pages per cluster", [](Ps2CardBuilder& c) { c.put16(42, 32); }, "This memory card image uses an unknown layout.", {}},
      {"no pages per erase block", [](Ps2CardBuilder& c) { c.put16(44, 0); }, "This memory card image uses an unknown layout.", {}},
      {"no clusters", [](Ps2CardBuilder& c) { c.put32(48, 0); }, "This memory card image uses an unknown layout.", {}},
      {"root beyond the file", [](Ps2CardBuilder& c) { c.put32(60, 0x10000000); }, "The memory card's folder list could not be read.", {}},
      {"root count 1", [](Ps2CardBuilder& c) { c.put32(c.root_entry(0) + 4, 1); }, "The memory card's folder list is damaged.", {}},
      {"root count 4097", [](Ps2CardBuilder& c) { c.put32(c.root_entry(0) + 4, 4097); }, "The memory card's folder list is damaged.", {}},
      {"root chain ends early", [](Ps2CardBuilder& c) { c.set_fat(c.get32(60), 0xFFFFFFFF); }, "The memory card's folder list is damaged.", {}},
      {"folder count 1", [](Ps2CardBuilder& c) { c.put32(c.root_entry(3) + 4, 1); }, nullptr,
       {"BASLUS-27481GM3", "BESLES-55123GM3", "BASLUS-20002TOWN"}},
      {"folder not a directory", [](Ps2CardBuilder& c) { c.put16(c.root_entry(2), test::kCardFileMode); }, nullptr,
       {"BASLUS-27481SYS", "BESLES-55123GM3", "BASLUS-20002TOWN"}},
      {"deleted folder", [](Ps2CardBuilder& c) { c.put16(c.root_entry(2), 0x0427); }, nullptr,
       {"BASLUS-27481SYS", "BESLES-55123GM3", "BASLUS-20002TOWN"}},
      {"names with ? and :", [](Ps2CardBuilder& c) {
         // Offset 64 is the name field and 3 its fourth character. The 16-bit write also puts a
         // zero after the character, so the name becomes "BAS?". Entries 2 and 5 are the first and
         // last save.
         c.put16(c.root_entry(2) + 64 + 3, '?');
         c.put16(c.root_entry(5) + 64 + 3, ':');
       }, nullptr, {"BASLUS-27481SYS", "BESLES-55123GM3"}},
      {"file chain ends early", [](Ps2CardBuilder& c) { c.set_fat(c.file_first_cluster(0, 1), 0xFFFFFFFF); }, nullptr, all,
       "0/1"},
      {"free cluster in a chain", [](Ps2CardBuilder& c) {
         const uint32_t second = c.fat(c.file_first_cluster(0, 1)) & 0x7FFFFFFF;
         // The in-use bit is clear, which marks the cluster as free although the chain still leads
         // to it.
         c.set_fat(second, 0x7FFFFFFF);
       }, nullptr, all, "0/1"},
      {"chain loops", [](Ps2CardBuilder& c) {  // longer than the card: the step limit ends it
         const uint32_t first = c.file_first_cluster(0, 1);
         c.set_fat(first, 0x80000000u | first);
         // The larger length is what makes this row reach the step limit: 8 MiB need more than the
         // card's 512 clusters even at 16 pages each. It stays below 64 MiB, so the size check
         // does not answer first.
         c.put32(c.folder_entry(0, 3) + 4, 8u << 20);
       }, nullptr, all, "0/1"},
      {"chain comes back inside the length", [](Ps2CardBuilder& c) {  // first, second, first, ...
         const uint32_t first = c.file_first_cluster(0, 1);
         // The length is unchanged here, so the walk does reach it, with the same two clusters
         // over and over. The list of visited clusters reveals that.
         c.set_fat(c.fat(first) & 0x7FFFFFFF, 0x80000000u | first);
       }, nullptr, all, "0/1"},
      {"chain runs past the length", [](Ps2CardBuilder& c) {  // the last cluster links on into gm3.ico
         // Follows the links to the end mark, since the number of clusters depends on the card's
         // layout.
         uint32_t last = c.file_first_cluster(0, 1);
         while (c.fat(last) != 0xFFFFFFFFu) last = c.fat(last) & 0x7FFFFFFF;
         // All bytes within the length are still the right ones; the file is refused because its
         // chain does not stop there.
         c.set_fat(last, 0x80000000u | c.file_first_cluster(0, 2));
       }, nullptr, all, "0/1"},
      {"folder chain comes back to its first cluster", [](Ps2CardBuilder& c) {  // the save is not listed
         const uint32_t first = c.get32(c.root_entry(2) + 16);
         // The link back matters because the folder's five entries need more than two clusters. A
         // directory's chain end is not checked, so the visited clusters alone give this damage
         // away.
         c.set_fat(c.fat(first) & 0x7FFFFFFF, 0x80000000u | first);
       }, nullptr, {"BASLUS-27481SYS", "BESLES-55123GM3", "BASLUS-20002TOWN"}},
      {"folder chain runs on past its entries", [](Ps2CardBuilder& c) {  // a directory's count is what counts
         uint32_t last = c.get32(c.root_entry(3) + 16);
         while (c.fat(last) != 0xFFFFFFFFu) last = c.fat(last) & 0x7FFFFFFF;
         // The same change that makes a file unreadable is accepted for a directory: the save
         // stays listed with all the others.
         c.set_fat(last, 0x80000000u | c.file_first_cluster(0, 2));
       }, nullptr, all},
      {"file over 64 MiB", [](Ps2CardBuilder& c) { c.put32(c.folder_entry(0, 3) + 4, 67108865); }, nullptr, all, "0/1",
       "A save file is unexpectedly large."},
      {"chain beyond the card", [](Ps2CardBuilder& c) { c.set_fat(c.file_first_cluster(0, 2), 0x80001000u); }, nullptr, all,
       "0/2"},
  };
  test::TempDir dir;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Ps2CardBuilder card;
    card.build(saves);
    // The damage comes after build, which lays out the clusters, and before image, which produces
    // the bytes to be loaded.
    k.damage(card);
    test::LoadedSource l;
    l.load(dir.write("card.ps2", card.image(true)));
    if (k.error) {
      EXPECT_FALSE(l.ok);
      // A refused card has no listing to compare, so the row ends here.
      EXPECT_EQ(l.error, k.error);
      continue;
    }
    ASSERT_TRUE(l.ok) << l.error;
    std::vector<std::string> listed;
    for (uint64_t i = 0; i < l.source.save_count; ++i) listed.push_back(l.source.saves[i].folder_name);
    EXPECT_EQ(listed, k.listed);
    if (k.unreadable) {
      // One digit on each side of the slash, so the table can name saves and files 0 to 9.
      const uint64_t s = static_cast<uint64_t>(k.unreadable[0] - '0'), f = static_cast<uint64_t>(k.unreadable[2] - '0');
      // A failed read comes back as text starting with "error: " in place of the file's data.
      const std::string got = l.file(s, f);
      const std::string sentence = k.read_error ? std::string(k.read_error)
                                                : l.source.files[l.source.saves[s].first_file + f].name +
                                                      std::string(" could not be read from the source (it may be damaged).");
      // Checked as a condition and cut to 80 characters, so a failure does not print a whole file
      // of 70,000 bytes.
      EXPECT_TRUE(got == "error: " + sentence) << got.substr(0, 80);
    }
  }
}

TEST(CardImageDamage, FilesBreakingTheNameRuleAreNotListed) {
  Ps2CardBuilder card;
  // Four of the five entries must drop out: two for their names, "gone" because its mode lacks the
  // exists bit, and "sub" because it is a folder. The 4 bytes expected below are those of "good",
  // so skipped entries don't add to the total either.
  card.build({{"BASLUS-27481GM3", {},
               {{"..", "dots"}, {"A\\B", "slash"}, {"GOOD", "good"}, {"gone", "x", 0x0497}, {"sub", "", test::kCardFolderMode}}}});
  test::TempDir dir;
  test::LoadedSource l;
  l.load(dir.write("card.ps2", card.image()));
  ASSERT_TRUE(l.ok) << l.error;
  ASSERT_EQ(l.source.save_count, 1u);
  ASSERT_EQ(l.source.saves[0].file_count, 1u);
  EXPECT_STREQ(l.source.files[0].name, "GOOD");
  EXPECT_EQ(l.source.saves[0].total_bytes, 4u);
}

TEST(CardImageDamage, ASaveWithoutFilesIsListedAndAnEmptyCardIsReported) {
  test::TempDir dir;
  Ps2CardBuilder card;
  card.build({{"BASLUS-27481GM3", {}, {}}});
  test::LoadedSource l;
  l.load(dir.write("card.ps2", card.image()));
  ASSERT_TRUE(l.ok) << l.error;
  ASSERT_EQ(l.source.save_count, 1u);
  // No files is a valid state for a save: the folder has just its two own entries.
  EXPECT_EQ(l.source.saves[0].file_count, 0u);

  Ps2CardBuilder empty;
  empty.build({});
  test::LoadedSource e;
  e.load(dir.write("empty.ps2", empty.image()));
  // card_image_open itself accepts a card with an empty root. The refusal and its sentence come
  // from the loading around it.
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(e.error, "This memory card has no saves on it.");
}

TEST(CardImageFat, IndirectListBeyond32ClustersFails) {
  // One page per cluster gives the smallest tables, so the end of the indirect list is reached
  // with the lowest cluster number.
  Ps2CardBuilder card(64, 1);
  card.build({{"BASLUS-27481GM3", {}, {{"A", "a"}}}});
  test::TempDir dir;
  test::LoadedSource l;
  l.load(dir.write("card.ps2", card.image()));
  ASSERT_TRUE(l.ok) << l.error;
  uint32_t entry = 0;
  // One page per cluster: 128 entries per FAT cluster, 128 FAT clusters per indirect cluster.
  EXPECT_TRUE(card_fat_entry(&l.source, card.get32(60), &entry));
  // In use, with cluster 1 next.
  EXPECT_EQ(entry, 0x80000001u);  // the root's three clusters, linked backwards
  // Cluster 524,288 has FAT index 4,096 and indirect slot 32, one past the last of 0 to 31. It
  // fails before anything is read, so the small image doesn't matter.
  EXPECT_FALSE(card_fat_entry(&l.source, 32 * 128 * 128, &entry));
}

TEST(IconSysTitle, ShiftJisLineBreakAndBlanks) {
  struct Case {
    std::string bytes;
    uint32_t line_break;
    std::string title;
  };
  // A line break of 200 lies beyond the 68-byte field, so those rows have none. In the row with 67
  // letters the lead byte has no second byte left in the field and is dropped, not shown as "?".
  const Case cases[] = {
      {"Gravenmoor 3Chapter", 12, "Gravenmoor 3 Chapter"},    // one blank between the lines
      {"Gravenmoor Chapter", 11, "Gravenmoor Chapter"},       // the first line ends in one already
      {"Gravenmoor", 0, "Gravenmoor"},                        // a break before anything is written
      {full_width("Save 01") + "\x81\x43\x81\x44\x81\x46\x81\x49\x81\x5B\x81\x5D\x81\x7C\x81\x69\x81\x6A", 200,
       "Save 01,.:!---()"},
      {"\x93\xFA\x96\x7B" + std::string("x"), 200, "??x"},   // unknown double-byte characters
      {"Title   " + full_width("  "), 200, "Title"},         // trailing blanks removed
      {std::string(67, 'A') + "\x82", 200, std::string(67, 'A')},  // a lead byte as the 68th byte
      {std::string(70, 'B'), 200, std::string(68, 'B')},          // 68 bytes at most
  };
  for (const Case& c : cases) {
    uint8_t field[68] = {};
    // Shorter texts are followed by zeros, which end the title; longer ones are cut to the field
    // and have no terminator at all.
    std::memcpy(field, c.bytes.data(), c.bytes.size() < 68 ? c.bytes.size() : 68);
    char out[99];
    icon_sys_title(field, c.line_break, out);
    EXPECT_EQ(out, c.title) << c.bytes;
  }
}

TEST(ClassifySave, StatusByPrefixOrByTitleWords) {
  struct Case {
    const char* folder;
    std::string icon;
    int32_t status;
  };
  // The prefix is the full 12 characters of BASLUS-27481, and with it the title doesn't matter.
  // Otherwise both words must occur in the title, in any case and order, and they may be joined as
  // in "Gravenmoor".
  const Case cases[] = {
      {"BASLUS-27481XYZ", icon_sys("Another Game", 64), kThisRelease},  // the prefix decides
      {"BASLUS-2748", icon_sys("Graven Isle", 64), kOtherGame},         // 11 characters only, one word
      {"BESLES-99999", icon_sys("GRAVEN MOOR", 64), kOtherRegion},
      {"BESLES-99999", icon_sys("moor of the Graven", 64), kOtherRegion},
      {"BESLES-99999", icon_sys("Gravenmoor", 64, "PS2X"), kOtherGame},  // no "PS2D": no title
      {"BESLES-99999", icon_sys("Gravenmoor", 64).substr(0, 259), kOtherGame},  // too short to hold a title
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    // A .psu file holds a single save, so the result is in saves[0] and no card has to be built.
    const std::string bytes = test::psu({c.folder, {}, {{"icon.sys", c.icon}}});
    test::LoadedSource l;
    l.load(dir.write("save.psu", bytes));
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(l.source.saves[0].status, c.status) << c.folder << " / " << l.source.saves[0].title;
  }
}

}  // namespace
}  // namespace gm3::launcher
