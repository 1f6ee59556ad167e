// A record of every change the launcher's file layer makes below a folder (through its
// `changed` test hook), and the disks a power cut after any of those changes can leave, rebuilt
// from the record: a drive keeps a file's data once that file was flushed and a folder's entries
// once that folder was flushed; what was not flushed it may lose or keep.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "launcher/app/file_ops.h"
#include "launcher/install/install.h"
#include "launcher/install/verify.h"
#include "launcher/saves/save_import.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

namespace gm3::test {

class FileCallRecord {
 public:
  // What the drive kept of what was not flushed when the power went.
  enum class Cut {
    kFlushedOnly,  // only what was flushed: every other change lost
    kEntriesKept,  // every folder's entries (a drive that journals its names), only flushed data
    kAllKept,      // everything the system said was done (as a job killed there leaves it)
  };
  static constexpr Cut kCuts[] = {Cut::kFlushedOnly, Cut::kEntriesKept, Cut::kAllKept};

  struct Call {
    launcher::FileChange change;
    std::string path, to, data;  // relative to the base, '/' separators
  };
  std::vector<Call> calls;

  // Records from now on below `base`, whose tree as it is counts as on the disk; `hooks` (their
  // context unused) stay in force beside the recording.
  void start(const std::filesystem::path& base, launcher::FileTestHooks hooks = {}) {
    base_ = base;
    calls.clear();
    seen_.clear();
    before_files_.clear();
    before_folders_.clear();
    if (std::filesystem::exists(base))
      for (const auto& e : std::filesystem::recursive_directory_iterator(base)) {
        const std::string rel = std::filesystem::relative(e.path(), base).generic_string();
        if (e.is_directory())
          before_folders_.insert(rel);
        else
          before_files_[rel] = read_file(e.path().string());
      }
    active() = this;
    hooks.changed = &on_change;
    launcher::set_file_test_hooks(hooks);
  }
  void stop() {
    launcher::set_file_test_hooks({});
    active() = nullptr;
  }

  // Writes the tree below the base as the power cut right after the first n changes leaves it;
  // false (and nothing written) when that disk is one already rebuilt since start().
  bool rebuild(size_t n, Cut cut) {
    Model m = model_before();
    for (size_t k = 0; k < n && k < calls.size(); ++k) m.apply(calls[k]);
    std::string listing;
    m.list(0, "", cut, &listing);
    if (!seen_.insert(std::hash<std::string>{}(listing)).second) return false;
    std::filesystem::remove_all(base_);
    m.write(0, base_, cut);
    return true;
  }
  // How many of the recorded changes are of the kind (the folder flushes the system made, say).
  size_t count(launcher::FileChange change) const {
    size_t n = 0;
    for (const Call& c : calls) n += c.change == change;
    return n;
  }
  // The disks rebuilt since start(), each different.
  size_t disks() const { return seen_.size(); }

  // Each different disk a power cut after any recorded change can leave, rebuilt below the base
  // (the install folder) and given two starts of the launcher (the recoveries of an Unpack Game
  // and of a save import); then check(status) with the status detected there, the game program
  // given.
  template <class Check>
  void each_disk_after_two_starts(const char16_t* program, Check check) {
    const std::u16string folder = wide(base_.string());
    for (size_t n = 0; n <= calls.size(); ++n)
      for (const Cut cut : kCuts) {
        SCOPED_TRACE(describe(n) + ", " + cut_name(cut));
        if (!rebuild(n, cut)) continue;  // a disk already given its starts
        for (int start = 0; start < 2; ++start) {
          launcher::recover_interrupted_install(folder.c_str());
          launcher::recover_interrupted_import(folder.c_str());
        }
        launcher::InstallStatus status;
        launcher::detect_install_status(folder.c_str(), u"", program, &status, true);
        check(status);
      }
  }

  static const char* cut_name(Cut cut) {
    return cut == Cut::kFlushedOnly ? "only what was flushed kept" : cut == Cut::kEntriesKept ? "every name kept" : "all kept";
  }
  std::string describe(size_t n) const {
    if (n == 0) return "before the first change";
    static const char* const names[] = {"create", "append", "write", "flush", "mkdir", "flush folder", "delete", "rmdir", "move"};
    const Call& c = calls[n - 1];
    return std::string("after ") + names[static_cast<int>(c.change)] + " " + (c.path.empty() ? "the base folder" : c.path) +
           (c.to.empty() ? "" : " -> " + c.to);
  }

 private:
  struct Node {
    bool folder = false;
    std::string live, kept;                     // a file's data now, and as flushed
    std::map<std::string, int> entries, saved;  // a folder's entries now, and as flushed
  };
  struct Model {
    std::vector<Node> nodes;
    // The node of a path in the live tree (-1: none); of its parent folder with `leaf` its name.
    int find(const std::string& rel) const {
      int at = 0;
      size_t start = 0;
      while (start < rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        const auto it = nodes[at].entries.find(rel.substr(start, end - start));
        if (it == nodes[at].entries.end()) return -1;
        at = it->second;
        start = end + 1;
      }
      return at;
    }
    int parent(const std::string& rel, std::string* leaf) const {
      const size_t slash = rel.rfind('/');
      *leaf = slash == std::string::npos ? rel : rel.substr(slash + 1);
      return slash == std::string::npos ? 0 : find(rel.substr(0, slash));
    }
    int add(const std::string& rel, bool folder) {
      std::string leaf;
      const int p = parent(rel, &leaf);
      if (p < 0) return -1;
      nodes.push_back(Node{});
      nodes.back().folder = folder;
      const int id = static_cast<int>(nodes.size()) - 1;
      nodes[p].entries[leaf] = id;
      return id;
    }
    void apply(const Call& c) {
      using launcher::FileChange;
      std::string leaf;
      const int node = find(c.path);
      switch (c.change) {
        case FileChange::kCreateFile:
          if (node >= 0 && !nodes[node].folder)
            nodes[node].live.clear();
          else
            add(c.path, false);
          break;
        case FileChange::kWrite:
          if (node >= 0) nodes[node].live += c.data;
          break;
        case FileChange::kFlushFile:
          if (node >= 0) nodes[node].kept = nodes[node].live;
          break;
        case FileChange::kCreateFolder:
          if (node < 0) add(c.path, true);
          break;
        case FileChange::kFlushFolder:
          if (node >= 0) nodes[node].saved = nodes[node].entries;
          break;
        case FileChange::kDeleteFile:
        case FileChange::kRemoveFolder: {
          const int p = parent(c.path, &leaf);
          if (p >= 0) nodes[p].entries.erase(leaf);
          break;
        }
        case FileChange::kMove: {
          std::string to_leaf;
          const int p = parent(c.path, &leaf), q = parent(c.to, &to_leaf);
          if (node < 0 || p < 0 || q < 0 || c.to.empty()) break;
          nodes[p].entries.erase(leaf);
          nodes[q].entries[to_leaf] = node;
          break;
        }
        case FileChange::kOpenAppend: break;
      }
    }
    // Every entry below the node with a file's bytes, in one text.
    void list(int node, const std::string& at, Cut cut, std::string* out, int depth = 0) const {
      const Node& n = nodes[node];
      if (!n.folder) {
        const std::string& data = cut == Cut::kAllKept ? n.live : n.kept;
        *out += "F" + at + '\0' + std::to_string(data.size()) + '\0' + data;
        return;
      }
      *out += "D" + at + '\0';
      if (depth > 32) return;
      for (const auto& [name, child] : cut == Cut::kFlushedOnly ? n.saved : n.entries)
        list(child, at + "/" + name, cut, out, depth + 1);
    }
    void write(int node, const std::filesystem::path& at, Cut cut, int depth = 0) const {
      const Node& n = nodes[node];
      if (!n.folder) {
        std::ofstream out(at, std::ios::binary);
        const std::string& data = cut == Cut::kAllKept ? n.live : n.kept;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        return;
      }
      std::filesystem::create_directories(at);
      if (depth > 32) return;  // a folder moved into itself: no real drive keeps that
      for (const auto& [name, child] : cut == Cut::kFlushedOnly ? n.saved : n.entries)
        write(child, at / name, cut, depth + 1);
    }
  };

  Model model_before() const {
    Model m;
    m.nodes.push_back(Node{});
    m.nodes[0].folder = true;
    // Parents before children: the set and the map are in path order.
    for (const std::string& f : before_folders_) m.add(f, true);
    for (const auto& [f, data] : before_files_) {
      const int id = m.add(f, false);
      if (id >= 0) m.nodes[id].live = m.nodes[id].kept = data;
    }
    for (Node& n : m.nodes) n.saved = n.entries;
    return m;
  }

  // The path below the base, '/' separators; empty when it lies elsewhere.
  std::string relative(const char16_t* path) const {
    if (!path) return {};
    std::string p = narrow(path), b = base_.generic_string();
    for (char& c : p)
      if (c == '\\') c = '/';
    for (char& c : b)
      if (c == '\\') c = '/';
    while (!b.empty() && b.back() == '/') b.pop_back();
    if (p == b) return ".";
    if (p.size() <= b.size() + 1 || p.compare(0, b.size(), b) != 0 || p[b.size()] != '/') return {};
    p = p.substr(b.size() + 1);
    while (!p.empty() && p.back() == '/') p.pop_back();
    return p;
  }
  static void on_change(launcher::FileChange change, const char16_t* path, const char16_t* to, const void* data,
                        size_t n, void*) {
    FileCallRecord* r = active();
    if (!r) return;
    Call c{change, r->relative(path), r->relative(to), {}};
    if (c.path.empty()) return;  // outside the base (the source, which is only read)
    if (c.path == ".") c.path.clear();
    if (data) c.data.assign(static_cast<const char*>(data), n);
    r->calls.push_back(std::move(c));
  }
  static FileCallRecord*& active() {
    static FileCallRecord* r = nullptr;
    return r;
  }

  std::filesystem::path base_;
  std::map<std::string, std::string> before_files_;
  std::set<std::string> before_folders_;
  std::set<size_t> seen_;
};

}  // namespace gm3::test
