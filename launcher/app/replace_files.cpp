// The journal of a replacement, UTF-8 text, every line ended by a line feed:
//
//   gm3 replace files 1
//   target=<path>       one group of five lines per item, the paths relative to the root
//   staged=<path>       with '/' separators
//   aside=<path>
//   keep=<0 or 1>       1: the old one stays at its aside name
//   folder=<0 or 1>     1: the item is a folder, removed with all it holds
//   end=<CRC-32 of every byte before this line, 8 upper-case hex digits>
//
// followed by the marks the commit appends, each on a line of its own and flushed: "commit"
// (every staged file is whole, the moves begin), then "done" (every new file is in) or "back"
// (the moves are being undone) and "restored" (every old file is back). A mark has a fixed
// form and is read back whole, in that order (a recovery that runs again may write its mark
// once more): anything else after the "end=" line, a mark cut short or damaged among them,
// makes the journal unreadable, since what its moves did can then not be told.
//
// What each item is at any moment follows from what is on the disk: its staged file exists
// until it is moved in, so a missing staged file means the target is the new one; the old one
// is at the target until it is set aside. The staged files are removed only once the journal
// is marked "restored" (or the moves are done), so a stop never leaves that rule untrue.
#include "launcher/app/replace_files.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "launcher/app/file_ops.h"
#include "launcher/app/text.h"
#include "runtime/core/crc32.h"

namespace gm3::launcher {
namespace {

constexpr const char* kHeader = "gm3 replace files 1";
// The largest journal written and read: an installation names a few dozen files, and 1 MiB holds
// thousands of items of real paths (19,300 of the shortest names, whose recovery takes about
// 0.35 s on the optimised build here: a few file-system queries per item). A job with more is
// refused before it writes anything; a larger file is none of ours.
constexpr int64_t kJournalLimit = int64_t(1) << 20;
constexpr int kAsideNames = 100;

bool exists(const std::u16string& path) { return is_file(path.c_str()) || is_folder(path.c_str()); }

// A staged or set-aside entry of the item's kind: a folder item goes with all it holds; for a
// file item only a file is deleted (a folder in its place is not the job's). A read-only file
// goes too; a link goes itself, never what it points at.
bool remove_path(const std::u16string& path, bool folder) {
  if (folder) return !is_folder(path.c_str()) || remove_folder_tree(path.c_str());
  return !is_file(path.c_str()) || remove_file(path.c_str());
}

bool move(const std::u16string& from, const std::u16string& to) { return move_no_replace(from.c_str(), to.c_str()); }

std::u16string parent_of(const std::u16string& path) {
  char16_t parent[kPathCapacity];
  parent_folder(parent, kPathCapacity, path.c_str());
  return parent;
}

// The folders whose entries the moves change, each once, flushed.
void flush_folders_of(const std::vector<Replacement>& items, bool staged, bool targets) {
  std::set<std::u16string> done;
  auto flush_once = [&](const std::u16string& path) {
    if (path.empty()) return;
    const std::u16string folder = parent_of(path);
    if (done.insert(folder).second) flush_folder(folder.c_str());
  };
  for (const Replacement& r : items) {
    if (staged) flush_once(r.staged);
    if (targets) {
      flush_once(r.target);
      flush_once(r.aside);
    }
  }
}

// A component-wise relative path that names an entry below its root: no empty, "." or ".."
// component, no drive or stream colon, no line break.
bool relative_path_is_safe(const std::u16string& relative) {
  if (relative.empty()) return false;
  size_t start = 0;
  for (;;) {
    size_t end = start;
    while (end < relative.size() && !is_separator(relative[end])) ++end;
    const std::u16string part = relative.substr(start, end - start);
    if (part.empty() || part == u"." || part == u"..") return false;
    for (char16_t c : part)
      if (c == u':' || c == u'\n' || c == u'\r' || c == 0) return false;
    if (end == relative.size()) return true;
    start = end + 1;
  }
}

// The path relative to the root, '/' separators; empty when it does not lie below the root.
std::string relative_utf8(const std::u16string& root, const std::u16string& path) {
  size_t n = root.size();
  while (n > 0 && is_separator(root[n - 1])) --n;
  if (n == 0 || path.size() <= n + 1 || !is_separator(path[n])) return {};
  for (size_t i = 0; i < n; ++i) {
    const bool same = path[i] == root[i] || (is_separator(path[i]) && is_separator(root[i]));
    if (!same) return {};
  }
  std::u16string rel = path.substr(n + 1);
  if (!relative_path_is_safe(rel)) return {};
  for (char16_t& c : rel)
    if (c == u'\\') c = u'/';
  std::string out(rel.size() * 3 + 1, '\0');
  if (wide_to_utf8(out.data(), out.size(), rel.c_str()) == 0) return {};
  out.resize(std::strlen(out.c_str()));
  return out;
}

// The root joined with a relative path read from a journal; empty when it would leave the root.
std::u16string below_root(const std::u16string& root, const std::string& relative) {
  std::u16string rel(relative.size() + 1, u'\0');
  if (utf8_to_wide(rel.data(), rel.size(), relative.c_str()) == 0) return {};
  rel.resize(text_length(rel.c_str()));
  if (!relative_path_is_safe(rel)) return {};
  for (char16_t& c : rel)
    if (c == u'/') c = u'\\';
  char16_t full[kPathCapacity];
  join_path(full, kPathCapacity, root.c_str(), rel.c_str());
  if (text_length(full) >= kPathCapacity - 1) return {};  // cut short: not the entry's path
  return full;
}

std::string hex8(uint32_t v) {
  char t[9];
  std::snprintf(t, sizeof t, "%08X", v);
  return t;
}

bool append_mark(const char16_t* journal, const char* mark) {
  FileSlot out;
  bool ok = open_for_append(&out, journal);
  const std::string line = std::string(mark) + "\n";  // one write: a stop leaves it whole or cut short
  ok = ok && write_all(&out, line.data(), line.size()) && flush_file(&out);
  close_file(&out);
  return ok;
}

bool drop_journal(const char16_t* journal) {
  const bool gone = delete_file(journal) || !is_file(journal);
  flush_folder(parent_of(journal).c_str());
  return gone;
}

// False when a staged file is still there.
bool remove_staged(const std::vector<Replacement>& items) {
  bool all = true;
  for (const Replacement& r : items)
    if (exists(r.staged) && !remove_path(r.staged, r.folder)) all = false;
  return all;
}

// Onward from whatever state: each old file set aside (the last item first), then each new
// one moved in (the first item first). False at the first refused move, with its item.
bool move_forward(const std::vector<Replacement>& items, size_t* failed) {
  for (size_t k = items.size(); k-- > 0;) {
    const Replacement& r = items[k];
    if (!exists(r.staged) || !exists(r.target)) continue;
    // A file replaces a file and a folder a folder; anything else in the way stays.
    if (is_folder(r.staged.c_str()) != r.folder || is_folder(r.target.c_str()) != r.folder || exists(r.aside) ||
        !create_folder_path(parent_of(r.aside).c_str()) || !move(r.target, r.aside)) {
      *failed = k;
      return false;
    }
  }
  for (size_t k = 0; k < items.size(); ++k) {
    const Replacement& r = items[k];
    if (!exists(r.staged)) continue;
    if (is_folder(r.staged.c_str()) != r.folder || exists(r.target) || !move(r.staged, r.target)) {
      *failed = k;
      return false;
    }
  }
  return true;
}

// Back from whatever state: each new file moved back to its staged name, each old one back
// from aside; then the journal is marked restored and only then the staged files go. False
// (the journal kept) when a move that puts back is refused.
enum class Back { kRestored, kLeftOver, kNotPutBack };
Back move_back(const char16_t* journal, const std::vector<Replacement>& items, bool marked_back) {
  if (!marked_back) append_mark(journal, "back");
  bool whole = true;
  for (size_t k = items.size(); k-- > 0;) {
    const Replacement& r = items[k];
    if (!exists(r.staged) && exists(r.target) && !move(r.target, r.staged)) {
      whole = false;
      continue;
    }
    if (exists(r.aside) && !exists(r.target) && !move(r.aside, r.target)) whole = false;
  }
  if (!whole) {
    // A staged file whose target is empty is no longer needed to tell the new from the old:
    // the old one waits aside, and the next recovery puts it back.
    for (const Replacement& r : items)
      if (!exists(r.target) && exists(r.aside) && exists(r.staged)) remove_path(r.staged, r.folder);
  }
  flush_folders_of(items, true, true);
  if (!whole || !append_mark(journal, "restored")) return Back::kNotPutBack;
  return abandon_replacement(journal, items) ? Back::kRestored : Back::kLeftOver;
}

// After the moves: what was set aside goes (or stays where it is kept), then the journal. False
// when something set aside could not be removed: the journal stays and names it.
bool finish(const char16_t* journal, const std::vector<Replacement>& items, bool marked_done) {
  flush_folders_of(items, true, true);
  if (!marked_done) append_mark(journal, "done");
  bool all = true;
  for (const Replacement& r : items) {
    if (r.keep_aside || !exists(r.aside)) continue;
    if (exists(r.target))
      all = remove_path(r.aside, r.folder) && all;
    else
      move(r.aside, r.target);  // no new file where it was: the old one is better than none
  }
  flush_folders_of(items, false, true);  // no set-aside file outlives its journal
  return all && drop_journal(journal);
}

struct Journal {
  std::vector<Replacement> items;
  bool commit = false, done = false, back = false, restored = false;
};

enum class Read { kNone, kTorn, kDamaged, kNotOpened, kWhole };

// The marks after the "end=" line: whole lines of a fixed form, in the order the commit writes
// them, a mark repeated only where a recovery that ran again wrote it once more.
bool read_marks(const std::string& tail, Journal* out) {
  enum Stage { kNoMark, kCommit, kDone, kBack, kRestored } stage = kNoMark;
  for (size_t at = 0; at < tail.size();) {
    const size_t nl = tail.find('\n', at);
    if (nl == std::string::npos) return false;  // a mark cut short
    const std::string mark = tail.substr(at, nl - at);
    at = nl + 1;
    Stage next;
    if (mark == "commit" && (stage == kNoMark || stage == kCommit))
      next = kCommit;
    else if (mark == "done" && (stage == kCommit || stage == kDone))
      next = kDone;
    else if (mark == "back" && (stage == kCommit || stage == kBack))
      next = kBack;
    else if (mark == "restored" && (stage == kBack || stage == kRestored))
      next = kRestored;
    else
      return false;
    stage = next;
  }
  out->commit = stage != kNoMark;
  out->done = stage == kDone;
  out->back = stage == kBack || stage == kRestored;
  out->restored = stage == kRestored;
  return true;
}

std::string value_of(const std::string& line, const char* key) {
  const size_t n = std::strlen(key);
  return line.compare(0, n, key) == 0 ? line.substr(n) : std::string(1, '\0');
}

Read read_journal(const std::u16string& root, const char16_t* path, Journal* out) {
  if (!is_file(path)) return Read::kNone;
  // A journal the system will not open or read (a failing drive, no permission) is not
  // damaged: it may be whole, and it is left for a later start.
  FileSlot in;
  if (!open_for_read(&in, path)) return Read::kNotOpened;
  const int64_t size = file_size_of_handle(&in);
  if (size < 0) {
    close_file(&in);
    return Read::kNotOpened;
  }
  if (size > kJournalLimit) {
    close_file(&in);
    return Read::kDamaged;
  }
  std::string text(static_cast<size_t>(size), '\0');
  const bool read = read_all(&in, text.data(), text.size()) == text.size();
  close_file(&in);
  if (!read) return Read::kNotOpened;
  // The body ends at its "end=" line; a journal without a whole one was cut short while it was
  // written, before any staged file.
  const size_t end = text.rfind("\nend=");
  if (end == std::string::npos || end + 14 > text.size() || text[end + 13] != '\n') return Read::kTorn;
  if (text.compare(end + 5, 8, hex8(crc32(text.data(), end + 1))) != 0) return Read::kDamaged;
  std::vector<std::string> lines;
  for (size_t at = 0; at <= end;) {
    const size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  if (lines.empty() || lines[0] != kHeader || (lines.size() - 1) % 5 != 0) return Read::kDamaged;
  for (size_t i = 1; i + 4 < lines.size(); i += 5) {
    Replacement r;
    r.target = below_root(root, value_of(lines[i], "target="));
    r.staged = below_root(root, value_of(lines[i + 1], "staged="));
    r.aside = below_root(root, value_of(lines[i + 2], "aside="));
    const std::string keep = value_of(lines[i + 3], "keep="), folder = value_of(lines[i + 4], "folder=");
    if (r.target.empty() || r.staged.empty() || r.aside.empty() || (keep != "0" && keep != "1") ||
        (folder != "0" && folder != "1") ||
        r.target == r.staged || r.target == r.aside || r.staged == r.aside)
      return Read::kDamaged;
    r.keep_aside = keep == "1";
    r.folder = folder == "1";
    out->items.push_back(r);
  }
  return read_marks(text.substr(end + 14), out) ? Read::kWhole : Read::kDamaged;
}

}  // namespace

ReplaceCheck check_replaceable(const std::vector<Replacement>& items, size_t* which) {
  for (size_t k = 0; k < items.size(); ++k) {
    const Replacement& r = items[k];
    if (!exists(r.target)) continue;
    const MoveCheck c = check_can_move(r.target.c_str());
    if (c == MoveCheck::kCanMove && is_folder(r.target.c_str()) == r.folder) continue;
    if (which) *which = k;
    if (c == MoveCheck::kCanMove) return ReplaceCheck::kInTheWay;
    return c == MoveCheck::kInUse ? ReplaceCheck::kInUse : ReplaceCheck::kNotWritable;
  }
  return ReplaceCheck::kReady;
}

bool begin_replacement(const char16_t* root, const char16_t* journal, std::vector<Replacement>* items,
                       bool* too_many) {
  if (too_many) *too_many = false;
  const std::u16string base = root ? root : u"";
  std::string text = std::string(kHeader) + "\n";
  for (Replacement& r : *items) {
    for (int n = 1; r.aside.empty() && n <= kAsideNames; ++n) {
      std::u16string name = r.target + u".aside";
      if (n > 1) {
        char16_t digits[8];
        utf8_to_wide(digits, 8, std::to_string(n).c_str());
        name += digits;
      }
      if (!exists(name)) r.aside = name;
    }
    const std::string target = relative_utf8(base, r.target), staged = relative_utf8(base, r.staged),
                      aside = relative_utf8(base, r.aside);
    if (target.empty() || staged.empty() || aside.empty() || target == staged || target == aside || staged == aside)
      return false;
    text += "target=" + target + "\nstaged=" + staged + "\naside=" + aside + "\nkeep=" + (r.keep_aside ? "1" : "0") +
            "\nfolder=" + (r.folder ? "1" : "0") + "\n";
  }
  text += "end=" + hex8(crc32(text.data(), text.size())) + "\n";
  if (static_cast<int64_t>(text.size()) > kJournalLimit) {  // more than a recovery reads
    if (too_many) *too_many = true;
    return false;
  }
  FileSlot out;
  bool ok = create_for_write(&out, journal);
  ok = ok && write_all(&out, text.data(), text.size()) && flush_file(&out);
  close_file(&out);
  if (ok) ok = flush_folder(parent_of(journal).c_str());
  if (!ok) delete_file(journal);
  return ok;
}

bool abandon_replacement(const char16_t* journal, const std::vector<Replacement>& items) {
  if (!remove_staged(items)) return false;  // the journal names what is left
  return drop_journal(journal);
}

CommitResult commit_replacement(const char16_t* journal, const std::vector<Replacement>& items, size_t* failed,
                                bool* left_over) {
  bool ignored = false;
  if (!left_over) left_over = &ignored;
  *left_over = false;
  size_t failed_item = items.size();
  // The staged files' names reach the disk before the mark that makes them count.
  flush_folders_of(items, true, false);
  for (size_t k = 0; k < items.size(); ++k)
    if (!exists(items[k].staged)) {
      if (failed) *failed = k;
      *left_over = !abandon_replacement(journal, items);
      return CommitResult::kNotStarted;
    }
  if (!append_mark(journal, "commit")) {
    // A mark that may be on the disk in part: the journal cannot tell the moves any more, and
    // none was made.
    *left_over = !abandon_replacement(journal, items);
    return CommitResult::kNotStarted;
  }
  if (move_forward(items, &failed_item)) {
    *left_over = !finish(journal, items, false);
    return CommitResult::kReplaced;
  }
  if (failed) *failed = failed_item;
  // Whether the refused move was a setting aside: the item's new file is still staged and its
  // old one still in place.
  const Replacement& r = items[failed_item];
  const bool aside_refused = exists(r.staged) && exists(r.target);
  const Back back = move_back(journal, items, false);
  if (back == Back::kNotPutBack) return aside_refused ? CommitResult::kAsideNotPutBack : CommitResult::kNotPutBack;
  *left_over = back == Back::kLeftOver;
  return aside_refused ? CommitResult::kAsideRefused : CommitResult::kMoveInRefused;
}

Recovery recover_replacement(const char16_t* root, const char16_t* journal) {
  Journal j;
  switch (read_journal(root ? root : u"", journal, &j)) {
    case Read::kNone: return Recovery::kNothing;
    case Read::kTorn: drop_journal(journal); return Recovery::kDiscarded;
    case Read::kDamaged: return Recovery::kUnreadable;
    case Read::kNotOpened: return Recovery::kNotOpened;
    case Read::kWhole: break;
  }
  if (!j.commit || j.restored) {
    // Stopped while the staged files were written, or after every old file was back.
    if (!abandon_replacement(journal, j.items)) return Recovery::kLeftOver;
    return j.restored ? Recovery::kRolledBack : Recovery::kDiscarded;
  }
  if (j.done) return finish(journal, j.items, true) ? Recovery::kFinished : Recovery::kLeftOver;
  size_t failed = 0;
  if (!j.back && move_forward(j.items, &failed))
    return finish(journal, j.items, false) ? Recovery::kFinished : Recovery::kLeftOver;
  switch (move_back(journal, j.items, j.back)) {
    case Back::kRestored: return Recovery::kRolledBack;
    case Back::kLeftOver: return Recovery::kLeftOver;
    case Back::kNotPutBack: break;
  }
  return Recovery::kStuck;
}

JournalState inspect_replacement(const char16_t* root, const char16_t* journal) {
  JournalState st;
  Journal j;
  switch (read_journal(root ? root : u"", journal, &j)) {
    case Read::kNone:
    case Read::kTorn: return st;  // nothing of the job counts: a recovery only drops it
    case Read::kDamaged: st.state = Recovery::kUnreadable; st.path = journal; return st;
    case Read::kNotOpened: st.state = Recovery::kNotOpened; st.path = journal; return st;
    case Read::kWhole: break;
  }
  // Part way: the moves began and neither finished nor every old file is back.
  const bool part_way = j.commit && !j.done && !j.restored;
  st.state = part_way ? Recovery::kStuck : Recovery::kLeftOver;
  for (const Replacement& r : j.items) {
    // What the recovery still moves or removes: every entry of the item there is, except an
    // old file kept where it was set aside once the moves are done.
    const std::u16string* paths[] = {&r.target, &r.staged, &r.aside};
    for (const std::u16string* path : paths) {
      if (!exists(*path) || (!part_way && path == &r.target) || (path == &r.aside && r.keep_aside && !part_way))
        continue;
      const MoveCheck c = check_can_move(path->c_str());
      if (c == MoveCheck::kCanMove) continue;
      st.cause = c == MoveCheck::kInUse ? ReplaceCheck::kInUse : ReplaceCheck::kNotWritable;
      st.path = *path;
      return st;
    }
  }
  return st;
}

void journal_cause_sentence(const JournalState& st, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = 0;
  char path[kPathCapacity * 3];
  if (st.path.empty() || wide_to_utf8(path, sizeof path, st.path.c_str()) == 0) path[0] = 0;
  if (st.cause == ReplaceCheck::kInUse)
    format_text(out, capacity,
                " Another program holds %s open: close that program (is Gravenmoor 3 still running?), then start the "
                "launcher again.",
                path);
  else if (st.cause == ReplaceCheck::kNotWritable)
    format_text(out, capacity, " The drive of %s cannot be written to: make it writable, then start the launcher again.",
                path);
}

void journal_state_sentence(const JournalState& st, const char* job, char* out, size_t capacity) {
  if (capacity == 0) return;
  out[0] = 0;
  char path[kPathCapacity * 3];
  if (st.path.empty() || wide_to_utf8(path, sizeof path, st.path.c_str()) == 0) path[0] = 0;
  char cause[kPathCapacity * 3 + 160];
  journal_cause_sentence(st, cause, sizeof cause);
  switch (st.state) {
    case Recovery::kStuck:
      format_text(out, capacity,
                  "An earlier %s stopped part way, and its files can be neither finished nor put back now. The game "
                  "cannot start until they are.%s",
                  job, cause[0] ? cause : " Start the launcher again; if this stays, check the drive.");
      break;
    case Recovery::kLeftOver:
      format_text(out, capacity,
                  "A file left over by an earlier %s could not be removed yet; the launcher removes it when it starts "
                  "again once it can.%s",
                  job, cause);
      break;
    case Recovery::kUnreadable:
      format_text(out, capacity,
                  "The list of moves of an earlier %s (%s) is damaged, so the files it names were left as they are. "
                  "Move that file out of its folder, then try again.",
                  job, path);
      break;
    case Recovery::kNotOpened:
      format_text(out, capacity,
                  "The list of moves of an earlier %s (%s) could not be read (the drive may be failing, or the file "
                  "may not be readable), so the files it names were left as they are. Check the drive, then start "
                  "the launcher again.",
                  job, path);
      break;
    default: break;
  }
}

}  // namespace gm3::launcher
