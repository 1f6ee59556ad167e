// The launcher's save import as the game program sees it: a save imported from a card image
// into an install folder's memcard folder, then listed, opened and read by the runtime's
// memory-card emulation on that folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/memcard_saves/card_image.h"
#include "launcher/saves/save_import.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memcard.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/ps2_saves.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

namespace gm3 {
namespace {

namespace fs = std::filesystem;

// Builds a memory card image, imports its save with the launcher code into a temporary install
// folder, and points the memory-card emulation at the result. One test then lists and reads the
// files through the sceMc calls, the other lets the game's own mc_load_new fetch a complete data
// file. In both, the bytes put into the image are the expected value at the far end. The
// emulation's root is shared state, so it is set after the import and put back in TearDown. The
// constants here are guest addresses for paths, file data, directory records and sync results.
constexpr uint32_t kPath = 0x00200000, kBuf = 0x00300000, kTable = 0x00280000, kOut = 0x00270000;

// Fills byte i from bits 9 to 16 of i * 2654435761 + seed, so the same arguments give the same
// bytes on each run. With seed 1, byte 0 is 0 and byte 1 is 0xBC.
std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u + seed) >> 9);
  return s;
}

class ImportedSaveOnTheCard : public test::GuestMemoryTest {
 protected:
  // The root outlives the fixture, so it is set back to the plain folder name; otherwise a later
  // test would inherit this test's temporary folder.
  void TearDown() override {
    memcard_reset_for_tests();
    memcard_set_root_for_tests("memcard");
  }
  // Makes one card call and collects its outcome. The arguments go into a0 to a3, t0 and t1 as the
  // guest would pass them; sceMcSync then stores the result at kOut + 4, and that word is
  // returned, not the call's own v0. It is signed because a failed call gives a negative number.
  int32_t run(void (*fn)(Ctx*), uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t t0 = 0, uint32_t t1 = 0) {
    ctx.set_a0(a0);
    ctx.set_a1(a1);
    ctx.set_a2(a2);
    ctx.set_a3(a3);
    ctx.set_r32(kT0, t0);
    ctx.set_r32(kT1, t1);
    fn(&ctx);
    ctx.set_a1(kOut);
    ctx.set_a2(kOut + 4);
    hle_sceMcSync(&ctx);
    return static_cast<int32_t>(mem_read32(kOut + 4));
  }
  test::TempDir dir;
  Ctx ctx;
};

TEST_F(ImportedSaveOnTheCard, TheGameSeesTheFolderAndItsFilesByteExact) {
  // Neither 70000 nor 3000 is a multiple of 512, so both files end in a partly filled block and
  // their exact length has to survive the import.
  const test::CardSaveSpec save = {"BASLUS-27481GM3", test::card_time(2005, 10, 31, 23, 5, 1),
                                   {{"icon.sys", test::icon_sys("Gravenmoor 3", 64)},
                                    {"GM3DATA", pattern(70000, 1)},
                                    {"gm3.ico", pattern(3000, 2)}}};
  test::Ps2CardBuilder card;
  card.build({save});
  const std::string image = dir.write("Mcd001.ps2", card.image(true));

  launcher::SaveSource source;
  char message[400] = {};
  ASSERT_TRUE(launcher::load_save_source(&source, test::wide(image).c_str(), message, sizeof message)) << message;
  const fs::path install = dir.path() / "Game";
  ASSERT_TRUE(launcher::import_save(&source, 0, test::wide((install / "memcard").string()).c_str(),
                                    test::wide((install / "UserData" / "SaveBackups").string()).c_str(),
                                    test::wide((install / "UserData" / "ImportedSaves").string()).c_str(), message,
                                    sizeof message))
      << message;
  // The caller owns what load_save_source filled in: the open file and the two arrays, which are
  // released with std::free once the import no longer needs them.
  launcher::close_file(&source.open_file);
  std::free(source.saves);
  std::free(source.files);

  memcard_set_root_for_tests((install / "memcard").string());
  memcard_reset_for_tests();
  ctx.clear();

  // The card's root lists the save; the save's folder its files with their sizes.
  test::put_guest_string(kPath, "/*");
  // At most 18 records go to kTable, and the result is the number written. The root gives exactly
  // 1, so the save's folder is the only entry there.
  const int32_t top = run(hle_sceMcGetDir, 0, 0, kPath, 0, 18, kTable);
  ASSERT_EQ(top, 1);
  EXPECT_EQ(std::string(test::guest_bytes(kTable + kMcDirEntryName, 32).c_str()), "BASLUS-27481GM3");
  EXPECT_EQ(mem_read16(kTable + kMcDirEntryAttr), kMcAttrFolder);
  test::put_guest_string(kPath, "/BASLUS-27481GM3/*");
  const int32_t n = run(hle_sceMcGetDir, 0, 0, kPath, 0, 18, kTable);
  // Keyed by name, so the check does not depend on the order in which the files are listed.
  std::map<std::string, uint32_t> sizes;
  for (int32_t k = 0; k < n; ++k) {
    const uint32_t rec = kTable + static_cast<uint32_t>(k) * kMcDirEntryBytes;
    // The name field is 32 bytes; c_str() cuts it at the first NUL so that the padding does not
    // become part of the key.
    sizes[test::guest_bytes(rec + kMcDirEntryName, 32).c_str()] = mem_read32(rec + kMcDirEntrySize);
  }
  // The folder's own dot entries are not files of the save; erasing a key that is absent does
  // nothing.
  sizes.erase(".");
  sizes.erase("..");
  EXPECT_EQ(sizes, (std::map<std::string, uint32_t>{{"GM3DATA", 70000}, {"gm3.ico", 3000}, {"icon.sys", 964}}));
  for (const auto& f : save.files) {
    test::put_guest_string(kPath, "/BASLUS-27481GM3/" + f.name);
    const int32_t fd = run(hle_sceMcOpen, 0, 0, kPath, 1);
    ASSERT_GE(fd, 0) << f.name;
    // Asks for more than the largest file holds (100000 against 70000), so the returned count
    // proves where the file ends.
    EXPECT_EQ(run(hle_sceMcRead, static_cast<uint32_t>(fd), kBuf, 100000, 0), static_cast<int32_t>(f.data.size()));
    // Compared inside EXPECT_TRUE so that a mismatch prints the file name and not thousands of raw
    // bytes.
    EXPECT_TRUE(test::guest_bytes(kBuf, f.data.size()) == f.data) << f.name;
    run(hle_sceMcClose, static_cast<uint32_t>(fd), 0, 0, 0);
  }
}

// A data file of the game's own format (536,864 bytes, every checksum right) imported by the
// launcher is what the game's read of the data file takes into its work area, byte for byte,
// with no block found damaged.
class ImportedDataFileInTheGame : public test::GuestCallTest {
 protected:
  void TearDown() override {
    memcard_reset_for_tests();
    memcard_set_root_for_tests("memcard");
  }
  test::TempDir dir;
};

// XORs the given number of little-endian halfwords starting at from, and stores the 16-bit result
// low byte first at sum_at. Bytes 01 02 03 04 give 0x0201 ^ 0x0403 = 0x0602, stored as 02 06. The
// sum must lie outside the range it covers, or storing it would change the data just folded.
void put_fold(std::string& s, uint32_t sum_at, uint32_t from, uint32_t halfwords) {
  uint16_t sum = 0;
  for (uint32_t i = 0; i < halfwords; ++i)
    sum ^= static_cast<uint16_t>(static_cast<uint8_t>(s[from + 2 * i]) | static_cast<uint8_t>(s[from + 2 * i + 1]) << 8);
  s[sum_at] = static_cast<char>(sum);
  s[sum_at + 1] = static_cast<char>(sum >> 8);
}

TEST_F(ImportedDataFileInTheGame, TheGameReadsTheImportedDataFileByteForByte) {
  constexpr GuestAddr kArea = 0x01000000;
  const std::string folder = "BASLUS-27481GM3";
  std::string data = pattern(game::card_file::kBytes, 9);
  std::memset(&data[0], 0, 32);
  // Written as a little-endian word, 03 00 00 00. It has to precede the fold below, which starts
  // at this same offset.
  for (uint32_t i = 0; i < 4; ++i) data[game::card_file::kSystem + i] = i == 0 ? 3 : 0;  // system_tag 3
  put_fold(data, game::card_file::kSystemChecksum, game::card_file::kSystem, game::card_file::kSystemSumHalfwords);
  // Each slot has its own sum, in a table of halfwords: the sum of slot k sits 2 * k bytes after
  // the first.
  for (uint32_t k = 0; k < game::card_file::kSlotCount; ++k)
    put_fold(data, game::card_file::kSlotChecksum + 2 * k, game::card_file::slot(k), game::card_file::kSlotSumHalfwords);
  const test::CardSaveSpec save = {folder, test::card_time(2006, 1, 2, 3, 4, 5),
                                   {{"icon.sys", test::icon_sys("Gravenmoor 3", 64)}, {folder, data}}};
  test::Ps2CardBuilder card(2048);  // 2 MB: room for the 536,864 bytes
  card.build({save});
  const std::string image = dir.write("Mcd001.ps2", card.image(false));
  launcher::SaveSource source;
  char message[400] = {};
  ASSERT_TRUE(launcher::load_save_source(&source, test::wide(image).c_str(), message, sizeof message)) << message;
  const fs::path install = dir.path() / "Game";
  ASSERT_TRUE(launcher::import_save(&source, 0, test::wide((install / "memcard").string()).c_str(),
                                    test::wide((install / "UserData" / "SaveBackups").string()).c_str(),
                                    test::wide((install / "UserData" / "ImportedSaves").string()).c_str(), message,
                                    sizeof message))
      << message;
  launcher::close_file(&source.open_file);
  std::free(source.saves);
  std::free(source.files);

  memcard_set_root_for_tests((install / "memcard").string());
  memcard_reset_for_tests();
  // The folder and the data file inside it bear the same name, so the file's path in this format
  // is /BASLUS-27481GM3/BASLUS-27481GM3.
  test::put_guest_string(game::card_file::kSaveFolderName, folder);
  test::put_guest_string(game::card_file::kPathFormat, "/%s/%s");
  game::mcSlot_ID = 0;
  game::alloc_flag = 1;
  // The buffer and master pointers both name the start of the area. The header and slot pointers
  // use the same offsets that built the file, so each points at its own part once the file is read
  // to kArea.
  game::mc_data_buff = kArea;
  game::mc_master = kArea;
  game::mc_header = kArea + game::card_file::kSystem;
  for (uint32_t k = 0; k < game::card_file::kSlotCount; ++k) game::mc_databuff.set(k, kArea + game::card_file::slot(k));
  call_game(&ctx, game::mc_load_new);
  EXPECT_EQ(ctx.v0(), 0u);
  // Covers the whole file, checksums included, so a shifted or shortened read fails here even if
  // mc_load_new returned 0.
  EXPECT_TRUE(test::guest_bytes(kArea, game::card_file::kBytes) == data);
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(game::mc_broke_data.get(i), 0) << i;
}

}  // namespace
}  // namespace gm3
