#include "runtime/core/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace gm3 {
namespace {

constexpr int kMaxHooks = 8;
void (*g_hooks[kMaxHooks])() = {};
int g_hook_count = 0;

}  // namespace

void on_fatal_abort(void (*hook)()) {
  for (int i = 0; i < g_hook_count; ++i) {
    if (g_hooks[i] == hook) return;
  }
  if (g_hook_count < kMaxHooks) g_hooks[g_hook_count++] = hook;
}

void fatal_abort() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (int i = 0; i < g_hook_count; ++i) g_hooks[i]();
  std::abort();
}

}  // namespace gm3
