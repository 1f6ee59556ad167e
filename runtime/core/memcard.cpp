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
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3 {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMcChunk = 64 * 1024;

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
// card path can name it, and one left by a killed run is removed when the card is first used.
constexpr const char* kMcTempSuffix = ".gm3-new";

struct McFile {
  FILE* f = nullptr;
  bool writable = false;  // opened for writing: its data goes to the disk at close
  std::string target;     // with a temporary file: the host file it replaces
  std::string temp;       // the temporary file the stream writes, empty when none
  bool written = false;   // a write was accepted
  bool write_failed = false;
  bool dropped = false;   // the guest gave its writes up
};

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
  // set (the guest closed it), every write succeeded and one was made; otherwise the
  // temporary file goes. False when the flush, the close or the replacement failed.
  bool close_slot(int slot, bool commit) {
    McFile& m = files[slot];
    if (!m.f) return true;
    bool ok;
    if (m.temp.empty()) {
      const bool flushed = !m.writable || flush_file_to_disk(m.f);
      ok = std::fclose(m.f) == 0 && flushed;
    } else {
      const bool keep = commit && m.written && !m.write_failed && !m.dropped;
      const bool flushed = !keep || flush_file_to_disk(m.f);
      const bool closed = std::fclose(m.f) == 0;
      ok = true;
      if (keep) {
        ok = flushed && closed && replace_file(m.temp, m.target);
        if (ok) flush_folder_to_disk(fs::path(m.target).parent_path().string());
        if (!ok)
          log_printf("memcard: %s could not take its new bytes (%s); it keeps what it held", m.target.c_str(),
                     !flushed ? "the flush to the disk failed" : !closed ? "the close failed" : "the rename failed");
      } else if (m.write_failed) {
        log_printf("memcard: a write to %s failed; the file keeps what it held when it was opened", m.target.c_str());
      } else if (m.dropped && m.written) {
        log_printf("memcard: the writes to %s were given up; the file keeps what it held when it was opened",
                   m.target.c_str());
      } else if (!commit && m.written) {
        log_printf("memcard: %s was still open for writing at the end; it keeps what it held when it was opened",
                   m.target.c_str());
      }
      if (!ok || !keep) {
        std::error_code ec;
        fs::remove(fs::path(m.temp), ec);
      }
    }
    m = McFile{};
    return ok;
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

// A temporary file's name (any case: a case-blind host sees one name).
bool is_temp_name(const std::string& name) {
  const size_t n = std::char_traits<char>::length(kMcTempSuffix);
  return name.size() >= n && upper(name.substr(name.size() - n)) == upper(kMcTempSuffix);
}

// A name that the host could read as something other than a plain entry of its folder:
// a drive or stream (':'), control characters, a trailing dot or space (which Windows drops)
// or one of Windows' device names.
bool unsafe_component(const std::string& c) {
  if (c.empty() || c.find(':') != std::string::npos) return true;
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

// The temporary files a killed run left on the card go, once per run before its first use.
void sweep_temp_files() {
  McState& s = mc();
  if (s.swept) return;
  s.swept = true;
  std::error_code ec;
  std::vector<fs::path> stale;
  fs::recursive_directory_iterator it(fs::path(s.root), ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code file_ec;
    std::string name;
    if (it->is_regular_file(file_ec) && narrow(it->path().filename(), &name) && is_temp_name(name))
      stale.push_back(it->path());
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
  *temp = target + "." + std::to_string(slot) + kMcTempSuffix;
  FILE* t = std::fopen(temp->c_str(), "w+b");
  if (!t) return nullptr;
  bool ok = true;
  if (from) {
    std::vector<uint8_t> chunk(kMcChunk);
    for (;;) {
      const size_t got = std::fread(chunk.data(), 1, chunk.size(), from);
      if (got > 0 && host_write(t, chunk.data(), got) != got) ok = false;
      if (!ok || got < chunk.size()) break;
    }
    ok = ok && !std::ferror(from);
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
  const bool exists = fs::is_regular_file(fs::path(host), ec);
  const bool write = (mode & kMcModeWrite) != 0;
  if (exists && s.faults.open_fails && s.faults.open_fails(host, write)) {
    errno = EACCES;
    return denied(host, write ? "for writing" : "for reading", host_error());
  }
  if (exists && !write) {
    errno = 0;
    m.f = std::fopen(host.c_str(), "rb");
    if (!m.f) return denied(host, "for reading", host_error());
  } else if (exists) {
    // The file must be writable where it is, and its old bytes readable for the copy.
    errno = 0;
    FILE* probe = std::fopen(host.c_str(), "r+b");
    if (!probe) return denied(host, "for writing", host_error());
    std::fclose(probe);
    const std::uintmax_t size = fs::file_size(fs::path(host), ec);
    if (ec || size > kMcCardBytes) return denied(host, "for writing", ec ? ec.message() : "larger than a card");
    errno = 0;
    FILE* old = std::fopen(host.c_str(), "rb");
    if (!old) return denied(host, "for writing", host_error());
    errno = 0;
    m.f = make_temp(host, slot, old, &m.temp);
    std::fclose(old);
    if (!m.f) return denied(host, "for writing", "its new copy cannot be made: " + host_error());
    m.target = host;
    m.writable = true;
  } else if (mode & kMcModeCreate) {
    // The new file is there, empty, from the open; its bytes come at a good close.
    FILE* made = std::fopen(host.c_str(), "wb");
    if (!made) return kMcNoEntry;
    const bool created = std::fclose(made) == 0;
    errno = 0;
    m.f = created ? make_temp(host, slot, nullptr, &m.temp) : nullptr;
    if (!m.f) {
      log_printf("memcard: cannot write %s: %s", host.c_str(), host_error().c_str());
      fs::remove(fs::path(host), ec);
      return kMcNoEntry;
    }
    m.target = host;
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
  if (!mc_resolve_path(folder, &host, &card) || !fs::is_directory(fs::path(host), ec)) return kMcNoEntry;

  std::vector<ListedEntry> entries;
  if (!is_root(card) && mc_wildcard_match(pattern, ".")) {
    entries.push_back({".", true, 0});
    entries.push_back({"..", true, 0});
  }
  for (fs::directory_iterator it(fs::path(host), ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry_name;
    if (!narrow(it->path().filename(), &entry_name) || is_temp_name(entry_name) ||
        !mc_wildcard_match(pattern, entry_name))
      continue;
    std::error_code entry_ec;
    if (it->is_directory(entry_ec)) {
      uint32_t count = 2;
      for (fs::directory_iterator sub(it->path(), entry_ec), sub_end; !entry_ec && sub != sub_end;
           sub.increment(entry_ec)) {
        std::string sub_name;
        if (!narrow(sub->path().filename(), &sub_name) || !is_temp_name(sub_name)) ++count;
      }
      entries.push_back({entry_name, true, count});
    } else {
      const uintmax_t size = it->file_size(entry_ec);
      entries.push_back({entry_name, false, entry_ec ? 0xFFFFFFFFu : static_cast<uint32_t>(size)});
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
  std::error_code ec;
  fs::create_directory(fs::path(s.root), ec);
  sweep_temp_files();
  std::string host = s.root, card;
  for (const std::string& c : kept) {
    host += "/" + c;
    card += "/" + c;
  }
  if (host_path) *host_path = host;
  if (card_normalised) *card_normalised = card.empty() ? "/" : card;
  return true;
}

bool mc_wildcard_match(const std::string& pattern, const std::string& name) {
  // Iterative matching with one backtrack point per '*', shortest sequence first.
  size_t p = 0, n = 0, star = std::string::npos, star_n = 0;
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
  finish(ctx, kMcCmdClose, mc().close_slot(static_cast<int>(fd), true) ? 0 : kMcNoEntry);
}

void hle_sceMcSeek(Ctx* ctx) {
  FILE* f = file_at(ctx->a0());
  const int32_t origin = ctx->s32(kA2);
  if (!f || origin < 0 || origin > 2) return finish(ctx, kMcCmdSeek, kMcNoEntry);
  const int64_t here = tell64(f);
  const int64_t base = origin == 0 ? 0 : origin == 1 ? here : file_end(f);
  if (here < 0 || base < 0) return finish(ctx, kMcCmdSeek, kMcNoEntry);
  const int64_t target = base + ctx->s32(kA1);
  if (target < 0) return finish(ctx, kMcCmdSeek, kMcNoEntry);
  // A position past the card's end could only ever be written by growing the card past it.
  if (static_cast<uint64_t>(target) > kMcCardBytes) return finish(ctx, kMcCmdSeek, kMcNoSpace);
  if (seek64(f, target, SEEK_SET) != 0) return finish(ctx, kMcCmdSeek, kMcNoEntry);
  finish(ctx, kMcCmdSeek, static_cast<int32_t>(target));
}

void hle_sceMcRead(Ctx* ctx) {
  FILE* f = file_at(ctx->a0());
  if (!f) return finish(ctx, kMcCmdRead, kMcNoEntry);
  const uint32_t buf = ctx->a1();
  const int32_t count = ctx->s32(kA2);
  std::fseek(f, 0, SEEK_CUR);  // a read may follow a write on the same stream
  std::vector<uint8_t> chunk(kMcChunk);
  int32_t total = 0;
  while (total < count) {
    const size_t want = std::min<size_t>(kMcChunk, static_cast<size_t>(count - total));
    const size_t got = std::fread(chunk.data(), 1, want, f);
    guest_write_bytes(buf + static_cast<uint32_t>(total), chunk.data(), got);
    total += static_cast<int32_t>(got);
    if (got < want) break;
  }
  finish(ctx, kMcCmdRead, std::ferror(f) ? kMcNoEntry : total);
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
  std::vector<uint8_t> chunk(kMcChunk);
  int32_t total = 0;
  bool ok = true;
  errno = 0;
  while (ok && total < count) {
    const size_t n = std::min<size_t>(kMcChunk, static_cast<size_t>(count - total));
    guest_read_bytes(buf + static_cast<uint32_t>(total), chunk.data(), n);
    ok = host_write(f, chunk.data(), n) == n;
    total += static_cast<int32_t>(n);
  }
  // A write the host did not take whole is a failure, never a short success.
  ok = std::fflush(f) == 0 && ok;
  if (!ok) {
    std::clearerr(f);
    const McFile& m = mc().files[ctx->a0()];
    if (m.writable) log_printf("memcard: a write to %s failed: %s", m.target.c_str(), host_error().c_str());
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
  if (fs::exists(fs::symlink_status(p, ec))) {
    // A folder of that name is the usual answer; anything else there is worth a line.
    if (!fs::is_directory(p, ec)) log_printf("memcard: cannot make the folder %s: another entry has its name", host.c_str());
    return finish(ctx, kMcCmdMkdir, kMcNoEntry);
  }
  const bool made = fs::create_directory(p, ec);
  finish(ctx, kMcCmdMkdir, made && !ec ? 0 : kMcNoEntry);
}

void hle_sceMcChdir(Ctx* ctx) {
  McState& s = mc();
  if (const uint32_t old = ctx->a3()) {
    for (size_t k = 0; k <= s.current_dir.size(); ++k) {
      mem_write8(old + static_cast<uint32_t>(k), k < s.current_dir.size() ? static_cast<uint8_t>(s.current_dir[k]) : 0);
    }
  }
  std::string host, card;
  std::error_code ec;
  if (mc_resolve_path(guest_read_string(ctx->a2()), &host, &card) && fs::is_directory(fs::path(host), ec)) {
    s.current_dir = card;
    return finish(ctx, kMcCmdChdir, 0);
  }
  finish(ctx, kMcCmdChdir, kMcNoEntry);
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
  if (!fs::exists(fs::symlink_status(p, ec))) return finish(ctx, kMcCmdDelete, kMcNoEntry);
  const bool removed = fs::remove(p, ec);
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
  if (!fs::exists(fs::symlink_status(from, ec))) return finish(ctx, kMcCmdRename, kMcNoEntry);
  // A file open for writing, or a folder holding one, keeps its name until it is closed: its
  // new bytes are to take that name.
  for (const McFile& m : mc().files) {
    if (m.f && !m.temp.empty() && (m.target == host || m.target.rfind(host + "/", 0) == 0))
      return finish(ctx, kMcCmdRename, kMcNoEntry);
  }
  // The host would replace an entry of the new name: another save's file is never lost to
  // a rename. A name that differs only in case names the same entry on a case-blind host.
  if (fs::exists(fs::symlink_status(to, ec)) && !fs::equivalent(from, to, ec)) {
    return finish(ctx, kMcCmdRename, kMcNoEntry);
  }
  ec.clear();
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

void memcard_close_all() { mc().close_all(); }

void memcard_set_root_for_tests(const std::string& root) { mc().root = root; }

void memcard_set_host_faults_for_tests(const McHostFaultsForTests& faults) { mc().faults = faults; }

void memcard_reset_for_tests() {
  McState& s = mc();
  s.close_all();
  s.pending = McPending{};
  s.card_seen = false;
  s.swept = false;
  s.current_dir.assign(1, '/');
}

}  // namespace gm3
