// The platform-neutral half of the file layer: whole reads and writes, folder trees, free space.
#include "launcher/app/file_ops.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/app/text.h"

namespace gm3::launcher {
namespace {

// The test hooks and, while they are set, the paths of the files open for reading and writing.
struct Hooks {
  std::mutex lock;
  FileTestHooks hooks;
  std::map<intptr_t, std::u16string> read_paths;
  std::map<intptr_t, std::u16string> write_paths;
};
Hooks& hooks() {
  static Hooks h;
  return h;
}
std::atomic<bool> g_hooks_set{false};

// Tells the recording hook of a change the system made.
void tell_change(FileChange change, const char16_t* path, const char16_t* to = nullptr, const void* data = nullptr,
                 size_t n = 0) {
  if (!g_hooks_set) return;
  std::lock_guard<std::mutex> hold(hooks().lock);
  if (hooks().hooks.changed) hooks().hooks.changed(change, path, to, data, n, hooks().hooks.context);
}

// The path of a file open for writing, while the hooks are set (empty otherwise).
std::u16string write_path_of(const FileSlot* slot) {
  if (!g_hooks_set) return {};
  std::lock_guard<std::mutex> hold(hooks().lock);
  const auto it = hooks().write_paths.find(slot->value);
  return it == hooks().write_paths.end() ? std::u16string() : it->second;
}

}  // namespace

void set_file_test_hooks(const FileTestHooks& h) {
  std::lock_guard<std::mutex> hold(hooks().lock);
  hooks().hooks = h;
  hooks().read_paths.clear();
  hooks().write_paths.clear();
  g_hooks_set = h.before_read || h.after_read || h.before_write || h.before_flush || h.free_space ||
                h.refuse_move || h.held_open || h.refuse_delete || h.refuse_create || h.held_allowing_delete ||
                h.failing_path || h.pretend_move || h.changed;
}

// Whether the test hooks make the path one a failing drive refuses.
static bool path_failing(const char16_t* path) {
  if (!g_hooks_set) return false;
  std::lock_guard<std::mutex> hold(hooks().lock);
  return hooks().hooks.failing_path && hooks().hooks.failing_path(path, hooks().hooks.context);
}

PathKind look_up(const char16_t* path) {
  if (path_failing(path)) return PathKind::kRefused;
  return file_seam::look_up(path);
}
bool is_file(const char16_t* path) { return look_up(path) == PathKind::kFile; }
bool is_folder(const char16_t* path) { return look_up(path) == PathKind::kFolder; }

bool open_for_read(FileSlot* slot, const char16_t* path) {
  close_file(slot);
  if (path_failing(path) || !file_seam::open_read(slot, path)) return false;
  if (g_hooks_set) {
    std::lock_guard<std::mutex> hold(hooks().lock);
    hooks().read_paths[slot->value] = path;
  }
  return true;
}

// Whether the test hooks have another program hold the file, allowing it to be deleted.
static bool held_allowing_delete(const char16_t* path) {
  if (!g_hooks_set) return false;
  std::lock_guard<std::mutex> hold(hooks().lock);
  return hooks().hooks.held_allowing_delete && hooks().hooks.held_allowing_delete(path, hooks().hooks.context);
}

// Whether the test hooks refuse this create.
static bool create_refused(const char16_t* path) {
  if (!g_hooks_set) return false;
  {
    std::lock_guard<std::mutex> hold(hooks().lock);
    if (hooks().hooks.refuse_create && hooks().hooks.refuse_create(path, hooks().hooks.context)) return true;
  }
  return held_allowing_delete(path);
}

// A file opened for writing by the seam's open, its path kept for the write hooks.
static bool open_for_writing(FileSlot* slot, const char16_t* path, bool (*open)(FileSlot*, const char16_t*)) {
  close_file(slot);
  if (create_refused(path) || !open(slot, path)) return false;
  if (g_hooks_set) {
    std::lock_guard<std::mutex> hold(hooks().lock);
    hooks().write_paths[slot->value] = path;
  }
  return true;
}

bool create_for_write(FileSlot* slot, const char16_t* path) {
  if (!open_for_writing(slot, path, &file_seam::create_write)) return false;
  tell_change(FileChange::kCreateFile, path);
  return true;
}

bool open_for_append(FileSlot* slot, const char16_t* path) {
  if (!open_for_writing(slot, path, &file_seam::open_append)) return false;
  tell_change(FileChange::kOpenAppend, path);
  return true;
}

bool flush_folder(const char16_t* path) {
  if (!file_seam::flush_folder(path)) return false;
  tell_change(FileChange::kFlushFolder, path);
  return true;
}

MoveCheck check_can_move(const char16_t* path) {
  if (g_hooks_set) {
    std::lock_guard<std::mutex> hold(hooks().lock);
    if (hooks().hooks.held_open && hooks().hooks.held_open(path, hooks().hooks.context)) return MoveCheck::kInUse;
  }
  return file_seam::check_can_move(path);
}

MoveCheck check_can_write(const char16_t* path) {
  if (held_allowing_delete(path)) return MoveCheck::kInUse;
  return file_seam::check_can_write(path);
}

MoveCheck check_can_change(const char16_t* path) {
  const MoveCheck c = check_can_move(path);
  return c != MoveCheck::kCanMove ? c : check_can_write(path);
}

void close_file(FileSlot* slot) {
  if (!slot->is_open()) return;
  if (g_hooks_set) {
    std::lock_guard<std::mutex> hold(hooks().lock);
    hooks().read_paths.erase(slot->value);
    hooks().write_paths.erase(slot->value);
  }
  file_seam::close(slot);
  slot->value = 0;
}

size_t read_all(FileSlot* slot, void* buffer, size_t length) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < length) {
    const size_t piece = length - done < kFilePiece ? length - done : kFilePiece;
    if (g_hooks_set) {
      std::lock_guard<std::mutex> hold(hooks().lock);
      const auto it = hooks().read_paths.find(slot->value);
      if (it != hooks().read_paths.end() && hooks().hooks.before_read &&
          !hooks().hooks.before_read(it->second.c_str(), piece, hooks().hooks.context))
        break;
    }
    const int64_t got = file_seam::read_piece(slot, p + done, piece);
    if (got <= 0) break;
    if (g_hooks_set) {
      std::lock_guard<std::mutex> hold(hooks().lock);
      const auto it = hooks().read_paths.find(slot->value);
      if (it != hooks().read_paths.end() && hooks().hooks.after_read)
        hooks().hooks.after_read(it->second.c_str(), p + done, static_cast<size_t>(got), hooks().hooks.context);
    }
    done += static_cast<size_t>(got);
  }
  return done;
}

bool write_all(FileSlot* slot, const void* buffer, size_t length) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  size_t done = 0;
  while (done < length) {
    const size_t piece = length - done < kFilePiece ? length - done : kFilePiece;
    if (g_hooks_set) {
      std::lock_guard<std::mutex> hold(hooks().lock);
      const auto it = hooks().write_paths.find(slot->value);
      if (it != hooks().write_paths.end() && hooks().hooks.before_write &&
          !hooks().hooks.before_write(it->second.c_str(), piece, hooks().hooks.context))
        return false;
    }
    const int64_t put = file_seam::write_piece(slot, p + done, piece);
    if (put <= 0) return false;
    if (g_hooks_set) tell_change(FileChange::kWrite, write_path_of(slot).c_str(), nullptr, p + done, static_cast<size_t>(put));
    done += static_cast<size_t>(put);
  }
  return true;
}

bool flush_file(FileSlot* slot) {
  if (g_hooks_set && slot->is_open()) {
    std::lock_guard<std::mutex> hold(hooks().lock);
    const auto it = hooks().write_paths.find(slot->value);
    if (it != hooks().write_paths.end() && hooks().hooks.before_flush &&
        !hooks().hooks.before_flush(it->second.c_str(), hooks().hooks.context))
      return false;
  }
  if (!file_seam::flush(slot)) return false;
  if (g_hooks_set) tell_change(FileChange::kFlushFile, write_path_of(slot).c_str());
  return true;
}

static bool is_bare_drive(const char16_t* path) {
  return text_length(path) == 2 && path[1] == u':';
}

bool create_folder_path(const char16_t* path) {
  if (!path || !path[0]) return false;
  if (is_folder(path)) return true;
  char16_t parent[kPathCapacity];
  parent_folder(parent, kPathCapacity, path);
  if (parent[0] && text_length(parent) < text_length(path) && !is_bare_drive(parent))
    create_folder_path(parent);
  // "Exists" counts only when it is a folder: a file in the folder's place is no folder made.
  if (create_refused(path)) return false;
  const file_seam::CreateFolder made = file_seam::create_one_folder(path);
  if (made == file_seam::CreateFolder::kCreated) {
    tell_change(FileChange::kCreateFolder, path);
    // Its entry in the parent reaches the disk before anything is moved into it.
    if (parent[0]) flush_folder(parent);
  }
  return made != file_seam::CreateFolder::kFailed && is_folder(path);
}

int64_t free_space_for_path(const char16_t* path) {
  char16_t at[kPathCapacity];
  copy_text(at, kPathCapacity, path);
  while (at[0] && !is_folder(at)) {
    char16_t parent[kPathCapacity];
    parent_folder(parent, kPathCapacity, at);
    if (!parent[0] || compare_ascii_nocase(parent, at) == 0) break;
    copy_text(at, kPathCapacity, parent);
  }
  if (is_bare_drive(at)) append_text(at, kPathCapacity, u"\\");
  if (!at[0]) return -1;
  if (g_hooks_set) {
    std::lock_guard<std::mutex> hold(hooks().lock);
    if (hooks().hooks.free_space) return hooks().hooks.free_space(at, hooks().hooks.context);
  }
  return file_seam::free_space_of_folder(at);
}

bool move_no_replace(const char16_t* from, const char16_t* to) {
  if (g_hooks_set) {
    std::lock_guard<std::mutex> hold(hooks().lock);
    if (hooks().hooks.refuse_move && hooks().hooks.refuse_move(from, to, hooks().hooks.context)) return false;
    if (hooks().hooks.pretend_move && hooks().hooks.pretend_move(from, to, hooks().hooks.context)) return true;
  }
  if (!file_seam::move_no_replace(from, to)) return false;
  tell_change(FileChange::kMove, from, to);
  return true;
}

// Whether the test hooks refuse this delete.
static bool delete_refused(const char16_t* path) {
  if (!g_hooks_set) return false;
  std::lock_guard<std::mutex> hold(hooks().lock);
  return hooks().hooks.refuse_delete && hooks().hooks.refuse_delete(path, hooks().hooks.context);
}

// What the system said of the deletes it refused, by path, until a delete of that path works.
namespace {
struct Refusals {
  std::mutex lock;
  std::map<std::u16string, std::string> said;
};
Refusals& refusals() {
  static Refusals r;
  return r;
}
}  // namespace

// A refusal is kept under one spelling of its path: both separators one, none at the end, so
// that a path joined by a job and the same path read back from its journal find one refusal.
static std::u16string refusal_key(const char16_t* path) {
  std::u16string key = path;
  for (char16_t& c : key)
    if (is_separator(c)) c = u'\\';
  while (key.size() > 1 && key.back() == u'\\') key.pop_back();
  return key;
}

// Right after the system refused a delete of the path (before any other call of the layer).
static void note_refusal(const char16_t* path) {
  char said[512];
  const size_t n = file_seam::last_error_text(said, sizeof said);
  std::lock_guard<std::mutex> hold(refusals().lock);
  if (n > 0)
    refusals().said[refusal_key(path)] = said;
  else
    refusals().said.erase(refusal_key(path));
}

static void forget_refusal(const char16_t* path) {
  std::lock_guard<std::mutex> hold(refusals().lock);
  if (!refusals().said.empty()) refusals().said.erase(refusal_key(path));
}

bool delete_refusal_of(const char16_t* path, char* out, size_t capacity) {
  if (capacity > 0) out[0] = 0;
  std::lock_guard<std::mutex> hold(refusals().lock);
  const auto it = refusals().said.find(refusal_key(path));
  if (it == refusals().said.end()) return false;
  copy_utf8(out, capacity, it->second.c_str());
  return true;
}

bool delete_file(const char16_t* path) {
  if (delete_refused(path)) {
    forget_refusal(path);  // a test's refusal: the system said nothing
    return false;
  }
  if (file_seam::delete_file(path)) {
    forget_refusal(path);
    tell_change(FileChange::kDeleteFile, path);
    return true;
  }
  note_refusal(path);
  return false;
}

bool remove_file(const char16_t* path) {
  if (delete_file(path)) return true;
  if (delete_refused(path) || file_seam::is_link(path) || !file_seam::clear_read_only(path)) return false;
  if (file_seam::delete_file(path)) {
    forget_refusal(path);
    tell_change(FileChange::kDeleteFile, path);
    return true;
  }
  note_refusal(path);
  return false;
}

// An empty folder, or a link in a folder's place (the link itself).
static bool remove_empty(const char16_t* path) {
  if (delete_refused(path)) {
    forget_refusal(path);
    return false;
  }
  if (file_seam::remove_empty_folder(path)) {
    forget_refusal(path);
    tell_change(FileChange::kRemoveFolder, path);
    return true;
  }
  note_refusal(path);
  // A read-only folder: Windows refuses to remove it, Linux to remove what it holds.
  if (file_seam::is_link(path) || !file_seam::clear_read_only(path)) return false;
  if (file_seam::remove_empty_folder(path)) {
    forget_refusal(path);
    tell_change(FileChange::kRemoveFolder, path);
    return true;
  }
  note_refusal(path);
  return false;
}

namespace {
struct PathWalk {
  const char16_t* folder;
  FolderPathFn fn;
  void* context;
};
void call_with_path(const char16_t* name, bool folder, void* context) {
  const auto* walk = static_cast<const PathWalk*>(context);
  char16_t full[kPathCapacity];
  join_path(full, kPathCapacity, walk->folder, name);
  if (text_length(full) >= kPathCapacity - 1) return;  // cut short: not the entry's path
  walk->fn(full, name, folder, walk->context);
}

void remove_entry(const char16_t* full, const char16_t*, bool folder, void*) {
  if (folder)
    remove_folder_tree(full);
  else
    remove_file(full);
}
}  // namespace

bool for_each_path_in_folder(const char16_t* folder, FolderPathFn fn, void* context) {
  PathWalk walk{folder, fn, context};
  return for_each_in_folder(folder, &call_with_path, &walk);
}

bool remove_folder_tree(const char16_t* folder) {
  // A link goes by itself, so no remove ever walks into what it points at.
  if (file_seam::is_link(folder)) {
    if (!remove_empty(folder)) remove_file(folder);
    // Gone is gone, whatever the calls said (Wine's report on a link is not to be trusted).
    return !file_seam::is_link(folder) && !is_folder(folder) && !is_file(folder);
  }
  for_each_path_in_folder(folder, &remove_entry, nullptr);
  if (remove_empty(folder)) return true;
  // Linux refuses to remove what a read-only folder holds: once more with the folder writable.
  if (delete_refused(folder) || !file_seam::clear_read_only(folder)) return false;
  for_each_path_in_folder(folder, &remove_entry, nullptr);
  return remove_empty(folder);
}

bool links_on_the_way(const char16_t* folder, const char16_t* path, std::vector<std::u16string>* links) {
  links->clear();
  size_t stop = text_length(folder);
  while (stop > 0 && is_separator(folder[stop - 1])) --stop;
  size_t length = text_length(path);
  while (length > stop && is_separator(path[length - 1])) --length;
  if (stop == 0 || length < stop || (length > stop && !is_separator(path[stop]))) return false;
  for (size_t i = 0; i < stop; ++i)
    if (path[i] != folder[i] && !(is_separator(path[i]) && is_separator(folder[i]))) return false;
  if (length == stop) return true;  // the folder itself
  char16_t at[kPathCapacity];
  copy_text(at, kPathCapacity, path);
  if (length < kPathCapacity) at[length] = 0;
  while (text_length(at) > stop) {
    if (file_seam::is_link(at)) links->insert(links->begin(), at);
    const size_t before = text_length(at);
    parent_folder(at, kPathCapacity, at);
    if (text_length(at) >= before) return false;
  }
  return true;
}

bool reached_without_links(const char16_t* folder, const char16_t* path) {
  std::vector<std::u16string> links;
  return links_on_the_way(folder, path, &links) && links.empty();
}

}  // namespace gm3::launcher
