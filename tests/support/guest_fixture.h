// A fresh guest address space for every test; GuestCallTest adds a cleared context whose
// stack pointer is kStackTop, for tests that call game functions.
#pragma once

#include <gtest/gtest.h>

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

}  // namespace gm3::test
