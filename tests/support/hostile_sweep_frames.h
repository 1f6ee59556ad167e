// The hostile sweep of whole frames: the game loop's own frames over the heavy frame's scene
// (tests/support/heavy_frame_scene.h), whose banks, lists, records and packets a seed damages
// with the sweep's shaped patterns before the frames run: lists that name one record again and
// again, counts at their width's largest value, key tables of one time, DMA chains that end
// early (zero tags, a REF then zeros), micro programs that never end and GS register writes of
// every register in the draw-control packets the frames send. The GS draws the frames (its
// software rasteriser on the sweep's thread), so that its work is judged with the game's. Each
// seed runs in a
// child process forked from a scene set up once; each of its frames is judged as a sweep call
// is: past the time budget of the calling thread's processor time (from the time judge's
// calibration in the measuring build, as a call's), a child that blocks (next to
// no work in ten times as much of the clock's time), a crash, the runtime's stop (FATAL), a
// frame whose wait on the VIF1 ring would never end (the scene lets the wait go after a bound
// and says so), and, in the measuring build, work that takes nothing: a frame whose guest and GS
// accesses far exceed the units it took, any stretch of it between takes that does
// (runtime/core/work_share.h), and any stretch of its processor time that the units taken
// around it do not pay for (tests/support/work_time_judge.h), the routine named. A hunt
// (FrameSweepOptions::hunt_rounds) then adds damage to the seed whose work came nearest the
// count judges, a seed's worth a round, kept where the work comes nearer.
//   GM3_FRAME_SWEEP_SEED=n     the first seed (default: the case's fixed base)
//   GM3_FRAME_SWEEP_SEEDS=n    seeds per case
//   GM3_FRAME_SWEEP_PACKETS=0  leaves the packets whole (FrameSweepOptions::packet_damage)
//   GM3_FRAME_SWEEP_ADDED=a,b  adds the damage of seeds a, b, ... to each seed's (a hunt's trial)
//   GM3_SWEEP_TIME_BUDGET_MS=ms a fixed time budget of one frame
//   GM3_SWEEP_REACH=path       each trial's child appends the routines and sites it reached
//                              (sweep_write_reach), then this process a line that ends the
//                              trial's: "= frame trial<TAB>seeds<TAB>nearest<TAB>allowance"
//                              (its seeds, its nearness to the count judges as a C hex float, the
//                              count judges' allowance a unit in sixteenths); and, before the
//                              first trial, a line for each site the scene's set-up took at:
//                              "= frame set-up<TAB>file:line<TAB>takes<TAB>units", and one of
//                              the memories the set-up made: "= frame scene<TAB>fingerprint<TAB>0<TAB>0"
//   GM3_FRAME_SWEEP_FIRST_FINDING=1  ends the sweep at its first finding no list excuses
//   GM3_FRAME_SWEEP_KNOWN=a=n;s=f;s,s=x;...  trials whose outcome an earlier run of the same tree
//                              gave, run no more: a trial of those seeds counts as passed, its
//                              nearness x (FrameSweepOptions::known). The trials whose work a
//                              change cannot reach (none of their takes stands where the change
//                              is) run the same with it, so only the others need to run, the
//                              hunt taking the same turns. n is the allowance those trials were
//                              judged by, f (hex, optional) the fingerprint of the scene they
//                              started from: where this run's differs, every trial runs.
//   GM3_SWEEP_REPORT_SLOW=ms   prints "FRAME SWEEP SLOW seed <n> frame <f>: <ms> ms ..." for each
//                              frame that takes at least that much, and each seed's damage
//                              ("FRAME SWEEP DAMAGE seed <n>: ...")
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/hostile_sweep.h"

namespace gm3::test {

// The frames a seed runs after its damage.
constexpr int kFrameSweepFrames = 3;

struct FrameSweepOptions {
  uint64_t first_seed = 0;
  int seeds = 8;
  int frames = kFrameSweepFrames;
  // Of one frame: fixed, or (kTimeBudgetCalibrated, the measuring build's default) the frame's
  // share and the floor at the time judge's calibrated allowance times the margin, worked out at
  // each frame's start as a call's is (tests/support/hostile_sweep.h).
  int time_budget_ms = kTimeBudgetMs;
  double time_budget_margin = kTimeBudgetMargin;
  int report_slow_ms = 0;
  // Damaged packets (DMA chains that end early, micro programs that never end); a seed's other
  // damage is the same either way.
  bool packet_damage = true;
  // Runs in each seed's child after the damage, before the frames (the harness's own tests put
  // their doubles in there).
  void (*in_child)() = nullptr;
  // Seeds whose damage is added to each seed's, in order (a hunt's finding, reproduced).
  std::vector<uint64_t> added_seeds;
  // The hunt after the seeds: rounds that each add a fresh seed's damage to the trial whose work
  // came nearest the count judges so far (or replace one added before), kept where the work
  // comes nearer. The measure counts accesses, so a hunt goes the same way on any machine.
  int hunt_rounds = 0;
  // Trials an earlier run gave (GM3_FRAME_SWEEP_KNOWN): not run, taken as passed with the
  // nearness given, while this run's count allowance is `known_allowance` (else all run).
  struct KnownTrial {
    std::vector<uint64_t> seeds;
    double nearest = 0;
  };
  std::vector<KnownTrial> known;
  uint64_t known_allowance = 0;
  // And, where said, while the scene's set-up made what it made then (a fingerprint of the
  // memories every trial starts from): a removed take the set-up took at may have changed it.
  bool known_scene_said = false;
  uint32_t known_scene = 0;
  // Ends the sweep at the first finding no list excuses (GM3_FRAME_SWEEP_FIRST_FINDING=1): for
  // a run that asks only whether anything is found.
  bool first_finding_ends = false;
};

struct FrameFinding {
  FindingKind kind = FindingKind::kNone;
  uint64_t seed = 0;
  std::vector<uint64_t> added_seeds;  // the damage of these seeds added to the seed's
  int frame = 0;
  std::string detail;  // what was damaged, and what was found
};

struct FrameSweepResult {
  std::vector<FrameFinding> findings;
  // The slowest frame of every seed swept: its seed, frame and processor time.
  uint64_t worst_seed = 0;
  int worst_frame = 0;
  int64_t worst_ms = 0;
  // The trial whose work came nearest the count judges without a finding (1: found), and its
  // seeds (the seed, then the added ones).
  double nearest = 0;
  std::vector<uint64_t> nearest_seeds;
  // Every trial in its order, its seeds and nearness (-1: found), run or known; the trials run,
  // and those taken as known instead (FrameSweepOptions::known).
  std::vector<FrameSweepOptions::KnownTrial> trials;
  // The fingerprint of the scene the trials started from (where the reach is recorded, or
  // known trials given; else 0).
  uint32_t scene = 0;
  int trials_run = 0;
  int trials_known = 0;
};

// Sets the scene up (in this process), sweeps the seeds, each in a child forked from it, and
// tears the scene down.
FrameSweepResult sweep_frames(const FrameSweepOptions& options);
// The options the environment asks for, over the case's own first seed.
FrameSweepOptions frame_sweep_options_from_environment(uint64_t first_seed, int seeds);
// The known trials a GM3_FRAME_SWEEP_KNOWN text gives, put in `o`; false (nothing put) where the
// text is not of that form.
bool frame_sweep_parse_known(const char* text, FrameSweepOptions* o);

// What seed's damage does to the set-up scene (in this process), said as text: for the
// harness's own tests and for the findings' details.
std::string frame_sweep_damage(uint64_t seed, bool packet_damage);

// Frame findings not mended yet: the finding's kind and what the frame met (a text of its
// detail), at any seed or at one (a seed whose frame runs into a walk that is being mended),
// and the work it waits on.
struct FrameNotYetMended {
  FindingKind kind;
  uint64_t seed;  // 0: any seed
  const char* met;
  const char* reason;
};
const std::vector<FrameNotYetMended>& frame_sweep_not_yet_mended();
// The entry a finding is excused by, or null.
const FrameNotYetMended* frame_finding_listed(const FrameFinding& f);

}  // namespace gm3::test
