// The hostile sweep: every game function of the function table called alone over hostile guest
// state, judged for sanitizer reports and host crashes, calls that do not return, and writes
// into the kernel's low memory.
//
// The state of one call is a pure function of its seed: the registers, the scratchpad and
// every page of main RAM (filled lazily, when the function first touches it) come from a
// generator that favours 0, -1, 1, small and huge counts, the signed limits, NaN, the
// infinities, -0.0, denormal float bits and pointers into RAM, to 0, into the kernel's memory
// below the game (also through the kseg0 and kseg1 mirrors), to memory's last bytes and just
// past its end. One seed in four (remainder 1 by 4) is shaped instead, for the inputs that
// random words seldom line up: every word of memory and of the scratchpad repeats one short
// pattern, so that each list of records names one record again and again and a key table's keys
// all have one time, and the pattern, the registers and what a callee returns hold that one
// record, counts at their width's largest value (0xFF, 0x7FFF, 0xFFFF, 0x7FFFFFFF, 0xFFFFFFFF),
// the time 0 and hostile words. The other seeds give the random words they always gave.
// The rest starts each call as the sweep's start has it (fresh kernel tables, the hardware
// registers, the graphics chain (the VIFs, the VUs, the GIF and the GS) as at start-up, no
// movie decoder), so that a call meets nothing an earlier call left, and a call stands for one
// frame: it has a fresh work share (runtime/core/work_share.h) of its own.
// Every other game function is replaced through the call seam by a double that returns such
// values and writes nothing, and an unknown call address reaches the same double; a wait on
// the IOP that the runtime ends at once (an RPC bind) is ended by a double that acts as the
// runtime does, and the movie decoder thread's switch to the main thread lets one vertical
// blank pass (the sweep's clock moves to it), as the main thread's pass takes on the console.
//
// One function runs in a child process (fork) over its seeds, so that a sanitizer report or a
// crash names the function and the seed. A finding ends its seed's call and its child; a new
// child goes on with the next seed, so every seed of every function is judged.
//   GM3_SWEEP_ONLY=name           sweeps only that function (the table's name)
//   GM3_SWEEP_SEED=n              only that seed (with GM3_SWEEP_SEEDS: the first of them)
//   GM3_SWEEP_SEEDS=n             seeds per function (default kDefaultSeeds)
//   GM3_SWEEP_TIME_BUDGET_MS=ms   a fixed time budget of one call (default kTimeBudgetMs: in the
//                                 measuring build, from the time judge's calibration)
//   GM3_SWEEP_CALL_BUDGET=n       the calls one call may make once its work share is spent
//                                 (default kCallBudget): more, to time a call the budget ends
//   GM3_SWEEP_REPORT_SLOW=ms      prints "SWEEP SLOW <folder> <fn> seed <n>: <ms> ms of
//                                 processor time" for each call that takes at least that much
//   GM3_SWEEP_NOFORK=1            runs in the test process itself (a finding then stops the
//                                 program, and a debugger sees the call)
//   GM3_SWEEP_REACH=path          each child appends the routines whose takes it reached
//                                 (sweep_write_reach), the frame sweep's too
//   GM3_SWEEP_HUNT_ROUNDS=n       rounds of each function's hunt after its seeds (default 128 in
//                                 the measuring build, none elsewhere); a hunt's finding says
//                                 its round and the seed it started from, and the same
//                                 GM3_SWEEP_SEED and GM3_SWEEP_SEEDS take the same path again
//   GM3_SWEEP_HUNT_SAY=1          prints "SWEEP HUNT" lines: each round that went deeper, and
//                                 the last of what the deepest call looked at
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "runtime/core/work_share.h"
#include "tests/support/work_time_judge.h"

namespace gm3::test {

// The sweeps' random words: a splitmix64 mix and the stream of its counter, the same at every
// seed on every machine.
inline uint64_t sweep_mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 31;
  return x;
}
struct SweepRng {
  uint64_t s;
  uint64_t next() {
    s += 0x9E3779B97F4A7C15ull;
    return sweep_mix(s);
  }
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
};

// One row of the game's function lists.
struct SweepRow {
  std::string folder;  // game/<folder>/functions.inc
  std::string name;    // as the table shows it
  GuestFn fn;
  bool pending;        // GUEST_PENDING: not built, never swept
};
// Every row of every game folder's list (pending ones included), in list order.
const std::vector<SweepRow>& sweep_rows();
// The folders that have rows, sorted.
std::vector<std::string> sweep_folders();

enum class FindingKind {
  kNone,
  kSanitizer,   // an AddressSanitizer or UndefinedBehaviorSanitizer report
  kCrash,       // a host signal without a sanitizer report
  kHang,        // the call did not return within the time budget
  kCallBudget,  // the call went on calling past its share's end, more calls than the budget (a walk that does not end)
  kLowWrite,    // a write into the kernel's low memory (below kLowMemoryEnd)
  kFatal,       // the runtime stopped the program (FATAL) or ended it after an error it said
  kUncharged,   // a build that counts guest accesses: the call's accesses, or what its slow-path accesses
                // cost, far exceed the units it took
};
const char* finding_kind_name(FindingKind kind);
// The kind named (as finding_kind_name gives it); kNone for an unknown name.
FindingKind finding_kind_by_name(std::string_view name);

struct Finding {
  FindingKind kind = FindingKind::kNone;
  uint64_t seed = 0;
  std::string detail;  // the sanitizer's summary line, the guest address written, ...
  bool by_time = false;  // the judge of processor time's (it stands once every run of kTimeFindingRuns found it)
};
// The runs that a finding of the judge of processor time must be found in, each in a fresh
// child: a loaded machine's moment slows one run; work that takes nothing is found in each.
constexpr int kTimeFindingRuns = 3;

// The kernel's memory below the game: no game function of the game's own writes there.
constexpr uint32_t kLowMemoryEnd = 0x00100000;
// Seeds per function in the sweep, and the budgets of one call.
constexpr int kDefaultSeeds = 48;
// The calls to callees one call may make once its work share is spent: each stand-in takes a
// callee's cost from the share (100 units), so a walk that takes its cost, or only calls
// callees, ends where the share does (10 million calls into the optimised build's share, 78
// thousand into the others' 128th), and a walk the share does not end, one that goes on once its
// takes are refused, is past the budget kCallBudget calls later. The calls before the share's
// end are not counted: a walk the format allows may call a callee at each of millions of steps.
constexpr uint64_t kCallBudget = 50000;
// The time budget counts the processor time of the thread that makes the call (the guest's
// threads are fibers of it); a call that blocks (the process does next to no work for ten times
// as much of the clock's time) is ended too, but a call that works is never judged by the clock.
// A call stands for one frame, which has one work share, about a second of the optimised
// build's work.
//
// In the optimised measuring build the judge of processor time (tests/support/work_time_judge.h)
// judges each stretch of a call against the units taken, at its calibrated allowance a unit
// (kWorkTimePastDearest times the dearest calibrating walk's processor time a unit, measured in
// the same process beside the work and again once it is old), so a walk that takes nothing, or
// a quarter of its cost, is found within a fraction of a second. The budget there is only the
// bound of work that takes its cost, and it is measured the same way: the call's share and
// kTimeBudgetFloorUnits at that same allowance a unit, times kTimeBudgetMargin, worked out at
// each call's start from the calibration the time judge then uses. A call that spends its share
// at its walks' measured costs runs at about the dearest calibrating walk's time a unit, and a
// loaded machine slows it as much as it slows the calibrating walks; the time judge lets no
// stretch run past the allowance (beyond its credit and debt), so such a call stays inside its
// share at the allowance, half the budget, on any load, the judge's credit and debt and the
// harness's filling of memory inside the floor. On a quiet machine the budget is as small as
// the machine is quick: 6.6-7.0 s for the frame's share at a dearest calibrating unit of
// 1.5-1.6 ns (the chase, beside 7 busy processes); it grows as the load slows the chase.
// A function listed for a call that does not return (an SDK copy of as much as its caller says)
// is excused that finding, so its calls need no room past their work: each ends at its share
// and the floor at half the dearest calibrating unit (kListedHangMargin of the allowance), 0.8 s
// at that unit of 1.5 ns as the fixed second was, so that its seeds do not each wait the budget
// out; it grows only as the load slows the calibrating walks (and each of its seeds' calls with
// them), so that its cases' time on the clock grows with the load twice over: their seeds are
// cut in kSeedSlices (tests/hostile_sweep_test.cpp) for that.
//
// The other builds judge by a fixed budget alone, at kJudgeShares of the share's second: the
// sanitizer and debug builds do the same work ten to a hundred times slower than the units
// (which are the optimised build's nanoseconds) say, by a factor the calibrating walks do not
// measure (the slowest: walks of many calls and checks, whose every access AddressSanitizer
// checks), so there a call has a 128th of the share, which a walk that takes from it spends well
// inside the budget; a walk that takes nothing runs on past any multiple and fails. The
// optimised build that counts nothing has no time judge: it keeps the fixed budget too, the
// only judge there of a walk that takes too little.
constexpr int kJudgeShares = 3;
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr uint64_t kCallShareUnits = kWorkShareUnits;
#else
constexpr uint64_t kCallShareUnits = kWorkShareUnits / 128;
#endif
// SweepOptions::time_budget_ms (and a frame's) at this value: the budget from the calibration.
constexpr int kTimeBudgetCalibrated = -1;
constexpr double kTimeBudgetMargin = 2.0;
constexpr double kListedHangMargin = 0.25;
// Bounded work of a call that takes nothing, in units at the allowance: the time judge's credit
// floor and debt (the judge finds any more), and the harness's own work that the processor
// clock counts and the time judge excuses (filling the pages of hostile state a call touches:
// 90-250 ms for all of guest memory beside 7 busy processes, slower as the calibration is):
// 310 ms at the allowance there (3.1 ns a unit), twice that in the budget.
constexpr uint64_t kTimeBudgetFloorUnits = 100'000'000;
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && defined(GM3_COUNT_GUEST_ACCESSES)
constexpr int kTimeBudgetMs = kTimeBudgetCalibrated;
#else
constexpr int kTimeBudgetMs = kJudgeShares * static_cast<int>(kWorkShareUnits / 1000000);
#endif
// The fixed budget of a call listed for not returning, where the budget is fixed (the other
// builds, or a budget GM3_SWEEP_TIME_BUDGET_MS gives): the share's second in the optimised
// build, three seconds in the others.
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
constexpr int kListedHangBudgetMs = 1000;
#else
constexpr int kListedHangBudgetMs = 3000;
#endif
// The budget from a calibration: (units + kTimeBudgetFloorUnits) at its allowance a unit, times
// margin, in whole milliseconds (at least 1).
int calibrated_time_budget_ms(const WorkTimeCalibration& calibration, double margin, uint64_t units);
// The budget of a call or frame of a share of `units`: `asked_ms` where it is fixed (0: untimed),
// else from the calibration the time judge uses now.
int sweep_time_budget_ms(int asked_ms, double margin, uint64_t units);
// A budget is of the thread's processor time in user mode: the kernel's time on its behalf (the
// faults that make the pages a call touches, and the reclaim of memory they wait on when the
// machine runs short of it, many times the call's own work then) is the harness's and the
// machine's. A call that never returns still runs on in user mode, whatever else it does, so no
// such call outlasts its budget by more than the kernel's share of its time.
int64_t thread_user_ns();
// When a budget's timer of the thread's processor time fires: how much of `budget_ns` the thread
// has not yet spent in user mode since `user_at_start_ns`, in whole milliseconds (at least 1), or
// 0 where it is spent. The timer is set again for what is left: the processor time it counts
// never runs slower than the user time in it.
int64_t budget_ms_left_in_user_time(int64_t user_at_start_ns, int64_t budget_ns);
// The judge of uncharged work by count (only in a build configured with
// GM3_COUNT_GUEST_ACCESSES, runtime/core/memory.h): a call whose guest-memory accesses pass
// kUnchargedFloor plus the count judges' allowance for each unit it took from its share made a
// walk that does not take its cost. The allowance a unit is the one every count judge uses,
// twice the dearest charged walk's accesses a unit as the sweep's process measures it before its
// first call (tests/support/count_calibration.h): valid work stays within half of it, and a walk
// charged at a quarter of its cost is past it. The floor (16.7 million accesses, 10-50 ms of
// work) lets bounded work that takes nothing (a table's copy, a 16-bit count of small steps) by.
constexpr uint64_t kUnchargedFloor = uint64_t{1} << 24;
// The judge of slow-path work by count (a build that counts guest accesses, runtime/core/memory.h
// guest_slow_access_count): an access through the slow paths (a hardware register, a VU memory
// window, unmapped space) costs several times one of RAM, so a walk that a damaged pointer sends
// there while it takes at its RAM rate takes a part of its cost, which the count of all accesses
// (eight a unit) does not see. The call's slow-path accesses cost kSlowAccessUnits each, and each
// of them that reads the host's clock (a timer's count, the GS's CSR) kClockRegisterReadUnits
// more; what they cost past kSlowUnpaidFloorUnits and kSlowUnitsPastTaken times the units the
// call took itself is slow-path work no unit paid for. The rates are the dearest shapes' of
// bench/core_bench.cpp BM_SlowPathAccess, pinned beside a load of 90, three runs: a byte written
// through a VU memory window (a word read and written back) 6.0-7.3 ns, rounded to 7 (a word
// read there 3.8-4.1 ns, a byte written to unmapped space 4.1-4.2, a word read over the EE
// registers' image 2.7-3.1); a timer's count polled 26.6-28.1 ns, CSR 25.2-26.5, 24 more than
// an access. So a walk charged at its slow-path rate (the start-up library's copies take 16
// units a step through the windows, the C library's blocks 12 a byte) stays well inside twice
// its units, and one charged at a RAM step's 1-5 units a step is found once its slow-path work
// passes the floor. The floor is bounded work that takes nothing: a block of the C library's
// that is never charged (4 KiB through the slow paths both ways, 8192 accesses) and a few
// register polls.
constexpr uint64_t kSlowAccessUnits = 7;
constexpr uint64_t kClockRegisterReadUnits = 24;
constexpr uint64_t kSlowUnpaidFloorUnits = uint64_t{1} << 17;
constexpr uint64_t kSlowUnitsPastTaken = 2;
// What `slow` slow-path accesses cost, `clock_reads` of them register reads of the host's clock.
constexpr uint64_t slow_path_units(uint64_t slow, uint64_t clock_reads) {
  return slow * kSlowAccessUnits + clock_reads * kClockRegisterReadUnits;
}
// The judge of a function's calls together (the builds that judge processor time,
// tests/support/work_time_judge.h): one call's walk that takes nothing may stay under the
// judge's floor (a text to memory's end is 16 ms), but the sweep reaches it at many seeds. The
// time no unit paid for in each call, past kCallUnpaidAllowanceUnits at the judge's calibrated
// allowance a unit (bounded work of the code's own, a few milliseconds at most: 8 ms at 2 ns a
// unit, and as the calibration grows with the machine's load, so does it), is summed over the
// function's seeds; a sum past kRowUnpaidFloorUnits at that allowance (100 ms at 2 ns) is a walk
// that does not take its cost.
constexpr uint64_t kCallUnpaidAllowanceUnits = 4'000'000;
constexpr uint64_t kRowUnpaidFloorUnits = 50'000'000;
// The same by count, in a build that counts guest accesses (the same on any machine, at any
// load): a call's accesses past kCallAccessAllowance and the count judges' allowance a unit it
// took, summed over the function's seeds, may reach kRowAccessFloor. The units a stand-in for a
// callee took pay for none of them (the call is judged by its own takes). The allowance is
// bounded work of fixed size that takes nothing over a call's stretches: a few of the stretch
// floors (runtime/core/work_share.h) that each of them may use. A walk to memory's end that takes nothing makes millions in one call (a
// 2-byte step over 32 MB, 16 million), so one such call is found, and a shorter walk by its
// calls at a few seeds.
constexpr uint64_t kCallAccessAllowance = uint64_t{1} << 15;
constexpr uint64_t kRowAccessFloor = uint64_t{1} << 18;
// The time a thread waited for a processor while it could run, from the kernel's scheduler
// statistics (ns; 0 where it keeps none): "/proc/thread-self/schedstat" for the calling thread,
// or a process's first thread's. A blocked call is told from one a loaded machine starves by
// it: the starved one waits to run. Async-signal-safe.
int64_t run_wait_ns(const char* schedstat_path = "/proc/thread-self/schedstat");
// Every thread of a process ("/proc/self/task" for this one, or "/proc/PID/task"): their waits
// summed, and how many of them can run now (on a processor or waiting for one), leaving out
// `except_tid` (the thread that reads: it runs). A call that waits for its workers sleeps while a
// loaded machine starves them, so only the process's threads together tell starving from a block;
// and the kernel adds a wait to a thread's sum only once the thread runs again, so a thread starved
// through a whole period shows no wait in it: it shows as runnable. A thread that ends between two
// readings takes its wait with it (the sum can fall: read a fall as no wait). Async-signal-safe.
struct ProcessSchedule {
  int64_t waited_ns = 0;
  int runnable = 0;
};
ProcessSchedule process_schedule(const char* task_dir = "/proc/self/task", long except_tid = 0);
// A period of the clock in which a call did next to no work (kBlockedWorkPercent of it) and was
// not waiting to run for nearly all of it (kRunnablePercent: on a processor or waiting for one):
// blocked.
constexpr int64_t kBlockedWorkPercent = 5;
constexpr int64_t kRunnablePercent = 95;
bool period_blocked(int64_t worked_ns, int64_t waited_ns, int64_t period_ns);
// Whether this build counts guest accesses (the count judge is on).
bool sweep_counts_accesses();

struct SweepOptions {
  uint64_t first_seed = 0;
  int seeds = kDefaultSeeds;
  bool guard_low_memory = true;  // false for the C library and the SDK, which write where told
  bool fork = true;
  int time_budget_ms = kTimeBudgetMs;  // kTimeBudgetCalibrated: from the calibration, at each call
  double time_budget_margin = kTimeBudgetMargin;  // of a budget from the calibration
  uint64_t share_units = kCallShareUnits;  // the work share each call opens
  int clock_budget_ms = 0;  // of the clock's time; 0: ten times time_budget_ms
  int report_slow_ms = 0;   // 0: no SWEEP SLOW lines
  uint64_t call_budget = kCallBudget;
  // false: a call past the call budget goes on, judged by the time budget, and is a finding of
  // the call budget's kind once it returns.
  bool call_budget_ends_call = true;
  // Words that overwrite the argument registers a0-a3 and t0-t3, then f12-f19, of every call.
  const uint8_t* extra = nullptr;
  size_t extra_bytes = 0;
  // Rounds of the hunt after the seeds (a build that counts guest accesses; 0: none): calls
  // from the deepest seed's state, each round changing what the deepest call so far read
  // to words that pass checks, kept where the call goes at least as deep (more routines' takes
  // reached, more distinct addresses read and callees' returns met, more accesses), each
  // judged as a seed's call is.
  int hunt_rounds = 0;
  // A sweep of one part of a function's seeds (a slice of them in a case of its own) sums its
  // calls' accesses against that part of the row judge's floor by count: 4 for a quarter of the
  // seeds.
  uint64_t row_floor_divisor = 1;
};
// The options the environment asks for (GM3_SWEEP_SEED, GM3_SWEEP_SEEDS,
// GM3_SWEEP_TIME_BUDGET_MS, GM3_SWEEP_CALL_BUDGET, GM3_SWEEP_REPORT_SLOW, GM3_SWEEP_NOFORK,
// GM3_SWEEP_HUNT_ROUNDS).
SweepOptions sweep_options_from_environment();
// GM3_SWEEP_ONLY, or empty.
std::string sweep_only_from_environment();

// Whether the low-memory rule applies to a folder's functions (not the C library's and the
// SDK's).
bool folder_guards_low_memory(std::string_view folder);

// Sets the process up for a sweep: the hostile double in for every game function and for
// unknown call addresses, a quiet log, a test clock whose sleeps take no time, fresh kernel
// tables with the caller as guest thread 1, a symbol table for the game's data symbols and a
// temporary folder as the memory cards' root. sweep_remove_doubles undoes all of it (the
// process's own clock, tables, memory, card root and log; the temporary folder goes with all
// the card functions made in it).
void sweep_install_doubles();
void sweep_remove_doubles();
// For the benchmark of a stand-in's cost (bench/sweep_stand_in_bench.cpp): calls each of `fns`
// once through the seam with the doubles installed, each answered by its stand-in as a swept
// call's callees are (its look-up, count_call's budget, count and take, the state words), the
// count of calls afresh first as at a call's start. The share must be open.
void sweep_call_stand_ins(Ctx* ctx, const GuestFn* fns, size_t count);

// Sweeps one function over the seeds (with the doubles installed): every finding, at most one a
// seed (the one that ended its call), in seed order; none when every call returned clean.
std::vector<Finding> sweep_function(const SweepRow& row, const SweepOptions& options);
// The seed of the call being made (for the harness's own tests).
uint64_t sweep_current_seed();
// Whether a seed is one of the shaped ones (for the harness's own tests).
bool sweep_seed_shaped(uint64_t seed);
// The pointer words the generator plants into the kernel's memory and into memory's last bytes
// (for the harness's own tests).
const std::vector<uint32_t>& sweep_kernel_record_words();
const std::vector<uint32_t>& sweep_last_byte_words();

// Every data symbol the game's code may name (the symbols it declares and the compiler's
// numbered texts, some named by a number from its data), with the size of the area each gets.
struct SweepDataName {
  const char* name;
  uint32_t size;
};
const std::vector<SweepDataName>& sweep_data_names();
// Adds to the installed symbol table each of those it lacks, an area each from `from` up to
// `below` (those that do not fit are left out); the number added.
size_t sweep_add_missing_symbols(uint32_t from, uint32_t below);

// GM3_SWEEP_REACH=path: each process that sweeps (each child) appends a line for each routine
// that took, "routine<TAB>runs<TAB>units", so that a run says which takes its calls and frames
// reached (the measuring build; the others write nothing).
void sweep_reach_afresh();
void sweep_write_reach();

// ---- In-process use (the fuzz target) ----------------------------------------------------
// Sets up the sweep's doubles, memory guard and signal handlers once in this process.
void sweep_prepare_in_process();
// Calls row's function once over the state of seed, untimed; extra bytes, when given, are words
// that overwrite the argument registers a0-a3 and t0-t3, then f12-f19. A finding of the
// harness's own (call budget, low write) prints the function and the seed and aborts.
void sweep_call_in_process(const SweepRow& row, uint64_t seed, const uint8_t* extra, size_t extra_bytes,
                           bool guard_low_memory);
// A function this process runs at the start of each AddressSanitizer or UndefinedBehaviorSanitizer
// report (the fuzz target names its input there); null for none.
void sweep_on_sanitizer_report(void (*hook)());

}  // namespace gm3::test

namespace gm3::test {

// The sweep's lists (tests/support/hostile_sweep_lists.cpp).
struct SweepLeftOut {
  const char* name;
  const char* reason;  // why the function cannot be called alone (it waits or never returns by design)
};
struct SweepKnown {
  const char* name;
  FindingKind kind;
  const char* reason;  // for the by-design list: why the finding is harmless
};
// Functions the sweep does not call.
const std::vector<SweepLeftOut>& sweep_left_out();
// Findings not mended yet: what is left.
const std::vector<SweepKnown>& sweep_not_yet_mended();
// Findings that are the function's own design and harmless.
const std::vector<SweepKnown>& sweep_by_design();
const SweepLeftOut* find_left_out(std::string_view name);
const SweepKnown* find_known(const std::vector<SweepKnown>& list, std::string_view name);
// The entry of either list that names the function, or null.
const SweepKnown* find_listed(std::string_view name);
// Whether a finding is the one its function is listed for (listed may be null: nothing is).
// The kind must be the listed one, except that a function listed for a call that does not
// return within the time budget (its walk's own design, as an SDK copy of what its caller says)
// may end by the call budget first, or make more guest accesses than its units allow (the
// uncharged kind, by the same design). A call of a function listed for its many calls goes on
// past the call budget (sweep_options_for) and is judged by the time budget: past the frame's
// second it is a finding; once it returns, the finding of its kind, with its calls and time. A finding of any other kind is judged at every seed, listed
// function or not.
bool finding_excused(const SweepKnown* listed, FindingKind found);
// The options of a function's sweep: those given, a call of a function listed for its many
// calls not ended by the call budget, one of a function listed for a call that does not return
// ended at kListedHangMargin (a budget from the calibration) or kListedHangBudgetMs (a fixed one).
SweepOptions sweep_options_for(const SweepKnown* listed, SweepOptions options);

}  // namespace gm3::test
