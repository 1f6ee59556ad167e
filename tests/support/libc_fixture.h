// Tests of the game's C library: fresh guest memory and heap, a context whose calls go
// through the seam as game code's do, and the guest window that host functions mirror.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "game/libc/libc.h"
#include "tests/support/guest_fixture.h"

namespace gm3::test {

class LibcTest : public GuestCallTest {
 protected:
  // A stretch of guest RAM that the host's own functions work on as a copy.
  static constexpr uint32_t kWindow = 0x00100000;
  static constexpr uint32_t kWindowBytes = 0x4000;

  void SetUp() override {
    GuestCallTest::SetUp();
    libc::reset_cut_reports_for_tests();
    libc::heap_reset();
  }

  // Calls fn with up to four arguments; returns v0.
  uint32_t call(GuestFn fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    call_game_args(&ctx, fn, a0, a1, a2, a3);
    return ctx.v0();
  }

  // The window's bytes as they are now.
  std::vector<char> window() const {
    std::vector<char> copy(kWindowBytes);
    std::memcpy(copy.data(), guest_fast_ptr(kWindow), kWindowBytes);
    return copy;
  }
  bool window_equals(const std::vector<char>& expected) const {
    return std::memcmp(expected.data(), guest_fast_ptr(kWindow), kWindowBytes) == 0;
  }

};

}  // namespace gm3::test
