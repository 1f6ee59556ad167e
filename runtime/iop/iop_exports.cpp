// The IOP's resident libraries as native exports: the table that the loader binds module
// imports to, and the handlers of the loader, memory, console print, string, file and
// CD/DVD libraries. The kernel libraries' handlers are in iop_kernel.cpp.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/disc.h"
#include "runtime/core/log.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_kernel.h"
#include "runtime/iop/iop_machine.h"

namespace gm3 {
namespace {

// The first word of an export table; RegisterLibraryEntries refuses a table that starts with
// anything else.
constexpr uint32_t kLibraryTableMagic = 0x41C00000u;
// A disc read never needs more sectors than IOP RAM holds.
constexpr uint32_t kMaxReadSectors = kIopRamSize / kDiscSectorBytes;
// Unbounded walks over IOP memory (a text without its terminator) stop after this many bytes.
constexpr uint32_t kMaxWalk = kIopRamSize;

// The IOP console's lines are logged for the first kConsoleLinesSaid of them (a module's
// start-up and its messages); the lines past those are counted, said at each power of two.
constexpr uint64_t kConsoleLinesSaid = 1024;

// What the handlers remember between calls. iop_reset_libraries replaces it as a whole, so a field
// added here is reset with the rest.
struct LibraryState {
  std::map<std::string, uint32_t> registered;  // name -> export table address
  // Text printed since the last newline. A module may build one line over several prints, so it
  // has to outlive the call.
  std::string console_line;
  // The sector the next stream read starts at: set by a seek or start, moved on by each stream
  // read.
  uint32_t cd_stream_lsn = 0;
  uint64_t console_lines = 0;
  uint64_t allocations_refused = 0;
};

// True for the first time and then at each power of two of `count`, which it advances.
bool say_at_power_of_two(uint64_t& count) {
  // A power of two has a single bit set, so count & (count - 1) is 0 for 1, 2, 4 and 8 but not for
  // 6 (6 & 5 = 4). The count goes up first, so the first call is true.
  ++count;
  return (count & (count - 1)) == 0;
}

LibraryState& libs() {
  static LibraryState s;
  return s;
}

// Reaches the four argument registers only, k from 0 to 3. Arguments past those lie on the
// caller's stack, where iop_format_printf fetches them itself.
uint32_t arg(const IopRegs& r, int k) { return r.gpr[kIopA0 + k]; }
void ret(IopRegs& r, uint32_t v) { r.gpr[kIopV0] = v; }
int32_t count_arg(const IopRegs& r, int k) { return static_cast<int32_t>(arg(r, k)); }

// The kernel calls whose work a register or IOP memory sizes (a copy, fill or compare of a0..a2
// bytes, a walk to a text's end, a disc read) take their cost from the work share as they go,
// a stretch of bytes at a time before it is done: where the share cannot pay, the call ends
// where it stands (what it copied stays, a compare or a search reports what it found so far).
// A stretch: small enough that a call on a few bytes pays for little more than it does.
constexpr uint32_t kWalkStretchBytes = 64;

// Runs step(k) for k from 0 up to n (or until it returns false), each stretch paid for before
// it runs; the steps run.
template <class Step>
uint32_t paid_walk(uint32_t n, const char* routine, Step step) {
  // The result is the index of the step that returned false, or the number of steps done when the
  // share ran out or n was reached. A caller that needs to tell these apart has to note it in its
  // step, as strchr_ does with found.
  uint32_t k = 0;
  while (k < n) {
    // Compares what is left with the stretch instead of adding first, so k + 64 cannot wrap for an
    // n near the 32-bit limit. With n = 150 the stretches are 64, 64 and 22.
    const uint32_t end = n - k > kWalkStretchBytes ? k + kWalkStretchBytes : n;
    if (!iop_take_walk_bytes(end - k, routine)) return k;
    for (; k < end; ++k)
      if (!step(k)) return k;
  }
  return k;
}

// Copies a text out of IOP memory without its terminator. It ends at the NUL, after max bytes or
// where the share runs out, and the caller cannot tell which of these it was.
std::string read_text(uint32_t addr, uint32_t max) {
  std::string s;
  paid_walk(max, "an IOP text read", [&](uint32_t k) {
    const char c = static_cast<char>(iop_read_u8(addr + k));
    if (c == 0) return false;
    s.push_back(c);
    return true;
  });
  return s;
}

void write_bytes(uint32_t addr, const uint8_t* data, size_t n) {
  // Cut to the size of IOP RAM before the cast, so a larger size_t does not lose its upper bits.
  const uint32_t bytes = n < kIopRamSize ? static_cast<uint32_t>(n) : kIopRamSize;
  paid_walk(bytes, "an IOP byte copy", [&](uint32_t k) {
    iop_write_u8(addr + k, data[k]);
    return true;
  });
}

// ---- shared results ----
void returns_0(IopRegs& r) { ret(r, 0); }
void returns_1(IopRegs& r) { ret(r, 1); }
void returns_minus_1(IopRegs& r) { ret(r, 0xFFFFFFFFu); }

// ---- loadcore ----
void RegisterLibraryEntries(IopRegs& r) {
  // The table stays in the module's memory and only its address is kept. A second table under the
  // same name takes the place of the first.
  const uint32_t table = arg(r, 0);
  if (iop_read_u32(table) != kLibraryTableMagic) {
    log_printf("IOP: RegisterLibraryEntries: bad table %08X", table);
    return ret(r, 0xFFFFFFFFu);
  }
  std::string name;
  // The name field is 8 bytes at offset 12, padded with zeros. A name that fills all 8 has no
  // terminator, so the loop goes by the count and leaves out the zeros.
  for (uint32_t k = 0; k < 8; ++k) {
    const char c = static_cast<char>(iop_read_u8(table + 12 + k));
    if (c != 0) name.push_back(c);
  }
  libs().registered[name] = table;
  log_printf("IOP: library %s registered", name.c_str());
  ret(r, 0);
}

// ---- sysmem ----
void AllocSysMemory(IopRegs& r) {
  // The IOP call has the type in a0 and the size in a1, while iop_alloc_sys_memory takes the size
  // first.
  const uint32_t addr = iop_alloc_sys_memory(arg(r, 1), arg(r, 0), arg(r, 2));
  // The test for 0 comes first, so only refused allocations advance the count. A module that
  // retries in a loop is then logged at refusals 1, 2, 4, 8 and so on.
  if (addr == 0 && say_at_power_of_two(libs().allocations_refused)) {
    if (libs().allocations_refused == 1) log_printf("IOP: out of memory (%u bytes)", arg(r, 1));
    else
      log_printf("IOP: out of memory (%u bytes): %llu allocations refused so far", arg(r, 1),
                 static_cast<unsigned long long>(libs().allocations_refused));
  }
  ret(r, addr);
}
void FreeSysMemory(IopRegs& r) {
  iop_free(arg(r, 0));
  ret(r, 0);
}
void QueryMemSize(IopRegs& r) { ret(r, kIopRamSize); }
void QueryMaxFreeMemSize(IopRegs& r) { ret(r, iop_heap_max_free()); }
void QueryTotalFreeMemSize(IopRegs& r) { ret(r, iop_heap_total_free()); }

void emit_console_line() {
  LibraryState& l = libs();
  ++l.console_lines;
  if (l.console_lines <= kConsoleLinesSaid) {
    log_printf("IOP: %s", l.console_line.c_str());
  } else {
    const uint64_t past = l.console_lines - kConsoleLinesSaid;
    if ((past & (past - 1)) == 0)
      log_printf("IOP: console: %llu lines said, and %llu more", static_cast<unsigned long long>(kConsoleLinesSaid),
                 static_cast<unsigned long long>(past));
  }
  // Cleared also when the line was only counted, or the next line would be appended to it.
  l.console_line.clear();
}

// Also serves stdio's printf. The format is argument 0, so the values start at argument 1. Text
// without a newline waits in console_line for a later call.
void Kprintf(IopRegs& r) {
  const std::string text = iop_format_printf(r, arg(r, 0), 1);
  std::string& line = libs().console_line;
  // bound: a fixed table's size (the format's 1024 bytes, a conversion 511 at most; taken as made)
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') emit_console_line();
    else line.push_back(c);
  }
  // Keeps a module that never prints a newline from growing the line without end. The check
  // follows the whole text, so a long print is logged in one piece and not cut at 401 characters.
  if (line.size() >= 401) emit_console_line();
  ret(r, 0);
}

// ---- sysclib ----
uint8_t byte_at(uint32_t a) { return iop_read_u8(a); }

void toupper_(IopRegs& r) {
  // Only the low 8 bits count, so an argument of -1 is taken as 255 and comes back as 255. Letters
  // are the ASCII ones, whatever the host's locale: 'a' (97) gives 65.
  const uint8_t c = static_cast<uint8_t>(arg(r, 0));
  ret(r, c >= 'a' && c <= 'z' ? c - 32u : c);
}
void tolower_(IopRegs& r) {
  const uint8_t c = static_cast<uint8_t>(arg(r, 0));
  ret(r, c >= 'A' && c <= 'Z' ? c + 32u : c);
}
// Builds the class bits of one character instead of looking them up, and classes add up: '7' is
// digit and hex digit, 0x44; 'a' is 0x42; a space is 0x88; a tab is white space and control, 0x28.
void look_ctype_table(IopRegs& r) {
  const uint8_t c = static_cast<uint8_t>(arg(r, 0));
  uint32_t bits = 0;
  if (c >= 'A' && c <= 'Z') bits |= 0x01;
  if (c >= 'a' && c <= 'z') bits |= 0x02;
  if (c >= '0' && c <= '9') bits |= 0x04;
  if (c == ' ' || (c >= '\t' && c <= '\r')) bits |= 0x08;
  if (c > ' ' && c < 0x7F && !std::isalnum(c)) bits |= 0x10;
  if (c < ' ' || c == 0x7F) bits |= 0x20;
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) bits |= 0x40;
  if (c == ' ') bits |= 0x80;
  ret(r, bits);
}
// A count argument as the C library takes it: a negative one walks nothing.
uint32_t byte_count(const IopRegs& r, int k) { return static_cast<uint32_t>(std::max<int32_t>(count_arg(r, k), 0)); }

void memcmp_(IopRegs& r) {
  const uint32_t a = arg(r, 0), b = arg(r, 1);
  int d = 0;
  paid_walk(byte_count(r, 2), "memcmp", [&](uint32_t k) {
    // The bytes are unsigned, so 0x80 ranks above 0x7F. The difference itself is the result: 0x10
    // against 0x20 gives -16, returned as 0xFFFFFFF0. A count of 0 leaves d at 0, which means
    // equal.
    d = byte_at(a + k) - byte_at(b + k);
    return d == 0;
  });
  ret(r, static_cast<uint32_t>(d));
}
// Goes from the lowest byte up, reading each byte just before it is written. With a destination
// inside the source range it would read bytes it has already overwritten, which is why memmove_
// uses it only when dst is below src.
void copy_forward(uint32_t dst, uint32_t src, uint32_t n, const char* routine) {
  paid_walk(n, routine, [&](uint32_t k) {
    iop_write_u8(dst + k, byte_at(src + k));
    return true;
  });
}
void fill(uint32_t dst, uint8_t value, uint32_t n, const char* routine) {
  paid_walk(n, routine, [&](uint32_t k) {
    iop_write_u8(dst + k, value);
    return true;
  });
}
void memcpy_(IopRegs& r) {
  copy_forward(arg(r, 0), arg(r, 1), byte_count(r, 2), "memcpy");
  ret(r, arg(r, 0));
}
void memmove_(IopRegs& r) {
  const uint32_t dst = arg(r, 0), src = arg(r, 1);
  const uint32_t n = byte_count(r, 2);
  // A destination above the source is copied from the top down. Moving the bytes 1 2 3 up by one
  // place upwards would give 1 1 1, since each write lands on the next byte to be read. For equal
  // addresses either direction does.
  if (dst >= src) {
    paid_walk(n, "memmove", [&](uint32_t k) {
      iop_write_u8(dst + (n - 1 - k), byte_at(src + (n - 1 - k)));
      return true;
    });
  } else {
    copy_forward(dst, src, n, "memmove");
  }
  ret(r, dst);
}
void memset_(IopRegs& r) {
  fill(arg(r, 0), static_cast<uint8_t>(arg(r, 1)), byte_count(r, 2), "memset");
  ret(r, arg(r, 0));
}
void bzero_(IopRegs& r) {
  fill(arg(r, 0), 0, byte_count(r, 1), "bzero");
  ret(r, 0);
}
// The walk's result is the index of the step that returned false, here the one that met the NUL,
// so it is the length without the terminator. A text with no NUL counts as kMaxWalk.
uint32_t text_length(uint32_t a) {
  return paid_walk(kMaxWalk, "an IOP text walk", [&](uint32_t n) { return byte_at(a + n) != 0; });
}
void copy_text(uint32_t dst, uint32_t src) {
  paid_walk(kMaxWalk, "an IOP text copy", [&](uint32_t k) {
    const uint8_t c = byte_at(src + k);
    // Written before the test, so the terminator is copied too and the walk ends after it.
    iop_write_u8(dst + k, c);
    return c != 0;
  });
}
void strcat_(IopRegs& r) {
  // The old length is measured before anything is written, and the first byte copied lands on the
  // old terminator.
  copy_text(arg(r, 0) + text_length(arg(r, 0)), arg(r, 1));
  ret(r, arg(r, 0));
}
void strchr_(IopRegs& r) {
  const uint8_t c = static_cast<uint8_t>(arg(r, 1));
  uint32_t found = 0;
  paid_walk(kMaxWalk, "strchr", [&](uint32_t k) {
    const uint8_t b = byte_at(arg(r, 0) + k);
    // Tested before the end of the text is, so a search for 0 finds the terminator's own address,
    // as in C. Without a match found stays 0, the null pointer.
    if (b == c) found = arg(r, 0) + k;
    return b != c && b != 0;
  });
  ret(r, found);
}
// Gives 0 for equal texts, otherwise the difference of the first bytes that differ, modulo 2^32:
// "a" against "b" gives 0xFFFFFFFF, which is -1 to the caller. A text that is the start of the
// other ends the walk at its NUL, because 0 differs from the other's next byte.
uint32_t compare_texts(uint32_t a, uint32_t b, uint32_t max) {
  uint32_t d = 0;
  paid_walk(max, "an IOP text compare", [&](uint32_t k) {
    const uint8_t x = byte_at(a + k), y = byte_at(b + k);
    d = static_cast<uint32_t>(x - y);
    return x == y && x != 0;
  });
  return d;
}
void strcmp_(IopRegs& r) { ret(r, compare_texts(arg(r, 0), arg(r, 1), kMaxWalk)); }
void strncmp_(IopRegs& r) { ret(r, compare_texts(arg(r, 0), arg(r, 1), arg(r, 2))); }
void strcpy_(IopRegs& r) {
  copy_text(arg(r, 0), arg(r, 1));
  ret(r, arg(r, 0));
}
void strlen_(IopRegs& r) { ret(r, text_length(arg(r, 0))); }
void strncpy_(IopRegs& r) {
  const uint32_t dst = arg(r, 0), src = arg(r, 1);
  bool ended = false;
  paid_walk(byte_count(r, 2), "strncpy", [&](uint32_t k) {
    // Once the source has ended it is not read again and the rest is filled with zeros: "ab" with
    // a count of 5 writes a, b, 0, 0, 0. With a count of 2, "abc" writes a and b and no
    // terminator.
    const uint8_t c = ended ? 0 : byte_at(src + k);
    if (c == 0) ended = true;
    iop_write_u8(dst + k, c);
    return true;
  });
  ret(r, dst);
}
void strrchr_(IopRegs& r) {
  const uint8_t c = static_cast<uint8_t>(arg(r, 1));
  uint32_t found = 0;
  paid_walk(kMaxWalk, "strrchr", [&](uint32_t k) {
    const uint8_t b = byte_at(arg(r, 0) + k);
    // Overwritten at each match, so the last one stays. The terminator is compared as well, so a
    // search for 0 gives its address.
    if (b == c) found = arg(r, 0) + k;
    return b != 0;
  });
  ret(r, found);
}
void strstr_(IopRegs& r) {
  const std::string hay = read_text(arg(r, 0), 4096), needle = read_text(arg(r, 1), 4096);
  // The search compares up to the needle's length at each place of the text.
  const uint64_t places = hay.size() >= needle.size() ? hay.size() - needle.size() + 1 : 0;
  // Paid as a whole before the search, since std::string::find cannot stop halfway. A text of 10
  // and a needle of 3 have 8 places at 4 bytes each, 32 bytes. If the share cannot pay, the answer
  // is 0, the same as not found.
  if (!iop_take_walk_bytes(places * (needle.size() + 1), "strstr")) return ret(r, 0);
  const size_t at = hay.find(needle);
  // An offset in the host's copy is the same offset in IOP memory, because read_text copies from
  // the first byte on. An empty needle is found at 0 and gives the text's own address.
  ret(r, at == std::string::npos ? 0 : arg(r, 0) + static_cast<uint32_t>(at));
}
void strtol_(IopRegs& r) {
  const std::string text = read_text(arg(r, 0), 64);
  char* end = nullptr;
  // The IOP's long has 32 bits: out-of-range values saturate as its strtol's would.
  long long v = std::strtoll(text.c_str(), &end, static_cast<int>(arg(r, 2)));
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  if (arg(r, 1) != 0) iop_write_u32(arg(r, 1), arg(r, 0) + static_cast<uint32_t>(end - text.c_str()));
  ret(r, static_cast<uint32_t>(static_cast<int32_t>(v)));
}
void wmemcopy(IopRegs& r) {
  const uint32_t dst = arg(r, 0), src = arg(r, 1);
  // Words: a step for each started word of the count.
  paid_walk((byte_count(r, 2) + 3) / 4, "wmemcopy", [&](uint32_t k) {
    iop_write_u32(dst + 4 * k, iop_read_u32(src + 4 * k));
    return true;
  });
  ret(r, dst);
}
void wmemset(IopRegs& r) {
  const uint32_t dst = arg(r, 0), value = arg(r, 1);
  // The count is in bytes and is rounded up to whole words: a count of 5 gives (5 + 3) / 4 = 2
  // steps, so 8 bytes are written.
  paid_walk((byte_count(r, 2) + 3) / 4, "wmemset", [&](uint32_t k) {
    iop_write_u32(dst + 4 * k, value);
    return true;
  });
  ret(r, dst);
}
void sprintf_(IopRegs& r) {
  // The destination is argument 0 and the format argument 1, so the values start at argument 2.
  const std::string text = iop_format_printf(r, arg(r, 1), 2);
  // One byte more than the text, to write its terminator, while the returned length leaves it out.
  write_bytes(arg(r, 0), reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
  ret(r, static_cast<uint32_t>(text.size()));
}

// ---- ioman ----
void open_(IopRegs& r) {
  // No file can be opened through this library, so the module gets -1, the same answer that close,
  // read, write, lseek and remove give in the table.
  log_printf("IOP: open(%s) refused", read_text(arg(r, 0), 256).c_str());
  ret(r, 0xFFFFFFFFu);
}

// ---- cdvdman ----
// Reads count sectors (at most what IOP RAM holds) from lsn to IOP memory at dst, each sector
// paid for by its bytes before it is read: where the share cannot pay, the read ends there
// (false, as a failed read).
bool read_to_iop(uint32_t lsn, uint32_t count, uint32_t dst) {
  const uint32_t asked = count < kMaxReadSectors ? count : kMaxReadSectors;
  uint32_t n = 0;
  while (n < asked && iop_take_walk_bytes(kDiscSectorBytes, "sceCdRead")) ++n;
  std::vector<uint8_t> buffer(size_t{n} * kDiscSectorBytes, 0);
  // Nothing is asked of the disc when no sector was paid for or the count was 0. The buffer starts
  // as zeros, so a sector that the disc read leaves untouched reaches IOP memory as zeros.
  const bool ok = n == 0 || disc_read_sectors(lsn, n, buffer.data());
  for (size_t k = 0; k < buffer.size(); ++k) iop_write_u8(dst + static_cast<uint32_t>(k), buffer[k]);  // paid
  return ok && n == asked;
}
// The data is in IOP memory before the call returns, so sceCdSync can answer 0 at once: no read is
// ever still under way.
void sceCdRead(IopRegs& r) { ret(r, read_to_iop(arg(r, 0), arg(r, 1), arg(r, 2)) ? 1 : 0); }
void sceCdSearchFile(IopRegs& r) {
  const std::string path = read_text(arg(r, 1), 256);
  uint32_t lsn = 0, size = 0;
  // When the file is not found the module's record is left as it was, and the 0 returned is the
  // only sign of it.
  if (!disc_find_file(path, &lsn, &size)) {
    log_printf("IOP: sceCdSearchFile(%s): not found", path.c_str());
    return ret(r, 0);
  }
  // The record gets the start sector in its first word and the size in its second.
  iop_write_u32(arg(r, 0), lsn);
  iop_write_u32(arg(r, 0) + 4, size);
  ret(r, 1);
}
void sceCdStRead(IopRegs& r) {
  const uint32_t count = arg(r, 0);
  // Starts where the last seek or stream read left off: after a seek to sector 100, two reads of
  // 16 start at 100 and 116 and leave the position at 132.
  read_to_iop(libs().cd_stream_lsn, count, arg(r, 1));
  libs().cd_stream_lsn += count;
  if (arg(r, 3) != 0) iop_write_u32(arg(r, 3), 0);
  ret(r, count);
}
// Also stands for sceCdStStart, which takes its start sector in the same register. Nothing is read
// until the next sceCdStRead.
void sceCdStSeek(IopRegs& r) {
  libs().cd_stream_lsn = arg(r, 0);
  ret(r, 1);
}
void returns_64(IopRegs& r) { ret(r, 64); }

// One row for each function a module can import, found by library and index. The handler takes its
// arguments from the register file and leaves its result in v0, so one handler can stand behind
// several rows, such as a call and its form for interrupt handlers.
struct Entry {
  const char* library;
  int32_t index;
  const char* name;
  IopHandler handler;
};

// The native exports in registration order: an export's id is its position here.
const Entry kExports[] = {
    {"loadcore", 4, "FlushIcache", returns_0},
    {"loadcore", 5, "FlushDcache", returns_0},
    {"loadcore", 6, "RegisterLibraryEntries", RegisterLibraryEntries},
    {"loadcore", 7, "ReleaseLibraryEntries", returns_0},
    {"sysmem", 4, "AllocSysMemory", AllocSysMemory},
    {"sysmem", 5, "FreeSysMemory", FreeSysMemory},
    {"sysmem", 6, "QueryMemSize", QueryMemSize},
    {"sysmem", 7, "QueryMaxFreeMemSize", QueryMaxFreeMemSize},
    {"sysmem", 8, "QueryTotalFreeMemSize", QueryTotalFreeMemSize},
    {"sysmem", 14, "Kprintf", Kprintf},
    {"intrman", 4, "RegisterIntrHandler", iopk::RegisterIntrHandler},
    {"intrman", 5, "ReleaseIntrHandler", iopk::ReleaseIntrHandler},
    {"intrman", 6, "EnableIntr", iopk::EnableIntr},
    {"intrman", 7, "DisableIntr", iopk::DisableIntr},
    {"intrman", 8, "CpuDisableIntr", iopk::CpuDisableIntr},
    {"intrman", 9, "CpuEnableIntr", iopk::CpuEnableIntr},
    {"intrman", 17, "CpuSuspendIntr", iopk::CpuSuspendIntr},
    {"intrman", 18, "CpuResumeIntr", iopk::CpuResumeIntr},
    {"intrman", 23, "QueryIntrContext", iopk::QueryIntrContext},
    {"thbase", 4, "CreateThread", iopk::CreateThread},
    {"thbase", 5, "DeleteThread", iopk::DeleteThread},
    {"thbase", 6, "StartThread", iopk::StartThread},
    {"thbase", 7, "StartThreadArgs", iopk::StartThread},
    {"thbase", 8, "ExitThread", iopk::ExitThread},
    {"thbase", 9, "ExitDeleteThread", iopk::ExitThread},
    {"thbase", 10, "TerminateThread", iopk::TerminateThread},
    {"thbase", 11, "iTerminateThread", iopk::TerminateThread},
    {"thbase", 12, "DisableDispatchThread", returns_0},
    {"thbase", 13, "EnableDispatchThread", returns_0},
    {"thbase", 14, "ChangeThreadPriority", iopk::ChangeThreadPriority},
    {"thbase", 15, "iChangeThreadPriority", iopk::ChangeThreadPriority},
    {"thbase", 16, "RotateThreadReadyQueue", iopk::RotateThreadReadyQueue},
    {"thbase", 17, "iRotateThreadReadyQueue", iopk::RotateThreadReadyQueue},
    {"thbase", 20, "GetThreadId", iopk::GetThreadId},
    {"thbase", 22, "ReferThreadStatus", iopk::ReferThreadStatus},
    {"thbase", 23, "iReferThreadStatus", iopk::ReferThreadStatus},
    {"thbase", 24, "SleepThread", iopk::SleepThread},
    {"thbase", 25, "WakeupThread", iopk::WakeupThread},
    {"thbase", 26, "iWakeupThread", iopk::WakeupThread},
    {"thbase", 27, "CancelWakeupThread", iopk::CancelWakeupThread},
    {"thbase", 28, "iCancelWakeupThread", iopk::CancelWakeupThread},
    {"thbase", 29, "SuspendThread", returns_0},
    {"thbase", 30, "iSuspendThread", returns_0},
    {"thbase", 31, "ResumeThread", returns_0},
    {"thbase", 32, "iResumeThread", returns_0},
    {"thbase", 33, "DelayThread", iopk::DelayThread},
    {"thbase", 34, "GetSystemTime", iopk::GetSystemTime},
    {"thbase", 35, "SetAlarm", iopk::SetAlarm},
    {"thbase", 36, "iSetAlarm", iopk::SetAlarm},
    {"thbase", 37, "CancelAlarm", iopk::CancelAlarm},
    {"thbase", 38, "iCancelAlarm", iopk::CancelAlarm},
    {"thbase", 39, "USec2SysClock", iopk::USec2SysClock},
    {"thbase", 40, "SysClock2USec", iopk::SysClock2USec},
    {"thbase", 41, "GetSystemStatusFlag", returns_0},
    {"thbase", 42, "GetThreadCurrentPriority", iopk::GetThreadCurrentPriority},
    {"thbase", 43, "GetSystemTimeLow", iopk::GetSystemTimeLow},
    {"thsemap", 4, "CreateSema", iopk::CreateSema},
    {"thsemap", 5, "DeleteSema", iopk::DeleteSema},
    {"thsemap", 6, "SignalSema", iopk::SignalSema},
    {"thsemap", 7, "iSignalSema", iopk::SignalSema},
    {"thsemap", 8, "WaitSema", iopk::WaitSema},
    {"thsemap", 9, "PollSema", iopk::PollSema},
    {"thsemap", 10, "iPollSema", iopk::PollSema},
    {"thsemap", 11, "ReferSemaStatus", iopk::ReferSemaStatus},
    {"thsemap", 12, "iReferSemaStatus", iopk::ReferSemaStatus},
    {"thevent", 4, "CreateEventFlag", iopk::CreateEventFlag},
    {"thevent", 5, "DeleteEventFlag", iopk::DeleteEventFlag},
    {"thevent", 6, "SetEventFlag", iopk::SetEventFlag},
    {"thevent", 7, "iSetEventFlag", iopk::SetEventFlag},
    {"thevent", 8, "ClearEventFlag", iopk::ClearEventFlag},
    {"thevent", 9, "iClearEventFlag", iopk::ClearEventFlag},
    {"thevent", 10, "WaitEventFlag", iopk::WaitEventFlag},
    {"thevent", 11, "PollEventFlag", iopk::PollEventFlag},
    {"thevent", 12, "iPollEventFlag", iopk::PollEventFlag},
    {"thevent", 13, "ReferEventFlagStatus", iopk::ReferEventFlagStatus},
    {"thevent", 14, "iReferEventFlagStatus", iopk::ReferEventFlagStatus},
    {"sifman", 7, "sceSifSetDma", iopk::sceSifSetDma},
    {"sifman", 8, "sceSifDmaStat", returns_minus_1},
    {"sifcmd", 14, "sceSifInitRpc", returns_0},
    {"sifcmd", 15, "sceSifBindRpc", iopk::sceSifBindRpc},
    {"sifcmd", 16, "sceSifCallRpc", iopk::sceSifCallRpc},
    {"sifcmd", 17, "sceSifRegisterRpc", iopk::sceSifRegisterRpc},
    {"sifcmd", 18, "sceSifCheckStatRpc", returns_0},
    {"sifcmd", 19, "sceSifSetRpcQueue", iopk::sceSifSetRpcQueue},
    {"sifcmd", 22, "sceSifRpcLoop", iopk::sceSifRpcLoop},
    {"stdio", 4, "printf", Kprintf},
    {"sysclib", 6, "toupper", toupper_},
    {"sysclib", 7, "tolower", tolower_},
    {"sysclib", 8, "look_ctype_table", look_ctype_table},
    {"sysclib", 11, "memcmp", memcmp_},
    {"sysclib", 12, "memcpy", memcpy_},
    {"sysclib", 13, "memmove", memmove_},
    {"sysclib", 14, "memset", memset_},
    {"sysclib", 17, "bzero", bzero_},
    {"sysclib", 19, "sprintf", sprintf_},
    {"sysclib", 20, "strcat", strcat_},
    {"sysclib", 21, "strchr", strchr_},
    {"sysclib", 22, "strcmp", strcmp_},
    {"sysclib", 23, "strcpy", strcpy_},
    {"sysclib", 27, "strlen", strlen_},
    {"sysclib", 29, "strncmp", strncmp_},
    {"sysclib", 30, "strncpy", strncpy_},
    {"sysclib", 32, "strrchr", strrchr_},
    {"sysclib", 34, "strstr", strstr_},
    {"sysclib", 36, "strtol", strtol_},
    {"sysclib", 40, "wmemcopy", wmemcopy},
    {"sysclib", 41, "wmemset", wmemset},
    {"ioman", 4, "open", open_},
    {"ioman", 5, "close", returns_minus_1},
    {"ioman", 6, "read", returns_minus_1},
    {"ioman", 7, "write", returns_minus_1},
    {"ioman", 8, "lseek", returns_minus_1},
    {"ioman", 10, "remove", returns_minus_1},
    {"cdvdman", 6, "sceCdRead", sceCdRead},
    {"cdvdman", 7, "sceCdSeek", returns_1},
    {"cdvdman", 10, "sceCdSearchFile", sceCdSearchFile},
    {"cdvdman", 11, "sceCdSync", returns_0},
    {"cdvdman", 56, "sceCdStInit", returns_1},
    {"cdvdman", 57, "sceCdStRead", sceCdStRead},
    {"cdvdman", 58, "sceCdStSeek", sceCdStSeek},
    {"cdvdman", 59, "sceCdStStart", sceCdStSeek},
    {"cdvdman", 60, "sceCdStStat", returns_64},
    {"cdvdman", 61, "sceCdStStop", returns_1},
    {"timrman", 4, "AllocHardTimer", iopk::AllocHardTimer},
    {"timrman", 6, "FreeHardTimer", iopk::FreeHardTimer},
    {"timrman", 10, "GetTimerCounter", iopk::GetSystemTimeLow},
    {"timrman", 20, "SetTimerHandler", iopk::SetTimerHandler},
    {"timrman", 22, "SetupHardTimer", iopk::SetupHardTimer},
    {"timrman", 23, "StartHardTimer", iopk::StartHardTimer},
    {"timrman", 24, "StopHardTimer", iopk::StopHardTimer},
};
// Since ids are positions, a row put in the middle moves the id of every row after it. A changed
// number of rows stops the build here; two rows that change places do not.
static_assert(sizeof kExports / sizeof kExports[0] == 130);

// Formats one 32-bit value with a single conversion. The result is cut to 511 characters when the
// spec asks for a greater width.
std::string format_one(const std::string& spec, uint32_t value) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, spec.c_str(), value);
  return buffer;
}

}  // namespace

IopHandler iop_return_zero_handler() { return returns_0; }

void iop_register_native_exports() {
  for (const Entry& e : kExports) register_iop_export(e.library, e.index, e.name, e.handler);
}

// Knows only the tables that modules registered themselves, not the native exports. 0 means there
// is none by that name.
uint32_t iop_registered_library(const std::string& name) {
  const auto it = libs().registered.find(name);
  return it == libs().registered.end() ? 0 : it->second;
}

void iop_reset_libraries() { libs() = LibraryState{}; }

// The host's printf cannot take its arguments from IOP registers and stack, so the format is split
// here: literal text is copied, and each conversion is rebuilt as a spec of its own and given to
// snprintf with one value. first_arg is the number of the first value, counting the call's fixed
// arguments from 0.
std::string iop_format_printf(const IopRegs& regs, uint32_t format_addr, int first_arg) {
  const std::string f = read_text(format_addr, 1024);
  std::string out;
  int next = first_arg;
  auto take = [&]() {
    const int k = next++;
    // In the MIPS calling convention the caller keeps 16 bytes of stack for the four register
    // arguments. So argument 4 lies at sp + 16, and 4 * k is right without an offset. For Kprintf,
    // values 1 to 3 come from a1 to a3 and the fourth from the stack.
    return k <= 3 ? regs.gpr[kIopA0 + k] : iop_read_u32(regs.gpr[kIopSp] + 4 * static_cast<uint32_t>(k));
  };
  size_t i = 0;
  while (i < f.size()) {
    const char c = f[i++];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // Collects flags, width and precision as written; the letters h and l are skipped afterwards.
    // Each value is 32 bits here while the host's long may have 64, so an l passed on would make
    // snprintf read the wrong size: "%08lx" becomes "%08x".
    std::string spec = "%";
    while (i < f.size() && std::strchr(" #+-.0123456789", f[i]) != nullptr) spec.push_back(f[i++]);
    while (i < f.size() && (f[i] == 'h' || f[i] == 'l')) ++i;
    if (i >= f.size()) break;  // the format ends inside a conversion
    const char conv = f[i++];
    if (conv == '%') {
      if (spec.size() > 1) take();  // only "%%" itself takes no argument
      out.push_back('%');
      continue;
    }
    const uint32_t value = take();
    switch (conv) {
      // The value is cut to its low 8 bits, the character itself.
      case 'c': out += format_one(spec + "c", value & 0xFF); break;
      case 's': {
        // The value is an IOP address that the host cannot follow, so the text is copied out
        // first, at most 256 characters of it.
        const std::string s = read_text(value, 256);
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, (spec + "s").c_str(), s.c_str());
        out += buffer;
        break;
      }
      case 'd':
      case 'i': {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, (spec + "d").c_str(), static_cast<int>(static_cast<int32_t>(value)));
        out += buffer;
        break;
      }
      case 'x':
      case 'X':
      case 'u':
      case 'o': out += format_one(spec + conv, value); break;
      // Printed as plain hex digits: the host's own %p would expect a host pointer, which may be
      // wider than the 32-bit value.
      case 'p': out += format_one(spec + "x", value); break;
      default: break;  // writes nothing, but took its argument
    }
  }
  // The text made takes its cost as its bytes were read (a conversion may widen to 511).
  iop_take_walk_bytes(out.size(), "an IOP text format");
  return out;
}

}  // namespace gm3
