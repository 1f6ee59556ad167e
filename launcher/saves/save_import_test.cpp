#include "launcher/saves/save_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "launcher/app/file_ops.h"
#include "launcher/install/install.h"
#include "launcher/install/verify.h"
#include "tests/support/folder_link.h"
#include "tests/support/killed_child.h"
#include "tests/support/launcher_power_cut.h"
#include "tests/support/ps2_saves.h"
#include "tests/support/save_source_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

namespace fs = std::filesystem;
using test::card_time;
using test::CardSaveSpec;
using test::icon_sys;
using test::wide;

std::vector<std::string> file_names(const SaveSource& source, uint64_t save) {
  std::vector<std::string> names;
  for (uint64_t i = 0; i < source.saves[save].file_count; ++i)
    names.push_back(source.files[source.saves[save].first_file + i].name);
  return names;
}

CardSaveSpec our_save() {
  return {"BASLUS-27481GM3", card_time(2005, 10, 31, 23, 5, 1),
          {{"icon.sys", icon_sys("Gravenmoor 3", 64)}, {"GM3DATA", test::byte_pattern(5000, 1)}, {"gm3.ico", test::byte_pattern(2048, 2)}}};
}

// ---- .psu ----

TEST(Psu, ReadsTheSaveItsFilesAndTheirData) {
  CardSaveSpec save = our_save();
  save.files.push_back({"..", "skipped but counted"});
  save.files.push_back({"LAST", test::byte_pattern(10, 3)});
  test::TempDir dir;
  test::LoadedSource l;
  l.load(dir.write("export.PSU", test::psu(save)));  // the suffix in upper case
  ASSERT_TRUE(l.ok) << l.error;
  EXPECT_EQ(l.source.kind, 3);
  ASSERT_EQ(l.source.save_count, 1u);
  const SaveRecord& s = l.source.saves[0];
  EXPECT_STREQ(s.folder_name, "BASLUS-27481GM3");
  EXPECT_STREQ(s.title, "Gravenmoor 3");
  EXPECT_EQ(s.status, kThisRelease);
  EXPECT_EQ(0, std::memcmp(s.time_stamp, save.time.data(), 8));
  EXPECT_EQ(file_names(l.source, 0), (std::vector<std::string>{"icon.sys", "GM3DATA", "gm3.ico", "LAST"}));
  EXPECT_EQ(s.total_bytes, 964u + 5000 + 2048 + 10);
  EXPECT_TRUE(l.file(0, 1) == save.files[1].data);
  EXPECT_TRUE(l.file(0, 3) == save.files[4].data);
}

TEST(Psu, DamagedAndEdgeFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;      // null: loads
    uint64_t files = 0;     // when it loads
  };
  const CardSaveSpec save = our_save();
  const std::string whole = test::psu(save);
  CardSaveSpec no_files{"BASLUS-27481GM3", {}, {}};
  std::string not_folder = whole;
  not_folder[0] = static_cast<char>(test::kCardFileMode & 0xFF);
  not_folder[1] = static_cast<char>(test::kCardFileMode >> 8);
  const Case cases[] = {
      {"dot entries only, 1536 bytes", test::psu(no_files), nullptr, 0},
      {"header count 0", test::psu(no_files, 0), nullptr, 0},
      {"last file cut short", whole.substr(0, whole.size() - 1024 - 100), "This .psu file is incomplete."},
      {"more entries than the file", test::psu(save, 9), "This .psu file is incomplete."},
      {"too short", test::psu(no_files).substr(0, 1535), "This .psu file is not a valid exported save."},
      {"header not a folder", not_folder, "This .psu file is not a valid exported save."},
      {"name with a separator", test::psu({"BASLUS-27481/GM3", {}, {}}), "This .psu file has an invalid save name."},
      {"name ..", test::psu({"..", {}, {}}), "This .psu file has an invalid save name."},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "dot entries only, 1536 bytes") {
      EXPECT_EQ(c.bytes.size(), 1536u);
    }
    test::LoadedSource l;
    l.load(dir.write("save.psu", c.bytes));
    if (c.error) {
      EXPECT_FALSE(l.ok);
      EXPECT_EQ(l.error, c.error);
      EXPECT_FALSE(l.source.open_file.is_open());
    } else {
      ASSERT_TRUE(l.ok) << l.error;
      ASSERT_EQ(l.source.save_count, 1u);
      EXPECT_EQ(l.source.saves[0].file_count, c.files);
    }
  }
}

// ---- which reader a path gets ----

TEST(LoadSaveSource, TheReaderByTheNameAndTheRefusedFormats) {
  test::TempDir dir;
  const std::string psu_bytes = test::psu(our_save());
  test::Ps2CardBuilder card;
  card.build({our_save()});
  const std::string card_bytes = card.image();
  const char* kMax =
      "This save format (.max/.cbs/.sps/.xps) is not supported yet. Export the save as .psu with a memory card "
      "manager, or import the whole PCSX2 memory card (.ps2) instead.";
  const char* kState =
      "This is an emulator save state, not a memory card save. Save states cannot be converted; use the PCSX2 memory "
      "card file (Mcd001.ps2) instead.";
  struct Case {
    const char* file;
    const std::string* bytes;
    const char* error;
    int32_t kind;
  };
  const Case cases[] = {
      {"Mcd001.ps2", &card_bytes, nullptr, 1},
      {"card.MCD", &card_bytes, nullptr, 1},
      {"card.bin", &card_bytes, nullptr, 1},
      {"anything.dat", &card_bytes, nullptr, 1},
      {"save.psu", &psu_bytes, nullptr, 3},
      {"SAVE.PSU", &psu_bytes, nullptr, 3},
      {".psu", &psu_bytes, "This file is not a PlayStation 2 memory card image.", 1},  // under 5 characters: a card
      {"save.MAX", &psu_bytes, kMax, 0},
      {"save.cbs", &psu_bytes, kMax, 0},
      {"save.sps", &psu_bytes, kMax, 0},
      {"save.xps", &psu_bytes, kMax, 0},
      {"game.p2s", &psu_bytes, kState, 0},
      {"game.SState", &psu_bytes, kState, 0},
      {"save.ps2", &psu_bytes, "This file is not a PlayStation 2 memory card image.", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    test::LoadedSource l;
    l.load(dir.write(c.file, *c.bytes));
    EXPECT_EQ(l.ok, c.error == nullptr) << l.error;
    if (c.error) {
      EXPECT_EQ(l.error, c.error);
    }
    EXPECT_EQ(l.source.kind, c.kind);
  }
  test::LoadedSource missing;
  missing.load((dir.path() / "missing.ps2").string());
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, "The file could not be opened.");
}

// ---- folder cards ----

struct FolderCard : ::testing::Test {
  test::TempDir dir;
  fs::path card = dir.path() / "Mcd001.ps2";
  CardSaveSpec ours = our_save();
  FolderCard() {
    dir.write("Mcd001.ps2/_pcsx2_superblock", "marker");
    for (const auto& f : ours.files) dir.write("Mcd001.ps2/BASLUS-27481GM3/" + f.name, f.data);
    dir.write("Mcd001.ps2/BASLUS-20002TOWN/TOWN", "town data");
    dir.write("Mcd001.ps2/_pcsx2_index/x", "index");
    dir.write("Mcd001.ps2/" + std::string(33, 'L') + "/DATA", "long name");
    dir.write("Mcd001.ps2/BASLUS-27481EMPTY/" + std::string(33, 'F'), "only a long file name");
    fs::create_directories(card / "BASLUS-27481NONE");
    dir.write("Mcd001.ps2/loose.bin", "a file beside the saves");
  }
};

TEST_F(FolderCard, TheMarkerChosenLoadsEverySaveFolder) {
  test::LoadedSource l;
  l.load((card / "_pcsx2_superblock").string());
  ASSERT_TRUE(l.ok) << l.error;
  EXPECT_EQ(l.source.kind, 2);
  std::map<std::string, std::vector<std::string>> saves;
  for (uint64_t i = 0; i < l.source.save_count; ++i) {
    auto names = file_names(l.source, i);
    std::sort(names.begin(), names.end());
    saves[l.source.saves[i].folder_name] = names;
  }
  EXPECT_EQ(saves, (std::map<std::string, std::vector<std::string>>{
                       {"BASLUS-27481GM3", {"GM3DATA", "gm3.ico", "icon.sys"}}, {"BASLUS-20002TOWN", {"TOWN"}}}));
  for (uint64_t i = 0; i < l.source.save_count; ++i) {
    const SaveRecord& s = l.source.saves[i];
    if (std::string(s.folder_name) != "BASLUS-27481GM3") continue;
    EXPECT_STREQ(s.title, "Gravenmoor 3");
    EXPECT_EQ(s.status, kThisRelease);
    EXPECT_EQ(s.total_bytes, 964u + 5000 + 2048);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.time_stamp), 8), std::string(8, '\0'));
    for (uint64_t f = 0; f < s.file_count; ++f) {
      const std::string name = l.source.files[s.first_file + f].name;
      EXPECT_TRUE(l.file(i, f) == test::read_file((card / "BASLUS-27481GM3" / name).string())) << name;
    }
  }
}

TEST_F(FolderCard, OneSavesIconSysChosenLoadsOnlyThatSave) {
  test::LoadedSource l;
  l.load((card / "BASLUS-27481GM3" / "ICON.SYS").string());  // the name folded
  ASSERT_TRUE(l.ok) << l.error;
  ASSERT_EQ(l.source.save_count, 1u);
  EXPECT_STREQ(l.source.saves[0].folder_name, "BASLUS-27481GM3");
  EXPECT_STREQ(l.source.saves[0].title, "Gravenmoor 3");
  ASSERT_EQ(l.source.saves[0].file_count, 3u);
  for (uint64_t f = 0; f < 3; ++f) {
    const std::string name = l.source.files[f].name;
    EXPECT_TRUE(l.file(0, f) == test::read_file((card / "BASLUS-27481GM3" / name).string())) << name;
  }
}

TEST_F(FolderCard, AFolderWithoutSavesIsReported) {
  fs::create_directories(dir.path() / "empty" / "_pcsx2_only");
  dir.write("empty/_pcsx2_superblock", "");
  test::LoadedSource l;
  l.load((dir.path() / "empty").string());
  EXPECT_FALSE(l.ok);
  EXPECT_EQ(l.error, "No PlayStation 2 saves were found in this folder.");
}

// ---- the import ----

bool fixed_time(std::tm* out) {
  *out = std::tm{};
  out->tm_year = 2024 - 1900;
  out->tm_mon = 0;
  out->tm_mday = 31;
  out->tm_hour = 23;
  out->tm_min = 59;
  out->tm_sec = 59;
  return true;
}

struct Import : ::testing::Test {
  test::TempDir dir;
  fs::path install = dir.path() / "Game";
  fs::path memcard = install / "memcard", backups = install / "UserData" / "SaveBackups",
           archive = install / "UserData" / "ImportedSaves";
  CardSaveSpec ours = our_save();
  test::LoadedSource l;
  Import() {
    set_import_clock_for_tests(&fixed_time);
    test::Ps2CardBuilder card;
    card.build({{"BESLES-55123GM3", {}, {{"icon.sys", icon_sys("Gravenmoor", 64)}}}, ours,
                {"BASLUS-20002TOWN", {}, {{"TOWN", "x"}}}});
    l.load(dir.write("Mcd001.ps2", card.image(true)));
  }
  ~Import() override {
    set_import_clock_for_tests(nullptr);
    set_file_test_hooks({});
  }
  // A card image of the one save, written as `file` and loaded into `from`, every file listed.
  void load_one_save(const CardSaveSpec& save, const std::string& file, test::LoadedSource* from) {
    test::Ps2CardBuilder card;
    card.build({save});
    from->load(dir.write(file, card.image(true)));
    ASSERT_TRUE(from->ok) << from->error;
    ASSERT_EQ(from->source.saves[0].file_count, save.files.size());
  }
  bool run(uint64_t index, std::string* message) { return run(l, index, message); }
  bool run(test::LoadedSource& from, uint64_t index, std::string* message) {
    return import_save(&from.source, index, wide(memcard.string()).c_str(), wide(backups.string()).c_str(),
                       wide(archive.string()).c_str(), message);
  }
  // name -> bytes of the files of a folder.
  static std::map<std::string, std::string> files_of(const fs::path& folder) {
    std::map<std::string, std::string> out;
    if (!fs::is_directory(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename().string()] = test::read_file(e.path().string());
    return out;
  }
  std::map<std::string, std::string> expected() const {
    std::map<std::string, std::string> out;
    for (const auto& f : ours.files) out[f.name] = f.data;
    return out;
  }
  std::vector<std::string> memcard_entries() const {
    std::vector<std::string> names;
    if (!fs::is_directory(memcard)) return names;
    for (const auto& e : fs::directory_iterator(memcard)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Import, ANewSaveGoesInPlaceAndIsArchived) {
  ASSERT_TRUE(l.ok) << l.error;
  std::string message;
  ASSERT_TRUE(run(1, &message)) << message;
  EXPECT_EQ(message, "Imported BASLUS-27481GM3 (3 files). Load it from the game's Load menu.");
  EXPECT_EQ(files_of(memcard / "BASLUS-27481GM3"), expected());
  EXPECT_EQ(memcard_entries(), (std::vector<std::string>{"BASLUS-27481GM3"}));  // no staging folder left
  EXPECT_FALSE(fs::exists(backups));
  EXPECT_EQ(files_of(archive / "20240131_235959_BASLUS-27481GM3"), expected());
}

TEST_F(Import, AReplacedSaveIsBackedUpFirst) {
  dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
  // A staging folder left by an earlier attempt goes too.
  dir.write("Game/memcard/.import_BASLUS-27481GM3/STALE", "stale");
  std::string message;
  ASSERT_TRUE(run(1, &message)) << message;
  EXPECT_EQ(message,
            "Imported BASLUS-27481GM3 (3 files). Your previous save was backed up. Load it from the game's Load menu.");
  EXPECT_EQ(files_of(memcard / "BASLUS-27481GM3"), expected());
  EXPECT_EQ(files_of(backups / "20240131_235959_BASLUS-27481GM3"),
            (std::map<std::string, std::string>{{"OLDSAVE", "old"}}));
  EXPECT_EQ(memcard_entries(), (std::vector<std::string>{"BASLUS-27481GM3"}));
}

// An import's journal found empty (a drive that lost what it had written) while the old save
// waits in the backups with its slot empty and the new one is staged: the journal stays, and
// the status, the next import and the start name where the save is and the staged copy; an
// empty journal with nothing of an import there (a backup whose slot holds a save) just goes.
TEST_F(Import, AnEmptyJournalWithTheSlotEmptySaysWhereTheSaveIs) {
  dir.write("Game/UserData/SaveBackups/20240131_235958_BASLUS-27481GM3/OLDSAVE", "old");
  dir.write("Game/memcard/.import_BASLUS-27481GM3/NEWSAVE", "new");
  dir.write("Game/gm3_import.journal", "");
  EXPECT_EQ(recover_interrupted_import(wide(install.string()).c_str()), Recovery::kUnreadable);
  EXPECT_TRUE(fs::exists(install / "gm3_import.journal"));
  EXPECT_EQ(test::read_file((backups / "20240131_235958_BASLUS-27481GM3" / "OLDSAVE").string()), "old");
  InstallStatus status;
  detect_install_status(wide(install.string()).c_str(), u"", u"", &status, false);
  EXPECT_EQ(status.part_way, 1);
  for (const char* named : {"UserData/SaveBackups/20240131_235958_BASLUS-27481GM3", "memcard/.import_BASLUS-27481GM3"})
    EXPECT_NE(status.message.find(named), std::string::npos) << named << ": " << status.message;
  std::string message;
  EXPECT_FALSE(run(1, &message));
  EXPECT_NE(message.find("UserData/SaveBackups/20240131_235958_BASLUS-27481GM3"), std::string::npos) << message;
  EXPECT_EQ(test::read_file((backups / "20240131_235958_BASLUS-27481GM3" / "OLDSAVE").string()), "old");
  // The user puts the save back and removes the staged copy: the empty journal names nothing
  // there and goes.
  fs::rename(backups / "20240131_235958_BASLUS-27481GM3", memcard / "BASLUS-27481GM3");
  fs::remove_all(memcard / ".import_BASLUS-27481GM3");
  dir.write("Game/UserData/SaveBackups/20240101_000000_BASLUS-27481GM3/OLDER", "older");
  EXPECT_EQ(recover_interrupted_import(wide(install.string()).c_str()), Recovery::kDiscarded);
  EXPECT_FALSE(fs::exists(install / "gm3_import.journal"));
}

TEST_F(Import, ABackupOfTheSameStampAlreadyThereChangesNothing) {
  dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
  dir.write("Game/UserData/SaveBackups/20240131_235959_BASLUS-27481GM3/EARLIER", "earlier");
  std::string message;
  EXPECT_FALSE(run(1, &message));
  EXPECT_EQ(message, "Your existing save could not be backed up, so nothing was changed. Close the game and try again.");
  EXPECT_EQ(files_of(memcard / "BASLUS-27481GM3"), (std::map<std::string, std::string>{{"OLDSAVE", "old"}}));
  EXPECT_EQ(files_of(backups / "20240131_235959_BASLUS-27481GM3"),
            (std::map<std::string, std::string>{{"EARLIER", "earlier"}}));
  EXPECT_EQ(memcard_entries(), (std::vector<std::string>{"BASLUS-27481GM3"}));
  EXPECT_FALSE(fs::exists(archive));
}

TEST_F(Import, AStagedFileThatReadsBackWrongStopsBeforeTheOldSaveIsTouched) {
  dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
  FileTestHooks hooks;
  hooks.after_read = [](const char16_t* path, uint8_t* data, size_t n, void*) {
    if (test::narrow(path).find(".import_") != std::string::npos && test::narrow(path).find("GM3DATA") != std::string::npos &&
        n > 0)
      data[n / 2] ^= 0x40;  // a failing drive
  };
  set_file_test_hooks(hooks);
  std::string message;
  EXPECT_FALSE(run(1, &message));
  EXPECT_EQ(message, "The imported copy did not verify. Nothing was changed.");
  EXPECT_EQ(files_of(memcard / "BASLUS-27481GM3"), (std::map<std::string, std::string>{{"OLDSAVE", "old"}}));
  EXPECT_EQ(memcard_entries(), (std::vector<std::string>{"BASLUS-27481GM3"}));
  EXPECT_FALSE(fs::exists(backups));
  EXPECT_FALSE(fs::exists(archive));
}

TEST_F(Import, AFailedArchiveCopyDoesNotFailTheImport) {
  dir.write("Game/UserData/ImportedSaves", "a file where the archive folder belongs");
  std::string message;
  EXPECT_TRUE(run(1, &message)) << message;
  EXPECT_EQ(files_of(memcard / "BASLUS-27481GM3"), expected());
}

TEST_F(Import, OnlyThisReleasesSavesAreImported) {
  struct Case {
    uint64_t index;
    const char* message;
  };
  const Case cases[] = {
      {0, "This Gravenmoor 3 save is from another region. Only USA (SLUS-27481) saves work with this port."},
      {2, "This save belongs to a different game."},
      {3, "No save selected."},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_FALSE(run(c.index, &message));
    EXPECT_EQ(message, c.message);
  }
  EXPECT_FALSE(fs::exists(memcard));
}

// The game's card keeps names with its temporary ending for its own unfinished writes (it
// hides them and removes its own at its start): a save holding such a name is refused at the
// import, before anything is written, whatever the letters' case.
TEST_F(Import, ASaveHoldingATemporaryLookingNameIsRefused) {
  for (const char* name : {"GM3DATA.0.gm3-new", "NOTES.GM3-NEW"}) {
    SCOPED_TRACE(name);
    CardSaveSpec save = our_save();
    save.files.push_back({name, "a file of the save"});
    test::LoadedSource from;
    ASSERT_NO_FATAL_FAILURE(load_one_save(save, std::string("Mcd_") + name + ".ps2", &from));
    std::string message;
    EXPECT_FALSE(run(from, 0, &message));
    EXPECT_EQ(message, std::string("This save holds a file named ") + name +
                           ", a name the game keeps for its own unfinished writes. Nothing was imported.");
    EXPECT_FALSE(fs::exists(memcard));
    EXPECT_FALSE(fs::exists(archive));
  }
}

TEST_F(Import, AnUnreadableSourceFileLeavesNoStagingFolder) {
  // The save's data chain broken after the card was listed: the copy's sentence stands.
  l.source.files[l.source.saves[1].first_file + 1].first_cluster = 0x7FFFFF;
  std::string message;
  EXPECT_FALSE(run(1, &message));
  EXPECT_EQ(message, "GM3DATA could not be read from the source (it may be damaged).");
  EXPECT_FALSE(fs::exists(memcard));  // nothing was written at all
}

std::map<std::string, std::string> old_save() { return {{"OLDSAVE", "old"}}; }
// The names and sizes in a folder, for a failure's message.
std::string names_of(const fs::path& folder) {
  std::string out;
  if (fs::is_directory(folder))
    for (const auto& e : fs::directory_iterator(folder))
      out += e.path().filename().string() + " (" + std::to_string(fs::file_size(e.path())) + ") ";
  return out;
}

// The relative clusters of a file's chain as the card builder linked them.
std::vector<uint32_t> chain_of(const test::Ps2CardBuilder& card, uint32_t first, size_t clusters) {
  std::vector<uint32_t> chain{first};
  while (chain.size() < clusters) chain.push_back(card.fat(chain.back()) & 0x7FFFFFFF);
  return chain;
}

// Windows drops a name's trailing dots and spaces and compares names without regard to case:
// each name is checked as the host will store it. A name that lands as a temporary-looking
// one, two names the host stores as one, or a name no host folder can hold refuse the save
// before anything is written; a name that only loses its trailing dots is stored without
// them, on every host alike.
TEST_F(Import, NamesAreCheckedAsTheHostWillStoreThem) {
  const std::string kTemp = ", a name the game keeps for its own unfinished writes. Nothing was imported.";
  const std::string kOneName = ", which this computer stores under one name, so one would replace the other. Nothing was imported.";
  const struct {
    const char* what;
    std::string folder;
    std::vector<test::CardFileSpec> extra;  // beside icon.sys, GM3DATA and gm3.ico
    std::string message;                    // empty: imported
    std::map<std::string, std::string> stored = {};
  } cases[] = {
      {"a trailing dot makes a temporary name", "BASLUS-27481GM3", {{"GM3DATA.0.gm3-new.", "x"}},
       "This save holds a file named GM3DATA.0.gm3-new. (stored as GM3DATA.0.gm3-new)" + kTemp},
      {"trailing spaces and dots", "BASLUS-27481GM3", {{"NOTES.GM3-NEW .", "x"}},
       "This save holds a file named NOTES.GM3-NEW . (stored as NOTES.GM3-NEW)" + kTemp},
      {"the folder's name", "BASLUS-27481GM3.gm3-new ", {},
       "The save's folder name BASLUS-27481GM3.gm3-new  (stored as BASLUS-27481GM3.gm3-new) is one the game keeps "
       "for its own unfinished writes. Nothing was imported."},
      {"a case variant", "BASLUS-27481GM3", {{"gm3data", "x"}}, "This save holds the files GM3DATA and gm3data" + kOneName},
      {"a trailing dot", "BASLUS-27481GM3", {{"GM3DATA.", "x"}}, "This save holds the files GM3DATA and GM3DATA." + kOneName},
      {"case and a trailing space", "BASLUS-27481GM3", {{"ICON.SYS ", "x"}},
       "This save holds the files icon.sys and ICON.SYS " + kOneName},
      {"letters beyond ASCII", "BASLUS-27481GM3", {{"\xC3\x89T\xC3\x89", "x"}, {"\xC3\xA9t\xC3\xA9", "y"}},
       "This save holds the files \xC3\x89T\xC3\x89 and \xC3\xA9t\xC3\xA9" + kOneName},
      {"a device name", "BASLUS-27481GM3", {{"nul.dat", "x"}},
       "This save holds a file named nul.dat, a name that cannot be stored on this computer. Nothing was imported."},
      {"nothing but dots and spaces", "BASLUS-27481GM3", {{". .", "x"}},
       "This save holds a file named . ., a name that cannot be stored on this computer. Nothing was imported."},
      {"a trailing dot alone", "BASLUS-27481GM3.", {{"NOTES. ", "notes"}}, "",
       {{"NOTES", "notes"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CardSaveSpec save = our_save();
    save.name = c.folder;
    for (const auto& f : c.extra) save.files.push_back(f);
    test::LoadedSource from;
    ASSERT_NO_FATAL_FAILURE(load_one_save(save, "names.ps2", &from));
    std::string message;
    const bool ok = run(from, 0, &message);
    if (c.message.empty()) {
      EXPECT_TRUE(ok) << message;
      EXPECT_EQ(message, "Imported BASLUS-27481GM3 (4 files). Load it from the game's Load menu.");
      std::map<std::string, std::string> want = expected();
      want.insert(c.stored.begin(), c.stored.end());
      EXPECT_TRUE(files_of(memcard / "BASLUS-27481GM3") == want) << names_of(memcard / "BASLUS-27481GM3");
      EXPECT_EQ(memcard_entries(), (std::vector<std::string>{"BASLUS-27481GM3"}));
      fs::remove_all(memcard);
      fs::remove_all(archive);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(message, c.message);
      EXPECT_FALSE(fs::exists(memcard)) << "nothing was written";
      EXPECT_FALSE(fs::exists(archive));
    }
  }
}

// Windows' file systems compare names through each UTF-16 unit's simple capital, in every
// script of the Basic Multilingual Plane, and a letter beyond it (two units) as it is. Two files
// that differ only so are stored under one name and the save is refused before anything is
// written; names kept apart are both stored. The same rows hold on every host: on Windows the
// system compares, elsewhere the launcher's table does.
TEST_F(Import, FileNamesAreComparedAsWindowsComparesThem) {
  const struct {
    const char* what;
    const char* a;
    const char* b;
    bool one_name;
  } cases[] = {
      {"Latin Extended-B", "\u0180DATA", "\u0243DATA", true},
      {"a small letter of a pair with a title-case one, and its capital", "\u01C6UR", "\u01C4UR", true},
      {"fullwidth letters", "\uFF44\uFF41\uFF54\uFF41", "\uFF24\uFF21\uFF34\uFF21", true},
      {"Armenian", "\u0561\u0562", "\u0531\u0532", true},
      {"Latin Extended Additional", "\u1E01\u1E03", "\u1E00\u1E02", true},
      {"Greek Extended", "\u1F00\u1F10", "\u1F08\u1F18", true},
      {"Cyrillic Extended-B", "\uA641\uA643", "\uA640\uA642", true},
      {"Glagolitic", "\u2C30\u2C31", "\u2C00\u2C01", true},
      {"Coptic", "\u2C81\u2C83", "\u2C80\u2C82", true},
      {"Roman numerals", "\u2170\u2171", "\u2160\u2161", true},
      {"circled letters", "\u24D0\u24D1", "\u24B6\u24B7", true},
      {"a letter beyond the plane (Deseret)", "\U00010428", "\U00010400", false},
      {"sharp s and SS", "STRA\u00DFE", "STRASSE", false},
      {"the Kelvin sign and k", "\u212A", "k", false},
      {"a capital and its small letter with another accent", "\u00C9T\u00C9", "\u00E8t\u00E8", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CardSaveSpec save = our_save();
    save.files.push_back({c.a, "first"});
    save.files.push_back({c.b, "second"});
    test::LoadedSource from;
    ASSERT_NO_FATAL_FAILURE(load_one_save(save, "names.ps2", &from));
    std::string message;
    const bool ok = run(from, 0, &message);
    if (c.one_name) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(message, std::string("This save holds the files ") + c.a + " and " + c.b +
                             ", which this computer stores under one name, so one would replace the other. Nothing "
                             "was imported.");
      EXPECT_FALSE(fs::exists(memcard)) << "nothing was written";
      EXPECT_FALSE(fs::exists(archive));
    } else {
      EXPECT_TRUE(ok) << message;
      // Every file under its own name (read as UTF-8 on every host).
      std::map<std::string, std::string> stored;
      std::string listed;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(memcard / "BASLUS-27481GM3", ec)) {
        const std::u8string name = e.path().filename().u8string();
        std::ifstream in(e.path(), std::ios::binary);
        stored[std::string(name.begin(), name.end())] = std::string(std::istreambuf_iterator<char>(in), {});
        listed += std::string(name.begin(), name.end()) + " ";
      }
      std::map<std::string, std::string> want = expected();
      want[c.a] = "first";
      want[c.b] = "second";
      EXPECT_TRUE(stored == want) << listed;
      fs::remove_all(memcard);
      fs::remove_all(archive);
    }
  }
}

TEST_F(Import, ADamagedChainIsRefusedAndNothingIsWrittenOrBackedUp) {
  // GM3DATA is 5,000 bytes: five clusters of 1,024.
  struct Case {
    const char* name;
    void (*damage)(test::Ps2CardBuilder& card, const std::vector<uint32_t>& chain);
  };
  const Case cases[] = {
      {"a chain that loops back inside the file's length (first, second, first)",
       [](test::Ps2CardBuilder& c, const std::vector<uint32_t>& chain) { c.set_fat(chain[1], 0x80000000u | chain[0]); }},
      {"a chain that ends before the file's length",
       [](test::Ps2CardBuilder& c, const std::vector<uint32_t>& chain) { c.set_fat(chain[2], 0xFFFFFFFFu); }},
      {"a chain that meets a free cluster",
       [](test::Ps2CardBuilder& c, const std::vector<uint32_t>& chain) { c.set_fat(chain[3], 0x7FFFFFFFu); }},
      {"a chain that runs past the file's length into another file's clusters",
       [](test::Ps2CardBuilder& c, const std::vector<uint32_t>& chain) {
         c.set_fat(chain[4], 0x80000000u | c.file_first_cluster(1, 2));
       }},
      {"a last cluster that links back to the first",
       [](test::Ps2CardBuilder& c, const std::vector<uint32_t>& chain) { c.set_fat(chain[4], 0x80000000u | chain[0]); }},
  };
  dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    test::Ps2CardBuilder card;
    card.build({{"BESLES-55123GM3", {}, {{"icon.sys", icon_sys("Gravenmoor", 64)}}}, ours,
                {"BASLUS-20002TOWN", {}, {{"TOWN", "x"}}}});
    k.damage(card, chain_of(card, card.file_first_cluster(1, 1), 5));
    test::LoadedSource damaged;
    damaged.load(dir.write("damaged.ps2", card.image(true)));
    ASSERT_TRUE(damaged.ok) << damaged.error;  // the listing itself is whole
    std::string message;
    EXPECT_FALSE(run(damaged, 1, &message));
    EXPECT_EQ(message, "GM3DATA could not be read from the source (it may be damaged).");
    EXPECT_TRUE(files_of(memcard / "BASLUS-27481GM3") == old_save()) << names_of(memcard / "BASLUS-27481GM3");
    EXPECT_EQ(memcard_entries(), (std::vector<std::string>{"BASLUS-27481GM3"}));
    EXPECT_FALSE(fs::exists(backups));
    EXPECT_FALSE(fs::exists(archive));
  }
}

TEST_F(Import, ABackupFolderThatCannotBeMadeIsNamedAsTheCause) {
  dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
  dir.write("Game/UserData/SaveBackups", "a file where the backup folder belongs");
  std::string message;
  EXPECT_FALSE(run(1, &message));
  EXPECT_EQ(message,
            "The backup folder UserData\\SaveBackups could not be created, so your existing save was not replaced and "
            "nothing was changed. Check that the install folder can be written to.");
  EXPECT_EQ(files_of(memcard / "BASLUS-27481GM3"), (std::map<std::string, std::string>{{"OLDSAVE", "old"}}));
  EXPECT_EQ(memcard_entries(), (std::vector<std::string>{"BASLUS-27481GM3"}));
  EXPECT_FALSE(fs::exists(archive));
}

TEST_F(Import, AJournalThatCannotBeWrittenChangesNothing) {
  dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
  dir.write("Game/gm3_import.journal/in the way", "a folder where the journal goes");
  std::string message;
  EXPECT_FALSE(run(1, &message));
  EXPECT_EQ(message, "The import's list of moves (gm3_import.journal) could not be written to the install folder, so "
                     "nothing was changed. Check that the install folder can be written to.");
  EXPECT_TRUE(files_of(memcard / "BASLUS-27481GM3") == old_save());
  EXPECT_EQ(memcard_entries(), (std::vector<std::string>{"BASLUS-27481GM3"}));
  EXPECT_FALSE(fs::exists(backups));
}

// The move into place refused after the old save went to the backups (a folder put in its
// place, a drive that drops): the old save is moved back, or, when that is refused too, the
// sentence says where it is kept whole and the new one stays staged. Nothing is archived.
TEST_F(Import, AFailedMoveIntoPlaceMovesTheOldSaveBackOrSaysWhereItIs) {
  const std::string kNotBack =
      "The save could not be moved into place, and your previous save could not be put back. It is kept whole in ";
  const std::string stamped = "20240131_235959_BASLUS-27481GM3";
  const struct {
    const char* what;
    bool refuse_back;
    size_t capacity;
    std::string message;
  } cases[] = {
      {"moved back", false, 400, "The save could not be moved into place. Nothing was changed."},
      {"not moved back", true, 400,
       kNotBack + test::narrow(wide(backups.string()) + u"\\" + wide(stamped)) +
           ". The launcher finishes the import or puts your save back when it starts again once it can."},
      {"not moved back, the path longer than the sentence's room", true, kNotBack.size() + 60,
       kNotBack + "the backup folder as " + stamped + "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(install);
    dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
    FileTestHooks hooks;
    hooks.context = const_cast<bool*>(&c.refuse_back);
    hooks.refuse_move = [](const char16_t* from, const char16_t*, void* context) {
      const std::string path = test::narrow(from);
      return path.find(".import_") != std::string::npos ||
             (*static_cast<const bool*>(context) && path.find("SaveBackups") != std::string::npos);
    };
    set_file_test_hooks(hooks);
    std::vector<char> m(c.capacity, '\0');
    const bool ok = import_save(&l.source, 1, wide(memcard.string()).c_str(), wide(backups.string()).c_str(),
                                wide(archive.string()).c_str(), m.data(), m.size());
    set_file_test_hooks({});
    EXPECT_FALSE(ok);
    EXPECT_EQ(std::string(m.data()), c.message);
    if (c.refuse_back) {
      EXPECT_TRUE(files_of(backups / stamped) == old_save()) << names_of(backups / stamped);
      // The new save stays staged: the next start may as well finish the import from it.
      EXPECT_EQ(memcard_entries(), (std::vector<std::string>{".import_BASLUS-27481GM3"}));
      // An import meanwhile does not write over what is left to put back, and says what holds
      // it up (here the game holding the old save where it waits); the next start puts it back.
      hooks.held_open = [](const char16_t* path, void*) {
        return test::narrow(path).find("SaveBackups") != std::string::npos;
      };
      set_file_test_hooks(hooks);
      std::string again;
      EXPECT_FALSE(run(1, &again));
      set_file_test_hooks({});
      EXPECT_EQ(again, "Nothing was imported. An earlier save import stopped part way through its moves, and the game "
                       "cannot start until the launcher finishes or undoes them at a start once it can. Another "
                       "program holds " +
                           test::narrow(wide(install.string()) + u"\\UserData\\SaveBackups\\" + wide(stamped)) +
                           " open: close that program (is Gravenmoor 3 still running?), then start the launcher "
                           "again.");
      EXPECT_EQ(recover_interrupted_import(wide(install.string()).c_str()), Recovery::kRolledBack);
      EXPECT_TRUE(files_of(memcard / "BASLUS-27481GM3") == old_save());
      EXPECT_FALSE(fs::exists(backups / stamped));
    } else {
      EXPECT_TRUE(files_of(memcard / "BASLUS-27481GM3") == old_save()) << names_of(memcard / "BASLUS-27481GM3");
      EXPECT_EQ(memcard_entries(), (std::vector<std::string>{"BASLUS-27481GM3"}));
      EXPECT_FALSE(fs::exists(backups / stamped));
    }
    EXPECT_FALSE(fs::exists(archive));
  }
}

// The archive copy refused part way (a full drive, a write refused): the save itself is
// imported and the sentence says the copy is missing; what was written of the copy goes, or,
// when even that is refused, is named by the sentence and the status and cleared by the next
// import. An archive never looks whole when it is not.
TEST_F(Import, AnArchiveCopyThatFailsIsSaidAndLeavesNoPartOfItself) {
  static bool refuse_delete = false;
  FileTestHooks hooks;
  hooks.before_write = [](const char16_t* path, size_t, void*) {
    return test::narrow(path).find("ImportedSaves") == std::string::npos;
  };
  hooks.refuse_delete = [](const char16_t* path, void*) {
    return refuse_delete && test::narrow(path).find("ImportedSaves") != std::string::npos;
  };
  for (const bool undeletable : {false, true}) {
    SCOPED_TRACE(undeletable ? "what was written cannot be deleted either" : "what was written is deleted");
    fs::remove_all(install);
    refuse_delete = undeletable;
    set_file_test_hooks(hooks);
    std::string m;
    EXPECT_TRUE(run(1, &m));
    InstallStatus status;
    detect_install_status(wide(install.string()).c_str(), u"", u"", &status, true);
    set_file_test_hooks({});
    const std::string copy = "UserData\\ImportedSaves\\.archive_20240131_235959_BASLUS-27481GM3";
    EXPECT_EQ(m, "Imported BASLUS-27481GM3 (3 files). Load it from the game's Load menu. Its extra copy in "
                 "UserData\\ImportedSaves could not be written (the save itself is imported)" +
                     std::string(undeletable ? ", and what was written of it, " + copy +
                                                   ", could not be deleted yet: the launcher deletes it when it starts "
                                                   "again once the drive can be written to."
                                             : "."));
    EXPECT_EQ(status.left_over.find(copy) != std::string::npos, undeletable) << status.left_over;
    EXPECT_EQ(files_of(memcard / "BASLUS-27481GM3"), expected());
    EXPECT_FALSE(fs::exists(archive / "20240131_235959_BASLUS-27481GM3"));
    std::vector<std::string> left;
    if (fs::exists(archive))
      for (const auto& e : fs::directory_iterator(archive)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left.empty(), !undeletable);
    // The next import, with the drive well again, clears it and archives whole.
    EXPECT_TRUE(run(1, &m)) << m;
    left.clear();
    for (const auto& e : fs::directory_iterator(archive)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, (std::vector<std::string>{"20240131_235959_BASLUS-27481GM3"}));
    EXPECT_EQ(files_of(archive / "20240131_235959_BASLUS-27481GM3"), expected());
  }
}

// An import over an existing save killed at each of its steps in a child process: each write
// of a staged file, each write and flush of its journal, each of its two moves. The next start
// of the launcher then leaves the memory-card folder with the old save or the new one, whole,
// and no staging folder; a finished import has the old save in the backups.
TEST_F(Import, AnImportKilledAtEachStepLeavesTheOldSaveOrTheNewOneAtTheNextStart) {
  const char* kFolder = "GM3_KILLED_IMPORT_FOLDER";
  const bool parent = !std::getenv(kFolder);
  if (parent) test::set_env(kFolder, install.string().c_str());
  test::ThreadsafeDeathTests style;
  test::step_hooks().counts_write = [](const char16_t* path) {
    const std::string p = test::narrow(path);
    return p.find(".import_") != std::string::npos || p.find("gm3_import.journal") != std::string::npos;
  };
  test::step_hooks().counts_flush = [](const char16_t* path) {
    return test::narrow(path).find("gm3_import.journal") != std::string::npos;
  };
  // The import of the fixture's save (the child loads the same card) into the folder given.
  auto import_killed_at = [&](const fs::path& at, int step) {
    char m[400] = {};
    set_file_test_hooks(test::counting_file_hooks(step));
    import_save(&l.source, 1, wide((at / "memcard").string()).c_str(),
                wide((at / "UserData" / "SaveBackups").string()).c_str(),
                wide((at / "UserData" / "ImportedSaves").string()).c_str(), m, sizeof m);
    set_file_test_hooks({});
  };
  const fs::path at = test::env_or(kFolder, install.string());
  int steps = 1000;  // the child stops at its step
  if (parent) {
    dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
    import_killed_at(install, -1);
    steps = test::step_hooks().counter.steps;
    EXPECT_EQ(files_of(memcard / "BASLUS-27481GM3"), expected());
    // The journal written and flushed, three files staged, "commit", two moves, and the
    // archive copy moved to its name.
    EXPECT_EQ(steps, 10);
  }
  int finished = 0;
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE(step);
    if (parent) {
      fs::remove_all(install);
      dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
    }
    GM3_EXPECT_KILLED({
      import_killed_at(at, step);
      std::_Exit(0);
    });
    if (!parent) continue;
    EXPECT_NE(recover_interrupted_import(wide(install.string()).c_str()), Recovery::kUnreadable);
    const bool is_new = files_of(memcard / "BASLUS-27481GM3") == expected();
    finished += is_new;
    if (is_new) {
      EXPECT_TRUE(files_of(backups / "20240131_235959_BASLUS-27481GM3") == old_save());
    } else {
      EXPECT_TRUE(files_of(memcard / "BASLUS-27481GM3") == old_save()) << names_of(memcard / "BASLUS-27481GM3");
    }
    EXPECT_EQ(memcard_entries(), (std::vector<std::string>{"BASLUS-27481GM3"}));
    EXPECT_FALSE(fs::exists(install / "gm3_import.journal"));
    // Once the old save is moved to the backups, the import is finished; before, the staged
    // copy goes.
    EXPECT_EQ(is_new, step >= 8);
    // No archive is left that looks whole and is not: the next import (the backup's stamp
    // freed for it) clears what a stopped one wrote of its copy.
    fs::remove_all(backups);
    std::string m;
    EXPECT_TRUE(run(1, &m)) << m;
    for (const auto& e : fs::directory_iterator(archive))
      EXPECT_EQ(e.path().filename().string().rfind(".archive_", 0), std::string::npos) << e.path();
    EXPECT_TRUE(files_of(archive / "20240131_235959_BASLUS-27481GM3") == expected());
  }
  if (parent) {
    EXPECT_EQ(finished, steps - 8);
    test::set_env(kFolder, nullptr);
  }
}

// Cards damaged at random in their FAT and directories: each import either puts the save in place
// whole, every file exactly the bytes of its chain, or is refused with a sentence; the save that
// was there before is kept either way (in place, or moved whole to the backups).
TEST_F(Import, ARandomlyDamagedCardImportsWholeOrNotAtAllAndTheOldSaveSurvives) {
  test::Ps2CardBuilder clean(64, 2);
  clean.build({ours});
  uint32_t seed = 0x2545F491u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  int imported = 0, refused = 0;
  for (int round = 0; round < 120; ++round) {
    SCOPED_TRACE(round);
    test::Ps2CardBuilder card = clean;
    // One to four FAT entries or directory words changed: links redirected, freed or ended.
    const int changes = 1 + static_cast<int>(next() % 4);
    for (int c = 0; c < changes; ++c) {
      const uint32_t rel = next() % 24;
      switch (next() % 5) {
        case 0: card.set_fat(rel, 0x80000000u | (next() % 30)); break;
        case 1: card.set_fat(rel, 0xFFFFFFFFu); break;
        case 2: card.set_fat(rel, next()); break;
        case 3: card.put32(card.folder_entry(0, 2 + next() % 3) + 4, next() % 8000); break;   // a file's length
        default: card.put32(card.folder_entry(0, 2 + next() % 3) + 16, next() % 40); break;  // its first cluster
      }
    }
    const fs::path install_here = dir.path() / ("round" + std::to_string(round));
    memcard = install_here / "memcard";
    backups = install_here / "UserData" / "SaveBackups";
    archive = install_here / "UserData" / "ImportedSaves";
    dir.write("round" + std::to_string(round) + "/memcard/BASLUS-27481GM3/OLDSAVE", "old");
    test::LoadedSource damaged;
    damaged.load(dir.write("round.ps2", card.image(round % 2 == 1)));
    if (!damaged.ok || damaged.source.save_count == 0 || damaged.source.saves[0].status != kThisRelease) continue;
    // What each file's chain holds, read by following the card's FAT here: in use at every
    // link, no cluster twice, ending at the last cluster of the length.
    const SaveRecord& save = damaged.source.saves[0];
    std::map<std::string, std::string> chains;
    bool sound = true;
    for (uint64_t f = 0; f < save.file_count; ++f) {
      const SaveFileRecord& file = damaged.source.files[save.first_file + f];
      std::string bytes;
      std::vector<uint32_t> seen;
      uint32_t c = file.first_cluster;
      while (bytes.size() < file.size) {
        if (c >= 64 - card.allocation_offset() || std::find(seen.begin(), seen.end(), c) != seen.end()) break;
        seen.push_back(c);
        bytes += card.image().substr(card.cluster_at(card.allocation_offset() + c), 1024);
        const uint32_t link = card.fat(c);
        if (bytes.size() >= file.size) {
          if (link != 0xFFFFFFFFu) bytes.clear();
          break;
        }
        if (!(link & 0x80000000u) || link == 0xFFFFFFFFu) break;
        c = link & 0x7FFFFFFF;
      }
      if (file.size > 0 && bytes.size() < file.size) sound = false;
      bytes.resize(static_cast<size_t>(file.size));
      chains[file.name] = bytes;
    }
    std::string message;
    const bool ok = run(damaged, 0, &message);
    EXPECT_FALSE(message.empty());
    if (ok) {
      ++imported;
      EXPECT_TRUE(sound) << message;
      EXPECT_TRUE(files_of(memcard / "BASLUS-27481GM3") == chains) << message;
      EXPECT_TRUE(files_of(backups / "20240131_235959_BASLUS-27481GM3") == old_save()) << message;
    } else {
      ++refused;
      EXPECT_TRUE(files_of(memcard / "BASLUS-27481GM3") == old_save())
          << message << " / " << names_of(memcard / "BASLUS-27481GM3");
      EXPECT_FALSE(fs::exists(backups)) << message;
    }
    EXPECT_EQ(memcard_entries(), (std::vector<std::string>{"BASLUS-27481GM3"})) << message;
  }
  // Both outcomes were met.
  EXPECT_GT(imported, 0);
  EXPECT_GT(refused, 0);
}

// The drive turns read-only during an import that replaces a save: from each call of the file
// layer on (each create, write, flush, move and delete), that one and every later one refused;
// and likewise with every delete still allowed.
// The message says where the old save is, the status calls the card folder part way exactly
// when its slot is neither save, and a start on a writable drive leaves the old save in its
// slot or the new one with the old in the backups, and nothing beside them.
struct ImportReadOnlyFrom {
  static int calls, from;
  static bool deletes_too;
  static bool refused() { return calls++ >= from; }
  static FileTestHooks hooks(int at) {
    calls = 0;
    from = at;
    FileTestHooks h;
    h.before_write = [](const char16_t*, size_t, void*) { return !refused(); };
    h.before_flush = [](const char16_t*, void*) { return !refused(); };
    h.refuse_move = [](const char16_t*, const char16_t*, void*) { return refused(); };
    h.refuse_delete = [](const char16_t*, void*) { return refused() && deletes_too; };
    h.refuse_create = [](const char16_t*, void*) { return refused(); };
    return h;
  }
};
int ImportReadOnlyFrom::calls = 0, ImportReadOnlyFrom::from = -1;
bool ImportReadOnlyFrom::deletes_too = true;

TEST_F(Import, ADriveThatTurnsReadOnlyAtAnyCallLosesNoSave) {
  ASSERT_TRUE(l.ok) << l.error;
  const fs::path slot = memcard / "BASLUS-27481GM3", backup = backups / "20240131_235959_BASLUS-27481GM3";
  dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
  set_file_test_hooks(ImportReadOnlyFrom::hooks(1 << 30));
  std::string m;
  ASSERT_TRUE(run(1, &m)) << m;
  set_file_test_hooks({});
  const int calls = ImportReadOnlyFrom::calls;
  EXPECT_GT(calls, 10);
  int imported = 0, part_way = 0;
  for (int run_at = 0; run_at <= 2 * calls + 1; ++run_at) {
    const int from = run_at % (calls + 1);
    ImportReadOnlyFrom::deletes_too = run_at <= calls;
    SCOPED_TRACE(std::to_string(from) + (ImportReadOnlyFrom::deletes_too ? "" : ", deletes allowed"));
    fs::remove_all(install);
    dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
    set_file_test_hooks(ImportReadOnlyFrom::hooks(from));
    const bool ok = run(1, &m);
    const bool old_in_slot = files_of(slot) == old_save();
    const bool new_in_slot = files_of(slot) == expected() && files_of(backup) == old_save();
    if (ok) EXPECT_TRUE(new_in_slot) << m;
    if (m.find("Nothing was changed") != std::string::npos || m.find("nothing was changed") != std::string::npos)
      EXPECT_TRUE(old_in_slot) << m;
    if (m.find("kept whole in") != std::string::npos) {
      EXPECT_FALSE(fs::exists(slot)) << m;
      EXPECT_TRUE(files_of(backup) == old_save()) << m;
    }
    EXPECT_TRUE(ok || old_in_slot || m.find("kept whole in") != std::string::npos) << m;
    // Still read-only: the status.
    InstallStatus status;
    detect_install_status(wide(install.string()).c_str(), u"", u"", &status, true);
    EXPECT_EQ(status.part_way, old_in_slot || new_in_slot ? 0 : 1) << status.message;
    part_way += status.part_way;
    set_file_test_hooks({});
    // Every other run, the drive also loses every mark appended to the journal after its flush.
    const fs::path journal = install / "gm3_import.journal";
    // An import that worked and left its journal (which refuses the next import until a start
    // removes it) says so.
    if (ok && fs::exists(journal)) EXPECT_NE(m.find("could not be deleted yet"), std::string::npos) << m;
    if (run_at % 2 == 1 && fs::exists(journal)) {
      const std::string text = test::read_file(journal.string());
      const size_t end = text.rfind("\nend=");
      if (end != std::string::npos) dir.write("Game/gm3_import.journal", text.substr(0, text.find('\n', end + 1) + 1));
    }
    // Then a start on a writable drive: it does what the import said.
    const bool said_unchanged =
        m.find("Nothing was changed") != std::string::npos || m.find("nothing was changed") != std::string::npos;
    recover_interrupted_import(wide(install.string()).c_str());
    const bool is_new = files_of(slot) == expected();
    if (said_unchanged) EXPECT_FALSE(is_new) << m;
    if (ok) EXPECT_TRUE(is_new) << m;
    imported += is_new;
    if (is_new) {
      EXPECT_TRUE(files_of(backup) == old_save());
    } else {
      EXPECT_TRUE(files_of(slot) == old_save()) << names_of(slot);
      EXPECT_FALSE(fs::exists(backup));
    }
    EXPECT_EQ(memcard_entries(), (std::vector<std::string>{"BASLUS-27481GM3"}));
    EXPECT_FALSE(fs::exists(install / "gm3_import.journal"));
    if (fs::exists(archive))
      for (const auto& e : fs::directory_iterator(archive))
        EXPECT_EQ(e.path().filename().string().rfind(".archive_", 0), std::string::npos) << e.path();
  }
  ImportReadOnlyFrom::deletes_too = true;
  EXPECT_GT(imported, 0);
  EXPECT_LT(imported, 2 * calls);
  EXPECT_GT(part_way, 0);
}

// An empty journal of an earlier import (nothing of a job there) on a drive gone read-only: the
// import is refused and its message names the journal and why it stays, as the status does;
// writable again, the next import works.
TEST_F(Import, AnEmptyJournalOnADriveGoneReadOnlyIsNamed) {
  ASSERT_TRUE(l.ok) << l.error;
  dir.write("Game/gm3_import.journal", "");
  FileTestHooks hooks;
  hooks.refuse_delete = [](const char16_t*, void*) { return true; };
  hooks.refuse_create = [](const char16_t* path, void*) { return test::narrow(path).find("memcard") == std::string::npos; };
  set_file_test_hooks(hooks);
  std::string m;
  EXPECT_FALSE(run(1, &m)) << m;
  InstallStatus status;
  detect_install_status(wide(install.string()).c_str(), u"", u"", &status, true);
  set_file_test_hooks({});
  EXPECT_EQ(m.rfind("Nothing was imported. An earlier save import left a file behind: ", 0), 0u) << m;
  EXPECT_NE(m.find("gm3_import.journal could not be deleted yet"), std::string::npos) << m;
  EXPECT_NE(status.left_over.find("gm3_import.journal could not be deleted yet"), std::string::npos) << status.left_over;
  EXPECT_TRUE(run(1, &m)) << m;
  EXPECT_EQ(files_of(memcard / "BASLUS-27481GM3"), expected());
}

// The import's journal when it cannot be written: held by another program when the moves are
// to be marked (the message says so, not a full drive), or not written and not deleted either
// on a drive gone read-only (the message names it). Nothing was changed either way.
TEST_F(Import, AJournalThatCannotBeWrittenIsSaidAsWhatKeepsIt) {
  ASSERT_TRUE(l.ok) << l.error;
  const auto is_journal = [](const char16_t* path) { return test::narrow(path).find("gm3_import.journal") != std::string::npos; };
  static bool (*journal)(const char16_t*) = +is_journal;
  static int opens;
  const struct {
    const char* what;
    FileTestHooks hooks;
    const char* said;
  } cases[] = {
      {"held when the moves are marked",
       [] {
         FileTestHooks h;
         h.refuse_create = [](const char16_t* path, void*) { return journal(path) && opens++ >= 1; };
         h.held_open = [](const char16_t* path, void*) { return journal(path); };
         h.refuse_delete = [](const char16_t* path, void*) { return journal(path); };
         return h;
       }(),
       "The import could not be marked in its list of moves (gm3_import.journal): another program holds that file "
       "open, so no save was moved. Nothing was changed."},
      {"held by a program that allows deleting it when the moves are marked",
       [] {
         FileTestHooks h;
         h.held_allowing_delete = [](const char16_t* path, void*) { return journal(path) && opens++ >= 1; };
         return h;
       }(),
       "The import could not be marked in its list of moves (gm3_import.journal): another program holds that file "
       "open, so no save was moved. Nothing was changed."},
      {"not written nor deleted",
       [] {
         FileTestHooks h;
         h.before_write = [](const char16_t* path, size_t, void*) { return !journal(path); };
         h.refuse_delete = [](const char16_t* path, void*) { return journal(path); };
         return h;
       }(),
       "gm3_import.journal could not be deleted yet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(install);
    dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
    opens = 0;
    set_file_test_hooks(c.hooks);
    std::string m;
    EXPECT_FALSE(run(1, &m)) << m;
    set_file_test_hooks({});
    EXPECT_NE(m.find(c.said), std::string::npos) << m;
    EXPECT_NE(m.find("othing was changed"), std::string::npos) << m;
    EXPECT_TRUE(files_of(memcard / "BASLUS-27481GM3") == old_save());
  }
}

// A drive that says a rename was made and does not make it: an import into an empty slot and
// one over a save do not say "Imported", the message says nothing was changed, and a start
// finds the slot as the message promised (empty, or the old save) and nothing beside it.
TEST_F(Import, AMoveThatSaysItWasMadeAndWasNotIsAFailureSaidAsSuch) {
  ASSERT_TRUE(l.ok) << l.error;
  const fs::path slot = memcard / "BASLUS-27481GM3";
  for (const bool over_a_save : {false, true}) {
    SCOPED_TRACE(over_a_save ? "over a save" : "into an empty slot");
    fs::remove_all(install);
    if (over_a_save) dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
    FileTestHooks hooks;
    hooks.pretend_move = [](const char16_t* from, const char16_t*, void*) {
      return test::narrow(from).find(".import_") != std::string::npos;
    };
    set_file_test_hooks(hooks);
    std::string m;
    EXPECT_FALSE(run(1, &m)) << m;
    set_file_test_hooks({});
    EXPECT_EQ(m, "The save could not be moved into place. Nothing was changed.");
    recover_interrupted_import(wide(install.string()).c_str());
    if (over_a_save)
      EXPECT_TRUE(files_of(slot) == old_save()) << names_of(slot);
    else
      EXPECT_FALSE(fs::exists(slot));
    EXPECT_EQ(memcard_entries(), over_a_save ? std::vector<std::string>{"BASLUS-27481GM3"} : std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(install / "gm3_import.journal"));
    if (fs::exists(backups)) EXPECT_TRUE(fs::is_empty(backups));
  }
}

// A power cut at any change of an import over a save (the first, which makes UserData and its
// SaveBackups, and one with SaveBackups already there), each going through and each turned back
// by a refused move of the new save into its slot: every disk the cut can leave (what was
// flushed kept; what was not, lost or kept) is given two starts. Then the slot holds the old
// save or the new one with the old whole in the backups, or the status says the card folder is
// part way with the old save whole in the backups; an earlier backup is untouched; and whatever
// the import left beside the saves is named while it is there.
TEST_F(Import, APowerCutAtAnyChangeOfAnImportLosesNoSaveAndLeavesNothingUnnamed) {
  ASSERT_TRUE(l.ok) << l.error;
  const fs::path slot = memcard / "BASLUS-27481GM3", backup = backups / "20240131_235959_BASLUS-27481GM3",
                 earlier = backups / "20230101_000000_BASLUS-27481GM3";
  const struct {
    const char* what;
    bool backups_there;
    bool turned_back;
  } cases[] = {{"the first import over a save", false, false},
               {"the first import over a save, turned back", false, true},
               {"an import with SaveBackups already there", true, false},
               {"an import with SaveBackups already there, turned back", true, true}};
  test::FileCallRecord record;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(install);
    dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
    if (c.backups_there) dir.write("Game/UserData/SaveBackups/20230101_000000_BASLUS-27481GM3/OLDSAVE", "older");
    FileTestHooks hooks;
    if (c.turned_back)
      hooks.refuse_move = [](const char16_t* from, const char16_t*, void*) {
        return test::narrow(from).find(".import_") != std::string::npos;
      };
    record.start(install, hooks);
    std::string m;
    EXPECT_EQ(run(1, &m), !c.turned_back) << m;
    record.stop();
    ASSERT_GT(record.calls.size(), 10u);
    // The folder flushes the order needs are the system's own, made and told as made.
    EXPECT_GT(record.count(FileChange::kFlushFolder), 3u);
    int old_kept = 0, new_in = 0;
    record.each_disk_after_two_starts(u"", [&](const InstallStatus& status) {
      const bool is_old = files_of(slot) == old_save(), backed_up = files_of(backup) == old_save();
      const bool is_new = files_of(slot) == expected() && backed_up;
      // No save lost, and a slot that is neither save is said.
      EXPECT_TRUE(is_old || is_new || (status.part_way && backed_up))
          << names_of(slot) << " / " << names_of(backup) << ": " << status.message;
      if (!status.part_way) EXPECT_TRUE(is_old || is_new) << names_of(slot) << ": " << status.message;
      if (c.backups_there) EXPECT_TRUE(files_of(earlier) == (std::map<std::string, std::string>{{"OLDSAVE", "older"}}));
      old_kept += is_old;
      new_in += is_new;
      // What the import left is named: by its journal, which the status names.
      const bool journal = fs::exists(install / "gm3_import.journal");
      std::vector<std::string> left;
      for (const std::string& e : memcard_entries())
        if (e != "BASLUS-27481GM3") left.push_back(e);
      if (fs::is_directory(archive))
        for (const auto& e : fs::directory_iterator(archive))
          if (e.path().filename().string().rfind(".archive_", 0) == 0) left.push_back(e.path().filename().string());
      for (const std::string& name : left) {
        EXPECT_TRUE(journal) << name << " is named by no journal";
        EXPECT_TRUE(status.part_way || !status.left_over.empty()) << name << ": " << status.message;
      }
      if (journal) EXPECT_TRUE(status.part_way || !status.left_over.empty()) << "a journal the status does not name";
    });
    RecordProperty(std::string(c.what) + " disks", static_cast<int>(record.disks()));
    EXPECT_GT(old_kept, 0);
    if (!c.turned_back) EXPECT_GT(new_in, 0);
  }
}

// UserData a link to a folder elsewhere: the clean-up of partial archive copies, at a start and
// at an import, removes nothing behind it, and no archive copy is written through it.
TEST_F(Import, TheArchiveCleanUpNeverGoesThroughALinkedUserDataFolder) {
  ASSERT_TRUE(l.ok) << l.error;
  dir.write("elsewhere/ImportedSaves/.archive_20240101_000000_X/DATA", "a file behind the link");
  fs::create_directories(install);
  std::string why;
  if (!test::make_link(dir.path() / "elsewhere", install / "UserData", true, &why))
    GTEST_SKIP() << "no folder links here: " << why;
  recover_interrupted_import(wide(install.string()).c_str());
  std::string m;
  EXPECT_TRUE(run(1, &m)) << m;
  EXPECT_EQ(m, "Imported BASLUS-27481GM3 (3 files). Load it from the game's Load menu. Its extra copy in "
               "UserData\\ImportedSaves could not be written (the save itself is imported).");
  EXPECT_EQ(test::read_file((dir.path() / "elsewhere" / "ImportedSaves" / ".archive_20240101_000000_X" / "DATA").string()),
            "a file behind the link");
  EXPECT_EQ(files_of(memcard / "BASLUS-27481GM3"), expected());
}

// The memory-card folder, UserData or SaveBackups a link to a folder elsewhere, set up before
// the import: the import goes through it as through the folder, into an empty slot and over a
// save (the old one backed up behind the link), and turned back by a refused move it puts the
// old save back there; the link stays a link and no journal is left.
TEST_F(Import, ALinkTheUserSetUpIsFollowed) {
  ASSERT_TRUE(l.ok) << l.error;
  const fs::path elsewhere = dir.path() / "elsewhere";
  const fs::path slot = memcard / "BASLUS-27481GM3", backup = backups / "20240131_235959_BASLUS-27481GM3";
  for (const char* at : {"memcard", "UserData", "UserData/SaveBackups"}) {
    for (const bool over_a_save : {false, true}) {
      for (const bool turned_back : {false, true}) {
        if (turned_back && !over_a_save) continue;
        SCOPED_TRACE(std::string(at) + (over_a_save ? ", over a save" : ", into an empty slot") +
                     (turned_back ? ", turned back" : ""));
        fs::remove_all(install);
        fs::remove_all(elsewhere);
        const fs::path link = install / fs::path(at).make_preferred();
        fs::create_directories(elsewhere / "target");
        fs::create_directories(link.parent_path());
        std::string why;
        if (!test::make_link(elsewhere / "target", link, true, &why)) GTEST_SKIP() << "no folder links here: " << why;
        if (over_a_save) dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
        FileTestHooks hooks;
        if (turned_back)
          hooks.refuse_move = [](const char16_t* from, const char16_t*, void*) {
            return test::narrow(from).find(".import_") != std::string::npos;
          };
        set_file_test_hooks(hooks);
        std::string m;
        EXPECT_EQ(run(1, &m), !turned_back) << m;
        set_file_test_hooks({});
        if (!turned_back) EXPECT_EQ(m.rfind("Imported BASLUS-27481GM3 (3 files).", 0), 0u) << m;
        EXPECT_EQ(m.find("Close the game"), std::string::npos) << m;
        EXPECT_TRUE(files_of(slot) == (turned_back ? old_save() : expected())) << names_of(slot);
        if (over_a_save && !turned_back) EXPECT_TRUE(files_of(backup) == old_save()) << names_of(backup);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(memcard_entries(), std::vector<std::string>{"BASLUS-27481GM3"});
        EXPECT_FALSE(fs::exists(install / "gm3_import.journal"));
      }
    }
  }
}

// The memory-card folder, UserData or SaveBackups moved elsewhere and replaced by a link to it
// while the import runs (once the journal is written, before the moves): nothing is moved
// through the new link, the message says so (not "close the game"), and the old save and the
// backups are untouched where they now are.
TEST_F(Import, AFolderReplacedByALinkDuringTheImportIsRefusedBeforeAnyMove) {
  ASSERT_TRUE(l.ok) << l.error;
  const fs::path elsewhere = dir.path() / "elsewhere";
  static fs::path swap_from, swap_to;
  static bool swapped;
  static std::string why;
  FileTestHooks hooks;
  hooks.changed = [](FileChange change, const char16_t* path, const char16_t*, const void*, size_t, void*) {
    if (swapped || change != FileChange::kCreateFolder || test::narrow(path).find(".import_") == std::string::npos)
      return;
    swapped = true;
    fs::rename(swap_from, swap_to);
    if (!test::make_link(swap_to, swap_from, true, &why)) fs::rename(swap_to, swap_from);
  };
  for (const char* at : {"memcard", "UserData", "UserData/SaveBackups"}) {
    SCOPED_TRACE(at);
    fs::remove_all(install);
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere);
    dir.write("Game/memcard/BASLUS-27481GM3/OLDSAVE", "old");
    dir.write("Game/UserData/SaveBackups/20230101_000000_BASLUS-27481GM3/OLDSAVE", "older");
    swap_from = install / fs::path(at).make_preferred();
    swap_to = elsewhere / "moved";
    swapped = false;
    why.clear();
    set_file_test_hooks(hooks);
    std::string m;
    const bool imported = run(1, &m);
    set_file_test_hooks({});
    ASSERT_TRUE(swapped);
    if (!why.empty()) GTEST_SKIP() << "no folder links here: " << why;
    EXPECT_FALSE(imported) << m;
    EXPECT_NE(m.find("was replaced by a link while the save was imported"), std::string::npos) << m;
    EXPECT_EQ(m.find("Close the game"), std::string::npos) << m;
    EXPECT_TRUE(files_of(memcard / "BASLUS-27481GM3") == old_save()) << names_of(memcard / "BASLUS-27481GM3");
    EXPECT_TRUE(files_of(backups / "20230101_000000_BASLUS-27481GM3") ==
                (std::map<std::string, std::string>{{"OLDSAVE", "older"}}));
    EXPECT_FALSE(fs::exists(backups / "20240131_235959_BASLUS-27481GM3"));
  }
}

// The extra copy in UserData\ImportedSaves is read back where it was moved to before the import
// says it is there: a rename there that the drive says it made and did not make, or a copy that
// reads back otherwise, is said as not written (the save itself imported), and nothing of it is
// left to stand for the save.
TEST_F(Import, TheExtraCopyIsReadBackBeforeItIsCounted) {
  ASSERT_TRUE(l.ok) << l.error;
  FileTestHooks lying_move, bad_read;
  lying_move.pretend_move = [](const char16_t* from, const char16_t*, void*) {
    return test::narrow(from).find(".archive_") != std::string::npos;
  };
  bad_read.after_read = [](const char16_t* path, uint8_t* data, size_t n, void*) {
    const std::string p = test::narrow(path);
    if (n > 0 && p.find("ImportedSaves") != std::string::npos && p.find(".archive_") == std::string::npos) data[0] ^= 1;
  };
  const struct {
    const char* what;
    FileTestHooks hooks;
  } cases[] = {{"its move said made and not made", lying_move}, {"it reads back otherwise", bad_read}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(install);
    set_file_test_hooks(c.hooks);
    std::string m;
    EXPECT_TRUE(run(1, &m)) << m;
    set_file_test_hooks({});
    EXPECT_EQ(m, "Imported BASLUS-27481GM3 (3 files). Load it from the game's Load menu. Its extra copy in "
                 "UserData\\ImportedSaves could not be written (the save itself is imported).");
    EXPECT_EQ(files_of(memcard / "BASLUS-27481GM3"), expected());
    EXPECT_TRUE(!fs::exists(archive) || fs::is_empty(archive)) << names_of(archive);
  }
}

}  // namespace
}  // namespace gm3::launcher
