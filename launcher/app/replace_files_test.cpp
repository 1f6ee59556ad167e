#include "launcher/app/replace_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "launcher/app/file_ops.h"
#include "runtime/core/crc32.h"
#include "tests/support/folder_link.h"
#include "tests/support/killed_child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

namespace fs = std::filesystem;
using test::narrow;
using test::wide;

// Every file below a folder with its bytes (folders themselves are not listed).
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).generic_string()] = test::read_file(e.path().string());
  return files;
}

// Three things a job replaces at once: a file with an old one, a file that is new, and a
// folder (a save) whose old one is kept where it is set aside.
struct ReplaceFiles : ::testing::Test {
  test::TempDir dir;
  fs::path root = dir.path() / "root";

  std::map<std::string, std::string> old_files() const {
    return {{"disc/image.iso", "old image"}, {"memcard/SAVE/DATA", "old save"}, {"memcard/SAVE/icon.sys", "old icon"}};
  }
  std::map<std::string, std::string> new_files() const {
    return {{"disc/image.iso", "new image, longer than the old"},
            {"data/IOP/X.IRX", "new module"},
            {"memcard/SAVE/DATA", "new save"},
            {"memcard/SAVE/icon.sys", "new icon"}};
  }
  // The old files in place and the new ones staged, under the root given.
  void set_up(const fs::path& at) const {
    fs::remove_all(at);
    for (const auto& [name, bytes] : old_files()) dir.write(fs::relative(at / name, dir.path()).string(), bytes);
    const auto staged = [&](const std::string& name) {
      if (name.rfind("memcard/SAVE/", 0) == 0) return "memcard/.import_SAVE/" + name.substr(13);
      return name + ".partial";
    };
    for (const auto& [name, bytes] : new_files()) dir.write(fs::relative(at / staged(name), dir.path()).string(), bytes);
  }
  static std::vector<Replacement> items_at(const fs::path& at) {
    auto p = [&](const char* relative) { return wide((at / fs::path(relative).make_preferred()).string()); };
    std::vector<Replacement> items(3);
    items[0].target = p("disc/image.iso");
    items[0].staged = p("disc/image.iso.partial");
    items[1].target = p("data/IOP/X.IRX");
    items[1].staged = p("data/IOP/X.IRX.partial");
    items[2].target = p("memcard/SAVE");
    items[2].staged = p("memcard/.import_SAVE");
    items[2].aside = p("backups/SAVE");
    items[2].keep_aside = true;
    items[2].folder = true;
    return items;
  }
  std::u16string journal_at(const fs::path& at) const { return wide((at / "job.journal").string()); }

  // What the user has: the old files, or the new ones with the old save kept in the backups;
  // no staged, set-aside or journal file besides.
  void expect_old_or_new(bool* is_new) const {
    std::map<std::string, std::string> now = tree(root);
    std::map<std::string, std::string> want_new = new_files();
    want_new["backups/SAVE/DATA"] = "old save";
    want_new["backups/SAVE/icon.sys"] = "old icon";
    *is_new = now == want_new;
    if (!*is_new) {
      EXPECT_EQ(now, old_files());
    }
  }
};

TEST_F(ReplaceFiles, ACommitPutsEveryNewFileInPlaceAndDropsOnlyWhatIsNotKept) {
  set_up(root);
  std::vector<Replacement> items = items_at(root);
  EXPECT_EQ(check_replaceable(items, nullptr), ReplaceCheck::kReady);
  ASSERT_TRUE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items));
  EXPECT_EQ(narrow(items[0].aside), (root / "disc" / "image.iso.aside").string());  // chosen beside the target
  EXPECT_TRUE(fs::exists(root / "job.journal"));
  EXPECT_EQ(commit_replacement(journal_at(root).c_str(), items, nullptr), CommitResult::kReplaced);
  bool is_new = false;
  expect_old_or_new(&is_new);
  EXPECT_TRUE(is_new);
  EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kNothing);
}

TEST_F(ReplaceFiles, TheAsideNameAvoidsAFileOfThatName) {
  set_up(root);
  dir.write("root/disc/image.iso.aside", "the user's");
  std::vector<Replacement> items = items_at(root);
  ASSERT_TRUE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items));
  EXPECT_EQ(narrow(items[0].aside), (root / "disc" / "image.iso.aside2").string());
  EXPECT_EQ(commit_replacement(journal_at(root).c_str(), items, nullptr), CommitResult::kReplaced);
  EXPECT_EQ(test::read_file((root / "disc" / "image.iso.aside").string()), "the user's");
}

// Every move refused in turn: what was moved is put back, the staged files go, the result
// names the stage, and nothing of the new files is left.
TEST_F(ReplaceFiles, EachMoveRefusedInTurnPutsEveryOldFileBack) {
  static int moves = 0, refuse_at = -1;
  FileTestHooks hooks;
  hooks.refuse_move = [](const char16_t*, const char16_t*, void*) { return moves++ == refuse_at; };
  // The moves: the save and the image set aside (the last item first), then the image, the
  // module and the save moved in.
  const struct {
    int move;
    CommitResult result;
    size_t item;
  } cases[] = {{0, CommitResult::kAsideRefused, 2}, {1, CommitResult::kAsideRefused, 0},
               {2, CommitResult::kMoveInRefused, 0}, {3, CommitResult::kMoveInRefused, 1},
               {4, CommitResult::kMoveInRefused, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.move);
    set_up(root);
    std::vector<Replacement> items = items_at(root);
    ASSERT_TRUE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items));
    moves = 0;
    refuse_at = c.move;
    set_file_test_hooks(hooks);
    size_t failed = 99;
    EXPECT_EQ(commit_replacement(journal_at(root).c_str(), items, &failed), c.result);
    set_file_test_hooks({});
    EXPECT_EQ(failed, c.item);
    EXPECT_EQ(tree(root), old_files());
  }
  // No more moves than that.
  set_up(root);
  std::vector<Replacement> items = items_at(root);
  ASSERT_TRUE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items));
  moves = 0;
  refuse_at = -1;
  set_file_test_hooks(hooks);
  EXPECT_EQ(commit_replacement(journal_at(root).c_str(), items, nullptr), CommitResult::kReplaced);
  set_file_test_hooks({});
  EXPECT_EQ(moves, 5);
}

// A move refused and every move after it too (a drive that went away): the journal stays, and
// the next recovery, with the drive back, puts the old files back.
TEST_F(ReplaceFiles, APutBackThatIsRefusedTooIsFinishedByTheNextRecovery) {
  static int moves = 0;
  FileTestHooks hooks;
  hooks.refuse_move = [](const char16_t*, const char16_t*, void*) { return moves++ >= 3; };
  set_up(root);
  std::vector<Replacement> items = items_at(root);
  ASSERT_TRUE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items));
  moves = 0;
  set_file_test_hooks(hooks);
  EXPECT_EQ(commit_replacement(journal_at(root).c_str(), items, nullptr), CommitResult::kNotPutBack);
  EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kStuck);
  set_file_test_hooks({});
  EXPECT_TRUE(fs::exists(root / "job.journal"));
  EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kRolledBack);
  EXPECT_EQ(tree(root), old_files());
}

TEST_F(ReplaceFiles, TheCheckSaysWhatWouldRefuseAMove) {
  set_up(root);
  std::vector<Replacement> items = items_at(root);
  size_t which = 99;
  FileTestHooks hooks;
  hooks.held_open = [](const char16_t* path, void*) { return narrow(path).find("image.iso") != std::string::npos; };
  set_file_test_hooks(hooks);
  EXPECT_EQ(check_replaceable(items, &which), ReplaceCheck::kInUse);
  EXPECT_EQ(which, 0u);
  set_file_test_hooks({});
  // A folder where the file goes.
  fs::create_directories(root / "data" / "IOP" / "X.IRX");
  EXPECT_EQ(check_replaceable(items, &which), ReplaceCheck::kInTheWay);
  EXPECT_EQ(which, 1u);
#ifdef _WIN32
  // The running game holds its image open for reading, without delete sharing.
  fs::remove_all(root / "data" / "IOP" / "X.IRX");
  HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(items[0].target.c_str()), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(check_replaceable(items, &which), ReplaceCheck::kInUse);
  EXPECT_EQ(which, 0u);
  // And so would the move be: the commit puts everything back.
  CloseHandle(held);
  set_up(root);
  held = CreateFileW(reinterpret_cast<const wchar_t*>(items[0].target.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items));
  EXPECT_EQ(commit_replacement(journal_at(root).c_str(), items, nullptr), CommitResult::kAsideRefused);
  CloseHandle(held);
  EXPECT_EQ(tree(root), old_files());
#endif
}

// The journal's text as begin_replacement writes it, for the damaged-journal cases.
std::string journal_text(const std::string& body) {
  char end[16];
  std::snprintf(end, sizeof end, "end=%08X\n", crc32(body.data(), body.size()));
  return body + end;
}

TEST_F(ReplaceFiles, AJournalOfAJobStoppedBeforeItsMovesTakesOnlyTheStagedFiles) {
  set_up(root);
  std::vector<Replacement> items = items_at(root);
  ASSERT_TRUE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items));
  EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kDiscarded);
  EXPECT_EQ(tree(root), old_files());

  // Created and stopped before its one write: it names nothing, and goes.
  dir.write("root/job.journal", "");
  EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kDiscarded);
  EXPECT_FALSE(fs::exists(root / "job.journal"));
  EXPECT_EQ(tree(root), old_files());
}

TEST_F(ReplaceFiles, AJournalThatIsDamagedOrLeavesItsRootIsLeftAlone) {
  set_up(root);
  dir.write("outside/precious", "the user's");
  const std::string item = "staged=disc/image.iso.partial\naside=disc/image.iso.aside\nkeep=0\nfolder=0\n";
  const std::string cases[] = {
      journal_text("gm3 replace files 1\ntarget=../outside/precious\n" + item) + "commit\n",
      journal_text("gm3 replace files 1\ntarget=disc/../../outside/precious\n" + item) + "commit\n",
      journal_text("gm3 replace files 1\ntarget=disc/image.iso\nstaged=../outside/precious\naside=x\nkeep=0\nfolder=0\n"),
      journal_text("gm3 replace files 1\ntarget=disc/image.iso\nstaged=/outside/precious\naside=x\nkeep=0\nfolder=0\n"),
      journal_text("gm3 replace files 1\ntarget=disc/image.iso\nstaged=C:/outside\naside=x\nkeep=0\nfolder=0\n"),
      journal_text("gm3 replace files 1\ntarget=disc/image.iso\n" + item).replace(20, 1, "X") + "commit\n",
      journal_text("gm3 replace files 1\ntarget=disc/image.iso\nstaged=disc/image.iso\naside=x\nkeep=0\nfolder=0\n"),
      journal_text("gm3 replace files 2\ntarget=disc/image.iso\n" + item),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    dir.write("root/job.journal", text);
    EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kUnreadable);
    EXPECT_EQ(test::read_file((dir.path() / "outside" / "precious").string()), "the user's");
    std::map<std::string, std::string> now = tree(root);
    now.erase("job.journal");
    set_up(dir.path() / "expected");
    EXPECT_EQ(now, tree(dir.path() / "expected"));
  }
  // A path outside the root is refused before anything is written.
  std::vector<Replacement> items = items_at(root);
  items[1].staged = wide((dir.path() / "outside" / "precious").string());
  fs::remove(root / "job.journal");
  bool too_many = true;
  EXPECT_FALSE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items, &too_many));
  EXPECT_FALSE(too_many);
  EXPECT_FALSE(fs::exists(root / "job.journal"));
  // More than a recovery reads back: refused, and said so.
  const std::string long_name = std::string(200, 'n') + "/" + std::string(200, 'n') + "/" + std::string(200, 'n');
  items.clear();
  for (int k = 0; k < 700; ++k) {
    Replacement r;
    r.target = wide((root / (long_name + std::to_string(k))).string());
    r.staged = r.target + u".partial";
    items.push_back(r);
  }
  EXPECT_FALSE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items, &too_many));
  EXPECT_TRUE(too_many);
  EXPECT_FALSE(fs::exists(root / "job.journal"));
}

// The commit killed at each of its steps (each move, each write and flush of a journal mark)
// in a child process; the recovery then leaves the old files or the new ones, whole.
TEST_F(ReplaceFiles, ACommitKilledAtEachStepIsFinishedOrUndoneByTheNextRecovery) {
  const char* kFolder = "GM3_REPLACE_KILL_FOLDER";
  const bool parent = std::getenv(kFolder) == nullptr;
  if (parent) test::set_env(kFolder, root.string().c_str());
  test::ThreadsafeDeathTests style;
  static std::u16string journal_path;
  test::step_hooks().counts_write = [](const char16_t* path) { return journal_path == path; };
  test::step_hooks().counts_flush = test::step_hooks().counts_write;
  // In the child the folder is the parent's; every step before the kill runs in its own.
  auto commit_killed_at = [&](const fs::path& at, int step) {
    std::vector<Replacement> items = items_at(at);
    if (!begin_replacement(wide(at.string()).c_str(), journal_at(at).c_str(), &items)) std::_Exit(3);
    journal_path = journal_at(at);
    set_file_test_hooks(test::counting_file_hooks(step));
    commit_replacement(journal_at(at).c_str(), items, nullptr);
    set_file_test_hooks({});
  };
  // The steps of a whole commit, counted.
  set_up(root);
  commit_killed_at(root, -1);
  const int steps = test::step_hooks().counter.steps;
  EXPECT_EQ(steps, 7);  // "commit" written and flushed, five moves
  int finished = 0;
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE(step);
    set_up(root);
    GM3_EXPECT_KILLED({
      commit_killed_at(test::env_or(kFolder, root.string()), step);
      std::_Exit(0);
    });
    const Recovery r = recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
    bool is_new = false;
    expect_old_or_new(&is_new);
    // Stopped after the "commit" mark and before a move: rolled back, as the job said.
    EXPECT_EQ(r, is_new ? Recovery::kFinished : step >= 1 ? Recovery::kRolledBack : Recovery::kDiscarded);
    finished += is_new;
    // Once a move is made the moves are finished; before it the staged files go.
    EXPECT_EQ(is_new, step >= 3);
  }
  EXPECT_EQ(finished, steps - 3);
  if (parent) test::set_env(kFolder, nullptr);
}


// The journal of the fixture's three items as begin_replacement writes it, with marks after it.
std::string fixture_journal(const std::string& marks) {
  return journal_text(
             "gm3 replace files 1\n"
             "target=disc/image.iso\nstaged=disc/image.iso.partial\naside=disc/image.iso.aside\nkeep=0\nfolder=0\n"
             "target=data/IOP/X.IRX\nstaged=data/IOP/X.IRX.partial\naside=data/IOP/X.IRX.aside\nkeep=0\nfolder=0\n"
             "target=memcard/SAVE\nstaged=memcard/.import_SAVE\naside=backups/SAVE\nkeep=1\nfolder=1\n") +
         marks;
}

// The same journal as this launcher writes it: each item with what its target was before.
std::string this_fixture_journal(const std::string& marks) {
  return journal_text(
             "gm3 replace files 2\n"
             "target=disc/image.iso\nstaged=disc/image.iso.partial\naside=disc/image.iso.aside\nkeep=0\nfolder=0\n"
             "before=9\n"
             "target=data/IOP/X.IRX\nstaged=data/IOP/X.IRX.partial\naside=data/IOP/X.IRX.aside\nkeep=0\nfolder=0\n"
             "before=none\n"
             "target=memcard/SAVE\nstaged=memcard/.import_SAVE\naside=backups/SAVE\nkeep=1\nfolder=1\n"
             "before=folder\n") +
         marks;
}

// A mark cut short or damaged anywhere inside it, after each whole run of marks the commit
// writes: the moves the journal stands for cannot be told, so nothing is deleted or moved,
// the journal stays as it is, and what is said of it names it.
TEST_F(ReplaceFiles, AJournalCutOrDamagedInsideAMarkIsLeftAloneAndNamed) {
  const struct {
    std::string before;  // whole marks
    std::string mark;    // the mark that is cut or damaged
  } runs[] = {{"", "commit\n"}, {"commit\n", "done\n"}, {"commit\n", "back\n"}, {"commit\nback\n", "restored\n"}};
  std::vector<std::string> tails;
  for (const auto& r : runs) {
    for (size_t n = 1; n < r.mark.size(); ++n) tails.push_back(r.before + r.mark.substr(0, n));  // cut short
    for (size_t k = 0; k < r.mark.size(); ++k) {  // one byte changed
      std::string damaged = r.mark;
      damaged[k] = damaged[k] == '\n' ? 'x' : static_cast<char>(damaged[k] ^ 0x20);
      tails.push_back(r.before + damaged);
    }
    tails.push_back(r.before + "\n" + r.mark);  // a line of its own with nothing on it
  }
  // Whole marks out of their order.
  for (const char* t : {"done\n", "back\n", "restored\n", "commit\nrestored\n", "commit\ndone\nback\n",
                        "commit\nback\ndone\n", "commit\nback\nrestored\ncommit\n", "commit\ncommit \n"})
    tails.push_back(t);
  for (const std::string& tail : tails) {
    SCOPED_TRACE(tail);
    // The old files set aside, the new ones still staged: the middle of the moves.
    set_up(root);
    fs::rename(root / "disc" / "image.iso", root / "disc" / "image.iso.aside");
    const std::string text = fixture_journal(tail);
    dir.write("root/job.journal", text);
    const std::map<std::string, std::string> before = tree(root);
    EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kUnreadable);
    EXPECT_EQ(tree(root), before);
    const JournalState st = inspect_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
    EXPECT_EQ(st.state, Recovery::kUnreadable);
    char sentence[512];
    journal_state_sentence(st, "Unpack Game", sentence, sizeof sentence);
    EXPECT_NE(std::string(sentence).find(narrow(journal_at(root))), std::string::npos) << sentence;
    EXPECT_NE(std::string(sentence).find("is damaged"), std::string::npos) << sentence;
  }
  // Whole marks, one written again by a recovery that ran twice, are read: the old files back.
  set_up(root);
  dir.write("root/job.journal", fixture_journal("commit\nback\nback\n"));
  EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kRolledBack);
  EXPECT_EQ(tree(root), old_files());
}

// A journal the system refuses to read (a failing drive) may be whole: it is left, nothing it
// names is touched, and it is not called damaged.
TEST_F(ReplaceFiles, AJournalThatCannotBeReadIsLeftAloneAndNotCalledDamaged) {
  set_up(root);
  dir.write("root/job.journal", fixture_journal("commit\n"));
  const std::map<std::string, std::string> before = tree(root);
  FileTestHooks hooks;
  hooks.before_read = [](const char16_t* path, size_t, void*) { return narrow(path).find("job.journal") == std::string::npos; };
  set_file_test_hooks(hooks);
  EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kNotOpened);
  const JournalState st = inspect_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
  set_file_test_hooks({});
  EXPECT_EQ(tree(root), before);
  EXPECT_EQ(st.state, Recovery::kNotOpened);
  char sentence[512];
  journal_state_sentence(st, "Unpack Game", sentence, sizeof sentence);
  EXPECT_EQ(std::string(sentence).find("damaged"), std::string::npos) << sentence;
  EXPECT_NE(std::string(sentence).find("could not be read"), std::string::npos) << sentence;
  // With the drive back the journal is whole after all: the moves are finished.
  EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kFinished);
  bool is_new = false;
  expect_old_or_new(&is_new);
  EXPECT_TRUE(is_new);
}

// What a job sets aside or stages and then cannot delete (a read-only file, a file another
// program holds, a drive gone read-only) stays named by its journal until a later recovery
// removes it; nothing is left that nothing names.
TEST_F(ReplaceFiles, AFileThatCannotBeDeletedStaysNamedUntilTheNextRecoveryRemovesIt) {
  static std::string refused;  // a delete of a path holding this is refused; empty: none
  FileTestHooks hooks;
  hooks.refuse_delete = [](const char16_t* path, void*) {
    return !refused.empty() && narrow(path).find(refused) != std::string::npos;
  };
  hooks.held_open = hooks.refuse_delete;
  static int refuse_move_at = -1, moves = 0;
  hooks.refuse_move = [](const char16_t*, const char16_t*, void*) { return moves++ == refuse_move_at; };
  const struct {
    const char* what;
    const char* refused;  // the file whose delete is refused
    int refuse_move;      // the move refused (-1: none)
    CommitResult result;
    bool is_new;
  } cases[] = {
      {"the old image set aside", "image.iso.aside", -1, CommitResult::kReplaced, true},
      {"a file of the staged save", ".import_SAVE", 4, CommitResult::kMoveInRefused, false},
      {"the staged image after a roll-back", "image.iso.partial", 3, CommitResult::kMoveInRefused, false},
      {"the staged module before any move", "X.IRX.partial", 0, CommitResult::kAsideRefused, false},
      {"the journal itself, held", "job.journal", -1, CommitResult::kReplaced, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_up(root);
    std::vector<Replacement> items = items_at(root);
    ASSERT_TRUE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items));
    refused = c.refused;
    refuse_move_at = c.refuse_move;
    moves = 0;
    set_file_test_hooks(hooks);
    bool left_over = false;
    EXPECT_EQ(commit_replacement(journal_at(root).c_str(), items, nullptr, &left_over), c.result);
    EXPECT_TRUE(left_over);
    refuse_move_at = -1;
    // Still refused at the next start: the journal stays and says which file and why.
    EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kLeftOver);
    const JournalState st = inspect_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
    set_file_test_hooks({});
    EXPECT_TRUE(fs::exists(root / "job.journal"));
    EXPECT_EQ(st.state, Recovery::kLeftOver);
    EXPECT_EQ(st.cause, ReplaceCheck::kInUse);
    EXPECT_NE(narrow(st.path).find(c.refused), std::string::npos) << narrow(st.path);
    char sentence[512];
    journal_state_sentence(st, "Unpack Game", sentence, sizeof sentence);
    EXPECT_NE(std::string(sentence).find("Close that program"), std::string::npos) << sentence;
    // Then it can go: removed, and the journal with it.
    refused.clear();
    const Recovery r = recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
    EXPECT_NE(r, Recovery::kLeftOver);
    bool is_new = false;
    expect_old_or_new(&is_new);
    EXPECT_EQ(is_new, c.is_new);
  }
}

// The old file read-only (as a copied disc image often is): set aside and then deleted all
// the same, on Windows too, where a read-only file refuses its delete.
TEST_F(ReplaceFiles, AReadOnlyOldFileIsDeletedOnceReplaced) {
  set_up(root);
  fs::permissions(root / "disc" / "image.iso", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  std::vector<Replacement> items = items_at(root);
  ASSERT_TRUE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items));
  bool left_over = true;
  EXPECT_EQ(commit_replacement(journal_at(root).c_str(), items, nullptr, &left_over), CommitResult::kReplaced);
  EXPECT_FALSE(left_over);
  bool is_new = false;
  expect_old_or_new(&is_new);
  EXPECT_TRUE(is_new);
}

// A journal that names a link where a folder is (a staged save, one set aside): the recovery
// removes the link, never what it points at, inside the root or outside it.
TEST_F(ReplaceFiles, AJournalNamingALinkAsAFolderLeavesWhatItPointsAt) {
  const std::string item =
      "target=memcard/SAVE\nstaged=memcard/.import_SAVE\naside=memcard/SAVE.aside\nkeep=0\nfolder=1\n";
  const struct {
    const char* what;
    const char* link;  // the journal's entry that is a link
    std::string marks;
  } cases[] = {
      {"staged, stopped before the moves", "memcard/.import_SAVE", ""},
      {"set aside, the moves done", "memcard/SAVE.aside", "commit\ndone\n"},
  };
  for (const auto& c : cases) {
    for (const bool outside : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (outside ? ", pointing outside the root" : ", pointing inside the root"));
      fs::remove_all(root);
      fs::remove_all(dir.path() / "outside");
      dir.write("root/memcard/SAVE/DATA", "the save in place");
      const fs::path pointed = outside ? dir.path() / "outside" / "user" : root / "user";
      dir.write(fs::relative(pointed / "precious", dir.path()).string(), "the user's");
      std::string why;
      if (!test::make_link(pointed, root / fs::path(c.link).make_preferred(), true, &why))
        GTEST_SKIP() << "no folder links here: " << why;
      dir.write("root/job.journal", journal_text("gm3 replace files 1\n" + item) + c.marks);
      const Recovery r = recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
      EXPECT_TRUE(r == Recovery::kDiscarded || r == Recovery::kFinished) << int(r);
      EXPECT_EQ(test::read_file((pointed / "precious").string()), "the user's");
      EXPECT_FALSE(fs::exists(fs::symlink_status(root / fs::path(c.link).make_preferred())));
      EXPECT_EQ(test::read_file((root / "memcard" / "SAVE" / "DATA").string()), "the save in place");
    }
  }
}

// The drive turns read-only during the commit: from each call on (each write and flush of a
// mark, each move, each delete) that one and every later one refused, the "back" mark among
// them; and likewise with every delete still allowed (the writes and moves refused, as for a
// journal whose writes fail and files another program holds). No staged file is deleted on the
// strength of a mark that is not on the disk, so the next recovery on a writable drive leaves
// the old files or the new ones, and nothing else.
TEST_F(ReplaceFiles, ACommitOnADriveThatTurnsReadOnlyAtAnyCallLosesNothing) {
  static int calls = 0, from = -1;
  static bool deletes_too = true;
  FileTestHooks hooks;
  hooks.before_write = [](const char16_t*, size_t, void*) { return calls++ < from; };
  hooks.before_flush = [](const char16_t*, void*) { return calls++ < from; };
  hooks.refuse_move = [](const char16_t*, const char16_t*, void*) { return calls++ >= from; };
  hooks.refuse_delete = [](const char16_t*, void*) { return calls++ >= from && deletes_too; };
  hooks.refuse_create = [](const char16_t*, void*) { return calls++ >= from; };
  for (const bool deletes : {true, false}) {
    deletes_too = deletes;
    int total = -1, is_new_count = 0;
    for (int at = -1; at <= total; ++at) {
      SCOPED_TRACE(std::to_string(at) + (deletes ? "" : ", deletes allowed"));
      set_up(root);
      std::vector<Replacement> items = items_at(root);
      ASSERT_TRUE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items));
      calls = 0;
      from = at < 0 ? 1 << 30 : at;  // -1: the run that counts the calls, every one allowed
      set_file_test_hooks(hooks);
      const CommitResult result = commit_replacement(journal_at(root).c_str(), items, nullptr);
      set_file_test_hooks({});
      if (at < 0) {
        EXPECT_EQ(result, CommitResult::kReplaced);
        total = calls;
        continue;
      }
      recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
      bool is_new = false;
      expect_old_or_new(&is_new);
      is_new_count += is_new;
    }
    EXPECT_GT(total, 8);
    EXPECT_GT(is_new_count, 0);
    EXPECT_LT(is_new_count, total + 1);
  }
}

// The marks after a journal's "end=" line, each with its line feed.
std::vector<std::string> marks_of(const std::string& journal) {
  std::vector<std::string> marks;
  const size_t end = journal.rfind("\nend=");
  if (end == std::string::npos) return marks;
  for (size_t at = journal.find('\n', end + 1) + 1; at < journal.size();) {
    const size_t nl = journal.find('\n', at);
    marks.push_back(journal.substr(at, nl - at + 1));
    at = nl + 1;
  }
  return marks;
}

// A drive that drops appends after it said they were flushed. A commit that goes forward, and
// ones that roll back (the move-in of each item refused once), stopped at each call by a drive
// gone read-only from that call on (writes, flushes, moves, creates and deletes refused); then
// the journal left loses each mark in turn, and every mark after the first ones. The next
// recovery leaves the old files or the new ones byte for byte and nothing beside them; it does
// what the commit's result said (rolled back: the old files; replaced: the new ones), and a job
// part way goes the way the state read before it said.
TEST_F(ReplaceFiles, MarksTheDriveDroppedAfterTheirFlushLoseNothing) {
  static int calls = 0, from = -1;
  static bool refused_once = false;
  static std::u16string refuse_in;  // the staged file whose move in is refused once
  FileTestHooks hooks;
  hooks.before_write = [](const char16_t*, size_t, void*) { return calls++ < from; };
  hooks.before_flush = [](const char16_t*, void*) { return calls++ < from; };
  hooks.refuse_move = [](const char16_t* path, const char16_t*, void*) {
    if (!refused_once && path == refuse_in) return refused_once = true;
    return calls++ >= from;
  };
  hooks.refuse_delete = [](const char16_t*, void*) { return calls++ >= from; };
  hooks.refuse_create = [](const char16_t*, void*) { return calls++ >= from; };
  const fs::path snapshot = dir.path() / "left";
  int runs = 0, lost = 0, cuts = 0;
  for (int refused_item = -1; refused_item < 3; ++refused_item) {
    int total = -1;
    for (int at = -1; at <= total; ++at) {
      set_up(root);
      std::vector<Replacement> items = items_at(root);
      ASSERT_TRUE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items));
      refuse_in = refused_item < 0 ? u"" : items[refused_item].staged;
      refused_once = false;
      calls = 0;
      from = at < 0 ? 1 << 30 : at;
      set_file_test_hooks(hooks);
      const CommitResult result = commit_replacement(journal_at(root).c_str(), items, nullptr);
      set_file_test_hooks({});
      if (at < 0) {
        EXPECT_EQ(result, refused_item < 0 ? CommitResult::kReplaced : CommitResult::kMoveInRefused);
        total = calls;
        continue;
      }
      if (!fs::exists(root / "job.journal")) continue;
      const std::string journal = test::read_file((root / "job.journal").string());
      const std::vector<std::string> marks = marks_of(journal);
      const std::string body = journal.substr(
          0, journal.size() - [&] {
            size_t n = 0;
            for (const std::string& m : marks) n += m.size();
            return n;
          }());
      // Every mark kept; each lost in turn; only the first i kept.
      std::vector<std::string> variants{journal};
      for (size_t i = 0; i < marks.size(); ++i) {
        std::string v = body, first = body;
        for (size_t k = 0; k < marks.size(); ++k) {
          if (k != i) v += marks[k];
          if (k < i) first += marks[k];
        }
        variants.push_back(v);
        variants.push_back(first);
      }
      fs::remove_all(snapshot);
      fs::copy(root, snapshot, fs::copy_options::recursive);
      for (const std::string& v : variants) {
        SCOPED_TRACE(std::to_string(refused_item) + " refused once, read-only from call " + std::to_string(at) +
                     ", journal marks: " + v.substr(body.size()));
        fs::remove_all(root);
        fs::copy(snapshot, root, fs::copy_options::recursive);
        dir.write("root/job.journal", v);
        const JournalState st = inspect_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
        const Recovery r = recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
        bool is_new = false;
        expect_old_or_new(&is_new);
        EXPECT_NE(r, Recovery::kStuck);
        EXPECT_NE(r, Recovery::kUnreadable);
        if (result == CommitResult::kReplaced) EXPECT_TRUE(is_new);
        if (result == CommitResult::kMoveInRefused || result == CommitResult::kAsideRefused ||
            result == CommitResult::kNotStarted)
          EXPECT_FALSE(is_new);
        if (st.state == Recovery::kStuck && st.forward) EXPECT_TRUE(is_new);
        if (st.state == Recovery::kLeftOver) EXPECT_FALSE(st.forward);
        ++runs;
        lost += v != journal;
      }
      // Cut to every length that is not a whole journal, zero included, in a state part way and
      // one after the moves: nothing is moved or deleted, and what is said names every staged
      // and set-aside file there.
      if (at != total / 2 && at != total - 1) continue;
      fs::remove_all(root);
      fs::copy(snapshot, root, fs::copy_options::recursive);
      for (size_t n = 0; n < journal.size(); ++n) {
        if (n >= body.size() && journal[n - 1] == '\n') continue;  // whole, with fewer marks: above
        SCOPED_TRACE(std::to_string(refused_item) + " refused once, read-only from call " + std::to_string(at) +
                     ", journal cut to " + std::to_string(n));
        dir.write("root/job.journal", journal.substr(0, n));
        const std::map<std::string, std::string> before = tree(root);
        const JournalState st = inspect_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
        const Recovery r = recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
        if (r == Recovery::kDiscarded) {  // empty, and nothing of the job there
          for (const auto& [name, bytes] : before)
            EXPECT_TRUE(name.find(".partial") == std::string::npos && name.find(".aside") == std::string::npos &&
                        name.find(".import_") == std::string::npos)
                << name;
          fs::remove_all(root);
          fs::copy(snapshot, root, fs::copy_options::recursive);
          continue;
        }
        EXPECT_EQ(r, Recovery::kUnreadable);
        EXPECT_EQ(tree(root), before);
        char sentence[4096];
        journal_state_sentence(st, "Unpack Game", sentence, sizeof sentence);
        for (const auto& [name, bytes] : before) {
          if (name == "job.journal" || name.rfind("backups/", 0) == 0) continue;
          const std::string item = name.rfind("memcard/.import_SAVE/", 0) == 0 ? "memcard/.import_SAVE" : name;
          if (item.find(".partial") != std::string::npos || item.find(".aside") != std::string::npos ||
              item.find(".import_") != std::string::npos)
            EXPECT_NE(std::string(sentence).find(item), std::string::npos) << item << ": " << sentence;
        }
        ++cuts;
      }
    }
  }
  EXPECT_GT(runs, 40);
  EXPECT_GT(lost, 20);
  EXPECT_GT(cuts, 1000);
}

// Several files that cannot be deleted (a roll-back's staged files on a drive that refuses
// deletes): every one is named in what is said, not only the first, and a later recovery
// removes them all. A journal made read-only (a copy, another program) goes too.
TEST_F(ReplaceFiles, EveryFileLeftIsNamedAndAReadOnlyJournalGoes) {
  static int moves = 0;
  static bool refuse = true;
  FileTestHooks hooks;
  hooks.refuse_move = [](const char16_t*, const char16_t*, void*) { return moves++ == 3; };
  hooks.refuse_delete = [](const char16_t* path, void*) {
    const std::string p = narrow(path);
    return refuse && (p.find(".partial") != std::string::npos || p.find(".import_") != std::string::npos);
  };
  set_up(root);
  std::vector<Replacement> items = items_at(root);
  ASSERT_TRUE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items));
  moves = 0;
  refuse = true;
  set_file_test_hooks(hooks);
  bool left_over = false;
  EXPECT_EQ(commit_replacement(journal_at(root).c_str(), items, nullptr, &left_over), CommitResult::kMoveInRefused);
  const JournalState st = inspect_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
  set_file_test_hooks({});
  EXPECT_TRUE(left_over);
  EXPECT_EQ(st.state, Recovery::kLeftOver);
  EXPECT_FALSE(st.forward);
  const std::string said = left_over_text(st, wide(root.string()).c_str());
  for (const char* name : {"disc\\image.iso.partial", "data\\IOP\\X.IRX.partial", "memcard\\.import_SAVE"})
    EXPECT_NE(said.find(name), std::string::npos) << name << ": " << said;
  EXPECT_NE(said.find("These 3 files"), std::string::npos) << said;
  // Read-only, as a copy or another program may leave the launcher's own journal.
  fs::permissions(root / "job.journal", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kRolledBack);
  EXPECT_EQ(tree(root), old_files());
  // An empty one, read-only too.
  dir.write("root/job.journal", "");
  fs::permissions(root / "job.journal", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kDiscarded);
  EXPECT_FALSE(fs::exists(root / "job.journal"));
}

// A whole journal whose files cannot be told old from new (the image without its staged and
// set-aside file, of the old one's size, while the save is still aside): nothing is moved or
// deleted, the journal stays, and what is said names it and the files.
TEST_F(ReplaceFiles, AJobWhoseFilesCannotBeToldOldFromNewIsLeftAndNamed) {
  set_up(root);
  fs::remove(root / "disc" / "image.iso.partial");
  fs::create_directories(root / "backups");
  fs::rename(root / "memcard" / "SAVE", root / "backups" / "SAVE");
  dir.write("root/job.journal", this_fixture_journal("commit\n"));
  const std::map<std::string, std::string> before = tree(root);
  const JournalState st = inspect_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
  EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kUnreadable);
  EXPECT_EQ(tree(root), before);
  EXPECT_EQ(st.state, Recovery::kUnreadable);
  EXPECT_TRUE(st.undecided);
  const std::string said = journal_state_text(st, "Unpack Game");
  EXPECT_NE(said.find("cannot be told old from new"), std::string::npos) << said;
  for (const char* name : {"disc/image.iso", "backups/SAVE", "memcard/.import_SAVE", "data/IOP/X.IRX.partial"})
    EXPECT_NE(said.find(name), std::string::npos) << name << ": " << said;
}

// A damaged journal that names many files with long names: what is said names every one of
// them whole, with no cut of the list.
TEST_F(ReplaceFiles, ADamagedJournalNamingManyFilesNamesThemAll) {
  std::string body = "gm3 replace files 2\n";
  std::vector<std::string> names;
  for (int k = 0; k < 300; ++k) {
    const std::string name = "data/" + std::string(90, 'a' + k % 26) + std::to_string(k);
    dir.write("root/" + name, "x");
    names.push_back(name);
    body += "target=" + name + "\nstaged=" + name + ".partial\naside=" + name + ".aside\nkeep=0\nfolder=0\nbefore=1\n";
  }
  dir.write("root/job.journal", body + "end=00000000\n");  // a checksum that does not match
  const JournalState st = inspect_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
  EXPECT_EQ(st.state, Recovery::kUnreadable);
  EXPECT_EQ(st.named, names);
  const std::string said = journal_state_text(st, "Unpack Game");
  EXPECT_GT(said.size(), 300u * 90u);
  for (const std::string& n : names) EXPECT_NE(said.find(n), std::string::npos) << n;
  EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kUnreadable);
  EXPECT_EQ(tree(root).size(), names.size() + 1);
}

// A journal cut at every byte, and damaged at every byte (one byte changed, its line feeds
// included: marks, body and end line), over the middle of the moves (the save and the image set
// aside, nothing moved in yet). Where what is left is a whole journal (every mark lost, as a
// drive that drops a flushed append leaves it, or none lost), the disk shows the moves began and
// they are finished. Anywhere else nothing is deleted or moved, the journal stays, and what is
// said names it, every file that its readable part names and that is there, and every file
// under the launcher's staged and set-aside names, so that no set-aside or staged file is left
// that nothing names; an empty journal too. Both formats of the journal.
TEST_F(ReplaceFiles, AJournalCutOrDamagedAtAnyByteDeletesNothingAndIsNamed) {
  for (const bool first_format : {true, false}) {
    SCOPED_TRACE(first_format ? "first format" : "this format");
    const std::string text = first_format ? fixture_journal("commit\n") : this_fixture_journal("commit\n");
    const size_t body = first_format ? fixture_journal("").size() : this_fixture_journal("").size();
    std::vector<std::pair<std::string, std::string>> cases;  // what, the journal's bytes
    for (size_t n = 0; n < text.size(); ++n)
      cases.push_back({"cut to " + std::to_string(n) + " bytes", text.substr(0, n)});
    for (size_t k = 0; k < text.size(); ++k) {
      std::string damaged = text;
      damaged[k] = damaged[k] == '\n' ? 'x' : static_cast<char>(damaged[k] ^ 0x20);
      cases.push_back({"byte " + std::to_string(k) + " damaged", damaged});
    }
    cases.push_back({"whole", text});
    const std::u16string r = wide(root.string()), j = journal_at(root);
    bool moved_on = true;  // the last case changed the files: set up again
    for (const auto& [what, bytes] : cases) {
      SCOPED_TRACE(what);
      if (moved_on) {
        set_up(root);
        fs::create_directories(root / "backups");
        fs::rename(root / "memcard" / "SAVE", root / "backups" / "SAVE");
        fs::rename(root / "disc" / "image.iso", root / "disc" / "image.iso.aside");
      }
      moved_on = bytes.empty() || bytes.size() == body || bytes == text;
      dir.write("root/job.journal", bytes);
      std::map<std::string, std::string> before = tree(root);
      const JournalState st = inspect_replacement(r.c_str(), j.c_str());
      const Recovery got = recover_replacement(r.c_str(), j.c_str());
      // What the disk shows under the launcher's names.
      const std::vector<std::string> beside = {"data/IOP/X.IRX.partial", "disc/image.iso.aside",
                                               "disc/image.iso.partial", "memcard/.import_SAVE"};
      if (bytes.size() == body || bytes == text) {
        EXPECT_EQ(st.state, Recovery::kStuck);  // part way, as the disk shows it
        EXPECT_EQ(got, Recovery::kFinished);
        bool is_new = false;
        expect_old_or_new(&is_new);
        EXPECT_TRUE(is_new);
        continue;
      }
      EXPECT_EQ(got, Recovery::kUnreadable);
      EXPECT_EQ(tree(root), before);
      EXPECT_EQ(st.state, Recovery::kUnreadable);
      // Every file a readable line names that is there (a name cut after its '/' or a '.' names
      // nothing).
      std::vector<std::string> named;
      for (size_t at = 0; at < bytes.size();) {
        size_t nl = bytes.find('\n', at);
        if (nl == std::string::npos) nl = bytes.size();
        const std::string line = bytes.substr(at, nl - at);
        at = nl + 1;
        for (const std::string key : {"target=", "staged=", "aside="})
          if (line.rfind(key, 0) == 0 && line.size() > key.size() && line.back() != '/' &&
              line.compare(line.size() - 2, 2, "/.") != 0 && fs::exists(root / line.substr(key.size())) &&
              std::find(named.begin(), named.end(), line.substr(key.size())) == named.end())
            named.push_back(line.substr(key.size()));
      }
      for (const std::string& b : beside)
        if (std::find(named.begin(), named.end(), b) == named.end()) named.push_back(b);
      EXPECT_EQ(st.named, named);
      char sentence[2048];
      journal_state_sentence(st, "Unpack Game", sentence, sizeof sentence);
      EXPECT_NE(std::string(sentence).find("(" + narrow(j) + ") is damaged"), std::string::npos) << sentence;
      for (const std::string& n : named) EXPECT_NE(std::string(sentence).find(n), std::string::npos) << sentence;
    }
  }
}

// A path the journal names through a link below the root (data/lnk/x.partial, the link to a
// folder outside): nothing behind the link is removed, stopped before the moves or after them;
// the journal stays, and what is said names the file and why.
TEST_F(ReplaceFiles, NothingIsRemovedThroughALinkOnTheWayOfANamedPath) {
  const std::string item = "target=data/lnk/x\nstaged=data/lnk/x.partial\naside=data/lnk/x.aside\nkeep=0\nfolder=0\n";
  for (const std::string marks : {"", "commit\ndone\n"}) {
    SCOPED_TRACE(marks);
    fs::remove_all(root);
    fs::remove_all(dir.path() / "outside");
    // Stopped before the moves: the target and its staged file; after them: the target and
    // the old one aside.
    const std::map<std::string, std::string> outside = {{"x", "the user's"},
                                                         {marks.empty() ? "x.partial" : "x.aside", "the user's too"}};
    for (const auto& [name, bytes] : outside) dir.write("outside/" + name, bytes);
    fs::create_directories(root / "data");
    std::string why;
    if (!test::make_link(dir.path() / "outside", root / "data" / "lnk", true, &why))
      GTEST_SKIP() << "no folder links here: " << why;
    dir.write("root/job.journal", journal_text("gm3 replace files 1\n" + item) + marks);
    EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kLeftOver);
    EXPECT_EQ(tree(dir.path() / "outside"), outside);
    EXPECT_TRUE(fs::exists(root / "job.journal"));
    const JournalState st = inspect_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
    EXPECT_EQ(st.state, Recovery::kLeftOver);
    EXPECT_EQ(st.cause, ReplaceCheck::kThroughLink);
    char sentence[1024];
    journal_state_sentence(st, "Unpack Game", sentence, sizeof sentence);
    EXPECT_NE(std::string(sentence).find(narrow(st.path) + " is reached through a link"), std::string::npos) << sentence;
  }
}

// What each state of a journal left on the disk says to the user: what is wrong and what to do.
TEST(ReplaceFilesSentences, EachStateSaysWhatIsWrongAndWhatToDo) {
  const std::string stuck =
      "An earlier Unpack Game stopped part way through its moves, and the game cannot start until the launcher "
      "finishes or undoes them at a start once it can.";
  const std::string damaged =
      "The list of moves of an earlier Unpack Game (G/gm3_install.journal) is damaged, so the launcher cannot tell "
      "the old files from the new ones and left every file it names as it is. Keep the files you want under their "
      "own names (an old one may wait under its .aside name or in UserData\\SaveBackups), delete the rest and that "
      "list, then start the launcher again.";
  const struct {
    Recovery state;
    ReplaceCheck cause;
    const char* path;
    std::vector<std::string> named;
    std::string sentence;
  } cases[] = {
      {Recovery::kStuck,
       ReplaceCheck::kInUse,
       "G/disc/x.iso.aside",
       {},
       stuck + " Another program holds G/disc/x.iso.aside open: close that program (is Gravenmoor 3 still running?), "
               "then start the launcher again."},
      {Recovery::kStuck,
       ReplaceCheck::kNotWritable,
       "G/disc/x.iso",
       {},
       stuck + " G/disc/x.iso cannot be changed: its folder or its drive is read-only. Make it writable, then start "
               "the launcher again."},
      {Recovery::kStuck,
       ReplaceCheck::kReady,
       "G/disc/x.iso",
       {},
       stuck + " The system gave no reason for G/disc/x.iso: close programs that may use it, or restart the "
               "computer."},
      {Recovery::kLeftOver,
       ReplaceCheck::kNotWritable,
       "G/disc/x.iso.aside",
       {},
       "An earlier Unpack Game left a file behind: G/disc/x.iso.aside could not be deleted yet: its folder or its "
       "drive is read-only. Make it writable; the launcher deletes it when it starts again."},
      {Recovery::kLeftOver,
       ReplaceCheck::kReady,
       "G/disc/x.iso.aside",
       {},
       "An earlier Unpack Game left a file behind: G/disc/x.iso.aside could not be deleted yet, and the system gave "
       "no reason: close programs that may use it, or restart the computer; the launcher deletes it when it starts "
       "again."},
      {Recovery::kLeftOver,
       ReplaceCheck::kThroughLink,
       "G/data/lnk/x.partial",
       {},
       "An earlier Unpack Game left a file behind: G/data/lnk/x.partial is reached through a link, and the launcher "
       "deletes nothing behind a link: delete it yourself."},
      {Recovery::kUnreadable, ReplaceCheck::kReady, "G/gm3_install.journal", {}, damaged},
      {Recovery::kUnreadable,
       ReplaceCheck::kReady,
       "G/gm3_install.journal",
       {"disc/x.iso.aside", "disc/x.iso.partial"},
       damaged + " The files of that job that are there: disc/x.iso.aside, disc/x.iso.partial."},
      {Recovery::kNotOpened,
       ReplaceCheck::kReady,
       "G/gm3_install.journal",
       {},
       "The list of moves of an earlier Unpack Game (G/gm3_install.journal) could not be read (the drive may be "
       "failing, or the file may not be readable), so the files it names were left as they are. Check the drive, "
       "then start the launcher again."},
      {Recovery::kNotOpened,
       ReplaceCheck::kInUse,
       "G/gm3_install.journal",
       {},
       "The list of moves of an earlier Unpack Game (G/gm3_install.journal) is held open by another program, so the "
       "files it names were left as they are. Close that program, then start the launcher again."},
      {Recovery::kNothing, ReplaceCheck::kReady, "", {}, ""},
  };
  for (const auto& c : cases) {
    JournalState st;
    st.state = c.state;
    st.cause = c.cause;
    st.path = wide(c.path);
    st.named = c.named;
    char sentence[1024] = "not written";
    journal_state_sentence(st, "Unpack Game", sentence, sizeof sentence);
    EXPECT_EQ(std::string(sentence), c.sentence);
  }
}
// A job stopped on its way back with a new module moved in, whose folder the user then replaced
// by a link to a folder of theirs holding a file of the module's name: the recovery renames
// nothing behind the link (the user's file keeps its name and bytes) and the journal stays,
// naming the job as part way.
TEST_F(ReplaceFiles, ARecoveryRenamesNothingBehindALinkThatReplacedAFolderOfTheJob) {
  set_up(root);
  std::vector<Replacement> items = items_at(root);
  ASSERT_TRUE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items));
  fs::rename(root / "data" / "IOP" / "X.IRX.partial", root / "data" / "IOP" / "X.IRX");
  {
    std::ofstream marks(root / "job.journal", std::ios::binary | std::ios::app);
    marks << "commit\nback\n";
  }
  dir.write("mine/X.IRX", "the user's");
  fs::remove_all(root / "data" / "IOP");
  std::string why;
  if (!test::make_link(dir.path() / "mine", root / "data" / "IOP", true, &why))
    GTEST_SKIP() << "no folder links here: " << why;
  const Recovery got = recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str());
  EXPECT_NE(got, Recovery::kRolledBack);
  EXPECT_NE(got, Recovery::kFinished);
  EXPECT_EQ(test::read_file((dir.path() / "mine" / "X.IRX").string()), "the user's");
  EXPECT_FALSE(fs::exists(dir.path() / "mine" / "X.IRX.partial"));
  EXPECT_TRUE(fs::exists(root / "job.journal"));
  EXPECT_NE(inspect_replacement(wide(root.string()).c_str(), journal_at(root).c_str()).state, Recovery::kNothing);
}

// The memory-card folder a link to a folder elsewhere when the job begins: the journal keeps
// the link, a commit turned back puts the old save back through it, and the recovery of a job
// stopped part way (the old files set aside, the new ones not yet in) finishes through it; the
// link stays a link.
TEST_F(ReplaceFiles, ALinkTheJobBeganWithIsFollowedByItsMovesAndItsRecovery) {
  const auto followed = [](const fs::path& at) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(at, fs::directory_options::follow_directory_symlink))
      if (e.is_regular_file()) files[e.path().lexically_relative(at).generic_string()] = test::read_file(e.path().string());
    return files;
  };
  std::map<std::string, std::string> want_new = new_files();
  want_new["backups/SAVE/DATA"] = "old save";
  want_new["backups/SAVE/icon.sys"] = "old icon";
  for (const bool turned_back : {true, false}) {
    SCOPED_TRACE(turned_back ? "a commit turned back" : "a recovery of a stopped job");
    set_up(root);
    fs::remove_all(dir.path() / "elsewhere");
    fs::create_directories(dir.path() / "elsewhere");
    fs::rename(root / "memcard", dir.path() / "elsewhere" / "memcard");
    std::string why;
    if (!test::make_link(dir.path() / "elsewhere" / "memcard", root / "memcard", true, &why))
      GTEST_SKIP() << "no folder links here: " << why;
    std::vector<Replacement> items = items_at(root);
    ASSERT_TRUE(begin_replacement(wide(root.string()).c_str(), journal_at(root).c_str(), &items));
    const std::string journal = test::read_file((root / "job.journal").string());
    EXPECT_EQ(journal.rfind("gm3 replace files 3\n", 0), 0u) << journal;
    EXPECT_NE(journal.find("\nlinks=memcard\n"), std::string::npos) << journal;
    if (turned_back) {
      FileTestHooks hooks;
      hooks.refuse_move = [](const char16_t* from, const char16_t*, void*) { return narrow(from).find("image.iso.partial") != std::string::npos; };
      set_file_test_hooks(hooks);
      EXPECT_EQ(commit_replacement(journal_at(root).c_str(), items, nullptr), CommitResult::kMoveInRefused);
      set_file_test_hooks({});
      EXPECT_EQ(followed(root), old_files());
    } else {
      // Stopped once every old file was set aside: the "commit" mark and the moves aside made.
      {
        std::ofstream marks(root / "job.journal", std::ios::binary | std::ios::app);
        marks << "commit\n";
      }
      fs::create_directories(root / "backups");
      fs::rename(root / "memcard" / "SAVE", root / "backups" / "SAVE");
      fs::rename(root / "disc" / "image.iso", root / "disc" / "image.iso.aside");
      EXPECT_EQ(recover_replacement(wide(root.string()).c_str(), journal_at(root).c_str()), Recovery::kFinished);
      EXPECT_EQ(followed(root), want_new);
    }
    EXPECT_TRUE(fs::is_symlink(root / "memcard"));
    EXPECT_FALSE(fs::exists(root / "job.journal"));
  }
}

}  // namespace
}  // namespace gm3::launcher
