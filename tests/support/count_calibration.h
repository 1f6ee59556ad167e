// The count judges' allowance a unit, measured: the measuring build (GM3_COUNT_GUEST_ACCESSES)
// judges the work between takes (the stretch judge, runtime/core/work_share.h), a call's and a
// frame's work as a whole, and a function's calls summed (tests/support/hostile_sweep.h) by the
// guest and GS accesses the work makes for each unit its takes were given. The counts are the
// same on every machine, but what a unit may pay for follows from how the tree charges its
// walks: the judging process measures it from the walks that make the most counted accesses for
// each unit they take, each charged as the game charges it (the C library's text and block
// walks over 6 MiB of guest memory; a block through host memory counts an access for each 8
// bytes it reads or writes and a text copy scans its source before it copies it, so that strcpy
// makes about 3 accesses a unit: scan, read, write). A walk of the game's own code through single
// accesses, at a nanosecond a unit or more, makes at most 1.
//
// The allowance a unit is kCountPastDearest times the dearest of them, rounded up to a
// sixteenth of an access: valid work at its dearest shape makes at most half of it, and a walk
// of the dearest kind charged at a quarter of its cost makes twice it. The counts do not move
// with the load, so the factor holds no noise: it holds the walks that are not calibrated and
// that sit near the dearest (a copy whose source and target overlap, a compare of two texts).
// A change of a take's rate, or of a walk's shape, moves the allowance with it.
//
// The calibration is measured in a copy of the judging process (fork), so that what it writes
// to guest memory and takes from the work share leaves the process's own state as it was, once
// in the process (the counts do not change between measures); the sweeps and the frames judged
// by count measure it before their first judged call or frame. Where it cannot be measured (no
// copy of the process could run it), the judges keep the default the runtime starts with
// (kStretchAccessesPerUnit), which is said.
#pragma once

#include <cstdint>

#include "runtime/core/dispatcher.h"

namespace gm3::test {

inline constexpr double kCountPastDearest = 2.0;

struct CountCalibration {
  double dearest_accesses_a_unit = 0;  // the dearest calibrating walk's accesses for each unit given
  const char* dearest = nullptr;       // that walk, or null: not measured (the default holds)
  uint64_t allowed_sixteenths = 0;     // the allowance a unit, in sixteenths of an access
  double allowed() const { return static_cast<double>(allowed_sixteenths) / 16.0; }
};

// Measures the calibration, unless this process did, and sets the count judges' allowance from
// it; the calibration they judge by. The builds that count nothing measure nothing (dearest null).
CountCalibration count_judge_calibrate_once();
// The allowance a unit the count judges use now (from the calibration, or the default), in
// accesses; and `units` at it, saturated.
double count_judge_accesses_a_unit();
uint64_t count_judge_allowed(uint64_t units);

// A calibrating walk: a game function over two equal texts of `bytes` - 1 letters at 1 MiB and
// 9 MiB (bytes at most 6 MiB), its arguments.
struct CountedWalk {
  const char* name;
  GuestFn fn;
  uint32_t a0, a1, a2;
};
// The calibrating walks over texts of `bytes`: one over 6 MiB as the calibration measures them.
inline constexpr uint32_t kCountCalibrationBytes = 0x00600000;
const CountedWalk* count_calibrating_walks(uint32_t bytes, int* count);
// One walk's accesses for each unit it was given, measured in this process (it writes its texts
// to guest memory and opens a fresh share after it). 0 where the walk took nothing.
double counted_walk_accesses_a_unit(const CountedWalk& walk, uint32_t bytes);

// A walk of the dearest kind for the judges' own tests: a copy of `bytes` (a multiple of 4 KiB)
// from `from` to `to` byte by byte through counted accesses (a scan of each 4 KiB block, then a
// read and a write a byte: 3 accesses a byte), each block taking `charge` of its cost from the
// open share as `routine`, its cost at the dearest calibrating walk's accesses a unit.
void count_judge_test_copy(double charge, const char* routine, uint32_t from, uint32_t to, uint32_t bytes);

}  // namespace gm3::test
