// A job killed at a chosen step in a child process, for the launcher's tests of what a stop
// leaves on the disk. The child is the test program started anew (the "threadsafe" death-test
// style): it runs the test again from its start, so the folder the killed job works in is
// handed to it in an environment variable, and whatever the test sets up before the kill it
// sets up again in a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "launcher/app/file_ops.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace gm3::test {

inline void set_env(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

// The variable when it is set (in the child: the parent's folder), else the fallback.
inline std::string env_or(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && value[0] ? value : fallback;
}

[[noreturn]] inline void kill_this_process() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 137);
#else
  ::kill(::getpid(), SIGKILL);
#endif
  std::abort();
}

// The steps of a job counted through the file layer's hooks; the child dies at step kill_at
// (-1: never, as in the run that counts them).
struct StepCounter {
  int steps = 0;
  int kill_at = -1;
  void step() {
    if (steps++ == kill_at) kill_this_process();
  }
};

// The steps of a job through the file layer: each move, and each write and flush of a file the
// predicates pick (none without one).
struct StepHooks {
  StepCounter counter;
  bool (*counts_write)(const char16_t* path) = nullptr;
  bool (*counts_flush)(const char16_t* path) = nullptr;
};
inline StepHooks& step_hooks() {
  static StepHooks hooks;
  return hooks;
}
// The file layer's hooks that count (and kill at) those steps; the counter starts again.
inline launcher::FileTestHooks counting_file_hooks(int kill_at) {
  step_hooks().counter = {};
  step_hooks().counter.kill_at = kill_at;
  launcher::FileTestHooks hooks;
  hooks.refuse_move = [](const char16_t*, const char16_t*, void*) {
    step_hooks().counter.step();
    return false;
  };
  hooks.before_write = [](const char16_t* path, size_t, void*) {
    if (step_hooks().counts_write && step_hooks().counts_write(path)) step_hooks().counter.step();
    return true;
  };
  hooks.before_flush = [](const char16_t* path, void*) {
    if (step_hooks().counts_flush && step_hooks().counts_flush(path)) step_hooks().counter.step();
    return true;
  };
  return hooks;
}

// Runs fn in a child that must die by kill_this_process.
#ifdef _WIN32
#define GM3_EXPECT_KILLED(statement) EXPECT_EXIT(statement, ::testing::ExitedWithCode(137), "")
#else
#define GM3_EXPECT_KILLED(statement) EXPECT_EXIT(statement, ::testing::KilledBySignal(SIGKILL), "")
#endif

// The death-test style that starts the child anew, for the scope.
struct ThreadsafeDeathTests {
  std::string style = GTEST_FLAG_GET(death_test_style);
  ThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  ~ThreadsafeDeathTests() { GTEST_FLAG_SET(death_test_style, style); }
};

}  // namespace gm3::test
