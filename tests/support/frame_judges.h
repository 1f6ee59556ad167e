// A frame of a test judged the ways the measuring build judges the sweeps' frames: its stretches
// of guest and GS accesses between takes against the units the takes gave (the stretch judge,
// runtime/core/work_share.h, at the allowance tests/support/count_calibration.h measures) and
// its processor time against them (tests/support/work_time_judge.h),
// with the thread's processor time for the test's report. The frames that spend a whole share
// run in the optimised measuring build, where the sweeps run (their suites are named for them);
// the other builds skip them.
#pragma once

#include <string>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/count_calibration.h"
#include "tests/support/device_shapes.h"
#include "tests/support/work_time_judge.h"

namespace gm3::test {

class FrameJudged {
 public:
  FrameJudged() {
    stretch_found().clear();
    work_share_stretch_restart();
    work_share_set_stretch_judge(&on_stretch);
    started_ns_ = thread_cpu_ns();
  }
  ~FrameJudged() { end(); }
  FrameJudged(const FrameJudged&) = delete;
  FrameJudged& operator=(const FrameJudged&) = delete;
  // Ends the judging (the last stretch judged); what was found, or empty.
  std::string finding() {
    end();
    if (!stretch_found().empty()) return stretch_found();
    return time_.found() ? time_.finding() : std::string();
  }
  // The thread's processor time since the frame began.
  double seconds() const { return static_cast<double>((ended_ns_ != 0 ? ended_ns_ : thread_cpu_ns()) - started_ns_) * 1e-9; }

 private:
  static std::string& stretch_found() {
    static std::string s;
    return s;
  }
  static void on_stretch(const UnchargedStretch& found) {
    if (!stretch_found().empty()) return;
    stretch_found() = std::string("work that takes nothing after ") + (found.routine ? found.routine : "the share's start") +
                      ": " + std::to_string(found.accesses) + " accesses for " + std::to_string(found.units) + " units";
  }
  void end() {
    if (ended_ns_ != 0) return;
    ended_ns_ = thread_cpu_ns();
    work_share_stretch_restart();
    work_share_set_stretch_judge(nullptr);
    work_time_judge_now();
  }
  // The count judges' allowance, measured before the frame (and before its time is judged).
  CountCalibration calibration_ = count_judge_calibrate_once();
  WorkTimeJudged time_;
  uint64_t started_ns_ = 0, ended_ns_ = 0;
};

// Skips a test of a frame that spends a whole share outside the optimised measuring build.
#define GM3_SKIP_UNLESS_MEASURING_BUILD()                                                              \
  do {                                                                                                 \
    if (!::gm3::kCountGuestAccesses || !::gm3::test::work_time_judge_available())                      \
      GTEST_SKIP() << "a frame of a whole share runs in the optimised measuring build";                \
  } while (0)

}  // namespace gm3::test
