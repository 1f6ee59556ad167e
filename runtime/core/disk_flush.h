// Making written data durable: a stream's data goes to the operating system and then to the
// disk (fsync, FlushFileBuffers), and a folder's entries after a rename into it (fsync of the
// folder; Windows writes its renames through). Saves and settings pass through here, so a
// power cut or a system crash after the flush cannot leave them empty or half written.
#pragma once

#include <cstdio>
#include <string>

namespace gm3 {

// Flushes the stream's buffer and then the file's data to the disk; false when either fails.
bool flush_file_to_disk(std::FILE* f);
// Makes the folder's entries durable; true where the host needs nothing for that.
bool flush_folder_to_disk(const std::string& folder);
// Gives the file `from` the name `to` in one step, replacing a file of that name: a reader
// sees the old file or the new one, never neither nor a mix. Both lie in one folder. The
// folder's entries still need flush_folder_to_disk. False when the host refused.
bool replace_file(const std::string& from, const std::string& to);

// The host's own flushes behind the two calls above (one implementation per platform).
bool host_flush_file_to_disk(std::FILE* f);
bool host_flush_folder_to_disk(const std::string& folder);
bool host_replace_file(const std::string& from, const std::string& to);

// Tests: stand-ins called in place of the host's flushes (after the stream's own buffer was
// flushed) and of its replacing rename; a null member restores the host's own.
struct DiskFlushHooks {
  bool (*file)(std::FILE* f) = nullptr;
  bool (*folder)(const std::string& folder) = nullptr;
  bool (*replace)(const std::string& from, const std::string& to) = nullptr;
};
void set_disk_flush_hooks_for_tests(const DiskFlushHooks& hooks);

}  // namespace gm3
