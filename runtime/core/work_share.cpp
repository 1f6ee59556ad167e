// The work share's state: the open share and the kept one (each what it has left and whether it
// was spent), and the count of shares spent.
#include "runtime/core/work_share.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/log.h"

namespace gm3 {
namespace work_share_detail {

Share g_open;
Share g_kept;
Share g_iop;
bool g_iop_runs = false;

namespace {
uint64_t g_cut = 0;
// The units taken from the shares that were opened over since the program started.
uint64_t g_taken_before = 0;
uint64_t g_opened = 0;
}  // namespace

uint64_t taken(const Share& s) { return (s.given & ~kSpentBit) - s.left; }
// Opens `s` afresh, its taken units kept in the count.
void replace(Share& s, uint64_t units) {
  g_taken_before += taken(s);
  s = {units, units & ~kSpentBit};
  ++g_opened;
}
uint64_t taken_before() { return g_taken_before; }
uint64_t opened_count() { return g_opened; }

bool spend(uint64_t units, const char* routine) {
  if (units == 0) return true;  // only after a spend left 0: a take of nothing still fits
  g_open.left = 0;
  if ((g_open.given & kSpentBit) != 0) return false;
  g_open.given |= kSpentBit;
  ++g_cut;
  // Said at the first spent share, then at each power of two: a damaged scene that spends
  // every frame's share says so a few dozen times over the life of the program, not each frame.
  if ((g_cut & (g_cut - 1)) == 0)
    log_printf("game data: %s spent the frame's share of work; every walk of the frame ends where it stands (%llu %s cut so far)",
               routine != nullptr ? routine : "a walk", static_cast<unsigned long long>(g_cut),
               g_cut == 1 ? "frame" : "frames");
  return false;
}

}  // namespace work_share_detail

namespace {
void (*g_stretch_judge)(const UnchargedStretch&) = nullptr;
}  // namespace

namespace work_share_detail {
uint64_t g_access_sixteenths = kStretchAccessesPerUnit * kAccessSixteenths;
}  // namespace work_share_detail

void work_share_set_accesses_a_unit(uint64_t sixteenths) {
  work_share_detail::g_access_sixteenths = sixteenths != 0 ? sixteenths : 1;
}
uint64_t work_share_accesses_a_unit() { return work_share_detail::g_access_sixteenths; }

#ifdef GM3_COUNT_GUEST_ACCESSES
namespace work_share_detail {
Stretch g_stretch;
uint64_t g_given = 0;
uint64_t g_kind_given[kWorkKinds] = {};
uint32_t (*g_kind_of)(const char* routine) = nullptr;

namespace {
constexpr const char* kShareStart = "the share's start";
// Each routine's stretches of the share, added up: open addressing on the routine's text.
struct RoutineSum {
  const char* routine = nullptr;
  uint64_t accesses = 0, units = 0;
  bool said = false;
  // Since the program started (kept when the share's sums start afresh): the runs of the
  // routine's takes and their units.
  uint64_t runs_total = 0, units_total = 0;
};
constexpr uint32_t kRoutineSums = 1024;
RoutineSum g_sums[kRoutineSums];
uint32_t g_sums_used = 0;
RoutineSum g_other_sum{"routines past the judge's table"};

RoutineSum& sum_of(const char* routine) {
  uint32_t k = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(routine) >> 3) * 0x9E3779B97F4A7C15ull >> 54) & (kRoutineSums - 1);
  for (uint32_t probes = 0; probes < kRoutineSums; ++probes, k = (k + 1) & (kRoutineSums - 1)) {
    if (g_sums[k].routine == routine) return g_sums[k];
    if (g_sums[k].routine == nullptr) {
      if (g_sums_used >= kRoutineSums / 2) break;  // kept sparse: the probes stay short
      ++g_sums_used;
      g_sums[k].routine = routine;
      return g_sums[k];
    }
  }
  return g_other_sum;
}

uint64_t allowed(uint64_t units) { return kStretchFloor + stretch_allowance(units); }

void say(const char* routine, uint64_t accesses, uint64_t units, bool summed, const char* ended_by) {
  if (g_stretch_judge != nullptr)
    g_stretch_judge({routine != nullptr ? routine : kShareStart, accesses, units, summed, ended_by});
}

// The stretch nearest its judge so far: its accesses and what it could make.
NearestStretch g_nearest;
void note_nearest(const char* routine, uint64_t accesses, uint64_t allowed, bool summed) {
  using Wide = unsigned __int128;
  if (Wide{accesses} * g_nearest.allowed > Wide{g_nearest.accesses} * allowed)
    g_nearest = {routine != nullptr ? routine : kShareStart, accesses, allowed, summed};
}

// Judges the open stretch as it ends at `now`, and adds it to its routine's sum.
void close_stretch(uint64_t now, const char* ended_by) {
  Stretch& s = g_stretch;
  const uint64_t accesses = now - s.from;
  RoutineSum& sum = sum_of(s.routine != nullptr ? s.routine : kShareStart);
  sum.accesses += accesses;
  sum.units += s.units;
  ++sum.runs_total;
  sum.units_total += s.units;
  note_nearest(s.routine, accesses, allowed(s.units), false);
  note_nearest(sum.routine, sum.accesses, allowed(sum.units), true);
  if (accesses > allowed(s.units)) {
    sum.said = true;  // said once for the routine
    say(s.routine, accesses, s.units, false, ended_by);
  }
  if (!sum.said && sum.accesses > allowed(sum.units)) {
    sum.said = true;
    say(sum.routine, sum.accesses, sum.units, true, nullptr);
  }
}

uint32_t kind_of(const char* routine) {
  const uint32_t k = g_kind_of != nullptr && routine != nullptr ? g_kind_of(routine) : 0;
  return k < kWorkKinds ? k : 0;
}

// A stretch opens with a take of `units`, given already (g_given counts them), of a routine whose
// takes are seen: what the stretch before it was given goes to its kind.
void open_stretch(uint64_t units, const char* routine, uint64_t now) {
  const uint64_t given_from = g_given - units;
  g_kind_given[g_stretch.kind] += given_from - g_stretch.given_from;
  g_stretch = {routine, routine, units, now, now + allowed(units), given_from, kind_of(routine)};
}
}  // namespace

namespace {
// The routine whose takes are skipped (empty: none), and the last text found to name it (the
// same name may stand at several addresses).
const char* g_skipped = std::getenv("GM3_SKIP_TAKES");
std::string g_skipped_set;  // the name work_share_skip_takes gave
const char* g_skipped_seen = nullptr;

bool skipped(const char* routine) {
  if (g_skipped == nullptr || routine == nullptr) [[likely]]
    return false;
  if (routine == g_skipped_seen) return true;
  if (std::strcmp(routine, g_skipped) != 0) return false;
  g_skipped_seen = routine;
  return true;
}
}  // namespace

bool stretch_turn(uint64_t units, const char* routine) {
  if (skipped(routine)) return false;
  const uint64_t now = stretch_accesses_now();
  Stretch& s = g_stretch;
  if (routine == s.routine) {  // a run of one routine's takes past what they allow: said at once
    say(s.routine, now - s.from, s.units, false, routine);
    open_stretch(0, routine, now);
    return true;
  }
  g_given += units;  // a take of the same run has counted its units already
  // The take that ends a stretch may pay for the work just before it as well as the one that
  // opened it may pay for the work after it: the stretch is judged by both.
  s.units += units;
  close_stretch(now, routine);
  open_stretch(units, routine, now);
  return true;
}
}  // namespace work_share_detail
#endif

#ifdef GM3_COUNT_GUEST_ACCESSES
namespace work_share_detail {
bool g_sites_on = false;
uint64_t g_site_line_bits[kSiteLineBits / 64] = {};
namespace {
// The sites skipped ("path:line", comma-separated), and the sites seen: open addressing on the
// file's text and the line (a header's take has a text in each object that includes it).
std::string g_skipped_sites;
bool g_recording_sites = false;
constexpr uint32_t kSites = 8192;
SiteSeen g_sites[kSites];
uint32_t g_sites_used = 0;

// Calls each(path, line) for each site listed, until it answers true; an entry with no line, or
// no path, names none.
template <class Each>
bool each_site_listed(Each&& each) {
  for (size_t at = 0; at < g_skipped_sites.size();) {
    size_t end = g_skipped_sites.find(',', at);
    if (end == std::string::npos) end = g_skipped_sites.size();
    const std::string site = g_skipped_sites.substr(at, end - at);
    at = end + 1;
    const size_t colon = site.rfind(':');
    if (colon == std::string::npos || colon == 0) continue;
    if (each(site.substr(0, colon), std::strtoul(site.c_str() + colon + 1, nullptr, 10))) return true;
  }
  return false;
}

bool listed_as_skipped(const char* file, uint32_t line) {
  const size_t file_length = std::strlen(file);
  return each_site_listed([&](const std::string& path, unsigned long listed) {
    if (listed != line || path.size() > file_length) return false;
    const char* tail = file + file_length - path.size();
    return path == tail && (tail == file || tail[-1] == '/' || tail[-1] == '\\');
  });
}

// Marks the lines of the sites listed, or every line while sites are recorded.
void mark_site_lines() {
  for (uint64_t& bits : g_site_line_bits) bits = g_recording_sites ? ~uint64_t{0} : 0;
  if (g_recording_sites) return;
  each_site_listed([](const std::string&, unsigned long listed) {
    const uint32_t line = static_cast<uint32_t>(listed % kSiteLineBits);
    g_site_line_bits[line / 64] |= uint64_t{1} << (line % 64);
    return false;
  });
}

void sites_on_again() {
  g_sites_on = g_recording_sites || !g_skipped_sites.empty();
  mark_site_lines();
}

const bool g_sites_from_environment = [] {
  if (const char* s = std::getenv("GM3_SKIP_TAKE_SITES")) g_skipped_sites = s;
  sites_on_again();
  return true;
}();
}  // namespace

SiteCached g_sites_cached[kSitesCached];

bool site_note(const TakeSite& where, uint64_t units) {
  const char* file = where.file_name();
  const uint32_t line = where.line();
  SiteCached& cached = site_cached(file, line);
  uint32_t k = static_cast<uint32_t>(((reinterpret_cast<uintptr_t>(file) >> 3) ^ (uint64_t{line} * 0x9E3779B97F4A7C15ull)) >> 7) &
               (kSites - 1);
  for (uint32_t probes = 0; probes < kSites; ++probes, k = (k + 1) & (kSites - 1)) {
    SiteSeen& s = g_sites[k];
    if (s.file == file && s.line == line) {
      ++s.takes;
      s.units += units;
      cached = {file, line, &s};
      return !s.skipped;
    }
    if (s.file == nullptr) {
      if (g_sites_used >= kSites / 2) break;  // kept sparse
      ++g_sites_used;
      s = {file, line, listed_as_skipped(file, line), 1, units};
      cached = {file, line, &s};
      return !s.skipped;
    }
  }
  return !listed_as_skipped(file, line);  // past the table: told apart the slow way
}
}  // namespace work_share_detail
#endif

void work_share_skip_take_sites(const char* sites) {
#ifdef GM3_COUNT_GUEST_ACCESSES
  using namespace work_share_detail;
  g_skipped_sites = sites != nullptr ? sites : "";
  for (SiteSeen& s : g_sites)
    if (s.file != nullptr) s.skipped = listed_as_skipped(s.file, s.line);
  sites_on_again();
#else
  (void)sites;
#endif
}

void work_share_record_sites(bool on) {
#ifdef GM3_COUNT_GUEST_ACCESSES
  using namespace work_share_detail;
  g_recording_sites = on;
  if (on)
    for (SiteSeen& s : g_sites) s.takes = s.units = 0;
  sites_on_again();
#else
  (void)on;
#endif
}

void work_share_each_site_taken(void (*each)(const char* file, uint32_t line, uint64_t takes, uint64_t units, void* arg),
                                void* arg) {
#ifdef GM3_COUNT_GUEST_ACCESSES
  for (const work_share_detail::SiteSeen& s : work_share_detail::g_sites)
    if (s.file != nullptr && s.takes != 0) each(s.file, s.line, s.takes, s.units, arg);
#else
  (void)each;
  (void)arg;
#endif
}

void work_share_skip_takes(const char* routine) {
#ifdef GM3_COUNT_GUEST_ACCESSES
  using namespace work_share_detail;
  g_skipped_set = routine != nullptr ? routine : "";
  g_skipped = routine != nullptr ? g_skipped_set.c_str() : nullptr;
  g_skipped_seen = nullptr;
  // The open stretch's own routine may be the one skipped now, or no longer: its takes go on
  // with it without a turn only while they are seen.
  g_stretch.runs = skipped(g_stretch.routine) ? nullptr : g_stretch.routine;
#else
  (void)routine;
#endif
}

const char* work_share_skipped_takes() {
#ifdef GM3_COUNT_GUEST_ACCESSES
  return work_share_detail::g_skipped;
#else
  return nullptr;
#endif
}

void work_share_set_stretch_judge(void (*judge)(const UnchargedStretch& found)) { g_stretch_judge = judge; }

void work_share_stretch_restart() {
#ifdef GM3_COUNT_GUEST_ACCESSES
  using namespace work_share_detail;
  const uint64_t now = stretch_accesses_now();
  close_stretch(now, nullptr);
  // The share's sums start afresh; the routines and what they took since the start stay.
  const auto afresh = [](RoutineSum& r) {
    r.accesses = 0;
    r.units = 0;
    r.said = false;
  };
  for (RoutineSum& sum : g_sums) afresh(sum);
  afresh(g_other_sum);
  open_stretch(0, nullptr, now);
#endif
}

NearestStretch work_share_nearest_stretch() {
#ifdef GM3_COUNT_GUEST_ACCESSES
  return work_share_detail::g_nearest;
#else
  return {};
#endif
}

void work_share_nearest_stretch_afresh() {
#ifdef GM3_COUNT_GUEST_ACCESSES
  work_share_detail::g_nearest = {};
#endif
}

void work_share_routines_taken_afresh() {
#ifdef GM3_COUNT_GUEST_ACCESSES
  using namespace work_share_detail;
  for (RoutineSum& r : g_sums) r.runs_total = r.units_total = 0;
  g_other_sum.runs_total = g_other_sum.units_total = 0;
#endif
}

void work_share_each_routine_taken(void (*each)(const char* routine, uint64_t runs, uint64_t units, void* arg), void* arg) {
#ifdef GM3_COUNT_GUEST_ACCESSES
  using namespace work_share_detail;
  for (const RoutineSum& r : g_sums)
    if (r.routine != nullptr && r.runs_total != 0) each(r.routine, r.runs_total, r.units_total, arg);
  if (g_other_sum.runs_total != 0) each(g_other_sum.routine, g_other_sum.runs_total, g_other_sum.units_total, arg);
#else
  (void)each;
  (void)arg;
#endif
}

using work_share_detail::g_cut;
using work_share_detail::g_kept;
using work_share_detail::g_open;

using work_share_detail::g_iop;
using work_share_detail::g_iop_runs;

void work_share_open(uint64_t units) {
  // While the IOP runs, the frame's share is the one its run set aside.
  work_share_detail::replace(g_iop_runs ? g_iop : g_open, units);
  if (!g_iop_runs) work_share_stretch_restart();
}
void work_share_open_kept(uint64_t units) { work_share_detail::replace(g_kept, units); }
void work_share_open_iop(uint64_t units) {
  work_share_detail::replace(g_iop_runs ? g_open : g_iop, units);
  if (g_iop_runs) work_share_stretch_restart();
}
uint64_t work_share_taken_total() {
  return work_share_detail::taken_before() + work_share_detail::taken(g_open) + work_share_detail::taken(g_kept) +
         work_share_detail::taken(g_iop);
}

// The IOP's share and the one open are swapped in place, as at a guest thread switch.
IopWorkShareScope::IopWorkShareScope() : outer_(!g_iop_runs) {
  if (!outer_) return;
  const work_share_detail::Share was_open = g_open;
  g_open = g_iop;
  g_iop = was_open;
  g_iop_runs = true;
}
IopWorkShareScope::~IopWorkShareScope() {
  if (!outer_) return;
  const work_share_detail::Share was_open = g_open;
  g_open = g_iop;
  g_iop = was_open;
  g_iop_runs = false;
}
uint64_t work_share_iop_taken() { return work_share_detail::taken(g_iop_runs ? g_open : g_iop); }
bool work_share_iop_spent() {
  return ((g_iop_runs ? g_open : g_iop).given & work_share_detail::kSpentBit) != 0;
}

void work_share_set_kinds(uint32_t (*kind_of)(const char* routine)) {
#ifdef GM3_COUNT_GUEST_ACCESSES
  work_share_detail::g_kind_of = kind_of;
#else
  (void)kind_of;
#endif
}

uint64_t work_share_given_of_kind(uint32_t kind) {
#ifdef GM3_COUNT_GUEST_ACCESSES
  using namespace work_share_detail;
  if (kind >= kWorkKinds) return 0;
  const Stretch& s = g_stretch;
  return g_kind_given[kind] + (s.kind == kind ? g_given - s.given_from : 0);
#else
  return kind == 0 ? work_share_given_total() : 0;
#endif
}

uint64_t work_share_given_total() {
#ifdef GM3_COUNT_GUEST_ACCESSES
  return work_share_detail::g_given;
#else
  return work_share_taken_total();
#endif
}

// The frame's share is set aside with what it took counted, so that the units taken since the
// program started never go back (the judge of processor time reads them at any moment).
WorkShareAsAtFrameStart::WorkShareAsAtFrameStart() : frame_(g_open), opened_(work_share_detail::opened_count()) {
  using work_share_detail::g_taken_before;
  const uint64_t units = frame_.given & ~work_share_detail::kSpentBit;
  g_taken_before += work_share_detail::taken(frame_);
  g_open = {units, units};
}

WorkShareAsAtFrameStart::~WorkShareAsAtFrameStart() {
  using work_share_detail::g_taken_before;
  if (work_share_detail::opened_count() != opened_) return;  // a blank opened the share there is now
  const uint64_t took = work_share_detail::taken(g_open);
  const uint64_t frame_took = work_share_detail::taken(frame_);
  g_open = frame_;
  const uint64_t from_frame = took < g_open.left ? took : g_open.left;
  g_open.left -= from_frame;
  // What the frame's share had not left is counted still; what it gives now is its own again.
  g_taken_before = g_taken_before - frame_took + (took - from_frame);
}

uint64_t work_share_cut_count() { return g_cut; }
void work_share_reset_for_tests() {
  work_share_open();
  work_share_open_kept();
  work_share_open_iop();
  g_cut = 0;
}

}  // namespace gm3
