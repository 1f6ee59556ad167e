#include "launcher/app/file_ops.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/app/text.h"
#include "tests/support/folder_link.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

namespace fs = std::filesystem;
using test::wide;

// A launcher path below the temporary folder, written with '\' as the launcher writes them.
std::u16string under(const test::TempDir& dir, const std::string& relative) {
  std::u16string p = wide(dir.str()) + u"\\";
  for (char c : relative) p += c == '/' ? u'\\' : char16_t(c);
  return p;
}

TEST(LauncherFiles, FoldersAreCreatedWithTheirParentsAndListed) {
  test::TempDir dir;
  const std::u16string deep = under(dir, "new/deep/folder");
  EXPECT_TRUE(create_folder_path(deep.c_str()));
  EXPECT_TRUE(fs::is_directory(dir.path() / "new" / "deep" / "folder"));
  EXPECT_TRUE(is_folder(deep.c_str()));
  EXPECT_FALSE(is_file(deep.c_str()));
  EXPECT_TRUE(create_folder_path(deep.c_str()));  // already there
  EXPECT_EQ(file_size_of_path(deep.c_str()), -1);

  dir.write("new/a.bin", "12345");
  const std::u16string file = under(dir, "new/a.bin");
  EXPECT_FALSE(create_folder_path((file + u"\\sub").c_str()));  // a file in the way
  EXPECT_FALSE(create_folder_path(file.c_str()));                 // a file in the folder's own place
  EXPECT_EQ(file_size_of_path(file.c_str()), 5);
  EXPECT_TRUE(is_file(file.c_str()));

  std::vector<std::pair<std::string, bool>> seen;
  auto collect = [](const char16_t* name, bool folder, void* context) {
    static_cast<std::vector<std::pair<std::string, bool>>*>(context)->push_back({test::narrow(name), folder});
  };
  EXPECT_TRUE(for_each_in_folder(under(dir, "new").c_str(), collect, &seen));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"a.bin", false}, {"deep", true}}));
  EXPECT_FALSE(for_each_in_folder(under(dir, "missing").c_str(), collect, &seen));
}

// A folder's entries are flushed by the system itself (on Windows the folder opened with backup
// semantics), and the layer tells its hooks of a flush only when the system made it: a new
// folder's flush into its parent, a flush asked of a folder; none of a folder that is not there.
TEST(LauncherFiles, AFolderFlushIsTheSystemsAndToldOnlyWhenMade) {
  test::TempDir dir;
  static std::vector<std::string> flushed;
  flushed.clear();
  FileTestHooks hooks;
  hooks.changed = [](FileChange change, const char16_t* path, const char16_t*, const void*, size_t, void*) {
    if (change == FileChange::kFlushFolder) flushed.push_back(test::narrow(path));
  };
  set_file_test_hooks(hooks);
  const std::u16string made = under(dir, "a/b");
  ASSERT_TRUE(create_folder_path(made.c_str()));
  EXPECT_TRUE(flush_folder(made.c_str()));
  EXPECT_FALSE(flush_folder(under(dir, "missing").c_str()));
  EXPECT_FALSE(flush_folder(u""));
  set_file_test_hooks({});
  // a flushed into the base, b into a, then b asked for: nothing of the missing folder.
  ASSERT_EQ(flushed.size(), 3u);
  EXPECT_EQ(flushed[0], test::narrow(wide(dir.str()).c_str()));
  EXPECT_EQ(flushed[1], test::narrow(under(dir, "a").c_str()));
  EXPECT_EQ(flushed[2], test::narrow(made.c_str()));
}

// A file another program holds open while allowing it to be deleted (as indexers and backup
// tools do): it can be moved, but not opened to write at its end, and the checks say it is held,
// not that its drive is read-only. A file nobody holds can be written.
TEST(LauncherFiles, AFileHeldWithDeleteSharingIsSaidHeld) {
  test::TempDir dir;
  const std::u16string path = wide(dir.write("held.journal", "gm3"));
  EXPECT_EQ(check_can_write(path.c_str()), MoveCheck::kCanMove);
  EXPECT_EQ(check_can_change(path.c_str()), MoveCheck::kCanMove);
  FileSlot slot;
  ASSERT_TRUE(open_for_append(&slot, path.c_str()));
  close_file(&slot);
#ifdef _WIN32
  // The holder, through the system itself.
  const HANDLE holder = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
#else
  // No program locks a file here: the hooks stand in for the holder.
  FileTestHooks hooks;
  hooks.held_allowing_delete = [](const char16_t* p, void*) { return test::narrow(p).find("held.journal") != std::string::npos; };
  set_file_test_hooks(hooks);
#endif
  EXPECT_EQ(check_can_move(path.c_str()), MoveCheck::kCanMove);
  EXPECT_EQ(check_can_write(path.c_str()), MoveCheck::kInUse);
  EXPECT_EQ(check_can_change(path.c_str()), MoveCheck::kInUse);
  EXPECT_FALSE(open_for_append(&slot, path.c_str()));
#ifdef _WIN32
  CloseHandle(holder);
#else
  set_file_test_hooks({});
#endif
  EXPECT_EQ(check_can_change(path.c_str()), MoveCheck::kCanMove);
}

TEST(LauncherFiles, ReadsAndWritesWholeAndReportsTheirEnds) {
  test::TempDir dir;
  const std::u16string path = under(dir, "data.bin");
  FileSlot slot;
  ASSERT_TRUE(create_for_write(&slot, path.c_str()));
  EXPECT_TRUE(write_all(&slot, "", 0));  // nothing to write is success
  EXPECT_TRUE(write_all(&slot, "abcdefgh", 8));
  close_file(&slot);
  EXPECT_FALSE(slot.is_open());

  ASSERT_TRUE(open_for_read(&slot, path.c_str()));
  EXPECT_EQ(file_size_of_handle(&slot), 8);
  char buffer[16] = {};
  EXPECT_TRUE(seek_to(&slot, 3));
  EXPECT_EQ(read_all(&slot, buffer, 16), 5u);  // stops at the end
  EXPECT_EQ(std::string(buffer, 5), "defgh");
  EXPECT_EQ(read_all(&slot, buffer, 4), 0u);  // at the end
  // Opening again closes what the slot held; a failed open leaves it empty.
  EXPECT_FALSE(open_for_read(&slot, under(dir, "missing.bin").c_str()));
  EXPECT_FALSE(slot.is_open());
  EXPECT_EQ(file_size_of_handle(&slot), -1);
  EXPECT_FALSE(open_for_read(&slot, wide(dir.str()).c_str()));  // a folder is no file
  close_file(&slot);
}

TEST(LauncherFiles, MovesReplaceOnlyWhenAsked) {
  test::TempDir dir;
  dir.write("from.txt", "new");
  dir.write("to.txt", "old");
  const std::u16string from = under(dir, "from.txt"), to = under(dir, "to.txt");
  EXPECT_FALSE(move_no_replace(from.c_str(), to.c_str()));
  EXPECT_EQ(test::read_file((dir.path() / "to.txt").string()), "old");
  EXPECT_TRUE(is_file(from.c_str()));
  EXPECT_TRUE(move_replace(from.c_str(), to.c_str()));
  EXPECT_EQ(test::read_file((dir.path() / "to.txt").string()), "new");
  EXPECT_FALSE(is_file(from.c_str()));

  // Folders move without replacing too.
  dir.write("staged/save.bin", "s");
  EXPECT_TRUE(move_no_replace(under(dir, "staged").c_str(), under(dir, "placed").c_str()));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "placed" / "save.bin"));
  dir.write("other/x", "x");
  EXPECT_FALSE(move_no_replace(under(dir, "other").c_str(), under(dir, "placed").c_str()));
  EXPECT_TRUE(delete_file(to.c_str()));
  EXPECT_FALSE(delete_file(to.c_str()));
}

TEST(LauncherFiles, FolderTreeGoesWithReadOnlyFiles) {
  test::TempDir dir;
  dir.write("tree/a.txt", "a");
  dir.write("tree/sub/deeper/b.txt", "b");
  const fs::path locked = dir.path() / "tree" / "sub" / "locked.txt";
  dir.write("tree/sub/locked.txt", "c");
  fs::permissions(locked, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_TRUE(remove_folder_tree(under(dir, "tree").c_str()));
  EXPECT_FALSE(fs::exists(dir.path() / "tree"));
  EXPECT_FALSE(remove_folder_tree(under(dir, "tree").c_str()));
}

// A link (a junction on Windows) given as the folder, or met inside it, is removed itself:
// what it points at, inside the tree's folder or outside it, stays whole.
TEST(LauncherFiles, AFolderTreeRemoveNeverGoesThroughALink) {
  test::TempDir dir;
  dir.write("user/precious/kept.txt", "the user's");
  dir.write("user/file.txt", "the user's file");
  dir.write("tree/a.txt", "a");
  std::string why;
  if (!test::make_link(dir.path() / "user" / "precious", dir.path() / "tree" / "folder link", true, &why) ||
      !test::make_link(dir.path() / "user" / "file.txt", dir.path() / "tree" / "file link", false, &why) ||
      !test::make_link(dir.path() / "user", dir.path() / "given link", true, &why))
    GTEST_SKIP() << "no links here: " << why;
  EXPECT_TRUE(remove_folder_tree(under(dir, "given link").c_str()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "given link")));
  EXPECT_TRUE(remove_folder_tree(under(dir, "tree").c_str()));
  EXPECT_FALSE(fs::exists(dir.path() / "tree"));
  EXPECT_EQ(test::read_file((dir.path() / "user" / "precious" / "kept.txt").string()), "the user's");
  EXPECT_EQ(test::read_file((dir.path() / "user" / "file.txt").string()), "the user's file");
}

// A delete refused (the test hook standing for a held file or a drive gone read-only): the
// file and the folders above it stay, and the tree is not called removed.
TEST(LauncherFiles, ARefusedDeleteLeavesTheFileAndSaysSo) {
  test::TempDir dir;
  dir.write("tree/sub/held.txt", "held");
  dir.write("tree/other.txt", "other");
  FileTestHooks hooks;
  hooks.refuse_delete = [](const char16_t* path, void*) { return test::narrow(path).find("held.txt") != std::string::npos; };
  set_file_test_hooks(hooks);
  EXPECT_FALSE(remove_file(under(dir, "tree/sub/held.txt").c_str()));
  EXPECT_FALSE(remove_folder_tree(under(dir, "tree").c_str()));
  set_file_test_hooks({});
  EXPECT_EQ(test::read_file((dir.path() / "tree" / "sub" / "held.txt").string()), "held");
  EXPECT_FALSE(fs::exists(dir.path() / "tree" / "other.txt"));
  EXPECT_TRUE(remove_folder_tree(under(dir, "tree").c_str()));
  EXPECT_FALSE(fs::exists(dir.path() / "tree"));
}

// A delete the system refuses is remembered with the system's own words until a delete of that
// path works; a refusal of the test layer has no words of the system.
TEST(LauncherFiles, ADeleteTheSystemRefusedKeepsItsWords) {
  test::TempDir dir;
  const std::u16string path = under(dir, "full/file.txt");
  dir.write("full/file.txt", "x");
  char said[512] = "x";
  EXPECT_FALSE(delete_refusal_of(path.c_str(), said, sizeof said));
  EXPECT_EQ(said[0], 0);
  FileTestHooks hooks;
  hooks.refuse_delete = [](const char16_t*, void*) { return true; };
  set_file_test_hooks(hooks);
  EXPECT_FALSE(delete_file(path.c_str()));
  set_file_test_hooks({});
  EXPECT_FALSE(delete_refusal_of(path.c_str(), said, sizeof said));
  // Gone under the test's feet, then asked to go: the system says why it cannot.
  const std::u16string missing = under(dir, "nowhere/file.txt");
  EXPECT_FALSE(delete_file(missing.c_str()));
  EXPECT_TRUE(delete_refusal_of(missing.c_str(), said, sizeof said));
  EXPECT_GT(std::string(said).size(), 3u) << said;
  // Found under any spelling of the path: its separators either way (as a job joins it and as
  // a journal gives it back), one at its end.
  std::u16string other = missing;
  for (char16_t& c : other)
    if (c == u'/' || c == u'\\') c = c == u'/' ? u'\\' : u'/';
  char again[512];
  EXPECT_TRUE(delete_refusal_of(other.c_str(), again, sizeof again));
  EXPECT_STREQ(again, said);
  EXPECT_TRUE(delete_refusal_of((missing + u"\\").c_str(), again, sizeof again));
  dir.write("nowhere/file.txt", "y");
  EXPECT_TRUE(delete_file(missing.c_str()));
  EXPECT_FALSE(delete_refusal_of(missing.c_str(), said, sizeof said));
}

// A folder whose path fills the launcher's room for a path but for one character: the path of
// an entry in it cannot be written out (it would end at the separator, naming the folder
// itself), so the entry is left and the tree is not called removed; the rest goes.
TEST(LauncherFiles, AnEntryWhosePathIsTooLongForTheLauncherIsLeft) {
  test::TempDir dir;
  dir.write("tree/a.txt", "a");
  std::string deep = "tree";
  for (size_t left = kPathCapacity - 2 - under(dir, deep).size(); left > 0;) {
    const size_t n = left <= 201 ? left - 1 : 150;
    deep += "/" + std::string(n, 'd');
    left -= n + 1;
  }
  ASSERT_EQ(under(dir, deep).size(), kPathCapacity - 2);
  fs::create_directories(dir.path() / deep / "x");
  EXPECT_FALSE(remove_folder_tree(under(dir, "tree").c_str()));
  EXPECT_TRUE(fs::is_directory(dir.path() / deep / "x"));
  EXPECT_FALSE(fs::exists(dir.path() / "tree" / "a.txt"));
}

TEST(LauncherFiles, FreeSpaceIsAskedOfTheNearestExistingFolder) {
  test::TempDir dir;
  const int64_t here = free_space_for_path(wide(dir.str()).c_str());
  EXPECT_GT(here, 0);
  const int64_t below = free_space_for_path(under(dir, "not/yet/made").c_str());
  EXPECT_GT(below, 0);
  // The same volume: the two answers are near each other (other builds write meanwhile).
  EXPECT_LT(std::llabs(below - here), int64_t(1) << 30);
  EXPECT_FALSE(fs::exists(dir.path() / "not"));
}

}  // namespace
}  // namespace gm3::launcher
