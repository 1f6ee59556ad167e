// How the C library reaches guest memory: ranges and texts that stay inside the memory they
// start in, so that no length, missing terminator or stray pointer runs past it.
//
// A range that starts in main RAM (any of its views) or the scratchpad reaches at most to
// the end of that memory; a range that starts anywhere else goes byte by byte through the
// slow paths (registers, VU memory windows, unmapped space) for at most kSlowReach bytes.
// What lies beyond is not touched, and the first cut of each function is logged.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::libc {

// The largest memory window behind the slow paths (the EE registers) is 64 KB.
constexpr uint32_t kSlowReach = 0x10000;

// Up to n bytes at addr, as far as they stay in the memory addr lies in. `host` points
// at them when they are in RAM or the scratchpad; null means byte access through the
// slow paths.
struct GuestBytes {
  uint32_t addr = 0;
  uint32_t n = 0;
  uint8_t* host = nullptr;

  // A byte through the host pointer is an access as one through the accessors is (the measuring
  // build counts it).
  uint8_t get(uint32_t i) const {
    if (!host) return mem_read8(addr + i);
    memory_detail::count_access();
    return host[i];
  }
  void set(uint32_t i, uint8_t v) const {
    if (!host) return mem_write8(addr + i, v);
    memory_detail::count_access();
    host[i] = v;
  }
};

inline GuestBytes guest_bytes_at(uint32_t addr, uint32_t n) {
  GuestBytes g;
  g.addr = addr;
  g.host = guest_fast_ptr(addr);
  uint32_t room;
  if (!g.host) {
    room = kSlowReach;
  } else if (addr - kScratchpadBase < kScratchpadBytes) {
    room = kScratchpadBytes - (addr - kScratchpadBase);
  } else {
    room = kGuestRamBytes - (addr & 0x0FFFFFFFu);
  }
  // A slow range never wraps around the top of the address space.
  if (addr != 0) room = std::min<uint32_t>(room, 0u - addr);
  g.n = std::min(n, room);
  return g;
}

// Logs, the first time for each function name, that a call of it was cut at the end of
// guest memory: `wanted` bytes at addr were asked for, `done` were reached.
void report_cut(const char* function, uint32_t addr, uint64_t wanted, uint32_t done);
// The same for a text at addr that has no terminator in its memory; `read` bytes were read.
void report_unterminated(const char* function, uint32_t addr, uint32_t read);

// The length of the text at addr, at most max bytes: `terminated` tells whether its zero
// byte lies within those bytes and within the memory the text starts in.
struct TextSpan {
  uint32_t length = 0;
  bool terminated = false;
  bool cut = false;  // the work share could not give the text: no bytes, no terminator
};
TextSpan guest_text(uint32_t addr, uint32_t max = 0xFFFFFFFFu);
// The same for a function of the C library: the bytes scanned take their cost from the frame's
// work share (as `function`), a unit each kTextScanBytesAUnit, a run at a time, and a text the
// share cannot give is a cut one (no bytes); a text that runs off the end of guest memory is
// reported. A range through the slow paths (at most kSlowReach bytes) takes its bytes once
// scanned (take_slow_block): a text the share cannot give is a cut one.
TextSpan guest_text_checked(const char* function, uint32_t addr, uint32_t max = 0xFFFFFFFFu);
// 8 bytes scanned and copied (strcpy of a text with no terminator from 00100010 to the end of
// guest memory, the caches emptied first: 0.39 ns quiet, 0.6 ns loaded; its scan alone, strlen,
// 0.19 ns: bench/libc_bench.cpp BM_LibcTextUnterminated), rounded up to a unit; the runs
// scanned before each take.
inline constexpr uint32_t kTextScanBytesAUnit = 8;
inline constexpr uint32_t kTextScanRunBytes = 0x10000;
// A byte compared (strcmp, both texts read: 0.64 ns quiet, 0.88 ns loaded) or searched for a
// character (strchr: 0.27 ns), rounded up, taken a run of kTextRunBytes at a time after the run.
inline constexpr uint64_t kTextCompareByteUnits = 1;
// A byte of a text that a number is read from or that sscanf reads, its scan included (the
// dearest, atoff of a text of digits with no terminator from 00100000 to the end of guest
// memory, the caches emptied first: 3.4 ns on a loaded machine; atoi 1.1 ns; sscanf's "%s",
// each byte stored, 2.2 ns), rounded up; taken for the whole text before it is read.
inline constexpr uint64_t kNumberByteUnits = 5;

// Copies n bytes from src to dst in guest memory as memmove does (overlap either way),
// cut as above; returns the number of bytes copied.
uint32_t guest_move(const char* function, uint32_t dst, uint32_t src, uint32_t n);
// Sets n bytes at dst to v, cut as above; returns the number of bytes set.
uint32_t guest_fill(const char* function, uint32_t dst, uint8_t v, uint32_t n);

// A copy, fill or compare whose count is the caller's takes its cost from the frame's work share
// in one take before it runs, a unit each `bytes_a_unit` bytes (rounded up): false when the share
// cannot give it, and then none of it is done.
inline bool take_bytes(uint64_t bytes, uint32_t bytes_a_unit, const char* routine) {
  return work_take((bytes + bytes_a_unit - 1) / bytes_a_unit, routine);
}
// The bytes a unit of the C library's block functions, measured over their dearest shape (the
// rest of guest memory from 00100000, the caches emptied first, on a loaded machine:
// bench/caller_counts_bench.cpp BM_LibcMemory, BM_StrncpyFillToMemoryEnd in libc_bench.cpp) and
// rounded down to leave room: a fill 0.055-0.081 ns a byte; a copy 0.12 ns (memcpy of one half
// of that memory to the other; memmove 16 bytes up 0.067 ns); a compare of two halves equal but
// for their last bytes 0.11 ns (both read).
inline constexpr uint32_t kFillBytesAUnit = 8;
inline constexpr uint32_t kCopyBytesAUnit = 4;
inline constexpr uint32_t kCompareBytesAUnit = 4;
// A block of at most kFreeBlockBytes bytes takes nothing and is never cut: the game's own copies
// of a record (a queue's entries moved up, a sector's header) are bounded work of their callers,
// at most a microsecond or two on the host (some 40 us through the slow paths), and run whole
// whatever the share holds.
inline constexpr uint32_t kFreeBlockBytes = 0x1000;
// A byte of a block or a text through the slow paths (the VU memory windows, the registers,
// unmapped space), one access at a time: a write 9.7 ns, a read copied to main memory 6.4 ns
// (bench/libc_bench.cpp BM_LibcSlowRange, 64 KiB of the VU windows, on a loaded machine),
// rounded up with room for a loaded one.
inline constexpr uint64_t kSlowByteUnits = 12;
// A quadword read through the slow paths a word at a time: the dearest source, the EE registers
// and on (the registers' image, unmapped space, the VU memory windows, the GS's registers),
// 14.7-15.8 ns of processor time a quadword copied over the 31 MB after 00100000, on a machine at
// a load of 99, three runs (bench/caller_counts_bench.cpp BM_AnimQuadwordCopyOffPlainMemory;
// unmapped space alone 14.9-15.8, the VU windows 9.8-10.5), rounded up with half again for room.
inline constexpr uint64_t kSlowQuadwordUnits = 24;
// Of n records of `bytes` bytes back to back from addr, those that do not lie wholly on the fast
// paths (main RAM or the scratchpad, whichever the first record starts in): each is reached
// through the slow paths, an access at a time, at kSlowByteUnits an access. Every record past the
// end of that region counts, and all of them where the first lies off it (a wrong pointer into
// the hardware's windows and registers or unmapped space). Records of 0 bytes count as one byte.
inline uint64_t records_off_fast_paths(uint32_t addr, uint64_t bytes, uint64_t n) {
  if (n == 0) return 0;
  const uint64_t record = bytes == 0 ? 1 : bytes;
  if (record > kGuestRamBytes || guest_fast_span(addr, record) == nullptr) return n;
  if (bytes == 0) return 0;
  const uint64_t whole = memory_detail::game_room(addr) / bytes;
  return whole >= n ? 0 : n - whole;
}
inline bool take_block(uint64_t bytes, uint32_t bytes_a_unit, const char* routine) {
  return bytes <= kFreeBlockBytes || take_bytes(bytes, bytes_a_unit, routine);
}
// The same for a block any of whose ranges goes through the slow paths.
inline bool take_slow_block(uint64_t bytes, const char* routine) {
  return bytes <= kFreeBlockBytes || work_take(bytes, kSlowByteUnits, routine);
}
// The names the block functions' takes are made under: texts of their own, for the IOP's library
// has routines of the same names whose bytes cost another's; and for their bytes through the
// slow paths a twin of each, the same name at another place. A judge by processor time tells the
// kinds of work apart by the text a take names (tests/support/work_time_judge.h), while every
// message and every removal of a routine's takes by its name sees one routine.
inline constexpr char kMemcpyName[] = "memcpy";
inline constexpr char kMemmoveName[] = "memmove";
inline constexpr char kMemsetName[] = "memset";
inline constexpr char kMemcpySlowName[] = "memcpy";
inline constexpr char kMemmoveSlowName[] = "memmove";
inline constexpr char kMemsetSlowName[] = "memset";
// The name a block's takes through the slow paths are made under: the twin of a block function's,
// any other routine's own.
inline const char* slow_paths_name(const char* routine) {
  if (routine == kMemcpyName) return kMemcpySlowName;
  if (routine == kMemmoveName) return kMemmoveSlowName;
  if (routine == kMemsetName) return kMemsetSlowName;
  return routine;
}
// A block of `bytes` over ranges that are either in memory (`fast`) or not.
inline bool take_block_over(bool fast, uint64_t bytes, uint32_t bytes_a_unit, const char* routine) {
  return fast ? take_block(bytes, bytes_a_unit, routine) : take_slow_block(bytes, slow_paths_name(routine));
}
// guest_move and guest_fill for a count that is the caller's (memcpy, memmove, memset): the bytes
// they reach take their cost from the frame's work share first (take_block), and a share that
// cannot give them leaves memory as it is (0 bytes).
uint32_t guest_move_taken(const char* function, uint32_t dst, uint32_t src, uint32_t n);
uint32_t guest_fill_taken(const char* function, uint32_t dst, uint8_t v, uint32_t n);
// Writes host bytes into guest memory at dst, cut as above; returns the number written. The store
// takes what it costs from the frame's work share as it goes. Into memory it runs whole (a copy's
// bytes, which the bytes' own making paid for: a formatted text's cost includes its store). Through
// the slow paths (the hardware's windows and registers, where no text of the game's goes) each
// byte takes kSlowByteUnits after the byte before it, for that write may be a register's that
// starts work taking for itself (a DMA channel's) and the store's next byte is its own work
// again; the store ends at a byte the share cannot give.
uint32_t guest_store(const char* function, uint32_t dst, const void* data, uint32_t n);

// A text walked byte by byte by the game's own code (a name hashed, a name's case changed in
// place): its length comes from the data, so its bytes take their cost from the frame's work
// share, a run at a time before the run is visited: 3 units a byte (the dearest walk, a case
// change writing every byte, 1.65 ns a byte on a loaded machine over a text with no terminator
// from 00100000 to the end of guest memory, the caches emptied first; a name's key 0.98 ns:
// bench/libc_bench.cpp BM_TextWalkUnterminated), rounded up; the bytes up to the terminator (or
// a run's end) taken at once, so that a short name takes what its bytes cost.
inline constexpr uint64_t kTextByteUnits = 3;
inline constexpr uint32_t kTextRunBytes = 4096;

// How a text walk ended: at its 0 byte, at the end of the memory the text lies in (RAM or the
// scratchpad; a text that starts elsewhere has no bytes), or where the share was spent.
enum class TextWalkEnd { kTerminator, kMemoryEnd, kShareSpent };

// Calls visit(address, byte) for each byte of the text at addr before its terminator, each run
// of bytes taken from the share (as `routine`) before it is visited.
template <typename Visit>
TextWalkEnd walk_text(uint32_t addr, const char* routine, Visit&& visit) {
  if (guest_fast_ptr(addr) == nullptr) return TextWalkEnd::kMemoryEnd;
  GuestBytes left = guest_bytes_at(addr, 0xFFFFFFFFu);
  for (;;) {
    if (left.n == 0) return TextWalkEnd::kMemoryEnd;
    const uint32_t n = std::min(left.n, kTextRunBytes);
    const void* zero = std::memchr(left.host, 0, n);
    const uint32_t bytes = zero ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - left.host) : n;
    if (!work_take(bytes + (zero ? 1 : 0), kTextByteUnits, routine)) return TextWalkEnd::kShareSpent;
    for (uint32_t i = 0; i < bytes; ++i) visit(left.addr + i, mem_read8(left.addr + i));
    if (zero) return TextWalkEnd::kTerminator;
    left.addr += n;
    left.host += n;
    left.n -= n;
  }
}

// For tests: every function may report a cut again.
void reset_cut_reports_for_tests();

}  // namespace gm3::libc
