#include "runtime/core/disc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "runtime/core/log.h"
#include "runtime/core/startup.h"
#include "runtime/core/timed_sections.h"

namespace gm3 {
namespace {

namespace fs = std::filesystem;

// Directory levels below the root that the image walk follows (nine levels in all).
constexpr int kMaxDirectoryDepth = 8;
// A directory larger than this is taken as damaged and not read.
constexpr uint32_t kMaxDirectoryBytes = 32u << 20;
// Smallest directory record: 33 fixed bytes and a one-byte name.
constexpr uint32_t kMinRecordBytes = 34;

// Where a host file's own position stands, so that a read at that offset needs no seek;
// kPositionUnknown after a failed or short read.
constexpr uint64_t kPositionUnknown = ~0ull;

struct HostFile {
  FILE* file = nullptr;
  uint32_t lsn = 0;
  uint32_t size = 0;
  uint32_t pos = 0;
  uint8_t in_image = 0;
  uint64_t file_pos = kPositionUnknown;  // folder mode: where its handle stands
};

// A folder-mode file's sector range, for sector reads.
struct SectorRange {
  uint32_t lsn;
  uint64_t sectors;
  const DiscFile* file;
};

struct DiscState {
  std::map<std::string, DiscFile> index;
  FILE* image = nullptr;
  uint64_t image_pos = kPositionUnknown;
  uint64_t image_bytes = 0;
  std::string folder;
  std::vector<SectorRange> ranges;  // folder mode, ascending by sector
  HostFile slots[kDiscFileSlots];
  ~DiscState() { reset(); }
  void reset() {
    for (HostFile& s : slots) {
      if (s.file) std::fclose(s.file);
      s = HostFile{};
    }
    if (image) std::fclose(image);
    image = nullptr;
    image_pos = kPositionUnknown;
    image_bytes = 0;
    index.clear();
    ranges.clear();
    folder.clear();
  }
};

DiscState& disc() {
  static DiscState state;
  return state;
}

// The system's handle under a FILE: the disc's files are read through it, past stdio's
// buffer and locking; the FILE only owns the handle (and measures the file once).
#if defined(_WIN32)
using NativeFile = HANDLE;
NativeFile native_of(FILE* f) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f))); }
bool native_seek(NativeFile h, uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return h != INVALID_HANDLE_VALUE && SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}
// Reads up to n bytes where the handle stands; the number read, 0 at the end, -1 on an error.
int64_t native_read(NativeFile h, uint8_t* out, size_t n) {
  DWORD got = 0;
  if (!ReadFile(h, out, static_cast<DWORD>(std::min<size_t>(n, 1u << 30)), &got, nullptr)) return -1;
  return got;
}
#else
using NativeFile = int;
NativeFile native_of(FILE* f) { return fileno(f); }
bool native_seek(NativeFile fd, uint64_t offset) { return lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0; }
int64_t native_read(NativeFile fd, uint8_t* out, size_t n) {
  for (;;) {
    const ssize_t got = read(fd, out, n);
    if (got >= 0 || errno != EINTR) return got;
  }
}
#endif

uint64_t file_bytes(FILE* f) {
#if defined(_WIN32)
  if (_fseeki64(f, 0, SEEK_END) != 0) return 0;
  const long long end = _ftelli64(f);
#else
  if (fseeko(f, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(f);
#endif
  return end > 0 ? static_cast<uint64_t>(end) : 0;
}

// Reads n bytes at a byte offset; returns the number read. With `position` (where the file's
// handle stands, kept by the caller) a read that continues where the last one ended does not
// seek. The bytes go from the system straight to `out`.
size_t read_at(FILE* f, uint64_t offset, uint8_t* out, size_t n, uint64_t* position = nullptr) {
  if (n == 0) return 0;
  const NativeFile h = native_of(f);
  if (!position || *position != offset) {
    if (!native_seek(h, offset)) {
      if (position) *position = kPositionUnknown;
      return 0;
    }
  }
  size_t got = 0;
  while (got < n) {
    const int64_t r = native_read(h, out + got, n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  if (position) *position = got == n ? offset + n : kPositionUnknown;
  return got;
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

uint64_t sectors_of(uint32_t size) { return (static_cast<uint64_t>(size) + kDiscSectorBytes - 1) / kDiscSectorBytes; }

bool hides(const std::string& normalised) {
  return startup_options().hide_movies && normalised.find("\\MOVIE") != std::string::npos;
}

// What one walk of the image's directory tree has done so far.
struct DirectoryWalk {
  std::set<uint32_t> walked;  // directory extents already read
  // Bytes of directories still to read: the directories of a sound image lie in distinct
  // sectors of it, so together they are never larger than the image.
  uint64_t budget = 0;
  bool damaged = false;
};

// Walks one directory of the image. Each directory extent is read once, so records that
// point back at a parent or share a directory cannot make the walk loop; the byte budget
// stops records that point at many distinct overlapping extents.
void walk_directory(uint32_t extent, uint32_t length, const std::string& parent, int depth, DirectoryWalk& walk) {
  if (depth > kMaxDirectoryDepth || walk.damaged) return;
  if (!walk.walked.insert(extent).second) return;
  DiscState& d = disc();
  const uint64_t start = static_cast<uint64_t>(extent) * kDiscSectorBytes;
  if (length > kMaxDirectoryBytes || start + length > d.image_bytes) return;
  if (length > walk.budget) {
    log_printf("disc: damaged directory");
    walk.damaged = true;
    return;
  }
  walk.budget -= length;
  std::vector<uint8_t> data(length);
  if (read_at(d.image, start, data.data(), length, &d.image_pos) != length) return;

  uint32_t pos = 0;
  while (pos < length) {
    const uint32_t sector_end = std::min<uint32_t>((pos / kDiscSectorBytes + 1) * kDiscSectorBytes, length);
    const uint32_t record_len = data[pos];
    if (record_len == 0) {
      pos = sector_end;
      continue;
    }
    // A record that is too short, runs past its sector or holds a name longer than
    // itself is damaged: what is left of that sector is skipped.
    const uint8_t* r = &data[pos];
    if (record_len < kMinRecordBytes || pos + record_len > sector_end || 33u + r[32] > record_len) {
      pos = sector_end;
      continue;
    }
    const uint32_t child_extent = le32(r + 2);
    const uint32_t child_length = le32(r + 10);
    const uint8_t flags = r[25];
    const uint32_t name_len = r[32];
    const std::string name(reinterpret_cast<const char*>(r + 33), name_len);
    pos += record_len;
    if (name_len == 1 && static_cast<uint8_t>(name[0]) < 2) continue;
    const std::string path = parent + "\\" + name;
    if (flags & 0x02) {
      walk_directory(child_extent, child_length, path, depth + 1, walk);
    } else {
      d.index[disc_normalise_path(path)] = DiscFile{std::string(), child_extent, child_length};
    }
  }
}

bool open_image(const std::string& path) {
  DiscState& d = disc();
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t pvd[kDiscSectorBytes];
  if (read_at(f, 16ull * kDiscSectorBytes, pvd, sizeof pvd) != sizeof pvd || std::memcmp(pvd + 1, "CD001", 5) != 0) {
    log_printf("not an ISO9660 image: %s", path.c_str());
    std::fclose(f);
    return false;
  }
  d.image = f;
  d.image_bytes = file_bytes(f);
  d.image_pos = kPositionUnknown;
  DirectoryWalk walk;
  walk.budget = d.image_bytes;
  walk_directory(le32(pvd + 158), le32(pvd + 166), std::string(), 0, walk);
  log_printf("disc: ISO %s, %zu files", path.c_str(), d.index.size());
  return true;
}

// The narrow text of a host path, or false when it has no narrow form.
bool narrow(const fs::path& p, std::string* out) {
  try {
    *out = p.string();
    return true;
  } catch (...) {
    return false;
  }
}

void open_folder(const std::string& path) {
  DiscState& d = disc();
  std::error_code ec;
  fs::path root = fs::canonical(fs::path(path), ec);
  if (ec) root = fs::path(path);

  struct Listed {
    fs::path path;
    uint32_t size;
  };
  std::vector<Listed> files;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  const fs::recursive_directory_iterator end;
  while (!ec && it != end) {
    std::error_code entry_ec;
    if (it->is_regular_file(entry_ec)) {
      const uintmax_t size = it->file_size(entry_ec);
      if (!entry_ec) files.push_back({it->path(), static_cast<uint32_t>(size)});
    }
    it.increment(ec);
  }
  std::sort(files.begin(), files.end(), [](const Listed& a, const Listed& b) { return a.path < b.path; });

  uint64_t lsn = kFolderFirstSector;
  for (const Listed& f : files) {
    if (lsn > UINT32_MAX) break;
    std::string relative, host;
    if (!narrow(f.path.lexically_relative(root), &relative) || !narrow(f.path, &host)) continue;
    d.index[disc_normalise_path(relative)] = DiscFile{host, static_cast<uint32_t>(lsn), f.size};
    lsn += sectors_of(f.size) + kFolderSectorGap;
  }
  for (const auto& [key, file] : d.index) d.ranges.push_back({file.lsn, sectors_of(file.size), &file});
  std::sort(d.ranges.begin(), d.ranges.end(), [](const SectorRange& a, const SectorRange& b) { return a.lsn < b.lsn; });
  d.folder = path;
}

HostFile* slot_at(int slot) {
  if (slot < 0 || slot >= kDiscFileSlots) return nullptr;
  return &disc().slots[slot];
}

}  // namespace

std::string disc_normalise_path(std::string_view path) {
  std::string s(path.substr(0, std::min(path.find(';'), path.size())));
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  for (const char* prefix : {"CDROM0:", "CDROM:", "HOST0:", "HOST:"}) {
    if (s.rfind(prefix, 0) == 0) {
      s.erase(0, std::strlen(prefix));
      break;
    }
  }
  if (s.empty() || s[0] != '\\') s.insert(s.begin(), '\\');
  return s;
}

bool disc_open(const std::string& path) {
  disc().reset();
  if (path.empty()) return false;
  std::error_code ec;
  const fs::file_status st = fs::status(fs::path(path), ec);
  if (!ec && fs::exists(st) && !fs::is_directory(st)) return open_image(path);
  if (!ec && fs::is_directory(st)) {
    open_folder(path);
    log_printf("disc: folder %s, %zu files", path.c_str(), disc().index.size());
    return true;
  }
  log_printf("disc path not found: %s", path.c_str());
  return false;
}

void disc_close() { disc().reset(); }

bool disc_is_open() { return disc().image != nullptr || !disc().folder.empty(); }

size_t disc_file_count() { return disc().index.size(); }

const DiscFile* disc_index_entry(const std::string& normalised) {
  const auto& index = disc().index;
  const auto it = index.find(normalised);
  return it == index.end() ? nullptr : &it->second;
}

bool disc_find_file(std::string_view disc_path, uint32_t* lsn, uint32_t* size) {
  const std::string key = disc_normalise_path(disc_path);
  if (hides(key)) return false;
  const DiscFile* f = disc_index_entry(key);
  if (!f) return false;
  if (lsn) *lsn = f->lsn;
  if (size) *size = f->size;
  return true;
}

bool disc_read_sectors(uint32_t lsn, uint32_t count, uint8_t* out) {
  TimedScope timed(TimedSection::kDisc);
  DiscState& d = disc();
  const size_t bytes = static_cast<size_t>(count) * kDiscSectorBytes;
  if (count == 0) return true;  // nothing to read succeeds at any sector
  if (d.image) {
    const size_t got = read_at(d.image, static_cast<uint64_t>(lsn) * kDiscSectorBytes, out, bytes, &d.image_pos);
    if (got < bytes) std::memset(out + got, 0, bytes - got);
    return got == bytes;
  }
  std::memset(out, 0, bytes);
  // The ranges do not overlap: the one with the greatest start not above lsn is the only candidate.
  const auto it = std::upper_bound(d.ranges.begin(), d.ranges.end(), lsn,
                                   [](uint32_t v, const SectorRange& r) { return v < r.lsn; });
  if (it == d.ranges.begin() || lsn >= std::prev(it)->lsn + std::prev(it)->sectors) {
    log_printf("disc_read_sectors: lsn %u not inside any file", lsn);
    return false;
  }
  const SectorRange& r = *std::prev(it);
  FILE* f = std::fopen(r.file->host_path.c_str(), "rb");
  if (!f) return false;
  read_at(f, static_cast<uint64_t>(lsn - r.lsn) * kDiscSectorBytes, out, bytes);
  std::fclose(f);
  return true;
}

int disc_open_file(std::string_view disc_path) {
  const std::string key = disc_normalise_path(disc_path);
  if (hides(key)) return -1;
  const DiscFile* entry = disc_index_entry(key);
  if (!entry) return -1;
  DiscState& d = disc();
  for (int k = kDiscFirstFileSlot; k < kDiscFileSlots; ++k) {
    HostFile& s = d.slots[k];
    if (s.file || s.in_image) continue;
    if (d.image) {
      s.in_image = 1;
    } else {
      s.file = std::fopen(entry->host_path.c_str(), "rb");
      if (!s.file) return -1;
    }
    s.lsn = entry->lsn;
    s.size = entry->size;
    s.pos = 0;
    return k;
  }
  return -1;
}

int64_t disc_file_read(int slot, uint8_t* out, uint32_t length) {
  TimedScope timed(TimedSection::kDisc);
  HostFile* s = slot_at(slot);
  if (!s) return -1;
  if (s->pos >= s->size) return 0;
  const uint32_t n = std::min(length, s->size - s->pos);
  size_t got = 0;
  if (s->in_image && disc().image) {
    got = read_at(disc().image, static_cast<uint64_t>(s->lsn) * kDiscSectorBytes + s->pos, out, n, &disc().image_pos);
  } else if (s->file) {
    got = read_at(s->file, s->pos, out, n, &s->file_pos);
  }
  s->pos += static_cast<uint32_t>(got);
  return static_cast<int64_t>(got);
}

int64_t disc_file_seek(int slot, int64_t offset, int whence) {
  HostFile* s = slot_at(slot);
  if (!s) return -1;
  int64_t pos = whence == 0 ? offset : whence == 1 ? static_cast<int64_t>(s->pos) + offset
                                                   : static_cast<int64_t>(s->size) + offset;
  // The position stays a non-negative 32-bit value, so it never reads as the failure result.
  pos = std::clamp<int64_t>(pos, 0, INT32_MAX);
  s->pos = static_cast<uint32_t>(pos);
  return pos;
}

void disc_close_file(int slot) {
  HostFile* s = slot_at(slot);
  if (!s) return;
  if (s->file) std::fclose(s->file);
  *s = HostFile{};
}

}  // namespace gm3
