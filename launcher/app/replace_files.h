// Replacing files (or folders) the user already has, so that no stop leaves less than what
// worked before. A job that replaces an installation or a save goes through four stages:
//
//   check   check_replaceable: every old file can be moved (not held open by another program,
//           its folder writable), before anything is written;
//   begin   begin_replacement: a journal names each target, the staged file the job writes
//           beside it and the name the old one is set aside under; flushed before the job
//           writes its first staged byte;
//   (the job writes, flushes and reads back its staged files; a failure: abandon_replacement)
//   commit  commit_replacement: the journal is marked, every old file is set aside, every new
//           one moved in, the journal marked done, and only then what was set aside dropped.
//           A refused move puts back what was already moved.
//
// A job that is killed (or a machine that loses power) leaves its journal; recover_replacement,
// at the next start of the launcher and before the next job, reads it and from what is on the
// disk finishes the moves or undoes them: afterwards each target is whole, old or new. A
// journal without its commit mark belongs to a job that stopped while it wrote its staged
// files: they go, and the old files were never touched.
//
// The journal lives in a root folder that holds every path it names; it keeps them relative to
// that folder and a path read back from it never leaves it. Every move is a rename that never
// replaces (move_no_replace), so no step can overwrite a file the journal does not account for;
// the file layer's test hooks see each move (refuse_move) and each flush of the journal
// (before_flush), which is where the tests refuse a move or kill the job.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace gm3::launcher {

struct Replacement {
  std::u16string target;  // the user's file or folder (it may not exist yet)
  std::u16string staged;  // the new one, written beside it by the job
  std::u16string aside;   // where the old one waits; empty: a free name beside the target
  bool keep_aside = false;  // the old one stays at its aside name (a save's backup)
  bool folder = false;      // the new one is a folder (a save), not a file
};

enum class ReplaceCheck {
  kReady,
  kInUse,        // another program holds a target open (on Windows, without delete sharing)
  kNotWritable,  // a target's folder cannot be written to
  kInTheWay,     // a folder stands where a file goes, or a file where a folder goes
};
// Each existing target as the system can tell; `which` is the first refused (may be null).
ReplaceCheck check_replaceable(const std::vector<Replacement>& items, size_t* which);

// Writes and flushes the journal naming every move; the empty aside names are chosen here (a
// free name beside the target). False when a path lies outside the root or the journal cannot
// be written (too_many, when given, says whether it names more than a journal may hold): nothing
// was written then and the job must not start its copies.
bool begin_replacement(const char16_t* root, const char16_t* journal, std::vector<Replacement>* items,
                       bool* too_many = nullptr);

// A job that stops before its moves: its staged files (files or folder trees) and the journal go.
void abandon_replacement(const char16_t* journal, const std::vector<Replacement>& items);

enum class CommitResult {
  kNotStarted,       // the journal could not be marked: nothing was moved, the staged files gone
  kReplaced,         // every new file in place; what was set aside is dropped (or kept)
  kAsideRefused,     // an old file could not be set aside: all put back, the staged files gone
  kMoveInRefused,    // a new file could not be moved in: all put back, the staged files gone
  kNotPutBack,       // a move was refused and so was one that puts back: the journal stays,
                     // so that the next start (or job) finishes putting back
};
// The moves; `failed` (may be null) is the item whose move was refused.
CommitResult commit_replacement(const char16_t* journal, const std::vector<Replacement>& items, size_t* failed);

enum class Recovery {
  kNothing,     // no journal
  kDiscarded,   // a job stopped before its moves: its staged files removed
  kFinished,    // the moves of a stopped job were finished
  kRolledBack,  // the moves of a stopped job were undone: the old files are in place
  kUnreadable,  // a journal that is not whole or names a path outside the root: left alone
  kStuck,       // the moves could not be finished nor undone now: the journal stays
};
// Reads the journal (when there is one) and finishes or undoes what it names.
Recovery recover_replacement(const char16_t* root, const char16_t* journal);

}  // namespace gm3::launcher
