// The judge of uncharged work by processor time: a timer on the judged thread's processor clock,
// a handler that reads the share's counters and keeps the balance.
#include "tests/support/work_time_judge.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include <string>

#include "game/functions.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

#if defined(__linux__) && defined(GM3_COUNT_GUEST_ACCESSES) && defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
#define GM3_WORK_TIME_JUDGE 1
#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace gm3::test {

void work_time_judge_describe(const UnchargedTime& f, char* out, size_t size) {
  std::snprintf(out, size,
                "%lld ms of processor time that no unit paid for (%lld ms for %llu units taken, at %.2f ns a unit "
                "with %lld ms of credit at most), after the takes of %s; the sample at pc %#llx (%s+%#llx)",
                static_cast<long long>(f.debt_ns / 1000000), static_cast<long long>(f.window_ns / 1000000),
                static_cast<unsigned long long>(f.units), f.allowed_ns_a_unit,
                static_cast<long long>(f.credit_ns / 1000000), f.routine != nullptr ? f.routine : "?",
                static_cast<unsigned long long>(f.pc), f.object != nullptr ? f.object : "?",
                static_cast<unsigned long long>(f.pc_offset));
}

namespace {

int64_t thread_cpu_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}
int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The calibrating walks. Each step's units are its cost measured on a quiet machine, as every
// take's unit is measured on its walk's dearest shape: the chase's step, a read that misses the
// caches and the TLB (records scattered over guest memory's size), 96 units (90-130 ns measured
// beside 20 busy processes); the chain's step, a multiply and add that wait for each other, 1
// unit (0.95 ns).
constexpr uint32_t kChaseWords = uint32_t{1} << 23;  // 32 MiB, as guest memory
constexpr uint64_t kChaseStepUnits = 96;
constexpr uint64_t kChaseSteps = 8'192;
constexpr uint64_t kChainSteps = 750'000;
volatile uint64_t g_calibration_sink = 0;

// The chase's table: each word the index of the next, a full cycle of an odd-step linear
// congruence scattered over the whole table.
const uint32_t* chase_table() {
  static const uint32_t* table = [] {
    auto* t = new uint32_t[kChaseWords];
    for (uint32_t i = 0; i < kChaseWords; ++i) t[i] = (i * 2654435761u + 40503u) & (kChaseWords - 1);
    return t;
  }();
  return table;
}

// Each measure is async-signal-safe (the judge's handler measures them again beside the work).
double chase_ns_a_unit(uint64_t steps) {
  const uint32_t* t = chase_table();
  uint32_t at = static_cast<uint32_t>(g_calibration_sink) & (kChaseWords - 1);
  const int64_t t0 = thread_cpu_ns();
  for (uint64_t k = 0; k < steps; ++k) at = t[at];
  const int64_t ns = thread_cpu_ns() - t0;
  g_calibration_sink = g_calibration_sink + at;
  return static_cast<double>(ns) / static_cast<double>(steps * kChaseStepUnits);
}

double chain_ns_a_unit(uint64_t steps) {
  uint64_t x = g_calibration_sink | 1;
  const int64_t t0 = thread_cpu_ns();
  for (uint64_t k = 0; k < steps; ++k) x = x * 6364136223846793005ull + (x >> 29);
  const int64_t ns = thread_cpu_ns() - t0;
  g_calibration_sink = g_calibration_sink + x;
  return static_cast<double>(ns) / static_cast<double>(steps);
}

// The median of three measures: a moment's stall (a fault, a switch) moves one of them.
template <typename Measure>
double median_of_three(Measure m) {
  double v[3] = {m(), m(), m()};
  if (v[0] > v[1]) std::swap(v[0], v[1]);
  if (v[1] > v[2]) std::swap(v[1], v[2]);
  if (v[0] > v[1]) std::swap(v[0], v[1]);
  return v[1];
}

// The kinds' calibrating walks: the C library's block copy and fill as it runs them in memory
// (the host's memmove and memset over the block), on their dearest charged shape: the smallest
// block that takes (kFreeBlockBytes and one byte), at an odd place, in records scattered over a
// table of guest memory's size, as blocks of guest memory are, so that each block misses the
// caches.
constexpr uint32_t kBlockBytes = libc::kFreeBlockBytes + 1;
constexpr uint32_t kBlockTableBytes = uint32_t{1} << 25;  // 32 MiB, as guest memory
constexpr uint32_t kBlockRecords = 256;

uint8_t* block_table() {
  static uint8_t* table = [] {
    auto* t = new uint8_t[kBlockTableBytes];
    std::memset(t, 0x5A, kBlockTableBytes);
    return t;
  }();
  return table;
}

// The place of a walk's `r`th record in a table: scattered, odd.
uint32_t record_at(uint64_t r) {
  return (static_cast<uint32_t>(r * 2654435761u) & (kBlockTableBytes - 2 * kBlockBytes - 1)) | 1;
}

double block_ns_a_unit(const WorkTimeKind& kind, uint32_t records) {
  uint8_t* t = block_table();
  const uint64_t salt = g_calibration_sink & 0xFFFF;
  const int64_t t0 = thread_cpu_ns();
  for (uint32_t r = 0; r < records; ++r) {
    if (kind.fill) std::memset(t + record_at(salt + r), 0x5A, kBlockBytes);
    else std::memmove(t + record_at(salt + 2 * r), t + record_at(salt + 2 * r + 1), kBlockBytes);
  }
  const int64_t ns = thread_cpu_ns() - t0;
  g_calibration_sink = g_calibration_sink + t[record_at(salt)] + 1;
  const uint64_t units = uint64_t{records} * ((kBlockBytes + kind.bytes_a_unit - 1) / kind.bytes_a_unit);
  return static_cast<double>(ns) / static_cast<double>(units);
}

// A kind's walk a unit, the median of three measures, each `scale` of the full calibration's
// records, after one that is not counted: each kind is measured as the walks of guest memory run,
// the table as much in the caches as guest memory is (the walk first after the chase, which
// empties them, was measured twice as dear as the same walk after it).
double kind_walk_ns_a_unit(size_t kind, double scale) {
  const uint32_t records = std::max<uint32_t>(16, static_cast<uint32_t>(kBlockRecords * scale));
  (void)block_ns_a_unit(kWorkTimeKinds[kind], records);
  return median_of_three([&] { return block_ns_a_unit(kWorkTimeKinds[kind], records); });
}

// The routine itself on the same shape, in guest memory, at the full calibration (never in the
// handler), over its host copy or fill alone on the same records the same way: the factor its
// calls' own work (their arguments, the ranges looked up, the take) adds to the walk, which the
// walk's measures, at the start and beside the work, are multiplied by. The records it writes are
// put back as they were (each saved first, which brings it into the caches, for both measures
// alike), its takes skipped (none taken, none seen) and its accesses uncounted again, so that the
// judged state is as it was. The routine is called directly, never through the call seam: a
// double standing in for it (a sweep's stand-in stands in for every routine) would be measured in
// its place, and would move the state the doubles answer from (their count of calls, the share
// their takes come from), so that a seed's call would differ by when the calibration ran before
// it. 1 where it cannot run unseen (no guest memory yet; the sites of the
// takes recorded, which would see its takes).
constexpr GuestFn kKindRoutines[] = {game::memcpy, game::memmove, game::memset};
static_assert(std::size(kKindRoutines) == kWorkTimeKindCount);
// The records lie a MiB above the game's memory's start, off the host page that holds the end of
// the kernel's memory and the game's first bytes: a sweep guards the kernel's memory by its host
// pages, and a write of the game's into that page leaves the whole page open to writes.
constexpr uint32_t kRoutineRam = kGameMemoryBase + 0x00100000, kRoutineRamSpan = 0x01D00000;
uint32_t routine_record_at(uint64_t r) {
  return kRoutineRam + (static_cast<uint32_t>(r * 2654435761u) % (kRoutineRamSpan - kBlockBytes) | 1);
}
double routine_walk_factor(size_t kind) {
#ifdef GM3_COUNT_GUEST_ACCESSES
  if (work_share_detail::g_sites_on) return 1.0;
#endif
  if (guest_fast_ptr(kRoutineRam) == nullptr) return 1.0;
  const WorkTimeKind& k = kWorkTimeKinds[kind];
  static uint8_t* saved = new uint8_t[size_t{kBlockRecords} * kBlockBytes];
  static Ctx ctx;
  const char* skipped = work_share_skipped_takes();
  const std::string was_skipped = skipped != nullptr ? skipped : "";
  work_share_skip_takes(k.routine);
  const uint64_t accesses = memory_detail::g_guest_accesses, slow = memory_detail::g_slow_accesses;
  void (*note)(uint32_t, uint32_t, bool) = memory_detail::g_access_note;
  memory_detail::g_access_note = nullptr;
  const auto measure = [&](bool routine) {
    const uint64_t salt = g_calibration_sink & 0xFFFF;
    const auto dst = [&](uint32_t r) { return routine_record_at(salt + 2 * r); };
    const auto src = [&](uint32_t r) { return routine_record_at(salt + 2 * r + 1); };
    for (uint32_t r = 0; r < kBlockRecords; ++r) std::memcpy(saved + size_t{r} * kBlockBytes, guest_fast_ptr(dst(r)), kBlockBytes);
    const int64_t t0 = thread_cpu_ns();
    for (uint32_t r = 0; r < kBlockRecords; ++r) {
      if (routine) {
        ctx.set_r32(kA0, dst(r));
        ctx.set_r32(kA1, k.fill ? 0x5A : src(r));
        ctx.set_r32(kA2, kBlockBytes);
        kKindRoutines[kind](&ctx);
      } else if (k.fill) std::memset(guest_fast_ptr(dst(r)), 0x5A, kBlockBytes);
      else std::memmove(guest_fast_ptr(dst(r)), guest_fast_ptr(src(r)), kBlockBytes);
    }
    const int64_t ns = thread_cpu_ns() - t0;
    for (uint32_t r = kBlockRecords; r-- > 0;) std::memcpy(guest_fast_ptr(dst(r)), saved + size_t{r} * kBlockBytes, kBlockBytes);
    g_calibration_sink = g_calibration_sink + 1;
    return static_cast<double>(ns);
  };
  const double routine = median_of_three([&] { return measure(true); });
  const double walk = median_of_three([&] { return measure(false); });
  memory_detail::g_access_note = note;
  memory_detail::g_guest_accesses = accesses;
  memory_detail::g_slow_accesses = slow;
  work_share_skip_takes(skipped != nullptr ? was_skipped.c_str() : nullptr);
  return walk > 0 && routine > walk ? routine / walk : 1.0;
}

// The kind of the takes that name `routine`: 1 and up for kWorkTimeKinds, by the text's address
// (0: the calibration's).
uint32_t kind_of_routine(const char* routine) {
  for (size_t n = 0; n < kWorkTimeKindCount; ++n)
    if (routine == kWorkTimeKinds[n].routine) return static_cast<uint32_t>(n + 1);
  return 0;
}

WorkTimeCalibration calibration_of(double dearest, const char* what) {
  WorkTimeCalibration c;
  c.dearest_ns_a_unit = dearest;
  c.dearest = what;
  c.allowed_ns_a_unit = kWorkTimePastDearest * dearest;
  c.credit_floor_ns = c.ns_for(kWorkTimeCreditFloorUnits);
  c.debt_ns = c.ns_for(kWorkTimeDebtUnits);
  for (size_t n = 0; n < kWorkTimeKindCount; ++n) {
    c.kind_dearest_ns_a_unit[n] = dearest;
    c.kind_allowed_ns_a_unit[n] = c.allowed_ns_a_unit;
    c.kind_walk_factor[n] = 1.0;
  }
  return c;
}

WorkTimeCalibration g_calibration;
int64_t g_calibrated_at = 0;  // the monotonic clock's time, 0: never
bool g_calibration_fixed = false;  // set by a test: measured again only when asked
bool g_calibration_measured_beside = false;  // a test's that the handler measures again beside the work

// The dearest calibrating walk's processor time a unit, each measured `chase_steps` and
// `chain_steps` long, the median of three; `which` says the walk it came from.
double dearest_ns_a_unit(uint64_t chase_steps, uint64_t chain_steps, const char** which) {
  const double chase = median_of_three([&] { return chase_ns_a_unit(chase_steps); });
  const double chain = median_of_three([&] { return chain_ns_a_unit(chain_steps); });
  if (which != nullptr)
    *which = chase >= chain ? "a chase through records scattered over memory" : "a chain of dependent arithmetic";
  return std::max(chase, chain);
}

WorkTimeCalibration measured_calibration() {
  const char* which = nullptr;
  const double dearest = dearest_ns_a_unit(kChaseSteps, kChainSteps, &which);
  WorkTimeCalibration c = calibration_of(dearest, which);
  for (size_t n = 0; n < kWorkTimeKindCount; ++n) {
    c.kind_walk_factor[n] = routine_walk_factor(n);
    c.kind_dearest_ns_a_unit[n] = c.kind_walk_factor[n] * kind_walk_ns_a_unit(n, 1.0);
    c.kind_allowed_ns_a_unit[n] = kWorkTimePastDearest * c.kind_dearest_ns_a_unit[n];
  }
  return c;
}

}  // namespace

double WorkTimeCalibration::allowed_for(const char* routine) const {
  const uint32_t kind = routine != nullptr ? kind_of_routine(routine) : 0;
  return kind == 0 ? allowed_ns_a_unit : kind_allowed_ns_a_unit[kind - 1];
}

WorkTimeCalibration work_time_judge_calibrate() {
  g_calibration = measured_calibration();
  g_calibrated_at = monotonic_ns();
  g_calibration_fixed = false;
  g_calibration_measured_beside = false;
  return g_calibration;
}

WorkTimeCalibration work_time_judge_calibration() {
  if (g_calibrated_at == 0) return work_time_judge_calibrate();
  return g_calibration;
}

void work_time_judge_calibration_afresh_if_old() {
  if (g_calibrated_at == 0 || (!g_calibration_fixed && monotonic_ns() - g_calibrated_at > kWorkTimeCalibrationAgeNs))
    work_time_judge_calibrate();
}

void work_time_judge_calibration_afresh() {
  if (!g_calibration_fixed) work_time_judge_calibrate();
}

void work_time_judge_calibration_forget() {
  if (!g_calibration_fixed) g_calibrated_at = 0;
}

void work_time_judge_calibrate_as(double ns_a_unit, bool measured_beside) {
  g_calibration = calibration_of(ns_a_unit, "the test's");
  g_calibrated_at = monotonic_ns();
  g_calibration_fixed = true;
  g_calibration_measured_beside = measured_beside;
}

#ifdef GM3_WORK_TIME_JUDGE

namespace {

// The times the thread has given up its processor to sleep (voluntary context switches).
int64_t thread_sleeps() {
  rusage ru{};
  if (syscall(SYS_getrusage, RUSAGE_THREAD, &ru) != 0) return 0;
  return ru.ru_nvcsw;
}

// The allowance each kind's units pay at, in picoseconds a unit (read by the signal handler):
// the start's, or the dearer one the handler measured since beside the work. Kind 0 is the
// calibration's (every routine of no kind of its own), kind n the nth of kWorkTimeKinds; the
// credit floor and the debt allowed are kind 0's.
constexpr size_t kKinds = kWorkTimeKindCount + 1;
static_assert(kKinds <= work_share_detail::kWorkKinds);
using KindPs = int64_t[kKinds];
KindPs g_ps = {};
int64_t g_credit_floor_ns = 0;
int64_t g_debt_ns = 0;
KindPs g_start_ps = {};  // the start's calibration
double g_kind_walk_factor[kWorkTimeKindCount] = {};  // the start's calibration's
bool g_measure_beside = false;  // false while a test fixed the calibration
int64_t g_measured_beside = 0;  // the times the handler measured it (for the judge's own tests)

// The measure beside the work: short, so that it is a small part of the judged thread's time
// (the chase about 0.25 ms and the chain 0.2 ms, three of each, each kWorkTimeMeasureEveryNs).
constexpr uint64_t kBesideChaseSteps = 2'048;
constexpr uint64_t kBesideChainSteps = 200'000;

// The kinds' walks beside the work: as long as the full calibration's (256 copies or fills, about
// 0.1 ms a kind, three of each: a shorter one was measured dearer, its clock reads a larger part
// of it), at the factor the routine itself ran at over the walk at the start.
constexpr double kBesideKindScale = 1.0;

int64_t ps_of(double ns_a_unit) { return static_cast<int64_t>(kWorkTimePastDearest * ns_a_unit * 1000.0 + 0.5); }

void judge_at(const KindPs& ps) {
  for (size_t k = 0; k < kKinds; ++k) g_ps[k] = ps[k];
  const double ns_a_unit = static_cast<double>(ps[0]) / 1000.0;
  g_credit_floor_ns = static_cast<int64_t>(ns_a_unit * static_cast<double>(kWorkTimeCreditFloorUnits));
  g_debt_ns = static_cast<int64_t>(ns_a_unit * static_cast<double>(kWorkTimeDebtUnits));
}

// The allowance a unit of each kind measured now, in picoseconds (async-signal-safe).
void measured_ps_now(KindPs& ps) {
  ++g_measured_beside;
  ps[0] = ps_of(dearest_ns_a_unit(kBesideChaseSteps, kBesideChainSteps, nullptr));
  for (size_t n = 0; n < kWorkTimeKindCount; ++n)
    ps[n + 1] = ps_of(g_kind_walk_factor[n] * kind_walk_ns_a_unit(n, kBesideKindScale));
}

// The kind of the stretch open now, as the judge counts them.
size_t kind_now() {
  const uint32_t k = work_share_detail::g_stretch.kind;
  return k < kKinds ? k : 0;
}

#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

int sample_signal() { return SIGRTMIN + 5; }

struct Balance {
  int64_t last_ns = 0;
  uint64_t last_taken = 0;
  const char* routine = nullptr;  // the stretch seen at the last sample
  uint64_t from = 0;
  int64_t balance = 0;
  int64_t reserve = 0;  // what the takes of the run of one routine's takes being made still pay for
  int64_t window_ns = 0;
  uint64_t window_units = 0;
  uint64_t window_kind_units[kKinds] = {};
  uint64_t measured_kind_units[kKinds] = {};  // each kind's units since the calibration was last measured
  uint64_t last_given[kKinds] = {};  // each kind's units given at the last sample
  int64_t lowest = 0;
  const char* lowest_routine = nullptr;
  int64_t since_measured_ns = 0;  // the judged processor time since the calibration was measured beside it
  int64_t last_sleeps = 0;        // the thread's sleeps at the last sample
};

Balance g_balance;
void (*g_found)(const UnchargedTime&) = nullptr;
timer_t g_timer{};
pid_t g_timer_tid = 0, g_timer_pid = 0;
std::atomic<bool> g_active{false};
std::atomic<bool> g_in_sample{false};
std::atomic<int64_t> g_excused{0};
std::atomic<uint64_t> g_excused_units{0};
struct sigaction g_old_action {};
bool g_handler_installed = false;

void fresh_balance() {
  Balance& b = g_balance;
  b = Balance{};
  b.last_ns = thread_cpu_ns();
  b.last_sleeps = thread_sleeps();
  b.last_taken = work_share_given_total();
  for (size_t k = 0; k < kKinds; ++k) b.last_given[k] = work_share_given_of_kind(static_cast<uint32_t>(k));
  b.routine = work_share_detail::g_stretch.routine;
  b.from = work_share_detail::g_stretch.from;
  b.balance = g_credit_floor_ns;
  b.lowest = b.balance;
  b.lowest_routine = b.routine;
  g_excused.store(0, std::memory_order_relaxed);
  g_excused_units.store(0, std::memory_order_relaxed);
}

int64_t pay_at(uint64_t units, int64_t ps_a_unit) {
  constexpr uint64_t kMost = uint64_t{1} << 60;
  const uint64_t ps = static_cast<uint64_t>(ps_a_unit > 0 ? ps_a_unit : 0);
  return units > kMost / (ps + 1) ? static_cast<int64_t>(kMost / 1000) : static_cast<int64_t>(units * ps / 1000);
}
// Units given since the last sample may be fewer than none for a moment (a turn of routine that
// the sample fell in): they pay back.
int64_t pay_signed(int64_t units, int64_t ps_a_unit) {
  return units >= 0 ? pay_at(static_cast<uint64_t>(units), ps_a_unit) : -pay_at(static_cast<uint64_t>(-units), ps_a_unit);
}

void sample(uintptr_t pc) {
  Balance& b = g_balance;
  const int64_t now = thread_cpu_ns();
  int64_t dt = now - b.last_ns - g_excused.exchange(0, std::memory_order_relaxed);
  if (dt < 0) dt = 0;
  b.last_ns = now;
  // A thread that slept since the last sample was woken by this one's signal: the wake and the
  // signal's delivery are the judge's cost, not the work's. (A call that waits for its workers,
  // starved for minutes by a loaded machine, is woken each sample: about 2 us each, 70 ms a minute.)
  const int64_t sleeps = thread_sleeps();
  if (sleeps != b.last_sleeps) dt = dt > kWorkTimeWakeNs ? dt - kWorkTimeWakeNs : 0;
  b.last_sleeps = sleeps;
  // The load moves while the work goes on: the calibration is measured again beside it, and the
  // balance runs by the dearer of the start's and this one from here on (the measure's own time
  // none of the work's).
  b.since_measured_ns += dt;
  if (g_measure_beside && b.since_measured_ns >= kWorkTimeMeasureEveryNs) {
    KindPs ps;
    measured_ps_now(ps);
    for (size_t k = 0; k < kKinds; ++k) ps[k] = std::max(g_start_ps[k], ps[k]);
    judge_at(ps);
    b.last_ns = thread_cpu_ns();
    b.since_measured_ns = 0;
    for (uint64_t& u : b.measured_kind_units) u = 0;
  }
  const uint64_t taken = work_share_given_total();
  uint64_t du = taken > b.last_taken ? taken - b.last_taken : 0;
  b.last_taken = taken;
  const uint64_t harness_units = g_excused_units.exchange(0, std::memory_order_relaxed);
  du = du > harness_units ? du - harness_units : 0;
  // Each kind's units since the last sample pay at its own allowance (the harness's own, the
  // calibration's kind's, at its).
  int64_t du_kind[kKinds];
  int64_t pay = 0;
  for (size_t k = 0; k < kKinds; ++k) {
    const uint64_t given = work_share_given_of_kind(static_cast<uint32_t>(k));
    du_kind[k] = static_cast<int64_t>(given - b.last_given[k]);
    b.last_given[k] = given;
  }
  du_kind[0] -= static_cast<int64_t>(harness_units);
  for (size_t k = 0; k < kKinds; ++k) {
    pay += pay_signed(du_kind[k], g_ps[k]);
    if (du_kind[k] > 0) b.measured_kind_units[k] += static_cast<uint64_t>(du_kind[k]);
  }
  // A new run of one routine's takes began since the last sample: what the run before it took
  // pays for nothing after it.
  const work_share_detail::Stretch& s = work_share_detail::g_stretch;
  const bool turned = s.routine != b.routine || s.from != b.from;
  b.routine = s.routine;
  b.from = s.from;
  // The run's own takes (those since its first) may pay ahead for its work; the units of the
  // sample that the run before took (a big take just before the turn) may not.
  const int64_t run_pay = pay_at(s.units, g_ps[kind_now()]);
  b.reserve = turned ? 0 : (b.reserve > dt ? b.reserve - dt : 0);
  if (pay > b.reserve) b.reserve = pay;
  if (turned && b.reserve > run_pay) b.reserve = run_pay;
  b.balance += pay - dt;
  if (b.balance > g_credit_floor_ns + b.reserve) b.balance = g_credit_floor_ns + b.reserve;
  if (b.balance < b.lowest) {
    b.lowest = b.balance;
    b.lowest_routine = s.routine;
  }
  if (b.balance >= 0) {
    b.window_ns = 0;
    b.window_units = 0;
    for (uint64_t& u : b.window_kind_units) u = 0;
    return;
  }
  b.window_ns += dt;
  b.window_units += du;
  for (size_t k = 0; k < kKinds; ++k)
    if (du_kind[k] > 0) b.window_kind_units[k] += static_cast<uint64_t>(du_kind[k]);
  if (b.balance >= -g_debt_ns) return;
  // Before the debt is said, the calibration measured again now, at the moment of the work that
  // ran it up: where a load that rose since it was last measured made the calibrating walks
  // dearer, the units given since then pay again at the difference, and the balance runs by it
  // until the next measure beside the work. Only those: the units before were paid at what a
  // measure of their own time found, and a measure that a moment's noise made dear, re-paying a
  // window of many periods, or held as the dearest of every measure while the debt lasted, paid
  // a walk charged a quarter of its cost in full (it was not found before its share was spent).
  if (g_measure_beside) {
    KindPs ps;
    measured_ps_now(ps);
    b.last_ns = thread_cpu_ns();
    bool dearer = false;
    for (size_t k = 0; k < kKinds; ++k) {
      if (ps[k] > g_ps[k]) {
        b.balance += pay_at(b.measured_kind_units[k], ps[k] - g_ps[k]);
        dearer = true;
      } else {
        ps[k] = g_ps[k];
      }
      b.measured_kind_units[k] = 0;
    }
    if (dearer) {
      judge_at(ps);
      if (b.balance >= -g_debt_ns) return;
    }
  }
  UnchargedTime f{};
  f.routine = s.routine != nullptr ? s.routine : "the share's start";
  f.debt_ns = -b.balance;
  f.window_ns = b.window_ns;
  f.units = b.window_units;
  f.credit_ns = g_credit_floor_ns;
  f.allowed_ns_a_unit = static_cast<double>(g_ps[kind_now()]) / 1000.0;
  f.pc = pc;
  Dl_info info{};
  if (pc != 0 && dladdr(reinterpret_cast<void*>(pc), &info) != 0) {
    f.object = info.dli_fname;
    f.pc_offset = pc - reinterpret_cast<uintptr_t>(info.dli_fbase);
  }
  void (*found)(const UnchargedTime&) = g_found;
  if (found != nullptr) found(f);
  // The work goes on: judged afresh from here (what the finding took is none of it).
  fresh_balance();
}

void on_sample(int sig, siginfo_t* info, void* uc) {
  if (info == nullptr || info->si_code != SI_TIMER || info->si_value.sival_ptr != &g_balance) {
    if (g_old_action.sa_flags & SA_SIGINFO) {
      if (g_old_action.sa_sigaction) g_old_action.sa_sigaction(sig, info, uc);
    } else if (g_old_action.sa_handler != SIG_DFL && g_old_action.sa_handler != SIG_IGN) {
      g_old_action.sa_handler(sig);
    }
    return;
  }
  if (!g_active.load(std::memory_order_relaxed) || g_in_sample.exchange(true, std::memory_order_acquire)) return;
  const int saved = errno;
  uintptr_t pc = 0;
#if defined(__x86_64__)
  if (uc != nullptr) pc = static_cast<uintptr_t>(static_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_RIP]);
#endif
  sample(pc);
  g_balance.last_ns = thread_cpu_ns();  // the handler's own time is none of the work's
  errno = saved;
  g_in_sample.store(false, std::memory_order_release);
}

void arm(int64_t ns) {
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
  spec.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
  spec.it_interval = spec.it_value;
  timer_settime(g_timer, 0, &spec, nullptr);
}

}  // namespace

bool work_time_judge_available() { return true; }

bool work_time_judge_start(void (*found)(const UnchargedTime&)) {
  g_active.store(false, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (!g_handler_installed) {
    struct sigaction sa {};
    sa.sa_sigaction = &on_sample;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(sample_signal(), &sa, &g_old_action);
    g_handler_installed = true;
  }
  const pid_t pid = getpid(), tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (g_timer_pid != pid || g_timer_tid != tid) {
    if (g_timer_pid == pid) timer_delete(g_timer);  // made for another thread of this process
    sigevent ev{};
    ev.sigev_notify = SIGEV_THREAD_ID;
    ev.sigev_signo = sample_signal();
    ev.sigev_notify_thread_id = tid;
    ev.sigev_value.sival_ptr = &g_balance;
    // The monotonic clock's timer, aimed at the thread, whose handler reads the thread's own
    // processor time: a timer on that processor clock is only checked at the kernel's ticks, and
    // on a loaded machine it was measured going 500 ms of the thread's processor time between
    // samples (a walk that takes nothing went unjudged). This one's signal comes at the thread's
    // next run after each period, so no sample is further apart than its run on the processor.
    if (timer_create(CLOCK_MONOTONIC, &ev, &g_timer) != 0) {
      g_timer_pid = 0;
      return false;
    }
    g_timer_pid = pid;
    g_timer_tid = tid;
  }
  g_found = found;
  // Calibrated beside the work: measured again when the last is old (the machine's load moves).
  work_time_judge_calibration_afresh_if_old();
  g_start_ps[0] = ps_of(g_calibration.dearest_ns_a_unit);
  for (size_t n = 0; n < kWorkTimeKindCount; ++n) {
    g_start_ps[n + 1] = ps_of(g_calibration.kind_dearest_ns_a_unit[n]);
    g_kind_walk_factor[n] = g_calibration.kind_walk_factor[n];
  }
  judge_at(g_start_ps);
  work_share_set_kinds(&kind_of_routine);
  g_measure_beside = !g_calibration_fixed || g_calibration_measured_beside;
  chase_table();  // made here, not in the handler
  block_table();
  fresh_balance();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_active.store(true, std::memory_order_relaxed);
  arm(kWorkTimeSampleNs);
  return true;
}

void work_time_judge_stop() {
  g_active.store(false, std::memory_order_relaxed);
  if (g_timer_pid == getpid()) arm(0);
}

void work_time_judge_restart() {
  if (!g_active.load(std::memory_order_relaxed)) return;
  // Held as a sample holds it, so that no sample lands while the balance is set afresh; called
  // inside a sample (a finding's callback), the sample keeps it.
  const bool in_sample = g_in_sample.exchange(true, std::memory_order_acquire);
  fresh_balance();
  if (!in_sample) g_in_sample.store(false, std::memory_order_release);
}

void work_time_judge_now() {
  if (!g_active.load(std::memory_order_relaxed) || g_in_sample.exchange(true, std::memory_order_acquire)) return;
  sample(0);
  g_in_sample.store(false, std::memory_order_release);
}

int64_t work_time_judge_balance_ns() { return g_balance.balance; }

double work_time_judge_allowed_ns_a_unit() { return static_cast<double>(g_ps[0]) / 1000.0; }

double work_time_judge_allowed_ns_a_unit_of(const char* routine) {
  return static_cast<double>(g_ps[routine != nullptr ? kind_of_routine(routine) : 0]) / 1000.0;
}

int64_t work_time_judge_measured_beside() { return g_measured_beside; }

WorkTimeDeepest work_time_judge_deepest() {
  return {g_credit_floor_ns - g_balance.lowest, g_balance.lowest_routine};
}

void work_time_judge_excuse(int64_t ns) {
  if (ns > 0) g_excused.fetch_add(ns, std::memory_order_relaxed);
}

void work_time_judge_excuse_taken(uint64_t units, int64_t ns) {
  g_excused_units.fetch_add(units, std::memory_order_relaxed);
  work_time_judge_excuse(ns);
}

#else

bool work_time_judge_available() { return false; }
bool work_time_judge_start(void (*)(const UnchargedTime&)) { return false; }
WorkTimeDeepest work_time_judge_deepest() { return {}; }
void work_time_judge_stop() {}
void work_time_judge_restart() {}
void work_time_judge_now() {}
void work_time_judge_excuse(int64_t) {}
void work_time_judge_excuse_taken(uint64_t, int64_t) {}
int64_t work_time_judge_balance_ns() { return 0; }
double work_time_judge_allowed_ns_a_unit() { return 0; }
double work_time_judge_allowed_ns_a_unit_of(const char*) { return 0; }
int64_t work_time_judge_measured_beside() { return 0; }

#endif

namespace {
constinit FirstFinding g_first_finding;
}  // namespace

FirstFinding& first_finding() { return g_first_finding; }

void keep_first_finding(const UnchargedTime& f) {
  if (g_first_finding.found.load()) return;
  g_first_finding.routine = f.routine;
  work_time_judge_describe(f, g_first_finding.said, sizeof(g_first_finding.said));
  g_first_finding.found.store(true);
}

int64_t thread_processor_ns() { return thread_cpu_ns(); }

namespace {
char g_first[600];
std::atomic<bool> g_first_found{false};
void keep_first(const UnchargedTime& f) {
  if (g_first_found.exchange(true)) return;
  work_time_judge_describe(f, g_first, sizeof(g_first));
}
}  // namespace

WorkTimeJudged::WorkTimeJudged() {
  g_first[0] = '\0';
  g_first_found.store(false);
  work_time_judge_start(&keep_first);
}
WorkTimeJudged::~WorkTimeJudged() { work_time_judge_stop(); }
const char* WorkTimeJudged::finding() const { return g_first; }
bool WorkTimeJudged::found() const { return g_first_found.load(); }

}  // namespace gm3::test
