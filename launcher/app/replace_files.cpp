// The journal of a replacement, UTF-8 text, every line ended by a line feed:
//
//   gm3 replace files 2
//   target=<path>       one group of six lines per item, the paths relative to the root
//   staged=<path>       with '/' separators
//   aside=<path>
//   keep=<0 or 1>       1: the old one stays at its aside name
//   folder=<0 or 1>     1: the item is a folder, removed with all it holds
//   before=<what>       the target when the journal was written: "none", "folder" or the
//                       decimal size of the file that was there
//   end=<CRC-32 of every byte before this line, 8 upper-case hex digits>
//
// followed by the marks the commit appends, each on a line of its own and flushed: "commit"
// (every staged file is whole, the moves begin), then "back" (the moves are being undone). A
// mark has a fixed form and is read back whole, in that order (a recovery that runs again may
// write its mark once more): anything else after the "end=" line, a mark cut short or damaged
// among them, makes the journal unreadable, since what its moves did can then not be told.
// A journal of the first format ("gm3 replace files 1": five lines an item, no "before=")
// is read as that format was: its marks "done" (every new file is in) and "restored" (every
// old file is back) are what tells a target with neither a staged nor a set-aside file.
//
// What each item is at any moment follows from what is on the disk and what the target was
// before: its staged file exists until it is moved in, so while it is there the target is not
// the new one; the old one is at the target until it is set aside, so an old file aside with
// its target empty means the moves began. A target with neither a staged nor a set-aside file
// is the new one where there was none before or where its size is not the old one's; else it
// may be the old one put back or the new one, and it is neither moved nor deleted: such an
// item is only left so by the removals of a job that was whole (every old file back, or every
// new one in), and the other items show which. No removal waits on a mark, since a drive may
// drop a mark it said it kept: a staged file goes only once every target is the old one, what
// was set aside only once every target is the new one. A job whose every target is the old
// one is rolled back (its staged files go), one part way goes the way its marks say ("back",
// or forward). Where the disk and the journal together cannot tell, nothing is moved or
// deleted and the journal stays.
#include "launcher/app/replace_files.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "launcher/app/file_ops.h"
#include "launcher/app/text.h"
#include "runtime/core/crc32.h"

namespace gm3::launcher {
namespace {

constexpr const char* kHeader = "gm3 replace files 2";
constexpr const char* kFirstHeader = "gm3 replace files 1";
// The format of a job that began with links on its ways: each item with a "links=" line after
// its "before=" line, the links' paths below the root joined by ':' (which no such path holds).
constexpr const char* kLinkHeader = "gm3 replace files 3";
// The largest journal written and read: an installation names a few dozen files, and 1 MiB holds
// thousands of items of real paths (19,300 of the shortest names, whose recovery takes about
// 0.35 s on the optimised build here: a few file-system queries per item). A job with more is
// refused before it writes anything; a larger file is none of ours.
constexpr int64_t kJournalLimit = int64_t(1) << 20;
constexpr int kAsideNames = 100;

bool exists(const std::u16string& path) { return is_file(path.c_str()) || is_folder(path.c_str()); }

std::u16string parent_of(const std::u16string& path) {
  char16_t parent[kPathCapacity];
  parent_folder(parent, kPathCapacity, path.c_str());
  return parent;
}

// One spelling of a path for comparing: both separators one.
std::u16string path_key(std::u16string path) {
  for (char16_t& c : path)
    if (is_separator(c)) c = u'\\';
  return path;
}

// The links below the root on the way to the folder of the path.
bool links_to_folder_of(const std::u16string& root, const std::u16string& path, std::vector<std::u16string>* links) {
  if (!links_on_the_way(root.c_str(), parent_of(path).c_str(), links)) return false;
  for (std::u16string& l : *links) l = path_key(l);
  return true;
}

// Whether the way from the root to the path's folder passes only links the item's job began
// with: a link the user set up is followed; one that took a folder's place since (a folder of a
// running or stopped job replaced by a link) is not, so that no user's file behind it is ever
// renamed or removed.
bool on_the_jobs_way(const std::u16string& root, const Replacement& r, const std::u16string& path) {
  std::vector<std::u16string> links;
  if (!links_to_folder_of(root, path, &links)) return false;
  for (const std::u16string& l : links)
    if (std::find(r.links.begin(), r.links.end(), l) == r.links.end()) return false;
  return true;
}

// The links on the ways to each entry of the item, each once.
std::vector<std::u16string> links_of(const std::u16string& root, const Replacement& r) {
  std::vector<std::u16string> all, links;
  for (const std::u16string* path : {&r.target, &r.staged, &r.aside})
    if (links_to_folder_of(root, *path, &links))
      for (const std::u16string& l : links)
        if (std::find(all.begin(), all.end(), l) == all.end()) all.push_back(l);
  return all;
}

// A staged or set-aside entry of the item's kind: a folder item goes with all it holds; for a
// file item only a file is deleted (a folder in its place is not the job's). A read-only file
// goes too; a link goes itself, never what it points at, and nothing is removed that is
// reached through a link below the root (the journal's folder) that the job did not begin with.
bool remove_path(const std::u16string& root, const Replacement& r, const std::u16string& path) {
  if (!exists(path)) return true;
  if (!on_the_jobs_way(root, r, path)) return false;
  if (r.folder) return !is_folder(path.c_str()) || remove_folder_tree(path.c_str());
  return !is_file(path.c_str()) || remove_file(path.c_str());
}

// A move of the item's own entries only, through no link the job did not begin with.
bool move(const std::u16string& root, const Replacement& r, const std::u16string& from, const std::u16string& to) {
  if (!on_the_jobs_way(root, r, from) || !on_the_jobs_way(root, r, to)) return false;
  return move_no_replace(from.c_str(), to.c_str());
}

// The folders whose entries the moves change, each once, flushed; a move's new folder before
// its old one, so that a file moved into another folder (a save into the backups, or back from
// them) is on the disk there before its old place's change can be: the set-aside names' folders
// first after the moves forward, the targets' after the moves back.
void flush_folders_of(const std::vector<Replacement>& items, bool staged, bool targets, bool back = false) {
  std::set<std::u16string> done;
  auto flush_once = [&](const std::u16string& path) {
    if (path.empty()) return;
    const std::u16string folder = parent_of(path);
    if (done.insert(folder).second) flush_folder(folder.c_str());
  };
  for (const Replacement& r : items) {
    if (targets) flush_once(back ? r.target : r.aside);
  }
  for (const Replacement& r : items) {
    if (staged) flush_once(r.staged);
    if (targets) flush_once(back ? r.aside : r.target);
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

struct Journal {
  std::vector<Replacement> items;
  bool commit = false, done = false, back = false, restored = false;
  // Of the first format: the targets' state before is not known, and the marks "done" and
  // "restored" tell what a target without its staged and set-aside file is.
  bool first_format = false;
};

enum class Read { kNone, kEmpty, kTorn, kDamaged, kNotOpened, kWhole };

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
    else if (mark == "done" && out->first_format && (stage == kCommit || stage == kDone))
      next = kDone;
    else if (mark == "back" && (stage == kCommit || stage == kBack || (!out->first_format && stage == kNoMark)))
      next = kBack;  // of this format, also where the drive dropped the "commit" before it
    else if (mark == "restored" && out->first_format && (stage == kBack || stage == kRestored))
      next = kRestored;
    else
      return false;
    stage = next;
  }
  out->commit = stage != kNoMark;  // "back" is written only once the moves began
  out->done = stage == kDone;
  out->back = stage == kBack || stage == kRestored;
  out->restored = stage == kRestored;
  return true;
}

std::string value_of(const std::string& line, const char* key) {
  const size_t n = std::strlen(key);
  return line.compare(0, n, key) == 0 ? line.substr(n) : std::string(1, '\0');
}

// The journal's bytes; kNone, kNotOpened or kWhole (whole as a file, not yet as a journal).
Read read_text(const char16_t* path, std::string* text) {
  if (!is_file(path)) return Read::kNone;
  // A journal the system will not open or read (a failing drive, no permission, a program that
  // holds it) is not damaged: it may be whole, and it is left for a later start.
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
  text->assign(static_cast<size_t>(size), '\0');
  const bool read = read_all(&in, text->data(), text->size()) == text->size();
  close_file(&in);
  return read ? Read::kWhole : Read::kNotOpened;
}

// The "before=" value: "none", "folder" or a decimal size (no sign, no leading zero but "0").
bool parse_before(const std::string& value, Replacement* r) {
  if (value == "none") {
    r->was = Was::kNothing;
    return true;
  }
  if (value == "folder") {
    r->was = Was::kFolder;
    return true;
  }
  if (value.empty() || value.size() > 18 || (value[0] == '0' && value.size() > 1)) return false;
  int64_t size = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    size = size * 10 + (c - '0');
  }
  r->was = Was::kFile;
  r->was_size = size;
  return true;
}

// The "links=" value: paths below the root joined by ':', or nothing.
bool parse_links(const std::u16string& root, const std::string& value, Replacement* r) {
  if (!value.empty() && value[0] == 0) return false;  // no "links=" line
  for (size_t at = 0; at < value.size();) {
    size_t end = value.find(':', at);
    if (end == std::string::npos) end = value.size();
    const std::u16string link = below_root(root, value.substr(at, end - at));
    if (link.empty()) return false;
    r->links.push_back(path_key(link));
    at = end + 1;
  }
  return true;
}

std::string before_text(const Replacement& r) {
  if (r.was == Was::kFolder) return "folder";
  if (r.was == Was::kFile) return std::to_string(r.was_size);
  return "none";
}

// What the target is now, taken as the journal's "before=" will say it.
void note_before(Replacement* r) {
  if (is_folder(r->target.c_str())) {
    r->was = Was::kFolder;
  } else if (is_file(r->target.c_str())) {
    const int64_t size = file_size_of_path(r->target.c_str());
    r->was = size >= 0 ? Was::kFile : Was::kFolder;  // a size the system will not tell: no size to go by
    r->was_size = size;
  } else {
    r->was = Was::kNothing;
  }
}

Read read_journal(const std::u16string& root, const char16_t* path, Journal* out) {
  std::string text;
  const Read got = read_text(path, &text);
  if (got != Read::kWhole) return got;
  // Written in one write: a stop between its create and that write leaves it empty, naming
  // nothing. Cut anywhere else (a power cut, a drive that dropped a part), it is not whole.
  if (text.empty()) return Read::kEmpty;
  const size_t end = text.rfind("\nend=");
  if (end == std::string::npos || end + 14 > text.size() || text[end + 13] != '\n') return Read::kTorn;
  if (text.compare(end + 5, 8, hex8(crc32(text.data(), end + 1))) != 0) return Read::kDamaged;
  std::vector<std::string> lines;
  for (size_t at = 0; at <= end;) {
    const size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  if (lines.empty() || (lines[0] != kHeader && lines[0] != kFirstHeader && lines[0] != kLinkHeader))
    return Read::kDamaged;
  out->first_format = lines[0] == kFirstHeader;
  const bool with_links = lines[0] == kLinkHeader;
  const size_t group = out->first_format ? 5 : with_links ? 7 : 6;
  if ((lines.size() - 1) % group != 0) return Read::kDamaged;
  for (size_t i = 1; i + group - 1 < lines.size(); i += group) {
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
    if (!out->first_format && !parse_before(value_of(lines[i + 5], "before="), &r)) return Read::kDamaged;
    if (with_links && !parse_links(root, value_of(lines[i + 6], "links="), &r)) return Read::kDamaged;
    out->items.push_back(r);
  }
  return read_marks(text.substr(end + 14), out) ? Read::kWhole : Read::kDamaged;
}

// The files a journal that cannot be read whole still names in its readable lines and that
// are there, relative to the root (each once).
std::vector<std::string> named_in_part(const std::u16string& root, const char16_t* path) {
  std::vector<std::string> named;
  std::string text;
  if (read_text(path, &text) != Read::kWhole) return named;
  std::set<std::string> seen;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = text.substr(at, nl - at);
    at = nl + 1;
    for (const char* key : {"target=", "staged=", "aside="}) {
      const std::string relative = value_of(line, key);
      if (relative.empty() || relative[0] == 0) continue;
      const std::u16string full = below_root(root, relative);
      if (!full.empty() && exists(full) && seen.insert(relative).second) named.push_back(relative);
    }
  }
  return named;
}

// Whether an entry's name is one the launcher gives what a job writes beside a target or sets
// aside: "<name>.partial", ".import_<name>", "<name>.aside" or "<name>.aside<N>".
bool is_job_name(const std::u16string& name) {
  const auto ends_with = [&](const std::u16string& tail) {
    return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
  };
  if (ends_with(u".partial") || (name.size() > 8 && name.compare(0, 8, u".import_") == 0)) return true;
  size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= u'0' && name[digits - 1] <= u'9') --digits;
  return digits > 6 && name.compare(digits - 6, 6, u".aside") == 0;
}

// Folders deep below the root that a job's files lie in: a disc's folders nest at most eight
// deep (ISO 9660) below the data folder, and a save lies two below the root.
constexpr int kJobFolderDepth = 12;

struct JobFileScan {
  std::u16string root;
  std::vector<std::string>* found;
  int depth;
};
void scan_entry(const char16_t* path, const char16_t* name, bool folder, void* context) {
  auto* scan = static_cast<JobFileScan*>(context);
  const std::u16string full = path;
  if (!reached_without_links(scan->root.c_str(), full.c_str())) return;  // nothing behind a link
  if (is_job_name(name)) {
    const std::string relative = relative_utf8(scan->root, full);
    if (!relative.empty()) scan->found->push_back(relative);
    return;
  }
  if (folder && scan->depth < kJobFolderDepth) {
    JobFileScan inner{scan->root, scan->found, scan->depth + 1};
    for_each_path_in_folder(path, &scan_entry, &inner);
  }
}

// What a job may have left below the root under the launcher's staged and set-aside names,
// relative to the root: for a journal that names nothing of it (empty, or cut before its
// items), these are what the disk shows of the job.
std::vector<std::string> job_files_below(const std::u16string& root, const std::vector<std::string>* also) {
  std::vector<std::string> found;
  if (also)
    for (const std::string& f : *also) {
      const std::u16string full = below_root(root, f);
      if (!full.empty() && exists(full)) found.push_back(f);
    }
  JobFileScan scan{root, &found, 0};
  if (!root.empty() && is_folder(root.c_str())) for_each_path_in_folder(root.c_str(), &scan_entry, &scan);
  std::sort(found.begin(), found.end());
  return found;
}

// What a journal that cannot be read names of the files there: its readable lines' files
// first, then what the disk shows under the launcher's staged and set-aside names.
std::vector<std::string> named_for_unreadable(const std::u16string& root, const char16_t* journal,
                                              const std::vector<std::string>* also) {
  std::vector<std::string> named = named_in_part(root, journal);
  for (const std::string& f : job_files_below(root, also))
    if (std::find(named.begin(), named.end(), f) == named.end()) named.push_back(f);
  return named;
}

// The mark appended and flushed, then read back: true only when the journal on the disk ends
// with it, so that nothing is deleted on the strength of a mark the drive did not keep.
bool append_mark(const char16_t* journal, const char* mark) {
  FileSlot out;
  bool ok = open_for_append(&out, journal);
  const std::string line = std::string(mark) + "\n";  // one write: a stop leaves it whole or cut short
  ok = ok && write_all(&out, line.data(), line.size()) && flush_file(&out);
  close_file(&out);
  if (!ok) return false;
  std::string text;
  return read_text(journal, &text) == Read::kWhole && text.size() > line.size() &&
         text.compare(text.size() - line.size() - 1, line.size() + 1, "\n" + line) == 0;
}

// A journal goes once nothing it names is left over; a read-only one too (it is the
// launcher's own file: on Windows another program or a copy may have set the attribute).
bool drop_journal(const char16_t* journal) {
  const bool gone = remove_file(journal) || !is_file(journal);
  flush_folder(parent_of(journal).c_str());
  return gone;
}

// What one item is on the disk.
struct ItemOnDisk {
  bool target, staged, aside;
};
ItemOnDisk on_disk(const Replacement& r) { return {exists(r.target), exists(r.staged), exists(r.aside)}; }

// What one item is, as its files on the disk and what its target was before tell it.
struct ItemState {
  bool old = false;      // the target is the old one (or none, as before), nothing of it aside
  bool fresh = false;    // the target is the new one
  bool unknown = false;  // no staged nor set-aside file, and the target may be the old or the new
  bool moved = false;    // only the moves leave it so: an old file aside with its target empty or
                         // its new file in, or a new file in where there was none
};
ItemState item_state(const Replacement& r, const Journal& j) {
  const ItemOnDisk d = on_disk(r);
  ItemState s;
  s.moved = d.aside && (!d.target || !d.staged);
  if (j.first_format) {
    // Old: the new file still staged (so the target is not the new one) and nothing aside;
    // once "restored" is on the disk, also with the staged file already removed.
    s.old = !d.aside && (d.staged || j.restored);
    // New: moved in (no staged file), unless the journal says every old file came back.
    s.fresh = !d.staged && d.target && !j.restored;
    // Nothing of it to keep or lose: either way.
    if (!d.staged && !d.target && !d.aside) s.old = s.fresh = true;
    return s;
  }
  s.old = !d.aside && (d.staged || (!d.target && r.was == Was::kNothing));
  s.fresh = d.target && !d.staged &&
            (d.aside || r.was == Was::kNothing ||
             (r.was == Was::kFile && !r.folder && file_size_of_path(r.target.c_str()) != r.was_size));
  s.unknown = !d.staged && !d.aside && !s.old && !s.fresh;
  if (d.target && !d.staged && r.was == Was::kNothing) s.moved = true;
  return s;
}

// The whole job as the disk and the marks on it show it.
struct JobOnDisk {
  bool began = false;      // the moves began: the "commit" mark, or what only the moves leave
  bool all_old = true;     // every target is the old file (or none), no old file aside
  bool all_new = true;     // every target is the new file
  bool unknown = false;    // an item whose target may be the old or the new: removals began
  bool lacks_new = false;  // an item whose new file is neither staged nor in: no way forward
};
JobOnDisk job_on_disk(const Journal& j) {
  JobOnDisk job;
  job.began = j.commit;
  for (const Replacement& r : j.items) {
    const ItemState s = item_state(r, j);
    if (s.moved) job.began = true;
    if (!s.old && !s.unknown) job.all_old = false;
    if (!s.fresh && !s.unknown) job.all_new = false;
    if (s.unknown) job.unknown = true;
    if (!s.fresh && !exists(r.staged)) job.lacks_new = true;
  }
  return job;
}

// False when a staged file is still there. The deletes reach the disk (their folders flushed)
// before the journal that names the staged files can go.
bool remove_staged(const std::u16string& root, const std::vector<Replacement>& items) {
  bool all = true;
  for (const Replacement& r : items)
    if (!remove_path(root, r, r.staged)) all = false;
  flush_folders_of(items, true, false);
  return all;
}

// A folder's entries to the disk, and those of every folder below it first (no link is
// followed): what a folder item holds is on the disk before the folder moves.
void flush_tree(const std::u16string& folder) {
  if (!is_folder(folder.c_str())) return;
  for_each_path_in_folder(
      folder.c_str(),
      [](const char16_t* path, const char16_t*, bool is_folder_entry, void* context) {
        if (is_folder_entry && reached_without_links(static_cast<const std::u16string*>(context)->c_str(), path))
          flush_tree(path);
      },
      const_cast<std::u16string*>(&folder));
  flush_folder(folder.c_str());
}

// The first item whose target is not, as the disk shows it now, the new one moved in: its
// staged file gone and the target there, of its kind and (a file) of the staged file's size
// noted before the moves (-1: not noted). items.size() when every one is.
size_t first_not_moved_in(const Journal& j, const std::vector<int64_t>& sizes) {
  for (size_t k = 0; k < j.items.size(); ++k) {
    const Replacement& r = j.items[k];
    const bool in = !exists(r.staged) && is_folder(r.target.c_str()) == r.folder && exists(r.target) &&
                    (r.folder || k >= sizes.size() || sizes[k] < 0 || file_size_of_path(r.target.c_str()) == sizes[k]);
    if (!in || !item_state(r, j).fresh) return k;
  }
  return j.items.size();
}

// Onward from whatever state: each old file set aside (the last item first), then each new
// one moved in (the first item first). False at the first refused move, with its item. A
// target where there was none before is not the job's: it is not set aside.
bool move_forward(const std::u16string& root, const std::vector<Replacement>& items, size_t* failed) {
  for (size_t k = items.size(); k-- > 0;) {
    const Replacement& r = items[k];
    if (!exists(r.staged) || !exists(r.target)) continue;
    // A file replaces a file and a folder a folder; anything else in the way stays.
    if (r.was == Was::kNothing || is_folder(r.staged.c_str()) != r.folder || is_folder(r.target.c_str()) != r.folder ||
        exists(r.aside) || !create_folder_path(parent_of(r.aside).c_str()) || !move(root, r, r.target, r.aside)) {
      *failed = k;
      return false;
    }
  }
  // Every old file waits on the disk under its aside name before a new one takes its place.
  flush_folders_of(items, false, true);
  for (size_t k = 0; k < items.size(); ++k) {
    const Replacement& r = items[k];
    if (!exists(r.staged)) continue;
    if (is_folder(r.staged.c_str()) != r.folder || exists(r.target) || !move(root, r, r.staged, r.target)) {
      *failed = k;
      return false;
    }
  }
  return true;
}

// The staged files of a job whose every target is the old one go, and then the journal. Of a
// journal of the first format only once "restored" is on the disk (written here when it is
// not yet): there it is what says a target without its staged file is the old one.
enum class Back { kRestored, kLeftOver, kNotPutBack };
Back drop_restored(const std::u16string& root, const char16_t* journal, const std::vector<Replacement>& items,
                   const Journal& marks) {
  if (marks.first_format && !marks.restored &&
      !(marks.commit && (marks.back || append_mark(journal, "back")) && append_mark(journal, "restored")))
    return Back::kLeftOver;  // whole, old; the staged files stay named until the mark can be written
  if (!remove_staged(root, items)) return Back::kLeftOver;
  return drop_journal(journal) ? Back::kRestored : Back::kLeftOver;
}

// Back from whatever state: each new file moved back to its staged name, each old one back
// from aside; only once the disk shows every old file back are the staged files dropped.
// kNotPutBack (the journal kept, nothing deleted) when a move that puts back is refused, or
// an item's target may be the old or the new one: what that item needs cannot be told.
Back move_back(const std::u16string& root, const char16_t* journal, Journal j) {
  // Without the mark on the disk the next start takes the way forward again, which is as
  // good: nothing is deleted before every old file is back.
  if (!j.back && j.commit) j.back = append_mark(journal, "back");
  if (!j.first_format && job_on_disk(j).unknown) return Back::kNotPutBack;
  for (size_t k = j.items.size(); k-- > 0;) {
    const Replacement& r = j.items[k];
    if (!exists(r.staged) && exists(r.target)) {
      // Of the first format, once "restored" is on the disk a target without its staged file
      // is the old one; of this one, only a target that is surely the new one goes back.
      const bool is_new = j.first_format ? !j.restored : item_state(r, j).fresh;
      if (is_new) move(root, r, r.target, r.staged);
    }
    if (exists(r.aside) && !exists(r.target)) move(root, r, r.aside, r.target);
  }
  flush_folders_of(j.items, true, true, true);
  if (!job_on_disk(j).all_old) return Back::kNotPutBack;
  return drop_restored(root, journal, j.items, j);
}

// After the moves: what was set aside goes (or stays where it is kept), then the journal;
// only once every target is the new one as the disk shows it (of a journal of the first
// format, once "done" is on the disk). False when something could not be removed, or the
// job is not whole new: the journal stays and names it.
bool finish(const std::u16string& root, const char16_t* journal, const Journal& j) {
  const std::vector<Replacement>& items = j.items;
  flush_folders_of(items, true, true);
  if (j.first_format) {
    if (!j.done && !(j.commit && append_mark(journal, "done"))) return false;
  } else if (!job_on_disk(j).all_new) {
    return false;
  }
  bool all = true;
  for (const Replacement& r : items) {
    if (r.keep_aside || !exists(r.aside)) continue;
    if (exists(r.target) && !exists(r.staged))
      all = remove_path(root, r, r.aside) && all;
    else if (!exists(r.target))
      move(root, r, r.aside, r.target);  // no new file where it was: the old one is better than none
  }
  flush_folders_of(items, false, true, true);  // no set-aside file outlives its journal
  return all && drop_journal(journal);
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
  std::vector<std::string> groups, link_lines;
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
    note_before(&r);
    const std::string target = relative_utf8(base, r.target), staged = relative_utf8(base, r.staged),
                      aside = relative_utf8(base, r.aside);
    if (target.empty() || staged.empty() || aside.empty() || target == staged || target == aside || staged == aside)
      return false;
    groups.push_back("target=" + target + "\nstaged=" + staged + "\naside=" + aside + "\nkeep=" +
                     (r.keep_aside ? "1" : "0") + "\nfolder=" + (r.folder ? "1" : "0") + "\nbefore=" + before_text(r) +
                     "\n");
    r.links = links_of(base, r);
    std::string links;
    for (const std::u16string& l : r.links) {
      const std::string relative = relative_utf8(base, l);
      if (relative.empty()) return false;
      links += (links.empty() ? "" : ":") + relative;
    }
    link_lines.push_back("links=" + links + "\n");
  }
  // A job without links writes the format without them, which every launcher reads.
  bool any_link = false;
  for (const Replacement& r : *items) any_link = any_link || !r.links.empty();
  std::string text = std::string(any_link ? kLinkHeader : kHeader) + "\n";
  for (size_t k = 0; k < groups.size(); ++k) text += groups[k] + (any_link ? link_lines[k] : "");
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
  if (!remove_staged(parent_of(journal), items)) return false;  // the journal names what is left
  return drop_journal(journal);
}

CommitResult commit_replacement(const char16_t* journal, const std::vector<Replacement>& items, size_t* failed,
                                bool* left_over) {
  bool ignored = false;
  if (!left_over) left_over = &ignored;
  *left_over = false;
  size_t failed_item = items.size();
  const std::u16string root = parent_of(journal);
  // A folder on an item's way replaced by a link since the job began: nothing is moved (nor
  // marked) through it, and the staged files go where that leaves them reachable.
  for (size_t k = 0; k < items.size(); ++k) {
    const Replacement& r = items[k];
    if (on_the_jobs_way(root, r, r.target) && on_the_jobs_way(root, r, r.staged) && on_the_jobs_way(root, r, r.aside))
      continue;
    if (failed) *failed = k;
    *left_over = !abandon_replacement(journal, items);
    return CommitResult::kThroughNewLink;
  }
  // The staged files' names reach the disk before the mark that makes them count, and what a
  // staged folder holds before it moves.
  for (const Replacement& r : items)
    if (r.folder) flush_tree(r.staged);
  flush_folders_of(items, true, false);
  std::vector<int64_t> sizes;
  for (const Replacement& r : items) sizes.push_back(r.folder ? -1 : file_size_of_path(r.staged.c_str()));
  for (size_t k = 0; k < items.size(); ++k)
    if (!exists(items[k].staged)) {
      if (failed) *failed = k;
      *left_over = !abandon_replacement(journal, items);
      return CommitResult::kNotStarted;
    }
  Journal j;
  j.items = items;
  j.commit = append_mark(journal, "commit");
  if (!j.commit) {
    // Nothing was moved: every target is the old one, so the staged files go whether or not the
    // mark reached the disk (a recovery would remove them as well).
    *left_over = !abandon_replacement(journal, items);
    return CommitResult::kNotStarted;
  }
  // Done only once the disk shows it: a move the system said it made and did not make is a
  // refused move, and the job goes back.
  if (move_forward(root, items, &failed_item)) {
    flush_folders_of(items, true, true);
    failed_item = first_not_moved_in(j, sizes);
    if (failed_item == items.size()) {
      *left_over = !finish(root, journal, j);
      return CommitResult::kReplaced;
    }
  }
  if (failed) *failed = failed_item;
  // Whether the refused move was a setting aside: the item's new file is still staged and its
  // old one still in place.
  const Replacement& r = items[failed_item];
  const bool aside_refused = exists(r.staged) && exists(r.target);
  const Back back = move_back(root, journal, j);
  if (back == Back::kNotPutBack) return aside_refused ? CommitResult::kAsideNotPutBack : CommitResult::kNotPutBack;
  *left_over = back == Back::kLeftOver;
  return aside_refused ? CommitResult::kAsideRefused : CommitResult::kMoveInRefused;
}

Recovery recover_replacement(const char16_t* root_folder, const char16_t* journal,
                             const std::vector<std::string>* also) {
  const std::u16string root = root_folder ? root_folder : u"";
  Journal j;
  switch (read_journal(root, journal, &j)) {
    case Read::kNone: return Recovery::kNothing;
    case Read::kEmpty:
      // Created and stopped before its one write, or emptied by a drive that lost what it had
      // written: it names nothing, and what the disk shows of a job under the launcher's names
      // keeps it, named, so that nothing is left that nothing names.
      if (!job_files_below(root, also).empty()) return Recovery::kUnreadable;
      return drop_journal(journal) ? Recovery::kDiscarded : Recovery::kLeftOver;
    case Read::kTorn:
    case Read::kDamaged: return Recovery::kUnreadable;
    case Read::kNotOpened: return Recovery::kNotOpened;
    case Read::kWhole: break;
  }
  const JobOnDisk d = job_on_disk(j);
  if (!d.began) {
    // Stopped while the staged files were written: the old files were never touched.
    if (!abandon_replacement(journal, j.items)) return Recovery::kLeftOver;
    return Recovery::kDiscarded;
  }
  // An old file aside shows the moves began though the mark did not stay: it is written again,
  // so that the marks after it can be read.
  if (!j.commit) j.commit = append_mark(journal, "commit");
  if (j.first_format) {
    if (d.all_new || j.done) return finish(root, journal, j) ? Recovery::kFinished : Recovery::kLeftOver;
    if (d.all_old && j.back)
      return drop_restored(root, journal, j.items, j) == Back::kRestored ? Recovery::kRolledBack : Recovery::kLeftOver;
  } else {
    if (d.all_new) return finish(root, journal, j) ? Recovery::kFinished : Recovery::kLeftOver;
    // Every target old (no move made, or every one undone): the staged files go, whatever the
    // marks say, so that what a job said of a stop before its moves holds at the next start.
    if (d.all_old)
      return drop_restored(root, journal, j.items, j) == Back::kRestored ? Recovery::kRolledBack : Recovery::kLeftOver;
    // Part way with an item that may be the old or the new: which way is not to be told.
    if (d.unknown) return Recovery::kUnreadable;
  }
  size_t failed = 0;
  // Finished only once the disk shows every target the new one; else the job goes back.
  if (!j.back && (j.first_format || !d.lacks_new) && move_forward(root, j.items, &failed) &&
      (j.first_format || first_not_moved_in(j, {}) == j.items.size()))
    return finish(root, journal, j) ? Recovery::kFinished : Recovery::kLeftOver;
  switch (move_back(root, journal, j)) {
    case Back::kRestored: return Recovery::kRolledBack;
    case Back::kLeftOver: return Recovery::kLeftOver;
    case Back::kNotPutBack: break;
  }
  return Recovery::kStuck;
}

JournalState inspect_replacement(const char16_t* root_folder, const char16_t* journal,
                                 const std::vector<std::string>* also) {
  const std::u16string root = root_folder ? root_folder : u"";
  JournalState st;
  Journal j;
  switch (read_journal(root, journal, &j)) {
    case Read::kNone:
      return st;
    case Read::kEmpty:
      st.named = job_files_below(root, also);
      st.path = journal;
      if (st.named.empty()) {
        // Nothing of a job is there: a recovery only drops it, and while it cannot (a drive
        // gone read-only) it is what is left, named with why.
        st.state = Recovery::kLeftOver;
        st.left.push_back(journal);
        const MoveCheck c = check_can_change(journal);
        if (c != MoveCheck::kCanMove) st.cause = c == MoveCheck::kInUse ? ReplaceCheck::kInUse : ReplaceCheck::kNotWritable;
        char said[512];
        if (st.cause == ReplaceCheck::kReady && delete_refusal_of(journal, said, sizeof said)) st.said = said;
        return st;
      }
      st.state = Recovery::kUnreadable;
      return st;
    case Read::kTorn:
    case Read::kDamaged:
      st.state = Recovery::kUnreadable;
      st.path = journal;
      st.named = named_for_unreadable(root, journal, also);
      return st;
    case Read::kNotOpened:
      st.state = Recovery::kNotOpened;
      st.path = journal;
      if (check_can_change(journal) == MoveCheck::kInUse) st.cause = ReplaceCheck::kInUse;
      return st;
    case Read::kWhole: break;
  }
  // Part way: the moves began, and the targets are neither all old nor all new.
  const JobOnDisk d = job_on_disk(j);
  const bool part_way = d.began && !d.all_old && !d.all_new && !(j.first_format && j.done);
  st.forward =
      d.began && !j.back && !d.all_new && (j.first_format ? !j.done : !d.all_old && !d.lacks_new && !d.unknown);
  st.state = part_way ? Recovery::kStuck : Recovery::kLeftOver;
  if (part_way && !j.first_format && d.unknown) {
    // Part way, with an item that may be the old or the new: left as it is, every file named.
    st.state = Recovery::kUnreadable;
    st.undecided = true;
    st.path = journal;
    st.named = named_for_unreadable(root, journal, also);
    return st;
  }
  // What the recovery still moves or removes: every entry of an item there is, except a target
  // and an old file kept where it was set aside once the job is whole. Of a job part way, the
  // items out of place (neither old nor new) are looked at first: they keep it so.
  for (int pass = part_way ? 0 : 1; pass < 2; ++pass) {
    for (const Replacement& r : j.items) {
      const ItemOnDisk i = on_disk(r);
      if (pass == 0 && ((i.staged && !i.aside) || (!i.staged && i.target))) continue;
      // Of an item out of place, the old file waiting aside first: it is what goes back.
      const std::u16string* paths[] = {pass == 0 ? &r.aside : &r.target, &r.staged, pass == 0 ? &r.target : &r.aside};
      for (const std::u16string* path : paths) {
        if (!exists(*path) || (!part_way && path == &r.target) || (path == &r.aside && r.keep_aside && !part_way))
          continue;
        if (st.path.empty()) st.path = *path;
        if (std::find(st.left.begin(), st.left.end(), *path) == st.left.end()) st.left.push_back(*path);
        ReplaceCheck cause = ReplaceCheck::kReady;
        if (!on_the_jobs_way(root, r, *path)) {
          cause = ReplaceCheck::kThroughLink;
        } else {
          const MoveCheck c = check_can_move(path->c_str());
          if (c != MoveCheck::kCanMove)
            cause = c == MoveCheck::kInUse ? ReplaceCheck::kInUse : ReplaceCheck::kNotWritable;
        }
        if (cause == ReplaceCheck::kReady || st.cause != ReplaceCheck::kReady) continue;
        st.cause = cause;  // the first file refused, and why
        st.path = *path;
      }
    }
  }
  if (st.path.empty()) {
    st.path = journal;  // nothing but the journal itself is left
    st.left.push_back(journal);
    const MoveCheck c = check_can_change(journal);
    if (c != MoveCheck::kCanMove) st.cause = c == MoveCheck::kInUse ? ReplaceCheck::kInUse : ReplaceCheck::kNotWritable;
  }
  if (st.cause == ReplaceCheck::kReady) {
    // Nothing the system tells now: what it said when the launcher last tried, of the first
    // file it refused then.
    for (const std::u16string& path : st.left) {
      char said[512];
      if (!delete_refusal_of(path.c_str(), said, sizeof said) || !said[0]) continue;
      st.path = path;
      st.said = said;
      break;
    }
  }
  return st;
}

namespace {
std::string utf8_of(const std::u16string& text) {
  std::string out(text.size() * 3 + 1, '\0');
  if (text.empty() || wide_to_utf8(out.data(), out.size(), text.c_str()) == 0) return {};
  out.resize(std::strlen(out.c_str()));
  return out;
}

// printf into a string of the whole length.
std::string formatted(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = format_whole(format, args);
  va_end(args);
  return out;
}

// A path by its place below the root when it lies there, '\' separators.
std::string shown_path(const std::u16string& path, const char16_t* root) {
  if (root) {
    std::string relative = relative_utf8(root, path);
    if (!relative.empty()) {
      for (char& c : relative)
        if (c == '/') c = '\\';
      return relative;
    }
  }
  return utf8_of(path);
}

void cut_to(const std::string& text, char* out, size_t capacity) {
  if (capacity > 0) copy_utf8(out, capacity, text.c_str());
}
}  // namespace

std::string journal_cause_text(const JournalState& st) {
  const std::string path = utf8_of(st.path);
  const char* p = path.c_str();
  switch (st.cause) {
    case ReplaceCheck::kInUse:
      return formatted(
          " Another program holds %s open: close that program (is Gravenmoor 3 still running?), then start the "
          "launcher again.",
          p);
    case ReplaceCheck::kNotWritable:
      return formatted(
          " %s cannot be changed: its folder or its drive is read-only. Make it writable, then start the launcher "
          "again.",
          p);
    case ReplaceCheck::kThroughLink:
      return formatted(
          " %s is reached through a link, and the launcher deletes nothing behind a link: delete it yourself, then "
          "start the launcher again.",
          p);
    default:
      if (!path.empty() && !st.said.empty() && (st.state == Recovery::kStuck || st.state == Recovery::kLeftOver))
        return formatted(" The system said of %s: \"%s\". Close programs that may use it, or restart the computer.", p,
                         st.said.c_str());
      if (!path.empty() && (st.state == Recovery::kStuck || st.state == Recovery::kLeftOver))
        return formatted(" The system gave no reason for %s: close programs that may use it, or restart the computer.",
                         p);
      return {};
  }
}

std::string left_over_text(const JournalState& st, const char16_t* root) {
  if (st.state != Recovery::kLeftOver) return {};
  const std::string first = shown_path(st.path, root);
  const char* p = first.c_str();
  // Every file still to be deleted, the one the system refuses first.
  std::string all = first;
  size_t count = 1;
  for (const std::u16string& other : st.left)
    if (other != st.path) {
      all += ", " + shown_path(other, root);
      ++count;
    }
  if (count == 1) {
    switch (st.cause) {
      case ReplaceCheck::kInUse:
        return formatted(
            " %s could not be deleted yet: another program holds it open. Close that program (is Gravenmoor 3 still "
            "running?); the launcher deletes it when it starts again.",
            p);
      case ReplaceCheck::kNotWritable:
        return formatted(
            " %s could not be deleted yet: its folder or its drive is read-only. Make it writable; the launcher "
            "deletes it when it starts again.",
            p);
      case ReplaceCheck::kThroughLink:
        return formatted(
            " %s is reached through a link, and the launcher deletes nothing behind a link: delete it yourself.", p);
      default:
        if (!st.said.empty())
          return formatted(
              " %s could not be deleted yet: the system said \"%s\". Close programs that may use it, or restart the "
              "computer; the launcher deletes it when it starts again.",
              p, st.said.c_str());
        return formatted(
            " %s could not be deleted yet, and the system gave no reason: close programs that may use it, or restart "
            "the computer; the launcher deletes it when it starts again.",
            p);
    }
  }
  const std::string list =
      formatted(" These %llu files could not be deleted yet: %s.", static_cast<unsigned long long>(count), all.c_str());
  switch (st.cause) {
    case ReplaceCheck::kInUse:
      return list + formatted(
                        " Another program holds %s open: close that program (is Gravenmoor 3 still running?); the "
                        "launcher deletes them when it starts again.",
                        p);
    case ReplaceCheck::kNotWritable:
      return list + formatted(
                        " %s lies in a folder or on a drive that is read-only: make it writable; the launcher deletes "
                        "them when it starts again.",
                        p);
    case ReplaceCheck::kThroughLink:
      return list + formatted(
                        " %s is reached through a link, and the launcher deletes nothing behind a link: delete it "
                        "yourself; the launcher deletes the others when it starts again.",
                        p);
    default:
      if (!st.said.empty())
        return list + formatted(
                          " The system said of %s: \"%s\". Close programs that may use them, or restart the computer; "
                          "the launcher deletes them when it starts again.",
                          p, st.said.c_str());
      return list +
             " The system gave no reason: close programs that may use them, or restart the computer; the "
             "launcher deletes them when it starts again.";
  }
}

std::string journal_state_text(const JournalState& st, const char* job) {
  const std::string path = utf8_of(st.path);
  const char* p = path.c_str();
  switch (st.state) {
    case Recovery::kStuck:
      return formatted(
                 "An earlier %s stopped part way through its moves, and the game cannot start until the launcher "
                 "finishes or undoes them at a start once it can.",
                 job) +
             journal_cause_text(st);
    case Recovery::kLeftOver:
      return formatted("An earlier %s left %s behind:", job, st.left.size() > 1 ? "files" : "a file") +
             left_over_text(st, nullptr);
    case Recovery::kUnreadable: {
      std::string names;
      for (const std::string& n : st.named) names += (names.empty() ? "" : ", ") + n;
      if (st.undecided)
        return formatted(
                   "An earlier %s stopped part way through its moves, and the files it left cannot be told old from "
                   "new, so the launcher left every file its list of moves (%s) names as it is. Keep the files you "
                   "want under their own names (an old one may wait under its .aside name or in "
                   "UserData\\SaveBackups), delete the rest and that list, then start the launcher again.",
                   job, p) +
               (names.empty() ? "" : " The files of that job that are there: " + names + ".");
      return formatted(
                 "The list of moves of an earlier %s (%s) is damaged, so the launcher cannot tell the old files from "
                 "the new ones and left every file it names as it is. Keep the files you want under their own names "
                 "(an old one may wait under its .aside name or in UserData\\SaveBackups), delete the rest and that "
                 "list, then start the launcher again.",
                 job, p) +
             (names.empty() ? "" : " The files of that job that are there: " + names + ".");
    }
    case Recovery::kNotOpened:
      if (st.cause == ReplaceCheck::kInUse)
        return formatted(
            "The list of moves of an earlier %s (%s) is held open by another program, so the files it names were left "
            "as they are. Close that program, then start the launcher again.",
            job, p);
      return formatted(
          "The list of moves of an earlier %s (%s) could not be read (the drive may be failing, or the file may not "
          "be readable), so the files it names were left as they are. Check the drive, then start the launcher "
          "again.",
          job, p);
    default:
      return {};
  }
}

void journal_cause_sentence(const JournalState& st, char* out, size_t capacity) {
  cut_to(journal_cause_text(st), out, capacity);
}

void left_over_sentence(const JournalState& st, char* out, size_t capacity, const char16_t* root) {
  cut_to(left_over_text(st, root), out, capacity);
}

void journal_state_sentence(const JournalState& st, const char* job, char* out, size_t capacity) {
  cut_to(journal_state_text(st, job), out, capacity);
}

}  // namespace gm3::launcher
