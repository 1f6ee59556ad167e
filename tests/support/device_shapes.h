// The shapes of work each device can be given, for the sweep that judges each by the processor
// time it takes a unit of the frame's work share (tests/device_shape_sweep_test.cpp): every GS
// register and primitive kind, host-to-local, local-to-host and local copies; GIF packets in
// each format (PACKED, REGLIST, IMAGE) on each path (1 the VU1 kick, 2 VIF1's DIRECT, 3 the GIF
// channel); each VIF command on both VIFs; each DMA tag on the chained channels; the scratchpad's
// two channels; SPU2 registers, voices mixed and sound DMA; the IOP's kernel calls and thread
// table, SIF copies; the texture cache's look-ups; and the game's walks whose takes pay for
// callees that take nothing of their own, or for a heavy step beside a cheap take, over scattered
// records (tests/support/game_walk_shapes.h).
// Every field the shape leaves open is drawn from the shape's own generator, so that a base seed
// gives the same work on every run.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace gm3::test {

using ShapeRng = std::mt19937_64;

struct DeviceShape {
  std::string name;  // "device: what", unique
  // Sets up what one repetition needs (guest memory, a packet), untimed.
  std::function<void(ShapeRng&)> prepare;
  // The device's work of one repetition, timed.
  std::function<void()> run;
  // The shape's take is known to be measured on its dearest real shape: it calibrates the judge.
  bool calibration = false;
  // The run waits through vertical blanks the guest waits for, each of which opens a fresh share:
  // its units are those the shares gave while it ran, and the repetitions end by their count or
  // their processor time.
  bool through_blanks = false;
};

// Every shape, in a fixed order.
const std::vector<DeviceShape>& device_shapes();
// The shapes of the GIF's paths past the share's end and of kicks that wait (device_shapes_rt.cpp).
std::vector<DeviceShape> device_shapes_rt();

// Puts every device back at power-on (guest memory, GS, GIF, VIF, VU, DMA, SPU2), the drawing on
// the calling thread.
void device_shapes_reset();

// What one shape did: its repetitions, the units they took and the processor time of the calling
// thread they ran for (the device's work only, its preparation left out).
struct ShapeMeasure {
  std::string name;
  bool calibration = false;
  uint64_t reps = 0;
  uint64_t units = 0;
  uint64_t cpu_ns = 0;
  double ns_a_unit() const { return units ? static_cast<double>(cpu_ns) / static_cast<double>(units) : 0.0; }
};

struct ShapeBudget {
  uint64_t share_units;  // the share the repetitions take from, until it is spent
  uint64_t max_reps;     // or until this many repetitions ran
  uint64_t max_cpu_ns;   // or until they ran for this much processor time
};

// Runs one shape from a fresh device state and share, its generator seeded by `seed` and its name.
ShapeMeasure measure_shape(const DeviceShape& shape, uint64_t seed, const ShapeBudget& budget);

// The judgement of a run's shapes: each shape's processor time against what it may run for,
// `past_dearest` times the dearest calibrating shape's time a unit for each unit it took and
// `door_reps` repetitions of the door shape (a register of no work) for each of its repetitions.
// A calibrating shape is judged against the others too: a unit of it past `calibrations_agree`
// units of the dearest other one is past its allowance by that ratio, and sets no scale.
struct ShapeVerdict {
  std::string name;
  double of_allowance;  // above 1: past it
};
struct ShapeJudgement {
  double dearest_ns_a_unit = 0;  // 0: no calibrating shape took from the share
  std::string dearest;
  double door_ns = 0;  // a repetition of the door shape
  std::vector<ShapeVerdict> verdicts;
};
inline constexpr const char* kDoorShapeName = "GS: the door (FOGCOL)";
ShapeJudgement judge_shapes(const std::vector<ShapeMeasure>& measures, double past_dearest, double door_reps,
                            double calibrations_agree, const std::string& door = kDoorShapeName);

// The processor time of the calling thread.
uint64_t thread_cpu_ns();
// The step of that clock, measured (ns): where it counts in steps of scheduler ticks (Windows
// counts the thread's time in 15.6 ms steps) a shape's time cannot be judged.
uint64_t thread_cpu_clock_step_ns();
inline constexpr uint64_t kFinestJudgedClockStepNs = 100'000;

}  // namespace gm3::test
