// The count judges' calibration: the dearest counted walks, each charged as the game charges it,
// measured in a copy of the judging process.
#include "tests/support/count_calibration.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "game/functions.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

#if defined(GM3_COUNT_GUEST_ACCESSES) && defined(__unix__)
#include <sys/wait.h>
#include <unistd.h>
// Set in counting builds on Unix alone, since the measurement needs fork and pipe. Without it
// count_judge_calibrate_once returns an empty calibration and leaves the judges' allowance alone.
#define GM3_COUNT_CALIBRATION 1
#endif

namespace gm3::test {

namespace {

// The bases lie 8 MiB apart, so a 6 MiB text at kA, even one moved up a byte, ends below kB, and
// one at kB ends well below the stack.
constexpr uint32_t kA = 0x00100000;
constexpr uint32_t kB = 0x00900000;
constexpr uint32_t kStackTop = 0x01F00000;

// Two equal texts of bytes - 1 letters at kA and kB, each ended by its terminator.
void write_texts(uint32_t bytes) {
  static std::vector<uint8_t> text;
  // The pattern is built again only when the size changes, but both copies are written on every
  // call, because walks such as strcpy or UpperCase alter them. Its letters run from 'a' to 'w',
  // so strchr's 'Z' is never met. `bytes` must be at least 1 for the terminator.
  if (text.size() != bytes) {
    text.resize(bytes);
    for (uint32_t i = 0; i < bytes; ++i) text[i] = static_cast<uint8_t>('a' + i % 23);
    text[bytes - 1] = 0;
  }
  std::memcpy(guest_fast_ptr(kA), text.data(), bytes);
  std::memcpy(guest_fast_ptr(kB), text.data(), bytes);
}

CountCalibration g_calibration;
bool g_measured = false;

#ifdef GM3_COUNT_CALIBRATION
// Each walk's accesses a unit, measured in a copy of this process: what it writes to guest
// memory and takes from the share are the copy's. False where no copy ran them.
bool measure_in_a_copy(const CountedWalk* walks, int count, double* out) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  // Fork copies unflushed stdio buffers, so they are emptied first lest the same text be printed
  // twice.
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    // The copy's walks are charged at their cost: no judge of the process hears of them.
    work_share_set_stretch_judge(nullptr);
    work_share_skip_takes(nullptr);
    work_share_skip_take_sites(nullptr);
    std::vector<double> r(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) r[static_cast<size_t>(k)] = counted_walk_accesses_a_unit(walks[k], kCountCalibrationBytes);
    const size_t size = r.size() * sizeof(double);
    const bool whole = write(fds[1], r.data(), size) == static_cast<ssize_t>(size);
    // _exit skips the exit handlers and stdio flushing that the copy inherited from its parent.
    _exit(whole ? 0 : 1);
  }
  // The parent must drop its own write end, or read would never see end of file if the copy died
  // early.
  close(fds[1]);
  const size_t size = static_cast<size_t>(count) * sizeof(double);
  size_t got = 0;
  auto* bytes = reinterpret_cast<char*>(out);
  while (got < size) {
    const ssize_t n = read(fds[0], bytes + got, size - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // A partly filled `out` is possible on failure, so the caller may use it only when this returns
  // true.
  return got == size && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

}  // namespace

const CountedWalk* count_calibrating_walks(uint32_t bytes, int* count) {
  // One table is shared by all callers: a later call with another `bytes` rewrites the sizes
  // behind a pointer returned earlier.
  static CountedWalk walks[10];
  const CountedWalk w[] = {
      {"strlen", game::strlen, kA, 0, 0},
      {"strchr", game::strchr, kA, 'Z', 0},
      {"strcmp", game::strcmp, kA, kB, 0},
      {"strcpy", game::strcpy, kB + 3, kA, 0},
      {"memcpy", game::memcpy, kB, kA, bytes},
      {"memmove", game::memmove, kA + 1, kA, bytes - 8},
      {"memset", game::memset, kB, 1, bytes},
      {"atoi", game::atoi, kA, 0, 0},
      {"UpperCase", game::UpperCase, kA, 0, 0},
      {"ahGetHash", game::ahGetHash, kA, 0, 0},
  };
  static_assert(std::size(w) == std::size(walks));
  std::copy(std::begin(w), std::end(w), walks);
  *count = static_cast<int>(std::size(walks));
  return walks;
}

double counted_walk_accesses_a_unit(const CountedWalk& walk, uint32_t bytes) {
  write_texts(bytes);
  Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStackTop);
  // A share of 2^40 units, meant to outlast the walk, so that the ratio covers all of it.
  work_share_open(uint64_t{1} << 40);
  // Both totals run on across calls, so the walk's part is the difference around it; the texts
  // were written before this reading and do not count.
  const uint64_t accesses = guest_access_count() + gs_local_access_count_here();
  const uint64_t given = work_share_given_total();
  call_game_args(&ctx, walk.fn, walk.a0, walk.a1, walk.a2);
  const uint64_t a = guest_access_count() + gs_local_access_count_here() - accesses;
  const uint64_t g = work_share_given_total() - given;
  work_share_open();
  return g == 0 ? 0.0 : static_cast<double>(a) / static_cast<double>(g);
}

CountCalibration count_judge_calibrate_once() {
  if (g_measured) return g_calibration;
  // Set before the attempt, so a failed measurement is not tried again.
  g_measured = true;
#ifdef GM3_COUNT_CALIBRATION
  int count = 0;
  const CountedWalk* walks = count_calibrating_walks(kCountCalibrationBytes, &count);
  std::vector<double> r(static_cast<size_t>(count));
  if (!measure_in_a_copy(walks, count, r.data())) {
    std::fprintf(stderr, "COUNT CALIBRATION not measured (no copy of the process ran its walks): %.3f accesses a unit\n",
                 count_judge_accesses_a_unit());
    return g_calibration;
  }
  for (int k = 0; k < count; ++k) {
    if (r[static_cast<size_t>(k)] == 0)
      std::fprintf(stderr, "COUNT CALIBRATION: %s took nothing; left out\n", walks[k].name);
    // The strict comparison with an initial 0 keeps walks that took nothing from becoming the
    // dearest.
    if (r[static_cast<size_t>(k)] > g_calibration.dearest_accesses_a_unit) {
      g_calibration.dearest_accesses_a_unit = r[static_cast<size_t>(k)];
      g_calibration.dearest = walks[k].name;
    }
  }
  if (g_calibration.dearest == nullptr) {
    std::fprintf(stderr, "COUNT CALIBRATION: no walk took: %.3f accesses a unit\n", count_judge_accesses_a_unit());
    return g_calibration;
  }
  // At 2.98 accesses a unit, 2 x 2.98 x 16 = 95.36 rounds up to 96 sixteenths, an allowance of 6 a
  // unit.
  g_calibration.allowed_sixteenths = static_cast<uint64_t>(
      std::ceil(kCountPastDearest * g_calibration.dearest_accesses_a_unit * static_cast<double>(kAccessSixteenths)));
  work_share_set_accesses_a_unit(g_calibration.allowed_sixteenths);
  std::fprintf(stderr, "COUNT CALIBRATION dearest %s: %.3f accesses a unit; the count judges allow %.4f a unit\n",
               g_calibration.dearest, g_calibration.dearest_accesses_a_unit, g_calibration.allowed());
#endif
  return g_calibration;
}

void count_judge_test_copy(double charge, const char* routine, uint32_t from, uint32_t to, uint32_t bytes) {
  constexpr uint32_t kBlock = 4096;
  const double dearest = count_judge_calibrate_once().dearest_accesses_a_unit;
  // With a dearest of 3, a full charge is 4096 units a block; a charge of 0.25 is 1024 units for
  // 12288 accesses, 12 a unit against 6 allowed. Uncalibrated, one access a unit is assumed.
  const auto units = static_cast<uint64_t>(charge * 3.0 * kBlock / (dearest > 0 ? dearest : 1.0));
  // Volatile, so the compiler cannot discard the scan's results.
  volatile uint32_t sink = 0;
  for (uint32_t at = 0; at + kBlock <= bytes; at += kBlock) {
    work_take(units, routine);
    for (uint32_t i = 0; i < kBlock; ++i) sink = sink + mem_read8(from + at + i);
    for (uint32_t i = 0; i < kBlock; ++i) mem_write8(to + at + i, mem_read8(from + at + i));
  }
}

double count_judge_accesses_a_unit() {
  return static_cast<double>(work_share_accesses_a_unit()) / static_cast<double>(kAccessSixteenths);
}

uint64_t count_judge_allowed(uint64_t units) { return work_share_accesses_allowed(units); }

}  // namespace gm3::test
