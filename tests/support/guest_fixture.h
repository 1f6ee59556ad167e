// A fresh guest address space for every test; GuestCallTest adds a cleared context whose
// stack pointer is kStackTop, for tests that call game functions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"

namespace gm3::test {

class GuestMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guest_memory_init();
    reset_unmapped_count_for_tests();
  }
};

class GuestCallTest : public GuestMemoryTest {
 protected:
  static constexpr GuestAddr kStackTop = 0x01F00000;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    ctx.set_sp(kStackTop);
  }

  Ctx ctx;
};

// The kernel's memory below the game as a call found it, to see that nothing was written there.
inline std::vector<uint8_t> kernel_memory() {
  std::vector<uint8_t> bytes(kGameMemoryBase);
  guest_read_bytes(0, bytes.data(), bytes.size());
  return bytes;
}

// Records a damaged table can name outside the game's memory: in the kernel's memory (directly
// and through kseg0), across its end, and at memory's last bytes.
struct OutsideRecord {
  const char* what;
  GuestAddr at;
};
inline constexpr OutsideRecord kOutsideRecords[] = {
    {"kernel memory", 0x00000100},
    {"kernel memory through kseg0", 0x80000100},
    {"across the kernel memory's end", 0x000FFF00},
    {"memory's last bytes", 0x01FFFFF8},
};

}  // namespace gm3::test
