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
// A job that is killed (or a machine that loses power, or a drive that turns read-only) leaves
// its journal; recover_replacement, at the next start of the launcher and before the next job,
// reads it and finishes the moves or undoes them: afterwards each target is whole, old or new.
// The disk is the truth and the journal names the items and what each target was before the
// job (nothing, a folder, a file of its size): for each item the recovery looks at its target,
// its set-aside and its staged file, and the marks only choose the way where the disk allows
// both. An old file waiting aside proves the moves began, even when the "commit" mark never
// reached the disk; a job whose every item is old, or every item new, is whole. No file is
// deleted on the strength of a mark, since a drive may drop one it said it kept: what was set
// aside goes only once every target is the new one, the staged files only once every target
// is the old one, as the disk and the journal's record of the targets tell it; a job whose
// files cannot be told so is kept and named. What cannot be removed (a file another program
// holds, a drive gone read-only, a file reached through a link) stays named by the journal,
// which stays until a later recovery removes it; a journal is dropped only once nothing it
// names is left over, and one that cannot be read whole (an empty one too, where the disk
// shows files of a job under the launcher's staged and set-aside names) is kept and named,
// and nothing it names is deleted.
//
// The order on the disk, the rule every job here keeps (a power cut keeps what was flushed and
// may lose or keep anything else): every change a later step depends on is flushed before that
// step. A staged file's data before its move (the job flushes it); a staged folder's entries,
// and those of the folders below it, before it moves; a new folder's entry in its parent
// (create_folder_path) before anything moves into it; the journal and its folder before the
// first staged byte; the staged files' folder before the "commit" mark; the folders of every
// move before the targets are read back and before anything set aside or staged is removed;
// and every delete of a staged or set-aside file (its folder flushed) before the journal that
// names it goes. A job says its files are in only once the disk shows each target the new one
// after the moves: a move the system said it made and did not is a refused move.
//
// The journal lives in a root folder that holds every path it names; it keeps them relative to
// that folder and a path read back from it never leaves it. Every move is a rename that never
// replaces (move_no_replace), so no step can overwrite a file the journal does not account for;
// the file layer's test hooks see each move (refuse_move) and each flush of the journal
// (before_flush), which is where the tests refuse a move or kill the job.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gm3::launcher {

// What a target was when the journal was written (begin_replacement fills it in): nothing, a
// file of a size, or a folder (or a file whose size the system did not tell); unknown for a
// journal of the launcher's first format, which did not say.
enum class Was { kUnknown, kNothing, kFile, kFolder };

struct Replacement {
  std::u16string target;  // the user's file or folder (it may not exist yet)
  std::u16string staged;  // the new one, written beside it by the job
  std::u16string aside;   // where the old one waits; empty: a free name beside the target
  bool keep_aside = false;  // the old one stays at its aside name (a save's backup)
  bool folder = false;      // the new one is a folder (a save), not a file
  Was was = Was::kUnknown;  // the target before the job
  int64_t was_size = -1;    // kFile: its size in bytes
  // The links (or junctions) below the root on the ways to its target, staged and set-aside
  // names when the job began (begin_replacement fills them in): what the user set up (the
  // memory-card folder or UserData on another drive), which its moves and removes follow. A
  // link met on those ways that is not one of them took a folder's place since: nothing is
  // moved or removed through it.
  std::vector<std::u16string> links;
};

enum class ReplaceCheck {
  kReady,
  kInUse,        // another program holds a target open (on Windows, without delete sharing)
  kNotWritable,  // a target's folder cannot be written to
  kInTheWay,     // a folder stands where a file goes, or a file where a folder goes
  kThroughLink,  // the file is reached through a link below the root: the launcher never removes it
};
// Each existing target as the system can tell; `which` is the first refused (may be null).
ReplaceCheck check_replaceable(const std::vector<Replacement>& items, size_t* which);

// Writes and flushes the journal naming every move and the links on their ways (Replacement's
// links, found here); the empty aside names are chosen here (a free name beside the target). False when a path lies outside the root or the journal cannot
// be written (too_many, when given, says whether it names more than a journal may hold): nothing
// was written then and the job must not start its copies.
bool begin_replacement(const char16_t* root, const char16_t* journal, std::vector<Replacement>* items,
                       bool* too_many = nullptr);

// A job that stops before its moves: its staged files (files or folder trees) go, and the
// journal with them; false when a staged file could not be removed: the journal then stays
// and names it, so that the next recovery removes it.
bool abandon_replacement(const char16_t* journal, const std::vector<Replacement>& items);

enum class CommitResult {
  kNotStarted,       // the journal could not be marked: nothing was moved, the staged files gone
  kReplaced,         // every new file in place; what was set aside is dropped (or kept)
  kAsideRefused,     // an old file could not be set aside: all put back, the staged files gone
  kMoveInRefused,    // a new file could not be moved in: all put back, the staged files gone
  kAsideNotPutBack,  // an old file could not be set aside, and a move that puts back was
                     // refused too: the journal stays, so that a later start finishes putting back
  kNotPutBack,       // a new file could not be moved in, and a move that puts back was refused
                     // too: the journal stays, as above
  kThroughNewLink,   // a folder on the way to an item was replaced by a link while the job ran:
                     // nothing was moved; the staged files gone, but for those behind that link,
                     // which the journal names
};
// The moves; `failed` (may be null) is the item whose move was refused. left_over (may be null)
// is set when the moves are whole (old or new) but a staged or set-aside file could not be
// removed, even with its read-only attribute cleared: the journal then stays and names it, and
// the next recovery removes it.
CommitResult commit_replacement(const char16_t* journal, const std::vector<Replacement>& items, size_t* failed,
                                bool* left_over = nullptr);

enum class Recovery {
  kNothing,     // no journal
  kDiscarded,   // a job stopped before its moves: its staged files removed
  kFinished,    // the moves of a stopped job were finished
  kRolledBack,  // the moves of a stopped job were undone: the old files are in place
  kUnreadable,  // a journal that is not whole (its body or a mark) or names a path outside the
                // root, or one whose files on the disk cannot be told old from new: left
                // alone, nothing deleted
  kNotOpened,   // a journal the system refuses to open or read (EIO, EACCES): left alone
  kStuck,       // the moves could not be finished nor undone now: the journal stays
  kLeftOver,    // the moves are whole, but a staged or set-aside file could not be removed:
                // the journal stays and names it
};
// Reads the journal (when there is one) and finishes or undoes what it names. `also` (may be
// null): files of such a job that the caller finds on the disk under names of its own (paths
// relative to the root, '/' separators), which, like what lies there under the launcher's
// staged and set-aside names, keep and are named with a journal that names nothing (empty, or
// cut before its items).
Recovery recover_replacement(const char16_t* root, const char16_t* journal,
                             const std::vector<std::string>* also = nullptr);

// What a journal left on the disk says, read without changing anything: the state a recovery
// would leave now, and for a journal that stays, what keeps its moves or removals from being
// done.
struct JournalState {
  // kNothing (no journal), kLeftOver (the targets whole, old or new; something of the job is
  // still to be removed), kStuck (the job's moves are part way: the targets are not whole),
  // kUnreadable or kNotOpened.
  Recovery state = Recovery::kNothing;
  // kLeftOver, kStuck: what the system says of the first file of the job that it would refuse
  // to move or remove now (kReady when it tells of none); kNotOpened: kInUse when another
  // program holds the journal.
  ReplaceCheck cause = ReplaceCheck::kReady;
  // kLeftOver, kStuck: that file, else the first file still to be moved or removed (the
  // journal itself when nothing else is left); kUnreadable, kNotOpened: the journal.
  std::u16string path;
  // kUnreadable: the files that the journal's readable part names and that are there, as
  // paths relative to the root.
  std::vector<std::string> named;
  // kLeftOver, kStuck: every file of the job still to be moved or removed (the journal itself
  // when nothing else is left), the first refused among them at `path`.
  std::vector<std::u16string> left;
  // kLeftOver, kStuck with no cause the system tells now: what the system said when the
  // launcher last failed to delete `path` (empty: it said nothing, or it was not tried).
  std::string said;
  // kUnreadable: the journal is whole, but its files on the disk cannot be told old from new.
  bool undecided = false;
  // kLeftOver, kStuck: the next recovery moves the staged files in (the moves began and were
  // not turned back), rather than deleting them.
  bool forward = false;
};
JournalState inspect_replacement(const char16_t* root, const char16_t* journal,
                                 const std::vector<std::string>* also = nullptr);

// The sentences below, whole however many files they name (the *_text forms), or cut to a
// buffer's room (the *_sentence forms, for a caller's fixed field).
std::string journal_state_text(const JournalState& state, const char* job);
std::string journal_cause_text(const JournalState& state);
std::string left_over_text(const JournalState& state, const char16_t* root = nullptr);

// The sentence that tells the user what the journal's state means and what to do, for the job
// named (e.g. "Unpack Game"); empty for kNothing.
void journal_state_sentence(const JournalState& state, const char* job, char* out, size_t capacity);
// Only what keeps the journal's files from being moved or removed now, and what to do, as a
// sentence that begins with a space; empty when the system tells of nothing.
void journal_cause_sentence(const JournalState& state, char* out, size_t capacity);
// For a journal that stays (kLeftOver), the file still to be deleted, why it could not be, and
// what to do, as a sentence that begins with a space; empty for another state. With a root, the
// file is named by its path below it.
void left_over_sentence(const JournalState& state, char* out, size_t capacity, const char16_t* root = nullptr);

}  // namespace gm3::launcher
