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
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/hostile_sweep.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gm3::test;
  static const bool ready = (sweep_prepare_in_process(), true);
  (void)ready;
  if (size < 2) return 0;
  const auto& rows = fuzzed_rows();
  const SweepRow& row = *rows[(static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8) % rows.size()];
  uint64_t seed = 0;
  std::memcpy(&seed, data + 2, std::min<size_t>(size - 2, 8));
  const size_t used = std::min<size_t>(size, 10);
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
