#include "tests/support/hostile_sweep.h"
#include "tests/support/hostile_sweep_where.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>

#include "game/functions.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/fatal.h"
#include "runtime/core/hle.h"
#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memcard.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/vif.h"
#include "runtime/graphics/vu.h"
#include "tests/support/count_calibration.h"
#include "tests/support/temp_dir.h"
#include "tests/support/work_time_judge.h"

namespace gm3::test {

// ---- The rows ----------------------------------------------------------------------------

namespace {

struct RawRow {
  const char* file;  // the functions.inc the row stands in
  const char* name;
  GuestFn fn;
  bool pending;
};

// __FILE__ in a row names the list the row is written in.
#define GUEST_FUNCTION(addr, name) {__FILE__, #name, &gm3::game::name, false},
#define GUEST_FUNCTION_AS(addr, ident, name) {__FILE__, name, &gm3::game::ident, false},
#define GUEST_LOCAL(name) {__FILE__, #name, &gm3::game::name, false},
#define GUEST_PENDING(addr, name) {__FILE__, #name, &gm3::game::name, true},
#define GUEST_PENDING_AS(addr, ident, name) {__FILE__, name, &gm3::game::ident, true},
#define GUEST_PENDING_LOCAL(name) {__FILE__, #name, &gm3::game::name, true},
const RawRow kRawRows[] = {
#include "game_functions_all.inc"
};
#undef GUEST_FUNCTION
#undef GUEST_FUNCTION_AS
#undef GUEST_LOCAL
#undef GUEST_PENDING
#undef GUEST_PENDING_AS
#undef GUEST_PENDING_LOCAL

std::string folder_of(std::string_view file) {
  const size_t slash = file.rfind('/');
  const std::string_view dir = file.substr(0, slash == std::string_view::npos ? 0 : slash);
  const size_t up = dir.rfind('/');
  return std::string(up == std::string_view::npos ? dir : dir.substr(up + 1));
}

}  // namespace

const std::vector<SweepRow>& sweep_rows() {
  static const std::vector<SweepRow> rows = [] {
    std::vector<SweepRow> out;
    std::set<GuestFn> seen;
    for (const RawRow& r : kRawRows) {
      if (!seen.insert(r.fn).second) continue;  // a function listed twice is swept once
      out.push_back({folder_of(r.file), r.name, r.fn, r.pending});
    }
    return out;
  }();
  return rows;
}

std::vector<std::string> sweep_folders() {
  std::set<std::string> folders;
  for (const SweepRow& r : sweep_rows()) folders.insert(r.folder);
  return {folders.begin(), folders.end()};
}

const char* finding_kind_name(FindingKind kind) {
  switch (kind) {
    case FindingKind::kNone: return "none";
    case FindingKind::kSanitizer: return "sanitizer";
    case FindingKind::kCrash: return "crash";
    case FindingKind::kHang: return "hang";
    case FindingKind::kCallBudget: return "call-budget";
    case FindingKind::kLowWrite: return "low-write";
    case FindingKind::kFatal: return "fatal";
    case FindingKind::kUncharged: return "uncharged";
  }
  return "?";
}

FindingKind finding_kind_by_name(std::string_view name) {
  for (FindingKind k : {FindingKind::kSanitizer, FindingKind::kCrash, FindingKind::kHang, FindingKind::kCallBudget,
                        FindingKind::kLowWrite, FindingKind::kFatal, FindingKind::kUncharged}) {
    if (name == finding_kind_name(k)) return k;
  }
  return FindingKind::kNone;
}

bool folder_guards_low_memory(std::string_view folder) {
  return !(folder == "libc" || folder.starts_with("sdk_"));
}

namespace {

// ---- The generator -----------------------------------------------------------------------

using Rng = SweepRng;
inline uint64_t mix(uint64_t x) { return sweep_mix(x); }

constexpr uint32_t kSpecial[] = {
    0x00000000, 0xFFFFFFFF, 0x00000001, 0x00000002, 0x00000003, 0x7FFFFFFF, 0x80000000, 0x7FFFFFFE,
    0x80000001, 0x00007FFF, 0x00008000, 0x0000FFFF, 0x00010000, 0xFFFF8000, 0xFFFF0000, 0x00FFFFFF,
    0x01000000, 0x40000000, 0x7FC00000, 0xFFC00000, 0x7F800000, 0xFF800000, 0x00000001, 0x007FFFFF,
    0x807FFFFF, 0x80000001, 0x3F800000, 0xBF800000, 0x7F7FFFFF, 0x00800000, 0x7FFFFFFF, 0xFFFFFFFE,
};

// Records in the kernel's memory below the game: its start, through the kseg0 and kseg1
// mirrors, and its last page, where a check against 0 or against the first page lets them by.
constexpr uint32_t kKernelRecords[] = {0x00000100, 0x80000100, 0x000FFF00, 0xA0000100, 0x800FFF00};
// Records in memory's last bytes, through the mirrors too: a record of more than a few bytes
// there runs past memory's end.
constexpr uint32_t kLastBytes[] = {0x01FFFFF8, 0x81FFFFF8, 0x01FFFFFC, 0xA1FFFFF8};

// A hostile 32-bit word.
uint32_t hostile_word(Rng& r) {
  const uint64_t x = r.next();
  const uint32_t pick = static_cast<uint32_t>(x % 100);
  const uint32_t hi = static_cast<uint32_t>(x >> 32);
  if (pick < 28) {  // a pointer
    switch (hi % 12) {
      case 6: return 0;                                      // null
      case 7: return (hi >> 8) & 0xFC;                       // a field of a null record
      case 8: return kGuestRamBytes + ((hi >> 8) & 0x3C);    // just past the end of RAM
      case 9: return kGuestRamBytes - 16 + ((hi >> 8) & 0xC);  // the last quadword of RAM
      case 10:
        return kKernelRecords[(hi >> 8) % (sizeof(kKernelRecords) / sizeof(kKernelRecords[0]))];
      case 11:
        return kLastBytes[(hi >> 8) % (sizeof(kLastBytes) / sizeof(kLastBytes[0]))];
      default: {
        const uint32_t span = kGuestRamBytes - kLowMemoryEnd;
        const uint32_t a = kLowMemoryEnd + static_cast<uint32_t>(mix(x) % span);
        return (hi & 0x100) ? (a & ~15u) : (a & ~3u);
      }
    }
  }
  if (pick < 60) return kSpecial[hi % (sizeof(kSpecial) / sizeof(kSpecial[0]))];
  if (pick < 78) return static_cast<uint32_t>(static_cast<int32_t>(hi % 33) - 16);  // a small count
  if (pick < 90) {  // an ordinary float of either sign
    const uint32_t exponent = 110 + (hi % 40);
    return (hi & 0x80000000u) | (exponent << 23) | static_cast<uint32_t>(mix(x) & 0x7FFFFF);
  }
  return hi;
}

// ---- The shaped seeds ----------------------------------------------------------------------
//
// Random words seldom line up into what makes a walk that its format allows run long: a list
// whose words all name one record, a count at its width's largest value, a curve whose keys all
// have one time. One seed in four is shaped instead (the rest are the random words as they
// always were, so that a seed written down before still reproduces what it did): every word of
// guest memory and of the scratchpad repeats one short pattern, so that the records of any
// stride its period divides are all alike (a list of them names one record again and again, a
// key table's keys all have one time), and the pattern's words are the seed's one record (a
// record of the game's memory; the pattern's first word), counts at their width's largest
// value, the time 0 and hostile words. The registers and what a callee returns are drawn from
// the same words. One shaped seed in kTimeZeroEvery (a draw after the pattern's) starts its
// record with the time 0 instead: every other word of the pattern, its first among them, is 0
// and the record is named by the word after it, so that a key table of 8 or 16 bytes anywhere
// in memory has every key at time 0 (where the first word is the record, every key's time is
// that address).
constexpr uint64_t kTimeZeroEvery = 4;
// One shaped seed in kTextEvery (a draw after the others) has no 0 byte in its pattern: each 0
// byte of its words is 1 instead, so that a text anywhere in memory runs to memory's end, the
// longest a text can be, while its words stay counts near their width's largest and pointers
// into memory (the record's top 0 byte made 1 names the upper half). The registers still name
// the record itself.
constexpr uint64_t kTextEvery = 4;
constexpr uint64_t kShapedEvery = 4, kShapedRemainder = 1;
// Counts at their width's largest value in each place of a word they may lie: 8 bits, 16 bits
// (signed and unsigned, either half) and 32 bits (signed and unsigned). 0x7FFFFFFF comes most
// often: it holds the largest of each unsigned width below 32 bits, of a signed 16-bit upper
// half and of a signed 32-bit word.
constexpr uint32_t kWidthLargest[] = {0x000000FF, 0x00007FFF, 0x0000FFFF, 0x7FFF0000, 0xFFFF0000, 0x7FFF7FFF,
                                      0xFFFF7FFF, 0xFFFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF};
// The pattern's periods in words: records of 4 to 64 bytes (and of 12 and 24) repeat whole.
constexpr uint32_t kPeriods[] = {1, 2, 3, 4, 4, 6, 8, 16};
constexpr uint32_t kMaxPeriod = 16;
// The one record lies in the lower half of memory, so that a list from it can be long.
constexpr uint32_t kOneRecordSpan = kGuestRamBytes / 2;

struct Shape {
  bool on = false;
  uint32_t record = 0;  // the one record every pointer of the state names
  uint32_t period = 1;
  uint32_t words[kMaxPeriod] = {};
};
Shape g_shape;  // of the call being made

uint32_t shaped_word(Rng& r, uint32_t record) {
  const uint64_t x = r.next();
  const uint32_t pick = static_cast<uint32_t>(x % 100);
  const uint32_t hi = static_cast<uint32_t>(x >> 32);
  if (pick < 35) return record;
  if (pick < 75) return kWidthLargest[hi % std::size(kWidthLargest)];
  if (pick < 85) return 0;  // the time of every key
  return hostile_word(r);
}

Shape shape_of(uint64_t seed) {
  Shape s;
  if (seed % kShapedEvery != kShapedRemainder) return s;
  s.on = true;
  Rng r{mix(seed ^ 0x5A9EDull)};
  s.record = kLowMemoryEnd + 16 * static_cast<uint32_t>(r.next() % ((kOneRecordSpan - kLowMemoryEnd) / 16));
  s.period = kPeriods[r.next() % std::size(kPeriods)];
  s.words[0] = s.record;
  for (uint32_t k = 1; k < s.period; ++k) s.words[k] = shaped_word(r, s.record);
  if (r.next() % kTimeZeroEvery == 0) {
    // An even period that divides the record's 16-byte alignment, so that the record's own
    // first word is the pattern's first: 2, 4, 8 or 16 words.
    const uint32_t drawn = s.period;
    s.period = s.period <= 2 ? 2 : s.period <= 4 ? 4 : s.period <= 8 ? 8 : 16;
    for (uint32_t k = std::max(drawn, 2u); k < s.period; ++k) s.words[k] = shaped_word(r, s.record);
    for (uint32_t k = 0; k < s.period; k += 2) s.words[k] = 0;  // every key of 8 or 16 bytes at time 0
    s.words[1] = s.record;
  }
  if (r.next() % kTextEvery == 0) {
    for (uint32_t k = 0; k < s.period; ++k)
      for (uint32_t b = 0; b < 32; b += 8)
        if (((s.words[k] >> b) & 0xFF) == 0) s.words[k] |= 1u << b;
  }
  return s;
}

// A word of the call's state: the shaped seed's words, or hostile ones.
uint32_t state_word(Rng& r) { return g_shape.on ? shaped_word(r, g_shape.record) : hostile_word(r); }

// The word a shaped seed's memory holds at byte offset `at` (of RAM or of the scratchpad).
uint32_t pattern_word(uint32_t at) { return g_shape.words[(at / 4) % g_shape.period]; }

// ---- The hunt's changes to a seed's state --------------------------------------------------
//
// A hunted call starts from a seed's state with a few words changed: bytes of memory or of the
// scratchpad, argument registers, what a callee returns (sweep_function's hunt).
struct HuntPoke {
  uint32_t at;     // RAM's offset, or the scratchpad's address (0x70000000 up)
  uint32_t bytes;  // 1, 2 or 4
  uint32_t value;
};
constexpr int kHuntArgs = 8;  // a0-a3, t0-t3
struct HuntState {
  std::vector<HuntPoke> pokes;  // later ones win
  uint32_t args_set = 0;        // a bit an argument register
  uint32_t args[kHuntArgs] = {};
  std::vector<std::pair<uint64_t, uint32_t>> returns;  // a callee's call number, its v0
};
const HuntState* g_hunt = nullptr;  // of the hunted call being made, or null

// The pokes' bytes that fall in [at, at + n) of the space `base` starts (RAM: 0).
void apply_pokes(uint8_t* host, uint32_t at, size_t n, uint32_t base) {
  if (g_hunt == nullptr) return;
  for (const HuntPoke& p : g_hunt->pokes)
    for (uint32_t b = 0; b < p.bytes; ++b) {
      const uint32_t a = p.at + b;
      if (a >= base + at && a - (base + at) < n) host[a - (base + at)] = static_cast<uint8_t>(p.value >> (8 * b));
    }
}

// What the call being hunted looked at, in the order it met them: each distinct address it
// read before it wrote there (a word it wrote first is no word of its state), with its size and
// the bytes it held (a 16-byte read's first four), and each callee's return (size 0, the call's
// number in place of the address), up to kTraceReads accesses in all (the hook's cost stays
// well inside the judges' allowances: under a millisecond a call).
constexpr uint32_t kTraceReads = 1u << 16;
constexpr uint32_t kTraceSlots = 1u << 17;
struct ReadTrace {
  uint32_t keys[kTraceSlots];  // each address read or written, | 1 << 31; 0 for none
  uint32_t used[kTraceReads];  // the slots of keys filled, to clear them for the next call
  uint32_t slots_used = 0;
  HuntPoke first[kTraceReads];
  uint32_t distinct = 0;
  uint32_t reads = 0;
  void clear() {
    for (uint32_t k = 0; k < slots_used; ++k) keys[used[k]] = 0;
    slots_used = distinct = reads = 0;
  }
};
ReadTrace g_trace_kept;  // 1.3 MB: a static, not on the stack
ReadTrace* g_trace = nullptr;  // while a traced call runs

void note_access(uint32_t a, uint32_t bytes, bool write) {
  stretch_where_chain(a, bytes, write);
  ReadTrace& t = *g_trace;
  if (++t.reads >= kTraceReads) guest_accesses_note_to(stretch_where_hook());  // enough seen: no more cost
  uint32_t at;
  const uint8_t* host;
  if (a < kGuestRamBytes || ((a >> 29) == 4 || (a >> 29) == 5)) {
    at = a < kGuestRamBytes ? a : a & 0x1FFFFFFFu;
    if (at >= kGuestRamBytes) return;
    host = memory_detail::g_ram + at;
  } else if (a - kScratchpadBase < kScratchpadBytes) {
    at = a;
    host = memory_detail::g_scratchpad + (a - kScratchpadBase);
  } else {
    return;
  }
  const uint32_t key = at | 0x80000000u;
  for (uint32_t h = (key * 0x9E3779B1u) >> 15;; h = (h + 1) & (kTraceSlots - 1)) {
    if (t.keys[h] == key) return;
    if (t.keys[h] == 0) {
      t.keys[h] = key;
      t.used[t.slots_used++] = h;  // at most one a traced access: never past kTraceReads
      break;
    }
  }
  if (write || t.distinct >= kTraceReads) return;
  const uint32_t n = bytes < 4 ? bytes : 4;
  uint32_t v = 0;
  std::memcpy(&v, host, n);  // the page fills here if the read is its first touch, as the read would
  t.first[t.distinct++] = {at, n, v};
}

void note_callee_return(uint64_t call, uint32_t v0) {
  ReadTrace* t = g_trace;
  if (t == nullptr || t->distinct >= kTraceReads || call > UINT32_MAX) return;
  t->first[t->distinct++] = {static_cast<uint32_t>(call), 0, v0};
}

// ---- Guest memory, filled a page at a time on first touch ---------------------------------

constexpr size_t kPage = 4096;
constexpr size_t kPages = kGuestRamBytes / kPage + 2;
enum : uint8_t { kUnfilled = 0, kFilledReadOnly = 1, kFilledWritable = 2 };

uint8_t* g_ram_base = nullptr;
uintptr_t g_prot_begin = 0;  // the page-aligned part of RAM that is protected
uintptr_t g_prot_end = 0;
uint8_t g_page_state[kPages];
bool g_guard_armed = false;
bool g_guard_low = true;
uint64_t g_seed = 0;
uint64_t g_calls = 0;
const char* g_current_name = "";
struct sigaction g_old_segv;
struct sigaction g_old_bus;

// Shared with the parent: what the child was doing and what it found.
struct Report {
  volatile uint64_t seed;
  volatile int kind;
  volatile int by_time;  // the finding is the judge of processor time's
  char detail[640];
};
Report* g_report = nullptr;
bool g_in_child = false;
constexpr int kExitFinding = 77;

void fill_seed_bytes(uint8_t* host, uint32_t guest, size_t n);
void fill_bytes(uint8_t* host, uint32_t guest, size_t n) {
  fill_seed_bytes(host, guest, n);
  apply_pokes(host, guest, n, 0);
}
void fill_seed_bytes(uint8_t* host, uint32_t guest, size_t n) {
  if (g_shape.on) {
    for (size_t k = 0; k < n; ++k) {
      const uint32_t at = guest + static_cast<uint32_t>(k);
      host[k] = static_cast<uint8_t>(pattern_word(at) >> (8 * (at % 4)));
    }
    return;
  }
  // Every word comes from its page's generator, so that a partial fill matches a whole one.
  uint32_t a = guest & ~3u;
  while (a < guest + n) {
    const uint32_t page = a / kPage;
    Rng r{mix(g_seed * 0x100000001B3ull ^ (static_cast<uint64_t>(page) << 20) ^ 0x5EED)};
    const uint32_t page_start = page * kPage;
    for (uint32_t w = page_start; w < page_start + kPage; w += 4) {
      const uint32_t v = hostile_word(r);
      if (w < a) continue;
      if (w >= guest + n) return;
      for (int b = 0; b < 4; ++b) {
        const uint32_t at = w + b;
        if (at >= guest && at < guest + n) host[at - guest] = static_cast<uint8_t>(v >> (8 * b));
      }
    }
    a = page_start + kPage;
  }
}

// The head of RAM before the first whole page, and its tail after the last, are filled at
// once (they cannot be protected on their own); the head is checked after the call.
size_t head_bytes() { return g_prot_begin - reinterpret_cast<uintptr_t>(g_ram_base); }
uint8_t g_head_copy[kPage];

void write_text(const char* s) {
  if (write(2, s, strlen(s)) < 0) {}
}

// ---- The budgets of one call ---------------------------------------------------------------

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

// Two timers of the calling thread, each delivering its signal to that thread: one of the
// thread's own processor time, so that neither the machine's load nor another thread of the
// process (a worker the runtime starts, which may spin while it waits) counts against the
// call, and one of the clock, ten times as long, for a call that blocks without computing: it
// comes again each period, and a call is found blocked only when the whole process did next to
// no work in one (kBlockedWorkPercent of the period's processor time), so that a call that
// computes, or waits for its workers, on a loaded machine is judged by its work, never by the
// clock. Timers are not inherited: each process (each child) makes its own.
constexpr int kTimeSignal = SIGPROF, kClockSignal = SIGALRM;
struct CallTimers {
  pid_t pid = 0;
  pid_t tid = 0;
  timer_t time{};
  timer_t clock{};
};
CallTimers g_timers;
int g_time_budget_ms = 0, g_clock_budget_ms = 0;  // of the call being made (0: untimed)
int64_t g_process_ns_at_clock = 0;  // the process's processor time at the clock period's start
int64_t g_waited_ns_at_clock = 0;   // the process's threads' wait for a processor then
uint64_t g_call_budget = kCallBudget;
bool g_call_budget_ends = true;  // false: judged when the call returns

timer_t make_thread_timer(clockid_t clock, int sig, pid_t tid) {
  sigevent ev{};
  ev.sigev_notify = SIGEV_THREAD_ID;
  ev.sigev_signo = sig;
  ev.sigev_notify_thread_id = tid;
  timer_t t{};
  if (timer_create(clock, &ev, &t) != 0) {
    write_text("hostile sweep: a budget timer could not be made\n");
    abort();
  }
  return t;
}

void timers_ready() {
  const pid_t pid = getpid(), tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (g_timers.pid == pid && g_timers.tid == tid) return;
  if (g_timers.pid == pid) {  // made for another thread of this process
    timer_delete(g_timers.time);
    timer_delete(g_timers.clock);
  }
  clockid_t own{};
  if (pthread_getcpuclockid(pthread_self(), &own) != 0) own = CLOCK_THREAD_CPUTIME_ID;
  g_timers.time = make_thread_timer(own, kTimeSignal, tid);
  g_timers.clock = make_thread_timer(CLOCK_MONOTONIC, kClockSignal, tid);
  g_timers.pid = pid;
  g_timers.tid = tid;
}

void arm(timer_t t, int64_t ms, bool again = false) {
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  spec.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000;
  if (again) spec.it_interval = spec.it_value;
  timer_settime(t, 0, &spec, nullptr);
}

int64_t process_time_ns() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The budgets of the call about to be made, or (0) none.
void set_budgets(int time_ms, int clock_ms) {
  g_time_budget_ms = time_ms;
  g_clock_budget_ms = time_ms > 0 ? (clock_ms > 0 ? clock_ms : time_ms * 10) : 0;
  if (time_ms <= 0 && g_timers.pid != getpid()) return;
  timers_ready();
  g_process_ns_at_clock = process_time_ns();
  g_waited_ns_at_clock = process_schedule().waited_ns;
  arm(g_timers.time, time_ms);
  arm(g_timers.clock, g_clock_budget_ms, true);
}

// Stops the budgets of this process's call, if it has any (a sanitizer's report takes its time).
void stop_budgets() {
  if (g_timers.pid != getpid()) return;
  arm(g_timers.time, 0);
  arm(g_timers.clock, 0);
}

int64_t g_call_user_started_ns = 0;  // the calling thread's user time at the call's start

// The calling thread's processor time, in nanoseconds.
int64_t thread_time_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The monotonic clock, in nanoseconds.
int64_t clock_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// SWEEP SLOW lines: the threshold, where they go (the test's own output, also from a child)
// and the call being timed.
int g_report_slow_ms = 0;
int g_slow_fd = 1;
const char* g_current_folder = "";
bool g_hunt_say = std::getenv("GM3_SWEEP_HUNT_SAY") != nullptr;  // SWEEP HUNT lines: each round that went deeper
char g_hunt_said[96] = "";  // said before a hunted call's finding (the hunt's round)
int64_t g_call_started_ns = 0;

// The count judge (a build that counts guest accesses): the share the call opened and the
// accesses made before it.
uint64_t g_share_units = kCallShareUnits;
uint64_t g_accesses_at_start = 0;
uint64_t g_given_at_start = 0;
uint64_t call_accesses() { return guest_access_count() - g_accesses_at_start; }
// The accesses of them through the slow paths, and the clock register reads among those.
uint64_t g_slow_at_start = 0;
uint64_t g_clock_reads_at_start = 0;
uint64_t call_slow_accesses() { return guest_slow_access_count() - g_slow_at_start; }
uint64_t call_clock_reads() { return guest_clock_register_read_count() - g_clock_reads_at_start; }
// What the shares gave the call's takes: a take its share could not give pays for nothing (the
// walk ends there), so a call that spends its share is judged by what it was given.
uint64_t call_units_taken() { return work_share_given_total() - g_given_at_start; }
// What the stand-ins for callees took of them: the callees' work, which no stand-in does, so
// that those units pay for none of the call's own.
uint64_t g_stand_in_units = 0;
uint64_t call_own_units() {
  const uint64_t units = call_units_taken();
  return units > g_stand_in_units ? units - g_stand_in_units : 0;
}
// Whether the call's accesses so far far exceed the units it took.
bool call_uncharged() {
  if constexpr (!kCountGuestAccesses) return false;
  const uint64_t units = call_own_units();
  const uint64_t allowed = kUnchargedFloor + count_judge_allowed(units);  // each below 2^63: no wrap
  return call_accesses() > allowed;
}
[[noreturn]] void report_finding(FindingKind kind, const char* detail);
void report_uncharged() {
  char detail[200];
  snprintf(detail, sizeof(detail), "%llu guest accesses for %llu units taken (more than %llu + %.4g a unit)",
           static_cast<unsigned long long>(call_accesses()), static_cast<unsigned long long>(call_own_units()),
           static_cast<unsigned long long>(kUnchargedFloor), count_judge_accesses_a_unit());
  report_finding(FindingKind::kUncharged, detail);
}
// Whether the call's slow-path accesses so far cost more than the units it took pay for
// (kSlowUnpaidFloorUnits, kSlowUnitsPastTaken).
bool call_slow_unpaid() {
  if constexpr (!kCountGuestAccesses) return false;
  const uint64_t units = call_own_units();
  const uint64_t allowed = units > (UINT64_MAX - kSlowUnpaidFloorUnits) / kSlowUnitsPastTaken
                               ? UINT64_MAX
                               : kSlowUnpaidFloorUnits + units * kSlowUnitsPastTaken;
  return slow_path_units(call_slow_accesses(), call_clock_reads()) > allowed;
}
void report_slow_unpaid() {
  char detail[300];
  snprintf(detail, sizeof(detail),
           "slow-path accesses no unit paid for: %llu slow-path accesses, %llu of them clock register reads, cost "
           "%llu units at %llu an access and %llu more a clock read, for %llu units taken (more than %llu + %llu "
           "times the units taken)",
           static_cast<unsigned long long>(call_slow_accesses()), static_cast<unsigned long long>(call_clock_reads()),
           static_cast<unsigned long long>(slow_path_units(call_slow_accesses(), call_clock_reads())),
           static_cast<unsigned long long>(kSlowAccessUnits), static_cast<unsigned long long>(kClockRegisterReadUnits),
           static_cast<unsigned long long>(call_own_units()), static_cast<unsigned long long>(kSlowUnpaidFloorUnits),
           static_cast<unsigned long long>(kSlowUnitsPastTaken));
  report_finding(FindingKind::kUncharged, detail);
}
// The call's judges by count so far: its accesses, then its slow-path accesses, against the
// units it took.
void judge_call_counts() {
  if (call_uncharged()) report_uncharged();
  if (call_slow_unpaid()) report_slow_unpaid();
}

// The count judge of stretches (runtime/core/work_share.h): a stretch of the call between two
// takes, or one routine's stretches added up, whose accesses far exceed the units taken in
// them is a walk that does not take its cost, found where it runs however much else the call took.
void on_uncharged_stretch(const UnchargedStretch& s) {
  char detail[sizeof(Report::detail)];
  snprintf(detail, sizeof(detail), "%llu guest accesses for %llu units, the GS's counted with them, %s %s (more than %llu + %.4g a unit)%s%s",
           static_cast<unsigned long long>(s.accesses), static_cast<unsigned long long>(s.units),
           s.summed ? "in all the stretches after the takes of" : "in one stretch after the takes of", s.routine,
           static_cast<unsigned long long>(kStretchFloor), count_judge_accesses_a_unit(),
           s.ended_by != nullptr ? ", to a take of " : "", s.ended_by != nullptr ? s.ended_by : "");
  const size_t used = strnlen(detail, sizeof(detail));
  stretch_where_describe(detail + used, sizeof(detail) - used, s.summed);
  report_finding(FindingKind::kUncharged, detail);
}

// The judge of processor time (tests/support/work_time_judge.h): work of any kind that takes
// nothing (host tables, the GS's bookkeeping, the IOP), found by the thread's processor time
// against the units taken around it.
void on_uncharged_time(const UnchargedTime& t) {
  char detail[sizeof(Report::detail)];
  work_time_judge_describe(t, detail, sizeof(detail));
  if (g_report) g_report->by_time = 1;
  report_finding(FindingKind::kUncharged, detail);
}

// The sum of a function's unpaid time over its seeds (kRowUnpaidFloorNs), kept where the
// children of one function's sweep all see it (a finding ends a child; the next goes on).
struct RowUnpaid {
  int64_t past_allowance_ns;
  uint64_t first_seed;
  int64_t most_ns;
  uint64_t most_seed;
  char most_routine[96];
  uint64_t past_access_allowance;
  uint64_t most_accesses;
  uint64_t most_accesses_seed;
};
RowUnpaid* row_unpaid() {
  static RowUnpaid* shared = [] {
    void* p = mmap(nullptr, sizeof(RowUnpaid), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return static_cast<RowUnpaid*>(p == MAP_FAILED ? nullptr : p);
  }();
  return shared;
}
void row_unpaid_afresh(uint64_t first_seed) {
  if (RowUnpaid* r = row_unpaid()) {
    std::memset(static_cast<void*>(r), 0, sizeof(RowUnpaid));
    r->first_seed = first_seed;
  }
}

void report_if_slow() {
  if (g_report_slow_ms <= 0) return;
  const int64_t ms = (thread_time_ns() - g_call_started_ns) / 1000000;
  // The judge's view: the time no unit paid for at the balance's deepest (the harness's own
  // filling of memory excused), so that the floors can be measured from the lines.
  const WorkTimeDeepest deepest = work_time_judge_deepest();
  // A call of many accesses is said too, however quick, so that the count's floors can be
  // measured from the same lines.
  constexpr uint64_t kReportAccesses = 65536;
  if (ms < g_report_slow_ms && deepest.used_ns / 1000000 < g_report_slow_ms && call_accesses() < kReportAccesses) return;
  char line[400];
  snprintf(line, sizeof(line),
           "SWEEP SLOW %s %s seed %llu: %lld ms of processor time, %llu units taken%s, %llu of them by stand-ins; "
           "%lld us unpaid at most, after the takes of %s; %llu guest accesses, %llu through the slow paths\n",
           g_current_folder, g_current_name, static_cast<unsigned long long>(g_seed), static_cast<long long>(ms),
           static_cast<unsigned long long>(call_units_taken()), work_share_spent() ? " (the share spent)" : "",
           static_cast<unsigned long long>(g_stand_in_units),
           static_cast<long long>(deepest.used_ns / 1000), deepest.routine ? deepest.routine : "the share's start",
           static_cast<unsigned long long>(call_accesses()), static_cast<unsigned long long>(call_slow_accesses()));
  if (write(g_slow_fd, line, strlen(line)) < 0) {}
}

[[noreturn]] void report_finding(FindingKind kind, const char* detail) {
  stop_budgets();
  report_if_slow();
  if (g_report) {
    g_report->kind = static_cast<int>(kind);
    snprintf(g_report->detail, sizeof(g_report->detail), "%s%s", g_hunt_said, detail);
  }
  if (g_in_child) {
    sweep_write_reach();
    _exit(kExitFinding);
  }
  char line[900];
  snprintf(line, sizeof(line), "HOSTILE SWEEP FINDING: %s %s seed %llu: %s%s\n", finding_kind_name(kind),
           g_current_name, static_cast<unsigned long long>(g_seed), g_hunt_said, detail);
  write_text(line);
  abort();
}

void chain(const struct sigaction& old, int sig, siginfo_t* info, void* uc) {
  if (old.sa_flags & SA_SIGINFO) {
    if (old.sa_sigaction) return old.sa_sigaction(sig, info, uc);
  } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    return old.sa_handler(sig);
  }
  signal(sig, SIG_DFL);  // the fault happens again and ends the process
}

// The processor time a page's first touch costs the harness besides its fill: the fault, the
// signal's delivery and return and the handler's own calls, which the handler cannot time
// itself. Measured as the judge's calibration is, again each kWorkTimeCalibrationAgeNs at a
// seed's start (calibrate_fault_overhead_if_old), since a loaded machine makes the kernel's part
// of a fault dearer as it does the walks, and excused with each fill, so that the judge of
// processor time sees the call's work, not the making of its memory.
int64_t g_fault_overhead_ns = 0;
int64_t g_fault_overhead_at_ns = 0;  // the clock's time it was measured at
int64_t g_fill_ns = 0;  // the last fill's own time, as the handler timed it

void on_fault(int sig, siginfo_t* info, void* uc) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(info->si_addr);
  if (g_guard_armed && a >= g_prot_begin && a < g_prot_end) {
    const size_t page = (a - g_prot_begin) / kPage;
    uint8_t* host = reinterpret_cast<uint8_t*>(g_prot_begin + page * kPage);
    const uint32_t guest = static_cast<uint32_t>(host - g_ram_base);
    if (g_page_state[page] == kUnfilled) {
      const int64_t filling_from = thread_time_ns();  // the harness's own work, not the call's
      mprotect(host, kPage, PROT_READ | PROT_WRITE);
      fill_bytes(host, guest, kPage);
      if (g_guard_low && guest < kLowMemoryEnd) {
        mprotect(host, kPage, PROT_READ);
        g_page_state[page] = kFilledReadOnly;
      } else {
        g_page_state[page] = kFilledWritable;
      }
      g_fill_ns = thread_time_ns() - filling_from;
      work_time_judge_excuse(g_fill_ns + g_fault_overhead_ns);
      return;
    }
    if (g_page_state[page] == kFilledReadOnly) {
      const uint32_t at = static_cast<uint32_t>(a - reinterpret_cast<uintptr_t>(g_ram_base));
      if (at >= kLowMemoryEnd) {  // the page that holds the end of low memory, above it
        mprotect(host, kPage, PROT_READ | PROT_WRITE);
        g_page_state[page] = kFilledWritable;
        work_time_judge_excuse(g_fault_overhead_ns);
        return;
      }
      char detail[64];
      snprintf(detail, sizeof(detail), "write at guest %08X", at);
      report_finding(FindingKind::kLowWrite, detail);
    }
  }
  chain(sig == SIGBUS ? g_old_bus : g_old_segv, sig, info, uc);
}

// The handlers the budgets' signals had before the sweep's: a signal that no budget timer
// sent (a profiler's sample in the same process, another program's kill) goes to them.
struct sigaction g_budget_old_time, g_budget_old_clock;

void on_budget(int sig, siginfo_t* info, void* uc) {
  if (info == nullptr || info->si_code != SI_TIMER) {
    const struct sigaction& old = sig == kClockSignal ? g_budget_old_clock : g_budget_old_time;
    if (old.sa_flags & SA_SIGINFO) {
      if (old.sa_sigaction) old.sa_sigaction(sig, info, uc);
    } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
      old.sa_handler(sig);
    }
    return;
  }
  char detail[160];
  if (sig == kClockSignal) {
    const int64_t now = process_time_ns(), worked = now - g_process_ns_at_clock;
    const ProcessSchedule threads = process_schedule("/proc/self/task", syscall(SYS_gettid));
    const int64_t waited = std::max<int64_t>(0, threads.waited_ns - g_waited_ns_at_clock);
    g_process_ns_at_clock = now;
    g_waited_ns_at_clock = threads.waited_ns;
    // It works, or it could have run all the period and waited for a processor (a machine loaded
    // many times over gives it a few percent of one), or another of its threads can run now (a
    // worker the machine starves): judged by its work. (A call that sleeps waits too after each
    // wake on such a machine, but it is asleep a part of the period.)
    if (threads.runnable > 0 || !period_blocked(worked, waited, int64_t{g_clock_budget_ms} * 1000000)) return;
    snprintf(detail, sizeof(detail), "blocked: %lld ms of the process's processor time in %d ms of the clock",
             static_cast<long long>(worked / 1000000), g_clock_budget_ms);
  } else {
    if (const int64_t left = budget_ms_left_in_user_time(g_call_user_started_ns, int64_t{g_time_budget_ms} * 1000000)) {
      arm(g_timers.time, left);
      return;
    }
    snprintf(detail, sizeof(detail), "no return within %d ms of the calling thread's processor time", g_time_budget_ms);
  }
  // The count as stored so far (a loop that calls nothing may hold it in a register): where it
  // already says why, the finding is the uncharged walk.
  judge_call_counts();
  report_finding(FindingKind::kHang, detail);
}

// The budget signals end the call, in a child or in the test process (NOFORK, which puts the
// process's own handlers back after the sweep).
struct BudgetHandlers {
  struct sigaction time, clock;
};
BudgetHandlers budget_handlers_install() {
  struct sigaction sa{};
  sa.sa_sigaction = &on_budget;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  BudgetHandlers old{};
  sigaction(kTimeSignal, &sa, &old.time);
  sigaction(kClockSignal, &sa, &old.clock);
  if (old.time.sa_sigaction != &on_budget) g_budget_old_time = old.time;  // not ours again
  if (old.clock.sa_sigaction != &on_budget) g_budget_old_clock = old.clock;
  return old;
}
void budget_handlers_restore(const BudgetHandlers& old) {
  sigaction(kTimeSignal, &old.time, nullptr);
  sigaction(kClockSignal, &old.clock, nullptr);
}

// The runtime's clean end after a message it said (end_with_error: the executable lacks what
// the game needs) stops the program as FATAL does: the same kind of finding, not a crash.
void on_error_end_of_call() {
  if (g_guard_armed) report_finding(FindingKind::kFatal, "the program ended with an error");
}

void calibrate_fault_overhead();
void calibrate_fault_overhead_if_old();

bool g_guard_installed = false;
void guard_install() {
  if (g_guard_installed) return;  // once a process (a child has its parent's)
  g_guard_installed = true;
  on_error_end(&on_error_end_of_call);
  g_ram_base = memory_detail::g_ram;
  const uintptr_t base = reinterpret_cast<uintptr_t>(g_ram_base);
  g_prot_begin = (base + kPage - 1) & ~(kPage - 1);
  g_prot_end = (base + kGuestRamBytes) & ~(kPage - 1);
  static uint8_t alt_stack[1 << 16];
  stack_t ss{};
  ss.ss_sp = alt_stack;
  ss.ss_size = sizeof(alt_stack);
  sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_sigaction = &on_fault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSEGV, &sa, &g_old_segv);
  sigaction(SIGBUS, &sa, &g_old_bus);
  calibrate_fault_overhead();
}

// Every page unfilled again, for the next call's seed.
void guard_reset() {
  mprotect(reinterpret_cast<void*>(g_prot_begin), g_prot_end - g_prot_begin, PROT_NONE);
  std::memset(g_page_state, 0, sizeof(g_page_state));
}

// The fault's own cost (g_fault_overhead_ns): the last pages of memory touched one at a time,
// the time of each touch less the fill the handler timed; the median is kept, so that a touch a
// moment of the machine slowed excuses no more than a fault costs now.
void calibrate_fault_overhead() {
  constexpr int kTouches = 64;
  const bool armed = g_guard_armed;
  guard_reset();
  g_guard_armed = true;
  int64_t cost[kTouches];
  for (int k = 0; k < kTouches; ++k) {
    volatile const uint8_t* host = reinterpret_cast<const uint8_t*>(g_prot_end - (k + 1) * kPage);
    g_fill_ns = 0;
    const int64_t from = thread_time_ns();
    (void)*host;
    cost[k] = std::max<int64_t>(0, thread_time_ns() - from - g_fill_ns);
  }
  g_guard_armed = armed;
  guard_reset();
  std::sort(cost, cost + kTouches);
  g_fault_overhead_ns = cost[kTouches / 2];
  g_fault_overhead_at_ns = clock_ns();
}

void calibrate_fault_overhead_if_old() {
  if (g_guard_installed && clock_ns() - g_fault_overhead_at_ns > kWorkTimeCalibrationAgeNs) calibrate_fault_overhead();
}

void guard_release() {
  g_guard_armed = false;
  if (g_prot_end > g_prot_begin)
    mprotect(reinterpret_cast<void*>(g_prot_begin), g_prot_end - g_prot_begin, PROT_READ | PROT_WRITE);
}

// ---- The doubles ---------------------------------------------------------------------------

// A stand-in stands for a callee's work as well as its results: each call takes what a call of
// a stand-in costs (the seam's look-up of the double, the count's budget and take, the state
// words) from the call's work share, so that a walk that calls a callee a step ends, once its share is spent, near where it
// would end over the game's own callees. Those units pay for the stand-in's own work alone: a
// walk that takes nothing itself is judged by its own work, however many callees it calls (the
// take is unseen by the count's stretches, so the caller's stretch runs on through its calls).
// Measured by bench/sweep_stand_in_bench.cpp on the optimised build beside a load of 85-120 on
// 15 cores: 40-42 ns a call hot, 156-262 ns one callee's in a walk over scattered memory, 170-350
// ns every swept function's once after the caches are emptied. The units are also the processor
// time excused, so more would excuse more of the walk around each call and less would charge a
// walk whose callees are cold for their misses: 100 lies between.
constexpr uint64_t kStandInUnits = 100;
// The measuring build counts each call of a stand-in as the least work a callee does (the seam,
// its entry and return, the few words it reads; a call of the game's costs 5 ns and more): as many
// accesses as 32 bytes a host copy moves, 4 accesses, half a unit's worth for the judges. So a
// walk whose every step is a callee's call is seen by the count however little of its own it
// reads.
constexpr uint64_t kStandInCallBytes = 32;

// The call budget counts the calls a call makes once its share is spent (the stand-in's take
// refused, or nothing left for the next): a walk that takes its cost, or calls callees that
// take theirs, ends soon after, however many callees it called before; one that goes on is past
// the budget kCallBudget calls later.
uint64_t g_calls_past_share = 0;
bool calls_past_budget() { return g_calls_past_share > g_call_budget; }

void count_call() {
  ++g_calls;
  count_host_bytes(kStandInCallBytes);
  const uint64_t before = call_units_taken();
  const bool given = work_take_unseen(kStandInUnits, "a stand-in callee");
  const uint64_t took = call_units_taken() - before;
  g_stand_in_units += took;
  work_time_judge_excuse_taken(took, static_cast<int64_t>(kStandInUnits));
  if (!given || work_share_left() == 0) {
    ++g_calls_past_share;
    if (calls_past_budget() && g_call_budget_ends) report_finding(FindingKind::kCallBudget, "more calls than the budget past the share's end");
  }
  judge_call_counts();  // found at the walk's next call, before it costs its second
}

void hostile_callee(Ctx* ctx) {
  count_call();
  Rng r{mix(g_seed ^ (g_calls * 0xD1B54A32D192ED03ull))};
  uint32_t v0 = state_word(r);
  if (g_hunt != nullptr)
    for (const auto& [call, value] : g_hunt->returns)
      if (call == g_calls) v0 = value;
  note_callee_return(g_calls, v0);
  ctx->set_v0_64(static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v0))));
  ctx->set_r64(kV1, static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(state_word(r)))));
  ctx->fpr[0] = state_word(r);
}

// Thrown by the kernel's idle hook: the call waits on something no guest thread will give
// (a semaphore, a sleep, a wake-up), or it ended its own thread through the thread's return
// address. The console would idle there for ever, so that is where the call ends; the catch
// in call_once gives the harness a fresh kernel for the next call.
struct CallEndedIdle {};

void idle_ends_the_call() {
  if (g_guard_armed) throw CallEndedIdle{};
}

// The waits on the IOP that the runtime ends at once run with a double that ends them as the
// runtime does, so that the function around the wait is judged: a bind binds the client (its
// server id and server word set, as the runtime's replacement sets them) when the client is a
// record of the game's memory, and fails, writing nothing, when it is not.
constexpr uint32_t kRpcClientBytes = 40, kRpcClientServerId = 16, kRpcClientServerWord = 36;
void binds_at_once(Ctx* ctx) {
  count_call();
  const uint32_t client = ctx->a0();
  if (!game_record_present(client, kRpcClientBytes)) {
    ctx->set_v0_64(static_cast<uint64_t>(-1));
    return;
  }
  mem_write32(client + kRpcClientServerId, ctx->a1());
  mem_write32(client + kRpcClientServerWord, 4096);
  ctx->set_v0_64(0);
}

// The movie decoder thread's switch to the playback's main thread: on the console the main
// thread runs its pass meanwhile and the display's vertical blanks go on, so a wait that the
// decoder thread bounds by blanks, yielding at each poll, ends after that many polls. The
// sweep's clock, which only moves a few microseconds a read, is taken to the next blank and
// the blank is ticked.
uint64_t g_clock_us = 1000000;
void lets_a_blank_pass(Ctx* ctx) {
  hostile_callee(ctx);
  g_clock_us = std::max(g_clock_us, next_vsync_due_us());
  vsync_tick();
}

const GuestFunction* unknown_address(uint32_t addr) {
  static GuestFunction row{0, &hostile_callee, "unknown address"};
  row.guest_addr = addr;
  return &row;
}

uint64_t test_clock_read() { return g_clock_us += 16; }
void test_clock_sleep(uint32_t us) { g_clock_us += us; }

// The executable's symbols as the game's code looks them up: every data symbol the code names
// a 4 KB area of its own (hostile like the rest of RAM), every function known only by name an
// address of its own outside RAM (a call there reaches its double).
constexpr uint32_t kSymbolAreas = 0x01C00000;
constexpr uint32_t kLocalEntries = 0x0F000000;
void install_symbols() {
  std::vector<GuestSymbol> table;
  uint32_t at = kSymbolAreas;
  for (const SweepDataName& d : sweep_data_names()) {
    table.push_back({at, d.size, 0, d.name});
    at += d.size;
  }
  uint32_t entry = kLocalEntries;
  for (const GuestLocal& l : build_time_local_functions()) {
    table.push_back({entry, 16, 1, l.name});
    entry += 16;
  }
  install_guest_tables(std::move(table));
}

// How much the graphics chain has done since start-up: VIF commands, micro-program steps and
// GIF tags.
struct GraphicsWork {
  uint64_t vif_commands = 0, vu_pairs = 0, gif_tags = 0;
};
GraphicsWork graphics_work() {
  GraphicsWork w;
  for (int unit = 0; unit < 2; ++unit) {
    for (uint32_t cmd = 0; cmd < 0x80; ++cmd) w.vif_commands += vif_command_count(unit, cmd);
    w.vu_pairs += vu_pairs_executed(unit);
  }
  w.gif_tags = gif_tag_count();
  return w;
}

// The graphics chain as at start-up: the interfaces, the vector units, the GIF's paths and
// the GS.
void reset_graphics_chain() {
  vif_reset_for_tests();
  vu_state_init();
  gif_reset_paths_for_tests();
  gs_reset_for_tests();
}

bool g_prepared = false;
bool g_doubles_on = false;
alignas(16) Ctx g_ctx;
// The memory cards' folder while the sweep runs: the card functions make folders and files
// named from hostile data, and none of them is left behind.
std::unique_ptr<TempDir> g_card_root;

// The hardware registers as the sweep starts with them: the EE's (0x10000000-0x1000FFFF, the
// interrupt controller's) and the GS's privileged ones (0x12000000-0x12001FFF). A call that
// leaves a command busy there (IPU_CMD, a DMA channel's CHCR) or sets a display (PMODE,
// DISPLAY) would make a later call wait on it or present it every frame, so each call starts
// from these again.
constexpr uint32_t kEeRegFirst = 0x10000000, kEeRegWords = 0x10000 / 4;
constexpr uint32_t kGsPrivFirst = 0x12000000, kGsPrivWords = 0x2000 / 8;
struct Registers {
  uint32_t ee[kEeRegWords];
  uint32_t intc_stat, intc_mask;
  uint64_t gs_priv[kGsPrivWords];
};
Registers g_registers_start;
void registers_keep() {
  Registers& r = g_registers_start;
  for (uint32_t i = 0; i < kEeRegWords; ++i) r.ee[i] = ee_register(kEeRegFirst + 4 * i);
  r.intc_stat = intc_stat();
  r.intc_mask = intc_mask();
  for (uint32_t i = 0; i < kGsPrivWords; ++i) r.gs_priv[i] = gs_priv_read64(kGsPrivFirst + 8 * i);
}
void registers_put_back() {
  const Registers& r = g_registers_start;
  for (uint32_t i = 0; i < kEeRegWords; ++i) ee_register(kEeRegFirst + 4 * i) = r.ee[i];
  intc_stat() = r.intc_stat;
  intc_mask() = r.intc_mask;
  for (uint32_t i = 0; i < kGsPrivWords; ++i) gs_priv_write64(kGsPrivFirst + 8 * i, r.gs_priv[i]);
}

void install_doubles() {
  g_doubles_on = true;
  for (const SweepRow& r : sweep_rows()) install_game_double(r.fn, &hostile_callee);
  install_game_double(&game::sceSifBindRpc, &binds_at_once);
  install_game_double(&game::AA_switchThread, &lets_a_blank_pass);
  register_call_fallback(&unknown_address);
}

// Once, in the process that forks the children (they inherit it): a quiet log, fresh memory,
// a test clock whose sleeps take no time, fresh kernel tables with the caller as thread 1, a
// card root of its own, the symbols and the doubles.
void prepare() {
  if (g_prepared) return;
  g_prepared = true;
  log_set_file_for_tests("/dev/null");
  guest_memory_init();
  registers_keep();
  host_time_set_source_for_tests(&test_clock_read);
  host_sleep_set_for_tests(&test_clock_sleep);
  kernel_tables_init();
  g_ctx.clear();
  g_ctx.thread_id = 1;
  init_main_thread(&g_ctx);
  kernel_set_idle_hook_for_tests(&idle_ends_the_call);
  g_card_root = std::make_unique<TempDir>();
  memcard_reset_for_tests();
  memcard_set_root_for_tests(g_card_root->str());
  // Hostile micro memory holds no program that ends: a micro call runs to the VU's pair
  // limit, which at its full size takes seconds a call under the sanitizers.
  vu_set_pair_limit_for_tests(2000);
  reset_graphics_chain();
  install_symbols();
  // The count judges' allowance, from the walks as this tree charges them, measured before the
  // first call (and before the doubles stand in for the callees of the calibrating walks).
  count_judge_calibrate_once();
  if (!g_doubles_on) install_doubles();
}

// The process's own clock, kernel tables, function table, memory and log again.
void restore() {
  g_prepared = false;
  kernel_set_idle_hook_for_tests(nullptr);
  vu_set_pair_limit_for_tests(0);
  host_time_set_source_for_tests(nullptr);
  host_sleep_set_for_tests(nullptr);
  kernel_tables_init();
  install_guest_tables({});
  guest_memory_init();
  memcard_reset_for_tests();
  memcard_set_root_for_tests("memcard");
  g_card_root.reset();
  log_set_file_for_tests("gm3_log.txt");
}

constexpr uint32_t kStackTop = 0x01F00000;

void fill_ctx(Ctx* c, uint64_t seed) {
  const uint32_t thread = c->thread_id;
  c->clear();
  c->thread_id = thread;
  Rng r{mix(seed ^ 0xC0FFEE)};
  for (int n = 1; n < 32; ++n) {
    for (int w = 0; w < 4; ++w) c->gpr[n].uw[w] = state_word(r);
    if (r.next() % 4 != 0) c->gpr[n].sd[0] = static_cast<int32_t>(c->gpr[n].uw[0]);  // as the R5900 keeps words
  }
  c->set_sp(kStackTop - 16 * static_cast<uint32_t>(r.next() % 64));
  c->set_gp(0x0193F5F0);
  c->set_ra(kGuestEntryPoint);
  c->hi = static_cast<int32_t>(state_word(r));
  c->lo = static_cast<int32_t>(state_word(r));
  c->hi1 = static_cast<int32_t>(state_word(r));
  c->lo1 = static_cast<int32_t>(state_word(r));
  c->sa = state_word(r) & 0xF;
  for (uint32_t& f : c->fpr) f = state_word(r);
  c->fpu_acc = state_word(r);
  c->fcr31 = (r.next() & 1) ? 0x00800000u : 0;
  for (int n = 1; n < 32; ++n)
    for (uint32_t& u : c->vf[n].u) u = state_word(r);
  for (int n = 1; n < 16; ++n) c->vi[n] = state_word(r) & 0xFFFF;
  for (uint32_t& u : c->vu_acc.u) u = state_word(r);
  c->q = bits_float(state_word(r));
  c->i = bits_float(state_word(r));
  c->p = bits_float(state_word(r));
  c->r = state_word(r);
}

// The part of the row judge's floor by count this sweep's seeds are judged against
// (options.row_floor_divisor; the floor of time, which holds the noise of a loaded machine, stays
// whole).
uint64_t g_row_floor_divisor = 1;

// The call's accesses past the allowance added to its function's sum, judged.
void judge_row_accesses(uint64_t seed) {
  RowUnpaid* r = row_unpaid();
  if (r == nullptr || !kCountGuestAccesses) return;
  const uint64_t units = call_own_units();
  const uint64_t allowed = kCallAccessAllowance + count_judge_allowed(units);  // each below 2^63: no wrap
  const uint64_t accesses = call_accesses();
  if (accesses <= allowed) return;
  r->past_access_allowance += accesses - allowed;
  if (accesses - allowed > r->most_accesses) {
    r->most_accesses = accesses - allowed;
    r->most_accesses_seed = seed;
  }
  const uint64_t floor = kRowAccessFloor / g_row_floor_divisor;
  if (r->past_access_allowance <= floor) return;
  char detail[sizeof(Report::detail)];
  snprintf(detail, sizeof(detail),
           "%llu guest accesses past %llu a call and %.4g a unit taken, summed over the calls of seeds %llu-%llu "
           "(more than %llu); the most, %llu, at seed %llu",
           static_cast<unsigned long long>(r->past_access_allowance), static_cast<unsigned long long>(kCallAccessAllowance),
           count_judge_accesses_a_unit(), static_cast<unsigned long long>(r->first_seed),
           static_cast<unsigned long long>(seed), static_cast<unsigned long long>(floor),
           static_cast<unsigned long long>(r->most_accesses), static_cast<unsigned long long>(r->most_accesses_seed));
  row_unpaid_afresh(seed + 1);  // the seeds after it are summed afresh
  if (g_report) g_report->by_time = 1;
  report_finding(FindingKind::kUncharged, detail);
}

// The call's unpaid time past the allowance added to its function's sum, judged.
void judge_row_unpaid(uint64_t seed) {
  judge_row_accesses(seed);
  RowUnpaid* r = row_unpaid();
  const WorkTimeDeepest deepest = work_time_judge_deepest();
  if (r == nullptr || !work_time_judge_available() || stretch_where_on()) return;
  const WorkTimeCalibration cal = work_time_judge_calibration();
  const int64_t call_allowance_ns = cal.ns_for(kCallUnpaidAllowanceUnits), row_floor_ns = cal.ns_for(kRowUnpaidFloorUnits);
  if (deepest.used_ns <= call_allowance_ns) return;
  r->past_allowance_ns += deepest.used_ns - call_allowance_ns;
  if (deepest.used_ns > r->most_ns) {
    r->most_ns = deepest.used_ns;
    r->most_seed = seed;
    snprintf(r->most_routine, sizeof(r->most_routine), "%s", deepest.routine ? deepest.routine : "the share's start");
  }
  if (r->past_allowance_ns <= row_floor_ns) return;
  char detail[sizeof(Report::detail)];
  snprintf(detail, sizeof(detail),
           "%lld ms of processor time that no unit paid for past %lld ms a call, summed over the calls of seeds "
           "%llu-%llu (more than %lld ms); the most, %lld ms, at seed %llu after the takes of %s",
           static_cast<long long>(r->past_allowance_ns / 1000000), static_cast<long long>(call_allowance_ns / 1000000),
           static_cast<unsigned long long>(r->first_seed), static_cast<unsigned long long>(seed),
           static_cast<long long>(row_floor_ns / 1000000), static_cast<long long>(r->most_ns / 1000000),
           static_cast<unsigned long long>(r->most_seed), r->most_routine);
  row_unpaid_afresh(seed + 1);  // the seeds after it are summed afresh
  if (g_report) g_report->by_time = 1;
  report_finding(FindingKind::kUncharged, detail);
}

// One call of row's function over seed's state.
void call_once(const SweepRow& row, uint64_t seed, const uint8_t* extra, size_t extra_bytes, bool guard_low,
               int time_budget_ms, double time_budget_margin, int clock_budget_ms) {
  const bool timed = time_budget_ms != 0;
  g_current_name = row.name.c_str();
  g_current_folder = row.folder.c_str();
  g_seed = seed;
  g_shape = shape_of(seed);
  g_calls = 0;
  g_calls_past_share = 0;
  g_stand_in_units = 0;
  g_guard_low = guard_low;
  if (g_report) g_report->seed = seed;
  // Fresh kernel tables with the caller as thread 1, the hardware registers of the start and
  // no movie decoder: a call meets no thread, handler, semaphore, alarm, busy command, display
  // or decoder input that an earlier call left, so that its seed alone reproduces it.
  kernel_tables_init();
  g_ctx.thread_id = 1;
  init_main_thread(&g_ctx);
  registers_put_back();
  hle_reset_mpeg_for_tests();
  calibrate_fault_overhead_if_old();
  // The judge's calibration, when it is old, measured now, before the seed's state is laid: its
  // walks run the C library's copies over guest memory (the last call's, open to them), which the
  // seed's pages then replace, so that no call's state depends on whether it ran.
  if (timed && !stretch_where_on()) {
    guard_release();
    work_time_judge_calibration_afresh_if_old();
  }
  guard_reset();
  const size_t head = head_bytes();
  fill_bytes(g_ram_base, 0, head);
  std::memcpy(g_head_copy, g_ram_base, head);
  const uint32_t tail = static_cast<uint32_t>(g_prot_end - reinterpret_cast<uintptr_t>(g_ram_base));
  fill_bytes(g_ram_base + tail, tail, kGuestRamBytes + kGuestBufferSlack - tail);
  Rng sr{mix(seed ^ 0x5C7A7C4)};
  for (size_t i = 0; i < kScratchpadBytes; i += 4) {
    const uint32_t v = g_shape.on ? pattern_word(static_cast<uint32_t>(i)) : hostile_word(sr);
    std::memcpy(memory_detail::g_scratchpad + i, &v, 4);
  }
  apply_pokes(memory_detail::g_scratchpad, 0, kScratchpadBytes, kScratchpadBase);
  fill_ctx(&g_ctx, seed);
  // Extra words: the argument registers a0-a3, t0-t3, then f12-f19.
  static constexpr int kArgRegs[8] = {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3};
  for (size_t k = 0; extra && k < 16 && 4 * k + 4 <= extra_bytes; ++k) {
    uint32_t w;
    std::memcpy(&w, extra + 4 * k, 4);
    if (k < 8) g_ctx.set_r32(kArgRegs[k], w);
    else g_ctx.fpr[12 + (k - 8)] = w;
  }
  for (int k = 0; g_hunt != nullptr && k < kHuntArgs; ++k)
    if (g_hunt->args_set & (1u << k)) g_ctx.set_r32(kArgRegs[k], g_hunt->args[k]);
  g_ctx.gpr[0] = Reg128{};
  const GraphicsWork work_before = graphics_work();
  // A call stands for one frame: the walks it makes take from a share of their own.
  work_share_open(g_share_units);
  g_accesses_at_start = guest_access_count();
  g_slow_at_start = guest_slow_access_count();
  g_clock_reads_at_start = guest_clock_register_read_count();
  g_given_at_start = work_share_given_total();
  if (sweep_counts_accesses()) work_share_set_stretch_judge(&on_uncharged_stretch);
  if (sweep_counts_accesses()) stretch_where_start();
  g_guard_armed = true;
  // The budget of this call's share, from that calibration where it is not fixed.
  if (timed) time_budget_ms = sweep_time_budget_ms(time_budget_ms, time_budget_margin, g_share_units);
  g_call_started_ns = thread_time_ns();
  g_call_user_started_ns = thread_user_ns();
  if (timed) set_budgets(time_budget_ms, clock_budget_ms);
  // The where switch's hook on each access slows the work a unit stands for: the processor time
  // is not judged then.
  if (timed && !stretch_where_on()) work_time_judge_start(&on_uncharged_time);
  try {
    row.fn(&g_ctx);
  } catch (const CallEndedIdle&) {
    kernel_tables_init();
    g_ctx.thread_id = 1;
    init_main_thread(&g_ctx);
  }
  // What the call left in the graphics chain is no part of the next seed's state: the GIF's
  // paths expect a tag again (the kicks still waiting go to the GS first, in this call's
  // budget) and the interfaces' unfinished commands are dropped; after a call that ran a VIF
  // command or a micro program the vector units, and after one that sent a GIF tag the GS,
  // are as at start-up.
  gif_reset_paths_for_tests();
  // The call's last stretch judged, with the call's work (the kicks just sent) in it: its time
  // first, while the routine whose takes that work followed is still the stretch's.
  work_time_judge_now();
  work_time_judge_stop();
  work_share_stretch_restart();
  stretch_where_stop();
  work_share_set_stretch_judge(nullptr);
  if (timed) set_budgets(0, 0);
  vif_reset_for_tests();
  const GraphicsWork work = graphics_work();
  if (work.vif_commands != work_before.vif_commands || work.vu_pairs != work_before.vu_pairs) vu_state_init();
  if (work.gif_tags != work_before.gif_tags) gs_reset_for_tests();
  g_guard_armed = false;
  if (guard_low && std::memcmp(g_head_copy, g_ram_base, head) != 0) {
    size_t at = 0;
    while (g_head_copy[at] == g_ram_base[at]) ++at;
    char detail[64];
    snprintf(detail, sizeof(detail), "write at guest %08X", static_cast<uint32_t>(at));
    report_finding(FindingKind::kLowWrite, detail);
  }
  judge_call_counts();
  if (timed) judge_row_unpaid(seed);
  if (calls_past_budget()) {  // a call the budget did not end: it returned
    char detail[192];
    snprintf(detail, sizeof(detail),
             "more calls than the budget past the share's end: %llu calls, %llu past it, returned after %lld ms of "
             "processor time",
             static_cast<unsigned long long>(g_calls), static_cast<unsigned long long>(g_calls_past_share),
             static_cast<long long>((thread_time_ns() - g_call_started_ns) / 1000000));
    report_finding(FindingKind::kCallBudget, detail);
  }
  report_if_slow();
}

// ---- The hunt -----------------------------------------------------------------------------
//
// Random words seldom pass a chain of checks (a record in use, its bank below its table's size,
// its table present), so the walks behind one are reached at no seed. In a build that counts
// guest accesses each function is hunted after its seeds: its calls start from the state of its
// deepest seed, and each round changes one or two of what the best call so
// far looked at (a word it read of memory or of the scratchpad, an argument register, what a
// callee returned) to a word that passes checks (0, 1, a small count, a width's largest value,
// -1, a pointer into the game's memory or to a word the call read, the word once more or less,
// a flag bit turned), keeping the change when the call went at least as deep: the routines whose
// takes it reached, then what it looked at (the distinct guest addresses it read and the
// callees' returns it met), then its accesses. Only counts
// lead it, so a hunt takes the same path on any machine and at any load; every round's call
// is judged as a seed's call is. A hunted call has a small share (kHuntShareDivisor-th of the
// call's): deeper is what it looks for, and a walk that takes runs to that share's end at most.

constexpr uint64_t kHuntShareDivisor = 64;
#ifdef GM3_COUNT_GUEST_ACCESSES
constexpr int kDefaultHuntRounds = 128;
#else
constexpr int kDefaultHuntRounds = 0;  // no counts to lead it
#endif

struct HuntScore {
  uint64_t routines = 0, distinct = 0, accesses = 0;
  bool at_least(const HuntScore& o) const {
    if (routines != o.routines) return routines > o.routines;
    if (distinct != o.distinct) return distinct > o.distinct;
    return accesses >= o.accesses;
  }
};

// The routines' runs of takes so far, to count those a call reached.
struct RoutineRuns {
  std::vector<std::pair<const char*, uint64_t>> runs;
};
RoutineRuns routine_runs() {
  RoutineRuns r;
  work_share_each_routine_taken(
      [](const char* routine, uint64_t runs, uint64_t, void* arg) {
        static_cast<RoutineRuns*>(arg)->runs.emplace_back(routine, runs);
      },
      &r);
  return r;
}
uint64_t routines_reached(const RoutineRuns& before, const RoutineRuns& after) {
  uint64_t n = 0;
  for (const auto& [routine, runs] : after.runs) {
    if (std::strcmp(routine, "a stand-in callee") == 0 || std::strcmp(routine, "the share's start") == 0) continue;
    uint64_t was = 0;
    for (const auto& [r, k] : before.runs)
      if (r == routine) was = k;
    if (runs > was) ++n;
  }
  return n;
}

// One traced call: its score; what it looked at in g_trace_kept. A hunted call (with `state`)
// has the hunt's small share; a seed's call (no state) its own.
HuntScore traced_call(const SweepRow& row, uint64_t seed, const HuntState* state, const SweepOptions& options) {
  const RoutineRuns before = routine_runs();
  g_trace_kept.clear();
  g_trace = &g_trace_kept;
  g_hunt = state;
  const uint64_t accesses_before = guest_access_count();
  const uint64_t share = g_share_units;
  if (state != nullptr) g_share_units = std::max<uint64_t>(1, share / kHuntShareDivisor);
  guest_accesses_note_to(&note_access);
  call_once(row, seed, options.extra, options.extra_bytes, options.guard_low_memory, options.time_budget_ms,
            options.time_budget_margin, options.clock_budget_ms);
  guest_accesses_note_to(nullptr);
  g_share_units = share;
  g_hunt = nullptr;
  g_trace = nullptr;
  HuntScore score;
  score.routines = routines_reached(before, routine_runs());
  score.distinct = g_trace_kept.distinct;
  score.accesses = guest_access_count() - accesses_before;
  return score;
}

// The deepest of a function's seeds' calls, where its hunt starts: shared with the children
// that run the seeds.
struct HuntStart {
  bool any;
  uint64_t seed;
  HuntScore score;
};
HuntStart* hunt_start() {
  static HuntStart* shared = static_cast<HuntStart*>(
      mmap(nullptr, sizeof(HuntStart), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  return shared;
}
// A seed's call, traced when a hunt follows the seeds, its depth kept where it is the deepest.
void seed_call(const SweepRow& row, uint64_t seed, const SweepOptions& options) {
  if (options.hunt_rounds <= 0) {
    call_once(row, seed, options.extra, options.extra_bytes, options.guard_low_memory, options.time_budget_ms,
              options.time_budget_margin, options.clock_budget_ms);
    return;
  }
  const HuntScore s = traced_call(row, seed, nullptr, options);
  HuntStart& h = *hunt_start();
  if (!h.any || !h.score.at_least(s)) h = {true, seed, s};
}

// A word that passes checks, most often what checks compare with: 0, 1, a small count, the word
// once more or less; then a width's largest, a flag bit turned, -1, a hostile word and, for a
// whole word, pointers into the game's memory and to a word the call read.
uint32_t hunt_value(Rng& r, uint32_t was, uint32_t bytes, const ReadTrace& t) {
  const uint32_t pick = r.below(bytes == 4 ? 100 : 81);  // a byte or a half holds no pointer
  if (pick < 16) return 0;
  if (pick < 34) return 1;
  if (pick < 46) return 2 + r.below(15);
  if (pick < 53) return was + 1;
  if (pick < 58) return was - 1;
  if (pick < 64) return bytes == 1 ? 0xFF : bytes == 2 ? (r.below(2) ? 0x7FFF : 0xFFFF)
                                   : kWidthLargest[r.below(static_cast<uint32_t>(std::size(kWidthLargest)))];
  if (pick < 71) return was ^ (1u << r.below(8 * bytes));
  if (pick < 75) return 0xFFFFFFFFu;
  if (pick < 81) return hostile_word(r);
  if (pick < 92) return kLowMemoryEnd + 16 * r.below((kOneRecordSpan - kLowMemoryEnd) / 16);
  const HuntPoke& p = t.first[r.below(std::max(1u, t.distinct))];
  return t.distinct != 0 && p.bytes != 0 && p.at < kGuestRamBytes ? p.at & ~3u : kLowMemoryEnd;
}

// One or two changes to `state`, chosen from what its call looked at (`t`: the reads and the
// callees' returns in the order the call met them): the last most often, for the check that
// ended the call's path is among them.
void hunt_change(HuntState& state, const ReadTrace& t, Rng& r) {
  static constexpr size_t kMostPokes = 64;
  const int changes = 1 + static_cast<int>(r.below(2));
  for (int c = 0; c < changes; ++c) {
    if (r.below(100) < 90 && t.distinct != 0) {
      const uint32_t pick = r.below(10);
      const uint32_t from_end = pick < 3 ? 0 : pick < 7 ? r.below(std::min(6u, t.distinct)) : r.below(t.distinct);
      HuntPoke p = t.first[t.distinct - 1 - from_end];
      if (p.bytes == 0) {  // a callee's return: its call number in `at`
        state.returns.emplace_back(p.at, hunt_value(r, p.value, 4, t));
        if (state.returns.size() > kMostPokes) state.returns.erase(state.returns.begin());
      } else {
        p.value = hunt_value(r, p.value, p.bytes, t);
        state.pokes.push_back(p);
        if (state.pokes.size() > kMostPokes) state.pokes.erase(state.pokes.begin());
      }
    } else {
      const int k = static_cast<int>(r.below(kHuntArgs));
      const uint32_t was = (state.args_set & (1u << k)) ? state.args[k] : 0;
      state.args[k] = hunt_value(r, was, 4, t);
      state.args_set |= 1u << k;
    }
  }
}

// The hunt of row's function (see above), in the process that runs it, from the deepest of
// its seeds' calls.
void hunt_calls(const SweepRow& row, const SweepOptions& options) {
  static ReadTrace best_reads;  // 1.3 MB: a static, not on the stack
  const ReadTrace& trace = g_trace_kept;
  const auto keep_reads = [&] {
    std::memcpy(best_reads.first, trace.first, sizeof(HuntPoke) * trace.distinct);
    best_reads.distinct = trace.distinct;
  };
  uint64_t h = 0xCBF29CE484222325ull;
  for (char ch : row.name) h = (h ^ static_cast<uint8_t>(ch)) * 0x100000001B3ull;
  Rng r{mix(options.first_seed ^ h)};
  const uint64_t seed = hunt_start()->any ? hunt_start()->seed : options.first_seed;
  HuntState kept;
  snprintf(g_hunt_said, sizeof(g_hunt_said), "hunt start from seed %llu: ", static_cast<unsigned long long>(seed));
  HuntScore best = traced_call(row, seed, &kept, options);
  keep_reads();
  for (int round = 1; round <= options.hunt_rounds; ++round) {
    HuntState trial = kept;
    hunt_change(trial, best_reads, r);
    snprintf(g_hunt_said, sizeof(g_hunt_said), "hunt round %d of %d from seed %llu: ", round, options.hunt_rounds,
             static_cast<unsigned long long>(seed));
    const HuntScore s = traced_call(row, seed, &trial, options);
    if (s.at_least(best)) {
      if (g_hunt_say && !best.at_least(s)) {
        char line[200];
        snprintf(line, sizeof(line), "SWEEP HUNT %s %s round %d: %llu routines, %llu addresses read, %llu accesses\n",
                 row.folder.c_str(), row.name.c_str(), round, static_cast<unsigned long long>(s.routines),
                 static_cast<unsigned long long>(s.distinct), static_cast<unsigned long long>(s.accesses));
        if (write(g_slow_fd, line, strlen(line)) < 0) {}
      }
      best = s;
      kept = std::move(trial);
      keep_reads();
    }
  }
  if (g_hunt_say) {  // where the deepest call's path ended: the last of what it looked at
    std::string line = "SWEEP HUNT " + row.folder + " " + row.name + " ends at:";
    for (uint32_t k = best_reads.distinct > 8 ? best_reads.distinct - 8 : 0; k < best_reads.distinct; ++k) {
      const HuntPoke& p = best_reads.first[k];
      char item[48];
      if (p.bytes == 0) snprintf(item, sizeof(item), " call %u returned %08X", p.at, p.value);
      else snprintf(item, sizeof(item), " %08X/%u=%08X", p.at, p.bytes, p.value);
      line += item;
    }
    line += "\n";
    if (write(g_slow_fd, line.data(), line.size()) < 0) {}
  }
  g_hunt_said[0] = '\0';
}

uint64_t env_u64(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::strtoull(v, nullptr, 0) : fallback;
}

// The first line of a sanitizer's or the runtime's report in the child's output.
std::string report_line(const std::string& path, FindingKind* kind) {
  std::ifstream in(path);
  std::string line, summary, error, fatal;
  while (std::getline(in, line)) {
    if (summary.empty() && line.find("SUMMARY: ") != std::string::npos) summary = line;
    if (error.empty() && (line.find("runtime error:") != std::string::npos || line.find("ERROR: ") != std::string::npos))
      error = line;
    if (fatal.empty() && line.find("FATAL") != std::string::npos) fatal = line;
  }
  if (!summary.empty() || !error.empty()) {
    *kind = FindingKind::kSanitizer;
    return error.empty() ? summary : error + (summary.empty() ? "" : " | " + summary);
  }
  if (!fatal.empty()) {
    *kind = FindingKind::kFatal;
    return fatal;
  }
  *kind = FindingKind::kCrash;
  return "";
}

// The last line of the child's output that holds any text.
std::string last_line(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  return last;
}

}  // namespace

void sweep_install_doubles() { prepare(); }

void sweep_call_stand_ins(Ctx* ctx, const GuestFn* fns, size_t count) {
  g_calls = 0;
  for (size_t i = 0; i < count; ++i) call_game(ctx, fns[i]);
}

void sweep_remove_doubles() {
  g_doubles_on = false;
  remove_all_game_doubles();
  register_call_fallback(nullptr);
  if (g_prepared) restore();
}

int64_t thread_user_ns() {
  rusage ru{};
  if (getrusage(RUSAGE_THREAD, &ru) != 0) return 0;
  return int64_t{ru.ru_utime.tv_sec} * 1000000000 + int64_t{ru.ru_utime.tv_usec} * 1000;
}

int64_t budget_ms_left_in_user_time(int64_t user_at_start_ns, int64_t budget_ns) {
  const int64_t left = budget_ns - (thread_user_ns() - user_at_start_ns);
  return left > 0 ? (left + 999999) / 1000000 : 0;
}

int calibrated_time_budget_ms(const WorkTimeCalibration& c, double margin, uint64_t units) {
  const double ns = margin * c.allowed_ns_a_unit * (static_cast<double>(units) + static_cast<double>(kTimeBudgetFloorUnits));
  const double ms = std::ceil(ns / 1e6);
  if (!(ms >= 1.0)) return 1;  // a calibration of nothing (or NaN) still times the call
  return ms >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
}

int sweep_time_budget_ms(int asked_ms, double margin, uint64_t units) {
  if (asked_ms != kTimeBudgetCalibrated) return asked_ms;
  return calibrated_time_budget_ms(work_time_judge_calibration(), margin, units);
}

SweepOptions sweep_options_from_environment() {
  SweepOptions o;
  if (const char* s = std::getenv("GM3_SWEEP_SEED"); s && *s) {
    o.first_seed = std::strtoull(s, nullptr, 0);
    o.seeds = 1;
  }
  o.seeds = static_cast<int>(env_u64("GM3_SWEEP_SEEDS", static_cast<uint64_t>(o.seeds)));
  // A budget asked for is fixed; none asked for, the build's (from the calibration where it judges time).
  if (const char* s = std::getenv("GM3_SWEEP_TIME_BUDGET_MS"); s && *s)
    o.time_budget_ms = static_cast<int>(std::min<uint64_t>(env_u64("GM3_SWEEP_TIME_BUDGET_MS", 0), INT_MAX));
  o.report_slow_ms = static_cast<int>(env_u64("GM3_SWEEP_REPORT_SLOW", 0));
  o.call_budget = env_u64("GM3_SWEEP_CALL_BUDGET", o.call_budget);
  o.fork = env_u64("GM3_SWEEP_NOFORK", 0) == 0;
  o.hunt_rounds = static_cast<int>(env_u64("GM3_SWEEP_HUNT_ROUNDS", kDefaultHuntRounds));
  return o;
}

std::string sweep_only_from_environment() {
  const char* s = std::getenv("GM3_SWEEP_ONLY");
  return s ? s : "";
}

uint64_t sweep_current_seed() { return g_seed; }
bool sweep_counts_accesses() { return kCountGuestAccesses; }

bool period_blocked(int64_t worked_ns, int64_t waited_ns, int64_t period_ns) {
  return worked_ns * 100 <= period_ns * kBlockedWorkPercent && (worked_ns + waited_ns) * 100 < period_ns * kRunnablePercent;
}

int64_t run_wait_ns(const char* schedstat_path) {
  // "<on a processor> <waiting to run> <slices>", in nanoseconds.
  const int fd = open(schedstat_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[96];
  const ssize_t n = read(fd, text, sizeof(text) - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = '\0';
  const char* p = text;
  while (*p >= '0' && *p <= '9') ++p;
  while (*p == ' ') ++p;
  int64_t waited = 0;
  for (; *p >= '0' && *p <= '9'; ++p) waited = waited * 10 + (*p - '0');
  return waited;
}
namespace {
// Whether a thread's "stat" says it can run: the state after the name's closing parenthesis (the
// name may hold one too: the last one ends it; it is at most 16 bytes, so well inside the read).
bool thread_runnable(const char* stat_path) {
  const int fd = open(stat_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[128];
  const ssize_t n = read(fd, text, sizeof(text));
  close(fd);
  if (n <= 0) return false;
  ssize_t close_at = -1;
  for (ssize_t i = 0; i < n; ++i) {
    if (text[i] == ')') close_at = i;
  }
  return close_at >= 0 && close_at + 2 < n && text[close_at + 1] == ' ' && text[close_at + 2] == 'R';
}
}  // namespace

ProcessSchedule process_schedule(const char* task_dir, long except_tid) {
  ProcessSchedule out;
  const int dir = open(task_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return out;
  // getdents64 records: inode (8), offset (8), record length (2), type (1), then the name.
  alignas(8) char buf[4096];
  char path[256];
  const size_t dir_len = strnlen(task_dir, 200);
  for (;;) {
    const long n = syscall(SYS_getdents64, dir, buf, sizeof(buf));
    if (n <= 0) break;
    for (long at = 0; at + 19 < n;) {
      uint16_t len = 0;
      std::memcpy(&len, buf + at + 16, sizeof(len));
      if (len < 20 || at + len > n) break;
      const char* name = buf + at + 19;
      at += len;
      if (name[0] < '0' || name[0] > '9') continue;  // "." and ".."
      const size_t name_len = strnlen(name, 16);
      if (dir_len + 1 + name_len + sizeof("/schedstat") > sizeof(path)) continue;
      long tid = 0;
      for (size_t i = 0; i < name_len && name[i] >= '0' && name[i] <= '9'; ++i) tid = tid * 10 + (name[i] - '0');
      std::memcpy(path, task_dir, dir_len);
      path[dir_len] = '/';
      std::memcpy(path + dir_len + 1, name, name_len);
      std::memcpy(path + dir_len + 1 + name_len, "/schedstat", sizeof("/schedstat"));
      out.waited_ns += run_wait_ns(path);
      if (tid == except_tid) continue;
      std::memcpy(path + dir_len + 1 + name_len, "/stat", sizeof("/stat"));
      if (thread_runnable(path)) ++out.runnable;
    }
  }
  close(dir);
  return out;
}
bool sweep_seed_shaped(uint64_t seed) { return shape_of(seed).on; }

const std::vector<uint32_t>& sweep_kernel_record_words() {
  static const std::vector<uint32_t> words(std::begin(kKernelRecords), std::end(kKernelRecords));
  return words;
}
const std::vector<uint32_t>& sweep_last_byte_words() {
  static const std::vector<uint32_t> words(std::begin(kLastBytes), std::end(kLastBytes));
  return words;
}

const SweepKnown* find_listed(std::string_view name) {
  const SweepKnown* open = find_known(sweep_not_yet_mended(), name);
  return open ? open : find_known(sweep_by_design(), name);
}

bool finding_excused(const SweepKnown* listed, FindingKind found) {
  if (!listed || found == FindingKind::kNone) return false;
  // A function listed for a call that does not return (its walk's own design: an SDK copy of as
  // much as its caller says) may end by the call budget first. Its walk takes its cost as it goes
  // like any other, so a stretch of it that takes nothing is a finding.
  return listed->kind == found || (listed->kind == FindingKind::kHang && found == FindingKind::kCallBudget);
}

SweepOptions sweep_options_for(const SweepKnown* listed, SweepOptions options) {
  if (listed && listed->kind == FindingKind::kCallBudget) options.call_budget_ends_call = false;
  if (listed && listed->kind == FindingKind::kHang) {
    if (options.time_budget_ms == kTimeBudgetCalibrated)
      options.time_budget_margin = std::min(options.time_budget_margin, kListedHangMargin);
    else
      options.time_budget_ms = std::min(options.time_budget_ms, kListedHangBudgetMs);
  }
  // A call listed for not returning, or for its many calls, runs to its budget: each round
  // would be a budget's time, and deeper is not what it lacks.
  if (listed && (listed->kind == FindingKind::kHang || listed->kind == FindingKind::kCallBudget)) options.hunt_rounds = 0;
  return options;
}

namespace {

Report* shared_report() {
  static Report* shared = static_cast<Report*>(
      mmap(nullptr, sizeof(Report), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  return shared;
}

// Seeds [first, end) of row, in a child whose output goes to the file `out` (at `path`): the
// finding that ended the child, or kind kNone when every call returned clean.
Finding sweep_in_child(const SweepRow& row, uint64_t first, uint64_t end, const SweepOptions& options, int out,
                       const char* path, bool hunt = false) {
  Report* shared = shared_report();
  std::memset(static_cast<void*>(shared), 0, sizeof(Report));
  shared->seed = first;
  if (ftruncate(out, 0) != 0 || lseek(out, 0, SEEK_SET) != 0) {}
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    g_slow_fd = dup(1);
    dup2(out, 1);
    dup2(out, 2);
    g_in_child = true;
    g_report = shared;
    sweep_reach_afresh();
    budget_handlers_install();
    guard_install();
    if (hunt) {
      hunt_calls(row, options);
    } else {
      for (uint64_t seed = first; seed < end; ++seed) seed_call(row, seed, options);
    }
    sweep_write_reach();
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  Finding f;
  f.seed = shared->seed;
  f.by_time = shared->by_time != 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    f.kind = FindingKind::kNone;
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == kExitFinding) {
    f.kind = static_cast<FindingKind>(shared->kind);
    f.detail = shared->detail;
    if (f.kind == FindingKind::kFatal) f.detail += ": " + last_line(path);  // what the runtime said
  } else {
    f.detail = report_line(path, &f.kind);
    if (f.detail.empty()) {
      f.detail = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                     : "exit " + std::to_string(WEXITSTATUS(status));
    }
  }
  return f;
}

}  // namespace

std::vector<Finding> sweep_function(const SweepRow& row, const SweepOptions& options) {
  prepare();
  g_report_slow_ms = options.report_slow_ms;
  g_share_units = options.share_units;
  g_call_budget = options.call_budget;
  g_call_budget_ends = options.call_budget_ends_call;
  g_row_floor_divisor = std::max<uint64_t>(options.row_floor_divisor, 1);
  const uint64_t end = options.first_seed + static_cast<uint64_t>(std::max(options.seeds, 0));
  row_unpaid_afresh(options.first_seed);
  if (!options.fork) {
    g_slow_fd = 1;
    const BudgetHandlers old = budget_handlers_install();
    guard_install();
    *hunt_start() = {};
    for (uint64_t seed = options.first_seed; seed < end; ++seed) seed_call(row, seed, options);
    if (options.hunt_rounds > 0) {
      row_unpaid_afresh(options.first_seed);
      hunt_calls(row, options);
    }
    guard_release();
    budget_handlers_restore(old);
    return {};
  }
  const TempDir folder;  // the children's output; removed with the folder
  const std::string path = (folder.path() / "output.txt").string();
  const int out = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  // A finding ends its child: the next child starts at the seed after it.
  std::vector<Finding> findings;
  *hunt_start() = {};
  // A finding of the judge of processor time is measured again (kTimeFindingRuns): the call, or
  // the seeds its function's sum ran over, in a fresh child, the calibration measured afresh
  // beside it. It stands where each run finds one by
  // time; a run that finds another kind gives that finding instead, and one that finds nothing
  // clears it. The sums of the seeds after it go on from where they were.
  const auto confirmed = [&](Finding f, uint64_t first, uint64_t last, bool hunt) -> Finding {
    RowUnpaid* r = row_unpaid();
    for (int run = 1; f.kind != FindingKind::kNone && f.by_time && run < kTimeFindingRuns; ++run) {
      const RowUnpaid kept = r ? *r : RowUnpaid{};
      const uint64_t from = hunt || f.detail.find("summed over the calls of seeds") != std::string::npos ? first : f.seed;
      if (r) row_unpaid_afresh(from);
      work_time_judge_calibration_afresh();
      Finding again = sweep_in_child(row, from, hunt ? from : last + 1, options, out, path.c_str(), hunt);
      if (r) *r = kept;
      if (again.kind != FindingKind::kNone && !again.by_time) return again;
      if (again.kind == FindingKind::kNone) return again;
    }
    return f;
  };
  for (uint64_t next = options.first_seed; next < end;) {
    const uint64_t row_first = row_unpaid() ? row_unpaid()->first_seed : next;
    Finding f = sweep_in_child(row, next, end, options, out, path.c_str());
    if (f.kind == FindingKind::kNone) break;
    f.seed = std::max(f.seed, next);
    next = f.seed + 1;
    const uint64_t at = f.seed;
    f = confirmed(std::move(f), row_first, at, false);
    if (f.kind != FindingKind::kNone) findings.push_back(std::move(f));
  }
  // The hunt, its rounds' accesses and time summed afresh; a finding ends it.
  if (options.hunt_rounds > 0) {
    row_unpaid_afresh(options.first_seed);
    Finding f = sweep_in_child(row, options.first_seed, options.first_seed, options, out, path.c_str(), true);
    f = confirmed(std::move(f), options.first_seed, options.first_seed, true);
    if (f.kind != FindingKind::kNone) findings.push_back(std::move(f));
  }
  close(out);
  return findings;
}

void sweep_reach_afresh() {
  work_share_routines_taken_afresh();
  // The sites too, where the reach is written (the removal script removes one take at a time).
  static const bool recording = std::getenv("GM3_SWEEP_REACH") != nullptr;
  if (recording) work_share_record_sites(true);
}

void sweep_write_reach() {
  static const char* const path = std::getenv("GM3_SWEEP_REACH");
  if (path == nullptr || *path == '\0') return;
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  work_share_each_routine_taken(
      [](const char* routine, uint64_t runs, uint64_t units, void* arg) {
        char line[300];
        const int n = snprintf(line, sizeof(line), "%s\t%llu\t%llu\n", routine, static_cast<unsigned long long>(runs),
                               static_cast<unsigned long long>(units));
        if (n > 0 && write(*static_cast<int*>(arg), line, static_cast<size_t>(std::min(n, 299))) < 0) {}
      },
      &fd);
  // A site as "@ file:line", with its takes and their units (a name no routine has).
  work_share_each_site_taken(
      [](const char* file, uint32_t at, uint64_t takes, uint64_t units, void* arg) {
        char line[400];
        const int n = snprintf(line, sizeof(line), "@ %s:%u\t%llu\t%llu\n", file, at, static_cast<unsigned long long>(takes),
                               static_cast<unsigned long long>(units));
        if (n > 0 && write(*static_cast<int*>(arg), line, static_cast<size_t>(std::min(n, 399))) < 0) {}
      },
      &fd);
  close(fd);
}

const std::vector<SweepDataName>& sweep_data_names() {
  static const std::vector<SweepDataName> names = [] {
    static const char* const kNames[] = {
#include "tests/support/heavy_frame_symbols.inc"
    };
    // The compiler's numbered texts (@N), which the code names by number, some by a number its
    // data gives: 64 bytes each.
    static std::vector<std::string> numbered;
    for (int n = 1; n < 4000; ++n) numbered.push_back("@" + std::to_string(n));
    std::vector<SweepDataName> out;
    std::set<std::string_view> named;
    for (const char* name : kNames)
      if (named.insert(name).second) out.push_back({name, 0x1000});
    for (const std::string& name : numbered)
      if (named.insert(name).second) out.push_back({name.c_str(), 0x40});
    return out;
  }();
  return names;
}

size_t sweep_add_missing_symbols(uint32_t from, uint32_t below) {
  // The installed names are the table's own, which the next install replaces: copied first.
  std::vector<GuestSymbol> table(guest_symbol_table().begin(), guest_symbol_table().end());
  std::vector<std::string> kept;
  kept.reserve(table.size());
  for (GuestSymbol& g : table) g.name = kept.emplace_back(g.name != nullptr ? g.name : "").c_str();
  std::set<std::string_view> named(kept.begin(), kept.end());
  uint32_t at = from;
  size_t added = 0;
  for (const SweepDataName& d : sweep_data_names()) {
    if (named.count(d.name) != 0 || at + d.size > below) continue;
    table.push_back({at, d.size, 0, d.name});
    at += d.size;
    ++added;
  }
  if (added != 0) install_guest_tables(std::move(table));
  return added;
}

void sweep_prepare_in_process() {
  prepare();
  guard_install();
}

void sweep_call_in_process(const SweepRow& row, uint64_t seed, const uint8_t* extra, size_t extra_bytes,
                           bool guard_low_memory) {
  sweep_prepare_in_process();
  g_share_units = kCallShareUnits;
  g_call_budget = kCallBudget;
  g_call_budget_ends = true;
  call_once(row, seed, extra, extra_bytes, guard_low_memory, 0, 0, 0);
  guard_release();
}

}  // namespace gm3::test

namespace gm3::test {
namespace {
void (*g_report_hook)() = nullptr;
}  // namespace
void sweep_on_sanitizer_report(void (*hook)()) { g_report_hook = hook; }
}  // namespace gm3::test

// The sanitizers' hooks at the start of a report: a report takes its time (the stack is
// symbolised), so the call's budgets stop; then the hook the process set runs.
extern "C" void __asan_on_error() {
  gm3::test::stop_budgets();
  if (gm3::test::g_report_hook) gm3::test::g_report_hook();
}
extern "C" void __ubsan_on_report() {
  gm3::test::stop_budgets();
  if (gm3::test::g_report_hook) gm3::test::g_report_hook();
}
