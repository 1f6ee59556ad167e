/*
 * Collects names passed to note_symbol_lookup in one process-wide Recording, guarded by its mutex.
 * A live capture takes a name first; otherwise it goes into the asked set if recording is on.
 * Forked children have their own copy of that set, so they also append to a file, which
 * symbol_lookups_asked merges with the set.
 */
#include "runtime/core/symbol_lookups.h"

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>

#if defined(_WIN32)
#include <process.h>
#define GM3_GETPID _getpid
#else
#include <unistd.h>
#define GM3_GETPID getpid
#endif

namespace gm3 {
namespace {

struct Recording {
  std::mutex mutex;
  std::atomic<bool> on{false};
  std::atomic<SymbolLookupCapture*> capture{nullptr};
  std::set<std::string> asked;
  std::string child_file;
  long owner = 0;  // the process that started the recording
};

Recording& recording() {
  static Recording* r = new Recording;  // lives to the end of the process, for lookups at its exit
  return *r;
}

}  // namespace

void note_symbol_lookup(std::string_view name) {
  Recording& r = recording();
  // Without a recording or capture, a lookup costs two atomic loads and no lock. Both are read
  // again under the lock, since they may have changed meanwhile.
  if (!r.on.load(std::memory_order_relaxed) && r.capture == nullptr) return;
  std::lock_guard<std::mutex> lock(r.mutex);
  if (SymbolLookupCapture* c = r.capture.load(); c != nullptr) {
    c->names_.emplace(name);
    return;
  }
  if (!r.on.load(std::memory_order_relaxed)) return;
  // A child inherits the names asked before the fork, so it appends only names new to it.
  if (!r.asked.emplace(name).second) return;
  if (static_cast<long>(GM3_GETPID()) == r.owner || r.child_file.empty()) return;
  // A child: its names reach the recording through the file (one short append a name).
  if (FILE* f = std::fopen(r.child_file.c_str(), "a")) {
    // A string_view need not end in a null, so the length is passed explicitly.
    std::fprintf(f, "%.*s\n", static_cast<int>(name.size()), name.data());
    std::fclose(f);
  }
}

void symbol_lookups_start(const std::string& child_names_file) {
  Recording& r = recording();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.asked.clear();
  r.child_file = child_names_file;
  r.owner = static_cast<long>(GM3_GETPID());
  if (!r.child_file.empty())
    if (FILE* f = std::fopen(r.child_file.c_str(), "w")) std::fclose(f);
  r.on = true;
}

void symbol_lookups_stop() { recording().on = false; }

bool symbol_lookups_recording() { return recording().on; }

std::set<std::string> symbol_lookups_asked() {
  Recording& r = recording();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Works on a copy; the set drops names that several processes wrote.
  std::set<std::string> names = r.asked;
  if (!r.child_file.empty()) {
    std::ifstream in(r.child_file);
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) names.insert(line);
  }
  return names;
}

SymbolLookupCapture::SymbolLookupCapture() {
  Recording& r = recording();
  std::lock_guard<std::mutex> lock(r.mutex);
  // Remembering the previous capture makes nesting work, provided captures are destroyed in
  // reverse order.
  outer_ = r.capture.load();
  r.capture = this;
}
SymbolLookupCapture::~SymbolLookupCapture() {
  Recording& r = recording();
  std::lock_guard<std::mutex> lock(r.mutex);
  r.capture = outer_;
}

}  // namespace gm3
