// The judge of uncharged work by processor time: the measuring build's (GM3_COUNT_GUEST_ACCESSES,
// optimised, Linux) tool that sees every kind of work a walk may do without taking its cost from
// the frame's work share (runtime/core/work_share.h): guest memory, the GS's local memory, host
// tables, the IOP's interpreter, anything that costs the thread processor time.
//
// A timer aimed at the judged thread samples its processor time every kWorkTimeSampleNs of the
// monotonic clock while it runs (its sleeps that the signal wakes sleep on); the sample's
// handler only reads the share's counters (the units given so far, the routine whose take the
// work follows), so a take costs no more. The samples keep a leaky balance: each unit a take was
// given pays the allowance a unit of processor time, and each sample's processor time is paid
// from it. A take the share could not give pays for nothing: its walk ends there. Credit is
// capped: at the credit floor plus what the takes of the run of one routine's takes still being
// made may pay for, so that neither the margin's surplus nor an earlier routine's big take pays
// for a later walk that takes nothing. A balance below the debt allowed is a walk that does not
// take its cost: the judge says the routine whose take the work followed and where the sample
// landed.
//
// The allowance is measured, not fixed: a unit is a nanosecond of the optimised build's work on
// a walk's dearest shape, on a quiet machine; a loaded one runs the same work slower (another
// thread on the core, the caches shared). So the judge calibrates in the same process, beside
// the work it judges: its own calibrating walks (a chase through records scattered over a table
// of guest memory's size, a chain of dependent arithmetic), each charged at its step's cost
// measured the same way as every take's, are timed, and a unit may cost kWorkTimePastDearest
// times the dearest of them a unit. The credit floor and the debt allowed are units at that
// allowance (kWorkTimeCreditFloorUnits, kWorkTimeDebtUnits), so they grow with the load as the
// work does. The calibration is measured again at a judge's start once kWorkTimeCalibrationAgeNs
// of the monotonic clock passed since the last. A walk charged at a quarter of its cost runs at
// four of its units a unit, past twice the dearest calibrated unit however loaded the machine.
//
// Each kind of work is paid at its own allowance: the work from one routine's first take of a
// run to the next take of another routine is what that routine's takes paid for, and each unit a
// take was given pays the allowance of its routine's kind (runtime/core/work_share.h:
// work_share_set_kinds), told apart by the text the take names (its address: the EE's C library
// names its block functions' takes by texts of its own, game/libc/guest_bytes.h). A kind with a
// calibrating walk of its own (kWorkTimeKinds: the C library's block copies and fills in memory,
// on their dearest charged shape, the smallest block that takes, records scattered over memory:
// the routine's host copy or fill, at the factor the routine itself ran at over it on the same
// records at the judge's calibration, its calls' own work) is allowed kWorkTimePastDearest times
// that unit, measured in the same run and again beside the work as the
// calibration is; every other routine (the same functions' bytes through the slow paths, under
// their twin names, and the IOP's library's of the same names among them) is of the
// calibration's kind, at its allowance. So a copy charged a quarter of its cost runs at four of
// its units a unit, past twice its own, where the chase's allowance (six to fifteen times a
// copy's unit) would let it by. The credit floor and the debt allowed stay the calibration's.
//
// The sweeps' other judges by time take their allowance from the same calibration: a function's
// calls together (tests/support/hostile_sweep.h: kCallUnpaidAllowanceUnits a call and
// kRowUnpaidFloorUnits summed, at the allowance), and the time budget of a call or frame (its
// share and a floor at the allowance, times a margin, worked out at its start), so that what
// valid code may run for grows with the load as its work's time does.
//
// The Windows build and the other Linux builds (debug, sanitizers: their work per unit is ten to
// a hundred times the optimised build's) judge nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "game/libc/guest_bytes.h"

namespace gm3::test {

inline constexpr int64_t kWorkTimeSampleNs = 2'000'000;
// The most of a sample period's processor time excused as the sample's own wake when the thread
// slept in it (a wake and a signal's delivery take 1-3 us; work that sleeps between its pieces
// hides at most this a period, 1 % of it).
inline constexpr int64_t kWorkTimeWakeNs = 20'000;
inline constexpr double kWorkTimePastDearest = 2.0;
// The credit floor holds the fixed work of a window that takes nothing (set-up around walks, a
// sample's lateness) and the debt the noise of a loaded machine's moment; in units at the
// allowance: at 2 ns a unit, 10 ms and 25 ms.
inline constexpr uint64_t kWorkTimeCreditFloorUnits = 5'000'000;
inline constexpr uint64_t kWorkTimeDebtUnits = 12'500'000;
inline constexpr int64_t kWorkTimeCalibrationAgeNs = 1'000'000'000;
// The calibration measured at a judge's start is a moment's: the load moves while the judged work
// goes on (another process's memory traffic begins, the processors are shared by more), and the
// work slows as the calibrating walks do then, not as they did at the start. So the handler
// measures the calibrating walks again beside the work (shorter, three of each, about 1.5 ms of
// the judged thread's time), each kWorkTimeMeasureEveryNs of its processor time, and judges by
// the dearer of the start's allowance and that one from there on; and it measures them again
// before it says a debt, at the moment of the work that ran it up: where the allowance measured
// then is dearer than the one the balance ran by, the units given since the last measure pay
// again at the difference, and the balance runs by it until the next measure beside the work.
// Their time is none of the judged work's.
inline constexpr int64_t kWorkTimeMeasureEveryNs = 50'000'000;

// The kinds of work with calibrating walks of their own: the text the kind's takes name, the
// shape its walk measures, and its charge (bytes a unit).
struct WorkTimeKind {
  const char* routine;
  const char* shape;
  bool fill;
  uint32_t bytes_a_unit;
};
inline constexpr WorkTimeKind kWorkTimeKinds[] = {
    {libc::kMemcpyName, "4,097-byte copies at odd places scattered over 32 MiB", false, libc::kCopyBytesAUnit},
    {libc::kMemmoveName, "4,097-byte copies at odd places scattered over 32 MiB", false, libc::kCopyBytesAUnit},
    {libc::kMemsetName, "4,097-byte fills at odd places scattered over 32 MiB", true, libc::kFillBytesAUnit},
};
inline constexpr size_t kWorkTimeKindCount = sizeof(kWorkTimeKinds) / sizeof(kWorkTimeKinds[0]);

// The calibration: the dearest calibrating walk's processor time a unit now, and what follows
// from it.
struct WorkTimeCalibration {
  double dearest_ns_a_unit = 0;
  const char* dearest = nullptr;    // the calibrating walk it came from
  double allowed_ns_a_unit = 0;     // kWorkTimePastDearest times it
  int64_t credit_floor_ns = 0;      // kWorkTimeCreditFloorUnits at the allowance
  int64_t debt_ns = 0;              // kWorkTimeDebtUnits at the allowance
  // The processor time `units` may run for at the calibration's allowance.
  int64_t ns_for(uint64_t units) const { return static_cast<int64_t>(allowed_ns_a_unit * static_cast<double>(units)); }
  // Each kind of kWorkTimeKinds: its walk a unit at the routine's factor over it, and its
  // allowance.
  double kind_dearest_ns_a_unit[kWorkTimeKindCount] = {};
  double kind_allowed_ns_a_unit[kWorkTimeKindCount] = {};
  // The routine's own time over its host copy or fill's on the same records (1 at least): what
  // the walk is multiplied by, at the start and beside the work.
  double kind_walk_factor[kWorkTimeKindCount] = {};
  // The allowance a unit of the takes that name `routine`: its kind's, or the calibration's.
  double allowed_for(const char* routine) const;
};
// Measures the calibration now (a few milliseconds of the calling thread's time) and judges by it
// from here on. Not in a signal handler.
WorkTimeCalibration work_time_judge_calibrate();
// The calibration the judge uses (measured first if none was).
WorkTimeCalibration work_time_judge_calibration();
// Measures it again when kWorkTimeCalibrationAgeNs passed since the last (or none was), as a
// judge's start does: a harness that times its own calls calls it before it starts the clock.
void work_time_judge_calibration_afresh_if_old();
// Measures it again now, unless a test fixed it (work_time_judge_calibrate_as).
void work_time_judge_calibration_afresh();
// For tests: the calibration taken as old (unless a test fixed it), so that the next harness's
// call or judge's start measures it again there.
void work_time_judge_calibration_forget();
// For the judge's own tests: judge by a calibration of `ns_a_unit` as the dearest unit (of every
// kind), measured
// again only by work_time_judge_calibrate (and, where `measured_beside`, beside the judged work
// as a measured one is, as if the load rose or fell from that moment's).
void work_time_judge_calibrate_as(double ns_a_unit, bool measured_beside = false);
// The same for as long as it lives; measured afresh at its end.
class WorkTimeCalibratedAs {
 public:
  explicit WorkTimeCalibratedAs(double ns_a_unit, bool measured_beside = false) {
    work_time_judge_calibrate_as(ns_a_unit, measured_beside);
  }
  ~WorkTimeCalibratedAs() { work_time_judge_calibrate(); }
  WorkTimeCalibratedAs(const WorkTimeCalibratedAs&) = delete;
  WorkTimeCalibratedAs& operator=(const WorkTimeCalibratedAs&) = delete;
};

// The deepest the balance went since the judge started or restarted: how much of its start
// credit and of the debt allowed the judged work used, and the routine whose take it followed
// there (a sweep measures its floors from it).
struct WorkTimeDeepest {
  int64_t used_ns = 0;
  const char* routine = nullptr;
};

struct UnchargedTime {
  const char* routine;   // the routine whose take the work followed ("the share's start": none yet)
  int64_t debt_ns;       // the processor time no unit paid for
  int64_t window_ns;     // the processor time since the balance last had credit
  uint64_t units;        // the units taken in that window
  int64_t credit_ns;     // the credit the balance may keep beyond what the run's takes pay for (the floor)
  double allowed_ns_a_unit;  // the allowance a unit of the routine's kind
  uintptr_t pc;          // where the sample landed
  uintptr_t pc_offset;   // the pc less its object's load address (for addr2line), 0 when unknown
  const char* object;    // the object the pc lies in, or null
};

// Whether this build judges.
bool work_time_judge_available();

// Judges the calling thread from now on, the balance fresh. `found` runs in the sample's signal
// handler, on the judged thread: it must be async-signal-safe (it may end the process; if it
// returns, the balance starts afresh). False where the build judges nothing.
bool work_time_judge_start(void (*found)(const UnchargedTime&));
// Stops the samples.
void work_time_judge_stop();
// The balance afresh (a call or frame starts), the samples going on.
void work_time_judge_restart();
// Judges the time since the last sample now, as a sample would (a call or frame ends).
void work_time_judge_now();
// Processor time the judged thread spends on the harness's own work (a page of hostile state it
// fills on first touch) is no part of the judged work. Async-signal-safe.
void work_time_judge_excuse(int64_t ns);
// Units the harness took for work of its own (a stand-in for a callee takes what the callee
// would): they pay for that work alone, `ns` of processor time, not for the judged work around
// it. Async-signal-safe.
void work_time_judge_excuse_taken(uint64_t units, int64_t ns);

// The deepest point of the balance since the start or the last restart.
WorkTimeDeepest work_time_judge_deepest();

// The balance now: the credit left (below 0: the debt), for the judge's own tests.
int64_t work_time_judge_balance_ns();
// The allowance a unit the balance runs by now (the start's, or a dearer one measured beside the
// work), and the times the calibration was measured beside the work, for the judge's own tests.
double work_time_judge_allowed_ns_a_unit();
// The same for the takes that name `routine` (its kind's).
double work_time_judge_allowed_ns_a_unit_of(const char* routine);
int64_t work_time_judge_measured_beside();

// The finding said as one line (async-signal-safe).
void work_time_judge_describe(const UnchargedTime& found, char* out, size_t size);

// For the judge's own tests that start it themselves: keep_first_finding, given to
// work_time_judge_start, keeps the first finding (its routine and its line) in first_finding()
// until the test clears `found`; and the calling thread's processor time.
struct FirstFinding {
  std::atomic<bool> found{false};
  const char* routine = nullptr;
  char said[600] = {};
};
FirstFinding& first_finding();
void keep_first_finding(const UnchargedTime& found);
int64_t thread_processor_ns();

// For tests that run frames or device work: judges the constructing thread for as long as it
// lives and keeps the first finding, which the test reads (or asserts empty) afterwards.
class WorkTimeJudged {
 public:
  WorkTimeJudged();
  ~WorkTimeJudged();
  WorkTimeJudged(const WorkTimeJudged&) = delete;
  WorkTimeJudged& operator=(const WorkTimeJudged&) = delete;
  // The finding so far, said as a line, or empty.
  const char* finding() const;
  bool found() const;
};

}  // namespace gm3::test
