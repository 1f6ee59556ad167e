// libFuzzer target: one game function called alone over hostile guest state, as the hostile
// sweep calls it (tests/support/hostile_sweep.h). Bytes 0-1 pick the function among those the
// sweep calls (its left-out list aside), bytes 2-9 the seed of the registers and memory, and
// the words after them overwrite the argument registers a0-a3, t0-t3, then f12-f19.
// A function with no listed finding is called in this process: a sanitizer report, a crash or
// a call that makes more calls than the budget ends the run, and a call that does not return
// is libFuzzer's timeout. A function the sweep's lists name for a finding is called in a child
// with the sweep's budgets, as the sweep calls it: the finding it is listed for ends that call
// quietly, and a finding of any other kind ends the run. Writes into the kernel's low memory
// (a null record followed) are judged too with GM3_FUZZ_LOW_MEMORY=1: with raw argument words
// the fuzzer still finds functions that write through a pointer their caller gave them.
// A run that ends on an input (a sanitizer report, an abort, libFuzzer's timeout) names its
// function and seed first, on a line "game_function_fuzz: failing input: <fn> (<folder>) seed <n>".
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "tests/support/hostile_sweep.h"

namespace {

// The input being run, and when it started (of the clock libFuzzer times it by).
char g_input_line[320];
size_t g_input_line_length = 0;
volatile sig_atomic_t g_running = 0;
int64_t g_started_ns = 0;
int64_t g_timeout_s = 1200;  // libFuzzer's -timeout
struct sigaction g_old_abort, g_old_alarm;

int64_t clock_ns() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

void name_the_input() {
  if (g_running && write(2, g_input_line, g_input_line_length) < 0) {}
}

void chain(const struct sigaction& old, int sig, siginfo_t* info, void* uc) {
  if (old.sa_flags & SA_SIGINFO) {
    if (old.sa_sigaction) old.sa_sigaction(sig, info, uc);
  } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    old.sa_handler(sig);
  } else {
    signal(sig, SIG_DFL);
    raise(sig);
  }
}

void on_abort(int sig, siginfo_t* info, void* uc) {
  name_the_input();
  chain(g_old_abort, sig, info, uc);
}

// libFuzzer's timer looks at the input's time every half timeout and ends the run once it has
// run the whole timeout (its start taken just before ours): the input is named first.
void on_alarm(int sig, siginfo_t* info, void* uc) {
  if (g_running && clock_ns() - g_started_ns >= g_timeout_s * 1000000000 - 50000000) name_the_input();
  chain(g_old_alarm, sig, info, uc);
}

// Over libFuzzer's own handlers, which it sets before the first input.
void hooks_install() {
  struct sigaction sa{};
  sa.sa_sigaction = &on_abort;
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGABRT, &sa, &g_old_abort);
  sa.sa_sigaction = &on_alarm;
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGALRM, &sa, &g_old_alarm);
  gm3::test::sweep_on_sanitizer_report(&name_the_input);
}

const std::vector<const gm3::test::SweepRow*>& fuzzed_rows() {
  using namespace gm3::test;
  static const std::vector<const SweepRow*> rows = [] {
    std::vector<const SweepRow*> out;
    for (const SweepRow& r : sweep_rows()) {
      if (r.pending || find_left_out(r.name)) continue;
      out.push_back(&r);
    }
    return out;
  }();
  return rows;
}

// Ends the input's naming when the input returns.
struct Running {
  Running() {
    g_started_ns = clock_ns();
    g_running = 1;
  }
  ~Running() { g_running = 0; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  constexpr std::string_view kTimeout = "-timeout=";
  for (int i = 1; i < *argc; ++i)
    if (std::string_view arg = (*argv)[i]; arg.substr(0, kTimeout.size()) == kTimeout)
      g_timeout_s = std::strtoll(arg.data() + kTimeout.size(), nullptr, 10);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gm3::test;
  static const bool ready = (sweep_prepare_in_process(), hooks_install(), true);
  (void)ready;
  if (size < 2) return 0;
  const auto& rows = fuzzed_rows();
  const SweepRow& row = *rows[(static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) % rows.size()];
  uint64_t seed = 0;
  std::memcpy(&seed, data + 2, std::min<size_t>(size - 2, 8));
  const size_t used = std::min<size_t>(size, 10);
  const int n = std::snprintf(g_input_line, sizeof(g_input_line), "game_function_fuzz: failing input: %s (%s) seed %llu\n",
                              row.name.c_str(), row.folder.c_str(), static_cast<unsigned long long>(seed));
  g_input_line_length = std::min(static_cast<size_t>(std::max(n, 0)), sizeof(g_input_line) - 1);
  const Running running;
  static const bool verbose = std::getenv("GM3_SWEEP_VERBOSE") != nullptr;
  if (verbose) std::fprintf(stderr, "game_function_fuzz: %s (%s) seed %llu\n", row.name.c_str(), row.folder.c_str(),
                            static_cast<unsigned long long>(seed));
  static const bool judge_low = std::getenv("GM3_FUZZ_LOW_MEMORY") != nullptr;
  const bool guard_low = judge_low && folder_guards_low_memory(row.folder);
  const SweepKnown* listed = find_listed(row.name);
  if (!listed) {
    sweep_call_in_process(row, seed, data + used, size - used, guard_low);
    return 0;
  }
  SweepOptions options;
  options.first_seed = seed;
  options.seeds = 1;
  options.guard_low_memory = guard_low;
  options.extra = data + used;
  options.extra_bytes = size - used;
  for (const Finding& f : sweep_function(row, options)) {
    if (finding_excused(listed, f.kind)) continue;
    std::fprintf(stderr, "HOSTILE SWEEP FINDING: %s %s seed %llu (listed for %s): %s\n", finding_kind_name(f.kind),
                 row.name.c_str(), static_cast<unsigned long long>(f.seed), finding_kind_name(listed->kind),
                 f.detail.c_str());
    std::abort();
  }
  return 0;
}
