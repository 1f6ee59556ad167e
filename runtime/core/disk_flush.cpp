/*
 * The three calls share one set of hooks, read at each call, with the host's function behind each
 * null one.
 */
#include "runtime/core/disk_flush.h"

namespace gm3 {
namespace {

DiskFlushHooks g_hooks;

}  // namespace

bool flush_file_to_disk(std::FILE* f) {
  // The host's flush cannot reach bytes still in the stream's buffer.
  if (!f || std::fflush(f) != 0) return false;
  return g_hooks.file ? g_hooks.file(f) : host_flush_file_to_disk(f);
}

bool flush_folder_to_disk(const std::string& folder) {
  return g_hooks.folder ? g_hooks.folder(folder) : host_flush_folder_to_disk(folder);
}

bool replace_file(const std::string& from, const std::string& to) {
  return g_hooks.replace ? g_hooks.replace(from, to) : host_replace_file(from, to);
}

void set_disk_flush_hooks_for_tests(const DiskFlushHooks& hooks) { g_hooks = hooks; }

}  // namespace gm3
