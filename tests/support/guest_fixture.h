// A fresh guest address space for every test.
#pragma once

#include <gtest/gtest.h>

#include "runtime/core/memory.h"

namespace gm3::test {

class GuestMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    guest_memory_init();
    reset_unmapped_count_for_tests();
  }
};

}  // namespace gm3::test
