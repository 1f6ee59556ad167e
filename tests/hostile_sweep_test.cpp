// Every game function, called alone over hostile guest state, returns, raises no sanitizer
// report and writes nothing into the kernel's low memory (tests/support/hostile_sweep.h).
// One case per game folder, so that the folders run side by side.
//   GM3_SWEEP_ONLY=name GM3_SWEEP_SEED=n build/linux/tests/gm3_tests --gtest_filter='*HostileSweep*<folder>*'
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game/functions.h"

#include "runtime/core/dispatcher.h"
#include "runtime/core/memcard.h"
#include "runtime/core/hle.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/vif.h"
#include "runtime/graphics/vu.h"
#include "tests/support/count_calibration.h"
#include "tests/support/hostile_sweep.h"
#include "tests/support/hostile_sweep_frames.h"
#include "tests/support/hostile_sweep_where.h"
#include "tests/support/temp_dir.h"
#include "tests/support/work_time_judge.h"

namespace gm3::test {
namespace {

// The cases, so that ctest runs them side by side at any seed count: a function listed for a
// call that does not return takes a whole budget at each seed that finds it, so each of its
// rows has cases of its own, each kSeedSlices-th of the seeds, named folder_function_seedsK
// (folder_function_N_seedsK for the Nth twin of that name); a folder's other functions go in
// parts of at most kRowsPerCase, named folder_part.
// (At most 2 rows a case and 8 slices of a row's seeds: beside 60 busy processes on 15 cores, at
// load 100, parts of 10 rows ran for 850-900 s against ctest's 900 s, parts of 3 of the C
// library's for 370-640 s and quarters of an SDK copy's seeds for 390-440 s.)
constexpr size_t kRowsPerCase = 2;
constexpr uint64_t kSeedSlices = 8;
struct SweepCase {
  std::string folder;
  size_t part;        // of a folder's parts; for a row alone, its twin number
  std::string alone;  // the name of the one row of the case, or empty
  GuestFn alone_fn = nullptr;
  uint64_t slice = 0;  // for a row alone: which slice of the seeds
};
void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << c.folder << (c.alone.empty() ? " part " + std::to_string(c.part) : " " + c.alone) << " seeds "
      << c.slice;
}

bool swept_alone(const SweepRow& row) {
  const SweepKnown* listed = find_listed(row.name);
  return listed && (listed->kind == FindingKind::kHang || listed->kind == FindingKind::kCallBudget);
}

std::vector<SweepCase> sweep_cases() {
  std::vector<SweepCase> cases;
  for (const std::string& folder : sweep_folders()) {
    size_t n = 0;
    std::multiset<std::string> alone;  // a name may have more than one row (local twins)
    for (const SweepRow& r : sweep_rows()) {
      if (r.folder != folder || r.pending) continue;
      if (!swept_alone(r)) {
        ++n;
        continue;
      }
      for (uint64_t slice = 0; slice < kSeedSlices; ++slice)
        cases.push_back({folder, alone.count(r.name), r.name, r.fn, slice});
      alone.insert(r.name);
    }
    for (size_t part = 0; part * kRowsPerCase < n; ++part) cases.push_back({folder, part, "", nullptr});
  }
  return cases;
}

std::string case_name(const SweepCase& c) {
  std::string name = c.folder + "_" + (c.alone.empty() ? std::to_string(c.part) : c.alone);
  if (!c.alone.empty() && c.part > 0) name += "_" + std::to_string(c.part);
  if (!c.alone.empty()) name += "_seeds" + std::to_string(c.slice);
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

class HostileSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override { sweep_install_doubles(); }
  void TearDown() override { sweep_remove_doubles(); }
};

TEST_P(HostileSweep, EveryFunctionReturnsAndStaysInGuestMemory) {
  const std::string& folder = GetParam().folder;
  const GuestFn alone = GetParam().alone_fn;
  const size_t first = GetParam().part * kRowsPerCase;
  size_t index = 0;
  const std::string only = sweep_only_from_environment();
  SweepOptions options = sweep_options_from_environment();
  options.guard_low_memory = folder_guards_low_memory(folder);
  if (alone) {  // its slice of the seeds
    const uint64_t seeds = static_cast<uint64_t>(std::max(options.seeds, 0));
    const uint64_t begin = seeds * GetParam().slice / kSeedSlices, end = seeds * (GetParam().slice + 1) / kSeedSlices;
    options.first_seed += begin;
    options.seeds = static_cast<int>(end - begin);
    options.row_floor_divisor = kSeedSlices;
    if (options.seeds == 0) return;
  }
  for (const SweepRow& row : sweep_rows()) {
    if (row.folder != folder || row.pending) continue;
    if (alone || swept_alone(row)) {
      if (row.fn != alone) continue;
    } else {
      const size_t at = index++;
      if (at < first || at >= first + kRowsPerCase) continue;
    }
    if (!only.empty() && row.name != only) continue;
    if (only.empty() && find_left_out(row.name)) continue;
    const SweepKnown* known = find_listed(row.name);
    bool found_any = false;
    // Every finding, one line each: "listed" where it is the kind the function is listed for.
    for (const Finding& f : sweep_function(row, sweep_options_for(known, options))) {
      const bool excused = finding_excused(known, f.kind);
      found_any = true;
      std::printf("SWEEP FINDING %s %s %s seed %llu %s: %s\n", folder.c_str(), row.name.c_str(),
                  finding_kind_name(f.kind), static_cast<unsigned long long>(f.seed), excused ? "listed" : "new",
                  f.detail.c_str());
      if (excused) continue;
      ADD_FAILURE() << folder << "/" << row.name << ": " << finding_kind_name(f.kind) << " at seed " << f.seed << ": "
                    << f.detail << "\n  reproduce: GM3_SWEEP_ONLY=" << row.name << " GM3_SWEEP_SEED=" << f.seed
                    << " gm3_tests --gtest_filter='*HostileSweep*" << folder << "*'";
    }
    // A walk listed as uncharged is judged only where the build counts guest accesses.
    if (known && !found_any && (known->kind != FindingKind::kUncharged || sweep_counts_accesses()))
      std::printf("SWEEP NOW CLEAN %s %s (listed as %s) at seeds %llu-%llu\n", folder.c_str(), row.name.c_str(),
                  finding_kind_name(known->kind), static_cast<unsigned long long>(options.first_seed),
                  static_cast<unsigned long long>(options.first_seed + static_cast<uint64_t>(options.seeds) - 1));
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, HostileSweep, ::testing::ValuesIn(sweep_cases()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) { return case_name(info.param); });

// Functions whose walk only a base other than CI's reached (often by its hunt), each swept again
// at the seeds that reached it: the seeds and the hunt's rounds are the path, so the same seeds
// reach the same state on any machine. What they met is said beside each.
struct CallSeedRow {
  const char* name;  // as the function table shows it
  uint64_t first_seed;
  int seeds;
  const char* met;
};
void PrintTo(const CallSeedRow& row, std::ostream* os) {
  *os << row.name << " seeds " << row.first_seed << "+" << row.seeds;
}
constexpr CallSeedRow kCallSeedRows[] = {
    {"asMemCopy128c_nw", 2718281828, 300,
     "seed 2718281884: a marked quadword copy whose source lies off plain memory, 131,070 accesses through the slow "
     "paths"},
    {"tiHurikoReset", 2718281828, 300,
     "its hunt from seed 2718281973: a pendulum reset's grid walks after its inverse, 44,210 accesses "
     "counted to the callee"},
    {"AA_decBs0", 2718281828, 300,
     "its hunt from seed 2718282016: a decoder record at guest 5 written through, at 000000B5"},
    {"AA_AutoBank_Seelect", 1618033988, 300,
     "its hunt from seed 1618034193: a bank's row count that wrapped the walk over the rows it takes, far below the "
     "table: more calls than the budget"},
    {"ssPartMotionBlurAllEnd", 1618033988, 300,
     "its hunt from seed 1618034145: a teardown of one-frame blurs giving their objects back, 292,581 accesses past "
     "a call's allowance summed over the seeds"},
    {"AA_viBufReset", 1618033988, 300,
     "its seed 1618034245: a ring's time-stamp table of 1,250,448 entries that lies in memory, cleared, 5,001,809 "
     "accesses"},
    {"ssHitCheckAllObject", 1333241909, 300,
     "seeds 1333242145, 1333242153, 1333242157 and 1333242178: check lists walked to their 65,536-object limit, each "
     "listing and box test made by callees, at two accesses of the walk's own a listing: 303,987 accesses past a "
     "call's allowance summed over the seeds"},
    {"InterpolateAnimationKey", 1414213562, 400,
     "seed 1414213949: a key search stepping over 32,772 keys, 32,783 accesses in one stretch"},
    {"asMotionAdderByNowMotion", 2718281828, 300,
     "its hunt from seed 2718282109: a motion schedule of frames that never end it, walked to memory's end, "
     "6,820,190 accesses in one stretch"},
    {"asXcmd_PlayMotionByNowMotion", 2718281828, 600,
     "seed 2718282369: the motions its tracks play looked up in a table of 59,430 named records, 59,423 accesses "
     "in one stretch"},
    {"ssBGT_WaveDrawDiamond", 2718281828, 800,
     "its seeds' rings of up to 65,535 live particles, one draw call each, at about one seed in forty: 273,242 "
     "accesses past a call's allowance summed over seeds 2718281828-2718282362"},
    // attack_hits, collision
    {"ssHit_information", 2005713, 300,
     "seed 2005884: a scene attacker's hit record list of some 164 thousand records searched for the volume, 163,849 "
     "accesses in one stretch"},
    {"ssHitCheckAllObject", 1007919, 300,
     "seed 1008021: a check list walked to its 65,536-object limit with entries naming no polygon, 65,543 accesses in "
     "one stretch"},
    // ai_framework: the poles' and the route search's walks
    {"ssAI_IsNextGroup", 5376703, 300,
     "seed 5376809: the neighbour lists of the groups carrying the id asked for, read entry by entry, 8,730 "
     "accesses in one stretch for the 62 units of their group records"},
    {"ssAI_SceneInit", 20006603, 300,
     "its hunt from seed 20006805: a bank's group portal list of millions of entries naming no portal record, "
     "each passed over, 9,847,350 accesses in one stretch"},
    {"ssAI_SceneInit", 1082683001, 300,
     "its hunt from seed 1082683001: a group portal list whose portals are converted, one call each, to the share's "
     "end at 48,194 calls: more calls than the budget where the conversions took nothing"},
    {"ssAI_GRS_RouteGrpRecur", 25452801, 300,
     "seed 25452977: the gate table's walk over a bank's 32,768 poles (the most pole ids reach), none a gate, 32,777 "
     "accesses in one stretch"},
    // animation: the value tracks' run items
    {"EA_010", 1124459740, 300,
     "seed 1124459740: a run track whose items write their elements, 4,130,514 accesses in one stretch where the "
     "items and elements took nothing"},
    {"ExecuteAnimation", 1533521548, 300,
     "seed 1533521548: the same through its run mode, 2,103,529 accesses in one stretch"},
    // env_effects, ga, item_boss_commands
    {"tiXcmd_CopyQelPs2Object", 1618034685, 300,
     "its hunt from seed 1618034685: an object list that runs to memory's end, walked for the two objects of a copy: "
     "16,252,955 accesses in one stretch when its words take nothing, 1,249,987 for 15,624,500 units with them"},
    {"TexFileSetInit", 500098200, 300,
     "seed 500098329: a ring's window loaded ahead over the 1,341,313 slots in memory, each page taking its cost: "
     "1,341,370 accesses for 201,197,018 units; 1,341,323 in one stretch when its pages take nothing"},
    // model_hierarchy: a still start's motion table
    {"asSceneAnimationStart", 1618038713, 300,
     "seed 1618038713: a character's still start walking 348,150 motion records, none of the name asked for, "
     "696,305 accesses in one stretch when its records take nothing"},
    // secondary_motion: the light belts' set-up and the pendulum chains' grids
    {"tiLightBelt2Init", 2017400, 300,
     "seed 2017497: a belt list naming a trail of 32,767 points again and again, each naming filling its points: "
     "65,546 accesses in one stretch for 30 units when the fill takes nothing"},
    {"tiHurikoInit", 1016800, 300,
     "seed 1017062: a chain list whose first grid, of 950,823,046 nodes, spends the share; when the grids take nothing "
     "the set-up goes on to the chains after it: 458,917 accesses in one stretch for 6,300 units"},
    {"tiHurikoReset", 1025200, 300,
     "its hunt from seed 1025221: a chain's grid checked, put in its rest pose and back into part space: 5,368,891 "
     "accesses in one stretch when its nodes take nothing"},
    {"tiGetNewNormalData", 1000300, 300,
     "its hunt from seed 1000425: a chain's grid checked with its normal lists and its normals renewed: 26,617,121 "
     "accesses in one stretch when its nodes take nothing"},
    // triggers, sound, particles
    {"Trigger_main", 2246822526, 300,
     "seed 2246822601: a bank's actor table of 65,535 records, none running a list, each record's flags read twice: "
     "197,639 accesses in one stretch where the records took nothing"},
    // monster_brains, shadows, strands
    {"asMothRouteSearch", 1507504264, 300,
     "its hunt from seed 1507504495: a cone of hundreds of roll positions, each segment blocked, 10,482 accesses in "
     "one stretch for the cone's 120 units where the roll positions took nothing"},
    {"asSeekBarFreeForX", 2568101209, 300,
     "its hunt from seed 2568101219: a seek-bar set of some 32 thousand bars freed at teardown, a free call for "
     "most bars' track array, 158,617 accesses in one stretch where the bars took nothing"},
    {"asSeatArrange_FlameInit", 2208571584, 300,
     "its hunt from seed 2208571585: seat groups of empty grids and no entries, one after another, 8,195 "
     "accesses in one stretch where the groups took nothing"},
    {"asSeatArrange_FlameInit", 1000001861, 1,
     "its hunt from seed 1000001861: seat groups of no grid of their own and 255 entries each, whose blocks fall past "
     "an empty first grid, 10,250 accesses in one stretch for the groups' 165 units where the entries took nothing"},
    {"asShadowPolygonPositions", 1000092777, 1,
     "its hunt from seed 1000092777: casters of meshes of thousands of vertices, one length call a vertex, more calls "
     "than the budget where the vertices took nothing (with them the share ends the walk first)"},
};

class HostileSweepSeeds : public ::testing::TestWithParam<CallSeedRow> {
 protected:
  void SetUp() override { sweep_install_doubles(); }
  void TearDown() override { sweep_remove_doubles(); }
};

TEST_P(HostileSweepSeeds, CallReturnsWithinTheJudge) {
  const CallSeedRow& at = GetParam();
  if (!sweep_counts_accesses()) GTEST_SKIP() << "the rows' paths are their hunts', which climb by the count of accesses";
  const std::string only = sweep_only_from_environment();
  if (!only.empty() && only != at.name) GTEST_SKIP() << "GM3_SWEEP_ONLY names another function";
  const SweepRow* row = nullptr;
  for (const SweepRow& r : sweep_rows())
    if (r.name == at.name && !r.pending) row = &r;
  ASSERT_NE(row, nullptr) << at.name << " is no row of the function table";
  SweepOptions options = sweep_options_from_environment();
  options.first_seed = at.first_seed;
  options.seeds = at.seeds;
  options.guard_low_memory = folder_guards_low_memory(row->folder);
  const SweepKnown* known = find_listed(row->name);
  for (const Finding& f : sweep_function(*row, sweep_options_for(known, options)))
    if (!finding_excused(known, f.kind))
      ADD_FAILURE() << row->folder << "/" << row->name << " (once: " << at.met << "): " << finding_kind_name(f.kind)
                    << " at seed " << f.seed << ": " << f.detail;
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileSweepSeeds, ::testing::ValuesIn(kCallSeedRows),
                         [](const ::testing::TestParamInfo<CallSeedRow>& info) {
                           return std::string(info.param.name) + "_seed" + std::to_string(info.param.first_seed);
                         });

// ---- Whole frames over a damaged scene ------------------------------------------------------
//
// The game loop's frames over the heavy frame's scene, damaged by each seed
// (tests/support/hostile_sweep_frames.h), in kFrameSweepCases cases of the seeds side by side:
// no frame hangs, crashes or runs past the judge. The optimised build judges them (a frame
// opens the whole share there, as the game's loop does; the sanitizer build would take minutes
// a frame that spends it); GM3_FRAME_SWEEP_SEEDS runs them in any build.
//   GM3_FRAME_SWEEP_SEED=n GM3_FRAME_SWEEP_SEEDS=1 gm3_tests --gtest_filter='*HostileFrameSweep*/0'
constexpr uint64_t kFrameSweepBase = 3467055525;  // picked at random
// (Sixteen cases of 25 seeds, the same 400 seeds as eight of 50 were: each case a few minutes at
// most on a machine loaded several times over, well inside ctest's time-out.)
constexpr int kFrameSweepCases = 16;
constexpr int kFrameSweepSeedsPerCase = 25;

class HostileFrameSweep : public ::testing::TestWithParam<int> {};

TEST_P(HostileFrameSweep, FramesOverADamagedSceneEndWithinTheJudge) {
#if !(defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__))
  if (!std::getenv("GM3_FRAME_SWEEP_SEEDS")) GTEST_SKIP() << "the optimised build judges whole frames";
#endif
  FrameSweepOptions o = frame_sweep_options_from_environment(kFrameSweepBase, kFrameSweepSeedsPerCase);
  o.first_seed += static_cast<uint64_t>(GetParam()) * static_cast<uint64_t>(std::max(o.seeds, 0));
  const FrameSweepResult result = sweep_frames(o);
  std::printf("FRAME SWEEP WORST seeds %llu-%llu: seed %llu frame %d, %lld ms of processor time\n",
              static_cast<unsigned long long>(o.first_seed),
              static_cast<unsigned long long>(o.first_seed + static_cast<uint64_t>(o.seeds) - 1),
              static_cast<unsigned long long>(result.worst_seed), result.worst_frame,
              static_cast<long long>(result.worst_ms));
  for (const FrameFinding& f : result.findings) {
    const bool listed = frame_finding_listed(f) != nullptr;
    std::printf("FRAME SWEEP FINDING %s seed %llu frame %d %s: %s\n", finding_kind_name(f.kind),
                static_cast<unsigned long long>(f.seed), f.frame, listed ? "listed" : "new", f.detail.c_str());
    if (listed) continue;
    ADD_FAILURE() << finding_kind_name(f.kind) << " at seed " << f.seed << " frame " << f.frame << ": " << f.detail
                  << "\n  reproduce: GM3_FRAME_SWEEP_SEED=" << f.seed
                  << " GM3_FRAME_SWEEP_SEEDS=1 gm3_tests --gtest_filter='*HostileFrameSweep*/0'";
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, HostileFrameSweep, ::testing::Range(0, kFrameSweepCases));

// Seeds that once hung a frame, ran it for seconds or took far less of the share than its time,
// each judged again (damaged packets on): what they met is said beside each.
struct FrameSeedRow {
  uint64_t seed;
  const char* met;
};
constexpr FrameSeedRow kFrameSeedRows[] = {
    {3467055549, "DMA waits past 3 s"},
    {3467055604, "DMA waits past 3 s"},
    {3467055626, "DMA waits past 3 s"},
    {3467055709, "DMA waits past 3 s"},
    {3467055748, "DMA waits past 3 s"},
    {3467055790, "DMA waits past 3 s"},
    {3467055831, "DMA waits past 3 s"},
    {3467055841, "DMA waits past 3 s"},
    {3467055565, "VU1 work of 575-583 ms for 0.85M units after a damaged object colour pointer"},
    {3467055818, "CheckLOS's crossing tests taking nothing"},
    {3467055552, "camera views of angle fades taking nothing: 2.07 s for 842M units"},
    {3467055741, "the same with distance fades: 1.36 s with the share spent"},
    {3265672627, "line-of-sight queries over empty cells taking nothing: no end within 3 s"},
    {3265672684, "the same, past 3 s; then camera views of angle fades, 1.2 s with the share spent"},
    {3265672830, "line-of-sight queries over empty cells: no end within 3 s"},
    {3265673055, "line tests of line-of-sight fades over no drawn scene bank: no end within 3 s, then 2.1-2.3 s"},
    {3265673131, "distance fade sources without references taking nothing: 2.3 s for 766M units"},
    {3467055591, "the input analysis calling a 0 word of its posture handler table: the runtime stopped"},
    {3467055694, "the same, after a damaged character record"},
    {3265672608, "the same"},
    {1234568543, "a frame that waits twice for a blank, judged by its last share's units alone: 68M accesses for 1.7M units"},
    {1234568681, "the draw chain table overwritten to name no code: the runtime stopped"},
    {1732051202, "a monster's brain table overwritten to name no code: the runtime stopped"},
    {3467055558, "a local copy of 4095 x 4095 pixels taking nothing beyond its GIF data: 33.5M GS accesses for 703 units"},
    {3467055839, "FINISH, SCANMSK, COLCLAMP and PRMODECONT damaged, an endless micro program: 1,063 ms with the share spent"},
    {2718282130, "scissor, ZBUF formats and PRMODE damaged: 808 ms with the share spent"},
    {2975318648, "a record naming a numbered text (@3549) the scene had no symbol for: the runtime stopped"},
    {3467055880, "an endless micro program an interrupt handler starts: 103-107 ms of processor time when it took nothing"},
    {3467055576, "the same: 104 ms beside 40 busy processes when it took nothing"},
};

class HostileFrameSweepSeeds : public ::testing::TestWithParam<FrameSeedRow> {};

TEST_P(HostileFrameSweepSeeds, FrameEndsWithinTheJudge) {
#if !(defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__))
  if (!std::getenv("GM3_FRAME_SWEEP_SEEDS")) GTEST_SKIP() << "the optimised build judges whole frames";
#endif
  FrameSweepOptions o = frame_sweep_options_from_environment(GetParam().seed, 1);
  o.first_seed = GetParam().seed;
  o.seeds = 1;
  const FrameSweepResult result = sweep_frames(o);
  std::printf("FRAME SWEEP SEED %llu (once: %s): worst frame %d, %lld ms of processor time\n",
              static_cast<unsigned long long>(o.first_seed), GetParam().met, result.worst_frame,
              static_cast<long long>(result.worst_ms));
  for (const FrameFinding& f : result.findings)
    if (frame_finding_listed(f) == nullptr)
      ADD_FAILURE() << finding_kind_name(f.kind) << " at seed " << f.seed << " frame " << f.frame << ": " << f.detail;
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileFrameSweepSeeds, ::testing::ValuesIn(kFrameSeedRows),
                         [](const ::testing::TestParamInfo<FrameSeedRow>& info) {
                           return "seed" + std::to_string(info.param.seed);
                         });

// ---- The hunt --------------------------------------------------------------------------------
//
// Random damage seldom lengthens a given walk (a frame's line-of-sight queries over damaged hit
// data, say, at a seed in a few hundred), so each case hunts: from the one of its seeds whose
// work came nearest the count judges, each round adds a fresh seed's damage (or replaces one
// added before) and keeps it where the work comes nearer. The measure counts accesses, so a
// hunt goes the same way on any machine; a walk that takes too little is driven on until a judge
// finds it. GM3_FRAME_HUNT_ROUNDS gives the rounds; a finding says the seeds to reproduce it.
constexpr uint64_t kFrameHuntBase = 2840913317;  // picked at random
// (Thirty-two hunts of 6 seeds and 20 rounds: the 192 seeds and 640 rounds that sixteen hunts of
// 12 and 40 made, each case half as long: one of those took 351 s at load 40.)
constexpr int kFrameHuntCases = 32;
constexpr int kFrameHuntSeedsPerCase = 6;
constexpr int kFrameHuntRounds = 20;

class HostileFrameSweepHunt : public ::testing::TestWithParam<int> {};

TEST_P(HostileFrameSweepHunt, DamageAddedWhereItBringsAWalkNearerItsJudgeIsFoundNoWalkThatTakesTooLittle) {
#if !(defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__))
  if (!std::getenv("GM3_FRAME_SWEEP_SEEDS")) GTEST_SKIP() << "the optimised build judges whole frames";
#endif
  if (!sweep_counts_accesses()) GTEST_SKIP() << "the hunt climbs by the count of accesses (GM3_COUNT_GUEST_ACCESSES)";
  FrameSweepOptions o = frame_sweep_options_from_environment(kFrameHuntBase, kFrameHuntSeedsPerCase);
  o.first_seed += static_cast<uint64_t>(GetParam()) * static_cast<uint64_t>(std::max(o.seeds, 0));
  o.hunt_rounds = kFrameHuntRounds;
  if (const char* s = std::getenv("GM3_FRAME_HUNT_ROUNDS"); s && *s) o.hunt_rounds = std::atoi(s);
  const FrameSweepResult result = sweep_frames(o);
  std::string seeds;
  for (const uint64_t s : result.nearest_seeds) seeds += (seeds.empty() ? "" : ",") + std::to_string(s);
  std::printf("FRAME SWEEP HUNT seeds %llu-%llu, %d rounds: nearest %.4f of a judge at seeds %s; worst frame %lld ms\n",
              static_cast<unsigned long long>(o.first_seed),
              static_cast<unsigned long long>(o.first_seed + static_cast<uint64_t>(o.seeds) - 1), o.hunt_rounds,
              result.nearest, seeds.c_str(), static_cast<long long>(result.worst_ms));
  for (const FrameFinding& f : result.findings) {
    std::string added;
    for (const uint64_t s : f.added_seeds) added += (added.empty() ? "" : ",") + std::to_string(s);
    std::printf("FRAME SWEEP FINDING %s seed %llu added %s frame %d: %s\n", finding_kind_name(f.kind),
                static_cast<unsigned long long>(f.seed), added.empty() ? "none" : added.c_str(), f.frame, f.detail.c_str());
    if (frame_finding_listed(f) != nullptr) continue;
    ADD_FAILURE() << finding_kind_name(f.kind) << " at seed " << f.seed << " frame " << f.frame << ": " << f.detail
                  << "\n  reproduce: GM3_FRAME_SWEEP_SEED=" << f.seed << " GM3_FRAME_SWEEP_SEEDS=1 GM3_FRAME_SWEEP_ADDED="
                  << added << " gm3_tests --gtest_filter='Seeds/HostileFrameSweep.*/0'";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFrameSweepHunt, ::testing::Range(0, kFrameHuntCases));

// ---- The harness judges what it should ----------------------------------------------------

void returns_at_once(Ctx* ctx) { ctx->set_v0(0); }
void writes_a_null_record(Ctx* ctx) {
  const uint32_t record = ctx->a0() & 0;  // a null record's field
  mem_write32(record + 0x40, 1);
}
void writes_the_first_byte(Ctx*) { mem_write8(0, 0x5A); }
// Half a stretch's floor of writes: fixed work that takes nothing and is let by.
void writes_above_low_memory(Ctx* ctx) {
  for (uint32_t a = kLowMemoryEnd; a < kLowMemoryEnd + 4 * static_cast<uint32_t>(kStretchFloor / 2); a += 4)
    mem_write32(a, ctx->a0());
}
// A walk that takes its cost a step and goes on once its takes are refused, a callee a step.
void calls_without_end(Ctx* ctx) {
  for (;;) {
    work_take(1, "the sweep's test walk");
    call_game(ctx, game::tnRand);
  }
}
void spins_without_end(Ctx*) {
  volatile uint32_t i = 0;
  for (;;) i = i + 1u;
}
// A call that keeps the kernel at work on its behalf (the pages of 64 MiB made and let go, again
// and again) for `kKernelWorkBudgets` of the budget below of its processor time, then returns,
// as a call does whose few pages cost many times their work when the machine runs short of
// memory; and a call that never returns though nearly all its time is the kernel's.
constexpr int kKernelWorkBudgetMs = 100;
constexpr int kKernelWorkBudgets = 4;
int64_t own_processor_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}
void makes_the_kernel_work_then_returns(Ctx*) {
  constexpr size_t kBytes = size_t{64} << 20;
  const int64_t until = own_processor_ns() + int64_t{kKernelWorkBudgets} * kKernelWorkBudgetMs * 1000000;
  while (own_processor_ns() < until) {
    void* p = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    for (size_t i = 0; i < kBytes; i += 4096) static_cast<volatile uint8_t*>(p)[i] = 1;
    munmap(p, kBytes);
  }
}
void calls_the_kernel_without_end(Ctx*) {
  for (;;) syscall(SYS_getppid);
}
// A spin that takes its cost a step (the share lasts it past any budget of these tests).
void spins_taking_its_cost(Ctx*) {
  volatile uint32_t i = 0;
  for (;;) {
    work_take(1, "a spin that takes its cost");
    i = i + 1u;
  }
}
// What a spin that takes nothing is found as: work that takes nothing where the build judges
// processor time, else the time budget's end.
FindingKind spin_kind() { return work_time_judge_available() ? FindingKind::kUncharged : FindingKind::kHang; }
// The movie decoder thread's last wait: it yields to the main thread until 120 vertical
// blanks have passed without the display releasing a picture.
void yields_for_120_blanks(Ctx* ctx) {
  const uint64_t from = vsync_frame();
  while (vsync_frame() - from < 120) call_game(ctx, game::AA_switchThread);
}
// A profiler in the same process samples the thread with the signals the budgets use.
void is_sent_a_profilers_signals(Ctx*) {
  pthread_kill(pthread_self(), SIGPROF);
  pthread_kill(pthread_self(), SIGALRM);
}
#if defined(__SANITIZE_ADDRESS__)
void reads_past_host_memory(Ctx* ctx) {
  std::vector<uint8_t> record(8);
  ctx->set_v0(record.data()[8 + (ctx->a0() & 1)]);
}
#endif

// The harness's own findings are judged as the sweeps make them, whatever GM3_STRETCH_WHERE
// says (its hook on each access would change what a walk's count shows, the details, and the
// judge of processor time, which is off under it).
class WhereOff {
 public:
  WhereOff() : was_(stretch_where_on()) { stretch_where_switch_for_tests(false); }
  ~WhereOff() { stretch_where_switch_for_tests(was_); }
  WhereOff(const WhereOff&) = delete;
  WhereOff& operator=(const WhereOff&) = delete;

 private:
  bool was_;
};

class HostileSweepHarness : public ::testing::Test {
 protected:
  void SetUp() override { sweep_install_doubles(); }
  void TearDown() override { sweep_remove_doubles(); }
  WhereOff where_off_;
  static std::vector<Finding> sweep(GuestFn fn, int seeds = 4, int budget_ms = kTimeBudgetMs, int clock_budget_ms = 0) {
    SweepOptions o;
    o.seeds = seeds;
    o.time_budget_ms = budget_ms;
    o.clock_budget_ms = clock_budget_ms;
    return sweep_function({"test", "fixture", fn, false}, o);
  }
  // The findings as (kind, seed) pairs.
  static std::vector<std::pair<std::string, uint64_t>> kinds_and_seeds(const std::vector<Finding>& found) {
    std::vector<std::pair<std::string, uint64_t>> out;
    for (const Finding& f : found) out.emplace_back(finding_kind_name(f.kind), f.seed);
    return out;
  }
};

TEST_F(HostileSweepHarness, JudgesEachKindOfFinding) {
  struct Case {
    GuestFn fn;
    FindingKind kind;
  };
  const Case cases[] = {
      {&returns_at_once, FindingKind::kNone},
      {&writes_above_low_memory, FindingKind::kNone},
      {&is_sent_a_profilers_signals, FindingKind::kNone},
      {&yields_for_120_blanks, FindingKind::kNone},
      {&writes_a_null_record, FindingKind::kLowWrite},
      {&writes_the_first_byte, FindingKind::kLowWrite},
      {&calls_without_end, FindingKind::kCallBudget},
      {&spins_without_end, spin_kind()},
      {&spins_taking_its_cost, FindingKind::kHang},
#if defined(__SANITIZE_ADDRESS__)
      // Only AddressSanitizer sees the read: a build without it (an optimised sweep's) has no row.
      {&reads_past_host_memory, FindingKind::kSanitizer},
#endif
  };
  for (const Case& c : cases) {
    const std::vector<Finding> found = sweep(c.fn, 2, c.kind == FindingKind::kCallBudget ? 20000 : 300);
    std::vector<std::pair<std::string, uint64_t>> expected;
    if (c.kind != FindingKind::kNone)  // every seed finds it, each on its own
      for (uint64_t seed = 0; seed < 2; ++seed) expected.emplace_back(finding_kind_name(c.kind), seed);
    EXPECT_EQ(kinds_and_seeds(found), expected) << (found.empty() ? "" : found[0].detail);
  }
  const std::vector<Finding> null_record = sweep(&writes_a_null_record, 1);
  ASSERT_EQ(null_record.size(), 1u);
  EXPECT_NE(null_record[0].detail.find("00000040"), std::string::npos);
}

// A finding ends the call of its own seed only: the later seeds are judged too, and a listed
// kind at one seed does not excuse a finding of another kind at another.
void ends_by_budget_then_writes_low(Ctx* ctx) {
  if (sweep_current_seed() == 0) calls_without_end(ctx);
  if (sweep_current_seed() == 2) writes_a_null_record(ctx);
}

TEST_F(HostileSweepHarness, AListedKindAtOneSeedHidesNoOtherFinding) {
  const std::vector<Finding> found = sweep(&ends_by_budget_then_writes_low, 4, 20000);
  const std::vector<std::pair<std::string, uint64_t>> expected = {{"call-budget", 0}, {"low-write", 2}};
  EXPECT_EQ(kinds_and_seeds(found), expected);
  // Listed for many calls or for a call past the time budget: the low write is still a finding.
  for (FindingKind listed_kind : {FindingKind::kCallBudget, FindingKind::kHang}) {
    const SweepKnown listed{"fixture", listed_kind, "ends"};
    std::vector<std::pair<std::string, uint64_t>> unexcused;
    for (const Finding& f : found)
      if (!finding_excused(&listed, f.kind)) unexcused.emplace_back(finding_kind_name(f.kind), f.seed);
    const std::vector<std::pair<std::string, uint64_t>> low = {{"low-write", 2}};
    EXPECT_EQ(unexcused, low) << finding_kind_name(listed_kind);
  }
  // A call past the time budget is a finding for a function listed for its many calls (it ends),
  // not for one listed for a call that does not return (which may meet the call budget first).
  // Neither excuses a stretch that takes nothing: both walks take their cost as they go.
  const SweepKnown listed_calls{"fixture", FindingKind::kCallBudget, "ends"};
  const SweepKnown listed_hang{"fixture", FindingKind::kHang, "copies what it is told"};
  EXPECT_FALSE(finding_excused(&listed_calls, FindingKind::kHang));
  EXPECT_TRUE(finding_excused(&listed_hang, FindingKind::kCallBudget));
  EXPECT_FALSE(finding_excused(&listed_hang, FindingKind::kUncharged));
  EXPECT_FALSE(finding_excused(&listed_calls, FindingKind::kUncharged));
  const SweepKnown listed_low{"fixture", FindingKind::kLowWrite, "writes"};
  EXPECT_FALSE(finding_excused(&listed_low, FindingKind::kCallBudget));
  EXPECT_FALSE(finding_excused(nullptr, FindingKind::kLowWrite));
}

// A function listed for its many calls is judged by the time budget: its call goes on past the
// call budget, a call that returns is the finding it is listed for (its calls and time said),
// and one that then runs past the time budget is a hang. The walk goes on past its share's end
// (of a million units: 7,692 steps of 30 units and a stand-in's 100, the next one's stand-in
// refused), its takes before it paying for the stand-ins' accesses after it.
constexpr int kManyCalls = 60000;
constexpr uint64_t kManyCallsShare = 1'000'000;
void makes_many_calls(Ctx* ctx) {
  for (int k = 0; k < kManyCalls; ++k) {
    work_take(30, "the sweep's test walk");
    call_game(ctx, game::tnRand);
  }
}
void makes_many_calls_then_spins(Ctx* ctx) {
  makes_many_calls(ctx);
  spins_without_end(ctx);
}

TEST_F(HostileSweepHarness, AFunctionListedForItsManyCallsIsJudgedByItsTime) {
  static_assert(kManyCalls - 7692 > kCallBudget);
  const SweepKnown listed{"fixture", FindingKind::kCallBudget, "ends"};
  SweepOptions given;
  given.seeds = 1;
  given.share_units = kManyCallsShare;
  given.time_budget_ms = 20000;  // a generous alarm for the calls, under the sanitizers too
  const std::vector<Finding> returned =
      sweep_function({"test", "fixture", &makes_many_calls, false}, sweep_options_for(&listed, given));
  ASSERT_EQ(kinds_and_seeds(returned), (std::vector<std::pair<std::string, uint64_t>>{{"call-budget", 0}}));
  EXPECT_NE(returned[0].detail.find("60000 calls, 52308 past it, returned after"), std::string::npos)
      << returned[0].detail;
  EXPECT_TRUE(finding_excused(&listed, returned[0].kind));
  SweepOptions short_budget = given;
  short_budget.time_budget_ms = 300;
  const std::vector<Finding> spun =
      sweep_function({"test", "fixture", &makes_many_calls_then_spins, false}, sweep_options_for(&listed, short_budget));
  ASSERT_EQ(kinds_and_seeds(spun),
            (std::vector<std::pair<std::string, uint64_t>>{{finding_kind_name(spin_kind()), 0}}));
  EXPECT_FALSE(finding_excused(&listed, spun[0].kind));
  // Unlisted, the call budget ends the call.
  EXPECT_EQ(kinds_and_seeds(sweep_function({"test", "fixture", &makes_many_calls_then_spins, false},
                                           sweep_options_for(nullptr, given))),
            (std::vector<std::pair<std::string, uint64_t>>{{"call-budget", 0}}));
}

// The call budget counts the calls made once the share is spent: a walk that takes its cost a
// step and calls a callee a step ends where its share does, however many budgets' calls that
// is, and is no finding; the same walk that goes on once its takes are refused is past the
// budget kCallBudget calls after the share's end, and so is a walk of callees that takes nothing
// (its stand-ins spend the share).
constexpr uint64_t kStepUnits = 8;
constexpr uint64_t kStepsInShare = 10 * kCallBudget;
void calls_taking_its_cost(Ctx* ctx) {
  while (work_take(kStepUnits, "the sweep's test walk")) call_game(ctx, game::tnRand);
}
void calls_taking_its_cost_past_refusals(Ctx* ctx) {
  for (uint64_t k = 0; k < 2 * kStepsInShare; ++k) {
    work_take(kStepUnits, "the sweep's test walk");
    call_game(ctx, game::tnRand);
  }
}
void calls_taking_nothing(Ctx* ctx) {
  for (;;) call_game(ctx, game::tnRand);
}

TEST_F(HostileSweepHarness, TheCallBudgetCountsTheCallsPastTheSharesEnd) {
  SweepOptions o;
  o.seeds = 2;
  o.time_budget_ms = 60000;  // a generous alarm: the count, not the clock, judges
  // A step's own units and its stand-in's: the share lasts 10 budgets' steps, and the stand-in
  // of the step after them is refused.
  o.share_units = kStepsInShare * (kStepUnits + 100) + 50;
  EXPECT_EQ(kinds_and_seeds(sweep_function({"test", "fixture", &calls_taking_its_cost, false}, o)),
            (std::vector<std::pair<std::string, uint64_t>>{}));
  const std::vector<Finding> went_on =
      sweep_function({"test", "fixture", &calls_taking_its_cost_past_refusals, false}, o);
  EXPECT_EQ(kinds_and_seeds(went_on), (std::vector<std::pair<std::string, uint64_t>>({{"call-budget", 0}, {"call-budget", 1}})))
      << (went_on.empty() ? "" : went_on[0].detail);
  // Listed for its many calls, the walk that goes on returns: the finding of its kind, its calls said.
  const SweepKnown listed{"fixture", FindingKind::kCallBudget, "ends"};
  const std::vector<Finding> returned =
      sweep_function({"test", "fixture", &calls_taking_its_cost_past_refusals, false}, sweep_options_for(&listed, o));
  ASSERT_EQ(kinds_and_seeds(returned), (std::vector<std::pair<std::string, uint64_t>>({{"call-budget", 0}, {"call-budget", 1}})));
  EXPECT_NE(returned[0].detail.find(std::to_string(2 * kStepsInShare) + " calls, " + std::to_string(kStepsInShare) +
                                    " past it"),
            std::string::npos)
      << returned[0].detail;
  // Its stand-ins spend the share of a walk of callees that takes nothing (a share of two
  // budgets' stand-ins: under the count judge's floor).
  o.share_units = 2 * kCallBudget * 100;
  const std::vector<Finding> took_nothing = sweep_function({"test", "fixture", &calls_taking_nothing, false}, o);
  EXPECT_EQ(kinds_and_seeds(took_nothing), (std::vector<std::pair<std::string, uint64_t>>({{"call-budget", 0}, {"call-budget", 1}})))
      << (took_nothing.empty() ? "" : took_nothing[0].detail);
}

// The time budget counts the calling thread's processor time: threads of the process that
// compute while the call waits for them (as a runtime's workers may spin) do not end the call.
int64_t own_time_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}
void spin_for_own_ms(int64_t ms) {
  const int64_t until = own_time_ms() + ms;
  volatile uint32_t i = 0;
  while (own_time_ms() < until) i = i + 1u;
}
void waits_for_busy_workers(Ctx*) {
  std::thread a(spin_for_own_ms, 400), b(spin_for_own_ms, 400);
  a.join();
  b.join();
}
void blocks_without_computing(Ctx*) {
  for (;;) {
    timespec t{0, 1000000};
    nanosleep(&t, nullptr);
  }
}

TEST_F(HostileSweepHarness, TheTimeBudgetIsTheCallingThreadsProcessorTime) {
  // The workers take 800 ms of the process's processor time in all, the call's thread next to none.
  EXPECT_EQ(kinds_and_seeds(sweep(&waits_for_busy_workers, 1, 200, 600000)),
            (std::vector<std::pair<std::string, uint64_t>>{}));
  // Nor does the clock while they work: a call is judged by the work, however long the clock runs.
  EXPECT_EQ(kinds_and_seeds(sweep(&waits_for_busy_workers, 1, 200, 300)),
            (std::vector<std::pair<std::string, uint64_t>>{}));
  // A call that blocks (its process does next to no work) is ended by the clock.
  const std::vector<Finding> blocked = sweep(&blocks_without_computing, 1, 200, 500);
  ASSERT_EQ(kinds_and_seeds(blocked), (std::vector<std::pair<std::string, uint64_t>>{{"hang", 0}}));
  EXPECT_NE(blocked[0].detail.find("clock"), std::string::npos) << blocked[0].detail;
}

// The clock's judge reads every thread of the process: a call that waits for its workers sleeps
// while a loaded machine starves them, so its own wait says nothing; and a thread starved through
// a whole period has no wait in its sum yet, only its state.
TEST(HostileSweepWait, AProcesssScheduleIsThatOfAllItsThreads) {
  TempDir dir;
  // More threads than one read of the folder returns; every third can run, one name holds a
  // parenthesis; a name that is no thread; a thread whose files went with it.
  int64_t expected = 0;
  int runnable = 0;
  for (int tid = 100; tid < 400; ++tid) {
    const std::string at = "task/" + std::to_string(tid);
    dir.write(at + "/schedstat", "123456 " + std::to_string(tid * 7) + " 9\n");
    const char state = tid % 3 == 0 ? 'R' : (tid % 3 == 1 ? 'S' : 'D');
    dir.write(at + "/stat", std::to_string(tid) + (tid == 102 ? " (a) R (b) " : " (gm3) ") + state + " 1 2 3\n");
    expected += tid * 7;
    runnable += state == 'R' && tid != 201 ? 1 : 0;
  }
  dir.write("task/notes/schedstat", "1 5000 1\n");
  dir.write("task/notes/stat", "1 (x) R 1\n");
  std::filesystem::create_directories(dir.path() / "task" / "401");
  const ProcessSchedule read = process_schedule((dir.str() + "/task").c_str(), 201);
  EXPECT_EQ(read.waited_ns, expected);
  EXPECT_EQ(read.runnable, runnable);
  EXPECT_EQ(process_schedule((dir.str() + "/none").c_str()).waited_ns, 0);
  // This process's: at least the calling thread's wait; a thread that spins beside it can run,
  // one that sleeps cannot, and the reading thread is left out.
  std::atomic<bool> stop{false};
  std::thread spins([&] {
    while (!stop.load()) {
    }
  });
  std::thread sleeps([&] {
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  const int64_t own = run_wait_ns();
  const ProcessSchedule self = process_schedule("/proc/self/task", syscall(SYS_gettid));
  stop = true;
  spins.join();
  sleeps.join();
  EXPECT_GE(self.waited_ns, own);
  EXPECT_GE(self.runnable, 1);
}

// With a threshold, each call that takes at least that much processor time prints a line.
void computes_a_while(Ctx*) { spin_for_own_ms(30); }

TEST_F(HostileSweepHarness, ReportsEachSlowCall) {
  SweepOptions o;
  o.seeds = 2;
  o.report_slow_ms = 20;
  testing::internal::CaptureStdout();
  sweep_function({"test", "slow_fixture", &computes_a_while, false}, o);
  sweep_function({"test", "quick_fixture", &returns_at_once, false}, o);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("SWEEP SLOW test slow_fixture seed 0: "), std::string::npos) << out;
  EXPECT_NE(out.find("SWEEP SLOW test slow_fixture seed 1: "), std::string::npos) << out;
  EXPECT_NE(out.find(" ms of processor time, "), std::string::npos) << out;
  EXPECT_NE(out.find(" units taken, 0 of them by stand-ins; "), std::string::npos) << out;
  // With the time no unit paid for, where the build judges it (the spin takes nothing: all of it).
  EXPECT_NE(out.find(" us unpaid at most, after the takes of the share's start; 0 guest accesses, 0 through the slow paths\n"),
            std::string::npos)
      << out;
  if (work_time_judge_available()) {
    EXPECT_EQ(out.find(" 0 us unpaid"), std::string::npos) << out;
  }
  EXPECT_EQ(out.find("quick_fixture"), std::string::npos) << out;
}

// A wait on the IOP's bind ends as the runtime ends it: a client of the game's memory is bound
// at once; one outside it is refused, and nothing is written for it.
void waits_for_a_bind(Ctx* ctx) {
  const uint32_t client = 0x00200000 + (ctx->a0() & 0xFFF0);
  do {
    call_game_args(ctx, game::sceSifBindRpc, client, 0x51454C40, 0);
  } while (mem_read32(client + 36) == 0);
  if (mem_read32(client + 16) != 0x51454C40) mem_write32(0, 1);  // shows as a low write
}
void binds_a_null_client(Ctx* ctx) {
  call_game_args(ctx, game::sceSifBindRpc, 0, 0x51454C40, 0);
  if (ctx->v0_s32() >= 0) mem_write32(0x10, 1);
}

TEST_F(HostileSweepHarness, ABindEndsAsTheRuntimeEndsIt) {
  EXPECT_EQ(kinds_and_seeds(sweep(&waits_for_a_bind, 8)), (std::vector<std::pair<std::string, uint64_t>>{}));
  EXPECT_EQ(kinds_and_seeds(sweep(&binds_a_null_client, 8)), (std::vector<std::pair<std::string, uint64_t>>{}));
}

// The runtime's clean end for an executable that lacks a symbol the game needs is the fatal
// kind, with the sentence it said, not a crash.
void needs_a_missing_symbol(Ctx*) { end_for_missing_symbol("no_such_symbol_of_the_sweep"); }

TEST_F(HostileSweepHarness, AnEndWithAnErrorIsTheFatalKind) {
  const std::vector<Finding> found = sweep(&needs_a_missing_symbol, 2);
  const std::vector<std::pair<std::string, uint64_t>> expected = {{"fatal", 0}, {"fatal", 1}};
  ASSERT_EQ(kinds_and_seeds(found), expected) << found[0].detail;
  EXPECT_NE(found[0].detail.find("no_such_symbol_of_the_sweep"), std::string::npos) << found[0].detail;
  const SweepKnown listed_fatal{"fixture", FindingKind::kFatal, "stops"};
  EXPECT_TRUE(finding_excused(&listed_fatal, found[0].kind));
}

// The memory-card functions write below the sweep's own card folder, which goes when the sweep
// ends: nothing is made in the working directory, nothing is left behind.
void makes_a_card_folder(Ctx* ctx) {
  constexpr uint32_t kName = 0x00200000;
  const char name[] = "/SWEPT";
  for (uint32_t k = 0; k < sizeof(name); ++k) mem_write8(kName + k, static_cast<uint8_t>(name[k]));
  ctx->set_a0(0);  // port 0, slot 0
  ctx->set_a1(0);
  ctx->set_a2(kName);
  hle_sceMcMkdir(ctx);
}

TEST_F(HostileSweepHarness, MemoryCardsLieInAFolderThatGoesWithTheSweep) {
  const TempDir cwd;
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  std::string host, card;
  ASSERT_TRUE(mc_resolve_path("/SWEPT", &host, &card));
  EXPECT_EQ(kinds_and_seeds(sweep(&makes_a_card_folder, 2)), (std::vector<std::pair<std::string, uint64_t>>{}));
  EXPECT_TRUE(std::filesystem::is_directory(host)) << host;
  sweep_remove_doubles();
  EXPECT_FALSE(std::filesystem::exists(host)) << host;
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
  std::filesystem::current_path(old_cwd);
}

// The state of a seed is the same every time, so that a finding's seed reproduces it.
uint32_t g_seen[3];
void records_its_state(Ctx* ctx) {
  g_seen[0] ^= ctx->a0() ^ mem_read32(ctx->a1() & 0x01FFFFFC);
  g_seen[1] ^= mem_read32(0x00123450) ^ ctx->fpr[12];
  call_game(ctx, game::tnRand);
  g_seen[2] ^= ctx->v0();
}

TEST_F(HostileSweepHarness, TheStateOfASeedIsTheSameEachTime) {
  SweepOptions o;
  o.fork = false;
  o.seeds = 1;
  uint32_t first[3], again[3], other[3];
  for (auto* out : {&first, &again}) {
    g_seen[0] = g_seen[1] = g_seen[2] = 0;
    o.first_seed = 5;
    sweep_function({"test", "fixture", &records_its_state, false}, o);
    std::copy(g_seen, g_seen + 3, *out);
  }
  g_seen[0] = g_seen[1] = g_seen[2] = 0;
  o.first_seed = 6;
  sweep_function({"test", "fixture", &records_its_state, false}, o);
  std::copy(g_seen, g_seen + 3, other);
  EXPECT_EQ(std::vector<uint32_t>(first, first + 3), std::vector<uint32_t>(again, again + 3));
  EXPECT_NE(std::vector<uint32_t>(first, first + 3), std::vector<uint32_t>(other, other + 3));
}

// A seed of the random shapes gives the state it gave before the shaped seeds came in, so that a
// finding's seed written down then reproduces it still: a few of its words, from each place a
// state holds them (the registers, guest memory, the scratchpad and what a callee returns).
struct StateWords {
  uint32_t a0, t3, f12, ram_low, ram_high, scratchpad, result;
  bool operator==(const StateWords&) const = default;
};
StateWords g_state_words;
void records_its_state_words(Ctx* ctx) {
  g_state_words.a0 = ctx->r32(kA0);
  g_state_words.t3 = ctx->r32(kT3);
  g_state_words.f12 = ctx->fpr[12];
  g_state_words.ram_low = mem_read32(0x00123450);
  g_state_words.ram_high = mem_read32(0x01F3A9C4);
  g_state_words.scratchpad = mem_read32(0x70000100);
  call_game(ctx, game::tnRand);
  g_state_words.result = ctx->v0();
}

TEST_F(HostileSweepHarness, ASeedOfRandomWordsGivesTheStateItGaveBefore) {
  struct Case {
    uint64_t seed;
    StateWords words;
  };
  const Case cases[] = {
      {0, {0x00000009, 0x7F800000, 0x00000000, 0xFFFFFFFE, 0x00000000, 0x80000001, 0x007FFFFF}},
      {2, {0x00000001, 0x00139810, 0x01E1D088, 0x00FFFFFF, 0x00000001, 0x00000002, 0x00007FFF}},
      {3, {0x006197F0, 0x414360BC, 0xABEEC103, 0x7FFFFFFF, 0x00007FFF, 0xFFFFFFF4, 0x00000000}},
      {647589743, {0xAFD05717, 0x00008000, 0x00000002, 0x00000100, 0x44079F61, 0x7A9A1A76, 0x0200003C}},
      {3482140406, {0x00000000, 0xBF59BB37, 0x7FC00000, 0xFFFFFFF8, 0x0000000F, 0x807FFFFF, 0xFFFFFFFE}},
  };
  SweepOptions o;
  o.fork = false;
  o.seeds = 1;
  for (const Case& c : cases) {
    g_state_words = {};
    o.first_seed = c.seed;
    sweep_function({"test", "fixture", &records_its_state_words, false}, o);
    const StateWords& w = g_state_words;
    EXPECT_TRUE(w == c.words) << "seed " << c.seed << std::hex << ": " << w.a0 << " " << w.t3 << " " << w.f12 << " "
                              << w.ram_low << " " << w.ram_high << " " << w.scratchpad << " " << w.result;
  }
}

// The shaped seeds: a register names a record of the game's memory from which a list of records
// (of 4, 8 or 16 bytes) names one record of the game's memory again and again (a key table's
// keys all alike, of one time), and the records named hold counts at each width's largest value.
struct ShapesMet {
  bool one_record_list = false;
  std::set<uint32_t> largest;  // the widths' largest values met as fields: 0xFF, 0x7FFF, ...
};
ShapesMet g_shapes;
constexpr uint32_t kListRecords = 4096;
void looks_for_the_shapes(Ctx* ctx) {
  for (const int n : {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3}) {
    const uint32_t list = ctx->r32(n);
    if (!game_record_present(list, 16 * kListRecords)) continue;
    work_take(3 * (kListRecords + 64 * 4), "the sweep's test");  // the reads below, a unit each
    for (const uint32_t stride : {4u, 8u, 16u}) {
      const uint32_t named = mem_read32(list);
      bool one = game_record_present(named, 64);
      for (uint32_t k = 1; one && k < kListRecords; ++k) one = mem_read32(list + stride * k) == named;
      if (!one) continue;
      g_shapes.one_record_list = true;
      for (uint32_t at = named; at < named + 64; ++at) {
        const uint8_t byte = mem_read8(at);
        if (byte == 0xFF) g_shapes.largest.insert(0xFF);
        if (at % 2 == 0 && (mem_read16(at) == 0x7FFF || mem_read16(at) == 0xFFFF)) g_shapes.largest.insert(mem_read16(at));
        if (at % 4 == 0 && mem_read32(at) == 0x7FFFFFFF) g_shapes.largest.insert(0x7FFFFFFF);
      }
    }
  }
}

TEST_F(HostileSweepHarness, ShapedSeedsNameOneRecordAgainAndAgainWithCountsAtTheirWidthsLargest) {
  g_shapes = ShapesMet{};
  SweepOptions o;
  o.fork = false;
  o.seeds = 64;
  sweep_function({"test", "fixture", &looks_for_the_shapes, false}, o);
  EXPECT_TRUE(g_shapes.one_record_list);
  EXPECT_EQ(g_shapes.largest, (std::set<uint32_t>{0xFF, 0x7FFF, 0xFFFF, 0x7FFFFFFF}));
}

// The shaped seeds give key tables of time 0 too: at some of them a register names a record
// from which a table of 8-byte keys (and one of 16-byte keys) has every key at time 0, the
// word after it naming the one record.
std::set<uint64_t> g_time_zero_seeds[2];  // by the keys' size: 8, 16 bytes
void looks_for_keys_of_time_zero(Ctx* ctx) {
  for (const int n : {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3}) {
    const uint32_t table = ctx->r32(n);
    if (!game_record_present(table, 16 * kListRecords)) continue;
    work_take(2 * (kListRecords + 1), "the sweep's test");  // the reads below, a unit each
    for (const uint32_t size : {8u, 16u}) {
      bool zero = game_record_present(mem_read32(table + 4), 64);
      for (uint32_t k = 0; zero && k < kListRecords; ++k) zero = mem_read32(table + size * k) == 0;
      if (zero) g_time_zero_seeds[size / 16].insert(sweep_current_seed());
    }
  }
}

TEST_F(HostileSweepHarness, ShapedSeedsGiveKeyTablesOfTimeZero) {
  g_time_zero_seeds[0].clear();
  g_time_zero_seeds[1].clear();
  SweepOptions o;
  o.fork = false;
  o.seeds = 64;
  sweep_function({"test", "fixture", &looks_for_keys_of_time_zero, false}, o);
  for (const std::set<uint64_t>& seeds : g_time_zero_seeds) {
    EXPECT_GE(seeds.size(), 2u);
    for (const uint64_t seed : seeds) EXPECT_TRUE(sweep_seed_shaped(seed)) << seed;
  }
}

// And texts as long as a text can be: at some shaped seeds a register names a text with no 0
// byte before memory's end.
std::set<uint64_t> g_text_seeds;
void looks_for_texts_to_memorys_end(Ctx* ctx) {
  for (const int n : {kA0, kA1, kA2, kA3, kT0, kT1, kT2, kT3}) {
    const uint32_t text = ctx->r32(n);
    if (!game_record_present(text, 64)) continue;
    work_take(0x10000 + 4096, "the sweep's test");  // the reads below, a unit each
    bool unended = true;  // its first 64 KiB and memory's last page
    for (uint32_t at = text; unended && at < text + 0x10000 && at < kGuestRamBytes; ++at) unended = mem_read8(at) != 0;
    for (uint32_t at = kGuestRamBytes - 4096; unended && at < kGuestRamBytes; ++at) unended = mem_read8(at) != 0;
    if (unended) g_text_seeds.insert(sweep_current_seed());
  }
}

TEST_F(HostileSweepHarness, ShapedSeedsGiveTextsToMemorysEnd) {
  g_text_seeds.clear();
  SweepOptions o;
  o.fork = false;
  o.seeds = 64;
  sweep_function({"test", "fixture", &looks_for_texts_to_memorys_end, false}, o);
  EXPECT_GE(g_text_seeds.size(), 1u);
  for (const uint64_t seed : g_text_seeds) EXPECT_TRUE(sweep_seed_shaped(seed)) << seed;
}

// A call stands for one frame: it starts with a whole work share, whatever the call before it
// spent.
bool g_share_whole[2];
void spends_the_share(Ctx*) {
  g_share_whole[sweep_current_seed() & 1] = !work_share_spent() && work_share_left() == kCallShareUnits;
  work_take(kCallShareUnits + 1, "the sweep's test");
}

TEST_F(HostileSweepHarness, EachCallHasAWholeWorkShare) {
  g_share_whole[0] = g_share_whole[1] = false;
  SweepOptions o;
  o.fork = false;
  o.seeds = 2;
  sweep_function({"test", "fixture", &spends_the_share, false}, o);
  EXPECT_TRUE(g_share_whole[0]);
  EXPECT_TRUE(g_share_whole[1]);
}

// The judge sits above the share: a call that spends its share at its walks' measured costs
// (here a walk whose steps take a unit for each nanosecond of the calling thread's processor
// time they cost) passes on a loaded machine, where its second of work takes longer; a walk
// that takes nothing fails, by the clock in every build and by its count in a build that
// counts guest accesses (on any machine, long before its second).
constexpr uint64_t kSmallShare = kWorkShareUnits / 50;  // 20 ms of work
void spends_its_share_at_its_cost(Ctx*) {
  int64_t from = own_time_ms() * 1000000;
  volatile uint32_t sink = 0;
  for (;;) {
    for (uint32_t k = 0; k < 2000; ++k) sink = sink + mem_read32(0x00200000 + 4 * (k & 1023));
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    const int64_t now = int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
    if (!work_take(static_cast<uint64_t>(std::max<int64_t>(now - from, 1)), "the sweep's test walk")) return;
    from = now;
  }
}
// Reads guest memory without end and takes nothing (its reads, of one word again and again,
// cost next to nothing each).
void reads_without_taking(Ctx*) {
  volatile uint32_t sink = 0;
  for (;;) sink = sink + mem_read32(0x00200000);
}
// The same walk, a stand-in callee called every 65,536 reads (a walk of records with a callee
// a record).
void reads_calling_a_callee(Ctx* ctx) {
  volatile uint32_t sink = 0;
  for (uint32_t k = 0;; ++k) {
    sink = sink + mem_read32(0x00200000 + 4 * (k & 1023));
    if ((k & 65535) == 0) call_game(ctx, game::tnRand);
  }
}

TEST_F(HostileSweepHarness, ACallThatSpendsItsShareAtItsCostPassesTheJudge) {
  static_assert(kTimeBudgetMs == kTimeBudgetCalibrated || kTimeBudgetMs >= 2 * static_cast<int>(kWorkShareUnits / 1000000),
                "the judge sits above the share");
  SweepOptions o;
  o.seeds = 2;
  o.share_units = kSmallShare;
  // The judge for this share as for the frame's: kJudgeShares of its second of work.
  o.time_budget_ms = kJudgeShares * static_cast<int>(kSmallShare / 1000000);
  EXPECT_EQ(kinds_and_seeds(sweep_function({"test", "fixture", &spends_its_share_at_its_cost, false}, o)),
            (std::vector<std::pair<std::string, uint64_t>>{}));
  // A walk that takes nothing fails: by the clock, or, where the build counts, one that calls a
  // callee by its count at a call (a walk without end that calls nothing keeps its count where
  // the compiler holds it until it ends: the clock judges it).
  const std::string by_count = sweep_counts_accesses() ? "uncharged" : "hang";
  for (const auto& [walk, expected] : {std::pair{&reads_without_taking, std::string("hang")},
                                       std::pair{&reads_calling_a_callee, by_count}}) {
    const std::vector<Finding> found = sweep_function({"test", "fixture", walk, false}, o);
    std::vector<std::pair<std::string, uint64_t>> kinds = kinds_and_seeds(found);
    // A walk without end that calls nothing is found by the clock, or before it by the processor
    // time that no unit paid for, whichever judge samples it first: either finds it.
    if (walk == &reads_without_taking)
      for (auto& [kind, seed] : kinds)
        if (kind == "uncharged") kind = "hang";
    EXPECT_EQ(kinds, (std::vector<std::pair<std::string, uint64_t>>{{expected, 0}, {expected, 1}}))
        << (found.empty() ? "" : found[0].detail);
  }
}

// In a build that counts guest accesses, the count judges a walk whatever the time budget: a
// call that returns after many more reads than its units allow is found, and so is one that
// would run until the clock ends it, at its next callee; one that takes a unit for every few
// reads is not.
void reads_a_while_without_taking(Ctx*) {
  volatile uint32_t sink = 0;
  for (uint64_t k = 0; k < 2 * kUnchargedFloor; ++k) sink = sink + mem_read32(0x00200000 + 4 * (k & 1023));
}
void reads_a_while_taking_a_unit_a_read(Ctx*) {
  volatile uint32_t sink = 0;
  for (uint64_t k = 0; k < 2 * kUnchargedFloor; ++k) {
    sink = sink + mem_read32(0x00200000 + 4 * (k & 1023));
    if ((k & 1023) == 0) work_take(1024, "the sweep's test walk");
  }
}

TEST_F(HostileSweepHarness, ACountingBuildFindsAWalkThatTakesNothingByItsCount) {
  if (!sweep_counts_accesses()) GTEST_SKIP() << "this build counts no guest accesses (GM3_COUNT_GUEST_ACCESSES)";
  SweepOptions o;
  o.seeds = 1;
  o.time_budget_ms = 600000;  // a generous alarm: the count, not the clock, judges
  const std::vector<Finding> found = sweep_function({"test", "fixture", &reads_a_while_without_taking, false}, o);
  ASSERT_EQ(kinds_and_seeds(found), (std::vector<std::pair<std::string, uint64_t>>{{"uncharged", 0}}));
  EXPECT_NE(found[0].detail.find("guest accesses for"), std::string::npos) << found[0].detail;
  EXPECT_EQ(kinds_and_seeds(sweep_function({"test", "fixture", &reads_calling_a_callee, false}, o)),
            (std::vector<std::pair<std::string, uint64_t>>{{"uncharged", 0}}));
  EXPECT_EQ(kinds_and_seeds(sweep_function({"test", "fixture", &reads_a_while_taking_a_unit_a_read, false}, o)),
            (std::vector<std::pair<std::string, uint64_t>>{}));
  // A function listed for its many calls is not excused an uncharged walk.
  const SweepKnown listed{"fixture", FindingKind::kCallBudget, "ends"};
  EXPECT_FALSE(finding_excused(&listed, FindingKind::kUncharged));
}

// The count judges a stretch, not the whole call: a walk that reads far more than it takes
// between two takes is found however much the call took elsewhere (here 900 million units of a
// charged walk first, room under the whole call's judge for every read that follows), and the
// finding names the routine whose take the walk followed.
constexpr const char* kTestView = "the sweep's test camera view";
void reads_between_takes_after_a_charged_walk(Ctx*) {
  for (int k = 0; k < 900; ++k) work_take(1'000'000, "the sweep's charged test walk");
  volatile uint32_t sink = 0;
  for (int k = 0; k < 40; ++k) {
    work_take(1, kTestView);
    for (uint32_t n = 0; n < 1'000'000; ++n) sink = sink + mem_read32(0x00200000 + 4 * (n & 1023));
  }
}

TEST_F(HostileSweepHarness, ACountingBuildFindsAnUnchargedStretchInACallThatTookMuch) {
  if (!sweep_counts_accesses()) GTEST_SKIP() << "this build counts no guest accesses (GM3_COUNT_GUEST_ACCESSES)";
  SweepOptions o;
  o.seeds = 1;
  o.share_units = kWorkShareUnits;
  o.time_budget_ms = 600000;  // a generous alarm: the count, not the clock, judges
  // The whole call's count would let it by.
  count_judge_calibrate_once();
  ASSERT_LT(uint64_t{40'000'000}, kUnchargedFloor + count_judge_allowed(900'000'000));
  const std::vector<Finding> found =
      sweep_function({"test", "fixture", &reads_between_takes_after_a_charged_walk, false}, o);
  ASSERT_EQ(kinds_and_seeds(found), (std::vector<std::pair<std::string, uint64_t>>{{"uncharged", 0}}));
  EXPECT_NE(found[0].detail.find(kTestView), std::string::npos) << found[0].detail;
}

// The count judges' allowance comes from the dearest charged walk as this tree charges it
// (tests/support/count_calibration.h): a copy of that kind, 3 counted accesses a byte, charged
// at its cost passes every seed, and charged at a quarter of it is found.
double g_copy_charge = 1.0;
void copies_a_text_charged_at_its_part(Ctx*) {
  count_judge_test_copy(g_copy_charge, "the sweep's test copy", 0x00200000, 0x00A00000, 0x00400000);
}

TEST_F(HostileSweepHarness, ACountingBuildFindsTheDearestKindOfWalkChargedAtAQuarterOfItsCost) {
  if (!sweep_counts_accesses()) GTEST_SKIP() << "this build counts no guest accesses (GM3_COUNT_GUEST_ACCESSES)";
  ASSERT_NE(count_judge_calibrate_once().dearest, nullptr) << "the count judges' calibration was not measured";
  SweepOptions o;
  o.seeds = 2;
  o.share_units = kWorkShareUnits;
  o.time_budget_ms = 0;  // untimed: the count alone judges (the copy is bounded)
  const struct {
    double charge;
    std::vector<std::pair<std::string, uint64_t>> expected;
  } cases[] = {{1.0, {}}, {0.25, {{"uncharged", 0}, {"uncharged", 1}}}};
  for (const auto& c : cases) {
    g_copy_charge = c.charge;
    const std::vector<Finding> found = sweep_function({"test", "fixture", &copies_a_text_charged_at_its_part, false}, o);
    EXPECT_EQ(kinds_and_seeds(found), c.expected) << "charged at " << c.charge << ": " << (found.empty() ? "" : found[0].detail);
    if (!found.empty()) {
      EXPECT_NE(found[0].detail.find("the sweep's test copy"), std::string::npos) << found[0].detail;
    }
  }
  g_copy_charge = 1.0;
}

// With the switch on, the finding says where the walk ran: the host call stack at its first
// access past the stretch's allowance holds the walk's own function.
TEST_F(HostileSweepHarness, ACountingBuildSaysWhereAnUnchargedStretchRuns) {
  if (!sweep_counts_accesses()) GTEST_SKIP() << "this build counts no guest accesses (GM3_COUNT_GUEST_ACCESSES)";
  SweepOptions o;
  o.seeds = 1;
  o.share_units = kWorkShareUnits;
  o.time_budget_ms = 600000;
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "the switch on" : "the switch off");
    stretch_where_switch_for_tests(on);
    const std::vector<Finding> found =
        sweep_function({"test", "fixture", &reads_between_takes_after_a_charged_walk, false}, o);
    ASSERT_EQ(found.size(), 1u);
    const std::string& detail = found[0].detail;
    const size_t where = detail.find(" where: ");
    ASSERT_EQ(where != std::string::npos, on) << detail;
    if (!on) continue;
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&reads_between_takes_after_a_charged_walk), &info), 0);
    const uintptr_t walk = reinterpret_cast<uintptr_t>(&reads_between_takes_after_a_charged_walk) -
                           reinterpret_cast<uintptr_t>(info.dli_fbase);
    std::istringstream frames(detail.substr(where + 8));
    bool in_walk = false;
    for (std::string frame; frames >> frame && frame.rfind("0x", 0) == 0;) {
      const uintptr_t at = std::stoull(frame, nullptr, 16);
      in_walk = in_walk || (at >= walk && at < walk + 0x400);
    }
    EXPECT_TRUE(in_walk) << detail << " (the walk at 0x" << std::hex << walk << ", its code under 0x400 bytes)";
  }
}

// The judge of a function's calls together: a walk that takes nothing and stays under one
// call's floor at every seed is found by its sum over the seeds; bounded work under the
// allowance at every seed, and a walk that takes its cost, are not.
void spins_20_ms_taking_nothing(Ctx*) { spin_for_own_ms(20); }
void spins_3_ms_taking_nothing(Ctx*) { spin_for_own_ms(3); }
void spins_20_ms_taking_its_cost(Ctx*) {
  const int64_t until = own_time_ms() + 20;
  while (own_time_ms() < until) work_take(2000, "a spin that takes its cost");
}

TEST_F(HostileSweepHarness, AWalkUnderOneCallsFloorIsFoundByItsSumOverTheSeeds) {
  if (!work_time_judge_available()) GTEST_SKIP() << "this build judges no processor time";
  // At 1 ns the dearest unit, 2 ns the allowance: 8 ms a call, 100 ms the sum, 35 ms one call's
  // credit and debt.
  const WorkTimeCalibratedAs calibrated(1.0);
  static_assert(20 * 1'000'000 < 2 * (kWorkTimeCreditFloorUnits + kWorkTimeDebtUnits) &&
                3 * 1'000'000 < 2 * kCallUnpaidAllowanceUnits && 2 * kCallUnpaidAllowanceUnits == 8'000'000 &&
                2 * kRowUnpaidFloorUnits == 100'000'000);
  SweepOptions o;
  o.seeds = 12;
  o.time_budget_ms = 600000;  // a generous alarm: the judge, not the budget, finds it
  const std::vector<Finding> found = sweep_function({"test", "fixture", &spins_20_ms_taking_nothing, false}, o);
  // 12 ms past the allowance a call: past the sum's floor at the ninth seed, then afresh.
  ASSERT_EQ(kinds_and_seeds(found), (std::vector<std::pair<std::string, uint64_t>>{{"uncharged", 8}}));
  EXPECT_NE(found[0].detail.find("summed over the calls of seeds 0-8"), std::string::npos) << found[0].detail;
  o.seeds = 40;
  EXPECT_EQ(kinds_and_seeds(sweep_function({"test", "fixture", &spins_3_ms_taking_nothing, false}, o)),
            (std::vector<std::pair<std::string, uint64_t>>{}));
  o.seeds = 12;
  EXPECT_EQ(kinds_and_seeds(sweep_function({"test", "fixture", &spins_20_ms_taking_its_cost, false}, o)),
            (std::vector<std::pair<std::string, uint64_t>>{}));
}

// The time judges of the measuring build judge by the calibration of the same run
// (tests/support/work_time_judge.h), here fixed by the test (the calls run in children that
// inherit it): a machine loaded several times over gives a calibrating unit several times the
// quiet one's, and its walks run as many times slower.
// A walk of host work (no guest access: the count sees nothing) that takes a unit for each
// g_walk_ns_a_unit ns of the calling thread's processor time it runs, until its share is spent
// (or, where the share lasts it, without end).
double g_walk_ns_a_unit = 1.0;
int64_t own_time_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}
void spends_its_share_at_the_walks_cost(Ctx*) {
  volatile uint32_t sink = 0;
  int64_t from = own_time_ns();
  double owed = 0;
  for (;;) {
    for (uint32_t k = 0; k < 2000; ++k) sink = sink + k;
    const int64_t now = own_time_ns();
    owed += static_cast<double>(now - from) / g_walk_ns_a_unit;
    from = now;
    const uint64_t units = static_cast<uint64_t>(owed);
    if (units == 0) continue;
    owed -= static_cast<double>(units);
    if (!work_take(units, "the sweep's test walk")) return;
  }
}

// The budget of a call or frame from the calibration: its share and the floor at the
// calibrated allowance a unit (twice the dearest calibrating unit) times the margin, in whole
// milliseconds; a fixed one as asked. It grows with the calibration, as a loaded machine's work.
TEST_F(HostileSweepHarness, ATimeBudgetFromTheCalibrationIsTheSharesUnitsAtTheAllowanceTimesTheMargin) {
  static_assert(kWorkTimePastDearest == 2.0 && kTimeBudgetMargin == 2.0 && kListedHangMargin == 0.25 &&
                kTimeBudgetFloorUnits == 100'000'000);
  struct Case {
    double dearest_ns_a_unit;
    int asked_ms;
    double margin;
    uint64_t units;
    int budget_ms;
  };
  const Case cases[] = {
      // The frame's share and the floor, 1.1e9 units, at 2 ns a unit times 2.
      {1.0, kTimeBudgetCalibrated, kTimeBudgetMargin, kWorkShareUnits, 4400},
      // A machine loaded 8 times over: 8 times the budget.
      {8.0, kTimeBudgetCalibrated, kTimeBudgetMargin, kWorkShareUnits, 35200},
      // A listed call that does not return: the share and the floor at half the dearest unit.
      {1.0, kTimeBudgetCalibrated, kListedHangMargin, kWorkShareUnits, 550},
      {8.0, kTimeBudgetCalibrated, kListedHangMargin, kWorkShareUnits, 4400},
      // A hunted call's small share: the floor's part is its most.
      {1.0, kTimeBudgetCalibrated, kTimeBudgetMargin, kWorkShareUnits / 64, 463},
      // Whole milliseconds up: 100.4 ms; a calibration of nothing still times the call.
      {0.001, kTimeBudgetCalibrated, kTimeBudgetMargin, 25'000'000'000, 101},
      {0.0, kTimeBudgetCalibrated, kTimeBudgetMargin, kWorkShareUnits, 1},
      // Fixed budgets, whatever the calibration; 0 is untimed.
      {8.0, 300, kTimeBudgetMargin, kWorkShareUnits, 300},
      {8.0, 0, kTimeBudgetMargin, kWorkShareUnits, 0},
  };
  for (const Case& c : cases) {
    const WorkTimeCalibratedAs calibrated(c.dearest_ns_a_unit);
    SCOPED_TRACE(std::to_string(c.dearest_ns_a_unit) + " ns, asked " + std::to_string(c.asked_ms) + ", margin " +
                 std::to_string(c.margin) + ", " + std::to_string(c.units) + " units");
    EXPECT_EQ(sweep_time_budget_ms(c.asked_ms, c.margin, c.units), c.budget_ms);
    EXPECT_EQ(calibrated_time_budget_ms(work_time_judge_calibration(), c.margin, c.units),
              c.asked_ms == kTimeBudgetCalibrated ? c.budget_ms : sweep_time_budget_ms(kTimeBudgetCalibrated, c.margin, c.units));
  }
  // The measuring build's sweeps, the call's and the frame's, take theirs from the calibration;
  // the others keep a fixed one.
  const bool measuring = work_time_judge_available();
  EXPECT_EQ(SweepOptions{}.time_budget_ms == kTimeBudgetCalibrated, measuring);
  EXPECT_EQ(FrameSweepOptions{}.time_budget_ms == kTimeBudgetCalibrated, measuring);
  // A function listed for a call that does not return ends at the listed margin of a budget from
  // the calibration, at kListedHangBudgetMs of a fixed one; any other keeps its budget.
  const SweepKnown listed_hang{"fixture", FindingKind::kHang, "copies what it is told"};
  const SweepKnown listed_calls{"fixture", FindingKind::kCallBudget, "ends"};
  SweepOptions calibrated;
  calibrated.time_budget_ms = kTimeBudgetCalibrated;
  EXPECT_EQ(sweep_options_for(&listed_hang, calibrated).time_budget_ms, kTimeBudgetCalibrated);
  EXPECT_EQ(sweep_options_for(&listed_hang, calibrated).time_budget_margin, kListedHangMargin);
  EXPECT_EQ(sweep_options_for(&listed_calls, calibrated).time_budget_margin, kTimeBudgetMargin);
  EXPECT_EQ(sweep_options_for(nullptr, calibrated).time_budget_margin, kTimeBudgetMargin);
  for (const auto& [asked, listed_ms] : {std::pair{5000, kListedHangBudgetMs}, std::pair{300, 300}, std::pair{0, 0}}) {
    SweepOptions fixed;
    fixed.time_budget_ms = asked;
    EXPECT_EQ(sweep_options_for(&listed_hang, fixed).time_budget_ms, listed_ms) << asked;
    EXPECT_EQ(sweep_options_for(&listed_calls, fixed).time_budget_ms, asked) << asked;
  }
  // GM3_SWEEP_TIME_BUDGET_MS fixes the budget of the call and the frame.
  const char* was = std::getenv("GM3_SWEEP_TIME_BUDGET_MS");
  const std::string kept = was != nullptr ? was : "";
  setenv("GM3_SWEEP_TIME_BUDGET_MS", "2500", 1);
  EXPECT_EQ(sweep_options_from_environment().time_budget_ms, 2500);
  EXPECT_EQ(frame_sweep_options_from_environment(0, 1).time_budget_ms, 2500);
  unsetenv("GM3_SWEEP_TIME_BUDGET_MS");
  EXPECT_EQ(sweep_options_from_environment().time_budget_ms, kTimeBudgetMs);
  EXPECT_EQ(frame_sweep_options_from_environment(0, 1).time_budget_ms, kTimeBudgetMs);
  if (was != nullptr) setenv("GM3_SWEEP_TIME_BUDGET_MS", kept.c_str(), 1);
}

// Each call is given the budget the calibration says at its start. Work that takes its cost
// stays inside it (the time judge finds any that runs past the allowance, and the budget is twice
// the share and the floor at it): here a spin with no time judge on it (the where switch's runs,
// which judge no processor time) meets it, at four times the calibrated unit (a loaded machine)
// four times later, and a listed call that does not return meets its own, an eighth of it.
TEST_F(HostileSweepHarness, EachCallMeetsTheBudgetOfTheCalibrationAtItsStart) {
  const SweepKnown listed_hang{"fixture", FindingKind::kHang, "copies what it is told"};
  const bool where_was = stretch_where_on();
  stretch_where_switch_for_tests(true);
  for (const double dearest : {0.1, 0.4}) {
    SCOPED_TRACE(std::to_string(dearest) + " ns the dearest calibrated unit");
    const WorkTimeCalibratedAs calibrated(dearest);
    SweepOptions o;
    o.seeds = 1;
    o.share_units = kSmallShare;
    o.time_budget_ms = kTimeBudgetCalibrated;
    for (const SweepKnown* listed : {static_cast<const SweepKnown*>(nullptr), &listed_hang}) {
      const SweepOptions asked = sweep_options_for(listed, o);
      // (20 million units and the floor's 100 million) at twice the dearest unit, times 2 or a quarter.
      const int budget_ms = sweep_time_budget_ms(asked.time_budget_ms, asked.time_budget_margin, asked.share_units);
      EXPECT_EQ(budget_ms, static_cast<int>((listed ? 60 : 480) * dearest + 0.5));
      const std::vector<Finding> found = sweep_function({"test", "fixture", &spins_without_end, false}, asked);
      ASSERT_EQ(kinds_and_seeds(found), (std::vector<std::pair<std::string, uint64_t>>{{"hang", 0}}))
          << (found.empty() ? "" : found[0].detail);
      EXPECT_NE(found[0].detail.find("no return within " + std::to_string(budget_ms) + " ms"), std::string::npos)
          << found[0].detail;
    }
  }
  stretch_where_switch_for_tests(where_was);
}

// A budget is of the call's work in user mode: the kernel's time making its pages (many times the
// work on a machine short of memory) is not the call's, and a call that never returns is found
// though nearly all its time is the kernel's.
TEST_F(HostileSweepHarness, ABudgetJudgesTheCallsOwnWorkNotTheKernelsOnItsBehalf) {
  const bool where_was = stretch_where_on();
  stretch_where_switch_for_tests(true);  // no time judge: the budget alone
  struct Case {
    void (*fn)(Ctx*);
    const char* name;
    std::vector<std::pair<std::string, uint64_t>> expected;
  };
  const Case cases[] = {
      {&makes_the_kernel_work_then_returns, "kernel work past the budget, then a return", {}},
      {&calls_the_kernel_without_end, "calls of the kernel without end", {{"hang", 0}}},
      {&spins_without_end, "a spin without end", {{"hang", 0}}},
  };
  for (const Case& c : cases) {
    SweepOptions o;
    o.seeds = 1;
    o.share_units = kSmallShare;
    o.time_budget_ms = kKernelWorkBudgetMs;
    // The clock's judge of a call blocked, far off: a loaded machine gives this call a few
    // milliseconds of a processor in each of the clock's seconds.
    o.clock_budget_ms = 600'000;
    const std::vector<Finding> found = sweep_function({"test", "fixture", c.fn, false}, o);
    EXPECT_EQ(kinds_and_seeds(found), c.expected) << c.name << (found.empty() ? "" : ": " + found[0].detail);
  }
  stretch_where_switch_for_tests(where_was);
}

// A call that spends its whole share at its cost passes the judges at any calibration: at the
// quiet machine's unit, and at four times it (a machine loaded several times over), where the
// same share runs four times as long; a call that takes a quarter of its cost is found within
// its call at each, by the processor time no unit paid for, however long its share lasts it.
TEST_F(HostileSweepHarness, AWalkTakingItsCostPassesAtAnyCalibrationAndOneTakingAQuarterIsFound) {
  if (!work_time_judge_available()) GTEST_SKIP() << "this build judges no processor time";
  struct Case {
    double dearest_ns_a_unit;  // the calibration
    double walk_ns_a_unit;     // what a unit the walk takes costs it
    uint64_t share_units;
    const char* expected;      // the finding's kind, or null
  };
  const Case cases[] = {
      {1.0, 1.0, 40'000'000, nullptr},
      {4.0, 4.0, 40'000'000, nullptr},
      {1.0, 4.0, 40'000'000, "uncharged"},
      {4.0, 16.0, 40'000'000, "uncharged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.walk_ns_a_unit) + " ns a unit at a calibrated " + std::to_string(c.dearest_ns_a_unit));
    const WorkTimeCalibratedAs calibrated(c.dearest_ns_a_unit);
    g_walk_ns_a_unit = c.walk_ns_a_unit;
    SweepOptions o;
    o.seeds = 1;
    o.share_units = c.share_units;
    o.time_budget_ms = kTimeBudgetCalibrated;
    const std::vector<Finding> found = sweep_function({"test", "fixture", &spends_its_share_at_the_walks_cost, false}, o);
    std::vector<std::pair<std::string, uint64_t>> expected;
    if (c.expected != nullptr) expected.emplace_back(c.expected, 0);
    ASSERT_EQ(kinds_and_seeds(found), expected) << (found.empty() ? "" : found[0].detail);
    if (c.expected == nullptr) continue;
    EXPECT_TRUE(found[0].by_time) << found[0].detail;
    EXPECT_NE(found[0].detail.find("after the takes of the sweep's test walk"), std::string::npos) << found[0].detail;
  }
  g_walk_ns_a_unit = 1.0;
}

// By count the same, on any machine: reads past the call's allowance at every seed, none past
// one call's floor, are found by their sum.
constexpr uint64_t kSumReads = kCallAccessAllowance + 30'000;
// A part of them after the call's start, a part after a take of one unit by each of ten
// routines: each stretch of the call, and each routine's, stays under the stretch's floor, the
// call as a whole does not.
constexpr const char* kSumRoutines[] = {"the sweep's test 1", "the sweep's test 2", "the sweep's test 3",
                                        "the sweep's test 4", "the sweep's test 5", "the sweep's test 6",
                                        "the sweep's test 7", "the sweep's test 8", "the sweep's test 9",
                                        "the sweep's test 10"};
constexpr uint64_t kSumStretches = std::size(kSumRoutines) + 1;
constexpr uint64_t kSumStretchReads = kSumReads / kSumStretches + 1;
void reads_past_the_allowance_taking_nothing(Ctx*) {
  volatile uint32_t sink = 0;
  for (uint64_t n = 0; n < kSumReads; ++n) {
    if (n % kSumStretchReads == 0 && n != 0) work_take(1, kSumRoutines[n / kSumStretchReads - 1]);
    sink = sink + mem_read32(0x00200000 + 4 * static_cast<uint32_t>(n & 1023));
  }
}

TEST_F(HostileSweepHarness, ACountingBuildFindsReadsUnderOneCallsFloorByTheirSumOverTheSeeds) {
  if (!sweep_counts_accesses()) GTEST_SKIP() << "this build counts no guest accesses (GM3_COUNT_GUEST_ACCESSES)";
  // The seed whose call takes the sum past its floor: several calls, each under every one-call floor.
  count_judge_calibrate_once();
  const uint64_t kPast = kSumReads - kCallAccessAllowance - count_judge_allowed(1);
  const uint64_t kFoundAt = kRowAccessFloor / kPast;
  static_assert(kSumReads < kUnchargedFloor && kSumStretchReads < kStretchFloor && kSumReads > kCallAccessAllowance);
  ASSERT_TRUE(kPast * kFoundAt <= kRowAccessFloor && kPast * (kFoundAt + 1) > kRowAccessFloor && kFoundAt >= 8) << kPast;
  SweepOptions o;
  o.seeds = static_cast<int>(kFoundAt) + 3;
  o.time_budget_ms = 600000;  // a generous alarm: the count, not the clock, judges
  const std::vector<Finding> found = sweep_function({"test", "fixture", &reads_past_the_allowance_taking_nothing, false}, o);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found[0].kind, FindingKind::kUncharged) << found[0].detail;
  // The count's sum passes its floor at that seed, unless a slow machine's time got there first.
  if (found[0].detail.find("guest accesses past") != std::string::npos) {
    EXPECT_EQ(found[0].seed, kFoundAt) << found[0].detail;
  } else {
    EXPECT_NE(found[0].detail.find("summed over the calls of seeds"), std::string::npos) << found[0].detail;
  }
}

// A stand-in for a callee takes what the callee would, but those units pay for the stand-in's
// own work alone: a walk that calls a callee a step and takes nothing itself is judged by its
// own work, by count and by time (each step's 20 reads or half a microsecond here stay under
// what a stand-in's 100 units would pay for), while the same walk taking its steps' cost is not.
// Its stretch runs on through the callees, and each call counts as a callee's least work: a short
// walk of 2 reads a step, or of none, under a call's allowance, is one stretch past the floor.
constexpr int kStepsWithACallee = 40'000;
constexpr int kShortStepsWithACallee = 3'000;
void reads_2_words_and_calls_a_callee_a_step(Ctx* ctx) {
  volatile uint32_t sink = 0;
  for (int k = 0; k < kShortStepsWithACallee; ++k) {
    for (uint32_t n = 0; n < 2; ++n) sink = sink + mem_read32(0x00200000 + 4 * ((2 * k + n) & 1023));
    call_game(ctx, game::tnRand);
  }
}
void only_calls_a_callee_a_step(Ctx* ctx) {
  for (int k = 0; k < kShortStepsWithACallee; ++k) call_game(ctx, game::tnRand);
}
void reads_20_words_and_calls_a_callee_a_step(Ctx* ctx) {
  volatile uint32_t sink = 0;
  for (int k = 0; k < kStepsWithACallee; ++k) {
    for (uint32_t n = 0; n < 20; ++n) sink = sink + mem_read32(0x00200000 + 4 * ((20 * k + n) & 1023));
    call_game(ctx, game::tnRand);
  }
}
// (Long steps, so that the count, which sees each call, stays under its floor: the time judge finds it.)
constexpr int kSpinStepsWithACallee = 500;
void spins_400_microseconds_and_calls_a_callee_a_step(Ctx* ctx) {
  for (int k = 0; k < kSpinStepsWithACallee; ++k) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(400);
    while (std::chrono::steady_clock::now() < until) {}
    call_game(ctx, game::tnRand);
  }
}
void reads_20_words_taking_their_cost_and_calls_a_callee_a_step(Ctx* ctx) {
  volatile uint32_t sink = 0;
  for (int k = 0; k < kStepsWithACallee; ++k) {
    work_take(20, "the sweep's test walk");
    for (uint32_t n = 0; n < 20; ++n) sink = sink + mem_read32(0x00200000 + 4 * ((20 * k + n) & 1023));
    call_game(ctx, game::tnRand);
  }
}

TEST_F(HostileSweepHarness, AStandInsUnitsPayForNoneOfTheWalkThatCallsIt) {
  static_assert(kStepsWithACallee < kCallBudget && 20 * kStepsWithACallee > kCallAccessAllowance);
  count_judge_calibrate_once();
  ASSERT_LE(uint64_t{20}, count_judge_allowed(100));
  SweepOptions o;
  o.seeds = 16;
  o.time_budget_ms = 600000;  // a generous alarm: the judges, not the budget, find it
  const auto found_of = [&](GuestFn walk) { return sweep_function({"test", "fixture", walk, false}, o); };
  if (sweep_counts_accesses()) {
    static_assert(6 * kShortStepsWithACallee < kCallAccessAllowance && 4 * kShortStepsWithACallee > kStretchFloor);
    for (GuestFn walk : {&reads_20_words_and_calls_a_callee_a_step, &reads_2_words_and_calls_a_callee_a_step,
                         &only_calls_a_callee_a_step}) {
      const std::vector<Finding> found = found_of(walk);
      ASSERT_FALSE(found.empty());
      EXPECT_EQ(found[0].kind, FindingKind::kUncharged) << found[0].detail;
      EXPECT_NE(found[0].detail.find("in one stretch after the takes of the share's start"), std::string::npos)
          << found[0].detail;
    }
    EXPECT_EQ(kinds_and_seeds(found_of(&reads_20_words_taking_their_cost_and_calls_a_callee_a_step)),
              (std::vector<std::pair<std::string, uint64_t>>{}));
  }
  if (work_time_judge_available()) {
    const std::vector<Finding> found = found_of(&spins_400_microseconds_and_calls_a_callee_a_step);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].kind, FindingKind::kUncharged) << found[0].detail;
    EXPECT_NE(found[0].detail.find("no unit paid for"), std::string::npos) << found[0].detail;
  }
  if (!sweep_counts_accesses() && !work_time_judge_available()) GTEST_SKIP() << "this build judges neither count nor time";
}

// A walk that a damaged pointer sends through the slow paths costs several times its RAM steps:
// the count finds one that takes at a RAM step's rate there, by what its slow-path accesses
// cost, however few accesses it makes against the count of all of them; the same walk taking
// its slow-path rate is not found, nor a few register polls that take nothing.
constexpr uint32_t kVu1DataWindow = 0x1100C000, kVu1WindowBytes = 0x4000, kUnmappedSpace = 0x40000000;
constexpr uint64_t kSlowWalkSteps = 4 * kSlowUnpaidFloorUnits;
constexpr uint64_t kSlowWalkRun = 1024;
template <uint64_t kUnitsAStep>
void reads_a_vu_window_taking(Ctx*) {
  volatile uint32_t sink = 0;
  for (uint64_t k = 0; k < kSlowWalkSteps; ++k) {
    if (k % kSlowWalkRun == 0) work_take(kSlowWalkRun, kUnitsAStep, "the sweep's test walk");
    sink = sink + mem_read32(kVu1DataWindow + 4 * static_cast<uint32_t>(k % (kVu1WindowBytes / 4)));
  }
}
template <uint64_t kUnitsAStep>
void copies_unmapped_bytes_taking(Ctx*) {
  for (uint64_t k = 0; k < kSlowWalkSteps; ++k) {
    if (k % kSlowWalkRun == 0) work_take(kSlowWalkRun, kUnitsAStep, "the sweep's test walk");
    const uint32_t at = kUnmappedSpace + static_cast<uint32_t>(k);
    mem_write8(at + 0x100000, mem_read8(at));
  }
}
template <uint32_t kRegister, uint64_t kPolls, uint64_t kUnitsAPoll>
void polls_a_register_taking(Ctx*) {
  volatile uint32_t sink = 0;
  for (uint64_t k = 0; k < kPolls; ++k) {
    if (kUnitsAPoll != 0) work_take(kUnitsAPoll, "the sweep's test poll");
    sink = sink + mem_read32(kRegister);
  }
}

TEST_F(HostileSweepHarness, ACountingBuildFindsASlowPathWalkChargedAtARamRate) {
  if (!sweep_counts_accesses()) GTEST_SKIP() << "this build counts no guest accesses (GM3_COUNT_GUEST_ACCESSES)";
  // The walks at a RAM rate cost more than twice their units and the floor; none of them makes
  // enough accesses for the count of all accesses to find it.
  static_assert(kSlowWalkSteps * kSlowAccessUnits > kSlowUnpaidFloorUnits + kSlowUnitsPastTaken * kSlowWalkSteps * 1 &&
                2 * kSlowWalkSteps * kSlowAccessUnits > kSlowUnpaidFloorUnits + kSlowUnitsPastTaken * kSlowWalkSteps * 2 &&
                2 * kSlowWalkSteps < kUnchargedFloor);
  constexpr uint64_t kFewPolls = kSlowUnpaidFloorUnits / (2 * (kSlowAccessUnits + kClockRegisterReadUnits));
  constexpr uint64_t kManyPolls = 4 * kSlowUnpaidFloorUnits / kClockRegisterReadUnits;
  struct Case {
    const char* what;
    GuestFn walk;
    bool found;
  };
  const Case cases[] = {
      {"words read over a VU window at a word's RAM rate", &reads_a_vu_window_taking<1>, true},
      {"words read over a VU window at the slow-path rate", &reads_a_vu_window_taking<kSlowAccessUnits>, false},
      {"bytes copied over unmapped space at a byte's RAM rate", &copies_unmapped_bytes_taking<2>, true},
      {"bytes copied over unmapped space at the slow-path rate", &copies_unmapped_bytes_taking<2 * kSlowAccessUnits>,
       false},
      {"a few polls of CSR taking nothing", &polls_a_register_taking<reg::kGsCsr, kFewPolls, 0>, false},
      {"a few polls of a timer taking nothing", &polls_a_register_taking<reg::kT0Count, kFewPolls, 0>, false},
      {"many polls of a timer at a plain register's rate",
       &polls_a_register_taking<reg::kT0Count, kManyPolls, kSlowAccessUnits>, true},
      {"many polls of a timer at a clock read's rate",
       &polls_a_register_taking<reg::kT0Count, kManyPolls, kSlowAccessUnits + kClockRegisterReadUnits>, false},
      {"many polls of a plain register at its rate",
       &polls_a_register_taking<reg::kVif1Stat, kManyPolls, kSlowAccessUnits>, false},
  };
  SweepOptions o;
  o.seeds = 2;
  o.time_budget_ms = 0;  // untimed: the count alone judges
  for (const Case& c : cases) {
    const std::vector<Finding> found = sweep_function({"test", "fixture", c.walk, false}, o);
    if (!c.found) {
      EXPECT_EQ(kinds_and_seeds(found), (std::vector<std::pair<std::string, uint64_t>>{}))
          << c.what << ": " << (found.empty() ? "" : found[0].detail);
      continue;
    }
    ASSERT_EQ(kinds_and_seeds(found), (std::vector<std::pair<std::string, uint64_t>>{{"uncharged", 0}, {"uncharged", 1}}))
        << c.what;
    EXPECT_NE(found[0].detail.find("slow-path accesses no unit paid for"), std::string::npos) << c.what << ": " << found[0].detail;
  }
}

// The generator's pointers name, besides records of the game's memory, null and its fields and
// the bytes just past memory's end, records in the kernel's memory (at its start, through the
// kseg0 and kseg1 mirrors, and on its last page) and in memory's last bytes, in every place a
// state holds a record address: guest memory, the registers and what a callee returns.
struct Planted {
  std::set<uint32_t> memory, registers, results;
};
Planted g_planted;
void records_its_pointer_words(Ctx* ctx) {
  for (uint32_t a = 0x00200000; a < 0x00200000 + 4 * 2048; a += 4) g_planted.memory.insert(mem_read32(a));
  for (int n = 1; n < 32; ++n)
    for (int w = 0; w < 4; ++w) g_planted.registers.insert(ctx->gpr[n].uw[w]);
  for (int k = 0; k < 256; ++k) {
    call_game(ctx, game::tnRand);
    g_planted.results.insert(ctx->v0());
  }
}

TEST_F(HostileSweepHarness, TheGeneratorPlantsRecordsInTheKernelsMemoryAndMemorysLastBytes) {
  g_planted = Planted{};
  SweepOptions o;
  o.fork = false;
  o.seeds = 64;
  sweep_function({"test", "fixture", &records_its_pointer_words, false}, o);
  std::vector<uint32_t> words = sweep_kernel_record_words();
  words.insert(words.end(), sweep_last_byte_words().begin(), sweep_last_byte_words().end());
  ASSERT_FALSE(words.empty());
  for (const uint32_t w : words) {
    EXPECT_FALSE(game_record_present(w, 16)) << std::hex << w;  // none of them holds a record of 16 bytes
    EXPECT_TRUE(g_planted.memory.count(w)) << "memory " << std::hex << w;
    EXPECT_TRUE(g_planted.registers.count(w)) << "registers " << std::hex << w;
    EXPECT_TRUE(g_planted.results.count(w)) << "results " << std::hex << w;
  }
  // The kernel's memory through each of its names, and memory's end.
  for (const uint32_t w : {0x00000100u, 0x80000100u, 0x000FFF00u, 0x01FFFFF8u}) {
    EXPECT_TRUE(std::count(words.begin(), words.end(), w)) << std::hex << w;
  }
  for (const uint32_t w : {0u, kGuestRamBytes}) EXPECT_TRUE(g_planted.memory.count(w)) << std::hex << w;
}

// A writer that takes any word past the kernel's first 64 KB, in any mirror, for a table it may
// write 16 bytes into (as a cache kept at the head of a bank's table) is found by the sweep at
// each seed of the random words (a shaped seed's lists name the game's memory); its sibling that
// checks the table as a record of the game's memory is clean.
constexpr GuestAddr kTableList = 0x00300000;
constexpr uint32_t kTableWords = 1024;
void writes_through_a_table_past_the_first_64_kb(Ctx*) {
  for (uint32_t k = 0; k < kTableWords; ++k) {
    const GuestAddr table = mem_read32(kTableList + 4 * k);
    const uint32_t physical = table & 0x1FFFFFFFu;
    if (physical > 0x00010000 && physical < kGuestRamBytes) mem_write32(table + 16, k);
  }
}
void writes_through_a_table_of_the_games_memory(Ctx*) {
  for (uint32_t k = 0; k < kTableWords; ++k) {
    const GuestAddr table = mem_read32(kTableList + 4 * k);
    if (game_record_present(table, 20)) mem_write32(table + 16, k);
  }
}

TEST_F(HostileSweepHarness, FindsAWriterThatTrustsATableInTheKernelsMemory) {
  constexpr int kSeeds = 8;
  std::vector<std::pair<std::string, uint64_t>> every_random_seed, found;
  for (uint64_t seed = 0; seed < kSeeds; ++seed)
    if (!sweep_seed_shaped(seed)) every_random_seed.emplace_back("low-write", seed);
  ASSERT_GE(every_random_seed.size(), 4u);
  for (const auto& f : kinds_and_seeds(sweep(&writes_through_a_table_past_the_first_64_kb, kSeeds)))
    if (!sweep_seed_shaped(f.second)) found.push_back(f);
  EXPECT_EQ(found, every_random_seed);
  EXPECT_EQ(kinds_and_seeds(sweep(&writes_through_a_table_of_the_games_memory, kSeeds)),
            (std::vector<std::pair<std::string, uint64_t>>{}));
}

// The judge's calibration, measured at a call's start when it is old, leaves the call's state as
// it was: the call sees the same memory (the calibrating walks run the C library's copies and
// fills over records scattered through it), the same results of its callees' stand-ins and the
// same share as a call after a fresh calibration, and the kernel's memory is guarded as it was
// (a write there found at the same seeds, in children that each measure it at their first call).
struct SeedView {
  uint64_t ram_hash = 0;
  uint64_t share_left = 0;
  uint32_t first_result = 0, second_result = 0;
  bool operator==(const SeedView&) const = default;
};
SeedView g_view;
void views_its_seed(Ctx* ctx) {
  g_view.share_left = work_share_left();
  work_take(kGuestRamBytes, "the sweep's test");  // the reads below, a unit a byte
  const uint8_t* ram = guest_fast_ptr(0);
  uint64_t h = 1469598103934665603ull;
  for (uint32_t at = 0; at < kGuestRamBytes; at += 8) {
    uint64_t w;
    std::memcpy(&w, ram + at, 8);
    h = (h ^ w) * 1099511628211ull;
  }
  g_view.ram_hash = h;
  call_game(ctx, game::tnRand);
  g_view.first_result = ctx->v0();
  call_game_args(ctx, game::memcpy, 0x00200000, 0x00300000, 64);
  g_view.second_result = ctx->v0();
}

TEST_F(HostileSweepHarness, TheJudgesCalibrationAtACallsStartLeavesTheCallsStateAsItWas) {
  if (!work_time_judge_available()) GTEST_SKIP() << "only the optimised measuring build judges processor time";
  SweepOptions o;
  o.fork = false;
  o.seeds = 1;
  o.first_seed = 5;
  SeedView views[2];
  std::vector<std::pair<std::string, uint64_t>> low_writes[2];
  for (const bool measured_in_the_call : {false, true}) {
    g_view = {};
    if (measured_in_the_call) work_time_judge_calibration_forget();
    else work_time_judge_calibrate();
    EXPECT_EQ(kinds_and_seeds(sweep_function({"test", "fixture", &views_its_seed, false}, o)),
              (std::vector<std::pair<std::string, uint64_t>>{}));
    views[measured_in_the_call] = g_view;
    if (measured_in_the_call) work_time_judge_calibration_forget();
    else work_time_judge_calibrate();
    low_writes[measured_in_the_call] = kinds_and_seeds(sweep(&writes_through_a_table_past_the_first_64_kb, 8));
  }
  EXPECT_FALSE(low_writes[0].empty());
  EXPECT_EQ(low_writes[0], low_writes[1]);
  EXPECT_EQ(views[0].ram_hash, views[1].ram_hash);
  EXPECT_EQ(views[0].share_left, views[1].share_left);
  EXPECT_EQ(views[0].first_result, views[1].first_result);
  EXPECT_EQ(views[0].second_result, views[1].second_result);
}

// A call starts from fresh kernel tables, the hardware registers of the sweep's start and no
// movie decoder: a thread an earlier seed's call left (as a call of CreateThread leaves one), a
// command it left busy, a display it set or a decoder it made is not there for the next, so a
// seed's call is the same after any other (in a sweep's child, and in the fuzz target's one
// process).
constexpr uint32_t kDisplay1 = 0x12000080, kIpuCmdHigh = 0x10002004;
struct Met {
  int32_t created_thread = -1;
  uint32_t ipu_cmd_high = ~0u;
  uint64_t display = ~0ull;
  size_t decoders = ~size_t{0};
  bool operator==(const Met&) const = default;
};
Met g_met[2];
void leaves_a_thread_a_command_a_display_and_a_decoder(Ctx* ctx) {
  Met& met = g_met[sweep_current_seed() & 1];
  met.ipu_cmd_high = ee_register(kIpuCmdHigh);
  met.display = gs_priv_read64(kDisplay1);
  met.decoders = mpeg_decoder_count();
  ee_register(kIpuCmdHigh) |= 0x80000000u;            // the IPU's command busy
  gs_priv_write64(kDisplay1, 0x003FF9FF00000000ull);  // 1024 lines of 2560 clocks
  mpeg_decoder_for(0x00300000 + 0x40 * static_cast<uint32_t>(sweep_current_seed()));
  ctx->set_a0(0x00200000);  // a parameter block of hostile words
  create_thread(ctx);
  met.created_thread = ctx->v0_s32();
}

TEST_F(HostileSweepHarness, ACallMeetsNothingAnEarlierCallLeft) {
  const SweepRow row{"test", "fixture", &leaves_a_thread_a_command_a_display_and_a_decoder, false};
  SweepOptions o;
  o.fork = false;
  o.seeds = 2;
  sweep_function(row, o);
  EXPECT_GT(g_met[0].created_thread, 1);
  EXPECT_TRUE(g_met[1] == g_met[0]) << g_met[1].created_thread << " " << g_met[1].ipu_cmd_high << " " << g_met[1].display
                                    << " " << g_met[1].decoders;
  g_met[1] = Met{};
  sweep_call_in_process(row, 1, nullptr, 0, true);
  EXPECT_TRUE(g_met[1] == g_met[0]) << g_met[1].created_thread << " " << g_met[1].ipu_cmd_high << " " << g_met[1].display
                                    << " " << g_met[1].decoders;
}

// What one seed's call leaves in the graphics chain is not the next seed's state: each call
// starts with the interfaces and the GIF's paths expecting a command and a tag, VU1's data
// memory and the GS registers as at start-up, as the seed's call alone does.
constexpr uint32_t kGsScissor1 = 0x40;
struct ChainSeen {
  size_t vif1_waiting_words;
  uint32_t vu1_data_word;
  bool path3_open;
  uint64_t scissor;
};
ChainSeen g_chain_seen[2];
void leaves_the_graphics_chain_busy_at_seed_0(Ctx*) {
  const uint64_t seed = sweep_current_seed();
  uint32_t vu1_word;
  std::memcpy(&vu1_word, vu_data_memory(1), 4);
  const VifState& vif1 = vif_state(1);
  g_chain_seen[seed] = {static_cast<size_t>(vif1.fifo.size() - vif1.read_pos), vu1_word,
                        gif_path_state(3).active != 0, gs_state().regs[kGsScissor1]};
  if (seed != 0) return;
  const uint32_t vif_words[6] = {
      0x6C010000, 0x11111111, 0x22222222, 0x33333333, 0x44444444,  // UNPACK V4-32 of one quadword to 0
      0x6C010001,                                                  // another, its data never sent
  };
  vif_dma_transfer_words(1, vif_words, 6);
  const uint64_t gif_words[6] = {
      1 | uint64_t{1} << 15 | uint64_t{1} << 60, 0xE,  // PACKED A+D, one loop, end of packet
      0x01230456, kGsScissor1,                          // SCISSOR_1
      100 | uint64_t{2} << 58, 0,                       // IMAGE, 100 quadwords (none sent)
  };
  alignas(16) uint8_t packet[48];
  std::memcpy(packet, gif_words, sizeof(packet));
  gif_path_transfer(3, packet, 3);
}

TEST_F(HostileSweepHarness, EachCallStartsWithTheGraphicsChainAsAtStartUp) {
  SweepOptions o;
  o.fork = false;
  o.seeds = 2;
  g_chain_seen[0] = g_chain_seen[1] = {1, 1, true, 1};
  sweep_function({"test", "fixture", &leaves_the_graphics_chain_busy_at_seed_0, false}, o);
  for (const ChainSeen& seen : g_chain_seen) {
    EXPECT_EQ(seen.vif1_waiting_words, 0u);
    EXPECT_EQ(seen.vu1_data_word, 0u);
    EXPECT_FALSE(seen.path3_open);
    EXPECT_EQ(seen.scissor, 0u);
  }
}

// Seeds the fuzz target and the sweeps at fresh bases found: at each, the function's findings
// are only the kind it is listed for, none for a function not listed (ssTrigVaselineStart at
// 647589743: 32,768 diamonds of the command's 16-bit count, a few calls each, more than the call
// budget but an end; at base 3144909994: FlFindPacked's overwritten count of 0x7FFFFFFF, 8.5 s
// of one call once, now the table's 1,100 entries; the others more calls than the budget, inside
// the second; at base 852606222: the script's object copy and a character's room factor walking
// object lists to memory's end that took nothing (29.0 and 49.7 million guest accesses for 500
// and 400 units), the angle fade's target step of a call a reference past the call budget, and
// the group route search pushing a from-link loop up to its group count).
TEST_F(HostileSweepHarness, TheFuzzTargetsSeedsFindOnlyListedKinds) {
  struct Case {
    const char* name;
    uint64_t seed;
  };
  const Case cases[] = {
      {"ssTrigVaselineStart", 647589743},        {"FlFindPacked", 3144911469},
      {"ssAI_GetScnLinkPoleID", 3144911445},     {"AngleAttenuationUpdate", 3144910709},
      {"DistanceAttenuationUpdate", 3144910277}, {"DistanceAttenuationUpdate", 3144910709},
      {"BMT_01", 3144910997},
      {"tiXcmd_CopyQelPs2Object", 852608561},    {"Character_Init", 852627641},
      {"AngleAttenuationTarget", 852606289},     {"ssAI_GrpRouteSearch", 852609289},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at seed " + std::to_string(c.seed));
    const SweepRow* row = nullptr;
    for (const SweepRow& r : sweep_rows())
      if (r.name == c.name && !r.pending) row = &r;
    ASSERT_NE(row, nullptr);
    SweepOptions o;
    o.first_seed = c.seed;
    o.seeds = 1;
    for (const Finding& f : sweep_function(*row, sweep_options_for(find_listed(row->name), o)))
      EXPECT_TRUE(finding_excused(find_listed(row->name), f.kind)) << finding_kind_name(f.kind) << ": " << f.detail;
  }
}

// The hunt goes past a chain of checks that random words seldom pass (a record in use, its bank
// below the table's four, its table a record of the game's, the table's first word empty): a
// walk behind them that takes nothing is found in a hunt's round though no seed reaches it, and
// the same walk taking its cost is not.
constexpr uint32_t kHuntGate = 0x00300000;
constexpr uint32_t kHuntWalkReads = 1u << 20;  // past the stretch's floor
template <bool kTaking>
void walks_behind_a_chain_of_checks(Ctx*) {
  if (mem_read8(kHuntGate) != 1) return;
  if (mem_read16(kHuntGate + 2) >= 4) return;
  const uint32_t table = mem_read32(kHuntGate + 4);
  if (table < kLowMemoryEnd || table >= kGuestRamBytes / 2 || (table & 15) != 0) return;
  if (mem_read32(table) != 0) return;
  volatile uint32_t sink = 0;
  for (uint32_t n = 0; n < kHuntWalkReads; ++n) {
    if (kTaking && n % 4 == 0 && !work_take(1, "the sweep's test walk behind checks")) return;
    sink = sink + mem_read32(table + 4 * (n & 1023));
  }
}

TEST_F(HostileSweepHarness, AHuntReachesAWalkBehindAChainOfChecksThatNoSeedReaches) {
  if (!sweep_counts_accesses()) GTEST_SKIP() << "this build counts no guest accesses (GM3_COUNT_GUEST_ACCESSES)";
  static_assert(kHuntWalkReads > kStretchFloor);
  SweepOptions o;
  o.seeds = 256;
  o.time_budget_ms = 600000;  // a generous alarm: the count, not the clock, judges
  const SweepRow untaken{"test", "fixture", &walks_behind_a_chain_of_checks<false>, false};
  EXPECT_EQ(kinds_and_seeds(sweep_function(untaken, o)), (std::vector<std::pair<std::string, uint64_t>>{}));
  o.seeds = 4;
  o.hunt_rounds = 200;
  const std::vector<Finding> found = sweep_function(untaken, o);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(finding_kind_name(found[0].kind), std::string("uncharged"));
  EXPECT_NE(found[0].detail.find("hunt round"), std::string::npos) << found[0].detail;
  // The hunt takes the same path again: the same round finds it.
  const std::vector<Finding> again = sweep_function(untaken, o);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].detail, found[0].detail);
  // Taking its cost, the walk the hunt reaches (here in this process, to see its takes) passes.
  const auto runs_of_the_walk = [] {
    uint64_t runs = 0;
    work_share_each_routine_taken(
        [](const char* routine, uint64_t n, uint64_t, void* arg) {
          if (std::string_view(routine) == "the sweep's test walk behind checks") *static_cast<uint64_t*>(arg) += n;
        },
        &runs);
    return runs;
  };
  const uint64_t before = runs_of_the_walk();
  o.fork = false;
  EXPECT_EQ(kinds_and_seeds(sweep_function({"test", "fixture", &walks_behind_a_chain_of_checks<true>, false}, o)),
            (std::vector<std::pair<std::string, uint64_t>>{}));
  EXPECT_GT(runs_of_the_walk(), before);
}

// The frame sweep judges what it should: a frame that runs on without end and one that crashes
// are findings of their seed and frame; the frames of the scene as its seeds damage it, without
// a double, are not (seeds the fixed base sweeps clean).
TEST(HostileFrameSweepHarness, JudgesAFrameThatHangsOrCrashes) {
  const WhereOff where_off;
#if !(defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__))
  GTEST_SKIP() << "the optimised build judges whole frames";
#endif
  // A frame's budget is the calibrated one (its share and the floor at the time judge's
  // allowance, times the margin), as the sweep's: room for the frames and for a spin that takes
  // nothing to run up its debt past the credit the frame's takes before it left, both of which
  // grow with the machine's load as the calibration does. A spin that takes its cost is judged
  // by a budget of its own, measured here beside it: a third of the processor time its share of
  // a billion units lasts it at the cost of its cheapest step now, so the share outlasts the
  // budget and the frame is a hang however fast or loaded the machine. Where no judge sees the
  // spin that takes nothing, it is a hang too, at that budget.
  const int taking_spin_budget_ms = [] {
    constexpr uint64_t kSteps = 4'000'000;
    int64_t cheapest_ns = INT64_MAX;
    for (int run = 0; run < 3; ++run) {
      work_share_open(kWorkShareUnits);
      volatile uint32_t i = 0;
      const int64_t t0 = own_time_ns();
      for (uint64_t k = 0; k < kSteps; ++k) {
        work_take(1, "a spin that takes its cost");
        i = i + 1u;
      }
      cheapest_ns = std::min(cheapest_ns, own_time_ns() - t0);
    }
    work_share_reset_for_tests();
    const double share_ms = static_cast<double>(cheapest_ns) / kSteps * static_cast<double>(kWorkShareUnits) / 1e6;
    return std::max(1, static_cast<int>(share_ms / 3));
  }();
  struct Case {
    void (*in_child)();
    FindingKind kind;
    int budget_ms;
  };
  const Case cases[] = {
      {nullptr, FindingKind::kNone, kTimeBudgetCalibrated},
      {[] { install_game_double(&game::gaObjectClippingCheck, [](Ctx*) { spins_without_end(nullptr); }); },
       spin_kind(), work_time_judge_available() ? kTimeBudgetCalibrated : taking_spin_budget_ms},
      {[] { install_game_double(&game::gaObjectClippingCheck, [](Ctx*) { spins_taking_its_cost(nullptr); }); },
       FindingKind::kHang, taking_spin_budget_ms},
      {[] { install_game_double(&game::gaObjectClippingCheck, [](Ctx*) { raise(SIGSEGV); }); }, FindingKind::kCrash,
       kTimeBudgetCalibrated},
  };
  for (const Case& c : cases) {
    FrameSweepOptions o;
    o.first_seed = kFrameSweepBase;  // its damage leaves the frames clean
    o.seeds = 2;
    o.frames = 2;
    o.time_budget_ms = c.budget_ms;
    o.in_child = c.in_child;
    const FrameSweepResult result = sweep_frames(o);
    std::vector<std::pair<std::string, uint64_t>> found, expected;
    for (const FrameFinding& f : result.findings) found.emplace_back(finding_kind_name(f.kind), f.seed);
    if (c.kind != FindingKind::kNone)
      for (uint64_t seed = o.first_seed; seed < o.first_seed + 2; ++seed) expected.emplace_back(finding_kind_name(c.kind), seed);
    EXPECT_EQ(found, expected) << (result.findings.empty() ? "" : result.findings[0].detail);
    if (c.kind == FindingKind::kHang && !result.findings.empty()) {
      const std::string within = "no end within " + std::to_string(c.budget_ms) + " ms";
      EXPECT_NE(result.findings[0].detail.find(within), std::string::npos) << result.findings[0].detail;
    }
  }
}

// A sweep asked only whether anything is found ends at its first finding; one asked for every
// finding sweeps every seed.
TEST(HostileFrameSweepHarness, TheFirstFindingEndsASweepAskedOnlyWhetherAnythingIsFound) {
#if !(defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__))
  GTEST_SKIP() << "the optimised build judges whole frames";
#endif
  for (const bool first_ends : {false, true}) {
    FrameSweepOptions o;
    o.first_seed = kFrameSweepBase;
    o.seeds = 3;
    o.frames = 1;
    o.hunt_rounds = 2;
    o.first_finding_ends = first_ends;
    o.in_child = [] { install_game_double(&game::gaObjectClippingCheck, [](Ctx*) { raise(SIGSEGV); }); };
    const FrameSweepResult result = sweep_frames(o);
    std::vector<uint64_t> found;
    for (const FrameFinding& f : result.findings) {
      EXPECT_EQ(f.kind, FindingKind::kCrash) << f.detail;
      found.push_back(f.seed);
    }
    const std::vector<uint64_t> expected = first_ends ? std::vector<uint64_t>{kFrameSweepBase}
                                                      : std::vector<uint64_t>{kFrameSweepBase, kFrameSweepBase + 1, kFrameSweepBase + 2};
    EXPECT_EQ(found, expected) << (first_ends ? "the first finding ends it" : "every seed");
    EXPECT_EQ(result.trials_run, first_ends ? 1 : 3);  // no hunt from seeds that all found
  }
}

// In the frames too the count judges a stretch: the frames of a seed whose object judgement
// (a test double) first takes 800 million units of a charged walk and then, at each object,
// reads far more than the one unit its camera view takes are found, the camera view named,
// though the frame as a whole took room for every read; the same reads, each object's taking
// its units, are not.
uint64_t g_view_units = 1;
void views_after_a_charged_walk(Ctx* ctx) {
  if (work_share_left() > 900'000'000)  // the frame's first object
    for (int k = 0; k < 800; ++k) work_take(1'000'000, "the frame test's charged walk");
  work_take(g_view_units, "the frame test's camera view");
  volatile uint32_t sink = 0;
  for (uint32_t n = 0; n < 100'000; ++n) sink = sink + mem_read32(0x00200000 + 4 * (n & 1023));
  ctx->set_v0(0);
}

TEST(HostileFrameSweepHarness, ACountingBuildFindsAnUnchargedStretchInAFrameThatTookMuch) {
  const WhereOff where_off;
#if !(defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__))
  GTEST_SKIP() << "the optimised build judges whole frames";
#endif
  if (!sweep_counts_accesses()) GTEST_SKIP() << "this build counts no guest accesses (GM3_COUNT_GUEST_ACCESSES)";
  for (const uint64_t units : {uint64_t{1}, uint64_t{100'000}}) {
    g_view_units = units;
    FrameSweepOptions o;
    o.first_seed = kFrameSweepBase;
    o.seeds = 1;
    o.frames = 2;
    o.packet_damage = false;
    o.time_budget_ms = 60000;  // the count, not the clock, judges
    o.in_child = [] { install_game_double(&game::gaObjectClippingCheck, &views_after_a_charged_walk); };
    const FrameSweepResult result = sweep_frames(o);
    if (units == 1) {
      ASSERT_EQ(result.findings.size(), 1u);
      EXPECT_EQ(result.findings[0].kind, FindingKind::kUncharged) << result.findings[0].detail;
      EXPECT_NE(result.findings[0].detail.find("the frame test's camera view"), std::string::npos)
          << result.findings[0].detail;
    } else {
      EXPECT_TRUE(result.findings.empty()) << result.findings[0].detail;
    }
  }
}

// A trial an earlier run of the same tree judged, given with its seeds and nearness, is not run
// again: it counts as passed with the nearness given, so that the hunt takes the same turns as a
// run of every trial and only the trials left out of the list run. A nearness given otherwise
// turns the hunt otherwise (it climbs by what it is given), and trials judged by another count
// allowance than this run's all run again.
TEST(HostileFrameSweepHarness, TrialsAnEarlierRunJudgedAreTakenAsItJudgedThemAndTheHuntTakesTheSameTurns) {
  const WhereOff where_off;
#if !(defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__))
  GTEST_SKIP() << "the optimised build judges whole frames";
#endif
  FrameSweepOptions o;
  o.first_seed = kFrameHuntBase;
  o.seeds = 3;
  o.frames = 1;
  o.hunt_rounds = 4;
  o.time_budget_ms = 60000;  // the count, not the clock, judges
  const FrameSweepResult whole = sweep_frames(o);
  ASSERT_TRUE(whole.findings.empty()) << whole.findings[0].detail;
  ASSERT_EQ(whole.trials.size(), 7u);
  EXPECT_EQ(whole.trials_run, 7);
  const uint64_t allowance = count_judge_calibrate_once().allowed_sixteenths;
  auto seeds_of = [](const FrameSweepResult& r) {
    std::vector<std::vector<uint64_t>> v;
    for (const FrameSweepOptions::KnownTrial& t : r.trials) v.push_back(t.seeds);
    return v;
  };
  // The scene every trial starts from, as the set-up makes it each time.
  FrameSweepOptions told = o;
  told.known = {{{1}, 0.5}};  // a trial of no case: only the scene is measured
  told.known_allowance = allowance;
  const uint32_t scene = sweep_frames(told).scene;
  ASSERT_NE(scene, 0u);
  struct Case {
    const char* what;
    std::vector<size_t> left_out;  // the trials of the whole run not given
    uint64_t allowance;
    bool scene_said;
    uint32_t scene;
    int run;
  };
  const Case cases[] = {
      {"every trial given", {}, allowance, false, 0, 0},
      {"a seed's trial left out", {1}, allowance, false, 0, 1},
      {"the hunt's last round left out", {6}, allowance, true, scene, 1},
      {"the first seed's and a round's left out", {0, 4}, allowance, true, scene, 2},
      {"judged by another allowance", {}, allowance + 1, false, 0, 7},
      {"started from another scene", {}, allowance, true, scene ^ 1, 7},
  };
  for (const Case& c : cases) {
    FrameSweepOptions again = o;
    for (size_t k = 0; k < whole.trials.size(); ++k)
      if (std::find(c.left_out.begin(), c.left_out.end(), k) == c.left_out.end()) again.known.push_back(whole.trials[k]);
    again.known_allowance = c.allowance;
    again.known_scene_said = c.scene_said;
    again.known_scene = c.scene;
    const FrameSweepResult r = sweep_frames(again);
    EXPECT_TRUE(r.findings.empty()) << c.what;
    EXPECT_EQ(r.trials_run, c.run) << c.what;
    EXPECT_EQ(r.trials_known, 7 - c.run) << c.what;
    EXPECT_EQ(seeds_of(r), seeds_of(whole)) << c.what;
    for (size_t k = 0; k < std::min(r.trials.size(), whole.trials.size()); ++k)
      EXPECT_EQ(r.trials[k].nearest, whole.trials[k].nearest) << c.what << ", trial " << k;
    EXPECT_EQ(r.nearest_seeds, whole.nearest_seeds) << c.what;
    EXPECT_EQ(r.nearest, whole.nearest) << c.what;
  }
  // A seed the whole run's hunt did not climb from, given as nearer than any: the hunt climbs
  // from it, and its rounds (none of them given) run.
  size_t other = 0;
  while (other < 3 && whole.trials[other].seeds == std::vector<uint64_t>{whole.nearest_seeds.front()}) ++other;
  ASSERT_LT(other, 3u);
  ASSERT_LT(whole.nearest, 0.999);
  FrameSweepOptions turned = o;
  turned.known = whole.trials;
  turned.known[other].nearest = 0.999;
  turned.known_allowance = allowance;
  const FrameSweepResult r = sweep_frames(turned);
  ASSERT_EQ(r.trials.size(), 7u);
  EXPECT_EQ(r.trials[3].seeds.front(), whole.trials[other].seeds.front());
  EXPECT_EQ(r.trials_known, 3);
  EXPECT_EQ(r.trials_run, 4);
}

// What GM3_FRAME_SWEEP_KNOWN says: the allowance the trials were judged by, then each trial's
// seeds and nearness; a text of any other form gives nothing.
TEST(HostileFrameSweepHarness, TheKnownTrialsAreReadFromTheirTextOrNotAtAll) {
  struct Case {
    const char* text;
    bool read;
    uint64_t allowance;
    std::vector<std::pair<std::vector<uint64_t>, double>> trials;
  };
  const Case cases[] = {
      {"a=97;3467055525=0x1.1e14ff3143074p-3;2840913322,14976122298101350978=0.5", true, 97,
       {{{3467055525}, 0x1.1e14ff3143074p-3}, {{2840913322, 14976122298101350978ull}, 0.5}}},
      {"a=97", true, 97, {}},
      {"a=12;7=-1;", true, 12, {{{7}, -1.0}}},
      {"a=12;s=0A1B2C3D;7=0.25", true, 12, {{{7}, 0.25}}},
      {"a=12;s=1A1B2C3D4;7=0.25", false, 0, {}},  // a fingerprint wider than 32 bits
      {"a=12;s=G;7=0.25", false, 0, {}},          // a fingerprint that is no hex number
      {"7=0.5", false, 0, {}},             // no allowance
      {"a=97;x=0.5", false, 0, {}},        // a seed that is no number
      {"a=97;7=", false, 0, {}},           // no nearness
      {"a=97;7,,8=0.5", false, 0, {}},     // an empty seed
      {"a=-1;7=0.5", false, 0, {}},        // an allowance below 0
      {"a=97;7=0.5x", false, 0, {}},       // a nearness that is no number
      {"a=97;7", false, 0, {}},            // a trial with no nearness
  };
  for (const Case& c : cases) {
    FrameSweepOptions o;
    EXPECT_EQ(frame_sweep_parse_known(c.text, &o), c.read) << c.text;
    EXPECT_EQ(o.known_allowance, c.allowance) << c.text;
    std::vector<std::pair<std::vector<uint64_t>, double>> got;
    for (const FrameSweepOptions::KnownTrial& k : o.known) got.emplace_back(k.seeds, k.nearest);
    EXPECT_EQ(got, c.trials) << c.text;
  }
  FrameSweepOptions o;
  ASSERT_TRUE(frame_sweep_parse_known("a=12;s=0A1B2C3D;7=0.25", &o));
  EXPECT_TRUE(o.known_scene_said);
  EXPECT_EQ(o.known_scene, 0x0A1B2C3Du);
  ASSERT_TRUE(frame_sweep_parse_known("a=12;7=0.25", &o));
  EXPECT_FALSE(o.known_scene_said);
}

// The lists name functions of the table, each once.
TEST(HostileSweepLists, NameFunctionsOfTheTable) {
  std::set<std::string> names;
  for (const SweepRow& r : sweep_rows()) names.insert(r.name);
  std::set<std::string> listed;
  for (const SweepLeftOut& e : sweep_left_out()) {
    EXPECT_TRUE(names.count(e.name)) << e.name;
    EXPECT_TRUE(listed.insert(e.name).second) << e.name;
    EXPECT_STRNE(e.reason, "") << e.name;
  }
  for (const auto* list : {&sweep_not_yet_mended(), &sweep_by_design()}) {
    for (const SweepKnown& e : *list) {
      EXPECT_TRUE(names.count(e.name)) << e.name;
      EXPECT_TRUE(listed.insert(e.name).second) << e.name;
      EXPECT_NE(e.kind, FindingKind::kNone) << e.name;
    }
  }
  for (const SweepKnown& e : sweep_by_design()) EXPECT_STRNE(e.reason, "") << e.name;
  EXPECT_LE(sweep_left_out().size(), 40u);  // the list stays short
}

}  // namespace
}  // namespace gm3::test
