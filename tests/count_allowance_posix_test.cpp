// The count judges' allowance a unit (kStretchAccessesPerUnit between takes, kUnchargedAccessesPerUnit
// for a call and a function's calls together) against the walks that make the most counted
// accesses for each unit they take: the C library's text and block functions over the rest of
// guest memory, each charged at its own dearest shape's measured cost. A block through host
// memory counts an access for each 8 bytes it reads or writes, and a text copy scans its source
// before it copies it, so that strcpy makes 3 accesses a unit (scan, read, write); a walk of the
// game's own code through single accesses makes at most 1. Valid work at its dearest stays
// within half of each allowance, and the dearest charged at a third of its cost is past it (the
// processor-time judge, whose allowance is twice its dearest calibrating walk measured in the
// same run, is the one that finds a walk of single accesses charged at a quarter).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/hostile_sweep.h"
#include "tests/support/libc_fixture.h"

namespace gm3 {
namespace {

constexpr uint32_t kA = 0x00100000;
constexpr uint32_t kB = 0x00900000;
constexpr uint32_t kBytes = 0x00600000;  // each text or block: 6 MiB, its terminator last

struct CountedWalk {
  const char* name;
  GuestFn fn;
  uint32_t a0, a1, a2;
};

class CountAllowance : public test::LibcTest {
 protected:
  // Two equal texts of kBytes - 1 letters at kA and kB.
  void texts() {
    for (uint32_t i = 0; i < kBytes; ++i) {
      mem_write8(kA + i, static_cast<uint8_t>('a' + i % 23));
      mem_write8(kB + i, static_cast<uint8_t>('a' + i % 23));
    }
    mem_write8(kA + kBytes - 1, 0);
    mem_write8(kB + kBytes - 1, 0);
  }
  // The accesses the call made for each unit it was given.
  double accesses_a_unit(const CountedWalk& w) {
    texts();
    work_share_open(uint64_t{1} << 40);
    const uint64_t accesses = guest_access_count() + gs_local_access_count_here();
    const uint64_t given = work_share_given_total();
    call(w.fn, w.a0, w.a1, w.a2);
    const uint64_t a = guest_access_count() + gs_local_access_count_here() - accesses;
    const uint64_t g = work_share_given_total() - given;
    work_share_open();
    EXPECT_GT(g, uint64_t{0}) << w.name << " took nothing";
    return g == 0 ? 0.0 : static_cast<double>(a) / static_cast<double>(g);
  }
};

TEST_F(CountAllowance, TheDearestCountedWalksStayWithinHalfOfEachAllowance) {
  if (!kCountGuestAccesses) GTEST_SKIP() << "this build counts no accesses";
  const CountedWalk walks[] = {
      {"strlen", game::strlen, kA, 0, 0},
      {"strchr", game::strchr, kA, 'Z', 0},
      {"strcmp", game::strcmp, kA, kB, 0},
      {"strcpy", game::strcpy, kB + 3, kA, 0},
      {"memcpy", game::memcpy, kB, kA, kBytes},
      {"memmove", game::memmove, kA + 1, kA, kBytes - 8},
      {"memset", game::memset, kB, 1, kBytes},
      {"atoi", game::atoi, kA, 0, 0},
      {"UpperCase", game::UpperCase, kA, 0, 0},
      {"ahGetHash", game::ahGetHash, kA, 0, 0},
  };
  double dearest = 0;
  const char* which = "";
  for (const CountedWalk& w : walks) {
    const double r = accesses_a_unit(w);
    std::printf("COUNTED %-10s %.3f accesses a unit\n", w.name, r);
    if (r > dearest) {
      dearest = r;
      which = w.name;
    }
  }
  std::printf("COUNTED dearest %s: %.3f accesses a unit; allowances %llu between takes, %llu a call\n", which, dearest,
              static_cast<unsigned long long>(kStretchAccessesPerUnit),
              static_cast<unsigned long long>(test::kUnchargedAccessesPerUnit));
  EXPECT_LE(2 * dearest, static_cast<double>(kStretchAccessesPerUnit)) << which;
  EXPECT_LE(2 * dearest, static_cast<double>(test::kUnchargedAccessesPerUnit)) << which;
  // Tight enough to matter: the dearest walk charged at a third of its cost is past both.
  EXPECT_GT(3 * dearest, static_cast<double>(kStretchAccessesPerUnit)) << which;
  EXPECT_GT(3 * dearest, static_cast<double>(test::kUnchargedAccessesPerUnit)) << which;
}

}  // namespace
}  // namespace gm3
