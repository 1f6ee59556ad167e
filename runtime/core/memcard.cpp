#include "runtime/core/memcard.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <vector>

#include "runtime/core/disk_flush.h"
#include "runtime/core/hle.h"
#include "runtime/core/host_path.h"
#include "runtime/core/log.h"
#include "runtime/core/memcard_host.h"
#include "runtime/core/memcard_temp_name.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3 {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMcChunk = 64 * 1024;
// The chunks of the largest file the card holds (its 8 MiB), and one more that finds its end.
constexpr uint32_t kMcFileChunks = static_cast<uint32_t>(kMcCardBytes / kMcChunk) + 1;
// The longest card path: what a guest string holds (kGuestStringMax characters). A path that
// resolves to a longer one is refused, so that the current folder, which a resolved path
// becomes, never holds more: a path walked below is at most the folder and a guest string.
constexpr size_t kMcPathMax = kGuestStringMax;
// A folder listing's entries come from the host's folder, which may hold any number of them:
// each takes its cost from the frame's share. An entry listed, its name matched against the
// pattern (at most the pattern's 1,024 characters over a host name's 255) and, for a subfolder,
// the host's listing of it opened and closed (the dearest: BM_CardListing/0, subfolders of no
// entries: 5.6-6.7 us an entry at a load of 10, 7.1-8.2 us at a load of 60 on 15 cores); and
// each entry of such a subfolder's listing, listed by the host and counted (BM_CardListing/1,
// one subfolder of 20,000 files: 1.38-1.59 us an entry at a load of 10, 1.85-2.30 us at 60).
// The host's own caches of the folders weigh most: with the processor's caches emptied before
// each listing (the device shape sweep's card listings) an entry of the first kind ran for 17 us
// and one of the second for 2.4 us, at a load of 56. Measured on the optimised build, rounded
// up. A share lists some 60,000 of the first kind; a card's own folders hold a few dozen.
constexpr uint64_t kMcListedEntryUnits = 16000;
constexpr uint64_t kMcSubEntryUnits = 3200;

struct McPending {
  int32_t cmd = 0;
  int32_t result = 0;
  bool pending = false;
};

// A card file opened for writing never changes its host file while it is written: its bytes
// (a copy of the old ones, then the guest's writes) go to a temporary file beside it, which
// takes the file's name only at a good close after every accepted write (the temporary file
// flushed to the disk first, then the folder). A failed write, a close after one, a program
// end with the file still open or a process killed at any moment leave the old file byte for
// byte. A temporary file's name ends in kMcTempSuffix: the card never lists or counts it, no
// card path can name it (by any spelling the host answers to), and one left by a killed run
// is removed when the card is first used.
//
// A file has one writer at a time: a second open for writing of a file whose new bytes are
// pending is refused, so that no close can report writes that another close then replaces.
// The new bytes take the file's name only while the file is the one the open read (a new
// file: the empty one the open made); a file changed by another hand in between is not
// replaced, and that close fails.
struct McFile {
  FILE* f = nullptr;
  bool writable = false;  // opened for writing: its data goes to the disk at close
  std::string target;     // the host file; with a temporary file the one it replaces
  std::string target_long;  // the target as the host spells it (see host_long_path)
  std::string temp;       // the temporary file the stream writes, empty when none
  McHostStamp seen;       // with a temporary file: the target's size and time at the open
  bool written = false;   // a write was accepted
  bool write_failed = false;
  bool dropped = false;   // the guest gave its writes up
};

bool refused_by_test(const std::string& host);
bool unchanged_since_open(const McFile& m);

struct McState {
  std::string root = "memcard";
  McFile files[kMcFileSlots];
  McPending pending;
  bool card_seen = false;
  bool swept = false;  // temporary files of an earlier run removed
  std::string current_dir = "/";
  McHostFaultsForTests faults;
  ~McState() { close_all(); }
  // Closes one slot. A file with a temporary file replaces its host file when `commit` is
  // set (the guest closed it), every write succeeded and one was made, and the host file is
  // still the one the open read; otherwise the temporary file goes. 0 when the close went
  // well; kMcDenied when the host file changed since the open or the host would not say;
  // kMcNoEntry when the flush, the close or the replacement failed.
  int32_t close_slot(int slot, bool commit) {
    McFile& m = files[slot];
    if (!m.f) return 0;
    int32_t result = 0;
    if (m.temp.empty()) {
      const bool flushed = !m.writable || flush_file_to_disk(m.f);
      result = std::fclose(m.f) == 0 && flushed ? 0 : kMcNoEntry;
    } else {
      const bool keep = commit && m.written && !m.write_failed && !m.dropped;
      const bool flushed = !keep || flush_file_to_disk(m.f);
      const bool closed = std::fclose(m.f) == 0;
      if (keep) {
        const bool same = flushed && closed && unchanged_since_open(m);
        const bool replaced = same && !refused_by_test(m.target) && replace_file(m.temp, m.target);
        if (replaced) flush_folder_to_disk(fs::path(m.target).parent_path().string());
        if (!replaced) {
          result = flushed && closed && !same ? kMcDenied : kMcNoEntry;
          log_printf("memcard: %s could not take its new bytes (%s); it keeps what it held", m.target.c_str(),
                     !flushed  ? "the flush to the disk failed"
                     : !closed ? "the close failed"
                     : !same   ? "it changed since its open, or the host does not say what it holds"
                               : "the rename failed");
        }
      } else if (m.write_failed) {
        log_printf("memcard: a write to %s failed; the file keeps what it held when it was opened", m.target.c_str());
      } else if (m.dropped && m.written) {
        log_printf("memcard: the writes to %s were given up; the file keeps what it held when it was opened",
                   m.target.c_str());
      } else if (!commit && m.written) {
        log_printf("memcard: %s was still open for writing at the end; it keeps what it held when it was opened",
                   m.target.c_str());
      }
      if (result != 0 || !keep) {
        std::error_code ec;
        fs::remove(fs::path(m.temp), ec);
      }
    }
    m = McFile{};
    return result;
  }
  void close_all() {
    for (int k = 0; k < kMcFileSlots; ++k) close_slot(k, false);
  }
};

McState& mc() {
  static McState state;
  return state;
}

void finish(Ctx* ctx, int32_t cmd, int32_t result) {
  mc().pending = McPending{cmd, result, true};
  if (hle_trace()) log_printf("memcard: cmd %02X -> result %d", static_cast<unsigned>(cmd), result);
  ctx->set_v0(0);
}

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool is_temp_name(const std::string& name) { return mc_is_temp_name(name); }

// The host asked about a card path, with a test's refusal first.
bool refused_by_test(const std::string& host) {
  const McHostFaultsForTests& f = mc().faults;
  return f.refuses && f.refuses(host);
}

enum class Entry { kNone, kFile, kFolder, kOther, kRefused };

// What the host has at `host`; with `follow` clear a link is itself the entry. Only the
// host's "no such file" is absence (a missing folder on the way says so too); any other
// failure of the look-up (a folder the host will not search, a network or removable folder
// that does not answer) is its refusal to answer, never a missing entry.
Entry host_entry(const std::string& host, bool follow = true) {
  if (refused_by_test(host)) return Entry::kRefused;
  McHostType type = McHostType::kOther;
  const int error = mc_host_look_up(host, follow, &type);
  if (error != 0) return mc_host_absent(error) ? Entry::kNone : Entry::kRefused;
  switch (type) {
    case McHostType::kFile: return Entry::kFile;
    case McHostType::kFolder: return Entry::kFolder;
    default: return Entry::kOther;
  }
}

// The size and time of a host file; false when the host does not say.
bool file_stamp(const std::string& host, McHostStamp* stamp) {
  return !refused_by_test(host) && mc_host_stamp(host, stamp) == 0;
}

// The target of a file open for writing is still the file its open read.
bool unchanged_since_open(const McFile& m) {
  McHostStamp now;
  return file_stamp(m.target, &now) && now.size == m.seen.size && now.time == m.seen.time;
}

// The slot whose new bytes are pending for the entry at `host_long` (a long path), or -1.
int writer_of(const std::string& host_long) {
  for (int k = 0; k < kMcFileSlots; ++k) {
    const McFile& m = mc().files[k];
    if (m.f && !m.temp.empty() && host_paths_equal(m.target_long, host_long)) return k;
  }
  return -1;
}

// True while a file at or below `host` (the folder or the file itself) is open for writing.
bool holds_writer(const std::string& host) {
  const std::string host_long = host_long_path(host);
  for (const McFile& m : mc().files) {
    if (m.f && !m.temp.empty() &&
        (host_paths_equal(m.target_long, host_long) || host_path_within(m.target_long, host_long)))
      return true;
  }
  return false;
}

// A name that the host could read as something other than a plain entry of its folder:
// a drive or stream (':'), control characters, a trailing dot or space (which Windows drops)
// or one of Windows' device names.
bool unsafe_component(const std::string& c) {
  if (c.empty() || c.find(':') != std::string::npos) return true;
  // bound: a fixed table's size (a path's kMcPathMax characters and the folder's kMcPathMax)
  for (char ch : c) {
    if (static_cast<unsigned char>(ch) < 0x20) return true;
  }
  if (c.back() == '.' || c.back() == ' ') return true;
  if (is_temp_name(c)) return true;
  const std::string base = upper(c.substr(0, c.find('.')));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices) {
    if (base == d) return true;
  }
  if (base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '0' && base[3] <= '9') {
    return true;
  }
  return false;
}

bool narrow(const fs::path& p, std::string* out) {
  try {
    *out = p.string();
    return true;
  } catch (...) {
    return false;
  }
}

// 64-bit file positions on both builds.
int seek64(FILE* f, int64_t offset, int whence) {
#ifdef _WIN32
  return _fseeki64(f, offset, whence);
#else
  return fseeko(f, static_cast<off_t>(offset), whence);
#endif
}
int64_t tell64(FILE* f) {
#ifdef _WIN32
  return _ftelli64(f);
#else
  return static_cast<int64_t>(ftello(f));
#endif
}
// The size of an open file; its position is kept. -1 when the host cannot tell.
int64_t file_end(FILE* f) {
  const int64_t here = tell64(f);
  if (here < 0 || seek64(f, 0, SEEK_END) != 0) return -1;
  const int64_t end = tell64(f);
  if (seek64(f, here, SEEK_SET) != 0) return -1;
  return end;
}

// The bytes of all files on the card (host files are flushed after every write); temporary
// files do not count.
uint64_t card_bytes_in_use() {
  std::error_code ec;
  uint64_t total = 0;
  fs::recursive_directory_iterator it(fs::path(mc().root), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code size_ec;
    if (!it->is_regular_file(size_ec) || size_ec) continue;
    std::string name;
    if (narrow(it->path().filename(), &name) && is_temp_name(name)) continue;
    const uintmax_t n = it->file_size(size_ec);
    if (!size_ec) total += n;
  }
  return total;
}

// The bytes that slot k's file takes among the card's host files: the stream's end, or with a
// temporary file the old file's size until the new bytes take its place.
uint64_t host_bytes(int k) {
  const McFile& m = mc().files[k];
  if (m.temp.empty()) {
    const int64_t end = m.f ? file_end(m.f) : -1;
    return end > 0 ? static_cast<uint64_t>(end) : 0;
  }
  std::error_code ec;
  const uintmax_t n = fs::file_size(fs::path(m.target), ec);
  return ec ? 0 : n;
}

// The card's bytes once every file open for writing has its new bytes in place (each counted
// at the larger of its old and its new size, so that what is written now and what is put in
// place later never add up past the card), slot `except` at its host size.
uint64_t card_bytes_committed(int except) {
  uint64_t total = card_bytes_in_use();
  for (int k = 0; k < kMcFileSlots; ++k) {
    const McFile& m = mc().files[k];
    if (k == except || !m.f || m.temp.empty()) continue;
    const int64_t end = file_end(m.f);
    const uint64_t old = host_bytes(k);
    if (end > 0 && static_cast<uint64_t>(end) > old) total += static_cast<uint64_t>(end) - old;
  }
  return total;
}

// The name the card gives the temporary file of `target` open as descriptor `slot`.
std::string temp_name_of(const std::string& target, int slot) {
  return target + "." + std::to_string(slot) + std::string(kMcTempSuffix);
}

// A file this program made as a temporary file: "<name>.<descriptor 0-15>" and the ending,
// exactly as the card spells it, beside the file <name> it was to replace (which a write
// open finds there and a create open makes). Any other name with the ending is left alone.
bool made_as_temp(const fs::path& p) {
  std::string name;
  if (!narrow(p.filename(), &name) || name.size() <= kMcTempSuffix.size() ||
      name.compare(name.size() - kMcTempSuffix.size(), kMcTempSuffix.size(), kMcTempSuffix) != 0)
    return false;
  const std::string stem = name.substr(0, name.size() - kMcTempSuffix.size());
  const size_t dot = stem.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string slot = stem.substr(dot + 1), target = stem.substr(0, dot);
  if (slot.empty() || slot.size() > 2 || (slot.size() == 2 && slot[0] == '0')) return false;
  for (char c : slot) {
    if (c < '0' || c > '9') return false;
  }
  if (std::stoi(slot) >= kMcFileSlots) return false;
  std::error_code ec;
  return fs::is_regular_file(p.parent_path() / fs::path(target), ec) && !ec;
}

// The temporary files a killed run left on the card go, once per run before its first use.
void sweep_temp_files() {
  McState& s = mc();
  if (s.swept) return;
  s.swept = true;
  std::error_code ec;
  std::vector<fs::path> stale;
  fs::recursive_directory_iterator it(fs::path(s.root), fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code file_ec;
    if (it->is_regular_file(file_ec) && made_as_temp(it->path())) stale.push_back(it->path());
  }
  for (const fs::path& p : stale) {
    std::error_code rm;
    const bool gone = fs::remove(p, rm);
    log_printf("memcard: %s, the unfinished write of an earlier run, %s", p.string().c_str(),
               gone ? "is removed" : "could not be removed");
  }
}

// Host writes of card data pass here, where a test can make the disk full.
size_t host_write(FILE* f, const uint8_t* data, size_t n) {
  const McState& s = mc();
  const size_t take = s.faults.disk_takes ? std::min(n, s.faults.disk_takes(n)) : n;
  const size_t wrote = take > 0 ? std::fwrite(data, 1, take, f) : 0;
  if (take < n) errno = ENOSPC;
  return wrote;
}

FILE* file_at(uint32_t fd) { return fd < kMcFileSlots ? mc().files[fd].f : nullptr; }

bool port0(Ctx* ctx) { return ctx->a0() == 0; }

bool is_root(const std::string& normalised) { return normalised == "/"; }

void write_date_time(uint32_t addr, const std::tm& t) {
  mem_write8(addr + 0, 0);
  mem_write8(addr + 1, static_cast<uint8_t>(t.tm_sec));
  mem_write8(addr + 2, static_cast<uint8_t>(t.tm_min));
  mem_write8(addr + 3, static_cast<uint8_t>(t.tm_hour));
  mem_write8(addr + 4, static_cast<uint8_t>(t.tm_mday));
  mem_write8(addr + 5, static_cast<uint8_t>(t.tm_mon + 1));
  mem_write16(addr + 6, static_cast<uint16_t>(t.tm_year + 1900));
}

struct ListedEntry {
  std::string name;
  bool folder;
  uint32_t size;
};

// A host error text for the log.
std::string host_error() {
  const int e = errno;
  return e != 0 ? std::strerror(e) : "unknown error";
}

// A fresh temporary file beside `target` for slot `slot`, holding a copy of what `from` holds
// (nothing when it is null); open for reading and writing at its start. Null when the host
// could not make it, and then nothing of it is left.
FILE* make_temp(const std::string& target, int slot, FILE* from, std::string* temp) {
  *temp = temp_name_of(target, slot);
  FILE* t = std::fopen(temp->c_str(), "w+b");
  if (!t) return nullptr;
  bool ok = true;
  if (from) {
    // The old file is at most a card (its open checked its size): a file that has more chunks
    // changed since, and its copy fails.
    std::vector<uint8_t> chunk(kMcChunk);
    bool ended = false;
    // bound: a fixed table's size (the kMcFileChunks chunks of a card's 8 MiB)
    for (uint32_t k = 0; k < kMcFileChunks && ok && !ended; ++k) {
      size_t got = 0;
      if (mc_host_read(target, from, chunk.data(), chunk.size(), &got) != 0) ok = false;
      if (got > 0 && host_write(t, chunk.data(), got) != got) ok = false;
      ended = got < chunk.size();
    }
    ok = ok && ended;
  }
  ok = std::fflush(t) == 0 && ok && seek64(t, 0, SEEK_SET) == 0;
  if (ok) return t;
  std::fclose(t);
  std::error_code ec;
  fs::remove(fs::path(*temp), ec);
  return nullptr;
}

// An existing card file the host will not open (locked, unreadable, not writable) or whose
// new copy it cannot make: that is said in the log and the open fails with kMcDenied, never
// as a file that is not there.
int32_t denied(const std::string& host, const char* what, const std::string& why) {
  log_printf("memcard: cannot open %s %s: %s", host.c_str(), what, why.c_str());
  return kMcDenied;
}

// Opens the existing host file for reading, or for reading and writing; the host's "no such
// file" is kMcNoEntry, any other failure its refusal.
int32_t open_host_file(const std::string& host, bool for_writing, FILE** f, const char* what) {
  *f = nullptr;
  if (refused_by_test(host)) return denied(host, what, "the host refuses it");
  const int error = mc_host_open(host, for_writing, f);
  if (error == 0) return 0;
  return mc_host_absent(error) ? kMcNoEntry : denied(host, what, mc_host_error_text(error));
}

int32_t open_file(Ctx* ctx, const std::string& path, uint32_t mode) {
  std::string host, card;
  if (!port0(ctx) || !mc_resolve_path(path, &host, &card)) return kMcNoEntry;
  McState& s = mc();
  int slot = -1;
  for (int k = 0; k < kMcFileSlots; ++k) {
    if (!s.files[k].f) {
      slot = k;
      break;
    }
  }
  if (slot < 0) return kMcTooManyFiles;
  std::error_code ec;
  McFile m;
  const bool write = (mode & kMcModeWrite) != 0;
  const Entry entry = host_entry(host);
  if (entry == Entry::kRefused)
    return denied(host, write ? "for writing" : "for reading", "the host does not say whether it is there");
  if (entry == Entry::kFolder || entry == Entry::kOther) return kMcNoEntry;
  const bool exists = entry == Entry::kFile;
  const bool writer = exists ? write : (mode & kMcModeCreate) != 0;
  if (exists && s.faults.open_fails && s.faults.open_fails(host, write)) {
    errno = EACCES;
    return denied(host, write ? "for writing" : "for reading", host_error());
  }
  m.target = host;
  if (writer) {
    m.target_long = host_long_path(host);
    if (writer_of(m.target_long) >= 0) return denied(host, "for writing", "it is open for writing already");
  }
  if (exists && !write) {
    if (const int32_t r = open_host_file(host, false, &m.f, "for reading")) return r;
  } else if (exists) {
    // The file must be writable where it is, and its old bytes readable for the copy.
    FILE* probe = nullptr;
    if (const int32_t r = open_host_file(host, true, &probe, "for writing")) return r;
    std::fclose(probe);
    if (!file_stamp(host, &m.seen)) return denied(host, "for writing", "the host does not say its size");
    if (m.seen.size > kMcCardBytes) return denied(host, "for writing", "larger than a card");
    FILE* old = nullptr;
    if (const int32_t r = open_host_file(host, false, &old, "for writing")) return r;
    errno = 0;
    m.f = make_temp(host, slot, old, &m.temp);
    std::fclose(old);
    if (!m.f) return denied(host, "for writing", "its new copy cannot be made: " + host_error());
    // The copy is of the file as it stood at the look-up; one that changed meanwhile is not it.
    if (!unchanged_since_open(m)) {
      std::fclose(m.f);
      fs::remove(fs::path(m.temp), ec);
      return denied(host, "for writing", "it changed while it was read");
    }
    m.writable = true;
  } else if (mode & kMcModeCreate) {
    // The new file is there, empty, from the open; its bytes come at a good close. Made only
    // where nothing is: a file that is there is never emptied.
    if (refused_by_test(host)) return denied(host, "as a new file", "the host refuses it");
    if (const int error = mc_host_create_new(host)) {
      if (mc_host_absent(error)) return kMcNoEntry;
      return denied(host, "as a new file",
                    mc_host_exists(error) ? "an entry of its name appeared" : mc_host_error_text(error));
    }
    m.target_long = host_long_path(host);
    errno = 0;
    const bool stamped = file_stamp(host, &m.seen) && m.seen.size == 0;
    m.f = stamped ? make_temp(host, slot, nullptr, &m.temp) : nullptr;
    if (!m.f) {
      log_printf("memcard: cannot write %s: %s", host.c_str(),
                 stamped ? host_error().c_str() : "the host does not say what the new file holds");
      // Only the empty file this open made goes.
      McHostStamp now;
      if (stamped && file_stamp(host, &now) && now.size == 0) fs::remove(fs::path(host), ec);
      return kMcDenied;
    }
    m.writable = true;
  } else {
    return kMcNoEntry;
  }
  s.files[slot] = m;
  if (hle_trace()) log_printf("memcard: open %s mode %X -> fd %d", path.c_str(), mode, slot);
  return slot;
}

int32_t get_dir(Ctx* ctx, const std::string& name, uint32_t mode, int32_t max_entries, uint32_t table) {
  if (!port0(ctx)) return kMcNoCard;
  if (mode != 0) return 0;
  std::string folder, pattern;
  const size_t sep = name.find_last_of("/\\");
  if (sep == std::string::npos && name.find_first_of("*?") == std::string::npos) {
    folder = name;
    pattern.assign(1, '*');
  } else if (sep != std::string::npos) {
    folder = name.substr(0, sep + 1);
    pattern = name.substr(sep + 1);
  } else {
    pattern = name;
  }
  if (pattern.empty()) pattern.assign(1, '*');
  if (folder.empty()) folder.assign(1, '.');
  std::string host, card;
  std::error_code ec;
  if (!mc_resolve_path(folder, &host, &card)) return kMcNoEntry;
  const Entry at = host_entry(host);
  if (at == Entry::kRefused) return kMcDenied;
  if (at != Entry::kFolder) return kMcNoEntry;

  std::vector<ListedEntry> entries;
  if (!is_root(card) && mc_wildcard_match(pattern, ".")) {
    entries.push_back({".", true, 0});
    entries.push_back({"..", true, 0});
  }
  // A listing the host breaks off is its refusal, never a shorter folder.
  if (refused_by_test(host)) return kMcDenied;
  std::vector<McHostListed> listed;
  if (const int error = mc_host_list(host, &listed)) {
    log_printf("memcard: the host broke off the listing of %s: %s", host.c_str(), mc_host_error_text(error).c_str());
    return kMcDenied;
  }
  // A listing the frame's share cannot pay for whole is refused as the host's broken one is: a
  // shorter folder would read as saves gone.
  const auto cut = [&]() {
    log_printf("memcard: the listing of %s was cut: the frame's work share is spent", host.c_str());
    return kMcDenied;
  };
  for (const McHostListed& e : listed) {
    if (!work_take(kMcListedEntryUnits, "sceMcGetDir")) return cut();
    if (is_temp_name(e.name) || !mc_wildcard_match(pattern, e.name)) continue;
    if (e.type == McHostType::kFolder) {
      // A subfolder's size counts what the host lists of it.
      std::vector<McHostListed> inside;
      mc_host_list(host + "/" + e.name, &inside);
      const size_t subs = inside.size();
      if (!work_take(subs, kMcSubEntryUnits, "sceMcGetDir")) return cut();
      uint32_t count = 2;
      for (size_t i = 0; i < subs; ++i) {
        if (!is_temp_name(inside[i].name)) ++count;
      }
      entries.push_back({e.name, true, count});
    } else {
      entries.push_back({e.name, false, e.size_known ? static_cast<uint32_t>(e.size) : 0xFFFFFFFFu});
    }
  }

  const std::time_t now = std::time(nullptr);
  const std::tm local = *std::localtime(&now);
  const int32_t written = max_entries <= 0 ? 0 : std::min<int32_t>(max_entries, static_cast<int32_t>(entries.size()));
  for (int32_t k = 0; k < written; ++k) {
    const ListedEntry& e = entries[k];
    const uint32_t rec = table + static_cast<uint32_t>(k) * kMcDirEntryBytes;
    for (uint32_t b = 0; b < kMcDirEntryBytes; ++b) mem_write8(rec + b, 0);
    write_date_time(rec + 0, local);
    write_date_time(rec + 8, local);
    mem_write32(rec + kMcDirEntrySize, e.size);
    mem_write16(rec + kMcDirEntryAttr, e.folder ? kMcAttrFolder : kMcAttrFile);
    const size_t n = std::min<size_t>(e.name.size(), 31);
    for (size_t b = 0; b < n; ++b) mem_write8(rec + kMcDirEntryName + static_cast<uint32_t>(b), static_cast<uint8_t>(e.name[b]));
  }
  if (hle_trace()) log_printf("memcard: getdir %s -> %d entries", name.c_str(), written);
  return written;
}

}  // namespace

bool mc_resolve_path(const std::string& card_path, std::string* host_path, std::string* card_normalised) {
  McState& s = mc();
  std::string path = card_path;
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.empty() || path[0] != '/') {
    const std::string& dir = s.current_dir;
    path = dir + (!dir.empty() && dir.back() == '/' ? "" : "/") + path;
  }
  std::vector<std::string> kept;
  size_t start = 0;
  // bound: a fixed table's size (the folder's kMcPathMax characters, a slash and a guest string's)
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    const std::string c = path.substr(start, end - start);
    start = end + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(c);
  }
  for (const std::string& c : kept) {
    if (unsafe_component(c)) return false;
  }
  size_t spelled_bytes = 0;
  for (const std::string& c : kept) spelled_bytes += 1 + c.size();
  if (spelled_bytes > kMcPathMax) return false;
  std::error_code ec;
  fs::create_directory(fs::path(s.root), ec);
  sweep_temp_files();
  std::string host = s.root, card;
  for (const std::string& c : kept) {
    host += "/" + c;
    card += "/" + c;
  }
  // A path that reaches a temporary file by another spelling (a short name on Windows) is
  // refused like its own name: the host's long spelling of each kept component is checked.
  if (!kept.empty()) {
    const std::string spelled = host_long_path(host);
    if (spelled != host) {
      size_t end = spelled.size();
      for (size_t k = 0; k < kept.size() && end > 0; ++k) {
        const size_t sep = spelled.find_last_of('/', end - 1);
        const size_t from = sep == std::string::npos ? 0 : sep + 1;
        if (is_temp_name(spelled.substr(from, end - from))) return false;
        if (sep == std::string::npos) break;
        end = sep;
      }
    }
  }
  if (host_path) *host_path = host;
  if (card_normalised) *card_normalised = card.empty() ? "/" : card;
  return true;
}

bool mc_wildcard_match(const std::string& pattern, const std::string& name) {
  // Iterative matching with one backtrack point per '*', shortest sequence first: the pattern is
  // a guest string (at most kGuestStringMax characters), the name a host entry's (at most the
  // host's 255), and each backtrack moves the name's start on, so the match makes at most their
  // product of steps.
  size_t p = 0, n = 0, star = std::string::npos, star_n = 0;
  // bound: a fixed table's size (the pattern's kGuestStringMax characters against a host name's 255)
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_n = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  // bound: a fixed table's size (the pattern's kGuestStringMax characters)
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

void hle_sceMcGetInfo(Ctx* ctx) {
  const uint32_t type = ctx->a2(), free = ctx->a3(), format = ctx->t0();
  McState& s = mc();
  int32_t result;
  if (port0(ctx)) {
    if (type) mem_write32(type, 2);
    if (free) mem_write32(free, 8000);
    if (format) mem_write32(format, 1);
    result = s.card_seen ? 0 : kMcNewCard;
    s.card_seen = true;
  } else {
    if (type) mem_write32(type, 0);
    if (free) mem_write32(free, 0);
    if (format) mem_write32(format, 0);
    result = kMcNoCard;
  }
  finish(ctx, kMcCmdGetInfo, result);
}

void hle_sceMcSync(Ctx* ctx) {
  McPending& p = mc().pending;
  if (!p.pending) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  if (ctx->a1()) mem_write32(ctx->a1(), static_cast<uint32_t>(p.cmd));
  if (ctx->a2()) mem_write32(ctx->a2(), static_cast<uint32_t>(p.result));
  p.pending = false;
  ctx->set_v0(1);
}

void hle_sceMcOpen(Ctx* ctx) { finish(ctx, kMcCmdOpen, open_file(ctx, guest_read_string(ctx->a2()), ctx->a3())); }

void hle_sceMcClose(Ctx* ctx) {
  const uint32_t fd = ctx->a0();
  if (!file_at(fd)) return finish(ctx, kMcCmdClose, kMcNoEntry);
  finish(ctx, kMcCmdClose, mc().close_slot(static_cast<int>(fd), true));
}

void hle_sceMcSeek(Ctx* ctx) {
  FILE* f = file_at(ctx->a0());
  const int32_t origin = ctx->s32(kA2);
  if (!f || origin < 0 || origin > 2) return finish(ctx, kMcCmdSeek, kMcNoEntry);
  const int64_t here = tell64(f);
  const int64_t base = origin == 0 ? 0 : origin == 1 ? here : file_end(f);
  if (here < 0 || base < 0) return finish(ctx, kMcCmdSeek, kMcDenied);
  const int64_t target = base + ctx->s32(kA1);
  if (target < 0) return finish(ctx, kMcCmdSeek, kMcNoEntry);
  // A position past the card's end could only ever be written by growing the card past it.
  if (static_cast<uint64_t>(target) > kMcCardBytes) return finish(ctx, kMcCmdSeek, kMcNoSpace);
  if (seek64(f, target, SEEK_SET) != 0) return finish(ctx, kMcCmdSeek, kMcDenied);
  finish(ctx, kMcCmdSeek, static_cast<int32_t>(target));
}

void hle_sceMcRead(Ctx* ctx) {
  FILE* f = file_at(ctx->a0());
  if (!f) return finish(ctx, kMcCmdRead, kMcNoEntry);
  // A read the host refuses is its refusal, never the file's end.
  if (refused_by_test(mc().files[ctx->a0()].target)) return finish(ctx, kMcCmdRead, kMcDenied);
  const uint32_t buf = ctx->a1();
  const int32_t count = ctx->s32(kA2);
  std::fseek(f, 0, SEEK_CUR);  // a read may follow a write on the same stream
  const std::string& host = mc().files[ctx->a0()].target;
  // The count is the guest's (up to 2 GiB, and the file may be any host file): each chunk takes
  // its cost from the frame's work share before it is read, and once the share cannot give it
  // the read ends there, what it read kept, as a short read at the file's end.
  std::vector<uint8_t> chunk(kMcChunk);
  int32_t total = 0;
  while (total < count) {
    const size_t want = std::min<size_t>(kMcChunk, static_cast<size_t>(count - total));
    if (!work_take(file_bytes_units(buf + static_cast<uint32_t>(total), static_cast<uint32_t>(want)), "sceMcRead"))
      break;
    size_t got = 0;
    // Any error of a read is the host's refusal: an open file is there.
    if (const int error = mc_host_read(host, f, chunk.data(), want, &got)) {
      std::clearerr(f);
      log_printf("memcard: a read of %s failed: %s", host.c_str(), mc_host_error_text(error).c_str());
      return finish(ctx, kMcCmdRead, kMcDenied);
    }
    guest_write_bytes(buf + static_cast<uint32_t>(total), chunk.data(), got);
    total += static_cast<int32_t>(got);
    if (got < want) break;
  }
  finish(ctx, kMcCmdRead, total);
}

// A write that fails is remembered on its file, which then keeps its bytes from before the
// open when it is closed.
static void fail_write(Ctx* ctx, int32_t code) {
  const uint32_t fd = ctx->a0();
  if (fd < kMcFileSlots && mc().files[fd].f) mc().files[fd].write_failed = true;
  finish(ctx, kMcCmdWrite, code);
}

void hle_sceMcWrite(Ctx* ctx) {
  FILE* f = file_at(ctx->a0());
  const uint32_t buf = ctx->a1();
  const int32_t count = ctx->s32(kA2);
  if (!f || count > static_cast<int32_t>(kMcMaxWriteBytes)) return fail_write(ctx, kMcNoEntry);
  std::fseek(f, 0, SEEK_CUR);  // a write may follow a read on the same stream
  if (count > 0) {
    // The card's total after the write: its other files, and this one grown to its new end.
    const int64_t here = tell64(f), end = file_end(f);
    if (here < 0 || end < 0) return fail_write(ctx, kMcNoEntry);
    const uint64_t new_end = std::max<uint64_t>(static_cast<uint64_t>(end), static_cast<uint64_t>(here) + count);
    const int slot = static_cast<int>(ctx->a0());
    const uint64_t in_use = card_bytes_committed(slot);
    const uint64_t counted = host_bytes(slot);
    const uint64_t others = in_use - std::min<uint64_t>(in_use, counted);
    if (new_end > kMcCardBytes || others + new_end > kMcCardBytes) return fail_write(ctx, kMcNoSpace);
  }
  // Each chunk takes its cost from the frame's work share before it is read from guest memory:
  // a write the share cannot give whole fails, as one the host did not take whole (the file keeps
  // its bytes from before the open).
  std::vector<uint8_t> chunk(kMcChunk);
  int32_t total = 0;
  bool ok = true, cut = false;
  errno = 0;
  while (ok && total < count) {
    const size_t n = std::min<size_t>(kMcChunk, static_cast<size_t>(count - total));
    if (!work_take(file_bytes_units(buf + static_cast<uint32_t>(total), static_cast<uint32_t>(n)), "sceMcWrite")) {
      ok = false;
      cut = true;
      break;
    }
    guest_read_bytes(buf + static_cast<uint32_t>(total), chunk.data(), n);
    ok = host_write(f, chunk.data(), n) == n;
    total += static_cast<int32_t>(n);
  }
  // A write the host did not take whole is a failure, never a short success.
  ok = std::fflush(f) == 0 && ok;
  if (!ok) {
    std::clearerr(f);
    const McFile& m = mc().files[ctx->a0()];
    if (cut) log_printf("memcard: a write to %s was cut: the frame's work share is spent", m.target.c_str());
    else if (m.writable) log_printf("memcard: a write to %s failed: %s", m.target.c_str(), host_error().c_str());
    return fail_write(ctx, kMcNoEntry);
  }
  if (count > 0) mc().files[ctx->a0()].written = true;
  finish(ctx, kMcCmdWrite, total);
}

void hle_sceMcFlush(Ctx* ctx) {
  if (FILE* f = file_at(ctx->a0())) std::fflush(f);
  finish(ctx, kMcCmdFlush, 0);
}

void hle_sceMcMkdir(Ctx* ctx) {
  std::string host, card;
  std::error_code ec;
  if (!port0(ctx) || !mc_resolve_path(guest_read_string(ctx->a2()), &host, &card)) {
    return finish(ctx, kMcCmdMkdir, kMcNoEntry);
  }
  const fs::path p(host);
  const Entry there = host_entry(host, false);
  if (there == Entry::kRefused) return finish(ctx, kMcCmdMkdir, kMcDenied);
  if (there != Entry::kNone) {
    // A folder of that name is the usual answer; anything else there is worth a line.
    if (host_entry(host) != Entry::kFolder)
      log_printf("memcard: cannot make the folder %s: another entry has its name", host.c_str());
    return finish(ctx, kMcCmdMkdir, kMcNoEntry);
  }
  const bool made = !refused_by_test(host) && fs::create_directory(p, ec);
  finish(ctx, kMcCmdMkdir, made && !ec ? 0 : kMcNoEntry);
}

void hle_sceMcChdir(Ctx* ctx) {
  McState& s = mc();
  if (const uint32_t old = ctx->a3()) {
    // bound: a fixed table's size (the current folder's kMcPathMax characters)
    for (size_t k = 0; k <= s.current_dir.size(); ++k) {
      mem_write8(old + static_cast<uint32_t>(k), k < s.current_dir.size() ? static_cast<uint8_t>(s.current_dir[k]) : 0);
    }
  }
  std::string host, card;
  if (!mc_resolve_path(guest_read_string(ctx->a2()), &host, &card)) return finish(ctx, kMcCmdChdir, kMcNoEntry);
  const Entry at = host_entry(host);
  if (at == Entry::kFolder) {
    s.current_dir = card;
    return finish(ctx, kMcCmdChdir, 0);
  }
  finish(ctx, kMcCmdChdir, at == Entry::kRefused ? kMcDenied : kMcNoEntry);
}

void hle_sceMcGetDir(Ctx* ctx) {
  finish(ctx, kMcCmdGetDir, get_dir(ctx, guest_read_string(ctx->a2()), ctx->a3(), ctx->s32(kT0), ctx->t1()));
}

void hle_sceMcDelete(Ctx* ctx) {
  std::string host, card;
  std::error_code ec;
  if (!port0(ctx) || !mc_resolve_path(guest_read_string(ctx->a2()), &host, &card) || is_root(card)) {
    return finish(ctx, kMcCmdDelete, kMcNoEntry);
  }
  const fs::path p(host);
  const Entry there = host_entry(host, false);
  if (there == Entry::kRefused) return finish(ctx, kMcCmdDelete, kMcDenied);
  if (there == Entry::kNone) return finish(ctx, kMcCmdDelete, kMcNoEntry);
  // A file open for writing, or a folder holding one, stays until it is closed.
  if (holds_writer(host)) return finish(ctx, kMcCmdDelete, kMcNoEntry);
  const bool removed = !refused_by_test(host) && fs::remove(p, ec);
  finish(ctx, kMcCmdDelete, removed && !ec ? 0 : kMcNoEntry);
}

void hle_sceMcRename(Ctx* ctx) {
  std::string host, card;
  const std::string new_name = guest_read_string(ctx->a3());
  if (!port0(ctx) || !mc_resolve_path(guest_read_string(ctx->a2()), &host, &card) || is_root(card) ||
      new_name.find_first_of("/\\:") != std::string::npos || new_name == "." || new_name == ".." ||
      unsafe_component(new_name)) {
    return finish(ctx, kMcCmdRename, kMcNoEntry);
  }
  const std::string target = host.substr(0, host.find_last_of('/') + 1) + new_name;
  std::error_code ec;
  const fs::path from(host), to(target);
  const Entry there = host_entry(host, false);
  if (there == Entry::kRefused) return finish(ctx, kMcCmdRename, kMcDenied);
  if (there == Entry::kNone) return finish(ctx, kMcCmdRename, kMcNoEntry);
  // A file open for writing, or a folder holding one, keeps its name until it is closed: its
  // new bytes are to take that name. The host's own spelling of the path is compared, so that
  // a case variant or a short name of the file or its folder is refused too.
  if (holds_writer(host)) return finish(ctx, kMcCmdRename, kMcNoEntry);
  // The host would replace an entry of the new name: another save's file is never lost to
  // a rename. A name that differs only in case names the same entry on a case-blind host.
  const Entry taken = host_entry(target, false);
  if (taken == Entry::kRefused) return finish(ctx, kMcCmdRename, kMcDenied);
  if (taken != Entry::kNone && !fs::equivalent(from, to, ec)) return finish(ctx, kMcCmdRename, kMcNoEntry);
  ec.clear();
  if (refused_by_test(host)) return finish(ctx, kMcCmdRename, kMcDenied);
  fs::rename(from, to, ec);
  finish(ctx, kMcCmdRename, ec ? kMcNoEntry : 0);
}

void hle_sceMcFormat(Ctx* ctx) { finish(ctx, kMcCmdFormat, 0); }
void hle_sceMcUnformat(Ctx* ctx) { finish(ctx, kMcCmdUnformat, 0); }
void hle_sceMcSetFileInfo(Ctx* ctx) { finish(ctx, kMcCmdSetFileInfo, 0); }
void hle_sceMcGetEntSpace(Ctx* ctx) { finish(ctx, kMcCmdGetEntSpace, 1000); }

void memcard_drop_writes(uint32_t fd) {
  if (fd < kMcFileSlots && mc().files[fd].f && mc().files[fd].writable) mc().files[fd].dropped = true;
}

bool memcard_file_holds(uint32_t fd, const uint8_t* bytes, size_t n) {
  FILE* f = file_at(fd);
  if (!f) return false;
  const McFile& m = mc().files[fd];
  // No card file holds more than the card: the compare reads at most its chunks and the one that
  // finds the end (a file with more holds other bytes).
  if (refused_by_test(m.target) || n > kMcCardBytes) return false;
  std::fflush(f);
  const int64_t here = tell64(f);
  if (here < 0 || seek64(f, 0, SEEK_SET) != 0) return false;
  std::vector<uint8_t> chunk(kMcChunk);
  size_t at = 0;
  bool same = false, ended = false;
  // bound: a fixed table's size (the kMcFileChunks chunks of a card's 8 MiB)
  for (uint32_t k = 0; k < kMcFileChunks && !ended; ++k) {
    size_t got = 0;
    if (mc_host_read(m.target, f, chunk.data(), chunk.size(), &got) != 0) {
      std::clearerr(f);
      break;
    }
    if (got > n - at || (got > 0 && std::memcmp(chunk.data(), bytes + at, got) != 0)) break;
    at += got;
    ended = got < chunk.size();
    same = ended && at == n;
  }
  return seek64(f, here, SEEK_SET) == 0 && same;
}

void memcard_close_all() { mc().close_all(); }

void memcard_set_root_for_tests(const std::string& root) { mc().root = root; }

void memcard_set_host_faults_for_tests(const McHostFaultsForTests& faults) {
  mc().faults = faults;
  mc_host_set_errors_for_tests(faults.host_error);
}

void memcard_reset_for_tests() {
  McState& s = mc();
  s.close_all();
  s.pending = McPending{};
  s.card_seen = false;
  s.swept = false;
  s.current_dir.assign(1, '/');
}

}  // namespace gm3
