// The work share: the one bound of time on game data.
//
// The game's walks over its own data (particle rings, route graphs, behaviour tracks, shadow
// meshes, light lists, ...) end where their format ends, and valid content stays far inside
// that. Damaged or modded data can name one record again and again, so that a walk the format
// allows runs for seconds or hours. One share of work bounds all of them together: the game
// loop opens a fresh one at the start of each frame (start-up has its own), and every walk
// whose length or repetition comes from the data takes its cost from it, step by step, in
// units. Once the share is spent every walk of that frame ends where it stands, as a cut walk
// ends (its records left as they are), and the next frame has its share again.
//
// Guest threads: the thread that runs the frames keeps its share across the runs of the other
// threads, and all runs of the other threads in one frame take from one second share of that
// frame, opened with the frame's, so that N runs of a sound or loading thread in a frame take
// one share, not N. Besides, a vertical blank that the guest waits for (the kernel idling with
// every thread waiting, a VSync wait, a polling loop that spins) opens the other threads'
// share afresh: a frame thread that waits for a loading or decoding thread over many blanks
// gives that work a share each console frame, while a blank that only passes while a walk runs
// opens nothing. The kernel hands the shares over at a switch between the frame thread and
// another thread by swapping two small records in place (work_share_swap), no call.
//
// Units, not a clock: one unit is a nanosecond of the optimised build's work, as measured for
// each walk's step, so the same data is cut at the same place on every machine and in every
// build. A share is about a second of that work: seconds of the console's own time, which no
// shipped scene spends in one frame, so valid content never meets it.
#pragma once

#include <cstdint>

#ifdef GM3_COUNT_GUEST_ACCESSES
#include <source_location>

#include "runtime/core/memory.h"
#endif

namespace gm3 {

// The units of one share: about one second of the optimised build's work.
inline constexpr uint64_t kWorkShareUnits = 1'000'000'000;

namespace work_share_detail {
// One share: what it has left, and the units it was opened with, its top bit set once it was
// spent (two words, so that the hand-over copies the record as two).
inline constexpr uint64_t kSpentBit = uint64_t{1} << 63;
struct alignas(16) Share {
  uint64_t left = kWorkShareUnits;
  uint64_t given = kWorkShareUnits;
};
// The open share, which the running guest thread takes from, and the kept one: the frame
// thread's while another thread runs, the other threads' while the frame thread runs.
extern Share g_open;
extern Share g_kept;
// The IOP's share of the frame, and whether a run of the IOP has it open now (the record then
// holds the share that the run set aside).
extern Share g_iop;
extern bool g_iop_runs;
// The share cannot give `units`: it is spent, said once with the count of shares cut.
[[gnu::noinline]] bool spend(uint64_t units, const char* routine);
// What a share has given so far; a fresh share of `units` in place of one (what it gave counted);
// what the shares opened over gave.
uint64_t taken(const Share& s);
void replace(Share& s, uint64_t units);
uint64_t taken_before();
// How many shares were opened (either record) since the program started.
uint64_t opened_count();
}  // namespace work_share_detail

// The measuring build (GM3_COUNT_GUEST_ACCESSES) judges the work between takes by its count of
// accesses (guest memory and the GS's local memory, runtime/core/memory.h): a stretch is what
// the calling thread does from one routine's first take of a run of takes to the next take of
// another routine, and it may make kStretchFloor accesses plus the count allowance for each
// unit its takes and the take that ends it took (either may pay for the work between them);
// each routine's stretches of a share, added up, may make as many for the units they were
// judged by. A stretch past that is a walk that does not take its cost (the
// routine named is the one whose take it followed): the judge a test installs hears of it at
// the take that ends it, or at the next take of the same run once it is past. The product build
// counts nothing and judges nothing.
//
// The count allowance a unit is measured by the process that judges, before it judges: twice
// the accesses a unit of the dearest walks as this tree charges them (a harness's calibration
// sets it); kStretchAccessesPerUnit until something sets it.
inline constexpr uint64_t kStretchAccessesPerUnit = 8;
// The allowance is held in sixteenths of an access, so that a calibration of 3.1 accesses a unit
// at twice that allows 6.25, not a rounded 7 or 6.
inline constexpr uint64_t kAccessSixteenths = 16;
// The count allowance a unit in sixteenths of an access (at least 1): the one every count judge
// uses, this stretch judge and a harness's judges of a call, a frame and a function's calls.
void work_share_set_accesses_a_unit(uint64_t sixteenths);
uint64_t work_share_accesses_a_unit();
namespace work_share_detail {
extern uint64_t g_access_sixteenths;
}  // namespace work_share_detail
// `units` at that allowance, in accesses (saturated at UINT64_MAX / 2).
inline uint64_t work_share_accesses_allowed(uint64_t units) {
  const uint64_t a = work_share_detail::g_access_sixteenths;
  return units > UINT64_MAX / (2 * a) ? UINT64_MAX / 2 : units * a / kAccessSixteenths;
}
// The floor lets bounded work of fixed size that takes nothing by: a record's copy, fill or
// compare by the C library (at most 4 KiB, which runs whole: 8 thousand accesses), the fixed
// set-up around a walk and the fixed work of a frame's calls between two walks' takes. Work of
// fixed size past it (the start code's clear of the game's zeroed data, a save record's copy,
// the movie text layer's clear, a bank sort's match of its blur records, the re-draw's records)
// takes what it costs, run whole whatever the share gives.
inline constexpr uint64_t kStretchFloor = uint64_t{1} << 13;
struct UnchargedStretch {
  const char* routine;  // the routine whose takes the stretch followed ("the share's start": none yet)
  uint64_t accesses;
  uint64_t units;
  bool summed;  // the routine's stretches of the share added up, not one stretch
  const char* ended_by;  // the routine whose take ended the stretch (null: the share's end, or summed)
};
// The judge (null: none); returns to let the work go on.
void work_share_set_stretch_judge(void (*judge)(const UnchargedStretch& found));
// Judges the stretch open now and starts the count afresh (work_share_open does it too).
void work_share_stretch_restart();
// The measuring build: how near its judge the stretch nearest it came since the last call of
// work_share_nearest_stretch_afresh, a stretch or a routine's stretches added up, as its
// accesses over those it may make (1 and more: said). A sweep that hunts for the damage that
// brings a walk nearest its judge climbs by it. The product build: 0.
struct NearestStretch {
  const char* routine = nullptr;  // the routine whose takes it followed
  uint64_t accesses = 0;
  uint64_t allowed = 1;  // the accesses it could make
  bool summed = false;
  double nearness() const { return static_cast<double>(accesses) / static_cast<double>(allowed); }
};
NearestStretch work_share_nearest_stretch();
void work_share_nearest_stretch_afresh();

// The measuring build: each routine that took since the program started, with the runs of its
// takes (a run: its takes from the first to the next take of another routine) and their units,
// so that a sweep can say which takes it reached. The product build calls nothing.
void work_share_each_routine_taken(void (*each)(const char* routine, uint64_t runs, uint64_t units, void* arg), void* arg);
// Counts from here on (a process forked to run a sweep's calls counts its own).
void work_share_routines_taken_afresh();

// The measuring build tells the takes apart by the kind of work they pay for, so that a judge
// can pay each take's units at its own kind's rate: `kind_of` names the kind of a routine's
// takes (below 16; 0: the kind of every routine it does not know, and of all while none is set),
// asked once at each turn of routine, where the work from one routine's first take of a run to
// the next take of another becomes that routine's. A stretch keeps the kind it began with.
// The product build tells nothing apart.
void work_share_set_kinds(uint32_t (*kind_of)(const char* routine));
// The units the shares gave to takes of that kind since the program started (as
// work_share_given_total counts them: a take the share could not give, nothing). Read in a
// signal handler, the open stretch's own may be counted twice or not at all for a moment while
// a turn is being made; the next read has it right.
uint64_t work_share_given_of_kind(uint32_t kind);

// The measuring build can act as if one routine's takes were removed, to see that a judge finds
// the work they charged: every take of the routine of that name succeeds, takes nothing and is
// not seen by the stretch (the work after it belongs to the routine before). The environment
// variable GM3_SKIP_TAKES names it, read once at start-up; this sets it anew (null: none). The
// routine is told apart where the routine taking changes, so a take costs no more. The product
// build skips nothing.
void work_share_skip_takes(const char* routine);
// The routine whose takes are skipped now (null: none).
const char* work_share_skipped_takes();

// The measuring build can act as if one take were removed, by its site: the environment
// variable GM3_SKIP_TAKE_SITES lists sites as "path:line" (the path's tail, say
// "runtime/graphics/texcache.cpp:412"), comma-separated, read once at start-up; each take made
// there succeeds, takes nothing and is not seen, as a skipped routine's. It also records the
// sites that took while asked to (work_share_record_sites), for a sweep to say which it reached.
// Sites are told apart only while either is on, so a take costs no more otherwise. The product
// build has no sites.
void work_share_skip_take_sites(const char* sites);
void work_share_record_sites(bool on);
// Each site that took while sites were recorded: its file and line, the takes made there and
// their units.
void work_share_each_site_taken(void (*each)(const char* file, uint32_t line, uint64_t takes, uint64_t units, void* arg),
                                void* arg);

#if defined(GM3_COUNT_GUEST_ACCESSES) && defined(__cpp_lib_source_location)
using TakeSite = std::source_location;
#elif defined(GM3_COUNT_GUEST_ACCESSES)
// A compiler whose library gives no std::source_location (clang over GCC's library, as the loop
// check parses the measuring build): the same shape, naming no site.
struct TakeSite {
  static constexpr TakeSite current() { return {}; }
  constexpr const char* file_name() const { return ""; }
  constexpr uint32_t line() const { return 0; }
};
#else
struct TakeSite {
  static constexpr TakeSite current() { return {}; }
};
#endif

#ifdef GM3_COUNT_GUEST_ACCESSES
namespace work_share_detail {
// Sites are told apart (skipped or recorded).
extern bool g_sites_on;
// Bit (line % 4096) of the line of each site skipped; every bit while sites are recorded. A take
// at a line whose bit is clear is neither skipped nor counted, told so by one test, without the
// cache below: a calibrating shape of a take every few steps ran dearer a unit with every take
// looked up, and the device sweep's scale moved with it, so that a run with one site removed
// judged every shape by a looser scale than a run with none. Only the takes at a skipped site's
// line (modulo 4096) in other files are looked up.
inline constexpr uint32_t kSiteLineBits = 4096;
extern uint64_t g_site_line_bits[kSiteLineBits / 64];
inline bool site_line_marked(uint32_t line) {
  return ((g_site_line_bits[(line / 64) % (kSiteLineBits / 64)] >> (line % 64)) & 1) != 0;
}
// A site seen: whether its takes are skipped, and the takes made there and their units.
struct SiteSeen {
  const char* file = nullptr;
  uint32_t line = 0;
  bool skipped = false;
  uint64_t takes = 0, units = 0;
};
// The sites noted last, by their line and file: a walk's takes stand at a few sites, so that most
// notes are answered inline from here, without the call and the probe of the table of sites seen
// (a take-dense walk ran more than twice as long with sites told apart, and the time judges saw
// the difference as unpaid).
struct SiteCached {
  const char* file = nullptr;
  uint32_t line = 0;
  SiteSeen* seen = nullptr;
};
inline constexpr uint32_t kSitesCached = 256;
extern SiteCached g_sites_cached[kSitesCached];
inline SiteCached& site_cached(const char* file, uint32_t line) {
  return g_sites_cached[(line ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(file) >> 4)) & (kSitesCached - 1)];
}
// False: the take at `where` is skipped. The slow way, which fills the cache.
[[gnu::noinline]] bool site_note(const TakeSite& where, uint64_t units);
inline bool site_noted(const TakeSite& where, uint64_t units) {
  if (!site_line_marked(where.line())) [[likely]]
    return true;
  SiteCached& c = site_cached(where.file_name(), where.line());
  if (c.file == where.file_name() && c.line == where.line()) [[likely]] {
    ++c.seen->takes;
    c.seen->units += units;
    return !c.seen->skipped;
  }
  return site_note(where, units);
}
struct Stretch {
  const char* routine = nullptr;
  // The routine whose takes go on with it without a turn: its own, none while its takes are
  // skipped (a skip asked for while its stretch is open).
  const char* runs = nullptr;
  uint64_t units = 0;
  uint64_t from = 0;          // the accesses at its first take
  uint64_t allowed_to = 0;    // the accesses it may reach
  uint64_t given_from = 0;    // the units given (g_given) before its first take
  uint32_t kind = 0;          // the kind of work its routine's takes pay for (work_share_set_kinds)
};
extern Stretch g_stretch;
// The units given to the takes of each kind's stretches since the program started, the open
// stretch's not yet added; the classifier (null: every routine is of kind 0).
inline constexpr uint32_t kWorkKinds = 16;
extern uint64_t g_kind_given[kWorkKinds];
extern uint32_t (*g_kind_of)(const char* routine);
// The units the shares gave to takes since the program started: what pays for work in the
// judges (a take a share could not give pays for nothing, for its walk ends there).
extern uint64_t g_given;
inline uint64_t stretch_accesses_now() { return guest_access_count() + gs_local_access_count_here(); }
// False: the routine's takes are skipped (work_share_skip_takes), the take is not seen.
[[gnu::noinline]] bool stretch_turn(uint64_t units, const char* routine);
inline uint64_t stretch_allowance(uint64_t units) { return work_share_accesses_allowed(units); }
inline bool stretch_note(uint64_t units, const char* routine) {
  Stretch& s = g_stretch;
  if (routine == s.runs) {
    g_given += units;
    s.units += units;
    s.allowed_to += stretch_allowance(units);
    if (stretch_accesses_now() <= s.allowed_to) [[likely]]
      return true;
  }
  return stretch_turn(units, routine);
}
}  // namespace work_share_detail
#endif

// Says that the step from here on is what `routine`'s take made before paid for, `units` of it:
// a pass that took for all its steps at its start, whose steps call walks that take for
// themselves, resumes its own work at each step (the measuring build counts the step to the
// pass's stretch with its units, not to the walk's). Takes nothing; the product build does
// nothing.
inline void work_resume(uint64_t units, const char* routine) {
#ifdef GM3_COUNT_GUEST_ACCESSES
  if (work_share_detail::stretch_note(units, routine)) work_share_detail::g_given -= units;  // nothing given
#else
  (void)units;
  (void)routine;
#endif
}

// Takes `units` from the open share; false once it cannot give them, and for every take after
// that until the next share opens: the walk ends where it stands. `routine` names the walk in
// the line that says the share was spent.
inline bool work_take(uint64_t units, const char* routine, const TakeSite& where = TakeSite::current()) {
#ifdef GM3_COUNT_GUEST_ACCESSES
  if (work_share_detail::g_sites_on) [[unlikely]]
    if (!work_share_detail::site_noted(where, units)) return true;  // skipped by its site
  // The judges count what the share gives: a take it cannot give pays for no work.
  const uint64_t given = units <= work_share_detail::g_open.left ? units : 0;
  if (!work_share_detail::stretch_note(given, routine)) [[unlikely]]
    return true;  // the routine's takes are skipped: the walk goes on as if it took nothing
#else
  (void)where;
#endif
  if (units <= work_share_detail::g_open.left) [[likely]] {
    work_share_detail::g_open.left -= units;
    return true;
  }
  return work_share_detail::spend(units, routine);
}

// Takes as work_take does, but unseen by the measuring build's judges: the take of a test
// harness's stand-in for a callee, which takes what the callee's work would so that walks end
// where they would, while the judged code around it is judged by its own takes alone (its
// stretch goes on through the stand-in, and the stand-in's units pay for none of it).
inline bool work_take_unseen(uint64_t units, const char* routine) {
  if (units <= work_share_detail::g_open.left) [[likely]] {
    work_share_detail::g_open.left -= units;
    return true;
  }
  return work_share_detail::spend(units, routine);
}

// `steps` steps of `units_a_step` each, as one take (a product that cannot wrap: saturated).
inline bool work_take(uint64_t steps, uint64_t units_a_step, const char* routine,
                      const TakeSite& where = TakeSite::current()) {
  const uint64_t cost =
      units_a_step != 0 && steps > UINT64_MAX / units_a_step ? UINT64_MAX : steps * units_a_step;
  return work_take(cost, routine, where);
}

// True once the open share has been spent (every take fails until the next share).
inline bool work_share_spent() { return (work_share_detail::g_open.given & work_share_detail::kSpentBit) != 0; }
// What the open share has left.
inline uint64_t work_share_left() { return work_share_detail::g_open.left; }

// Opens a fresh share of `units` (below 2^63) in place of the open one (the frame's share;
// tests may give less). While a run of the IOP has its own share open, the share it set aside
// is the one opened, and the IOP's stays open.
void work_share_open(uint64_t units = kWorkShareUnits);
// The same for the kept share.
void work_share_open_kept(uint64_t units = kWorkShareUnits);
// The same for the IOP's share (open or set aside).
void work_share_open_iop(uint64_t units = kWorkShareUnits);

// The IOP's share: all runs of the IOP in one console frame (its catch-ups at the EE's system
// calls and DMA starts, an EE call's wait for its server, a module's start) take from one share
// of that frame, opened with the frame's and at each blank the guest waits for, as the other
// threads' share is, so that N runs take one share, not N, and what the EE's walks spent before
// never cuts the IOP's work. For as long as one lives, the IOP's share is the open one; a run
// inside a run (an EE server the IOP calls, which may call the IOP) stays in it.
class IopWorkShareScope {
 public:
  IopWorkShareScope();
  ~IopWorkShareScope();
  IopWorkShareScope(const IopWorkShareScope&) = delete;
  IopWorkShareScope& operator=(const IopWorkShareScope&) = delete;

 private:
  bool outer_;
};
// True once the IOP's share of the frame has been spent (whether it is open or not); the units
// it has given since it was opened.
bool work_share_iop_spent();
uint64_t work_share_iop_taken();

// The hand-over at a guest thread switch between the frame thread and another thread: the
// kept share becomes the open one and the open one is kept.
inline void work_share_swap() {
  using work_share_detail::g_kept;
  using work_share_detail::g_open;
  const work_share_detail::Share was_open = g_open;
  g_open = g_kept;
  g_kept = was_open;
}

// Work that what the frame's walks spent before it must not cut (a step of the file server,
// which the game runs at the frame's start and again inside waits within a frame: loading and
// writing a save, a movie's start, a wait for the loads): for as long as it lives, the open
// share is a fresh one of the size the frame's share was opened with, as at the frame's start.
// At its end the frame's share is open again, less what the work took (so a frame that the
// work ran at the start of has what it would have had); a share opened meanwhile (a blank the
// guest waited for inside the work) stays open instead.
class WorkShareAsAtFrameStart {
 public:
  WorkShareAsAtFrameStart();
  ~WorkShareAsAtFrameStart();
  WorkShareAsAtFrameStart(const WorkShareAsAtFrameStart&) = delete;
  WorkShareAsAtFrameStart& operator=(const WorkShareAsAtFrameStart&) = delete;

 private:
  work_share_detail::Share frame_;
  uint64_t opened_;
};

// The units taken from every share since the program started, the open and the kept one's
// included (a spent share counts whole): what a stretch of work took, however many shares
// opened in it (a blank the guest waits for inside a frame opens one).
uint64_t work_share_taken_total();
// The units the shares gave to takes since the program started: in the measuring build what
// pays for work in its judges, where a take that a share could not give counts nothing (the
// walk ends there, so nothing it would have done needs paying for) and a spent share counts
// only what it gave; in the other builds the same as work_share_taken_total.
uint64_t work_share_given_total();
// How many shares were spent since the program started (each said at the first and then at
// each power of two).
uint64_t work_share_cut_count();
// Both shares fresh and whole, no share cut.
void work_share_reset_for_tests();

}  // namespace gm3
