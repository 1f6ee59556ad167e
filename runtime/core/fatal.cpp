/*
 * Ends the process in two ways, both flushing output before running hooks from fixed lists:
 * fatal_abort aborts, while end_with_error runs both lists and exits with code 1.
 */
#include "runtime/core/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace gm3 {
namespace {

// Functions run at the end of the process, each once, at most eight.
struct Hooks {
  static constexpr int kMax = 8;
  void (*fn[kMax])() = {};
  int count = 0;
  void add(void (*hook)()) {
    for (int i = 0; i < count; ++i) {
      if (fn[i] == hook) return;
    }
    if (count < kMax) fn[count++] = hook;
  }
  void run() const {
    for (int i = 0; i < count; ++i) fn[i]();
  }
};
Hooks g_fatal_hooks, g_error_hooks;

}  // namespace

void on_fatal_abort(void (*hook)()) { g_fatal_hooks.add(hook); }
void on_error_end(void (*hook)()) { g_error_hooks.add(hook); }

void fatal_abort() {
  std::fflush(stdout);
  std::fflush(stderr);
  g_fatal_hooks.run();
  std::abort();
}

void end_with_error() {
  std::fflush(stdout);
  std::fflush(stderr);
  g_fatal_hooks.run();
  g_error_hooks.run();
  // Flushes what the hooks wrote, since _Exit runs no atexit handlers or static destructors.
  std::fflush(nullptr);
  std::_Exit(1);
}

}  // namespace gm3
